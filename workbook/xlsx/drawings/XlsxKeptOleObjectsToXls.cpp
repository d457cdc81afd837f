#include "workbook/xlsx/drawings/XlsxKeptOleObjectsToXls.h"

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

/// The value of the attribute of `tag` in a prefixed namespace named "id" (a relationship id);
/// empty when it has none.
UString RelationshipAttribute(std::string_view xml, const xml_text::TTag& tag) {
  for (const xml_text::TAttributeSpan& a : tag.Attributes) {
    const size_t colon = a.Name.find(':');
    if (colon != std::string_view::npos && a.Name.substr(colon + 1) == "id")
      return rtl::FromUtf8(xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin));
  }
  return {};
}

bool IsTrue(std::optional<std::string_view> value) {
  return value && (*value == "1" || *value == "true");
}

/// The corner of an anchor's `from` or `to` element, which runs from `tag` to `end`.
TCorner CornerOf(std::string_view xml, const xml_text::TTag& tag, size_t end) {
  TCorner corner;
  xml_text::TTag child;
  for (size_t pos = tag.After; xml_text::NextTag(xml, pos, child) && child.Begin < end;) {
    if (child.IsEnd) continue;
    const int64_t value = Number(rtl::FromUtf8(xml_text::TextAfter(xml, child)));
    if (child.LocalName == "col")
      corner.Col = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 20));
    else if (child.LocalName == "row")
      corner.Row = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 24));
    else if (child.LocalName == "colOff")
      corner.ColOff = value;
    else if (child.LocalName == "rowOff")
      corner.RowOff = value;
  }
  return corner;
}

/// A shape of a legacy drawing: its anchor (column, offset, row, offset of each corner, offsets
/// in pixels) and anchor flags, the relationship naming its picture, its name, alternative text
/// and macro, the settings its data states, and the class name its OLE object element gives.
struct TLegacyShape {
  std::optional<std::array<int64_t, 8>> Anchor;
  int32_t Flags = 3;  // unless it says so, it neither moves nor sizes with its cells
  UString Image, Name, AltText, Macro, ProgId;
  std::vector<std::pair<const TXlsxOleObjects::TSetting*, bool>> Settings;
};

/// The elements of a legacy drawing shape's data stating an object's settings, by the
/// attribute of `objectPr` each stands for.
constexpr std::pair<std::string_view, std::string_view> kLegacySettings[] = {
    {"Locked", "locked"},     {"DefaultSize", "defaultSize"}, {"PrintObject", "print"},
    {"Disabled", "disabled"}, {"UIObj", "uiObject"},          {"AutoFill", "autoFill"},
    {"AutoLine", "autoLine"}, {"AutoPict", "autoPict"},       {"DDE", "dde"}};

const TXlsxOleObjects::TSetting* SettingNamed(std::string_view attribute) {
  for (const TXlsxOleObjects::TSetting& s : TXlsxOleObjects::kSettings)
    if (s.Attribute == attribute) return &s;
  return nullptr;
}

