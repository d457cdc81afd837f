// A package's form controls, kept as read, saved as XLS: each becomes a control shape of the
// sheet's drawing with its OBJ record (and its caption in a TXO record). Our engine reads the XLS
// copy back, and the package it then saves holds the same controls with the same settings;
// LibreOffice (where installed) shows them as form controls tied to their cells. A control whose
// properties part does not read is left out alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/sheet/XlsFormControls.h"

namespace package_controls_to_xls_test {

using namespace xlsxtest;

const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";

/// One control of the package: its kind in the legacy drawing, its caption, its anchor (column,
/// offset, row, offset of each corner, offsets in pixels), its macro as the package writes it,
/// the attributes of its properties part (written as our engine writes them, so that they
/// compare as text) and its macro as our package of the XLS copy writes it.
struct TControlCase {
  std::string Kind;
  std::string Caption;
  std::string Anchor;
  std::string Macro;
  std::string Properties;
  std::string MacroRead = "";
  /// More of the shape's data, and attributes of the control's `controlPr`.
  std::string ShapeData = "";
  std::string ControlPr = "";
  /// The text box's content as written, in place of one made of the caption in one font.
  std::string TextBox = "";
  /// A name for the legacy shape's id, which then carries its number in `o:spid`.
  std::string ShapeName = "";
};

const std::vector<TControlCase> kControls = {
    {"Button", "Run now", "1, 10, 1, 5, 3, 20, 3, 8", "[0]!Macro1", R"(objectType="Button")",
     "Macro1"},
    {"Checkbox", "Paid", "1, 0, 4, 0, 3, 0, 5, 0", "",
     R"(objectType="CheckBox" checked="Checked" fmlaLink="$E$1" noThreeD="1")"},
    {"GBox", "Choice", "1, 0, 6, 0, 4, 0, 11, 0", "", R"(objectType="GBox")"},
    {"Radio", "Card", "1, 8, 7, 0, 3, 0, 8, 0", "",
     R"(objectType="Radio" firstButton="1" fmlaLink="$E$2")"},
    {"Radio", "Cash", "1, 8, 9, 0, 3, 0, 10, 0", "", R"(objectType="Radio" checked="Checked")"},
    {"List", "", "5, 0, 1, 0, 7, 0, 6, 0", "",
     R"(objectType="List" fmlaLink="$E$3" fmlaRange="$G$1:$G$5" selType="multi")"},
    {"Drop", "", "5, 0, 7, 0, 7, 0, 8, 0", "",
     R"(objectType="Drop" dropLines="5" dropStyle="combo" fmlaLink="$E$4" fmlaRange="$G$1:$G$5" sel="2")"},
    {"Scroll", "", "8, 0, 1, 0, 12, 0, 2, 0", "",
     R"(objectType="Scroll" fmlaLink="$E$5" horiz="1" inc="3" max="40" min="2" page="7" val="5")"},
    {"Spin", "", "8, 0, 3, 0, 9, 0, 6, 0", "",
     R"(objectType="Spin" fmlaLink="Data!$E$6" inc="2" max="9" min="1" noThreeD="1" val="4")"},
    {"Label", "Total\nof all", "8, 0, 7, 0, 10, 0, 9, 0", "", R"(objectType="Label")"},
};

std::string Corner(const char* name, const std::vector<int>& a, size_t at) {
  return "<" + std::string(name) + "><xdr:col>" + std::to_string(a[at]) + "</xdr:col><xdr:colOff>" +
         std::to_string(a[at + 1] * 9525) + "</xdr:colOff><xdr:row>" + std::to_string(a[at + 2]) +
         "</xdr:row><xdr:rowOff>" + std::to_string(a[at + 3] * 9525) + "</xdr:rowOff></" + name +
         ">";
}

std::vector<int> Numbers(const std::string& anchor) {
  std::vector<int> numbers;
  for (size_t at = 0; at < anchor.size();) {
    size_t comma = anchor.find(',', at);
    if (comma == std::string::npos) comma = anchor.size();
    numbers.push_back(std::stoi(anchor.substr(at, comma - at)));
    at = comma + 1;
  }
  return numbers;
}

/// A sheet "Data" holding the controls above (shape i has id 1025 + i and properties part i + 1),
/// with the list's items in G1:G5; the properties part of control `damaged` (-1: none) is cut off
/// in its root's attributes.
/// `vmlOnly`: shapes of the legacy drawing that no control names, after the others.
/// `controls`: the controls instead of those above.
std::vector<uint8_t> ControlsPackage(int damaged = -1, const std::string& vmlOnly = "",
                                     const std::vector<TControlCase>& cases = kControls) {
  std::string rows;
  for (int r = 1; r <= 5; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"G" + std::to_string(r) +
            "\" t=\"inlineStr\"><is><t>item " + std::to_string(r) + "</t></is></c></row>";
  std::string controls, shapes, rels, types;
  std::vector<TEntry> parts;
  for (size_t i = 0; i < cases.size(); ++i) {
    const TControlCase& c = cases[i];
    const std::string n = std::to_string(i + 1);
    const std::string id = std::to_string(1025 + i);
    const std::vector<int> a = Numbers(c.Anchor);
    const std::string macro = c.Macro.empty() ? "" : " macro=\"" + c.Macro + "\"";
    controls += R"(<mc:AlternateContent xmlns:mc=")" + kMc + R"("><mc:Choice Requires="x14">)" +
                R"(<control shapeId=")" + id + R"(" r:id="rId)" + std::to_string(i + 2) +
                R"(" name="Control )" + n + R"("><controlPr defaultSize="0" autoPict="0")" + macro +
                (c.ControlPr.empty() ? "" : " " + c.ControlPr) + R"(><anchor moveWithCells="1">)" +
                Corner("from", a, 0) + Corner("to", a, 4) +
                "</anchor></controlPr></control></mc:Choice></mc:AlternateContent>";
    std::string caption;
    for (const char ch : c.Caption)
      caption += ch == '\n' ? std::string("<br/>") : std::string(1, ch);
    const std::string shapeId =
        c.ShapeName.empty() ? "_x0000_s" + id : c.ShapeName + R"(" o:spid="_x0000_s)" + id;
    shapes += R"(<v:shape id=")" + shapeId +
              R"(" type="#_x0000_t201" style="position:absolute;z-index:)" + n +
              R"(" o:insetmode="auto">)" +
              (!c.TextBox.empty()  ? R"(<v:textbox o:singleclick="f">)" + c.TextBox + "</v:textbox>"
               : c.Caption.empty() ? ""
                                   : R"(<v:textbox o:singleclick="f"><div style="text-align:left">)"
                                     R"(<font face="Calibri" size="220" color="#000000">)" +
                                         caption + "</font></div></v:textbox>") +
              R"(<x:ClientData ObjectType=")" + c.Kind + R"("><x:MoveWithCells/><x:Anchor>)" +
              c.Anchor + "</x:Anchor><x:AutoFill>False</x:AutoFill>" + c.ShapeData +
              (c.Macro.empty() ? "" : "<x:FmlaMacro>" + c.Macro + "</x:FmlaMacro>") +
              "</x:ClientData></v:shape>";
    rels += Rel("rId" + std::to_string(i + 2), RelType("ctrlProp"),
                "../ctrlProps/ctrlProp" + n + ".xml");
    types += Override("/xl/ctrlProps/ctrlProp" + n + ".xml",
                      "application/vnd.ms-excel.controlproperties+xml");
    std::string properties =
        kDecl + R"(<formControlPr xmlns=")" + kX14 + "\" " + c.Properties + "/>";
    if (static_cast<int>(i) == damaged) properties.resize(properties.size() - 8);
    parts.push_back({"xl/ctrlProps/ctrlProp" + n + ".xml", properties});
  }
  const std::string sheet =
      Worksheet("<sheetData>" + rows + R"(</sheetData><legacyDrawing r:id="rId1"/>)" +
                R"(<mc:AlternateContent xmlns:mc=")" + kMc + R"(" xmlns:x14=")" + kX14 +
                R"(" xmlns:xdr=")" + kXdr + R"("><mc:Choice Requires="x14"><controls>)" + controls +
                "</controls></mc:Choice></mc:AlternateContent>");
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
      R"( xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit">)"
      R"(<o:idmap v:ext="edit" data="1"/></o:shapelayout><v:shapetype id="_x0000_t201")"
      R"( coordsize="21600,21600" o:spt="201" path="m,l,21600r21600,l21600,xe">)"
      R"(<v:stroke joinstyle="miter"/><v:path shadowok="f" o:extrusionok="f" strokeok="f")"
      R"( fillok="f" o:connecttype="rect"/></v:shapetype>)" +
      shapes + vmlOnly + "</xml>";
  const std::string ct = "application/vnd.openxmlformats-officedocument.";
  parts.insert(
      parts.begin(),
      {{"[Content_Types].xml",
        kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
            R"(<Default Extension="xml" ContentType="application/xml"/>)"
            R"(<Default Extension="vml" ContentType=")" +
            ct + R"(vmlDrawing"/>)" + Override("/xl/workbook.xml", kWorkbookType) +
            Override("/xl/worksheets/sheet1.xml", ct + "spreadsheetml.worksheet+xml") +
            Override("/xl/styles.xml", ct + "spreadsheetml.styles+xml") + types + "</Types>"},
       {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
       {"xl/workbook.xml", kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
                               R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
                               R"(</sheets><definedNames><definedName name="Macro1">Data!$A$1)"
                               R"(</definedName></definedNames></workbook>)"},
       {"xl/_rels/workbook.xml.rels",
        Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
             Rel("rId2", RelType("styles"), "styles.xml"))},
       {"xl/styles.xml", StylesPart("")},
       {"xl/worksheets/sheet1.xml", sheet},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", RelType("vmlDrawing"), "../drawings/vmlDrawing1.vml") + rels)},
       {"xl/drawings/vmlDrawing1.vml", vml}});
  return Zip(parts);
}

