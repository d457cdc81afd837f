#include "workbook/model/sheet/XlsDrawingPictures.h"

#include <algorithm>
#include <exception>

#include "rtl/Encoding.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/model/sheet/XlsOleObjects.h"

namespace {

constexpr uint32_t kPictureFrame = 75;    // the shape kind of a picture
constexpr uint32_t kGroupShape = 0x0001;  // FSP flags: a group
constexpr uint16_t kPropPib = 0x0104;     // OPT: the picture store entry shown
constexpr uint16_t kPropName = 0x0380;
constexpr uint16_t kPropRotation = 0x0004;      // 16.16 fixed-point degrees
constexpr uint16_t kPropLineFillBlip = 0x01C5;  // the store entry a line's pattern shows
constexpr uint16_t kPropFillAngle = 0x018B;
constexpr uint16_t kPropFillToLeft = 0x018D;  // then top, right, bottom
constexpr uint16_t kPropFillShadeColors = 0x0197;
constexpr uint16_t kPropLineColor = 0x01C0;
constexpr uint16_t kPropLineFlags = 0x01FF;
constexpr uint16_t kPropShapeFlags = 0x03BF;
constexpr uint16_t kPropDescription = 0x0381;
constexpr uint16_t kPropHyperlink = 0x0382;  // a link object, as an HLINK record holds one
constexpr uint16_t kPropTooltip = 0x038D;    // the tip shown over a shape's link
constexpr uint16_t kPropGeoLeft = 0x0140;    // then top, right, bottom
constexpr uint16_t kPropGeoBottom = 0x0143;
constexpr uint16_t kPropVertices = 0x0145;
constexpr uint16_t kPropSegments = 0x0146;
constexpr uint16_t kPropLineWidth = 0x01CB;
constexpr uint16_t kPropFirstAdjust = 0x0147;  // then the other nine adjust values
constexpr uint16_t kPropStartArrow = 0x01D0;
constexpr uint16_t kPropEndArrow = 0x01D1;
constexpr uint16_t kPropStartArrowWidth = 0x01D2;  // then its length, the end's width, length
constexpr uint16_t kPropTextLeft = 0x0081;         // then top, right, bottom
constexpr uint16_t kPropTextFlags = 0x00BF;
/// How the text flows: 0 across, 1 top to bottom (East Asian glyphs upright), 2 bottom to top,
/// 3 top to bottom turned, 4 across (East Asian), 5 letters stacked.
constexpr uint16_t kPropTextFlow = 0x0088;
constexpr uint16_t kPropTextWrap = 0x0085;
constexpr uint16_t kPropTextAnchor = 0x0087;
constexpr uint16_t kPropProtection = 0x007F;
constexpr uint16_t kPropFillOpacity = 0x0182;
constexpr uint16_t kPropFillBackOpacity = 0x0184;
constexpr uint16_t kPropFillFocus = 0x018C;
constexpr uint16_t kPropLineDashing = 0x01CE;
constexpr uint16_t kPropLineStyle = 0x01CD;
constexpr uint16_t kPropLineJoin = 0x01D6;
constexpr uint32_t kLastLineStyle = 4;
constexpr uint32_t kLastLineJoin = 2;
constexpr uint16_t kPropShadowType = 0x0200;
constexpr uint16_t kPropShadowColor = 0x0201;
constexpr uint16_t kPropShadowHighlight = 0x0202;
constexpr uint16_t kPropShadowOpacity = 0x0204;
constexpr uint16_t kPropShadowOffsetX = 0x0205;
constexpr uint16_t kPropShadowOffsetY = 0x0206;
constexpr uint16_t kPropShadowSecondOffsetX = 0x0207;
constexpr uint16_t kPropShadowSecondOffsetY = 0x0208;
constexpr uint16_t kPropShadowScaleXToX = 0x0209;  // then the matrix's five others in turn
constexpr uint16_t kPropShadowPerspectiveY = 0x020E;
constexpr uint16_t kPropShadowOriginX = 0x0210;
constexpr uint16_t kPropShadowOriginY = 0x0211;
constexpr uint32_t kLastShadowType = 5;
constexpr uint16_t kPropShadowFlags = 0x023F;
constexpr uint32_t kFlipH = 0x0040;  // FSP flags: mirrored
constexpr uint32_t kFlipV = 0x0080;
/// An array property: element count, count allocated, element size (0xFFF0: 4 bytes, two
/// 16-bit halves), then the elements.
constexpr uint32_t kArrayHeadSize = 6;
constexpr uint32_t kShortPairs = 0xFFF0;
constexpr uint16_t kComplexProperty = 0x8000;
constexpr uint16_t kPropertyIdMask = 0x3FFF;
constexpr uint32_t kClientAnchorSize =
    18;  // flags, then col1, dx1, row1, dy1, col2, dx2, row2, dy2
/// A header or footer picture stands on no cells: its anchor holds only the size set for it,
/// width then height in pixels, as two signed 32-bit values.
constexpr uint32_t kHeaderAnchorSize = 8;
/// No page shows a picture wider or taller than this many pixels; a larger size is damage.
constexpr int32_t kMaxHeaderPicturePx = 32767;
/// BSE body: two kinds, 16-byte id, tag, size, reference count, delay offset, usage, name
/// length and two unused bytes, then the name and the blip record.
constexpr uint32_t kBseFixedSize = 36;
constexpr uint32_t kMetafileHeadSize = 34;
constexpr uint8_t kDeflated = 0x00;

/// The drawing data of the sheet's own MSODRAWING records (embedded charts' are skipped), or
/// of the HFPICTURE records of its header and footer pictures (each after its record head).
TEscherStream SheetStream(const TDrawing& drawing) {
  TEscherStream stream;
  int32_t nested = 0;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    TxBaseRecord* r = drawing.Get_Item(i);
    if (!r) continue;
    if (r->Id == BiffId::kBof) ++nested;
    if (r->Id == BiffId::kEof) nested = std::max(nested - 1, 0);
    if (r->Id == BiffId::kMsoDrawing && nested == 0) stream.Add(*r, 0);
    if (r->Id == BiffId::kHfPicture) stream.Add(*r, Escher::kHfPictureHeadSize);
  }
  return stream;
}

