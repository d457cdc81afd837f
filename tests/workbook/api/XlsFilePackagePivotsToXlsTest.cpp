// The pivot tables of a package reach the XLS copy as pivot records: the cache they show as the
// workbook's records and a stream of the cache storage, each table as its sheet's view records.
// Our own reader of XLS pivot records reads them back, olefile sees the cache's stream, xlrd reads
// the cells, and LibreOffice shows the pivot table with its fields. A table the records cannot
// hold is left out whole, named for the caller, and the rest is saved. Query tables go in with
// the source of the connection they read, where the records name its kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/model/ChartViews.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/formats/XlsFormatRecords.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsQueryFields.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xls/XlsPivotRecords.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/XlsxPivotsInXls.h"

namespace {

namespace fs = std::filesystem;
using namespace xlsxtest;
using file_streams::Open;
using file_streams::SaveAs;

const std::string kCt = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

std::string Cell(const std::string& ref, const std::string& value) {
  const bool number = value.find_first_not_of("0123456789.") == std::string::npos;
  return number ? R"(<c r=")" + ref + R"("><v>)" + value + "</v></c>"
                : R"(<c r=")" + ref + R"(" t="inlineStr"><is><t>)" + value + "</t></is></c>";
}

std::string Row(int row, const std::vector<std::string>& values) {
  std::string text = R"(<row r=")" + std::to_string(row) + R"(">)";
  for (size_t c = 0; c < values.size(); ++c)
    text += Cell(std::string(1, static_cast<char>('A' + c)) + std::to_string(row), values[c]);
  return text + "</row>";
}

/// A pivot table part over cache 5 at `ref`, with Region on rows, Fruit on the page and the sum
/// of Sales as its data.
std::string PivotTable(const std::string& name, const std::string& ref) {
  return kDecl + R"(<pivotTableDefinition xmlns=")" + kMain + R"(" name=")" + name +
         R"(" cacheId="5" dataCaption="Values" rowGrandTotals="1" colGrandTotals="1">)"
         R"(<location ref=")" +
         ref +
         R"(" firstHeaderRow="1" firstDataRow="1" firstDataCol="1" rowPageCount="1")"
         R"( colPageCount="1"/><pivotFields count="3">)"
         R"(<pivotField axis="axisRow" showAll="0"><items count="3"><item x="0"/><item x="1"/>)"
         R"(<item t="default"/></items></pivotField>)"
         R"(<pivotField axis="axisPage" showAll="0"><items count="3"><item x="0"/><item x="1"/>)"
         R"(<item t="default"/></items></pivotField>)"
         R"(<pivotField dataField="1" showAll="0"/></pivotFields>)"
         R"(<rowFields count="1"><field x="0"/></rowFields>)"
         R"(<rowItems count="3"><i><x/></i><i><x v="1"/></i><i t="grand"><x/></i></rowItems>)"
         R"(<colItems count="1"><i/></colItems>)"
         R"(<pageFields count="1"><pageField fld="1" hier="-1"/></pageFields>)"
         R"(<dataFields count="1"><dataField name="Sum of Sales" fld="2" baseField="0")"
         R"( baseItem="0"/></dataFields></pivotTableDefinition>)";
}

using TEdits = std::vector<std::pair<std::string, std::string>>;

/// Data!A1:C5 holds the sales; Report shows pivot table "Sales by region" over them at A3:B6,
/// and `farRef` places a second table of the same cache. The parts `extra` join them; then each
/// edit's text (the first) of any part becomes the second, in turn.
std::vector<uint8_t> PivotPackage(const std::string& farRef, const TEdits& edits,
                                  const std::vector<TEntry>& extra = {}) {
  const std::string data =
      Worksheet("<sheetData>" + Row(1, {"Region", "Fruit", "Sales"}) +
                Row(2, {"North", "Apple", "10"}) + Row(3, {"South", "Apple", "20"}) +
                Row(4, {"North", "Pear", "5"}) + Row(5, {"South", "Pear", "7.5"}) + "</sheetData>");
  const std::string report =
      Worksheet("<sheetData>" + Row(1, {"Fruit", "(All)"}) +
                Row(3, {"Row Labels", "Sum of Sales"}) + Row(4, {"North", "15"}) +
                Row(5, {"South", "27.5"}) + Row(6, {"Grand Total", "42.5"}) + "</sheetData>");
  const std::string definition =
      kDecl + R"(<pivotCacheDefinition xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
      R"(" r:id="rId1" refreshedBy="Ann" refreshedDate="45000.5" recordCount="4">)"
      R"(<cacheSource type="worksheet"><worksheetSource ref="A1:C5" sheet="Data"/>)"
      R"(</cacheSource><cacheFields count="3">)"
      R"(<cacheField name="Region" numFmtId="0"><sharedItems count="2"><s v="North"/>)"
      R"(<s v="South"/></sharedItems></cacheField>)"
      R"(<cacheField name="Fruit" numFmtId="0"><sharedItems count="2"><s v="Apple"/>)"
      R"(<s v="Pear"/></sharedItems></cacheField>)"
      R"(<cacheField name="Sales" numFmtId="0"><sharedItems containsSemiMixedTypes="0")"
      R"( containsString="0" containsNumber="1" minValue="5" maxValue="20"/></cacheField>)"
      R"(</cacheFields></pivotCacheDefinition>)";
  const std::string records =
      kDecl + R"(<pivotCacheRecords xmlns=")" + kMain +
      R"(" count="4">)"
      R"(<r><x/><x/><n v="10"/></r><r><x v="1"/><x/><n v="20"/></r>)"
      R"(<r><x/><x v="1"/><n v="5"/></r><r><x v="1"/><x v="1"/><n v="7.5"/></r>)"
      R"(</pivotCacheRecords>)";
  std::string sheetRels = Rel("rId1", RelType("pivotTable"), "../pivotTables/pivotTable1.xml");
  std::vector<TEntry> entries = {
      {"[Content_Types].xml",
       kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
           R"(<Default Extension="rels" )"
           R"(ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/>)" +
           Override("/xl/workbook.xml", kWorkbookType) +
           Override("/xl/worksheets/sheet1.xml", kCt + "worksheet+xml") +
           Override("/xl/worksheets/sheet2.xml", kCt + "worksheet+xml") +
           Override("/xl/pivotTables/pivotTable1.xml", kCt + "pivotTable+xml") +
           Override("/xl/pivotTables/pivotTable2.xml", kCt + "pivotTable+xml") +
           Override("/xl/pivotCache/pivotCacheDefinition1.xml", kCt + "pivotCacheDefinition+xml") +
           Override("/xl/pivotCache/pivotCacheRecords1.xml", kCt + "pivotCacheRecords+xml") +
           "</Types>"},
      {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
      {"xl/workbook.xml",
       kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
           R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
           R"(<sheet name="Report" sheetId="2" r:id="rId2"/></sheets>)"
           R"(<pivotCaches><pivotCache cacheId="5" r:id="rId3"/></pivotCaches></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
            Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
            Rel("rId3", RelType("pivotCacheDefinition"), "pivotCache/pivotCacheDefinition1.xml"))},
      {"xl/worksheets/sheet1.xml", data},
      {"xl/worksheets/sheet2.xml", report},
      {"xl/pivotCache/pivotCacheDefinition1.xml", definition},
      {"xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
       Rels(Rel("rId1", RelType("pivotCacheRecords"), "pivotCacheRecords1.xml"))},
      {"xl/pivotCache/pivotCacheRecords1.xml", records},
      {"xl/pivotTables/pivotTable1.xml", PivotTable("Sales by region", "A3:B6")},
      {"xl/pivotTables/_rels/pivotTable1.xml.rels",
       Rels(Rel("rId1", RelType("pivotCacheDefinition"),
                "../pivotCache/pivotCacheDefinition1.xml"))},
  };
  if (!farRef.empty()) {
    sheetRels += Rel("rId2", RelType("pivotTable"), "../pivotTables/pivotTable2.xml");
    entries.push_back({"xl/pivotTables/pivotTable2.xml", PivotTable("Far table", farRef)});
    entries.push_back({"xl/pivotTables/_rels/pivotTable2.xml.rels",
                       Rels(Rel("rId1", RelType("pivotCacheDefinition"),
                                "../pivotCache/pivotCacheDefinition1.xml"))});
  }
  entries.push_back({"xl/worksheets/_rels/sheet2.xml.rels", Rels(sheetRels)});
  entries.insert(entries.end(), extra.begin(), extra.end());
  for (const auto& [from, to] : edits)
    for (TEntry& e : entries)
      for (size_t at = e.text.find(from); at != std::string::npos; at = e.text.find(from, at))
        e.text.replace(at, from.size(), to), at += to.size();
  return Zip(entries);
}

std::vector<uint8_t> PivotPackage(const std::string& farRef = "", const std::string& from = "",
                                  const std::string& to = "") {
  return PivotPackage(farRef, from.empty() ? TEdits{} : TEdits{{from, to}});
}

/// The streams of the cache storage of the compound file `image`, by name.
std::map<UString, TBytes> CacheStreams(const std::vector<uint8_t>& image) {
  rtl::TMemoryStream in(image);
  TOle2File ole(in);
  TBytes root;
  const std::vector<TOle2NewEntry> entries = ole.ReadEntries(root);
  std::map<UString, TBytes> streams;
  for (const TOle2NewEntry& e : entries)
    if (e.Parent >= 0 &&
        entries[static_cast<size_t>(e.Parent)].Name == UString(TXlsPivotRecords::kCacheStorage))
      streams.emplace(e.Name, e.Data);
  return streams;
}

TEST(XlsFilePackagePivotsToXls, PivotTablesReachTheXlsCopyAsPivotRecords) {
  TXlsFile file;
  Open(file, PivotPackage());
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  // The package's workbook keeps its parts: a package save after the XLS one holds the table.
  EXPECT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(1)->PivotViews.Get_Count(), 0);
  EXPECT_EQ(file.Get_Workbook().Get_Globals().PivotAndConsolidation.Get_Count(), 0);

  TXlsFile copy;
  Open(copy, xls);
  const std::map<UString, TBytes> streams = CacheStreams(xls);
  ASSERT_EQ(streams.count(u"0001"), 1u);
  const auto caches = TXlsPivotRecords::ReadCaches(
      copy.Get_Workbook().Get_Globals(), [&](int32_t id) -> const TBytes* {
        const auto found = streams.find(TXlsPivotRecords::StreamName(id));
        return found == streams.end() ? nullptr : &found->second;
      });
  ASSERT_EQ(caches.size(), 1u);
  ASSERT_TRUE(caches[0]);
  const TBiffPivotCache& cache = *caches[0];
  EXPECT_EQ(cache.SourceSheet, u"Data");
  EXPECT_EQ(cache.SourceRange.Top, 0);
  EXPECT_EQ(cache.SourceRange.Bottom, 4);
  EXPECT_EQ(cache.SourceRange.Right, 2);
  EXPECT_EQ(cache.RefreshedBy, u"Ann");
  ASSERT_EQ(cache.Fields.size(), 3u);
  EXPECT_EQ(cache.Fields[0].Name, u"Region");
  EXPECT_EQ(cache.Fields[2].Name, u"Sales");
  // A field without shared items keeps its values in the records.
  EXPECT_TRUE(cache.Fields[2].Items.empty());
  ASSERT_TRUE(cache.RecordsRead);
  ASSERT_EQ(cache.Records.size(), 4u);
  EXPECT_EQ(cache.Records[3][0].Index, 1);
  EXPECT_EQ(cache.Records[3][1].Index, 1);
  EXPECT_EQ(cache.Records[3][2].Index, -1);
  EXPECT_EQ(cache.Records[3][2].Value.Number, 7.5);

  const auto tables = TXlsPivotRecords::ReadTables(*copy.Get_Workbook().Get_Sheets().Get_Item(1));
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_TRUE(tables[0]);
  const TBiffPivotTable& t = *tables[0];
  EXPECT_EQ(t.Name, u"Sales by region");
  EXPECT_EQ(t.DataCaption, u"Values");
  EXPECT_EQ(t.CacheIndex, 0);
  EXPECT_EQ(t.Location.Top, 2);
  EXPECT_EQ(t.Location.Bottom, 5);
  EXPECT_EQ(t.Location.Right, 1);
  EXPECT_EQ(t.FirstDataRow, 3);
  EXPECT_EQ(t.FirstDataCol, 1);
  ASSERT_EQ(t.Fields.size(), 3u);
  EXPECT_EQ(t.Fields[0].Axis, 0x01);
  EXPECT_EQ(t.Fields[1].Axis, 0x04);
  EXPECT_EQ(t.Fields[2].Axis, 0x08);
  ASSERT_EQ(t.Fields[0].Items.size(), 3u);
  EXPECT_EQ(t.Fields[0].Items[1].CacheIndex, 1);
  EXPECT_EQ(t.Fields[0].Items[2].Type, 1);
  EXPECT_EQ(t.RowFields, std::vector<int32_t>{0});
  ASSERT_EQ(t.PageFields.size(), 1u);
  EXPECT_EQ(t.PageFields[0].Field, 1);
  EXPECT_EQ(t.PageFields[0].Item, 0x7FFD);
  ASSERT_EQ(t.DataFields.size(), 1u);
  EXPECT_EQ(t.DataFields[0].Field, 2);
  EXPECT_EQ(t.DataFields[0].Name, std::optional<UString>(u"Sum of Sales"));
  ASSERT_TRUE(t.RowLines);
  ASSERT_EQ(t.RowLines->size(), 3u);
  EXPECT_EQ((*t.RowLines)[1].Items, std::vector<int32_t>{1});
  EXPECT_EQ((*t.RowLines)[2].Type, 13);
  ASSERT_TRUE(t.ColLines);
  EXPECT_EQ(t.ColLines->size(), 1u);

  // A workbook read from an XLS file holds no package pivot tables to add.
  const TXlsxPivotsInXls none(copy.Get_Workbook());
  EXPECT_TRUE(none.Streams().empty());
}

