// The loading road: encodings, the ".txt" rule, several files at once, re-parsing, the mapping,
// the year and sign commands, and load failures.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <new>
#include <random>
#include <vector>

#include "WindowTestSupport.h"
#include "app/StringConstantsUI.h"
#include "rtl/Clock.h"
#include "rtl/DateTime.h"

using namespace window_testing;

namespace {

using MainWindowLoad = WindowTest;

constexpr int kDateCol = 1;
constexpr int kAmountCol = 2;
constexpr int kPayeeCol = 5;

void SelectText(QComboBox* box, const char* text) {
  const int index = box->findText(QString::fromUtf8(text));
  ASSERT_GE(index, 0) << text;
  box->setCurrentIndex(index);
}

TEST(MainWindowHelpers, BlankColumnRuleTurnsColumnGapsIntoTabs) {
  struct Case {
    UStringView in;
    UStringView out;
  };
  const Case cases[] = {
      {u"01/15/2024  Grocery store  -45.10", u"01/15/2024\t Grocery store\t -45.10"},
      {u"Coffee $4.50", u"Coffee\t$4.50"},
      {u"  leading blanks stay", u"  leading blanks stay"},
      {u"word    four", u"word\t   four"},
      {u"one blank only", u"one blank only"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplyBlankColumnRule(c.in), c.out) << rtl::ToUtf8(c.in);
}

TEST(MainWindowHelpers, EncodingChoiceFollowsTheKeywordTable) {
  EXPECT_EQ(EncodingForChoice(u"Western (ANSI)"), rtl::TextEncoding::Ansi);
  EXPECT_EQ(EncodingForChoice(u"UTF8"), rtl::TextEncoding::Utf8);
  EXPECT_EQ(EncodingForChoice(u"Unicode"), rtl::TextEncoding::Utf16LE);
  EXPECT_EQ(EncodingForChoice(u"Polish"), rtl::TextEncoding::Cp1250);
  EXPECT_EQ(EncodingForChoice(u"Hebrew"), rtl::TextEncoding::Cp1255);
  EXPECT_EQ(EncodingForChoice(u"Japanese"), rtl::TextEncoding::Cp932);
  EXPECT_EQ(EncodingForChoice(u"something else"), rtl::TextEncoding::Utf8);
}

TEST_F(MainWindowLoad, Utf8FileWithByteOrderMarkGivesHeaderWithoutTheMark) {
  TfmMain& w = NewWindow();
  SelectText(w.cbEncoding, "UTF8");
  Browse({U(FixturePath("utf8_bom_header.csv"))});

  ASSERT_GE(w.CSVHeader().Count(), 2u);
  EXPECT_EQ(w.CSVHeader()[0], u"Do not use");
  EXPECT_EQ(w.CSVHeader()[1], u"Date");
  EXPECT_EQ(GridRows(), 2);
  EXPECT_EQ(Cell(0, kAmountCol), u"-4.50");
  EXPECT_TRUE(w.meSource->toPlainText().startsWith(QStringLiteral("Date,")));
  EXPECT_EQ(w.edFileName->text().toStdU16String(), U(FixturePath("utf8_bom_header.csv")));
  EXPECT_EQ(w.laProgress->text(), QString());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MainWindowLoad, ChosenEncodingDecodesTheFile) {
  TfmMain& w = NewWindow();
  Browse({U(FixturePath("cp1252_accents.csv"))});  // "Western (ANSI)" by default
  ASSERT_EQ(GridRows(), 2);
  EXPECT_NE(Cell(0, kPayeeCol).find(u"Caf\u00e9 Ol\u00e9"), UString::npos)
      << rtl::ToUtf8(Cell(0, kPayeeCol));

  // A UTF-8 export reads right with the default choice too: Czech and Cyrillic payees intact.
  const fs::path utf8 = Temp("utf8.csv");
  WriteAll(utf8,
           "Date,Description,Amount\n01/15/2024,\xC5\x98"
           "ezn\xC3\xADk \xD0\x9C\xD0\xB8\xD1\x80,-5.00\n");
  Browse({U(utf8)});
  ASSERT_EQ(GridRows(), 1);
  EXPECT_EQ(Cell(0, kPayeeCol), u"\u0158ezn\u00edk \u041c\u0438\u0440");

  // Undecodable bytes become U+FFFD: the rows still load, nothing is reported.
  SelectText(w.cbEncoding, "UTF8");
  Browse({U(FixturePath("invalid_utf8.csv"))});
  ASSERT_EQ(GridRows(), 2);
  EXPECT_NE(Cell(0, kPayeeCol).find(u'\uFFFD'), UString::npos) << rtl::ToUtf8(Cell(0, kPayeeCol));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MainWindowLoad, TxtStatementLaidOutWithBlanksSplitsIntoColumns) {
  TfmMain& w = NewWindow();
  Browse({U(FixturePath("blank_columns.txt"))});
  ASSERT_NE(w.CurrentStatement(), nullptr);
  EXPECT_EQ(w.CurrentStatement()->Lines[0], u"01/15/2024\t Grocery store\t -45.10");
  EXPECT_EQ(GridRows(), 3);
  EXPECT_EQ(Cell(2, kAmountCol), u"900.00");
}

TEST_F(MainWindowLoad, ExtensionsDecideTheRoad) {
  TfmMain& w = NewWindow();
  const fs::path upper = Temp("UPPER.CSV");
  fs::copy_file(FixturePath("leap_day.csv"), upper);
  const fs::path other = Temp("statement.dat");
  fs::copy_file(FixturePath("leap_day.csv"), other);
  const fs::path book = Temp("statement.XLSM");
  WriteAll(book, "PK\x03\x04 not really a workbook");

  Browse({U(upper), U(other), U(book)});
  EXPECT_EQ(GridRows(), 2) << "the .CSV loads, the .dat is skipped, the workbook fails alone";
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages.front().rfind(u"statement.XLSM: ", 0), 0u)
      << "the engine's message after the file's name";
  EXPECT_EQ(w.edFileName->text().toStdU16String(), U(book));
}

TEST_F(MainWindowLoad, WorkbookStatementJoinsWhatWasLoadedBeforeIt) {
  TfmMain::SetWorkbookTextExport([](UStringView name, char16_t sep, TTextDateCells) {
    UString text =
        u"Date,Description,Amount\n01/02/2024,From " + rtl::ExtractFileName(name) + u",-3.00\n";
    for (char16_t& c : text)
      if (c == u',') c = sep;
    return text;
  });
  TfmMain& w = NewWindow();
  // A text statement, then two workbooks: every file's rows stay, in the order chosen.
  Browse({U(FixturePath("leap_day.csv")), U(Temp("book.xlsx")), U(Temp("other.xls"))});
  ASSERT_EQ(GridRows(), 4);
  EXPECT_EQ(Cell(2, kAmountCol), u"-3.00");
  EXPECT_EQ(w.Transactions()[2]->GetRawName(), u"From book.xlsx");
  EXPECT_EQ(w.Transactions()[3]->GetRawName(), u"From other.xls");
  EXPECT_EQ(w.LoadedStatementCount(), 3u);
  EXPECT_TRUE(host.messages.empty());

  // An exporter that fails for a reason the engine does not name: the fixed message, and every
  // row loaded stays.
  TfmMain::SetWorkbookTextExport([](UStringView, char16_t, TTextDateCells) -> UString {
    throw std::runtime_error("damaged");
  });
  w.ShowExcelFile(U(Temp("third.xls")));
  EXPECT_EQ(GridRows(), 4);
  EXPECT_EQ(host.CountMessages(sCannotOpenTheFile), 1u);
}

TEST_F(MainWindowLoad, FailingFileShowsMessageOnceAndKeepsTheGrid) {
  TfmMain& w = NewWindow();
  const fs::path vanished = Temp("vanished.csv");
  const fs::path folder = Temp("folder.csv");
  fs::create_directories(folder);
  Browse({U(FixturePath("leap_day.csv")), U(vanished)});
  EXPECT_EQ(GridRows(), 2);
  EXPECT_EQ(host.CountMessages(sCannotOpenTheFile), 1u);

  w.ShowCSVFile(U(folder));
  EXPECT_EQ(GridRows(), 2);
  EXPECT_EQ(host.CountMessages(sCannotOpenTheFile), 2u);

  // A named pipe would block a reader forever: it is refused like any unreadable file.
  const fs::path pipe = Temp("pipe.csv");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  w.ShowCSVFile(U(pipe));
  EXPECT_EQ(host.CountMessages(sCannotOpenTheFile), 3u);
  EXPECT_EQ(w.LoadedStatementCount(), 1u);
  EXPECT_EQ(Cell(1, kAmountCol), u"5.00");
}

TEST_F(MainWindowLoad, ReparseKeepsTheRowsOfEveryFileOpenedTogether) {
  TfmMain& w = NewWindow();
  const fs::path a = Temp("a.csv");
  const fs::path b = Temp("b.csv");
  WriteAll(a,
           "Date,Description,Amount\n01/03/2024,First A,-1.00\n01/04/2024,Second A,-2.00\n"
           "01/05/2024,Third A,-3.00\n");
  WriteAll(b, "Date,Description,Amount\n02/03/2024,First B,10.00\n02/04/2024,Second B,20.00\n");
  const fs::path skipped = Temp("notes.dat");
  WriteAll(skipped, "not a statement\n");
  Browse({U(a), U(b), U(skipped)});
  ASSERT_EQ(GridRows(), 5);
  EXPECT_EQ(w.LoadedStatementCount(), 2u);

  // The files are gone: the re-parse must work from the lines already loaded.
  fs::remove(a);
  fs::remove(b);
  SelectText(w.InputDateFormat, "D/M/Y");
  ASSERT_EQ(GridRows(), 5);
  EXPECT_EQ(Cell(0, kAmountCol), u"-1.00");
  EXPECT_EQ(Cell(4, kAmountCol), u"20.00");
  EXPECT_EQ(w.CurrentStatement()->Conf.CDateFormat, u"d/m/y");

  SelectText(w.cbEncoding, "Hebrew");
  EXPECT_EQ(GridRows(), 5);
  w.ckProcessAsIs->click();
  EXPECT_EQ(GridRows(), 5);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MainWindowLoad, MappingDropDownsShowTheLayoutAndReparseOnChange) {
  TfmMain& w = NewWindow();
  const fs::path f = Temp("mapped.csv");
  WriteAll(f,
           "Date,Memo,Amount,Other\n01/03/2024,Shop one,-1.00,7.25\n"
           "01/04/2024,Shop two,-2.00,8.50\n");
  Browse({U(f)});
  ASSERT_EQ(GridRows(), 2);
  const auto& boxes = w.MappingDropDowns();
  ASSERT_EQ(boxes.size(), 15u);
  QComboBox* amount = boxes[1];  // position 2, "Amount"
  EXPECT_EQ(amount->count(), 5);
  EXPECT_EQ(amount->itemText(0), QStringLiteral("Do not use"));
  EXPECT_EQ(amount->currentText(), QStringLiteral("Amount"));
  EXPECT_EQ(boxes[0]->currentText(), QStringLiteral("Date"));

  SelectText(amount, "Other");
  EXPECT_EQ(w.CurrentStatement()->Conf.AmountField, u"Other");
  ASSERT_EQ(GridRows(), 2);
  EXPECT_EQ(Cell(0, kAmountCol), u"7.25");
  EXPECT_EQ(amount->currentText(), QStringLiteral("Other")) << "a reload keeps the user's choice";

  SelectText(amount, "Do not use");
  EXPECT_EQ(w.CurrentStatement()->Conf.AmountField, u"");
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MainWindowLoad, MappingEditsTheStatementTheDropDownsShow) {
  TfmMain& w = NewWindow();
  const fs::path rows = Temp("rows.csv");
  const fs::path none = Temp("none.csv");
  WriteAll(rows, "Date,Memo,Amount,Other\n01/03/2024,Shop one,-1.00,7.25\n");
  WriteAll(none, "Date,Memo,Amount\n");
  Browse({U(rows), U(none)});
  ASSERT_EQ(GridRows(), 1);
  EXPECT_EQ(w.LoadedStatementCount(), 2u);
  EXPECT_EQ(w.MappingDropDowns()[1]->count(), 5) << "the drop-downs still show rows.csv";

  SelectText(w.MappingDropDowns()[1], "Other");
  ASSERT_EQ(GridRows(), 1);
  EXPECT_EQ(Cell(0, kAmountCol), u"7.25");
}

TEST_F(MainWindowLoad, StatementsWithOneLabelShareOneAccount) {
  TfmMain& w = NewWindow();
  const fs::path a = Temp("one/stmt.csv");
  const fs::path b = Temp("two/stmt.csv");
  WriteAll(a, "Date,Memo,Amount\n01/03/2024,Shop,-1.00\n");
  WriteAll(b, "Date,Memo,Amount\n01/04/2024,Shop,-2.00\n01/05/2024,Shop,-3.00\n");
  Browse({U(a), U(b)});
  ASSERT_EQ(w.Transactions().size(), 3u);
  TParsedAccount* first = w.Transactions()[0]->GetAccount();
  ASSERT_NE(first, nullptr);
  for (const auto& T : w.Transactions()) EXPECT_EQ(T->GetAccount(), first);
}

TEST_F(MainWindowLoad, MissingNameComesFromTheMemoOnlyWhileTheBoxIsOn) {
  TfmMain& w = NewWindow();
  Browse({U(FixturePath("leap_day.csv"))});
  ASSERT_EQ(GridRows(), 2);
  // A row without a name whose bank description carries the payee.
  w.Transactions()[0]->SetRawName(u"");
  w.Transactions()[0]->SetRawMemo(u"CORNER BAKERY");
  w.Transactions()[1]->SetRawName(u"Named");

  w.DuplicatePayeeMemo->setChecked(false);
  EXPECT_EQ(Cell(0, kPayeeCol), u"");
  EXPECT_EQ(Cell(1, kPayeeCol), u"Named");
  w.DuplicatePayeeMemo->setChecked(true);
  EXPECT_EQ(Cell(0, kPayeeCol), u"CORNER BAKERY");
  EXPECT_EQ(Cell(1, kPayeeCol), u"Named");
}

TEST_F(MainWindowLoad, YearChangeTurnsTwentyNinthOfFebruaryIntoTheTwentyEighth) {
  TfmMain& w = NewWindow();
  const int before = TDateHelper::DefaultYear();
  w.AdjustYear(2021);
  EXPECT_EQ(TDateHelper::DefaultYear(), before) << "no statement: nothing changes";

  Browse({U(FixturePath("leap_day.csv"))});
  ASSERT_EQ(GridRows(), 2);
  EXPECT_EQ(Cell(0, kDateCol), u"02/29/2024");
  // The spin box holds the last twenty years; pick a common year among them.
  int common = rtl::CurrentYear() - 1;
  while (rtl::IsLeapYear(common)) --common;
  w.edYear->setValue(common);
  const UString y = rtl::IntToStr(common);
  EXPECT_EQ(Cell(0, kDateCol), u"02/28/" + y);
  EXPECT_EQ(Cell(1, kDateCol), u"03/01/" + y);
  EXPECT_EQ(TDateHelper::DefaultYear(), common);
  EXPECT_TRUE(host.messages.empty());

  // A transaction without a date keeps none: the year alone makes no date.
  w.Transactions()[0]->SetDate(0);
  w.AdjustYear(common);
  EXPECT_EQ(w.Transactions()[0]->GetDate(), 0);
  EXPECT_EQ(Cell(0, kDateCol), u"");
  EXPECT_EQ(Cell(1, kDateCol), u"03/01/" + y);
}

// A row whose date cannot be read shows no date in the grid and on the clipboard, also after a
// change of the year; dates of 1900 and 1901 are read like any other.
TEST_F(MainWindowLoad, ARowWithoutADateShowsAnEmptyDate) {
  TfmMain& w = NewWindow();
  const fs::path file = Temp("undated.csv");
  WriteAll(file,
           "Date,Description,Amount\n01/15/1901,SHOP,-5.00\nPENDING,CAFE,-2.50\n"
           "12/31/1900,BAR,-1.00\n");
  Browse({U(file)});
  ASSERT_EQ(GridRows(), 3);
  EXPECT_EQ(Cell(0, kDateCol), u"01/15/1901");
  EXPECT_EQ(Cell(1, kDateCol), u"");
  EXPECT_EQ(Cell(1, kAmountCol), u"-2.50");
  EXPECT_EQ(Cell(2, kDateCol), u"12/31/1900");

  w.rgCSVTargetItems->button(ctClipboard)->setChecked(true);
  w.btSaveClick(w.btSave);
  rtl::TStringList lines;
  lines.SetText(host.clipboard);
  ASSERT_EQ(lines.Count(), 4u);
  EXPECT_TRUE(rtl::StartsWith(lines[1], u"1\t01/15/1901\t-5.00\t")) << rtl::ToUtf8(lines[1]);
  EXPECT_TRUE(rtl::StartsWith(lines[2], u"2\t\t-2.50\t")) << rtl::ToUtf8(lines[2]);

  w.edYear->setValue(w.edYear->value() - 1);
  EXPECT_EQ(Cell(1, kDateCol), u"");
}

TEST_F(MainWindowLoad, ShowDatesRepaintsWithoutReloading) {
  TfmMain& w = NewWindow();
  Browse({U(FixturePath("leap_day.csv"))});
  SelectText(w.ShowDates, "DD.MM.YYYY");
  EXPECT_EQ(Cell(1, kDateCol), u"01.03.2024");
}

TEST_F(MainWindowLoad, ProgressRunsAtMostOncePerSecondAndHoldsOffTheUser) {
  TfmMain& w = NewWindow();
  w.show();
  const fs::path big = Temp("big.csv");
  std::string text = "Date,Memo,Amount\n";
  constexpr int kRows = 3000;
  for (int i = 0; i < kRows; ++i)
    text += "01/" + std::to_string(1 + i % 28) + "/2024,Row " + std::to_string(i) + ",-1.00\n";
  WriteAll(big, text);

  // Every reading of the clock advances it by 100 ms: a refresh is due every eleventh reading.
  uint32_t clock = 0;
  w.SetTickSourceForTests([&clock] { return clock += 100; });
  int pumps = 0;
  QTimer counter;
  QObject::connect(&counter, &QTimer::timeout, [&pumps] { ++pumps; });
  counter.start(0);

  // While rows load, try everything a user could: open again, convert, remap, close.
  bool ran = false;
  QString progress;
  int openCallsDuringLoad = -1;
  bool visibleAfterClose = false;
  QTimer::singleShot(0, &w, [&] {
    ran = true;
    progress = w.laProgress->text();
    w.btBrowseClick(w.btBrowse);
    w.btSaveClick(w.btSave);
    w.MappingChange(w.MappingDropDowns()[1]);
    w.btChangeAmountSignClick(w.btChangeAmountSign);
    openCallsDuringLoad = host.openCalls;
    w.close();
    visibleAfterClose = w.isVisible();
  });
  host.saveAnswers.push_back(U(Temp("never.CSV")));
  Browse({U(big)});
  counter.stop();

  ASSERT_TRUE(ran) << "events were pumped while the rows loaded";
  EXPECT_TRUE(progress.startsWith(QStringLiteral("Loading row: "))) << progress.toStdString();
  EXPECT_EQ(openCallsDuringLoad, 2) << "Browse was not entered again";
  EXPECT_EQ(host.saveCalls, 0) << "Convert was held off";
  EXPECT_TRUE(visibleAfterClose) << "closing waits for the load";
  EXPECT_GT(pumps, 0);
  EXPECT_LE(pumps, kRows * 100 / 1000 + 2);
  ASSERT_EQ(GridRows(), kRows);
  EXPECT_EQ(Cell(0, kAmountCol), u"-1.00") << "the sign was not changed under the parser";
  EXPECT_FALSE(fs::exists(IniPath()) && ReadAll(IniPath()).find("loadpath") != std::string::npos)
      << "the settings were not written during the load";

  Pump();
  EXPECT_FALSE(w.isVisible()) << "the close request is carried out after the load";
  EXPECT_NE(ReadAll(IniPath()).find("loadpath="), std::string::npos);
}

// A long statement spends seconds filling the Source tab before its rows are scanned: the
// progress line counts the lines there too, and then the rows, each time moving forward.
TEST_F(MainWindowLoad, ProgressMovesWhileTheSourceFillsAndWhileTheRowsAreScanned) {
  TfmMain& w = NewWindow();
  w.show();
  const fs::path big = Temp("long.csv");
  std::string text = "Date,Memo,Amount\n";
  constexpr int kRows = 20000;
  for (int i = 0; i < kRows; ++i) text += "01/15/2024,Row " + std::to_string(i) + ",-1.00\n";
  WriteAll(big, text);

  // Every reading of the clock finds a second gone: each one may refresh the line.
  uint32_t clock = 0;
  w.SetTickSourceForTests([&clock] { return clock += 1001; });
  struct Seen {
    long row;
    bool sourceFull;
  };
  std::vector<Seen> seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const QString label = w.laProgress->text();
    const QString prefix = QStringLiteral("Loading row: ");
    if (!label.startsWith(prefix)) return;
    const long row = label.mid(prefix.size()).toLong();
    if (seen.empty() || seen.back().row != row)
      seen.push_back({row, w.meSource->blockCount() == kRows + 1});
  });
  watch.start(0);
  Browse({U(big)});
  watch.stop();
  ASSERT_EQ(GridRows(), kRows);

  // Two runs upward: the lines going into the Source tab, then the rows of the scan.
  const auto descent = std::is_sorted_until(
      seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.row < b.row; });
  ASSERT_NE(descent, seen.end()) << "the scan starts again from its first row";
  const auto scanning = std::distance(descent, seen.end());
  EXPECT_GE(std::count_if(seen.begin(), descent, [](const Seen& s) { return !s.sourceFull; }), 2)
      << "the line moves while the Source tab fills";
  EXPECT_TRUE(std::all_of(descent, seen.end(), [](const Seen& s) { return s.sourceFull; }));
  EXPECT_TRUE(std::is_sorted(descent, seen.end(),
                             [](const Seen& a, const Seen& b) { return a.row < b.row; }));
  EXPECT_GE(scanning, 10) << "the line moves while the rows are scanned";
  EXPECT_GT(seen.back().row, kRows / 2);
  EXPECT_EQ(w.meSource->textCursor().position(), 0) << "the source is shown from its top";
  EXPECT_EQ(w.laProgress->text(), QString()) << "the line is cleared when the load ends";
}

}  // namespace