/// The common data of each OBJ record of the sheet's own (embedded charts' left out), in record
/// order; id and kind -1 for one without it. Data that stops before the flags keeps the flags
/// every object starts with.
std::vector<TObjectCommonData> ObjectsInOrder(const TDrawing& drawing) {
  constexpr int32_t kFlagsEnd = 10;
  std::vector<TObjectCommonData> objects;
  for (const TxBaseRecord* r : TDrawingPictureReader::SheetObjects(drawing)) {
    TObjectCommonData common =
        TDrawingPictureReader::ObjectCommonData(*r).value_or(TObjectCommonData{});
    if (r->Get_DataSize() < kFlagsEnd) common.Flags = TOleObjectFlags::kObjectDefaults;
    objects.push_back(common);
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

/// The `length` bytes at `pos` (inside the stream: the caller has checked).
TBytes StreamBytes(const TEscherStream& s, int64_t pos, uint32_t length) {
  TBytes data(length);
  for (uint32_t b = 0; b < length; ++b) data[b] = static_cast<uint8_t>(s.Read(pos + b, 1));
  return data;
}

/// An OfficeArt colour given as RGB: red, green, blue from the low byte up.
int64_t RgbOf(uint32_t value) {
  return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

/// The elements of an array property of `length` bytes at `pos`, each given to `take` with its
/// position and size; only whole elements inside the property are read.
template <class F>
void ReadArray(const TEscherStream& s, int64_t pos, uint32_t length, F&& take) {
  if (length < kArrayHeadSize) return;
  uint32_t size = s.Read(pos + 4, 2);
  if (size == kShortPairs) size = 4;
  if (size == 0) return;
  const uint32_t count = std::min<uint32_t>(s.Read(pos, 2), (length - kArrayHeadSize) / size);
  for (uint32_t i = 0; i < count; ++i) take(pos + kArrayHeadSize + int64_t{i} * size, size);
}

/// The direction (as TDrawingShapeInfo::TextOrientation) of a text flow; across for flows the
/// records do not name.
int32_t OrientationOfTextFlow(uint32_t flow) {
  switch (flow) {
    case 1:
    case 3:
      return 3;
    case 2:
      return 2;
    case 5:
      return 1;
    default:
      return 0;
  }
}

/// Whether property `id` says how a box is drawn (its text margins and flags, fill, line and
/// shadow), so that another box can take it as it is: not the pictures of the store a fill or
/// line names, whose numbers belong to their workbook's store.
bool IsLookProperty(uint16_t id) {
  return (id >= kPropTextLeft && id < kPropTextLeft + 4) || id == kPropTextFlags ||
         (id >= Escher::kPropFillType && id <= kPropShadowFlags && id != Escher::kPropFillBlip &&
          id != kPropLineFillBlip);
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
    const auto look = static_cast<uint16_t>(id & kPropertyIdMask);
    if (!(id & kComplexProperty) && IsLookProperty(look))
      picture.LookProperties.emplace_back(look, value);
    if (id & kComplexProperty) {
      const int64_t start = complex;
      complex += value;
      if (complex > end) return;  // complex data past the record: the rest cannot be placed
      if (IsLookProperty(look))
        picture.LookComplexProperties.emplace_back(look, StreamBytes(s, start, value));
      if ((id & kPropertyIdMask) == kPropName) picture.Name = Utf16Text(s, start, value);
      if ((id & kPropertyIdMask) == kPropDescription)
        picture.Description = Utf16Text(s, start, value);
      if ((id & kPropertyIdMask) == kPropHyperlink) {
        THyperlinkInfo link;
        if (THyperlinkReader::ReadLinkObject(StreamBytes(s, start, value), link)) {
          picture.Link.Target = std::move(link.Target);
          picture.Link.Location = std::move(link.Location);
        }
      }
      if ((id & kPropertyIdMask) == kPropTooltip) picture.Link.Tooltip = Utf16Text(s, start, value);
      if ((id & kPropertyIdMask) == Escher::kPropPictureFileName)
        picture.PictureFileName = Utf16Text(s, start, value);
      if ((id & kPropertyIdMask) == Escher::kPropEffectText)
        picture.EffectText = Utf16Text(s, start, value);
      if ((id & kPropertyIdMask) == Escher::kPropEffectFont)
        picture.EffectFont = Utf16Text(s, start, value);
      if ((id & kPropertyIdMask) == kPropVertices) {
        ReadArray(s, start, value, [&](int64_t at, uint32_t size) {
          if (size == 4)
            picture.Vertices.emplace_back(static_cast<int16_t>(s.Read(at, 2)),
                                          static_cast<int16_t>(s.Read(at + 2, 2)));
          else if (size >= 8)
            picture.Vertices.emplace_back(static_cast<int32_t>(s.Read(at, 4)),
                                          static_cast<int32_t>(s.Read(at + 4, 4)));
        });
      }
      if ((id & kPropertyIdMask) == kPropFillShadeColors) {
        ReadArray(s, start, value, [&](int64_t at, uint32_t size) {
          if (size < 8) return;
          const uint32_t colour = s.Read(at, 4);
          picture.ShadeColors.emplace_back((colour >> 24) == 0 ? RgbOf(colour) : -1,
                                           static_cast<int32_t>(s.Read(at + 4, 4)));
        });
      }
      if ((id & kPropertyIdMask) == kPropSegments) {
        ReadArray(s, start, value, [&](int64_t at, uint32_t) {
          picture.Segments.push_back(static_cast<uint16_t>(s.Read(at, 2)));
        });
      }
    } else if ((id & kPropertyIdMask) >= kPropGeoLeft && (id & kPropertyIdMask) <= kPropGeoBottom) {
      int32_t* const box[] = {&picture.GeoLeft, &picture.GeoTop, &picture.GeoRight,
                              &picture.GeoBottom};
      *box[(id & kPropertyIdMask) - kPropGeoLeft] = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) >= kPropFirstAdjust &&
               (id & kPropertyIdMask) < kPropFirstAdjust + picture.Adjust.size()) {
      const size_t index = (id & kPropertyIdMask) - kPropFirstAdjust;
      picture.Adjust[index] = static_cast<int32_t>(value);
      picture.AdjustGiven |= 1u << index;
    } else if ((id & kPropertyIdMask) >= kPropFillToLeft &&
               (id & kPropertyIdMask) < kPropFillToLeft + picture.FillToBox.size()) {
      picture.FillToBox[(id & kPropertyIdMask) - kPropFillToLeft] = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) >= kPropTextLeft &&
               (id & kPropertyIdMask) < kPropTextLeft + picture.TextMargins.size()) {
      picture.TextMargins[(id & kPropertyIdMask) - kPropTextLeft] =
          static_cast<int32_t>(std::min<uint32_t>(value, 0x7FFFFFFF));
    } else if ((id & kPropertyIdMask) == kPropTextFlags) {
      // Bit 3 leaves the margins to the program, bit 19 says that bit counts.
      if (value & (1u << 19)) picture.AutoTextMargins = (value & (1u << 3)) != 0;
      // Bit 1 grows the shape to fit its text, bit 17 says that bit counts.
      if (value & (1u << 17)) picture.FitShapeToText = (value & (1u << 1)) != 0;
    } else if ((id & kPropertyIdMask) == kPropTextWrap) {
      picture.TextWrap = value <= 4 ? static_cast<int32_t>(value) : 0;
    } else if ((id & kPropertyIdMask) == kPropTextAnchor) {
      picture.TextAnchor = value <= 9 ? static_cast<int32_t>(value) : 0;
    } else if ((id & kPropertyIdMask) == kPropProtection) {
      picture.Protection = value;
    } else if ((id & kPropertyIdMask) == kPropFillOpacity) {
      picture.FillOpacity = std::min<uint32_t>(value, 0x10000);
    } else if ((id & kPropertyIdMask) == kPropFillBackOpacity) {
      picture.FillBackOpacity = std::min<uint32_t>(value, 0x10000);
    } else if ((id & kPropertyIdMask) == kPropFillFocus) {
      picture.FillFocus = std::clamp(static_cast<int32_t>(value), -100, 100);
    } else if ((id & kPropertyIdMask) == kPropLineDashing) {
      picture.LineDashing = value <= 10 ? static_cast<int32_t>(value) : 0;
    } else if ((id & kPropertyIdMask) == kPropLineStyle) {
      picture.LineStyle = value <= kLastLineStyle ? static_cast<int32_t>(value) : 0;
    } else if ((id & kPropertyIdMask) == kPropLineJoin) {
      picture.LineJoin = value <= kLastLineJoin ? static_cast<int32_t>(value) : 2;
    } else if ((id & kPropertyIdMask) == kPropShadowType) {
      picture.ShadowType = value <= kLastShadowType ? static_cast<int32_t>(value) : 0;
    } else if ((id & kPropertyIdMask) == kPropShadowColor) {
      picture.ShadowColor = (value >> 24) == 0 ? RgbOf(value) : -1;
    } else if ((id & kPropertyIdMask) == kPropShadowHighlight) {
      picture.ShadowHighlight = (value >> 24) == 0 ? RgbOf(value) : -1;
    } else if ((id & kPropertyIdMask) == kPropShadowSecondOffsetX) {
      picture.ShadowSecondOffsetX = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == kPropShadowSecondOffsetY) {
      picture.ShadowSecondOffsetY = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) >= kPropShadowScaleXToX &&
               (id & kPropertyIdMask) <= kPropShadowPerspectiveY) {
      picture.ShadowMatrix[(id & kPropertyIdMask) - kPropShadowScaleXToX] =
          static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == kPropShadowOriginX) {
      picture.ShadowOriginX = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == kPropShadowOriginY) {
      picture.ShadowOriginY = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == kPropShadowOpacity) {
      picture.ShadowOpacity = std::min<uint32_t>(value, 0x10000);
    } else if ((id & kPropertyIdMask) == kPropShadowOffsetX) {
      picture.ShadowOffsetX = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == kPropShadowOffsetY) {
      picture.ShadowOffsetY = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == kPropShadowFlags) {
      // Bit 1 shadows the shape, bit 0 hides the shadow behind it; bits 17 and 16 say they count.
      if (value & (1u << 17)) picture.Shadowed = (value & (1u << 1)) != 0;
      if (value & (1u << 16)) picture.ShadowObscured = (value & 1u) != 0;
    } else if ((id & kPropertyIdMask) == Escher::kPropFillType) {
      picture.FillType = value;
    } else if ((id & kPropertyIdMask) == Escher::kPropFillBackColor) {
      if ((value >> 24) == 0) picture.FillBackColor = RgbOf(value);
    } else if ((id & kPropertyIdMask) == Escher::kPropFillBlip) {
      // A picture held in the properties' own data (as charts' fills may keep theirs) counts its
      // bytes here, not a store entry.
      if ((id & kComplexProperty) == 0) picture.FillBlip = value;
    } else if ((id & kPropertyIdMask) == kPropFillAngle) {
      picture.FillAngle = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == kPropRotation) {
      picture.Rotation = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == Escher::kPropEffectAlign) {
      picture.EffectAlign = value <= 5 ? static_cast<int32_t>(value) : 1;
    } else if ((id & kPropertyIdMask) == Escher::kPropEffectSize) {
      picture.EffectSize = value;
    } else if ((id & kPropertyIdMask) == Escher::kPropEffectFlags) {
      const auto flag = [&](uint32_t bit, bool& field) {
        if (value & (bit << Escher::kEffectFlagGiven)) field = (value & bit) != 0;
      };
      flag(Escher::kEffectStrike, picture.EffectStrike);
      flag(Escher::kEffectSmallCaps, picture.EffectSmallCaps);
      flag(Escher::kEffectUnderline, picture.EffectUnderline);
      flag(Escher::kEffectItalic, picture.EffectItalic);
      flag(Escher::kEffectBold, picture.EffectBold);
      flag(Escher::kEffectVertical, picture.EffectVertical);
    } else if ((id & kPropertyIdMask) == kPropLineWidth) {
      picture.LineWidth = static_cast<int32_t>(std::min<uint32_t>(value, 20 * 12700));
    } else if ((id & kPropertyIdMask) == kPropStartArrow) {
      picture.StartArrow = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == kPropEndArrow) {
      picture.EndArrow = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) >= kPropStartArrowWidth &&
               (id & kPropertyIdMask) < kPropStartArrowWidth + 4) {
      int32_t* const sizes[] = {&picture.StartArrowWidth, &picture.StartArrowLength,
                                &picture.EndArrowWidth, &picture.EndArrowLength};
      // Sizes past large read as medium, the records' default.
      *sizes[(id & kPropertyIdMask) - kPropStartArrowWidth] =
          value <= 2 ? static_cast<int32_t>(value) : 1;
    } else if ((id & kPropertyIdMask) == kPropPib) {
      picture.BlipIndex = value;
    } else if ((id & kPropertyIdMask) == Escher::kPropPictureFileFlags) {
      picture.PictureFileFlags = value;
    } else if ((id & kPropertyIdMask) == Escher::kPropPictureTransparent) {
      if ((value >> 24) == 0) picture.PictureTransparent = RgbOf(value);
    } else if ((id & kPropertyIdMask) == Escher::kPropPictureContrast) {
      picture.PictureContrast = static_cast<int32_t>(std::min<uint32_t>(value, 0x7FFFFFFF));
    } else if ((id & kPropertyIdMask) == Escher::kPropPictureBrightness) {
      picture.PictureBrightness = static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == Escher::kPropPictureFlags) {
      // Bit 2 greys, bit 1 black and white (written with bit 2 too); 16 bits up, that each
      // counts.
      if (value & (1u << 17)) picture.PictureBlackAndWhite = (value & (1u << 1)) != 0;
      if (value & (1u << 18))
        picture.PictureGrey = (value & (1u << 2)) != 0 && !picture.PictureBlackAndWhite;
    } else if ((id & kPropertyIdMask) >= Escher::kPropCropTop &&
               (id & kPropertyIdMask) < kPropPib) {
      // Stored top, bottom, left, right; held left, top, right, bottom.
      static constexpr std::array<size_t, 4> kSide = {1, 3, 0, 2};
      picture.Crop[kSide[(id & kPropertyIdMask) - Escher::kPropCropTop]] =
          static_cast<int32_t>(value);
    } else if ((id & kPropertyIdMask) == Escher::kPropFillColor) {
      if ((value >> 24) == 0) picture.FillColor = RgbOf(value);
    } else if ((id & kPropertyIdMask) == kPropLineColor) {
      if ((value >> 24) == 0) picture.LineColor = RgbOf(value);
    } else if ((id & kPropertyIdMask) == Escher::kPropFillFlags) {
      // Bit 4 fills, bit 20 says that bit counts.
      if (value & (1u << 20)) picture.NoFill = !(value & (1u << 4));
    } else if ((id & kPropertyIdMask) == kPropLineFlags) {
      if (value & (1u << 19)) picture.NoLine = !(value & (1u << 3));
    } else if ((id & kPropertyIdMask) == kPropShapeFlags) {
      // Bit 1 hides the shape, bit 0 prints it; each counts where the bit 16 above it says so.
      if (value & (1u << 17)) picture.Hidden = (value & (1u << 1)) != 0;
      if (value & (1u << 16)) picture.Printed = (value & 1u) != 0;
    } else if ((id & kPropertyIdMask) == kPropTextFlow) {
      picture.TextOrientation = OrientationOfTextFlow(value);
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

/// Reads a shape's 16 bytes of four 32-bit values at `pos` (a group's box or a member's).
void ReadBox(const TEscherStream& s, int64_t pos, int32_t& left, int32_t& top, int32_t& right,
             int32_t& bottom) {
  left = static_cast<int32_t>(s.Read(pos, 4));
  top = static_cast<int32_t>(s.Read(pos + 4, 4));
  right = static_cast<int32_t>(s.Read(pos + 8, 4));
  bottom = static_cast<int32_t>(s.Read(pos + 12, 4));
}

/// One shape container met in the walk, with the group it belongs to.
struct TFlatShape {
  TDrawingShapeInfo Info;
  int32_t Parent = -1;  // the group shape's entry; -1 for the drawing's own group
  bool Anchored = false;
  bool Placed = false;  // a member with its box in the group
  bool IsGroupShape = false;
};

/// The members of the group at entry `parent` (-1: the drawing itself), in drawing order;
/// `depth` counts the groups around them.
/// Without `cellsOnly`, the drawing's own members need no anchor (header and footer pictures
/// are placed by their names).
std::vector<TDrawingShapeInfo> Assemble(std::vector<TFlatShape>& flat,
                                        const std::vector<std::vector<int32_t>>& members,
                                        int32_t parent, int32_t depth, bool cellsOnly = true) {
  std::vector<TDrawingShapeInfo> shapes;
  for (const int32_t i : members[static_cast<size_t>(parent + 1)]) {
    TFlatShape& f = flat[static_cast<size_t>(i)];
    if (parent < 0 ? cellsOnly && !f.Anchored : !f.Placed) continue;
    if (f.IsGroupShape) {
      if (depth >= TDrawingPictureReader::kMaxGroupDepth) continue;
      f.Info.IsGroup = true;
      f.Info.Children = Assemble(flat, members, i, depth + 1);
      if (f.Info.Children.empty()) continue;
    }
    shapes.push_back(std::move(f.Info));
  }
  return shapes;
}

}  // namespace

