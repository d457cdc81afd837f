/*
 * Searches, compares, case-maps, slices, splits and unescapes UTF-16 text by code unit, so
 * positions and lengths count units, not characters. A search first maps both texts into a form of
 * unchanged length, then looks for exact units. Equality and ordering branch on the comparison
 * mode: invariant and ordinal modes compare units, current-culture modes use an ICU collator for
 * the current locale. The collators are the shared state, kept in a lock-guarded cache. The
 * slicing helpers clamp their positions instead of failing, while the UTF-32 conversions throw on
 * bad input.
 */
#include "workbook/core/VzText.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "workbook/core/VivuZedFormatSettings.h"

namespace {

using Mode = TStringComparisonMode;

// Changes only a to z, so "é" and "É" stay different in the modes that use it.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

char16_t FoldCase(char16_t c) {
  // One-to-one folding keeps positions valid; surrogates have no case and stay as they are.
  return static_cast<char16_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT) & 0xFFFF);
}

// False for both halves of a surrogate pair; the case helpers then return the unit unchanged,
// which keeps pairs intact.
bool IsFoldable(char16_t c) { return c < 0xD800 || c > 0xDFFF; }

// One unit in, one unit out: an index found in the mapped text is valid in the original, which
// IndexOf0 and LastIndexOf0 depend on.
UString MapEach(UStringView text, char16_t (*fn)(char16_t)) {
  UString out(text);
  for (auto& c : out) c = fn(c);
  return out;
}

// ICU's simple mapping takes no locale: "i" becomes "I" under Turkish too, and "ß" stays because
// its capital form would need two units.
char16_t LocaleUpper(char16_t c) {
  return IsFoldable(c) ? static_cast<char16_t>(u_toupper(c) & 0xFFFF) : c;
}

char16_t LocaleFold(char16_t c) { return IsFoldable(c) ? FoldCase(c) : c; }

// The form of a text that a search in `mode` compares exactly.
UString SearchForm(UStringView text, Mode mode) {
  // CurrentCulture lands in the default branch, so a search never collates: a composed "é" is not
  // found by "e" plus a combining accent, even where the collator counts the two as equal.
  switch (mode) {
    case Mode::InvariantCultureIgnoreCase:
    case Mode::OrdinalIgnoreCase:
      return MapEach(text, AsciiUpper);
    case Mode::CurrentCultureIgnoreCase:
      return MapEach(text, LocaleUpper);
    default:
      return UString(text);
  }
}

bool IsSingleControl(UStringView s) { return s.size() == 1 && s[0] < 0x20; }

