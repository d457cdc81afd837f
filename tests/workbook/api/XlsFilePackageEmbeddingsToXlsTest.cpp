// A package's embedded objects whose parts are no compound file (a word-processing document's
// zip package, a PDF file's bytes) saved as XLS: each goes into a storage made for it, which our
// engine, olefile and LibreOffice find; a package save of the XLS copy gives the document back
// byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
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
#include "workbook/xlsx/drawings/XlsxFormControls.h"

namespace package_embeddings_to_xls_test {

namespace fs = std::filesystem;
using namespace xlsxtest;
using namespace std::string_literals;

const std::string kCt = "application/vnd.openxmlformats-officedocument.";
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

/// A package of one sheet `sheet` relating (as rId1 to rId3) the word-processing document
/// "Report.docx", the PDF file's bytes as the part `pdfName` and a PNG preview, and as rId4 the
/// legacy drawing `vml` (whose rId1 is the preview) where it is not empty.
std::vector<uint8_t> SheetWithEmbeddings(const std::string& sheet, const std::string& pdfName,
                                         const std::string& vml) {
  std::string types = Types(kWorkbookType);
  types.insert(types.find("</Types>"),
               R"(<Default Extension="png" ContentType="image/png"/>)"
               R"(<Default Extension="pdf" ContentType="application/pdf"/>)"
               R"(<Default Extension="vml" ContentType=")" +
                   kCt + R"(vmlDrawing"/>)" +
                   Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
                   Override("/xl/embeddings/Report.docx", kDocxType));
  std::vector<TEntry> parts = {
      {"worksheets/sheet1.xml", sheet},
      {"worksheets/_rels/sheet1.xml.rels",
       Rels(
           Rel("rId1", RelType("package"), "../embeddings/Report.docx") +
           Rel("rId2", RelType("oleObject"), "../embeddings/" + pdfName) +
           Rel("rId3", RelType("image"), "../media/image1.png") +
           (vml.empty() ? "" : Rel("rId4", RelType("vmlDrawing"), "../drawings/vmlDrawing1.vml")))},
      {"embeddings/Report.docx", Docx()},
      {"embeddings/" + pdfName, kPdf},
      {"media/image1.png", kOnePixelPng}};
  if (!vml.empty()) {
    parts.push_back({"drawings/vmlDrawing1.vml", vml});
    parts.push_back({"drawings/_rels/vmlDrawing1.vml.rels",
                     Rels(Rel("rId1", RelType("image"), "../media/image1.png"))});
  }
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"), parts);
  return package_parts::WithParts(package, {{u"[Content_Types].xml", types}});
}

/// A sheet with a cell and two embedded objects placed by their own anchors, each with a PNG
/// preview: a word-processing document over B2:D5 (of class `documentClass`) and a PDF file's
/// bytes over F2:H5 (the part named `pdfName`).
std::vector<uint8_t> EmbeddingsPackage(const std::string& documentClass = "Word.Document.12",
                                       const std::string& pdfName = "Invoice.pdf") {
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
      object(documentClass, 1025, "rId1", "rId3", 1) +
      object("AcroExch.Document.DC", 1026, "rId2", "rId3", 5) + "</oleObjects>");
  return SheetWithEmbeddings(sheet, pdfName, "");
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

/// The UTF-16 text of `count` code units at `at` of `bytes`.
UString Utf16At(const TBytes& bytes, size_t at, size_t count) {
  UString text;
  for (size_t i = 0; i < count && at + 2 * i + 1 < bytes.size(); ++i)
    text += static_cast<char16_t>(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8);
  return text;
}

