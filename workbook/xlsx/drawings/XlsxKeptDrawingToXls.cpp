#include "workbook/xlsx/drawings/XlsxKeptDrawingToXls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/core/Convert.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/FillStyles.h"
#include "workbook/core/Theme.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsChartIds.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsFormControls.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/xlsx/drawings/XlsxActiveXControls.h"
#include "workbook/xlsx/drawings/XlsxChartReader.h"
#include "workbook/xlsx/drawings/XlsxChartWriter.h"
#include "workbook/xlsx/drawings/XlsxDiagramParts.h"
#include "workbook/xlsx/drawings/XlsxFreeFormToXls.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxKeptControlsToXls.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingRead.h"
#include "workbook/xlsx/drawings/XlsxKeptShapeLookToXls.h"
#include "workbook/xlsx/drawings/XlsxKeptShapeTextToXls.h"
#include "workbook/xlsx/drawings/XlsxKeptShapeToXls.h"
#include "workbook/xlsx/drawings/XlsxOleEmbeddings.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/drawings/XlsxPresetGeometry.h"
#include "workbook/xlsx/drawings/XlsxPresetPatterns.h"
#include "workbook/xlsx/drawings/XlsxPresetShapes.h"
#include "workbook/xlsx/drawings/XlsxShapeGuides.h"
#include "workbook/xlsx/drawings/XlsxShapeLook.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"
#include "workbook/xlsx/styles/XlsxSchemeColour.h"

