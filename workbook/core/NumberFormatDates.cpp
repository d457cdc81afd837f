// Date and time codes of number formats: the date part of a section becomes a pattern for the
// date-time formatter (tokenized once), elapsed-time brackets, fractions of a second.

#include <algorithm>
#include <cmath>

#include "rtl/DateTime.h"
#include "workbook/core/NumberFormatCompiled.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"

namespace number_format_detail {

namespace {

// Stands in the pattern for the first letter of the month name, which depends on the value.
constexpr char16_t kMonthInitialMark = u'\uE000';

int32_t Len(UStringView s) { return static_cast<int32_t>(s.size()); }

char16_t UpperChar(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}
char16_t LowerChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// `upper` must already be in upper case; `p` is clamped to its length because substr throws past
// the end, so a position beyond the text simply gives false.
bool StartsWithUpper(UStringView upper, int32_t p, UStringView what) {
  return p >= 0 && upper.substr(static_cast<size_t>(std::min(p, Len(upper)))).starts_with(what);
}

// Only `s` is folded, so `what` has to be passed in upper case; a lower-case letter in it would
// never match.
bool StartsWithNoCase(UStringView s, int32_t p, UStringView what) {
  if (p + Len(what) > Len(s)) return false;
  for (int32_t i = 0; i < Len(what); ++i)
    if (UpperChar(s[static_cast<size_t>(p + i)]) != what[static_cast<size_t>(i)]) return false;
  return true;
}

// Whether a run of one or two "m" ending at i is minutes because seconds follow.
bool NextIsSecond(UStringView upper, int32_t i, int32_t count) {
  // Three or more "m" are a month name or initial, so only a run of one or two is open to being
  // minutes.
  if (count != 1 && count != 2) return false;
  const int32_t n = Len(upper);
  while (i < n) {
    const char16_t c = upper[static_cast<size_t>(i)];
    switch (c) {
      case u'S':
        return true;
      // Another date or hour code, or a bracket, met before any "s" settles the run as a month: in
      // "mm/dd ss" the "d" comes first, while in "mm:ss" only the colon lies between.
      case u'[':
      case u']':
      case u'D':
      case u'M':
      case u'Y':
      case u'H':
        return false;
      // Quoted text is jumped over so that an "s" inside it does not count as seconds; with no
      // closing quote the rest is all text and no code can follow.
      case u'"': {
        const size_t close = upper.find(u'"', static_cast<size_t>(i + 1));
        if (close == UStringView::npos) return false;
        i = static_cast<int32_t>(close) + 1;
        break;
      }
      // The escaped character is skipped together with its backslash, since it is text and not a
      // code.
      case u'\\':
        i += 2;
        break;
      default:
        ++i;
        break;
    }
  }
  return false;
}

enum class TLetterCase { Lower, Upper, None };

// `lower` must be a lower-case Latin letter, because its capital is found by subtracting 32. A
// text without that letter gives None, which makes GetAmPmCase leave the typed case alone.
TLetterCase CaseOfFirst(UStringView text, char16_t lower) {
  for (const char16_t c : text) {
    if (c == lower) return TLetterCase::Lower;
    if (c == lower - 32) return TLetterCase::Upper;
  }
  return TLetterCase::None;
}

}  // namespace

/// The letter case of an AM/PM code follows the settings' AM and PM texts.
UString GetAmPmCase(UStringView token, UStringView am, UStringView pm) {
  UString result(token);
  // Without both texts there is no case to follow, so the code goes to capitals, matching the "AM"
  // and "PM" defaults that CompileDateStep puts in.
  if (am.empty() || pm.empty()) {
    for (char16_t& c : result) c = UpperChar(c);
    return result;
  }
  const TLetterCase amCase = CaseOfFirst(am, u'a');
  const TLetterCase pmCase = CaseOfFirst(pm, u'p');
  // The case chosen at an "a" or "p" stays in force for the letters after it, so each "m" follows
  // its own half: with "am" and "PM" as the texts, "AM/PM" becomes "am/PM".
  TLetterCase current = amCase;
  for (char16_t& c : result) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter) continue;
    if (c == u'a' || c == u'A') current = amCase;
    if (c == u'p' || c == u'P') current = pmCase;
    if (current == TLetterCase::Lower) c = LowerChar(c);
    if (current == TLetterCase::Upper) c = UpperChar(c);
  }
  return result;
}

