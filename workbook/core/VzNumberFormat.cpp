// The walk over a number-format section (colours, brackets, literals, quoted text, the text
// placeholder, the minus-sign rule), the choice by value kind, the General format, and the cache
// of parsed formats.

#include "workbook/core/VzNumberFormat.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "rtl/DateTime.h"
#include "rtl/NumberText.h"
#include "workbook/core/Convert.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/NumberFormatCompiled.h"
#include "workbook/core/NumberFormatLocale.h"
#include "workbook/core/VivuZedFormatSettings.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"

using namespace number_format_detail;

// Turns a cell value and a number-format string into display text, and can also report a colour
// and whether the chosen section shows a date or a time. A format is split into sections, and each
// of the first four is compiled once into a list of steps kept in a TFormatCache. Rendering picks
// a section by the kind and size of the value, then replays its steps into the output string and
// settles the minus sign last. TNumberFormatRenderer owns a cache and takes no lock, while the
// class functions that need a cache share one behind a mutex and renew it when the user's settings
// change.
TFormatInput TFormatInput::FromNumber(double value) {
  TFormatInput v;
  v.Kind = TFormatInputKind::Number;
  v.Number = value;
  return v;
}

// The date-time itself is stored in Number, not a serial; RenderValue turns it into a serial once
// it knows whether the workbook counts from 1900 or 1904.
TFormatInput TFormatInput::FromDateTime(rtl::TDateTime value) {
  TFormatInput v;
  v.Kind = TFormatInputKind::DateTime;
  v.Number = value;
  return v;
}

TFormatInput TFormatInput::FromBoolean(bool value) {
  TFormatInput v;
  v.Kind = TFormatInputKind::Boolean;
  v.Boolean = value;
  return v;
}

TFormatInput TFormatInput::FromError(int32_t code) {
  TFormatInput v;
  v.Kind = TFormatInputKind::Error;
  v.ErrorCode = code;
  return v;
}

// Only a pointer to the text is kept, so the rich string must outlive this input.
TFormatInput TFormatInput::FromText(const TRichString& value) {
  TFormatInput v;
  v.Kind = TFormatInputKind::String;
  v.Text = &value;
  return v;
}

// A formula has no case here and would come out as Empty, so the callers in this file pass the
// value through Resolved first. A boolean is read from NumberValue, where nonzero means true.
TFormatInput TFormatInput::FromCellValue(const TCellValue& value) {
  switch (value.Kind) {
    case TCellValueKind::Number:
      return FromNumber(value.NumberValue);
    case TCellValueKind::DateTime:
      return FromDateTime(value.NumberValue);
    case TCellValueKind::StringValue:
      return FromText(value.RichText);
    case TCellValueKind::Boolean:
      return FromBoolean(value.NumberValue != 0);
    case TCellValueKind::Error:
      return FromError(static_cast<int32_t>(value.AsError()));
    default:
      return Empty();
  }
}

namespace {

// A formula's cached result as a cell value of its own; other values pass through.
const TCellValue& Resolved(const TCellValue& value, TCellValue& holder) {
  if (value.Kind != TCellValueKind::Formula) return value;
  holder = TCellValue::FromSingleFormulaValue(value.FormulaResult);
  // A cached result that is itself still a formula is shown as empty, which also rules out
  // unwrapping in a loop.
  if (holder.Kind == TCellValueKind::Formula) holder = TCellValue::Empty();
  return holder;
}

}  // namespace

namespace number_format_detail {

namespace {

int32_t Len(UStringView s) { return static_cast<int32_t>(s.size()); }

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Call only after IsHex has accepted the character. The tests rely on digits, capitals and small
// letters following in that order in the character set, so 'c' passes the first test and gives 99
// - 97 + 10 = 12.
int HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c >= u'a') return c - u'a' + 10;
  return c - u'A' + 10;
}

}  // namespace

// Changes only a to z and keeps the length, so a position in the result is the same position in
// the source. CompileNumberSection walks both strings with one index and depends on this.
UString UpperAscii(UStringView s) {
  UString result(s);
  for (char16_t& c : result)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return result;
}

// Returns settings owned by the locales_ map, or null for a locale that has no culture. The
// objects live on the heap behind unique_ptr, so adding other locales does not move them.
const rtl::TFormatSettings* TSettingsProvider::ForLocale(uint16_t lcid) {
  auto found = locales_.find(lcid);
  if (found != locales_.end()) return found->second.get();
  std::unique_ptr<rtl::TFormatSettings> merged;
  if (const rtl::TFormatSettings* culture = GetCultureSettingsForLCID(lcid)) {
    // Names and patterns come from the culture; the numbers keep the user's own separators.
    merged = std::make_unique<rtl::TFormatSettings>(*culture);
    merged->DecimalSeparator = current_.DecimalSeparator;
    merged->ThousandSeparator = current_.ThousandSeparator;
    merged->CurrencyString = current_.CurrencyString;
    merged->CurrencyFormat = current_.CurrencyFormat;
    merged->CurrencyDecimals = current_.CurrencyDecimals;
    merged->NegCurrFormat = current_.NegCurrFormat;
    merged->DateSeparator = current_.DateSeparator;
    merged->TimeSeparator = current_.TimeSeparator;
  }
  // The raw pointer is taken before the move, because merged is null afterwards. A null entry is
  // stored too, so an unknown locale is looked up only once.
  const rtl::TFormatSettings* result = merged.get();
  locales_.emplace(lcid, std::move(merged));
  return result;
}

