// The OLE objects of a sheet read from a package follow inserted, deleted and moved cells: the
// anchor each object's settings hold and the picture shape the legacy drawing shows for it move
// as the settings say (moving and sizing with the cells, moving only, or staying put), an object
// placed only by its legacy shape follows through that shape, and copies of the sheet carry them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/OleObjectStorage.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsOleObjects.h"

namespace package_ole_object_edits_test {

namespace fs = std::filesystem;
using namespace xlsxtest;
using namespace std::string_literals;  // the preview holds zero bytes
using file_streams::EditError;
using package_parts::AllMatches;
using package_parts::RelatedPartName;

const std::string kCt = "application/vnd.openxmlformats-officedocument.";
const std::string kXdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kPng =
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
    "\x01\x08\x02\x00\x00\x00\x90\x77\x53\xDE\x00\x00\x00\x0C\x49\x44\x41\x54\x78\x9C\x63\xF8\xCF"
    "\xC0\x00\x00\x03\x01\x01\x00\xC9\xFE\x92\xEF\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82"s;

std::string OleCorner(const char* name, int col, int row) {
  return "<" + std::string(name) + "><xdr:col>" + std::to_string(col) +
         "</xdr:col><xdr:colOff>9525</xdr:colOff><xdr:row>" + std::to_string(row) +
         "</xdr:row><xdr:rowOff>19050</xdr:rowOff></" + name + ">";
}

// An embedded object in the newer form, its settings' anchor over (col1, row1)-(col2, row2) with
// the `anchorFlags` attributes, and its plain form as the fallback.
std::string NewerObject(int shape, int rel, const std::string& anchorFlags, int col1, int row1,
                        int col2, int row2) {
  const std::string plain = R"(<oleObject progId="Package" shapeId=")" + std::to_string(shape) +
                            R"(" r:id="rId)" + std::to_string(rel) + R"(")";
  return R"(<mc:AlternateContent xmlns:mc=")" + kMc + R"("><mc:Choice Requires="x14">)" + plain +
         R"(><objectPr defaultSize="0" autoPict="0" r:id="rId6"><anchor)" + anchorFlags + ">" +
         OleCorner("from", col1, row1) + OleCorner("to", col2, row2) +
         "</anchor></objectPr></oleObject></mc:Choice><mc:Fallback>" + plain +
         "/></mc:Fallback></mc:AlternateContent>";
}

// The legacy drawing's picture shape of object `shape`: its data's `settings`, then its anchor.
std::string PictShape(int shape, const std::string& settings, const std::string& anchor,
                      const std::string& more = "") {
  return R"(<v:shape id="_x0000_s)" + std::to_string(shape) +
         R"(" type="#_x0000_t75" style="position:absolute;margin-left:60pt;margin-top:15pt;)"
         R"(width:120pt;height:60pt;z-index:)" +
         std::to_string(shape - 1024) +
         R"(" filled="t" fillcolor="window [65]" stroked="t" strokecolor="windowText [64]")"
         R"( o:insetmode="auto"><v:fill color2="window [65]"/><v:imagedata o:relid="rId1")"
         R"( o:title=""/><x:ClientData ObjectType="Pict">)" +
         settings + "<x:Anchor>" + anchor + "</x:Anchor>" + more +
         "<x:CF>Pict</x:CF><x:AutoPict/></x:ClientData></v:shape>";
}

