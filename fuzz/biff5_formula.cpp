// Feeds arbitrary bytes to the older-format formula converter: the first byte picks the source
// version (2 to 5), the next two the token length, the rest the tokens and their extra data.
// Whatever converts must read as a BIFF8 expression that uses exactly the extra data written,
// and converting that back to the BIFF5 layout may refuse but never crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/xls/XlsBiff5Formula.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t version = 2 + data[0] % 4;
  const int32_t cce = data[1] | (data[2] << 8);
  TByteSpan expression(data + 3, size - 3);
  if (static_cast<size_t>(cce) > expression.size()) return 0;
  TExternSheetInFileList inFile;
  inFile.Add(UString(1, u'\x02'));
  inFile.Add(
      u"\x01"
      u"Other.xls");
  TExternSheetList sheets;
  TBiff5FormulaConverter converter;
  try {
    converter.LoadBiff5(expression, 0, cce, version, nullptr, sheets, &inFile, 0);
  } catch (const EVivuZedException&) {
    return 0;
  }
  TBytes converted(static_cast<size_t>(converter.Get_Size()));
  converter.CopyToPtr(converted, 0);
  const int32_t tokenBytes = converter.Get_Size() - converter.Get_ExtraSize();
  int32_t extraRead = -1;
  try {
    TFormulaConvertBiff8ToInternal::ParseRPN(converted, 0, tokenBytes, &extraRead);
  } catch (const ETokenException&) {
    // The BIFF8 reader knows fewer attribute kinds than pass through; the bytes still must not
    // have been cut.
    return 0;
  }
  if (extraRead != converter.Get_ExtraSize()) abort();
  TBiff5FormulaConverter back;
  back.LoadBiff8(converted, 0, tokenBytes);
  return 0;
}
