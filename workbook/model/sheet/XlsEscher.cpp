/*
 * Treats OfficeArt (Escher) data that is split over workbook records as one run of bytes, and
 * edits the picture store and id table of the drawing group. A stream maps positions in that run
 * to the records holding them, so reads, writes and erasures reach the records directly. The
 * group's data is instead joined into one buffer, edited there and cut into records again. Adding
 * or removing pictures starts with a walk that notes positions, and changes the buffer only once
 * its structure has proved readable; the lengths in the enclosing headers are then brought into
 * line. Pictures are numbered from 1 by their place in the store.
 */
#include "workbook/model/sheet/XlsEscher.h"

#include <algorithm>

#include "workbook/model/records/XlsOptionRecords.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kContinueFrtHeadSize = 4;  // the id and flags a CONTINUEFRT repeats
// The most bytes one record's body is given; longer group data is cut into pieces of this size,
// the head of an HFPICTURE record included.
constexpr size_t kMaxRecordBody = 8224;
constexpr uint32_t kHfContinued = 0x0004;  // HFPICTURE flag: the data goes on in the next one

// FDGG body: largest shape id, cluster count + 1, shapes saved, drawings saved, then the
// clusters (owning drawing, next id), 8 bytes each.
constexpr int64_t kDggFixedSize = 16;
constexpr int64_t kClusterBytes = 8;
// BSE body: two blip kinds, 16-byte id, tag, size, then the reference count.
constexpr int64_t kBseRefCount = 24;

// Overwrites bytes already there, low byte first, and never lengthens `data`. Two bytes take the
// low half of `value`; any other `bytes` writes four.
void PutLe(TBytes& data, int64_t pos, int bytes, uint32_t value) {
  if (bytes == 2)
    BitOps::SetWord(data, pos, static_cast<int32_t>(value & 0xFFFF));
  else
    BitOps::SetCardinal(data, pos, value);
}

}  // namespace

// ---- TEscherStream

void TEscherStream::Add(TxBaseRecord& record, int32_t prefix) {
  // `prefix` is skipped in the record itself only; what a continuation skips depends on its own
  // id, set at the end of each turn.
  int32_t from = prefix;
  for (TxBaseRecord* piece = &record; piece; piece = piece->Continue.get()) {
    const int32_t size = piece->Get_DataSize();
    // A record with nothing after its head gets no piece, so the Start values rise strictly and
    // each position belongs to exactly one piece.
    if (size > from) {
      pieces_.push_back({piece, from, size_});
      size_ += size - from;
    }
    from =
        piece->Continue && piece->Continue->Id == BiffId::kContinueFrt ? kContinueFrtHeadSize : 0;
  }
}

// Finds the record and the offset in its data for a stream position, which must lie in 0 to size_
// - 1. It tries the piece used last, then the one after it, and searches only when both fail, so
// reading forward stays cheap. Though const, it moves lastPiece_.
std::pair<TxBaseRecord*, int32_t> TEscherStream::Locate(int64_t pos) const {
  const auto holds = [&](size_t at) {
    return at < pieces_.size() && pieces_[at].Start <= pos &&
           (at + 1 == pieces_.size() || pos < pieces_[at + 1].Start);
  };
  if (!holds(lastPiece_)) {
    if (holds(lastPiece_ + 1)) {
      ++lastPiece_;
    } else {
      // The first piece starting after `pos` comes right after the one wanted: with starts 0, 100
      // and 250, position 120 finds piece 2 and so takes piece 1. If that piece's From is 4, the
      // offset is 4 + 20 = 24.
      const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), pos,
                                       [](int64_t p, const TPiece& x) { return p < x.Start; });
      lastPiece_ = static_cast<size_t>(it - pieces_.begin()) - 1;
    }
  }
  const TPiece& piece = pieces_[lastPiece_];
  return {piece.Record, static_cast<int32_t>(piece.From + (pos - piece.Start))};
}

uint32_t TEscherStream::Read(int64_t pos, int bytes) const {
  uint32_t value = 0;
  // From the highest byte down, so the stored bytes 34 12 become 0x1234. Each byte is located by
  // itself because a value may begin in one record and end in the next.
  for (int b = bytes - 1; b >= 0; --b) {
    const int64_t at = pos + b;
    uint32_t byte = 0;
    // Bytes outside the stream count as zero, so a value cut off by the end still gives its low
    // bytes.
    if (at >= 0 && at < size_) {
      const auto [record, offset] = Locate(at);
      byte = record->Data[static_cast<size_t>(offset)];
    }
    value = (value << 8) | byte;
  }
  return value;
}