namespace kept_drawing_xls {

/// The OfficeArt colour (red in the low byte) of an RGB value (red in the high byte).
uint32_t ArtColour(int64_t rgb) {
  const auto v = static_cast<uint32_t>(rgb & 0xFFFFFF);
  return (v & 0xFF) << 16 | (v & 0xFF00) | v >> 16;
}

/// The OfficeArt colour of an "RRGGBB" text; none for other text.
std::optional<uint32_t> ArtColour(const UString& hex) {
  int64_t value = 0;
  if (hex.size() != 6 || !VzMisc::TryHexToNumber(hex, value)) return std::nullopt;
  return ArtColour(value);
}

/// Whether `name` is an element giving a fill (of a shape or of its line).
bool IsFill(UStringView name) {
  return name == u"noFill" || name == u"solidFill" || name == u"gradFill" || name == u"pattFill" ||
         name == u"blipFill" || name == u"grpFill";
}

/// The theme colour `a` has read given to the colour it was read for.
void ResolveScheme(TAnchorRead& a, const TExcelFile* file) {
  if (const std::optional<int64_t> rgb = TXlsxSchemeColour::Rgb(a.Scheme, a.SchemeChildren, file))
    *a.SchemeTarget = ArtColour(*rgb);
  a.SchemeTarget = nullptr;
  a.SchemeChildren.clear();
}

/// The locks of an object's non-visual properties (`spLocks`, `picLocks`, ...; the reader on it),
/// each attribute with its bit of the drawing's protection property. The records have none for
/// resizing, arrowheads, the shape's kind or drilling down.
void ReadLocks(TXmlReader& r, TShapeRead& s) {
  static constexpr std::pair<const char16_t*, uint32_t> kLocks[] = {
      {u"noGrp", 0},  {u"noAdjustHandles", 1}, {u"noTextEdit", 2}, {u"noEditPoints", 3},
      {u"noCrop", 4}, {u"noSelect", 5},        {u"noMove", 6},     {u"noChangeAspect", 7},
      {u"noRot", 8},  {u"noUngrp", 9}};
  for (const auto& [attribute, bit] : kLocks) {
    const UString value = r.GetAttribute(attribute);
    if (value.empty()) continue;
    s.LocksGiven |= 0x10001u << bit;
    s.Locks = (s.Locks & ~(1u << bit)) | (IsFalse(value) ? 0u : 1u << bit) | 0x10000u << bit;
  }
}

/// A coordinate of custom geometry: a number, or the name of a guide or a built-in name as the
/// units of the path being read give them; none for a name without a value (the path is then
/// left out).
std::optional<int64_t> GeometryValue(TShapeRead& s, const UString& text) {
  if (!text.empty() && (text[0] == u'-' || (text[0] >= u'0' && text[0] <= u'9'))) {
    try {
      static_cast<void>(Convert::ToInt64(text));
      return Number(text);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  auto values = s.GuideValues.find(s.PathUnits);
  if (values == s.GuideValues.end()) {
    // Paths of many sizes would cost the guides' work again and again.
    if (s.GuideValues.size() >= kMaxGuideSizes) return std::nullopt;
    const auto [w, h] = s.PathUnits;
    values = s.GuideValues
                 .emplace(s.PathUnits,
                          s.GeometryGuides.Evaluate(static_cast<double>(w), static_cast<double>(h)))
                 .first;
  }
  const std::optional<double> value = TXlsxShapeGuides::Operand(values->second, text);
  if (!value) return std::nullopt;
  return static_cast<int64_t>(std::llround(*value));
}

/// A `path` of custom geometry (the reader on it) starts: its units, fill and outline.
void ReadPathStart(TXmlReader& r, TShapeRead& s) {
  if (s.Paths.size() >= TXlsxFreeForm::kMaxVertices) {
    s.PathUnreadable = true;
    return;
  }
  TXlsxFreeForm::TPath& p = s.Paths.emplace_back();
  p.Width = std::max<int64_t>(Number(r.GetAttribute(u"w")), 0);
  p.Height = std::max<int64_t>(Number(r.GetAttribute(u"h")), 0);
  // The built-in names (`w`, `hd2`, ...) measure the path: its own units, else the shape's EMU.
  s.PathUnits = {p.Width > 0 ? p.Width : std::max<int64_t>(s.Cx, 0),
                 p.Height > 0 ? p.Height : std::max<int64_t>(s.Cy, 0)};
  p.Filled = r.GetAttribute(u"fill") != u"none";
  const UString stroke = r.GetAttribute(u"stroke");
  p.Stroked = stroke != u"0" && stroke != u"false";
}

/// A command of the path being read (the reader on it): a move, line, curve, arc or close.
void ReadPathCommand(TXmlReader& r, UStringView name, TShapeRead& s) {
  using TStep = TXlsxFreeForm::TStep;
  static constexpr std::pair<const char16_t*, TStep> kSteps[] = {
      {u"moveTo", TStep::Move},    {u"lnTo", TStep::Line}, {u"cubicBezTo", TStep::Cubic},
      {u"quadBezTo", TStep::Quad}, {u"arcTo", TStep::Arc}, {u"close", TStep::Close}};
  const auto step = std::find_if(std::begin(kSteps), std::end(kSteps),
                                 [&](const auto& k) { return name == k.first; });
  if (step == std::end(kSteps) || s.Paths.empty()) return;
  // Every command adds vertices: more than the records count cannot be held.
  if (++s.PathCommands > TXlsxFreeForm::kMaxVertices) {
    s.PathUnreadable = true;
    return;
  }
  TXlsxFreeForm::TCommand& c = s.Paths.back().Commands.emplace_back();
  c.Step = step->second;
  s.PathPoints = 0;
  if (c.Step != TStep::Arc) return;
  const std::array<const char16_t*, 4> names = {u"wR", u"hR", u"stAng", u"swAng"};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::optional<int64_t> value = GeometryValue(s, r.GetAttribute(names[i]));
    if (!value) s.PathUnreadable = true;
    c.Values[i] = value.value_or(0);
  }
}

/// A point of the path command being read (the reader on it).
void ReadPathPoint(TXmlReader& r, TShapeRead& s) {
  if (s.Paths.empty() || s.Paths.back().Commands.empty()) return;
  TXlsxFreeForm::TCommand& c = s.Paths.back().Commands.back();
  const size_t at = s.PathPoints++ * 2;
  if (c.Step == TXlsxFreeForm::TStep::Arc || at + 1 >= c.Values.size()) return;
  const std::optional<int64_t> x = GeometryValue(s, r.GetAttribute(u"x"));
  const std::optional<int64_t> y = GeometryValue(s, r.GetAttribute(u"y"));
  if (!x || !y) s.PathUnreadable = true;
  c.Values[at] = x.value_or(0);
  c.Values[at + 1] = y.value_or(0);
}

/// Whether `name` is the element of an object of a drawing.
bool IsObject(UStringView name) {
  // Alternative content is an object of its own: a group holding it holds what its fallback
  // shows, not its choice and fallback both.
  return name == u"sp" || name == u"pic" || name == u"cxnSp" || name == u"grpSp" ||
         name == u"graphicFrame" || name == u"contentPart" || name == u"AlternateContent";
}

void ReadDiagram(const TSheet& sheet, const TKeptPart& drawing, TFontRecordList& fonts,
                 const TExcelFile* file, const TFormulaScope& macros, TShapeRead& frame,
                 size_t& diagramBytes);

/// With `area` (a chart sheet's drawing, `macros.OnChart`), the objects are placed in it and the
/// sheet's own chart gives its box. A chart's own drawing (its user shapes) is read the same way,
/// its shapes placed in the box `area` already holds. With `tree`, `drawing` is a diagram's cached
/// drawing: its shape tree is read into `tree` as a group (its shapes the members), and no
/// objects are given; diagrams inside it are not read.
std::vector<TXlsDrawingObject> ReadDrawing(const TSheet& sheet, const TKeptPart& drawing,
                                           TFontRecordList& fonts, const TExcelFile* file,
                                           const TFormulaScope& macros, TChartArea* area,
                                           TShapeRead* tree) {
  std::vector<TXlsDrawingObject> objects;
  const std::vector<uint8_t>& bytes = drawing.Data.Get();
  rtl::TMemoryStream in(bytes);
  TXmlReader r(in, drawing.PartName);
  size_t diagramBytes = 0;  // of the diagrams' parts read so far
  const UString rels = TOpenXmlNamespaces::GetNamespaces(false).RelationshipsNamespace;
  const UString strictRels = TOpenXmlNamespaces::GetNamespaces(true).RelationshipsNamespace;
  std::vector<UString> path;  // the open elements, outermost first
  std::optional<TAnchorRead> anchor;
  TCorner* corner = nullptr;
  const auto parent = [&](size_t up) -> UStringView {
    return path.size() > up ? UStringView(path[path.size() - 1 - up]) : UStringView();
  };
  // Whether the element `up` levels above the one standing here is the first colour change of
  // picture `a`'s blip (a picture's image has one transparent colour).
  const auto isFirstColourChange = [&](const TShapeRead& a, size_t up) {
    return a.Object == u"pic" && a.ColourChanges == 1 && parent(up) == u"clrChange" &&
           parent(up + 1) == u"blip" && parent(up + 2) == u"blipFill";
  };
  // The colour a colour element standing here gives: the shape's fill or line, those its style
  // names, or a text run's; none elsewhere.
  const auto colourFor = [&](TShapeRead& a) -> std::optional<uint32_t>* {
    if (parent(0) == u"solidFill" && parent(1) == u"spPr") return &a.Fill;
    if (parent(0) == u"solidFill" && parent(1) == u"ln" && parent(2) == u"spPr") return &a.Line;
    if (parent(0) == u"fillRef" && parent(1) == u"style") return &a.StyleFill;
    if (parent(0) == u"lnRef" && parent(1) == u"style") return &a.StyleLine;
    if (parent(0) == u"solidFill" && parent(1) == u"rPr" && a.RunFont) return &a.RunColour;
    if (parent(0) == u"solidFill" && parent(1) == u"ln" && parent(2) == u"rPr" && a.RunsRead == 1)
      return &a.WarpOutline;
    if (parent(0) == u"fontRef" && parent(1) == u"style") return &a.StyleRun.Colour;
    if (parent(0) == u"solidFill" && parent(1) == u"defRPr") {
      const auto above = [&](size_t up) { return parent(up + 2); };
      if (TRunDefaults* d = DefaultsAt(a, above)) return &d->Colour;
    }
    if ((parent(0) == u"fgClr" || parent(0) == u"bgClr") && parent(1) == u"pattFill" &&
        parent(2) == u"spPr")
      return parent(0) == u"fgClr" ? &a.PatternFore : &a.PatternBack;
    if (parent(0) == u"outerShdw" && parent(1) == u"effectLst" && parent(2) == u"spPr")
      return &a.ShadowColour;
    if (parent(0) == u"clrFrom" && isFirstColourChange(a, 1)) return &a.ChangeFrom;
    if (parent(0) == u"gs" && parent(1) == u"gsLst" && parent(2) == u"gradFill" &&
        parent(3) == u"spPr" && !a.Stops.empty())
      return &a.Stops.back().second;
    return nullptr;
  };
  // A theme colour read for shape `s`: the style's fill colour is kept as stated too, for the
  // placeholder of the fill style it names.
  const auto ResolveSchemeOf = [&](TShapeRead& s) {
    if (anchor->SchemeTarget == &s.StyleFill)
      s.StyleFillColour = TDrawingColor::AddTransform(
          TDrawingColor::FromTheme(TXlsxSchemeColour::Slot(anchor->Scheme)),
          TXlsxSchemeColour::Transforms(anchor->SchemeChildren));
    ResolveScheme(*anchor, file);
  };
  while (r.Read()) {
    if (r.IsEndElement()) {
      if (path.empty()) continue;
      const UString name = std::move(path.back());
      path.pop_back();
      if (name == u"from" || name == u"to") corner = nullptr;
      if (!anchor) continue;
      if (name == u"schemeClr" && anchor->SchemeTarget && !anchor->Open.empty())
        ResolveSchemeOf(*anchor->Open.back());
      else if (name == u"schemeClr" && anchor->SchemeTarget)
        ResolveScheme(*anchor, file);
      if (!anchor->Open.empty()) {
        TShapeRead& s = *anchor->Open.back();
        if ((name == u"r" || name == u"fld") && s.RunFont) EndRunFont(s, fonts);
        if (path.size() + 1 == s.Depth) {
          ReadStyleGradient(sheet, file, s);
          if (!tree && !s.DiagramId.empty())
            ReadDiagram(sheet, drawing, fonts, file, macros, s, diagramBytes);
          anchor->Open.pop_back();
        }
      }
      if (path.size() == 1 && tree) {
        // The cached drawing's first shape tree is the diagram's; anything after it is not.
        *tree = std::move(anchor->Root);
        return objects;
      }
      if (path.size() == 1) {
        if (anchor->InChart) PlaceInChart(*anchor, *area);
        if (area && area->Page) PlaceCellAnchorOnPage(sheet, *anchor);
        if (area && ShowsSheetChart(drawing, *anchor, macros)) {
          // A chart anchor of no size (as some writers leave it) says nothing of the page.
          if (!area->Chart && anchor->Absolute && anchor->Cx > 0 && anchor->Cy > 0)
            area->Chart = {anchor->X, anchor->Y, anchor->X + anchor->Cx, anchor->Y + anchor->Cy};
        } else if (auto object = ObjectOf(sheet, drawing, *anchor, macros, area)) {
          objects.push_back(std::move(*object));
        }
        anchor.reset();
      }
      continue;
    }
    const UString name = r.LocalName();
    const size_t depth = path.size();
    TShapeRead* open = anchor && !anchor->Open.empty() ? anchor->Open.back() : nullptr;
    if (depth == 1 && tree && name == u"spTree") {
      // A diagram's cached shapes stand in one shape tree, read as a group's members are.
      anchor.emplace();
      anchor->Root.Object = u"grpSp";
      if (!r.IsEmptyElement()) {
        anchor->Root.Depth = depth + 1;
        anchor->Open.push_back(&anchor->Root);
      }
    } else if (depth == 1 && !tree &&
               (name == u"twoCellAnchor" || name == u"oneCellAnchor" ||
                name == u"absoluteAnchor")) {
      anchor.emplace();
      anchor->OneCell = name == u"oneCellAnchor";
      anchor->Absolute = name == u"absoluteAnchor";
      const UString editAs = r.GetAttribute(u"editAs");
      anchor->Flags = anchor->Absolute || editAs == u"absolute" ? kAbsolute
                      : anchor->OneCell || editAs == u"oneCell" ? kOneCell
                                                                : kTwoCell;
    } else if (depth == 1 && !tree && area && area->Chart &&
               (name == u"relSizeAnchor" || name == u"absSizeAnchor")) {
      // A chart's own drawing: its shapes are placed in the chart, which has no cells.
      anchor.emplace();
      anchor->InChart = anchor->Absolute = true;
      anchor->Sized = name == u"absSizeAnchor";
      anchor->Flags = kAbsolute;
    } else if (anchor && anchor->InChart && corner && depth == 3 &&
               (name == u"x" || name == u"y")) {
      const size_t k = (corner == &anchor->To ? 2 : 0) + (name == u"y" ? 1 : 0);
      anchor->Fractions[k] = ChartFraction(r.ReadElementContentAsString());
      continue;  // the reader stands on the element's end, which is not in the path
    } else if (anchor && depth == 2 && !tree) {
      if (name == u"from") {
        corner = &anchor->From;
      } else if (name == u"to") {
        corner = &anchor->To;
      } else if (name == u"ext") {
        anchor->Cx = Number(r.GetAttribute(u"cx")), anchor->Cy = Number(r.GetAttribute(u"cy"));
      } else if (name == u"pos") {
        anchor->X = Number(r.GetAttribute(u"x")), anchor->Y = Number(r.GetAttribute(u"y"));
      } else if (name == u"clientData") {
        anchor->Locked = !IsFalse(r.GetAttribute(u"fLocksWithSheet"));
        anchor->Printed = !IsFalse(r.GetAttribute(u"fPrintsWithSheet"));
      } else if (anchor->Root.Object.empty()) {
        anchor->Root.Object = name;
        anchor->Root.Macro = r.GetAttribute(u"macro");
        anchor->Root.TextLink = r.GetAttribute(u"textlink");
        if (!r.IsEmptyElement()) {
          anchor->Root.Depth = depth + 1;
          anchor->Open.push_back(&anchor->Root);
        }
      }
    } else if (anchor && corner && depth == 3 &&
               (name == u"col" || name == u"colOff" || name == u"row" || name == u"rowOff")) {
      const int64_t value = Number(r.ReadElementContentAsString());
      if (name == u"col")
        corner->Col = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 20));
      if (name == u"row")
        corner->Row = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 24));
      if (name == u"colOff") corner->ColOff = value;
      if (name == u"rowOff") corner->RowOff = value;
      continue;  // the reader stands on the element's end, which is not in the path
    } else if (open && open->Object == u"AlternateContent" && depth > open->Depth &&
               path[open->Depth] == u"Choice") {
      // What the choice shows is left to readers that know it: nothing of it is read.
    } else if (open && open->Object == u"AlternateContent" && parent(0) == u"Fallback" &&
               depth == open->Depth + 1 && IsObject(name) && open->Members.empty()) {
      // The first object of the fallback: what readers show that do not know the choice.
      TShapeRead& fallback = open->Members.emplace_back();
      fallback.Object = name;
      fallback.Macro = r.GetAttribute(u"macro");
      fallback.TextLink = r.GetAttribute(u"textlink");
      if (!r.IsEmptyElement()) {
        fallback.Depth = depth + 1;
        anchor->Open.push_back(&fallback);
      }
    } else if (open && (parent(0) == u"grpSp" || parent(0) == u"spTree") &&
               open->Object == u"grpSp" && IsObject(name)) {
      // A member of the group being read.
      TShapeRead& member = open->Members.emplace_back();
      member.Object = name;
      member.Macro = r.GetAttribute(u"macro");
      member.TextLink = r.GetAttribute(u"textlink");
      if (!r.IsEmptyElement()) {
        member.Depth = depth + 1;
        anchor->Open.push_back(&member);
      }
    } else if (open) {
      TShapeRead& s = *open;
      const bool own = parent(0) == u"spPr" || parent(0) == u"grpSpPr";
      if (name == u"cNvPr" && parent(0).starts_with(u"nv")) {
        s.Id = Number(r.GetAttribute(u"id"));
        s.Name = r.GetAttribute(u"name");
        s.Description = r.GetAttribute(u"descr");
        const UString hidden = r.GetAttribute(u"hidden");
        s.Hidden = hidden == u"1" || hidden == u"true";
      } else if (name == u"hlinkClick" && parent(0) == u"cNvPr" && parent(1).starts_with(u"nv")) {
        UString id = r.GetAttribute(u"id", rels);
        if (id.empty()) id = r.GetAttribute(u"id", strictRels);
        TXlsxKeptShapeLookToXls::ReadLink(drawing, id, r.GetAttribute(u"tooltip"), s.Link);
      } else if (name == u"hlinkClick" && parent(0) == u"rPr" &&
                 (parent(1) == u"r" || parent(1) == u"fld") && s.RunLink.Target.empty() &&
                 s.RunLink.Location.empty()) {
        UString id = r.GetAttribute(u"id", rels);
        if (id.empty()) id = r.GetAttribute(u"id", strictRels);
        THyperlinkInfo link;
        TXlsxKeptShapeLookToXls::ReadLink(drawing, id, r.GetAttribute(u"tooltip"), link);
        if (!link.Target.empty() || !link.Location.empty()) s.RunLink = std::move(link);
      } else if ((name == u"stCxn" || name == u"endCxn") && parent(0) == u"cNvCxnSpPr") {
        (name == u"stCxn" ? s.StartId : s.EndId) = Number(r.GetAttribute(u"id"));
        (name == u"stCxn" ? s.StartSite : s.EndSite) = Number(r.GetAttribute(u"idx"));
      } else if (name == u"blip") {
        s.Embed = r.GetAttribute(u"embed", rels);
        if (s.Embed.empty()) s.Embed = r.GetAttribute(u"embed", strictRels);
        s.LinkedImage = r.GetAttribute(u"link", rels);
        if (s.LinkedImage.empty()) s.LinkedImage = r.GetAttribute(u"link", strictRels);
      } else if (parent(0) == u"blip" && parent(1) == u"blipFill" && s.Object == u"pic") {
        if (name == u"clrChange" && ++s.ColourChanges == 1)
          s.ChangeUsesAlpha = !IsFalse(r.GetAttribute(u"useA"));
        if (name == u"grayscl") s.Grey = true;
        if (name == u"biLevel") s.BlackAndWhite = true;
        if (name == u"lum") {
          s.Brightness = Number(r.GetAttribute(u"bright"));
          s.Contrast = Number(r.GetAttribute(u"contrast"));
        }
      } else if (name == u"srcRect" && parent(0) == u"blipFill" && s.Object == u"pic") {
        s.Crop = {Number(r.GetAttribute(u"l")), Number(r.GetAttribute(u"t")),
                  Number(r.GetAttribute(u"r")), Number(r.GetAttribute(u"b"))};
      } else if (name == u"chart" && parent(0) == u"graphicData" && parent(1) == u"graphic" &&
                 s.Object == u"graphicFrame") {
        s.ChartId = r.GetAttribute(u"id", rels);
        if (s.ChartId.empty()) s.ChartId = r.GetAttribute(u"id", strictRels);
      } else if (name == u"relIds" && parent(0) == u"graphicData" && parent(1) == u"graphic" &&
                 s.Object == u"graphicFrame") {
        // A diagram: its data part leads to the drawing cached for it.
        s.DiagramId = r.GetAttribute(u"dm", rels);
        if (s.DiagramId.empty()) s.DiagramId = r.GetAttribute(u"dm", strictRels);
      } else if (name == u"txXfrm" && parent(0) == u"sp") {
        s.TextBoxRotation = Number(r.GetAttribute(u"rot"));
        s.TextBox.emplace();
      } else if (parent(0) == u"txXfrm" && parent(1) == u"sp" && s.TextBox) {
        if (name == u"off") (*s.TextBox)[0] = Number(r.GetAttribute(u"x"));
        if (name == u"off") (*s.TextBox)[1] = Number(r.GetAttribute(u"y"));
        if (name == u"ext") (*s.TextBox)[2] = Number(r.GetAttribute(u"cx"));
        if (name == u"ext") (*s.TextBox)[3] = Number(r.GetAttribute(u"cy"));
      } else if (name == u"xfrm" && (own || parent(0) == u"graphicFrame")) {
        s.Rotation = Number(r.GetAttribute(u"rot"));
        const UString h = r.GetAttribute(u"flipH"), v = r.GetAttribute(u"flipV");
        s.FlipH = h == u"1" || h == u"true";
        s.FlipV = v == u"1" || v == u"true";
      } else if (parent(0) == u"xfrm" && (parent(1) == u"spPr" || parent(1) == u"grpSpPr" ||
                                          parent(1) == u"graphicFrame")) {
        const auto point = [&](int64_t& x, int64_t& y, UStringView xName, UStringView yName) {
          x = Number(r.GetAttribute(xName));
          y = Number(r.GetAttribute(yName));
        };
        if (name == u"off") point(s.X, s.Y, u"x", u"y");
        if (name == u"ext") point(s.Cx, s.Cy, u"cx", u"cy");
        if (name == u"chOff") point(s.ChX, s.ChY, u"x", u"y");
        if (name == u"chExt") point(s.ChCx, s.ChCy, u"cx", u"cy");
      } else if (name == u"prstGeom" && parent(0) == u"spPr") {
        s.Preset = r.GetAttribute(u"prst");
      } else if (name == u"gd" && parent(0) == u"avLst" && parent(1) == u"prstGeom") {
        // A guide set as a value ("val 50000"), or by a formula worked out later.
        const UString formula = r.GetAttribute(u"fmla");
        const UString guide = r.GetAttribute(u"name");
        const bool value = formula.starts_with(u"val ");
        if (value) s.Guides.emplace_back(guide, Number(formula.substr(4)));
        if (s.PresetGuides.Add(guide, formula) && !value) s.FormulaGuides.push_back(guide);
      } else if (name == u"gradFill" && parent(0) == u"spPr") {
        s.Gradient = true;
      } else if (name == u"blipFill" && parent(0) == u"spPr") {
        s.PictureFill = true;
      } else if (name == u"gs" && parent(0) == u"gsLst" && parent(1) == u"gradFill" &&
                 parent(2) == u"spPr") {
        if (s.Stops.size() < kMaxStops)
          s.Stops.emplace_back(Number(r.GetAttribute(u"pos")), std::nullopt);
      } else if (name == u"lin" && parent(0) == u"gradFill" && parent(1) == u"spPr") {
        s.GradientAngle = Number(r.GetAttribute(u"ang"));
      } else if (name == u"path" && parent(0) == u"gradFill" && parent(1) == u"spPr") {
        s.PathGradient = true;
        s.PathKind = r.GetAttribute(u"path");
      } else if (name == u"fillToRect" && parent(0) == u"path" && parent(1) == u"gradFill" &&
                 parent(2) == u"spPr") {
        s.FillToRect = {Number(r.GetAttribute(u"l")), Number(r.GetAttribute(u"t")),
                        Number(r.GetAttribute(u"r")), Number(r.GetAttribute(u"b"))};
      } else if (name == u"pattFill" && parent(0) == u"spPr") {
        s.PatternFill = true;
        s.Pattern = r.GetAttribute(u"prst");
      } else if (name == u"outerShdw" && parent(0) == u"effectLst" && parent(1) == u"spPr") {
        s.Shadow = true;
        s.ShadowDistance = Number(r.GetAttribute(u"dist"));
        s.ShadowDirection = Number(r.GetAttribute(u"dir"));
      } else if (name == u"alpha" && parent(1) == u"outerShdw" && parent(2) == u"effectLst" &&
                 parent(3) == u"spPr") {
        s.ShadowAlpha = Number(r.GetAttribute(u"val"));
        if (anchor->SchemeTarget) anchor->SchemeChildren.push_back({name, r.GetAttribute(u"val")});
      } else if (name == u"custGeom" && parent(0) == u"spPr") {
        s.CustomGeometry = true;
      } else if (name == u"gd" && (parent(0) == u"avLst" || parent(0) == u"gdLst") &&
                 parent(1) == u"custGeom") {
        s.GeometryGuides.Add(r.GetAttribute(u"name"), r.GetAttribute(u"fmla"));
      } else if (name == u"path" && parent(0) == u"pathLst" && parent(1) == u"custGeom") {
        ReadPathStart(r, s);
      } else if (parent(0) == u"path" && parent(1) == u"pathLst" && parent(2) == u"custGeom") {
        ReadPathCommand(r, name, s);
      } else if (name == u"pt" && parent(1) == u"path" && parent(2) == u"pathLst" &&
                 parent(3) == u"custGeom") {
        ReadPathPoint(r, s);
      } else if (name == u"noFill" && parent(0) == u"spPr") {
        s.NoFill = true;
      } else if (name == u"noFill" && parent(0) == u"ln" && parent(1) == u"spPr") {
        s.NoLine = true;
      } else if (name == u"ln" && parent(0) == u"spPr") {
        if (const UString w = r.GetAttribute(u"w"); !w.empty()) s.LineWidth = Number(w);
        s.LineCompound = TXlsxShapeLook::LineStyleOf(r.GetAttribute(u"cmpd"));
      } else if ((name == u"round" || name == u"bevel" || name == u"miter") && parent(0) == u"ln" &&
                 parent(1) == u"spPr") {
        s.LineJoin = TXlsxShapeLook::LineJoinOf(name);
      } else if (name == u"prstDash" && parent(0) == u"ln" && parent(1) == u"spPr") {
        s.Dash = TXlsxShapeLook::PresetDash(r.GetAttribute(u"val"));
      } else if ((name == u"headEnd" || name == u"tailEnd") && parent(0) == u"ln" &&
                 parent(1) == u"spPr") {
        (name == u"headEnd" ? s.Head : s.Tail) = {r.GetAttribute(u"type"), r.GetAttribute(u"w"),
                                                  r.GetAttribute(u"len")};
      } else if (name == u"bodyPr" && parent(0) == u"txBody") {
        s.Anchor = r.GetAttribute(u"anchor");
        s.Vertical = r.GetAttribute(u"vert");
        s.NoWrap = r.GetAttribute(u"wrap") == u"none";
        const UString centred = r.GetAttribute(u"anchorCtr");
        s.AnchorCentred = centred == u"1" || centred == u"true";
        // A margin the body leaves unset keeps the default (a tenth of an inch across, half
        // that up and down).
        std::array<int64_t, 4> margins = kDefaultTextMargins;
        bool set = false;
        for (const auto& [i, inset] : {std::pair{0, u"lIns"}, std::pair{1, u"tIns"},
                                       std::pair{2, u"rIns"}, std::pair{3, u"bIns"}})
          if (const UString value = r.GetAttribute(inset); !value.empty()) {
            margins[static_cast<size_t>(i)] = Number(value);
            set = true;
          }
        if (set) s.TextMargins = margins;
      } else if (name == u"prstTxWarp" && parent(0) == u"bodyPr" && parent(1) == u"txBody") {
        s.Warp = r.GetAttribute(u"prst");
      } else if (name == u"gd" && parent(0) == u"avLst" && parent(1) == u"prstTxWarp" &&
                 parent(2) == u"bodyPr") {
        const UString formula = r.GetAttribute(u"fmla");
        if (formula.starts_with(u"val ") && s.WarpGuides.size() < kMaxWarpGuides)
          s.WarpGuides.emplace_back(r.GetAttribute(u"name"), Number(formula.substr(4)));
      } else if (name == u"spAutoFit" && parent(0) == u"bodyPr" && parent(1) == u"txBody") {
        s.FitToText = true;
      } else if (name.ends_with(u"Locks") && parent(0).starts_with(u"cNv")) {
        ReadLocks(r, s);
      } else if (name == u"pPr" && parent(0) == u"p") {
        if (s.Paragraphs == 1) s.Align = r.GetAttribute(u"algn");
        s.Level = static_cast<size_t>(
            std::clamp<int64_t>(Number(r.GetAttribute(u"lvl")), 0, kTextLevels - 1));
      } else if (name == u"defRPr") {
        if (TRunDefaults* d = DefaultsAt(s, parent)) {
          const std::optional<uint32_t> colour = d->Colour;
          const UString face = d->Face;
          *d = RunAttributesOf(r);
          d->Colour = colour;
          d->Face = face;
        }
      } else if (name == u"latin" && parent(0) == u"defRPr") {
        const auto above = [&](size_t up) { return parent(up + 1); };
        if (TRunDefaults* d = DefaultsAt(s, above))
          d->Face = TypefaceOf(r.GetAttribute(u"typeface"), file);
      } else if (name == u"fontRef" && parent(0) == u"style") {
        const UString idx = r.GetAttribute(u"idx");
        if (idx == u"minor" || idx == u"major")
          s.StyleRun.Face = TypefaceOf(idx == u"minor" ? u"+mn-lt" : u"+mj-lt", file);
      } else if (name == u"p" && parent(0) == u"txBody") {
        if (s.Paragraphs++ > 0) s.Text += u'\n';
        s.ParagraphRun = {};
        s.Level = 0;
      } else if ((name == u"r" || name == u"fld") && parent(0) == u"p") {
        s.RunStart = static_cast<int32_t>(s.Text.size());
        s.RunFont.reset();
        s.RunColour.reset();
        ++s.RunsRead;
        // A text effect takes its font from its first run even where nothing sets one, and a
        // run after others starts its own font, lest it go on in the one before it.
        const bool effectRun = s.RunsRead == 1 && !s.Warp.empty();
        if (!r.IsEmptyElement() && (HasRunDefaults(s) || effectRun || !s.Runs.empty()))
          StartRunFont(s, fonts);
      } else if (name == u"br" && parent(0) == u"p") {
        s.Text += u'\n';
      } else if (name == u"t" && (parent(0) == u"r" || parent(0) == u"fld")) {
        if (!r.IsEmptyElement()) s.Text += r.ReadElementContentAsString();
        continue;  // the reader stands on the element's end, which is not in the path
      } else if (name == u"rPr" && (parent(0) == u"r" || parent(0) == u"fld")) {
        if (!s.RunFont) StartRunFont(s, fonts);
        ApplyRunDefaults(RunAttributesOf(r), *s.RunFont, s.RunColour);
        if (s.RunsRead == 1) {
          const UString strike = r.GetAttribute(u"strike");
          s.WarpStrike = !strike.empty() && strike != u"noStrike";
          s.WarpSmallCaps = r.GetAttribute(u"cap") == u"small";
        }
      } else if (name == u"noFill" && parent(0) == u"rPr" && s.RunsRead == 1) {
        s.WarpNoFill = true;
      } else if (name == u"ln" && parent(0) == u"rPr" && s.RunsRead == 1) {
        if (const UString w = r.GetAttribute(u"w"); !w.empty()) s.WarpOutlineWidth = Number(w);
      } else if (name == u"latin" && parent(0) == u"rPr" && s.RunFont) {
        // A theme font the workbook's theme does not give keeps the font below.
        if (const UString face = TypefaceOf(r.GetAttribute(u"typeface"), file); !face.empty())
          s.RunFont->Name = face;
      } else if (name == u"alpha" && (parent(1) == u"clrFrom" || parent(1) == u"clrTo") &&
                 isFirstColourChange(s, 2)) {
        (parent(1) == u"clrFrom" ? s.ChangeFromAlpha : s.ChangeToAlpha) =
            Number(r.GetAttribute(u"val"));
        if (anchor->SchemeTarget) anchor->SchemeChildren.push_back({name, r.GetAttribute(u"val")});
      } else if (anchor->SchemeTarget && parent(0) == u"schemeClr") {
        anchor->SchemeChildren.push_back({name, r.GetAttribute(u"val")});
      } else if (std::optional<uint32_t>* target = colourFor(s)) {
        // Only the first colour of a fill counts (a gradient's stops are not read here).
        if (name == u"srgbClr") {
          *target = ArtColour(r.GetAttribute(u"val"));
          if (target == &s.StyleFill && *target)
            s.StyleFillColour = TDrawingColor::FromRgb(static_cast<uint8_t>(**target),
                                                       static_cast<uint8_t>(**target >> 8),
                                                       static_cast<uint8_t>(**target >> 16));
        } else if (name == u"sysClr") {
          *target = ArtColour(r.GetAttribute(u"lastClr"));
        } else if (name == u"schemeClr") {
          anchor->SchemeTarget = target;
          anchor->Scheme = r.GetAttribute(u"val");
          if (r.IsEmptyElement()) ResolveSchemeOf(s);
        }
      }
      if (IsFill(name) && parent(0) == u"spPr") s.OwnFill = true;
      if (IsFill(name) && parent(0) == u"ln" && parent(1) == u"spPr") s.OwnLine = true;
      // The style's entry 0 is no fill or no line.
      if (name == u"fillRef" && parent(0) == u"style") {
        s.StyleFillGiven = true;
        s.StyleFillIndex = Number(r.GetAttribute(u"idx"));
        if (s.StyleFillIndex == 0) s.StyleNoFill = true;
      }
      if (name == u"lnRef" && parent(0) == u"style") s.StyleLineGiven = true;
      if (name == u"lnRef" && parent(0) == u"style" && r.GetAttribute(u"idx") == u"0")
        s.StyleNoLine = true;
    }
    if (!r.IsEmptyElement()) {
      path.push_back(name);
    } else if (anchor && depth == 1) {
      anchor.reset();  // an empty anchor shows nothing
    }
  }
  return objects;
}

