#include "workbook/xlsx/drawings/XlsxKeptShapeLookToXls.h"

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

/// An arrowhead's width or length ("sm", "med", "lg") as the records number it; none for others.
std::optional<uint32_t> ArrowSize(UStringView size) {
  for (const TArrowWidth width : {TArrowWidth::Small, TArrowWidth::Medium, TArrowWidth::Large})
    if (size == TXlsxDrawingWriter::GetArrowWidth(width)) return static_cast<uint32_t>(width);
  return std::nullopt;
}

/// Sets `set` in the shape's Boolean properties after clearing `clear`, joining the flags its
/// shape already sets there (a picture's).
void SetBooleanProperties(TDrawing::TNewShape& shape, uint32_t set, uint32_t clear = 0) {
  const auto flags = std::find_if(shape.Properties.begin(), shape.Properties.end(),
                                  [](const auto& p) { return p.first == kPropGroupFlags; });
  if (flags != shape.Properties.end())
    flags->second = (flags->second & ~clear) | set;
  else
    shape.Properties.emplace_back(kPropGroupFlags, set);
}

/// The properties every kind of object carries: its name, description, rotation and flips, and
/// its key for connectors (its id).
void AddCommonProperties(const TShapeRead& s, TDrawing::TNewShape& shape) {
  if (!s.Name.empty())
    shape.ComplexProperties.emplace_back(kPropName, TDrawing::PropertyText(s.Name));
  if (!s.Description.empty())
    shape.ComplexProperties.emplace_back(kPropDescription, TDrawing::PropertyText(s.Description));
  if (s.Rotation % (360 * TXlsxShapeLook::kPackageDegree) != 0)
    shape.Properties.emplace_back(
        kPropRotation, Clamped32(s.Rotation % (360 * TXlsxShapeLook::kPackageDegree) *
                                 TXlsxShapeLook::kRecordDegree / TXlsxShapeLook::kPackageDegree));
  if (s.FlipH) shape.ShapeFlags |= kFlipHFlag;
  if (s.FlipV) shape.ShapeFlags |= kFlipVFlag;
  if (s.Hidden) SetBooleanProperties(shape, kHiddenFlags);
  if (s.LocksGiven != 0)
    TXlsxShapeLook::SetFlags(shape, TXlsxShapeLook::kProtection, s.LocksGiven, s.Locks);
  const bool ownLink = !s.Link.Target.empty() || !s.Link.Location.empty();
  TXlsxKeptShapeLookToXls::AddLink(ownLink ? s.Link : s.RunLink, shape);
  shape.Key = static_cast<int32_t>(std::clamp<int64_t>(s.Id, 0, 0x7FFFFFFF));
}

/// A gradient's colours and how it runs as the records hold them (TXlsxShapeLook::AddGradient).
/// False when no stop gives a colour.
bool AddGradient(const TShapeRead& a, TDrawing::TNewShape& shape) {
  TXlsxShapeLook::TGradient gradient;
  for (const auto& [pos, colour] : a.Stops)
    if (colour) gradient.Stops.emplace_back(pos, *colour);
  gradient.Path = a.PathGradient;
  gradient.Outline = a.PathKind == u"shape";
  gradient.Angle = a.GradientAngle;
  gradient.FillToRect = a.FillToRect;
  return TXlsxShapeLook::AddGradient(std::move(gradient), shape);
}

/// A shape giving no fill of its own whose style names a gradient of the theme's fill styles
/// (entries 1 on, the background ones 1001 on) takes that gradient, read into its own gradient's
/// fields with the style's colour for the placeholder; a theme missing the entry gives its
/// default. Left as it is without a file to resolve colours by or where the entry is no gradient.
void ReadStyleGradient(const TSheet& sheet, const TExcelFile* file, TShapeRead& s) {
  if (s.OwnFill || s.StyleNoFill || !file || !s.StyleFillColour || s.StyleFillIndex < 1) return;
  constexpr int64_t kFirstBackground = 1001;
  const bool background = s.StyleFillIndex >= kFirstBackground;
  const int64_t index = s.StyleFillIndex - (background ? kFirstBackground : 1);
  if (index < 0 || index > 0xFFFF) return;
  try {
    IFillStyle fill;
    const TThemeRecord* record = sheet.Get_Globals().Theme.get();
    if (record && record->Get_Theme() && record->Get_Theme()->Get_Elements() &&
        record->Get_Theme()->Get_Elements()->Get_FormatScheme()) {
      const TThemeFormatScheme& scheme = *record->Get_Theme()->Get_Elements()->Get_FormatScheme();
      const TFillStyleList& list =
          background ? scheme.Get_BkFillStyleList() : scheme.Get_FillStyleList();
      if (index < list.Get_Count()) fill = list.Get_Item(static_cast<int32_t>(index));
    }
    if (!fill)
      fill = background ? TFillStyleList::GetDefaultBkFillStyle(static_cast<int32_t>(index))
                        : TFillStyleList::GetDefaultFillStyle(static_cast<int32_t>(index));
    if (!fill) return;
    const IFillStyle placed = fill->ReplacePhClr(*s.StyleFillColour);
    if (!placed) return;
    std::optional<TXlsxShapeLook::TGradient> gradient =
        TXlsxShapeLook::ThemeGradient(*placed, file, kMaxStops);
    if (!gradient) return;
    s.Stops.clear();
    for (const auto& [pos, colour] : gradient->Stops) s.Stops.emplace_back(pos, colour);
    s.PathGradient = gradient->Path;
    // Only whether a path gradient follows the outline tells the records' kinds apart.
    s.PathKind = gradient->Outline ? u"shape" : u"rect";
    s.FillToRect = gradient->FillToRect;
    s.GradientAngle = gradient->Angle;
    s.StyleGradient = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A colour or entry that does not resolve: the style's colour stays.
  }
}

