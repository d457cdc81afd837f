// Tables (list objects) of a package and the structured references that name them: read into the
// sheets' tables, calculated as the cells they stand for, written back as table parts and names
// in a package and as plain references in an XLS file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/sheets/XlsxTables.h"

namespace {

using namespace xlsxtest;

const std::string kTablePartRel = RelType("table");

std::string TablePartXml(const std::string& attributes, const std::string& body) {
  return kDecl + R"(<table xmlns=")" + kMain + R"(" )" + attributes + ">" + body + "</table>";
}

// The cached results of formulas are 0: what the tests read comes from calculating them.
// Sales!A1:C5 is table "Sales" (header row, three data rows, a totals row); Summary refers to it
// from another sheet, and a defined name holds one of its columns. `withLink` adds a book it
// links to: Summary!F1 and the name Rate refer to its cells (cell A1 kept as 42).
std::vector<uint8_t> SalesTablePackage(bool withLink = false) {
  const std::string sales =
      Worksheet(R"(<sheetData>)"
                R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c>)"
                R"(<c r="B1" t="inlineStr"><is><t>Amount</t></is></c>)"
                R"(<c r="C1" t="inlineStr"><is><t>Twice [x]</t></is></c></row>)"
                R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a</t></is></c><c r="B2"><v>10</v></c>)"
                R"(<c r="C2"><f>Sales[[#This Row],[Amount]]*2</f><v>0</v></c></row>)"
                R"(<row r="3"><c r="A3" t="inlineStr"><is><t>b</t></is></c><c r="B3"><v>20</v></c>)"
                R"(<c r="C3"><f>[@Amount]*2</f><v>0</v></c></row>)"
                R"(<row r="4"><c r="A4" t="inlineStr"><is><t>c</t></is></c><c r="B4"><v>30</v></c>)"
                R"(<c r="C4"><f>Sales[[#This Row],[Amount]]*2</f><v>0</v></c></row>)"
                R"(<row r="5"><c r="A5" t="inlineStr"><is><t>Total</t></is></c>)"
                R"(<c r="B5"><f>SUBTOTAL(109,Sales[Amount])</f><v>0</v></c>)"
                R"(<c r="C5"><f>SUM(Sales[Twice '[x']])</f><v>0</v></c></row>)"
                R"(</sheetData><tableParts count="1"><tablePart r:id="rId3"/></tableParts>)");
  const std::string summary =
      Worksheet(R"(<sheetData><row r="1">)"
                R"(<c r="A1"><f>SUM(Sales[Amount])</f><v>0</v></c>)"
                R"(<c r="B1"><f>COUNTA(Sales[#All])</f><v>0</v></c>)"
                R"(<c r="C1"><f>COUNTA(Sales[[#Headers],[Item]:[Amount]])</f><v>0</v></c>)"
                R"(<c r="D1"><f>SUM(Sales[[#Data],[#Totals],[Amount]])</f><v>0</v></c>)"
                R"(<c r="E1"><f>SUM(Doubled)</f><v>0</v></c>)" +
                std::string(withLink ? R"(<c r="F1"><f>[1]Rates!A1*2</f><v>84</v></c>)" : "") +
                R"(</row></sheetData>)");
  const std::string table = TablePartXml(
      R"(id="4" name="Sales" displayName="Sales" ref="A1:C5" totalsRowCount="1")",
      R"(<autoFilter ref="A1:C4"><x:filterColumn xmlns:x=")" + kMain +
          R"(" colId="1"><x:filters><x:filter val="20"/></x:filters></x:filterColumn>)"
          R"(</autoFilter><sortState ref="A2:C4"><sortCondition descending="1" ref="B2:B4"/>)"
          R"(</sortState><tableColumns count="3">)"
          R"(<tableColumn id="1" name="Item" totalsRowLabel="Total"/>)"
          R"(<tableColumn id="2" name="Amount" totalsRowFunction="sum"/>)"
          R"(<tableColumn id="3" name="Twice [x]" totalsRowFunction="custom">)"
          R"(<calculatedColumnFormula>Sales[[#This Row],[Amount]]*2</calculatedColumnFormula>)"
          R"(<totalsRowFormula>SUM(Sales[Twice '[x']])</totalsRowFormula></tableColumn>)"
          R"(</tableColumns><tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" )"
          R"(showLastColumn="0" showRowStripes="1" showColumnStripes="0"/>)");
  std::vector<TEntry> parts = {{"worksheets/sheet1.xml", sales},
                               {"worksheets/_rels/sheet1.xml.rels",
                                Rels(Rel("rId3", kTablePartRel, "../tables/table4.xml"))},
                               {"tables/table4.xml", table},
                               {"worksheets/sheet2.xml", summary}};
  std::string links, linkNames, linkRels;
  if (withLink) {
    links = R"(<externalReferences><externalReference r:id="rId7"/></externalReferences>)";
    linkNames = R"(<definedName name="Rate">[1]Rates!$B$2</definedName>)";
    linkRels = Rel("rId7", RelType("externalLink"), "externalLinks/externalLink1.xml");
    parts.push_back(
        {"externalLinks/externalLink1.xml",
         kDecl + R"(<externalLink xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
             R"("><externalBook r:id="rId1"><sheetNames><sheetName val="Rates"/></sheetNames>)"
             R"(<sheetDataSet><sheetData sheetId="0"><row r="1"><cell r="A1"><v>42</v></cell>)"
             R"(</row></sheetData></sheetDataSet></externalBook></externalLink>)"});
    parts.push_back({"externalLinks/_rels/externalLink1.xml.rels",
                     Rels(R"(<Relationship Id="rId1" Type=")" + RelType("externalLinkPath") +
                          R"(" Target="Rates.xlsx" TargetMode="External"/>)")});
  }
  return Package(
      R"(<sheets><sheet name="Sales" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Summary" sheetId="2" r:id="rId2"/></sheets>)" +
          links + R"(<definedNames><definedName name="Doubled">Sales[Twice '[x']]</definedName>)" +
          linkNames + R"(</definedNames>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") + linkRels,
      parts);
}

std::vector<uint8_t> SaveTableBook(TXlsFile& file, TFileFormats format) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

void OpenTableBook(TXlsFile& file, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream in(bytes);
  file.Open(in);
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string TableCellFormula(TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
  int32_t xf = 0;
  return rtl::ToUtf8(file.GetCellValue(sheet, row, col, xf).RichText.Value);
}

double RecalculatedValue(TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
  file.Recalc(true);
  int32_t xf = 0;
  return file.GetCellValue(sheet, row, col, xf).FormulaResult.AsNumber();
}

// Every formula cell of both sheets, as (sheet, row, col): the values the table formulas give.
struct TExpectedValue {
  int32_t sheet, row, col;
  double value;
};
const TExpectedValue kTableValues[] = {{1, 2, 3, 20},  {1, 3, 3, 40}, {1, 4, 3, 60}, {1, 5, 2, 60},
                                       {1, 5, 3, 120}, {2, 1, 1, 60}, {2, 1, 2, 15}, {2, 1, 3, 2},
                                       {2, 1, 4, 120}, {2, 1, 5, 120}};

void ExpectTableValues(TXlsFile& file) {
  for (const TExpectedValue& e : kTableValues) {
    SCOPED_TRACE("sheet " + std::to_string(e.sheet) + " row " + std::to_string(e.row) + " col " +
                 std::to_string(e.col));
    EXPECT_EQ(RecalculatedValue(file, e.sheet, e.row, e.col), e.value);
  }
}

// The structured references of SalesTablePackage as a package written from the model holds them.
void ExpectSalesStructuredReferences(const std::vector<uint8_t>& saved) {
  const std::string sheet1 = package_parts::PartText(saved, u"xl/worksheets/sheet1.xml");
  for (const char* formula : {"<f>Sales[[#This Row],[Amount]]*2</f>",
                              "<f>SUBTOTAL(109,Sales[Amount])</f>", "<f>SUM(Sales[Twice '[x']])"})
    EXPECT_TRUE(Holds(sheet1, formula)) << formula << "\n" << sheet1;
  const std::string sheet2 = package_parts::PartText(saved, u"xl/worksheets/sheet2.xml");
  for (const char* formula : {"<f>SUM(Sales[Amount])</f>", "<f>COUNTA(Sales[#All])</f>",
                              "<f>COUNTA(Sales[[#Headers],[Item]:[Amount]])</f>",
                              "<f>SUM(Sales[[#Data],[#Totals],[Amount]])</f>"})
    EXPECT_TRUE(Holds(sheet2, formula)) << formula << "\n" << sheet2;
  const std::string workbook = package_parts::PartText(saved, u"xl/workbook.xml");
  EXPECT_TRUE(Holds(workbook, ">Sales[Twice '[x']]<")) << workbook;
}

}  // namespace

TEST(XlsFileTables, PackageTablesReadIntoTheSheetAndCalculate) {
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  ASSERT_EQ(sheet.XlsxTables.Get_Count(), 1);
  const TXlsxTable& table = sheet.XlsxTables.Get_Item(0);
  EXPECT_EQ(rtl::ToUtf8(table.RefName()), "Sales");
  EXPECT_EQ(table.Range.Top, 0);
  EXPECT_EQ(table.Range.Bottom, 4);
  EXPECT_EQ(table.Range.Right, 2);
  EXPECT_EQ(table.TotalsRowCount, 1);
  ASSERT_EQ(table.Columns.size(), 3u);
  EXPECT_EQ(rtl::ToUtf8(table.Columns[2].Name), "Twice [x]");
  EXPECT_EQ(rtl::ToUtf8(table.Style.Name), "TableStyleMedium2");
  // Shown as the cells they stand for; a package keeps their names (below).
  EXPECT_EQ(TableCellFormula(file, 2, 1, 1), "=SUM(Sales!$B$2:$B$4)");
  EXPECT_EQ(TableCellFormula(file, 1, 3, 3), "=$B3*2");
  ExpectTableValues(file);
}

TEST(XlsFileTables, PackageSaveWritesTablePartsAndStructuredReferences) {
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xlsx);
  ExpectSalesStructuredReferences(saved);
  const std::string sheet1 = package_parts::PartText(saved, u"xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Holds(sheet1, "<tableParts count=\"1\"><tablePart r:id=")) << sheet1;
  const std::string table = package_parts::PartText(saved, u"xl/tables/table1.xml");
  EXPECT_TRUE(Holds(table, "name=\"Sales\"") && Holds(table, "ref=\"A1:C5\"") &&
              Holds(table, "totalsRowCount=\"1\"") && Holds(table, "<autoFilter ref=\"A1:C4\""))
      << table;
  // The criterion is the model's own: written again in the main namespace.
  EXPECT_TRUE(Holds(table, "<filterColumn colId=\"1\"><filters><filter val=\"20\" />")) << table;
  EXPECT_TRUE(Holds(table, "totalsRowFunction=\"sum\"") &&
              Holds(table, "<calculatedColumnFormula>Sales[[#This Row],[Amount]]*2<") &&
              Holds(table, "name=\"TableStyleMedium2\""))
      << table;
  const std::string rels = package_parts::PartText(saved, u"xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_TRUE(Holds(rels, "relationships/table") && Holds(rels, "../tables/table1.xml")) << rels;
  const std::string types = package_parts::PartText(saved, u"[Content_Types].xml");
  EXPECT_TRUE(Holds(types, "/xl/tables/table1.xml") && Holds(types, "spreadsheetml.table+xml"))
      << types;

  // Our own package opens again with the same table, formulas and values.
  TXlsFile again;
  OpenTableBook(again, saved);
  ASSERT_EQ(again.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Count(), 1);
  EXPECT_EQ(again.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0),
            file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0));
  for (const TExpectedValue& e : kTableValues)
    EXPECT_EQ(TableCellFormula(again, e.sheet, e.row, e.col),
              TableCellFormula(file, e.sheet, e.row, e.col));
  ExpectTableValues(again);
}

// A sheet whose tables share its relationships with kept links and comments: every id the saved
// sheet names must lead to a part of the right kind, and the table must come back.
TEST(XlsFileTables, TablesKeptLinksAndCommentsEachKeepTheirOwnRelationship) {
  const std::string sheet =
      Worksheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c>)"
                R"(<c r="B1" t="inlineStr"><is><t>Amount</t></is></c></row>)"
                R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a</t></is></c><c r="B2"><v>10</v></c>)"
                R"(</row><row r="3"><c r="C3"><f>SUM(T1[Amount])</f><v>0</v></c></row></sheetData>)"
                R"(<hyperlinks><hyperlink ref="A1" r:id="rId1"/></hyperlinks>)"
                R"(<tableParts count="1"><tablePart r:id="rId2"/></tableParts>)");
  const std::string table =
      TablePartXml(R"(id="1" name="T1" displayName="T1" ref="A1:B2")",
                   R"(<tableColumns count="2"><tableColumn id="1" name="Item"/>)"
                   R"(<tableColumn id="2" name="Amount"/></tableColumns>)");
  const std::string comments =
      kDecl + R"(<comments xmlns=")" + kMain +
      R"("><authors><author>me</author></authors><commentList><comment ref="B2" authorId="0">)"
      R"(<text><t>note</t></text></comment></commentList></comments>)";
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml", sheet},
               {"worksheets/_rels/sheet1.xml.rels",
                Rels(R"(<Relationship Id="rId1" Type=")" + RelType("hyperlink") +
                     R"(" Target="https://example.com/" TargetMode="External"/>)" +
                     Rel("rId2", kTablePartRel, "../tables/table1.xml") +
                     Rel("rId3", RelType("comments"), "../comments1.xml"))},
               {"tables/table1.xml", table},
               {"comments1.xml", comments}});
  TXlsFile file;
  OpenTableBook(file, package);
  EXPECT_EQ(RecalculatedValue(file, 1, 3, 3), 10);
  const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xlsx);
  const std::string xml = package_parts::PartText(saved, u"xl/worksheets/sheet1.xml");
  const std::string rels = package_parts::PartText(saved, u"xl/worksheets/_rels/sheet1.xml.rels");
  // Each id the sheet names, with the kind of part it must lead to.
  for (const auto& [element, kind] :
       {std::pair<std::string, std::string>{"<tablePart ", "/table\""},
        {"<hyperlink ", "/hyperlink\""}}) {
    SCOPED_TRACE(element);
    const size_t at = xml.find(element);
    ASSERT_NE(at, std::string::npos) << xml;
    const size_t idAt = xml.find("r:id=\"", at) + 6;
    const std::string id = xml.substr(idAt, xml.find('"', idAt) - idAt);
    const size_t relAt = rels.find("Id=\"" + id + "\"");
    ASSERT_NE(relAt, std::string::npos) << id << "\n" << rels;
    const size_t relEnd = rels.find("/>", relAt);
    const size_t relStart = rels.rfind("<Relationship", relAt);
    EXPECT_TRUE(Holds(rels.substr(relStart, relEnd - relStart), kind)) << id << "\n" << rels;
  }
  EXPECT_TRUE(Holds(rels, "/comments\"")) << rels;
  TXlsFile again;
  OpenTableBook(again, saved);
  ASSERT_EQ(again.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Count(), 1);
  EXPECT_EQ(RecalculatedValue(again, 1, 3, 3), 10);
}

// A table part named twice is one table; an id no file could hold that many tables for is
// numbered anew, so the ids given to later tables stay within their type.
TEST(XlsFileTables, RepeatedPartsAndHugeIdsOfAHostilePackageStayBounded) {
  const std::string sheet =
      Worksheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c></row>)"
                R"(<row r="2"><c r="A2"><v>1</v></c></row></sheetData>)"
                R"(<tableParts count="2"><tablePart r:id="rId2"/><tablePart r:id="rId2"/>)"
                R"(</tableParts>)");
  const std::string table =
      TablePartXml(R"(id="2147483647" name="T1" displayName="T1" ref="A1:A2")",
                   R"(<tableColumns count="1"><tableColumn id="1" name="Item"/></tableColumns>)");
  TXlsFile file;
  OpenTableBook(file, Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
                              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                              {{"worksheets/sheet1.xml", sheet},
                               {"worksheets/_rels/sheet1.xml.rels",
                                Rels(Rel("rId2", kTablePartRel, "../tables/table1.xml"))},
                               {"tables/table1.xml", table}}));
  const TXlsxTableList& tables = file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables;
  ASSERT_EQ(tables.Get_Count(), 1);
  EXPECT_GT(tables.Get_Item(0).Id, 0);
  EXPECT_LT(tables.Get_Item(0).Id, 1000);
}

// An XLS file's cell formulas and names hold the cells the structured references stand for:
// every reader of the format reads them so (table references in its formulas are left to the
// table records). They show and calculate as before.
TEST(XlsFileTables, XlsSaveWritesThePlainReferences) {
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  TXlsFile xls;
  OpenTableBook(xls, SaveTableBook(file, TFileFormats::Xls));
  for (const TExpectedValue& e : kTableValues)
    EXPECT_EQ(TableCellFormula(xls, e.sheet, e.row, e.col),
              TableCellFormula(file, e.sheet, e.row, e.col));
  ExpectTableValues(xls);
}

namespace {

const TXlsxTable& FirstTable(TXlsFile& file, int32_t sheet = 0) {
  return file.Get_Workbook().Get_Sheets().Get_Item(sheet)->XlsxTables.Get_Item(0);
}

std::string Attribute(const std::vector<TXlsxKeptAttribute>& attributes, const char16_t* name) {
  for (const TXlsxKeptAttribute& a : attributes)
    if (a.first == name) return rtl::ToUtf8(a.second);
  return "-";
}

}  // namespace

