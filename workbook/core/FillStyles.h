#pragma once
// The fill and line styles of a theme's format scheme: solid, gradient and "no" fills and line
// styles, their colours usually the placeholder that ReplacePhClr swaps for the colour of the
// object using the style. Styles are shared through reference-counted handles and never changed
// after construction: every "replace" builds a new object.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/DrawingColor.h"
#include "workbook/core/VzObjects.h"

enum class TFillStyleType : int32_t {
  NoFill = 0,
  Solid = 1,
  Gradient = 2,
  Picture = 3,
  Pattern = 4,
  Group = 5
};
enum class TFlipMode : int32_t { None = 0, X = 1, Y = 2, XY = 3 };
enum class TPathShadeType : int32_t { Shape = 0, Circle = 1, Rect = 2 };
enum class TPenAlignment : int32_t { Center = 0, Inset = 1 };
enum class TLineCap : int32_t { Round = 0, Square = 1, Flat = 2 };
enum class TCompoundLineType : int32_t {
  Single = 0,
  Double = 1,
  ThickThin = 2,
  ThinThick = 3,
  Triple = 4
};
enum class TLineDashing : int32_t {
  Solid = 0,
  DashSys = 1,
  DotSys = 2,
  DashDotSys = 3,
  DashDotDotSys = 4,
  DotGEL = 5,
  DashGEL = 6,
  LongDashGEL = 7,
  DashDotGEL = 8,
  LongDashDotGEL = 9,
  LongDashDotDotGEL = 10,
};
enum class TLineJoin : int32_t { Bevel = 0, Miter = 1, Round = 2 };
enum class TArrowStyle : int32_t {
  None = 0,
  Triangle = 1,
  Stealth = 2,
  Diamond = 3,
  Oval = 4,
  Arrow = 5
};
enum class TArrowLen : int32_t { Small = 0, Medium = 1, Large = 2 };
enum class TArrowWidth : int32_t { Small = 0, Medium = 1, Large = 2 };

/// A rectangle in fractions of a shape (1.0 = 100 %).
struct TDrawingRelativeRect {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;

  double Get_Width() const { return Right - Left; }
  double Get_Height() const { return Bottom - Top; }
  /// Left, Top, Right, Bottom in that order.
  int CompareTo(const TDrawingRelativeRect& other) const;
  int32_t GetHashCode() const;
  friend bool operator==(const TDrawingRelativeRect& a, const TDrawingRelativeRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
  }
};

/// A colour of a drawing gradient at a position 0..1.
struct TDrawingGradientStop {
  double Position = 0;
  TDrawingColor Color;

  /// Raises message 5 ("Position") for a position outside 0..1.
  static TDrawingGradientStop Create(const TDrawingColor& color, double position);
  void Set_Position(double value);
  /// Position, then colour.
  int CompareTo(const TDrawingGradientStop& other) const;
  int32_t GetHashCode() const;
  friend bool operator==(const TDrawingGradientStop& a, const TDrawingGradientStop& b) {
    return a.CompareTo(b) == 0;
  }
  friend bool operator!=(const TDrawingGradientStop& a, const TDrawingGradientStop& b) {
    return a.CompareTo(b) != 0;
  }
};

using TDrawingGradientStops = std::vector<TDrawingGradientStop>;

/// An arrow head at one end of a line.
struct TLineArrow {
  TArrowStyle Style = TArrowStyle::None;
  TArrowLen Len = TArrowLen::Medium;
  TArrowWidth Width = TArrowWidth::Medium;

  /// No arrow head, medium size.
  static TLineArrow GetNone() { return TLineArrow{}; }
  int CompareTo(const TLineArrow& other) const;
  int32_t GetHashCode() const;
  friend bool operator==(const TLineArrow& a, const TLineArrow& b) {
    return a.Style == b.Style && a.Len == b.Len && a.Width == b.Width;
  }
};

class TFillStyle;
class TSolidFill;
class TNoFill;
class TGradientFill;
class TPatternFill;
class TBlipFill;
class TLineStyle;
using IFillStyle = std::shared_ptr<const TFillStyle>;
using ISolidFill = std::shared_ptr<const TSolidFill>;
using INoFill = std::shared_ptr<const TNoFill>;
using IGradientFill = std::shared_ptr<const TGradientFill>;
using IPatternFill = std::shared_ptr<const TPatternFill>;
using IBlipFill = std::shared_ptr<const TBlipFill>;
using ILineStyle = std::shared_ptr<const TLineStyle>;