// Reads one elapsed-time bracket at `p`: "[HH]" gives the unit H and two digits. The outputs and
// `p` change only on success, so after false the caller can try the same position as something
// else.
bool CompileElapsedStep(UStringView upper, int32_t& p, char16_t& unit, int32_t& digits) {
  const int32_t n = Len(upper);
  if (p >= n || upper[static_cast<size_t>(p)] != u'[') return false;
  char16_t letter = 0;
  int32_t count = 0;
  int32_t i = p + 1;
  for (; i < n; ++i) {
    const char16_t c = upper[static_cast<size_t>(i)];
    if (c == u']') break;
    if (c != u'H' && c != u'M' && c != u'S') return false;
    // A bracket holds a single unit; "[HM]" is refused as a whole.
    if (letter != 0 && c != letter) return false;
    letter = c;
    ++count;
  }
  // Refuses both a bracket that is never closed and an empty "[]".
  if (i >= n || count == 0) return false;
  unit = letter;
  digits = count;
  p = i + 1;
  return true;
}

// Rewrites the section from `p` into a formatter pattern in `text`, then tokenizes it. `section`
// and `upper` are read at the same index, so they must be the same text in two cases. `afterHours`
// is the caller's word on whether an hour code came just before, which turns a leading "m" into
// minutes. On success `p` stands after the part that was read.
bool CompileDateStep(UStringView section, UStringView upper, const rtl::TFormatSettings& fs,
                     TSettingsProvider& settings, int32_t& p, bool afterHours, TWalkState& state,
                     TDatePattern& pattern) {
  const int32_t start = p;
  const int32_t n = Len(section);
  const rtl::TFormatSettings* dateFs = &fs;
  UString text;
  bool consumed = false;
  int32_t fracDigits = 0;
  bool done = false;
  while (p < n && !done) {
    // A regional bracket may replace `dateFs` for what follows. When the call returns true it must
    // have moved `p`, as nothing else does before the loop goes round again.
    if (section[static_cast<size_t>(p)] == u'[' &&
        CheckRegionalSettings(section, p, text, true, dateFs, settings))
      continue;
    const char16_t c = upper[static_cast<size_t>(p)];
    const char16_t w = section[static_cast<size_t>(p)];
    if (c == u'D' || c == u'Y' || (c == u'M' && !afterHours)) state.HasDate = true;
    if (c == u'H' || c == u'S' || (c == u'M' && afterHours)) state.HasTime = true;
    if (c == u'H') afterHours = true;
    switch (c) {
      case u'M': {
        int32_t end = p;
        while (end < n && upper[static_cast<size_t>(end)] == u'M') ++end;
        const int32_t k = end - p;
        // Minutes are written as "n" so the tokenizer need not decide again. In "yyyy-mm-dd
        // hh:mm:ss" the first "mm" meets a "d" and stays a month, while the second follows "hh".
        // The flag is then cleared, so a later "m" is a month again unless seconds follow it.
        if (afterHours || NextIsSecond(upper, end, k)) {
          text.append(static_cast<size_t>(k), u'n');
          afterHours = false;
        } else if (k == 5) {
          // Five "m" ask for the month's first letter, for which the formatter's pattern has no
          // letter code; the mark becomes a MonthInitial token in TokenizeDatePattern.
          text.push_back(kMonthInitialMark);
        } else {
          text.append(static_cast<size_t>(k), u'm');
        }
        p = end;
        consumed = true;
        break;
      }
      case u'A': {
        int32_t length = 0;
        if (StartsWithUpper(upper, p, u"AM/PM"))
          length = 5;
        else if (StartsWithUpper(upper, p, u"A/P"))
          length = 3;
        if (length == 0) {
          // The letter goes in without quotes, so a run of three or four "a" can still reach
          // TokenizeDatePattern as a day name code.
          text.push_back(w);
          ++p;
          break;
        }
        const size_t hour = text.find_last_of(u"Hh");
        if (hour != UString::npos) {
          if (hour > 0 && text[hour - 1] == u'H') text[hour - 1] = u'h';
          text[hour] = u'h';
        }
        // The token is recased by `dateFs`, which an earlier regional bracket may have switched,
        // and its two halves are later shown exactly as written here.
        text += GetAmPmCase(section.substr(static_cast<size_t>(p), static_cast<size_t>(length)),
                            dateFs->TimeAMString, dateFs->TimePMString);
        p += length;
        consumed = true;
        break;
      }
      case u'H':
        text.push_back(u'H');
        ++p;
        consumed = true;
        break;
      case u'F':
      case u'Z':
      case u'T':
      case u'G':
        // "T", "G" and "Z" are codes of their own to TokenizeDatePattern; the quotes keep these
        // letters as plain text in their typed case.
        text.push_back(u'"');
        text.push_back(w);
        text.push_back(u'"');
        ++p;
        break;
      case u'\\':
        // The escaped character is quoted so that it is not read as a code: \d becomes "d" in
        // quotes. A backslash at the very end adds nothing.
        if (p + 1 < n) {
          const char16_t next = section[static_cast<size_t>(p + 1)];
          text.push_back(u'"');
          text.push_back(next);
          text.push_back(u'"');
          if (next == u'"') text.push_back(u'"');
        }
        p += 2;
        break;
      case u'D':
      case u'Y':
      case u'S':
        text.push_back(LowerChar(w));
        ++p;
        consumed = true;
        break;
      case u'"': {
        const size_t close = section.find(u'"', static_cast<size_t>(p + 1));
        // An unclosed quote takes the rest of the section and is copied still open;
        // TokenizeDatePattern reads it the same way.
        const size_t end = close == UStringView::npos ? section.size() : close + 1;
        text.append(section.substr(static_cast<size_t>(p), end - static_cast<size_t>(p)));
        p = static_cast<int32_t>(end);
        break;
      }
      case u'[':
        // A bracket that is not a regional one ends the date part, and `p` is left on it for the
        // caller.
        done = true;
        break;
      case u'.':
        // After a date or time code a point ends this step, because RenderDatePattern appends the
        // fraction digits behind all the tokens and nothing may follow them in the same pattern. A
        // point without zeros ends it too: "dd.mm" stops after the point and leaves "mm" for
        // another step.
        if (state.HasDate || state.HasTime) {
          text.push_back(u'"');
          if (p + 1 < n && section[static_cast<size_t>(p + 1)] == u'0')
            text.push_back(settings.Current().DecimalSeparator);
          else
            text.push_back(u'.');
          text.push_back(u'"');
          ++p;
          while (p < n && section[static_cast<size_t>(p)] == u'0') {
            // Milliseconds are the finest fraction shown; further zeros are consumed but not
            // counted, so "ss.00000" has three digits.
            if (fracDigits < 3) ++fracDigits;
            ++p;
          }
          consumed = true;
          done = true;
          break;
        }
        text.push_back(w);
        ++p;
        break;
      case u'_':
        // The underscore asks for a gap as wide as the next character; one space stands for it and
        // that character is dropped.
        text.push_back(u' ');
        p += 2;
        break;
      case u'*':
        // The fill character after "*" is written once, with no repeating to a column width.
        if (p + 1 < n) text.push_back(section[static_cast<size_t>(p + 1)]);
        p += 2;
        break;
      default:
        // If the section itself holds the mark's character, quotes keep it text instead of a month
        // initial.
        if (w == kMonthInitialMark) {
          text.push_back(u'"');
          text.push_back(w);
          text.push_back(u'"');
        } else {
          text.push_back(w);
        }
        ++p;
        break;
    }
  }
  // The two-character steps above can pass the end when their second character is missing.
  if (p > n) p = n;
  // No date or time code was met, so the text gathered is dropped, `p` goes back and `pattern`
  // stays untouched.
  if (!consumed) {
    p = start;
    return false;
  }
  pattern.FracDigits = fracDigits;
  // Only the pointer is kept, so these settings must outlive the pattern: RenderDatePattern reads
  // them through it.
  pattern.Fs = dateFs;
  pattern.Empty = text.empty() && fracDigits == 0;
  // The defaults go into a copy, leaving the shared settings alone; the two texts are stored in
  // the pattern because the settings behind `Fs` may still have them empty when it is rendered.
  rtl::TFormatSettings formatterFs = *dateFs;
  if (formatterFs.TimeAMString.empty()) formatterFs.TimeAMString = u"AM";
  if (formatterFs.TimePMString.empty()) formatterFs.TimePMString = u"PM";
  pattern.AM = formatterFs.TimeAMString;
  pattern.PM = formatterFs.TimePMString;
  // The formatter runs on the pattern and one space, which is then cut: an unclosed quote at the
  // end keeps its text that way.
  text.push_back(u' ');
  TokenizeDatePattern(text, formatterFs, pattern.Tokens);
  // Neighbouring literals are merged, so the added space is the last character of the last token.
  // When the pattern ends in a code, that leaves an empty literal, which renders as nothing.
  if (!pattern.Tokens.empty() && pattern.Tokens.back().Kind == TDateTokenKind::Literal &&
      !pattern.Tokens.back().Text.empty())
    pattern.Tokens.back().Text.pop_back();
  // This flag makes RenderDatePattern round to the second even when no fraction digits are shown.
  for (const TDateToken& token : pattern.Tokens)
    if (token.Kind == TDateTokenKind::Second || token.Kind == TDateTokenKind::Second2)
      pattern.ShowsSeconds = true;
  return true;
}