// Data: numbers in A1:A12 and four embedded objects, each with the preview image1.png:
// 1025 over B2:D5 moving with its cells but keeping its size (the usual setting), 1026 over F2:H5
// moving and sizing with them, 1027 over B8:C10 staying put (its anchor says neither), and 1028
// over F8:G10 in the older form, placed only by its legacy shape, which moves and sizes with its
// cells and names its cell F8. Objects 1025 to 1027 have shapes too, whose own data the objects'
// settings stand above. `damage` replaces its first text by its second in the part holding it.
std::vector<uint8_t> OleObjectsPackage(const std::pair<std::string, std::string>& damage = {}) {
  std::string rows;
  for (int r = 1; r <= 12; ++r) {
    const std::string n = std::to_string(r);
    rows += R"(<row r=")" + n + R"("><c r="A)" + n + R"("><v>)" + n + "</v></c></row>";
  }
  const std::string objects =
      R"(<oleObjects xmlns:x14=")" + kX14 + R"(" xmlns:xdr=")" + kXdr + R"(">)" +
      NewerObject(1025, 2, R"( moveWithCells="1")", 1, 1, 3, 4) +
      NewerObject(1026, 3, R"( moveWithCells="1" sizeWithCells="1")", 5, 1, 7, 4) +
      NewerObject(1027, 4, "", 1, 7, 2, 9) +
      R"(<oleObject progId="Package" shapeId="1028" r:id="rId5"/></oleObjects>)";
  const std::string sheet = Worksheet("<sheetData>" + rows + "</sheetData>" +
                                      R"(<legacyDrawing r:id="rId1"/>)" + objects);
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
      R"( xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit">)"
      R"(<o:idmap v:ext="edit" data="1"/></o:shapelayout><v:shapetype id="_x0000_t75")"
      R"( coordsize="21600,21600" o:spt="75" o:preferrelative="t" path="m@4@5l@4@11@9@11@9@5xe")"
      R"( filled="f" stroked="f"><v:stroke joinstyle="miter"/><v:path o:extrusionok="f")"
      R"( gradientshapeok="t" o:connecttype="rect"/><o:lock v:ext="edit" aspectratio="t"/>)"
      R"(</v:shapetype>)" +
      PictShape(1025, "<x:SizeWithCells/>", "1, 10, 1, 2, 3, 10, 4, 2") +
      PictShape(1026, "<x:SizeWithCells/>", "5, 10, 1, 2, 7, 10, 4, 2") +
      PictShape(1027, "<x:SizeWithCells/>", "1, 10, 7, 2, 2, 10, 9, 2") +
      PictShape(1028, "<x:MoveWithCells/><x:SizeWithCells/>", "5, 10, 7, 2, 6, 10, 9, 2",
                "<x:Row>7</x:Row><x:Column>5</x:Column>") +
      "</xml>";
  std::string types = Types(kWorkbookType);
  std::string overrides =
      R"(<Default Extension="png" ContentType="image/png"/>)"
      R"(<Default Extension="vml" ContentType=")" +
      kCt + R"(vmlDrawing"/>)" +
      Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml");
  std::string sheetRels = Rel("rId1", RelType("vmlDrawing"), "../drawings/vmlDrawing1.vml") +
                          Rel("rId6", RelType("image"), "../media/image1.png");
  std::vector<TEntry> parts;
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "embeddings/oleObject" + std::to_string(i) + ".bin";
    overrides += Override("/xl/" + name, kCt + "oleObject");
    sheetRels += Rel("rId" + std::to_string(i + 1), RelType("oleObject"), "../" + name);
    const std::vector<uint8_t> storage = ole_storage::ObjectStorage();
    parts.push_back({name, std::string(storage.begin(), storage.end())});
  }
  types.insert(types.find("</Types>"), overrides);
  parts.push_back({"worksheets/sheet1.xml", sheet});
  parts.push_back({"worksheets/_rels/sheet1.xml.rels", Rels(sheetRels)});
  parts.push_back({"drawings/vmlDrawing1.vml", vml});
  parts.push_back({"drawings/_rels/vmlDrawing1.vml.rels",
                   Rels(Rel("rId1", RelType("image"), "../media/image1.png"))});
  parts.push_back({"media/image1.png", kPng});
  for (TEntry& part : parts) {
    const size_t at = damage.first.empty() ? std::string::npos : part.text.find(damage.first);
    if (at != std::string::npos) part.text.replace(at, damage.first.size(), damage.second);
  }
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"), parts);
  return package_parts::WithParts(package, {{u"[Content_Types].xml", types}});
}

std::string Part(const std::vector<uint8_t>& package, const std::string& name) {
  return package_parts::PartText(package, rtl::FromUtf8(name).c_str());
}

