// Calculates arbitrary formulas in a small workbook: the input is formula text (UTF-8) for cell
// C1, which a second formula reads and a third reads in a circle. Text that does not parse is
// dropped; whatever parses must calculate without crashing, hanging or growing without bound,
// and every formula must end calculated or listed as unsupported.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include "workbook/formula/FormulaCache.h"
#include "workbook/formula/FormulaCalc.h"
#include "workbook/formula/FormulaText.h"

namespace {

class TCell : public IFormulaCell {
 public:
  TParsedTokenList Tokens;
  int32_t Row = 0, Col = 0;
  TSingleFormulaValue Result;
  bool Recalculated = false, Recalculating = false;

  const TParsedTokenList& GetFormulaTokens() const override { return Tokens; }
  const TParsedTokenList* GetArrayFormulaTokens(int32_t&, int32_t&) const override {
    return nullptr;
  }
  int32_t GetFormulaRow() const override { return Row; }
  int32_t GetFormulaCol() const override { return Col; }
  const TSingleFormulaValue& GetFormulaResult() const override { return Result; }
  void SetRecalculatedResult(const TSingleFormulaValue& value) override {
    if (value.IsEmpty() || (value.IsNumber() && !std::isfinite(value.NumberValue))) abort();
    Result = value;
  }
  bool Get_Recalculated() const override { return Recalculated; }
  void Set_Recalculated(bool value) override { Recalculated = value; }
  bool Get_Recalculating() const override { return Recalculating; }
  void Set_Recalculating(bool value) override { Recalculating = value; }
  bool Get_HasSubtotal() const override { return Tokens.HasFunction(344); }
  void ClearFormulaResult() override { Result = TSingleFormulaValue::Empty(); }
};

class TBook : public ICalcWorkbook {
 public:
  std::map<std::pair<int32_t, int32_t>, TSingleFormulaValue> Values;
  std::map<std::pair<int32_t, int32_t>, TCell*> Formulas;

  IFormulaCell* ReadCell(int32_t sheet, int32_t row, int32_t col,
                         TSingleFormulaValue& value) override {
    value = TSingleFormulaValue::Empty();
    if (sheet != 0) return nullptr;
    auto f = Formulas.find({row, col});
    if (f != Formulas.end()) return f->second;
    auto v = Values.find({row, col});
    if (v != Values.end()) value = v->second;
    return nullptr;
  }
  bool GetUsedRange(int32_t sheet, int32_t& r1, int32_t& c1, int32_t& r2, int32_t& c2) override {
    if (sheet != 0) return false;
    r1 = 0, c1 = 0, r2 = 9, c2 = 3;
    return true;
  }
  bool IsRowHidden(int32_t, int32_t row) override { return row == 2; }
  bool Get_Dates1904() const override { return false; }
  bool Get_AllowCircularReferences() const override { return false; }
  TFormulaContext GetFormulaContext() override { return {}; }
  const TParsedTokenList* GetNameTokens(int32_t) override { return nullptr; }
  UString FormatValue(const TFormatInput&, UStringView format) override { return UString(format); }
};

bool Parse(UStringView text, int32_t row, int32_t col, TParsedTokenList& tokens) {
  try {
    TFormulaConvertTextToInternal parser(TFormulaContext{}, 0, false, UString(text));
    parser.SetStartForRelativeRefs(row, col);
    if (!parser.Parse()) return false;
    tokens = parser.GetTokens();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  UString text = rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  TBook book;
  for (int32_t r = 0; r < 5; ++r) book.Values[{r, 0}] = TSingleFormulaValue::Create(r + 1.5);
  book.Values[{0, 1}] = TSingleFormulaValue::Create(u"Apple");
  book.Values[{1, 1}] = TSingleFormulaValue::Create(true);
  book.Values[{2, 1}] = TSingleFormulaValue::Create(TVzFormulaErrorValue::ErrDiv0);

  TCell fuzzed, reader, loop;
  fuzzed.Row = 0, fuzzed.Col = 2;
  reader.Row = 1, reader.Col = 2;
  loop.Row = 2, loop.Col = 2;
  if (!Parse(text, 0, 2, fuzzed.Tokens)) return 0;
  Parse(u"=C1&C3", 1, 2, reader.Tokens);
  Parse(u"=IF(ISERROR(C2),1,C2)", 2, 2, loop.Tokens);
  book.Formulas[{0, 2}] = &fuzzed;
  book.Formulas[{1, 2}] = &reader;
  book.Formulas[{2, 2}] = &loop;

  TFormulaCache cache;
  cache.Add(&reader);
  cache.Add(&fuzzed);
  cache.Add(&loop);
  // Each evaluation gets a smaller item budget than a workbook's: the budget's behaviour is what
  // is checked, and at the full one a 30-byte formula of array operations over a large range
  // takes this instrumented build longer than its time limit (about 4 us an item here), once for
  // each evaluation of the formula that gets as far as its budget.
  TUnsupportedFormulaList notices;
  TCalcState state(&notices, TCalcState::kMaxWhatIfReads, kMaxEvaluationItems / 256);
  cache.Recalc(book, 0, state);
  for (TCell* cell : {&fuzzed, &reader, &loop}) {
    if (cell->Recalculating) abort();
    if (!cell->Recalculated && !state.IsUnsupported(cell)) abort();
  }
  return 0;
}
