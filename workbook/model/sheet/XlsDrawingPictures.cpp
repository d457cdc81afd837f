#include "workbook/model/sheet/XlsDrawingPictures.h"

#include <algorithm>
#include <exception>

#include "rtl/Encoding.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsEscher.h"

namespace {

constexpr uint32_t kPictureFrame = 75;    // the shape kind of a picture
constexpr uint32_t kGroupShape = 0x0001;  // FSP flags: a group, a child of one
constexpr uint32_t kChildShape = 0x0002;
constexpr uint16_t kPropPib = 0x0104;  // OPT: the picture store entry shown
constexpr uint16_t kPropName = 0x0380;
constexpr uint16_t kPropFillColor = 0x0181;
constexpr uint16_t kPropFillFlags = 0x01BF;
constexpr uint16_t kPropLineColor = 0x01C0;
constexpr uint16_t kPropLineFlags = 0x01FF;
constexpr uint16_t kPropDescription = 0x0381;
constexpr uint16_t kComplexProperty = 0x8000;
constexpr uint16_t kPropertyIdMask = 0x3FFF;
constexpr uint32_t kClientAnchorSize =
    18;  // flags, then col1, dx1, row1, dy1, col2, dx2, row2, dy2
/// BSE body: two kinds, 16-byte id, tag, size, reference count, delay offset, usage, name
/// length and two unused bytes, then the name and the blip record.
constexpr uint32_t kBseFixedSize = 36;
constexpr uint32_t kMetafileHeadSize = 34;
constexpr uint8_t kDeflated = 0x00;

/// The drawing data of the sheet's own MSODRAWING records (embedded charts' are skipped).
TEscherStream SheetStream(const TDrawing& drawing) {
  TEscherStream stream;
  int32_t nested = 0;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    TxBaseRecord* r = drawing.Get_Item(i);
    if (!r) continue;
    if (r->Id == BiffId::kBof) ++nested;
    if (r->Id == BiffId::kEof) nested = std::max(nested - 1, 0);
    if (r->Id == BiffId::kMsoDrawing && nested == 0) stream.Add(*r, 0);
  }
  return stream;
}

/// The id and kind of each OBJ record of the sheet's own (embedded charts' left out), in
/// record order; (-1, -1) for one without its common data.
std::vector<std::pair<int32_t, int32_t>> ObjectsInOrder(const TDrawing& drawing) {
  // OBJ opens with its common data: sub-record 0x0015, its size, the kind and the id.
  constexpr int32_t kCommonData = 0x0015;
  constexpr int32_t kObjectKindOffset = 4;
  constexpr int32_t kObjectIdOffset = 6;
  std::vector<std::pair<int32_t, int32_t>> objects;
  int32_t nested = 0;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    const TxBaseRecord* r = drawing.Get_Item(i);
    if (!r) continue;
    if (r->Id == BiffId::kBof) ++nested;
    if (r->Id == BiffId::kEof) nested = std::max(nested - 1, 0);
    if (r->Id != BiffId::kObj || nested > 0) continue;
    if (r->Get_DataSize() >= kObjectIdOffset + 2 && r->GetWord(0) == kCommonData)
      objects.emplace_back(r->GetWord(kObjectIdOffset), r->GetWord(kObjectKindOffset));
    else
      objects.emplace_back(-1, -1);
  }
  return objects;
}

UString Utf16Text(const TEscherStream& s, int64_t pos, uint32_t length) {
  UString text;
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    const auto c = static_cast<char16_t>(s.Read(pos + i, 2));
    if (c == 0) break;
    text += c;
  }
  return text;
}

/// An OfficeArt colour given as RGB: red, green, blue from the low byte up.
int64_t RgbOf(uint32_t value) {
  return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

/// The properties of an OPT record that a shape's writers need.
void ReadOpt(const TEscherStream& s, const TEscherHeader& h, TDrawingShapeInfo& picture) {
  const uint32_t count = std::min<uint32_t>(h.Instance, h.Length / 6);
  int64_t complex = h.Body() + int64_t{count} * 6;
  const int64_t end = h.Body() + h.Length;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t at = h.Body() + int64_t{i} * 6;
    const uint16_t id = static_cast<uint16_t>(s.Read(at, 2));
    const uint32_t value = s.Read(at + 2, 4);
    if (id & kComplexProperty) {
      const int64_t start = complex;
      complex += value;
      if (complex > end) return;  // complex data past the record: the rest cannot be placed
      if ((id & kPropertyIdMask) == kPropName) picture.Name = Utf16Text(s, start, value);
      if ((id & kPropertyIdMask) == kPropDescription)
        picture.Description = Utf16Text(s, start, value);
    } else if ((id & kPropertyIdMask) == kPropPib) {
      picture.BlipIndex = value;
    } else if ((id & kPropertyIdMask) == kPropFillColor) {
      if ((value >> 24) == 0) picture.FillColor = RgbOf(value);
    } else if ((id & kPropertyIdMask) == kPropLineColor) {
      if ((value >> 24) == 0) picture.LineColor = RgbOf(value);
    } else if ((id & kPropertyIdMask) == kPropFillFlags) {
      // Bit 4 fills, bit 20 says that bit counts.
      if (value & (1u << 20)) picture.NoFill = !(value & (1u << 4));
    } else if ((id & kPropertyIdMask) == kPropLineFlags) {
      if (value & (1u << 19)) picture.NoLine = !(value & (1u << 3));
    }
  }
}

