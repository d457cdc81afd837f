/*
 * Stores typed settings as text in one ini section, and lists in a section of their own beside
 * their count. The typed writers turn a value into text and hand it to WriteString, which checks
 * it, stores it in memory and flushes the file. The typed readers parse that text and give the
 * caller's default when it does not parse. AssignFile must come first, normally through
 * InitStorage, because FIni is null until then.
 */
#include "app/settings_helper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/utils_ui.h"
#include "rtl/DateTime.h"
#include "rtl/NumberText.h"
#include "rtl/Paths.h"

namespace {

constexpr UStringView kMainSection = u"main";
constexpr UStringView kListSectionPrefix = u"main_";
constexpr UStringView kVendorFolder = u"Brambleton";

bool HoldsLineBreak(UStringView text) { return text.find_first_of(u"\r\n") != UStringView::npos; }

UString ListSection(UStringView key) { return UString(kListSectionPrefix) + UString(key); }

// Invariant settings for the float and date texts of the file, so a stored value reads back the
// same under any locale.
const rtl::TFormatSettings& FileFormatSettings() {
  static const rtl::TFormatSettings settings = rtl::TFormatSettings::EnglishUS();
  return settings;
}

// The length and dash checks come first, so the fixed positions cut out below exist: "2024-03-09"
// gives 2024, 3 and 9. TryEncodeDate then turns down days the calendar lacks, such as 2024-02-30.
bool ParseIsoDate(UStringView text, rtl::TDateTime& date) {
  if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return false;
  int32_t year = 0, month = 0, day = 0;
  if (!rtl::TryStrToInt(text.substr(0, 4), year) || !rtl::TryStrToInt(text.substr(5, 2), month) ||
      !rtl::TryStrToInt(text.substr(8, 2), day))
    return false;
  return rtl::TryEncodeDate(year, month, day, date);
}

}  // namespace

TStorage::~TStorage() { ReleaseIni(); }

void TStorage::AssignFile(UStringView aFileName) {
  // The old store is written back while FIniFileName still names its file; only then does the name
  // change.
  ReleaseIni();
  FIniFileName = UString(aFileName);
  FIni = std::make_unique<rtl::TIniFile>(rtl::ToPath(FIniFileName));
  Flush();
}

UString TStorage::StorageFolder() const { return rtl::ExtractFilePath(FIniFileName); }

UString TStorage::ReadString(UStringView key, UStringView value) const {
  if (!FIni) return UString(value);
  return FIni->ReadString(kMainSection, key, value);
}

int32_t TStorage::ReadInteger(UStringView key, int32_t value) const {
  if (!FIni || !FIni->ValueExists(kMainSection, key)) return value;
  // Text that is no 32-bit integer, an empty value included, gives the default just as a missing
  // key does.
  return rtl::StrToIntDef(rtl::Trim(FIni->ReadString(kMainSection, key, u"")), value);
}

bool TStorage::ReadBoolean(UStringView key, bool value) const {
  if (!FIni || !FIni->ValueExists(kMainSection, key)) return value;
  int32_t number = 0;
  if (!rtl::TryStrToInt(rtl::Trim(FIni->ReadString(kMainSection, key, u"")), number)) return value;
  return number != 0;
}

rtl::TDateTime TStorage::ReadDate(UStringView key, rtl::TDateTime value) const {
  if (!FIni || !FIni->ValueExists(kMainSection, key)) return value;
  rtl::TDateTime date = 0;
  return ParseIsoDate(rtl::Trim(FIni->ReadString(kMainSection, key, u"")), date) ? date : value;
}

double TStorage::ReadFloat(UStringView key, double value) const {
  if (!FIni || !FIni->ValueExists(kMainSection, key)) return value;
  double number = 0;
  if (!rtl::TryStrToFloat(rtl::Trim(FIni->ReadString(kMainSection, key, u"")), number,
                          FileFormatSettings()))
    return value;
  return number;
}

bool TStorage::WriteString(UStringView key, UStringView value) {
  // Checked before anything is stored, so a refused pair leaves the store in memory unchanged as
  // well as the file.
  if (!FIni || HoldsLineBreak(key) || HoldsLineBreak(value)) return false;
  if (!FIni->WriteString(kMainSection, key, value)) return false;
  // False from here means the file was not written; the value is already in FIni, so later reads
  // return it and a later flush can still save it.
  return Flush();
}

bool TStorage::WriteInteger(UStringView key, int32_t value) {
  return WriteString(key, rtl::IntToStr(value));
}

bool TStorage::WriteBoolean(UStringView key, bool value) {
  return WriteString(key, value ? u"1" : u"0");
}

