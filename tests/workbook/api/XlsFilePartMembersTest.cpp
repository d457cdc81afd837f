// Pivot tables, query tables and timelines of a package: read as the sheets' members with the
// parts they live in, and written back with those parts, the relationships between them and the
// workbook's caches and connections they name, so that the saved package stays whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/PivotCacheListing.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/sheets/XlsxTables.h"

namespace {

using namespace xlsxtest;

const std::string kX15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
const std::string kCt = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
const std::string kTimelineRel = "http://schemas.microsoft.com/office/2011/relationships/timeline";
const std::string kTimelineCacheRel =
    "http://schemas.microsoft.com/office/2011/relationships/timelineCache";

// The member parts as the package holds them: a save must give back these bytes.
const std::string kPivotTable =
    kDecl + R"(<pivotTableDefinition xmlns=")" + kMain +
    R"(" name="PivotTable1" cacheId="3" dataCaption="Values" updatedVersion="6" )"
    R"(minRefreshableVersion="3" createdVersion="6" outline="1" outlineData="1">)"
    R"(<location ref="A3:A4" firstHeaderRow="1" firstDataRow="1" firstDataCol="0"/>)"
    R"(<pivotFields count="2"><pivotField showAll="0"/><pivotField dataField="1" showAll="0"/>)"
    R"(</pivotFields><rowItems count="1"><i/></rowItems><colItems count="1"><i/></colItems>)"
    R"(<dataFields count="1"><dataField name="Sum of Amount" fld="1" baseField="0" baseItem="0"/>)"
    R"(</dataFields></pivotTableDefinition>)";
const std::string kQueryTable =
    kDecl + R"(<queryTable xmlns=")" + kMain +
    R"(" name="ExternalData_1" connectionId="1" autoFormatId="16" applyNumberFormats="0" )"
    R"(applyBorderFormats="0" applyFontFormats="0" applyPatternFormats="0" )"
    R"(applyAlignmentFormats="0" applyWidthHeightFormats="0"><queryTableRefresh nextId="3">)"
    R"(<queryTableFields count="2"><queryTableField id="1" name="Date" tableColumnId="1"/>)"
    R"(<queryTableField id="2" name="Amount" tableColumnId="2"/></queryTableFields>)"
    R"(</queryTableRefresh></queryTable>)";
const std::string kTimeline =
    kDecl + R"(<timelines xmlns=")" + kX15 +
    R"("><timeline name="Date" cache="NativeTimeline_Date" caption="Date" level="2" )"
    R"(selectionLevel="2" scrollPosition="2023-01-01T00:00:00"/></timelines>)";
const std::string kCacheDefinition =
    kDecl + R"(<pivotCacheDefinition xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
    R"(" r:id="rId1" refreshOnLoad="0" createdVersion="6" refreshedVersion="6" )"
    R"(minRefreshableVersion="3" recordCount="3"><cacheSource type="worksheet">)"
    R"(<worksheetSource ref="A1:B4" sheet="Data"/></cacheSource><cacheFields count="2">)"
    R"(<cacheField name="Date" numFmtId="0"><sharedItems containsSemiMixedTypes="0" )"
    R"(containsString="0" containsNumber="1" containsInteger="1" minValue="44927" )"
    R"(maxValue="44929"/></cacheField><cacheField name="Amount" numFmtId="0">)"
    R"(<sharedItems containsSemiMixedTypes="0" containsString="0" containsNumber="1" )"
    R"(containsInteger="1" minValue="10" maxValue="30"/></cacheField></cacheFields>)"
    R"(</pivotCacheDefinition>)";
const std::string kCacheRecords = kDecl + R"(<pivotCacheRecords xmlns=")" + kMain +
                                  R"(" count="3"><r><n v="44927"/><n v="10"/></r>)"
                                  R"(<r><n v="44928"/><n v="20"/></r><r><n v="44929"/><n v="30"/>)"
                                  R"(</r></pivotCacheRecords>)";
const std::string kConnections =
    kDecl + R"(<connections xmlns=")" + kMain +
    R"("><connection id="1" name="Statement" type="6" refreshedVersion="6" background="1" )"
    R"(saveData="1"><textPr codePage="65001" sourceFile="statement.csv" delimited="1" )"
    R"(comma="1"><textFields count="2"><textField/><textField/></textFields></textPr>)"
    R"(</connection></connections>)";
const std::string kTimelineCache =
    kDecl + R"(<timelineCacheDefinition xmlns=")" + kX15 +
    R"(" name="NativeTimeline_Date" sourceName="Date"><pivotTables>)"
    R"(<pivotTable tabId="2" name="PivotTable1"/></pivotTables><state minimalRefreshVersion="6" )"
    R"(lastRefreshVersion="6" pivotCacheId="3" filterType="unknown"><bounds )"
    R"(startDate="2023-01-01T00:00:00" endDate="2024-01-01T00:00:00"/></state>)"
    R"(</timelineCacheDefinition>)";

// Data!A1:B4 is table "ExternalData_1", filled by a query from connection 1. Summary shows
// pivot table "PivotTable1" over that range (cache 3) at A3:A4, and a timeline of the cache's
// dates. `pivotTableText` stands in for the pivot table part.
std::vector<uint8_t> MembersPackage(const std::string& pivotTableText = kPivotTable) {
  const std::string data =
      Worksheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Date</t></is></c>)"
                R"(<c r="B1" t="inlineStr"><is><t>Amount</t></is></c></row>)"
                R"(<row r="2"><c r="A2"><v>44927</v></c><c r="B2"><v>10</v></c></row>)"
                R"(<row r="3"><c r="A3"><v>44928</v></c><c r="B3"><v>20</v></c></row>)"
                R"(<row r="4"><c r="A4"><v>44929</v></c><c r="B4"><v>30</v></c></row>)"
                R"(</sheetData><tableParts count="1"><tablePart r:id="rId1"/></tableParts>)");
  const std::string summary = Worksheet(
      R"(<sheetData><row r="3"><c r="A3" t="inlineStr"><is><t>Sum of Amount</t></is></c></row>)"
      R"(<row r="4"><c r="A4"><v>60</v></c></row></sheetData>)"
      R"(<extLst><ext uri="{7E03D99C-DC04-49d9-9315-930204A7B6E9}" xmlns:x15=")" +
      kX15 +
      R"("><x15:timelineRefs><x15:timelineRef r:id="rId2"/></x15:timelineRefs></ext>)"
      R"(</extLst>)");
  const std::string table =
      kDecl + R"(<table xmlns=")" + kMain +
      R"(" id="1" name="ExternalData_1" displayName="ExternalData_1" ref="A1:B4" )"
      R"(tableType="queryTable" totalsRowShown="0" connectionId="1"><autoFilter ref="A1:B4"/>)"
      R"(<tableColumns count="2"><tableColumn id="1" uniqueName="1" name="Date" )"
      R"(queryTableFieldId="1"/><tableColumn id="2" uniqueName="2" name="Amount" )"
      R"(queryTableFieldId="2"/></tableColumns><tableStyleInfo name="TableStyleMedium2" )"
      R"(showFirstColumn="0" showLastColumn="0" showRowStripes="1" showColumnStripes="0"/>)"
      R"(</table>)";
  const std::string types =
      kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
      R"(<Default Extension="rels" )"
      R"(ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)" +
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", kCt + "worksheet+xml") +
      Override("/xl/worksheets/sheet2.xml", kCt + "worksheet+xml") +
      Override("/xl/tables/table1.xml", kCt + "table+xml") +
      Override("/xl/queryTables/queryTable1.xml", kCt + "queryTable+xml") +
      Override("/xl/connections.xml", kCt + "connections+xml") +
      Override("/xl/pivotTables/pivotTable1.xml", kCt + "pivotTable+xml") +
      Override("/xl/pivotCache/pivotCacheDefinition1.xml", kCt + "pivotCacheDefinition+xml") +
      Override("/xl/pivotCache/pivotCacheRecords1.xml", kCt + "pivotCacheRecords+xml") +
      Override("/xl/timelines/timeline1.xml", "application/vnd.ms-excel.timeline+xml") +
      Override("/xl/timelineCaches/timelineCache1.xml",
               "application/vnd.ms-excel.timelineCache+xml") +
      "</Types>";
  const std::string workbook =
      kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
      R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Summary" sheetId="2" r:id="rId2"/></sheets>)"
      R"(<definedNames><definedName name="ExternalData_1" localSheetId="0" hidden="1">)"
      R"(Data!$A$2:$B$4</definedName></definedNames>)"
      R"(<pivotCaches><pivotCache cacheId="3" r:id="rId3"/></pivotCaches>)"
      R"(<extLst><ext uri="{D0CA8CA8-9F24-4464-BF8E-62219DCF47F9}" xmlns:x15=")" +
      kX15 +
      R"("><x15:timelineCacheRefs><x15:timelineCacheRef r:id="rId5"/></x15:timelineCacheRefs>)"
      R"(</ext></extLst></workbook>)";
  return Zip(
      {{"[Content_Types].xml", types},
       {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
       {"xl/workbook.xml", workbook},
       {"xl/_rels/workbook.xml.rels",
        Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
             Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
             Rel("rId3", RelType("pivotCacheDefinition"), "pivotCache/pivotCacheDefinition1.xml") +
             Rel("rId4", RelType("connections"), "connections.xml") +
             Rel("rId5", kTimelineCacheRel, "timelineCaches/timelineCache1.xml"))},
       {"xl/worksheets/sheet1.xml", data},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", RelType("table"), "../tables/table1.xml"))},
       {"xl/tables/table1.xml", table},
       {"xl/tables/_rels/table1.xml.rels",
        Rels(Rel("rId1", RelType("queryTable"), "../queryTables/queryTable1.xml"))},
       {"xl/queryTables/queryTable1.xml", kQueryTable},
       {"xl/connections.xml", kConnections},
       {"xl/worksheets/sheet2.xml", summary},
       {"xl/worksheets/_rels/sheet2.xml.rels",
        Rels(Rel("rId1", RelType("pivotTable"), "../pivotTables/pivotTable1.xml") +
             Rel("rId2", kTimelineRel, "../timelines/timeline1.xml"))},
       {"xl/pivotTables/pivotTable1.xml", pivotTableText},
       {"xl/pivotTables/_rels/pivotTable1.xml.rels",
        Rels(Rel("rId1", RelType("pivotCacheDefinition"),
                 "../pivotCache/pivotCacheDefinition1.xml"))},
       {"xl/pivotCache/pivotCacheDefinition1.xml", kCacheDefinition},
       {"xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
        Rels(Rel("rId1", RelType("pivotCacheRecords"), "pivotCacheRecords1.xml"))},
       {"xl/pivotCache/pivotCacheRecords1.xml", kCacheRecords},
       {"xl/timelines/timeline1.xml", kTimeline},
       {"xl/timelineCaches/timelineCache1.xml", kTimelineCache}});
}

void OpenBook(TXlsFile& file, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream in(bytes);
  file.Open(in);
}

std::vector<uint8_t> SaveBook(TXlsFile& file, TFileFormats format = TFileFormats::Xlsx) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

TSheet& SheetOf(TXlsFile& file, int32_t index) {
  return *file.Get_Workbook().Get_Sheets().Get_Item(index);
}

int32_t EditError(const std::function<void()>& edit) {
  try {
    edit();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// ---- reading a saved package by its relationships, as a reader of it would

std::string Part(const std::vector<uint8_t>& package, const std::string& name) {
  return package_parts::PartText(package, rtl::FromUtf8(name).c_str());
}

// The value of attribute `name` in the element starting at `at` of `xml`.
std::string AttributeAt(const std::string& xml, size_t at, const std::string& name) {
  const size_t end = xml.find('>', at);
  const size_t found = xml.find(" " + name + "=\"", at);
  if (found == std::string::npos || found > end) return {};
  const size_t value = found + name.size() + 3;
  return xml.substr(value, xml.find('"', value) - value);
}

struct TRelTo {
  std::string type;
  std::string part;  // the target's part name, without the leading "/"
};

// The relationships of part `from` by id, their targets resolved against its folder.
std::map<std::string, TRelTo> RelationshipsOf(const std::vector<uint8_t>& package,
                                              const std::string& from) {
  const size_t slash = from.rfind('/');
  const std::string folder = from.substr(0, slash + 1);
  const std::string rels = Part(package, folder + "_rels/" + from.substr(slash + 1) + ".rels");
  std::map<std::string, TRelTo> result;
  for (size_t at = rels.find("<Relationship "); at != std::string::npos;
       at = rels.find("<Relationship ", at + 1)) {
    std::string target = AttributeAt(rels, at, "Target");
    std::string path = target[0] == '/' ? target.substr(1) : folder + target;
    // Fold "dir/../" away.
    for (size_t up = path.find("/../"); up != std::string::npos; up = path.find("/../")) {
      const size_t start = path.rfind('/', up - 1);
      path.erase(start == std::string::npos ? 0 : start + 1, up + 4 - (start + 1));
    }
    result[AttributeAt(rels, at, "Id")] = {AttributeAt(rels, at, "Type"), path};
  }
  return result;
}

// The parts `from` relates with a relationship type ending in "/" + `word`.
std::vector<std::string> RelatedOfType(const std::vector<uint8_t>& package, const std::string& from,
                                       const std::string& word) {
  std::vector<std::string> parts;
  for (const auto& [id, rel] : RelationshipsOf(package, from))
    if (rel.type.size() > word.size() &&
        rel.type.compare(rel.type.size() - word.size() - 1, std::string::npos, "/" + word) == 0)
      parts.push_back(rel.part);
  return parts;
}

// The part that `from`'s XML names by the r:id attribute of its first `element`.
std::string PartNamedBy(const std::vector<uint8_t>& package, const std::string& from,
                        const std::string& element) {
  const std::string xml = Part(package, from);
  const size_t at = xml.find("<" + element + " ");
  if (at == std::string::npos) return "<no " + element + ">";
  const auto rels = RelationshipsOf(package, from);
  const auto rel = rels.find(AttributeAt(xml, at, "r:id"));
  return rel == rels.end() ? "<no relationship>" : rel->second.part;
}

bool HasOverride(const std::vector<uint8_t>& package, const std::string& part) {
  return Part(package, "[Content_Types].xml").find("PartName=\"/" + part + "\"") !=
         std::string::npos;
}

}  // namespace

TEST(XlsFilePartMembers, PackageMembersAreReadWithWhatTheyName) {
  TXlsFile file;
  OpenBook(file, MembersPackage());
  const TSheet& data = SheetOf(file, 0);
  ASSERT_EQ(data.XlsxTables.Get_Count(), 1);
  ASSERT_EQ(data.XlsxQueryTables.Get_Count(), 1);
  const TXlsxQueryTable& query = data.XlsxQueryTables.Get_Item(0);
  EXPECT_EQ(rtl::ToUtf8(query.Name), "ExternalData_1");
  EXPECT_EQ(query.ConnectionId, 1);
  EXPECT_EQ(query.TableId, data.XlsxTables.Get_Item(0).Id);

  const TSheet& summary = SheetOf(file, 1);
  ASSERT_EQ(summary.XlsxPivotTables.Get_Count(), 1);
  const TXlsxPivotTable& pivot = summary.XlsxPivotTables.Get_Item(0);
  EXPECT_EQ(rtl::ToUtf8(pivot.Name), "PivotTable1");
  EXPECT_EQ(pivot.CacheId, 3);
  EXPECT_EQ(pivot.Location, TXlsCellRange::Create(2, 0, 3, 0));
  ASSERT_EQ(summary.Timelines.Get_Count(), 1);
  const TTimeline& timeline = summary.Timelines.Get_Item(0);
  ASSERT_EQ(timeline.Names.size(), 1u);
  EXPECT_EQ(rtl::ToUtf8(timeline.Names[0]), "Date");
  EXPECT_EQ(rtl::ToUtf8(timeline.CacheNames[0]), "NativeTimeline_Date");
  // They are the sheet's members, not parts kept beside them.
  EXPECT_TRUE(summary.KeptParts.Empty());
  EXPECT_EQ(file.Get_Workbook().Get_Globals().FullPivotCacheCount(), 1);
}

// Each member comes back byte for byte, related as before: the pivot table to the one cache the
// workbook lists under its id, the query table from its table and to a connection the workbook
// has, the timeline under the id the sheet's extension list names. A second round gives the same.
TEST(XlsFilePartMembers, XlsxSaveWritesThemBackWithTheCachesTheyName) {
  TXlsFile file;
  OpenBook(file, MembersPackage());
  std::vector<uint8_t> saved = SaveBook(file);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string workbook = Part(saved, "xl/workbook.xml");
    ASSERT_NE(workbook.find("<pivotCache cacheId=\"3\""), std::string::npos) << workbook;
    const std::string cache = PartNamedBy(saved, "xl/workbook.xml", "pivotCache");
    EXPECT_EQ(Part(saved, cache), kCacheDefinition) << cache;
    const auto records = RelatedOfType(saved, cache, "pivotCacheRecords");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Part(saved, records[0]), kCacheRecords);

    const std::string summary = "xl/worksheets/sheet2.xml";
    const auto pivots = RelatedOfType(saved, summary, "pivotTable");
    ASSERT_EQ(pivots.size(), 1u);
    EXPECT_EQ(Part(saved, pivots[0]), kPivotTable);
    EXPECT_EQ(RelatedOfType(saved, pivots[0], "pivotCacheDefinition"),
              std::vector<std::string>{cache});
    const std::string timeline = PartNamedBy(saved, summary, "x15:timelineRef");
    EXPECT_EQ(Part(saved, timeline), kTimeline) << timeline;
    EXPECT_EQ(RelatedOfType(saved, summary, "timeline"), std::vector<std::string>{timeline});
    const std::string timelineCache = PartNamedBy(saved, "xl/workbook.xml", "x15:timelineCacheRef");
    EXPECT_EQ(Part(saved, timelineCache), kTimelineCache) << timelineCache;

    const std::string table = PartNamedBy(saved, "xl/worksheets/sheet1.xml", "tablePart");
    EXPECT_NE(Part(saved, table).find("connectionId=\"1\""), std::string::npos);
    const auto queries = RelatedOfType(saved, table, "queryTable");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(Part(saved, queries[0]), kQueryTable);
    const auto connections = RelatedOfType(saved, "xl/workbook.xml", "connections");
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(Part(saved, connections[0]), kConnections);

    for (const std::string& part :
         {cache, records[0], pivots[0], timeline, timelineCache, table, queries[0], connections[0]})
      EXPECT_TRUE(HasOverride(saved, part)) << part;

    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SheetOf(again, 0).XlsxQueryTables.Get_Count(), 1);
    EXPECT_EQ(SheetOf(again, 1).XlsxPivotTables.Get_Count(), 1);
    EXPECT_EQ(SheetOf(again, 1).Timelines.Get_Count(), 1);
    saved = SaveBook(again);
  }
}