// ---------------------------------------------------------------- the formatter

namespace {

// Counts the letters of a run in either case; `upper` must be a capital, and the result is 0 when
// the character at `i` is a different one.
int32_t RunLength(UStringView s, int32_t i, char16_t upper) {
  int32_t j = i;
  while (j < Len(s) && UpperChar(s[static_cast<size_t>(j)]) == upper) ++j;
  return j - i;
}

// Joins text to a literal already at the end, so a run of plain characters costs one token. A new
// token keeps its default Kind, which the merge relies on being Literal.
void PushLiteral(std::vector<TDateToken>& tokens, UStringView text) {
  if (text.empty()) return;
  if (!tokens.empty() && tokens.back().Kind == TDateTokenKind::Literal) {
    tokens.back().Text.append(text);
    return;
  }
  TDateToken token;
  token.Text = UString(text);
  tokens.push_back(std::move(token));
}

void Push(std::vector<TDateToken>& tokens, TDateTokenKind kind) {
  TDateToken token;
  token.Kind = kind;
  tokens.push_back(std::move(token));
}

// Whether an hour code is written 1 to 12: the first "a" outside quotes after it, before the next
// "h", starts an am/pm, a/p or ampm code.
bool HourIsTwelve(UStringView pattern, int32_t i) {
  const int32_t n = Len(pattern);
  while (i < n) {
    const char16_t c = pattern[static_cast<size_t>(i)];
    if (c == u'"' || c == u'\'') {
      const size_t close = pattern.find(c, static_cast<size_t>(i + 1));
      if (close == UStringView::npos) return false;
      i = static_cast<int32_t>(close) + 1;
      continue;
    }
    const char16_t u = UpperChar(c);
    // Another hour code has its own am/pm search, so this one is on the 24-hour clock.
    if (u == u'H') return false;
    if (u == u'A')
      return StartsWithNoCase(pattern, i, u"AM/PM") || StartsWithNoCase(pattern, i, u"A/P") ||
             StartsWithNoCase(pattern, i, u"AMPM");
    ++i;
  }
  return false;
}

}  // namespace

