// Embedded OLE objects of an XLS file reach the package an XLSX save writes. LibreOffice turns
// a spreadsheet authored here (a text document embedded over B2:D4, with a preview picture)
// into an XLS file; the object's storage there is given contents of our own. Our XLSX copy
// holds the storage as an embedding part, the object in the sheet's `oleObjects` with its
// place and preview, and its shape in the legacy drawing; the preview is no longer a plain
// picture of the drawing. openpyxl opens the copy, and LibreOffice shows the object in its place
// (as the object, or as its preview where it cannot run the object's program). A package's
// linked object goes into an XLS save naming its link's item, and back into a package so.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsOleObjects.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

/// Writes a spreadsheet with a text document embedded over B2:D4 and an 8x4 red PNG as its
/// preview to the file named by the first argument.
const char* const kMakeSpreadsheet = R"PY(import struct, sys, zipfile, zlib
def png(w, h):
    raw = b''.join(b'\x00' + b'\xff\x00\x00' * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
office = 'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + office +
  ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
  ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
  ' xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
  ' xmlns:xlink="http://www.w3.org/1999/xlink"'
  ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
  '<office:body><office:spreadsheet><table:table table:name="Sheet1"><table:shapes>'
  '<draw:frame svg:x="2.258cm" svg:y="0.452cm" svg:width="6.774cm" svg:height="1.356cm">'
  '<draw:object xlink:href="./Object 1" xlink:type="simple" xlink:show="embed"'
  ' xlink:actuate="onLoad"/><draw:image xlink:href="./ObjectReplacements/Object 1"'
  ' xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>'
  '</table:shapes><table:table-row><table:table-cell office:value-type="string">'
  '<text:p>x</text:p></table:table-cell></table:table-row></table:table>'
  '</office:spreadsheet></office:body></office:document-content>')
document = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + office +
  ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
  '<office:body><office:text><text:p>Embedded</text:p></office:text></office:body>'
  '</office:document-content>')
styles = '<?xml version="1.0" encoding="UTF-8"?><office:document-styles ' + office + '/>'
entries = [('/', 'application/vnd.oasis.opendocument.spreadsheet'), ('content.xml', 'text/xml'),
           ('Object 1/', 'application/vnd.oasis.opendocument.text'),
           ('Object 1/content.xml', 'text/xml'), ('Object 1/styles.xml', 'text/xml'),
           ('ObjectReplacements/Object 1', 'image/png')]
manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest='
  '"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">' +
  ''.join('<manifest:file-entry manifest:full-path="%s" manifest:media-type="%s"/>' % e
          for e in entries) + '</manifest:manifest>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.spreadsheet')
    z.writestr('content.xml', content)
    z.writestr('Object 1/content.xml', document)
    z.writestr('Object 1/styles.xml', styles)
    z.writestr('ObjectReplacements/Object 1', png(8, 4))
    z.writestr('META-INF/manifest.xml', manifest)
