/*
 * Feeds the formula calculation from memory, so that tests can place values and formulas and
 * recalculate them. SetFormula parses the text, stores the tokens in a cell and adds that cell to
 * its sheet's cache. Recalc then runs the caches in sheet order, and the calculation gets its data
 * back through the ICalcWorkbook methods, above all ReadCell. Tests name cells by A1 text, while
 * storage and the interface use zero-based rows and columns. Results, flags and the counters for
 * stores and reads stay in public fields for tests to inspect.
 */
#pragma once
// A workbook the calculation can read: sheets of cells held in maps, formula cells made from
// formula text, one formula cache per sheet, defined names with formulas, hidden rows, both date
// systems and the number-format renderer with English (United States) settings.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/formula/FakeFormulaWorkbook.h"
#include "workbook/core/CellAddress.h"
#include "workbook/formula/FormulaCache.h"
#include "workbook/formula/FormulaCalc.h"
#include "workbook/formula/FormulaText.h"

// Holds state and calculates nothing itself. The fields are public so that a test can prepare them
// and look at them directly.
class TTestFormulaCell : public IFormulaCell {
 public:
  TParsedTokenList Tokens;
  // Filled only on the anchor of an array formula. On other cells it is null, and
  // GetArrayFormulaTokens then returns null with both sizes 0.
  std::unique_ptr<TParsedTokenList> ArrayTokens;
  int32_t ArrayRows = 0, ArrayCols = 0;
  int32_t Row = 0, Col = 0;
  TSingleFormulaValue Result;
  // Plain storage: storing a result does not set Recalculated, so the caller has to set both flags
  // itself.
  bool Recalculated = false, Recalculating = false;
  int32_t Stores = 0;  // how often a result was stored

  const TParsedTokenList& GetFormulaTokens() const override { return Tokens; }
  const TParsedTokenList* GetArrayFormulaTokens(int32_t& rows, int32_t& cols) const override {
    rows = ArrayRows;
    cols = ArrayCols;
    return ArrayTokens.get();
  }
  int32_t GetFormulaRow() const override { return Row; }
  int32_t GetFormulaCol() const override { return Col; }
  const TSingleFormulaValue& GetFormulaResult() const override { return Result; }
  void SetRecalculatedResult(const TSingleFormulaValue& value) override {
    Result = value;
    ++Stores;
  }
  bool Get_Recalculated() const override { return Recalculated; }
  void Set_Recalculated(bool value) override { Recalculated = value; }
  bool Get_Recalculating() const override { return Recalculating; }
  void Set_Recalculating(bool value) override { Recalculating = value; }
  // Searches the tokens on each call, so the answer follows when a test replaces them.
  bool Get_HasSubtotal() const override { return Tokens.HasFunction(344); }
  // Empties the result only; the flags and the store count keep their values.
  void ClearFormulaResult() override { Result = TSingleFormulaValue::Empty(); }
  /// Set on the anchor of a what-if table.
  std::optional<TCalcWhatIfTable> Table;
  // Leaves the argument untouched when the cell has no table, so callers should read it only after
  // true.
  bool GetWhatIfTable(TCalcWhatIfTable& table) const override {
    if (!Table) return false;
    table = *Table;
    return true;
  }
};

// The first base supplies the context and the name lists that the formula parser works with; the
// second is the interface the calculation calls.
class TCalcTestWorkbook : public TFakeFormulaWorkbook, public ICalcWorkbook {
 public:
  struct TCell {
    // Used only while Formula is null: ReadCell hands out the formula cell first and does not look
    // at this value then.
    TSingleFormulaValue Value;
    std::unique_ptr<TTestFormulaCell> Formula;
  };
  struct TSheet {
    // Keys are zero-based (row, column) pairs, so the map is sorted by row first. GetUsedRange
    // relies on that order.
    std::map<std::pair<int32_t, int32_t>, TCell> Cells;
    std::set<int32_t> HiddenRows;
    // Declared after Cells and therefore destroyed before them, because the cache is given raw
    // pointers to formula cells that Cells owns.
    TFormulaCache Cache;
  };

  explicit TCalcTestWorkbook(int32_t sheetCount = 2) {
    for (int32_t i = 0; i < sheetCount; ++i) {
      // The name list of the base and Sheets grow together, so one index means the same sheet in
      // both.
      sheets.push_back(u"Sheet" + rtl::IntToStr(i + 1));
      Sheets.push_back(std::make_unique<TSheet>());
    }
  }

