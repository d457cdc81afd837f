#pragma once

#include "workbook/formula/FormulaTokens.h"

/// The cell lists ptgMemArea tokens carry after a formula's tokens.
struct TMemAreaLists {
  /// Makes each memory area's cell list again from the references its subexpression covers once
  /// they were arranged: `before` is the same list as read, before the arrange operations (token
  /// for token). A memory area whose references did not change keeps its list as stored, unless
  /// it had none before (the offset form, placed for a cell); references that became #REF! leave
  /// it, so one whose references all went lists no cells. Raises ETokenException when a memory
  /// area's size does not end on a token of the list (its subexpression cannot be told).
  static void Remake(TParsedTokenList& tokens, const TParsedTokenList& before);

  /// As Remake, for edits that cannot stop half way: a memory area whose subexpression cannot be
  /// told keeps its list as stored. Raises nothing of its own.
  static void Follow(TParsedTokenList& tokens, const TParsedTokenList& before);

  /// Whether the tokens hold a memory area (either form), whose list an edit may have to remake:
  /// lists without one need no copy kept for Follow.
  static bool Holds(const TParsedTokenList& tokens);

 private:
  static void RemakeLists(TParsedTokenList& tokens, const TParsedTokenList& before, bool strict);
};