namespace {

// Every newly opened file starts from the date reader's start-up state: what the previous file
// taught (its order, that dots no longer separate dates) must not change how the next one reads.
TEST_F(MainWindowLoad, EachOpenedFileReadsItsDatesAsWhenOpenedAlone) {
  NewWindow();
  const fs::path slashed = Temp("slashed.csv");
  const fs::path dotted = Temp("dotted.csv");
  WriteAll(slashed, "Date,Description,Amount\n01/15/2024,SHOP,-5.00\n");
  WriteAll(dotted, "15.01.2024;SHOP;-5,00\n16.01.2024;CAFE;-2,50\n");
  Browse({U(slashed)});
  ASSERT_EQ(GridRows(), 1);
  Browse({U(dotted)});
  ASSERT_EQ(GridRows(), 2);
  EXPECT_EQ(Cell(0, kDateCol), u"01/15/2024");
  EXPECT_EQ(Cell(1, kDateCol), u"01/16/2024");
  EXPECT_EQ(Cell(1, kAmountCol), u"-2.50");

  // Opened together, each file still reads as when alone.
  Browse({U(slashed), U(dotted)});
  ASSERT_EQ(GridRows(), 3);
  EXPECT_EQ(Cell(2, kDateCol), u"01/16/2024");
}

}  // namespace