/// What a saved package says of each control, in the order of its `controls` element: the
/// properties part's root, and the legacy shape the control names.
struct TSavedControl {
  saved_package::TNode Properties;
  saved_package::TNode Shape;
};

/// The part a relationship of the sheet names ("type|target").
std::string PartOf(const std::string& relationship) {
  const std::string target = relationship.substr(relationship.find('|') + 1);
  if (target[0] == '/') return target.substr(1);
  return "xl/" + target.substr(target.find("../") + 3);
}

/// `folder`: where the sheet's part lies ("dialogsheets" for a dialog sheet).
std::vector<TSavedControl> SavedControls(const std::vector<uint8_t>& package,
                                         const std::string& folder = "worksheets") {
  using saved_package::TNode;
  const auto parts = saved_package::Parts(package);
  const TNode sheet = saved_package::Parse(parts.at("xl/" + folder + "/sheet1.xml"));
  const auto rels = saved_package::Rels(parts.at("xl/" + folder + "/_rels/sheet1.xml.rels"));
  std::vector<TSavedControl> saved;
  // Ours stand in alternative content; kept ones are written as read.
  const TNode* controls = sheet.Has("controls") ? &sheet.Kid("controls") : nullptr;
  if (!controls && sheet.Has("AlternateContent"))
    controls = &sheet.Kid("AlternateContent").Kid("Choice").Kid("controls");
  if (!controls || !sheet.Has("legacyDrawing")) return saved;
  const std::string vmlTarget = rels.at(sheet.Kid("legacyDrawing").Att("r:id"));
  const TNode vml =
      saved_package::Parse(parts.at("xl/drawings/" + vmlTarget.substr(vmlTarget.rfind('/') + 1)));
  std::map<std::string, TNode> shapes;
  for (const TNode* shape : vml.All("shape")) {
    const std::string id = shape->Att("id");
    shapes[id.substr(id.rfind('s') + 1)] = *shape;
  }
  for (const TNode* block : controls->All("AlternateContent")) {
    const TNode& control = block->Kid("Choice").Kid("control");
    saved.push_back({saved_package::Parse(parts.at(PartOf(rels.at(control.Att("r:id"))))),
                     shapes[control.Att("shapeId")]});
  }
  return saved;
}

/// The attributes of a properties part as the cases write them ("name=\"value\"", space-separated).
std::map<std::string, std::string> Attributes(const std::string& text) {
  std::map<std::string, std::string> atts;
  for (size_t at = 0; (at = text.find('=', at)) != std::string::npos;) {
    const size_t nameBegin = text.rfind(' ', at) == std::string::npos ? 0 : text.rfind(' ', at) + 1;
    const size_t close = text.find('"', at + 2);
    atts[text.substr(nameBegin, at - nameBegin)] = text.substr(at + 2, close - at - 2);
    at = close;
  }
  return atts;
}

