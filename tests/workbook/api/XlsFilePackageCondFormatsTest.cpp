// Conditional formats of a package sheet (kept as its XML) carried into an XLS save as CONDFMT/CF
// and CONDFMT12/CF12 records, read back by us into a package again; python3-openpyxl reads the
// rules of that package, xlrd opens the XLS file and LibreOffice shows the rules it reads there.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "rtl/Encoding.h"
#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsCondFormat.h"

namespace package_cond_formats_test {

namespace fs = std::filesystem;
using namespace xlsxtest;

const std::string kStyles =
    StylesPart(R"(<dxfs count="1"><dxf><font><b/><color rgb="FFFF0000"/></font>)"
               R"(<fill><patternFill><bgColor rgb="FFFFFF00"/></patternFill></fill></dxf></dxfs>)");

/// One rule of every kind, each over its own column of ten numbers.
std::string Rules() {
  return R"(<conditionalFormatting sqref="A1:A10"><cfRule type="cellIs" dxfId="0" priority="1")"
         R"( operator="between"><formula>2</formula><formula>$J$1</formula></cfRule>)"
         R"(<cfRule type="expression" dxfId="0" priority="2" stopIfTrue="1">)"
         R"(<formula>MOD(A1,2)=0</formula></cfRule></conditionalFormatting>)"
         R"(<conditionalFormatting sqref="B1:B10"><cfRule type="colorScale" priority="3">)"
         R"(<colorScale><cfvo type="min"/><cfvo type="percentile" val="50"/><cfvo type="max"/>)"
         R"(<color rgb="FFF8696B"/><color rgb="FFFFEB84"/><color theme="4" tint="-0.25"/>)"
         R"(</colorScale></cfRule></conditionalFormatting>)"
         R"(<conditionalFormatting sqref="C1:C10"><cfRule type="dataBar" priority="4">)"
         R"(<dataBar showValue="0"><cfvo type="num" val="1"/><cfvo type="formula" val="$J$1"/>)"
         R"(<color rgb="FF638EC6"/></dataBar></cfRule></conditionalFormatting>)"
         R"(<conditionalFormatting sqref="D1:D10"><cfRule type="iconSet" priority="5">)"
         R"(<iconSet iconSet="4Arrows" reverse="1"><cfvo type="percent" val="0"/>)"
         R"(<cfvo type="percent" val="25"/><cfvo type="percent" val="50" gte="0"/>)"
         R"(<cfvo type="percent" val="75"/></iconSet></cfRule></conditionalFormatting>)"
         R"(<conditionalFormatting sqref="E1:E10"><cfRule type="top10" dxfId="0" priority="6")"
         R"( percent="1" bottom="1" rank="20"/>)"
         R"(<cfRule type="aboveAverage" dxfId="0" priority="7" aboveAverage="0" stdDev="2"/>)"
         R"(<cfRule type="duplicateValues" dxfId="0" priority="8"/></conditionalFormatting>)"
         R"(<conditionalFormatting sqref="F1:F10"><cfRule type="beginsWith" dxfId="0")"
         R"( priority="9" operator="beginsWith" text="ab"><formula>LEFT(F1,2)="ab"</formula>)"
         R"(</cfRule><cfRule type="timePeriod" dxfId="0" priority="10" timePeriod="lastWeek">)"
         R"(<formula>AND(TODAY()-ROUNDDOWN(F1,0)&gt;=(WEEKDAY(TODAY())),)"
         R"(TODAY()-ROUNDDOWN(F1,0)&lt;(WEEKDAY(TODAY())+7))</formula></cfRule>)"
         R"(<cfRule type="containsBlanks" dxfId="0" priority="11">)"
         R"(<formula>LEN(TRIM(F1))=0</formula></cfRule></conditionalFormatting>)";
}

std::vector<uint8_t> RulesPackage() {
  std::string cells = "<sheetData>";
  for (int row = 1; row <= 10; ++row) {
    cells += "<row r=\"" + std::to_string(row) + "\">";
    for (char col = 'A'; col <= 'F'; ++col)
      cells += std::string("<c r=\"") + col + std::to_string(row) + "\"><v>" +
               std::to_string((row * 7 + (col - 'A') * 3) % 11) + "</v></c>";
    cells += "</row>";
  }
  cells += "</sheetData>";
  return Package(R"(<sheets><sheet name="Rules" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("styles"), "styles.xml"),
                 {{"worksheets/sheet1.xml", Worksheet(cells + Rules())}, {"styles.xml", kStyles}});
}

fs::path SaveAs(TXlsFile& file, const char* extension) {
  const fs::path path = testing_paths::UniqueTempPath("quorvex_pkgcf", extension);
  file.Save(rtl::FromPath(path));
  return path;
}

// What openpyxl sees of each rule: range, type and the attributes of its kind.
constexpr const char* kOpenpyxlScript = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).active
for cf in ws.conditional_formatting:
    for r in cf.rules:
        extra = ''
        if r.colorScale is not None:
            extra = ' '.join(v.type + ':' + str(v.val) for v in r.colorScale.cfvo) + ' ' + \
                    ' '.join(str(c.rgb if c.type == 'rgb' else 'theme%s/%s' % (c.theme, c.tint))
                             for c in r.colorScale.color)
        elif r.dataBar is not None:
            extra = ' '.join(v.type + ':' + str(v.val) for v in r.dataBar.cfvo) + ' ' + \
                    r.dataBar.color.rgb + ' show=' + str(r.dataBar.showValue)
        elif r.iconSet is not None:
            extra = r.iconSet.iconSet + ' ' + ' '.join(str(v.val) + ('' if v.gte is None else
                    '/gte%s' % v.gte) for v in r.iconSet.cfvo) + ' rev=' + str(r.iconSet.reverse)
        elif r.type == 'top10':
            extra = 'rank=%s percent=%s bottom=%s' % (r.rank, r.percent, r.bottom)
        elif r.type == 'aboveAverage':
            extra = 'above=%s stdDev=%s' % (r.aboveAverage, r.stdDev)
        elif r.type in ('beginsWith', 'timePeriod'):
            extra = 'text=%s period=%s' % (r.text, r.timePeriod)
        font = r.dxf.font.b if r.dxf is not None and r.dxf.font is not None else None
        print(cf.sqref, r.type, r.operator, r.formula, r.stopIfTrue, font, extra)
)PY";

