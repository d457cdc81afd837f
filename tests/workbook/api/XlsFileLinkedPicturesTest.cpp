// Pictures linked to files outside the workbook, carried between package and XLS copies: a
// package's `r:link` (an external relationship) becomes the picture shape's file name and flags,
// with the copy the package embeds in the picture store or no store entry at all, and an XLS
// picture so linked becomes `r:link` again. Checked by our engine reading the copies back, a walk
// of the drawing records with olefile, and openpyxl and LibreOffice opening the copies.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/api/PackageDrawingFixtures.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"

namespace linked_pictures_test {

namespace fs = std::filesystem;
using namespace xlsxtest;
using file_streams::Open;
using file_streams::SaveAs;

const std::string kCt = "application/vnd.openxmlformats-officedocument.";

/// One picture of the fixture: its name, its blip's attributes and the row it stands on.
std::string PictureAnchor(int id, const std::string& name, int row, const std::string& blip) {
  const std::string r = std::to_string(row);
  return R"(<xdr:twoCellAnchor editAs="oneCell"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>)" +
         r +
         R"(</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col>)"
         R"(<xdr:colOff>0</xdr:colOff><xdr:row>)" +
         std::to_string(row + 2) +
         R"(</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=")" +
         std::to_string(id) + R"(" name=")" + name +
         R"("/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip )" + blip +
         R"(/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr>)"
         R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>)"
         R"(<xdr:clientData/></xdr:twoCellAnchor>)";
}

/// A sheet whose drawing holds: Plain, embedding the image; Linked, linked to a file on a drive
/// (as office programs write it, with backslashes and an escape) and embedding none; Copied,
/// linked to a file by a relative reference and embedding a copy; Web, linked to a URL; and
/// Dangling, linked by a relationship the part does not hold, which nothing can show.
/// `linkedTarget` is the target by which Linked links its file.
std::vector<uint8_t> LinkedPicturesPackage(
    const std::string& linkedTarget = R"(file:///C:\Pictures\logo%20one.png)") {
  const std::string anchors = PictureAnchor(2, "Plain", 0, R"(r:embed="rId1")") +
                              PictureAnchor(3, "Linked", 3, R"(r:link="rId2")") +
                              PictureAnchor(4, "Copied", 6, R"(r:embed="rId1" r:link="rId3")") +
                              PictureAnchor(5, "Web", 9, R"(r:link="rId4")") +
                              PictureAnchor(6, "Dangling", 12, R"(r:link="rId9")");
  const std::string drawing = package_drawing::DrawingPart(anchors);
  const auto external = [](const std::string& id, const std::string& target) {
    return R"(<Relationship Id=")" + id + R"(" Type=")" + RelType("image") + R"(" Target=")" +
           target + R"(" TargetMode="External"/>)";
  };
  const std::string types = package_drawing::ContentTypes(
      R"(<Default Extension="png" ContentType="image/png"/>)" +
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml", kCt + "spreadsheetml.styles+xml") +
      Override("/xl/drawings/drawing1.xml", kCt + "drawing+xml"));
  return Zip({{"[Content_Types].xml", types},
              {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
              {"xl/workbook.xml", package_drawing::DataWorkbookPart()},
              {"xl/_rels/workbook.xml.rels",
               Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                    Rel("rId2", RelType("styles"), "styles.xml"))},
              {"xl/styles.xml", StylesPart("")},
              {"xl/worksheets/sheet1.xml",
               Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
                         R"(<drawing r:id="rId1"/>)")},
              {"xl/worksheets/_rels/sheet1.xml.rels",
               Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
              {"xl/drawings/drawing1.xml", drawing},
              {"xl/drawings/_rels/drawing1.xml.rels",
               Rels(Rel("rId1", RelType("image"), "../media/image1.png") +
                    external("rId2", linkedTarget) + external("rId3", "../../shared/chart.png") +
                    external("rId4", "https://example.com/img/a.png?size=2&amp;v=1"))},
              {"xl/media/image1.png", kOnePixelPng}});
}

