/*
 * Turns the OLE objects of a sheet into the pieces of a package that show them, and converts
 * object names and link formulas in both directions. Read gathers the objects first, and the
 * writers then walk that vector in the same order. Nothing stores the numbers handed out: the
 * element, the legacy shapes and the parts each count shape ids and relationship numbers again
 * from the start values they are given. The writers therefore agree only while they get the same
 * vector and matching start values and advance under the same conditions. The objects point at
 * storage bytes the storage source owns, so the source has to live until the parts are written.
 */
#include "workbook/xlsx/drawings/XlsxOleObjects.h"

#include <algorithm>
#include <string>

#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/drawings/XlsxFormControls.h"

namespace {

constexpr UStringView kEmbeddingContentType =
    u"application/vnd.openxmlformats-officedocument.oleObject";

/// The attributes every form of an `oleObject` carries; `number` is the embedding's
/// relationship (a linked object has none).
void WriteObjectAttributes(TOpenXmlWriter& w, const TXlsxOleObject& o, int64_t shapeId,
                           int32_t number) {
  w.WriteAtt(u"progId", o.Object.ProgId, true);
  if (o.Object.AsIcon) w.WriteAtt(u"dvAspect", u"DVASPECT_ICON");
  if (!o.Link.empty()) {
    w.WriteAtt(u"link", o.Link);
    w.WriteAtt(u"oleUpdate", o.AutoUpdate ? u"OLEUPDATE_ALWAYS" : u"OLEUPDATE_ONCALL");
  }
  if ((o.Object.PictureFlags & TOleObjectFlags::kAutoLoad) != 0) w.WriteAtt(u"autoLoad", true);
  w.WriteAtt(u"shapeId", shapeId);
  if (o.Data) w.WriteRelationship(u"id", number);
}

/// The attributes of `objectPr` the object's settings give, where they are not the ones a
/// package takes without them; its alternative text and macro.
void WriteSettings(TOpenXmlWriter& w, const TXlsxOleObject& o) {
  // An attribute is written only where the flag differs from its default. With kLocked clear, `on`
  // is false against a default of true, so locked is written as false; with kDisabled clear, both
  // are false and nothing is written. kAutoLoad stays out of this table because its attribute
  // belongs to `oleObject`, not `objectPr`.
  for (const TXlsxOleObjects::TSetting& s : TXlsxOleObjects::kSettings) {
    const bool on = ((s.Picture ? o.Object.PictureFlags : o.Object.ObjectFlags) & s.Flag) != 0;
    if (on != s.Default) w.WriteAtt(rtl::FromUtf8(s.Attribute), on);
  }
  if (!o.Macro.empty()) w.WriteAtt(u"macro", o.Macro);
  if (!o.Object.Shape.Description.empty()) w.WriteAtt(u"altText", o.Object.Shape.Description);
}

/// The name token of a formula naming a name of another file, in each of its classes.
bool IsExternNameToken(uint8_t token) { return token == 0x39 || token == 0x59 || token == 0x79; }

/// The item of a link as its source names it, quoted as a package's link text quotes it.
UString QuotedItem(const UString& item) {
  // A quote inside the item is doubled so that it can't be taken for the closing one: Bob's
  // becomes 'Bob''s'.
  UString quoted = u"'";
  for (const char16_t c : item) {
    quoted += c;
    if (c == u'\'') quoted += c;
  }
  return quoted + u"'";
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Takes a char, so a caller holding UTF-16 has to rule out units of 0x80 and above first; narrowed
// blindly, U+0141 would pass as 'A'.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

void TXlsxOleObjects::WriteAnchor(TOpenXmlWriter& w, const TDrawingShapeInfo& s,
                                  const TSheet& sheet, const TColInfoList* columns) {
  const UString& ns = w.Namespaces().SpreadsheetDrawingNamespace;
  w.WriteStartElement(u"anchor", false);
  // A set bit means the object does not follow its cells: bit 0 for moving, bit 1 for sizing.
  // Flags of 2 thus give moveWithCells alone. Both attributes have to be written before the first
  // child element starts.
  if ((s.AnchorFlags & 1) == 0) w.WriteAtt(u"moveWithCells", true);
  if ((s.AnchorFlags & 2) == 0) w.WriteAtt(u"sizeWithCells", true);
  w.WriteStartElement(u"from", false);
  TXlsxSheetDrawingWriter::WriteMarkerCells(w, sheet, columns, s.Col1, s.Dx1, s.Row1, s.Dy1, ns);
  w.WriteEndElement();
  w.WriteStartElement(u"to", false);
  TXlsxSheetDrawingWriter::WriteMarkerCells(w, sheet, columns, s.Col2, s.Dx2, s.Row2, s.Dy2, ns);
  w.WriteEndElement();
  w.WriteEndElement();  // anchor
}

std::string TXlsxOleObjects::VmlName(UStringView name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string id;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool digitLike = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
    // Only an underscore followed by 'x' needs escaping, since it could be read back as the start
    // of an escape. "a_b" stays as it is, while "_x1" becomes "_x005F_x1".
    const bool startsEscape = c == u'_' && i + 1 < name.size() && name[i + 1] == u'x';
    if (IsAsciiLetter(c) || (c == u'_' && !startsEscape) || (digitLike && i > 0)) {
      id += static_cast<char>(c);
    } else {
      id += "_x";
      // Four hex digits, highest first: a space (0x0020) turns "Object 1" into "Object_x0020_1". A
      // character outside the BMP is two UTF-16 units and gives two escapes in a row, which
      // VmlNameOf joins again. The result holds only ASCII letters, digits, '.', '-' and '_', so
      // VmlShapes can put it into an attribute without XML escaping.
      for (int shift = 12; shift >= 0; shift -= 4) id += kDigits[(c >> shift) & 0xF];
      id += '_';
    }
  }
  return id;
}

UString TXlsxOleObjects::VmlNameOf(std::string_view id) {
  // The XML escapes are resolved first, because the _xHHHH_ escapes are a layer below them in the
  // attribute's value.
  const UString text = rtl::FromUtf8(xml_text::UnescapedAttributeValue(id));
  UString name;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape takes seven characters, so index i + 6 must exist before it is looked at. Anything
    // that falls short of the full pattern is copied as plain text.
    if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_' &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                    text.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                    [](char16_t c) { return c < 0x80 && IsHexDigit(static_cast<char>(c)); })) {
      // The four characters are known to be hex digits here, so stoi can't throw and the value
      // fits one UTF-16 unit.
      name += static_cast<char16_t>(std::stoi(rtl::ToUtf8(text.substr(i + 2, 4)), nullptr, 16));
      // Together with the loop's own step this passes the whole escape, so decoded text is not
      // decoded again: "_x005F_x0041_" gives "_x0041_", not "A".
      i += 6;
    } else {
      name += text[i];
    }
  }
  return name;
}

