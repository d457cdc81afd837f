// The "XLSX Excel" and "XLS Excel" targets: what CreateExcel writes, read back by the workbook
// engine under several cultures and by independent readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/CSVHelper.h"
#include "app/ParsedTransactionView.h"
#include "app/StringConstantsUI.h"
#include "app/utils_ui.h"
#include "parsing/DateHelper.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "tests/app/TransactionFixtures.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"

namespace fs = std::filesystem;
using app_test::MakeDate;
using app_test::MakeTransaction;
using app_test::TransactionSet;

namespace {

class FakeHost : public IPlatformUIHost {
 public:
  void ShowMessage(UStringView text) override { messages.emplace_back(text); }
  // Message boxes and plain messages land in the same list, and the answer is OK at once, so a
  // test never waits for a user.
  int MesBox(UStringView text, uint16_t) override {
    messages.emplace_back(text);
    return mrOk;
  }
  // No test here needs the dialog, because each save passes its file name directly; a save that
  // did ask would be answered as cancelled.
  bool ExecuteSaveDialog(const TOutputNameProposal&, UString&) override { return false; }
  bool SetClipboardText(UStringView) override { return false; }
  std::vector<UString> messages;
};

// Texts that markup would change: an ampersand and a tag, a run of blanks, a TAB, leading and
// trailing blanks, a line break, a no-break space.
const UString kPayeeMarkup = u"AT&T <x> &amp;";
const UString kPayeeBlanks = u"  A  B\tC ";
const UString kCategory = u"Food & <b>drink</b>";
const UString kNote = u"line one\nline\u00A0two";

// What one transaction must look like when read back; the entry at index i belongs to sheet row i
// + 2.
struct Expected {
  TDate date;
  double amount;
  UString payee;
};

// Fixture with two transactions and a temporary folder of its own. It sets process-wide state (the
// view's formats, the UI host, the open-file handler) that TearDown has to undo, or it would leak
// into the next test.
class WorkbookWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start from the default formats, whatever an earlier test in the same process has set.
    TParsedTransactionView::ResetFormats();
    TPlatformUI::SetHost(&host_);
    // The handler captures this, so it must not outlive the fixture; TearDown resets it while the
    // members still exist.
    TPlatformUI::SetOpenFileHandler([this](UStringView name) { opened_.emplace_back(name); });
    dir_ = testing_paths::UniqueTempPath("quorvex-workbook-writer");
    fs::create_directories(dir_);

