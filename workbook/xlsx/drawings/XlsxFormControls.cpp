/*
 * Carries a sheet's form controls from the drawing records into the three places a package keeps
 * them: shapes of the legacy VML drawing, control elements of the sheet, and one properties part
 * per control. The three writers are tied together only by a control's position in the vector:
 * position i gives shape id firstId + i and relationship number firstNumber + i. They must
 * therefore get the same vector, in the same order, with matching first numbers. The remaining
 * functions go the other way, turning the words of a package back into the model's numbers through
 * the same tables the writers index.
 */
#include "workbook/xlsx/drawings/XlsxFormControls.h"

#include <algorithm>
#include <array>
#include <set>

#include "rtl/UString.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace {

constexpr UStringView kControlPropertiesType = u"application/vnd.ms-excel.controlproperties+xml";
constexpr UStringView kControlPropertiesNamespace =
    u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr UStringView kCompatibilityNamespace =
    u"http://schemas.openxmlformats.org/markup-compatibility/2006";

/// The names of a control's kind: in the legacy drawing, in its properties part, and the name a
/// control without one of its own is shown under (with its number on the sheet). One table for
/// both ways between the records and the package.
struct TKindNames {
  int32_t Kind;
  const char* Vml;
  const char16_t* Properties;
  const char16_t* Shown;
};
// The combo box row has to stay, since NamesOf dereferences it as its fallback. The shown names
// end with a space because NameOf appends the number directly.
constexpr std::array<TKindNames, 11> kKinds = {{
    {FormControl::kButton, "Button", u"Button", u"Button "},
    {FormControl::kCheckBox, "Checkbox", u"CheckBox", u"Check Box "},
    {FormControl::kOptionButton, "Radio", u"Radio", u"Option Button "},
    {FormControl::kLabel, "Label", u"Label", u"Label "},
    {FormControl::kSpinner, "Spin", u"Spin", u"Spinner "},
    {FormControl::kScrollBar, "Scroll", u"Scroll", u"Scroll Bar "},
    {FormControl::kListBox, "List", u"List", u"List Box "},
    {FormControl::kGroupBox, "GBox", u"GBox", u"Group Box "},
    {FormControl::kComboBox, "Drop", u"Drop", u"Drop Down "},
    {FormControl::kEditBox, "Edit", u"EditBox", u"Edit Box "},
    {FormControl::kDialogBox, "Dialog", u"Dialog", u"Dialog "},
}};

/// The names of `kind`; a combo box's for a kind not in the table.
const TKindNames& NamesOf(int32_t kind) {
  // Picked up on the way through the table, so that an unknown kind needs no second search.
  const TKindNames* comboBox = nullptr;
  for (const TKindNames& k : kKinds) {
    if (k.Kind == kind) return k;
    if (k.Kind == FormControl::kComboBox) comboBox = &k;
  }
  return *comboBox;
}

/// The check states and list selection kinds of properties parts, by their number in the model.
constexpr std::array<const char16_t*, 3> kChecked = {u"Unchecked", u"Checked", u"Mixed"};
// A position here is the model's number in both directions: the writers index by it and PositionIn
// returns it. Reordering one table without its legacy counterpart would make the two drawings of a
// control disagree.
constexpr std::array<const char16_t*, 3> kSelection = {u"single", u"multi", u"extended"};
/// The selection kinds as the legacy drawing names them.
constexpr std::array<const char16_t*, 3> kVmlSelection = {u"Single", u"Multi", u"Extend"};
/// The combo box styles: as properties parts name them, and as the legacy drawing does.
constexpr std::array<const char16_t*, 3> kDropStyles = {u"combo", u"comboedit", u"simple"};
// Has to stay parallel to kDropStyles: DropStyleIndex is bounded by that table's size and indexes
// both.
constexpr std::array<const char*, 3> kVmlDropStyles = {"Combo", "ComboEdit", "Simple"};

/// The position of `text` in `names` (ASCII case ignored), or -1.
template <size_t N>
int32_t PositionIn(const std::array<const char16_t*, N>& names, UStringView text) {
  for (size_t i = 0; i < N; ++i)
    if (rtl::SameTextAscii(text, names[i])) return static_cast<int32_t>(i);
  return -1;
}

