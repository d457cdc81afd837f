/*
 * Carries the ActiveX controls of an XLS sheet's controls stream into the parts and markup of an
 * XLSX package. Read gathers the controls with their bytes, and the resulting list, in its order,
 * is the only thing the writing methods share. Each of them walks that list again and counts shape
 * ids and relationship numbers from the start values it is given. VmlShapes and
 * WriteControlElements therefore need the same first shape id, and WriteControlElements and
 * WriteParts the same first relationship number, or the markup would name the wrong shapes and
 * parts.
 */
#include "workbook/xlsx/drawings/XlsxActiveXControls.h"

#include <string>
#include <string_view>
#include <utility>

#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/drawings/XlsxFormControls.h"

namespace {

/// The program ids of the common ActiveX controls by their class ids (upper case, in braces).
constexpr std::pair<std::string_view, std::u16string_view> kActiveXClasses[] = {
    {"{D7053240-CE69-11CD-A777-00DD01143C57}", u"Forms.CommandButton.1"},
    {"{978C9E23-D4B0-11CE-BF2D-00AA003F40D0}", u"Forms.Label.1"},
    {"{8BD21D10-EC42-11CE-9E0D-00AA006002F3}", u"Forms.TextBox.1"},
    {"{8BD21D20-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ListBox.1"},
    {"{8BD21D30-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ComboBox.1"},
    {"{8BD21D40-EC42-11CE-9E0D-00AA006002F3}", u"Forms.CheckBox.1"},
    {"{8BD21D50-EC42-11CE-9E0D-00AA006002F3}", u"Forms.OptionButton.1"},
    {"{8BD21D60-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ToggleButton.1"},
    {"{DFD181E0-5E2F-11CE-A449-00AA004A803D}", u"Forms.ScrollBar.1"},
    {"{79176FB0-B7F2-11CE-97EF-00AA006D2776}", u"Forms.SpinButton.1"},
    {"{4C599241-6926-101B-9992-00000B65C6F9}", u"Forms.Image.1"},
    {"{6E182020-F460-11CE-9BCD-00AA00608E01}", u"Forms.Frame.1"},
    {"{46E31370-3F7A-11CE-BED6-00AA00611080}", u"Forms.MultiPage.1"},
    {"{EAE50EB0-4A62-11CE-BED6-00AA00611080}", u"Forms.TabStrip.1"},
};

constexpr std::u16string_view kActiveXPartType = u"application/vnd.ms-office.activeX+xml";
constexpr std::u16string_view kActiveXBinaryType = u"application/vnd.ms-office.activeX";
constexpr std::u16string_view kActiveXNamespace =
    u"http://schemas.microsoft.com/office/2006/activeX";
constexpr std::u16string_view kActiveXBinaryRel =
    u"http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary";

/// The relationship type of a sheet's controls, beside the comments' in the namespace set
/// written.
UString ControlRelationship(const TOpenXmlWriter& w) {
  const UString& comments = w.Namespaces().CommentsRel;
  // Keeps everything up to and including the last slash, so a type ending in
  // "/relationships/comments" becomes one ending in "/relationships/control" in the same namespace
  // set.
  return comments.substr(0, comments.rfind(u'/') + 1) + u"control";
}

/// A control's name: its shape's, else its class's last word and its place in the list.
UString ActiveXNameOf(const TXlsxActiveXControl& c, size_t index) {
  if (!c.Object.Shape.Name.empty()) return c.Object.Shape.Name;
  const UStringView progId = c.Object.ProgId;
  // For "Forms.CheckBox.1" first is 6 and last is 14, which cuts out "CheckBox"; at index 0 the
  // name is "CheckBox1". Without a dot, npos + 1 wraps to 0 and the whole program id is taken.
  const size_t first = progId.find(u'.') + 1;
  const size_t last = progId.find(u'.', first);
  return UString(progId.substr(first, last - first)) +
         rtl::IntToStr(static_cast<int32_t>(index) + 1);
}

/// The ActiveX part: the class, how its data is kept and the relationship `binaryId` to that
/// data.
std::string ActiveXPartXml(const TXlsxActiveXControl& c, const UString& binaryId) {
  // The r:id written here has to be the id under which WriteParts relates the binary part; nothing
  // but this string ties the two together.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<ax:ocx ax:classid=\"" +
         rtl::ToUtf8(c.ClassId) + "\" ax:persistence=\"persistStreamInit\" r:id=\"" +
         rtl::ToUtf8(binaryId) + "\" xmlns:ax=\"" + rtl::ToUtf8(kActiveXNamespace) +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"/>";
}

}  // namespace

UString TXlsxActiveXControls::ProgIdOf(std::string_view classId) {
  // Brings the id to the table's form, upper case and in braces, because the comparison below is
  // exact. An empty id gets no braces and matches no entry.
  std::string id(classId);
  for (char& c : id) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  if (!id.empty() && id.front() != '{') id = "{" + id + "}";
  for (const auto& [clsid, progId] : kActiveXClasses)
    if (clsid == id) return UString(progId);
  return {};
}

