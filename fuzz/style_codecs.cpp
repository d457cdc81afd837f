// Style elements from outside through the font, fill and border readers, each read value written
// back through the writers. Nothing may crash or hang; damage surfaces as the layers' own errors.
//
// Input: an XML document; every child of its root element is read by the codec its name picks
// (unknown names by all three in turn, which must raise or skip cleanly).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

namespace {

void WriteBack(const TVzFont& font, const TVzFillPattern& fill, const TVzBorders& borders,
               const TVzBorderExtraLines& extra) {
  rtl::TMemoryStream out;
  TOpenXmlWriter w(nullptr, false, TOpenXmlNamespaces::GetNamespaces(false));
  w.CreatePart(out, false);
  w.WriteStartDocument(u"r", u"", u"");
  w.WriteStartElement(u"font", false);
  TXlsxFontReaderWriter::WriteFont(w, font, true, TVzApplyFont::Null());
  w.WriteEndElement();
  w.WriteStartElement(u"fill", false);
  TXlsxFillReaderWriter::SaveToXml(w, fill, false, TCondFmtApplyFill::Create(true));
  w.WriteEndElement();
  w.WriteStartElement(u"border", false);
  TXlsxBorderReaderWriter::SaveToXml(w, borders, TVzApplyBorders::Create(), true, &extra);
  w.WriteEndElement();
  w.WriteEndDocument();
  w.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::TMemoryStream in(std::vector<uint8_t>(data, data + size));
  TVzFont font = TVzFont::Create();
  TVzFillPattern fill = TVzFillPattern::Create();
  TVzBorders borders = TVzBorders::Create();
  TVzBorderExtraLines extra;
  try {
    TOpenXmlReader r(in, false);
    if (!r.NextTag() || !r.NextTag()) return 0;
    size_t steps = 0;
    while (!r.AtEndElement() && ++steps < 10000) {
      const UString name = r.RecordName();
      TVzApplyFont applyFont;
      TCondFmtApplyFill applyFill;
      TVzApplyBorders applyBorders;
      if (name == u"font" || name == u"rPr")
        TXlsxFontReaderWriter::ReadFont(r, font, &applyFont);
      else if (name == u"fill")
        TXlsxFillReaderWriter::LoadFromXml(r, fill, &applyFill);
      else
        TXlsxBorderReaderWriter::LoadFromXml(r, borders, &applyBorders, &extra);
    }
  } catch (const ERtlException&) {
  } catch (const EVivuZedException&) {
  }
  try {
    WriteBack(font, fill, borders, extra);
  } catch (const ERtlException&) {
  } catch (const EVivuZedException&) {
  }
  return 0;
}
