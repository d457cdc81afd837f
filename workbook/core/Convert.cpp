/*
 * Converts numbers, dates, bytes and GUIDs to text, parses text back, and supplies the rounding
 * and date arithmetic that goes with it. Number output rounds to significant digits first and then
 * lays the digits out in fixed or scientific form. Integer text goes through one parser, which the
 * raising Convert functions and the VzMisc::TryParse functions share. A culture argument selects
 * between the current and the invariant settings, and date parsing is handed on to
 * TDateTimeParser.
 */
#include "workbook/core/Convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/NumberText.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/__UStr2DateTime.h"

namespace {

// A positive finite double rounded to a number of significant digits:
// value = 0.d1d2d3... x 10^exponent, no trailing zeros.
using Digits = rtl::TDecimalDigits;

UString NonFiniteText(double value) {
  // NaN has to be tested first, since NaN < 0 is false and it would otherwise print as INF.
  if (std::isnan(value)) return u"NAN";
  return value < 0 ? u"-INF" : u"INF";
}

// Widens byte by byte, which is right for ASCII text only.
void AppendAscii(UString& out, std::string_view text) { out.append(text.begin(), text.end()); }

// "d.ddd" followed by "E", the exponent's sign ('+' only when asked) and at least minDigits
// exponent digits.
void AppendScientific(UString& out, const Digits& d, char16_t decimalSeparator, bool plusSign,
                      int minDigits) {
  out.push_back(static_cast<char16_t>(d.digits[0]));
  if (d.digits.size() > 1) {
    out.push_back(decimalSeparator);
    AppendAscii(out, std::string_view(d.digits).substr(1));
  }
  // Digits puts the point before the first digit, while this form puts it after, so the exponent
  // drops by one: 1500 is 0.15 x 10^4 and prints as 1.5E3.
  const int e = d.exponent - 1;
  out.push_back(u'E');
  if (e < 0)
    out.push_back(u'-');
  else if (plusSign)
    out.push_back(u'+');
  // Eight characters are ample, as the decimal exponent of a double has at most three digits.
  char exponentBuf[8];
  const auto written = std::to_chars(exponentBuf, exponentBuf + sizeof exponentBuf, std::abs(e));
  const std::string_view exponent(exponentBuf, static_cast<size_t>(written.ptr - exponentBuf));
  // With minDigits 2 an exponent of 5 is written as 05; longer exponents are never cut.
  if (static_cast<int>(exponent.size()) < minDigits)
    out.append(static_cast<size_t>(minDigits) - exponent.size(), u'0');
  AppendAscii(out, exponent);
}

UString GeneralFormat(double value, int precision, int expDigits, char16_t decimalSeparator,
                      bool plusSign) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  // Catches negative zero too, which therefore prints without a sign. The digit rounding below
  // needs a positive value.
  if (value == 0) return u"0";
  precision = std::clamp(precision, 1, 18);
  const Digits d = rtl::RoundToSignificant(std::fabs(value), precision);
  UString out;
  if (value < 0) out.push_back(u'-');
  // The choice is made on the rounded digits. With precision 15, 999999999999999 has exponent 15
  // and stays fixed, while 1E15 has exponent 16 and turns scientific. At the small end 0.0001 is
  // 0.1 x 10^-3 and stays fixed, while 0.00001 has exponent -4.
  if (d.exponent < -3 || d.exponent > precision) {
    AppendScientific(out, d, decimalSeparator, plusSign, std::clamp(expDigits, 0, 4));
    return out;
  }
  const std::string_view digits = d.digits;
  // The value is below 1: 0.0015 has digits 15 and exponent -2, so two zeros go between the
  // separator and the digits.
  if (d.exponent <= 0) {
    out += u"0";
    out.push_back(decimalSeparator);
    out.append(static_cast<size_t>(-d.exponent), u'0');
    AppendAscii(out, digits);
    return out;
  }
  // The exponent is the number of integer digits. For 1200 the digits are 12 and the exponent 4,
  // so two zeros are added; for 12.5 the digits 125 are split after the second.
  const size_t intCount = static_cast<size_t>(d.exponent);
  AppendAscii(out, digits.substr(0, std::min(intCount, digits.size())));
  if (digits.size() < intCount) {
    out.append(intCount - digits.size(), u'0');
  } else if (digits.size() > intCount) {
    out.push_back(decimalSeparator);
    AppendAscii(out, digits.substr(intCount));
  }
  return out;
}

