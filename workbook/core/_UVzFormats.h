#pragma once
// The cell-format model handed between the record model and everything that reads or sets
// formats: fonts, borders, fills, protection and alignment as value records. Their equality and
// hash rules decide which fonts, borders and fills the workbook keeps once.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/core/_UExcelColors.h"

class TExcelFile;

/// Border line styles; the same codes as BIFF8.
enum class TVzBorderStyle : int32_t {
  None = 0,
  Thin = 1,
  Medium = 2,
  Dashed = 3,
  Dotted = 4,
  Thick = 5,
  Double = 6,
  Hair = 7,
  MediumDashed = 8,
  DashDot = 9,
  MediumDashDot = 10,
  DashDotDot = 11,
  MediumDashDotDot = 12,
  SlantDashDot = 13,
};

enum class TVzDiagonalBorder : int32_t {
  None = 0,
  DiagonalDown = 1,
  DiagonalUp = 2,
  DiagonalBoth = 3
};

/// Fill patterns: the BIFF8 fill code plus 1, and 40 for a gradient. 0 occurs only in a zeroed
/// format and is written like None.
enum class TVzPatternStyle : int32_t {
  Zero = 0,
  None = 1,
  Solid = 2,
  MediumGray = 3,
  DarkGray = 4,
  LightGray = 5,
  DarkHorizontal = 6,
  DarkVertical = 7,
  DarkDown = 8,
  DarkUp = 9,
  DarkGrid = 10,
  DarkTrellis = 11,
  LightHorizontal = 12,
  LightVertical = 13,
  LightDown = 14,
  LightUp = 15,
  LightGrid = 16,
  LightTrellis = 17,
  Gray125 = 18,
  Gray0625 = 19,
  Gradient = 40,
};

enum class THVzAlignment : int32_t {
  General = 0,
  Left = 1,
  Center = 2,
  Right = 3,
  Fill = 4,
  Justify = 5,
  CenterContinuous = 6,
  Distributed = 7,
};

enum class TVVzAlignment : int32_t {
  Top = 0,
  Center = 1,
  Bottom = 2,
  Justify = 3,
  Distributed = 4
};

enum class TVzUnderline : int32_t {
  None = 0,
  Single = 1,
  Double = 2,
  SingleAccounting = 3,
  DoubleAccounting = 4,
};

/// BIFF8 underline codes 1, 2, 0x21 and 0x22 map to Single..DoubleAccounting; others to None.
TVzUnderline UnderlineFromBiff8(int32_t code);

/// The theme font scheme a font belongs to.
enum class TFontScheme : int32_t { None = 0, Minor = 1, Major = 2 };

enum class TVzFontStyle : uint16_t {
  Bold = 0,
  Italic = 1,
  StrikeOut = 2,
  Superscript = 3,
  Subscript = 4,
  Outline = 5,
  Shadow = 6,
  Condense = 7,
  Extend = 8,
};

/// A set of font styles in 16 bits: bit n is TVzFontStyle n.
struct TVzFontStyles {
  uint16_t Bits = 0;

  bool Has(TVzFontStyle style) const { return (Bits >> static_cast<int>(style)) & 1; }
  TVzFontStyles With(TVzFontStyle style) const {
    return TVzFontStyles{static_cast<uint16_t>(Bits | (1u << static_cast<int>(style)))};
  }
  TVzFontStyles Without(TVzFontStyle style) const {
    return TVzFontStyles{static_cast<uint16_t>(Bits & ~(1u << static_cast<int>(style)))};
  }
  friend bool operator==(TVzFontStyles a, TVzFontStyles b) { return a.Bits == b.Bits; }
  friend bool operator!=(TVzFontStyles a, TVzFontStyles b) { return a.Bits != b.Bits; }
};

/// A font. An empty name is the null font. Sizes are in twentieths of a point.
struct TVzFont {
  UString Name;
  int32_t Size20 = 0;
  TExcelColor Color;
  TVzFontStyles Style;
  TVzUnderline Underline = TVzUnderline::None;
  uint8_t Family = 0;
  uint8_t CharSet = 0;
  TFontScheme Scheme = TFontScheme::None;

  /// The default font of older files and of rich-text runs: Arial, 10 pt, automatic font colour.
  static TVzFont Create();
  static TVzFont Create(UString name, int32_t size20, const TExcelColor& color, TVzFontStyles style,
                        TVzUnderline underline, uint8_t family, uint8_t charSet,
                        TFontScheme scheme);
  /// No name, size -1, the automatic colour None, everything else 0.
  static TVzFont Null();
  void CopyTo(TVzFont& target) const { target = *this; }
  bool IsNull() const { return Name.empty(); }
  bool HasValue() const { return !IsNull(); }

  /// All eight fields equal; the name case-sensitively, the colour strictly.
  bool Equals(const TVzFont& other) const;
  friend bool operator==(const TVzFont& a, const TVzFont& b) { return a.Equals(b); }
  friend bool operator!=(const TVzFont& a, const TVzFont& b) { return !a.Equals(b); }
};

/// One border line.
struct TVzOneBorder {
  TVzBorderStyle Style = TVzBorderStyle::None;
  TExcelColor Color;

  static TVzOneBorder Create(TVzBorderStyle style, const TExcelColor& color) {
    return TVzOneBorder{style, color};
  }
  /// Two lines of style None are equal whatever their colours; otherwise the styles must match and
  /// the colours be equal with every automatic colour alike.
  bool Equals(const TVzOneBorder& other) const;
  int32_t GetHashCode() const;
  friend bool operator==(const TVzOneBorder& a, const TVzOneBorder& b) { return a.Equals(b); }
  friend bool operator!=(const TVzOneBorder& a, const TVzOneBorder& b) { return !a.Equals(b); }
};