/// The shapes of a legacy drawing by their number (what follows the last 's' of `o:spid`, or of
/// the id of a shape without one), read in one pass; of two with one number, the first.
std::map<std::string, TLegacyShape, std::less<>> LegacyShapes(std::string_view vml) {
  std::map<std::string, TLegacyShape, std::less<>> shapes;
  xml_text::TTag tag;
  for (size_t pos = 0; xml_text::NextTag(vml, pos, tag);) {
    if (tag.IsEnd || tag.LocalName != "shape") continue;
    const size_t end = tag.IsEmpty ? tag.After : xml_text::ElementEnd(vml, tag);
    if (end == std::string_view::npos) break;
    pos = end;
    const auto number = TXlsxOleObjects::VmlShapeNumber(vml, tag);
    if (!number || shapes.count(number->Number) > 0) continue;
    TLegacyShape shape;
    // A shape carrying its number apart is named by its id.
    if (number->Named)
      shape.Name = TXlsxOleObjects::VmlNameOf(tag.Attribute(vml, "id").value_or(""));
    shape.AltText =
        rtl::FromUtf8(xml_text::UnescapedAttributeValue(tag.Attribute(vml, "alt").value_or("")));
    std::vector<int64_t> anchor;
    xml_text::TTag inner;
    for (size_t at = tag.After; xml_text::NextTag(vml, at, inner) && inner.Begin < end;) {
      if (inner.IsEnd) continue;
      const std::string_view text = inner.IsEmpty ? "" : xml_text::TextAfter(vml, inner);
      if (inner.LocalName == "imagedata") {
        shape.Image = rtl::FromUtf8(inner.Attribute(vml, "o:relid").value_or(""));
      } else if (inner.LocalName == "OLEObject") {
        shape.ProgId = rtl::FromUtf8(
            xml_text::UnescapedAttributeValue(inner.Attribute(vml, "ProgID").value_or("")));
      } else if (inner.LocalName == "MoveWithCells") {
        shape.Flags &= ~1;
      } else if (inner.LocalName == "SizeWithCells") {
        shape.Flags &= ~2;
      } else if (inner.LocalName == "FmlaMacro") {
        shape.Macro = rtl::Trim(rtl::FromUtf8(xml_text::UnescapedAttributeValue(text)));
      } else if (inner.LocalName == "Anchor") {
        for (std::string_view rest = text; !rest.empty();) {
          const size_t comma = rest.find(',');
          anchor.push_back(Number(rtl::FromUtf8(rest.substr(0, comma))));
          if (comma == std::string_view::npos) break;
          rest.remove_prefix(comma + 1);
        }
      } else {
        for (const auto& [element, attribute] : kLegacySettings)
          if (inner.LocalName == element) {
            // An element without text states its setting; "False" (or "f") turns it off.
            const size_t first = text.find_first_not_of(" \t\r\n");
            const bool off =
                first != std::string_view::npos && (text[first] == 'F' || text[first] == 'f');
            shape.Settings.emplace_back(SettingNamed(attribute), !off);
          }
      }
    }
    if (anchor.size() == 8)
      shape.Anchor = {anchor[0], anchor[1], anchor[2], anchor[3],
                      anchor[4], anchor[5], anchor[6], anchor[7]};
    shapes.emplace(std::string(number->Number), std::move(shape));
  }
  return shapes;
}

/// The element names of what a sheet places like an OLE object: the object (`oleObject`,
/// `control`) and the element of its settings and place (`objectPr`, `controlPr`).
struct TPlacedElementNames {
  std::string_view Object;
  std::string_view Settings;
};
constexpr TPlacedElementNames kOleObjectElements{"oleObject", "objectPr"};
constexpr TPlacedElementNames kActiveXElements{"control", "controlPr"};

/// The settings start tags of the objects `xml` holds (in the newer form that choices hold too)
/// by the objects' shape ids; of two with one id, the first.
std::map<std::string, std::string, std::less<>> SettingsTags(std::string_view xml,
                                                             const TPlacedElementNames& names) {
  std::map<std::string, std::string, std::less<>> tags;
  std::string_view shapeId;
  xml_text::TTag tag;
  for (size_t pos = 0; xml_text::NextTag(xml, pos, tag);) {
    if (tag.IsEnd) continue;
    if (tag.LocalName == names.Object)
      shapeId = tag.Attribute(xml, "shapeId").value_or("");
    else if (tag.LocalName == names.Settings && !shapeId.empty())
      tags.emplace(std::string(shapeId), std::string(xml.substr(tag.Begin, tag.After - tag.Begin)));
  }
  return tags;
}

/// Sets or clears the flag of `setting` in `o`.
void SetFlag(TOleObjectInfo& o, const TXlsxOleObjects::TSetting& setting, bool on) {
  uint16_t& flags = setting.Picture ? o.PictureFlags : o.ObjectFlags;
  flags = static_cast<uint16_t>(on ? flags | setting.Flag : flags & ~setting.Flag);
}

