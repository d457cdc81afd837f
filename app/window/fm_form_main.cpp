#include "app/window/fm_form_main.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "app/CSVHelper.h"
#include "app/ParsedTransactionColumnNames.h"
#include "app/ParsedTransactionView.h"
#include "app/StringConstantsUI.h"
#include "app/applog.h"
#include "app/settings_helper.h"
#include "app/utils_ui.h"
#include "app/window/TransactionGridModel.h"
#include "parsing/DateHelper.h"
#include "parsing/ParserCommons.h"
#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "workbook/api/TextDelim.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace texts = main_window_texts;
namespace keys = settings_keys;

namespace {

QString ToQ(UStringView s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
UString FromQ(const QString& s) { return s.toStdU16String(); }

constexpr int kDesignedWidth = 812;
constexpr int kDesignedHeight = 604;
constexpr int kLeftPanelWidth = 233;
constexpr int kRightPanelWidth = 238;
constexpr int kGridRowHeight = 21;
constexpr int kMappingBoxMinimumCharacters = 3;
constexpr uint32_t kProgressIntervalMs = 1000;
// The scan reads the clock on one row in this many: rows pass by the hundred thousand a second,
// so progress stays as timely while the scan pays for no clock read per row.
constexpr uint32_t kRowsPerClockRead = 64;
// Lines put into the Source memo at a time: the memo takes seconds for a million lines, and
// between two pieces the progress line may move. Pieces this size cost no more than one insertion.
constexpr size_t kSourceLinesPerPiece = 8192;
constexpr size_t kVersionSuffixMax = 50;
// Buffer of the workbook's text export.
constexpr size_t kWorkbookTextBuffer = 8192;
// How much of a file the text probe reads for control characters.
constexpr size_t kTextProbeBytes = 4096;
// The longest stretch of one line the "Source" tab shows, and what stands for the rest. Rows of
// real statements are far shorter; a longer line is shown cut.
constexpr size_t kSourceLineShown = 10000;
constexpr UStringView kSourceCutMark = u" [...]";
// The engine's message number for content in none of the workbook formats it reads.
constexpr int32_t kEngineUnknownFormat = 65;

const char16_t* const kInputDateItems[] = {u"M/D/Y", u"D/M/Y", u"Y/M/D"};
const char16_t* const kEncodingItems[] = {u"Western (ANSI)", u"UTF8",   u"Unicode",
                                          u"Polish",         u"Hebrew", u"Japanese"};
const char16_t* const kOutputDateItems[] = {u"MM/DD/YYYY", u"DD/MM/YYYY", u"YYYY-MM-DD",
                                            u"DD.MM.YYYY", u"YYYY/MM/DD"};
const char16_t* const kShowDateItems[] = {u"MM/DD/YYYY", u"DD/MM/YYYY", u"YYYY-MM-DD",
                                          u"DD.MM.YYYY", u"DD-MM-YYYY"};

/// The "Year is:" box. Its value rewrites the year of every loaded date, so a wheel turned while
/// the mouse merely passes over it on the way down the panel must scroll the panel, not the year:
/// the wheel counts only once the box has the keyboard focus (typing and the arrows always do).
class TYearSpinBox final : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (!hasFocus()) {
      event->ignore();
      return;
    }
    QSpinBox::wheelEvent(event);
  }
};

/// The layout field each mapping drop-down edits, by column position (1 to 15). "Split 5" to
/// "Split 8" edit the layout's own split fields, which the row parser reads.
UString TCSVConfig::*MappingField(int position) {
  switch (position) {
    case 1:
      return &TCSVConfig::DateField;
    case 2:
      return &TCSVConfig::AmountField;
    case 3:
      return &TCSVConfig::AmountOutField;
    case 4:
      return &TCSVConfig::AmountInField;
    case 5:
      return &TCSVConfig::NameField;
    case 6:
      return &TCSVConfig::CategoryField;
    case 7:
      return &TCSVConfig::Reference2Field;
    case 8:
      return &TCSVConfig::Split1Field;
    case 9:
      return &TCSVConfig::Split2Field;
    case 10:
      return &TCSVConfig::Split3Field;
    case 11:
      return &TCSVConfig::Split4Field;
    case 12:
      return &TCSVConfig::Split5Field;
    case 13:
      return &TCSVConfig::Split6Field;
    case 14:
      return &TCSVConfig::Split7Field;
    case 15:
      return &TCSVConfig::Split8Field;
    default:
      return nullptr;
  }
}

template <size_t N>
void FillCombo(QComboBox* box, const char16_t* const (&items)[N]) {
  for (const char16_t* item : items) box->addItem(ToQ(item));
  box->setCurrentIndex(0);
}

std::vector<UString> ComboItems(const QComboBox* box) {
  std::vector<UString> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(FromQ(box->itemText(i)));
  return items;
}

/// Rule R: the entry whose text equals the stored one ignoring case, else the first entry.
void RestoreCombo(QComboBox* box, UStringView key) {
  const UString stored = Storage().ReadString(key, u"");
  const QSignalBlocker block(box);
  box->setCurrentIndex(TPlatformUI::FindComboIndex(ComboItems(box), stored));
}

UString UpperExt(UStringView fileName) {
  return rtl::UpperCaseAscii(rtl::ExtractFileExt(fileName));
}

bool IsWorkbookExt(const UString& ext) { return ext.find(u".XLS") != UString::npos; }
bool IsTextExt(const UString& ext) { return ext == u".CSV" || ext == u".TXT"; }

/// The active sheet of a workbook as text: every cell as its number format shows it, values
/// separated by `delimiter`; date cells as `dates` says (the statement road writes them as ISO
/// dates so that the date reader cannot take their day for the month). Only the part of the
/// sheet that holds values is written. The workbook engine finds the format from the content, so
/// a workbook with the wrong one of the three extensions still opens.
UString ExportWorkbookText(UStringView fileName, char16_t delimiter, TTextDateCells dates) {
  // Only regular files: a pipe or a device named in the dialog would block or never end.
  if (!std::filesystem::is_regular_file(rtl::ToPath(fileName)))
    throw rtl::EFileError("not a regular file");
  TXlsFile xls;
  xls.Open(UString(fileName));
  rtl::TMemoryStream stream;
  TXmlStreamWriter writer(stream, TEncoding::UTF8(), kWorkbookTextBuffer, false);
  TextDelim::Write(writer, xls, delimiter, true, dates);
  writer.Flush();
  return rtl::DecodeText(stream.Bytes(), rtl::TextEncoding::Utf8);
}

