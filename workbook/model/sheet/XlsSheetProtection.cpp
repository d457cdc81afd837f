/*
 * Converts the protection feature records between bytes and values, writes a sheet's protection,
 * and edits the cell ranges of other features kept as raw records. TFeatHdrRecord::CreateAndCheck
 * picks the record type from the kind word, and protected ranges are decoded by GetProtectedRange
 * and encoded by FeatData, with ReadExactly accepting just the data that survives both unchanged.
 * TSheetProtection saves in two parts, and each save method has a size method that must test the
 * same conditions, or the announced sizes and the written bytes drift apart. TKeptFeatures works
 * on joined data: it first proves that every record can be read, then prepares all results, and
 * only then changes its list.
 */
#include "workbook/model/sheet/XlsSheetProtection.h"

#include <algorithm>

#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// SHEETPROTECTION layout.
constexpr int32_t kIsfOffset = 12;
// The options are a word that follows the four bytes at 15 to 18, which FillFixedData sets.
constexpr int32_t kOptionsOffset = 19;
// 0x44 has bits 2 and 6 set, so GetProtect(2) and GetProtect(6) are true in a new record and the
// other bits are false.
constexpr uint8_t kNewOptions = 0x44;

// FEAT layout: the future record header and the kind (isf), then at 19 the count of ranges, at 21
// the size of the kind's data (0 for protected ranges, whose data is read by its own layout),
// and from 27 the ranges, 8 bytes each (first and last row, first and last column).
constexpr int32_t kFeatCountOffset = 19;
constexpr int32_t kFeatDataSizeOffset = 21;
constexpr int32_t kFeatRefsOffset = 27;
constexpr int32_t kRefSize = 8;
// A bit of the four-byte flags that come right after the ranges; it announces a descriptor behind
// the title.
constexpr uint32_t kHasSecurityDescriptor = 0x01;

bool IsProtectionKind(TByteSpan data) {
  // The length is tested first, so that reading the word at 12 needs no further check. Data under
  // 14 bytes is simply not of this kind.
  return data.size() >= static_cast<size_t>(kIsfOffset + 2) &&
         BitOps::GetWord(data, kIsfOffset) == TFeatHdrRecord::kIsfProtection;
}

[[noreturn]] void FeatError(int64_t offset) { ThrowRecordError(BiffId::kFeat, offset); }

// The range stored at `at` (which the caller checked lies in the data).
TXlsCellRange Ref8At(TByteSpan data, int64_t at) {
  // Rows are stored together and columns together, while Create takes the top left corner and then
  // the bottom right, hence the offsets 0, 4, 2, 6. Only the last row and column are expanded; the
  // first ones are taken as stored.
  return TXlsCellRange::Create(BitOps::GetWord(data, at), BitOps::GetWord(data, at + 4),
                               Biff8Utils::ExpandBiff8Row(BitOps::GetWord(data, at + 2)),
                               Biff8Utils::ExpandBiff8Col(BitOps::GetWord(data, at + 6)));
}

// Appends the stored form of `r`: XLS error 49 or 50 for cells beyond BIFF8 (the model's last
// row and column are written as BIFF8's).
void AppendRef8(TBytes& data, const TXlsCellRange& r) {
  // The range is built aside, so a cell that does not fit throws before any of its bytes reach the
  // data.
  uint8_t ref[kRefSize];
  BitOps::SetWord(ref, 0, Biff8Utils::CheckAndContractBiff8Row(r.Top));
  BitOps::SetWord(ref, 2, Biff8Utils::CheckAndContractBiff8Row(r.Bottom));
  BitOps::SetWord(ref, 4, Biff8Utils::CheckAndContractBiff8Col(r.Left));
  BitOps::SetWord(ref, 6, Biff8Utils::CheckAndContractBiff8Col(r.Right));
  data.insert(data.end(), ref, ref + kRefSize);
}

TBytes TitleBytes(const UString& name) {
  const TExcelString s = TExcelString::Create(nullptr, 2, name, {}, false);
  // CopyToPtr writes into existing storage, so the buffer gets its full size beforehand.
  TBytes bytes(static_cast<size_t>(s.TotalSize()));
  s.CopyToPtr(bytes, 0, true);
  return bytes;
}