/// The object of one `oleObject` or `control` element (from `tag` to `end`, its settings
/// element named by `names`), placed by its own anchor or else by its shape among `shapes` of the
/// legacy drawing `vml` (may be null), with its preview, settings, name, alternative text and
/// macro; of a control its linked cell and list as well. None when it is left out: an object
/// needs a preview the store holds, a control goes without.
std::optional<TXlsKeptOleObject> PlacedObjectOf(
    const TSheet& sheet, std::string_view xml, const xml_text::TTag& tag, size_t end,
    const TKeptPart* vml, const std::map<std::string, TLegacyShape, std::less<>>& shapes,
    const std::map<std::string, std::string, std::less<>>& newerSettings,
    const TFormulaScope& macros, const TPlacedElementNames& names) {
  const bool control = names.Object == kActiveXElements.Object;
  TAnchorRead a;
  const TKeptPart* preview = nullptr;
  xml_text::TTag settings, anchor, from, to;
  const auto legacy = shapes.find(tag.Attribute(xml, "shapeId").value_or(""));
  const TLegacyShape* shape = legacy == shapes.end() ? nullptr : &legacy->second;
  // Searched within the element only: a search to the document's end per object would make many
  // objects cost the square of their number.
  const std::string_view element = xml.substr(0, end);
  const bool hasSettings = xml_text::FindStartTag(element, names.Settings, settings, tag.After);
  if (hasSettings && xml_text::FindStartTag(element, "anchor", anchor, settings.After) &&
      xml_text::FindStartTag(element, "from", from, anchor.After) &&
      xml_text::FindStartTag(element, "to", to, from.After)) {
    a.From = CornerOf(xml, from, xml_text::ElementEnd(xml, from));
    a.To = CornerOf(xml, to, xml_text::ElementEnd(xml, to));
    // Unless it says so, the object neither moves nor sizes with its cells.
    a.Flags = (IsTrue(anchor.Attribute(xml, "moveWithCells")) ? 0 : 1) |
              (IsTrue(anchor.Attribute(xml, "sizeWithCells")) ? 0 : 2);
    preview = TXlsxKeptParts::Resolved(
        sheet.KeptParts,
        TXlsxKeptParts::WithId(sheet.KeptParts, RelationshipAttribute(xml, settings)));
  } else {
    if (!vml || !shape || !shape->Anchor) return std::nullopt;
    SetLegacyCorners(a, *shape->Anchor);
    a.Flags = shape->Flags;
    preview =
        TXlsxKeptParts::Resolved(sheet.KeptParts, TXlsxKeptParts::ChildWithId(*vml, shape->Image));
  }
  a.Flags = a.Flags == 1 ? 3 : a.Flags;  // a shape that sizes with its cells moves with them
  TDrawing::TNewPicture picture;
  if (!Place(sheet, a, picture.Cells, picture.Offsets)) return std::nullopt;
  picture.AnchorFlags = a.Flags;
  if (preview) picture.Entry = TXlsxHeaderImages::StoreEntryOf(*preview);
  if (picture.Entry.empty() && !control) return std::nullopt;
  TXlsKeptOleObject o;
  TOleObjectInfo& info = o.Object;
  // The settings: `objectPr`'s (each absent one at its default; that of the object's newer form
  // where the element read holds none), else those the shape's data states.
  std::string_view settingsXml = xml;
  xml_text::TTag settingsTag = settings;
  bool withSettings = hasSettings;
  if (const auto newer = newerSettings.find(tag.Attribute(xml, "shapeId").value_or(""));
      !hasSettings && newer != newerSettings.end()) {
    settingsXml = newer->second;
    size_t at = 0;
    withSettings = xml_text::NextTag(settingsXml, at, settingsTag) && !settingsTag.IsEnd;
  }
  const auto attribute = [&](std::string_view name) {
    return withSettings ? settingsTag.Attribute(settingsXml, name) : std::nullopt;
  };
  if (withSettings) {
    for (const TXlsxOleObjects::TSetting& s : TXlsxOleObjects::kSettings) {
      const std::optional<std::string_view> value = attribute(s.Attribute);
      SetFlag(info, s, value ? IsTrue(value) : s.Default);
    }
  } else if (shape) {
    for (const auto& [setting, on] : shape->Settings)
      if (setting) SetFlag(info, *setting, on);
  }
  if (control) {
    // The cells a control sets and lists, as its settings name them.
    const auto cells = [&](std::string_view name) {
      return TextLinkTokensOf(
          rtl::Trim(rtl::FromUtf8(xml_text::UnescapedAttributeValue(attribute(name).value_or("")))),
          macros);
    };
    info.LinkedCell = cells("linkedCell");
    info.ListFillRange = cells("listFillRange");
  }
  TShapeRead named;
  named.Name = control ? rtl::FromUtf8(xml_text::UnescapedAttributeValue(
                             tag.Attribute(xml, "name").value_or("")))
                       : UString();
  if (named.Name.empty() && shape) named.Name = shape->Name;
  named.Description =
      rtl::FromUtf8(xml_text::UnescapedAttributeValue(attribute("altText").value_or("")));
  if (named.Description.empty() && shape) named.Description = shape->AltText;
  const UString macro =
      rtl::FromUtf8(xml_text::UnescapedAttributeValue(attribute("macro").value_or("")));
  info.Shape.Macro =
      MacroTokensOf(rtl::Trim(macro).empty() && shape ? shape->Macro : macro, macros);
  info.Shape.Name = named.Name;
  info.Shape.Description = named.Description;
  o.Shape = TDrawing::PictureShape(picture);
  o.Shape.ObjectFlags = info.ObjectFlags;
  AddCommonProperties(named, o.Shape);
  return o;
}