/// Whether the start of a file reads as text: no control character but tab, line ends, form
/// feed and the old end-of-file mark (a UTF-16 text starts with its byte-order mark). A
/// workbook the engine does not recognise but that is text is a statement saved with the wrong
/// extension.
bool FileStartsAsText(UStringView fileName) {
  std::vector<uint8_t> head;
  try {
    head = rtl::ReadFileBytes(rtl::ToPath(fileName));
  } catch (const std::exception&) {
    return false;
  }
  if (head.empty()) return false;
  if (head.size() >= 2 &&
      ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
    return true;
  const size_t probe = std::min<size_t>(head.size(), kTextProbeBytes);
  return std::none_of(head.begin(), head.begin() + static_cast<ptrdiff_t>(probe), [](uint8_t b) {
    return b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A;
  });
}

TWorkbookTextExport& WorkbookExport() {
  static TWorkbookTextExport exporter = ExportWorkbookText;
  return exporter;
}

/// Replaces the year of a date, keeping day, month and time of day. A day the new year's month
/// does not have (29 February) becomes the month's last day.
double WithYear(double date, int year) {
  const double day = std::floor(date);
  const double time = date - day;
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(day, y, m, d);
  d = std::min(d, rtl::DaysInMonth(year, m));
  rtl::TDateTime result = 0;
  if (!rtl::TryEncodeDate(year, m, d, result)) return date;
  return result + time;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free helpers

UString ApplyBlankColumnRule(UStringView line) {
  UString s(line);
  for (const UStringView pattern : {UStringView(u"  "), UStringView(u" $")}) {
    size_t from = 0;
    while (from < s.size()) {
      const size_t at = s.find(pattern, from);
      if (at == UString::npos) break;
      if (at > 0 && s[at - 1] != u' ' && s[at - 1] != u'\t') {
        s[at] = u'\t';
        from = at + 2;
      } else {
        from = at + 1;
      }
    }
  }
  return s;
}

rtl::TextEncoding EncodingForChoice(UStringView itemText) {
  const UString upper = rtl::UpperCaseAscii(itemText);
  struct Entry {
    UStringView keyword;
    rtl::TextEncoding encoding;
  };
  static constexpr Entry kTable[] = {
      {u"UTF8", rtl::TextEncoding::Utf8},       {u"WEST", rtl::TextEncoding::Ansi},
      {u"UNICODE", rtl::TextEncoding::Utf16LE}, {u"HEBREW", rtl::TextEncoding::Cp1255},
      {u"JAPAN", rtl::TextEncoding::Cp932},     {u"POL", rtl::TextEncoding::Cp1250},
  };
  for (const Entry& e : kTable) {
    if (upper.find(e.keyword) != UString::npos) return e.encoding;
  }
  return rtl::TextEncoding::Utf8;
}

UString GetVersionFrom(UStringView exeDir) {
  UString version(texts::kVersion);
  try {
    const UString dir = rtl::IncludeTrailingPathDelimiter(exeDir);
    UString name = dir + u"../Resources/origin.txt";
    if (!rtl::FileExists(name)) name = dir + u"origin.txt";
    if (!std::filesystem::is_regular_file(rtl::ToPath(name))) return version;
    const std::vector<uint8_t> bytes = rtl::ReadFileBytes(rtl::ToPath(name));
    rtl::TStringList lines;
    lines.SetText(rtl::DecodeText(bytes, rtl::TextEncoding::Utf8));
    if (lines.Count() == 0) return version;
    const UString first = rtl::Trim(UStringView(lines[0]).substr(0, kVersionSuffixMax));
    if (!first.empty()) version += u"-" + first;
  } catch (...) {
    // A version file that cannot be read leaves the plain version.
  }
  return version;
}

// ---------------------------------------------------------------------------------------------
// Construction and teardown

TfmMain::TfmMain(IWindowHost* host, QWidget* parent) : QMainWindow(parent), host_(host) {
  if (host_ == nullptr) {
    ownHost_ = std::make_unique<TQtWindowHost>(this);
    host_ = ownHost_.get();
  }
  TPlatformUI::SetHost(host_);
  tickSource_ = [] { return rtl::GetTickCount(); };
  FormCreate();
}

TfmMain::~TfmMain() { FormDestroy(); }

void TfmMain::FormCreate() {
  lasttick = 0;
  FirstTime = false;
  BuildControls();
  BuildMenus();

  const int year = rtl::CurrentYear();
  edYear->setRange(year - 20, year);
  TDateHelper::SetDefaultYear(year);
  edYear->setValue(TDateHelper::DefaultYear());

  // The row scanner's log lines go to the log hook, which writes only while a log list is
  // attached (the program attaches none).
  SetCSVLogHook([](UStringView message) { log(message); });

  ColumnNames = &TParsedTransactionView::Header();
  PopulateGridColumns();

  InitStorage(texts::kProductName);
  setWindowTitle(ToQ(UString(texts::kProductName) + u" (" + GetVersion() + u")"));

  tcMain->setTabVisible(tcMain->indexOf(tsIssues), false);
  tcMain->setTabVisible(tcMain->indexOf(tsLog), false);

  rtl::TStringList targets;
  TCSVHelper::FillCSVTargets(&targets);
  auto* targetLayout = new QVBoxLayout(rgCSVTarget);
  for (size_t i = 0; i < targets.Count(); ++i) {
    auto* radio = new QRadioButton(ToQ(targets[i]), rgCSVTarget);
    radio->setObjectName(QStringLiteral("rgCSVTargetItem%1").arg(i));
    rgCSVTargetItems->addButton(radio, static_cast<int>(i));
    targetLayout->addWidget(radio);
  }
  rgCSVTarget->setMinimumHeight(20 * static_cast<int>(targets.Count()) + 10);
  {
    const UString stored = Storage().ReadString(keys::kCSVTarget, u"");
    const int index = TPlatformUI::FindComboIndex(targets.Items(), stored);
    if (index >= 0) rgCSVTargetItems->button(index)->setChecked(true);
  }
  RestoreCombo(cbOutputCSVDateFormat, keys::kCSVOutputDateFormat);

  SetRowCount(0);
  CreateMappingControls();
  ReserveScrollBarWidth();
  RestoreSettings();
  RestoreGeometry();

  FirstTime = true;
  ConnectHandlers();
  QTimer::singleShot(0, this, [this] { AppIdle(); });
}

void TfmMain::FormDestroy() {
  ClearListView();
  statements_.clear();
  if (TPlatformUI::Host() == host_) TPlatformUI::SetHost(nullptr);
}

void TfmMain::BuildControls() {
  resize(kDesignedWidth, kDesignedHeight);
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* outer = new QVBoxLayout(central);

  // Top row: the file name and Browse.
  auto* top = new QHBoxLayout();
  edFileName = new QLineEdit(central);
  edFileName->setObjectName(QStringLiteral("edFileName"));
  btBrowse = new QPushButton(QStringLiteral("Browse"), central);
  btBrowse->setObjectName(QStringLiteral("btBrowse"));
  top->addWidget(edFileName, 1);
  top->addWidget(btBrowse);
  outer->addLayout(top);

  auto* splitter = new QSplitter(Qt::Horizontal, central);
  splitter->setHandleWidth(5);
  outer->addWidget(splitter, 1);

  // Left: input choices and the column mapping rows.
  Scrollbox1 = new QScrollArea(splitter);
  Scrollbox1->setObjectName(QStringLiteral("Scrollbox1"));
  Scrollbox1->setWidgetResizable(true);
  Scrollbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Scrollbox1->setMinimumWidth(kLeftPanelWidth);
  auto* leftContent = new QWidget(Scrollbox1);
  auto* left = new QVBoxLayout(leftContent);
  left->setAlignment(Qt::AlignTop);
  Scrollbox1->setWidget(leftContent);

  left->addWidget(new QLabel(QStringLiteral("Input Dates:"), leftContent));
  InputDateFormat = new QComboBox(leftContent);
  InputDateFormat->setObjectName(QStringLiteral("InputDateFormat"));
  FillCombo(InputDateFormat, kInputDateItems);
  left->addWidget(InputDateFormat);

  left->addWidget(new QLabel(QStringLiteral("Year is:"), leftContent));
  edYear = new TYearSpinBox(leftContent);
  edYear->setObjectName(QStringLiteral("edYear"));
  edYear->setFocusPolicy(Qt::StrongFocus);
  left->addWidget(edYear);

  left->addWidget(new QLabel(QStringLiteral("Input Encoding:"), leftContent));
  cbEncoding = new QComboBox(leftContent);
  cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
  FillCombo(cbEncoding, kEncodingItems);
  left->addWidget(cbEncoding);

  ckProcessAsIs = new QCheckBox(QStringLiteral("Process as is"), leftContent);
  ckProcessAsIs->setObjectName(QStringLiteral("ckProcessAsIs"));
  ckProcessAsIs->setChecked(false);
  left->addWidget(ckProcessAsIs);

  // Middle: the tabs.
  tcMain = new QTabWidget(splitter);
  tcMain->setObjectName(QStringLiteral("tcMain"));
  tsTransactions = new QWidget(tcMain);
  tsTransactions->setObjectName(QStringLiteral("tsTransactions"));
  tsSource = new QWidget(tcMain);
  tsSource->setObjectName(QStringLiteral("tsSource"));
  tsIssues = new QWidget(tcMain);
  tsIssues->setObjectName(QStringLiteral("tsIssues"));
  tsLog = new QWidget(tcMain);
  tsLog->setObjectName(QStringLiteral("tsLog"));
  tcMain->addTab(tsTransactions, QStringLiteral("Transactions"));
  tcMain->addTab(tsSource, QStringLiteral("Source"));
  tcMain->addTab(tsIssues, QStringLiteral("Issues"));
  tcMain->addTab(tsLog, QStringLiteral("Log"));

  grTransactions = new QTableView(tsTransactions);
  grTransactions->setObjectName(QStringLiteral("grTransactions"));
  grTransactions->setAlternatingRowColors(true);
  grTransactions->setSelectionBehavior(QAbstractItemView::SelectRows);
  grTransactions->setShowGrid(true);
  grTransactions->verticalHeader()->setVisible(false);
  grTransactions->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
  grTransactions->horizontalHeader()->setSectionsClickable(true);
  grTransactions->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  auto* gridLayout = new QVBoxLayout(tsTransactions);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  gridLayout->addWidget(grTransactions);

  meSource = new QPlainTextEdit(tsSource);
  meSource->setObjectName(QStringLiteral("meSource"));
  meSource->setReadOnly(true);
  meSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Read-only: the text is filled piece by piece, which must not pile up undo steps.
  meSource->setUndoRedoEnabled(false);
  QFont mono(QStringLiteral("Courier New"));
  mono.setStyleHint(QFont::Monospace);
  meSource->setFont(mono);
  auto* sourceLayout = new QVBoxLayout(tsSource);
  sourceLayout->setContentsMargins(0, 0, 0, 0);
  sourceLayout->addWidget(meSource);

  // Right: the output choices.
  auto* right = new QWidget(splitter);
  right->setMinimumWidth(kRightPanelWidth);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setAlignment(Qt::AlignTop);
  rgCSVTarget = new QGroupBox(QStringLiteral("Convert to:"), right);
  rgCSVTarget->setObjectName(QStringLiteral("rgCSVTarget"));
  rgCSVTargetItems = new QButtonGroup(rgCSVTarget);
  rgCSVTargetItems->setObjectName(QStringLiteral("rgCSVTargetItems"));
  rgCSVTargetItems->setExclusive(true);
  rightLayout->addWidget(rgCSVTarget);
  rightLayout->addWidget(new QLabel(QStringLiteral("Output Dates:"), right));
  cbOutputCSVDateFormat = new QComboBox(right);
  cbOutputCSVDateFormat->setObjectName(QStringLiteral("cbOutputCSVDateFormat"));
  FillCombo(cbOutputCSVDateFormat, kOutputDateItems);
  rightLayout->addWidget(cbOutputCSVDateFormat);
  ckOpenAfterSave = new QCheckBox(QStringLiteral("Open after save"), right);
  ckOpenAfterSave->setObjectName(QStringLiteral("ckOpenAfterSave"));
  ckOpenAfterSave->setChecked(true);
  rightLayout->addWidget(ckOpenAfterSave);
  DuplicatePayeeMemo = new QCheckBox(QStringLiteral("Get missing name from memo"), right);
  DuplicatePayeeMemo->setObjectName(QStringLiteral("DuplicatePayeeMemo"));
  DuplicatePayeeMemo->setChecked(true);
  rightLayout->addWidget(DuplicatePayeeMemo);
  rightLayout->addWidget(new QLabel(QStringLiteral("Show Dates as:"), right));
  ShowDates = new QComboBox(right);
  ShowDates->setObjectName(QStringLiteral("ShowDates"));
  FillCombo(ShowDates, kShowDateItems);
  rightLayout->addWidget(ShowDates);

  splitter->addWidget(Scrollbox1);
  splitter->addWidget(tcMain);
  splitter->addWidget(right);
  splitter->setStretchFactor(1, 1);

  // Bottom row.
  auto* bottom = new QHBoxLayout();
  btChangeAmountSign = new QPushButton(QStringLiteral("Change amount sign"), central);
  btChangeAmountSign->setObjectName(QStringLiteral("btChangeAmountSign"));
  laProgress = new QLabel(QStringLiteral("    "), central);
  laProgress->setObjectName(QStringLiteral("laProgress"));
  btSave = new QPushButton(QStringLiteral("Convert"), central);
  btSave->setObjectName(QStringLiteral("btSave"));
  btSave->setDefault(true);
  btSave->setAutoDefault(true);
  bottom->addWidget(btChangeAmountSign);
  bottom->addWidget(laProgress, 1);
  bottom->addWidget(btSave);
  outer->addLayout(bottom);
}

void TfmMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  miBrowse = file->addAction(QStringLiteral("Browse"));
  miBrowse->setObjectName(QStringLiteral("miBrowse"));
  miSave = file->addAction(QStringLiteral("Save"));
  miSave->setObjectName(QStringLiteral("miSave"));
  miExcelToIIF = file->addAction(ToQ(texts::kExcelToIIFCaption));
  miExcelToIIF->setObjectName(QStringLiteral("miExcelToIIF"));
  miExcelToIIF->setVisible(false);
  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  miOnlineHelp = help->addAction(QStringLiteral("Online Help"));
  miOnlineHelp->setObjectName(QStringLiteral("miOnlineHelp"));
}

void TfmMain::PopulateGridColumns() {
  model_ = new TTransactionsModel(
      *ColumnNames, [this](int col, int row) { return grTransactionsGetValue(col, row); }, this);
  grTransactions->setModel(model_);
  for (size_t i = 0; i < ColumnNames->Count(); ++i) {
    const TParsedColumnAttributes attributes = GetParsedColumnAttributes((*ColumnNames)[i]);
    grTransactions->setColumnWidth(static_cast<int>(i), attributes.Width * kColumnWidthUnitPixels);
  }
}

void TfmMain::CreateMappingControls() {
  QWidget* content = Scrollbox1->widget();
  auto* layout = static_cast<QVBoxLayout*>(content->layout());
  const QFontMetrics metrics(Scrollbox1->font());
  int labelWidth = 0;
  for (size_t i = 1; i < ColumnNames->Count(); ++i)
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(ToQ((*ColumnNames)[i])));
  labelWidth += 20;

  // The drop-downs offer the same column names: one list serves them all, so a statement of
  // thousands of columns is held once rather than once per drop-down.
  mappingColumns_ = new QStringListModel(QStringList{ToQ(texts::kDoNotUse)}, this);
  for (size_t i = 1; i < ColumnNames->Count(); ++i) {
    auto* row = new QWidget(content);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(2, 2, 2, 2);
    auto* label = new QLabel(ToQ((*ColumnNames)[i]), row);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(labelWidth);
    label->setContentsMargins(0, 0, 4, 0);
    auto* box = new QComboBox(row);
    box->setObjectName(QStringLiteral("cbMapping%1").arg(i));
    box->setProperty("tag", static_cast<int>(i));
    box->setMaxVisibleItems(20);
    // The box follows the panel's width, not the longest column name a statement brings, so a
    // statement with long names cannot push the box under the panel's scroll bar.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(kMappingBoxMinimumCharacters);
    box->setModel(mappingColumns_);
    box->setCurrentIndex(0);
    rowLayout->addWidget(label);
    rowLayout->addWidget(box, 1);
    layout->addWidget(row);
    mappingDropDowns_.push_back(box);
  }
}

