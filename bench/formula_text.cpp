// A million formula texts of the kinds statement workbooks hold (cell arithmetic, SUM over a
// column, IF with text, VLOOKUP into another sheet, ROUND), parsed into tokens, written as BIFF8
// bytes and rendered back to text. Reports formulas per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"

namespace {

// Two sheets and the EXTERNSHEET entries the formulas make; no names.
class TBenchReferences : public IFormulaReferences {
 public:
  int32_t SheetCount() const override { return 2; }
  UString SheetName(int32_t sheet) const override { return sheet == 0 ? u"Sheet1" : u"Rates"; }
  int32_t FindSheet(UStringView name) const override {
    return rtl::SameTextAscii(name, u"Sheet1") ? 0 : rtl::SameTextAscii(name, u"Rates") ? 1 : -1;
  }
  // The index is the sheet's own number, so each entry covers exactly one sheet. Any index but 0
  // or 1 gets the default-constructed info.
  TXtiInfo GetXti(int32_t xti) const override {
    TXtiInfo info;
    if (xti < 0 || xti > 1) return info;
    info.Kind = TXtiInfo::TKind::Local;
    info.FirstSheet = info.LastSheet = xti;
    return info;
  }
  // Nothing is stored: a one-sheet range answers with its sheet number, which GetXti maps straight
  // back. For Rates, FindSheet gives 1, this returns 1, and GetXti(1) names sheet 1 again. A range
  // over two different sheets gets -1.
  int32_t AddLocalXti(int32_t first, int32_t last) override { return first == last ? first : -1; }
  UString ExternNameText(int32_t, int32_t) const override { return {}; }
  bool AddAddInName(UStringView, int32_t&, int32_t&) override { return false; }
};

std::vector<UString> MakeFormulas(size_t count) {
  std::vector<UString> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Rows run from 2 to 60001, inside BIFF8's 65,536. As 60,000 is a multiple of 6, a row meets
    // the same kind of formula on every pass, so texts repeat after 60,000: i = 0 and i = 60000
    // both give B2+C2*2.
    std::string r = std::to_string(i % 60000 + 2);
    std::string f;
    switch (i % 6) {
      case 0:
        f = "B" + r + "+C" + r + "*2";
        break;
      case 1:
        f = "SUM($D$2:D" + r + ")";
        break;
      case 2:
        f = "IF(E" + r + ">0,E" + r + ",\"Withdrawal\")";
        break;
      case 3:
        f = "VLOOKUP(A" + r + ",Rates!$A$1:$C$500,3,FALSE)";
        break;
      case 4:
        f = "ROUND(F" + r + "*1.075,2)-G" + r;
        break;
      default:
        // With i = 5 this gives IF(AND(H7<>"",I7>=0),H7&" "&TEXT(I7,"0.00"),"").
        f = "IF(AND(H" + r + "<>\"\",I" + r + ">=0),H" + r + "&\" \"&TEXT(I" + r +
            ",\"0.00\"),\"\")";
        break;
    }
    out.push_back(rtl::FromAscii(f));
  }
  return out;
}

void BM_ParseAndRenderMillionFormulas(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::vector<UString> formulas = MakeFormulas(count);
  TBenchReferences refs;
  TFormulaContext context{nullptr, &refs};
  size_t bytes = 0;
  for (auto _ : state) {
    // Reset on each iteration, so the counter reports the size of one pass however many are run.
    bytes = 0;
    for (size_t i = 0; i < formulas.size(); ++i) {
      // One less than the row number written in the text: 1 for B2+C2*2. The parser and the
      // renderer must get the same row and column, or relative references would be resolved
      // against different cells.
      const int32_t row = static_cast<int32_t>(i % 60000) + 1;
      TFormulaConvertTextToInternal parser(context, 0, true, formulas[i]);
      parser.SetStartForRelativeRefs(row, 10);
      parser.Parse();
      TParsedTokenList tokens = parser.GetTokens();
      bytes += static_cast<size_t>(TTokenManipulator::TotalSizeWithArray(tokens));
      UString text = TFormulaConvertInternalToText::AsString(tokens, context, false, row, 10);
      // The text is otherwise unused; this keeps the rendering from being optimized away.
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["formulas"] = static_cast<double>(count);
  state.counters["biff8_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ParseAndRenderMillionFormulas)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