// Unlike Read, this does not check the range: all the bytes must lie inside the stream. A value
// may cross from one record into the next.
void TEscherStream::Write(int64_t pos, int bytes, uint32_t value) {
  for (int b = 0; b < bytes; ++b) {
    const auto [record, offset] = Locate(pos + b);
    record->Data[static_cast<size_t>(offset)] = static_cast<uint8_t>(value >> (8 * b));
  }
}

TBytes TEscherStream::Join() const {
  TBytes out;
  out.reserve(static_cast<size_t>(size_));
  for (const TPiece& p : pieces_)
    out.insert(out.end(), p.Record->Data.begin() + p.From, p.Record->Data.end());
  return out;
}

// Removes stream ranges (start, one past the end) from the records. The ranges must be in rising
// order and must not overlap, all in positions from before the call. Start and size_ are not
// adjusted, so the records have to be added to a new stream before positions are used again.
void TEscherStream::Erase(const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  // From the last piece back, and in each piece from its last range back, so the offsets of
  // what comes before stay right.
  auto range = ranges.rbegin();
  for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
    // Taken before this piece loses any bytes, since the record's size shrinks with each erasure
    // below while the ranges keep the old positions.
    const int64_t end = it->Start + (it->Record->Get_DataSize() - it->From);
    while (range != ranges.rend() && range->first >= end) ++range;  // after this piece
    // Walks with a copy of `range`, because a range across a border is needed again for the piece
    // before. With pieces 0 to 100 and 100 to 150, the range 90 to 110 takes 10 bytes from each.
    for (auto r = range; r != ranges.rend() && r->second > it->Start; ++r) {
      const int64_t lo = std::max(r->first, it->Start);
      const int64_t hi = std::min(r->second, end);
      if (lo >= hi) continue;
      auto first = it->Record->Data.begin() + it->From + (lo - it->Start);
      it->Record->Data.erase(first, first + (hi - lo));
    }
  }
}

uint32_t TEscherBytes::Read(int64_t pos, int bytes) const {
  // All or nothing: a value that does not lie wholly inside the data reads as 0, where the
  // stream's Read would still give the bytes it has.
  if (pos < 0 || pos + bytes > Size()) return 0;
  return bytes == 2 ? static_cast<uint32_t>(BitOps::GetWord(Data, pos))
                    : static_cast<uint32_t>(BitOps::GetCardinal(Data, pos));
}

// ---- the drawing group's data

TBytes ReadDrawingGroupData(const TMiscRecordList& records, bool headerImages) {
  TEscherStream stream;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    auto* record = dynamic_cast<TxBaseRecord*>(records.Get_Item(i));
    // Every HFPICTURE record opens with its own head, which is no part of the drawing data and
    // would break up the joined bytes.
    if (record) stream.Add(*record, headerImages ? Escher::kHfPictureHeadSize : 0);
  }
  return stream.Join();
}

void WriteDrawingGroupData(TMiscRecordList& records, bool headerImages, const TBytes& data) {
  TBytes head;
  if (headerImages) {
    // The head of the first record as read, with the future-record id and the group flag.
    head.assign(Escher::kHfPictureHeadSize, 0);
    // The head has to be copied before the list is cleared below, as `first` points to one of its
    // items. A missing or too short first record leaves the rest of the head zero.
    const auto* first =
        records.Get_Count() > 0 ? dynamic_cast<const TxBaseRecord*>(records.Get_Item(0)) : nullptr;
    if (first && first->Get_DataSize() >= Escher::kHfPictureHeadSize)
      std::copy_n(first->Data.begin(), Escher::kHfPictureHeadSize, head.begin());
    head[0] = static_cast<uint8_t>(BiffId::kHfPicture & 0xFF);
    head[1] = static_cast<uint8_t>(BiffId::kHfPicture >> 8);
  }
  records.Clear();
  // No data is no group: a workbook without one gets none back when what was read is restored.
  if (data.empty()) return;
  const size_t chunk = kMaxRecordBody - head.size();
  if (headerImages) {
    for (size_t at = 0; at < data.size(); at += chunk) {
      const size_t end = std::min(data.size(), at + chunk);
      TBytes body = head;
      // The flag is cleared first because the head comes from a record that may itself have been
      // continued; the last record written must not carry it.
      const uint32_t flags = (static_cast<uint32_t>(head[12]) | (head[13] << 8)) & ~kHfContinued;
      PutLe(body, 12, 2, end < data.size() ? flags | kHfContinued : flags);
      body.insert(body.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
      records.Add(new TKeptRecord(BiffId::kHfPicture, std::move(body)));
    }
    return;
  }
  // One record holds the first piece and the others hang from it as a chain of continuations:
  // 20000 bytes become 8224, 8224 and 3552.
  const size_t firstEnd = std::min(data.size(), chunk);
  auto* group = new TKeptRecord(0x00EB, TBytes(data.begin(), data.begin() + firstEnd));
  records.Add(group);
  TxBaseRecord* last = group;
  for (size_t at = firstEnd; at < data.size(); at += chunk) {
    const size_t end = std::min(data.size(), at + chunk);
    last->Continue = std::make_unique<TContinueRecord>(
        BiffId::kContinue, TBytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                  data.begin() + static_cast<std::ptrdiff_t>(end)));
    last = last->Continue.get();
  }
}

