#pragma once
// The main window: open statements, review the transactions and the column mapping, convert.
//
// The window owns the loaded statements (their lines, layouts and column names) and the
// transaction list; the grid asks it for each cell's text while painting. Everything it asks of a
// person (open and save dialogs, messages, the clipboard) goes through an IWindowHost, so tests
// drive it headless: construct, call the handlers, read the model.
//
// While rows are parsed the event loop is pumped at most once a second to repaint and show
// progress. User input that arrives then is held back until the load ends, every handler refuses
// to start while a load runs, and a request to close is carried out once the load is done: the
// lists being filled can never be freed or changed under the parser.

#include <QMainWindow>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/window/WindowHost.h"
#include "parsing/CSVParser.h"
#include "parsing/ParsedTransaction.h"
#include "rtl/Encoding.h"
#include "rtl/StringList.h"
#include "rtl/UString.h"
#include "workbook/api/TextDelim.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStringListModel;
class QTabWidget;
class QTableView;
class TTransactionsModel;

/// Captions and texts the window shows.
namespace main_window_texts {
inline constexpr UStringView kProductName = u"Quorvex";
inline constexpr UStringView kVersion = u"3.8.7";
inline constexpr UStringView kDoNotUse = u"Do not use";
inline constexpr UStringView kLoadingRow = u"Loading row: ";
inline constexpr UStringView kOpenDialogTitle = u"Please select a bank file to convert";
inline constexpr UStringView kOpenDialogFilter =
    u"(CSV/Excel files)|*.xls;*.xlsx;*.csv;*.txt;*.xlsm;|(All Files) *.*|*.*";
/// The help page shipped beside the executable, opened by "Online Help".
inline constexpr UStringView kHelpPageName = u"quorvex-help.html";
inline constexpr UStringView kHelpPageMissing = u"The help page is not installed: ";
/// The hidden command that turns a workbook laid out as IIF into an IIF file.
inline constexpr UStringView kExcelToIIFCaption = u"Convert Excel with IIF layout to IIF format...";
inline constexpr UStringView kIIFExtension = u".IIF";
/// Its messages: "File " + name + " exists. Overwrite?", name + " is created.", and the failure.
inline constexpr UStringView kFileExistsPrefix = u"File ";
inline constexpr UStringView kFileExistsSuffix = u" exists. Overwrite?";
inline constexpr UStringView kIsCreated = u" is created.";
inline constexpr UStringView kCannotOpenExcelForIIF =
    u"It looks like I cannot open this excel file. Please make sure it is not opened in Excel "
    u"right now, otherwise save it as CSV or copy to clipboard (press CTRL+A, then CTRL+C) and "
    u"click Paste from clipboard here.";
/// The progress line after a load that found no transaction: this, the file name, ".".
inline constexpr UStringView kNoTransactionsFoundIn = u"No transactions found in ";
/// The progress line after a load whose rows mostly have no amount: this, the file name, and
/// kPickAmountColumn.
inline constexpr UStringView kNoAmountsFoundIn = u"No amounts found in ";
inline constexpr UStringView kPickAmountColumn =
    u": pick the column that holds them as \"Amount\", or as \"Debit\" and \"Credit\", in the "
    u"column mapping.";
/// Why a statement is refused, after its file name and ": ". A line of too many fields: the
/// first text, the most fields a line may give, the second text.
inline constexpr UStringView kTooManyFieldsBefore = u"a line of this file holds more than ";
inline constexpr UStringView kTooManyFieldsAfter =
    u" fields, more columns than any statement has. The file is not read.";
inline constexpr UStringView kNotEnoughMemory =
    u"there is not enough memory to read this file. Nothing of it was loaded.";
}  // namespace main_window_texts

/// The workbook road's export: the active sheet of the workbook `fileName` as delimited text
/// (values separated by `delimiter`, one line per row, each cell as its number format shows it,
/// date cells as `dates` says). Raises when the file cannot be opened.
using TWorkbookTextExport =
    std::function<UString(UStringView fileName, char16_t delimiter, TTextDateCells dates)>;

