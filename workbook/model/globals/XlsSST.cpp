/*
 * Merges equal strings into one table entry each and converts the table between memory and its
 * stored records. Loading and adding both go through Merge, which asks a hash lookup of positions
 * whether an equal entry exists; cells then hold raw pointers counted by Refs. Saving has a fixed
 * order: FixRefs drops unreferenced entries, WriteSST numbers the rest and streams them, and cells
 * can write their PosInTable after that. The size calculation runs the same writing code without a
 * stream, so the two agree for the same sort setting.
 */
#include "workbook/model/globals/XlsSST.h"

#include <algorithm>
#include <array>

#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kNoError = 0xFF;
constexpr int32_t kMaxStringLength = 32767;
// An SST or CONTINUE record written here holds at most 8,223 data bytes behind its header.
constexpr int32_t kBufferSize = 8227;
// Below this much room a string starts in a new record, so its count, option byte, run count
// and far-east size never straddle two records.
constexpr int32_t kMinFreeForString = 32;
// Smallest stored string: a 16-bit count and an option byte.
constexpr int64_t kMinStringBytes = 3;

int32_t CompareBytes(const TBytes& a, const TBytes& b) {
  const auto r = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Counts data bytes without record headers, giving Load an upper bound on how many strings the
// chain can hold.
int64_t ChainDataSize(const TxBaseRecord& record) {
  int64_t total = static_cast<int64_t>(record.Data.size());
  for (const TxBaseRecord* c = record.Continue.get(); c; c = c->Continue.get()) {
    total += static_cast<int64_t>(c->Data.size());
  }
  return total;
}

// Builds SST and CONTINUE records in one record-sized buffer, flushing each record as it fills.
// Without an output stream it only counts, which is how the saved size is known beforehand.
class TSSTWriter {
 public:
  // streamPos is where the first record's header will go; the entry positions saved for EXTSST are
  // computed from it.
  TSSTWriter(IDataStream* out, int64_t streamPos) : out_(out), recordStart_(streamPos) {
    SetId(BiffId::kSst);
  }

  int32_t Free() const { return kBufferSize - pos_; }
  int32_t Pos() const { return pos_; }
  int64_t RecordStart() const { return recordStart_; }

  // There is no bounds check here, so callers must make sure through Free() that the bytes fit
  // before putting them.
  void Put8(uint8_t b) { buf_[static_cast<size_t>(pos_++)] = b; }
  void Put16(uint32_t w) {
    Put8(static_cast<uint8_t>(w));
    Put8(static_cast<uint8_t>(w >> 8));
  }
  void Put32(uint32_t v) {
    Put16(v & 0xFFFF);
    Put16(v >> 16);
  }
  uint8_t& At(int32_t pos) { return buf_[static_cast<size_t>(pos)]; }

  // Closes the current record whatever its fill. Positions taken before this call no longer
  // address the bytes they did, so an option byte must be patched first.
  void StartContinuation() {
    Flush();
    SetId(BiffId::kContinue);
    buf_[4] = 0;
    buf_[5] = 0;
    pos_ = 4;
  }
  /// Flushes the last record; returns every byte written, headers included.
  int64_t Finish() {
    Flush();
    return total_;
  }

  void WriteEntry(TSSTEntry& entry);

 private:
  void SetId(uint16_t id) {
    buf_[0] = static_cast<uint8_t>(id);
    buf_[1] = static_cast<uint8_t>(id >> 8);
  }
  // The size field excludes the 4 header bytes, while recordStart_ and total_ advance by pos_,
  // which includes them. That leaves recordStart_ at the header of the next record.
  void Flush() {
    const int32_t size = pos_ - 4;
    buf_[2] = static_cast<uint8_t>(size);
    buf_[3] = static_cast<uint8_t>(size >> 8);
    if (out_) {
      out_->WriteHeader(static_cast<uint16_t>(buf_[0] | buf_[1] << 8), static_cast<uint16_t>(size));
      out_->Write(TByteSpan(buf_.data(), buf_.size()), 4, static_cast<size_t>(size));
    }
    recordStart_ += pos_;
    total_ += pos_;
    pos_ = 4;
  }
  void CopyExtras(const TBytes& bytes);

  IDataStream* out_;
  // Stream offset of the current record's header; adding pos_ gives the absolute position of the
  // next byte.
  int64_t recordStart_;
  int64_t total_ = 0;
  std::array<uint8_t, kBufferSize> buf_{};
  // Next free index in buf_; it starts at 4 because the header occupies the first four bytes.
  int32_t pos_ = 4;
};

// Writes the count, option byte and optional sizes, then the text in segments that each end at a
// record boundary or at the text's end, then the run and far-east bytes. The width is chosen anew
// for each segment, so one string may mix 8-bit and 16-bit parts.
void TSSTWriter::WriteEntry(TSSTEntry& entry) {
  const TExcelString& s = entry.Value;
  if (Free() < kMinFreeForString) StartContinuation();
  // A pure size count leaves the positions of the last real save untouched.
  if (out_) {
    entry.AbsStreamPos = recordStart_ + pos_;
    entry.RecordStreamPos = static_cast<uint16_t>(pos_);
  }
  const UString& text = s.Value;
  Put16(static_cast<uint32_t>(text.size()));
  // The byte's position is kept because the width bit is known only once the segment has been
  // measured.
  int32_t optionPos = pos_;
  Put8(s.OptionFlags);
  if (s.HasRichText()) Put16(static_cast<uint32_t>(s.RichTextRuns.size() / 4));
  if (s.HasFarInfo()) Put32(static_cast<uint32_t>(s.FarInfo.size()));

  // Each pass advances: the fixed fields take at most 9 of the 32 guaranteed bytes and a
  // continuation starts nearly empty, so at least one 16-bit character fits.
  size_t next = 0;
  while (next < text.size()) {
    const size_t remaining = text.size() - next;
    const size_t free = static_cast<size_t>(Free());
    // Characters above U+00FF end an 8-bit segment; every earlier one fits in a byte.
    size_t fit8 = std::min(remaining, free);
    for (size_t i = 0; i < fit8; ++i) {
      if (text[next + i] > 0xFF) {
        fit8 = i;
        break;
      }
    }
    const size_t fit16 = std::min(remaining, free / 2);
    // Takes the width that places more characters in this record, with ties going to 8-bit as it
    // needs half the bytes. With 100 bytes free and a long text, a first wide character at index
    // 60 gives 60 against 50 and an 8-bit segment; at index 20 it gives 20 against 50 and a 16-bit
    // one.
    if (fit8 >= fit16) {
      At(optionPos) &= static_cast<uint8_t>(~TExcelString::kWide);
      for (size_t i = 0; i < fit8; ++i) Put8(static_cast<uint8_t>(text[next + i]));
      next += fit8;
    } else {
      At(optionPos) |= TExcelString::kWide;
      for (size_t i = 0; i < fit16; ++i) Put16(text[next + i]);
      next += fit16;
    }
    // Text that goes on in a CONTINUE record needs a fresh option byte there, even when the 8-bit
    // segment stopped early and left room in the old record.
    if (next < text.size()) {
      StartContinuation();
      optionPos = pos_;
      Put8(0);
    }
  }
  if (s.HasRichText()) CopyExtras(s.RichTextRuns);
  if (s.HasFarInfo()) CopyExtras(s.FarInfo);
}

// Run and far-east bytes go in chunks of whole 4-byte units so no run is split; no option byte
// opens the continuation that follows.
void TSSTWriter::CopyExtras(const TBytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t chunk = std::min(bytes.size() - done, static_cast<size_t>(Free() & ~3));
    // With 0 to 3 bytes free no whole unit fits, so the record is closed and the size is worked
    // out again.
    if (chunk == 0) {
      StartContinuation();
      continue;
    }
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(done), chunk, buf_.begin() + pos_);
    pos_ += static_cast<int32_t>(chunk);
    done += chunk;
    if (done < bytes.size()) StartContinuation();
  }
}