print('made')
)PY";

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/// The XLS file LibreOffice makes of the spreadsheet above, its object's storage given the
/// contents of ole_storage::ObjectStorage(); empty, with `skip` saying why, where it cannot be
/// made.
std::vector<uint8_t> XlsWithObject(const std::string& python, std::string& skip) {
  const auto source = testing_paths::UniqueTempPath("quorvex_ole", ".ods");
  const auto xls = testing_paths::UniqueTempPath("quorvex_ole", ".xls");
  EXPECT_EQ(testing_paths::RunPython(python, kMakeSpreadsheet, {source.string()}), "made\n");
  const std::string made = testing_paths::LibreOfficeConvertTo(python, source, "xls", xls);
  std::filesystem::remove(source);
  if (made == "NO-SOFFICE\n") skip = "LibreOffice (soffice) is not installed";
  if (made != "made\n") {
    if (skip.empty()) skip = "LibreOffice made no XLS file: " + made;
    return {};
  }
  std::vector<uint8_t> bytes = FileBytes(xls);
  std::filesystem::remove(xls);

  // The object as the sheet's records give it; its storage then gets contents of our own.
  UString storage;
  {
    TXlsFile file;
    file_streams::Open(file, bytes);
    const std::vector<TOleObjectInfo> objects =
        TOleObjectReader::ReadAll(file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
    EXPECT_EQ(objects.size(), 1u);
    if (objects.size() != 1 || !objects[0].Embedded) return {};
    EXPECT_NE(objects[0].Shape.BlipIndex, 0u) << "the object has a preview";
    EXPECT_EQ(objects[0].Shape.Col1, 1);
    EXPECT_EQ(objects[0].Shape.Row1, 1);
    storage = objects[0].StorageName();
  }
  return TOle2File::AddStorage(bytes, storage, ole_storage::ObjectStorage());
}

TEST(XlsFileOleObjects, AnEmbeddedObjectBecomesAnEmbeddingWithItsPlacePreviewAndLegacyShape) {
  const std::string python = testing_paths::PythonWith("shutil, subprocess, zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  std::string skip;
  const std::vector<uint8_t> bytes = XlsWithObject(python, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_FALSE(bytes.empty());
  TXlsFile file;
  file_streams::Open(file, bytes);
  const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);

  const auto parts = saved_package::Parts(package);
  ASSERT_TRUE(parts.count("xl/embeddings/oleObject1.bin"));
  EXPECT_EQ(ole_storage::StreamOf(parts.at("xl/embeddings/oleObject1.bin"), u"CONTENTS"),
            (TBytes{'e', 'm', 'b', 'e', 'd', 'd', 'e', 'd'}));
  EXPECT_NE(parts.at("[Content_Types].xml")
                .find("application/vnd.openxmlformats-"
                      "officedocument.oleObject"),
            std::string::npos);
  // The preview is the object's: not a picture of its own in a drawing part.
  EXPECT_FALSE(parts.count("xl/drawings/drawing1.xml"));

  const saved_package::TNode sheet = saved_package::Parse(parts.at("xl/worksheets/sheet1.xml"));
  const auto rels = saved_package::Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  ASSERT_TRUE(sheet.Has("oleObjects"));
  const saved_package::TNode& choice =
      sheet.Kid("oleObjects").Kid("AlternateContent").Kid("Choice");
  const saved_package::TNode& object = choice.Kid("oleObject");
  EXPECT_EQ(rels.at(object.Att("r:id")), "oleObject|../embeddings/oleObject1.bin");
  const saved_package::TNode& place = object.Kid("objectPr");
  const std::string preview = rels.at(place.Att("r:id"));
  EXPECT_EQ(preview.substr(0, preview.find('|')), "image");
  EXPECT_EQ(place.Kid("anchor").Kid("from").Kid("col").Text, "1");
  EXPECT_EQ(place.Kid("anchor").Kid("from").Kid("row").Text, "1");
  const saved_package::TNode& fallback =
      sheet.Kid("oleObjects").Kid("AlternateContent").Kid("Fallback").Kid("oleObject");
  EXPECT_EQ(fallback.Att("r:id"), object.Att("r:id"));

  // The legacy drawing shows the object by the shape id the sheet names, with the preview.
  const std::string vmlTarget = rels.at(sheet.Kid("legacyDrawing").Att("r:id"));
  const std::string vmlName = "xl/drawings/" + vmlTarget.substr(vmlTarget.rfind('/') + 1);
  const saved_package::TNode vml = saved_package::Parse(parts.at(vmlName));
  const auto vmlRels = saved_package::Rels(
      parts.at("xl/drawings/_rels/" + vmlName.substr(vmlName.rfind('/') + 1) + ".rels"));
  const auto shapes = vml.All("shape");
  ASSERT_EQ(shapes.size(), 1u);
  // The id's stem decodes as an escaped character: compare what follows it.
  const std::string shapeId = shapes[0]->Att("id");
  EXPECT_EQ(shapeId.substr(shapeId.rfind('s')), "s" + object.Att("shapeId"));
  EXPECT_EQ(shapes[0]->Kid("ClientData").Att("ObjectType"), "Pict");
  const std::string image = vmlRels.at(shapes[0]->Kid("imagedata").Att("o:relid"));
  EXPECT_EQ(image.substr(image.find('|') + 1), preview.substr(preview.find('|') + 1));
  EXPECT_EQ(parts.at("xl/media/" + image.substr(image.rfind('/') + 1)).substr(1, 3), "PNG");

  // Saved again from the package, the object keeps its embedding byte for byte, its element
  // (with its newer place) and its legacy shape.
  {
    TXlsFile again;
    file_streams::Open(again, package);
    const auto parts2 = saved_package::Parts(file_streams::SaveAs(again, TFileFormats::Xlsx));
    ASSERT_TRUE(parts2.count("xl/embeddings/oleObject1.bin"));
    EXPECT_EQ(parts2.at("xl/embeddings/oleObject1.bin"), parts.at("xl/embeddings/oleObject1.bin"));
    const saved_package::TNode sheet2 = saved_package::Parse(parts2.at("xl/worksheets/sheet1.xml"));
    const auto rels2 = saved_package::Rels(parts2.at("xl/worksheets/_rels/sheet1.xml.rels"));
    const saved_package::TNode& kept =
        sheet2.Kid("oleObjects").Kid("AlternateContent").Kid("Choice").Kid("oleObject");
    EXPECT_EQ(kept.Kid("objectPr").Kid("anchor").Kid("from").Kid("row").Text, "1");
    const std::string target = rels2.at(kept.Att("r:id"));
    EXPECT_EQ(target.substr(0, target.find('|')), "oleObject");
    EXPECT_EQ(target.substr(target.rfind('/') - 10), "embeddings/oleObject1.bin");
    EXPECT_EQ(kept.Att("shapeId"), object.Att("shapeId"));
    EXPECT_EQ(parts2.at(vmlName), parts.at(vmlName));
  }

  // Independent readers open the copy; LibreOffice shows the object in its place.
  const auto copy = saved_package::SaveToTemp("quorvex_ole_copy", package);
  const std::string opened = testing_paths::RunPython(python, R"PY(
import sys
try:
    import openpyxl
except ImportError:
    print('NO-OPENPYXL'); sys.exit(0)
book = openpyxl.load_workbook(sys.argv[1])
print(book.active['A1'].value)
)PY",
                                                      {copy.string()});
  if (opened != "NO-OPENPYXL\n") EXPECT_EQ(opened, "x\n");
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<draw:frame[ >]', content)),
          len(re.findall(r'<draw:(?:object|object-ole|image)[ >/]', content)))
)PY"),
                               {copy.string()});
  std::filesystem::remove(copy);
  EXPECT_EQ(shown, "1 1\n") << "one frame on the sheet, showing the object or its preview";
}

}  // namespace

