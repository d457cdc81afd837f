// OLE objects of an XLS sheet (pictures whose OBJ record holds the object's formula) saved into a
// package: an embedded object's storage becomes an embedding part the `oleObject` relates; a
// linked object names its source through the workbook's external link ("[1]!'item'") and takes
// no embedding; both keep their place and preview and a legacy-drawing shape. An object whose
// data cannot be reached stays the picture it is shown as.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/workbook/model/sheet/OleObjRecords.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xlsx/XlsxRecordLoader.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"

namespace xlsx_ole_objects_test {

using saved_package::Parse;
using saved_package::Parts;
using saved_package::Rels;
using saved_package::TNode;
using saved_package::TTemplateBook;

// A 2 x 2 bitmap of 24 bits a pixel (a core header), rows from the bottom: the previews.
TBytes Bitmap() {
  return {12, 0, 0,    0, 2, 0, 2, 0, 1,    0, 24, 0, 0xFF, 0,
          0,  0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 1, 2,  3, 0,    0};
}

/// Turns the OBJ record of object `objectId` of the sheet's drawing into `data`.
void ReplaceObj(TSheet& sheet, int32_t objectId, const TBytes& data) {
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    TxBaseRecord* r = sheet.Drawing.Get_Item(i);
    if (!r || r->Id != BiffId::kObj) continue;
    const auto common = TDrawingPictureReader::ObjectCommonData(*r);
    if (common && common->Id == objectId) {
      r->Data = data;
      return;
    }
  }
  FAIL() << "no OBJ record of object " << objectId;
}

/// A book with three pictures over B2:C3, B6:C7 and B10:C11 made OLE objects: one embedded (its
/// storage MBD00000007), one linked to item "Item 1" of "C:\docs\report.doc" (kept up to date),
/// one linked through a name that does not exist.
struct TObjectsBook : TTemplateBook {
  TBytes Storage = {0xD0, 0xCF, 0x11, 0xE0, 'o', 'b', 'j'};

  TObjectsBook() {
    TWorkbookGlobals& g = Workbook.Get_Globals();
    const TBytes png = XlsOldPictures::BitmapToPng(Bitmap());
    std::vector<TDrawing::TNewPicture> pictures;
    for (int32_t row : {1, 5, 9})
      pictures.push_back(
          {TXlsCellRange::Create(row, 1, row + 1, 2), {}, XlsOldPictures::PngEntry(png)});
    const std::vector<int32_t> ids = Sheet().Drawing.AddPictures(g, pictures);

    TRecordPtr<TSupBookRecord> book =
        TSupBookRecord::CreateOleOrDdeLink(u"Word.Document.8", u"C:\\docs\\report.doc");
    book->AddExternName(TExternNameRecord::CreateOleLink(u"Item 1", false, true, true));
    g.References.AddSupBook(std::move(book));
    const int32_t xti =
        g.References.AddSheetFromXlsxFile(false, g.References.Get_SupBookCount() - 1, u"", u"");

    using namespace ole_obj_records;
    ReplaceObj(Sheet(), ids[0],
               PictureObj(0x0001, kTable, ClassName8("Word.Document.8"), {7, 0, 0, 0}, 0,
                          static_cast<uint16_t>(ids[0])));
    ReplaceObj(Sheet(), ids[1],
               PictureObj(0x0001, LinkTokens(static_cast<uint16_t>(xti), 1), {}, {}, 0,
                          static_cast<uint16_t>(ids[1])));
    ReplaceObj(Sheet(), ids[2],
               PictureObj(0x0001, LinkTokens(static_cast<uint16_t>(xti), 9), {}, {}, 0,
                          static_cast<uint16_t>(ids[2])));
    OleStorages = [this](const UString& name) -> const TBytes* {
      return name == u"MBD00000007" ? &Storage : nullptr;
    };
  }
};

/// The `oleObject` of the Choice (the newer form with its place) of each object, in order.
std::vector<const TNode*> NewerObjects(const TNode& sheet) {
  std::vector<const TNode*> objects;
  for (const TNode* ac : sheet.Kid("oleObjects").All("AlternateContent"))
    objects.push_back(&ac->Kid("Choice").Kid("oleObject"));
  return objects;
}