// The picture "#.<decimals times #>E+00": one integer digit, up to `decimals` decimals without
// trailing zeros, the exponent's sign always and at least two exponent digits.
UString ScientificPicture(double value, int decimals, char16_t decimalSeparator) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (value == 0) return u"0E+00";
  UString out;
  if (value < 0) out.push_back(u'-');
  // One digit stands before the separator, hence decimals + 1 significant digits.
  AppendScientific(out, rtl::RoundToSignificant(std::fabs(value), decimals + 1), decimalSeparator,
                   true, 2);
  return out;
}

// Both bounds are exclusive, so 0.001 and 1e14 take the scientific picture and print as 1E-03 and
// 1E+14. NaN and infinities fail the test as well, and ScientificPicture handles them.
bool UsesGeneralForm(double value) {
  const double a = std::fabs(value);
  return value == 0 || (a > 0.001 && a < 1e14);
}

UString InvalidFloatMessage(UStringView text) {
  return u"'" + UString(text) + u"' is not a valid floating point value";
}
UString InvalidIntegerMessage(UStringView text) {
  return u"'" + UString(text) + u"' is not a valid integer value";
}

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Integer text: leading blanks, an optional sign, then decimal digits, or hexadecimal digits after
// "$" or "0x" (read as the bits of a `bits`-wide integer, so "$FFFFFFFF" is -1 in 32 bits).
bool ParseInteger(UStringView text, int bits, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  // The sign comes before a hexadecimal prefix, so "-$10" reads as -16.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  bool hex = false;
  if (i < text.size() && text[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' &&
             (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // Rejects empty text, a lone sign and a prefix without digits.
  if (i >= text.size()) return false;
  const uint64_t limit = bits == 32 ? 0xFFFFFFFFull : ~0ull;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexDigitValue(text[i]) : (rtl::IsAsciiDigit(text[i]) ? text[i] - u'0' : -1);
    if (digit < 0) return false;
    const uint64_t base = hex ? 16 : 10;
    // Tests for overflow before multiplying, because afterwards the wrapped result could look
    // valid. In 32 bits, 429496729 followed by 5 just fits, while followed by 6 it exceeds
    // (4294967295 - 6) / 10 = 428496728 + 1000000 and is rejected.
    if (magnitude > (limit - static_cast<uint64_t>(digit)) / base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
  }
  if (hex) {
    // Hexadecimal text gives the bits of the integer.
    int64_t v = bits == 32
                    ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(magnitude)))
                    : static_cast<int64_t>(magnitude);
    // Negating in unsigned arithmetic avoids signed overflow for the lowest 64-bit value. In 32
    // bits "-$FFFFFFFF" gives 1.
    value = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
    return true;
  }
  const uint64_t maxPositive = bits == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
  if (negative) {
    // The negative side reaches one further: -2147483648 is accepted in 32 bits, 2147483648 is
    // not.
    if (magnitude > maxPositive + 1) return false;
    value = static_cast<int64_t>(0 - magnitude);
  } else {
    if (magnitude > maxPositive) return false;
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

// The result keeps the sign of x: Frac(-2.25) is -0.25. For an infinite x it is NaN.
double Frac(double x) { return x - std::trunc(x); }

bool SameValue(double a, double b) {
  // The tolerance is relative to the smaller magnitude but never falls below 1e-12, so values near
  // zero can still match.
  const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  return std::fabs(a - b) <= tolerance;
}

// Writes the highest digit first and pads with zeros; bits above the requested digits are dropped.
void AppendHex(UString& out, uint64_t value, int digits) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 15]);
}

}  // namespace

const TVivuZedFormatSettings& CultureSettings(int32_t culture) {
  // Any culture value other than kCurrentCulture selects the invariant settings.
  return culture == kCurrentCulture ? TVivuZedFormatSettings::Current()
                                    : TVivuZedFormatSettings::Invariant();
}

