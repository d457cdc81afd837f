#include "workbook/model/sheet/XlsOleObjects.h"

#include <algorithm>

#include "workbook/model/sheet/XlsFormControls.h"

namespace {

constexpr int32_t kPictureObject = 0x08;
// OBJ sub-records of a picture.
constexpr int32_t kFtClipboardFormat = 0x0007;
constexpr int32_t kFtPictureFlags = 0x0008;
constexpr int32_t kFtPictureFormula = 0x0009;
/// The clipboard format of an object's preview: a metafile.
constexpr int32_t kMetafileFormat = 0x0002;
// Picture flags that tell other kinds of pictures: an ActiveX control (its data in the controls
// stream or in a storage), a camera picture of cells.
constexpr int32_t kControl = TOleObjectFlags::kControl;
constexpr int32_t kInControlsStream = TOleObjectFlags::kInControlsStream;
constexpr int32_t kCamera = 0x0080;
/// A control's linked cell or list is a reference or a name: a few bytes. Larger formulas are
/// left out, so that the record stays within its size.
constexpr size_t kMaxControlFormula = 1024;
// The picture's formula: its byte count, then the token byte count, 4 unused bytes, the tokens.
constexpr int32_t kFormulaHeadSize = 6;
/// The token of an embedded object's formula: its data lies in the file's own storage.
constexpr uint8_t kTableToken = 0x02;
constexpr uint8_t kEmbedInfoMark = 0x03;

/// The class name after an embedded object's tokens: the mark, the name's length, a reserved
/// byte, then the name (a flag byte and 8- or 16-bit characters). Empty when absent or cut.
UString ClassName(const TxBaseRecord& obj, int32_t at, int32_t end) {
  if (at + 3 > end || obj.Data[static_cast<size_t>(at)] != kEmbedInfoMark) return {};
  const int32_t length = obj.Data[static_cast<size_t>(at) + 1];
  if (length == 0 || at + 4 > end) return {};
  const bool wide = (obj.Data[static_cast<size_t>(at) + 3] & 0x01) != 0;
  const int32_t start = at + 4;
  if (start + length * (wide ? 2 : 1) > end) return {};
  UString name;
  for (int32_t i = 0; i < length; ++i)
    name += wide ? static_cast<char16_t>(obj.GetWord(start + 2 * i))
                 : static_cast<char16_t>(obj.Data[static_cast<size_t>(start + i)]);
  return name;
}

/// Reads the object's formula sub-record into `o`; false when it has none that can be read.
bool ReadFormula(const TxBaseRecord& obj, int32_t body, int32_t end, TOleObjectInfo& o) {
  if (body + 2 > end) return false;
  const int32_t formulaEnd = body + 2 + obj.GetWord(body);
  if (formulaEnd > end) return false;
  TBytes tokens = TDrawingPictureReader::FormulaTokens(obj, body + 2, formulaEnd);
  if (tokens.empty()) return false;
  o.Embedded = tokens[0] == kTableToken;
  if (!o.Embedded) {
    o.LinkFormula = std::move(tokens);
    return true;
  }
  o.ProgId =
      ClassName(obj, body + 2 + kFormulaHeadSize + static_cast<int32_t>(tokens.size()), formulaEnd);
  // After the formula: the id of the object's storage.
  if (formulaEnd + 4 > end) return false;
  o.StorageId = static_cast<uint32_t>(obj.GetCardinal(formulaEnd));
  return true;
}

/// The tokens of a formula held with its own size word at `at` (empty for none); `at` moves past
/// it. False when it runs past `end`.
bool ReadSizedFormula(const TxBaseRecord& obj, int32_t& at, int32_t end, TBytes& tokens) {
  if (at + 2 > end) return false;
  const int32_t size = obj.GetWord(at);
  at += 2;
  if (at + size > end) return false;
  if (size > 0) tokens = TDrawingPictureReader::FormulaTokens(obj, at, at + size);
  at += size;
  return true;
}

/// Reads what follows a control's formula into `o`: the place of its data, the key and the
/// formulas of its linked cell and list. False when the sub-record runs short of them.
bool ReadControlPart(const TxBaseRecord& obj, int32_t body, int32_t end, TOleObjectInfo& o) {
  int32_t at = body + 2 + obj.GetWord(body);
  if (at + 4 > end) return false;
  const auto place = static_cast<uint32_t>(obj.GetCardinal(at));
  at += 4;
  if (o.InControlsStream) {
    if (at + 4 > end) return false;
    o.StreamPosition = place;
    o.StorageId = 0;
    o.StreamSize = static_cast<uint32_t>(obj.GetCardinal(at));
    at += 4;
  }
  // The key: its byte count and bytes, which no reader here needs.
  if (at + 4 > end) return true;
  const int64_t key = static_cast<uint32_t>(obj.GetCardinal(at));
  at += 4;
  if (key > end - at) return true;
  at += static_cast<int32_t>(key);
  if (ReadSizedFormula(obj, at, end, o.LinkedCell)) ReadSizedFormula(obj, at, end, o.ListFillRange);
  return true;
}

}  // namespace

