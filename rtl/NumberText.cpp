#include "rtl/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace rtl {

namespace {

using Decimal = TDecimalDigits;

constexpr int kSignificantDigits = 15;

void StripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// Cuts the digits to `keep` and rounds half away from zero on the dropped ones (the first dropped
// digit decides, as the digits are exact or already rounded away from any tie).
void RoundAt(Decimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9')
      d.digits[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      // Every digit carried over (or none was kept): one more power of ten.
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  StripTrailingZeros(d);
}

// Parses the output of to_chars in scientific form ("d.ddde+XX") into digits and exponent.
void ReadScientific(std::string_view text, Decimal& d) {
  d.digits.clear();
  size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i)
    if (text[i] != '.') d.digits.push_back(text[i]);
  int e = 0;
  std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(), e);
  d.exponent = e + 1;
}

// The most significant digits a double needs to read back exactly.
constexpr int kMaxSignificantDigits = 17;

// The value rounded to `significant` (1 to 17) digits, half away from zero on its exact binary
// value: 2.675 (stored as 2.67499999999999982...) gives 2.67500000000000 with 15.
Decimal ToDecimal(double value, int significant) {
  Decimal d;
  d.negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) return d;
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                         significant + 1);
  ReadScientific(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), d);
  // Two more correctly rounded digits decide the rounding unless they are "50", which may stand
  // for a little less than half: then look at the exact expansion (at most 767 digits).
  if (d.digits.compare(static_cast<size_t>(significant), 2, "50") == 0) {
    char exact[800];
    r = std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::scientific, 770);
    ReadScientific(std::string_view(exact, static_cast<size_t>(r.ptr - exact)), d);
  }
  RoundAt(d, significant);
  StripTrailingZeros(d);
  return d;
}

Decimal ToDecimal15(double value) { return ToDecimal(value, kSignificantDigits); }

UString SpecialValueText(double value) {
  if (std::isnan(value)) return u"NAN";
  return value < 0 ? u"-INF" : u"INF";
}

void AppendAscii(UString& out, std::string_view digits) {
  out.append(digits.begin(), digits.end());
}

// General form: fixed, or scientific when the first digit's exponent is >= `precision` or < -4.
UString GeneralText(const Decimal& d, int precision, const TFormatSettings& settings) {
  if (d.IsZero()) return u"0";
  UString out;
  if (d.negative) out.push_back(u'-');
  const int e = d.exponent - 1;  // exponent of the first digit
  const std::string_view digits(d.digits);
  if (e >= precision || e < -4) {
    out.push_back(static_cast<char16_t>(digits[0]));
    if (digits.size() > 1) {
      out.push_back(settings.DecimalSeparator);
      AppendAscii(out, digits.substr(1));
    }
    out.push_back(u'E');
    out += IntToStr(e);
    return out;
  }
  if (d.exponent <= 0) {
    out.push_back(u'0');
    out.push_back(settings.DecimalSeparator);
    out.append(static_cast<size_t>(-d.exponent), u'0');
    AppendAscii(out, digits);
    return out;
  }
  const size_t intCount = static_cast<size_t>(d.exponent);
  AppendAscii(out, digits.substr(0, std::min(intCount, digits.size())));
  if (digits.size() < intCount) {
    out.append(intCount - digits.size(), u'0');
  } else if (digits.size() > intCount) {
    out.push_back(settings.DecimalSeparator);
    AppendAscii(out, digits.substr(intCount));
  }
  return out;
}

// What one section of a picture format asks for.
struct Layout {
  int intPlaceholders = 0;
  int intRequired = 0;  // placeholders from the first '0' of the integer part to the point
  int decPlaceholders = 0;
  int decRequired = 0;  // up to the last '0' of the decimal part
  bool grouping = false;
  bool scientific = false;
  int expDigits = 0;
};

// Index just after the quoted literal that starts at text[i].
size_t SkipQuoted(UStringView text, size_t i) {
  const size_t close = text.find(text[i], i + 1);
  return close == UStringView::npos ? text.size() : close + 1;
}