UString TXlsxActiveXControls::ClassIdOf(UStringView progId) {
  // Compares exactly, case included, unlike ProgIdOf. Read takes the empty result as the sign to
  // leave a control out.
  for (const auto& [clsid, name] : kActiveXClasses)
    if (name == progId) return rtl::FromUtf8(clsid);
  return {};
}

std::vector<TXlsxActiveXControl> TXlsxActiveXControls::Read(
    const TSheet& sheet, const TXlsxOleObjects::TStorageSource& storages,
    const TXlsxSheetDrawingWriter* drawings) {
  std::vector<TXlsxActiveXControl> controls;
  if (!storages) return controls;
  const TBytes* stream = nullptr;
  for (TOleObjectInfo& info : TOleObjectReader::ReadControls(sheet.Drawing)) {
    if (!info.InControlsStream) continue;
    UString classId = ClassIdOf(info.ProgId);
    if (classId.empty()) continue;
    // The stream is asked for only when the first usable control turns up, then kept for the rest.
    // If it is missing, the list returned is still empty, since no control is added before this
    // point.
    if (!stream) stream = storages(UString(kControlsStream));
    if (!stream) return controls;
    // The record's place and size are checked against the stream that holds them.
    if (info.StreamPosition > stream->size() ||
        info.StreamSize > stream->size() - info.StreamPosition)
      continue;
    TXlsxActiveXControl c;
    // The check above subtracts instead of adding, so a huge size cannot wrap past it: in a stream
    // of 100 bytes, position 90 with size 10 passes and size 11 is skipped. A size of 0 passes and
    // gives empty data.
    const auto from = stream->begin() + info.StreamPosition;
    c.Data.assign(from, from + info.StreamSize);
    c.ClassId = std::move(classId);
    // Has to come before info is moved into the control, as it still reads the shape's picture
    // index from it.
    c.HasPreview = drawings && drawings->HasMedia(info.Shape.BlipIndex);
    c.Object = std::move(info);
    controls.push_back(std::move(c));
  }
  return controls;
}

int32_t TXlsxActiveXControls::RelationshipCount(const std::vector<TXlsxActiveXControl>& controls) {
  int32_t count = 0;
  // Must agree with the numbers WriteControlElements uses up: three controls, one of them with a
  // preview, take four.
  for (const TXlsxActiveXControl& c : controls) count += 1 + (c.HasPreview ? 1 : 0);
  return count;
}

std::string TXlsxActiveXControls::VmlShapes(const std::vector<TXlsxActiveXControl>& controls,
                                            const TSheet& sheet, const TColInfoList* columns,
                                            int64_t firstId, bool withShapeType,
                                            const TOpenXmlWriter& imageIds,
                                            int32_t firstImageNumber) {
  std::string vml;
  // With no controls not even the shape type is written.
  if (controls.empty()) return vml;
  // The shapes below refer to their type by the id _x0000_t201, so without this text the drawing
  // needs that type from elsewhere.
  if (withShapeType) vml += TXlsxFormControls::kControlShapeType;
  // The id follows the place in the list, and the z-index counts from 1: with firstId 1025 the
  // second control gets id 1026 and z-index 2.
  int64_t id = firstId;
  int32_t image = firstImageNumber;
  for (size_t i = 0; i < controls.size(); ++i) {
    const TXlsxActiveXControl& c = controls[i];
    const TDrawingShapeInfo& s = c.Object.Shape;
    // A control's shape carries its name as its id and its number apart.
    vml += "<v:shape id=\"" + TXlsxOleObjects::VmlName(ActiveXNameOf(c, i)) +
           "\" o:spid=\"_x0000_s" + std::to_string(id) +
           "\" type=\"#_x0000_t201\" style=\"position:absolute;z-index:" +
           std::to_string(id - firstId + 1) + "\" stroked=\"f\" o:insetmode=\"auto\">";
    // Only a control with a preview uses up an image number, so the numbers stay without gaps: if
    // the first and third of three have previews and firstImageNumber is 3, they take 3 and 4.
    if (c.HasPreview)
      vml +=
          "<v:imagedata o:relid=\"" + rtl::ToUtf8(imageIds.GetRId(image++)) + "\" o:title=\"\"/>";
    vml += "<x:ClientData ObjectType=\"Pict\">";
    // A set bit suppresses its element: flags 0 write both, 2 writes MoveWithCells alone and 3
    // writes neither.
    if ((s.AnchorFlags & 1) == 0) vml += "<x:MoveWithCells/>";
    if ((s.AnchorFlags & 2) == 0) vml += "<x:SizeWithCells/>";
    vml += "<x:Anchor>" +
           TXlsxFormControls::VmlAnchor(sheet, columns, s.Col1, s.Dx1, s.Row1, s.Dy1, s.Col2, s.Dx2,
                                        s.Row2, s.Dy2) +
           "</x:Anchor><x:CF>Pict</x:CF><x:AutoLine>False</x:AutoLine></x:ClientData></v:shape>";
    ++id;
  }
  return vml;
}

