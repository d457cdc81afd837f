// Packages from outside: the content-type table, every relationship part reached from the package
// and every part named by a relationship. Nothing may crash, hang or allocate without bound;
// damage surfaces as EXlsxException (or the XML reader's conversion errors).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/package/__VzPackageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep each run small: a declared size above this is refused like a zip bomb.
  TZippyReader::SetMaxUncompressedSize(1 << 22);
  rtl::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  try {
    TPackageReader package(stream);
    std::vector<UString> targets;
    try {
      package.WalkRelationships(u"", [&](const TPackageReader::TWalkStep& step) {
        if (targets.size() < 64) targets.push_back(step.TargetPart);
        return true;
      });
    } catch (const EXlsxException&) {
    }
    for (int32_t i = 0; i < package.Zip().Files().Count() && i < 64; ++i)
      targets.push_back(u"/" + package.Zip().Files().GetItemsByIndex(i).FileName);
    for (const UString& target : targets) {
      try {
        auto part = package.GetPart(target);
        part->GetAllRelations();
        uint8_t buffer[512];
        part->GetStream().Read(buffer);
      } catch (const EXlsxException&) {
      }
    }
  } catch (const EXlsxException&) {
  }
  return 0;
}
