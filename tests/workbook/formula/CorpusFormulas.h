#pragma once
// Formula expressions of the corpus workbooks, read straight from their BIFF8 record streams: the
// FORMULA, ARRAY, SHRFMLA and NAME records of every BIFF8 file, with the cell they belong to.

#include <memory>
#include <string>
#include <vector>

#include "tests/workbook/formula/FakeFormulaWorkbook.h"
#include "workbook/core/VzBytes.h"

struct TCorpusFormula {
  std::string file;
  uint16_t recordId = 0;
  int32_t sheet = -1;  // 0-based sheet section; -1 in the globals
  int32_t row = -1, col = -1;
  TBytes record;          // the record data
  int32_t exprStart = 0;  // where the expression's token bytes start
  int32_t cce = 0;        // token bytes
  int32_t exprEnd = 0;    // end of the expression with its extra data as far as the record knows
  std::shared_ptr<TFakeFormulaWorkbook> book;  // sheets, external sheets and names of the file
};

/// Every formula expression of the BIFF8 workbooks in the corpus (empty without the corpus).
const std::vector<TCorpusFormula>& CorpusFormulas();