/// The object of one `oleObject` element, as PlacedObjectOf places it, with its class, its data
/// (an embedded object's storage, a linked one's link text) and how it is shown.
std::optional<TXlsKeptOleObject> OleObjectOf(
    const TSheet& sheet, std::string_view xml, const xml_text::TTag& tag, size_t end,
    const TKeptPart* vml, const std::map<std::string, TLegacyShape, std::less<>>& shapes,
    const std::map<std::string, std::string, std::less<>>& newerSettings,
    const TFormulaScope& macros) {
  std::optional<TXlsKeptOleObject> o =
      PlacedObjectOf(sheet, xml, tag, end, vml, shapes, newerSettings, macros, kOleObjectElements);
  if (!o) return o;
  TOleObjectInfo& info = o->Object;
  info.ProgId = rtl::FromUtf8(tag.Attribute(xml, "progId").value_or(""));
  // A linked object names its source through an external link; an embedded one relates its
  // storage.
  const std::string_view link = tag.Attribute(xml, "link").value_or("");
  if (!link.empty()) {
    o->Link = rtl::FromUtf8(xml_text::UnescapedAttributeValue(link));
  } else {
    const TKeptPart* embedding = TXlsxKeptParts::Resolved(
        sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, RelationshipAttribute(xml, tag)));
    if (!embedding) return std::nullopt;
    o->Storage =
        TXlsxOleEmbeddings::StorageOf(embedding->Data.Get(), embedding->PartName, info.ProgId);
  }
  info.AsIcon = tag.Attribute(xml, "dvAspect") == "DVASPECT_ICON";
  SetFlag(info, TXlsxOleObjects::kAutoLoad, IsTrue(tag.Attribute(xml, "autoLoad")));
  return o;
}

/// The value of the attribute of `tag` whose name, past any prefix, is `localName`.
std::optional<std::string_view> AttributeByLocalName(std::string_view xml,
                                                     const xml_text::TTag& tag,
                                                     std::string_view localName) {
  for (const xml_text::TAttributeSpan& a : tag.Attributes) {
    const size_t colon = a.Name.find(':');
    if ((colon == std::string_view::npos ? a.Name : a.Name.substr(colon + 1)) == localName)
      return xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin);
  }
  return std::nullopt;
}