    // The reference stays valid after the second Add: the set stores pointers, so a growing vector
    // moves the pointers and not the transaction.
    TParsedTransaction& t1 = set_.Add(MakeTransaction(1, MakeDate(2021, 3, 5), -1234.5));
    t1.SetPayee(kPayeeMarkup);
    t1.SetRawCategory(kCategory);
    // The text set as Reference2 is the one that comes back under the Notes caption, column 8.
    t1.SetReference2(kNote);
    // This one has neither category nor note, so the independent readers must find its columns 7
    // and 8 empty.
    set_.Add(MakeTransaction(2, MakeDate(2021, 12, 31), 20, kPayeeBlanks));
    // Written out by hand and not read back from set_, so that a value changed on its way into the
    // transaction is noticed as well.
    expected_ = {{MakeDate(2021, 3, 5), -1234.5, kPayeeMarkup},
                 {MakeDate(2021, 12, 31), 20, kPayeeBlanks}};
  }
  void TearDown() override {
    // Drop the pointer to host_ and the handler that captures this before the members are
    // destroyed.
    TPlatformUI::Reset();
    TParsedTransactionView::ResetFormats();
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A path below the test's folder in the string type the writers take; the file need not exist,
  // and a name such as "blocker/out.xls" may go through a subpath.
  UString Name(const std::string& file) const { return rtl::FromPath(dir_ / file); }

  /// Opens what was written with the engine and checks every cell against the transactions.
  void CheckWithEngine(const UString& name) {
    TXlsFile xls;
    xls.Open(name);
    const rtl::TStringList& header = TParsedTransactionView::Header();
    // Captions are compared with the view's own header; cells count from 1 and the header list
    // from 0.
    for (size_t c = 0; c < header.Count(); ++c)
      EXPECT_EQ(xls.GetCellValue(1, static_cast<int32_t>(c + 1)).AsString().Value, header[c]);
    // A failed ASSERT leaves only this helper and not the calling test; here it keeps the loop
    // from reading rows that are not there.
    ASSERT_EQ(xls.Get_RowCount(), 1 + static_cast<int32_t>(expected_.size()));
    for (size_t i = 0; i < expected_.size(); ++i) {
      // Row 1 holds the captions, so i = 0 is sheet row 2 and i = 1 is row 3.
      const auto row = static_cast<int32_t>(i + 2);
      SCOPED_TRACE("row " + std::to_string(row));
      EXPECT_EQ(xls.GetCellValue(row, 1).AsNumber(), static_cast<double>(i + 1));  // Row #
      // GetCellValue fills in the cell's format index, which is needed below: the value alone is a
      // plain number, and only its format makes it a date.
      int32_t xf = -1;
      const TCellValue date = xls.GetCellValue(row, 2, xf);
      ASSERT_TRUE(date.IsNumber()) << "a date serial, not text";
      double serial = 0;
      // The expected serial comes from the engine's own date conversion and is compared exactly,
      // so a shift by a day or a stray time fraction fails.
      ASSERT_TRUE(TVzDateTime::TryToOADate(false, serial, expected_[i].date));
      EXPECT_EQ(date.AsNumber(), serial);
      // "yy" is found in both two-digit and four-digit year formats, so the check holds for each
      // output date format the tests set.
      EXPECT_NE(xls.GetFormatString(xf).find(u"yy"), UString::npos) << "shown as a date";
      EXPECT_DOUBLE_EQ(xls.GetCellValue(row, 3).AsNumber(), expected_[i].amount);  // Amount
      const double amount = expected_[i].amount;
      // A negative amount goes to Debit (4) and any other to Credit (5), without its sign: -1234.5
      // gives 1234.5 in column 4, and 20 gives 20 in column 5. The opposite column must be empty
      // and not zero.
      EXPECT_EQ(xls.GetCellValue(row, amount < 0 ? 4 : 5).AsNumber(), std::abs(amount));
      EXPECT_TRUE(xls.GetCellValue(row, amount < 0 ? 5 : 4).IsEmpty());
      EXPECT_EQ(xls.GetCellValue(row, 6).AsString().Value, expected_[i].payee);
      // The remaining columns, 9 to 16, must read as the number 0 for transactions that set
      // nothing there.
      for (int32_t split = 9; split <= 16; ++split)
        EXPECT_EQ(xls.GetCellValue(row, split).AsNumber(), 0.0);
    }
    // Only the first transaction has a category and a note, so both are checked once, in row 2,
    // outside the loop.
    EXPECT_EQ(xls.GetCellValue(2, 7).AsString().Value, kCategory);
    EXPECT_EQ(xls.GetCellValue(2, 8).AsString().Value, kNote);
  }

  // Must live as long as TPlatformUI points to it, from SetUp to TearDown.
  FakeHost host_;
  // Names passed to the open-file handler; it has to stay empty when a save fails.
  std::vector<UString> opened_;
  // Owns the transactions; the writers get only its list of plain pointers.
  TransactionSet set_;
  std::vector<Expected> expected_;
  fs::path dir_;
};

rtl::TFormatSettings Culture(const char* locale) {
  return rtl::TFormatSettings::FromLocale(locale);
}

