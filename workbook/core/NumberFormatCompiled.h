#pragma once
// The parsed form of a number format, shared by the units of the renderer. A section is walked
// once, when its format is first seen: everything the walk decides without looking at the value
// (which step takes which characters, the number template, the date pattern, the colour, the
// settings a locale bracket selects) becomes a short list of operations, and rendering a value
// only runs that list. Internal to the renderer; not part of its interface.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/FormatSettings.h"
#include "rtl/UString.h"
#include "workbook/core/FormatSections.h"
#include "workbook/core/UIColor.h"
#include "workbook/core/UInt32List.h"
#include "workbook/core/VzNumberFormat.h"

namespace number_format_detail {

inline constexpr char16_t kHashes[] = u"###################";
inline constexpr char16_t kNumError[] = u"#NUM!";

/// Where the renderer keeps the settings of the walk: the culture snapshot and, per locale code,
/// that culture's names with the snapshot's separators and currency.
class TSettingsProvider {
 public:
  explicit TSettingsProvider(const rtl::TFormatSettings& current) : current_(current) {}
  const rtl::TFormatSettings& Current() const { return current_; }
  /// The settings a locale bracket selects, starting from `base`; null when the code has no
  /// culture (the bracket then changes nothing).
  const rtl::TFormatSettings* ForLocale(uint16_t lcid);

 private:
  rtl::TFormatSettings current_;
  std::unordered_map<uint16_t, std::unique_ptr<rtl::TFormatSettings>> locales_;
};

// ---------------------------------------------------------------- digit placeholders

/// The template positions of the digit placeholders of one part of a number (mantissa or
/// exponent), with the count of those before the decimal point.
struct TDigitCollection {
  UInt32List FPositions;
  int32_t DecimalIndex = -1;
  int32_t DecimalTextPos = -1;

  void Add(uint32_t position) { FPositions.Add(position); }
  int32_t Get_Count() const { return FPositions.Get_Count(); }
  uint32_t Get_Item(int32_t i) const { return FPositions[i]; }
};

struct TNumberStep;

/// The fraction parts of a template: section positions of the placeholders around "/", and the
/// sub-formats each part is rendered with.
struct TFractionInfo {
  int32_t DivPos = -1;
  int32_t DenStart = -1;
  int32_t DenEnd = -1;
  int32_t NumStart = -1;
  int32_t NumEnd = -1;
  double FixedDen = -1.0;
  int32_t StartPos = 0;
  bool HasQuot = false;