TEST(XlsFilePackageControlsToXls, ControlsReachTheXlsSaveWithTheirSettings) {
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, ControlsPackage());
  const std::vector<uint8_t> xls = file_streams::SaveAs(fromPackage, TFileFormats::Xls);

  TXlsFile reread;
  file_streams::Open(reread, xls);
  const TSheet& sheet = *reread.Get_Workbook().Get_Sheets().Get_Item(0);
  const std::vector<TFormControlInfo> read = TFormControlReader::ReadAll(sheet.Drawing);
  ASSERT_EQ(read.size(), kControls.size()) << "every control is in the XLS copy";
  const std::vector<TSavedControl> saved =
      SavedControls(file_streams::SaveAs(reread, TFileFormats::Xlsx));
  ASSERT_EQ(saved.size(), kControls.size());
  for (size_t i = 0; i < kControls.size(); ++i) {
    const TControlCase& c = kControls[i];
    SCOPED_TRACE(c.Kind + " " + std::to_string(i));
    for (const auto& [name, value] : Attributes(c.Properties))
      EXPECT_EQ(saved[i].Properties.Att(name), value) << name;
    const saved_package::TNode& data = saved[i].Shape.Kid("ClientData");
    EXPECT_EQ(data.Att("ObjectType"), c.Kind);
    // Cells the same, offsets within a pixel of rounding.
    const std::vector<int> want = Numbers(c.Anchor);
    const std::vector<int> got = Numbers(data.Kid("Anchor").Text);
    ASSERT_EQ(got.size(), 8u);
    for (size_t k = 0; k < 8; ++k)
      if (k % 2 == 0)
        EXPECT_EQ(got[k], want[k]) << "anchor " << k;
      else
        EXPECT_NEAR(got[k], want[k], 1) << "anchor " << k;
    EXPECT_TRUE(data.Has("MoveWithCells"));
    EXPECT_FALSE(data.Has("SizeWithCells"));
    EXPECT_EQ(data.Has("FmlaMacro") ? data.Kid("FmlaMacro").Text : "", c.MacroRead);
    EXPECT_EQ(rtl::ToUtf8(read[i].Shape.Text), c.Caption) << "the caption of the XLS copy";
  }

  // The save left the package's sheet as it was: a package save writes each control once.
  EXPECT_EQ(SavedControls(file_streams::SaveAs(fromPackage, TFileFormats::Xlsx)).size(),
            kControls.size());

  // LibreOffice shows the XLS copy's controls as form controls tied to their cells.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_controls_xls", xls, ".xls");
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    kinds = re.findall(r'<form:(button|checkbox|radio|listbox|combobox|value-range|fixed-text|frame)[ >]', content)
    links = re.findall(r'form:linked-cell="([^"]*)"', content)
    print(sorted(kinds))
    print(sorted(links))
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "['button', 'checkbox', 'fixed-text', 'frame', 'listbox', 'listbox', 'radio', 'radio', "
            "'value-range', 'value-range']\n"
            "['Data.E1', 'Data.E2', 'Data.E2', 'Data.E3', 'Data.E4', 'Data.E5', 'Data.E6']\n")
      << "the controls LibreOffice shows (a combo box as a list that drops), and their cells (both "
         "option buttons the cell of their group)";
}

// Older writers keep a control in the legacy drawing only, its settings in its shape's data.
TEST(XlsFilePackageControlsToXls, ControlsOfTheLegacyDrawingAloneReachTheXlsSaveToo) {
  const std::string shapes =
      R"(<v:shape id="_x0000_s1100" type="#_x0000_t201" o:insetmode="auto"><v:textbox>)"
      R"(<div>Old &amp; tick</div></v:textbox><x:ClientData ObjectType="Checkbox">)"
      R"(<x:MoveWithCells/><x:SizeWithCells/><x:Anchor>12, 0, 1, 0, 14, 0, 2, 0</x:Anchor>)"
      R"(<x:Checked>1</x:Checked><x:FmlaLink>$F$1</x:FmlaLink><x:NoThreeD/></x:ClientData>)"
      R"(</v:shape><v:shape id="_x0000_s1101" type="#_x0000_t201"><x:ClientData)"
      R"( ObjectType="Spin"><x:Anchor>12, 0, 3, 0, 13, 0, 6, 0</x:Anchor><x:Val>6</x:Val>)"
      R"(<x:Min>2</x:Min><x:Max>12</x:Max><x:Inc>2</x:Inc><x:FmlaLink>$F$2</x:FmlaLink>)"
      R"(</x:ClientData></v:shape><v:shape id="_x0000_s1102" type="#_x0000_t202"><x:ClientData)"
      R"( ObjectType="Note"><x:Anchor>1, 0, 1, 0, 2, 0, 2, 0</x:Anchor><x:Row>0</x:Row>)"
      R"(<x:Column>0</x:Column></x:ClientData></v:shape>)";
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, ControlsPackage(-1, shapes));
  TXlsFile reread;
  file_streams::Open(reread, file_streams::SaveAs(fromPackage, TFileFormats::Xls));
  const std::vector<TSavedControl> saved =
      SavedControls(file_streams::SaveAs(reread, TFileFormats::Xlsx));
  ASSERT_EQ(saved.size(), kControls.size() + 2) << "the note's box is no control";
  const saved_package::TNode& check = saved[kControls.size()].Properties;
  EXPECT_EQ(check.Att("objectType"), "CheckBox");
  EXPECT_EQ(check.Att("checked"), "Checked");
  EXPECT_EQ(check.Att("fmlaLink"), "$F$1");
  EXPECT_EQ(check.Att("noThreeD"), "1");
  const saved_package::TNode& data = saved[kControls.size()].Shape.Kid("ClientData");
  EXPECT_EQ(data.Kid("Anchor").Text, "12, 0, 1, 0, 14, 0, 2, 0");
  EXPECT_TRUE(data.Has("SizeWithCells"));
  const saved_package::TNode& spin = saved[kControls.size() + 1].Properties;
  EXPECT_EQ(spin.Att("objectType"), "Spin");
  EXPECT_EQ(spin.Att("fmlaLink"), "$F$2");
  EXPECT_EQ(spin.Att("val") + " " + spin.Att("min") + " " + spin.Att("max") + " " + spin.Att("inc"),
            "6 2 12 2");
  const std::vector<TFormControlInfo> read =
      TFormControlReader::ReadAll(reread.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
  ASSERT_EQ(read.size(), kControls.size() + 2);
  EXPECT_EQ(rtl::ToUtf8(read[kControls.size()].Shape.Text), "Old & tick");
}

// A legacy shape may carry its number in `o:spid`, its id then being its name: the control
// naming that number finds it all the same, and a control of the legacy drawing alone takes the
// name.
TEST(XlsFilePackageControlsToXls, ControlsFindTheirShapesByTheNumberTheyCarryApart) {
  std::vector<TControlCase> cases = {kControls[0], kControls[1]};
  for (TControlCase& c : cases) c.ShapeName = c.Kind + "_x0020_shape";
  const std::string alone =
      R"(<v:shape id="Old_x0020_tick" o:spid="_x0000_s1100" type="#_x0000_t201"><x:ClientData)"
      R"( ObjectType="Checkbox"><x:Anchor>12, 0, 1, 0, 14, 0, 2, 0</x:Anchor>)"
      R"(<x:FmlaLink>$F$1</x:FmlaLink></x:ClientData></v:shape>)";
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, ControlsPackage(-1, alone, cases));
  TXlsFile reread;
  file_streams::Open(reread, file_streams::SaveAs(fromPackage, TFileFormats::Xls));
  const std::vector<TFormControlInfo> read =
      TFormControlReader::ReadAll(reread.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
  std::vector<std::string> found;
  for (const TFormControlInfo& c : read)
    found.push_back(rtl::ToUtf8(c.Shape.Name) + " '" + rtl::ToUtf8(c.Shape.Text) + "'");
  EXPECT_EQ(found,
            (std::vector<std::string>{"Control 1 'Run now'", "Control 2 'Paid'", "Old tick ''"}));
}

/// A button naming `macro` (as written in the package), placed in row `row`; `read`: its macro as
/// our package of the XLS copy writes it ("" for none).
TControlCase MacroButton(const std::string& macro, int row, const std::string& read) {
  const std::string r = std::to_string(row);
  return {
      "Button", "Go", "1, 0, " + r + ", 0, 3, 0, " + r + ", 18", macro, R"(objectType="Button")",
      read};
}