// Appends to `tokens` without clearing it, because codes that stand for a whole format of the
// settings call it again with that format. `depth` counts those calls: at 2 such codes add nothing
// more, so a setting that names itself cannot recurse for ever.
void TokenizeDatePattern(UStringView pattern, const rtl::TFormatSettings& fs,
                         std::vector<TDateToken>& tokens, int depth) {
  const int32_t n = Len(pattern);
  char16_t lastToken = 0;
  int32_t i = 0;
  while (i < n) {
    const char16_t ch = pattern[static_cast<size_t>(i)];
    char16_t token = UpperChar(ch);
    if (token >= u'A' && token <= u'Z') {
      // An "m" whose last letter code was an hour is minutes. Separators do not touch `lastToken`,
      // so the colon in "h:mm" does not matter, and after the minutes it holds "N", so a further
      // "m" is a month.
      if (token == u'M' && lastToken == u'H') token = u'N';
      lastToken = token;
    }
    switch (token) {
      case u'"':
      case u'\'': {
        // A quoted text ends at the same kind of quote that opened it, so an apostrophe may stand
        // inside double quotes.
        const size_t close = pattern.find(ch, static_cast<size_t>(i + 1));
        const size_t end = close == UStringView::npos ? pattern.size() : close;
        PushLiteral(tokens,
                    pattern.substr(static_cast<size_t>(i + 1), end - static_cast<size_t>(i + 1)));
        i = close == UStringView::npos ? n : static_cast<int32_t>(close) + 1;
        break;
      }
      case u'A':
        if (StartsWithNoCase(pattern, i, u"AM/PM")) {
          TDateToken t;
          t.Kind = TDateTokenKind::AmPmHalves;
          // The halves are copied from the pattern, which keeps the case GetAmPmCase gave them;
          // "ampm" below takes the texts of the settings at rendering time instead.
          t.Text = UString(pattern.substr(static_cast<size_t>(i), 2));
          t.Text2 = UString(pattern.substr(static_cast<size_t>(i + 3), 2));
          tokens.push_back(std::move(t));
          i += 5;
        } else if (StartsWithNoCase(pattern, i, u"A/P")) {
          TDateToken t;
          t.Kind = TDateTokenKind::AmPmHalves;
          t.Text = UString(pattern.substr(static_cast<size_t>(i), 1));
          t.Text2 = UString(pattern.substr(static_cast<size_t>(i + 2), 1));
          tokens.push_back(std::move(t));
          i += 3;
        } else if (StartsWithNoCase(pattern, i, u"AMPM")) {
          Push(tokens, TDateTokenKind::AmPmSettings);
          i += 4;
        } else if (StartsWithNoCase(pattern, i, u"AAAA")) {
          // The longer run is tested first; otherwise "aaaa" would be read as a short day name and
          // a stray letter.
          Push(tokens, TDateTokenKind::DayNameLong);
          i += 4;
        } else if (StartsWithNoCase(pattern, i, u"AAA")) {
          Push(tokens, TDateTokenKind::DayNameShort);
          i += 3;
        } else {
          PushLiteral(tokens, pattern.substr(static_cast<size_t>(i), 1));
          ++i;
        }
        break;
      case u'C': {
        ++i;
        if (depth >= 2) break;
        TokenizeDatePattern(fs.ShortDateFormat, fs, tokens, depth + 1);
        // The time half is shown only when the time is not midnight. The token is reached by
        // index, as the pushes that follow can reallocate the vector, and its Skip is filled in
        // last, when the end of the time tokens is known.
        const size_t at = tokens.size();
        Push(tokens, TDateTokenKind::IfTime);
        PushLiteral(tokens, u" ");
        TokenizeDatePattern(fs.LongTimeFormat, fs, tokens, depth + 1);
        tokens[at].Skip = static_cast<int32_t>(tokens.size());
        break;
      }
      case u'D': {
        // One to four letters give the day number or name; five give the short date format of the
        // settings, six or more the long one.
        const int32_t k = RunLength(pattern, i, u'D');
        i += k;
        if (k == 1)
          Push(tokens, TDateTokenKind::Day);
        else if (k == 2)
          Push(tokens, TDateTokenKind::Day2);
        else if (k == 3)
          Push(tokens, TDateTokenKind::DayNameShort);
        else if (k == 4)
          Push(tokens, TDateTokenKind::DayNameLong);
        else if (depth < 2)
          TokenizeDatePattern(k == 5 ? fs.ShortDateFormat : fs.LongDateFormat, fs, tokens,
                              depth + 1);
        break;
      }
      case u'E': {
        const int32_t k = RunLength(pattern, i, u'E');
        i += k;
        Push(tokens, k == 1 ? TDateTokenKind::EraYear : TDateTokenKind::EraYear2);
        break;
      }
      case u'G':
        i += RunLength(pattern, i, u'G');  // era names: the Gregorian calendar has none
        break;
      case u'H': {
        const int32_t k = RunLength(pattern, i, u'H');
        TDateToken t;
        t.Kind = k == 1 ? TDateTokenKind::Hour : TDateTokenKind::Hour2;
        // The search starts behind the run, since the first "h" it met would end it at once: "h:mm
        // am/pm" finds its "a" and uses the 12-hour clock.
        t.Hour12 = HourIsTwelve(pattern, i + k);
        tokens.push_back(std::move(t));
        i += k;
        break;
      }
      case u'M': {
        const int32_t k = RunLength(pattern, i, u'M');
        i += k;
        Push(tokens, k == 1   ? TDateTokenKind::Month
                     : k == 2 ? TDateTokenKind::Month2
                     : k == 3 ? TDateTokenKind::MonthNameShort
                              : TDateTokenKind::MonthNameLong);
        break;
      }
      case u'N': {
        // A run of "m" read as minutes counts "m" letters; a run of "n" counts "n" letters.
        const int32_t k = RunLength(pattern, i, UpperChar(ch));
        i += k;
        Push(tokens, k == 1 ? TDateTokenKind::Minute : TDateTokenKind::Minute2);
        break;
      }
      case u'S': {
        const int32_t k = RunLength(pattern, i, u'S');
        i += k;
        Push(tokens, k == 1 ? TDateTokenKind::Second : TDateTokenKind::Second2);
        break;
      }
      case u'T': {
        const int32_t k = RunLength(pattern, i, u'T');
        i += k;
        if (depth < 2)
          TokenizeDatePattern(k == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, fs, tokens,
                              depth + 1);
        break;
      }
      case u'Y': {
        const int32_t k = RunLength(pattern, i, u'Y');
        i += k;
        // One or two letters show two digits of the year, three or more show four.
        Push(tokens, k <= 2 ? TDateTokenKind::Year2 : TDateTokenKind::Year4);
        break;
      }
      case u'Z': {
        const int32_t k = RunLength(pattern, i, u'Z');
        i += k;
        Push(tokens, k <= 2 ? TDateTokenKind::Msec : TDateTokenKind::Msec3);
        break;
      }
      case u'/':
        // The slash is a placeholder for the separator of the settings; a zero separator means
        // none is written. The colon works the same way.
        if (fs.DateSeparator != 0) PushLiteral(tokens, UStringView(&fs.DateSeparator, 1));
        ++i;
        break;
      case u':':
        if (fs.TimeSeparator != 0) PushLiteral(tokens, UStringView(&fs.TimeSeparator, 1));
        ++i;
        break;
      default:
        if (ch == kMonthInitialMark) {
          Push(tokens, TDateTokenKind::MonthInitial);
        } else {
          PushLiteral(tokens, UStringView(&ch, 1));
        }
        ++i;
        break;
    }
  }
}