int32_t Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Code-unit order: the first difference decides, then the length.
int32_t CompareUnits(UStringView a, UStringView b, char16_t (*fn)(char16_t)) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = fn ? fn(a[i]) : a[i];
    const char16_t y = fn ? fn(b[i]) : b[i];
    // The result is a difference, not just -1 or 1: "a" against "c" gives -2. Callers may rely on
    // its sign only.
    if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
  }
  return Sign(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

// One collator per locale and strength, made on first use; comparing through a collator does not
// change it, so the cached ones are shared.
const icu::Collator* CollatorFor(const std::string& localeId, bool ignoreCase) {
  // The lock covers lookup and creation only. The returned pointer is used after it is released,
  // which works because entries are never removed or replaced once filled.
  static std::mutex lock;
  static std::map<std::pair<std::string, bool>, std::unique_ptr<icu::Collator>> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = cache[{localeId, ignoreCase}];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX "locale" of an unconfigured machine carries a code-point tailoring (all capitals
    // before all small letters) that no reader expects; it collates as the root order instead.
    const bool neutral = localeId.empty() || localeId.rfind("en_US_POSIX", 0) == 0;
    const icu::Locale locale = neutral ? icu::Locale::getRoot() : icu::Locale(localeId.c_str());
    slot.reset(icu::Collator::createInstance(locale, status));
    // The status must be reset before the retry, since ICU calls do nothing when handed a failed
    // status. If the root collator fails too, the slot stays empty, null is returned and the next
    // call tries again.
    if (U_FAILURE(status) || !slot) {
      status = U_ZERO_ERROR;
      slot.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // Secondary strength ignores case but still tells accents apart: "a" equals "A" but not "á".
    // Tertiary strength separates case as well.
    if (slot) slot->setStrength(ignoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
  }
  return slot.get();
}

int32_t CollateCurrent(UStringView a, UStringView b, bool ignoreCase) {
  // The locale is read on each call, so a change of the current culture simply selects another
  // cached collator.
  const icu::Collator* collator =
      CollatorFor(TVivuZedFormatSettings::Current().LocaleID(), ignoreCase);
  if (!collator) return CompareUnits(a, b, ignoreCase ? LocaleFold : nullptr);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = collator->compare(
      reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
      reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()), status);
  if (U_FAILURE(status)) return CompareUnits(a, b, nullptr);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

bool SameIgnoringCase(UStringView a, UStringView b) {
  // Folding goes unit for unit, so texts of different length cannot match: "ß" does not equal
  // "ss".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LocaleFold(a[i]) != LocaleFold(b[i])) return false;
  return true;
}

bool IgnoresCase(Mode mode) {
  return mode == Mode::InvariantCultureIgnoreCase || mode == Mode::CurrentCultureIgnoreCase ||
         mode == Mode::OrdinalIgnoreCase;
}

// Takes 64-bit values so that text sizes can be passed without narrowing first; lo must not exceed
// hi.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int32_t>(std::clamp(v, lo, hi));
}

int32_t Found(size_t pos) { return pos == UString::npos ? -1 : static_cast<int32_t>(pos); }

// Full mapping by the culture's rules, which may change the length: "ß" becomes "SS" in capitals,
// and Turkish "i" becomes "İ". That makes it unfit for search forms, where positions must hold.
UString CaseMapped(UStringView text, const TVivuZedFormatSettings& culture, bool upper) {
  icu::UnicodeString s(reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()));
  const icu::Locale locale(culture.LocaleID().c_str());
  if (upper)
    s.toUpper(locale);
  else
    s.toLower(locale);
  return UString(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

}  // namespace

// Counts decimal digits only, so "²" and "½" are neither letter nor digit. Half of a surrogate
// pair is neither as well.
bool Char_IsLetterOrDigit(char16_t c) {
  return u_isalpha(c) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}
bool Char_IsDigit(char16_t c) { return u_charType(c) == U_DECIMAL_DIGIT_NUMBER; }
bool Char_IsLetter(char16_t c) { return u_isalpha(c); }
bool Char_IsWhitespace(char16_t c) { return u_isUWhiteSpace(c); }

bool Char_IsSurrogatePair0(UStringView text, int32_t index) {
  // The last unit cannot start a pair, so it is refused before the unit after it is read.
  if (index < 0 || static_cast<size_t>(index) + 1 >= text.size()) return false;
  return U16_IS_LEAD(text[static_cast<size_t>(index)]) &&
         U16_IS_TRAIL(text[static_cast<size_t>(index) + 1]);
}

// Throws std::range_error for an index outside the text and for an unpaired surrogate, and also
// when the index points at the second half of a valid pair.
char32_t Char_ConvertToUtf32(UStringView text, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= text.size())
    throw std::range_error("character index outside the text");
  const char16_t c = text[static_cast<size_t>(index)];
  if (!U16_IS_SURROGATE(c)) return c;
  if (Char_IsSurrogatePair0(text, index))
    return U16_GET_SUPPLEMENTARY(c, text[static_cast<size_t>(index) + 1]);
  throw std::range_error("lone surrogate");
}

UString Char_ConvertFromUtf32(char32_t codePoint) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    throw std::range_error("not a code point");
  UString out;
  // Above 0xFFFF the code point is split in two: 0x1F600 gives 0xD83D and 0xDE00.
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char16_t>(codePoint));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(codePoint)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(codePoint)));
  }
  return out;
}

char16_t Char_ToLower(char16_t c) {
  return IsFoldable(c) ? static_cast<char16_t>(u_tolower(c) & 0xFFFF) : c;
}
// Same result as Char_ToLower, because the single-character mapping does not depend on a culture.
char16_t Char_ToLowerInvariant(char16_t c) { return Char_ToLower(c); }
char16_t Char_ToUpper(char16_t c) { return LocaleUpper(c); }
char16_t Char_ToUpperInvariant(char16_t c) { return LocaleUpper(c); }