// A control's macro names a procedure of the workbook's code: the XLS copy names it through an
// external name of the workbook's own book, and reads back to the same macro.
TEST(XlsFilePackageControlsToXls, MacrosNamingProceduresOfTheCodeReadBack) {
  const std::vector<TControlCase> buttons = {
      MacroButton("[0]!Module1.Button1_Click", 1, "[0]!Module1.Button1_Click"),
      MacroButton("Button2_Click", 2, "[0]!Button2_Click"),
      // The same procedure in other letters: one name of the book serves both.
      MacroButton("[0]!module1.button1_click", 3, "[0]!Module1.Button1_Click"),
      MacroButton("[0]!Sheet1.Btn_\xc3\xa9t\xc3\xa9", 4, "[0]!Sheet1.Btn_\xc3\xa9t\xc3\xa9"),
      // A defined name of the workbook stays that name.
      MacroButton("[0]!Macro1", 5, "Macro1"),
      // No procedure's name, and a link the package does not hold: no macro.
      MacroButton("[0]!Run now", 6, ""),
      MacroButton("[0]!1st", 7, ""),
      MacroButton("[3]!Elsewhere", 8, ""),
  };
  // A control an older writer kept in the legacy drawing alone, its macro in its shape's data.
  const std::string legacy =
      R"(<v:shape id="_x0000_s1200" type="#_x0000_t201"><v:textbox><div>Old</div></v:textbox>)"
      R"(<x:ClientData ObjectType="Button"><x:Anchor>5, 0, 1, 0, 7, 0, 2, 0</x:Anchor>)"
      R"(<x:FmlaMacro>[0]!Module2.Legacy</x:FmlaMacro></x:ClientData></v:shape>)";
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, ControlsPackage(-1, legacy, buttons));
  const TReferences& own = fromPackage.Get_Workbook().Get_Globals().References;
  const int32_t namesBefore = own.OwnBookNameCount();
  const std::vector<uint8_t> xls = file_streams::SaveAs(fromPackage, TFileFormats::Xls);
  EXPECT_EQ(own.OwnBookNameCount(), namesBefore) << "the save's names are its own";
  EXPECT_EQ(file_streams::WorkbookStream(file_streams::SaveAs(fromPackage, TFileFormats::Xls)),
            file_streams::WorkbookStream(xls))
      << "a second save writes the same records";

  TXlsFile reread;
  file_streams::Open(reread, xls);
  const TReferences& refs = reread.Get_Workbook().Get_Globals().References;
  EXPECT_EQ(refs.OwnBookNameCount(), 4) << "one name for each procedure";
  const std::vector<TSavedControl> saved =
      SavedControls(file_streams::SaveAs(reread, TFileFormats::Xlsx));
  ASSERT_EQ(saved.size(), buttons.size() + 1);
  for (size_t i = 0; i <= buttons.size(); ++i) {
    const std::string want = i < buttons.size() ? buttons[i].MacroRead : "[0]!Module2.Legacy";
    const saved_package::TNode& data = saved[i].Shape.Kid("ClientData");
    EXPECT_EQ(data.Has("FmlaMacro") ? data.Kid("FmlaMacro").Text : "", want) << "button " << i;
  }
  // Saved as XLS again, the copy's records keep the macros as they are.
  TXlsFile again;
  file_streams::Open(again, file_streams::SaveAs(reread, TFileFormats::Xls));
  const std::vector<TSavedControl> kept =
      SavedControls(file_streams::SaveAs(again, TFileFormats::Xlsx));
  ASSERT_EQ(kept.size(), saved.size());
  EXPECT_EQ(kept[0].Shape.Kid("ClientData").Kid("FmlaMacro").Text, "[0]!Module1.Button1_Click");

  // LibreOffice ties the XLS copy's buttons to the procedures, where it ties buttons to macros
  // at all: it binds none in a workbook without code, which this package is.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_control_macros", xls, ".xls");
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    bound = re.findall(r'form:performaction"[^>]*xlink:href="([^"]*)"', content)
    if not bound:
        print('NO-BINDINGS')
    else:
        print([name for name in ['Module1.Button1_Click', 'Button2_Click', 'Module2.Legacy']
               if not any(name in href for href in bound)])
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  if (shown == "NO-BINDINGS\n")
    GTEST_SKIP() << "LibreOffice ties no button to a macro of a workbook without code";
  EXPECT_EQ(shown, "[]\n") << "the procedures LibreOffice ties no button to";
}

/// A control's settings beyond its cells and values, as the XLS copy holds them (read back by our
/// engine) and as our package of that copy writes them.
struct TSettingCase {
  TControlCase Control;
  bool Printed = true;
  int32_t Accelerator = 0;
  int32_t DropStyle = 0;
  int32_t DropWidth = 0;
  std::vector<int32_t> SelectedItems = {};
  /// Attributes of the properties part and elements of the shape's data of that package.
  std::string SavedProperties = "";
  std::vector<std::pair<std::string, std::string>> SavedShapeData = {};
};

const std::vector<TSettingCase> kSettings = {
    {{"Checkbox", "Paid", "1, 0, 1, 0, 3, 0, 2, 0", "", R"(objectType="CheckBox")", "",
      "<x:Accel>80</x:Accel><x:PrintObject>False</x:PrintObject>"},
     false,
     80,
     0,
     0,
     {},
     "",
     {{"Accel", "80"}, {"PrintObject", "False"}}},
    {{"GBox", "Way", "1, 0, 3, 0, 4, 0, 6, 0", "", R"(objectType="GBox")", "",
      "<x:Accel>87</x:Accel>", R"(print="0")"},
     false,
     87,
     0,
     0,
     {},
     "",
     {{"Accel", "87"}, {"PrintObject", "False"}}},
    {{"Radio", "Card", "1, 0, 7, 0, 3, 0, 8, 0", "", R"(objectType="Radio")", "",
      "<x:Accel>67</x:Accel>", R"(print="1")"},
     true,
     67,
     0,
     0,
     {},
     "",
     {{"Accel", "67"}}},
    {{"Drop", "", "5, 0, 1, 0, 7, 0, 2, 0", "",
      R"(objectType="Drop" dropLines="6" dropStyle="comboedit" fmlaRange="$G$1:$G$5" widthMin="120")"},
     true,
     0,
     1,
     120,
     {},
     R"(dropStyle="comboedit" dropLines="6" widthMin="120")",
     {{"DropStyle", "ComboEdit"}, {"WidthMin", "120"}}},
    {{"Drop", "", "5, 0, 3, 0, 7, 0, 6, 0", "",
      R"(objectType="Drop" dropStyle="simple" fmlaRange="$G$1:$G$5")"},
     true,
     0,
     2,
     0,
     {},
     R"(dropStyle="simple")",
     {{"DropStyle", "Simple"}}},
    {{"List", "", "8, 0, 1, 0, 10, 0, 6, 0", "",
      R"(objectType="List" fmlaRange="$G$1:$G$5" multiSel="4,2" selType="multi")"},
     true,
     0,
     0,
     0,
     {2, 4},
     R"(multiSel="2,4" selType="multi")",
     {{"MultiSel", "2,4"}}},
    // Items past the list's lines are selected in no line of the records.
    {{"List", "", "8, 0, 7, 0, 10, 0, 12, 0", "",
      R"(objectType="List" fmlaRange="$G$1:$G$5" multiSel="5,1,9" selType="extended")"},
     true,
     0,
     0,
     0,
     {1, 5},
     R"(multiSel="1,5" selType="extended")",
     {{"MultiSel", "1,5"}}},
};

