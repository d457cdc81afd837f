// The pivot tables with their caches, the query tables and the data connections of an XLS file
// reach the package an XLSX save writes. LibreOffice turns a spreadsheet authored here (a pivot
// table with row, column, page and two data fields over a range of another sheet, its rows
// sorted by a data field and showing their top items, and a web query filling a range from a
// local page) into an XLS file; our XLSX copy holds the cache with its source, fields, shared
// items and records, the pivot table related from its sheet and to its cache, and the query table
// with the connection it reads. We read the copy back, openpyxl
// (which parses pivot parts strictly) opens its pivot table, and LibreOffice shows the pivot
// table with its fields and the web query with its address.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/EngineErrors.h"
#include "tests/support/PackageParts.h"
#include "tests/support/PivotRecordBytes.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/PivotCacheListing.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/ChartRecords.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/records/XlsOptionRecords.h"
#include "workbook/xls/XlsPivotRecords.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

/// Writes a spreadsheet (first argument) whose sheet "Report" holds a pivot table of the range
/// Data!A1:D5 and whose sheet "Web" holds a web query of the page named by the second argument,
/// which it writes too.
const char* const kMakePivotSpreadsheet = R"PY(import sys, zipfile
with open(sys.argv[2], 'w') as f:
    f.write('<html><body><table><tr><td>a</td><td>1</td></tr></table></body></html>')
ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
      ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
      ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
      ' xmlns:xlink="http://www.w3.org/1999/xlink"')
def cell(v):
    if isinstance(v, (int, float)):
        return ('<table:table-cell office:value-type="float" office:value="%s"><text:p>%s</text:p>'
                '</table:table-cell>' % (v, v))
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % v
rows = [('Region', 'Fruit', 'Year', 'Sales'), ('North', 'Apple', 2020, 10),
        ('South', 'Apple', 2021, 20), ('North', 'Pear', 2020, 5), ('South', 'Pear', 2021, 7.5)]
data = ''.join('<table:table-row>' + ''.join(cell(v) for v in r) + '</table:table-row>'
               for r in rows)
def field(name, orientation, extra='', level=''):
    return ('<table:data-pilot-field table:source-field-name="%s" table:orientation="%s"%s>'
            '<table:data-pilot-level table:show-empty="false">%s</table:data-pilot-level>'
            '</table:data-pilot-field>' % (name, orientation, extra, level))
# The regions sorted by their sales, largest first, showing the two largest.
ranked = ('<table:data-pilot-sort-info table:sort-mode="data" table:data-field="Sales"'
          ' table:order="descending"/><table:data-pilot-display-info table:enabled="true"'
          ' table:display-member-mode="from-top" table:member-count="2" table:data-field="Sales"/>')
pivot = ('<table:data-pilot-tables><table:data-pilot-table table:name="Sales by region"'
         ' table:target-range-address="Report.A3:E10" table:buttons="Report.A1 Report.A3">'
         '<table:source-cell-range table:cell-range-address="Data.A1:Data.D5"/>' +
         field('Region', 'row', level=ranked) + field('Fruit', 'column') + field('Year', 'page') +
         field('Sales', 'data', ' table:function="sum"') +
         field('Sales', 'data', ' table:function="count"') +
         '<table:data-pilot-field table:source-field-name="" table:is-data-layout-field="true"'
         ' table:orientation="column"><table:data-pilot-level table:show-empty="false"/>'
         '</table:data-pilot-field></table:data-pilot-table></table:data-pilot-tables>')
web = ('<table:table table:name="Web"><table:table-row><table:table-cell'
       ' table:number-columns-spanned="2" table:number-rows-spanned="2">'
       '<table:cell-range-source table:name="HTML_1" xlink:href="file://%s" xlink:type="simple"'
       ' table:filter-name="calc_HTML_WebQuery" table:filter-options=""'
       ' table:last-column-spanned="2" table:last-row-spanned="2"/><text:p>a</text:p>'
       '</table:table-cell><table:covered-table-cell/></table:table-row><table:table-row>'
       '<table:covered-table-cell/><table:covered-table-cell/></table:table-row></table:table>'
       % sys.argv[2])
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + ns +
           ' office:version="1.2"><office:body><office:spreadsheet><table:table'
           ' table:name="Data">' + data + '</table:table><table:table table:name="Report">'
           '<table:table-row><table:table-cell/></table:table-row></table:table>' + web + pivot +
           '</office:spreadsheet></office:body></office:document-content>')
manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest='
            '"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
            '<manifest:file-entry manifest:full-path="/" manifest:media-type='
            '"application/vnd.oasis.opendocument.spreadsheet"/><manifest:file-entry'
            ' manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            '</manifest:manifest>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.spreadsheet')
    z.writestr('content.xml', content)
    z.writestr('META-INF/manifest.xml', manifest)
print('made')
)PY";

/// Opens the package named by the first argument with openpyxl and LibreOffice (one run converts
/// it, the XLS file of the second argument, whose copies of the web query it shows too, and the
/// package of the third): the pivot table's name, place, fields and records as openpyxl reads
/// them, then the pivot tables' and web queries' sources as LibreOffice shows them.
const char* const kReadBack = R"PY(
try:
    import openpyxl
    book = openpyxl.load_workbook(sys.argv[1])
    pivot = book['Report']._pivots[0]
    cache = pivot.cache
    print('openpyxl', pivot.name, pivot.location.ref, len(pivot.pivotFields),
          [f.name for f in cache.cacheFields], cache.cacheSource.worksheetSource.ref,
          len(cache.records.r), [d.fld for d in pivot.dataFields])
except ImportError:
    print('openpyxl absent')
if not os.path.exists(converted[0]):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted[0]).read('content.xml').decode()
    print('pivot', re.findall(r'<table:data-pilot-table table:name="([^"]*)"', content),
          sorted(set(re.findall(r'table:source-field-name="([^"]+)"', content))))
    print('ranked', re.findall(r'<table:data-pilot-sort-info ([^>]*)/>', content)[:1],
          re.findall(r'<table:data-pilot-display-info ([^>]*)/>', content))
    print('web', [os.path.basename(h.replace('\\', '/')) for h in
                  re.findall(r'<table:cell-range-source[^>]*xlink:href="([^"]*)"', content)])
# The XLS file of the second argument, converted in the same run: the web queries of its sheets,
# and the pivot tables with the ranges their caches read.
if os.path.exists(converted[1]):
    content = zipfile.ZipFile(converted[1]).read('content.xml').decode()
    print('copies', [(t.split('"')[0], [os.path.basename(h.replace('\\', '/')) for h in
                      re.findall(r'<table:cell-range-source[^>]*xlink:href="([^"]*)"', t)])
                     for t in re.split(r'<table:table table:name="', content)[1:]])
    print('copied pivots', re.findall(r'<table:data-pilot-table table:name="([^"]*)"', content),
          re.findall(r'<table:source-cell-range table:cell-range-address="([^"]*)"', content))
# The package of the third argument, whose web query joined a connections part kept from a
# package: its web queries and pivot tables.
if len(converted) > 2 and os.path.exists(converted[2]):
    content = zipfile.ZipFile(converted[2]).read('content.xml').decode()
    print('joined', [os.path.basename(h.replace('\\', '/')) for h in
                     re.findall(r'<table:cell-range-source[^>]*xlink:href="([^"]*)"', content)],
          re.findall(r'<table:data-pilot-table table:name="([^"]*)"', content))
try:
    import xlrd
    print('xlrd', xlrd.open_workbook(sys.argv[2]).sheet_names())
except ImportError:
    print('xlrd absent')
)PY";

/// The connections part of QueryPackage: the connection its query table reads (id 3, named as a
/// cache's connection is by default, but for the case, with a character reference) and one
/// nothing reads.
const std::string kKeptConnections =
    xlsxtest::kDecl + R"(<connections xmlns=")" + xlsxtest::kMain +
    R"("><connection id="3" name="c&#111;nnection" type="6" refreshedVersion="6" background="1" )"
    R"(saveData="1"><textPr codePage="65001" sourceFile="statement.csv" delimited="1" )"
    R"(comma="1"><textFields count="2"><textField/><textField/></textFields></textPr>)"
    R"(</connection>)"
    R"(<connection id="7" name="Unused" type="6" refreshedVersion="6"/></connections>)";

/// A package whose sheet "Statement" holds a table filled by a query of connection 3.
std::vector<uint8_t> QueryPackage() {
  using namespace xlsxtest;
  const std::string sheet =
      Worksheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Date</t></is></c>)"
                R"(<c r="B1" t="inlineStr"><is><t>Amount</t></is></c></row>)"
                R"(<row r="2"><c r="A2"><v>44927</v></c><c r="B2"><v>10</v></c></row>)"
                R"(</sheetData><tableParts count="1"><tablePart r:id="rId1"/></tableParts>)");
  const std::string table =
      kDecl + R"(<table xmlns=")" + kMain +
      R"(" id="1" name="ExternalData_1" displayName="ExternalData_1" ref="A1:B2" )"
      R"(tableType="queryTable" totalsRowShown="0" connectionId="3"><autoFilter ref="A1:B2"/>)"
      R"(<tableColumns count="2"><tableColumn id="1" uniqueName="1" name="Date" )"
      R"(queryTableFieldId="1"/><tableColumn id="2" uniqueName="2" name="Amount" )"
      R"(queryTableFieldId="2"/></tableColumns></table>)";
  const std::string query =
      kDecl + R"(<queryTable xmlns=")" + kMain +
      R"(" name="ExternalData_1" connectionId="3" autoFormatId="16" applyNumberFormats="0" )"
      R"(applyBorderFormats="0" applyFontFormats="0" applyPatternFormats="0" )"
      R"(applyAlignmentFormats="0" applyWidthHeightFormats="0"><queryTableRefresh nextId="3">)"
      R"(<queryTableFields count="2"><queryTableField id="1" name="Date" tableColumnId="1"/>)"
      R"(<queryTableField id="2" name="Amount" tableColumnId="2"/></queryTableFields>)"
      R"(</queryTableRefresh></queryTable>)";
  return Package(R"(<sheets><sheet name="Statement" sheetId="1" r:id="rId1"/></sheets>)"
                 R"(<definedNames><definedName name="ExternalData_1" localSheetId="0" )"
                 R"(hidden="1">Statement!$A$2:$B$2</definedName></definedNames>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("connections"), "connections.xml"),
                 {{"worksheets/sheet1.xml", sheet},
                  {"worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId1", RelType("table"), "../tables/table1.xml"))},
                  {"tables/table1.xml", table},
                  {"tables/_rels/table1.xml.rels",
                   Rels(Rel("rId1", RelType("queryTable"), "../queryTables/queryTable1.xml"))},
                  {"queryTables/queryTable1.xml", query},
                  {"connections.xml", kKeptConnections}});
}

/// The target of relationship `id` in the relationship part `rels`, as "type|target".
std::string Related(const std::map<std::string, std::string>& parts, const std::string& rels,
                    const std::string& id) {
  const auto all = saved_package::Rels(parts.at(rels));
  const auto found = all.find(id);
  return found == all.end() ? "<none>" : found->second;
}

/// The relationships of the relationship part `rels` as "type|target", sorted.
std::vector<std::string> AllRelated(const std::map<std::string, std::string>& parts,
                                    const std::string& rels) {
  std::vector<std::string> all;
  if (!parts.count(rels)) return all;
  for (const auto& [id, target] : saved_package::Rels(parts.at(rels))) all.push_back(target);
  std::sort(all.begin(), all.end());
  return all;
}

/// The pivot tables of a package, sheet by sheet: "N:source/first field" for each, where N is the
/// sheet's number and the source that of the cache definition the pivot table relates ("sheet!ref"
/// or a name).
std::string PackagePivotSources(const std::map<std::string, std::string>& parts) {
  auto partOf = [](const std::string& rel) { return "xl/" + rel.substr(rel.rfind("../") + 3); };
  std::string listed;
  for (int32_t n = 1; parts.count("xl/worksheets/sheet" + std::to_string(n) + ".xml"); ++n) {
    const std::string sheetRels = "xl/worksheets/_rels/sheet" + std::to_string(n) + ".xml.rels";
    for (const std::string& rel : AllRelated(parts, sheetRels)) {
      if (rel.rfind("pivotTable|", 0) != 0) continue;
      const std::string table = partOf(rel);
      const std::string tableRels =
          "xl/pivotTables/_rels/" + table.substr(table.rfind('/') + 1) + ".rels";
      for (const std::string& related : AllRelated(parts, tableRels)) {
        const saved_package::TNode cache = saved_package::Parse(parts.at(partOf(related)));
        const saved_package::TNode& source = cache.Kid("cacheSource").Kid("worksheetSource");
        const std::string name = source.Att("name");
        listed += (listed.empty() ? "" : " ") + std::to_string(n) + ":" +
                  (name != "<none>" ? name : source.Att("sheet") + "!" + source.Att("ref")) + "/" +
                  cache.Kid("cacheFields").All("cacheField")[0]->Att("name");
      }
    }
  }
  return listed;
}

