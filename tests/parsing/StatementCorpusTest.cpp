// Every real statement export of the shared corpus goes the whole text road (separator guess,
// line repair, layout detection, row scan) from a fresh state, read as the window reads it by
// default ("Western (ANSI)", Input Dates M/D/Y). The table says what the road must produce for
// each file: the corpus manifest's ground truth where our rules reach it, and otherwise what we
// produce and why. Workbook statements do not take the text road and are not read here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "rtl/Encoding.h"
#include "tests/parsing/CSVParserTestSupport.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

// Days are written "yyyy-mm-dd", "none" for a row without a date. kToday is the pinned clock's
// day, which rows of a statement without a date column get.
constexpr const char* kToday = "2024-06-15";

// One row of the table: how a file is to be read, and what its first and last transactions must
// be. The rows between them are checked through the count alone. The pointers go to string
// literals, so nothing here owns memory.
struct ExpectedStatement {
  const char* file;
  rtl::TextEncoding encoding;  // the "Input Encoding:" choice that reads the file
  char16_t separator;
  bool header;
  int firstBodyLine;  // 1-based, in the repaired lines
  int count;
  // First and last mean the place in the result, not the age: b2y__be_kbc_mastercard.csv runs from
  // 2020-02-01 back to 2020-01-01.
  const char* firstDate;
  double firstAmount;
  const char* lastDate;
  double lastAmount;
  const char* why;  // where this differs from the manifest, or what the manifest leaves open
};

// Serves every row of the table except the Cp1250 one, and the payee test at the end as well.
constexpr rtl::TextEncoding kAnsi = rtl::TextEncoding::Ansi;

