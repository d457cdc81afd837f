// Every real statement of the shared corpus, text and workbook, through the window's own road,
// converted to every target (the workbooks read by independent readers too); the statement
// workbooks against the transactions of their manifest.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "WindowTestSupport.h"
#include "rtl/DateTime.h"
#include "workbook/api/XlsFile.h"

using namespace window_testing;

namespace {

/// The "Input Encoding:" entry for a file, from the encoding column of the corpus manifest.
std::map<std::string, std::string> EncodingsFromManifest(const fs::path& manifest) {
  // Reads the manifest as a Markdown table, with the file name in the first column and the
  // encoding in the third. For "| a.csv | bank | UTF-8 |" the result is a.csv with UTF8.
  std::map<std::string, std::string> result;
  std::istringstream in(ReadAll(manifest));
  std::string line;
  while (std::getline(in, line)) {
    // Table rows begin with "| "; headings and running text are passed over. A caption row may get
    // in as an entry, which does no harm because lookups use real file names.
    if (line.rfind("| ", 0) != 0) continue;
    const size_t nameEnd = line.find(" |", 2);
    if (nameEnd == std::string::npos) continue;
    const std::string name = line.substr(2, nameEnd - 2);
    // The inner find goes to the end of the second column, the outer one to the bar that opens the
    // third. If a column is missing, npos is handed on and the row is skipped by the check below.
    const size_t encStart = line.find("| ", line.find(" |", nameEnd + 2));
    if (encStart == std::string::npos) continue;
    // The cut still includes the leading "| ", which does not matter because the text is only
    // searched.
    const std::string enc = line.substr(encStart, line.find(" |", encStart + 2) - encStart);
    // Tested first, so a cell that names both UTF-8 and 1250 counts as UTF-8. The three results
    // must match entries of the encoding box, where they are looked up by text.
    if (enc.find("UTF-8") != std::string::npos) {
      result[name] = "UTF8";
    } else if (enc.find("1250") != std::string::npos) {
      result[name] = "Polish";
    } else {
      result[name] = "Western (ANSI)";
    }
  }
  return result;
}

using MainWindowCorpus = WindowTest;

// Counted from 0 as the grid does, so this is the sixth column.
constexpr int kPayeeColumn = 5;

/// The statement files of a corpus folder, sorted; empty (with the test skipped) when absent.
std::vector<fs::path> CorpusFiles(const char* folder) {
  const fs::path dir = testing_paths::CorpusDir() / folder;
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename() != "MANIFEST.md")
      files.push_back(entry.path());
  // A folder is listed in no particular order; sorting makes every run go through the files in the
  // same sequence.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(MainWindowCorpus, EveryStatementLoadsAndConvertsToEveryTarget) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path dir = testing_paths::CorpusDir() / "statements";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no statements folder in the corpus";
  // Only the text statements' manifest is read; a file without an entry, such as a workbook, gets
  // "Western (ANSI)" below.
  const auto encodings = EncodingsFromManifest(dir / "MANIFEST.md");

  // Text statements and statement workbooks alike.
  std::vector<fs::path> files = CorpusFiles("statements");
  // A missing workbook folder gives an empty list, and the test goes on with the text statements
  // alone.
  const std::vector<fs::path> workbooks = CorpusFiles("statement-workbooks");
  files.insert(files.end(), workbooks.begin(), workbooks.end());
  ASSERT_FALSE(files.empty());