/// Fills the class and data of control `o` from its ActiveX part `part`: its program id, and the
/// bytes its persistence keeps, in the controls stream or as a storage (which must be a compound
/// file). The program id comes from the part's class id where it is a common control's, else
/// from what the control's storage says of its class, else from `legacyProgId` (what its legacy
/// shape says). False for a control whose data cannot be written so: kept as a property bag (the
/// part's XML alone), of a class with no program id found, or without its binary part.
bool ReadActiveXPart(const TKeptPart& part, const TKeptPartList& parts, UStringView legacyProgId,
                     TXlsKeptOleObject& o) {
  const std::string_view xml = xml_text::Utf8Text(part);
  xml_text::TTag ocx;
  size_t pos = 0;
  if (!xml_text::NextTag(xml, pos, ocx) || ocx.IsEnd || ocx.LocalName != "ocx") return false;
  const std::string_view persistence = AttributeByLocalName(xml, ocx, "persistence").value_or("");
  const bool inStream = persistence == "persistStream" || persistence == "persistStreamInit";
  if (!inStream && persistence != "persistStorage") return false;
  TOleObjectInfo& info = o.Object;
  const TKeptPart* binary = TXlsxKeptParts::Resolved(
      parts, TXlsxKeptParts::ChildWithId(part, RelationshipAttribute(xml, ocx)));
  if (!binary) return false;
  const std::vector<uint8_t>& data = binary->Data.Get();
  static constexpr uint8_t kCompoundFileMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (!inStream &&
      (data.size() < sizeof kCompoundFileMagic ||
       !std::equal(std::begin(kCompoundFileMagic), std::end(kCompoundFileMagic), data.begin())))
    return false;
  info.ProgId =
      TXlsxActiveXControls::ProgIdOf(AttributeByLocalName(xml, ocx, "classid").value_or(""));
  if (info.ProgId.empty() && !inStream) info.ProgId = TXlsxOleEmbeddings::ClassNameOf(data);
  if (info.ProgId.empty()) info.ProgId = UString(legacyProgId);
  if (info.ProgId.empty()) return false;
  info.Control = info.Embedded = true;
  info.InControlsStream = inStream;
  (inStream ? o.ControlData : o.Storage) = data;
  return true;
}

}  // namespace kept_drawing_xls

std::vector<TXlsKeptOleObject> TXlsxKeptOleObjectsToXls::ReadOleObjects(
    const TSheet& sheet, const TFormulaContext* context, int32_t sheetIndex) {
  std::vector<TXlsKeptOleObject> objects;
  std::set<std::string> placed;  // the shape ids of the objects found
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage) return objects;
  const TKeptPart* vml = TXlsxKeptParts::Resolved(
      sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                                   storage, u"legacyDrawing")));
  const auto shapes = vml ? kept_drawing_xls::LegacyShapes(xml_text::Utf8Text(*vml))
                          : std::map<std::string, kept_drawing_xls::TLegacyShape, std::less<>>();
  const kept_drawing_xls::TFormulaScope macros{context, sheetIndex};
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    const std::string text = rtl::ToUtf8(record.Xml());
    const std::string_view xml = text;
    xml_text::TTag root;
    size_t pos = 0;
    if (!xml_text::NextTag(xml, pos, root) || root.IsEnd || root.LocalName != "oleObjects")
      continue;
    // The places stay those of the text as resolved (the one edits of the cells keep up to
    // date); the settings of an object whose newer form alone holds them come from that form.
    const UString* asRead = record.XmlAsRead();
    const auto newerSettings = asRead
                                   ? kept_drawing_xls::SettingsTags(
                                         rtl::ToUtf8(*asRead), kept_drawing_xls::kOleObjectElements)
                                   : std::map<std::string, std::string, std::less<>>();
    // An object written for newer readers stands in the choice with its place and again in the
    // fallback without it, placed by the legacy drawing: the first form met gives it.
    for (xml_text::TTag tag; xml_text::NextTag(xml, pos, tag);) {
      if (tag.IsEnd || tag.LocalName != "oleObject") continue;
      const size_t end = xml_text::ElementEnd(xml, tag);
      if (end == std::string_view::npos) break;
      const std::string shapeId(tag.Attribute(xml, "shapeId").value_or(""));
      if (placed.count(shapeId) == 0)
        if (auto o = kept_drawing_xls::OleObjectOf(sheet, xml, tag, end, vml, shapes, newerSettings,
                                                   macros)) {
          objects.push_back(std::move(*o));
          placed.insert(shapeId);
        }
      pos = std::max(pos, end);
    }
  }
  return objects;
}

