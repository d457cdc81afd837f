/*
 * Serialises a theme record into an in-memory zip, passing the drawing writer both the live model
 * and the XML kept from reading, so unmodelled elements are written too.
 */
#include "workbook/xlsx/styles/XlsxThemePackage.h"

#include "rtl/Streams.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

TThemeKeptXml ThemeKeptXmlOf(const TThemeRecord& record) {
  // Values are matched by position, so this order must follow that of TThemeKeptXml.
  return TThemeKeptXml{record.Get_FutureStorage(),          record.Get_ElementsFutureStorage(),
                       record.Get_ColorFutureStorage(),     record.Get_FontFutureStorage(),
                       record.Get_MajorFontFutureStorage(), record.Get_MinorFontFutureStorage()};
}

TBytes TXlsxThemePackageWriter::WriteThemePackage(const TThemeRecord& record) {
  if (!record.Get_Theme()) XlsMessages::ThrowException(0);
  rtl::TMemoryStream stream;
  {
    // The embedded package is always transitional: it is read by XLS readers only.
    TOpenXmlWriter writer(&stream, extraCompatibility_, TOpenXmlNamespaces::GetNamespaces(false));
    TXlsxDrawingWriter drawing(writer, 0);
    drawing.InitImages();
    drawing.WriteThemeManager();
    drawing.WriteTheme(*record.Get_Theme(), ThemeKeptXmlOf(record), true);
    writer.Close();
  }
  // Taken only once the writer is closed and destroyed, since a zip's directory comes last.
  return stream.Bytes();
}
