// What the file object saves, read by independent readers: python3-xlrd and python3-olefile for
// XLS (cells, number formats, the property sets of the compound file), python3-openpyxl for
// XLSX; the same new workbook saved in both forms gives the same cells in both readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"

namespace {

namespace fs = std::filesystem;

// One line per non-empty cell: sheet, row and column (1-based), kind and value; numbers printed
// with repr so a lost digit shows; then the number format of each number cell.
constexpr const char* kCellsScript = R"PY(
import sys, datetime
path, kind = sys.argv[1], sys.argv[2]
out = []
def num(v):
    return repr(float(v))
if kind == 'xls':
    import xlrd, olefile
    book = xlrd.open_workbook(path, formatting_info=True)
    for si, s in enumerate(book.sheets()):
        for r in range(s.nrows):
            for c in range(s.ncols):
                cell = s.cell(r, c)
                t = cell.ctype
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
                if t == xlrd.XL_CELL_TEXT:
                    v = 'S ' + cell.value
                elif t == xlrd.XL_CELL_BOOLEAN:
                    v = 'B ' + str(bool(cell.value))
                elif t == xlrd.XL_CELL_ERROR:
                    v = 'E ' + xlrd.error_text_from_code[cell.value]
                else:
                    v = 'N ' + num(cell.value) + ' ' + fmt
                out.append('%d %d %d %s' % (si + 1, r + 1, c + 1, v))
    ole = olefile.OleFileIO(path)
    meta = ole.get_metadata()
    out.append('STREAMS ' + ' '.join(sorted('/'.join(e) for e in ole.listdir())))
    out.append('CREATED ' + str(meta.create_time))
    out.append('SAVED ' + str(meta.last_saved_time))
else:
    import openpyxl
    book = openpyxl.load_workbook(path)
    for si, s in enumerate(book.worksheets):
        for row in s.iter_rows():
            for cell in row:
                v = cell.value
                if v is None:
                    continue
                if isinstance(v, bool):
                    v = 'B ' + str(v)
                elif isinstance(v, (int, float)):
                    v = 'N ' + num(v) + ' ' + cell.number_format
                elif isinstance(v, datetime.datetime):
                    delta = v - datetime.datetime(1899, 12, 30)
                    v = 'N ' + num(delta.days + delta.seconds / 86400.0) + ' ' + cell.number_format
                elif isinstance(v, str) and v.startswith('#') and cell.data_type == 'e':
                    v = 'E ' + v
                elif isinstance(v, str) and cell.data_type == 'f':
                    v = 'F ' + v
                else:
                    v = 'S ' + str(v)
                out.append('%d %d %d %s' % (si + 1, cell.row, cell.column, v))
sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('utf-8'))
)PY";

class XlsFileCrossCheck : public ::testing::Test {
 protected:
  XlsFileCrossCheck()
      : us_(rtl::TFormatSettings::EnglishUS()),
        folder_(testing_paths::UniqueTempPath("quorvex_cross")) {
    fs::create_directories(folder_);
  }
  ~XlsFileCrossCheck() override { fs::remove_all(folder_); }

  /// A new workbook holding numbers, dates, texts that need escaping, a Boolean and a formula.
  void Fill(TXlsFile& file) {
    file.NewFile(1);
    file.SetCellFromString(1, 1, u"Date");
    file.SetCellFromString(1, 2, u"Amount");
    file.SetCellFromString(1, 3, u"Text");
    file.SetCellFromString(2, 1, u"1/15/2024");
    file.SetCellFromString(2, 2, u"-1234.56");
    file.SetCellFromString(2, 3, u"a & b < c \"quoted\"");
    file.SetCellFromString(3, 1, u"12/31/2023");
    file.SetCellFromString(3, 2, u"0.1");
    file.SetCellFromString(
        3, 3, u"\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439 \u4f60\u597d");
    file.SetCellFromString(4, 2, u"=B2+B3");
    file.SetCellFromString(4, 3, u"TRUE");
    file.SetCellFromString(5, 5, u"25%");
  }

  std::string Read(const std::string& python, const fs::path& path, const char* kind) {
    return testing_paths::RunPython(python, kCellsScript, {path.string(), kind});
  }

  rtl::ScopedFormatSettings us_;
  fs::path folder_;
};

