// The query tables of an XLS sheet following edits of its cells.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>

#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsSortData.h"

namespace {

// QSI: flags, the table format, more flags and 4 reserved bytes, then the name (a string with a
// 16-bit length).
constexpr int32_t kQsiNameAt = 10;
constexpr const char16_t* kWhat = u"query tables";
// QSISXTAG: the future-record head, whether it tags a pivot table (1) or a query table (0),
// flags, 4 reserved bytes, two version bytes, the name's offset and a reserved byte, then the
// name of the pivot table or query table it tags.
constexpr uint16_t kQsiSxTag = 0x0802;
constexpr int32_t kTagKindAt = 4;
constexpr int32_t kTagNameAt = 16;

// The name a record of `id` gives at `at` (a string with a 16-bit length); nothing when the
// record is too short for it.
std::optional<UString> NameAt(const TxBaseRecord& r, int32_t at) {
  if (r.Get_DataSize() < at + 3) return std::nullopt;
  UString name;
  const int64_t size = StrOps::GetSimpleString(true, r.Data, at, false, 0, name);
  if (at + size > r.Get_DataSize()) return std::nullopt;
  return name;
}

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
  for (const auto& r : records_)
    if (r->Id == kQsi) names.push_back(NameAt(*r, kQsiNameAt).value_or(UString()));
  return names;
}

std::vector<bool> TQueryTableList::FieldsHeld() const {
  std::vector<bool> held;
  for (const auto& r : records_) {
    if (r->Id == kQsi)
      held.push_back(false);
    else if (IsFieldRecord(*r) && !held.empty())
      held.back() = true;
  }
  return held;
}

TQueryTableList::TFieldSpan TQueryTableList::FieldSpanOf(size_t table) const {
  // The records of the table-th QSI's block.
  size_t at = 0, seen = 0;
  for (; at < records_.size(); ++at)
    if (records_[at]->Id == kQsi && seen++ == table) break;
  TFieldSpan span;
  if (at == records_.size()) return span;
  size_t end = at + 1;
  while (end < records_.size() && records_[end]->Id != kQsi) ++end;
  size_t fieldRecords = 0;
  for (size_t i = at + 1; i < end; ++i) {
    if (!IsFieldRecord(*records_[i])) continue;
    if (fieldRecords++ == 0) span.First = i;
  }
  span.Count = fieldRecords;
  return span;
}

std::optional<TXlsQueryFields> TQueryTableList::FieldsOf(size_t table) const {
  const TFieldSpan span = FieldSpanOf(table);
  if (span.Count == 0) return std::nullopt;
  std::vector<const TxBaseRecord*> records;
  for (size_t i = span.First; i < span.First + span.Count && i < records_.size(); ++i) {
    // Field records apart from one another do not read as one list.
    if (!IsFieldRecord(*records_[i])) return std::nullopt;
    records.push_back(records_[i].get());
  }
  if (records.size() != span.Count) return std::nullopt;
  return TXlsQueryFields::Read(records);
}

bool TQueryTableList::FollowColumns(size_t table, const TXlsCellRange& cells, int32_t at,
                                    int32_t cols) {
  std::optional<TXlsQueryFields> fields = FieldsOf(table);
  if (!fields || cols == 0) return false;
  const int64_t width = static_cast<int64_t>(cells.Right) - cells.Left + 1;
  const auto count = static_cast<int64_t>(fields->Fields().size());
  // Where the first field's column stands: the extra columns lie inside the cells unless there
  // are just as many columns as fields.
  int64_t first = cells.Left;
  if (width != count) {
    if (width != fields->ExtraLeft() + count + fields->ExtraRight()) return false;
    first += fields->ExtraLeft();
  }
  // Positions are counted from the first field's column: negative ones are extra columns on
  // the left, those from `count` on extra columns on the right.
  bool followed = false;
  if (cols > 0) {
    const int64_t before = at - first;
    if (before < 0)
      followed = fields->AddExtraColumns(true, cols);
    else if (before > count)
      followed = fields->AddExtraColumns(false, cols);
    else
      followed = fields->Insert(static_cast<size_t>(before), static_cast<size_t>(cols));
  } else {
    const int64_t from = std::max<int64_t>(at, cells.Left) - first;
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(at) - cols - 1, cells.Right) - first;
    const int64_t left = std::max<int64_t>(0, std::min<int64_t>(to, -1) - from + 1);
    const int64_t right = std::max<int64_t>(0, to - std::max<int64_t>(from, count) + 1);
    const int64_t firstField = std::max<int64_t>(from, 0);
    const int64_t fieldsGoing = std::max<int64_t>(0, std::min(to, count - 1) - firstField + 1);
    followed = from <= to && fields->AddExtraColumns(true, static_cast<int32_t>(-left)) &&
               fields->AddExtraColumns(false, static_cast<int32_t>(-right)) &&
               (fieldsGoing == 0 ||
                fields->Erase(static_cast<size_t>(firstField), static_cast<size_t>(fieldsGoing)));
  }
  if (!followed) return false;
  PutFields(table, *fields);
  return true;
}