// What the table records of an XLS file hold of a table survives XLSX -> XLS -> XLS -> XLSX.
TEST(XlsFileTables, XlsSavesWriteTheTablesAndReadThemBack) {
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  // The totals formula of the third column entered as an array formula, as the records mark it.
  file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0).Columns[2].TotalsRowArray =
      true;
  TXlsFile xls;
  OpenTableBook(xls, SaveTableBook(file, TFileFormats::Xls));
  ASSERT_EQ(xls.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Count(), 1);
  EXPECT_TRUE(xls.Get_Workbook().Get_Sheets().Get_Item(0)->TableFeatures.IsEmpty());
  const TXlsxTable& table = FirstTable(xls);
  EXPECT_EQ(rtl::ToUtf8(table.Name), "Sales");
  EXPECT_EQ(rtl::ToUtf8(table.RefName()), "Sales");
  EXPECT_EQ(table.Id, 4);
  EXPECT_EQ(table.Range, TXlsCellRange::Create(0, 0, 4, 2));
  EXPECT_EQ(table.HeaderRowCount, 1);
  EXPECT_EQ(table.TotalsRowCount, 1);
  EXPECT_TRUE(table.HasAutoFilter);
  EXPECT_EQ(table.AutoFilterRange, TXlsCellRange::Create(0, 0, 3, 2));
  ASSERT_EQ(table.Columns.size(), 3u);
  struct TColumnCase {
    const char* name;
    int32_t id;
    const char* function;
    const char* label;
    const char* formula;
    const char* totalsFormula;
  } columns[] = {
      {"Item", 1, "-", "Total", "", ""},
      {"Amount", 2, "sum", "-", "", ""},
      {"Twice [x]", 3, "custom", "-", "Sales[[#This Row],[Amount]]*2", "SUM(Sales[Twice '[x']])"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(columns[i].name);
    EXPECT_EQ(rtl::ToUtf8(table.Columns[i].Name), columns[i].name);
    EXPECT_EQ(table.Columns[i].Id, columns[i].id);
    EXPECT_EQ(Attribute(table.Columns[i].Attributes, u"totalsRowFunction"), columns[i].function);
    EXPECT_EQ(Attribute(table.Columns[i].Attributes, u"totalsRowLabel"), columns[i].label);
    EXPECT_EQ(rtl::ToUtf8(table.Columns[i].CalculatedColumnFormula), columns[i].formula);
    EXPECT_EQ(rtl::ToUtf8(table.Columns[i].TotalsRowFormula), columns[i].totalsFormula);
    EXPECT_EQ(table.Columns[i].TotalsRowArray, i == 2);
    EXPECT_TRUE(table.Columns[i].XlsCalculatedColumnFormula.empty());
  }
  // The sort state, by the amounts from the largest.
  ASSERT_TRUE(table.Sort.Present);
  EXPECT_EQ(table.Sort.Ref, TXlsCellRange::Create(1, 0, 3, 2));
  ASSERT_EQ(table.Sort.Conditions.size(), 1u);
  EXPECT_EQ(table.Sort.Conditions[0].Ref, TXlsCellRange::Create(1, 1, 3, 1));
  EXPECT_TRUE(table.Sort.Conditions[0].Descending);
  EXPECT_TRUE(table.Style.Present);
  EXPECT_EQ(rtl::ToUtf8(table.Style.Name), "TableStyleMedium2");
  EXPECT_TRUE(table.Style.ShowRowStripes);
  EXPECT_FALSE(table.Style.ShowFirstColumn || table.Style.ShowColumnStripes);
  EXPECT_TRUE(xls.Get_Workbook().Get_Globals().HasTableName(u"Sales"));
  // Formulas typed later name the table read from the XLS file (which holds plain references).
  xls.SetCellValue(2, 3, 1, TCellValue::Create(TFormula::Create(u"=SUM(Sales[Amount])")), 0);
  EXPECT_EQ(RecalculatedValue(xls, 2, 3, 1), 60);
  const std::vector<uint8_t> fromXls = SaveTableBook(xls, TFileFormats::Xlsx);
  const std::string summary = package_parts::PartText(fromXls, u"xl/worksheets/sheet2.xml");
  EXPECT_TRUE(Holds(summary, "<c r=\"A3\"><f>SUM(Sales[Amount])</f>")) << summary;
  // The cells of the calculated column and of the totals row have their structured references
  // again (the XLS file held the cells they stand for); other cells keep the plain form.
  const std::string sales = package_parts::PartText(fromXls, u"xl/worksheets/sheet1.xml");
  for (const char* cell : {"<c r=\"C2\"><f>Sales[[#This Row],[Amount]]*2</f>",
                           "<c r=\"C3\"><f>Sales[[#This Row],[Amount]]*2</f>",
                           "<c r=\"C4\"><f>Sales[[#This Row],[Amount]]*2</f>",
                           "<c r=\"B5\"><f>SUBTOTAL(109,Sales[Amount])</f>",
                           "<c r=\"C5\"><f>SUM(Sales[Twice '[x']])</f>"})
    EXPECT_TRUE(Holds(sales, cell)) << cell << "\n" << sales;
  ExpectTableValues(xls);

  // XLS again: the same table.
  TXlsFile twice;
  OpenTableBook(twice, SaveTableBook(xls, TFileFormats::Xls));
  EXPECT_EQ(FirstTable(twice), table);
  // And a package: the table part.
  const std::vector<uint8_t> package = SaveTableBook(twice, TFileFormats::Xlsx);
  const std::string part = package_parts::PartText(package, u"xl/tables/table1.xml");
  for (const char* piece :
       {"id=\"4\"", "displayName=\"Sales\"", "ref=\"A1:C5\"", "totalsRowCount=\"1\"",
        "<autoFilter ref=\"A1:C4\"", "name=\"Amount\" totalsRowFunction=\"sum\"",
        "name=\"Item\" totalsRowLabel=\"Total\"", "name=\"TableStyleMedium2\"",
        "<calculatedColumnFormula>Sales[[#This Row],[Amount]]*2</calculatedColumnFormula>",
        "<totalsRowFormula array=\"1\">SUM(Sales[Twice '[x']])</totalsRowFormula>",
        "<sortState ref=\"A2:C4\"><sortCondition descending=\"1\" ref=\"B2:B4\" /></sortState>"})
    EXPECT_TRUE(Holds(part, piece)) << piece << " in " << part;
}

// A table of many long column names needs more than one record; one without a header row keeps
// the formats of that missing row; comments and display names go in their own records.
TEST(XlsFileTables, XlsTableRecordsCarryLargeAndHeaderlessTables) {
  TXlsFile file;
  file.NewFile(1);
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  auto wide = std::make_unique<TXlsxTable>();
  wide->Id = 7;
  wide->Name = u"Wide";
  wide->DisplayName = u"WideList";
  wide->Attributes.emplace_back(u"comment", u"long names");
  wide->Range = TXlsCellRange::Create(0, 0, 2, 199);
  for (int32_t i = 0; i < 200; ++i) {
    TXlsxTableColumn column;
    column.Id = i + 1;
    column.Name = u"Column with a long name \u00e9\u4e2d " + rtl::IntToStr(i);
    wide->Columns.push_back(std::move(column));
    file.SetCellValue(1, 1, i + 1, TCellValue::Create(wide->Columns.back().Name), 0);
  }
  auto bare = std::make_unique<TXlsxTable>();
  bare->Id = 9;
  bare->Name = bare->DisplayName = u"Bare";
  bare->HeaderRowCount = 0;
  bare->TotalsRowShown = false;
  bare->Range = TXlsCellRange::Create(10, 0, 12, 1);
  for (const char16_t* name : {u"A", u"B"}) {
    bare->Columns.emplace_back();
    bare->Columns.back().Id = static_cast<int32_t>(bare->Columns.size());
    bare->Columns.back().Name = name;
  }
  sheet.AddReadTable(std::move(wide));
  sheet.AddReadTable(std::move(bare));
  const TXlsxTableList expected = [&] {
    TXlsxTableList copy;
    sheet.XlsxTables.CopyTo(copy);
    return copy;
  }();

  TXlsFile xls;
  OpenTableBook(xls, SaveTableBook(file, TFileFormats::Xls));
  const TXlsxTableList& read = xls.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables;
  ASSERT_EQ(read.Get_Count(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(read.Get_Item(i), expected.Get_Item(i));
}

TEST(XlsFileTables, XlrdReadsTheValuesOfTheXlsSave) {
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  file.Recalc(true);
  const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xls);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quorvex-tables-" + std::to_string(getpid()) + ".xls");
  {
    rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
  }
  const std::string read = testing_paths::RunPython(python, R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sales, summary = book.sheet_by_name('Sales'), book.sheet_by_name('Summary')
print([sales.cell_value(r, 2) for r in range(1, 5)], sales.cell_value(4, 1))
print([summary.cell_value(0, c) for c in range(5)])
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read,
            "[20.0, 40.0, 60.0, 120.0] 60.0\n"
            "[60.0, 15.0, 2.0, 120.0, 120.0]\n");
}

// A table whose records hold what the model does not read (here a table of an outside source) is
// kept as its records: rows inserted above it carry it whole with the ranges its records name, its
// header row deleted leaves it without one, and the records go into the next XLS save as they
// then stand, beside the cells they describe.
TEST(XlsFileTables, TableRecordsKeptAsReadMoveWholeAndSurviveXlsSaves) {
  TXlsFile package;
  OpenTableBook(package, SalesTablePackage());
  package.Recalc(true);
  std::vector<uint8_t> xls = SaveTableBook(package, TFileFormats::Xls);
  // FEAT11 repeats its id at the head of its data; after that head and the table's range comes
  // the kind of source the table has: 2 (an XML map) is one the model does not read.
  const uint8_t feat11[] = {0x72, 0x08};
  auto at = xls.begin();
  for (; (at = std::search(at, xls.end(), std::begin(feat11), std::end(feat11))) != xls.end(); ++at)
    if (xls.end() - at > 40 && at[4] == 0x72 && at[5] == 0x08) break;
  ASSERT_NE(at, xls.end()) << "no table record in the XLS save";
  at[4 + 35] = 2;

  TXlsFile file;
  OpenTableBook(file, xls);
  TWorkbook& book = file.Get_Workbook();
  TSheet& sales = *book.Get_Sheets().Get_Item(0);
  ASSERT_EQ(sales.XlsxTables.Get_Count(), 0);
  ASSERT_FALSE(sales.TableFeatures.IsEmpty());
  // The table's range as its FEAT11 names it (first and last row, first and last column).
  const auto tableRange = [](const TSheet& sheet) {
    const int32_t i = sheet.TableFeatures.IndexOf(0x0872);
    if (i < 0) return std::vector<int>{};
    const TxBaseRecord& r = *sheet.TableFeatures.Get_Item(i);
    return std::vector<int>{r.GetWord(27), r.GetWord(29), r.GetWord(31), r.GetWord(33)};
  };
  ASSERT_EQ(tableRange(sales), (std::vector<int>{0, 4, 0, 2}));

  // Its header row deleted leaves it without one: the rows below move up into its range.
  {
    TXlsFile headless;
    OpenTableBook(headless, xls);
    const TSheet& sheet = *headless.Get_Workbook().Get_Sheets().Get_Item(0);
    EXPECT_EQ(testing_errors::ErrorOf([&] {
                headless.Get_Workbook().DeleteRange(
                    0, TXlsCellRange::Create(0, 0, 0, TVzConsts::Get_Max_Columns()), 2, true);
              }),
              -1);
    EXPECT_EQ(tableRange(sheet), (std::vector<int>{0, 3, 0, 2}));
    EXPECT_EQ(sheet.TableFeatures.Get_Item(sheet.TableFeatures.IndexOf(0x0872))->GetCardinal(43),
              0);
  }
  book.InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 0, TVzConsts::Get_Max_Columns()), 0, 0, 1,
                          0, 2, 2);
  EXPECT_EQ(tableRange(sales), (std::vector<int>{1, 5, 0, 2}));
  EXPECT_EQ(TableCellFormula(file, 1, 3, 1), "a");
  EXPECT_EQ(RecalculatedValue(file, 1, 5, 3), 60);
  std::vector<TBytes> kept;
  for (int32_t i = 0; i < sales.TableFeatures.Get_Count(); ++i)
    kept.push_back(sales.TableFeatures.Get_Item(i)->Data);

  const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xls);
  TXlsFile again;
  OpenTableBook(again, saved);
  const TSheet& reread = *again.Get_Workbook().Get_Sheets().Get_Item(0);
  ASSERT_EQ(reread.TableFeatures.Get_Count(), static_cast<int32_t>(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(reread.TableFeatures.Get_Item(static_cast<int32_t>(i))->Data, kept[i]) << i;
  EXPECT_EQ(reread.XlsxTables.Get_Count(), 0);

  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quorvex-kept-tables-" + std::to_string(getpid()) + ".xls");
  {
    rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
  }
  const std::string read = testing_paths::RunPython(python, R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sales = book.sheet_by_name('Sales')
print(book.sheet_names())
print([sales.cell_value(r, 0) for r in range(6)], [sales.cell_value(r, 1) for r in range(2, 5)])
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read,
            "['Sales', 'Summary']\n"
            "['', 'Item', 'a', 'b', 'c', 'Total'] [10.0, 20.0, 30.0]\n");
}

TEST(XlsFileTables, FormulasTypedIntoTheWorkbookUseItsTables) {
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  int32_t xf = 0;
  file.SetCellValue(2, 3, 1, TCellValue::Create(TFormula::Create(u"=AVERAGE(Sales[Amount])")), 0);
  EXPECT_EQ(RecalculatedValue(file, 2, 3, 1), 20);
  EXPECT_EQ(TableCellFormula(file, 2, 3, 1), "=AVERAGE(Sales!$B$2:$B$4)");
  // A column the table does not have names nothing: refused as the user types it.
  EXPECT_ANY_THROW(
      file.SetCellValue(2, 3, 2, TCellValue::Create(TFormula::Create(u"=SUM(Sales[Price])")), 0));
  EXPECT_TRUE(file.GetCellValue(2, 3, 2, xf).IsEmpty());
  const std::string sheet2 =
      package_parts::PartText(SaveTableBook(file, TFileFormats::Xlsx), u"xl/worksheets/sheet2.xml");
  EXPECT_TRUE(Holds(sheet2, "<f>AVERAGE(Sales[Amount])</f>")) << sheet2;
}

TEST(XlsFileTables, ReferencesToWhatATableLacksBecomeErrors) {
  // A totals row the table does not have, a column it does not have, a table that is not there,
  // and "this row" outside its rows: the workbook still opens.
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Amount</t></is></c></row>)"
      R"(<row r="2"><c r="A2"><v>5</v></c></row><row r="4">)"
      R"(<c r="A4"><f>SUM(T1[#Totals])</f></c><c r="B4"><f>SUM(T1[Price])</f></c>)"
      R"(<c r="C4"><f>SUM(T9[Amount])</f></c><c r="D4"><f>T1[[#This Row],[Amount]]</f></c>)"
      R"(<c r="E4"><f>SUM(T1[])</f></c></row>)"
      R"(</sheetData><tableParts count="1"><tablePart r:id="rId1"/></tableParts>)");
  const std::string table =
      TablePartXml(R"(id="1" name="T1" displayName="T1" ref="A1:A2")",
                   R"(<tableColumns count="1"><tableColumn id="1" name="Amount"/></tableColumns>)");
  TXlsFile file;
  OpenTableBook(file, Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
                              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                              {{"worksheets/sheet1.xml", sheet},
                               {"worksheets/_rels/sheet1.xml.rels",
                                Rels(Rel("rId1", kTablePartRel, "../tables/table1.xml"))},
                               {"tables/table1.xml", table}}));
  EXPECT_EQ(TableCellFormula(file, 1, 4, 1), "=SUM(#REF!)");
  EXPECT_EQ(TableCellFormula(file, 1, 4, 2), "=SUM(#REF!)");
  EXPECT_EQ(TableCellFormula(file, 1, 4, 3), "=SUM(#REF!)");
  EXPECT_EQ(TableCellFormula(file, 1, 4, 4), "=#VALUE!");
  EXPECT_EQ(TableCellFormula(file, 1, 4, 5), "=SUM($A$2)");
  EXPECT_EQ(RecalculatedValue(file, 1, 4, 5), 5);
  const std::string saved =
      package_parts::PartText(SaveTableBook(file, TFileFormats::Xlsx), u"xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Holds(saved, "<f>SUM(T1[])</f>") && Holds(saved, "<f>SUM(#REF!)</f>")) << saved;
}

TEST(XlsFileTables, OpenpyxlReadsTheSavedTablesAndFormulas) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  file.Recalc(true);
  const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xlsx);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quorvex-tables-" + std::to_string(getpid()) + ".xlsx");
  {
    rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
  }
  const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb['Sales']
for name in ws.tables:
    t = ws.tables[name]
    print(name, t.ref, t.totalsRowCount, [c.name for c in t.tableColumns])
print(ws['C3'].value, ws['B5'].value)
print(wb['Summary']['A1'].value, wb['Summary']['C1'].value)
values = openpyxl.load_workbook(sys.argv[1], data_only=True)
print(values['Summary']['A1'].value, values['Sales']['C5'].value)
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read,
            "Sales A1:C5 1 ['Item', 'Amount', 'Twice [x]']\n"
            "=Sales[[#This Row],[Amount]]*2 =SUBTOTAL(109,Sales[Amount])\n"
            "=SUM(Sales[Amount]) =COUNTA(Sales[[#Headers],[Item]:[Amount]])\n"
            "60 120\n");
}

namespace {

// The formula cells of SalesTablePackage(true): its table's and Summary's, and the link's.
std::vector<TExpectedValue> LinkedBookValues() {
  std::vector<TExpectedValue> values(std::begin(kTableValues), std::end(kTableValues));
  values.push_back({2, 1, 6, 84});
  return values;
}

// The text of a cell's formula with its structured references written as the cells they
// stand for: what two formulas naming the same cells share whatever their form.
std::string PlainFormula(TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
  const TFormulaRecord* formula = file.Get_Workbook()
                                      .Get_Sheets()
                                      .Get_Item(sheet - 1)
                                      ->Cells->GetCell(row - 1, col - 1)
                                      .Get_AsFormula();
  if (!formula) return "-";
  TParsedTokenList tokens = formula->GetData().Clone();
  for (TBaseParsedToken& token : tokens.Tokens()) token.StructRef.reset();
  return rtl::ToUtf8(TFormulaConvertInternalToText::AsString(
      tokens, file.Get_Workbook().GetFormulaContext(), false, row - 1, col - 1));
}

std::string DefinedName(TXlsFile& file, const char16_t* name) {
  TWorkbookGlobals& g = file.Get_Workbook().Get_Globals();
  for (int32_t i = 0; i < g.Names.NameCount(); ++i)
    if (g.Names.NameText(i) == name)
      return rtl::ToUtf8(TFormulaConvertInternalToText::AsString(
          g.Names.Get_Item(i)->Get_FormulaData(), file.Get_Workbook().GetFormulaContext(), false,
          -1, -1));
  return "-";
}

// The workbook with a link and a table saved as a package directly, and through an XLS file.
struct TRoundTrips {
  std::vector<uint8_t> Xlsx, Xls, XlsThenXlsx;
};

TRoundTrips LinkedBookRoundTrips(TXlsFile& file) {
  OpenTableBook(file, SalesTablePackage(true));
  file.Recalc(true);
  TRoundTrips saved{
      SaveTableBook(file, TFileFormats::Xlsx), SaveTableBook(file, TFileFormats::Xls), {}};
  TXlsFile xls;
  OpenTableBook(xls, saved.Xls);
  saved.XlsThenXlsx = SaveTableBook(xls, TFileFormats::Xlsx);
  return saved;
}

}  // namespace

// A workbook whose formula and name reach another book and whose formulas name a table, saved
// as a package directly and through an XLS file and opened again: the same formulas (outside
// the table's own columns, an XLS file keeps the cells a structured reference stands for), names,
// links, table and cached values.
TEST(XlsFileTables, LinksNamesAndTablesSurviveBothRoadsToAPackage) {
  TXlsFile file;
  const TRoundTrips saved = LinkedBookRoundTrips(file);
  struct TRoad {
    const char* what;
    const std::vector<uint8_t>* package;
    bool plainOutsideTable;
  } roads[] = {{"xlsx", &saved.Xlsx, false}, {"xls, then xlsx", &saved.XlsThenXlsx, true}};
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.what);
    TXlsFile back;
    OpenTableBook(back, *road.package);
    for (const TExpectedValue& e : LinkedBookValues()) {
      SCOPED_TRACE("sheet " + std::to_string(e.sheet) + " row " + std::to_string(e.row) + " col " +
                   std::to_string(e.col));
      int32_t xf = 0;
      EXPECT_EQ(back.GetCellValue(e.sheet, e.row, e.col, xf).FormulaResult.AsNumber(), e.value);
      const bool named = e.sheet == 2 && e.col <= 5;
      if (road.plainOutsideTable && named)
        EXPECT_EQ(PlainFormula(back, e.sheet, e.row, e.col),
                  PlainFormula(file, e.sheet, e.row, e.col));
      else
        EXPECT_EQ(TableCellFormula(back, e.sheet, e.row, e.col),
                  TableCellFormula(file, e.sheet, e.row, e.col));
    }
    EXPECT_EQ(DefinedName(back, u"Rate"), DefinedName(file, u"Rate"));
    EXPECT_EQ(DefinedName(back, u"Doubled"),
              road.plainOutsideTable ? "Sales!$C$2:$C$4" : DefinedName(file, u"Doubled"));
    EXPECT_EQ(back.Get_LinkCount(), file.Get_LinkCount());
    const TXlsxTable& table = FirstTable(back);
    const TXlsxTable& original = FirstTable(file);
    EXPECT_EQ(table.Range, original.Range);
    EXPECT_EQ(rtl::ToUtf8(table.RefName()), rtl::ToUtf8(original.RefName()));
    ASSERT_EQ(table.Columns.size(), original.Columns.size());
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      EXPECT_EQ(table.Columns[i].Name, original.Columns[i].Name);
      EXPECT_EQ(table.Columns[i].CalculatedColumnFormula,
                original.Columns[i].CalculatedColumnFormula);
      EXPECT_EQ(table.Columns[i].TotalsRowFormula, original.Columns[i].TotalsRowFormula);
    }
  }
}

