// The formulas of conditional formats and validations are read for every cell of their ranges,
// counting relative references from the first cell. Structural edits arrange them as a cell
// formula standing in that cell would be, and read them again from the first cell the edit leaves:
// offsets from the reading cell (XLS records), references relative to the first cell, array
// constants, with the first cell deleted, moved, or copies landing before it. Each case is saved
// and read back by us (XLS and package saves); openpyxl reads the package saves.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "rtl/Encoding.h"
#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/CellAddress.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsCondFormat.h"

namespace rule_formulas_follow_test {

namespace fs = std::filesystem;
using namespace range_list_records;

TXlsCellRange WholeRows(int first, int last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}
TXlsCellRange WholeCols(int first, int last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

std::string Utf8(const UString& s) { return rtl::ToUtf8(s); }

std::string RangesText(const std::vector<TXlsCellRange>& ranges) {
  std::string out;
  for (const TXlsCellRange& r : ranges) {
    if (!out.empty()) out += ' ';
    out += Utf8(TCellAddress::Create(r.Top + 1, r.Left + 1).Get_CellRef());
    if (r.Bottom != r.Top || r.Right != r.Left)
      out += ":" + Utf8(TCellAddress::Create(r.Bottom + 1, r.Right + 1).Get_CellRef());
  }
  return out;
}

std::pair<int32_t, int32_t> TopLeft(const std::vector<TXlsCellRange>& ranges) {
  int32_t row = ranges.front().Top, col = ranges.front().Left;
  for (const TXlsCellRange& r : ranges) row = std::min(row, r.Top), col = std::min(col, r.Left);
  return {row, col};
}

// What openpyxl reads of the rules of a package: each format's range and first formula, each
// validation's range and first formula (not the extension list's).
constexpr const char* kOpenpyxlRules = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).active
for cf in ws.conditional_formatting:
    for r in cf.rules:
        print(cf.sqref, r.formula[0])
for dv in ws.data_validations.dataValidation:
    print(dv.sqref, dv.formula1)
)PY";

struct TEdit {
  const char* What;
  std::function<void(TWorkbook&)> Run;
  // What the rules read afterwards, in order: "ranges formula" with the formula as text written
  // for the first cell.
  std::vector<std::string> Xls;
  std::vector<std::string> Package;
};

// ---- records of an XLS sheet

// A format over B3:B6 of the cell to the left of each (an offset from the reading cell), a
// validation over C3:C6 against the cell one row up and two columns left (a reference relative to
// the first cell), and one over D3:D6 comparing the cell three columns left with an array.
TBytes LeftOffset() { return Concat({TBytes{0x4C}, Words({0, 0xC000 | 0xFF})}); }
TBytes WithArray() {
  // A3 = {1,2}: the reference, the array token (7 bytes kept), equal; then the array's values.
  TBytes tokens = Concat({RefFormula(2, 0), TBytes{0x60, 0, 0, 0, 0, 0, 0, 0}, TBytes{0x0B}});
  TBytes values{1, 0, 0};  // two columns, one row
  for (double v : {1.0, 2.0}) {
    values.push_back(1);
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int k = 0; k < 8; ++k) values.push_back(static_cast<uint8_t>(bits >> (8 * k)));
  }
  return Concat({tokens, values});
}

void AddArrayValidation(TSheet& sheet, const std::vector<std::vector<int>>& ranges) {
  const TBytes formula = WithArray();
  TxBaseRecord& dval = *sheet.DataValidations.Get_Item(0);
  dval.SetWord(14, dval.GetWord(14) + 1);
  const TBytes text{1, 0, 0, 0};
  // The length word counts the tokens only (14 bytes); the array's values follow them.
  sheet.DataValidations.Add(
      Rec(BiffId::kDv, Concat({Words({7, 0}), text, text, text, text, Words({14, 0}), formula,
                               Words({0, 0}), RangeList(ranges)})));
}

void BuildRecords(TXlsFile& file) {
  file.NewFile(1);
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  AddCondFormat(sheet, LeftOffset(), {{2, 5, 1, 1}});
  AddValidation(sheet, RefFormula(1, 0), {{2, 5, 2, 2}});
  AddArrayValidation(sheet, {{2, 5, 3, 3}});
}