// Reads a "[$currency-locale]" bracket at p, adds the currency to text and switches fs to the
// locale. "[$€-407]" adds "€" and selects locale 0x407. It returns false with p unmoved when there
// is no such bracket, when it is not closed, or when fewer than four characters remain, as with a
// lone "[$]".
bool CheckRegionalSettings(UStringView section, int32_t& p, UString& text, bool quoteForDate,
                           const rtl::TFormatSettings*& fs, TSettingsProvider& settings) {
  const int32_t n = Len(section);
  if (p + 1 >= n || section[static_cast<size_t>(p)] != u'[' ||
      section[static_cast<size_t>(p + 1)] != u'$' || n - p < 4)
    return false;
  const size_t close = section.find(u']', static_cast<size_t>(p + 2));
  if (close == UStringView::npos) return false;
  const size_t dash = section.find(u'-', static_cast<size_t>(p + 2));
  // A dash beyond the closing bracket belongs to later text, so the currency then ends at the
  // bracket.
  const size_t currencyEnd = (dash != UStringView::npos && dash < close) ? dash : close;
  const UStringView currency =
      section.substr(static_cast<size_t>(p + 2), currencyEnd - static_cast<size_t>(p + 2));
  if (!currency.empty()) {
    // For a date pattern the currency is quoted so that its letters are not read as date letters.
    // A quote inside it closes the quoted run, is written as an escaped quote, and opens the run
    // again.
    if (quoteForDate) {
      text.push_back(u'"');
      for (const char16_t c : currency) {
        if (c == u'"')
          text.append(u"\"\\\"\"");
        else
          text.push_back(c);
      }
      text.push_back(u'"');
    } else {
      text.append(currency);
    }
  }
  // The bracket is consumed before its locale code is examined, so a code that is not hexadecimal
  // or not known still leaves p past it and fs as it was.
  p = static_cast<int32_t>(close) + 1;
  if (currencyEnd == close) return true;
  UStringView code = section.substr(currencyEnd + 1, close - currencyEnd - 1);
  // Only the last four hex digits count: "1010409" is cut to "0409", which the loop reads as
  // 0x0409, or 1033.
  if (code.size() > 4) code = code.substr(code.size() - 4);
  uint32_t lcid = 0;
  for (const char16_t c : code) {
    if (!IsHex(c)) return true;
    lcid = lcid * 16 + static_cast<uint32_t>(HexValue(c));
  }
  if (const rtl::TFormatSettings* locale = settings.ForLocale(static_cast<uint16_t>(lcid & 0xFFFF)))
    fs = locale;
  return true;
}