// The record data of a protected range; checks every cell against BIFF8 first.
TBytes FeatData(const TProtectedRange& range) {
  // Starting from zeros leaves the data size at 21 as 0, the value that protected ranges carry
  // there.
  TBytes data(kFeatRefsOffset, 0);
  BitOps::SetWord(data, 0, BiffId::kFeat);
  BitOps::SetWord(data, kIsfOffset, TFeatHdrRecord::kIsfProtection);
  BitOps::SetWord(data, kFeatCountOffset, static_cast<int32_t>(range.Ranges.size()));
  for (const TXlsCellRange& r : range.Ranges) AppendRef8(data, r);
  uint8_t head[8];
  // This flag and the block at the end depend on the same test and have to stay in step, since a
  // reader looks for the descriptor only when the flag is set. With one range these eight bytes
  // lie at 35 to 42 and the title starts at 43.
  BitOps::SetCardinal(head, 0, range.SecurityDescriptor.empty() ? 0 : kHasSecurityDescriptor);
  BitOps::SetCardinal(head, 4, range.PasswordHash);
  data.insert(data.end(), head, head + 8);
  const TBytes title = TitleBytes(range.Name);
  data.insert(data.end(), title.begin(), title.end());
  if (!range.SecurityDescriptor.empty()) {
    uint8_t size[4];
    // The descriptor carries its own four-byte length, which GetProtectedRange checks against the
    // bytes left.
    BitOps::SetCardinal(size, 0, static_cast<int64_t>(range.SecurityDescriptor.size()));
    data.insert(data.end(), size, size + 4);
    data.insert(data.end(), range.SecurityDescriptor.begin(), range.SecurityDescriptor.end());
  }
  return data;
}

// The FEAT record of a protected range, going on in CONTINUEFRT records past 8,224 bytes (a
// range list of a thousand ranges or more).
std::unique_ptr<TxBaseRecord> FeatRecord(const TProtectedRange& range) {
  auto record = std::make_unique<TxBaseRecord>(BiffId::kFeat, TBytes());
  // Write fills the empty record and adds continuations as needed. For 1,024 ranges the list takes
  // 8,192 bytes, and with 27 before it and 8 after it that makes 8,227, already past one record.
  TContinuedData::Write(*record, FeatData(range), BiffId::kContinueFrt);
  return record;
}

}  // namespace

// ---- feature headers

TBaseRecord* TFeatHdrRecord::MemberwiseClone() const {
  return CloneRecordAs<TFeatHdrRecord>(*this);
}

std::unique_ptr<TFeatHdrRecord> TFeatHdrRecord::CreateAndCheck(
    int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& cont) {
  // The kind has to be read before the data is moved into the new record.
  if (IsProtectionKind(data)) {
    return std::make_unique<TSheetProtectRecord>(id, std::move(data), cont);
  }
  return std::make_unique<TFeatHdrRecord>(id, std::move(data), cont);
}

TSheetProtectRecord::TSheetProtectRecord(int32_t id, TBytes data,
                                         std::unique_ptr<TContinueRecord>& cont)
    : TFeatHdrRecord(id, std::move(data), cont) {
  // A record cut short is filled up to full size. The default options go in before the copy, so
  // bytes the record does have win: 14 bytes of data leave the options at 0x44, while data
  // reaching byte 19 brings its own.
  if (Data.size() < static_cast<size_t>(kDataSize)) {
    TBytes full(kDataSize, 0);
    full[kOptionsOffset] = kNewOptions;
    std::copy(Data.begin(), Data.end(), full.begin());
    Data = std::move(full);
    // Comes after the copy, so the fixed fields are right whatever the short record held there. It
    // does not touch the options.
    FillFixedData();
  }
}

TSheetProtectRecord::TSheetProtectRecord()
    : TFeatHdrRecord(BiffId::kFeatHdr, TBytes(kDataSize, 0)) {
  FillFixedData();
  Data[kOptionsOffset] = kNewOptions;
}

TBaseRecord* TSheetProtectRecord::MemberwiseClone() const {
  // Overridden again so the copy keeps this type; TSheetProtection::Clone casts its clone to it.
  return CloneRecordAs<TSheetProtectRecord>(*this);
}

void TSheetProtectRecord::FillFixedData() {
  SetWord(0, BiffId::kFeatHdr);
  Data[11] = 0x00;
  // Bytes 12 and 13 are the kind word by which IsProtectionKind recognises the record.
  Data[12] = 0x02;
  Data[13] = 0x00;
  Data[14] = 0x01;
  SetCardinal(15, 0xFFFFFFFF);
}

bool TSheetProtectRecord::GetProtect(int32_t bit) const {
  // The shift binds tighter than the mask: with 0x44, bit 2 gives 0x11 & 1, which is true, and bit
  // 0 gives false.
  return (GetWord(kOptionsOffset) >> bit & 1) != 0;
}

