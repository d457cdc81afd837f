#pragma once
// Builds small compound files for the tests: 512-byte sectors, a 4096-byte mini-stream cutoff,
// streams below it in the mini stream, every storage's children kept as a right-leaning chain in
// directory name order (a valid search tree). Tests corrupt the result through the helpers below.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/UString.h"

namespace ole2test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;

struct Entry {
  UString name;
  int type = 2;    // 1 storage, 2 stream
  int parent = 0;  // index into the entry list + 1; 0 is the root
  Bytes data;
};

inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

/// Bytes of `size` that differ from position to position (seeded so streams differ).
inline Bytes Pattern(size_t size, uint32_t seed) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

inline int NameOrder(const UString& a, const UString& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x -= 32;
    if (y >= u'a' && y <= u'z') y -= 32;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

/// A compound file holding `entries`. `startOffset` bytes of 0xAA come first. `sectorShift` 12
/// makes a file of 4096-byte sectors, whose header is padded to a whole sector.
inline Bytes Build(const std::vector<Entry>& entries, size_t startOffset = 0,
                   uint16_t sectorShift = 9) {
  const uint32_t kSector = 1u << sectorShift;
  const uint32_t kPerFat = kSector / 4;
  const size_t kDirPerSector = kSector / 128;
  constexpr uint32_t kCutoff = 4096;
  std::vector<uint32_t> fat;
  Bytes sectors;
  auto addChain = [&](const Bytes& data) -> uint32_t {
    if (data.empty()) return kEnd;
    const uint32_t first = static_cast<uint32_t>(fat.size());
    const size_t count = (data.size() + kSector - 1) / kSector;
    for (size_t i = 0; i < count; ++i) fat.push_back(i + 1 < count ? first + i + 1 : kEnd);
    Bytes padded = data;
    padded.resize(count * kSector, 0);
    sectors.insert(sectors.end(), padded.begin(), padded.end());
    return first;
  };
  // Big streams, then the mini stream.
  std::vector<uint32_t> starts(entries.size(), kEnd);
  Bytes mini;
  std::vector<uint32_t> miniFat;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.type != 2) continue;
    if (e.data.size() >= kCutoff) {
      starts[i] = addChain(e.data);
    } else if (!e.data.empty()) {
      const uint32_t first = static_cast<uint32_t>(miniFat.size());
      const size_t count = (e.data.size() + 63) / 64;
      for (size_t k = 0; k < count; ++k) miniFat.push_back(k + 1 < count ? first + k + 1 : kEnd);
      Bytes padded = e.data;
      padded.resize(count * 64, 0);
      mini.insert(mini.end(), padded.begin(), padded.end());
      starts[i] = first;
    }
  }
  const uint32_t miniStart = addChain(mini);
  // Directory: root, then the entries in order.
  const size_t dirCount = entries.size() + 1;
  Bytes dir(((dirCount + kDirPerSector - 1) / kDirPerSector) * kDirPerSector * 128, 0);
  auto setEntry = [&](size_t id, const UString& name, int type, uint32_t start, uint32_t size) {
    const size_t at = id * 128;
    for (size_t k = 0; k < name.size(); ++k) Put16(dir, at + 2 * k, name[k]);
    Put16(dir, at + 64, static_cast<uint32_t>(2 * name.size() + 2));
    dir[at + 66] = static_cast<uint8_t>(type);
    dir[at + 67] = 1;
    Put32(dir, at + 68, kFree);
    Put32(dir, at + 72, kFree);
    Put32(dir, at + 76, kFree);
    Put32(dir, at + 116, start);
    Put32(dir, at + 120, size);
  };
  for (size_t id = dirCount; id < dir.size() / 128; ++id) {
    Put32(dir, id * 128 + 68, kFree);
    Put32(dir, id * 128 + 72, kFree);
    Put32(dir, id * 128 + 76, kFree);
  }
  setEntry(0, u"Root Entry", 5, miniStart, static_cast<uint32_t>(mini.size()));
  for (size_t i = 0; i < entries.size(); ++i)
    setEntry(i + 1, entries[i].name, entries[i].type, starts[i],
             static_cast<uint32_t>(entries[i].data.size()));
  // Children of each storage, chained to the right in name order.
  for (size_t parent = 0; parent < dirCount; ++parent) {
    std::vector<size_t> kids;
    for (size_t i = 0; i < entries.size(); ++i)
      if (static_cast<size_t>(entries[i].parent) == parent) kids.push_back(i + 1);
    std::sort(kids.begin(), kids.end(), [&](size_t a, size_t b) {
      return NameOrder(entries[a - 1].name, entries[b - 1].name) < 0;
    });
    if (kids.empty()) continue;
    Put32(dir, parent * 128 + 76, static_cast<uint32_t>(kids[0]));
    for (size_t k = 0; k + 1 < kids.size(); ++k)
      Put32(dir, kids[k] * 128 + 72, static_cast<uint32_t>(kids[k + 1]));
  }
  const uint32_t dirStart = addChain(dir);
  Bytes miniFatBytes(miniFat.size() * 4);
  for (size_t k = 0; k < miniFat.size(); ++k) Put32(miniFatBytes, 4 * k, miniFat[k]);
  if (!miniFatBytes.empty())
    miniFatBytes.resize(((miniFatBytes.size() + kSector - 1) / kSector) * kSector, 0xFF);
  const uint32_t miniFatStart = miniFat.empty() ? kEnd : addChain(miniFatBytes);
  const uint32_t miniFatSectors = static_cast<uint32_t>(miniFatBytes.size() / kSector);
  // FAT sectors at the end, marked as such (at most 109: no DIFAT in these fixtures).
  uint32_t fatSectors = 1;
  while ((fat.size() + fatSectors) > fatSectors * kPerFat) ++fatSectors;
  const uint32_t fatStart = static_cast<uint32_t>(fat.size());
  for (uint32_t k = 0; k < fatSectors; ++k) fat.push_back(kFatSect);
  Bytes fatBytes(fatSectors * kSector, 0xFF);
  for (size_t k = 0; k < fat.size(); ++k) Put32(fatBytes, 4 * k, fat[k]);
  sectors.insert(sectors.end(), fatBytes.begin(), fatBytes.end());

  Bytes header(std::max<uint32_t>(512, kSector), 0);
  const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(sig, sig + 8, header.begin());
  Put16(header, 24, 0x3E);
  Put16(header, 26, sectorShift == 12 ? 4 : 3);
  Put16(header, 28, 0xFFFE);
  Put16(header, 30, sectorShift);
  Put16(header, 32, 6);
  Put32(header, 44, fatSectors);
  Put32(header, 48, dirStart);
  Put32(header, 56, kCutoff);
  Put32(header, 60, miniFatStart);
  Put32(header, 64, miniFatSectors);
  Put32(header, 68, kEnd);
  for (uint32_t k = 0; k < 109; ++k)
    Put32(header, 76 + 4 * k, k < fatSectors ? fatStart + k : kFree);
  Bytes file(startOffset, 0xAA);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), sectors.begin(), sectors.end());
  return file;
}

