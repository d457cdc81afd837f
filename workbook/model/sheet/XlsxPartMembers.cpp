#include "workbook/model/sheet/XlsxPartMembers.h"

const TXlsxQueryTable* TXlsxQueryTableList::FindOfTable(int32_t tableId) const {
  for (const auto& query : *this)
    if (query->TableId == tableId) return query.get();
  return nullptr;
}
