// Shapes of an XLS file written by an independent program reach the package an XLSX save
// writes: LibreOffice turns a spreadsheet authored here (a line, a group of a rectangle, an
// ellipse and a line, and a triangle as a polygon) into an XLS file; our XLSX copy of it has the
// line as a connector, the group with its three members and the polygon as a path, and
// LibreOffice shows the same objects in our copy.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"

namespace {

const char* const kShapesSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Sheet1"><table:shapes>
<draw:line svg:x1="1cm" svg:y1="1cm" svg:x2="4cm" svg:y2="3cm"/>
<draw:g><draw:rect svg:x="5cm" svg:y="1cm" svg:width="2cm" svg:height="1cm"/>
<draw:ellipse svg:x="7.5cm" svg:y="1cm" svg:width="2cm" svg:height="1.5cm"/>
<draw:line svg:x1="5cm" svg:y1="3cm" svg:x2="9cm" svg:y2="2.5cm"/></draw:g>
<draw:polygon svg:x="1cm" svg:y="5cm" svg:width="3cm" svg:height="2cm"
 svg:viewBox="0 0 3000 2000" draw:points="0,0 3000,0 1500,2000"/>
</table:shapes><table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p>
</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>
</office:document>
)";

std::vector<uint8_t> ShapesFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(XlsFileShapesToPackage, LinesGroupsAndPolygonsOfAnIndependentXlsFileReachThePackage) {
  const std::string python = testing_paths::PythonWith("shutil, subprocess, zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto source = testing_paths::UniqueTempPath("quorvex_shapes", ".fods");
  const auto xls = testing_paths::UniqueTempPath("quorvex_shapes", ".xls");
  { std::ofstream(source, std::ios::binary) << kShapesSheet; }
  const std::string made = testing_paths::LibreOfficeConvertTo(python, source, "xls", xls);
  std::filesystem::remove(source);
  if (made == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  ASSERT_EQ(made, "made\n");
  TXlsFile file;
  file_streams::Open(file, ShapesFileBytes(xls));
  std::filesystem::remove(xls);
  const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);

  const auto parts = saved_package::Parts(package);
  const saved_package::TNode drawing = saved_package::Parse(parts.at("xl/drawings/drawing1.xml"));
  std::vector<std::string> elements;
  for (const auto* anchor : drawing.All("twoCellAnchor")) {
    const saved_package::TNode& element = anchor->Kids.at(2);
    std::string text = element.Name;
    if (element.Name == "grpSp")
      for (const auto& member : element.Kids)
        if (member.Name != "nvGrpSpPr" && member.Name != "grpSpPr") text += " " + member.Name;
    if (element.Name == "sp" && element.Kid("spPr").Has("custGeom")) text += " path";
    elements.push_back(text);
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"cxnSp", "grpSp sp sp cxnSp", "sp path"}));

  const auto copy = saved_package::SaveToTemp("quorvex_shapes_copy", package);
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<draw:g[ >]', content)),
          len(re.findall(r'<draw:(?:line|connector|custom-shape|path|polygon|rect|ellipse) ',
                         content)))
)PY"),
                               {copy.string()});
  std::filesystem::remove(copy);
  EXPECT_EQ(shown, "1 5\n") << "one group, five shapes in all";
}

}  // namespace

// A package save refuses a sheet whose drawing holds an object the drawing part cannot write (a
// text effect, an embedded chart whose chart records are missing) with the unsupported-drawing
// message, before writing anything, rather than reporting a save without it; an XLS save keeps
// the object, and shapes the part writes save as ever.
TEST(XlsFileShapesToPackage, AnObjectThePackageCannotHoldRefusesThePackageSave) {
  struct TCase {
    const char* What;
    int32_t ShapeType, ObjectKind;
    int32_t PackageError;  // -1: saved
  } cases[] = {
      {"a rectangle", 1, 0x02, -1},
      {"a text effect", 136, 0x1E, 30},
      {"an embedded chart without its chart", 201, 0x05, 30},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    file.NewFile(1);
    file.Get_Workbook().Get_Sheets().Get_Item(0)->AddAutoShape(
        c.ShapeType, TXlsCellRange::Create(1, 1, 4, 3), c.ObjectKind);
    for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xlsm}) {
      rtl::TMemoryStream out;
      int32_t error = -1;
      try {
        file.Save(out, format);
      } catch (const EVivuZedXlsAdapterException& e) {
        error = e.ErrorCode();
      }
      EXPECT_EQ(error, c.PackageError);
      if (error != -1) EXPECT_EQ(out.Size(), 0u);
    }
    rtl::TMemoryStream xls;
    EXPECT_NO_THROW(file.Save(xls, TFileFormats::Xls));
  }
}
