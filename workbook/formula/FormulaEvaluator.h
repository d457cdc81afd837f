#pragma once
// The evaluator of one token list and the services the function implementations share: reading
// cells, implicit intersection, coercion of values to numbers, texts and Booleans, comparison, and
// walking the cells of references and arrays. Internal to the formula engine.

#include <cstdint>
#include <functional>
#include <span>

#include "workbook/formula/FormulaCalc.h"

class TFormulaEvaluator {
 public:
  TFormulaEvaluator(const TWorkbookInfo& info, TCalcState& state, TCalcStack& stack,
                    bool arrayMode);

  /// Evaluates the tokens and returns the value left on the stack (a reference stays one). Raises
  /// EUnsupportedFormula. When formula cells not yet calculated were read, the result is a
  /// placeholder and Incomplete() is true.
  TCalcValue Evaluate(const TParsedTokenList& tokens);
  bool Incomplete() const { return !state_.pending_.empty(); }

  const TWorkbookInfo& Info() const { return info_; }
  bool ArrayMode() const { return arrayMode_; }
  bool Dates1904() const { return info_.Workbook->Get_Dates1904(); }
  ICalcWorkbook& Workbook() const { return *info_.Workbook; }

  // ---- cells

  /// The value of a cell as formulas see it (a formula cell's current result). `hasSubtotal`,
  /// when given, tells whether the cell is a formula calling SUBTOTAL.
  TCalcValue ReadCell(int32_t sheet, int32_t row, int32_t col, bool* hasSubtotal = nullptr);
  /// Clips an area of one sheet to the cells the sheet holds; false when nothing is left.
  bool ClipToUsed(int32_t sheet, TCalcArea& area);
  /// Calls `visit(value, sheet, row, col)` for the cells that may hold something (the area clipped
  /// to each sheet's used range), row by row; `visit` returns false to stop.
  void ForEachCell(const TCalcArea& area,
                   const std::function<bool(const TCalcValue&, int32_t, int32_t, int32_t)>& visit);

  /// Counts `items` (cells read, array items made) against this evaluation's budget. A formula
  /// past it cannot be calculated (EUnsupportedFormula): it keeps the result the file stored.
  void Spend(int64_t items);

  // ---- values

  /// One value: a reference gives the cell the formula's row or column meets (implicit
  /// intersection; #VALUE! when none), an array its first item; scalars stay.
  TCalcValue Scalar(const TCalcValue& value);
  /// An array of the value: a reference's cells, an array as it is, a scalar as 1 x 1. A
  /// reference to more than one area or sheet gives #VALUE! as a 1 x 1 array.
  std::shared_ptr<const TCalcArray> ToArray(const TCalcValue& value);
  /// True when a value-taking position receives several values (an array, or a reference of the
  /// array class, or any reference in an array formula).
  bool IsArrayArgument(const TCalcValue& value) const;

  /// A scalar as a number: Empty and Missing 0, Booleans 1 or 0, texts read as numbers or dates.
  /// False with `error` set (the value's own error, or #VALUE!).
  bool ToNumber(const TCalcValue& scalar, double& out, TCalcValue& error) const;
  /// A scalar as text: numbers in the general form, Booleans as TRUE/FALSE.
  bool ToText(const TCalcValue& scalar, UString& out, TCalcValue& error) const;
  /// A scalar as a Boolean: numbers are true unless 0; texts "TRUE"/"FALSE" (any case).
  bool ToBoolean(const TCalcValue& scalar, bool& out, TCalcValue& error) const;
  /// A text read as a number (also percentages and dates); false when it is none.
  bool TextToNumber(UStringView text, double& out) const;

  /// The general text of a number, as concatenation shows it.
  static UString NumberText(double value);
  /// Orders two scalars as comparison operators do: numbers < texts < Booleans, Empty meeting
  /// each kind as its zero, texts without regard to case. Returns -1, 0 or 1.
  static int32_t Compare(const TCalcValue& a, const TCalcValue& b);

 private:
  struct TJump;
  void Run(const TParsedTokenList& tokens, int32_t depth);
  void BuildJumps(const TParsedTokenList& tokens, std::vector<TJump>& jumps) const;
  TCalcValue Operand(const TBaseParsedToken& token, int32_t depth);
  TCalcValue NameValue(int32_t nameIndex, int32_t depth);
  void ApplyBinary(uint8_t op);
  void ApplyUnary(uint8_t op);
  void CallFunction(const TBaseParsedToken& token);
  TCalcValue ResolveArea(const TBaseParsedToken& token, bool is3d, bool relative);
  void MarkCircular(IFormulaCell& cell, int32_t sheet);
  TCalcValue CellResult(const IFormulaCell& cell) const;

  TWorkbookInfo info_;
  TCalcState& state_;
  std::vector<TCalcValue>& stack_;
  bool arrayMode_;
  int64_t itemsLeft_;
};

/// `value` rounded to `digits` decimals (negative: to tens, hundreds...), halves away from zero,
/// on its 15 significant digits as ROUND does (FormulaFunctionsCalc.cpp).
double RoundToDecimals(double value, int32_t digits);

/// The function implementations (FormulaFunctionsCalc.cpp). Sets `result` and returns true when
/// the engine calculates the function `id`; false when it does not.
bool CalculateFunction(TFormulaEvaluator& ev, int32_t id, std::span<TCalcValue> args,
                       TCalcValue& result);