/// Base of the fills. Equality and order first look at the kind.
class TFillStyle : public TRefCountObject {
 public:
  explicit TFillStyle(TFillStyleType type) : FillStyleType(type) {}

  TFillStyleType Get_FillStyleType() const { return FillStyleType; }
  /// A new object of the same class with the same fields.
  virtual IFillStyle MemberwiseClone() const = 0;
  IFillStyle Clone() const { return MemberwiseClone(); }
  /// -1 when `obj` is not a fill; else the kinds as integers.
  virtual int CompareTo(const TVzRootObject* obj) const;
  /// This fill with its placeholder colours replaced; fills without colours return a clone.
  virtual IFillStyle ReplacePhClr(const TDrawingColor& /*phColor*/) const { return Clone(); }

  bool Equals(const TVzRootObject* obj) const override;
  int32_t GetHashCode() const override;

 private:
  TFillStyleType FillStyleType;
};

class TSolidFill : public TFillStyle {
 public:
  explicit TSolidFill(const TDrawingColor& color)
      : TFillStyle(TFillStyleType::Solid), Color(color) {}
  static ISolidFill TSolidFill_Create(const TDrawingColor& color);

  const TDrawingColor& Get_Color() const { return Color; }
  IFillStyle MemberwiseClone() const override;
  int CompareTo(const TVzRootObject* obj) const override;
  IFillStyle ReplacePhClr(const TDrawingColor& phColor) const override;
  bool Equals(const TVzRootObject* obj) const override;
  int32_t GetHashCode() const override;

 private:
  TDrawingColor Color;
};

class TNoFill : public TFillStyle {
 public:
  TNoFill() : TFillStyle(TFillStyleType::NoFill) {}
  static INoFill TNoFill_Create();

  IFillStyle MemberwiseClone() const override;
  bool Equals(const TVzRootObject* obj) const override;
};

/// The shading of a drawing gradient. The base compares equal to everything of its family.
class TDrawingGradientDef : public TVivuZedObject {
 public:
  virtual std::unique_ptr<TDrawingGradientDef> MemberwiseClone() const;
  std::unique_ptr<TDrawingGradientDef> Clone() const { return MemberwiseClone(); }
  virtual int CompareTo(const TDrawingGradientDef* other) const;
};

class TDrawingLinearGradient : public TDrawingGradientDef {
 public:
  TDrawingLinearGradient(double angle, bool scaled) : Angle(angle), Scaled(scaled) {}
  double Get_Angle() const { return Angle; }
  bool Get_Scaled() const { return Scaled; }

  std::unique_ptr<TDrawingGradientDef> MemberwiseClone() const override;
  int CompareTo(const TDrawingGradientDef* other) const override;
  bool Equals(const TVzRootObject* obj) const override;
  int32_t GetHashCode() const override;

 private:
  double Angle;  // degrees
  bool Scaled;
};

class TDrawingPathGradient : public TDrawingGradientDef {
 public:
  TDrawingPathGradient(std::optional<TDrawingRelativeRect> fillToRect, TPathShadeType path)
      : FillToRect(fillToRect), Path(path) {}
  const std::optional<TDrawingRelativeRect>& Get_FillToRect() const { return FillToRect; }
  TPathShadeType Get_Path() const { return Path; }

  std::unique_ptr<TDrawingGradientDef> MemberwiseClone() const override;
  int CompareTo(const TDrawingGradientDef* other) const override;
  bool Equals(const TVzRootObject* obj) const override;
  int32_t GetHashCode() const override;

 private:
  std::optional<TDrawingRelativeRect> FillToRect;
  TPathShadeType Path;
};

/// A gradient fill; its stops are kept sorted by position, then colour.
class TGradientFill : public TFillStyle {
 public:
  /// Sorts a copy of the stops and takes ownership of the shading (may be null).
  TGradientFill(std::optional<TDrawingRelativeRect> tileRect, bool rotateWithShape, TFlipMode flip,
                TDrawingGradientStops stops, std::unique_ptr<TDrawingGradientDef> gradientDef);
  TGradientFill(const TGradientFill& other);
  static IGradientFill TGradientFill_Create(std::optional<TDrawingRelativeRect> tileRect,
                                            bool rotateWithShape, TFlipMode flip,
                                            TDrawingGradientStops stops,
                                            std::unique_ptr<TDrawingGradientDef> gradientDef);

