// Parts of a package the model does not read (drawings, pictures, comments, charts and chart
// sheets, custom XML and custom data, connections, XML maps, pivot caches, slicer caches, ribbon
// customizations, web add-in task panes, a thumbnail) go back into a package saved from it:
// byte for byte, with their content types, and with every relationship id the saved XML names
// resolving to a relationship of its part.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xlsx/XlsxRecordLoader.h"
#include "workbook/xlsx/XlsxRecordWriter.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/__VzPackageReader.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

using namespace xlsxtest;

namespace {

const std::string kOfficeRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kCt = "application/vnd.openxmlformats-officedocument.";
const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kX15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";

std::string ExternalRel(const std::string& id, const std::string& type, const std::string& target) {
  return R"(<Relationship Id=")" + id + R"(" Type=")" + type + R"(" Target=")" + target +
         R"(" TargetMode="External"/>)";
}

// The parts the model does not read, by name, with the bytes the save must give back.
const std::map<std::string, std::string>& KeptParts() {
  static const std::map<std::string, std::string> parts = {
      {"xl/drawings/drawing1.xml",
       kDecl + R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/)"
               R"(spreadsheetDrawing"><!-- picture one --></xdr:wsDr>)"},
      {"xl/drawings/drawing2.xml",
       kDecl + R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/)"
               R"(spreadsheetDrawing"><!-- picture two --></xdr:wsDr>)"},
      {"xl/drawings/drawing3.xml",
       kDecl + R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/)"
               R"(spreadsheetDrawing"><!-- chart --></xdr:wsDr>)"},
      {"xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0bytes", 15)},
      {"xl/charts/chart1.xml",
       kDecl + R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/)"
               R"(chart"/>)"},
      {"xl/chartsheets/sheet1.xml",
       kDecl + R"(<chartsheet xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
           R"("><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
           R"(<drawing r:id="rId1"/></chartsheet>)"},
      {"xl/comments1.xml",
       kDecl + R"(<comments xmlns=")" + kMain +
           R"("><authors><author>Ann</author></authors><commentList>)"
           R"(<comment ref="B2" authorId="0"><text><t>kept note</t></text></comment>)"
           R"(</commentList></comments>)"},
      {"xl/drawings/vmlDrawing1.vml", R"(<xml xmlns:v="urn:schemas-microsoft-com:vml"/>)"},
      {"customXml/item1.xml", R"(<root xmlns="urn:example"><v>1</v></root>)"},
      {"customXml/itemProps1.xml",
       kDecl + R"(<ds:datastoreItem ds:itemID="{00000000-0000-0000-0000-000000000001}" )"
               R"(xmlns:ds="http://schemas.openxmlformats.org/officeDocument/2006/)"
               R"(customXml"/>)"},
      {"xl/connections.xml",
       kDecl + R"(<connections xmlns=")" + kMain +
           R"("><connection id="1" name="q" type="5" refreshedVersion="6"/></connections>)"},
      {"xl/pivotCache/pivotCacheDefinition1.xml", kDecl + R"(<pivotCacheDefinition xmlns=")" +
                                                      kMain + R"(" xmlns:r=")" + kRelNs +
                                                      R"(" r:id="rId1" recordCount="0"/>)"},
      {"xl/pivotCache/pivotCacheRecords1.xml",
       kDecl + R"(<pivotCacheRecords xmlns=")" + kMain + R"(" count="0"/>)"},
      {"docProps/thumbnail.jpeg", std::string("\xff\xd8\xff\xe0 thumbnail", 14)},
      {"xl/slicerCaches/slicerCache1.xml",
       kDecl + R"(<slicerCacheDefinition xmlns="http://schemas.microsoft.com/office/)"
               R"(spreadsheetml/2009/9/main" name="Slicer_Kind" sourceName="Kind"/>)"},
      {"xl/slicerCaches/slicerCache2.xml",
       kDecl + R"(<slicerCacheDefinition xmlns="http://schemas.microsoft.com/office/)"
               R"(spreadsheetml/2009/9/main" name="Slicer_Region" sourceName="Region"/>)"},
      {"xl/timelineCaches/timelineCache1.xml",
       kDecl + R"(<timelineCacheDefinition xmlns="http://schemas.microsoft.com/office/)"
               R"(spreadsheetml/2010/11/main" name="NativeTimeline_Day" sourceName="Day"/>)"},
      {"xl/metadata.xml", kDecl + R"(<metadata xmlns=")" + kMain + R"("/>)"},
      {"xl/xmlMaps.xml",
       kDecl + R"(<MapInfo xmlns=")" + kMain +
           R"(" SelectionNamespaces=""><Schema ID="S1"/>)"
           R"(<Map ID="1" Name="Root_Map" RootElement="root" SchemaID="S1"/></MapInfo>)"},
      {"xl/customData/itemProps1.xml",
       kDecl + R"(<customDataProps xmlns="http://schemas.microsoft.com/office/2007/)"
               R"(customDataProps" id="{00000000-0000-0000-0000-000000000004}"/>)"},
      {"customUI/customUI.xml",
       R"(<customUI xmlns="http://schemas.microsoft.com/office/2006/01/customui"/>)"},
      {"xl/webextensions/taskpanes.xml",
       kDecl + R"(<wetp:taskpanes xmlns:wetp="http://schemas.microsoft.com/office/webextensions/)"
               R"(taskpanes/2010/11"/>)"},
      {"xl/webextensions/webextension1.xml",
       kDecl + R"(<we:webextension xmlns:we="http://schemas.microsoft.com/office/webextensions/)"
               R"(webextension/2010/11" id="{00000000-0000-0000-0000-000000000003}"/>)"},
  };
  return parts;
}

