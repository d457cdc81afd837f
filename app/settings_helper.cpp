#include "app/settings_helper.h"

#include <cmath>
#include <cstdint>

#include "app/utils_ui.h"
#include "rtl/DateTime.h"
#include "rtl/NumberText.h"
#include "rtl/Paths.h"

namespace {

constexpr UStringView kMainSection = u"main";
constexpr UStringView kListSectionPrefix = u"main_";
constexpr UStringView kVendorFolder = u"Brambleton";

// Longest run of missing numbered items a list reader or eraser walks over before it stops.
constexpr int32_t kMaxMissingRun = 1024;

bool HoldsLineBreak(UStringView text) { return text.find_first_of(u"\r\n") != UStringView::npos; }

UString ListSection(UStringView key) { return UString(kListSectionPrefix) + UString(key); }

// Invariant settings for the float and date texts of the file, so a stored value reads back the
// same under any locale.
const rtl::TFormatSettings& FileFormatSettings() {
  static const rtl::TFormatSettings settings = rtl::TFormatSettings::EnglishUS();
  return settings;
}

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
  if (!FIni || HoldsLineBreak(key) || HoldsLineBreak(value)) return false;
  if (!FIni->WriteString(kMainSection, key, value)) return false;
  return Flush();
}

bool TStorage::WriteInteger(UStringView key, int32_t value) {
  return WriteString(key, rtl::IntToStr(value));
}

bool TStorage::WriteBoolean(UStringView key, bool value) {
  return WriteString(key, value ? u"1" : u"0");
}

bool TStorage::WriteDate(UStringView key, rtl::TDateTime value) {
  return WriteString(key, rtl::FormatDateTime(u"yyyy\"-\"mm\"-\"dd", value, FileFormatSettings()));
}

bool TStorage::WriteFloat(UStringView key, double value) {
  if (!std::isfinite(value)) return false;
  return WriteString(key, rtl::FloatToStr(value, FileFormatSettings()));
}

void TStorage::ReadStringList(UStringView key, rtl::TStringList& value) const {
  if (!FIni) return;
  value.Clear();
  const int32_t count = ReadInteger(key, 0);
  const UString section = ListSection(key);
  // A hand-edited count far above the real item count (up to two billion) must not make the
  // reader spin: a long run of missing items ends the list.
  int32_t missingRun = 0;
  for (int32_t i = 0; i < count && missingRun < kMaxMissingRun; ++i) {
    const UString index = rtl::IntToStr(i);
    if (!FIni->ValueExists(section, index)) {
      ++missingRun;
      continue;
    }
    missingRun = 0;
    UString item = FIni->ReadString(section, index, u"");
    if (!item.empty()) value.Add(std::move(item));
  }
}

bool TStorage::WriteStringList(UStringView key, const rtl::TStringList& value) {
  if (!FIni || HoldsLineBreak(key)) return false;
  for (const UString& item : value.Items()) {
    if (HoldsLineBreak(item)) return false;
  }
  const UString section = ListSection(key);
  // Erase the old items: those the stored count names and any numbered ones that follow them,
  // with the same bound on runs of missing items as the reader.
  const int32_t oldCount = ReadInteger(key, 0);
  int32_t missingRun = 0;
  for (int32_t i = 0; i < INT32_MAX; ++i) {
    const UString index = rtl::IntToStr(i);
    if (FIni->ValueExists(section, index)) {
      FIni->DeleteKey(section, index);
      missingRun = 0;
    } else if (i >= oldCount || ++missingRun >= kMaxMissingRun) {
      break;
    }
  }
  if (value.Count() == 0) {
    FIni->DeleteKey(kMainSection, key);
  } else {
    FIni->WriteString(kMainSection, key, rtl::IntToStr(static_cast<int64_t>(value.Count())));
  }
  for (size_t i = 0; i < value.Count(); ++i) {
    FIni->WriteString(section, rtl::IntToStr(static_cast<int64_t>(i)), value[i]);
  }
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
  const UString name = FIniFileName;
  ReleaseIni();
  if (!name.empty()) AssignFile(name);
}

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
  if (!rtl::FileExists(dir + file)) {
    dir = rtl::IncludeTrailingPathDelimiter(dir + UString(kVendorFolder));
    if (!rtl::DirectoryExists(dir)) rtl::ForceDirectories(dir);
  }
  Storage().AssignFile(dir + file);
}

void ResetStorageForTests() { Storage().ReleaseIni(); }