// The other way: a package's embedded object goes into an XLS save as the object's record naming
// a storage of the compound file, which holds the embedding's contents, with the preview as its
// picture. Our engine reads it back as the same object, olefile finds the storage, LibreOffice
// shows it; an embedding that is no compound file goes into a storage made for it.
TEST(XlsFileOleObjects, APackagesEmbeddedObjectGoesIntoAnXlsSaveWithItsStorageAndPreview) {
  const std::string python = testing_paths::PythonWith("shutil, subprocess, zipfile, olefile");
  if (python.empty()) GTEST_SKIP() << "python3 with olefile is not installed";
  std::string skip;
  const std::vector<uint8_t> source = XlsWithObject(python, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_FALSE(source.empty());
  UString progId;
  std::vector<uint8_t> package;
  {
    TXlsFile file;
    file_streams::Open(file, source);
    progId = TOleObjectReader::ReadAll(file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing)
                 .at(0)
                 .ProgId;
    package = file_streams::SaveAs(file, TFileFormats::Xlsx);
  }
  std::vector<uint8_t> xls;
  {
    TXlsFile fromPackage;
    file_streams::Open(fromPackage, package);
    xls = file_streams::SaveAs(fromPackage, TFileFormats::Xls);
    // The save leaves the package's sheet as it was: a package save still writes the object.
    const auto parts = saved_package::Parts(file_streams::SaveAs(fromPackage, TFileFormats::Xlsx));
    EXPECT_TRUE(parts.count("xl/embeddings/oleObject1.bin"));
    EXPECT_FALSE(parts.count("xl/drawings/drawing1.xml")) << "no picture of the preview added";
  }

  // Our engine: the same object at its place with a preview, its storage holding the contents.
  UString storage;
  {
    TXlsFile file;
    file_streams::Open(file, xls);
    const std::vector<TOleObjectInfo> objects =
        TOleObjectReader::ReadAll(file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_TRUE(objects[0].Embedded);
    EXPECT_EQ(objects[0].ProgId, progId);
    EXPECT_NE(objects[0].Shape.BlipIndex, 0u) << "the preview is the object's picture";
    EXPECT_EQ(objects[0].Shape.Col1, 1);
    EXPECT_EQ(objects[0].Shape.Row1, 1);
    storage = objects[0].StorageName();
    // Saved as a package again, the storage is the embedding byte for byte in what it holds.
    const auto parts = saved_package::Parts(file_streams::SaveAs(file, TFileFormats::Xlsx));
    ASSERT_TRUE(parts.count("xl/embeddings/oleObject1.bin"));
    EXPECT_EQ(ole_storage::StreamOf(parts.at("xl/embeddings/oleObject1.bin"), u"CONTENTS"),
              (TBytes{'e', 'm', 'b', 'e', 'd', 'd', 'e', 'd'}));
  }

  // olefile finds the storage the object names; LibreOffice shows one object in its place.
  const auto copy = saved_package::SaveToTemp("quorvex_ole_xls", xls, ".xls");
  const std::string stored = testing_paths::RunPython(python, R"PY(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(ole.openstream([sys.argv[2], 'CONTENTS']).read().decode())
)PY",
                                                      {copy.string(), rtl::ToUtf8(storage)});
  EXPECT_EQ(stored, "embedded\n");
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<draw:frame[ >]', content)),
          len(re.findall(r'<draw:(?:object|object-ole)[ >/]', content)))
)PY"),
                               {copy.string()});
  std::filesystem::remove(copy);
  EXPECT_EQ(shown, "1 1\n") << "one frame on the sheet, showing the object";

  // An embedding that is no compound file (a zip package of another program's document) goes
  // into a storage made for it, in its Package stream.
  const auto packaged = saved_package::SaveToTemp("quorvex_ole_pkg", package);
  const auto changed = testing_paths::UniqueTempPath("quorvex_ole_pkg2", ".xlsx");
  ASSERT_EQ(testing_paths::RunPython(python, R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], 'w') as out:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == 'xl/embeddings/oleObject1.bin':
            data = b'PK\x03\x04 not a compound file'
        out.writestr(item, data)