/// The cell lines of a report (its property-set lines left out), each without its number format
/// when `withFormats` is false.
std::string CellLines(const std::string& report, bool withFormats) {
  std::string cells;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    at = end + 1;
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    if (!withFormats && line.find(" N ") != std::string::npos) {
      // "s r c N value format": keep up to the value.
      size_t n = line.find(" N ") + 3;
      size_t space = line.find(' ', n);
      if (space != std::string::npos) line.resize(space);
    }
    cells += line + "\n";
  }
  return cells;
}

TEST_F(XlsFileCrossCheck, NewWorkbookReadsTheSameInXlrdAndOpenpyxl) {
  const std::string xlsReader = testing_paths::PythonWith("xlrd, olefile");
  const std::string xlsxReader = testing_paths::PythonWith("openpyxl");
  if (xlsReader.empty() || xlsxReader.empty())
    GTEST_SKIP() << "python3-xlrd, python3-olefile or python3-openpyxl is not installed";
  TXlsFile file;
  Fill(file);
  const fs::path xls = folder_ / "book.xls";
  const fs::path xlsx = folder_ / "book.xlsx";
  {
    rtl::ScopedClock clock(45292.5, 0);  // 1 January 2024, 12:00 UTC
    file.Save(rtl::FromPath(xls));
  }
  file.Save(rtl::FromPath(xlsx));

  const std::string fromXls = Read(xlsReader, xls, "xls");
  const std::string fromXlsx = Read(xlsxReader, xlsx, "xlsx");
  const std::string expected =
      "1 1 1 S Date\n"
      "1 1 2 S Amount\n"
      "1 1 3 S Text\n"
      "1 2 1 N 45306.0\n"
      "1 2 2 N -1234.56\n"
      "1 2 3 S a & b < c \"quoted\"\n"
      "1 3 1 N 45291.0\n"
      "1 3 2 N 0.1\n"
      "1 3 3 S \xD0\x97\xD0\xB4\xD1\x80\xD0\xB0\xD0\xB2\xD1\x81\xD1\x82\xD0\xB2\xD1\x83\xD0\xB9 "
      "\xE4\xBD\xA0\xE5\xA5\xBD\n"
      "1 4 2 N -1234.46\n"
      "1 4 3 B True\n"
      "1 5 5 N 0.25\n";
  EXPECT_EQ(CellLines(fromXls, false), expected);
  // openpyxl gives formulas as their text, not their value.
  std::string expectedXlsx = expected;
  expectedXlsx.replace(expectedXlsx.find("1 4 2 N -1234.46"), 16, "1 4 2 F =B2+B3");
  EXPECT_EQ(CellLines(fromXlsx, false), expectedXlsx);
  // The number formats each reader sees are the same ones: the date is built-in format 14,
  // which xlrd names "m/d/yy" and openpyxl "mm-dd-yy".
  EXPECT_NE(fromXls.find("1 2 1 N 45306.0 m/d/yy\n"), std::string::npos) << fromXls;
  EXPECT_NE(fromXlsx.find("1 2 1 N 45306.0 mm-dd-yy\n"), std::string::npos) << fromXlsx;
  EXPECT_NE(fromXls.find("1 2 2 N -1234.56 General"), std::string::npos) << fromXls;
  EXPECT_NE(fromXlsx.find("1 2 2 N -1234.56 General"), std::string::npos) << fromXlsx;
  EXPECT_NE(fromXls.find("1 5 5 N 0.25 0%"), std::string::npos) << fromXls;
  EXPECT_NE(fromXlsx.find("1 5 5 N 0.25 0%"), std::string::npos) << fromXlsx;

  // The compound file carries its property sets with the time of the save.
  EXPECT_NE(fromXls.find("\x05"
                         "DocumentSummaryInformation"),
            std::string::npos)
      << fromXls;
  EXPECT_NE(fromXls.find("\x05"
                         "SummaryInformation"),
            std::string::npos)
      << fromXls;
  EXPECT_NE(fromXls.find("CREATED 2024-01-01 12:00:00"), std::string::npos) << fromXls;
  EXPECT_NE(fromXls.find("SAVED 2024-01-01 12:00:00"), std::string::npos) << fromXls;
}

