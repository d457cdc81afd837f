// Feeds arbitrary text (UTF-16LE) to the formula parser. Text that parses must render, and the
// rendering must parse back to the same tokens; its BIFF8 bytes read back to the same tokens unless
// BIFF8 cannot hold a reference; nothing may crash, hang or recurse without bound.
//
// The first byte chooses A1 or R1C1 and the formula type, or (bit 2) a pivot cache's formula,
// whose fields and items become names of its own: each token naming one names a name read, and
// its BIFF8 bytes read back to the same tokens.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"

namespace {

// True when a reference of `tokens` lies past what BIFF8 holds (65536 rows, 256 columns, offsets
// of 16 and 8 bits): its bytes then hold #REF! or the grid's end instead.
bool PastBiff8(const TParsedTokenList& tokens) {
  for (const auto& t : tokens.Tokens()) {
    if (!t.IsReference()) continue;
    const bool offsets = t.Id() == ptg::RefN || t.Id() == ptg::AreaN;
    for (const bool last : {false, true}) {
      if (last && !t.IsArea()) break;
      const bool rowRel = offsets && (last ? t.LastRowRel() : t.RowRel());
      const bool colRel = offsets && (last ? t.LastColRel() : t.ColRel());
      const int32_t row = rowRel ? t.RowOffset(last) : (last ? t.LastRow() : t.Row());
      const int32_t col = colRel ? t.ColOffset(last) : (last ? t.LastCol() : t.Col());
      if (rowRel ? (row < -32768 || row > 32767) : row > 65535) return true;
      if (colRel ? (col < -128 || col > 127) : col > 255) return true;
    }
  }
  return false;
}

// Names every field of at most eight characters, and any item of it, as a name of its own.
class TAnyShortField : public IPivotFormulaNameReader {
 public:
  int32_t ReadPivotName(UStringView field, bool, const UString*, bool) override {
    if (field.size() > 8) return -1;
    return count_++;
  }
  int32_t Count() const { return count_; }

 private:
  int32_t count_ = 0;
};

int PivotFormula(const UString& text) {
  TAnyShortField names;
  TFormulaContext context;
  context.PivotNameReader = &names;
  TFormulaConvertTextToInternal parser(context, -1, false, text);
  if (!parser.Parse()) return 0;
  const TParsedTokenList tokens = parser.GetTokens();
  for (const auto& t : tokens.Tokens())
    if (t.Id() == ptg::SxName && t.PivotName >= static_cast<uint32_t>(names.Count())) abort();
  const TBytes bytes = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
  if (!(TFormulaConvertBiff8ToInternal::ParsePivotRPN(bytes, 0, tokens.TokenBytesSize()) ==
        tokens) &&
      !PastBiff8(tokens))
    abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  UString text;
  text.reserve((size - 1) / 2);
  for (size_t i = 1; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  if (control & 4) return PivotFormula(text);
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

  // What BIFF8 holds reads back as it was; what it does not was narrowed, and its bytes stay.
  TBytes bytes = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
  TParsedTokenList read =
      TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, tokens.TokenBytesSize());
  if (!(read == tokens) && !PastBiff8(tokens)) abort();
  if (TFormulaConvertInternalToBiff8::GetTokenData(read) != bytes) abort();
  return 0;
}
