#include "workbook/xlsx/drawings/XlsxOleObjects.h"

#include "workbook/xlsx/drawings/XlsxFormControls.h"

namespace {

constexpr UStringView kEmbeddingContentType =
    u"application/vnd.openxmlformats-officedocument.oleObject";

/// The anchor of the object's place, as the children of `objectPr`.
void WriteAnchor(TOpenXmlWriter& w, const TDrawingShapeInfo& s, const TSheet& sheet,
                 const TColInfoList* columns) {
  const UString& ns = w.Namespaces().SpreadsheetDrawingNamespace;
  w.WriteStartElement(u"anchor", false);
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
  w.WriteAtt(u"shapeId", shapeId);
  if (o.Data) w.WriteRelationship(u"id", number);
}

/// The name token of a formula naming a name of another file, in each of its classes.
bool IsExternNameToken(uint8_t token) { return token == 0x39 || token == 0x59 || token == 0x79; }

/// The item of a link as its source names it, quoted as a package's link text quotes it.
UString QuotedItem(const UString& item) {
  UString quoted = u"'";
  for (const char16_t c : item) {
    quoted += c;
    if (c == u'\'') quoted += c;
  }
  return quoted + u"'";
}

}  // namespace

UString TXlsxOleObjects::LinkOf(const TBytes& formula, const TReferences& references,
                                bool& autoUpdate) {
  // The name token alone: the link's file (its external book) and the item (its name there).
  if (formula.size() != 7 || !IsExternNameToken(formula[0])) return {};
  const int32_t xti = formula[1] | (formula[2] << 8);
  const int32_t nameIndex = formula[3] | (formula[4] << 8);
  if (xti >= references.Get_ExternRefsCount()) return {};
  const int32_t book = references.GetSupBook(xti);
  if (book < 0 || book >= references.Get_SupBookCount()) return {};
  const TSupBookRecord& link = *references.Get_SupBook(book);
  const TExternNameRecordList& names = link.Get_ExternNames();
  if (link.Get_OleOrDdeLink().empty() || !link.NeedsSavingXlsx() || nameIndex < 1 ||
      nameIndex > names.Get_Count() || names.Get_Item(nameIndex - 1)->Get_IsDdeLink())
    return {};
  // Packages number their external links in the order of the books they write.
  int32_t number = 0;
  for (int32_t b = 0; b <= book; ++b)
    if (references.Get_SupBook(b)->NeedsSavingXlsx()) ++number;
  const TExternNameRecord& item = *names.Get_Item(nameIndex - 1);
  autoUpdate = (item.Get_OptionFlags() & TExternNameOptions::WantAdvise) != 0;
  return u"[" + rtl::IntToStr(number) + u"]!" + QuotedItem(item.Get_Name());
}

TBytes TXlsxOleObjects::LinkFormula(UStringView link, TReferences& references) {
  // "[N]!" and the item, quoted ('' standing for ') or not.
  const size_t close = link.find(u"]!");
  if (link.size() < 4 || link[0] != u'[' || close == UStringView::npos) return {};
  int32_t number = 0;
  if (!rtl::TryStrToInt(link.substr(1, close - 1), number) || number < 1) return {};
  UStringView quoted = link.substr(close + 2);
  UString item;
  if (quoted.size() >= 2 && quoted.front() == u'\'' && quoted.back() == u'\'') {
    quoted = quoted.substr(1, quoted.size() - 2);
    for (size_t i = 0; i < quoted.size(); ++i) {
      item += quoted[i];
      if (quoted[i] == u'\'' && i + 1 < quoted.size() && quoted[i + 1] == u'\'') ++i;
    }
  } else {
    item = UString(quoted);
  }
  const int32_t book = references.BookOfXlsxLink(number);
  if (book < 0) return {};
  const TSupBookRecord& source = *references.Get_SupBook(book);
  const TExternNameRecordList& names = source.Get_ExternNames();
  if (source.Get_OleOrDdeLink().empty()) return {};
  int32_t nameIndex = 0;
  for (int32_t i = 0; i < names.Get_Count() && nameIndex == 0; ++i)
    if (!names.Get_Item(i)->Get_IsDdeLink() && names.Get_Item(i)->Get_Name() == item)
      nameIndex = i + 1;
  if (nameIndex == 0) return {};
  const int32_t xti = references.EnsureBookLevelRef(book);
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
                                                  const TXlsxSheetDrawingWriter* drawings) {
  std::vector<TXlsxOleObject> objects;
  if (!storages && !references) return objects;
  for (TOleObjectInfo& info : TOleObjectReader::ReadAll(sheet.Drawing)) {
    TXlsxOleObject o;
    if (info.Embedded) {
      if (!storages) continue;
      o.Data = storages(info.StorageName());
      if (!o.Data || o.Data->empty()) continue;
      o.Document = TXlsxOleEmbeddings::PackageOf(*o.Data, info.ProgId);
    } else {
      if (!references) continue;
      o.Link = LinkOf(info.LinkFormula, *references, o.AutoUpdate);
      if (o.Link.empty()) continue;
    }
    o.HasPreview = drawings && drawings->HasMedia(info.Shape.BlipIndex);
    o.Object = std::move(info);
    objects.push_back(std::move(o));
  }
  return objects;
}

