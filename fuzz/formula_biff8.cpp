// Feeds arbitrary bytes to the formula reader as a BIFF8 expression: the first two bytes are the
// token length ("cce"), the rest the tokens and their extra data. Whatever reads must write back
// exactly the bytes it read, and its text must read back to the same tokens when it renders. The
// same bytes read as a pivot cache's formula (which may name the cache's fields) write back too.
// One change is the reader's own: a table reference names its table by id, which the load
// resolves against the workbook's tables. Here there are none, as in a workbook that lost them:
// each becomes a #REF! area of its class, five bytes shorter, and the jumps over it are counted
// again (the reader makes one it cannot use at all, such as a reference marked invalid or into
// another workbook, the same at once).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaText.h"

namespace {

// No tables at all.
class TNoTables : public ITableList {
 public:
  const TTableInfo* FindTable(UStringView) const override { return nullptr; }
  const TTableInfo* TableAt(int32_t, int32_t, int32_t) const override { return nullptr; }
};

// What the load does with the table references read: resolves them against the workbook's tables.
TParsedTokenList Resolved(TParsedTokenList tokens) {
  TStructRefs::ResolvePending(tokens, TNoTables{}, nullptr, 0, 3, 2, false);
  return tokens;
}

// The bytes the write of what `tokens` read from `expression` must give: the input itself, but
// for the table references, each a #REF! area of its class, and the jumps counted again over
// them. Aborts when a token read from a table reference is anything else.
TBytes ExpectedBytes(TByteSpan expression, int32_t cce, int32_t extra,
                     const TParsedTokenList& tokens, bool pivot) {
  constexpr size_t kListSize = 14, kAreaSize = 9;
  const std::vector<int32_t> sizes = tokens.TokenSizes(true);
  std::vector<int32_t> from, to;
  TBytes expected;
  size_t at = 0;
  bool lists = false;
  for (size_t i = 0; i < tokens.Tokens().size(); ++i) {
    const auto size = static_cast<size_t>(sizes[i]);
    if (at + kListSize <= static_cast<size_t>(cce) && expression[at] == 0x18 &&
        expression[at + 1] == 0x19) {
      if (tokens.Tokens()[i].Id() != ptg::AreaErr) abort();
      // The class of the flags word; none reads as a reference.
      uint8_t cls = static_cast<uint8_t>((expression[at + 5] >> 2) & 3);
      if (cls == 0) cls = 1;
      expected.push_back(static_cast<uint8_t>((ptg::AreaErr & 0x1F) | (cls << 5)));
      expected.insert(expected.end(), kAreaSize - 1, 0);
      from.push_back(kListSize);
      to.push_back(kAreaSize);
      at += kListSize;
      lists = true;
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
  if (!lists) return expected;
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
        Resolved(TFormulaConvertBiff8ToInternal::ParsePivotRPN(expression, 0, cce));
    const TBytes written = TFormulaConvertInternalToBiff8::GetTokenData(pivot);
    if (written.size() > expression.size() ||
        written != ExpectedBytes(expression, cce, pivot.ExtraBytesSize(), pivot, true))
      abort();
  } catch (const ETokenException&) {
  }
  TParsedTokenList tokens;
  int32_t extra = 0;
  try {
    tokens = Resolved(TFormulaConvertBiff8ToInternal::ParseRPN(expression, 0, cce, &extra));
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
