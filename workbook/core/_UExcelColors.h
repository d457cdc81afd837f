#pragma once
// The colour of every cell format, font, border, fill and gradient stop: RGB, palette index,
// theme colour with tint, or automatic. It resolves itself against a workbook's palette and theme,
// reads and writes the colour fields of BIFF8 records, and compares and hashes itself so that
// formats can be deduplicated. Also the cell-fill gradients, whose stops are such colours.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/DrawingColor.h"
#include "workbook/core/UIColor.h"
#include "workbook/core/VzObjects.h"

class TExcelFile;

enum class TColorType : int32_t { Automatic = 0, RGB = 1, Theme = 2, Indexed = 3 };

/// Name of a colour kind for messages ("Automatic", "RGB", "Theme", "Indexed"); empty otherwise.
UString TColorTypeRTTI(int32_t value);

/// Kinds of automatic colour; each stands for one BIFF8 system colour index.
enum class TAutomaticColor : int32_t {
  None = 0,               // the caller's default
  FontAutomatic = 1,      // 0x7FFF
  DefaultForeground = 2,  // 0x40
  DefaultBackground = 3,  // 0x41
  ChartForeground = 4,    // 0x4D
  ChartBackground = 5,    // 0x4E
  ChartNeutral = 6,       // 0x4F
  TooltipText = 7,        // 0x51
  Index127 = 8,           // 0x7F
};

struct TColorIndexCache;

/// A cell-format colour. Only the field that matches ColorType is meaningful. `Index` holds the
/// palette entry 1..56, or -7..0 for BIFF8 indexes 0..7 (read back through Get_Index as 1..8).
/// The tint always lies within -1..1.
struct TExcelColor {
  TColorType ColorType = TColorType::Automatic;
  TAutomaticColor AutomaticType = TAutomaticColor::None;
  int64_t RGB = 0;
  int32_t Index = 0;
  TThemeColor Theme = TThemeColor::Light1;
  double Tint = 0;

  /// General constructor: clamps the tint (a NaN becomes -1), keeps the low 32 bits of rgb, raises
  /// message 164 ("Theme") for a theme colour outside 0..11, and turns an index outside 1..56 into
  /// the automatic colour of BIFF8 index + 7 (57 is DefaultForeground, 0 is None).
  static TExcelColor Create(TColorType colorType, TAutomaticColor automaticType, TThemeColor theme,
                            int32_t index, int64_t rgb, double tint);
  static TExcelColor FromArgb(int64_t argb, double tint = 0);
  /// 0xFF000000 | r << 16 | g << 8 | b.
  static TExcelColor FromArgb(uint8_t r, uint8_t g, uint8_t b, double tint);
  /// Palette entry 1..56; other indexes give automatic colours (see Create).
  static TExcelColor FromIndex(int32_t index, double tint = 0);
  /// Raises message 164 for a slot outside 0..11.
  static TExcelColor FromTheme(TThemeColor theme, double tint = 0);
  static TExcelColor FromAutomatic(TAutomaticColor automaticType);
  /// The automatic colour of type None, tint 0.
  static TExcelColor Automatic();
  /// RGB colour of the UI colour's ARGB (the empty colour gives 0x00FFFFFF).
  static TExcelColor FromUIColor(TUIColor color);

  /// Each raises message 162 when the colour is of another kind.
  int64_t Get_RGB() const;
  int32_t Get_Index() const;
  TThemeColor Get_Theme() const;
  TAutomaticColor Get_AutomaticFillType() const;
  bool Get_IsAutomatic() const { return ColorType == TColorType::Automatic; }

  /// Kind, then the tints rounded to 8 decimals, then the kind's value.
  int CompareTo(const TExcelColor& other) const;
  int32_t GetHashCode() const;
  /// Like equality, but every automatic colour equals every other one (borders use this pair).
  bool EqualsAutomaticIsSame(const TExcelColor& other) const;
  int32_t GetHashCodeAutomaticIsSame() const;

