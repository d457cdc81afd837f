/*
 * Maps Windows locale codes to culture names and cached number-format settings, and turns the
 * current culture's date and time patterns into spreadsheet-style format strings. The locale path
 * goes from code to name by table lookup, then from name to a settings object kept in a cache
 * shared by all callers. The regional path reads a pattern, finds its separator, field order and
 * digit counts, and builds a new string from those. The rest tracks where fill and width-space
 * characters sit in a formatted text, in a list whose ascending order the edits rely on, and
 * handles surrogate pairs and Windows-1252 bytes.
 */
#include "workbook/core/NumberFormatLocale.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "workbook/core/VivuZedFormatSettings.h"
#include "workbook/core/VzNumberFormat.h"

namespace {

struct TLcidName {
  uint16_t Lcid;
  const char16_t* Name;
};

// Sorted by code, so a lookup is a binary search. 0x0C0A (traditional sort) names the same culture
// as 0x040A.
constexpr TLcidName kLcidNames[] = {
    {0x0401, u"ar-SA"},       {0x0402, u"bg-BG"},      {0x0403, u"ca-ES"},
    {0x0404, u"zh-TW"},       {0x0405, u"cs-CZ"},      {0x0406, u"da-DK"},
    {0x0407, u"de-DE"},       {0x0408, u"el-GR"},      {0x0409, u"en-US"},
    {0x040A, u"es-ES"},       {0x040B, u"fi-FI"},      {0x040C, u"fr-FR"},
    {0x040D, u"he-IL"},       {0x040E, u"hu-HU"},      {0x040F, u"is-IS"},
    {0x0410, u"it-IT"},       {0x0411, u"ja-JP"},      {0x0412, u"ko-KR"},
    {0x0413, u"nl-NL"},       {0x0414, u"nb-NO"},      {0x0415, u"pl-PL"},
    {0x0416, u"pt-BR"},       {0x0417, u"rm-CH"},      {0x0418, u"ro-RO"},
    {0x0419, u"ru-RU"},       {0x041A, u"hr-HR"},      {0x041B, u"sk-SK"},
    {0x041C, u"sq-AL"},       {0x041D, u"sv-SE"},      {0x041E, u"th-TH"},
    {0x041F, u"tr-TR"},       {0x0420, u"ur-PK"},      {0x0421, u"id-ID"},
    {0x0422, u"uk-UA"},       {0x0423, u"be-BY"},      {0x0424, u"sl-SI"},
    {0x0425, u"et-EE"},       {0x0426, u"lv-LV"},      {0x0427, u"lt-LT"},
    {0x0428, u"tg-Cyrl-TJ"},  {0x0429, u"fa-IR"},      {0x042A, u"vi-VN"},
    {0x042B, u"hy-AM"},       {0x042C, u"az-Latn-AZ"}, {0x042D, u"eu-ES"},
    {0x042E, u"hsb-DE"},      {0x042F, u"mk-MK"},      {0x0432, u"tn-ZA"},
    {0x0434, u"xh-ZA"},       {0x0435, u"zu-ZA"},      {0x0436, u"af-ZA"},
    {0x0437, u"ka-GE"},       {0x0438, u"fo-FO"},      {0x0439, u"hi-IN"},
    {0x043A, u"mt-MT"},       {0x043B, u"se-NO"},      {0x043E, u"ms-MY"},
    {0x043F, u"kk-KZ"},       {0x0440, u"ky-KG"},      {0x0441, u"sw-KE"},
    {0x0442, u"tk-TM"},       {0x0443, u"uz-Latn-UZ"}, {0x0444, u"tt-RU"},
    {0x0445, u"bn-IN"},       {0x0446, u"pa-IN"},      {0x0447, u"gu-IN"},
    {0x0448, u"or-IN"},       {0x0449, u"ta-IN"},      {0x044A, u"te-IN"},
    {0x044B, u"kn-IN"},       {0x044C, u"ml-IN"},      {0x044D, u"as-IN"},
    {0x044E, u"mr-IN"},       {0x044F, u"sa-IN"},      {0x0450, u"mn-MN"},
    {0x0451, u"bo-CN"},       {0x0452, u"cy-GB"},      {0x0453, u"km-KH"},
    {0x0454, u"lo-LA"},       {0x0456, u"gl-ES"},      {0x0457, u"kok-IN"},
    {0x045A, u"syr-SY"},      {0x045B, u"si-LK"},      {0x045D, u"iu-Cans-CA"},
    {0x045E, u"am-ET"},       {0x0461, u"ne-NP"},      {0x0462, u"fy-NL"},
    {0x0463, u"ps-AF"},       {0x0464, u"fil-PH"},     {0x0465, u"dv-MV"},
    {0x0468, u"ha-Latn-NG"},  {0x046A, u"yo-NG"},      {0x046B, u"quz-BO"},
    {0x046C, u"nso-ZA"},      {0x046D, u"ba-RU"},      {0x046E, u"lb-LU"},
    {0x046F, u"kl-GL"},       {0x0470, u"ig-NG"},      {0x0478, u"ii-CN"},
    {0x047A, u"arn-CL"},      {0x047C, u"moh-CA"},     {0x047E, u"br-FR"},
    {0x0480, u"ug-CN"},       {0x0481, u"mi-NZ"},      {0x0482, u"oc-FR"},
    {0x0483, u"co-FR"},       {0x0484, u"gsw-FR"},     {0x0485, u"sah-RU"},
    {0x0486, u"quc-Latn-GT"}, {0x0487, u"rw-RW"},      {0x0801, u"ar-IQ"},
    {0x0809, u"en-GB"},       {0x080A, u"es-MX"},      {0x080C, u"fr-BE"},
    {0x0810, u"it-CH"},       {0x0813, u"nl-BE"},      {0x0814, u"nn-NO"},
    {0x0816, u"pt-PT"},       {0x082C, u"az-Cyrl-AZ"}, {0x0843, u"uz-Cyrl-UZ"},
    {0x085F, u"tzm-Latn-DZ"}, {0x0C04, u"zh-HK"},      {0x0C07, u"de-AT"},
    {0x0C09, u"en-AU"},       {0x0C0A, u"es-ES"},      {0x0C0C, u"fr-CA"},
    {0x0C1A, u"sr-Cyrl-CS"},  {0x0C6B, u"quz-PE"},     {0x1001, u"ar-LY"},
    {0x1004, u"zh-SG"},       {0x1007, u"de-LU"},      {0x1009, u"en-CA"},
    {0x100A, u"es-GT"},       {0x100C, u"fr-CH"},      {0x1404, u"zh-MO"},
    {0x140A, u"es-CR"},       {0x1801, u"ar-MA"},      {0x180A, u"es-PA"},
    {0x180C, u"fr-MC"},       {0x1C0A, u"es-DO"},      {0x200A, u"es-VE"},
    {0x240A, u"es-CO"},       {0x280A, u"es-PE"},      {0x2C0A, u"es-AR"},
    {0x300A, u"es-EC"},       {0x340A, u"es-CL"},      {0x3C01, u"ar-BH"},
    {0x4009, u"en-IN"},       {0x440A, u"es-SV"},      {0x480A, u"es-HN"},
    {0x4C0A, u"es-NI"},
};

int32_t Len(UStringView s) { return static_cast<int32_t>(s.size()); }

// ASCII only: upper case lies 32 below lower case, so u'd' (0x64) also matches 0x44. The second
// argument must be a lower-case letter.
bool IsLetterOf(char16_t c, char16_t lower) { return c == lower || c == lower - 32; }

bool IsDateLetter(char16_t c) {
  return IsLetterOf(c, u'd') || IsLetterOf(c, u'm') || IsLetterOf(c, u'y');
}

}  // namespace