  bool Get_RotateWithShape() const { return RotateWithShape; }
  const std::optional<TDrawingRelativeRect>& Get_TileRect() const { return TileRect; }
  TFlipMode Get_Flip() const { return Flip; }
  const TDrawingGradientStops& Get_GradientStops() const { return GradientStops; }
  const TDrawingGradientDef* Get_GradientDef() const { return GradientDef.get(); }

  IFillStyle MemberwiseClone() const override;
  int CompareTo(const TVzRootObject* obj) const override;
  IFillStyle ReplacePhClr(const TDrawingColor& phColor) const override;
  bool Equals(const TVzRootObject* obj) const override;
  int32_t GetHashCode() const override;

 private:
  std::optional<TDrawingRelativeRect> TileRect;
  bool RotateWithShape;
  TFlipMode Flip;
  TDrawingGradientStops GradientStops;
  std::unique_ptr<TDrawingGradientDef> GradientDef;
};

/// A preset pattern (0..53, the DrawingML pattern order from "pct5" to "zigZag") drawn in a
/// foreground colour over a background colour.
class TPatternFill : public TFillStyle {
 public:
  TPatternFill(int32_t pattern, const TDrawingColor& foreground, const TDrawingColor& background)
      : TFillStyle(TFillStyleType::Pattern),
        Pattern(pattern),
        Foreground(foreground),
        Background(background) {}
  static IPatternFill TPatternFill_Create(int32_t pattern, const TDrawingColor& foreground,
                                          const TDrawingColor& background);

  int32_t Get_Pattern() const { return Pattern; }
  const TDrawingColor& Get_Foreground() const { return Foreground; }
  const TDrawingColor& Get_Background() const { return Background; }

  IFillStyle MemberwiseClone() const override;
  IFillStyle ReplacePhClr(const TDrawingColor& phColor) const override;
  bool Equals(const TVzRootObject* obj) const override;
  int32_t GetHashCode() const override;

 private:
  int32_t Pattern;
  TDrawingColor Foreground;
  TDrawingColor Background;
};

/// How a picture was compressed for its intended use.
enum class TBlipCompression : int32_t { None = 0, Email = 1, Screen = 2, Print = 3, HqPrint = 4 };
/// Where a tiled picture is anchored in the shape.
enum class TDrawingAlignment : int32_t {
  TopLeft = 0,
  Top = 1,
  TopRight = 2,
  Left = 3,
  Center = 4,
  Right = 5,
  BottomLeft = 6,
  Bottom = 7,
  BottomRight = 8
};

/// One effect applied to a picture: a colour change (one colour made another), or any other effect
/// kept as its XML text (when ColorChange is empty).
struct TBlipTransform {
  struct TColorChange {
    bool UseAlpha = true;
    TDrawingColor From;
    TDrawingColor To;
    friend bool operator==(const TColorChange&, const TColorChange&) = default;
  };
  std::optional<TColorChange> ColorChange;
  UString RawXml;
  friend bool operator==(const TBlipTransform&, const TBlipTransform&) = default;
};

/// The picture of a picture fill. A picture of the workbook's picture store names its position
/// there (1-based) and its bytes live in the store; one that is not in the store (position -1)
/// carries its bytes and content type, and the writer adds it to the package itself.
struct TBlip {
  TBlipCompression Compression = TBlipCompression::None;
  int32_t StorePosition = -1;
  UString ContentType;
  std::vector<uint8_t> Data;
  std::vector<TBlipTransform> Transforms;
  friend bool operator==(const TBlip&, const TBlip&) = default;
};

/// A picture repeated over the shape: offsets in EMU, scales as fractions (1 = 100 %).
struct TBlipTile {
  int64_t OffsetX = 0;
  int64_t OffsetY = 0;
  double ScaleX = 1;
  double ScaleY = 1;
  TFlipMode Flip = TFlipMode::None;
  TDrawingAlignment Align = TDrawingAlignment::TopLeft;
  friend bool operator==(const TBlipTile&, const TBlipTile&) = default;
};

/// A picture stretched over the rectangle, given as insets from the shape's edges.
struct TBlipStretch {
  TDrawingRelativeRect FillRect;
  friend bool operator==(const TBlipStretch&, const TBlipStretch&) = default;
};