// openpyxl reads both packages to the same formulas, names, link, table and cached values; so
// does it read what LibreOffice, opening both, saves of them (one LibreOffice run for both).
TEST(XlsFileTables, OpenpyxlReadsBothRoadsToAPackageAlike) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TXlsFile file;
  const TRoundTrips saved = LinkedBookRoundTrips(file);
  std::vector<std::string> paths;
  for (const std::vector<uint8_t>* package : {&saved.Xlsx, &saved.XlsThenXlsx}) {
    paths.push_back(testing_paths::UniqueTempPath("quorvex-linked-tables", ".xlsx").string());
    rtl::TFileStream out(paths.back(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(*package));
  }
  const std::string libreOffice =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertEachScript("xlsx", R"(
import openpyxl
for path in converted:
    if not os.path.exists(path):
        print('NOT-CONVERTED'); continue
    wb = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    sales, summary = wb['Sales'], wb['Summary']
    print(sorted(sales.tables.items()))
    print(sales['C3'].value, sales['B5'].value, sales['C5'].value, summary['F1'].value)
    names = wb.defined_names
    names = names.values() if hasattr(names, 'values') else names.definedName
    print(*sorted((d.name, d.attr_text) for d in names))
    print(values['Sales']['C3'].value, values['Sales']['C5'].value,
          values['Summary']['A1'].value, values['Summary']['F1'].value)
)"),
                               paths);
  const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
for path in sys.argv[1:]:
    wb = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    sales, summary = wb['Sales'], wb['Summary']
    t = sales.tables['Sales']
    print(t.ref, t.totalsRowCount, [(c.name, c.calculatedColumnFormula.attr_text
          if c.calculatedColumnFormula else None, c.totalsRowFormula.attr_text
          if c.totalsRowFormula else None) for c in t.tableColumns])
    print(sales['C3'].value, sales['B5'].value, sales['C5'].value, summary['F1'].value)
    print(wb.defined_names['Rate'].attr_text,
          [(l.file_link.Target, list(l.externalBook.sheetNames.sheetName))
           for l in wb._external_links])
    print(values['Sales']['C5'].value, values['Summary']['A1'].value,
          values['Summary']['F1'].value)
)",
                                                    paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  const std::string book =
      "A1:C5 1 [('Item', None, None), ('Amount', None, None), ('Twice [x]', "
      "'Sales[[#This Row],[Amount]]*2', \"SUM(Sales[Twice '[x']])\")]\n"
      "=Sales[[#This Row],[Amount]]*2 =SUBTOTAL(109,Sales[Amount]) =SUM(Sales[Twice '[x']]) "
      "=[1]Rates!A1*2\n"
      "[1]Rates!$B$2 [('Rates.xlsx', ['Rates'])]\n"
      "120 60 84\n";
  EXPECT_EQ(read, book + book);
  if (libreOffice == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // The same again from LibreOffice's saves of both, but for the name an XLS file holds as the
  // cells its structured reference stands for.
  const auto fromLibreOffice = [](const std::string& doubled) {
    return "[('Sales', 'A1:C5')]\n"
           "=Sales[[#This Row],[Amount]]*2 =SUBTOTAL(109,Sales[Amount]) "
           "=SUM(Sales[Twice '[x']]) =[1]Rates!A1*2\n"
           "('Doubled', " +
           doubled +
           ") ('Rate', '[1]Rates!$B$2')\n"
           "40 120 60 84\n";
  };
  EXPECT_EQ(libreOffice,
            fromLibreOffice("\"Sales[Twice '[x']]\"") + fromLibreOffice("'Sales!$C$2:$C$4'"));
}

// LibreOffice, a reader written apart from ours, opens the saved table sheet to the same cells.
// Both saves: the package with its table part, the XLS file with its table records and the
// formulas that name the table by its id.
TEST(XlsFileTables, LibreOfficeReadsTheSavedTableSheet) {
  const std::string python = testing_paths::PythonWith("shutil, subprocess");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  file.Recalc(true);
  // Both saves converted in one run of LibreOffice.
  std::vector<std::vector<std::string>> paths;
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    const bool xls = format == TFileFormats::Xls;
    const std::vector<uint8_t> saved = SaveTableBook(file, format);
    const std::filesystem::path path = testing_paths::UniqueTempPath(
        xls ? "quorvex-tables-lo-xls" : "quorvex-tables-lo-xlsx", xls ? ".xls" : ".xlsx");
    {
      rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(saved));
    }
    paths.push_back({path.string()});
  }
  const std::vector<std::string> read = testing_paths::RunLibreOfficeEach(
      python, "csv:Text - txt - csv (StarCalc):44,34,76",
      "sys.stdout.buffer.write(open(converted, 'rb').read() if os.path.exists(converted) "
      "else b'NO-CSV')",
      paths);
  for (const auto& path : paths) std::filesystem::remove(path.front());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "xlsx" : "xls");
    if (read[i] == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    EXPECT_EQ(read[i],
              "Item,Amount,Twice [x]\n"
              "a,10,20\n"
              "b,20,40\n"
              "c,30,60\n"
              "Total,60,120\n");
  }
}

namespace {

int32_t TableEditError(const std::function<void()>& edit) {
  try {
    edit();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

}  // namespace

TEST(XlsFileTables, TablesFollowRowsAndColumnsShiftedThroughThem) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  const auto rows = [&](int first, int last) {
    return TXlsCellRange::Create(first, 0, last, maxCol);
  };
  const auto cols = [&](int first, int last) {
    return TXlsCellRange::Create(0, first, maxRow, last);
  };
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    const char* ref;      // the table's range afterwards
    const char* columns;  // its column names
    const char* summary;  // Summary!A1 in the saved package
    double total;         // and its value
    const char* sort;     // the table's sort state: its cells and its key's
  } cases[] = {
      {"rows inserted above it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, rows(0, 0), 0, 0, 2, 0, 2, 2); }, "A3:C7",
       "Item|Amount|Twice [x]|", "<f>SUM(Sales[Amount])</f>", 60, "A4:C6 B4:B6"},
      {"a row inserted among its data",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, rows(2, 2), 2, 0, 1, 0, 2, 2); }, "A1:C6",
       "Item|Amount|Twice [x]|", "<f>SUM(Sales[Amount])</f>", 60, "A2:C5 B2:B5"},
      {"a data row deleted", [&](TWorkbook& w) { w.DeleteRange(0, rows(2, 2), 2, true); }, "A1:C4",
       "Item|Amount|Twice [x]|", "<f>SUM(Sales[Amount])</f>", 40, "A2:C3 B2:B3"},
      {"a column inserted inside it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cols(1, 1), 0, 1, 0, 1, 2, 3); }, "A1:D5",
       "Item|Column1|Amount|Twice [x]|", "<f>SUM(Sales[Amount])</f>", 60, "A2:D4 C2:C4"},
      {"a column inserted before it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cols(0, 0), 0, 0, 0, 1, 2, 3); }, "B1:D5",
       "Item|Amount|Twice [x]|", "<f>SUM(Sales[Amount])</f>", 60, "B2:D4 C2:C4"},
      {"its first column deleted", [&](TWorkbook& w) { w.DeleteRange(0, cols(0, 0), 3, true); },
       "A1:B5", "Amount|Twice [x]|", "<f>SUM(Sales[Amount])</f>", 60, "A2:B4 A2:A4"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenTableBook(file, SalesTablePackage());
    c.edit(file.Get_Workbook());
    const TXlsxTable& table = file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0);
    std::string names;
    for (const TXlsxTableColumn& column : table.Columns) names += rtl::ToUtf8(column.Name) + "|";
    EXPECT_EQ(names, c.columns);
    const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xlsx);
    const std::string part = package_parts::PartText(saved, u"xl/tables/table1.xml");
    EXPECT_TRUE(Holds(part, std::string("ref=\"") + c.ref + "\"")) << part;
    std::string sort;
    if (table.Sort.Present) {
      sort = rtl::ToUtf8(xml_text::RefOf(table.Sort.Ref));
      for (const TXlsxSortCondition& key : table.Sort.Conditions)
        sort += " " + rtl::ToUtf8(xml_text::RefOf(key.Ref));
      EXPECT_TRUE(Holds(part, "<sortState ref=\"" + sort.substr(0, sort.find(' ')) + "\">"))
          << part;
    }
    EXPECT_EQ(sort, c.sort);
    const std::string summary = package_parts::PartText(saved, u"xl/worksheets/sheet2.xml");
    EXPECT_TRUE(Holds(summary, c.summary)) << summary;
    TXlsFile again;
    OpenTableBook(again, saved);
    EXPECT_EQ(RecalculatedValue(again, 2, 1, 1), c.total);
  }
  // A new column's header cell holds its name, as every header cell of a table does.
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  file.Get_Workbook().InsertAndCopyRange(0, cols(1, 1), 0, 1, 0, 1, 2, 3);
  int32_t xf = 0;
  EXPECT_EQ(rtl::ToUtf8(file.GetCellValue(1, 1, 2, xf).AsString().Value), "Column1");
}

// Edits through part of a table, or through its header or totals row, or that move cells on its
// sheet: the table follows as far as it can, and goes where nothing of its data is left.
TEST(XlsFileTables, TablesFollowEditsThroughPartOfThem) {
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  const auto rows = [&](int first, int last) {
    return TXlsCellRange::Create(first, 0, last, maxCol);
  };
  const auto cell = [](int row, int col) { return TXlsCellRange::Create(row, col, row, col); };
  struct TCase {
    const char* what;
    std::function<void(TXlsFile&)> edit;
    const char* table;    // the saved table's range and rows, "" when it went
    const char* columns;  // its column names
    const char* summary;  // Summary!A1 in the saved package
    double total;         // and its value (-1: an error)
  } cases[] = {
      {"its header row deleted",
       [&](TXlsFile& f) { f.Get_Workbook().DeleteRange(0, rows(0, 0), 2, true); },
       "ref=\"A1:C4\" headerRowCount=\"0\" totalsRowCount=\"1\"", "Item|Amount|Twice [x]|",
       "<f>SUM(Sales[Amount])</f>", 60},
      {"its totals row deleted",
       [&](TXlsFile& f) { f.Get_Workbook().DeleteRange(0, rows(4, 4), 2, true); },
       "ref=\"A1:C4\"><autoFilter ref=\"A1:C4\"", "Item|Amount|Twice [x]|",
       "<f>SUM(Sales[Amount])</f>", 60},
      {"all its data rows deleted",
       [&](TXlsFile& f) { f.Get_Workbook().DeleteRange(0, rows(1, 3), 2, true); }, "", "",
       "<f>SUM(Sales!#REF!)</f>", -1},
      {"rows shifted under part of it",
       [&](TXlsFile& f) {
         f.Get_Workbook().InsertAndCopyRange(0, TXlsCellRange::Create(2, 0, 2, 1), 2, 0, 1, 0, 2,
                                             2);
       },
       "ref=\"A1:C5\" totalsRowCount=\"1\"", "Item|Amount|Twice [x]|",
       "<f>SUM(Sales!$B$2:$B$5)</f>", 60},
      {"a header cell shifted down: the emptied cell takes the name again",
       [&](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(0, cell(0, 1), 0, 1, 1, 0, 0, 4); },
       "ref=\"A1:C5\" totalsRowCount=\"1\"", "Item|Amount|Twice [x]|",
       "<f>SUM(Sales!$B$3:$B$5)</f>", 60},
      {"text moved into the header names the column",
       [&](TXlsFile& f) {
         f.SetCellValue(1, 1, 5, TCellValue::Create(UString(u"Price")), 0);
         f.Get_Workbook().MoveRange(0, cell(0, 4), 0, 1);
       },
       "ref=\"A1:C5\" totalsRowCount=\"1\"", "Item|Price|Twice [x]|", "<f>SUM(Sales[Price])</f>",
       60},
      {"cells moved beside it",
       [&](TXlsFile& f) { f.Get_Workbook().MoveRange(0, TXlsCellRange::Create(7, 0, 8, 1), 9, 0); },
       "ref=\"A1:C5\" totalsRowCount=\"1\"", "Item|Amount|Twice [x]|", "<f>SUM(Sales[Amount])</f>",
       60},
      {"the whole table moved",
       [&](TXlsFile& f) {
         f.Get_Workbook().MoveRange(0, TXlsCellRange::Create(0, 0, 4, 2), 10, 4);
       },
       "ref=\"E11:G15\" totalsRowCount=\"1\"", "Item|Amount|Twice [x]|",
       "<f>SUM(Sales[Amount])</f>", 60},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenTableBook(file, SalesTablePackage());
    c.edit(file);
    const TXlsxTableList& tables = file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables;
    std::string names;
    if (!tables.IsEmpty())
      for (const TXlsxTableColumn& column : tables.Get_Item(0).Columns)
        names += rtl::ToUtf8(column.Name) + "|";
    EXPECT_EQ(names, c.columns);
    EXPECT_EQ(file.Get_Workbook().Get_Globals().HasTableName(u"Sales"), !tables.IsEmpty());
    const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xlsx);
    if (*c.table) {
      const std::string part = package_parts::PartText(saved, u"xl/tables/table1.xml");
      EXPECT_TRUE(Holds(part, c.table)) << part;
    } else {
      EXPECT_TRUE(tables.IsEmpty());
    }
    const std::string summary = package_parts::PartText(saved, u"xl/worksheets/sheet2.xml");
    EXPECT_TRUE(Holds(summary, c.summary)) << summary;
    TXlsFile again;
    OpenTableBook(again, saved);
    again.Recalc(true);
    int32_t xf = 0;
    const TSingleFormulaValue total = again.GetCellValue(2, 1, 1, xf).FormulaResult;
    if (c.total < 0)
      EXPECT_EQ(total.Kind, TSingleFormulaValueKind::Error);
    else
      EXPECT_EQ(total.AsNumber(), c.total);
  }
}

namespace {

// `text` with "{I}", "{A}" and "{T}" standing for the names of Sales's three columns as
// formulas write them.
std::string WithColumns(std::string text, const char* item, const char* amount, const char* twice) {
  for (const auto& [mark, name] : {std::pair{"{I}", item}, {"{A}", amount}, {"{T}", twice}})
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, 3, name);
  return text;
}

}  // namespace

// A column takes the text written into its header cell as its name: the formulas naming it (of
// cells on both sheets, of a defined name, the table's own) name it so in both saves, instead of
// falling back to the cells they stand for. Names traded between columns land on the right ones.
TEST(XlsFileTables, FormulasFollowARenamedColumn) {
  struct TCase {
    const char* what;
    std::function<void(TXlsFile&)> edit;
    const char* item;  // the columns' names afterwards, as formulas write them
    const char* amount;
    const char* twice;
  } cases[] = {
      {"text written into a header cell",
       [](TXlsFile& f) { f.SetCellValue(1, 1, 2, TCellValue::Create(UString(u"Price")), 0); },
       "Item", "Price", "Twice '[x']"},
      {"the column the defined name holds",
       [](TXlsFile& f) { f.SetCellValue(1, 1, 3, TCellValue::Create(UString(u"Twice")), 0); },
       "Item", "Amount", "Twice"},
      {"cells copied over the header: the first column takes the second's old name",
       [](TXlsFile& f) {
         f.SetCellValue(1, 8, 1, TCellValue::Create(UString(u"Amount")), 0);
         f.SetCellValue(1, 8, 2, TCellValue::Create(UString(u"Qty")), 0);
         f.Get_Workbook().InsertAndCopyRange(0, TXlsCellRange::Create(7, 0, 7, 1), 0, 0, 1, 0, 0,
                                             0);
       },
       "Amount2", "Qty", "Twice '[x']"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenTableBook(file, SalesTablePackage());
    c.edit(file);
    const auto named = [&](const char* text) {
      return WithColumns(text, c.item, c.amount, c.twice);
    };
    const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xlsx);
    struct TPart {
      const char16_t* part;
      const char* text;
    } parts[] = {
        {u"xl/worksheets/sheet1.xml", "<f>Sales[[#This Row],[{A}]]*2</f>"},
        {u"xl/worksheets/sheet1.xml", "<f>SUBTOTAL(109,Sales[{A}])</f>"},
        {u"xl/worksheets/sheet1.xml", "<f>SUM(Sales[{T}])</f>"},
        {u"xl/worksheets/sheet2.xml", "<f>SUM(Sales[{A}])</f>"},
        {u"xl/worksheets/sheet2.xml", "<f>COUNTA(Sales[[#Headers],[{I}]:[{A}]])</f>"},
        {u"xl/worksheets/sheet2.xml", "<f>SUM(Sales[[#Data],[#Totals],[{A}]])</f>"},
        {u"xl/workbook.xml", ">Sales[{T}]</definedName>"},
        {u"xl/tables/table1.xml",
         "<calculatedColumnFormula>Sales[[#This Row],[{A}]]*2</calculatedColumnFormula>"},
        {u"xl/tables/table1.xml", "<totalsRowFormula>SUM(Sales[{T}])</totalsRowFormula>"},
    };
    for (const TPart& p : parts) {
      const std::string text = package_parts::PartText(saved, p.part);
      EXPECT_TRUE(Holds(text, named(p.text))) << named(p.text) << " in " << text;
    }
    TXlsFile again;
    OpenTableBook(again, saved);
    ExpectTableValues(again);
    // An XLS file keeps the column formulas in its table records, naming the columns by place:
    // they come back with the new names.
    TXlsFile xls;
    OpenTableBook(xls, SaveTableBook(file, TFileFormats::Xls));
    const TXlsxTable& table = FirstTable(xls);
    ASSERT_EQ(table.Columns.size(), 3u);
    EXPECT_EQ(rtl::ToUtf8(table.Columns[2].CalculatedColumnFormula),
              named("Sales[[#This Row],[{A}]]*2"));
    EXPECT_EQ(rtl::ToUtf8(table.Columns[2].TotalsRowFormula), named("SUM(Sales[{T}])"));
    // Its calculated cells and totals cell take the structured form again.
    const std::string sales = package_parts::PartText(SaveTableBook(xls, TFileFormats::Xlsx),
                                                      u"xl/worksheets/sheet1.xml");
    for (const char* cell :
         {"<c r=\"C2\"><f>Sales[[#This Row],[{A}]]*2</f>", "<c r=\"C5\"><f>SUM(Sales[{T}])</f>"})
      EXPECT_TRUE(Holds(sales, named(cell))) << named(cell) << " in " << sales;
    ExpectTableValues(xls);
  }
}