namespace {

// Month and DayOfWeek count from 1, which is what Name expects, and day 1 is Sunday.
struct TDateParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Msec = 0, DayOfWeek = 0;
  bool Midnight = true;
};

// Days since 1 March of year 0 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // Moves the origin from 1 January 1970 to 1 March of year 0. With years starting in March the
  // leap day falls at the end, so month lengths follow one formula.
  z += 719468;
  // Eras are the 400-year cycles of 146097 days; the adjustment makes the division round down for
  // negative days as well.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For z = 0 on entry the day of the year is 306, giving month 10
  // here, which the lines below turn into 1 January 1970.
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March year that began before them, so they take the next
  // number.
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

TDateParts Decode(rtl::TDateTime date) {
  TDateParts parts;
  // The upper bound is the day after 31 December 9999. Dates outside the range are left to the
  // library's own decoding.
  if (date >= 0 && date < 2958466.0) {
    // Rounded to the millisecond first, so a hair below midnight is the next day.
    const int64_t ms = static_cast<int64_t>(std::llround(date * 86400000.0));
    const int64_t days = ms / 86400000;
    const int64_t msOfDay = ms % 86400000;
    CivilFromDays(days - 25569, parts.Year, parts.Month, parts.Day);  // 30 December 1899
    // Day 1 is 31 December 1899, a Sunday: (1 + 6) % 7 + 1 = 1.
    parts.DayOfWeek = static_cast<int>((days + 6) % 7) + 1;
    parts.Hour = static_cast<int>(msOfDay / 3600000);
    parts.Minute = static_cast<int>(msOfDay / 60000 % 60);
    parts.Second = static_cast<int>(msOfDay / 1000 % 60);
    parts.Msec = static_cast<int>(msOfDay % 1000);
  } else {
    rtl::DecodeDate(date, parts.Year, parts.Month, parts.Day);
    rtl::DecodeTime(date, parts.Hour, parts.Minute, parts.Second, parts.Msec);
    parts.DayOfWeek = rtl::DayOfWeek(date);
  }
  parts.Midnight = parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0 && parts.Msec == 0;
  return parts;
}

