// Feeds arbitrary text (UTF-16LE) to the formula parser. Text that parses must render, and the
// rendering must parse back to the same tokens; nothing may crash, hang or recurse without bound.
//
// The first byte chooses A1 or R1C1 and the formula type.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  UString text;
  text.reserve((size - 1) / 2);
  for (size_t i = 1; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const bool r1c1 = (control & 1) != 0;
  const TFormulaType type = (control & 2) ? TFormulaType::Shared : TFormulaType::Cell;

  TFormulaConvertTextToInternal parser(TFormulaContext{}, 0, false, text, type, r1c1);
  parser.SetStartForRelativeRefs(5, 3);
  if (!parser.Parse()) return 0;
  TParsedTokenList tokens = parser.GetTokens();

  UString rendered = TFormulaConvertInternalToText::AsString(tokens, r1c1, 5, 3);
  TFormulaConvertTextToInternal again(TFormulaContext{}, 0, false, rendered, type, r1c1);
  again.SetStartForRelativeRefs(5, 3);
  if (!again.Parse()) abort();
  if (!(again.GetTokens() == tokens)) abort();

  TBytes bytes = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
  TParsedTokenList read =
      TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, tokens.TokenBytesSize());
  if (!(read == tokens)) abort();
  return 0;
}