// Where a saved sheet puts its objects: each settings' anchor (column, row, row offset of both
// corners), each picture shape's anchor in the legacy drawing (column, row, row offset of both
// corners), and the cell a shape's data names (row, column).
std::string SavedObjects(const std::vector<uint8_t>& saved,
                         const std::string& sheet = "xl/worksheets/sheet1.xml") {
  const std::string xml = Part(saved, sheet);
  const std::string vml = Part(saved, RelatedPartName(saved, sheet, "vmlDrawing"));
  const std::string n = R"(\s*(\d+)\s*)";
  const std::string skip = R"(\s*\d+\s*)";
  return "objects " +
         AllMatches(xml,
                    R"(<from><xdr:col>(\d+)</xdr:col><xdr:colOff>\d+</xdr:colOff><xdr:row>(\d+))"
                    R"(</xdr:row><xdr:rowOff>(\d+)</xdr:rowOff></from><to><xdr:col>(\d+)</xdr:col>)"
                    R"(<xdr:colOff>\d+</xdr:colOff><xdr:row>(\d+)</xdr:row><xdr:rowOff>(\d+))"
                    R"(</xdr:rowOff></to>)") +
         "; shapes " +
         AllMatches(vml, "<x:Anchor>" + n + "," + skip + "," + n + "," + n + "," + n + "," + skip +
                             "," + n + "," + n + "</x:Anchor>") +
         "; cell " + AllMatches(vml, R"(<x:Row>(\d+)</x:Row><x:Column>(\d+)</x:Column>)");
}

TXlsCellRange Rows(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange Cols(int32_t first, int32_t last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

const char* const kAsRead =
    "objects 1,1,19050,3,4,19050 5,1,19050,7,4,19050 1,7,19050,2,9,19050; shapes 1,1,2,3,4,2 "
    "5,1,2,7,4,2 1,7,2,2,9,2 5,7,2,6,9,2; cell 7,5";

struct TOleEditCase {
  const char* what;
  std::function<void(TWorkbook&)> edit;
  const char* places;  // SavedObjects
  // Where the objects of an XLS save stand (column and row of their first corners).
  const char* xls = "1,1 5,1 1,7 5,7";
};

std::vector<TOleEditCase> OleEditCases() {
  return {
      {"nothing", [](TWorkbook&) {}, kAsRead},
      // Object 1027 stays put, in its anchor and its shape; the others move down.
      {"two rows inserted above",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 2, 2); },
       "objects 1,3,19050,3,6,19050 5,3,19050,7,6,19050 1,7,19050,2,9,19050; shapes 1,3,2,3,6,2 "
       "5,3,2,7,6,2 1,7,2,2,9,2 5,9,2,6,11,2; cell 9,5",
       "1,3 5,3 1,7 5,9"},
      // Only the objects sizing with their cells grow.
      {"a row inserted inside the first objects",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(2, 2), 2, 0, 1, 0, 2, 2); },
       "objects 1,1,19050,3,4,19050 5,1,19050,7,5,19050 1,7,19050,2,9,19050; shapes 1,1,2,3,4,2 "
       "5,1,2,7,5,2 1,7,2,2,9,2 5,8,2,6,10,2; cell 8,5",
       "1,1 5,1 1,7 5,8"},
      {"a column inserted before",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 2, 3); },
       "objects 2,1,19050,4,4,19050 6,1,19050,8,4,19050 1,7,19050,2,9,19050; shapes 2,1,2,4,4,2 "
       "6,1,2,8,4,2 1,7,2,2,9,2 6,7,2,7,9,2; cell 7,6",
       "2,1 6,1 1,7 6,7"},
      // Every row of 1025 and 1026 goes: 1026 shrinks to the row where they were, its offsets
      // there 0, as a picture of the drawing does; 1025, keeping its size, slides there whole.
      {"every row of the first objects deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Rows(1, 4), 2, true); },
       "objects 1,1,19050,3,4,19050 5,1,0,7,1,0 1,7,19050,2,9,19050; shapes 1,1,2,3,4,2 "
       "5,1,0,7,1,0 1,7,2,2,9,2 5,3,2,6,5,2; cell 3,5",
       // An XLS save takes no object of no size, as with the drawing's pictures.
       "1,1 1,7 5,3"},
      {"a column inside the first object deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Cols(2, 2), 3, true); },
       "objects 1,1,19050,3,4,19050 4,1,19050,6,4,19050 1,7,19050,2,9,19050; shapes 1,1,2,3,4,2 "
       "4,1,2,6,4,2 1,7,2,2,9,2 4,7,2,5,9,2; cell 7,4",
       "1,1 4,1 1,7 4,7"},
      // A1:D10 holds 1025 and 1027: the one moving with its cells goes along to K1:N10.
      {"the cells under the first column of objects moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 9, 3), 0, 10); },
       "objects 11,1,19050,13,4,19050 5,1,19050,7,4,19050 1,7,19050,2,9,19050; shapes "
       "11,1,2,13,4,2 5,1,2,7,4,2 1,7,2,2,9,2 5,7,2,6,9,2; cell 7,5",
       "11,1 5,1 1,7 5,7"},
      // Objects stand among alternative content, as controls do: clearing cells leaves them.
      {"the cells under every object cleared",
       [](TWorkbook& b) { b.DeleteRange(0, TXlsCellRange::Create(0, 0, 11, 8), 0, true); },
       kAsRead},
  };
}

