// Feeds arbitrary bytes to the ini-file reader as a settings file on disk: reading must never
// crash or hang, and what it read must survive a write and a second read unchanged, so a
// hand-edited or damaged settings file can never grow or lose keys when the program saves it.
//
// Input: the bytes of the file, as they are.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rtl/IniFile.h"
#include "rtl/Streams.h"

namespace {

// A private folder for one input, removed with everything in it when the input is done; in
// memory where the system offers it, since every write is flushed to the disk.
class TWorkDir {
 public:
  TWorkDir() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "fuzz-ini-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    path_ = pattern;
  }
  ~TWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TWorkDir(const TWorkDir&) = delete;
  TWorkDir& operator=(const TWorkDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every section, key and value the store holds, in its own order.
bool SameContent(const rtl::TIniFile& a, const rtl::TIniFile& b) {
  const std::vector<UString> sections = a.ReadSections();
  if (sections != b.ReadSections()) return false;
  for (const UString& section : sections) {
    const std::vector<UString> keys = a.ReadSection(section);
    if (keys != b.ReadSection(section)) return false;
    for (const UString& key : keys) {
      if (!a.ValueExists(section, key)) return false;
      if (a.ReadString(section, key, u"") != b.ReadString(section, key, u"\x1")) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TWorkDir dir;
  const std::filesystem::path file = dir.Path() / "settings.ini";
  rtl::WriteFileAtomically(file, std::span(data, size), false);

  // Read the bytes, write what was read over them, and read that back.
  const rtl::TIniFile first(file);
  if (!first.UpdateFile()) abort();
  const std::vector<uint8_t> written = rtl::ReadFileBytes(file);
  const rtl::TIniFile second(file);
  if (!SameContent(first, second)) abort();
  // Writing the second reading gives the same bytes: the written form is stable.
  if (!second.UpdateFile()) abort();
  if (rtl::ReadFileBytes(file) != written) abort();
  return 0;
}