// clang-format off
const ExpectedStatement kStatements[] = {
    {"b2y__at_cd_flag.csv", kAnsi, u';', false, 1, 73, "2017-09-18", 33.87, "2017-10-19", 81.99,
     "O/I flags are no indicator words, so the unsigned amounts keep their sign as written"},
    {"b2y__at_headers_footer.csv", kAnsi, u';', true, 2, 73, "2017-09-18", -33.87, "2017-10-19",
     -81.99, "the footer lines below the last dated row are no transactions"},
    {"b2y__at_raiffeisen_pipe.dat", kAnsi, u'|', false, 1, 11, "2019-03-11", -89.30, "2019-03-13",
     -170.63, "the account record of line 1 gives no row"},
    {"b2y__at_tab_latin1.csv", kAnsi, u'\t', false, 1, 73, "2017-09-18", -33.87, "2017-10-19",
     -81.99, ""},
    {"b2y__be_kbc_mastercard.csv", kAnsi, u';', true, 2, 3, "2020-02-01", -16.52, "2020-01-01",
     -16.52, ""},
    {"b2y__cz_csas_strana.csv", rtl::TextEncoding::Cp1250, u';', true, 2, 9, "none", -111.11,
     "none", -1111.11,
     "the masked dates 1111/11/11 are no dates; the notice column, whose name holds NET "
     "(internetbankingu), is empty on every row, so the amount role goes to the column filled "
     "with amounts"},
    {"b2y__de_commerzbank.CSV", kAnsi, u';', true, 2, 1, "2018-02-03", -17.22, "2018-02-03", -17.22,
     "one date, 02.03.2018, whose order no value proves: read month first (Input Dates M/D/Y)"},
    {"b2y__de_n26.csv", kAnsi, u',', true, 2, 1, "2017-10-01", -59.99, "2017-10-01", -59.99, ""},
    {"b2y__de_sparkasse_cc.CSV", kAnsi, u';', true, 2, 1, "2018-02-20", -5.00, "2018-02-20", -5.00,
     ""},
    {"b2y__hu_erste.csv", kAnsi, u',', true, 2, 2, kToday, 2345.56, kToday, 1055.56,
     "dates with a trailing dot (2019.04.19.) are no dates; the whole-forint amounts are no "
     "two-decimal candidates, so the balance column becomes the amount"},
    {"b2y__ie_boi.csv", kAnsi, u',', true, 2, 27, "2017-09-01", 428.03, "2017-09-28", -818.00, ""},
    {"b2y__nl_bunq.csv", kAnsi, u',', true, 2, 3, "2018-03-01", -2.56, "2018-03-09", -18.90, ""},
    {"b2y__nl_rabobank.csv", kAnsi, u',', true, 2, 2, "2018-03-01", -337.49, "2018-03-16", -750.00,
     "record 2 lacks its opening quote: its odd quote count joins the rest of the file to it, so "
     "its +50,00 of 14 March is not a row of its own"},
    {"b2y__uk_barclaycard.csv", kAnsi, u',', false, 1, 1, "2018-02-10", 20.59, "2018-02-10", 20.59,
     "an unsigned card charge keeps its sign as written"},
    {"b2y__uk_monzo.csv", kAnsi, u',', true, 2, 1, "2018-02-25", -10.00, "2018-02-25", -10.00, ""},
    {"csv2ofx__ca_pcmastercard.csv", kAnsi, u',', true, 2, 2, "2019-01-10", 36.33, "2018-12-15",
     13.98, "unsigned card charges keep their sign as written"},
    {"csv2ofx__capitalone.csv", kAnsi, u',', true, 2, 2, "2015-12-31", -1000.00, "2015-12-31",
     1000.00, ""},
    {"csv2ofx__creditunion_cr.csv", kAnsi, u',', true, 2, 8, "2015-02-08", 50000.00, "2015-03-25",
     50000.00, "unsigned expenses keep their sign as written"},
    {"csv2ofx__de_gls.csv", kAnsi, u';', true, 2, 1, "2017-10-10", -98.76, "2017-10-10", -98.76, ""},
    {"csv2ofx__es_ing.csv", kAnsi, u',', true, 2, 10, "2022-03-24", 2.83, "2022-11-13", 500.00, ""},
    {"csv2ofx__mint_cr.csv", kAnsi, u',', true, 2, 4, "2015-06-12", -1000.00, "2015-06-14", -2500.00,
     ""},
    {"csv2ofx__payoneer.csv", kAnsi, u',', true, 2, 2, "2021-05-03", -100.00, "2021-05-03", 120.00,
     ""},
    {"csv2ofx__xero_cr.csv", kAnsi, u',', true, 2, 13, "2015-01-23", -36000.00, "2015-02-14",
     -209000.00, ""},
    {"reckon__austrian_example.csv", kAnsi, u';', false, 1, 13, "2014-01-22", -18.00, "2014-01-02",
     -39.00, ""},
    {"reckon__broker_canada_example.csv", kAnsi, u',', false, 1, 12, "2014-02-10", 12.55,
     "2013-05-22", 58.10, ""},
    {"reckon__chase.csv", kAnsi, u',', false, 1, 9, kToday, -85.00, kToday, 2105.00,
     "the 14-digit time stamps are no dates (the reader takes six or eight digits): every row is "
     "dated today"},
    {"reckon__english_date_example.csv", kAnsi, u',', false, 1, 3, "2009-12-24", -76.00,
     "2009-12-24", -800.00, ""},
    {"reckon__extratofake_br.csv", kAnsi, u',', true, 2, 23, "2012-10-31", 100.00, "2012-11-05",
     -100.00,
     "the Saldo Anterior line has a date and an amount, so it stays a row (only rows without "
     "both are dropped as summaries)"},
    {"reckon__french_example.csv", kAnsi, u';', false, 1, 9, "2014-01-22", -10.00, "2014-01-21",
     -25.65, ""},
    {"reckon__german_date_example.csv", kAnsi, u',', false, 1, 3, "2009-12-24", -76.00, "2009-12-24",
     -800.00, ""},
    {"reckon__inversed_credit_card_nz.csv", kAnsi, u',', false, 1, 16, "2013-01-17", -30.00,
     "2013-02-17", 18.00, ""},
    {"reckon__paypal_bom_utf8.csv", kAnsi, u',', true, 2, 1, "2019-12-27", -7.49, "2019-12-27",
     -7.49, ""},
    {"reckon__spanish_date_example.csv", kAnsi, u',', false, 1, 3, "2009-02-12", -76.00,
     "2009-02-12", -800.00,
     "every date is 02/12/2009, whose order no value proves: read month first (Input Dates M/D/Y)"},
    {"reckon__suntrust.csv", kAnsi, u',', false, 1, 7, "2014-11-01", 500.00, "2014-11-17", 700.00,
     ""},
    {"reckon__tab_delimited.csv", kAnsi, u'\t', false, 1, 2, "2016-01-02", 15.00, "2016-01-02", 10.00,
     "columns 4 and 5 hold two-decimal numbers before the amount of column 7: the first "
     "two-decimal column of a row is the amount"},
    {"reckon__two_money_columns.csv", kAnsi, u',', false, 1, 5, "2008-04-01", -76.00, "2008-03-26",
     88.55, ""},
    {"reckon__visa_fx_memo.csv", kAnsi, u',', false, 1, 2, "2020-02-20", -7.91, "2020-02-20", -5.86,
     ""},
    {"reckon__withdrawal_deposit_header.csv", kAnsi, u',', true, 2, 4, "2021-07-02", -200.00,
     "2021-07-08", -500.00, ""},
};
// clang-format on

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  // Binary mode keeps line ends and control bytes as the file has them, so decoding and line
  // repair work on the real bytes. A file that cannot be opened gives an empty vector, not an
  // error, which is why both tests check for the file first.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Turns a date into the table's notation, so that days are compared as text and a failure prints a