/// Each picture of the first sheet's drawing as our engine reads it: name, store entry shown,
/// file name and flags.
std::vector<std::string> Pictures(TXlsFile& file) {
  std::vector<std::string> pictures;
  for (const TDrawingShapeInfo& s :
       TDrawingPictureReader::ReadShapes(drawing_check::DataSheet(file).Drawing)) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "%#x", s.PictureFileFlags);
    pictures.push_back(rtl::ToUtf8(s.Name) + " type " + std::to_string(s.ShapeType) + " pib " +
                       std::to_string(s.BlipIndex) + " file '" + rtl::ToUtf8(s.PictureFileName) +
                       "' flags " + flags + (s.IsLinkedPicture() ? " linked" : ""));
  }
  return pictures;
}

const std::vector<std::string> kExpectedPictures = {
    "Plain type 75 pib 1 file '' flags 0",
    R"(Linked type 75 pib 0 file 'C:\Pictures\logo one.png' flags 0xd linked)",
    R"(Copied type 75 pib 2 file '..\..\shared\chart.png' flags 0x9 linked)",
    "Web type 75 pib 0 file 'https://example.com/img/a.png?size=2&v=1' flags 0xe linked",
};

// Walks the first drawing of an XLS file's records on its own and prints, for each shape whose
// properties name a picture, its name, the store entry shown, the file name and its flags.
constexpr const char* kWalkPictureProperties = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, last, drawing = 0, None, b''
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x00EC or (rid == 0x003C and last == 0x00EC):
        drawing += body
    if rid != 0x003C:
        last = rid

def text(b):
    return b.decode('utf-16-le').split('\0')[0]

def opt(b, count):
    props, extra = {}, 6 * count
    for k in range(count):
        pid, value = struct.unpack_from('<HI', b, 6 * k)
        if pid & 0x8000:
            props[pid & 0x3FFF] = text(b[extra:extra + value])
            extra += value
        else:
            props[pid & 0x3FFF] = value
    if 0x104 in props or 0x105 in props:
        print('%s pib %s name %s flags %s' % (props.get(0x380, '?'), props.get(0x104, '-'),
              props.get(0x105, '-'), hex(props[0x106]) if 0x106 in props else '-'))

def walk(p, end):
    while p + 8 <= end:
        vi, t, n = struct.unpack_from('<HHI', drawing, p)
        if vi & 15 == 15:
            walk(p + 8, p + 8 + n)
        elif t == 0xF00B:
            opt(drawing[p + 8:p + 8 + n], vi >> 4)
        p += 8 + n

walk(0, len(drawing))
)PY";

constexpr const char* kExpectedWalk =
    "Plain pib 1 name - flags -\n"
    "Linked pib - name C:\\Pictures\\logo one.png flags 0xd\n"
    "Copied pib 2 name ..\\..\\shared\\chart.png flags 0x9\n"
    "Web pib - name https://example.com/img/a.png?size=2&v=1 flags 0xe\n";

std::string WalkPictures(const std::vector<uint8_t>& xls) {
  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) return {};
  const fs::path path = testing_paths::UniqueTempPath("quorvex_linked_pictures", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
  const std::string walked =
      testing_paths::RunPython(python, kWalkPictureProperties, {path.string()});
  fs::remove(path);
  return walked;
}

// A package's linked pictures reach the XLS copy naming their files, a copy the package embeds
// in the store as the picture shown and none for those that link only; the store counts the
// pictures that show its entries. Read back by our engine and walked with olefile; a picture
// linked by a relationship the part does not hold is left out as before.
TEST(XlsFileLinkedPictures, PackageLinksReachTheXlsCopyNamingTheirFiles) {
  TXlsFile file;
  Open(file, LinkedPicturesPackage());
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  Open(copy, xls);
  EXPECT_EQ(Pictures(copy), kExpectedPictures);
  const auto store =
      TDrawingPictureReader::ReadStore(copy.Get_Workbook().Get_Globals().DrawingGroup);
  ASSERT_EQ(store.size(), 2u);
  for (const TPictureStoreEntry& entry : store)
    EXPECT_EQ(entry.Image, std::vector<uint8_t>(kOnePixelPng.begin(), kOnePixelPng.end()));

  // The copy saved again as XLS keeps them as they are.
  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  EXPECT_EQ(Pictures(again), kExpectedPictures);

  const std::string walked = WalkPictures(xls);
  if (walked.empty())
    std::cout << "python3-olefile is not installed: the records are not walked\n";
  else
    EXPECT_EQ(walked, kExpectedWalk);
}