// A copy of a sheet takes its pivot tables, each its own part over the same cache, and its
// tables' query tables, each from the copy's table; timelines stay with the sheet they are on.
TEST(XlsFilePartMembers, SheetCopiesTakeTheirPivotAndQueryTables) {
  TXlsFile file;
  OpenBook(file, MembersPackage());
  TWorkbook& book = file.Get_Workbook();
  book.InsertSheets(false, 0, 2, 1);  // a copy of Data, third
  book.InsertSheets(false, 1, 3, 1);  // a copy of Summary, fourth
  ASSERT_EQ(book.Get_Sheets().Get_Count(), 4);
  EXPECT_EQ(SheetOf(file, 2).XlsxQueryTables.Get_Count(), 1);
  EXPECT_EQ(SheetOf(file, 2).XlsxQueryTables.Get_Item(0).TableId,
            SheetOf(file, 2).XlsxTables.Get_Item(0).Id);
  EXPECT_NE(SheetOf(file, 2).XlsxTables.Get_Item(0).Id, SheetOf(file, 0).XlsxTables.Get_Item(0).Id);
  EXPECT_EQ(SheetOf(file, 3).XlsxPivotTables.Get_Count(), 1);
  EXPECT_TRUE(SheetOf(file, 3).Timelines.IsEmpty());

  const std::vector<uint8_t> saved = SaveBook(file);
  const std::string cache = PartNamedBy(saved, "xl/workbook.xml", "pivotCache");
  std::vector<std::string> pivots;
  for (const char* sheet : {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet4.xml"}) {
    SCOPED_TRACE(sheet);
    const auto related = RelatedOfType(saved, sheet, "pivotTable");
    ASSERT_EQ(related.size(), 1u);
    pivots.push_back(related[0]);
    EXPECT_EQ(Part(saved, related[0]), kPivotTable);
    EXPECT_EQ(RelatedOfType(saved, related[0], "pivotCacheDefinition"),
              std::vector<std::string>{cache});
    EXPECT_TRUE(HasOverride(saved, related[0]));
  }
  EXPECT_NE(pivots[0], pivots[1]);
  std::vector<std::string> queries;
  for (const char* sheet : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet3.xml"}) {
    SCOPED_TRACE(sheet);
    const std::string table = PartNamedBy(saved, sheet, "tablePart");
    const auto related = RelatedOfType(saved, table, "queryTable");
    ASSERT_EQ(related.size(), 1u);
    queries.push_back(related[0]);
    EXPECT_EQ(Part(saved, related[0]), kQueryTable);
  }
  EXPECT_NE(queries[0], queries[1]);
  // The copy names no timeline, and relates none.
  EXPECT_EQ(Part(saved, "xl/worksheets/sheet4.xml").find("timelineRef"), std::string::npos);
  EXPECT_TRUE(RelatedOfType(saved, "xl/worksheets/sheet4.xml", "timeline").empty());
  TXlsFile again;
  OpenBook(again, saved);
  EXPECT_EQ(SheetOf(again, 3).XlsxPivotTables.Get_Count(), 1);
  EXPECT_EQ(SheetOf(again, 2).XlsxQueryTables.Get_Count(), 1);
}

// Deleting or clearing a sheet takes its members along; the workbook's caches and connections
// stay, as they were read.
TEST(XlsFilePartMembers, DeletedAndClearedSheetsTakeTheirMembersAlong) {
  TXlsFile file;
  OpenBook(file, MembersPackage());
  file.Get_Workbook().DeleteSheets(1, 1);
  std::vector<uint8_t> saved = SaveBook(file);
  const std::string cache = PartNamedBy(saved, "xl/workbook.xml", "pivotCache");
  EXPECT_EQ(Part(saved, cache), kCacheDefinition);
  EXPECT_EQ(Part(saved, "xl/pivotTables/pivotTable1.xml"), "<absent>");
  EXPECT_EQ(Part(saved, "xl/timelines/timeline1.xml"), "<absent>");

  file.Set_ActiveSheet(1);
  file.ClearSheet();
  EXPECT_TRUE(SheetOf(file, 0).XlsxTables.IsEmpty());
  EXPECT_TRUE(SheetOf(file, 0).XlsxQueryTables.IsEmpty());
  saved = SaveBook(file);
  EXPECT_EQ(Part(saved, "xl/queryTables/queryTable1.xml"), "<absent>");
  EXPECT_EQ(RelatedOfType(saved, "xl/workbook.xml", "connections").size(), 1u);
}

// ---- what follows edits, as a saved package says it

struct TPivotState {
  std::string Location;     // the saved pivot table's place
  std::string CacheSource;  // the saved cache's worksheetSource attributes: "sheet!ref" or "name"
  // Its first header row, first data row and first data column, counted from its place.
  std::string Lines = "1,1,0";
};

// The place of the pivot table of sheet part `sheet` and the source of the one cache the
// workbook lists, as written.
TPivotState SavedPivotState(const std::vector<uint8_t>& saved, const std::string& sheet) {
  TPivotState state;
  const auto pivots = RelatedOfType(saved, sheet, "pivotTable");
  if (pivots.size() != 1) return {"<" + std::to_string(pivots.size()) + " pivot tables>", ""};
  const std::string pivot = Part(saved, pivots[0]);
  const size_t location = pivot.find("<location ");
  state.Location = AttributeAt(pivot, location, "ref");
  state.Lines = AttributeAt(pivot, location, "firstHeaderRow") + "," +
                AttributeAt(pivot, location, "firstDataRow") + "," +
                AttributeAt(pivot, location, "firstDataCol");
  const std::string cache = Part(saved, PartNamedBy(saved, "xl/workbook.xml", "pivotCache"));
  const size_t at = cache.find("<worksheetSource ");
  if (at == std::string::npos) return {state.Location, "<no source>", state.Lines};
  const std::string name = AttributeAt(cache, at, "name");
  state.CacheSource =
      !name.empty() ? name : AttributeAt(cache, at, "sheet") + "!" + AttributeAt(cache, at, "ref");
  return state;
}

std::string SummaryPart() { return "xl/worksheets/sheet2.xml"; }

// The members package without the timeline.
std::vector<uint8_t> PivotPackage() {
  return package_parts::WithParts(
      MembersPackage(),
      {{u"xl/worksheets/sheet2.xml",
        Worksheet(
            R"(<sheetData><row r="3"><c r="A3" t="inlineStr"><is><t>Sum of Amount</t></is></c>)"
            R"(</row><row r="4"><c r="A4"><v>60</v></c></row></sheetData>)")},
       {u"xl/worksheets/_rels/sheet2.xml.rels",
        Rels(Rel("rId1", RelType("pivotTable"), "../pivotTables/pivotTable1.xml"))}});
}

// The pivot package whose pivot table reads cells of its own sheet: Summary!C1:D4 holds the
// dates and amounts.
std::vector<uint8_t> OwnSheetPivotPackage() {
  std::string ownCells = kCacheDefinition;
  const std::string onData = R"(ref="A1:B4" sheet="Data")";
  ownCells.replace(ownCells.find(onData), onData.size(), R"(ref="C1:D4" sheet="Summary")");
  const std::string summary =
      Worksheet(R"(<sheetData><row r="1"><c r="C1" t="inlineStr"><is><t>Date</t></is></c>)"
                R"(<c r="D1" t="inlineStr"><is><t>Amount</t></is></c></row>)"
                R"(<row r="2"><c r="C2"><v>44927</v></c><c r="D2"><v>10</v></c></row>)"
                R"(<row r="3"><c r="A3" t="inlineStr"><is><t>Sum of Amount</t></is></c><c r="C3">)"
                R"(<v>44928</v></c><c r="D3"><v>20</v></c></row><row r="4"><c r="A4"><v>60</v></c>)"
                R"(<c r="C4"><v>44929</v></c><c r="D4"><v>30</v></c></row></sheetData>)");
  return package_parts::WithParts(PivotPackage(),
                                  {{u"xl/pivotCache/pivotCacheDefinition1.xml", ownCells},
                                   {u"xl/worksheets/sheet2.xml", summary}});
}

// The pivot package without the timeline's cache either.
std::vector<uint8_t> PivotPackageWithoutTimelines() {
  const std::vector<uint8_t> members = PivotPackage();
  std::string workbook = Part(members, "xl/workbook.xml");
  workbook.erase(workbook.find("<extLst>"),
                 workbook.find("</workbook>") - workbook.find("<extLst>"));
  std::string rels = Part(members, "xl/_rels/workbook.xml.rels");
  const size_t timelineRel = rels.find("<Relationship Id=\"rId5\"");
  rels.erase(timelineRel, rels.find("/>", timelineRel) + 2 - timelineRel);
  return package_parts::WithParts(
      members, {{u"xl/workbook.xml", workbook}, {u"xl/_rels/workbook.xml.rels", rels}});
}

// The cache part the workbook lists under `cacheId`, or a text saying what is missing.
std::string CachePartOf(const std::vector<uint8_t>& saved, int cacheId) {
  const std::string workbook = Part(saved, "xl/workbook.xml");
  const size_t at = workbook.find("<pivotCache cacheId=\"" + std::to_string(cacheId) + "\"");
  if (at == std::string::npos) return "<cache " + std::to_string(cacheId) + " not listed>";
  const auto rels = RelationshipsOf(saved, "xl/workbook.xml");
  const auto rel = rels.find(AttributeAt(workbook, at, "r:id"));
  return rel == rels.end() ? "<no relationship>" : rel->second.part;
}

const TXlsCellRange kAll =
    TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), TVzConsts::Get_Max_Columns());

TXlsCellRange Rows(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange Cols(int32_t first, int32_t last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

// A cache the workbook lists that no pivot table shows any more (its sheet deleted) goes with its
// parts when the workbook is saved. (With a timeline, whose cache may read it, it stays: above.)
TEST(XlsFilePartMembers, CachesNoPivotTableShowsGoWhenSaved) {
  TXlsFile file;
  OpenBook(file, PivotPackageWithoutTimelines());
  EXPECT_EQ(CachePartOf(SaveBook(file), 3), "xl/pivotCache/pivotCacheDefinition1.xml");
  file.Get_Workbook().DeleteSheets(1, 1);
  const std::vector<uint8_t> saved = SaveBook(file);
  EXPECT_EQ(CachePartOf(saved, 3), "<cache 3 not listed>");
  EXPECT_TRUE(RelatedOfType(saved, "xl/workbook.xml", "pivotCacheDefinition").empty());
  EXPECT_EQ(Part(saved, "xl/pivotCache/pivotCacheRecords1.xml"), "<absent>");
  EXPECT_TRUE(file.Get_Workbook().Get_Globals().XlsxPivotCaches.IsEmpty());
}

// The pivot table (Summary!A3:A4, headers and data from its second row) moves with cells shifted
// or moved around it whole, grows and shrinks with rows inserted or deleted inside it (its
// header and data rows with them), and stays where it is when cells are shifted or moved through
// part of it; its cache's source (Data!A1:B4) follows the cells it reads as a formula's
// reference does, also when columns are inserted into or deleted from the table a query fills.
// (Edits that take all of it: APivotTableWhoseCellsAllGoGoesWithThem.) The timeline beside it
// names no cells: it stays, named by the sheet's extension list.
TEST(XlsFilePartMembers, PivotTablesAndTheirSourcesFollowEdits) {
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    int32_t error;  // -1: done
    TPivotState expected;
  };
  const TPivotState asRead{"A3:A4", "Data!A1:B4"};
  const std::vector<TCase> cases = {
      {"rows inserted above it",
       [](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(0, 1), 0, 0, 1, 0, 0, 2); },
       -1,
       {"A5:A6", "Data!A1:B4"}},
      {"rows deleted above it",
       [](TWorkbook& b) { b.DeleteRange(1, Rows(0, 1), 2, true); },
       -1,
       {"A1:A2", "Data!A1:B4"}},
      {"a column inserted before it",
       [](TWorkbook& b) { b.InsertAndCopyRange(1, Cols(0, 0), 0, 0, 0, 1, 0, 3); },
       -1,
       {"B3:B4", "Data!A1:B4"}},
      {"cells shifted down under it only",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, 0, 0), 0, 0, 1, 0, 0, 4);
       },
       -1,
       {"A4:A5", "Data!A1:B4"}},
      {"cells shifted down beside it",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, TXlsCellRange::Create(0, 1, 0, 2), 0, 1, 1, 0, 0, 4);
       },
       -1, asRead},
      {"moved whole",
       [](TWorkbook& b) { b.MoveRange(1, TXlsCellRange::Create(2, 0, 3, 0), 9, 3); },
       -1,
       {"D10:D11", "Data!A1:B4"}},
      {"its first row deleted",
       [](TWorkbook& b) { b.DeleteRange(1, Rows(2, 2), 2, true); },
       -1,
       {"A3", "Data!A1:B4", "0,0,0"}},
      {"its last row deleted",
       [](TWorkbook& b) { b.DeleteRange(1, Rows(3, 3), 2, true); },
       -1,
       {"A3", "Data!A1:B4", "0,0,0"}},
      {"a row inserted inside it",
       [](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(3, 3), 3, 0, 1, 0, 0, 2); },
       -1,
       {"A3:A5", "Data!A1:B4", "2,2,0"}},
      {"part of it moved",
       [](TWorkbook& b) { b.MoveRange(1, TXlsCellRange::Create(3, 0, 3, 0), 9, 3); }, -1, asRead},
      {"cells moved onto part of it",
       [](TWorkbook& b) { b.MoveRange(1, TXlsCellRange::Create(0, 2, 0, 2), 3, 0); }, -1, asRead},
      {"a cell copied onto part of it in place",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, TXlsCellRange::Create(0, 2, 0, 2), 3, 0, 1, 0, 0, 0);
       },
       -1, asRead},
      {"rows inserted inside the source",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(2, 3), 2, 0, 1, 0, 0, 2); },
       -1,
       {"A3:A4", "Data!A1:B6"}},
      {"the source moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 3, 1), 0, 3); },
       -1,
       {"A3:A4", "Data!D1:E4"}},
      {"the source's rows deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Rows(0, 3), 2, true); },
       -1,
       {"A3:A4", "!#REF!"}},
      {"a column inserted in the queried table",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(1, 1), 0, 1, 0, 1, 0, 3); },
       -1,
       {"A3:A4", "Data!A1:C4"}},
      {"a column of the queried table deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Cols(1, 1), 3, true); },
       -1,
       {"A3:A4", "Data!A1:A4"}},
      // Pushed off the sheet, refused as cells pushed so are.
      {"rows inserted above it past the last row",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, Rows(0, 0), 0, 0, TVzConsts::Get_Max_Rows(), 0, 0, 2);
       },
       49, asRead},
      {"columns inserted before it past the last column",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, Cols(0, 0), 0, 0, 0, TVzConsts::Get_Max_Columns() + 1, 0, 3);
       },
       50, asRead},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, MembersPackage());
    EXPECT_EQ(EditError([&] { c.edit(file.Get_Workbook()); }), c.error);
    const std::vector<uint8_t> saved = SaveBook(file);
    const TPivotState state = SavedPivotState(saved, SummaryPart());
    EXPECT_EQ(state.Location, c.expected.Location);
    EXPECT_EQ(state.CacheSource, c.expected.CacheSource);
    EXPECT_EQ(state.Lines, c.expected.Lines);
    EXPECT_EQ(Part(saved, PartNamedBy(saved, SummaryPart(), "x15:timelineRef")), kTimeline);
    // Read again, the package gives the same, and the pivot table still names its cache.
    TXlsFile again;
    OpenBook(again, saved);
    ASSERT_EQ(SheetOf(again, 1).XlsxPivotTables.Get_Count(), 1);
    EXPECT_EQ(rtl::ToUtf8(xml_text::RefOf(SheetOf(again, 1).XlsxPivotTables.Get_Item(0).Location)),
              c.expected.Location);
    EXPECT_EQ(RelatedOfType(saved, RelatedOfType(saved, SummaryPart(), "pivotTable")[0],
                            "pivotCacheDefinition"),
              std::vector<std::string>{PartNamedBy(saved, "xl/workbook.xml", "pivotCache")});
  }
}

// A pivot table whose cells all go (Summary!A3:A4 deleted, or cells moved or copied over all of
// it) goes with them: the sheet relates no pivot table part any more, the package holds none,
// and its cache goes too unless another pivot table (on a copy of the sheet) shows it. A
// timeline whose cache names another pivot table lets it go (for what shows it:
// SlicersTimelinesAndPivotChartsLetTheirPivotTableGo).
TEST(XlsFilePartMembers, APivotTableWhoseCellsAllGoGoesWithThem) {
  std::string otherTimelineCache = kTimelineCache;
  const std::string named = R"(name="PivotTable1")";
  otherTimelineCache.replace(otherTimelineCache.find(named), named.size(), R"(name="PivotTable9")");
  const std::vector<uint8_t> otherTimeline = package_parts::WithParts(
      MembersPackage(), {{u"xl/timelineCaches/timelineCache1.xml", otherTimelineCache}});
  struct TCase {
    const char* what;
    std::vector<uint8_t> package;
    std::function<void(TWorkbook&)> edit;
    bool copied = false;  // a copy of Summary (third sheet) shows the cache too
    bool cacheKept = false;
  };
  const std::vector<TCase> cases = {
      {"its rows deleted", PivotPackageWithoutTimelines(),
       [](TWorkbook& b) { b.DeleteRange(1, Rows(2, 3), 2, true); }},
      {"its column deleted", PivotPackageWithoutTimelines(),
       [](TWorkbook& b) { b.DeleteRange(1, Cols(0, 0), 3, true); }},
      {"cells moved onto it", PivotPackageWithoutTimelines(),
       [](TWorkbook& b) { b.MoveRange(1, TXlsCellRange::Create(0, 2, 1, 2), 2, 0); }},
      {"cells copied onto it in place", PivotPackageWithoutTimelines(),
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, TXlsCellRange::Create(0, 2, 1, 2), 2, 0, 1, 0, 0, 0);
       }},
      // With timelines (whose caches the model keeps unread) every pivot cache stays.
      {"a timeline of another pivot table beside it", otherTimeline,
       [](TWorkbook& b) { b.DeleteRange(1, Rows(2, 3), 2, true); }, false, true},
      {"another pivot table showing its cache", PivotPackageWithoutTimelines(),
       [](TWorkbook& b) {
         b.InsertSheets(false, 1, 2, 1);
         b.DeleteRange(1, Rows(2, 3), 2, true);
       },
       true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, c.package);
    EXPECT_EQ(EditError([&] { c.edit(file.Get_Workbook()); }), -1);
    EXPECT_TRUE(SheetOf(file, 1).XlsxPivotTables.IsEmpty());
    const std::vector<uint8_t> saved = SaveBook(file);
    EXPECT_TRUE(RelatedOfType(saved, SummaryPart(), "pivotTable").empty());
    if (c.copied) {
      EXPECT_EQ(RelatedOfType(saved, "xl/worksheets/sheet3.xml", "pivotTable").size(), 1u);
    } else {
      EXPECT_EQ(Part(saved, "xl/pivotTables/pivotTable1.xml"), "<absent>");
      EXPECT_FALSE(HasOverride(saved, "xl/pivotTables/pivotTable1.xml"));
    }
    EXPECT_EQ(CachePartOf(saved, 3),
              c.cacheKept ? "xl/pivotCache/pivotCacheDefinition1.xml" : "<cache 3 not listed>");
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_TRUE(SheetOf(again, 1).XlsxPivotTables.IsEmpty());
    int32_t xf = 0;
    EXPECT_EQ(again.GetCellValue(1, 4, 2, xf).AsNumber(), 30);
  }
  // LibreOffice opens the save of the first case, without the pivot table, with its cells.
  {
    TXlsFile file;
    OpenBook(file, cases[0].package);
    cases[0].edit(file.Get_Workbook());
    const std::string python = testing_paths::PythonWith("zipfile");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-pivot-gone", ".xlsx");
    rtl::WriteFileAtomically(path, SaveBook(file));
    const std::string out = testing_paths::RunPython(
        python,
        testing_paths::LibreOfficeConvertScript(
            "xlsx",
            "if not os.path.exists(converted):\n"
            "    print('NO-XLSX')\n"
            "else:\n"
            "    z = zipfile.ZipFile(converted)\n"
            "    print(sum(1 for n in z.namelist() if 'pivotTable' in n), len([n for n in\n"
            "          z.namelist() if re.match(r'xl/worksheets/sheet\\d+\\.xml$', n)]))\n"),
        {path.string()});
    std::filesystem::remove(path);
    if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    EXPECT_EQ(out, "0 2\n");
  }
}