// Where the OLE objects of an XLS save of `file` stand, read back by us.
std::string XlsPlaces(TXlsFile& file) {
  TXlsFile xls;
  file_streams::Open(xls, file_streams::SaveAs(file, TFileFormats::Xls));
  std::string places;
  for (const TOleObjectInfo& o :
       TOleObjectReader::ReadAll(xls.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing))
    places += (places.empty() ? "" : " ") + std::to_string(o.Shape.Col1) + "," +
              std::to_string(o.Shape.Row1);
  return places;
}

// Each edit saved as a package: the objects' anchors and shapes stand where the edit left them,
// and the save read again by us gives them back unchanged; the embeddings stay related. An XLS
// save places the objects there too.
TEST(XlsFilePackageOleObjectEdits, AnchorsAndLegacyShapesFollowEdits) {
  for (const TOleEditCase& c : OleEditCases()) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file_streams::Open(file, OleObjectsPackage());
    EXPECT_EQ(EditError(c.edit, file), -1);
    const std::vector<uint8_t> saved = file_streams::SaveAs(file, TFileFormats::Xlsx);
    EXPECT_EQ(SavedObjects(saved), c.places);
    const std::string sheet = Part(saved, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(AllMatches(sheet, R"re(<oleObject [^>]*shapeId="(\d+)")re"),
              "1025 1025 1026 1026 1027 1027 1028");
    EXPECT_FALSE(RelatedPartName(saved, "xl/worksheets/sheet1.xml", "oleObject").empty());
    TXlsFile again;
    file_streams::Open(again, saved);
    EXPECT_EQ(SavedObjects(file_streams::SaveAs(again, TFileFormats::Xlsx)), c.places);
    EXPECT_EQ(XlsPlaces(file), c.xls);
  }
}

// Where the settings' anchor or the legacy shape of an object does not read, edits moving cells
// on its sheet refuse before anything changes, naming the element; copies in place go on.
TEST(XlsFilePackageOleObjectEdits, PlacesThatDoNotReadRefuseEditsNamingThem) {
  const struct {
    std::pair<std::string, std::string> damage;
    const char* named;
  } damaged[] = {
      {{"</from>" + OleCorner("to", 3, 4), "</from>"}, "oleObjects"},
      {{"<xdr:row>7</xdr:row>", "<xdr:row>seven</xdr:row>"}, "oleObjects"},
      {{"<x:Anchor>5, 10, 7, 2, 6, 10, 9, 2</x:Anchor>", ""}, "legacyDrawing"},
      {{"<x:Anchor>5, 10, 7, 2, 6, 10, 9, 2</x:Anchor>", "<x:Anchor>5, 10, 7, 2</x:Anchor>"},
       "legacyDrawing"},
      {{"<x:Row>7</x:Row>", "<x:Row>-7</x:Row>"}, "legacyDrawing"},
  };
  const std::function<void(TWorkbook&)> edits[] = {
      [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 2, 2); },
      [](TWorkbook& b) { b.DeleteRange(0, Cols(0, 0), 3, true); },
      [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 9, 3), 0, 10); },
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.damage.second);
    TXlsFile file;
    file_streams::Open(file, OleObjectsPackage(d.damage));
    const std::string before = SavedObjects(file_streams::SaveAs(file, TFileFormats::Xlsx));
    for (const auto& edit : edits) {
      std::string message;
      EXPECT_EQ(EditError(edit, file, &message), 26);
      EXPECT_NE(message.find(d.named), std::string::npos) << message;
    }
    EXPECT_EQ(SavedObjects(file_streams::SaveAs(file, TFileFormats::Xlsx)), before);
    EXPECT_EQ(file.GetStringFromCell(1, 1).Value, u"1");
    // A copy of cells that shifts nothing moves no object.
    EXPECT_EQ(EditError(
                  [](TWorkbook& b) {
                    b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 1, 0), 14, 0, 1, 0, 0, 0);
                  },
                  file),
              -1);
  }
}