// readable day instead of a serial number.
std::string DayText(double date) {
  // 0 marks a row without a date, so it is answered before DecodeDate is asked for a calendar day.
  if (date == 0) return "none";
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  // A day with a four-digit year takes 10 characters and the closing zero, 11 of these 16.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// Tests how the lower-cased extension begins, so .XLS, .xlsx and .xlsm all count as workbooks,
// while .CSV and .dat do not.
bool IsWorkbook(const fs::path& path) {
  std::string ext = path.extension().string();
  // The lambda takes an unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext.starts_with(".xls");
}

class StatementCorpus : public csv_test::StatementTest {};

// Compares folder and table in both directions: the first loop looks for files without a row, the
// second for rows without a file, and the second also parses each file and checks the outcome.
TEST_F(StatementCorpus, EveryRealStatementGivesItsExpectedRows) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path folder = testing_paths::CorpusDir() / "statements";
  // A missing folder skips the test, but once the folder is there, a single missing file counts as
  // a failure.
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no statements folder in the corpus";

  // Every visible text statement of the folder has its row: a new file needs one.
  std::set<std::string> listed;
  for (const ExpectedStatement& e : kStatements) listed.insert(e.file);
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The name is compared exactly, case included, so the table has to spell
    // b2y__de_commerzbank.CSV with its capitals.
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.starts_with(".") || name == "MANIFEST.md" ||
        IsWorkbook(entry.path()))
      continue;
    // EXPECT rather than ASSERT lets the walk go on, so one run reports every file that still
    // needs a row.
    EXPECT_TRUE(listed.count(name) == 1) << name << " has no row in the table";
  }

  for (const ExpectedStatement& e : kStatements) {
    const fs::path path = folder / e.file;
    // Checked before reading, since an unreadable path would otherwise look like an empty
    // statement and fail further down with a misleading count.
    if (!fs::is_regular_file(path)) {
      ADD_FAILURE() << e.file << " is missing from the corpus";
      continue;
    }
    // Adds the file name to each failure reported in this turn of the loop, followed by the reason
    // in brackets if the row has one. It ends with the turn, so the next file starts with its own
    // trace.
    SCOPED_TRACE(std::string(e.file) + (e.why[0] != 0 ? std::string(" (") + e.why + ")" : ""));
    // All files run through one fixture object, so this must come before Load in each turn;
    // otherwise what one statement left behind could colour the result of the next.
    ResetAll();
    rtl::TTextLines lines;
    lines.SetText(rtl::DecodeText(ReadBytes(path), e.encoding));
    // Runs the parse and hands back the detected layout; the rows themselves are read from
    // transactions_ below.
    const TCSVConfig config = Load(lines);

    EXPECT_EQ(config.CFieldSeparator, e.separator);
    EXPECT_EQ(config.CHasHeader, e.header);
    EXPECT_EQ(FirstBodyLine(config) + 1, e.firstBodyLine);
    // Must be an ASSERT, because front() and back() below are undefined on an empty vector. It
    // leaves the whole test, so after a wrong count the remaining files are not checked in that
    // run.
    ASSERT_EQ(static_cast<int>(transactions_.size()), e.count);
    // A row may expect no transactions at all; it is then done, as there is no first or last one
    // to look at.
    if (e.count == 0) continue;
    // With a count of 1 both references name the same transaction, which is why such rows of the
    // table repeat their date and amount.
    const TParsedTransaction& first = *transactions_.front();
    const TParsedTransaction& last = *transactions_.back();
    EXPECT_EQ(DayText(first.GetDate()), e.firstDate);
    // Amounts carry their sign, so a charge read with the wrong sign fails here even if its digits
    // are right. The comparison allows for the last bits of rounding, not for a cent.
    EXPECT_DOUBLE_EQ(first.GetAmount(), e.firstAmount);
    EXPECT_EQ(DayText(last.GetDate()), e.lastDate);
    EXPECT_DOUBLE_EQ(last.GetAmount(), e.lastAmount);
  }
}

