#include "workbook/model/sheet/XlsFormControls.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/sheet/XlsComment.h"

namespace {

// OBJ sub-records a control's settings live in.
constexpr int32_t kFtEnd = 0x0000;
constexpr int32_t kFtMacro = 0x0004;
constexpr int32_t kFtCheckBox = 0x000A;  // reserved bytes of check boxes and option buttons
constexpr int32_t kFtRadio = 0x000B;     // reserved bytes of option buttons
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
// List data flags: the items' texts follow, drawn flat, and the selection kind (bits 4 and 5).
constexpr int32_t kListItemTexts = 0x0002;
constexpr int32_t kListFlat = 0x0008;
constexpr int32_t kFtCommon = 0x0015;
// The common data's flag that the object prints.
constexpr int32_t kObjectPrints = 0x0010;
/// The combo box styles the drop data holds (its low two bits).
constexpr int32_t kDropStyleMask = 0x0003;
constexpr int32_t kMaxDropStyle = 2;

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
    case FormControl::kEditBox:
    case FormControl::kDialogBox:
      return true;
    default:
      return false;
  }
}

/// Reads the settings of an OBJ record's sub-records into `c`; false for a list the program
/// draws itself.
bool ReadObject(const TxBaseRecord& obj, TFormControlInfo& c, int32_t& nextButtonId) {
  const auto signedWord = [&](int32_t at) { return static_cast<int16_t>(obj.GetWord(at)); };
  const auto formulaAt = [&](int32_t head, int32_t end) {
    return TDrawingPictureReader::FormulaTokens(obj, head, end);
  };
  for (const TObjSubRecord& sub : TDrawingPictureReader::SubRecords(obj)) {
    const int32_t body = sub.Body;
    const int32_t end = sub.End;
    const int32_t cb = end - body;
    switch (sub.Kind) {
      case kFtCommon:
        if (cb >= 6) c.Printed = (obj.GetWord(body + 4) & kObjectPrints) != 0;
        break;
      case kFtMacro:
        if (cb > 0) c.Macro = formulaAt(body, end);
        break;
      case kFtScrollFormula:
      case kFtCheckFormula:
        // The formula's size is the sub-record's: its head follows at once.
        c.LinkedCell = formulaAt(body, end);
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
          c.Accelerator = obj.GetWord(body + 2);
          c.Flat = (obj.GetWord(body + 6) & 0x0001) != 0;
        }
        break;
      case kFtRadioData:
        if (cb >= 4) {
          nextButtonId = obj.GetWord(body);
          c.FirstButton = obj.GetWord(body + 2) != 0;
        }
        break;
      case kFtGroupBoxData:
        if (cb >= 6) {
          c.Accelerator = obj.GetWord(body);
          c.Flat = (obj.GetWord(body + 4) & 0x0001) != 0;
        }
        break;
      case kFtListData: {
        if (body + 2 > end) return true;
        const int32_t formulaSize = obj.GetWord(body);
        if (formulaSize > 0) c.ListRange = formulaAt(body + 2, end);
        // After the formula: lines, selection, flags, the id of the edit box.
        const int32_t rest = body + 2 + formulaSize;
        if (rest + 6 > end) return true;
        c.ListLines = obj.GetWord(rest);
        c.Selected = obj.GetWord(rest + 2);
        const int32_t flags = obj.GetWord(rest + 4);
        const int32_t listKind = (flags >> 8) & 0xFF;
        if (listKind != kPlainList && listKind != kRegularDropDown) return false;
        c.SelectionKind = std::min((flags >> 4) & 0x3, 2);
        c.Flat = (flags & kListFlat) != 0;
        // A combo box's drop data: its style, the lines it drops, the list's least width.
        if (c.Shape.ObjectKind == FormControl::kComboBox) {
          if (rest + 8 + 4 <= end) {
            c.DropStyle = std::min(obj.GetWord(rest + 8) & kDropStyleMask, kMaxDropStyle);
            c.DropLines = obj.GetWord(rest + 8 + 2);
          }
          if (rest + 8 + 6 <= end) c.DropWidth = obj.GetWord(rest + 8 + 4);
          return true;
        }
        // A list that selects more than one item: a byte a line, whether it is selected (after
        // the items' texts, which this reader does not walk).
        if (c.SelectionKind != 0 && (flags & kListItemTexts) == 0) {
          const int32_t lines = std::min(c.ListLines, end - (rest + 8));
          for (int32_t i = 0; i < lines; ++i)
            if (obj.Data[static_cast<size_t>(rest + 8 + i)] != 0) c.SelectedItems.push_back(i + 1);
        }
        return true;  // the list's data is the last sub-record
      }
      default:
        break;
    }
  }
  return true;
}