namespace {

// A wheel turned over "Year is:" while the mouse passes over the panel must not rewrite every
// date: without the keyboard focus the box lets the wheel go to the panel.
TEST_F(MainWindowLoad, YearBoxIgnoresTheWheelUntilItHasTheFocus) {
  TfmMain& w = NewWindow();
  Browse({U(FixturePath("leap_day.csv"))});
  ASSERT_EQ(GridRows(), 2);
  const int year = w.edYear->value();
  ASSERT_FALSE(w.edYear->hasFocus());
  const QPointF at(w.edYear->width() / 2.0, w.edYear->height() / 2.0);
  for (const int delta : {120, -120}) {
    QWheelEvent wheel(at, w.edYear->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.edYear, &wheel);
    EXPECT_FALSE(wheel.isAccepted()) << "the panel gets the wheel";
  }
  EXPECT_EQ(w.edYear->value(), year);
  EXPECT_EQ(Cell(0, kDateCol), u"02/29/2024");
  EXPECT_EQ(w.edYear->focusPolicy(), Qt::StrongFocus) << "clicks and Tab still give it the focus";
  // Typing (and the arrows) still change the year.
  w.edYear->stepDown();
  EXPECT_EQ(w.edYear->value(), year - 1);
}

// Loads that find nothing say so in the progress line, without a box to acknowledge; a binary
// file chosen as ".csv" adds nothing at all.
TEST_F(MainWindowLoad, LoadsThatFindNothingSaySoInTheProgressLine) {
  TfmMain& w = NewWindow();
  const fs::path empty = Temp("empty.csv");
  const fs::path headerOnly = Temp("folder/header only.csv");
  const fs::path binary = Temp("photo.csv");
  const fs::path junk = Temp("junk.csv");
  WriteAll(empty, "");
  WriteAll(headerOnly, "Date,Description,Amount\n");
  std::string bytes = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 64; ++i) bytes += std::string("\x00\x01,\x02\x03\n\x00", 7);
  WriteAll(binary, bytes);
  // Random bytes without a NUL: read as text they gave rows of noise dated today.
  std::mt19937 rng(20240615);
  std::string noise(256 * 1024, ' ');
  for (char& c : noise) c = static_cast<char>(1 + rng() % 255);
  WriteAll(junk, noise);
  const struct {
    fs::path file;
    const char* encoding;
    const char* label;
  } cases[] = {
      {empty, "Western (ANSI)", "No transactions found in empty.csv."},
      {headerOnly, "Western (ANSI)", "No transactions found in header only.csv."},
      {binary, "Western (ANSI)", "No transactions found in photo.csv."},
      {junk, "Western (ANSI)", "No transactions found in junk.csv."},
      {junk, "UTF8", "No transactions found in junk.csv."},
      {junk, "Japanese", "No transactions found in junk.csv."},
  };
  for (const auto& c : cases) {
    SelectText(w.cbEncoding, c.encoding);
    Browse({U(c.file)});
    EXPECT_EQ(w.laProgress->text().toStdString(), c.label) << c.encoding;
    EXPECT_EQ(GridRows(), 0) << c.label << " " << c.encoding;
  }
  EXPECT_EQ(w.LoadedStatementCount(), 0u) << "nothing of the binary file is kept";
  EXPECT_TRUE(host.messages.empty());