// Appends whole entries, headers included, to the end of the store and returns the number of the
// first one, making a store when there is none. Returns 0 with `data` untouched when the group
// cannot be read or would exceed 4095 entries.
uint32_t AppendPicturesToStore(TBytes& data, const std::vector<TBytes>& entries) {
  // The store's entry count is the 12-bit instance of its header.
  constexpr uint32_t kMaxEntries = 0x0FFF;
  const TEscherBytes bytes{data};
  int64_t groupEnd = -1, dggEnd = -1, store = -1;
  uint32_t count = 0;
  const bool whole = WalkEscher(bytes, [&](const TEscherHeader& h) {
    if (h.Pos == 0 && h.Type == Escher::kDggContainer && h.IsContainer())
      groupEnd = h.Body() + h.Length;
    // groupEnd stays -1 unless the data opens with the group container, so in any other data every
    // header is passed over and the call fails.
    if (h.Pos >= groupEnd) return;
    if (h.Type == Escher::kDgg && dggEnd < 0) dggEnd = h.Body() + h.Length;
    if (h.Type == Escher::kBStoreContainer && h.IsContainer() && store < 0) store = h.Pos;
    if (store >= 0 && h.Type == Escher::kBlipStoreEntry &&
        h.Pos < store + Escher::kHeaderSize + bytes.Read(store + 4, 4))
      ++count;
  });
  if (!whole || groupEnd < 0 || groupEnd > static_cast<int64_t>(data.size()) || dggEnd < 0 ||
      dggEnd > groupEnd || count + entries.size() > kMaxEntries)
    return 0;
  // Reads the length afresh each time, since the group's header at 0 can grow twice: by an empty
  // store's 8 bytes and by the entries.
  const auto grow = [&](int64_t header, size_t by) {
    PutLe(data, header + 4, 4, static_cast<uint32_t>(bytes.Read(header + 4, 4) + by));
  };
  if (store < 0) {
    // A new, empty store right after the id table, as the group's first child after it.
    const TBytes head = {0x0F, 0x00, 0x01, 0xF0, 0, 0, 0, 0};
    data.insert(data.begin() + dggEnd, head.begin(), head.end());
    grow(0, head.size());
    store = dggEnd;
  }
  TBytes added;
  for (const TBytes& entry : entries) added.insert(added.end(), entry.begin(), entry.end());
  const int64_t storeEnd = store + Escher::kHeaderSize + bytes.Read(store + 4, 4);
  data.insert(data.begin() + storeEnd, added.begin(), added.end());
  grow(store, added.size());
  grow(0, added.size());
  // The low four bits mark a container and the count sits above them: 3 entries and 2 new ones
  // give 0x005F, and the call returns 4.
  PutLe(data, store, 2, 0x000F | ((count + static_cast<uint32_t>(entries.size())) << 4));
  return count + 1;
}