// The VML is joined from plain strings, so workbook text such as captions and formulas has to pass
// through here; "A&B" would otherwise break the XML. Numbers and the fixed names of the tables are
// added without it.
std::string Escaped(UStringView text) { return rtl::ToUtf8(TXmlWriter::EscapeAttribute(text)); }

// Brings a style outside the tables to the nearest end: 7 gives 2 (simple), -1 gives 0 (combo).
size_t DropStyleIndex(const TFormControlInfo& c) {
  return static_cast<size_t>(
      std::clamp(c.DropStyle, 0, static_cast<int32_t>(kDropStyles.size()) - 1));
}

// The kinds with a current value, limits and a step. Both the legacy shape and the properties part
// ask this, so a kind added here gains the settings in both.
bool HasValue(int32_t kind) {
  return kind == FormControl::kSpinner || kind == FormControl::kScrollBar;
}
// The kinds with a selected item. Multiple selection belongs to list boxes alone, and drop
// settings to combo boxes alone.
bool IsList(int32_t kind) {
  return kind == FormControl::kListBox || kind == FormControl::kComboBox;
}
// The kinds whose check state is written.
bool IsCheck(int32_t kind) {
  return kind == FormControl::kCheckBox || kind == FormControl::kOptionButton;
}

/// The name a control is shown under: its own, else its kind and its number on the sheet.
UString NameOf(const TFormControlInfo& c, size_t index) {
  // The number is the position among all controls of the sheet, not among those of one kind: an
  // unnamed button in third place is "Button 3" even if it is the only button.
  if (!c.Shape.Name.empty()) return c.Shape.Name;
  for (const TKindNames& k : kKinds)
    if (k.Kind == c.Shape.ObjectKind)
      return k.Shown + rtl::IntToStr(static_cast<int64_t>(index + 1));
  // A kind outside the table gets a neutral name here, although NamesOf gives such a control the
  // combo box's type names.
  return u"Control " + rtl::IntToStr(static_cast<int64_t>(index + 1));
}

/// The items of `c` selected, as `multiSel` lists them ("1,3").
UString SelectedItemsText(const TFormControlInfo& c) {
  UString text;
  for (const int32_t item : c.SelectedItems)
    text += (text.empty() ? u"" : u",") + rtl::IntToStr(item);
  return text;
}

}  // namespace

// The order of this list is what shape ids and relationship numbers are later counted from, so it
// must not be sorted or filtered between the calls that write it.
std::vector<TFormControlInfo> TXlsxFormControls::Read(const TSheet& sheet) {
  return TFormControlReader::ReadAll(sheet.Drawing);
}

// Takes the type word of a properties part, ignoring ASCII case; -1 means the word is not known.
int32_t TXlsxFormControls::KindOfObjectType(UStringView objectType) {
  for (const TKindNames& k : kKinds)
    if (rtl::SameTextAscii(objectType, k.Properties)) return k.Kind;
  return -1;
}

// Takes the type word of the legacy drawing and, unlike KindOfObjectType, compares it exactly:
// "Checkbox" is found, "CheckBox" gives -1.
int32_t TXlsxFormControls::KindOfVmlType(std::string_view objectType) {
  for (const TKindNames& k : kKinds)
    if (objectType == k.Vml) return k.Kind;
  return -1;
}

// An unknown word is -1 from PositionIn, which max turns into 0, single selection; "Extend" gives
// 2.
int32_t TXlsxFormControls::VmlSelectionKindOf(UStringView selType) {
  return std::max(PositionIn(kVmlSelection, selType), 0);
}

// Surrounding blanks are trimmed before the lookup, so " comboedit " gives 1. An unknown word
// gives 0, the plain combo.
int32_t TXlsxFormControls::DropStyleOf(UStringView dropStyle) {
  return std::max(PositionIn(kDropStyles, rtl::Trim(UString(dropStyle))), 0);
}

