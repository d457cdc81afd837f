/*
 * Reads and writes zip archives over a seekable byte stream. On the reading side the end record is
 * found from the archive's tail, the central directory is loaded into a TZipFileList, and GetFile
 * then hands out a stream over one entry's data, stored or inflated. On the writing side Add emits
 * a local header with empty sizes and returns the stream of that entry; the next Add or Close
 * finishes the entry, patches its header, and Close appends the directory and end record. Entry
 * streams share the archive stream and its position with their reader or writer, so reading
 * streams seek back before they read, and only one entry can be written at a time.
 */
#include "workbook/xlsx/package/Zippy.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "rtl/DateTime.h"
#include "rtl/Encoding.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzHash.h"

using namespace zip_format;

namespace {

// 1 GiB. GetFile compares it with the size a deflated entry declares, before anything is inflated.
constexpr uint64_t kDefaultMaxUncompressedSize = uint64_t{1} << 30;
uint64_t gMaxUncompressedSize = kDefaultMaxUncompressedSize;

// What the entries of one archive may inflate to, together: the larger of a floor and a multiple
// of the archive's size. Real workbooks inflate to 3 to 70 times their size (repeated texts the
// most); deflate reaches about 1,000 times, which only crafted archives come near.
constexpr uint64_t kDefaultInflationFloor = uint64_t{256} << 20;
// With these defaults the floor decides for archives up to 2 MiB (2 MiB * 128 = 256 MiB); a 10 MiB
// archive may inflate to 1280 MiB in total.
constexpr uint64_t kDefaultInflationRatio = 128;
// Both are read once, when an archive's directory is loaded, so a change does not touch an archive
// that is already open.
uint64_t gInflationFloor = kDefaultInflationFloor;
uint64_t gInflationRatio = kDefaultInflationRatio;

// Bytes moved through zlib per call in either direction.
constexpr size_t kZlibChunk = 64 * 1024;

// Built from single bytes, so neither the host's byte order nor the alignment of `p` matters: 0x34
// 0x12 gives 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Stores only the low 16 bits of `v`; PutLe32 relies on this when it passes the full value for the
// lower half.
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

// Continues a running CRC-32 that starts at 0, so a text fed in pieces gives the same result as in
// one call. Empty input skips the loop and leaves `crc` as it was; zlib's crc32 would return its
// start value for a null pointer.
uint32_t UpdateCrc(uint32_t crc, std::span<const uint8_t> bytes) {
  // zlib takes the length as uInt: feed very large blocks in parts.
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = static_cast<uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(n)));
    bytes = bytes.subspan(n);
  }
  return crc;
}

// The 8-bit encoding of names without the UTF-8 flag: IBM437, or 7-bit ASCII when the platform
// has no converter for it (other bytes become "?").
UString DecodeLegacyName(std::span<const uint8_t> bytes) {
  // Asks once per process whether the platform converts code page 437, using one byte above the
  // ASCII range.
  static const bool haveIbm437 = [] {
    UString probe;
    const uint8_t sample[] = {0x81};
    return rtl::DecodeCodePage(sample, 437, probe);
  }();
  UString out;
  if (haveIbm437 && rtl::DecodeCodePage(bytes, 437, out)) return out;
  // A conversion that failed may have left part of a name behind.
  out.clear();
  for (uint8_t b : bytes) out.push_back(b < 0x80 ? char16_t(b) : u'?');
  return out;
}

// For values that do not fit the 16-bit and 32-bit fields the writer fills in.
[[noreturn]] void RaiseRange(const char* what) {
  throw ERangeError(rtl::FromAscii(std::string("Zip archive limit exceeded: ") + what));
}

// Reads exactly buffer.size() bytes at `pos`; false when the stream has fewer.
bool ReadAt(rtl::TStream& stream, uint64_t pos, std::span<uint8_t> buffer) {
  // The position is compared first, so the subtraction cannot wrap below zero.
  if (pos > stream.Size() || buffer.size() > stream.Size() - pos) return false;
  stream.Seek(pos);
  size_t done = 0;
  while (done < buffer.size()) {
    // A stream may deliver less than asked, so the loop goes on until the buffer is full; zero
    // bytes means the data ended early.
    const size_t n = stream.Read(buffer.subspan(done));
    if (n == 0) return false;
    done += n;
  }
  return true;
}

// Checks the CRC-32 of an entry read from start to end in one sequential pass: a damaged entry
// is an error instead of silently wrong content. Reads after a seek are not checked.
class TCrcCheck {
 public:
  explicit TCrcCheck(uint32_t expected) : expected_(expected) {}
  // `next_` is the position up to which the bytes have been fed without a gap. For an entry of 10
  // bytes, reads at 0 (6 bytes) and 6 (4 bytes) bring it to 10 and the sum is compared; a read at
  // 4 instead of 6 switches the check off. The mismatch is raised by the read that delivers the
  // last bytes, when earlier ones have already been handed out.
  void Feed(uint64_t position, std::span<const uint8_t> bytes, uint64_t size, const UString& name) {
    if (position != next_) {
      // No read position equals this value, so the check stays off until Restart.
      next_ = UINT64_MAX;  // not sequential from the start: nothing to check
      return;
    }
    crc_ = UpdateCrc(crc_, bytes);
    next_ += bytes.size();
    if (next_ == size && crc_ != expected_)
      throw EXlsxException(u"Zip entry checksum mismatch.", name);
  }
  // Called when inflating starts again from the first byte, which makes the pass sequential once
  // more.
  void Restart() {
    next_ = 0;
    crc_ = 0;
  }

