#pragma once
// Ini files: sections of key=value lines, keys and sections matched ignoring ASCII case.
// Text is stored as UTF-8. Nothing touches the disk until UpdateFile.

#include <filesystem>
#include <unordered_map>
#include <vector>

#include "rtl/UString.h"

namespace rtl {

class TIniFile {
 public:
  /// Reads the file when it exists; a missing or unreadable file gives an empty store. A file
  /// that exists but cannot be read (or is no regular file) is never overwritten: UpdateFile then
  /// returns false. Lines are
  /// "[section]" or "key=value" (CR LF, LF or CR ends); blank lines, lines starting with ';' or
  /// '#' and lines without '=' are skipped. Keys are trimmed, values kept exactly. Where a key
  /// appears twice in a section the first one counts; sections of the same name merge. Invalid
  /// UTF-8 becomes U+FFFD. Never raises.
  explicit TIniFile(std::filesystem::path fileName);

  /// The value, or `fallback` when the section or key is absent.
  UString ReadString(UStringView section, UStringView key, UStringView fallback) const;
  /// The value read as a decimal 32-bit integer (surrounding blanks ignored), else `fallback`.
  int32_t ReadInteger(UStringView section, UStringView key, int32_t fallback) const;
  /// ReadInteger != 0, with `fallback` standing for 1 or 0: "true" or "yes" give the fallback.
  bool ReadBool(UStringView section, UStringView key, bool fallback) const;
  bool ValueExists(UStringView section, UStringView key) const;
  /// True when the section holds at least one key (an emptied section is not written).
  bool SectionExists(UStringView section) const;
  /// The names of the sections that hold at least one key, in file order.
  std::vector<UString> ReadSections() const;
  /// The keys of the section in file order, as first written; empty when the section is absent.
  std::vector<UString> ReadSection(UStringView section) const;

  /// Sets a value in memory. Refused (false, nothing changed) when the value, key or section holds
  /// CR or LF (they would inject keys), when the key is empty, holds '=' or starts with '[', ';'
  /// or '#', or when the section is empty or holds ']'.
  bool WriteString(UStringView section, UStringView key, UStringView value);
  void WriteInteger(UStringView section, UStringView key, int32_t value);
  /// Written as "1" or "0".
  void WriteBool(UStringView section, UStringView key, bool value);
  void DeleteKey(UStringView section, UStringView key);
  /// Removes every key of the section; nothing happens when it is absent.
  void EraseSection(UStringView section);

  /// Writes the store to its file as UTF-8 with LF line ends (temporary file beside it, then
  /// rename); false when it cannot, the file then being left as it was, and false for a file that
  /// existed but could not be read. Never raises.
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
    std::unordered_map<UString, size_t> keyIndex;  // key upper-cased (a to z) -> entry
  };
  const Section* FindSection(UStringView section) const;
  Section& SectionFor(const UString& name);
  const Entry* Find(UStringView section, UStringView key) const;

  std::filesystem::path fileName_;
  std::vector<Section> sections_;
  std::unordered_map<UString, size_t> sectionIndex_;  // name upper-cased (a to z) -> section
  bool loadFailed_ = false;  // the file exists but could not be read: never replace it
};

}  // namespace rtl