// Reverses SelectedItemsText. The set sorts the items and drops repeats, and entries that are not
// positive numbers are passed over: "3, 1,,x,3" gives 1 and 3.
std::vector<int32_t> TXlsxFormControls::SelectedItemsOf(UStringView multiSel) {
  std::set<int32_t> items;
  // The bound is inclusive so that an empty entry after a last comma is still a valid start for
  // substr. After the last entry `at` is size + 1, which ends the loop.
  for (size_t at = 0; at <= multiSel.size();) {
    const size_t comma = std::min(multiSel.find(u',', at), multiSel.size());
    int32_t item = 0;
    if (rtl::TryStrToInt(rtl::Trim(UString(multiSel.substr(at, comma - at))), item) && item > 0)
      items.insert(item);
    at = comma + 1;
  }
  return {items.begin(), items.end()};
}

// Unknown or empty words count as unchecked (0); "Mixed" gives 2.
int32_t TXlsxFormControls::CheckedOf(UStringView checked) {
  return std::max(PositionIn(kChecked, checked), 0);
}

// The properties part's words differ from the legacy ones ("extended" against "Extend"), hence a
// lookup apart from VmlSelectionKindOf. Unknown words give 0.
int32_t TXlsxFormControls::SelectionKindOf(UStringView selType) {
  return std::max(PositionIn(kSelection, selType), 0);
}

// Writes an alignment only where it differs from the one the kind has by itself. With across 2 and
// ownAcross 1 the result holds "Center"; with both 2 that element is left out.
std::string TXlsxFormControls::VmlTextAlignment(int32_t across, int32_t down, int32_t ownAcross,
                                                int32_t ownDown) {
  // By the TXO record's numbers: 1 left or top, 2 centred, 3 right or bottom, 4 justified,
  // 7 distributed.
  static constexpr std::array<const char*, 8> kAcross = {
      "", "Left", "Center", "Right", "Justify", "", "", "Distributed"};
  static constexpr std::array<const char*, 8> kDown = {"",        "Top", "Center", "Bottom",
                                                       "Justify", "",    "",       "Distributed"};
  // Numbers outside the table, and the gaps at 0, 5 and 6, give an empty name, for which no
  // element is written.
  const auto name = [](const std::array<const char*, 8>& names, int32_t value) {
    return value >= 0 && value < static_cast<int32_t>(names.size())
               ? std::string(names[static_cast<size_t>(value)])
               : std::string();
  };
  std::string text;
  if (across != ownAcross)
    if (const std::string a = name(kAcross, across); !a.empty())
      text += "<x:TextHAlign>" + a + "</x:TextHAlign>";
  if (down != ownDown)
    if (const std::string d = name(kDown, down); !d.empty())
      text += "<x:TextVAlign>" + d + "</x:TextVAlign>";
  return text;
}

// Builds the eight numbers of a legacy anchor: column, pixels into it, row, pixels into it, first
// for the top left corner and then for the bottom right. The offsets come in as 1024ths of a
// column's width and 256ths of a row's height, so they depend on the sizes of the very cells the
// corners lie in.
std::string TXlsxFormControls::VmlAnchor(const TSheet& sheet, const TColInfoList* columns,
                                         int32_t col1, int32_t dx1, int32_t row1, int32_t dy1,
                                         int32_t col2, int32_t dx2, int32_t row2, int32_t dy2) {
  // The size is multiplied before dividing, because 512 / 1024 in whole numbers would be 0 instead
  // of half a column. Clamping keeps the corner inside its cell: an offset of 2000 counts as 1024,
  // the right edge.
  auto x = [&](int32_t col, int32_t dx) {
    return std::to_string(TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, col) *
                          std::clamp(dx, 0, 1024) / 1024 / TXlsxSheetDrawingWriter::kEmuPerPixel);
  };
  auto y = [&](int32_t row, int32_t dy) {
    return std::to_string(TXlsxSheetDrawingWriter::RowHeightEmu(sheet, row) *
                          std::clamp(dy, 0, 256) / 256 / TXlsxSheetDrawingWriter::kEmuPerPixel);
  };
  return std::to_string(col1) + ", " + x(col1, dx1) + ", " + std::to_string(row1) + ", " +
         y(row1, dy1) + ", " + std::to_string(col2) + ", " + x(col2, dx2) + ", " +
         std::to_string(row2) + ", " + y(row2, dy2);
}