  /// Resolves to a concrete colour. A non-empty `automaticColor` stands in for any automatic
  /// colour. Theme and palette colours need a workbook; without one they give the empty colour.
  TUIColor ToColor(const TExcelFile* workbook, TUIColor automaticColor) const;
  TUIColor ToColor(const TExcelFile* workbook) const {
    return ToColor(workbook, TUIColor::Empty());
  }
  /// `color` with this colour's tint applied to its luminance (unchanged for tint 0).
  TUIColor ApplyTint(TUIColor color) const;
  /// The system colour of the automatic type, 0 when it has none.
  TSystemColor GetAutomaticRGB() const;
  /// That system colour resolved, or black.
  TUIColor GetAutomaticRGBUIColor() const;

  /// The colour a BIFF8 palette index stands for (only the low 15 bits are read).
  static TExcelColor FromBiff8ColorIndex(int64_t biff8Index);
  /// The BIFF8 palette index to write: 0..63 or a system index. RGB and theme colours take the
  /// nearest palette entry of the workbook (16777215 without a workbook).
  int32_t GetBiff8ColorIndex(const TExcelFile* workbook, TAutomaticColor defaultAutomatic) const;
  /// The same, answered from `cache` when it still holds for this colour and palette.
  int32_t GetBiff8ColorIndex(const TExcelFile* workbook, TAutomaticColor defaultAutomatic,
                             TColorIndexCache& cache) const;
  /// BIFF8 system index of an automatic colour (the default stands in for type None).
  int32_t GetAutomaticColorIndex(TAutomaticColor defaultAutomatic) const;
  static TAutomaticColor GetAutomaticTypeFromIndex(int64_t biff8Index);
  /// The colour of a BIFF8 extended-colour structure. A negative colorType reads the type from
  /// the data. Raises message 100 when a field lies beyond the end of `data`.
  static TExcelColor FromBiff8(std::span<const uint8_t> data, int32_t typePos, int32_t tintPos,
                               int32_t colorType, bool tintIsInt16, int32_t indexPos,
                               int32_t rgbPos);
  /// Type at 0, 16-bit tint at 2, index and RGB at 4.
  static TExcelColor FromBiff8(std::span<const uint8_t> data);
  /// 0-based palette index for Pocket Excel (255 for automatic colours).
  uint8_t GetPxlColorIndex(const TExcelFile* workbook) const;
  /// The colour to use in `target` for this colour of `source`: a palette colour whose entry
  /// differs between the two becomes the RGB of the source's entry.
  TExcelColor Copy(const TExcelFile* source, const TExcelFile* target) const;

  friend bool operator==(const TExcelColor& a, const TExcelColor& b) { return a.CompareTo(b) == 0; }
  friend bool operator!=(const TExcelColor& a, const TExcelColor& b) { return a.CompareTo(b) != 0; }

 private:
  static TExcelColor CreateKeepingIndex(TColorType colorType, TAutomaticColor automaticType,
                                        TThemeColor theme, int32_t index, int64_t rgb, double tint,
                                        bool keepIndex);
  void CheckColorType(TColorType required, const char16_t* property) const;
  int32_t UncachedBiff8ColorIndex(const TExcelFile* workbook,
                                  TAutomaticColor defaultAutomatic) const;
  TUIColor ResolvedTheme(const TExcelFile& workbook) const;
};

/// What a record remembers of its last BIFF8 colour-index lookup. A default cache is invalid.
struct TColorIndexCache {
  bool Filled = false;
  TExcelColor Color;
  int32_t Argb = 0;
  TDrawingColor ThemeColor;
  int32_t Index = 0;  // as TExcelColor::Index: 0 or less means plus 8
  int32_t PaletteVersion = 0;

  /// True only when the palette is unchanged, the colour is the same and the cached palette entry
  /// still has exactly the resolved colour.
  bool ColorIsValid(const TExcelColor& color, const TExcelFile* workbook) const;
};

// ---------------------------------------------------------------- gradients

enum class TGradientType : int32_t { Linear = 0, Rectangular = 1 };

/// One colour of a gradient at a position 0..1.
struct TGradientStop {
  double Position = 0;
  TExcelColor Color;

  /// Raises message 5 ("Position") when the position lies outside 0..1.
  static TGradientStop Create(const TExcelColor& color, double position);
  /// Raises message 5 ("Position") outside 0..1 and leaves the position unchanged; NaN is accepted.
  void Set_Position(double value);