void TDrawingPictureReader::ReadProperties(std::span<const uint8_t> record,
                                           TDrawingShapeInfo& info) {
  TxBaseRecord held(0, TBytes(record.begin(), record.end()));
  TEscherStream s;
  s.Add(held, 0);
  WalkEscher(s, [&](const TEscherHeader& h) {
    if (h.Type == Escher::kOpt) ReadOpt(s, h, info);
  });
}

std::vector<TDrawingShapeInfo> TDrawingPictureReader::ReadShapes(const TDrawing& drawing) {
  return ReadShapes(drawing, true);
}

std::vector<TDrawingShapeInfo> TDrawingPictureReader::ReadHeaderPictures(
    const TDrawing& headerImages) {
  std::vector<TDrawingShapeInfo> pictures = ReadShapes(headerImages, false);
  std::erase_if(pictures, [](const TDrawingShapeInfo& p) {
    return p.IsGroup || p.ShapeType != kPictureFrame || p.BlipIndex == 0 || p.Name.empty();
  });
  return pictures;
}

std::vector<TDrawingShapeInfo> TDrawingPictureReader::ReadShapes(const TDrawing& drawing,
                                                                 bool cellsOnly) {
  const std::vector<TObjectCommonData> objects = ObjectsInOrder(drawing);
  const TEscherStream s = SheetStream(drawing);
  std::vector<TFlatShape> flat;
  // The open groups: where each ends and the entry of its own shape (the first container in
  // it; -1 until met).
  struct TOpenGroup {
    int64_t End;
    int32_t Shape;
  };
  std::vector<TOpenGroup> groups;
  int64_t shapeEnd = -1;  // the end of the current shape's container
  size_t clientData = 0;
  const bool whole = WalkEscher(s, [&](const TEscherHeader& h) {
    while (!groups.empty() && h.Pos >= groups.back().End) groups.pop_back();
    if (h.Pos >= shapeEnd) shapeEnd = -1;
    if (h.Type == Escher::kSpgrContainer) {
      groups.push_back({h.Body() + h.Length, -1});
      return;
    }
    if (h.Type == Escher::kSpContainer) {
      // Members of the drawing's own group (the outermost) stand on the sheet; members of a
      // group inside it belong to that group's shape.
      const auto ownerAt = [&](size_t level) { return level == 0 ? -1 : groups[level].Shape; };
      TFlatShape shape;
      if (!groups.empty() && groups.back().Shape < 0) {
        // A group's first container is the group's own shape, a member of the group around it.
        const size_t level = groups.size() - 1;
        groups.back().Shape = static_cast<int32_t>(flat.size());
        shape.IsGroupShape = level > 0;
        shape.Parent = level > 0 ? ownerAt(level - 1) : -1;
      } else {
        shape.Parent = groups.empty() ? -1 : ownerAt(groups.size() - 1);
      }
      flat.push_back(std::move(shape));
      shapeEnd = h.Body() + h.Length;
      return;
    }
    if (h.Type == Escher::kClientData) {
      // Every shape with client data has its OBJ record, in or out of groups.
      if (shapeEnd >= 0 && clientData < objects.size()) {
        TDrawingShapeInfo& info = flat.back().Info;
        const TObjectCommonData& common = objects[clientData];
        info.ObjectId = common.Id;
        info.ObjectKind = common.Kind;
        info.Locked = (common.Flags & TOleObjectFlags::kLocked) != 0;
        // Either the record or the shape's own property may say it does not print.
        info.Printed = info.Printed && (common.Flags & TOleObjectFlags::kPrinted) != 0;
      }
      ++clientData;
      return;
    }
    if (shapeEnd < 0) return;
    TFlatShape& current = flat.back();
    TDrawingShapeInfo& info = current.Info;
    if (h.Type == Escher::kSp && h.Length >= 8) {
      const uint32_t flags = s.Read(h.Body() + 4, 4);
      info.ShapeId = s.Read(h.Body(), 4);
      info.ShapeType = h.Instance;
      info.FlipH = (flags & kFlipH) != 0;
      info.FlipV = (flags & kFlipV) != 0;
      if (!(flags & kGroupShape)) current.IsGroupShape = false;
    } else if (h.Type == Escher::kSpgr && h.Length >= 16) {
      ReadBox(s, h.Body(), info.GroupLeft, info.GroupTop, info.GroupRight, info.GroupBottom);
    } else if (h.Type == Escher::kOpt) {
      ReadOpt(s, h, info);
    } else if (h.Type == Escher::kChildAnchor && h.Length >= 16) {
      ReadBox(s, h.Body(), info.ChildLeft, info.ChildTop, info.ChildRight, info.ChildBottom);
      current.Placed = true;
    } else if (h.Type == Escher::kClientAnchor && h.Length >= kClientAnchorSize) {
      auto word = [&](int32_t w) { return static_cast<int32_t>(s.Read(h.Body() + 2 * w, 2)); };
      info.AnchorFlags = word(0);
      info.Col1 = word(1);
      info.Dx1 = word(2);
      info.Row1 = word(3);
      info.Dy1 = word(4);
      info.Col2 = word(5);
      info.Dx2 = word(6);
      info.Row2 = word(7);
      info.Dy2 = word(8);
      current.Anchored = true;
    } else if (h.Type == Escher::kClientAnchor && h.Length == kHeaderAnchorSize) {
      const auto width = static_cast<int32_t>(s.Read(h.Body(), 4));
      const auto height = static_cast<int32_t>(s.Read(h.Body() + 4, 4));
      if (width > 0 && height > 0 && width <= kMaxHeaderPicturePx &&
          height <= kMaxHeaderPicturePx) {
        info.HeaderWidthPx = width;
        info.HeaderHeightPx = height;
      }
    }
  });
  if (!whole) return {};
  bool anyText = false;
  for (const TFlatShape& shape : flat) anyText = anyText || shape.Info.ObjectId >= 0;
  if (anyText) {
    std::unordered_map<int32_t, TObjectText> texts =
        TCommentReader::ObjectTextsWithFormats(drawing);
    const std::unordered_map<int32_t, const TxBaseRecord*> records = ObjectsById(drawing);
    for (TFlatShape& shape : flat) {
      if (const auto text = texts.find(shape.Info.ObjectId); text != texts.end()) {
        shape.Info.Text = std::move(text->second.Text);
        for (const TCommentRun& run : text->second.Runs)
          shape.Info.TextRuns.emplace_back(run.FirstChar, run.FontIndex);
        shape.Info.TextLink = std::move(text->second.Link);
        // A record that says across leaves the direction to the shape's text flow.
        if (text->second.Orientation != 0) shape.Info.TextOrientation = text->second.Orientation;
      }
      if (const auto obj = records.find(shape.Info.ObjectId); obj != records.end())
        shape.Info.Macro = MacroTokens(*obj->second);
    }
  }
  // The members of each group (entry 0: the drawing's), in drawing order.
  std::vector<std::vector<int32_t>> members(flat.size() + 1);
  for (size_t i = 0; i < flat.size(); ++i)
    members[static_cast<size_t>(flat[i].Parent + 1)].push_back(static_cast<int32_t>(i));
  return Assemble(flat, members, -1, 0, cellsOnly);
}

