/*
 * Sizes, writes and reads the extended XF properties and the checksum record that goes with them.
 * XFExtLen and SaveXFExt walk the same conditions, one to count and one to write, so a condition
 * or size changed in one has to change in the other. The gradient writer and
 * TBiff8GradientConverter likewise share one byte layout. The checksum is held by the caller, who
 * passes it through UpdateCRC for the record bytes in order and then hands it to Save.
 */
#include "workbook/model/formats/XlsXFExt.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "workbook/core/XlsMessages.h"

namespace {

// Type 2, size 2, kind 2, tint 2, value 4 and 8 zero bytes.
constexpr int32_t kColorPropSize = 20;
// The 4-byte property head, the 4-byte kind, 40 bytes of geometry and the 4-byte stop count. A
// gradient of two stops takes 52 + 2 * 22 = 96 bytes.
constexpr int32_t kGradientPropBase = 52;
constexpr int32_t kGradientStopSize = 22;
constexpr int32_t kHeadSize = 20;

void WriteZeros(IDataStream& s, int32_t count) {
  for (int32_t i = 0; i < count; ++i) s.WriteByte(0);
}

void WriteDouble(IDataStream& s, double value) {
  const TBytes bytes = BitConverter::GetBytes(value);
  s.Write(bytes, bytes.size());
}

// Swaps red and blue and sets the top byte to 0xFF: 0x112233 becomes 0xFF332211.
uint32_t RgbValue(const TExcelColor& color) {
  const auto rgb = static_cast<uint32_t>(color.Get_RGB());
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16) | 0xFF000000u;
}

// Any colour that is not RGB is written as a theme colour, so callers test IsSpecial first.
void WriteColorProp(IDataStream& s, TXFExtType type, const TExcelColor& color) {
  s.Write16(static_cast<uint16_t>(type));
  s.Write16(kColorPropSize);
  const bool rgb = color.ColorType == TColorType::RGB;
  s.Write16(rgb ? 2 : 3);
  s.Write16(static_cast<uint16_t>(TXFExtWriter::TintWord(color.Tint)));
  s.Write32(rgb ? RgbValue(color) : static_cast<uint32_t>(color.Get_Theme()));
  WriteZeros(s, 8);
}

// The border sides in the order their properties are written.
struct TSideProp {
  TXFExtType Type;
  const TVzOneBorder TVzBorders::*Side;
};
constexpr std::array<TSideProp, 5> kSides = {{
    {TXFExtType::TopBorder, &TVzBorders::Top},
    {TXFExtType::BottomBorder, &TVzBorders::Bottom},
    {TXFExtType::LeftBorder, &TVzBorders::Left},
    {TXFExtType::RightBorder, &TVzBorders::Right},
    {TXFExtType::DiagonalBorder, &TVzBorders::Diagonal},
}};

// XFExtLen evaluates this even for a fill without a gradient, so a null gradient has to give 0.
size_t StopCount(const TVzFillPattern& fill) {
  const IExcelGradient gradient = fill.Get_Gradient();
  return gradient ? gradient->StopCount() : 0;
}

// A stop cannot be left out as a colour property can, so every colour kind has a form here, and
// each form takes 6 bytes.
void WriteStopColor(IDataStream& s, const TExcelColor& color) {
  switch (color.ColorType) {
    case TColorType::RGB:
      s.Write16(2);
      s.Write32(RgbValue(color));
      return;
    case TColorType::Theme:
      s.Write16(3);
      s.Write32(static_cast<uint32_t>(color.Get_Theme()));
      return;
    case TColorType::Indexed:
      s.Write16(1);
      // Shifts the index past the low system entries: index 1 is written as 8.
      s.Write32(static_cast<uint32_t>(color.Get_Index() + 7));
      return;
    case TColorType::Automatic:
      break;
  }
  s.Write16(0);
  s.Write32(0u);
}

void WriteGradient(IDataStream& s, const TExcelGradient& gradient) {
  const size_t stops = gradient.StopCount();
  s.Write16(static_cast<uint16_t>(TXFExtType::Gradient));
  s.Write16(static_cast<uint16_t>(kGradientPropBase + kGradientStopSize * stops));
  // Both branches write 44 bytes, kind included, so the stop count lands at the same offset for
  // either kind.
  if (const auto* linear = dynamic_cast<const TExcelLinearGradient*>(&gradient)) {
    s.Write32(0u);
    WriteDouble(s, linear->Get_RotationAngle());
    WriteZeros(s, 32);
  } else if (const auto* rect = dynamic_cast<const TExcelRectangularGradient*>(&gradient)) {
    s.Write32(1u);
    WriteZeros(s, 8);
    WriteDouble(s, rect->Get_Left());
    WriteDouble(s, rect->Get_Right());
    WriteDouble(s, rect->Get_Top());
    WriteDouble(s, rect->Get_Bottom());
  } else {
    XlsMessages::ThrowException(0);
  }
  s.Write32(static_cast<uint32_t>(stops));
  for (size_t i = 0; i < stops; ++i) {
    const TGradientStop& stop = (*gradient.Get_Stops())[i];
    WriteStopColor(s, stop.Color);
    WriteDouble(s, stop.Position);
    WriteDouble(s, stop.Color.Tint);
  }
}