TEST(XlsFilePackageCondFormats, EveryKindOfRuleGoesThroughAnXlsFileAndBack) {
  TXlsFile package;
  rtl::TMemoryStream in(RulesPackage());
  package.Open(in);
  const fs::path xls = SaveAs(package, ".xls");
  EXPECT_TRUE(package.Get_Workbook().Get_Sheets().Get_Item(0)->CondFormats.IsEmpty())
      << "the records were the save's only";

  TXlsFile book;
  book.Open(rtl::FromPath(xls));
  const std::vector<TCondFormatInfo> formats =
      TCondFormatReader::ReadAll(book.Get_Workbook().Get_Sheets().Get_Item(0)->CondFormats);
  std::string kinds;
  for (const TCondFormatInfo& f : formats)
    for (const TCondFormatRule& r : f.Rules)
      kinds += std::to_string(r.Kind) + "/" + std::to_string(r.Is2007 ? r.Ext.Template : -1) + " ";
  EXPECT_EQ(kinds, "1/-1 2/1 3/2 4/3 6/4 5/5 2/26 2/27 2/8 2/23 2/9 ");
  const fs::path xlsx = SaveAs(book, ".xlsx");

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) {
    std::cout << "python3-openpyxl is not installed: the cross-check did not run\n";
  } else {
    EXPECT_EQ(testing_paths::RunPython(python, kOpenpyxlScript, {xlsx.string()}),
              "A1:A10 cellIs between ['2', '$J$1'] None True \n"
              "A1:A10 expression None ['MOD(A1,2)=0'] True True \n"
              "B1:B10 colorScale None [] None None min:None percentile:50.0 max:None FFF8696B "
              "FFFFEB84 theme4/-0.25\n"
              "C1:C10 dataBar None [] None None num:1.0 formula:$J$1 FF638EC6 show=False\n"
              "D1:D10 iconSet None [] None None 4Arrows 0.0 25.0 50.0/gteFalse 75.0 rev=True\n"
              "E1:E10 top10 None [] None True rank=20 percent=True bottom=True\n"
              "E1:E10 aboveAverage None [] None True above=False stdDev=2\n"
              "E1:E10 duplicateValues None [] None True \n"
              "F1:F10 beginsWith beginsWith ['LEFT(F1,2)=\"ab\"'] None True text=ab period=None\n"
              "F1:F10 timePeriod None "
              "['AND(TODAY()-ROUNDDOWN(F1,0)>=(WEEKDAY(TODAY())),TODAY()-ROUNDDOWN(F1,0)<(WEEKDAY("
              "TODAY())+7))'] None True text=None period=lastWeek\n"
              "F1:F10 containsBlanks None ['LEN(TRIM(F1))=0'] None True \n");
  }

  const std::string checks = testing_paths::PythonWith("xlrd");
  if (checks.empty()) {
    std::cout << "python3-xlrd is not installed: the XLS file was not opened by it\n";
  } else {
    EXPECT_EQ(testing_paths::RunPython(checks, R"PY(
import sys, xlrd
print(xlrd.open_workbook(sys.argv[1]).sheet_by_index(0).cell_value(0, 0))
)PY",
                                       {xls.string()}),
              "7.0\n");
    const std::string office =
        testing_paths::RunPython(checks, testing_paths::LibreOfficeConvertScript("xlsx", R"PY(
if not os.path.exists(converted):
    print('NOT-CONVERTED')
else:
    sheet = zipfile.ZipFile(converted).read('xl/worksheets/sheet1.xml').decode()
    print(sorted(set(re.findall(r'<cfRule type="(\w+)"', sheet))))
)PY"),
                                 {xls.string()});
    if (office == "NO-SOFFICE\n")
      std::cout << "LibreOffice (soffice) is not installed: its check did not run\n";
    else
      EXPECT_NE(office.find("'cellIs'"), std::string::npos) << office;
  }
  for (const fs::path& p : {xls, xlsx}) fs::remove(p);
}