/// One statement as loaded: its lines after repair and its layout (detected, then as the user
/// mapped it).
struct TLoadedStatement {
  UString FileName;
  rtl::TTextLines Lines;
  TCSVConfig Conf;
};

/// The ".txt" blank-column rule: two blanks, or a blank before "$", that follow a character other
/// than a blank or TAB become a TAB at the first blank. Blanks at the start of a line stay.
UString ApplyBlankColumnRule(UStringView line);

/// The encoding a "Input Encoding:" entry stands for: the first keyword of "UTF8", "WEST",
/// "UNICODE", "HEBREW", "JAPAN", "POL" that the upper-cased text contains decides; UTF-8 when none
/// does.
rtl::TextEncoding EncodingForChoice(UStringView itemText);

/// The version shown in the caption for an executable in exeDir: "3.8.7", plus "-" and the first
/// line of origin.txt (at most 50 characters, trimmed) when that file exists in exeDir +
/// "../Resources/" or, failing that, in exeDir itself. Reading errors leave "3.8.7".
UString GetVersionFrom(UStringView exeDir);

class TfmMain final : public QMainWindow {
  Q_OBJECT

 public:
  /// Builds the window (FormCreate): grid columns, settings store, caption, targets, restored
  /// settings and geometry; schedules the open dialog for the first idle moment. host answers the
  /// dialogs and messages (not owned; nullptr: the Qt dialogs). The host is installed for the
  /// writers too (TPlatformUI) while the window lives.
  explicit TfmMain(IWindowHost* host = nullptr, QWidget* parent = nullptr);
  /// FormDestroy: frees the transactions and detaches the host.
  ~TfmMain() override;

  // ---- Controls (the layout's names; each is also the widget's objectName) --------------------
  QLineEdit* edFileName = nullptr;
  QPushButton* btBrowse = nullptr;
  QTabWidget* tcMain = nullptr;
  QWidget* tsTransactions = nullptr;
  QWidget* tsSource = nullptr;
  QWidget* tsIssues = nullptr;
  QWidget* tsLog = nullptr;
  QTableView* grTransactions = nullptr;
  QPlainTextEdit* meSource = nullptr;
  QScrollArea* Scrollbox1 = nullptr;
  QComboBox* InputDateFormat = nullptr;
  QSpinBox* edYear = nullptr;
  QComboBox* cbEncoding = nullptr;
  QCheckBox* ckProcessAsIs = nullptr;
  QGroupBox* rgCSVTarget = nullptr;
  QButtonGroup* rgCSVTargetItems = nullptr;  // ids are the output target ids
  QComboBox* cbOutputCSVDateFormat = nullptr;
  QCheckBox* ckOpenAfterSave = nullptr;
  QCheckBox* DuplicatePayeeMemo = nullptr;
  QPushButton* btChangeAmountSign = nullptr;
  QComboBox* ShowDates = nullptr;
  QLabel* laProgress = nullptr;
  QPushButton* btSave = nullptr;
  QAction* miBrowse = nullptr;
  QAction* miSave = nullptr;
  QAction* miOnlineHelp = nullptr;
  /// "Convert Excel with IIF layout to IIF format...": hidden at start-up and never shown, so only
  /// code reaches it.
  QAction* miExcelToIIF = nullptr;