/// The five border lines of a cell.
struct TVzBorders {
  TVzOneBorder Left;
  TVzOneBorder Right;
  TVzOneBorder Top;
  TVzOneBorder Bottom;
  TVzOneBorder Diagonal;
  TVzDiagonalBorder DiagonalStyle = TVzDiagonalBorder::None;
  UString NotNullMarker;

  /// No lines, automatic colours, not null.
  static TVzBorders Create();
  /// Sets the left, right, top and bottom lines (not the diagonal).
  void SetAllBorders(TVzBorderStyle style, const TExcelColor& color);
  TVzBorders Clone() const { return *this; }
  bool IsNull() const { return NotNullMarker.empty(); }
  bool HasValue() const { return !IsNull(); }

  /// The five lines and the diagonal style; the not-null marker is not compared.
  bool Equals(const TVzBorders& other) const;
  int32_t GetHashCode() const;
  friend bool operator==(const TVzBorders& a, const TVzBorders& b) { return a.Equals(b); }
  friend bool operator!=(const TVzBorders& a, const TVzBorders& b) { return !a.Equals(b); }
};

/// Equality and hash of borders for hash maps.
struct TBorderEqualityComparer {
  bool operator()(const TVzBorders& a, const TVzBorders& b) const { return a.Equals(b); }
  size_t operator()(const TVzBorders& a) const { return static_cast<uint32_t>(a.GetHashCode()); }
};

/// A cell fill. The fill owns its gradient: every copy clones it, so two fills never share one.
struct TVzFillPattern {
  IExcelGradient Gradient;
  TVzPatternStyle Pattern = TVzPatternStyle::Zero;
  TExcelColor FgColor;
  TExcelColor BgColor;

  TVzFillPattern() = default;
  TVzFillPattern(const TVzFillPattern& other);
  TVzFillPattern& operator=(const TVzFillPattern& other);
  TVzFillPattern(TVzFillPattern&&) noexcept = default;
  TVzFillPattern& operator=(TVzFillPattern&&) noexcept = default;

  /// Pattern None, automatic colours, no gradient.
  static TVzFillPattern Create();
  /// The gradient while the pattern is Gradient, else null.
  IExcelGradient Get_Gradient() const;
  /// Null clears the gradient and leaves the pattern; otherwise stores a clone and sets the
  /// pattern to Gradient.
  void Set_Gradient(const IExcelGradient& gradient);
  TVzFillPattern Clone() const { return *this; }

  bool Equals(const TVzFillPattern& other) const;
  int32_t GetHashCode() const;
  friend bool operator==(const TVzFillPattern& a, const TVzFillPattern& b) { return a.Equals(b); }
  friend bool operator!=(const TVzFillPattern& a, const TVzFillPattern& b) { return !a.Equals(b); }
};

/// Equality and hash of fills for hash maps.
struct TPatternEqualityComparer {
  bool operator()(const TVzFillPattern& a, const TVzFillPattern& b) const { return a.Equals(b); }
  size_t operator()(const TVzFillPattern& a) const {
    return static_cast<uint32_t>(a.GetHashCode());
  }
};

/// Which parts a cell format takes from its parent style.
struct TLinkedStyle {
  bool AutomaticChoose = false;
  bool LinkedNumberFormat = false;
  bool LinkedFont = false;
  bool LinkedAlignment = false;
  bool LinkedBorder = false;
  bool LinkedFill = false;
  bool LinkedProtection = false;

  /// All seven flags set.
  static TLinkedStyle Create();
  /// Copies the six link flags and keeps this record's AutomaticChoose.
  void Assign(const TLinkedStyle& source);
  /// The six link flags are equal (AutomaticChoose ignored).
  bool SameData(const TLinkedStyle& other) const;
  TLinkedStyle Clone() const { return *this; }
  bool Equals(const TLinkedStyle& other) const;
  int32_t GetHashCode() const;
  friend bool operator==(const TLinkedStyle& a, const TLinkedStyle& b) { return a.Equals(b); }
};

/// A complete cell (or style) format.
struct TVzFormat {
  UString NotNullMarker;
  TVzFillPattern FillPattern;
  bool IsStyle = false;
  TVzFont Font;
  TVzBorders Borders;
  UString Format;
  THVzAlignment HAlignment = THVzAlignment::General;
  TVVzAlignment VAlignment = TVVzAlignment::Top;
  bool Locked = false;
  bool Hidden = false;
  bool WrapText = false;
  bool ShrinkToFit = false;
  uint8_t Rotation = 0;
  uint8_t Indent = 0;
  bool QuotePrefix = false;
  UString Parent;
  TLinkedStyle LinkedStyle;
  int32_t ReadingOrder = 0;

  /// Everything zeroed (null font, null borders, pattern 0), not null, all links set.
  static TVzFormat Create();
  /// The default cell format of 2007-and-later files: Calibri 11 pt in theme colour Dark1, minor
  /// scheme, no fill, empty borders, bottom-aligned, locked.
  static TVzFormat CreateStandard2007();
  /// The null format.
  static TVzFormat Null();
  bool IsNull() const { return NotNullMarker.empty(); }
  bool HasValue() const { return !IsNull(); }
  /// A deep copy (the fill's gradient is cloned).
  TVzFormat Clone() const { return *this; }
  void CloneTo(TVzFormat& target) const { target = *this; }
  /// Replaces the eight colours by the ones to use in `target` (cells copied between workbooks).
  void FixColors(const TExcelFile* source, const TExcelFile* target);
  /// Parent, or "Normal" when it is empty.
  UString Get_NotNullParentStyle() const;
};