/// OBJ sub-records as the writer puts them together: each value a little-endian word.
struct TControlSubRecords {
  TBytes Bytes;

  void Word(int32_t value) {
    Bytes.resize(Bytes.size() + 2);
    BitOps::SetWord(Bytes, static_cast<int64_t>(Bytes.size() - 2), value & 0xFFFF);
  }
  void Words(std::initializer_list<int32_t> values) {
    for (const int32_t v : values) Word(v);
  }
  /// A formula as sub-records hold it: its token count, 4 unused bytes, the tokens, a byte
  /// that evens the size. Its size first when `sized` (the formula's own size word, which a
  /// list's data has; a link's or macro's is the sub-record's).
  void Formula(const TBytes& tokens, bool sized) {
    if (sized) Word(FormulaSize(tokens));
    if (tokens.empty()) return;
    Words({static_cast<int32_t>(tokens.size()), 0, 0});
    Bytes.insert(Bytes.end(), tokens.begin(), tokens.end());
    if (tokens.size() % 2 != 0) Bytes.push_back(0);
  }
  /// A sub-record of kind `ft` whose body `body` writes.
  template <class TBody>
  void Sub(int32_t ft, TBody&& body) {
    Word(ft);
    const size_t sizeAt = Bytes.size();
    Word(0);
    body();
    BitOps::SetWord(Bytes, static_cast<int64_t>(sizeAt),
                    static_cast<int32_t>(Bytes.size() - sizeAt - 2));
  }
  static int32_t FormulaSize(const TBytes& tokens) {
    return tokens.empty() ? 0 : static_cast<int32_t>(6 + tokens.size() + tokens.size() % 2);
  }
};

/// The largest formula of a control written (a link is a reference or a name: a few bytes). With
/// the most selection bytes a list writes, the OBJ record stays inside the 8,224 bytes a record
/// holds.
constexpr size_t kMaxFormulaTokens = 1024;
constexpr int32_t kMaxSelectionBytes = 4000;

const TBytes& FittingFormula(const TBytes& tokens) {
  static const TBytes none;
  return tokens.size() <= kMaxFormulaTokens ? tokens : none;
}

int32_t Clamped16(int32_t value) { return std::clamp<int32_t>(value, -0x8000, 0x7FFF); }

// The control shape and its OBJ record: locked and printed, as spreadsheets write controls.
constexpr int32_t kFormControlShape = 0x00C9;
constexpr int32_t kFormControlObjectFlags = 0x0011;
constexpr uint16_t kPropControlName = 0x0380;
// Properties of a control's shape: locked against grouping, text fitted to the shape; a button
// is filled with the button face colour and outlined in the window text colour, other controls
// are neither filled nor outlined.
constexpr std::pair<uint16_t, uint32_t> kFormControlProperties[] = {{0x007F, 0x01040104},
                                                                    {0x00BF, 0x00080008}};
constexpr std::pair<uint16_t, uint32_t> kButtonProperties[] = {
    {0x0181, 0x08000043}, {0x01BF, 0x00100010}, {0x01C0, 0x08000040}, {0x01FF, 0x00080008}};
constexpr std::pair<uint16_t, uint32_t> kPlainControlProperties[] = {{0x01BF, 0x00100000},
                                                                     {0x01FF, 0x00080000}};
// TXO options of a control's text: a button's centred both ways, the others' left and centred
// from top to bottom; locked.
constexpr int32_t kButtonTextOptions = 0x0224;
constexpr int32_t kControlTextOptions = 0x0222;
// The TXO option bits of the alignment across and down, and where the size of the formula of a
// text taken from a cell lies.
constexpr int32_t kTxoAcrossMask = 0x000E;
constexpr int32_t kTxoDownMask = 0x0070;
constexpr size_t kTxoFormulaSizeAt = 16;

/// Whether `value` is an alignment the TXO record holds (left or top to distributed).
bool IsTextAlignment(int32_t value) { return (value >= 1 && value <= 4) || value == 7; }
// Scroll settings: the bar's width in pixels, and the flag that it is drawn.
constexpr int32_t kScrollWidth = 16;
constexpr int32_t kScrollDrawn = 0x0001;
constexpr int32_t kScrollFlat = 0x0008;