// The payees the corpus manifest gives for the pipe-separated record file: the merchant column,
// while the column of card-terminal memos beside it is the memo.
TEST_F(StatementCorpus, PipeRecordFileTakesItsPayeesFromTheMerchantColumn) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path path = testing_paths::CorpusDir() / "statements" / "b2y__at_raiffeisen_pipe.dat";
  // Here the missing file only skips the test; the table test above already reports it as a
  // failure.
  if (!fs::is_regular_file(path))
    GTEST_SKIP() << "b2y__at_raiffeisen_pipe.dat is not in the corpus";
  rtl::TTextLines lines;
  lines.SetText(rtl::DecodeText(ReadBytes(path), kAnsi));
  Load(lines);
  // The largest index used below is 10, so anything short of 11 transactions has to stop the test
  // before the vector is indexed.
  ASSERT_EQ(transactions_.size(), 11u);
  const struct {
    // Index into transactions_ from 0, not a line of the file: the account record at the top gives
    // no transaction, so row 0 comes from a later line.
    size_t row;
    const char16_t* payee;
    const char16_t* memo;
  } rows[] = {
      {0, u"FORSTINGER", u"POS 6,49 AT K1 09.03. 09:53"},
      {1, u"DER MANN - BACKWAREN", u"POS 7,96 AT K1 09.03. 10:15"},
      {4, u"", u"HOFER DANKT 0551 K2 09.03. 14:01"},  // no merchant: the payee comes from the memo
      {10, u"MCFLY", u"POS 12,40 AT K2 13.03. 13:58"},
  };
  for (const auto& r : rows) {
    // Looks at the raw name, so row 4 must show an empty text here, although its payee is later
    // taken from the memo.
    EXPECT_EQ(transactions_[r.row]->GetRawName(), r.payee) << r.row;
    EXPECT_EQ(transactions_[r.row]->GetRawMemo(), r.memo) << r.row;
  }
}

}  // namespace