// A workbook with two worksheets and a chart sheet, whose first worksheet holds a link leaving
// the workbook, a picture and a note, and whose second shows the same picture.
std::vector<uint8_t> PackageWithKeptParts() {
  const std::string types =
      kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.)"
      R"(relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Default Extension="png" ContentType="image/png"/>)"
      R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)"
      R"(<Default Extension="vml" ContentType=")" +
      kCt + R"(vmlDrawing"/>)" + Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/worksheets/sheet2.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/chartsheets/sheet1.xml", kCt + "spreadsheetml.chartsheet+xml") +
      Override("/xl/drawings/drawing1.xml", kCt + "drawing+xml") +
      Override("/xl/drawings/drawing2.xml", kCt + "drawing+xml") +
      Override("/xl/drawings/drawing3.xml", kCt + "drawing+xml") +
      Override("/xl/charts/chart1.xml", kCt + "drawingml.chart+xml") +
      Override("/xl/comments1.xml", kCt + "spreadsheetml.comments+xml") +
      Override("/xl/connections.xml", kCt + "spreadsheetml.connections+xml") +
      Override("/xl/calcChain.xml", kCt + "spreadsheetml.calcChain+xml") +
      Override("/xl/pivotCache/pivotCacheDefinition1.xml",
               kCt + "spreadsheetml.pivotCacheDefinition+xml") +
      Override("/xl/pivotCache/pivotCacheRecords1.xml",
               kCt + "spreadsheetml.pivotCacheRecords+xml") +
      Override("/customXml/itemProps1.xml", kCt + "customXmlProperties+xml") +
      Override("/xl/slicerCaches/slicerCache1.xml", "application/vnd.ms-excel.slicerCache+xml") +
      Override("/xl/slicerCaches/slicerCache2.xml", "application/vnd.ms-excel.slicerCache+xml") +
      Override("/xl/timelineCaches/timelineCache1.xml",
               "application/vnd.ms-excel.timelineCache+xml") +
      Override("/xl/metadata.xml", kCt + "spreadsheetml.sheetMetadata+xml") +
      Override("/xl/webextensions/taskpanes.xml",
               "application/vnd.ms-office.webextensiontaskpanes+xml") +
      Override("/xl/webextensions/webextension1.xml",
               "application/vnd.ms-office.webextension+xml") +
      "</Types>";
  std::vector<TEntry> entries = {
      {"[Content_Types].xml", types},
      {"_rels/.rels",
       Rels(Rel("rId1", kOfficeRel + "/officeDocument", "xl/workbook.xml") +
            Rel("rId2", kPackageRel + "/metadata/thumbnail", "docProps/thumbnail.jpeg") +
            Rel("rId3", "http://schemas.microsoft.com/office/2006/relationships/ui/extensibility",
                "customUI/customUI.xml") +
            Rel("rId4",
                "http://schemas.microsoft.com/office/2011/relationships/webextensiontaskpanes",
                "xl/webextensions/taskpanes.xml"))},
      {"xl/workbook.xml",
       kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
           R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
           R"(<sheet name="Second" sheetId="2" r:id="rId2"/>)"
           R"(<sheet name="Chart" sheetId="3" r:id="rId3"/></sheets>)"
           R"(<pivotCaches><pivotCache cacheId="7" r:id="rId7"/></pivotCaches>)"
           // The slicer caches read first belong to the 2013 list, the last read to the 2010 one.
           R"(<extLst><ext uri="{46BE6895-7355-4a93-B00E-2C351335B9C9}" xmlns:x15=")" +
           kX15 + R"("><x15:slicerCaches xmlns:x14=")" + kX14 +
           R"("><x14:slicerCache r:id="rId9"/></x15:slicerCaches></ext>)"
           R"(<ext uri="{D0CA8CA8-9F24-4464-BF8E-62219DCF47F9}" xmlns:x15=")" +
           kX15 +
           R"("><x15:timelineCacheRefs><x15:timelineCacheRef r:id="rId12"/>)"
           R"(</x15:timelineCacheRefs></ext>)"
           R"(<ext uri="{BBE1A952-AA13-448e-AADC-164F8A28A991}" xmlns:x14=")" +
           kX14 +
           R"("><x14:slicerCaches><x14:slicerCache r:id="rId13"/></x14:slicerCaches>)"
           R"(</ext></extLst></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/worksheet", "worksheets/sheet1.xml") +
            Rel("rId2", kOfficeRel + "/worksheet", "worksheets/sheet2.xml") +
            Rel("rId3", kOfficeRel + "/chartsheet", "chartsheets/sheet1.xml") +
            Rel("rId4", kOfficeRel + "/customXml", "../customXml/item1.xml") +
            Rel("rId5", kOfficeRel + "/connections", "connections.xml") +
            Rel("rId6", kOfficeRel + "/calcChain", "calcChain.xml") +
            Rel("rId7", kOfficeRel + "/pivotCacheDefinition",
                "pivotCache/pivotCacheDefinition1.xml") +
            Rel("rId8", kOfficeRel + "/sheetMetadata", "metadata.xml") +
            Rel("rId9", "http://schemas.microsoft.com/office/2007/relationships/slicerCache",
                "slicerCaches/slicerCache1.xml") +
            Rel("rId12", "http://schemas.microsoft.com/office/2011/relationships/timelineCache",
                "timelineCaches/timelineCache1.xml") +
            Rel("rId13", "http://schemas.microsoft.com/office/2007/relationships/slicerCache",
                "slicerCaches/slicerCache2.xml") +
            Rel("rId10", kOfficeRel + "/xmlMaps", "xmlMaps.xml") +
            Rel("rId11", "http://schemas.microsoft.com/office/2007/relationships/customDataProps",
                "customData/itemProps1.xml"))},
      {"xl/worksheets/sheet1.xml",
       Worksheet(R"(<sheetData><row r="2"><c r="B2" t="inlineStr"><is><t>x</t></is></c>)"
                 R"(</row></sheetData><hyperlinks><hyperlink ref="B2" r:id="rId1"/>)"
                 R"(</hyperlinks><drawing r:id="rId2"/><legacyDrawing r:id="rId3"/>)")},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(ExternalRel("rId1", kOfficeRel + "/hyperlink", "https://example.com/a?b=1") +
            Rel("rId2", kOfficeRel + "/drawing", "../drawings/drawing1.xml") +
            Rel("rId3", kOfficeRel + "/vmlDrawing", "../drawings/vmlDrawing1.vml") +
            Rel("rId4", kOfficeRel + "/comments", "../comments1.xml"))},
      {"xl/worksheets/sheet2.xml", Worksheet(R"(<sheetData/><drawing r:id="rId1"/>)")},
      {"xl/worksheets/_rels/sheet2.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/drawing", "../drawings/drawing2.xml"))},
      {"xl/chartsheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/drawing", "../drawings/drawing3.xml"))},
      {"xl/drawings/_rels/drawing1.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/image", "../media/image1.png"))},
      {"xl/drawings/_rels/drawing2.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/image", "../media/image1.png"))},
      {"xl/drawings/_rels/drawing3.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/chart", "../charts/chart1.xml"))},
      {"customXml/_rels/item1.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/customXmlProps", "itemProps1.xml"))},
      {"xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/pivotCacheRecords", "pivotCacheRecords1.xml"))},
      {"xl/calcChain.xml", kDecl + R"(<calcChain xmlns=")" + kMain + R"("/>)"},
      {"xl/webextensions/_rels/taskpanes.xml.rels",
       Rels(Rel("rId1", "http://schemas.microsoft.com/office/2011/relationships/webextension",
                "webextension1.xml"))},
  };
  for (const auto& [name, text] : KeptParts()) entries.push_back({name, text});
  return Zip(entries);
}

/// `edit` (when given) changes the workbook between the load and the save.
/// `loadedOk` (when given) tells, after a throw, whether the load went through.
std::vector<uint8_t> LoadAndSave(const std::vector<uint8_t>& package, bool extraCompatibility,
                                 TWorkbook* loadedInto = nullptr,
                                 const std::function<void(TWorkbook&)>& edit = {},
                                 bool* loadedOk = nullptr) {
  TFakeExcelFile file;
  TWorkbook workbook(&file);
  TWorkbook& target = loadedInto ? *loadedInto : workbook;
  rtl::TMemoryStream in(package);
  if (loadedOk) *loadedOk = false;
  const TXlsxLoadResult loaded = TXlsxRecordLoader::LoadPackage(in, u"kept.xlsx", target, &file);
  if (loadedOk) *loadedOk = true;
  if (edit) edit(target);
  TXlsxSaveSettings settings;
  settings.File = &file;
  settings.XlsxExtraCompatibility = extraCompatibility;
  // As the file object saves: the namespaces and the macro project of the package read.
  settings.StrictOpenXml = loaded.IsStrict;
  settings.VbaProject = target.Get_Globals().XlsxMacros;
  TFileProps props;
  rtl::TMemoryStream out;
  SaveWorkbookAsXlsx(out, target, props, settings, loaded.MacroEnabled, false);
  return out.Bytes();
}

