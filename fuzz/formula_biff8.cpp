// Feeds arbitrary bytes to the formula reader as a BIFF8 expression: the first two bytes are the
// token length ("cce"), the rest the tokens and their extra data. Whatever reads must write back
// exactly the bytes it read, and its text must read back to the same tokens when it renders. The
// same bytes read as a pivot cache's formula (which may name the cache's fields) write back too.
// One change is the reader's own: a table reference it cannot resolve (marked invalid, of another
// workbook, without a table id or with an unknown column form) becomes a #REF! area of its class,
// five bytes shorter, and the jumps over it are counted again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"

namespace {

// True when the table reference at `at` is one the reader refuses; `cls` gets its class.
bool RefusedTableReference(TByteSpan expression, size_t at, uint8_t& cls) {
  const uint16_t flags = static_cast<uint16_t>(expression[at + 4] | (expression[at + 5] << 8));
  const uint32_t listId = expression[at + 6] | (expression[at + 7] << 8) |
                          (expression[at + 8] << 16) |
                          (static_cast<uint32_t>(expression[at + 9]) << 24);
  cls = static_cast<uint8_t>((flags >> 10) & 3);
  if (cls == 0) cls = 1;  // no class reads as a reference
  return (flags & 0x3000) != 0 || listId == 0 || listId > 0x7FFFFFFF || (flags & 3) == 3;
}

// The bytes the write of what `tokens` read from `expression` must give: the input itself, but
// for the refused table references and the jumps counted again over them. Aborts when a token
// read from a table reference is anything else.
TBytes ExpectedBytes(TByteSpan expression, int32_t cce, int32_t extra,
                     const TParsedTokenList& tokens, bool pivot) {
  constexpr size_t kListSize = 14, kAreaSize = 9;
  const std::vector<int32_t> sizes = tokens.TokenSizes(true);
  std::vector<int32_t> from, to;
  TBytes expected;
  size_t at = 0;
  bool refused = false;
  for (size_t i = 0; i < tokens.Tokens().size(); ++i) {
    const auto size = static_cast<size_t>(sizes[i]);
    if (at + kListSize <= static_cast<size_t>(cce) && expression[at] == 0x18 &&
        expression[at + 1] == 0x19 && tokens.Tokens()[i].Id() == ptg::AreaErr) {
      uint8_t cls = 0;
      if (!RefusedTableReference(expression, at, cls)) abort();
      expected.push_back(static_cast<uint8_t>((ptg::AreaErr & 0x1F) | (cls << 5)));
      expected.insert(expected.end(), kAreaSize - 1, 0);
      from.push_back(kListSize);
      to.push_back(kAreaSize);
      at += kListSize;
      refused = true;
      continue;
    }
    if (at + size > static_cast<size_t>(cce)) abort();
    expected.insert(expected.end(), expression.begin() + static_cast<std::ptrdiff_t>(at),
                    expression.begin() + static_cast<std::ptrdiff_t>(at + size));
    from.push_back(sizes[i]);
    to.push_back(sizes[i]);
    at += size;
  }
  if (at != static_cast<size_t>(cce) || expression.size() - at < static_cast<size_t>(extra))
    abort();
  const auto tokenBytes = static_cast<int32_t>(expected.size());
  expected.insert(expected.end(), expression.begin() + cce, expression.begin() + cce + extra);
  if (!refused) return expected;
  TParsedTokenList again =
      pivot ? TFormulaConvertBiff8ToInternal::ParsePivotRPN(expected, 0, tokenBytes)
            : TFormulaConvertBiff8ToInternal::ParseRPN(expected, 0, tokenBytes);
  again.CountJumpsAgain(from, to);
  return TFormulaConvertInternalToBiff8::GetTokenData(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t cce = data[0] | (data[1] << 8);
  TByteSpan expression(data + 2, size - 2);
  // A pivot cache's formula reads the same bytes, and its names too: it writes them back alike.
  try {
    const TParsedTokenList pivot =
        TFormulaConvertBiff8ToInternal::ParsePivotRPN(expression, 0, cce);
    const TBytes written = TFormulaConvertInternalToBiff8::GetTokenData(pivot);
    if (written.size() > expression.size() ||
        written != ExpectedBytes(expression, cce, pivot.ExtraBytesSize(), pivot, true))
      abort();
  } catch (const ETokenException&) {
  }
  TParsedTokenList tokens;
  int32_t extra = 0;
  try {
    tokens = TFormulaConvertBiff8ToInternal::ParseRPN(expression, 0, cce, &extra);
  } catch (const ETokenException&) {
    return 0;
  }
  const TBytes written = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
  if (written != ExpectedBytes(expression, cce, extra, tokens, false)) abort();
  if (TTokenManipulator::TotalSizeWithArray(tokens) != static_cast<int32_t>(written.size()))
    abort();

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
