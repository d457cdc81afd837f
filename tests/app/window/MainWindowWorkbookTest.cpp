// The workbook road: statement workbooks opened into the grid through the workbook engine,
// re-parsed without reading them again, converted to the workbook targets; the hidden IIF
// command.
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <cstdio>

#include "WindowTestSupport.h"
#include "app/StringConstantsUI.h"
#include "rtl/DateTime.h"
#include "workbook/api/XlsFile.h"

using namespace window_testing;

namespace {

using MainWindowWorkbook = WindowTest;

constexpr int kDateCol = 1;
constexpr int kAmountCol = 2;
constexpr int kPayeeCol = 5;

struct StatementRow {
  int year, month, day;
  UStringView payee;
  double amount;
};

const StatementRow kRows[] = {
    {2024, 1, 15, u"Coffee & <cake>", -4.5},
    {2024, 2, 1, u"Salary, February", 2500},
    {2024, 2, 29, u"Rent", -1200.75},
};

/// A bank export as banks write them: a preamble, the header in row 3 from column B, dates as
/// date cells (or as text when textDates), amounts as numbers with two decimals.
/// Rows after the statement up to emptyRowsTo are formatted but hold nothing, as some exports
/// leave them to the end of the sheet.
void WriteStatementWorkbook(const fs::path& path, TFileFormats format, bool textDates = false,
                            int32_t emptyRowsTo = 0) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(1, 1, UString(u"Account 12345678"));
  xls.SetCellValue(3, 2, UString(u"Date"));
  xls.SetCellValue(3, 3, UString(u"Description"));
  xls.SetCellValue(3, 4, UString(u"Amount"));
  TVzFormat dateFormat = xls.GetDefaultFormat();
  dateFormat.Format = u"yyyy\\-mm\\-dd";
  const int32_t dateXf = xls.AddFormat(dateFormat);
  TVzFormat amountFormat = xls.GetDefaultFormat();
  amountFormat.Format = u"0.00";
  const int32_t amountXf = xls.AddFormat(amountFormat);
  int32_t row = 4;
  for (const StatementRow& r : kRows) {
    rtl::TDateTime date = 0;
    ASSERT_TRUE(rtl::TryEncodeDate(r.year, r.month, r.day, date));
    if (textDates) {
      char text[16];
      std::snprintf(text, sizeof text, "%02d.%02d.%04d", r.day, r.month, r.year);
      xls.SetCellValue(row, 2, rtl::FromUtf8(text));
    } else {
      xls.SetCellValue(row, 2, TCellValue::CreateDateTime(date), dateXf);
    }
    xls.SetCellValue(row, 3, UString(r.payee));
    xls.SetCellValue(row, 4, r.amount, amountXf);
    ++row;
  }
  for (; row <= emptyRowsTo; ++row) xls.SetRowHeight(row, 400);
  xls.Set_ReplaceExistingFiles(true);
  xls.Save(rtl::FromPath(path), format);
}

TEST_F(MainWindowWorkbook, StatementWorkbooksOpenIntoTheGridWhateverTheirExtensionSays) {
  struct Case {
    const char* name;
    TFileFormats format;
  };
  // The content decides the format: an XLSX package named ".xlsm" and an XLS file named
  // ".XLSX" open as well.
  const Case cases[] = {{"bank.xls", TFileFormats::Xls},
                        {"bank.xlsx", TFileFormats::Xlsx},
                        {"bank.xlsm", TFileFormats::Xlsx},
                        {"BANK.XLSX", TFileFormats::Xls}};
  TfmMain& w = NewWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Temp(c.name);
    WriteStatementWorkbook(file, c.format);
    host.messages.clear();
    Browse({U(file)});
    EXPECT_TRUE(host.messages.empty());
    ASSERT_EQ(GridRows(), 3);
    EXPECT_EQ(Cell(0, kDateCol), u"01/15/2024");
    EXPECT_EQ(Cell(0, kAmountCol), u"-4.50");
    EXPECT_EQ(Cell(0, kPayeeCol), u"Coffee & <cake>");
    EXPECT_EQ(Cell(1, kPayeeCol), u"Salary, February");
    EXPECT_EQ(Cell(1, kAmountCol), u"2,500.00");
    EXPECT_EQ(Cell(2, kDateCol), u"02/29/2024");
    EXPECT_EQ(Cell(2, kAmountCol), u"-1,200.75");
    // The source tab shows the exported lines, the mapping offers the workbook's columns.
    EXPECT_TRUE(w.meSource->toPlainText().contains(QStringLiteral("Account 12345678")));
    EXPECT_EQ(w.CSVHeader().IndexOf(u"Description"), w.CSVHeader().IndexOf(u"Date") + 1);
  }
}

