// Form controls of an XLS sheet saved into a package: each a shape of the legacy drawing with
// its kind, cells and settings, a control properties part related from the sheet, and a control
// of the sheet's controls element naming the shape; drop-downs the program draws itself stay
// out. LibreOffice shows them as form controls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/model/sheet/XlsFormControls.h"

namespace form_controls_test {

using saved_package::Parse;
using saved_package::Parts;
using saved_package::Rels;
using saved_package::SaveToTemp;
using saved_package::TNode;
using saved_package::TTemplateBook;

void Put(TBytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

/// An OBJ sub-record: kind, size, body.
TBytes Sub(uint32_t ft, const TBytes& body) {
  TBytes out;
  Put(out, ft, 2);
  Put(out, static_cast<uint32_t>(body.size()), 2);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

/// A formula as sub-records hold it: its size, the token count, 4 unused bytes, the tokens,
/// padded to an even size.
TBytes Formula(const TBytes& tokens) {
  TBytes f;
  Put(f, static_cast<uint32_t>(tokens.size()), 2);
  Put(f, 0, 4);
  f.insert(f.end(), tokens.begin(), tokens.end());
  if (f.size() % 2) f.push_back(0);
  TBytes out;
  Put(out, static_cast<uint32_t>(f.size()), 2);
  out.insert(out.end(), f.begin(), f.end());
  return out;
}

/// A link formula's sub-record: its size is the formula's, whose head follows at once.
TBytes LinkFormula(uint32_t ft, const TBytes& tokens) {
  TBytes f = Formula(tokens);
  f.erase(f.begin(), f.begin() + 2);
  return Sub(ft, f);
}

/// The tokens of an absolute reference to one cell, and to a range of one column.
TBytes Cell(uint32_t row, uint32_t col) {
  TBytes t = {0x24};
  Put(t, row, 2);
  Put(t, col, 2);
  return t;
}
TBytes Column(uint32_t top, uint32_t bottom, uint32_t col) {
  TBytes t = {0x25};
  Put(t, top, 2);
  Put(t, bottom, 2);
  Put(t, col, 2);
  Put(t, col, 2);
  return t;
}

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/// Scroll settings: value, minimum, maximum, step, page, across.
TBytes ScrollData(int32_t value, int32_t min, int32_t max, int32_t step, int32_t page,
                  bool across) {
  TBytes body(4, 0);
  for (const int32_t v : {value, min, max, step, page, across ? 1 : 0, 0, 1})
    Put(body, static_cast<uint32_t>(v), 2);
  return Sub(0x000C, body);
}

/// A combo box's list data: the list's cells, its kind (1 a user's drop-down, 3 an autofilter's)
/// and the lines it drops.
TBytes ComboData(const TBytes& range, uint32_t listKind, uint32_t dropLines) {
  TBytes body;
  Put(body, 0, 2);  // the size word the list data does not keep to
  const TBytes f = Formula(range);
  body.insert(body.end(), f.begin() + 0, f.end());
  // Formula() put the size first: the list data wants it there too (it is the formula's size).
  for (const uint32_t v : {5u, 2u, listKind << 8, 0u, 0u, dropLines, 0u, 0u}) Put(body, v, 2);
  body.push_back(0);
  body.push_back(0);
  TBytes out;
  Put(out, 0x0013, 2);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

/// Adds a control of `kind` over `cells` with `tail` (its sub-records after the common data).
void AddControl(TTemplateBook& book, int32_t kind, const TXlsCellRange& cells, const TBytes& tail) {
  constexpr size_t kCommonDataSize = 22;
  TSheet& sheet = book.Sheet();
  const int32_t id = sheet.AddAutoShape(201, cells, kind);
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    TxBaseRecord& obj = *sheet.Drawing.Get_Item(i);
    if (obj.Id != BiffId::kObj || obj.GetWord(6) != id) continue;
    obj.Data.resize(kCommonDataSize);
    obj.Data.insert(obj.Data.end(), tail.begin(), tail.end());
    obj.Data.insert(obj.Data.end(), 4, 0);
  }
}

TEST(XlsxFormControls, ControlsBecomeLegacyShapesWithTheirPropertiesParts) {
  TTemplateBook book;
  TSheet& sheet = book.Sheet();
  const TBytes checkTail = Join({Sub(0x000A, TBytes(12, 0)), Sub(0x0012, {1, 0, 0, 0, 0, 0, 0, 0}),
                                 LinkFormula(0x0014, Cell(0, 4))});
  const TBytes scrollTail =
      Join({ScrollData(3, 0, 10, 1, 2, false), LinkFormula(0x000E, Cell(1, 4))});
  const TBytes comboTail = Join({ScrollData(0, 0, 0, 0, 0, false), LinkFormula(0x000E, Cell(2, 4)),
                                 ComboData(Column(0, 4, 6), 1, 6)});
  const TBytes arrowTail = Join({ScrollData(0, 0, 0, 0, 0, false), ComboData({}, 3, 8)});
  AddControl(book, FormControl::kCheckBox, TXlsCellRange::Create(1, 1, 2, 2), checkTail);
  AddControl(book, FormControl::kScrollBar, TXlsCellRange::Create(4, 1, 9, 1), scrollTail);
  AddControl(book, FormControl::kComboBox, TXlsCellRange::Create(1, 3, 2, 4), comboTail);
  AddControl(book, FormControl::kComboBox, TXlsCellRange::Create(0, 0, 0, 0), arrowTail);
  const std::vector<TFormControlInfo> controls = TFormControlReader::ReadAll(sheet.Drawing);
  ASSERT_EQ(controls.size(), 3u) << "the autofilter's arrow is no control";
  EXPECT_EQ(controls[0].Checked, 1);
  EXPECT_EQ(controls[1].Max, 10);
  EXPECT_EQ(controls[2].DropLines, 6);
  EXPECT_EQ(controls[2].Selected, 2);

  const auto parts = Parts(book.Save());
  const TNode part = Parse(parts.at("xl/worksheets/sheet1.xml"));
  const auto rels = Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  EXPECT_EQ(rels.at(part.Kid("legacyDrawing").Att("r:id")),
            "vmlDrawing|../drawings/vmlDrawing1.vml");
  // controls, inside the block newer readers take.
  const TNode& block = part.Kid("AlternateContent");
  const auto inner = block.Kid("Choice").Kid("controls").All("AlternateContent");
  ASSERT_EQ(inner.size(), 3u);
  std::vector<std::string> properties;
  for (size_t i = 0; i < inner.size(); ++i) {
    const TNode& control = inner[i]->Kid("Choice").Kid("control");
    EXPECT_EQ(control.Att("shapeId"), std::to_string(1025 + i));
    EXPECT_EQ(control.Kid("controlPr").Kid("anchor").Kid("from").Kid("col").Text,
              std::to_string(controls[i].Shape.Col1));
    const std::string rel = rels.at(control.Att("r:id"));
    ASSERT_EQ(rel.substr(0, rel.find('|')), "ctrlProp");
    properties.push_back("xl/" + rel.substr(rel.find("../") + 3));
  }
  const TNode check = Parse(parts.at(properties[0]));
  EXPECT_EQ(check.Att("objectType"), "CheckBox");
  EXPECT_EQ(check.Att("checked"), "Checked");
  EXPECT_EQ(check.Att("fmlaLink"), "$E$1");
  const TNode scroll = Parse(parts.at(properties[1]));
  EXPECT_EQ(scroll.Att("objectType"), "Scroll");
  EXPECT_EQ(scroll.Att("val"), "3");
  EXPECT_EQ(scroll.Att("max"), "10");
  EXPECT_EQ(scroll.Att("page"), "2");
  const TNode combo = Parse(parts.at(properties[2]));
  EXPECT_EQ(combo.Att("objectType"), "Drop");
  EXPECT_EQ(combo.Att("fmlaRange"), "$G$1:$G$5");
  EXPECT_EQ(combo.Att("fmlaLink"), "$E$3");
  EXPECT_EQ(combo.Att("dropLines"), "6");
  EXPECT_NE(parts.at("[Content_Types].xml").find("application/vnd.ms-excel.controlproperties+xml"),
            std::string::npos);

  // Each control's shape, under the id its control names.
  const std::string& vmlText = parts.at("xl/drawings/vmlDrawing1.vml");
  for (const char* id : {"\"_x0000_s1025\"", "\"_x0000_s1026\"", "\"_x0000_s1027\""})
    EXPECT_NE(vmlText.find(id), std::string::npos) << id;
  const TNode vml = Parse(vmlText);
  std::vector<std::string> kinds;
  for (const TNode* shape : vml.All("shape"))
    kinds.push_back(shape->Kid("ClientData").Att("ObjectType"));
  EXPECT_EQ(kinds, (std::vector<std::string>{"Checkbox", "Scroll", "Drop"}));
  EXPECT_EQ(vml.All("shape")[0]->Kid("ClientData").Kid("FmlaLink").Text, "$E$1");
  EXPECT_EQ(vml.All("shape")[2]->Kid("ClientData").Kid("FmlaRange").Text, "$G$1:$G$5");

  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto path = SaveToTemp("quorvex_controls", book.Save());
  const std::string out =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(sorted(re.findall(r'<form:(checkbox|value-range|listbox|combobox|button)[ >]', content)))
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(out, "['checkbox', 'listbox', 'value-range']\n") << "the controls LibreOffice shows";
}

// A list that selects more than one item holds a byte per line in its OBJ record: a list of
// very many lines still fits one record, its selected item within the lines it states.
TEST(XlsxFormControls, AWrittenListOfManyLinesFitsItsRecord) {
  TTemplateBook book;
  TSheet& sheet = book.Sheet();
  TFormControlInfo list;
  list.Shape.ObjectKind = FormControl::kListBox;
  list.Shape.Col1 = 1;
  list.Shape.Row1 = 1;
  list.Shape.Col2 = 3;
  list.Shape.Row2 = 9;
  list.SelectionKind = 1;
  list.ListLines = 30000;
  list.Selected = 20000;
  list.ListRange = Column(0, 29999, 6);
  const TDrawing::TNewShape shape = TFormControlWriter::NewShape(list);
  EXPECT_LE(shape.ObjectTail.size() + 22, 8224u) << "the OBJ record's size";
  sheet.Drawing.AddShapes(sheet.Get_Globals(), {shape});
  const std::vector<TFormControlInfo> read = TFormControlReader::ReadAll(sheet.Drawing);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].SelectionKind, 1);
  EXPECT_EQ(read[0].ListRange, list.ListRange);
  EXPECT_LE(read[0].Selected, read[0].ListLines);
  EXPECT_EQ(read[0].Shape.Row2, 9);
}

}  // namespace form_controls_test
