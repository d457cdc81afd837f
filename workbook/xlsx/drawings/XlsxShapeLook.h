#pragma once
// How a package's shapes and comment boxes are drawn, stated as the OfficeArt shape properties an
// XLS drawing holds: fill kinds and colours, gradients' colours, pictures a fill shows, lines'
// dashes, shadows and text margins. The drawing's shapes and the comments' boxes write their
// properties through these one way.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

class TExcelFile;
class TFillStyle;

struct TXlsxShapeLook {
  // Shape properties of fills, lines, shadows and text boxes.
  static constexpr uint16_t kTextLeft = 0x0081;  // then top, right, bottom, in EMU
  static constexpr uint16_t kTextFlags = 0x00BF;
  static constexpr uint16_t kTextWrap = 0x0085;    // 0 wraps in the box, 2 does not wrap
  static constexpr uint16_t kTextAnchor = 0x0087;  // 0 to 2 top, middle, bottom; 3 to 5 centred
  // What the shape locks against (grouping, handles, text, points, crop, selection, moving, aspect,
  // turning, ungrouping: bits 0 to 9, each with the bit 16 above saying it is given).
  static constexpr uint16_t kProtection = 0x007F;
  static constexpr uint16_t kFillType = Escher::kPropFillType;
  static constexpr uint16_t kFillColor = Escher::kPropFillColor;
  static constexpr uint16_t kFillOpacity = Escher::kPropFillOpacity;  // 16.16 fraction
  static constexpr uint16_t kFillBackColor = Escher::kPropFillBackColor;
  static constexpr uint16_t kFillAngle = 0x018B;   // 16.16 degrees
  static constexpr uint16_t kFillFocus = 0x018C;   // percent, -100 to 100
  static constexpr uint16_t kFillToLeft = 0x018D;  // then top, right, bottom: 16.16 fractions
  static constexpr uint16_t kFillShadeColors = 0x0197;
  static constexpr uint16_t kFillFlags = Escher::kPropFillFlags;
  static constexpr uint16_t kFillPicture =
      Escher::kPropFillPicture;  // the store entry a fill shows
  static constexpr uint16_t kLineColor = 0x01C0;
  static constexpr uint16_t kLineWidth = 0x01CB;  // EMU
  static constexpr uint16_t kLineDashing = 0x01CE;
  /// One line, or two or three side by side: 0 single, 1 double, 2 thick then thin, 3 thin then
  /// thick, 4 triple (a theme's compound line kinds in the same order).
  static constexpr uint16_t kLineStyle = 0x01CD;
  /// How a line's corners are joined: 0 bevelled, 1 mitred, 2 rounded (the default).
  static constexpr uint16_t kLineJoin = 0x01D6;
  static constexpr uint16_t kLineFlags = 0x01FF;
  static constexpr uint16_t kFillBackOpacity = 0x0184;  // 16.16 fraction
  /// 0 offset, 1 double, 2 perspective, 3 of the shape, 4 of the drawing, 5 embossed.
  static constexpr uint16_t kShadowType = 0x0200;
  static constexpr uint16_t kShadowColor = 0x0201;
  static constexpr uint16_t kShadowHighlight = 0x0202;  // a double shadow's second colour
  static constexpr uint16_t kShadowOpacity = 0x0204;    // 16.16 fraction
  static constexpr uint16_t kShadowOffsetX = 0x0205;    // EMU, either way
  static constexpr uint16_t kShadowOffsetY = 0x0206;
  static constexpr uint16_t kShadowSecondOffsetX = 0x0207;  // a double shadow's second, EMU
  static constexpr uint16_t kShadowSecondOffsetY = 0x0208;
  /// A perspective shadow's matrix (16.16 each): scaleXToX, scaleYToX, scaleXToY, scaleYToY,
  /// perspectiveX, perspectiveY in turn; then where it is drawn from (16.16 of the shape).
  static constexpr uint16_t kShadowScaleXToX = 0x0209;
  static constexpr uint16_t kShadowOriginX = 0x0210;
  static constexpr uint16_t kShadowOriginY = 0x0211;
  static constexpr uint32_t kDoubleShadow = 1;
  static constexpr uint32_t kPerspectiveShadow = 2;
  static constexpr uint32_t kEmbossedShadow = 5;
  static constexpr uint16_t kShadowFlags = 0x023F;
  // Fill kinds: solid, a pattern's tile, a tiled picture, a stretched one, gradients along an
  // angle, out from a box's centre, out from the outline.
  static constexpr uint32_t kSolid = 0;
  static constexpr uint32_t kPattern = 1;
  static constexpr uint32_t kTexture = 2;
  static constexpr uint32_t kPicture = 3;
  static constexpr uint32_t kShadeCenter = 5;
  static constexpr uint32_t kShadeShape = 6;
  static constexpr uint32_t kShadeScale = 7;
  // Boolean properties with the bit saying they are given: filled, lined, shadowed (and the
  // shadow hidden behind the shape, as a comment's is), margins set by the program.
  static constexpr uint32_t kFilled = 0x00100010;
  static constexpr uint32_t kNotFilled = 0x00100000;
  static constexpr uint32_t kLined = 0x00080008;
  static constexpr uint32_t kNotLined = 0x00080000;
  static constexpr uint32_t kShadowed = 0x00020002;
  static constexpr uint32_t kShadowObscured = 0x00010001;
  static constexpr uint32_t kNotObscured = 0x00010000;
  static constexpr uint32_t kNotShadowed = 0x00030000;
  static constexpr uint32_t kAutoMargins = 0x00080008;
  static constexpr uint32_t kOwnMargins = 0x00080000;
  static constexpr uint32_t kFitShapeToText = 0x00020002;
  static constexpr uint32_t kNoTextWrap = 2;
  /// The records' whole (1.0) in 16.16 fixed point.
  static constexpr int64_t kOne = 0x10000;
  /// An angle's degree: the package's (60,000ths) and the records' (16.16 fixed point).
  static constexpr int64_t kPackageDegree = 60000;
  static constexpr int64_t kRecordDegree = 65536;
  /// A shadow's offset when none is given: 2 points each way.
  static constexpr int64_t kShadowOffset = 25400;