/// Rules newer versions write only into the sheet's extension list, one column each (G to L),
/// and the newer settings of a data bar of the sheet's own rules (column C).
std::string ExtensionRules() {
  const std::string x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
  auto format = [](const std::string& rule, const std::string& sqref) {
    return "<x14:conditionalFormatting>" + rule + "<xm:sqref>" + sqref +
           "</xm:sqref></x14:conditionalFormatting>";
  };
  const std::string ownBar =
      R"(<conditionalFormatting sqref="C1:C10"><cfRule type="dataBar" priority="1"><dataBar>)"
      R"(<cfvo type="min"/><cfvo type="max"/><color rgb="FF638EC6"/></dataBar><extLst>)"
      R"(<ext uri="{B025F937-C7B1-47D3-B67F-A62EFF666E3E}" xmlns:x14=")" +
      x14 +
      R"("><x14:id>{00000000-0000-0000-0000-0000000000C1}</x14:id></ext></extLst>)"
      R"(</cfRule></conditionalFormatting>)";
  const std::string list =
      format(R"(<x14:cfRule type="dataBar" id="{00000000-0000-0000-0000-0000000000C1}">)"
             R"(<x14:dataBar minLength="0" maxLength="100" negativeBarColorSameAsPositive="0">)"
             R"(<x14:cfvo type="autoMin"/><x14:cfvo type="autoMax"/>)"
             R"(<x14:negativeFillColor rgb="FFFF0000"/></x14:dataBar></x14:cfRule>)",
             "C1:C10") +
      format(R"(<x14:cfRule type="dataBar" priority="2" id="{1}"><x14:dataBar minLength="0")"
             R"( maxLength="100"><x14:cfvo type="autoMin"/><x14:cfvo type="autoMax"/>)"
             R"(<x14:fillColor rgb="FF00B050"/><x14:negativeFillColor rgb="FFFF0000"/>)"
             R"(<x14:axisColor rgb="FF000000"/></x14:dataBar></x14:cfRule>)",
             "G1:G10") +
      format(R"(<x14:cfRule type="iconSet" priority="3" id="{2}"><x14:iconSet iconSet="3Arrows">)"
             R"(<x14:cfvo type="percent"><xm:f>0</xm:f></x14:cfvo><x14:cfvo type="percent">)"
             R"(<xm:f>33</xm:f></x14:cfvo><x14:cfvo type="formula" gte="0"><xm:f>$H$1+1</xm:f>)"
             R"(</x14:cfvo></x14:iconSet></x14:cfRule>)",
             "H1:H10") +
      format(R"(<x14:cfRule type="cellIs" priority="4" operator="greaterThan" id="{3}">)"
             R"(<xm:f>5</xm:f><x14:dxf><font><b/></font></x14:dxf></x14:cfRule>)",
             "I1:I10") +
      format(R"(<x14:cfRule type="expression" priority="5" id="{4}"><xm:f>Other!$A$1&gt;0</xm:f>)"
             R"(<x14:dxf><font><b/></font></x14:dxf></x14:cfRule>)",
             "J1:J10") +
      format(R"(<x14:cfRule type="iconSet" priority="6" id="{5}"><x14:iconSet iconSet="3Stars">)"
             R"(<x14:cfvo type="percent"><xm:f>0</xm:f></x14:cfvo><x14:cfvo type="percent">)"
             R"(<xm:f>33</xm:f></x14:cfvo><x14:cfvo type="percent"><xm:f>67</xm:f></x14:cfvo>)"
             R"(</x14:iconSet></x14:cfRule>)",
             "K1:K10") +
      format(R"(<x14:cfRule type="cellIs" priority="7" operator="greaterThan" id="{6}">)"
             R"(<xm:f>5</xm:f><x14:dxf><numFmt numFmtId="170" formatCode=")" +
                 std::string(256, '0') + R"("/></x14:dxf></x14:cfRule>)",
             "L1:L10");
  return ownBar + R"(<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14=")" + x14 +
         R"("><x14:conditionalFormattings xmlns:xm=")"
         R"(http://schemas.microsoft.com/office/excel/2006/main">)" +
         list + "</x14:conditionalFormattings></ext></extLst>";
}