// ---- what shows a pivot table from outside its part: slicers, timelines, pivot charts

const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// A slicer cache filtering Summary's PivotTable1 (sheet id 2) and a pivot table of the same name
// on Data (sheet id 1; the cache entry alone stands for it), from pivot cache 3.
const std::string kSlicerCache =
    kDecl + R"(<slicerCacheDefinition xmlns=")" + kX14 +
    R"(" name="Slicer_Date" sourceName="Date"><pivotTables>)"
    R"(<pivotTable tabId="1" name="PivotTable1"/><pivotTable tabId="2" name="PivotTable1"/>)"
    R"(</pivotTables><data><tabular pivotCacheId="3"><items count="3"><i x="0" s="1"/>)"
    R"(<i x="1" s="1"/><i x="2" s="1"/></items></tabular></data></slicerCacheDefinition>)";
const std::string kSlicer = kDecl + R"(<slicers xmlns=")" + kX14 +
                            R"("><slicer name="Date" cache="Slicer_Date" caption="Date" )"
                            R"(rowHeight="241300"/></slicers>)";

// A pivot chart of Summary's PivotTable1 (`source` its pivot source), its series reading the
// pivot table's cells.
std::string PivotChart(const std::string& source = "[Book1.xlsx]Summary!PivotTable1") {
  return kDecl + R"(<c:chartSpace xmlns:c=")" + kChartNs +
         R"(" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r=")" + kRelNs +
         R"("><c:lang val="en-US"/><c:pivotSource><c:name>)" + source +
         R"(</c:name><c:fmtId val="0"/></c:pivotSource><c:chart><c:autoTitleDeleted val="1"/>)"
         R"(<c:pivotFmts><c:pivotFmt><c:idx val="0"/></c:pivotFmt></c:pivotFmts><c:plotArea>)"
         R"(<c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>)"
         R"(<c:varyColors val="0"/><c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef>)"
         R"(<c:f>Summary!$A$3</c:f></c:strRef></c:tx><c:val><c:numRef><c:f>Summary!$A$4</c:f>)"
         R"(<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="1"/><c:pt idx="0">)"
         R"(<c:v>60</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser><c:axId val="1"/>)"
         R"(<c:axId val="2"/></c:barChart><c:catAx><c:axId val="1"/><c:scaling><c:orientation )"
         R"(val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="2"/>)"
         R"(</c:catAx><c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/>)"
         R"(</c:scaling><c:delete val="0"/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx>)"
         R"(</c:plotArea></c:chart><c:extLst><c:ext uri="{781A3756-C4B2-4CAC-9D66-4F8BD8637D16}" )"
         R"(xmlns:c14="http://schemas.microsoft.com/office/drawing/2007/8/2/chart">)"
         R"(<c14:pivotOptions><c14:dropZoneFilter val="1"/></c14:pivotOptions></c:ext></c:extLst>)"
         R"(</c:chartSpace>)";
}

// The members package (Summary's PivotTable1 with its timeline) with a slicer of it on Summary,
// a pivot chart of it on Data, and the workbook's pivot table references naming its part.
// `replaced` stands in for parts of it.
std::vector<uint8_t> LinkedPackage(const std::map<UString, std::string>& replaced = {}) {
  const std::vector<uint8_t> members = MembersPackage();
  std::string types = Part(members, "[Content_Types].xml");
  types.insert(
      types.find("</Types>"),
      Override("/xl/slicerCaches/slicerCache1.xml", "application/vnd.ms-excel.slicerCache+xml") +
          Override("/xl/slicers/slicer1.xml", "application/vnd.ms-excel.slicer+xml") +
          Override("/xl/drawings/drawing1.xml",
                   "application/vnd.openxmlformats-officedocument.drawing+xml") +
          Override("/xl/charts/chart1.xml",
                   "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"));
  std::string workbook = Part(members, "xl/workbook.xml");
  workbook.insert(workbook.find("</definedNames>"),
                  R"(<definedName name="Slicer_Date">#N/A</definedName>)");
  workbook.insert(workbook.find("</extLst>"),
                  R"(<ext uri="{BBE1A952-AA13-448e-AADC-164F8A28A991}" xmlns:x14=")" + kX14 +
                      R"("><x14:slicerCaches><x14:slicerCache r:id="rId6"/></x14:slicerCaches>)"
                      R"(</ext><ext uri="{983426D0-5260-488c-9760-48F4B6AC55F4}" xmlns:x15=")" +
                      kX15 +
                      R"("><x15:pivotTableReferences><x15:pivotTableReference r:id="rId7"/>)"
                      R"(</x15:pivotTableReferences></ext>)");
  std::string workbookRels = Part(members, "xl/_rels/workbook.xml.rels");
  workbookRels.insert(
      workbookRels.find("</Relationships>"),
      Rel("rId6", "http://schemas.microsoft.com/office/2007/relationships/slicerCache",
          "slicerCaches/slicerCache1.xml") +
          Rel("rId7", RelType("pivotTable"), "pivotTables/pivotTable1.xml"));
  std::string summary = Part(members, "xl/worksheets/sheet2.xml");
  summary.insert(summary.find("</extLst>"),
                 R"(<ext uri="{A8765BA9-456A-4dab-B4F3-ACF838C121DE}" xmlns:x14=")" + kX14 +
                     R"("><x14:slicerList><x14:slicer r:id="rId3"/></x14:slicerList></ext>)");
  std::string summaryRels = Part(members, "xl/worksheets/_rels/sheet2.xml.rels");
  summaryRels.insert(summaryRels.find("</Relationships>"),
                     Rel("rId3", "http://schemas.microsoft.com/office/2007/relationships/slicer",
                         "../slicers/slicer1.xml"));
  std::string data = Part(members, "xl/worksheets/sheet1.xml");
  data.insert(data.find("<tableParts"), R"(<drawing r:id="rId2"/>)");
  std::string dataRels = Part(members, "xl/worksheets/_rels/sheet1.xml.rels");
  dataRels.insert(dataRels.find("</Relationships>"),
                  Rel("rId2", RelType("drawing"), "../drawings/drawing1.xml"));
  const std::string drawing =
      kDecl +
      R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><xdr:twoCellAnchor>)"
      R"(<xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>)"
      R"(<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>9</xdr:col><xdr:colOff>0)"
      R"(</xdr:colOff><xdr:row>15</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>)"
      R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/>)"
      R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>)"
      R"(<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri=")" +
      kChartNs + R"("><c:chart xmlns:c=")" + kChartNs + R"(" xmlns:r=")" + kRelNs +
      R"(" r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>)"
      R"(</xdr:twoCellAnchor></xdr:wsDr>)";
  std::map<UString, std::string> parts = {
      {u"[Content_Types].xml", types},
      {u"xl/workbook.xml", workbook},
      {u"xl/_rels/workbook.xml.rels", workbookRels},
      {u"xl/slicerCaches/slicerCache1.xml", kSlicerCache},
      {u"xl/worksheets/sheet2.xml", summary},
      {u"xl/worksheets/_rels/sheet2.xml.rels", summaryRels},
      {u"xl/slicers/slicer1.xml", kSlicer},
      {u"xl/worksheets/sheet1.xml", data},
      {u"xl/worksheets/_rels/sheet1.xml.rels", dataRels},
      {u"xl/drawings/drawing1.xml", drawing},
      {u"xl/drawings/_rels/drawing1.xml.rels",
       Rels(Rel("rId1", RelType("chart"), "../charts/chart1.xml"))},
      {u"xl/charts/chart1.xml", PivotChart()}};
  for (const auto& [name, text] : replaced) parts[name] = text;
  return package_parts::WithParts(members, parts);
}

// The part the first relationship of `from` with a type ending in "/" + `word` reaches.
std::string RelatedPart(const std::vector<uint8_t>& saved, const std::string& from,
                        const std::string& word) {
  const auto parts = RelatedOfType(saved, from, word);
  return parts.empty() ? "<none>" : Part(saved, parts[0]);
}

// When Summary's pivot table goes (its cells deleted or written over, or Summary deleted), what
// showed it lets it go and stays valid: the slicer cache and the timeline cache drop their entry
// of it (the slicer cache keeps its entry of Data's pivot table of the same name; the timeline's
// cache, left showing none, stays with the pivot cache it reads), the pivot chart on Data
// becomes a plain chart whose series keep what they read, and the workbook's pivot table
// references lose the entry of its part, with the relationship. Read again, the package holds
// no pivot table and the rest as saved. An edit beside the pivot table changes none of it.
TEST(XlsFilePartMembers, SlicersTimelinesAndPivotChartsLetTheirPivotTableGo) {
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    bool summaryStays = true;
  };
  const std::vector<TCase> cases = {
      {"its rows deleted", [](TWorkbook& b) { b.DeleteRange(1, Rows(2, 3), 2, true); }},
      {"cells moved onto it",
       [](TWorkbook& b) { b.MoveRange(1, TXlsCellRange::Create(0, 2, 1, 2), 2, 0); }},
      {"cells copied onto it in place",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, TXlsCellRange::Create(0, 2, 1, 2), 2, 0, 1, 0, 0, 0);
       }},
      {"its sheet deleted", [](TWorkbook& b) { b.DeleteSheets(1, 1); }, false},
  };
  const std::string keptEntry = R"(<pivotTable tabId="1" name="PivotTable1"/>)";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, LinkedPackage());
    EXPECT_EQ(EditError([&] { c.edit(file.Get_Workbook()); }), -1);
    const std::vector<uint8_t> saved = SaveBook(file);
    const std::string slicerCache = RelatedPart(saved, "xl/workbook.xml", "slicerCache");
    EXPECT_NE(slicerCache.find(keptEntry), std::string::npos) << slicerCache;
    EXPECT_EQ(slicerCache.find(R"(tabId="2")"), std::string::npos) << slicerCache;
    EXPECT_NE(slicerCache.find(R"(<tabular pivotCacheId="3">)"), std::string::npos);
    const std::string timelineCache = RelatedPart(saved, "xl/workbook.xml", "timelineCache");
    EXPECT_EQ(timelineCache.find("pivotTable"), std::string::npos) << timelineCache;
    EXPECT_NE(timelineCache.find(R"(pivotCacheId="3")"), std::string::npos) << timelineCache;
    // The pivot cache both read stays.
    EXPECT_EQ(CachePartOf(saved, 3), "xl/pivotCache/pivotCacheDefinition1.xml");
    const std::string chart = RelatedPart(
        saved, RelatedOfType(saved, "xl/worksheets/sheet1.xml", "drawing").at(0), "chart");
    for (const char* gone : {"pivotSource", "pivotFmt", "pivotOptions", "extLst"})
      EXPECT_EQ(chart.find(gone), std::string::npos) << gone << " in " << chart;
    EXPECT_NE(chart.find("<c:ser>"), std::string::npos) << chart;
    EXPECT_NE(chart.find("<c:v>60</c:v>"), std::string::npos) << chart;
    const std::string workbook = Part(saved, "xl/workbook.xml");
    EXPECT_EQ(workbook.find("pivotTableReference"), std::string::npos) << workbook;
    EXPECT_NE(workbook.find("x14:slicerCache "), std::string::npos) << workbook;
    EXPECT_TRUE(RelatedOfType(saved, "xl/workbook.xml", "pivotTable").empty());
    if (c.summaryStays) {
      EXPECT_TRUE(RelatedOfType(saved, SummaryPart(), "pivotTable").empty());
      EXPECT_EQ(RelatedPart(saved, SummaryPart(), "slicer"), kSlicer);
    }
    TXlsFile again;
    OpenBook(again, saved);
    for (int32_t i = 0; i < again.Get_Workbook().Get_Sheets().Get_Count(); ++i)
      EXPECT_TRUE(SheetOf(again, i).XlsxPivotTables.IsEmpty());
    EXPECT_EQ(RelatedPart(SaveBook(again), "xl/workbook.xml", "slicerCache"), slicerCache);
  }
  // Cells beside it edited: every part as read.
  TXlsFile beside;
  OpenBook(beside, LinkedPackage());
  beside.Get_Workbook().DeleteRange(1, Rows(6, 6), 2, true);
  const std::vector<uint8_t> saved = SaveBook(beside);
  EXPECT_EQ(RelatedPart(saved, "xl/workbook.xml", "slicerCache"), kSlicerCache);
  EXPECT_EQ(RelatedPart(saved, "xl/workbook.xml", "timelineCache"), kTimelineCache);
  EXPECT_NE(Part(saved, "xl/workbook.xml").find("pivotTableReference "), std::string::npos);
  EXPECT_EQ(RelatedPart(saved, RelatedOfType(saved, "xl/worksheets/sheet1.xml", "drawing").at(0),
                        "chart"),
            PivotChart());
}

// A pivot chart names its pivot table by sheet and name, the sheet quoted or not, with or
// without its file, in any letter case: each of these lets go of Summary's PivotTable1, and one
// naming another sheet's or another pivot table stays a pivot chart.
TEST(XlsFilePartMembers, PivotChartsAreToldByTheirSheetAndPivotTable) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[Book1.xlsx]Summary!PivotTable1", true},
      {"Summary!pivottable1", true},
      {"'[Book &amp; Co.xlsx]Summary'!PivotTable1", true},
      {"[Book1.xlsx]SUMMARY!PivotTable1", true},
      {"[Book1.xlsx]Data!PivotTable1", false},
      {"[Book1.xlsx]Summary!PivotTable10", false},
  };
  for (const auto& [source, unlinked] : cases) {
    SCOPED_TRACE(source);
    TXlsFile file;
    OpenBook(file, LinkedPackage({{u"xl/charts/chart1.xml", PivotChart(source)}}));
    EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(1, Rows(2, 3), 2, true); }), -1);
    const std::vector<uint8_t> saved = SaveBook(file);
    const std::string chart = RelatedPart(
        saved, RelatedOfType(saved, "xl/worksheets/sheet1.xml", "drawing").at(0), "chart");
    EXPECT_EQ(chart.find("pivotSource") == std::string::npos, unlinked) << chart;
  }
}

// A slicer cache, timeline cache or pivot chart that may name the pivot table but does not read
// as XML could not let it go: the edit is refused with error 26, nothing changed. Read again it
// holds the pivot table; the same edit beside it goes ahead.
TEST(XlsFilePartMembers, LinksThatDoNotReadKeepTheirPivotTable) {
  const std::string garbage =
      "\x01not xml <pivotTable name=\"PivotTable1\" pivotSource!PivotTable1<";
  const std::vector<std::pair<const char*, UString>> cases = {
      {"slicer cache", u"xl/slicerCaches/slicerCache1.xml"},
      {"timeline cache", u"xl/timelineCaches/timelineCache1.xml"},
      {"pivot chart", u"xl/charts/chart1.xml"},
  };
  for (const auto& [what, part] : cases) {
    SCOPED_TRACE(what);
    TXlsFile file;
    OpenBook(file, LinkedPackage({{part, garbage}}));
    EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(1, Rows(2, 3), 2, true); }), 26);
    EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteSheets(1, 1); }), 26);
    ASSERT_EQ(SheetOf(file, 1).XlsxPivotTables.Get_Count(), 1);
    int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(2, 4, 1, xf).AsNumber(), 60);
    EXPECT_EQ(file.Get_Workbook().Get_Sheets().Get_Count(), 2);
    EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(1, Rows(6, 6), 2, true); }), -1);
  }
}

// openpyxl and LibreOffice open the saves where Summary's pivot table went (its rows deleted;
// Summary deleted) with the cells that stayed.
TEST(XlsFilePartMembers, OtherReadersOpenWhatLetItsPivotTableGo) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  std::vector<std::filesystem::path> paths;
  for (const bool sheetGoes : {false, true}) {
    TXlsFile file;
    OpenBook(file, LinkedPackage());
    if (sheetGoes)
      file.Get_Workbook().DeleteSheets(1, 1);
    else
      file.Get_Workbook().DeleteRange(1, Rows(2, 3), 2, true);
    paths.push_back(testing_paths::UniqueTempPath(
        sheetGoes ? "quorvex-linked-sheet" : "quorvex-linked-rows", ".xlsx"));
    rtl::WriteFileAtomically(paths.back(), SaveBook(file));
  }
  const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
for path in sys.argv[1:]:
    wb = openpyxl.load_workbook(path)
    print(wb.sheetnames, [len(ws._pivots) for ws in wb], wb['Data']['B4'].value)
)",
                                                    {paths[0].string(), paths[1].string()});
  EXPECT_EQ(read, "['Data', 'Summary'] [0, 0] 30\n['Data'] [0] 30\n");
  const std::vector<std::string> opened =
      testing_paths::RunLibreOfficeEach(python, "xlsx",
                                        "if not os.path.exists(converted):\n"
                                        "    print('NO-XLSX')\n"
                                        "else:\n"
                                        "    z = zipfile.ZipFile(converted)\n"
                                        "    print(len([n for n in z.namelist() if "
                                        "re.match(r'xl/worksheets/sheet\\d+\\.xml$', n)]))\n",
                                        {{paths[0].string()}, {paths[1].string()}});
  for (const auto& path : paths) std::filesystem::remove(path);
  if (!opened.empty() && opened[0] == "NO-SOFFICE\n")
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(opened, (std::vector<std::string>{"2\n", "1\n"}));
}

// The pivot package whose cache consolidates ranges: two of Data, one of Summary, and one named
// by a defined name (which follows through the name); `third` is the third range set's cells.
std::vector<uint8_t> ConsolidationPackage(const std::string& third = R"(ref="C1:D4")") {
  std::string consolidation = kCacheDefinition;
  const std::string source = R"(<cacheSource type="worksheet">)"
                             R"(<worksheetSource ref="A1:B4" sheet="Data"/></cacheSource>)";
  consolidation.replace(
      consolidation.find(source), source.size(),
      R"(<cacheSource type="consolidation"><consolidation autoPage="0"><rangeSets count="4">)"
      R"(<rangeSet ref="A1:B2" sheet="Data"/><rangeSet ref="A3:B4" sheet="Data"/><rangeSet )" +
          third +
          R"( sheet="Summary"/><rangeSet name="Block"/></rangeSets></consolidation>)"
          R"(</cacheSource>)");
  return package_parts::WithParts(PivotPackage(),
                                  {{u"xl/pivotCache/pivotCacheDefinition1.xml", consolidation}});
}

// The relationship `id` of part `from` of a saved package as "type mode target" (the type's last
// word: "externalLinkPath External Umsatz"), or what is missing.
std::string RelationshipText(const std::vector<uint8_t>& saved, const std::string& from,
                             const std::string& id) {
  const size_t slash = from.rfind('/');
  const std::string rels =
      Part(saved, from.substr(0, slash + 1) + "_rels/" + from.substr(slash + 1) + ".rels");
  const size_t rel = rels.find("Id=\"" + id + "\"");
  if (rel == std::string::npos) return "<no relationship " + id + ">";
  const size_t start = rels.rfind("<Relationship ", rel);
  const std::string type = AttributeAt(rels, start, "Type");
  return type.substr(type.rfind('/') + 1) + " " + AttributeAt(rels, start, "TargetMode") + " " +
         AttributeAt(rels, start, "Target");
}

