#pragma once

#include "workbook/formula/FormulaTokens.h"

/// The cell lists ptgMemArea tokens carry after a formula's tokens.
struct TMemAreaLists {
  /// Makes each memory area's cell list again from the references its subexpression covers once
  /// they were arranged: `before` is the same list as read, before the arrange operations (token
  /// for token). A memory area whose references did not change keeps its list as stored;
  /// references that became #REF! leave it. Raises ETokenException when a memory area's size does
  /// not end on a token of the list (its subexpression cannot be told).
  static void Remake(TParsedTokenList& tokens, const TParsedTokenList& before);
};