  /// The OfficeArt colour (red in the low byte) of an RGB value (red in the high byte).
  static uint32_t ArtColour(int64_t rgb);
  /// Sets property `id` of `shape` to `value`, replacing the one it holds.
  static void Set(TDrawing::TNewShape& shape, uint16_t id, uint32_t value);
  /// Sets the bits `set` of Boolean property `id` of `shape` after clearing `clear`, keeping its
  /// other bits (a new property holds `set` alone).
  static void SetFlags(TDrawing::TNewShape& shape, uint16_t id, uint32_t clear, uint32_t set);
  /// The shade colours of a gradient: each stop (16.16 position, OfficeArt colour) in order.
  static void AddShadeColours(const std::vector<std::pair<uint32_t, uint32_t>>& stops,
                              TDrawing::TNewShape& shape);
  /// A gradient as a package states it: its stops (position in 1/100,000, OfficeArt colour) in
  /// any order, and how it runs: along `Angle` (60,000ths of a degree, clockwise from left to
  /// right), or, for a path gradient, out from a box (its insets from the left, top, right and
  /// bottom in 1/100,000 of the shape) to the shape's bounds, or with `Outline` to its outline.
  struct TGradient {
    std::vector<std::pair<int64_t, uint32_t>> Stops;
    bool Path = false;
    bool Outline = false;
    int64_t Angle = 0;
    std::array<int64_t, 4> FillToRect{};
  };
  /// The fill properties of `gradient`: its kind, first and last colours (and with stops
  /// between, every stop in the shade colours), its angle or the box it spreads from. False,
  /// nothing changed, when it has no stop.
  static bool AddGradient(TGradient gradient, TDrawing::TNewShape& shape);
  /// The gradient a theme's fill style draws (its placeholder colour already put in): its first
  /// `maxStops` stops in the colours of `file`'s theme, and how it runs. None when the fill is no
  /// gradient. Raises what resolving a colour raises.
  static std::optional<TGradient> ThemeGradient(const TFillStyle& fill, const TExcelFile* file,
                                                size_t maxStops);
  /// A fill of kind `type` (kPicture, kTexture or kPattern) showing `entry` (a whole BSE record;
  /// StoreEntryOf), filled; false, nothing changed, for an empty entry.
  static bool AddPictureFill(TBytes entry, uint32_t type, TDrawing::TNewShape& shape);
  /// A shadow: on or off, its colour (OfficeArt; none: black), its offset in EMU, its opacity
  /// (16.16; none: whole) and whether it lies behind the shape only.
  struct TShadow {
    bool On = true;
    std::optional<uint32_t> Colour;
    int64_t OffsetX = kShadowOffset, OffsetY = kShadowOffset;
    std::optional<uint32_t> Opacity;
    bool Obscured = false;
    /// Its kind (kShadowType's numbers); a double or embossed one's second colour, a double
    /// one's second offset (EMU); a perspective one's matrix and origin (16.16 each,
    /// kShadowScaleXToX on; none: the records' defaults).
    uint32_t Kind = 0;
    std::optional<uint32_t> SecondColour;
    std::optional<std::pair<int64_t, int64_t>> SecondOffset;
    std::optional<std::array<int64_t, 6>> Matrix;
    std::optional<std::pair<int64_t, int64_t>> Origin;
  };
  static void AddShadow(const TShadow& shadow, TDrawing::TNewShape& shape);
  /// The text's margins (left, top, right, bottom in EMU) set by the shape, not the program.
  static void AddTextMargins(const std::array<int64_t, 4>& margins, TDrawing::TNewShape& shape);
  /// The records' dash of a line as a legacy drawing names it ("dash", "longdashdot", ...) or a
  /// drawing's preset ("sysDot", "lgDash", ...); none for a solid line or a name not known.
  static std::optional<uint32_t> VmlDash(std::string_view name);
  static std::optional<uint32_t> PresetDash(UStringView name);
  /// The names of a dash of the records (1 to 10) in a legacy drawing; empty for a solid line
  /// and others.
  static std::string_view VmlDashName(uint32_t dash);
  /// The preset a drawing names a dash of the records (1 to 10) by; empty for a solid line and
  /// others.
  static UString PresetDashName(uint32_t dash);
  /// The records' line style (kLineStyle) of a line's `cmpd` ("sng", "dbl", "thickThin",
  /// "thinThick", "tri"); none for an empty or unknown name.
  static std::optional<uint32_t> LineStyleOf(UStringView cmpd);
  /// The `cmpd` of a line style of the records; empty for a single line and values not known.
  static UString LineStyleName(uint32_t style);
  /// The records' join (kLineJoin) of a line's join element ("bevel", "miter", "round"); none
  /// for another name.
  static std::optional<uint32_t> LineJoinOf(UStringView element);
  /// The join element of a join of the records; empty for values not known.
  static UStringView LineJoinName(uint32_t join);
};