std::vector<uint8_t> PartBytes(TPackageReader& package, const UString& name) {
  std::unique_ptr<TPackagePartReader> part = package.GetPart(name);
  std::vector<uint8_t> bytes(static_cast<size_t>(part->GetStream().Size()));
  size_t got = 0;
  while (got < bytes.size()) {
    const size_t n = part->GetStream().Read(std::span(bytes).subspan(got));
    if (n == 0) break;
    got += n;
  }
  return bytes;
}

// Every part of a package (relationship parts and the content types left out) with its type.
std::map<UString, UString> PartsOf(TPackageReader& package) {
  std::map<UString, UString> parts;
  const TZipFileList& files = package.Zip().Files();
  for (int32_t i = 0; i < files.Count(); ++i) {
    const UString name = u"/" + files.GetItemsByIndex(i).FileName;
    if (name.ends_with(u".rels") || name == u"/[Content_Types].xml") continue;
    parts[name] = package.GetContentType(name);
  }
  return parts;
}

// Relationship ids that an XML part names (in a relationships namespace) but whose relationship
// it lacks, or whose internal target the package lacks: "part id" lines.
std::string DanglingIds(TPackageReader& package) {
  std::string dangling;
  const UString& transitional = TOpenXmlNamespaces::GetNamespaces(false).RelationshipsNamespace;
  const UString& strict = TOpenXmlNamespaces::GetNamespaces(true).RelationshipsNamespace;
  for (const auto& [name, type] : PartsOf(package)) {
    if (!type.ends_with(u"xml") || name.ends_with(u".vml")) continue;
    rtl::TMemoryStream in(PartBytes(package, name));
    TXmlReader r(in, name);
    const TRelationshipTable& rels = package.GetRelations(name);
    while (r.Read()) {
      if (r.IsEndElement()) continue;
      for (const TXmlAtt& a : r.GetAttributes()) {
        if (a.Prefix.empty() || a.Prefix == u"xmlns") continue;
        const UString ns = r.LookupNamespace(a.Prefix);
        if (ns != transitional && ns != strict) continue;
        const TRelationship* rel = rels.Find(a.Value);
        const bool missing =
            !rel || (rel->TargetMode != tmExternal &&
                     !package.PartExists(TOpenXmlManager::ResolvePartUri(name, rel->Target)));
        if (missing) dangling += rtl::ToUtf8(name) + " " + rtl::ToUtf8(a.Value) + "\n";
      }
    }
  }
  return dangling;
}

using testing_paths::CorpusPackages;

// The content types of the parts the model writes itself: a save may add them where the
// original had none, and writes them from the model, not as read.
bool IsWrittenFromTheModel(const UString& type) {
  static const std::set<UString> kModel = {
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
      u"application/vnd.ms-excel.sheet.macroEnabled.main+xml",
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml",
      u"application/vnd.ms-excel.macrosheet+xml",
      u"application/vnd.ms-excel.intlmacrosheet+xml",
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
      u"application/vnd.openxmlformats-officedocument.theme+xml",
      u"application/vnd.openxmlformats-package.core-properties+xml",
      u"application/vnd.openxmlformats-officedocument.extended-properties+xml",
      u"application/vnd.openxmlformats-officedocument.custom-properties+xml",
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"};
  return kModel.count(type) != 0;
}

}  // namespace

TEST(XlsxKeptParts, EveryPartTheModelDoesNotReadGoesBackByteForByte) {
  const std::vector<uint8_t> saved = LoadAndSave(PackageWithKeptParts(), false);
  rtl::TMemoryStream in(saved);
  TPackageReader package(in);
  for (const auto& [name, text] : KeptParts()) {
    const UString part = u"/" + rtl::FromUtf8(name);
    ASSERT_TRUE(package.PartExists(part)) << name;
    EXPECT_EQ(PartBytes(package, part), std::vector<uint8_t>(text.begin(), text.end())) << name;
  }
  // The picture both drawings show is one part still, and the calculation chain, which describes
  // formulas that may have changed, is not kept.
  EXPECT_EQ(package.GetRelations(u"/xl/drawings/drawing2.xml").Items().at(0).Target,
            u"/xl/media/image1.png");
  EXPECT_FALSE(package.PartExists(u"/xl/calcChain.xml"));
  EXPECT_EQ(DanglingIds(package), "");
}

// The save writes its parts in the order of its steps: the workbook, custom XML and custom data,
// the theme, pivot caches, styles, sheets, connections and XML maps, document properties, then
// slicer caches, the package's user customizations and web add-in task panes (with the add-ins they
// show), and every other kept part.
TEST(XlsxKeptParts, PartsAreWrittenInTheOrderOfTheSaveSteps) {
  const std::vector<uint8_t> saved = LoadAndSave(PackageWithKeptParts(), false);
  rtl::TMemoryStream in(saved);
  TPackageReader package(in);
  std::vector<std::string> names;
  const TZipFileList& files = package.Zip().Files();
  for (int32_t i = 0; i < files.Count(); ++i)
    names.push_back(rtl::ToUtf8(files.GetItemsByIndex(i).FileName));
  const auto at = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  const std::vector<std::string> steps = {
      "xl/workbook.xml", "customXml/item1.xml", "xl/customData/itemProps1.xml",
      "xl/theme/theme1.xml", "xl/pivotCache/pivotCacheDefinition1.xml", "xl/styles.xml",
      "xl/worksheets/sheet1.xml", "xl/connections.xml", "xl/xmlMaps.xml", "docProps/core.xml",
      "docProps/app.xml",
      // slicer caches of the 2010 list, then the others,
      // then the timeline caches
      "xl/slicerCaches/slicerCache2.xml", "xl/slicerCaches/slicerCache1.xml",
      "xl/timelineCaches/timelineCache1.xml", "customUI/customUI.xml",
      "xl/webextensions/taskpanes.xml", "xl/metadata.xml", "docProps/thumbnail.jpeg"};
  for (size_t i = 0; i < steps.size(); ++i) {
    ASSERT_LT(at(steps[i]), static_cast<std::ptrdiff_t>(names.size())) << steps[i];
    if (i > 0) EXPECT_LT(at(steps[i - 1]), at(steps[i])) << steps[i - 1] << " before " << steps[i];
  }
}

