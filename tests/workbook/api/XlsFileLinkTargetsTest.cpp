// Links of a package to files whose names need escapes in a URI ("My%20Docs/a.xlsx"), on cells
// and on a shape, saved as XLS: the XLS copy names the files themselves (our engine and xlrd read
// them back), a URL keeps its escapes, and a package save of the XLS copy escapes the names again,
// so that package to XLS to package gives the targets it started with.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/PackageDrawingFixtures.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsHyperlink.h"

namespace link_targets_test {

namespace fs = std::filesystem;
using namespace xlsxtest;
using file_streams::Open;
using file_streams::SaveAs;

struct TTargetCase {
  const char* Where;      // the cell of a cell link, or "shape"
  const char* Package;    // the relationship's target in the package read
  const char* XlsTarget;  // the target the XLS copy holds
  const char* Location;   // the place in that file
  const char* Again;      // the target a package save of the XLS copy writes
};
const TTargetCase kCases[] = {
    {"A1", "My%20Docs/report%20one.xlsx", "My Docs\\report one.xlsx", "",
     "My%20Docs/report%20one.xlsx"},
    {"A2", "Caf%C3%A9/r%C3%A9sum%C3%A9.xlsx", "Caf\u00e9\\r\u00e9sum\u00e9.xlsx", "",
     "Caf%C3%A9/r%C3%A9sum%C3%A9.xlsx"},
    // A "%" that starts no escape is part of the name, and escaped when written again.
    {"A3", "50%.xlsx", "50%.xlsx", "", "50%25.xlsx"},
    {"A4", "https://example.com/a%20b?q=1", "https://example.com/a%20b?q=1", "",
     "https://example.com/a%20b?q=1"},
    {"A5", "../Up%20One/b.xlsx", "..\\Up One\\b.xlsx", "Sheet1!A1", "../Up%20One/b.xlsx"},
    {"shape", "Shape%20Docs/linked%20file.xlsx#Sheet1!B2", "Shape Docs\\linked file.xlsx",
     "Sheet1!B2", "Shape%20Docs/linked%20file.xlsx#Sheet1!B2"},
};

std::string ExternalLink(const std::string& id, const std::string& target) {
  return R"(<Relationship Id=")" + id + R"(" Type=")" + RelType("hyperlink") + R"(" Target=")" +
         target + R"(" TargetMode="External"/>)";
}

// A sheet whose cells link as kCases say (rId10 on), and whose drawing holds a rectangle that
// links to the last case's target.
std::vector<uint8_t> LinksPackage() {
  std::string rows, links, rels;
  int number = 10;
  for (const TTargetCase& c : kCases) {
    const std::string where = c.Where;
    const std::string id = "rId" + std::to_string(number++);
    if (where == "shape") continue;
    rows += "<row r=\"" + where.substr(1) + "\"><c r=\"" + where +
            "\" t=\"inlineStr\"><is><t>link</t></is></c></row>";
    links += "<hyperlink ref=\"" + where + "\" r:id=\"" + id + "\"" +
             (*c.Location ? std::string(" location=\"") + c.Location + "\"" : "") + "/>";
    rels += ExternalLink(id, c.Package);
  }
  const std::string shape =
      R"(<xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff>)"
      R"(<xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>5</xdr:col>)"
      R"(<xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>)"
      R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="Box">)"
      R"(<a:hlinkClick r:id="rId1"/></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>)"
      R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp>)"
      R"(<xdr:clientData/></xdr:twoCellAnchor>)";
  const std::string drawing = package_drawing::DrawingPart(shape);
  const std::string ct = "application/vnd.openxmlformats-officedocument.";
  const std::string types = package_drawing::ContentTypes(
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", ct + "spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml", ct + "spreadsheetml.styles+xml") +
      Override("/xl/drawings/drawing1.xml", ct + "drawing+xml"));
  const std::string workbook = kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
                               R"("><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>)"
                               R"(</sheets></workbook>)";
  return Zip(
      {{"[Content_Types].xml", types},
       {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
       {"xl/workbook.xml", workbook},
       {"xl/_rels/workbook.xml.rels",
        Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
             Rel("rId2", RelType("styles"), "styles.xml"))},
       {"xl/styles.xml", StylesPart("")},
       {"xl/worksheets/sheet1.xml", Worksheet("<sheetData>" + rows + "</sheetData><hyperlinks>" +
                                              links + R"(</hyperlinks><drawing r:id="rId1"/>)")},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml") + rels)},
       {"xl/drawings/drawing1.xml", drawing},
       {"xl/drawings/_rels/drawing1.xml.rels",
        Rels(ExternalLink("rId1", kCases[std::size(kCases) - 1].Package))}});
}