TEST(XlsFilePackageControlsToXls, ControlSettingsReachTheXlsCopy) {
  std::vector<TControlCase> controls;
  for (const TSettingCase& c : kSettings) controls.push_back(c.Control);
  // The same settings from the legacy drawing alone, as older writers keep them.
  const std::string legacy =
      R"(<v:shape id="_x0000_s1300" type="#_x0000_t201"><x:ClientData ObjectType="Drop">)"
      R"(<x:Anchor>12, 0, 1, 0, 14, 0, 2, 0</x:Anchor><x:PrintObject>False</x:PrintObject>)"
      R"(<x:DropStyle>ComboEdit</x:DropStyle><x:WidthMin>90</x:WidthMin>)"
      R"(<x:FmlaRange>$G$1:$G$5</x:FmlaRange></x:ClientData></v:shape>)"
      R"(<v:shape id="_x0000_s1301" type="#_x0000_t201"><x:ClientData ObjectType="List">)"
      R"(<x:Anchor>12, 0, 3, 0, 14, 0, 8, 0</x:Anchor><x:SelType>Multi</x:SelType>)"
      R"(<x:MultiSel>3</x:MultiSel><x:FmlaRange>$G$1:$G$5</x:FmlaRange></x:ClientData>)"
      R"(</v:shape>)";
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, ControlsPackage(-1, legacy, controls));
  TXlsFile reread;
  file_streams::Open(reread, file_streams::SaveAs(fromPackage, TFileFormats::Xls));
  const std::vector<TFormControlInfo> read =
      TFormControlReader::ReadAll(reread.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
  ASSERT_EQ(read.size(), kSettings.size() + 2);
  const std::vector<TSavedControl> saved =
      SavedControls(file_streams::SaveAs(reread, TFileFormats::Xlsx));
  ASSERT_EQ(saved.size(), kSettings.size() + 2);
  for (size_t i = 0; i < kSettings.size(); ++i) {
    const TSettingCase& c = kSettings[i];
    SCOPED_TRACE(c.Control.Kind + " " + std::to_string(i));
    const TFormControlInfo& r = read[i];
    EXPECT_EQ(rtl::ToUtf8(r.Shape.Name), "Control " + std::to_string(i + 1));
    EXPECT_EQ(r.Printed, c.Printed);
    EXPECT_EQ(r.Accelerator, c.Accelerator);
    EXPECT_EQ(r.DropStyle, c.DropStyle);
    EXPECT_EQ(r.DropWidth, c.DropWidth);
    EXPECT_EQ(r.SelectedItems, c.SelectedItems);
    for (const auto& [name, value] : Attributes(c.SavedProperties))
      EXPECT_EQ(saved[i].Properties.Att(name), value) << name;
    const saved_package::TNode& data = saved[i].Shape.Kid("ClientData");
    for (const auto& [name, value] : c.SavedShapeData)
      EXPECT_EQ(data.Has(name) ? data.Kid(name).Text : "(none)", value) << name;
    if (c.Printed) EXPECT_FALSE(data.Has("PrintObject"));
  }
  const TFormControlInfo& drop = read[kSettings.size()];
  EXPECT_FALSE(drop.Printed);
  EXPECT_EQ(drop.DropStyle, 1);
  EXPECT_EQ(drop.DropWidth, 90);
  EXPECT_EQ(read[kSettings.size() + 1].SelectedItems, std::vector<int32_t>{3});
}