namespace {

struct TNamedColor {
  const char16_t* Name;
  uint32_t Argb;
};

constexpr TNamedColor kColors[] = {
    {u"BLACK", 0xFF000000}, {u"CYAN", 0xFF00FFFF},    {u"BLUE", 0xFF0000FF},
    {u"GREEN", 0xFF008000}, {u"MAGENTA", 0xFFFF00FF}, {u"RED", 0xFFFF0000},
    {u"WHITE", 0xFFFFFFFF}, {u"YELLOW", 0xFFFFFF00},
};

// A colour bracket at the very start of a section; p moves past it when it names a colour.
void CheckColor(UStringView section, TCompiledSection& cs, int32_t& p) {
  if (section.empty() || section[0] != u'[') return;
  const size_t close = section.find(u']');
  if (close == UStringView::npos) return;
  const UString name = UpperAscii(section.substr(1, close - 1));
  for (const TNamedColor& color : kColors) {
    if (name == color.Name) {
      cs.ColorKind = TColorKind::Fixed;
      cs.Color = TUIColor::FromArgb(color.Argb);
      p = static_cast<int32_t>(close) + 1;
      return;
    }
  }
  // The length limits allow one to three digits after "COLOR", which also keeps the index from
  // overflowing. "COLOR12" gives 1, then 1 * 10 + 2 = 12. An index of 0 or above the palette count
  // sets no colour and does not consume the bracket.
  if (name.size() >= 6 && name.size() <= 8 && name.starts_with(u"COLOR")) {
    int32_t index = 0;
    for (size_t i = 5; i < name.size(); ++i) {
      if (name[i] < u'0' || name[i] > u'9') return;
      index = index * 10 + (name[i] - u'0');
    }
    if (index >= 1 && index <= TExcelFile::kPaletteCount) {
      cs.ColorKind = TColorKind::Palette;
      cs.PaletteIndex = index;
      p = static_cast<int32_t>(close) + 1;
    }
  }
}

// Any other bracket is skipped; a "[$" bracket shows its currency text. A bracket that is never
// closed ends the walk with the rest of the section as plain text.
bool CheckOptional(UStringView section, int32_t& p, UString& text) {
  const int32_t n = Len(section);
  if (p >= n || section[static_cast<size_t>(p)] != u'[') return false;
  const size_t close = section.find(u']', static_cast<size_t>(p));
  if (close == UStringView::npos) {
    text.append(section.substr(static_cast<size_t>(p)));
    p = n;
    return true;
  }
  // In text sections this is the only reader of "[$" brackets, so a locale code there has no
  // effect and just the currency before the dash is shown.
  if (p + 1 < n && section[static_cast<size_t>(p + 1)] == u'$') {
    size_t end = section.find(u'-', static_cast<size_t>(p + 2));
    if (end == UStringView::npos || end > close) end = close;
    text.append(section.substr(static_cast<size_t>(p + 2), end - static_cast<size_t>(p + 2)));
  }
  p = static_cast<int32_t>(close) + 1;
  return true;
}

bool IsLiteralChar(char16_t c) {
  switch (c) {
    case u' ':
    case u'$':
    case u'(':
    case u')':
    case u'!':
    case u'^':
    case u'&':
    case u'\'':
    case u'-':
    case u'\u00B4':
    case u'~':
    case u'{':
    case u'}':
    case u'=':
    case u'<':
    case u'>':
    case u'/':
      return true;
    default:
      // The digits 1 to 9 stand for themselves. Zero is left out because it is a digit
      // placeholder.
      return c >= u'1' && c <= u'9';
  }
}

// Consumes at most one literal item at p and appends what it shows; false means that p has not
// moved. A lone escape or padding mark at the end of the section is consumed and shows nothing,
// which lets the walk finish.
bool CheckLiteral(UStringView section, int32_t& p, UString& text) {
  const int32_t n = Len(section);
  if (p >= n) return false;
  const char16_t c = section[static_cast<size_t>(p)];
  if (IsLiteralChar(c)) {
    text.push_back(c);
    ++p;
    return true;
  }
  switch (c) {
    case u'\\':
    // The backslash and the fill mark are treated alike: the character after them is shown once,
    // so "*-" gives one dash and no filling to the column width.
    case u'*': {
      if (p + 1 >= n) {
        ++p;
        return true;
      }
      // A surrogate pair takes two units, and copying or skipping only the first would leave half
      // a character behind.
      const int32_t length = CharUtils::IsSurrogatePair(section, p + 1) ? 2 : 1;
      text.append(section.substr(static_cast<size_t>(p + 1), static_cast<size_t>(length)));
      p += 1 + length;
      return true;
    }
    // The padding mark stands for a space as wide as the next character. Here that is one plain
    // space whatever the character, so "_)" adds " " and moves p by two.
    case u'_':
      if (p + 1 < n) {
        text.push_back(u' ');
        p += 1 + (CharUtils::IsSurrogatePair(section, p + 1) ? 2 : 1);
      } else {
        ++p;
      }
      return true;
    // A quoted run that is not closed reaches to the end of the section.
    case u'"': {
      const size_t close = section.find(u'"', static_cast<size_t>(p + 1));
      const size_t end = close == UStringView::npos ? section.size() : close;
      text.append(section.substr(static_cast<size_t>(p + 1), end - static_cast<size_t>(p + 1)));
      p = close == UStringView::npos ? n : static_cast<int32_t>(close) + 1;
      return true;
    }
    default:
      return false;
  }
}

// Collects neighbouring literal text into a single step. Add flushes the pending text first, which
// keeps the steps in format order, and Flush must be called once more after the walk or trailing
// text is lost. The reference from Add is good only until the next step is appended, since the
// vector may then move its elements.
class TOpWriter {
 public:
  explicit TOpWriter(std::vector<TOp>& ops) : ops_(ops) {}
  UString& Literal() { return literal_; }
  void Flush() {
    if (literal_.empty()) return;
    TOp op;
    op.Kind = TOpKind::Literal;
    op.Text = std::move(literal_);
    // A moved-from string has an unspecified content, so it is cleared before more text is
    // gathered in it.
    literal_.clear();
    ops_.push_back(std::move(op));
  }
  TOp& Add(TOpKind kind) {
    Flush();
    ops_.emplace_back();
    ops_.back().Kind = kind;
    return ops_.back();
  }