// Appends the text of the quoted literal starting at text[i], without its quotes (an unclosed
// literal runs to the end), and returns the index after it.
size_t AppendQuoted(UStringView text, size_t i, UString& out) {
  const size_t close = text.find(text[i], i + 1);
  const size_t end = close == UStringView::npos ? text.size() : close;
  out.append(text.substr(i + 1, end - (i + 1)));
  return close == UStringView::npos ? text.size() : close + 1;
}

bool IsExponentAt(UStringView s, size_t i) {
  return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() &&
         (s[i + 1] == u'+' || s[i + 1] == u'-');
}

Layout ScanSection(UStringView s) {
  Layout l;
  bool inDecimals = false;
  int firstIntZero = -1;
  for (size_t i = 0; i < s.size();) {
    const char16_t c = s[i];
    if (c == u'"' || c == u'\'') {
      i = SkipQuoted(s, i);
      continue;
    }
    if (IsExponentAt(s, i)) {
      l.scientific = true;
      i += 2;
      while (i < s.size() && s[i] == u'0') ++l.expDigits, ++i;
      break;  // what follows the exponent is literal text
    }
    if (c == u'0' || c == u'#') {
      if (inDecimals) {
        ++l.decPlaceholders;
        if (c == u'0') l.decRequired = l.decPlaceholders;
      } else {
        if (c == u'0' && firstIntZero < 0) firstIntZero = l.intPlaceholders;
        ++l.intPlaceholders;
      }
    } else if (c == u'.') {
      inDecimals = true;
    } else if (c == u',' && !inDecimals) {
      l.grouping = true;
    }
    ++i;
  }
  if (firstIntZero >= 0) l.intRequired = l.intPlaceholders - firstIntZero;
  return l;
}

// Splits a picture into at most three sections at ';' outside quotes.
std::vector<UStringView> SplitSections(UStringView format) {
  std::vector<UStringView> sections;
  size_t start = 0;
  for (size_t i = 0; i < format.size();) {
    if (format[i] == u'"' || format[i] == u'\'') {
      i = SkipQuoted(format, i);
      continue;
    }
    if (format[i] == u';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
      if (sections.size() == 3) return sections;
    }
    ++i;
  }
  sections.push_back(format.substr(start));
  return sections;
}

// The digits a section prints: integer part, decimal part and, for scientific pictures, the
// exponent of ten. `isZero` tells that nothing but zeros is left after rounding.
struct Rendered {
  std::string intDigits;
  std::string fracDigits;
  int exponent = 0;
  bool isZero = true;
};

// `d` is `value` rounded to 15 significant digits.
Rendered Render(double value, Decimal d, const Layout& l) {
  Rendered r;
  int intCount = 0;
  if (l.scientific) {
    const int intSlots = l.intPlaceholders == 0 && l.decPlaceholders == 0 ? 1 : l.intPlaceholders;
    const int slots = intSlots + l.decPlaceholders;
    // A picture with room for more than 15 digits gets them (up to the 17 that identify a
    // double), so that a long exponent picture can write a number that reads back exactly.
    if (slots > kSignificantDigits && !d.IsZero())
      d = ToDecimal(value, std::min(slots, kMaxSignificantDigits));
    RoundAt(d, slots);
    if (!d.IsZero()) r.exponent = d.exponent - intSlots;
    intCount = intSlots;
    if (d.IsZero()) intCount = 0;
  } else {
    RoundAt(d, d.exponent + l.decPlaceholders);
    intCount = d.IsZero() ? 0 : std::max(d.exponent, 0);
  }
  r.isZero = d.IsZero();
  // Digits of the integer part (zeros where the value has no more digits), then the rest.
  const int leadingFracZeros = d.IsZero() || l.scientific ? 0 : std::max(-d.exponent, 0);
  for (int k = 0; k < intCount; ++k)
    r.intDigits.push_back(k < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(k)]
                                                                : '0');
  r.fracDigits.assign(static_cast<size_t>(leadingFracZeros), '0');
  if (intCount < static_cast<int>(d.digits.size()))
    r.fracDigits += d.digits.substr(static_cast<size_t>(intCount));
  r.fracDigits.resize(static_cast<size_t>(l.decPlaceholders), '0');
  while (static_cast<int>(r.fracDigits.size()) > l.decRequired && r.fracDigits.back() == '0')
    r.fracDigits.pop_back();
  if (static_cast<int>(r.intDigits.size()) < l.intRequired)
    r.intDigits.insert(0, static_cast<size_t>(l.intRequired) - r.intDigits.size(), '0');
  return r;
}