// Drops the entries nothing shows and returns each old entry's new number, 0 for a dropped one:
// losing the middle of three gives 1, 0, 2. An empty result means that nothing was changed, either
// because all entries stay or because the store could not be read, so callers must then keep their
// numbers.
std::vector<uint32_t> RemoveUnusedPictures(TBytes& data, const std::vector<uint32_t>& uses) {
  const TEscherBytes bytes{data};
  int64_t groupEnd = -1, store = -1, storeEnd = -1;
  bool readable = true;
  std::vector<std::pair<int64_t, int64_t>> entries;  // where each entry starts and ends
  const bool whole = WalkEscher(bytes, [&](const TEscherHeader& h) {
    if (h.Pos == 0 && h.Type == Escher::kDggContainer && h.IsContainer())
      groupEnd = h.Body() + h.Length;
    if (h.Pos >= groupEnd) return;
    if (store < 0 && h.Type == Escher::kBStoreContainer && h.IsContainer()) {
      store = h.Pos;
      storeEnd = h.Body() + h.Length;
      return;
    }
    if (store < 0 || h.Pos >= storeEnd) return;
    // Pictures are numbered by their place in the store: anything else in it, or an entry too
    // short to hold its count, leaves the numbering unsure.
    if (h.Type != Escher::kBlipStoreEntry || h.IsContainer() || h.Length < kBseRefCount + 4) {
      readable = false;
      return;
    }
    entries.emplace_back(h.Pos, h.Body() + h.Length);
  });
  if (!whole || !readable || store < 0 || groupEnd > static_cast<int64_t>(data.size()) ||
      storeEnd > groupEnd || (!entries.empty() && entries.back().second > storeEnd))
    return {};
  std::vector<uint32_t> newIndex(entries.size(), 0);
  std::vector<std::pair<int64_t, int64_t>> gone;
  uint32_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    // An entry is dropped only when `uses` covers it with 0 and its own stored reference count is
    // 0 too; one beyond the end of `uses` stays.
    const bool shown = i >= uses.size() || uses[i] > 0;
    if (shown || bytes.Read(entries[i].first + Escher::kHeaderSize + kBseRefCount, 4) != 0)
      newIndex[i] = ++kept;
    else
      gone.push_back(entries[i]);
  }
  if (gone.empty()) return {};
  int64_t removed = 0;
  // From the last entry back, so the positions noted for earlier ones stay right. The store's and
  // group's headers lie before all entries and do not move.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
    data.erase(data.begin() + it->first, data.begin() + it->second);
    removed += it->second - it->first;
  }
  const auto shrink = [&](int64_t header) {
    PutLe(data, header + 4, 4, static_cast<uint32_t>(bytes.Read(header + 4, 4) - removed));
  };
  shrink(store);
  shrink(0);
  PutLe(data, store, 2, 0x000F | (kept << 4));
  return newIndex;
}

// Copies one entry, header included, with its reference count set to `references`, in the form
// AppendPicturesToStore takes. Empty for a number outside the store or an entry that runs past the
// data.
TBytes PictureStoreEntry(const TBytes& data, uint32_t index, uint32_t references) {
  // Type, checksums, size, reference count, delay offset, usage, name length and two unused
  // bytes, then the name and the image.
  constexpr int64_t kBseFixedSize = 36;
  constexpr int64_t kBseNameLength = 33;
  TDrawingGroupTable table;
  if (!table.Read(data) || index == 0 || index > table.PictureRefCounts.size()) return {};
  // The table notes where the reference count lies, so the entry's header is found by stepping
  // back over the fields before it and the header itself.
  const int64_t pos = table.PictureRefCounts[index - 1] - kBseRefCount - Escher::kHeaderSize;
  const TEscherBytes bytes{data};
  const int64_t length = bytes.Read(pos + 4, 4);
  if (pos < 0 || length < kBseFixedSize ||
      length > static_cast<int64_t>(data.size()) - pos - Escher::kHeaderSize)
    return {};
  const int64_t name =
      static_cast<int64_t>(data[static_cast<size_t>(pos + Escher::kHeaderSize + kBseNameLength)]);
  // Nothing follows the name, so the entry holds no image: with a 10-byte name, a length of 46 is
  // refused and 47 is accepted.
  if (length <= kBseFixedSize + name) return {};
  TBytes entry(data.begin() + pos, data.begin() + pos + Escher::kHeaderSize + length);
  PutLe(entry, Escher::kHeaderSize + kBseRefCount, 4, references);
  return entry;
}

// ---- TDrawingGroupTable