// A number format whose text is empty (a cell's and a differential format's) keeps its formatCode
// attribute, empty, in the package copy: without it openpyxl refuses the whole file.
TEST_F(XlsFileCrossCheck, AnEmptyNumberFormatTextKeepsItsAttributeInThePackageCopy) {
  using namespace xlsxtest;
  const std::string styles =
      kDecl + R"(<styleSheet xmlns=")" + kMain + R"(">)" +
      R"(<numFmts count="1"><numFmt numFmtId="164" formatCode=""/></numFmts>)"
      R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
      R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
      R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
      R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
      R"(</cellStyleXfs><cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0")"
      R"( xfId="0"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0")"
      R"( applyNumberFormat="1"/></cellXfs><cellStyles count="1"><cellStyle name="Normal")"
      R"( xfId="0" builtinId="0"/></cellStyles><dxfs count="1"><dxf>)"
      R"(<numFmt numFmtId="165" formatCode=""/></dxf></dxfs></styleSheet>)";
  const std::vector<uint8_t> package = Package(
      R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("styles"), "styles.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1" s="1"><v>5</v></c></row></sheetData>)")},
       {"styles.xml", styles}});
  TXlsFile file;
  file_streams::Open(file, package);
  const fs::path xlsx = folder_ / "empty-format.xlsx";
  file.Save(rtl::FromPath(xlsx));
  const std::string written =
      package_parts::PartText(file_streams::ReadFile(xlsx), u"xl/styles.xml");
  EXPECT_NE(written.find(R"(<numFmt numFmtId="164" formatCode="" />)"), std::string::npos)
      << written;
  EXPECT_NE(written.find(R"(<numFmt numFmtId="165" formatCode="" />)"), std::string::npos)
      << written;
  const std::string xlsxReader = testing_paths::PythonWith("openpyxl");
  if (xlsxReader.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EXPECT_EQ(CellLines(Read(xlsxReader, xlsx, "xlsx"), true), "1 1 1 N 5.0 \n");
}

// A workbook read from XLSX and from BIFF5 (neither had a compound file of its own) is saved into
// the later template's container, which xlrd and olefile read like any other.
TEST_F(XlsFileCrossCheck, WorkbooksWithoutACompoundFileSaveAsXls) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string xlsReader = testing_paths::PythonWith("xlrd, olefile");
  if (xlsReader.empty()) GTEST_SKIP() << "python3-xlrd or python3-olefile is not installed";
  const fs::path corpus = testing_paths::CorpusDir() / "workbooks";
  // The Russian BIFF5 file's sheets carry a COUNTRY other than the default one of the globals.
  for (const char* name : {"sheetjs__text_and_numbers.xlsx", "sheetjs__biff5_merge_cells.xls",
                           "sheetjs__biff4_CRLFX5_4.XLS", "sheetjs__biff5_numfmt_1_russian.xls"}) {
    SCOPED_TRACE(name);
    TXlsFile file;
    file.Open(rtl::FromPath(corpus / name));
    const fs::path saved = folder_ / (std::string(name) + ".saved.xls");
    file.Save(rtl::FromPath(saved), TFileFormats::Xls);
    const std::string report = Read(xlsReader, saved, "xls");
    EXPECT_NE(report.find("STREAMS"), std::string::npos) << report;
    EXPECT_FALSE(CellLines(report, false).empty()) << report;
  }
}