// A copy of Data within its workbook, and one into another workbook, hold the objects in parts of
// their own: the copy's anchors and shapes stand where the original's do, its relationships name
// copies of the embeddings and of the legacy drawing, and an edit of the copy moves the copy's
// objects only. Read again, the saves give the same places back.
TEST(XlsFilePackageOleObjectEdits, SheetCopiesCarryTheirObjects) {
  const std::string original = "xl/worksheets/sheet1.xml";
  const std::string copy = "xl/worksheets/sheet2.xml";
  const char* const shifted =
      "objects 1,3,19050,3,6,19050 5,3,19050,7,6,19050 1,7,19050,2,9,19050; shapes 1,3,2,3,6,2 "
      "5,3,2,7,6,2 1,7,2,2,9,2 5,9,2,6,11,2; cell 9,5";
  TXlsFile file;
  file_streams::Open(file, OleObjectsPackage());
  file.Get_Workbook().InsertSheets(false, 0, 1, 1, nullptr);
  ASSERT_EQ(
      EditError([](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(0, 1), 0, 0, 1, 0, 2, 2); }, file),
      -1);
  const std::vector<uint8_t> within = file_streams::SaveAs(file, TFileFormats::Xlsx);
  EXPECT_EQ(SavedObjects(within, original), kAsRead);
  EXPECT_EQ(SavedObjects(within, copy), shifted);
  const std::vector<uint8_t> storage = ole_storage::ObjectStorage();
  for (const char* word : {"oleObject", "vmlDrawing"}) {
    SCOPED_TRACE(word);
    const std::string copied = RelatedPartName(within, copy, word);
    EXPECT_FALSE(Part(within, copied).empty());
    EXPECT_NE(copied, RelatedPartName(within, original, word));
  }
  EXPECT_TRUE(Part(within, RelatedPartName(within, copy, "oleObject")) ==
              std::string(storage.begin(), storage.end()));

  TXlsFile source, other;
  file_streams::Open(source, OleObjectsPackage());
  other.NewFile(1);
  ASSERT_EQ(EditError([&](TWorkbook&) { other.InsertAndCopySheets(1, 1, 1, &source); }, other), -1);
  const std::vector<uint8_t> elsewhere = file_streams::SaveAs(other, TFileFormats::Xlsx);
  EXPECT_EQ(SavedObjects(elsewhere, original), kAsRead);
  EXPECT_TRUE(Part(elsewhere, RelatedPartName(elsewhere, original, "oleObject")) ==
              std::string(storage.begin(), storage.end()));

  for (const std::vector<uint8_t>* saved : {&within, &elsewhere}) {
    TXlsFile again;
    file_streams::Open(again, *saved);
    const std::vector<uint8_t> resaved = file_streams::SaveAs(again, TFileFormats::Xlsx);
    EXPECT_EQ(SavedObjects(resaved, original), kAsRead);
    if (saved == &within) EXPECT_EQ(SavedObjects(resaved, copy), shifted);
  }
}

