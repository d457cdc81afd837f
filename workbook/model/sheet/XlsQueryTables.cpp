// The query tables of an XLS sheet following edits of its cells.

#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace {

// QSI: flags, the table format, more flags and 4 reserved bytes, then the name (a string with a
// 16-bit length).
constexpr int32_t kQsiNameAt = 10;
constexpr const char16_t* kWhat = u"query tables";

}  // namespace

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