void TfmMain::ReserveScrollBarWidth() {
  // The panel's vertical scroll bar takes its width from the content, so the panel is made wide
  // enough for the controls and the bar: nothing is clipped at the window's designed size.
  const int content = Scrollbox1->widget()->minimumSizeHint().width();
  const int bar = Scrollbox1->verticalScrollBar()->sizeHint().width();
  Scrollbox1->setMinimumWidth(
      std::max(kLeftPanelWidth, content + bar + 2 * Scrollbox1->frameWidth()));
}

void TfmMain::RestoreSettings() {
  RestoreCombo(InputDateFormat, keys::kInputDateFormat);
  DuplicatePayeeMemo->setChecked(
      Storage().ReadBoolean(keys::kPayeeMemoDuplicate, DuplicatePayeeMemo->isChecked()));
  RestoreCombo(ShowDates, keys::kShowDates);

  const UString loadpath = Storage().ReadString(keys::kLoadPath, u"");
  if (loadpath.empty()) {
    openDialogDir_ = GetDownloadsFolder();
    openDialogFileName_.clear();
  } else {
    openDialogDir_ = rtl::ExtractFilePath(loadpath);
    openDialogFileName_ = rtl::ExtractFileName(loadpath);
  }
  const UString savepath = Storage().ReadString(keys::kSavePath, u"");
  saveDialogDir_ = rtl::ExtractFilePath(savepath);
  saveDialogFileName_ = rtl::ExtractFileName(savepath);

  ckOpenAfterSave->setChecked(
      Storage().ReadBoolean(keys::kOpenAfterSave, ckOpenAfterSave->isChecked()));
  ckProcessAsIs->setChecked(
      Storage().ReadBoolean(keys::kNoBodyDetection, ckProcessAsIs->isChecked()));
  RestoreCombo(cbEncoding, keys::kEncoding);

  rtl::TStringList used;
  Storage().ReadStringList(keys::kCSVTargetUsed, used);
  csvTargetUsed_.clear();
  for (const UString& id : used.Items()) csvTargetUsed_.push_back(id);
  std::sort(csvTargetUsed_.begin(), csvTargetUsed_.end());
  csvTargetUsed_.erase(std::unique(csvTargetUsed_.begin(), csvTargetUsed_.end()),
                       csvTargetUsed_.end());
}