  // ---- Event handlers. None lets an exception out: the user sees its message instead. --------
  /// The first idle moment: shows the open dialog once.
  void AppIdle();
  /// Open statements: the open dialog, then every chosen file in the dialog's order.
  void btBrowseClick(QObject* Sender);
  /// Convert: writes the loaded transactions to the selected target.
  void btSaveClick(QObject* Sender);
  /// Exchanges money in and out of every transaction and negates split amounts.
  void btChangeAmountSignClick(QObject* Sender);
  void cbEncodingChange(QObject* Sender);
  void InputDateFormatChange(QObject* Sender);
  void ckProcessAsIsClick(QObject* Sender);
  void DuplicatePayeeMemoChange(QObject* Sender);
  void edYearChange(QObject* Sender);
  void ShowDatesChange(QObject* Sender);
  /// A mapping drop-down changed: its layout field takes the chosen column, then a re-parse.
  void MappingChange(QObject* O);
  /// The hidden IIF command: asks for a workbook, then writes its active sheet as TAB-separated
  /// text in the system encoding beside it, named with the extension ".IIF" (asking before an
  /// existing file is replaced, which happens only once the new one is complete). Any failure
  /// shows the "cannot open this excel file" message and writes nothing.
  void miExcelToIIFClick(QObject* Sender);
  /// Opens the help page installed beside the executable; says so when it is missing.
  void miOnlineHelpClick(QObject* Sender);
  /// The help page's full name: the executable's folder and kHelpPageName.
  static UString HelpPagePath();
  /// Writes the remembered settings; always lets the window close (false only while loading).
  bool FormCloseQuery();

  // ---- Grid ------------------------------------------------------------------------------------
  /// The cell request: the text of column Col for the transaction at position Row.
  UString grTransactionsGetValue(int Col, int Row) const;
  /// The text of column N for T; an empty AFormat means the grid's formats.
  UString GetTransactionValue(int N, const TParsedTransaction& T, UStringView AFormat) const;
  TTransactionsModel* GridModel() const { return model_; }

  // ---- Workflow (public so tests can drive each step) ------------------------------------------
  /// Loads a ".csv" or ".txt" statement; its transactions join those loaded. A file that cannot be
  /// read shows the "cannot open" message once and changes nothing.
  void ShowCSVFile(UStringView aFileName);
  /// Loads a workbook statement (".xls", ".xlsx", ".xlsm", the format found from the content): its
  /// active sheet is exported as text with the system list separator and read like a text
  /// statement, without progress. It replaces everything loaded. When the file cannot be opened
  /// or read, shows the "cannot open" message once and changes nothing.
  void ShowExcelFile(UStringView aFileName);
  /// Progress of the row scan: at most once a second shows "Loading row: " + RowNumber and lets
  /// pending events (other than user input) run. The clock is read on every 64th row only.
  bool LoadCSVRow(uint32_t RowNumber, const rtl::TStringList& Header, const TCSVRow& Row,
                  const TCSVConfig& CSVConfig, UStringView aLabel);
  /// Memo from the raw memo, payee from the raw name or (when empty and the box is on) from the
  /// cleaned memo.
  void PostParse();
  /// Re-parses every loaded statement with the chosen date order (no file is read again).
  void ReloadFile();
  /// The same after "Process as is" or a mapping change.
  void ReloadCSVFile();
  /// Gives every dated transaction the year newyear; a 29 February the year lacks becomes 28
  /// February. Transactions without a date keep none.
  void AdjustYear(int newyear);
  /// Frees every transaction and empties the grid.
  void ClearListView();
  /// Repaints every grid cell.
  void ViewUpdate();
  /// Refills the mapping drop-downs from the column names and selects the current mapping.
  void UpdateMappingDropDowns();
  /// Gathers the transactions of accounts with equal labels under one account.
  void UpdateAccountMapping();
  /// The window's transactions in grid order (not owned); with limit > 0 only the first ones.
  std::vector<TParsedTransaction*> PrepareTransactionList(int limit) const;

  // ---- State for tests and callers ----------------------------------------------------------
  const TParsedTransactionList& Transactions() const { return transactions_; }
  /// The last statement loaded (its layout is what a new load's drop-downs show); null when none.
  const TLoadedStatement* CurrentStatement() const;
  size_t LoadedStatementCount() const { return statements_.size(); }
  /// "Do not use" followed by the column names of the current statement.
  const rtl::TStringList& CSVHeader() const { return csvHeader_; }
  /// Ids of the targets already converted to, as decimal texts, sorted.
  std::vector<UString> CSVTargetUsed() const;
  /// The drop-downs of the mapping rows, positions 1 to 15 in order.
  const std::vector<QComboBox*>& MappingDropDowns() const { return mappingDropDowns_; }
  bool IsLoading() const { return loading_ > 0; }
  /// The version shown in the caption (computed once per process).
  static UString GetVersion();