TEST(XlsxOleObjects, EmbeddedAndLinkedObjectsReachThePackageAndTheOthersStayPictures) {
  TObjectsBook book;
  const std::vector<uint8_t> package = book.Save();
  const auto parts = Parts(package);
  const TNode sheet = Parse(parts.at("xl/worksheets/sheet1.xml"));
  const auto rels = Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  const std::vector<const TNode*> objects = NewerObjects(sheet);
  ASSERT_EQ(objects.size(), 2u);

  const TNode& embedded = *objects[0];
  EXPECT_EQ(embedded.Att("progId"), "Word.Document.8");
  EXPECT_EQ(rels.at(embedded.Att("r:id")), "oleObject|../embeddings/oleObject1.bin");
  EXPECT_EQ(parts.at("xl/embeddings/oleObject1.bin"),
            std::string(book.Storage.begin(), book.Storage.end()));
  EXPECT_EQ(embedded.Atts.count("link") + embedded.Atts.count("oleUpdate"), 0u);

  // The linked object names item "Item 1" of the first external link; its file is the link's.
  const TNode& linked = *objects[1];
  EXPECT_EQ(linked.Att("link"), "[1]!'Item 1'");
  EXPECT_EQ(linked.Att("oleUpdate"), "OLEUPDATE_ALWAYS");
  EXPECT_EQ(linked.Atts.count("r:id"), 0u) << "a linked object has no embedding";
  EXPECT_EQ(parts.count("xl/embeddings/oleObject2.bin"), 0u);
  const std::string link = parts.at("xl/externalLinks/externalLink1.xml");
  EXPECT_NE(link.find("<oleItem name=\"Item 1\""), std::string::npos) << link;
  EXPECT_NE(parts.at("xl/externalLinks/_rels/externalLink1.xml.rels").find("report.doc"),
            std::string::npos);

  // Both keep their place and preview, in the newer form and as legacy-drawing shapes.
  const TNode vml = Parse(parts.at("xl/drawings/vmlDrawing1.vml"));
  const auto shapes = vml.All("shape");
  ASSERT_EQ(shapes.size(), 2u);
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(i);
    const TNode& place = objects[i]->Kid("objectPr");
    EXPECT_EQ(rels.at(place.Att("r:id")).substr(0, 6), "image|");
    EXPECT_EQ(place.Kid("anchor").Kid("from").Kid("row").Text, i == 0 ? "1" : "5");
    const std::string id = shapes[i]->Att("id");
    EXPECT_EQ(id.substr(id.rfind('s')), "s" + objects[i]->Att("shapeId"));
  }
  // The one whose name its link lacks stays a picture of the drawing.
  const TNode drawing = Parse(parts.at("xl/drawings/drawing1.xml"));
  const auto anchors = drawing.All("twoCellAnchor");
  ASSERT_EQ(anchors.size(), 1u);
  EXPECT_EQ(anchors[0]->Kid("from").Kid("row").Text, "9");

  // Independent readers open the package; LibreOffice shows the three in their places (the
  // objects as their previews: it cannot run their program here).
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto copy = saved_package::SaveToTemp("quorvex_ole_objects", package);
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
try:
    import openpyxl
    openpyxl.load_workbook(sys.argv[1])
except ImportError:
    pass
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<draw:frame[ >]', content)),
          len(re.findall(r'<draw:(?:object|object-ole|image)[ >/]', content)))
)PY"),
                               {copy.string()});
  std::filesystem::remove(copy);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "3 3\n");
}

/// `package` loaded and saved again as a package.
std::vector<uint8_t> LoadAndSaveAgain(const std::vector<uint8_t>& package) {
  TFakeExcelFile file;
  TWorkbook workbook(&file);
  rtl::TMemoryStream in(package);
  TXlsxRecordLoader::LoadPackage(in, u"objects.xlsx", workbook, &file);
  TXlsxSaveSettings settings;
  settings.File = &file;
  TFileProps props;
  rtl::TMemoryStream out;
  SaveWorkbookAsXlsx(out, workbook, props, settings, false, false);
  return out.Bytes();
}