/// A fill made of a picture, tiled or stretched, optionally cropped to a source rectangle.
class TBlipFill : public TFillStyle {
 public:
  TBlipFill(int32_t dpi, bool rotateWithShape, std::optional<TBlip> blip,
            std::optional<TDrawingRelativeRect> sourceRect,
            std::variant<TBlipStretch, TBlipTile> mode)
      : TFillStyle(TFillStyleType::Picture),
        Dpi(dpi),
        RotateWithShape(rotateWithShape),
        Blip(std::move(blip)),
        SourceRect(sourceRect),
        Mode(std::move(mode)) {}
  template <typename... Args>
  static IBlipFill TBlipFill_Create(Args&&... args) {
    return std::make_shared<const TBlipFill>(std::forward<Args>(args)...);
  }

  int32_t Get_Dpi() const { return Dpi; }
  bool Get_RotateWithShape() const { return RotateWithShape; }
  const std::optional<TBlip>& Get_Blip() const { return Blip; }
  const std::optional<TDrawingRelativeRect>& Get_SourceRect() const { return SourceRect; }
  /// The tile, or null when the picture is stretched.
  const TBlipTile* Get_Tile() const { return std::get_if<TBlipTile>(&Mode); }
  /// The stretch, or null when the picture is tiled.
  const TBlipStretch* Get_Stretch() const { return std::get_if<TBlipStretch>(&Mode); }

  IFillStyle MemberwiseClone() const override;
  bool Equals(const TVzRootObject* obj) const override;
  int32_t GetHashCode() const override;

 private:
  int32_t Dpi;
  bool RotateWithShape;
  std::optional<TBlip> Blip;
  std::optional<TDrawingRelativeRect> SourceRect;
  std::variant<TBlipStretch, TBlipTile> Mode;
};

/// A line: width in EMU (12700 per point), alignment, cap, compound type, dash, join, arrows and
/// the fill of the line; absent values are left to the reader. Extra holds further line XML.
class TLineStyle : public TRefCountObject {
 public:
  explicit TLineStyle(IFillStyle fill, std::optional<int32_t> width = std::nullopt,
                      std::optional<TPenAlignment> penAlign = std::nullopt,
                      std::optional<TLineCap> lineCap = std::nullopt,
                      std::optional<TCompoundLineType> compoundLineType = std::nullopt,
                      std::optional<TLineDashing> dashing = std::nullopt,
                      std::optional<TLineJoin> join = std::nullopt,
                      std::optional<TLineArrow> headArrow = std::nullopt,
                      std::optional<TLineArrow> tailArrow = std::nullopt,
                      std::vector<UString> extra = {});

  template <typename... Args>
  static ILineStyle TLineStyle_Create(Args&&... args) {
    return std::make_shared<const TLineStyle>(std::forward<Args>(args)...);
  }
  /// 9525 EMU, three quarters of a point.
  static constexpr int32_t TLineStyle_DefaultWidth() { return 9525; }
  static const std::vector<UString>& TLineStyle_FExtra(const ILineStyle& lineStyle);

  /// A copy whose fill is a clone of this one's.
  ILineStyle Clone() const;
  /// The line's fill with its placeholder replaced, or null when the line has no fill.
  IFillStyle ReplacePhClr(const TDrawingColor& phColor) const;
  int CompareTo(const TVzRootObject* obj) const;

  const IFillStyle& Get_Fill() const { return Fill; }
  std::optional<int32_t> Get_Width() const { return Width; }
  std::optional<TPenAlignment> Get_PenAlign() const { return PenAlign; }
  std::optional<TLineCap> Get_LineCap() const { return LineCap; }
  std::optional<TCompoundLineType> Get_CompoundLineType() const { return CompoundLineType; }
  std::optional<TLineDashing> Get_Dashing() const { return Dashing; }
  std::optional<TLineJoin> Get_Join() const { return Join; }
  std::optional<TLineArrow> Get_HeadArrow() const { return HeadArrow; }
  std::optional<TLineArrow> Get_TailArrow() const { return TailArrow; }

  bool Equals(const TVzRootObject* obj) const override;
  int32_t GetHashCode() const override;

 private:
  IFillStyle Fill;
  std::optional<int32_t> Width;
  std::optional<TPenAlignment> PenAlign;
  std::optional<TLineCap> LineCap;
  std::optional<TCompoundLineType> CompoundLineType;
  std::optional<TLineDashing> Dashing;
  std::optional<TLineJoin> Join;
  std::optional<TLineArrow> HeadArrow;
  std::optional<TLineArrow> TailArrow;
  std::vector<UString> FExtra;
};