uint32_t U32At(const TBytes& bytes, size_t at) {
  return at + 4 > bytes.size() ? 0
                               : bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A class name and a packaged file's name with characters outside ASCII reach the storages made
// for them whole: the object's record and the CompObj stream's Unicode forms hold the class name
// (its ANSI forms cannot), and the packaged file's native data holds the file's name in UTF-16
// after its bytes (as the temporary path, the label and the source), where its ANSI forms show
// '?'.
TEST(XlsFilePackageEmbeddingsToXls, NamesOutsideAsciiReachTheStoragesMadeForThem) {
  const UString documentClass = u"Dokument.Ma\u0142y";
  const UString fileName = u"Gr\u00FC\u00DFe \u20AC.pdf";
  TXlsFile file;
  file_streams::Open(file, EmbeddingsPackage(rtl::ToUtf8(documentClass), rtl::ToUtf8(fileName)));
  TXlsFile copy;
  file_streams::Open(copy, file_streams::SaveAs(file, TFileFormats::Xls));
  const std::vector<TOleObjectInfo> objects =
      TOleObjectReader::ReadAll(copy.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].ProgId, documentClass);

  // Saved as a package, each storage is an embedding part whole.
  const auto parts = saved_package::Parts(file_streams::SaveAs(copy, TFileFormats::Xlsx));
  ASSERT_TRUE(parts.count("xl/embeddings/oleObject1.bin") &&
              parts.count("xl/embeddings/oleObject2.bin"));
  const TBytes compObj = ole_storage::StreamOf(parts.at("xl/embeddings/oleObject1.bin"),
                                               u"\x01"
                                               u"CompObj");
  const std::string marker = "\xF4\x39\xB2\x71";
  const size_t at = std::string(compObj.begin(), compObj.end()).find(marker);
  ASSERT_NE(at, std::string::npos);
  const size_t userType = U32At(compObj, at + 4);
  EXPECT_EQ(Utf16At(compObj, at + 8, userType), documentClass + u'\0');
  const size_t classAt = at + 8 + 2 * userType + 4;  // past the clipboard format's mark
  EXPECT_EQ(Utf16At(compObj, classAt + 4, U32At(compObj, classAt)), documentClass + u'\0');

  const TBytes native =
      ole_storage::StreamOf(parts.at("xl/embeddings/oleObject2.bin"), u"\x01Ole10Native");
  const std::string text(native.begin(), native.end());
  EXPECT_EQ(U32At(native, 0), native.size() - 4) << "the count covers what follows";
  EXPECT_NE(text.find("Gr??e ?.pdf"s + '\0'), std::string::npos) << "the ANSI label";
  size_t after = text.find(kPdf);
  ASSERT_NE(after, std::string::npos);
  after += kPdf.size();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(U32At(native, after), fileName.size()) << i;
    EXPECT_EQ(Utf16At(native, after + 4, fileName.size()), fileName) << i;
    after += 4 + 2 * fileName.size();
  }
  EXPECT_EQ(after, native.size());
}

/// A sheet with two embedded objects and their legacy-drawing shapes: a PDF file's bytes placed
/// by its own anchor, whose `objectPr` turns every setting from its default, with alternative
/// text and a macro; and a document placed by its shape alone (no `objectPr`), whose shape
/// carries its name apart from its number, its alternative text, macro and a setting.
std::vector<uint8_t> SettingsPackage() {
  const auto corner = [](const char* name, int c, int r) {
    return "<" + std::string(name) + "><xdr:col>" + std::to_string(c) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(r) +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></" + name + ">";
  };
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row></sheetData>)"
      R"(<legacyDrawing r:id="rId4"/><oleObjects>)"
      R"(<oleObject progId="AcroExch.Document.DC" autoLoad="1" shapeId="1025" r:id="rId2">)"
      R"(<objectPr locked="0" defaultSize="0" print="0" disabled="1" uiObject="1" autoFill="0")"
      R"( autoLine="0" autoPict="0" dde="1" macro="[0]!Module1.ShowInvoice")"
      R"( altText="Scanned &quot;invoice&quot;" r:id="rId3"><anchor moveWithCells="1" xmlns:xdr=")" +
      kXdr + R"(">)" + corner("from", 1, 1) + corner("to", 3, 4) +
      R"(</anchor></objectPr></oleObject>)"
      R"(<oleObject progId="Word.Document.12" shapeId="1026" r:id="rId1"/></oleObjects>)");
  const auto shape = [](const std::string& idAndName, const std::string& alt,
                        const std::string& anchor, const std::string& data) {
    return R"(<v:shape )" + idAndName + R"( type="#_x0000_t75")" + alt +
           R"( style="position:absolute"><v:imagedata o:relid="rId1" o:title=""/>)"
           R"(<x:ClientData ObjectType="Pict"><x:Anchor>)" +
           anchor + "</x:Anchor>" + data + "<x:CF>Pict</x:CF></x:ClientData></v:shape>";
  };
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
      R"( xmlns:x="urn:schemas-microsoft-com:office:excel">)" +
      shape(R"(id="Invoice" o:spid="_x0000_s1025")", "", "1, 0, 1, 0, 3, 0, 4, 0", "") +
      shape(R"(id="Quarterly_x0020_report_x0021_" o:spid="_x0000_s1026")", R"( alt="The report")",
            "5, 0, 1, 0, 7, 0, 4, 0",
            "<x:PrintObject>False</x:PrintObject><x:AutoPict/>"
            "<x:FmlaMacro>[0]!Module1.Open</x:FmlaMacro>") +
      "</xml>";
  return SheetWithEmbeddings(sheet, "Invoice.pdf", vml);
}