void TSheetProtectRecord::SetProtect(int32_t bit, bool value) {
  const int32_t word = GetWord(kOptionsOffset);
  // Changes one bit and keeps the rest: from 0x44, setting bit 0 gives 0x45 and clearing bit 2
  // gives 0x40. As the options are one word, the bit has to be 0 to 15.
  SetWord(kOptionsOffset, value ? (word | (1 << bit)) : (word & ~(1 << bit)));
}

// ---- protected ranges

bool TSheetProtectUserRangesRecord::IsProtectUserRangeRecord(TByteSpan data) {
  // FEAT and its header keep the kind at the same offset, so one test serves both. It does not
  // look at the record id.
  return IsProtectionKind(data);
}

// Expects the data of the whole record with its continuations joined, because the offsets run on
// past the ranges. Bytes after the last field are not looked at.
TProtectedRange TSheetProtectUserRangesRecord::GetProtectedRange(TByteSpan data) {
  if (data.size() < static_cast<size_t>(kFeatRefsOffset)) FeatError(data.size());
  const int32_t count = BitOps::GetWord(data, kFeatCountOffset);
  const int64_t refsEnd = kFeatRefsOffset + static_cast<int64_t>(count) * kRefSize;
  // Covers the ranges and the eight bytes of flags and hash before anything is reserved or read.
  // One range ends at 35, so at least 43 bytes are needed.
  if (refsEnd + 8 > static_cast<int64_t>(data.size())) FeatError(kFeatRefsOffset);
  TProtectedRange range;
  range.Ranges.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    range.Ranges.push_back(Ref8At(data, kFeatRefsOffset + static_cast<int64_t>(i) * kRefSize));
  const int64_t flags = BitOps::GetCardinal(data, refsEnd);
  range.PasswordHash = static_cast<uint32_t>(BitOps::GetCardinal(data, refsEnd + 4));
  const int64_t titleAt = refsEnd + 8;
  // A BIFF8 string starts with a length word and an option byte, and these must be present before
  // its full size can be worked out.
  if (titleAt + 3 > static_cast<int64_t>(data.size())) FeatError(titleAt);
  const int64_t titleSize = StrOps::GetStrLen(true, data, static_cast<int32_t>(titleAt), false, 0);
  if (titleAt + titleSize > static_cast<int64_t>(data.size())) FeatError(titleAt);
  StrOps::GetSimpleString(true, data, static_cast<int32_t>(titleAt), false, 0, range.Name);
  if (flags & kHasSecurityDescriptor) {
    const int64_t sdAt = titleAt + titleSize;
    if (sdAt + 4 > static_cast<int64_t>(data.size())) FeatError(sdAt);
    const int64_t sdSize = BitOps::GetCardinal(data, sdAt);
    // The size is compared with what is left after its own four bytes, so the copy below cannot
    // run past the end.
    if (sdSize > static_cast<int64_t>(data.size()) - sdAt - 4) FeatError(sdAt);
    range.SecurityDescriptor.assign(data.begin() + sdAt + 4, data.begin() + sdAt + 4 + sdSize);
  }
  return range;
}

// Decodes the range and encodes it again, and returns it only if the bytes match. Anything the
// model does not hold, such as a nonzero data size at 21 or bytes after the last field, therefore
// gives no result.
std::optional<TProtectedRange> TSheetProtectUserRangesRecord::ReadExactly(TByteSpan data) {
  if (!IsProtectUserRangeRecord(data)) return std::nullopt;
  try {
    TProtectedRange range = GetProtectedRange(data);
    const TBytes again = FeatData(range);
    // Both ends are passed, so data of a different length fails as well as data with a different
    // byte.
    if (!std::equal(again.begin(), again.end(), data.begin(), data.end())) return std::nullopt;
    return range;
  } catch (const EVivuZedException&) {
    return std::nullopt;
  }
}

void TSheetProtectUserRangesRecord::SaveRecord(IDataStream& dataStream, TSaveData& saveData,
                                               const TProtectedRange& range) {
  FeatRecord(range)->SaveToStream(dataStream, saveData, 0);
}

// Builds the record just as SaveRecord does, so the size includes continuations and cannot differ
// from what is written. The price is a full encoding per call, which can throw the same errors.
int32_t TSheetProtectUserRangesRecord::Biff8Size(const TProtectedRange& range) {
  return FeatRecord(range)->TotalSize();
}

// ---- the holder