  /// Replaces the tick count the progress reads (tests make every row due).
  void SetTickSourceForTests(std::function<uint32_t()> source);
  /// Replaces the workbook road's export (tests); nullptr restores the workbook engine's.
  static void SetWorkbookTextExport(TWorkbookTextExport exporter);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  /// Marks a load (or re-parse) as running for its lifetime; a close requested meanwhile is
  /// carried out when the last scope ends.
  class TLoadingScope {
   public:
    explicit TLoadingScope(TfmMain& w);
    ~TLoadingScope();
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

   private:
    TfmMain& w_;
  };

  void FormCreate();
  void FormDestroy();
  void BuildControls();
  void BuildMenus();
  void PopulateGridColumns();
  void CreateMappingControls();
  void ConnectHandlers();
  void RestoreSettings();
  void RestoreGeometry();
  /// Runs a handler: refused while a load runs, exceptions shown as a message.
  template <typename F>
  void RunHandler(F&& body, bool allowWhileLoading = false);
  void ShowLoadFailure();
  /// Says why a statement file is refused: its name, ": " and `reason`.
  void RefuseFile(UStringView aFileName, UStringView reason);
  /// The reason given for a file with a line of more than kMaxCSVFields fields.
  static UString TooManyFieldsText();
  rtl::TextEncoding SelectedEncoding() const;
  UString SelectedDateFormat() const;
  /// Scans every loaded statement again into a new list; replaces the transactions on success.
  void ReparseAll();
  /// Shows the lines in the Source tab. With withProgress, the progress line counts the lines
  /// as they go in (a long statement takes seconds to fill the memo).
  void ShowSource(const rtl::TTextLines& lines, bool withProgress);
  /// At most once a second (by the tick source): "Loading row: " + row in the progress line, and
  /// one pass of the pending events other than user input.
  void ShowProgress(uint32_t row);
  /// After a load with transactions: "Do not use", PostParse, row count, drop-downs, accounts.
  void FinishLoad(int found, UStringView aFileName);
  /// Shows "No transactions found in <name>." in the progress line (and keeps it there once the
  /// open ends).
  void NoTransactionsFound(UStringView aFileName);
  /// Says in the progress line that most rows of the file have no amount, and what to pick.
  void NoAmountsFound(UStringView aFileName);
  /// Widens the left panel by its scroll bar so that no control is clipped.
  void ReserveScrollBarWidth();
  void SetRowCount(int count);

  IWindowHost* host_ = nullptr;
  std::unique_ptr<IWindowHost> ownHost_;
  TTransactionsModel* model_ = nullptr;

  uint32_t lasttick = 0;
  uint32_t progressRows_ = 0;  // rows offered to LoadCSVRow, for reading the clock now and then
  bool FirstTime = false;
  int loading_ = 0;
  bool closeRequested_ = false;
  std::function<uint32_t()> tickSource_;

  const rtl::TStringList* ColumnNames = nullptr;
  rtl::TStringList csvHeader_;
  std::vector<UString> csvTargetUsed_;  // sorted, no duplicates
  /// The statements of the last open, in load order; the last one is the current statement.
  std::vector<TLoadedStatement> statements_;
  TParsedTransactionList transactions_;
  std::vector<TParsedAccount*> mappedAccounts_;  // not owned
  std::vector<QComboBox*> mappingDropDowns_;
  QStringListModel* mappingColumns_ = nullptr;  // the column names every drop-down offers
  UString emptyLoadText_;  // the progress line's text after a load that found nothing or no amounts
  size_t mappingStatement_ = SIZE_MAX;  // the statement the drop-downs show

  // What the open and save dialogs remember between uses (the settings keep the file names).
  UString openDialogDir_;
  UString openDialogFileName_;
  UString saveDialogDir_;
  UString saveDialogFileName_;
};