// What the records can hold of the list's own rules goes into an XLS save with the sheet's own
// rules: a data bar with automatic ends (as the lowest and highest values) and its fill colour,
// an icon set whose thresholds are formulas inside them, a comparison with its own format. A
// rule naming another sheet's cells, an icon set of the newer kinds and a rule whose own number
// format is longer than the records hold (it would be cut to another format) are left out, and the
// newer settings of the sheet's own data bar add no second bar.
TEST(XlsFilePackageCondFormats, RulesOnlyTheExtensionListHoldsGoIntoXlsSavesWhereRecordsHoldThem) {
  std::string cells = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>";
  TXlsFile package;
  rtl::TMemoryStream in(Package(R"(<sheets><sheet name="Rules" sheetId="1" r:id="rId1"/>)"
                                R"(<sheet name="Other" sheetId="2" r:id="rId3"/></sheets>)",
                                Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                                    Rel("rId2", RelType("styles"), "styles.xml") +
                                    Rel("rId3", RelType("worksheet"), "worksheets/sheet2.xml"),
                                {{"worksheets/sheet1.xml", Worksheet(cells + ExtensionRules())},
                                 {"worksheets/sheet2.xml", Worksheet("<sheetData/>")},
                                 {"styles.xml", kStyles}}));
  package.Open(in);
  const fs::path xls = SaveAs(package, ".xls");
  TXlsFile book;
  book.Open(rtl::FromPath(xls));
  fs::remove(xls);

  const std::vector<TCondFormatInfo> formats =
      TCondFormatReader::ReadAll(book.Get_Workbook().Get_Sheets().Get_Item(0)->CondFormats);
  std::string found;
  for (const TCondFormatInfo& f : formats)
    for (const TCondFormatRule& r : f.Rules)
      found += std::string(1, static_cast<char>('A' + f.Ranges.at(0).Left)) + ":" +
               std::to_string(r.Kind) + " ";
  EXPECT_EQ(found, "C:4 G:4 H:6 I:1 ");
  ASSERT_EQ(formats.size(), 4u);
  const TCondFormat2007& bar = formats[1].Rules.at(0).Ext;
  ASSERT_EQ(bar.Values.size(), 2u);
  EXPECT_EQ(bar.Values[0].Type, 2) << "the automatic low end";
  EXPECT_EQ(bar.Values[1].Type, 3) << "the automatic high end";
  ASSERT_EQ(bar.Colors.size(), 1u);
  EXPECT_EQ(bar.Colors[0].Value, 0x00B050u);
  EXPECT_EQ(bar.MaxLength, 100);
  const TCondFormat2007& icons = formats[2].Rules.at(0).Ext;
  ASSERT_EQ(icons.Values.size(), 3u);
  EXPECT_EQ(icons.Values[1].Value, 33);
  EXPECT_EQ(icons.Values[2].Type, 6);
  EXPECT_FALSE(icons.Values[2].Formula.empty());
  EXPECT_FALSE(icons.Values[2].Equal);
  const TCondFormatRule& comparison = formats[3].Rules.at(0);
  EXPECT_EQ(comparison.Operator, 5);
  EXPECT_FALSE(comparison.Formula1.empty());
  EXPECT_FALSE(comparison.Format.empty()) << "the rule's own format";
}