std::optional<TObjectCommonData> TDrawingPictureReader::ObjectCommonData(const TxBaseRecord& obj) {
  // The common data: sub-record 0x0015, its size, then the object's kind and id.
  constexpr int32_t kCommonData = 0x0015;
  constexpr int32_t kKindOffset = 4;
  constexpr int32_t kIdOffset = 6;
  constexpr int32_t kFlagsOffset = 8;
  if (obj.Get_DataSize() < kIdOffset + 2 || obj.GetWord(0) != kCommonData) return std::nullopt;
  const int32_t flags = obj.Get_DataSize() >= kFlagsOffset + 2 ? obj.GetWord(kFlagsOffset) : 0;
  return TObjectCommonData{obj.GetWord(kKindOffset), obj.GetWord(kIdOffset), flags};
}

std::vector<TObjSubRecord> TDrawingPictureReader::SubRecords(const TxBaseRecord& obj) {
  constexpr int32_t kFtEnd = 0x0000;
  constexpr int32_t kFtListData = 0x0013;
  std::vector<TObjSubRecord> subRecords;
  const int32_t size = obj.Get_DataSize();
  for (int32_t at = 0; at + 4 <= size;) {
    const int32_t ft = obj.GetWord(at);
    if (ft == kFtEnd) break;
    const int32_t end = ft == kFtListData ? size : at + 4 + obj.GetWord(at + 2);
    if (end > size) break;
    subRecords.push_back({ft, at + 4, end});
    at = end;
  }
  return subRecords;
}