std::unique_ptr<TSheetProtection> TSheetProtection::Clone() const {
  auto copy = std::make_unique<TSheetProtection>();
  copy->Protect.reset(static_cast<TProtectRecord*>(TBaseRecord::Clone(Protect.get(), nullptr)));
  copy->ScenProtect.reset(
      static_cast<TScenProtectRecord*>(TBaseRecord::Clone(ScenProtect.get(), nullptr)));
  copy->ObjProtect.reset(
      static_cast<TObjProtectRecord*>(TBaseRecord::Clone(ObjProtect.get(), nullptr)));
  copy->Password.reset(static_cast<TPasswordRecord*>(TBaseRecord::Clone(Password.get(), nullptr)));
  copy->SheetProtect.reset(
      static_cast<TSheetProtectRecord*>(TBaseRecord::Clone(SheetProtect.get(), nullptr)));
  copy->AllowEditRanges = AllowEditRanges;
  return copy;
}

void TSheetProtection::SaveFirstPart(IDataStream& dataStream, TSaveData& saveData) {
  if (Protect && Protect->Get_Protected()) Protect->SaveToStream(dataStream, saveData, 0);
  // SCENPROTECT is written whenever it exists, on or off, whereas PROTECT and OBJPROTECT are
  // written only when on. A flag that is off is thus left out for those two.
  if (ScenProtect) ScenProtect->SaveToStream(dataStream, saveData, 0);
  if (ObjProtect && ObjProtect->Get_Protected()) ObjProtect->SaveToStream(dataStream, saveData, 0);
  if (Password && Password->Get_HasXlsValue()) Password->SaveToStream(dataStream, saveData, 0);
}

// Repeats the conditions of SaveFirstPart one by one; a change to either belongs in both.
int32_t TSheetProtection::TotalSizeFirst() const {
  int32_t total = 0;
  if (Protect && Protect->Get_Protected()) total += Protect->TotalSize();
  if (ScenProtect) total += ScenProtect->TotalSize();
  if (ObjProtect && ObjProtect->Get_Protected()) total += ObjProtect->TotalSize();
  if (Password && Password->Get_HasXlsValue()) total += Password->TotalSize();
  return total;
}

// A dialog sheet gets PROTECT and PASSWORD only, even if the scenario and object records exist.
void TSheetProtection::SaveDialogSheetProtect(IDataStream& dataStream, TSaveData& saveData) {
  if (Protect && Protect->Get_Protected()) Protect->SaveToStream(dataStream, saveData, 0);
  if (Password && Password->Get_HasXlsValue()) Password->SaveToStream(dataStream, saveData, 0);
}

int32_t TSheetProtection::TotalSizeDialogSheet() const {
  int32_t total = 0;
  if (Protect && Protect->Get_Protected()) total += Protect->TotalSize();
  if (Password && Password->Get_HasXlsValue()) total += Password->TotalSize();
  return total;
}

void TSheetProtection::SaveSecondPart(IDataStream& dataStream, TSaveData& saveData) {
  // The feature header goes first and the ranges follow in list order. Ranges are written even
  // without a header.
  if (SheetProtect) SheetProtect->SaveToStream(dataStream, saveData, 0);
  for (const TProtectedRange& range : AllowEditRanges) {
    TSheetProtectUserRangesRecord::SaveRecord(dataStream, saveData, range);
  }
}

int32_t TSheetProtection::TotalSizeSecond() const {
  int32_t total = SheetProtect ? SheetProtect->TotalSize() : 0;
  for (const TProtectedRange& range : AllowEditRanges) {
    total += TSheetProtectUserRangesRecord::Biff8Size(range);
  }
  return total;
}

// ---- other features kept as read

std::optional<std::vector<TXlsCellRange>> TKeptFeatures::Ranges(const TxBaseRecord& record) {
  TBytes data;
  // A record of another type, or one whose continuations do not join, gives no result, which is
  // different from an empty list of ranges.
  if (record.Id != BiffId::kFeat || !TContinuedData::Join(record, data)) return std::nullopt;
  return RangesOfJoined(data);
}