// A workbook written by python3-xlwt (the old XLS engine of pandas) puts sheet-level protection
// among the workbook's records; it opens, and its XLS and XLSX copies hold the cells xlrd reads
// from the original.
TEST_F(XlsFileCrossCheck, WorkbookWrittenByXlwtOpensAndSavesWithItsCells) {
  const std::string writer = testing_paths::PythonWith("xlwt");
  const std::string xlsReader = testing_paths::PythonWith("xlrd, olefile");
  const std::string xlsxReader = testing_paths::PythonWith("openpyxl");
  if (writer.empty() || xlsReader.empty() || xlsxReader.empty())
    GTEST_SKIP() << "python3-xlwt, python3-xlrd, python3-olefile or python3-openpyxl is not "
                    "installed";
  const fs::path original = folder_ / "xlwt.xls";
  testing_paths::RunPython(writer, R"PY(
import sys, datetime, xlwt
book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('Statement')
date = xlwt.easyxf(num_format_str='YYYY-MM-DD')
money = xlwt.easyxf(num_format_str='#,##0.00')
for c, title in enumerate(['Date', 'Payee', 'Amount']):
    sheet.write(0, c, title)
sheet.write(1, 0, datetime.date(2024, 1, 15), date)
sheet.write(1, 1, u'Café & Co')
sheet.write(1, 2, -12.5, money)
sheet.write(2, 0, datetime.date(2024, 1, 16), date)
sheet.write(2, 1, 'Salary')
sheet.write(2, 2, 2000, money)
sheet.write(3, 2, xlwt.Formula('C2+C3'))
sheet.protect = True
book.add_sheet('Notes').write(0, 0, True)
book.save(sys.argv[1])
)PY",
                           {original.string()});

  TXlsFile file;
  file.Open(rtl::FromPath(original));
  EXPECT_EQ(file.GetCellValue(2, 2).ToSimpleString(), u"Caf\u00e9 & Co");
  const std::string read = CellLines(Read(xlsReader, original, "xls"), false);
  ASSERT_NE(read.find("1 3 3 N 2000.0"), std::string::npos) << read;
  // The XLS copy keeps the formula's result as xlwt stored it; openpyxl gives its text.
  auto withFormula = [&](const std::string& line) {
    std::string lines = read;
    const size_t at = lines.find("1 4 3 ");
    if (at == std::string::npos) return std::string("(no formula cell)\n") + read;
    return lines.replace(at, lines.find('\n', at) - at, line);
  };

  const fs::path xls = folder_ / "copy.xls";
  const fs::path xlsx = folder_ / "copy.xlsx";
  file.Save(rtl::FromPath(xls));
  file.Save(rtl::FromPath(xlsx));
  EXPECT_EQ(CellLines(Read(xlsReader, xls, "xls"), false), read);
  EXPECT_EQ(CellLines(Read(xlsxReader, xlsx, "xlsx"), false), withFormula("1 4 3 F =C2+C3"));
}

// The BIFF4 file's built-in Database name has no formula: its XLSX copy keeps it, local to its
// sheet and empty, and openpyxl opens the copy with its cells.
TEST_F(XlsFileCrossCheck, TheEmptyDatabaseNameOfABiff4FileStaysInAReadableXlsxCopy) {
  QUORVEX_REQUIRE_CORPUS();
  TXlsFile file;
  file.Open(
      rtl::FromPath(testing_paths::CorpusDir() / "workbooks" / "sheetjs__biff4_CRLFX5_4.XLS"));
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xlsx);
  const std::string workbook = package_parts::PartText(saved.Bytes(), u"xl/workbook.xml");
  EXPECT_NE(workbook.find(R"(<definedName name="_xlnm.Database" localSheetId="0" />)"),
            std::string::npos)
      << workbook;
  const std::string xlsxReader = testing_paths::PythonWith("openpyxl");
  if (xlsxReader.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
  const fs::path xlsx = folder_ / "biff4.xlsx";
  rtl::WriteFileAtomically(xlsx, saved.Bytes());
  EXPECT_FALSE(CellLines(Read(xlsxReader, xlsx, "xlsx"), false).empty());
}

// The built-in styles of a workbook's globals as an XLS reader finds them: the built-in id of
// every STYLEEXT that marks one, sorted, and the names xlrd gives the styles.
constexpr const char* kBuiltInStylesScript = R"PY(
import struct, sys, olefile, xlrd
path = sys.argv[1]
data = olefile.OleFileIO(path).openstream('Workbook').read()
ids, at = [], 0
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    if rid == 0x0892 and len(body) >= 15 and body[12] & 1:
        ids.append(body[14])
    if rid == 0x000A:
        break
    at += 4 + size
book = xlrd.open_workbook(path, formatting_info=True)
print('STYLEEXT ' + ' '.join(str(i) for i in sorted(ids)))
print('XLRD |' + '|'.join(sorted(book.style_name_map)) + '|')
)PY";