// Only the low 16 bits count, so 0x10407 is looked up as 0x0407 and gives de-DE. A code that isn't
// in the table gives an empty string.
UString GetLocaleNameFromLCID(int32_t lcid) {
  const uint16_t code = static_cast<uint16_t>(lcid & 0xFFFF);
  const auto* end = std::end(kLcidNames);
  const auto* it = std::lower_bound(std::begin(kLcidNames), end, code,
                                    [](const TLcidName& e, uint16_t c) { return e.Lcid < c; });
  // The search stops at the first entry not below the code, which may be a different one: 0x0430
  // lands on 0x0432. Hence the equality test.
  if (it == end || it->Lcid != code) return UString();
  return UString(it->Name);
}

// Returns null when the code has no name or its culture can't be loaded. Entries are never erased
// and each settings object is held through a unique_ptr, so a rehash of the map does not move the
// object behind a pointer handed out earlier.
const rtl::TFormatSettings* GetCultureSettingsForLCID(int32_t lcid) {
  static std::mutex lock;
  static std::unordered_map<uint16_t, std::unique_ptr<TVivuZedFormatSettings>> cultures;
  const uint16_t code = static_cast<uint16_t>(lcid & 0xFFFF);
  // Held through creation as well as lookup, so two threads asking for the same new code can't
  // both build it. A slow load therefore blocks other callers.
  std::lock_guard<std::mutex> guard(lock);
  auto found = cultures.find(code);
  if (found == cultures.end()) {
    std::unique_ptr<TVivuZedFormatSettings> settings;
    const UString name = GetLocaleNameFromLCID(code);
    if (!name.empty()) {
      try {
        settings = TVivuZedFormatSettings::CreateForCulture(name);
        // A culture ICU does not know is ignored rather than shown in English.
        if (settings && settings->LocaleID().empty()) settings.reset();
      } catch (...) {
        settings.reset();
      }
    }
    // Failures are stored too, as a null entry, so an unknown code is not tried again on every
    // call.
    found = cultures.emplace(code, std::move(settings)).first;
  }
  return found->second ? &found->second->NumberFormat() : nullptr;
}