TEST(XlsFileTables, RenamedTablesAndCopiedSheetsKeepTheirReferences) {
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  TWorkbook& book = file.Get_Workbook();
  for (const char16_t* bad : {u"A1", u"1st", u"Doubled", u"Two words", u"R"}) {
    SCOPED_TRACE(rtl::ToUtf8(bad));
    EXPECT_EQ(TableEditError([&] { book.RenameTable(u"Sales", bad); }), 98);
  }
  EXPECT_EQ(TableEditError([&] { book.RenameTable(u"Missing", u"Other"); }), 98);
  book.RenameTable(u"sales", u"Revenue");
  const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xlsx);
  const std::string sheet2 = package_parts::PartText(saved, u"xl/worksheets/sheet2.xml");
  EXPECT_TRUE(Holds(sheet2, "<f>SUM(Revenue[Amount])</f>")) << sheet2;
  const std::string workbook = package_parts::PartText(saved, u"xl/workbook.xml");
  EXPECT_TRUE(Holds(workbook, ">Revenue[Twice '[x']]<")) << workbook;
  const std::string table = package_parts::PartText(saved, u"xl/tables/table1.xml");
  EXPECT_TRUE(Holds(table, "displayName=\"Revenue\"") &&
              Holds(table, "<calculatedColumnFormula>Revenue[[#This Row],[Amount]]*2<"))
      << table;
  EXPECT_TRUE(book.Get_Globals().HasTableName(u"REVENUE"));
  EXPECT_FALSE(book.Get_Globals().HasTableName(u"Sales"));

  // A copy of the sheet takes a table of its own, under a new name and id.
  book.InsertSheets(false, 0, 2, 1);
  const std::vector<uint8_t> copied = SaveTableBook(file, TFileFormats::Xlsx);
  const std::string copyTable = package_parts::PartText(copied, u"xl/tables/table2.xml");
  EXPECT_TRUE(Holds(copyTable, "displayName=\"Revenue_2\"") && Holds(copyTable, "id=\"5\""))
      << copyTable;
  const std::string copySheet = package_parts::PartText(copied, u"xl/worksheets/sheet3.xml");
  EXPECT_TRUE(Holds(copySheet, "<f>Revenue_2[[#This Row],[Amount]]*2</f>")) << copySheet;
  TXlsFile again;
  OpenTableBook(again, copied);
  EXPECT_EQ(RecalculatedValue(again, 3, 5, 3), 120);

  // Deleting the sheet frees the name.
  book.DeleteSheets(2, 1);
  EXPECT_FALSE(book.Get_Globals().HasTableName(u"Revenue_2"));
  // And clearing the sheet: a new table may take the name.
  file.Set_ActiveSheet(1);
  file.ClearSheet();
  EXPECT_TRUE(file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.IsEmpty());
  EXPECT_FALSE(file.Get_Workbook().Get_Globals().HasTableName(u"Revenue"));
}

namespace {

// Sheet Data holds table T1 (Item, Amount over A1:B3) and a chart whose series read it: the
// categories as T1[Item], the values as T1[[#Data],[Amount]], a second series as plain cells.
std::vector<uint8_t> TableChartPackage() {
  const std::string xdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
  const std::string a = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const std::string c = "http://schemas.openxmlformats.org/drawingml/2006/chart";
  const std::string sheet =
      Worksheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c>)"
                R"(<c r="B1" t="inlineStr"><is><t>Amount</t></is></c></row>)"
                R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a</t></is></c><c r="B2"><v>10</v></c>)"
                R"(</row><row r="3"><c r="A3" t="inlineStr"><is><t>b</t></is></c>)"
                R"(<c r="B3"><v>20</v></c></row></sheetData><drawing r:id="rId1"/>)"
                R"(<tableParts count="1"><tablePart r:id="rId2"/></tableParts>)");
  const std::string table =
      TablePartXml(R"(id="1" name="T1" displayName="T1" ref="A1:B3")",
                   R"(<tableColumns count="2"><tableColumn id="1" name="Item"/>)"
                   R"(<tableColumn id="2" name="Amount"/></tableColumns>)");
  const std::string corner =
      "<xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff>";
  const std::string drawing =
      kDecl + R"(<xdr:wsDr xmlns:xdr=")" + xdr + R"(" xmlns:a=")" + a + R"(" xmlns:r=")" + kRelNs +
      R"(" xmlns:c=")" + c + R"("><xdr:twoCellAnchor><xdr:from>)" + corner + "</xdr:from><xdr:to>" +
      corner +
      R"(</xdr:to><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" )"
      R"(name="Chart 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>)"
      R"(<a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri=")" +
      c +
      R"("><c:chart r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame>)"
      R"(<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)";
  const std::string chart =
      kDecl + R"(<c:chartSpace xmlns:c=")" + c +
      R"("><c:chart><c:plotArea><c:barChart>)"
      R"(<c:barDir val="col"/><c:ser><c:idx val="0"/><c:order val="0"/>)"
      R"(<c:cat><c:strRef><c:f>T1[Item]</c:f></c:strRef></c:cat>)"
      R"(<c:val><c:numRef><c:f>T1[[#Data],[Amount]]</c:f></c:numRef></c:val></c:ser>)"
      R"(<c:ser><c:idx val="1"/><c:order val="1"/><c:val><c:numRef><c:f>Data!$B$2:$B$3</c:f>)"
      R"(</c:numRef></c:val></c:ser><c:axId val="1"/><c:axId val="2"/></c:barChart>)"
      R"(</c:plotArea></c:chart></c:chartSpace>)";
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                 {{"worksheets/sheet1.xml", sheet},
                  {"worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml") +
                        Rel("rId2", kTablePartRel, "../tables/table1.xml"))},
                  {"tables/table1.xml", table},
                  {"drawings/drawing1.xml", drawing},
                  {"drawings/_rels/drawing1.xml.rels",
                   Rels(Rel("rId1", RelType("chart"), "../charts/chart1.xml"))},
                  {"charts/chart1.xml", chart}});
}

// The series formulas of the first chart a saved package's sheet 1 shows, in order.
std::string SavedChartFormulas(const std::vector<uint8_t>& saved) {
  const std::string rels = package_parts::PartText(saved, u"xl/drawings/_rels/drawing1.xml.rels");
  const size_t at = rels.find("charts/");  // "../charts/x.xml" or "/xl/charts/x.xml"
  if (at == std::string::npos) return "no chart in " + rels;
  const std::string name = rels.substr(at, rels.find('"', at) - at);
  const std::string chart = package_parts::PartText(saved, rtl::FromUtf8("xl/" + name).c_str());
  std::string formulas;
  for (size_t f = chart.find("<c:f>"); f != std::string::npos; f = chart.find("<c:f>", f + 1))
    formulas += (formulas.empty() ? "" : " ") + chart.substr(f + 5, chart.find('<', f + 5) - f - 5);
  return formulas;
}

}  // namespace

// A chart kept from a package names a renamed table, or a renamed column, by its new name in
// every structured form it used; its other series stay as they were. The package we write opens
// again alike.
TEST(XlsFileTables, KeptChartsNameRenamedTablesAndColumns) {
  TXlsFile file;
  OpenTableBook(file, TableChartPackage());
  EXPECT_EQ(SavedChartFormulas(SaveTableBook(file, TFileFormats::Xlsx)),
            "T1[Item] T1[[#Data],[Amount]] Data!$B$2:$B$3");
  file.Get_Workbook().RenameTable(u"t1", u"Revenue");
  const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xlsx);
  EXPECT_EQ(SavedChartFormulas(saved), "Revenue[Item] Revenue[[#Data],[Amount]] Data!$B$2:$B$3");
  // Renamed again once saved, and a column renamed through its header cell: the chart follows
  // from the names it now holds.
  file.Get_Workbook().RenameTable(u"Revenue", u"Income");
  file.SetCellValue(1, 1, 2, TCellValue::Create(UString(u"Price")), 0);
  EXPECT_EQ(SavedChartFormulas(SaveTableBook(file, TFileFormats::Xlsx)),
            "Income[Item] Income[[#Data],[Price]] Data!$B$2:$B$3");
  TXlsFile again;
  OpenTableBook(again, saved);
  again.Get_Workbook().RenameTable(u"Revenue", u"Sales");
  EXPECT_EQ(SavedChartFormulas(SaveTableBook(again, TFileFormats::Xlsx)),
            "Sales[Item] Sales[[#Data],[Amount]] Data!$B$2:$B$3");
}

// A chart series naming a table the workbook lacks cannot say which cells it reads: it keeps its
// text through edits and saves rather than becoming "#REF!", and an edit of a sheet it names
// besides is refused with error 26 before anything changes.
TEST(XlsFileTables, KeptChartsNamingMissingTablesKeepTheirText) {
  struct TCase {
    const char* what;
    const char* categories;  // the first series' categories, in place of T1[Item]
    std::function<void(TWorkbook&)> edit;
    int32_t error;  // -1: done
    const char* saved;
  };
  const TXlsCellRange firstRow = TXlsCellRange::Create(0, 0, 0, TVzConsts::Get_Max_Columns());
  const std::vector<TCase> cases = {
      {"the table renamed", "Nowhere[Item]", [](TWorkbook& b) { b.RenameTable(u"T1", u"Revenue"); },
       -1, "Nowhere[Item] Revenue[[#Data],[Amount]] Data!$B$2:$B$3"},
      {"rows inserted", "Nowhere[Item]",
       [&](TWorkbook& b) { b.InsertAndCopyRange(0, firstRow, 0, 0, 1, 0, 0, 2); }, -1,
       "Nowhere[Item] T1[[#Data],[Amount]] Data!$B$3:$B$4"},
      {"a missing column", "T1[Nowhere]", [](TWorkbook& b) { b.RenameTable(u"T1", u"Revenue"); },
       -1, "T1[Nowhere] Revenue[[#Data],[Amount]] Data!$B$2:$B$3"},
      {"beside the edited sheet's cells", "(Nowhere[Item],Data!$A$2:$A$3)",
       [&](TWorkbook& b) { b.InsertAndCopyRange(0, firstRow, 0, 0, 1, 0, 0, 2); }, 26,
       "(Nowhere[Item],Data!$A$2:$A$3) T1[[#Data],[Amount]] Data!$B$2:$B$3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> source = TableChartPackage();
    std::string chart = package_parts::PartText(source, u"xl/charts/chart1.xml");
    chart.replace(chart.find("T1[Item]"), 8, c.categories);
    TXlsFile file;
    OpenTableBook(file, package_parts::WithParts(source, {{u"xl/charts/chart1.xml", chart}}));
    EXPECT_EQ(testing_errors::ErrorOf([&] { c.edit(file.Get_Workbook()); }), c.error);
    const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xlsx);
    EXPECT_EQ(SavedChartFormulas(saved), c.saved);
    TXlsFile again;
    OpenTableBook(again, saved);
    EXPECT_EQ(SavedChartFormulas(SaveTableBook(again, TFileFormats::Xlsx)), c.saved);
  }
}

// A sheet copied from another workbook takes its tables along, under names free in that
// workbook, with the differential formats and table style they name.
TEST(XlsFileTables, SheetsCopiedFromAnotherWorkbookTakeTheirTables) {
  TXlsFile source;
  OpenTableBook(source, SalesTablePackage());
  TWorkbookGlobals& from = source.Get_Workbook().Get_Globals();
  TDXFRecord format;
  format.HasNumFmt = true;
  format.NumFmtId = 170;
  format.NumFmtCode = u"0.000";
  from.Formats.XlsxDxfs.push_back(format);
  TXlsxTable& table = source.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0);
  table.Columns[1].Attributes.emplace_back(u"dataDxfId", u"0");
  table.Attributes.emplace_back(u"headerRowDxfId", u"0");
  table.Style.Name = u"Ledger";
  from.Formats.XlsxTableStyles.Present = true;
  from.Formats.XlsxTableStyles.Styles.push_back({u"Ledger", true, false, {{1, 1, 0}}});

  // The destination has a table of that name already, and formats of its own.
  TXlsFile dest;
  OpenTableBook(dest, SalesTablePackage());
  TWorkbookGlobals& to = dest.Get_Workbook().Get_Globals();
  to.Formats.XlsxDxfs.resize(2);
  dest.InsertAndCopySheets(1, 3, 1, &source);
  const TXlsxTableList& copied = dest.Get_Workbook().Get_Sheets().Get_Item(2)->XlsxTables;
  ASSERT_EQ(copied.Get_Count(), 1);
  const TXlsxTable& copy = copied.Get_Item(0);
  EXPECT_EQ(rtl::ToUtf8(copy.RefName()), "Sales_2");
  EXPECT_EQ(copy.Id, 5);
  EXPECT_EQ(Attribute(copy.Columns[1].Attributes, u"dataDxfId"), "2");
  EXPECT_EQ(Attribute(copy.Attributes, u"headerRowDxfId"), "2");
  ASSERT_EQ(to.Formats.XlsxDxfs.size(), 3u);  // the one format, copied once
  EXPECT_EQ(to.Formats.XlsxDxfs[2].NumFmtCode, u"0.000");
  ASSERT_EQ(to.Formats.XlsxTableStyles.Styles.size(), 1u);
  EXPECT_EQ(to.Formats.XlsxTableStyles.Styles[0].Elements[0].DxfId, 2);
  EXPECT_TRUE(to.HasTableName(u"Sales_2"));
  EXPECT_EQ(rtl::ToUtf8(FirstTable(source).RefName()), "Sales");  // the source is as it was

  const std::vector<uint8_t> saved = SaveTableBook(dest, TFileFormats::Xlsx);
  const std::string part = package_parts::PartText(saved, u"xl/tables/table2.xml");
  EXPECT_TRUE(Holds(part, "displayName=\"Sales_2\"") && Holds(part, "dataDxfId=\"2\"") &&
              Holds(part, "<calculatedColumnFormula>Sales_2[[#This Row],[Amount]]*2<"))
      << part;
  const std::string sheet = package_parts::PartText(saved, u"xl/worksheets/sheet3.xml");
  EXPECT_TRUE(Holds(sheet, "<f>Sales_2[[#This Row],[Amount]]*2</f>") &&
              Holds(sheet, "<f>SUBTOTAL(109,Sales_2[Amount])</f>"))
      << sheet;
  TXlsFile again;
  OpenTableBook(again, saved);
  EXPECT_EQ(RecalculatedValue(again, 3, 5, 3), 120);
}

// Tables and defined names share the names formulas use: a table copied into a workbook whose
// defined name (global or a sheet's, in any letter case) has the table's name takes a free one,
// its formulas following, as it does beside a table of that name. openpyxl reads the save's
// table and defined names apart.
TEST(XlsFileTables, SheetsCopiedBesideADefinedNameOfTheTablesNameRenameTheTable) {
  struct TCase {
    const char* what;
    std::vector<TXlsNamedRange> names;
    const char* copyName;
  };
  const TCase cases[] = {
      {"a global name", {TXlsNamedRange(u"Sales", 0, u"=Sheet1!$A$1")}, "Sales_2"},
      {"a sheet's name, other case", {TXlsNamedRange(u"SALES", 1, u"=Sheet1!$A$1")}, "Sales_2"},
      {"the next one taken too",
       {TXlsNamedRange(u"Sales", 0, u"=Sheet1!$A$1"), TXlsNamedRange(u"Sales_2", 0, u"=1")},
       "Sales_3"},
  };
  const std::string python = testing_paths::PythonWith("openpyxl");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile source, dest;
    OpenTableBook(source, SalesTablePackage());
    dest.NewFile(1);
    for (const TXlsNamedRange& name : c.names) dest.SetNamedRange(name);
    dest.InsertAndCopySheets(1, 2, 1, &source);
    EXPECT_EQ(rtl::ToUtf8(FirstTable(dest, 1).RefName()), c.copyName);
    EXPECT_EQ(rtl::ToUtf8(FirstTable(source).RefName()), "Sales");

    const std::vector<uint8_t> saved = SaveTableBook(dest, TFileFormats::Xlsx);
    const std::string sheet = package_parts::PartText(saved, u"xl/worksheets/sheet2.xml");
    EXPECT_TRUE(Holds(sheet, "<f>SUBTOTAL(109," + std::string(c.copyName) + "[Amount])</f>"))
        << sheet;
    TXlsFile again;
    OpenTableBook(again, saved);
    EXPECT_EQ(rtl::ToUtf8(FirstTable(again, 1).RefName()), c.copyName);
    EXPECT_EQ(RecalculatedValue(again, 2, 5, 3), 120);

    if (python.empty()) continue;
    const std::filesystem::path xlsx = testing_paths::UniqueTempPath("quorvex_tablename", ".xlsx");
    {
      rtl::TFileStream out(xlsx, rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(saved));
    }
    // Every table's name, then every defined name (a sheet's too), upper-cased: no name twice.
    const char* const script = R"(
import sys, warnings, openpyxl
warnings.simplefilter("ignore")
book = openpyxl.load_workbook(sys.argv[1])
tables = [t.upper() for ws in book.worksheets for t in ws.tables]
names = book.defined_names
if hasattr(names, "definedName"):
    names = [d.name.upper() for d in names.definedName]
else:
    names = [n.upper() for n in names]
    names += [n.upper() for ws in book.worksheets for n in ws.defined_names]
print(",".join(sorted(tables)), len(set(tables) & set(names)))
)";
    EXPECT_EQ(testing_paths::RunPython(python, script, {xlsx.string()}),
              rtl::ToUtf8(rtl::UpperCaseUnicode(rtl::FromUtf8(c.copyName))) + " 0\n");
    std::filesystem::remove(xlsx);
  }
  if (python.empty())
    std::cout << "python3-openpyxl is not installed: the cross-check did not run\n";
}

namespace {

// The formulas of Sales's third column, the calculated one and its totals cell's, as the model
// holds them.
std::pair<std::string, std::string> ThirdColumnFormulas(TXlsFile& file, int32_t sheet) {
  const TXlsxTableColumn& column = FirstTable(file, sheet).Columns[2];
  return {rtl::ToUtf8(column.CalculatedColumnFormula), rtl::ToUtf8(column.TotalsRowFormula)};
}

}  // namespace

