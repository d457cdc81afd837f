#pragma once
// The form controls of sheets read from XLS files, as a package holds them: each a shape of the
// sheet's legacy drawing (the form older readers and the program itself show), a control
// properties part ("/xl/ctrlProps/ctrlPropN.xml") with its settings and the cells it is tied to,
// and a `control` of the sheet's `controls` element naming the shape and relating the part,
// inside the markup-compatibility block that newer readers take and older ones pass over.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/sheet/XlsFormControls.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

struct TXlsxFormControls {
  /// The controls of `sheet` a package shows (TFormControlReader::ReadAll). Never raises.
  static std::vector<TFormControlInfo> Read(const TSheet& sheet);

  /// The kind (FormControl) a properties part's `objectType` names (ASCII case ignored); -1 for
  /// none known.
  static int32_t KindOfObjectType(UStringView objectType);
  /// What a properties part's `checked` (0 unchecked, 1 checked, 2 mixed) and `selType`
  /// (0 single, 1 multiple, 2 extended) name; 0 for a value not known.
  static int32_t CheckedOf(UStringView checked);
  static int32_t SelectionKindOf(UStringView selType);
  /// The same of a legacy drawing's shape: the kind its `ObjectType` names (-1 for none of the
  /// controls) and the selection kind its `SelType` names (0 for one not known).
  static int32_t KindOfVmlType(std::string_view objectType);
  static int32_t VmlSelectionKindOf(UStringView selType);
  /// The combo box style (TFormControlInfo::DropStyle) a properties part's `dropStyle` or a
  /// shape's `DropStyle` names (ASCII case ignored); 0, a plain drop-down, for one not known.
  static int32_t DropStyleOf(UStringView dropStyle);
  /// The items a `multiSel` (a shape's `MultiSel`) lists: 1-based numbers between commas, kept
  /// rising and once each; text that is no such number is passed over.
  static std::vector<int32_t> SelectedItemsOf(UStringView multiSel);

  /// The elements of a shape's data that place its text (`TextHAlign`, `TextVAlign`) for the
  /// TXO record's alignment numbers across and down (1 left or top, 2 centred, 3 right or bottom,
  /// 4 justified, 7 distributed); none for the shape's own (`ownAcross`, `ownDown`) or a number
  /// the records do not use.
  static std::string VmlTextAlignment(int32_t across, int32_t down, int32_t ownAcross,
                                      int32_t ownDown);
  /// The x:Anchor text of the legacy drawing for a box between two cell corners: column,
  /// offset, row, offset of each corner, offsets in pixels of the cells' sizes.
  static std::string VmlAnchor(const TSheet& sheet, const TColInfoList* columns, int32_t col1,
                               int32_t dx1, int32_t row1, int32_t dy1, int32_t col2, int32_t dx2,
                               int32_t row2, int32_t dy2);
  /// The text of the macro an object runs (a control's, a shape's, a picture's) from its BIFF8
  /// `tokens`: the formula's text, with a name of the workbook's own book (a procedure of its
  /// code) named as a package names it, through link 0 ("[0]!Module1.Run"). Empty for no tokens
  /// or ones that cannot be read or written as text. Never raises.
  static UString MacroText(const TBytes& tokens, const TFormulaContext& context);
  /// The text of an object's formula (a linked cell, a list's range, the cell its text is
  /// taken from) as a package writes it; empty for no tokens or ones that cannot be read or
  /// written as text. Never raises.
  static UString FormulaText(const TBytes& tokens, const TFormulaContext& context);
  /// The legacy drawing's shape type that controls' shapes (form controls and ActiveX controls
  /// alike) are drawn as.
  static constexpr const char* kControlShapeType =
      "<v:shapetype id=\"_x0000_t201\" coordsize=\"21600,21600\" o:spt=\"201\" "
      "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/>"
      "<v:path shadowok=\"f\" o:extrusionok=\"f\" strokeok=\"f\" fillok=\"f\" "
      "o:connecttype=\"rect\"/><o:lock v:ext=\"edit\" shapetype=\"t\"/></v:shapetype>";
  /// The legacy-drawing shapes of `controls` (with the control shape type when `withShapeType`),
  /// control i taking shape id `firstId` + i. Cells and macros whose formulas cannot be written
  /// as text are left out of the shapes.
  static std::string VmlShapes(const std::vector<TFormControlInfo>& controls, const TSheet& sheet,
                               const TColInfoList* columns, int64_t firstId,
                               const TFormulaContext& context, bool withShapeType);
  /// The `controls` element: control i names shape `firstId` + i and relates its properties
  /// part with sheet relationship `firstNumber` + i.
  static void WriteControlsElement(TOpenXmlWriter& w, const std::vector<TFormControlInfo>& controls,
                                   const TSheet& sheet, const TColInfoList* columns,
                                   int64_t firstId, int32_t firstNumber);
  /// The `control` elements alone, each in a block newer readers take, for a `controls` element
  /// the caller writes (one shared with ActiveX controls); numbered as WriteControlsElement.
  static void WriteControlElements(TOpenXmlWriter& w, const std::vector<TFormControlInfo>& controls,
                                   const TSheet& sheet, const TColInfoList* columns,
                                   int64_t firstId, int32_t firstNumber);
  /// The control properties parts, numbered from `partCount` + 1 on (advanced), each related
  /// from `sheetPart` with relationship `firstNumber` + i.
  static void WritePropertyParts(TOpenXmlWriter& w, const UString& sheetPart,
                                 const std::vector<TFormControlInfo>& controls, int32_t firstNumber,
                                 int32_t& partCount, const TFormulaContext& context);
};