// `width` is a minimum: shorter numbers are padded with zeros after the sign, longer ones are
// written in full.
void AppendNumber(UString& out, int64_t value, int width) {
  char16_t buffer[24];
  int n = 0;
  const bool negative = value < 0;
  // Adding 1 before negating keeps the smallest 64-bit value from overflowing.
  uint64_t v = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  do {
    buffer[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) out.push_back(u'-');
  for (int i = n; i < width; ++i) out.push_back(u'0');
  while (n > 0) out.push_back(buffer[--n]);
}

// `index` counts from 1. Anything out of range gives an empty text, a static one so that the
// returned reference stays valid.
const UString& Name(const UString* names, int count, int index) {
  static const UString empty;
  if (index < 1 || index > count) return empty;
  return names[index - 1];
}

}  // namespace

// Appends to `out` and decodes the date once for all tokens. No rounding to the shown seconds
// happens here, so the caller must have done it.
void FormatDateTokens(const std::vector<TDateToken>& tokens, rtl::TDateTime date,
                      const rtl::TFormatSettings& fs, UString& out) {
  const TDateParts d = Decode(date);
  const size_t count = tokens.size();
  for (size_t i = 0; i < count; ++i) {
    const TDateToken& t = tokens[i];
    switch (t.Kind) {
      case TDateTokenKind::Literal:
        out += t.Text;
        break;
      case TDateTokenKind::Day:
        AppendNumber(out, d.Day, 0);
        break;
      case TDateTokenKind::Day2:
        AppendNumber(out, d.Day, 2);
        break;
      case TDateTokenKind::DayNameShort:
        out += Name(fs.ShortDayNames.data(), 7, d.DayOfWeek);
        break;
      case TDateTokenKind::DayNameLong:
        out += Name(fs.LongDayNames.data(), 7, d.DayOfWeek);
        break;
      case TDateTokenKind::Month:
        AppendNumber(out, d.Month, 0);
        break;
      case TDateTokenKind::Month2:
        AppendNumber(out, d.Month, 2);
        break;
      case TDateTokenKind::MonthNameShort:
        out += Name(fs.ShortMonthNames.data(), 12, d.Month);
        break;
      case TDateTokenKind::MonthNameLong:
        out += Name(fs.LongMonthNames.data(), 12, d.Month);
        break;
      case TDateTokenKind::MonthInitial: {
        const UString& name = Name(fs.LongMonthNames.data(), 12, d.Month);
        if (!name.empty()) out.push_back(name[0]);
        break;
      }
      case TDateTokenKind::Year2:
        AppendNumber(out, d.Year % 100, 2);
        break;
      case TDateTokenKind::Year4:
      case TDateTokenKind::EraYear:
        AppendNumber(out, d.Year, t.Kind == TDateTokenKind::Year4 ? 4 : 0);
        break;
      case TDateTokenKind::EraYear2:
        AppendNumber(out, d.Year % 100, 2);
        break;
      case TDateTokenKind::Hour:
      case TDateTokenKind::Hour2: {
        int hour = d.Hour;
        if (t.Hour12) {
          // Hours 0 and 12 both show as 12, and 13 as 1.
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        AppendNumber(out, hour, t.Kind == TDateTokenKind::Hour2 ? 2 : 0);
        break;
      }
      case TDateTokenKind::Minute:
        AppendNumber(out, d.Minute, 0);
        break;
      case TDateTokenKind::Minute2:
        AppendNumber(out, d.Minute, 2);
        break;
      case TDateTokenKind::Second:
        AppendNumber(out, d.Second, 0);
        break;
      case TDateTokenKind::Second2:
        AppendNumber(out, d.Second, 2);
        break;
      case TDateTokenKind::Msec:
        AppendNumber(out, d.Msec, 0);
        break;
      case TDateTokenKind::Msec3:
        AppendNumber(out, d.Msec, 3);
        break;
      case TDateTokenKind::AmPmHalves:
        out += d.Hour < 12 ? t.Text : t.Text2;
        break;
      case TDateTokenKind::AmPmSettings:
        out += d.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
        break;
      case TDateTokenKind::IfTime:
        // The loop's own increment then lands on the first token behind the time part.
        if (d.Midnight) i = static_cast<size_t>(t.Skip) - 1;
        break;
    }
  }
}

// Changes `date` to the rounded time and returns the fraction in units of the last shown digit, so
// the whole seconds and the fraction come from one rounding.
int64_t RoundToShownSeconds(rtl::TDateTime& date, int32_t digits) {
  // The shown fraction of a second (or the second itself) is rounded once, at its own precision,
  // and a carry goes on into the seconds and minutes (05.996 with two digits shows 06.00).
  static constexpr int64_t kPowers[] = {1, 10, 100, 1000};
  const int64_t unitsPerSecond = kPowers[std::clamp(digits, 0, 3)];
  // In a negative date the time of day still counts forward while the number moves away from zero:
  // -1.25 is 06:00 of day -1. So the fraction is taken by size and put back with the sign of the
  // date.
  const double whole = std::trunc(date);
  const double dayFraction = std::fabs(date - whole);
  int64_t units = std::llround(dayFraction * 86400.0 * static_cast<double>(unitsPerSecond));
  const int64_t unitsPerDay = 86400 * unitsPerSecond;
  // A full day of units would move a negative date to the day before, so it is held at the last
  // unit; a positive date rolls over to the next midnight.
  if (units >= unitsPerDay && date < 0) units = unitsPerDay - 1;
  const double rounded = static_cast<double>(units) / static_cast<double>(unitsPerDay);
  date = date < 0 ? whole - rounded : whole + rounded;
  return units % unitsPerSecond;
}

// Returns false, with `out` untouched, when the serial is no valid date in the chosen date system.
bool RenderDatePattern(const TDatePattern& pattern, double serial, bool dates1904, UString& out) {
  double d = serial;
  // Under the 1904 system a negative serial is shown by its size; otherwise it is refused on the
  // next line.
  if (d < 0 && dates1904) d = -d;
  if (d < 0 || !TVzDateTime::IsValidDate(dates1904, d)) return false;
  rtl::TDateTime date = TVzDateTime::FromOADate(dates1904, d);
  if (pattern.Empty) return true;
  int64_t fraction = 0;
  const int digits = pattern.FracDigits;
  // Rounding must come before the tokens are written so that a carry reaches them. Without seconds
  // in the pattern it is left out, and 10:59:59.7 through "h:mm" stays 10:59.
  if (digits > 0 || pattern.ShowsSeconds) fraction = RoundToShownSeconds(date, digits);
  const rtl::TFormatSettings& fs = *pattern.Fs;
  // The settings are copied only when they lack one of the texts, and the pair kept at compile
  // time is put in.
  if (fs.TimeAMString.empty() || fs.TimePMString.empty()) {
    rtl::TFormatSettings withAmPm = fs;
    withAmPm.TimeAMString = pattern.AM;
    withAmPm.TimePMString = pattern.PM;
    FormatDateTokens(pattern.Tokens, date, withAmPm, out);
  } else {
    FormatDateTokens(pattern.Tokens, date, fs, out);
  }
  // Padding to `digits` keeps leading zeros: 7 hundredths are written "07".
  if (digits > 0) AppendNumber(out, fraction, digits);
  return true;
}

// `digits` is the minimum width of the count, and a `unitsPerSecond` of 0 turns the rounding off.
// A unit other than "H" or "M" is taken as seconds.
void RenderElapsed(char16_t unit, int32_t digits, double d, bool dates1904, UString& out,
                   int32_t unitsPerSecond) {
  if (unit == u'S' && unitsPerSecond > 0 && std::isfinite(d)) {
    // Whole seconds counted from the rounded units, so no binary fraction can cost one.
    const double units = std::round(std::fabs(d) * 86400.0 * unitsPerSecond);
    // With 10 units per second, 59.96 seconds become 600 units and count as 60.
    const double seconds = std::floor(units / unitsPerSecond);
    // The bound lies just under the 64-bit limit, so the cast below cannot overflow.
    if (!(seconds < 9.2e18)) {
      out.append(kHashes);
      return;
    }
    int64_t count = static_cast<int64_t>(seconds);
    // Under the 1904 system the count is written without a minus sign.
    if (!dates1904 && d < 0) count = -count;
    AppendNumber(out, count, digits);
    return;
  }
  if (unitsPerSecond > 0 && std::isfinite(d)) {
    // 47:59:59.6 through "[h]:mm:ss" shows its seconds as 00 of the next minute and hour, so the
    // hours count the rounded time too (48:00:00).
    const double units = 86400.0 * unitsPerSecond;
    const double rounded = std::round(std::fabs(d) * units) / units;
    d = d < 0 ? -rounded : rounded;
  }
  double v = unit == u'H' ? d * 24 : unit == u'M' ? d * 1440 : d * 86400;
  const double sign = v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0);
  if (unit != u'S') {
    // A count a hair below a whole hour or minute is pushed up when the clock shows :00.
    const double r = sign * (std::fabs(v) + 1.0 / 86400);
    // The clock is decoded only if the small push crosses a whole number. 2.9999999 hours is 0.36
    // ms short of three, Decode rounds it to 3:00 and the count becomes 3; 2.99999 hours still
    // reads 2:59 and stays 2.
    if (sign * std::floor(std::fabs(v)) != sign * std::floor(std::fabs(r))) {
      rtl::TDateTime date = 0;
      if (TVzDateTime::TryFromOADate(false, date, d)) {
        const TDateParts parts = Decode(date);
        if ((unit == u'H' ? parts.Minute : parts.Second) == 0) v = r;
      }
    }
  }
  const double magnitude = std::floor(std::fabs(v));
  // 64-bit counts: seconds near the last date pass 2^31.
  if (!(magnitude < 9.2e18)) {
    out.append(kHashes);
    return;
  }
  int64_t count = static_cast<int64_t>(magnitude);
  if (!dates1904 && v < 0) count = -count;
  AppendNumber(out, count, digits);
}

}  // namespace number_format_detail