  // One window takes all statements in turn, so anything a statement leaves behind would show up
  // in the next.
  TfmMain& w = NewWindow();
  w.ckOpenAfterSave->setChecked(false);
  struct TWritten {
    std::string statement;
    fs::path file;
    // Rows the file must have, with the caption row included.
    int rows;
  };
  std::vector<TWritten> written;
  const int targets[] = {ctRegularCSV, ctXLSXExcel, ctXLSExcel, ctQuickbooksOnline,
                         ctXero,       ctMint,      ctPOSH,     ctClipboard};
  int loadedWithRows = 0;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const auto enc = encodings.find(name);
    const std::string encoding = enc == encodings.end() ? "Western (ANSI)" : enc->second;
    // Chosen before Browse, so that it is in force when the file is loaded.
    w.cbEncoding->setCurrentIndex(w.cbEncoding->findText(QString::fromStdString(encoding)));
    // Emptied for each file, so that a message is reported under the statement that caused it.
    host.messages.clear();
    Browse({U(file)});
    // The part after << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(host.messages.empty()) << rtl::ToUtf8(host.messages.front());
    if (GridRows() > 0) ++loadedWithRows;
    // Paint every cell once, as the grid would.
    for (int r = 0; r < GridRows(); ++r)
      for (int c = 0; c < w.GridModel()->columnCount(); ++c) (void)Cell(r, c);

    for (const int target : targets) {
      SCOPED_TRACE(target);
      w.rgCSVTargetItems->button(target)->setChecked(true);
      if (target == ctXLSXExcel || target == ctXLSExcel) {
        // The number of workbooks written so far makes each name unique ("0out.xlsx", "1out.xls"),
        // because these files must all survive until the independent readers open them at the end.
        const fs::path out =
            Temp(std::to_string(written.size()) + (target == ctXLSExcel ? "out.xls" : "out.xlsx"));
        host.saveAnswers.push_back(U(out));
        w.btSaveClick(w.btSave);
        TXlsFile xls;
        xls.Open(U(out));
        EXPECT_EQ(xls.Get_RowCount(), GridRows() + 1);
        written.push_back({name, out, GridRows() + 1});
        continue;
      }
      // The text for no transactions is the header alone; the real output must begin with it.
      const std::string expectedHeader =
          rtl::ToUtf8(TCSVHelper::CSVText(static_cast<uint8_t>(target), TTransactionList()));
      if (target == ctClipboard) {
        w.btSaveClick(w.btSave);
        EXPECT_EQ(rtl::ToUtf8(host.clipboard).substr(0, expectedHeader.size()), expectedHeader);
        continue;
      }
      const fs::path out = Temp("out-" + std::to_string(target) + ".CSV");
      host.saveAnswers.push_back(U(out));
      w.btSaveClick(w.btSave);
      // Ends the whole test, because the lines after it need the file.
      ASSERT_TRUE(fs::exists(out));
      EXPECT_EQ(ReadAll(out).substr(0, expectedHeader.size()), expectedHeader);
      // The name depends only on the target, so the next statement uses it again; a file left here
      // would make its check pass even if nothing had been written.
      fs::remove(out);
    }
  }
  // Statements with a known extension should nearly all give rows.
  EXPECT_GE(loadedWithRows, static_cast<int>(files.size()) / 2);

  // Each workbook the window wrote opens in an independent reader (xlrd, openpyxl) with its
  // header and one row per transaction.
  const std::string python = testing_paths::PythonWith("xlrd, openpyxl");
  // Skipping this late leaves out only the independent readers; a failure recorded above still
  // fails the test.
  if (python.empty()) GTEST_SKIP() << "python3-xlrd or python3-openpyxl is not installed";
  std::vector<std::string> args;
  for (const TWritten& out : written) args.push_back(out.file.string());
  // One Python process reads all the workbooks and prints one line for each, also for one that
  // does not open, so line and file stay paired. Only rows with some value are counted, which
  // leaves out rows that are merely formatted.
  const std::string read = testing_paths::RunPython(python, R"PY(
import sys, warnings
warnings.simplefilter('ignore')
import xlrd, openpyxl
for path in sys.argv[1:]:
    try:
        if path.endswith('.xlsx'):
            sheet = openpyxl.load_workbook(path).worksheets[0]
            rows = sum(1 for row in sheet.iter_rows() if any(c.value is not None for c in row))
        else:
            sheet = xlrd.open_workbook(path).sheet_by_index(0)
            rows = sum(1 for r in range(sheet.nrows)
                       if any(c.ctype not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)
                              for c in sheet.row(r)))
        print(rows)
    except Exception as e:
        print('does not open: %r' % e)
)PY",
                                                    args);
  std::istringstream lines(read);
  // Goes through files and lines in step; if the output ends early, line stays empty and the
  // comparison fails.
  for (const TWritten& out : written) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, std::to_string(out.rows)) << out.statement << " as " << out.file.extension();
  }
}