// Each range set of the saved cache: "sheet!ref", or the name it reads; one of another workbook
// prefixed by its relationship in brackets ("[externalLinkPath External Umsatz]Data!A1:B2").
std::string SavedRangeSets(const std::vector<uint8_t>& saved) {
  const std::string part = PartNamedBy(saved, "xl/workbook.xml", "pivotCache");
  const std::string cache = Part(saved, part);
  std::string sets;
  for (size_t at = cache.find("<rangeSet "); at != std::string::npos;
       at = cache.find("<rangeSet ", at + 1)) {
    const std::string name = AttributeAt(cache, at, "name");
    const std::string link = AttributeAt(cache, at, "r:id");
    sets += (sets.empty() ? "" : " ") +
            (link.empty() ? "" : "[" + RelationshipText(saved, part, link) + "]") +
            (name.empty() ? AttributeAt(cache, at, "sheet") + "!" + AttributeAt(cache, at, "ref")
                          : name);
  }
  return sets;
}

// A cache consolidating several ranges of the workbook: each range follows its cells as a single
// source does (one whose cells go is written as "#REF!"), and its sheet's new name; the saved
// package read again gives the same. A range set whose cells cannot be told refuses edits.
TEST(XlsFilePartMembers, ConsolidatedRangesFollowTheirCells) {
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    const char* sets;
  };
  const std::vector<TCase> cases = {
      {"a row inserted between two ranges",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(2, 2), 2, 0, 1, 0, 0, 2); },
       "Data!A1:B2 Data!A4:B5 Summary!C1:D4 Block"},
      {"the first range's rows deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Rows(0, 1), 2, true); },
       "!#REF! Data!A1:B2 Summary!C1:D4 Block"},
      {"one range moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(2, 0, 3, 1), 9, 5); },
       "Data!A1:B2 Data!F10:G11 Summary!C1:D4 Block"},
      {"a column inserted on another sheet",
       [](TWorkbook& b) { b.InsertAndCopyRange(1, Cols(1, 1), 0, 1, 0, 1, 0, 3); },
       "Data!A1:B2 Data!A3:B4 Summary!D1:E4 Block"},
      {"the sheet renamed", [](TWorkbook& b) { b.Get_Globals().SetSheetName(0, u"Ledger"); },
       "Ledger!A1:B2 Ledger!A3:B4 Summary!C1:D4 Block"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, ConsolidationPackage());
    EXPECT_EQ(EditError([&] { c.edit(file.Get_Workbook()); }), -1);
    const std::vector<uint8_t> saved = SaveBook(file);
    EXPECT_EQ(SavedRangeSets(saved), c.sets);
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SavedRangeSets(SaveBook(again)), c.sets);
  }
  TXlsFile unread;
  OpenBook(unread, ConsolidationPackage(R"(ref="C1:D4 F1:F4")"));
  EXPECT_EQ(EditError([&] { unread.Get_Workbook().DeleteRange(0, Rows(9, 9), 2, true); }), 26);
  EXPECT_EQ(SavedRangeSets(SaveBook(unread)), "Data!A1:B2 Data!A3:B4 Summary!C1:D4 F1:F4 Block");
}

// The query's fields follow the columns of its table (Data!A1:B4: fields 1 "Date" and 2
// "Amount", next id 3): a column inserted inside gets a field the query does not fill, a deleted
// column's field goes, listed as deleted when the query fills it so that a refresh leaves it out.
// The saved part keeps every other byte, and reads back with the same fields.
TEST(XlsFilePartMembers, QueryFieldsFollowTheColumnsOfTheirTable) {
  const std::string head = kQueryTable.substr(0, kQueryTable.find("<queryTableRefresh"));
  const std::string date = R"(<queryTableField id="1" name="Date" tableColumnId="1"/>)";
  const std::string amount = R"(<queryTableField id="2" name="Amount" tableColumnId="2"/>)";
  auto part = [&](int nextId, int count, const std::string& fields, const std::string& more = "") {
    return head + "<queryTableRefresh nextId=\"" + std::to_string(nextId) +
           "\"><queryTableFields count=\"" + std::to_string(count) + "\">" + fields +
           "</queryTableFields>" + more + "</queryTableRefresh></queryTable>";
  };
  auto added = [](int id, const std::string& name, int column) {
    return "<queryTableField id=\"" + std::to_string(id) + "\" name=\"" + name +
           "\" dataBound=\"0\" tableColumnId=\"" + std::to_string(column) + "\"/>";
  };
  const std::string amountDeleted =
      R"(<queryTableDeletedFields count="1"><deletedField name="Amount"/></queryTableDeletedFields>)";
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::string query;                 // the saved query table part
    std::vector<std::string> columns;  // the table's columns as "name:queryTableFieldId"
  } cases[] = {
      {"an empty column inserted inside",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(1, 1), 0, 1, 0, 1, 2, 3); },
       part(4, 3, date + added(3, "Column1", 3) + amount),
       {"Date:1", "Column1:3", "Amount:2"}},
      {"two copies of a column inserted inside",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(1, 1), 0, 1, 0, 2, 0, 3); },
       part(5, 4, date + added(3, "Amount2", 3) + added(4, "Amount3", 4) + amount),
       {"Date:1", "Amount2:3", "Amount3:4", "Amount:2"}},
      {"a column the query fills deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Cols(1, 1), 3, true); },
       part(3, 1, date, amountDeleted),
       {"Date:1"}},
      {"a column inserted, then deleted again",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, Cols(1, 1), 0, 1, 0, 1, 2, 3);
         b.DeleteRange(0, Cols(1, 1), 3, true);
       },
       part(4, 2, date + amount),
       {"Date:1", "Amount:2"}},
      {"a column inserted before the table",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 2, 3); },
       kQueryTable,
       {"Date:1", "Amount:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, MembersPackage());
    EXPECT_EQ(EditError([&] { c.edit(file.Get_Workbook()); }), -1);
    const std::vector<uint8_t> saved = SaveBook(file);
    const std::string table = PartNamedBy(saved, "xl/worksheets/sheet1.xml", "tablePart");
    const auto queries = RelatedOfType(saved, table, "queryTable");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(Part(saved, queries[0]), c.query);
    const std::string tableXml = Part(saved, table);
    std::vector<std::string> columns;
    for (size_t at = tableXml.find("<tableColumn "); at != std::string::npos;
         at = tableXml.find("<tableColumn ", at + 1))
      columns.push_back(AttributeAt(tableXml, at, "name") + ":" +
                        AttributeAt(tableXml, at, "queryTableFieldId"));
    EXPECT_EQ(columns, c.columns);
    // Read again, the fields are the ones written, and a save without edits gives the same part.
    TXlsFile again;
    OpenBook(again, saved);
    ASSERT_EQ(SheetOf(again, 0).XlsxQueryTables.Get_Count(), 1);
    const TXlsxQueryTable& query = SheetOf(again, 0).XlsxQueryTables.Get_Item(0);
    EXPECT_TRUE(query.FieldsRead);
    EXPECT_EQ(query.Fields.size(), c.columns.size());
    const std::vector<uint8_t> resaved = SaveBook(again);
    EXPECT_EQ(Part(resaved, RelatedOfType(resaved, table, "queryTable")[0]), c.query);
  }
}

// A query table whose fields a save could not write again (here a field without an id) keeps
// its table's columns: inserting or deleting one is refused with error 26, nothing changed.
TEST(XlsFilePartMembers, QueryFieldsThatDoNotReadKeepTheirColumns) {
  std::string query = kQueryTable;
  query.replace(query.find(R"(id="2" )"), 7, "");
  TXlsFile file;
  OpenBook(file, package_parts::WithParts(MembersPackage(),
                                          {{u"xl/queryTables/queryTable1.xml", query}}));
  EXPECT_FALSE(SheetOf(file, 0).XlsxQueryTables.Get_Item(0).FieldsRead);
  EXPECT_EQ(
      EditError([&] { file.Get_Workbook().InsertAndCopyRange(0, Cols(1, 1), 0, 1, 0, 1, 2, 3); }),
      26);
  EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(0, Cols(1, 1), 3, true); }), 26);
  EXPECT_EQ(SheetOf(file, 0).XlsxTables.Get_Item(0).Columns.size(), 2u);
  const std::vector<uint8_t> saved = SaveBook(file);
  EXPECT_EQ(
      Part(saved, RelatedOfType(saved, PartNamedBy(saved, "xl/worksheets/sheet1.xml", "tablePart"),
                                "queryTable")[0]),
      query);
}

// Field ids are unsigned numbers, 0 among them: a field of id 0 reads, and its column's
// neighbours follow as any field's do; the field keeps its place and id through a save.
TEST(XlsFilePartMembers, AQueryFieldOfIdZeroFollowsItsColumns) {
  std::string query = kQueryTable;
  query.replace(query.find(R"(id="1" )"), 7, R"(id="0" )");
  TXlsFile file;
  OpenBook(file, package_parts::WithParts(MembersPackage(),
                                          {{u"xl/queryTables/queryTable1.xml", query}}));
  ASSERT_TRUE(SheetOf(file, 0).XlsxQueryTables.Get_Item(0).FieldsRead);
  EXPECT_EQ(
      EditError([&] { file.Get_Workbook().InsertAndCopyRange(0, Cols(1, 1), 0, 1, 0, 1, 2, 3); }),
      -1);
  const std::vector<uint8_t> saved = SaveBook(file);
  const std::string part =
      Part(saved, RelatedOfType(saved, PartNamedBy(saved, "xl/worksheets/sheet1.xml", "tablePart"),
                                "queryTable")[0]);
  EXPECT_NE(part.find(R"(<queryTableRefresh nextId="4"><queryTableFields count="3">)"
                      R"(<queryTableField id="0" name="Date" tableColumnId="1"/>)"
                      R"(<queryTableField id="3" name="Column1" dataBound="0" tableColumnId="3"/>)"
                      R"(<queryTableField id="2" name="Amount" tableColumnId="2"/>)"),
            std::string::npos)
      << part;
}

// Deleting every data row of the queried table takes the table and its query table away; the
// pivot table stays over the data its cache holds.
TEST(XlsFilePartMembers, ATableThatGoesTakesItsQueryTable) {
  TXlsFile file;
  OpenBook(file, PivotPackage());
  file.Get_Workbook().DeleteRange(0, TXlsCellRange::Create(1, 0, 3, 1), 2, true);
  EXPECT_TRUE(SheetOf(file, 0).XlsxTables.IsEmpty());
  EXPECT_TRUE(SheetOf(file, 0).XlsxQueryTables.IsEmpty());
  const std::vector<uint8_t> saved = SaveBook(file);
  EXPECT_TRUE(RelatedOfType(saved, "xl/worksheets/sheet1.xml", "table").empty());
  EXPECT_EQ(SavedPivotState(saved, SummaryPart()).CacheSource, "Data!A1:B1");
}

// A cache names its source's sheet or table by name: renames carry into it (written escaped),
// and a deleted source sheet leaves the cache its data and no source.
TEST(XlsFilePartMembers, RenamesAndDeletedSheetsReachPivotCacheSources) {
  {
    TXlsFile file;
    OpenBook(file, PivotPackage());
    file.Get_Workbook().Get_Globals().SetSheetName(0, u"R&D \"data\"");
    const std::vector<uint8_t> saved = SaveBook(file);
    const std::string cache = Part(saved, PartNamedBy(saved, "xl/workbook.xml", "pivotCache"));
    EXPECT_NE(cache.find(R"(<worksheetSource ref="A1:B4" sheet="R&amp;D &quot;data&quot;"/>)"),
              std::string::npos)
        << cache;
    TXlsFile again;
    OpenBook(again, saved);
    const TXlsxPivotCache& read = again.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Item(0);
    EXPECT_EQ(rtl::ToUtf8(read.SourceSheet), "R&D \"data\"");
  }
  {
    // The same cache reading the table by its name.
    const std::string source = R"(ref="A1:B4" sheet="Data")";
    std::string byName = kCacheDefinition;
    byName.replace(byName.find(source), source.size(), R"(name="ExternalData_1")");
    TXlsFile file;
    OpenBook(file, package_parts::WithParts(
                       PivotPackage(), {{u"xl/pivotCache/pivotCacheDefinition1.xml", byName}}));
    file.Get_Workbook().RenameTable(u"ExternalData_1", u"Statement");
    EXPECT_EQ(SavedPivotState(SaveBook(file), SummaryPart()).CacheSource, "Statement");
    // Without the table, its cache has no source left.
    file.Get_Workbook().DeleteSheets(0, 1);
    EXPECT_EQ(SavedPivotState(SaveBook(file), "xl/worksheets/sheet1.xml").CacheSource, "!#REF!");
  }
  TXlsFile file;
  OpenBook(file, PivotPackage());
  file.Get_Workbook().DeleteSheets(0, 1);
  const std::vector<uint8_t> saved = SaveBook(file);
  EXPECT_EQ(SavedPivotState(saved, "xl/worksheets/sheet1.xml").CacheSource, "!#REF!");
  // The cache keeps its records, and the pivot table its cache.
  const std::string cache = PartNamedBy(saved, "xl/workbook.xml", "pivotCache");
  ASSERT_EQ(RelatedOfType(saved, cache, "pivotCacheRecords").size(), 1u);
  EXPECT_EQ(Part(saved, RelatedOfType(saved, cache, "pivotCacheRecords")[0]), kCacheRecords);
}

// A sheet with a pivot table copied into another workbook takes a copy of the cache (with its
// records) under an id free there, listed by that workbook and related from the copied pivot
// table, each with its content type; the source names the destination's sheet of that name, or
// the copy itself when the pivot table read its own sheet. What the copy cannot take along
// refuses it before anything changes.
TEST(XlsFilePartMembers, SheetsWithPivotTablesGoToAnotherWorkbookWithTheirCaches) {
  TXlsFile source;
  OpenBook(source, PivotPackage());
  {
    // The destination has a cache 3 of its own, and a sheet named Data.
    TXlsFile dest;
    OpenBook(dest, PivotPackage());
    dest.InsertAndCopySheets(2, 3, 1, &source);
    const std::vector<uint8_t> saved = SaveBook(dest);
    const std::string own = CachePartOf(saved, 3), copied = CachePartOf(saved, 4);
    EXPECT_NE(own, copied);
    EXPECT_EQ(Part(saved, copied), kCacheDefinition);
    const auto records = RelatedOfType(saved, copied, "pivotCacheRecords");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records, RelatedOfType(saved, own, "pivotCacheRecords"));
    EXPECT_EQ(Part(saved, records[0]), kCacheRecords);
    const auto pivots = RelatedOfType(saved, "xl/worksheets/sheet3.xml", "pivotTable");
    ASSERT_EQ(pivots.size(), 1u);
    std::string expected = kPivotTable;
    expected.replace(expected.find(R"(cacheId="3")"), 11, R"(cacheId="4")");
    EXPECT_EQ(Part(saved, pivots[0]), expected);
    EXPECT_EQ(RelatedOfType(saved, pivots[0], "pivotCacheDefinition"),
              std::vector<std::string>{copied});
    EXPECT_EQ(RelatedOfType(saved, RelatedOfType(saved, SummaryPart(), "pivotTable")[0],
                            "pivotCacheDefinition"),
              std::vector<std::string>{own});
    for (const std::string& part : {copied, records[0], pivots[0]})
      EXPECT_TRUE(HasOverride(saved, part)) << part;
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(again.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Count(), 2);
    EXPECT_EQ(SheetOf(again, 2).XlsxPivotTables.Get_Item(0).CacheId, 4);
  }
  {
    // A pivot table over cells of its own sheet: the copy's cache reads the copy, under the
    // copy's name as it changes.
    TXlsFile dest;
    dest.NewFile(1);
    TXlsFile own;
    OpenBook(own, OwnSheetPivotPackage());
    dest.InsertAndCopySheets(2, 2, 1, &own);
    dest.Get_Workbook().Get_Globals().SetSheetName(1, u"Copied");
    const std::vector<uint8_t> saved = SaveBook(dest);
    EXPECT_EQ(SavedPivotState(saved, "xl/worksheets/sheet2.xml").CacheSource, "Copied!C1:D4");
    EXPECT_EQ(SavedPivotState(saved, "xl/worksheets/sheet2.xml").Location, "A3:A4");
  }
  {
    // A source sheet, or a table of another sheet, the destination lacks: the cache goes with
    // its records, its source gone, as when the cells it read are deleted; the pivot table shows
    // what it showed.
    std::string onTable = kCacheDefinition;
    const std::string onData = R"(ref="A1:B4" sheet="Data")";
    onTable.replace(onTable.find(onData), onData.size(), R"(name="ExternalData_1")");
    TXlsFile tableSource;
    OpenBook(tableSource,
             package_parts::WithParts(PivotPackage(),
                                      {{u"xl/pivotCache/pivotCacheDefinition1.xml", onTable}}));
    ASSERT_EQ(tableSource.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Item(0).SourceKind,
              TPivotCacheSourceKind::Name);
    TXlsFile tableDest;
    tableDest.NewFile(1);
    tableDest.InsertAndCopySheets(2, 1, 1, &tableSource);
    EXPECT_EQ(SavedPivotState(SaveBook(tableDest), "xl/worksheets/sheet1.xml").CacheSource,
              "!#REF!");
    // Copied together with the sheet it reads, listed after it, the cache reads that sheet's
    // copy: the pivot table's sheet waits for it.
    const std::array<int32_t, 2> both{2, 1};
    for (TXlsFile* from : {&source, &tableSource}) {
      TXlsFile together;
      together.NewFile(1);
      together.InsertAndCopySheets(both, 1, from);
      EXPECT_EQ(SavedPivotState(SaveBook(together), "xl/worksheets/sheet1.xml").CacheSource,
                from == &source ? "Data!A1:B4" : "ExternalData_1");
    }
    TXlsFile dest;
    dest.NewFile(1);
    dest.InsertAndCopySheets(2, 1, 1, &source);
    const std::vector<uint8_t> saved = SaveBook(dest);
    EXPECT_EQ(SavedPivotState(saved, "xl/worksheets/sheet1.xml").CacheSource, "!#REF!");
    const std::string copied = PartNamedBy(saved, "xl/workbook.xml", "pivotCache");
    const auto records = RelatedOfType(saved, copied, "pivotCacheRecords");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Part(saved, records[0]), kCacheRecords);
    const auto pivots = RelatedOfType(saved, "xl/worksheets/sheet1.xml", "pivotTable");
    ASSERT_EQ(pivots.size(), 1u);
    EXPECT_EQ(RelatedOfType(saved, pivots[0], "pivotCacheDefinition"),
              std::vector<std::string>{copied});
    TXlsFile again;
    OpenBook(again, saved);
    ASSERT_EQ(again.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Count(), 1);
    EXPECT_NE(again.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Item(0).SourceKind,
              TPivotCacheSourceKind::Range);
    EXPECT_EQ(SheetOf(again, 0).XlsxPivotTables.Get_Count(), 1);
    // LibreOffice opens the save and shows the pivot table's cells.
    const std::string python = testing_paths::PythonWith("zipfile");
    const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-lost-cache", ".xlsx");
    const std::filesystem::path csv = testing_paths::UniqueTempPath("quorvex-lost-cache", ".csv");
    {
      rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(saved));
    }
    const std::string made = python.empty()
                                 ? "NO-SOFFICE\n"
                                 : testing_paths::LibreOfficeConvertTo(python, path, "csv", csv);
    std::filesystem::remove(path);
    if (made == "NO-SOFFICE\n") {
      std::cout << "LibreOffice (soffice) is not installed: its check of the copy is skipped\n";
    } else {
      ASSERT_EQ(made, "made\n");
      std::string cells = testing_paths::ReadFileText(csv);
      std::filesystem::remove(csv);
      std::erase(cells, '\r');
      EXPECT_EQ(cells, "\n\nSum of Amount\n60\n");
    }
  }
}

