#pragma once
// Ini files: sections of key=value lines, keys and sections matched ignoring ASCII case.
// Text is stored as UTF-8. Nothing touches the disk until UpdateFile.

#include <filesystem>
#include <vector>

#include "rtl/UString.h"

namespace rtl {

class TIniFile {
 public:
  /// Reads the file when it exists; a missing or unreadable file gives an empty store.
  explicit TIniFile(std::filesystem::path fileName);

  UString ReadString(UStringView section, UStringView key, UStringView fallback) const;
  int32_t ReadInteger(UStringView section, UStringView key, int32_t fallback) const;
  bool ReadBool(UStringView section, UStringView key, bool fallback) const;
  bool ValueExists(UStringView section, UStringView key) const;

  /// Values holding CR or LF are refused (false): they would inject keys.
  bool WriteString(UStringView section, UStringView key, UStringView value);
  void WriteInteger(UStringView section, UStringView key, int32_t value);
  /// Written as "1" or "0".
  void WriteBool(UStringView section, UStringView key, bool value);
  void DeleteKey(UStringView section, UStringView key);

  /// Writes the store to its file (temporary file and rename); false when it cannot.
  bool UpdateFile() const;

  const std::filesystem::path& FileName() const { return fileName_; }

 private:
  struct Entry {
    UString key;
    UString value;
  };
  struct Section {
    UString name;
    std::vector<Entry> entries;
  };
  const Entry* Find(UStringView section, UStringView key) const;

  std::filesystem::path fileName_;
  std::vector<Section> sections_;
};

}  // namespace rtl