TEST_F(WorkbookWriter, CellsComeBackTypedAndExactInEveryCultureAndDateFormat) {
  // de_DE groups thousands with "." (and the writers pin "." as the decimal mark); en_GB reads
  // dates day first; the output date formats put day, month and year in every order.
  rtl::TFormatSettings dotEverywhere = rtl::TFormatSettings::EnglishUS();
  // A made-up culture where "." separates both thousands and dates and "," is the decimal mark, so
  // a value that passed through text could easily be read as something else.
  dotEverywhere.DecimalSeparator = u',';
  dotEverywhere.ThousandSeparator = u'.';
  dotEverywhere.DateSeparator = u'.';
  const struct {
    const char* culture;
    rtl::TFormatSettings settings;
  } cultures[] = {{"en_US", Culture("en_US")},
                  {"en_GB", Culture("en_GB")},
                  {"de_DE", Culture("de_DE")},
                  {"dots", dotEverywhere}};
  const UStringView outputDates[] = {u"MM/DD/YYYY", u"DD/MM/YYYY", u"YYYY-MM-DD", u"DD.MM.YYYY"};
  // Numbers the files, so that each of the 4 x 4 x 2 = 32 combinations has its own and none is
  // read from an earlier round.
  int n = 0;
  for (const auto& culture : cultures) {
    // Declared inside the loop, so the culture's settings cover both the writing and the reading
    // back of its files.
    const rtl::ScopedFormatSettings pin(culture.settings);
    for (const UStringView outputDate : outputDates) {
      TParsedTransactionView::SetOutputDateFormat(TDateHelper::NormalizeDateFormat(outputDate));
      for (const uint8_t target : {ctXLSXExcel, ctXLSExcel}) {
        SCOPED_TRACE(std::string(culture.culture) + " " + rtl::ToUtf8(outputDate) + " " +
                     (target == ctXLSExcel ? "xls" : "xlsx"));
        const UString name =
            Name("out" + std::to_string(++n) + (target == ctXLSExcel ? ".xls" : ".xlsx"));
        ASSERT_TRUE(TCSVHelper::CreateExcel(target, set_.list, name));
        // The writers pin their own separators while they work; the culture's must be back in
        // force when CreateExcel returns.
        EXPECT_EQ(rtl::PlatformFormatSettings().DecimalSeparator,
                  culture.settings.DecimalSeparator);
        EXPECT_EQ(rtl::PlatformFormatSettings().ThousandSeparator,
                  culture.settings.ThousandSeparator);
        CheckWithEngine(name);
      }
    }
  }
}

TEST_F(WorkbookWriter, TheExtensionOfTheTargetDecidesNothingTheTargetDoes) {
  // The XLS target writes a compound file and the XLSX target a zip package.
  ASSERT_TRUE(TCSVHelper::CreateExcel(ctXLSExcel, set_.list, Name("a.xls")));
  ASSERT_TRUE(TCSVHelper::CreateExcel(ctXLSXExcel, set_.list, Name("b.xlsx")));
  std::ifstream xls(dir_ / "a.xls", std::ios::binary), xlsx(dir_ / "b.xlsx", std::ios::binary);
  // Zeroed, so if a file cannot be opened the comparison fails on zeros and not on leftover bytes.
  char head[4] = {};
  xls.read(head, 4);
  // The first four bytes of the compound file signature; the length is given because head has no
  // terminator.
  EXPECT_EQ(std::string(head, 4), "\xD0\xCF\x11\xE0");
  xlsx.read(head, 4);
  // The signature of a zip local file header, with which a package that has entries begins.
  EXPECT_EQ(std::string(head, 4), "PK\x03\x04");
}

TEST_F(WorkbookWriter, AnEmptyListWritesTheCaptionsOnly) {
  const UString name = Name("empty.xlsx");
  ASSERT_TRUE(TCSVHelper::CreateExcel(ctXLSXExcel, TTransactionList(), name));
  TXlsFile xls;
  xls.Open(name);
  // The caption row is written even without transactions, so the count is 1 and not 0.
  EXPECT_EQ(xls.Get_RowCount(), 1);
  EXPECT_EQ(xls.GetCellValue(1, 6).AsString().Value, u"Name (Payee/r)");
}

TEST_F(WorkbookWriter, FailuresAreReportedAndLeaveNoFileAndTheOldOneAsItWas) {
  // A folder that is not empty and bears the name of the target file, so the finished workbook
  // cannot take its place.
  fs::create_directories(dir_ / "taken.xlsx" / "inside");
  // An ordinary file that "blocker/out.xls" then uses as if it were a folder.
  std::ofstream(dir_ / "blocker") << "old";
  for (const uint8_t target : {ctXLSXExcel, ctXLSExcel}) {
    // Four ways to fail: the name is a folder, its parent is a file, its parent does not exist,
    // and the name is empty. Both targets go through all four, whatever the extension says.
    for (const UString& name :
         {Name("taken.xlsx"), Name("blocker/out.xls"), Name("missing/out.xlsx"), UString()}) {
      SCOPED_TRACE(rtl::ToUtf8(name));
      // Cleared for each case, so the comparison below demands exactly one message, neither none
      // nor two.
      host_.messages.clear();
      EXPECT_FALSE(TCSVHelper::SaveCSV(target, set_.list, true, name, true));
      EXPECT_EQ(host_.messages, std::vector<UString>{UString(sCannotSaveToThisFile)});
    }
  }
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.xlsx" / "inside"));
  // Only "taken.xlsx" and "blocker" may be in the folder; the iterator does not descend, so
  // "inside" is not counted.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
      << "no temporary file left behind";

  // A file that is replaced is replaced whole, also when it was longer.
  const UString name = Name("out.xls");
  // The stream is a temporary and closes at the end of this statement, so the old content is on
  // disk before the save starts.
  std::ofstream(rtl::ToPath(name)) << std::string(100000, 'x');
  ASSERT_TRUE(TCSVHelper::SaveCSV(ctXLSExcel, set_.list, false, name, false));
  CheckWithEngine(name);
}