TEST(XlsFilePackagePivotsToXls, ATableTheRecordsCannotHoldIsLeftOutAndNamed) {
  TXlsFile file;
  Open(file, PivotPackage("IW3:IX6"));  // past the XLS grid's last column
  {
    const TXlsxPivotsInXls pivots(file.Get_Workbook());
    EXPECT_EQ(pivots.LeftOut(), std::vector<UString>{u"Report!Far table"});
    EXPECT_EQ(pivots.Streams().size(), 1u);
  }
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  Open(copy, xls);
  const auto tables = TXlsPivotRecords::ReadTables(*copy.Get_Workbook().Get_Sheets().Get_Item(1));
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_TRUE(tables[0]);
  EXPECT_EQ(tables[0]->Name, u"Sales by region");
}

// A cache of another workbook's cells or name keeps its source in the XLS copy: the file of the
// definition's external relationship, the sheet, the range or name. A file the package does not
// name (no such relationship, or one inside the package), or a path with brackets the records
// would read as the sheet's, leaves the table out.
TEST(XlsFilePackagePivotsToXls, CachesOfAnotherWorkbookKeepTheirSource) {
  const auto external = [](const std::string& target, const std::string& mode) {
    return TEdits{{R"(Target="pivotCacheRecords1.xml"/>)", R"(Target="pivotCacheRecords1.xml"/>)"
                                                           R"(<Relationship Id="rId2" Type=")" +
                                                               RelType("externalLinkPath") +
                                                               R"(" Target=")" + target + "\"" +
                                                               mode + "/>"}};
  };
  struct TCase {
    const char* What;
    std::string Source;  // the worksheetSource's attributes after the sheet's
    TEdits Rels;
    /// The source read back from the XLS copy: file, sheet, range or name; empty: left out.
    const char* Read;
  };
  const std::string byId = R"( r:id="rId2")";
  const std::vector<TCase> cases = {
      {"cells on a drive", byId, external("file:///C:/data/b.xls", R"( TargetMode="External")"),
       "C:\\data\\b.xls|Data|A1:C5|"},
      {"cells beside this workbook", byId, external("b.xls", R"( TargetMode="External")"),
       "b.xls|Data|A1:C5|"},
      {"a name", R"( name="Prices")" + byId,
       external("file:///C:/data/b.xls", R"( TargetMode="External")"),
       "C:\\data\\b.xls|Data||Prices"},
      {"no relationship of that id", byId, {}, ""},
      {"a relationship inside the package", byId, external("b.xls", ""), ""},
      {"brackets in the path", byId,
       external("file:///C:/da[ta]/b.xls", R"( TargetMode="External")"), ""},
  };
  for (const TCase& c : cases) {
    TEdits edits = c.Rels;
    edits.push_back({R"(sheet="Data"/>)", R"(sheet="Data")" + c.Source + "/>"});
    TXlsFile file;
    Open(file, PivotPackage("", edits));
    const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
    TXlsFile copy;
    Open(copy, xls);
    const std::map<UString, TBytes> streams = CacheStreams(xls);
    const auto caches = TXlsPivotRecords::ReadCaches(
        copy.Get_Workbook().Get_Globals(), [&](int32_t id) -> const TBytes* {
          const auto found = streams.find(TXlsPivotRecords::StreamName(id));
          return found == streams.end() ? nullptr : &found->second;
        });
    std::string read;
    if (!caches.empty()) {
      ASSERT_TRUE(caches[0]) << c.What;
      const TBiffPivotCache& cache = *caches[0];
      read = rtl::ToUtf8(cache.SourceFile) + "|" + rtl::ToUtf8(cache.SourceSheet) + "|" +
             (cache.SourceRange.IsNull() ? "" : rtl::ToUtf8(xml_text::RefOf(cache.SourceRange))) +
             "|" + rtl::ToUtf8(cache.SourceName);
      EXPECT_EQ(TXlsPivotRecords::ReadTables(*copy.Get_Workbook().Get_Sheets().Get_Item(1)).size(),
                1u)
          << c.What;
    }
    EXPECT_EQ(read, c.Read) << c.What;
  }
}

TEST(XlsFilePackagePivotsToXls, LinesNamingItemsTheTableLacksAreLeftOutAlone) {
  TXlsFile file;
  Open(file, PivotPackage("", "<i><x v=\"1\"/></i>", "<i><x v=\"5\"/></i>"));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  const auto tables = TXlsPivotRecords::ReadTables(*copy.Get_Workbook().Get_Sheets().Get_Item(1));
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_TRUE(tables[0]);
  EXPECT_FALSE(tables[0]->RowLines) << "a refresh lays the rows out again";
  ASSERT_TRUE(tables[0]->ColLines);
  EXPECT_EQ(tables[0]->Fields.size(), 3u);
}

TEST(XlsFilePackagePivotsToXls, DamagedPivotPartsLeaveTheirTableOutAndTheRestSaves) {
  // A table naming an item, field or function its cache or records lack, a cache with a
  // formula on a field of the source or a date that is none, a table whose place does not read.
  const std::vector<std::pair<std::string, std::string>> damages = {
      {"<item x=\"1\"/>", "<item x=\"9\"/>"},
      {"<cacheField name=\"Region\" numFmtId=\"0\">",
       "<cacheField name=\"Region\" numFmtId=\"0\" formula=\"Fruit*2\">"},
      {"<location ref=\"A3:B6\"", "<location ref=\"nowhere\""},
      {"firstDataRow=\"1\"", "firstDataRow=\"4294967295\""},
      {"<field x=\"0\"/>", "<field x=\"-3\"/>"},
      {"<pageField fld=\"1\"", "<pageField fld=\"1\" item=\"9\""},
      {"fld=\"2\" baseField", "fld=\"3\" baseField"},
      {"<dataField name", "<dataField subtotal=\"median\" name"},
      {"<pivotField dataField=\"1\" showAll=\"0\"/>", ""},
      {"<s v=\"North\"/>", "<s v=\"North\"/><d v=\"2020-13-01T00:00:00\"/>"},
  };
  for (const auto& [from, to] : damages) {
    SCOPED_TRACE(to);
    TXlsFile file;
    Open(file, PivotPackage("", from, to));
    ASSERT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(1)->XlsxPivotTables.Get_Count(), 1);
    {
      const TXlsxPivotsInXls pivots(file.Get_Workbook());
      EXPECT_EQ(pivots.LeftOut(), std::vector<UString>{u"Report!Sales by region"});
      EXPECT_TRUE(pivots.Streams().empty());
    }
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    EXPECT_TRUE(copy.Get_Workbook().Get_Sheets().Get_Item(1)->PivotViews.IsEmpty());
    EXPECT_EQ(copy.Get_Workbook().Get_Globals().PivotAndConsolidation.Get_Count(), 0);
    EXPECT_EQ(copy.GetStringFromCell(2, 1).Value, u"North");
  }
}

/// The cache streams and each sheet's pivot records of the XLS file `xls`, to compare two saves.
std::pair<std::map<UString, TBytes>, std::vector<std::vector<std::pair<int32_t, TBytes>>>>
PivotRecordsOf(const std::vector<uint8_t>& xls) {
  TXlsFile file;
  Open(file, xls);
  std::vector<std::vector<std::pair<int32_t, TBytes>>> views;
  const TSheetList& sheets = file.Get_Workbook().Get_Sheets();
  for (int32_t s = 0; s < sheets.Get_Count(); ++s) {
    auto& records = views.emplace_back();
    const TPivotViewList& list = sheets.Get_Item(s)->PivotViews;
    for (int32_t i = 0; i < list.Get_Count(); ++i)
      records.emplace_back(list.Get_Item(i)->Id, list.Get_Item(i)->Data);
  }
  return {CacheStreams(xls), std::move(views)};
}

/// The cache read back from the XLS file `copy` opened from `xls`, and the table of its sheet 1.
std::pair<std::optional<TBiffPivotCache>, std::optional<TBiffPivotTable>> ReadBack(
    TXlsFile& copy, const std::vector<uint8_t>& xls) {
  Open(copy, xls);
  const std::map<UString, TBytes> streams = CacheStreams(xls);
  auto caches = TXlsPivotRecords::ReadCaches(
      copy.Get_Workbook().Get_Globals(), [&](int32_t id) -> const TBytes* {
        const auto found = streams.find(TXlsPivotRecords::StreamName(id));
        return found == streams.end() ? nullptr : &found->second;
      });
  auto tables = TXlsPivotRecords::ReadTables(*copy.Get_Workbook().Get_Sheets().Get_Item(1));
  return {caches.size() == 1 ? std::move(caches[0]) : std::nullopt,
          tables.size() == 1 ? std::move(tables[0]) : std::nullopt};
}

/// The sales package with calculated field "Double" (`fieldFormula`, the sum shown) and Fruit's
/// calculated item "Both" (`itemFormula`), shown third among Fruit's items.
std::vector<uint8_t> CalculatedPackage(const std::string& fieldFormula,
                                       const std::string& itemFormula) {
  return PivotPackage(
      "",
      {{"<cacheFields count=\"3\">", "<cacheFields count=\"4\">"},
       {"<s v=\"Pear\"/></sharedItems>", "<s v=\"Pear\"/><s v=\"Both\"/></sharedItems>"},
       {"</cacheFields>", "<cacheField name=\"Double\" numFmtId=\"0\" formula=\"" + fieldFormula +
                              "\" databaseField=\"0\"/></cacheFields><calculatedItems count=\"1\">"
                              "<calculatedItem formula=\"" +
                              itemFormula +
                              "\"><pivotArea cacheIndex=\"1\" outline=\"0\" fieldPosition=\"0\">"
                              "<references count=\"1\"><reference field=\"1\" count=\"1\"><x "
                              "v=\"2\"/></reference></references></pivotArea></calculatedItem>"
                              "</calculatedItems>"},
       {"<pivotFields count=\"3\">", "<pivotFields count=\"4\">"},
       {"<pivotField axis=\"axisPage\" showAll=\"0\"><items count=\"3\"><item x=\"0\"/><item "
        "x=\"1\"/>",
        "<pivotField axis=\"axisPage\" showAll=\"0\"><items count=\"4\"><item x=\"0\"/><item "
        "x=\"1\"/><item x=\"2\" f=\"1\"/>"},
       {"<pivotField dataField=\"1\" showAll=\"0\"/>",
        "<pivotField showAll=\"0\"/><pivotField dataField=\"1\" showAll=\"0\"/>"},
       {"fld=\"2\" baseField", "fld=\"3\" baseField"}});
}