// Rules over cells past the XLS grid (columns after IV, rows after 65536) go into an XLS save cut
// to it; a rule with no cell inside, or whose cut would move the cell its formulas count from, is
// left out rather than written with ranges the records cannot name or formulas naming other
// cells. We read the ranges back (a range reaching the grid's last row or column reads as
// reaching the sheet's), and xlrd opens the file and finds them in the CONDFMT records as stored.
TEST(XlsFilePackageCondFormats, AnXlsSaveCutsRulesToItsGrid) {
  struct TCase {
    const char* sqref;
    const char* stored;  // the ranges in the record, 1-based rows and columns (empty: left out)
    const char* read;    // the ranges read back
  };
  const TCase cases[] = {
      {"B1:IZ3", "1-3,2-256", "B1:XFD3"},
      {"D1:D1048576", "1-65536,4-4", "D1:D1048576"},
      {"C1:C2 C70000:C70001", "1-2,3-3", "C1:C2"},
      {"IX1:IZ3", "", ""},
      {"B5:B6 JA1", "", ""},  // the formulas count from B1, which the cut would make B5
  };
  std::string rules, stored, read;
  int priority = 0;
  for (const TCase& c : cases) {
    rules += std::string(R"(<conditionalFormatting sqref=")") + c.sqref +
             R"("><cfRule type="expression" dxfId="0" priority=")" + std::to_string(++priority) +
             R"("><formula>A1&gt;2</formula></cfRule></conditionalFormatting>)";
    if (*c.stored) stored += std::string(c.stored) + "\n";
    if (*c.read) read += std::string(c.read) + " ";
  }
  TXlsFile package;
  rtl::TMemoryStream in(
      Package(R"(<sheets><sheet name="Rules" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                  Rel("rId2", RelType("styles"), "styles.xml"),
              {{"worksheets/sheet1.xml", Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>3</v></c>)"
                                                   R"(</row></sheetData>)" +
                                                   rules)},
               {"styles.xml", kStyles}}));
  package.Open(in);
  const fs::path xls = SaveAs(package, ".xls");
  TXlsFile book;
  book.Open(rtl::FromPath(xls));
  std::string found;
  for (const TCondFormatInfo& f :
       TCondFormatReader::ReadAll(book.Get_Workbook().Get_Sheets().Get_Item(0)->CondFormats)) {
    for (const TXlsCellRange& r : f.Ranges)
      found += rtl::ToUtf8(TCellAddress::EncodeColumn(r.Left + 1)) + std::to_string(r.Top + 1) +
               ":" + rtl::ToUtf8(TCellAddress::EncodeColumn(r.Right + 1)) +
               std::to_string(r.Bottom + 1) + " ";
  }
  EXPECT_EQ(found, read);
  const std::string checks = testing_paths::PythonWith("xlrd");
  if (checks.empty())
    std::cout << "python3-xlrd is not installed: the XLS file was not opened by it\n";
  else
    EXPECT_EQ(testing_paths::RunPython(checks, R"PY(
import sys, struct, xlrd
book = xlrd.open_workbook(sys.argv[1], on_demand=True)
print(book.sheet_by_index(0).cell_value(0, 0))
# Each CONDFMT (CONDFMT12) record's ranges as stored: its count at offset 12 (24, after the
# newer records' head), then four words a range.
# (xlrd may hold the whole file, the stream at an offset in it.)
mem, at = book.mem[book.base:book.base + book.stream_len], 0
while at + 4 <= len(mem):
    rid, size = struct.unpack_from('<HH', mem, at)
    if rid in (0x01B0, 0x0879):
        head = at + 4 + (12 if rid == 0x01B0 else 24)
        count = struct.unpack_from('<H', mem, head)[0]
        print(' '.join('%d-%d,%d-%d' % tuple(v + 1 for v in struct.unpack_from('<4H', mem, head + 2 + 8 * i))
                       for i in range(count)))
    at += 4 + size
)PY",
                                       {xls.string()}),
              "3.0\n" + stored);
  fs::remove(xls);
}