// A table's own formulas reaching another sheet and another workbook follow as the cells'
// formulas do: an edit of the sheet they read, a copy of their sheet within the workbook (its
// own name then names the copy) and into another workbook (its sheets found by name, its link
// numbered among that workbook's links, its table under the name it takes there).
TEST(XlsFileTables, TableFormulasReachingOtherSheetsAndBooksFollowEditsAndCopies) {
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage(true));
  TXlsxTableColumn& column =
      file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0).Columns[2];
  column.CalculatedColumnFormula =
      u"Sales[[#This Row],[Amount]]*2+0*([1]Rates!$A$1+Summary!$C$1+Sales!$B$2)";
  column.TotalsRowFormula = u"SUM(Sales[Twice '[x']])+0*[1]Rates!A1";

  // A row inserted at the top of Summary: its cell moves down, and so does the reference.
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  file.Get_Workbook().InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, 0, maxCol), 0, 0, 1, 0, 0,
                                         3);
  EXPECT_EQ(
      ThirdColumnFormulas(file, 0),
      std::make_pair(std::string("Sales[[#This Row],[Amount]]*2+0*([1]Rates!$A$1+Summary!$C$2+"
                                 "Sales!$B$2)"),
                     std::string("SUM(Sales[Twice '[x']])+0*[1]Rates!A1")));

  // A copy within the workbook: the reference to its own sheet names the copy.
  file.InsertAndCopySheets(1, 3, 1);
  const std::string copyName = rtl::ToUtf8(TCellAddress::QuoteSheet(file.GetSheetName(3)));
  EXPECT_EQ(ThirdColumnFormulas(file, 2).first,
            "Sales_2[[#This Row],[Amount]]*2+0*([1]Rates!$A$1+Summary!$C$2+" + copyName + "!$B$2)");
  EXPECT_EQ(ThirdColumnFormulas(file, 0).first,
            "Sales[[#This Row],[Amount]]*2+0*([1]Rates!$A$1+Summary!$C$2+Sales!$B$2)");

  // Into another workbook that links to another book first: Rates.xlsx becomes its second link.
  TXlsFile dest;
  OpenTableBook(dest, SalesTablePackage());
  dest.Get_Workbook().Get_Globals().References.AddSheetFromExternalFile(u"Other.xlsx", u"S", u"S");
  dest.InsertAndCopySheets(1, 3, 1, &file);
  EXPECT_EQ(ThirdColumnFormulas(dest, 2),
            std::make_pair(
                std::string("Sales_2[[#This Row],[Amount]]*2+0*([2]Rates!$A$1+Summary!$C$2+" +
                            rtl::ToUtf8(TCellAddress::QuoteSheet(dest.GetSheetName(3))) + "!$B$2)"),
                std::string("SUM(Sales_2[Twice '[x']])+0*[2]Rates!A1")));
  // Saved and read again, the copy's table calculates from the rows it holds.
  TXlsFile again;
  OpenTableBook(again, SaveTableBook(dest, TFileFormats::Xlsx));
  EXPECT_EQ(ThirdColumnFormulas(again, 2), ThirdColumnFormulas(dest, 2));

  // Two copies made before their sheet at once: each names itself and its own table.
  file.InsertAndCopySheets(1, 1, 2);
  for (const int32_t sheet : {0, 1}) {
    SCOPED_TRACE(sheet);
    EXPECT_EQ(ThirdColumnFormulas(file, sheet).first,
              rtl::ToUtf8(FirstTable(file, sheet).RefName()) +
                  "[[#This Row],[Amount]]*2+0*([1]Rates!$A$1+Summary!$C$2+" +
                  rtl::ToUtf8(TCellAddress::QuoteSheet(file.GetSheetName(sheet + 1))) + "!$B$2)");
  }
}

namespace {

// Calls `edit` with the position of each record of id `id` in an XLS save whose data opens with
// its id again (a future record's header), as table records do; the data follows 4 bytes on.
// Fails the test when there is none.
void ForEachFutureRecord(std::vector<uint8_t>& xls, uint16_t id,
                         const std::function<void(std::vector<uint8_t>::iterator)>& edit) {
  const uint8_t head[] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
  bool any = false;
  for (auto at = xls.begin();
       (at = std::search(at, xls.end(), std::begin(head), std::end(head))) != xls.end(); ++at)
    if (xls.end() - at > 40 && at[4] == head[0] && at[5] == head[1]) {
      edit(at);
      any = true;
    }
  if (!any) ADD_FAILURE() << "no record " << id << " in the XLS save";
}

// Every FEAT11 record of an XLS save is given `source` as the kind of source its table has
// (after its head and the table's range): 2 (an XML map) the model keeps as read, 0 it reads.
void SetTableSource(std::vector<uint8_t>& xls, uint8_t source) {
  ForEachFutureRecord(xls, 0x0872, [&](auto at) { at[4 + 35] = source; });
}

}  // namespace

// The formulas of a table kept as its records (a calculated column naming a cell beside the
// table and one of another sheet, a totals formula naming cells beside it) follow the cells they
// name through edits of both sheets, saved into the records and read back from them.
TEST(XlsFileTables, KeptTableFormulasFollowEditsThroughXlsSaves) {
  TXlsFile package;
  OpenTableBook(package, SalesTablePackage());
  TXlsxTableColumn& column =
      package.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0).Columns[2];
  column.CalculatedColumnFormula = u"Sales[[#This Row],[Amount]]*2+0*($E$1+Summary!$C$1)";
  column.TotalsRowFormula = u"SUM(E2:E4)";
  std::vector<uint8_t> xls = SaveTableBook(package, TFileFormats::Xls);
  SetTableSource(xls, 2);

  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  const auto rows = [&](int32_t first, int32_t last) {
    return TXlsCellRange::Create(first, 0, last, maxCol);
  };
  const auto cols = [&](int32_t first, int32_t last) {
    return TXlsCellRange::Create(0, first, maxRow, last);
  };
  const struct {
    const char* what;
    std::function<void(TXlsFile&)> edit;
    const char* column;
    const char* totals;
  } cases[] = {
      {"nothing", [](TXlsFile&) {}, "$E$1+Summary!$C$1", "SUM(E2:E4)"},
      {"a row inserted above the table",
       [&](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(0, rows(0, 0), 0, 0, 1, 0, 2, 2); },
       "$E$2+Summary!$C$1", "SUM(E3:E5)"},
      {"a column inserted between the table and its cells",
       [&](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(0, cols(3, 3), 0, 3, 0, 1, 2, 3); },
       "$F$1+Summary!$C$1", "SUM(F2:F4)"},
      {"cells inserted in the named column only",
       [](TXlsFile& f) {
         f.Get_Workbook().InsertAndCopyRange(0, TXlsCellRange::Create(0, 4, 0, 4), 0, 4, 1, 0, 2,
                                             4);
       },
       "$E$2+Summary!$C$1", "SUM(E3:E5)"},
      {"the named column deleted",
       [&](TXlsFile& f) { f.Get_Workbook().DeleteRange(0, cols(4, 4), 3, true); },
       "#REF!+Summary!$C$1", "SUM(#REF!)"},
      {"the named cells moved",
       [](TXlsFile& f) { f.Get_Workbook().MoveRange(0, TXlsCellRange::Create(0, 4, 3, 4), 10, 6); },
       "$G$11+Summary!$C$1", "SUM(G12:G14)"},
      {"the table moved with the named cells",
       [](TXlsFile& f) { f.Get_Workbook().MoveRange(0, TXlsCellRange::Create(0, 0, 5, 4), 10, 1); },
       "$F$11+Summary!$C$1", "SUM(F12:F14)"},
      {"a row inserted on the other sheet",
       [&](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(1, rows(0, 0), 0, 0, 1, 0, 2, 2); },
       "$E$1+Summary!$C$2", "SUM(E2:E4)"},
      {"the other sheet's named cell moved",
       [](TXlsFile& f) { f.Get_Workbook().MoveRange(1, TXlsCellRange::Create(0, 2, 0, 2), 5, 5); },
       "$E$1+Summary!$F$6", "SUM(E2:E4)"},
      {"the other sheet renamed", [](TXlsFile& f) { f.Get_Workbook().RenameSheet(1, u"Totals"); },
       "$E$1+Totals!$C$1", "SUM(E2:E4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenTableBook(file, xls);
    const TSheet& sales = *file.Get_Workbook().Get_Sheets().Get_Item(0);
    ASSERT_EQ(sales.XlsxTables.Get_Count(), 0);
    ASSERT_FALSE(sales.TableFeatures.IsEmpty());
    std::string message;
    ASSERT_EQ(testing_errors::ErrorOf([&] { c.edit(file); }, &message), -1) << message;
    std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xls);
    SetTableSource(saved, 0);
    TXlsFile again;
    OpenTableBook(again, saved);
    ASSERT_EQ(again.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Count(), 1);
    EXPECT_EQ(ThirdColumnFormulas(again, 0),
              std::make_pair("Sales[[#This Row],[Amount]]*2+0*(" + std::string(c.column) + ")",
                             std::string(c.totals)));
  }
}

// Columns deleted or inserted inside a table kept as its records: the references its column
// formulas make to the table's columns follow them as a read table's do (the same edit of the
// same workbook with the table read is the yardstick): a column that went leaves #REF!, the
// formula staying. A span losing an end names the columns left of it, still by the table (a read
// table's formula names the same cells as plain cells then).
TEST(XlsFileTables, KeptTableFormulasNamingEditedTableColumnsFollowAsReadTablesDo) {
  TXlsFile package;
  OpenTableBook(package, SalesTablePackage());
  TXlsxTableColumn& column =
      package.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0).Columns[2];
  column.CalculatedColumnFormula = u"Sales[[#This Row],[Amount]]*2+COUNT(Sales[#Headers])";
  column.TotalsRowFormula = u"SUM(Sales[[Item]:[Amount]])";
  const std::vector<uint8_t> read = SaveTableBook(package, TFileFormats::Xls);
  std::vector<uint8_t> kept = read;
  SetTableSource(kept, 2);

  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const auto cols = [&](int32_t first, int32_t last) {
    return TXlsCellRange::Create(0, first, maxRow, last);
  };
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    size_t place;  // of the calculated column after the edit
    const char* column;
    const char* totals;
  } cases[] = {
      {"the column its calculated column names deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, cols(1, 1), 3, true); }, 1,
       "#REF!*2+COUNT(Sales[#Headers])", "SUM(Sales[Item])"},
      {"the first column deleted", [&](TWorkbook& w) { w.DeleteRange(0, cols(0, 0), 3, true); }, 1,
       "Sales[[#This Row],[Amount]]*2+COUNT(Sales[#Headers])", "SUM(Sales[Amount])"},
      {"both columns its totals span names deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, cols(0, 1), 3, true); }, 0,
       "#REF!*2+COUNT(Sales[#Headers])", "SUM(#REF!)"},
      {"a column inserted inside the span",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cols(1, 1), 0, 1, 0, 1, 2, 3); }, 3,
       "Sales[[#This Row],[Amount]]*2+COUNT(Sales[#Headers])", "SUM(Sales[[Item]:[Amount]])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::pair<std::string, std::string> formulas[2];
    for (const bool keptAsRecords : {false, true}) {
      TXlsFile file;
      OpenTableBook(file, keptAsRecords ? kept : read);
      ASSERT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Count(),
                keptAsRecords ? 0 : 1);
      std::string message;
      ASSERT_EQ(testing_errors::ErrorOf([&] { c.edit(file.Get_Workbook()); }, &message), -1)
          << message;
      std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xls);
      if (keptAsRecords) SetTableSource(saved, 0);
      TXlsFile again;
      OpenTableBook(again, saved);
      const TXlsxTableColumn& twice = FirstTable(again).Columns.at(c.place);
      formulas[keptAsRecords] = {rtl::ToUtf8(twice.CalculatedColumnFormula),
                                 rtl::ToUtf8(twice.TotalsRowFormula)};
    }
    EXPECT_EQ(formulas[1], std::make_pair(std::string(c.column), std::string(c.totals)));
    EXPECT_EQ(formulas[1].first, formulas[0].first) << "the read table's calculated column";
  }
}

// Deleting a sheet takes its local names along and the names after them move up: a table's
// formula still names the name it named.
namespace {

// The ids of the tables the kept records of each sheet of `file` hold, in order: each FEAT11's
// first, then those its LIST12, SORTDATA and AUTOFILTER12 records name.
std::vector<std::vector<uint32_t>> KeptTableIds(TXlsFile& file) {
  std::vector<std::vector<uint32_t>> ids;
  const TSheetList& sheets = file.Get_Workbook().Get_Sheets();
  for (int32_t s = 0; s < sheets.Get_Count(); ++s) {
    const TKeptTableFeatures& kept = sheets.Get_Item(s)->TableFeatures;
    std::vector<uint32_t> sheetIds;
    for (int32_t i = 0; i < kept.Get_Count(); ++i) {
      const TxBaseRecord& r = *kept.Get_Item(i);
      const int32_t at = r.Id == 0x0872 ? 39 : r.Id == 0x0877 ? 14 : r.Id == 0x0895 ? 34 : 40;
      if (r.Id != 0x0871) sheetIds.push_back(static_cast<uint32_t>(r.GetCardinal(at)));
    }
    ids.push_back(sheetIds);
  }
  return ids;
}

// The sales sheet saved as XLS with its table kept as records (a table of an XML map), the
// table's calculated column naming the table, a cell beside it and a cell of the other sheet,
// its totals formula the table's column.
std::vector<uint8_t> KeptSalesXls() {
  TXlsFile package;
  OpenTableBook(package, SalesTablePackage());
  TXlsxTableColumn& column =
      package.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0).Columns[2];
  column.CalculatedColumnFormula = u"Sales[[#This Row],[Amount]]*2+0*($E$1+Summary!$C$1)";
  std::vector<uint8_t> xls = SaveTableBook(package, TFileFormats::Xls);
  SetTableSource(xls, 2);
  return xls;
}

// Opens `xls` as a workbook with a title, which other workbooks link to it by.
void OpenLinkedBook(TXlsFile& file, const std::vector<uint8_t>& xls) {
  OpenTableBook(file, xls);
  file.SetStandardProperty(TPropertyId::Title, u"Ledger");
}

}  // namespace