// The external file the cache definition `cache` of a saved package reads its cells from: the
// target of the relationship its worksheetSource names, with that relationship's type and mode
// ("externalLinkPath External Umsatz"); empty when the source names none.
std::string SourceBookOf(const std::vector<uint8_t>& saved, const std::string& cache) {
  const std::string xml = Part(saved, cache);
  const size_t at = xml.find("<worksheetSource ");
  const std::string id = at == std::string::npos ? "" : AttributeAt(xml, at, "r:id");
  return id.empty() ? std::string() : RelationshipText(saved, cache, id);
}

// A pivot table whose cache reads cells of another sheet goes into a workbook without a sheet of
// that name with its cache reading those cells where they stay, in the source workbook, through
// an external relationship to its file (as a formula's link names it: its file name, else its
// title). The XLS save names the same workbook and sheet, and a package saved from that again.
// Without a file name or title the source is lost (SheetsWithPivotTablesGoToAnotherWorkbook...).
TEST(XlsFilePartMembers, PivotCachesReadCellsLeftBehindThroughTheirWorkbooksFile) {
  TXlsFile source;
  OpenBook(source, PivotPackage());
  source.SetStandardProperty(TPropertyId::Title, u"Umsatz");
  TXlsFile dest;
  dest.NewFile(1);
  dest.InsertAndCopySheets(2, 1, 1, &source);
  const std::vector<uint8_t> saved = SaveBook(dest);
  EXPECT_EQ(SavedPivotState(saved, "xl/worksheets/sheet1.xml").CacheSource, "Data!A1:B4");
  const std::string copied = PartNamedBy(saved, "xl/workbook.xml", "pivotCache");
  EXPECT_EQ(SourceBookOf(saved, copied), "externalLinkPath External Umsatz");
  // The cache's records and its relationship to them are kept beside the new one.
  const auto records = RelatedOfType(saved, copied, "pivotCacheRecords");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Part(saved, records[0]), kCacheRecords);
  {
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(again.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Item(0).SourceKind,
              TPivotCacheSourceKind::OtherWorkbook);
    // Edits of the destination leave another workbook's cells alone.
    again.Get_Workbook().Get_Globals().SetSheetName(0, u"Data");
    again.InsertAndCopySheets(1, 1, 1);
    const std::vector<uint8_t> edited = SaveBook(again);
    EXPECT_EQ(SourceBookOf(edited, PartNamedBy(edited, "xl/workbook.xml", "pivotCache")),
              "externalLinkPath External Umsatz");
  }
  // Through an XLS save and back.
  TXlsFile xls;
  OpenBook(xls, SaveBook(dest, TFileFormats::Xls));
  const std::vector<uint8_t> back = SaveBook(xls);
  EXPECT_EQ(SavedPivotState(back, "xl/worksheets/sheet1.xml").CacheSource, "Data!A1:B4");
  EXPECT_EQ(SourceBookOf(back, PartNamedBy(back, "xl/workbook.xml", "pivotCache")),
            "externalLinkPath External Umsatz");

  // LibreOffice opens the save and shows the pivot table's cells.
  const std::string python = testing_paths::PythonWith("zipfile");
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-linked-cache", ".xlsx");
  const std::filesystem::path csv = testing_paths::UniqueTempPath("quorvex-linked-cache", ".csv");
  {
    rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
  }
  const std::string made = python.empty()
                               ? "NO-SOFFICE\n"
                               : testing_paths::LibreOfficeConvertTo(python, path, "csv", csv);
  std::filesystem::remove(path);
  if (made == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  ASSERT_EQ(made, "made\n");
  std::string cells = testing_paths::ReadFileText(csv);
  std::filesystem::remove(csv);
  std::erase(cells, '\r');
  EXPECT_EQ(cells, "\n\nSum of Amount\n60\n");
}

// `package` with a styles part holding the custom number formats `numFmts` and the
// differential formats `dxfs` (their elements).
std::vector<uint8_t> WithStyles(const std::vector<uint8_t>& package, const std::string& numFmts,
                                const std::string& dxfs) {
  std::string styles = StylesPart("<dxfs>" + dxfs + "</dxfs>");
  const size_t root = styles.find('>', styles.find("<styleSheet")) + 1;
  styles.insert(root, "<numFmts>" + numFmts + "</numFmts>");
  std::string rels = Part(package, "xl/_rels/workbook.xml.rels");
  rels.insert(rels.find("</Relationships>"), Rel("rId9", RelType("styles"), "styles.xml"));
  std::string types = Part(package, "[Content_Types].xml");
  types.insert(types.find("</Types>"), Override("/xl/styles.xml", kCt + "styles+xml"));
  return package_parts::WithParts(package, {{u"xl/styles.xml", styles},
                                            {u"xl/_rels/workbook.xml.rels", rels},
                                            {u"[Content_Types].xml", types}});
}

// The pivot package whose pivot table and cache name formats of their workbook by number: the
// amounts' field custom number format 164, the data field and the cache's amounts 165, the
// cache's dates the built-in 14; the table's formats the differential formats 1 (a red fill),
// 0 (bold) and 7, which the workbook does not hold.
std::string FormatsPivotTable() {
  std::string text = kPivotTable;
  text.replace(text.find(R"(<pivotField dataField="1")"), 25,
               R"(<pivotField dataField="1" numFmtId="164")");
  text.replace(text.find(R"(baseItem="0"/>)"), 14, R"(baseItem="0" numFmtId="165"/>)");
  text.insert(text.find("</pivotTableDefinition>"),
              R"(<formats count="3"><format dxfId="1"><pivotArea type="all"/></format>)"
              R"(<format dxfId="0"><pivotArea type="origin"/></format>)"
              R"(<format dxfId="7"><pivotArea type="topRight"/></format></formats>)");
  return text;
}

std::vector<uint8_t> FormatsPivotPackage() {
  std::string cache = kCacheDefinition;
  cache.replace(cache.find(R"(name="Date" numFmtId="0")"), 24, R"(name="Date" numFmtId="14")");
  cache.replace(cache.find(R"(name="Amount" numFmtId="0")"), 26, R"(name="Amount" numFmtId="165")");
  return WithStyles(
      package_parts::WithParts(PivotPackage(),
                               {{u"xl/pivotTables/pivotTable1.xml", FormatsPivotTable()},
                                {u"xl/pivotCache/pivotCacheDefinition1.xml", cache}}),
      R"(<numFmt numFmtId="164" formatCode="0.00&quot; src&quot;"/>)"
      R"(<numFmt numFmtId="165" formatCode="#,##0.000"/>)",
      R"(<dxf><font><b/></font></dxf>)"
      R"(<dxf><fill><patternFill><bgColor rgb="FFFF0000"/></patternFill></fill></dxf>)");
}

// The values of attribute `name` in the elements `element` of `xml`, in order ("-" where one
// has none).
std::vector<std::string> AttributesOf(const std::string& xml, const std::string& element,
                                      const std::string& name) {
  std::vector<std::string> values;
  for (size_t at = xml.find("<" + element); at != std::string::npos;
       at = xml.find("<" + element, at + 1)) {
    const char after = xml[at + 1 + element.size()];
    if (after != ' ' && after != '>' && after != '/') continue;  // another element's name
    const std::string value = AttributeAt(xml, at, name);
    values.push_back(value.empty() ? "-" : value);
  }
  return values;
}

// A pivot table copied into another workbook, whose own numbers stand for other formats, names
// that workbook's numbers for the same number formats and differential formats, added there;
// built-in number formats keep theirs, and a differential format the source does not hold names
// none. Our engine and openpyxl read the same formats back from the save; the destination's own
// pivot table and cache are written as they were.
TEST(XlsFilePartMembers, PivotTablesCopiedIntoAnotherWorkbookNameItsFormats) {
  TXlsFile source;
  OpenBook(source, FormatsPivotPackage());
  TXlsFile dest;
  OpenBook(dest, WithStyles(PivotPackage(), R"(<numFmt numFmtId="164" formatCode="0.0%"/>)",
                            R"(<dxf><font><i/></font></dxf>)"));
  dest.InsertAndCopySheets(2, 3, 1, &source);
  const std::vector<uint8_t> saved = SaveBook(dest);
  const auto pivots = RelatedOfType(saved, "xl/worksheets/sheet3.xml", "pivotTable");
  ASSERT_EQ(pivots.size(), 1u);
  const std::string table = Part(saved, pivots[0]);
  const std::string cache = Part(saved, CachePartOf(saved, 4));
  EXPECT_EQ(Part(saved, RelatedOfType(saved, SummaryPart(), "pivotTable")[0]), kPivotTable);
  EXPECT_EQ(Part(saved, CachePartOf(saved, 3)), kCacheDefinition);

  // Our engine reads the numbers the copy names as the source's formats.
  TXlsFile again;
  OpenBook(again, saved);
  const TWorkbookGlobals& from = source.Get_Workbook().Get_Globals();
  const TWorkbookGlobals& to = again.Get_Workbook().Get_Globals();
  // Built-in number formats are told by their numbers, custom ones by their texts.
  const auto numberFormat = [](const TWorkbookGlobals& g, const std::string& id) {
    return id == "-" || std::stoi(id) < 164 ? id
                                            : rtl::ToUtf8(g.Formats.Formats.Format(std::stoi(id)));
  };
  const auto differential = [](const TWorkbookGlobals& g, const std::string& id) {
    const size_t index = id == "-" ? SIZE_MAX : std::stoul(id);
    return index < g.Formats.XlsxDxfs.size() ? TDxfBiff::DxfData(g.Formats.XlsxDxfs[index])
                                             : TBytes();
  };
  std::vector<std::string> read;
  for (const auto& [element, xml] : std::vector<std::pair<std::string, std::string>>{
           {"pivotField", table}, {"dataField", table}, {"cacheField", cache}})
    for (const std::string& id : AttributesOf(xml, element, "numFmtId"))
      read.push_back(numberFormat(to, id));
  EXPECT_EQ(read, (std::vector<std::string>{"-", "0.00\" src\"", "#,##0.000", "14", "#,##0.000"}));
  const std::vector<std::string> dxfs = AttributesOf(table, "format", "dxfId");
  ASSERT_EQ(dxfs.size(), 3u);
  EXPECT_EQ(differential(to, dxfs[0]), differential(from, "1"));
  EXPECT_EQ(differential(to, dxfs[1]), differential(from, "0"));
  EXPECT_EQ(dxfs[2], "-");
  EXPECT_EQ(SheetOf(again, 2).XlsxPivotTables.Get_Item(0).CacheId, 4);

  // openpyxl, read apart from ours, tells the same formats.
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: its check is skipped";
  const std::filesystem::path path =
      testing_paths::UniqueTempPath("quorvex-pivot-formats", ".xlsx");
  {
    rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
  }
  const std::string shown = testing_paths::RunPython(python, R"(
import sys, zipfile, openpyxl
from openpyxl.xml.functions import fromstring
from openpyxl.styles.stylesheet import Stylesheet
from openpyxl.styles.numbers import BUILTIN_FORMATS
wb = openpyxl.load_workbook(sys.argv[1])
with zipfile.ZipFile(sys.argv[1]) as z:
    custom = Stylesheet.from_tree(fromstring(z.read('xl/styles.xml'))).custom_formats
def number(i):
    return None if i is None else custom.get(i, BUILTIN_FORMATS.get(i))
def differential(i):
    if i is None:
        return None
    d = wb._differential_styles.styles[i]
    if d.font is not None and d.font.b:
        return 'bold'
    if d.font is not None and d.font.i:
        return 'italic'
    return 'fill ' + d.fill.bgColor.rgb
for ws in wb.worksheets[1:]:
    p = ws._pivots[0]
    print([number(f.numFmtId) for f in p.pivotFields], [number(f.numFmtId) for f in p.dataFields],
          [differential(f.dxfId) for f in p.formats],
          [number(f.numFmtId) for f in p.cache.cacheFields])
)",
                                                     {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(shown,
            "[None, None] [None] [] ['General', 'General']\n"
            "[None, '0.00\" src\"'] ['#,##0.000'] ['fill FFFF0000', 'bold', None] "
            "['mm-dd-yy', '#,##0.000']\n");
}

namespace {

// The parts of pivot tables, their caches, query tables, connections, and what shows pivot
// tables from outside (slicers, timelines, pivot charts): kept as read, and changed in their
// text where edits, renames and copies reach them.
const std::set<UString> kMemberParts = {u"xl/pivotTables/pivotTable1.xml",
                                        u"xl/pivotCache/pivotCacheDefinition1.xml",
                                        u"xl/pivotCache/pivotCacheRecords1.xml",
                                        u"xl/queryTables/queryTable1.xml",
                                        u"xl/connections.xml",
                                        u"xl/slicerCaches/slicerCache1.xml",
                                        u"xl/slicers/slicer1.xml",
                                        u"xl/timelineCaches/timelineCache1.xml",
                                        u"xl/timelines/timeline1.xml",
                                        u"xl/charts/chart1.xml"};

// Whether `name` is a part of the kind of one of kMemberParts (not a relationship part).
bool IsMemberPart(const UString& name) {
  const size_t slash = name.rfind(u'/');
  return name.find(u"/_rels/") == UString::npos &&
         std::any_of(kMemberParts.begin(), kMemberParts.end(), [&](const UString& member) {
           return member == name || (member.rfind(u'/') == slash && slash > 2 &&
                                     member.compare(0, slash, name, 0, slash) == 0);
         });
}

}  // namespace

// Member parts in UTF-16 follow edits, renames and copies as they do in UTF-8, and so do the
// slicers, timelines and pivot charts that let a pivot table go: each save is the
// save of the same packages in UTF-8, part for part, except that a part nothing changed is kept
// in UTF-16 as read. (So a part an edit changed is written in UTF-8, declaring so.) A pivot
// table copied into another workbook names that workbook's formats there too, and a connection
// taken along is written into the destination's connections.
TEST(XlsFilePartMembers, Utf16MemberPartsFollowAsUtf8OnesDo) {
  using TForm = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
  const auto edited = [](std::function<void(TXlsFile&)> edit) {
    return [edit](const TForm& form) {
      TXlsFile file;
      OpenBook(file, form(MembersPackage()));
      EXPECT_EQ(EditError([&] { edit(file); }), -1);
      return SaveBook(file);
    };
  };
  const auto onBook = [](std::function<void(TWorkbook&)> edit) {
    return [edit](TXlsFile& file) { edit(file.Get_Workbook()); };
  };
  struct TCase {
    const char* what;
    std::function<std::vector<uint8_t>(const TForm&)> save;
    int rewritten;  // member parts the save writes otherwise than read
  };
  const std::vector<TCase> cases = {
      {"rows inserted above the pivot table",
       edited(onBook([](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(0, 1), 0, 0, 1, 0, 0, 2); })),
       1},
      {"a row inserted inside it",
       edited(onBook([](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(3, 3), 3, 0, 1, 0, 0, 2); })),
       1},
      {"a column inserted before it",
       edited(onBook([](TWorkbook& b) { b.InsertAndCopyRange(1, Cols(0, 0), 0, 0, 0, 1, 0, 3); })),
       1},
      {"its rows deleted (its timeline's cache lets it go)",
       edited(onBook([](TWorkbook& b) { b.DeleteRange(1, Rows(2, 3), 2, true); })), 1},
      {"the source moved", edited(onBook([](TWorkbook& b) {
         b.MoveRange(0, TXlsCellRange::Create(0, 0, 3, 1), 0, 3);
       })),
       1},
      {"the source's rows deleted",
       edited(onBook([](TWorkbook& b) { b.DeleteRange(0, Rows(0, 3), 2, true); })), 1},
      {"a column inserted in the queried table",
       edited(onBook([](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(1, 1), 0, 1, 0, 1, 0, 3); })),
       2},
      {"a column of the queried table deleted",
       edited(onBook([](TWorkbook& b) { b.DeleteRange(0, Cols(1, 1), 3, true); })), 2},
      {"the source's sheet renamed", edited([](TXlsFile& f) {
         f.Get_Workbook().Get_Globals().SetSheetName(0, u"D\u00e4t\u00e4 \u20ac\U0001D11E \"q\"");
       }),
       1},
      {"its rows deleted, with the slicer, timeline and pivot chart showing it",
       [](const TForm& form) {
         TXlsFile file;
         OpenBook(file, form(LinkedPackage()));
         EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(1, Rows(2, 3), 2, true); }), -1);
         return SaveBook(file);
       },
       3},
      {"its sheet deleted, with the slicer, timeline and pivot chart showing it",
       [](const TForm& form) {
         TXlsFile file;
         OpenBook(file, form(LinkedPackage()));
         EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteSheets(1, 1); }), -1);
         return SaveBook(file);
       },
       3},
      {"both sheets copied in the workbook", edited(onBook([](TWorkbook& b) {
         b.InsertSheets(false, 0, 2, 1);
         b.InsertSheets(false, 1, 3, 1);
       })),
       0},
      {"both sheets copied into another workbook",
       [](const TForm& form) {
         TXlsFile source, dest;
         OpenBook(source, form(PivotPackage()));
         OpenBook(dest, form(PivotPackage()));
         EXPECT_EQ(EditError([&] { dest.InsertAndCopySheets(1, 3, 2, &source); }), -1);
         return SaveBook(dest);
       },
       3},
      {"a pivot table naming formats copied into another workbook",
       [](const TForm& form) {
         TXlsFile source, dest;
         OpenBook(source, form(FormatsPivotPackage()));
         OpenBook(dest,
                  form(WithStyles(PivotPackage(), R"(<numFmt numFmtId="164" formatCode="0.0%"/>)",
                                  R"(<dxf><font><i/></font></dxf>)")));
         EXPECT_EQ(EditError([&] { dest.InsertAndCopySheets(2, 3, 1, &source); }), -1);
         return SaveBook(dest);
       },
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<std::string> asRead;
    const std::vector<uint8_t> utf8 = c.save([&](const std::vector<uint8_t>& package) {
      for (const UString& name : kMemberParts) asRead.insert(Part(package, rtl::ToUtf8(name)));
      return package;
    });
    int rewritten = 0;
    for (const UString& name : package_parts::EntryNames(utf8))
      rewritten += IsMemberPart(name) && asRead.count(Part(utf8, rtl::ToUtf8(name))) == 0;
    EXPECT_EQ(rewritten, c.rewritten);
    for (package_parts::TUtf16Form form : package_parts::Utf16Forms()) {
      SCOPED_TRACE(form.What);
      const std::vector<uint8_t> saved = c.save(
          [&](const std::vector<uint8_t>& package) { return form.Apply(package, kMemberParts); });
      EXPECT_EQ(form.Mismatches(utf8, saved), std::vector<std::string>{});
    }
  }
}

