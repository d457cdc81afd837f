#pragma once
// Reference maintenance: after cells are inserted, deleted, copied or moved, or names are
// deleted, every formula is rewritten so that it still points at the same cells (or at #REF! when
// those cells are gone). References hold absolute sheet coordinates with relative flags, so moving
// the formula itself changes nothing; copying it shifts its relative parts.

#include <cstdint>

#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaTokens.h"

// The operations themselves are TTokenManipulator's (FormulaBiff8.h).

/// What an arrange operation needs of the copy context.
struct TArrangeInfo {
  int32_t InsSheet = -1;      // 0-based sheet whose cells change
  int32_t FormulaSheet = -1;  // 0-based sheet the formula lives on (-1: a global name)
  const IFormulaReferences* References = nullptr;  // resolves the sheets of 3-D references
  bool SemiAbsolute = false;  // the caller's flag, kept for callers that pass it through
};

/// The name-deletion bookkeeping a formula reports to and is renumbered by.
class IDeletedRanges {
 public:
  virtual ~IDeletedRanges() = default;
  /// False during the marking pass, true during the rewrite pass.
  virtual bool GetUpdate() const = 0;
  /// Marks the name at 0-based position `index` as used.
  virtual void Reference(int32_t index) = 0;
  /// Deleted names at positions 0..index: a kept reference to `index` moves down by it.
  virtual int32_t Offset(int32_t index) const = 0;
};