// openpyxl loads each save; LibreOffice converts it and shows the objects where the edit put
// them: the tops of its frames (in millimetres, in sheet order) after two rows inserted above
// stand lower than as read for the objects that move, and where they were for the one that
// stays put.
TEST(XlsFilePackageOleObjectEdits, OpenpyxlAndLibreOfficeReadTheEditedSaves) {
  std::vector<std::vector<uint8_t>> saves;
  for (const TOleEditCase& c : OleEditCases()) {
    if (std::string(c.what) != "nothing" && std::string(c.what) != "two rows inserted above")
      continue;
    TXlsFile file;
    file_streams::Open(file, OleObjectsPackage());
    ASSERT_EQ(EditError(c.edit, file), -1);
    saves.push_back(file_streams::SaveAs(file, TFileFormats::Xlsx));
  }
  ASSERT_EQ(saves.size(), 2u);
  std::vector<fs::path> paths;
  for (size_t i = 0; i < saves.size(); ++i)
    paths.push_back(saved_package::SaveToTemp("quorvex_ole_edit" + std::to_string(i), saves[i]));
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  if (!openpyxl.empty()) {
    for (const fs::path& path : paths)
      EXPECT_EQ(testing_paths::RunPython(openpyxl, R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(ws.title, ws.cell(ws.max_row, 1).value)
)PY",
                                         {path.string()}),
                "Data 12\n");
  }
  const std::string python = testing_paths::PythonWith("zipfile");
  std::vector<std::string> tops;
  for (const fs::path& path : paths) {
    tops.push_back(python.empty() ? "NO-SOFFICE\n"
                                  : testing_paths::RunPython(
                                        python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    tops = re.findall(r'<draw:frame [^>]*svg:y="([0-9.]+)in"', content)
    print(' '.join('%.1f' % (float(y) * 25.4) for y in tops))
)PY"),
                                        {path.string()}));
    fs::remove(path);
  }
  if (tops[0] == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice is not installed";
  // Two default rows are 9 mm high: 1025, 1026 and 1028 go down by them, 1027 stays.
  const auto millimetres = [](const std::string& line) {
    std::vector<double> values;
    std::istringstream in(line);
    for (double v = 0; in >> v;) values.push_back(v);
    return values;
  };
  const std::vector<double> before = millimetres(tops[0]), after = millimetres(tops[1]);
  ASSERT_EQ(before.size(), 4u) << tops[0];
  ASSERT_EQ(after.size(), 4u) << tops[1];
  const double moved[] = {9, 9, 0, 9};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(after[i] - before[i], moved[i], 0.5) << i;
}

// The workbook parts and the link part of a package whose object 1028 is linked to a document
// through the workbook's link 1 (an OLE link), replacing those of `package`.
std::vector<uint8_t> WithOleLink(const std::vector<uint8_t>& package) {
  const std::string link =
      kDecl + R"(<externalLink xmlns=")" + kMain + R"("><oleLink xmlns:r=")" + kRelNs +
      R"(" r:id="rId1" progId="Word.Document.12"><oleItems><oleItem name="'" advise="1")"
      R"( preferPic="1"/></oleItems></oleLink></externalLink>)";
  return package_parts::WithParts(
      package,
      {{u"xl/workbook.xml",
        kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
            R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets><externalReferences><externalReference r:id="rId2"/></externalReferences></workbook>)"},
       {u"xl/_rels/workbook.xml.rels",
        Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
             Rel("rId2", RelType("externalLink"), "externalLinks/externalLink1.xml"))},
       {u"xl/externalLinks/externalLink1.xml", link},
       {u"xl/externalLinks/_rels/externalLink1.xml.rels",
        Rels(R"(<Relationship Id="rId1" Type=")" + RelType("oleObject") +
             R"(" Target="file:///C:/docs/report.docx" TargetMode="External"/>)")}});
}