void TfmMain::RestoreGeometry() {
  const auto centre = [this] {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(0, 0), size());
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  };
  const int width = Storage().ReadInteger(keys::kFormWidth, 0);
  if (width == 0) {
    resize(kDesignedWidth, kDesignedHeight);
    centre();
  } else {
    const QRect now = geometry();
    const int height = Storage().ReadInteger(keys::kFormHeight, now.height());
    const int left = Storage().ReadInteger(keys::kFormLeft, now.x());
    const int top = Storage().ReadInteger(keys::kFormTop, now.y());
    setGeometry(left, top, std::max(width, 1), std::max(height, 1));
    // A place remembered on a screen that is no longer attached would hide the window.
    bool visibleSomewhere = false;
    for (const QScreen* screen : QGuiApplication::screens())
      visibleSomewhere = visibleSomewhere || screen->availableGeometry().intersects(geometry());
    if (!visibleSomewhere) centre();
  }
  if (Storage().ReadBoolean(keys::kMaximized, isMaximized())) {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

void TfmMain::ConnectHandlers() {
  connect(btBrowse, &QPushButton::clicked, this, [this] { btBrowseClick(btBrowse); });
  connect(miBrowse, &QAction::triggered, this, [this] { btBrowseClick(btBrowse); });
  connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(btSave); });
  connect(miSave, &QAction::triggered, this, [this] { btSaveClick(btSave); });
  connect(miExcelToIIF, &QAction::triggered, this, [this] { miExcelToIIFClick(miExcelToIIF); });
  connect(miOnlineHelp, &QAction::triggered, this, [this] { miOnlineHelpClick(miOnlineHelp); });
  connect(btChangeAmountSign, &QPushButton::clicked, this,
          [this] { btChangeAmountSignClick(btChangeAmountSign); });
  connect(cbEncoding, &QComboBox::currentIndexChanged, this,
          [this] { cbEncodingChange(cbEncoding); });
  connect(InputDateFormat, &QComboBox::currentIndexChanged, this,
          [this] { InputDateFormatChange(InputDateFormat); });
  connect(ckProcessAsIs, &QCheckBox::clicked, this, [this] { ckProcessAsIsClick(ckProcessAsIs); });
  connect(DuplicatePayeeMemo, &QCheckBox::toggled, this,
          [this] { DuplicatePayeeMemoChange(DuplicatePayeeMemo); });
  connect(edYear, &QSpinBox::valueChanged, this, [this] { edYearChange(edYear); });
  connect(ShowDates, &QComboBox::currentIndexChanged, this, [this] { ShowDatesChange(ShowDates); });
  for (QComboBox* box : mappingDropDowns_) {
    connect(box, &QComboBox::currentIndexChanged, this, [this, box] { MappingChange(box); });
  }
}

// ---------------------------------------------------------------------------------------------
// Handlers

TfmMain::TLoadingScope::TLoadingScope(TfmMain& w) : w_(w) { ++w_.loading_; }

TfmMain::TLoadingScope::~TLoadingScope() {
  if (--w_.loading_ == 0 && w_.closeRequested_) {
    // The user asked to close while rows were loading: do it now that the lists are complete.
    w_.closeRequested_ = false;
    QTimer::singleShot(0, &w_, [w = &w_] { w->close(); });
  }
}