// The rules of the sheet as XLS records hold them, each formula written for its first cell.
std::vector<std::string> RecordRules(TXlsFile& file) {
  TWorkbook& book = file.Get_Workbook();
  TWorkbookGlobals& globals = book.Get_Globals();
  const TFormulaContext context{&globals.Names, &globals.References};
  const TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  std::vector<std::string> out;
  auto text = [&](const TParsedTokenList& tokens, const std::vector<TXlsCellRange>& ranges) {
    const auto [row, col] = TopLeft(ranges);
    return RangesText(ranges) + " " +
           Utf8(TFormulaConvertInternalToText::AsXlsxString(tokens, context, row, col));
  };
  for (const TCondFormatInfo& format : TCondFormatReader::ReadAll(sheet.CondFormats))
    out.push_back(text(
        TFormulaConvertBiff8ToInternal::ParseRPN(
            format.Rules[0].Formula1, 0, static_cast<int32_t>(format.Rules[0].Formula1.size())),
        format.Ranges));
  // The first formula of each DV, read as the list reads it (array constants too).
  for (int32_t i = 0; i < sheet.DataValidations.Get_Count(); ++i) {
    const TxBaseRecord* r = sheet.DataValidations.Get_Item(i);
    if (r->Id != BiffId::kDv) continue;
    TDataValidationList one;
    one.Add(TRecordPtr<TxBaseRecord>(
        static_cast<TxBaseRecord*>(TBaseRecord::Clone(const_cast<TxBaseRecord*>(r), nullptr))));
    std::vector<TParsedTokenList> formulas;
    one.ForEachFormula([&](const TParsedTokenList& tokens) { formulas.push_back(tokens); });
    if (!formulas.empty())
      out.push_back(text(formulas.front(), sheet.DataValidations.RecordRanges(i)));
  }
  return out;
}

std::vector<TEdit> RecordEdits() {
  return {
      {"two rows inserted above",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, WholeRows(0, 0), 0, 0, 2, 0, 2, 2); },
       {"B5:B8 A5", "C5:C8 A4", "D5:D8 A5={1,2}"},
       {}},
      {"a column inserted to the left",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, WholeCols(0, 0), 0, 0, 0, 1, 2, 3); },
       {"C3:C6 B3", "D3:D6 B2", "E3:E6 B3={1,2}"},
       {}},
      {"a row inserted inside",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, WholeRows(3, 3), 3, 0, 1, 0, 2, 2); },
       {"B3:B7 A3", "C3:C7 A2", "D3:D7 A3={1,2}"},
       {}},
      // The first cells go: the next ones read on; the validation's second cell read the row
      // deleted.
      {"the first cells' row deleted",
       [](TWorkbook& b) { b.DeleteRange(0, WholeRows(2, 2), 2, true); },
       {"B3:B5 A3", "C3:C5 #REF!", "D3:D5 A3={1,2}"},
       {}},
      // The moved cells keep reading what they read, where it stays.
      {"the ranges moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(2, 1, 5, 3), 9, 5); },
       {"F10:F13 A3", "G10:G13 A2", "H10:H13 A3={1,2}"},
       {}},
      // Their first row alone moved away: the second becomes the first.
      {"the first row moved below",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(2, 1, 2, 3), 19, 1); },
       {"B20 B4:B6 A4", "C20 C4:C6 A3", "D20 D4:D6 A4={1,2}"},
       {}},
      // A copy before them reads, relative to where it lands, what its source read.
      {"the first row copied above",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, TXlsCellRange::Create(2, 1, 2, 3), 1, 1, 1, 0, 0, 0);
       },
       {"B3:B6 B2 A2", "C3:C6 C2 A1", "D3:D6 D2 A2={1,2}"},
       {}},
  };
}