// A calculated field reaches the XLS cache as a field with its formula, a calculated item as a
// formula of the cache that the table's item shows; both name the cache's fields and items. The
// XLS copy read back and saved as a package and then as XLS again gives the same records.
TEST(XlsFilePackagePivotsToXls, CalculatedFieldsAndItemsKeepTheirFormulas) {
  TXlsFile file;
  Open(file, CalculatedPackage("Sales*2", "Fruit[Apple]+Fruit[Pear]"));
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  const auto [cache, table] = ReadBack(copy, xls);
  ASSERT_TRUE(cache);
  ASSERT_EQ(cache->Fields.size(), 4u);
  EXPECT_EQ(cache->SourceFieldCount, 3u);
  EXPECT_TRUE(cache->RecordsRead);
  ASSERT_EQ(cache->Formulas.size(), 2u);
  // The item's formula comes first in the stream, the field's with it.
  EXPECT_EQ(cache->Fields[3].Name, u"Double");
  EXPECT_EQ(cache->Fields[3].Formula, 1);
  const TBiffPivotFormula& field = cache->Formulas[1];
  ASSERT_EQ(field.Names.size(), 1u);
  EXPECT_EQ(field.Names[0].Field, 2);
  EXPECT_EQ(field.Names[0].Item, -1);
  const TBiffPivotFormula& item = cache->Formulas[0];
  ASSERT_EQ(item.Names.size(), 2u);
  EXPECT_EQ(item.Names[0].Field, 1);
  EXPECT_EQ(item.Names[0].Item, 0);
  EXPECT_EQ(item.Names[1].Item, 1);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->Fields.size(), 4u);
  ASSERT_EQ(table->Fields[1].Items.size(), 4u);
  EXPECT_EQ(table->Fields[1].Items[2].Options & 0x08, 0x08);
  ASSERT_EQ(table->CalculatedItems.size(), 1u);
  EXPECT_EQ(table->CalculatedItems[0].Formula, 0);
  EXPECT_EQ(table->CalculatedItems[0].Field, 1);
  EXPECT_EQ(table->CalculatedItems[0].Item, 2);
  ASSERT_EQ(table->DataFields.size(), 1u);
  EXPECT_EQ(table->DataFields[0].Field, 3);

  TXlsFile package;
  Open(package, SaveAs(copy, TFileFormats::Xlsx));
  const std::vector<uint8_t> again = SaveAs(package, TFileFormats::Xls);
  EXPECT_EQ(PivotRecordsOf(again), PivotRecordsOf(xls));
}

// A formula that does not read leaves out its calculated field (with the data field showing it)
// or its calculated item, and nothing else of the table; a field's formula naming a field left
// out goes too.
TEST(XlsFilePackagePivotsToXls, AFormulaThatDoesNotReadLeavesOutOnlyItsFieldOrItem) {
  struct TCase {
    const char* name;
    std::string fieldFormula, itemFormula;
    size_t fields, fruitItems, formulas, dataFields;
  };
  const std::vector<TCase> cases = {
      {"a field's formula naming no field", "Nothing*2", "Fruit[Apple]+Fruit[Pear]", 3, 4, 1, 0},
      {"a field's formula cut short", "Sales*", "Fruit[Apple]", 3, 4, 1, 0},
      {"an item's formula naming no item", "Sales*2", "Fruit[Plum]", 4, 3, 1, 1},
      {"an item's formula that is none", "Sales*2", "((", 4, 3, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile file;
    Open(file, CalculatedPackage(c.fieldFormula, c.itemFormula));
    {
      const TXlsxPivotsInXls pivots(file.Get_Workbook());
      EXPECT_TRUE(pivots.LeftOut().empty());
    }
    TXlsFile copy;
    const auto [cache, table] = ReadBack(copy, SaveAs(file, TFileFormats::Xls));
    ASSERT_TRUE(cache);
    ASSERT_TRUE(table);
    EXPECT_EQ(cache->Fields.size(), c.fields);
    EXPECT_EQ(cache->Formulas.size(), c.formulas);
    EXPECT_EQ(table->Name, u"Sales by region");
    ASSERT_EQ(table->Fields.size(), c.fields);
    EXPECT_EQ(table->Fields[1].Items.size(), c.fruitItems);
    EXPECT_EQ(table->DataFields.size(), c.dataFields);
    EXPECT_EQ(table->CalculatedItems.size(), c.fruitItems == 4 ? 1u : 0u);
    // The rows name Region's items, which stay, and the data field: without it a refresh lays
    // them out again.
    ASSERT_EQ(table->RowLines.has_value(), c.dataFields == 1);
    if (table->RowLines) EXPECT_EQ(table->RowLines->size(), 3u);
    EXPECT_EQ(copy.GetStringFromCell(2, 1).Value, u"North");
  }
}

// What a record cannot hold but the table does without is left out alone: a caption longer than
// a record counts (the default one shows), the name of who refreshed the cache, the lines of an
// area beyond one record (a refresh lays them out again).
TEST(XlsFilePackagePivotsToXls, PiecesTheRecordsCannotHoldAreLeftOutNotTheTable) {
  const std::string longText(300, 'x');
  std::string manyLines;
  for (int i = 0; i < 900; ++i) manyLines += "<i><x/></i>";
  struct TCase {
    const char* name;
    std::string from, to;
  };
  const std::vector<TCase> cases = {
      {"an item's caption", "<item x=\"1\"/>", "<item x=\"1\" n=\"" + longText + "\"/>"},
      {"a data field's caption", "name=\"Sum of Sales\"", "name=\"" + longText + "\""},
      {"who refreshed the cache", "refreshedBy=\"Ann\"", "refreshedBy=\"" + longText + "\""},
      {"the row lines", "<rowItems count=\"3\">", "<rowItems count=\"903\">" + manyLines},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile file;
    Open(file, PivotPackage("", c.from, c.to));
    {
      const TXlsxPivotsInXls pivots(file.Get_Workbook());
      EXPECT_TRUE(pivots.LeftOut().empty());
    }
    TXlsFile copy;
    const auto [cache, table] = ReadBack(copy, SaveAs(file, TFileFormats::Xls));
    ASSERT_TRUE(cache);
    ASSERT_TRUE(table);
    EXPECT_EQ(cache->RefreshedBy, c.from.starts_with("refreshedBy") ? u"" : u"Ann");
    EXPECT_FALSE(table->Fields[0].Items[1].Name);
    ASSERT_EQ(table->DataFields.size(), 1u);
    EXPECT_EQ(table->DataFields[0].Name.has_value(), c.from != "name=\"Sum of Sales\"");
    EXPECT_EQ(table->RowLines.has_value(), c.from != "<rowItems count=\"3\">");
    EXPECT_TRUE(table->ColLines);
  }
}

/// A package whose sheet "Statement" holds table ExternalData_1 (A1:B2, a local hidden name
/// naming its cells) filled by a query of connection 3, `connection` being that connection's
/// element; each edit's text (the first) of the table and query table parts becomes the second.
std::vector<uint8_t> QueryPackage(const std::string& connection, const TEdits& edits = {}) {
  const std::string sheet =
      Worksheet("<sheetData>" + Row(1, {"Date", "Amount"}) + Row(2, {"44927", "10"}) +
                R"(</sheetData><tableParts count="1"><tablePart r:id="rId1"/></tableParts>)");
  std::string table =
      kDecl + R"(<table xmlns=")" + kMain +
      R"(" id="1" name="ExternalData_1" displayName="ExternalData_1" ref="A1:B2" )"
      R"(tableType="queryTable" totalsRowShown="0" connectionId="3"><autoFilter ref="A1:B2"/>)"
      R"(<tableColumns count="2"><tableColumn id="1" uniqueName="1" name="Date" )"
      R"(queryTableFieldId="1"/><tableColumn id="2" uniqueName="2" name="Amount" )"
      R"(queryTableFieldId="2"/></tableColumns></table>)";
  std::string query =
      kDecl + R"(<queryTable xmlns=")" + kMain +
      R"(" name="ExternalData_1" connectionId="3" refreshOnLoad="1" growShrinkType=)"
      R"("overwriteClear" autoFormatId="16" applyNumberFormats="0" applyBorderFormats="0")"
      R"( applyFontFormats="1" applyPatternFormats="0" applyAlignmentFormats="0")"
      R"( applyWidthHeightFormats="1"><queryTableRefresh nextId="3"><queryTableFields count="2">)"
      R"(<queryTableField id="1" name="Date" tableColumnId="1"/><queryTableField id="2")"
      R"( name="Amount" tableColumnId="2"/></queryTableFields></queryTableRefresh></queryTable>)";
  for (const auto& [from, to] : edits)
    for (std::string* text : {&table, &query})
      for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at))
        text->replace(at, from.size(), to), at += to.size();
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
                  {"connections.xml", kDecl + R"(<connections xmlns=")" + kMain + R"(">)" +
                                          connection + "</connections>"}});
}

TEST(XlsFilePackagePivotsToXls, QueryTablesReachTheXlsCopyWithTheirSource) {
  struct TCase {
    const char* Connection;
    /// DBQUERY's kind, its option word (the kind in its low bits), the query's and the
    /// connection's texts; "left out" when the records cannot hold it.
    const char* Read;
  };
  const std::vector<TCase> cases = {
      {R"(<connection id="3" name="Web" type="4" refreshedVersion="6"><webPr url=)"
       R"("http://example.invalid/rates?a=1&amp;b=2"/></connection>)",
       "4 68 http://example.invalid/rates?a=1&b=2|"},
      {R"(<connection id="3" name="Text" type="6" refreshedVersion="6"><textPr sourceFile=)"
       R"("/data/statement.csv" delimited="1" comma="1"/></connection>)",
       "6 6 |/data/statement.csv"},
      {R"(<connection id="3" name="Db" type="1" savePassword="1" refreshedVersion="6"><dbPr)"
       R"( connection="DSN=Sales;UID=me" command="SELECT a, b FROM t" commandType="2"/>)"
       R"(</connection>)",
       "1 153 SELECT a, b FROM t|DSN=Sales;UID=me"},
      {R"(<connection id="3" name="Model" type="8" refreshedVersion="6"><dbPr connection=)"
       R"("Data Model" command="Sales"/></connection>)",
       "left out"},
      {R"(<connection id="9" name="Other" type="6"><textPr sourceFile="a.csv"/></connection>)",
       "left out"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Connection);
    TXlsFile file;
    Open(file, QueryPackage(c.Connection));
    std::vector<UString> leftOut;
    {
      const TXlsxPivotsInXls added(file.Get_Workbook());
      leftOut = added.LeftOut();
    }
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    const std::vector<TBiffQueryTable> queries =
        TXlsPivotRecords::ReadQueryTables(*copy.Get_Workbook().Get_Sheets().Get_Item(0));
    if (std::string(c.Read) == "left out") {
      EXPECT_TRUE(queries.empty());
      EXPECT_EQ(leftOut, std::vector<UString>{u"Statement!ExternalData_1"});
      continue;
    }
    EXPECT_TRUE(leftOut.empty());
    ASSERT_EQ(queries.size(), 1u);
    const TBiffQueryTable& q = queries[0];
    EXPECT_EQ(q.Name, u"ExternalData_1");
    // Headers, background refresh, refresh on load, overwrite, save data, autoformat; its
    // fonts and widths.
    EXPECT_EQ(q.Options, 0x0001 | 0x0008 | 0x0020 | 0x2000 | 0x0200 | 0x0100);
    EXPECT_EQ(q.AutoFormat, 16);
    EXPECT_EQ(q.FormatOptions, 0x02 | 0x20);
    EXPECT_EQ(std::to_string(q.SourceKind) + " " + std::to_string(q.SourceOptions) + " " +
                  rtl::ToUtf8(q.Query) + "|" + rtl::ToUtf8(q.Connection),
              c.Read);
    EXPECT_EQ(copy.GetStringFromCell(2, 2).Value, u"10");
  }

  // LibreOffice finds the web query's address in the XLS copy.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile web;
  Open(web, QueryPackage(cases[0].Connection));
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_query", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(web, TFileFormats::Xls));
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(re.findall(r'<table:cell-range-source[^>]*xlink:href="([^"]*)"', content))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "['http://example.invalid/rates?a=1&amp;b=2']\n");
}