print('made')
)PY",
                                     {packaged.string(), changed.string()}),
            "made\n");
  const std::vector<uint8_t> otherPackage = FileBytes(changed);
  std::filesystem::remove(changed);

  // An object whose element carries its own place (not wrapped for older readers) lies there,
  // not where the legacy drawing's shape of the same id lies: four rows lower here.
  ASSERT_EQ(testing_paths::RunPython(python, R"PY(
import re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], 'w') as out:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == 'xl/worksheets/sheet1.xml':
            xml, n = re.subn(r'<mc:AlternateContent[^>]*>\s*<mc:Choice[^>]*>(.*?)</mc:Choice>'
                             r'.*?</mc:AlternateContent>', r'\1', data.decode(), flags=re.S)
            xml, m = re.subn(r'(<((?:\w+:)?row)\b[^>]*>)(\d+)</\2>', lambda g: '%s%d</%s>' % (
                g.group(1), int(g.group(3)) + 4, g.group(2)), xml)
            if n != 1 or m != 2:
                print('not-changed', n, m); sys.exit(0)
            data = xml.encode()
        out.writestr(item, data)
print('made')
)PY",
                                     {packaged.string(), changed.string()}),
            "made\n");
  const std::vector<uint8_t> placedPackage = FileBytes(changed);
  std::filesystem::remove(packaged);
  std::filesystem::remove(changed);
  {
    TXlsFile placed;
    file_streams::Open(placed, placedPackage);
    TXlsFile placedXls;
    file_streams::Open(placedXls, file_streams::SaveAs(placed, TFileFormats::Xls));
    const std::vector<TOleObjectInfo> objects =
        TOleObjectReader::ReadAll(placedXls.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
    ASSERT_EQ(objects.size(), 1u) << "one object, though the drawing names its shape too";
    EXPECT_EQ(objects[0].Shape.Col1, 1);
    EXPECT_EQ(objects[0].Shape.Row1, 5);
  }

  TXlsFile other;
  file_streams::Open(other, otherPackage);
  const std::vector<uint8_t> otherXls = file_streams::SaveAs(other, TFileFormats::Xls);
  TXlsFile reread;
  file_streams::Open(reread, otherXls);
  const std::vector<TOleObjectInfo> madeStorage =
      TOleObjectReader::ReadAll(reread.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
  ASSERT_EQ(madeStorage.size(), 1u);
  EXPECT_EQ(madeStorage[0].ProgId, progId);
  EXPECT_EQ(reread.GetStringFromCell(1, 1).Value, u"x");
  const auto parts = saved_package::Parts(file_streams::SaveAs(reread, TFileFormats::Xlsx));
  ASSERT_TRUE(parts.count("xl/embeddings/oleObject1.bin"));
  const std::string document = "PK\x03\x04 not a compound file";
  EXPECT_EQ(ole_storage::StreamOf(parts.at("xl/embeddings/oleObject1.bin"), u"Package"),
            TBytes(document.begin(), document.end()));
}

namespace {

/// A package whose sheet shows an object linked to item "'" of a document through its external
/// link 1 (an OLE link), placed over B2:D5 with a PNG preview; `item` names the item the object
/// names.
std::vector<uint8_t> LinkedObjectPackage(const std::string& item = "[1]!''''") {
  using namespace xlsxtest;
  const std::string png(
      "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00"
      "\x1f\x15\xc4\x89\x00\x00\x00\nIDATx\x9c"
      "c\x00\x01\x00\x00\x05\x00\x01\r\n-\xb4\x00\x00\x00\x00IEND\xae"
      "B`\x82",
      67);
  const std::string xdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
  auto corner = [](const char* name, int col, int row) {
    return std::string("<") + name + "><xdr:col>" + std::to_string(col) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></" + name + ">";
  };
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row></sheetData>)"
      R"(<oleObjects><oleObject progId="Word.Document.12" link=")" +
      item +
      R"(" oleUpdate="OLEUPDATE_ALWAYS" shapeId="1025"><objectPr defaultSize="0" r:id="rId1">)"
      R"(<anchor moveWithCells="1" xmlns:xdr=")" +
      xdr + R"(">)" + corner("from", 1, 1) + corner("to", 3, 4) +
      "</anchor></objectPr></oleObject></oleObjects>");
  const std::string link =
      kDecl + R"(<externalLink xmlns=")" + kMain + R"("><oleLink xmlns:r=")" + kRelNs +
      R"(" r:id="rId1" progId="Word.Document.12"><oleItems><oleItem name="'" advise="1")"
      R"( preferPic="1"/></oleItems></oleLink></externalLink>)";
  // The preview's type is told by its extension.
  std::string types = Types(kWorkbookType);
  types.insert(types.find("</Types>"), R"(<Default Extension="png" ContentType="image/png"/>)");
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
              R"(<externalReferences><externalReference r:id="rId2"/></externalReferences>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                  Rel("rId2", RelType("externalLink"), "externalLinks/externalLink1.xml"),
              {{"worksheets/sheet1.xml", sheet},
               {"worksheets/_rels/sheet1.xml.rels",
                Rels(Rel("rId1", RelType("image"), "../media/image1.png"))},
               {"media/image1.png", png},
               {"externalLinks/externalLink1.xml", link},
               {"externalLinks/_rels/externalLink1.xml.rels",
                Rels(R"(<Relationship Id="rId1" Type=")" + RelType("oleObject") +
                     R"(" Target="file:///C:\docs\report.docx" TargetMode="External"/>)")}});
  return package_parts::WithParts(package, {{u"[Content_Types].xml", types}});
}

}  // namespace