  bool Get_HasDiv() const { return DivPos >= 0; }
  bool Get_IsFixed() const { return FixedDen > 0; }
  double Get_MaxDen() const;
  void AddToNum(int32_t pos);
  void AddToDen(int32_t pos);
  void DoDiv(int32_t pos) {
    if (DivPos < 0) DivPos = pos;
  }
};

/// What the scan of a number template found.
struct TNumberTemplate {
  UString Template;
  TDigitCollection Mantissa;
  TDigitCollection Exponent;
  std::vector<int32_t> Commas;
  int32_t PercentCount = 0;
  bool ExpMinus = false;
  int32_t ExpPos = -1;
  char16_t ThousandSeparator = 0;
  TFractionInfo Fraction;
  // Sub-formats of a fraction: integer part, numerator, denominator and the suffix (rendered as
  // "#" plus the suffix with the value 0).
  std::unique_ptr<TNumberStep> Quot, Num, Den, Last;
};

/// The CheckNumber step over a (sub-)section: the rest was empty, had no placeholder, or is a
/// number template.
struct TNumberStep {
  enum class Kind : uint8_t { AtEnd, NoPlaceholder, Number } StepKind = Kind::AtEnd;
  std::unique_ptr<TNumberTemplate> Number;
};

/// Scans `section` from `p` as a number template. Fractions get their sub-formats compiled too
/// (their nesting ends because every sub-format is shorter than its section).
TNumberStep CompileNumberStep(UStringView section, int32_t p, const rtl::TFormatSettings& fs,
                              TSettingsProvider& settings, int depth = 0);

/// Renders a number template; false when the digits are no finite number (the caller shows
/// "#NUM!"). Clears `allZero` when a shown digit is not 0.
bool RenderNumberStep(const TNumberStep& step, double value, bool denominatorMode, UString& out,
                      bool& allZero);

/// The text of `q` in fixed notation with `decimals` decimals (0 or more) and at most 15
/// significant digits, "." as decimal point, from the exact value of `q` written to 18
/// significant digits and then rounded half up in magnitude. Not finite: "NAN" or "INF".
void FixedDigitText(long double q, int decimals, std::string& out);

/// Appends the General text of `x` with `precision` significant digits (1 to 17): rounded half
/// up in magnitude on the exact value, trailing zeros dropped, fixed notation for decimal
/// exponents -3 to `precision`, else "d.dddE+n" / "E-n". False (nothing appended) for values it
/// leaves to VzMath::FloatToStrGeneral: zero, not finite, 2^53 and above, or below 2^-74.
bool AppendGeneralText(double x, int precision, char16_t decimalSeparator, UString& out);

/// FixedDigitText through the exact digits of `q` alone, without the 128-bit shortcut; gives the
/// same text (tests compare the two).
void ExactFixedDigitText(long double q, int decimals, std::string& out);

// ---------------------------------------------------------------- dates

enum class TDateTokenKind : uint8_t {
  Literal,
  Day,
  Day2,
  DayNameShort,
  DayNameLong,
  Month,
  Month2,
  MonthNameShort,
  MonthNameLong,
  MonthInitial,
  Year2,
  Year4,
  Hour,
  Hour2,
  Minute,
  Minute2,
  Second,
  Second2,
  Msec,
  Msec3,
  AmPmHalves,    // Text / Text2 as written
  AmPmSettings,  // the settings' AM/PM strings
  EraYear,
  EraYear2,
  IfTime,  // skip to Skip when the time of day is midnight
};

struct TDateToken {
  TDateTokenKind Kind = TDateTokenKind::Literal;
  bool Hour12 = false;
  int32_t Skip = 0;
  UString Text;
  UString Text2;
};

/// A date part of a section as the date-time formatter will write it.
struct TDatePattern {
  std::vector<TDateToken> Tokens;
  int32_t FracDigits = 0;
  // The pattern shows seconds: the time is rounded to the shown precision, as the spreadsheet
  // shows it (16:17:36.96 through "h:mm:ss" is 16:17:37).
  bool ShowsSeconds = false;
  const rtl::TFormatSettings* Fs = nullptr;
  bool Empty = false;  // nothing to write: no pattern and no fraction digits
  UString AM = u"AM", PM = u"PM";
};

/// Tokenizes a formatter pattern with the given settings (its short/long patterns nest two levels).
void TokenizeDatePattern(UStringView pattern, const rtl::TFormatSettings& fs,
                         std::vector<TDateToken>& tokens, int depth = 0);

/// Rounds the time of `date` to the shown precision (`digits` decimals of a second, 0 to 3) with
/// the carry into seconds and minutes; returns the shown fraction in those units.
int64_t RoundToShownSeconds(rtl::TDateTime& date, int32_t digits);

/// Writes a date part; false when the serial is no valid date (the caller puts nineteen "#").
bool RenderDatePattern(const TDatePattern& pattern, double serial, bool dates1904, UString& out);

/// The date-time formatter over tokens.
void FormatDateTokens(const std::vector<TDateToken>& tokens, rtl::TDateTime date,
                      const rtl::TFormatSettings& fs, UString& out);

/// The number of an elapsed-time bracket: hours ('H'), minutes ('M') or seconds ('S') of `d`,
/// at least `digits` digits wide. `unitsPerSecond` (0 for none) rounds `d` first to the precision
/// at which the section shows its seconds, so the count agrees with the rounded clock after it.
void RenderElapsed(char16_t unit, int32_t digits, double d, bool dates1904, UString& out,
                   int32_t unitsPerSecond = 0);

/// Compile-time walk state shared by the date step.
struct TWalkState {
  bool HasDate = false;
  bool HasTime = false;
  int32_t LastHourPos = -1;
};

/// The CheckDate step: builds the date pattern of a run of date codes from `p`; false (and `p`
/// unchanged) when the run consumed no date or time code.
bool CompileDateStep(UStringView section, UStringView upper, const rtl::TFormatSettings& fs,
                     TSettingsProvider& settings, int32_t& p, bool afterHours, TWalkState& state,
                     TDatePattern& pattern);

/// The CheckEllapsedTime step: true and the unit and digit count when `p` is at "[h]", "[mm]",
/// "[ss]" and the like.
bool CompileElapsedStep(UStringView upper, int32_t& p, char16_t& unit, int32_t& digits);

/// CheckRegionalSettings: at "[$" with at least four characters left. Appends the currency text to
/// `text` (quoted for a date pattern) and may switch `fs` to a locale's settings. False when p is
/// not at such a bracket or the bracket is not closed (then p is unchanged).
bool CheckRegionalSettings(UStringView section, int32_t& p, UString& text, bool quoteForDate,
                           const rtl::TFormatSettings*& fs, TSettingsProvider& settings);

// ---------------------------------------------------------------- sections

enum class TOpKind : uint8_t {
  Literal,
  Elapsed,
  Date,
  Number,
  AllZeroTrue,
  AllZeroFalse,
  Text,
  General,
  Fallback,
};

struct TOp {
  TOpKind Kind = TOpKind::Literal;
  char16_t Unit = 0;          // elapsed unit
  bool UsedDateTime = false;  // fallback: date or time codes seen before it
  int32_t Index = 0;          // number or date index; elapsed digits
  UString Text;
};

enum class TColorKind : uint8_t { None, Fixed, Palette };

struct TCompiledSection {
  std::vector<TOp> Ops;
  std::vector<TNumberStep> Numbers;
  std::vector<std::unique_ptr<TDatePattern>> Dates;
  TColorKind ColorKind = TColorKind::None;
  TUIColor Color;
  int32_t PaletteIndex = 0;
  TLocalDateTime Local = TLocalDateTime::None;
  // Elapsed counts are rounded like the seconds the section shows (units per second; 0: none).
  int32_t ElapsedUnitsPerSecond = 0;
  bool HasDate = false;
  bool HasTime = false;
  bool Compiled = false;
};

struct TCompiledFormat {
  explicit TCompiledFormat(UStringView format) : Sections(format) {}
  TFormatSections Sections;
  std::array<TCompiledSection, 4> NumberSections;
  TCompiledSection TextSection;        // the fourth section walked for text
  bool TextFirstColorApplies = false;  // fewer than four sections: colour of section 0 for text
};

/// Owns the parsed formats of one renderer: keyed by format text, bounded in number.
class TFormatCache {
 public:
  explicit TFormatCache(const rtl::TFormatSettings& settings) : settings_(settings) {}
  const TCompiledFormat& Get(UStringView format);
  const rtl::TFormatSettings& Settings() const { return settings_.Current(); }
  void Clear();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(UStringView s) const { return std::hash<UStringView>()(s); }
  };
  struct Eq {
    using is_transparent = void;
    bool operator()(UStringView a, UStringView b) const { return a == b; }
  };
  TSettingsProvider settings_;
  std::unordered_map<UString, std::unique_ptr<TCompiledFormat>, Hash, Eq> formats_;
  // The formats used last, looked at before the hash map: an export alternates between the few
  // formats of its columns. Keys view the map's own strings.
  struct TRecent {
    UStringView Key;
    const TCompiledFormat* Compiled = nullptr;
  };
  std::array<TRecent, 16> recent_{};
  size_t nextRecent_ = 0;
};

/// Upper-cases a to z only (the codes of a format are ASCII; positions stay aligned).
UString UpperAscii(UStringView s);

}  // namespace number_format_detail