TEST(XlsFilePivotsToPackage, PivotTablesCachesQueryTablesAndConnectionsBecomeParts) {
  const std::string python = testing_paths::PythonWith("shutil, subprocess, zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto source = testing_paths::UniqueTempPath("quorvex_pivots", ".ods");
  const auto page = testing_paths::UniqueTempPath("quorvex_pivots_page", ".html");
  const auto xls = testing_paths::UniqueTempPath("quorvex_pivots", ".xls");
  ASSERT_EQ(
      testing_paths::RunPython(python, kMakePivotSpreadsheet, {source.string(), page.string()}),
      "made\n");
  const std::string made = testing_paths::LibreOfficeConvertTo(python, source, "xls", xls);
  std::filesystem::remove(source);
  if (made == "NO-SOFFICE\n") {
    std::filesystem::remove(page);
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  }
  ASSERT_EQ(made, "made\n");
  const std::vector<uint8_t> bytes = file_streams::ReadFile(xls);
  std::filesystem::remove(xls);

  TXlsFile file;
  file_streams::Open(file, bytes);
  const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
  const auto parts = saved_package::Parts(package);

  // The workbook lists the cache; the cache reads Data!A1:D5 and keeps its items and records.
  const saved_package::TNode workbook = saved_package::Parse(parts.at("xl/workbook.xml"));
  ASSERT_TRUE(workbook.Has("pivotCaches"));
  const saved_package::TNode& listed = workbook.Kid("pivotCaches").Kid("pivotCache");
  EXPECT_EQ(Related(parts, "xl/_rels/workbook.xml.rels", listed.Att("r:id")),
            "pivotCacheDefinition|pivotCache/pivotCacheDefinition1.xml");
  const saved_package::TNode cache =
      saved_package::Parse(parts.at("xl/pivotCache/pivotCacheDefinition1.xml"));
  const saved_package::TNode& source2 = cache.Kid("cacheSource").Kid("worksheetSource");
  EXPECT_EQ(source2.Att("ref") + " " + source2.Att("sheet"), "A1:D5 Data");
  std::vector<std::string> names, itemCounts;
  for (const saved_package::TNode* field : cache.Kid("cacheFields").All("cacheField")) {
    names.push_back(field->Att("name"));
    itemCounts.push_back(field->Kid("sharedItems").Att("count"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Region", "Fruit", "Year", "Sales"}));
  EXPECT_EQ(itemCounts, (std::vector<std::string>{"2", "2", "2", "4"}));
  const saved_package::TNode& sales =
      cache.Kid("cacheFields").All("cacheField")[3]->Kid("sharedItems");
  EXPECT_EQ(sales.Att("containsString") + sales.Att("containsNumber") + sales.Att("maxValue"),
            "0120");
  EXPECT_EQ(sales.All("n")[3]->Att("v"), "7.5");
  EXPECT_EQ(Related(parts, "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels", cache.Att("r:id")),
            "pivotCacheRecords|pivotCacheRecords1.xml");
  const saved_package::TNode records =
      saved_package::Parse(parts.at("xl/pivotCache/pivotCacheRecords1.xml"));
  ASSERT_EQ(records.All("r").size(), 4u);
  std::string second;
  for (const saved_package::TNode* x : records.All("r")[1]->All("x")) second += x->Att("v");
  EXPECT_EQ(second, "1011") << "South, Apple, 2021, 20";

  // The pivot table on Report (the second sheet) with its place, fields and cache.
  EXPECT_EQ(AllRelated(parts, "xl/worksheets/_rels/sheet2.xml.rels"),
            (std::vector<std::string>{"pivotTable|../pivotTables/pivotTable1.xml"}));
  const saved_package::TNode table =
      saved_package::Parse(parts.at("xl/pivotTables/pivotTable1.xml"));
  EXPECT_EQ(table.Att("name"), "Sales by region");
  EXPECT_EQ(table.Att("cacheId"), listed.Att("cacheId"));
  EXPECT_EQ(
      AllRelated(parts, "xl/pivotTables/_rels/pivotTable1.xml.rels"),
      (std::vector<std::string>{"pivotCacheDefinition|../pivotCache/pivotCacheDefinition1.xml"}));
  const saved_package::TNode& location = table.Kid("location");
  EXPECT_EQ(location.Att("ref") + " " + location.Att("firstHeaderRow") + " " +
                location.Att("firstDataRow") + " " + location.Att("firstDataCol"),
            "A6:E10 1 3 1");
  std::vector<std::string> axes;
  for (const saved_package::TNode* field : table.Kid("pivotFields").All("pivotField"))
    axes.push_back(field->Att("axis") + "/" + field->Att("dataField"));
  EXPECT_EQ(axes, (std::vector<std::string>{"axisRow/<none>", "axisCol/<none>", "axisPage/<none>",
                                            "<none>/1"}));
  // The regions sorted by the sum of sales, largest first, the two largest shown, as LibreOffice
  // wrote them.
  const saved_package::TNode& region = *table.Kid("pivotFields").All("pivotField")[0];
  EXPECT_EQ(region.Att("sortType") + " " + region.Att("autoShow") + " " +
                region.Att("topAutoShow") + " " + region.Att("itemPageCount") + " " +
                region.Att("rankBy"),
            "descending 1 <none> 2 0");
  ASSERT_TRUE(region.Has("autoSortScope"));
  const saved_package::TNode& sortedBy =
      region.Kid("autoSortScope").Kid("pivotArea").Kid("references").Kid("reference");
  EXPECT_EQ(sortedBy.Att("field") + " " + sortedBy.Kid("x").Att("v"), "4294967294 0");
  auto fieldList = [&](const std::string& element) {
    std::string list;
    for (const saved_package::TNode* field : table.Kid(element).Kids.empty()
                                                 ? std::vector<const saved_package::TNode*>{}
                                                 : table.Kid(element).All("field"))
      list += field->Att("x") + " ";
    return list;
  };
  EXPECT_EQ(fieldList("rowFields"), "0 ");
  EXPECT_EQ(fieldList("colFields"), "1 -2 ") << "the data fields' place among the columns";
  EXPECT_EQ(table.Kid("pageFields").Kid("pageField").Att("fld"), "2");
  std::vector<std::string> data;
  for (const saved_package::TNode* field : table.Kid("dataFields").All("dataField"))
    data.push_back(field->Att("name") + "/" + field->Att("fld") + "/" + field->Att("subtotal"));
  EXPECT_EQ(data, (std::vector<std::string>{"Sum - Sales/3/<none>", "Count - Sales/3/count"}));
  // LibreOffice writes one line for each row and column of the areas, each naming the first
  // item of every field: lines that say nothing of the table are left out (it lays them out
  // again when refreshed).
  EXPECT_FALSE(table.Has("rowItems"));
  EXPECT_FALSE(table.Has("colItems"));

  // The web query on Web (the third sheet) reads connection 1, which holds the page's address.
  EXPECT_EQ(AllRelated(parts, "xl/worksheets/_rels/sheet3.xml.rels"),
            (std::vector<std::string>{"queryTable|../queryTables/queryTable1.xml"}));
  const saved_package::TNode query =
      saved_package::Parse(parts.at("xl/queryTables/queryTable1.xml"));
  // The range the query fills is named after the page.
  EXPECT_EQ(query.Att("name") + " " + query.Att("connectionId"), page.stem().string() + " 1");
  const saved_package::TNode connections = saved_package::Parse(parts.at("xl/connections.xml"));
  const saved_package::TNode& connection = connections.Kid("connection");
  EXPECT_EQ(connection.Att("id") + " " + connection.Att("type"), "1 4");
  const std::string url = connection.Kid("webPr").Att("url");
  EXPECT_EQ(url.substr(url.find_last_of("\\/") + 1), page.filename().string());
  std::filesystem::remove(page);

  // Read back by us: the pivot table and its cache as a package holds them; saved again, the
  // package keeps every part, the query table of a range (not of a table) among them.
  {
    TXlsFile again;
    file_streams::Open(again, package);
    TWorkbook& book = again.Get_Workbook();
    ASSERT_EQ(book.Get_Sheets().Get_Item(1)->XlsxPivotTables.Get_Count(), 1);
    const TXlsxPivotTable& read = book.Get_Sheets().Get_Item(1)->XlsxPivotTables.Get_Item(0);
    EXPECT_EQ(read.Name, u"Sales by region");
    const TXlsxPivotCache* readCache = book.Get_Globals().XlsxPivotCaches.FindById(read.CacheId);
    ASSERT_NE(readCache, nullptr);
    EXPECT_EQ(readCache->SourceSheet, u"Data");
    const auto parts2 = saved_package::Parts(file_streams::SaveAs(again, TFileFormats::Xlsx));
    for (const char* name :
         {"xl/pivotTables/pivotTable1.xml", "xl/pivotCache/pivotCacheDefinition1.xml",
          "xl/pivotCache/pivotCacheRecords1.xml", "xl/queryTables/queryTable1.xml",
          "xl/connections.xml"})
      EXPECT_EQ(parts2.count(name) ? parts2.at(name) : "<missing>", parts.at(name)) << name;
    const std::vector<std::string> related =
        AllRelated(parts2, "xl/worksheets/_rels/sheet3.xml.rels");
    ASSERT_EQ(related.size(), 1u);
    EXPECT_EQ(related[0].substr(related[0].rfind('/')), "/queryTable1.xml");
  }

  // The web query's records stand together as LibreOffice wrote them, and go whole with copies
  // of their sheet into another workbook and within it; LibreOffice finds both copies' queries
  // in our XLS file.
  const TSheet& web = *file.Get_Workbook().Get_Sheets().Get_Item(2);
  std::vector<int32_t> webRecords;
  for (int32_t i = 0; i < web.QueryTables.Get_Count(); ++i)
    webRecords.push_back(web.QueryTables.Get_Item(i)->Id);
  EXPECT_EQ(webRecords, (std::vector<int32_t>{0x01AD, 0x00DC, 0x00CD, 0x0802, 0x0803, 0x0804}));
  TXlsFile copies;
  copies.NewFile(1);
  copies.InsertAndCopySheets(3, 2, 1, &file);
  copies.InsertAndCopySheets(2, 3, 1, nullptr);
  // The pivot table's sheet goes too, listed before the sheet its cache reads (so it waits for
  // that one's copy), and takes the cache along: we read it back from the XLS save and write it
  // into a package.
  const std::array<int32_t, 2> pivotSheets{2, 1};
  copies.InsertAndCopySheets(pivotSheets, 4, &file);
  const std::vector<uint8_t> copiesBytes = file_streams::SaveAs(copies, TFileFormats::Xls);
  {
    TXlsFile again;
    file_streams::Open(again, copiesBytes);
    EXPECT_EQ(
        PackagePivotSources(saved_package::Parts(file_streams::SaveAs(again, TFileFormats::Xlsx))),
        "4:Data!A1:D5/Region");
  }
  const auto copiesXls = saved_package::SaveToTemp("quorvex_query_copies", copiesBytes, ".xls");

  // Given a sheet of a package whose query table reads a connection, the workbook keeps that
  // package's connections part; its own web query joins the part, and LibreOffice finds it there.
  TXlsFile joined;
  file_streams::Open(joined, bytes);
  {
    TXlsFile withQuery;
    file_streams::Open(withQuery, QueryPackage());
    joined.InsertAndCopySheets(1, 4, 1, &withQuery);
  }
  const std::vector<uint8_t> joinedPackage = file_streams::SaveAs(joined, TFileFormats::Xlsx);
  const auto joinedParts = saved_package::Parts(joinedPackage);
  ASSERT_TRUE(joinedParts.count("xl/connections.xml"));
  EXPECT_TRUE(
      joinedParts.at("xl/connections.xml")
          .starts_with(kKeptConnections.substr(0, kKeptConnections.find("<connection id=\"7\""))));
  EXPECT_EQ(
      saved_package::Parse(joinedParts.at("xl/queryTables/queryTable1.xml")).Att("connectionId"),
      "8");
  const auto joinedPath = saved_package::SaveToTemp("quorvex_pivots_joined", joinedPackage);

  const auto copy = saved_package::SaveToTemp("quorvex_pivots_copy", package);
  const std::string shown = testing_paths::RunPython(
      python, testing_paths::LibreOfficeConvertEachScript("ods", kReadBack),
      {copy.string(), copiesXls.string(), joinedPath.string()});
  std::filesystem::remove(copy);
  std::filesystem::remove(copiesXls);
  std::filesystem::remove(joinedPath);
  EXPECT_NE(shown.find("joined ['" + page.filename().string() + "'] ['Sales by region']\n"),
            std::string::npos)
      << shown;
  if (shown.find("openpyxl absent") == std::string::npos)
    EXPECT_NE(shown.find("openpyxl Sales by region A6:E10 4 ['Region', 'Fruit', 'Year', 'Sales'] "
                         "A1:D5 4 [3, 3]\n"),
              std::string::npos)
        << shown;
  EXPECT_NE(shown.find("pivot ['Sales by region'] ['Fruit', 'Region', 'Sales', 'Year']\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("ranked ['table:order=\"descending\" table:data-field=\"Sales\" "
                       "table:sort-mode=\"data\"'] ['table:enabled=\"true\" "
                       "table:display-member-mode=\"from-top\" table:member-count=\"2\" "
                       "table:data-field=\"Sales\"']\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("web ['" + page.filename().string() + "']\n"), std::string::npos) << shown;
  const std::string pageName = "'" + page.filename().string() + "'";
  EXPECT_NE(shown.find("copies [('Sheet1', []), ('Sheet2', [" + pageName + "]), ('Sheet3', [" +
                       pageName + "]), ('Report', []), ('Data', [])]\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("copied pivots ['Sales by region'] ['Data.A1:Data.D5']\n"),
            std::string::npos)
      << shown;
  if (shown.find("xlrd absent") == std::string::npos)
    EXPECT_NE(shown.find("xlrd ['Sheet1', 'Sheet2', 'Sheet3', 'Report', 'Data']\n"),
              std::string::npos)
        << shown;
}

/// A pivot view's records: id and data each.
using TRecords = std::vector<std::pair<int32_t, pivot_bytes::TBytesList>>;

/// The records of a pivot table "Pivot" at D1:E4 reading cache `cache`: the field "Name" on the
/// rows (its items: cache items 0 and `secondItem`, then the default subtotal) and the sum of
/// "Value" as its data.
TRecords PivotView(int32_t cache, int32_t secondItem) {
  using namespace pivot_bytes;
  return {{0x00B0, Join({Words({0, 3, 3, 4, 1, 2, 4, cache,  0, 2, 0xFFFF,
                                2, 1, 0, 0, 1, 2, 1, 0x0003, 0, 5, 4}),
                         Chars("Pivot"), Chars("Data")})},
          {0x00B1, Words({1, 1, 1, 3, 0xFFFF})},
          {0x00B2, Words({0, 0, 0, 0xFFFF})},
          {0x00B2, Words({0, 0, secondItem, 0xFFFF})},
          {0x00B2, Words({1, 0, 0xFFFF, 0xFFFF})},
          {0x00B1, Words({8, 0, 0, 0, 0xFFFF})},
          {0x00B4, Words({0})},
          {0x00C5, Words({1, 0, 0, 0, 0, 0, 0xFFFF})}};
}

/// DCONREF: the cache reads Sheet1!A1:B3.
const TRecords kRangeSource = {{0x0051, pivot_bytes::Join({pivot_bytes::Words({0, 2}),
                                                           {0, 1},
                                                           pivot_bytes::Words({7}),
                                                           pivot_bytes::Chars("\x02Sheet1"),
                                                           {0}})}};

/// SXSTRING: a string of a source's query, connection or page items.
std::pair<int32_t, pivot_bytes::TBytesList> SxString(const std::string& text) {
  return {0x00CD, pivot_bytes::Str(text)};
}

/// EXTSTRING: a string of an OLE DB connection.
std::pair<int32_t, pivot_bytes::TBytesList> ExtString(const std::string& text) {
  using namespace pivot_bytes;
  return {0x0804, Join({Words({0x0804, 0}), Str(text)})};
}

/// The cells A1:B3 of the first sheet that the caches read: "Name" and "Value", then ("a", 1.5)
/// and ("b", 2).
void FillSourceCells(TXlsFile& file) {
  file.SetCellValue(1, 1, UString(u"Name"));
  file.SetCellValue(1, 2, UString(u"Value"));
  file.SetCellValue(2, 1, UString(u"a"));
  file.SetCellValue(2, 2, 1.5);
  file.SetCellValue(3, 1, UString(u"b"));
  file.SetCellValue(3, 2, 2.0);
}

/// An XLS file made by the engine: the first sheet holds the cells A1:B3, the pivot table
/// `view`, and (with `webQuery`) a web query of "http://example.invalid/page"; the workbook
/// lists one cache of SXVS kind `sourceKind` (cells unless given) reading what `source` says,
/// whose stream in the compound file is `stream` (empty: none). `prepare` adds what a case needs
/// more (defined names).
std::vector<uint8_t> EngineMadeXls(const pivot_bytes::TBytesList& stream, const TRecords& view,
                                   bool webQuery = true, const TRecords& source = kRangeSource,
                                   int32_t sourceKind = 1,
                                   const std::function<void(TXlsFile&)>& prepare = {}) {
  using namespace pivot_bytes;
  auto record = [](int32_t id, const TBytesList& data) { return new TKeptRecord(id, data); };
  TXlsFile file;
  file.NewFile(1);
  FillSourceCells(file);
  if (prepare) prepare(file);
  TWorkbook& book = file.Get_Workbook();
  TMiscRecordList& caches = book.Get_Globals().PivotAndConsolidation;
  caches.Add(record(0x00D5, Words({1})));           // SXSTREAMID
  caches.Add(record(0x00E3, Words({sourceKind})));  // SXVS
  for (const auto& [id, data] : source) caches.Add(record(id, data));
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  for (const auto& [id, data] : view)
    sheet.PivotViews.Add(TRecordPtr<TxBaseRecord>(record(id, data)));
  if (webQuery) {
    sheet.QueryTables.Add(
        TRecordPtr<TxBaseRecord>(record(0x01AD, Join({Words({0x0349, 0, 0, 0, 0}), Str("page")}))));
    sheet.Unknown.Add(TRecordPtr<TxBaseRecord>(record(0x00DC, Words({0x0144, 0, 1, 0, 0, 0}))));
    sheet.Unknown.Add(TRecordPtr<TxBaseRecord>(record(0x00CD, Str("http://example.invalid/page"))));
  }
  std::vector<uint8_t> bytes = file_streams::SaveAs(file, TFileFormats::Xls);
  if (stream.empty()) return bytes;
  std::vector<TOle2NewEntry> entries;
  entries.emplace_back(u"0001", false, -1, stream);
  rtl::TMemoryStream storage;
  TOle2File::WriteNew(storage, entries);
  return TOle2File::AddStorage(bytes, u"_SX_DB_CUR", storage.Bytes());
}

/// An XLS file made by the engine whose first sheet holds the cells A1:B3 that two caches read;
/// the second sheet shows the first cache (stream 1, its first field "Name"), the third the
/// second (stream 2, "Item") through `thirdView` (PivotView(1, 1) unless given).
std::vector<uint8_t> TwoCachesXls(const TRecords& thirdView = PivotView(1, 1)) {
  using namespace pivot_bytes;
  TXlsFile file;
  file.NewFile(3);
  FillSourceCells(file);
  TWorkbook& book = file.Get_Workbook();
  TMiscRecordList& caches = book.Get_Globals().PivotAndConsolidation;
  for (const int32_t stream : {1, 2}) {
    caches.Add(new TKeptRecord(0x00D5, Words({stream})));  // SXSTREAMID
    caches.Add(new TKeptRecord(0x00E3, Words({1})));       // SXVS: cells
    caches.Add(new TKeptRecord(kRangeSource[0].first, kRangeSource[0].second));
  }
  for (const auto& [sheet, view] : {std::pair{1, PivotView(0, 1)}, std::pair{2, thirdView}})
    for (const auto& [id, data] : view)
      book.Get_Sheets().Get_Item(sheet)->PivotViews.Add(
          TRecordPtr<TxBaseRecord>(new TKeptRecord(id, data)));
  const std::vector<uint8_t> bytes = file_streams::SaveAs(file, TFileFormats::Xls);
  std::vector<TOle2NewEntry> entries;
  entries.emplace_back(u"0001", false, -1, SoundCacheStream("Name"));
  entries.emplace_back(u"0002", false, -1, SoundCacheStream("Item"));
  rtl::TMemoryStream storage;
  TOle2File::WriteNew(storage, entries);
  return TOle2File::AddStorage(bytes, u"_SX_DB_CUR", storage.Bytes());
}

/// The caches an XLS file's workbook lists, by their streams, then the cache each view of each
/// sheet names: "streams 1 2 views 0 1".
std::string XlsCacheListing(const TXlsFile& xls) {
  std::string listed = "streams";
  const TMiscRecordList& list = xls.Get_Workbook().Get_Globals().PivotAndConsolidation;
  for (int32_t i = 0; i < list.Get_Count(); ++i)
    if (const auto* r = dynamic_cast<const TxBaseRecord*>(list.Get_Item(i)); r && r->Id == 0x00D5)
      listed += " " + std::to_string(r->GetWord(0));
  listed += " views";
  const TSheetList& sheets = xls.Get_Workbook().Get_Sheets();
  for (int32_t s = 0; s < sheets.Get_Count(); ++s)
    for (int32_t i = 0; i < sheets.Get_Item(s)->PivotViews.Get_Count(); ++i)
      if (const TxBaseRecord* r = sheets.Get_Item(s)->PivotViews.Get_Item(i);
          r->Id == 0x00B0 && r->Get_DataSize() >= 16)
        listed += " " + std::to_string(r->GetWord(14));
  return listed;
}

TXlsCellRange WholeRowsOf(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange WholeColsOf(int32_t first, int32_t last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

// A save keeps only the pivot caches a pivot table shows: an XLS save drops the others with
// their records and the views name the caches left by their new places; an XLSX save writes a
// cache only with a pivot table written to show it. While a view does not say which cache it
// shows, every cache stays.
TEST(XlsFilePivotsToPackage, CachesNoPivotTableShowsAreNotSaved) {
  using namespace pivot_bytes;
  TRecords unreadView = PivotView(1, 1);
  unreadView[0].second.resize(12);
  struct TCase {
    const char* What;
    std::function<void(TXlsFile&)> Edit;
    TRecords ThirdView = PivotView(1, 1);
    /// The XLS save: the stream of each cache listed, then the cache each view names.
    const char* Xls;
    /// The XLSX save: the first field of each cache written, in the order listed.
    const char* Xlsx;
  };
  const std::vector<TCase> cases = {
      {"both shown", [](TXlsFile&) {}, PivotView(1, 1), "streams 1 2 views 0 1", "Name Item"},
      {"the first view's sheet deleted", [](TXlsFile& f) { f.Get_Workbook().DeleteSheets(1, 1); },
       PivotView(1, 1), "streams 2 views 0", "Item"},
      {"the second view's sheet deleted", [](TXlsFile& f) { f.Get_Workbook().DeleteSheets(2, 1); },
       PivotView(1, 1), "streams 1 views 0", "Name"},
      {"both views show the first", [](TXlsFile&) {}, PivotView(0, 1), "streams 1 views 0 0",
       "Name"},
      // The view names an item its cache lacks: the table is left out of the package, and so
      // is the cache only it shows.
      {"a table not written", [](TXlsFile&) {}, PivotView(1, 5), "streams 1 2 views 0 1", "Name"},
      {"a view too short to name its cache",
       [](TXlsFile& f) { f.Get_Workbook().DeleteSheets(1, 1); }, unreadView, "streams 1 2 views",
       ""},
      // A view whose cells all go (D1:E4 of the second sheet) goes with its records, and so does
      // the cache only it showed.
      {"the first view's rows deleted",
       [](TXlsFile& f) { f.Get_Workbook().DeleteRange(1, WholeRowsOf(0, 3), 2, true); },
       PivotView(1, 1), "streams 2 views 0", "Item"},
      {"the first view's columns deleted",
       [](TXlsFile& f) { f.Get_Workbook().DeleteRange(1, WholeColsOf(3, 4), 3, true); },
       PivotView(1, 1), "streams 2 views 0", "Item"},
      {"cells moved over the first view",
       [](TXlsFile& f) { f.Get_Workbook().MoveRange(1, TXlsCellRange::Create(0, 0, 3, 1), 0, 3); },
       PivotView(1, 1), "streams 2 views 0", "Item"},
      {"cells copied over the first view",
       [](TXlsFile& f) {
         f.Get_Workbook().InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, 3, 1), 0, 3, 1, 0, 0,
                                             0);
       },
       PivotView(1, 1), "streams 2 views 0", "Item"},
      {"a view gone whose cache another shows",
       [](TXlsFile& f) { f.Get_Workbook().DeleteRange(2, WholeRowsOf(0, 3), 2, true); },
       PivotView(0, 1), "streams 1 views 0", "Name"},
      {"part of a view's rows deleted",
       [](TXlsFile& f) { f.Get_Workbook().DeleteRange(1, WholeRowsOf(1, 3), 2, true); },
       PivotView(1, 1), "streams 1 2 views 0 1", "Name Item"},
  };
  for (const TCase& c : cases) {
    TXlsFile file;
    file_streams::Open(file, TwoCachesXls(c.ThirdView));
    c.Edit(file);
    TXlsFile xls;
    file_streams::Open(xls, file_streams::SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(XlsCacheListing(xls), c.Xls) << c.What;

    // The XLS copy, saved as a package: each cache written is shown by a pivot table.
    const auto parts = saved_package::Parts(file_streams::SaveAs(xls, TFileFormats::Xlsx));
    std::string written;
    std::set<std::string> ids, shown;
    if (parts.count("xl/workbook.xml")) {
      const saved_package::TNode workbook = saved_package::Parse(parts.at("xl/workbook.xml"));
      if (workbook.Has("pivotCaches"))
        for (const saved_package::TNode* cache : workbook.Kid("pivotCaches").All("pivotCache")) {
          const std::string target =
              Related(parts, "xl/_rels/workbook.xml.rels", cache->Att("r:id"));
          const std::string part = "xl/" + target.substr(target.find('|') + 1);
          ASSERT_TRUE(parts.count(part)) << c.What << ": " << part;
          const saved_package::TNode definition = saved_package::Parse(parts.at(part));
          written += (written.empty() ? "" : " ") +
                     definition.Kid("cacheFields").All("cacheField")[0]->Att("name");
          ids.insert(cache->Att("cacheId"));
        }
    }
    for (const auto& [name, content] : parts)
      if (name.rfind("xl/pivotTables/pivotTable", 0) == 0 &&
          name.find("_rels") == std::string::npos)
        shown.insert(saved_package::Parse(content).Att("cacheId"));
    EXPECT_EQ(written, c.Xlsx) << c.What;
    EXPECT_EQ(ids, shown) << c.What;
  }
}

/// The body of an SBASEREF after its header: the view's rows and columns (0-based).
TBytes BaseRefCells(int32_t top, int32_t bottom, uint8_t left, uint8_t right) {
  using namespace chart_records;
  return Concat({W(top), W(bottom), {left, right}});
}

/// A bar chart of `book` linked as a pivot chart to the view named `name` (SXVIEWLINK, with a
/// name length of `length`, -1: the name's own, then PIVOTCHARTBITS hiding the field buttons
/// when `hidden`, then an SBASEREF of `base` after its header when given).
std::vector<chart_records::TRec> PivotChart(TWorkbook& book, const std::string& name,
                                            int32_t length = -1,
                                            const std::optional<TBytes>& base = std::nullopt,
                                            bool hidden = false) {
  using namespace chart_records;
  std::vector<TRec> chart = BarChart(book);
  const TBytes text =
      length < 0 ? Str(name, true) : Concat({W(length), {0}, TBytes(name.begin(), name.end())});
  std::vector<TRec> link = {TRec{0x0858, Concat({W(0x0858), W(0), text})},
                            TRec{0x0859, Concat({W(0x0859), W(0), W(hidden ? 1 : 0), D(0), W(0)})}};
  if (base) link.push_back(TRec{0x1048, Concat({W(0x1048), TBytes(10, 0), *base})});
  chart.insert(chart.begin() + 1, link.begin(), link.end());
  return chart;
}

/// PivotView(cache, secondItem) lying at D`row + 1`:E`row + 4`.
TRecords PivotViewAtRow(int32_t cache, int32_t secondItem, int32_t row) {
  TRecords view = PivotView(cache, secondItem);
  auto& data = view.front().second;
  for (const auto& [at, value] : {std::pair{0, row}, {2, row + 3}, {8, row + 1}, {10, row + 2}}) {
    data[static_cast<size_t>(at)] = static_cast<uint8_t>(value);
    data[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(value >> 8);
  }
  return view;
}

/// The link of each pivot chart of records `records`, in their order: its view's name,
/// "hidden" when it hides its field buttons, "rows first-last" when its view's cells read;
/// "plain" without a link.
std::string PivotChartLinkOf(const TSheetObjectRecords& records) {
  std::string link;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& r = *records.Get_Item(i);
    if (const auto name = TChartReader::PivotViewName(r)) link += rtl::ToUtf8(*name);
    if (const auto cells = TChartReader::PivotViewCells(r))
      link += " rows " + std::to_string(cells->Top) + "-" + std::to_string(cells->Bottom);
    if (TChartReader::PivotFieldButtonsHidden(r).value_or(false)) link += " hidden";
  }
  return link.empty() ? "plain" : link;
}

/// The links of the chart embedded in the first sheet and of the chart sheet (the last sheet).
std::string PivotChartLinksOf(const TXlsFile& file) {
  const TSheetList& sheets = file.Get_Workbook().Get_Sheets();
  return PivotChartLinkOf(sheets.Get_Item(0)->Drawing) + " / " +
         PivotChartLinkOf(sheets.Get_Item(sheets.Get_Count() - 1)->Unknown);
}

/// How many records of the pivot charts' kinds (SXVIEWLINK, PIVOTCHARTBITS) sheet `sheet`'s
/// drawing and kept records hold.
int32_t PivotChartLinks(const TXlsFile& file, int32_t sheet) {
  const TSheet& s = *file.Get_Workbook().Get_Sheets().Get_Item(sheet);
  int32_t count = 0;
  for (const TSheetObjectRecords* records : {static_cast<const TSheetObjectRecords*>(&s.Drawing),
                                             static_cast<const TSheetObjectRecords*>(&s.Unknown)})
    for (int32_t i = 0; i < records->Get_Count(); ++i)
      count += records->Get_Item(i)->Id == 0x0858 || records->Get_Item(i)->Id == 0x0859;
  return count;
}

// The pivot charts of a view that goes with its cells become plain charts: their link to it
// and its pivot settings go, the charts and their series stay, and the file saves and opens
// again (in LibreOffice too). A chart linked by a name that another view has as well (it could
// show either), or whose link does not read, refuses the edit before anything changes.
TEST(XlsFilePivotsToPackage, PivotChartsOfAViewThatGoesBecomePlainCharts) {
  TXlsFile file;
  file_streams::Open(file, EngineMadeXls({}, PivotView(0, 1), false));
  TWorkbook& book = file.Get_Workbook();
  chart_records::Embed(book, PivotChart(book, "Pivot"));
  chart_records::AddChartSheet(book, PivotChart(book, "Pivot"));
  ASSERT_EQ(PivotChartLinks(file, 0) + PivotChartLinks(file, 1), 4);
  // Columns D:E hold the view; the cells its cache reads (A1:B3) stay.
  book.DeleteRange(0, WholeColsOf(3, 4), 3, true);
  EXPECT_TRUE(book.Get_Sheets().Get_Item(0)->PivotViews.IsEmpty());
  EXPECT_EQ(PivotChartLinks(file, 0), 0);
  EXPECT_EQ(PivotChartLinks(file, 1), 0);
  const std::vector<uint8_t> xls = file_streams::SaveAs(file, TFileFormats::Xls);
  TXlsFile again;
  file_streams::Open(again, xls);
  ASSERT_EQ(again.Get_SheetCount(), 2);
  // The chart sheet is kept as its records, which could show any cache: every cache stays.
  EXPECT_EQ(XlsCacheListing(again), "streams 1 views");
  EXPECT_EQ(PivotChartLinks(again, 0) + PivotChartLinks(again, 1), 0);
  EXPECT_EQ(again.Get_Workbook().Get_Sheets().Get_Item(1)->Get_SheetType(), TSheetType::Chart);

  struct TRefusal {
    const char* What;
    std::vector<uint8_t> Xls;
    std::string Link;
    int32_t Length;
    int32_t Sheet;
    std::optional<TBytes> Base = std::nullopt;
  };
  const std::vector<uint8_t> apart = TwoCachesXls(PivotViewAtRow(1, 1, 10));
  const TRefusal refusals[] = {
      {"two views named alike", TwoCachesXls(), "Pivot", -1, 1},
      {"a link that does not read", EngineMadeXls({}, PivotView(0, 1), false), "Pivot", 40, 0},
      {"views named alike, the chart naming no cells", apart, "Pivot", -1, 1},
      {"views named alike, cells that do not read (a byte too many)", apart, "Pivot", -1, 1,
       Concat({BaseRefCells(0, 3, 3, 4), {0}})},
      {"views named alike, cells neither lies in", apart, "Pivot", -1, 1,
       BaseRefCells(20, 23, 3, 4)},
      {"views named alike at the same cells", TwoCachesXls(), "Pivot", -1, 1,
       BaseRefCells(0, 3, 3, 4)},
  };
  for (const TRefusal& c : refusals) {
    SCOPED_TRACE(c.What);
    TXlsFile refused;
    file_streams::Open(refused, c.Xls);
    chart_records::AddChartSheet(refused.Get_Workbook(),
                                 PivotChart(refused.Get_Workbook(), c.Link, c.Length, c.Base));
    const TSheet& sheet = *refused.Get_Workbook().Get_Sheets().Get_Item(c.Sheet);
    const int32_t records = sheet.PivotViews.Get_Count();
    EXPECT_EQ(testing_errors::ErrorOf(
                  [&] { refused.Get_Workbook().DeleteRange(c.Sheet, WholeColsOf(3, 4), 3, true); }),
              26);
    EXPECT_EQ(sheet.PivotViews.Get_Count(), records);
    EXPECT_EQ(PivotChartLinks(refused, refused.Get_SheetCount() - 1), 2);
  }

  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_plain_charts", xls, ".xls");
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xlsx",
          "if not os.path.exists(converted):\n"
          "    print('NO-XLSX')\n"
          "else:\n"
          "    z = zipfile.ZipFile(converted)\n"
          "    print(sum(1 for n in z.namelist() if re.match(r'xl/charts/chart\\d+\\.xml$', n)),\n"
          "          sum(1 for n in z.namelist() if 'pivotTable' in n))\n"),
      {path.string()});
  std::filesystem::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "2 0\n");
}

// Two views share the name "Pivot", on Sheet2 at D1:E4 and on Sheet3 at D11:E14; the chart
// sheet's pivot chart names the first's cells, the embedded one the second's. Each follows its
// own view: cells of one view deleted make only its charts plain, a view that moves takes its
// charts' cells along, and the links survive XLS and package saves both ways (the package naming
// each view's sheet), with whether each chart hides its field buttons.
TEST(XlsFilePivotsToPackage, PivotChartsOfViewsNamedAlikeFollowTheirOwnView) {
  const std::vector<uint8_t> xls = TwoCachesXls(PivotViewAtRow(1, 1, 10));
  struct TCase {
    const char* What;
    std::function<void(TWorkbook&)> Edit;
    std::string Links;
  };
  const std::vector<TCase> cases = {
      {"no edit", [](TWorkbook&) {}, "Pivot hidden rows 10-13 / Pivot rows 0-3"},
      {"Sheet2's view deleted",
       [](TWorkbook& book) { book.DeleteRange(1, WholeColsOf(3, 4), 3, true); },
       "Pivot hidden rows 10-13 / plain"},
      {"Sheet3's view deleted",
       [](TWorkbook& book) { book.DeleteRange(2, WholeColsOf(3, 4), 3, true); },
       "plain / Pivot rows 0-3"},
      {"rows deleted above Sheet3's view",
       [](TWorkbook& book) { book.DeleteRange(2, WholeRowsOf(5, 6), 2, true); },
       "Pivot hidden rows 8-11 / Pivot rows 0-3"},
      {"Sheet3's view moved, then deleted",
       [](TWorkbook& book) {
         book.MoveRange(2, TXlsCellRange::Create(10, 3, 13, 4), 30, 3);
         book.DeleteRange(2, WholeColsOf(3, 4), 3, true);
       },
       "plain / Pivot rows 0-3"},
      {"Sheet2 deleted", [](TWorkbook& book) { book.DeleteSheets(1, 1, false); },
       "Pivot hidden rows 10-13 / plain"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    file_streams::Open(file, xls);
    TWorkbook& book = file.Get_Workbook();
    chart_records::Embed(book, PivotChart(book, "Pivot", -1, BaseRefCells(10, 13, 3, 4), true));
    chart_records::AddChartSheet(book, PivotChart(book, "Pivot", -1, BaseRefCells(0, 3, 3, 4)));
    c.Edit(book);
    EXPECT_EQ(PivotChartLinksOf(file), c.Links);
    TXlsFile again;
    file_streams::Open(again, file_streams::SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(PivotChartLinksOf(again), c.Links);
  }

  // Package and back: each chart names its view's sheet, and its field buttons as drop zones.
  TXlsFile file;
  file_streams::Open(file, xls);
  TWorkbook& book = file.Get_Workbook();
  chart_records::Embed(book, PivotChart(book, "Pivot", -1, BaseRefCells(10, 13, 3, 4), true));
  chart_records::AddChartSheet(book, PivotChart(book, "Pivot", -1, BaseRefCells(0, 3, 3, 4)));
  const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
  std::vector<std::string> sources;
  for (const auto& [name, text] : saved_package::Parts(package)) {
    if (name.rfind("xl/charts/chart", 0) != 0) continue;
    const saved_package::TNode space = saved_package::Parse(text);
    std::string source =
        space.Has("pivotSource") ? space.Kid("pivotSource").Kid("name").Text : std::string("plain");
    if (space.Has("extLst"))
      for (const saved_package::TNode& zone :
           space.Kid("extLst").Kid("ext").Kid("pivotOptions").Kids)
        source += " " + zone.Att("val");
    sources.push_back(source);
  }
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources,
            (std::vector<std::string>{"Sheet2!Pivot 1 1 1 1 1", "Sheet3!Pivot 0 0 0 0 0"}));
  TXlsFile back;
  file_streams::Open(back, package);
  TXlsFile twice;
  file_streams::Open(twice, file_streams::SaveAs(back, TFileFormats::Xls));
  EXPECT_EQ(PivotChartLinksOf(twice), "Pivot hidden rows 10-13 / Pivot rows 0-3");

  // xlrd reads the copy holding the charts' links with their cells.
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (xlrd.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  const auto path = saved_package::SaveToTemp(
      "quorvex_views_named_alike", file_streams::SaveAs(twice, TFileFormats::Xls), ".xls");
  const std::string shown = testing_paths::RunPython(xlrd, R"PY(import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print(book.sheet_names(), book.sheet_by_name('Sheet1').cell_value(1, 1))
)PY",
                                                     {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(shown, "['Sheet1', 'Sheet2', 'Sheet3'] 1.5\n");
}

/// The names of the views of each sheet, as "Pivot / Pivot2" (sheets apart by " / ").
std::string PivotViewNamesOf(const TXlsFile& file) {
  const TSheetList& sheets = file.Get_Workbook().Get_Sheets();
  std::string names;
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    if (i > 0) names += " / ";
    const TPivotViewList& views = sheets.Get_Item(i)->PivotViews;
    for (int32_t r = 0; r < views.Get_Count(); ++r)
      if (views.Get_Item(r)->Id == TPivotViewList::kSxView)
        names += rtl::ToUtf8(TPivotViewList::ViewName(*views.Get_Item(r)).value_or(u"?"));
  }
  return names;
}

// A sheet holding a pivot view and a pivot chart of it, copied within the workbook. A chart
// finds its view by name and cells alone, so the copy's view would match the original's: it
// takes a name free among the workbook's views and the copy's chart shows it. Each chart then
// follows its own view: deleting one view's cells, or the copy, leaves the other's chart linked,
// in XLS saves too. Without a chart linking to it, the copy keeps the view's name (names are the
// sheet's own).
TEST(XlsFilePivotsToPackage, ACopiedSheetsPivotChartShowsTheCopysView) {
  {
    TXlsFile plain;
    file_streams::Open(plain, EngineMadeXls({}, PivotView(0, 1), false));
    plain.InsertAndCopySheets(1, 2, 1);
    EXPECT_EQ(PivotViewNamesOf(plain), "Pivot / Pivot");
  }
  const auto linksOf = [](const TXlsFile& file) {
    const TSheetList& sheets = file.Get_Workbook().Get_Sheets();
    std::string links;
    for (int32_t i = 0; i < sheets.Get_Count(); ++i)
      links += (i > 0 ? " / " : "") + PivotChartLinkOf(sheets.Get_Item(i)->Drawing);
    return links;
  };
  struct TCase {
    const char* What;
    std::optional<TBytes> Base;  // the chart's SBASEREF, when it has one
    std::function<void(TWorkbook&)> Edit;
    std::string Names;
    std::string Links;
  };
  const TBytes base = BaseRefCells(0, 3, 3, 4);
  const std::vector<TCase> cases = {
      {"copied", base, [](TWorkbook&) {}, "Pivot / Pivot2", "Pivot rows 0-3 / Pivot2 rows 0-3"},
      {"a chart naming no cells", std::nullopt, [](TWorkbook&) {}, "Pivot / Pivot2",
       "Pivot / Pivot2"},
      {"the copy's view deleted", base,
       [](TWorkbook& book) { book.DeleteRange(1, WholeColsOf(3, 4), 3, true); }, "Pivot / ",
       "Pivot rows 0-3 / plain"},
      {"the original's view deleted", base,
       [](TWorkbook& book) { book.DeleteRange(0, WholeColsOf(3, 4), 3, true); }, " / Pivot2",
       "plain / Pivot2 rows 0-3"},
      {"the copy's view moved", base,
       [](TWorkbook& book) { book.MoveRange(1, TXlsCellRange::Create(0, 3, 3, 4), 20, 3); },
       "Pivot / Pivot2", "Pivot rows 0-3 / Pivot2 rows 20-23"},
      {"the copy deleted", base, [](TWorkbook& book) { book.DeleteSheets(1, 1, false); }, "Pivot",
       "Pivot rows 0-3"},
      {"copied again", base, [](TWorkbook& book) { book.InsertSheets(true, 0, 2, 1, nullptr); },
       "Pivot / Pivot2 / Pivot3", "Pivot rows 0-3 / Pivot2 rows 0-3 / Pivot3 rows 0-3"},
  };
  std::vector<uint8_t> saved;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    file_streams::Open(file, EngineMadeXls({}, PivotView(0, 1), false));
    TWorkbook& book = file.Get_Workbook();
    chart_records::Embed(book, PivotChart(book, "Pivot", -1, c.Base));
    file.InsertAndCopySheets(1, 2, 1);
    c.Edit(book);
    EXPECT_EQ(PivotViewNamesOf(file), c.Names);
    EXPECT_EQ(linksOf(file), c.Links);
    TXlsFile again;
    saved = file_streams::SaveAs(file, TFileFormats::Xls);
    file_streams::Open(again, saved);
    EXPECT_EQ(PivotViewNamesOf(again), c.Names);
    EXPECT_EQ(linksOf(again), c.Links);
  }

  // xlrd opens the last save, three views of three names.
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (xlrd.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_copied_pivot_chart", saved, ".xls");
  const std::string shown = testing_paths::RunPython(xlrd, R"PY(import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print(book.nsheets, book.sheet_by_index(2).cell_value(1, 1))
)PY",
                                                     {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(shown, "3 1.5\n");
}

// Pivot charts copied with the view they show, on the view's sheet or on another sheet (a
// worksheet or a chart sheet) copied together with it, show the copy's view; a chart whose
// view's sheet stays behind, or that stays behind itself, shows the original. Each of several
// copies of one sheet is a copy of its own. XLS and package saves keep each link, the package
// naming the sheet of the view each chart shows.
TEST(XlsFilePivotsToPackage, PivotChartsCopiedWithTheirViewShowTheCopy) {
  const TBytes base = BaseRefCells(0, 3, 3, 4);
  // The links of every sheet's pivot charts, embedded or on a chart sheet.
  const auto linksOf = [](const TXlsFile& file) {
    const TSheetList& sheets = file.Get_Workbook().Get_Sheets();
    std::string links;
    for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
      std::string link = PivotChartLinkOf(sheets.Get_Item(i)->Drawing);
      if (link == "plain") link = PivotChartLinkOf(sheets.Get_Item(i)->Unknown);
      links += (i > 0 ? " / " : "") + link;
    }
    return links;
  };
  // Sheet1 holds the view "Pivot" at D1:E4; where its pivot chart stands.
  enum class TChartAt { ViewsSheet, SheetBefore, ChartSheet };
  const auto bookWith = [&](TXlsFile& file, TChartAt at) {
    file_streams::Open(file,
                       EngineMadeXls(pivot_bytes::SoundCacheStream(), PivotView(0, 1), false));
    TWorkbook& book = file.Get_Workbook();
    if (at == TChartAt::SheetBefore) book.InsertSheets(false, -1, 0, 1);
    if (at == TChartAt::ChartSheet)
      chart_records::AddChartSheet(book, PivotChart(book, "Pivot", -1, base));
    else
      chart_records::Embed(book, PivotChart(book, "Pivot", -1, base));
  };
  struct TCase {
    const char* What;
    TChartAt At;
    std::vector<int32_t> Listed;  // copied together (1-based), in this order; none: sheet 1 twice
    std::string Names;
    std::string Links;
    std::vector<std::string> Sources;  // the package charts' pivot sources, sorted
  };
  const std::vector<TCase> cases = {
      {"one sheet",
       TChartAt::ViewsSheet,
       {1},
       "Pivot / Pivot2",
       "Pivot rows 0-3 / Pivot2 rows 0-3",
       {"'Sheet1 (2)'!Pivot2", "Sheet1!Pivot"}},
      {"one sheet copied twice",
       TChartAt::ViewsSheet,
       {},
       "Pivot / Pivot2 / Pivot3",
       "Pivot rows 0-3 / Pivot2 rows 0-3 / Pivot3 rows 0-3",
       {"Sheet1!Pivot", "Sheet2!Pivot2", "Sheet3!Pivot3"}},
      {"the chart's sheet, then the view's",
       TChartAt::SheetBefore,
       {1, 2},
       " / Pivot /  / Pivot2",
       "Pivot rows 0-3 / plain / Pivot2 rows 0-3 / plain",
       {"'Sheet1 (2)'!Pivot2", "Sheet1!Pivot"}},
      {"the view's sheet, then the chart's",
       TChartAt::SheetBefore,
       {2, 1},
       " / Pivot / Pivot2 / ",
       "Pivot rows 0-3 / plain / plain / Pivot2 rows 0-3",
       {"'Sheet1 (2)'!Pivot2", "Sheet1!Pivot"}},
      {"the view's sheet and a chart sheet",
       TChartAt::ChartSheet,
       {1, 2},
       "Pivot /  / Pivot2 / ",
       "plain / Pivot rows 0-3 / plain / Pivot2 rows 0-3",
       {"'Sheet1 (2)'!Pivot2", "Sheet1!Pivot"}},
      {"the view's sheet alone",
       TChartAt::SheetBefore,
       {2},
       " / Pivot / Pivot2",
       "Pivot rows 0-3 / plain / plain",
       {"Sheet1!Pivot"}},
      {"the chart's sheet alone",
       TChartAt::SheetBefore,
       {1},
       " / Pivot / ",
       "Pivot rows 0-3 / plain / Pivot rows 0-3",
       {"Sheet1!Pivot", "Sheet1!Pivot"}},
      {"a chart sheet alone",
       TChartAt::ChartSheet,
       {2},
       "Pivot /  / ",
       "plain / Pivot rows 0-3 / Pivot rows 0-3",
       {"Sheet1!Pivot", "Sheet1!Pivot"}},
  };
  std::map<std::string, std::vector<uint8_t>> saves;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    bookWith(file, c.At);
    const int32_t end = file.Get_SheetCount() + 1;
    if (c.Listed.empty())
      file.InsertAndCopySheets(1, end, 2);
    else
      file.InsertAndCopySheets(c.Listed, end, &file);
    EXPECT_EQ(PivotViewNamesOf(file), c.Names);
    EXPECT_EQ(linksOf(file), c.Links);
    const std::vector<uint8_t>& saved = saves[c.What] =
        file_streams::SaveAs(file, TFileFormats::Xls);
    TXlsFile again;
    file_streams::Open(again, saved);
    EXPECT_EQ(PivotViewNamesOf(again), c.Names);
    EXPECT_EQ(linksOf(again), c.Links);
    std::vector<std::string> sources;
    for (const auto& [name, text] :
         saved_package::Parts(file_streams::SaveAs(file, TFileFormats::Xlsx))) {
      if (name.rfind("xl/charts/chart", 0) != 0) continue;
      const saved_package::TNode space = saved_package::Parse(text);
      if (space.Has("pivotSource")) sources.push_back(space.Kid("pivotSource").Kid("name").Text);
    }
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, c.Sources);
  }

  // xlrd opens a copy of two sheets: the view's copy holds the cells its cache reads.
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (xlrd.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_copied_chart_and_view",
                                              saves["the chart's sheet, then the view's"], ".xls");
  const std::string shown = testing_paths::RunPython(xlrd, R"PY(import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print(book.sheet_names(), book.sheet_by_index(3).cell_value(1, 1))
)PY",
                                                     {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(shown, "['Sheet2', 'Sheet1', 'Sheet2 (2)', 'Sheet1 (2)'] 1.5\n");
}

// Deleting or clearing the sheet that holds a view makes the pivot charts of other sheets that
// show it plain charts, as when its cells go; a chart whose link does not read refuses the
// deletion or the clear before anything changes.
TEST(XlsFilePivotsToPackage, PivotChartsOfADeletedOrClearedSheetsViewBecomePlainCharts) {
  struct TCase {
    const char* What;
    bool Clear;
    int32_t Length;  // of the link's name, -1: its own
    int32_t Error;   // -1: the sheet goes or is cleared
  };
  const TCase cases[] = {
      {"deleted, a link that reads", false, -1, -1},
      {"deleted, a link that does not read", false, 40, 26},
      {"cleared, a link that reads", true, -1, -1},
      {"cleared, a link that does not read", true, 40, 26},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    file_streams::Open(file, EngineMadeXls({}, PivotView(0, 1), false));
    TWorkbook& book = file.Get_Workbook();
    chart_records::AddChartSheet(book, PivotChart(book, "Pivot", c.Length));
    ASSERT_EQ(PivotChartLinks(file, 1), 2);
    file.Set_ActiveSheet(1);
    EXPECT_EQ(testing_errors::ErrorOf([&] {
                if (c.Clear)
                  file.ClearSheet();
                else
                  book.DeleteSheets(0, 1);
              }),
              c.Error);
    if (c.Error >= 0) {
      EXPECT_EQ(file.Get_SheetCount(), 2);
      EXPECT_FALSE(book.Get_Sheets().Get_Item(0)->PivotViews.IsEmpty());
      EXPECT_EQ(PivotChartLinks(file, 1), 2);
      continue;
    }
    const int32_t chartSheet = c.Clear ? 1 : 0;
    ASSERT_EQ(file.Get_SheetCount(), chartSheet + 1);
    if (c.Clear) EXPECT_TRUE(book.Get_Sheets().Get_Item(0)->PivotViews.IsEmpty());
    EXPECT_EQ(PivotChartLinks(file, chartSheet), 0);
    TXlsFile again;
    file_streams::Open(again, file_streams::SaveAs(file, TFileFormats::Xls));
    ASSERT_EQ(again.Get_SheetCount(), chartSheet + 1);
    EXPECT_EQ(again.Get_Workbook().Get_Sheets().Get_Item(chartSheet)->Get_SheetType(),
              TSheetType::Chart);
    EXPECT_EQ(PivotChartLinks(again, chartSheet), 0);
    EXPECT_TRUE(again.Get_Workbook().Get_Sheets().Get_Item(0)->PivotViews.IsEmpty());
  }
}

TEST(XlsFilePivotsToPackage, WhatDoesNotReadIsLeftOutWholeAndTheRestOpens) {
  using namespace pivot_bytes;
  const TBytesList sound = SoundCacheStream();
  const TBytesList cutRecords(sound.begin(), sound.begin() + SoundCacheRecordsAt() + 5);
  TRecords cutView = PivotView(0, 1);
  cutView[0].second.resize(20);
  struct TCase {
    const char* What;
    TBytesList Stream;
    TRecords View;
    /// The pivot parts written: cache definition, records, pivot table.
    const char* Parts;
    TRecords Source = kRangeSource;
    /// The cache's source as written: range, name and sheet.
    const char* Written = "A1:B3 <none> Sheet1";
  };
  // DCONNAME: a name of the workbook, and one of another workbook's sheet (not read).
  const TRecords named = {{0x0052, Join({Str("Source"), Words({0})})}};
  const TRecords otherBook = {{0x0051, Join({Words({0, 2}),
                                             {0, 1},
                                             Words({9}),
                                             Chars("\x01"
                                                   "book.xls"),
                                             {0}})}};
  const std::vector<TCase> cases = {
      {"sound", sound, PivotView(0, 1), "definition records table"},
      {"no cache stream", {}, PivotView(0, 1), ""},
      {"records cut short", cutRecords, PivotView(0, 1), "definition table"},
      // A cache goes into the package only with a pivot table that shows it.
      {"a view of another cache", sound, PivotView(3, 1), ""},
      {"an item past the cache's", sound, PivotView(0, 5), ""},
      {"a view cut short", sound, cutView, ""},
      {"a named source", sound, PivotView(0, 1), "definition records table", named,
       "<none> Source <none>"},
      {"another workbook's cells", sound, PivotView(0, 1), "", otherBook},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    TXlsFile file;
    file_streams::Open(file, EngineMadeXls(c.Stream, c.View, true, c.Source));
    const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
    const auto parts = saved_package::Parts(package);
    std::string written;
    for (const auto& [name, kind] :
         {std::pair{"xl/pivotCache/pivotCacheDefinition1.xml", "definition"},
          {"xl/pivotCache/pivotCacheRecords1.xml", "records"},
          {"xl/pivotTables/pivotTable1.xml", "table"}})
      if (parts.count(name)) written += (written.empty() ? "" : " ") + std::string(kind);
    EXPECT_EQ(written, c.Parts) << c.What;
    // The web query is written whatever happens to the pivot table.
    ASSERT_TRUE(parts.count("xl/connections.xml")) << c.What;
    EXPECT_EQ(saved_package::Parse(parts.at("xl/connections.xml"))
                  .Kid("connection")
                  .Kid("webPr")
                  .Att("url"),
              "http://example.invalid/page")
        << c.What;
    EXPECT_TRUE(parts.count("xl/queryTables/queryTable1.xml")) << c.What;
    if (parts.count("xl/pivotCache/pivotCacheDefinition1.xml")) {
      const saved_package::TNode cache =
          saved_package::Parse(parts.at("xl/pivotCache/pivotCacheDefinition1.xml"));
      // Without its records a cache fills itself again when opened.
      const bool records = parts.count("xl/pivotCache/pivotCacheRecords1.xml") != 0;
      EXPECT_EQ(cache.Att("saveData"), records ? "<none>" : "0") << c.What;
      EXPECT_EQ(cache.Att("refreshOnLoad"), records ? "<none>" : "1") << c.What;
      const saved_package::TNode& from = cache.Kid("cacheSource").Kid("worksheetSource");
      EXPECT_EQ(from.Att("ref") + " " + from.Att("name") + " " + from.Att("sheet"), c.Written)
          << c.What;
    }
    TXlsFile again;
    file_streams::Open(again, package);
    paths.push_back(saved_package::SaveToTemp("quorvex_pivot_case", package).string());
  }
  // openpyxl parses pivot parts strictly: each package opens with the pivot tables written.
  const std::string python = testing_paths::PythonWith("openpyxl");
  std::string opened;
  if (!python.empty())
    opened = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
print(' '.join(str(len(openpyxl.load_workbook(p).worksheets[0]._pivots)) for p in sys.argv[1:]))
)PY",
                                      paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  if (python.empty()) GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(opened, "1 0 1 0 0 0 1 0\n");
}

// The lines of a pivot table's row and column areas (SXLI) become its row and column items; a
// record that does not fit the table (an item its field lacks, more or fewer lines than the
// table says, more repeated items than fields) or whose lines say nothing of it (a line the same
// as the one before, as LibreOffice writes them) leaves that area's items out, not the table.
TEST(XlsFilePivotsToPackage, LinesOfTheAreasBecomeRowAndColumnItems) {
  using namespace pivot_bytes;
  // The view of PivotView with three row lines (two items and the grand total) and one column
  // line (the column area has no fields).
  TRecords view = PivotView(0, 1);
  view[0].second[32] = 3;
  const TBytesList rowLines =
      Join({Words({0, 0, 1, 0, 0}), Words({0, 0, 1, 0, 1}), Words({0, 0x0D, 1, 0, 0})});
  const TBytesList colLines = Words({0, 0, 0, 0});
  struct TCase {
    const char* What;
    TRecords Lines;
    /// The items written: row items, then column items, each line's type and item places.
    const char* Written;
  };
  const std::vector<TCase> cases = {
      {"sound", {{0x00B5, rowLines}, {0x00B5, colLines}}, "row: 0 1 grand:0 col: -"},
      {"an item its field lacks",
       {{0x00B5, Join({Words({0, 0, 1, 0, 0}), Words({0, 0, 1, 0, 5}), Words({0, 0x0D, 1, 0, 0})})},
        {0x00B5, colLines}},
       "col: -"},
      {"fewer lines than the table's",
       {{0x00B5, Join({Words({0, 0, 1, 0, 0}), Words({0, 0, 1, 0, 1})})}, {0x00B5, colLines}},
       "col: -"},
      {"more repeated items than fields",
       {{0x00B5, Join({Words({0, 0, 1, 0, 0}), Words({2, 0, 1, 0, 1}), Words({0, 0x0D, 1, 0, 0})})},
        {0x00B5, colLines}},
       "col: -"},
      {"each line the same",
       {{0x00B5, Join({Words({0, 0, 1, 0, 0}), Words({0, 0, 1, 0, 0}), Words({0, 0, 1, 0, 0})})},
        {0x00B5, colLines}},
       "col: -"},
      {"no lines", {}, ""},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    TRecords withLines = view;
    withLines.insert(withLines.end(), c.Lines.begin(), c.Lines.end());
    TXlsFile file;
    file_streams::Open(file, EngineMadeXls(SoundCacheStream(), withLines, false));
    const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
    const auto parts = saved_package::Parts(package);
    ASSERT_TRUE(parts.count("xl/pivotTables/pivotTable1.xml")) << c.What;
    const saved_package::TNode table =
        saved_package::Parse(parts.at("xl/pivotTables/pivotTable1.xml"));
    std::string written;
    for (const auto& [element, label] : {std::pair{"rowItems", "row:"}, {"colItems", "col:"}}) {
      if (!table.Has(element)) continue;
      written += std::string(written.empty() ? "" : " ") + label;
      for (const saved_package::TNode* line : table.Kid(element).All("i")) {
        std::string text = line->Att("t") == "<none>" ? "" : line->Att("t") + ":";
        for (const saved_package::TNode* x : line->All("x"))
          text += (x->Att("v") == "<none>" ? "0" : x->Att("v")) + ",";
        if (!text.empty() && text.back() == ',') text.pop_back();
        written += " " + (text.empty() ? "-" : text);
      }
    }
    EXPECT_EQ(written, c.Written) << c.What;
    paths.push_back(saved_package::SaveToTemp("quorvex_pivot_lines", package).string());
  }
  // openpyxl reads row and column items strictly.
  const std::string python = testing_paths::PythonWith("openpyxl");
  std::string opened;
  if (!python.empty())
    opened = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
print(' '.join(str(len(openpyxl.load_workbook(p).worksheets[0]._pivots[0].rowItems))
               for p in sys.argv[1:]))
)PY",
                                      paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  if (python.empty()) GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(opened, "3 0 0 0 0 0\n");
}

// The connections of query tables to databases, OLE DB sources and text files take their
// connection text and command from the strings after DBQUERY (whichever of its two groups names
// the connection's kind), OLE DB's from OLEDBCONN's strings; a DBQUERY cut short leaves only the
// connection's options.
TEST(XlsFilePivotsToPackage, QueryTablesConnectionsKeepTheirTextAndCommand) {
  using namespace pivot_bytes;
  struct TCase {
    const char* What;
    TRecords Records;
    /// The connection as written: type, savePassword, its child and the child's attributes.
    const char* Written;
  };
  const std::vector<TCase> cases = {
      {"ODBC, the SQL split over two strings",
       {{0x00DC, Words({0x0099, 0, 2, 0, 0, 0})},
        SxString("SELECT a, b "),
        SxString("FROM t"),
        SxString("ODBC;DSN=Sales;UID=me")},
       "1 1 dbPr DSN=Sales;UID=me|SELECT a, b FROM t|2"},
      {"ODBC, the connection first",
       {{0x00DC, Words({0x0019, 0, 1, 0, 0, 0})}, SxString("ODBC;DSN=Books"), SxString("SELECT 1")},
       "1 <none> dbPr DSN=Books|SELECT 1|2"},
      {"OLE DB, the connection in OLEDBCONN",
       {{0x00DC, Words({0x0005, 0, 1, 0, 0, 0})},
        SxString("Sheet1$"),
        {0x080A, Words({0x080A, 0, 2})},
        ExtString("OLEDB;Provider=X;"),
        ExtString("Data Source=c:\\a.mdb")},
       "5 <none> dbPr Provider=X;Data Source=c:\\a.mdb|Sheet1$|<none>"},
      {"a text file",
       {{0x00DC, Words({0x0006, 0, 1, 0, 0, 0})}, SxString("TEXT;/data/in.csv")},
       "6 <none> textPr /data/in.csv"},
      {"a web page named with its kind",
       {{0x00DC, Words({0x0144, 0, 1, 0, 0, 0})}, SxString("URL;http://example.invalid/p")},
       "4 <none> webPr http://example.invalid/p"},
      {"DBQUERY cut short",
       {{0x00DC, Words({0x0001})}, SxString("ODBC;DSN=Lost")},
       "<none> <none>"},
  };
  TXlsFile made;
  made.NewFile(1);
  TSheet& sheet = *made.Get_Workbook().Get_Sheets().Get_Item(0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "q" + std::to_string(i + 1);
    sheet.QueryTables.Add(TRecordPtr<TxBaseRecord>(
        new TKeptRecord(0x01AD, Join({Words({0x0349, 0, 0, 0, 0}), Str(name)}))));
    for (const auto& [id, data] : cases[i].Records)
      sheet.Unknown.Add(TRecordPtr<TxBaseRecord>(new TKeptRecord(id, data)));
  }
  TXlsFile file;
  file_streams::Open(file, file_streams::SaveAs(made, TFileFormats::Xls));
  const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
  const auto parts = saved_package::Parts(package);
  ASSERT_TRUE(parts.count("xl/connections.xml"));
  const saved_package::TNode connections = saved_package::Parse(parts.at("xl/connections.xml"));
  const auto all = connections.All("connection");
  ASSERT_EQ(all.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const saved_package::TNode& c = *all[i];
    std::string written = c.Att("type") + " " + c.Att("savePassword");
    for (const saved_package::TNode& kid : c.Kids) {
      written += " " + kid.Name + " ";
      if (kid.Name == "dbPr")
        written += kid.Att("connection") + "|" + kid.Att("command") + "|" + kid.Att("commandType");
      else if (kid.Name == "webPr")
        written += kid.Att("url");
      else if (kid.Name == "textPr")
        written += kid.Att("sourceFile");
    }
    EXPECT_EQ(written, cases[i].Written) << cases[i].What;
    EXPECT_EQ(c.Att("name"), "q" + std::to_string(i + 1)) << cases[i].What;
  }
  // Read back and saved again, the package keeps its connections as written.
  TXlsFile again;
  file_streams::Open(again, package);
  const auto parts2 = saved_package::Parts(file_streams::SaveAs(again, TFileFormats::Xlsx));
  EXPECT_EQ(parts2.count("xl/connections.xml") ? parts2.at("xl/connections.xml") : "<missing>",
            parts.at("xl/connections.xml"));
}

// The description of a pivot cache of external data or of a consolidation stays behind its
// SXSTREAMID and SXVS through an XLS save: kept apart (among the records read past at the end of
// the workbook's records) it would no longer say which cache it describes.
TEST(XlsFilePivotsToPackage, ACachesSourceStaysWithItsCacheInXlsSaves) {
  using namespace pivot_bytes;
  const TRecords cacheList = {
      {0x00D5, Words({1})},
      {0x00E3, Words({2})},
      {0x00DC, Words({0x0019, 0, 1, 0, 0, 0})},
      {0x00CD, Str("SELECT 1")},
      {0x00CD, Str("ODBC;DSN=Sales")},
      {0x0864, Join({Words({0x0864, 0}), {3, 0}, Words({0, 0, 0})})},
      {0x00D5, Words({2})},
      {0x00E3, Words({4})},
      {0x00D0, Words({2, 0, 0})},
      {0x0051, Join({Words({0, 2}), {0, 1}, Words({7}), Chars("\x02Sheet1"), {0}})},
      {0x0051, Join({Words({0, 2}), {0, 1}, Words({7}), Chars("\x02Sheet1"), {0}})}};
  TXlsFile made;
  made.NewFile(1);
  for (const auto& [id, data] : cacheList)
    made.Get_Workbook().Get_Globals().PivotAndConsolidation.Add(new TKeptRecord(id, data));
  // A pivot table shows each cache (caches none shows are not saved).
  for (const int32_t cache : {0, 1})
    made.Get_Workbook().Get_Sheets().Get_Item(0)->PivotViews.Add(
        TRecordPtr<TxBaseRecord>(new TKeptRecord(0x00B0, PivotView(cache, 1)[0].second)));
  TXlsFile file;
  file_streams::Open(file, file_streams::SaveAs(made, TFileFormats::Xls));
  std::vector<int32_t> read, expected;
  const TMiscRecordList& list = file.Get_Workbook().Get_Globals().PivotAndConsolidation;
  for (int32_t i = 0; i < list.Get_Count(); ++i)
    read.push_back(dynamic_cast<const TxBaseRecord*>(list.Get_Item(i))->Id);
  for (const auto& [id, data] : cacheList) expected.push_back(id);
  EXPECT_EQ(read, expected);
}

// A sheet with a package's pivot table copied into the XLS workbook: both pivot tables are
// written, each with its own cache under its own id. A package's query table of a range does
// not go into another workbook, whose connections it would not find.
TEST(XlsFilePivotsToPackage, APackagesPivotTableCopiedInKeepsItsOwnCache) {
  const std::vector<uint8_t> xls =
      EngineMadeXls(pivot_bytes::SoundCacheStream(), PivotView(0, 1), false);
  TXlsFile package;
  {
    TXlsFile made;
    file_streams::Open(made, xls);
    file_streams::Open(package, file_streams::SaveAs(made, TFileFormats::Xlsx));
  }
  TXlsFile file;
  file_streams::Open(file, xls);
  file.InsertAndCopySheets(1, 2, 1, &package);
  const std::vector<uint8_t> saved = file_streams::SaveAs(file, TFileFormats::Xlsx);
  const auto parts = saved_package::Parts(saved);
  std::set<std::string> listed;
  const saved_package::TNode workbook = saved_package::Parse(parts.at("xl/workbook.xml"));
  for (const saved_package::TNode* cache : workbook.Kid("pivotCaches").All("pivotCache"))
    listed.insert(cache->Att("cacheId"));
  ASSERT_EQ(listed.size(), 2u);
  std::set<std::string> named;
  for (const char* table : {"xl/pivotTables/pivotTable1.xml", "xl/pivotTables/pivotTable2.xml"})
    named.insert(saved_package::Parse(parts.at(table)).Att("cacheId"));
  EXPECT_EQ(named, listed);
  TXlsFile again;
  file_streams::Open(again, saved);
  EXPECT_EQ(again.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Count(), 2);

  TXlsFile made, withQuery;
  file_streams::Open(made, EngineMadeXls(pivot_bytes::SoundCacheStream(), PivotView(0, 1)));
  file_streams::Open(withQuery, file_streams::SaveAs(made, TFileFormats::Xlsx));
  EXPECT_EQ(testing_errors::ErrorOf([&] { file.InsertAndCopySheets(1, 2, 1, &withQuery); }), 26);
}

// A sheet whose pivot views show caches of its XLS file goes into another workbook (one read
// from an XLS file or a package) with copies of those caches: each cache once, with its stream,
// under a stream number free there and listed after the destination's own, the views naming the
// copies. A cache reading the copied sheet's cells reads the copy (under its name as it changes),
// one reading another sheet or a name reads the destination's of that name. Our reader reads
// views and caches back from the XLS save, the XLSX save writes the pivot tables, and xlrd and
// openpyxl open both. What the copy cannot take along refuses it before anything changes.
/// `dest` holds a name of the workbook `text` standing for #REF!, which its XLSX save writes so.
void ExpectLostSource(TXlsFile& dest, const UString& text) {
  TWorkbookGlobals& globals = dest.Get_Workbook().Get_Globals();
  const TNameRecord* name = globals.Names.GetName(-1, text);
  ASSERT_NE(name, nullptr);
  const std::string workbook =
      saved_package::Parts(file_streams::SaveAs(dest, TFileFormats::Xlsx))["xl/workbook.xml"];
  EXPECT_NE(workbook.find("name=\"" + rtl::ToUtf8(text) + "\">#REF!<"), std::string::npos)
      << workbook;
}

TEST(XlsFilePivotsToPackage, AnXlsSheetsPivotViewsGoIntoAnotherWorkbookWithTheirCaches) {
  using namespace pivot_bytes;
  // Sheet1 shows a cache of its own cells, whose first field is "Own".
  const std::vector<uint8_t> own = EngineMadeXls(SoundCacheStream("Own"), PivotView(0, 1), false);
  // Sheet2 shows a cache of Sheet1 ("Name", stream 1), Sheet3 another ("Item", stream 2).
  const std::vector<uint8_t> two = TwoCachesXls();
  // Sheet1 shows twice the cache of the name "Prices".
  TRecords twice = PivotView(0, 1);
  TRecords below = PivotView(0, 1);
  for (const int32_t word : {0, 1, 4, 5}) below[0].second[2 * word] += 10;  // rows 11 to 14
  twice.insert(twice.end(), below.begin(), below.end());
  const TRecords byName = {{0x0052, Join({Str("Prices"), Words({0})})}};
  const std::vector<uint8_t> named = EngineMadeXls(SoundCacheStream(), twice, false, byName);
  // The same, its workbook naming "Prices" (the first sheet's A1:B3).
  const std::vector<uint8_t> withName =
      EngineMadeXls(SoundCacheStream(), twice, false, byName, 1, [](TXlsFile& file) {
        file.SetNamedRange(TXlsNamedRange(u"Prices", 0, u"=Sheet1!$A$1:$B$3"));
      });
  // The same, "Prices" naming Lager!A1:B3, a sheet the destination lacks; with a title the
  // source's other sheets are reached through.
  auto namingSheet2 = [&](bool titled) {
    return EngineMadeXls(SoundCacheStream(), twice, false, byName, 1, [titled](TXlsFile& file) {
      file.InsertAndCopySheets(0, 2, 1);
      file.Get_Workbook().Get_Globals().SetSheetName(1, u"Lager");
      file.SetNamedRange(TXlsNamedRange(u"Prices", 0, u"=Lager!$A$1:$B$3"));
      if (titled) file.SetStandardProperty(TPropertyId::Title, u"Preise");
    });
  };
  // Sheet1 shows the cache of Sheet2's name "Prices".
  const std::vector<uint8_t> ofSheet2 =
      EngineMadeXls(SoundCacheStream(), PivotView(0, 1), false,
                    {{0x0052, Join({Str("Prices"), Str("\x02Sheet2")})}}, 1, [](TXlsFile& file) {
                      file.InsertAndCopySheets(0, 2, 1);
                      file.SetNamedRange(TXlsNamedRange(u"Prices", 2, u"=Sheet2!$A$1:$B$3"));
                    });
  auto open = [](const std::vector<uint8_t>& bytes) {
    auto file = std::make_unique<TXlsFile>();
    file_streams::Open(*file, bytes);
    return file;
  };
  auto newBook = [] {
    auto file = std::make_unique<TXlsFile>();
    file->NewFile(1);
    return file;
  };
  struct TCase {
    const char* What;
    std::function<std::unique_ptr<TXlsFile>()> Dest;
    std::function<void(TXlsFile& dest)> Copy;
    /// The XLS save read back (XlsCacheListing), then the XLSX save (PackagePivotSources).
    const char* Xls;
    const char* Xlsx;
  };
  std::vector<TCase> cases = {
      {"its own sheet's cells, the copy renamed", newBook,
       [&](TXlsFile& dest) {
         dest.InsertAndCopySheets(1, 2, 1, open(own).get());
         dest.Get_Workbook().Get_Globals().SetSheetName(1, u"Copied");
       },
       "streams 1 views 0", "2:Copied!A1:B3/Own"},
      {"another sheet's cells, found by name", newBook,
       [&](TXlsFile& dest) { dest.InsertAndCopySheets(2, 2, 1, open(two).get()); },
       "streams 1 views 0", "2:Sheet1!A1:B3/Name"},
      {"into a workbook with caches of its own", [&] { return open(two); },
       [&](TXlsFile& dest) {
         const std::array<int32_t, 1> sheets{1};
         auto from = open(own);
         from->Get_Workbook().Get_Globals().SetSheetName(0, u"Own");
         dest.InsertAndCopySheets(sheets, 4, from.get());
       },
       "streams 1 2 3 views 0 1 2", "2:Sheet1!A1:B3/Name 3:Sheet1!A1:B3/Item 4:Own!A1:B3/Own"},
      {"the second cache, into a workbook read from a package",
       [&] { return open(file_streams::SaveAs(*newBook(), TFileFormats::Xlsx)); },
       [&](TXlsFile& dest) { dest.InsertAndCopySheets(3, 2, 1, open(two).get()); },
       "streams 1 views 0", "2:Sheet1!A1:B3/Item"},
      {"two copies at once, a cache each", newBook,
       [&](TXlsFile& dest) { dest.InsertAndCopySheets(1, 2, 2, open(own).get()); },
       "streams 1 2 views 0 1", "2:Sheet2!A1:B3/Own 3:Sheet3!A1:B3/Own"},
      // The destination's storage still holds the stream of a cache its XLS save dropped,
      // under the number the copy gets: a copy whose original had no stream must not read it.
      {"a cache without a stream, over a dropped cache's stream",
       [&] {
         auto dropped = open(two);
         dropped->Get_Workbook().DeleteSheets(2, 1);
         return open(file_streams::SaveAs(*dropped, TFileFormats::Xls));
       },
       [&](TXlsFile& dest) {
         dest.InsertAndCopySheets(1, 3, 1, open(EngineMadeXls({}, PivotView(0, 1), false)).get());
       },
       "streams 1 2 views 0 1", "2:Sheet1!A1:B3/Name"},
      {"two views of one cache, a name the destination has", newBook,
       [&](TXlsFile& dest) {
         dest.SetNamedRange(TXlsNamedRange(u"Prices", 0, u"=Sheet1!$A$1:$B$3"));
         dest.InsertAndCopySheets(1, 2, 1, open(named).get());
       },
       "streams 1 views 0 0", "2:Prices/Name 2:Prices/Name"},
      {"a name the destination lacks, taken along", newBook,
       [&](TXlsFile& dest) {
         dest.InsertAndCopySheets(1, 2, 1, open(withName).get());
         int32_t sheet = 0, top = 0, left = 0, bottom = 0, right = 0;
         TWorkbookGlobals& globals = dest.Get_Workbook().Get_Globals();
         const TNameRecord* name = globals.Names.GetName(-1, u"Prices");
         ASSERT_NE(name, nullptr);
         ASSERT_TRUE(name->CalcRC(globals, sheet, top, left, bottom, right));
         EXPECT_EQ(std::vector<int32_t>({sheet, top, left, bottom, right}),
                   std::vector<int32_t>({1, 0, 0, 2, 1}));
       },
       "streams 1 views 0 0", "2:Prices/Name 2:Prices/Name"},
      // The name goes along naming the source's sheet through a link to it.
      {"a name of another sheet the destination lacks, taken along through a link", newBook,
       [&](TXlsFile& dest) {
         dest.InsertAndCopySheets(1, 2, 1, open(namingSheet2(true)).get());
         const int32_t index = dest.FindNamedRange(u"Prices", 0);
         ASSERT_GT(index, 0);
         EXPECT_EQ(rtl::ToUtf8(dest.GetNamedRange(index).RangeFormula), "=[Preise]Lager!$A$1:$B$3");
       },
       "streams 1 views 0 0", "2:Prices/Name 2:Prices/Name"},
      // Without the sheet (or its local name, or a way to link the name's sheet) the cache goes
      // with its records, its source a new name standing for #REF!, as when the cells it read
      // are deleted.
      // A name the source workbook itself lacks reads nothing there either: the cache goes with
      // its source lost.
      {"a name the source lacks too, the source lost", newBook,
       [&](TXlsFile& dest) {
         dest.InsertAndCopySheets(1, 2, 1, open(named).get());
         EXPECT_EQ(dest.FindNamedRange(u"Prices", 0), 0);
         ExpectLostSource(dest, u"PivotSource");
       },
       "streams 1 views 0 0", "2:PivotSource/Name 2:PivotSource/Name"},
      {"a name of another sheet of a workbook with nothing to link by, the source lost", newBook,
       [&](TXlsFile& dest) {
         dest.InsertAndCopySheets(1, 2, 1, open(namingSheet2(false)).get());
         EXPECT_EQ(dest.FindNamedRange(u"Prices", 0), 0);
         ExpectLostSource(dest, u"PivotSource");
       },
       "streams 1 views 0 0", "2:PivotSource/Name 2:PivotSource/Name"},
      {"another sheet's cells the destination lacks, the source lost",
       [&] {
         auto dest = newBook();
         dest->Get_Workbook().Get_Globals().SetSheetName(0, u"Other");
         dest->SetNamedRange(TXlsNamedRange(u"PivotSource", 0, u"=Other!$A$1"));
         return dest;
       },
       [&](TXlsFile& dest) {
         dest.InsertAndCopySheets(2, 2, 1, open(two).get());
         ExpectLostSource(dest, u"PivotSource2");
       },
       "streams 1 views 0", "2:PivotSource2/Name"},
      // With a title to name the source workbook by, the cells stay there and the cache reads
      // them through it, as a formula's link does; the package save relates the definition to
      // that file.
      {"another sheet's cells the destination lacks, read in the source workbook",
       [&] {
         auto dest = newBook();
         dest->Get_Workbook().Get_Globals().SetSheetName(0, u"Other");
         return dest;
       },
       [&](TXlsFile& dest) {
         auto from = open(two);
         from->SetStandardProperty(TPropertyId::Title, u"Preise");
         dest.InsertAndCopySheets(2, 2, 1, from.get());
         EXPECT_EQ(dest.FindNamedRange(u"PivotSource", 0), 0);
         std::vector<std::string> books;
         const TMiscRecordList& list = dest.Get_Workbook().Get_Globals().PivotAndConsolidation;
         for (int32_t i = 0; i < list.Get_Count(); ++i) {
           const auto* r = dynamic_cast<const TxBaseRecord*>(list.Get_Item(i));
           if (!r || r->Id != 0x0051) continue;
           const auto ref = TXlsPivotSources::ReadSourceRef(r->Data);
           ASSERT_TRUE(ref && ref->OtherWorkbook);
           const auto book = TXlsPivotSources::ReadOtherBook(ref->File);
           ASSERT_TRUE(book);
           books.push_back(rtl::ToUtf8(book->FileName + u"|" + book->Sheet));
         }
         EXPECT_EQ(books, std::vector<std::string>{"Preise|Sheet1"});
         const auto parts = saved_package::Parts(file_streams::SaveAs(dest, TFileFormats::Xlsx));
         std::string rels;
         for (const auto& [name, text] : parts)
           if (name.find("pivotCacheDefinition") != std::string::npos &&
               name.find(".rels") != std::string::npos)
             rels += text;
         for (const char* wanted :
              {"/externalLinkPath\"", "Target=\"Preise\"", "TargetMode=\"External\""})
           EXPECT_NE(rels.find(wanted), std::string::npos) << rels;
       },
       "streams 1 views 0", "2:Sheet1!A1:B3/Name"},
      // The destination's sheet of that name (here the copy) lacks the name: it goes along as
      // a global one reading that sheet, as a global name's formula does.
      {"another sheet's own name the destination's sheet lacks, taken along as a global one",
       newBook,
       [&](TXlsFile& dest) {
         dest.InsertAndCopySheets(1, 2, 1, open(ofSheet2).get());
         EXPECT_EQ(dest.FindNamedRange(u"PivotSource", 0), 0);
         const int32_t index = dest.FindNamedRange(u"Prices", 0);
         ASSERT_GT(index, 0);
         EXPECT_EQ(rtl::ToUtf8(dest.GetNamedRange(index).RangeFormula), "=Sheet2!$A$1:$B$3");
       },
       "streams 1 views 0", "2:Prices/Name"},
      {"a table of another sheet, the source lost", newBook,
       [&](TXlsFile& dest) {
         auto from = open(named);
         from->InsertAndCopySheets(0, 2, 1);
         auto table = std::make_unique<TXlsxTable>();
         table->Name = table->DisplayName = u"Prices";
         table->Range = TXlsCellRange::Create(0, 0, 2, 1);
         from->Get_Workbook().Get_Sheets().Get_Item(1)->AddReadTable(std::move(table));
         dest.InsertAndCopySheets(1, 2, 1, from.get());
         ExpectLostSource(dest, u"PivotSource");
       },
       "streams 1 views 0 0", "2:PivotSource/Name 2:PivotSource/Name"},
  };
  cases.push_back(
      {"the sheet's own table, renamed by the copy as the destination has its name", newBook,
       [&](TXlsFile& dest) {
         // The sheet's own table "Prices" (A1:B3), which the cache of `named` reads by name.
         auto from = open(named);
         auto table = std::make_unique<TXlsxTable>();
         table->DisplayName = u"Prices";
         table->Range = TXlsCellRange::Create(0, 0, 2, 1);
         from->Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Add(std::move(table));
         auto taken = std::make_unique<TXlsxTable>();
         taken->Name = taken->DisplayName = u"Prices";
         taken->Range = TXlsCellRange::Create(0, 0, 2, 1);
         dest.Get_Workbook().Get_Sheets().Get_Item(0)->AddReadTable(std::move(taken));
         dest.InsertAndCopySheets(1, 2, 1, from.get());
         const TSheet& copy = *dest.Get_Workbook().Get_Sheets().Get_Item(1);
         ASSERT_EQ(copy.XlsxTables.Get_Count(), 1);
         EXPECT_EQ(rtl::ToUtf8(copy.XlsxTables.Get_Item(0).RefName()), "Prices_2");
       },
       "streams 1 views 0 0", "2:Prices_2/Name 2:Prices_2/Name"});
  std::vector<std::filesystem::path> saved;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TXlsFile> dest = c.Dest();
    c.Copy(*dest);
    EXPECT_TRUE(dest->Get_Workbook().Get_Globals().PivotStreamsToCopy.empty());
    const std::vector<uint8_t> xls = file_streams::SaveAs(*dest, TFileFormats::Xls);
    TXlsFile again;
    file_streams::Open(again, xls);
    EXPECT_EQ(XlsCacheListing(again), c.Xls);
    const std::vector<uint8_t> xlsx = file_streams::SaveAs(again, TFileFormats::Xlsx);
    EXPECT_EQ(PackagePivotSources(saved_package::Parts(xlsx)), c.Xlsx);
    EXPECT_EQ(
        PackagePivotSources(saved_package::Parts(file_streams::SaveAs(*dest, TFileFormats::Xlsx))),
        c.Xlsx);
    saved.push_back(saved_package::SaveToTemp("quorvex_pivot_copy", xls, ".xls"));
    saved.push_back(saved_package::SaveToTemp("quorvex_pivot_copy", xlsx, ".xlsx"));
  }
  {
    // The stream copied under a new number says so in its header, and so does the id record
    // of the cache's newer settings.
    TRecords withId = kRangeSource;
    withId.push_back({0x0864, Join({Words({0x0864, 0}), {3, 0}, Words({0, 0, 0}), Words({1, 0})})});
    TXlsFile dest;
    file_streams::Open(dest, two);
    dest.InsertAndCopySheets(
        1, 4, 1,
        open(EngineMadeXls(SoundCacheStream("Own"), PivotView(0, 1), false, withId)).get());
    std::vector<int64_t> ids;
    const TMiscRecordList& list = dest.Get_Workbook().Get_Globals().PivotAndConsolidation;
    for (int32_t i = 0; i < list.Get_Count(); ++i)
      if (const auto* r = dynamic_cast<const TxBaseRecord*>(list.Get_Item(i)); r && r->Id == 0x0864)
        ids.push_back(r->GetCardinal(12));
    EXPECT_EQ(ids, std::vector<int64_t>{3});
    rtl::TMemoryStream image(file_streams::SaveAs(dest, TFileFormats::Xls));
    TOle2File ole(image);
    UString path(1, u'\0');
    path += u"Root Entry";
    path += UString(1, u'\0') + u"_SX_DB_CUR" + UString(1, u'\0') + u"0003";
    ASSERT_TRUE(ole.SelectStream(path, true));
    const TBytes stream = ole.ReadAll();
    ASSERT_GE(stream.size(), 10u);
    EXPECT_EQ(stream[8] | (stream[9] << 8), 3);
  }

  // Refused, with the destination left as it was.
  TRecords shortView = PivotView(0, 1);
  shortView[0].second.resize(12);
  TRecords customFormat = PivotView(0, 1);
  customFormat.back().second = Words({1, 0, 0, 0, 0, 164, 0xFFFF});
  struct TRefusal {
    const char* What;
    std::vector<uint8_t> Source;
    /// What the message names.
    const char* Names;
    std::function<void(TXlsFile& dest)> Prepare = [](TXlsFile&) {};
    std::function<void(TXlsFile& source)> EditSource = [](TXlsFile&) {};
  };
  const std::vector<TRefusal> refusals = {
      {"a view too short to name its cache", EngineMadeXls(SoundCacheStream(), shortView, false),
       "pivot tables"},
      {"a data field in a custom number format",
       EngineMadeXls(SoundCacheStream(), customFormat, false), "pivot tables"},
      // The view would go on naming its cache's number here, another cache there.
      {"a cache whose stream number does not read", own, "pivot tables", [](TXlsFile&) {},
       [](TXlsFile& source) {
         dynamic_cast<TxBaseRecord&>(
             *source.Get_Workbook().Get_Globals().PivotAndConsolidation.Get_Item(0))
             .Data.resize(1);
       }},
  };
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(r.What);
    auto from = open(r.Source);
    r.EditSource(*from);
    TXlsFile dest;
    dest.NewFile(1);
    r.Prepare(dest);
    const int32_t records = dest.Get_Workbook().Get_Globals().PivotAndConsolidation.Get_Count();
    // The second case's source shows its views on its second sheet.
    const int32_t sheet = r.Source == two ? 2 : 1;
    std::string message;
    try {
      dest.InsertAndCopySheets(sheet, 2, 1, from.get());
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 26);
      message = e.what();
    }
    EXPECT_NE(message.find(r.Names), std::string::npos) << message;
    EXPECT_EQ(dest.Get_SheetCount(), 1);
    EXPECT_EQ(dest.Get_Workbook().Get_Globals().PivotAndConsolidation.Get_Count(), records);
  }

  // xlrd opens every XLS save and openpyxl every XLSX save with its pivot tables.
  const std::string python = testing_paths::PythonWith("xlrd, openpyxl");
  std::vector<std::string> args;
  for (const auto& path : saved) args.push_back(path.string());
  std::string shown;
  if (!python.empty())
    shown = testing_paths::RunPython(python, R"PY(import sys, xlrd, openpyxl
for path in sys.argv[1:]:
    if path.endswith('.xls'):
        print('xls', xlrd.open_workbook(path).nsheets)
    else:
        book = openpyxl.load_workbook(path)
        print('xlsx', [len(s._pivots) for s in book.worksheets])
)PY",
                                     args);
  for (const auto& path : saved) std::filesystem::remove(path);
  if (python.empty()) GTEST_SKIP() << "python3-xlrd or python3-openpyxl is not installed";
  EXPECT_EQ(shown,
            "xls 2\nxlsx [0, 1]\nxls 2\nxlsx [0, 1]\nxls 4\nxlsx [0, 1, 1, 1]\n"
            "xls 2\nxlsx [0, 1]\nxls 3\nxlsx [0, 1, 1]\nxls 3\nxlsx [0, 1, 0]\nxls 2\n"
            "xlsx [0, 2]\nxls 2\nxlsx [0, 2]\nxls 2\nxlsx [0, 2]\nxls 2\nxlsx [0, 2]\n"
            "xls 2\nxlsx [0, 2]\n"
            "xls 2\nxlsx [0, 1]\nxls 2\nxlsx [0, 1]\nxls 2\nxlsx [0, 1]\nxls 2\nxlsx [0, 2]\n"
            "xls 2\nxlsx [0, 2]\n");
}

// A view naming number formats of its workbook by id goes into another workbook naming that
// workbook's ids for the same formats: its data field's (SXDI, two bytes) and a format applied to
// the whole table (SXDXF, one byte). The one-byte id is the destination's own where it has the
// format under one, else a new one below 256, even when the copied cells add formats of their
// own; a destination without a free one-byte id refuses the copy before anything changes.
TEST(XlsFilePivotsToPackage, ViewsCopiedIntoAnotherWorkbookNameItsNumberFormats) {
  using namespace pivot_bytes;
  TRecords formatted = PivotView(0, 1);
  formatted.back().second = Words({1, 0, 0, 0, 0, 164, 0xFFFF});
  const TBytesList dxf = Join({Words({0, 0x0200, 0}), {0, 165}});
  formatted.push_back({0x00FB, Words({1, static_cast<int32_t>(dxf.size())})});
  formatted.push_back({0x00F0, Join({{0, 0xFF}, Words({0x0030, 0, 0})})});
  formatted.push_back({0x00F4, dxf});
  TXlsFile source;
  file_streams::Open(
      source,
      EngineMadeXls(SoundCacheStream(), formatted, false, kRangeSource, 1, [](TXlsFile& file) {
        TFormatRecordList& formats = file.Get_Workbook().Get_Globals().Formats.Formats;
        ASSERT_EQ(formats.AddFormat(u"0.0000"), 164);
        ASSERT_EQ(formats.AddFormat(u"0.00 \"kg\""), 165);
        // A cell of the copy in a format the destinations lack.
        TVzFormat cell = file.GetFormat(0);
        cell.Format = u"0.000 \"cell\"";
        file.SetCellFormat(2, 2, file.AddFormat(cell));
      }));
  // The destination's formats: fillers until it has `count` slots, then `held` (if any).
  auto fill = [](TXlsFile& dest, int32_t count, const char16_t* held) {
    TFormatRecordList& formats = dest.Get_Workbook().Get_Globals().Formats.Formats;
    for (int32_t n = 0; formats.Get_Count() < count; ++n)
      formats.AddFormat(u"0\" filler " + rtl::IntToStr(n) + u"\"");
    if (held) formats.AddFormat(held);
  };
  // The copy's data field format, table format (with its id) and B2's format.
  auto copied = [](const TXlsFile& file) {
    const TPivotViewList& views = file.Get_Workbook().Get_Sheets().Get_Item(1)->PivotViews;
    const TFormatRecordList& formats = file.Get_Workbook().Get_Globals().Formats.Formats;
    std::string shown;
    for (int32_t i = 0; i < views.Get_Count(); ++i) {
      const TxBaseRecord& r = *views.Get_Item(i);
      if (r.Id == 0x00C5) shown += "data " + rtl::ToUtf8(formats.Format(r.GetWord(10)));
      if (r.Id == 0x00F4)
        shown +=
            "; table " + std::to_string(r.Data[7]) + " " + rtl::ToUtf8(formats.Format(r.Data[7]));
    }
    return shown + "; cell " + rtl::ToUtf8(file.GetCellVisibleFormatDef(2, 2, 2).Format);
  };
  struct TCase {
    const char* What;
    /// Where the destination holds the table's format "0.00 "kg"" (0: nowhere), and how many
    /// format slots it has then.
    int32_t HeldAt, Count;
    /// What `copied` shows; empty: refused.
    const char* Copied;
  };
  const TCase cases[] = {
      {"other formats under the source's ids", 0, 166,
       "data 0.0000; table 166 0.00 \"kg\"; cell 0.000 \"cell\""},
      {"one one-byte id left, the cells' format taking a later one", 0, 255,
       "data 0.0000; table 255 0.00 \"kg\"; cell 0.000 \"cell\""},
      {"the table's format held under a one-byte id among more than 256", 200, 300,
       "data 0.0000; table 200 0.00 \"kg\"; cell 0.000 \"cell\""},
      {"no one-byte id left", 0, 256, ""},
      {"the table's format held only under an id above 255", 300, 301, ""},
  };
  const std::string python = testing_paths::PythonWith("xlrd");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile dest;
    dest.NewFile(1);
    if (c.HeldAt > 0) fill(dest, c.HeldAt, u"0.00 \"kg\"");
    fill(dest, c.Count, nullptr);
    const TFormatRecordList& formats = dest.Get_Workbook().Get_Globals().Formats.Formats;
    const int32_t before = formats.Get_Count();
    if (!*c.Copied) {
      std::string message;
      EXPECT_EQ(
          testing_errors::ErrorOf([&] { dest.InsertAndCopySheets(1, 2, 1, &source); }, &message),
          26);
      EXPECT_NE(message.find("too many number formats"), std::string::npos) << message;
      EXPECT_EQ(dest.Get_SheetCount(), 1);
      EXPECT_EQ(formats.Get_Count(), before);
      continue;
    }
    dest.InsertAndCopySheets(1, 2, 1, &source);
    EXPECT_EQ(copied(dest), c.Copied);
    EXPECT_EQ(rtl::ToUtf8(formats.Format(164)), "0\" filler 0\"");
    const std::vector<uint8_t> bytes = file_streams::SaveAs(dest, TFileFormats::Xls);
    TXlsFile again;
    file_streams::Open(again, bytes);
    EXPECT_EQ(copied(again), c.Copied);
    if (python.empty()) continue;
    // xlrd reads the same strings under the ids the saved view and cell name.
    const std::string copiedText = copied(again);
    const int32_t tableId = std::stoi(copiedText.substr(copiedText.find("table ") + 6));
    const auto path = saved_package::SaveToTemp("quorvex_pivot_formats", bytes, ".xls");
    const std::string shown = testing_paths::RunPython(python, R"PY(import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(1)
print(book.format_map[int(sys.argv[2])].format_str)
print(book.format_map[book.xf_list[sheet.cell_xf_index(1, 1)].format_key].format_str)
)PY",
                                                       {path.string(), std::to_string(tableId)});
    std::filesystem::remove(path);
    EXPECT_EQ(shown, "0.00 \"kg\"\n0.000 \"cell\"\n");
  }
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
}