std::vector<TXlsKeptOleObject> TXlsxKeptOleObjectsToXls::ReadActiveXControls(
    const TSheet& sheet, const TFormulaContext* context, int32_t sheetIndex) {
  std::vector<TXlsKeptOleObject> controls;
  std::set<std::string> placed;  // the shape ids of the controls found
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage) return controls;
  const TKeptPart* vml = TXlsxKeptParts::Resolved(
      sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                                   storage, u"legacyDrawing")));
  const auto shapes = vml ? kept_drawing_xls::LegacyShapes(xml_text::Utf8Text(*vml))
                          : std::map<std::string, kept_drawing_xls::TLegacyShape, std::less<>>();
  const kept_drawing_xls::TFormulaScope scope{context, sheetIndex};
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    const std::string text = rtl::ToUtf8(record.Xml());
    const std::string_view xml = text;
    xml_text::TTag root;
    size_t pos = 0;
    if (!xml_text::NextTag(xml, pos, root) || root.IsEnd || root.LocalName != "controls") continue;
    // As for OLE objects: places from the text as resolved, settings that only the newer form
    // of a control holds from that form, the first form of a control met giving it.
    const UString* asRead = record.XmlAsRead();
    const auto newerSettings = asRead
                                   ? kept_drawing_xls::SettingsTags(
                                         rtl::ToUtf8(*asRead), kept_drawing_xls::kActiveXElements)
                                   : std::map<std::string, std::string, std::less<>>();
    for (xml_text::TTag tag; xml_text::NextTag(xml, pos, tag);) {
      if (tag.IsEnd || tag.LocalName != "control") continue;
      const size_t end = tag.IsEmpty ? tag.After : xml_text::ElementEnd(xml, tag);
      if (end == std::string_view::npos) break;
      pos = std::max(pos, end);
      const std::string shapeId(tag.Attribute(xml, "shapeId").value_or(""));
      const TKeptPart* part = TXlsxKeptParts::Resolved(
          sheet.KeptParts, TXlsxKeptParts::WithId(
                               sheet.KeptParts, kept_drawing_xls::RelationshipAttribute(xml, tag)));
      // Form controls relate properties parts; only ActiveX parts are taken here.
      if (!part || placed.count(shapeId) > 0) continue;
      TXlsKeptOleObject data;
      const auto legacy = shapes.find(shapeId);
      if (!kept_drawing_xls::ReadActiveXPart(
              *part, sheet.KeptParts,
              legacy == shapes.end() ? UStringView() : legacy->second.ProgId, data))
        continue;
      std::optional<TXlsKeptOleObject> o =
          kept_drawing_xls::PlacedObjectOf(sheet, xml, tag, end, vml, shapes, newerSettings, scope,
                                           kept_drawing_xls::kActiveXElements);
      if (!o) continue;
      TOleObjectInfo& info = o->Object;
      info.Control = info.Embedded = true;
      info.InControlsStream = data.Object.InControlsStream;
      info.ProgId = std::move(data.Object.ProgId);
      o->Storage = std::move(data.Storage);
      o->ControlData = std::move(data.ControlData);
      // A control is drawn by its host; its shape is of the host-control kind.
      o->Shape.ShapeType = kept_drawing_xls::kHostControlShape;
      controls.push_back(std::move(*o));
      placed.insert(shapeId);
    }
  }
  return controls;
}
