#include "workbook/xlsx/drawings/XlsxKeptComments.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "rtl/Streams.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsOleObjects.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingPlaces.h"
#include "workbook/xlsx/drawings/XlsxShapeLook.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"

namespace {

/// Where a new comment's box starts inside the cell right of its own and the row above, in
/// pixels.
constexpr int32_t kNewBoxDx = 15;
constexpr int32_t kNewBoxDy = 10;

/// What a note shape of the legacy drawing says of its comment's box.
struct TBoxShape {
  bool Shown = false;
  /// The x:Anchor's numbers (column, pixels, row, pixels of each corner) when it has eight.
  std::vector<int32_t> Anchor;
  /// The style's place and size in pixels, where it sets them.
  std::optional<int32_t> Left, Top, Width, Height;
  int64_t FillColor = -1;
  int32_t HorizontalAlignment = 1, VerticalAlignment = 1;
  /// The box's fill, line, shadow and margins as shape properties (only their Properties and
  /// ComplexProperties are used), and the relationship of a picture its fill shows with the
  /// fill's kind.
  TDrawing::TNewShape Look;
  UString FillPicture;
  uint32_t FillPictureType = TXlsxShapeLook::kPicture;
  /// What its client data says of moving and sizing with the cells, the OBJ record's flags and
  /// the text's lock.
  TDrawing::TNoteSettings Settings;
};

/// `text` without the white space at its ends.
std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

/// Reads a client data element of a note's shape (`inner`, its text `text`) into `settings`:
/// the Boolean settings of its OBJ record and text, on unless its text says false. Moving and
/// sizing with cells are not taken: our own package saves write both elements for every note
/// whatever its anchor says, so reading them would turn the notes of a round trip loose.
void ReadNoteSetting(const xml_text::TTag& inner, std::string_view text,
                     TDrawing::TNoteSettings& settings) {
  static constexpr std::pair<std::string_view, int32_t> kObjectFlags[] = {
      {"Locked", TOleObjectFlags::kLocked},
      {"PrintObject", TOleObjectFlags::kPrinted},
      {"AutoFill", TOleObjectFlags::kAutoFill}};
  // An element without text states its setting; "False" (or "f") turns it off.
  const std::string_view value = inner.IsEmpty ? std::string_view() : Trimmed(text);
  const bool on = value.empty() || (value[0] != 'F' && value[0] != 'f');
  for (const auto& [element, flag] : kObjectFlags)
    if (inner.LocalName == element)
      settings.ObjectFlags = on ? settings.ObjectFlags | flag : settings.ObjectFlags & ~flag;
  if (inner.LocalName == "LockText") settings.TextLocked = on;
}

/// Whole numbers of a comma-separated list ("2, 15, 1, 10, ..."); false when one does not read.
bool Numbers(std::string_view text, std::vector<int32_t>& values) {
  values.clear();
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = Trimmed(text.substr(0, comma));
    int32_t value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (error != std::errc() || end != item.data() + item.size()) return false;
    values.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

/// The RGB value of a VML colour: "#rrggbb", "#rgb" or one of the sixteen basic colour names,
/// each maybe followed by a palette index in brackets; -1 for others (system colours such as
/// the tooltip colour a note starts with).
int64_t VmlColour(std::string_view text) {
  text = Trimmed(text.substr(0, text.find('[')));
  if (!text.empty() && text.front() == '#') {
    text.remove_prefix(1);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return -1;
    if (text.size() == 6) return value;
    if (text.size() == 3)
      return ((value >> 8) & 0xF) * 0x110000 + ((value >> 4) & 0xF) * 0x1100 + (value & 0xF) * 0x11;
    return -1;
  }
  static constexpr std::pair<std::string_view, int64_t> kNames[] = {
      {"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"white", 0xFFFFFF},
      {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF},
      {"green", 0x008000},  {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00},
      {"navy", 0x000080},   {"blue", 0x0000FF},   {"teal", 0x008080},   {"aqua", 0x00FFFF}};
  for (const auto& [name, rgb] : kNames)
    if (text == name) return rgb;
  return -1;
}

/// Whether a VML truth value is set ("t", "true", "on"); `otherwise` when it is not given.
bool VmlTrue(std::optional<std::string_view> value, bool otherwise) {
  if (!value) return otherwise;
  const std::string_view v = Trimmed(*value);
  return v == "t" || v == "true" || v == "on" || v == "1";
}

/// A fraction of the legacy drawing ("50%", ".5", "32768f") as the records' 16.16 fixed point;
/// none for text that does not read.
std::optional<int64_t> VmlFixed(std::string_view text) {
  text = Trimmed(text);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  const std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
  if (unit == "%")
    value /= 100;
  else if (unit == "f")
    value /= TXlsxShapeLook::kOne;
  else if (!unit.empty())
    return std::nullopt;
  return std::llround(std::clamp(value, -32767.0, 32767.0) * TXlsxShapeLook::kOne);
}

/// The two numbers of a VML pair ("0.5,0.25", "2pt,-1pt") as `read` reads each; a missing one
/// stays.
template <class TRead>
void VmlPair(std::string_view text, int64_t& first, int64_t& second, TRead&& read) {
  const size_t comma = text.find(',');
  if (const auto v = read(text.substr(0, comma))) first = *v;
  if (comma != std::string_view::npos)
    if (const auto v = read(text.substr(comma + 1))) second = *v;
}

/// A perspective shadow's `matrix` ("sxx,sxy,syx,syy,px,py", each a VML fraction) as the
/// records' six 16.16 numbers; an item missing or not read keeps the identity's.
std::array<int64_t, 6> VmlShadowMatrix(std::string_view text) {
  std::array<int64_t, 6> matrix = {TXlsxShapeLook::kOne, 0, 0, TXlsxShapeLook::kOne, 0, 0};
  for (size_t i = 0; i < matrix.size() && !text.empty(); ++i) {
    const size_t comma = text.find(',');
    if (const auto v = VmlFixed(text.substr(0, comma))) matrix[i] = *v;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return matrix;
}

/// The shade colours of a VML gradient's `colors` ("0 red;.5 #00ff00;1 blue"), in order; stops
/// that do not read are passed over.
std::vector<std::pair<uint32_t, uint32_t>> VmlStops(std::string_view text) {
  std::vector<std::pair<uint32_t, uint32_t>> stops;
  while (!text.empty()) {
    const size_t semicolon = text.find(';');
    const std::string_view item = Trimmed(text.substr(0, semicolon));
    text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
    const size_t space = item.find(' ');
    if (space == std::string_view::npos) continue;
    const std::optional<int64_t> at = VmlFixed(item.substr(0, space));
    const int64_t colour = VmlColour(item.substr(space + 1));
    if (at && colour >= 0)
      stops.emplace_back(static_cast<uint32_t>(std::clamp<int64_t>(*at, 0, TXlsxShapeLook::kOne)),
                         TXlsxShapeLook::ArtColour(colour));
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return stops;
}

/// A box's fill as its `fill` element (`tag` in `xml`) gives it over the shape's fill colour:
/// off, a gradient along an angle or out from a box (with its second colour, focus and stops),
/// or a picture (its relationship kept in `box` to be read with the drawing's parts); its
/// opacity.
void ReadFill(std::string_view xml, const xml_text::TTag& tag, TBoxShape& box) {
  using L = TXlsxShapeLook;
  TDrawing::TNewShape& look = box.Look;
  if (!VmlTrue(tag.Attribute(xml, "on"), true)) {
    L::Set(look, L::kFillFlags, L::kNotFilled);
    return;
  }
  if (const int64_t colour = VmlColour(tag.Attribute(xml, "color").value_or("")); colour >= 0)
    box.FillColor = colour;
  if (const auto opacity = VmlFixed(tag.Attribute(xml, "opacity").value_or("")))
    L::Set(look, L::kFillOpacity, static_cast<uint32_t>(std::clamp<int64_t>(*opacity, 0, L::kOne)));
  const std::string_view type = Trimmed(tag.Attribute(xml, "type").value_or("solid"));
  if (type == "gradient" || type == "gradientRadial" || type == "gradientradial") {
    const bool radial = type != "gradient";
    L::Set(look, L::kFillType, radial ? L::kShadeCenter : L::kShadeScale);
    if (const int64_t back = VmlColour(tag.Attribute(xml, "color2").value_or("")); back >= 0)
      L::Set(look, L::kFillBackColor, L::ArtColour(back));
    if (const auto opacity = VmlFixed(tag.Attribute(xml, "opacity2").value_or("")))
      L::Set(look, L::kFillBackOpacity,
             static_cast<uint32_t>(std::clamp<int64_t>(*opacity, 0, L::kOne)));
    // The angle and focus are the records' own numbers, in degrees and percent.
    if (const auto angle = VmlFixed(tag.Attribute(xml, "angle").value_or("")))
      L::Set(look, L::kFillAngle, static_cast<uint32_t>(static_cast<int32_t>(*angle)));
    const std::string_view focus = Trimmed(tag.Attribute(xml, "focus").value_or(""));
    if (const auto percent = VmlFixed(focus.substr(0, focus.find('%'))))
      L::Set(look, L::kFillFocus,
             static_cast<uint32_t>(
                 static_cast<int32_t>(std::clamp<int64_t>(*percent / L::kOne, -100, 100))));
    if (radial) {
      // The box the colours spread from: its corner and size as fractions of the shape.
      int64_t x = 0, y = 0, cx = 0, cy = 0;
      VmlPair(tag.Attribute(xml, "focusposition").value_or(""), x, y, VmlFixed);
      VmlPair(tag.Attribute(xml, "focussize").value_or(""), cx, cy, VmlFixed);
      const std::array<int64_t, 4> edges = {x, y, x + cx, y + cy};
      for (size_t i = 0; i < edges.size(); ++i)
        L::Set(look, static_cast<uint16_t>(L::kFillToLeft + i),
               static_cast<uint32_t>(std::clamp<int64_t>(edges[i], 0, L::kOne)));
    }
    const std::vector<std::pair<uint32_t, uint32_t>> stops =
        VmlStops(tag.Attribute(xml, "colors").value_or(""));
    if (stops.size() > 2) L::AddShadeColours(stops, look);
  } else if (type == "frame" || type == "tile" || type == "pattern") {
    box.FillPicture = rtl::FromUtf8(tag.Attribute(xml, "o:relid").value_or(""));
    if (box.FillPicture.empty())
      box.FillPicture = rtl::FromUtf8(tag.Attribute(xml, "r:id").value_or(""));
    box.FillPictureType = type == "frame"  ? L::kPicture
                          : type == "tile" ? L::kTexture
                                           : L::kPattern;
    if (type == "pattern")
      if (const int64_t back = VmlColour(tag.Attribute(xml, "color2").value_or("")); back >= 0)
        L::Set(look, L::kFillBackColor, L::ArtColour(back));
  }
}

/// A box's line as the shape's attributes (`shape`) and its `stroke` element (`stroke`, where
/// there is one) give it: on or off, colour, weight and dash.
void ReadLine(std::string_view xml, const xml_text::TTag& shape, const xml_text::TTag* stroke,
              TBoxShape& box) {
  using L = TXlsxShapeLook;
  TDrawing::TNewShape& look = box.Look;
  const auto attribute = [&](std::string_view own, std::string_view onStroke) {
    std::optional<std::string_view> value;
    if (stroke) value = stroke->Attribute(xml, onStroke);
    return value ? value : shape.Attribute(xml, own);
  };
  if (!VmlTrue(attribute("stroked", "on"), true)) {
    L::Set(look, L::kLineFlags, L::kNotLined);
    return;
  }
  if (const int64_t colour = VmlColour(attribute("strokecolor", "color").value_or("")); colour >= 0)
    L::Set(look, L::kLineColor, L::ArtColour(colour));
  if (const auto weight = attribute("strokeweight", "weight"))
    if (const auto emu = TXlsxHeaderImages::VmlLengthEmu(*weight); emu && *emu >= 0)
      L::Set(look, L::kLineWidth, static_cast<uint32_t>(std::min<int64_t>(*emu, 0x7FFFFFFF)));
  if (stroke)
    if (const auto dash = L::VmlDash(Trimmed(stroke->Attribute(xml, "dashstyle").value_or(""))))
      L::Set(look, L::kLineDashing, *dash);
}

/// A box's shadow as its `shadow` element gives it (none: no shadow): on or off, colour,
/// offset, opacity and whether it lies behind the box only.
void ReadShadow(std::string_view xml, const xml_text::TTag* tag, TBoxShape& box) {
  TXlsxShapeLook::TShadow shadow;
  shadow.On = tag && VmlTrue(tag->Attribute(xml, "on"), false);
  if (tag) {
    if (const int64_t colour = VmlColour(tag->Attribute(xml, "color").value_or("")); colour >= 0)
      shadow.Colour = TXlsxShapeLook::ArtColour(colour);
    VmlPair(tag->Attribute(xml, "offset").value_or(""), shadow.OffsetX, shadow.OffsetY,
            TXlsxHeaderImages::VmlLengthEmu);
    if (const auto opacity = VmlFixed(tag->Attribute(xml, "opacity").value_or("")))
      shadow.Opacity =
          static_cast<uint32_t>(std::clamp<int64_t>(*opacity, 0, TXlsxShapeLook::kOne));
    shadow.Obscured = VmlTrue(tag->Attribute(xml, "obscured"), false);
    // Single shadows are the records' default kind; a kind not known stays single.
    const std::string_view type = Trimmed(tag->Attribute(xml, "type").value_or(""));
    if (type == "double") shadow.Kind = TXlsxShapeLook::kDoubleShadow;
    if (type == "perspective") shadow.Kind = TXlsxShapeLook::kPerspectiveShadow;
    if (type == "emboss") shadow.Kind = TXlsxShapeLook::kEmbossedShadow;
    if (shadow.Kind == TXlsxShapeLook::kDoubleShadow ||
        shadow.Kind == TXlsxShapeLook::kEmbossedShadow)
      if (const int64_t colour = VmlColour(tag->Attribute(xml, "color2").value_or("")); colour >= 0)
        shadow.SecondColour = TXlsxShapeLook::ArtColour(colour);
    if (shadow.Kind == TXlsxShapeLook::kDoubleShadow)
      if (const auto offset = tag->Attribute(xml, "offset2")) {
        int64_t x = 0, y = 0;
        VmlPair(*offset, x, y, TXlsxHeaderImages::VmlLengthEmu);
        shadow.SecondOffset = std::pair(x, y);
      }
    if (shadow.Kind == TXlsxShapeLook::kPerspectiveShadow) {
      if (const auto matrix = tag->Attribute(xml, "matrix"))
        shadow.Matrix = VmlShadowMatrix(*matrix);
      if (const auto origin = tag->Attribute(xml, "origin")) {
        int64_t x = 0, y = 0;
        VmlPair(*origin, x, y, VmlFixed);
        shadow.Origin = std::pair(x, y);
      }
    }
  }
  TXlsxShapeLook::AddShadow(shadow, box.Look);
}

/// A box's text margins as its `textbox` element's `inset` sets them ("l,t,r,b"; a missing one
/// is the legacy drawing's default), unless the shape leaves them to the program.
void ReadMargins(std::string_view xml, const xml_text::TTag& shape, const xml_text::TTag& textbox,
                 TBoxShape& box) {
  const std::optional<std::string_view> inset = textbox.Attribute(xml, "inset");
  if (!inset || Trimmed(shape.Attribute(xml, "o:insetmode").value_or("custom")) == "auto") return;
  std::array<int64_t, 4> margins = {91440, 45720, 91440, 45720};
  std::string_view text = *inset;
  for (size_t i = 0; i < margins.size() && !text.empty(); ++i) {
    const size_t comma = text.find(',');
    if (const auto emu = TXlsxHeaderImages::VmlLengthEmu(text.substr(0, comma))) margins[i] = *emu;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  TXlsxShapeLook::AddTextMargins(margins, box.Look);
}

/// The note shapes of a legacy drawing by the cell (row, column) they name.
std::map<std::pair<int32_t, int32_t>, TBoxShape> NoteShapes(std::string_view xml) {
  std::map<std::pair<int32_t, int32_t>, TBoxShape> shapes;
  xml_text::TTag tag;
  for (size_t pos = 0; xml_text::NextTag(xml, pos, tag);) {
    if (tag.IsEnd || tag.LocalName != "shape") continue;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) break;
    const std::string_view style = tag.Attribute(xml, "style").value_or("");
    TBoxShape shape;
    shape.Left = TXlsxHeaderImages::StyleLengthPx(style, "margin-left");
    shape.Top = TXlsxHeaderImages::StyleLengthPx(style, "margin-top");
    shape.Width = TXlsxHeaderImages::StyleLengthPx(style, "width");
    shape.Height = TXlsxHeaderImages::StyleLengthPx(style, "height");
    const bool filled = VmlTrue(tag.Attribute(xml, "filled"), true);
    if (filled)
      shape.FillColor = VmlColour(tag.Attribute(xml, "fillcolor").value_or(""));
    else
      TXlsxShapeLook::Set(shape.Look, TXlsxShapeLook::kFillFlags, TXlsxShapeLook::kNotFilled);
    std::optional<int32_t> row, col, across;
    bool note = false, visible = false;
    std::optional<xml_text::TTag> stroke, shadow;
    xml_text::TTag inner;
    for (size_t at = tag.After; at < end && xml_text::NextTag(xml, at, inner);) {
      if (inner.IsEnd) continue;
      if (inner.LocalName == "fill" && filled)
        ReadFill(xml, inner, shape);
      else if (inner.LocalName == "stroke")
        stroke = inner;
      else if (inner.LocalName == "shadow")
        shadow = inner;
      else if (inner.LocalName == "textbox")
        ReadMargins(xml, tag, inner, shape);
      int32_t value = 0;
      const std::string_view text = xml_text::TextAfter(xml, inner);
      const bool number =
          std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
      ReadNoteSetting(inner, text, shape.Settings);
      if (inner.LocalName == "ClientData")
        note = inner.Attribute(xml, "ObjectType").value_or("") == "Note";
      else if (inner.LocalName == "Row" && number)
        row = value;
      else if (inner.LocalName == "Column" && number)
        col = value;
      else if (inner.LocalName == "Visible")
        visible = true;
      else if (inner.LocalName == "Anchor" &&
               (!Numbers(text, shape.Anchor) || shape.Anchor.size() != 8))
        shape.Anchor.clear();
      else if (inner.LocalName == "TextHAlign")
        across = TXlsxKeptComments::TextAlignment(text);
      else if (inner.LocalName == "TextVAlign")
        shape.VerticalAlignment = TXlsxKeptComments::TextAlignment(text);
      else if (inner.LocalName == "div" && !across) {
        // The text box's own paragraph alignment, where the client data gives none.
        const std::string_view divStyle = inner.Attribute(xml, "style").value_or("");
        if (const size_t at = divStyle.find("text-align:"); at != std::string_view::npos)
          shape.HorizontalAlignment = TXlsxKeptComments::TextAlignment(
              divStyle.substr(at + 11, divStyle.find(';', at) - at - 11));
      }
    }
    if (across) shape.HorizontalAlignment = *across;
    ReadLine(xml, tag, stroke ? &*stroke : nullptr, shape);
    ReadShadow(xml, shadow ? &*shadow : nullptr, shape);
    pos = end;
    if (!note || !row || !col) continue;
    shape.Shown = visible || style.find("visibility:visible") != std::string_view::npos;
    shapes.emplace(std::make_pair(*row, *col), std::move(shape));
  }
  return shapes;
}

/// Places `comment`'s box as `shape` says: by its anchor's corners, else by the size (and place)
/// its style sets; a box placed by neither gets the one a new comment gets.
void PlaceBox(const TSheet& sheet, const TBoxShape& shape, TSheet::TNewComment& comment) {
  constexpr int64_t kEmuPerPixel = TXlsxSheetDrawingWriter::kEmuPerPixel;
  // No offset reaches past what a grid's width or height can span in pixels.
  const auto emu = [](int32_t pixels) {
    return int64_t{std::clamp(pixels, 0, 1 << 26)} * kEmuPerPixel;
  };
  const std::vector<int32_t>& a = shape.Anchor;
  bool placed = false;
  if (a.size() == 8 && a[0] >= 0 && a[2] >= 0 && a[4] >= 0 && a[6] >= 0) {
    const auto pixels = [](int32_t v) { return int64_t{std::clamp(v, 0, 1 << 26)}; };
    placed = TXlsxKeptDrawingPlaces::LegacyAnchorCells(
        sheet, {a[0], pixels(a[1]), a[2], pixels(a[3]), a[4], pixels(a[5]), a[6], pixels(a[7])},
        comment.Box, comment.Offsets);
  } else if (shape.Width.value_or(0) > 0 && shape.Height.value_or(0) > 0) {
    // Without a place of its own the box stands where a new comment's does: right of the cell,
    // from the row above.
    const bool own = shape.Left && shape.Top;
    placed = TXlsxKeptDrawingPlaces::PlaceSized(
        sheet, own ? 0 : comment.Col + 1, emu(own ? *shape.Left : kNewBoxDx),
        own ? 0 : std::max(comment.Row - 1, 0), emu(own ? *shape.Top : kNewBoxDy),
        emu(*shape.Width), emu(*shape.Height), comment.Box, comment.Offsets);
  }
  if (!placed) {
    comment.Box = TXlsCellRange::Null();
    comment.Offsets = {};
  }
}

/// The look of a box as its note shape gives it, its fill's picture read from the parts the
/// legacy drawing `vml` relates (a picture the store cannot hold leaves the fill as it is).
void TakeLook(const TSheet& sheet, const TBoxShape& shape, const TKeptPart* vml,
              TDrawing::TNoteLook& look) {
  TDrawing::TNewShape fill = shape.Look;
  if (vml && !shape.FillPicture.empty())
    if (const TKeptPart* image = TXlsxKeptParts::Resolved(
            sheet.KeptParts, TXlsxKeptParts::ChildWithId(*vml, shape.FillPicture)))
      TXlsxShapeLook::AddPictureFill(TXlsxHeaderImages::StoreEntryOf(*image), shape.FillPictureType,
                                     fill);
  look.Properties = std::move(fill.Properties);
  look.ComplexProperties = std::move(fill.ComplexProperties);
  look.FillPicture = std::move(fill.PictureEntry);
}

/// The font a note's text has where no run sets one: the one its TXO record's first run uses.
constexpr int32_t kNoteDefaultFont = 0;

/// The text (with runs) of the `text` element the reader stands on, as a shared string reads.
/// A run without properties is in the box's default font, not in the font of the run before.
void ReadText(TOpenXmlReader& r, TSheet::TNewComment& comment, TFontRecordList& fonts) {
  TxSSTRecord text;
  TxSSTRecord::LoadFromXml(r, text);
  comment.Text = std::move(text.Text);
  int32_t font = kNoteDefaultFont;
  const auto addRun = [&](int32_t first, int32_t runFont) {
    if (runFont == font) return;  // the text already is in this font
    comment.Runs.emplace_back(first, runFont);
    font = runFont;
  };
  // Both lists are in document order. At a shared place the formatted run holds no text (a
  // plain run is only listed when it has some), so the plain run after it decides the font.
  auto plain = text.PlainRunStarts.begin();
  for (const TRTFRun& run : text.Runs) {
    for (; plain != text.PlainRunStarts.end() && *plain < run.FirstChar; ++plain)
      addRun(*plain, kNoteDefaultFont);
    addRun(run.FirstChar, fonts.AddFont(run.Font));
  }
  for (; plain != text.PlainRunStarts.end(); ++plain) addRun(*plain, kNoteDefaultFont);
}

}  // namespace

std::vector<TSheet::TNewComment> TXlsxKeptComments::Read(const TSheet& sheet,
                                                         TFontRecordList& fonts) {
  std::vector<TSheet::TNewComment> comments;
  const TKeptPart* part = nullptr;
  for (const auto& kept : sheet.KeptParts)
    if (!part && TXlsxKeptParts::TypeWord(kept->Relationship.Type) == u"comments")
      part = TXlsxKeptParts::Resolved(sheet.KeptParts, kept.get());
  if (!part) return comments;
  std::map<std::pair<int32_t, int32_t>, TBoxShape> boxes;
  const TKeptPart* vml = TXlsxKeptParts::Resolved(
      sheet.KeptParts,
      TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                  sheet.Get_FutureStorage(), u"legacyDrawing")));
  if (vml) boxes = NoteShapes(xml_text::Utf8Text(*vml));
  try {
    const std::vector<uint8_t>& bytes = part->Data.Get();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const bool strict =
        text.find(rtl::ToUtf8(TOpenXmlNamespaces::GetNamespaces(true).MainNamespace)) !=
        std::string_view::npos;
    rtl::TMemoryStream in(bytes);
    TOpenXmlReader r(in, strict, TOpenXmlNamespaces::GetNamespaces(strict).MainNamespace);
    std::vector<UString> authors;
    std::vector<TSheet::TNewComment> found;
    std::optional<TSheet::TNewComment> current;
    bool more = r.NextTag();
    while (more) {
      if (r.AtEndElement()) {
        if (current && r.RecordLocalName() == u"comment") {
          found.push_back(std::move(*current));
          current.reset();
        }
        more = r.NextTag();
        continue;
      }
      const UString name = r.RecordLocalName();
      if (name == u"author") {
        authors.push_back(r.ReadValueAsString());
        more = r.NextTag();
      } else if (name == u"comment") {
        const TXlsCellRange cell = xml_text::RangeOfRef(r.GetAttribute(u"ref"));
        const int32_t author = r.GetAttributeAsInt(u"authorId", -1);
        current.reset();
        if (!cell.IsNull()) {
          current.emplace();
          current->Row = cell.Top;
          current->Col = cell.Left;
          if (author >= 0 && static_cast<size_t>(author) < authors.size())
            current->Author = authors[static_cast<size_t>(author)];
          const auto box = boxes.find({cell.Top, cell.Left});
          if (box != boxes.end()) {
            current->Shown = box->second.Shown;
            current->FillColor = box->second.FillColor;
            current->HorizontalAlignment = box->second.HorizontalAlignment;
            current->VerticalAlignment = box->second.VerticalAlignment;
            TakeLook(sheet, box->second, vml, current->Look);
            current->Settings = box->second.Settings;
            PlaceBox(sheet, box->second, *current);
          }
        }
        if (r.Get_IsSimpleTag()) {
          if (current) found.push_back(std::move(*current));
          current.reset();
        }
        more = r.NextTag();
      } else if (name == u"text" && current) {
        ReadText(r, *current, fonts);
        more = !r.Get_Eof();
      } else {
        more = r.NextTag();
      }
    }
    comments = std::move(found);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    comments.clear();  // a part that does not read: a package save writes it back as it is
  }
  return comments;
}

int32_t TXlsxKeptComments::TextAlignment(std::string_view text) {
  text = Trimmed(text);
  if (text == "Center" || text == "center") return 2;
  if (text == "Right" || text == "right" || text == "Bottom" || text == "bottom") return 3;
  if (text == "Justify" || text == "justify") return 4;
  if (text == "Distributed" || text == "distributed") return 7;
  return 1;
}