// Caches of external data, of consolidation ranges and of scenarios go with a copy of a sheet
// that shows them into another workbook: their records (the query and its connection, the
// ranges with their pages) and their streams go along. A consolidated range reads the copy
// where it read the copied sheet, the destination's sheet of its name, or nothing (lost, as a
// source of cells is) where the destination has none; the workbook's newer data connections
// go along with external data where the destination's own are the same records in the same
// places (none, the first of them, or all of them and more), and refuse the copy otherwise.
TEST(XlsFilePivotsToPackage, CachesOfExternalDataConsolidationsAndScenariosGoToAnotherWorkbook) {
  using namespace pivot_bytes;
  const TRecords external = {
      {0x00DC, Words({0x0019, 0, 1, 0, 0, 0})}, SxString("ODBC;DSN=Books"), SxString("SELECT 1")};
  auto range = [](const std::string& sheet) {
    return std::pair<int32_t, TBytesList>{0x0051,
                                          Join({Words({0, 2}),
                                                {0, 1},
                                                Words({static_cast<int32_t>(sheet.size()) + 1}),
                                                Chars("\x02" + sheet),
                                                {0}})};
  };
  const TRecords consolidation = {{0x00D0, Words({2, 0, 0})}, range("Sheet1"), range("Gone")};
  // Data connections of the newer kind (DCONN), each told by its name here.
  auto connection = [](const std::string& name) {
    return Join({Words({0x0876, 0, 0, 0, 0, 0}), Str(name)});
  };
  using TNames = std::vector<std::string>;
  auto addConnections = [&](TXlsFile& file, const TNames& connections) {
    for (const std::string& name : connections)
      file.Get_Workbook().Get_Globals().DConnList.Add(new TKeptRecord(0x0876, connection(name)));
  };
  auto source = [&](const TRecords& records, int32_t kind, const TNames& connections) {
    auto file = std::make_unique<TXlsFile>();
    file_streams::Open(*file,
                       EngineMadeXls(SoundCacheStream(), PivotView(0, 1), false, records, kind,
                                     [&](TXlsFile& made) { addConnections(made, connections); }));
    return file;
  };
  // The connections a workbook lists, by their names: "Books Sales".
  auto connectionNames = [](const TXlsFile& file) {
    std::string names;
    const TMiscRecordList& list = file.Get_Workbook().Get_Globals().DConnList;
    for (int32_t i = 0; i < list.Get_Count(); ++i) {
      const TBytes& data = dynamic_cast<const TxBaseRecord&>(*list.Get_Item(i)).Data;
      names += (names.empty() ? "" : " ") + std::string(data.begin() + 15, data.end());
    }
    return names;
  };
  struct TCase {
    const char* What;
    std::unique_ptr<TXlsFile> Source;
    /// The destination's cache records after the copy (CacheRecordListing), read back from its
    /// XLS save.
    const char* Records;
    /// The data connections the destination then lists.
    const char* Connections;
    /// The destination's own data connections before the copy.
    TNames DestConnections = {};
  };
  TCase cases[] = {
      {"external data, its query and connection", source(external, 2, {}), "D5 E3 DC CD CD", ""},
      {"external data with the workbook's data connection", source(external, 2, {"Books"}),
       "D5 E3 DC CD CD", "Books"},
      // The destination's connections are the source's first ones: the others follow them.
      {"external data into a workbook holding the first of its connections",
       source(external, 2, {"Books", "Sales"}),
       "D5 E3 DC CD CD",
       "Books Sales",
       {"Books"}},
      {"external data into a workbook holding its connections and more",
       source(external, 2, {"Books"}),
       "D5 E3 DC CD CD",
       "Books Own",
       {"Books", "Own"}},
      {"consolidation ranges: the copied sheet's, and a sheet the destination lacks",
       source(consolidation, 4, {}), "D5 E3 D0 51:Sheet2 52:PivotSource", ""},
      // A name the source workbook itself lacks is lost as a sheet the destination lacks is.
      {"consolidation ranges: the copied sheet's, and a name the source lacks",
       source({{0x00D0, Words({2, 0, 0})},
               range("Sheet1"),
               {0x0052, Join({Str("Nowhere"), Words({0})})}},
              4, {}),
       "D5 E3 D0 51:Sheet2 52:PivotSource", ""},
      {"scenarios", source({}, 0x10, {}), "D5 E3", ""},
  };
  std::vector<std::filesystem::path> saved;
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile dest;
    dest.NewFile(1);
    addConnections(dest, c.DestConnections);
    dest.InsertAndCopySheets(1, 2, 1, c.Source.get());
    const std::vector<uint8_t> xls = file_streams::SaveAs(dest, TFileFormats::Xls);
    TXlsFile again;
    file_streams::Open(again, xls);
    EXPECT_EQ(CacheRecordListing(again), c.Records);
    EXPECT_EQ(XlsCacheListing(again), "streams 1 views 0");
    EXPECT_EQ(connectionNames(again), c.Connections);
    saved.push_back(saved_package::SaveToTemp("quorvex_cache_kinds", xls, ".xls"));
  }
  {
    // The lost range's name stands for #REF!.
    TXlsFile dest;
    dest.NewFile(1);
    dest.InsertAndCopySheets(1, 2, 1, source(consolidation, 4, {}).get());
    ExpectLostSource(dest, u"PivotSource");
  }

  // Refused, the destination left as it was.
  TRecords unread = consolidation;
  unread.back().second.resize(4);
  struct TRefusal {
    const char* What;
    std::unique_ptr<TXlsFile> Source;
    TNames DestConnections;
    const char* Names;
  };
  // Connections kept as read cannot be given names and places free among others.
  TRefusal refusals[] = {
      {"external data into a workbook with other data connections of its own",
       source(external, 2, {"Books"}),
       {"Own"},
       "other data connections of its own"},
      {"external data into a workbook whose connections begin otherwise",
       source(external, 2, {"Books", "Sales"}),
       {"Own", "Books"},
       "other data connections of its own"},
      {"a consolidated range that does not read",
       source(unread, 4, {}),
       {},
       "consolidation ranges"},
      {"consolidation without ranges",
       source({{0x00D0, Words({2, 0, 0})}}, 4, {}),
       {},
       "pivot tables"},
  };
  for (TRefusal& r : refusals) {
    SCOPED_TRACE(r.What);
    TXlsFile dest;
    dest.NewFile(1);
    addConnections(dest, r.DestConnections);
    std::string message;
    try {
      dest.InsertAndCopySheets(1, 2, 1, r.Source.get());
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 26);
      message = e.what();
    }
    EXPECT_NE(message.find(r.Names), std::string::npos) << message;
    EXPECT_EQ(dest.Get_SheetCount(), 1);
    EXPECT_EQ(dest.Get_Workbook().Get_Globals().PivotAndConsolidation.Get_Count(), 0);
  }

  // xlrd opens every XLS save.
  const std::string python = testing_paths::PythonWith("xlrd");
  std::vector<std::string> args;
  for (const auto& path : saved) args.push_back(path.string());
  std::string shown;
  if (!python.empty())
    shown = testing_paths::RunPython(python, R"PY(import sys, xlrd
for path in sys.argv[1:]:
    print(xlrd.open_workbook(path).sheet_names())
)PY",
                                     args);
  for (const auto& path : saved) std::filesystem::remove(path);
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i) expected += "['Sheet1', 'Sheet2']\n";
  EXPECT_EQ(shown, expected);
}