TEST(XlsFilePackageControlsToXls, AControlWhosePropertiesDoNotReadIsLeftOutAlone) {
  for (const int damaged : {1, 5}) {
    SCOPED_TRACE("damaged " + std::to_string(damaged));
    TXlsFile fromPackage;
    file_streams::Open(fromPackage, ControlsPackage(damaged));
    TXlsFile reread;
    file_streams::Open(reread, file_streams::SaveAs(fromPackage, TFileFormats::Xls));
    const std::vector<TFormControlInfo> read =
        TFormControlReader::ReadAll(reread.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
    ASSERT_EQ(read.size(), kControls.size() - 1);
    for (size_t i = 0, k = 0; i < kControls.size(); ++i) {
      if (static_cast<int>(i) == damaged) continue;
      EXPECT_EQ(read[k].Shape.Row1, Numbers(kControls[i].Anchor)[2]) << "control " << i;
      EXPECT_EQ(rtl::ToUtf8(read[k++].Shape.Text), kControls[i].Caption) << "control " << i;
    }
  }
}

/// A caption's run as the XLS copy's fonts give it: its first character, typeface, size in
/// points, bold, italic and colour (RGB).
struct TRunCase {
  int32_t First;
  std::string Face;
  int32_t Points;
  bool Bold, Italic;
  uint32_t Rgb;
};

/// A control whose caption has fonts, an alignment or a cell it is taken from, and how the XLS
/// copy holds them (read back by our engine) and our package of that copy states them.
struct TCaptionCase {
  TControlCase Control;
  std::vector<TRunCase> Runs;
  int32_t Across, Down;
  /// The cell the caption is taken from, as our package of the copy names it ("": none).
  std::string Link;
  std::string SavedAcross, SavedDown;  // the shape's data ("": none, the kind's own)
};

const std::vector<TCaptionCase> kCaptions = {
    // Fonts by the text box's tags; right-aligned by its paragraph; the text from a cell.
    {{"Label", "Due now", "1, 0, 1, 0, 3, 0, 3, 0", "", R"(objectType="Label" fmlaTxbx="$H$1")", "",
      "", "",
      R"(<div style="text-align:right"><font face="Arial" size="240" color="#FF0000"><b>Due</b>)"
      R"(</font><font face="Courier New" size="160" color="#0000FF"><i> now</i></font></div>)"},
     {{0, "Arial", 12, true, false, 0xFF0000}, {3, "Courier New", 8, false, true, 0x0000FF}},
     3,
     2,
     "$H$1",
     "Right",
     ""},
    // The shape's data places the caption and names its cell.
    {{"Button", "Go", "1, 0, 4, 0, 3, 0, 6, 0", "", R"(objectType="Button")", "",
      "<x:TextHAlign>Left</x:TextHAlign><x:TextVAlign>Top</x:TextVAlign>"
      "<x:FmlaTxbx>Data!$H$2</x:FmlaTxbx>",
      "", R"(<div style="text-align:center"><font face="Tahoma" size="200">Go</font></div>)"},
     {{0, "Tahoma", 10, false, false, 0x000000}},
     1,
     1,
     "Data!$H$2",
     "Left",
     "Top"},
    // The properties part's alignment over the shape's; no font tags: the workbook's font.
    {{"Checkbox", "Paid", "1, 0, 7, 0, 3, 0, 8, 0", "",
      R"(objectType="CheckBox" textHAlign="center" textVAlign="bottom")", "",
      "<x:TextHAlign>Right</x:TextHAlign>", "", "<div>Paid</div>"},
     {},
     2,
     3,
     "",
     "Center",
     "Bottom"},
    // A button keeps its centred caption.
    {{"Button", "Plain", "5, 0, 1, 0, 7, 0, 3, 0", "", R"(objectType="Button")", "", "", "",
      R"(<div style="text-align:center">Plain</div>)"},
     {},
     2,
     2,
     "",
     "",
     ""},
};

TEST(XlsFilePackageControlsToXls, CaptionsKeepTheirFontsAlignmentAndCell) {
  std::vector<TControlCase> controls;
  for (const TCaptionCase& c : kCaptions) controls.push_back(c.Control);
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, ControlsPackage(-1, "", controls));
  const std::vector<uint8_t> xls = file_streams::SaveAs(fromPackage, TFileFormats::Xls);
  TXlsFile reread;
  file_streams::Open(reread, xls);
  const std::vector<TFormControlInfo> read =
      TFormControlReader::ReadAll(reread.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
  ASSERT_EQ(read.size(), kCaptions.size());
  const TFontRecordList& fonts = reread.Get_Workbook().Get_Globals().Formats.Fonts;
  const std::vector<TSavedControl> saved =
      SavedControls(file_streams::SaveAs(reread, TFileFormats::Xlsx));
  ASSERT_EQ(saved.size(), kCaptions.size());
  for (size_t i = 0; i < kCaptions.size(); ++i) {
    const TCaptionCase& c = kCaptions[i];
    SCOPED_TRACE(c.Control.Kind + " " + std::to_string(i));
    const TFormControlInfo& r = read[i];
    EXPECT_EQ(rtl::ToUtf8(r.Shape.Text), c.Control.Caption);
    // The records start the text in font 0; a run in the workbook's own font may stand there.
    std::vector<std::pair<int32_t, int32_t>> runs = r.TextRuns;
    if (c.Runs.empty() || c.Runs[0].First != 0)
      while (!runs.empty() && runs.front().second == 0) runs.erase(runs.begin());
    ASSERT_EQ(runs.size(), c.Runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
      const TRunCase& want = c.Runs[k];
      const TVzFont font = fonts.GetFont(runs[k].second);
      EXPECT_EQ(runs[k].first, want.First) << "run " << k;
      EXPECT_EQ(rtl::ToUtf8(font.Name), want.Face) << "run " << k;
      EXPECT_EQ(font.Size20, want.Points * 20) << "run " << k;
      EXPECT_EQ(font.Style.Has(TVzFontStyle::Bold), want.Bold) << "run " << k;
      EXPECT_EQ(font.Style.Has(TVzFontStyle::Italic), want.Italic) << "run " << k;
      EXPECT_EQ(font.Color.ToColor(&reread).Argb & 0xFFFFFF, want.Rgb) << "run " << k;
    }
    EXPECT_EQ(r.HorizontalAlignment, c.Across);
    EXPECT_EQ(r.VerticalAlignment, c.Down);
    EXPECT_EQ(r.TextLink.empty(), c.Link.empty());
    EXPECT_EQ(saved[i].Properties.Att("fmlaTxbx"), c.Link.empty() ? "<none>" : c.Link);
    const saved_package::TNode& data = saved[i].Shape.Kid("ClientData");
    EXPECT_EQ(data.Has("FmlaTxbx") ? data.Kid("FmlaTxbx").Text : "", c.Link);
    EXPECT_EQ(data.Has("TextHAlign") ? data.Kid("TextHAlign").Text : "", c.SavedAcross);
    EXPECT_EQ(data.Has("TextVAlign") ? data.Kid("TextVAlign").Text : "", c.SavedDown);
  }
}

/// An option button inside row `row` (columns B and C), with more attributes of its properties
/// part.
TControlCase Radio(const std::string& caption, int row, const std::string& more = "") {
  const std::string r = std::to_string(row);
  return {"Radio", caption, "1, 8, " + r + ", 0, 3, 0, " + r + ", 12", "",
          R"(objectType="Radio")" + (more.empty() ? "" : " " + more)};
}

// Option buttons of one group name each other in a ring, one flagged first, one checked at most,
// all tied to the group's cell: readers find the groups without their group boxes.
TEST(XlsFilePackageControlsToXls, OptionButtonsOfAGroupAreChainedAndShareItsCell) {
  const std::vector<TControlCase> controls = {
      {"GBox", "First", "0, 0, 0, 0, 4, 0, 5, 0", "", R"(objectType="GBox")"},
      Radio("a", 1, R"(fmlaLink="$E$1")"),
      Radio("b", 2, R"(checked="Checked" firstButton="1")"),
      Radio("c", 3, R"(checked="Checked")"),
      // Outside every group box: the sheet's group.
      Radio("d", 7),
      Radio("e", 8, R"(fmlaLink="$E$2" firstButton="1")"),
      // A group box inside the first holds a button of its own.
      {"GBox", "Inner", "1, 0, 4, 0, 3, 0, 5, 0", "", R"(objectType="GBox")"},
      Radio("f", 4),
  };
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, ControlsPackage(-1, "", controls));
  const std::vector<uint8_t> xls = file_streams::SaveAs(fromPackage, TFileFormats::Xls);
  TXlsFile reread;
  file_streams::Open(reread, xls);
  const std::vector<TFormControlInfo> read =
      TFormControlReader::ReadAll(reread.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
  ASSERT_EQ(read.size(), controls.size());
  const std::vector<TSavedControl> saved =
      SavedControls(file_streams::SaveAs(reread, TFileFormats::Xlsx));
  ASSERT_EQ(saved.size(), controls.size());
  struct TWant {
    size_t At;
    int32_t Next;
    bool First;
    int32_t Checked;
    std::string Link;
  };
  // Each group rings in drawing order from its first button, whatever the package flagged;
  // "c" loses its check to "b" before it.
  for (const TWant& w : std::vector<TWant>{{1, 2, true, 0, "$E$1"},
                                           {2, 3, false, 1, "$E$1"},
                                           {3, 1, false, 0, "$E$1"},
                                           {4, 5, true, 0, "$E$2"},
                                           {5, 4, false, 0, "$E$2"},
                                           {7, 7, true, 0, ""}}) {
    SCOPED_TRACE("button " + rtl::ToUtf8(read[w.At].Shape.Text));
    EXPECT_EQ(read[w.At].NextInGroup, w.Next);
    EXPECT_EQ(read[w.At].FirstButton, w.First);
    EXPECT_EQ(read[w.At].Checked, w.Checked);
    EXPECT_EQ(saved[w.At].Properties.Att("fmlaLink"), w.Link.empty() ? "<none>" : w.Link);
    EXPECT_EQ(saved[w.At].Properties.Att("firstButton"), w.First ? "1" : "<none>");
  }
  EXPECT_EQ(read[0].NextInGroup, -1) << "a group box names no button";

  // LibreOffice ties each group's buttons to the group's cell. (The groups it makes of the ring
  // are not checked: it names a group only for a button alone in its ring.)
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_radio_groups", xls, ".xls");
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    for radio in re.findall(r'<form:radio [^>]*>', content):
        label = re.search(r'form:label="([^"]*)"', radio)
        link = re.search(r'form:linked-cell="([^"]*)"', radio)
        print(label.group(1) if label else '?', link.group(1) if link else '-')
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "a Data.E1\nb Data.E1\nc Data.E1\nd Data.E2\ne Data.E2\nf -\n")
      << "each button's cell";
}

/// The OBJ kinds of every object record of the Workbook stream of the XLS file `path`, in stream
/// order, as olefile reads them ("NO-OLEFILE" where it is not installed).
std::string ObjectKindsByOlefile(const std::filesystem::path& path) {
  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) return "NO-OLEFILE\n";
  return testing_paths::RunPython(python, R"PY(import struct, sys, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
kinds, at = [], 0
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    # An object record opens with its common data: sub-record 0x15, then the kind.
    if rid == 0x5D and len(body) >= 6 and struct.unpack_from('<H', body, 0)[0] == 0x15:
        kinds.append(struct.unpack_from('<H', body, 4)[0])
    at += 4 + size
print(kinds)
)PY",
                                  {path.string()});
}