/// The model's own records of a format of G1:G10: a 2007 formula rule of `priority` (a CF12),
/// and with `cfEx` a plain comparison whose CFEX gives it priority `cfEx`.
void AddModelRules(TSheet& sheet, int32_t priority, int32_t cfEx) {
  const TBytes one = {0x1E, 1, 0};  // the integer 1
  TCondFormatInfo format{{TXlsCellRange::Create(0, 6, 9, 6)}, {}};
  TCondFormatRule rule;
  rule.Kind = 2;
  rule.StopIfTrue = true;  // only a CF12 holds it
  rule.Is2007 = true;
  rule.Ext.Template = 1;
  rule.Ext.Priority = priority;
  rule.Formula1 = one;
  format.Rules.push_back(rule);
  if (cfEx > 0) {
    TCondFormatRule plain;
    plain.Kind = 1;
    plain.Operator = 3;
    plain.Formula1 = one;
    format.Rules.push_back(plain);
  }
  for (auto& record : TCondFormatRecordWriter::Records(format, 1))
    sheet.CondFormats.Add(TRecordPtr<TxBaseRecord>(record.release()));
  if (cfEx <= 0) return;
  // CFEX of the plain rule: future head, not of a CF12, the format's id, the rule's place, the
  // comparison, no template, the priority, flags, no format, 16 bytes of parameters.
  TBytes data(12, 0);
  data[0] = 0x7B;
  data[1] = 0x08;
  for (const int b : {0, 0, 0, 0, 1, 0, 0, 0, 3, 0, cfEx & 0xFF, cfEx >> 8, 0, 0, 0, 16})
    data.push_back(static_cast<uint8_t>(b));
  data.resize(data.size() + 16, 0);
  sheet.CondFormats.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x087B, data)));
}

// An XLS save never gives two rules of a sheet one priority: a rule keeps its priority unless a
// rule before it (by priority, then stored order) holds it, and then it and those after it move
// up. The model's rules joining a package sheet's kept ones (priorities 2 to 11 for the 2007
// rules there) would otherwise share priorities with them.
TEST(XlsFilePackageCondFormats, RulesOfAnXlsSaveNeverSharePriorities) {
  struct TCase {
    const char* what;
    int32_t priority, cfEx;
    /// The CF12 priorities in stored order (the model's rule first), then the CFEX's.
    const char* saved;
  };
  const std::vector<TCase> cases = {
      {"a priority no kept rule holds", 20, 0, "20 2 3 4 5 6 7 8 9 10 11"},
      {"a priority a kept rule holds", 3, 0, "3 2 4 5 6 7 8 9 10 11 12"},
      {"a plain rule's CFEX shares the first", 12, 2, "13 3 4 5 6 7 8 9 10 11 12 / 2"},
  };
  for (const TCase& c : cases) {
    TXlsFile package;
    rtl::TMemoryStream in(RulesPackage());
    package.Open(in);
    AddModelRules(*package.Get_Workbook().Get_Sheets().Get_Item(0), c.priority, c.cfEx);
    const fs::path xls = SaveAs(package, ".xls");
    TXlsFile book;
    book.Open(rtl::FromPath(xls));
    fs::remove(xls);
    const TConditionalFormatDXFList& list =
        book.Get_Workbook().Get_Sheets().Get_Item(0)->CondFormats;
    std::string saved;
    for (const TCondFormatInfo& f : TCondFormatReader::ReadAll(list))
      for (const TCondFormatRule& r : f.Rules)
        if (r.Is2007) saved += (saved.empty() ? "" : " ") + std::to_string(r.Ext.Priority);
    for (int32_t i = 0; i < list.Get_Count(); ++i)
      if (list.Get_Item(i)->Id == 0x087B)
        saved += " / " + std::to_string(list.Get_Item(i)->GetWord(22));
    EXPECT_EQ(saved, c.saved) << c.what;
  }
}