TEST_F(MainWindowWorkbook, DateCellsAreReadAsTheirDatesWhateverTheirDisplayOrder) {
  // Day-first display formats with days of 12 or less, read with the default Input Dates M/D/Y,
  // and a date with a time of day: each row keeps its calendar date.
  NewWindow();
  const struct {
    const char16_t* format;
    double serial;
    const char16_t* shown;  // the grid's MM/DD/YYYY
  } cases[] = {
      {u"DD/MM/YYYY", 41974, u"12/01/2014"},  // 1 December 2014
      {u"d.m.yy", 41975, u"12/02/2014"},      // 2 December 2014
      {u"yyyy\\-mm\\-dd\\ hh:mm:ss", 42663.6241666667, u"10/20/2016"},
  };
  const fs::path file = Temp("day-first.xlsx");
  {
    TXlsFile xls;
    xls.NewFile(1);
    xls.SetCellValue(1, 1, UString(u"Date"));
    xls.SetCellValue(1, 2, UString(u"Description"));
    xls.SetCellValue(1, 3, UString(u"Amount"));
    int32_t row = 2;
    for (const auto& c : cases) {
      TVzFormat format = xls.GetDefaultFormat();
      format.Format = c.format;
      xls.SetCellValue(row, 1, TCellValue::CreateDateTime(c.serial), xls.AddFormat(format));
      xls.SetCellValue(row, 2, UString(u"Shop"));
      xls.SetCellValue(row, 3, -1.25 * row);
      ++row;
    }
    xls.Save(rtl::FromPath(file), TFileFormats::Xlsx);
  }
  Browse({U(file)});
  ASSERT_EQ(GridRows(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Cell(r, kDateCol), cases[r].shown) << r;
}

TEST_F(MainWindowWorkbook, ListSeparatorOfTheSystemSeparatesTheExportedCells) {
  // Under a culture whose list separator is ";" the export uses it, and commas in texts and
  // amounts stay inside their cells.
  rtl::TFormatSettings european = rtl::TFormatSettings::EnglishUS();
  european.ListSeparator = u';';
  const rtl::ScopedFormatSettings pin(european);
  TfmMain& w = NewWindow();
  const fs::path file = Temp("semicolons.xlsx");
  WriteStatementWorkbook(file, TFileFormats::Xlsx);
  Browse({U(file)});
  ASSERT_EQ(GridRows(), 3);
  EXPECT_EQ(Cell(1, kPayeeCol), u"Salary, February");
  ASSERT_NE(w.CurrentStatement(), nullptr);
  EXPECT_NE(w.CurrentStatement()->Lines.ToStringList().IndexOf(u";Date;Description;Amount"), -1);
}

TEST_F(MainWindowWorkbook, EmptyRowsAfterTheStatementAreNotRead) {
  TfmMain& w = NewWindow();
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    const fs::path file = Temp(format == TFileFormats::Xls ? "tail.xls" : "tail.xlsx");
    WriteStatementWorkbook(file, format, false, 20000);
    TXlsFile written;
    written.Open(U(file));
    ASSERT_EQ(written.Get_RowCount(), 20000) << "the file keeps its empty rows";
    Browse({U(file)});
    ASSERT_EQ(GridRows(), 3);
    const rtl::TTextLines& lines = w.CurrentStatement()->Lines;
    ASSERT_EQ(lines.Count(), 6u) << "the preamble, an empty row, the header and three rows";
    EXPECT_EQ(lines[1], u",,,") << "an empty row between rows with content stays";
    EXPECT_EQ(lines[5], u",2024-02-29,Rent,-1200.75");
  }
}

