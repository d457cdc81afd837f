#pragma once
// The storage of an embedded OLE object as the tests of this layer give one: a compound file
// holding the streams such a storage holds, its contents stream reading "embedded".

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