  // A load with rows leaves the line blank again.
  Browse({U(FixturePath("leap_day.csv"))});
  EXPECT_EQ(GridRows(), 2);
  EXPECT_EQ(w.laProgress->text(), QString());

  // UTF-16 text brings a NUL with every ASCII character: it is read, not refused.
  SelectText(w.cbEncoding, "Unicode");
  const fs::path wide = Temp("wide.csv");
  std::string utf16;
  for (char c : std::string("Date,Description,Amount\n01/15/2024,SHOP,-5.00\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  WriteAll(wide, utf16);
  Browse({U(wide)});
  EXPECT_EQ(GridRows(), 1);
  EXPECT_EQ(w.laProgress->text(), QString());
}

// A load whose rows mostly get no amount says which column to pick, quietly in the progress line;
// the hint goes once a mapping gives the rows their amounts.
TEST_F(MainWindowLoad, LoadWithoutAmountsSaysWhichColumnToPick) {
  TfmMain& w = NewWindow();
  const fs::path f = Temp("codes.csv");
  // Numbers that count the rows are no money: no column is taken for it.
  WriteAll(f,
           "Date,Description,Value\n01/03/2024,Shop one,1\n01/04/2024,Shop two,2\n"
           "01/05/2024,Shop three,3\n");
  Browse({U(f)});
  ASSERT_EQ(GridRows(), 3);
  EXPECT_EQ(w.laProgress->text().toStdString(),
            "No amounts found in codes.csv: pick the column that holds them as \"Amount\", or as "
            "\"Debit\" and \"Credit\", in the column mapping.");
  EXPECT_TRUE(host.messages.empty());

  SelectText(w.MappingDropDowns()[1], "Value");
  EXPECT_EQ(Cell(0, kAmountCol), u"1.00");
  EXPECT_EQ(w.laProgress->text(), QString());
}

// Footer rows below the last dated row stay out of the grid but not out of the source.
TEST_F(MainWindowLoad, FooterRowsStayInTheSourceOnly) {
  TfmMain& w = NewWindow();
  const fs::path f = Temp("footer.csv");
  WriteAll(f,
           "Date;Payee;Amount\n18.09.2017;HOFER;-33,87\n19.10.2017;LIDL;-81,99\n"
           "FOOTER ROW TEST 2;FOOTER ROW TEST 2;FOOTER ROW TEST 2\n");
  Browse({U(f)});
  EXPECT_EQ(GridRows(), 2);
  EXPECT_TRUE(w.meSource->toPlainText().contains(QStringLiteral("FOOTER ROW TEST 2")));
  EXPECT_EQ(w.laProgress->text(), QString());
}

// "Online Help" opens the help page installed beside the program.
TEST_F(MainWindowLoad, OnlineHelpOpensThePageBesideTheProgram) {
  TfmMain& w = NewWindow();
  const UString page = TfmMain::HelpPagePath();
  ASSERT_TRUE(fs::is_regular_file(rtl::ToPath(page))) << rtl::ToUtf8(page);
  EXPECT_EQ(
      rtl::ExtractFilePath(page),
      rtl::IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath().toStdU16String()));
  w.miOnlineHelp->trigger();
  EXPECT_EQ(opened, std::vector<UString>{page});
  EXPECT_TRUE(host.messages.empty());
  const std::string html = ReadAll(rtl::ToPath(page));
  for (const char* topic : {"Open a statement", "Check the mapping", "Input Dates",
                            "Input Encoding", "Choose a target", "Import the result"})
    EXPECT_NE(html.find(topic), std::string::npos) << topic;
}

// A file is refused with its reason, before the window builds anything from it: a line of more
// fields than any target has columns (a header of 20,000 names, a line of two million
// separators, a ".txt" line of 20,000 columns), or a load that runs out of memory. What was
// loaded before stays, in the grid and in the Source tab.
TEST_F(MainWindowLoad, OverwideAndOversizedStatementsAreRefusedWithTheirReason) {
  TfmMain& w = NewWindow();
  Browse({U(FixturePath("leap_day.csv"))});
  ASSERT_EQ(GridRows(), 2);
  const QString source = w.meSource->toPlainText();

  std::string header = "Date,Description,Amount";
  for (int c = 4; c <= 20000; ++c) header += ",Column " + std::to_string(c);
  const fs::path wide = Temp("wide.csv");
  WriteAll(wide, header + "\n01/02/2020,SHOP,1.25\n");
  const fs::path separators = Temp("separators.csv");
  WriteAll(separators, std::string(2'000'000, ';'));
  // Columns laid out with blanks become TAB-separated only after the separator was guessed.
  std::string columns;
  for (int c = 0; c < 20000; ++c) columns += "word  ";
  const fs::path blanks = Temp("columns.txt");
  WriteAll(blanks, columns + "\n");
  const UString tooMany =
      u": a line of this file holds more than 16384 fields, more columns than any statement has. "
      u"The file is not read.";
  for (const fs::path& file : {wide, separators, blanks}) {
    SCOPED_TRACE(file.filename().string());
    host.messages.clear();
    w.ShowCSVFile(U(file));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], U(file.filename()) + tooMany);
    EXPECT_EQ(GridRows(), 2);
    EXPECT_EQ(w.LoadedStatementCount(), 1u);
    EXPECT_EQ(w.meSource->toPlainText(), source);
  }

  host.messages.clear();
  TfmMain::SetWorkbookTextExport(
      [](UStringView, char16_t, TTextDateCells) -> UString { throw std::bad_alloc(); });
  w.ShowExcelFile(U(Temp("huge.xlsx")));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0],
            u"huge.xlsx: there is not enough memory to read this file. Nothing of it was loaded.");
  EXPECT_EQ(GridRows(), 2);
}