/// Fields of a query table as one line: each field's id, name, "hand" for one added by hand and
/// its table column; then the next id and the table the query fills.
std::string FieldsLine(const std::optional<TXlsQueryFields>& f) {
  if (!f) return "none";
  std::string line;
  for (const TXlsQueryField& field : f->Fields())
    line += std::to_string(field.Id) + " " + rtl::ToUtf8(field.Name) +
            (field.UserInserted ? " hand" : "") + " @" + std::to_string(field.ListColumn) + ", ";
  return line + "next " + std::to_string(f->NextId()) + " list " + std::to_string(f->ListId());
}

/// The fields of the query table part `text` as one line, as FieldsLine gives them.
std::string PackageFieldsLine(const std::string& text) {
  const saved_package::TNode query = saved_package::Parse(text);
  if (!query.Has("queryTableRefresh")) return "none";
  const saved_package::TNode& refresh = query.Kid("queryTableRefresh");
  std::string line;
  for (const saved_package::TNode* field : refresh.Kid("queryTableFields").All("queryTableField"))
    line += field->Att("id") + " " + field->Att("name") +
            (field->Att("dataBound") == "0" ? " hand" : "") + " @" + field->Att("tableColumnId") +
            ", ";
  return line + "next " + refresh.Att("nextId");
}

// The fields of a package query table reach the XLS copy as its field records: in the order of
// the columns they fill (whatever order the part lists them in), each with its id, name, table
// column and whether it was added by hand, under a next id past every field's. We read them back
// from the copy, and its package save gives the same fields. Fields the package reader does not
// take (ids given twice) go in as none rather than as a list that would not read.
TEST(XlsFilePackagePivotsToXls, QueryTableFieldsReachTheXlsCopyAndComeBack) {
  const std::string web =
      R"(<connection id="3" name="Web" type="4" refreshedVersion="6"><webPr url=)"
      R"("http://example.invalid/rates"/></connection>)";
  struct TCase {
    const char* What;
    TEdits Edits;
    const char* Read;
    const char* Package;
  };
  const std::vector<TCase> cases = {
      {"as listed", {}, "1 Date @1, 2 Amount @2, next 3 list 1", "1 Date @1, 2 Amount @2, next 3"},
      {"listed out of order, one by hand, next id too low",
       {{R"(<queryTableField id="1" name="Date" tableColumnId="1"/><queryTableField id="2")"
         R"( name="Amount" tableColumnId="2"/>)",
         R"(<queryTableField id="7" name="Amount" tableColumnId="2"/><queryTableField id="4")"
         R"( name="Date" tableColumnId="1" dataBound="0"/>)"},
        {R"(queryTableFieldId="1")", R"(queryTableFieldId="4")"},
        {R"(queryTableFieldId="2")", R"(queryTableFieldId="7")"},
        {R"(nextId="3")", R"(nextId="2")"}},
       "4 Date hand @1, 7 Amount @2, next 8 list 1",
       "4 Date hand @1, 7 Amount @2, next 8"},
      {"an id given twice",
       {{R"(<queryTableField id="2")", R"(<queryTableField id="1")"}},
       "none",
       "none"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    Open(file, QueryPackage(web, c.Edits));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    const TSheet& sheet = *copy.Get_Workbook().Get_Sheets().Get_Item(0);
    EXPECT_EQ(FieldsLine(sheet.QueryTables.FieldsOf(0)), c.Read);
    const std::vector<TBiffQueryTable> queries = TXlsPivotRecords::ReadQueryTables(sheet);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].Query, u"http://example.invalid/rates") << "the source stays whole";
    const auto parts = saved_package::Parts(SaveAs(copy, TFileFormats::Xlsx));
    ASSERT_TRUE(parts.count("xl/queryTables/queryTable1.xml"));
    EXPECT_EQ(PackageFieldsLine(parts.at("xl/queryTables/queryTable1.xml")), c.Package);
  }

  // xlrd and LibreOffice read the cells of the copy with its field records.
  TXlsFile file;
  Open(file, QueryPackage(web));
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_query_fields", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (!xlrd.empty())
    EXPECT_EQ(testing_paths::RunPython(xlrd, R"PY(import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print([sheet.row_values(r) for r in range(sheet.nrows)])
)PY",
                                       {path.string()}),
              "[['Date', 'Amount'], [44927.0, 10.0]]\n");
  const std::string python = testing_paths::PythonWith("zipfile");
  const std::string shown =
      python.empty()
          ? "NO-SOFFICE\n"
          : testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("csv", R"PY(
print(open(converted).read().strip() if os.path.exists(converted) else 'not converted')
)PY"),
                                     {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "Date,Amount\n44927,10\n");
}

// In the XLS copy, columns inserted into or deleted from the table the query fills take its field
// records along: a new column gets a field added by hand tied to it, a deleted column's field
// goes, and the next id moves past the new fields. The copy saved again keeps them so.
TEST(XlsFilePackagePivotsToXls, QueryTableFieldsOfTheXlsCopyFollowTheTablesColumns) {
  TXlsFile file;
  Open(file, QueryPackage(R"(<connection id="3" name="Text" type="6"><textPr sourceFile=)"
                          R"("/data/statement.csv"/></connection>)"));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  TWorkbook& book = copy.Get_Workbook();
  const auto columns = [](int first, int last) {
    return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
  };
  book.InsertAndCopyRange(0, columns(1, 1), 0, 1, 0, 1, 2, 3);  // before Amount
  const TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  EXPECT_EQ(FieldsLine(sheet.QueryTables.FieldsOf(0)),
            "1 Date @1, 3  hand @3, 2 Amount @2, next 4 list 1");
  book.DeleteRange(0, columns(2, 2), 3, true);  // Amount goes
  EXPECT_EQ(FieldsLine(sheet.QueryTables.FieldsOf(0)), "1 Date @1, 3  hand @3, next 4 list 1");
  ASSERT_EQ(sheet.XlsxTables.Get_Count(), 1);
  std::vector<int32_t> ids;
  for (const TXlsxTableColumn& column : sheet.XlsxTables.Get_Item(0).Columns)
    ids.push_back(column.Id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  EXPECT_EQ(FieldsLine(again.Get_Workbook().Get_Sheets().Get_Item(0)->QueryTables.FieldsOf(0)),
            "1 Date @1, 3  hand @3, next 4 list 1");
}

constexpr const char* kLibreOfficeShows = R"PY(
import xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
if not os.path.exists(converted):
    print('not converted')
else:
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    for pilot in root.iter(T + 'data-pilot-table'):
        source = pilot.find(T + 'source-cell-range')
        print('pivot', pilot.get(T + 'name'), pilot.get(T + 'target-range-address'),
              source.get(T + 'cell-range-address') if source is not None else None)
        for field in pilot.iter(T + 'data-pilot-field'):
            if field.get(T + 'is-data-layout-field') == 'true':
                continue
            print('field', field.get(T + 'source-field-name'), field.get(T + 'orientation'),
                  field.get(T + 'function') or '')
)PY";