TEST(RuleFormulasFollow, RecordsOfAnXlsSheetFollowEditsOfTheirFirstCell) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) std::cout << "openpyxl is absent: package saves read back by us only\n";
  for (const TEdit& edit : RecordEdits()) {
    SCOPED_TRACE(edit.What);
    TXlsFile file;
    BuildRecords(file);
    edit.Run(file.Get_Workbook());
    EXPECT_EQ(RecordRules(file), edit.Xls);

    rtl::TMemoryStream saved;
    file.Save(saved, TFileFormats::Xls);
    saved.Seek(0);
    TXlsFile reread;
    reread.Open(saved);
    EXPECT_EQ(RecordRules(reread), edit.Xls) << "saved as XLS and read back";

    if (python.empty()) continue;
    const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_rulefollow", ".xlsx");
    file.Save(rtl::FromPath(xlsx));
    // openpyxl: the format's range and formula, each validation's range and first formula.
    const std::string seen = testing_paths::RunPython(python, kOpenpyxlRules, {xlsx.string()});
    fs::remove(xlsx);
    std::string expected;
    for (const std::string& rule : edit.Xls) {
      // Package saves leave out a validation whose formula holds an array constant.
      if (rule.find('{') == std::string::npos) expected += rule + "\n";
    }
    EXPECT_EQ(seen, expected) << "saved as a package, read by openpyxl";
  }
}

// ---- records continued past one record

// Every other cell of column `col` from row `first`: 1,100 ranges, 8,800 bytes of range list,
// which a record holds only with a continuation.
std::vector<std::vector<int>> EveryOtherCell(int first, int col) {
  std::vector<std::vector<int>> ranges;
  for (int i = 0; i < 1100; ++i) ranges.push_back({first + 2 * i, first + 2 * i, col, col});
  return ranges;
}

// A format over every other cell of column B from B1, of the cell left of each, and a validation
// over every other cell of column C from C2 against the cell left of the first; both range lists
// run on into a CONTINUE record, as long records are written.
void BuildContinuedRecords(TXlsFile& file) {
  file.NewFile(1);
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  AddCondFormat(sheet, LeftOffset(), EveryOtherCell(0, 1));
  AddValidation(sheet, RefFormula(1, 1), EveryOtherCell(1, 2));
  for (TxBaseRecord* r : {sheet.CondFormats.Get_Item(0), sheet.DataValidations.Get_Item(1)}) {
    r->Continue = std::make_unique<TContinueRecord>(BiffId::kContinue,
                                                    TBytes(r->Data.begin() + 8224, r->Data.end()));
    r->Data.resize(8224);
  }
}

// A long format and a long validation read with continuations follow an edit; saved as XLS they
// read back whole, for us and for LibreOffice; saved as a package, openpyxl reads them.
TEST(RuleFormulasFollow, RecordsContinuedPastOneRecordFollowEdits) {
  const auto text = [](const std::vector<std::vector<int>>& ranges, const char* formula) {
    std::vector<TXlsCellRange> cells;
    for (const auto& r : ranges) cells.push_back(TXlsCellRange::Create(r[0], r[2], r[1], r[3]));
    return RangesText(cells) + " " + formula;
  };
  TXlsFile file;
  BuildContinuedRecords(file);
  ASSERT_EQ(RecordRules(file), (std::vector<std::string>{text(EveryOtherCell(0, 1), "A1"),
                                                         text(EveryOtherCell(1, 2), "B2")}));
  file.Get_Workbook().InsertAndCopyRange(0, WholeRows(0, 0), 0, 0, 2, 0, 2, 2);
  const std::vector<std::string> expected = {text(EveryOtherCell(2, 1), "A3"),
                                             text(EveryOtherCell(3, 2), "B4")};
  EXPECT_EQ(RecordRules(file), expected);
  // Still cut into records a file holds.
  const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  for (const TxBaseRecord* r : {sheet.CondFormats.Get_Item(0), sheet.DataValidations.Get_Item(1)}) {
    ASSERT_NE(r->Continue, nullptr);
    EXPECT_EQ(r->Data.size(), 8224u);
  }

  const fs::path xls = testing_paths::UniqueTempPath("quorvex_rulecontinued", ".xls");
  file.Save(rtl::FromPath(xls));
  {
    TXlsFile reread;
    reread.Open(rtl::FromPath(xls));
    EXPECT_EQ(RecordRules(reread), expected) << "saved as XLS and read back";
  }
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (!python.empty()) {
    const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_rulecontinued", ".xlsx");
    file.Save(rtl::FromPath(xlsx));
    const std::string seen = testing_paths::RunPython(python, kOpenpyxlRules, {xlsx.string()});
    fs::remove(xlsx);
    EXPECT_EQ(seen, expected[0] + "\n" + expected[1] + "\n")
        << "saved as a package, read by openpyxl";
  }
  // LibreOffice reads the XLS file: how many cells the format covers, and the first cell of each.
  if (const std::string zipPython = testing_paths::PythonWith("zipfile"); !zipPython.empty()) {
    const std::vector<std::string> seen = testing_paths::RunLibreOfficeEach(zipPython, "xlsx", R"PY(
import re
if not os.path.exists(converted):
    print('NOT-CONVERTED')
else:
    xml = zipfile.ZipFile(converted).read('xl/worksheets/sheet1.xml').decode()
    def cells(sqref):
        count = 0
        for part in sqref.split():
            a, _, b = part.partition(':')
            ra, rb = int(re.sub('[A-Z]', '', a)), int(re.sub('[A-Z]', '', b or a))
            count += rb - ra + 1
        return count
    for tag in ('conditionalFormatting', 'dataValidation'):
        for sqref in re.findall('<' + tag + r'\b[^>]*sqref="([^"]*)"', xml):
            first = min(sqref.split(), key=lambda p: int(re.match(r'[A-Z]+(\d+)', p).group(1)))
            # LibreOffice's package export lists part of a validation's many ranges only.
            print(tag, cells(sqref) if tag == 'conditionalFormatting' else '', first.split(':')[0])
)PY",
                                                                            {{xls.string()}});
    if (!seen.empty() && seen.front() != "NO-SOFFICE\n")
      EXPECT_EQ(seen.front(), "conditionalFormatting 1100 B3\ndataValidation  C4\n")
          << "read by LibreOffice";
  }
  fs::remove(xls);
}