std::vector<uint8_t> LinkedObjectPackage() {
  return WithOleLink(OleObjectsPackage(
      {R"(<oleObject progId="Package" shapeId="1028" r:id="rId5"/>)",
       R"(<oleObject progId="Word.Document.12" link="[1]!''''" oleUpdate="OLEUPDATE_ALWAYS" shapeId="1028"/>)"}));
}

// A package whose formula in A1 reads a cell of another workbook through its link 1.
std::vector<uint8_t> BookLinkPackage() {
  const std::string link =
      kDecl + R"(<externalLink xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
      R"("><externalBook r:id="rId1"><sheetNames><sheetName val="S"/></sheetNames>)"
      R"(</externalBook></externalLink>)";
  return Package(
      R"(<sheets><sheet name="Main" sheetId="1" r:id="rId1"/></sheets>)"
      R"(<externalReferences><externalReference r:id="rId2"/></externalReferences>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("externalLink"), "externalLinks/externalLink1.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(
            R"(<sheetData><row r="1"><c r="A1"><f>[1]S!A1</f><v>3</v></c></row></sheetData>)")},
       {"externalLinks/externalLink1.xml", link},
       {"externalLinks/_rels/externalLink1.xml.rels",
        Rels(R"(<Relationship Id="rId1" Type=")" + RelType("externalLinkPath") +
             R"(" Target="other.xlsx" TargetMode="External"/>)")}});
}

// The numbers of the saved package's link parts that hold an OLE link.
std::vector<int> OleLinkParts(const std::vector<uint8_t>& saved) {
  std::vector<int> numbers;
  const std::regex linkPart(R"(xl/externalLinks/externalLink(\d+)\.xml)");
  for (const auto& [name, text] : saved_package::Parts(saved)) {
    std::smatch m;
    if (std::regex_match(name, m, linkPart) && text.find("<oleLink") != std::string::npos)
      numbers.push_back(std::stoi(m[1]));
  }
  return numbers;
}

// The books of an XLS file's references linking report.docx, and the item each linked object
// of sheet `sheet` takes through its formula's entry ("" for one naming no such link).
std::pair<int, std::vector<std::string>> XlsOleLinks(TXlsFile& file, int32_t sheet) {
  const TReferences& refs = file.Get_Workbook().Get_Globals().References;
  auto linksReport = [](const TSupBookRecord& book) {
    return rtl::ToUtf8(book.Get_OleOrDdeLink()).find("report.docx") != std::string::npos;
  };
  int books = 0;
  for (int32_t b = 0; b < refs.Get_SupBookCount(); ++b) books += linksReport(*refs.Get_SupBook(b));
  std::vector<std::string> items;
  for (const TOleObjectInfo& o :
       TOleObjectReader::ReadAll(file.Get_Workbook().Get_Sheets().Get_Item(sheet)->Drawing)) {
    if (o.Embedded) continue;
    std::string item;
    const TBytes& f = o.LinkFormula;
    // A name token through an entry: the entry, then the name's number.
    if (f.size() == 7 && (f[0] & 0x1F) == 0x19) {
      const int32_t entry = f[1] | (f[2] << 8), name = f[3] | (f[4] << 8);
      const int32_t book = entry < refs.Get_ExternRefsCount() ? refs.GetSupBook(entry) : -1;
      const TSupBookRecord* link = book >= 0 ? refs.Get_SupBook(book) : nullptr;
      if (link && linksReport(*link) && name >= 1 && name <= link->Get_ExternNames().Get_Count())
        item = rtl::ToUtf8(link->Get_ExternNames().Get_Item(name - 1)->Get_Name());
    }
    items.push_back(item);
  }
  return {books, items};
}

// A copy into another workbook of a sheet holding an object linked to a document takes the
// workbook's OLE link along: the other workbook gains that link (or uses one it holds to the
// same document and item), and the copy's object names it by the number it has there. Saved as
// a package, there is one OLE link part, named by both copies; saved as an XLS file, one link
// record, whose item both copies' objects take. A copy within the workbook keeps the link.
TEST(XlsFilePackageOleObjectEdits, ALinkedObjectTakesItsLinkToAnotherWorkbook) {
  struct TCase {
    const char* what;
    std::function<void(TXlsFile&)> make;
    int link;  // the number the copies name their link by
  };
  const TCase cases[] = {
      {"a new workbook", [](TXlsFile& f) { f.NewFile(1); }, 1},
      {"a package linked to another workbook",
       [](TXlsFile& f) { file_streams::Open(f, BookLinkPackage()); }, 2},
      {"a package holding the same link",
       [](TXlsFile& f) { file_streams::Open(f, LinkedObjectPackage()); }, 1},
  };
  TXlsFile source;
  file_streams::Open(source, LinkedObjectPackage());
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> saves;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile other;
    c.make(other);
    for (int32_t at : {2, 3})
      ASSERT_EQ(EditError([&](TWorkbook&) { other.InsertAndCopySheets(1, at, 1, &source); }, other),
                -1);
    const std::vector<uint8_t> xlsx = file_streams::SaveAs(other, TFileFormats::Xlsx);
    EXPECT_EQ(OleLinkParts(xlsx), std::vector<int>{c.link});
    const std::string linkPart =
        Part(xlsx, "xl/externalLinks/externalLink" + std::to_string(c.link) + ".xml");
    EXPECT_NE(linkPart.find(R"(progId="Word.Document.12")"), std::string::npos) << linkPart;
    EXPECT_NE(linkPart.find(R"(name="'")"), std::string::npos) << linkPart;
    for (const char* sheet : {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"})
      EXPECT_NE(Part(xlsx, sheet).find("link=\"[" + std::to_string(c.link) + "]!''''\""),
                std::string::npos)
          << sheet;

    const std::vector<uint8_t> xls = file_streams::SaveAs(other, TFileFormats::Xls);
    TXlsFile reread;
    file_streams::Open(reread, xls);
    for (int32_t sheet : {1, 2}) {
      const auto [books, items] = XlsOleLinks(reread, sheet);
      EXPECT_EQ(books, 1) << sheet;
      EXPECT_EQ(items, std::vector<std::string>{"'"}) << sheet;
    }
    saves.emplace_back(xlsx, xls);
  }

  // The source keeps its link, and a copy within it names the same one.
  ASSERT_EQ(EditError([&](TWorkbook&) { source.InsertAndCopySheets(1, 2, 1); }, source), -1);
  const std::vector<uint8_t> saved = file_streams::SaveAs(source, TFileFormats::Xlsx);
  for (const char* sheet : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})
    EXPECT_NE(Part(saved, sheet).find(R"(link="[1]!''''")"), std::string::npos) << sheet;
  EXPECT_EQ(OleLinkParts(saved), std::vector<int>{1});

  // openpyxl reads the packages, olefile the XLS files' streams, and LibreOffice opens both
  // kinds of the first case with their three sheets.
  std::vector<fs::path> paths;
  for (size_t i = 0; i < saves.size(); ++i) {
    paths.push_back(
        saved_package::SaveToTemp("quorvex_ole_link_copy" + std::to_string(i), saves[i].first));
    paths.push_back(saved_package::SaveToTemp("quorvex_ole_link_copy_xls" + std::to_string(i),
                                              saves[i].second, ".xls"));
  }
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  const std::string olefile = testing_paths::PythonWith("olefile");
  for (size_t i = 0; i < paths.size(); i += 2) {
    if (!openpyxl.empty())
      EXPECT_EQ(testing_paths::RunPython(openpyxl, R"PY(
import sys, openpyxl
print(len(openpyxl.load_workbook(sys.argv[1]).worksheets))
)PY",
                                         {paths[i].string()}),
                "3\n")
          << paths[i];
    if (!olefile.empty())
      EXPECT_EQ(testing_paths::RunPython(olefile, R"PY(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(ole.exists('Workbook'), ole.get_size('Workbook') > 0)
)PY",
                                         {paths[i + 1].string()}),
                "True True\n")
          << paths[i + 1];
  }
  const std::string python = testing_paths::PythonWith("zipfile");
  std::vector<std::string> shown;
  for (size_t i = 0; i < 2; ++i)
    shown.push_back(
        python.empty()
            ? "NO-SOFFICE\n"
            : testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<table:table ', content)))
)PY"),
                                       {paths[i].string()}));
  for (const fs::path& path : paths) fs::remove(path);
  if (shown[0] == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice is not installed";
  EXPECT_EQ(shown[0], "3\n") << "the package";
  EXPECT_EQ(shown[1], "3\n") << "the XLS file";
}

}  // namespace package_ole_object_edits_test