bool ControlShowsText(int32_t kind) {
  return kind == FormControl::kButton || kind == FormControl::kCheckBox ||
         kind == FormControl::kOptionButton || kind == FormControl::kLabel ||
         kind == FormControl::kGroupBox || kind == FormControl::kEditBox ||
         kind == FormControl::kDialogBox;
}

/// The sub-records of `c` after its common data, the end included; `nextButtonAt` is where an
/// option button's word naming the next of its group lies (0 for other kinds).
TBytes ControlTail(const TFormControlInfo& c, size_t& nextButtonAt) {
  nextButtonAt = 0;
  const int32_t kind = c.Shape.ObjectKind;
  const bool check = kind == FormControl::kCheckBox || kind == FormControl::kOptionButton;
  const bool scroll = kind == FormControl::kSpinner || kind == FormControl::kScrollBar ||
                      kind == FormControl::kListBox || kind == FormControl::kComboBox;
  const bool list = kind == FormControl::kListBox || kind == FormControl::kComboBox;
  const TBytes& link = FittingFormula(c.LinkedCell);
  const TBytes& range = FittingFormula(c.ListRange);
  TControlSubRecords r;
  if (check) r.Sub(kFtCheckBox, [&] { r.Bytes.resize(r.Bytes.size() + 12, 0); });
  if (kind == FormControl::kOptionButton)
    r.Sub(kFtRadio, [&] { r.Bytes.resize(r.Bytes.size() + 6, 0); });
  if (scroll)
    r.Sub(kFtScrollData, [&] {
      r.Words({0, 0});
      if (list)
        r.Words({0, 0, 0, 1, std::max(c.DropLines, 1), 0});
      else
        r.Words({Clamped16(c.Value), Clamped16(c.Min), Clamped16(c.Max), Clamped16(c.Step),
                 Clamped16(c.Page), c.Horizontal ? 1 : 0});
      r.Words({kScrollWidth, kScrollDrawn | (c.Flat && !list ? kScrollFlat : 0)});
    });
  const TBytes macro = TFormControlWriter::MacroSubRecord(c.Macro);
  r.Bytes.insert(r.Bytes.end(), macro.begin(), macro.end());
  if ((check || scroll) && !link.empty())
    r.Sub(check ? kFtCheckFormula : kFtScrollFormula, [&] { r.Formula(link, false); });
  const int32_t accelerator = std::clamp(c.Accelerator, 0, 0xFFFF);
  if (check)
    r.Sub(kFtCheckData, [&] {
      r.Words({std::clamp(c.Checked, 0, 2), accelerator, 0, c.Flat ? 1 : 0});
    });
  if (kind == FormControl::kOptionButton)
    r.Sub(kFtRadioData, [&] {
      nextButtonAt = r.Bytes.size();
      r.Words({0, c.FirstButton ? 1 : 0});
    });
  if (kind == FormControl::kGroupBox)
    r.Sub(kFtGroupBoxData, [&] { r.Words({accelerator, 0, c.Flat ? 1 : 0}); });
  if (list) {
    // The list's data: its formula, lines, selected item, flags, the id of an edit box (none);
    // a combo box's drop data (style, lines, width, an empty text and the byte evening it); a
    // list that selects more than one item has a byte per line for whether it is selected.
    const int32_t selection = kind == FormControl::kListBox ? std::clamp(c.SelectionKind, 0, 2) : 0;
    // A list that selects more than one item states a byte per line: a longer one states fewer
    // lines than it shows (a reader takes them from its cells), and no item past them selected.
    const int32_t maxLines = selection != 0 ? kMaxSelectionBytes : 0x7FFF;
    const int32_t lines = std::clamp(std::max(c.ListLines, c.Selected), 0, maxLines);
    const int32_t selected = std::clamp(c.Selected, 0, lines);
    r.Sub(kFtListData, [&] {
      r.Formula(range, true);
      const int32_t listKind = kind == FormControl::kComboBox ? kRegularDropDown : kPlainList;
      r.Words({lines, selected, (c.Flat ? kListFlat : 0) | selection << 4 | listKind << 8, 0});
      if (kind == FormControl::kComboBox)
        r.Words({std::clamp(c.DropStyle, 0, kMaxDropStyle), std::clamp(c.DropLines, 0, 0x7FFF),
                 std::clamp(c.DropWidth, 0, 0x7FFF), 0, 0});
      if (selection != 0) {
        const size_t first = r.Bytes.size();
        r.Bytes.resize(first + static_cast<size_t>(lines), 0);
        for (const int32_t item : c.SelectedItems)
          if (item >= 1 && item <= lines) r.Bytes[first + static_cast<size_t>(item - 1)] = 1;
      }
    });
  }
  r.Words({kFtEnd, 0});
  return std::move(r.Bytes);
}

}  // namespace