// A member part in UTF-16 that does not decode whole (here a surrogate without its other half)
// is not changed, so nothing of it is lost: its pivot table's place is not followed (edits on
// its sheet refuse), its cache's source is not (edits anywhere refuse), and neither goes to
// another workbook. The save keeps both as read.
TEST(XlsFilePartMembers, Utf16MemberPartsThatDoNotDecodeRefuseWhatWouldChangeThem) {
  package_parts::TUtf16Form form{"little-endian with its mark", false, true, {}};
  const auto damaged = [&](std::string text, const std::string& before) {
    std::string bytes = form.InUtf16(text.insert(text.find(before), "\x01"));
    bytes.replace(bytes.find(std::string("\x01\0", 2)), 2, "\x34\xD8");  // a high surrogate alone
    return bytes;
  };
  // In the pivot table's name; in the name of the cache's first field.
  const std::string table = damaged(FormatsPivotTable(), R"(" cacheId=)");
  const std::string cache = damaged(kCacheDefinition, R"(" numFmtId=)");
  for (const auto& [partName, partBytes] : std::vector<std::pair<UString, std::string>>{
           {u"xl/pivotTables/pivotTable1.xml", table},
           {u"xl/pivotCache/pivotCacheDefinition1.xml", cache}}) {
    const UString name = partName;
    const std::string bytes = partBytes;
    SCOPED_TRACE(rtl::ToUtf8(name));
    const bool isTable = name.find(u"pivotTable") != UString::npos;
    const std::vector<uint8_t> package = package_parts::WithParts(PivotPackage(), {{name, bytes}});
    TXlsFile file;
    OpenBook(file, package);
    ASSERT_EQ(SheetOf(file, 1).XlsxPivotTables.Get_Count(), 1);
    EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(1, Rows(0, 0), 2, true); }), 26);
    EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(0, Rows(9, 9), 2, true); }),
              isTable ? -1 : 26);
    TXlsFile dest;
    OpenBook(dest, PivotPackage());
    EXPECT_EQ(EditError([&] { dest.InsertAndCopySheets(2, 1, 1, &file); }), 26);
    EXPECT_EQ(dest.Get_SheetCount(), 2);
    EXPECT_EQ(dest.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Count(), 1);
    EXPECT_EQ(dest.Get_Workbook().Get_Globals().PivotCaches.Get_Count(), 1);
    const std::vector<uint8_t> saved = SaveBook(file);
    const std::vector<UString> names = package_parts::EntryNames(saved);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const UString& n) {
      return Part(saved, rtl::ToUtf8(n)) == bytes;
    }));
  }
}

// The pivot package whose cache reads the workbook's name "Sales" (Data!A1:B4).
std::vector<uint8_t> NamedSourcePackage() {
  std::string named = kCacheDefinition;
  const std::string onData = R"(ref="A1:B4" sheet="Data")";
  named.replace(named.find(onData), onData.size(), R"(name="Sales")");
  const std::vector<uint8_t> base = PivotPackage();
  std::string workbook = Part(base, "xl/workbook.xml");
  workbook.insert(workbook.find("</definedNames>"),
                  R"(<definedName name="Sales">Data!$A$1:$B$4</definedName>)");
  return package_parts::WithParts(
      base, {{u"xl/pivotCache/pivotCacheDefinition1.xml", named}, {u"xl/workbook.xml", workbook}});
}

// A pivot table whose cache reads a name of its workbook ("Sales": Data!A1:B4) goes into a
// workbook that lacks the name with a copy of it, reading the destination's sheet of that name
// as a formula would, or, without one, the source's sheet through a link to it. Where neither
// can be (the source has no file name or title to link by) the cache goes without its source,
// as when the cells it read are deleted.
TEST(XlsFilePartMembers, PivotCachesTakeTheNameTheyReadAlong) {
  TXlsFile source;
  OpenBook(source, NamedSourcePackage());
  {
    TXlsFile dest;
    dest.NewFile(1);
    dest.Get_Workbook().Get_Globals().SetSheetName(0, u"Data");
    dest.InsertAndCopySheets(2, 2, 1, &source);
    const std::vector<uint8_t> saved = SaveBook(dest);
    const std::string book = Part(saved, "xl/workbook.xml");
    EXPECT_NE(book.find(R"(<definedName name="Sales">Data!$A$1:$B$4</definedName>)"),
              std::string::npos)
        << book;
    EXPECT_EQ(SavedPivotState(saved, "xl/worksheets/sheet2.xml").CacheSource, "Sales");
    TXlsFile again;
    OpenBook(again, saved);
    const TXlsxPivotCache& cache = again.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Item(0);
    EXPECT_EQ(cache.SourceKind, TPivotCacheSourceKind::Name);
    EXPECT_EQ(rtl::ToUtf8(cache.SourceName), "Sales");
  }
  {
    TXlsFile dest;
    dest.NewFile(1);
    dest.InsertAndCopySheets(2, 2, 1, &source);
    EXPECT_EQ(dest.FindNamedRange(u"Sales", 0), 0);
    const std::vector<uint8_t> saved = SaveBook(dest);
    EXPECT_EQ(SavedPivotState(saved, "xl/worksheets/sheet2.xml").CacheSource, "!#REF!");
  }
  {
    // A name the source workbook itself lacks reads nothing there either: the cache goes
    // reading nothing, its records kept.
    std::string named = kCacheDefinition;
    const std::string onData = R"(ref="A1:B4" sheet="Data")";
    named.replace(named.find(onData), onData.size(), R"(name="Sales")");
    TXlsFile lacking;
    OpenBook(lacking, package_parts::WithParts(
                          PivotPackage(), {{u"xl/pivotCache/pivotCacheDefinition1.xml", named}}));
    lacking.SetStandardProperty(TPropertyId::Title, u"Umsatz");
    TXlsFile dest;
    dest.NewFile(1);
    dest.Get_Workbook().Get_Globals().SetSheetName(0, u"Data");
    ASSERT_EQ(EditError([&] { dest.InsertAndCopySheets(2, 2, 1, &lacking); }), -1);
    EXPECT_EQ(dest.FindNamedRange(u"Sales", 0), 0);
    const std::vector<uint8_t> saved = SaveBook(dest);
    EXPECT_EQ(SavedPivotState(saved, "xl/worksheets/sheet2.xml").CacheSource, "!#REF!");
    const std::string records =
        Part(saved, RelatedOfType(saved, PartNamedBy(saved, "xl/workbook.xml", "pivotCache"),
                                  "pivotCacheRecords")
                        .at(0));
    EXPECT_EQ(records, kCacheRecords);
    const std::string python = testing_paths::PythonWith("openpyxl, xlrd");
    if (!python.empty()) {
      const std::filesystem::path path =
          testing_paths::UniqueTempPath("quorvex-lost-name", ".xlsx");
      const std::filesystem::path xlsPath =
          testing_paths::UniqueTempPath("quorvex-lost-name", ".xls");
      rtl::WriteFileAtomically(path, saved);
      rtl::WriteFileAtomically(xlsPath, SaveBook(dest, TFileFormats::Xls));
      EXPECT_EQ(testing_paths::RunPython(python, R"(
import sys, openpyxl, xlrd
print([len(s._pivots) for s in openpyxl.load_workbook(sys.argv[1]).worksheets])
print(xlrd.open_workbook(sys.argv[2]).nsheets)
)",
                                         {path.string(), xlsPath.string()}),
                "[0, 1]\n2\n");
      std::filesystem::remove(path);
      std::filesystem::remove(xlsPath);
    }
  }
  source.SetStandardProperty(TPropertyId::Title, u"Umsatz");
  TXlsFile dest;
  dest.NewFile(1);
  dest.InsertAndCopySheets(2, 2, 1, &source);
  const int32_t name = dest.FindNamedRange(u"Sales", 0);
  ASSERT_GT(name, 0);
  EXPECT_EQ(rtl::ToUtf8(dest.GetNamedRange(name).RangeFormula), "=[Umsatz]Data!$A$1:$B$4");
  const std::vector<uint8_t> saved = SaveBook(dest);
  EXPECT_EQ(SavedPivotState(saved, "xl/worksheets/sheet2.xml").CacheSource, "Sales");
  const std::string book = Part(saved, "xl/workbook.xml");
  EXPECT_NE(book.find(R"(<definedName name="Sales">[1]Data!$A$1:$B$4</definedName>)"),
            std::string::npos)
      << book;
}

// A sheet whose table a query fills, copied into another workbook, takes the connection along:
// the source's connections part, written with the connections the copies read only. A second
// copy from the same workbook joins it; a destination with connections of its own, or a
// connection that cannot be told apart from the others, refuses the copy before anything
// changes.
TEST(XlsFilePartMembers, SheetsWithQueryTablesGoToAnotherWorkbookWithTheirConnections) {
  std::string twoConnections = kConnections;
  twoConnections.insert(twoConnections.find("</connections>"),
                        R"(<connection id="2" name="Unused" type="6" refreshedVersion="6"/>)");
  TXlsFile source;
  OpenBook(source,
           package_parts::WithParts(PivotPackage(), {{u"xl/connections.xml", twoConnections}}));
  TXlsFile dest;
  dest.NewFile(1);
  dest.InsertAndCopySheets(1, 2, 2, &source);
  std::vector<uint8_t> saved = SaveBook(dest);
  const auto connections = RelatedOfType(saved, "xl/workbook.xml", "connections");
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(Part(saved, connections[0]), kConnections);
  EXPECT_TRUE(HasOverride(saved, connections[0]));
  for (const char* sheet : {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"}) {
    SCOPED_TRACE(sheet);
    const std::string table = PartNamedBy(saved, sheet, "tablePart");
    EXPECT_NE(Part(saved, table).find(R"(connectionId="1")"), std::string::npos);
    const auto queries = RelatedOfType(saved, table, "queryTable");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(Part(saved, queries[0]), kQueryTable);
    EXPECT_TRUE(HasOverride(saved, queries[0]));
  }
  TXlsFile again;
  OpenBook(again, saved);
  EXPECT_EQ(again.Get_Workbook().Get_Globals().ConnectionIds, std::vector<int32_t>{1});
  ASSERT_EQ(SheetOf(again, 2).XlsxQueryTables.Get_Count(), 1);
  EXPECT_EQ(SheetOf(again, 2).XlsxQueryTables.Get_Item(0).ConnectionId, 1);

  std::string withoutId = kConnections;
  withoutId.replace(withoutId.find(R"(id="1" )"), 7, "");
  TXlsFile unreadable;
  OpenBook(unreadable,
           package_parts::WithParts(PivotPackage(), {{u"xl/connections.xml", withoutId}}));
  TXlsFile fresh;
  fresh.NewFile(1);
  const std::vector<std::tuple<const char*, TXlsFile*, TXlsFile*>> refused = {
      {"a destination whose connections cannot be told apart", &unreadable, &source},
      {"a connection without an id", &fresh, &unreadable},
  };
  for (const auto& [what, to, from] : refused) {
    SCOPED_TRACE(what);
    const int32_t sheets = to->Get_SheetCount();
    const int32_t parts = to->Get_Workbook().Get_Globals().Connections.Get_Count();
    EXPECT_EQ(EditError([&, to = to, from = from] { to->InsertAndCopySheets(1, 1, 1, from); }), 26);
    EXPECT_EQ(to->Get_SheetCount(), sheets);
    EXPECT_EQ(to->Get_Workbook().Get_Globals().Connections.Get_Count(), parts);
  }
}

// The pivot package whose cache is filled from connection 1 ("Statement") instead of Data's cells.
std::vector<uint8_t> ConnectionPivotPackage() {
  std::string external = kCacheDefinition;
  const std::string sheetSource = R"(<cacheSource type="worksheet">)"
                                  R"(<worksheetSource ref="A1:B4" sheet="Data"/></cacheSource>)";
  external.replace(external.find(sheetSource), sheetSource.size(),
                   R"(<cacheSource type="external" connectionId="1"/>)");
  return package_parts::WithParts(PivotPackage(),
                                  {{u"xl/pivotCache/pivotCacheDefinition1.xml", external}});
}

// A pivot table whose cache a connection fills takes the connection along as a query table does:
// into a workbook without connections, the source's part with that connection; into one with
// connections of its own, the connection beside them under an id and a name free there, which
// the copied cache names. A destination whose connections cannot be told apart refuses the copy
// before anything changes.
TEST(XlsFilePartMembers, PivotCachesFilledFromAConnectionTakeItAlong) {
  TXlsFile source;
  OpenBook(source, ConnectionPivotPackage());
  const auto cacheSource = [](const std::vector<uint8_t>& saved, int cacheId) {
    const std::string cache = Part(saved, CachePartOf(saved, cacheId));
    const size_t at = cache.find("<cacheSource ");
    return at == std::string::npos ? std::string("<none>")
                                   : cache.substr(at, cache.find('>', at) + 1 - at);
  };
  {
    TXlsFile dest;
    dest.NewFile(1);
    dest.InsertAndCopySheets(2, 2, 1, &source);
    const std::vector<uint8_t> saved = SaveBook(dest);
    const auto connections = RelatedOfType(saved, "xl/workbook.xml", "connections");
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(Part(saved, connections[0]), kConnections);
    EXPECT_EQ(cacheSource(saved, 1), R"(<cacheSource type="external" connectionId="1"/>)");
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(again.Get_Workbook().Get_Globals().ConnectionIds, std::vector<int32_t>{1});
    ASSERT_EQ(again.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Count(), 1);
    EXPECT_EQ(again.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Item(0).ConnectionId, 1);
  }
  {
    TXlsFile dest;
    OpenBook(dest, PivotPackage());
    dest.InsertAndCopySheets(2, 3, 1, &source);
    const std::vector<uint8_t> saved = SaveBook(dest);
    const std::string connections =
        Part(saved, RelatedOfType(saved, "xl/workbook.xml", "connections")[0]);
    EXPECT_NE(connections.find(R"(id="1" name="Statement")"), std::string::npos) << connections;
    EXPECT_NE(connections.find(R"(id="2" name="Statement 2")"), std::string::npos) << connections;
    EXPECT_EQ(cacheSource(saved, 4), R"(<cacheSource type="external" connectionId="2"/>)");
    // The destination's own cache reads its own cells still.
    EXPECT_EQ(cacheSource(saved, 3), R"(<cacheSource type="worksheet">)");
  }
  std::string withoutId = kConnections;
  withoutId.replace(withoutId.find(R"(id="1" )"), 7, "");
  TXlsFile unreadable;
  OpenBook(unreadable,
           package_parts::WithParts(PivotPackage(), {{u"xl/connections.xml", withoutId}}));
  const int32_t sheets = unreadable.Get_SheetCount();
  EXPECT_EQ(EditError([&] { unreadable.InsertAndCopySheets(2, 1, 1, &source); }), 26);
  EXPECT_EQ(unreadable.Get_SheetCount(), sheets);
  EXPECT_EQ(unreadable.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Count(), 1);
}

// Into a workbook with connections of its own, each copy's query table takes its connection
// along under an id and a name free there; the table and the query table name it so, the
// destination's own connection and query table stay as they were.
TEST(XlsFilePartMembers, QueryTablesJoinTheConnectionsOfTheirNewWorkbook) {
  TXlsFile source;
  OpenBook(source, PivotPackage());
  TXlsFile dest;
  OpenBook(dest, PivotPackage());
  dest.InsertAndCopySheets(1, 3, 2, &source);
  std::vector<uint8_t> saved = SaveBook(dest);
  const std::string element =
      kConnections.substr(kConnections.find("<connection "),
                          kConnections.find("</connections>") - kConnections.find("<connection "));
  auto renamed = [&](int id, const std::string& name) {
    std::string copy = element;
    copy.replace(copy.find(R"(id="1")"), 6, "id=\"" + std::to_string(id) + "\"");
    copy.replace(copy.find(R"(name="Statement")"), 16, "name=\"" + name + "\"");
    return copy;
  };
  std::string expected = kConnections;
  expected.insert(expected.find("</connections>"),
                  renamed(2, "Statement 2") + renamed(3, "Statement 3"));
  const auto connections = RelatedOfType(saved, "xl/workbook.xml", "connections");
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(Part(saved, connections[0]), expected);
  const std::vector<std::pair<const char*, int>> sheets = {{"xl/worksheets/sheet1.xml", 1},
                                                           {"xl/worksheets/sheet3.xml", 2},
                                                           {"xl/worksheets/sheet4.xml", 3}};
  for (const auto& [sheet, id] : sheets) {
    SCOPED_TRACE(sheet);
    const std::string connection = "connectionId=\"" + std::to_string(id) + "\"";
    const std::string table = PartNamedBy(saved, sheet, "tablePart");
    EXPECT_NE(Part(saved, table).find(connection), std::string::npos) << Part(saved, table);
    const auto queries = RelatedOfType(saved, table, "queryTable");
    ASSERT_EQ(queries.size(), 1u);
    std::string query = kQueryTable;
    query.replace(query.find(R"(connectionId="1")"), 16, connection);
    EXPECT_EQ(Part(saved, queries[0]), query);
  }
  // Read again, the workbook lists the three, and a save gives the same part.
  TXlsFile again;
  OpenBook(again, saved);
  EXPECT_EQ(again.Get_Workbook().Get_Globals().ConnectionIds, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(SheetOf(again, 3).XlsxQueryTables.Get_Item(0).ConnectionId, 3);
  saved = SaveBook(again);
  EXPECT_EQ(Part(saved, RelatedOfType(saved, "xl/workbook.xml", "connections")[0]), expected);
}

// What the model cannot follow still refuses: a pivot table whose part is not XML (its place
// unknown) refuses edits on its sheet, and a cache whose source cannot be read refuses edits
// anywhere, as it may read any cells.
TEST(XlsFilePartMembers, WhatCannotBeFollowedIsRefused) {
  const TXlsCellRange row1 = Rows(0, 0);
  {
    TXlsFile file;
    OpenBook(file, MembersPackage("\x01not xml"));
    EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(1, row1, 2, true); }), 26);
    EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(0, Rows(9, 9), 2, true); }), -1);
  }
  std::string unreadable = kCacheDefinition;
  const std::string ref = R"(ref="A1:B4")";
  unreadable.replace(unreadable.find(ref), ref.size(), R"(ref="A1:B4 D1:D4")");
  TXlsFile file;
  OpenBook(file, package_parts::WithParts(
                     MembersPackage(), {{u"xl/pivotCache/pivotCacheDefinition1.xml", unreadable}}));
  EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(0, Rows(9, 9), 2, true); }), 26);
  EXPECT_EQ(EditError([&] { file.Get_Workbook().DeleteRange(1, Rows(9, 9), 2, true); }), 26);
  int32_t xf = 0;
  EXPECT_EQ(file.GetCellValue(1, 4, 2, xf).AsNumber(), 30);
}

// A member part that is not XML loses nothing: it goes back as read.
TEST(XlsFilePartMembers, AMemberPartThatIsNotXmlIsKeptAsRead) {
  const std::string garbage = "\x01not xml <pivotTableDefinition";
  TXlsFile file;
  OpenBook(file, MembersPackage(garbage));
  ASSERT_EQ(SheetOf(file, 1).XlsxPivotTables.Get_Count(), 1);
  EXPECT_EQ(SheetOf(file, 1).XlsxPivotTables.Get_Item(0).CacheId, -1);
  const std::vector<uint8_t> saved = SaveBook(file);
  const auto pivots = RelatedOfType(saved, "xl/worksheets/sheet2.xml", "pivotTable");
  ASSERT_EQ(pivots.size(), 1u);
  EXPECT_EQ(Part(saved, pivots[0]), garbage);
}

// An XLS file has no place for them: the save leaves them out and keeps every cell.
TEST(XlsFilePartMembers, XlsSaveKeepsTheCells) {
  TXlsFile file;
  OpenBook(file, MembersPackage());
  TXlsFile xls;
  OpenBook(xls, SaveBook(file, TFileFormats::Xls));
  int32_t xf = 0;
  EXPECT_EQ(xls.GetCellValue(1, 4, 2, xf).AsNumber(), 30);
  EXPECT_EQ(rtl::ToUtf8(xls.GetCellValue(2, 3, 1, xf).AsString().Value), "Sum of Amount");
  EXPECT_EQ(xls.GetCellValue(2, 4, 1, xf).AsNumber(), 60);
}