std::optional<TXlsxOleObjects::TVmlShapeNumber> TXlsxOleObjects::VmlShapeNumber(
    std::string_view vml, const xml_text::TTag& shape) {
  const std::optional<std::string_view> spid = shape.Attribute(vml, "o:spid");
  const std::string_view number = spid.value_or(shape.Attribute(vml, "id").value_or(""));
  // Searching from the end skips any 's' earlier in the id. The text after it is not checked to be
  // digits and may be empty. The number is a view, not a copy, so the markup has to outlive it.
  const size_t s = number.rfind('s');
  if (s == std::string_view::npos) return std::nullopt;
  return TVmlShapeNumber{number.substr(s + 1), spid.has_value()};
}

UString TXlsxOleObjects::LinkOf(const TBytes& formula, const TReferences& references,
                                bool& autoUpdate, UString& program) {
  // The name token alone: the link's file (its external book) and the item (its name there).
  if (formula.size() != 7 || !IsExternNameToken(formula[0])) return {};
  // Both indexes are little-endian 16-bit values and so never negative: the bytes 39 02 00 01 00
  // 00 00 give entry 2 and name 1. The entry counts from zero, the name from one.
  const int32_t xti = formula[1] | (formula[2] << 8);
  const int32_t nameIndex = formula[3] | (formula[4] << 8);
  if (xti >= references.Get_ExternRefsCount()) return {};
  const int32_t book = references.GetSupBook(xti);
  if (book < 0 || book >= references.Get_SupBookCount()) return {};
  const TSupBookRecord& link = *references.Get_SupBook(book);
  const TExternNameRecordList& names = link.Get_ExternNames();
  // The range checks on the name index come before Get_Item is called with it. A DDE item is
  // refused, as is a book the package does not write, since it would have no number to refer to.
  // On these early returns `autoUpdate` and `program` keep the values the caller gave them.
  if (link.Get_OleOrDdeLink().empty() || !link.NeedsSavingXlsx() || nameIndex < 1 ||
      nameIndex > names.Get_Count() || names.Get_Item(nameIndex - 1)->Get_IsDdeLink())
    return {};
  // Packages number their external links in the order of the books they write.
  int32_t number = 0;
  // The count includes the book itself, so numbers start at 1, and it takes in every written book,
  // not just OLE links. If book 0 is not written but books 1 and 2 are, book 2 gets number 2.
  for (int32_t b = 0; b <= book; ++b)
    if (references.Get_SupBook(b)->NeedsSavingXlsx()) ++number;
  const TExternNameRecord& item = *names.Get_Item(nameIndex - 1);
  autoUpdate = (item.Get_OptionFlags() & TExternNameOptions::WantAdvise) != 0;
  // The link names its program, then its file after a separator.
  const UString source = link.Get_OleOrDdeLink();
  // Character 3 is the separator. Without one, find gives npos and the whole text is taken as the
  // program.
  program = source.substr(0, source.find(char16_t{3}));
  return u"[" + rtl::IntToStr(number) + u"]!" + QuotedItem(item.Get_Name());
}