template <typename F>
void TfmMain::RunHandler(F&& body, bool allowWhileLoading) {
  if (loading_ > 0 && !allowWhileLoading) return;
  try {
    body();
  } catch (const std::exception& e) {
    const std::string what = e.what();
    TPlatformUI::ShowMessage(what.empty() ? UString(u"Unexpected error") : rtl::FromUtf8(what));
  } catch (...) {
    TPlatformUI::ShowMessage(u"Unexpected error");
  }
}

void TfmMain::AppIdle() {
  if (!FirstTime) return;
  if (loading_ > 0) {
    // Not idle after all: try again once the work is done.
    QTimer::singleShot(0, this, [this] { AppIdle(); });
    return;
  }
  FirstTime = false;
  btBrowseClick(btBrowse);
}

void TfmMain::btBrowseClick(QObject*) {
  RunHandler([this] {
    TOpenDialogRequest request;
    request.Title = UString(texts::kOpenDialogTitle);
    request.InitialDir = openDialogDir_;
    request.FileName = openDialogFileName_;
    request.Filter = UString(texts::kOpenDialogFilter);
    request.FilterIndex = 0;
    request.MultiSelect = true;
    std::vector<UString> files;
    const bool chosen = host_->ExecuteOpenDialog(request, files) && !files.empty();
    emptyLoadText_.clear();
    if (chosen) {
      openDialogFileName_ = files.front();
      openDialogDir_ = rtl::ExtractFilePath(files.front());
      ClearListView();
      statements_.clear();
      mappingStatement_ = SIZE_MAX;
      const TLoadingScope loadingScope(*this);
      for (const UString& f : files) {
        edFileName->setText(ToQ(f));
        const UString ext = UpperExt(f);
        if (IsWorkbookExt(ext)) {
          ShowExcelFile(FromQ(edFileName->text()));
        } else if (IsTextExt(ext)) {
          ShowCSVFile(FromQ(edFileName->text()));
        }
      }
    }
    // The progress line goes blank, unless a file found nothing: that is said there.
    laProgress->setText(ToQ(emptyLoadText_));
  });
}

void TfmMain::btSaveClick(QObject*) {
  RunHandler([this] {
    if (cbOutputCSVDateFormat->currentIndex() >= 0) {
      TParsedTransactionView::SetOutputDateFormat(
          TDateHelper::NormalizeDateFormat(FromQ(cbOutputCSVDateFormat->currentText())));
    }
    const std::vector<TParsedTransaction*> list = PrepareTransactionList(0);
    const int target = rgCSVTargetItems->checkedId();
    if (target < 0 || target >= kCSVTargetCount) return;
    const UString id = rtl::IntToStr(target);
    const bool first = !std::binary_search(csvTargetUsed_.begin(), csvTargetUsed_.end(), id);
    auto remember = [this, &id] {
      const auto at = std::lower_bound(csvTargetUsed_.begin(), csvTargetUsed_.end(), id);
      if (at == csvTargetUsed_.end() || *at != id) csvTargetUsed_.insert(at, id);
    };
    const auto t = static_cast<uint8_t>(target);
    if (t == ctClipboard) {
      if (TCSVHelper::SaveCSV(t, list, first, u"", false) && first) remember();
      return;
    }
    TOutputNameProposal proposal = TCSVHelper::ProposeOutputName(t, FromQ(edFileName->text()));
    if (proposal.InitialDir.empty()) proposal.InitialDir = saveDialogDir_;
    UString chosen;
    if (!host_->ExecuteSaveDialog(proposal, chosen) || chosen.empty()) return;
    saveDialogFileName_ = chosen;
    saveDialogDir_ = rtl::ExtractFilePath(chosen);
    const UString name = TCSVHelper::FinalOutputName(t, chosen);
    if (TCSVHelper::SaveCSV(t, list, first, name, ckOpenAfterSave->isChecked()) && first)
      remember();
  });
}

void TfmMain::btChangeAmountSignClick(QObject*) {
  RunHandler([this] {
    for (const auto& T : transactions_) {
      const double in = T->GetAmountIn();
      const double out = T->GetAmountOut();
      T->SetAmountIn(out);
      T->SetAmountOut(in);
      for (const auto& part : T->GetSplit()) part->SetSplitAmount(-part->GetSplitAmount());
    }
    ViewUpdate();
  });
}

void TfmMain::cbEncodingChange(QObject*) {
  RunHandler([this] { ReloadFile(); });
}

void TfmMain::InputDateFormatChange(QObject*) {
  RunHandler([this] { ReloadFile(); });
}

void TfmMain::ckProcessAsIsClick(QObject*) {
  RunHandler([this] { ReloadCSVFile(); });
}

void TfmMain::DuplicatePayeeMemoChange(QObject*) {
  RunHandler([this] {
    PostParse();
    ViewUpdate();
  });
}

void TfmMain::edYearChange(QObject*) {
  RunHandler([this] { AdjustYear(edYear->value()); });
}

void TfmMain::ShowDatesChange(QObject*) {
  RunHandler([this] { ViewUpdate(); }, /*allowWhileLoading=*/true);
}

void TfmMain::MappingChange(QObject* O) {
  RunHandler([this, O] {
    auto* box = qobject_cast<QComboBox*>(O);
    if (box == nullptr) return;
    const int index = box->currentIndex();
    // The drop-downs describe the statement they were last filled from, which is not the last
    // one loaded when that one found no rows.
    if (index >= 0 && mappingStatement_ < statements_.size()) {
      const UString name = index == 0 ? UString() : FromQ(box->itemText(index));
      if (UString TCSVConfig::*field = MappingField(box->property("tag").toInt()))
        statements_[mappingStatement_].Conf.*field = name;
    }
    ReloadCSVFile();
  });
}

void TfmMain::miExcelToIIFClick(QObject*) {
  RunHandler([this] {
    const UString current = rtl::Trim(FromQ(edFileName->text()));
    if (!current.empty()) {
      if (openDialogDir_.empty()) {
        const UString folder = rtl::ExtractFilePath(current);
        openDialogDir_ =
            !folder.empty() && rtl::DirectoryExists(folder) ? folder : GetDownloadsFolder();
      }
      openDialogFileName_ = rtl::ExtractFileName(current);
    } else if (openDialogDir_.empty()) {
      openDialogDir_ = GetDownloadsFolder();
    }
    TOpenDialogRequest request;
    request.Title = UString(texts::kOpenDialogTitle);
    request.InitialDir = openDialogDir_;
    request.FileName = openDialogFileName_;
    request.Filter = UString(texts::kOpenDialogFilter);
    request.MultiSelect = false;
    std::vector<UString> files;
    if (!host_->ExecuteOpenDialog(request, files) || files.empty()) return;
    const UString& chosen = files.front();
    openDialogFileName_ = chosen;
    openDialogDir_ = rtl::ExtractFilePath(chosen);
    try {
      // The sheet's text as it shows, dates included: the layout is the user's own.
      const UString text = WorkbookExport()(chosen, u'\t', TTextDateCells::AsShown);
      const UString out = rtl::ChangeFileExt(chosen, texts::kIIFExtension);
      if (rtl::FileExists(out) && TPlatformUI::MesBox(UString(texts::kFileExistsPrefix) + out +
                                                          UString(texts::kFileExistsSuffix),
                                                      0x24) != mrYes)
        return;
      // Replaced only once the new file is complete: a failed write keeps the old one.
      rtl::WriteFileAtomically(rtl::ToPath(out), rtl::EncodeText(text, rtl::TextEncoding::Ansi));
      TPlatformUI::MesBox(out + UString(texts::kIsCreated), 0);
    } catch (...) {
      unsetCursor();
      TPlatformUI::MesBox(texts::kCannotOpenExcelForIIF, 0);
    }
  });
}

