/*
 * Splits a number format text into its sections at semicolons and picks the one that applies to a
 * value. The constructor parses once, storing each section's text and the position of its
 * bracketed condition; a section containing "@" ends up in the last slot. Lookups are const:
 * GetSection goes through FindSection to GetTargetedSection, which evaluates the conditions
 * against the value again and otherwise falls back on the sign rules. Positions index FFormat, so
 * the text must stay as it was parsed.
 */
#include "workbook/core/FormatSections.h"

#include <algorithm>

#include "rtl/NumberText.h"

namespace {

int32_t Len(UStringView s) { return static_cast<int32_t>(s.size()); }

// Condition numbers are written with "." whatever the user's culture.
const rtl::TFormatSettings& InvariantNumbers() {
  static const rtl::TFormatSettings settings = [] {
    rtl::TFormatSettings fs = rtl::TFormatSettings::EnglishUS();
    fs.DecimalSeparator = u'.';
    fs.ThousandSeparator = u',';
    return fs;
  }();
  return settings;
}

}  // namespace

TFormatSections::TFormatSections(UStringView format) : FFormat(format) {
  if (!FFormat.empty()) ParseSections();
}

UString TFormatSections::FormatSubstring(UStringView s, int32_t start, int32_t len) {
  if (start < 0) start = 0;
  if (start >= Len(s) || len <= 0) return UString();
  return UString(
      s.substr(static_cast<size_t>(start), static_cast<size_t>(std::min(len, Len(s) - start))));
}

// The result counts from `start`, not from the beginning of `s`, so callers can use it as a length
// or must add `start` back: "]" in "[<5]0" from 1 gives 2.
int32_t TFormatSections::FindFrom(UStringView sub, UStringView s, int32_t start) {
  if (start < 0 || start > Len(s)) return -1;
  const size_t at = s.find(sub, static_cast<size_t>(start));
  if (at == UStringView::npos) return -1;
  return static_cast<int32_t>(at) - start;
}

// `pos` is the first character after the operator. Everything up to the next "]" must parse as one
// number; a missing bracket or other text leaves `failed` set.
double TFormatSections::GetconditionNumber(UStringView format, int32_t pos, bool& failed) {
  failed = true;
  const int32_t length = FindFrom(u"]", format, pos);
  if (length < 0) return 0;
  double value = 0;
  if (!rtl::TryStrToFloat(format.substr(static_cast<size_t>(pos), static_cast<size_t>(length)),
                          value, InvariantNumbers()))
    return 0;
  failed = false;
  return value;
}

// `pos` is just after the "[". False means the bracket holds no condition, as with "[Red]", and
// says nothing about `value`. `dropSign` applies to values that match, `dropSignInOther` to those
// that fall to the other section of a two-section format.
bool TFormatSections::EvalCondition(int32_t pos, double value, bool& matches, bool& dropSign,
                                    bool& dropSignInOther) const {
  matches = dropSign = dropSignInOther = false;
  // The shortest condition, such as "=1]", needs three characters from `pos`, which also makes
  // reading `next` in range.
  if (Len(FFormat) <= pos + 2) return false;
  const char16_t op = FFormat[static_cast<size_t>(pos)];
  const char16_t next = FFormat[static_cast<size_t>(pos + 1)];
  enum class Op { Eq, Lt, Le, Ne, Gt, Ge } kind;
  int32_t skip = 1;
  switch (op) {
    case u'=':
      kind = Op::Eq;
      break;
    case u'<':
      if (next == u'=') {
        kind = Op::Le;
        skip = 2;
      } else if (next == u'>') {
        kind = Op::Ne;
        skip = 2;
      } else {
        kind = Op::Lt;
      }
      break;
    case u'>':
      if (next == u'=') {
        kind = Op::Ge;
        skip = 2;
      } else {
        kind = Op::Gt;
      }
      break;
    default:
      return false;
  }
  bool failed = false;
  const double n = GetconditionNumber(FFormat, pos + skip, failed);
  if (failed) return false;
  switch (kind) {
    case Op::Eq:
      matches = value == n;
      dropSign = true;
      break;
    case Op::Lt:
      matches = value < n;
      // With a bound of 0 or less, all matching values but a possible 0 are negative, so the
      // section implies the sign. "[<100]" also takes positive values and must keep it.
      dropSign = n <= 0;
      dropSignInOther = true;
      break;
    case Op::Le:
      matches = value <= n;
      dropSign = n <= 0;
      dropSignInOther = true;
      break;
    case Op::Ne:
      matches = value != n;
      dropSignInOther = true;
      break;
    case Op::Gt:
      matches = value > n;
      // Here the values that fail are the ones at or below the bound: after "[>0]" they are never
      // positive, after "[>100]" they may be 50 or -50.
      dropSignInOther = n <= 0;
      break;
    case Op::Ge:
      matches = value >= n;
      dropSignInOther = n <= 0;
      break;
  }
  return true;
}

