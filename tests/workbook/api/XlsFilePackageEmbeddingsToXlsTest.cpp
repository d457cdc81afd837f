// A package's embedded objects whose parts are no compound file (a word-processing document's
// zip package, a PDF file's bytes) saved as XLS: each goes into a storage made for it, which our
// engine, olefile and LibreOffice find; a package save of the XLS copy gives the document back
// byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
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

namespace package_embeddings_to_xls_test {

namespace fs = std::filesystem;
using namespace xlsxtest;
using namespace std::string_literals;

const std::string kCt = "application/vnd.openxmlformats-officedocument.";
const std::string kXdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
const std::string kPng =
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
    "\x01\x08\x02\x00\x00\x00\x90\x77\x53\xDE\x00\x00\x00\x0C\x49\x44\x41\x54\x78\x9C\x63\xF8\xCF"
    "\xC0\x00\x00\x03\x01\x01\x00\xC9\xFE\x92\xEF\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82"s;
const std::string kDocxType = kCt + "wordprocessingml.document";

std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

/// A word-processing document of one paragraph, "Embedded words", as its zip package.
std::string Docx() {
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  return AsText(Zip(
      {{"[Content_Types].xml",
        kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
            R"(<Default Extension="xml" ContentType="application/xml"/>)" +
            Override("/word/document.xml", kCt + "wordprocessingml.document.main+xml") +
            "</Types>"},
       {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "word/document.xml"))},
       {"word/document.xml", kDecl + R"(<w:document xmlns:w=")" + w +
                                 R"("><w:body><w:p><w:r><w:t>Embedded words</w:t></w:r></w:p>)"
                                 R"(</w:body></w:document>)"}}));
}

const std::string kPdf = "%PDF-1.4\n% not a real document, only its bytes\n%%EOF\n";

/// A sheet with a cell and two embedded objects placed by their own anchors, each with a PNG
/// preview: a word-processing document over B2:D5 and a PDF file's bytes over F2:H5.
std::vector<uint8_t> EmbeddingsPackage() {
  const auto object = [](const std::string& progId, int shape, const std::string& rel,
                         const std::string& preview, int col) {
    const auto corner = [](const char* name, int c, int r) {
      return "<" + std::string(name) + "><xdr:col>" + std::to_string(c) +
             "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(r) +
             "</xdr:row><xdr:rowOff>0</xdr:rowOff></" + name + ">";
    };
    return R"(<oleObject progId=")" + progId + R"(" shapeId=")" + std::to_string(shape) +
           R"(" r:id=")" + rel + R"("><objectPr defaultSize="0" r:id=")" + preview +
           R"("><anchor moveWithCells="1" xmlns:xdr=")" + kXdr + R"(">)" + corner("from", col, 1) +
           corner("to", col + 2, 4) + "</anchor></objectPr></oleObject>";
  };
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row></sheetData>)"
      "<oleObjects>" +
      object("Word.Document.12", 1025, "rId1", "rId3", 1) +
      object("AcroExch.Document.DC", 1026, "rId2", "rId3", 5) + "</oleObjects>");
  std::string types = Types(kWorkbookType);
  types.insert(types.find("</Types>"),
               R"(<Default Extension="png" ContentType="image/png"/>)"
               R"(<Default Extension="pdf" ContentType="application/pdf"/>)" +
                   Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
                   Override("/xl/embeddings/Report.docx", kDocxType));
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml", sheet},
               {"worksheets/_rels/sheet1.xml.rels",
                Rels(Rel("rId1", RelType("package"), "../embeddings/Report.docx") +
                     Rel("rId2", RelType("oleObject"), "../embeddings/Invoice.pdf") +
                     Rel("rId3", RelType("image"), "../media/image1.png"))},
               {"embeddings/Report.docx", Docx()},
               {"embeddings/Invoice.pdf", kPdf},
               {"media/image1.png", kPng}});
  return package_parts::WithParts(package, {{u"[Content_Types].xml", types}});
}