/// What the objects of an XLS file's first sheet state, one line each: class, name, alternative
/// text, macro, and the two flag words in hexadecimal.
std::vector<std::string> ObjectsOf(TXlsFile& file) {
  std::vector<std::string> lines;
  const TFormulaContext context = file.Get_Workbook().GetFormulaContext();
  for (const TOleObjectInfo& o :
       TOleObjectReader::ReadAll(file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing)) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "%04X %04X", o.ObjectFlags, o.PictureFlags);
    lines.push_back(rtl::ToUtf8(o.ProgId) + " | " + rtl::ToUtf8(o.Shape.Name) + " | " +
                    rtl::ToUtf8(o.Shape.Description) + " | " +
                    rtl::ToUtf8(TXlsxFormControls::MacroText(o.Shape.Macro, context)) + " | " +
                    flags);
  }
  return lines;
}

// An object's name, alternative text, macro and settings reach the XLS copy: from `objectPr`, or
// from its legacy-drawing shape where it has none. The XLS copy saved as a package states them
// again (the settings that differ from the defaults on `objectPr`, the name as its shape's id),
// and that package saved as XLS gives the same objects.
TEST(XlsFilePackageEmbeddingsToXls, ObjectsKeepTheirNamesTextsMacrosAndSettings) {
  TXlsFile file;
  file_streams::Open(file, SettingsPackage());
  TXlsFile copy;
  file_streams::Open(copy, file_streams::SaveAs(file, TFileFormats::Xls));
  // 0x0180: disabled, part of the program's interface; 0x0202: a DDE link loaded with the file.
  // 0x6001: locked, automatic fill and line, not printed; 0x0001: drawn by its program.
  const std::vector<std::string> expected = {
      "Package | Invoice | Scanned \"invoice\" | [0]!Module1.ShowInvoice | 0180 0202",
      "Word.Document.12 | Quarterly report! | The report | [0]!Module1.Open | 6001 0001"};
  EXPECT_EQ(ObjectsOf(copy), expected);

  const std::vector<uint8_t> package = file_streams::SaveAs(copy, TFileFormats::Xlsx);
  const auto parts = saved_package::Parts(package);
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  for (const char* attribute :
       {R"(locked="0")", R"(defaultSize="0")", R"(print="0")", R"(disabled="1")", R"(uiObject="1")",
        R"(autoFill="0")", R"(autoLine="0")", R"(autoPict="0")", R"(dde="1")", R"(autoLoad="1")",
        R"(macro="[0]!Module1.ShowInvoice")", R"(altText="Scanned &quot;invoice&quot;")",
        R"(altText="The report")"})
    EXPECT_NE(sheet.find(attribute), std::string::npos) << attribute << "\n" << sheet;
  ASSERT_TRUE(parts.count("xl/drawings/vmlDrawing1.vml"));
  EXPECT_NE(parts.at("xl/drawings/vmlDrawing1.vml").find(R"(id="Quarterly_x0020_report_x0021_")"),
            std::string::npos);
  TXlsFile again;
  file_streams::Open(again, package);
  TXlsFile secondCopy;
  file_streams::Open(secondCopy, file_streams::SaveAs(again, TFileFormats::Xls));
  EXPECT_EQ(ObjectsOf(secondCopy), expected);

  // LibreOffice finds the objects' names and alternative texts in the XLS copy.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path path = saved_package::SaveToTemp(
      "quorvex_ole_names", file_streams::SaveAs(file, TFileFormats::Xls), ".xls");
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(sorted(re.findall(r'<draw:frame[^>]*draw:name="([^"]*)"', content)))
    print(sorted(re.findall(r'<svg:desc>([^<]*)<', content)))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "['Invoice', 'Quarterly report!']\n"
            "['Scanned &quot;invoice&quot;', 'The report']\n");
}

}  // namespace package_embeddings_to_xls_test