// Edit boxes and dialog frames, with properties parts or in the legacy drawing alone, go into the
// XLS copy as objects of their own kinds with their places and texts, and come back from it.
TEST(XlsFilePackageControlsToXls, EditBoxesAndDialogFramesReachTheXlsCopy) {
  const std::vector<TControlCase> cases = {
      {"Edit", "typed here", "1, 0, 1, 0, 4, 0, 2, 0", "", R"(objectType="EditBox")"},
      {"Dialog", "Choose one", "6, 0, 1, 0, 12, 0, 10, 0", "", R"(objectType="Dialog")", "",
       "<x:TextHAlign>Center</x:TextHAlign>"},
  };
  // Kept in the legacy drawing alone, as a dialog sheet holds its frame and buttons; the edit
  // box's text is written over two lines of the drawing, which it shows as one.
  const std::string alone =
      R"(<v:shape id="_x0000_s1100" type="#_x0000_t201"><v:textbox><div>OK</div></v:textbox>)"
      R"(<x:ClientData ObjectType="Button"><x:Anchor>10, 0, 8, 0, 11, 0, 9, 0</x:Anchor>)"
      R"(<x:Default/><x:Dismiss/></x:ClientData></v:shape>)"
      R"(<v:shape id="_x0000_s1101" type="#_x0000_t201"><v:textbox><div>old  text,
           over lines</div>)"
      R"(</v:textbox><x:ClientData ObjectType="Edit"><x:SizeWithCells/>)"
      R"(<x:Anchor>1, 0, 4, 0, 4, 0, 5, 0</x:Anchor></x:ClientData></v:shape>)"
      R"(<v:shape id="_x0000_s1102" type="#_x0000_t201"><x:ClientData ObjectType="Dialog">)"
      R"(<x:Anchor>1, 0, 12, 0, 5, 0, 20, 0</x:Anchor></x:ClientData></v:shape>)";
  struct TWant {
    int32_t Kind;
    std::string Text, ObjectType, VmlType;
    int32_t Row1;
  };
  const std::vector<TWant> want = {
      {FormControl::kEditBox, "typed here", "EditBox", "Edit", 1},
      {FormControl::kDialogBox, "Choose one", "Dialog", "Dialog", 1},
      {FormControl::kButton, "OK", "Button", "Button", 8},
      {FormControl::kEditBox, "old  text, over lines", "EditBox", "Edit", 4},
      {FormControl::kDialogBox, "", "Dialog", "Dialog", 12},
  };
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, ControlsPackage(-1, alone, cases));
  const std::vector<uint8_t> xls = file_streams::SaveAs(fromPackage, TFileFormats::Xls);
  TXlsFile reread;
  file_streams::Open(reread, xls);
  TXlsFile again;  // the XLS copy saved as XLS once more
  file_streams::Open(again, file_streams::SaveAs(reread, TFileFormats::Xls));
  const std::vector<TSavedControl> saved =
      SavedControls(file_streams::SaveAs(reread, TFileFormats::Xlsx));
  for (TXlsFile* file : {&reread, &again}) {
    const std::vector<TFormControlInfo> read =
        TFormControlReader::ReadAll(file->Get_Workbook().Get_Sheets().Get_Item(0)->Drawing);
    ASSERT_EQ(read.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("control " + std::to_string(i) + (file == &again ? " saved twice" : ""));
      EXPECT_EQ(read[i].Shape.ObjectKind, want[i].Kind);
      EXPECT_EQ(rtl::ToUtf8(read[i].Shape.Text), want[i].Text);
      EXPECT_EQ(read[i].Shape.Row1, want[i].Row1);
    }
    EXPECT_EQ(read[1].HorizontalAlignment, 2) << "the dialog's title stays centred";
    EXPECT_EQ(read[3].Shape.AnchorFlags, 0) << "the edit box sizes with its cells";
  }
  // Our package of the XLS copy states them as their kinds in both places, on a worksheet and
  // on a dialog sheet alike.
  again.Get_Workbook().Get_Sheets().Get_Item(0)->SheetGlobals->WsBool.Dialog = true;
  const std::vector<TSavedControl> onDialog =
      SavedControls(file_streams::SaveAs(again, TFileFormats::Xlsx), "dialogsheets");
  for (const std::vector<TSavedControl>* controls : {&saved, &onDialog}) {
    ASSERT_EQ(controls->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("control " + std::to_string(i) + (controls == &onDialog ? " on a dialog" : ""));
      EXPECT_EQ((*controls)[i].Properties.Att("objectType"), want[i].ObjectType);
      EXPECT_EQ((*controls)[i].Shape.Kid("ClientData").Att("ObjectType"), want[i].VmlType);
    }
  }

  // The object records hold the kinds (edit box 13, dialog frame 15) as an independent reader
  // of compound files finds them, and LibreOffice opens the copy and shows its edit boxes as text
  // fields and its dialog frames as frames beside the button.
  const auto path = saved_package::SaveToTemp("quorvex_edit_dialog_xls", xls, ".xls");
  const std::string kinds = ObjectKindsByOlefile(path);
  if (kinds != "NO-OLEFILE\n") EXPECT_EQ(kinds, "[13, 15, 7, 13, 15]\n");
  const std::string python = testing_paths::PythonWith("zipfile");
  const std::string shown =
      python.empty()
          ? "NO-SOFFICE\n"
          : testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(sorted(re.findall(r'<form:(button|text|frame)[ >]', content)))
)PY"),
                                     {path.string()});
  std::filesystem::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "['button', 'frame', 'frame', 'text', 'text']\n")
      << "the form controls LibreOffice shows";
}