/// Reads the drawing cached for the diagram `frame` shows (a graphic frame of `drawing`) into
/// `frame`'s members. A diagram without one, or whose cached drawing does not read, keeps no
/// members and is left out, as are diagrams past the bytes `diagramBytes` (those read so far for
/// the drawing, which this adds to) leaves room for.
void ReadDiagram(const TSheet& sheet, const TKeptPart& drawing, TFontRecordList& fonts,
                 const TExcelFile* file, const TFormulaScope& macros, TShapeRead& frame,
                 size_t& diagramBytes) {
  const TKeptPart* cached =
      TXlsxDiagramParts::CachedDrawingOf(sheet.KeptParts, drawing, frame.DiagramId, diagramBytes);
  if (!cached || cached->Data.size() > TXlsxDiagramParts::kMaxBytes - diagramBytes) return;
  diagramBytes += cached->Data.size();
  TShapeRead tree;
  try {
    ReadDrawing(sheet, *cached, fonts, file, macros, nullptr, &tree);
  } catch (const ERtlException&) {
    return;
  }
  frame.Members = std::move(tree.Members);
  frame.Diagram = cached;
}

/// The shapes AddShapes takes for `objects`, in their order.
std::vector<TDrawing::TNewShape> NewShapesOf(const std::vector<TXlsDrawingObject>& objects) {
  std::vector<TDrawing::TNewShape> shapes;
  shapes.reserve(objects.size());
  for (const TXlsDrawingObject& o : objects) {
    // A picture given by its entry alone is made here; one linked to an outside file without a
    // copy in the store has no entry either way, and its shape stands as read.
    if (o.Kind == TXlsDrawingObject::TKind::Picture && o.Shape.PictureEntry.empty() &&
        !o.Picture.Entry.empty())
      shapes.push_back(TDrawing::PictureShape(o.Picture));
    else
      shapes.push_back(o.Shape);
  }
  return shapes;
}

}  // namespace kept_drawing_xls