// Every other row from row `first` (`count` of them), each across columns `left` to `left`+1.
std::vector<std::vector<int>> EveryOtherPair(int first, int count, int left) {
  std::vector<std::vector<int>> ranges;
  for (int i = 0; i < count; ++i) ranges.push_back({first + 2 * i, first + 2 * i, left, left + 1});
  return ranges;
}

// `ranges` (as RangeList takes them) as RangesOf gives them: (top, left, bottom, right), sorted.
std::vector<std::vector<int>> SortedRanges(std::vector<std::vector<int>> ranges) {
  for (auto& r : ranges) r = {r[0], r[2], r[1], r[3]};
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// A format over B:C and a validation over C:D of every other row, 1,000 ranges each, both in one
// record. Column C moved away splits every range in two: 2,000 ranges, 16,000 bytes of list,
// which go on in CONTINUE records of at most 8,224 bytes. Saved as XLS they read back whole for
// us and for LibreOffice; saved as a package, openpyxl reads every cell.
TEST(RuleFormulasFollow, RangeListsGrowingPastOneRecordGoOnInContinuations) {
  constexpr int kPairs = 1000;
  TXlsFile file;
  file.NewFile(1);
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  AddCondFormat(sheet, IntFormula(5), EveryOtherPair(0, kPairs, 1));
  AddValidation(sheet, IntFormula(1), EveryOtherPair(1, kPairs, 2));
  ASSERT_EQ(sheet.CondFormats.Get_Item(0)->Continue, nullptr);
  ASSERT_EQ(sheet.DataValidations.Get_Item(1)->Continue, nullptr);

  // Column C (all the rows the ranges take) to column H.
  file.Get_Workbook().MoveRange(0, TXlsCellRange::Create(0, 2, 2 * kPairs, 2), 0, 7);
  std::vector<std::vector<int>> format, validation;
  for (int i = 0; i < kPairs; ++i) {
    format.insert(format.end(), {{2 * i, 2 * i, 1, 1}, {2 * i, 2 * i, 7, 7}});
    validation.insert(validation.end(),
                      {{2 * i + 1, 2 * i + 1, 3, 3}, {2 * i + 1, 2 * i + 1, 7, 7}});
  }
  const auto expectRanges = [&](const TXlsFile& f, const char* what) {
    const TSheet& s = *f.Get_Workbook().Get_Sheets().Get_Item(0);
    EXPECT_EQ(RangesOf(s.CondFormats, 0), SortedRanges(format)) << what;
    EXPECT_EQ(RangesOf(s.DataValidations, 1), SortedRanges(validation)) << what;
  };
  expectRanges(file, "after the move");
  for (const TxBaseRecord* r : {sheet.CondFormats.Get_Item(0), sheet.DataValidations.Get_Item(1)}) {
    ASSERT_NE(r->Continue, nullptr);
    for (const TxBaseRecord* piece = r; piece; piece = piece->Continue.get()) {
      EXPECT_LE(piece->Data.size(), 8224u);
      if (piece != r) EXPECT_EQ(piece->Id, BiffId::kContinue);
    }
  }

  const fs::path xls = testing_paths::UniqueTempPath("quorvex_rulegrown", ".xls");
  file.Save(rtl::FromPath(xls));
  {
    TXlsFile reread;
    reread.Open(rtl::FromPath(xls));
    expectRanges(reread, "saved as XLS and read back");
  }
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (!python.empty()) {
    const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_rulegrown", ".xlsx");
    file.Save(rtl::FromPath(xlsx));
    const std::string seen = testing_paths::RunPython(python, R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).active
for cf in ws.conditional_formatting:
    print('format', len(list(cf.sqref.ranges)), sum(r.size['rows'] * r.size['columns'] for r in cf.sqref.ranges))
for dv in ws.data_validations.dataValidation:
    print('validation', len(list(dv.sqref.ranges)), sum(r.size['rows'] * r.size['columns'] for r in dv.sqref.ranges))
)PY",
                                                      {xlsx.string()});
    fs::remove(xlsx);
    EXPECT_EQ(seen, "format 2000 2000\nvalidation 2000 2000\n")
        << "saved as a package, read by openpyxl";
  }
  // LibreOffice reads the XLS file: the cells the format covers, and its first and last range.
  if (const std::string zipPython = testing_paths::PythonWith("zipfile"); !zipPython.empty()) {
    const std::vector<std::string> seen = testing_paths::RunLibreOfficeEach(zipPython, "xlsx", R"PY(
import re
if not os.path.exists(converted):
    print('NOT-CONVERTED')
else:
    xml = zipfile.ZipFile(converted).read('xl/worksheets/sheet1.xml').decode()
    for sqref in re.findall(r'<conditionalFormatting\b[^>]*sqref="([^"]*)"', xml):
        parts = sqref.split()
        print(len(parts), 'B1' in parts, 'H1999' in parts)
)PY",
                                                                            {{xls.string()}});
    if (!seen.empty() && seen.front() != "NO-SOFFICE\n")
      EXPECT_EQ(seen.front(), "2000 True True\n") << "read by LibreOffice";
  }
  fs::remove(xls);
}