/// Byte position of FAT entry `index` (first FAT sector only) in a file made by Build at offset 0.
inline size_t FatEntryPos(const Bytes& file, uint32_t index) {
  return 512 + static_cast<size_t>(Get32(file, 76)) * 512 + 4 * index;
}
inline void SetFatEntry(Bytes& file, uint32_t index, uint32_t value) {
  Put32(file, FatEntryPos(file, index), value);
}
inline uint32_t GetFatEntry(const Bytes& file, uint32_t index) {
  return Get32(file, FatEntryPos(file, index));
}
/// Byte position of directory entry `id` (first directory sector only).
inline size_t DirEntryPos(const Bytes& file, size_t id) {
  return 512 + static_cast<size_t>(Get32(file, 48)) * 512 + id * 128;
}
inline uint32_t StreamStart(const Bytes& file, size_t id) {
  return Get32(file, DirEntryPos(file, id) + 116);
}

/// The usual fixture: a big "Workbook", two small property streams, and a storage with a stream.
inline std::vector<Entry> TypicalEntries(size_t workbookSize = 6000) {
  return {
      {u"Workbook", 2, 0, Pattern(workbookSize, 1)},
      {UString(u"\x05") + u"SummaryInformation", 2, 0, Pattern(200, 2)},
      {UString(u"\x05") + u"DocumentSummaryInformation", 2, 0, Pattern(224, 3)},
      {u"_VBA_PROJECT_CUR", 1, 0, {}},
      {u"VBA", 2, 4, Pattern(5000, 4)},
  };
}

/// The file with the last sector of directory entry `id`'s chain moved to the end of the file, as
/// writers lay out the stream written last; the file then ends with that stream's bytes.
inline Bytes WithLastSectorOfEntryAtTheEnd(Bytes file, size_t id) {
  const size_t entry = DirEntryPos(file, id) + 116;
  uint32_t previous = kEnd;
  uint32_t last = Get32(file, entry);
  while (GetFatEntry(file, last) != kEnd) {
    previous = last;
    last = GetFatEntry(file, last);
  }
  const auto moved = static_cast<uint32_t>((file.size() - 512) / 512);
  // The links are written into the first FAT sector, which must cover the moved sector too.
  if (moved >= 512 / 4) throw std::length_error("fixture too large to move a sector");
  const auto from = static_cast<std::ptrdiff_t>(512 + 512 * static_cast<size_t>(last));
  const Bytes sector(file.begin() + from, file.begin() + from + 512);
  file.insert(file.end(), sector.begin(), sector.end());
  if (previous == kEnd)
    Put32(file, entry, moved);
  else
    SetFatEntry(file, previous, moved);
  SetFatEntry(file, last, kFree);
  SetFatEntry(file, moved, kEnd);
  return file;
}

}  // namespace ole2test