// A real dialog sheet keeps its frame and its OK and Cancel buttons, kept in its legacy drawing
// alone, in the XLS copy.
TEST(XlsFilePackageControlsToXls, ADialogSheetKeepsItsFrameAndButtonsInTheXlsCopy) {
  QUORVEX_REQUIRE_CORPUS();
  const auto source = testing_paths::CorpusDir() / "workbooks" / "sheetjs__BlankSheetTypes.xlsm";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus lacks " << source;
  TXlsFile fromPackage;
  file_streams::Open(fromPackage, file_streams::ReadFile(source));
  TXlsFile reread;
  file_streams::Open(reread, file_streams::SaveAs(fromPackage, TFileFormats::Xls));
  const TSheet* dialog = reread.Get_Workbook().Get_Sheets().Get_Item(3);
  ASSERT_NE(dialog, nullptr);
  const auto controlsOf = [](const TSheet& sheet) {
    std::vector<std::string> found;
    for (const TFormControlInfo& c : TFormControlReader::ReadAll(sheet.Drawing))
      found.push_back(std::to_string(c.Shape.ObjectKind) + " '" + rtl::ToUtf8(c.Shape.Text) + "' " +
                      std::to_string(c.Shape.Col1) + "," + std::to_string(c.Shape.Row1));
    return found;
  };
  // The title is written over two lines of the drawing: the frame shows it on one.
  const std::vector<std::string> want = {"15 'Dialog Title' 11,4", "7 'OK' 50,8",
                                         "7 'Cancel' 50,12"};
  EXPECT_EQ(controlsOf(*dialog), want);

  // Our package of the XLS copy keeps them on its dialog sheet, and reads them back.
  TXlsFile package;
  file_streams::Open(package, file_streams::SaveAs(reread, TFileFormats::Xlsm));
  TXlsFile again;
  file_streams::Open(again, file_streams::SaveAs(package, TFileFormats::Xls));
  const TSheet* back = again.Get_Workbook().Get_Sheets().Get_Item(3);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(controlsOf(*back), want);
}

// The children a dialog sheet's part may hold, in the order its content model gives them: it has
// no cell table, so none of a worksheet's cell elements.
const std::vector<std::string> kDialogSheetChildren = {
    "sheetPr",          "sheetViews",   "sheetFormatPr", "sheetProtection",
    "customSheetViews", "printOptions", "pageMargins",   "pageSetup",
    "headerFooter",     "drawing",      "legacyDrawing", "legacyDrawingHF",
    "drawingHF",        "oleObjects",   "controls",      "extLst"};

/// The children of the first dialog sheet part of `package` as written, an alternative content
/// block standing for what its choice holds. Empty when it has no dialog sheet part.
std::vector<std::string> DialogSheetChildren(const std::vector<uint8_t>& package) {
  for (const auto& [name, xml] : saved_package::Parts(package)) {
    if (!name.starts_with("xl/dialogsheets/") || !name.ends_with(".xml")) continue;
    const saved_package::TNode root = saved_package::Parse(xml);
    EXPECT_EQ(root.Name, "dialogsheet") << name;
    std::vector<std::string> children;
    for (const saved_package::TNode& kid : root.Kids) {
      const bool block =
          kid.Name == "AlternateContent" && kid.Has("Choice") && !kid.Kid("Choice").Kids.empty();
      children.push_back(block ? kid.Kid("Choice").Kids.front().Name : kid.Name);
    }
    return children;
  }
  return {};
}

// A dialog sheet's package part holds only the children a dialog sheet has, in their order, and
// no cell table (which strict readers reject there): a dialog sheet built here with its controls,
// the real one read from a package, and that one's XLS copy. openpyxl and LibreOffice open each
// package and find the dialog sheet among the others.
TEST(XlsFilePackageControlsToXls, ADialogSheetPartHoldsOnlyItsOwnChildrenInOrder) {
  struct TDialogCase {
    std::string Name;
    std::vector<uint8_t> Package;
  };
  std::vector<TDialogCase> cases;
  {
    TXlsFile fromPackage;
    file_streams::Open(fromPackage, ControlsPackage());
    TXlsFile copy;
    file_streams::Open(copy, file_streams::SaveAs(fromPackage, TFileFormats::Xls));
    TSheet& sheet = *copy.Get_Workbook().Get_Sheets().Get_Item(0);
    sheet.SheetGlobals->WsBool.Dialog = true;
    cases.push_back({"built", file_streams::SaveAs(copy, TFileFormats::Xlsx)});
  }
  const auto source = testing_paths::CorpusDir() / "workbooks" / "sheetjs__BlankSheetTypes.xlsm";
  if (std::filesystem::exists(source)) {
    TXlsFile real;
    file_streams::Open(real, file_streams::ReadFile(source));
    cases.push_back({"real", file_streams::SaveAs(real, TFileFormats::Xlsm)});
    TXlsFile copy;
    file_streams::Open(copy, file_streams::SaveAs(real, TFileFormats::Xls));
    cases.push_back({"real's XLS copy", file_streams::SaveAs(copy, TFileFormats::Xlsm)});
  }
  for (const TDialogCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> children = DialogSheetChildren(c.Package);
    ASSERT_FALSE(children.empty());
    size_t last = 0;
    for (const std::string& child : children) {
      const auto at = std::find(kDialogSheetChildren.begin(), kDialogSheetChildren.end(), child);
      ASSERT_TRUE(at != kDialogSheetChildren.end()) << child << " is no child of a dialog sheet";
      const size_t place = static_cast<size_t>(at - kDialogSheetChildren.begin()) + 1;
      EXPECT_GT(place, last) << child << " stands out of order";
      last = place;
    }
    // What each holds stands in it still.
    const auto has = [&](const char* name) {
      return std::find(children.begin(), children.end(), name) != children.end();
    };
    EXPECT_TRUE(has("legacyDrawing") && (c.Name != "built" || has("controls")));
    if (c.Name != "built") EXPECT_TRUE(has("sheetProtection") && has("pageMargins"));
  }

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "openpyxl is not installed";
  std::vector<std::filesystem::path> paths;
  for (const TDialogCase& c : cases)
    paths.push_back(saved_package::SaveToTemp("quorvex_dialog_part_" + std::to_string(paths.size()),
                                              c.Package, ".xlsm"));
  const std::vector<std::string> want = {"['Data']\n",
                                         "['Sheet1', 'Chart1', 'Macro1', 'Dialog1']\n",
                                         "['Sheet1', 'Chart1', 'Macro1', 'Dialog1']\n"};
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(testing_paths::RunPython(python, R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
print(openpyxl.load_workbook(sys.argv[1], keep_vba=True).sheetnames)
)PY",
                                       {paths[i].string()}),
              want[i]);
  }
  std::vector<std::vector<std::string>> runs;
  for (const auto& path : paths) runs.push_back({path.string()});
  const std::vector<std::string> shown = testing_paths::RunLibreOfficeEach(python, "ods", R"PY(
if not os.path.exists(converted):
    print('NOT-OPENED')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(re.findall(r'<table:table table:name="([^"]*)"', content))
)PY",
                                                                           runs);
  for (const auto& path : paths) std::filesystem::remove(path);
  ASSERT_EQ(shown.size(), paths.size());
  if (shown[0] == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(shown[i], want[i]);
  }
}

}  // namespace package_controls_to_xls_test