// A writer working in another language names built-in styles in its language, each followed by a
// STYLEEXT that says which built-in style it is: an XLS copy keeps every one, and so does a copy
// of the copy.
TEST_F(XlsFileCrossCheck, LocalisedBuiltInStylesKeepTheirIdentityInXlsCopies) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string reader = testing_paths::PythonWith("xlrd, olefile");
  if (reader.empty()) GTEST_SKIP() << "python3-xlrd or olefile is not installed";
  const fs::path original =
      testing_paths::CorpusDir() / "statement-workbooks" / "deg__cn_citic_credit.xls";
  const auto builtInIds = [&](const fs::path& path) {
    const std::string report =
        testing_paths::RunPython(reader, kBuiltInStylesScript, {path.string()});
    return report.substr(0, report.find('\n'));
  };
  const std::string expected = builtInIds(original);
  // Normal, then the 41 styles above id 9 the file names in Chinese.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), ' '), 42) << expected;
  fs::path from = original;
  for (const char* name : {"copy.xls", "copy2.xls"}) {
    SCOPED_TRACE(name);
    TXlsFile file;
    file.Open(rtl::FromPath(from));
    const fs::path copy = folder_ / name;
    file.Save(rtl::FromPath(copy));
    EXPECT_EQ(builtInIds(copy), expected);
    const std::string report =
        testing_paths::RunPython(reader, kBuiltInStylesScript, {copy.string()});
    EXPECT_NE(report.find("|Note|"), std::string::npos) << report;
    EXPECT_NE(report.find("|60% - Accent6|"), std::string::npos) << report;
    from = copy;
  }
}

}  // namespace

// A what-if table's results are calculated on save and stored as the cells' cached values, which
// our reader and the independent ones read back from XLS and XLSX alike.
TEST_F(XlsFileCrossCheck, WhatIfTableResultsAreSavedAsTheCellsValues) {
  TXlsFile file;
  file.NewFile(1);
  // A loan of 1000 at the rate in B1 over the years in B2; the table varies the rate (down A5:A6)
  // and the years (along B4:C4) of the formula in A4.
  file.SetCellValue(1, 2, 0.05);
  file.SetCellValue(2, 2, 1.0);
  file.SetCellFromString(4, 1, u"=1000*(1+B1)^B2");
  file.SetCellValue(4, 2, 1.0);
  file.SetCellValue(4, 3, 2.0);
  file.SetCellValue(5, 1, 0.1);
  file.SetCellValue(6, 1, 0.2);
  file.SetCellValue(5, 2,
                    TCellValue(TFormula::Create(u"{=TABLE(B2,B1)}", TSingleFormulaValue::Empty(),
                                                TFormulaSpan::Create(2, 2, true))));
  struct TCase {
    int32_t Row, Col;
    double Expected;
  };
  const TCase cases[] = {{5, 2, 1100}, {5, 3, 1210}, {6, 2, 1200}, {6, 3, 1440}, {4, 1, 1050}};

  std::string lines;
  for (const TCase& c : cases)
    lines += std::to_string(c.Row) + " " + std::to_string(c.Col) + " " +
             std::to_string(static_cast<int>(c.Expected)) + "\n";
  std::string missing;
  for (const char* kind : {"xls", "xlsx"}) {
    SCOPED_TRACE(kind);
    const fs::path path = folder_ / (std::string("table.") + kind);
    file.Save(rtl::FromPath(path));
    TXlsFile again;
    again.Open(rtl::FromPath(path));
    for (const TCase& c : cases) {
      const TCellValue value = again.GetCellValue(c.Row, c.Col);
      ASSERT_TRUE(value.IsFormula()) << "row " << c.Row << " col " << c.Col;
      EXPECT_NEAR(value.FormulaResult.AsNumber(), c.Expected, 1e-9)
          << "row " << c.Row << " col " << c.Col;
    }
    const bool xls = std::string(kind) == "xls";
    const std::string python = testing_paths::PythonWith(xls ? "xlrd" : "openpyxl");
    if (python.empty()) {
      missing += xls ? " python3-xlrd" : " python3-openpyxl";
      continue;
    }
    const std::string report = testing_paths::RunPython(python, R"PY(
import sys
path, kind = sys.argv[1], sys.argv[2]
cells = [(5, 2), (5, 3), (6, 2), (6, 3), (4, 1)]
if kind == 'xls':
    import xlrd
    s = xlrd.open_workbook(path).sheet_by_index(0)
    values = [s.cell_value(r - 1, c - 1) for r, c in cells]
else:
    import openpyxl
    s = openpyxl.load_workbook(path, data_only=True).worksheets[0]
    values = [s.cell(r, c).value for r, c in cells]
for (r, c), v in zip(cells, values):
    print(r, c, round(v))
)PY",
                                                        {path.string(), kind});
    EXPECT_EQ(report, lines);
  }
  if (!missing.empty())
    GTEST_SKIP() << "not installed:" << missing << "; the independent readers' check is skipped";
}