 private:
  uint32_t expected_;
  uint32_t crc_ = 0;
  uint64_t next_ = 0;
};

// A window over stored entry data in the archive stream. Written entries go through the writer's
// own entry stream.
class TStoredStream : public rtl::TStream {
 public:
  TStoredStream(rtl::TStream& base, uint64_t start, uint64_t size, UString name,
                uint32_t expectedCrc)
      : base_(base), start_(start), size_(size), name_(std::move(name)), check_(expectedCrc) {}

  size_t Read(std::span<uint8_t> buffer) override {
    if (position_ >= size_) return 0;
    // Cut to what is left of the entry, so a large buffer never receives the headers or data that
    // follow it in the archive.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size_ - position_));
    // Another entry stream may have moved the shared archive stream since the last read.
    if (base_.Position() != start_ + position_) base_.Seek(start_ + position_);
    const size_t n = base_.Read(buffer.first(count));
    check_.Feed(position_, buffer.first(n), size_, name_);
    position_ += n;
    return n;
  }

  void Write(std::span<const uint8_t>) override {
    throw EXlsxException(u"Can't write to a zip entry opened for reading.", name_);
  }

  uint64_t Position() const override { return position_; }

  void Seek(uint64_t position) override {
    // The position just past the last byte is allowed; a read there returns 0.
    if (position > size_)
      throw EXlsxException(u"Trying to read after the end of the stream.", name_);
    position_ = position;
    base_.Seek(start_ + position_);
  }

  uint64_t Size() const override { return size_; }

 private:
  // Borrowed, not owned: the archive stream must live as long as this window is read.
  rtl::TStream& base_;
  uint64_t start_;
  uint64_t size_;
  uint64_t position_ = 0;
  UString name_;
  TCrcCheck check_;
};

}  // namespace

// The bytes the entries of one open archive have inflated so far, against the archive's budget.
// Shared by the entry streams, which may outlive the reader's current archive.
class TZippyReader::TInflationBudget {
 public:
  explicit TInflationBudget(uint64_t limit) : limit_(limit) {}
  /// Counts `bytes` more; past the limit the archive is refused, naming the entry that passed it.
  void Spend(uint64_t bytes, const UString& name) {
    // The total only grows: opening an entry twice, or inflating it again after a seek back,
    // counts its bytes again. Reaching the limit exactly is still accepted.
    spent_ += bytes;
    if (spent_ > limit_)
      throw EXlsxException(u"Zip archive inflates to too much data for its size.", name);
  }
  uint64_t Spent() const { return spent_; }

 private:
  uint64_t limit_;
  uint64_t spent_ = 0;
};

namespace {

// Raw inflate of deflated entry data. Input never leaves [start, start + compressedSize) of the
// archive stream; output never exceeds the declared uncompressed size, and every byte inflated
// (again after a seek back) is counted against the archive's budget.
class TXDecompressStream : public rtl::TStream {
 public:
  TXDecompressStream(rtl::TStream& base, uint64_t start, uint64_t compressedSize,
                     uint64_t uncompressedSize, UString name, uint32_t expectedCrc,
                     std::shared_ptr<TZippyReader::TInflationBudget> budget)
      : budget_(std::move(budget)),
        check_(expectedCrc),
        base_(base),
        start_(start),
        compressedSize_(compressedSize),
        size_(uncompressedSize),
        name_(std::move(name)),
        input_(kZlibChunk) {
    // If this throws, zlib has set up no state, so it does no harm that the destructor will not
    // run.
    Init();
  }
  ~TXDecompressStream() override { inflateEnd(&z_); }

  // Inflates straight into the caller's buffer until it is full, the declared size is reached or
  // the deflate stream ends. The new bytes then pass the budget, the length check and the CRC
  // check in that order, and only afterwards does the position advance.
  size_t Read(std::span<uint8_t> buffer) override {
    const uint64_t left = size_ - position_;
    if (left == 0 || finished_ || buffer.empty()) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
    z_.next_out = buffer.data();
    // zlib counts in uInt, so a huge buffer may be filled only in part; the caller gets the
    // shorter count and reads again.
    z_.avail_out = static_cast<uInt>(std::min<size_t>(want, std::numeric_limits<uInt>::max()));
    const uInt asked = z_.avail_out;
    while (z_.avail_out > 0 && !finished_) {
      // Only when zlib has used up its input, because Refill overwrites the buffer that `next_in`
      // points into.
      if (z_.avail_in == 0) Refill();
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        finished_ = true;
      } else if (rc == Z_BUF_ERROR && z_.avail_in == 0 && inputUsed_ < compressedSize_) {
        // more input is on its way: the next turn refills
      } else if (rc != Z_OK) {
        Corrupt();  // damaged data, or data that ends before the deflate stream does
      }
    }
    const size_t got = asked - z_.avail_out;
    budget_->Spend(got, name_);
    // An entry declaring 100 bytes whose deflate stream ends after 60 is refused here instead of
    // looking like a short file.
    if (finished_ && position_ + got < size_) Corrupt();  // fewer bytes than the entry declares
    check_.Feed(position_, buffer.first(got), size_, name_);
    position_ += got;
    return got;
  }

