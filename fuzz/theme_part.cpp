// A theme from outside through the theme reader, the theme read written back through the theme
// writer. Nothing may crash, hang or allocate without bound; a theme part's damage surfaces as
// the layers' own errors, and a theme package (as an XLS THEME record carries it) never raises.
//
// Input: a theme package (zip, starting "PK"), or a theme part as XML (elements in no namespace,
// as a plain stream has none).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"
#include "workbook/xlsx/styles/XlsxThemePackage.h"
#include "workbook/xlsx/styles/XlsxThemeReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TThemeRecord record;
  if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
    TXlsxThemeReader::LoadThemePackage(TByteSpan(data, size), record);
  } else {
    rtl::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    try {
      TOpenXmlReader r(in, false);
      TXlsxThemeReader::ReadTheme(r, record);
    } catch (const ERtlException&) {
    } catch (const EVivuZedException&) {
    }
  }
  try {
    rtl::TMemoryStream out;
    {
      TOpenXmlWriter w(&out, false, TOpenXmlNamespaces::GetNamespaces(false));
      TXlsxDrawingWriter drawing(w, 1);
      drawing.WriteTheme(*record.Get_Theme(), ThemeKeptXmlOf(record), false);
      w.Close();
    }
  } catch (const ERtlException&) {
  } catch (const EVivuZedException&) {
  }
  return 0;
}