TEST(XlsxKeptParts, KeptPartsKeepTheirContentTypesAndRelationshipTypes) {
  const std::vector<uint8_t> original = PackageWithKeptParts();
  const std::vector<uint8_t> saved = LoadAndSave(original, false);
  rtl::TMemoryStream originalIn(original);
  rtl::TMemoryStream savedIn(saved);
  TPackageReader before(originalIn);
  TPackageReader after(savedIn);
  const std::map<UString, UString> parts = PartsOf(after);
  for (const auto& [name, type] : PartsOf(before)) {
    if (name == u"/xl/calcChain.xml") continue;
    const auto found = parts.find(name);
    ASSERT_NE(found, parts.end()) << rtl::ToUtf8(name);
    EXPECT_EQ(found->second, type) << rtl::ToUtf8(name);
  }
  // The link leaves the workbook as it did; the sheet names it by the id it is written with.
  const std::vector<TRelationship> links = after.GetRelationshipsByType(
      u"/xl/worksheets/sheet1.xml", rtl::FromUtf8(kOfficeRel + "/hyperlink"));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].TargetMode, tmExternal);
  EXPECT_EQ(links[0].Target, u"https://example.com/a?b=1");
  EXPECT_EQ(
      after.GetRelationshipsByType(u"", rtl::FromUtf8(kPackageRel + "/metadata/thumbnail")).size(),
      1u);
  EXPECT_EQ(after
                .GetRelationshipsByType(u"/xl/workbook.xml",
                                        rtl::FromUtf8(kOfficeRel + "/pivotCacheDefinition"))
                .size(),
            1u);
}

TEST(XlsxKeptParts, ChartSheetIsListedAndReadAgain) {
  TFakeExcelFile file;
  TWorkbook first(&file);
  const std::vector<uint8_t> saved = LoadAndSave(PackageWithKeptParts(), false, &first);
  EXPECT_EQ(first.Get_Globals().FullPivotCacheCount(), 1);
  // The picture both sheets' drawings show is read once and held once.
  const TKeptPart& drawing1 = first.Get_Sheets().Get_Item(0)->KeptParts.Get_Item(1);
  const TKeptPart& drawing2 = first.Get_Sheets().Get_Item(1)->KeptParts.Get_Item(0);
  ASSERT_EQ(drawing1.Children.size(), 1u);
  ASSERT_EQ(drawing2.Children.size(), 1u);
  EXPECT_FALSE(drawing2.Children[0]->Data.empty());
  EXPECT_EQ(&drawing1.Children[0]->Data.Get(), &drawing2.Children[0]->Data.Get());
  TWorkbook second(&file);
  rtl::TMemoryStream in(saved);
  TXlsxRecordLoader::LoadPackage(in, u"saved.xlsx", second, &file);
  const TBoundSheetRecordList& sheets = second.Get_Globals().BoundSheets.Get_BoundSheets();
  ASSERT_EQ(sheets.Get_Count(), 3);
  EXPECT_EQ(sheets.GetSheetName(2), u"Chart");
  ASSERT_NE(second.Get_Sheets().Get_Item(2)->KeptSheetPart, nullptr);
  EXPECT_EQ(second.Get_Sheets().Get_Item(0)->KeptParts.Get_Count(), 4);
}

TEST(XlsxKeptParts, RelationshipIdsFollowTheCompatibilitySetting) {
  for (const bool extra : {false, true}) {
    const std::vector<uint8_t> saved = LoadAndSave(PackageWithKeptParts(), extra);
    rtl::TMemoryStream in(saved);
    TPackageReader package(in);
    const UString prefix = extra ? u"rId" : u"flId";
    for (const UString& source :
         {UString(), UString(u"/xl/workbook.xml"), UString(u"/xl/worksheets/sheet1.xml")}) {
      const std::vector<TRelationship>& rels = package.GetRelations(source).Items();
      ASSERT_FALSE(rels.empty());
      for (const TRelationship& r : rels)
        EXPECT_TRUE(r.Id.starts_with(prefix) && r.Id.size() > prefix.size() &&
                    r.Id[prefix.size()] >= u'0' && r.Id[prefix.size()] <= u'9')
            << rtl::ToUtf8(source) << " " << rtl::ToUtf8(r.Id);
    }
    EXPECT_EQ(DanglingIds(package), "") << "extra compatibility " << extra;
  }
}

TEST(XlsxKeptParts, AKeptPartThatCannotBeReadIsPassedOverAndTheWorkbookStillOpens) {
  // The drawing has no content type: the sheet is read, the drawing is not kept, and the sheet's
  // reference to it is left out of the save rather than pointing at nothing.
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml", Worksheet(R"(<sheetData/><drawing r:id="rId1"/>)")},
               {"worksheets/_rels/sheet1.xml.rels",
                Rels(Rel("rId1", kOfficeRel + "/drawing", "../drawings/drawing1.bin7"))},
               {"drawings/drawing1.bin7", "no type"}});
  const std::vector<uint8_t> saved = LoadAndSave(package, false);
  rtl::TMemoryStream in(saved);
  TPackageReader out(in);
  EXPECT_FALSE(out.PartExists(u"/xl/drawings/drawing1.bin7"));
  EXPECT_EQ(DanglingIds(out), "");
}

// The document-property parts are written from the model whatever the namespaces read: a
// strict package's own parts must not also go back as kept parts beside the written ones.
TEST(XlsxKeptParts, DocumentPropertiesAreWrittenOnceFromStrictAndTransitionalPackages) {
  const auto package = [](bool strict) {
    const std::string relNs = strict ? kStrictRelNs : kRelNs;
    const std::string props = strict ? "extendedProperties" : "extended-properties";
    const std::string custom = strict ? "customProperties" : "custom-properties";
    const std::string appNs =
        relNs.substr(0, relNs.size() - std::string("relationships").size()) + props;
    const std::string types =
        kDecl +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.)"
        R"(relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)" +
        Override("/xl/workbook.xml", kWorkbookType) +
        Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
        Override("/docProps/app.xml", kCt + "extended-properties+xml") +
        Override("/docProps/custom.xml", kCt + "custom-properties+xml") + "</Types>";
    return Zip({
        {"[Content_Types].xml", types},
        {"_rels/.rels", Rels(Rel("rId1", relNs + "/officeDocument", "xl/workbook.xml") +
                             Rel("rId2", relNs + "/" + props, "docProps/app.xml") +
                             Rel("rId3", relNs + "/" + custom, "docProps/custom.xml"))},
        {"xl/workbook.xml", kDecl + R"(<workbook xmlns=")" + (strict ? kStrictMain : kMain) +
                                R"(" xmlns:r=")" + relNs +
                                R"("><sheets><sheet name="S" sheetId="1" r:id="rId1"/>)"
                                R"(</sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         Rels(Rel("rId1", relNs + "/worksheet", "worksheets/sheet1.xml"))},
        {"xl/worksheets/sheet1.xml", Worksheet("<sheetData/>", strict)},
        {"docProps/app.xml", kDecl + R"(<Properties xmlns=")" + appNs +
                                 R"("><Application>Other</Application></Properties>)"},
        {"docProps/custom.xml",
         kDecl + R"(<Properties xmlns=")" +
             relNs.substr(0, relNs.size() - std::string("relationships").size()) + custom +
             R"("/>)"},
    });
  };
  // The corpus's strict package as well, when the corpus is there.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> packages = {
      {"made-up transitional", package(false)}, {"made-up strict", package(true)}};
  const std::filesystem::path corpus =
      testing_paths::CorpusDir() / "workbooks" / "calamine__strict_iso_paths.xlsx";
  if (std::filesystem::exists(corpus))
    packages.emplace_back(corpus.filename().string(), rtl::ReadFileBytes(corpus));
  for (const auto& [name, bytes] : packages) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> saved = LoadAndSave(bytes, false);
    rtl::TMemoryStream in(saved);
    TPackageReader out(in);
    std::map<std::string, int32_t> types;
    for (const TRelationship& rel : out.GetRelations(u"").Items())
      ++types[rtl::ToUtf8(TXlsxKeptParts::TypeWord(rel.Type))];
    std::map<std::string, int32_t> propertyParts;
    for (const auto& [part, type] : PartsOf(out))
      if (type.ends_with(u"properties+xml")) ++propertyParts[rtl::ToUtf8(type)];
    EXPECT_EQ(types["extendedProperties"] + types["extended-properties"], 1);
    EXPECT_LE(types["customProperties"] + types["custom-properties"], 1);
    for (const auto& [type, count] : propertyParts) EXPECT_EQ(count, 1) << type;
    EXPECT_EQ(DanglingIds(out), "");
  }
}