class XlsFileLinkedPicturesSaved : public drawing_check::TDrawingCheckTest {};

// The ids, counts and picture references of the copy hold together for an independent reader.
TEST_F(XlsFileLinkedPicturesSaved, DrawingRecordsHoldTogether) {
  TXlsFile file;
  Open(file, LinkedPicturesPackage());
  EXPECT_EQ(Check(file), "drawings 1\n");
}

/// The pictures of the drawing part of a package: for each, its name, and the targets of the
/// relationships its blip embeds and links (an external one marked so), in order.
std::string PackagePictures(const std::vector<uint8_t>& package) {
  const std::string drawing = package_parts::PartText(package, u"xl/drawings/drawing1.xml");
  const std::string rels = package_parts::PartText(package, u"xl/drawings/_rels/drawing1.xml.rels");
  const auto target = [&](const std::string& id) {
    const std::regex rel("<Relationship [^>]*Id=\"" + id + "\"[^>]*>");
    std::smatch m;
    if (!std::regex_search(rels, m, rel)) return "<no " + id + ">";
    const std::string r = m.str();
    std::smatch t;
    std::regex_search(r, t, std::regex("Target=\"([^\"]*)\""));
    const bool external = r.find("TargetMode=\"External\"") != std::string::npos;
    return (external ? "external " : "") + t[1].str();
  };
  std::string out;
  const std::regex pic(R"re(<xdr:pic>.*?name="([^"]*)".*?<a:blip([^>]*)>)re");
  for (auto it = std::sregex_iterator(drawing.begin(), drawing.end(), pic);
       it != std::sregex_iterator(); ++it) {
    const std::string blip = (*it)[2].str();
    out += (*it)[1].str();
    for (const char* kind : {"embed", "link"}) {
      std::smatch id;
      if (std::regex_search(blip, id, std::regex(std::string("r:") + kind + "=\"([^\"]*)\"")))
        out += std::string(" ") + kind + " " + target(id[1].str());
    }
    out += "\n";
  }
  return out;
}

// A linked picture's file whose name holds a space, a literal '%', a '#' or letters past ASCII
// keeps its name whole through every road: package to XLS, XLS to package (written escaped, so
// that a reader decoding it gets the name back) and that package to XLS again.
TEST(XlsFileLinkedPictures, FileNamesWithEscapedCharactersComeBackWhole) {
  struct TCase {
    std::string target;  // as our packages write it
    std::string name;    // the picture's file name
  };
  const TCase cases[] = {
      {"file:///C:/Pictures/100%2525%20logo.png", R"(C:\Pictures\100%25 logo.png)"},
      {"a%2520b.png", "a%20b.png"},
      {"file:///C:/Bilder/Caf%C3%A9%20%E2%82%AC.png", "C:\\Bilder\\Caf\u00e9 \u20ac.png"},
      {"../pics/Plan%20%232.png", R"(..\pics\Plan #2.png)"},
      {"file://server/share/Q1%2050%25.png", R"(\\server\share\Q1 50%.png)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.target);
    TXlsFile file;
    Open(file, LinkedPicturesPackage(c.target));
    TXlsFile xls;
    Open(xls, SaveAs(file, TFileFormats::Xls));
    const std::string linked = "Linked type 75 pib 0 file '" + c.name + "' flags 0xd linked";
    ASSERT_GE(Pictures(xls).size(), 2u);
    EXPECT_EQ(Pictures(xls)[1], linked);
    const std::vector<uint8_t> package = SaveAs(xls, TFileFormats::Xlsx);
    EXPECT_TRUE(PackagePictures(package).find("Linked link external " + c.target + "\n") !=
                std::string::npos)
        << PackagePictures(package);
    TXlsFile back;
    Open(back, SaveAs(xls, TFileFormats::Xlsx));
    TXlsFile again;
    Open(again, SaveAs(back, TFileFormats::Xls));
    ASSERT_GE(Pictures(again).size(), 2u);
    EXPECT_EQ(Pictures(again)[1], linked);
  }
}

// The XLS copy's linked pictures saved as a package link again through external relationships,
// with `r:embed` beside `r:link` only where the store keeps a copy; a path goes out as a file
// URI or a relative reference, a URL as it was. That package saved as XLS gives the same
// pictures, and openpyxl opens it.
TEST(XlsFileLinkedPictures, XlsLinksWriteTheirLinkInThePackage) {
  TXlsFile file;
  Open(file, LinkedPicturesPackage());
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  const std::vector<uint8_t> package = SaveAs(copy, TFileFormats::Xlsx);
  EXPECT_EQ(PackagePictures(package),
            "Plain embed ../media/image1.png\n"
            "Linked link external file:///C:/Pictures/logo%20one.png\n"
            "Copied embed ../media/image2.png link external ../../shared/chart.png\n"
            "Web link external https://example.com/img/a.png?size=2&amp;v=1\n");

  TXlsFile back;
  Open(back, package);
  TXlsFile xlsAgain;
  Open(xlsAgain, SaveAs(back, TFileFormats::Xls));
  EXPECT_EQ(Pictures(xlsAgain), kExpectedPictures);

  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  if (openpyxl.empty()) {
    std::cout << "python3-openpyxl is not installed: its reading is not checked\n";
    return;
  }
  const fs::path path = testing_paths::UniqueTempPath("quorvex_linked_pictures", ".xlsx");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(package);
  const std::string read = testing_paths::RunPython(openpyxl, R"PY(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book['Data']
try:
    import PIL
    pictures = len(sheet._images)
except ImportError:
    pictures = 'unread'
print(sheet['A1'].value, pictures)
)PY",
                                                    {path.string()});
  fs::remove(path);
  // openpyxl keeps the pictures whose image the package holds, where it can read images at all.
  EXPECT_TRUE(read == "1 2\n" || read == "1 unread\n") << read;
}

// LibreOffice opens the XLS copy and shows its pictures, the linked ones among them.
TEST(XlsFileLinkedPictures, LibreOfficeOpensTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile file;
  Open(file, LinkedPicturesPackage());
  const fs::path path = testing_paths::UniqueTempPath("quorvex_linked_pictures", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string shown =
      testing_paths::RunPython(python, drawing_check::LibreOfficePackageScript(R"PY(
import re
names = [n for n in package.namelist() if re.match(r'xl/drawings/drawing\d+\.xml$', n)]
drawing = package.read(names[0]).decode() if names else ''
print(' '.join(re.findall(r'<xdr:pic>.*?name="([^"]*)"', drawing)))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "Plain Linked Copied Web\n");
}

// How a relationship's target maps to the name a picture keeps and back: drive, network and
// relative paths as backslashed paths (escapes decoded), URLs of any other scheme unchanged.
TEST(XlsFileLinkedPictures, TargetsMapToFileNamesAndBack) {
  struct TCase {
    const char16_t* Target;
    const char16_t* Name;
    bool Url;
    const char16_t* WrittenTarget;
  };
  const TCase cases[] = {
      {u"file:///C:\\Pictures\\a%20b.png", u"C:\\Pictures\\a b.png", false,
       u"file:///C:/Pictures/a%20b.png"},
      {u"file:///D:/x.png", u"D:\\x.png", false, u"file:///D:/x.png"},
      {u"file://server/share/x.png", u"\\\\server\\share\\x.png", false,
       u"file://server/share/x.png"},
      {u"../pics/x.png", u"..\\pics\\x.png", false, u"../pics/x.png"},
      {u"x.png", u"x.png", false, u"x.png"},
      {u"https://example.com/a%20b.png", u"https://example.com/a%20b.png", true,
       u"https://example.com/a%20b.png"},
      {u"ftp://host/x.png", u"ftp://host/x.png", true, u"ftp://host/x.png"},
      {u"FILE:///C:/y.png", u"C:\\y.png", false, u"file:///C:/y.png"},
  };
  for (const TCase& c : cases) {
    bool url = !c.Url;
    EXPECT_EQ(TXlsxSheetDrawingWriter::LinkedPictureName(c.Target, url), UString(c.Name))
        << rtl::ToUtf8(c.Target);
    EXPECT_EQ(url, c.Url) << rtl::ToUtf8(c.Target);
    EXPECT_EQ(TXlsxSheetDrawingWriter::LinkedPictureTarget(c.Name, c.Url), UString(c.WrittenTarget))
        << rtl::ToUtf8(c.Target);
  }
}

}  // namespace linked_pictures_test