/// An XLS file whose sheet fills A1:B3 from a web query of "http://example.invalid/prices"
/// through its local name "ExternalData_1", the query table's records written one after the
/// other as a query table's are (QSI, DBQUERY with its address, QSISXTAG, DBQUERYEXT,
/// EXTSTRING), and a data connection of the newer kind (DCONN) of `connection`'s bytes in the
/// workbook (none when empty).
std::vector<uint8_t> WebQueryXls(const pivot_bytes::TBytesList& connection) {
  using namespace pivot_bytes;
  TXlsFile file;
  file.NewFile(1);
  for (int32_t row = 1; row <= 3; ++row) {
    file.SetCellValue(row, 1, UString(u"Item"));
    file.SetCellValue(row, 2, 1.0 * row);
  }
  file.SetNamedRange(TXlsNamedRange(u"ExternalData_1", 1, u"=Sheet1!$A$1:$B$3"));
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  for (const auto& [id, data] : std::vector<std::pair<int32_t, TBytesList>>{
           {0x01AD, Join({Words({0x0349, 0, 0, 0, 0}), Str("ExternalData_1")})},
           {0x00DC, Words({0x0144, 0, 1, 0, 0, 0})},
           {0x00CD, Str("http://example.invalid/prices")},
           {0x0802, Join({Words({0x0802, 0, 0, 0, 3, 0, 0, 0x1000}), Str("prices")})},
           {0x0803, Words({0x0803, 0, 0, 0, 4, 0, 0x23, 2, 0, 0, 0, 0, 3, 0})},
           {0x0804, Join({Words({0x0804, 0}), Str("1")})}})
    sheet.QueryTables.Add(TRecordPtr<TxBaseRecord>(new TKeptRecord(id, data)));
  if (!connection.empty())
    file.Get_Workbook().Get_Globals().DConnList.Add(new TKeptRecord(0x0876, connection));
  return file_streams::SaveAs(file, TFileFormats::Xls);
}