TEST(XlsFilePackagePivotsToXls, LibreOfficeAndXlrdReadTheXlsCopy) {
  TXlsFile file;
  Open(file, PivotPackage());
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_pivots", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (!xlrd.empty())
    EXPECT_EQ(testing_paths::RunPython(xlrd, R"PY(import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
for sheet in book.sheets():
    print(sheet.name, [sheet.cell_value(r, 0) for r in range(sheet.nrows)])
)PY",
                                       {path.string()}),
              "Data ['Region', 'North', 'South', 'North', 'South']\n"
              "Report ['Fruit', '', 'Row Labels', 'North', 'South', 'Grand Total']\n");
  const std::string ole = testing_paths::PythonWith("olefile");
  if (!ole.empty())
    EXPECT_EQ(testing_paths::RunPython(ole, R"PY(import sys, olefile
f = olefile.OleFileIO(sys.argv[1])
print(['/'.join(e) for e in f.listdir() if e[0] == '_SX_DB_CUR'])
)PY",
                                       {path.string()}),
              "['_SX_DB_CUR/0001']\n");
  const std::string python = testing_paths::PythonWith("zipfile");
  const std::string shown =
      python.empty()
          ? "NO-SOFFICE\n"
          : testing_paths::RunPython(
                python, testing_paths::LibreOfficeConvertScript("ods", kLibreOfficeShows),
                {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // LibreOffice counts the page field's row above the table into its place.
  EXPECT_EQ(shown,
            "pivot Sales by region Report.A1:Report.B6 Data.A1:Data.C5\n"
            "field Region row auto\n"
            "field Fruit page auto\n"
            "field Sales data sum\n");
}

/// Where the cache `c` reads its data, as one line: its kind, then for a consolidation whether it
/// made its page field, each page field's items and each range with the items picking it; for
/// external data the connection's kind, options, query and text.
std::string SourceOf(const TBiffPivotCache& c) {
  using K = TBiffPivotCache::TSourceKind;
  const auto text = [](const UString& u) { return rtl::ToUtf8(u); };
  const auto range = [&](const TBiffPivotRangeSource& r) {
    return text(r.Sheet) + "!" + (r.Range.IsNull() ? "" : text(xml_text::RefOf(r.Range))) +
           (r.Name.empty() ? "" : "~" + text(r.Name)) + (r.File.empty() ? "" : "@" + text(r.File));
  };
  switch (c.SourceKind) {
    case K::Worksheet:
      return "cells " + range({c.SourceSheet, c.SourceRange, c.SourceName, c.SourceFile});
    case K::Scenario:
      return "scenario";
    case K::External:
      if (!c.External) return "external?";
      return "external " + std::to_string(c.External->SourceKind) + " " +
             std::to_string(c.External->SourceOptions) + " " + text(c.External->Query) + "|" +
             text(c.External->Connection);
    case K::Consolidation: {
      if (!c.Consolidation) return "consolidation?";
      std::string line = "consolidation " + std::to_string(c.Consolidation->AutoPage);
      for (const std::vector<UString>& page : c.Consolidation->Pages) {
        line += " [";
        for (const UString& item : page) line += text(item) + (&item == &page.back() ? "" : " ");
        line += "]";
      }
      for (const auto& set : c.Consolidation->RangeSets) {
        line += " {";
        for (const int32_t item : set.PageItems) line += std::to_string(item) + " ";
        line += range(set.Source) + "}";
      }
      return line;
    }
  }
  return "?";
}

/// A connections part holding connection `connection`, related from the workbook part.
TEdits ConnectionEdits() {
  return {{"</Types>", Override("/xl/connections.xml", kCt + "connections+xml") + "</Types>"},
          {R"(Target="pivotCache/pivotCacheDefinition1.xml"/>)",
           R"(Target="pivotCache/pivotCacheDefinition1.xml"/>)" +
               Rel("rId9", RelType("connections"), "connections.xml")}};
}

std::vector<TEntry> ConnectionsPart(const std::string& connection) {
  return {{"xl/connections.xml",
           kDecl + R"(<connections xmlns=")" + kMain + R"(">)" + connection + "</connections>"}};
}

// A cache of ranges consolidated (with its page fields and the items picking each range, ranges
// of this workbook, of another one and of a defined name), of the scenarios of a sheet, or of
// external data (the connection the package names, whose kind, query and text DBQUERY holds)
// reaches the XLS copy with its table. Read back, saved as a package and as XLS again, it gives
// the same source and records. A source the records cannot hold (an item past its page, five
// page fields, no range, a connection the workbook lacks or of a kind DBQUERY does not count)
// leaves its table out, named for the caller.
TEST(XlsFilePackagePivotsToXls, CachesOfConsolidationsScenariosAndExternalDataKeepTheirSource) {
  const std::string worksheet =
      R"(<cacheSource type="worksheet"><worksheetSource ref="A1:C5" sheet="Data"/></cacheSource>)";
  const auto consolidation = [](const std::string& inside) {
    return R"(<cacheSource type="consolidation"><consolidation)" + inside +
           "</consolidation></cacheSource>";
  };
  const std::string months =
      R"(<pages count="1"><page count="2"><pageItem name="Jan"/><pageItem name="Feb"/>)"
      R"(</page></pages>)";
  const TEdits otherBook = {
      {R"(Target="pivotCacheRecords1.xml"/>)",
       R"(Target="pivotCacheRecords1.xml"/><Relationship Id="rId2" Type=")" +
           RelType("externalLinkPath") +
           R"(" Target="file:///C:/data/b.xls" TargetMode="External"/>)"},
      {"</sheets>",
       R"(</sheets><definedNames><definedName name="Prices">Data!$A$1:$C$5</definedName>)"
       R"(</definedNames>)"}};
  const std::string odbc =
      R"(<connection id="4" name="Sales" type="1" refreshedVersion="6"><dbPr connection=)"
      R"("DSN=Sales;UID=me" command="SELECT Region, Fruit, Sales FROM t" commandType="2"/>)"
      R"(</connection>)";
  struct TCase {
    const char* What;
    std::string Source;
    TEdits Edits;
    std::vector<TEntry> Extra;
    /// The source read back from the XLS copy (as SourceOf gives it); empty: left out.
    const char* Read;
  };
  const std::vector<TCase> cases = {
      {"two ranges and a page field picking each",
       consolidation(R"( autoPage="0">)" + months +
                     R"(<rangeSets count="2"><rangeSet i1="0" ref="A1:C3" sheet="Data"/>)"
                     R"(<rangeSet i1="1" ref="A1:C5" sheet="Data"/></rangeSets>)"),
       {},
       {},
       "consolidation 0 [Jan Feb] {0 Data!A1:C3} {1 Data!A1:C5}"},
      {"the cache's own page field; ranges of another workbook and of a name",
       consolidation(R"(><rangeSets count="3"><rangeSet ref="A1:C5" sheet="Data"/>)"
                     R"(<rangeSet ref="A1:B2" sheet="Sheet1" r:id="rId2"/>)"
                     R"(<rangeSet name="Prices"/></rangeSets>)"),
       otherBook,
       {},
       "consolidation 1 {Data!A1:C5} {Sheet1!A1:B2@C:\\data\\b.xls} {!~Prices}"},
      // A table's name becomes its cells: the records name cells or defined names only.
      {"a range of a table",
       consolidation(R"(><rangeSets count="1"><rangeSet name="SalesTable"/></rangeSets>)"),
       {{"</Types>", Override("/xl/tables/table1.xml", kCt + "table+xml") + "</Types>"},
        {"<v>7.5</v></c></row></sheetData>",
         R"(<v>7.5</v></c></row></sheetData><tableParts count="1"><tablePart r:id="rId1"/>)"
         R"(</tableParts>)"}},
       {{"xl/worksheets/_rels/sheet1.xml.rels",
         Rels(Rel("rId1", RelType("table"), "../tables/table1.xml"))},
        {"xl/tables/table1.xml",
         kDecl + R"(<table xmlns=")" + kMain +
             R"(" id="1" name="SalesTable" displayName="SalesTable" ref="A1:C5">)"
             R"(<tableColumns count="3"><tableColumn id="1" name="Region"/>)"
             R"(<tableColumn id="2" name="Fruit"/><tableColumn id="3" name="Sales"/>)"
             R"(</tableColumns></table>)"}},
       "consolidation 1 {Data!A1:C5}"},
      {"a range picked by no item",
       consolidation(R"( autoPage="0">)" + months +
                     R"(<rangeSets count="1"><rangeSet ref="A1:C5" sheet="Data"/></rangeSets>)"),
       {},
       {},
       "consolidation 0 [Jan Feb] {-1 Data!A1:C5}"},
      {"scenarios", R"(<cacheSource type="scenario"/>)", {}, {}, "scenario"},
      {"external data of an ODBC connection", R"(<cacheSource type="external" connectionId="4"/>)",
       ConnectionEdits(), ConnectionsPart(odbc),
       "external 1 25 SELECT Region, Fruit, Sales FROM t|DSN=Sales;UID=me"},
      {"external data of a web query", R"(<cacheSource type="external" connectionId="4"/>)",
       ConnectionEdits(),
       ConnectionsPart(R"(<connection id="4" name="Web" type="4"><webPr url=)"
                       R"("http://example.invalid/sales"/></connection>)"),
       "external 4 68 http://example.invalid/sales|"},
      {"an item past its page",
       consolidation(R"( autoPage="0">)" + months +
                     R"(<rangeSets count="1"><rangeSet i1="2" ref="A1:C5" sheet="Data"/>)"
                     R"(</rangeSets>)"),
       {},
       {},
       ""},
      {"five page fields",
       consolidation(R"( autoPage="0"><pages count="5"><page/><page/><page/><page/><page/>)"
                     R"(</pages><rangeSets count="1"><rangeSet ref="A1:C5" sheet="Data"/>)"
                     R"(</rangeSets>)"),
       {},
       {},
       ""},
      {"no range", consolidation("/>"), {}, {}, ""},
      {"a connection the workbook lacks", R"(<cacheSource type="external" connectionId="5"/>)",
       ConnectionEdits(), ConnectionsPart(odbc), ""},
      {"a connection of the data model", R"(<cacheSource type="external" connectionId="4"/>)",
       ConnectionEdits(),
       ConnectionsPart(R"(<connection id="4" name="Model" type="8"><dbPr connection=)"
                       R"("Data Model" command="Sales"/></connection>)"),
       ""},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TEdits edits = c.Edits;
    edits.push_back({worksheet, c.Source});
    TXlsFile file;
    Open(file, PivotPackage("", edits, c.Extra));
    std::vector<UString> leftOut;
    {
      const TXlsxPivotsInXls pivots(file.Get_Workbook());
      leftOut = pivots.LeftOut();
    }
    const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
    TXlsFile copy;
    const auto [cache, table] = ReadBack(copy, xls);
    if (!*c.Read) {
      EXPECT_EQ(leftOut, std::vector<UString>{u"Report!Sales by region"});
      EXPECT_FALSE(cache);
      EXPECT_TRUE(copy.Get_Workbook().Get_Sheets().Get_Item(1)->PivotViews.IsEmpty());
      continue;
    }
    EXPECT_TRUE(leftOut.empty());
    ASSERT_TRUE(cache);
    EXPECT_EQ(SourceOf(*cache), c.Read);
    EXPECT_TRUE(cache->RecordsRead);
    EXPECT_EQ(cache->Fields.size(), 3u);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Name, u"Sales by region");
    // The way back: the XLS copy saved as a package, and that as XLS, keeps the source.
    TXlsFile package;
    Open(package, SaveAs(copy, TFileFormats::Xlsx));
    const std::vector<uint8_t> again = SaveAs(package, TFileFormats::Xls);
    TXlsFile second;
    const auto [cacheAgain, tableAgain] = ReadBack(second, again);
    ASSERT_TRUE(cacheAgain);
    EXPECT_EQ(SourceOf(*cacheAgain), c.Read);
    EXPECT_EQ(PivotRecordsOf(again), PivotRecordsOf(xls));
    const fs::path path = testing_paths::UniqueTempPath(
        "quorvex_package_source_" + std::to_string(paths.size()), ".xls");
    rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
    paths.push_back(path.string());
  }
  // olefile finds each copy's cache stream, xlrd its cells; LibreOffice opens each and shows the
  // cells the pivot table holds.
  const auto removeAll = [&] {
    for (const std::string& path : paths) fs::remove(path);
  };
  const std::string tools = testing_paths::PythonWith("olefile, xlrd");
  if (tools.empty()) {
    removeAll();
    GTEST_SKIP() << "olefile or xlrd is not installed";
  }
  std::string expected;
  for (size_t i = 0; i < paths.size(); ++i) expected += "['_SX_DB_CUR/0001'] North 15.0\n";
  EXPECT_EQ(testing_paths::RunPython(tools, R"PY(import sys, olefile, xlrd
for p in sys.argv[1:]:
    streams = ['/'.join(e) for e in olefile.OleFileIO(p).listdir() if e[0] == '_SX_DB_CUR']
    report = xlrd.open_workbook(p).sheet_by_name('Report')
    print(streams, report.cell_value(3, 0), report.cell_value(3, 1))
)PY",
                                     paths),
            expected);
  const std::string python = testing_paths::PythonWith("zipfile");
  std::string shown = "NO-SOFFICE\n";
  if (!python.empty())
    shown =
        testing_paths::RunPython(python, testing_paths::LibreOfficeConvertEachScript("ods", R"PY(
import xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
for path in converted:
    if not os.path.exists(path):
        print('not converted')
        continue
    root = ET.fromstring(zipfile.ZipFile(path).read('content.xml'))
    cells = [c for t in root.iter(T + 'table') if t.get(T + 'name') == 'Report'
             for c in t.iter('{urn:oasis:names:tc:opendocument:xmlns:text:1.0}p')]
    print([p.text for p in cells][:4],
          [p.get(T + 'name') for p in root.iter(T + 'data-pilot-table')])
)PY"),
                                 paths);
  removeAll();
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // Every copy opens in LibreOffice with its cells; of the pivot tables it builds those of
  // external data and of the consolidation reaching another workbook, not the others.
  const std::string cells = "['Fruit', '(All)', 'Row Labels', 'Sum of Sales'] ";
  const std::string table = cells + "['Sales by region']\n", none = cells + "[]\n";
  EXPECT_EQ(shown, none + table + none + none + none + table + table);
}

/// The pivot table of the XLS copy of `package` as our reader reads it back. Nothing is left
/// out, and the copy saved as a package and that as XLS again gives the same records.
std::optional<TBiffPivotTable> XlsCopyTable(const std::vector<uint8_t>& package) {
  TXlsFile file;
  Open(file, package);
  {
    const TXlsxPivotsInXls pivots(file.Get_Workbook());
    EXPECT_TRUE(pivots.LeftOut().empty());
  }
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  auto read = ReadBack(copy, xls);
  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xlsx));
  EXPECT_EQ(PivotRecordsOf(SaveAs(again, TFileFormats::Xls)), PivotRecordsOf(xls));
  return std::move(read.second);
}