// Gives empty text both for a formula that is absent and for one that cannot be parsed or written
// as text. A bad formula thus costs the control that one setting and does not stop the save.
UString TXlsxFormControls::FormulaText(const TBytes& tokens, const TFormulaContext& context) {
  if (tokens.empty()) return {};
  try {
    const TParsedTokenList parsed = TFormulaConvertBiff8ToInternal::ParseRPN(
        TByteSpan(tokens), 0, static_cast<int32_t>(tokens.size()));
    return TFormulaConvertInternalToText::AsXlsxString(parsed, context, 0, 0);
  } catch (const std::exception&) {
    return {};
  }
}

// Gives a macro reference as text. Only a formula made of a single NameX token can get the
// own-book prefix; other formulas, and a context without references, keep the plain text.
UString TXlsxFormControls::MacroText(const TBytes& tokens, const TFormulaContext& context) {
  UString text = FormulaText(tokens, context);
  constexpr size_t kNameXSize = 7;
  // BaseId is compared instead of the raw byte, because one token occurs under several ids
  // according to its operand class.
  if (text.empty() || tokens.size() != kNameXSize || ptg::BaseId(tokens[0]) != ptg::NameX ||
      !context.References)
    return text;
  // A name of the workbook's own book is a procedure of its code.
  const TXtiInfo book = context.References->GetXti(BitOps::GetWord(TByteSpan(tokens), 1));
  // The word after the token's id byte selects the book. If it is the local one with no sheet
  // given, a procedure Macro1 is written as "[0]!Macro1".
  return book.Kind == TXtiInfo::TKind::Local && book.FirstSheet < 0 ? u"[0]!" + text : text;
}