/// The ids of the records of `records`, in order.
std::vector<int32_t> IdsOf(const TSheetObjectRecords& records) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < records.Get_Count(); ++i) ids.push_back(records.Get_Item(i)->Id);
  return ids;
}

// Deleting every cell an XLS cache reads leaves it reading nothing, as a formula's reference to
// those cells would say #REF!: its source becomes a name of the workbook standing for #REF!, and
// the cache and its view keep their records through XLS and XLSX saves.
TEST(XlsFilePivotsToPackage, ACacheWhoseCellsAllGoReadsNothingThroughSaves) {
  using namespace pivot_bytes;
  TXlsFile file;
  file_streams::Open(file, EngineMadeXls(SoundCacheStream(), PivotView(0, 1), false));
  file.SetCellValue(1, 6, UString(u"kept"));
  // Columns A:B hold the cells the cache reads; the view at D1:E4 moves to B1:C4.
  file.Get_Workbook().DeleteRange(0, TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), 1), 3,
                                  true);
  const std::vector<uint8_t> xls = file_streams::SaveAs(file, TFileFormats::Xls);
  TXlsFile again;
  file_streams::Open(again, xls);
  EXPECT_EQ(XlsCacheListing(again), "streams 1 views 0");
  EXPECT_EQ(CacheRecordListing(again), "D5 E3 52:PivotSource");
  const TxBaseRecord& view = *again.Get_Workbook().Get_Sheets().Get_Item(0)->PivotViews.Get_Item(0);
  EXPECT_EQ(view.GetWord(4), 1) << "the view moved with its cells";
  ExpectLostSource(again, u"PivotSource");
  const std::vector<uint8_t> xlsx = file_streams::SaveAs(again, TFileFormats::Xlsx);
  EXPECT_EQ(PackagePivotSources(saved_package::Parts(xlsx)), "1:PivotSource/Name");

  // LibreOffice opens both copies with the cell left beside them.
  const std::string python = testing_paths::PythonWith("shutil, subprocess, zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto savedXls = saved_package::SaveToTemp("quorvex_lost_source", xls, ".xls");
  const auto savedXlsx = saved_package::SaveToTemp("quorvex_lost_source_x", xlsx, ".xlsx");
  const std::vector<std::string> shown = testing_paths::RunLibreOfficeEach(
      python, "csv",
      "print(open(converted).read().strip() if os.path.exists(converted) else 'none')",
      {{savedXls.string()}, {savedXlsx.string()}});
  std::filesystem::remove(savedXls);
  std::filesystem::remove(savedXlsx);
  if (!shown.empty() && shown[0] == "NO-SOFFICE\n")
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  for (const std::string& csv : shown) EXPECT_NE(csv.find("kept"), std::string::npos) << csv;
}

// A query table read from a file keeps its records together, so that a save writes it whole
// and a copy of its sheet, in its workbook or another, takes it along with the name of its
// cells (whether names are copied or not) and the workbook's data connections; an XLSX save
// writes each copy's query table with a connection of its own.
TEST(XlsFilePivotsToPackage, QueryTablesStayWholeAndGoWithCopiesOfTheirSheet) {
  const pivot_bytes::TBytesList connection = pivot_bytes::Words({0x0876, 0, 0, 0, 4, 7});
  TXlsFile source;
  file_streams::Open(source, WebQueryXls(connection));
  const TSheet& original = *source.Get_Workbook().Get_Sheets().Get_Item(0);
  const std::vector<int32_t> block = {0x01AD, 0x00DC, 0x00CD, 0x0802, 0x0803, 0x0804};
  ASSERT_EQ(IdsOf(original.QueryTables), block);
  EXPECT_EQ(original.Unknown.Get_Count(), 0);
  EXPECT_EQ(original.PivotViews.Get_Count(), 0);

  std::vector<std::string> paths;
  std::string expectedNames;
  for (const bool within : {false, true}) {
    SCOPED_TRACE(within ? "within its workbook" : "into another workbook");
    TXlsFile other;
    other.NewFile(1);
    TXlsFile reopened;
    file_streams::Open(reopened, WebQueryXls(connection));
    TXlsFile& dest = within ? reopened : other;
    dest.InsertAndCopySheets(1, 2, 1, within ? nullptr : &source);
    ASSERT_EQ(dest.Get_SheetCount(), 2);
    // The query table's records and the name of its cells, now the copy's.
    const TSheet& copy = *dest.Get_Workbook().Get_Sheets().Get_Item(1);
    ASSERT_EQ(IdsOf(copy.QueryTables), block);
    for (int32_t i = 0; i < copy.QueryTables.Get_Count(); ++i)
      EXPECT_EQ(copy.QueryTables.Get_Item(i)->Data, original.QueryTables.Get_Item(i)->Data);
    const UString copyName = dest.GetSheetName(2);
    const int32_t name = dest.FindNamedRange(u"ExternalData_1", 2);
    ASSERT_GT(name, 0);
    EXPECT_EQ(dest.GetNamedRange(name).RangeFormula, u"=" + copyName + u"!$A$1:$B$3");
    const TMiscRecordList& connections = dest.Get_Workbook().Get_Globals().DConnList;
    ASSERT_EQ(connections.Get_Count(), 1);
    EXPECT_EQ(dynamic_cast<const TxBaseRecord&>(*connections.Get_Item(0)).Data, connection);

    // Saved as XLS and read again, the copy's query table is still whole.
    TXlsFile again;
    file_streams::Open(again, file_streams::SaveAs(dest, TFileFormats::Xls));
    EXPECT_EQ(IdsOf(again.Get_Workbook().Get_Sheets().Get_Item(1)->QueryTables), block);
    EXPECT_EQ(again.Get_Workbook().Get_Globals().DConnList.Get_Count(), 1);

    // Saved as XLSX: each query table reads a connection of its own with the address.
    const std::vector<uint8_t> package = file_streams::SaveAs(dest, TFileFormats::Xlsx);
    const auto parts = saved_package::Parts(package);
    EXPECT_EQ(AllRelated(parts, "xl/worksheets/_rels/sheet2.xml.rels"),
              (std::vector<std::string>{"queryTable|../queryTables/queryTable" +
                                        std::string(within ? "2" : "1") + ".xml"}));
    const saved_package::TNode connectionsPart =
        saved_package::Parse(parts.at("xl/connections.xml"));
    const auto written = connectionsPart.All("connection");
    ASSERT_EQ(written.size(), within ? 2u : 1u);
    for (const saved_package::TNode* c : written)
      EXPECT_EQ(c->Kid("webPr").Att("url"), "http://example.invalid/prices");
    paths.push_back(saved_package::SaveToTemp("quorvex_query_copy", package).string());
    const std::string sheetName = rtl::ToUtf8(copyName);
    expectedNames += within ? "ExternalData_1 0 Sheet1!$A$1:$B$3 " : "";
    expectedNames += "ExternalData_1 1 " + sheetName + "!$A$1:$B$3\n";
  }

  // A workbook with other data connections of its own refuses the copy before anything
  // changes; one whose connections are the source's, or begin with them, takes it as it has them.
  const pivot_bytes::TBytesList own = pivot_bytes::Words({0x0876, 0, 9});
  struct TDest {
    const char* What;
    std::vector<pivot_bytes::TBytesList> Connections;
    bool Copied;
  };
  for (const TDest& d : {TDest{"others", {own}, false}, TDest{"the same", {connection}, true},
                         TDest{"the same and more", {connection, own}, true}}) {
    SCOPED_TRACE(d.What);
    TXlsFile dest;
    file_streams::Open(dest, WebQueryXls(d.Connections[0]));
    TMiscRecordList& list = dest.Get_Workbook().Get_Globals().DConnList;
    for (size_t i = 1; i < d.Connections.size(); ++i)
      list.Add(new TKeptRecord(0x0876, d.Connections[i]));
    EXPECT_EQ(testing_errors::ErrorOf([&] { dest.InsertAndCopySheets(1, 1, 1, &source); }),
              d.Copied ? -1 : 26);
    EXPECT_EQ(dest.Get_SheetCount(), d.Copied ? 2 : 1);
    ASSERT_EQ(list.Get_Count(), static_cast<int32_t>(d.Connections.size()));
    for (size_t i = 0; i < d.Connections.size(); ++i)
      EXPECT_EQ(dynamic_cast<const TxBaseRecord&>(*list.Get_Item(static_cast<int32_t>(i))).Data,
                d.Connections[i]);
  }

  // openpyxl finds each copy's name of its cells on the copy.
  const std::string python = testing_paths::PythonWith("openpyxl");
  std::string names;
  if (!python.empty())
    names = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
for p in sys.argv[1:]:
    book = openpyxl.load_workbook(p)
    print(' '.join('%s %s %s' % (d.name, d.localSheetId, d.attr_text)
                   for d in sorted(book.defined_names.definedName,
                                   key=lambda d: d.localSheetId)))
)PY",
                                     paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  if (python.empty()) GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(names, expectedNames);
}

// Older files write a query table's tag (QSISXTAG) among the pivot views, apart from its query
// table. Where its name is the name of one query table's cells, it joins that query table: the
// sheet then holds no pivot views, a copy into another workbook takes the query table whole and
// an XLS save writes the tag with it. A tag that cannot be told whose it is (another name, a
// pivot table's tag, a query table tagged already) stays among the pivot views, which still
// refuse such a copy (error 26).
TEST(XlsFilePivotsToPackage, AQueryTablesTagAmongThePivotViewsJoinsItsQueryTable) {
  using namespace pivot_bytes;
  auto tag = [](int32_t kind, const std::string& name) {
    return Join({Words({0x0802, 0, kind, 0, 3, 0, 0, 0x1000}), Str(name)});
  };
  struct TCase {
    const char* What;
    TBytesList Tag;  // filed among the pivot views
    bool Joins;
  };
  const std::vector<TCase> cases = {
      {"the query table's name", tag(0, "ExternalData_1"), true},
      {"another name", tag(0, "ExternalData_2"), false},
      {"a pivot table's tag", tag(1, "ExternalData_1"), false},
      {"cut short", Words({0x0802, 0, 0, 0, 3, 0, 0, 0x1000, 14}), false},
  };
  const std::vector<int32_t> block = {0x01AD, 0x00DC, 0x00CD, 0x0802, 0x0803, 0x0804};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile made;
    file_streams::Open(made, WebQueryXls({}));
    TSheet& sheet = *made.Get_Workbook().Get_Sheets().Get_Item(0);
    // As older files have it: the query table's own tag is not behind its QSI.
    sheet.QueryTables.RemoveAt(3);
    sheet.PivotViews.Add(TRecordPtr<TxBaseRecord>(new TKeptRecord(0x0802, c.Tag)));
    TXlsFile source;
    file_streams::Open(source, file_streams::SaveAs(made, TFileFormats::Xls));
    const TSheet& read = *source.Get_Workbook().Get_Sheets().Get_Item(0);
    std::vector<int32_t> expected = {0x01AD, 0x00DC, 0x00CD, 0x0803, 0x0804};
    if (c.Joins) expected.push_back(0x0802);
    ASSERT_EQ(IdsOf(read.QueryTables), expected);
    EXPECT_EQ(read.PivotViews.Get_Count(), c.Joins ? 0 : 1);
    if (c.Joins) EXPECT_EQ(read.QueryTables.Get_Item(5)->Data, c.Tag);

    TXlsFile other;
    other.NewFile(1);
    EXPECT_EQ(testing_errors::ErrorOf([&] { other.InsertAndCopySheets(1, 2, 1, &source); }),
              c.Joins ? -1 : 26);
    if (!c.Joins) continue;
    TXlsFile again;
    file_streams::Open(again, file_streams::SaveAs(other, TFileFormats::Xls));
    EXPECT_EQ(IdsOf(again.Get_Workbook().Get_Sheets().Get_Item(1)->QueryTables), expected);
  }
  // A query table that has its own tag takes no second one.
  TXlsFile made;
  file_streams::Open(made, WebQueryXls({}));
  made.Get_Workbook().Get_Sheets().Get_Item(0)->PivotViews.Add(
      TRecordPtr<TxBaseRecord>(new TKeptRecord(0x0802, tag(0, "ExternalData_1"))));
  TXlsFile source;
  file_streams::Open(source, file_streams::SaveAs(made, TFileFormats::Xls));
  EXPECT_EQ(IdsOf(source.Get_Workbook().Get_Sheets().Get_Item(0)->QueryTables), block);
  EXPECT_EQ(source.Get_Workbook().Get_Sheets().Get_Item(0)->PivotViews.Get_Count(), 1);
}

}  // namespace

/// The records of a pivot table "Pivot" at D1:E4 over a cache of `fieldCount` fields: field
/// `rowField` on the rows with `rowItems` items (cache items 0, 1, ... then the default
/// subtotal), field `dataField` counted as its data, the others hidden.
TRecords GroupedView(int32_t fieldCount, int32_t rowField, int32_t dataField, int32_t rowItems) {
  using namespace pivot_bytes;
  TRecords view = {
      {0x00B0,
       Join({Words({0, 3,      3, 4, 1, 2, 4, 0, 0, 2, 0xFFFF, fieldCount, 1, 0, 0, 1, rowItems + 1,
                    1, 0x0003, 0, 5, 4}),
             Chars("Pivot"), Chars("Data")})}};
  for (int32_t f = 0; f < fieldCount; ++f) {
    if (f != rowField) {
      view.push_back({0x00B1, Words({f == dataField ? 8 : 0, 0, 0, 0, 0xFFFF})});
      continue;
    }
    view.push_back({0x00B1, Words({1, 1, 1, rowItems + 1, 0xFFFF})});
    for (int32_t i = 0; i < rowItems; ++i) view.push_back({0x00B2, Words({0, 0, i, 0xFFFF})});
    view.push_back({0x00B2, Words({1, 0, 0xFFFF, 0xFFFF})});
  }
  view.push_back({0x00B4, Words({rowField})});
  view.push_back({0x00C5, Words({dataField, 1, 0, 0, 0, 0, 0xFFFF})});
  return view;
}

/// The parts of an XLSX save of the XLS file EngineMadeXls makes of cache stream `stream` and
/// pivot table `view` (no web query), by name. The pivot table is written exactly when its cache
/// is; the package is then kept in a temporary file, named in `paths`.
std::map<std::string, std::string> SavedPivotParts(const pivot_bytes::TBytesList& stream,
                                                   const TRecords& view, const std::string& what,
                                                   std::vector<std::string>& paths) {
  TXlsFile file;
  file_streams::Open(file, EngineMadeXls(stream, view, false));
  const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
  auto parts = saved_package::Parts(package);
  const bool written = parts.count("xl/pivotCache/pivotCacheDefinition1.xml") != 0;
  EXPECT_EQ(parts.count("xl/pivotTables/pivotTable1.xml") != 0, written) << what;
  if (written) paths.push_back(saved_package::SaveToTemp("quorvex_pivot", package).string());
  return parts;
}

/// What `script` prints reading the packages `paths` (its arguments) with openpyxl, which parses
/// pivot parts strictly; the packages are removed. Nothing when openpyxl is not installed.
std::optional<std::string> ReadWithOpenpyxl(const char* script,
                                            const std::vector<std::string>& paths) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  std::optional<std::string> opened;
  if (!python.empty()) opened = testing_paths::RunPython(python, script, paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  return opened;
}

namespace {
std::string DescribePivotRecords(const std::vector<uint8_t>& xls, bool withLines);
}  // namespace

// Fields grouped from others become cache fields with their `fieldGroup`: groups of chosen items
// (SXGROUPINFO, as LibreOffice lays them out in the XLS files it writes) with `discretePr`, ranges
// of numbers or dates (SXNUMGROUP and its limits) with `rangePr`, in place or as a field of their
// own, each with its groups. A grouping whose records do not pair (a group past the groups, a
// base item with no group, ranges without their settings) and a calculated field without its
// formula still leave the cache and its table out, never a broken part.
TEST(XlsFilePivotsToPackage, GroupedFieldsKeepTheirGroups) {
  using namespace pivot_bytes;
  auto header = [](int32_t sourceFields, int32_t total) {
    return Rec(0x00C6, Words({2, 0, 1, 0x0021, 0x1FFF, sourceFields, total, 0, 1, 0}));
  };
  // SXFDB: its bits, the field grouping it, the field it groups, its groups, the base items a
  // discrete grouping maps and its own items.
  auto field = [](const std::string& name, int32_t options, int32_t parent, int32_t base,
                  int32_t groups, int32_t baseItems, int32_t items) {
    return Join({Rec(0x00C7, Join({Words({options, parent, base, groups ? groups : items, groups,
                                          baseItems, items}),
                                   Str(name)})),
                 Rec(0x01BB, {0, 0})});
  };
  auto text = [](const std::string& v) { return Rec(0x00CD, Str(v)); };
  auto date = [](int32_t y, int32_t m, int32_t d) {
    return Rec(0x00CE, Join({Words({y, m}), {static_cast<uint8_t>(d), 0, 0, 0}}));
  };
  const TBytesList name = Join({field("Name", 0x0481, 0, 0, 0, 0, 2), text("a"), text("b")});
  const TBytesList inlineValue = field("Value", 0x0560, 0, 0, 0, 0, 0);
  const TBytesList inlineRecords = Join({Rec(0x00C8, {0}), Rec(0x00C9, Num(1.5)), Rec(0x00C8, {1}),
                                         Rec(0x00C9, Num(2)), Rec(0x000A, {})});
  const TBytesList indexedRecords =
      Join({Rec(0x00C8, {0, 0}), Rec(0x00C8, {1, 1}), Rec(0x000A, {})});
  auto discrete = [&](const TBytesList& groupInfo) {
    return Join({header(2, 3), field("Name", 0x0489, 2, 0, 0, 0, 2), text("a"), text("b"),
                 inlineValue, field("Kind", 0x0001, 0, 0, 2, 2, 0), text("Fruit"), text("Other"),
                 Rec(0x00D9, groupInfo), inlineRecords});
  };
  auto numbers = [&](bool withSettings) {
    return Join({header(2, 2), name, field("Value", 0x0411, 0, 1, 2, 0, 2), text("1-2"),
                 text("2-3"),
                 withSettings ? Join({Rec(0x00D8, Words({0x0003})), Rec(0x00C9, Num(1)),
                                      Rec(0x00C9, Num(3)), Rec(0x00C9, Num(1))})
                              : TBytesList{},
                 Rec(0x00C9, Num(1.5)), Rec(0x00C9, Num(2)), indexedRecords});
  };
  const TBytesList dates =
      Join({header(2, 3), name, field("When", 0x0019, 2, 1, 2, 0, 2), text("Jan"), text("Feb"),
            Rec(0x00D8, Words({0x0003 | 5 << 2})), date(2020, 1, 15), date(2020, 2, 3),
            Rec(0x00C9, Num(1)), date(2020, 1, 15), date(2020, 2, 3),
            field("Years", 0x0011, 0, 1, 1, 0, 0), text("2020"), Rec(0x00D8, Words({7 << 2})),
            date(2020, 1, 1), date(2020, 12, 31), Rec(0x00C9, Num(1)), indexedRecords});
  const TBytesList calculated =
      Join({header(2, 3), name, inlineValue, field("Twice", 0x8000, 0, 0, 0, 0, 0), inlineRecords});
  struct TCase {
    const char* What;
    TBytesList Stream;
    TRecords View;
    /// Each cache field: its name, then what its group says; empty: the cache is left out.
    const char* Fields;
  };
  const std::vector<TCase> cases = {
      {"chosen items", discrete(Words({1, 0})), GroupedView(3, 2, 1, 2),
       "Name par=2 | Value | Kind db=0 base=0 discrete=1,0 groups=Fruit,Other"},
      {"ranges of numbers in place", numbers(true), GroupedView(2, 1, 0, 2),
       "Name | Value base=1 range=<none>,<none>,<none>,1,3,<none>,<none>,<none> groups=1-2,2-3"},
      {"months in place, years apart", dates, GroupedView(3, 2, 0, 1),
       "Name | When par=2 base=1 range=<none>,<none>,months,<none>,<none>,2020-01-15T00:00:00,"
       "2020-02-03T00:00:00,<none> groups=Jan,Feb | Years db=0 base=1 range=0,0,years,<none>,"
       "<none>,2020-01-01T00:00:00,2020-12-31T00:00:00,<none> groups=2020"},
      {"a group past the groups", discrete(Words({2, 0})), GroupedView(3, 2, 1, 2), ""},
      {"a base item with no group", discrete(Words({1})), GroupedView(3, 2, 1, 2), ""},
      {"ranges without their settings", numbers(false), GroupedView(2, 1, 0, 2), ""},
      {"a calculated field without its formula", calculated, GroupedView(3, 0, 1, 2), ""},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    const auto parts = SavedPivotParts(c.Stream, c.View, c.What, paths);
    const bool written = parts.count("xl/pivotCache/pivotCacheDefinition1.xml") != 0;
    if (written) {
      // The way back: the package saved as XLS gives the cache with the groups of the first
      // file back (its view gains the field and view settings these records left out).
      const std::vector<uint8_t> original = EngineMadeXls(c.Stream, c.View, false);
      TXlsFile file;
      file_streams::Open(file, original);
      TXlsFile package;
      file_streams::Open(package, file_streams::SaveAs(file, TFileFormats::Xlsx));
      const auto cacheOf = [](const std::string& described) {
        return described.substr(0, described.find("\ntable "));
      };
      const std::string expected = cacheOf(DescribePivotRecords(original, false));
      EXPECT_NE(expected.find(" base "), std::string::npos) << c.What;
      EXPECT_EQ(
          cacheOf(DescribePivotRecords(file_streams::SaveAs(package, TFileFormats::Xls), false)),
          expected)
          << c.What;
    }
    std::string fields;
    if (written) {
      const saved_package::TNode cache =
          saved_package::Parse(parts.at("xl/pivotCache/pivotCacheDefinition1.xml"));
      for (const saved_package::TNode* f : cache.Kid("cacheFields").All("cacheField")) {
        fields += (fields.empty() ? "" : " | ") + f->Att("name");
        if (f->Att("databaseField") == "0") fields += " db=0";
        EXPECT_EQ(f->Has("sharedItems"), f->Att("databaseField") != "0") << c.What;
        if (!f->Has("fieldGroup")) continue;
        const saved_package::TNode& group = f->Kid("fieldGroup");
        for (const char* att : {"par", "base"})
          if (group.Att(att) != "<none>") fields += std::string(" ") + att + "=" + group.Att(att);
        if (group.Has("rangePr")) {
          fields += " range=";
          const saved_package::TNode& range = group.Kid("rangePr");
          for (const char* att : {"autoStart", "autoEnd", "groupBy", "startNum", "endNum",
                                  "startDate", "endDate", "groupInterval"})
            fields += range.Att(att) + (std::string(att) == "groupInterval" ? "" : ",");
        }
        if (group.Has("discretePr")) {
          fields += " discrete=";
          for (const saved_package::TNode* x : group.Kid("discretePr").All("x"))
            fields += x->Att("v") + ",";
          fields.pop_back();
        }
        if (group.Has("groupItems")) {
          fields += " groups=";
          for (const saved_package::TNode* s : group.Kid("groupItems").All("s"))
            fields += s->Att("v") + ",";
          fields.pop_back();
        }
      }
    }
    EXPECT_EQ(fields, c.Fields) << c.What;
  }
  // Each package opens with its pivot table and groups.
  const std::optional<std::string> opened = ReadWithOpenpyxl(R"PY(
import sys, openpyxl
for p in sys.argv[1:]:
    pivot = openpyxl.load_workbook(p).worksheets[0]._pivots[0]
    print(pivot.name, sum(1 for f in pivot.cache.cacheFields if f.fieldGroup is not None))
)PY",
                                                             paths);
  if (!opened) GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(*opened, "Pivot 2\nPivot 1\nPivot 2\n");
}

namespace {

/// SXFMLA: the formula's token bytes, then its names (SXNAME records, each with its SXPAIR).
pivot_bytes::TBytesList PivotFormula(const pivot_bytes::TBytesList& tokens, int32_t nameCount,
                                     const pivot_bytes::TBytesList& names) {
  using namespace pivot_bytes;
  return Join({Rec(0x00F9, Join({Words({static_cast<int32_t>(tokens.size()), nameCount}), tokens})),
               names});
}
/// SXNAME of a field; of a field's item (with its SXPAIR); of something deleted.
pivot_bytes::TBytesList FieldName(int32_t field) {
  return pivot_bytes::Rec(0x00F6, pivot_bytes::Words({0x0001, field, 0, 0}));
}
pivot_bytes::TBytesList ItemName(int32_t field, int32_t item) {
  using namespace pivot_bytes;
  return Join({Rec(0x00F6, Words({0, field, 0, 1})), Rec(0x00F8, Words({field, item, 0, 0}))});
}
pivot_bytes::TBytesList DeletedName() {
  return pivot_bytes::Rec(0x00F6, pivot_bytes::Words({0x0003, 0xFFFF, 0, 0}));
}
/// Formula tokens: a name of the formula (ptgSxName), a small integer, an operator, ROUND.
pivot_bytes::TBytesList NameToken(int32_t name) {
  return {0x38, static_cast<uint8_t>(name), 0, 0, 0};
}
pivot_bytes::TBytesList IntToken(int32_t value) { return {0x1E, static_cast<uint8_t>(value), 0}; }
constexpr uint8_t kAddToken = 0x03, kMulToken = 0x05, kDivToken = 0x06;
const pivot_bytes::TBytesList kRoundToken = {0x41, 27, 0};

/// SXFORMULA naming cache formula `formula`, with the rule placing it on item `item` of the
/// table's field `field` (SXRULE; SXFILT naming the field at the first place of the rows; SXITM).
TRecords CalculatedItemRecords(int32_t formula, int32_t field, int32_t item) {
  using namespace pivot_bytes;
  return {{0x0103, Words({0, formula})},
          {0x00F0, Words({0, 0, 0, 1})},
          {0x00F2, Words({1, field, 0, 0, 1})},
          {0x00F5, Words({item})}};
}

}  // namespace