int32_t TXlsxOleObjects::RelationshipCount(const std::vector<TXlsxOleObject>& objects) {
  int32_t count = 0;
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
    vml += "<v:shape id=\"_x0000_s" + std::to_string(id) +
           "\" type=\"#_x0000_t75\" style=\"position:absolute;z-index:" +
           std::to_string(id - firstId + 1) +
           "\" filled=\"t\" fillcolor=\"window [65]\" stroked=\"t\" "
           "strokecolor=\"windowText [64]\" o:insetmode=\"auto\"><v:fill color2=\"window [65]\"/>";
    if (imageIds && o.HasPreview)
      vml +=
          "<v:imagedata o:relid=\"" + rtl::ToUtf8(imageIds->GetRId(image++)) + "\" o:title=\"\"/>";
    vml += "<x:ClientData ObjectType=\"Pict\">";
    if ((s.AnchorFlags & 1) == 0) vml += "<x:MoveWithCells/>";
    if ((s.AnchorFlags & 2) == 0) vml += "<x:SizeWithCells/>";
    vml += "<x:Anchor>" +
           TXlsxFormControls::VmlAnchor(sheet, columns, s.Col1, s.Dx1, s.Row1, s.Dy1, s.Col2, s.Dx2,
                                        s.Row2, s.Dy2) +
           "</x:Anchor><x:CF>Pict</x:CF><x:AutoPict/></x:ClientData></v:shape>";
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
    const int32_t embedding = o.Data ? number++ : 0;
    // The object's place and preview are of a later version: a reader that does not know them
    // takes the plain object and finds its place and picture in the legacy drawing.
    w.WriteStartAlternateContent();
    w.WriteChoice(TExcelFileFormat::v2010, false);
    w.WriteStartElement(u"oleObject", false);
    WriteObjectAttributes(w, o, shapeId, embedding);
    w.WriteStartElement(u"objectPr", false);
    w.WriteAtt(u"defaultSize", false);
    w.WriteAtt(u"autoPict", false);
    if (o.HasPreview) w.WriteRelationship(u"id", number++);
    WriteAnchor(w, o.Object.Shape, sheet, columns);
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
    if (o.Document) {
      const UString name = w.CreateUniqueUri(u"/xl/embeddings/package1." + o.Document->Extension);
      w.WritePart(name, o.Document->ContentType, o.Document->Data);
      w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, name), 0,
                                w.Namespaces().PackageRel, w.GetRId(number++));
    } else if (o.Data) {
      const UString name = w.CreateUniqueUri(u"/xl/embeddings/oleObject1.bin");
      w.WritePart(name, kEmbeddingContentType, *o.Data);
      w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, name), 0,
                                w.Namespaces().OleObjectRel, w.GetRId(number++));
    }
    if (o.HasPreview && drawings)
      drawings->RelateMedia(w, sheetPart, o.Object.Shape.BlipIndex, number++);
  }
}

void TXlsxOleObjects::RelateVmlImages(TOpenXmlWriter& w, const UString& vmlPart,
                                      const std::vector<TXlsxOleObject>& objects,
                                      int32_t firstNumber, TXlsxSheetDrawingWriter* drawings) {
  int32_t number = firstNumber;
  for (const TXlsxOleObject& o : objects)
    if (o.HasPreview && drawings)
      drawings->RelateMedia(w, vmlPart, o.Object.Shape.BlipIndex, number++);
}