TBytes TXlsxOleObjects::LinkFormula(UStringView link, TReferences& references) {
  int32_t number = 0;
  UString item;
  if (!TKeptOleLink::Parse(link, number, item)) return {};
  const int32_t book = references.BookOfXlsxLink(number);
  if (book < 0) return {};
  const TSupBookRecord& source = *references.Get_SupBook(book);
  const TExternNameRecordList& names = source.Get_ExternNames();
  if (source.Get_OleOrDdeLink().empty()) return {};
  int32_t nameIndex = 0;
  // Stops at the first name that matches, and keeps its one-based index, so 0 can stand for "not
  // found".
  for (int32_t i = 0; i < names.Get_Count() && nameIndex == 0; ++i)
    if (!names.Get_Item(i)->Get_IsDdeLink() && names.Get_Item(i)->Get_Name() == item)
      nameIndex = i + 1;
  if (nameIndex == 0) return {};
  // Called only after the book and the item are found, because it may add an entry: a link that
  // fails those lookups leaves `references` unchanged.
  const int32_t xti = references.EnsureBookLevelRef(book);
  // The token has two bytes for each index; a larger value would be cut and name something else.
  if (xti < 0 || xti > 0xFFFF || nameIndex > 0xFFFF) return {};
  // The name token of the value class, the entry, the name, two reserved bytes.
  return {0x39,
          static_cast<uint8_t>(xti),
          static_cast<uint8_t>(xti >> 8),
          static_cast<uint8_t>(nameIndex),
          static_cast<uint8_t>(nameIndex >> 8),
          0,
          0};
}

std::vector<TXlsxOleObject> TXlsxOleObjects::Read(const TSheet& sheet,
                                                  const TStorageSource& storages,
                                                  const TReferences* references,
                                                  const TXlsxSheetDrawingWriter* drawings,
                                                  const TFormulaContext* formulas) {
  std::vector<TXlsxOleObject> objects;
  // Embedded objects need the storages and linked ones the references, so without both there is
  // nothing to collect.
  if (!storages && !references) return objects;
  for (TOleObjectInfo& info : TOleObjectReader::ReadAll(sheet.Drawing)) {
    TXlsxOleObject o;
    if (info.Embedded) {
      if (!storages) continue;
      o.Data = storages(info.StorageName());
      // An object without readable data is dropped entirely, so a non-null `Data` in the result
      // means there are bytes to write.
      if (!o.Data || o.Data->empty()) continue;
      o.Document = TXlsxOleEmbeddings::PackageOf(*o.Data, info.ProgId);
    } else {
      if (!references) continue;
      UString program;
      o.Link = LinkOf(info.LinkFormula, *references, o.AutoUpdate, program);
      if (o.Link.empty()) continue;
      // The records hold no class name of a linked object: its link's program is it.
      if (info.ProgId.empty()) info.ProgId = std::move(program);
    }
    // The preview and the macro are looked up from `info` before it is moved into the object
    // below; after the move its fields can't be relied on.
    o.HasPreview = drawings && drawings->HasMedia(info.Shape.BlipIndex);
    if (formulas) o.Macro = TXlsxFormControls::MacroText(info.Shape.Macro, *formulas);
    o.Object = std::move(info);
    objects.push_back(std::move(o));
  }
  return objects;
}