// Calculated fields become cache fields with their formula and no values of their own; the
// calculated items the pivot tables show are listed in the cache with their formula and the item
// they compute, the table marking the item as calculated. Fields and items are named in the
// formula text by name (items as field[item]), quoted where they are not plain names; a date item
// by its date as the cache writes it, quoted, a true/false item as TRUE or FALSE. A formula
// that does not read, names what the cache does not have or several items at once, or a
// calculated item without its formula leave the cache and its table out, never a broken part.
TEST(XlsFilePivotsToPackage, CalculatedFieldsAndItemsKeepTheirFormulas) {
  using namespace pivot_bytes;
  auto header = [](int32_t total) {
    return Rec(0x00C6, Words({2, 0, 1, 0x0021, 0x1FFF, 2, total, 0, 1, 0}));
  };
  auto field = [](const std::string& name, int32_t options, int32_t items) {
    return Join({Rec(0x00C7, Join({Words({options, 0, 0, items, 0, 0, items}), Str(name)})),
                 Rec(0x01BB, {0, 0})});
  };
  auto text = [](const std::string& v) { return Rec(0x00CD, Str(v)); };
  const TBytesList records = Join({Rec(0x00C8, {0}), Rec(0x00C9, Num(1.5)), Rec(0x00C8, {1}),
                                   Rec(0x00C9, Num(2)), Rec(0x000A, {})});
  // "Name" (items a, b, or the two `items`, and, with `calculatedItem`, "a and b"), then the
  // number field `valueName`, then the fields and formulas `rest` gives, then the records.
  auto stream = [&](int32_t total, const std::string& valueName, bool calculatedItem,
                    const TBytesList& rest, const TBytesList& items = {}) {
    return Join({header(total), field("Name", 0x0481, calculatedItem ? 3 : 2),
                 items.empty() ? Join({text("a"), text("b")}) : items,
                 calculatedItem ? text("a and b") : TBytesList{}, field(valueName, 0x0560, 0), rest,
                 records});
  };
  const TBytesList dates = Join({Rec(0x00CE, Join({Words({2020, 1}), {15, 0, 0, 0}})),
                                 Rec(0x00CE, Join({Words({2021, 3}), {1, 12, 30, 0}}))});
  const TBytesList truths = Join({Rec(0x00CA, Words({1})), Rec(0x00CA, Words({0}))});
  auto calculatedField = [&](const std::string& name, const TBytesList& formula) {
    return Join({field(name, 0x8000, 0), formula});
  };
  const TBytesList twice = calculatedField(
      "Twice", PivotFormula(Join({NameToken(0), IntToken(2), {kMulToken}}), 1, FieldName(1)));
  const TBytesList bothItems = PivotFormula(Join({NameToken(0), NameToken(1), {kAddToken}}), 2,
                                            Join({ItemName(0, 0), ItemName(0, 1)}));
  // A table of the three fields: "Name" on the rows with `items` items, field 2 as its data; with
  // `calculated`, its third item is the calculated one and `more` places its formula.
  auto view = [](int32_t fieldCount, int32_t items, bool calculated, const TRecords& more) {
    TRecords v = GroupedView(fieldCount, 0, fieldCount - 1, items);
    if (calculated)
      for (auto& [id, data] : v)
        if (id == 0x00B2 && data[4] == 2) data[2] = 0x08;  // SXVI of cache item 2: calculated
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  struct TCase {
    const char* What;
    TBytesList Stream;
    TRecords View;
    /// The cache fields (name, then " f=" and the formula), the calculated items (field:item
    /// formula) and the table's items of "Name" (f: calculated); empty: the cache is left out.
    const char* Written;
  };
  const std::vector<TCase> cases = {
      {"a calculated field", stream(3, "Value", false, twice), view(3, 2, false, {}),
       "Name | Value | Twice db=0 f=Value*2 ; items 0,1,default"},
      {"a field whose name is quoted, through a function",
       stream(3, "Unit price", false,
              calculatedField(
                  "Third",
                  PivotFormula(
                      Join({NameToken(0), IntToken(3), {kDivToken}, IntToken(2), kRoundToken}), 1,
                      FieldName(1)))),
       view(3, 2, false, {}),
       "Name | Unit price | Third db=0 f=ROUND('Unit price'/3,2) ; items 0,1,default"},
      {"a name of something deleted",
       stream(3, "Value", false,
              calculatedField("Lost", PivotFormula(Join({NameToken(0), IntToken(2), {kMulToken}}),
                                                   1, DeletedName()))),
       view(3, 2, false, {}), "Name | Value | Lost db=0 f=#REF!*2 ; items 0,1,default"},
      {"a calculated item and a calculated field",
       stream(3, "Value", true, Join({twice, bothItems})),
       view(3, 3, true, CalculatedItemRecords(1, 0, 2)),
       "Name | Value | Twice db=0 f=Value*2 ; 0:2 Name[a]+Name[b] ; items 0,1,f2,default"},
      {"a calculated item whose formula comes first",
       stream(3, "Value", true,
              Join({PivotFormula(Join({NameToken(0), IntToken(2), {kMulToken}}), 1, ItemName(0, 2)),
                    twice})),
       view(3, 3, true, CalculatedItemRecords(0, 0, 2)),
       "Name | Value | Twice db=0 f=Value*2 ; 0:2 Name['a and b']*2 ; items 0,1,f2,default"},
      {"a calculated item naming date items",
       stream(3, "Value", true, Join({twice, bothItems}), dates),
       view(3, 3, true, CalculatedItemRecords(1, 0, 2)),
       "Name | Value | Twice db=0 f=Value*2 ; 0:2 "
       "Name['2020-01-15T00:00:00']+Name['2021-03-01T12:30:00'] ; items 0,1,f2,default"},
      {"a calculated item naming true/false items",
       stream(3, "Value", true, Join({twice, bothItems}), truths),
       view(3, 3, true, CalculatedItemRecords(1, 0, 2)),
       "Name | Value | Twice db=0 f=Value*2 ; 0:2 Name[TRUE]+Name[FALSE] ; items 0,1,f2,default"},
      {"a calculated field without its formula",
       stream(3, "Value", false, field("Twice", 0x8000, 0)), view(3, 2, false, {}), ""},
      {"a token naming a name the formula lacks",
       stream(3, "Value", false,
              calculatedField("Twice", PivotFormula(Join({NameToken(1), IntToken(2), {kMulToken}}),
                                                    1, FieldName(1)))),
       view(3, 2, false, {}), ""},
      {"a name past the fields",
       stream(3, "Value", false,
              calculatedField("Twice", PivotFormula(Join({NameToken(0), IntToken(2), {kMulToken}}),
                                                    1, FieldName(7)))),
       view(3, 2, false, {}), ""},
      {"tokens cut short",
       stream(3, "Value", false,
              calculatedField("Twice", PivotFormula({0x38, 0, 0}, 1, FieldName(1)))),
       view(3, 2, false, {}), ""},
      {"a name of two items",
       stream(3, "Value", false,
              calculatedField("Twice",
                              PivotFormula(Join({NameToken(0), IntToken(2), {kMulToken}}), 1,
                                           Join({Rec(0x00F6, Words({0, 0, 0, 2})),
                                                 Rec(0x00F8, Words({0, 0, 0, 0})),
                                                 Rec(0x00F8, Words({0, 1, 0, 0}))})))),
       view(3, 2, false, {}), ""},
      {"a calculated item without its formula", stream(3, "Value", true, Join({twice, bothItems})),
       view(3, 3, true, {}), ""},
      {"a formula placed on an item that is not calculated",
       stream(3, "Value", true, Join({twice, bothItems})),
       view(3, 3, true, CalculatedItemRecords(1, 0, 1)), ""},
      {"a calculated item given the calculated field's formula",
       stream(3, "Value", true, Join({twice, bothItems})),
       view(3, 3, true, CalculatedItemRecords(0, 0, 2)), ""},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    const auto parts = SavedPivotParts(c.Stream, c.View, c.What, paths);
    const bool written = parts.count("xl/pivotCache/pivotCacheDefinition1.xml") != 0;
    std::string shown;
    if (written) {
      const saved_package::TNode cache =
          saved_package::Parse(parts.at("xl/pivotCache/pivotCacheDefinition1.xml"));
      for (const saved_package::TNode* f : cache.Kid("cacheFields").All("cacheField")) {
        shown += (shown.empty() ? "" : " | ") + f->Att("name");
        if (f->Att("databaseField") == "0") shown += " db=0";
        if (f->Att("formula") != "<none>") shown += " f=" + f->Att("formula");
        EXPECT_EQ(f->Has("sharedItems"), f->Att("formula") == "<none>") << c.What;
      }
      const std::vector<const saved_package::TNode*> calculated =
          cache.Has("calculatedItems") ? cache.Kid("calculatedItems").All("calculatedItem")
                                       : std::vector<const saved_package::TNode*>{};
      for (const saved_package::TNode* item : calculated) {
        const saved_package::TNode& area = item->Kid("pivotArea");
        const saved_package::TNode& reference = area.Kid("references").Kid("reference");
        EXPECT_EQ(area.Att("cacheIndex"), "1") << c.What;
        shown += " ; " + reference.Att("field") + ":" + reference.Kid("x").Att("v") + " " +
                 item->Att("formula");
      }
      const saved_package::TNode table =
          saved_package::Parse(parts.at("xl/pivotTables/pivotTable1.xml"));
      const saved_package::TNode& name = *table.Kid("pivotFields").All("pivotField")[0];
      std::string items;
      for (const saved_package::TNode* item : name.Kid("items").All("item"))
        items += (items.empty() ? "" : ",") + std::string(item->Att("f") == "1" ? "f" : "") +
                 (item->Att("t") != "<none>" ? item->Att("t") : item->Att("x"));
      shown += " ; items " + items;
    }
    EXPECT_EQ(shown, c.Written) << c.What;
  }
  // Each package opens and gives the formulas back.
  const std::optional<std::string> opened = ReadWithOpenpyxl(R"PY(
import sys, openpyxl
for p in sys.argv[1:]:
    pivot = openpyxl.load_workbook(p).worksheets[0]._pivots[0]
    cache = pivot.cache
    print(pivot.name, [f.formula for f in cache.cacheFields if f.formula],
          [i.formula for i in cache.calculatedItems or []])
)PY",
                                                             paths);
  if (!opened) GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(*opened,
            "Pivot ['Value*2'] []\n"
            "Pivot [\"ROUND('Unit price'/3,2)\"] []\n"
            "Pivot ['#REF!*2'] []\n"
            "Pivot ['Value*2'] ['Name[a]+Name[b]']\n"
            "Pivot ['Value*2'] [\"Name['a and b']*2\"]\n"
            "Pivot ['Value*2'] [\"Name['2020-01-15T00:00:00']+Name['2021-03-01T12:30:00']\"]\n"
            "Pivot ['Value*2'] ['Name[TRUE]+Name[FALSE]']\n");
}

namespace {

/// Reads `package` back and saves it again: each of `kept` comes back as written.
void ExpectKeptAsWritten(const std::vector<uint8_t>& package, const std::vector<std::string>& kept,
                         const std::string& what) {
  const auto parts = saved_package::Parts(package);
  TXlsFile again;
  file_streams::Open(again, package);
  const auto resaved = saved_package::Parts(file_streams::SaveAs(again, TFileFormats::Xlsx));
  for (const std::string& part : kept)
    EXPECT_EQ(resaved.count(part) ? resaved.at(part) : "<missing>", parts.at(part))
        << what << ": " << part;
}

}  // namespace

// A cache of external data reads its source from DBQUERY and the strings after it, as a query
// table does, and names a connection of its own in the one connections part, after the query
// tables' (the web query of the file takes the first id); the connection refreshes as the cache
// does. A source that does not read leaves the cache and its table out, the web query's
// connection written all the same.
TEST(XlsFilePivotsToPackage, CachesOfExternalDataNameAConnectionOfTheirOwn) {
  using namespace pivot_bytes;
  struct TCase {
    const char* What;
    TRecords Source;
    /// The cache's source and its connection as written: type and connection id, then the
    /// connection's type, name, saveData and `dbPr`; empty: the cache is left out.
    const char* Written;
  };
  const std::vector<TCase> cases = {
      {"ODBC with its SQL",
       {{0x00DC, Words({0x0019, 0, 1, 0, 0, 0})},
        SxString("SELECT Name, Value FROM t"),
        SxString("ODBC;DSN=Sales")},
       "external 2 | 1 Connection 1 DSN=Sales|SELECT Name, Value FROM t|2"},
      {"OLE DB, the connection in OLEDBCONN, newer settings after it",
       {{0x00DC, Words({0x0005, 0, 1, 0, 0, 0})},
        SxString("Sheet1$"),
        {0x080A, Words({0x080A, 0, 1})},
        ExtString("OLEDB;Provider=X;Data Source=c:\\a.mdb"),
        {0x0864, Words({0x0864, 0, 0, 0})}},
       "external 2 | 5 Connection 1 Provider=X;Data Source=c:\\a.mdb|Sheet1$|<none>"},
      {"DBQUERY cut short", {{0x00DC, Words({0x0001})}, SxString("ODBC;DSN=Lost")}, ""},
      {"a source kind no connection has",
       {{0x00DC, Words({0x0003, 0, 1, 0, 0, 0})}, SxString("ODBC;DSN=Odd")},
       ""},
      {"no DBQUERY", {}, ""},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    TXlsFile file;
    file_streams::Open(file, EngineMadeXls(SoundCacheStream(), PivotView(0, 1), true, c.Source, 2));
    const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
    const auto parts = saved_package::Parts(package);
    ASSERT_TRUE(parts.count("xl/connections.xml")) << c.What;
    const saved_package::TNode connectionsPart =
        saved_package::Parse(parts.at("xl/connections.xml"));
    const auto connections = connectionsPart.All("connection");
    ASSERT_FALSE(connections.empty()) << c.What;
    EXPECT_EQ(connections[0]->Att("id"), "1") << c.What;
    EXPECT_EQ(connections[0]->Kid("webPr").Att("url"), "http://example.invalid/page") << c.What;
    ASSERT_TRUE(parts.count("xl/queryTables/queryTable1.xml")) << c.What;
    EXPECT_EQ(saved_package::Parse(parts.at("xl/queryTables/queryTable1.xml")).Att("connectionId"),
              "1")
        << c.What;
    std::string written;
    if (parts.count("xl/pivotCache/pivotCacheDefinition1.xml")) {
      EXPECT_TRUE(parts.count("xl/pivotTables/pivotTable1.xml")) << c.What;
      const saved_package::TNode definition =
          saved_package::Parse(parts.at("xl/pivotCache/pivotCacheDefinition1.xml"));
      const saved_package::TNode& source = definition.Kid("cacheSource");
      EXPECT_EQ(source.Kids.size(), 0u) << c.What;
      // The fields and records as for a cache of cells.
      EXPECT_EQ(definition.Kid("cacheFields").All("cacheField").size(), 2u) << c.What;
      EXPECT_TRUE(parts.count("xl/pivotCache/pivotCacheRecords1.xml")) << c.What;
      written = source.Att("type") + " " + source.Att("connectionId") + " |";
      ASSERT_EQ(connections.size(), 2u) << c.What;
      const saved_package::TNode& made = *connections[1];
      EXPECT_EQ(made.Att("id"), source.Att("connectionId")) << c.What;
      const saved_package::TNode& db = made.Kid("dbPr");
      written += " " + made.Att("type") + " " + made.Att("name") + " " + made.Att("saveData") +
                 " " + db.Att("connection") + "|" + db.Att("command") + "|" + db.Att("commandType");
      paths.push_back(saved_package::SaveToTemp("quorvex_pivot_external", package).string());
      ExpectKeptAsWritten(
          package, {"xl/connections.xml", "xl/pivotCache/pivotCacheDefinition1.xml"}, c.What);
    } else {
      EXPECT_FALSE(parts.count("xl/pivotTables/pivotTable1.xml")) << c.What;
      EXPECT_EQ(connections.size(), 1u) << c.What;
    }
    EXPECT_EQ(written, c.Written) << c.What;
  }
  // openpyxl parses pivot parts strictly: each package opens with its pivot table.
  const std::string python = testing_paths::PythonWith("openpyxl");
  std::string opened;
  if (!python.empty())
    opened = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
for p in sys.argv[1:]:
    pivot = openpyxl.load_workbook(p).worksheets[0]._pivots[0]
    print(pivot.name, pivot.cache.cacheSource.type, pivot.cache.cacheSource.connectionId)
)PY",
                                      paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  if (python.empty()) GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(opened, "Pivot external 2\nPivot external 2\n");
}

// A workbook read from an XLS file keeps a package's connections part when a sheet copied from
// a package brings a query table along. Its query tables and caches of external data then add
// their connections inside that part, after the kept ones (whose bytes stay as they were), with
// ids and names of their own; a kept part whose connections cannot be told apart takes none, and
// what would read them is left out as before.
TEST(XlsFilePivotsToPackage, ConnectionsJoinThoseAPackageGaveTheWorkbook) {
  using namespace pivot_bytes;
  const TRecords odbc = {{0x00DC, Words({0x0019, 0, 1, 0, 0, 0})},
                         SxString("SELECT Name, Value FROM t"),
                         SxString("ODBC;DSN=Sales")};
  auto saveWithCopy = [&](const std::vector<uint8_t>& package) {
    TXlsFile source;
    file_streams::Open(source, package);
    TXlsFile file;
    file_streams::Open(file, EngineMadeXls(SoundCacheStream(), PivotView(0, 1), true, odbc, 2));
    file.InsertAndCopySheets(1, 2, 1, &source);
    return file_streams::SaveAs(file, TFileFormats::Xlsx);
  };
  const std::vector<uint8_t> package = saveWithCopy(QueryPackage());
  const auto parts = saved_package::Parts(package);
  ASSERT_TRUE(parts.count("xl/connections.xml"));
  const std::string& text = parts.at("xl/connections.xml");
  // The connection the copied query table reads, as read; the one nothing reads is not taken
  // along; then the two added.
  const std::string keptPart =
      kKeptConnections.substr(0, kKeptConnections.find("<connection id=\"7\""));
  EXPECT_EQ(text.substr(0, keptPart.size()), keptPart);
  EXPECT_TRUE(text.ends_with("</connections>")) << text;
  std::vector<std::string> connections;
  const saved_package::TNode written = saved_package::Parse(text);
  for (const saved_package::TNode* c : written.All("connection"))
    connections.push_back(c->Att("id") + " " + c->Att("name") + " " + c->Att("type"));
  EXPECT_EQ(connections,
            (std::vector<std::string>{"3 connection 6", "8 page 4", "9 Connection 2 1"}));
  EXPECT_EQ(std::count_if(parts.begin(), parts.end(),
                          [](const auto& p) { return p.first.starts_with("xl/connections"); }),
            1);
  // Each query table names its connection: the copied one its own, the XLS sheet's web query
  // and the cache the added ones.
  std::set<std::string> queryConnections;
  for (const auto& [name, part] : parts)
    if (name.starts_with("xl/queryTables/") && !name.ends_with(".rels"))
      queryConnections.insert(saved_package::Parse(part).Att("connectionId"));
  EXPECT_EQ(queryConnections, (std::set<std::string>{"3", "8"}));
  ASSERT_TRUE(parts.count("xl/pivotCache/pivotCacheDefinition1.xml"));
  EXPECT_EQ(saved_package::Parse(parts.at("xl/pivotCache/pivotCacheDefinition1.xml"))
                .Kid("cacheSource")
                .Att("connectionId"),
            "9");
  EXPECT_TRUE(parts.count("xl/pivotTables/pivotTable1.xml"));
  ExpectKeptAsWritten(package, {"xl/connections.xml"}, "kept and added connections");

  // A package given the XLS sheet's web query: the query's connection joins the kept part, or,
  // when the kept connections cannot be told apart (one has no id), the part is written as read
  // and the query table is left out.
  std::string withoutId = kKeptConnections;
  withoutId.replace(withoutId.find(R"(id="7" )"), 7, "");
  for (const bool readable : {true, false}) {
    const std::string& kept = readable ? kKeptConnections : withoutId;
    TXlsFile dest;
    file_streams::Open(dest,
                       package_parts::WithParts(QueryPackage(), {{u"xl/connections.xml", kept}}));
    TXlsFile xls;
    file_streams::Open(xls, EngineMadeXls({}, {}, true));
    dest.InsertAndCopySheets(1, 2, 1, &xls);
    const auto saved = saved_package::Parts(file_streams::SaveAs(dest, TFileFormats::Xlsx));
    const std::string written =
        saved.count("xl/connections.xml") ? saved.at("xl/connections.xml") : "";
    std::string expected = kept;
    if (readable)
      expected.insert(
          expected.find("</connections>"),
          R"(<connection id="8" name="page" type="4" refreshedVersion="0" background="1" )"
          R"(saveData="1">)"
          R"(<webPr url="http://example.invalid/page" /></connection>)");
    EXPECT_EQ(written, expected) << readable;
    EXPECT_EQ(saved.count("xl/queryTables/queryTable2.xml"), readable ? 1u : 0u);
  }

  // openpyxl parses pivot parts strictly: the package opens with its pivot table.
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "openpyxl is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_pivot_connections", package);
  const std::string opened = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
pivot = book.worksheets[0]._pivots[0]
print(book.sheetnames, pivot.cache.cacheSource.type, pivot.cache.cacheSource.connectionId)
)PY",
                                                      {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(opened, "['Sheet1', 'Sheet2'] external 9\n");
}

namespace {

/// DCONREF: the cache reads the cells of rows 1 to `lastRow` + 1 and columns A to `lastCol` + 1
/// of the sheet file text `path` names.
pivot_bytes::TBytesList DConText(int32_t lastRow, int32_t lastCol, const std::string& path) {
  using namespace pivot_bytes;
  return Join({Words({0, lastRow}),
               {0, static_cast<uint8_t>(lastCol)},
               Words({static_cast<int32_t>(path.size())}),
               Chars(path),
               {0}});
}

/// DCONREF of `sheet` (a sheet of this workbook unless `file` names another, as a folder and a
/// file without brackets).
pivot_bytes::TBytesList DConRef(int32_t lastRow, int32_t lastCol, const std::string& sheet,
                                const std::string& file = "") {
  return DConText(lastRow, lastCol, file.empty() ? "\x02" + sheet : "\x01" + file + "\x03" + sheet);
}

/// A file text of another workbook: an encoded path (drive C, folder "data") with the file in
/// brackets and the sheet after them.
const std::string kOtherBook =
    "\x01\x01"
    "Cdata\x03[b.xls]Sheet1";

/// The file text after its length, or nothing for none.
pivot_bytes::TBytesList FileText(const std::string& file) {
  using namespace pivot_bytes;
  return file.empty() ? Words({0})
                      : Join({Words({static_cast<int32_t>(file.size())}), Chars(file)});
}

/// DCONNAME: the cache reads defined name `name` of the workbook and sheet `file` names (this
/// workbook's global names when empty).
std::pair<int32_t, pivot_bytes::TBytesList> DConName(const std::string& name,
                                                     const std::string& file = "") {
  return {0x0052, pivot_bytes::Join({pivot_bytes::Str(name), FileText(file)})};
}

/// DCONBIN: the cache reads the built-in name of code `code`; `reserved` fills its first
/// reserved byte.
std::pair<int32_t, pivot_bytes::TBytesList> DConBin(int32_t code, const std::string& file,
                                                    uint8_t reserved = 0) {
  return {0x01B5, pivot_bytes::Join(
                      {{static_cast<uint8_t>(code), reserved, 0, 0, 0, 0, 0}, FileText(file)})};
}

/// Names the source cases use: "Prices" (Sheet1!A1:B3), "Local" of Sheet1 (A1:B2), the print
/// area of Sheet1 (A1:B3) and "Apart" (two areas).
void AddSourceNames(TXlsFile& file) {
  file.SetNamedRange(TXlsNamedRange(u"Prices", 0, u"=Sheet1!$A$1:$B$3"));
  file.SetNamedRange(TXlsNamedRange(u"Local", 1, u"=Sheet1!$A$1:$B$2"));
  file.SetNamedRange(TXlsNamedRange(UString(1, char16_t{6}), 1, u"=Sheet1!$A$1:$B$3"));
  file.SetNamedRange(TXlsNamedRange(u"Apart", 0, u"=Sheet1!$A$1:$A$3,Sheet1!$B$1:$B$3"));
}

/// A `worksheetSource` or `rangeSet` as "sheet!ref", then "~name" for a name and "@target" for
/// another workbook (the target of its relationship, which must be external) from the cache
/// definition's relationships in `parts`.
std::string RangeSourceText(const saved_package::TNode& source,
                            const std::map<std::string, std::string>& parts) {
  std::string text = source.Att("sheet") + "!" + source.Att("ref");
  if (source.Att("name") != "<none>") text += "~" + source.Att("name");
  if (source.Att("r:id") == "<none>") return text;
  const std::string rels = "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels";
  if (!parts.count(rels)) return text + "@<no relationships>";
  for (const saved_package::TNode& rel : saved_package::Parse(parts.at(rels)).Kids)
    if (rel.Att("Id") == source.Att("r:id"))
      return text + "@" + rel.Att("Target") +
             (rel.Att("TargetMode") == "External" ? "" : " (not external)") +
             (rel.Att("Type").ends_with("/externalLinkPath") ? "" : " (" + rel.Att("Type") + ")");
  return text + "@<missing>";
}

}  // namespace

// A cache names where it reads its data. One consolidating several ranges names them with the
// page fields' items that pick each (SXTBL, a DCONREF, DCONNAME or DCONBIN for each range, each
// page field's items, the items of each range); one made from scenarios says so. Cells or a
// defined name of a sheet are named as such: a built-in name (DCONBIN) by its "_xlnm." form, a
// consolidated name with the cells it refers to beside it, and cells or a name of another
// workbook through an external relationship of the cache definition to that workbook's file.
// Records that do not read as their layout says leave the cache and its table out.
TEST(XlsFilePivotsToPackage, CachesKeepTheirSourcesOfEveryKind) {
  using namespace pivot_bytes;
  const std::pair<int32_t, TBytesList> sheetA = {0x0051, DConRef(2, 1, "Sheet1")};
  const std::pair<int32_t, TBytesList> sheetB = {0x0051, DConRef(1, 1, "Sheet1")};
  const std::pair<int32_t, TBytesList> months = {0x00D1, Words({2})};
  struct TCase {
    const char* What;
    int32_t Kind;
    TRecords Source;
    /// The source as written: type, then the worksheet source (as RangeSourceText gives it), or
    /// autoPage, the pages' items and each range set's items and source; empty: the cache is
    /// left out.
    const char* Written;
  };
  const std::vector<TCase> cases = {
      {"two ranges and a page field picking each",
       4,
       {{0x00D0, Words({2, 1, 0})},
        sheetA,
        sheetB,
        months,
        SxString("Jan"),
        SxString("Feb"),
        {0x00D2, Words({0})},
        {0x00D2, Words({1})}},
       "consolidation 0 [Jan Feb] {0 - - - Sheet1!A1:B3} {1 - - - Sheet1!A1:B2}"},
      {"two page fields, a range no item of the second picks",
       4,
       {{0x00D0, Words({2, 2, 0})},
        sheetA,
        sheetB,
        months,
        SxString("Jan"),
        SxString("Feb"),
        {0x00D1, Words({1})},
        SxString("East"),
        {0x00D2, Words({1, 0})},
        {0x00D2, Words({0, 0xFFFF})}},
       "consolidation 0 [Jan Feb] [East] {1 0 - - Sheet1!A1:B3} {0 - - - Sheet1!A1:B2}"},
      {"the page field made by the cache",
       4,
       {{0x00D0, Words({2, 0, 1})}, sheetA, sheetB},
       "consolidation <none> {- - - - Sheet1!A1:B3} {- - - - Sheet1!A1:B2}"},
      {"scenarios", 0x10, {}, "scenario"},
      {"ranges of other workbooks, one workbook named twice",
       4,
       {{0x00D0, Words({4, 0, 0})},
        {0x0051, DConText(2, 1, kOtherBook)},
        sheetB,
        {0x0051, DConText(1, 1, "\x01[c.xls]Sheet2")},
        {0x0051, DConText(1, 1, kOtherBook)}},
       "consolidation 0 {- - - - Sheet1!A1:B3@file:///C:/data/b.xls} {- - - - Sheet1!A1:B2}"
       " {- - - - Sheet2!A1:B2@c.xls} {- - - - Sheet1!A1:B2@file:///C:/data/b.xls}"},
      {"a range of another workbook naming no sheet",
       4,
       {{0x00D0, Words({2, 0, 0})}, sheetA, {0x0051, DConRef(1, 1, "Sheet1", "b.xls")}},
       ""},
      {"a range of another workbook whose brackets do not pair",
       4,
       {{0x00D0, Words({1, 0, 0})},
        {0x0051, DConText(1, 1,
                          "\x01"
                          "b.xls]Sheet1")}},
       ""},
      {"ranges given by names: global, of a sheet, built-in",
       4,
       {{0x00D0, Words({3, 0, 0})},
        DConName("Prices"),
        DConName("Local", "\x02Sheet1"),
        DConBin(6, "\x02Sheet1")},
       "consolidation 0 {- - - - <none>!A1:B3~Prices} {- - - - Sheet1!A1:B2~Local}"
       " {- - - - Sheet1!A1:B3~_xlnm.Print_Area}"},
      {"a name the workbook lacks", 4, {{0x00D0, Words({1, 0, 0})}, DConName("Lost")}, ""},
      {"a name of two areas", 4, {{0x00D0, Words({1, 0, 0})}, DConName("Apart")}, ""},
      {"a name of another workbook",
       4,
       {{0x00D0, Words({1, 0, 0})},
        DConName("Prices",
                 "\x01"
                 "b.xls")},
       ""},
      {"a built-in name with reserved bits set",
       4,
       {{0x00D0, Words({1, 0, 0})}, DConBin(6, "\x02Sheet1", 1)},
       ""},
      {"fewer ranges than counted", 4, {{0x00D0, Words({3, 0, 0})}, sheetA, sheetB}, ""},
      {"SXTBL cut short", 4, {{0x00D0, Words({1, 0})}, sheetA}, ""},
      {"five page fields", 4, {{0x00D0, Words({1, 5, 0})}, sheetA}, ""},
      {"fewer item names than counted",
       4,
       {{0x00D0, Words({1, 1, 0})}, sheetA, months, SxString("Jan"), {0x00D2, Words({0})}},
       ""},
      {"an item past the page's",
       4,
       {{0x00D0, Words({1, 1, 0})},
        sheetA,
        months,
        SxString("Jan"),
        SxString("Feb"),
        {0x00D2, Words({2})}},
       ""},
      {"a range without its items",
       4,
       {{0x00D0, Words({2, 1, 0})},
        sheetA,
        sheetB,
        months,
        SxString("Jan"),
        SxString("Feb"),
        {0x00D2, Words({0})}},
       ""},
      {"no SXTBL", 4, {sheetA}, ""},
      {"another pivot table's data", 8, {}, ""},
      {"a name of a sheet", 1, {DConName("Local", "\x02Sheet1")}, "worksheet Sheet1!<none>~Local"},
      {"a built-in name of a sheet",
       1,
       {DConBin(6, "\x02Sheet1")},
       "worksheet Sheet1!<none>~_xlnm.Print_Area"},
      {"cells of another workbook",
       1,
       {{0x0051, DConText(2, 1, kOtherBook)}},
       "worksheet Sheet1!A1:B3@file:///C:/data/b.xls"},
      {"a name of another workbook on a share",
       1,
       {DConName("Rates", "\x01\x01@server\x03share\x03rates.xls")},
       "worksheet <none>!<none>~Rates@file://server/share/rates.xls"},
      {"a built-in name of a sheet of another workbook",
       1,
       {DConBin(6, "\x01[b.xls]Sheet1")},
       "worksheet Sheet1!<none>~_xlnm.Print_Area@b.xls"},
      {"a code past the built-in names", 1, {DConBin(14, "")}, ""},
      {"a built-in name with reserved bits set", 1, {DConBin(6, "\x02Sheet1", 1)}, ""},
      {"a built-in name cut short", 1, {{0x01B5, Words({6, 0, 0})}}, ""},
      {"a built-in name whose file text runs past its end",
       1,
       {{0x01B5, Join({{6, 0, 0, 0, 0, 0, 0}, Words({9}), Chars("\x02Sheet1")})}},
       ""},
      {"cells of another workbook naming no sheet",
       1,
       {{0x0051, DConText(2, 1,
                          "\x01"
                          "b.xls")}},
       ""},
      {"another workbook without a file name", 1, {{0x0051, DConText(2, 1, "\x01[]Sheet1")}}, ""},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    TXlsFile file;
    const std::vector<uint8_t> original =
        EngineMadeXls(SoundCacheStream(), PivotView(0, 1), false, c.Source, c.Kind, AddSourceNames);
    file_streams::Open(file, original);
    const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
    if (c.Kind == 1 && *c.Written) {
      // Cells or a name, built-in or not, of this workbook or another, reach an XLS save of the
      // package as they were read (the cache's line; the view gains the settings records a
      // package table always has).
      TXlsFile copy;
      file_streams::Open(copy, package);
      const auto source = [](const std::string& described) {
        return described.substr(0, described.find('\n'));
      };
      EXPECT_EQ(source(DescribePivotRecords(file_streams::SaveAs(copy, TFileFormats::Xls), false)),
                source(DescribePivotRecords(original, false)))
          << c.What;
    }
    const auto parts = saved_package::Parts(package);
    std::string written;
    if (parts.count("xl/pivotCache/pivotCacheDefinition1.xml")) {
      EXPECT_TRUE(parts.count("xl/pivotTables/pivotTable1.xml")) << c.What;
      const saved_package::TNode source =
          saved_package::Parse(parts.at("xl/pivotCache/pivotCacheDefinition1.xml"))
              .Kid("cacheSource");
      written = source.Att("type");
      EXPECT_EQ(source.Has("worksheetSource"), c.Kind == 1) << c.What;
      if (c.Kind == 1) written += " " + RangeSourceText(source.Kid("worksheetSource"), parts);
      if (source.Has("consolidation")) {
        const saved_package::TNode& consolidation = source.Kid("consolidation");
        written += " " + consolidation.Att("autoPage");
        if (consolidation.Has("pages"))
          for (const saved_package::TNode* page : consolidation.Kid("pages").All("page")) {
            std::string items;
            for (const saved_package::TNode* item : page->All("pageItem"))
              items += (items.empty() ? "" : " ") + item->Att("name");
            written += " [" + items + "]";
            EXPECT_EQ(page->Att("count"), std::to_string(page->Kids.size())) << c.What;
          }
        for (const saved_package::TNode* set : consolidation.Kid("rangeSets").All("rangeSet")) {
          written += " {";
          for (const char* i : {"i1", "i2", "i3", "i4"})
            written += (set->Att(i) == "<none>" ? "-" : set->Att(i)) + " ";
          written += RangeSourceText(*set, parts) + "}";
        }
      }
      paths.push_back(saved_package::SaveToTemp("quorvex_pivot_consolidation", package).string());
      ExpectKeptAsWritten(package, {"xl/pivotCache/pivotCacheDefinition1.xml"}, c.What);
    } else {
      EXPECT_FALSE(parts.count("xl/pivotTables/pivotTable1.xml")) << c.What;
    }
    EXPECT_EQ(written, c.Written) << c.What;
  }
  // openpyxl parses pivot parts strictly: each package opens with its pivot table and source.
  const std::string python = testing_paths::PythonWith("openpyxl");
  std::string opened;
  if (!python.empty())
    opened = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
for p in sys.argv[1:]:
    source = openpyxl.load_workbook(p).worksheets[0]._pivots[0].cache.cacheSource
    sets = source.consolidation.rangeSets if source.consolidation else []
    cells = source.worksheetSource
    print(source.type, (cells.sheet, cells.ref, cells.name) if cells else '',
          [(s.i1, s.sheet, s.ref) + ((s.name,) if s.name else ()) for s in sets])
)PY",
                                      paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  if (python.empty()) GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(opened,
            "consolidation  [(0, 'Sheet1', 'A1:B3'), (1, 'Sheet1', 'A1:B2')]\n"
            "consolidation  [(1, 'Sheet1', 'A1:B3'), (0, 'Sheet1', 'A1:B2')]\n"
            "consolidation  [(None, 'Sheet1', 'A1:B3'), (None, 'Sheet1', 'A1:B2')]\n"
            "scenario  []\n"
            "consolidation  [(None, 'Sheet1', 'A1:B3'), (None, 'Sheet1', 'A1:B2'), "
            "(None, 'Sheet2', 'A1:B2'), (None, 'Sheet1', 'A1:B2')]\n"
            "consolidation  [(None, None, 'A1:B3', 'Prices'), (None, 'Sheet1', 'A1:B2', 'Local'), "
            "(None, 'Sheet1', 'A1:B3', '_xlnm.Print_Area')]\n"
            "worksheet ('Sheet1', None, 'Local') []\n"
            "worksheet ('Sheet1', None, '_xlnm.Print_Area') []\n"
            "worksheet ('Sheet1', 'A1:B3', None) []\n"
            "worksheet (None, None, 'Rates') []\n"
            "worksheet ('Sheet1', None, '_xlnm.Print_Area') []\n");
}