/// The image of a blip record lying at `pos` of `data` (its header there), `end` the end of the
/// BSE that holds it.
void ReadBlip(const TBytes& data, size_t pos, size_t end, TPictureStoreEntry& entry) {
  if (end > data.size() || pos + 8 > end) return;
  const TByteSpan d(data);
  const uint32_t instance = BitConverter::ToUInt16(d, static_cast<int64_t>(pos)) >> 4;
  const uint32_t type = BitConverter::ToUInt16(d, static_cast<int64_t>(pos) + 2);
  const uint32_t length = BitConverter::ToUInt32(d, static_cast<int64_t>(pos) + 4);
  size_t body = pos + 8;
  if (length > end - body) return;
  const size_t bodyEnd = body + length;
  // One 16-byte id, two when the instance is the odd one of its pair.
  body += (instance & 1) ? 32 : 16;
  switch (type) {
    case 0xF01A:
    case 0xF01B:
    case 0xF01C: {
      if (body + kMetafileHeadSize > bodyEnd) return;
      const auto at = static_cast<int64_t>(body);
      entry.UncompressedSize = BitConverter::ToUInt32(d, at);
      entry.Left = BitConverter::ToInt32(d, at + 4);
      entry.Top = BitConverter::ToInt32(d, at + 8);
      entry.Right = BitConverter::ToInt32(d, at + 12);
      entry.Bottom = BitConverter::ToInt32(d, at + 16);
      entry.WidthEmu = BitConverter::ToInt32(d, at + 20);
      entry.HeightEmu = BitConverter::ToInt32(d, at + 24);
      entry.Compressed = data[body + 32] == kDeflated;
      body += kMetafileHeadSize;
      break;
    }
    case 0xF01D:
    case 0xF01E:
    case 0xF01F:
    case 0xF029:
    case 0xF02A:
      body += 1;  // tag
      break;
    default:
      return;
  }
  if (body > bodyEnd) return;
  entry.BlipType = type;
  entry.Image.assign(data.begin() + static_cast<std::ptrdiff_t>(body),
                     data.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
}

}  // namespace

std::vector<TDrawingShapeInfo> TDrawingPictureReader::ReadShapes(const TDrawing& drawing) {
  const std::vector<std::pair<int32_t, int32_t>> objects = ObjectsInOrder(drawing);
  const TEscherStream s = SheetStream(drawing);
  std::vector<TDrawingShapeInfo> shapes;
  TDrawingShapeInfo current;
  bool inShape = false, topLevel = false, anchored = false;
  size_t clientData = 0;
  auto finish = [&]() {
    if (inShape && topLevel && anchored) shapes.push_back(current);
    inShape = topLevel = anchored = false;
    current = TDrawingShapeInfo{};
  };
  const bool whole = WalkEscher(s, [&](const TEscherHeader& h) {
    if (h.Type == Escher::kSpContainer) {
      finish();
      inShape = true;
    } else if (h.Type == Escher::kClientData) {
      // Every shape with client data has its OBJ record, in or out of groups.
      if (inShape && clientData < objects.size()) {
        current.ObjectId = objects[clientData].first;
        current.ObjectKind = objects[clientData].second;
      }
      ++clientData;
    } else if (!inShape) {
      return;
    } else if (h.Type == Escher::kSp && h.Length >= 8) {
      const uint32_t flags = s.Read(h.Body() + 4, 4);
      current.ShapeId = s.Read(h.Body(), 4);
      current.ShapeType = h.Instance;
      topLevel = !(flags & (kGroupShape | kChildShape));
    } else if (h.Type == Escher::kOpt) {
      ReadOpt(s, h, current);
    } else if (h.Type == Escher::kClientAnchor && h.Length >= kClientAnchorSize) {
      auto word = [&](int32_t w) { return static_cast<int32_t>(s.Read(h.Body() + 2 * w, 2)); };
      current.AnchorFlags = word(0);
      current.Col1 = word(1);
      current.Dx1 = word(2);
      current.Row1 = word(3);
      current.Dy1 = word(4);
      current.Col2 = word(5);
      current.Dx2 = word(6);
      current.Row2 = word(7);
      current.Dy2 = word(8);
      anchored = true;
    }
  });
  finish();
  if (!whole) return {};
  bool anyText = false;
  for (const TDrawingShapeInfo& shape : shapes) anyText = anyText || shape.ObjectId >= 0;
  if (anyText) {
    const std::unordered_map<int32_t, UString> texts = TCommentReader::ObjectTexts(drawing);
    for (TDrawingShapeInfo& shape : shapes)
      if (const auto text = texts.find(shape.ObjectId); text != texts.end())
        shape.Text = text->second;
  }
  return shapes;
}

std::vector<TDrawingShapeInfo> TDrawingPictureReader::ReadPictures(const TDrawing& drawing) {
  std::vector<TDrawingShapeInfo> pictures = ReadShapes(drawing);
  std::erase_if(pictures, [](const TDrawingShapeInfo& p) {
    return p.ShapeType != kPictureFrame || p.BlipIndex == 0;
  });
  return pictures;
}

std::vector<TPictureStoreEntry> TDrawingPictureReader::ReadStore(
    const TMiscRecordList& groupRecords) {
  std::vector<TPictureStoreEntry> entries;
  try {
    const TBytes data = ReadDrawingGroupData(groupRecords, false);
    const TEscherBytes bytes{data};
    WalkEscher(bytes, [&](const TEscherHeader& h) {
      if (h.Type != Escher::kBlipStoreEntry) return;
      TPictureStoreEntry entry;
      const auto body = static_cast<size_t>(h.Body());
      const size_t end = body + h.Length;
      // A header marked as a container is not checked against the data by the walk.
      if (h.Length >= kBseFixedSize && end <= data.size()) {
        const size_t nameLength = data[body + 33];
        ReadBlip(data, body + kBseFixedSize + nameLength, end, entry);
      }
      entries.push_back(std::move(entry));
    });
  } catch (const std::exception&) {
    return {};
  }
  return entries;
}