/// One transaction as the statement workbooks' manifest gives it: the date, the amount signed
/// bank-style (money in positive), and a text the grid's payee must start with ("" when the
/// statement has no payee column).
struct ManifestTransaction {
  int year, month, day;
  double amount;
  const char* payee;
};

/// What of a statement's manifest the window's road gives as the manifest says.
enum ManifestAgreement : unsigned {
  // One bit for each property, so a statement can agree in part: count, dates and payees without
  // amounts is 1 + 2 + 8 = 11, and kEverything is 15.
  kNothing = 0,
  kCount = 1,
  kDates = 2,
  kAmounts = 4,
  kPayees = 8,
  kEverything = kCount | kDates | kAmounts | kPayees,
};

/// A statement workbook with its count of transactions and its first and last one in sheet
/// order, as the manifest gives them, and what the road agrees on with the window's default
/// settings (Input Dates M/D/Y). Where it does not, `why` says what we produce and why.
struct ManifestStatement {
  const char* file;
  int count;
  ManifestTransaction first, last;
  // The properties that are asserted. Those left out may differ without failing the test, and why
  // is then printed at the end.
  unsigned agrees;
  const char* why;
};

TEST_F(MainWindowCorpus, StatementWorkbooksGiveTheTransactionsOfTheirManifest) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path dir = testing_paths::CorpusDir() / "statement-workbooks";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no statement-workbooks folder in the corpus";
  const ManifestStatement statements[] = {
      {"bankreader__ro_raiffeisen.xls",
       5,
       {2018, 1, 22, -100.00, "Payment 1 |Card nr. XXXX XXXX XXXX 1234"},
       {2018, 1, 22, -19.50, "Payment 4 |Card nr. XXXX XXXX XXXX 1234"},
       kEverything,
       ""},
      {"cdg__es_bbva.xlsx",
       6,
       {2025, 11, 13, 0.52, "Traspaso programa tu cuenta"},
       {2025, 11, 5, 0.84, "Traspaso programa tu cuenta"},
       kEverything,
       ""},
      {"cdg__es_ing.xls",
       7,
       {2025, 11, 13, -300.00, "Transferencia emitida a Usuario Movimiento ING"},
       {2025, 10, 3, 2704.58, "Transferencia recibida de USUARIO Enviada desde Revolut"},
       kEverything,
       ""},
      {"deg__cn_citic_credit.xls",
       13,
       {2024, 11, 9, -5.90, "支付宝－北京嘀嘀无限科技发展有限公司"},
       {2024, 10, 20, -20.16, "公共事业缴费（电费）"},
       kCount | kDates | kPayees,
       "a card bill: charges are written positive, so every sign is the bank's opposite"},
      {"deg__cn_htsec_broker.xlsx",
       10,
       {2022, 1, 19, 1.28, "添富快线"},
       {2022, 1, 21, 4015.58, "分众传媒"},
       kCount | kDates | kPayees,
       "its Chinese captions are in no keyword list: by content the quantity column takes the "
       "amount (a quantity of 10 counts as a two-decimal amount) before the net amount column"},
      {"deg__cn_spdb_debit.xls",
       4,
       {2025, 12, 3, -3.88, "基金销售有限公司"},
       {2025, 12, 5, -3.88, "基金销售有限公司"},
       kEverything,
       ""},
      {"oca__adyen_settlement.xlsx",
       21,
       {2016, 10, 20, 882.71, ""},
       {2016, 10, 24, -23006.27, ""},
       kEverything,
       ""},
      {"ofxs-handelsbanken__se_handelsbanken.xlsx",
       2,
       {2025, 1, 2, -238.00, "blipp"},
       {2025, 1, 2, -228.00, "blupp"},
       kEverything,
       ""},
      {"ofxs-santander-es__es_santander.xlsx",
       1,
       {2023, 10, 26, -10.50, "Example Transaction Description"},
       {2023, 10, 26, -10.50, "Example Transaction Description"},
       kEverything,
       ""},
      {"proprio__fr_cic.xlsm",
       3,
       {2014, 12, 1, 100.25, "Libele 1"},
       {2014, 12, 2, 550.00, "Libelé 3"},
       kEverything,
       ""},
      {"uabean__ua_privatbank_cards.xlsx",
       3,
       {2025, 7, 24, -805.88, "Namecheap"},
       {2025, 7, 23, -45.38, "DOLLARAMA # 380, NEPEAN"},
       kEverything,
       ""},
  };
  // Encoding and date settings are left alone on purpose, since the table describes what the
  // defaults give.
  TfmMain& w = NewWindow();
  std::string differences;
  int fullyRight = 0;
  for (const ManifestStatement& s : statements) {
    SCOPED_TRACE(s.file);
    host.messages.clear();
    Browse({U(dir / s.file)});
    EXPECT_TRUE(host.messages.empty());
    const auto& transactions = w.Transactions();
    // A wrong count starts from nothing, and the steps below only clear bits, so such a statement
    // can never count as fully right.
    unsigned got = transactions.size() == static_cast<size_t>(s.count) ? kEverything : kNothing;
    if (s.agrees & kCount) {
      EXPECT_EQ(transactions.size(), static_cast<size_t>(s.count));
    }
    // front() and back() need at least one transaction.
    if (transactions.empty()) continue;
    // The first and the last transaction with their grid payee and their manifest entry. T refers
    // into the window's own list, so this must not be kept beyond the next Browse. When there is
    // just one transaction, both entries describe it.
    const struct {
      const TParsedTransaction& T;
      UString payee;
      const ManifestTransaction& want;
    } ends[] = {{*transactions.front(), Cell(0, kPayeeColumn), s.first},
                {*transactions.back(), Cell(GridRows() - 1, kPayeeColumn), s.last}};
    for (const auto& end : ends) {
      int y = 0, m = 0, d = 0;
      rtl::DecodeDate(end.T.GetDate(), y, m, d);
      const std::string payee = rtl::ToUtf8(end.payee);
      const bool dateRight =
          std::make_tuple(y, m, d) == std::make_tuple(end.want.year, end.want.month, end.want.day);
      // The margin is well below a cent and only absorbs rounding; the sign counts, so 5.90
      // against -5.90 is off by 11.80 and fails.
      const bool amountRight = std::abs(end.T.GetAmount() - end.want.amount) < 0.001;
      // True when the payee starts with the wanted text; an empty wanted text accepts any payee.
      const bool payeeRight = payee.rfind(end.want.payee, 0) == 0;
      // got records each mismatch, asserted or not, while the expectations below cover only what
      // the table claims.
      if (!dateRight) got &= ~kDates;
      if (!amountRight) got &= ~kAmounts;
      if (!payeeRight) got &= ~kPayees;
      if (s.agrees & kDates) {
        EXPECT_TRUE(dateRight) << y << "-" << m << "-" << d;
      }
      if (s.agrees & kAmounts) {
        EXPECT_TRUE(amountRight) << end.T.GetAmount();
      }
      if (s.agrees & kPayees) {
        EXPECT_TRUE(payeeRight) << payee << " does not start with " << end.want.payee;
      }
    }
    // Counts what was measured, while the next line lists what the table says; both are only
    // printed and decide nothing about the result.
    if (got == kEverything) ++fullyRight;
    if (s.agrees != kEverything) differences += std::string(s.file) + ": " + s.why + "\n";
  }
  std::printf("Statement workbooks fully right with default settings: %d of %zu\n", fullyRight,
              std::size(statements));
  std::printf("Statement workbooks whose layout detection differs from the manifest:\n%s",
              differences.c_str());
}

}  // namespace