double Convert::ToDouble(UStringView text, int32_t culture) {
  double value = 0;
  if (!rtl::TryStrToFloat(text, value, CultureSettings(culture).NumberFormat()))
    throw EConvertError(InvalidFloatMessage(text));
  return value;
}

UString Convert::ToString(int32_t culture, double value) {
  const char16_t separator = CultureSettings(culture).NumberFormat().DecimalSeparator;
  // Within the bounds of UsesGeneralForm, 15 digits always give fixed notation, so exponents come
  // from ScientificPicture alone.
  if (UsesGeneralForm(value)) return GeneralFormat(value, 15, 2, separator, false);
  return ScientificPicture(value, 14, separator);
}

UString Convert::ToStringRoundtrip(int32_t culture, double value) {
  const rtl::TFormatSettings& settings = CultureSettings(culture).NumberFormat();
  UString text = ToString(culture, value);
  double back = 0;
  // Fifteen digits are kept if they read back as the same double. The sum 0.1 + 0.2 gives "0.3",
  // which reads back as a different one, so it is written with 17 digits as 0.30000000000000004.
  // Seventeen significant digits are enough to identify any finite double.
  if (rtl::TryStrToFloat(text, back, settings) && back == value) return text;
  if (UsesGeneralForm(value)) return GeneralFormat(value, 17, 2, settings.DecimalSeparator, false);
  // Sixteen decimals and the leading digit make the 17 digits.
  return ScientificPicture(value, 16, settings.DecimalSeparator);
}

UString Convert::ToString(int32_t value) { return rtl::IntToStr(value); }
UString Convert::ToString(int64_t value) { return rtl::IntToStr(value); }

int32_t Convert::ToInt32(UStringView text) {
  int64_t value = 0;
  // Decimal "4294967295" raises here, while "$FFFFFFFF" is taken as bits and gives -1.
  if (!ParseInteger(text, 32, value)) throw EConvertError(InvalidIntegerMessage(text));
  return static_cast<int32_t>(value);
}

int64_t Convert::ToInt64(UStringView text) {
  int64_t value = 0;
  if (!ParseInteger(text, 64, value)) throw EConvertError(InvalidIntegerMessage(text));
  return value;
}

int32_t Convert::ToInt32(double value) {
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range is tested after
  // rounding: 2147483647.4 passes, 2147483647.5 raises.
  const double rounded = std::nearbyint(value);
  // Written as a negation so that NaN raises too.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
    throw ERangeError(u"Range check error");
  return static_cast<int32_t>(rounded);
}

int64_t Convert::ToInt64(double value) {
  const double rounded = std::nearbyint(value);
  // 2^63 itself is out of range; every double below it converts exactly.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
    throw ERangeError(u"Range check error");
  return static_cast<int64_t>(rounded);
}

rtl::TDateTime Convert::ToDateTime(UStringView text, int32_t culture) {
  return TDateTimeParser::Parse(text, CultureSettings(culture), dtsNoCurrentDateDefault);
}

bool Convert::TryToDateTimeCurrentCulture(UStringView text, rtl::TDateTime& value) {
  return TDateTimeParser::TryParse(text, TVivuZedFormatSettings::Current(), dtsNoCurrentDateDefault,
                                   value);
}

bool Convert::TryToDateTimeCurrentCultureExact(UStringView text, std::span<const UString> formats,
                                               rtl::TDateTime& value) {
  return TDateTimeParser::TryParseExact(text, formats, TVivuZedFormatSettings::Current(),
                                        dtsNoCurrentDateDefault, value);
}