  void Write(std::span<const uint8_t>) override {
    throw EXlsxException(u"Can't write to a zip entry opened for reading.", name_);
  }

  uint64_t Position() const override { return position_; }

  // Deflate data has no random access. A forward seek inflates and discards; a backward one starts
  // over from byte 0. Going from 10000 back to 5000 inflates 4096 and then 904 bytes into the
  // sink, all of it charged to the budget.
  void Seek(uint64_t position) override {
    if (position > size_)
      throw EXlsxException(u"Trying to read after the end of the stream.", name_);
    if (position < position_) {
      inflateEnd(&z_);
      Init();
    }
    std::array<uint8_t, 4096> sink;
    // The skipped bytes go through Read, so they reach the CRC check as well and the pass stays
    // sequential.
    while (position_ < position) {
      const size_t n = Read(std::span(sink).first(
          static_cast<size_t>(std::min<uint64_t>(sink.size(), position - position_))));
      // Without this a stream that yields nothing more would keep the loop running forever.
      if (n == 0) break;
    }
  }

  uint64_t Size() const override { return size_; }

 private:
  void Init() {
    // Zeroed fields select zlib's default allocator and state that no input is waiting, so the
    // first Read refills from the start of the entry.
    z_ = z_stream{};
    // Negative window bits select raw deflate: zip entries carry no zlib header or trailer.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK)
      throw EXlsxException(u"Corrupt compressed data in the zip file.", name_);
    position_ = 0;
    inputUsed_ = 0;
    finished_ = false;
    check_.Restart();
  }

  void Refill() {
    const uint64_t left = compressedSize_ - inputUsed_;
    if (left == 0) return;  // inflate then reports that it needs more: corrupt
    // Limited to the entry's own compressed bytes, so zlib is never fed the header of the next
    // entry.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, input_.size()));
    // The archive stream is shared, and other entries may have been read since the last refill.
    if (base_.Position() != start_ + inputUsed_) base_.Seek(start_ + inputUsed_);
    const size_t got = base_.Read(std::span(input_).first(n));
    // GetFile has checked that the compressed bytes lie within the archive, so getting none here
    // is treated as damage.
    if (got == 0) Corrupt();
    inputUsed_ += got;
    z_.next_in = input_.data();
    z_.avail_in = static_cast<uInt>(got);
  }

  [[noreturn]] void Corrupt() {
    throw EXlsxException(u"Corrupt compressed data in the zip file.", name_);
  }