 private:
  std::vector<TOp>& ops_;
  UString literal_;
};

// Expects upper-case text, so that "[$-f800]" is found as well. The mark counts wherever it stands
// in the section.
TLocalDateTime GetLocalDateTime(UStringView upper) {
  if (upper.find(u"[$-F800]") != UStringView::npos) return TLocalDateTime::LongDate;
  if (upper.find(u"[$-F400]") != UStringView::npos) return TLocalDateTime::LongTime;
  return TLocalDateTime::None;
}

// Compiles a section in one walk from left to right. The order of the readers matters: brackets
// and literals go first, then dates, then numbers, then '@', and General is looked for only when
// none of them moved p.
void CompileNumberSection(UStringView section, TSettingsProvider& settings, TCompiledSection& cs) {
  cs.Compiled = true;
  const UString upper = UpperAscii(section);
  cs.Local = GetLocalDateTime(upper);
  if (cs.Local != TLocalDateTime::None) {
    cs.HasDate = cs.Local == TLocalDateTime::LongDate;
    cs.HasTime = cs.Local == TLocalDateTime::LongTime;
  }
  const rtl::TFormatSettings* fs = &settings.Current();
  int32_t p = 0;
  CheckColor(section, cs, p);
  TWalkState state;
  TOpWriter writer(cs.Ops);
  const int32_t n = Len(section);
  // One pass may use several readers, each starting where the one before stopped. With "[$€-407]
  // 0.00" the regional reader takes the bracket, the literal reader takes the space, and the
  // number reader gets "0.00", so "€ " becomes one literal ahead of the number.
  while (p < n) {
    const int32_t start = p;
    CheckRegionalSettings(section, p, writer.Literal(), false, fs, settings);
    if (p < n && upper[static_cast<size_t>(p)] == u'[') {
      // Remembers the place right behind an elapsed-hour bracket. The date step is told whether it
      // starts exactly there; another bracket or a literal in between breaks the link.
      state.LastHourPos = -1;
      char16_t unit = 0;
      int32_t digits = 0;
      if (CompileElapsedStep(upper, p, unit, digits)) {
        TOp& op = writer.Add(TOpKind::Elapsed);
        op.Unit = unit;
        op.Index = digits;
        state.HasTime = true;
        if (unit == u'H') state.LastHourPos = p;
      }
    }
    CheckOptional(section, p, writer.Literal());
    CheckLiteral(section, p, writer.Literal());
    if (p < n) {
      auto pattern = std::make_unique<TDatePattern>();
      if (CompileDateStep(section, upper, *fs, settings, p, p == state.LastHourPos, state,
                          *pattern)) {
        // The step stores an index into cs.Dates, taken before the push, so it is the position the
        // new pattern gets.
        writer.Add(TOpKind::Date).Index = static_cast<int32_t>(cs.Dates.size());
        cs.Dates.push_back(std::move(pattern));
      }
    }
    // Once a date or time has been seen, digit placeholders are no longer tried in this section.
    if (!state.HasDate && !state.HasTime) {
      TNumberStep step = CompileNumberStep(section, p, *fs, settings);
      // The two outcomes without a placeholder add no text. They only set the all-zero flag during
      // rendering, which helps decide whether a negative value gets its minus sign.
      if (step.StepKind == TNumberStep::Kind::AtEnd) {
        writer.Add(TOpKind::AllZeroFalse);
      } else if (step.StepKind == TNumberStep::Kind::NoPlaceholder) {
        writer.Add(TOpKind::AllZeroTrue);
      } else {
        writer.Add(TOpKind::Number).Index = static_cast<int32_t>(cs.Numbers.size());
        cs.Numbers.push_back(std::move(step));
        // The number step takes the whole rest of the section, so a section holds at most one
        // Number step.
        p = n;
      }
    }
    if (p < n && section[static_cast<size_t>(p)] == u'@') {
      writer.Add(TOpKind::Text);
      ++p;
    }
    // Nothing was consumed, so without this branch the loop would not end. Unless the word General
    // stands here, a Fallback step closes the list, and rendering then drops the text built so far
    // in favour of the plain number.
    if (p == start) {
      if (UStringView(upper).substr(static_cast<size_t>(p)).starts_with(u"GENERAL")) {
        writer.Add(TOpKind::General);
        p += 7;
      } else {
        writer.Add(TOpKind::Fallback).UsedDateTime = state.HasDate || state.HasTime;
        break;
      }
    }
  }
  writer.Flush();
  // Finds the finest part of a second that the section shows, for RenderElapsed to round by. Two
  // fraction digits, as in "[h]:mm:ss.00", give 100; zero means that no seconds are shown.
  // FracDigits must stay within 0 to 3 because it indexes kPowers.
  int32_t unitsPerSecond = 0;
  for (const std::unique_ptr<TDatePattern>& pattern : cs.Dates) {
    static constexpr int32_t kPowers[] = {1, 10, 100, 1000};
    if (pattern->ShowsSeconds || pattern->FracDigits > 0)
      unitsPerSecond = std::max(unitsPerSecond, kPowers[pattern->FracDigits]);
  }
  // A count of seconds ("[s]", "[ss]") is itself the seconds shown: rounded, as "[h]:mm:ss"
  // rounds its seconds.
  for (const TOp& op : cs.Ops) {
    if (op.Kind == TOpKind::Elapsed && op.Unit == u'S')
      unitsPerSecond = std::max(unitsPerSecond, 1);
  }
  cs.ElapsedUnitsPerSecond = unitsPerSecond;
  // For a system date or time the flags were set at the top and must not be replaced by what the
  // walk found.
  if (cs.Local == TLocalDateTime::None) {
    cs.HasDate = state.HasDate;
    cs.HasTime = state.HasTime;
  }
}

// A text section may hold brackets, literals and '@' only. One other character voids the whole
// list, leaving a lone Fallback that FormatTextValue shows as the bare text; a colour already read
// is kept.
void CompileTextSection(UStringView section, TCompiledSection& cs) {
  cs.Compiled = true;
  int32_t p = 0;
  CheckColor(section, cs, p);
  TOpWriter writer(cs.Ops);
  const int32_t n = Len(section);
  while (p < n) {
    const int32_t start = p;
    CheckOptional(section, p, writer.Literal());
    CheckLiteral(section, p, writer.Literal());
    if (p < n && section[static_cast<size_t>(p)] == u'@') {
      writer.Add(TOpKind::Text);
      ++p;
    }
    if (p == start) {
      cs.Ops.clear();
      // Pending text must go as well, since Add would otherwise flush it as a step ahead of the
      // Fallback.
      writer.Literal().clear();
      writer.Add(TOpKind::Fallback);
      break;
    }
  }
  writer.Flush();
}

// The colour bracket of the first section applies to text only when the section is that bracket
// alone or the bracket followed by General.
bool FirstColorAppliesToText(UStringView section) {
  if (section.empty() || section[0] != u'[') return false;
  const size_t close = section.find(u']');
  if (close == UStringView::npos) return false;
  const UString rest = UpperAscii(section.substr(close + 1));
  return rest.empty() || rest == u"GENERAL";
}

// A fourth section is compiled twice, once as a number section and once as the text section. With
// fewer sections text has no pattern of its own, and only the question of the first section's
// colour is settled here.
std::unique_ptr<TCompiledFormat> CompileFormat(UStringView format, TSettingsProvider& settings) {
  auto cf = std::make_unique<TCompiledFormat>(format);
  const TFormatSections& sections = cf->Sections;
  for (int32_t i = 0; i < sections.Get_SectionCount() && i < 4; ++i)
    CompileNumberSection(sections.Section(i).SectionText, settings,
                         cf->NumberSections[static_cast<size_t>(i)]);
  if (sections.Get_SectionCount() == 4) {
    CompileTextSection(sections.Section(3).SectionText, cf->TextSection);
  } else if (sections.Get_SectionCount() > 0) {
    cf->TextFirstColorApplies = FirstColorAppliesToText(sections.Section(0).SectionText);
  }
  return cf;
}

}  // namespace