bool TOleObjectReader::ReadControlRecord(const TxBaseRecord& obj, TOleObjectInfo& o) {
  int32_t flags = 0;
  const TObjSubRecord* formula = nullptr;
  const std::vector<TObjSubRecord> subs = TDrawingPictureReader::SubRecords(obj);
  for (const TObjSubRecord& sub : subs) {
    if (sub.Kind == kFtPictureFlags && sub.End - sub.Body >= 2) flags = obj.GetWord(sub.Body);
    if (sub.Kind == kFtPictureFormula) formula = &sub;
  }
  if (!formula || (flags & kControl) == 0 || (flags & kCamera) != 0) return false;
  o.Control = true;
  o.InControlsStream = (flags & kInControlsStream) != 0;
  if (!ReadFormula(obj, formula->Body, formula->End, o) || !o.Embedded) return false;
  if (!ReadControlPart(obj, formula->Body, formula->End, o)) return false;
  o.PictureFlags = static_cast<uint16_t>(flags);
  o.AsIcon = (flags & TOleObjectFlags::kAsIcon) != 0;
  if (const auto common = TDrawingPictureReader::ObjectCommonData(obj))
    o.ObjectFlags = static_cast<uint16_t>(common->Flags);
  return true;
}

std::vector<TOleObjectInfo> TOleObjectReader::ReadControls(const TDrawing& drawing) {
  std::vector<TOleObjectInfo> controls;
  std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(drawing);
  if (std::none_of(shapes.begin(), shapes.end(),
                   [](const TDrawingShapeInfo& s) { return s.ObjectKind == kPictureObject; }))
    return controls;
  const auto records = TDrawingPictureReader::ObjectsById(drawing);
  for (TDrawingShapeInfo& shape : shapes) {
    if (shape.ObjectKind != kPictureObject) continue;
    const auto obj = records.find(shape.ObjectId);
    if (obj == records.end()) continue;
    TOleObjectInfo control;
    control.Shape = std::move(shape);
    if (ReadControlRecord(*obj->second, control)) controls.push_back(std::move(control));
  }
  return controls;
}

bool TOleObjectReader::ReadRecord(const TxBaseRecord& obj, TOleObjectInfo& o) {
  int32_t flags = 0;
  bool formula = false;
  for (const TObjSubRecord& sub : TDrawingPictureReader::SubRecords(obj)) {
    if (sub.Kind == kFtPictureFlags && sub.End - sub.Body >= 2) flags = obj.GetWord(sub.Body);
    if (sub.Kind == kFtPictureFormula) formula = ReadFormula(obj, sub.Body, sub.End, o);
  }
  if (!formula || (flags & (kInControlsStream | kCamera)) != 0) return false;
  o.PictureFlags = static_cast<uint16_t>(flags);
  o.AsIcon = (flags & TOleObjectFlags::kAsIcon) != 0;
  if (const auto common = TDrawingPictureReader::ObjectCommonData(obj))
    o.ObjectFlags = static_cast<uint16_t>(common->Flags);
  return true;
}

UString TOleObjectInfo::StorageName() const {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  UString name = u"MBD";
  for (int shift = 28; shift >= 0; shift -= 4) name += kDigits[(StorageId >> shift) & 0xF];
  return name;
}