const TSheet& FirstSheet(TXlsFile& file) { return *file.Get_Workbook().Get_Sheets().Get_Item(0); }

// The links of the XLS copy as our engine reads them: cell ("A1") or "shape" to target and place.
std::map<std::string, std::string> XlsLinks(TXlsFile& copy) {
  std::map<std::string, std::string> found;
  const TSheet& sheet = FirstSheet(copy);
  for (const THyperlinkInfo& link : THyperlinkReader::ReadAll(sheet.HLinks))
    found["A" + std::to_string(link.Range.Top + 1)] =
        rtl::ToUtf8(link.Target) + " #" + rtl::ToUtf8(link.Location);
  for (const TDrawingShapeInfo& shape : TDrawingPictureReader::ReadShapes(sheet.Drawing))
    if (!shape.Link.Target.empty() || !shape.Link.Location.empty())
      found["shape"] = rtl::ToUtf8(shape.Link.Target) + " #" + rtl::ToUtf8(shape.Link.Location);
  return found;
}

// The targets of the external relationships of a part's relationships, in order.
std::vector<std::string> ExternalTargets(const std::string& rels) {
  std::vector<std::string> targets;
  const std::regex relationship("<Relationship [^>]*>");
  const std::regex target("Target=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(rels.begin(), rels.end(), relationship);
       it != std::sregex_iterator(); ++it) {
    const std::string tag = it->str();
    std::smatch m;
    if (tag.find("TargetMode=\"External\"") != std::string::npos &&
        std::regex_search(tag, m, target))
      targets.push_back(m[1]);
  }
  return targets;
}

TEST(XlsFileLinkTargets, FileLinksNameTheirFilesInTheXlsCopyAndComeBackEscaped) {
  TXlsFile file;
  Open(file, LinksPackage());
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  Open(copy, xls);
  const std::map<std::string, std::string> read = XlsLinks(copy);

  const std::vector<uint8_t> again = SaveAs(copy, TFileFormats::Xlsx);
  std::vector<std::string> againTargets =
      ExternalTargets(package_parts::PartText(again, u"xl/worksheets/_rels/sheet1.xml.rels"));
  const std::vector<std::string> shapeTargets =
      ExternalTargets(package_parts::PartText(again, u"xl/drawings/_rels/drawing1.xml.rels"));
  againTargets.insert(againTargets.end(), shapeTargets.begin(), shapeTargets.end());

  std::vector<std::string> expectedAgain;
  for (const TTargetCase& c : kCases) {
    SCOPED_TRACE(c.Where);
    const auto found = read.find(c.Where);
    ASSERT_NE(found, read.end());
    EXPECT_EQ(found->second, std::string(c.XlsTarget) + " #" + c.Location);
    expectedAgain.push_back(c.Again);
  }
  EXPECT_EQ(againTargets, expectedAgain);

  // xlrd reads the cells' links of the XLS copy (it reads no shape links).
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed: cross-check skipped";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_link_targets", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
  const std::string shown = testing_paths::RunPython(python, R"PY(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)
for link in sheet.hyperlink_list:
    target = link.url_or_path
    # an 8-bit path comes as bytes
    target = target.decode('latin-1') if isinstance(target, bytes) else target
    print('A%d %s %s #%s' % (link.frowx + 1, link.type, target, link.textmark or ''))
)PY",
                                                     {path.string()});
  fs::remove(path);
  std::string expected;
  for (const TTargetCase& c : kCases) {
    const std::string where = c.Where;
    if (where == "shape") continue;
    const bool url = std::string(c.XlsTarget).starts_with("https:");
    expected += where + (url ? " url " : " local file ") + c.XlsTarget + " #" + c.Location + "\n";
  }
  EXPECT_EQ(shown, expected);
}

}  // namespace link_targets_test