/// The line properties of a shape, connector or picture: colour, width, dash, on or off, and
/// arrowheads. A shape giving no line of its own takes the one its style names.
void AddLine(const TShapeRead& a, TDrawing::TNewShape& shape) {
  // Without a line of its own or one its style names the shape is drawn without any, where the
  // records would draw their default black line.
  const bool noLine = a.OwnLine ? a.NoLine : a.StyleNoLine || !a.StyleLineGiven;
  const std::optional<uint32_t> stroke = noLine ? std::nullopt : a.OwnLine ? a.Line : a.StyleLine;
  if (stroke) shape.Properties.emplace_back(kPropLineColor, *stroke);
  if (a.LineWidth >= 0)
    shape.Properties.emplace_back(
        kPropLineWidth, static_cast<uint32_t>(std::clamp<int64_t>(a.LineWidth, 0, 0x7FFFFFFF)));
  if (a.Dash && !noLine) TXlsxShapeLook::Set(shape, TXlsxShapeLook::kLineDashing, *a.Dash);
  if (a.LineCompound && !noLine)
    TXlsxShapeLook::Set(shape, TXlsxShapeLook::kLineStyle, *a.LineCompound);
  if (a.LineJoin && !noLine) TXlsxShapeLook::Set(shape, TXlsxShapeLook::kLineJoin, *a.LineJoin);
  if (stroke || noLine) shape.Properties.emplace_back(kPropLineFlags, noLine ? kNotLined : kLined);
  for (const auto& [arrow, kind, width, length] :
       {std::tuple{&a.Head, kPropStartArrow, kPropStartArrowWidth, kPropStartArrowLength},
        std::tuple{&a.Tail, kPropEndArrow, kPropEndArrowWidth, kPropEndArrowLength}}) {
    const uint32_t type = TXlsxPresetShapes::ArrowTypeOf((*arrow)[0]);
    if (type == 0) continue;
    shape.Properties.emplace_back(kind, type);
    if (const auto w = ArrowSize((*arrow)[1])) shape.Properties.emplace_back(width, *w);
    if (const auto l = ArrowSize((*arrow)[2])) shape.Properties.emplace_back(length, *l);
  }
}

/// The fill, line and arrowhead properties of a shape or connector.
void AddFillAndLine(const TShapeRead& a, bool line, TDrawing::TNewShape& shape) {
  // A shape giving no fill of its own takes the one its style names; with neither it is not
  // filled, where the records would fill it white.
  const bool noFill = line || (a.OwnFill ? a.NoFill : a.StyleNoFill || !a.StyleFillGiven);
  const std::optional<uint32_t> fill = noFill ? std::nullopt : a.OwnFill ? a.Fill : a.StyleFill;
  const bool gradient =
      !noFill && (a.OwnFill ? a.Gradient : a.StyleGradient) && AddGradient(a, shape);
  if (fill && !gradient) shape.Properties.emplace_back(Escher::kPropFillColor, *fill);
  if (fill || noFill || gradient)
    shape.Properties.emplace_back(Escher::kPropFillFlags, noFill ? kNotFilled : kFilled);
  AddLine(a, shape);
}

/// A shape's outer shadow: its distance and direction become the records' offsets, with its
/// colour and opacity. The records hold no blur.
void AddOuterShadow(const TShapeRead& a, TDrawing::TNewShape& shape) {
  constexpr double kRadiansPerUnit =
      3.14159265358979323846 / (180.0 * TXlsxShapeLook::kPackageDegree);
  const double angle =
      static_cast<double>(a.ShadowDirection % (360 * TXlsxShapeLook::kPackageDegree)) *
      kRadiansPerUnit;
  const double distance = static_cast<double>(std::clamp<int64_t>(a.ShadowDistance, 0, 1 << 30));
  TXlsxShapeLook::TShadow shadow;
  shadow.Colour = a.ShadowColour.value_or(0);
  shadow.OffsetX = std::llround(distance * std::cos(angle));
  shadow.OffsetY = std::llround(distance * std::sin(angle));
  if (a.ShadowAlpha)
    shadow.Opacity =
        static_cast<uint32_t>(std::clamp<int64_t>(*a.ShadowAlpha, 0, kWhole) * kOne / kWhole);
  TXlsxShapeLook::AddShadow(shadow, shape);
}