TEST_F(MainWindowWorkbook, UnreadableWorkbooksSayWhyAfterTheFileName) {
  // The engine's own message follows the file's name; the rows already loaded stay and a file
  // alone leaves the grid empty.
  struct Case {
    const char* name;
    std::string bytes;
    const char16_t* message;  // the engine's text after "name: "
  };
  const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + std::string(64, '\0');
  const Case cases[] = {
      {"empty.xlsx", "", u"The file has zero bytes."},
      {"picture.xls", png, nullptr},
      {"damaged.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x'),
       nullptr},
      {"damaged.xlsx", "PK\x03\x04 not really a package", nullptr},
  };
  NewWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Temp(c.name);
    WriteAll(file, c.bytes);
    host.messages.clear();
    Browse({U(FixturePath("leap_day.csv")), U(file)});
    ASSERT_EQ(host.messages.size(), 1u);
    const UString& said = host.messages.front();
    const UString prefix = rtl::FromUtf8(c.name) + u": ";
    EXPECT_EQ(said.rfind(prefix, 0), 0u) << rtl::ToUtf8(said);
    EXPECT_GT(said.size(), prefix.size()) << "the engine says why";
    EXPECT_NE(said, UString(sCannotOpenTheFile));
    if (c.message) {
      EXPECT_EQ(said.substr(prefix.size()), c.message);
    }
    EXPECT_EQ(GridRows(), 2) << "the text statement opened with it stays";
    host.messages.clear();
    Browse({U(file)});
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(GridRows(), 0);
  }
  // A password-protected workbook of the corpus says so.
  const fs::path locked =
      testing_paths::CorpusDir() / "workbooks" / "sheetjs__password_2002_40_xor.xls";
  if (fs::is_regular_file(locked)) {
    host.messages.clear();
    Browse({U(locked)});
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages.front().rfind(u"sheetjs__password_2002_40_xor.xls: ", 0), 0u);
    EXPECT_NE(rtl::ToUtf8(host.messages.front()).find("assword"), std::string::npos)
        << rtl::ToUtf8(host.messages.front());
  }
  // A folder or a pipe named like a workbook is no file to read, and nothing blocks: the fixed
  // message for each.
  const fs::path folder = Temp("folder.xlsx");
  fs::create_directories(folder);
  const fs::path pipe = Temp("pipe.xls");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  host.messages.clear();
  Browse({U(folder), U(pipe), U(Temp("vanished.xlsm"))});
  EXPECT_EQ(host.CountMessages(sCannotOpenTheFile), 3u);
  EXPECT_EQ(GridRows(), 0);
}

TEST_F(MainWindowWorkbook, TextWithAWorkbookExtensionTakesTheTextRoad) {
  TfmMain& w = NewWindow();
  const fs::path file = Temp("csv-named.xls");
  WriteAll(file, "Date,Description,Amount\n01/02/2024,Coffee,-3.00\n");
  Browse({U(FixturePath("leap_day.csv")), U(file)});
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(GridRows(), 3) << "its row joins those of the statement opened with it";
  EXPECT_EQ(Cell(2, kAmountCol), u"-3.00");
  EXPECT_EQ(w.LoadedStatementCount(), 2u);
}

TEST_F(MainWindowWorkbook, ReparsingAWorkbookNeverReadsItAgain) {
  TfmMain& w = NewWindow();
  const fs::path file = Temp("dotted.xls");
  WriteStatementWorkbook(file, TFileFormats::Xls, /*textDates=*/true);
  Browse({U(file)});
  ASSERT_EQ(GridRows(), 3);
  EXPECT_EQ(Cell(0, kDateCol), u"01/15/2024");
  fs::remove(file);

  // Another input date order, "Process as is" and the encoding work on the lines already read.
  w.InputDateFormat->setCurrentIndex(w.InputDateFormat->findText(QStringLiteral("D/M/Y")));
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(GridRows(), 3);
  EXPECT_EQ(Cell(2, kDateCol), u"02/29/2024");
  w.cbEncoding->setCurrentIndex(w.cbEncoding->findText(QStringLiteral("Unicode")));
  w.ckProcessAsIs->click();
  w.ckProcessAsIs->click();
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(GridRows(), 3);
  EXPECT_EQ(Cell(0, kPayeeCol), u"Coffee & <cake>");
}