// A sheet whose table records are kept as read is copied: within its workbook, into a new
// workbook and into a package holding a table of the same name. Each copy's table takes an id
// and a name free where it lands (beside tables, kept ones too, and defined names), in every
// record naming it, and the copy's column formulas name the copy's table; their references to
// another sheet find that workbook's sheet of the name, else link to the source. The original's
// records stay as they were. Saved as XLS, the records read back into tables of those names.
TEST(XlsFileTables, KeptTableRecordsGoWithCopiesOfTheirSheet) {
  const std::vector<uint8_t> xls = KeptSalesXls();
  struct TCase {
    const char* what;
    bool within;  // the source is the destination
    std::function<void(TXlsFile& dest, TXlsFile& source)> copy;
    int32_t copySheet;                // 0-based, in the destination
    std::vector<std::string> tables;  // every table of the save, by sheet, read back
    std::string otherSheet;           // how the copy's column formula names Summary!$C$1
  };
  const TCase cases[] = {
      {"two copies within the workbook, beside a defined name of the next name",
       true,
       [](TXlsFile& dest, TXlsFile&) {
         dest.SetNamedRange(TXlsNamedRange(u"Sales_2", 0, u"=1"));
         dest.InsertAndCopySheets(1, 1, 2);
       },
       1,
       {"Sales_3", "Sales_4", "Sales"},
       "Summary!$C$1"},
      {"into a new workbook",
       false,
       [](TXlsFile& dest, TXlsFile& source) {
         dest.NewFile(1);
         dest.InsertAndCopySheets(1, 1, 1, &source);
       },
       0,
       {"Sales"},
       "[1]Summary!$C$1"},
      {"into a package holding a table of its name",
       false,
       [](TXlsFile& dest, TXlsFile& source) {
         OpenTableBook(dest, SalesTablePackage());
         dest.InsertAndCopySheets(1, 1, 1, &source);
       },
       0,
       {"Sales_2", "Sales"},
       "Summary!$C$1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile source, other;
    OpenLinkedBook(source, xls);
    TXlsFile& dest = c.within ? source : other;
    const TKeptTableFeatures& original =
        source.Get_Workbook().Get_Sheets().Get_Item(0)->TableFeatures;
    std::vector<TBytes> before;
    for (int32_t i = 0; i < original.Get_Count(); ++i) before.push_back(original.Get_Item(i)->Data);
    std::string message;
    ASSERT_EQ(testing_errors::ErrorOf([&] { c.copy(dest, source); }, &message), -1) << message;
    const TKeptTableFeatures& kept =
        source.Get_Workbook().Get_Sheets().Get_Item(c.within ? 2 : 0)->TableFeatures;
    ASSERT_EQ(kept.Get_Count(), static_cast<int32_t>(before.size()));
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(kept.Get_Item(static_cast<int32_t>(i))->Data, before[i]) << "original record " << i;

    std::vector<uint8_t> saved = SaveTableBook(dest, TFileFormats::Xls);
    // No two tables of the save share an id, and every record of a kept table names its own.
    std::vector<uint32_t> ids;
    ForEachFutureRecord(saved, 0x0872, [&](auto at) {
      ids.push_back(static_cast<uint32_t>(at[4 + 39] | at[4 + 40] << 8 | at[4 + 41] << 16 |
                                          at[4 + 42] << 24));
    });
    EXPECT_EQ(ids.size(), c.tables.size());
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
    {
      TXlsFile reread;
      OpenTableBook(reread, saved);
      for (const std::vector<uint32_t>& sheetIds : KeptTableIds(reread))
        for (const uint32_t id : sheetIds) EXPECT_EQ(id, sheetIds.front());
    }
    SetTableSource(saved, 0);
    TXlsFile again;
    OpenTableBook(again, saved);
    std::vector<std::string> tables;
    const TSheetList& sheets = again.Get_Workbook().Get_Sheets();
    for (int32_t s = 0; s < sheets.Get_Count(); ++s)
      for (int32_t i = 0; i < sheets.Get_Item(s)->XlsxTables.Get_Count(); ++i)
        tables.push_back(rtl::ToUtf8(sheets.Get_Item(s)->XlsxTables.Get_Item(i).RefName()));
    EXPECT_EQ(tables, c.tables);
    const std::string name = c.tables[static_cast<size_t>(c.copySheet)];
    EXPECT_EQ(ThirdColumnFormulas(again, c.copySheet),
              std::make_pair(name + "[[#This Row],[Amount]]*2+0*($E$1+" + c.otherSheet + ")",
                             "SUM(" + name + "[Twice '[x']])"));
    EXPECT_EQ(RecalculatedValue(again, c.copySheet + 1, 5, 3), 120);
  }
}

// The XLS save of workbooks holding copies of a sheet with kept table records (one copied within
// its workbook, one into a new workbook, each the first sheet) opens in xlrd and in LibreOffice
// with the copy's cells.
TEST(XlsFileTables, CopiesOfKeptTableSheetsOpenInOtherReaders) {
  const std::vector<uint8_t> xls = KeptSalesXls();
  TXlsFile source, other;
  OpenLinkedBook(source, xls);
  source.Recalc(true);
  other.NewFile(1);
  other.InsertAndCopySheets(1, 1, 1, &source);
  source.InsertAndCopySheets(1, 1, 1);
  std::vector<std::vector<std::string>> paths;
  for (TXlsFile* file : {&source, &other}) {
    const std::vector<uint8_t> saved = SaveTableBook(*file, TFileFormats::Xls);
    const std::filesystem::path path = testing_paths::UniqueTempPath(
        file == &source ? "quorvex-kept-copy-within" : "quorvex-kept-copy-across", ".xls");
    rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
    paths.push_back({path.string()});
  }
  const auto removeAll = [&] {
    for (const auto& path : paths) std::filesystem::remove(path.front());
  };
  const std::string values = "Item,Amount,Twice [x]\na,10,20\nb,20,40\nc,30,60\nTotal,60,120\n";
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (!xlrd.empty()) {
    const std::string script = R"(
import sys, xlrd
for path in sys.argv[1:]:
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    for r in range(5):
        print(",".join(str(v).removesuffix(".0") for v in sheet.row_values(r, 0, 3)))
)";
    EXPECT_EQ(testing_paths::RunPython(xlrd, script, {paths[0].front(), paths[1].front()}),
              values + values);
  }
  const std::string python = testing_paths::PythonWith("shutil, subprocess");
  const std::vector<std::string> read =
      python.empty() ? std::vector<std::string>{}
                     : testing_paths::RunLibreOfficeEach(
                           python, "csv:Text - txt - csv (StarCalc):44,34,76",
                           "sys.stdout.buffer.write(open(converted, 'rb').read() if "
                           "os.path.exists(converted) else b'NO-CSV')",
                           paths);
  removeAll();
  if (xlrd.empty()) std::cout << "python3-xlrd is not installed: its cross-check did not run\n";
  for (const std::string& csv : read) {
    if (csv == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    EXPECT_EQ(csv, values);
  }
}

// Copies of a sheet with kept table records are refused, before anything changes, only for what
// cannot follow, named in the message: records that do not read as their layout says. A column
// naming a cell style by its number goes into another workbook without it (the number would name
// another style there).
TEST(XlsFileTables, KeptTableRecordsRefuseOnlyCopiesTheyCannotFollow) {
  const int32_t nameAt = 4 + 99;          // the table's name in a FEAT11 record
  const int32_t totalsStyleAt = 4 + 134;  // the first column's style of its totals cell
  struct TCase {
    const char* what;
    uint16_t record;
    int32_t at;
    uint8_t value;
    const char* within;  // the refusal within the workbook, or null when the copy goes
    const char* across;  // the refusal into another workbook, or null
  };
  const TCase cases[] = {
      {"a column naming a cell style", 0x0872, totalsStyleAt, 0, nullptr, nullptr},
      {"a table name past its record", 0x0872, nameAt + 1, 0xFF,
       "table records kept as read that do not read as their layout says",
       "table records kept as read that do not read as their layout says"},
      {"a LIST12 naming another table", 0x0877, 4 + 14, 0x7F,
       "table records kept as read naming no table of their sheet",
       "table records kept as read naming no table of their sheet"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> xls = KeptSalesXls();
    ForEachFutureRecord(xls, c.record, [&](auto at) {
      at[c.at] = c.value;
      if (c.at == totalsStyleAt) std::fill(at + c.at, at + c.at + 4, 0);
    });
    for (const bool across : {false, true}) {
      SCOPED_TRACE(across ? "into another workbook" : "within the workbook");
      TXlsFile source, other;
      OpenLinkedBook(source, xls);
      other.NewFile(1);
      TXlsFile& dest = across ? other : source;
      const int32_t sheets = dest.Get_SheetCount();
      const char* refusal = across ? c.across : c.within;
      std::string message;
      const int32_t error = testing_errors::ErrorOf(
          [&] { dest.InsertAndCopySheets(1, 1, 1, across ? &source : nullptr); }, &message);
      if (!refusal) {
        EXPECT_EQ(error, -1) << message;
        EXPECT_EQ(dest.Get_SheetCount(), sheets + 1);
        if (c.at != totalsStyleAt) continue;
        // The copy names the style only in the workbook that holds it.
        std::vector<uint8_t> saved = SaveTableBook(dest, TFileFormats::Xls);
        std::vector<uint8_t> styles;
        ForEachFutureRecord(
            saved, 0x0872, [&](auto at) { styles.insert(styles.end(), at + c.at, at + c.at + 4); });
        // Within the workbook the original and its copy both name style 0.
        const std::vector<uint8_t> expected =
            across ? std::vector<uint8_t>(4, 0xFF) : std::vector<uint8_t>(8, 0);
        EXPECT_EQ(styles, expected);
        continue;
      }
      EXPECT_EQ(error, 26);
      EXPECT_NE(message.find(refusal), std::string::npos) << message;
      EXPECT_EQ(dest.Get_SheetCount(), sheets);
    }
  }
}

namespace {

// A package of sheets, each (name, table part or empty): the table "Rates" on B2:C4 of a sheet
// with columns Code and Rate (`reversed`: Rate, Code) and rows x 2, y 3.
std::vector<uint8_t> RatesBook(const std::vector<std::pair<std::string, bool>>& sheets,
                               bool reversed = false) {
  std::string list, rels;
  std::vector<TEntry> parts;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    list += R"(<sheet name=")" + sheets[i].first + R"(" sheetId=")" + n + R"(" r:id="rId)" + n +
            R"("/>)";
    rels += Rel("rId" + n, RelType("worksheet"), "worksheets/sheet" + n + ".xml");
    if (!sheets[i].second) {
      parts.push_back({"worksheets/sheet" + n + ".xml", Worksheet("<sheetData/>")});
      continue;
    }
    const std::string code = reversed ? "C" : "B", rate = reversed ? "B" : "C";
    const auto cell = [](const std::string& ref, const std::string& value, bool text) {
      return text ? R"(<c r=")" + ref + R"(" t="inlineStr"><is><t>)" + value + "</t></is></c>"
                  : R"(<c r=")" + ref + R"("><v>)" + value + "</v></c>";
    };
    const auto row = [&](int r, const std::string& codeValue, const std::string& rateValue,
                         bool header) {
      const std::string rn = std::to_string(r);
      std::string cells = cell(code + rn, codeValue, true) + cell(rate + rn, rateValue, header);
      if (reversed) cells = cell(rate + rn, rateValue, header) + cell(code + rn, codeValue, true);
      return R"(<row r=")" + rn + R"(">)" + cells + "</row>";
    };
    parts.push_back(
        {"worksheets/sheet" + n + ".xml",
         Worksheet("<sheetData>" + row(2, "Code", "Rate", true) + row(3, "x", "2", false) +
                   row(4, "y", "3", false) +
                   R"(</sheetData><tableParts count="1"><tablePart r:id="rId3"/></tableParts>)")});
    parts.push_back({"worksheets/_rels/sheet" + n + ".xml.rels",
                     Rels(Rel("rId3", kTablePartRel, "../tables/table5.xml"))});
    const std::string first = reversed ? "Rate" : "Code", second = reversed ? "Code" : "Rate";
    parts.push_back(
        {"tables/table5.xml",
         TablePartXml(R"(id="5" name="Rates" displayName="Rates" ref="B2:C4")",
                      R"(<tableColumns count="2"><tableColumn id="1" name=")" + first +
                          R"("/><tableColumn id="2" name=")" + second + R"("/></tableColumns>)")});
  }
  return Package("<sheets>" + list + "</sheets>", rels, parts);
}

// SalesTablePackage's Sales sheet beside Summary holding table Rates (RatesBook), saved as XLS with
// both tables kept as records: Sales's calculated column names Rates's Rate column and the span
// of its columns.
std::vector<uint8_t> KeptSalesNamingRatesXls() {
  TXlsFile sales, rates;
  OpenTableBook(sales, SalesTablePackage());
  OpenTableBook(rates, RatesBook({{"Summary", true}}));
  sales.Get_Workbook().DeleteSheets(1, 1);
  sales.InsertAndCopySheets(1, 2, 1, &rates);
  sales.Get_Workbook().RenameSheet(1, u"Summary");
  sales.Get_Workbook()
      .Get_Sheets()
      .Get_Item(0)
      ->XlsxTables.Get_Item(0)
      .Columns[2]
      .CalculatedColumnFormula =
      u"Sales[[#This Row],[Amount]]*SUM(Rates[Rate])+0*COUNT(Rates[[Code]:[Rate]])";
  std::vector<uint8_t> xls = SaveTableBook(sales, TFileFormats::Xls);
  SetTableSource(xls, 2);
  return xls;
}

}  // namespace

// A copy into another workbook of a sheet with kept table records whose column formula names a
// table of another sheet: the destination's table of that name on the sheet of that name, holding
// those columns (in any order), is named by its id there; a table copied along with it (several
// sheets at once, in either order) is named under the name it takes there; otherwise the formula
// names the cells the table stood for, on the sheet of that name there or in the source through a
// link. Saved as XLS, no two tables share an id, the formulas read back so, and the saves open in
// xlrd and LibreOffice with the copy's cells.
TEST(XlsFileTables, KeptTableFormulasNamingOtherSheetsTablesFollowCopiesToOtherWorkbooks) {
  const std::vector<uint8_t> xls = KeptSalesNamingRatesXls();
  const std::string own = "Sales[[#This Row],[Amount]]";
  struct TCase {
    const char* what;
    std::vector<std::pair<std::string, bool>> dest;  // RatesBook's sheets
    bool reversed;
    std::vector<int32_t> copied;  // sheets of the source, 1-based
    int32_t salesCopy;            // the Sales copy there, 0-based
    std::string formula;
  };
  const TCase cases[] = {
      {"the table of that name on the sheet of that name",
       {{"Summary", true}},
       false,
       {1},
       0,
       own + "*SUM(Rates[Rate])+0*COUNT(Rates[[Code]:[Rate]])"},
      {"its columns in another order",
       {{"Summary", true}},
       true,
       {1},
       0,
       own + "*SUM(Rates[Rate])+0*COUNT(Rates[[Rate]:[Code]])"},
      {"a sheet of that name without the table",
       {{"Summary", false}},
       false,
       {1},
       0,
       own + "*SUM(Summary!$C$3:$C$4)+0*COUNT(Summary!$B$3:$C$4)"},
      {"the table on a sheet of another name",
       {{"Other", true}},
       false,
       {1},
       0,
       own + "*SUM([1]Summary!$C$3:$C$4)+0*COUNT([1]Summary!$B$3:$C$4)"},
      {"copied with the table's sheet, the name taken",
       {{"Other", true}},
       false,
       {1, 2},
       0,
       own + "*SUM(Rates_2[Rate])+0*COUNT(Rates_2[[Code]:[Rate]])"},
      {"copied after the table's sheet",
       {{"Other", true}},
       false,
       {2, 1},
       1,
       own + "*SUM(Rates_2[Rate])+0*COUNT(Rates_2[[Code]:[Rate]])"},
  };
  std::vector<std::string> xlsPaths;
  std::vector<std::vector<std::string>> firstSheetPaths;  // the Sales copy first
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile source, dest;
    OpenLinkedBook(source, xls);
    source.Recalc(true);
    OpenTableBook(dest, RatesBook(c.dest, c.reversed));
    std::string message;
    ASSERT_EQ(testing_errors::ErrorOf(
                  [&] {
                    if (c.copied.size() == 1)
                      dest.InsertAndCopySheets(c.copied[0], 1, 1, &source);
                    else
                      dest.InsertAndCopySheets(std::span<const int32_t>(c.copied), 1, &source);
                  },
                  &message),
              -1)
        << message;
    std::vector<uint8_t> saved = SaveTableBook(dest, TFileFormats::Xls);
    std::vector<uint32_t> ids;
    ForEachFutureRecord(saved, 0x0872, [&](auto at) {
      ids.push_back(static_cast<uint32_t>(at[4 + 39] | at[4 + 40] << 8 | at[4 + 41] << 16 |
                                          at[4 + 42] << 24));
    });
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
    const std::filesystem::path path = testing_paths::UniqueTempPath(
        "quorvex-kept-rates-copy-" + std::to_string(xlsPaths.size()), ".xls");
    {
      rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(saved));
    }
    xlsPaths.push_back(path.string());
    if (c.salesCopy == 0) firstSheetPaths.push_back({path.string()});
    SetTableSource(saved, 0);
    TXlsFile again;
    OpenTableBook(again, saved);
    EXPECT_EQ(ThirdColumnFormulas(again, c.salesCopy).first, c.formula);
  }
  const std::string values = "Item,Amount,Twice [x]\na,10,20\nb,20,40\nc,30,60\nTotal,60,120\n";
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  for (size_t i = 0; i < xlsPaths.size() && !xlrd.empty(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(testing_paths::RunPython(xlrd, R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(int(sys.argv[2]))
for r in range(5):
    print(",".join(str(v).removesuffix(".0") for v in sheet.row_values(r, 0, 3)))
)",
                                       {xlsPaths[i], std::to_string(cases[i].salesCopy)}),
              values);
  }
  const std::string python = testing_paths::PythonWith("shutil, subprocess");
  const std::vector<std::string> read =
      python.empty() ? std::vector<std::string>{}
                     : testing_paths::RunLibreOfficeEach(
                           python, "csv:Text - txt - csv (StarCalc):44,34,76",
                           "sys.stdout.buffer.write(open(converted, 'rb').read() if "
                           "os.path.exists(converted) else b'NO-CSV')",
                           firstSheetPaths);
  for (const std::string& path : xlsPaths) std::filesystem::remove(path);
  if (xlrd.empty()) std::cout << "python3-xlrd is not installed: its cross-check did not run\n";
  for (const std::string& csv : read) {
    if (csv == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    EXPECT_EQ(csv, values);
  }
}

TEST(XlsFileTables, TableFormulasKeepTheirNamesWhenASheetsNamesGo) {
  TXlsFile file;
  OpenTableBook(file, SalesTablePackage());
  file.SetNamedRange(TXlsNamedRange(u"Local", 2, u"=Summary!$A$1"));
  file.SetNamedRange(TXlsNamedRange(u"Factor", 0, u"=Sales!$B$2"));
  file.SetNamedRange(TXlsNamedRange(u"Other", 0, u"=Sales!$A$2"));
  file.Get_Workbook()
      .Get_Sheets()
      .Get_Item(0)
      ->XlsxTables.Get_Item(0)
      .Columns[2]
      .CalculatedColumnFormula = u"Sales[[#This Row],[Amount]]*2+0*Factor";
  file.Get_Workbook().DeleteSheets(1, 1);
  EXPECT_EQ(ThirdColumnFormulas(file, 0).first, "Sales[[#This Row],[Amount]]*2+0*Factor");
}

namespace {

// Data!A1:I3 is table "Filtered" whose filter holds a criterion of each kind: A a list of a
// value and the blanks, B two compared numbers, C the 5 percent smallest, D the non-blank cells
// (these four the AUTOFILTER record holds), E a list of three values and the blanks, F a dynamic
// filter, G an icon, H a cell colour (the differential format of the styles part) and I a value
// with two groups of dates, which take AUTOFILTER12 records.
std::vector<uint8_t> FilteredTablePackage() {
  std::string header = R"(<row r="1">)", data2 = R"(<row r="2">)", data3 = R"(<row r="3">)";
  for (const char col : std::string("ABCDEFGHI")) {
    const std::string c(1, col);
    header += R"(<c r=")" + c + R"(1" t="inlineStr"><is><t>)" + c + R"(</t></is></c>)";
    data2 += R"(<c r=")" + c + R"(2"><v>10</v></c>)";
    data3 += R"(<c r=")" + c + R"(3"><v>20</v></c>)";
  }
  const std::string sheet =
      Worksheet("<sheetData>" + header + "</row>" + data2 + "</row>" + data3 + "</row>" +
                R"(</sheetData><tableParts count="1"><tablePart r:id="rId3"/></tableParts>)");
  std::string columns;
  for (int i = 1; i <= 9; ++i)
    columns += R"(<tableColumn id=")" + std::to_string(i) + R"(" name=")" +
               std::string(1, static_cast<char>('A' + i - 1)) + R"("/>)";
  const std::string table = TablePartXml(
      R"(id="2" name="Filtered" displayName="Filtered" ref="A1:I3")",
      R"(<autoFilter ref="A1:I3">)"
      R"(<filterColumn colId="0"><filters blank="1"><filter val="x"/></filters></filterColumn>)"
      R"(<filterColumn colId="1"><customFilters and="1"><customFilter operator="greaterThan" )"
      R"(val="10"/><customFilter operator="lessThanOrEqual" val="25"/></customFilters>)"
      R"(</filterColumn>)"
      R"(<filterColumn colId="2"><top10 top="0" percent="1" val="5"/></filterColumn>)"
      R"(<filterColumn colId="3"><customFilters><customFilter operator="notEqual" val=" "/>)"
      R"(</customFilters></filterColumn>)"
      R"(<filterColumn colId="4"><filters blank="1"><filter val="1"/><filter val="2"/>)"
      R"(<filter val="3"/></filters></filterColumn>)"
      R"(<filterColumn colId="5"><dynamicFilter type="aboveAverage"/></filterColumn>)"
      R"(<filterColumn colId="6"><iconFilter iconSet="3Arrows" iconId="2"/></filterColumn>)"
      R"(<filterColumn colId="7"><colorFilter dxfId="0"/></filterColumn>)"
      R"(<filterColumn colId="8"><filters><filter val="x"/><dateGroupItem year="2024" )"
      R"(month="3" dateTimeGrouping="month"/><dateGroupItem year="2025" day="9" month="1" )"
      R"(dateTimeGrouping="day"/></filters></filterColumn>)"
      R"(</autoFilter><tableColumns count="9">)" +
          columns + R"(</tableColumns>)");
  const std::string styles = StylesPart(
      R"(<dxfs count="1"><dxf><fill><patternFill><bgColor rgb="FFFF0000"/></patternFill></fill>)"
      R"(</dxf></dxfs>)");
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId9", RelType("styles"), "styles.xml"),
                 {{"styles.xml", styles},
                  {"worksheets/sheet1.xml", sheet},
                  {"worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId3", kTablePartRel, "../tables/table2.xml"))},
                  {"tables/table2.xml", table}});
}

// The criteria openpyxl reads from the saved packages' first table, one line per column.
std::string OpenpyxlFilterCriteria(const std::string& python,
                                   const std::vector<std::vector<uint8_t>>& packages) {
  std::vector<std::string> paths;
  for (const std::vector<uint8_t>& package : packages) {
    paths.push_back(testing_paths::UniqueTempPath("quorvex-table-filters", ".xlsx").string());
    rtl::TFileStream out(paths.back(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(package));
  }
  const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
for path in sys.argv[1:]:
    wb = openpyxl.load_workbook(path)
    t = list(wb['Data'].tables.values())[0]
    print(t.ref, t.autoFilter.ref)
    for f in t.autoFilter.filterColumn:
        if f.filters is not None:
            what = 'list', bool(f.filters.blank), sorted(f.filters.filter), *[
                tuple(None if v is None else int(v) for v in (d.year, d.month, d.day)) +
                (d.dateTimeGrouping,) for d in f.filters.dateGroupItem]
        elif f.customFilters is not None:
            what = 'custom', bool(f.customFilters._and), [
                (c.operator or 'equal', c.val) for c in f.customFilters.customFilter]
        elif f.top10 is not None:
            what = 'top10', f.top10.top, f.top10.percent, f.top10.val
        elif f.dynamicFilter is not None:
            what = 'dynamic', f.dynamicFilter.type
        elif f.iconFilter is not None:
            what = 'icon', f.iconFilter.iconSet, f.iconFilter.iconId
        elif f.colorFilter is not None:
            dxf = wb._differential_styles[f.colorFilter.dxfId]
            what = 'color', f.colorFilter.cellColor in (None, True), dxf.fill.bgColor.rgb
        else:
            what = 'other'
        print(f.colId, *what)
)",
                                                    paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  return read;
}

}  // namespace