  std::shared_ptr<TZippyReader::TInflationBudget> budget_;
  TCrcCheck check_;
  rtl::TStream& base_;
  uint64_t start_;
  uint64_t compressedSize_;
  uint64_t size_;
  UString name_;
  std::vector<uint8_t> input_;
  z_stream z_{};
  uint64_t position_ = 0;
  // Compressed bytes taken from the archive so far, including those still waiting in `input_`; it
  // also gives the archive position of the next refill.
  uint64_t inputUsed_ = 0;
  bool finished_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TZipFileList

size_t TZipFileList::TNameHash::operator()(const UString& s) const {
  // Must agree with TNameEqual: names that compare equal have to hash alike, so both switch on the
  // same `ignoreCase`.
  const auto& comparer =
      ignoreCase ? StringComparer::OrdinalIgnoreCase() : StringComparer::InvariantCulture();
  return static_cast<uint32_t>(comparer.GetHashCode(s));
}

bool TZipFileList::TNameEqual::operator()(const UString& a, const UString& b) const {
  return ignoreCase ? StringComparer::OrdinalIgnoreCase().Equals(a, b) : a == b;
}

TZipFileList::TZipFileList(bool ignoreCase)
    : byName_(16, TNameHash{ignoreCase}, TNameEqual{ignoreCase}) {}

// The list owns the entries and the name index only points to them; they are held by pointer, so
// growing the list does not move them. When a name occurs twice, the later entry is found by name,
// while both stay reachable by index.
TZipFileInfo& TZipFileList::Add(std::unique_ptr<TZipFileInfo> info) {
  TZipFileInfo* raw = info.get();
  items_.push_back(std::move(info));
  byName_.insert_or_assign(raw->FileName, raw);
  return *raw;
}

void TZipFileList::Clear() {
  // The index goes first, so it never holds pointers to entries already freed.
  byName_.clear();
  items_.clear();
}

bool TZipFileList::Contains(UStringView name) const { return byName_.count(UString(name)) != 0; }

const TZipFileInfo& TZipFileList::GetItemsByName(UStringView name) const {
  UString key(name);
  // Stored names of a read archive use forward slashes, so the key is brought to the same form;
  // the exception names the converted key.
  std::replace(key.begin(), key.end(), u'\\', u'/');
  const auto it = byName_.find(key);
  if (it == byName_.end()) throw EXlsxException(u"Key not found in uDictionary", key);
  return *it->second;
}

const TZipFileInfo& TZipFileList::GetItemsByIndex(int32_t index) const {
  if (index < 0 || index >= Count()) throw EXlsxException(u"Invalid Index.");
  return *items_[static_cast<size_t>(index)];
}

// The writer uses this to fill in the CRC and sizes of the entry it has just finished.
TZipFileInfo& TZipFileList::Last() {
  if (items_.empty()) throw EXlsxException(u"Invalid Index.");
  return *items_.back();
}

// ---------------------------------------------------------------------------------------------
// TZippyReader

TZippyReader::TZippyReader(bool ignoreCase) : files_(ignoreCase) {}

TZippyReader::~TZippyReader() { Close(); }

uint64_t TZippyReader::MaxUncompressedSize() { return gMaxUncompressedSize; }
void TZippyReader::SetMaxUncompressedSize(uint64_t bytes) { gMaxUncompressedSize = bytes; }
// Takes effect at the next open. A ratio of 0 leaves the floor alone as the limit.
void TZippyReader::SetInflationBudget(uint64_t floorBytes, uint64_t ratio) {
  gInflationFloor = floorBytes;
  gInflationRatio = ratio;
}
void TZippyReader::ResetLimitsForTests() {
  gMaxUncompressedSize = kDefaultMaxUncompressedSize;
  gInflationFloor = kDefaultInflationFloor;
  gInflationRatio = kDefaultInflationRatio;
}
// Covers the archive open now: the count starts at 0 with each open and is 0 again after Close.
uint64_t TZippyReader::InflatedBytes() const { return budget_ ? budget_->Spent() : 0; }

void TZippyReader::Open(rtl::TStream& stream) {
  if (!TryOpen(stream)) throw EXlsxException(u"Invalid zip file.");
}

void TZippyReader::Open(std::unique_ptr<rtl::TStream> stream) {
  if (!TryOpen(std::move(stream))) throw EXlsxException(u"Invalid zip file.");
}

// The stream is only borrowed and has to stay alive until Close or the next open. After a result
// of false the reader is closed.
bool TZippyReader::TryOpen(rtl::TStream& stream) {
  Close();
  stream_ = &stream;
  return ReadDirectory();
}

bool TZippyReader::TryOpen(std::unique_ptr<rtl::TStream> stream) {
  Close();
  // Taken before the move, which empties `stream`.
  stream_ = stream.get();
  ownedStream_ = std::move(stream);
  return ReadDirectory();
}

// An owned archive stream is destroyed here, and entry streams refer to it directly, so they must
// not be read after this.
void TZippyReader::Close() {
  files_.Clear();
  stream_ = nullptr;
  ownedStream_.reset();
  budget_.reset();
}

bool TZippyReader::ReadDirectory() {
  try {
    uint64_t endPos = 0;
    uint16_t entryCount = 0;
    uint32_t directoryOffset = 0;
    // The directory has to start before the end record. An archive without entries, whose
    // directory would start right at the end record, is therefore refused too.
    if (!FindEndRecord(endPos, entryCount, directoryOffset) || directoryOffset >= endPos) {
      Close();
      return false;
    }
    stream_->Seek(directoryOffset);
    files_.Clear();
    // Each call leaves the stream at the following header, so the headers are read back to back.
    // The count is a 16-bit field, which bounds the loop at 65535.
    for (uint32_t i = 0; i < entryCount; ++i) ReadOneFileInfo(endPos);
    const uint64_t size = stream_->Size();
    // Guards the product against overflow; the inner maximum avoids a division by zero when the
    // ratio is 0.
    const uint64_t byRatio = size > UINT64_MAX / std::max<uint64_t>(gInflationRatio, 1)
                                 ? UINT64_MAX
                                 : size * gInflationRatio;
    // Created anew for each archive, and GetFile passes it to every inflating stream, so all
    // entries draw on one limit.
    budget_ = std::make_shared<TInflationBudget>(std::max(gInflationFloor, byRatio));
    return true;
  } catch (const EXlsxException&) {
    Close();
    return false;  // a directory header cut off or misplaced: a damaged archive
  } catch (...) {
    // Other failures, such as errors of the stream itself, are passed on rather than reported as a
    // damaged archive, but the reader is still left closed.
    Close();
    throw;
  }
}

// Searches backwards for the end record followed by exactly its comment. Candidates for comment
// lengths 0.. are tried in order; the tail is read in one short block first (nearly every archive
// has no comment) and only then as far back as the longest comment allows.
bool TZippyReader::FindEndRecord(uint64_t& endPos, uint16_t& entryCount,
                                 uint32_t& directoryOffset) {
  const uint64_t length = stream_->Size();
  if (length < kEndRecordSize) return false;
  const uint64_t maxTail = std::min<uint64_t>(length, kEndRecordSize + kMaxCommentLength);
  uint64_t scanned = 0;  // comment lengths below this were already tried
  // The end record takes 22 bytes, so the first block of 1024 covers comments of up to 1002 bytes.
  for (uint64_t tail : {std::min<uint64_t>(maxTail, 1024), maxTail}) {
    // Skips the second pass when it would find nothing new. For a 500-byte file the first pass
    // tries comment lengths 0 to 478 and sets `scanned` to 479; the second tail is again 500, not
    // more than 479 + 21, and is passed over.
    if (tail < kEndRecordSize || tail <= scanned + kEndRecordSize - 1) continue;
    std::vector<uint8_t> buffer(static_cast<size_t>(tail));
    if (!ReadAt(*stream_, length - tail, buffer)) return false;
    const uint64_t lastK = tail - kEndRecordSize;
    for (uint64_t k = scanned; k <= lastK; ++k) {
      const uint8_t* p = buffer.data() + (tail - kEndRecordSize - k);
      // The record's own comment length must reach exactly to the end of the stream, so signature
      // bytes that merely occur inside a comment or in data do not match by themselves.
      if (Le32(p) == kEndRecordSignature && Le16(p + 20) == k) {
        endPos = length - kEndRecordSize - k;
        entryCount = Le16(p + 10);
        directoryOffset = Le32(p + 16);
        return true;
      }
    }
    scanned = lastK + 1;
  }
  return false;
}

void TZippyReader::ReadOneFileInfo(uint64_t endPos) {
  // Every piece of the header must end at or before the end record.
  auto readBounded = [&](std::span<uint8_t> buffer) {
    const uint64_t pos = stream_->Position();
    // The position is compared first, so the subtraction cannot wrap.
    if (pos > endPos || buffer.size() > endPos - pos) throw EXlsxException(u"Invalid zip file.");
    StreamReadAll(*stream_, buffer);
  };
  std::array<uint8_t, kCentralHeaderSize> h;
  readBounded(h);
  // The directory offset or the length of the previous header was wrong if no signature stands
  // here.
  if (Le32(h.data()) != kCentralHeaderSignature) throw EXlsxException(u"Invalid zip file.");
  const uint16_t flags = Le16(&h[8]);
  const uint16_t method = Le16(&h[10]);
  const uint16_t dosTime = Le16(&h[12]);
  const uint16_t dosDate = Le16(&h[14]);
  const uint32_t crc = Le32(&h[16]);
  const uint32_t compressed = Le32(&h[20]);
  const uint32_t uncompressed = Le32(&h[24]);
  const uint16_t nameLength = Le16(&h[28]);
  const uint16_t extraLength = Le16(&h[30]);
  const uint16_t commentLength = Le16(&h[32]);
  const uint32_t localOffset = Le32(&h[42]);
  std::vector<uint8_t> nameBytes(nameLength);  // at most 65535: a 16-bit field
  readBounded(nameBytes);
  // Added in 64 bits; two 16-bit lengths could exceed a 16-bit sum.
  const uint64_t skip = uint64_t{extraLength} + commentLength;
  const uint64_t pos = stream_->Position();
  if (pos > endPos || skip > endPos - pos) throw EXlsxException(u"Invalid zip file.");
  // Leaves the stream at the next header, where the loop in ReadDirectory goes on.
  stream_->Seek(pos + skip);

  UString name;
  if (flags & kFlagUtf8Name)
    name = rtl::FromUtf8(
        std::string_view(reinterpret_cast<const char*>(nameBytes.data()), nameBytes.size()));
  else
    name = DecodeLegacyName(nameBytes);
  // Some archivers write backslashes; lookups use forward slashes.
  std::replace(name.begin(), name.end(), u'\\', u'/');
  // CRC and sizes are taken from the directory, and GetFile relies on these rather than on the
  // copies in the local header.
  files_.Add(std::make_unique<TZipFileInfo>(std::move(name), localOffset, method,
                                            GetDateTime(dosDate, dosTime), crc, compressed,
                                            uncompressed));
}

bool TZippyReader::FileExists(UStringView name) const { return files_.Contains(name); }

std::unique_ptr<rtl::TStream> TZippyReader::GetFile(UStringView name) {
  return GetFile(files_.GetItemsByName(name));
}

// Locates the data through the entry's local header and returns a stream over it without reading
// any of it. Damage inside the data therefore shows only while the stream is read. The result uses
// the reader's archive stream and must not be read once that stream is gone.
std::unique_ptr<rtl::TStream> TZippyReader::GetFile(const TZipFileInfo& info) {
  if (!stream_) throw EXlsxException(u"Invalid zip file.");
  const UString& name = info.FileName;
  std::array<uint8_t, kLocalHeaderSize> h;
  if (info.LocalHeaderOffset < 0 ||
      !ReadAt(*stream_, static_cast<uint64_t>(info.LocalHeaderOffset), h) ||
      Le32(h.data()) != kLocalHeaderSignature)
    throw EXlsxException(u"Invalid local header in the zip file.", name);
  const uint64_t size = stream_->Size();
  const uint64_t afterHeader = static_cast<uint64_t>(info.LocalHeaderOffset) + kLocalHeaderSize;
  // Name and extra lengths are read again here because the local extra field may differ in length
  // from the one in the directory.
  const uint64_t skip = uint64_t{Le16(&h[26])} + Le16(&h[28]);
  // The header was read in full, so `afterHeader` is at most `size` and the subtraction cannot
  // wrap.
  if (skip > size - afterHeader)
    throw EXlsxException(u"Invalid local header in the zip file.", name);
  const uint64_t dataStart = afterHeader + skip;
  stream_->Seek(dataStart);

  if (info.CompressionMethod != kMethodStored && info.CompressionMethod != kMethodDeflated)
    throw EXlsxException(u"Compression mode not supported.", name);
  // From here on the entry's window is known to lie inside the archive, which both entry streams
  // build on.
  if (info.CompressedSize > size - dataStart)
    throw EXlsxException(u"Zip entry data runs past the end of the file.", name);
  // Stored data needs no inflation limit: its length is the compressed size, which was just
  // checked against the archive.
  if (info.CompressionMethod == kMethodStored)
    return std::make_unique<TStoredStream>(*stream_, dataStart, info.CompressedSize, name,
                                           info.Crc32);
  if (info.UncompressedSize > gMaxUncompressedSize)
    throw EXlsxException(u"Zip entry is too large.", name);
  return std::make_unique<TXDecompressStream>(*stream_, dataStart, info.CompressedSize,
                                              info.UncompressedSize, name, info.Crc32, budget_);
}

// Unpacks 7 bits of year since 1980, 4 of month and 5 of day, then 5 of hour, 6 of minute and 5 of
// two-second steps. A date of 22639 is 44, 3 and 15, so 15 March 2024. Values outside the calendar
// are clamped instead of refused: 0 becomes 1 January 1980, and a seconds field of 31 gives 59
// rather than 62.
rtl::TDateTime TZippyReader::GetDateTime(uint16_t dosDate, uint16_t dosTime) {
  const int year = std::clamp((dosDate >> 9) + 1980, 1980, 9999);
  const int month = std::clamp((dosDate >> 5) & 15, 1, 12);
  const int day = std::clamp(dosDate & 31, 1, rtl::DaysInMonth(year, month));
  const int hour = std::min(dosTime >> 11, 23);
  const int minute = std::min((dosTime >> 5) & 63, 59);
  const int second = std::min((dosTime & 31) * 2, 59);
  rtl::TDateTime date = 0, time = 0;
  rtl::TryEncodeDate(year, month, day, date);
  rtl::TryEncodeTime(hour, minute, second, 0, time);
  return date + time;
}

// ---------------------------------------------------------------------------------------------
// TZippyWriter

// The stream of the entry being written: stored bytes go straight to the archive, deflated ones
// through zlib. Either way it keeps the CRC-32 and count of the uncompressed bytes.
class TZippyWriter::TEntryStream : public rtl::TStream {
 public:
  // Must be created after the local header is written: `start_` is then the first data byte, from
  // which the compressed size is measured.
  TEntryStream(rtl::TStream& base, int32_t method, UString name)
      : base_(base), start_(base.Position()), method_(method), name_(std::move(name)) {
    if (method_ == kMethodDeflated) {
      output_.resize(kZlibChunk);
      // Raw deflate without the zlib header, matching what the reader expects.
      if (deflateInit2(&z_, TVzConsts::XlsxCompressionLevelZLib(), Z_DEFLATED, -MAX_WBITS, 8,
                       Z_DEFAULT_STRATEGY) != Z_OK)
        throw EXlsxException(u"Compression mode not supported.", name_);
      // Stored entries never set up zlib, so the destructor must know whether there is a state to
      // release.
      zOpen_ = true;
    }
  }
  ~TEntryStream() override {
    if (zOpen_) deflateEnd(&z_);
  }