// ---- rules a package sheet keeps

const std::string kX14Ns = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kXmNs = "http://schemas.microsoft.com/office/excel/2006/main";

// The same rules as the records above, and in the extension list a format over E3:E6 of the cell
// to the left of each.
std::vector<uint8_t> RulesPackage() {
  using namespace xlsxtest;
  const std::string rules =
      R"(<conditionalFormatting sqref="B3:B6"><cfRule type="expression" dxfId="0" priority="1">)"
      R"(<formula>A3&gt;0</formula></cfRule></conditionalFormatting>)"
      R"(<dataValidations count="2"><dataValidation type="custom" allowBlank="1" sqref="C3:C6">)"
      R"(<formula1>A2&gt;0</formula1></dataValidation><dataValidation type="custom")"
      R"( allowBlank="1" sqref="D3:D6"><formula1>OR(A3={1,2})</formula1></dataValidation>)"
      R"(</dataValidations>)"
      R"(<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14=")" +
      kX14Ns + R"("><x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=")" + kXmNs +
      R"("><x14:cfRule type="expression" priority="2" id="{6A0E1F39-0000-4000-8000-00000000000A}">)"
      R"(<xm:f>D3&lt;5</xm:f><x14:dxf><font><b/></font></x14:dxf></x14:cfRule>)"
      R"(<xm:sqref>E3:E6</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings>)"
      R"(</ext></extLst>)";
  return Package(R"(<sheets><sheet name="Rules" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("styles"), "styles.xml"),
                 {{"worksheets/sheet1.xml", Worksheet("<sheetData/>" + rules)},
                  {"styles.xml", StylesPart(R"(<dxfs count="1"><dxf><font><b/></font></dxf>)"
                                            R"(</dxfs>)")}});
}