bool Convert::TryToISODateTime(UStringView text, rtl::TDateTime& value) {
  // The patterns run from seven fraction digits down to none, then to minutes and to the date
  // alone. The invariant settings keep the user's locale out of the parsing.
  static const UString kIsoFormats[] = {u"yyyy-MM-ddTHH:mm:ss.fffffffK",
                                        u"yyyy-MM-ddTHH:mm:ss.ffffffK",
                                        u"yyyy-MM-ddTHH:mm:ss.fffffK",
                                        u"yyyy-MM-ddTHH:mm:ss.ffffK",
                                        u"yyyy-MM-ddTHH:mm:ss.fffK",
                                        u"yyyy-MM-ddTHH:mm:ss.ffK",
                                        u"yyyy-MM-ddTHH:mm:ss.fK",
                                        u"yyyy-MM-ddTHH:mm:ssK",
                                        u"yyyy-MM-ddTHH:mmK",
                                        u"yyyy-MM-dd"};
  // Parsing goes into a local, so the caller's value stays untouched on failure.
  rtl::TDateTime parsed = 0;
  if (!TDateTimeParser::TryParseExact(text, kIsoFormats, TVivuZedFormatSettings::Invariant(),
                                      dtsNoCurrentDateDefault, parsed))
    return false;
  value = parsed;
  return true;
}

rtl::TDateTime Convert::ToISODateTime(UStringView text) {
  rtl::TDateTime value = 0;
  if (TryToISODateTime(text, value)) return value;
  throw ERtlException(u"Can't parse the ISO8601 Date \"" + UString(text) + u"\"");
}

UString Convert::ToBase64String(std::span<const uint8_t> bytes) {
  static constexpr char16_t kAlphabet[] =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kLineLength = 76;
  UString out;
  // Every started group of three bytes gives four characters: 4 bytes make 8.
  const size_t encoded = (bytes.size() + 2) / 3 * 4;
  out.reserve(encoded + encoded / kLineLength * 2);
  size_t column = 0;
  auto put = [&](char16_t c) {
    // The break is written before the character that would be the 77th, so the text never ends
    // with one: 57 bytes fill exactly one line of 76, and the 58th byte starts a second.
    if (column == kLineLength) {
      out += u"\r\n";
      column = 0;
    }
    out.push_back(c);
    ++column;
  };
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    // Packs up to three bytes into 24 bits, with zeros for missing ones, and then reads them six
    // at a time. The single byte 0x4D gives 19, 16 and two pads, "TQ==".
    const uint32_t group = (uint32_t(bytes[i]) << 16) |
                           (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (left > 2 ? uint32_t(bytes[i + 2]) : 0);
    put(kAlphabet[(group >> 18) & 63]);
    put(kAlphabet[(group >> 12) & 63]);
    put(left > 1 ? kAlphabet[(group >> 6) & 63] : u'=');
    put(left > 2 ? kAlphabet[group & 63] : u'=');
  }
  return out;
}

UString ToShortDateString(rtl::TDateTime date, const TVivuZedFormatSettings& settings) {
  return rtl::FormatDateTime(settings.NumberFormat().ShortDateFormat, date,
                             settings.NumberFormat());
}

UString ToShortTimeString(rtl::TDateTime date, const TVivuZedFormatSettings& settings) {
  return rtl::FormatDateTime(settings.NumberFormat().ShortTimeFormat, date,
                             settings.NumberFormat());
}

bool TryParse(UStringView text, int32_t& value) { return VzMisc::TryParse(text, value); }