// Both objects reach the XLS copy in their places with their previews: the document under its
// own class, the PDF file as a packaged file. The XLS copy saved as a package holds the document
// as its package part again, byte for byte, and the file inside a packaged object's native data.
// The package read keeps its own embeddings for its package saves.
TEST(XlsFilePackageEmbeddingsToXls, EmbeddingsThatAreNoCompoundFileGoInAsStoragesMadeForThem) {
  TXlsFile file;
  file_streams::Open(file, EmbeddingsPackage());
  const std::vector<uint8_t> xls = file_streams::SaveAs(file, TFileFormats::Xls);
  {
    const auto parts = saved_package::Parts(file_streams::SaveAs(file, TFileFormats::Xlsx));
    EXPECT_EQ(parts.at("xl/embeddings/Report.docx"), Docx());
    EXPECT_EQ(parts.at("xl/embeddings/Invoice.pdf"), kPdf);
  }

  TXlsFile copy;
  file_streams::Open(copy, xls);
  EXPECT_EQ(copy.GetStringFromCell(1, 1).Value, u"x");
  const std::vector<TOleObjectInfo> objects =
      TOleObjectReader::ReadAll(copy.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_TRUE(objects[0].Embedded && objects[1].Embedded);
  EXPECT_EQ(objects[0].ProgId, u"Word.Document.12");
  EXPECT_EQ(objects[1].ProgId, u"Package") << "plain bytes go in as a packaged file";
  EXPECT_EQ(objects[0].Shape.Col1, 1);
  EXPECT_EQ(objects[1].Shape.Col1, 5);
  EXPECT_NE(objects[0].Shape.BlipIndex, 0u) << "the preview is the object's picture";
  EXPECT_NE(objects[0].StorageName(), objects[1].StorageName());

  const auto parts = saved_package::Parts(file_streams::SaveAs(copy, TFileFormats::Xlsx));
  ASSERT_TRUE(parts.count("xl/embeddings/package1.docx"));
  EXPECT_EQ(parts.at("xl/embeddings/package1.docx"), Docx());
  EXPECT_NE(parts.at("[Content_Types].xml").find(kDocxType), std::string::npos);
  const std::string rels = parts.at("xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels.find(RelType("package") + R"(" Target="../embeddings/package1.docx")"),
            std::string::npos)
      << rels;
  ASSERT_TRUE(parts.count("xl/embeddings/oleObject1.bin"));
  const std::string native =
      AsText(ole_storage::StreamOf(parts.at("xl/embeddings/oleObject1.bin"), u"\x01Ole10Native"));
  ASSERT_GT(native.size(), kPdf.size() + 4);
  EXPECT_EQ(native.substr(native.size() - kPdf.size()), kPdf);
  EXPECT_NE(native.find("Invoice.pdf"s + '\0'), std::string::npos) << "named by its part's file";
}

// olefile reads the storages of the XLS copy: the document's with its class id, CompObj naming
// its class and the package in its Package stream; the PDF file's of the packager's class, its
// native data holding the file. LibreOffice opens the copy and shows both objects.
TEST(XlsFilePackageEmbeddingsToXls, OlefileAndLibreOfficeFindTheStoragesOfTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("olefile, zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 with olefile is not installed";
  TXlsFile file;
  file_streams::Open(file, EmbeddingsPackage());
  const std::vector<uint8_t> xls = file_streams::SaveAs(file, TFileFormats::Xls);
  const fs::path path = saved_package::SaveToTemp("quorvex_embeddings", xls, ".xls");
  const std::string docxText = Docx();
  const fs::path docx = saved_package::SaveToTemp(
      "quorvex_embedded_docx", std::vector<uint8_t>(docxText.begin(), docxText.end()), ".docx");
  const fs::path pdf = saved_package::SaveToTemp(
      "quorvex_embedded_pdf", std::vector<uint8_t>(kPdf.begin(), kPdf.end()), ".pdf");
  const std::string stored = testing_paths::RunPython(python, R"PY(
import struct, sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
for storage in sorted(e[0] for e in ole.listdir(streams=False, storages=True) if len(e) == 1 and e[0].startswith('MBD')):
    streams = sorted(e[1] for e in ole.listdir() if e[0] == storage)
    clsid = ole.getclsid(storage)
    compobj = ole.openstream([storage, '\x01CompObj']).read()
    def ansi(at):
        n = struct.unpack_from('<I', compobj, at)[0]
        return compobj[at + 4:at + 3 + n].decode(), at + 4 + n
    user, at = ansi(28)
    progid, at = ansi(at + 4)  # after the clipboard format's mark
    print(clsid, '|'.join(s.replace('\x01', '1') for s in streams), progid)
    if 'Package' in streams:
        print(ole.openstream([storage, 'Package']).read() == open(sys.argv[2], 'rb').read())
    else:
        native = ole.openstream([storage, '\x01Ole10Native']).read()
        size = struct.unpack('<I', native[:4])[0]
        print(size == len(native) - 4, native.endswith(open(sys.argv[3], 'rb').read()))
)PY",
                                                      {path.string(), docx.string(), pdf.string()});
  fs::remove(docx);
  fs::remove(pdf);
  EXPECT_EQ(stored,
            "F4754C9B-64F5-4B40-8AF4-679732AC0607 1CompObj|1Ole|Package Word.Document.12\n"
            "True\n"
            "0003000C-0000-0000-C000-000000000046 1CompObj|1Ole|1Ole10Native Package\n"
            "True True\n");

  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<draw:frame[ >]', content)),
          len(re.findall(r'<draw:(?:object|object-ole)[ >/]', content)))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "2 2\n") << "two frames on the sheet, each showing its object";
}

}  // namespace package_embeddings_to_xls_test