  size_t Read(std::span<uint8_t>) override {
    throw EXlsxException(u"Can't read from a compression stream.", name_);
  }

  void Write(std::span<const uint8_t> bytes) override {
    if (finished_) throw EXlsxException(u"Can't write to a finished zip entry.", name_);
    // Taken before compression: the zip CRC and uncompressed size describe the original bytes.
    crc_ = UpdateCrc(crc_, bytes);
    written_ += bytes.size();
    if (method_ == kMethodStored) {
      base_.Write(bytes);
      return;
    }
    while (!bytes.empty()) {
      const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
      // zlib's input pointer may be declared non-const, but deflate does not change the data.
      z_.next_in = const_cast<Bytef*>(bytes.data());
      z_.avail_in = static_cast<uInt>(n);
      // Returns only when all of this input is consumed, so zlib keeps no pointer into the
      // caller's buffer.
      Pump(Z_NO_FLUSH);
      bytes = bytes.subspan(n);
    }
  }

  uint64_t Position() const override { return written_; }
  void Seek(uint64_t position) override {
    // Seeking to the current position is accepted as a no-op; compressed output cannot be
    // revisited.
    if (position != written_) throw EXlsxException(u"Can't seek in a compression stream.", name_);
  }
  uint64_t Size() const override { return written_; }

