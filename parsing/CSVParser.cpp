// Layout detection: the separator guess, the search for the header line, the header test, the
// column names, and DetectCSVConfig, which runs them and hands over to the column role guessing.

#include "parsing/CSVParser.h"

#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "parsing/AmountHelper.h"
#include "parsing/CSVParserInternal.h"
#include "parsing/DateHelper.h"
#include "parsing/MatchHelper.h"
#include "rtl/FormatSettings.h"

namespace {

// Process-wide state of the detection, kept from one statement to the next.
bool gNoBodyDetection = false;

rtl::TStringList& SeparatorList() {
  static rtl::TStringList list = [] {
    rtl::TStringList l;
    l.Add(u",");
    l.Add(u"\t");
    l.Add(u";");
    l.Add(u"|");
    return l;
  }();
  return list;
}

// How many lines the header search scores at most, so that detection cost stays flat however long
// the statement is.
constexpr int kMaxScoredLine = 1000;
// How many lines the separator guess splits per candidate.
constexpr size_t kSeparatorSampleLines = 20;
// Removed before the separator guess: a row of empty semicolon cells that some exports append to
// comma files would otherwise vote for ";".
constexpr UStringView kEmptySemicolonCells = u"; ; ; ; ,";

bool IsBlankText(UStringView s) {
  for (char16_t c : s) {
    if (c > u' ') return false;
  }
  return true;
}

UString FieldName(size_t oneBasedPosition) {
  return u"Field" + rtl::IntToStr(static_cast<int64_t>(oneBasedPosition));
}

UString NameKey(UStringView name) { return rtl::UpperCaseAscii(rtl::Trim(name)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Guards around the date reader

namespace csvparser_detail {

bool IsDecimalCommaNumber(UStringView s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  size_t before = 0;
  while (i < s.size() && rtl::IsAsciiDigit(s[i])) ++i, ++before;
  if (before == 0 || i >= s.size() || s[i] != u',') return false;
  ++i;
  size_t after = 0;
  while (i < s.size() && rtl::IsAsciiDigit(s[i])) ++i, ++after;
  return after > 0 && i == s.size();
}

namespace {

// Digits with one "." among them and an optional leading sign.
bool IsPlainDottedNumber(UStringView s) {
  size_t i = (!s.empty() && (s[0] == u'+' || s[0] == u'-')) ? 1 : 0;
  bool dot = false;
  bool digit = false;
  for (; i < s.size(); ++i) {
    if (rtl::IsAsciiDigit(s[i])) {
      digit = true;
    } else if (s[i] == u'.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return dot && digit;
}

// What one reading of a text by the date reader gave, and which order it taught (if any).
struct TDateOutcome {
  bool ok = false;
  double date = 0;
  bool learned = false;
  UString learnedOrder;
};

// While a detection or a scan runs, the date reader's inputs other than the text either stay put
// (locale, clock) or are part of the key (order tried first, years, dot flag), so a text read once
// reads the same again. Statements repeat their dates and many of their texts, and the scan reads
// the texts that the detection read just before; the memo answers those from the first reading and
// replays what it taught, so the reader's state ends up exactly as if every reading had been done.
// The memo is kept between loads while the locale and the clock's year stay the same, and is
// bounded.
struct TDateMemo {
  static constexpr size_t kMaxEntries = 1 << 16;
  UString fingerprint;  // locale and clock the entries were read under
  std::unordered_map<UString, TDateOutcome> entries;
  // A text is remembered from its second reading on: memos and references are often unique, and
  // remembering each of them would fill the memo with readings nobody asks for again (and make
  // every look-up a walk through memory the cache no longer holds). One bit per hash value.
  static constexpr size_t kSeenBits = 1 << 20;
  std::vector<bool> seen = std::vector<bool>(kSeenBits);
  /// True when a text of this hash was read before; notes it as read.
  bool SeenBefore(size_t hash) {
    const size_t bit = hash & (kSeenBits - 1);
    const bool before = seen[bit];
    seen[bit] = true;
    return before;
  }
  void Clear() {
    entries.clear();
    seen.assign(kSeenBits, false);
  }
};
TDateMemo& Memo() {
  static TDateMemo memo;
  return memo;
}
int gMemoDepth = 0;  // > 0 while a TDateMemoScope lives

// Everything outside the date reader's own state that a reading depends on.
UString ReadingFingerprint() {
  const rtl::TFormatSettings& f = rtl::PlatformFormatSettings();
  UString fp(1, f.DateSeparator);
  fp += f.ShortDateFormat;
  for (const UString& m : f.ShortMonthNames) fp += u'\x1F' + m;
  for (const UString& m : f.LongMonthNames) fp += u'\x1F' + m;
  fp += u'\x1F' + rtl::IntToStr(rtl::CurrentYear());
  return fp;
}

void AppendInt(UString& key, int value) {
  const auto v = static_cast<uint32_t>(value);
  key += static_cast<char16_t>(v & 0xFFFF);
  key += static_cast<char16_t>(v >> 16);
}

UString MemoKey(UStringView s, UStringView format, int year) {
  UString key;
  key.reserve(16 + format.size() + s.size());
  key += TDateHelper::IsDotConsideredAsSeparator() ? u'.' : u'-';
  AppendInt(key, year == 0 ? TDateHelper::DefaultYear() : year);
  AppendInt(key, TDateHelper::CurrentYear());
  if (format.empty()) {
    key += TDateHelper::PreferredDateFormat();
  } else {
    key += format;
  }
  // A text whose reading depends on less than the whole of it is remembered by that part, so
  // that texts which differ only after a time ("... 10:15 Ref 7", "... 10:16 Ref 8") share one
  // reading.
  const UString readingKey = TDateHelper::ReadingKey(s);
  key += readingKey.empty() ? u'\x1F' : u'\x1E';
  key += readingKey.empty() ? s : UStringView(readingKey);
  return key;
}

// One reading: ConvertDate (format empty: the preferred order, as IsDate reads). A
// decimal-comma number may be read as a date, but the order it would teach is put back: the
// reader takes "7,15" for 15 July, yet a money value must not decide whether the file writes its
// days or its months first.
bool ReadDate(UStringView s, double& date, UStringView format, int year) {
  // A plain dotted number (12.50) is refused by the reader once dots no longer separate dates:
  // none of its cleaning steps touches such a text, and the dot check then fails it.
  if (!TDateHelper::IsDotConsideredAsSeparator() && IsPlainDottedNumber(s)) {
    date = 0;
    return false;
  }
  // Payees and references whose numbers leave no room for a day, and memos in more parts than a
  // date has, are refused at once, as the reader would refuse them.
  const TDateHelper::TReadingKind kind = TDateHelper::KindOfReading(s, year);
  if (kind == TDateHelper::TReadingKind::kRefused) {
    date = 0;
    return false;
  }
  const bool money = IsDecimalCommaNumber(s);
  const bool proven = TDateHelper::OrderProven();
  if (gMemoDepth == 0 || kind == TDateHelper::TReadingKind::kWithoutCleaning) {
    const UString confirmed = money ? TDateHelper::ConfirmedDateFormat() : UString();
    const bool ok = TDateHelper::ConvertDate(s, date, format, year);
    if (money) {
      TDateHelper::SetConfirmedDateFormat(confirmed);
      TDateHelper::SetOrderProven(proven);
    }
    return ok;
  }
  UString key = MemoKey(s, format, year);
  TDateMemo& memo = Memo();
  if (auto it = memo.entries.find(key); it != memo.entries.end()) {
    const TDateOutcome& o = it->second;
    date = o.date;
    if (o.learned && !money) {
      TDateHelper::SetConfirmedDateFormat(o.learnedOrder);
      TDateHelper::SetOrderProven(true);
    }
    return o.ok;
  }
  // A marker no order can equal shows whether this reading taught one.
  static constexpr UStringView kUnset = u"\x01";
  const UString confirmed = TDateHelper::ConfirmedDateFormat();
  TDateHelper::SetConfirmedDateFormat(kUnset);
  TDateOutcome o;
  const bool ok = TDateHelper::ConvertDate(s, date, format, year);
  o.ok = ok;
  o.date = date;
  const UString after = TDateHelper::ConfirmedDateFormat();
  o.learned = after != kUnset;
  if (o.learned) o.learnedOrder = after;
  TDateHelper::SetConfirmedDateFormat(o.learned && !money ? after : confirmed);
  TDateHelper::SetOrderProven(proven || (o.learned && !money));
  // A full memo keeps what it has: the texts met first (above all a statement's dates, which recur)
  // stay answered, and unique texts such as balances are read without being remembered.
  if (memo.entries.size() < TDateMemo::kMaxEntries && memo.SeenBefore(std::hash<UString>{}(key)))
    memo.entries.emplace(std::move(key), std::move(o));
  return ok;
}

}  // namespace

TDateMemoScope::TDateMemoScope() {
  if (gMemoDepth++ > 0) return;
  TDateMemo& memo = Memo();
  UString fingerprint = ReadingFingerprint();
  // A memo filled by an earlier statement would admit none of this one's texts: start afresh.
  if (fingerprint != memo.fingerprint || memo.entries.size() >= TDateMemo::kMaxEntries) {
    memo.Clear();
    memo.fingerprint = std::move(fingerprint);
  }
}

TDateMemoScope::~TDateMemoScope() { --gMemoDepth; }

void ForgetDateReadings() {
  Memo().Clear();
  Memo().fingerprint.clear();
}

bool MayBeDate(UStringView s) {
  for (char16_t c : s) {
    if (c >= u'1' && c <= u'9') return true;
  }
  return false;
}

bool MatchName(UStringView name, UStringView keywords, bool exact, bool atStart) {
  if (name.size() > kMaxKeywordTextLength) return false;
  return TMatchHelper::Match(name, keywords, exact, atStart);
}

bool OfferIsDate(UStringView s) {
  if (s.size() > kMaxDateTextLength || !MayBeDate(s)) return false;
  double scratch = 0;
  return ReadDate(s, scratch, {}, 0);
}

bool OfferConvertDate(UStringView s, double& date, UStringView format, int year) {
  date = 0;
  if (s.size() > kMaxDateTextLength || !MayBeDate(s)) return false;
  return ReadDate(s, date, format, year);
}

bool OfferConvertDateNoted(UStringView s, UStringView format, int year, TDateReading& reading) {
  // Every reading that teaches writes the order it proved over the confirmed one (a money value's
  // reading puts back what it found), so a marker no order can equal shows whether it taught.
  static constexpr UStringView kUnset = u"\x01";
  const UString confirmed = TDateHelper::ConfirmedDateFormat();
  TDateHelper::SetConfirmedDateFormat(kUnset);
  reading.ok = OfferConvertDate(s, reading.date, format, year);
  UString after = TDateHelper::ConfirmedDateFormat();
  reading.taught = after != kUnset;
  if (reading.taught) {
    reading.taughtOrder = std::move(after);
  } else {
    reading.taughtOrder.clear();
    TDateHelper::SetConfirmedDateFormat(confirmed);
  }
  return reading.ok;
}

void ReplayDateReading(const TDateReading& reading) {
  if (!reading.taught) return;
  TDateHelper::SetConfirmedDateFormat(reading.taughtOrder);
  TDateHelper::SetOrderProven(true);
}

}  // namespace csvparser_detail

using csvparser_detail::OfferConvertDate;
using csvparser_detail::OfferIsDate;

// ---------------------------------------------------------------------------------------------
// Configuration record

int FirstBodyLine(const TCSVConfig& config) {
  if (config.StartLine <= 1) return config.CHasHeader ? 1 : 0;
  return config.StartLine - 1 + (config.CHasHeader ? 1 : 0);
}

TCSVConfig GetNewCSVConfig() {
  TCSVConfig config;
  config.CHasHeader = true;
  config.StartLine = 1;
  config.CFieldSeparator = rtl::PlatformFormatSettings().ListSeparator;
  config.CDateFormat = TDateHelper::GetCurrentDateFormat();
  config.ReadyWithoutReview = false;
  return config;
}

TCSVConfig GetNewCSVConfig(const TCSVConfig& old) {
  TCSVConfig config = GetNewCSVConfig();
  config.StartLine = old.StartLine;
  config.CFieldSeparator = old.CFieldSeparator;
  config.CHasHeader = old.CHasHeader;
  config.CDateFormat = old.CDateFormat;
  return config;
}

void GetConfigStrings(const TCSVConfig& c, rtl::TStringList& list) {
  list.StrictDelimiter = true;
  const UString* fields[] = {&c.DateField,
                             &c.MemoField,
                             &c.CheckField,
                             &c.AmountField,
                             &c.AmountInField,
                             &c.AmountOutField,
                             &c.ReferenceField,
                             &c.Reference2Field,
                             &c.AccountField,
                             &c.AccountIDField,
                             &c.AccountTypeField,
                             &c.AddressField,
                             &c.CategoryField,
                             &c.TagField,
                             &c.ClassField,
                             &c.IIFTypeField,
                             &c.Memo2Field,
                             &c.ClearedField,
                             &c.ReimbursedField,
                             &c.InvestmentActionField,
                             &c.SecurityNameField,
                             &c.PriceField,
                             &c.QuantityField,
                             &c.CommissionField,
                             &c.AmountTransferredField,
                             &c.CurrencyField,
                             &c.BankIDField,
                             &c.ColumnTypeField,
                             &c.Split1Field,
                             &c.Split2Field,
                             &c.Split3Field,
                             &c.Split4Field,
                             &c.Split5Field,
                             &c.Split6Field,
                             &c.Split7Field,
                             &c.Split8Field,
                             &c.BalanceField,
                             &c.NameField,
                             &c.NameTypeField,
                             &c.EntryField,
                             &c.AdjustmentField,
                             &c.NotesField,
                             &c.DescriptionField,
                             &c.BillableField,
                             &c.ParentAccountNameField,
                             &c.ParentAccountTypeField,
                             &c.ParentAccountIDField,
                             &c.ParentClassField,
                             &c.InvItemFIeld,
                             &c.TickerField};
  for (const UString* f : fields) {
    if (!f->empty()) list.Add(*f);
  }
}

// ---------------------------------------------------------------------------------------------
// Module state

void SetNoBodyDetection(bool value) { gNoBodyDetection = value; }
bool GetNoBodyDetection() { return gNoBodyDetection; }

const rtl::TStringList& Separators() { return SeparatorList(); }

const rtl::TStringList& SeparatorsWithCurrent(char16_t current) {
  rtl::TStringList& list = SeparatorList();
  const UString key(1, current);
  for (size_t i = 0; i < list.Count(); ++i) {
    if (list[i] == key) {
      if (i > 0) {
        list.Delete(i);
        list.Insert(0, key);
      }
      return list;
    }
  }
  list.Insert(0, key);
  return list;
}

// ---------------------------------------------------------------------------------------------
// Detection

char16_t GuessSeparator(const rtl::TTextLines& lines, char16_t current) {
  if (lines.Count() == 0) return current;
  // Copy: the candidate list is reordered by later calls, never during this one.
  const rtl::TStringList candidates = SeparatorsWithCurrent(current);
  const size_t sample = std::min(lines.Count(), kSeparatorSampleLines);
  std::vector<UString> cleaned;
  cleaned.reserve(sample);
  for (size_t i = 0; i < sample; ++i) {
    UString line = lines[i];
    if (line.find(kEmptySemicolonCells) != UString::npos)
      line = rtl::ReplaceAll(line, kEmptySemicolonCells, u"");
    cleaned.push_back(std::move(line));
  }
  char16_t best = current;
  long long bestTotal = -1;
  for (size_t c = 0; c < candidates.Count(); ++c) {
    if (candidates[c].empty()) continue;
    const char16_t candidate = candidates[c][0];
    long long total = 0;
    // Only the number of fields counts here, so none is built.
    for (UStringView line : cleaned)
      total += static_cast<long long>(csvparser_detail::CountCSVFields(line, candidate));
    if (total > bestTotal) {
      bestTotal = total;
      best = candidate;
    }
  }
  return best;
}

UString ParseTypes(const rtl::TStringList& fields, UStringView emptyCode) {
  UString types;
  const char16_t decimal = rtl::PlatformFormatSettings().DecimalSeparator;
  const UString format = TDateHelper::GetCurrentDateFormat();
  for (size_t i = 0; i < fields.Count(); ++i) {
    const UStringView field = rtl::TrimView(fields[i]);
    if (field.empty()) {
      types += emptyCode;
      continue;
    }
    try {
      double date = 0;
      if (OfferConvertDate(field, date, format, 0)) {
        types += u'D';
        continue;
      }
      double value = 0;
      if (TAmountHelper::TryConvertAmount(field, value, true)) {
        const bool fraction = value != std::trunc(value) || field.find(u'.') != UString::npos ||
                              (decimal != u'.' && field.find(decimal) != UString::npos);
        types += fraction ? u'F' : u'N';
        continue;
      }
    } catch (...) {
      // A reader that raises on odd text simply makes the field a plain string.
    }
    types += u'S';
  }
  return types;
}

namespace {

bool IsDateOrAmount(UStringView text) {
  return OfferIsDate(text) || TAmountHelper::isThisAmount(text);
}

// Header score of one split line: one point per field holding a header word; a field that is (or
// ends, after a colon, in) a date or an amount marks a body line and sinks the score.
int ScoreHeaderLine(const rtl::TStringList& fields) {
  int score = 0;
  for (size_t f = 0; f < fields.Count(); ++f) {
    const UString& field = fields[f];
    if (field.empty()) continue;
    if (IsDateOrAmount(field)) return -1000;
    const size_t colon = field.find(u':');
    if (colon != UString::npos && IsDateOrAmount(rtl::Trim(UStringView(field).substr(colon + 1))))
      return -1000;
    if (csvparser_detail::MatchName(field, TCSVKeywords::HeaderWords(), false, false)) ++score;
  }
  return score;
}

bool AllFieldsBlank(const rtl::TStringList& fields) {
  for (size_t f = 0; f < fields.Count(); ++f) {
    if (!IsBlankText(fields[f])) return false;
  }
  return true;
}

size_t FilledFields(const rtl::TStringList& fields) {
  size_t filled = 0;
  for (size_t f = 0; f < fields.Count(); ++f) {
    if (!IsBlankText(fields[f])) ++filled;
  }
  return filled;
}

// A transaction line by its field types: a date and an amount.
bool IsTransactionTypes(UStringView types) {
  const bool date = types.find(u'D') != UStringView::npos;
  const bool amount =
      types.find(u'F') != UStringView::npos || types.find(u'N') != UStringView::npos;
  return date && amount;
}

// A header for the body line of types `bodyTypes`: at least two filled fields, every one text,
// and a name over every column the body line fills.
bool IsHeaderOver(UStringView types, UStringView bodyTypes) {
  size_t filled = 0;
  for (size_t f = 0; f < types.size(); ++f) {
    if (types[f] == u'E') continue;
    if (types[f] != u'S') return false;
    ++filled;
  }
  if (filled < 2) return false;
  for (size_t f = 0; f < bodyTypes.size(); ++f) {
    if (bodyTypes[f] != u'E' && (f >= types.size() || types[f] == u'E')) return false;
  }
  return true;
}

// The header line of a statement whose names hold no header words (a language the keyword lists
// do not know) under a title or a preamble: the line just above the first two transaction lines
// (or the last line) when it is a header over them. -1 when there is none.
int HeaderAboveBody(const rtl::TTextLines& lines, char16_t separator) {
  rtl::TStringList fields;
  UString previousTypes;
  UString types;
  UString nextTypes;
  const size_t scanned = std::min(lines.Count(), static_cast<size_t>(kMaxScoredLine));
  for (size_t i = 1; i < scanned; ++i) {
    ParseCSVLine(lines[i], fields, separator);
    types = ParseTypes(fields, u"E");
    if (!IsTransactionTypes(types)) continue;
    if (i + 1 < lines.Count()) {
      ParseCSVLine(lines[i + 1], fields, separator);
      nextTypes = ParseTypes(fields, u"E");
      if (!IsTransactionTypes(nextTypes)) continue;
    }
    ParseCSVLine(lines[i - 1], fields, separator);
    previousTypes = ParseTypes(fields, u"E");
    // The header test of the scoring too: no field ends in a date or amount after a colon.
    const bool header = IsHeaderOver(previousTypes, types) && ScoreHeaderLine(fields) >= 0;
    return header ? static_cast<int>(i - 1) : -1;
  }
  return -1;
}

}  // namespace

int DetectBody(const rtl::TTextLines& lines, char16_t separator) {
  if (gNoBodyDetection) return 0;
  int best = 0;
  int bestScore = 0;
  bool typesComputed = false;
  rtl::TStringList fields;
  rtl::TStringList previous;
  UString buffer;
  for (size_t i = 0; i < lines.Count(); ++i) {
    const UStringView line = lines.Line(i, buffer);
    if (TMatchHelper::Match(line, TCSVKeywords::OpeningBalance(), false, true)) continue;
    if (line.size() > 5 && (line[5] == u' ' || line[5] == u':') &&
        TMatchHelper::Match(line, TCSVKeywords::Total(), false, true))
      continue;
    ParseCSVLine(line, fields, separator);
    if (i > 0 && !typesComputed) {
      // A title line with a date in its second field, followed by a dated line: the body starts
      // right there, without a header.
      typesComputed = true;
      ParseCSVLine(lines[i - 1], previous, separator);
      const UString previousTypes = ParseTypes(previous, u"E");
      const UString types = ParseTypes(fields, u"E");
      if (TMatchHelper::Match(previousTypes, TCSVKeywords::TitleTypes(), false, true) &&
          TMatchHelper::Match(types, TCSVKeywords::DateType(), false, true)) {
        best = static_cast<int>(i);
        continue;
      }
    }
    if (AllFieldsBlank(fields)) continue;
    const int score = ScoreHeaderLine(fields);
    if (score > bestScore && score > 2) {
      bestScore = score;
      best = static_cast<int>(i);
    }
    if (i > static_cast<size_t>(kMaxScoredLine)) break;
  }
  if (bestScore == 0 && best == 0) {
    // No line holds header words: the header, if any, is the line right above the body.
    const int above = HeaderAboveBody(lines, separator);
    if (above > 0) return above;
  }
  return best;
}

bool isWithHeader(const rtl::TTextLines& lines, char16_t separator, int StartLine) {
  if (StartLine < 1 || lines.Count() < static_cast<size_t>(StartLine)) return false;
  const UString candidate = lines[static_cast<size_t>(StartLine - 1)];
  // A line of nothing but separators and blanks holds no names.
  bool anyText = false;
  for (char16_t c : candidate) {
    if (c != separator && c > u' ') {
      anyText = true;
      break;
    }
  }
  if (!anyText) return false;
  rtl::TStringList fields;
  ParseCSVLine(candidate, fields, separator);
  // A title (one filled cell of a wider line) names no columns.
  if (fields.Count() > 1 && FilledFields(fields) < 2) return false;
  for (size_t f = 0; f < fields.Count(); ++f) {
    const UString& field = fields[f];
    if (field.empty()) continue;
    const char16_t first = field.front();
    const char16_t last = field.back();
    const bool numericStart = rtl::IsAsciiDigit(first) || first == u'(' || first == u'-';
    const bool numericEnd = rtl::IsAsciiDigit(last) || last == u'(' || last == u')' || last == u'-';
    if (numericStart && numericEnd) return false;
  }
  return true;
}

bool GetHeader(const rtl::TTextLines& lines, rtl::TStringList& header, const TCSVConfig& config) {
  header.Clear();
  const size_t count = lines.Count();
  if (config.StartLine > 0 && count < static_cast<size_t>(config.StartLine)) return false;
  if (count == 0) return false;
  const size_t headerLine = config.StartLine > 0 ? static_cast<size_t>(config.StartLine - 1) : 0;
  ParseCSVLine(lines[headerLine], header, config.CFieldSeparator);
  for (size_t p = 0; p < header.Count(); ++p) {
    if (!config.CHasHeader || header[p].empty()) header[p] = FieldName(p + 1);
  }
  const size_t start = static_cast<size_t>(std::max(config.StartLine, 0));
  if (count > start + 1) {
    rtl::TStringList next;
    ParseCSVLine(lines[start], next, config.CFieldSeparator);
    while (header.Count() < next.Count()) header.Add(FieldName(header.Count() + 1));
  }

  // Make the names unique: a later name equal to an earlier one (trimmed, ASCII case ignored)
  // gets its own 0-based position appended, so Amount, Amount, Amount become Amount, Amount1,
  // Amount2. Renamed columns take part in the later comparisons under their new names. The
  // positions are grouped by name so that wide files stay linear.
  // Usually every name is distinct already; that is checked on trimmed views without copies.
  struct KeyHash {
    size_t operator()(UStringView s) const {
      size_t h = 1469598103934665603ull;
      for (char16_t c : s) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
        h = (h ^ c) * 1099511628211ull;
      }
      return h;
    }
  };
  struct KeyEqual {
    bool operator()(UStringView a, UStringView b) const { return rtl::SameTextAscii(a, b); }
  };
  std::unordered_set<UStringView, KeyHash, KeyEqual> distinct;
  distinct.reserve(header.Count());
  for (size_t p = 0; p < header.Count(); ++p) distinct.insert(rtl::TrimView(header[p]));
  if (distinct.size() == header.Count()) return true;
  std::vector<UString> keys;
  keys.reserve(header.Count());
  for (size_t p = 0; p < header.Count(); ++p) keys.push_back(NameKey(header[p]));
  std::map<UString, std::set<size_t>> byName;
  for (size_t p = 0; p < header.Count(); ++p) byName[keys[p]].insert(p);
  for (size_t i = 0; i < header.Count(); ++i) {
    std::set<size_t>& same = byName[NameKey(header[i])];
    same.erase(i);
    if (same.empty()) continue;
    std::set<size_t> later;
    later.swap(same);
    for (size_t j : later) {
      header[j] += rtl::IntToStr(static_cast<int64_t>(j));
      byName[NameKey(header[j])].insert(j);
    }
  }
  return true;
}

TCSVConfig DetectCSVConfig(const rtl::TTextLines& lines, UStringView dateFormat) {
  csvparser_detail::TDateMemoScope memo;
  TCSVConfig config = GetNewCSVConfig();
  config.CDateFormat = UString(dateFormat);
  config.CFieldSeparator = GuessSeparator(lines, rtl::PlatformFormatSettings().ListSeparator);
  config.StartLine = gNoBodyDetection ? 0 : DetectBody(lines, config.CFieldSeparator) + 1;
  config.CHasHeader =
      config.StartLine > 0 && isWithHeader(lines, config.CFieldSeparator, config.StartLine);
  if (config.CHasHeader) {
    GuessColumnsByNames(lines, config);
    GuessColumnsByContent(lines, config);
    config.ReadyWithoutReview = true;
  } else {
    config.ReadyWithoutReview = GuessColumnsByContent(lines, config);
  }
  csvparser_detail::GiveWayToFilledAmountColumns(lines, config);
  return config;
}

void ResetCSVParserState() {
  gNoBodyDetection = false;
  rtl::TStringList& list = SeparatorList();
  list.Clear();
  list.Add(u",");
  list.Add(u"\t");
  list.Add(u";");
  list.Add(u"|");
  SetCSVLogHook(nullptr);
  csvparser_detail::ForgetDateReadings();
}
