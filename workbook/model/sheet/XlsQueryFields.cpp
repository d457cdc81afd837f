// The field records of an XLS query table, read, edited and written again.

#include "workbook/model/sheet/XlsQueryFields.h"

#include <algorithm>
#include <set>

#include "workbook/core/VzByteWriter.h"
#include "workbook/core/VzBytes.h"

namespace {

// QSIR: a 12-byte future-record header (its id, flags, 8 reserved bytes); the size of the fixed
// part from here on and of each QSIF's fixed part (from its start); option bits; the field
// count, the deleted-field count and the next field's id; the extra columns left and right of
// the fields; a list id; then maybe the query table's name.
constexpr size_t kQsirHeader = 12;
constexpr size_t kQsirSizeAt = 12;
constexpr size_t kQsifSizeAt = 14;
constexpr size_t kFieldCountAt = 20;
constexpr size_t kDeletedCountAt = 24;
constexpr size_t kNextIdAt = 28;
constexpr size_t kExtraLeftAt = 32;
constexpr size_t kExtraRightAt = 34;
// The fixed part as written here (the list id included) and as far as it must go to be read.
constexpr uint16_t kQsirFixedWritten = 28;
constexpr size_t kQsirFixedRead = 24;
// QSIF: a 4-byte future-record header (its id, flags), flags, 2 reserved bytes, the field's id,
// a list index, then maybe the field's name.
constexpr size_t kQsifFlagsAt = 4;
constexpr size_t kFieldIdAt = 8;
constexpr size_t kListColumnAt = 12;
constexpr size_t kListIdAt = kQsirHeader + kQsirFixedWritten - 4;
constexpr uint16_t kQsifFixedWritten = 16;
constexpr uint16_t kFieldUserInserted = 0x0001;
// The most data one record holds; the field records are never continued.
constexpr size_t kQueryFieldRecordMax = 8224;

// The bytes of `d` from `at` on: nothing, or one string (a 16-bit count, an option byte that
// says one or two bytes a character and nothing else, the characters) ending with the data.
// False when they are anything else.
bool ReadTrailingName(TByteSpan d, size_t at, UString& name) {
  name.clear();
  if (at == d.size()) return true;
  if (d.size() - at < 3) return false;
  const size_t count = BitConverter::ToUInt16(d, at);
  const uint8_t options = d[at + 2];
  if ((options & ~1u) != 0) return false;
  const size_t width = (options & 1) ? 2 : 1;
  const size_t first = at + 3;
  if ((d.size() - first) != count * width) return false;
  name.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t c = first + i * width;
    name.push_back(width == 2 ? static_cast<char16_t>(BitConverter::ToUInt16(d, c))
                              : static_cast<char16_t>(d[c]));
  }
  return true;
}

void WriteName(TVzByteWriter& w, UStringView name) {
  const bool wide = std::any_of(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; });
  w.U16(static_cast<uint32_t>(name.size()));
  w.U8(wide ? 1 : 0);
  for (const char16_t c : name) {
    if (wide)
      w.U16(c);
    else
      w.U8(c);
  }
}

TBytes FieldRecord(const TXlsQueryField& field, size_t fixedSize) {
  TVzByteWriter w;
  w.U16(TXlsQueryFields::kQsif);
  w.U16(0);
  w.U16(field.UserInserted ? kFieldUserInserted : 0);
  w.U16(0);
  w.U32(field.Id);
  w.U32(field.ListColumn);
  while (w.Bytes().size() < fixedSize) w.U8(0);
  WriteName(w, field.Name);
  return std::move(w.Bytes());
}

}  // namespace

std::optional<TXlsQueryFields> TXlsQueryFields::Read(std::span<const TxBaseRecord* const> records) {
  if (records.empty() || records[0]->Id != kQsir) return std::nullopt;
  const TxBaseRecord& qsir = *records[0];
  const TByteSpan d(qsir.Data);
  if (qsir.Continue || d.size() < kQsirHeader + kQsirFixedRead ||
      BitConverter::ToUInt16(d, 0) != kQsir)
    return std::nullopt;
  const size_t fixed = BitConverter::ToUInt16(d, kQsirSizeAt);
  if (fixed < kQsirFixedRead || kQsirHeader + fixed > d.size()) return std::nullopt;
  TXlsQueryFields f;
  UString name;
  if (!ReadTrailingName(d, kQsirHeader + fixed, name)) return std::nullopt;
  f.fieldFixedSize_ = BitConverter::ToUInt16(d, kQsifSizeAt);
  f.deletedCount_ = BitConverter::ToUInt32(d, kDeletedCountAt);
  f.nextId_ = BitConverter::ToUInt32(d, kNextIdAt);
  f.extraLeft_ = BitConverter::ToUInt16(d, kExtraLeftAt);
  f.extraRight_ = BitConverter::ToUInt16(d, kExtraRightAt);
  if (fixed >= kQsirFixedWritten) f.listId_ = BitConverter::ToUInt32(d, kListIdAt);
  // The count is a claim: it must match the field records there are.
  if (BitConverter::ToUInt32(d, kFieldCountAt) != records.size() - 1 ||
      f.fieldFixedSize_ < kQsifFixedWritten)
    return std::nullopt;
  std::set<uint32_t> ids;
  for (const TxBaseRecord* r : records.subspan(1)) {
    const TByteSpan q(r->Data);
    if (r->Id != kQsif || r->Continue || q.size() < f.fieldFixedSize_ ||
        BitConverter::ToUInt16(q, 0) != kQsif)
      return std::nullopt;
    TXlsQueryField field;
    field.Id = BitConverter::ToUInt32(q, kFieldIdAt);
    field.UserInserted = (BitConverter::ToUInt16(q, kQsifFlagsAt) & kFieldUserInserted) != 0;
    field.ListColumn = BitConverter::ToUInt32(q, kListColumnAt);
    if (!ReadTrailingName(q, f.fieldFixedSize_, field.Name) || field.Id >= f.nextId_ ||
        !ids.insert(field.Id).second)
      return std::nullopt;
    f.fields_.push_back(std::move(field));
    f.qsifs_.push_back(r->Data);
  }
  f.qsir_ = qsir.Data;
  return f;
}