  /// Flushes the rest of the deflate output; afterwards the counts are final.
  void Finish() {
    if (finished_) return;
    // Set before the flush, so a flush that fails is not started a second time.
    finished_ = true;
    if (method_ == kMethodDeflated) {
      z_.next_in = nullptr;
      z_.avail_in = 0;
      // Needed even when nothing was written: an empty deflated entry still has to contain a valid
      // end of stream.
      Pump(Z_FINISH);
    }
  }
  uint32_t Crc() const { return crc_; }
  uint64_t Start() const { return start_; }
  uint64_t Uncompressed() const { return written_; }

 private:
  // Runs deflate and writes out each filled buffer until nothing is pending. Without Z_FINISH that
  // means the input is used up and room was left in the output; a buffer filled to the brim may
  // hide more, so another round follows. With Z_FINISH only Z_STREAM_END ends the loop.
  void Pump(int flush) {
    for (;;) {
      z_.next_out = output_.data();
      z_.avail_out = static_cast<uInt>(output_.size());
      const int rc = deflate(&z_, flush);
      // Z_BUF_ERROR is not a failure here: it only says that an extra round found nothing to do.
      if (rc == Z_STREAM_ERROR) throw EXlsxException(u"Compression failed.", name_);
      const size_t produced = output_.size() - z_.avail_out;
      if (produced) base_.Write(std::span(output_).first(produced));
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) break;
    }
  }