TBytes TFormControlWriter::MacroSubRecord(const TBytes& tokens) {
  const TBytes& macro = FittingFormula(tokens);
  if (macro.empty()) return {};
  TControlSubRecords r;
  r.Sub(kFtMacro, [&] { r.Formula(macro, false); });
  return std::move(r.Bytes);
}

void TFormControlWriter::SetTextLink(const TBytes& tokens, TBytes& txo) {
  // The formula after the font of an empty text, in place of the empty one.
  const TBytes& link = FittingFormula(tokens);
  if (link.empty() || txo.size() < kTxoFormulaSizeAt) return;
  TControlSubRecords formula;
  formula.Formula(link, true);
  txo.resize(kTxoFormulaSizeAt);
  txo.insert(txo.end(), formula.Bytes.begin(), formula.Bytes.end());
}

TDrawing::TNewShape TFormControlWriter::NewShape(const TFormControlInfo& control) {
  const TDrawingShapeInfo& s = control.Shape;
  if (!IsControl(s.ObjectKind)) XlsMessages::ThrowException(0);
  TDrawing::TNewShape shape;
  shape.ShapeType = kFormControlShape;
  shape.Cells = TXlsCellRange::Create(s.Row1, s.Col1, s.Row2 - 1, s.Col2 - 1);
  shape.Offsets = TShapeOffsets{s.Dx1, s.Dy1, s.Dx2, s.Dy2};
  shape.AnchorFlags = s.AnchorFlags;
  shape.Properties.assign(std::begin(kFormControlProperties), std::end(kFormControlProperties));
  if (s.ObjectKind == FormControl::kButton)
    shape.Properties.insert(shape.Properties.end(), std::begin(kButtonProperties),
                            std::end(kButtonProperties));
  else
    shape.Properties.insert(shape.Properties.end(), std::begin(kPlainControlProperties),
                            std::end(kPlainControlProperties));
  if (!s.Name.empty())
    shape.ComplexProperties.emplace_back(kPropControlName, TDrawing::PropertyText(s.Name));
  shape.ObjectType = s.ObjectKind;
  shape.ObjectFlags = kFormControlObjectFlags & (control.Printed ? 0xFFFF : ~kObjectPrints);
  size_t nextButtonAt = 0;
  shape.ObjectTail = ControlTail(control, nextButtonAt);
  if (ControlShowsText(s.ObjectKind)) {
    shape.HasText = true;
    TDrawing::ShapeText(s.Text, control.TextRuns, shape.TextData, shape.TextContinues);
    int32_t options =
        s.ObjectKind == FormControl::kButton ? kButtonTextOptions : kControlTextOptions;
    if (IsTextAlignment(control.HorizontalAlignment))
      options = (options & ~kTxoAcrossMask) | control.HorizontalAlignment << 1;
    if (IsTextAlignment(control.VerticalAlignment))
      options = (options & ~kTxoDownMask) | control.VerticalAlignment << 4;
    BitOps::SetWord(shape.TextData, 0, options);
    SetTextLink(control.TextLink, shape.TextData);
  }
  return shape;
}

std::vector<TDrawing::TNewShape> TFormControlWriter::NewShapes(
    const std::vector<TFormControlInfo>& controls) {
  std::vector<TDrawing::TNewShape> shapes;
  shapes.reserve(controls.size());
  const auto keyOf = [](size_t i) { return static_cast<int32_t>(i + 1); };
  for (size_t i = 0; i < controls.size(); ++i) {
    const TFormControlInfo& c = controls[i];
    TDrawing::TNewShape& shape = shapes.emplace_back(NewShape(c));
    shape.Key = keyOf(i);
    if (c.Shape.ObjectKind != FormControl::kOptionButton || c.NextInGroup < 0 ||
        static_cast<size_t>(c.NextInGroup) >= controls.size())
      continue;
    size_t nextButtonAt = 0;
    static_cast<void>(ControlTail(c, nextButtonAt));
    shape.ObjectIdRefs.emplace_back(nextButtonAt, keyOf(static_cast<size_t>(c.NextInGroup)));
  }
  return shapes;
}