UString ApplySection(UStringView s, const Layout& l, const Rendered& r, bool minus,
                     const TFormatSettings& settings) {
  UString out;
  if (minus) out.push_back(u'-');
  const int intLen = static_cast<int>(r.intDigits.size());
  int nextInt = 0;  // next integer digit to print
  auto putIntDigit = [&] {
    out.push_back(static_cast<char16_t>(r.intDigits[static_cast<size_t>(nextInt)]));
    ++nextInt;
    const int remaining = intLen - nextInt;
    if (l.grouping && remaining > 0 && remaining % 3 == 0 && settings.ThousandSeparator != 0)
      out.push_back(settings.ThousandSeparator);
  };
  // Integer digits beyond the placeholders go out at the first placeholder (or at the point
  // when the picture has no integer placeholders).
  auto putExcessDigits = [&] {
    while (intLen - nextInt > l.intPlaceholders) putIntDigit();
  };
  int intSeen = 0;
  int decSeen = 0;
  bool inDecimals = false;
  for (size_t i = 0; i < s.size();) {
    const char16_t c = s[i];
    if (c == u'"' || c == u'\'') {
      i = AppendQuoted(s, i, out);
      continue;
    }
    if (IsExponentAt(s, i)) {
      out.push_back(c);
      const bool plus = s[i + 1] == u'+';
      i += 2;
      while (i < s.size() && s[i] == u'0') ++i;
      if (r.exponent < 0)
        out.push_back(u'-');
      else if (plus)
        out.push_back(u'+');
      const UString digits =
          IntToStr(r.exponent < 0 ? -static_cast<int64_t>(r.exponent) : r.exponent);
      if (static_cast<int>(digits.size()) < l.expDigits)
        out.append(static_cast<size_t>(l.expDigits) - digits.size(), u'0');
      out += digits;
      // Whatever follows the exponent is copied as it stands.
      while (i < s.size()) {
        if (s[i] == u'"' || s[i] == u'\'')
          i = AppendQuoted(s, i, out);
        else
          out.push_back(s[i++]);
      }
      break;
    }
    if (c == u'0' || c == u'#') {
      if (inDecimals) {
        if (decSeen < static_cast<int>(r.fracDigits.size()))
          out.push_back(static_cast<char16_t>(r.fracDigits[static_cast<size_t>(decSeen)]));
        ++decSeen;
      } else {
        if (intSeen == 0) putExcessDigits();
        // This placeholder stands for digit (intLen - placeholders left) of the integer part.
        const int placeholdersLeft = l.intPlaceholders - intSeen;
        if (intLen - nextInt >= placeholdersLeft && nextInt < intLen) putIntDigit();
        ++intSeen;
      }
    } else if (c == u'.') {
      if (!inDecimals) {
        inDecimals = true;
        if (l.intPlaceholders == 0)
          while (nextInt < intLen) putIntDigit();
        if (!r.fracDigits.empty()) out.push_back(settings.DecimalSeparator);
      }
    } else if (c != u',') {
      out.push_back(c);
    }
    ++i;
  }
  return out;
}

}  // namespace

TDecimalDigits RoundToSignificant(double value, int significant) {
  if (!std::isfinite(value)) return {};
  return ToDecimal(value, std::clamp(significant, 1, 24));
}

UString FloatToStr(double value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return SpecialValueText(value);
  return GeneralText(ToDecimal15(value), kSignificantDigits, settings);
}

UString FloatToStrGeneral(double value, int precision, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return SpecialValueText(value);
  precision = std::clamp(precision, 1, kMaxSignificantDigits);
  return GeneralText(ToDecimal(value, precision), precision, settings);
}