struct ExtSstLayout {
  int32_t StringsPerBucket = 8;
  int32_t Buckets = 0;
};

// Picks a bucket size that keeps the index at 128 buckets or fewer. For 1,000 strings it is max(8,
// 7 + 1) = 8, giving 999 / 8 + 1 = 125 buckets; for 2,000 it is 16, again giving 125.
ExtSstLayout ExtSstLayoutFor(int32_t count) {
  ExtSstLayout l;
  l.StringsPerBucket = std::max(8, count / 128 + 1);
  l.Buckets = count == 0 ? 0 : (count - 1) / l.StringsPerBucket + 1;
  return l;
}

// Header, the strings-per-bucket field, then 8 bytes per bucket; an empty table still takes 6
// bytes.
int64_t ExtSSTRecordSize(int32_t count) { return 4 + 2 + 8 * ExtSstLayoutFor(count).Buckets; }

}  // namespace

// ---- TSSTEntry

TBaseRecord* TSSTEntry::DoCopyTo(TSheetInfo*) {
  AddRef();
  return this;
}

// The copy belongs to the caller, not to a table, and takes over the reference count as it stands.
TBaseRecord* TSSTEntry::MemberwiseClone() const {
  auto* copy = new TSSTEntry(Value);
  copy->Refs = Refs;
  copy->AbsStreamPos = AbsStreamPos;
  copy->RecordStreamPos = RecordStreamPos;
  copy->PosInTable = PosInTable;
  return copy;
}

