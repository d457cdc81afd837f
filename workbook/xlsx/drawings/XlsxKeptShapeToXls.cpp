#include "workbook/xlsx/drawings/XlsxKeptShapeToXls.h"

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

/// Whether an object is a line or a connector.
bool IsLine(const TShapeRead& s) {
  return s.Object == u"cxnSp" || s.Preset == u"line" || s.Preset == u"straightConnector1" ||
         TXlsxPresetShapes::IsConnector(TXlsxPresetShapes::ShapeTypeOf(s.Preset));
}

/// The image part a picture (or a picture fill) of `drawing` shows: the one it embeds, else the
/// one it links to where the package holds that too; null for neither.
const TKeptPart* ImageOf(const TSheet& sheet, const TKeptPart& drawing, const TShapeRead& a) {
  for (const UString* id : {&a.Embed, &a.LinkedImage})
    if (const TKeptPart* image =
            TXlsxKeptParts::Resolved(sheet.KeptParts, TXlsxKeptParts::ChildWithId(drawing, *id)))
      return image;
  return nullptr;
}

/// Gives the picture `shape` the file outside the package its blip links to (an external
/// relationship of `drawing`): its file name property, as a path or a URL, and the flags that
/// link it to that file, saying too whether the store keeps a copy (the shape's entry). False,
/// nothing added, for a picture linked to no such file.
bool AddLinkedFile(const TKeptPart& drawing, const TShapeRead& a, TDrawing::TNewShape& shape) {
  const TKeptPart* linked = nullptr;
  if (!a.LinkedImage.empty())
    for (const auto& child : drawing.Children)
      if (child->IsExternal() && child->Relationship.Id == a.LinkedImage) {
        linked = child.get();
        break;
      }
  if (!linked) return false;
  bool url = false;
  const UString name = TXlsxSheetDrawingWriter::LinkedPictureName(linked->Relationship.Target, url);
  if (name.empty() || name.size() > kMaxLinkedPictureName) return false;
  uint32_t flags =
      (url ? Escher::kPictureNameIsUrl : Escher::kPictureNameIsFile) | Escher::kPictureLinkedToFile;
  if (shape.PictureEntry.empty()) flags |= Escher::kPictureNotSaved;
  shape.Properties.emplace_back(Escher::kPropPictureFileFlags, flags);
  shape.ComplexProperties.emplace_back(Escher::kPropPictureFileName, TDrawing::PropertyText(name));
  return true;
}

/// The preset's guides a shape sets: those set as values, and those set by formulas at the values
/// their formulas give in the shape's size (one that gives none keeps the preset's default).
std::vector<std::pair<UString, int64_t>> PresetGuidesOf(const TShapeRead& a) {
  std::vector<std::pair<UString, int64_t>> guides = a.Guides;
  if (a.FormulaGuides.empty()) return guides;
  const TXlsxShapeGuides::TValues values =
      a.PresetGuides.Evaluate(static_cast<double>(std::max<int64_t>(a.Cx, 0)),
                              static_cast<double>(std::max<int64_t>(a.Cy, 0)));
  for (const UString& name : a.FormulaGuides)
    if (const std::optional<double> v = TXlsxShapeGuides::Operand(values, name))
      guides.emplace_back(name, std::llround(*v));
  return guides;
}

/// The tokens of the macro `text` names, as an OBJ record holds them; empty without a macro or
/// without formulas to read it against.
TBytes MacroTokensOf(const UString& text, const TFormulaScope& macros) {
  if (!macros.Context || rtl::Trim(text).empty()) return {};
  return TXlsxKeptControlsToXls::MacroTokens(text, *macros.Context, macros.SheetIndex);
}

/// The tokens of the cell a shape's text is taken from, as its TXO record holds them; empty
/// without a link or without formulas to read it against.
TBytes TextLinkTokensOf(const UString& text, const TFormulaScope& scope) {
  if (!scope.Context || rtl::Trim(text).empty()) return {};
  return TXlsxKeptControlsToXls::FormulaTokens(text, *scope.Context, scope.SheetIndex);
}