void TXlsxActiveXControls::WriteControlElements(TOpenXmlWriter& w,
                                                const std::vector<TXlsxActiveXControl>& controls,
                                                const TSheet& sheet, const TColInfoList* columns,
                                                int64_t firstId, int32_t firstNumber,
                                                const TFormulaContext& context) {
  int32_t number = firstNumber;
  for (size_t i = 0; i < controls.size(); ++i) {
    const TXlsxActiveXControl& c = controls[i];
    const TDrawingShapeInfo& s = c.Object.Shape;
    const int64_t shapeId = firstId + static_cast<int64_t>(i);
    // Kept apart because both branches below name the same ActiveX part, while number may move on
    // for the preview. From 5 on, a control with a preview takes 5 and 6, and the next control's
    // part is 7.
    const int32_t part = number++;
    const UString name = ActiveXNameOf(c, i);
    // The place, preview and cells are of a later version: a reader that does not know them
    // takes the plain control and finds its place in the legacy drawing.
    w.WriteStartAlternateContent();
    w.WriteChoice(TExcelFileFormat::v2010, false);
    w.WriteStartElement(u"control", false);
    w.WriteAtt(u"shapeId", shapeId);
    w.WriteRelationship(u"id", part);
    w.WriteAtt(u"name", name);
    w.WriteStartElement(u"controlPr", false);
    w.WriteAtt(u"defaultSize", false);
    // Left out, print and autoPict default to true in the schema, so only false needs writing.
    if ((c.Object.ObjectFlags & TOleObjectFlags::kPrinted) == 0) w.WriteAtt(u"print", false);
    w.WriteAtt(u"autoLine", false);
    if ((c.Object.PictureFlags & TOleObjectFlags::kAutoPicture) == 0)
      w.WriteAtt(u"autoPict", false);
    w.WriteAtt(u"linkedCell", TXlsxFormControls::FormulaText(c.Object.LinkedCell, context), true);
    w.WriteAtt(u"listFillRange", TXlsxFormControls::FormulaText(c.Object.ListFillRange, context),
               true);
    if (!s.Description.empty()) w.WriteAtt(u"altText", s.Description);
    if (c.HasPreview) w.WriteRelationship(u"id", number++);
    TXlsxOleObjects::WriteAnchor(w, s, sheet, columns);
    w.WriteEndElement();  // controlPr
    w.WriteEndElement();  // control
    w.WriteEndElement();  // Choice
    // Opens the branch closed below as Fallback. It repeats the shape id, relationship and name
    // but takes no new number.
    w.WriteChoice(TExcelFileFormat::v2007, false);
    w.WriteStartElement(u"control", false);
    w.WriteAtt(u"shapeId", shapeId);
    w.WriteRelationship(u"id", part);
    w.WriteAtt(u"name", name);
    w.WriteEndElement();  // control
    w.WriteEndElement();  // Fallback
    w.WriteEndElement();  // AlternateContent
  }
}

void TXlsxActiveXControls::WriteParts(TOpenXmlWriter& w, const UString& sheetPart,
                                      const std::vector<TXlsxActiveXControl>& controls,
                                      int32_t firstNumber, TXlsxSheetDrawingWriter* drawings) {
  // Has to advance just as in WriteControlElements, part first and then preview. A list with
  // previews therefore needs drawings here too, or the later numbers would fall out of step.
  int32_t number = firstNumber;
  const UString controlRel = ControlRelationship(w);
  for (const TXlsxActiveXControl& c : controls) {
    const UString name = w.CreateUniqueUri(u"/xl/activeX/activeX1.xml");
    // Relationship ids are counted per source part, and each ActiveX part has just this one, so
    // the same id serves for every control.
    const UString binaryId = w.GetRId(1);
    const std::string xml = ActiveXPartXml(c, binaryId);
    w.WritePart(name, kActiveXPartType,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, name), 0,
                              controlRel, w.GetRId(number++));
    // Swaps the last three letters, so "/xl/activeX/activeX2.xml" gets "/xl/activeX/activeX2.bin".
    // This relies on the unique name keeping its "xml" ending.
    const UString binary = name.substr(0, name.size() - 3) + u"bin";
    w.WritePart(binary, kActiveXBinaryType, c.Data);
    w.CreateRelationshipToUri(name, TOpenXmlWriter::MakeRelativeUri(name, binary), 0,
                              kActiveXBinaryRel, binaryId);
    if (c.HasPreview && drawings)
      drawings->RelateMedia(w, sheetPart, c.Object.Shape.BlipIndex, number++);
  }
}