// Builds the legacy shapes as one string for the caller to place in a drawing. No controls give an
// empty string, without even the shape type.
std::string TXlsxFormControls::VmlShapes(const std::vector<TFormControlInfo>& controls,
                                         const TSheet& sheet, const TColInfoList* columns,
                                         int64_t firstId, const TFormulaContext& context,
                                         bool withShapeType) {
  std::string vml;
  if (controls.empty()) return vml;
  // Each shape below refers to its type by id, so the drawing needs the definition. A caller whose
  // drawing has it already passes false.
  if (withShapeType) vml += TXlsxFormControls::kControlShapeType;
  int64_t id = firstId;
  for (const TFormControlInfo& c : controls) {
    const TDrawingShapeInfo& s = c.Shape;
    const int32_t kind = s.ObjectKind;
    // Ids run on from firstId while stacking restarts at 1: with firstId 1025, the third control
    // has id 1027 and z-index 3. Later controls therefore lie above earlier ones.
    vml += "<v:shape id=\"_x0000_s" + std::to_string(id) +
           "\" type=\"#_x0000_t201\" style=\"position:absolute;z-index:" +
           std::to_string(id - firstId + 1) + "\"";
    if (kind == FormControl::kButton)
      vml += " o:button=\"t\" fillcolor=\"buttonFace [67]\" strokecolor=\"windowText [64]\"";
    else
      vml += " filled=\"f\" stroked=\"f\"";
    vml += " o:insetmode=\"auto\">";
    if (!s.Text.empty()) {
      vml += "<v:textbox o:singleclick=\"f\"><div>";
      UStringView text = s.Text;
      // Splits the caption at line feeds and drops a carriage return before them: "A\r\nB" becomes
      // "A<br/>B". The exit is tested after a line is written, so a final line feed still yields
      // its break and an empty last line.
      for (size_t at = 0;;) {
        const size_t end = std::min(text.find(u'\n', at), text.size());
        UStringView line = text.substr(at, end - at);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        vml += Escaped(line);
        if (end >= text.size()) break;
        vml += "<br/>";
        at = end + 1;
      }
      vml += "</div></v:textbox>";
    }
    vml += std::string("<x:ClientData ObjectType=\"") + NamesOf(kind).Vml + "\">";
    if ((s.AnchorFlags & 1) == 0) vml += "<x:MoveWithCells/>";
    if ((s.AnchorFlags & 2) == 0) vml += "<x:SizeWithCells/>";
    vml += "<x:Anchor>" +
           VmlAnchor(sheet, columns, s.Col1, s.Dx1, s.Row1, s.Dy1, s.Col2, s.Dx2, s.Row2, s.Dy2) +
           "</x:Anchor><x:AutoFill>False</x:AutoFill>";
    // Here and for the three formulas below, empty text leaves the element out, so no control is
    // tied to an empty reference. Only the macro goes through MacroText, as it alone may name a
    // procedure of the book.
    if (const UString macro = MacroText(c.Macro, context); !macro.empty())
      vml += "<x:FmlaMacro>" + Escaped(macro) + "</x:FmlaMacro>";
    if (const UString link = FormulaText(c.LinkedCell, context); !link.empty())
      vml += "<x:FmlaLink>" + Escaped(link) + "</x:FmlaLink>";
    if (const UString range = FormulaText(c.ListRange, context); !range.empty())
      vml += "<x:FmlaRange>" + Escaped(range) + "</x:FmlaRange>";
    if (const UString link = FormulaText(c.TextLink, context); !link.empty())
      vml += "<x:FmlaTxbx>" + Escaped(link) + "</x:FmlaTxbx>";
    // Where the caption stands, where it is not the kind's own (a button's centred both ways,
    // the others' left and centred down).
    vml += TXlsxFormControls::VmlTextAlignment(c.HorizontalAlignment, c.VerticalAlignment,
                                               kind == FormControl::kButton ? 2 : 1, 2);
    if (!c.Printed) vml += "<x:PrintObject>False</x:PrintObject>";
    if (c.Accelerator > 0) vml += "<x:Accel>" + std::to_string(c.Accelerator) + "</x:Accel>";
    // The legacy drawing takes the state as a number, the properties part as a word; unchecked is
    // left unsaid in both.
    if (IsCheck(kind) && c.Checked != 0)
      vml += "<x:Checked>" + std::to_string(c.Checked) + "</x:Checked>";
    if (kind == FormControl::kOptionButton && c.FirstButton) vml += "<x:FirstButton/>";
    if (HasValue(kind)) {
      vml += "<x:Val>" + std::to_string(c.Value) + "</x:Val><x:Min>" + std::to_string(c.Min) +
             "</x:Min><x:Max>" + std::to_string(c.Max) + "</x:Max><x:Inc>" +
             std::to_string(c.Step) + "</x:Inc>";
      // Page step and direction exist for scroll bars only; a spinner stops at its step.
      if (kind == FormControl::kScrollBar) {
        vml += "<x:Page>" + std::to_string(c.Page) + "</x:Page>";
        if (c.Horizontal) vml += "<x:Horiz/>";
      }
    }
    if (IsList(kind)) {
      // Selected counts from 1, and 0 means nothing is selected, so no element is written for it.
      if (c.Selected > 0) vml += "<x:Sel>" + std::to_string(c.Selected) + "</x:Sel>";
      if (kind == FormControl::kListBox)
        vml += "<x:SelType>" + rtl::ToUtf8(kVmlSelection[static_cast<size_t>(c.SelectionKind)]) +
               "</x:SelType>";
      if (kind == FormControl::kListBox && !c.SelectedItems.empty())
        vml += "<x:MultiSel>" + rtl::ToUtf8(SelectedItemsText(c)) + "</x:MultiSel>";
      if (kind == FormControl::kComboBox) {
        vml += std::string("<x:DropStyle>") + kVmlDropStyles[DropStyleIndex(c)] +
               "</x:DropStyle><x:DropLines>" + std::to_string(c.DropLines) + "</x:DropLines>";
        if (c.DropWidth > 0) vml += "<x:WidthMin>" + std::to_string(c.DropWidth) + "</x:WidthMin>";
      }
    }
    if (c.Flat) vml += "<x:NoThreeD/>";
    vml += "</x:ClientData></v:shape>";
    // Has to advance for each control without exception, because WriteControlElements computes the
    // same id as firstId + i.
    ++id;
  }
  return vml;
}