namespace {

// The fields of a query filling a table whose columns are now `columns` (left to right): a
// field whose column went goes, and a column without a field takes one added by hand at its
// place. None when the fields would not then fill the columns one each, in order.
std::optional<TXlsQueryFields> ListFieldsAfter(TXlsQueryFields fields,
                                               const std::vector<uint32_t>& columns) {
  const auto isColumn = [&](uint32_t id) {
    return std::find(columns.begin(), columns.end(), id) != columns.end();
  };
  for (size_t i = fields.Fields().size(); i-- > 0;) {
    const uint32_t column = fields.Fields()[i].ListColumn;
    // A field tied to no column cannot be told to have gone with one.
    if (column == 0) return std::nullopt;
    if (!isColumn(column) && !fields.Erase(i, 1)) return std::nullopt;
  }
  for (size_t c = 0; c < columns.size(); ++c) {
    const std::vector<TXlsQueryField>& now = fields.Fields();
    if (c < now.size() && now[c].ListColumn == columns[c]) continue;
    if (std::any_of(now.begin(), now.end(),
                    [&](const TXlsQueryField& f) { return f.ListColumn == columns[c]; }) ||
        !fields.Insert(c, 1, std::span<const uint32_t>(&columns[c], 1)))
      return std::nullopt;  // out of order, or a new field cannot be made
  }
  return fields;
}

}  // namespace

bool TQueryTableList::ListFieldsFollow(uint32_t listId,
                                       const std::vector<uint32_t>& columns) const {
  const std::optional<size_t> table = TableOfList(listId);
  if (!table) return true;
  const std::optional<TXlsQueryFields> fields = FieldsOf(*table);
  return fields && ListFieldsAfter(*fields, columns).has_value();
}

bool TQueryTableList::FollowListColumns(uint32_t listId, const std::vector<uint32_t>& columns) {
  const std::optional<size_t> table = TableOfList(listId);
  if (!table) return false;
  const std::optional<TXlsQueryFields> fields = FieldsOf(*table);
  std::optional<TXlsQueryFields> after = fields ? ListFieldsAfter(*fields, columns) : std::nullopt;
  if (!after) return false;
  PutFields(*table, *after);
  return true;
}

std::optional<size_t> TQueryTableList::TableOfList(uint32_t listId) const {
  std::optional<size_t> found;
  if (listId == 0) return found;  // the mark of a query filling no table
  const size_t count = CellNames().size();
  for (size_t table = 0; table < count; ++table) {
    const std::optional<TXlsQueryFields> fields = FieldsOf(table);
    if (!fields || fields->ListId() != listId) continue;
    if (found) return std::nullopt;
    found = table;
  }
  return found;
}

void TQueryTableList::PutFields(size_t table, const TXlsQueryFields& fields) {
  const TFieldSpan span = FieldSpanOf(table);
  if (span.Count == 0) return;
  std::vector<TRecordPtr<TxBaseRecord>> made = fields.Records();
  const auto place = records_.begin() + static_cast<std::ptrdiff_t>(span.First);
  records_.erase(place, place + static_cast<std::ptrdiff_t>(span.Count));
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(span.First),
                  std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
}

void TQueryTableList::RemoveTables(const std::vector<bool>& going) {
  // Records before the first QSI belong to no query table and stay.
  size_t table = 0;
  bool inGoing = false;
  std::erase_if(records_, [&](const TRecordPtr<TxBaseRecord>& r) {
    if (r->Id == kQsi) {
      inGoing = table < going.size() && going[table];
      ++table;
    }
    return inGoing;
  });
}

void TQueryTableList::AdoptTags(TSheetObjectRecords& others) {
  // The query tables by the names of their QSI records: a name two of them share tells nothing.
  struct TBlock {
    bool Tagged = false;
    TRecordPtr<TxBaseRecord> Adopted;
  };
  std::vector<TBlock> blocks;
  std::map<UString, size_t> byName;
  constexpr size_t kShared = SIZE_MAX;
  for (const auto& r : records_) {
    if (r->Id == kQsi) {
      blocks.emplace_back();
      if (const std::optional<UString> name = NameAt(*r, kQsiNameAt); name && !name->empty()) {
        const auto [at, added] = byName.emplace(*name, blocks.size() - 1);
        if (!added) at->second = kShared;
      }
    } else if (r->Id == kQsiSxTag && !blocks.empty()) {
      blocks.back().Tagged = true;
    }
  }
  if (byName.empty() || others.IndexOf(kQsiSxTag) < 0) return;
  for (auto& r : others.TakeAll()) {
    if (r->Id == kQsiSxTag && r->Get_DataSize() >= kTagNameAt &&
        (r->Data[kTagKindAt] | (r->Data[kTagKindAt + 1] << 8)) == 0) {
      const std::optional<UString> name = NameAt(*r, kTagNameAt);
      const auto found = name ? byName.find(*name) : byName.end();
      if (found != byName.end() && found->second != kShared) {
        TBlock& block = blocks[found->second];
        if (!block.Tagged) {
          block.Tagged = true;
          block.Adopted = std::move(r);
          continue;
        }
      }
    }
    others.Add(std::move(r));
  }
  // Each adopted tag goes behind the last record of its query table.
  std::vector<TRecordPtr<TxBaseRecord>> arranged;
  arranged.reserve(records_.size() + blocks.size());
  size_t block = 0;
  for (auto& r : records_) {
    if (r->Id == kQsi && block > 0 && blocks[block - 1].Adopted)
      arranged.push_back(std::move(blocks[block - 1].Adopted));
    if (r->Id == kQsi) ++block;
    arranged.push_back(std::move(r));
  }
  if (block > 0 && blocks[block - 1].Adopted)
    arranged.push_back(std::move(blocks[block - 1].Adopted));
  records_ = std::move(arranged);
}