/// The macro of an object read into its OBJ record (`tail`: its sub-records after the common
/// data, ending with the end sub-record), where a macro the records can name is given.
void AddMacro(const TShapeRead& a, const TFormulaScope& macros, TBytes& tail) {
  constexpr size_t kEndSize = 4;
  if (tail.size() < kEndSize) return;
  const TBytes macro = TFormControlWriter::MacroSubRecord(MacroTokensOf(a.Macro, macros));
  tail.insert(tail.end() - kEndSize, macro.begin(), macro.end());
}

/// Takes the connector keys off a diagram's shape and its members: the cached drawing numbers
/// its shapes on its own, so its ids would tie the sheet's connectors to the wrong shapes.
void DropDiagramKeys(TDrawing::TNewShape& shape) {
  shape.Key = shape.StartKey = shape.EndKey = 0;
  for (TDrawing::TNewShape& member : shape.Members) DropDiagramKeys(member);
}

/// The shape an object read becomes (a group with the members that can be carried over), placed
/// by its cells (left to the caller) or, as a member, by its box in its group's units; none when
/// it is left out. `anchored` is the size (EMU) of the anchor placing an object that is no member.
std::optional<TDrawing::TNewShape> ShapeOf(const TSheet& sheet, const TKeptPart& drawing,
                                           const TShapeRead& a, bool member, size_t depth,
                                           const TFormulaScope& macros,
                                           const std::array<int64_t, 2>& anchored) {
  if (a.Object == u"AlternateContent") {
    // A reader that does not know the choice (ink, newer chart kinds) shows the fallback.
    // Its fallback's object is its only member (the choice is not read).
    if (a.Members.empty() || depth >= kMaxGroupDepth) return std::nullopt;
    return ShapeOf(sheet, drawing, a.Members.front(), member, depth + 1, macros, anchored);
  }
  TDrawing::TNewShape shape;
  if (member) {
    if (!HasSize(a.Cx, a.Cy, IsLine(a))) return std::nullopt;  // a member of no size
    shape.ChildBox = {static_cast<int32_t>(Clamped32(a.X)), static_cast<int32_t>(Clamped32(a.Y)),
                      static_cast<int32_t>(Clamped32(a.X + a.Cx)),
                      static_cast<int32_t>(Clamped32(a.Y + a.Cy))};
  }
  if (a.Object == u"pic") {
    TDrawing::TNewPicture picture;
    if (const TKeptPart* image = ImageOf(sheet, drawing, a))
      picture.Entry = TXlsxHeaderImages::StoreEntryOf(*image);
    const std::array<int32_t, 4> box = shape.ChildBox;
    shape = TDrawing::PictureShape(picture);
    shape.ChildBox = box;
    // A picture linked to a file outside the package links to it still, showing the copy the
    // package embeds where the store can hold it; one with neither a copy nor a link is lost.
    if (!AddLinkedFile(drawing, a, shape) && shape.PictureEntry.empty()) return std::nullopt;
    // A picture is drawn without a border unless its own line gives one.
    if (a.OwnLine) AddLine(a, shape);
    AddCrop(a, shape);
    AddPictureColours(a, shape);
    AddMacro(a, macros, shape.ObjectTail);
  } else if (a.Object == u"grpSp") {
    if (depth >= kMaxGroupDepth) return std::nullopt;
    for (const TShapeRead& m : a.Members)
      if (auto member = ShapeOf(sheet, drawing, m, true, depth + 1, macros))
        shape.Members.push_back(std::move(*member));
    if (shape.Members.empty()) return std::nullopt;
    shape.IsGroup = true;
    // The members' units: the group's child box, else its own box.
    const bool units = a.ChCx > 0 && a.ChCy > 0;
    const int64_t x = units ? a.ChX : a.X, y = units ? a.ChY : a.Y;
    const int64_t cx = units ? a.ChCx : a.Cx, cy = units ? a.ChCy : a.Cy;
    if (cx <= 0 || cy <= 0) return std::nullopt;
    shape.GroupBox = {static_cast<int32_t>(Clamped32(x)), static_cast<int32_t>(Clamped32(y)),
                      static_cast<int32_t>(Clamped32(x + cx)),
                      static_cast<int32_t>(Clamped32(y + cy))};
    shape.ObjectFlags = kShapeObjectFlags;
  } else if (const uint32_t effect = TextEffectTypeOf(a); effect != 0) {
    // Its own outline and fill are not drawn: the text effect is its bent text alone.
    AddTextEffect(a, effect, shape);
    shape.ObjectType = kShapeObject;
    shape.ObjectFlags = kShapeObjectFlags;
    shape.ObjectTail = TBytes(4, 0);  // the end of the sub-records
    AddMacro(a, macros, shape.ObjectTail);
  } else if (a.Object == u"sp" || a.Object == u"cxnSp") {
    const bool connector = a.Object == u"cxnSp";
    uint32_t type = a.Preset == u"line"                 ? kLineType
                    : a.Preset == u"straightConnector1" ? kStraightConnectorType
                                                        : TXlsxPresetShapes::ShapeTypeOf(a.Preset);
    const std::vector<std::pair<UString, int64_t>> guides = PresetGuidesOf(a);
    if (a.CustomGeometry) {
      if (a.PathUnreadable || !TXlsxFreeForm::Properties(a.Paths, a.Cx, a.Cy, shape.Properties,
                                                         shape.ComplexProperties))
        return std::nullopt;
      type = kFreeFormType;
    } else if (type == 0) {
      // A preset the older shape types lack is drawn as the free form of its outline.
      if (!TXlsxFreeForm::Properties(TXlsxPresetGeometry::Paths(a.Preset, guides, a.Cx, a.Cy), a.Cx,
                                     a.Cy, shape.Properties, shape.ComplexProperties))
        return std::nullopt;
      type = kFreeFormType;
    }
    const bool bent = TXlsxPresetShapes::IsConnector(type);
    const bool line = bent || type == kLineType || type == kStraightConnectorType;
    shape.ShapeType = static_cast<int32_t>(type);
    if (connector || bent || type == kStraightConnectorType) {
      shape.ShapeFlags |= kConnectorFlag;
      const UStringView preset = a.Preset;
      shape.Properties.emplace_back(kPropConnectorStyle, !bent                           ? 0u
                                                         : preset.starts_with(u"curved") ? 2u
                                                                                         : 1u);
      shape.StartKey = static_cast<int32_t>(std::clamp<int64_t>(a.StartId, 0, 0x7FFFFFFF));
      shape.EndKey = static_cast<int32_t>(std::clamp<int64_t>(a.EndId, 0, 0x7FFFFFFF));
      shape.StartSite = static_cast<uint32_t>(std::clamp<int64_t>(a.StartSite, 0, 0xFFFF));
      shape.EndSite = static_cast<uint32_t>(std::clamp<int64_t>(a.EndSite, 0, 0xFFFF));
    }
    AddFillAndLine(a, line, shape);
    if (a.Shadow) AddOuterShadow(a, shape);
    if (a.PatternFill && a.OwnFill && !line) {
      // A tile of the preset in the store, drawn in the fill's colours.
      shape.PictureEntry = TXlsxPresetPatterns::StoreEntry(a.Pattern);
      if (!shape.PictureEntry.empty()) {
        shape.PictureProperty = Escher::kPropFillPicture;
        shape.Properties.emplace_back(Escher::kPropFillType, kFillPattern);
        shape.Properties.emplace_back(Escher::kPropFillColor, a.PatternFore.value_or(0));
        shape.Properties.emplace_back(Escher::kPropFillBackColor, a.PatternBack.value_or(0xFFFFFF));
        shape.Properties.emplace_back(Escher::kPropFillFlags, kFilled);
      }
    }
    if (a.PictureFill && a.OwnFill && !line) {
      // A fill of a picture the store can hold; a shape of another picture keeps the default.
      const TKeptPart* image = ImageOf(sheet, drawing, a);
      if (image) shape.PictureEntry = TXlsxHeaderImages::StoreEntryOf(*image);
      if (!shape.PictureEntry.empty()) {
        shape.PictureProperty = Escher::kPropFillPicture;
        shape.Properties.emplace_back(Escher::kPropFillType, kFillPicture);
        shape.Properties.emplace_back(Escher::kPropFillFlags, kFilled);
      }
    }
    if (!guides.empty() && type != kFreeFormType) {
      std::array<int32_t, 10> values{};
      const uint32_t given = TXlsxPresetShapes::AdjustValues(type, guides, a.Cx, a.Cy, values);
      for (size_t i = 0; i < values.size(); ++i)
        if ((given >> i) & 1u)
          shape.Properties.emplace_back(static_cast<uint16_t>(kPropFirstAdjust + i),
                                        static_cast<uint32_t>(values[i]));
    }
    // A text longer than its record holds keeps the part it holds. A text taken from a cell keeps
    // its link, the text shown last staying as the text.
    const TBytes textLink = TextLinkTokensOf(a.TextLink, macros);
    if (!line && (!a.Text.empty() || !textLink.empty())) {
      shape.HasText = true;
      TDrawing::ShapeText(TDrawing::HeldText(a.Text), a.Runs, shape.TextData, shape.TextContinues);
      TFormControlWriter::SetTextLink(textLink, shape.TextData);
      const uint16_t options = TextOptions(
          static_cast<uint16_t>(shape.TextData[0] | shape.TextData[1] << 8), a.Align, a.Anchor);
      shape.TextData[0] = static_cast<uint8_t>(options);
      shape.TextData[1] = static_cast<uint8_t>(options >> 8);
      AddTextDirection(a.Vertical, shape);
      if (const auto margins = TextMarginsOf(a)) TXlsxShapeLook::AddTextMargins(*margins, shape);
    }
    if (!line) AddBodySettings(a, shape);
    shape.ObjectType = kShapeObject;
    shape.ObjectFlags = kShapeObjectFlags;
    shape.ObjectTail = TBytes(4, 0);  // the end of the sub-records
    AddMacro(a, macros, shape.ObjectTail);
  } else if (a.Object == u"graphicFrame" && a.Diagram) {
    // A diagram: a group of the shapes of its cached drawing, which lie in the frame's own extent
    // (its box's size; a frame of no size of its own, as a sheet's anchor holds it, covers what
    // its anchor covers).
    if (depth >= kMaxGroupDepth) return std::nullopt;
    for (const TShapeRead& m : a.Members)
      if (auto piece = ShapeOf(sheet, *a.Diagram, m, true, depth + 1, macros)) {
        DropDiagramKeys(*piece);
        shape.Members.push_back(std::move(*piece));
      }
    const bool sized = a.Cx > 0 && a.Cy > 0;
    const int64_t cx = sized ? a.Cx : anchored[0], cy = sized ? a.Cy : anchored[1];
    if (shape.Members.empty() || cx <= 0 || cy <= 0) return std::nullopt;
    shape.IsGroup = true;
    shape.GroupBox = {0, 0, static_cast<int32_t>(Clamped32(cx)),
                      static_cast<int32_t>(Clamped32(cy))};
    shape.ObjectFlags = kShapeObjectFlags;
  } else if (a.Object == u"graphicFrame") {
    // A chart: an embedded chart in its place among the drawing's objects (so that what the
    // package draws over it stays over it), its records after its OBJ record.
    shape.ChartRecords = ChartRecordsOf(sheet, drawing, a, macros,
                                        member ? std::array<int64_t, 2>{a.Cx, a.Cy} : anchored);
    if (shape.ChartRecords.empty()) return std::nullopt;
    shape.ShapeType = kChartHostShape;
    shape.ObjectType = kEmbeddedChartKind;
    shape.ObjectFlags = kShapeObjectFlags;
    shape.ObjectTail = TBytes(4, 0);  // the end of the sub-records
    AddMacro(a, macros, shape.ObjectTail);
  } else {
    return std::nullopt;  // other objects (ink, ...)
  }
  AddCommonProperties(a, shape);
  // Properties are written in the order of their ids.
  std::sort(shape.Properties.begin(), shape.Properties.end());
  return shape;
}