// A statement of exactly as many columns as a line may give loads; its column names are held
// once for all the mapping drop-downs. A line too long to lay out is shown cut in the Source tab.
TEST_F(MainWindowLoad, WidestStatementLoadsAndLongLinesAreShownCut) {
  TfmMain& w = NewWindow();
  std::string header = "Date,Description,Amount";
  std::string row = "01/02/2020,SHOP,1.25";
  for (int c = 4; c <= 16384; ++c) {
    header += ",Column " + std::to_string(c);
    row += ",x";
  }
  const fs::path widest = Temp("widest.csv");
  WriteAll(widest, header + "\n" + row + "\n");
  Browse({U(widest)});
  ASSERT_EQ(GridRows(), 1);
  EXPECT_TRUE(host.messages.empty());
  const auto& boxes = w.MappingDropDowns();
  ASSERT_FALSE(boxes.empty());
  for (QComboBox* box : boxes) {
    EXPECT_EQ(box->count(), 16385);  // "Do not use" and every column
    EXPECT_EQ(box->model(), boxes.front()->model());
  }
  EXPECT_EQ(boxes[1]->currentText(), QStringLiteral("Amount"));  // the amount's drop-down
  EXPECT_EQ(boxes.front()->itemText(16384), QStringLiteral("Column 16384"));

  const fs::path longLine = Temp("long.csv");
  WriteAll(longLine, "Date,Description,Amount\n01/02/2020," + std::string(50000, 'w') +
                         ",1.25\n01/03/2020,CAFE,2.50\n");
  Browse({U(longLine)});
  EXPECT_EQ(GridRows(), 2);
  const QStringList shown = w.meSource->toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[1],
            QString::fromStdString("01/02/2020," + std::string(10000 - 11, 'w') + " [...]"));
  EXPECT_EQ(shown[2], QStringLiteral("01/03/2020,CAFE,2.50"));
}

}  // namespace