namespace {

/// Opens a block newer readers take, which older ones pass over.
void OpenFormControlChoice(TOpenXmlWriter& w) {
  // Leaves two elements open, AlternateContent and Choice. Each caller has to close both, after
  // whatever it wrote inside.
  w.WriteStartElement(u"AlternateContent", u"mc", kCompatibilityNamespace, false);
  // Requires names a namespace by its prefix, so x14 has to be declared by the time a reader meets
  // it.
  w.WriteAttRaw(u"xmlns", u"", u"x14", kControlPropertiesNamespace);
  w.WriteStartElement(u"Choice", u"mc", false);
  w.WriteAtt(u"Requires", u"x14");
}

}  // namespace

// Writes the whole controls element of a sheet, or nothing for a sheet without controls, so that
// no empty element is left.
void TXlsxFormControls::WriteControlsElement(TOpenXmlWriter& w,
                                             const std::vector<TFormControlInfo>& controls,
                                             const TSheet& sheet, const TColInfoList* columns,
                                             int64_t firstId, int32_t firstNumber) {
  if (controls.empty()) return;
  // The settings of a control are of a later version: a reader that does not know them passes
  // the whole element over and keeps the legacy drawing's shapes.
  OpenFormControlChoice(w);
  w.WriteStartElement(u"controls", false);
  WriteControlElements(w, controls, sheet, columns, firstId, firstNumber);
  w.WriteEndElement();  // controls
  w.WriteEndElement();  // Choice
  w.WriteEndElement();  // AlternateContent
}

// Writes the control elements alone, for a caller that has the controls element open. Each one
// sits in a Choice block of its own, inside the one WriteControlsElement puts around them all.
void TXlsxFormControls::WriteControlElements(TOpenXmlWriter& w,
                                             const std::vector<TFormControlInfo>& controls,
                                             const TSheet& sheet, const TColInfoList* columns,
                                             int64_t firstId, int32_t firstNumber) {
  const TOpenXmlNamespaces& ns = w.Namespaces();
  const auto openChoice = [&] { OpenFormControlChoice(w); };
  for (size_t i = 0; i < controls.size(); ++i) {
    const TDrawingShapeInfo& s = controls[i].Shape;
    openChoice();
    w.WriteStartElement(u"control", false);
    // The same id VmlShapes gives the shape at this position; it is the link between the sheet's
    // element and the legacy drawing.
    w.WriteAtt(u"shapeId", firstId + static_cast<int64_t>(i));
    // Has to match the number under which WritePropertyParts relates this control's part from the
    // sheet.
    w.WriteRelationship(u"id", firstNumber + static_cast<int32_t>(i));
    w.WriteAtt(u"name", NameOf(controls[i], i));
    w.WriteStartElement(u"controlPr", false);
    w.WriteAtt(u"defaultSize", false);
    if (!controls[i].Printed) w.WriteAtt(u"print", false);
    w.WriteAtt(u"autoPict", false);
    if (!s.Text.empty()) w.WriteAtt(u"altText", s.Text);
    w.WriteStartElement(u"anchor", false);
    // The flags work in the negative: a set bit 0 holds the control in place and a set bit 1 keeps
    // its size. Flags of 2 therefore write moveWithCells alone.
    if ((s.AnchorFlags & 1) == 0) w.WriteAtt(u"moveWithCells", true);
    if ((s.AnchorFlags & 2) == 0) w.WriteAtt(u"sizeWithCells", true);
    w.WriteStartElement(u"from", false);
    // Both corners are given in the spreadsheet drawing namespace, unlike the elements around
    // them.
    TXlsxSheetDrawingWriter::WriteMarkerCells(w, sheet, columns, s.Col1, s.Dx1, s.Row1, s.Dy1,
                                              ns.SpreadsheetDrawingNamespace);
    w.WriteEndElement();
    w.WriteStartElement(u"to", false);
    TXlsxSheetDrawingWriter::WriteMarkerCells(w, sheet, columns, s.Col2, s.Dx2, s.Row2, s.Dy2,
                                              ns.SpreadsheetDrawingNamespace);
    w.WriteEndElement();
    w.WriteEndElement();  // anchor
    w.WriteEndElement();  // controlPr
    w.WriteEndElement();  // control
    w.WriteEndElement();  // Choice
    w.WriteEndElement();  // AlternateContent
  }
}

