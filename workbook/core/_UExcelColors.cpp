/*
 * Builds cell colours, compares them and resolves them to screen colours or to BIFF8 and PXL
 * palette numbers; it also holds the gradients made of such colours. A colour's kind decides which
 * of its fields counts. Construction runs through CreateKeepingIndex, which checks the fields, and
 * ToColor resolves them, asking the workbook for theme and palette entries. Palette numbers come
 * in two countings, Index and the BIFF8 number 7 above it, which must not be mixed. Gradients hold
 * their stops in a shared array, copied when a gradient is cloned or built from given stops.
 */
#include "workbook/core/_UExcelColors.h"

#include <cmath>
#include <cstring>

#include "workbook/core/Convert.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzMessages.h"

namespace {

// What the From... constructors store in the fields a kind does not use.
constexpr int32_t kUnusedIndex = -9;
constexpr int64_t kUnusedRgb = 0xFFFFFFFF;
// Returned for RGB and theme colours when no workbook is given: the empty UI colour's integer.
constexpr int32_t kNoWorkbookIndex = 16777215;
// BIFF8 palette entry 1 is index 8; indexes 0..7 are kept as Index -7..0.
constexpr int32_t kBiff8PaletteOffset = 7;
constexpr int32_t kAutomaticHashCode = 6473;

// CheckColorType looks the names up by the number of the TColorType, so the order here has to
// follow that enum.
const char16_t* const kColorTypeNames[] = {u"Automatic", u"RGB", u"Theme", u"Indexed"};

double ClampTint(double tint) {
  if (tint < -1) return -1;
  if (tint > 1) return 1;
  if (tint >= -1 && tint <= 1) return tint;
  return -1;  // a NaN compares with neither bound
}

// Forces the alpha byte to 255 whatever was stored: 0x00336699 becomes 0xFF336699. Without this, a
// colour given as plain RGB would resolve with alpha 0.
TUIColor OpaqueArgb(int64_t rgb) {
  return TUIColor::Create(static_cast<uint32_t>(rgb & 0xFFFFFFFF) | 0xFF000000u);
}

// Little-endian fields of a BIFF8 record, each checked against what remains of the data.
class FieldReader {
 public:
  // Holds only a view, so the bytes must outlive the reader.
  explicit FieldReader(std::span<const uint8_t> data) : data_(data) {}

