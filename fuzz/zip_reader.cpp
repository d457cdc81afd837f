// Zip archives from outside: the directory, every local header and every entry's data. Nothing
// may crash, hang or allocate without bound; damage surfaces as EXlsxException.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/xlsx/package/Zippy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep each run small: a declared size above this is refused like a zip bomb.
  TZippyReader::SetMaxUncompressedSize(1 << 22);
  rtl::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  for (bool ignoreCase : {false, true}) {
    TZippyReader zip(ignoreCase);
    if (!zip.TryOpen(stream)) return 0;
    for (int32_t i = 0; i < zip.Files().Count(); ++i) {
      const TZipFileInfo& info = zip.Files().GetItemsByIndex(i);
      try {
        zip.FileExists(info.FileName);
        auto entry = zip.GetFile(info.FileName);
        uint8_t buffer[1024];
        while (entry->Read(buffer) > 0) {
        }
        if (entry->Size() > 3) {
          entry->Seek(entry->Size() / 2);
          entry->Read(buffer);
        }
      } catch (const EXlsxException&) {
      }
    }
  }
  return 0;
}