TEST(XlsxKeptElements, RewritesRelationshipIdsOfAFragment) {
  const TXlsxRelationshipIds ids = {{u"rId1", u"flId2"}, {u"rId2", u"flId1"}};
  const UString r = u" xmlns:r=\"" + rtl::FromUtf8(kRelNs) + u"\"";
  struct TCase {
    UString Xml;
    bool Rewritten;
    UString Expected;
  };
  const std::vector<TCase> cases = {
      // Two ids exchanged: each is replaced once, not replaced again by the other.
      {u"<a" + r + u"><b r:id=\"rId1\"/><b r:id = 'rId2'/></a>", true,
       u"<a" + r + u"><b r:id=\"flId2\"/><b r:id = 'flId1'/></a>"},
      // The same id twice, and a text that only looks like an attribute.
      {u"<a" + r + u" r:id=\"rId1\"><t> r:id=\"rId1\"</t><b r:pict=\"rId1\"/></a>", false, u""},
      {u"<a" + r + u" r:id=\"rId1\"><b r:id=\"rId1\"/></a>", true,
       u"<a" + r + u" r:id=\"flId2\"><b r:id=\"flId2\"/></a>"},
      // An id the save does not write.
      {u"<a" + r + u" r:id=\"rId9\"/>", false, u""},
      // An id written with an entity cannot be found as written.
      {u"<a" + r + u" r:id=\"rId&#49;\"/>", false, u""},
      // Without relationship ids the text stays as it is.
      {u"<a id=\"rId1\"/>", true, u"<a id=\"rId1\"/>"},
  };
  for (const TCase& c : cases) {
    UString out;
    EXPECT_EQ(TXlsxKeptElements::RewriteRelationshipIds(c.Xml, ids, out), c.Rewritten)
        << rtl::ToUtf8(c.Xml);
    if (c.Rewritten) {
      EXPECT_EQ(out, c.Expected) << rtl::ToUtf8(c.Xml);
    }
  }
}

// Every package of the corpus saved again lists the parts of the original by content type (the
// calculation chain aside, which is not kept), with the kept parts byte for byte under their
// names, and names no relationship it lacks.
TEST(XlsxKeptParts, EveryCorpusPackageKeepsItsPartsThroughASave) {
  QUORVEX_REQUIRE_CORPUS();
  const std::vector<std::filesystem::path> files = CorpusPackages();
  if (files.empty()) GTEST_SKIP() << "no XLSX or XLSM file in the corpus";
  int32_t saved = 0;
  for (const auto& path : files) {
    if (testing_paths::TooSlowUnoptimised(path)) continue;
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> original = rtl::ReadFileBytes(path);
    std::vector<uint8_t> copy;
    bool loaded = false;
    try {
      copy = LoadAndSave(original, false, nullptr, {}, &loaded);
    } catch (const std::exception& e) {
      // Packages the reader refuses are its own tests' business; a package that loaded and
      // cannot be saved again is a fault here.
      if (loaded) ADD_FAILURE() << "the save refused a package that loaded: " << e.what();
      continue;
    }
    ++saved;
    rtl::TMemoryStream beforeIn(original);
    rtl::TMemoryStream afterIn(copy);
    TPackageReader before(beforeIn);
    TPackageReader after(afterIn);
    std::map<UString, int32_t> want;
    std::map<UString, int32_t> got;
    std::map<UString, UString> originalParts;
    try {
      originalParts = PartsOf(before);
    } catch (const std::exception&) {
      continue;  // parts without a content type: the package itself is damaged
    }
    for (const auto& [name, type] : originalParts)
      if (!IsWrittenFromTheModel(type) && !type.ends_with(u"calcChain+xml")) ++want[type];
    for (const auto& [name, type] : PartsOf(after))
      if (!IsWrittenFromTheModel(type)) ++got[type];
    EXPECT_EQ(got, want);
    for (const auto& [name, type] : originalParts) {
      if (IsWrittenFromTheModel(type) || type.ends_with(u"calcChain+xml")) continue;
      ASSERT_TRUE(after.PartExists(name)) << rtl::ToUtf8(name);
      EXPECT_EQ(PartBytes(after, name), PartBytes(before, name)) << rtl::ToUtf8(name);
    }
    EXPECT_EQ(DanglingIds(after), "");
  }
  EXPECT_GT(saved, 10);
}

// openpyxl reads from our copies the sheets, comments and hyperlinks it reads from the originals.
TEST(XlsxKeptParts, OpenpyxlFindsTheSameSheetsCommentsAndLinksInOurCopies) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto dir = testing_paths::UniqueTempPath("quorvex_keptparts");
  std::filesystem::create_directories(dir);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> originals = {
      {"fixture.xlsx", PackageWithKeptParts()}};
  if (!testing_paths::CorpusDir().empty())
    for (const auto& path : CorpusPackages())
      if (!testing_paths::TooSlowUnoptimised(path))
        originals.emplace_back(path.filename().string(), rtl::ReadFileBytes(path));
  std::string list;
  for (const auto& [name, bytes] : originals) {
    std::vector<uint8_t> copy;
    try {
      copy = LoadAndSave(bytes, false);
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& [suffix, data] :
         {std::pair{"original", &bytes},
          std::pair{"copy", static_cast<const std::vector<uint8_t>*>(&copy)}}) {
      const auto file = dir / (std::string(suffix) + "_" + name);
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(data->data()),
                 static_cast<std::streamsize>(data->size()));
      list += file.string() + "\n";
    }
  }
  { std::ofstream(dir / "list.txt", std::ios::binary) << list; }
  const std::string out = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