void TFormControlReader::FixOptionButtons(std::vector<TFormControlInfo>& controls) {
  // Corners compare as (cell, offset) pairs: inside one cell an offset grows with the distance.
  using TPoint = std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>>;
  const auto topLeft = [](const TDrawingShapeInfo& s) {
    return TPoint{{s.Col1, s.Dx1}, {s.Row1, s.Dy1}};
  };
  const auto bottomRight = [](const TDrawingShapeInfo& s) {
    return TPoint{{s.Col2, s.Dx2}, {s.Row2, s.Dy2}};
  };
  const auto holds = [&](const TDrawingShapeInfo& box, const TDrawingShapeInfo& inner) {
    const TPoint a = topLeft(box), b = bottomRight(box), p = topLeft(inner), q = bottomRight(inner);
    return a.first <= p.first && a.second <= p.second && q.first <= b.first && q.second <= b.second;
  };
  // Each button's group: the position of the smallest group box holding it, -1 for the sheet's.
  std::map<int32_t, std::vector<size_t>> groups;
  for (size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].Shape.ObjectKind != FormControl::kOptionButton) continue;
    int32_t group = -1;
    for (size_t g = 0; g < controls.size(); ++g) {
      const TDrawingShapeInfo& box = controls[g].Shape;
      if (box.ObjectKind != FormControl::kGroupBox || !holds(box, controls[i].Shape)) continue;
      if (group < 0 || holds(controls[static_cast<size_t>(group)].Shape, box))
        group = static_cast<int32_t>(g);
    }
    groups[group].push_back(i);
  }
  for (auto& [box, buttons] : groups) {
    // The ring runs in drawing order from the first: readers walk it as they meet the buttons,
    // and find a group whole only where its last button names the first.
    TBytes link;
    for (const size_t i : buttons)
      if (link.empty()) link = controls[i].LinkedCell;
    bool checked = false;
    for (size_t k = 0; k < buttons.size(); ++k) {
      TFormControlInfo& c = controls[buttons[k]];
      c.FirstButton = k == 0;
      c.NextInGroup = static_cast<int32_t>(k + 1 < buttons.size() ? buttons[k + 1] : buttons[0]);
      c.LinkedCell = link;
      if (c.Checked != 0 && checked) c.Checked = 0;
      checked = checked || c.Checked != 0;
    }
  }
}

std::vector<TFormControlInfo> TFormControlReader::ReadAll(const TDrawing& drawing) {
  std::vector<TFormControlInfo> controls;
  std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(drawing);
  if (std::none_of(shapes.begin(), shapes.end(),
                   [](const TDrawingShapeInfo& s) { return IsControl(s.ObjectKind); }))
    return controls;
  const auto objects = TDrawingPictureReader::ObjectsById(drawing);
  const auto texts = TCommentReader::ObjectTextsWithFormats(drawing);
  std::vector<int32_t> nextIds;  // each control's next button, by object id (-1: none)
  for (TDrawingShapeInfo& shape : shapes) {
    if (!IsControl(shape.ObjectKind)) continue;
    TFormControlInfo control;
    control.Shape = std::move(shape);
    int32_t nextId = -1;
    const auto obj = objects.find(control.Shape.ObjectId);
    if (obj != objects.end() && !ReadObject(*obj->second, control, nextId)) continue;
    if (const auto text = texts.find(control.Shape.ObjectId); text != texts.end()) {
      for (const TCommentRun& run : text->second.Runs)
        control.TextRuns.emplace_back(run.FirstChar, run.FontIndex);
      control.HorizontalAlignment = text->second.HorizontalAlignment;
      control.VerticalAlignment = text->second.VerticalAlignment;
      control.TextLink = text->second.Link;
    }
    nextIds.push_back(control.Shape.ObjectKind == FormControl::kOptionButton ? nextId : -1);
    controls.push_back(std::move(control));
  }
  std::unordered_map<int32_t, int32_t> positions;  // object id to position among the controls
  for (size_t i = 0; i < controls.size(); ++i)
    positions.emplace(controls[i].Shape.ObjectId, static_cast<int32_t>(i));
  for (size_t i = 0; i < controls.size(); ++i)
    if (const auto next = positions.find(nextIds[i]); nextIds[i] >= 0 && next != positions.end())
      controls[i].NextInGroup = next->second;
  return controls;
}