/// A picture's crop: without it the whole image would be squeezed into the cropped box.
void AddCrop(const TShapeRead& a, TDrawing::TNewShape& shape) {
  // The package gives left, top, right, bottom; the records top, bottom, left, right.
  static constexpr std::array<size_t, 4> kSides = {1, 3, 0, 2};
  for (size_t i = 0; i < kSides.size(); ++i)
    if (const int64_t cut = a.Crop[kSides[i]]; cut != 0)
      shape.Properties.emplace_back(
          static_cast<uint16_t>(Escher::kPropCropTop + i),
          Clamped32(std::llround(static_cast<double>(cut) * kOne / kWhole)));
}

/// The colour a picture's first colour change makes fully transparent, the one change the
/// records hold (as the picture's transparent colour); none for a change to a colour that is
/// shown, one of a colour with an alpha of its own, or one with `useA` off, which leaves the
/// image's alpha as it is and so changes one opaque colour into another.
std::optional<uint32_t> TransparentColourOf(const TShapeRead& a) {
  if (a.ColourChanges == 0 || !a.ChangeUsesAlpha || !a.ChangeFrom || a.ChangeToAlpha != 0)
    return std::nullopt;
  if (a.ChangeFromAlpha && *a.ChangeFromAlpha < kWhole) return std::nullopt;
  return a.ChangeFrom;
}

/// A picture's colour changes. The records' brightness runs over +-32,768 for the whole change;
/// their contrast is a factor (16.16), less than one for less contrast, which the package's
/// change to full contrast makes endless.
void AddPictureColours(const TShapeRead& a, TDrawing::TNewShape& shape) {
  if (a.Contrast != 0) {
    const double c = static_cast<double>(std::clamp<int64_t>(a.Contrast, -kWhole, kWhole)) / kWhole;
    const double factor = c <= 0 ? (1 + c) * kOne : c < 1 ? kOne / (1 - c) : 0x7FFFFFFF;
    shape.Properties.emplace_back(
        Escher::kPropPictureContrast,
        static_cast<uint32_t>(std::min<int64_t>(std::llround(factor), 0x7FFFFFFF)));
  }
  if (a.Brightness != 0)
    shape.Properties.emplace_back(Escher::kPropPictureBrightness,
                                  Clamped32(std::llround(static_cast<double>(std::clamp<int64_t>(
                                                             a.Brightness, -kWhole, kWhole)) *
                                                         kFullBrightness / kWhole)));
  if (const std::optional<uint32_t> colour = TransparentColourOf(a))
    shape.Properties.emplace_back(Escher::kPropPictureTransparent, *colour);
  if (a.Grey || a.BlackAndWhite)
    shape.Properties.emplace_back(
        Escher::kPropPictureFlags,
        (a.Grey ? kGreyFlags : 0u) | (a.BlackAndWhite ? kBlackAndWhiteFlags : 0u));
}

}  // namespace kept_drawing_xls

void TXlsxKeptShapeLookToXls::ReadLink(const TKeptPart& drawing, UStringView relationshipId,
                                       UStringView tooltip, THyperlinkInfo& link) {
  if (!relationshipId.empty())
    for (const auto& child : drawing.Children)
      if (child->IsExternal() && child->Relationship.Id == relationshipId) {
        THyperlinkReader::ReadPackageTarget(child->Relationship.Target, link);
        break;
      }
  link.Tooltip = UString(tooltip);
}

void TXlsxKeptShapeLookToXls::AddLink(const THyperlinkInfo& link, TDrawing::TNewShape& shape) {
  TBytes data = THyperlinkWriter::LinkObject(link);
  if (data.empty() || data.size() > THyperlinkWriter::kMaxRecordData) return;
  shape.ComplexProperties.emplace_back(kept_drawing_xls::kPropHyperlink, std::move(data));
  if (TBytes tip = TDrawing::PropertyText(link.Tooltip);
      !link.Tooltip.empty() && tip.size() <= THyperlinkWriter::kMaxRecordData)
    shape.ComplexProperties.emplace_back(kept_drawing_xls::kPropTooltip, std::move(tip));
  kept_drawing_xls::SetBooleanProperties(shape, kept_drawing_xls::kButtonFlags);
  std::sort(shape.Properties.begin(), shape.Properties.end());
}

void TXlsxKeptShapeLookToXls::SetSheetFlags(TDrawing::TNewShape& shape, bool locked, bool printed) {
  if (!locked) shape.ObjectFlags &= ~TOleObjectFlags::kLocked;
  if (!printed) {
    shape.ObjectFlags &= ~TOleObjectFlags::kPrinted;
    kept_drawing_xls::SetBooleanProperties(shape, kept_drawing_xls::kPrintGiven,
                                           kept_drawing_xls::kPrintFlag);
    std::sort(shape.Properties.begin(), shape.Properties.end());
  }
  for (TDrawing::TNewShape& member : shape.Members) SetSheetFlags(member, locked, printed);
}
