/*
 * Loads a text file of sections and key=value lines into memory, answers lookups from there, and
 * writes the whole store back on request. The constructor does the parsing; the readers go through
 * Find or FindSection, and writers change only memory until UpdateFile. Sections and entries sit
 * in vectors that keep file order, while hash maps from upper-cased names to vector positions give
 * the lookups, so each change must keep map and vector in step. Comment lines and other skipped
 * lines are not stored, so a save drops them.
 */
#include "rtl/IniFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "rtl/Streams.h"

namespace rtl {

namespace {

bool HoldsLineBreak(UStringView s) { return s.find_first_of(u"\r\n") != UStringView::npos; }

}  // namespace

TIniFile::TIniFile(std::filesystem::path fileName) : fileName_(std::move(fileName)) {
  // A missing file is an empty store that UpdateFile creates. Anything else that cannot be read
  // (no read permission, a folder, a pipe that would block) is an empty store too, but one that
  // never writes: replacing a file it could not read would lose its content.
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as a missing file.
  if (::stat(fileName_.c_str(), &st) != 0) {
    loadFailed_ = errno != ENOENT && errno != ENOTDIR;
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    loadFailed_ = true;
    return;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFileBytes(fileName_);
  } catch (const EFileError&) {
    loadFailed_ = true;
    return;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Left in place, the byte order mark would stand before the first line's '[' and hide that
  // section header.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const UString content = FromUtf8(text);
  // The views below point into content, which must outlive the loop.
  const UStringView all(content);
  // Points into sections_, which may move when a section is added; it stays valid because every
  // SectionFor call here reassigns it.
  Section* current = nullptr;
  size_t i = 0;
  while (i < all.size()) {
    size_t end = all.find_first_of(u"\r\n", i);
    if (end == UStringView::npos) end = all.size();
    const UStringView line = all.substr(i, end - i);
    i = end;
    // Testing CR, then LF, takes a CR LF pair as one line end and still accepts either alone.
    if (i < all.size() && all[i] == u'\r') ++i;
    if (i < all.size() && all[i] == u'\n') ++i;

    const UString trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == u';' || trimmed[0] == u'#') continue;
    // A lone "[" fails this test, so size() - 2 cannot wrap below zero.
    if (trimmed.front() == u'[' && trimmed.back() == u']') {
      current = &SectionFor(Trim(UStringView(trimmed).substr(1, trimmed.size() - 2)));
      continue;
    }
    const size_t eq = line.find(u'=');
    // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c". Keys before the first
    // section header are dropped.
    if (current == nullptr || eq == UStringView::npos) continue;
    // The key is trimmed; the value is kept exactly, so a value of spaces survives a round trip.
    UString key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    // The current entry count is the position the new entry will get: with two entries, a new key
    // maps to 2 and is then pushed there. A repeated key inserts nothing, so its line is ignored.
    if (current->keyIndex.try_emplace(UpperCaseAscii(key), current->entries.size()).second)
      current->entries.push_back({std::move(key), UString(line.substr(eq + 1))});
  }
}

const TIniFile::Section* TIniFile::FindSection(UStringView section) const {
  const auto it = sectionIndex_.find(UpperCaseAscii(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

// The section of that name (ASCII case ignored), added at the end when new. The reference lasts
// until the next section is added.
TIniFile::Section& TIniFile::SectionFor(const UString& name) {
  const auto [it, added] = sectionIndex_.try_emplace(UpperCaseAscii(name), sections_.size());
  if (added) sections_.push_back({name, {}, {}});
  return sections_[it->second];
}

const TIniFile::Entry* TIniFile::Find(UStringView section, UStringView key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  const auto it = s->keyIndex.find(UpperCaseAscii(key));
  return it == s->keyIndex.end() ? nullptr : &s->entries[it->second];
}

UString TIniFile::ReadString(UStringView section, UStringView key, UStringView fallback) const {
  const Entry* e = Find(section, key);
  return e != nullptr ? e->value : UString(fallback);
}

int32_t TIniFile::ReadInteger(UStringView section, UStringView key, int32_t fallback) const {
  const Entry* e = Find(section, key);
  // Values keep their blanks, so "n= 42" is stored as " 42" and must be trimmed before conversion.
  return e != nullptr ? StrToIntDef(Trim(e->value), fallback) : fallback;
}

bool TIniFile::ReadBool(UStringView section, UStringView key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(UStringView section, UStringView key) const {
  return Find(section, key) != nullptr;
}

bool TIniFile::SectionExists(UStringView section) const {
  const Section* s = FindSection(section);
  return s != nullptr && !s->entries.empty();
}

std::vector<UString> TIniFile::ReadSections() const {
  std::vector<UString> names;
  for (const Section& s : sections_) {
    if (!s.entries.empty()) names.push_back(s.name);
  }
  return names;
}

std::vector<UString> TIniFile::ReadSection(UStringView section) const {
  std::vector<UString> keys;
  if (const Section* s = FindSection(section)) {
    keys.reserve(s->entries.size());
    for (const Entry& e : s->entries) keys.push_back(e.key);
  }
  return keys;
}

bool TIniFile::WriteString(UStringView section, UStringView key, UStringView value) {
  // A line break in any part would start a new line of the file: a forged key or section.
  if (HoldsLineBreak(value) || HoldsLineBreak(key) || HoldsLineBreak(section)) return false;
  // Trimming comes after the line break test, so a name ending in one is refused, not quietly
  // shortened.
  const UString name = Trim(section);
  const UString trimmedKey = Trim(key);
  // Such keys would read back differently: "a=b" with value "c" would return as key "a" with value
  // "b=c", and a leading ';' or '#' would make the line a comment.
  if (name.empty() || trimmedKey.empty() || trimmedKey.find(u'=') != UString::npos ||
      name.find(u']') != UString::npos || trimmedKey[0] == u'[' || trimmedKey[0] == u';' ||
      trimmedKey[0] == u'#')
    return false;
  // Looked up only after all checks, so a refused write adds no section.
  Section& target = SectionFor(name);
  const auto [it, added] =
      target.keyIndex.try_emplace(UpperCaseAscii(trimmedKey), target.entries.size());
  // An existing key keeps its place and first spelling; only the value changes.
  if (added)
    target.entries.push_back({trimmedKey, UString(value)});
  else
    target.entries[it->second].value = UString(value);
  return true;
}

void TIniFile::WriteInteger(UStringView section, UStringView key, int32_t value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(UStringView section, UStringView key, bool value) {
  WriteString(section, key, value ? u"1" : u"0");
}

void TIniFile::DeleteKey(UStringView section, UStringView key) {
  const auto found = sectionIndex_.find(UpperCaseAscii(section));
  if (found == sectionIndex_.end()) return;
  Section& s = sections_[found->second];
  const auto it = s.keyIndex.find(UpperCaseAscii(key));
  if (it == s.keyIndex.end()) return;
  s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Erasing shifts later entries down, so the positions are rebuilt: with A, B, C at 0, 1, 2,
  // deleting B moves C to 1.
  s.keyIndex.clear();
  for (size_t i = 0; i < s.entries.size(); ++i)
    s.keyIndex.emplace(UpperCaseAscii(s.entries[i].key), i);
}

void TIniFile::EraseSection(UStringView section) {
  const auto found = sectionIndex_.find(UpperCaseAscii(section));
  if (found == sectionIndex_.end()) return;
  Section& s = sections_[found->second];
  // The emptied section stays in sections_, since removing it would shift the positions held in
  // sectionIndex_. A later write refills it at its old place.
  s.entries.clear();
  s.keyIndex.clear();
}

bool TIniFile::UpdateFile() const {
  if (loadFailed_) return false;
  UString text;
  for (const auto& s : sections_) {
    if (s.entries.empty()) continue;
    // The blank line goes only between written sections, so the file never starts with one.
    if (!text.empty()) text += u"\n";
    text += u"[" + s.name + u"]\n";
    for (const auto& e : s.entries) text += e.key + u"=" + e.value + u"\n";
  }
  const std::string bytes = ToUtf8(text);
  try {
    WriteFileAtomically(fileName_,
                        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace rtl