// A package's OLE objects read and saved again keep their newer form, the place and preview
// newer readers take, with the relationships it names; where the preview's relationship is not
// there to be written again, the plain form (which names the embedding only) stands instead of
// the element going.
TEST(XlsxOleObjects, APackagesObjectsKeepTheirPlaceAndPreviewWhenSavedAgain) {
  TObjectsBook book;
  const auto first = Parts(book.Save());
  const auto again = Parts(LoadAndSaveAgain(book.Save()));
  const TNode sheet = Parse(again.at("xl/worksheets/sheet1.xml"));
  const auto rels = Rels(again.at("xl/worksheets/_rels/sheet1.xml.rels"));
  const std::vector<const TNode*> objects = NewerObjects(sheet);
  ASSERT_EQ(objects.size(), 2u);
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(i);
    const TNode& place = objects[i]->Kid("objectPr");
    const std::string preview = rels.at(place.Att("r:id"));
    // Kept relationships name their targets from the package's root.
    ASSERT_EQ(preview.substr(0, 7), "image|/");
    EXPECT_EQ(again.at(preview.substr(7)).substr(1, 3), "PNG");
    EXPECT_EQ(place.Kid("anchor").Kid("from").Kid("row").Text, i == 0 ? "1" : "5");
  }
  EXPECT_EQ(rels.at(objects[0]->Att("r:id")), "oleObject|/xl/embeddings/oleObject1.bin");
  EXPECT_EQ(again.at("xl/embeddings/oleObject1.bin"), first.at("xl/embeddings/oleObject1.bin"));
  EXPECT_EQ(sheet.Kid("oleObjects")
                .All("AlternateContent")[0]
                ->Kid("Fallback")
                .Kid("oleObject")
                .Att("r:id"),
            objects[0]->Att("r:id"));

  // The same package with the first preview's relationship gone from the sheet.
  std::vector<uint8_t> damaged;
  {
    std::map<std::string, std::string> parts = first;
    const TNode firstSheet = Parse(parts.at("xl/worksheets/sheet1.xml"));
    const std::string id = NewerObjects(firstSheet)[0]->Kid("objectPr").Att("r:id");
    std::string& sheetRels = parts.at("xl/worksheets/_rels/sheet1.xml.rels");
    const size_t at = sheetRels.find("Id=\"" + id + "\"");
    ASSERT_NE(at, std::string::npos);
    const size_t start = sheetRels.rfind('<', at);
    sheetRels.erase(start, sheetRels.find('>', at) + 1 - start);
    std::vector<xlsxtest::TEntry> entries;
    for (const auto& [name, text] : parts) entries.push_back({name, text});
    damaged = xlsxtest::Zip(entries);
  }
  const auto fallback = Parts(LoadAndSaveAgain(damaged));
  const TNode plain = Parse(fallback.at("xl/worksheets/sheet1.xml"));
  const auto plainObjects = plain.Kid("oleObjects").All("oleObject");
  ASSERT_EQ(plainObjects.size(), 2u);
  EXPECT_FALSE(plainObjects[0]->Has("objectPr"));
  EXPECT_EQ(
      Rels(fallback.at("xl/worksheets/_rels/sheet1.xml.rels")).at(plainObjects[0]->Att("r:id")),
      "oleObject|/xl/embeddings/oleObject1.bin");
}

// A shape's name written as a legacy drawing's shape id reads back the same, whatever it holds;
// an id that only looks like an escape stays as written.
TEST(XlsxOleObjects, ShapeNamesRoundTripThroughLegacyShapeIds) {
  struct TCase {
    const char16_t* Name;
    const char* Id;
  };
  const TCase cases[] = {
      {u"Invoice", "Invoice"},
      {u"Object 1", "Object_x0020_1"},
      {u"1st-copy.v2", "_x0031_st-copy.v2"},
      {u"a_xb_", "a_x005F_xb_"},
      {u"Gr\u00FC\u00DFe \"&<", "Gr_x00FC__x00DF_e_x0020__x0022__x0026__x003C_"},
      {u"\U0001F600", "_xD83D__xDE00_"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TXlsxOleObjects::VmlName(c.Name), c.Id) << c.Id;
    EXPECT_EQ(TXlsxOleObjects::VmlNameOf(c.Id), UString(c.Name)) << c.Id;
  }
  const std::pair<const char*, const char16_t*> notEscapes[] = {
      {"_x00", u"_x00"}, {"_x00G1_", u"_x00G1_"}, {"a_x0041", u"a_x0041"}, {"&amp;_x", u"&_x"}};
  for (const auto& [id, name] : notEscapes) EXPECT_EQ(TXlsxOleObjects::VmlNameOf(id), name) << id;
}

}  // namespace xlsx_ole_objects_test