UString FormatFloat(UStringView format, double value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return SpecialValueText(value);
  if (format.empty()) return FloatToStr(value, settings);
  const std::vector<UStringView> sections = SplitSections(format);
  auto hasSection = [&](size_t k) { return k < sections.size() && !sections[k].empty(); };

  const Decimal d = ToDecimal15(value);
  size_t index = 0;
  if (d.IsZero())
    index = hasSection(2) ? 2 : 0;
  else if (d.negative)
    index = hasSection(1) ? 1 : 0;

  Layout layout = ScanSection(sections[index]);
  // Beyond 18 integer digits a picture makes no sense; the general form keeps the magnitude.
  if (!layout.scientific && d.exponent > 18) return FloatToStr(value, settings);
  Rendered rendered = Render(value, d, layout);
  if (rendered.isZero && !d.IsZero() && index != 2) {
    // Rounded away to nothing: printed as zero, with the zero section when there is one.
    index = hasSection(2) ? 2 : 0;
    layout = ScanSection(sections[index]);
    rendered = Render(0.0, Decimal{}, layout);
  }
  const bool minus = d.negative && !rendered.isZero && index == 0;
  return ApplySection(sections[index], layout, rendered, minus, settings);
}

namespace {

// The ASCII form of a number being parsed. Each of its characters stands for one character of
// the text, so the text's length bounds it; texts of ordinary length are built on the stack, as
// cell values are parsed by the million.
class TAsciiNumber {
 public:
  explicit TAsciiNumber(size_t capacity) {
    if (capacity > sizeof(local_)) {
      heap_.resize(capacity);
      data_ = heap_.data();
    }
  }
  TAsciiNumber(const TAsciiNumber&) = delete;
  TAsciiNumber& operator=(const TAsciiNumber&) = delete;

  void push_back(char c) { data_[size_++] = c; }
  bool empty() const { return size_ == 0; }
  char back() const { return data_[size_ - 1]; }
  char operator[](size_t index) const { return data_[index]; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char local_[64];
  std::string heap_;
  char* data_ = local_;
  size_t size_ = 0;
};

}  // namespace

bool TryStrToFloat(UStringView text, double& value, const TFormatSettings& settings) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == u' ') ++i;
  while (n > i && text[n - 1] == u' ') --n;
  TAsciiNumber ascii(n - i);
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') ascii.push_back('-');
    ++i;
  }
  size_t mantissaDigits = 0;
  int firstDigitExponent = 0;  // rough decimal magnitude, to tell underflow from overflow
  bool seenPoint = false, seenNonZero = false;
  for (; i < n; ++i) {
    const char16_t c = text[i];
    if (IsAsciiDigit(c)) {
      ascii.push_back(static_cast<char>(c));
      ++mantissaDigits;
      if (c != u'0') seenNonZero = true;
      if (!seenPoint && seenNonZero) ++firstDigitExponent;
      if (seenPoint && !seenNonZero) --firstDigitExponent;
    } else if (c == settings.DecimalSeparator && !seenPoint) {
      seenPoint = true;
      ascii.push_back('.');
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return false;
  int64_t exponent = 0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    ascii.push_back('e');
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
      if (text[i] == u'-') ascii.push_back('-');
      ++i;
    }
    bool expDigits = false;
    bool negativeExp = !ascii.empty() && ascii.back() == '-';
    for (; i < n && IsAsciiDigit(text[i]); ++i) {
      expDigits = true;
      ascii.push_back(static_cast<char>(text[i]));
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - u'0');
    }
    if (!expDigits) return false;
    if (negativeExp) exponent = -exponent;
  }
  if (i != n) return false;
  double parsed = 0;
  const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed,
                                 std::chars_format::general);
  if (r.ptr != ascii.data() + ascii.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; too large is not a number we can give.
    if (!seenNonZero || firstDigitExponent + exponent < 0) {
      value = ascii[0] == '-' ? -0.0 : 0.0;
      return true;
    }
    return false;
  }
  if (r.ec != std::errc()) return false;
  value = parsed;
  return true;
}

}  // namespace rtl