std::optional<std::vector<TXlsCellRange>> TKeptFeatures::RangesOfJoined(TByteSpan data) {
  if (data.size() < static_cast<size_t>(kFeatRefsOffset)) return std::nullopt;
  const size_t count = static_cast<size_t>(BitOps::GetWord(data, kFeatCountOffset));
  const size_t refsEnd = kFeatRefsOffset + count * kRefSize;
  if (refsEnd > data.size()) return std::nullopt;
  // The size the kind gives its data says where the ranges end, unless it is left 0 (as for
  // protected ranges).
  const int64_t dataSize = BitOps::GetCardinal(data, kFeatDataSizeOffset);
  // With two ranges the list ends at 43, so data of 50 bytes must state 7 or 0 here. Any other
  // value means the ranges were not where the count put them.
  if (dataSize != 0 && dataSize != static_cast<int64_t>(data.size() - refsEnd)) return std::nullopt;
  std::vector<TXlsCellRange> ranges;
  ranges.reserve(count);
  for (size_t at = kFeatRefsOffset; at < refsEnd; at += kRefSize) {
    const int32_t top = BitOps::GetWord(data, at), bottom = BitOps::GetWord(data, at + 2);
    const int32_t left = BitOps::GetWord(data, at + 4), right = BitOps::GetWord(data, at + 6);
    // Reversed corners or a column beyond BIFF8 are refused. Rows need no upper limit, since every
    // word is a valid BIFF8 row.
    if (top > bottom || left > right || right > TVzConsts::kXlsLastCol) return std::nullopt;
    ranges.push_back(Ref8At(data, static_cast<int64_t>(at)));
  }
  return ranges;
}

// One record whose ranges cannot be read is enough to refuse the move. EditRanges relies on this
// when it uses RangesOfJoined without testing the result.
void TKeptFeatures::CheckMovable() const {
  for (const auto& r : records_)
    if (!Ranges(*r)) RefuseMoveWhenHolding(u"sheet feature records");
}

void TKeptFeatures::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  // A shift by nothing returns before the check, so it is not refused even when a record cannot be
  // read.
  if (rows == 0 && cols == 0) return;
  EditRanges(TRangeListEdit::Shift(range, rows, cols, TArrangeInfo{}));
}

void TKeptFeatures::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  EditRanges(TRangeListEdit::Move(range, rowOffset, colOffset, TArrangeInfo{}));
}

void TKeptFeatures::EditRanges(const TRangeListEdit& edit) {
  CheckMovable();
  // The new joined data of each record that changes (empty: it goes), all made before any
  // changes.
  std::vector<std::optional<TBytes>> updated(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    TBytes joined;
    TContinuedData::Join(*records_[i], joined);  // CheckMovable saw every record join
    const std::vector<TXlsCellRange> before = *RangesOfJoined(joined);
    const std::vector<TXlsCellRange> after = edit.After(before);
    // An unchanged record keeps an unset entry, so its bytes and the way it was split stay exactly
    // as read.
    if (after == before) continue;
    if (after.empty()) {
      // A set but empty entry marks the record for removal, as distinct from an unset one. Real
      // data is never empty, since it has at least its first 27 bytes.
      updated[i].emplace();
      continue;
    }
    // The count is one word; any length past one record goes on in continuations.
    if (after.size() > 0xFFFF) RefuseMoveWhenHolding(u"sheet feature records");
    // Measured with the old count, because it locates the tail in the old data. If two ranges
    // become three, the tail is taken from 43 and lands at 51, with its content unchanged, so the
    // data size at 21 still holds.
    const size_t refsEnd = kFeatRefsOffset + before.size() * kRefSize;
    TBytes data(joined.begin(), joined.begin() + kFeatRefsOffset);
    BitOps::SetWord(data, kFeatCountOffset, static_cast<int32_t>(after.size()));
    // Can throw for a cell beyond BIFF8; the list is still untouched at this point.
    for (const TXlsCellRange& r : after) AppendRef8(data, r);
    data.insert(data.end(), joined.begin() + static_cast<std::ptrdiff_t>(refsEnd), joined.end());
    updated[i] = std::move(data);
  }
  // The list is closed up in place, with kept as the next slot to fill. If the second of three
  // records goes, the third moves to slot 1 and kept ends at 2.
  size_t kept = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    // Tested before the write below, which would otherwise store an empty record.
    if (updated[i] && updated[i]->empty()) continue;  // its cells all went
    // Cut again into records of at most 8,224 bytes where the length changed: a record read
    // whole goes on in CONTINUEFRT records, one read continued in its own kind.
    if (updated[i]) TContinuedData::Write(*records_[i], *updated[i], BiffId::kContinueFrt);
    // Skipped while nothing has been dropped, so no record is moved onto itself.
    if (kept != i) records_[kept] = std::move(records_[i]);
    ++kept;
  }
  // Cuts off the slots left over at the end, which hold moved-out pointers or records that were
  // dropped.
  records_.resize(kept);
}