bool VzMisc::TryParse(UStringView text, int32_t& value) {
  int64_t wide = 0;
  // The wide local leaves the caller's value alone when parsing fails.
  if (!ParseInteger(text, 32, wide)) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

bool VzMisc::TryParse(UStringView text, int64_t& value) { return ParseInteger(text, 64, value); }

bool VzMisc::TryHexToNumber(UStringView text, int64_t& value) {
  // Sixteen digits are exactly 64 bits, so the loop needs no overflow test. Signs, blanks and
  // prefixes are rejected as non-digits. Unlike the 32-bit parser, "FFFFFFFF" gives 4294967295
  // here; sixteen F's give -1.
  if (text.empty() || text.size() > 16) return false;
  uint64_t read = 0;
  for (const char16_t c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return false;
    read = read * 16 + static_cast<uint64_t>(digit);
  }
  value = static_cast<int64_t>(read);
  return true;
}

int64_t VzMisc::HexToNumber(UStringView text) {
  int64_t value = 0;
  if (!TryHexToNumber(text, value)) throw EConvertError(InvalidIntegerMessage(text));
  return value;
}

// The integer counts ten-thousandths: 12345 becomes 1.2345.
double VzMisc::DecimalFromOACurrency(int64_t value) { return static_cast<double>(value) / 10000.0; }

UString RemoveThousands(char16_t thousandSeparator, char16_t decimalSeparator, UStringView text) {
  // Positions are 1-based as the group arithmetic reads best that way. Removing a separator never
  // moves what stands left of it, so every position is decided on the original text and the
  // result is built once.
  const size_t decimal = text.find(decimalSeparator);
  // Starts at the decimal separator, or one past the end when there is none.
  int64_t p = decimal == UStringView::npos ? static_cast<int64_t>(text.size()) + 1
                                           : static_cast<int64_t>(decimal) + 1;
  std::vector<bool> drop(text.size(), false);
  bool any = false;
  // Skips three digits to the place of the first group separator. In "1,234,567.5" p goes from 10
  // to 6 and then 2, both commas, which leaves "1234567.5".
  p -= 4;
  while (p >= 1) {
    // A separator at the very start has no digits before it and is kept, as is one off the group
    // positions: "1,23" comes back unchanged.
    if (text[static_cast<size_t>(p - 1)] == thousandSeparator && p > 1) {
      drop[static_cast<size_t>(p - 1)] = true;
      any = true;
      p -= 4;
    } else {
      // No separator was used up here, so the next possible place is three characters on; this
      // lets "1,234567" lose its comma as well.
      p -= 3;
    }
  }
  if (!any) return UString(text);
  UString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!drop[i]) out.push_back(text[i]);
  }
  return out;
}

bool TryStrToFloatEx(UStringView text, double& value, const rtl::TFormatSettings& settings) {
  // A zero separator means there is none to remove, and three characters are too few for a digit,
  // a separator and its group.
  if (settings.ThousandSeparator != 0 && text.size() > 3) {
    return rtl::TryStrToFloat(
        RemoveThousands(settings.ThousandSeparator, settings.DecimalSeparator, text), value,
        settings);
  }
  return rtl::TryStrToFloat(text, value, settings);
}

double VzMath::Floor(double x) {
  const double t = std::trunc(x);
  // Truncation moves negative values up, so those with a fraction need one less: -2.5 truncates to
  // -2 and gives -3.
  return Frac(x) < 0 ? t - 1 : t;
}

double VzMath::Ceiling(double x) {
  const double t = std::trunc(x);
  return Frac(x) > 0 ? t + 1 : t;
}

double VzMath::Truncate(double x) { return std::trunc(x); }

// The default floating-point environment rounds to nearest with ties to even.
double VzMath::Round(double x) { return std::nearbyint(x); }

namespace {
// Rounds an inexact scaled value to an integer, halves to even, judged on the exact value: `error`
// is the sign of (exact scaled value - scaled). Only a scaled value that landed exactly on a half
// can be misjudged by its own rounding (every half below 2^52 is a double), so only then does the
// error decide.
double RoundScaled(double scaled, double error) {
  const double lower = std::floor(scaled);
  if (scaled - lower != 0.5 || error == 0) return std::nearbyint(scaled);
  // The lower neighbour comes from floor, so this holds for negative values too: for Round(-0.45,
  // 1) scaled is -4.5 with a negative error, which gives -5 and finally -0.5.
  return error > 0 ? lower + 1 : lower;
}
}  // namespace

double VzMath::Round(double x, int digits) {
  if (digits < -20 || digits > 20) throw ERangeError(u"Range check error");
  if (digits == 0) return std::nearbyint(x);
  // Powers of ten up to 10^20 are exact doubles, and fma gives the exact error of the product and
  // the exact remainder of the quotient, so the decision is made on the exact value of x:
  // Round(0.45, 1) is 0.5, since the double 0.45 lies above the half.
  double factor = 1;
  for (int i = 0; i < std::abs(digits); ++i) factor *= 10;
  if (digits > 0) {
    const double scaled = x * factor;
    if (!std::isfinite(scaled)) return x;  // too large to carry decimals anyway
    return RoundScaled(scaled, std::fma(x, factor, -scaled)) / factor;
  }
  // Negative digits round to the left of the point: Round(1250, -2) scales to 12.5 with no
  // remainder, goes to the even 12 and returns 1200.
  const double scaled = x / factor;
  return RoundScaled(scaled, std::fma(-scaled, factor, x)) * factor;
}