bool TStorage::WriteDate(UStringView key, rtl::TDateTime value) {
  // The quoted dashes are literal text, which gives the ten characters ParseIsoDate expects, such
  // as 2024-03-09. A time of day in value is dropped.
  return WriteString(key, rtl::FormatDateTime(u"yyyy\"-\"mm\"-\"dd", value, FileFormatSettings()));
}

bool TStorage::WriteFloat(UStringView key, double value) {
  // NaN and the infinities are refused before any text is made, so the number stored earlier
  // stays.
  if (!std::isfinite(value)) return false;
  return WriteString(key, rtl::FloatToStr(value, FileFormatSettings()));
}

void TStorage::ReadStringList(UStringView key, rtl::TStringList& value) const {
  if (!FIni) return;
  // Cleared before the count is known, so a missing, unreadable or zero count yields an empty
  // list, not the caller's old items.
  value.Clear();
  const int32_t count = ReadInteger(key, 0);
  if (count <= 0) return;
  // Item i lives under the key IntToStr(i). Walking the keys the section holds, rather than every
  // index below the count, gives the same list in the same order, and a hand-edited count in the
  // billions costs nothing.
  const UString section = ListSection(key);
  std::vector<std::pair<int32_t, UString>> items;
  for (const UString& itemKey : FIni->ReadSection(section)) {
    // A key counts only when spelled exactly as WriteStringList spells it, so one index cannot
    // arrive under two names. With a count of 3, "2" is taken, "02" is skipped for its spelling
    // and "3" for its range.
    int32_t index = 0;
    if (!rtl::TryStrToInt(itemKey, index) || index < 0 || index >= count ||
        rtl::IntToStr(index) != itemKey)
      continue;
    UString item = FIni->ReadString(section, itemKey, u"");
    if (!item.empty()) items.emplace_back(index, std::move(item));
  }
  // The section may list its keys in any order; sorting by number puts item 10 after item 9, where
  // sorting by text would not.
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& item : items) value.Add(std::move(item.second));
}

bool TStorage::WriteStringList(UStringView key, const rtl::TStringList& value) {
  if (!FIni || HoldsLineBreak(key)) return false;
  // All items are checked before the count or the section is touched, so a refusal leaves the
  // previously stored list whole.
  for (const UString& item : value.Items()) {
    if (HoldsLineBreak(item)) return false;
  }
  // ReadStringList takes a missing count as 0, so removing the key is enough to store an empty
  // list.
  if (value.Count() == 0) {
    FIni->DeleteKey(kMainSection, key);
  } else if (!FIni->WriteString(kMainSection, key,
                                rtl::IntToStr(static_cast<int64_t>(value.Count())))) {
    return false;  // a key the file cannot hold
  }
  const UString section = ListSection(key);
  FIni->EraseSection(section);
  for (size_t i = 0; i < value.Count(); ++i) {
    FIni->WriteString(section, rtl::IntToStr(static_cast<int64_t>(i)), value[i]);
  }
  // One flush covers the count and all items; storing the items through TStorage::WriteString
  // would write the file once for each.
  return Flush();
}

bool TStorage::DeleteValue(UStringView key) {
  if (!FIni) return false;
  FIni->DeleteKey(kMainSection, key);
  return Flush();
}

bool TStorage::ValueStored(UStringView key) const {
  return FIni && FIni->ValueExists(kMainSection, key);
}

bool TStorage::Flush() {
  if (!FIni) return false;
  try {
    return FIni->UpdateFile();
  } catch (const std::exception&) {
    return false;  // an unwritable folder must not stop the program; the caller sees false
  }
}

void TStorage::Reload() {
  // ReleaseIni keeps FIniFileName, so a released store opens again on its former file, while one
  // that never had a file stays unassigned.
  const UString name = FIniFileName;
  ReleaseIni();
  if (!name.empty()) AssignFile(name);
}

// The store closes whatever Flush returns. A second call finds FIni null and does nothing, so the
// destructor may follow an explicit release.
void TStorage::ReleaseIni() {
  if (!FIni) return;
  Flush();
  FIni.reset();
}

TStorage& Storage() {
  static TStorage storage;
  return storage;
}

void InitStorage(UStringView AppName) {
  UString dir = rtl::IncludeTrailingPathDelimiter(GetApplicationSupportFolder());
  const UString file = UString(AppName) + u".ini";
  // The subfolder is also chosen when neither place has the file yet, so on a first start the
  // flush in AssignFile creates it there.
  if (!rtl::FileExists(dir + file)) {
    dir = rtl::IncludeTrailingPathDelimiter(dir + UString(kVendorFolder));
    if (!rtl::DirectoryExists(dir)) rtl::ForceDirectories(dir);
  }
  Storage().AssignFile(dir + file);
}

void ResetStorageForTests() { Storage().ReleaseIni(); }