  uint8_t Byte(int32_t pos) const { return At(pos, 1)[0]; }
  uint16_t U16(int32_t pos) const {
    const uint8_t* p = At(pos, 2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint32_t U32(int32_t pos) const {
    const uint8_t* p = At(pos, 4);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  double F64(int32_t pos) const {
    const uint8_t* p = At(pos, 8);
    uint64_t bits = 0;
    // Runs from the last byte down so that p[0] ends up lowest whatever the byte order of the
    // machine; memcpy then takes the 64 bits over as a double unchanged.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const uint8_t* At(int32_t pos, size_t size) const {
    // `pos` is compared with the size before the subtraction, which is unsigned and would wrap for
    // a position past the end.
    if (pos < 0 || static_cast<size_t>(pos) > data_.size() ||
        data_.size() - static_cast<size_t>(pos) < size) {
      const size_t available =
          pos < 0 || static_cast<size_t>(pos) > data_.size() ? 0 : data_.size() - pos;
      // Reports the bytes lacking, not the bytes asked for: 4 bytes at position 6 of an 8-byte
      // record raise with 2.
      TVzMessages::ThrowException(VzErr::EndOfStream, {static_cast<int64_t>(size - available)});
    }
    return data_.data() + pos;
  }

  std::span<const uint8_t> data_;
};

}  // namespace

UString TColorTypeRTTI(int32_t value) {
  // A number outside the four kinds gives an empty name instead of reading outside the table.
  if (value < 0 || value > 3) return UString();
  return kColorTypeNames[value];
}

// ---------------------------------------------------------------- construction

TExcelColor TExcelColor::CreateKeepingIndex(TColorType colorType, TAutomaticColor automaticType,
                                            TThemeColor theme, int32_t index, int64_t rgb,
                                            double tint, bool keepIndex) {
  // Fields the kind does not use are stored as well, so ColorType has to be looked at before any
  // of them is read.
  TExcelColor result;
  result.ColorType = colorType;
  result.Tint = ClampTint(tint);
  result.AutomaticType = automaticType;
  result.RGB = rgb & 0xFFFFFFFF;
  const int32_t themeValue = static_cast<int32_t>(theme);
  // Applies to theme colours alone, since the From functions of the other kinds pass
  // TThemeColor::None as a filler.
  if (colorType == TColorType::Theme && (themeValue < 0 || themeValue > 11)) {
    TVzMessages::ThrowException(VzErr::InvalidColorEnum, {u"Theme"});
  }
  result.Theme = theme;
  // An index outside the 56 palette entries turns automatic: 57 plus 7 is BIFF8 index 64,
  // DefaultForeground, while 100 gives 107 and type None. The sum is taken in 64 bits so that an
  // index near the int32 maximum does not overflow. `keepIndex` lets FromBiff8ColorIndex store the
  // indexes -7 to 0.
  if (!keepIndex && colorType == TColorType::Indexed && (index < 1 || index > 56)) {
    result.ColorType = TColorType::Automatic;
    result.AutomaticType = GetAutomaticTypeFromIndex(int64_t{index} + kBiff8PaletteOffset);
  }
  result.Index = index;
  return result;
}

TExcelColor TExcelColor::Create(TColorType colorType, TAutomaticColor automaticType,
                                TThemeColor theme, int32_t index, int64_t rgb, double tint) {
  return CreateKeepingIndex(colorType, automaticType, theme, index, rgb, tint, false);
}

TExcelColor TExcelColor::FromArgb(int64_t argb, double tint) {
  // The top byte stays in RGB and takes part in CompareTo, although OpaqueArgb overrides it when
  // the colour is resolved.
  return Create(TColorType::RGB, TAutomaticColor::None, TThemeColor::None, kUnusedIndex, argb,
                tint);
}

TExcelColor TExcelColor::FromArgb(uint8_t r, uint8_t g, uint8_t b, double tint) {
  // Widened to 64 bits before shifting, so the result stays positive: 0x12, 0x34 and 0x56 give
  // 0xFF123456.
  const int64_t argb = int64_t{0xFF000000} | (int64_t{r} << 16) | (int64_t{g} << 8) | b;
  return FromArgb(argb, tint);
}

TExcelColor TExcelColor::FromIndex(int32_t index, double tint) {
  // An index outside 1 to 56 raises nothing here but yields an automatic colour, on which
  // Get_Index then raises.
  return Create(TColorType::Indexed, TAutomaticColor::None, TThemeColor::None, index, kUnusedRgb,
                tint);
}

TExcelColor TExcelColor::FromTheme(TThemeColor theme, double tint) {
  return Create(TColorType::Theme, TAutomaticColor::None, theme, kUnusedIndex, kUnusedRgb, tint);
}

TExcelColor TExcelColor::FromAutomatic(TAutomaticColor automaticType) {
  return Create(TColorType::Automatic, automaticType, TThemeColor::None, kUnusedIndex, kUnusedRgb,
                0);
}

TExcelColor TExcelColor::Automatic() { return FromAutomatic(TAutomaticColor::None); }

TExcelColor TExcelColor::FromUIColor(TUIColor color) { return FromArgb(int64_t{color.ToArgb()}); }

// ---------------------------------------------------------------- reading

void TExcelColor::CheckColorType(TColorType required, const char16_t* property) const {
  // Guards the getters below: asking for a property of another kind raises with both kind names
  // instead of handing out a filler such as kUnusedIndex.
  if (ColorType == required) return;
  TVzMessages::ThrowException(
      VzErr::ColorTypeMismatch,
      {UString(u"TExcelColor.") + property, TColorTypeRTTI(static_cast<int32_t>(ColorType)),
       TColorTypeRTTI(static_cast<int32_t>(required))});
}

int64_t TExcelColor::Get_RGB() const {
  CheckColorType(TColorType::RGB, u"RGB");
  return RGB;
}

int32_t TExcelColor::Get_Index() const {
  CheckColorType(TColorType::Indexed, u"Index");
  // Folds the kept indexes -7 to 0 onto palette entries 1 to 8: -7 gives 1 and 0 gives 8. Palette
  // lookups need this form, while BIFF8 output uses the raw Index so that the number read is
  // written back.
  return Index <= 0 ? Index + 8 : Index;
}

TThemeColor TExcelColor::Get_Theme() const {
  CheckColorType(TColorType::Theme, u"Theme");
  return Theme;
}

TAutomaticColor TExcelColor::Get_AutomaticFillType() const {
  CheckColorType(TColorType::Automatic, u"Automatic");
  return AutomaticType;
}

// ---------------------------------------------------------------- comparison

int TExcelColor::CompareTo(const TExcelColor& other) const {
  // Orders by kind, then by rounded tint, then by the one field that the kind uses. Fillers in the
  // other fields never make two colours differ.
  if (int c =
          CompareToValues(static_cast<int32_t>(ColorType), static_cast<int32_t>(other.ColorType));
      c != 0) {
    return c;
  }
  if (int c = CompareToValues(VzUtils::RoundForCompare(Tint), VzUtils::RoundForCompare(other.Tint));
      c != 0) {
    return c;
  }
  switch (ColorType) {
    case TColorType::Automatic:
      return CompareToValues(static_cast<int32_t>(AutomaticType),
                             static_cast<int32_t>(other.AutomaticType));
    case TColorType::RGB:
      // A 32-bit value fits a double exactly, so the conversion loses nothing.
      return CompareToValues(static_cast<double>(RGB), static_cast<double>(other.RGB));
    case TColorType::Theme:
      return CompareToValues(static_cast<int32_t>(Theme), static_cast<int32_t>(other.Theme));
    case TColorType::Indexed:
      // Compares the stored index, not Get_Index: -7 and 1 name the same palette entry and still
      // differ here.
      return CompareToValues(Index, other.Index);
  }
  return 0;
}

int32_t TExcelColor::GetHashCode() const {
  const int32_t kind = static_cast<int32_t>(ColorType);
  // Rounded by the same function as in CompareTo, and the cases below hash the same field that
  // CompareTo reads. A change to one side alone could give equal colours different hashes.
  const double tint = VzUtils::RoundForCompare(Tint);
  switch (ColorType) {
    case TColorType::Automatic:
      return HashCoder::GetHashObj({kind, static_cast<int32_t>(AutomaticType), tint});
    case TColorType::RGB:
      return HashCoder::GetHashObj({kind, RGB, tint});
    case TColorType::Theme:
      return HashCoder::GetHashObj({kind, static_cast<int32_t>(Theme), tint});
    case TColorType::Indexed:
      return HashCoder::GetHashObj({kind, Index, tint});
  }
  return HashCoder::GetHashObj({kind});
}

bool TExcelColor::EqualsAutomaticIsSame(const TExcelColor& other) const {
  // Automatic colours count as one whatever their AutomaticType or tint, which is why
  // GetHashCodeAutomaticIsSame returns one constant for them.
  if (Get_IsAutomatic() && other.Get_IsAutomatic()) return true;
  return *this == other;
}

int32_t TExcelColor::GetHashCodeAutomaticIsSame() const {
  return Get_IsAutomatic() ? kAutomaticHashCode : GetHashCode();
}

// ---------------------------------------------------------------- resolution

TUIColor TExcelColor::ApplyTint(TUIColor color) const {
  // Skips the trip through HSL, whose rounding could alter a colour that has no tint.
  if (Tint == 0) return color;
  THSLColor hsl = THSLColor::Create(color);
  // Only the luminance changes; hue and saturation are carried over.
  return THSLColor::Create(hsl.Hue, hsl.Sat, THSLColor::ApplyTint(hsl.Lum, Tint)).ToUIColor();
}

TUIColor TExcelColor::ResolvedTheme(const TExcelFile& workbook) const {
  // This colour's own tint is not applied yet; the callers pass the result through ApplyTint once.
  return workbook.GetColorTheme(Theme).ToColor(&workbook);
}

TUIColor TExcelColor::ToColor(const TExcelFile* workbook, TUIColor automaticColor) const {
  // The caller's colour stands in only for an automatic colour and only when it is not empty;
  // otherwise the system colour of the AutomaticType is used.
  if (!automaticColor.Get_IsEmpty() && Get_IsAutomatic()) return ApplyTint(automaticColor);
  TUIColor result = automaticColor;
  switch (ColorType) {
    case TColorType::RGB:
      result = OpaqueArgb(RGB);
      break;
    case TColorType::Automatic:
      result = GetAutomaticRGBUIColor();
      break;
    case TColorType::Theme:
      // Without a workbook there is no theme to look in, so the caller gets an empty colour and
      // has to test for it. The same holds for the palette below.
      if (workbook == nullptr) return TUIColor::Empty();
      result = ResolvedTheme(*workbook);
      break;
    case TColorType::Indexed:
      if (workbook == nullptr) return TUIColor::Empty();
      result = workbook->GetColorPalette(Get_Index());
      break;
  }
  return ApplyTint(result);
}

TSystemColor TExcelColor::GetAutomaticRGB() const {
  using namespace system_color;
  switch (AutomaticType) {
    case TAutomaticColor::FontAutomatic:
    case TAutomaticColor::DefaultForeground:
    case TAutomaticColor::ChartForeground:
      return kWindowText;
    case TAutomaticColor::DefaultBackground:
    case TAutomaticColor::ChartBackground:
    case TAutomaticColor::Index127:
      return kWindowFrame;
    case TAutomaticColor::TooltipText:
      return kInfoText;
    case TAutomaticColor::None:
    case TAutomaticColor::ChartNeutral:
      return 0;
  }
  return 0;
}

TUIColor TExcelColor::GetAutomaticRGBUIColor() const {
  const TSystemColor system = GetAutomaticRGB();
  // Zero stands for "no system colour", which None and ChartNeutral give; both show as opaque
  // black.
  if (system == 0) return TUIColor::FromArgb(255, 0, 0, 0);
  return TDrawingColor::GetSystemColor(system);
}

// ---------------------------------------------------------------- BIFF8

TAutomaticColor TExcelColor::GetAutomaticTypeFromIndex(int64_t biff8Index) {
  // The inverse of GetAutomaticColorIndex: a number added here needs its counterpart there, or the
  // type will not survive being written and read back.
  switch (biff8Index) {
    case 64:
      return TAutomaticColor::DefaultForeground;
    case 65:
      return TAutomaticColor::DefaultBackground;
    case 77:
      return TAutomaticColor::ChartForeground;
    case 78:
      return TAutomaticColor::ChartBackground;
    case 79:
      return TAutomaticColor::ChartNeutral;
    case 81:
      return TAutomaticColor::TooltipText;
    case 127:
      return TAutomaticColor::Index127;
    case 32767:
      return TAutomaticColor::FontAutomatic;
    default:
      return TAutomaticColor::None;
  }
}

int32_t TExcelColor::GetAutomaticColorIndex(TAutomaticColor defaultAutomatic) const {
  // The caller's default fills in only for type None. If that default is None as well, the result
  // is 32767, which reads back as FontAutomatic.
  const TAutomaticColor type =
      AutomaticType == TAutomaticColor::None ? defaultAutomatic : AutomaticType;
  switch (type) {
    case TAutomaticColor::DefaultForeground:
      return 64;
    case TAutomaticColor::DefaultBackground:
      return 65;
    case TAutomaticColor::ChartForeground:
      return 77;
    case TAutomaticColor::ChartBackground:
      return 78;
    case TAutomaticColor::ChartNeutral:
      return 79;
    case TAutomaticColor::TooltipText:
      return 81;
    case TAutomaticColor::Index127:
      return 127;
    default:
      return 32767;
  }
}

TExcelColor TExcelColor::FromBiff8ColorIndex(int64_t biff8Index) {
  // Only the low 15 bits count: 0x8040 is read as 0x40, or 64, and gives DefaultForeground.
  const int32_t value = static_cast<int32_t>(biff8Index & 0x7FFF);
  // Numbers 0 to 63 become Index -7 to 56, so 8 is palette entry 1. Index keeping is switched on
  // because 0 to 7 would otherwise turn into automatic colours.
  if (value < 64) {
    return CreateKeepingIndex(TColorType::Indexed, TAutomaticColor::None, TThemeColor::None,
                              value - kBiff8PaletteOffset, kUnusedRgb, 0, true);
  }
  // From 64 on a number is either a known automatic type or a plain automatic colour: 70 ends up
  // as type None.
  const TAutomaticColor type = GetAutomaticTypeFromIndex(value);
  if (type != TAutomaticColor::None) return FromAutomatic(type);
  return Automatic();
}

int32_t TExcelColor::UncachedBiff8ColorIndex(const TExcelFile* workbook,
                                             TAutomaticColor defaultAutomatic) const {
  switch (ColorType) {
    case TColorType::Automatic:
      return GetAutomaticColorIndex(defaultAutomatic);
    case TColorType::RGB:
      if (workbook == nullptr) return kNoWorkbookIndex;
      // The tint goes in before the search, since the palette number alone cannot carry it. Entry
      // 1 is returned as 8.
      return workbook->NearestColorIndex(ApplyTint(OpaqueArgb(RGB))) + kBiff8PaletteOffset;
    case TColorType::Theme:
      if (workbook == nullptr) return kNoWorkbookIndex;
      return workbook->NearestColorIndex(ApplyTint(ResolvedTheme(*workbook))) + kBiff8PaletteOffset;
    case TColorType::Indexed:
      // Uses the raw Index, which undoes FromBiff8ColorIndex exactly: -7 gives 0 again and 56
      // gives 63.
      return Index + kBiff8PaletteOffset;
  }
  return 1;
}

int32_t TExcelColor::GetBiff8ColorIndex(const TExcelFile* workbook,
                                        TAutomaticColor defaultAutomatic) const {
  return UncachedBiff8ColorIndex(workbook, defaultAutomatic);
}

int32_t TExcelColor::GetBiff8ColorIndex(const TExcelFile* workbook,
                                        TAutomaticColor defaultAutomatic,
                                        TColorIndexCache& cache) const {
  if (workbook == nullptr) return kNoWorkbookIndex;
  // The cache counts like Index, so 7 is added to get the BIFF8 number: a cached 3 returns 10.
  if (cache.ColorIsValid(*this, workbook)) return cache.Index + kBiff8PaletteOffset;
  const int32_t result = UncachedBiff8ColorIndex(workbook, defaultAutomatic);
  cache.Filled = true;
  cache.Color = *this;
  cache.PaletteVersion = workbook->GetColorPaletteVersion();
  // Stores the colour that was asked for, not the palette entry found for it; ColorIsValid relies
  // on the difference.
  cache.Argb = static_cast<int32_t>(ToColor(workbook).ToArgb());
  cache.Index = result - kBiff8PaletteOffset;
  // Needed for theme colours because the theme can change while both the colour and the palette
  // version stay the same.
  if (ColorType == TColorType::Theme) cache.ThemeColor = workbook->GetColorTheme(Theme);
  return result;
}

// Accepts the cached index only if the palette version, the colour, its theme entry and the
// palette entry still agree; a failed test merely costs a new search.
bool TColorIndexCache::ColorIsValid(const TExcelColor& color, const TExcelFile* workbook) const {
  if (!Filled || workbook == nullptr) return false;
  if (workbook->GetColorPaletteVersion() != PaletteVersion) return false;
  const int32_t paletteIndex = Index <= 0 ? Index + 8 : Index;
  // Automatic colours stop here, since BIFF8 64 and up are cached as 57 and up. They are worked
  // out on each call, so the cache need not remember which default was passed.
  if (paletteIndex < 1 || paletteIndex > 56) return false;
  if (Color != color) return false;
  if (color.ColorType == TColorType::Theme && workbook->GetColorTheme(color.Theme) != ThemeColor) {
    return false;
  }
  // The palette entry must equal the colour itself. A colour that only had a nearest match fails
  // here and is searched again on each call.
  return static_cast<int32_t>(workbook->GetColorPalette(paletteIndex).ToArgb()) == Argb;
}

TExcelColor TExcelColor::FromBiff8(std::span<const uint8_t> data, int32_t typePos, int32_t tintPos,
                                   int32_t colorType, bool tintIsInt16, int32_t indexPos,
                                   int32_t rgbPos) {
  const FieldReader reader(data);
  // A negative `colorType` means that the kind is in the data; otherwise the caller knows it
  // already and `typePos` is not read.
  const int32_t type = colorType < 0 ? reader.U16(typePos) : colorType;
  double tint = 0;
  if (tintIsInt16) {
    // Scales a signed 16-bit tint so that 32767 becomes 1: 16384 gives about 0.5.
    tint = static_cast<int16_t>(reader.U16(tintPos)) / 32767.0;
  } else {
    tint = reader.F64(tintPos);
  }
  // The 16-bit value -32768 comes out slightly below -1.
  if (tint < -1) tint = -1;
  switch (type) {
    case 0:
      return Automatic();
    case 1:
      // The index is a single byte and may name an automatic colour: 64 gives DefaultForeground.
      // The tint is not passed on for this kind.
      return FromBiff8ColorIndex(reader.Byte(indexPos));
    case 2: {
      // One 32-bit field: red, green, blue and a reserved byte, in that order.
      const uint32_t rgb = reader.U32(rgbPos);
      return FromArgb(static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                      static_cast<uint8_t>(rgb >> 16), tint);
    }
    case 3:
      // A theme number above 11 raises InvalidColorEnum in CreateKeepingIndex, so damaged data
      // does not yield a colour.
      return FromTheme(static_cast<TThemeColor>(reader.Byte(indexPos)), tint);
    default:
      return Automatic();
  }
}

TExcelColor TExcelColor::FromBiff8(std::span<const uint8_t> data) {
  // Kind in bytes 0 and 1, tint in 2 and 3, index or RGB from byte 4 on. An RGB colour thus needs
  // 8 bytes, an indexed or theme colour 5 and an automatic one 4; shorter data raises EndOfStream.
  return FromBiff8(data, 0, 2, -1, true, 4, 4);
}

uint8_t TExcelColor::GetPxlColorIndex(const TExcelFile* workbook) const {
  // Numbers count from 0 here, one below the palette entry: entry 1 is written as 0 and entry 56
  // as 55. Automatic colours take 255, which no palette entry reaches.
  switch (ColorType) {
    case TColorType::Automatic:
      return 255;
    case TColorType::RGB:
      if (workbook == nullptr) return 0;
      return static_cast<uint8_t>(workbook->NearestColorIndex(ApplyTint(OpaqueArgb(RGB))) - 1);
    case TColorType::Theme:
      if (workbook == nullptr) return 0;
      return static_cast<uint8_t>(workbook->NearestColorIndex(ApplyTint(ResolvedTheme(*workbook))) -
                                  1);
    case TColorType::Indexed:
      return static_cast<uint8_t>(Get_Index() - 1);
  }
  return 255;
}

TExcelColor TExcelColor::Copy(const TExcelFile* source, const TExcelFile* target) const {
  // Only an indexed colour depends on the palette. The other kinds go over unchanged, so a theme
  // colour follows the theme of the target workbook.
  if (ColorType != TColorType::Indexed || source == nullptr || target == nullptr) return *this;
  const TUIColor sourceEntry = source->GetColorPalette(Get_Index());
  // Stays indexed while both palettes show the same colour at this entry; otherwise the source's
  // colour is fixed as RGB so that the look is kept.
  if (sourceEntry.ToArgb() == target->GetColorPalette(Get_Index()).ToArgb()) return *this;
  return FromArgb(int64_t{sourceEntry.ToArgb()});
}

// ---------------------------------------------------------------- gradient stops

TGradientStop TGradientStop::Create(const TExcelColor& color, double position) {
  TGradientStop stop;
  stop.Color = color;
  // Goes through the setter so that a position outside 0 to 1 raises here too.
  stop.Set_Position(position);
  return stop;
}

void TGradientStop::Set_Position(double value) {
  // Both ends are allowed, and a refused value leaves Position as it was.
  if (value < 0 || value > 1) {
    TVzMessages::ThrowException(VzErr::InvalidParameterRange, {u"Position", value, 0, 1});
  }
  Position = value;
}

int TGradientStop::CompareTo(const TGradientStop& other) const {
  // Position decides first, so sorted stops follow the gradient from start to end; colour only
  // breaks ties.
  if (int c = CompareToValues(Position, other.Position); c != 0) return c;
  return Color.CompareTo(other.Color);
}

int32_t TGradientStop::GetHashCode() const {
  return HashCoder::GetHashObj({Position, Color.GetHashCode()});
}

// ---------------------------------------------------------------- gradients

TGradientStopArray TExcelGradient::CopyStops(const TGradientStops& stops) {
  // Gives the gradient an array of its own, so later changes to the caller's stops do not reach
  // it.
  return std::make_shared<TGradientStops>(stops);
}

IExcelGradient TExcelGradient::Clone() const {
  // At this point the copy still points to the same stop array as the source; the step below
  // separates them.
  IExcelGradient copy = MemberwiseClone();
  // Even an empty array is copied: it is handed out for changes, and a clone must never grow
  // the source's stops.
  if (Stops) copy->Set_Stops(CopyStops(*Stops));
  return copy;
}

IExcelGradient TExcelGradient::MemberwiseClone() const {
  // The linear and rectangular gradients have their own versions, since a copy made here would
  // lose the angle or the edges. A further kind of gradient needs one as well.
  return std::make_shared<TExcelGradient>(*this);
}

// Puts a new array in place instead of resizing, so whoever still holds the old one keeps it
// unchanged.
void TExcelGradient::CreateStops(size_t count) { Stops = std::make_shared<TGradientStops>(count); }

bool TExcelGradient::Equals(const TVzRootObject* other) const {
  const auto* gradient = dynamic_cast<const TExcelGradient*>(other);
  // A null `other` also ends here, because dynamic_cast passes null through.
  if (gradient == nullptr || gradient->GradientType != GradientType) return false;
  const size_t count = StopCount();
  if (count != gradient->StopCount()) return false;
  // Order matters: the same stops in another sequence are a different gradient. With a count of 0,
  // Stops is never dereferenced.
  for (size_t i = 0; i < count; ++i) {
    if ((*Stops)[i] != (*gradient->Stops)[i]) return false;
  }
  return true;
}

int32_t TExcelGradient::GetHashCode() const {
  int32_t stopsHash = 0;
  if (Stops) {
    for (const TGradientStop& stop : *Stops) {
      // Folds each stop into the hash so far, so the order of the stops counts as it does in
      // Equals. A missing and an empty array both leave 0.
      stopsHash = HashCoder::GetHashObj({stopsHash, stop.GetHashCode()});
    }
  }
  return HashCoder::GetHashObj({static_cast<int32_t>(GradientType), stopsHash});
}

TExcelLinearGradient::TExcelLinearGradient(const TGradientStops& stops, double rotationAngle)
    : TExcelLinearGradient() {
  Stops = CopyStops(stops);
  RotationAngle = rotationAngle;
}

IExcelGradient TExcelLinearGradient::TExcelLinearGradient_Create() {
  return std::make_shared<TExcelLinearGradient>();
}

IExcelGradient TExcelLinearGradient::TExcelLinearGradient_Create(const TGradientStops& stops,
                                                                 double rotationAngle) {
  return std::make_shared<TExcelLinearGradient>(stops, rotationAngle);
}

IExcelGradient TExcelLinearGradient::MemberwiseClone() const {
  return std::make_shared<TExcelLinearGradient>(*this);
}

bool TExcelLinearGradient::Equals(const TVzRootObject* other) const {
  // The base test covers type and stops; the angle is then compared exactly, without rounding.
  if (!TExcelGradient::Equals(other)) return false;
  const auto* linear = dynamic_cast<const TExcelLinearGradient*>(other);
  return linear != nullptr && linear->RotationAngle == RotationAngle;
}

int32_t TExcelLinearGradient::GetHashCode() const {
  return HashCoder::GetHashObj({TExcelGradient::GetHashCode(), RotationAngle});
}

TExcelRectangularGradient::TExcelRectangularGradient(const TGradientStops* stops, double top,
                                                     double left, double bottom, double right)
    : TExcelRectangularGradient() {
  // Null is allowed and leaves Stops as the default constructor set it.
  if (stops != nullptr) Stops = CopyStops(*stops);
  // The setters are used instead of the fields so that an edge out of range raises during
  // construction.
  Set_Top(top);
  Set_Left(left);
  Set_Bottom(bottom);
  Set_Right(right);
}

IExcelGradient TExcelRectangularGradient::TExcelRectangularGradient_Create() {
  return std::make_shared<TExcelRectangularGradient>();
}

IExcelGradient TExcelRectangularGradient::TExcelRectangularGradient_Create(
    const TGradientStops* stops, double top, double left, double bottom, double right) {
  return std::make_shared<TExcelRectangularGradient>(stops, top, left, bottom, right);
}

IExcelGradient TExcelRectangularGradient::MemberwiseClone() const {
  return std::make_shared<TExcelRectangularGradient>(*this);
}

bool TExcelRectangularGradient::Equals(const TVzRootObject* other) const {
  // Stops and type are settled first; the four edges then have to match exactly, and GetHashCode
  // mixes in the same four.
  if (!TExcelGradient::Equals(other)) return false;
  const auto* rect = dynamic_cast<const TExcelRectangularGradient*>(other);
  return rect != nullptr && rect->Top == Top && rect->Left == Left && rect->Bottom == Bottom &&
         rect->Right == Right;
}

int32_t TExcelRectangularGradient::GetHashCode() const {
  return HashCoder::GetHashObj({TExcelGradient::GetHashCode(), Top, Left, Bottom, Right});
}

void TExcelRectangularGradient::Set01Value(const char16_t* name, double value, double& field) {
  // `name` only serves the message, telling which edge was refused. The check precedes the
  // assignment, so `field` keeps its old value when this raises; 0 and 1 themselves are accepted.
  if (value < 0 || value > 1) {
    TVzMessages::ThrowException(VzErr::InvalidParameterRange, {name, value, 0, 1});
  }
  field = value;
}