  std::vector<std::unique_ptr<TSheet>> Sheets;
  std::vector<std::unique_ptr<TParsedTokenList>> NameFormulas;
  TFakeExcelFile File;
  bool AllowCircular = false;
  int32_t MaxPasses = 100;
  double MaxChange = 0.001;
  bool PrecisionAsDisplayed = false;
  /// Number formats of cells by (sheet, row, column); General elsewhere.
  std::map<std::tuple<int32_t, int32_t, int32_t>, UString> NumberFormats;
  // Works on the first sheet only, as the key is built with sheet 0.
  void SetNumberFormat(UStringView a1, UStringView format) {
    int32_t r = 0, c = 0;
    Address(a1, r, c);
    NumberFormats[{0, r, c}] = UString(format);
  }

  static void Address(UStringView a1, int32_t& row, int32_t& col) {
    TCellAddress address = TCellAddress::Create(a1);
    // TCellAddress counts from one and the maps from zero, so B3 becomes row 2, column 1.
    row = address.Get_Row() - 1;
    col = address.Get_Col() - 1;
  }

  void Set(int32_t sheet, UStringView a1, const TSingleFormulaValue& value) {
    int32_t r = 0, c = 0;
    Address(a1, r, c);
    // The index operator creates the cell when it is missing, so a test need not prepare it.
    auto& cell = Sheets[static_cast<size_t>(sheet)]->Cells[{r, c}];
    cell.Formula.reset();
    cell.Value = value;
  }
  void Set(UStringView a1, const TSingleFormulaValue& value) { Set(0, a1, value); }

  TParsedTokenList Parse(int32_t sheet, UStringView text, int32_t row, int32_t col,
                         TFormulaType type = TFormulaType::Cell) {
    TFormulaConvertTextToInternal parser(Context(), sheet, true, UString(text), type);
    // Has to come before Parse, since relative references are worked out from this cell.
    parser.SetStartForRelativeRefs(row, col);
    parser.Parse();
    return parser.GetTokens();
  }

  /// A formula cell from text, joining its sheet's cache.
  TTestFormulaCell& SetFormula(int32_t sheet, UStringView a1, UStringView text,
                               const TSingleFormulaValue& cached = TSingleFormulaValue::Empty()) {
    int32_t r = 0, c = 0;
    Address(a1, r, c);
    return SetFormulaTokens(sheet, r, c, Parse(sheet, text, r, c), cached);
  }
  TTestFormulaCell& SetFormula(UStringView a1, UStringView text,
                               const TSingleFormulaValue& cached = TSingleFormulaValue::Empty()) {
    return SetFormula(0, a1, text, cached);
  }
  TTestFormulaCell& SetFormulaTokens(int32_t sheet, int32_t r, int32_t c, TParsedTokenList tokens,
                                     const TSingleFormulaValue& cached) {
    auto& cell = Sheets[static_cast<size_t>(sheet)]->Cells[{r, c}];
    cell.Formula = std::make_unique<TTestFormulaCell>();
    cell.Formula->Tokens = std::move(tokens);
    cell.Formula->Row = r;
    cell.Formula->Col = c;
    cell.Formula->Result = cached;
    // Comes last, so that the cache is handed a cell whose tokens, position and earlier result are
    // already in place.
    Sheets[static_cast<size_t>(sheet)]->Cache.Add(cell.Formula.get());
    return *cell.Formula;
  }