void TfmMain::miOnlineHelpClick(QObject*) {
  RunHandler([] {
    const UString page = HelpPagePath();
    if (!rtl::FileExists(page)) {
      TPlatformUI::ShowMessage(UString(texts::kHelpPageMissing) + page);
      return;
    }
    TPlatformUI::OpenFile(page);
  });
}

UString TfmMain::HelpPagePath() {
  return rtl::IncludeTrailingPathDelimiter(FromQ(QCoreApplication::applicationDirPath())) +
         UString(texts::kHelpPageName);
}

bool TfmMain::FormCloseQuery() {
  if (loading_ > 0) {
    closeRequested_ = true;
    return false;
  }
  try {
    TStorage& s = Storage();
    s.WriteString(keys::kLoadPath, openDialogFileName_.find(u'/') == UString::npos
                                       ? openDialogDir_ + openDialogFileName_
                                       : openDialogFileName_);
    s.WriteString(keys::kSavePath, saveDialogFileName_.find(u'/') == UString::npos
                                       ? saveDialogDir_ + saveDialogFileName_
                                       : saveDialogFileName_);
    s.WriteBoolean(keys::kPayeeMemoDuplicate, DuplicatePayeeMemo->isChecked());
    if (ShowDates->currentIndex() >= 0)
      s.WriteString(keys::kShowDates, FromQ(ShowDates->currentText()));
    const QRect g = isMaximized() ? normalGeometry() : geometry();
    s.WriteInteger(keys::kFormLeft, g.x());
    s.WriteInteger(keys::kFormTop, g.y());
    s.WriteInteger(keys::kFormWidth, g.width());
    s.WriteInteger(keys::kFormHeight, g.height());
    s.WriteBoolean(keys::kMaximized, isMaximized());
    s.WriteBoolean(keys::kOpenAfterSave, ckOpenAfterSave->isChecked());
    s.WriteBoolean(keys::kNoBodyDetection, ckProcessAsIs->isChecked());
    if (cbEncoding->currentIndex() >= 0)
      s.WriteString(keys::kEncoding, FromQ(cbEncoding->currentText()));
    if (InputDateFormat->currentIndex() >= 0)
      s.WriteString(keys::kInputDateFormat, FromQ(InputDateFormat->currentText()));
    if (QAbstractButton* checked = rgCSVTargetItems->checkedButton())
      s.WriteString(keys::kCSVTarget, FromQ(checked->text()));
    if (cbOutputCSVDateFormat->currentIndex() >= 0)
      s.WriteString(keys::kCSVOutputDateFormat, FromQ(cbOutputCSVDateFormat->currentText()));
    rtl::TStringList used;
    for (const UString& id : csvTargetUsed_) used.Add(id);
    s.WriteStringList(keys::kCSVTargetUsed, used);
    s.Flush();
  } catch (...) {
    // Closing never fails on the settings.
  }
  return true;
}

void TfmMain::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// ---------------------------------------------------------------------------------------------
// Grid

UString TfmMain::grTransactionsGetValue(int Col, int Row) const {
  if (Row < 0 || static_cast<size_t>(Row) >= transactions_.size()) return {};
  try {
    return GetTransactionValue(Col, *transactions_[Row], u"");
  } catch (...) {
    return {};
  }
}

UString TfmMain::GetTransactionValue(int N, const TParsedTransaction& T,
                                     UStringView AFormat) const {
  const UString showDates =
      ShowDates->currentIndex() >= 0 ? FromQ(ShowDates->currentText()) : UString(kShowDateItems[0]);
  return ::GetTransactionValue(N, T, AFormat, showDates);
}

void TfmMain::SetRowCount(int count) { model_->SetRowCount(count); }

void TfmMain::ViewUpdate() {
  model_->Refresh();
  grTransactions->viewport()->update();
}

void TfmMain::ClearListView() {
  SetRowCount(0);
  transactions_.clear();
  mappedAccounts_.clear();
}

std::vector<TParsedTransaction*> TfmMain::PrepareTransactionList(int limit) const {
  std::vector<TParsedTransaction*> list;
  const size_t n =
      limit > 0 ? std::min(transactions_.size(), static_cast<size_t>(limit)) : transactions_.size();
  list.reserve(n);
  for (size_t i = 0; i < n; ++i) list.push_back(transactions_[i].get());
  return list;
}

std::vector<UString> TfmMain::CSVTargetUsed() const { return csvTargetUsed_; }

const TLoadedStatement* TfmMain::CurrentStatement() const {
  return statements_.empty() ? nullptr : &statements_.back();
}

UString TfmMain::GetVersion() {
  static const UString version = GetVersionFrom(FromQ(QCoreApplication::applicationDirPath()));
  return version;
}

void TfmMain::SetTickSourceForTests(std::function<uint32_t()> source) {
  tickSource_ =
      source ? std::move(source) : std::function<uint32_t()>([] { return rtl::GetTickCount(); });
}

void TfmMain::SetWorkbookTextExport(TWorkbookTextExport exporter) {
  WorkbookExport() = exporter ? std::move(exporter) : TWorkbookTextExport(ExportWorkbookText);
}

// ---------------------------------------------------------------------------------------------
// Loading

rtl::TextEncoding TfmMain::SelectedEncoding() const {
  return EncodingForChoice(cbEncoding->currentIndex() >= 0 ? FromQ(cbEncoding->currentText())
                                                           : UString(u"UTF8"));
}

UString TfmMain::SelectedDateFormat() const {
  return TDateHelper::GetDateFormatByIndex(InputDateFormat->currentIndex());
}

void TfmMain::ShowLoadFailure() { TPlatformUI::MesBox(sCannotOpenTheFile, 0); }

void TfmMain::RefuseFile(UStringView aFileName, UStringView reason) {
  TPlatformUI::MesBox(rtl::ExtractFileName(aFileName) + u": " + UString(reason), 0);
}