double VzMath::Round(double x, bool awayFromZero) {
  if (awayFromZero && SameValue(Frac(x), 0.5)) return std::nearbyint(x + 0.1);
  return std::nearbyint(x);
}

// The result takes the sign of a: Modulus(-7, 3) is about -1. With b zero it is NaN.
double VzMath::Modulus(double a, double b) { return Frac(a / b) * b; }

double VzMath::Exp(double x) {
  // The limits settle overflow and underflow without calling std::exp. NaN fails both tests and
  // passes through it.
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.1332191019411) return 0;
  return std::exp(x);
}

UString VzMath::FloatToStrGeneral(int precision, int digits, const rtl::TFormatSettings& settings,
                                  double value) {
  // Unlike Convert::ToString, this asks for the plus sign, so 1E15 at precision 15 comes out with
  // "E+".
  return GeneralFormat(value, precision, digits, settings.DecimalSeparator, true);
}

namespace VzUtils {

// Adding b and reducing again moves the result to the sign of b: for -7 and 3, -1 + 3 gives 2.
double MathMod(double a, double b) { return VzMath::Modulus(VzMath::Modulus(a, b) + b, b); }

// Eight decimals hide the noise of binary arithmetic, so 0.1 + 0.2 and 0.3 compare as equal.
double RoundForCompare(double x) { return VzMath::Round(x, 8); }

}  // namespace VzUtils

bool IsInfinity(double x) { return std::isinf(x); }

double DateTimeToMilliseconds(rtl::TDateTime value) {
  constexpr double kDaysTo1899 = 693594;
  constexpr double kMsPerDay = 86400000;
  if (std::isinf(value)) return value;  // its time of day would be NaN
  // The fraction counts forward within its day even for negative values: -1.25 is day -1 at 06:00,
  // not six hours before it. Hence the days are truncated and the fraction is added without its
  // sign.
  return (std::trunc(value) + kDaysTo1899) * kMsPerDay +
         std::nearbyint(std::fabs(Frac(value)) * kMsPerDay);
}

int64_t DaysBetweenSign(rtl::TDateTime a, rtl::TDateTime b) {
  // Subtracting the raw values would misjudge negative date-times, so both are first put on a
  // continuous millisecond scale. The result is positive when a is later, and part days are
  // dropped.
  const double span = DateTimeToMilliseconds(a) - DateTimeToMilliseconds(b);
  if (std::isnan(span)) return 0;  // no date at all has no distance
  const double days = std::trunc(std::fabs(span) / 86400000.0);
  // Values far outside the calendar (or infinite) saturate instead of overflowing the count.
  constexpr double kLimit = 9223372036854775807.0;
  if (days >= kLimit)
    return span < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(span < 0 ? -days : days);
}

UString GuidToStringD(const TGUID& guid) {
  UString out;
  // Thirty-two digits and four hyphens.
  out.reserve(36);
  AppendHex(out, guid.D1, 8);
  out.push_back(u'-');
  AppendHex(out, guid.D2, 4);
  out.push_back(u'-');
  AppendHex(out, guid.D3, 4);
  out.push_back(u'-');
  // The first two bytes of D4 form a group of their own; the other six follow the last hyphen.
  AppendHex(out, guid.D4[0], 2);
  AppendHex(out, guid.D4[1], 2);
  out.push_back(u'-');
  for (size_t i = 2; i < 8; ++i) AppendHex(out, guid.D4[i], 2);
  return out;
}

UString GuidToStringB(const TGUID& guid) {
  UString text(1, u'{');
  text += GuidToStringD(guid);
  text += u'}';
  return text;
}

bool SameGuid(const TGUID& a, const TGUID& b) {
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && a.D4 == b.D4;
}