TEST_F(MainWindowWorkbook, ConvertWritesBothWorkbookTargets) {
  TfmMain& w = NewWindow();
  w.ckOpenAfterSave->setChecked(false);
  const fs::path file = Temp("statement.xlsx");
  WriteStatementWorkbook(file, TFileFormats::Xlsx);
  Browse({U(file)});
  ASSERT_EQ(GridRows(), 3);
  for (const int target : {ctXLSXExcel, ctXLSExcel}) {
    SCOPED_TRACE(target);
    w.rgCSVTargetItems->button(target)->setChecked(true);
    const fs::path out = Temp(target == ctXLSExcel ? "converted.xls" : "converted.xlsx");
    host.saveAnswers.push_back(U(out));
    host.messages.clear();
    w.btSaveClick(w.btSave);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.lastSave.FileName,
              target == ctXLSExcel ? u"statement.xls" : u"statement-new.xlsx");
    TXlsFile xls;
    xls.Open(U(out));
    ASSERT_EQ(xls.Get_RowCount(), 4);
    EXPECT_EQ(xls.GetCellValue(2, kPayeeCol + 1).AsString().Value, u"Coffee & <cake>");
    EXPECT_EQ(xls.GetCellValue(4, kAmountCol + 1).AsNumber(), -1200.75);
    EXPECT_EQ(w.CSVTargetUsed().back(), rtl::IntToStr(target));
  }
}

TEST_F(MainWindowWorkbook, HiddenIIFCommandWritesTheActiveSheetAsTabText) {
  TfmMain& w = NewWindow();
  ASSERT_NE(w.miExcelToIIF, nullptr);
  EXPECT_FALSE(w.miExcelToIIF->isVisible());
  EXPECT_EQ(w.miExcelToIIF->text().toStdU16String(),
            u"Convert Excel with IIF layout to IIF format...");

  const fs::path book = Temp("layout.xls");
  WriteStatementWorkbook(book, TFileFormats::Xls);
  const fs::path iif = Temp("layout.IIF");
  const std::string expected =
      "Account 12345678\t\t\t\n\t\t\t\n\tDate\tDescription\tAmount\n\t2024-01-15\tCoffee & "
      "<cake>\t-4.50\n"
      "\t2024-02-01\tSalary, February\t2500.00\n\t2024-02-29\tRent\t-1200.75\n";

  host.openAnswers.push_back({U(book)});
  host.messages.clear();
  w.miExcelToIIFClick(w.miExcelToIIF);
  EXPECT_EQ(ReadAll(iif), expected);
  EXPECT_EQ(host.messages, std::vector<UString>{U(iif) + u" is created."});
  EXPECT_FALSE(host.lastOpen.InitialDir.empty());

  // An existing file is replaced only when the user says Yes (the fake host answers No).
  WriteAll(iif, "keep me");
  host.openAnswers.push_back({U(book)});
  host.messages.clear();
  w.miExcelToIIFClick(w.miExcelToIIF);
  EXPECT_EQ(host.messages, std::vector<UString>{u"File " + U(iif) + u" exists. Overwrite?"});
  EXPECT_EQ(ReadAll(iif), "keep me");

  // A file that is no workbook: the message, and nothing written.
  const fs::path bad = Temp("notes.xlsx");
  WriteAll(bad, "plain text");
  host.openAnswers.push_back({U(bad)});
  host.messages.clear();
  w.miExcelToIIFClick(w.miExcelToIIF);
  EXPECT_EQ(host.messages,
            std::vector<UString>{UString(main_window_texts::kCannotOpenExcelForIIF)});
  EXPECT_FALSE(fs::exists(Temp("notes.IIF")));

  // A cancelled dialog does nothing.
  host.messages.clear();
  w.miExcelToIIFClick(w.miExcelToIIF);
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