/// Formats whose formulas name no cell by an offset from their own: a colour scale (B), a data
/// bar whose longest bar is $J$1 (C), and a comparison with $J$1 beside a 2007 formula rule that
/// stops the rules after it (D), one format of a CONDFMT with its CF and a CONDFMT12 with its CF12.
std::vector<uint8_t> FollowingRulesPackage() {
  std::string cells = "<sheetData>";
  for (int row = 1; row <= 10; ++row)
    cells += "<row r=\"" + std::to_string(row) + "\"><c r=\"B" + std::to_string(row) + "\"><v>" +
             std::to_string(row) + "</v></c></row>";
  cells += "</sheetData>";
  const std::string rules =
      R"(<conditionalFormatting sqref="B2:B10"><cfRule type="colorScale" priority="1">)"
      R"(<colorScale><cfvo type="min"/><cfvo type="max"/><color rgb="FFF8696B"/>)"
      R"(<color rgb="FF63BE7B"/></colorScale></cfRule></conditionalFormatting>)"
      R"(<conditionalFormatting sqref="C2:C10"><cfRule type="dataBar" priority="2"><dataBar>)"
      R"(<cfvo type="min"/><cfvo type="formula" val="$J$1"/><color rgb="FF638EC6"/></dataBar>)"
      R"(</cfRule></conditionalFormatting>)"
      R"(<conditionalFormatting sqref="D2:D10"><cfRule type="cellIs" dxfId="0" priority="3")"
      R"( operator="greaterThan"><formula>$J$1</formula></cfRule>)"
      R"(<cfRule type="expression" dxfId="0" priority="4" stopIfTrue="1">)"
      R"(<formula>$J$1&gt;3</formula></cfRule></conditionalFormatting>)";
  return Package(R"(<sheets><sheet name="Rules" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("styles"), "styles.xml"),
                 {{"worksheets/sheet1.xml", Worksheet(cells + rules)}, {"styles.xml", kStyles}});
}