void TfmMain::ShowSource(const rtl::TTextLines& lines, bool withProgress) {
  // Filled in pieces so the progress line can move between them. The view lays out a line as a
  // whole when it comes into sight, at tens of bytes a character, so a line is shown up to
  // kSourceLineShown characters and then marked as cut.
  const auto shown = [](UStringView line) { return std::min(line.size(), kSourceLineShown); };
  meSource->clear();
  QTextCursor end(meSource->document());
  QString piece;
  UString buffer;
  const size_t count = lines.Count();
  for (size_t from = 0; from < count; from += kSourceLinesPerPiece) {
    const size_t to = std::min(count, from + kSourceLinesPerPiece);
    size_t size = 0;
    for (size_t i = from; i < to; ++i)
      size += shown(lines.Line(i, buffer)) + 1 + kSourceCutMark.size();
    piece.clear();
    piece.reserve(static_cast<qsizetype>(size));
    for (size_t i = from; i < to; ++i) {
      if (i > 0) piece += QLatin1Char('\n');
      const UStringView line = lines.Line(i, buffer);
      piece.append(reinterpret_cast<const QChar*>(line.data()),
                   static_cast<qsizetype>(shown(line)));
      if (line.size() > kSourceLineShown) piece += ToQ(kSourceCutMark);
    }
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
    if (withProgress) ShowProgress(static_cast<uint32_t>(to - 1));
  }
  // The memo's own cursor went along with the text; the source is read from its top.
  meSource->moveCursor(QTextCursor::Start);
}

void TfmMain::ShowCSVFile(UStringView aFileName) {
  const TLoadingScope loadingScope(*this);
  // What the previous file taught the date reader (its order, whether dots separate dates) says
  // nothing about this one.
  TDateHelper::StartNewStatement();

  TLoadedStatement statement;
  statement.FileName = UString(aFileName);
  try {
    // Only regular files: a pipe or a device named in the dialog would block or never end.
    const std::filesystem::path path = rtl::ToPath(aFileName);
    if (!std::filesystem::is_regular_file(path)) throw rtl::EFileError("not a regular file");
    const rtl::TextEncoding encoding = SelectedEncoding();
    rtl::TCompactText text = rtl::ReadFileCompactText(path, encoding);
    // Statements are text: NUL characters (outside UTF-16, where every ASCII character brings
    // one) mean a binary file chosen as ".csv", whose rows would be control characters. So does
    // text that hardly decodes in the chosen encoding (a binary file without NUL bytes): its
    // "rows" would be noise dated today.
    if ((encoding != rtl::TextEncoding::Utf16LE && text.Contains(u'\0')) ||
        !text.Visit([](const auto& units) { return rtl::ReadsAsText(units); })) {
      NoTransactionsFound(aFileName);
      return;
    }
    statement.Lines.SetText(std::move(text));
  } catch (const std::bad_alloc&) {
    RefuseFile(aFileName, texts::kNotEnoughMemory);
    return;
  } catch (...) {
    ShowLoadFailure();
    return;
  }

  rtl::TTextLines& lines = statement.Lines;
  rtl::TStringList header;
  TParsedTransactionList added;
  int found = 0;
  try {
    const char16_t sep = GuessSeparator(lines, rtl::PlatformFormatSettings().ListSeparator);
    NormalizeLines(lines, sep);
    TrimStrings(lines);
    if (UpperExt(aFileName) == u".TXT") {
      UString buffer;
      for (size_t i = 0; i < lines.Count(); ++i) {
        const UStringView line = lines.Line(i, buffer);
        if (line.find(u'\t') != UStringView::npos) continue;
        const UString ruled = ApplyBlankColumnRule(line);
        if (ruled != line) lines.Replace(i, ruled);  // unchanged lines stay in the text
      }
    }
    // A line of more fields than any target has columns is no statement row; said before the
    // window builds anything from it (and again should the layout split at another separator,
    // as a ".txt" file's new tabs may make it).
    const auto tooWide = [&lines](char16_t separator) {
      UString buffer;
      for (size_t i = 0; i < lines.Count(); ++i) {
        if (HasTooManyFields(lines.Line(i, buffer), separator)) return true;
      }
      return false;
    };
    if (tooWide(sep)) {
      RefuseFile(aFileName, TooManyFieldsText());
      return;
    }
    statement.Conf = DetectCSVConfig(lines, SelectedDateFormat());
    if (statement.Conf.CFieldSeparator != sep && tooWide(statement.Conf.CFieldSeparator)) {
      RefuseFile(aFileName, TooManyFieldsText());
      return;
    }
    ShowSource(lines, true);
    found = ScanCSV(
        lines, statement.Conf, &header, &added, nullptr,
        [this](uint32_t row, const rtl::TStringList& h, const TCSVRow& r, const TCSVConfig& c,
               UStringView label) { return LoadCSVRow(row, h, r, c, label); },
        rtl::ExtractFileName(aFileName));
  } catch (const std::bad_alloc&) {
    RefuseFile(aFileName, texts::kNotEnoughMemory);
    return;
  } catch (...) {
    ShowLoadFailure();
    return;
  }

  // Everything read: the statement joins those loaded, its rows join the grid.
  statements_.push_back(std::move(statement));
  csvHeader_ = std::move(header);
  SetRowCount(0);
  for (auto& T : added) transactions_.push_back(std::move(T));
  FinishLoad(found, aFileName);
}

void TfmMain::ShowExcelFile(UStringView aFileName) {
  const TLoadingScope loadingScope(*this);
  TDateHelper::StartNewStatement();

  TLoadedStatement statement;
  statement.FileName = UString(aFileName);
  const char16_t listSeparator = rtl::PlatformFormatSettings().ListSeparator;
  UString text;
  // The engine's own message says what is wrong with a workbook (a password, a damaged or foreign
  // file); the fixed message stays for a file that cannot be read at all.
  const auto showEngineMessage = [&](const char* what) {
    TPlatformUI::MesBox(rtl::ExtractFileName(aFileName) + u": " + rtl::FromUtf8(what), 0);
  };
  try {
    text = WorkbookExport()(aFileName, listSeparator, TTextDateCells::Iso);
  } catch (const EVivuZedXlsAdapterException& e) {
    if (e.ErrorCode() == kEngineUnknownFormat && FileStartsAsText(aFileName)) {
      // A text statement saved with a workbook's extension: read as the text it is.
      ShowCSVFile(aFileName);
      return;
    }
    showEngineMessage(e.what());
    return;
  } catch (const EVivuZedException& e) {
    showEngineMessage(e.what());
    return;
  } catch (const ERtlException& e) {
    showEngineMessage(e.what());
    return;
  } catch (const std::bad_alloc&) {
    RefuseFile(aFileName, texts::kNotEnoughMemory);
    return;
  } catch (...) {
    ShowLoadFailure();
    return;
  }

  rtl::TStringList header;
  TParsedTransactionList added;
  int found = 0;
  try {
    rtl::TTextLines& lines = statement.Lines;
    lines.SetText(std::move(text));
    const char16_t sep = GuessSeparator(lines, listSeparator);
    NormalizeLines(lines, sep);
    TrimStrings(lines);
    statement.Conf = DetectCSVConfig(lines, SelectedDateFormat());
    found = ScanCSV(lines, statement.Conf, &header, &added, nullptr, nullptr,
                    rtl::ExtractFileName(aFileName));
  } catch (const std::bad_alloc&) {
    RefuseFile(aFileName, texts::kNotEnoughMemory);
    return;
  } catch (...) {
    ShowLoadFailure();
    return;
  }

  // Everything read: the workbook's statement joins those loaded, as a text file's does.
  ShowSource(statement.Lines, false);
  statements_.push_back(std::move(statement));
  csvHeader_ = std::move(header);
  SetRowCount(0);
  for (auto& T : added) transactions_.push_back(std::move(T));
  FinishLoad(found, aFileName);
}