TEST_F(WorkbookWriter, ARowWithoutADateHasAnEmptyDateCell) {
  TransactionSet undated;
  // A date of 0 stands for no date; amount and payee are set so that the test can see the rest of
  // the row is still written.
  undated.Add(MakeTransaction(1, 0, -7.5, u"No date"));
  for (const uint8_t target : {ctXLSXExcel, ctXLSExcel}) {
    SCOPED_TRACE(target == ctXLSExcel ? "xls" : "xlsx");
    const UString name = Name(target == ctXLSExcel ? "undated.xls" : "undated.xlsx");
    ASSERT_TRUE(TCSVHelper::CreateExcel(target, undated.list, name));
    TXlsFile xls;
    xls.Open(name);
    EXPECT_TRUE(xls.GetCellValue(2, 2).IsEmpty()) << "not the serial 0 of 30 December 1899";
    EXPECT_DOUBLE_EQ(xls.GetCellValue(2, 3).AsNumber(), -7.5);
    EXPECT_EQ(xls.GetCellValue(2, 6).AsString().Value, u"No date");
  }
}

// Dates of 1900 keep their day in a workbook, on both sides of the 29 February 1900 that the
// workbook's day count has and the program's dates have not.
TEST_F(WorkbookWriter, DatesOf1900KeepTheirDay) {
  struct Case {
    int month, day;
    double serial;
  };
  // The workbook counts 1 January 1900 as 1 and 28 February as 59, gives 60 to the 29 February
  // that never was, and goes on with 1 March as 61. The program counts from 30 December 1899,
  // which makes 1 January 2 and 1 March 61, so dates before March need one less and later ones no
  // change.
  const Case cases[] = {{1, 1, 1}, {1, 15, 15}, {2, 28, 59}, {3, 1, 61}, {12, 31, 366}};
  TransactionSet early;
  // All have the row number 1; the checks below go by position, case i being in sheet row i + 2.
  for (const Case& c : cases) early.Add(MakeTransaction(1, MakeDate(1900, c.month, c.day), -1));
  for (const uint8_t target : {ctXLSXExcel, ctXLSExcel}) {
    SCOPED_TRACE(target == ctXLSExcel ? "xls" : "xlsx");
    const UString name = Name(target == ctXLSExcel ? "early.xls" : "early.xlsx");
    ASSERT_TRUE(TCSVHelper::CreateExcel(target, early.list, name));
    TXlsFile xls;
    xls.Open(name);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const TCellValue date = xls.GetCellValue(static_cast<int32_t>(i + 2), 2);
      ASSERT_TRUE(date.IsNumber()) << "1900-" << cases[i].month << "-" << cases[i].day;
      EXPECT_EQ(date.AsNumber(), cases[i].serial)
          << "1900-" << cases[i].month << "-" << cases[i].day;
    }
  }
}