// A criterion naming a column the table lacks is kept as read, among the criteria: before the
// filter's sort state, where the schema has criteria stand.
TEST(XlsFileTables, CriteriaOfMissingColumnsStayBeforeTheFiltersSortState) {
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>A</t></is></c>)"
      R"(<c r="B1" t="inlineStr"><is><t>B</t></is></c></row><row r="2"><c r="A2"><v>1</v></c>)"
      R"(<c r="B2"><v>2</v></c></row></sheetData>)"
      R"(<tableParts count="1"><tablePart r:id="rId3"/></tableParts>)");
  const std::string table = TablePartXml(
      R"(id="1" name="T" displayName="T" ref="A1:B2")",
      R"(<autoFilter ref="A1:B2"><filterColumn colId="7"><filters><filter val="z"/></filters>)"
      R"(</filterColumn><filterColumn colId="0"><filters><filter val="1"/></filters>)"
      R"(</filterColumn><sortState ref="A2:B2"><sortCondition ref="A2:A2" sortBy="cellColor" )"
      R"(dxfId="0"/></sortState></autoFilter><tableColumns count="2"><tableColumn id="1" )"
      R"(name="A"/><tableColumn id="2" name="B"/></tableColumns>)");
  TXlsFile file;
  OpenTableBook(file, Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                              {{"worksheets/sheet1.xml", sheet},
                               {"worksheets/_rels/sheet1.xml.rels",
                                Rels(Rel("rId3", kTablePartRel, "../tables/table1.xml"))},
                               {"tables/table1.xml", table}}));
  const std::string saved =
      package_parts::PartText(SaveTableBook(file, TFileFormats::Xlsx), u"xl/tables/table1.xml");
  const size_t own = saved.find("colId=\"0\""), missing = saved.find("val=\"z\""),
               sort = saved.find("<sortState");
  ASSERT_TRUE(own != std::string::npos && missing != std::string::npos && sort != std::string::npos)
      << saved;
  EXPECT_TRUE(own < missing && missing < sort) << saved;
}

// A table's filter criteria reach an XLS file's table records (the AUTOFILTER record's kinds in
// the columns' fields, the newer ones as AUTOFILTER12 records naming the table) and come back
// from them; a package saved from either keeps them, each naming its column as the table's
// columns are inserted and deleted.
TEST(XlsFileTables, FilterCriteriaOfTablesReachXlsFilesAndFollowTheirColumns) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  const std::string kept =
      "0 list True ['x']\n"
      "1 custom True [('greaterThan', '10'), ('lessThanOrEqual', '25')]\n"
      "2 top10 False True 5.0\n"
      "3 custom False [('notEqual', ' ')]\n";
  const std::string newer =
      "4 list True ['1', '2', '3']\n5 dynamic aboveAverage\n6 icon 3Arrows 2\n"
      "7 color True FFFF0000\n"
      "8 list False ['x'] (2024, 3, None, 'month') (2025, 1, 9, 'day')\n";
  // A column inserted before B and column D deleted: B..C move on by one, D's criterion goes.
  const std::string edited =
      "0 list True ['x']\n"
      "2 custom True [('greaterThan', '10'), ('lessThanOrEqual', '25')]\n"
      "3 top10 False True 5.0\n";
  struct TCase {
    const char* what;
    bool edit;
    bool throughXls;
  } cases[] = {
      {"package again", false, false},
      {"through an XLS file", false, true},
      {"columns inserted and deleted, package", true, false},
      {"columns inserted and deleted, through an XLS file", true, true},
  };
  std::vector<std::vector<uint8_t>> saved;
  std::string expected;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenTableBook(file, FilteredTablePackage());
    if (c.edit) {
      const int32_t maxRow = TVzConsts::Get_Max_Rows();
      file.Get_Workbook().InsertAndCopyRange(0, TXlsCellRange::Create(0, 1, maxRow, 1), 0, 1, 0, 1,
                                             0, 3);
      file.Get_Workbook().DeleteRange(0, TXlsCellRange::Create(0, 4, maxRow, 4), 3, true);
    }
    const TXlsxTable& table = FirstTable(file);
    ASSERT_EQ(table.FilterColumns.size(), c.edit ? 8u : 9u);
    if (c.throughXls) {
      TXlsFile xls;
      OpenTableBook(xls, SaveTableBook(file, TFileFormats::Xls));
      const TXlsxTable& back = FirstTable(xls);
      // Every criterion comes back for its column: those of the AUTOFILTER record as they were,
      // the newer ones as their records, the colour finding its differential format.
      ASSERT_EQ(back.FilterColumns.size(), table.FilterColumns.size());
      for (size_t i = 0; i < back.FilterColumns.size(); ++i) {
        const TXlsxFilterColumn& filter = back.FilterColumns[i];
        EXPECT_EQ(filter.Column, table.FilterColumns[i].Column) << i;
        if (table.FilterColumns[i].Record.empty())
          EXPECT_FALSE(filter.Record12.empty()) << i;
        else
          EXPECT_EQ(filter, table.FilterColumns[i]) << i;
        // Column H's colour is the styles part's differential format 0.
        EXPECT_EQ(filter.ColorDxf, filter.Column == 7 ? 0 : -1) << i;
        EXPECT_TRUE(table.FilterColumns[i].Record12.empty()) << i;  // made for the save only
      }
      saved.push_back(SaveTableBook(xls, TFileFormats::Xlsx));
      // And an XLS file saved from it holds them again.
      TXlsFile twice;
      OpenTableBook(twice, SaveTableBook(xls, TFileFormats::Xls));
      EXPECT_EQ(FirstTable(twice).FilterColumns, back.FilterColumns);
    } else {
      saved.push_back(SaveTableBook(file, TFileFormats::Xlsx));
    }
    expected += "A1:I3 A1:I3\n" + (c.edit ? edited : kept) + newer;
  }
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EXPECT_EQ(OpenpyxlFilterCriteria(python, saved), expected);
}

// The Sales package whose table sorts by `conditions` (sortCondition elements over A2:C4), with
// a styles part whose differential format 0 shows a red font.
std::vector<uint8_t> SortedTablePackage(const std::string& conditions) {
  const std::vector<uint8_t> sales = SalesTablePackage();
  std::string table = package_parts::PartText(sales, u"xl/tables/table4.xml");
  const std::string sort = R"(<sortCondition descending="1" ref="B2:B4"/>)";
  table.replace(table.find(sort), sort.size(), conditions);
  std::string rels = package_parts::PartText(sales, u"xl/_rels/workbook.xml.rels");
  rels.insert(rels.find("</Relationships>"), Rel("rId9", RelType("styles"), "styles.xml"));
  return package_parts::WithParts(
      sales, {{u"xl/tables/table4.xml", table},
              {u"xl/_rels/workbook.xml.rels", rels},
              {u"xl/styles.xml", StylesPart(R"(<dxfs count="1"><dxf><font><color rgb="FFFF0000"/>)"
                                            R"(</font></dxf></dxfs>)")}});
}

// A table's sort by icons and by cell or font colour goes into its XLS table record with its
// keys (the icon set and icon, the colour as a format block) and comes back: the package saved
// from the XLS file names the format showing the colour again, and an XLS file saved from that
// holds the same sort. A key by colour may stand before another key: its block is found by its
// parts, so the sort goes in whole.
TEST(XlsFileTables, SortsByIconsAndColoursGoThroughXlsFiles) {
  struct TCase {
    const char* what;
    std::string conditions;
    /// The keys the XLS copy holds (by, descending, icon set/icon or format), "" for no sort.
    const char* xls;
    /// What openpyxl reads of the package saved from the XLS copy.
    const char* openpyxl;
  };
  const std::vector<TCase> cases = {
      {"values, an icon and a font colour",
       R"(<sortCondition descending="1" ref="B2:B4"/><sortCondition sortBy="icon" )"
       R"(iconSet="3Flags" iconId="2" ref="C2:C4"/><sortCondition sortBy="fontColor" dxfId="0" )"
       R"(descending="1" ref="A2:A4"/>)",
       "0+ B2:B4 | 3 C2:C4 2/2 | 2+ A2:A4 dxf0",
       "A2:C4 [('B2:B4', True, None, None, None, None), ('C2:C4', None, 'icon', None, '3Flags', 2)"
       ", ('A2:A4', True, 'fontColor', 'FFFF0000', None, None)]"},
      {"a cell colour alone", R"(<sortCondition sortBy="cellColor" dxfId="0" ref="C2:C4"/>)",
       "1 C2:C4 dxf0", "A2:C4 [('C2:C4', None, 'cellColor', 'FFFF0000', None, None)]"},
      {"a colour before another key",
       R"(<sortCondition sortBy="cellColor" dxfId="0" ref="C2:C4"/><sortCondition ref="B2:B4"/>)",
       "1 C2:C4 dxf0 | 0 B2:B4",
       "A2:C4 [('C2:C4', None, 'cellColor', 'FFFF0000', None, None), ('B2:B4', None, None, None, "
       "None, None)]"},
  };
  auto keys = [](TXlsFile& file) {
    const TXlsxSortState& sort = FirstTable(file).Sort;
    std::string text;
    for (const TXlsxSortCondition& c : sort.Conditions) {
      text += (text.empty() ? "" : " | ") + std::to_string(c.SortBy) + (c.Descending ? "+" : "") +
              " " + rtl::ToUtf8(xml_text::RefOf(c.Ref));
      if (c.SortBy == 3) text += " " + std::to_string(c.IconSet) + "/" + std::to_string(c.IconId);
      if (c.SortBy == 1 || c.SortBy == 2) text += " dxf" + std::to_string(c.DxfId);
    }
    return text;
  };
  std::vector<std::vector<uint8_t>> packages;
  std::string expected;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenTableBook(file, SortedTablePackage(c.conditions));
    ASSERT_TRUE(FirstTable(file).Sort.Present);
    TXlsFile xls;
    OpenTableBook(xls, SaveTableBook(file, TFileFormats::Xls));
    EXPECT_EQ(keys(xls), c.xls);
    for (const TXlsxSortCondition& condition : FirstTable(file).Sort.Conditions)
      EXPECT_TRUE(condition.ColorBlock.empty()) << "made for the save only";
    // The package saved from the original keeps the sort whatever the XLS file could hold.
    TXlsFile package;
    OpenTableBook(package, SaveTableBook(file, TFileFormats::Xlsx));
    EXPECT_EQ(FirstTable(package).Sort, FirstTable(file).Sort);
    TXlsFile twice;
    OpenTableBook(twice, SaveTableBook(xls, TFileFormats::Xls));
    EXPECT_EQ(FirstTable(twice).Sort, FirstTable(xls).Sort);
    packages.push_back(SaveTableBook(xls, TFileFormats::Xlsx));
    TXlsFile back;
    OpenTableBook(back, packages.back());
    EXPECT_EQ(keys(back), c.xls);
    expected += std::string(c.openpyxl) + "\n";
  }
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  std::vector<std::string> paths;
  for (const std::vector<uint8_t>& package : packages) {
    paths.push_back(testing_paths::UniqueTempPath("quorvex-table-sorts", ".xlsx").string());
    rtl::TFileStream out(paths.back(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(package));
  }
  const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
for path in sys.argv[1:]:
    wb = openpyxl.load_workbook(path)
    s = list(wb['Sales'].tables.values())[0].sortState
    if s is None:
        print(None)
        continue
    def colour(c):
        return None if c.dxfId is None else wb._differential_styles[c.dxfId].font.color.rgb
    print(s.ref, [(c.ref, c.descending, c.sortBy, colour(c), c.iconSet, c.iconId)
                  for c in s.sortCondition])
)",
                                                    paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  EXPECT_EQ(read, expected);
}

// A table's filter and sorts kept as read name differential formats of their workbook: copied
// into another workbook they name the destination's copy of each, so that a colour criterion
// still shows the colour it was given, in a package and in an XLS file saved from the copy.
TEST(XlsFileTables, ColourCriteriaCopiedIntoAnotherWorkbookKeepTheirColour) {
  TXlsFile source;
  OpenTableBook(source, FilteredTablePackage());
  const TBytes red = TDxfBiff::DxfData(source.Get_Workbook().Get_Globals().Formats.XlsxDxfs.at(0));
  TXlsFile dest;
  OpenTableBook(dest, SalesTablePackage());
  TDXFRecord other;  // the destination's format 0 shows no colour
  other.HasNumFmt = true;
  other.NumFmtId = 170;
  other.NumFmtCode = u"0.000";
  dest.Get_Workbook().Get_Globals().Formats.XlsxDxfs.push_back(other);
  dest.InsertAndCopySheets(1, 3, 1, &source);

  // The colour of column H's criterion, as `file`'s sheet 3 names it.
  auto colour = [](TXlsFile& file) -> TBytes {
    const TXlsxTable& table = FirstTable(file, 2);
    const std::vector<TDXFRecord>& dxfs = file.Get_Workbook().Get_Globals().Formats.XlsxDxfs;
    for (const TXlsxFilterColumn& filter : table.FilterColumns) {
      if (filter.Column != 7) continue;
      int32_t id = filter.ColorDxf;
      const size_t at = rtl::ToUtf8(filter.Xml).find("dxfId=\"");
      if (at != std::string::npos) id = std::stoi(rtl::ToUtf8(filter.Xml).substr(at + 7));
      if (id < 0 || id >= static_cast<int32_t>(dxfs.size())) return {};
      return TDxfBiff::DxfData(dxfs[static_cast<size_t>(id)]);
    }
    return {};
  };
  EXPECT_EQ(colour(dest), red);
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    SCOPED_TRACE(format == TFileFormats::Xlsx ? "package" : "XLS file");
    TXlsFile again;
    OpenTableBook(again, SaveTableBook(dest, format));
    EXPECT_EQ(colour(again), red);
  }
}

// A package sheet's own autofilter (not a table's), kept as read, names the differential format
// of its colour criterion too: copied into another workbook, it names the destination's copy.
TEST(XlsFileTables, ASheetsOwnColourCriterionCopiedIntoAnotherWorkbookKeepsItsColour) {
  const std::string red =
      R"(<dxf><fill><patternFill><bgColor rgb="FFFF0000"/></patternFill></fill></dxf>)";
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>A</t></is></c>)"
      R"(<c r="B1" t="inlineStr"><is><t>B</t></is></c></row><row r="2"><c r="A2"><v>1</v></c>)"
      R"(<c r="B2"><v>2</v></c></row></sheetData><autoFilter ref="A1:B2"><filterColumn )"
      R"(colId="1"><colorFilter dxfId="1"/></filterColumn></autoFilter>)");
  // The source's format 0 shows no colour, its format 1 the red the criterion names.
  const std::string styles =
      StylesPart(R"(<dxfs count="2"><dxf><numFmt numFmtId="171" formatCode="0.0000"/></dxf>)" +
                 red + "</dxfs>");
  TXlsFile source;
  OpenTableBook(source, Package(R"(<sheets><sheet name="Own" sheetId="1" r:id="rId1"/></sheets>)",
                                Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                                    Rel("rId9", RelType("styles"), "styles.xml"),
                                {{"styles.xml", styles}, {"worksheets/sheet1.xml", sheet}}));
  const TBytes colour =
      TDxfBiff::DxfData(source.Get_Workbook().Get_Globals().Formats.XlsxDxfs.at(1));
  TXlsFile dest;
  OpenTableBook(dest, SalesTablePackage());
  // The destination holds no differential format: the copy's red becomes its format 0.
  ASSERT_TRUE(dest.Get_Workbook().Get_Globals().Formats.XlsxDxfs.empty());
  dest.InsertAndCopySheets(1, 3, 1, &source);
  const std::vector<uint8_t> saved = SaveTableBook(dest, TFileFormats::Xlsx);
  const std::string copy = package_parts::PartText(saved, u"xl/worksheets/sheet3.xml");
  const size_t at = copy.find("<colorFilter dxfId=\"");
  ASSERT_NE(at, std::string::npos) << copy;
  const size_t id = std::stoul(copy.substr(at + 20));
  TXlsFile again;
  OpenTableBook(again, saved);
  const std::vector<TDXFRecord>& dxfs = again.Get_Workbook().Get_Globals().Formats.XlsxDxfs;
  ASSERT_LT(id, dxfs.size());
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(TDxfBiff::DxfData(dxfs[id]), colour);
  // The source keeps its own numbering.
  EXPECT_NE(package_parts::PartText(SaveTableBook(source, TFileFormats::Xlsx),
                                    u"xl/worksheets/sheet1.xml")
                .find("<colorFilter dxfId=\"1\""),
            std::string::npos);
}