std::optional<TXlsQueryFields> TXlsQueryFields::Make(UStringView name,
                                                     std::vector<TXlsQueryField> fields,
                                                     uint32_t nextId, uint32_t listId) {
  std::set<uint32_t> ids;
  for (const TXlsQueryField& field : fields)
    if (field.Id >= nextId || !ids.insert(field.Id).second) return std::nullopt;
  TVzByteWriter w;
  w.U16(kQsir);
  while (w.Bytes().size() < kQsirHeader) w.U8(0);
  w.U16(kQsirFixedWritten);
  w.U16(kQsifFixedWritten);
  w.U32(0);  // options
  w.U32(static_cast<uint32_t>(fields.size()));
  w.U32(0);  // deleted fields
  w.U32(nextId);
  w.U16(0);  // extra columns left
  w.U16(0);  // and right
  w.U32(listId);
  if (!name.empty()) WriteName(w, name);
  if (w.Bytes().size() > kQueryFieldRecordMax) return std::nullopt;
  TXlsQueryFields f;
  f.qsir_ = std::move(w.Bytes());
  f.fieldFixedSize_ = kQsifFixedWritten;
  f.nextId_ = nextId;
  f.listId_ = listId;
  for (TXlsQueryField& field : fields) {
    if (listId == 0) field.ListColumn = 0;
    f.qsifs_.push_back(FieldRecord(field, kQsifFixedWritten));
    if (f.qsifs_.back().size() > kQueryFieldRecordMax) return std::nullopt;
    f.fields_.push_back(std::move(field));
  }
  return f;
}

bool TXlsQueryFields::Insert(size_t at, size_t count, std::span<const uint32_t> listColumns) {
  if (at > fields_.size() || count > UINT32_MAX - nextId_) return false;
  // A query filling a table ties each field to the table column it fills: a new field is given
  // its column, which only the table knows.
  const bool tied = listId_ != 0;
  if (tied ? listColumns.size() != count : !listColumns.empty()) return false;
  // Bytes past a field's id (and table column) that some field holds (a list index without a
  // table, more of a newer version) could not be made up for a new one.
  const size_t known = tied ? kListColumnAt + 4 : kFieldIdAt + 4;
  for (const TBytes& q : qsifs_)
    if (std::any_of(q.begin() + static_cast<std::ptrdiff_t>(known), q.begin() + fieldFixedSize_,
                    [](uint8_t b) { return b != 0; }))
      return false;
  for (size_t k = 0; k < count; ++k) {
    TXlsQueryField field;
    field.Id = nextId_++;
    field.UserInserted = true;
    if (tied) field.ListColumn = listColumns[k];
    qsifs_.insert(qsifs_.begin() + static_cast<std::ptrdiff_t>(at + k),
                  FieldRecord(field, fieldFixedSize_));
    fields_.insert(fields_.begin() + static_cast<std::ptrdiff_t>(at + k), std::move(field));
  }
  return true;
}

bool TXlsQueryFields::Erase(size_t at, size_t count) {
  if (at > fields_.size() || count > fields_.size() - at) return false;
  const auto first = static_cast<std::ptrdiff_t>(at);
  const auto last = static_cast<std::ptrdiff_t>(at + count);
  fields_.erase(fields_.begin() + first, fields_.begin() + last);
  qsifs_.erase(qsifs_.begin() + first, qsifs_.begin() + last);
  return true;
}

bool TXlsQueryFields::AddExtraColumns(bool left, int32_t count) {
  int32_t& extra = left ? extraLeft_ : extraRight_;
  const int64_t now = static_cast<int64_t>(extra) + count;
  if (now < 0 || now > UINT16_MAX) return false;
  extra = static_cast<int32_t>(now);
  return true;
}

std::vector<TRecordPtr<TxBaseRecord>> TXlsQueryFields::Records() const {
  std::vector<TRecordPtr<TxBaseRecord>> records;
  TBytes qsir = qsir_;
  BitOps::SetCardinal(qsir, kFieldCountAt, static_cast<int64_t>(fields_.size()));
  BitOps::SetCardinal(qsir, kNextIdAt, nextId_);
  BitOps::SetWord(qsir, kExtraLeftAt, extraLeft_);
  BitOps::SetWord(qsir, kExtraRightAt, extraRight_);
  records.emplace_back(new TxBaseRecord(kQsir, std::move(qsir)));
  for (const TBytes& q : qsifs_) records.emplace_back(new TxBaseRecord(kQsif, q));
  return records;
}