int32_t TXlsxOleObjects::RelationshipCount(const std::vector<TXlsxOleObject>& objects) {
  int32_t count = 0;
  // An embedded object with a preview takes two, and a linked one with a preview takes one. This
  // has to match how WriteOleObjectsElement and WriteParts advance their numbers.
  for (const TXlsxOleObject& o : objects) count += (o.Data ? 1 : 0) + (o.HasPreview ? 1 : 0);
  return count;
}

std::string TXlsxOleObjects::VmlShapes(const std::vector<TXlsxOleObject>& objects,
                                       const TSheet& sheet, const TColInfoList* columns,
                                       int64_t firstId, bool withShapeType,
                                       const TOpenXmlWriter* imageIds, int32_t firstImageNumber) {
  std::string vml;
  if (objects.empty()) return vml;
  if (withShapeType) vml += kVmlPictureShapeType;
  int64_t id = firstId;
  int32_t image = firstImageNumber;
  for (const TXlsxOleObject& o : objects) {
    const TDrawingShapeInfo& s = o.Object.Shape;
    const uint16_t flags = o.Object.ObjectFlags, pictureFlags = o.Object.PictureFlags;
    // A named shape carries its name as its id and its number apart.
    const std::string number = "_x0000_s" + std::to_string(id);
    // A shape named "Object 1" with id 1025 gets id="Object_x0020_1" and o:spid="_x0000_s1025"; an
    // unnamed one gets "_x0000_s1025" as its id. VmlShapeNumber finds 1025 in either form. The
    // z-index counts from 1 in object order, so later objects lie on top.
    vml += "<v:shape id=\"" +
           (s.Name.empty() ? number : VmlName(s.Name) + "\" o:spid=\"" + number) +
           "\" type=\"#_x0000_t75\" style=\"position:absolute;z-index:" +
           std::to_string(id - firstId + 1) + "\"";
    if (!s.Description.empty())
      vml += " alt=\"" + xml_text::EscapedAttributeValue(s.Description) + "\"";
    vml +=
        " filled=\"t\" fillcolor=\"window [65]\" stroked=\"t\" "
        "strokecolor=\"windowText [64]\" o:insetmode=\"auto\"><v:fill color2=\"window [65]\"/>";
    // The number advances only for objects with a preview, just as RelateVmlImages counts them; a
    // different condition on either side would shift pictures to other objects.
    if (imageIds && o.HasPreview)
      vml +=
          "<v:imagedata o:relid=\"" + rtl::ToUtf8(imageIds->GetRId(image++)) + "\" o:title=\"\"/>";
    vml += "<x:ClientData ObjectType=\"Pict\">";
    if ((s.AnchorFlags & 1) == 0) vml += "<x:MoveWithCells/>";
    if ((s.AnchorFlags & 2) == 0) vml += "<x:SizeWithCells/>";
    vml += "<x:Anchor>" +
           TXlsxFormControls::VmlAnchor(sheet, columns, s.Col1, s.Dx1, s.Row1, s.Dy1, s.Col2, s.Dx2,
                                        s.Row2, s.Dy2) +
           "</x:Anchor>";
    // Locked and PrintObject count as true when absent, so they are written only to turn them off;
    // Disabled is the opposite.
    if ((flags & TOleObjectFlags::kLocked) == 0) vml += "<x:Locked>False</x:Locked>";
    if ((flags & TOleObjectFlags::kPrinted) == 0) vml += "<x:PrintObject>False</x:PrintObject>";
    if ((flags & TOleObjectFlags::kDisabled) != 0) vml += "<x:Disabled>True</x:Disabled>";
    if (!o.Macro.empty())
      vml += "<x:FmlaMacro>" + xml_text::EscapedAttributeValue(o.Macro) + "</x:FmlaMacro>";
    vml += "<x:CF>Pict</x:CF>";
    // Here the element's presence says true, whereas `objectPr` leaves autoPict out in that case
    // because true is its default there.
    if ((pictureFlags & TOleObjectFlags::kAutoPicture) != 0) vml += "<x:AutoPict/>";
    if ((pictureFlags & TOleObjectFlags::kDde) != 0) vml += "<x:DDE/>";
    if ((flags & TOleObjectFlags::kUiObject) != 0) vml += "<x:UIObj/>";
    vml += "</x:ClientData></v:shape>";
    // Advances for every object, with or without a preview, to keep object i at `firstId` + i as
    // the `oleObjects` element names it.
    ++id;
  }
  return vml;
}

