#pragma once
// The value of a formula cell as the engine hands it out and takes it in: the formula text (with
// its leading "="), the result cached when the file was last calculated, and the extent of an
// array formula.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/core/FormulaValue.h"

/// The extent of an array formula, stored so that the all-zero span is a single cell that is its
/// own top-left cell.
struct TFormulaSpan {
  int32_t RowCountMinus1 = 0;
  int32_t ColCountMinus1 = 0;
  bool NotTopLeft = false;

  /// One row, one column, top-left.
  static TFormulaSpan Create() { return TFormulaSpan{}; }
  static TFormulaSpan Create(int32_t rows, int32_t cols, bool isTopLeft) {
    return TFormulaSpan{rows - 1, cols - 1, !isTopLeft};
  }

  int32_t Get_RowSpan() const { return RowCountMinus1 + 1; }
  void Set_RowSpan(int32_t value) { RowCountMinus1 = value - 1; }
  int32_t Get_ColSpan() const { return ColCountMinus1 + 1; }
  void Set_ColSpan(int32_t value) { ColCountMinus1 = value - 1; }
  bool Get_IsTopLeft() const { return !NotTopLeft; }
  void Set_IsTopLeft(bool value) { NotTopLeft = !value; }
  /// At most one row and one column (a span set to 0 rows still counts as one cell).
  bool Get_IsOneCell() const { return Get_RowSpan() <= 1 && Get_ColSpan() <= 1; }

  bool Equals(const TFormulaSpan& other) const {
    return Get_RowSpan() == other.Get_RowSpan() && Get_ColSpan() == other.Get_ColSpan() &&
           Get_IsTopLeft() == other.Get_IsTopLeft();
  }
  friend bool operator==(const TFormulaSpan& a, const TFormulaSpan& b) { return a.Equals(b); }
  friend bool operator!=(const TFormulaSpan& a, const TFormulaSpan& b) { return !a.Equals(b); }
};

/// A formula cell's value. An empty Text marks the absence of a formula (Null).
struct TFormula {
  TSingleFormulaValue Result;
  UString Text;
  TFormulaSpan Span;

  static TFormula Create() { return TFormula{}; }
  static TFormula Create(UString text) {
    return TFormula{TSingleFormulaValue::Empty(), std::move(text), {}};
  }
  static TFormula Create(UString text, const TSingleFormulaValue& result) {
    return TFormula{result, std::move(text), {}};
  }
  static TFormula Create(UString text, const TSingleFormulaValue& result,
                         const TFormulaSpan& span) {
    return TFormula{result, std::move(text), span};
  }
  /// A formula without text.
  static TFormula Null() { return TFormula{}; }

  void Set_Text(UString text) { Text = std::move(text); }

  /// Same span and same text (case-sensitive); the cached results take no part.
  bool Equals(const TFormula& other) const { return Span == other.Span && Text == other.Text; }
  friend bool operator==(const TFormula& a, const TFormula& b) { return a.Equals(b); }
  friend bool operator!=(const TFormula& a, const TFormula& b) { return !a.Equals(b); }
};
