#include "workbook/model/sheet/XlsFormControls.h"

#include <algorithm>
#include <unordered_map>

namespace {

// OBJ sub-records a control's settings live in.
constexpr int32_t kFtEnd = 0x0000;
constexpr int32_t kFtMacro = 0x0004;
constexpr int32_t kFtScrollData = 0x000C;
constexpr int32_t kFtScrollFormula = 0x000E;
constexpr int32_t kFtGroupBoxData = 0x000F;
constexpr int32_t kFtRadioData = 0x0011;
constexpr int32_t kFtCheckData = 0x0012;
constexpr int32_t kFtListData = 0x0013;
constexpr int32_t kFtCheckFormula = 0x0014;
// A formula inside a sub-record: 15 bits of token bytes, 4 unused bytes, the tokens.
constexpr int32_t kFormulaHeadSize = 6;
/// List kinds (the high byte of the list data's flags) of lists a user draws; the others are
/// drop-downs the program makes for autofilters, validations and pivot fields.
constexpr int32_t kPlainList = 0x00;
constexpr int32_t kRegularDropDown = 0x01;

bool IsControl(int32_t kind) {
  switch (kind) {
    case FormControl::kButton:
    case FormControl::kCheckBox:
    case FormControl::kOptionButton:
    case FormControl::kLabel:
    case FormControl::kSpinner:
    case FormControl::kScrollBar:
    case FormControl::kListBox:
    case FormControl::kGroupBox:
    case FormControl::kComboBox:
      return true;
    default:
      return false;
  }
}

/// The tokens of the formula whose head (token byte count) lies at `head`, inside the record
/// up to `end`; empty when it runs past.
TBytes FormulaAt(const TxBaseRecord& obj, int32_t head, int32_t end) {
  if (head < 0 || head + kFormulaHeadSize > end) return {};
  const int32_t cce = obj.GetWord(head) & 0x7FFF;
  const int32_t start = head + kFormulaHeadSize;
  if (start + cce > end) return {};
  return TBytes(obj.Data.begin() + start, obj.Data.begin() + start + cce);
}

/// Reads the settings of an OBJ record's sub-records into `c`; false for a list the program
/// draws itself.
bool ReadObject(const TxBaseRecord& obj, TFormControlInfo& c) {
  const int32_t size = obj.Get_DataSize();
  const auto signedWord = [&](int32_t at) { return static_cast<int16_t>(obj.GetWord(at)); };
  for (int32_t at = 0; at + 4 <= size;) {
    const int32_t ft = obj.GetWord(at);
    const int32_t cb = obj.GetWord(at + 2);
    if (ft == kFtEnd) break;
    // A list's data runs to the end of the record whatever its word says.
    const int32_t end = ft == kFtListData ? size : at + 4 + cb;
    if (end > size) break;
    const int32_t body = at + 4;
    switch (ft) {
      case kFtMacro:
        if (cb > 0) c.Macro = FormulaAt(obj, body, end);
        break;
      case kFtScrollFormula:
      case kFtCheckFormula:
        c.LinkedCell = FormulaAt(obj, body + 2, end);
        break;
      case kFtScrollData:
        if (cb >= 20) {
          c.Value = signedWord(body + 4);
          c.Min = signedWord(body + 6);
          c.Max = signedWord(body + 8);
          c.Step = signedWord(body + 10);
          c.Page = signedWord(body + 12);
          c.Horizontal = obj.GetWord(body + 14) != 0;
          c.Flat = (obj.GetWord(body + 18) & 0x0008) != 0;
        }
        break;
      case kFtCheckData:
        if (cb >= 8) {
          c.Checked = std::min(obj.GetWord(body), 2);
          c.Flat = (obj.GetWord(body + 6) & 0x0001) != 0;
        }
        break;
      case kFtRadioData:
        if (cb >= 4) c.FirstButton = obj.GetWord(body + 2) != 0;
        break;
      case kFtGroupBoxData:
        if (cb >= 6) c.Flat = (obj.GetWord(body + 4) & 0x0001) != 0;
        break;
      case kFtListData: {
        if (body + 2 > end) return true;
        const int32_t formulaSize = obj.GetWord(body);
        if (formulaSize > 0) c.ListRange = FormulaAt(obj, body + 2, end);
        // After the formula: lines, selection, flags, the id of the edit box.
        const int32_t rest = body + 2 + formulaSize;
        if (rest + 6 > end) return true;
        c.Selected = obj.GetWord(rest + 2);
        const int32_t flags = obj.GetWord(rest + 4);
        const int32_t listKind = (flags >> 8) & 0xFF;
        if (listKind != kPlainList && listKind != kRegularDropDown) return false;
        c.SelectionKind = std::min((flags >> 4) & 0x3, 2);
        // A combo box's drop data: its style, then the lines it drops.
        if (c.Shape.ObjectKind == FormControl::kComboBox && rest + 8 + 4 <= end)
          c.DropLines = obj.GetWord(rest + 8 + 2);
        return true;  // the list's data is the last sub-record
      }
      default:
        break;
    }
    at = end;
  }
  return true;
}

/// The OBJ records of the sheet's own drawing, by object id.
std::unordered_map<int32_t, const TxBaseRecord*> ObjectsById(const TDrawing& drawing) {
  std::unordered_map<int32_t, const TxBaseRecord*> objects;
  for (const TxBaseRecord* r : TDrawingPictureReader::SheetObjects(drawing))
    if (const std::optional<TObjectCommonData> common = TDrawingPictureReader::ObjectCommonData(*r))
      objects.emplace(common->Id, r);
  return objects;
}

}  // namespace

std::vector<TFormControlInfo> TFormControlReader::ReadAll(const TDrawing& drawing) {
  std::vector<TFormControlInfo> controls;
  std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(drawing);
  if (std::none_of(shapes.begin(), shapes.end(),
                   [](const TDrawingShapeInfo& s) { return IsControl(s.ObjectKind); }))
    return controls;
  const auto objects = ObjectsById(drawing);
  for (TDrawingShapeInfo& shape : shapes) {
    if (!IsControl(shape.ObjectKind)) continue;
    TFormControlInfo control;
    control.Shape = std::move(shape);
    const auto obj = objects.find(control.Shape.ObjectId);
    if (obj != objects.end() && !ReadObject(*obj->second, control)) continue;
    controls.push_back(std::move(control));
  }
  return controls;
}