void TXlsxOleObjects::WriteOleObjectsElement(TOpenXmlWriter& w,
                                             const std::vector<TXlsxOleObject>& objects,
                                             const TSheet& sheet, const TColInfoList* columns,
                                             int64_t firstId, int32_t firstNumber) {
  if (objects.empty()) return;
  w.WriteStartElement(u"oleObjects", false);
  int32_t number = firstNumber;
  for (size_t i = 0; i < objects.size(); ++i) {
    const TXlsxOleObject& o = objects[i];
    const int64_t shapeId = firstId + static_cast<int64_t>(i);
    // Taken once per object, because both alternatives below relate the same embedding. From a
    // first number of 4, an embedded object with a preview takes 4 and 5, a linked one with a
    // preview 6, and the next embedding 7. The 0 of a linked object is never written.
    const int32_t embedding = o.Data ? number++ : 0;
    // The object's place and preview are of a later version: a reader that does not know them
    // takes the plain object and finds its place and picture in the legacy drawing.
    w.WriteStartAlternateContent();
    w.WriteChoice(TExcelFileFormat::v2010, false);
    w.WriteStartElement(u"oleObject", false);
    WriteObjectAttributes(w, o, shapeId, embedding);
    w.WriteStartElement(u"objectPr", false);
    WriteSettings(w, o);
    // Comes after the embedding's number was taken; WriteParts relates the two in that same order.
    if (o.HasPreview) w.WriteRelationship(u"id", number++);
    TXlsxOleObjects::WriteAnchor(w, o.Object.Shape, sheet, columns);
    w.WriteEndElement();  // objectPr
    w.WriteEndElement();  // oleObject
    w.WriteEndElement();  // Choice
    w.WriteChoice(TExcelFileFormat::v2007, false);
    w.WriteStartElement(u"oleObject", false);
    WriteObjectAttributes(w, o, shapeId, embedding);
    w.WriteEndElement();  // oleObject
    w.WriteEndElement();  // Fallback
    w.WriteEndElement();  // AlternateContent
  }
  w.WriteEndElement();  // oleObjects
}

void TXlsxOleObjects::WriteParts(TOpenXmlWriter& w, const UString& sheetPart,
                                 const std::vector<TXlsxOleObject>& objects, int32_t firstNumber,
                                 TXlsxSheetDrawingWriter* drawings) {
  int32_t number = firstNumber;
  for (const TXlsxOleObject& o : objects) {
    // Tested before `Data`, which is set for these objects too. Either branch writes one part and
    // takes one number, so the choice does not disturb the count.
    if (o.Document) {
      const UString name = w.CreateUniqueUri(u"/xl/embeddings/package1." + o.Document->Extension);
      w.WritePart(name, o.Document->ContentType, o.Document->Data);
      // The relationship gets its id from the running number, so it is the one the element has
      // already named.
      w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, name), 0,
                                w.Namespaces().PackageRel, w.GetRId(number++));
    } else if (o.Data) {
      const UString name = w.CreateUniqueUri(u"/xl/embeddings/oleObject1.bin");
      w.WritePart(name, kEmbeddingContentType, *o.Data);
      w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, name), 0,
                                w.Namespaces().OleObjectRel, w.GetRId(number++));
    }
    // The number moves on only when `drawings` is given, while the element counts every preview.
    // Objects with previews therefore need a non-null `drawings` here, or the relationships after
    // them no longer match.
    if (o.HasPreview && drawings)
      drawings->RelateMedia(w, sheetPart, o.Object.Shape.BlipIndex, number++);
  }
}