def seen(name):
    wb = openpyxl.load_workbook(name)
    found = ['sheets %r' % wb.sheetnames]
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.comment is not None:
                    found.append('%s!%s comment %r by %r' % (ws.title, c.coordinate, c.comment.text,
                                                             c.comment.author))
        # openpyxl gives the links read to their cells only (its sheet's own list stays empty).
        for row in ws.iter_rows():
            for c in row:
                if c.hyperlink is not None:
                    found.append('%s!%s link %r %r' % (ws.title, c.coordinate, c.hyperlink.target,
                                                       c.hyperlink.location))
    return found
lines = [l for l in open(sys.argv[1], encoding='utf-8').read().split('\n') if l]
for original, copy in zip(lines[0::2], lines[1::2]):
    try:
        want = seen(original)
    except Exception:
        continue  # openpyxl cannot read the original: nothing to compare with
    try:
        got = seen(copy)
    except Exception as e:
        print('%s: openpyxl cannot read our copy: %r' % (original, e))
        continue
    if want != got:
        print('%s: %r | ours: %r' % (original, want, got))
    if 'fixture' in original and not any(' comment ' in w for w in want):
        print('the fixture shows no comment: %r' % want)
    if 'fixture' in original and not any(' link ' in w for w in want):
        print('the fixture shows no link: %r' % want)
print('done')
)",
                                                   {(dir / "list.txt").string()});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(out, "done\n");
}

// LibreOffice finds in our copies of the corpus packages that show charts, comments or links the
// sheets, charts, comments and links it finds in the originals (a chart sheet among the sheets).
// Every file is converted in one run of LibreOffice.
TEST(XlsxKeptParts, LibreOfficeFindsTheSameSheetsChartsCommentsAndLinksInOurCopies) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto dir = testing_paths::UniqueTempPath("quorvex_keptparts_lo");
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  for (const auto& path : CorpusPackages()) {
    if (testing_paths::TooSlowUnoptimised(path)) continue;
    const std::vector<uint8_t> original = rtl::ReadFileBytes(path);
    bool shows = false;
    try {
      rtl::TMemoryStream in(original);
      TPackageReader package(in);
      for (const auto& [name, type] : PartsOf(package))
        shows = shows || type.ends_with(u"drawingml.chart+xml") ||
                type.ends_with(u"spreadsheetml.comments+xml") ||
                type.ends_with(u"spreadsheetml.chartsheet+xml");
      for (const auto& [name, type] : PartsOf(package))
        if (type.ends_with(u"spreadsheetml.worksheet+xml"))
          for (const TRelationship& r : package.GetRelations(name).Items())
            shows = shows || r.Type.ends_with(u"/hyperlink");
    } catch (const std::exception&) {
      continue;  // a damaged package is the reader's tests' business
    }
    if (!shows) continue;
    std::vector<uint8_t> copy;
    try {
      copy = LoadAndSave(original, false);
    } catch (const std::exception&) {
      continue;  // the parts test finds a package that loads and does not save
    }
    for (const auto& [prefix, data] :
         {std::pair{"original_", &original},
          std::pair{"copy_", static_cast<const std::vector<uint8_t>*>(&copy)}}) {
      const auto file = dir / (prefix + path.filename().string());
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(data->data()),
                 static_cast<std::streamsize>(data->size()));
      files.push_back(file.string());
    }
  }
  if (files.empty()) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "no corpus package shows charts, comments or links";
  }
  const std::string out =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertEachScript("ods", R"PY(
def seen(path):
    if not os.path.exists(path):
        return 'not converted'
    content = zipfile.ZipFile(path).read('content.xml').decode()
    return 'sheets %r charts %d comments %d links %d' % (
        re.findall(r'<table:table table:name="([^"]*)"', content),
        len(re.findall(r'<draw:object ', content)),
        len(re.findall(r'<office:annotation[ >]', content)), len(re.findall(r'<text:a ', content)))
for original, copy, source in zip(converted[0::2], converted[1::2], sys.argv[1::2]):
    want, got = seen(original), seen(copy)
    print('%s: %s' % (os.path.basename(source), want))
    if want != got:
        print('  ours: %s' % got)
)PY"),
                               files);
  std::filesystem::remove_all(dir);
  if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(out.find("ours:"), std::string::npos) << out;
  EXPECT_EQ(out.find("not converted"), std::string::npos) << out;
  // The chart sheet of this package is among its four sheets, and its chart is counted.
  EXPECT_NE(out.find("original_sheetjs__BlankSheetTypes.xlsm: sheets ['Sheet1', 'Chart1', "
                     "'Macro1', 'Dialog1'] charts 1"),
            std::string::npos)
      << out;
}

// The data of a link record over one cell (0-based) to a web address.
std::vector<uint8_t> UrlLinkRecord(uint16_t row, uint16_t col, const std::u16string& url) {
  std::vector<uint8_t> d;
  const auto put = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (const uint32_t w : {uint32_t{row}, uint32_t{row}, uint32_t{col}, uint32_t{col}}) put(w, 2);
  d.insert(d.end(), 16, 0xD0);  // the class of the link object
  put(2, 4);
  put(0x03, 4);  // a target that is a moniker, given as an absolute path
  for (const uint8_t b : {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA,
                          0x00, 0x4B, 0xA9, 0x0B})
    d.push_back(b);
  put(static_cast<uint32_t>((url.size() + 1) * 2), 4);
  for (const char16_t c : url) put(c, 2);
  put(0, 2);
  return d;
}

