// A styles part from outside through the styles reader, the tables read written back through the
// styles writer. Nothing may crash, hang or allocate without bound; damage surfaces as the layers'
// own errors.
//
// Input: a styles part as XML (elements in no namespace, as a plain stream has none).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/XlsxStylesWriter.h"
#include "workbook/xlsx/styles/XlsxStylesReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::TMemoryStream in(std::vector<uint8_t>(data, data + size));
  TWorkbookFormats formats;
  TXlsxStylesKept kept;
  try {
    TOpenXmlReader r(in, false);
    TXlsxStylesReader::ReadStyles(r, formats, kept, size % 2 == 0, u"fuzz.xlsx");
  } catch (const ERtlException&) {
  } catch (const EVivuZedException&) {
  }
  try {
    rtl::TMemoryStream out;
    TOpenXmlWriter w(nullptr, false, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(out, false);
    TXlsxStylesWriter::WriteStyles(w, formats, kept);
    w.Flush();
  } catch (const ERtlException&) {
  } catch (const EVivuZedException&) {
  }
  return 0;
}