// PosInTable is valid only after PrepareToSave has numbered the table, so the table must be
// written before its cells.
void TSSTEntry::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  dataStream.Write32(static_cast<uint32_t>(PosInTable));
}

void TSSTEntry::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  pxlStream.WriteString16(UStringView(Value.Value).substr(0, TPxlStream::kMaxCellText));
}

int32_t TSSTEntry::CompareTo(const TBaseRecord* other) const {
  const auto* o = dynamic_cast<const TSSTEntry*>(other);
  if (!o) return -1;
  // The option byte outranks the text, so a sorted table is in text order only among entries with
  // equal option bytes.
  if (Value.OptionFlags != o->Value.OptionFlags) {
    return Value.OptionFlags < o->Value.OptionFlags ? -1 : 1;
  }
  if (const int32_t c = Value.Value.compare(o->Value.Value); c != 0) return c < 0 ? -1 : 1;
  if (const int32_t c = CompareBytes(Value.RichTextRuns, o->Value.RichTextRuns); c != 0) return c;
  return CompareBytes(Value.FarInfo, o->Value.FarInfo);
}

void TSSTEntry::GetValue(ICellList*, TCellValueOptions, TCellValue& value) {
  value = TCellValue::Create(Value.Value);
}

TCellValue TSSTEntry::GetRichValue(const TExcelFile* workbook) const {
  if (!workbook || Value.RichTextRuns.empty()) return TCellValue::Create(Value.Value);
  return TCellValue::Create(TRichString::Create(Value.Value, Value.RichTextRuns, *workbook));
}

// The number tells only whether there is text: 0 for an empty string, 1 for any other.
double TSSTEntry::GetNumericValue(TCellValueKind& kind, int32_t& errorCode) {
  kind = TCellValueKind::StringValue;
  errorCode = kNoError;
  return Value.Value.empty() ? 0 : 1;
}

void TSSTEntry::SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) {
  TVzMessages::ThrowException(VzErr::InternalError);
}

// ---- TSST

TSST::~TSST() = default;

void TSST::TLookup::Clear() {
  slots_.clear();
  used_ = 0;
}

// Capacity is a power of two so that a mask can replace the modulo: 100 entries need 200 slots and
// get 256. The table never shrinks here, and growing reuses the stored hashes without touching the
// strings.
void TSST::TLookup::Reserve(size_t count) {
  // At most half the slots are used, so probe runs stay short.
  size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  if (capacity <= slots_.size()) return;
  std::vector<TSlot> old = std::move(slots_);
  slots_.assign(capacity, TSlot{});
  for (const TSlot& slot : old)
    if (slot.Position != 0) Place(slot.Hash, slot.Position - 1);
}

void TSST::TLookup::Prefetch(const TSSTEntry& candidate) const {
  if (slots_.empty()) return;
  const size_t slot = static_cast<uint32_t>(candidate.GetHashCode()) & (slots_.size() - 1);
  __builtin_prefetch(&slots_[slot]);
}

// Takes the first empty slot without looking for an equal entry and without changing used_, so
// callers must pass distinct entries and keep the count themselves.
void TSST::TLookup::Place(uint32_t hash, size_t position) {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].Position != 0) i = (i + 1) & mask;
  slots_[i] = TSlot{hash, static_cast<uint32_t>(position + 1)};
}

int64_t TSST::TLookup::FindOrAdd(const std::vector<std::unique_ptr<TSSTEntry>>& entries,
                                 const TSSTEntry& candidate, size_t position) {
  // Growing comes first because it moves the slots. It also guarantees an empty slot, without
  // which the probe below might not end: with 16 slots, the ninth entry makes 18 > 16 and doubles
  // them.
  if (2 * (used_ + 1) > slots_.size()) Reserve(used_ + 1);
  const uint32_t hash = static_cast<uint32_t>(candidate.GetHashCode());
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    TSlot& slot = slots_[i];
    if (slot.Position == 0) {
      slot = TSlot{hash, static_cast<uint32_t>(position + 1)};
      ++used_;
      return -1;
    }
    // Comparing the stored hash first avoids reading the entry's string for most mismatches.
    if (slot.Hash == hash && entries[slot.Position - 1]->Equals(candidate))
      return slot.Position - 1;
  }
}