// Comments and links added through the model to a sheet read from a package join those it kept:
// one comments part holding the kept comment and the added one (an added comment on a cell the
// kept one names is left out: the cell keeps its comment), the kept legacy drawing with the added
// note's box, and one hyperlinks element with the kept link and the added one. openpyxl and
// LibreOffice read both comments and both links.
TEST(XlsxKeptParts, CommentsAndLinksAddedThroughTheModelJoinTheKeptOnes) {
  const std::vector<uint8_t> saved =
      LoadAndSave(PackageWithKeptParts(), false, nullptr, [](TWorkbook& workbook) {
        TSheet& sheet = *workbook.Get_Sheets().Get_Item(0);
        ASSERT_EQ(sheet.AddComments({{3, 2, u"added note", u"Bob", false},
                                     {1, 1, u"second on B2", u"Bob", false}}),
                  2);
        sheet.HLinks.Add(TRecordPtr<TxBaseRecord>(
            new TxBaseRecord(BiffId::kHLink, UrlLinkRecord(4, 3, u"https://example.org/d5"))));
      });
  const auto parts = saved_package::Parts(saved);
  const auto sheetRels = saved_package::Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  std::vector<std::string> commentParts;
  for (const auto& [id, rel] : sheetRels)
    if (rel.rfind("comments|", 0) == 0)
      commentParts.push_back("xl/" + rel.substr(rel.find("../") + 3));
  ASSERT_EQ(commentParts.size(), 1u);
  const saved_package::TNode comments = saved_package::Parse(parts.at(commentParts[0]));
  std::vector<std::string> seen;
  const auto& authors = comments.Kid("authors").Kids;
  for (const auto* c : comments.Kid("commentList").All("comment"))
    seen.push_back(c->Att("ref") + " " + authors.at(std::stoul(c->Att("authorId"))).Text);
  EXPECT_EQ(seen, (std::vector<std::string>{"B2 Ann", "C4 Bob"}));

  // The kept legacy drawing (empty as read) now shows the added note's box.
  const std::string& vml = parts.at("xl/drawings/vmlDrawing1.vml");
  EXPECT_NE(vml.find("<x:Row>3</x:Row><x:Column>2</x:Column>"), std::string::npos) << vml;
  EXPECT_EQ(vml.find("<x:Row>1</x:Row><x:Column>1</x:Column>"), std::string::npos) << vml;
  const saved_package::TNode sheet = saved_package::Parse(parts.at("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(sheet.All("legacyDrawing").size(), 1u);
  ASSERT_EQ(sheet.All("hyperlinks").size(), 1u);
  std::vector<std::string> links;
  for (const auto* link : sheet.Kid("hyperlinks").All("hyperlink")) {
    const std::string rel = sheetRels.at(link->Att("r:id"));
    links.push_back(link->Att("ref") + " " + rel.substr(rel.find('|') + 1));
  }
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (std::vector<std::string>{"B2 https://example.com/a?b=1",
                                             "D5 https://example.org/d5"}));
  rtl::TMemoryStream in(saved);
  TPackageReader package(in);
  EXPECT_EQ(DanglingIds(package), "");

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_joined", saved);
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(sorted((c.coordinate, c.comment.text) for row in ws.iter_rows() for c in row if c.comment))
print(sorted((c.coordinate, c.hyperlink.target) for row in ws.iter_rows() for c in row
             if c.hyperlink))
)",
                                                    {path.string()});
  EXPECT_EQ(read,
            "[('B2', 'kept note'), ('C4', 'added note')]\n"
            "[('B2', 'https://example.com/a?b=1'), ('D5', 'https://example.org/d5')]\n");
  const std::string office =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<office:annotation[ >]', content)),
          sorted(set(re.findall(r'xlink:href="(https://[^"]*)"', content))))
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (office == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(office, "2 ['https://example.com/a?b=1', 'https://example.org/d5']\n");
}

// A sheet whose only legacy drawing is its header and footer pictures' gets a legacy drawing of
// its own for a note added through the model: the note's box does not go into the header's
// drawing (which names no cell shapes), and both elements name their own part.
TEST(XlsxKeptParts, ANoteAddedBesideHeaderPicturesGetsALegacyDrawingOfItsOwn) {
  const std::string headerVml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:)"
      R"(office:office"><v:shape id="LH" o:spid="_x0000_s1025"/></xml>)";
  const std::string types =
      kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.)"
      R"(relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Default Extension="vml" ContentType=")" +
      kCt + R"(vmlDrawing"/>)" + Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") + "</Types>";
  const std::vector<uint8_t> package = Zip({
      {"[Content_Types].xml", types},
      {"_rels/.rels", Rels(Rel("rId1", kOfficeRel + "/officeDocument", "xl/workbook.xml"))},
      {"xl/workbook.xml", kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
                              R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
                              R"(</sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/worksheet", "worksheets/sheet1.xml"))},
      {"xl/worksheets/sheet1.xml",
       Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
                 R"(<headerFooter><oddHeader>&amp;L&amp;G</oddHeader></headerFooter>)"
                 R"(<legacyDrawingHF r:id="rId1"/>)")},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/vmlDrawing", "../drawings/vmlDrawing1.vml"))},
      {"xl/drawings/vmlDrawing1.vml", headerVml},
  });
  const std::vector<uint8_t> saved = LoadAndSave(package, false, nullptr, [](TWorkbook& workbook) {
    ASSERT_EQ(
        workbook.Get_Sheets().Get_Item(0)->AddComments({{2, 1, u"added note", u"Bob", false}}), 1);
  });
  const auto parts = saved_package::Parts(saved);
  const auto rels = saved_package::Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  const saved_package::TNode sheet = saved_package::Parse(parts.at("xl/worksheets/sheet1.xml"));
  const auto vmlOf = [&](const char* element) {
    const auto found = sheet.All(element);
    if (found.size() != 1) return std::string("<") + element + " x" + std::to_string(found.size());
    const std::string rel = rels.at(found[0]->Att("r:id"));
    const std::string target = rel.substr(rel.find('|') + 1);
    // Kept parts are related by their absolute names, the model's by relative ones.
    return parts.at(target[0] == '/' ? target.substr(1)
                                     : "xl/" + target.substr(target.find("../") + 3));
  };
  EXPECT_EQ(vmlOf("legacyDrawingHF"), headerVml);
  const std::string notes = vmlOf("legacyDrawing");
  EXPECT_NE(notes.find("<x:Row>2</x:Row><x:Column>1</x:Column>"), std::string::npos) << notes;
  rtl::TMemoryStream in(saved);
  TPackageReader reread(in);
  EXPECT_EQ(DanglingIds(reread), "");
}

namespace {

const std::string kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/";

std::string Marker(const std::string& name, int col, int row) {
  return "<xdr:" + name + "><xdr:col>" + std::to_string(col) + "</xdr:col><xdr:colOff>0" +
         "</xdr:colOff><xdr:row>" + std::to_string(row) + "</xdr:row><xdr:rowOff>0</xdr:rowOff>" +
         "</xdr:" + name + ">";
}

// A sheet whose drawing holds a picture (relationship rId1) and a chart (rId2), with shape ids
// 2 and 3, as a package keeps them.
std::vector<uint8_t> PackageWithDrawing(const std::string& png) {
  const std::string drawing =
      kDecl + R"(<xdr:wsDr xmlns:xdr=")" + kDrawingNs + R"(spreadsheetDrawing" xmlns:a=")" +
      kDrawingNs + R"(main" xmlns:r=")" + kRelNs + R"(">)" +
      R"(<xdr:twoCellAnchor editAs="oneCell">)" + Marker("from", 0, 0) + Marker("to", 1, 2) +
      R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="Kept picture"/><xdr:cNvPicPr/>)"
      R"(</xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/>)"
      R"(</a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/>)"
      R"(</a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>)"
      R"(<xdr:twoCellAnchor>)" +
      Marker("from", 3, 0) + Marker("to", 8, 10) +
      R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="3" name="Kept chart"/>)"
      R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>)"
      R"(<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri=")" +
      kDrawingNs + R"(chart"><c:chart xmlns:c=")" + kDrawingNs +
      R"(chart" r:id="rId2"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>)"
      R"(</xdr:twoCellAnchor></xdr:wsDr>)";
  const std::string chart =
      kDecl + R"(<c:chartSpace xmlns:c=")" + kDrawingNs + R"(chart" xmlns:a=")" + kDrawingNs +
      R"(main"><c:chart><c:plotArea><c:layout/><c:barChart><c:barDir val="col"/>)"
      R"(<c:grouping val="clustered"/><c:ser><c:idx val="0"/><c:order val="0"/><c:val>)"
      R"(<c:numRef><c:f>Data!$A$1:$A$2</c:f><c:numCache><c:ptCount val="2"/><c:pt idx="0">)"
      R"(<c:v>1</c:v></c:pt><c:pt idx="1"><c:v>2</c:v></c:pt></c:numCache></c:numRef>)"
      R"(</c:val></c:ser><c:axId val="1"/><c:axId val="2"/></c:barChart><c:catAx>)"
      R"(<c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
      R"(<c:axPos val="b"/><c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/>)"
      R"(<c:scaling><c:orientation val="minMax"/></c:scaling><c:axPos val="l"/>)"
      R"(<c:crossAx val="1"/></c:valAx></c:plotArea></c:chart></c:chartSpace>)";
  const std::string types =
      kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.)"
      R"(relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Default Extension="png" ContentType="image/png"/>)" +
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/drawings/drawing1.xml", kCt + "drawing+xml") +
      Override("/xl/charts/chart1.xml", kCt + "drawingml.chart+xml") + "</Types>";
  return Zip({
      {"[Content_Types].xml", types},
      {"_rels/.rels", Rels(Rel("rId1", kOfficeRel + "/officeDocument", "xl/workbook.xml"))},
      {"xl/workbook.xml", kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
                              R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
                              R"(</sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/worksheet", "worksheets/sheet1.xml"))},
      {"xl/worksheets/sheet1.xml",
       Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2">)"
                 R"(<c r="A2"><v>2</v></c></row></sheetData><drawing r:id="rId1"/>)")},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/drawing", "../drawings/drawing1.xml"))},
      {"xl/drawings/drawing1.xml", drawing},
      {"xl/drawings/_rels/drawing1.xml.rels",
       Rels(Rel("rId1", kOfficeRel + "/image", "../media/image1.png") +
            Rel("rId2", kOfficeRel + "/chart", "../charts/chart1.xml"))},
      {"xl/media/image1.png", png},
      {"xl/charts/chart1.xml", chart},
  });
}

}  // namespace