/// The settings of `t` beyond its layout, as one line: the newer layout's bits, the style, the
/// compact headers' captions, the grand totals' caption, the print options and the fields' newer
/// settings of each version.
std::string SettingsOf(const TBiffPivotTable& t) {
  const TBiffPivotViewSettings& s = t.Settings;
  const auto text = [](const std::optional<UString>& u) {
    return u ? rtl::ToUtf8(*u) : std::string("-");
  };
  std::string line = "layout " + (s.Layout12 ? std::to_string(s.Layout12->Flags) : "-");
  line += " style ";
  if (s.Style)
    line += rtl::ToUtf8(s.Style->Name) + ":" + std::to_string(s.Style->RowHeaders) +
            std::to_string(s.Style->ColHeaders) + std::to_string(s.Style->RowStripes) +
            std::to_string(s.Style->ColStripes) + std::to_string(s.Style->LastColumn);
  else
    line += "-";
  line += " headers " + text(s.RowHeaderCaption) + "/" + text(s.ColHeaderCaption);
  line += " grand " + text(s.GrandTotalCaption);
  line += " print " + (s.PrintOptions ? std::to_string(*s.PrintOptions) : "-");
  for (const auto* version : {&s.FieldVersion10, &s.FieldVersion12}) {
    line += version == &s.FieldVersion10 ? " v10" : " v12";
    for (const auto& [name, bits] : *version)
      line += " " + rtl::ToUtf8(name) + "=" + std::to_string(bits);
  }
  return line;
}

// A table's settings beyond its layout reach the XLS copy as the records our reader takes them
// from: the grand totals' caption and print titles (SXVIEWEX9), and the newer layout, table
// style, compact headers' captions and the fields' newer settings (SXADDL). A classic table
// (not compact, drop zones on the grid) has no newer layout, as an XLS file's classic view has
// none; a field's settings go in where they differ from what its table's form implies. A caption
// longer than a record holds is left out alone. Read back, saved as a package and as XLS again, the
// table gives the same records.
TEST(XlsFilePackagePivotsToXls, NewerSettingsAndTheTableStyleReachTheXlsCopy) {
  const std::string root = R"(dataCaption="Values")";
  const std::string region = R"(<pivotField axis="axisRow" showAll="0">)";
  const std::string end = "</pivotTableDefinition>";
  // The default layout: compact, values compact, the newer drop zones, indent 1, member
  // property tips.
  const std::string compactLayout = std::to_string(0x00028032);
  struct TCase {
    const char* What;
    TEdits Edits;
    /// The settings read back from the XLS copy, as SettingsOf gives them.
    std::string Read;
  };
  const std::vector<TCase> cases = {
      // Its fields say nothing of their form: each is compact, unlike its table.
      {"a classic table",
       {{root, root + R"( compact="0" compactData="0" gridDropZones="1")"}},
       "layout - style - headers -/- grand - print - v10 v12 Fruit=8 Region=8 Sales=8"},
      {"a table of the default layout",
       {},
       "layout " + compactLayout + " style - headers -/- grand - print - v10 v12"},
      {"captions, print titles, outline form and a style",
       {{root, root + R"( grandTotalCaption="All regions" fieldPrintTitles="1")"
                      R"( itemPrintTitles="1" rowHeaderCaption="Regions")"
                      R"( colHeaderCaption="Ye&#228;" outline="1" outlineData="1" indent="0")"},
        {end, R"(<pivotTableStyleInfo name="PivotStyleMedium9" showRowHeaders="1")"
              R"( showColHeaders="0" showRowStripes="1" showColStripes="0" showLastColumn="1"/>)" +
                  end}},
       "layout " + std::to_string(0x0000803E) +
           " style PivotStyleMedium9:10101 headers Regions/Ye\xC3\xA4 grand All regions print 34"
           " v10 v12"},
      {"the default style",
       {{end, R"(<pivotTableStyleInfo showRowHeaders="1"/>)" + end}},
       "layout " + compactLayout + " style :10000 headers -/- grand - print - v10 v12"},
      // Region is not compact in a compact table, hides its level and its drop-down and takes
      // new items into its filters; in a classic table a field not compact is as its table and
      // needs no settings of its own.
      {"the fields' newer settings",
       {{region, R"(<pivotField axis="axisRow" showAll="0" compact="0" hiddenLevel="1")"
                 R"( showDropDowns="0" includeNewItemsInFilter="1">)"}},
       "layout " + compactLayout +
           " style - headers -/- grand - print - v10 Region=2 v12 Region=34"},
      {"a classic table's field not compact",
       {{root, root + R"( compact="0" compactData="0" gridDropZones="1")"},
        {region, R"(<pivotField axis="axisRow" showAll="0" compact="0">)"}},
       "layout - style - headers -/- grand - print - v10 v12 Fruit=8 Sales=8"},
      {"captions too long for a record",
       {{root, root + R"( grandTotalCaption=")" + std::string(300, 'x') +
                   R"(" rowHeaderCaption=")" + std::string(300, 'y') +
                   R"(" colHeaderCaption="Years")"}},
       "layout " + compactLayout + " style - headers -/Years grand - print - v10 v12"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::optional<TBiffPivotTable> table = XlsCopyTable(PivotPackage("", c.Edits));
    ASSERT_TRUE(table);
    EXPECT_EQ(SettingsOf(*table), c.Read);
  }
}

/// The sales package with a styles part whose number formats 164 and 165 are `#,##0.000` and
/// `0.00" kg"`, and the edits `more` of its pivot table.
std::vector<uint8_t> FormattedPivotPackage(const TEdits& more) {
  const std::string styles =
      kDecl + R"(<styleSheet xmlns=")" + kMain +
      R"("><numFmts count="2"><numFmt numFmtId="164" formatCode="#,##0.000"/>)"
      R"(<numFmt numFmtId="165" formatCode="0.00&quot; kg&quot;"/></numFmts>)"
      R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill)"
      R"( patternType="gray125"/></fill></fills><borders count="1"><border/></borders>)"
      R"(<cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="1"><xf/></cellXfs>)"
      R"(</styleSheet>)";
  TEdits edits = {{"</Types>", Override("/xl/styles.xml", kCt + "styles+xml") + "</Types>"},
                  {R"(Target="pivotCache/pivotCacheDefinition1.xml"/>)",
                   R"(Target="pivotCache/pivotCacheDefinition1.xml"/>)" +
                       Rel("rId8", RelType("styles"), "styles.xml")}};
  edits.insert(edits.end(), more.begin(), more.end());
  return PivotPackage("", edits, {{"xl/styles.xml", styles}});
}

// The number formats of fields and data fields reach the XLS copy: a built-in one and the
// workbook's own under their ids (SXVDEX and SXDI), their FORMAT records in the workbook's
// list; one the workbook does not hold, or past the ids a FORMAT record carries, is general.
// Read back, saved as a package and as XLS again, the table gives the same records.
TEST(XlsFilePackagePivotsToXls, NumberFormatsOfFieldsAndDataFieldsReachTheXlsCopy) {
  const std::string sales = R"(<pivotField dataField="1" showAll="0")";
  const std::string region = R"(<pivotField axis="axisRow" showAll="0")";
  const std::string data = R"(baseItem="0"/>)";
  struct TCase {
    const char* What;
    TEdits Edits;
    int32_t Region, Sales, Data;
  };
  const std::vector<TCase> cases = {
      {"the workbook's own and a built-in one",
       {{sales, sales + R"( numFmtId="164")"},
        {region, region + R"( numFmtId="49")"},
        {data, R"(baseItem="0" numFmtId="165"/>)"}},
       49,
       164,
       165},
      {"ones the workbook lacks or no record carries",
       {{sales, sales + R"( numFmtId="170")"},
        {region, region + R"( numFmtId="-3")"},
        {data, R"(baseItem="0" numFmtId="400"/>)"}},
       0,
       0,
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::optional<TBiffPivotTable> table = XlsCopyTable(FormattedPivotPackage(c.Edits));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Fields.size(), 3u);
    ASSERT_TRUE(table->Fields[0].Options && table->Fields[2].Options);
    EXPECT_EQ(table->Fields[0].Options->NumberFormat, c.Region);
    EXPECT_EQ(table->Fields[2].Options->NumberFormat, c.Sales);
    ASSERT_EQ(table->DataFields.size(), 1u);
    EXPECT_EQ(table->DataFields[0].NumberFormat, c.Data);
  }
  TXlsFile file;
  Open(file, FormattedPivotPackage(cases[0].Edits));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  const TFormatRecordList& formats = copy.Get_Workbook().Get_Globals().Formats.Formats;
  EXPECT_EQ(formats.Format(164), u"#,##0.000");
  EXPECT_EQ(formats.Format(165), u"0.00\" kg\"");
}

/// The formats of `t`, each as its action, whether it has a differential format, and its area:
/// field, kind, axis and place, then each filter's field, axis and place, and items.
std::string FormatsOf(const TBiffPivotTable& t) {
  std::string text;
  for (const TBiffPivotFormat& f : t.Formats) {
    const TBiffPivotArea& a = f.Area;
    text += (text.empty() ? "" : " | ") + std::to_string(f.Action) + (f.Dxf.empty() ? "" : "+dxf") +
            " field=" + std::to_string(a.Field) + " type=" + std::to_string(a.Type) +
            " axis=" + std::to_string(a.Axis) + "/" + std::to_string(a.FieldPosition) +
            (a.LabelOnly ? " labels" : "") + (a.DataOnly ? " data" : "") +
            (a.CacheIndex ? " cache" : "");
    for (const TBiffPivotAreaFilter& filter : a.Filters) {
      text += " [" + std::to_string(filter.Field) + " " + std::to_string(filter.Axis) + "/" +
              std::to_string(filter.Position) + (filter.Selected ? " sel" : "") + ":";
      for (const int32_t item : filter.Items) text += " " + std::to_string(item);
      text += "]";
    }
  }
  return text;
}

// The formats of a table's areas reach the XLS copy as SXFORMAT records with their areas (SXRULE,
// SXFILT and SXITM) and differential formats (SXDXF, from the workbook's styles part): a field's
// labels, chosen items of a field on the rows, the data field, a format cleared from the whole
// table. A format naming a differential format the workbook lacks, an item past its field's, a
// field the table lacks, or an action the records have no form of, is left out alone. Read back,
// saved as a package and as XLS again, the table gives the same records.
TEST(XlsFilePackagePivotsToXls, FormatsOfAreasReachTheXlsCopy) {
  const std::string styles =
      kDecl + R"(<styleSheet xmlns=")" + kMain +
      R"("><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill)"
      R"( patternType="gray125"/></fill></fills><borders count="1"><border/></borders>)"
      R"(<cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="1"><xf/></cellXfs>)"
      R"(<dxfs count="1"><dxf><fill><patternFill patternType="solid"><bgColor rgb="FFFF0000"/>)"
      R"(</patternFill></fill></dxf></dxfs></styleSheet>)";
  const TEdits stylesPart = {
      {"</Types>", Override("/xl/styles.xml", kCt + "styles+xml") + "</Types>"},
      {R"(Target="pivotCache/pivotCacheDefinition1.xml"/>)",
       R"(Target="pivotCache/pivotCacheDefinition1.xml"/>)" +
           Rel("rId8", RelType("styles"), "styles.xml")}};
  const std::string labels =
      R"(<format dxfId="0"><pivotArea field="0" type="button" dataOnly="0" labelOnly="1")"
      R"( axis="axisRow" fieldPosition="0"/></format>)";
  const auto chosen = [](const std::string& field, const std::string& item) {
    return R"(<format dxfId="0"><pivotArea dataOnly="0" outline="0" fieldPosition="0">)"
           R"(<references count="1"><reference field=")" +
           field + R"(" count="1" selected="0"><x v=")" + item +
           R"("/></reference></references></pivotArea></format>)";
  };
  const std::string cleared =
      R"(<format action="blank"><pivotArea type="all" dataOnly="0" outline="0"/></format>)";
  struct TCase {
    const char* What;
    std::string Formats;
    /// The formats read back from the XLS copy, as FormatsOf gives them.
    const char* Read;
  };
  const std::vector<TCase> cases = {
      {"a field's labels, chosen items, the data field, one cleared",
       labels + chosen("0", "1") + chosen("4294967294", "0") + cleared,
       "1+dxf field=0 type=5 axis=1/0 labels | 1+dxf field=-1 type=1 axis=0/0 [0 1/0: 1] | "
       "1+dxf field=-1 type=1 axis=0/0 [-2 8/0: 0] | 0 field=-1 type=3 axis=0/0"},
      {"a differential format the workbook lacks",
       R"(<format dxfId="7"><pivotArea field="0" type="button" dataOnly="0" labelOnly="1")"
       R"( axis="axisRow" fieldPosition="0"/></format>)" +
           cleared,
       "0 field=-1 type=3 axis=0/0"},
      {"an item past its field's", chosen("0", "5") + cleared, "0 field=-1 type=3 axis=0/0"},
      {"a field the table lacks", chosen("7", "0") + cleared, "0 field=-1 type=3 axis=0/0"},
      {"an action of no record",
       R"(<format action="drill"><pivotArea type="all" dataOnly="0"/></format>)" + cleared,
       "0 field=-1 type=3 axis=0/0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TEdits edits = stylesPart;
    edits.push_back(
        {"</dataFields>", "</dataFields><formats count=\"9\">" + c.Formats + "</formats>"});
    const std::optional<TBiffPivotTable> table =
        XlsCopyTable(PivotPackage("", edits, {{"xl/styles.xml", styles}}));
    ASSERT_TRUE(table);
    EXPECT_EQ(FormatsOf(*table), c.Read);
  }
}