  rtl::TStream& base_;
  uint64_t start_;
  int32_t method_;
  UString name_;
  z_stream z_{};
  bool zOpen_ = false;
  bool finished_ = false;
  std::vector<uint8_t> output_;
  uint32_t crc_ = 0;
  uint64_t written_ = 0;
};

TZippyWriter::TZippyWriter() = default;

TZippyWriter::~TZippyWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; callers who care call Close themselves.
  }
}

// Finishes a previous archive first, so this can throw that archive's errors. The stream is
// borrowed and must live until Close.
void TZippyWriter::CreateZip(rtl::TStream& stream) {
  Close();
  stream_ = &stream;
}

void TZippyWriter::CreateZip(std::unique_ptr<rtl::TStream> stream) {
  Close();
  stream_ = stream.get();
  ownedStream_ = std::move(stream);
}

rtl::TStream& TZippyWriter::Add(UStringView name, int32_t method) {
  // A zero DOS stamp becomes 1 January 1980, midnight, so the output does not depend on the clock.
  return Add(name, method, TZippyReader::GetDateTime(0, 0));
}

// The returned stream belongs to the writer and is valid only until the next Add, CreateZip or
// Close, each of which finishes and destroys it.
rtl::TStream& TZippyWriter::Add(UStringView name, int32_t method, rtl::TDateTime dateTime) {
  if (!stream_) throw EXlsxException(u"Internal error in zip writer: no archive was created.");
  // Has to come before the offset is taken, because finishing the previous entry may still append
  // compressed bytes.
  FinalizeLocalFile();
  // -1 asks for the method to be chosen from the name's extension.
  if (method == -1) method = GetCompressionMode(name);
  if (method != kMethodStored && method != kMethodDeflated)
    throw EXlsxException(u"Compression mode not supported.", UString(name));
  const std::string utf8 = rtl::ToUtf8(name);
  if (utf8.size() > 65535) throw EXlsxException(u"File name is too long.", UString(name));
  // Counted from the start of the stream, not of the archive, as the reader seeks to it.
  const uint64_t offset = stream_->Position();
  if (offset > 0xFFFFFFFFu) RaiseRange("entry offset beyond 4 GiB");
  if (files_.Count() >= 65535) RaiseRange("more than 65535 entries");

  uint16_t dosDate = 0, dosTime = 0;
  SetFileDateTime(dateTime, dosDate, dosTime);
  files_.Add(std::make_unique<TZipFileInfo>(UString(name), static_cast<int64_t>(offset), method,
                                            dateTime, 0, 0, 0));
  // Kept in step with `files_` by index, so the directory repeats exactly the stamp of the local
  // header.
  dosDates_.push_back(dosDate);
  dosTimes_.push_back(dosTime);

  std::vector<uint8_t> header(kLocalHeaderSize + utf8.size());
  uint8_t* p = header.data();
  PutLe32(p, kLocalHeaderSignature);
  PutLe16(p + 4, kVersion);
  PutLe16(p + 6, kFlagUtf8Name);
  PutLe16(p + 8, static_cast<uint32_t>(method));
  PutLe16(p + 10, dosTime);
  PutLe16(p + 12, dosDate);
  // CRC and sizes (14..25) stay 0 until the entry is finished.
  PutLe16(p + 26, static_cast<uint32_t>(utf8.size()));
  PutLe16(p + 28, 0);
  std::copy(utf8.begin(), utf8.end(), header.begin() + kLocalHeaderSize);
  StreamWriteAll(*stream_, header);
  entry_ = std::make_unique<TEntryStream>(*stream_, method, UString(name));
  return *entry_;
}

// Completes the open entry, if there is one: flushes it, measures it and writes CRC and sizes into
// the local header left unfinished by Add.
void TZippyWriter::FinalizeLocalFile() {
  if (!entry_) return;
  // Taken out first, so a failure below does not lead to the same entry being finished again.
  std::unique_ptr<TEntryStream> entry = std::move(entry_);
  entry->Finish();
  const uint64_t end = stream_->Position();
  // Measured by stream position, so nothing else may write to the archive stream while an entry is
  // open.
  const uint64_t compressed = end - entry->Start();
  const uint64_t uncompressed = entry->Uncompressed();
  if (compressed > 0xFFFFFFFFu || uncompressed > 0xFFFFFFFFu) RaiseRange("entry larger than 4 GiB");
  TZipFileInfo& info = files_.Last();
  info.Crc32 = entry->Crc();
  info.CompressedSize = static_cast<uint32_t>(compressed);
  info.UncompressedSize = static_cast<uint32_t>(uncompressed);
  std::array<uint8_t, 12> patch;
  PutLe32(&patch[0], info.Crc32);
  PutLe32(&patch[4], info.CompressedSize);
  PutLe32(&patch[8], info.UncompressedSize);
  // CRC, compressed and uncompressed size lie together from byte 14 of the local header. This step
  // is why the output stream must be able to seek back.
  stream_->Seek(static_cast<uint64_t>(info.LocalHeaderOffset) + 14);
  try {
    StreamWriteAll(*stream_, patch);
  } catch (...) {
    // Puts the position back at the end even on failure, so later writes do not land on existing
    // data.
    stream_->Seek(end);
    throw;
  }
  // The next header or the directory is appended from here.
  stream_->Seek(end);
}