// A cache reading a name of the sheet copied into another workbook (a built-in name or another)
// reads the copy's name, which came along with the sheet, and follows the copy's renames; one of
// the workbook goes along as another source name does, and one the destination cannot have is
// lost (a new name standing for #REF!), never read as another name. A cache of another pivot
// table names where that table lies as a cache of cells does: on the copied sheet it reads the
// copy, on a sheet copied with it that sheet's copy, elsewhere it is lost; one naming nothing
// goes as it stands. Our engine reads the XLS save back, the XLSX save names the source so, and
// LibreOffice opens the XLS save with its pivot table.
TEST(XlsFilePivotsToPackage, CachesOfNamesAndOfOtherPivotTablesGoToAnotherWorkbook) {
  using namespace pivot_bytes;
  // The workbook's own "Database" built-in name of the first sheet's cells.
  const UString database(1, char16_t{4});
  auto names = [&](TXlsFile& file) {
    AddSourceNames(file);
    file.SetNamedRange(TXlsNamedRange(database, 0, u"=Sheet1!$A$1:$B$3"));
    file.InsertAndCopySheets(0, 2, 1);
    file.Get_Workbook().Get_Globals().SetSheetName(1, u"Other");
    file.SetNamedRange(TXlsNamedRange(u"Local", 2, u"=Other!$A$1:$B$3"));
  };
  struct TCase {
    const char* What;
    int32_t Kind;
    TRecords Source;
    /// The copy's cache records read back from the XLS save (CacheRecordListing), then the
    /// XLSX save's source (RangeSourceText), empty when it writes none.
    const char* Records;
    const char* Written;
    /// Copied with the second sheet, Other, listed after Sheet1.
    bool WithSheet2 = false;
  };
  const std::vector<TCase> cases = {
      {"the copied sheet's print area",
       1,
       {DConBin(6, "\x02Sheet1")},
       "D5 E3 1B5:6@Copied",
       "Copied!<none>~_xlnm.Print_Area"},
      {"the copied sheet's own name",
       1,
       {DConName("Local", "\x02Sheet1")},
       "D5 E3 52:Local@Copied",
       "Copied!<none>~Local"},
      {"a built-in name of the workbook, taken along",
       1,
       {DConBin(4, "")},
       "D5 E3 1B5:4",
       "<none>!<none>~_xlnm.Database"},
      {"a name of the copied sheet that it lacks",
       1,
       {DConName("Gone", "\x02Sheet1")},
       "D5 E3 52:PivotSource",
       "<none>!<none>~PivotSource"},
      {"another sheet's built-in name the destination lacks",
       1,
       {DConBin(6, "\x02Other")},
       "D5 E3 52:PivotSource",
       "<none>!<none>~PivotSource"},
      {"a pivot table on the copied sheet",
       8,
       {{0x0051, DConRef(3, 4, "Sheet1")}},
       "D5 E3 51:Copied",
       ""},
      {"a pivot table on a sheet the destination lacks",
       8,
       {{0x0051, DConRef(3, 4, "Other")}},
       "D5 E3 52:PivotSource",
       ""},
      {"a pivot table on a sheet copied after it",
       8,
       {{0x0051, DConRef(3, 4, "Other")}},
       "D5 E3 51:Other",
       "",
       true},
      {"a pivot table named nowhere", 8, {}, "D5 E3", ""},
      {"a name of a sheet copied after it",
       1,
       {DConName("Local", "\x02Other")},
       "D5 E3 52:Local@Other",
       "Other!<none>~Local",
       true},
  };
  std::vector<std::filesystem::path> saved;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile source;
    file_streams::Open(
        source, EngineMadeXls(SoundCacheStream(), PivotView(0, 1), false, c.Source, c.Kind, names));
    TXlsFile dest;
    dest.NewFile(1);
    if (c.WithSheet2) {
      dest.Get_Workbook().Get_Globals().SetSheetName(0, u"Own");
      const std::array<int32_t, 2> sheets{1, 2};
      dest.InsertAndCopySheets(sheets, 2, &source);
    } else {
      dest.InsertAndCopySheets(1, 2, 1, &source);
    }
    dest.Get_Workbook().Get_Globals().SetSheetName(1, u"Copied");
    const std::vector<uint8_t> xls = file_streams::SaveAs(dest, TFileFormats::Xls);
    TXlsFile again;
    file_streams::Open(again, xls);
    EXPECT_EQ(CacheRecordListing(again), c.Records);
    EXPECT_EQ(XlsCacheListing(again), "streams 1 views 0");
    // The name read is the copy's (or the workbook's) with the cells it had.
    TWorkbookGlobals& globals = again.Get_Workbook().Get_Globals();
    const auto* sourceRecord =
        globals.PivotAndConsolidation.Get_Count() > 2
            ? dynamic_cast<const TxBaseRecord*>(globals.PivotAndConsolidation.Get_Item(2))
            : nullptr;
    if (const auto name =
            sourceRecord ? TXlsPivotSources::ReadNamedSource(*sourceRecord) : std::nullopt) {
      const int32_t scope = name->File.empty() ? -1 : 1;
      const TNameRecord* found = globals.Names.GetName(scope, name->Name);
      ASSERT_NE(found, nullptr);
      int32_t sheet = 0, top = 0, left = 0, bottom = 0, right = 0;
      if (name->Name != u"PivotSource")
        EXPECT_TRUE(found->CalcRC(globals, sheet, top, left, bottom, right) && sheet == 1 &&
                    top == 0 && left == 0 && bottom >= 1 && right == 1);
    }
    const auto parts = saved_package::Parts(file_streams::SaveAs(again, TFileFormats::Xlsx));
    std::string written;
    if (parts.count("xl/pivotCache/pivotCacheDefinition1.xml"))
      written =
          RangeSourceText(saved_package::Parse(parts.at("xl/pivotCache/pivotCacheDefinition1.xml"))
                              .Kid("cacheSource")
                              .Kid("worksheetSource"),
                          parts);
    EXPECT_EQ(written, c.Written);
    saved.push_back(saved_package::SaveToTemp("quorvex_named_copy", xls, ".xls"));
  }

  // A renamed sheet's names keep reading it: the source record names the new name.
  {
    TXlsFile file;
    file_streams::Open(file, EngineMadeXls(SoundCacheStream(), PivotView(0, 1), false,
                                           {DConBin(6, "\x02Sheet1")}, 1, names));
    file.Get_Workbook().Get_Globals().SetSheetName(0, u"Renamed");
    EXPECT_EQ(CacheRecordListing(file), "D5 E3 1B5:6@Renamed");
  }

  // LibreOffice opens each XLS save (in one run), with the copy's pivot table where its cache
  // reads cells or names; it reads no cache of another pivot table, so only its opening counts.
  const std::string python = testing_paths::PythonWith("zipfile");
  std::vector<std::string> args;
  for (const auto& path : saved) args.push_back(path.string());
  const std::string opened =
      python.empty() ? std::string("NO-SOFFICE\n")
                     : testing_paths::RunPython(
                           python, testing_paths::LibreOfficeConvertEachScript("ods", R"PY(
for path in converted:
    if not os.path.exists(path):
        print('NOT-MADE'); continue
    content = zipfile.ZipFile(path).read('content.xml').decode()
    print(re.findall(r'<table:data-pilot-table table:name="([^"]*)"', content))
)PY"),
                           args);
  for (const auto& path : saved) std::filesystem::remove(path);
  if (opened == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  std::vector<std::string> shown;
  for (size_t at = 0, end = 0; (end = opened.find('\n', at)) != std::string::npos; at = end + 1)
    shown.push_back(opened.substr(at, end - at));
  ASSERT_EQ(shown.size(), cases.size()) << opened;
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_NE(shown[i], "NOT-MADE") << cases[i].What;
    if (cases[i].Kind == 1) EXPECT_EQ(shown[i], "['Pivot']") << cases[i].What;
  }
}