// A null culture selects the ASCII routine, not the current culture.
UString String_ToLower(UStringView text, const TVivuZedFormatSettings* culture) {
  return culture ? CaseMapped(text, *culture, false) : rtl::LowerCaseAscii(text);
}

UString String_ToUpper(UStringView text, const TVivuZedFormatSettings* culture) {
  return culture ? CaseMapped(text, *culture, true) : rtl::UpperCaseAscii(text);
}

UString String_ToLowerInvariant(UStringView text) { return rtl::LowerCaseAscii(text); }
UString String_ToUpperInvariant(UStringView text) { return rtl::UpperCaseAscii(text); }

UString ToUpper(UStringView text, int32_t kind) {
  return kind == 1 ? CaseMapped(text, TVivuZedFormatSettings::Current(), true)
                   : rtl::UpperCaseAscii(text);
}

int32_t IndexOf0(UStringView text, UStringView value, TStringComparisonMode mode) {
  return IndexOf0(text, value, 0, mode);
}

int32_t IndexOf0(UStringView text, UStringView value, int32_t start, TStringComparisonMode mode) {
  // An empty value is reported at start before the range check, so start comes back as given even
  // when it lies outside the text.
  if (value.empty()) return start;
  if (start < 0 || static_cast<size_t>(start) > text.size()) return -1;
  // Both texts are copied and mapped in full on each call, which adds up when a loop searches one
  // long text repeatedly.
  return Found(SearchForm(text, mode).find(SearchForm(value, mode), static_cast<size_t>(start)));
}

int32_t IndexOf0(UStringView text, UStringView value, int32_t start, int32_t count,
                 TStringComparisonMode mode) {
  const int32_t pos = IndexOf0(text, value, start, mode);
  if (value.empty() || pos < 0) return pos;
  // The count limits where a match may begin, not where it ends: "cd" in "abcd" with start 0 and
  // count 3 is found at 2. The sum is made in 64 bits so that it cannot overflow.
  return static_cast<int64_t>(pos) >= static_cast<int64_t>(start) + count ? -1 : pos;
}

int32_t LastIndexOf0(UStringView text, UStringView value, TStringComparisonMode mode) {
  // Handled here because the last index of an empty text would be -1, which the overload below
  // treats as out of range.
  if (text.empty()) return value.empty() ? 0 : -1;
  return LastIndexOf0(text, value, static_cast<int32_t>(text.size()) - 1, mode);
}

int32_t LastIndexOf0(UStringView text, UStringView value, int32_t start,
                     TStringComparisonMode mode) {
  if (value.empty()) return start;
  if (start < 0 || text.empty()) return -1;
  const int64_t end = std::min<int64_t>(start, static_cast<int64_t>(text.size()) - 1);
  // start is the last unit a match may cover, while rfind wants the last place it may begin. For
  // "bc" in "abcabc" with start 4, last is 4 - 2 + 1 = 3, so the match at 4 is passed over and 1
  // is returned.
  const int64_t last = end - static_cast<int64_t>(value.size()) + 1;
  // Without this test a negative value would turn into a huge size_t and rfind would search the
  // whole text.
  if (last < 0) return -1;
  return Found(SearchForm(text, mode).rfind(SearchForm(value, mode), static_cast<size_t>(last)));
}

int32_t IndexOf0Invariant(UStringView text, UStringView value) {
  return IndexOf0(text, value, 0, Mode::Ordinal);
}

int32_t IndexOfAny0(UStringView text, UStringView characters) {
  return IndexOfAny0(text, characters, 0);
}

int32_t IndexOfAny0(UStringView text, UStringView characters, int32_t start) {
  if (start < 0 || characters.empty()) return -1;
  return Found(text.find_first_of(characters, static_cast<size_t>(start)));
}

int32_t LastIndexOfAny0(UStringView text, UStringView characters, int32_t start) {
  if (characters.empty() || text.empty()) return -1;
  // A negative start means searching from the end of the text, unlike IndexOfAny0, where it finds
  // nothing.
  const size_t from = start < 0 ? UString::npos : static_cast<size_t>(start);
  return Found(text.find_last_of(characters, from));
}