// ---- regional date formats

UString TVzNumberFormat::GetDateSeparator(UStringView pattern) {
  if (pattern.empty()) return u"/";
  // Skips anything before the first date letter, then the whole run of d, m and y letters; the
  // character after that run is the separator. "dd.MM.yyyy" stops at the first dot, while
  // "yyyyMMdd" runs to the end and falls back to a slash.
  int32_t i = 0;
  const int32_t n = Len(pattern);
  while (i < n && !IsDateLetter(pattern[static_cast<size_t>(i)])) ++i;
  while (i < n && IsDateLetter(pattern[static_cast<size_t>(i)])) ++i;
  if (i >= n) return u"/";
  const char16_t c = pattern[static_cast<size_t>(i)];
  if (c == u'/') return u"/";
  // The backslash makes the next character a literal in the format string, so a dot comes back as
  // "\.".
  return UString(u"\\") + c;
}

// Takes the character right after the first run of h letters: "h:mm" gives a colon, "HH.mm" gives
// "\.". The result is empty if there is no hour, or if nothing follows it.
UString TVzNumberFormat::GetTimeSeparator(UStringView pattern) {
  int32_t i = 0;
  const int32_t n = Len(pattern);
  while (i < n && !IsLetterOf(pattern[static_cast<size_t>(i)], u'h')) ++i;
  if (i >= n) return UString();
  while (i < n && IsLetterOf(pattern[static_cast<size_t>(i)], u'h')) ++i;
  if (i >= n) return UString();
  const char16_t c = pattern[static_cast<size_t>(i)];
  // Minutes may be written with m or n; when they follow the hour directly, there is no separator.
  if (IsLetterOf(c, u'h') || IsLetterOf(c, u'm') || IsLetterOf(c, u'n')) return UString();
  if (c == u':') return u":";
  return UString(u"\\") + c;
}

// Looks only at the first h and its neighbour: "hh:mm" is true, "h:mm" is false. A pattern without
// an hour counts as two digits.
bool TVzNumberFormat::DoubleDigitHour(UStringView pattern) {
  int32_t i = 0;
  const int32_t n = Len(pattern);
  while (i < n && !IsLetterOf(pattern[static_cast<size_t>(i)], u'h')) ++i;
  if (i >= n) return true;
  // An h in last place has no neighbour; returning here keeps the i + 1 read in range.
  if (i == n - 1) return false;
  return IsLetterOf(pattern[static_cast<size_t>(i + 1)], u'h');
}

bool TVzNumberFormat::IsWindowsDateChar(char16_t c) { return IsDateLetter(c); }

bool TVzNumberFormat::IsWindowsTimeChar(char16_t c) {
  return IsLetterOf(c, u'h') || IsLetterOf(c, u'm') || IsLetterOf(c, u's');
}

// Rebuilds the date from letter counts instead of copying the pattern, so literals and repeated
// separators drop out. With "d.M.yyyy" the counts are 1, 1 and 4 and the first letter is d, which
// gives "d\.m\.yyyy".
UString TVzNumberFormat::Get_RegionalDateString() {
  const UString pattern = TRegionalSettings::CurrentCulture().ShortDateFormat;
  const UString separator = GetDateSeparator(pattern);
  int32_t years = 0, months = 0, days = 0;
  char16_t first = 0;
  for (const char16_t c : pattern) {
    char16_t kind = 0;
    if (IsLetterOf(c, u'y')) {
      ++years;
      kind = u'y';
    } else if (IsLetterOf(c, u'm')) {
      ++months;
      kind = u'm';
    } else if (IsLetterOf(c, u'd')) {
      ++days;
      kind = u'd';
    }
    if (kind != 0 && first == 0) first = kind;
  }
  if (first == 0) return u"mm/dd/yyyy";
  const UString year = years >= 4 ? u"yyyy" : u"yy";
  const UString month = months >= 2 ? u"mm" : u"m";
  const UString day = days >= 2 ? u"dd" : u"d";
  // The first letter alone picks the order, and all three fields are written even if the pattern
  // lacks one.
  if (first == u'd') return day + separator + month + separator + year;
  if (first == u'm') return month + separator + day + separator + year;
  return year + separator + month + separator + day;
}