// The formats of an XLS file, those of the 2007 kinds too, follow inserted, deleted, moved and
// copied cells: their ranges and bounds, and the formulas of their rules and thresholds. Read
// back from an XLS save by us, and by openpyxl from a package saved from that.
TEST(XlsFilePackageCondFormats, RulesOfEveryKindFollowEditsOfTheirCells) {
  const auto rows = [](int first, int last) {
    return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
  };
  const auto cols = [](int first, int last) {
    return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
  };
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    const char* ranges;  // kind (CONDFMT 0, CONDFMT12 12) and ranges of each format, by us
    const char* seen;    // what openpyxl reads of the package
  };
  const TCase cases[] = {
      {"a row inserted above",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, rows(0, 0), 0, 0, 1, 0, 0, 2); },
       "12:B3:B11 12:C3:C11 0:D3:D11 12:D3:D11 ",
       "B3:B11 colorScale\nC3:C11 dataBar min:None formula:$J$2\nD3:D11 cellIs ['$J$2']\n"
       "D3:D11 expression ['$J$2>3']\n"},
      {"two empty rows inserted inside",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, rows(4, 4), 4, 0, 2, 0, 2, 2); },
       "12:B2:B12 12:C2:C12 0:D2:D12 12:D2:D12 ",
       "B2:B12 colorScale\nC2:C12 dataBar min:None formula:$J$1\nD2:D12 cellIs ['$J$1']\n"
       "D2:D12 expression ['$J$1>3']\n"},
      {"rows deleted inside", [&](TWorkbook& w) { w.DeleteRange(0, rows(3, 4), 2, false); },
       "12:B2:B8 12:C2:C8 0:D2:D8 12:D2:D8 ",
       "B2:B8 colorScale\nC2:C8 dataBar min:None formula:$J$1\nD2:D8 cellIs ['$J$1']\n"
       "D2:D8 expression ['$J$1>3']\n"},
      {"a column inserted before them",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cols(0, 0), 0, 0, 0, 1, 0, 3); },
       "12:C2:C10 12:D2:D10 0:E2:E10 12:E2:E10 ",
       "C2:C10 colorScale\nD2:D10 dataBar min:None formula:$K$1\nE2:E10 cellIs ['$K$1']\n"
       "E2:E10 expression ['$K$1>3']\n"},
      {"the data bar's column deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, cols(2, 2), 3, false); },
       "12:B2:B10 0:C2:C10 12:C2:C10 ",
       "B2:B10 colorScale\nC2:C10 cellIs ['$I$1']\nC2:C10 expression ['$I$1>3']\n"},
      {"the colour scale's cells moved",
       [&](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(1, 1, 9, 1), 1, 7); },
       "12:H2:H10 12:C2:C10 0:D2:D10 12:D2:D10 ",
       "H2:H10 colorScale\nC2:C10 dataBar min:None formula:$J$1\nD2:D10 cellIs ['$J$1']\n"
       "D2:D10 expression ['$J$1>3']\n"},
      {"a row copied below them",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, rows(2, 2), 20, 0, 1, 0, 0, 0); },
       "12:B2:B10,B21:B21 12:C2:C10,C21:C21 0:D2:D10,D21:D21 12:D2:D10,D21:D21 ",
       "B2:B10 B21 colorScale\nC2:C10 C21 dataBar min:None formula:$J$1\n"
       "D2:D10 D21 cellIs ['$J$1']\nD2:D10 D21 expression ['$J$1>3']\n"},
  };
  TXlsFile package;
  rtl::TMemoryStream in(FollowingRulesPackage());
  package.Open(in);
  const fs::path source = SaveAs(package, ".xls");
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty())
    std::cout << "python3-openpyxl is not installed: the cross-check did not run\n";
  const auto a1 = [](const TXlsCellRange& r) {
    const auto cell = [](int row, int col) {
      return rtl::ToUtf8(TCellAddress::EncodeColumn(col + 1)) + std::to_string(row + 1);
    };
    return cell(r.Top, r.Left) + ":" + cell(r.Bottom, r.Right);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile book;
    book.Open(rtl::FromPath(source));
    c.edit(book.Get_Workbook());
    const fs::path xls = SaveAs(book, ".xls");
    TXlsFile again;
    again.Open(rtl::FromPath(xls));
    const TConditionalFormatDXFList& list =
        again.Get_Workbook().Get_Sheets().Get_Item(0)->CondFormats;
    std::string ranges;
    for (int32_t i = 0; i < list.Get_Count(); ++i) {
      const TxBaseRecord& r = *list.Get_Item(i);
      if (r.Id != 0x01B0 && r.Id != 0x0879) continue;
      std::string text = r.Id == 0x0879 ? "12:" : "0:";
      for (const TXlsCellRange& range : list.RecordRanges(i))
        text += (text.back() == ':' ? "" : ",") + a1(range);
      // The bounding range (after the head of the 2007 kinds) stays that of the ranges.
      const int at = r.Id == 0x0879 ? 16 : 4;
      const std::vector<TXlsCellRange> all = list.RecordRanges(i);
      EXPECT_EQ(r.GetWord(at), all.front().Top) << text;
      EXPECT_EQ(r.GetWord(at + 2), all.back().Bottom) << text;
      ranges += text + " ";
    }
    EXPECT_EQ(ranges, c.ranges);
    // Each rule openpyxl sees is one line; every rule is read back.
    const std::string seen = c.seen;
    EXPECT_EQ(TCondFormatReader::RuleCount(list), std::count(seen.begin(), seen.end(), '\n'));
    const fs::path xlsx = SaveAs(again, ".xlsx");
    if (!python.empty()) {
      EXPECT_EQ(testing_paths::RunPython(python, R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).active
for cf in ws.conditional_formatting:
    for r in cf.rules:
        extra = r.formula
        if r.colorScale is not None:
            extra = None
        elif r.dataBar is not None:
            extra = ' '.join(v.type + ':' + str(v.val) for v in r.dataBar.cfvo)
        print(cf.sqref, r.type, *([] if extra is None else [extra]))
)PY",
                                         {xlsx.string()}),
                c.seen);
    }
    for (const fs::path& p : {xls, xlsx}) fs::remove(p);
  }
  fs::remove(source);
}

}  // namespace package_cond_formats_test