TEST_F(WorkbookWriter, TheXlsTargetHolds65535TransactionsAndSaysSoPastThem) {
  // One transaction listed many times: the writers only read the list.
  std::vector<TParsedTransaction*> many(kXlsMaxTransactions, set_.list.front());
  const UString full = Name("full.xls");
  ASSERT_TRUE(TCSVHelper::SaveCSV(ctXLSExcel, many, false, full, false));
  EXPECT_TRUE(host_.messages.empty());
  {
    // The inner scope releases the large workbook before the next save.
    TXlsFile xls;
    xls.Open(full);
    EXPECT_EQ(xls.Get_RowCount(), 65536);
    // The last row must hold a real transaction, which shows that none was dropped at the end.
    EXPECT_DOUBLE_EQ(xls.GetCellValue(65536, 3).AsNumber(), -1234.5);
  }

  // One more makes 65536 transactions, or 65537 rows with the captions.
  many.push_back(set_.list.front());
  const UString over = Name("over.xls");
  EXPECT_FALSE(TCSVHelper::SaveCSV(ctXLSExcel, many, false, over, false));
  // The specific row limit message must be the only one, without the general message for a failed
  // save, and no file may appear.
  EXPECT_EQ(host_.messages, std::vector<UString>{UString(sXlsRowLimit)});
  EXPECT_FALSE(fs::exists(rtl::ToPath(over)));
  // A null entry is not written and does not count; the XLSX target has no such limit.
  many.back() = nullptr;
  EXPECT_FALSE(TCSVHelper::ExceedsXlsRows(ctXLSExcel, many));
  many.back() = set_.list.front();
  EXPECT_FALSE(TCSVHelper::ExceedsXlsRows(ctXLSXExcel, many));
}

// The independent readers see captions, real dates, numbers and the exact texts.
TEST_F(WorkbookWriter, IndependentReadersSeeTheSameCells) {
  const UString xlsx = Name("cross.xlsx");
  const UString xls = Name("cross.xls");
  // A day-first output format, while the readers must still report ISO dates: they can do so only
  // if the cells hold real dates and not formatted text.
  TParsedTransactionView::SetOutputDateFormat(TDateHelper::NormalizeDateFormat(u"DD.MM.YYYY"));
  ASSERT_TRUE(TCSVHelper::CreateExcel(ctXLSXExcel, set_.list, xlsx));
  ASSERT_TRUE(TCSVHelper::CreateExcel(ctXLSExcel, set_.list, xls));

  // Both print, per cell of rows 1 to 3 and columns 1 to 8: kind, value (dates as ISO text).
  const std::string expected =
      "s:Row #|s:Date|s:Amount|s:Debit|s:Credit|s:Name (Payee/r)|s:Category|s:Notes\n"
      "n:1|d:2021-03-05|n:-1234.5|n:1234.5|-|s:\"AT&T <x> &amp;\"|s:\"Food & <b>drink</b>\"|"
      "s:\"line one\\nline\\xa0two\"\n"
      "n:2|d:2021-12-31|n:20|-|n:20|s:\"  A  B\\tC \"|-|-\n";
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  if (openpyxl.empty()) {
    // Not fatal, so the other reader still gets its turn when this one is missing.
    ADD_FAILURE() << "python3-openpyxl is missing: tools/setup installs it";
  } else {
    // Texts below the captions are printed with repr, so a TAB, a line break or a no-break space
    // shows as an escape and the output stays one line per row. The single quotes of repr become
    // double ones to match the expected text.
    const std::string script = R"(
import sys, datetime, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(min_row=1, max_row=3, max_col=8):
    out = []
    for c in row:
        v = c.value
        if v is None: out.append('-')
        elif c.is_date: out.append('d:' + v.date().isoformat())
        elif isinstance(v, str): out.append('s:' + (v if c.row == 1 else repr(v).replace("'", '"')))
        else: out.append('n:%g' % v)
    print('|'.join(out))
)";
    EXPECT_EQ(testing_paths::RunPython(openpyxl, script, {rtl::ToUtf8(xlsx)}), expected);
  }
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (xlrd.empty()) {
    ADD_FAILURE() << "python3-xlrd is missing: tools/setup installs it";
  } else {
    // With formatting_info xlrd also reports cells that have a format but no value, as BLANK; the
    // script prints these like EMPTY ones. Whether a number is a date xlrd decides by its cell
    // format, and datemode tells it which day the count starts from.
    const std::string script = R"(
import sys, datetime, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_index(0)
for r in range(3):
    out = []
    for c in range(8):
        cell = sh.cell(r, c)
        if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK): out.append('-')
        elif cell.ctype == xlrd.XL_CELL_DATE:
            out.append('d:' + xlrd.xldate.xldate_as_datetime(cell.value, book.datemode).date().isoformat())
        elif cell.ctype == xlrd.XL_CELL_TEXT:
            out.append('s:' + (cell.value if r == 0 else repr(cell.value).replace("'", '"')))
        else: out.append('n:%g' % cell.value)
    print('|'.join(out))
)";
    EXPECT_EQ(testing_paths::RunPython(xlrd, script, {rtl::ToUtf8(xls)}), expected);
  }
}

}  // namespace