TEST(XlsFileOleObjects, APackagesLinkedObjectGoesIntoAnXlsSaveNamingItsLink) {
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, LinkedObjectPackage());
  const int32_t entries = fromPackage.Get_Workbook().Get_Globals().References.Get_ExternRefsCount();
  const std::vector<uint8_t> xls = file_streams::SaveAs(fromPackage, TFileFormats::Xls);
  // The entry the object's formula went through was for that save only.
  EXPECT_EQ(fromPackage.Get_Workbook().Get_Globals().References.Get_ExternRefsCount(), entries);

  TXlsFile file;
  file_streams::Open(file, xls);
  const std::vector<TOleObjectInfo> objects =
      TOleObjectReader::ReadAll(file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_FALSE(objects[0].Embedded);
  EXPECT_NE(objects[0].Shape.BlipIndex, 0u) << "the preview is the object's picture";
  EXPECT_EQ(objects[0].Shape.Col1, 1);
  EXPECT_EQ(objects[0].Shape.Row1, 1);
  // Saved as a package again, the object names the same link and item.
  const auto parts = saved_package::Parts(file_streams::SaveAs(file, TFileFormats::Xlsx));
  ASSERT_TRUE(parts.count("xl/worksheets/sheet1.xml"));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("link=\"[1]!''''\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("OLEUPDATE_ALWAYS"), std::string::npos);
  EXPECT_NE(sheet.find(R"(progId="Word.Document.12")"), std::string::npos)
      << "the records hold no class name of a linked object: its link's program is it";
  ASSERT_TRUE(parts.count("xl/externalLinks/externalLink1.xml"));
  EXPECT_NE(parts.at("xl/externalLinks/externalLink1.xml").find("progId=\"Word.Document.12\""),
            std::string::npos);

  // LibreOffice shows one frame in its place.
  const std::string python = testing_paths::PythonWith("zipfile");
  const auto copy = saved_package::SaveToTemp("quorvex_ole_linked", xls, ".xls");
  const std::string shown =
      python.empty()
          ? "NO-SOFFICE\n"
          : testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<draw:frame[ >]', content)))
)PY"),
                                     {copy.string()});
  std::filesystem::remove(copy);
  if (shown != "NO-SOFFICE\n") EXPECT_EQ(shown, "1\n");

  // An object naming an item its link does not have is left out; the rest is saved.
  TXlsFile unknown;
  file_streams::Open(unknown, LinkedObjectPackage("[1]!'Other'"));
  TXlsFile reread;
  file_streams::Open(reread, file_streams::SaveAs(unknown, TFileFormats::Xls));
  EXPECT_TRUE(
      TOleObjectReader::ReadAll(reread.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing).empty());
  EXPECT_EQ(reread.GetStringFromCell(1, 1).Value, u"x");
}
