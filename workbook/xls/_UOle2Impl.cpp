/*
 * Reads and rewrites OLE2 compound files, the sector-based containers behind xls workbooks.
 * Opening checks the signature and sector sizes, then loads the FAT, the MiniFAT that is chained
 * through it, and the root entry; stream reads map a position through those tables to one held
 * sector. Writing never edits the layout in place: PrepareForWrite copies the container with one
 * stream left open at its end, the write calls append to that stream, and FinishStream adds the
 * allocation tables and header. GetStorages, AddStorage and WriteNew build whole containers with
 * the same helpers, and MemOle2 sends the same record calls to a plain stream.
 */
#include "workbook/xls/_UOle2Impl.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "workbook/core/VzConsts.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzText.h"
#include "workbook/core/XlsMessages.h"

namespace {

constexpr size_t kEntrySize = Ole2DirOfs::EntrySize;
/// Storages nested deeper than this are not descended into when streams are listed: a hostile
/// directory could otherwise make every listed path as long as the directory itself.
constexpr size_t kMaxStorageDepth = 64;
/// The largest mini-stream cutoff a written file pads its new stream to. Well-formed files use
/// 4096; a damaged source cannot make the writer pad gigabytes.
constexpr uint32_t kMaxWriteCutoff = 1u << 20;
/// Encoded writes of record data go through the engine in pieces no larger than this.
constexpr size_t kMaxEncodedWriteMem = 21;

// Callers index arrays or follow links right after their checks, so this must not return. The
// sector, when there is one, travels in the exception beside the message text.
[[noreturn]] void Fail(int32_t code, std::optional<uint32_t> sector = std::nullopt,
                       std::initializer_list<TVzArg> args = {}) {
  throw EOle2Exception(code, XlsMessages::GetString(code, args), sector);
}

// For operations the object's present state or arguments do not allow, such as reading while in
// write mode; damage in the file is reported through Fail with other codes.
[[noreturn]] void FailStreamOp(UStringView name = u"") { Fail(12, std::nullopt, {name}); }

// Path lookup, plain-name lookup and AddStorage's replacement test use this equality, while tree
// search and sorting use CompareNames. A change to one does not reach the other.
bool NameEquals(UStringView a, UStringView b) { return rtl::SameTextAscii(a, b); }

/// Directory name order: shorter names first, then character by character upper-cased with the
/// invariant rules.
int CompareNames(UStringView a, UStringView b) {
  // Length decides before any letter does, so "Z" sorts before "AA". GetFirstLevelChild's search
  // and WriteNew's sorting both depend on this order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    // Both sides are folded, so names that differ in case alone compare equal; WriteNew then
    // refuses them as duplicates among siblings.
    const char16_t x = Char_ToUpperInvariant(a[i]);
    const char16_t y = Char_ToUpperInvariant(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

uint32_t U32(TByteSpan data, size_t pos) {
  return BitConverter::ToUInt32(data, static_cast<int64_t>(pos));
}
void SetU32(TMutableByteSpan data, size_t pos, uint32_t v) {
  BitOps::SetCardinal(data, static_cast<int64_t>(pos), v);
}
// Low byte first, as the tables are stored: 0x01020304 goes out as 04 03 02 01.
void PutU32(TBytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Sectors needed for a byte count: 513 bytes in 512-byte sectors give 2, and 0 bytes give 0, which
// is how empty data ends up with no sectors. `b` must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

/// The links of every directory entry, and which entries a write leaves out.
struct TDirTree {
  // Parallel vectors indexed by sid, the entry's position in the directory. A value outside the
  // vectors, such as -1, means no link.
  std::vector<int32_t> left, right, child;
  std::vector<bool> deleted;
  // Set when a black entry is taken out of its sibling tree. The copy then writes its entries
  // black, so no red entry can end up directly below another red one.
  bool recolour = false;

  // Links come straight from the file, so every one passes this test before it is used as an
  // index. It treats the "no link" value and a sid past the directory alike.
  bool Valid(int32_t sid) const { return sid >= 0 && static_cast<size_t>(sid) < left.size(); }
  bool IsDeleted(int32_t sid) const { return Valid(sid) && deleted[static_cast<size_t>(sid)]; }

  /// Marks `sid`'s child subtree (every sibling and child below it) deleted.
  void DeleteBelow(int32_t sid) {
    // Starts at the child, not at `sid`: marking `sid` itself is the caller's task, and its
    // siblings must stay.
    std::vector<int32_t> stack{child[static_cast<size_t>(sid)]};
    while (!stack.empty()) {
      const int32_t at = stack.back();
      stack.pop_back();
      if (!Valid(at) || deleted[static_cast<size_t>(at)]) continue;
      deleted[static_cast<size_t>(at)] = true;
      stack.push_back(left[static_cast<size_t>(at)]);
      stack.push_back(right[static_cast<size_t>(at)]);
      stack.push_back(child[static_cast<size_t>(at)]);
    }
  }

  /// What a link to the deleted entry `sid` becomes once the entry is taken out of its search
  /// tree: its only child, or its in-order successor carrying both subtrees.
  int32_t Unlink(int32_t sid) {
    // Worked case: D has left B and right H, H has left F, and F has right G. The successor is F;
    // H's left becomes G, F takes H as right and B as left, and F is returned for the link that
    // held D. The name order of the remaining entries is unchanged.
    const auto i = static_cast<size_t>(sid);
    const int32_t l = left[i];
    const int32_t r = right[i];
    if (!Valid(l) && !Valid(r)) return -1;
    if (!Valid(l)) return r;
    if (!Valid(r)) return l;
    // Stays -1 when the right child has no left link. That child is then the successor itself and
    // keeps its own right subtree.
    int32_t parent = -1;
    int32_t successor = r;
    for (size_t steps = 0; Valid(left[static_cast<size_t>(successor)]); ++steps) {
      // The tree has no more entries than left.size(), so a longer walk must be going round in
      // circles.
      if (steps > left.size()) Fail(4);  // the left links loop
      parent = successor;
      successor = left[static_cast<size_t>(successor)];
    }
    // The successor's right subtree has to be handed to its parent before the successor's right
    // link is overwritten with `r`; in the other order that subtree would be lost.
    if (parent >= 0) {
      left[static_cast<size_t>(parent)] = right[static_cast<size_t>(successor)];
      right[static_cast<size_t>(successor)] = r;
    }
    left[static_cast<size_t>(successor)] = l;
    return successor;
  }

  /// Takes the deleted entries out of the tree, from the root down.
  void Repair() {
    // Each entry's links are put right once; the marks also end the walk when damaged links lead
    // back to an entry already handled.
    std::vector<bool> seen(left.size(), false);
    std::vector<int32_t> stack{0};
    while (!stack.empty()) {
      const int32_t at = stack.back();
      stack.pop_back();
      if (!Valid(at) || seen[static_cast<size_t>(at)]) continue;
      seen[static_cast<size_t>(at)] = true;
      for (auto* links : {&left, &right, &child}) {
        // A reference into the vectors, so the assignment in the loop below changes the tree
        // itself.
        int32_t& link = (*links)[static_cast<size_t>(at)];
        // Each round removes one deleted entry from this link's reach, so the rounds are bounded.
        for (size_t rounds = 0; IsDeleted(link); ++rounds) {
          // Unlink does not look at the deleted marks, so the entry it returns may be deleted as
          // well; that is why one round is not enough.
          if (rounds > left.size()) Fail(4);
          link = Unlink(link);
        }
        // Pushed after the repair, so the walk goes on through the entry that now stands here and
        // not through the one taken out.
        stack.push_back(link);
      }
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Header

TOle2Header::TOle2Header(TByteSpan bytes, uint64_t startPos)
    : data_(bytes.begin(), bytes.begin() + Ole2HeaderOfs::KeptSize), startPos_(startPos) {
  // These read the bytes just copied, so data_ must be filled first, as the initializer list does,
  // and the caller must supply KeptSize bytes. The DIFAT list that follows them in the file is not
  // held here: LoadFat reads it and WriteTables builds it anew.
  sectorShift_ = FuSectorShift();
  miniSectorShift_ = uMiniSectorShift();
  miniSectorCutoff_ = FulMiniSectorCutoff();
}

// ---------------------------------------------------------------------------------------------
// Allocation tables

void TOle2AllocTable::AddChecked(uint32_t value) {
  // Entries must be added in sector order, because the position in the table is the sector number
  // the link belongs to.
  const size_t index = entries_.size();
  entries_.push_back(value);
  poisoned_.push_back(false);
  // End, free and table markers are not links, so they neither claim a sector nor can be wrong.
  if (Ole2Sect::IsSpecial(value)) return;
  if (value == index) {
    // A sector that names itself as its successor would be a chain without end.
    poisoned_[index] = true;
  } else if (value >= visited_.size() || visited_[value]) {
    // The link leaves the table's range, or its target already has a predecessor. If sectors 5 and
    // 9 both link to 7, the entry of 5 stands and that of 9 is poisoned. Nothing fails yet: the
    // damage is reported when a chain reaches the entry.
    poisoned_[index] = true;
  } else {
    visited_[value] = true;
  }
}

// The one place where poisoned entries are refused. The answer may be a marker such as ENDOFCHAIN,
// so callers compare it or pass it through CheckSector before using it as a sector number.
uint32_t TOle2AllocTable::GetNextSector(uint32_t sector) const {
  if (sector >= entries_.size() || poisoned_[sector]) Fail(4, sector);
  return entries_[sector];
}

// Returns the sector `steps` links after `start`, and `start` itself for 0. The last walk is
// remembered: after a call for step 10, a call for step 12 of the same chain follows two links,
// while a call for step 8 starts again from `start`.
uint32_t TOle2AllocTable::FindSector(uint32_t start, uint64_t steps) {
  uint32_t sector = start;
  uint64_t done = 0;
  if (cacheStart_ == start && cacheSteps_ <= steps) {
    sector = cacheSector_;
    done = cacheSteps_;
  }
  // Every step lands on a distinct table index or fails, so a walk never needs more steps than
  // the table has entries.
  if (steps - done > entries_.size()) Fail(4, start);
  for (; done < steps; ++done) sector = GetNextSector(sector);
  // Stored after the walk has succeeded, so a walk that throws leaves the earlier remembered
  // position intact.
  cacheStart_ = start;
  cacheSteps_ = steps;
  cacheSector_ = sector;
  return sector;
}

// ---------------------------------------------------------------------------------------------
// Directory entries

TOle2Directory::TOle2Directory(TByteSpan entry128) : data_(entry128.begin(), entry128.end()) {}

UString TOle2Directory::GetName() const { return GetName(data_, 0); }

UString TOle2Directory::GetName(TByteSpan buffer, size_t offset) {
  // The stored length counts bytes and includes the closing zero character: "Root Entry" has 10
  // characters and is stored as 22, which gives (22 - 2) / 2 = 10 again.
  const uint8_t length = buffer[offset + Ole2DirOfs::NameSize];
  // The name field holds 64 bytes, so a larger length would read into the fields behind it. Such
  // an entry is treated as having no name.
  if (length < 2 || length > 64) return {};
  UString name;
  const size_t chars = (length - 2u) / 2u;
  name.reserve(chars);
  for (size_t i = 0; i < chars; ++i)
    name.push_back(static_cast<char16_t>(
        BitConverter::ToUInt16(buffer, static_cast<int64_t>(offset + Ole2DirOfs::Name + 2 * i))));
  return name;
}

/// One entry of the flattened directory.
struct TOle2File::DirEntry {
  // An entry's sid is its position in the vector ListDirs returns. The three links refer to such
  // positions and are unchecked file values, so each walk tests their range and keeps marks
  // against loops.
  UString Name;
  int32_t LeftSid = -1;
  int32_t RightSid = -1;
  int32_t ChildSid = -1;
  STGTY ObjType = STGTY::Invalid;
  // The whole 128-byte entry, so that class id, state bits and times can be carried over when the
  // entry is written again.
  TBytes Raw;
};

// ---------------------------------------------------------------------------------------------
// Opening

TOle2File::TOle2File(rtl::TStream& stream, bool avoidExceptions) {
  reader_ = std::make_unique<TBufferedReadStream>(stream);
  // The container may begin anywhere in the stream; sector positions are worked out from this
  // start, not from 0.
  const uint64_t start = reader_->Position();
  const uint64_t size = reader_->Size();
  TBytes head(Ole2HeaderOfs::KeptSize);
  // The first test guards the subtraction: with unsigned values, a position beyond the end would
  // otherwise give a huge remainder.
  bool isOle2 = size >= start && size - start >= Ole2HeaderOfs::KeptSize;
  if (isOle2) {
    TStreamAux::ReadAll(*reader_, head);
    isOle2 = std::equal(std::begin(TOle2Header::kSignature), std::end(TOle2Header::kSignature),
                        head.begin());
  }
  if (isOle2) {
    // Only 512- and 4096-byte sectors exist in practice; anything else cannot be laid out.
    const uint16_t shift = BitConverter::ToUInt16(head, Ole2HeaderOfs::SectorShift);
    const uint16_t miniShift = BitConverter::ToUInt16(head, Ole2HeaderOfs::MiniSectorShift);
    // A mini shift below the sector shift means a sector holds a whole number of mini sectors.
    // None then crosses a sector boundary, which MapPosition counts on.
    isOle2 = (shift == 9 || shift == 12) && miniShift >= 2 && miniShift < shift;
  }
  if (!isOle2) {
    if (avoidExceptions) {
      // The object stays usable but empty: header_ is never set, so the public operations that
      // need it test notXls_ first. The source is put back where it was found.
      notXls_ = true;
      reader_->Seek(start);
      return;
    }
    Fail(7);
  }
  header_ = std::make_unique<TOle2Header>(head, start);
  // Sector 0 begins after the header's span, so the header takes no part in the sector count.
  const uint64_t afterHeader = start + header_->HeaderSpan();
  // A partly filled last sector counts: 1000 bytes after the header make two 512-byte sectors.
  const uint64_t sectors =
      size > afterHeader ? CeilDiv(size - afterHeader, header_->SectorSize()) : 0;
  // The cap keeps real sector numbers below the special markers, so one range test in CheckSector
  // rejects markers too.
  fileSectors_ = static_cast<uint32_t>(std::min<uint64_t>(sectors, Ole2Sect::DIFSECT - 1));
  sectorData_.assign(header_->SectorSize(), 0);
  // The order matters: the MiniFAT's sectors are chained through the FAT, so the FAT must be
  // complete first.
  LoadFat();
  LoadMiniFat();
  const uint32_t dirStart = header_->sectDirStart();
  LoadSector(dirStart);
  // The first directory entry is the root, whose start and size describe the mini stream. It is
  // copied out because sectorData_ is reused by the next LoadSector.
  root_ = std::make_unique<TOle2Directory>(TByteSpan(sectorData_).first(kEntrySize));
}

TOle2File::~TOle2File() {
  // A write that was begun but not finished is completed here, so the output gets its tables and
  // header. After FinishStream, finished_ keeps this from happening twice.
  if (writeMode_ && !finished_) {
    try {
      FinishStream();
    } catch (...) {
      // Destruction cannot report; callers that care call FinishStream first.
    }
  }
}

// Special markers fail here as well, because fileSectors_ is capped below them.
void TOle2File::CheckSector(uint32_t sector) const {
  if (sector >= fileSectors_) Fail(4, sector);
}

// Fills the caller's buffer and leaves the held sector alone, so callers with a buffer of their
// own do not disturb LoadSector's. Returns how many bytes the file really had; the rest of `into`
// is zero.
size_t TOle2File::ReadRawSector(uint32_t sector, TMutableByteSpan into) {
  CheckSector(sector);
  reader_->Seek(header_->SectToStPos(sector));
  size_t done = 0;
  // A stream may hand over less than was asked for without being at its end; a read of 0 bytes is
  // what ends the loop.
  while (done < into.size()) {
    const size_t n = reader_->Read(into.subspan(done));
    if (n == 0) break;
    done += n;
  }
  if (done == 0) Fail(13, sector, {static_cast<int64_t>(into.size())});
  // Writers may leave the last sector unpadded, so a short last sector is no damage in itself;
  // only the bytes a stream needs from it must be there (CheckPresent).
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(done), into.end(), uint8_t{0});
  return done;
}

// `needed` counts from the sector's start, so callers pass offset plus length: with 300 bytes
// present, 44 bytes from offset 256 pass and 45 fail.
void TOle2File::CheckPresent(uint32_t sector, size_t present, size_t needed) {
  // A stream whose declared bytes lie past the end of the file was cut (an interrupted copy or
  // download): its missing bytes must not be read as zeros.
  if (needed > present) Fail(4, sector);
}

void TOle2File::LoadSector(uint32_t sector) {
  if (sector == sectorHeld_) return;
  // Cleared before the read: if it throws, the half-filled buffer must not pass for the sector
  // held before.
  sectorHeld_ = Ole2Sect::FREESECT;
  sectorPresent_ = ReadRawSector(sector, sectorData_);
  sectorHeld_ = sector;
}

// The DIFAT lists the FAT's own sectors, first in the header and then in a chain of DIFAT sectors.
// Their contents are appended in list order, so that an entry's index in fat_ is the number of the
// sector it describes.
void TOle2File::LoadFat() {
  const TOle2Header& h = *header_;
  const uint32_t perSector = h.SectorSize() / 4;
  // Entries past the file's last sector can never be followed: the table stops there.
  const uint64_t maxEntries = CeilDiv(std::max<uint64_t>(fileSectors_, 1), perSector) * perSector;
  // Only a reservation hint. The minimum with maxEntries keeps a wildly large declared count from
  // forcing an allocation larger than the file can justify.
  const uint64_t hinted = (static_cast<uint64_t>(h.csectFat()) * perSector) + 109 + 16;
  fat_.entries_.reserve(static_cast<size_t>(std::min(hinted, maxEntries)));
  fat_.poisoned_.reserve(fat_.entries_.capacity());
  // One mark for each sector in the file, so AddChecked poisons links that point past the end.
  fat_.visited_.assign(fileSectors_, false);
  auto markStart = [&](uint32_t s) {
    if (s < fat_.visited_.size()) fat_.visited_[s] = true;
  };
  // Nothing may link to the first sector of a chain. Marking the starts beforehand makes a FAT
  // link back to one of them count as a second claim, and so as poisoned.
  markStart(h.sectDirStart());
  // Read as signed, the special markers are negative, so this one test leaves out both them and 0.
  if (static_cast<int32_t>(h.sectDifStart()) > 0) markStart(h.sectDifStart());
  if (static_cast<int32_t>(h.sectMiniFatStart()) > 0) markStart(h.sectMiniFatStart());

  TBytes fatSector(h.SectorSize());
  auto loadDifatBlock = [&](TByteSpan block) {
    for (size_t pos = 0; pos + 4 <= block.size(); pos += 4) {
      if (fat_.entries_.size() >= maxEntries) return;
      const uint32_t entry = U32(block, pos);
      // Ends this block alone; whether more DIFAT sectors follow is decided by the loop over
      // csectDif below.
      if (entry == Ole2Sect::ENDOFCHAIN) return;
      if (Ole2Sect::IsSpecial(entry)) {
        // A gap in the DIFAT keeps the following FAT sectors at their own indexes.
        for (uint32_t i = 0; i < perSector; ++i) fat_.AddChecked(Ole2Sect::FREESECT);
        continue;
      }
      // Uses a buffer of its own: the DIFAT block being walked must stay intact while the FAT
      // sectors it names are read.
      ReadRawSector(entry, fatSector);
      for (uint32_t i = 0; i < perSector; ++i) fat_.AddChecked(U32(fatSector, 4 * i));
    }
  };

  // The signature passed but the header's own DIFAT list is cut: the file is damaged.
  if (reader_->Size() - h.StartPos() < Ole2HeaderOfs::HeaderSize) Fail(4);
  TBytes headerDifat(Ole2HeaderOfs::DifatBytes);
  // The header's DIFAT list directly follows the bytes that TOle2Header keeps.
  reader_->Seek(h.StartPos() + Ole2HeaderOfs::KeptSize);
  TStreamAux::ReadAll(*reader_, headerDifat);
  loadDifatBlock(headerDifat);

  TBytes difSector(h.SectorSize());
  std::vector<bool> seen(fileSectors_, false);
  uint32_t d = h.sectDifStart();
  for (uint32_t i = 0; i < h.csectDif() && fat_.entries_.size() < maxEntries; ++i) {
    // The chain ended before the declared number of DIFAT sectors was reached.
    if (d == Ole2Sect::ENDOFCHAIN) Fail(4, d);
    CheckSector(d);
    if (seen[d]) Fail(4, d);  // the DIFAT chain loops
    seen[d] = true;
    ReadRawSector(d, difSector);
    // The last four bytes link to the next DIFAT sector and are no FAT sector number: a 512-byte
    // sector gives 127 numbers and one link.
    loadDifatBlock(TByteSpan(difSector).first(h.SectorSize() - 4));
    d = U32(difSector, h.SectorSize() - 4);
  }
  // The marks serve loading only. With them gone AddChecked would poison every ordinary link, so
  // nothing may be added to the table after this point.
  fat_.visited_.clear();
  fat_.visited_.shrink_to_fit();
}

void TOle2File::LoadMiniFat() {
  const TOle2Header& h = *header_;
  const uint32_t perSector = h.SectorSize() / 4;
  // The declared count is capped by the sectors the file has, which bounds the two allocations
  // below.
  const uint64_t usable = std::min<uint64_t>(h.csectMiniFat(), fileSectors_);
  miniFat_.entries_.reserve(static_cast<size_t>(usable * perSector + 16));
  // Mini sectors lie in the mini stream, which lies in the file: no more than this many exist.
  miniFat_.visited_.assign(static_cast<size_t>(usable * perSector + 16), false);
  TBytes sector(h.SectorSize());
  std::vector<bool> seen(fileSectors_, false);
  uint32_t m = h.sectMiniFatStart();
  // With a declared count of 0 the start sector is not looked at, so its value does not matter.
  for (uint32_t i = 0; i < h.csectMiniFat(); ++i) {
    if (m == Ole2Sect::ENDOFCHAIN) Fail(4, m);
    CheckSector(m);
    if (seen[m]) Fail(4, m);
    seen[m] = true;
    ReadRawSector(m, sector);
    for (uint32_t k = 0; k < perSector; ++k) miniFat_.AddChecked(U32(sector, 4 * k));
    // The table's own sectors are chained in the FAT, whereas the links inside them number mini
    // sectors.
    m = fat_.GetNextSector(m);
  }
  miniFat_.visited_.clear();
  miniFat_.visited_.shrink_to_fit();
}

// ---------------------------------------------------------------------------------------------
// Directory

std::vector<uint32_t> TOle2File::DirectoryChain() {
  // Sectors in chain order, which gives sids their meaning: with 512-byte sectors, sid 6 is the
  // third entry of the second sector listed here.
  std::vector<uint32_t> chain;
  std::vector<bool> seen(fileSectors_, false);
  uint32_t s = header_->sectDirStart();
  while (s != Ole2Sect::ENDOFCHAIN) {
    // Any marker other than ENDOFCHAIN in mid-chain fails here, since it lies beyond the file's
    // sectors.
    CheckSector(s);
    if (seen[s]) Fail(4, s);
    seen[s] = true;
    chain.push_back(s);
    s = fat_.GetNextSector(s);
  }
  return chain;
}

// Unused entries are listed too; leaving them out would shift the ones behind them, and links
// would point at the wrong entries.
std::vector<TOle2File::DirEntry> TOle2File::ListDirs() {
  std::vector<DirEntry> dirs;
  const size_t perSector = header_->SectorSize() / kEntrySize;
  for (uint32_t s : DirectoryChain()) {
    LoadSector(s);
    for (size_t e = 0; e < perSector; ++e) {
      const size_t ofs = e * kEntrySize;
      TByteSpan raw = TByteSpan(sectorData_).subspan(ofs, kEntrySize);
      DirEntry d;
      d.Name = TOle2Directory::GetName(sectorData_, ofs);
      d.ObjType = static_cast<STGTY>(raw[Ole2DirOfs::ObjType]);
      d.LeftSid = static_cast<int32_t>(U32(raw, Ole2DirOfs::LeftSid));
      d.RightSid = static_cast<int32_t>(U32(raw, Ole2DirOfs::RightSid));
      d.ChildSid = static_cast<int32_t>(U32(raw, Ole2DirOfs::ChildSid));
      // Copied, because `raw` looks into sectorData_, which the next LoadSector overwrites.
      d.Raw.assign(raw.begin(), raw.end());
      dirs.push_back(std::move(d));
    }
  }
  return dirs;
}

// Takes the first match in directory order, at whatever depth and of whatever type. Where the same
// name occurs in several storages, a path is needed to tell them apart.
std::unique_ptr<TOle2Directory> TOle2File::FindDir(UStringView name) {
  const size_t perSector = header_->SectorSize() / kEntrySize;
  for (uint32_t s : DirectoryChain()) {
    LoadSector(s);
    for (size_t e = 0; e < perSector; ++e) {
      if (NameEquals(TOle2Directory::GetName(sectorData_, e * kEntrySize), name))
        return std::make_unique<TOle2Directory>(
            TByteSpan(sectorData_).subspan(e * kEntrySize, kEntrySize));
    }
  }
  return nullptr;
}

std::unique_ptr<TOle2Directory> TOle2File::FindDirWithPath(UStringView path) {
  // FindPath answers with an index, so the flattened list has to stay alive until the entry has
  // been copied from it.
  const std::vector<DirEntry> dirs = ListDirs();
  const int32_t sid = FindPath(dirs, path);
  return sid < 0 ? nullptr : std::make_unique<TOle2Directory>(dirs[static_cast<size_t>(sid)].Raw);
}

// A path is a run of names, each preceded by a zero character, and begins with the root's own
// name, because the search starts at sid 0. A storage A holding B is asked for as root name, A, B.
// This is the form ListStreams returns. An empty path finds nothing.
int32_t TOle2File::FindPath(const std::vector<DirEntry>& dirs, UStringView path) {
  if (path.empty()) return -1;
  std::vector<UStringView> parts;
  UStringView rest = path.substr(1);
  while (true) {
    const size_t cut = rest.find(u'\0');
    parts.push_back(rest.substr(0, cut));
    if (cut == UStringView::npos) break;
    rest = rest.substr(cut + 1);
  }
  std::vector<bool> seen(dirs.size(), false);
  // Searches one level's sibling tree: the entry, then its left, then its right subtree. A match
  // descends into the child; what is found there (or not) is the answer.
  int32_t sid = 0;
  size_t level = 0;
  std::vector<int32_t> pending{sid};
  // Every sibling is tried without regard to name order, so an entry is found even in a tree that
  // is not sorted. GetFirstLevelChild, in contrast, relies on the order.
  while (!pending.empty()) {
    const int32_t at = pending.back();
    pending.pop_back();
    // Missing links and entries already visited are passed over, so a loop ends as "not found" and
    // not as an error.
    if (at < 0 || static_cast<size_t>(at) >= dirs.size() || seen[static_cast<size_t>(at)]) continue;
    seen[static_cast<size_t>(at)] = true;
    const DirEntry& d = dirs[static_cast<size_t>(at)];
    if (NameEquals(d.Name, parts[level])) {
      if (level + 1 == parts.size()) return at;
      ++level;
      // Replacing the whole stack drops the siblings still waiting on the level above, so the
      // search does not come back to them.
      pending.assign(1, d.ChildSid);
      continue;
    }
    pending.push_back(d.RightSid);
    pending.push_back(d.LeftSid);
  }
  return -1;
}

// True for a storage alone: a stream at that path answers false, and so does the root, which has a
// type of its own.
bool TOle2File::HasStorage(UStringView path) {
  if (writeMode_ || notXls_) return false;
  const std::vector<DirEntry> dirs = ListDirs();
  const int32_t sid = FindPath(dirs, path);
  return sid >= 0 && dirs[static_cast<size_t>(sid)].ObjType == STGTY::Storage;
}

// Each path begins with a zero character and the root's name, so it can be given back to
// SelectStream, which treats a leading zero character as the sign of a path.
std::vector<UString> TOle2File::ListStreams() {
  if (notXls_) return {};
  const std::vector<DirEntry> dirs = ListDirs();
  std::vector<UString> result;
  std::vector<bool> seen(dirs.size(), false);
  struct Pending {
    int32_t sid;
    UString prefix;
    size_t depth;
  };
  std::vector<Pending> stack;
  stack.push_back({0, UString(), 0});
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    // Links that loop or lead outside the directory are left out silently; listing does not fail
    // on them.
    if (p.sid < 0 || static_cast<size_t>(p.sid) >= dirs.size() || seen[static_cast<size_t>(p.sid)])
      continue;
    seen[static_cast<size_t>(p.sid)] = true;
    const DirEntry& d = dirs[static_cast<size_t>(p.sid)];
    UString path = p.prefix;
    path.push_back(u'\0');
    path += d.Name;
    // Pushed in reverse so that the entry, its left, its right and then its child subtree come
    // out in that order.
    if (d.ChildSid >= 0 && p.depth < kMaxStorageDepth)
      stack.push_back({d.ChildSid, path, p.depth + 1});
    stack.push_back({d.RightSid, p.prefix, p.depth});
    stack.push_back({d.LeftSid, p.prefix, p.depth});
    // The path can be moved out here because the child's stack entry above already took its own
    // copy.
    if (d.ObjType == STGTY::Stream) result.push_back(std::move(path));
  }
  return result;
}

// A binary search among the root's direct children, trusting that the sibling tree is ordered as
// CompareNames orders names. Deeper entries are not considered, and -1 means the name is not
// there.
int32_t TOle2File::GetFirstLevelChild(const std::vector<DirEntry>& dirs, UStringView name) {
  if (dirs.empty()) return -1;
  std::vector<bool> seen(dirs.size(), false);
  int32_t sid = dirs[0].ChildSid;
  while (sid >= 0 && static_cast<size_t>(sid) < dirs.size()) {
    if (seen[static_cast<size_t>(sid)]) Fail(4);
    seen[static_cast<size_t>(sid)] = true;
    const DirEntry& d = dirs[static_cast<size_t>(sid)];
    const int cmp = CompareNames(name, d.Name);
    if (cmp == 0) return sid;
    sid = cmp < 0 ? d.LeftSid : d.RightSid;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool TOle2File::SelectStream(UStringView name, bool avoidExceptions) {
  if (writeMode_) FailStreamOp(name);
  if (notXls_) {
    if (avoidExceptions) return false;
    Fail(7);
  }
  // Cleared before the lookup, so after a failed selection no stream is selected: the length is 0
  // and Read does nothing.
  current_.reset();
  window_ = {};
  position_ = 0;
  std::unique_ptr<TOle2Directory> dir =
      !name.empty() && name[0] == u'\0' ? FindDirWithPath(name) : FindDir(name);
  if (!dir) {
    if (avoidExceptions) return false;
    Fail(7);
  }
  // A size the file cannot hold is damage; refusing it here keeps callers from allocating it.
  const uint64_t fileBytes = static_cast<uint64_t>(fileSectors_) << header_->SectorShift();
  if (dir->ObjType() == STGTY::Stream && dir->xulSize() > fileBytes) Fail(4, dir->SectStart());
  current_ = std::move(dir);
  return true;
}

// 0 when nothing is selected or when the selection is a storage, so a read of one or more bytes
// from a storage fails as past the end.
int64_t TOle2File::Get_Length() const {
  if (!current_ || current_->ObjType() != STGTY::Stream) return 0;
  return static_cast<int64_t>(current_->xulSize());
}

// While writing, the position is the number of bytes written to the new stream so far.
int64_t TOle2File::Get_Position() const {
  return writeMode_ ? static_cast<int64_t>(streamSize_) : position_;
}

void TOle2File::Set_Position(int64_t pos) {
  // A position equal to the length is allowed: it is the end of the stream, where nothing is left
  // to read.
  if (writeMode_ || pos < 0 || pos > Get_Length()) FailStreamOp();
  position_ = pos;
}

// True when `count` more bytes would reach or pass the end: at position 96 of 100, a count of 4
// answers true and 3 answers false.
bool TOle2File::NextEof(int64_t count) const {
  if (writeMode_) FailStreamOp();
  return position_ + count >= Get_Length();
}

// Moves by reading without a buffer, so the skipped sectors are loaded and checked as in a real
// read, and passing the end fails. Going backwards is refused.
void TOle2File::SeekForward(int64_t pos) {
  if (pos < position_) Fail(4);
  Read(nullptr, pos - position_);
}

// Translates a position in the selected stream into a file sector, the offset in it, and the
// number of bytes that follow there in one piece. A stream must be selected, and the position must
// lie inside it.
void TOle2File::MapPosition(int64_t position, uint32_t& sector, uint32_t& offset,
                            uint32_t& available) {
  const TOle2Header& h = *header_;
  const uint64_t pos = static_cast<uint64_t>(position);
  // The stream's size alone decides where it lives: below the cutoff in the mini stream, otherwise
  // in sectors of its own. The writers in this file follow the same rule.
  if (current_->xulSize() < h.MiniSectorCutoff()) {
    const uint32_t miniSize = h.MiniSectorSize();
    // With 64-byte mini sectors and 512-byte sectors, position 200 is 3 links along. If that leads
    // to mini sector 10, it begins at byte 640 of the mini stream: sector index 1, offset 128 plus
    // 8, so 136, with 56 bytes available.
    const uint32_t m = miniFat_.FindSector(current_->SectStart(), pos >> h.MiniSectorShift());
    // The chain ended before the size the entry declares.
    if (Ole2Sect::IsSpecial(m)) Fail(4, m);
    const uint64_t inMini = static_cast<uint64_t>(m) << h.MiniSectorShift();
    // The mini sector must begin inside the mini stream held by the root.
    if (inMini >= root_->xulSize()) Fail(4, m);
    const std::vector<uint32_t>& chain = MiniStreamChain();
    const uint64_t index = inMini >> h.SectorShift();
    // The root's chain is shorter than the size that the root entry states.
    if (index >= chain.size()) Fail(4, m);
    sector = chain[static_cast<size_t>(index)];
    const uint32_t within = static_cast<uint32_t>(pos & (miniSize - 1));
    offset = static_cast<uint32_t>(inMini & (h.SectorSize() - 1)) + within;
    available = miniSize - within;
  } else {
    // With 512-byte sectors, position 5000 is 9 links along at offset 392, with 120 bytes
    // available. If the chain ends early the result is a marker, which LoadSector then refuses.
    sector = fat_.FindSector(current_->SectStart(), pos >> h.SectorShift());
    offset = static_cast<uint32_t>(pos & (h.SectorSize() - 1));
    available = h.SectorSize() - offset;
  }
}

const std::vector<uint32_t>& TOle2File::MiniStreamChain() {
  if (miniStreamChainLoaded_) return miniStreamChain_;
  // Mini sectors are looked up in any order; the root's chain, walked once, answers each lookup
  // directly instead of a walk from the root's start.
  const uint64_t wanted =
      std::min<uint64_t>(CeilDiv(root_->xulSize(), header_->SectorSize()), fileSectors_);
  uint32_t s = root_->SectStart();
  // The length limit also ends a chain that would otherwise run on past the root's size.
  while (miniStreamChain_.size() < wanted && s != Ole2Sect::ENDOFCHAIN) {
    CheckSector(s);
    miniStreamChain_.push_back(s);
    if (miniStreamChain_.size() == wanted) break;  // the last link need not be followed
    s = fat_.GetNextSector(s);
  }
  // A flag of its own, because an empty chain is a valid answer and could not be told from one not
  // loaded yet.
  miniStreamChainLoaded_ = true;
  return miniStreamChain_;
}

void TOle2File::Read(uint8_t* buffer, int64_t count) {
  if (writeMode_) FailStreamOp();
  // Without a selected stream this returns quietly and leaves the buffer as it was.
  if (count <= 0 || !current_) return;
  // Fast path for small reads within the last mapped stretch. The sector has to be compared too,
  // since listing the directory, for one, loads other sectors into the same buffer.
  if (sectorHeld_ == window_.Sector && position_ >= window_.Start &&
      count <= window_.End - position_) {
    if (buffer) {
      const size_t at = window_.Offset + static_cast<size_t>(position_ - window_.Start);
      std::memcpy(buffer, sectorData_.data() + at, static_cast<size_t>(count));
    }
    position_ += count;
    return;
  }
  const int64_t length = Get_Length();
  // Tested before anything is copied: a read past the end gives no partial data, and the message
  // carries the number of missing bytes.
  if (position_ + count > length) Fail(13, std::nullopt, {position_ + count - length});
  int64_t done = 0;
  while (done < count) {
    uint32_t sector = 0, offset = 0, available = 0;
    MapPosition(position_, sector, offset, available);
    LoadSector(sector);
    const int64_t n = std::min<int64_t>(available, count - done);
    CheckPresent(sector, sectorPresent_, offset + static_cast<size_t>(n));
    // The window never reaches past the bytes the file holds, so later reads inside it need no
    // check of their own.
    const int64_t present = static_cast<int64_t>(sectorPresent_) - offset;
    // The window begins at the position just read and not at the sector's start, so stepping back
    // before it takes the slow path and maps again. `length` bounds it as well, which keeps
    // padding after the stream's end out of reach.
    window_ = {position_, std::min({position_ + available, position_ + present, length}), offset,
               sector};
    if (buffer) std::memcpy(buffer + done, sectorData_.data() + offset, static_cast<size_t>(n));
    done += n;
    // Advanced piece by piece, so that after a failure in a later sector the position stands
    // behind the last piece that was read.
    position_ += n;
  }
}

TBytes TOle2File::ReadAll() {
  TBytes bytes(static_cast<size_t>(Get_Length()));
  // Always reads from the start, wherever the position was, and leaves it at the end of the
  // stream.
  position_ = 0;
  Read(bytes);
  return bytes;
}

// Changes bytes of the selected stream directly in the source. The stream cannot grow this way,
// and the read position is left where it was.
void TOle2File::OverWrite(TByteSpan bytes) {
  if (writeMode_) FailStreamOp();
  if (!current_ || bytes.empty()) return;
  const int64_t length = Get_Length();
  const int64_t count = static_cast<int64_t>(bytes.size());
  if (position_ + count > length) Fail(13, std::nullopt, {position_ + count - length});
  int64_t done = 0;
  while (done < count) {
    uint32_t sector = 0, offset = 0, available = 0;
    MapPosition(position_ + done, sector, offset, available);
    LoadSector(sector);
    const int64_t n = std::min<int64_t>(available, count - done);
    CheckPresent(sector, sectorPresent_, offset + static_cast<size_t>(n));
    // The held sector is changed along with the file, so later reads served from the buffer see
    // the new bytes.
    std::memcpy(sectorData_.data() + offset, bytes.data() + done, static_cast<size_t>(n));
    reader_->Seek(header_->SectToStPos(sector) + offset);
    reader_->Write(bytes.subspan(static_cast<size_t>(done), static_cast<size_t>(n)));
    done += n;
  }
}

// ---------------------------------------------------------------------------------------------
// Writing a copy with one stream replaced

void TOle2File::PrepareForWrite(rtl::TStream& output, UStringView streamName,
                                std::span<const UString> deleteList) {
  // Order of the copy: for each directory sector, first the streams its entries own and then the
  // sector itself; after the directory, the MiniFAT. The new stream's data follows behind all of
  // that through the write calls, and FinishStream writes the tables and the header.
  if (writeMode_ || notXls_) FailStreamOp();
  const TOle2Header& h = *header_;
  if (h.MiniSectorCutoff() > kMaxWriteCutoff) Fail(4);
  const std::vector<DirEntry> dirs = ListDirs();
  std::optional<TDirTree> tree;
  if (!deleteList.empty()) {
    tree.emplace();
    for (const DirEntry& d : dirs) {
      tree->left.push_back(d.LeftSid);
      tree->right.push_back(d.RightSid);
      tree->child.push_back(d.ChildSid);
    }
    tree->deleted.assign(dirs.size(), false);
    // Starts at 1 so that the root cannot be deleted by name. Names are compared exactly and at
    // every depth.
    for (size_t sid = 1; sid < dirs.size(); ++sid) {
      if (std::find(deleteList.begin(), deleteList.end(), dirs[sid].Name) == deleteList.end())
        continue;
      tree->deleted[sid] = true;
      tree->DeleteBelow(static_cast<int32_t>(sid));
      // Entries further down vanish together with their whole sibling trees, so only the matched
      // entry's colour matters to a tree that stays.
      if (static_cast<DECOLOR>(dirs[sid].Raw[Ole2DirOfs::Color]) == DECOLOR::Black)
        tree->recolour = true;
    }
    tree->Repair();
  }
  const int32_t target = GetFirstLevelChild(dirs, streamName);

  // The source is read through header_ at its own start; the copy's header is built apart and
  // takes over once the copy is done.
  auto outHeader = std::make_unique<TOle2Header>(h.Bytes(), output.Position());
  // Selection and window describe the source; both are dropped before the object turns to writing.
  current_.reset();
  window_ = {};
  newFat_.clear();
  writer_ = std::make_unique<TBufferedWriteStream>(output);
  try {
    // Leaves room for the header, which WriteTables writes last, once the table sizes and
    // positions are known.
    writer_->Seek(outHeader->StartPos() + outHeader->HeaderSpan());
    TBytes dirBuf(h.SectorSize());
    TBytes copyBuf(h.SectorSize());
    const size_t perSector = h.SectorSize() / kEntrySize;
    uint32_t previousDir = Ole2Sect::ENDOFCHAIN;
    std::unique_ptr<TOle2Directory> targetEntry;
    // Runs on across directory sectors, so it matches the indexes in `dirs` and in the tree.
    size_t sid = 0;
    // header_ keeps describing the source; the copy's positions come from outHeader.
    auto writeSector = [&](TByteSpan bytes, uint32_t link) {
      WriteSectorTo(*writer_, *outHeader, newFat_, bytes, link);
    };
    auto copyChain = [&](uint32_t start, uint64_t size) -> uint32_t {
      return CopyChainTo(*writer_, *outHeader, newFat_, start, size);
    };

    for (uint32_t dirSector : DirectoryChain()) {
      ReadRawSector(dirSector, dirBuf);
      std::optional<size_t> targetOffset;
      for (size_t e = 0; e < perSector; ++e, ++sid) {
        const size_t ofs = e * kEntrySize;
        TMutableByteSpan raw = TMutableByteSpan(dirBuf).subspan(ofs, kEntrySize);
        if (tree && sid < tree->deleted.size()) {
          if (tree->recolour) raw[Ole2DirOfs::Color] = static_cast<uint8_t>(DECOLOR::Black);
          if (tree->deleted[sid]) {
            // An empty entry: no name, no type, no data, no links.
            std::fill(raw.begin(), raw.begin() + Ole2DirOfs::LeftSid, uint8_t{0});
            std::fill(raw.begin() + Ole2DirOfs::LeftSid, raw.begin() + Ole2DirOfs::ChildSid + 4,
                      uint8_t{0xFF});
            std::fill(raw.begin() + Ole2DirOfs::ChildSid + 4, raw.end(), uint8_t{0});
            continue;
          }
          SetU32(raw, Ole2DirOfs::LeftSid, static_cast<uint32_t>(tree->left[sid]));
          SetU32(raw, Ole2DirOfs::RightSid, static_cast<uint32_t>(tree->right[sid]));
          SetU32(raw, Ole2DirOfs::ChildSid, static_cast<uint32_t>(tree->child[sid]));
        }
        // The target's old data is not copied. Start and size are placeholders until FinishStream
        // writes the entry again at entryPosition_.
        if (static_cast<int32_t>(sid) == target) {
          SetU32(raw, Ole2DirOfs::SectStart, Ole2Sect::ENDOFCHAIN);
          SetU32(raw, Ole2DirOfs::Size, 0);
          targetEntry = std::make_unique<TOle2Directory>(raw);
          targetOffset = ofs;
          continue;
        }
        const auto type = static_cast<STGTY>(raw[Ole2DirOfs::ObjType]);
        const uint32_t size = U32(raw, Ole2DirOfs::Size);
        const uint32_t start = U32(raw, Ole2DirOfs::SectStart);
        // Streams below the cutoff have starts that number mini sectors. Those stay valid because
        // the root's data, the mini stream, is copied whole, so only large streams and the root
        // get a new start.
        const bool ownsSectors =
            (type == STGTY::Stream && size >= h.MiniSectorCutoff()) || type == STGTY::Root;
        if (ownsSectors && start != Ole2Sect::ENDOFCHAIN)
          SetU32(raw, Ole2DirOfs::SectStart, copyChain(start, size));
      }
      // Taken after the loop: copying the streams has added sectors to newFat_, so this directory
      // sector's own number is known only now.
      const uint32_t index = static_cast<uint32_t>(newFat_.size());
      if (targetOffset) entryPosition_ = static_cast<int64_t>(writer_->Position() + *targetOffset);
      // Written as the end of the chain; if another directory sector follows, that one's round
      // replaces the marker with its own index.
      writeSector(dirBuf, Ole2Sect::ENDOFCHAIN);
      if (previousDir == Ole2Sect::ENDOFCHAIN)
        outHeader->Set_sectDirStart(index);
      else
        newFat_[previousDir] = index;
      previousDir = index;
    }
    // Reached when the name is not among the root's children, and also when the delete list covers
    // it, since deleted entries are emptied before the target test.
    if (!targetEntry) FailStreamOp();

    // The MiniFAT goes over unchanged: the small streams keep their places in the mini stream.
    uint32_t m = h.sectMiniFatStart();
    uint32_t copiedMiniFat = 0;
    uint32_t previousMini = Ole2Sect::ENDOFCHAIN;
    outHeader->Set_sectMiniFatStart(Ole2Sect::ENDOFCHAIN);
    std::vector<bool> seen(fileSectors_, false);
    for (uint32_t i = 0; i < h.csectMiniFat() && m != Ole2Sect::ENDOFCHAIN; ++i) {
      CheckSector(m);
      if (seen[m]) Fail(4, m);
      seen[m] = true;
      ReadRawSector(m, copyBuf);
      const uint32_t index = static_cast<uint32_t>(newFat_.size());
      writeSector(copyBuf, Ole2Sect::ENDOFCHAIN);
      if (previousMini == Ole2Sect::ENDOFCHAIN)
        outHeader->Set_sectMiniFatStart(index);
      else
        newFat_[previousMini] = index;
      previousMini = index;
      ++copiedMiniFat;
      m = fat_.GetNextSector(m);
    }
    outHeader->Set_csectMiniFat(copiedMiniFat);

    // The next sector to be written becomes the new stream's first. For that to hold, nothing but
    // stream data may go to the writer until FinishStream.
    targetEntry->SetSectStart(static_cast<uint32_t>(newFat_.size()));
    targetEntry->SetSize(0);
    current_ = std::move(targetEntry);
  } catch (...) {
    // writeMode_ is still false and header_ still describes the source, so after a failure the
    // object can go on reading once a stream is selected again.
    newFat_.clear();
    writer_.reset();
    throw;
  }
  // From here on, sector positions refer to the copy. The source can no longer be read through
  // this object, which the writeMode_ checks in the reading methods enforce.
  header_ = std::move(outHeader);
  root_.reset();
  sectorHeld_ = Ole2Sect::FREESECT;
  window_ = {};
  streamSize_ = 0;
  position_ = 0;
  writeMode_ = true;
}

// A sector's number is the size of `fat` at the moment it is written, so table and output grow
// together. `bytes` must be exactly one sector long.
void TOle2File::WriteSectorTo(TBufferedWriteStream& out, const TOle2Header& outHeader,
                              std::vector<uint32_t>& fat, TByteSpan bytes, uint32_t link) {
  const uint32_t index = static_cast<uint32_t>(fat.size());
  // Catches a sector of the wrong size, or a write that went round this method: every later sector
  // would land off its computed position.
  if (out.Position() != outHeader.SectToStPos(index)) throw std::logic_error("New Stream IO Error");
  out.Write(bytes);
  fat.push_back(link);
}

// A chain scattered in the source becomes contiguous in the copy: 1200 bytes in 512-byte sectors,
// written when `fat` holds 20 entries, become sectors 20, 21 and 22. Returns the first, or
// ENDOFCHAIN if nothing was copied.
uint32_t TOle2File::CopyChainTo(TBufferedWriteStream& out, const TOle2Header& outHeader,
                                std::vector<uint32_t>& fat, uint32_t start, uint64_t size) {
  const uint64_t fileBytes = static_cast<uint64_t>(fileSectors_) << header_->SectorShift();
  if (size > fileBytes) Fail(4, start);
  TBytes sector(header_->SectorSize());
  const uint32_t first = static_cast<uint32_t>(fat.size());
  uint32_t s = start;
  uint64_t copied = 0;
  while (copied < size && s != Ole2Sect::ENDOFCHAIN) {
    const size_t present = ReadRawSector(s, sector);
    CheckPresent(s, present, static_cast<size_t>(std::min<uint64_t>(sector.size(), size - copied)));
    // Each sector is linked to the one after it without knowing yet which is last; the final link
    // is replaced by ENDOFCHAIN after the loop.
    WriteSectorTo(out, outHeader, fat, sector, static_cast<uint32_t>(fat.size()) + 1);
    copied += sector.size();
    if (copied >= size) break;  // the last link need not be followed
    s = fat_.GetNextSector(s);
  }
  if (fat.size() == first) return Ole2Sect::ENDOFCHAIN;
  fat.back() = Ole2Sect::ENDOFCHAIN;
  return first;
}

void TOle2File::WriteChainedBlock(TBufferedWriteStream& out, const TOle2Header& outHeader,
                                  std::vector<uint32_t>& fat, TByteSpan bytes, uint8_t fill,
                                  uint32_t& firstSector) {
  // Empty data writes nothing and reports ENDOFCHAIN, which is what an entry or header field for
  // an absent chain has to hold.
  firstSector = Ole2Sect::ENDOFCHAIN;
  if (bytes.empty()) return;
  const size_t sectorSize = outHeader.SectorSize();
  firstSector = static_cast<uint32_t>(fat.size());
  // Whole sectors go out from the caller's bytes; only the last one is padded, in a copy.
  TBytes last;
  for (size_t at = 0; at < bytes.size(); at += sectorSize) {
    TByteSpan sector = bytes.subspan(at, std::min(sectorSize, bytes.size() - at));
    // For 1000 bytes in 512-byte sectors, the second piece has 488 bytes and gets 24 fill bytes.
    // The fill value matters: 0xFF makes spare table entries read as free.
    if (sector.size() < sectorSize) {
      last.assign(sector.begin(), sector.end());
      last.resize(sectorSize, fill);
      sector = last;
    }
    WriteSectorTo(out, outHeader, fat, sector, static_cast<uint32_t>(fat.size()) + 1);
  }
  fat.back() = Ole2Sect::ENDOFCHAIN;
}

namespace {

/// Appends a small stream to a mini stream being built, mini sector by mini sector, and returns
/// its first mini sector.
uint32_t AppendToMiniStream(TBytes& miniStream, std::vector<uint32_t>& miniFat, TByteSpan data,
                            uint32_t miniSize) {
  // Example: 130 bytes in 64-byte mini sectors, with 5 already used, take mini sectors 5, 6 and 7
  // linked 6, 7, end, and the data is padded to 192 bytes. The padding keeps every mini sector's
  // position equal to its index times its size.
  const auto first = static_cast<uint32_t>(miniFat.size());
  const size_t count = CeilDiv(data.size(), miniSize);
  for (size_t k = 0; k < count; ++k)
    miniFat.push_back(k + 1 < count ? first + static_cast<uint32_t>(k) + 1 : Ole2Sect::ENDOFCHAIN);
  miniStream.insert(miniStream.end(), data.begin(), data.end());
  miniStream.resize(miniStream.size() + (count * miniSize - data.size()), 0);
  return first;
}

}  // namespace

// Call this once every small stream has been appended, and before the directory is put together:
// it fills in the root entry's start and size, which would otherwise be written without them.
void TOle2File::WriteMiniStream(TBufferedWriteStream& out, TOle2Header& outHeader,
                                std::vector<uint32_t>& fat, TBytes miniStream,
                                const std::vector<uint32_t>& miniFat, TMutableByteSpan rootEntry) {
  const auto miniStreamSize = static_cast<uint32_t>(miniStream.size());
  uint32_t miniStart = Ole2Sect::ENDOFCHAIN;
  WriteChainedBlock(out, outHeader, fat, miniStream, 0, miniStart);
  SetU32(rootEntry, Ole2DirOfs::SectStart, miniStart);
  SetU32(rootEntry, Ole2DirOfs::Size, miniStreamSize);

  TBytes miniFatBytes;
  for (uint32_t link : miniFat) PutU32(miniFatBytes, link);
  uint32_t miniFatStart = Ole2Sect::ENDOFCHAIN;
  const auto miniFatSectors =
      static_cast<uint32_t>(CeilDiv(miniFatBytes.size(), outHeader.SectorSize()));
  // Filled with 0xFF so that entries beyond the last mini sector read as FREESECT. With no small
  // streams the start stays ENDOFCHAIN and the count 0.
  WriteChainedBlock(out, outHeader, fat, miniFatBytes, 0xFF, miniFatStart);
  outHeader.Set_sectMiniFatStart(miniFatStart);
  outHeader.Set_csectMiniFat(miniFatSectors);
}

TBytes TOle2File::ReadEntryData(TByteSpan raw) {
  // Reads through the selection machinery without disturbing what the caller has selected.
  auto saved = std::move(current_);
  const int64_t savedPosition = position_;
  current_ = std::make_unique<TOle2Directory>(raw);
  // The window belongs to a stream, not just to a sector, so it is emptied at each change of
  // selection, both here and when the caller's is put back.
  window_ = {};
  position_ = 0;
  TBytes data;
  try {
    data = ReadAll();
  } catch (...) {
    // The caller's selection is restored on failure too, so an unreadable entry does not change
    // what is selected.
    current_ = std::move(saved);
    window_ = {};
    position_ = savedPosition;
    throw;
  }
  current_ = std::move(saved);
  window_ = {};
  position_ = savedPosition;
  return data;
}

// Flattens the tree below the root with parents ahead of their children. Parent is an index into
// the result, or -1 directly below the root, which is the form WriteNew demands. The root's own
// entry is handed back through `root`.
std::vector<TOle2NewEntry> TOle2File::ReadEntries(TBytes& root) {
  if (writeMode_ || notXls_) FailStreamOp();
  const std::vector<DirEntry> dirs = ListDirs();
  root = dirs.empty() ? TBytes() : dirs[0].Raw;
  // A sound file holds no more stream bytes than it has sectors for; streams sharing sectors
  // must not multiply what is read.
  const uint64_t budget = static_cast<uint64_t>(fileSectors_) << header_->SectorShift();
  uint64_t claimed = 0;
  std::vector<TOle2NewEntry> result;
  std::vector<bool> seen(dirs.size(), false);
  struct Pending {
    int32_t Sid;
    int32_t Parent;
    size_t Depth;
  };
  std::vector<Pending> stack;
  if (!dirs.empty()) stack.push_back({dirs[0].ChildSid, -1, 1});
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    if (p.Sid < 0 || static_cast<size_t>(p.Sid) >= dirs.size()) continue;
    // Unlike listing, which passes over loops and excessive depth, this fails: the result is used
    // to build a new file, and silently dropped entries would be lost data.
    if (seen[static_cast<size_t>(p.Sid)] || p.Depth > kMaxStorageDepth) Fail(4);
    seen[static_cast<size_t>(p.Sid)] = true;
    const DirEntry& d = dirs[static_cast<size_t>(p.Sid)];
    // Links are pushed before the type test, so the siblings behind an entry of another type are
    // still reached.
    stack.push_back({d.RightSid, p.Parent, p.Depth});
    stack.push_back({d.LeftSid, p.Parent, p.Depth});
    if (d.ObjType != STGTY::Storage && d.ObjType != STGTY::Stream) continue;
    TOle2NewEntry entry;
    entry.Name = d.Name;
    entry.IsStorage = d.ObjType == STGTY::Storage;
    entry.Parent = p.Parent;
    entry.Kept = d.Raw;
    if (!entry.IsStorage) {
      claimed += U32(d.Raw, Ole2DirOfs::Size);
      // Checked before the data is read, so entries that claim the same sectors over and over stop
      // at one file's worth of bytes.
      if (claimed > budget) Fail(4, U32(d.Raw, Ole2DirOfs::SectStart));
      entry.Data = ReadEntryData(d.Raw);
    }
    result.push_back(std::move(entry));
    if (result.back().IsStorage)
      stack.push_back({d.ChildSid, static_cast<int32_t>(result.size() - 1), p.Depth + 1});
  }
  return result;
}

TBytes TOle2File::AddStorage(const TBytes& image, UStringView storageName,
                             const TBytes& storageFile) {
  TBytes root;
  std::vector<TOle2NewEntry> entries;
  {
    rtl::TMemoryStream in(image);
    TOle2File ole(in);
    std::vector<TOle2NewEntry> all = ole.ReadEntries(root);
    // A storage of the same name goes, with everything below it.
    std::vector<int32_t> newIndex(all.size(), -1);
    for (size_t i = 0; i < all.size(); ++i) {
      TOle2NewEntry& e = all[i];
      if (e.Parent < 0 && NameEquals(e.Name, storageName)) continue;
      // Parents come before their children, so a dropped parent already has -1 in newIndex, and
      // whatever lies below it is dropped in turn.
      if (e.Parent >= 0 && newIndex[static_cast<size_t>(e.Parent)] < 0) continue;
      // Dropping entries moves later ones forward: if entry 1 of four goes together with its child
      // 2, old entry 3 becomes new entry 1, and parents that refer to it must follow.
      if (e.Parent >= 0) e.Parent = newIndex[static_cast<size_t>(e.Parent)];
      newIndex[i] = static_cast<int32_t>(entries.size());
      entries.push_back(std::move(e));
    }
  }
  const auto storage = static_cast<int32_t>(entries.size());
  // Added before the file's own entries, because WriteNew requires a parent to stand ahead of its
  // children.
  entries.push_back({UString(storageName), true, -1, {}, {}});
  {
    rtl::TMemoryStream in(storageFile);
    TOle2File ole(in);
    // The storage stands for the file's root: it takes the root's class (the program its data
    // belongs to, by which an embedded object is opened), state bits and times.
    TBytes storageRoot;
    for (TOle2NewEntry& e : ole.ReadEntries(storageRoot)) {
      // The file's entries start right behind the storage. With the storage at 5, a top-level
      // entry gets parent 5, and one whose parent was 0 gets 6.
      e.Parent = e.Parent < 0 ? storage : e.Parent + storage + 1;
      entries.push_back(std::move(e));
    }
    // Assigned through the index, since the entries pushed in between may have moved the vector's
    // contents.
    entries[static_cast<size_t>(storage)].Kept = std::move(storageRoot);
  }
  rtl::TMemoryStream out;
  WriteNew(out, entries, root);
  return std::move(out.Bytes());
}

void TOle2File::GetStorages(UStringView storagePath, rtl::TStream& output) {
  // Turns one storage into a container of its own. The path has the form FindPath takes; naming
  // the root copies the whole tree.
  if (writeMode_ || notXls_) FailStreamOp(storagePath);
  const TOle2Header& h = *header_;
  const std::vector<DirEntry> dirs = ListDirs();
  const int32_t storage = FindPath(dirs, storagePath);
  if (storage < 0 || (dirs[static_cast<size_t>(storage)].ObjType != STGTY::Storage &&
                      dirs[static_cast<size_t>(storage)].ObjType != STGTY::Root))
    FailStreamOp(storagePath);

  // The subtree in post-order (child subtree, left, right, then the entry); new ids follow it,
  // after the new root's 0.
  std::vector<int32_t> order;
  {
    std::vector<bool> seen(dirs.size(), false);
    struct Frame {
      int32_t sid;
      bool expanded;
    };
    // Each entry goes on the stack twice, first to push its links and then, expanded, to be
    // listed. For B with left A, right C and child X, the order is X, A, C, B, with new ids 1 to
    // 4.
    std::vector<Frame> stack{{dirs[static_cast<size_t>(storage)].ChildSid, false}};
    while (!stack.empty()) {
      Frame f = stack.back();
      stack.pop_back();
      if (f.sid < 0 || static_cast<size_t>(f.sid) >= dirs.size()) continue;
      // Must come before the seen test, because the second visit to an entry is expected and is no
      // loop.
      if (f.expanded) {
        order.push_back(f.sid);
        continue;
      }
      if (seen[static_cast<size_t>(f.sid)]) Fail(4);  // the subtree links back into itself
      seen[static_cast<size_t>(f.sid)] = true;
      const DirEntry& d = dirs[static_cast<size_t>(f.sid)];
      stack.push_back({f.sid, true});
      stack.push_back({d.RightSid, false});
      stack.push_back({d.LeftSid, false});
      stack.push_back({d.ChildSid, false});
    }
  }
  std::vector<int32_t> newId(dirs.size(), -1);
  for (size_t i = 0; i < order.size(); ++i)
    newId[static_cast<size_t>(order[i])] = static_cast<int32_t>(i + 1);
  // Translates an old link to its new id; a link that leads out of the copied subtree becomes
  // FREESECT, meaning no link.
  auto renumber = [&](int32_t sid) -> uint32_t {
    return sid >= 0 && static_cast<size_t>(sid) < dirs.size() &&
                   newId[static_cast<size_t>(sid)] >= 0
               ? static_cast<uint32_t>(newId[static_cast<size_t>(sid)])
               : Ole2Sect::FREESECT;
  };

  TOle2Header outHeader(h.Bytes(), output.Position());
  TBufferedWriteStream out(output);
  out.Seek(outHeader.StartPos() + outHeader.HeaderSpan());
  std::vector<uint32_t> fat;
  std::vector<uint32_t> miniFat;
  TBytes miniStream;
  std::vector<TBytes> entries;
  const uint32_t miniSize = h.MiniSectorSize();
  // Large streams are copied sector by sector, small ones are moved into a new mini stream, and
  // empty ones get no sectors. Entries are gathered in `order`, so each lands at the directory
  // position its new id promises.
  for (int32_t sid : order) {
    TBytes raw = dirs[static_cast<size_t>(sid)].Raw;
    raw[Ole2DirOfs::Color] = static_cast<uint8_t>(DECOLOR::Black);
    const auto type = static_cast<STGTY>(raw[Ole2DirOfs::ObjType]);
    const uint32_t size = U32(raw, Ole2DirOfs::Size);
    if (type == STGTY::Stream && size >= h.MiniSectorCutoff()) {
      SetU32(raw, Ole2DirOfs::SectStart,
             CopyChainTo(out, outHeader, fat, U32(raw, Ole2DirOfs::SectStart), size));
    } else if (type == STGTY::Stream && size > 0) {
      // Small streams move into the new mini stream, mini sector by mini sector.
      const TBytes data = ReadEntryData(raw);
      SetU32(raw, Ole2DirOfs::SectStart, AppendToMiniStream(miniStream, miniFat, data, miniSize));
    } else if (type == STGTY::Stream) {
      SetU32(raw, Ole2DirOfs::SectStart, Ole2Sect::ENDOFCHAIN);
    }
    SetU32(raw, Ole2DirOfs::LeftSid, renumber(U32(raw, Ole2DirOfs::LeftSid)));
    SetU32(raw, Ole2DirOfs::RightSid, renumber(U32(raw, Ole2DirOfs::RightSid)));
    SetU32(raw, Ole2DirOfs::ChildSid, renumber(U32(raw, Ole2DirOfs::ChildSid)));
    entries.push_back(std::move(raw));
  }

  // The new file's root stands for the storage: it takes the storage's class (the program its
  // data belongs to, by which an embedded object is opened) and state bits, not the file's.
  TBytes root = dirs[0].Raw;
  const TBytes& stored = dirs[static_cast<size_t>(storage)].Raw;
  // One copy covers the fields from the class id through the four bytes of state bits.
  std::copy(stored.begin() + Ole2DirOfs::Clsid, stored.begin() + Ole2DirOfs::StateBits + 4,
            root.begin() + Ole2DirOfs::Clsid);
  root[Ole2DirOfs::Color] = static_cast<uint8_t>(DECOLOR::Black);
  // Runs before the root is copied into `directory`, because it sets the root's start and size.
  WriteMiniStream(out, outHeader, fat, std::move(miniStream), miniFat, root);
  SetU32(root, Ole2DirOfs::LeftSid, Ole2Sect::FREESECT);
  SetU32(root, Ole2DirOfs::RightSid, Ole2Sect::FREESECT);
  // The storage's own entry disappears: its child tree hangs directly below the new root.
  SetU32(root, Ole2DirOfs::ChildSid, renumber(dirs[static_cast<size_t>(storage)].ChildSid));

  TBytes directory = root;
  for (const TBytes& e : entries) directory.insert(directory.end(), e.begin(), e.end());
  uint32_t dirStart = Ole2Sect::ENDOFCHAIN;
  WriteChainedBlock(out, outHeader, fat, directory, 0, dirStart);
  outHeader.Set_sectDirStart(dirStart);
  outHeader.Set_csectDir(0);

  // The last argument is 0 because every sector is already in `fat`; only FinishStream has a
  // stream that is not.
  WriteTables(out, outHeader, fat, 0);
}

namespace {

/// The 76 kept header bytes of a new file with 512-byte sectors, 64-byte mini sectors and the
/// usual 4096-byte mini-stream cutoff; the table fields are filled in as the file is written.
TBytes NewHeaderBytes() {
  TBytes h(Ole2HeaderOfs::KeptSize, 0);
  std::copy(std::begin(TOle2Header::kSignature), std::end(TOle2Header::kSignature), h.begin());
  BitOps::SetWord(h, 24, 0x003E);  // minor version
  BitOps::SetWord(h, 26, 0x0003);  // major version: 512-byte sectors
  BitOps::SetWord(h, 28, 0xFFFE);  // byte order mark
  BitOps::SetWord(h, Ole2HeaderOfs::SectorShift, 9);
  BitOps::SetWord(h, Ole2HeaderOfs::MiniSectorShift, 6);
  SetU32(h, Ole2HeaderOfs::MiniSectorCutoff, 4096);
  SetU32(h, Ole2HeaderOfs::SectMiniFatStart, Ole2Sect::ENDOFCHAIN);
  SetU32(h, Ole2HeaderOfs::SectDifStart, Ole2Sect::ENDOFCHAIN);
  return h;
}

/// An unused directory entry: no name, no type, no links.
TBytes EmptyDirEntry() {
  TBytes e(Ole2DirOfs::EntrySize, 0);
  SetU32(e, Ole2DirOfs::LeftSid, Ole2Sect::FREESECT);
  SetU32(e, Ole2DirOfs::RightSid, Ole2Sect::FREESECT);
  SetU32(e, Ole2DirOfs::ChildSid, Ole2Sect::FREESECT);
  return e;
}

/// Class id, state bits and creation and modification times of a directory entry.
constexpr size_t kKeptAttributesStart = 80;
// One past the last byte copied. The entry's start sector comes next and must keep the value the
// writer gives it.
constexpr size_t kKeptAttributesEnd = 116;

/// Gives a new directory entry the class id, state bits and times of `kept` (a whole entry).
void CopyKeptAttributes(TBytes& entry, TByteSpan kept) {
  // Anything but a whole entry leaves the attributes zero, as for an entry that was built without
  // kept bytes.
  if (kept.size() != Ole2DirOfs::EntrySize) return;
  std::copy(kept.begin() + kKeptAttributesStart, kept.begin() + kKeptAttributesEnd,
            entry.begin() + kKeptAttributesStart);
}

/// Links the sorted ids [first, last) as a balanced tree and returns its root.
uint32_t LinkBalanced(std::vector<TBytes>& dir, const std::vector<uint32_t>& sorted, size_t first,
                      size_t last) {
  // An empty range means no link, which ends the recursion and also serves entries without
  // children.
  if (first >= last) return Ole2Sect::FREESECT;
  // Five sorted ids make the third the root, with two on each side. Splitting in the middle keeps
  // the depth small, and keeping the sorted order lets CompareNames searches find each name.
  const size_t middle = first + (last - first) / 2;
  TBytes& e = dir[sorted[middle]];
  SetU32(e, Ole2DirOfs::LeftSid, LinkBalanced(dir, sorted, first, middle));
  SetU32(e, Ole2DirOfs::RightSid, LinkBalanced(dir, sorted, middle + 1, last));
  return sorted[middle];
}

}  // namespace

// Entry i becomes directory entry i + 1, since 0 is the root. Names and parents are checked and
// the trees linked before anything is written to the output.
void TOle2File::WriteNew(rtl::TStream& output, std::span<const TOle2NewEntry> entries,
                         TByteSpan keptRoot) {
  // 31 characters and the closing zero fill the entry's 64-byte name field.
  constexpr size_t kMaxName = 31;
  TOle2Header outHeader(NewHeaderBytes(), output.Position());
  const uint32_t miniSize = outHeader.MiniSectorSize();
  std::vector<TBytes> dir(entries.size() + 1, EmptyDirEntry());
  auto setName = [&](TBytes& e, UStringView name) {
    for (size_t i = 0; i < name.size(); ++i) BitOps::SetWord(e, 2 * i, name[i]);
    // The length is in bytes and counts the closing zero, as GetName expects.
    BitOps::SetWord(e, 64, static_cast<int32_t>((name.size() + 1) * 2));
  };
  setName(dir[0], u"Root Entry");
  dir[0][Ole2DirOfs::ObjType] = static_cast<uint8_t>(STGTY::Root);
  dir[0][Ole2DirOfs::Color] = static_cast<uint8_t>(DECOLOR::Black);
  CopyKeptAttributes(dir[0], keptRoot);

  // Indexed by parent + 1, so that -1, the root, falls on slot 0 and slots match directory ids.
  std::vector<std::vector<uint32_t>> children(entries.size() + 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const TOle2NewEntry& entry = entries[i];
    const int32_t parent = entry.Parent;
    // Requiring the parent to come earlier also rules out loops, since links can then lead only
    // towards the front of the list.
    if (entry.Name.empty() || entry.Name.size() > kMaxName || parent >= static_cast<int32_t>(i) ||
        parent < -1 || (parent >= 0 && !entries[static_cast<size_t>(parent)].IsStorage))
      FailStreamOp(entry.Name);
    TBytes& e = dir[i + 1];
    setName(e, entry.Name);
    e[Ole2DirOfs::ObjType] = static_cast<uint8_t>(entry.IsStorage ? STGTY::Storage : STGTY::Stream);
    e[Ole2DirOfs::Color] = static_cast<uint8_t>(DECOLOR::Black);
    // Streams start out as empty, without sectors; those that have data get their start below.
    SetU32(e, Ole2DirOfs::SectStart, entry.IsStorage ? 0 : Ole2Sect::ENDOFCHAIN);
    CopyKeptAttributes(e, entry.Kept);
    children[static_cast<size_t>(parent + 1)].push_back(static_cast<uint32_t>(i + 1));
  }
  for (std::vector<uint32_t>& siblings : children) {
    std::sort(siblings.begin(), siblings.end(), [&](uint32_t a, uint32_t b) {
      return CompareNames(entries[a - 1].Name, entries[b - 1].Name) < 0;
    });
    // After sorting, equal names stand side by side, so comparing neighbours finds every duplicate
    // within a storage.
    for (size_t k = 1; k < siblings.size(); ++k) {
      if (CompareNames(entries[siblings[k - 1] - 1].Name, entries[siblings[k] - 1].Name) == 0)
        FailStreamOp(entries[siblings[k] - 1].Name);
    }
  }
  for (size_t id = 0; id < dir.size(); ++id)
    SetU32(dir[id], Ole2DirOfs::ChildSid, LinkBalanced(dir, children[id], 0, children[id].size()));

  TBufferedWriteStream out(output);
  out.Seek(outHeader.StartPos() + outHeader.HeaderSpan());
  std::vector<uint32_t> fat;
  std::vector<uint32_t> miniFat;
  TBytes miniStream;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TBytes& data = entries[i].Data;
    // Empty streams keep the size 0 and ENDOFCHAIN set earlier; this also keeps empty data away
    // from AppendToMiniStream.
    if (entries[i].IsStorage || data.empty()) continue;
    // The size is stored in 32 bits, and a larger value would be cut by the cast below.
    if (data.size() > UINT32_MAX) FailStreamOp(entries[i].Name);
    TBytes& e = dir[i + 1];
    SetU32(e, Ole2DirOfs::Size, static_cast<uint32_t>(data.size()));
    if (data.size() >= outHeader.MiniSectorCutoff()) {
      uint32_t first = Ole2Sect::ENDOFCHAIN;
      WriteChainedBlock(out, outHeader, fat, data, 0, first);
      SetU32(e, Ole2DirOfs::SectStart, first);
      continue;
    }
    SetU32(e, Ole2DirOfs::SectStart, AppendToMiniStream(miniStream, miniFat, data, miniSize));
  }

  WriteMiniStream(out, outHeader, fat, std::move(miniStream), miniFat, dir[0]);

  // The directory's last sector is filled with unused entries rather than zero bytes, which
  // would read as entries linked to the root.
  const size_t perSector = outHeader.SectorSize() / Ole2DirOfs::EntrySize;
  // With four entries to a 512-byte sector, 6 entries are extended to 8.
  dir.resize(CeilDiv(dir.size(), perSector) * perSector, EmptyDirEntry());
  TBytes directory;
  directory.reserve(dir.size() * Ole2DirOfs::EntrySize);
  for (const TBytes& e : dir) directory.insert(directory.end(), e.begin(), e.end());
  uint32_t dirStart = Ole2Sect::ENDOFCHAIN;
  WriteChainedBlock(out, outHeader, fat, directory, 0, dirStart);
  outHeader.Set_sectDirStart(dirStart);
  outHeader.Set_csectDir(0);

  WriteTables(out, outHeader, fat, 0);
  out.Flush();
}

// Writing is possible between PrepareForWrite and FinishStream. After the latter the tables lie
// behind the stream, so appended bytes would run into them.
void TOle2File::CheckWriteMode() const {
  if (!writeMode_ || finished_) FailStreamOp();
}

void TOle2File::WriteData(TByteSpan bytes, bool encode) {
  CheckWriteMode();
  if (!current_ || bytes.empty()) return;
  if (encode && encryption_.Engine) {
    // The engine gets the position of the first byte in the stream, so streamSize_ may be raised
    // only afterwards.
    const TBytes encoded = encryption_.Engine->Encode(bytes, static_cast<int64_t>(streamSize_),
                                                      encryption_.ActualRecordLen);
    writer_->Write(encoded);
  } else {
    writer_->Write(bytes);
  }
  // Counts the bytes handed in and not those from the engine, so an encoding has to keep the
  // length; otherwise the size and the sectors computed from it would not fit the output.
  streamSize_ += bytes.size();
}

void TOle2File::WriteHeader(uint16_t id, uint16_t size) {
  CheckWriteMode();
  const uint8_t bytes[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                            static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
  // Record headers go out unencoded, yet still count towards the stream position used to encode
  // what follows.
  WriteData(bytes, false);
  // Set after the header is out, for the record body: the encoded writes that follow pass this
  // length to the engine.
  encryption_.ActualRecordLen = size;
}

void TOle2File::WriteRow(int32_t row) {
  CheckWriteMode();
  // Checked before anything goes out, so a refused row leaves the stream as it was.
  DataStreamChecks::CheckRow(row);
  Write16(static_cast<uint16_t>(row));
}

void TOle2File::WriteCol(int32_t col) {
  CheckWriteMode();
  DataStreamChecks::CheckCol(col);
  Write16(static_cast<uint16_t>(col));
}

void TOle2File::WriteColByte(int32_t col) {
  CheckWriteMode();
  DataStreamChecks::CheckCol(col);
  WriteByte(static_cast<uint8_t>(col));
}

void TOle2File::WriteByte(uint8_t b) { WriteData(TByteSpan(&b, 1), true); }

void TOle2File::Write16(uint16_t w) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
  WriteData(bytes, true);
}

void TOle2File::Write32(uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  WriteData(bytes, true);
}

void TOle2File::Write32(int32_t v) { Write32(static_cast<uint32_t>(v)); }

void TOle2File::WriteMem(const uint8_t* data, size_t count) {
  CheckWriteMode();
  // The limit applies only with an engine set; without one a block of any length passes.
  if (encryption_.Engine && count > kMaxEncodedWriteMem) Fail(4);
  WriteData(TByteSpan(data, count), true);
}

void TOle2File::Write(TByteSpan bytes, size_t count) { Write(bytes, 0, count); }

void TOle2File::Write(TByteSpan bytes, size_t offset, size_t count) {
  CheckWriteMode();
  // Written as a subtraction because offset + count could wrap round for very large values; the
  // first test makes sure that the difference is not negative.
  if (offset > bytes.size() || count > bytes.size() - offset) Fail(0);
  WriteData(bytes.subspan(offset, count), true);
}

void TOle2File::WriteRaw(TByteSpan bytes, size_t count) { WriteRaw(bytes, 0, count); }

void TOle2File::WriteRaw(TByteSpan bytes, size_t offset, size_t count) {
  CheckWriteMode();
  if (offset > bytes.size() || count > bytes.size() - offset) Fail(0);
  // Bypasses the engine even when one is set, while the bytes count towards the stream's size as
  // usual.
  WriteData(bytes.subspan(offset, count), false);
}

TBytes TOle2File::ReplaceStream(const TBytes& image, UStringView streamName, TByteSpan bytes) {
  rtl::TMemoryStream in(image);
  rtl::TMemoryStream out;
  {
    // The inner scope ends the container object, with its buffered writer, before the output's
    // bytes are moved away.
    TOle2File ole(in);
    ole.PrepareForWrite(out, streamName);
    ole.WriteRaw(bytes, bytes.size());
    ole.FinishStream();
  }
  return std::move(out.Bytes());
}

void TOle2File::FinishStream() {
  // Calling it again does nothing, nor does calling it when no write was begun.
  if (!writeMode_ || finished_) return;
  TOle2Header& h = *header_;
  const uint32_t sectorSize = h.SectorSize();
  // Streams below the cutoff belong in the mini stream; the new stream is written in normal
  // sectors, so it is padded up to the cutoff, and the padding is part of the stream.
  if (current_ && streamSize_ < h.MiniSectorCutoff()) {
    // With a cutoff of 4096, a stream of 100 bytes gets 3996 zeros and is recorded as 4096 long.
    // Readers choose the table by size, so a smaller recorded size would send them to the mini
    // stream.
    const TBytes zeros(h.MiniSectorCutoff() - streamSize_, 0);
    writer_->Write(zeros);
    streamSize_ += zeros.size();
  }
  if (streamSize_ % sectorSize != 0) {
    // This padding, unlike that above, is not added to the size: 5000 bytes in 512-byte sectors
    // get 120 zeros and are still recorded as 5000.
    const TBytes zeros(sectorSize - streamSize_ % sectorSize, 0);
    writer_->Write(zeros);
  }
  // Set before the tables are written, so if one of the steps below throws, the destructor does
  // not run them a second time.
  finished_ = true;

  // The sectors written before the stream; as numbering starts at 0, this is also the number of
  // the stream's first sector.
  const uint64_t a = newFat_.size();
  const uint64_t n = CeilDiv(streamSize_, sectorSize);
  if (current_ && entryPosition_ >= 0) {
    current_->SetSectStart(n > 0 ? static_cast<uint32_t>(a) : Ole2Sect::ENDOFCHAIN);
    current_->SetSize(streamSize_);
    // Goes back to the entry PrepareForWrite left as a placeholder. Writing out of sequence is
    // fine here because WriteTables seeks to its own positions.
    writer_->Seek(static_cast<uint64_t>(entryPosition_));
    writer_->Write(current_->Bytes());
  }
  WriteTables(*writer_, h, newFat_, n);
  writer_->Flush();
}

// `fat` describes the sectors already linked, and `n` counts further contiguous ones written
// behind them but not yet in it. The DIFAT sectors come next and then the FAT's, and the header is
// written over the space kept for it.
void TOle2File::WriteTables(TBufferedWriteStream& out, TOle2Header& h,
                            const std::vector<uint32_t>& fat, uint64_t n) {
  const uint32_t sectorSize = h.SectorSize();
  // The FAT must also describe its own sectors and the DIFAT's, which in turn depend on its
  // size: iterate until both counts settle.
  const uint64_t a = fat.size();
  const uint64_t e = sectorSize / 4;
  uint64_t d = 0;
  uint64_t f = 0;
  // With 128 entries to a sector, 1000 sectors need 8 FAT sectors and no DIFAT. 14000 need 110 at
  // first, then 111 to cover themselves; that is 2 more than the header's 109 slots, so one DIFAT
  // sector is added, and the next round confirms 111 and 1.
  while (true) {
    const uint64_t t = a + n + d;
    f = CeilDiv(t, e);
    for (uint64_t next = CeilDiv(t + f, e); next != f; next = CeilDiv(t + f, e)) f = next;
    const uint64_t d2 =
        f > Ole2HeaderOfs::DifatEntries ? CeilDiv(f - Ole2HeaderOfs::DifatEntries, e - 1) : 0;
    if (d2 == d) break;
    d = d2;
  }
  // The number of the first table sector, and of the FAT's first when there is no DIFAT.
  const uint32_t difStart = static_cast<uint32_t>(a + n);
  const uint32_t fatStart = static_cast<uint32_t>(a + n + d);
  h.Set_csectFat(static_cast<uint32_t>(f));
  h.Set_csectDif(static_cast<uint32_t>(d));
  h.Set_sectDifStart(d > 0 ? difStart : Ole2Sect::ENDOFCHAIN);

  // Taken after the setters above, so the kept bytes already carry the new counts and starts.
  TBytes head(h.Bytes().begin(), h.Bytes().end());
  for (uint64_t i = 0; i < Ole2HeaderOfs::DifatEntries; ++i)
    PutU32(head, i < f ? fatStart + static_cast<uint32_t>(i) : Ole2Sect::FREESECT);
  head.resize(h.HeaderSpan(), 0);
  out.Seek(h.StartPos());
  out.Write(head);

  TBytes tables;
  tables.reserve(static_cast<size_t>((d + f) * sectorSize));
  // The header lists the first FAT sectors; the DIFAT sectors carry on from the next one.
  uint64_t fatIndex = Ole2HeaderOfs::DifatEntries;
  for (uint64_t k = 0; k < d; ++k) {
    // One place fewer than the sector holds, because the last is the link to the next DIFAT
    // sector.
    for (uint64_t j = 0; j + 1 < e; ++j, ++fatIndex)
      PutU32(tables,
             fatIndex < f ? fatStart + static_cast<uint32_t>(fatIndex) : Ole2Sect::FREESECT);
    PutU32(tables, k + 1 < d ? difStart + static_cast<uint32_t>(k) + 1 : Ole2Sect::FREESECT);
  }
  // The four groups must follow the order of the sectors in the output, as a link's position is
  // its sector's number: linked sectors, new stream, DIFAT, FAT.
  for (uint32_t link : fat) PutU32(tables, link);
  // Chains the new stream: for a = 20 and n = 3 the links are 21, 22 and the end marker.
  for (uint64_t i = 0; i < n; ++i)
    PutU32(tables, i + 1 < n ? static_cast<uint32_t>(a + i + 1) : Ole2Sect::ENDOFCHAIN);
  for (uint64_t i = 0; i < d; ++i) PutU32(tables, Ole2Sect::DIFSECT);
  for (uint64_t i = 0; i < f; ++i) PutU32(tables, Ole2Sect::FATSECT);
  // The rest of the last FAT sector is filled with 0xFF, so sectors that do not exist read as
  // free.
  tables.resize(static_cast<size_t>((d + f) * sectorSize), 0xFF);
  out.Seek(h.SectToStPos(difStart));
  out.Write(tables);
  out.Flush();
}

// ---------------------------------------------------------------------------------------------
// Plain-stream record writer

void DataStreamChecks::CheckRow(int32_t row) {
  // The message counts rows from 1, and the sum is made in 64 bits so that the largest int32 value
  // does not overflow.
  if (row < 0 || row > TVzConsts::kXlsLastRow)
    XlsMessages::ThrowException(49, {int64_t{row} + 1, TVzConsts::kXlsLastRow + 1});
}

void DataStreamChecks::CheckCol(int32_t col) {
  if (col < 0 || col > TVzConsts::kXlsLastCol)
    XlsMessages::ThrowException(50, {int64_t{col} + 1, TVzConsts::kXlsLastCol + 1});
}

// stream_ points at the memory stream this object owns, so the write methods need not know which
// constructor was used.
MemOle2::MemOle2() : own_(std::make_unique<rtl::TMemoryStream>()), stream_(own_.get()) {}

// The caller's stream is used without taking ownership, so it must outlive this object.
MemOle2::MemOle2(rtl::TStream& stream, UString fileName)
    : stream_(&stream), fileName_(std::move(fileName)) {}

// Returns a copy of everything written. It needs a memory stream, whether owned or passed in; with
// another kind of stream it throws.
TBytes MemOle2::GetBytes() const {
  const auto* memory = dynamic_cast<const rtl::TMemoryStream*>(stream_);
  if (!memory) TVzMessages::ThrowException(VzErr::InternalError);
  return memory->Bytes();
}

// Copies the whole content into `bytes` from `offset` on, so the caller must provide room for all
// of it there.
void MemOle2::SaveBytes(TMutableByteSpan bytes, size_t offset) const {
  const TBytes content = GetBytes();
  ValueArray_Copy(content, 0, bytes, static_cast<int64_t>(offset),
                  static_cast<int64_t>(content.size()));
}

// The same four bytes as TOle2File::WriteHeader, id first and low byte first, but with no record
// length to remember, since nothing is encoded here.
void MemOle2::WriteHeader(uint16_t id, uint16_t size) {
  Write16(id);
  Write16(size);
}
void MemOle2::WriteRow(int32_t row) {
  DataStreamChecks::CheckRow(row);
  Write16(static_cast<uint16_t>(row));
}
void MemOle2::WriteCol(int32_t col) {
  DataStreamChecks::CheckCol(col);
  Write16(static_cast<uint16_t>(col));
}
void MemOle2::WriteColByte(int32_t col) {
  DataStreamChecks::CheckCol(col);
  WriteByte(static_cast<uint8_t>(col));
}
void MemOle2::WriteByte(uint8_t b) { TStreamAux::WriteAll(*stream_, TByteSpan(&b, 1)); }
void MemOle2::Write16(uint16_t w) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
  TStreamAux::WriteAll(*stream_, bytes);
}
void MemOle2::Write32(uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  TStreamAux::WriteAll(*stream_, bytes);
}
void MemOle2::Write32(int32_t v) { Write32(static_cast<uint32_t>(v)); }
void MemOle2::WriteMem(const uint8_t* data, size_t count) {
  // With a count of 0 the pointer is not touched, so it may then be null.
  if (count > 0) TStreamAux::WriteAll(*stream_, TByteSpan(data, count));
}
void MemOle2::Write(TByteSpan bytes, size_t count) { Write(bytes, 0, count); }
void MemOle2::Write(TByteSpan bytes, size_t offset, size_t count) {
  // The same wrap-proof range test as in TOle2File, so both writers refuse the same arguments.
  if (offset > bytes.size() || count > bytes.size() - offset) XlsMessages::ThrowException(0);
  if (count > 0) TStreamAux::WriteAll(*stream_, bytes.subspan(offset, count));
}
// Without an engine, raw and ordinary writes are the same thing here.
void MemOle2::WriteRaw(TByteSpan bytes, size_t count) { Write(bytes, 0, count); }
void MemOle2::WriteRaw(TByteSpan bytes, size_t offset, size_t count) {
  Write(bytes, offset, count);
}