// The members package edited and given a sheet from another workbook: rows inserted above
// Summary's pivot table (now A5:A6) and inside its source (now Data!A1:B6), then a copy of a
// workbook's Summary whose pivot table reads its own cells, named "Copied" (its cache is 4,
// reading Copied!C1:D4), written to a file for the readers below. With `utf16`, the member parts
// of the two packages are in UTF-16, little-endian and big-endian (the parts the edits and the
// copy change are written in UTF-8, the others as read).
std::filesystem::path SaveEditedAndCopiedBook(const std::string& stem, bool utf16 = false) {
  package_parts::TUtf16Form little{"", false, true, {}}, big{"", true, true, {}};
  TXlsFile file;
  OpenBook(file, utf16 ? little.Apply(MembersPackage(), kMemberParts) : MembersPackage());
  TWorkbook& book = file.Get_Workbook();
  book.InsertAndCopyRange(1, Rows(0, 1), 0, 0, 1, 0, 0, 2);
  book.InsertAndCopyRange(0, Rows(2, 3), 2, 0, 1, 0, 0, 2);
  TXlsFile other;
  OpenBook(other, utf16 ? big.Apply(OwnSheetPivotPackage(), kMemberParts) : OwnSheetPivotPackage());
  file.InsertAndCopySheets(2, 3, 1, &other);
  book.Get_Globals().SetSheetName(2, u"Copied");
  const std::vector<uint8_t> saved = SaveBook(file);
  const std::filesystem::path path = testing_paths::UniqueTempPath(stem, ".xlsx");
  rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
  out.Write(std::span<const uint8_t>(saved));
  return path;
}

// openpyxl, a reader written apart from ours, reads the saved pivot tables with their caches and
// sources, and the cells: an edited one, and one copied from another workbook with its cache;
// the same when the member parts were read in UTF-16.
TEST(XlsFilePartMembers, OpenpyxlReadsTheSavedPivotTables) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
    const std::filesystem::path path = SaveEditedAndCopiedBook("quorvex-members", utf16);
    const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
data = wb['Data']
print([[c.value for c in row] for row in data.iter_rows(min_row=2, max_row=6)])
print(list(data.tables.keys()), data.tables['ExternalData_1'].tableType,
      data.tables['ExternalData_1'].ref)
for name in ('Summary', 'Copied'):
    p = wb[name]._pivots[0]
    s = p.cache.cacheSource.worksheetSource
    print(name, p.name, p.cacheId, p.location.ref, s.sheet, s.ref, len(p.cache.records.r))
print(wb['Summary']['A5'].value, wb['Summary']['A6'].value, wb['Copied']['D4'].value)
)",
                                                      {path.string()});
    std::filesystem::remove(path);
    EXPECT_EQ(read,
              "[[44927, 10], [44928, 20], [44929, 30], [44928, 20], [44929, 30]]\n"
              "['ExternalData_1'] queryTable A1:B6\n"
              "Summary PivotTable1 3 A5:A6 Data A1:B6 3\n"
              "Copied PivotTable1 4 A3:A4 Copied C1:D4 3\n"
              "Sum of Amount 60 30\n");
  }
}

// LibreOffice opens the same save with both pivot tables: its own save of it holds two, at the
// same places over the same cells; the same when the member parts were read in UTF-16.
TEST(XlsFilePartMembers, LibreOfficeOpensTheSaveWithItsPivotTables) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
    const std::filesystem::path path = SaveEditedAndCopiedBook("quorvex-members-lo", utf16);
    const std::string out = testing_paths::RunPython(
        python,
        testing_paths::LibreOfficeConvertScript(
            "xlsx",
            "if not os.path.exists(converted):\n"
            "    print('NO-XLSX')\n"
            "else:\n"
            "    z = zipfile.ZipFile(converted)\n"
            "    names = z.namelist()\n"
            "    pivots = [n for n in names if re.match(r'xl/pivotTables/pivotTable\\d+\\.xml$', "
            "n)]\n"
            "    print(sorted(re.search(r'<location ref=\"([^\"]*)\"', "
            "z.read(n).decode()).group(1)\n"
            "                 for n in pivots))\n"
            "    caches = [n for n in names\n"
            "              if re.match(r'xl/pivotCache/pivotCacheDefinition\\d+\\.xml$', n)]\n"
            "    sources = []\n"
            "    for n in caches:\n"
            "        s = re.search(r'<worksheetSource[^>]*>', z.read(n).decode()).group(0)\n"
            "        sources.append(re.search(r'sheet=\"([^\"]*)\"', s).group(1) + '!' +\n"
            "                       re.search(r'ref=\"([^\"]*)\"', s).group(1))\n"
            "    print(sorted(sources))\n"),
        {path.string()});
    std::filesystem::remove(path);
    if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    EXPECT_EQ(out, "['A3:A4', 'A5:A6']\n['Copied!C1:D4', 'Data!A1:B6']\n");
  }
}

// A pivot table a row was inserted into opens in LibreOffice where its place starts, reading the
// source that followed its cells.
TEST(XlsFilePartMembers, LibreOfficeOpensAPivotTableThatGrew) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile file;
  OpenBook(file, MembersPackage());
  file.Get_Workbook().InsertAndCopyRange(1, Rows(3, 3), 3, 0, 1, 0, 0, 2);
  file.Get_Workbook().InsertAndCopyRange(0, Rows(2, 2), 2, 0, 1, 0, 0, 2);
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-grown-lo", ".xlsx");
  rtl::WriteFileAtomically(path, SaveBook(file));
  const std::string out = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xlsx",
          "if not os.path.exists(converted):\n"
          "    print('NO-XLSX')\n"
          "else:\n"
          "    z = zipfile.ZipFile(converted)\n"
          "    for n in sorted(z.namelist()):\n"
          "        text = z.read(n).decode('utf-8', 'replace')\n"
          "        if re.match(r'xl/pivotTables/pivotTable\\d+\\.xml$', n):\n"
          "            print(re.search(r'<location ref=\"([A-Z]+[0-9]+)', text).group(1))\n"
          "        if re.match(r'xl/pivotCache/pivotCacheDefinition\\d+\\.xml$', n):\n"
          "            print(re.search(r'<worksheetSource[^>]*ref=\"([^\"]*)\"', "
          "text).group(1))\n"),
      {path.string()});
  std::filesystem::remove(path);
  if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(out, "A1:B5\nA3\n");
}

// LibreOffice opens saves whose query tables and pivot caches followed an edit or a copy: its
// own save of each has the tables with their columns where ours put them and the caches reading
// the cells ours read (a queried table that got a column; a workbook whose copies of the queried
// sheet joined its connections; a pivot table whose cache took the name it reads along, which
// LibreOffice resolves to the destination's cells).
TEST(XlsFilePartMembers, LibreOfficeOpensWhatFollowedEditsAndCopies) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile widened;
  OpenBook(widened, MembersPackage());
  widened.Get_Workbook().InsertAndCopyRange(0, Cols(1, 1), 0, 1, 0, 1, 2, 3);
  TXlsFile source, joined;
  OpenBook(source, PivotPackage());
  OpenBook(joined, PivotPackage());
  joined.InsertAndCopySheets(1, 3, 2, &source);
  TXlsFile named, nameTaken;
  OpenBook(named, NamedSourcePackage());
  nameTaken.NewFile(1);
  nameTaken.Get_Workbook().Get_Globals().SetSheetName(0, u"Data");
  nameTaken.InsertAndCopySheets(2, 2, 1, &named);
  const struct {
    const char* what;
    TXlsFile* file;
    const char* expected;
  } cases[] = {
      {"a column inserted", &widened,
       "A1:C4 ['Date', 'Column1', 'Amount']\n<worksheetSource ref=\"A1:C4\" sheet=\"Data\"/>\n"},
      {"copies joining the connections", &joined,
       "A1:B4 ['Date', 'Amount']\nA1:B4 ['Date', 'Amount']\nA1:B4 ['Date', 'Amount']\n"
       "<worksheetSource ref=\"A1:B4\" sheet=\"Data\"/>\n"},
      {"a pivot table taking its name along", &nameTaken,
       "<worksheetSource ref=\"A1:B4\" sheet=\"Data\"/>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> saved = SaveBook(*c.file);
    const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-query-lo", ".xlsx");
    {
      rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(saved));
    }
    const std::string out = testing_paths::RunPython(
        python,
        testing_paths::LibreOfficeConvertScript(
            "xlsx",
            "if not os.path.exists(converted):\n"
            "    print('NO-XLSX')\n"
            "else:\n"
            "    z = zipfile.ZipFile(converted)\n"
            "    tables = sorted((n for n in z.namelist()\n"
            "                     if re.match(r'xl/tables/table\\d+\\.xml$', n)),\n"
            "                    key=lambda n: int(re.search(r'\\d+', n).group(0)))\n"
            "    for n in tables:\n"
            "        t = z.read(n).decode()\n"
            "        print(re.search(r'<table [^>]*ref=\"([^\"]*)\"', t).group(1),\n"
            "              re.findall(r'<tableColumn [^>]*name=\"([^\"]*)\"', t))\n"
            "    for n in sorted(n for n in z.namelist() if 'pivotCacheDefinition' in n\n"
            "                    and n.endswith('.xml')):\n"
            "        print(re.search(r'<worksheetSource[^>]*>', z.read(n).decode()).group(0))\n"),
        {path.string()});
    std::filesystem::remove(path);
    if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    EXPECT_EQ(out, c.expected);
  }
}

namespace {

// `part` with every element given the prefix "x", its root declaring it instead of the default
// namespace.
std::string Prefixed(const std::string& part) {
  std::string text = std::regex_replace(part, std::regex("<(/?)([A-Za-z])"), "<$1x:$2");
  text.replace(text.find("xmlns="), 6, "xmlns:x=");
  return text;
}

}  // namespace

// A connections part whose root has a prefix is read by its namespace, not its prefix. Its
// connections go into a workbook with connections of its own under their names, each element
// keeping its namespace where it lands; and such a workbook takes the connections of sheets
// copied into it. A namespace-aware reader finds every connection with its id and name.
TEST(XlsFilePartMembers, PrefixedConnectionsPartsAreReadByTheirNamespace) {
  const std::vector<uint8_t> prefixed =
      package_parts::WithParts(PivotPackage(), {{u"xl/connections.xml", Prefixed(kConnections)}});
  const std::string python = testing_paths::PythonWith("zipfile");
  struct TCase {
    const char* what;
    std::vector<uint8_t> dest, source;
  } cases[] = {
      {"from a prefixed part", PivotPackage(), prefixed},
      {"into a prefixed part", prefixed, PivotPackage()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile source;
    OpenBook(source, c.source);
    TXlsFile dest;
    OpenBook(dest, c.dest);
    ASSERT_EQ(EditError([&] { dest.InsertAndCopySheets(1, 3, 2, &source); }), -1);
    const std::vector<uint8_t> saved = SaveBook(dest);
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(again.Get_Workbook().Get_Globals().ConnectionIds, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(again.Get_Workbook().Get_Globals().ConnectionNames,
              (std::vector<UString>{u"Statement", u"Statement 2", u"Statement 3"}));
    EXPECT_EQ(SheetOf(again, 3).XlsxQueryTables.Get_Item(0).ConnectionId, 3);
    if (python.empty()) continue;
    const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-prefixed", ".xlsx");
    rtl::WriteFileAtomically(path, saved);
    const std::string read = testing_paths::RunPython(
        python, R"PY(
import sys, zipfile, xml.etree.ElementTree as ET
main = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))
print(root.tag == main + 'connections',
      ','.join(c.get('id') + ':' + c.get('name') for c in root.findall(main + 'connection')),
      len(root.findall('.//' + main + 'textField')))
)PY",
        {path.string(), RelatedOfType(saved, "xl/workbook.xml", "connections")[0]});
    std::filesystem::remove(path);
    EXPECT_EQ(read, "True 1:Statement,2:Statement 2,3:Statement 3 6\n");
  }
}

// ---- what a pivot cache reads, taken along with sheets copied into another workbook

namespace {

// `text` with `from` (which it holds) replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `package`'s workbook part with `names` (definedName elements) added to its defined names.
std::vector<uint8_t> WithDefinedNames(const std::vector<uint8_t>& package,
                                      const std::string& names) {
  return package_parts::WithParts(
      package, {{u"xl/workbook.xml", Replaced(Part(package, "xl/workbook.xml"), "</definedNames>",
                                              names + "</definedNames>")}});
}

// The source of the cache the pivot table on sheet part `sheet` shows, as written: "name",
// "name@sheet" for a sheet's own name, "sheet!ref", the cacheSource element when it has no
// worksheetSource, or what is missing.
std::string CacheSourceOfPivotOn(const std::vector<uint8_t>& saved, const std::string& sheet) {
  const auto pivots = RelatedOfType(saved, sheet, "pivotTable");
  if (pivots.size() != 1) return "<" + std::to_string(pivots.size()) + " pivot tables>";
  const auto caches = RelatedOfType(saved, pivots[0], "pivotCacheDefinition");
  if (caches.size() != 1) return "<no cache>";
  const std::string cache = Part(saved, caches[0]);
  const size_t at = cache.find("<worksheetSource ");
  if (at == std::string::npos) {
    const size_t source = cache.find("<cacheSource ");
    return source == std::string::npos ? "<no source>"
                                       : cache.substr(source, cache.find('>', source) + 1 - source);
  }
  const std::string name = AttributeAt(cache, at, "name"), of = AttributeAt(cache, at, "sheet");
  if (!name.empty()) return of.empty() ? name : name + "@" + of;
  return of + "!" + AttributeAt(cache, at, "ref");
}

// The sheet part of the sheet named `name` in a saved package.
std::string SheetPartNamed(const std::vector<uint8_t>& saved, const std::string& name) {
  const std::string workbook = Part(saved, "xl/workbook.xml");
  const size_t at = workbook.find("<sheet name=\"" + name + "\"");
  if (at == std::string::npos) return "<no sheet " + name + ">";
  const auto rels = RelationshipsOf(saved, "xl/workbook.xml");
  const auto rel = rels.find(AttributeAt(workbook, at, "r:id"));
  return rel == rels.end() ? "<no relationship>" : rel->second.part;
}

// The pivot package whose cache consolidates Data!A1:B2, Data!A3:B4, Summary!C1:D4 and the
// workbook's name "Block" (Data!A1:B2), each range picked by an item of one page field.
std::vector<uint8_t> PagedConsolidationPackage() {
  std::string cache = Part(package_parts::WithParts(ConsolidationPackage(), {}),
                           "xl/pivotCache/pivotCacheDefinition1.xml");
  cache = Replaced(cache, R"(<rangeSets count="4">)",
                   R"(<pages count="1"><page count="4"><pageItem name="One"/>)"
                   R"(<pageItem name="Two"/><pageItem name="Three"/><pageItem name="Four"/>)"
                   R"(</page></pages><rangeSets count="4">)");
  for (const auto& [set, item] :
       std::vector<std::pair<std::string, std::string>>{{R"(<rangeSet ref="A1:B2")", "0"},
                                                        {R"(<rangeSet ref="A3:B4")", "1"},
                                                        {R"(<rangeSet ref="C1:D4")", "2"},
                                                        {R"(<rangeSet name="Block")", "3"}})
    cache = Replaced(cache, set, set + " i1=\"" + item + "\"");
  // (openpyxl wants a ref beside the name.)
  cache = Replaced(cache, R"(<rangeSet name="Block")", R"(<rangeSet ref="A1:B2" name="Block")");
  return WithDefinedNames(
      package_parts::WithParts(ConsolidationPackage(),
                               {{u"xl/pivotCache/pivotCacheDefinition1.xml", cache}}),
      R"(<definedName name="Block">Data!$A$1:$B$2</definedName>)");
}

}  // namespace

// A cache consolidating ranges goes along with its pivot table's sheet as a single source does:
// the copied sheet's ranges read the copy (under the copy's name as it changes), another sheet's
// the destination's sheet of that name or, without one, the source workbook's cells through an
// external relationship to its file (its title here), and nothing (written as "#REF!") where
// that workbook has nothing to link by; a range naming a defined name takes the name along. Its
// page fields go as they stand. Copied together with the sheet it reads, in either order, it
// reads that sheet's copy. A cache of scenarios goes as it stands. Our engine reads the ranges
// back from the package save and from an XLS save (whose ranges name the source's file),
// openpyxl from the package; xlrd opens the XLS save and LibreOffice the package save of a
// copy reading the source workbook, showing the pivot table's cells.
TEST(XlsFilePartMembers, ConsolidationAndScenarioCachesGoToAnotherWorkbook) {
  struct TCase {
    const char* what;
    const char16_t* title;
    bool destHasData;
    std::vector<int32_t> list;
    const char* sets;
    // The name Block's formula there.
    const char* block;
    // The XLS save's consolidation records (DCONREF 51, DCONNAME 52) and the ranges a package
    // saved from it names; empty where not checked.
    const char* xlsRanges;
    const char* throughXls;
  };
  const char* const ownSets = "Data!A1:B2 Data!A3:B4 Copied!C1:D4 Block";
  const char* const ownRecords = "51:Data 51:Data 51:Copied 52:Block";
  const TCase cases[] = {
      {"into a workbook with a sheet Data",
       u"",
       true,
       {2},
       ownSets,
       "=Data!$A$1:$B$2",
       ownRecords,
       ownSets},
      {"into a workbook without one",
       u"",
       false,
       {2},
       "!#REF! !#REF! Copied!C1:D4 !#REF!",
       "",
       "",
       ""},
      // (A package made from the XLS save leaves the cache out: Block reads another workbook,
      // whose cells a package's range set cannot be given.)
      {"into a workbook without one, from a titled workbook",
       u"Umsatz",
       false,
       {2},
       "[externalLinkPath External Umsatz]Data!A1:B2 [externalLinkPath External Umsatz]Data!A3:B4 "
       "Copied!C1:D4 Block",
       "=[Umsatz]Data!$A$1:$B$2",
       "51:[Umsatz]Data 51:[Umsatz]Data 51:Copied 52:Block",
       ""},
      {"with Data, listed after it",
       u"",
       false,
       {2, 1},
       ownSets,
       "=Data!$A$1:$B$2",
       ownRecords,
       ownSets},
      {"with Data, listed before it",
       u"",
       false,
       {1, 2},
       ownSets,
       "=Data!$A$1:$B$2",
       ownRecords,
       ownSets},
  };
  const std::string python = testing_paths::PythonWith("openpyxl");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile source;
    OpenBook(source, PagedConsolidationPackage());
    if (*c.title) source.SetStandardProperty(TPropertyId::Title, c.title);
    TXlsFile dest;
    dest.NewFile(1);
    if (c.destHasData) dest.Get_Workbook().Get_Globals().SetSheetName(0, u"Data");
    ASSERT_EQ(EditError([&] { dest.InsertAndCopySheets(c.list, 2, &source); }), -1);
    dest.Get_Workbook().Get_Globals().SetSheetName(dest.GetSheetIndex(u"Summary") - 1, u"Copied");
    std::vector<uint8_t> saved = SaveBook(dest);
    EXPECT_EQ(SavedRangeSets(saved), c.sets);
    const std::string cache = Part(saved, PartNamedBy(saved, "xl/workbook.xml", "pivotCache"));
    EXPECT_NE(cache.find(R"(<pageItem name="Four"/>)"), std::string::npos) << cache;
    EXPECT_NE(cache.find(R"(i1="3")"), std::string::npos) << cache;
    if (*c.block) {
      const int32_t name = dest.FindNamedRange(u"Block", 0);
      ASSERT_GT(name, 0);
      EXPECT_EQ(rtl::ToUtf8(dest.GetNamedRange(name).RangeFormula), c.block);
    }
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SavedRangeSets(SaveBook(again)), c.sets);
    const std::vector<uint8_t> xlsSaved =
        *c.xlsRanges ? SaveBook(dest, TFileFormats::Xls) : std::vector<uint8_t>();
    if (*c.xlsRanges) {
      TXlsFile xls;
      OpenBook(xls, xlsSaved);
      std::string ranges;
      std::istringstream records(CacheRecordListing(xls));
      for (std::string record; records >> record;)
        if (record.find(':') != std::string::npos) ranges += (ranges.empty() ? "" : " ") + record;
      EXPECT_EQ(ranges, c.xlsRanges);
      if (*c.throughXls) EXPECT_EQ(SavedRangeSets(SaveBook(xls)), c.throughXls);
    }
    if (python.empty()) continue;
    const std::filesystem::path path =
        testing_paths::UniqueTempPath("quorvex-consolidated", ".xlsx");
    rtl::WriteFileAtomically(path, saved);
    const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