// Needed after removals because positions shift, and because emptying single slots would cut probe
// runs that pass through them.
void TSST::TLookup::Rebuild(const std::vector<std::unique_ptr<TSSTEntry>>& entries) {
  Clear();
  Reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    Place(static_cast<uint32_t>(entries[i]->GetHashCode()), i);
  used_ = entries.size();
}

// Returns the table's entry for the value and destroys the candidate if an equal one was there. No
// reference is added, so callers that hand the entry to a cell must do that. The pointer survives
// growth of entries_, since only the owning pointers move.
TSSTEntry* TSST::Merge(std::unique_ptr<TSSTEntry> candidate) {
  // In place first, so the lookup never records a position that holds no entry.
  entries_.push_back(std::move(candidate));
  const int64_t found = lookup_.FindOrAdd(entries_, *entries_.back(), entries_.size() - 1);
  if (found < 0) return entries_.back().get();
  entries_.pop_back();
  return entries_[static_cast<size_t>(found)].get();
}

void TSST::Load(TSSTRecord& record) {
  // Checked before anything is cleared, so a record too short for its two counts leaves the
  // present table intact.
  if (record.Data.size() < 8) ThrowRecordError(record.Id, static_cast<int64_t>(record.Data.size()));
  // Frees the old entries, so no cell may still point at them.
  entries_.clear();
  lookup_.Clear();
  indexData_.clear();
  loading_ = true;
  // The declared count is only a hint: never reserve more strings than the bytes can hold.
  const int64_t room = (ChainDataSize(record) - 8) / kMinStringBytes;
  // A declared count of 1,000,000 over 308 data bytes reserves (308 - 8) / 3 = 100.
  const auto reserve = static_cast<size_t>(std::min(record.Get_Count(), room));
  entries_.reserve(reserve);
  lookup_.Reserve(reserve);
  indexData_.reserve(reserve);

  TxBaseRecord* current = &record;
  int32_t pos = 8;
  // Strings are read a few at a time with the lookup's slots for them fetched ahead, so that
  // the memory waits of a large table overlap instead of following one another.
  constexpr size_t kBatch = 16;
  std::array<std::unique_ptr<TSSTEntry>, kBatch> batch;
  for (bool more = true; more;) {
    size_t read = 0;
    for (; read < kBatch; ++read) {
      // Empty CONTINUE records and a string ending exactly at a record's end both leave us at
      // the end of a record: step on to where the next string starts, or stop at the chain's
      // end.
      while (pos >= static_cast<int32_t>(current->Data.size()) && current->Continue) {
        current = current->Continue.get();
        pos = 0;
      }
      if (pos >= static_cast<int32_t>(current->Data.size())) {
        more = false;
        break;
      }
      batch[read] = std::make_unique<TSSTEntry>(TExcelString::Create(2, current, pos, true));
      lookup_.Prefetch(*batch[read]);
    }
    // Merged in reading order, with one index per string read, duplicates included: "a", "b", "a"
    // gives two entries, and indexes 0 and 2 share the first.
    for (size_t i = 0; i < read; ++i) indexData_.push_back(Merge(std::move(batch[i])));
  }
}

// Nothing is cleared, unlike in Load: each call appends one index, even when the text is already
// in the table.
void TSST::LoadXml(TExcelFile* workbook, const UString& text, std::span<const TRTFRun> runs) {
  loading_ = true;
  auto entry = std::make_unique<TSSTEntry>(TExcelString::Create(workbook, 2, text, runs, false));
  indexData_.push_back(Merge(std::move(entry)));
}

TSSTEntry* TSST::AttachToSST(int64_t index) {
  if (!loading_ || index < 0 || index >= static_cast<int64_t>(indexData_.size())) {
    XlsMessages::ThrowException(4);
  }
  TSSTEntry* entry = indexData_[static_cast<size_t>(index)];
  entry->AddRef();
  return entry;
}

// After this AttachToSST fails for every index until another load begins; the entries themselves
// stay.
void TSST::ClearIndexData() {
  indexData_.clear();
  indexData_.shrink_to_fit();
  loading_ = false;
}

TSSTEntry* TSST::AddString(TExcelFile* workbook, const UString& text,
                           std::span<const TRTFRun> runs) {
  TSSTEntry* entry =
      Merge(std::make_unique<TSSTEntry>(TExcelString::Create(workbook, 2, text, runs, false)));
  entry->AddRef();
  return entry;
}