TBytes TDrawingPictureReader::FormulaTokens(const TxBaseRecord& obj, int32_t head, int32_t end) {
  constexpr int32_t kFormulaHeadSize = 6;
  if (head < 0 || head + kFormulaHeadSize > end || end > obj.Get_DataSize()) return {};
  const int32_t cce = obj.GetWord(head) & 0x7FFF;
  const int32_t start = head + kFormulaHeadSize;
  if (start + cce > end) return {};
  return TBytes(obj.Data.begin() + start, obj.Data.begin() + start + cce);
}

TBytes TDrawingPictureReader::MacroTokens(const TxBaseRecord& obj) {
  constexpr int32_t kFtMacro = 0x0004;
  for (const TObjSubRecord& sub : SubRecords(obj))
    if (sub.Kind == kFtMacro) return FormulaTokens(obj, sub.Body, sub.End);
  return {};
}

std::unordered_map<int32_t, const TxBaseRecord*> TDrawingPictureReader::ObjectsById(
    const TDrawing& drawing) {
  std::unordered_map<int32_t, const TxBaseRecord*> objects;
  for (const TxBaseRecord* r : SheetObjects(drawing))
    if (const std::optional<TObjectCommonData> common = ObjectCommonData(*r))
      objects.emplace(common->Id, r);
  return objects;
}

std::vector<const TxBaseRecord*> TDrawingPictureReader::SheetObjects(const TDrawing& drawing) {
  std::vector<const TxBaseRecord*> objects;
  int32_t nested = 0;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    const TxBaseRecord* r = drawing.Get_Item(i);
    if (!r) continue;
    if (r->Id == BiffId::kBof) ++nested;
    if (r->Id == BiffId::kEof) nested = std::max(nested - 1, 0);
    if (r->Id == BiffId::kObj && nested == 0) objects.push_back(r);
  }
  return objects;
}

std::vector<TDrawingShapeInfo> TDrawingPictureReader::ReadPictures(const TDrawing& drawing) {
  std::vector<TDrawingShapeInfo> pictures = ReadShapes(drawing);
  std::erase_if(pictures, [](const TDrawingShapeInfo& p) {
    return p.ShapeType != kPictureFrame || p.BlipIndex == 0;
  });
  return pictures;
}

std::vector<TPictureStoreEntry> TDrawingPictureReader::ReadStore(
    const TMiscRecordList& groupRecords, bool headerImages) {
  std::vector<TPictureStoreEntry> entries;
  try {
    const TBytes data = ReadDrawingGroupData(groupRecords, headerImages);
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
