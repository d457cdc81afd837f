// The query tables of an XLS sheet following edits of its cells.

#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsSortData.h"

namespace {

// QSI: flags, the table format, more flags and 4 reserved bytes, then the name (a string with a
// 16-bit length).
constexpr int32_t kQsiNameAt = 10;
constexpr const char16_t* kWhat = u"query tables";

}  // namespace

bool TQueryTableList::IsQueryRecord(const TxBaseRecord& record) {
  switch (record.Id) {
    case 0x00DC:  // DBQUERY: where the query reads and how
    case 0x00CD:  // SXSTRING: a text of the query (connection, command)
    case 0x0802:  // QSISXTAG: the query table's tag
    case 0x0803:  // DBQUERYEXT: more of the connection
    case 0x0804:  // EXTSTRING: a longer text of the connection
    case 0x0805:  // TXTQRY: the settings of a text import
    case 0x0806:  // QSIR: how the fields are refreshed
    case 0x0807:  // QSIF: one field
    case 0x080A:  // OLEDBCONN: an OLE DB connection
    case 0x0864:  // SXADDL: additions of a newer version
    case 0x0881:  // SXADDL12: the same, newer still
      return true;
    case TSortDataLayout::kId:
      return TSortDataLayout::Kind(record) == TSortDataLayout::kSortQuery;
    default:
      return false;
  }
}

void TQueryTableList::CheckMovable() const { TSortAndFilter::CheckSortStates(*this, kWhat); }

void TQueryTableList::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  TSortAndFilter::FollowSortStates(*this, range, rows, cols, kWhat);
}

void TQueryTableList::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  TSortAndFilter::FollowSortStatesMoved(*this, range, rowOffset, colOffset, kWhat);
}

std::vector<UString> TQueryTableList::CellNames() const {
  std::vector<UString> names;
  for (const auto& r : records_) {
    if (r->Id != kQsi) continue;
    UString name;
    if (r->Get_DataSize() >= kQsiNameAt + 3) {
      const int64_t size = StrOps::GetSimpleString(true, r->Data, kQsiNameAt, false, 0, name);
      if (kQsiNameAt + size > r->Get_DataSize()) name.clear();
    }
    names.push_back(std::move(name));
  }
  return names;
}