void TFormatSections::ParseSections() {
  const int32_t length = Len(FFormat);
  bool inQuote = false;
  int32_t k = 0;
  int32_t s = 0;
  int32_t i = 0;
  while (i < length) {
    const char16_t c = FFormat[static_cast<size_t>(i)];
    if (inQuote) {
      if (c == u'"') inQuote = false;
      ++i;
      continue;
    }
    switch (c) {
      case u'"':
        inQuote = true;
        ++i;
        break;
      case u'*':
      case u'_':
      case u'\\':
        // Skips the character after the marker too, so an escaped semicolon or quote does not act
        // as one. `i` may pass the end by one, hence the tail is cut with `length`.
        i += 2;
        break;
      case u'[': {
        bool matches = false, dropSign = false, dropOther = false;
        // The value 0.0 is a dummy: only whether the condition parses matters here. The stored
        // position is at least 1, which lets 0 mean "no condition".
        if (EvalCondition(i + 1, 0.0, matches, dropSign, dropOther))
          FSections[static_cast<size_t>(k)].ConditionStart = i + 1;
        const int32_t close = FindFrom(u"]", FFormat, i);
        // Jumps past the whole bracket, so semicolons inside it do not split; an unclosed bracket
        // swallows the rest of the text.
        i = close < 0 ? length : i + close + 1;
        break;
      }
      case u';':
        if (i > s)
          FSections[static_cast<size_t>(k)].SectionText = FormatSubstring(FFormat, s, i - s);
        ++k;
        FSectionCount = k;
        if (k >= kMaxSections) {
          MakeAtSectionLast();
          return;
        }
        s = i + 1;
        ++i;
        break;
      default:
        ++i;
        break;
    }
  }
  if (length > s)
    FSections[static_cast<size_t>(k)].SectionText = FormatSubstring(FFormat, s, length - s);
  // Text ending in a semicolon counts an empty last section: "0;" has two.
  FSectionCount = k + 1;
  MakeAtSectionLast();
}

void TFormatSections::MakeAtSectionLast() {
  const int32_t limit = std::min(FSectionCount, 3);
  for (int32_t k = 0; k < limit; ++k) {
    const UString& text = FSections[static_cast<size_t>(k)].SectionText;
    if (!text.empty() && text.find(u'@') != UString::npos) {
      // Copy first, because the loop below clears slot `k` as well. "0;@" becomes "0", two empty
      // slots and "@", with a count of 4; sections written after the "@" one are dropped.
      FSections[3] = FSections[static_cast<size_t>(k)];
      FFormatsNumbers[3] = true;
      for (int32_t j = k; j <= 2; ++j) {
        FFormatsNumbers[static_cast<size_t>(j)] = false;
        FSections[static_cast<size_t>(j)] = TFormatSection::Create();
      }
      FSectionCount = 4;
      return;
    }
    FFormatsNumbers[static_cast<size_t>(k)] = true;
  }
}

// Chooses by sign when no condition matched. An entry with a value marks a section whose condition
// failed, a null one a section without a condition.
int32_t TFormatSections::GetNegativeSignNotFound(const std::array<TResultCondition, 4>& entries,
                                                 double value, bool& dropSign) const {
  const int32_t count = FSectionCount;
  dropSign = false;
  // A NaN compares false everywhere and so lands on the first section.
  if (entries[0].IsNull() &&
      (value > 0 || count <= 1 || (value == 0 && count <= 2) || value != value))
    return 0;
  if (entries[1].IsNull() && (value < 0 || count <= 2) && FFormatsNumbers[1]) {
    // The second of two sections may also receive positive values when the first has a condition,
    // so that condition decides: for -5, "[>100]0;0" keeps the sign while "0;0" drops it.
    dropSign = (count == 2 && entries[0].HasValue()) ? entries[0].DropSignInOther : true;
    return 1;
  }
  int32_t index = entries[2].IsNull() ? 2 : 3;
  // Slots emptied for an "@" section take no numbers, so -5 in "0;@" returns to the first section
  // with its sign kept.
  if (!FFormatsNumbers[static_cast<size_t>(index)]) index = 0;
  return index;
}

int32_t TFormatSections::GetTargetedSection(bool& dropSign, double value) const {
  std::array<TResultCondition, 4> entries{};
  dropSign = false;
  // Conditions are tried in order and the first match wins: 7 in "[<5]0;[<10]0.0;0.00" fails the
  // first and takes the second.
  for (int32_t i = 0; i < FSectionCount; ++i) {
    const TFormatSection& section = FSections[static_cast<size_t>(i)];
    if (section.ConditionStart == 0) continue;
    bool matches = false, sectionDrop = false, dropOther = false;
    if (!EvalCondition(section.ConditionStart, value, matches, sectionDrop, dropOther)) continue;
    entries[static_cast<size_t>(i)] = TResultCondition::Create(sectionDrop, dropOther, !matches);
    if (matches) {
      dropSign = sectionDrop;
      return i;
    }
  }
  const int32_t index = GetNegativeSignNotFound(entries, value, dropSign);
  // The fallback landed on a section whose own condition rejected the value. An index past the
  // count makes FindSection report -1, as for 7 in "[<5]0".
  if (entries[static_cast<size_t>(index)].HasValue()) return FSectionCount + 1;
  return index;
}

int32_t TFormatSections::FindSection(double value, bool& dropSign, bool& isGeneral) const {
  isGeneral = false;
  const int32_t index = GetTargetedSection(dropSign, value);
  if (index >= FSectionCount) return -1;
  // Set when the chosen slot does not format numbers, as for 5 in the lone format "@".
  isGeneral = !FFormatsNumbers[static_cast<size_t>(index)];
  return index;
}

UString TFormatSections::GetSection(double value, bool& found, bool& dropSign,
                                    bool& isGeneral) const {
  const int32_t index = FindSection(value, dropSign, isGeneral);
  found = index >= 0;
  if (!found) return UString();
  return FSections[static_cast<size_t>(index)].SectionText;
}

bool TFormatSections::ConvertRichToString() const {
  // True for "0;x@", whose moved text section adds something to the "@", and false for "0;@".
  return FSectionCount == 4 && FSections[3].SectionText != u"@";
}