TSSTEntry* TSST::AddExcelString(TExcelString value) {
  TSSTEntry* entry = Merge(std::make_unique<TSSTEntry>(std::move(value)));
  entry->AddRef();
  return entry;
}

TSSTEntry* TSST::AddString(const TRichString& text, TExcelFile* workbook) {
  return AddString(workbook, text.Value, text.RTFRuns);
}

TSSTEntry* TSST::CreateEntryFromOtherString(TExcelFile* workbook, const TCellValue& value) {
  if (value.IsString() && !value.RichText.RTFRuns.empty()) {
    return AddString(value.RichText, workbook);
  }
  return AddString(workbook, static_cast<UString>(value), {});
}

// The index list goes first because it holds raw pointers to entries that may be freed. Survivors
// keep their relative order but move down: when entry 1 of 3 goes, entry 2 becomes 1 and the
// lookup must follow.
void TSST::FixRefs() {
  ClearIndexData();
  const size_t removed =
      std::erase_if(entries_, [](const std::unique_ptr<TSSTEntry>& e) { return e->Refs <= 0; });
  if (removed > 0) lookup_.Rebuild(entries_);
}

std::vector<TSSTEntry*> TSST::PrepareToSave(bool sorted, int64_t& totalRefs) {
  std::vector<TSSTEntry*> order;
  order.reserve(entries_.size());
  for (auto& e : entries_) order.push_back(e.get());
  if (sorted) {
    std::stable_sort(order.begin(), order.end(),
                     [](const TSSTEntry* a, const TSSTEntry* b) { return a->CompareTo(b) < 0; });
  }
  totalRefs = 0;
  int32_t index = 0;
  for (TSSTEntry* e : order) {
    if (e->Refs <= 0) TVzMessages::ThrowException(VzErr::InternalError);  // FixRefs first
    e->PosInTable = index++;
    totalRefs += e->Refs;
  }
  return order;
}

int64_t TSST::WriteSST(IDataStream* dataStream, bool sorted) {
  int64_t totalRefs = 0;
  std::vector<TSSTEntry*> order = PrepareToSave(sorted, totalRefs);
  // All lengths are checked in a pass of their own, so a failure cannot leave a half-written table
  // in the stream.
  for (const TSSTEntry* e : order) {
    if (e->Value.Value.size() > static_cast<size_t>(kMaxStringLength)) {
      XlsMessages::ThrowException(62, {e->Value.Value, kMaxStringLength});
    }
  }
  TSSTWriter writer(dataStream, dataStream ? dataStream->Get_Position() : 0);
  writer.Put32(static_cast<uint32_t>(totalRefs));
  writer.Put32(static_cast<uint32_t>(order.size()));
  for (TSSTEntry* e : order) writer.WriteEntry(*e);
  const int64_t sstSize = writer.Finish();
  // The index comes after the strings because WriteEntry has only now set the positions it stores.
  if (dataStream) {
    const ExtSstLayout l = ExtSstLayoutFor(static_cast<int32_t>(order.size()));
    dataStream->WriteHeader(BiffId::kExtSst, static_cast<uint16_t>(2 + 8 * l.Buckets));
    dataStream->Write16(static_cast<uint16_t>(l.StringsPerBucket));
    for (int32_t b = 0; b < l.Buckets; ++b) {
      // Bucket b points at its first string: with 8 per bucket, bucket 2 points at string 16.
      const TSSTEntry* first = order[static_cast<size_t>(b) * l.StringsPerBucket];
      dataStream->Write32(static_cast<uint32_t>(first->AbsStreamPos));
      dataStream->Write16(first->RecordStreamPos);
      dataStream->Write16(0);
    }
  }
  return sstSize + ExtSSTRecordSize(static_cast<int32_t>(order.size()));
}

void TSST::SaveToStream(IDataStream& dataStream, TSaveData&, bool sorted) {
  WriteSST(&dataStream, sorted);
}

// Also renumbers PosInTable and raises the same errors as a save, since it runs the same code.
int64_t TSST::TotalSize(bool sorted) { return WriteSST(nullptr, sorted); }

// All members move together: the lookup's positions and the index list's pointers make sense only
// beside the entries they were built from.
void TSST::Exchange(TSST& other) noexcept {
  entries_.swap(other.entries_);
  std::swap(lookup_, other.lookup_);
  indexData_.swap(other.indexData_);
  std::swap(loading_, other.loading_);
  futureStorage_.swap(other.futureStorage_);
}
