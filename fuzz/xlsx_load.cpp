// A whole workbook package from outside loaded into the model: workbook part, defined names,
// styles, shared strings, every sheet with its cells and formulas, macros. Nothing may crash, hang
// or allocate without bound; a damaged package surfaces as the layers' own errors and leaves an
// empty workbook.
//
// Input: the bytes of an XLSX or XLSM package.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/XlsxRecordLoader.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/Zippy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep each run small: a declared size above this is refused like a zip bomb.
  TZippyReader::SetMaxUncompressedSize(1 << 22);
  rtl::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  TFakeExcelFile file;
  TWorkbook workbook;
  try {
    TXlsxRecordLoader::LoadPackage(stream, u"fuzz.xlsx", workbook, &file);
  } catch (const EXlsxException&) {
  } catch (const ERtlException&) {
  } catch (const EVivuZedException&) {
  }
  // A failed load must leave nothing half-read behind.
  if (!workbook.Get_Loaded() && workbook.Get_Sheets().Get_Count() != 0) std::abort();
  return 0;
}