// ---- pivot charts

const std::string kPivotChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";

/// A column chart of Report's sums (B4:B5 over the regions A4:A5) with the values it cached; a
/// pivot chart of `source` (with the pivot formats such a chart carries) unless it is empty.
std::string SalesChart(const std::string& source, const std::string& extensions = "") {
  const std::string pivot = source.empty() ? ""
                                           : "<c:pivotSource><c:name>" + source +
                                                 R"(</c:name><c:fmtId val="0"/></c:pivotSource>)";
  const std::string formats =
      source.empty() ? ""
                     : R"(<c:pivotFmts><c:pivotFmt><c:idx val="0"/></c:pivotFmt></c:pivotFmts>)";
  return kDecl + R"(<c:chartSpace xmlns:c=")" + kPivotChartNs +
         R"(" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r=")" + kRelNs +
         R"(">)" + pivot + "<c:chart>" + formats +
         R"(<c:plotArea><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>)"
         R"(<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Report!$B$3</c:f>)"
         R"(</c:strRef></c:tx><c:cat><c:strRef><c:f>Report!$A$4:$A$5</c:f><c:strCache>)"
         R"(<c:ptCount val="2"/><c:pt idx="0"><c:v>North</c:v></c:pt><c:pt idx="1"><c:v>South)"
         R"(</c:v></c:pt></c:strCache></c:strRef></c:cat><c:val><c:numRef>)"
         R"(<c:f>Report!$B$4:$B$5</c:f><c:numCache><c:formatCode>General</c:formatCode>)"
         R"(<c:ptCount val="2"/><c:pt idx="0"><c:v>15</c:v></c:pt><c:pt idx="1"><c:v>27.5</c:v>)"
         R"(</c:pt></c:numCache></c:numRef></c:val></c:ser><c:axId val="1"/><c:axId val="2"/>)"
         R"(</c:barChart><c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/>)"
         R"(</c:scaling><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>)"
         R"(<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
         R"(<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx></c:plotArea>)"
         "</c:chart>" +
         extensions + "</c:chartSpace>";
}

/// A drawing part showing the chart its relationship rId1 names: over D2:J15 of a worksheet, or
/// over the whole page of a chart sheet.
std::string SalesChartDrawing(bool chartSheet) {
  const std::string anchor =
      chartSheet ? R"(<xdr:absoluteAnchor><xdr:pos x="0" y="0"/>)"
                   R"(<xdr:ext cx="9000000" cy="5800000"/>)"
                 : R"(<xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0)"
                   R"(</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>)"
                   R"(<xdr:to><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15)"
                   R"(</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>)";
  return kDecl +
         R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
         R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)" +
         anchor +
         R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/>)"
         R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>)"
         R"(<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri=")" +
         kPivotChartNs + R"("><c:chart xmlns:c=")" + kPivotChartNs + R"(" xmlns:r=")" + kRelNs +
         R"(" r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>)" +
         (chartSheet ? "</xdr:absoluteAnchor>" : "</xdr:twoCellAnchor>") + "</xdr:wsDr>";
}

/// The sales package with a chart of `embedded` (its pivot source; empty: a plain chart) on
/// Report over D2:J15 and a chart sheet "Sales chart" showing a chart of `onSheet`; `farRef`
/// places the second pivot table ("Far table") as PivotPackage does.
std::vector<uint8_t> PivotChartPackage(const std::string& embedded, const std::string& onSheet,
                                       const std::string& farRef = "",
                                       const std::string& embeddedExtensions = "") {
  const std::string drawingType = "application/vnd.openxmlformats-officedocument.drawing+xml";
  const std::string chartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
  const TEdits edits = {
      {"</Types>", Override("/xl/drawings/drawing1.xml", drawingType) +
                       Override("/xl/drawings/drawing2.xml", drawingType) +
                       Override("/xl/charts/chart1.xml", chartType) +
                       Override("/xl/charts/chart2.xml", chartType) +
                       Override("/xl/chartsheets/sheet1.xml", kCt + "chartsheet+xml") + "</Types>"},
      {R"(<sheet name="Report" sheetId="2" r:id="rId2"/>)",
       R"(<sheet name="Report" sheetId="2" r:id="rId2"/>)"
       R"(<sheet name="Sales chart" sheetId="3" r:id="rId4"/>)"},
      {Rel("rId3", RelType("pivotCacheDefinition"), "pivotCache/pivotCacheDefinition1.xml"),
       Rel("rId3", RelType("pivotCacheDefinition"), "pivotCache/pivotCacheDefinition1.xml") +
           Rel("rId4", RelType("chartsheet"), "chartsheets/sheet1.xml")},
      {"Grand Total</t></is></c>" + Cell("B6", "42.5") + "</row></sheetData>",
       "Grand Total</t></is></c>" + Cell("B6", "42.5") +
           R"(</row></sheetData><drawing r:id="rId9"/>)"},
      {Rel("rId1", RelType("pivotTable"), "../pivotTables/pivotTable1.xml"),
       Rel("rId1", RelType("pivotTable"), "../pivotTables/pivotTable1.xml") +
           Rel("rId9", RelType("drawing"), "../drawings/drawing1.xml")},
  };
  const std::vector<TEntry> extra = {
      {"xl/drawings/drawing1.xml", SalesChartDrawing(false)},
      {"xl/drawings/_rels/drawing1.xml.rels",
       Rels(Rel("rId1", RelType("chart"), "../charts/chart1.xml"))},
      {"xl/charts/chart1.xml", SalesChart(embedded, embeddedExtensions)},
      {"xl/chartsheets/sheet1.xml",
       kDecl + R"(<chartsheet xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
           R"("><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
           R"(<drawing r:id="rId1"/></chartsheet>)"},
      {"xl/chartsheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing2.xml"))},
      {"xl/drawings/drawing2.xml", SalesChartDrawing(true)},
      {"xl/drawings/_rels/drawing2.xml.rels",
       Rels(Rel("rId1", RelType("chart"), "../charts/chart2.xml"))},
      {"xl/charts/chart2.xml", SalesChart(onSheet)},
  };
  return PivotPackage(farRef, edits, extra);
}

/// The records of the chart a list of records holds, from its BOF (the first one) to its EOF.
std::vector<const TxBaseRecord*> ChartSubstream(const TSheetObjectRecords& records) {
  std::vector<const TxBaseRecord*> chart;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord* r = records.Get_Item(i);
    if (r->Id == 0x0809 || !chart.empty()) chart.push_back(r);
    if (r->Id == 0x000A && !chart.empty()) break;
  }
  return chart;
}

/// The charts of the XLS workbook `file` read from a package made by PivotChartPackage: the one
/// on Report, then the chart sheet's, each as the view it links to (or "plain") and the values
/// it cached.
std::string PivotChartsOf(const TXlsFile& file) {
  const TSheetList& sheets = file.Get_Workbook().Get_Sheets();
  std::string listed;
  for (const auto& records : {ChartSubstream(sheets.Get_Item(1)->Drawing),
                              TChartReader::RecordsOf(sheets.Get_Item(2)->Unknown)}) {
    TChartInfo chart;
    if (!TChartReader::Read(records, chart) || chart.Series.size() != 1) {
      listed += "[no chart] ";
      continue;
    }
    listed += "[" + (chart.PivotView.empty() ? "plain" : rtl::ToUtf8(chart.PivotView)) + ": " +
              chart_views::Points(chart.Series[0].Values) + "] ";
  }
  return listed;
}

/// The pivot sources of the chart parts of the package `bytes`, sorted ("plain" for a chart
/// without one).
std::string PivotSourcesOf(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> sources;
  for (const auto& [name, text] : saved_package::Parts(bytes)) {
    if (name.rfind("xl/charts/chart", 0) != 0) continue;
    const saved_package::TNode space = saved_package::Parse(text);
    sources.push_back(space.Has("pivotSource") ? space.Kid("pivotSource").Kid("name").Text
                                               : "plain");
  }
  std::sort(sources.begin(), sources.end());
  std::string listed;
  for (const std::string& s : sources) listed += "[" + s + "] ";
  return listed;
}

constexpr const char* kLinkedSalesChart = "[Sales by region: 0=15.000000 1=27.500000 ] ";
constexpr const char* kPlainSalesChart = "[plain: 0=15.000000 1=27.500000 ] ";

