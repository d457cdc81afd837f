#pragma once
// The storage of an embedded OLE object as the tests of this layer give one: a compound file
// holding the streams such a storage holds, its contents stream reading "embedded".

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/xls/_UOle2Impl.h"

namespace ole_storage {

inline std::vector<uint8_t> ObjectStorage() {
  std::vector<TOle2NewEntry> entries;
  entries.emplace_back(u"\x01Ole", false, -1,
                       TBytes{1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  entries.emplace_back(u"CONTENTS", false, -1, TBytes{'e', 'm', 'b', 'e', 'd', 'd', 'e', 'd'});
  rtl::TMemoryStream out;
  TOle2File::WriteNew(out, entries);
  return out.Bytes();
}

/// The storage of an ActiveX control of class `progId`, as a control of a class this system has
/// no table entry for keeps it: the class id `classId` on its root entry, a CompObj stream naming
/// the class in its ANSI and Unicode forms, and a contents stream holding `contents`.
inline std::vector<uint8_t> ControlStorage(const std::array<uint8_t, 16>& classId,
                                           const std::string& progId, const std::string& contents) {
  std::vector<uint8_t> compObj;
  const auto u32 = [&compObj](uint32_t v) {
    for (int i = 0; i < 4; ++i) compObj.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto ansi = [&](const std::string& text) {
    u32(static_cast<uint32_t>(text.size() + 1));
    compObj.insert(compObj.end(), text.begin(), text.end());
    compObj.push_back(0);
  };
  const auto unicode = [&](const std::string& text) {
    u32(static_cast<uint32_t>(text.size() + 1));
    for (const char c : text + '\0') compObj.insert(compObj.end(), {static_cast<uint8_t>(c), 0});
  };
  u32(0xFFFE0001);
  u32(0x00000A03);
  u32(0xFFFFFFFF);
  compObj.insert(compObj.end(), classId.begin(), classId.end());
  ansi(progId);  // the user type
  u32(0);        // no clipboard format
  ansi(progId);
  u32(0x71B239F4);
  unicode(progId);
  u32(0);
  unicode(progId);
  std::vector<TOle2NewEntry> entries;
  entries.emplace_back(
      u"\x01"
      u"CompObj",
      false, -1, std::move(compObj));
  entries.emplace_back(u"CONTENTS", false, -1, TBytes(contents.begin(), contents.end()));
  TBytes root(Ole2DirOfs::EntrySize, 0);
  std::copy(classId.begin(), classId.end(), root.begin() + Ole2DirOfs::Clsid);
  rtl::TMemoryStream out;
  TOle2File::WriteNew(out, entries, root);
  return out.Bytes();
}

/// The stream `name` directly below the root of the compound file `image`.
inline TBytes StreamOf(const std::string& image, UStringView name) {
  rtl::TMemoryStream in(std::vector<uint8_t>(image.begin(), image.end()));
  TOle2File ole(in);
  UString path(1, u'\0');
  path += u"Root Entry";
  path.push_back(u'\0');
  path += name;
  ole.SelectStream(path);
  return ole.ReadAll();
}

}  // namespace ole_storage
