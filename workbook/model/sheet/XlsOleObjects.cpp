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
// Picture flags that tell other kinds of pictures: data in the controls stream (an ActiveX
// control), a camera picture of cells.
constexpr int32_t kInControlsStream = 0x0020;
constexpr int32_t kCamera = 0x0080;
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

}  // namespace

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

}  // namespace

TBytes TOleObjectWriter::Tail(const TOleObjectInfo& o) {
  TBytes tail;
  const uint16_t pictureFlags =
      (o.PictureFlags & ~(TOleObjectFlags::kAsIcon | kInControlsStream | kCamera)) |
      (o.AsIcon ? TOleObjectFlags::kAsIcon : 0);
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
  if (o.Embedded)
    for (int shift = 0; shift < 32; shift += 8)
      body.push_back(static_cast<uint8_t>(o.StorageId >> shift));
  Put16(tail, kFtPictureFormula);
  Put16(tail, static_cast<uint32_t>(body.size()));
  tail.insert(tail.end(), body.begin(), body.end());
  tail.insert(tail.end(), 4, 0);  // the end sub-record
  return tail;
}