// A pivot chart whose pivot table goes into the XLS copy as a view is linked to that view there
// (named as our reader and its edits match views); one whose pivot table stays out of the copy,
// or that names a pivot table of another sheet, is a plain chart with its series and cached
// values. The link survives the copy's package save and a second XLS save.
TEST(XlsFilePackagePivotsToXls, PivotChartsLinkToTheirViewInTheXlsCopy) {
  struct TCase {
    const char* What;
    std::string Embedded, OnSheet, FarRef;
    std::string Expected;
    // The pivot sources of the XLS copy's package save, sorted.
    std::string Sources;
  };
  const std::vector<TCase> cases = {
      {"with and without the file, in another letter case", "[Sales.xlsx]Report!Sales by region",
       "Report!SALES BY REGION", "", std::string(kLinkedSalesChart) + kLinkedSalesChart,
       "[Report!Sales by region] [Report!Sales by region] "},
      {"the sheet quoted", "'[Sales &amp; Co.xlsx]Report'!Sales by region", "", "",
       std::string(kLinkedSalesChart) + kPlainSalesChart, "[Report!Sales by region] [plain] "},
      {"another sheet's, or a table of another name", "[Sales.xlsx]Data!Sales by region",
       "[Sales.xlsx]Report!Sales", "", std::string(kPlainSalesChart) + kPlainSalesChart,
       "[plain] [plain] "},
      {"a table left out of the copy", "[Sales.xlsx]Report!Far table",
       "[Sales.xlsx]Report!Sales by region", "IW3:IX6",
       std::string(kPlainSalesChart) + kLinkedSalesChart, "[Report!Sales by region] [plain] "},
      {"a table that goes in beside another", "[Sales.xlsx]Report!Far table",
       "[Sales.xlsx]Report!Sales by region", "D20:E23",
       "[Far table: 0=15.000000 1=27.500000 ] " + std::string(kLinkedSalesChart),
       "[Report!Far table] [Report!Sales by region] "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    Open(file, PivotChartPackage(c.Embedded, c.OnSheet, c.FarRef));
    const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
    TXlsFile copy;
    Open(copy, xls);
    ASSERT_EQ(copy.GetSheetType(3), TSheetType::Chart);
    EXPECT_EQ(PivotChartsOf(copy), c.Expected);

    // Saved as a package, the linked charts name their pivot table again; saved as XLS once
    // more, they link to its view.
    const std::vector<uint8_t> package = SaveAs(copy, TFileFormats::Xlsx);
    EXPECT_EQ(PivotSourcesOf(package), c.Sources);
    TXlsFile again;
    Open(again, package);
    TXlsFile twice;
    Open(twice, SaveAs(again, TFileFormats::Xls));
    EXPECT_EQ(PivotChartsOf(twice), c.Expected);
  }
}
// A pivot chart hides its field buttons in the XLS copy when its pivot options show none of
// the drop zones; one showing any, or without pivot options, shows them. Saved as a package
// again, the copy's chart shows all its drop zones or none.
TEST(XlsFilePackagePivotsToXls, PivotChartsHideTheirFieldButtonsWhenNoDropZoneShows) {
  const auto options = [](const std::string& zones) {
    return R"(<c:extLst><c:ext uri="{781A3756-C4B2-4CAC-9D66-4F8BD8637D16}" )"
           R"(xmlns:c14="http://schemas.microsoft.com/office/drawing/2007/8/2/chart">)"
           "<c14:pivotOptions>" +
           zones + "</c14:pivotOptions></c:ext></c:extLst>";
  };
  const std::string hiddenZones =
      R"(<c14:dropZoneFilter val="0"/><c14:dropZoneCategories val="0"/>)"
      R"(<c14:dropZoneData val="0"/><c14:dropZoneSeries val="0"/><c14:dropZonesVisible val="0"/>)";
  struct TCase {
    const char* What;
    std::string Extensions;
    bool Hidden;
    std::string Zones;  // the drop zones of the copy's package save
  };
  const std::vector<TCase> cases = {
      {"no pivot options", "", false, "1 1 1 1 1"},
      {"every drop zone hidden", options(hiddenZones), true, "0 0 0 0 0"},
      {"no drop zone listed", options(""), true, "0 0 0 0 0"},
      {"the filter's drop zone shown", options(R"(<c14:dropZoneFilter val="1"/>)"), false,
       "1 1 1 1 1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    Open(file, PivotChartPackage("[Sales.xlsx]Report!Sales by region", "", "", c.Extensions));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    TChartInfo chart;
    ASSERT_TRUE(TChartReader::Read(
        ChartSubstream(copy.Get_Workbook().Get_Sheets().Get_Item(1)->Drawing), chart));
    EXPECT_EQ(rtl::ToUtf8(chart.PivotView), "Sales by region");
    EXPECT_EQ(chart.PivotFieldButtonsHidden, c.Hidden);
    std::string zones;
    for (const auto& [name, text] : saved_package::Parts(SaveAs(copy, TFileFormats::Xlsx))) {
      if (name.rfind("xl/charts/chart", 0) != 0) continue;
      const saved_package::TNode space = saved_package::Parse(text);
      if (!space.Has("pivotSource")) continue;
      for (const saved_package::TNode& zone :
           space.Kid("extLst").Kid("ext").Kid("pivotOptions").Kids)
        zones += (zones.empty() ? "" : " ") + zone.Att("val");
    }
    EXPECT_EQ(zones, c.Zones);
  }
}

/// Report's columns A:B, which hold its pivot table with the page field above it.
TXlsCellRange ReportTableColumns() {
  return TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), 1);
}

// Edits that take the pivot table away turn its pivot charts into plain charts, their series
// keeping their cached values: in the XLS copy (which saves and opens again so), and in the
// package before its XLS save.
TEST(XlsFilePackagePivotsToXls, PivotChartsOfAPivotTableThatGoesBecomePlainCharts) {
  const std::vector<uint8_t> package =
      PivotChartPackage("[Sales.xlsx]Report!Sales by region", "Report!Sales by region");
  const std::string plain = std::string(kPlainSalesChart) + kPlainSalesChart;
  TXlsFile file;
  Open(file, package);
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  ASSERT_EQ(PivotChartsOf(copy), std::string(kLinkedSalesChart) + kLinkedSalesChart);
  copy.Get_Workbook().DeleteRange(1, ReportTableColumns(), 3, true);
  EXPECT_TRUE(copy.Get_Workbook().Get_Sheets().Get_Item(1)->PivotViews.IsEmpty());
  EXPECT_EQ(PivotChartsOf(copy), plain);
  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  EXPECT_EQ(PivotChartsOf(again), plain);

  file.Get_Workbook().DeleteRange(1, ReportTableColumns(), 3, true);
  TXlsFile edited;
  Open(edited, SaveAs(file, TFileFormats::Xls));
  EXPECT_EQ(PivotChartsOf(edited), plain);
}

// A pivot chart copied within the workbook together with the sheet of its pivot table (on that
// sheet, or a chart sheet copied with it) shows the copy's pivot table, which keeps its name:
// its source names the copy's sheet, quoted where the name needs it. A chart left on a sheet not
// copied, or copied without the pivot table's sheet, keeps showing the original. Read again, the
// sources still tell the tables apart: with the original's pivot table gone, only the charts of the
// original become plain.
TEST(XlsFilePackagePivotsToXls, PivotChartsCopiedWithTheirPivotTableShowTheCopy) {
  const std::string original = "[Report!Sales by region] ";
  const std::string originalFiled = "[[Sales.xlsx]Report!Sales by region] ";
  struct TCase {
    const char* What;
    // 1-based, copied at the end: one sheet as a new sheet ("Sheet4"), several under their
    // names made free ("Report (2)").
    std::vector<int32_t> Sheets;
    std::string Sources;  // sorted
    std::string SourcesOnceTheOriginalGoes;
  };
  const std::vector<TCase> cases = {
      {"the pivot table's sheet alone",
       {2},
       original + originalFiled + "[[Sales.xlsx]Sheet4!Sales by region] ",
       "[[Sales.xlsx]Sheet4!Sales by region] [plain] [plain] "},
      {"with the chart sheet showing it",
       {2, 3},
       "['Report (2)'!Sales by region] ['[Sales.xlsx]Report (2)'!Sales by region] " + original +
           originalFiled,
       "['Report (2)'!Sales by region] ['[Sales.xlsx]Report (2)'!Sales by region] [plain] "
       "[plain] "},
      {"the chart sheet alone",
       {3},
       original + original + originalFiled,
       "[plain] [plain] [plain] "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    Open(file, PivotChartPackage("[Sales.xlsx]Report!Sales by region", "Report!Sales by region"));
    const int32_t end = file.Get_SheetCount() + 1;
    if (c.Sheets.size() == 1)
      file.InsertAndCopySheets(c.Sheets[0], end, 1, nullptr);
    else
      file.InsertAndCopySheets(c.Sheets, end, &file);
    const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
    EXPECT_EQ(PivotSourcesOf(saved), c.Sources);
    TXlsFile again;
    Open(again, saved);
    again.Get_Workbook().DeleteRange(1, ReportTableColumns(), 3, true);
    EXPECT_EQ(PivotSourcesOf(SaveAs(again, TFileFormats::Xlsx)), c.SourcesOnceTheOriginalGoes);
  }
}

// Renaming the sheet of the pivot table renames it in the pivot charts' sources, on that sheet
// and on the chart sheet alike, the file part and the pivot table's name as they were: a package
// save writes the new name (quoted where it needs it), our reader links the charts to the view
// again, and an XLS save links them straight away. Sheets swapping names leave each chart on its
// pivot table; renaming another sheet changes nothing. Deleting the renamed sheet then makes the
// chart left behind plain instead of naming a sheet that is gone.
TEST(XlsFilePackagePivotsToXls, PivotChartsFollowTheirPivotTablesSheetRenamed) {
  const std::string linked = std::string(kLinkedSalesChart) + kLinkedSalesChart;
  struct TCase {
    const char* What;
    std::string Embedded;                                     // the source of the chart on Report
    std::vector<std::pair<int32_t, std::u16string>> Renames;  // 0-based sheet, new name
    std::string Sources;                                      // sorted
  };
  const std::vector<TCase> cases = {
      {"a plain name",
       "[Sales.xlsx]Report!Sales by region",
       {{1, u"Summary"}},
       "[Summary!Sales by region] [[Sales.xlsx]Summary!Sales by region] "},
      {"a name needing quotes",
       "[Sales.xlsx]Report!Sales by region",
       {{1, u"It's sales"}},
       "['It''s sales'!Sales by region] ['[Sales.xlsx]It''s sales'!Sales by region] "},
      {"a quoted source with an escaped file part",
       "'[Sales &amp; Co.xlsx]Report'!Sales by region",
       {{1, u"Summary"}},
       "['[Sales & Co.xlsx]Summary'!Sales by region] [Summary!Sales by region] "},
      {"sheets swapping names",
       "[Sales.xlsx]Report!Sales by region",
       {{1, u"Swap"}, {0, u"Report"}, {1, u"Data"}},
       "[Data!Sales by region] [[Sales.xlsx]Data!Sales by region] "},
      {"the chart sheet renamed",
       "[Sales.xlsx]Report!Sales by region",
       {{2, u"Report chart"}},
       "[Report!Sales by region] [[Sales.xlsx]Report!Sales by region] "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    Open(file, PivotChartPackage(c.Embedded, "Report!Sales by region"));
    for (const auto& [sheet, name] : c.Renames) file.Get_Workbook().RenameSheet(sheet, name);
    const std::vector<uint8_t> package = SaveAs(file, TFileFormats::Xlsx);
    EXPECT_EQ(PivotSourcesOf(package), c.Sources);
    TXlsFile again;
    Open(again, package);
    TXlsFile xlsOfPackage;
    Open(xlsOfPackage, SaveAs(again, TFileFormats::Xls));
    EXPECT_EQ(PivotChartsOf(xlsOfPackage), linked);
    TXlsFile xls;
    Open(xls, SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(PivotChartsOf(xls), linked);
  }

  TXlsFile file;
  Open(file, PivotChartPackage("[Sales.xlsx]Report!Sales by region", "Report!Sales by region"));
  file.Get_Workbook().RenameSheet(1, u"Summary");
  file.Get_Workbook().DeleteSheets(1, 1);
  EXPECT_EQ(PivotSourcesOf(SaveAs(file, TFileFormats::Xlsx)), "[plain] ");
}

// The XLS copy holding pivot charts opens in LibreOffice with every sheet, and xlrd reads its
// worksheets' cells (it lists no chart sheets).
TEST(XlsFilePackagePivotsToXls, LibreOfficeAndXlrdReadTheCopyWithPivotCharts) {
  TXlsFile file;
  Open(file, PivotChartPackage("[Sales.xlsx]Report!Sales by region", "Report!Sales by region"));
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_pivot_charts", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (!xlrd.empty())
    EXPECT_EQ(testing_paths::RunPython(xlrd, R"PY(import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print(book.sheet_names())
report = book.sheet_by_name('Report')
print([report.cell_value(r, 1) for r in range(report.nrows)])
)PY",
                                       {path.string()}),
              "['Data', 'Report']\n['(All)', '', 'Sum of Sales', 15.0, 27.5, 42.5]\n");
  const std::string python = testing_paths::PythonWith("zipfile");
  const std::string shown =
      python.empty() ? "NO-SOFFICE\n"
                     : testing_paths::RunPython(
                           python,
                           testing_paths::LibreOfficeConvertScript(
                               "ods",
                               "import re\n"
                               "text = zipfile.ZipFile(converted).read('content.xml').decode() "
                               "if os.path.exists(converted) else ''\n"
                               "print(re.findall(r'<table:table table:name=\"([^\"]*)\"', text))"),
                           {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "['Data', 'Report', 'Sales chart']\n");
}

}  // namespace