bool TDrawingGroupTable::Read(const TBytes& data) {
  const TEscherBytes bytes{data};
  *this = TDrawingGroupTable();
  int64_t groupEnd = -1;
  bool inStore = false;
  int64_t storeEnd = -1;
  const bool whole = WalkEscher(bytes, [&](const TEscherHeader& h) {
    if (h.Pos == 0 && h.Type == Escher::kDggContainer) {
      containerPos_ = 0;
      groupEnd = h.Body() + h.Length;
    }
    if (inStore && h.Pos >= storeEnd) inStore = false;
    if (h.Type == Escher::kBStoreContainer && h.IsContainer()) {
      inStore = true;
      storeEnd = h.Body() + h.Length;
    }
    if (inStore && h.Type == Escher::kBlipStoreEntry && h.Length >= kBseRefCount + 4)
      PictureRefCounts.push_back(h.Body() + kBseRefCount);
    if (h.Type == Escher::kDgg && dggPos_ < 0 && h.Pos < groupEnd && h.Length >= kDggFixedSize)
      dggPos_ = h.Pos;
  });
  if (!whole || containerPos_ < 0 || dggPos_ < 0) return false;
  const int64_t body = dggPos_ + Escher::kHeaderSize;
  MaxShapeId = bytes.Read(body, 4);
  ShapesSaved = bytes.Read(body + 8, 4);
  DrawingsSaved = bytes.Read(body + 12, 4);
  // The record's length, not the count it states, says how many clusters are there.
  const int64_t clusters = (bytes.Read(dggPos_ + 4, 4) - kDggFixedSize) / kClusterBytes;
  for (int64_t i = 0; i < clusters; ++i) {
    const int64_t at = body + kDggFixedSize + i * kClusterBytes;
    Clusters.push_back({bytes.Read(at, 4), bytes.Read(at + 4, 4)});
  }
  return true;
}

// Replaces the id table's body in the data that Read has accepted; going from 2 clusters to 3
// takes it from 32 to 40 bytes and lengthens the container by 8. Whatever follows the table then
// moves, but PictureRefCounts keeps the old positions, so change reference counts before this call
// or Read again after it.
void TDrawingGroupTable::Write(TBytes& data) const {
  const TEscherBytes bytes{data};
  const int64_t oldLength = bytes.Read(dggPos_ + 4, 4);
  const int64_t newLength = kDggFixedSize + kClusterBytes * static_cast<int64_t>(Clusters.size());
  const int64_t body = dggPos_ + Escher::kHeaderSize;
  TBytes fdgg(static_cast<size_t>(newLength));
  PutLe(fdgg, 0, 4, MaxShapeId);
  PutLe(fdgg, 4, 4, static_cast<uint32_t>(Clusters.size() + 1));
  PutLe(fdgg, 8, 4, ShapesSaved);
  PutLe(fdgg, 12, 4, DrawingsSaved);
  for (size_t i = 0; i < Clusters.size(); ++i) {
    PutLe(fdgg, kDggFixedSize + kClusterBytes * static_cast<int64_t>(i), 4, Clusters[i].DrawingId);
    PutLe(fdgg, kDggFixedSize + kClusterBytes * static_cast<int64_t>(i) + 4, 4, Clusters[i].NextId);
  }
  const uint32_t containerLength = bytes.Read(containerPos_ + 4, 4);
  data.erase(data.begin() + body, data.begin() + body + oldLength);
  data.insert(data.begin() + body, fdgg.begin(), fdgg.end());
  PutLe(data, dggPos_ + 4, 4, static_cast<uint32_t>(newLength));
  PutLe(data, containerPos_ + 4, 4,
        static_cast<uint32_t>(static_cast<int64_t>(containerLength) + newLength - oldLength));
}

// Changes four bytes in place, so no position moves. The number is 1-based, and 0 or one past the
// store is ignored.
void TDrawingGroupTable::AddPictureRefs(TBytes& data, uint32_t index, int32_t delta) const {
  if (index == 0 || index > PictureRefCounts.size()) return;
  const int64_t at = PictureRefCounts[index - 1];
  // Summed in 64 bits so that it cannot wrap before the clamp: a count of 1 with a delta of -3
  // ends at 0.
  const int64_t count = static_cast<int64_t>(TEscherBytes{data}.Read(at, 4)) + delta;
  PutLe(data, at, 4, static_cast<uint32_t>(std::clamp<int64_t>(count, 0, 0xFFFFFFFF)));
}

// Looks at every cluster, relying on no order among them; 0 when there are none.
uint32_t TDrawingGroupTable::LargestDrawingId() const {
  uint32_t largest = 0;
  for (const TCluster& c : Clusters) largest = std::max(largest, c.DrawingId);
  return largest;
}