UString TfmMain::TooManyFieldsText() {
  return UString(texts::kTooManyFieldsBefore) + rtl::IntToStr(static_cast<int>(kMaxCSVFields)) +
         UString(texts::kTooManyFieldsAfter);
}

void TfmMain::NoTransactionsFound(UStringView aFileName) {
  // Said quietly in the progress line: a file without rows is no error to acknowledge.
  emptyLoadText_ = UString(texts::kNoTransactionsFoundIn) + rtl::ExtractFileName(aFileName) + u".";
  laProgress->setText(ToQ(emptyLoadText_));
}

namespace {

/// True when most of the last `count` transactions of the list carry no amount: the statement's
/// amount column was not found, and the grid would show 0.00 on those rows.
bool MostRowsWithoutAmount(const TParsedTransactionList& list, size_t count) {
  count = std::min(count, list.size());
  size_t without = 0;
  for (size_t i = list.size() - count; i < list.size(); ++i) {
    const TParsedTransaction& T = *list[i];
    if (T.GetAmountIn() == 0 && T.GetAmountOut() == 0) ++without;
  }
  return without * 2 > count;
}

}  // namespace

void TfmMain::NoAmountsFound(UStringView aFileName) {
  emptyLoadText_ = UString(texts::kNoAmountsFoundIn) + rtl::ExtractFileName(aFileName) +
                   UString(texts::kPickAmountColumn);
  laProgress->setText(ToQ(emptyLoadText_));
}

void TfmMain::FinishLoad(int found, UStringView aFileName) {
  if (found <= 0) NoTransactionsFound(aFileName);
  if (found > 0 && MostRowsWithoutAmount(transactions_, static_cast<size_t>(found)))
    NoAmountsFound(aFileName);
  if (found > 0) {
    csvHeader_.Insert(0, UString(texts::kDoNotUse));
    PostParse();
    mappingStatement_ = statements_.size() - 1;
    UpdateMappingDropDowns();
    UpdateAccountMapping();
  }
  SetRowCount(static_cast<int>(transactions_.size()));
}

bool TfmMain::LoadCSVRow(uint32_t RowNumber, const rtl::TStringList&, const TCSVRow&,
                         const TCSVConfig&, UStringView) {
  if (progressRows_++ % kRowsPerClockRead == 0) ShowProgress(RowNumber);
  return true;
}

void TfmMain::ShowProgress(uint32_t row) {
  const uint32_t now = tickSource_();
  if (now - lasttick <= kProgressIntervalMs) return;
  lasttick = now;
  laProgress->setText(ToQ(UString(texts::kLoadingRow) + rtl::IntToStr(row)));
  // Repaint and run timers, but keep the user's clicks and keys for after the load: they could
  // otherwise start another load or free the list being filled.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfmMain::PostParse() {
  const bool fromMemo = DuplicatePayeeMemo->isChecked();
  // One buffer for every row: a raw text of a statement held at 8 bits is widened into it.
  UString memo;
  UString name;
  for (const auto& T : transactions_) {
    T->SetMemo(T->GetRawMemo(memo));
    const UStringView raw = T->GetRawName(name);
    if (raw.empty() && fromMemo) {
      T->SetPayee(CleanupPayee(T->GetMemo()));
    } else {
      T->SetPayee(raw);
    }
  }
}

void TfmMain::ReparseAll() {
  const UString dateFormat = SelectedDateFormat();
  TParsedTransactionList fresh;
  int found = 0;
  for (TLoadedStatement& s : statements_) {
    s.Conf.CDateFormat = dateFormat;
    rtl::TStringList scratchHeader;
    found += ScanCSV(s.Lines, s.Conf, &scratchHeader, &fresh, nullptr, nullptr,
                     rtl::ExtractFileName(s.FileName));
  }
  ClearListView();
  transactions_ = std::move(fresh);
  if (found > 0) PostParse();
  // A mapping that now gives the rows their amounts ends the hint to pick one.
  if (rtl::StartsWith(emptyLoadText_, texts::kNoAmountsFoundIn) &&
      !MostRowsWithoutAmount(transactions_, transactions_.size())) {
    emptyLoadText_.clear();
    laProgress->setText(QString());
  }
  SetRowCount(static_cast<int>(transactions_.size()));
}

void TfmMain::ReloadFile() {
  // Only statements that loaded are kept, so the name of a skipped file chosen last (another
  // extension) must not empty the grid: every loaded statement is parsed again.
  if (edFileName->text().isEmpty()) return;
  const TLoadingScope loadingScope(*this);
  SetNoBodyDetection(ckProcessAsIs->isChecked());
  ReparseAll();
}

void TfmMain::ReloadCSVFile() {
  const TLoadingScope loadingScope(*this);
  SetNoBodyDetection(ckProcessAsIs->isChecked());
  ReparseAll();
}

void TfmMain::AdjustYear(int newyear) {
  if (transactions_.empty()) return;
  // A row without a date keeps none: the year alone would turn it into 30 December.
  for (const auto& T : transactions_) {
    if (T->GetDate() != 0) T->SetDate(WithYear(T->GetDate(), newyear));
  }
  TDateHelper::SetDefaultYear(newyear);
  ViewUpdate();
}

// ---------------------------------------------------------------------------------------------
// Mapping

void TfmMain::UpdateMappingDropDowns() {
  const TLoadedStatement* current = CurrentStatement();
  QStringList entries;
  entries.reserve(static_cast<qsizetype>(csvHeader_.Count()));
  for (const UString& name : csvHeader_.Items()) entries << ToQ(name);
  // Refilling the shared list moves every drop-down's selection: none may take it for a choice.
  std::vector<QSignalBlocker> blocks;
  blocks.reserve(mappingDropDowns_.size());
  for (QComboBox* box : mappingDropDowns_) blocks.emplace_back(box);
  mappingColumns_->setStringList(entries);
  for (QComboBox* box : mappingDropDowns_) {
    box->setCurrentIndex(entries.isEmpty() ? -1 : 0);
    UString TCSVConfig::*field = MappingField(box->property("tag").toInt());
    if (field == nullptr || current == nullptr) continue;
    const UString& mapped = current->Conf.*field;
    if (mapped.empty()) continue;
    int found = -1;
    for (size_t i = 0; i < csvHeader_.Count(); ++i) {
      if (rtl::SameTextAscii(csvHeader_[i], mapped)) {
        found = static_cast<int>(i);
        break;
      }
    }
    box->setCurrentIndex(found);
  }
}

void TfmMain::UpdateAccountMapping() {
  std::vector<std::pair<UString, TParsedAccount*>> labels;
  for (const auto& T : transactions_) {
    TParsedAccount* A = T->GetAccount();
    if (A == nullptr) continue;
    const UString label = A->AccountLabel();
    const auto at = std::find_if(labels.begin(), labels.end(),
                                 [&label](const auto& entry) { return entry.first == label; });
    if (at == labels.end()) {
      labels.emplace_back(label, A);
    } else if (at->second != A) {
      T->SwitchAccount(at->second);
    }
  }
  mappedAccounts_.clear();
  for (const auto& entry : labels) mappedAccounts_.push_back(entry.second);
}