// The rules the sheet keeps, each with its first formula as the XML holds it.
std::vector<std::string> KeptRules(TXlsFile& file) {
  std::vector<std::string> out;
  for (const TKeptRule& rule : file.Get_Workbook().Get_Sheets().Get_Item(0)->KeptAnchors.Rules)
    out.push_back(RangesText(rule.Cells) + " " + Utf8(rule.Formulas.front().Text));
  return out;
}

std::vector<TEdit> PackageEdits() {
  std::vector<TEdit> edits = RecordEdits();
  const std::vector<std::vector<std::string>> kept = {
      {"B5:B8 A5>0", "C5:C8 A4>0", "D5:D8 OR(A5={1,2})", "E5:E8 D5<5"},
      {"C3:C6 B3>0", "D3:D6 B2>0", "E3:E6 OR(B3={1,2})", "F3:F6 E3<5"},
      {"B3:B7 A3>0", "C3:C7 A2>0", "D3:D7 OR(A3={1,2})", "E3:E7 D3<5"},
      {"B3:B5 A3>0", "C3:C5 #REF!>0", "D3:D5 OR(A3={1,2})", "E3:E5 D3<5"},
      // The format of E reads D, which moved along with it.
      {"F10:F13 A3>0", "G10:G13 A2>0", "H10:H13 OR(A3={1,2})", "I10:I13 H10<5"},
      {"B20 B4:B6 A4>0", "C20 C4:C6 A3>0", "D20 D4:D6 OR(A4={1,2})", "E20 E4:E6 D4<5"},
      {"B3:B6 B2 A2>0", "C3:C6 C2 A1>0", "D3:D6 D2 OR(A2={1,2})", "E3:E6 E2 D2<5"},
  };
  // The edits of the records reach column D; those of the package one column further.
  edits[4].Run = [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(2, 1, 5, 4), 9, 5); };
  edits[5].Run = [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(2, 1, 2, 4), 19, 1); };
  edits[6].Run = [](TWorkbook& b) {
    b.InsertAndCopyRange(0, TXlsCellRange::Create(2, 1, 2, 4), 1, 1, 1, 0, 0, 0);
  };
  for (size_t i = 0; i < edits.size(); ++i) edits[i].Package = kept[i];
  return edits;
}

TEST(RuleFormulasFollow, RulesAPackageSheetKeepsFollowEditsOfTheirFirstCell) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) std::cout << "openpyxl is absent: package saves read back by us only\n";
  const std::vector<uint8_t> package = RulesPackage();
  for (const TEdit& edit : PackageEdits()) {
    SCOPED_TRACE(edit.What);
    TXlsFile file;
    rtl::TMemoryStream in(package);
    file.Open(in);
    edit.Run(file.Get_Workbook());

    const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_rulefollow", ".xlsx");
    file.Save(rtl::FromPath(xlsx));
    TXlsFile reread;
    reread.Open(rtl::FromPath(xlsx));
    std::vector<std::string> kept = KeptRules(reread);
    for (std::string& k : kept) {
      for (size_t at = k.find("&gt;"); at != std::string::npos; at = k.find("&gt;"))
        k.replace(at, 4, ">");
      for (size_t at = k.find("&lt;"); at != std::string::npos; at = k.find("&lt;"))
        k.replace(at, 4, "<");
    }
    EXPECT_EQ(kept, edit.Package) << "saved as a package and read back";

    if (!python.empty()) {
      // openpyxl reads the sheet's own elements, not the extension list.
      const std::string seen = testing_paths::RunPython(python, kOpenpyxlRules, {xlsx.string()});
      std::string expected;
      for (size_t i = 0; i + 1 < edit.Package.size(); ++i) expected += edit.Package[i] + "\n";
      EXPECT_EQ(seen, expected) << "read by openpyxl";
    }
    fs::remove(xlsx);

    // An XLS save holds them as records: all but the validation with an array constant, which
    // records of this program's XLS saves do not hold yet.
    rtl::TMemoryStream saved;
    file.Save(saved, TFileFormats::Xls);
    saved.Seek(0);
    TXlsFile asXls;
    asXls.Open(saved);
    std::vector<std::string> records = RecordRules(asXls);
    std::vector<std::string> expected{edit.Package[0], edit.Package[3], edit.Package[1]};
    EXPECT_EQ(records, expected) << "saved as XLS and read back";
  }
}

}  // namespace rule_formulas_follow_test
