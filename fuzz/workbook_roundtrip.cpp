// A workbook from outside opened through the file object, its first sheet copied (a copy takes new
// drawing ids from the drawing group, so damaged drawing data is read there too), saved as XLS and
// as XLSX to memory, and each copy opened again. A copy may be refused with the engine's error. A
// save may refuse what its format cannot hold with the engine's error; what we write must open
// again with the sheets the format keeps. Nothing may crash, hang or allocate without bound.
//
// Input: the bytes of any workbook file (compound file, raw BIFF2-4, XLSX/XLSM package).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/Zippy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep each run small: a declared size above this is refused like a zip bomb.
  TZippyReader::SetMaxUncompressedSize(1 << 22);
  TXlsFile file;
  try {
    rtl::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    file.Open(in);
  } catch (const EVivuZedException&) {
    return 0;
  } catch (const EXlsxException&) {
    return 0;
  } catch (const ERtlException&) {
    return 0;
  }
  try {
    if (file.Get_SheetCount() > 0) file.InsertAndCopySheets(1, file.Get_SheetCount() + 1, 1);
  } catch (const EVivuZedException&) {
    // a sheet this model cannot copy
  }
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    rtl::TMemoryStream saved;
    try {
      file.Save(saved, format);
    } catch (const EVivuZedException&) {
      continue;  // more than the format holds
    }
    TXlsFile copy;
    rtl::TMemoryStream again(saved.Bytes());
    copy.Open(again);  // anything it raises is a fault of what we wrote
    // A save keeps every sheet or refuses (a sheet it cannot write raises an engine message).
    if (copy.Get_SheetCount() != file.Get_SheetCount()) std::abort();
  }
  return 0;
}