// Creates one properties part per control and relates it from the sheet part. `partCount` is
// raised for each part and handed back, so a caller that passes it on from sheet to sheet keeps
// the numbering running: from 4, the next part is ctrlProp5.xml.
void TXlsxFormControls::WritePropertyParts(TOpenXmlWriter& w, const UString& sheetPart,
                                           const std::vector<TFormControlInfo>& controls,
                                           int32_t firstNumber, int32_t& partCount,
                                           const TFormulaContext& context) {
  // The relationship type beside the comments' in the namespace set written.
  const UString& comments = w.Namespaces().CommentsRel;
  // Keeps the comments type up to and including its last slash and puts "ctrlProp" after it, so
  // the type follows whichever namespace set is being written.
  const UString relationship = comments.substr(0, comments.rfind(u'/') + 1) + u"ctrlProp";
  for (size_t i = 0; i < controls.size(); ++i) {
    const TFormControlInfo& c = controls[i];
    const int32_t kind = c.Shape.ObjectKind;
    const UString name =
        w.CreateUniqueUri(u"/xl/ctrlProps/ctrlProp" + rtl::IntToStr(++partCount) + u".xml");
    w.CreatePart(name, kControlPropertiesType);
    w.WriteStartDocument(u"formControlPr", u"", kControlPropertiesNamespace);
    // All settings are attributes of the root element, so they have to be written before the
    // document is ended. The macro is not among them; VmlShapes puts it into the legacy shape.
    w.WriteAtt(u"objectType", NamesOf(kind).Properties);
    if (IsCheck(kind) && c.Checked != 0)
      w.WriteAtt(u"checked", kChecked[static_cast<size_t>(c.Checked)]);
    if (kind == FormControl::kComboBox) {
      w.WriteAtt(u"dropLines", c.DropLines);
      // Uses the same clamped index as the legacy shape, so both name the same style even for a
      // number out of range.
      w.WriteAtt(u"dropStyle", kDropStyles[DropStyleIndex(c)]);
    }
    if (kind == FormControl::kOptionButton && c.FirstButton) w.WriteAtt(u"firstButton", true);
    w.WriteAtt(u"fmlaLink", FormulaText(c.LinkedCell, context), true);
    w.WriteAtt(u"fmlaRange", FormulaText(c.ListRange, context), true);
    w.WriteAtt(u"fmlaTxbx", FormulaText(c.TextLink, context), true);
    if (kind == FormControl::kScrollBar && c.Horizontal) w.WriteAtt(u"horiz", true);
    if (HasValue(kind)) {
      w.WriteAtt(u"inc", c.Step);
      w.WriteAtt(u"max", c.Max);
      w.WriteAtt(u"min", c.Min);
    }
    if (c.Flat) w.WriteAtt(u"noThreeD", true);
    if (kind == FormControl::kScrollBar) w.WriteAtt(u"page", c.Page);
    // The list of several items belongs to list boxes, while the single position in `sel` is
    // written for combo boxes too.
    if (kind == FormControl::kListBox && !c.SelectedItems.empty())
      w.WriteAtt(u"multiSel", SelectedItemsText(c));
    if (IsList(kind) && c.Selected > 0) w.WriteAtt(u"sel", c.Selected);
    if (kind == FormControl::kListBox)
      w.WriteAtt(u"selType", kSelection[static_cast<size_t>(c.SelectionKind)]);
    if (HasValue(kind)) w.WriteAtt(u"val", c.Value);
    if (kind == FormControl::kComboBox && c.DropWidth > 0) w.WriteAtt(u"widthMin", c.DropWidth);
    w.WriteEndDocument();
    // The target is made relative to the sheet part, and the id comes from firstNumber + i, the
    // number the control element refers to.
    w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, name), 0,
                              relationship, w.GetRId(firstNumber + static_cast<int32_t>(i)));
  }
}
