// A package's ActiveX controls saved as XLS: each becomes a control picture of the sheet's
// drawing, its data in the controls stream or in a storage of its own, which our engine, olefile
// and LibreOffice find; an XLS save of the XLS copy keeps them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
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

namespace package_activex_to_xls_test {

namespace fs = std::filesystem;
using namespace xlsxtest;

const std::string kCheckBoxBytes = "persisted check box bytes";
const std::string kButtonBytes = "persisted button";
const std::string kDialBytes = "dial data";
const std::string kGaugeContents = "gauge data";
// A class outside the common form controls, as "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}".
constexpr std::array<uint8_t, 16> kGaugeClassId = {0x3D, 0x2C, 0x1B, 0x0A, 0x5F, 0x4E, 0x71, 0x60,
                                                   0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9};
const std::string kAx = "http://schemas.microsoft.com/office/2006/activeX";
const std::string kMsRels = "http://schemas.microsoft.com/office/2006/relationships";

/// An ActiveX part of class `classId` kept as `persistence`, relating its binary part as rId1
/// (none for a property bag).
std::string ActiveXPart(const std::string& classId, const std::string& persistence) {
  const bool bag = persistence == "persistPropertyBag";
  return kDecl + R"(<ax:ocx ax:classid=")" + classId + R"(" ax:persistence=")" + persistence +
         R"(")" + (bag ? "" : R"( r:id="rId1")") + R"( xmlns:ax=")" + kAx + R"(" xmlns:r=")" +
         kRelNs + R"(">)" + (bag ? R"(<ax:ocxPr ax:name="Caption" ax:value="Go"/>)" : "") +
         "</ax:ocx>";
}

/// A legacy-drawing shape of an ActiveX control numbered `number`, named `name`, at `anchor`;
/// with a `progId`, its OLE object element names the control's class.
std::string ControlShape(const std::string& name, int number, const std::string& anchor,
                         const std::string& progId = "") {
  return R"(<v:shape id=")" + name + R"(" o:spid="_x0000_s)" + std::to_string(number) +
         R"(" type="#_x0000_t201" style="position:absolute"><v:imagedata o:relid="rId1"/>)" +
         (progId.empty() ? ""
                         : R"(<o:OLEObject Type="Embed" ProgID=")" + progId +
                               R"(" ShapeID="_x0000_s)" + std::to_string(number) + R"("/>)") +
         R"(<x:ClientData ObjectType="Pict"><x:SizeWithCells/><x:Anchor>)" + anchor +
         "</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape>";
}