// Runs each byte value through eight shifts from the top bit and keeps 16 bits. Entry 1 reaches
// the top bit only on the last shift and so becomes 0xAF; entry 2 gets there one shift earlier and
// becomes 0x15E.
std::array<uint32_t, 256> BuildCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i << 24;
    for (int bit = 0; bit < 8; ++bit) v = (v & 0x80000000u) ? (v << 1) ^ 0xAFu : v << 1;
    table[i] = v & 0xFFFF;
  }
  return table;
}

}  // namespace

// ---------------------------------------------------------------- writing

bool TXFExtWriter::IsSpecial(const TExcelColor& color) {
  return color.ColorType == TColorType::RGB || color.ColorType == TColorType::Theme;
}

// Clamping is symmetric, so -32768 is never produced. A tint of 0.5 gives 16383.5, which rounds to
// 16384.
int16_t TXFExtWriter::TintWord(double tint) {
  if (tint > 1) return 32767;
  if (tint < -1) return -32767;
  return static_cast<int16_t>(std::nearbyint(tint * 32767));  // halves to even
}

int32_t TXFExtWriter::XFExtLen(const TXFExtValues& values, const TXFExtApply& apply,
                               int32_t& count) {
  count = 0;
  int32_t length = 0;
  auto counted = [&](bool needed, int32_t size) {
    if (!needed) return;
    ++count;
    length += size;
  };
  if (values.Fill) {
    counted(apply.FillForeground && IsSpecial(values.Fill->FgColor), kColorPropSize);
    counted(apply.FillBackground && IsSpecial(values.Fill->BgColor), kColorPropSize);
    counted(apply.Gradient && values.Fill->Get_Gradient() != nullptr,
            kGradientPropBase + kGradientStopSize * static_cast<int32_t>(StopCount(*values.Fill)));
  }
  if (values.Borders && apply.AnyBorder()) {
    for (const TSideProp& side : kSides) {
      counted(IsSpecial((values.Borders->*side.Side).Color), kColorPropSize);
    }
  }
  counted(apply.FontColor && IsSpecial(values.FontColor), kColorPropSize);
  // The 4-byte property head and one byte for the scheme.
  counted(apply.FontScheme && values.FontScheme != TFontScheme::None, 5);
  counted(apply.Indent && values.Indent > 15, 6);
  // A theme font colour with a minor scheme gives count 2 and 20 + 5 + 20 = 45 bytes.
  return count == 0 ? 0 : length + kHeadSize;
}

void TXFExtWriter::SaveXFExt(IDataStream& s, int32_t biff8Index, const TXFExtValues& values,
                             bool writeHead, const TXFExtApply& apply) {
  int32_t count = 0;
  const int32_t length = XFExtLen(values, apply, count);
  if (count == 0) return;
  if (writeHead) {
    s.WriteHeader(BiffId::kXFExt, static_cast<uint16_t>(length));
    s.Write16(BiffId::kXFExt);
    // With the repeated id this fills 14 bytes, which puts the XF index at 14 and the count at 18,
    // where Get_XF and Get_Count read them.
    WriteZeros(s, 12);
  }
  s.Write16(static_cast<uint16_t>(biff8Index));
  s.Write16(0);
  s.Write16(static_cast<uint16_t>(count));
  if (values.Fill) {
    if (apply.FillForeground && IsSpecial(values.Fill->FgColor)) {
      WriteColorProp(s, TXFExtType::FillForeground, values.Fill->FgColor);
    }
    if (apply.FillBackground && IsSpecial(values.Fill->BgColor)) {
      WriteColorProp(s, TXFExtType::FillBackground, values.Fill->BgColor);
    }
    if (apply.Gradient) {
      if (const IExcelGradient gradient = values.Fill->Get_Gradient()) WriteGradient(s, *gradient);
    }
  }
  if (values.Borders && apply.AnyBorder()) {
    for (const TSideProp& side : kSides) {
      const TExcelColor& color = (values.Borders->*side.Side).Color;
      if (IsSpecial(color)) WriteColorProp(s, side.Type, color);
    }
  }
  if (apply.FontColor && IsSpecial(values.FontColor)) {
    WriteColorProp(s, TXFExtType::FontColor, values.FontColor);
  }
  if (apply.FontScheme && values.FontScheme != TFontScheme::None) {
    s.Write16(static_cast<uint16_t>(TXFExtType::FontScheme));
    s.Write16(5);
    s.WriteByte(values.FontScheme == TFontScheme::Minor   ? 2
                : values.FontScheme == TFontScheme::Major ? 1
                                                          : 0);
  }
  if (apply.Indent && values.Indent > 15) {
    s.Write16(static_cast<uint16_t>(TXFExtType::Indent));
    s.Write16(6);
    // The cap keeps the value within one byte, and one byte is all that TXFRecord::AddExt reads
    // back.
    s.Write16(static_cast<uint16_t>(std::min(values.Indent, 250)));
  }
}