// Looks through a few recent formats before searching the map, and compiles on a miss. The
// returned reference holds until the cache is cleared, which a later miss can cause when the cache
// is full, so it should not be kept across calls.
const TCompiledFormat& TFormatCache::Get(UStringView format) {
  for (const TRecent& recent : recent_)
    if (recent.Compiled != nullptr && recent.Key == format) return *recent.Compiled;
  auto found = formats_.find(format);
  if (found == formats_.end()) {
    // Workbooks hold a few hundred formats at most; a caller that feeds endless distinct strings
    // gets a cache that starts over instead of one that grows without end.
    constexpr size_t kMaxFormats = 4096;
    if (formats_.size() >= kMaxFormats) Clear();
    found = formats_.emplace(UString(format), CompileFormat(format, settings_)).first;
  }
  // The recent entries form a ring in which the oldest slot is overwritten; a format found there
  // returns earlier and does not take a second slot.
  recent_[nextRecent_] = TRecent{found->first, found->second.get()};
  nextRecent_ = (nextRecent_ + 1) % recent_.size();
  return *found->second;
}

// The recent entries point at objects owned by formats_, so both must be emptied together. The
// settings and the locales already merged are kept.
void TFormatCache::Clear() {
  formats_.clear();
  recent_ = {};
  nextRecent_ = 0;
}

}  // namespace number_format_detail

// ---------------------------------------------------------------- rendering