std::vector<TOleObjectInfo> TOleObjectReader::ReadAll(const TDrawing& drawing) {
  std::vector<TOleObjectInfo> objects;
  std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(drawing);
  if (std::none_of(shapes.begin(), shapes.end(),
                   [](const TDrawingShapeInfo& s) { return s.ObjectKind == kPictureObject; }))
    return objects;
  const auto records = TDrawingPictureReader::ObjectsById(drawing);
  for (TDrawingShapeInfo& shape : shapes) {
    if (shape.ObjectKind != kPictureObject) continue;
    const auto obj = records.find(shape.ObjectId);
    if (obj == records.end()) continue;
    TOleObjectInfo object;
    object.Shape = std::move(shape);
    if (ReadRecord(*obj->second, object)) objects.push_back(std::move(object));
  }
  return objects;
}

namespace {

void Put16(TBytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(TBytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

/// A formula with its own size word: the token byte count, 4 unused bytes, the tokens and a
/// byte evening the size; only the size word (0) for none, or for tokens past what a control's
/// formula holds.
void PutSizedFormula(TBytes& out, const TBytes& tokens) {
  if (tokens.empty() || tokens.size() > kMaxControlFormula) {
    Put16(out, 0);
    return;
  }
  Put16(out, static_cast<uint32_t>(6 + tokens.size() + tokens.size() % 2));
  Put16(out, static_cast<uint32_t>(tokens.size()));
  out.insert(out.end(), 4, 0);
  out.insert(out.end(), tokens.begin(), tokens.end());
  if (tokens.size() % 2) out.push_back(0);
}

}  // namespace

TBytes TOleObjectWriter::Tail(const TOleObjectInfo& o) {
  TBytes tail;
  // What kind of picture this is follows from the object, not from flags it was read with.
  const bool control = o.Control && o.Embedded;
  const bool inStream = control && o.InControlsStream;
  const uint16_t pictureFlags =
      (o.PictureFlags & ~(TOleObjectFlags::kAsIcon | kControl | kInControlsStream | kCamera)) |
      (o.AsIcon ? TOleObjectFlags::kAsIcon : 0) | (control ? kControl : 0) |
      (inStream ? kInControlsStream : 0);
  for (const int32_t v : {kFtClipboardFormat, 2, kMetafileFormat, kFtPictureFlags, 2,
                          static_cast<int32_t>(pictureFlags)})
    Put16(tail, static_cast<uint32_t>(v));
  // The macro stands before the formula, as the sub-records are ordered.
  const TBytes macro = TFormControlWriter::MacroSubRecord(o.Shape.Macro);
  tail.insert(tail.end(), macro.begin(), macro.end());
  TBytes formula;
  if (o.Embedded) {
    // The token naming the file's own storage, then the class name.
    const UStringView name = UStringView(o.ProgId).substr(0, 0xFF);
    const bool wide = std::any_of(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; });
    Put16(formula, 5);  // the token's size
    formula.insert(formula.end(), 4, 0);
    formula.insert(formula.end(), {kTableToken, 0, 0, 0, 0});
    formula.insert(formula.end(), {kEmbedInfoMark, static_cast<uint8_t>(name.size()), 0});
    if (!name.empty()) {
      formula.push_back(wide ? 1 : 0);
      for (const char16_t c : name)
        wide ? Put16(formula, c) : formula.push_back(static_cast<uint8_t>(c));
    }
  } else {
    // The tokens alone: a linked object's class name and data live with its source.
    Put16(formula, static_cast<uint32_t>(o.LinkFormula.size()));
    formula.insert(formula.end(), 4, 0);
    formula.insert(formula.end(), o.LinkFormula.begin(), o.LinkFormula.end());
  }
  if (formula.size() % 2) formula.push_back(0);
  TBytes body;
  Put16(body, static_cast<uint32_t>(formula.size()));
  body.insert(body.end(), formula.begin(), formula.end());
  // An embedded object's storage id; a control kept in the controls stream has its data's
  // place and size there instead.
  if (o.Embedded) Put32(body, inStream ? o.StreamPosition : o.StorageId);
  if (inStream) Put32(body, o.StreamSize);
  if (control) {
    Put32(body, 0);  // no key
    PutSizedFormula(body, o.LinkedCell);
    PutSizedFormula(body, o.ListFillRange);
  }
  Put16(tail, kFtPictureFormula);
  Put16(tail, static_cast<uint32_t>(body.size()));
  tail.insert(tail.end(), body.begin(), body.end());
  tail.insert(tail.end(), 4, 0);  // the end sub-record
  return tail;
}