// ---------------------------------------------------------------- records

TBaseRecord* TXFExtRecord::MemberwiseClone() const {
  auto* copy = new TXFExtRecord(TBytes{});
  CopyBaseFieldsTo(*copy);
  return copy;
}

// The stored size includes the 4-byte head, so a valid property always moves the position forward.
// The position changes last: after an error it still points at the failing property.
void TXFExtRecord::GetProp(int32_t& position, TXFExtProp& property) const {
  property.ExtType = GetWord(position);
  const int32_t size = GetWord(position + 2);
  if (size < 4) ThrowRecordError(BiffId::kXFExt, position + 2);
  GetArray(position + 4, size - 4, property.Data);
  position += size;
}

TXFCRCRecord::TXFCRCRecord(TByteSpan data) {
  if (data.size() < kSize) ThrowRecordError(BiffId::kXFCrc, static_cast<int64_t>(data.size()));
  // The offsets mirror Save: the id and 12 zero bytes come before the count.
  xfCount_ = BitOps::GetWord(data, 14);
  checksum_ = static_cast<uint32_t>(BitOps::GetCardinal(data, 16));
}

TBaseRecord* TXFCRCRecord::MemberwiseClone() const {
  auto* copy = new TXFCRCRecord();
  copy->checksum_ = checksum_;
  copy->xfCount_ = xfCount_;
  return copy;
}

// Continues from the checksum passed in, so bytes split over several calls give the same result as
// one call, while a different order does not. From 0, byte 1 gives 0xAF, and a following byte 0
// gives 0xAF00.
void TXFCRCRecord::UpdateCRC(TByteSpan bytes, uint32_t& checksum) {
  static const std::array<uint32_t, 256> table = BuildCrcTable();
  for (const uint8_t b : bytes) {
    const uint32_t index = ((checksum >> 24) ^ b) & 0xFF;
    checksum = (checksum << 8) ^ table[index];
  }
}

void TXFCRCRecord::Save(IDataStream& s, int32_t xfCount, uint32_t checksum) {
  s.WriteHeader(BiffId::kXFCrc, kSize);
  s.Write16(BiffId::kXFCrc);
  WriteZeros(s, 12);
  s.Write16(static_cast<uint16_t>(xfCount));
  s.Write32(checksum);
}

// ---------------------------------------------------------------- gradients

IExcelGradient TBiff8GradientConverter::FromBiff8(TByteSpan data, int32_t start) {
  // Ends are computed in 64 bits, so a large start or count cannot wrap round and pass the check.
  auto need = [&](int64_t end) {
    if (start < 0 || end > static_cast<int64_t>(data.size())) {
      ThrowRecordError(BiffId::kXFExt, static_cast<int64_t>(data.size()));
    }
  };
  need(int64_t{start} + 48);
  const int32_t kind = BitOps::GetWord(data, start);
  IExcelGradient gradient;
  if (kind == 0) {
    gradient = TExcelLinearGradient::TExcelLinearGradient_Create();
    static_cast<TExcelLinearGradient&>(*gradient).Set_RotationAngle(
        BitConverter::ToDouble(data, start + 4));
  } else if (kind == 1) {
    gradient = TExcelRectangularGradient::TExcelRectangularGradient_Create();
    auto& rect = static_cast<TExcelRectangularGradient&>(*gradient);
    rect.Set_Left(BitConverter::ToDouble(data, start + 12));
    rect.Set_Right(BitConverter::ToDouble(data, start + 20));
    rect.Set_Top(BitConverter::ToDouble(data, start + 28));
    rect.Set_Bottom(BitConverter::ToDouble(data, start + 36));
  } else {
    return nullptr;
  }
  const int32_t count = BitOps::GetWord(data, start + 44);
  // Checked before the stops are created, so a count larger than the data can hold allocates
  // nothing. Two stops need 48 + 44 = 92 bytes.
  need(int64_t{start} + 48 + int64_t{kGradientStopSize} * count);
  gradient->CreateStops(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t at = start + 48 + kGradientStopSize * i;
    // Within a stop the colour kind is at 0, its value at 2, the position at 6 and the tint at 14.
    const TExcelColor color = TExcelColor::FromBiff8(data, at, at + 14, -1, false, at + 2, at + 2);
    (*gradient->Get_Stops())[static_cast<size_t>(i)] =
        TGradientStop::Create(color, BitConverter::ToDouble(data, at + 6));
  }
  return gradient;
}