  /// An array formula over rows x cols from `a1`: every cell an EXP token, the anchor the array.
  void SetArrayFormula(int32_t sheet, UStringView a1, int32_t rows, int32_t cols,
                       UStringView text) {
    int32_t r = 0, c = 0;
    Address(a1, r, c);
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        TParsedTokenList exp;
        // Each cell points back to the anchor's zero-based position. A 2 x 3 array gives six such
        // cells, the anchor among them.
        exp.Add(TExp_Token::Create(r, c));
        SetFormulaTokens(sheet, r + i, c + j, std::move(exp), TSingleFormulaValue::Empty());
      }
    // The loop above creates the anchor's formula, so rows and cols must both be at least 1 and
    // this step must follow it.
    auto& anchor = *Sheets[static_cast<size_t>(sheet)]->Cells[{r, c}].Formula;
    anchor.ArrayTokens =
        std::make_unique<TParsedTokenList>(Parse(sheet, text, r, c, TFormulaType::Array));
    anchor.ArrayTokens->SetArrayFormula(true);
    anchor.ArrayRows = rows;
    anchor.ArrayCols = cols;
  }

  void DefineName(UStringView name, UStringView text) {
    // The name and its formula are appended to two lists that share one index, the one
    // GetNameTokens receives. Relative references in the formula are read as seen from A1.
    names.push_back(TName{UString(name), -1});
    NameFormulas.push_back(
        std::make_unique<TParsedTokenList>(Parse(-1, text, 0, 0, TFormulaType::Name)));
  }

  TTestFormulaCell* FormulaAt(int32_t sheet, UStringView a1) {
    int32_t r = 0, c = 0;
    Address(a1, r, c);
    auto& cells = Sheets[static_cast<size_t>(sheet)]->Cells;
    // Uses find so that asking does not create a cell. The result is null both for a missing cell
    // and for one that holds a constant.
    auto it = cells.find({r, c});
    return it == cells.end() ? nullptr : it->second.Formula.get();
  }

  void Recalc(TCalcState& state) {
    for (size_t s = 0; s < Sheets.size(); ++s)
      Sheets[s]->Cache.Recalc(*this, static_cast<int32_t>(s), state);
  }

  // ICalcWorkbook
  IFormulaCell* ReadCell(int32_t sheet, int32_t row, int32_t col,
                         TSingleFormulaValue& value) override {
    // Counts each call, including those for missing sheets or cells, so tests can measure how
    // often the calculation reads.
    ++Reads;
    if (sheet < 0 || static_cast<size_t>(sheet) >= Sheets.size()) {
      value = TSingleFormulaValue::Empty();
      return nullptr;
    }
    auto& cells = Sheets[static_cast<size_t>(sheet)]->Cells;
    auto it = cells.find({row, col});
    if (it == cells.end()) {
      value = TSingleFormulaValue::Empty();
      return nullptr;
    }
    // For a formula cell the value argument stays untouched, and the caller takes the result from
    // the returned cell. In the other cases null is returned and the value is set, to empty when
    // there is no such cell.
    if (it->second.Formula) return it->second.Formula.get();
    value = it->second.Value;
    return nullptr;
  }
  bool GetUsedRange(int32_t sheet, int32_t& firstRow, int32_t& firstCol, int32_t& lastRow,
                    int32_t& lastCol) override {
    if (sheet < 0 || static_cast<size_t>(sheet) >= Sheets.size()) return false;
    auto& cells = Sheets[static_cast<size_t>(sheet)]->Cells;
    if (cells.empty()) return false;
    // The first and last keys give the row limits, but columns are not sorted across rows and need
    // the loop. Cells B2 and A5 have keys (1, 1) and (4, 0), which gives rows 1 to 4 and columns 0
    // to 1.
    firstRow = cells.begin()->first.first;
    lastRow = cells.rbegin()->first.first;
    firstCol = INT32_MAX;
    lastCol = -1;
    for (const auto& [key, cell] : cells) {
      firstCol = std::min(firstCol, key.second);
      lastCol = std::max(lastCol, key.second);
    }
    return true;
  }
  // There is no range check here, unlike in ReadCell, so the sheet must be a valid index.
  bool IsRowHidden(int32_t sheet, int32_t row) override {
    return Sheets[static_cast<size_t>(sheet)]->HiddenRows.contains(row);
  }
  bool Get_Dates1904() const override { return File.Dates1904; }
  bool Get_AllowCircularReferences() const override { return AllowCircular; }
  void Get_IterationLimits(int32_t& maxPasses, double& maxChange) const override {
    maxPasses = MaxPasses;
    maxChange = MaxChange;
  }
  bool Get_PrecisionAsDisplayed() const override { return PrecisionAsDisplayed; }
  UString GetCellNumberFormat(int32_t sheet, int32_t row, int32_t col) override {
    auto it = NumberFormats.find({sheet, row, col});
    return it == NumberFormats.end() ? UString() : it->second;
  }
  TFormulaContext GetFormulaContext() override { return Context(); }
  const TParsedTokenList* GetNameTokens(int32_t index) override {
    if (index < 0 || static_cast<size_t>(index) >= NameFormulas.size()) return nullptr;
    return NameFormulas[static_cast<size_t>(index)].get();
  }
  UString FormatValue(const TFormatInput& value, UStringView format) override {
    // Fixed English settings keep the formatted text the same whatever the regional settings of
    // the machine.
    TNumberFormatRenderer renderer(&File, rtl::TFormatSettings::EnglishUS());
    UString out;
    renderer.Render(value, format, out);
    return out;
  }

  int64_t Reads = 0;
};
