/*
 * Checks how transactions are turned into delimited text, files and clipboard content, and what
 * the user is told about it. The CSVWriters tests fill a transaction list, call TCSVHelper and
 * compare bytes, text, messages and opened names with what is expected. Their fixture replaces the
 * user interface by a recording host and gives each test its own folder. The remaining tests cover
 * value quoting, the target list and output names without touching files. Format settings are
 * pinned by scoped objects, since number text and quoting depend on them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/CSVHelper.h"
#include "app/ParsedTransactionView.h"
#include "app/StringConstantsUI.h"
#include "app/utils_csv.h"
#include "app/utils_ui.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "tests/app/TransactionFixtures.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;
using app_test::MakeDate;
using app_test::MakeTransaction;
using app_test::TransactionSet;

namespace {

// Binary mode keeps line ends as they are on disk, so comparisons are byte for byte. A file that
// cannot be opened reads as an empty string, just like an empty file.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Records what the code under test shows, in place of real windows. Both kinds of message box add
// to one list, so a test can check the whole sequence, and the save dialog answers false without
// setting a name.
class FakeHost : public IPlatformUIHost {
 public:
  void ShowMessage(UStringView text) override { messages.emplace_back(text); }
  int MesBox(UStringView text, uint16_t) override {
    messages.emplace_back(text);
    return mrOk;
  }
  bool ExecuteSaveDialog(const TOutputNameProposal&, UString&) override { return false; }
  bool SetClipboardText(UStringView text) override {
    if (!clipboardWorks) return false;
    clipboard = UString(text);
    return true;
  }
  std::vector<UString> messages;
  UString clipboard;
  // Set to false to play a clipboard that refuses text; the clipboard member then keeps its
  // earlier content.
  bool clipboardWorks = true;
};

// Comma-decimal settings whose list separator is ';', as many European locales have them.
rtl::TFormatSettings CommaDecimalSettings() {
  rtl::TFormatSettings s = rtl::TFormatSettings::EnglishUS();
  // Everything but these three separators stays as in the US settings, so a difference in output
  // comes from the separators.
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u'.';
  s.ListSeparator = u';';
  return s;
}

// Gives each test a recording host, a list of opened names, an empty transaction set and an empty
// folder. The host pointer and the open handler refer to this object, so TearDown resets
// TPlatformUI while its members still exist.
class CSVWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Output formats are set through static calls and would outlast a test, so they are reset both
    // here and in TearDown.
    TParsedTransactionView::ResetFormats();
    TPlatformUI::SetHost(&host_);
    TPlatformUI::SetOpenFileHandler([this](UStringView name) { opened_.emplace_back(name); });
    // The process id and test name keep tests running at the same time in separate processes out
    // of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("quorvex-csv-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An interrupted run may have left a folder of the same name, and leftovers would upset the
    // checks on which files exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    TPlatformUI::Reset();
    TParsedTransactionView::ResetFormats();
    fs::remove_all(dir_);
  }

  // The two transactions the fixtures hold: quoting, a character Windows-1252 lacks, a long
  // digit run, a category only the statement gives.
  void AddTwoRows() {
    // t1 is filled in completely before the second Add, so nothing here relies on the reference
    // staying valid when the set grows.
    TParsedTransaction& t1 =
        set_.Add(MakeTransaction(1, MakeDate(2021, 1, 5), -1234.5, u"Smith, \"Bob\""));
    t1.SetRawCategory(u"Food");
    t1.SetReference2(u"Ref 7");
    TParsedTransaction& t2 = set_.Add(MakeTransaction(2, MakeDate(2021, 2, 28), 20, u"Café 日本"));
    t2.SetReference2(u"123456789012");
  }

  UString Name(const char* file) const { return rtl::FromPath(dir_ / file); }

  // Declared first, so the US settings are in place before the other members are built and are let
  // go after them. A test that needs other separators puts its own scoped settings on top.
  rtl::ScopedFormatSettings settings_{rtl::TFormatSettings::EnglishUS()};
  FakeHost host_;
  // Names passed to the open-file handler, in order; empty means no file was opened.
  std::vector<UString> opened_;
  TransactionSet set_;
  fs::path dir_;
};

}  // namespace

TEST(PrepareCSVValue, QuotesWhatWouldBreakTheLine) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  struct Case {
    UStringView in;
    UStringView out;
  };
  // Besides separators, quotes and line breaks, a run of 12 digits is expected in quotes while 11
  // digits are not. A sign or a decimal point with 13 digits before it leaves the value bare. Line
  // breaks stay as they are inside the quotes, and inner quotes are doubled.
  const Case cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"a,b", u"\"a,b\""},
      {u"say \"hi\"", u"\"say \"\"hi\"\"\""},
      {u"two\nlines", u"\"two\nlines\""},
      {u"cr\rhere", u"\"cr\rhere\""},
      {u"123456789012", u"\"123456789012\""},
      {u"12345678901", u"12345678901"},
      {u"-12.50", u"-12.50"},
      {u"1234567890123.5", u"1234567890123.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrepareCSVValue(c.in), c.out) << rtl::ToUtf8(c.in);
}

// The list separator is ';' here, so "a;b" needs quotes even in a file separated by commas. A tab
// calls for quotes when it is the separator being written.
TEST(PrepareCSVValue, QuotesOnTheWrittenSeparatorAndTheListSeparator) {
  rtl::ScopedFormatSettings pin(CommaDecimalSettings());
  EXPECT_EQ(PrepareCSVValue(u"Smith, Bob", u','), u"\"Smith, Bob\"");
  EXPECT_EQ(PrepareCSVValue(u"a;b", u','), u"\"a;b\"");
  EXPECT_EQ(PrepareCSVValue(u"tab\there", u'\t'), u"\"tab\there\"");
  EXPECT_EQ(PrepareCSVValue(u"no tab", u'\t'), u"no tab");
}

TEST_F(CSVWriters, RegularHeaderIsWrittenByteForByte) {
  const UString name = Name("empty.csv");
  // The set is empty, so the file holds the header line alone, ended by a single LF.
  ASSERT_TRUE(TCSVHelper::CreateCSV(ctRegularCSV, set_.list, name, rtl::TextEncoding::Ansi));
  EXPECT_EQ(ReadAll(rtl::ToPath(name)),
            "Row #,Date,Amount,Debit,Credit,Name (Payee/r),Category,Notes,Split 1,Split 2,Split 3,"
            "Split 4,Split 5,Split 6,Split 7,Split 8\n");
}

TEST_F(CSVWriters, WrittenFilesMatchTheFixturesUnderAnyLocale) {
  AddTwoRows();
  struct Case {
    const char* locale;
    rtl::TFormatSettings settings;
  };
  const Case locales[] = {{"en-US", rtl::TFormatSettings::EnglishUS()},
                          {"comma decimal", CommaDecimalSettings()}};
  struct Layout {
    uint8_t target;
    const char* fixture;
  };
  const Layout layouts[] = {{ctRegularCSV, "regular_two_rows.csv"}, {ctMint, "mint_two_rows.csv"}};
  // Both locales are compared with the same fixture files, so a decimal comma must not reach the
  // output. The second locale writes to the names the first one used, which also exercises
  // replacing a file.
  for (const Case& locale : locales) {
    rtl::ScopedFormatSettings pin(locale.settings);
    for (const Layout& layout : layouts) {
      const UString name = Name(layout.fixture);
      ASSERT_TRUE(TCSVHelper::SaveCSV(layout.target, set_.list, false, name, false));
      EXPECT_EQ(ReadAll(rtl::ToPath(name)),
                ReadAll(testing_paths::FixturesDir() / "app" / layout.fixture))
          << layout.fixture << " under " << locale.locale;
      // The grid gets the user's separators back after the write.
      EXPECT_EQ(rtl::PlatformFormatSettings().DecimalSeparator, locale.settings.DecimalSeparator);
    }
  }
  // Calls CreateCSV directly, without SaveCSV around it, and then checks that the grid still
  // formats with the user's separators: column 2, the amount -1234.5, reads "-1.234,50".
  rtl::ScopedFormatSettings pin(CommaDecimalSettings());
  ASSERT_TRUE(
      TCSVHelper::CreateCSV(ctRegularCSV, set_.list, Name("x.csv"), rtl::TextEncoding::Ansi));
  EXPECT_EQ(GetTransactionValue(2, *set_.list[0], u"", u"MM/DD/YYYY"), u"-1.234,50");
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(CSVWriters, FixedLayoutsWriteTheirOwnHeaders) {
  // One row with both a payee and a memo shows which of them each layout takes as its description:
  // all three take the memo, and Xero adds the payee in a column of its own. Reference and check
  // number are empty, hence the two commas that end the Xero row.
  set_.Add(MakeTransaction(1, MakeDate(2021, 3, 3), -20, u"Shop", u"memo"));
  struct Case {
    uint8_t target;
    const char* text;
  };
  const Case cases[] = {
      {ctQuickbooksOnline, "Date,Description,Amount\n03/03/2021,memo,-20.00\n"},
      {ctXero,
       "Date,Amount,Payee,Description,Reference,Check Number\n03/03/2021,-20.00,Shop,memo,,\n"},
      {ctPOSH, "tran_date,tran_amount,description\n03/03/2021,-20.00,memo\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::ToUtf8(TCSVHelper::CSVText(c.target, set_.list)), c.text);
  }
}

// A row whose date could not be read (date 0) has an empty date in every text target, whatever
// the output date format: never the day 0 of 30 December 1899. The dated row beside it keeps its
// date.
TEST_F(CSVWriters, ARowWithoutADateHasAnEmptyDateInEveryTextTarget) {
  set_.Add(MakeTransaction(1, 0, -20, u"Shop", u"memo"));
  set_.Add(MakeTransaction(2, MakeDate(2021, 3, 3), 5, u"Bank", u"interest"));
  // The quoted dots are literal characters of the format. Regular CSV, Xero and the clipboard are
  // expected to follow this format, while Quickbooks Online, POSH and Mint keep slashes of their
  // own.
  TParsedTransactionView::SetOutputDateFormat(u"DD\".\"MM\".\"YYYY");
  struct Case {
    uint8_t target;
    const char16_t* undated;
    const char16_t* dated;
  };
  // The dated row guards against blanking every date. Mint differs from the others in its amount:
  // -20 is written as 20.00 with the word debit, and 5 as 5.00 with credit.
  const Case cases[] = {
      {ctRegularCSV, u"1,,-20.00,20.00,,Shop,,,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00",
       u"2,03.03.2021,5.00,,5.00,Bank,,,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00"},
      {ctQuickbooksOnline, u",memo,-20.00", u"03/03/2021,interest,5.00"},
      {ctXero, u",-20.00,Shop,memo,,", u"03.03.2021,5.00,Bank,interest,,"},
      {ctMint, u",Shop,Shop,20.00,debit,,,,memo", u"3/03/2021,Bank,Bank,5.00,credit,,,,interest"},
      {ctPOSH, u",-20.00,memo", u"03/03/2021,5.00,interest"},
      {ctClipboard,
       u"1\t\t-20.00\t20.00\t\tShop\t\t\t0.00\t0.00\t0.00\t0.00\t0.00\t0.00\t0.00\t0.00",
       u"2\t03.03.2021\t5.00\t\t5.00\tBank\t\t\t0.00\t0.00\t0.00\t0.00\t0.00\t0.00\t0.00\t0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(TCSVHelper::CSVTargetCaption(c.target)));
    rtl::TStringList lines;
    lines.SetText(TCSVHelper::CSVText(c.target, set_.list));
    // One header and two rows; the final line break adds no item. The test must stop here on a
    // wrong count, because the lines are indexed next.
    ASSERT_EQ(lines.Count(), 3u);
    EXPECT_EQ(lines[1], c.undated);
    EXPECT_EQ(lines[2], c.dated);
  }
  // The grid, in any "Show Dates as:" choice.
  EXPECT_EQ(GetTransactionValue(1, *set_.list[0], u"", u"DD.MM.YYYY"), u"");
  // The same format on the dated row shows that the empty text comes from the missing date, not
  // from the format.
  EXPECT_EQ(GetTransactionValue(1, *set_.list[1], u"", u"DD.MM.YYYY"), u"03.03.2021");
}

TEST_F(CSVWriters, SuccessOpensTheFileAndShowsTheFirstUseHint) {
  AddTwoRows();
  const UString name = Name("out-xero.CSV");
  // With both flags true the name reaches the open handler once, spelled as it was given, and the
  // Xero hint is the sole message.
  ASSERT_TRUE(TCSVHelper::SaveCSV(ctXero, set_.list, true, name, true));
  EXPECT_EQ(opened_, std::vector<UString>{name});
  EXPECT_EQ(host_.messages, std::vector<UString>{UString(sHintXero)});

  // Cleared so that the second save is judged on its own; its last flag is false and no file may
  // be opened.
  host_.messages.clear();
  opened_.clear();
  ASSERT_TRUE(TCSVHelper::SaveCSV(ctRegularCSV, set_.list, true, Name("out.CSV"), false));
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(host_.messages.empty());  // "Regular CSV" has no hint
}

// Covers three ways for a write to fail: a folder has the target's name, the parent is a plain
// file, or the parent does not exist. Each must give one error message and no hint, open nothing,
// and leave the decimal comma in force.
TEST_F(CSVWriters, AFailedWriteIsReportedAndKeepsTheSeparatorAndTheOldFile) {
  AddTwoRows();
  rtl::ScopedFormatSettings pin(CommaDecimalSettings());
  // A folder where the file should go cannot be replaced by a file.
  fs::create_directories(dir_ / "taken.csv" / "inside");
  // A file in place of the folder: the file cannot be created at all.
  std::ofstream(dir_ / "blocker") << "old";
  for (const UString& name :
       {Name("taken.csv"), Name("blocker/out.csv"), Name("missing/out.csv")}) {
    // Each name starts with an empty list, so the check below proves exactly one message per
    // failure.
    host_.messages.clear();
    EXPECT_FALSE(TCSVHelper::SaveCSV(ctQuickbooksOnline, set_.list, true, name, true))
        << rtl::ToUtf8(name);
    EXPECT_EQ(host_.messages, std::vector<UString>{UString(sCannotSaveToThisFile)});
    EXPECT_EQ(rtl::PlatformFormatSettings().DecimalSeparator, u',');
  }
  EXPECT_TRUE(opened_.empty());
  // The folder and the plain file that stood in the way must both survive the failed attempts.
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.csv" / "inside"));
  EXPECT_EQ(ReadAll(dir_ / "blocker"), "old");
}

TEST_F(CSVWriters, ReplacingAFileLeavesNoTemporaryFilesBehind) {
  AddTwoRows();
  const UString name = Name("out.csv");
  std::ofstream(rtl::ToPath(name)) << "an older, longer content that must disappear entirely\n";
  ASSERT_TRUE(TCSVHelper::SaveCSV(ctRegularCSV, set_.list, false, name, false));
  // Comparing the whole file shows that nothing of the earlier content remains, before or after
  // the new rows.
  EXPECT_EQ(ReadAll(rtl::ToPath(name)),
            ReadAll(testing_paths::FixturesDir() / "app" / "regular_two_rows.csv"));
  // The folder must hold a single entry, the output itself, so a helper file left by the write
  // would be noticed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(CSVWriters, ClipboardGetsTabSeparatedLinesAndReportsItsFailure) {
  // The payee holds a tab, the column separator of this target, so it must arrive in quotes to
  // remain one cell.
  set_.Add(MakeTransaction(1, MakeDate(2021, 3, 3), -20, u"Tab\there, and comma"));
  // The name is empty because no file is involved; even with the last flag true, nothing is passed
  // to the open handler.
  ASSERT_TRUE(TCSVHelper::SaveCSV(ctClipboard, set_.list, true, u"", true));
  EXPECT_EQ(host_.clipboard,
            u"Row #\tDate\tAmount\tDebit\tCredit\tName (Payee/r)\tCategory\tNotes\tSplit 1\tSplit "
            u"2\tSplit 3\tSplit 4\tSplit 5\tSplit 6\tSplit 7\tSplit 8\n"
            u"1\t03/03/2021\t-20.00\t20.00\t\t\"Tab\there, and comma\"\t\t\t0.00\t0.00\t0.00\t0."
            u"00\t0.00\t0.00\t0.00\t0.00\n");
  EXPECT_EQ(host_.messages, std::vector<UString>{UString(sHintClipboard)});
  EXPECT_TRUE(opened_.empty());

  host_.messages.clear();
  // The host now refuses the text, and the user must see the clipboard error instead of the hint.
  host_.clipboardWorks = false;
  EXPECT_FALSE(TCSVHelper::SaveCSV(ctClipboard, set_.list, true, u"", false));
  EXPECT_EQ(host_.messages, std::vector<UString>{UString(sCannotCopyToClipboard)});

  TPlatformUI::SetHost(nullptr);  // no clipboard at all: a failure too, and nobody to tell
  EXPECT_FALSE(TCSVHelper::SaveCSV(ctClipboard, set_.list, true, u"", false));
}

// Calls the Create functions directly with targets they must refuse: 8 for the CSV writer, and a
// CSV target for the Excel writer. A refusal must not leave even an empty file behind.
TEST_F(CSVWriters, AnUnknownTargetWritesNothing) {
  AddTwoRows();
  EXPECT_FALSE(TCSVHelper::CreateCSV(8, set_.list, Name("x.csv"), rtl::TextEncoding::Ansi));
  EXPECT_FALSE(TCSVHelper::CreateExcel(ctRegularCSV, set_.list, Name("x.xlsx")));
  EXPECT_FALSE(fs::exists(dir_ / "x.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "x.xlsx"));
}

TEST(CSVTargets, ListKeepsItsCaptionsAndIds) {
  rtl::TStringList first, second;
  // An item already in the list must be gone afterwards, which shows that filling replaces the
  // content instead of adding to it.
  first.Add(u"stale");
  TCSVHelper::FillCSVTargets(&first);
  TCSVHelper::FillCSVTargets(&second);
  // Passing null must simply return; there is no result to check.
  TCSVHelper::FillCSVTargets(nullptr);
  const std::vector<UString> expected = {u"Regular CSV", u"XLSX Excel",
                                         u"XLS Excel",   u"CSV Quickbooks Online",
                                         u"CSV Xero",    u"Quicken Mac (CSV Mint)",
                                         u"POSH",        u"Clipboard"};
  EXPECT_EQ(first.Items(), expected);
  EXPECT_EQ(second.Items(), expected);
  EXPECT_EQ(TCSVHelper::CSVTargetCaption(ctXero), u"CSV Xero");
  EXPECT_EQ(TCSVHelper::CSVTargetHint(ctQuickbooksOnline),
            u"Open QB Online, Click Transactions, Import transactions, Import from other sources.");
  EXPECT_TRUE(TCSVHelper::CSVTargetHint(ctPOSH).empty());
  // Compares the beginning of the hint alone, so the rest of its wording is not pinned down.
  EXPECT_TRUE(rtl::StartsWith(TCSVHelper::CSVTargetHint(ctMint),
                              u"Copy CSV file to your Mac, start Quicken 2015+ for Mac and select "
                              u"File->Import->"));
}

TEST(OutputNames, ProposalsCarryTheTargetSuffixAndExtension) {
  struct Case {
    uint8_t target;
    UStringView input;
    UStringView proposed;
  };
  // No proposal equals its input's file name, even ignoring case. Thus statement.csv becomes
  // statement-new.CSV for Regular CSV, but statement.txt needs no suffix. A name already ending in
  // "-mint" gets "-new" instead of a second "-mint", and june.2021.csv loses just its last
  // extension.
  const Case cases[] = {
      {ctRegularCSV, u"/home/u/statement.csv", u"statement-new.CSV"},
      {ctXero, u"/home/u/statement.csv", u"statement-xero.CSV"},
      {ctQuickbooksOnline, u"/home/u/statement.csv", u"statement-qbo.CSV"},
      {ctPOSH, u"/home/u/statement.txt", u"statement-posh.CSV"},
      {ctXLSXExcel, u"/home/u/statement.csv", u"statement.xlsx"},
      {ctXLSExcel, u"/home/u/statement.xls", u"statement-new.xls"},
      {ctMint, u"/home/u/report-mint.csv", u"report-mint-new.CSV"},
      {ctMint, u"/home/u/report-Mint.txt", u"report-Mint-mint.CSV"},
      {ctRegularCSV, u"/home/u/statement.txt", u"statement.CSV"},
      {ctQuickbooksOnline, u"/home/u/june.2021.csv", u"june.2021-qbo.CSV"},
      {ctRegularCSV, u"", u".CSV"},
  };
  for (const Case& c : cases) {
    const TOutputNameProposal p = TCSVHelper::ProposeOutputName(c.target, c.input);
    EXPECT_EQ(p.FileName, c.proposed) << rtl::ToUtf8(c.input);
  }
  const TOutputNameProposal p = TCSVHelper::ProposeOutputName(ctXero, u"/home/u/statement.csv");
  // The folder goes into InitialDir with its closing slash, while the proposed name carries no
  // path.
  EXPECT_EQ(p.InitialDir, u"/home/u/");
  EXPECT_EQ(p.Extension, u".CSV");
  EXPECT_EQ(p.Filter, u"(*.CSV)|*.CSV");
}

TEST(OutputNames, TheConfirmedNameIsKeptWhenOnlyTheCaseOfItsExtensionDiffers) {
  struct Case {
    uint8_t target;
    UStringView chosen;
    UStringView written;
  };
  // An extension that matches apart from case stays as typed, so the file written is the one the
  // user confirmed. A different extension is replaced, as a.txt becomes a.CSV, and a missing one
  // is added. For XLSX, ".xls" counts as different.
  const Case cases[] = {
      {ctRegularCSV, u"/out/a.csv", u"/out/a.csv"}, {ctRegularCSV, u"/out/a.CSV", u"/out/a.CSV"},
      {ctXero, u"/out/a.txt", u"/out/a.CSV"},       {ctXero, u"/out/a", u"/out/a.CSV"},
      {ctXLSExcel, u"/out/a.XLS", u"/out/a.XLS"},   {ctXLSXExcel, u"/out/a.xls", u"/out/a.xlsx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TCSVHelper::FinalOutputName(c.target, c.chosen), c.written) << rtl::ToUtf8(c.chosen);
  }
}

// The CSV targets write the system ANSI encoding, UTF-8 here: payees outside Windows-1252 (Czech,
// Polish, Cyrillic) arrive intact, with no byte-order mark.
TEST_F(CSVWriters, TargetsWriteUtf8WithoutAMark) {
  // No memo is given, yet the payee must still appear in a layout that shows the memo as its
  // description when there is one.
  set_.Add(MakeTransaction(1, MakeDate(2021, 3, 3), -5,
                           u"\u0158ezn\u00edk \u0141\u00f3d\u017a \u041c\u0438\u0440"));
  const UString name = Name("utf8.csv");
  ASSERT_TRUE(TCSVHelper::SaveCSV(ctQuickbooksOnline, set_.list, false, name, false));
  const std::string bytes = ReadAll(rtl::ToPath(name));
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // leading mark.
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), std::string::npos);
  // The literal is split where a letter that is also a hex digit follows an escape: joined up,
  // "\x98" and the "e" after it would be read as one longer escape.
  EXPECT_NE(bytes.find("\xC5\x98"
                       "ezn\xC3\xADk \xC5\x81\xC3\xB3"
                       "d\xC5\xBA \xD0\x9C\xD0\xB8\xD1\x80"),
            std::string::npos)
      << bytes;
}