p = openpyxl.load_workbook(sys.argv[1])['Copied']._pivots[0]
c = p.cache.cacheSource.consolidation
print(' '.join(s.name or '%s!%s' % (s.sheet or '', s.ref) for s in c.rangeSets),
      len(c.pages[0].pageItem))
)",
                                                      {path.string()});
    // openpyxl reads a range of another workbook without its relationship.
    std::string ranges = c.sets;
    for (size_t at = ranges.find('['); at != std::string::npos; at = ranges.find('[', at))
      ranges.erase(at, ranges.find(']', at) + 1 - at);
    EXPECT_EQ(read, ranges + " 4\n");
    if (*c.title) {
      // xlrd opens the XLS save, and LibreOffice the package save: it shows the pivot table's
      // cells (it keeps no pivot table of consolidated ranges).
      if (const std::string xlrd = testing_paths::PythonWith("xlrd"); !xlrd.empty()) {
        const std::filesystem::path xlsPath =
            testing_paths::UniqueTempPath("quorvex-consolidated", ".xls");
        rtl::WriteFileAtomically(xlsPath, xlsSaved);
        EXPECT_EQ(testing_paths::RunPython(xlrd, R"(
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Copied')
print([s.row_values(r) for r in range(s.nrows)])
)",
                                           {xlsPath.string()}),
                  "[[''], [''], ['Sum of Amount'], [60.0]]\n");
        std::filesystem::remove(xlsPath);
      }
      const std::vector<std::string> shown = testing_paths::RunLibreOfficeEach(
          python, "xlsx",
          "import openpyxl\n"
          "s = openpyxl.load_workbook(converted)['Copied']\n"
          "print([[c.value for c in row] for row in s.iter_rows()])\n",
          {{path.string()}});
      if (!shown.empty() && shown[0] == "NO-SOFFICE\n")
        std::cout << "LibreOffice (soffice) is not installed: its check of the copy is skipped\n";
      else
        EXPECT_EQ(shown, std::vector<std::string>{"[[None], [None], ['Sum of Amount'], [60]]\n"});
    }
    std::filesystem::remove(path);
  }
  {
    // Edits of the destination leave the ranges read in the source workbook alone, also on a
    // sheet that has since taken their sheet's name: rows inserted and deleted there, the sheet
    // renamed away and deleted.
    TXlsFile source;
    OpenBook(source, PagedConsolidationPackage());
    source.SetStandardProperty(TPropertyId::Title, u"Umsatz");
    TXlsFile dest;
    dest.NewFile(2);
    ASSERT_EQ(EditError([&] { dest.InsertAndCopySheets(2, 3, 1, &source); }), -1);  // as Sheet3
    TWorkbook& book = dest.Get_Workbook();
    book.Get_Globals().SetSheetName(0, u"Data");
    book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2);
    book.DeleteRange(0, Rows(2, 3), 2, true);
    book.Get_Globals().SetSheetName(0, u"Other");
    book.Get_Globals().SetSheetName(1, u"Data");
    dest.Set_ActiveSheet(2);
    dest.DeleteSheet(1);
    const std::vector<uint8_t> saved = SaveBook(dest);
    EXPECT_EQ(SavedRangeSets(saved),
              "[externalLinkPath External Umsatz]Data!A1:B2 [externalLinkPath External "
              "Umsatz]Data!A3:B4 Sheet3!C1:D4 Block");
  }
  {
    // A cache of scenarios goes as it stands.
    const std::string scenarios = R"(<cacheSource type="scenario"/>)";
    TXlsFile of;
    OpenBook(of, package_parts::WithParts(
                     PivotPackage(),
                     {{u"xl/pivotCache/pivotCacheDefinition1.xml",
                       Replaced(kCacheDefinition,
                                R"(<cacheSource type="worksheet">)"
                                R"(<worksheetSource ref="A1:B4" sheet="Data"/></cacheSource>)",
                                scenarios)}}));
    TXlsFile dest;
    dest.NewFile(1);
    ASSERT_EQ(EditError([&] { dest.InsertAndCopySheets(2, 2, 1, &of); }), -1);
    const std::vector<uint8_t> saved = SaveBook(dest);
    EXPECT_EQ(CacheSourceOfPivotOn(saved, "xl/worksheets/sheet2.xml"), scenarios);
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SheetOf(again, 1).XlsxPivotTables.Get_Count(), 1);
  }
  // A range set whose cells cannot be told still refuses the copy, nothing changed.
  TXlsFile unread;
  OpenBook(unread, ConsolidationPackage(R"(ref="C1:D4 F1:F4")"));
  TXlsFile dest;
  dest.NewFile(1);
  EXPECT_EQ(EditError([&] { dest.InsertAndCopySheets(2, 2, 1, &unread); }), 26);
  EXPECT_EQ(dest.Get_SheetCount(), 1);
}

namespace {

// The pivot package whose cache reads "Sales" of Data's own (Data!A1:B4), beside a global
// "Sales" naming other cells (Data!A1:A2).
std::vector<uint8_t> LocalNameSourcePackage() {
  return WithDefinedNames(
      package_parts::WithParts(PivotPackage(),
                               {{u"xl/pivotCache/pivotCacheDefinition1.xml",
                                 Replaced(kCacheDefinition, R"(ref="A1:B4" sheet="Data")",
                                          R"(name="Sales" sheet="Data")")}}),
      R"(<definedName name="Sales">Data!$A$1:$A$2</definedName>)"
      R"(<definedName name="Sales" localSheetId="0">Data!$A$1:$B$4</definedName>)");
}

}  // namespace

// A cache reading a name of a sheet's own reads that sheet's name, never a global name of the
// same text: copied with that sheet it reads the copy's (the copy takes the sheet's names), into
// a workbook whose sheet of that name has one it reads that one, and otherwise the name goes
// along as a global one reading the source's sheet through a link (lost where there is nothing
// to link by). Renaming the sheet renames it in the cache; deleting it loses the source. The
// XLS save reads the same cells back.
TEST(XlsFilePartMembers, PivotCachesReadingASheetsOwnNameReadThatName) {
  TXlsFile source;
  OpenBook(source, LocalNameSourcePackage());
  ASSERT_EQ(source.Get_Workbook().Get_Globals().XlsxPivotCaches.Get_Item(0).SourceSheet, u"Data");
  {
    // In place: renamed, then deleted.
    TXlsFile file;
    OpenBook(file, LocalNameSourcePackage());
    file.Get_Workbook().Get_Globals().SetSheetName(0, u"Ledger");
    EXPECT_EQ(CacheSourceOfPivotOn(SaveBook(file), SummaryPart()), "Sales@Ledger");
    file.Get_Workbook().DeleteSheets(0, 1);
    EXPECT_EQ(CacheSourceOfPivotOn(SaveBook(file), "xl/worksheets/sheet1.xml"), "!#REF!");
  }
  {
    // Both sheets, Summary first: the copy of Data brings its Sales; no global one comes.
    TXlsFile dest;
    dest.NewFile(1);
    const std::array<int32_t, 2> both{2, 1};
    ASSERT_EQ(EditError([&] { dest.InsertAndCopySheets(both, 1, &source); }), -1);
    EXPECT_EQ(dest.FindNamedRange(u"Sales", 0), 0);
    const std::vector<uint8_t> saved = SaveBook(dest);
    EXPECT_EQ(CacheSourceOfPivotOn(saved, SheetPartNamed(saved, "Summary")), "Sales@Data");
    // Saved as XLS, the cache reads Data's own name; a package saved from it too.
    TXlsFile xls;
    OpenBook(xls, SaveBook(dest, TFileFormats::Xls));
    const std::vector<uint8_t> back = SaveBook(xls);
    EXPECT_EQ(CacheSourceOfPivotOn(back, SheetPartNamed(back, "Summary")), "Sales@Data");
  }
  {
    // Into a workbook whose Data has a Sales of its own.
    TXlsFile dest;
    dest.NewFile(1);
    dest.Get_Workbook().Get_Globals().SetSheetName(0, u"Data");
    const TXlsNamedRange own(u"Sales", 1, u"=Data!$C$1:$D$9");
    dest.SetNamedRange(own);
    dest.InsertAndCopySheets(2, 2, 1, &source);
    EXPECT_EQ(dest.FindNamedRange(u"Sales", 0), 0);
    EXPECT_EQ(CacheSourceOfPivotOn(SaveBook(dest), "xl/worksheets/sheet2.xml"), "Sales@Data");
  }
  {
    // Without Data: the name goes along as a global one, through a link to the source.
    TXlsFile titled;
    OpenBook(titled, LocalNameSourcePackage());
    titled.SetStandardProperty(TPropertyId::Title, u"Umsatz");
    TXlsFile dest;
    dest.NewFile(1);
    dest.InsertAndCopySheets(2, 2, 1, &titled);
    const int32_t name = dest.FindNamedRange(u"Sales", 0);
    ASSERT_GT(name, 0);
    EXPECT_EQ(rtl::ToUtf8(dest.GetNamedRange(name).RangeFormula), "=[Umsatz]Data!$A$1:$B$4");
    EXPECT_EQ(CacheSourceOfPivotOn(SaveBook(dest), "xl/worksheets/sheet2.xml"), "Sales");
    // Nothing to link by: lost.
    TXlsFile untitled;
    untitled.NewFile(1);
    untitled.InsertAndCopySheets(2, 2, 1, &source);
    EXPECT_EQ(CacheSourceOfPivotOn(SaveBook(untitled), "xl/worksheets/sheet2.xml"), "!#REF!");
  }
  {
    // A pivot table over a name of its own sheet reads the copy's name, under the copy's name.
    TXlsFile own;
    OpenBook(
        own,
        WithDefinedNames(
            package_parts::WithParts(OwnSheetPivotPackage(),
                                     {{u"xl/pivotCache/pivotCacheDefinition1.xml",
                                       Replaced(kCacheDefinition, R"(ref="A1:B4" sheet="Data")",
                                                R"(name="Mine" sheet="Summary")")}}),
            R"(<definedName name="Mine" localSheetId="1">Summary!$C$1:$D$4</definedName>)"));
    TXlsFile dest;
    dest.NewFile(1);
    dest.InsertAndCopySheets(2, 2, 1, &own);
    dest.Get_Workbook().Get_Globals().SetSheetName(1, u"Copied");
    EXPECT_EQ(CacheSourceOfPivotOn(SaveBook(dest), "xl/worksheets/sheet2.xml"), "Mine@Copied");
  }
}

namespace {

// Pivot tables reading each other's sheets' tables: Summary's PivotTable1 (cache 3) reads Data's
// table "ExternalData_1"; Data's PivotTable2 at E3:E4 (cache 5) reads Summary's table "Notes"
// (C1:D4).
std::vector<uint8_t> CircleOfTablesPackage() {
  const std::vector<uint8_t> base = OwnSheetPivotPackage();
  const std::string notes =
      kDecl + R"(<table xmlns=")" + kMain +
      R"(" id="2" name="Notes" displayName="Notes" ref="C1:D4" totalsRowShown="0">)"
      R"(<autoFilter ref="C1:D4"/><tableColumns count="2"><tableColumn id="1" name="Date"/>)"
      R"(<tableColumn id="2" name="Amount"/></tableColumns></table>)";
  const std::string pivot2 = Replaced(Replaced(kPivotTable, R"(name="PivotTable1" cacheId="3")",
                                               R"(name="PivotTable2" cacheId="5")"),
                                      R"(<location ref="A3:A4")", R"(<location ref="E3:E4")");
  const std::string onSheet = R"(ref="A1:B4" sheet="Data")";
  std::string types = Part(base, "[Content_Types].xml");
  types = Replaced(
      types, "</Types>",
      Override("/xl/tables/table2.xml", kCt + "table+xml") +
          Override("/xl/pivotTables/pivotTable2.xml", kCt + "pivotTable+xml") +
          Override("/xl/pivotCache/pivotCacheDefinition2.xml", kCt + "pivotCacheDefinition+xml") +
          Override("/xl/pivotCache/pivotCacheRecords2.xml", kCt + "pivotCacheRecords+xml") +
          "</Types>");
  return package_parts::WithParts(
      base,
      {{u"[Content_Types].xml", types},
       {u"xl/workbook.xml", Replaced(Part(base, "xl/workbook.xml"), "</pivotCaches>",
                                     R"(<pivotCache cacheId="5" r:id="rId6"/></pivotCaches>)")},
       {u"xl/_rels/workbook.xml.rels",
        Replaced(
            Part(base, "xl/_rels/workbook.xml.rels"), "</Relationships>",
            Rel("rId6", RelType("pivotCacheDefinition"), "pivotCache/pivotCacheDefinition2.xml") +
                "</Relationships>")},
       {u"xl/worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", RelType("table"), "../tables/table1.xml") +
             Rel("rId2", RelType("pivotTable"), "../pivotTables/pivotTable2.xml"))},
       {u"xl/worksheets/sheet2.xml",
        Replaced(Part(base, "xl/worksheets/sheet2.xml"), "</sheetData>",
                 R"(</sheetData><tableParts count="1"><tablePart r:id="rId2"/></tableParts>)")},
       {u"xl/worksheets/_rels/sheet2.xml.rels",
        Rels(Rel("rId1", RelType("pivotTable"), "../pivotTables/pivotTable1.xml") +
             Rel("rId2", RelType("table"), "../tables/table2.xml"))},
       {u"xl/tables/table2.xml", notes},
       {u"xl/pivotTables/pivotTable2.xml", pivot2},
       {u"xl/pivotTables/_rels/pivotTable2.xml.rels",
        Rels(Rel("rId1", RelType("pivotCacheDefinition"),
                 "../pivotCache/pivotCacheDefinition2.xml"))},
       {u"xl/pivotCache/pivotCacheDefinition1.xml",
        Replaced(kCacheDefinition, onSheet, R"(name="ExternalData_1")")},
       {u"xl/pivotCache/pivotCacheDefinition2.xml",
        Replaced(kCacheDefinition, onSheet, R"(name="Notes")")},
       {u"xl/pivotCache/_rels/pivotCacheDefinition2.xml.rels",
        Rels(Rel("rId1", RelType("pivotCacheRecords"), "pivotCacheRecords2.xml"))},
       {u"xl/pivotCache/pivotCacheRecords2.xml", kCacheRecords}});
}

}  // namespace

// Sheets whose pivot tables read each other's tables copy together in either order: each cache
// reads the other sheet's copy's table, under the name it takes in the destination (which has an
// "ExternalData_1" of its own, so the copy of Data's table is named otherwise). Read back by our
// engine from the package and from an XLS save (where tables are their cells), and by openpyxl
// and LibreOffice.
TEST(XlsFilePartMembers, PivotTablesReadingEachOthersTablesCopyTogether) {
  TXlsFile source;
  OpenBook(source, CircleOfTablesPackage());
  ASSERT_EQ(SheetOf(source, 0).XlsxPivotTables.Get_Count(), 1);
  const std::string python = testing_paths::PythonWith("openpyxl");
  std::vector<uint8_t> last;
  for (const std::array<int32_t, 2> list : {std::array<int32_t, 2>{1, 2}, {2, 1}}) {
    SCOPED_TRACE(list[0]);
    TXlsFile dest;
    OpenBook(dest, PivotPackage());
    dest.Get_Workbook().Get_Globals().SetSheetName(0, u"Bank");
    dest.Get_Workbook().Get_Globals().SetSheetName(1, u"Report");
    ASSERT_EQ(EditError([&] { dest.InsertAndCopySheets(list, 3, &source); }), -1);
    const TSheet& data = SheetOf(dest, dest.GetSheetIndex(u"Data") - 1);
    ASSERT_EQ(data.XlsxTables.Get_Count(), 1);
    const std::string ledger = rtl::ToUtf8(data.XlsxTables.Get_Item(0).RefName());
    EXPECT_NE(ledger, "ExternalData_1");
    const std::vector<uint8_t> saved = SaveBook(dest);
    last = saved;
    EXPECT_EQ(CacheSourceOfPivotOn(saved, SheetPartNamed(saved, "Summary")), ledger);
    EXPECT_EQ(CacheSourceOfPivotOn(saved, SheetPartNamed(saved, "Data")), "Notes");
    // The destination's own cache reads its own table still.
    EXPECT_EQ(CacheSourceOfPivotOn(saved, SheetPartNamed(saved, "Report")), "Bank!A1:B4");
    TXlsFile again;
    OpenBook(again, saved);
    const std::vector<uint8_t> resaved = SaveBook(again);
    EXPECT_EQ(CacheSourceOfPivotOn(resaved, SheetPartNamed(resaved, "Summary")), ledger);
    TXlsFile xls;
    OpenBook(xls, SaveBook(dest, TFileFormats::Xls));
    const std::vector<uint8_t> back = SaveBook(xls);
    EXPECT_EQ(CacheSourceOfPivotOn(back, SheetPartNamed(back, "Summary")), "Data!A1:B4");
    EXPECT_EQ(CacheSourceOfPivotOn(back, SheetPartNamed(back, "Data")), "Summary!C1:D4");
    if (python.empty()) continue;
    const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-circle", ".xlsx");
    rtl::WriteFileAtomically(path, saved);
    const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for name in ('Data', 'Summary'):
    p = wb[name]._pivots[0]
    print(name, p.name, p.cache.cacheSource.worksheetSource.name, list(wb[name].tables.keys()))
)",
                                                      {path.string()});
    std::filesystem::remove(path);
    EXPECT_EQ(read, "Data PivotTable2 Notes ['" + ledger + "']\nSummary PivotTable1 " + ledger +
                        " ['Notes']\n");
  }
  // LibreOffice finds the cells each cache reads through the copies' tables: its own save names
  // them by sheet and range.
  const std::string zip = testing_paths::PythonWith("zipfile");
  if (zip.empty()) GTEST_SKIP() << "python3 is not installed: the LibreOffice check is skipped";
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-circle-lo", ".xlsx");
  rtl::WriteFileAtomically(path, last);
  const std::string out = testing_paths::RunPython(
      zip,
      testing_paths::LibreOfficeConvertScript(
          "xlsx",
          "if not os.path.exists(converted):\n"
          "    print('NO-XLSX')\n"
          "else:\n"
          "    z = zipfile.ZipFile(converted)\n"
          "    print(sorted(re.search(r'<worksheetSource[^>]*>', z.read(n).decode()).group(0)\n"
          "                 for n in z.namelist()\n"
          "                 if re.match(r'xl/pivotCache/pivotCacheDefinition\\d+\\.xml$', n)))\n"),
      {path.string()});
  std::filesystem::remove(path);
  if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(out,
            "['<worksheetSource ref=\"A1:B4\" sheet=\"Bank\"/>', "
            "'<worksheetSource ref=\"A1:B4\" sheet=\"Data\"/>', "
            "'<worksheetSource ref=\"C1:D4\" sheet=\"Summary\"/>']\n");
}