bool String_Equals(UStringView a, UStringView b, TStringComparisonMode mode) {
  // Collation gives some control characters no weight, so U+0001 could equal an empty text; these
  // are compared by unit in every mode.
  if (IsSingleControl(a) || IsSingleControl(b)) return a == b;
  switch (mode) {
    case Mode::InvariantCulture:
    case Mode::Ordinal:
      return a == b;
    case Mode::InvariantCultureIgnoreCase:
    case Mode::OrdinalIgnoreCase:
      return rtl::SameTextAscii(a, b);
    case Mode::CurrentCulture:
      return CollateCurrent(a, b, false) == 0;
    case Mode::CurrentCultureIgnoreCase:
      return CollateCurrent(a, b, true) == 0;
  }
  return false;
}

int32_t String_Compare(UStringView a, UStringView b, TStringComparisonMode mode) {
  // Both texts must be one unit long here, as the result is the difference of their codes: a tab
  // against "A" gives 9 - 65 = -56.
  if ((IsSingleControl(a) || IsSingleControl(b)) && a.size() == 1 && b.size() == 1)
    return static_cast<int32_t>(a[0]) - static_cast<int32_t>(b[0]);
  switch (mode) {
    case Mode::InvariantCulture:
    case Mode::Ordinal:
      return CompareUnits(a, b, nullptr);
    case Mode::InvariantCultureIgnoreCase:
    case Mode::OrdinalIgnoreCase:
      return CompareUnits(a, b, AsciiUpper);
    case Mode::CurrentCulture:
      return CollateCurrent(a, b, false);
    case Mode::CurrentCultureIgnoreCase:
      return CollateCurrent(a, b, true);
  }
  return 0;
}

int32_t String_Compare(UStringView a, int32_t startA, UStringView b, int32_t startB, int32_t length,
                       TStringComparisonMode mode) {
  // Ranges reaching past the end are cut short by Substring0, so such a range compares as a
  // shorter or empty text.
  return String_Compare(Substring0(a, startA, length), Substring0(b, startB, length), mode);
}

bool StartsWith(UStringView text, UStringView value) { return rtl::StartsWith(text, value); }
bool EndsWith(UStringView text, UStringView value) { return rtl::EndsWith(text, value); }

bool StartsWith(UStringView text, UStringView value, TStringComparisonMode mode) {
  // The three ignoring modes share one Unicode folding here, so "É" starts with "é" even in
  // OrdinalIgnoreCase. The other modes compare exact units, CurrentCulture included.
  if (!IgnoresCase(mode)) return StartsWith(text, value);
  return value.size() <= text.size() && SameIgnoringCase(text.substr(0, value.size()), value);
}

bool EndsWith(UStringView text, UStringView value, TStringComparisonMode mode) {
  if (!IgnoresCase(mode)) return EndsWith(text, value);
  return value.size() <= text.size() &&
         SameIgnoringCase(text.substr(text.size() - value.size()), value);
}

bool String_IsNullOrEmpty(UStringView text) { return text.empty(); }

UString IntToString(int64_t value) { return rtl::IntToStr(value); }

UString PadLeft(UStringView text, int32_t width, char16_t padding) {
  UString out;
  // The sign is tested before the cast, which would make a negative width enormous. A text already
  // wide enough is returned whole, never cut.
  if (width > 0 && static_cast<size_t>(width) > text.size())
    out.assign(static_cast<size_t>(width) - text.size(), padding);
  out += text;
  return out;
}

UString String_Replace(UStringView text, UStringView oldValue, UStringView newValue) {
  if (oldValue.empty()) return UString(text);
  return rtl::ReplaceAll(text, oldValue, newValue);
}

UString String_Remove(UStringView text, int32_t start, int32_t count) {
  const int32_t n = static_cast<int32_t>(text.size());
  const int32_t s = Clamp(start, 0, n);
  // Bounded by what remains after s, so s must be settled first and s + c cannot pass the end. For
  // "abcdef", start 4 and count 10 give s = 4 and c = 2, leaving "abcd".
  const int32_t c = Clamp(count, 0, n - s);
  UString out(text.substr(0, static_cast<size_t>(s)));
  out += text.substr(static_cast<size_t>(s + c));
  return out;
}

UString String_Insert(UStringView text, int32_t start, UStringView value) {
  // A negative start inserts at the front, one past the end appends.
  const auto s = static_cast<size_t>(Clamp(start, 0, static_cast<int64_t>(text.size())));
  UString out(text.substr(0, s));
  out += value;
  out += text.substr(s);
  return out;
}