namespace {

// The two words are fetched at the first call and then stay fixed for the life of the process.
const UString& BoolText(bool value) {
  static const UString trueText = TFormulaMessages::TokenString(TFormulaToken::fmTrue);
  static const UString falseText = TFormulaMessages::TokenString(TFormulaToken::fmFalse);
  return value ? trueText : falseText;
}

void AppendGeneral(double x, const rtl::TFormatSettings& fs, UString& out) {
  const double magnitude = std::fabs(x);
  // Values from 1e10 up to 1e11 have eleven digits before the decimal point, so they get precision
  // 11: 12345678901 keeps its last digit. Smaller values get 10 and larger ones 6.
  const int precision = magnitude >= 1e11 ? 6 : (magnitude >= 1e10 ? 11 : 10);
  // AppendGeneralText must leave out untouched when it returns false, because the slower
  // conversion appends to the same string.
  if (AppendGeneralText(x, precision, fs.DecimalSeparator, out)) return;
  out += VzMath::FloatToStrGeneral(precision, 0, fs, x);
}

void EmptyFormat(const TFormatInput& v, const rtl::TFormatSettings& fs, UString& out) {
  switch (v.Kind) {
    case TFormatInputKind::Empty:
      break;
    case TFormatInputKind::Number:
      if (!std::isfinite(v.Number))
        out.append(kNumError);
      else
        AppendGeneral(v.Number, fs, out);
      break;
    case TFormatInputKind::DateTime:
      // A date-time value shows as its short date and long time, as its cell text does.
      out += TCellValue::CreateDateTime(v.Number).ToString(fs).Value;
      break;
    case TFormatInputKind::String:
      if (v.Text != nullptr) out += v.Text->Value;
      break;
    case TFormatInputKind::Boolean:
      out += BoolText(v.Boolean);
      break;
    case TFormatInputKind::Error:
      out += TFormulaMessages::ErrString(v.ErrorCode);
      break;
  }
}

// The caller's colour stays as it was when the section names none, when there is no workbook to
// supply a palette, or when the index lies beyond that palette. The caller should therefore set a
// default first.
void ApplyColor(const TCompiledSection& cs, const TExcelFile* workbook, TUIColor* color) {
  if (color == nullptr) return;
  if (cs.ColorKind == TColorKind::Fixed) {
    *color = cs.Color;
  } else if (cs.ColorKind == TColorKind::Palette && workbook != nullptr &&
             cs.PaletteIndex <= workbook->Get_ColorPaletteCount()) {
    *color = workbook->GetColorPalette(cs.PaletteIndex);
  }
}

// Says when a negative value gets no minus: '@' has already written the signed number, the choice
// of section absorbed the sign, a date or time is shown in the 1900 system, or the number shown is
// all zeros. The last case turns -0.001 under "0.00" into "0.00" and not "-0.00".
bool OmitSign(bool textInserted, bool dropSign, bool usedDateTime, bool dates1904, bool allZero) {
  return textInserted || dropSign || (usedDateTime && !dates1904) || (allZero && !usedDateTime);
}

void FormatNumberSection(const TCompiledSection& cs, bool dropSign, double d, bool dates1904,
                         const rtl::TFormatSettings& fs, UString& out) {
  bool allZero = true;
  bool textInserted = false;
  // Marks where this section's text begins. Errors cut back to this point, and the minus is
  // inserted here at the end so that it precedes leading literals: -5 under "$0" builds "$5" and
  // then becomes "-$5".
  const size_t base = out.size();
  for (const TOp& op : cs.Ops) {
    switch (op.Kind) {
      case TOpKind::Literal:
        out += op.Text;
        break;
      case TOpKind::Elapsed:
        RenderElapsed(op.Unit, op.Index, d, dates1904, out, cs.ElapsedUnitsPerSecond);
        break;
      case TOpKind::Date:
        if (!RenderDatePattern(*cs.Dates[static_cast<size_t>(op.Index)], d, dates1904, out)) {
          // A value that is no date shows the fill alone: no sign, and nothing that follows
          // (an elapsed count, a literal) is added to it.
          out.resize(base);
          out.append(kHashes);
          return;
        }
        break;
      case TOpKind::Number:
        if (!RenderNumberStep(cs.Numbers[static_cast<size_t>(op.Index)], d, false, out, allZero)) {
          out.resize(base);
          out.append(kNumError);
          return;
        }
        break;
      case TOpKind::AllZeroTrue:
        allZero = true;
        break;
      case TOpKind::AllZeroFalse:
        allZero = false;
        break;
      case TOpKind::Text:
        // This conversion keeps the sign of d, so textInserted stops a second minus from being
        // added at the end.
        out += rtl::FloatToStr(d, fs);
        textInserted = true;
        break;
      case TOpKind::General:
        out += rtl::FloatToStr(std::fabs(d), fs);
        // Only the magnitude was written, so the flag is cleared to let the closing rule add the
        // minus.
        allZero = false;
        break;
      case TOpKind::Fallback: {
        // The text built so far is dropped and the plain number takes its place. The function
        // returns here because the sign has already been settled for this form.
        out.resize(base);
        if (d < 0 && !OmitSign(textInserted, dropSign, op.UsedDateTime, dates1904, allZero))
          out.push_back(u'-');
        out += rtl::FloatToStr(std::fabs(d), fs);
        return;
      }
    }
  }
  if (d < 0 && !OmitSign(textInserted, dropSign, cs.HasDate || cs.HasTime, dates1904, allZero))
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(base), u'-');
}

void FormatLocal(TLocalDateTime kind, rtl::TDateTime date, const rtl::TFormatSettings& fs,
                 UString& out) {
  std::vector<TDateToken> tokens;
  TokenizeDatePattern(kind == TLocalDateTime::LongDate ? fs.LongDateFormat : fs.LongTimeFormat, fs,
                      tokens);
  // The system pattern rounds its seconds as the same pattern written out does.
  for (const TDateToken& token : tokens) {
    if (token.Kind == TDateTokenKind::Second || token.Kind == TDateTokenKind::Second2) {
      // Rounding comes before formatting because it can carry into the larger units: 10:59:59.7
      // has to show as 11:00:00, which changing the seconds alone could not do.
      RoundToShownSeconds(date, 0);
      break;
    }
  }
  FormatDateTokens(tokens, date, fs, out);
}

// Here d is the serial number, and date is the same moment as a date-time, which means something
// only when isDateTime is true. The colour and the two flags are set only once a compiled section
// is in use, so errors before that and the General case leave them as the caller set them.
void FormatNumberValue(const TCompiledFormat& cf, double d, bool isDateTime, rtl::TDateTime date,
                       const TExcelFile* workbook, bool dates1904, const rtl::TFormatSettings& fs,
                       UString& out, TUIColor* color, bool& hasDate, bool& hasTime) {
  if (!std::isfinite(d)) {
    out.append(kNumError);
    return;
  }
  bool dropSign = false, isGeneral = false;
  const int32_t index = cf.Sections.FindSection(d, dropSign, isGeneral);
  if (index < 0) {
    out.append(kHashes);
    return;
  }
  if (isGeneral) {
    if (isDateTime)
      out += TCellValue::CreateDateTime(date).ToString(fs).Value;
    else
      AppendGeneral(d, fs, out);
    return;
  }
  const TCompiledSection& cs = cf.NumberSections[static_cast<size_t>(index)];
  ApplyColor(cs, workbook, color);
  hasDate = cs.HasDate;
  hasTime = cs.HasTime;
  if (cs.Local != TLocalDateTime::None) {
    // A negative serial is no date in the 1900 system, for the system patterns as for any other.
    if (d < 0 && !dates1904) {
      out.append(kHashes);
      return;
    }
    rtl::TDateTime value = date;
    // A plain number has no date-time yet, so it is converted from its serial; one outside the
    // range of dates shows the fill.
    if (!isDateTime && !TVzDateTime::TryFromOADate(dates1904, value, d)) {
      out.append(kHashes);
      return;
    }
    FormatLocal(cs.Local, value, fs, out);
    return;
  }
  if (isDateTime && d < 0) {
    if (!dates1904) {
      out.append(kHashes);
      return;
    }
    // In the 1904 system a negative date-time is shown as a minus and its magnitude. Turning d
    // positive also keeps FormatNumberSection from adding a second minus. Plain negative numbers
    // skip this and get their sign there.
    out.push_back(u'-');
    d = -d;
  }
  FormatNumberSection(cs, dropSign, d, dates1904, fs, out);
}

