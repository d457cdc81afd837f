#include "parsing/DateHelper.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include "parsing/MatchHelper.h"
#include "parsing/utils_cmd.h"
#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"

namespace {

constexpr size_t npos = UString::npos;

// ---------------------------------------------------------------------------------------------
// Process-wide state

struct TDateState {
  bool initialised = false;
  UString preferred;
  UString confirmed;
  int currentYear = 0;
  int defaultYear = 0;
  bool dotIsSeparator = true;
  bool orderProven = false;
  std::unique_ptr<rtl::TStringList> separators;
};

TDateState& RawState() {
  static TDateState state;
  return state;
}

TDateState& State() {
  TDateState& st = RawState();
  if (!st.initialised) TDateHelper::ResetState();
  return st;
}

const rtl::TStringList& DefaultFormats() {
  static const rtl::TStringList list = [] {
    rtl::TStringList l;
    l.SetCommaText(u"m/d/y,d/m/y,y/m/d");
    return l;
  }();
  return list;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

int ReadInt(UStringView s, int fallback) { return ReadIntegerDef(s, fallback); }

UStringView Mid(UStringView s, size_t from, size_t count = npos) {
  if (from >= s.size()) return {};
  return s.substr(from, count);
}

// The pairs of neighbouring code units of a text, hashed into a small bit set: a
// rewrite whose search text begins with a pair the set lacks cannot occur, and its search is
// skipped. Most texts offered to the date reader (memos, payees, references) hold none of the
// words the cleaning looks for (month names, weekdays, time zones, ordinal suffixes), so the few
// searches left decide quickly; a collision of the hash only costs a search.
class TPairSet {
 public:
  TPairSet() = default;
  explicit TPairSet(UStringView text) { Fill(text); }
  void Fill(UStringView text) {
    bits_.reset();
    for (size_t i = 0; i + 1 < text.size(); ++i) bits_.set(Key(text[i], text[i + 1]));
  }
  bool MayHold(UStringView word) const {
    return word.size() < 2 || bits_.test(Key(word[0], word[1]));
  }
  /// Records the first pair of `word` (a word of one or no letter has none to record).
  void AddFirstPairOf(UStringView word) {
    if (word.size() >= 2) bits_.set(Key(word[0], word[1]));
  }
  /// True when some first pair recorded in `firstPairs` occurs here.
  bool SharesAnyWith(const TPairSet& firstPairs) const { return (bits_ & firstPairs.bits_).any(); }

 private:
  static size_t Key(char16_t a, char16_t b) {
    return (static_cast<size_t>(a) * 131u + static_cast<size_t>(b)) & (kBits - 1);
  }
  static constexpr size_t kBits = 4096;
  std::bitset<kBits> bits_;
};

bool ReplaceFirst(UString& t, UStringView from, UStringView to) {
  const size_t p = t.find(from);
  if (p == npos) return false;
  t.replace(p, from.size(), to);
  return true;
}

void ReplaceEvery(UString& t, UStringView from, UStringView to) {
  if (t.find(from) != npos) t = rtl::ReplaceAll(t, from, to);
}

// ReplaceFirst for every word of `words` in turn, each on the result of the one before.
template <class Words>
void ReplaceFirstOfEach(UString& t, const Words& words, UStringView to) {
  TPairSet pairs(t);
  for (UStringView w : words) {
    if (pairs.MayHold(w) && ReplaceFirst(t, w, to)) pairs.Fill(t);
  }
}

void DeleteChar(UString& t, char16_t c) { t.erase(std::remove(t.begin(), t.end(), c), t.end()); }

// Simple (one code unit to one code unit) upper-casing: case-insensitive searches compare texts
// upper-cased this way, so positions found in the upper-cased copy hold in the original too.
UString SimpleUpper(UStringView s) {
  UString out(s);
  for (char16_t& c : out) c = static_cast<char16_t>(u_toupper(c));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Month names

struct TMonthRewrite {
  UStringView from;
  UStringView to;
};

// Applied in this order, each to the result of the one before; the order matters.
constexpr TMonthRewrite kMonthRewrites[] = {
    // Afrikaans
    {u"Januarie", u"January"},
    {u"Februarie", u"February"},
    {u"Maart", u"March"},
    {u"Mei", u"May"},
    {u"Junie", u"June"},
    {u"Julie", u"July"},
    {u"Augustus", u"August"},
    {u"Desember", u"December"},
    // Portuguese
    {u"janeiro", u"January"},
    {u"fevereiro", u"February"},
    {u"mar\u00E7o", u"March"},
    {u"abril", u"April"},
    {u"maio", u"May"},
    {u"junho", u"June"},
    {u"julho", u"July"},
    {u"agosto", u"August"},
    {u"setembro", u"September"},
    {u"outubro", u"October"},
    {u"novembro", u"November"},
    {u"dezembro", u"December"},
    // Spanish
    {u"enero", u"January"},
    {u"febrero", u"February"},
    {u"marzo", u"March"},
    {u"abril", u"April"},
    {u"mayo", u"May"},
    {u"junio", u"June"},
    {u"julio", u"July"},
    {u"agosto", u"August"},
    {u"septiembre", u"September"},
    {u"octubre", u"October"},
    {u"noviembre", u"November"},
    {u"diciembre", u"December"},
    // French
    {u"janvier", u"January"},
    {u"f\u00E9vrier", u"February"},
    {u"mars", u"March"},
    {u"avril", u"April"},
    {u"mai", u"May"},
    {u"juin", u"June"},
    {u"juillet", u"July"},
    {u"ao\u00FBt", u"August"},
    {u"septembre", u"September"},
    {u"octobre", u"October"},
    {u"novembre", u"November"},
    {u"d\u00E9cembre", u"December"},
    // Abbreviations, and French names read through the wrong code page (U+017D / U+017E stand
    // where "\u00E9" and "\u00FB" were).
    {u"f\u017Dvr", u"Feb"},
    {u"f\u00E9v", u"Feb"},
    {u"fev", u"Feb"},
    {u"avr", u"Apr"},
    {u"ao\u00FB", u"Aug"},
    {u"ao\u017Et", u"Aug"},
    {u"aou", u"Aug"},
    {u"ago", u"Aug"},
    {u"d\u00E9c", u"Dec"},
    {u"d\u017Dc", u"Dec"},
    {u"dic", u"Dec"},
    {u"juin", u"Jun"},
    {u"juil", u"Jul"},
    {u"abr", u"apr"},
    {u"marzo", u"mar"}};

// German names; "Januar" and "Februar" are prefixes of the English names, so they are rewritten
// only when the English name is not already there.
constexpr TMonthRewrite kGermanGuarded[] = {{u"Januar", u"January"}, {u"Februar", u"February"}};
constexpr TMonthRewrite kGerman[] = {{u"M\u00E4rz", u"March"}, {u"MYE", u"May"},
                                     {u"Juni", u"June"},       {u"Juli", u"July"},
                                     {u"Oktober", u"October"}, {u"Dezember", u"December"}};

struct TUpperRewrite {
  UString from;  // upper-cased (simple mapping) search text
  UString to;    // the replacement as written
  UString toUpper;
};

template <size_t N>
std::vector<TUpperRewrite> UpperRewrites(const TMonthRewrite (&table)[N]) {
  std::vector<TUpperRewrite> out;
  out.reserve(N);
  for (const TMonthRewrite& r : table)
    out.push_back({SimpleUpper(r.from), UString(r.to), SimpleUpper(r.to)});
  return out;
}

// Replaces the first case-insensitive occurrence of one rewrite in `text`, keeping `upper` (the
// simple upper-case copy) and its pair set in step.
void RewriteFirst(UString& text, UString& upper, TPairSet& pairs, const TUpperRewrite& r) {
  if (!pairs.MayHold(r.from)) return;
  const size_t p = upper.find(r.from);
  if (p == npos) return;
  text.replace(p, r.from.size(), r.to);
  upper.replace(p, r.from.size(), r.toUpper);
  pairs.Fill(upper);  // the replacement brings pairs of its own
}

constexpr std::array<UStringView, 12> kEnglishShortMonths = {
    u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN", u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};
constexpr std::array<UStringView, 12> kEnglishLongMonths = {
    u"JANUARY", u"FEBRUARY", u"MARCH",     u"APRIL",   u"MAY",      u"JUNE",
    u"JULY",    u"AUGUST",   u"SEPTEMBER", u"OCTOBER", u"NOVEMBER", u"DECEMBER"};

// ---------------------------------------------------------------------------------------------
// Word tables of the cleaning steps

constexpr UStringView kMonthKeywords =
    u"\"JAN\",\"FEB\",\"MAR\",\"APR\",\"MAY\",\"JUN\",\"JUL\",\"AUG\",\"SEP\",\"OCT\",\"NOV\","
    u"\"DEC\"";
constexpr UStringView kFindDateMonthKeywords =
    u"\"JAN\",\"FEB\",\"MAR\",\"APR\",\"MAY\",\"JUN\",\"JUL\",\"AUG\",\"SEP\",\"OCT\",\"NOV\","
    u"\"DEC\",\"DIC\"";

// Monday to Sunday, full name then short name.
constexpr UStringView kWeekdays[] = {u"MONDAY",   u"MON",      u"TUESDAY", u"TUE",    u"WEDNESDAY",
                                     u"WED",      u"THURSDAY", u"THU",     u"FRIDAY", u"FRI",
                                     u"SATURDAY", u"SAT",      u"SUNDAY",  u"SUN"};

constexpr UStringView kTimeZones[] = {u"AST",  u"EST",  u"EDT", u"CST",  u"CDT",  u"MST",
                                      u"MDT",  u"PST",  u"PDT", u"AKST", u"AKDT", u"HST",
                                      u"HAST", u"HADT", u"SST", u"SDT",  u"CHST"};

bool IsMonthWord(UStringView t) {
  // No step of the month rewriting or of the keyword comparison removes a digit, and no month
  // keyword holds one: a text with a digit is no month word, however long it is.
  if (std::any_of(t.begin(), t.end(), [](char16_t c) { return rtl::IsAsciiDigit(c); }))
    return false;
  // The answer depends on the word alone, and the words met between the parts of date texts (the
  // first words of memos, above all) recur row after row: short ones are remembered, a bounded
  // number of them.
  struct TViewHash {
    using is_transparent = void;
    size_t operator()(UStringView v) const { return std::hash<UStringView>{}(v); }
  };
  static constexpr size_t kMaxWordLength = 40;
  static constexpr size_t kMaxWords = 4096;
  thread_local std::unordered_map<UString, bool, TViewHash, std::equal_to<>> known;
  if (t.size() <= kMaxWordLength) {
    if (const auto it = known.find(t); it != known.end()) return it->second;
  }
  const bool month =
      TMatchHelper::Match(TDateHelper::MonthToEnglish(t), kMonthKeywords, true, true, {});
  if (t.size() <= kMaxWordLength) {
    if (known.size() >= kMaxWords) known.clear();
    known.emplace(UString(t), month);
  }
  return month;
}

bool IsSmallNumberOrMonthWord(UStringView t, int below) {
  return ReadInt(t, 99) < below || IsMonthWord(t);
}

// Every blank becomes a part separator.
void ReplaceBlanks(UString& t) { std::replace(t.begin(), t.end(), u' ', u'/'); }

// ---------------------------------------------------------------------------------------------
// Cleaning a date text into parts separated by "/"

// Cuts a time written after the date ("2019-01-15T10:30:00", "01/15/2019 9:30"); a text that
// begins with a time loses everything.
void CutTimeAfterDate(UString& t) {
  const size_t colon = t.find(u':');
  if (colon == npos) return;
  size_t cut = 0;  // length kept: everything before the last blank or "T" before the colon
  size_t distance = colon + 1;
  for (size_t i = colon; i-- > 0;) {
    if (t[i] == u' ' || t[i] == u'T') {
      cut = i;
      distance = colon - i;
      break;
    }
  }
  if (distance <= 3) t.resize(cut);
}

// The first step of every reading that cleans: the text upper-cased, with a time after the date
// and everything behind it cut off. False when the text names a balance, which is no date.
bool UpperCaseAndCutTime(UStringView s, UString& t) {
  t = rtl::UpperCaseUnicode(s);
  if (t.find(u"BALANCE") != npos) return false;
  CutTimeAfterDate(t);
  return true;
}

// "01/15/2019 GMT+0100 (UTC)": only the first word can be the date.
void CutAtZoneComment(UString& t) {
  const size_t blank = t.find(u' ');
  if (blank == npos) return;
  const size_t paren = t.find(u'(', blank + 1);
  if (paren != npos && t.find(u"UTC", paren + 1) != npos) t.resize(blank);
}

// "10:30:00" anywhere: the eight characters become one blank.
void RemoveTimeWithSeconds(UString& t) {
  const size_t p = t.find(u':');
  if (p == npos || p < 2 || t.find(u':', p + 1) != p + 3) return;
  if (ReadInt(Mid(t, p - 2, 2), -1) < 0 || ReadInt(Mid(t, p + 1, 2), -1) < 0 ||
      ReadInt(Mid(t, p + 4, 2), -1) < 0)
    return;
  t.replace(p - 2, 8, u" ");
}

void RemoveWordsAndMarks(UString& t) {
  DeleteChar(t, u'#');
  TPairSet pairs(t);
  auto first = [&](UStringView from, UStringView to) {
    if (pairs.MayHold(from) && ReplaceFirst(t, from, to)) pairs.Fill(t);
  };
  first(u" - ", u"/");
  first(u"-", u"/");
  first(u"/ ", u"/");
  first(u"ST", u"");  // 1ST, 21ST
  if (pairs.MayHold(u"DE C")) {
    ReplaceEvery(t, u"DE C", u"DEC");
    pairs.Fill(t);
  }
  first(u"DE ", u"");  // "15 de enero"
  first(u"ND", u"");
  first(u"RD", u"");  // the text is upper-cased already, so this ignores case
  for (UStringView w : {u"THURSDAY", u"THUR", u"THU", u"TH"}) first(w, u"");
  first(u"' ", u"/");
  first(u"'", u"/");
  first(u"'", u"/");
  DeleteChar(t, u'\u00C2');
  DeleteChar(t, u'\u00A0');
  DeleteChar(t, u'*');
  ReplaceEvery(t, u", ", u",");
}

// "01.15.2019", "JAN.15": dots between a month and a day become part separators.
void SeparateDottedParts(UString& t, bool dotIsSeparator) {
  const size_t p = t.find(u'.');
  if (p == npos || p == 0 || t.find(u'/') != npos || t.find(u',') != npos) return;
  const UStringView w = UStringView(t).substr(0, p);
  const bool leadOk = (ReadInt(w, 99) < 13 && dotIsSeparator) || IsMonthWord(w);
  if (leadOk && ReadInt(rtl::Trim(Mid(t, p + 2)), 0) < 32)
    std::replace(t.begin(), t.end(), u'.', u'/');
}

// Blanks between parts ("JAN 15 2019", "15 01 2019") become part separators where the words on
// either side look like date parts.
void SeparateBlankParts(UString& t) {
  auto split = [&](size_t& p, UString& w, UString& r) {
    p = t.find(u' ');
    if (p == npos || p == 0) return false;
    w = t.substr(0, p);
    r = t.substr(p + 1);
    return true;
  };
  size_t p;
  UString w, r;
  if (split(p, w, r) && t.find(u'/') == npos && t.find(u',') == npos) {
    if (IsSmallNumberOrMonthWord(r, 13)) {
      const size_t rb = r.find(u' ');
      if ((rb != npos && rb > 0) || ReadInt(w, 99) < 32) ReplaceBlanks(t);
    }
  }
  if (split(p, w, r)) {
    const size_t rb = r.find(u' ');
    if (rb != npos && IsSmallNumberOrMonthWord(w, 13) && ReadInt(Mid(r, rb + 1), 0) > 0)
      ReplaceBlanks(t);
  }
  if (split(p, w, r)) {
    if ((ReadInt(r, 99) < 32 && IsSmallNumberOrMonthWord(w, 13)) ||
        (ReadInt(w, 99) < 32 && IsSmallNumberOrMonthWord(r, 13)))
      ReplaceBlanks(t);
  }
}

// "JAN15/JAN20": a range written in one field keeps its first date.
void KeepFirstOfRange(UString& t) {
  const size_t slash = t.find(u'/');
  if (slash < 4 || slash > 6) return;
  const UStringView head = UStringView(t).substr(0, 3);
  if (Mid(t, slash + 1, 3) == head && IsMonthWord(head)) t.resize(slash);
}

// A currency sign before the first significant digit makes the text an amount, not a date.
bool LooksLikeMoneyOrHasNoDigit(const UString& t) {
  for (char16_t c : t) {
    if (c >= u'1' && c <= u'9') return false;
    switch (c) {
      case u'$':
      case u'+':
      case u'\u00A3':
      case u'\u00A4':
      case u'\u00A5':
      case u'\u0080':
        return true;
      default:
        break;
    }
  }
  return true;
}

int CharClass(char16_t c) {
  if (rtl::IsAsciiDigit(c)) return 1;
  if (c == u' ' || c == u',' || c == u'-' || c == u'.' || c == u'/') return 0;
  return 2;
}

// "15JAN2019" becomes "15/JAN/2019": a separator between a run of digits and a run of letters.
UString SeparateRuns(const UString& t) {
  UString out;
  out.reserve(t.size() + t.size() / 2);
  int previous = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const int cls = CharClass(t[i]);
    if (i > 0 && cls > 0 && previous > 0 && cls != previous) out.push_back(u'/');
    out.push_back(t[i]);
    previous = cls;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Trying one date order

struct TOrderPositions {
  int day = -1;
  int month = -1;
  int year = -1;
};

bool PositionsOf(const UString& order, TOrderPositions& pos) {
  rtl::TStringList parts;
  parts.Delimiter = u'/';
  parts.SetDelimitedText(order);
  if (parts.Count() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    const UString& part = parts[static_cast<size_t>(i)];
    if (part.empty()) continue;
    const char16_t c = rtl::LowerCaseAscii(part.substr(0, 1))[0];
    if (c == u'd') pos.day = i;
    if (c == u'm') pos.month = i;
    if (c == u'y') pos.year = i;
  }
  return pos.day >= 0 && pos.month >= 0 && pos.year >= 0;
}

// The part positions of every default order, worked out once (the list never changes).
struct TDefaultOrder {
  bool valid = false;
  TOrderPositions pos;
};
const std::vector<TDefaultOrder>& DefaultOrderPositions() {
  static const std::vector<TDefaultOrder> orders = [] {
    std::vector<TDefaultOrder> out;
    for (const UString& order : DefaultFormats().Items()) {
      TDefaultOrder o;
      o.valid = PositionsOf(order, o.pos);
      out.push_back(o);
    }
    return out;
  }();
  return orders;
}

struct TAttempt {
  int day = 0;
  int month = 0;
  int year = 0;
  int writtenYear = 0;
  rtl::TDateTime date = 0;
};

// Applies the two-digit-year window around `currentYear`: false when the written year is too far
// in the future to be meant, else `year` becomes the full year. Years written in full from 1900
// on are taken as written: the window must not reach them, or 1900 and 1901 would be refused.
bool WindowYear(int written, int currentYear, int& year) {
  if (written >= 0 && written <= 69 && !(2000 + written < currentYear + 30)) return false;
  if (written >= 70 && written < 1900 && !(1900 + written < currentYear + 30)) return false;
  year = written;
  if (year < 50)
    year += 2000;
  else if (year < 100)
    year += 1900;
  return true;
}

using TParts = std::array<UStringView, 3>;

bool TryOrder(const TParts& parts, const TOrderPositions& pos, int currentYear, bool& monthNumeric,
              TAttempt& a) {
  const UStringView dayText = rtl::TrimView(parts[static_cast<size_t>(pos.day)]);
  if (dayText.size() > 2) return false;
  a.day = ReadInt(dayText, 0);
  if (a.day <= 0) return false;

  const UStringView yearRaw = parts[static_cast<size_t>(pos.year)];
  const UStringView yearText = rtl::TrimView(yearRaw);
  a.writtenYear = (!yearText.empty() && yearRaw.size() < 5) ? ReadInt(yearText, -1) : -1;
  if (a.writtenYear >= 9999 || a.writtenYear < 0) return false;
  if (!WindowYear(a.writtenYear, currentYear, a.year)) return false;

  const UStringView monthText = rtl::TrimView(parts[static_cast<size_t>(pos.month)]);
  a.month = monthText.empty() ? -2 : ReadInt(monthText, -1);
  if (a.month == -1) {
    a.month = TDateHelper::LocateMonth(monthText);
    if (a.month > 0) monthNumeric = false;
  }
  if (a.month <= 0) return false;

  // Only a day the calendar has is a date; 29 February of a common year is not, and the next
  // order gets its chance.
  return rtl::TryEncodeDate(a.year, a.month, a.day, a.date);
}

// Whether a date just read proves the order: an unambiguous day, a numeric month, and a year
// written in full or close to the present.
bool ProvesOrder(const TAttempt& a, UStringView t, UStringView original, bool monthNumeric) {
  if (a.day < 13 || a.day > 31 || !monthNumeric) return false;
  if (ReadInt(t, 0) != 0) return false;
  const bool separated = original.find_first_of(u"/.-") != npos;
  // A separated date with a full year after 2000 proves the order whatever the clock says, so
  // the clock is read only for the other cases.
  if (separated && a.writtenYear > 2000) return true;
  const int Y = rtl::CurrentYear();
  if (!separated && !(a.writtenYear > 2000 && a.writtenYear < Y + 100)) return false;
  return a.writtenYear > 2000 || (a.writtenYear >= Y % 100 - 4 && a.writtenYear <= Y % 100);
}

// The last step of every reading: the orders are tried from `format` on (from the first when the
// list has no such order) until one gives a calendar date; that order is confirmed when the date
// proves it. `t` is the cleaned text the parts were cut from, `s` the text as given.
bool ReadParts(const TParts& parts, UStringView t, UStringView s, UStringView format,
               TDateState& st, rtl::TDateTime& aDate) {
  const rtl::TStringList& orders = DefaultFormats();
  const std::vector<TDefaultOrder>& positions = DefaultOrderPositions();
  const size_t count = orders.Count();
  size_t first = 0;
  for (size_t i = 0; i < count; ++i) {
    if (rtl::SameTextAscii(orders[i], format)) {
      first = i;
      break;
    }
  }
  bool monthNumeric = true;
  bool found = false;
  for (size_t k = 0; k < count && !found; ++k) {
    const size_t index = (first + k) % count;
    if (!positions[index].valid) continue;
    TAttempt attempt;
    if (!TryOrder(parts, positions[index].pos, st.currentYear, monthNumeric, attempt)) continue;
    found = true;
    aDate = attempt.date;
    if (ProvesOrder(attempt, t, s, monthNumeric)) {
      st.confirmed = orders[index];
      st.orderProven = true;
    }
  }
  if (aDate > 0) aDate = std::floor(aDate) + 780.0 / 1440.0;
  return found;
}

// Writes the decimal digits of a positive `value` into `out` (room for 10) and returns them.
UStringView DigitsOf(int value, char16_t* out) {
  char16_t reversed[10];
  size_t n = 0;
  do {
    reversed[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 10);
  for (size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return UStringView(out, n);
}

// The longest text the numeric reading takes; longer texts are read the long way.
constexpr size_t kNumericTextMax = 32;

bool IsNumericDateMark(char16_t c) { return c == u'/' || c == u'-' || c == u'.' || c == u','; }

// Most statement dates and amounts are digits and the marks "/", "-", "." and "," alone
// ("15.01.2024", "01/15/2024", "2024-01-15", "20240115", "-1.234,56"). None of the cleaning steps
// (upper-casing, weekday, zone, word and month-name rewriting) touches such a text: every mark
// becomes the part separator, and a "." refuses the text while dots do not separate date parts.
// This reads it to the same result as the cleaning would, without building any text on the heap.
// 1 read as a date, 0 no date, -1 the text has another shape and needs the cleaning.
int ReadNumericDate(UStringView s, TDateState& st, UStringView format, int YearToUse,
                    rtl::TDateTime& aDate) {
  if (s.empty() || s.size() > kNumericTextMax) return -1;
  const char16_t localeSeparator = rtl::PlatformFormatSettings().DateSeparator;
  if (rtl::IsAsciiDigit(localeSeparator)) return -1;
  bool significant = false;
  bool dot = false;
  size_t run = 0;
  for (char16_t c : s) {
    if (rtl::IsAsciiDigit(c)) {
      // Runs stay far below the integer range, so every part reads as a number or not at all.
      if (++run > 9) return -1;
      significant |= c != u'0';
    } else if (IsNumericDateMark(c)) {
      run = 0;
      dot |= c == u'.';
    } else {
      return -1;
    }
  }
  if (!significant) return 0;
  if (dot && !st.dotIsSeparator) return 0;

  char16_t text[kNumericTextMax + 2];
  size_t n = 0;
  bool slash = false;
  for (char16_t c : s) {
    const bool mark = IsNumericDateMark(c);
    slash |= mark;
    text[n++] = mark ? u'/' : c;
  }
  // Eight digits, year first: "20190115".
  if (!slash && n == 8 && ReadInt(UStringView(text, 4), -1) >= 1900) {
    char16_t digits[8];
    std::copy(text, text + 8, digits);
    n = 0;
    for (size_t i = 0; i < 8; ++i) {
      if (i == 4 || i == 6) text[n++] = u'/';
      text[n++] = digits[i];
    }
  }
  const UStringView t(text, n);

  TParts parts;
  size_t count = 0;
  size_t from = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || t[i] == u'/') {
      if (count < 3) parts[count] = t.substr(from, i - from);
      ++count;
      from = i + 1;
    }
  }
  char16_t year[10];
  if (count == 2) {
    if (YearToUse <= 0) return 0;
    parts[2] = DigitsOf(YearToUse, year);
    count = 3;
  }
  if (count != 3) {
    // Six or eight digits without separators.
    if (n == 6)
      parts = {t.substr(0, 2), t.substr(2, 2), t.substr(4, 2)};
    else if (n == 8 && !format.empty() && format[0] == u'Y')
      parts = {t.substr(0, 4), t.substr(4, 2), t.substr(6, 2)};
    else if (n == 8)
      parts = {t.substr(0, 2), t.substr(2, 2), t.substr(4, 4)};
    else
      return 0;
  }
  return ReadParts(parts, t, s, format, st, aDate) ? 1 : 0;
}

// Letters that no cleaning step removes: a text holding one keeps a letter to the end.
bool IsLastingLetter(char16_t c) {
  switch (c & ~0x20) {
    case u'B':
    case u'G':
    case u'J':
    case u'L':
    case u'Q':
    case u'V':
    case u'X':
    case u'Z':
      return true;
    default:
      return false;
  }
}

bool IsWordTextChar(char16_t c) {
  if (rtl::IsAsciiDigit(c) || rtl::IsAsciiLetter(c)) return true;
  switch (c) {
    case u' ':
    case u'.':
    case u',':
    case u'-':
    case u'/':
    case u'#':
    case u'&':
    case u'*':
    case u'\'':
      return true;
    default:
      return false;
  }
}

// Payees, memos and references ("POS PURCHASE 4411", "Ref 123456") are offered to the reader
// too. A date needs a day of one or two digits among its parts. In a text of ASCII letters,
// digits, blanks and the marks above (no colon, so no time is cut out of it) the cleaning never
// splits a run of digits: it only removes what stands between runs, so every part holds whole
// runs of the text. When every run has three digits or more, no part can be a day; only cutting
// a text of six or eight digits into fixed pieces remains, and that needs every letter gone,
// which a date mark (it becomes a part separator) or a letter no step removes prevents. The year
// added to a day and month must not be a possible day either. True when `s` is no date for these
// reasons.
// Letter sequences the cleaning removes from a text (weekdays, time zones, ordinal suffixes, the
// Spanish "de"); every longer one it removes holds one of these.
constexpr UStringView kRemovableCores[] = {u"MON", u"TUE", u"WED", u"TH",   u"FRI",  u"SAT",
                                           u"SUN", u"ST",  u"ND",  u"RD",   u"DE",   u"EDT",
                                           u"CDT", u"MDT", u"PDT", u"AKDT", u"HADT", u"SDT"};

// Every core begins with one of these letter pairs; a word without any of them holds no core.
constexpr std::array<bool, 26 * 26> kCoreStarts = [] {
  std::array<bool, 26 * 26> starts{};
  for (UStringView core : kRemovableCores) starts[(core[0] - u'A') * 26 + (core[1] - u'A')] = true;
  return starts;
}();

// Whether a core may begin at the ASCII letters `a` and `b` (either case).
bool MayStartCore(char16_t a, char16_t b) {
  return kCoreStarts[static_cast<size_t>(((a & ~0x20) - u'A') * 26 + ((b & ~0x20) - u'A'))];
}

// Whether an upper-cased word holds one of the sequences the cleaning removes.
bool HoldsRemovableCore(UStringView word) {
  bool mayHoldCore = false;
  for (size_t i = 0; i + 1 < word.size() && !mayHoldCore; ++i)
    mayHoldCore = MayStartCore(word[i], word[i + 1]);
  if (!mayHoldCore) return false;
  for (UStringView core : kRemovableCores)
    if (word.find(core) != UStringView::npos) return true;
  return false;
}

// Whether some word of `s` (a run of letters, "#" joining its pieces, since it is deleted before
// the ordinal suffixes go) holds none of the sequences the cleaning removes: no step then takes a
// letter out of it, so the cleaned text keeps a letter.
bool HasLastingWord(UStringView s) {
  char16_t word[64];
  size_t n = 0;
  bool tooLong = false;
  auto lasting = [&] { return n > 0 && !tooLong && !HoldsRemovableCore(UStringView(word, n)); };
  for (size_t i = 0; i <= s.size(); ++i) {
    const char16_t c = i < s.size() ? s[i] : u' ';
    if (rtl::IsAsciiLetter(c)) {
      if (n == std::size(word)) {
        tooLong = true;
      } else {
        word[n++] = static_cast<char16_t>(c & ~0x20);
      }
    } else if (c != u'#') {
      if (lasting()) return true;
      n = 0;
      tooLong = false;
    }
  }
  return false;
}

// The character classes the day test asks about, for the ASCII range: every payee and memo of a
// statement passes through it, character by character.
enum : uint8_t { kWordText = 1, kDigit = 2, kKeepsPart = 4 };
const std::array<uint8_t, 128> kDayTestClasses = [] {
  std::array<uint8_t, 128> classes{};
  for (char16_t c = 0; c < 128; ++c) {
    uint8_t f = IsWordTextChar(c) ? kWordText : 0;
    if (rtl::IsAsciiDigit(c)) f |= kDigit;
    if (IsLastingLetter(c) || IsNumericDateMark(c) || c == u'\'') f |= kKeepsPart;
    classes[c] = f;
  }
  return classes;
}();

bool CannotHoldDay(UStringView s, int yearToUse) {
  if (yearToUse >= 1 && yearToUse <= 99) return false;
  size_t run = 0;
  size_t digits = 0;
  bool lasting = false;
  for (char16_t c : s) {
    const uint8_t f = c < 128 ? kDayTestClasses[c] : 0;
    if ((f & kWordText) == 0) return false;
    if ((f & kDigit) != 0) {
      ++run;
      ++digits;
      continue;
    }
    if (run > 0 && run < 3) return false;
    run = 0;
    lasting |= (f & kKeepsPart) != 0;
  }
  if (run > 0 && run < 3) return false;
  return lasting || (digits != 6 && digits != 8) || HasLastingWord(s);
}

// Memos name dates among words and numbers ("Kartenzahlung 2016-01-01 Ref 70239"): such a text
// holds a possible day, yet the cleaning leaves it in more parts than a date has. In a text of
// ASCII letters, digits, blanks and the marks "-", "/", "," and ".", no step removes a digit or a
// mark, and every mark ends as a part separator (a dot that stays while dots do not separate
// refuses the text anyway), so runs of digits apart by a mark stay apart. A word that holds no
// sequence the cleaning removes and follows the start, a digit or a mark keeps its letters: the
// removals match letters alone or end in a blank after "DE", and no such match can reach into it
// from either side. Letters and digits side by side are split into parts. The groups these
// facts keep apart are a lower bound of the parts. Four or more, with more than eight characters
// (the fixed cuts of six and eight digits need fewer), are no date. The range rule ("JAN15/JAN20"
// keeps its first date) looks at the first three characters only; a text that begins with a
// digit, or with a lasting word whose first three letters are no month, never meets it. True when
// `s` is no date for these reasons.
bool SplitsBeyondOneDate(UStringView s) {
  constexpr size_t kFewestParts = 4;
  constexpr size_t kLongestFixedCut = 8;
  if (s.size() <= kLongestFixedCut || !(rtl::IsAsciiDigit(s[0]) || rtl::IsAsciiLetter(s[0])))
    return false;
  // A time ("14.03.2022 10:15 Ref 7") is cut out by the cleaning: such texts are left to it.
  if (s.find(u':') != UStringView::npos) return false;
  enum class TKind { kNone, kDigits, kLetters, kMark };
  TKind group = TKind::kNone;     // the kind of the last group counted
  TKind previous = TKind::kNone;  // the kind of the last character that is no blank
  bool markSinceGroup = false;
  size_t groups = 0;
  size_t digits = 0;
  char16_t word[64];
  char16_t head[3];
  bool headIsWord = false;
  for (size_t i = 0; i < s.size();) {
    const char16_t c = s[i];
    if (rtl::IsAsciiDigit(c)) {
      size_t k = i;
      while (k < s.size() && rtl::IsAsciiDigit(s[k])) ++k;
      digits += k - i;
      if (group != TKind::kDigits || markSinceGroup) ++groups;
      group = previous = TKind::kDigits;
      markSinceGroup = false;
      i = k;
    } else if (rtl::IsAsciiLetter(c)) {
      size_t k = i + 1;
      bool mayHoldCore = false;
      for (; k < s.size() && rtl::IsAsciiLetter(s[k]); ++k)
        mayHoldCore = mayHoldCore || MayStartCore(s[k - 1], s[k]);
      const size_t n = k - i;
      bool lasting = previous != TKind::kLetters && !mayHoldCore;
      if (previous != TKind::kLetters && mayHoldCore && n <= std::size(word)) {
        for (size_t j = 0; j < n; ++j) word[j] = static_cast<char16_t>(s[i + j] & ~0x20);
        lasting = !HoldsRemovableCore(UStringView(word, n));
      }
      if (i == 0) {
        if (!lasting || n < 3) return false;
        for (size_t j = 0; j < 3; ++j) head[j] = static_cast<char16_t>(s[j] & ~0x20);
        headIsWord = true;
      }
      if (lasting) {
        if (group != TKind::kLetters || markSinceGroup) ++groups;
        group = TKind::kLetters;
        markSinceGroup = false;
      }
      previous = TKind::kLetters;
      i = k;
    } else if (c == u'-' || c == u'/' || c == u',' || c == u'.') {
      markSinceGroup = true;
      previous = TKind::kMark;
      ++i;
    } else if (c == u' ') {
      ++i;
    } else {
      return false;
    }
  }
  if (groups < kFewestParts || digits + groups - 1 <= kLongestFixedCut) return false;
  if (!headIsWord) return true;
  // The memos of a statement mostly begin with the same word: its answer is kept.
  thread_local char16_t lastHead[3] = {};
  thread_local bool lastHeadIsMonth = true;
  if (!std::equal(head, head + 3, lastHead)) {
    std::copy(head, head + 3, lastHead);
    lastHeadIsMonth = IsMonthWord(UStringView(head, 3));
  }
  return !lastHeadIsMonth;
}

}  // namespace

// =============================================================================================
// State

void TDateHelper::ResetState() {
  TDateState& st = RawState();
  st.initialised = true;
  st.currentYear = rtl::CurrentYear();
  st.defaultYear = st.currentYear;
  StartNewStatement();
}

void TDateHelper::StartNewStatement() {
  TDateState& st = State();
  st.dotIsSeparator = true;
  st.separators.reset();
  st.orderProven = false;
  st.preferred = u"M/D/Y";
  st.confirmed = u"M/D/Y";
  const UString& shortDate = rtl::PlatformFormatSettings().ShortDateFormat;
  if (!shortDate.empty() && (shortDate[0] == u'Y' || shortDate[0] == u'y'))
    SetPreferredDateFormat(u"M/D/Y");
  else
    SetPreferredDateFormat(shortDate);
}

int TDateHelper::DefaultYear() { return State().defaultYear; }
void TDateHelper::SetDefaultYear(int year) { State().defaultYear = year; }

int TDateHelper::CurrentYear() { return State().currentYear; }
void TDateHelper::SetCurrentYear(int y) { State().currentYear = y; }
void TDateHelper::InitCurrentYear() { State().currentYear = rtl::CurrentYear(); }

void TDateHelper::ConsiderDotAsSeparator(bool value) {
  TDateState& st = State();
  st.dotIsSeparator = value;
  st.separators.reset();
}

bool TDateHelper::IsDotConsideredAsSeparator() { return State().dotIsSeparator; }

UString TDateHelper::PreferredDateFormat() { return State().preferred; }
UString TDateHelper::ConfirmedDateFormat() { return State().confirmed; }

void TDateHelper::SetPreferredDateFormat(UStringView s) {
  TDateState& st = State();
  st.preferred = GetDateFormatByIndex(GetDateFormatIndex(s));
  st.confirmed = st.preferred;
}

void TDateHelper::SetConfirmedDateFormat(UStringView s) { State().confirmed = UString(s); }

void TDateHelper::SetConfirmedAsPreferredDateFormat() {
  TDateState& st = State();
  st.preferred = st.confirmed;
}

bool TDateHelper::RescanNeeded() {
  const TDateState& st = State();
  return GetDateFormatIndex(st.preferred) != GetDateFormatIndex(st.confirmed);
}

bool TDateHelper::RescanNeeded(UStringView usedFormat) {
  if (RescanNeeded()) return true;
  const TDateState& st = State();
  const UStringView used = usedFormat.empty() ? UStringView(st.preferred) : usedFormat;
  return st.orderProven && GetDateFormatIndex(used) != GetDateFormatIndex(st.confirmed);
}

bool TDateHelper::OrderProven() { return State().orderProven; }
void TDateHelper::SetOrderProven(bool value) { State().orderProven = value; }

// =============================================================================================
// Date orders

const rtl::TStringList& TDateHelper::GetDefaultDateFormats() { return DefaultFormats(); }

const rtl::TStringList& TDateHelper::GetDateSeparators() {
  TDateState& st = State();
  if (!st.separators) {
    auto list = std::make_unique<rtl::TStringList>();
    auto add = [&](UString sep) {
      for (const UString& s : list->Items())
        if (s == sep) return;
      list->Add(std::move(sep));
    };
    const char16_t localeSeparator = rtl::PlatformFormatSettings().DateSeparator;
    if (localeSeparator != u'\0') add(UString(1, localeSeparator));
    add(u"/");
    add(u"-");
    if (st.dotIsSeparator) add(u".");
    add(u"'");
    st.separators = std::move(list);
  }
  return *st.separators;
}

UString TDateHelper::GetDateFormatByIndex(int i, const rtl::TStringList* list) {
  const rtl::TStringList& l = list ? *list : DefaultFormats();
  if (i < 0) i = 0;
  if (static_cast<size_t>(i) >= l.Count()) return {};
  return l[static_cast<size_t>(i)];
}

int TDateHelper::GetDateFormatIndex(UStringView aShortDateFormat) {
  const UString source =
      aShortDateFormat.empty() ? rtl::Trim(State().preferred) : UString(aShortDateFormat);
  if (source.empty()) return -1;
  const char16_t first = rtl::LowerCaseAscii(source.substr(0, 1))[0];
  const rtl::TStringList& list = DefaultFormats();
  for (size_t i = 0; i < list.Count(); ++i)
    if (!list[i].empty() && list[i][0] == first) return static_cast<int>(i);
  return -1;
}

UString TDateHelper::GetCurrentDateFormat() {
  return GetDateFormatByIndex(GetDateFormatIndex(u""));
}

// =============================================================================================
// Reading dates

bool TDateHelper::ConvertDate(UStringView s, rtl::TDateTime& aDate, UStringView aDateFormat,
                              int YearToUse) {
  TDateState& st = State();
  aDate = 0;
  if (YearToUse == 0) YearToUse = st.defaultYear;
  const UStringView format = aDateFormat.empty() ? UStringView(st.preferred) : aDateFormat;
  const int numeric = ReadNumericDate(s, st, format, YearToUse, aDate);
  if (numeric >= 0) return numeric == 1;
  if (CannotHoldDay(s, YearToUse)) return false;

  UString t;
  if (!UpperCaseAndCutTime(s, t)) return false;
  CutAtZoneComment(t);
  // The text is upper-cased already, so plain searches ignore case here.
  ReplaceFirstOfEach(t, kWeekdays, u"");
  t = rtl::Trim(t);
  RemoveTimeWithSeconds(t);
  ReplaceFirstOfEach(t, kTimeZones, u" ");
  RemoveWordsAndMarks(t);
  SeparateDottedParts(t, st.dotIsSeparator);
  SeparateBlankParts(t);
  DeleteChar(t, u' ');
  KeepFirstOfRange(t);
  if (LooksLikeMoneyOrHasNoDigit(t)) return false;
  t = MonthToEnglish(t);
  t = SeparateRuns(t);
  if (!st.dotIsSeparator && t.find(u'.') != npos) return false;
  std::replace(t.begin(), t.end(), u',', u'/');
  for (const UString& sep : GetDateSeparators().Items())
    if (sep != u"/" && !sep.empty()) ReplaceEvery(t, sep, u"/");
  // Eight digits, year first: "20190115".
  if (t.find(u'/') == npos && t.size() == 8 && ReadInt(Mid(t, 0, 4), -1) >= 1900)
    t = t.substr(0, 4) + u"/" + t.substr(4, 2) + u"/" + t.substr(6, 2);

  rtl::TStringList split;
  split.Delimiter = u'/';
  split.SetDelimitedText(t);
  std::vector<UString> pieces = std::move(split.Items());
  if (pieces.size() == 2) {
    if (YearToUse <= 0) return false;
    pieces.push_back(rtl::IntToStr(YearToUse));
  }
  if (pieces.size() != 3) {
    // Six or eight digits without separators.
    if (t.size() == 6)
      pieces = {t.substr(0, 2), t.substr(2, 2), t.substr(4, 2)};
    else if (t.size() == 8 && !format.empty() && format[0] == u'Y')
      pieces = {t.substr(0, 4), t.substr(4, 2), t.substr(6, 2)};
    else if (t.size() == 8)
      pieces = {t.substr(0, 2), t.substr(2, 2), t.substr(4, 4)};
    else
      return false;
  }
  const TParts parts = {pieces[0], pieces[1], pieces[2]};
  return ReadParts(parts, t, s, format, st, aDate);
}

bool TDateHelper::ReadsWithoutCleaning(UStringView s) {
  if (!s.empty() && s.size() <= kNumericTextMax && std::all_of(s.begin(), s.end(), [](char16_t c) {
        return rtl::IsAsciiDigit(c) || IsNumericDateMark(c);
      }))
    return true;
  return CannotHoldDay(s, 0);
}

UString TDateHelper::ReadingKey(UStringView s) {
  // Only a text with a colon can hold a time to cut. Such a text is never read the numeric way
  // nor refused at once (a colon is neither a date mark nor a character of plain words), so its
  // reading goes straight to the cleaning, which starts by cutting the time.
  if (s.find(u':') == npos) return {};
  UString key;
  UString t;
  if (!UpperCaseAndCutTime(s, t)) {
    key = u"\x02";  // every text naming a balance reads alike: no date, nothing learned
    return key;
  }
  // Past the cut, the reading looks at the text as given only to ask whether it separates its
  // parts with marks.
  key.reserve(t.size() + 1);
  key += s.find_first_of(u"/.-") != npos ? u'\x03' : u'\x04';
  key += t;
  return key;
}

bool TDateHelper::RefusedAtOnce(UStringView s, int YearToUse) {
  // ConvertDate's numeric reading gives up at the first character that is neither a digit nor a
  // date mark; the test that follows it is this one.
  if (std::all_of(s.begin(), s.end(),
                  [](char16_t c) { return rtl::IsAsciiDigit(c) || IsNumericDateMark(c); }))
    return false;
  return CannotHoldDay(s, YearToUse == 0 ? State().defaultYear : YearToUse) ||
         SplitsBeyondOneDate(s);
}

TDateHelper::TReadingKind TDateHelper::KindOfReading(UStringView s, int YearToUse) {
  if (std::all_of(s.begin(), s.end(),
                  [](char16_t c) { return rtl::IsAsciiDigit(c) || IsNumericDateMark(c); })) {
    return (!s.empty() && s.size() <= kNumericTextMax) || CannotHoldDay(s, 0)
               ? TReadingKind::kWithoutCleaning
               : TReadingKind::kCleaned;
  }
  const int year = YearToUse == 0 ? State().defaultYear : YearToUse;
  if (CannotHoldDay(s, year) || SplitsBeyondOneDate(s)) return TReadingKind::kRefused;
  // The day test without a year to use differs from the one above only for the years 1 to 99.
  return year >= 1 && year <= 99 && CannotHoldDay(s, 0) ? TReadingKind::kWithoutCleaning
                                                        : TReadingKind::kCleaned;
}

bool TDateHelper::ConvertDate(UStringView s, rtl::TDateTime& aDate, int YearToUse) {
  return ConvertDate(s, aDate, GetCurrentDateFormat(), YearToUse);
}

bool TDateHelper::IsDate(UStringView s, bool /*ignorealphas*/) {
  rtl::TDateTime scratch = 0;
  return ConvertDate(s, scratch, u"", 0);
}

bool TDateHelper::FindDate(UStringView s, rtl::TDateTime& d1) {
  UStringView rest = s;
  for (;;) {
    const size_t blank = rest.find(u' ');
    if (blank == npos) break;
    const UStringView word = rest.substr(0, blank);
    if (!word.empty() && (rtl::IsAsciiDigit(word[0]) ||
                          TMatchHelper::Match(word, kFindDateMonthKeywords, false, true, {})))
      break;
    rest.remove_prefix(blank + 1);
  }
  return ConvertDate(rest, d1, -1);
}

bool TDateHelper::FindDateRange(UStringView s, rtl::TDateTime& d1, rtl::TDateTime& d2) {
  UString t = rtl::UpperCaseAscii(s);
  const size_t from = t.find(u"FROM");
  if (from != npos) t = rtl::Trim(Mid(t, from + 4));
  d1 = 0;
  d2 = 0;

  // Reads the text before the marker and the text from `skip` characters after its start.
  auto readAround = [&](UStringView marker, size_t skip) {
    const size_t p = t.find(marker);
    if (p == npos || p == 0) return false;
    FindDate(Mid(t, 0, p), d1);
    FindDate(Mid(t, p + skip), d2);
    return true;
  };
  auto copyOne = [&] {
    if (d1 > 0 || d2 > 0) {
      if (d1 == 0) d1 = d2;
      if (d2 == 0) d2 = d1;
      return true;
    }
    return false;
  };

  if (readAround(u"TO", 3) && copyOne()) return true;
  if (readAround(u"THROUGH", 8) && d1 > 0 && d2 > 0) return true;
  if (readAround(u"THRU", 5) && d1 > 0 && d2 > 0) return true;
  if (readAround(u"-", 1) && d1 > 0 && d2 > 0) return true;
  if (readAround(u"AU", 3) && copyOne()) return true;
  return false;
}

bool TDateHelper::TwoDatesTogether(UStringView s, UString& d1, UString& d2) {
  rtl::TStringList parts;
  parts.Delimiter = u' ';
  parts.SetDelimitedText(s);
  if (parts.Count() != 4) return false;
  if (ReadInt(parts[0], 0) <= 0 || ReadInt(parts[2], 0) <= 0) return false;
  const UString first = parts[0] + u" " + parts[1];
  const UString second = parts[2] + u" " + parts[3];
  if (!IsDate(first) || !IsDate(second)) return false;
  d1 = first;
  d2 = second;
  return true;
}

UString TDateHelper::NormalizeDateFormat(UStringView s) {
  UString out;
  out.reserve(s.size() * 3);
  for (char16_t c : s) {
    if (c == u'"') continue;
    switch (c) {
      case u'D':
      case u'd':
      case u'M':
      case u'm':
      case u'Y':
      case u'y':
        out.push_back(c);
        break;
      default:
        out.push_back(u'"');
        out.push_back(c);
        out.push_back(u'"');
    }
  }
  return out;
}

UString TDateHelper::DateText(UStringView pattern, rtl::TDateTime date,
                              const rtl::TFormatSettings& settings) {
  if (date == 0) return {};
  return rtl::FormatDateTime(pattern, date, settings);
}

// =============================================================================================
// Month names

UString TDateHelper::MonthToEnglish(UStringView s) {
  static const std::vector<TUpperRewrite> rewrites = UpperRewrites(kMonthRewrites);
  static const std::vector<TUpperRewrite> germanGuarded = UpperRewrites(kGermanGuarded);
  static const std::vector<TUpperRewrite> german = UpperRewrites(kGerman);

  UString text(s);
  // Every name holds a letter: texts made of digits and punctuation alone (most date texts) have
  // nothing to rewrite.
  const bool mayHoldName = std::any_of(s.begin(), s.end(), [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c >= 0x80;
  });
  if (!mayHoldName) return text;
  // The first pairs of every name the rewriting knows: a text that holds none of them (a memo,
  // a payee, a date with words around it) keeps every letter.
  static const TPairSet firstPairs = [] {
    TPairSet set;
    for (const auto* table : {&rewrites, &germanGuarded, &german})
      for (const TUpperRewrite& r : *table) set.AddFirstPairOf(r.from);
    return set;
  }();
  UString upper = SimpleUpper(s);
  TPairSet pairs(upper);
  if (!pairs.SharesAnyWith(firstPairs)) return text;
  for (const TUpperRewrite& r : rewrites) RewriteFirst(text, upper, pairs, r);
  for (const TUpperRewrite& r : germanGuarded)
    if (upper.find(r.toUpper) == npos) RewriteFirst(text, upper, pairs, r);
  for (const TUpperRewrite& r : german) RewriteFirst(text, upper, pairs, r);
  return text;
}

int TDateHelper::LocateMonth(UStringView s) {
  const UString t = rtl::Trim(rtl::UpperCaseAscii(MonthToEnglish(s)));
  if (t.size() < 3) return 0;
  const rtl::TFormatSettings& fs = rtl::PlatformFormatSettings();
  // A locale without month names leaves the English tables to decide.
  auto startsWithLocale = [&](const UString& name) {
    return !name.empty() && rtl::StartsWith(t, rtl::UpperCaseAscii(name));
  };
  for (size_t i = 0; i < 12; ++i) {
    if (rtl::StartsWith(t, kEnglishShortMonths[i]) || rtl::StartsWith(t, kEnglishLongMonths[i]) ||
        startsWithLocale(fs.ShortMonthNames[i]) || startsWithLocale(fs.LongMonthNames[i]))
      return static_cast<int>(i + 1);
  }
  return 0;
}

bool TDateHelper::HasMonth(UStringView s) {
  const int m = LocateMonth(s);
  return m > 0 && m < 13;
}