/// A sheet of seven ActiveX controls: a check box kept as a stream, placed by its own anchor
/// inside a choice with a preview picture and setting cell A1; a list box kept as a storage,
/// placed by its shape, listing C1:C3 and setting A2; a button kept as a stream, placed by its
/// shape; two that cannot go into XLS records: a button kept as a property bag and a control
/// kept as a stream of a class no program id is known for; and two of classes outside the common
/// controls whose class names are found: a gauge kept as a storage whose CompObj stream names it,
/// and a dial kept as a stream whose legacy shape names it. `fallbackProperties` (none when
/// empty) is the check box's `controlPr` in the older form its choice falls back to. With
/// `listSheet` other than Sheet1, the list box lists C1:C3 of a second, empty sheet of that name.
std::vector<uint8_t> ActiveXPackage(const std::string& fallbackProperties = "",
                                    const std::string& listSheet = "Sheet1") {
  const auto corner = [](const char* name, int c, int r) {
    return "<" + std::string(name) + "><xdr:col>" + std::to_string(c) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(r) +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></" + name + ">";
  };
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1" t="b"><v>1</v></c></row></sheetData>)"
      R"(<legacyDrawing r:id="rId1"/><controls>)"
      R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
      R"(<mc:Choice Requires="x14"><control shapeId="1025" r:id="rId2" name="CheckBox1">)"
      R"(<controlPr defaultSize="0" autoLine="0" linkedCell="Sheet1!$A$1" r:id="rId7">)"
      R"(<anchor moveWithCells="1" xmlns:xdr=")" +
      kXdr + R"(">)" + corner("from", 1, 1) + corner("to", 3, 3) +
      R"(</anchor></controlPr></control></mc:Choice><mc:Fallback>)"
      R"(<control shapeId="1025" r:id="rId2" name="CheckBox1")" +
      (fallbackProperties.empty() ? "/>" : ">" + fallbackProperties + "</control>") +
      R"(</mc:Fallback></mc:AlternateContent>)"
      R"(<control shapeId="1026" r:id="rId3" name="ListBox1">)"
      R"(<controlPr listFillRange=")" +
      listSheet +
      R"(!$C$1:$C$3" linkedCell="Sheet1!$A$2"/></control>)"
      R"(<control shapeId="1027" r:id="rId4" name="CommandButton1"/>)"
      R"(<control shapeId="1028" r:id="rId5" name="CommandButton2"/>)"
      R"(<control shapeId="1029" r:id="rId6" name="Mystery1"/>)"
      R"(<control shapeId="1030" r:id="rId8" name="Gauge1"/>)"
      R"(<control shapeId="1031" r:id="rId9" name="Dial1"/></controls>)");
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
      R"( xmlns:x="urn:schemas-microsoft-com:office:excel">)"
      R"(<v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201")"
      R"( path="m,l,21600r21600,l21600,xe"/>)" +
      ControlShape("CheckBox1", 1025, "1, 0, 1, 0, 3, 0, 3, 0") +
      ControlShape("ListBox1", 1026, "5, 0, 1, 0, 7, 0, 6, 0") +
      ControlShape("CommandButton1", 1027, "1, 0, 8, 0, 3, 0, 10, 0") +
      ControlShape("CommandButton2", 1028, "5, 0, 8, 0, 7, 0, 10, 0") +
      ControlShape("Mystery1", 1029, "1, 0, 12, 0, 3, 0, 14, 0") +
      ControlShape("Gauge1", 1030, "5, 0, 12, 0, 7, 0, 14, 0") +
      ControlShape("Dial1", 1031, "1, 0, 16, 0, 3, 0, 18, 0", "Vendor.Dial.1") + "</xml>";
  std::string types = Types(kWorkbookType);
  std::string overrides =
      R"(<Default Extension="png" ContentType="image/png"/>)"
      R"(<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>)" +
      Override("/xl/worksheets/sheet1.xml",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
  for (int i = 1; i <= 7; ++i) {
    overrides += Override("/xl/activeX/activeX" + std::to_string(i) + ".xml",
                          "application/vnd.ms-office.activeX+xml");
    if (i != 4)
      overrides += Override("/xl/activeX/activeX" + std::to_string(i) + ".bin",
                            "application/vnd.ms-office.activeX");
  }
  types.insert(types.find("</Types>"), overrides);
  const auto control = [](const std::string& id, int n) {
    return Rel(id, RelType("control"), "../activeX/activeX" + std::to_string(n) + ".xml");
  };
  const auto binary = [](int n) {
    return Rels(
        Rel("rId1", kMsRels + "/activeXControlBinary", "activeX" + std::to_string(n) + ".bin"));
  };
  const std::vector<uint8_t> storage = ole_storage::ObjectStorage();
  const std::vector<uint8_t> gauge =
      ole_storage::ControlStorage(kGaugeClassId, "Vendor.Gauge.1", kGaugeContents);
  std::vector<TEntry> parts = {
      {"worksheets/sheet1.xml", sheet},
      {"worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", RelType("vmlDrawing"), "../drawings/vmlDrawing1.vml") + control("rId2", 1) +
            control("rId3", 2) + control("rId4", 3) + control("rId5", 4) + control("rId6", 5) +
            control("rId8", 6) + control("rId9", 7) +
            Rel("rId7", RelType("image"), "../media/image1.png"))},
      {"drawings/vmlDrawing1.vml", vml},
      {"drawings/_rels/vmlDrawing1.vml.rels",
       Rels(Rel("rId1", RelType("image"), "../media/image1.png"))},
      {"media/image1.png", kOnePixelPng},
      {"activeX/activeX1.xml",
       ActiveXPart("{8BD21D40-EC42-11CE-9E0D-00AA006002F3}", "persistStreamInit")},
      {"activeX/_rels/activeX1.xml.rels", binary(1)},
      {"activeX/activeX1.bin", kCheckBoxBytes},
      {"activeX/activeX2.xml",
       ActiveXPart("{8bd21d20-ec42-11ce-9e0d-00aa006002f3}", "persistStorage")},
      {"activeX/_rels/activeX2.xml.rels", binary(2)},
      {"activeX/activeX2.bin", std::string(storage.begin(), storage.end())},
      {"activeX/activeX3.xml",
       ActiveXPart("{D7053240-CE69-11CD-A777-00DD01143C57}", "persistStream")},
      {"activeX/_rels/activeX3.xml.rels", binary(3)},
      {"activeX/activeX3.bin", kButtonBytes},
      {"activeX/activeX4.xml",
       ActiveXPart("{D7053240-CE69-11CD-A777-00DD01143C57}", "persistPropertyBag")},
      {"activeX/activeX5.xml",
       ActiveXPart("{01234567-89AB-CDEF-0123-456789ABCDEF}", "persistStream")},
      {"activeX/_rels/activeX5.xml.rels", binary(5)},
      {"activeX/activeX5.bin", "unknown"},
      {"activeX/activeX6.xml",
       ActiveXPart("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", "persistStorage")},
      {"activeX/_rels/activeX6.xml.rels", binary(6)},
      {"activeX/activeX6.bin", std::string(gauge.begin(), gauge.end())},
      {"activeX/activeX7.xml",
       ActiveXPart("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", "persistStreamInit")},
      {"activeX/_rels/activeX7.xml.rels", binary(7)},
      {"activeX/activeX7.bin", kDialBytes},
  };
  std::string sheets = R"(<sheet name="Sheet1" sheetId="1" r:id="rId1"/>)";
  std::string sheetRels = Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml");
  if (listSheet != "Sheet1") {
    sheets += R"(<sheet name=")" + listSheet + R"(" sheetId="2" r:id="rId2"/>)";
    sheetRels += Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml");
    parts.push_back({"worksheets/sheet2.xml", Worksheet("<sheetData/>")});
    types.insert(
        types.find("</Types>"),
        Override("/xl/worksheets/sheet2.xml",
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"));
  }
  const std::vector<uint8_t> package = Package("<sheets>" + sheets + "</sheets>", sheetRels, parts);
  return package_parts::WithParts(package, {{u"[Content_Types].xml", types}});
}

/// The bytes of the stream `path` (below the root, "\0"-separated) of the compound file `file`;
/// empty when it has none.
std::string StreamOf(const std::vector<uint8_t>& file, const UString& path) {
  rtl::TMemoryStream in(file);
  TOle2File ole(in);
  UString full(1, u'\0');
  full += u"Root Entry";
  full.push_back(u'\0');
  full += path;
  if (!ole.SelectStream(full, true)) return {};
  const TBytes bytes = ole.ReadAll();
  return {bytes.begin(), bytes.end()};
}

/// The controls of an XLS file's first sheet, one line each: class, name, where it lies, where
/// its data is (the controls stream's bytes, or the storage's contents), its linked cell and
/// list, and whether it shows a preview picture.
std::vector<std::string> ControlsOf(const std::vector<uint8_t>& xls) {
  TXlsFile file;
  file_streams::Open(file, xls);
  const TFormulaContext context = file.Get_Workbook().GetFormulaContext();
  const std::string ctls = StreamOf(xls, u"Ctls");
  std::vector<std::string> lines;
  for (const TOleObjectInfo& c :
       TOleObjectReader::ReadControls(file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing)) {
    std::string data;
    if (c.InControlsStream)
      data = c.StreamPosition + c.StreamSize <= ctls.size()
                 ? "stream:" + ctls.substr(c.StreamPosition, c.StreamSize)
                 : "stream past its end";
    else
      data = "storage:" + StreamOf(xls, c.StorageName() + u'\0' + u"CONTENTS");
    lines.push_back(rtl::ToUtf8(c.ProgId) + " | " + rtl::ToUtf8(c.Shape.Name) + " | " +
                    std::to_string(c.Shape.Col1) + "," + std::to_string(c.Shape.Row1) + " | " +
                    data + " | " +
                    rtl::ToUtf8(TXlsxFormControls::FormulaText(c.LinkedCell, context)) + " | " +
                    rtl::ToUtf8(TXlsxFormControls::FormulaText(c.ListFillRange, context)) + " | " +
                    (c.Shape.BlipIndex != 0 ? "preview" : "no preview"));
  }
  return lines;
}

// The controls whose data XLS records can hold reach the XLS copy in their places, with their
// classes, names, linked cells and lists: the two kept as streams one after the other in the
// controls stream, the one kept as a storage in a storage of its own. The property bag and the
// control of an unknown class are left out. An XLS save of the copy keeps them all.
TEST(XlsFilePackageActiveXToXls, ControlsGoInWithTheirDataAndComeBackFromXls) {
  TXlsFile file;
  file_streams::Open(file, ActiveXPackage());
  const std::vector<uint8_t> xls = file_streams::SaveAs(file, TFileFormats::Xls);
  const std::vector<std::string> expected = {
      "Forms.CheckBox.1 | CheckBox1 | 1,1 | stream:" + kCheckBoxBytes +
          " | Sheet1!$A$1 |  | preview",
      "Forms.ListBox.1 | ListBox1 | 5,1 | storage:embedded | Sheet1!$A$2 | Sheet1!$C$1:$C$3 | "
      "preview",
      "Forms.CommandButton.1 | CommandButton1 | 1,8 | stream:" + kButtonBytes + " |  |  | preview",
      "Vendor.Gauge.1 | Gauge1 | 5,12 | storage:" + kGaugeContents + " |  |  | preview",
      "Vendor.Dial.1 | Dial1 | 1,16 | stream:" + kDialBytes + " |  |  | preview",
  };
  EXPECT_EQ(ControlsOf(xls), expected);
  EXPECT_EQ(StreamOf(xls, u"Ctls"), kCheckBoxBytes + kButtonBytes + kDialBytes);

  TXlsFile copy;
  file_streams::Open(copy, xls);
  const std::vector<uint8_t> again = file_streams::SaveAs(copy, TFileFormats::Xls);
  EXPECT_EQ(ControlsOf(again), expected) << "an XLS save of the XLS copy";
  EXPECT_EQ(StreamOf(again, u"Ctls"), kCheckBoxBytes + kButtonBytes + kDialBytes);

  // The package keeps its own controls for its package saves.
  const auto parts = saved_package::Parts(file_streams::SaveAs(file, TFileFormats::Xlsx));
  ASSERT_TRUE(parts.count("xl/activeX/activeX1.bin"));
  EXPECT_EQ(parts.at("xl/activeX/activeX1.bin"), kCheckBoxBytes);
}

/// The ActiveX controls of a package's first sheet, one line each: the control's name and
/// shape id from the sheet's `controls` element, its anchor's first cell, the class id and
/// persistence of its ActiveX part, and the bytes of the binary part that part relates.
std::vector<std::string> PackageControlsOf(const std::vector<uint8_t>& package) {
  using saved_package::Parse;
  const auto parts = saved_package::Parts(package);
  const auto sheetRels = saved_package::Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  std::vector<std::string> lines;
  const saved_package::TNode sheet = Parse(parts.at("xl/worksheets/sheet1.xml"));
  for (const saved_package::TNode& controls : sheet.Kids) {
    if (controls.Name != "controls") continue;
    for (const saved_package::TNode& block : controls.Kids) {
      if (block.Name != "AlternateContent" || !block.Has("Choice")) continue;
      const saved_package::TNode& control = block.Kid("Choice").Kid("control");
      const std::string rel = sheetRels.at(control.Att("r:id"));
      if (rel.rfind("control|", 0) != 0) continue;  // a form control's properties
      const std::string target = "xl/" + rel.substr(rel.find("../") + 3);
      const saved_package::TNode ocx = Parse(parts.at(target));
      const std::string relsName = target.substr(0, target.rfind('/')) + "/_rels" +
                                   target.substr(target.rfind('/')) + ".rels";
      const std::string binary = saved_package::Rels(parts.at(relsName)).at(ocx.Att("r:id"));
      const std::string binaryName =
          target.substr(0, target.rfind('/') + 1) + binary.substr(binary.find('|') + 1);
      const saved_package::TNode& from = control.Kid("controlPr").Kid("anchor").Kid("from");
      lines.push_back(control.Att("name") + " | " + control.Att("shapeId") + " | " +
                      from.Kid("col").Text + "," + from.Kid("row").Text + " | " +
                      ocx.Att("ax:classid") + " " + ocx.Att("ax:persistence") + " | " +
                      (parts.count(binaryName) ? parts.at(binaryName) : "no binary part"));
    }
  }
  return lines;
}

// A package save of the XLS copy writes the controls kept in the controls stream as package
// controls: an ActiveX part naming the class, its binary part holding the control's bytes, the
// sheet's control placed by its anchor and shown by a legacy-drawing shape. An XLS save of that
// package holds the same controls again (the storage-kept ones travel as OLE objects, and a
// control of a class with no known class id stays out of the package).
TEST(XlsFilePackageActiveXToXls, ControlsOfTheControlsStreamGoBackToAPackage) {
  TXlsFile file;
  file_streams::Open(file, ActiveXPackage());
  TXlsFile copy;
  file_streams::Open(copy, file_streams::SaveAs(file, TFileFormats::Xls));
  const std::vector<uint8_t> package = file_streams::SaveAs(copy, TFileFormats::Xlsx);
  const std::vector<std::string> expected = {
      "CheckBox1 | 1027 | 1,1 | {8BD21D40-EC42-11CE-9E0D-00AA006002F3} persistStreamInit | " +
          kCheckBoxBytes,
      "CommandButton1 | 1028 | 1,8 | {D7053240-CE69-11CD-A777-00DD01143C57} persistStreamInit | " +
          kButtonBytes,
  };
  EXPECT_EQ(PackageControlsOf(package), expected);
  const auto parts = saved_package::Parts(package);
  const std::string vml = parts.at("xl/drawings/vmlDrawing1.vml");
  EXPECT_NE(vml.find(R"(<v:shape id="CheckBox1" o:spid="_x0000_s1027")"), std::string::npos) << vml;
  EXPECT_NE(vml.find(R"(<v:shape id="CommandButton1" o:spid="_x0000_s1028")"), std::string::npos)
      << vml;

  TXlsFile again;
  file_streams::Open(again, package);
  const std::vector<uint8_t> xls = file_streams::SaveAs(again, TFileFormats::Xls);
  const std::vector<std::string> expectedXls = {
      "Forms.CheckBox.1 | CheckBox1 | 1,1 | stream:" + kCheckBoxBytes +
          " | Sheet1!$A$1 |  | preview",
      "Forms.CommandButton.1 | CommandButton1 | 1,8 | stream:" + kButtonBytes + " |  |  | preview",
  };
  EXPECT_EQ(ControlsOf(xls), expectedXls);
  EXPECT_EQ(StreamOf(xls, u"Ctls"), kCheckBoxBytes + kButtonBytes);
}

// Renaming the sheet renames it in the kept controls, in both forms of the check box (its newer
// form with its own anchor and preview, and the older one it falls back to) and in the list
// box: a package save keeps both forms, and its XLS copy still finds the linked cells and the
// preview.
TEST(XlsFilePackageActiveXToXls, RenamedSheetKeepsBothFormsOfItsControls) {
  struct TCase {
    const char* What;
    std::string FallbackProperties;
    size_t Links;  // of the check box, in its two forms
  };
  const std::vector<TCase> cases = {
      {"the newer form alone naming the sheet", "", 1},
      {"both forms naming the sheet", R"(<controlPr linkedCell="Sheet1!$A$1"/>)", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    file_streams::Open(file, ActiveXPackage(c.FallbackProperties));
    file.Get_Workbook().RenameSheet(0, u"Checks");
    const std::vector<uint8_t> package = file_streams::SaveAs(file, TFileFormats::Xlsx);
    const std::string sheet = saved_package::Parts(package).at("xl/worksheets/sheet1.xml");
    const size_t from = sheet.find("<controls");
    ASSERT_NE(from, std::string::npos);
    const std::string controls = sheet.substr(from, sheet.find("</controls>") - from);
    const auto count = [&](const std::string& text) {
      size_t n = 0;
      for (size_t at = controls.find(text); at != std::string::npos;
           at = controls.find(text, at + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(count("Choice"), 2u) << controls;
    EXPECT_EQ(count("Fallback"), 2u) << controls;
    EXPECT_EQ(count("<anchor"), 1u) << controls;
    EXPECT_EQ(count("Sheet1"), 0u) << controls;
    EXPECT_EQ(count(R"(linkedCell="'Checks'!$A$1")"), c.Links) << controls;
    EXPECT_EQ(count(R"(listFillRange="'Checks'!$C$1:$C$3" linkedCell="'Checks'!$A$2")"), 1u)
        << controls;

    TXlsFile again;
    file_streams::Open(again, package);
    const std::vector<std::string> controlsOfXls =
        ControlsOf(file_streams::SaveAs(again, TFileFormats::Xls));
    ASSERT_EQ(controlsOfXls.size(), 5u);  // the gauge and the dial go in too
    EXPECT_EQ(controlsOfXls[0], "Forms.CheckBox.1 | CheckBox1 | 1,1 | stream:" + kCheckBoxBytes +
                                    " | Checks!$A$1 |  | preview");
  }

  // The sheet the list box lists renamed: the list names it by its new name, the linked cells
  // keep naming the controls' own sheet.
  TXlsFile file;
  file_streams::Open(file, ActiveXPackage("", "Lists"));
  file.Get_Workbook().RenameSheet(1, u"Choices");
  const std::string sheet = saved_package::Parts(file_streams::SaveAs(file, TFileFormats::Xlsx))
                                .at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find(R"(listFillRange="'Choices'!$C$1:$C$3" linkedCell="Sheet1!$A$2")"),
            std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find(R"(linkedCell="Sheet1!$A$1")"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("Lists"), std::string::npos) << sheet;
}

// The cells the controls of the sheet's `controls` element set and list follow edits of the
// sheet's cells: a package save writes them where the cells went, in both forms of the check box
// (its choice and the older form it falls back to), and an XLS save links the controls there.
// A deleted linked cell is named "#REF!", as a cell's formula names it.
TEST(XlsFilePackageActiveXToXls, LinkedCellsAndListsFollowEditsOfTheirCells) {
  const TXlsCellRange firstRow = TXlsCellRange::Create(0, 0, 0, 255);
  constexpr int32_t kShiftRows = 2;
  const struct {
    const char* What;
    std::function<void(TWorkbook&)> Edit;
    std::string Package;  // each form's linked cell and list, in order
    std::string Xls;      // the check box's and the list box's linked cell and list
  } cases[] = {
      {"a row inserted above",
       [&](TWorkbook& b) { b.InsertAndCopyRange(0, firstRow, 0, 0, 1, 0, 0, kShiftRows); },
       "linkedCell,Sheet1!$A$2 linkedCell,Sheet1!$A$2 listFillRange,Sheet1!$C$2:$C$4 "
       "linkedCell,Sheet1!$A$3",
       "Sheet1!$A$2 |  ; Sheet1!$A$3 | Sheet1!$C$2:$C$4"},
      {"three rows inserted above, one of them deleted",
       [&](TWorkbook& b) {
         b.InsertAndCopyRange(0, firstRow, 0, 0, 3, 0, 0, kShiftRows);
         b.DeleteRange(0, firstRow, kShiftRows, true);
       },
       "linkedCell,Sheet1!$A$3 linkedCell,Sheet1!$A$3 listFillRange,Sheet1!$C$3:$C$5 "
       "linkedCell,Sheet1!$A$4",
       "Sheet1!$A$3 |  ; Sheet1!$A$4 | Sheet1!$C$3:$C$5"},
      {"the cells moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 2, 2), 10, 4); },
       "linkedCell,Sheet1!$E$11 linkedCell,Sheet1!$E$11 listFillRange,Sheet1!$G$11:$G$13 "
       "linkedCell,Sheet1!$E$12",
       "Sheet1!$E$11 |  ; Sheet1!$E$12 | Sheet1!$G$11:$G$13"},
      {"the check box's linked cell deleted",
       [&](TWorkbook& b) { b.DeleteRange(0, firstRow, kShiftRows, true); },
       "linkedCell,Sheet1!#REF! linkedCell,Sheet1!#REF! listFillRange,Sheet1!$C$1:$C$2 "
       "linkedCell,Sheet1!$A$1",
       "Sheet1!#REF! |  ; Sheet1!$A$1 | Sheet1!$C$1:$C$2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    file_streams::Open(file, ActiveXPackage(R"(<controlPr linkedCell="Sheet1!$A$1"/>)"));
    ASSERT_EQ(file_streams::EditError(c.Edit, file), -1);
    const std::string sheet = saved_package::Parts(file_streams::SaveAs(file, TFileFormats::Xlsx))
                                  .at("xl/worksheets/sheet1.xml");
    EXPECT_EQ(package_parts::AllMatches(sheet, R"re((linkedCell|listFillRange)="([^"]*)")re"),
              c.Package)
        << sheet;
    const std::vector<std::string> xls = ControlsOf(file_streams::SaveAs(file, TFileFormats::Xls));
    ASSERT_GE(xls.size(), 2u);
    // The fifth and sixth fields of the first two lines: the linked cell and the list.
    std::string links;
    for (size_t i = 0; i < 2; ++i) {
      const std::string& line = xls[i];
      size_t at = 0;
      for (int field = 0; field < 4; ++field) at = line.find(" | ", at) + 3;
      links += (i ? " ; " : "") + line.substr(at, line.rfind(" | ") - at);
    }
    EXPECT_EQ(links, c.Xls);
  }
}

// A control whose linked cell does not read (it names a link the workbook does not hold) could
// not follow its cell: edits shifting the sheet's cells refuse, naming the controls, and leave
// the kept element as it was.
TEST(XlsFilePackageActiveXToXls, LinkedCellThatDoesNotReadRefusesEdits) {
  TXlsFile file;
  file_streams::Open(file, ActiveXPackage(R"(<controlPr linkedCell="[7]Sheet1!$A$1"/>)"));
  const auto sheetOf = [&] {
    return saved_package::Parts(file_streams::SaveAs(file, TFileFormats::Xlsx))
        .at("xl/worksheets/sheet1.xml");
  };
  const std::string before = sheetOf();
  std::string message;
  EXPECT_EQ(file_streams::EditError(
                [](TWorkbook& b) {
                  b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 0, 255), 0, 0, 1, 0, 0, 2);
                },
                file, &message),
            26);
  EXPECT_NE(message.find("controls"), std::string::npos) << message;
  EXPECT_EQ(sheetOf(), before);
}

// olefile finds the controls stream and the controls' storages (one with the class id and the
// CompObj stream naming its class that the package's storage held), and the OBJ records in the
// workbook stream mark the pictures as controls, naming their classes and the places of their
// data. LibreOffice opens the XLS copy.
TEST(XlsFilePackageActiveXToXls, OlefileAndLibreOfficeReadTheControlsOfTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("olefile, zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 with olefile is not installed";
  TXlsFile file;
  file_streams::Open(file, ActiveXPackage());
  const fs::path path = saved_package::SaveToTemp(
      "quorvex_activex", file_streams::SaveAs(file, TFileFormats::Xls), ".xls");
  const std::string read = testing_paths::RunPython(python, R"PY(
import struct, sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(ole.openstream('Ctls').read().decode())
for e in ole.listdir(streams=True, storages=False):
    if e[0].startswith('MBD'):
        data = ole.openstream(e).read()
        shown = data.decode() if e[-1] == 'CONTENTS' else ''
        if e[-1] == '\x01CompObj':
            # The storage's class id, and the class name past the user type and the empty
            # clipboard format.
            at = 28 + 4 + struct.unpack_from('<I', data, 28)[0] + 4
            n = struct.unpack_from('<I', data, at)[0]
            shown = ole.getclsid(e[0]) + ' ' + data[at + 4:at + 3 + n].decode()
        print('/'.join(x.replace('\x01', '1') for x in e), len(data), shown)
book = ole.openstream('Workbook').read()
at = 0
while at + 4 <= len(book):
    rid, size = struct.unpack_from('<HH', book, at)
    body = book[at + 4:at + 4 + size]
    at += 4 + size
    if rid != 0x5D:
        continue
    sub, flags, line = 0, None, None
    while sub + 4 <= len(body):
        ft, cb = struct.unpack_from('<HH', body, sub)
        data = body[sub + 4:sub + 4 + cb]
        sub += 4 + cb
        if ft == 0x08:
            flags = struct.unpack_from('<H', data)[0]
        if ft == 0x09:
            cb_fmla = struct.unpack_from('<H', data)[0]
            cce = struct.unpack_from('<H', data, 2)[0]
            info = 2 + 6 + cce
            n = data[info + 1]
            name = data[info + 4:info + 4 + n].decode()
            place = struct.unpack_from('<I', data, 2 + cb_fmla)[0]
            line = '%s %d' % (name, place)
            if flags & 0x20:
                line += ' %d' % struct.unpack_from('<I', data, 6 + cb_fmla)[0]
        if ft == 0:
            break
    if flags is not None and flags & 0x10:
        print('%02X' % (flags & 0x30), line)
)PY",
                                                    {path.string()});
  EXPECT_EQ(read, kCheckBoxBytes + kButtonBytes + kDialBytes +
                      "\n"
                      "MBD00000001/1Ole 20 \n"
                      "MBD00000001/CONTENTS 8 embedded\n"
                      "MBD00000002/1CompObj 146 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9 "
                      "Vendor.Gauge.1\n"
                      "MBD00000002/CONTENTS 10 gauge data\n"
                      "30 Forms.CheckBox.1 0 25\n"
                      "10 Forms.ListBox.1 1\n"
                      "30 Forms.CommandButton.1 25 16\n"
                      "10 Vendor.Gauge.1 2\n"
                      "30 Vendor.Dial.1 41 9\n");

  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print('opened', len(re.findall(r'<draw:control[ >/]', content)))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // The controls' bytes here are placeholders, which LibreOffice leaves out when it builds its
  // own controls of them: the copy only has to open.
  EXPECT_EQ(shown.substr(0, 6), "opened") << shown;
}

}  // namespace package_activex_to_xls_test