void FormatTextValue(const TCompiledFormat& cf, const TFormatInput& v, const TExcelFile* workbook,
                     UString& out, TUIColor* color) {
  // The reference extends the life of the temporary made by the conditional, so a null text can be
  // handled as an empty string.
  const UString& text = v.Text != nullptr ? v.Text->Value : UString();
  const TFormatSections& sections = cf.Sections;
  if (sections.Get_SectionCount() < 4) {
    if (cf.TextFirstColorApplies) ApplyColor(cf.NumberSections[0], workbook, color);
    out += text;
    return;
  }
  const TCompiledSection& cs = cf.TextSection;
  ApplyColor(cs, workbook, color);
  const size_t base = out.size();
  for (const TOp& op : cs.Ops) {
    switch (op.Kind) {
      case TOpKind::Literal:
        out += op.Text;
        break;
      case TOpKind::Text:
        out += text;
        break;
      default:  // a placeholder or letter that text cannot fill: the plain text alone
        out.resize(base);
        out += text;
        return;
    }
  }
}

// The common path for the renderer and the class functions. It empties out and resets both flags
// first, so nothing from an earlier call survives.
void RenderValue(TFormatCache& cache, UStringView format, const TFormatInput& v,
                 const TExcelFile* workbook, UString& out, TUIColor* color, bool& hasDate,
                 bool& hasTime) {
  hasDate = hasTime = false;
  out.clear();
  // Hiding applies to plain numbers equal to zero and comes before the format is looked at, so no
  // colour and no date or time flag is reported for them.
  if (v.Kind == TFormatInputKind::Number && v.Number == 0 && workbook != nullptr &&
      workbook->Get_HideZeroValues())
    return;
  const rtl::TFormatSettings& fs = cache.Settings();
  if (format.empty()) {
    EmptyFormat(v, fs, out);
    return;
  }
  const bool dates1904 = workbook != nullptr && workbook->Get_OptionsDates1904();
  const TCompiledFormat& cf = cache.Get(format);
  switch (v.Kind) {
    case TFormatInputKind::Empty:
      break;
    case TFormatInputKind::Number:
      FormatNumberValue(cf, v.Number, false, 0, workbook, dates1904, fs, out, color, hasDate,
                        hasTime);
      break;
    case TFormatInputKind::DateTime: {
      double serial = 0;
      // The serial depends on the workbook's date system, and a date-time that has no serial in it
      // shows the fill.
      if (!TVzDateTime::TryToOADate(dates1904, serial, v.Number)) {
        out.append(kHashes);
        break;
      }
      FormatNumberValue(cf, serial, true, v.Number, workbook, dates1904, fs, out, color, hasDate,
                        hasTime);
      break;
    }
    case TFormatInputKind::String:
      FormatTextValue(cf, v, workbook, out, color);
      break;
    // Booleans and errors ignore the format: they show their fixed text and leave the colour
    // alone.
    case TFormatInputKind::Boolean:
      out += BoolText(v.Boolean);
      break;
    case TFormatInputKind::Error:
      out += TFormulaMessages::ErrString(v.ErrorCode);
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------- TNumberFormatRenderer

TNumberFormatRenderer::TNumberFormatRenderer(const TExcelFile* workbook)
    : TNumberFormatRenderer(workbook, TVivuZedFormatSettings::Current().NumberFormat()) {}

// The workbook is held by plain pointer and read at each rendering, so it must outlive the
// renderer. Unlike CurrentCache, this object does not check later whether the user's settings have
// changed.
TNumberFormatRenderer::TNumberFormatRenderer(const TExcelFile* workbook,
                                             const rtl::TFormatSettings& settings)
    : workbook_(workbook), cache_(std::make_unique<TFormatCache>(settings)) {}

// Defined here, where TFormatCache is a complete type, as unique_ptr needs in order to delete it.
TNumberFormatRenderer::~TNumberFormatRenderer() = default;

// Takes no lock although it may change the cache, so one renderer must not be used by several
// threads at once.
void TNumberFormatRenderer::Render(const TFormatInput& value, UStringView format, UString& out,
                                   TUIColor* color, bool* hasDate, bool* hasTime) {
  bool date = false, time = false;
  RenderValue(*cache_, format, value, workbook_, out, color, date, time);
  if (hasDate != nullptr) *hasDate = date;
  if (hasTime != nullptr) *hasTime = time;
}

void TNumberFormatRenderer::Render(const TCellValue& value, UStringView format, UString& out,
                                   TUIColor* color, bool* hasDate, bool* hasTime) {
  // The input may point at text inside holder, so holder has to live until the rendering is done.
  TCellValue holder;
  Render(TFormatInput::FromCellValue(Resolved(value, holder)), format, out, color, hasDate,
         hasTime);
}

void TNumberFormatRenderer::RenderNumber(double value, UStringView format, UString& out,
                                         TUIColor* color) {
  bool date = false, time = false;
  RenderValue(*cache_, format, TFormatInput::FromNumber(value), workbook_, out, color, date, time);
}

const rtl::TFormatSettings& TNumberFormatRenderer::Settings() const { return cache_->Settings(); }

void TNumberFormatRenderer::ClearCache() { cache_->Clear(); }

// ---------------------------------------------------------------- class functions

namespace {

// A plain mutex cannot be locked twice by one thread, so code that already holds it must not call
// FormatShared or ResetCaches.
std::mutex& SharedLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<TFormatCache>& SharedCache() {
  static std::unique_ptr<TFormatCache> cache;
  return cache;
}

// The shared cache, renewed when the user's culture changed since it was made. Call with the
// lock held.
TFormatCache& CurrentCache() {
  std::unique_ptr<TFormatCache>& cache = SharedCache();
  const rtl::TFormatSettings& current = TVivuZedFormatSettings::Current().NumberFormat();
  // Replacing the cache destroys its compiled formats, so references taken from it under an
  // earlier lock are no longer valid.
  if (!cache || !SameFormatSettings(cache->Settings(), current))
    cache = std::make_unique<TFormatCache>(current);
  return *cache;
}

TRichString FormatShared(const TFormatInput& value, UStringView format, TUIColor* color,
                         const TExcelFile* workbook, bool& hasDate, bool& hasTime) {
  std::lock_guard<std::mutex> guard(SharedLock());
  TFormatCache& cache = CurrentCache();
  // Text with formatting runs is returned whole, runs included, unless the format demands plain
  // text. The colour is not set on this path. Other values go through RenderValue and come back
  // without runs.
  if (value.Kind == TFormatInputKind::String && value.Text != nullptr &&
      !value.Text->RTFRuns.empty() && !cache.Get(format).Sections.ConvertRichToString()) {
    hasDate = hasTime = false;
    return *value.Text;
  }
  UString out;
  RenderValue(cache, format, value, workbook, out, color, hasDate, hasTime);
  return TRichString(std::move(out));
}

}  // namespace

TRichString TVzNumberFormat::FormatValue(const TFormatInput& value, UStringView format,
                                         TUIColor& color, const TExcelFile* workbook) {
  bool hasDate = false, hasTime = false;
  return FormatShared(value, format, &color, workbook, hasDate, hasTime);
}

// Only characters are returned, so the rich-text shortcut of FormatShared is not needed, and the
// lock is taken here directly.
UString TVzNumberFormat::FormatValue(const TFormatInput& value, UStringView format,
                                     const TExcelFile* workbook) {
  std::lock_guard<std::mutex> guard(SharedLock());
  UString out;
  bool hasDate = false, hasTime = false;
  RenderValue(CurrentCache(), format, value, workbook, out, nullptr, hasDate, hasTime);
  return out;
}

TRichString TVzNumberFormat::FormatValue(const TFormatInput& value, UStringView format,
                                         TUIColor& color, const TExcelFile* workbook, bool& hasDate,
                                         bool& hasTime) {
  return FormatShared(value, format, &color, workbook, hasDate, hasTime);
}

TRichString TVzNumberFormat::FormatValue(const TCellValue& value, UStringView format,
                                         TUIColor& color, const TExcelFile* workbook) {
  TCellValue holder;
  return FormatValue(TFormatInput::FromCellValue(Resolved(value, holder)), format, color, workbook);
}

UString TVzNumberFormat::FormatValue(const TCellValue& value, UStringView format,
                                     const TExcelFile* workbook) {
  TCellValue holder;
  return FormatValue(TFormatInput::FromCellValue(Resolved(value, holder)), format, workbook);
}

TRichString TVzNumberFormat::FormatValue(const TCellValue& value, UStringView format,
                                         TUIColor& color, const TExcelFile* workbook, bool& hasDate,
                                         bool& hasTime) {
  TCellValue holder;
  return FormatValue(TFormatInput::FromCellValue(Resolved(value, holder)), format, color, workbook,
                     hasDate, hasTime);
}

// Renders the number 0 and reads the flags, so the answer describes the section that zero selects.
// No workbook is passed, since one that hides zeros would end the rendering before the flags are
// set. An empty format gives false.
bool TVzNumberFormat::HasDateOrTime(UStringView format) {
  bool hasDate = false, hasTime = false;
  FormatShared(TFormatInput::FromNumber(0), format, nullptr, nullptr, hasDate, hasTime);
  return hasDate || hasTime;
}

// Uses neither the shared cache nor its lock, because an empty format has nothing to compile.
UString TVzNumberFormat::FormatEmptyFormat(const TFormatInput& value) {
  UString out;
  EmptyFormat(value, TVivuZedFormatSettings::Current().NumberFormat(), out);
  return out;
}

// The lock keeps the cache from being destroyed while another thread renders with it; the next
// call that needs one builds it anew.
void TVzNumberFormat::ResetCaches() {
  std::lock_guard<std::mutex> guard(SharedLock());
  SharedCache().reset();
}