void TZippyWriter::FinalizeZipFile() {
  FinalizeLocalFile();
  const uint64_t directoryStart = stream_->Position();
  if (directoryStart > 0xFFFFFFFFu) RaiseRange("central directory beyond 4 GiB");
  std::vector<uint8_t> block;
  for (int32_t i = 0; i < files_.Count(); ++i) {
    const TZipFileInfo& info = files_.GetItemsByIndex(i);
    const std::string utf8 = rtl::ToUtf8(info.FileName);
    const size_t at = block.size();
    // The added bytes are zero, which is the value wanted for the fields not set below.
    block.resize(at + kCentralHeaderSize + utf8.size());
    uint8_t* p = block.data() + at;
    PutLe32(p, kCentralHeaderSignature);
    PutLe16(p + 4, kVersion);
    PutLe16(p + 6, kVersion);
    PutLe16(p + 8, kFlagUtf8Name);
    PutLe16(p + 10, static_cast<uint32_t>(info.CompressionMethod));
    PutLe16(p + 12, dosTimes_[static_cast<size_t>(i)]);
    PutLe16(p + 14, dosDates_[static_cast<size_t>(i)]);
    PutLe32(p + 16, info.Crc32);
    PutLe32(p + 20, info.CompressedSize);
    PutLe32(p + 24, info.UncompressedSize);
    PutLe16(p + 28, static_cast<uint32_t>(utf8.size()));
    // extra length, comment length, disk, internal and external attributes: 0
    PutLe32(p + 42, static_cast<uint32_t>(info.LocalHeaderOffset));
    std::copy(utf8.begin(), utf8.end(), p + kCentralHeaderSize);
    // Large directories are written in blocks of about 64 KiB instead of being built up whole in
    // memory.
    if (block.size() >= kZlibChunk) {
      StreamWriteAll(*stream_, block);
      block.clear();
    }
  }
  StreamWriteAll(*stream_, block);
  const uint64_t directorySize = stream_->Position() - directoryStart;
  if (directorySize > 0xFFFFFFFFu) RaiseRange("central directory larger than 4 GiB");
  // The zeros left in place include the comment length, so FindEndRecord matches this record at
  // its first try.
  std::array<uint8_t, kEndRecordSize> end{};
  PutLe32(&end[0], kEndRecordSignature);
  // Entries on this disk and entries in total; they are equal because the archive is not split.
  PutLe16(&end[8], static_cast<uint32_t>(files_.Count()));
  PutLe16(&end[10], static_cast<uint32_t>(files_.Count()));
  PutLe32(&end[12], static_cast<uint32_t>(directorySize));
  PutLe32(&end[16], static_cast<uint32_t>(directoryStart));
  StreamWriteAll(*stream_, end);
}

// Writes the directory and end record, then lets go of the stream. A second call finds no stream
// and changes nothing.
void TZippyWriter::Close() {
  if (stream_) {
    try {
      FinalizeZipFile();
    } catch (...) {
      // The state is dropped on failure too, so the destructor does not try to finish the broken
      // archive once more.
      entry_.reset();
      files_.Clear();
      dosDates_.clear();
      dosTimes_.clear();
      stream_ = nullptr;
      ownedStream_.reset();
      throw;
    }
  }
  entry_.reset();
  files_.Clear();
  dosDates_.clear();
  dosTimes_.clear();
  stream_ = nullptr;
  ownedStream_.reset();
}

// Stores names whose format is already compressed, where deflate would gain little, and deflates
// the rest. "xl/media/a.PNG" is stored because the extension is lowered first; "a.zip/data" is
// deflated because its last dot stands before the last slash.
int32_t TZippyWriter::GetCompressionMode(UStringView name) {
  // A name ending in a slash denotes a folder, which has no data to compress.
  if (!name.empty() && name.back() == u'/') return kMethodStored;
  const size_t slash = name.find_last_of(u'/');
  const size_t dot = name.find_last_of(u'.');
  if (dot == UStringView::npos || (slash != UStringView::npos && dot < slash))
    return kMethodDeflated;
  const UString ext = rtl::LowerCaseAscii(name.substr(dot));
  static constexpr std::array<UStringView, 11> kStored = {u".png",  u".jpg",  u".jpeg", u".xlsx",
                                                          u".xlsm", u".xlsb", u".xltx", u".xltm",
                                                          u".7z",   u".rar",  u".zip"};
  return std::find(kStored.begin(), kStored.end(), ext) != kStored.end() ? kMethodStored
                                                                         : kMethodDeflated;
}

// The reverse of GetDateTime, to two-second precision: 15 March 2024, 13:45:31 gives 15 + 96 +
// 22528 = 22639 and 15 + 1440 + 26624 = 28079, which reads back as 13:45:30. Dates that do not fit
// leave both values 0.
void TZippyWriter::SetFileDateTime(rtl::TDateTime dateTime, uint16_t& dosDate, uint16_t& dosTime) {
  dosDate = 0;
  dosTime = 0;
  if (!std::isfinite(dateTime)) return;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  rtl::DecodeDate(dateTime, year, month, day);
  // Seven bits hold 0 to 127 years after 1980.
  if (year < 1980 || year > 2107) return;
  rtl::DecodeTime(dateTime, hour, minute, second, ms);
  dosDate = static_cast<uint16_t>(day + month * 32 + (year - 1980) * 512);
  dosTime = static_cast<uint16_t>(second / 2 + minute * 32 + hour * 2048);
}
