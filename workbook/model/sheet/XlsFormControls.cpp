#include "workbook/model/sheet/XlsFormControls.h"

#include <algorithm>
#include <unordered_map>

namespace {

// OBJ sub-records a control's settings live in.
constexpr int32_t kFtMacro = 0x0004;
constexpr int32_t kFtScrollData = 0x000C;
constexpr int32_t kFtScrollFormula = 0x000E;
constexpr int32_t kFtGroupBoxData = 0x000F;
constexpr int32_t kFtRadioData = 0x0011;
constexpr int32_t kFtCheckData = 0x0012;
constexpr int32_t kFtListData = 0x0013;
constexpr int32_t kFtCheckFormula = 0x0014;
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

/// Reads the settings of an OBJ record's sub-records into `c`; false for a list the program
/// draws itself.
bool ReadObject(const TxBaseRecord& obj, TFormControlInfo& c) {
  const auto signedWord = [&](int32_t at) { return static_cast<int16_t>(obj.GetWord(at)); };
  const auto formulaAt = [&](int32_t head, int32_t end) {
    return TDrawingPictureReader::FormulaTokens(obj, head, end);
  };
  for (const TObjSubRecord& sub : TDrawingPictureReader::SubRecords(obj)) {
    const int32_t body = sub.Body;
    const int32_t end = sub.End;
    const int32_t cb = end - body;
    switch (sub.Kind) {
      case kFtMacro:
        if (cb > 0) c.Macro = formulaAt(body, end);
        break;
      case kFtScrollFormula:
      case kFtCheckFormula:
        c.LinkedCell = formulaAt(body + 2, end);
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
        if (formulaSize > 0) c.ListRange = formulaAt(body + 2, end);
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
  }
  return true;
}

}  // namespace

std::vector<TFormControlInfo> TFormControlReader::ReadAll(const TDrawing& drawing) {
  std::vector<TFormControlInfo> controls;
  std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(drawing);
  if (std::none_of(shapes.begin(), shapes.end(),
                   [](const TDrawingShapeInfo& s) { return IsControl(s.ObjectKind); }))
    return controls;
  const auto objects = TDrawingPictureReader::ObjectsById(drawing);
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