// What a copy into another workbook leaves behind on sheets the destination has nothing of
// that name for stays in the source workbook, read through a link to its file or title: a name
// of such a sheet's own goes along as a global name reading that sheet through a link, a table
// (which another workbook cannot name) is read by its header and data cells through the cache's
// DCONREF, and each consolidated range through its own. Without a file or title the source is
// lost, a name standing for #REF!. Our engine reads the XLS save back so, the package saves
// relate the sources to the source's file (an external link for the name, an external
// relationship of the cache definition for cells), xlrd opens the XLS saves and LibreOffice
// opens them with the copy's pivot table.
TEST(XlsFilePivotsToPackage, CachesReadingSheetsLeftBehindReadTheSourceWorkbookThroughLinks) {
  using namespace pivot_bytes;
  // "Lager" holds a copy of Sheet1's cells A1:B3 with its own name "Stock" over them; a title
  // names the workbook where it has one.
  auto withLager = [](bool titled) {
    return [titled](TXlsFile& file) {
      file.InsertAndCopySheets(0, 2, 1);
      file.Get_Workbook().Get_Globals().SetSheetName(1, u"Lager");
      file.SetNamedRange(TXlsNamedRange(u"Stock", 2, u"=Lager!$A$1:$B$3"));
      if (titled) file.SetStandardProperty(TPropertyId::Title, u"Preise");
    };
  };
  // The table "Goods" over Lager!A1:B4, its last row the totals, which a cache does not read.
  auto addGoods = [](TXlsFile& file) {
    auto table = std::make_unique<TXlsxTable>();
    table->Name = table->DisplayName = u"Goods";
    table->Range = TXlsCellRange::Create(0, 0, 3, 1);
    table->TotalsRowCount = 1;
    file.Get_Workbook().Get_Sheets().Get_Item(1)->AddReadTable(std::move(table));
  };
  const TRecords byName = {DConName("Stock", "\x02Lager")};
  const TRecords byTable = {DConName("Goods")};
  const TRecords consolidation = {{0x00D0, Words({2, 0, 0})},
                                  {0x0051, DConRef(2, 1, "Sheet1")},
                                  {0x0051, DConRef(2, 1, "Lager")}};
  struct TCase {
    const char* What;
    int32_t Kind;
    const TRecords& Source;
    bool Titled;
    /// The copy's cache records read back from its XLS save (CacheRecordListing).
    const char* Records;
    /// The package save's sources (RangeSourceText of the worksheet source or of each range).
    const char* Written;
    /// The formula of the destination's global name the cache reads, empty for none.
    const char* NameFormula = "";
  };
  const std::vector<TCase> cases = {
      {"another sheet's own name", 1, byName, true, "D5 E3 52:Stock", "<none>!<none>~Stock",
       "=[Preise]Lager!$A$1:$B$3"},
      {"another sheet's table", 1, byTable, true, "D5 E3 51:[Preise]Lager", "Lager!A1:B3@Preise"},
      {"consolidated ranges", 4, consolidation, true, "D5 E3 D0 51:Copied 51:[Preise]Lager",
       "Copied!A1:B3 Lager!A1:B3@Preise"},
      {"another sheet's own name, nothing to link by", 1, byName, false, "D5 E3 52:PivotSource",
       "<none>!<none>~PivotSource", "=#REF!"},
      {"another sheet's table, nothing to link by", 1, byTable, false, "D5 E3 52:PivotSource",
       "<none>!<none>~PivotSource", "=#REF!"},
      {"consolidated ranges, nothing to link by", 4, consolidation, false,
       "D5 E3 D0 51:Copied 52:PivotSource", "", "=#REF!"},
  };
  std::vector<std::filesystem::path> saved;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile source;
    file_streams::Open(source, EngineMadeXls(SoundCacheStream(), PivotView(0, 1), false, c.Source,
                                             c.Kind, withLager(c.Titled)));
    addGoods(source);
    TXlsFile dest;
    dest.NewFile(1);
    dest.InsertAndCopySheets(1, 2, 1, &source);
    dest.Get_Workbook().Get_Globals().SetSheetName(1, u"Copied");
    EXPECT_EQ(dest.Get_SheetCount(), 2);
    const std::vector<uint8_t> xls = file_streams::SaveAs(dest, TFileFormats::Xls);
    TXlsFile again;
    file_streams::Open(again, xls);
    EXPECT_EQ(CacheRecordListing(again), c.Records);
    EXPECT_EQ(XlsCacheListing(again), "streams 1 views 0");
    const UString read = c.Records == std::string("D5 E3 52:Stock") ? u"Stock" : u"PivotSource";
    const int32_t name = again.FindNamedRange(read, 0);
    EXPECT_EQ(name > 0 ? rtl::ToUtf8(again.GetNamedRange(name).RangeFormula) : std::string(),
              c.NameFormula);
    // The package saves, of the copy and of its XLS save read back, name the same sources.
    for (TXlsFile* book : {&dest, &again}) {
      const auto parts = saved_package::Parts(file_streams::SaveAs(*book, TFileFormats::Xlsx));
      std::string written;
      if (parts.count("xl/pivotCache/pivotCacheDefinition1.xml")) {
        const saved_package::TNode cacheSource =
            saved_package::Parse(parts.at("xl/pivotCache/pivotCacheDefinition1.xml"))
                .Kid("cacheSource");
        if (cacheSource.Has("worksheetSource"))
          written = RangeSourceText(cacheSource.Kid("worksheetSource"), parts);
        if (cacheSource.Has("consolidation"))
          for (const saved_package::TNode* set :
               cacheSource.Kid("consolidation").Kid("rangeSets").All("rangeSet"))
            written += (written.empty() ? "" : " ") + RangeSourceText(*set, parts);
      }
      EXPECT_EQ(written, c.Written);
      // The name reads the source workbook through an external link part to its title.
      if (*c.NameFormula == '=' && c.NameFormula[1] == '[') {
        const std::string links = "xl/externalLinks/_rels/externalLink1.xml.rels";
        ASSERT_TRUE(parts.count(links));
        EXPECT_EQ(AllRelated(parts, links), std::vector<std::string>{"externalLinkPath|Preise"});
        EXPECT_NE(parts.at("xl/workbook.xml").find(">[1]Lager!$A$1:$B$3<"), std::string::npos)
            << parts.at("xl/workbook.xml");
      }
    }
    saved.push_back(saved_package::SaveToTemp("quorvex_left_behind", xls, ".xls"));
    saved.push_back(saved_package::SaveToTemp(
        "quorvex_left_behind_x", file_streams::SaveAs(dest, TFileFormats::Xlsx), ".xlsx"));
  }

  // xlrd opens each XLS save. LibreOffice opens every save (in one run): it shows the copy's
  // pivot table where its cache reads a name or a single range (it takes no cache consolidating
  // another workbook's range, nor a package's source of another workbook's name or of #REF!),
  // and the package's pivot table of the table's cells with its result, from the cache's records
  // since the source file is not to be found.
  std::vector<std::string> args, xlsArgs;
  for (const auto& path : saved) {
    args.push_back(path.string());
    if (path.extension() == ".xls") xlsArgs.push_back(path.string());
  }
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  std::string sheets;
  if (!xlrd.empty())
    sheets = testing_paths::RunPython(xlrd, R"PY(import sys, xlrd
for path in sys.argv[1:]:
    print(xlrd.open_workbook(path).sheet_names())
)PY",
                                      xlsArgs);
  const std::string python = testing_paths::PythonWith("zipfile");
  const std::string opened =
      python.empty() ? std::string("NO-SOFFICE\n")
                     : testing_paths::RunPython(
                           python, testing_paths::LibreOfficeConvertEachScript("ods", R"PY(
for path in converted:
    if not os.path.exists(path):
        print('NOT-MADE'); continue
    content = zipfile.ZipFile(path).read('content.xml').decode()
    shown = re.findall(r'<table:data-pilot-table table:name="([^"]*)"', content)
    texts = re.findall(r'<text:p>([^<]*)</text:p>', content)
    total = texts[texts.index('Total Result') + 1] if 'Total Result' in texts else '-'
    print(shown, total)
)PY"),
                           args);
  for (const auto& path : saved) std::filesystem::remove(path);
  if (!xlrd.empty()) {
    std::string expected;
    for (size_t i = 0; i < cases.size(); ++i) expected += "['Sheet1', 'Copied']\n";
    EXPECT_EQ(sheets, expected);
  }
  if (opened == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // Each case's XLS save, then its package save.
  EXPECT_EQ(opened,
            "['Pivot'] -\n[] -\n"
            "['Pivot'] -\n['Pivot'] 3.5\n"
            "[] -\n[] -\n"
            "['Pivot'] -\n[] -\n"
            "['Pivot'] -\n[] -\n"
            "['Pivot'] -\n[] -\n");
  if (xlrd.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
}

// A view's settings beyond its layout reach its pivot table: SXEX's captions and options, the
// grand totals' caption of SXVIEWEX9, the table style and newer layout of its SXADDL records,
// its fields' options (SXVDEX) and the formats of its areas (SXFORMAT with SXRULE and SXDXF),
// whose differential formats join the styles part. A view with no newer layout is a classic one
// and keeps that layout. A field sorted by a data field names it in its sort's scope; its
// automatic top or bottom items rank by a data field. A record that does not read as its layout
// says leaves its setting out, and so does a sort or ranking by a data field the table lacks; the
// rest is written and every package opens.
TEST(XlsFilePivotsToPackage, ViewSettingsStylesAndFormatsReachThePivotTable) {
  using namespace pivot_bytes;
  auto wide = [](const std::string& text) {
    TBytesList b = Words({static_cast<int32_t>(text.size())});
    for (const char c : text) Put16(b, c);
    return b;
  };
  // SXADDL of the view: its class 0 and kind, six reserved bytes, then the data.
  auto addition = [](int32_t kind, const TBytesList& data) {
    return std::pair{
        0x0864,
        Join({Words({0x0864, 0}), {0, static_cast<uint8_t>(kind)}, Words({0, 0, 0}), data})};
  };
  // Style PivotStyleMedium9 with column headers and row stripes shown.
  const auto style = addition(0x1E, Join({Words({0x0024}), wide("PivotStyleMedium9")}));
  // Outline layout of values and labels, the newer drop zones, no indent.
  const auto layout = addition(0x19, Words({0x002C, 0x0000}));
  const auto grandCaption =
      std::pair{0x0810, Join({Words({0x0810, 0, 0x0022, 0, 0}), Str("All regions")})};
  // Error and empty captions, both shown; the wizard, drill, field dialog and formatting kept.
  const auto captions = std::pair{
      0x00F1, Join({Words({2, 3, 1, 0xFFFF, 0, 1, 1, 0x0000, 0x006F, 0xFFFF, 0xFFFF, 0xFFFF}),
                    Chars("Err"), Chars("-")})};
  // The field "Name": sorted by its labels ascending, a blank row after each item, not in
  // outline form, subtotals at the bottom, captioned "Subs".
  const auto nameOptions = std::pair{
      0x0100, Join({Words({0x161E, 0x0A40, 0xFFFF, 0xFFFF, 0, 4, 0, 0, 0, 0}), Chars("Subs")})};
  // A solid fill of palette colour 13.
  const TBytesList fill = Join({Words({0, 0x2000, 0, 0x0400, 13 | 13 << 7})});
  const TRecords formats = {
      // Applied to the labels of the row field "Name".
      {0x00FB, Words({1, static_cast<int32_t>(fill.size())})},
      {0x00F0, Join({{0, 0}, Words({0x0411, 0, 0})})},
      {0x00F4, fill},
      // Cleared from the whole table.
      {0x00FB, Words({0, 0})},
      {0x00F0, Join({{0, 0xFF}, Words({0x0030, 0, 0})})},
      // Applied to chosen items through a filter record cut short: left out.
      {0x00FB, Words({1, static_cast<int32_t>(fill.size())})},
      {0x00F0, Join({{0, 0}, Words({0x0011, 0, 1})})},
      {0x00F2, Words({0x0001, 0, 0, 1})},
      {0x00F5, Words({1})},
      {0x00F4, fill},
  };
  // SXADDL of class `cls` and kind `kind`, its data straight after them.
  auto addl = [](int32_t cls, int32_t kind, const TBytesList& data) {
    return std::pair{
        0x0864,
        Join({Words({0x0864, 0}), {static_cast<uint8_t>(cls), static_cast<uint8_t>(kind)}, data})};
  };
  // A text of SXADDL: its count (32 bits), two reserved bytes, then 8-bit characters.
  auto addlText = [](const std::string& text) {
    return Join({Words({static_cast<int32_t>(text.size()), 0, 0}), Chars(text)});
  };
  // The newer settings of field `name` of class `cls` (1: version 10, 0x17: version 12): the
  // record naming it, one of `bits` (six reserved bytes, the bits, two reserved bytes), the end.
  auto fieldSettings = [&](int32_t cls, const std::string& name, const TBytesList& bits,
                           bool ended = true) {
    TRecords records = {addl(cls, 0x00, addlText(name)),
                        addl(cls, cls == 1 ? 0x02 : 0x19, Join({Words({0, 0, 0}), bits, {0, 0}}))};
    if (ended) records.push_back(addl(cls, 0xFF, Words({0, 0, 0})));
    return records;
  };
  // The compact form's header captions, the second in 16-bit characters.
  const auto rowCaption = addl(0, 0x1F, addlText("Regions"));
  const auto colCaption = addl(0, 0x20, Join({Words({3, 0, 0}), {1}, Words({'Y', 'e', 0x00E4})}));
  auto with = [](TRecords base, const TRecords& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  TRecords fieldOptions = PivotView(0, 1);
  fieldOptions.insert(fieldOptions.begin() + 5, nameOptions);
  // The field "Name" with SXVDEX `options`, sorted by data field `sortBy` and ranking its items
  // by data field `rankBy` (0xFFFF: none), with `more` bytes after the record's reserved ones.
  auto ranked = [](int32_t low, int32_t high, int32_t sortBy, int32_t rankBy,
                   const TBytesList& reserved = Words({0, 0, 0, 0}), const TBytesList& more = {}) {
    TRecords view = PivotView(0, 1);
    view.insert(view.begin() + 5,
                {0x0100, Join({Words({low, high, sortBy, rankBy, 0, 0xFFFF}), reserved, more})});
    return view;
  };
  TRecords cutStyle = {style, layout};
  cutStyle[0].second.push_back(0);
  TRecords cutCaption = {grandCaption};
  cutCaption[0].second.pop_back();
  struct TCase {
    const char* What;
    TRecords View;
    /// The table's compact, compactData, outline, outlineData, gridDropZones, indent,
    /// grandTotalCaption, errorCaption, showError, missingCaption, showMissing, fieldPrintTitles,
    /// itemPrintTitles.
    const char* Table;
    /// The first field's compact, outline, subtotalTop, insertBlankRow, sortType, subtotalCaption,
    /// showAll.
    const char* Field;
    /// The style's name and shown parts; the formats with their areas and fills.
    const char* Style;
    const char* Formats;
    /// The first field's autoShow, topAutoShow, itemPageCount, rankBy, and its sort's scope:
    /// the field and items of each reference.
    const char* Ranks = "<none> <none> <none> <none> -";
    /// The table's rowHeaderCaption and colHeaderCaption, the first field's showDropDowns,
    /// hiddenLevel, showPropAsCaption, nonAutoSortDefault, includeNewItemsInFilter.
    const char* Newer = "<none> <none> <none> <none> <none> <none> <none>";
    /// The second field's compact, where a case is about it.
    const char* SecondCompact = nullptr;
  };
  const char* const classicField = "0 <none> <none> <none> <none> <none> 0";
  const std::vector<TCase> cases = {
      {"a classic view", PivotView(0, 1),
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>", classicField,
       "", ""},
      {"the field's options", fieldOptions,
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>",
       "0 0 0 1 ascending Subs 0", "", ""},
      {"captions and the newer layout and style",
       with(PivotView(0, 1), {captions, grandCaption, style, layout}),
       "0 0 1 1 <none> 0 All regions Err 1 - <none> 1 1", classicField,
       "PivotStyleMedium9 0 1 1 0 0", ""},
      {"records not as their layout",
       with(PivotView(0, 1), {cutStyle[0], cutStyle[1], cutCaption[0]}),
       "0 0 1 1 <none> 0 <none> <none> <none> <none> <none> <none> <none>", classicField, "", ""},
      // Compact, in outline form, classic drop zones: the fields take the table's compact form.
      {"a compact newer view", with(PivotView(0, 1), {addition(0x19, Words({0x0016, 0}))}),
       "<none> <none> 1 <none> 1 0 <none> <none> <none> <none> <none> <none> <none>",
       "<none> <none> <none> <none> <none> <none> 0", "", ""},
      {"formats", with(with(PivotView(0, 1), {captions}), formats),
       "0 0 <none> <none> 1 <none> <none> Err 1 - <none> <none> <none>", classicField, "",
       "dxf:solid field=0 type=<none> dataOnly=0 labelOnly=1 axis=axisRow position=0 | "
       "blank field=<none> type=all dataOnly=0 labelOnly=<none> axis=<none> position=<none>"},
      // Sorted descending by the sum of Value, showing the 3 top items by it.
      {"sorted and ranked by a data field", ranked(0x1A1E, 0x0300, 0, 0),
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>",
       "0 0 0 <none> descending <none> 0", "", "", "1 <none> 3 0 4294967294:0"},
      // Ascending, the bottom item; 10 items is the package's default count.
      {"the bottom items", ranked(0x0E1E, 0x0100, 0, 0),
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>",
       "0 0 0 <none> ascending <none> 0", "", "", "1 0 1 0 4294967294:0"},
      {"options without automatic items", ranked(0x001E, 0x0A00, 0, 0),
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>",
       "0 0 0 <none> <none> <none> 0", "", "", "<none> 0 <none> 0 -"},
      // A sort by, and top items ranked by, a data field the table lacks are left out.
      {"a data field the table lacks", ranked(0x1A1E, 0x0300, 1, 0xFFFF),
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>",
       "0 0 0 <none> <none> <none> 0", "", "", "<none> <none> 3 <none> -"},
      // SXVDEX with a reserved bit or byte set, or longer than its caption: the field's options
      // are left out whole.
      {"a reserved option bit", ranked(0x1A5E, 0x0300, 0, 0),
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>", classicField,
       "", ""},
      {"a reserved byte", ranked(0x1A1E, 0x0300, 0, 0, Words({0, 0, 0, 1})),
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>", classicField,
       "", ""},
      {"bytes past the caption", ranked(0x1A1E, 0x0300, 0, 0, Words({0, 0, 0, 0}), {0}),
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>", classicField,
       "", ""},
      // A compact view whose field "Name" is not compact, hides its level and its drop-down and
      // takes new items into its filters; "Value" is not compact either.
      {"compact header captions and the fields' newer settings",
       with(with(with(with(PivotView(0, 1),
                           {addition(0x19, Words({0x0016, 0})), rowCaption, colCaption}),
                      fieldSettings(0x17, "Name", Words({0x0022, 0}))),
                 fieldSettings(1, "Name", Words({0x0002}))),
            fieldSettings(0x17, "Value", Words({0x0000, 0}))),
       "<none> <none> 1 <none> 1 0 <none> <none> <none> <none> <none> <none> <none>",
       "0 <none> <none> <none> <none> <none> 0", "", "", "<none> <none> <none> <none> -",
       "Regions Ye\xC3\xA4 0 1 <none> <none> 1", "0"},
      // A caption continued in another record (fewer characters than its count), settings with a
      // reserved bit, settings never ended, settings naming a field the cache lacks: each left
      // out; the view's layout still reads.
      {"newer settings not as their layout",
       with(with(with(with(PivotView(0, 1),
                           {addition(0x19, Words({0x0016, 0})),
                            addl(0, 0x1F, Join({Words({9, 0, 0}), Chars("Regions")}))}),
                      fieldSettings(0x17, "Name", Words({0x0040, 0}))),
                 fieldSettings(0x17, "Other", Words({0x0002, 0}))),
            fieldSettings(1, "Name", Words({0x0002}), false)),
       "<none> <none> 1 <none> 1 0 <none> <none> <none> <none> <none> <none> <none>",
       "<none> <none> <none> <none> <none> <none> 0", "", ""},
      // Two fields' settings naming "Name": which is its own is not known, both are left out.
      {"two fields' settings of one name",
       with(with(PivotView(0, 1), fieldSettings(0x17, "Name", Words({0x0002, 0}))),
            fieldSettings(0x17, "Name", Words({0x0020, 0}))),
       "0 0 <none> <none> 1 <none> <none> <none> <none> <none> <none> <none> <none>", classicField,
       "", ""},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    TXlsFile file;
    file_streams::Open(file, EngineMadeXls(SoundCacheStream(), c.View, false));
    const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
    const auto parts = saved_package::Parts(package);
    ASSERT_TRUE(parts.count("xl/pivotTables/pivotTable1.xml")) << c.What;
    const saved_package::TNode table =
        saved_package::Parse(parts.at("xl/pivotTables/pivotTable1.xml"));
    auto atts = [](const saved_package::TNode& node, std::initializer_list<const char*> names) {
      std::string text;
      for (const char* name : names) text += (text.empty() ? "" : " ") + node.Att(name);
      return text;
    };
    EXPECT_EQ(atts(table, {"compact", "compactData", "outline", "outlineData", "gridDropZones",
                           "indent", "grandTotalCaption", "errorCaption", "showError",
                           "missingCaption", "showMissing", "fieldPrintTitles", "itemPrintTitles"}),
              c.Table)
        << c.What;
    EXPECT_EQ(atts(*table.Kid("pivotFields").All("pivotField")[0],
                   {"compact", "outline", "subtotalTop", "insertBlankRow", "sortType",
                    "subtotalCaption", "showAll"}),
              c.Field)
        << c.What;
    const saved_package::TNode& first = *table.Kid("pivotFields").All("pivotField")[0];
    std::string scope = "-";
    if (first.Has("autoSortScope")) {
      // A normal area (the package's default kind).
      EXPECT_EQ(first.Kid("autoSortScope").Kid("pivotArea").Att("type"), "<none>") << c.What;
      for (const saved_package::TNode* ref :
           first.Kid("autoSortScope").Kid("pivotArea").Kid("references").All("reference")) {
        scope = scope == "-" ? "" : scope + " ";
        scope += ref->Att("field") + ":";
        for (const saved_package::TNode* x : ref->All("x")) scope += x->Att("v");
      }
    }
    EXPECT_EQ(atts(first, {"autoShow", "topAutoShow", "itemPageCount", "rankBy"}) + " " + scope,
              c.Ranks)
        << c.What;
    EXPECT_EQ(atts(table, {"rowHeaderCaption", "colHeaderCaption"}) + " " +
                  atts(first, {"showDropDowns", "hiddenLevel", "showPropAsCaption",
                               "nonAutoSortDefault", "includeNewItemsInFilter"}),
              c.Newer)
        << c.What;
    if (c.SecondCompact)
      EXPECT_EQ(table.Kid("pivotFields").All("pivotField")[1]->Att("compact"), c.SecondCompact)
          << c.What;
    std::string styleInfo;
    if (table.Has("pivotTableStyleInfo"))
      styleInfo = atts(table.Kid("pivotTableStyleInfo"),
                       {"name", "showRowHeaders", "showColHeaders", "showRowStripes",
                        "showColStripes", "showLastColumn"});
    EXPECT_EQ(styleInfo, c.Style) << c.What;
    // Each format's differential format is the styles part's, after the workbook's own.
    const saved_package::TNode styles = saved_package::Parse(parts.at("xl/styles.xml"));
    const std::vector<const saved_package::TNode*> dxfs = styles.Kid("dxfs").All("dxf");
    EXPECT_EQ(styles.Kid("dxfs").Att("count"), std::to_string(dxfs.size())) << c.What;
    std::string written;
    if (table.Has("formats")) {
      EXPECT_EQ(table.Kid("formats").Att("count"),
                std::to_string(table.Kid("formats").All("format").size()))
          << c.What;
      for (const saved_package::TNode* format : table.Kid("formats").All("format")) {
        std::string text = format->Att("action") == "blank" ? "blank" : "dxf:";
        if (format->Att("dxfId") != "<none>") {
          const size_t id = std::stoul(format->Att("dxfId"));
          ASSERT_LT(id, dxfs.size()) << c.What;
          text += dxfs[id]->Kid("fill").Kid("patternFill").Att("patternType");
        }
        const saved_package::TNode& area = format->Kid("pivotArea");
        text += " field=" + area.Att("field") + " type=" + area.Att("type") +
                " dataOnly=" + area.Att("dataOnly") + " labelOnly=" + area.Att("labelOnly") +
                " axis=" + area.Att("axis") + " position=" + area.Att("fieldPosition");
        written += (written.empty() ? "" : " | ") + text;
      }
    }
    EXPECT_EQ(written, c.Formats) << c.What;
    // The format records stay together in the view, where XLS saves write them back.
    if (std::string(c.What) == "formats") {
      std::string ids;
      const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
      for (int32_t i = 0; i < sheet.PivotViews.Get_Count(); ++i)
        if (const int32_t id = sheet.PivotViews.Get_Item(i)->Id; id >= 0x00F0 && id <= 0x00FB)
          ids += (ids.empty() ? "" : " ") + std::to_string(id - 0x00F0);
      EXPECT_EQ(ids, "1 11 0 4 11 0 11 0 2 5 4") << "SXEX, then each format's records";
      for (int32_t i = 0; i < sheet.Unknown.Get_Count(); ++i)
        EXPECT_FALSE(sheet.Unknown.Get_Item(i)->Id >= 0x00F0 &&
                     sheet.Unknown.Get_Item(i)->Id <= 0x00FB);
    }
    paths.push_back(saved_package::SaveToTemp("quorvex_pivot_settings", package).string());
  }
  // openpyxl parses pivot tables strictly and gives back the style and the formats.
  const std::string python = testing_paths::PythonWith("openpyxl");
  std::string opened;
  if (!python.empty())
    opened = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
for p in sys.argv[1:]:
    pivot = openpyxl.load_workbook(p).worksheets[0]._pivots[0]
    info = pivot.pivotTableStyleInfo
    field = pivot.pivotFields[0]
    scope = field.autoSortScope
    refs = [] if scope is None else [(r.field, r.x) for r in
                                     scope.pivotArea.references]
    print(info.name if info is not None else None, len(pivot.formats), pivot.grandTotalCaption,
          field.autoShow, field.topAutoShow, field.itemPageCount, field.rankBy, field.sortType, refs,
          pivot.rowHeaderCaption, pivot.colHeaderCaption, field.compact, field.showDropDowns,
          field.hiddenLevel, field.includeNewItemsInFilter)
)PY",
                                      paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  if (python.empty()) GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(
      opened,
      "None 0 None None True 10 None manual [] None None False True None None\n"
      "None 0 None None True 10 None ascending [] None None False True None None\n"
      "PivotStyleMedium9 0 All regions None True 10 None manual [] None None False True None None\n"
      "None 0 None None True 10 None manual [] None None False True None None\n"
      "None 0 None None True 10 None manual [] None None True True None None\n"
      "None 2 None None True 10 None manual [] None None False True None None\n"
      "None 0 None True True 3 0 descending [(4294967294, 0)] None None False True None None\n"
      "None 0 None True False 1 0 ascending [(4294967294, 0)] None None False True None None\n"
      "None 0 None None False 10 0 manual [] None None False True None None\n"
      "None 0 None None True 3 None manual [] None None False True None None\n"
      "None 0 None None True 10 None manual [] None None False True None None\n"
      "None 0 None None True 10 None manual [] None None False True None None\n"
      "None 0 None None True 10 None manual [] None None False True None None\n"
      "None 0 None None True 10 None manual [] Regions Ye\xC3\xA4 False False True True\n"
      "None 0 None None True 10 None manual [] None None True True None None\n"
      "None 0 None None True 10 None manual [] None None False True None None\n");
}

namespace {

/// SXRULE: the area's field (0xFF none, 0xFE the data fields) at `position` on its axis, its
/// axis and kind bits, and the count of filters after it.
std::pair<int32_t, pivot_bytes::TBytesList> Rule(int32_t field, int32_t position, int32_t bits,
                                                 int32_t filters) {
  using namespace pivot_bytes;
  return {0x00F0, Join({{static_cast<uint8_t>(position), static_cast<uint8_t>(field)},
                        Words({bits, 0, filters})})};
}

/// SXFILT: the axis bits with the field's place on the axis, the field (-2 the data fields), its
/// subtotal bits, the selected bit and the count of items the SXITM after it lists.
std::pair<int32_t, pivot_bytes::TBytesList> Filter(int32_t axis, int32_t position, int32_t field,
                                                   int32_t subtotals, int32_t flags,
                                                   int32_t items) {
  return {0x00F2,
          pivot_bytes::Words({axis | position << 4, field & 0xFFFF, subtotals, flags, items})};
}

/// The places of the areas each format of a package's pivot table names: "dxf" or "blank", the
/// area's field, axis and whether its items are the cache's, then each reference's field,
/// selected and default-subtotal attributes and items: "dxf 0 axisRow cache=<none> [0 sel=0
/// def=<none>: 0 1]".
std::string WrittenAreas(const saved_package::TNode& table) {
  if (!table.Has("formats")) return "";
  std::string written;
  for (const saved_package::TNode* format : table.Kid("formats").All("format")) {
    const saved_package::TNode& area = format->Kid("pivotArea");
    std::string text = (format->Att("action") == "blank" ? "blank " : "dxf ") + area.Att("field") +
                       " " + area.Att("axis") + " cache=" + area.Att("cacheIndex");
    if (area.Has("references")) {
      const saved_package::TNode& refs = area.Kid("references");
      EXPECT_EQ(refs.Att("count"), std::to_string(refs.All("reference").size()));
      for (const saved_package::TNode* ref : refs.All("reference")) {
        text += " [" + ref->Att("field") + " sel=" + ref->Att("selected") +
                " def=" + ref->Att("defaultSubtotal") + ":";
        EXPECT_EQ(ref->Att("count"), std::to_string(ref->All("x").size()));
        for (const saved_package::TNode* x : ref->All("x")) text += " " + x->Att("v");
        text += "]";
      }
    }
    written += (written.empty() ? "" : " | ") + text;
  }
  return written;
}

}  // namespace

// Formats of areas that name chosen items reach the pivot table with a reference for each field
// they filter: the items by their places among the field's items (the cache's, when the area
// counts by the cache), the data fields as the field 4294967294 with their places among the data
// fields, and the subtotals and selection each filter gives. A format whose filters do not read,
// or name a field, place or item the table does not have, is left out alone: the format after it
// is written, and every package opens in openpyxl with its formats. The selection of an area in
// the sheet's window (SXSELECT with its area) is left out without disturbing the formats.
TEST(XlsFilePivotsToPackage, FormatsOfChosenItemsReferenceThem) {
  using namespace pivot_bytes;
  const TBytesList fill = Words({0, 0x2000, 0, 0x0400, 13 | 13 << 7});
  const std::pair<int32_t, TBytesList> applied = {0x00FB,
                                                  Words({1, static_cast<int32_t>(fill.size())})};
  const std::pair<int32_t, TBytesList> dxf = {0x00F4, fill};
  auto items = [](std::initializer_list<int32_t> places) {
    return std::pair<int32_t, TBytesList>{0x00F5, Words(places)};
  };
  // The row field "Name" (its items: cache items 0 and 1, then the default subtotal) at place 0
  // of the rows; one data field.
  const int32_t rowArea = 0x0011, cacheArea = 0x4011, dataArea = 0x0028;
  struct TCase {
    const char* What;
    TRecords Format;
    /// The format's area as WrittenAreas shows it; empty: left out.
    const char* Written;
    /// Its references as openpyxl reads them: "field:item" each, the last item.
    const char* Opened = "";
  };
  const std::vector<TCase> cases = {
      {"two items of the row field",
       {applied, Rule(0, 0, rowArea, 1), Filter(1, 0, 0, 0, 0, 2), items({0, 1}), dxf},
       "dxf 0 axisRow cache=<none> [0 sel=0 def=<none>: 0 1]",
       "0:1"},
      {"the field's default subtotal, selected",
       {applied, Rule(0, 0, rowArea, 1), Filter(1, 0, 0, 0x0001, 1, 1), items({2}), dxf},
       "dxf 0 axisRow cache=<none> [0 sel=<none> def=1: 2]",
       "0:2"},
      {"an item of the cache",
       {applied, Rule(0, 0, cacheArea, 1), Filter(1, 0, 0, 0, 0, 1), items({1}), dxf},
       "dxf 0 axisRow cache=1 [0 sel=0 def=<none>: 1]",
       "0:1"},
      {"the data field",
       {applied, Rule(0xFE, 0, dataArea, 1), Filter(8, 0, -2, 0, 0, 1), items({0}), dxf},
       "dxf -2 axisValues cache=<none> [4294967294 sel=0 def=<none>: 0]",
       "4294967294:0"},
      {"an item and the data field",
       {applied, Rule(0, 0, rowArea, 2), Filter(1, 0, 0, 0, 0, 1), items({1}),
        Filter(8, 0, -2, 0, 0, 1), items({0}), dxf},
       "dxf 0 axisRow cache=<none> [0 sel=0 def=<none>: 1] [4294967294 sel=0 def=<none>: 0]",
       "0:1 4294967294:0"},
      {"a filter naming no item, without its item record",
       {applied, Rule(0, 0, rowArea, 1), Filter(1, 0, 0, 0, 0, 0), dxf},
       "dxf 0 axisRow cache=<none> [0 sel=0 def=<none>:]",
       "0:None"},
      // The selection's own record is not read: it and its area are left out of the package.
      {"after the selection of an area",
       {{0x00F7, Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        Rule(0, 0, rowArea, 1),
        Filter(1, 0, 0, 0, 1, 1),
        items({1}),
        applied,
        Rule(0, 0, rowArea, 1),
        Filter(1, 0, 0, 0, 0, 1),
        items({0}),
        dxf},
       "dxf 0 axisRow cache=<none> [0 sel=0 def=<none>: 0]",
       "0:0"},
      {"an item past the field's",
       {applied, Rule(0, 0, rowArea, 1), Filter(1, 0, 0, 0, 0, 1), items({3}), dxf},
       ""},
      {"an item past the cache's",
       {applied, Rule(0, 0, cacheArea, 1), Filter(1, 0, 0, 0, 0, 1), items({2}), dxf},
       ""},
      {"a data field past the table's",
       {applied, Rule(0xFE, 0, dataArea, 1), Filter(8, 0, -2, 0, 0, 1), items({1}), dxf},
       ""},
      {"a field that is not at the place of the rows named",
       {applied, Rule(0, 0, rowArea, 1), Filter(1, 0, 1, 0, 0, 1), items({0}), dxf},
       ""},
      {"a place past the columns",
       {applied, Rule(0, 0, rowArea, 1), Filter(2, 0, 0, 0, 0, 1), items({0}), dxf},
       ""},
      {"a field past the table's",
       {applied, Rule(0, 0, rowArea, 1), Filter(1, 0, 5, 0, 0, 1), items({0}), dxf},
       ""},
      {"a reserved bit",
       {applied, Rule(0, 0, rowArea, 1), Filter(1, 0, 0, 0, 2, 1), items({0}), dxf},
       ""},
      {"an item record of another count",
       {applied, Rule(0, 0, rowArea, 1), Filter(1, 0, 0, 0, 0, 2), items({0}), dxf},
       ""},
      {"items without their record",
       {applied, Rule(0, 0, rowArea, 1), Filter(1, 0, 0, 0, 0, 1), dxf},
       ""},
      {"fewer filters than the rule counts",
       {applied, Rule(0, 0, rowArea, 2), Filter(1, 0, 0, 0, 0, 1), items({0}), dxf},
       ""},
  };
  // After each format, one cleared from the whole table.
  const TRecords cleared = {{0x00FB, Words({0, 0})}, Rule(0xFF, 0, 0x0030, 0)};
  std::vector<std::string> paths;
  std::string expectedOpened;
  for (const TCase& c : cases) {
    TRecords view = PivotView(0, 1);
    view.insert(view.end(), c.Format.begin(), c.Format.end());
    view.insert(view.end(), cleared.begin(), cleared.end());
    TXlsFile file;
    file_streams::Open(file, EngineMadeXls(SoundCacheStream(), view, false));
    const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
    const auto parts = saved_package::Parts(package);
    ASSERT_TRUE(parts.count("xl/pivotTables/pivotTable1.xml")) << c.What;
    EXPECT_EQ(parts.at("xl/worksheets/sheet1.xml").find("pivotSelection"), std::string::npos)
        << c.What;
    const std::string expected =
        std::string(c.Written) + (*c.Written ? " | " : "") + "blank <none> <none> cache=<none>";
    EXPECT_EQ(WrittenAreas(saved_package::Parse(parts.at("xl/pivotTables/pivotTable1.xml"))),
              expected)
        << c.What;
    // A format left out adds no differential format either.
    const saved_package::TNode styles = saved_package::Parse(parts.at("xl/styles.xml"));
    EXPECT_EQ(styles.Has("dxfs") ? styles.Kid("dxfs").All("dxf").size() : 0u, *c.Written ? 1u : 0u)
        << c.What;
    paths.push_back(saved_package::SaveToTemp("quorvex_pivot_areas", package).string());
    expectedOpened += (*c.Written ? "2 " : "1 ") + std::string(c.Opened) + "\n";
  }
  const std::optional<std::string> opened = ReadWithOpenpyxl(R"PY(
import sys, openpyxl
for p in sys.argv[1:]:
    pivot = openpyxl.load_workbook(p).worksheets[0]._pivots[0]
    refs = pivot.formats[0].pivotArea.references
    # openpyxl keeps the last item of a reference.
    print(len(pivot.formats), ' '.join('%d:%s' % (r.field, r.x) for r in refs))
)PY",
                                                             paths);
  if (!opened) GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(*opened, expectedOpened);
}

namespace {

/// The pivot caches and tables of the XLS file `xls` as our reader of the records gives them,
/// one line each piece, for comparing two files.
std::string DescribePivotRecords(const std::vector<uint8_t>& xls, bool withLines) {
  TXlsFile file;
  file_streams::Open(file, xls);
  std::map<int32_t, TBytes> streams;
  {
    rtl::TMemoryStream in(xls);
    TOle2File ole(in);
    TBytes root;
    const std::vector<TOle2NewEntry> entries = ole.ReadEntries(root);
    for (const TOle2NewEntry& e : entries)
      if (e.Parent >= 0 && entries[static_cast<size_t>(e.Parent)].Name == u"_SX_DB_CUR")
        streams[static_cast<int32_t>(std::stoi(rtl::ToUtf8(e.Name), nullptr, 16))] = e.Data;
  }
  std::string text;
  auto line = [&](const std::string& s) { text += s + "\n"; };
  auto u8 = [](const UString& s) { return rtl::ToUtf8(s); };
  auto value = [&](const TBiffPivotValue& v) {
    return std::to_string(static_cast<int32_t>(v.Kind)) + ":" + u8(v.Text) + ":" +
           std::to_string(v.Number) + ":" + u8(v.IsoDate());
  };
  const auto caches =
      TXlsPivotRecords::ReadCaches(file.Get_Workbook().Get_Globals(), [&](int32_t id) {
        const auto found = streams.find(id);
        return found == streams.end() ? nullptr : &found->second;
      });
  for (const auto& cache : caches) {
    if (!cache) {
      line("cache unread");
      continue;
    }
    line("cache " + u8(cache->SourceSheet) + " " + u8(xml_text::RefOf(cache->SourceRange)) +
         (cache->SourceName.empty() ? "" : " name " + u8(cache->SourceName)) +
         (cache->SourceFile.empty() ? "" : " file " + u8(cache->SourceFile)) + " options " +
         std::to_string(cache->Options));
    for (const TBiffPivotCacheField& f : cache->Fields) {
      std::string items;
      for (const TBiffPivotValue& v : f.Items) items += value(v) + " ";
      std::string groups;
      for (const TBiffPivotValue& v : f.GroupItems) groups += value(v) + " ";
      for (const int32_t g : f.Discrete) groups += std::to_string(g) + ",";
      if (f.Range)
        groups += " by " + std::to_string(f.Range->By) + " " + value(f.Range->Start) + " " +
                  value(f.Range->End) + " " + value(f.Range->Interval) + " " +
                  std::to_string(f.Range->AutoStart) + std::to_string(f.Range->AutoEnd);
      line(" field " + u8(f.Name) + " " + items + "| parent " + std::to_string(f.Parent) +
           " base " + std::to_string(f.Base) + " " + groups);
    }
    std::string records;
    for (const auto& r : cache->Records)
      for (const TBiffPivotRecordValue& v : r) records += std::to_string(v.Index) + ",";
    line(" records " + records);
  }
  const TSheetList& sheets = file.Get_Workbook().Get_Sheets();
  for (int32_t s = 0; s < sheets.Get_Count(); ++s)
    for (const auto& t : TXlsPivotRecords::ReadTables(*sheets.Get_Item(s))) {
      if (!t) {
        line("table unread");
        continue;
      }
      line("table " + u8(t->Name) + " " + u8(t->DataCaption) + " " +
           u8(xml_text::RefOf(t->Location)) + " " + std::to_string(t->FirstHeaderRow) + " " +
           std::to_string(t->FirstDataRow) + " " + std::to_string(t->FirstDataCol) + " cache " +
           std::to_string(t->CacheIndex) + " data " + std::to_string(t->DataAxis) + "/" +
           std::to_string(t->DataPosition) + " options " + std::to_string(t->Options) + " pages " +
           std::to_string(t->PageRows) + "x" + std::to_string(t->PageCols));
      for (const TBiffPivotField& f : t->Fields) {
        std::string items;
        for (const TBiffPivotItem& i : f.Items)
          items += std::to_string(i.Type) + "/" + std::to_string(i.Options) + "/" +
                   std::to_string(i.CacheIndex) + "/" + u8(i.Name.value_or(u"-")) + " ";
        std::string options = "none";
        if (f.Options)
          options = std::to_string(f.Options->Flags) + " sort " +
                    std::to_string(f.Options->AutoSortField) + " show " +
                    std::to_string(f.Options->AutoShowField);
        line(" field " + std::to_string(f.Axis) + " " + std::to_string(f.Subtotals) + " " +
             u8(f.Name.value_or(u"-")) + " [" + items + "] " + options);
      }
      auto list = [](const std::vector<int32_t>& v) {
        std::string s;
        for (const int32_t i : v) s += std::to_string(i) + ",";
        return s;
      };
      line(" rows " + list(t->RowFields) + " cols " + list(t->ColFields));
      for (const TBiffPivotPageField& p : t->PageFields)
        line(" page " + std::to_string(p.Field) + " " + std::to_string(p.Item));
      for (const TBiffPivotDataField& d : t->DataFields)
        line(" data " + std::to_string(d.Field) + " " + std::to_string(d.Function) + " " +
             std::to_string(d.ShowAs) + " " + std::to_string(d.BaseField) + " " +
             std::to_string(d.BaseItem) + " " + std::to_string(d.NumberFormat) + " " +
             u8(d.Name.value_or(u"-")));
      for (const auto* lines : {&t->RowLines, &t->ColLines}) {
        if (!withLines) break;
        std::string all = "none";
        if (*lines) {
          all.clear();
          for (const TBiffPivotLine& l : **lines)
            all += std::to_string(l.Repeated) + "/" + std::to_string(l.Type) + "/" +
                   std::to_string(l.DataField) + "/" + list(l.Items) + " ";
        }
        line(" lines " + all);
      }
      // Bit 9 of the view's options is one no package attribute holds.
      if (t->Settings.Options)
        line(" view " + std::to_string(t->Settings.Options->Flags & ~0x200u) + " " +
             u8(t->Settings.Options->MissingCaption.value_or(u"-")) + " " +
             u8(t->Settings.Options->ErrorCaption.value_or(u"-")));
    }
  return text;
}

}  // namespace

// The way back: the package our XLSX save made of an XLS file's pivot table, saved as XLS, holds
// the same pivot records our reader read from the first file.
TEST(XlsFilePivotsToPackage, ThePackageCopySavedAsXlsGivesThePivotRecordsBack) {
  const std::string python = testing_paths::PythonWith("shutil, subprocess, zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto source = testing_paths::UniqueTempPath("quorvex_pivots_back", ".ods");
  const auto page = testing_paths::UniqueTempPath("quorvex_pivots_back_page", ".html");
  const auto xls = testing_paths::UniqueTempPath("quorvex_pivots_back", ".xls");
  ASSERT_EQ(
      testing_paths::RunPython(python, kMakePivotSpreadsheet, {source.string(), page.string()}),
      "made\n");
  const std::string made = testing_paths::LibreOfficeConvertTo(python, source, "xls", xls);
  std::filesystem::remove(source);
  std::filesystem::remove(page);
  if (made == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  ASSERT_EQ(made, "made\n");
  const std::vector<uint8_t> original = file_streams::ReadFile(xls);
  std::filesystem::remove(xls);

  TXlsFile file;
  file_streams::Open(file, original);
  TXlsFile package;
  file_streams::Open(package, file_streams::SaveAs(file, TFileFormats::Xlsx));
  const std::vector<uint8_t> back = file_streams::SaveAs(package, TFileFormats::Xls);
  // The lines of the areas are left out: LibreOffice writes placeholders a package has no form
  // for (the XLSX save leaves them out, and a refresh lays them out again).
  const std::string expected = DescribePivotRecords(original, false);
  ASSERT_NE(expected.find("table Sales by region"), std::string::npos) << expected;
  EXPECT_EQ(DescribePivotRecords(back, false), expected);
}
