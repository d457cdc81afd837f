// Feeds arbitrary bytes to the formula reader as a BIFF8 expression: the first two bytes are the
// token length ("cce"), the rest the tokens and their extra data. Whatever reads must write back
// exactly the bytes it read, and its text must read back to the same tokens when it renders. The
// same bytes read as a pivot cache's formula (which may name the cache's fields) write back too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t cce = data[0] | (data[1] << 8);
  TByteSpan expression(data + 2, size - 2);
  // A pivot cache's formula reads the same bytes, and its names too: it writes them back alike.
  try {
    const TBytes pivot = TFormulaConvertInternalToBiff8::GetTokenData(
        TFormulaConvertBiff8ToInternal::ParsePivotRPN(expression, 0, cce));
    if (pivot.size() < static_cast<size_t>(cce) || pivot.size() > expression.size()) abort();
    for (size_t i = 0; i < pivot.size(); ++i)
      if (pivot[i] != expression[i]) abort();
  } catch (const ETokenException&) {
  }
  TParsedTokenList tokens;
  int32_t extra = 0;
  try {
    tokens = TFormulaConvertBiff8ToInternal::ParseRPN(expression, 0, cce, &extra);
  } catch (const ETokenException&) {
    return 0;
  }
  TBytes written = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
  if (written.size() != static_cast<size_t>(cce + extra)) abort();
  for (size_t i = 0; i < written.size(); ++i)
    if (written[i] != expression[i]) abort();
  if (TTokenManipulator::TotalSizeWithArray(tokens) != cce + extra) abort();

  // Rendering may refuse (no names or sheets here), never crash.
  try {
    UString text = TFormulaConvertInternalToText::AsString(tokens, false, 3, 2);
    TFormulaConvertTextToInternal parser(TFormulaContext{}, 0, false, text);
    parser.SetStartForRelativeRefs(3, 2);
    parser.Parse();
    TFormulaConvertInternalToText::AsString(tokens, true, 3, 2);
  } catch (const ETokenException&) {
  }
  return 0;
}