// A shape and a picture added through the model to a sheet whose drawing a package kept join
// that drawing: one drawing part holds the kept picture and chart as read and the added shape and
// picture after them, with shape ids and relationship ids of their own (the kept ones use "rId1"
// and "rId2", the prefix the model writes with here), and the kept image and chart stay. Our
// reader finds every id resolving, openpyxl the kept chart, LibreOffice both pictures, the chart
// and the shape.
TEST(XlsxKeptParts, ShapesAddedThroughTheModelJoinTheKeptDrawing) {
  const TBytes keptPng = XlsOldPictures::BitmapToPng(
      TBytes{12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0, 0x20, 0x40, 0x80, 0});
  const TBytes addedPng = XlsOldPictures::BitmapToPng(
      TBytes{12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0, 0x90, 0x10, 0x10, 0});
  ASSERT_FALSE(keptPng.empty());
  ASSERT_FALSE(addedPng.empty());
  const std::vector<uint8_t> saved = LoadAndSave(
      PackageWithDrawing(std::string(keptPng.begin(), keptPng.end())), true, nullptr,
      [&](TWorkbook& workbook) {
        TSheet& sheet = *workbook.Get_Sheets().Get_Item(0);
        sheet.AddAutoShape(1, TXlsCellRange::Create(12, 1, 14, 3));
        sheet.Drawing.AddPictures(
            workbook.Get_Globals(),
            {{TXlsCellRange::Create(16, 1, 18, 2), {}, XlsOldPictures::PngEntry(addedPng)}});
      });
  const auto parts = saved_package::Parts(saved);
  const auto sheetRels = saved_package::Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  ASSERT_EQ(sheetRels.size(), 1u);
  const std::string drawingRel = sheetRels.begin()->second;
  ASSERT_EQ(drawingRel.substr(0, 8), "drawing|");
  // The part a relationship of a part under xl/ (its target absolute or from the part's folder)
  // points at.
  const auto target = [](const std::string& rel) {
    const std::string path = rel.substr(rel.find('|') + 1);
    return path[0] == '/' ? path.substr(1) : "xl/" + path.substr(path.find("../") + 3);
  };
  const std::string drawingName = target(drawingRel);
  const saved_package::TNode drawing = saved_package::Parse(parts.at(drawingName));
  const auto anchors = drawing.All("twoCellAnchor");
  ASSERT_EQ(anchors.size(), 4u);
  EXPECT_EQ(anchors[0]->Kid("pic").Kid("nvPicPr").Kid("cNvPr").Att("name"), "Kept picture");
  EXPECT_EQ(anchors[0]->Att("editAs"), "oneCell");
  EXPECT_EQ(anchors[1]->Kid("graphicFrame").Kid("nvGraphicFramePr").Kid("cNvPr").Att("name"),
            "Kept chart");
  EXPECT_EQ(anchors[2]->Kid("sp").Kid("spPr").Kid("prstGeom").Att("prst"), "rect");
  EXPECT_EQ(anchors[3]->Kid("from").Kid("row").Text, "16");
  std::set<std::string> ids = {
      anchors[0]->Kid("pic").Kid("nvPicPr").Kid("cNvPr").Att("id"),
      anchors[1]->Kid("graphicFrame").Kid("nvGraphicFramePr").Kid("cNvPr").Att("id"),
      anchors[2]->Kid("sp").Kid("nvSpPr").Kid("cNvPr").Att("id"),
      anchors[3]->Kid("pic").Kid("nvPicPr").Kid("cNvPr").Att("id")};
  EXPECT_EQ(ids.size(), 4u) << "shape ids stay unique";

  // Each picture shows its own image; the kept chart is there as read.
  const std::string drawingRelsName = drawingName.substr(0, drawingName.rfind('/')) + "/_rels" +
                                      drawingName.substr(drawingName.rfind('/')) + ".rels";
  const auto drawingRels = saved_package::Rels(parts.at(drawingRelsName));
  const auto imageOf = [&](const saved_package::TNode& anchor) {
    const std::string rel =
        drawingRels.at(anchor.Kid("pic").Kid("blipFill").Kid("blip").Att("r:embed"));
    EXPECT_EQ(rel.substr(0, 6), "image|");
    return parts.at(target(rel));
  };
  EXPECT_EQ(imageOf(*anchors[0]), std::string(keptPng.begin(), keptPng.end()));
  EXPECT_EQ(imageOf(*anchors[3]), std::string(addedPng.begin(), addedPng.end()));
  const std::string chartRel = drawingRels.at("rId2");
  ASSERT_EQ(chartRel.substr(0, 6), "chart|");
  EXPECT_NE(parts.at(target(chartRel)).find("Data!$A$1:$A$2"), std::string::npos);
  rtl::TMemoryStream in(saved);
  TPackageReader package(in);
  EXPECT_EQ(DanglingIds(package), "");

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_kept_drawing", saved);
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(len(ws._charts))
)",
                                                    {path.string()});
  EXPECT_EQ(read, "1\n");
  const std::string office =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<draw:frame ', content)), len(re.findall(r'<draw:object ', content)),
          len(re.findall(r'<draw:custom-shape ', content)))
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (office == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // Frames: the two pictures and the chart.
  EXPECT_EQ(office, "3 1 1\n");
}