UString Substring0(UStringView text, int32_t start) {
  // Clamping to the size matters because substr throws for a position beyond it; at exactly the
  // size it yields an empty text.
  const auto s = static_cast<size_t>(Clamp(start, 0, static_cast<int64_t>(text.size())));
  return UString(text.substr(s));
}

UString Substring0(UStringView text, int32_t start, int32_t length) {
  // Must come before the cast below, where a negative length would become huge and return the
  // whole rest. A length that is merely too long is cut by substr.
  if (length <= 0) return {};
  const auto s = static_cast<size_t>(Clamp(start, 0, static_cast<int64_t>(text.size())));
  return UString(text.substr(s, static_cast<size_t>(length)));
}

std::vector<UString> StrSplit(UStringView text, UStringView separators) {
  return StrSplit(text, separators, false);
}

std::vector<UString> StrSplit(UStringView text, UStringView separators, bool removeEmpty) {
  auto isSeparator = [&](char16_t c) {
    // The separators form a set of single characters, not one delimiter string; an empty set means
    // Unicode white space, including the no-break space.
    return separators.empty() ? Char_IsWhitespace(c) : separators.find(c) != UStringView::npos;
  };
  // Starting with one part means the result is never empty: an empty text gives a single empty
  // part.
  std::vector<UString> parts(1);
  if (!removeEmpty) {
    for (const char16_t c : text) {
      if (isSeparator(c))
        parts.emplace_back();
      else
        parts.back().push_back(c);
    }
    return parts;
  }
  // A separator ends the current part only when it holds something, so runs count once and
  // leading separators vanish; a trailing run still opens one (empty) last part.
  for (const char16_t c : text) {
    // With "," as separator, ",a,,b," gives "a", "b" and an empty last part, so callers must still
    // expect one empty text despite removeEmpty.
    if (!isSeparator(c))
      parts.back().push_back(c);
    else if (!parts.back().empty())
      parts.emplace_back();
  }
  return parts;
}

namespace VzUtils {

UString UnQuote(UStringView text, char16_t quote) {
  // A text that does not begin with the quote, or is a single unit, comes back unchanged.
  if (text.size() <= 1 || text[0] != quote) return UString(text);
  const size_t last = text.size() - 1;
  UString out;
  out.reserve(last);
  size_t i = 1;
  while (i < last) {
    const char16_t c = text[i];
    // A doubled quote gives one: "a""b" in quotes-doubling form yields a"b. A lone one is dropped
    // and ends the unquoting, so the text "a"b" yields ab" with its final quote kept.
    if (c == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        out.push_back(quote);
        i += 2;
        continue;
      }
      // A lone quote inside: the copying stops and what follows it is kept as it is.
      out += text.substr(i + 1);
      return out;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace VzUtils

UString TUri::UnescapeDataString(UStringView text) {
  auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  UString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and hexadecimal, otherwise the percent sign is copied as it
    // stands: "100%" is unchanged. A plus sign is not turned into a space.
    if (text[i] == u'%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. Each escape makes its own unit between 0 and
      // 255; neighbouring escapes are not combined.
      out.push_back(static_cast<char16_t>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

UString TUri::MakeRelativeUri(UStringView base, UStringView target) {
  size_t common = 0;  // just past the last "/" both share; 0 when they share none
  bool sharedSlash = false;
  const size_t n = std::min(base.size(), target.size());
  // Only whole segments count as shared: "ab/x1" and "ab/x2" share "ab/", not "ab/x". The
  // comparison is case-sensitive.
  for (size_t i = 0; i < n && base[i] == target[i]; ++i) {
    if (base[i] == u'/') {
      common = i + 1;
      sharedSlash = true;
    }
  }
  UString result(target.substr(common));
  if (!sharedSlash && !result.empty() && result[0] == u'/') result.erase(0, 1);
  UString prefix;
  // Each slash left in the base is one folder to climb; its last segment has none and costs
  // nothing. From "/xl/worksheets/s.xml" to "/xl/drawings/d.xml", common is 4 and one slash
  // remains, giving "../drawings/d.xml".
  for (size_t i = common; i < base.size(); ++i)
    if (base[i] == u'/') prefix += u"../";
  return prefix + result;
}