// Only `dxfId` attributes are renumbered: the same letters in values, text and comments stay.
TEST(XlsFileTables, KeptDxfIdsFollowTheMapAndNothingElse) {
  struct TCase {
    const char* xml;
    const char* expected;
  } cases[] = {
      {R"(<filterColumn colId="7"><colorFilter dxfId="0" cellColor="0"/></filterColumn>)",
       R"(<filterColumn colId="7"><colorFilter dxfId="5" cellColor="0"/></filterColumn>)"},
      {"<sortState ref=\"A2:B9\"><sortCondition\n dxfId = '1' ref=\"A2:A9\"/></sortState>",
       "<sortState ref=\"A2:B9\"><sortCondition\n dxfId = '6' ref=\"A2:A9\"/></sortState>"},
      // The map knows no format 9: kept as read.
      {R"(<colorFilter dxfId="9"/>)", R"(<colorFilter dxfId="9"/>)"},
      {R"(<filter val=' dxfId="0"'/><!-- dxfId="0" --><t> dxfId="0"</t>)",
       R"(<filter val=' dxfId="0"'/><!-- dxfId="0" --><t> dxfId="0"</t>)"},
      {R"(<colorFilter xdxfId="0" dxfIdx="0"/>)", R"(<colorFilter xdxfId="0" dxfIdx="0"/>)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.xml);
    TXlsxTable table;
    table.FilterColumns.emplace_back();
    table.FilterColumns[0].Xml = rtl::FromUtf8(c.xml);
    table.AutoFilterChildren = rtl::FromUtf8(c.xml);
    table.KeptChildren.push_back(rtl::FromUtf8(c.xml));
    table.MapKeptDxfIds([](int32_t id) { return id < 9 ? id + 5 : -1; });
    EXPECT_EQ(rtl::ToUtf8(table.FilterColumns[0].Xml), c.expected);
    EXPECT_EQ(rtl::ToUtf8(table.AutoFilterChildren), c.expected);
    EXPECT_EQ(rtl::ToUtf8(table.KeptChildren[0]), c.expected);
  }
}

// Table ids are the workbook's: a damaged package giving two tables one id has the later one
// numbered anew, so that an XLS file saved from it (whose formulas name tables by id) still
// reads each table's formulas as the table they were written for.
TEST(XlsFileTables, TablesSharingAnIdAreNumberedApart) {
  const std::vector<uint8_t> sales = SalesTablePackage();
  std::string summary = package_parts::PartText(sales, u"xl/worksheets/sheet2.xml");
  summary.replace(
      summary.find("</row></sheetData>"), 18,
      R"(<c r="G1"><f>SUM(Other[Cost])</f><v>0</v></c></row>)"
      R"(<row r="3"><c r="A3" t="inlineStr"><is><t>Kind</t></is></c>)"
      R"(<c r="B3" t="inlineStr"><is><t>Cost</t></is></c></row>)"
      R"(<row r="4"><c r="A4" t="inlineStr"><is><t>x</t></is></c><c r="B4"><v>5</v></c></row>)"
      R"(<row r="5"><c r="A5" t="inlineStr"><is><t>y</t></is></c><c r="B5"><v>7</v></c></row>)"
      R"(</sheetData><tableParts count="1"><tablePart r:id="rId3"/></tableParts>)");
  const std::string other =
      TablePartXml(R"(id="4" name="Other" displayName="Other" ref="A3:B5")",
                   R"(<tableColumns count="2"><tableColumn id="1" name="Kind"/>)"
                   R"(<tableColumn id="2" name="Cost"/></tableColumns>)");
  TXlsFile file;
  OpenTableBook(file, package_parts::WithParts(
                          sales, {{u"xl/worksheets/sheet2.xml", summary},
                                  {u"xl/worksheets/_rels/sheet2.xml.rels",
                                   Rels(Rel("rId3", kTablePartRel, "../tables/table5.xml"))},
                                  {u"xl/tables/table5.xml", other}}));
  ASSERT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(1)->XlsxTables.Get_Count(), 1);
  EXPECT_EQ(FirstTable(file).Id, 4) << "the first table read keeps its id";
  EXPECT_NE(FirstTable(file, 1).Id, 4);
  TXlsFile xls;
  OpenTableBook(xls, SaveTableBook(file, TFileFormats::Xls));
  EXPECT_EQ(RecalculatedValue(xls, 2, 1, 7), 12);
  EXPECT_EQ(RecalculatedValue(xls, 2, 1, 1), 60);
  // Each table comes back with its own name, range and column formulas.
  for (const auto& [sheet, name, range] :
       {std::tuple{0, "Sales", TXlsCellRange::Create(0, 0, 4, 2)},
        std::tuple{1, "Other", TXlsCellRange::Create(2, 0, 4, 1)}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(xls.Get_Workbook().Get_Sheets().Get_Item(sheet)->XlsxTables.Get_Count(), 1);
    EXPECT_EQ(rtl::ToUtf8(FirstTable(xls, sheet).RefName()), name);
    EXPECT_EQ(FirstTable(xls, sheet).Range, range);
  }
  EXPECT_EQ(rtl::ToUtf8(FirstTable(xls).Columns[2].CalculatedColumnFormula),
            "Sales[[#This Row],[Amount]]*2");
}

namespace {

// A table at A1:B4 (header row, two data rows, totals row) whose parts name the workbook's
// differential formats (0 bold, 1 a yellow fill, 2 a top border) and cell styles, and whose
// Amount column names formats of its own for its data and totals cell.
std::vector<uint8_t> FormattedTablePackage() {
  const std::string sheet = Worksheet(
      R"(<sheetData>)"
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c>)"
      R"(<c r="B1" t="inlineStr"><is><t>Amount</t></is></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a</t></is></c><c r="B2"><v>1</v></c></row>)"
      R"(<row r="3"><c r="A3" t="inlineStr"><is><t>b</t></is></c><c r="B3"><v>2</v></c></row>)"
      R"(<row r="4"><c r="A4" t="inlineStr"><is><t>Total</t></is></c><c r="B4"><v>3</v></c></row>)"
      R"(</sheetData><tableParts count="1"><tablePart r:id="rId3"/></tableParts>)");
  const std::string table = TablePartXml(
      R"(id="2" name="Stock" displayName="Stock" ref="A1:B4" totalsRowCount="1" )"
      R"(headerRowDxfId="0" dataDxfId="1" totalsRowDxfId="2" tableBorderDxfId="2" )"
      R"(headerRowCellStyle="Heading 1" totalsRowCellStyle="Total")",
      R"(<tableColumns count="2"><tableColumn id="1" name="Item" totalsRowLabel="Total"/>)"
      R"(<tableColumn id="2" name="Amount" totalsRowFunction="sum" dataDxfId="1" )"
      R"(totalsRowDxfId="0"/></tableColumns>)"
      R"(<tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/>)");
  const std::string dxfs =
      R"(<dxfs count="3"><dxf><font><b/></font></dxf>)"
      R"(<dxf><fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/>)"
      R"(<bgColor rgb="FFFFFF00"/></patternFill></fill></dxf>)"
      R"(<dxf><border><top style="thin"><color indexed="64"/></top></border></dxf></dxfs>)";
  return Package(R"(<sheets><sheet name="Stock" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("styles"), "styles.xml"),
                 {{"worksheets/sheet1.xml", sheet},
                  {"worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId3", kTablePartRel, "../tables/table2.xml"))},
                  {"tables/table2.xml", table},
                  {"styles.xml", StylesPart(dxfs)}});
}

// The format attributes of a table and of its second column, one line.
std::string TableFormats(const TXlsxTable& table) {
  std::string text;
  for (const char16_t* name :
       {u"headerRowDxfId", u"dataDxfId", u"totalsRowDxfId", u"tableBorderDxfId",
        u"headerRowBorderDxfId", u"totalsRowBorderDxfId", u"headerRowCellStyle", u"dataCellStyle",
        u"totalsRowCellStyle"})
    text += Attribute(table.Attributes, name) + " ";
  for (const char16_t* name : {u"dataDxfId", u"totalsRowDxfId"})
    text += Attribute(table.Columns.at(1).Attributes, name) + " ";
  return text;
}

const std::string kStockFormats = "0 1 2 2 - - Heading 1 - Total 1 0 ";

}  // namespace

// The formats of a table's parts and columns travel package -> XLS -> XLS -> package: the XLS
// records hold them as format blocks, which read back as the differential formats they came
// from; the table is read (not kept as records), so edits inside it pass and keep them.
TEST(XlsFileTables, FormatsOfTablePartsTravelThroughXlsSavesAndEdits) {
  TXlsFile file;
  OpenTableBook(file, FormattedTablePackage());
  ASSERT_EQ(TableFormats(FirstTable(file)), kStockFormats);
  const std::vector<uint8_t> xls = SaveTableBook(file, TFileFormats::Xls);

  TXlsFile read;
  OpenTableBook(read, xls);
  const TSheet& sheet = *read.Get_Workbook().Get_Sheets().Get_Item(0);
  ASSERT_EQ(sheet.XlsxTables.Get_Count(), 1);
  EXPECT_TRUE(sheet.TableFeatures.IsEmpty());
  EXPECT_EQ(TableFormats(FirstTable(read)), kStockFormats);

  // Rows inserted among its data and a column inside it: the table grows, its formats stay.
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  TWorkbook& workbook = read.Get_Workbook();
  workbook.InsertAndCopyRange(0, TXlsCellRange::Create(2, 0, 2, maxCol), 2, 0, 2, 0, 2, 2);
  workbook.InsertAndCopyRange(0, TXlsCellRange::Create(0, 1, maxRow, 1), 0, 1, 0, 1, 2, 3);
  workbook.DeleteRange(0, TXlsCellRange::Create(3, 0, 3, maxCol), 2, true);
  ASSERT_EQ(FirstTable(read).Range, TXlsCellRange::Create(0, 0, 4, 2));

  TXlsFile again;
  OpenTableBook(again, SaveTableBook(read, TFileFormats::Xls));
  const TXlsxTable& table = FirstTable(again);
  EXPECT_EQ(table.Range, TXlsCellRange::Create(0, 0, 4, 2));
  ASSERT_EQ(table.Columns.size(), 3u);
  EXPECT_EQ(rtl::ToUtf8(table.Columns[1].Name), "Column1");
  EXPECT_TRUE(table.Columns[1].Attributes.empty());
  // The Amount column is now the third.
  TXlsxTable shifted = table;
  shifted.Columns.erase(shifted.Columns.begin() + 1);
  EXPECT_EQ(TableFormats(shifted), kStockFormats);

  // A package saved from the XLS file names the same formats.
  const std::vector<uint8_t> saved = SaveTableBook(again, TFileFormats::Xlsx);
  std::string part;
  for (const UString& name : package_parts::EntryNames(saved))
    if (rtl::ToUtf8(name).find("xl/tables/") == 0)
      part = package_parts::PartText(saved, name.c_str());
  for (const char* attribute :
       {R"(headerRowDxfId="0")", R"(dataDxfId="1")", R"(totalsRowDxfId="2")",
        R"(tableBorderDxfId="2")", R"(headerRowCellStyle="Heading 1")",
        R"(totalsRowCellStyle="Total")", R"(name="Amount" totalsRowFunction="sum")"})
    EXPECT_TRUE(Holds(part, attribute)) << attribute << " in " << part;
  const std::string styles = package_parts::PartText(saved, u"xl/styles.xml");
  EXPECT_TRUE(Holds(styles, R"(<dxfs count="3">)")) << styles;
}

// A format block of an XLS file that none of the workbook's differential formats makes (another
// writer's bytes) still reaches a package: it becomes a differential format of its own, after
// the workbook's, which the table names.
TEST(XlsFileTables, TableFormatsNoDifferentialFormatMakesGetTheirOwnInPackages) {
  TXlsFile file;
  OpenTableBook(file, FormattedTablePackage());
  TXlsxTable& table = file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0);
  // A bold font block with a name of its own, given in place of the header's bold format.
  TBytes font(118, 0);
  font[0] = 5;
  font[1] = 1;
  const std::u16string name = u"Arial";
  for (size_t i = 0; i < name.size(); ++i) font[2 + 2 * i] = static_cast<uint8_t>(name[i]);
  font[72] = 0xBC;
  font[73] = 0x02;
  TBytes block = {0, 0, 0, 0x04, 0, 0};
  block.insert(block.end(), font.begin(), font.end());
  table.XlsPartFormats[static_cast<size_t>(TXlsxTablePart::Header)] = block;
  std::erase_if(table.Attributes,
                [](const TXlsxKeptAttribute& a) { return a.first == u"headerRowDxfId"; });

  TXlsFile read;
  OpenTableBook(read, SaveTableBook(file, TFileFormats::Xls));
  EXPECT_EQ(TableFormats(FirstTable(read)), "- 1 2 2 - - Heading 1 - Total 1 0 ");
  const std::vector<uint8_t> saved = SaveTableBook(read, TFileFormats::Xlsx);
  std::string part;
  for (const UString& entry : package_parts::EntryNames(saved))
    if (rtl::ToUtf8(entry).find("xl/tables/") == 0)
      part = package_parts::PartText(saved, entry.c_str());
  EXPECT_TRUE(Holds(part, R"(headerRowDxfId="3")")) << part;
  const std::string styles = package_parts::PartText(saved, u"xl/styles.xml");
  EXPECT_TRUE(Holds(styles, R"(<dxfs count="4">)")) << styles;
  EXPECT_TRUE(Holds(styles, R"(<name val="Arial" />)")) << styles;

  // Read back, the package's table names that format, and an XLS save of it makes the block.
  TXlsFile package;
  OpenTableBook(package, saved);
  EXPECT_EQ(TableFormats(FirstTable(package)), "3 1 2 2 - - Heading 1 - Total 1 0 ");
}

namespace {

// Sheet "List": a table at B2:C4 without a header row (rows a 1, b 2, c 3) whose columns name
// the workbook's differential formats for their header cells (0 bold, 1 a yellow fill), and a
// value beside it in E3.
std::vector<uint8_t> HeaderlessTablePackage() {
  std::string rows;
  for (int r = 2; r <= 4; ++r) {
    const std::string n = std::to_string(r);
    rows += R"(<row r=")" + n + R"("><c r="B)" + n + R"(" t="inlineStr"><is><t>)" +
            std::string(1, static_cast<char>('a' + r - 2)) + R"(</t></is></c><c r="C)" + n +
            R"("><v>)" + std::to_string(r - 1) + "</v></c>" +
            (r == 3 ? R"(<c r="E3"><v>99</v></c>)" : "") + "</row>";
  }
  const std::string sheet =
      Worksheet("<sheetData>" + rows +
                R"(</sheetData><tableParts count="1"><tablePart r:id="rId3"/></tableParts>)");
  const std::string table =
      TablePartXml(R"(id="6" name="List" displayName="List" ref="B2:C4" headerRowCount="0")",
                   R"(<tableColumns count="2"><tableColumn id="1" name="Item" headerRowDxfId="0"/>)"
                   R"(<tableColumn id="2" name="Amount" headerRowDxfId="1"/></tableColumns>)"
                   R"(<tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/>)");
  const std::string dxfs =
      R"(<dxfs count="2"><dxf><font><b/></font></dxf>)"
      R"(<dxf><fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/>)"
      R"(<bgColor rgb="FFFFFF00"/></patternFill></fill></dxf></dxfs>)";
  return Package(R"(<sheets><sheet name="List" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("styles"), "styles.xml"),
                 {{"worksheets/sheet1.xml", sheet},
                  {"worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId3", kTablePartRel, "../tables/table6.xml"))},
                  {"tables/table6.xml", table},
                  {"styles.xml", StylesPart(dxfs)}});
}

// The table's range and its columns: name, the format of its header cell, "*" for the flag saying
// its styles are saved by name, and its data style's number.
std::string HeaderlessTableShape(const TXlsxTable& table) {
  std::string text = rtl::ToUtf8(xml_text::RefOf(table.Range));
  for (const TXlsxTableColumn& column : table.Columns)
    text += " " + rtl::ToUtf8(column.Name) + ":" + Attribute(column.Attributes, u"headerRowDxfId") +
            (column.XlsStyleNamesSaved ? "*" : "") + std::to_string(column.XlsDataStyle);
  return text;
}

}  // namespace

// An XLS table without a header row that holds its columns' header formats, one of its columns
// saying its cell styles are saved by name, is read (not kept as records): columns and rows
// inserted or deleted inside it, at its edges and beside it carry it and its columns' formats
// and flags along, through an XLS save of our own and back; other readers see the moved cells.
TEST(XlsFileTables, HeaderlessTableFormatsAndStyleFlagsFollowEditsThroughXlsSaves) {
  TXlsFile package;
  OpenTableBook(package, HeaderlessTablePackage());
  TXlsxTableColumn& amount =
      package.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0).Columns[1];
  amount.XlsStyleNamesSaved = true;
  amount.XlsDataStyle = 0;
  const std::vector<uint8_t> xls = SaveTableBook(package, TFileFormats::Xls);

  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  const auto rows = [&](int32_t first, int32_t last) {
    return TXlsCellRange::Create(first, 0, last, maxCol);
  };
  const auto cols = [&](int32_t first, int32_t last) {
    return TXlsCellRange::Create(0, first, maxRow, last);
  };
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    const char* shape;
  } cases[] = {
      {"nothing", [](TWorkbook&) {}, "B2:C4 Item:0-1 Amount:1*0"},
      {"a column inserted inside",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cols(2, 2), 0, 2, 0, 1, 2, 3); },
       "B2:D4 Item:0-1 Column1:--1 Amount:1*0"},
      {"a column inserted at its left edge",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cols(1, 1), 0, 1, 0, 1, 2, 3); },
       "C2:D4 Item:0-1 Amount:1*0"},
      {"a column inserted beside it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cols(3, 3), 0, 3, 0, 1, 2, 3); },
       "B2:C4 Item:0-1 Amount:1*0"},
      {"its first column deleted", [&](TWorkbook& w) { w.DeleteRange(0, cols(1, 1), 3, true); },
       "B2:B4 Amount:1*0"},
      {"its last column deleted", [&](TWorkbook& w) { w.DeleteRange(0, cols(2, 2), 3, true); },
       "B2:B4 Item:0-1"},
      {"a row inserted inside",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, rows(2, 2), 2, 0, 1, 0, 2, 2); },
       "B2:C5 Item:0-1 Amount:1*0"},
      {"a row inserted above it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, rows(0, 0), 0, 0, 1, 0, 2, 2); },
       "B3:C5 Item:0-1 Amount:1*0"},
      {"its first row deleted", [&](TWorkbook& w) { w.DeleteRange(0, rows(1, 1), 2, true); },
       "B2:C3 Item:0-1 Amount:1*0"},
      {"the row below it deleted", [&](TWorkbook& w) { w.DeleteRange(0, rows(4, 4), 2, true); },
       "B2:C4 Item:0-1 Amount:1*0"},
  };
  std::vector<uint8_t> lastColumnDeleted;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenTableBook(file, xls);
    const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
    ASSERT_EQ(sheet.XlsxTables.Get_Count(), 1);
    ASSERT_TRUE(sheet.TableFeatures.IsEmpty());
    std::string message;
    ASSERT_EQ(testing_errors::ErrorOf([&] { c.edit(file.Get_Workbook()); }, &message), -1)
        << message;
    const std::vector<uint8_t> saved = SaveTableBook(file, TFileFormats::Xls);
    TXlsFile again;
    OpenTableBook(again, saved);
    ASSERT_EQ(again.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Count(), 1);
    EXPECT_EQ(HeaderlessTableShape(FirstTable(again)), c.shape);
    if (std::string(c.what) == "its last column deleted") lastColumnDeleted = saved;
  }

  // A package save names the header formats again.
  TXlsFile read;
  OpenTableBook(read, xls);
  const std::vector<uint8_t> xlsx = SaveTableBook(read, TFileFormats::Xlsx);
  const std::string part = package_parts::PartText(xlsx, u"xl/tables/table1.xml");
  EXPECT_TRUE(Holds(part, R"(name="Item" headerRowDxfId="0")") &&
              Holds(part, R"(name="Amount" headerRowDxfId="1")"))
      << part;

  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("quorvex-headerless-table-" + std::to_string(getpid()) + ".xls");
  {
    rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(lastColumnDeleted));
  }
  const std::string cells = testing_paths::RunPython(python, R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print([sheet.cell_value(r, 1) for r in range(1, 4)], sheet.cell_value(2, 3))
)",
                                                     {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(cells, "['a', 'b', 'c'] 99.0\n");
}

// A cell formula that names a table kept as its records by the table's id (as other writers
// write them) reads back as the cells the table's column stands for, not as #REF!.
TEST(XlsFileTables, CellFormulasNamingAKeptTableByIdReadAsItsCells) {
  TXlsFile file;
  OpenTableBook(file, KeptSalesXls());
  TWorkbook& book = file.Get_Workbook();
  ASSERT_EQ(book.Get_Sheets().Get_Item(0)->XlsxTables.Get_Count(), 0);
  ASSERT_EQ(KeptTableIds(file)[0].front(), 4u);
  // Summary!G1 sums the table's Amount column, written by the table's id.
  TCellList& cells = *book.Get_Sheets().Get_Item(1)->Cells;
  TParsedTokenList tokens = cells.ParseFormula(0, 6, u"=SUM(Sales!$B$2:$B$4)", false);
  bool named = false;
  for (TBaseParsedToken& token : tokens.Tokens()) {
    if (token.Id() != ptg::Area3d) continue;
    auto ref = std::make_shared<TStructRef>();
    ref->Table = u"Sales";
    ref->ListId = 4;
    ref->ListXti = token.Xti;
    ref->Items = TStructRef::kData;
    ref->FirstIndex = ref->LastIndex = 1;
    token.StructRef = std::move(ref);
    named = true;
  }
  ASSERT_TRUE(named);
  cells.SetFormula(0, 6, tokens, 0);
  const std::vector<uint8_t> xls = SaveTableBook(file, TFileFormats::Xls);
  const uint8_t list[] = {0x18, 0x19};
  ASSERT_NE(std::search(xls.begin(), xls.end(), std::begin(list), std::end(list)), xls.end())
      << "the save holds no reference to a table by id";

  TXlsFile again;
  OpenTableBook(again, xls);
  ASSERT_FALSE(again.Get_Workbook().Get_Sheets().Get_Item(0)->TableFeatures.IsEmpty());
  EXPECT_EQ(TableCellFormula(again, 2, 1, 7), "=SUM(Sales!$B$2:$B$4)");
  EXPECT_EQ(RecalculatedValue(again, 2, 1, 7), 60);
}