/// The object `s` shows: the fallback of alternative content (of its fallback, ...), else itself.
const TShapeRead& Shown(const TShapeRead& s) {
  const TShapeRead* shown = &s;
  for (size_t depth = 0;
       shown->Object == u"AlternateContent" && !shown->Members.empty() && depth < kMaxGroupDepth;
       ++depth)
    shown = &shown->Members.front();
  return *shown;
}

/// Whether `s` is a graphic frame showing a chart.
bool IsChartFrame(const TShapeRead& s) { return s.Object == u"graphicFrame" && !s.ChartId.empty(); }

/// Whether `s` is a graphic frame showing a diagram whose cached drawing was read.
bool IsDiagramFrame(const TShapeRead& s) { return s.Object == u"graphicFrame" && s.Diagram; }

/// The object of one anchor; none when it is left out.
std::optional<TXlsDrawingObject> ObjectOf(const TSheet& sheet, const TKeptPart& drawing,
                                          const TAnchorRead& a, const TFormulaScope& macros,
                                          TChartArea* area) {
  TXlsDrawingObject object;
  TXlsCellRange cells;
  TShapeOffsets offsets;
  const TShapeRead& s = Shown(a.Root);
  std::array<int64_t, 4> box{};
  const TPlacement p = TurnedPlacement(sheet, a, s);
  if (area) {
    // A chart sheet's objects stand where the page's anchors put them; there are no cells.
    if (!a.Absolute || !HasSize(p.Cx, p.Cy, IsLine(s))) return std::nullopt;
    box = {p.X, p.Y, p.X + p.Cx, p.Y + p.Cy};
  } else if (!Place(sheet, p, cells, offsets, IsLine(s))) {
    if (!IsChartFrame(s)) return std::nullopt;
    PlaceChartAtEdge(sheet, p, cells, offsets);
  }
  // What a chart's own shapes and a diagram's cached ones are sized against: on a chart sheet's
  // page its box, on a sheet what its anchor covers.
  const std::array<int64_t, 2> size = area || !(IsChartFrame(s) || IsDiagramFrame(s))
                                          ? std::array<int64_t, 2>{p.Cx, p.Cy}
                                          : AnchorSize(sheet, p);
  std::optional<TDrawing::TNewShape> shape =
      ShapeOf(sheet, drawing, a.Root, false, 0, macros, size);
  if (!shape) return std::nullopt;
  if (area) area->Boxes.push_back(box);
  object.Shape = std::move(*shape);
  TXlsxKeptShapeLookToXls::SetSheetFlags(object.Shape, a.Locked, a.Printed);
  object.Shape.Cells = cells;
  object.Shape.Offsets = offsets;
  object.Shape.AnchorFlags = a.Flags;
  if (s.Object == u"pic") {
    // A plain picture is told as one, as the OLE objects' previews are.
    object.Kind = TXlsDrawingObject::TKind::Picture;
    object.Picture.Cells = cells;
    object.Picture.Offsets = offsets;
    object.Picture.AnchorFlags = a.Flags;
    object.Picture.Entry = object.Shape.PictureEntry;
  }
  return object;
}

}  // namespace kept_drawing_xls