  int CompareTo(const TGradientStop& other) const;
  bool Equals(const TGradientStop& other) const { return CompareTo(other) == 0; }
  int32_t GetHashCode() const;
  friend bool operator==(const TGradientStop& a, const TGradientStop& b) { return a.Equals(b); }
  friend bool operator!=(const TGradientStop& a, const TGradientStop& b) { return !a.Equals(b); }
};

using TGradientStops = std::vector<TGradientStop>;
/// A stop array shared by reference, as the gradient objects hand it out.
using TGradientStopArray = std::shared_ptr<TGradientStops>;

class TExcelGradient;
/// Gradients are shared through reference-counted handles; a fill owns one and clones on copy.
using IExcelGradient = std::shared_ptr<TExcelGradient>;

/// Base of the cell-fill gradients: stops in the given order and a kind.
class TExcelGradient : public TRefCountObject {
 public:
  TExcelGradient() = default;

  /// A deep copy: the subclass fields and a new stop array.
  IExcelGradient Clone() const;
  /// A copy of the same class that shares the stop array.
  virtual IExcelGradient MemberwiseClone() const;
  TGradientType Get_GradientType() const { return GradientType; }
  /// The stop array itself (may be null for none).
  const TGradientStopArray& Get_Stops() const { return Stops; }
  void Set_Stops(TGradientStopArray stops) { Stops = std::move(stops); }
  /// A new array of `count` zeroed stops.
  void CreateStops(size_t count);
  size_t StopCount() const { return Stops ? Stops->size() : 0; }

  bool Equals(const TVzRootObject* other) const override;
  int32_t GetHashCode() const override;

 protected:
  static TGradientStopArray CopyStops(const TGradientStops& stops);

  TGradientStopArray Stops;
  TGradientType GradientType = TGradientType::Linear;
};

class TExcelLinearGradient : public TExcelGradient {
 public:
  TExcelLinearGradient() { GradientType = TGradientType::Linear; }
  /// The stops are copied into a new array.
  TExcelLinearGradient(const TGradientStops& stops, double rotationAngle);

  static IExcelGradient TExcelLinearGradient_Create();
  static IExcelGradient TExcelLinearGradient_Create(const TGradientStops& stops,
                                                    double rotationAngle);

  double Get_RotationAngle() const { return RotationAngle; }
  /// Degrees as read from the file; not checked.
  void Set_RotationAngle(double value) { RotationAngle = value; }

  IExcelGradient MemberwiseClone() const override;
  bool Equals(const TVzRootObject* other) const override;
  int32_t GetHashCode() const override;

 private:
  double RotationAngle = 0;
};

/// A gradient spreading from an inner rectangle, each edge a fraction 0..1 of the cell.
class TExcelRectangularGradient : public TExcelGradient {
 public:
  TExcelRectangularGradient() { GradientType = TGradientType::Rectangular; }
  /// Copies the stops, then sets the edges top first; raises message 5 for an edge outside 0..1.
  TExcelRectangularGradient(const TGradientStops* stops, double top, double left, double bottom,
                            double right);

  static IExcelGradient TExcelRectangularGradient_Create();
  static IExcelGradient TExcelRectangularGradient_Create(const TGradientStops* stops, double top,
                                                         double left, double bottom, double right);

  double Get_Top() const { return Top; }
  double Get_Left() const { return Left; }
  double Get_Bottom() const { return Bottom; }
  double Get_Right() const { return Right; }
  /// Each raises message 5 with its own name outside 0..1 and leaves the edge unchanged.
  void Set_Top(double value) { Set01Value(u"Top", value, Top); }
  void Set_Left(double value) { Set01Value(u"Left", value, Left); }
  void Set_Bottom(double value) { Set01Value(u"Bottom", value, Bottom); }
  void Set_Right(double value) { Set01Value(u"Right", value, Right); }

  IExcelGradient MemberwiseClone() const override;
  bool Equals(const TVzRootObject* other) const override;
  int32_t GetHashCode() const override;

 private:
  static void Set01Value(const char16_t* name, double value, double& field);

  double Top = 0;
  double Left = 0;
  double Bottom = 0;
  double Right = 0;
};