// Seconds and AM/PM marks are left out and minutes are always two digits: a time pattern of
// "h:mm:ss" adds " h:mm" to the date.
UString TVzNumberFormat::Get_RegionalDateTimeString() {
  const UString timePattern = TRegionalSettings::CurrentCulture().LongTimeFormat;
  return Get_RegionalDateString() + u" " + (DoubleDigitHour(timePattern) ? u"hh" : u"h") +
         GetTimeSeparator(timePattern) + u"mm";
}

// ---- fill and width-space positions

void TAdaptativeFormats::AddSeparator(UStringView section, int32_t index, int32_t pos) {
  if (section.empty() || index < 0 || index >= Len(section)) return;
  // A character outside the basic plane takes two UTF-16 units, and both must be stored together.
  // An index outside the section was ignored above.
  const int32_t count = CharUtils::IsSurrogatePair(section, index) ? 2 : 1;
  AddSeparator(section.substr(static_cast<size_t>(index), static_cast<size_t>(count)), pos);
}

// Keeps the list ascending with one entry per position: a repeated position replaces the text, and
// adding 3 to 2 and 5 inserts it before 5. The insert invalidates the iterator, so the loop must
// return at once.
void TAdaptativeFormats::AddSeparator(UStringView chars, int32_t pos) {
  for (auto it = SeparatorList.begin(); it != SeparatorList.end(); ++it) {
    if (it->Pos == pos) {
      it->Chars = UString(chars);
      return;
    }
    if (it->Pos > pos) {
      SeparatorList.insert(it, TCharAndPos{pos, UString(chars)});
      return;
    }
  }
  SeparatorList.push_back(TCharAndPos{pos, UString(chars)});
}

// Entries at the insertion point move as well, so the new text goes in front of them. A FillPos of
// -1 means none and stays put for any pos from 0 up.
void TAdaptativeFormats::InsertedPosition(int32_t pos, int32_t count) {
  if (FillPos >= pos) FillPos += count;
  for (TCharAndPos& entry : SeparatorList)
    if (entry.Pos >= pos) entry.Pos += count;
}

// A fill position inside the removed range is cleared to -1; one behind it moves down by count.
void TAdaptativeFormats::RemovedPosition(int32_t pos, int32_t count) {
  if (FillPos >= pos && FillPos < pos + count)
    FillPos = -1;
  else if (FillPos >= pos + count)
    FillPos -= count;
  // Works from the back and relies on ascending order to stop early. With positions 2, 4, 6,
  // removing one character at 4 first moves 6 to 5, then erases 4 and ends, leaving 2 and 5.
  for (int32_t i = static_cast<int32_t>(SeparatorList.size()) - 1;
       i >= 0 && SeparatorList[static_cast<size_t>(i)].Pos >= pos; --i) {
    if (SeparatorList[static_cast<size_t>(i)].Pos == pos) {
      SeparatorList.erase(SeparatorList.begin() + i);
      break;
    }
    SeparatorList[static_cast<size_t>(i)].Pos -= count;
  }
}

// The fill position already set here wins over the other's. Entries are appended without sorting,
// so offset must put them behind the existing ones to keep the order that the other methods need.
void TAdaptativeFormats::Mix(const TAdaptativeFormats& other, int32_t offset) {
  if (FillPos == -1 && other.FillPos != -1) FillPos = other.FillPos + offset;
  for (const TCharAndPos& entry : other.SeparatorList)
    SeparatorList.push_back(TCharAndPos{entry.Pos + offset, entry.Chars});
}

// ---- characters

bool CharUtils::IsSurrogatePair(UStringView s, int32_t index) {
  // Needs a unit after index, so the last unit never starts a pair. An index on the low half also
  // gives false.
  if (index < 0 || index + 1 >= Len(s)) return false;
  const char16_t high = s[static_cast<size_t>(index)];
  const char16_t low = s[static_cast<size_t>(index + 1)];
  return high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF;
}

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F, so other bytes already equal their code
// point. Byte 0x80 reads slot 0 and gives 0x20AC; 0x81 reads slot 1, which holds 0x0081 itself.
int32_t CharUtils::GetUniFromWin1252(uint8_t b) {
  static constexpr uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
  return b;
}