std::vector<TXlsDrawingObject> TXlsxKeptDrawingToXls::Read(
    const TSheet& sheet, TFontRecordList& fonts, const TExcelFile* file,
    const TFormulaContext* context, int32_t sheetIndex, TWorkbookFormats* chartLists,
    TWorkbookGlobals* pictureStore, const TWorkbook* pivotViews) {
  const TKeptPart* drawing = TXlsxKeptParts::Resolved(
      sheet.KeptParts,
      TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                  sheet.Get_FutureStorage(), u"drawing")));
  if (!drawing) return {};
  try {
    return kept_drawing_xls::ReadDrawing(
        sheet, *drawing, fonts, file,
        kept_drawing_xls::TFormulaScope{context, sheetIndex, file, chartLists, pictureStore,
                                        pivotViews});
  } catch (const ERtlException&) {
    // A drawing that does not read (what the XML reader raises, text that does not convert): a
    // package save writes it back as it is. Any other error is no fault of the file: it goes up,
    // so that the save fails with it rather than leave every object of the sheet out unsaid.
    return {};
  }
}

void TXlsxKeptDrawingToXls::Add(TSheet& sheet, const std::vector<TXlsDrawingObject>& objects) {
  // All go in together, in their order: connectors name the shapes they join among them.
  sheet.Drawing.AddShapes(sheet.Get_Globals(), kept_drawing_xls::NewShapesOf(objects));
}
