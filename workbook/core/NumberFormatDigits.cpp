// Digit placeholders, grouping, scaling, percent, exponents and fractions of number formats, and
// the exact decimal digits they are filled from.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "workbook/core/Convert.h"
#include "workbook/core/NumberFormatCompiled.h"
#include "workbook/core/NumberFormatLocale.h"

namespace number_format_detail {

namespace {

int32_t Len(UStringView s) { return static_cast<int32_t>(s.size()); }

// ---------------------------------------------------------------- exact decimal digits

// A non-negative integer in base 1e9, least significant limb first.
struct TBigDecimal {
  std::vector<uint32_t> Limbs;

  void MulSmall(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : Limbs) {
      const uint64_t v = static_cast<uint64_t>(limb) * factor + carry;
      limb = static_cast<uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    while (carry != 0) {
      Limbs.push_back(static_cast<uint32_t>(carry % 1000000000u));
      carry /= 1000000000u;
    }
  }

  std::string ToString() const {
    if (Limbs.empty()) return "0";
    std::string text = std::to_string(Limbs.back());
    char buffer[10];
    for (size_t i = Limbs.size() - 1; i-- > 0;) {
      uint32_t v = Limbs[i];
      for (int d = 8; d >= 0; --d) {
        buffer[d] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      text.append(buffer, 9);
    }
    return text;
  }
};

// All decimal digits of a positive finite value (exact: every binary fraction has a finite
// decimal expansion) and the decimal exponent X with value = 0.digits x 10^X.
void AllDigits(long double value, std::string& digits, int& x) {
  int binaryExponent = 0;
  const long double fraction = std::frexp(value, &binaryExponent);
#if LDBL_MANT_DIG <= 64
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
  int e = binaryExponent - 64;
#else
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(static_cast<double>(fraction), 64));
  int e = binaryExponent - 64;
#endif
  while (mantissa != 0 && (mantissa & 1u) == 0) {
    mantissa >>= 1;
    ++e;
  }
  TBigDecimal big;
  big.Limbs.push_back(static_cast<uint32_t>(mantissa % 1000000000u));
  mantissa /= 1000000000u;
  while (mantissa != 0) {
    big.Limbs.push_back(static_cast<uint32_t>(mantissa % 1000000000u));
    mantissa /= 1000000000u;
  }
  int decimalShift = 0;
  if (e >= 0) {
    for (; e >= 29; e -= 29) big.MulSmall(1u << 29);
    if (e > 0) big.MulSmall(1u << e);
  } else {
    // m / 2^k = m * 5^k / 10^k
    int k = -e;
    decimalShift = k;
    for (; k >= 12; k -= 12) big.MulSmall(244140625u);  // 5^12
    uint32_t rest = 1;
    for (; k > 0; --k) rest *= 5;
    if (rest != 1) big.MulSmall(rest);
  }
  digits = big.ToString();
  x = static_cast<int>(digits.size()) - decimalShift;
}

// Products of a 64-bit mantissa and a power of ten, for the fast way of FixedDigitText.
#if LDBL_MANT_DIG == 64 && defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 TUInt128;
#endif

constexpr uint64_t kPow10U64[20] = {1ull,
                                    10ull,
                                    100ull,
                                    1000ull,
                                    10000ull,
                                    100000ull,
                                    1000000ull,
                                    10000000ull,
                                    100000000ull,
                                    1000000000ull,
                                    10000000000ull,
                                    100000000000ull,
                                    1000000000000ull,
                                    10000000000000ull,
                                    100000000000000ull,
                                    1000000000000000ull,
                                    10000000000000000ull,
                                    100000000000000000ull,
                                    1000000000000000000ull,
                                    10000000000000000000ull};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// v / 10^k for k from 0 to 19, each a division by a constant (a multiplication), never the slow
// division by a variable.
uint64_t DivPow10(uint64_t v, int k) {
  switch (k) {
    case 1:
      return v / 10ull;
    case 2:
      return v / 100ull;
    case 3:
      return v / 1000ull;
    case 4:
      return v / 10000ull;
    case 5:
      return v / 100000ull;
    case 6:
      return v / 1000000ull;
    case 7:
      return v / 10000000ull;
    case 8:
      return v / 100000000ull;
    case 9:
      return v / 1000000000ull;
    case 10:
      return v / 10000000000ull;
    case 11:
      return v / 100000000000ull;
    case 12:
      return v / 1000000000000ull;
    case 13:
      return v / 10000000000000ull;
    case 14:
      return v / 100000000000000ull;
    case 15:
      return v / 1000000000000000ull;
    case 16:
      return v / 10000000000000000ull;
    case 17:
      return v / 100000000000000000ull;
    case 18:
      return v / 1000000000000000000ull;
    case 19:
      return v / 10000000000000000000ull;
    default:
      return v;
  }
}

// Writes the decimal digits of v, left-padded with "0" to `width`, at out[n...]; returns the
// new end.
int PutU64(char* out, int n, uint64_t v, int width) {
  char buffer[20];
  int m = 20;
  while (v >= 100) {
    const size_t pair = static_cast<size_t>(v % 100) * 2;
    v /= 100;
    buffer[--m] = kDigitPairs[pair + 1];
    buffer[--m] = kDigitPairs[pair];
  }
  if (v >= 10) {
    const size_t pair = static_cast<size_t>(v) * 2;
    buffer[--m] = kDigitPairs[pair + 1];
    buffer[--m] = kDigitPairs[pair];
  } else if (v > 0) {
    buffer[--m] = static_cast<char>('0' + v);
  }
  for (int i = 20 - m; i < width; ++i) out[n++] = '0';
  while (m < 20) out[n++] = buffer[m++];
  return n;
}

// Rounds a digit string to `count` significant digits: halves up in magnitude, or to even on the
// exact tail; the exponent grows when the rounding carries into a new digit.
void RoundDigits(std::string& digits, int& x, size_t count, bool halfUp) {
  if (digits.size() <= count) return;
  const char next = digits[count];
  bool up = next > '5' || (halfUp && next == '5');
  if (next == '5' && !halfUp) {
    bool tail = false;
    for (size_t i = count + 1; i < digits.size(); ++i)
      if (digits[i] != '0') {
        tail = true;
        break;
      }
    up = tail || (count > 0 && ((digits[count - 1] - '0') & 1) != 0);
  }
  digits.resize(count);
  if (!up) return;
  for (size_t i = count; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  digits.resize(std::max<size_t>(count, 1));
  ++x;
}

// The value written to 18 significant digits, as the platform writes an extended float.
void Digits18(long double value, std::string& digits, int& x) {
  AllDigits(value, digits, x);
  RoundDigits(digits, x, 18, false);
}

// Powers of ten as doubles: exact up to 1e22, the correctly rounded library value elsewhere.
double Pow10(int e) {
  constexpr int kLow = -350, kHigh = 350;
  static const std::array<double, kHigh - kLow + 1> table = [] {
    std::array<double, kHigh - kLow + 1> t{};
    for (int i = kLow; i <= kHigh; ++i) t[static_cast<size_t>(i - kLow)] = std::pow(10.0, i);
    double v = 1;
    for (int i = 0; i <= 22; ++i, v *= 10) t[static_cast<size_t>(i - kLow)] = v;
    return t;
  }();
  if (e >= kLow && e <= kHigh) return table[static_cast<size_t>(e - kLow)];
  return std::pow(10.0, e);
}

// floor(k x log10(2)) for |k| below 1650, in integers.
int32_t FloorLog10Pow2(int32_t k) { return (k * 78913) >> 18; }

// floor(log10(a)) of a positive finite value: estimated from the binary exponent and corrected
// against the powers of ten (the exact integer part of the logarithm, with no libm call).
int32_t DecimalExponent(long double a) {
  const double v = static_cast<double>(a);
  if (!std::isfinite(v) || v == 0) return static_cast<int32_t>(std::floor(std::log10(a)));
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  int binaryExponent = biased - 1022;                     // v = 0.1xxx (binary) x 2^binaryExponent
  if (biased == 0) (void)std::frexp(v, &binaryExponent);  // subnormal
  int32_t e = FloorLog10Pow2(binaryExponent - 1);
  while (v >= Pow10(e + 1)) ++e;
  while (v < Pow10(e)) --e;
  return e;
}

int32_t FloorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The exponent of a number template, floor(log10(a) / n) x n for n integer places. The logarithm
// of the double is what decides, so a value a hair below a power of ten whose logarithm rounds to
// that power takes the higher exponent (999.99999999999994 is 1.0E+3, not 10.0E+2); elsewhere the
// exact decimal exponent gives the same answer without a library call.
int32_t ExponentStep(long double a, int32_t n) {
  const int32_t exact = DecimalExponent(a);
  const double v = static_cast<double>(a);
  if (std::isfinite(v) && v > 0 && v >= Pow10(exact + 1) * (1 - 1e-12)) {
    const double steps = std::floor(std::log10(v) / n);
    if (std::fabs(steps) < 1e6) return static_cast<int32_t>(steps) * n;
  }
  return FloorDiv(exact, n) * n;
}

// Multiplies a fixed-point digit text by 10^places by moving its point; the point goes away when
// no decimal remains. The text holds at least `places` decimals.
void MoveDecimalPointRight(std::string& text, int32_t places) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos || places <= 0) return;
  text.erase(dot, 1);
  const size_t to = dot + static_cast<size_t>(places);
  if (to < text.size()) text.insert(to, 1, '.');
}

bool IsBlank(const UString& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] != u' ' && s[i] != u'\t') return false;
  return true;
}

}  // namespace

namespace {

// FixedDigitText for a positive value below 2^64 whose leading digits fit the 128-bit way: the
// same two roundings (half to even at 18 digits, then half up at the kept digit) done on
// integers, and the text written once. False when the value needs the exact big-number way.
bool FastFixedText(long double q, int decimals, std::string& out) {
#if LDBL_MANT_DIG == 64 && defined(__SIZEOF_INT128__) && defined(__x86_64__)
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &q, sizeof(long double));
  uint64_t mantissa = 0;
  std::memcpy(&mantissa, bytes, 8);
  const int biased = (bytes[8] | (bytes[9] << 8)) & 0x7FFF;
  if (mantissa == 0 || biased == 0) return false;
  const int binaryExponent = biased - 16382;
  const int k = 64 - binaryExponent;
  if (k <= 0 || k >= 128) return false;
  const int estimate = FloorLog10Pow2(binaryExponent - 1) + 1;
  const int s = 18 - estimate;
  if (s < 0 || s > 19) return false;
  const TUInt128 product = static_cast<TUInt128>(mantissa) * kPow10U64[s];
  const TUInt128 one = 1;
  uint64_t integer = static_cast<uint64_t>(product >> k);
  const TUInt128 remainder = product & ((one << k) - 1);
  if (integer < kPow10U64[17]) return false;
  // 18 significant digits, half to even on the exact tail.
  int x = 0;
  uint64_t n18 = 0;
  bool up = false;
  if (integer >= kPow10U64[18]) {
    n18 = integer / 10;
    const uint64_t next = integer % 10;
    up = next > 5 || (next == 5 && (remainder != 0 || (n18 & 1) != 0));
    x = 19 - s;
  } else {
    n18 = integer;
    const TUInt128 half = one << (k - 1);
    up = remainder > half || (remainder == half && (n18 & 1) != 0);
    x = 18 - s;
  }
  if (up && ++n18 == kPow10U64[18]) {
    n18 = kPow10U64[17];
    ++x;
  }
  // The kept digits, half up in magnitude on the next digit of those 18.
  int kept = std::min(15, x + decimals);
  uint64_t kept_digits = 0;
  if (kept >= 0) {
    const uint64_t head = DivPow10(n18, 17 - kept);  // the kept digits and the next one
    kept_digits = head / 10;
    if (head % 10 >= 5) ++kept_digits;
    if (kept == 0) {
      if (kept_digits == 0) {
        kept = -1;
      } else {
        kept = 1;
        ++x;
      }
    } else if (kept_digits == kPow10U64[kept]) {
      kept_digits = kPow10U64[kept - 1];
      ++x;
    }
  }
  char buffer[64];
  int length = 0;
  if (kept <= 0) {
    buffer[length++] = '0';
    if (decimals > 0) {
      buffer[length++] = '.';
      for (int j = 0; j < decimals; ++j) buffer[length++] = '0';
    }
    out.assign(buffer, static_cast<size_t>(length));
    return true;
  }
  char digits[24];
  PutU64(digits, 0, kept_digits, kept);
  if (x <= 0) {
    buffer[length++] = '0';
  } else {
    for (int i = 0; i < x; ++i) buffer[length++] = i < kept ? digits[i] : '0';
  }
  if (decimals > 0) {
    buffer[length++] = '.';
    for (int j = 0; j < decimals; ++j) {
      const int index = x + j;
      buffer[length++] = index >= 0 && index < kept ? digits[index] : '0';
    }
  }
  out.assign(buffer, static_cast<size_t>(length));
  return true;
#else
  (void)q;
  (void)decimals;
  (void)out;
  return false;
#endif
}

}  // namespace

bool AppendGeneralText(double x, int precision, char16_t decimalSeparator, UString& out) {
#if defined(__SIZEOF_INT128__)
  if (!(precision >= 1 && precision <= 17) || !std::isfinite(x) || x == 0) return false;
  const double v = std::fabs(x);
  // A whole number with no more digits than the precision shows every digit as it is: dates and
  // whole amounts need no rounding.
  if (v < static_cast<double>(kPow10U64[precision]) && v == std::floor(v)) {
    char whole[24];
    const int count = PutU64(whole, 0, static_cast<uint64_t>(v), 1);
    char16_t text[24];
    int length = 0;
    if (x < 0) text[length++] = u'-';
    for (int i = 0; i < count; ++i) text[length++] = static_cast<char16_t>(whole[i]);
    out.append(text, static_cast<size_t>(length));
    return true;
  }
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0) return false;
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int binaryExponent = biased - 1022;  // v = 0.1xxx (binary) x 2^binaryExponent
  const int k = 53 - binaryExponent;         // v = mantissa / 2^k
  if (k <= 0 || k >= 128) return false;
  // Exact leading digits: the integer part of v x 10^s, 18 or 19 digits.
  const int s = 18 - (FloorLog10Pow2(binaryExponent - 1) + 1);
  if (s < 0 || s > 19) return false;
  const TUInt128 product = static_cast<TUInt128>(mantissa) * kPow10U64[s];
  const uint64_t integer = static_cast<uint64_t>(product >> k);
  if (integer < kPow10U64[17]) return false;
  const int n = integer >= kPow10U64[18] ? 19 : 18;
  int exponent = n - s;  // v = 0.d1d2... x 10^exponent
  // Half up on the exact value: the digit after the kept ones decides (the digits are exact).
  const uint64_t head = DivPow10(integer, n - precision - 1);
  uint64_t kept = head / 10;
  if (head % 10 >= 5) ++kept;
  if (kept == kPow10U64[precision]) {
    kept = kPow10U64[precision - 1];
    ++exponent;
  }
  char digits[24];
  const int count = PutU64(digits, 0, kept, precision);
  int used = count;
  while (used > 1 && digits[used - 1] == '0') --used;
  // The text is put together here and appended once: at most a sign, 17 digits, the separator,
  // three leading zeros and an exponent.
  char16_t text[48];
  int length = 0;
  if (x < 0) text[length++] = u'-';
  if (exponent < -3 || exponent > precision) {
    text[length++] = static_cast<char16_t>(digits[0]);
    if (used > 1) {
      text[length++] = decimalSeparator;
      for (int i = 1; i < used; ++i) text[length++] = static_cast<char16_t>(digits[i]);
    }
    text[length++] = u'E';
    const int e = exponent - 1;
    text[length++] = e < 0 ? u'-' : u'+';
    char buffer[8];
    const int m = PutU64(buffer, 0, static_cast<uint64_t>(e < 0 ? -e : e), 1);
    for (int i = 0; i < m; ++i) text[length++] = static_cast<char16_t>(buffer[i]);
  } else if (exponent <= 0) {
    text[length++] = u'0';
    text[length++] = decimalSeparator;
    for (int i = 0; i < -exponent; ++i) text[length++] = u'0';
    for (int i = 0; i < used; ++i) text[length++] = static_cast<char16_t>(digits[i]);
  } else {
    for (int i = 0; i < exponent; ++i)
      text[length++] = i < used ? static_cast<char16_t>(digits[i]) : u'0';
    if (used > exponent) {
      text[length++] = decimalSeparator;
      for (int i = exponent; i < used; ++i) text[length++] = static_cast<char16_t>(digits[i]);
    }
  }
  out.append(text, static_cast<size_t>(length));
  return true;
#else
  (void)x;
  (void)precision;
  (void)decimalSeparator;
  (void)out;
  return false;
#endif
}

void FixedDigitText(long double q, int decimals, std::string& out) {
  if (decimals >= 0 && decimals <= 20 && q > 0 && FastFixedText(q, decimals, out)) return;
  ExactFixedDigitText(q, decimals, out);
}

void ExactFixedDigitText(long double q, int decimals, std::string& out) {
  out.clear();
  if (std::isnan(q)) {
    out = "NAN";
    return;
  }
  if (std::isinf(q)) {
    out = "INF";
    return;
  }
  if (q < 0) q = -q;
  if (decimals < 0) decimals = 0;
  thread_local std::string digits;
  int x = 0;
  int kept = -1;
  if (q != 0) {
    Digits18(q, digits, x);
    kept = std::min(15, x + decimals);
    if (kept >= 0) {
      const int before = x;
      RoundDigits(digits, x, static_cast<size_t>(kept), true);
      if (kept == 0) {
        // Only the rounding digit was there: it either carried into a new "1" or left nothing.
        if (x == before)
          kept = -1;
        else
          kept = 1;
      } else {
        kept = static_cast<int>(digits.size());
      }
    }
  }
  if (kept <= 0) {
    out.push_back('0');
    if (decimals > 0) {
      out.push_back('.');
      out.append(static_cast<size_t>(decimals), '0');
    }
    return;
  }
  if (x <= 0) {
    out.push_back('0');
  } else {
    for (int i = 0; i < x; ++i) out.push_back(i < kept ? digits[static_cast<size_t>(i)] : '0');
  }
  if (decimals > 0) {
    out.push_back('.');
    for (int j = 0; j < decimals; ++j) {
      const int index = x + j;
      out.push_back(index >= 0 && index < kept ? digits[static_cast<size_t>(index)] : '0');
    }
  }
}

// ---------------------------------------------------------------- fractions

double TFractionInfo::Get_MaxDen() const { return Pow10(DenEnd - DenStart + 1) - 1; }

void TFractionInfo::AddToNum(int32_t pos) {
  if (NumEnd >= 0 && NumEnd < pos - 1) {
    HasQuot = true;
    NumStart = pos;
  }
  if (NumStart < 0) NumStart = pos;
  NumEnd = pos;
}

void TFractionInfo::AddToDen(int32_t pos) {
  if (DenStart < 0) {
    DenStart = pos;
    DenEnd = pos;
  } else if (pos == DenEnd + 1) {
    DenEnd = pos;
  }
}

namespace {

// The closest fraction whose denominator fits, by continued fractions.
void CalcFraction(bool hasQuot, double& num, double& den, double value, double maxDen,
                  double& quot) {
  double x = std::fabs(value);
  quot = 0;
  if (hasQuot) {
    quot = std::floor(x);
    x -= quot;
  }
  double a = x, b = 1;
  double h = 1, k = 0, h1 = 0, k1 = 1;
  // Denominators grow at least as fast as Fibonacci numbers, so the bound is reached long before
  // the step limit; the limit guards the loop against values no test foresaw.
  for (int step = 0; step < 200; ++step) {
    const double r = VzMath::Modulus(a, b);
    const double q = std::floor(a / b);
    const double k2 = k * q + k1;
    if (!(k2 <= maxDen)) break;
    const double h2 = h * q + h1;
    h1 = h;
    k1 = k;
    h = h2;
    k = k2;
    if (r == 0 || r != r) break;
    a = b;
    b = r;
  }
  num = h;
  den = k;
  if (x == 0) {
    num = 0;
    den = 1;
  }
  if (value < 0) {
    if (hasQuot)
      quot = -quot;
    else
      num = -num;
  }
}

// ---------------------------------------------------------------- scan

void ParseFixedDen(UStringView section, int32_t& p, TFractionInfo& fraction) {
  fraction.DenStart = p;
  double value = 0;
  int count = 0;
  while (p < Len(section) && count < 15 && section[static_cast<size_t>(p)] >= u'0' &&
         section[static_cast<size_t>(p)] <= u'9') {
    value = value * 10 + (section[static_cast<size_t>(p)] - u'0');
    fraction.DenEnd = p;
    ++p;
    ++count;
  }
  fraction.FixedDen = value;
}

int32_t PairLength(UStringView section, int32_t i) {
  return CharUtils::IsSurrogatePair(section, i) ? 2 : 1;
}

bool ScanFormat(UStringView section, int32_t p, const rtl::TFormatSettings& baseFs,
                TSettingsProvider& settings, TNumberTemplate& t) {
  const rtl::TFormatSettings* fs = &baseFs;
  t.ThousandSeparator = baseFs.ThousandSeparator;
  t.Fraction.StartPos = p;
  TDigitCollection* current = &t.Mantissa;
  const int32_t length = Len(section);
  int32_t i = p;
  while (i < length) {
    const char16_t c = section[static_cast<size_t>(i)];
    if (c == u'[' && CheckRegionalSettings(section, i, t.Template, false, fs, settings)) continue;
    if (t.Fraction.Get_HasDiv() && t.Fraction.DenStart < 0 && c >= u'1' && c <= u'9') {
      ParseFixedDen(section, i, t.Fraction);
      continue;
    }
    switch (c) {
      case u'0':
      case u'#':
      case u'?':
        current->Add(static_cast<uint32_t>(t.Template.size()));
        t.Template.push_back(c);
        if (t.Fraction.Get_HasDiv())
          t.Fraction.AddToDen(i);
        else
          t.Fraction.AddToNum(i);
        ++i;
        break;
      case u'.':
        if (current->DecimalIndex < 0) {
          current->DecimalIndex = current->Get_Count();
          current->DecimalTextPos = static_cast<int32_t>(t.Template.size());
        }
        t.Template.push_back(fs->DecimalSeparator);
        ++i;
        break;
      case u',':
        t.Commas.push_back(static_cast<int32_t>(t.Template.size()));
        ++i;
        break;
      case u'_':
        if (i + 1 < length) {
          t.Template.push_back(u' ');
          i += 1 + PairLength(section, i + 1);
        } else {
          ++i;
        }
        break;
      case u'*':
        if (i + 1 < length) {
          const int32_t n = PairLength(section, i + 1);
          t.Template.append(section.substr(static_cast<size_t>(i + 1), static_cast<size_t>(n)));
          i += 1 + n;
        } else {
          ++i;
        }
        break;
      case u'\\':
        if (i + 1 < length) t.Template.push_back(section[static_cast<size_t>(i + 1)]);
        i += 2;
        break;
      case u'"': {
        const size_t close = section.find(u'"', static_cast<size_t>(i + 1));
        const size_t end = close == UStringView::npos ? section.size() : close;
        t.Template.append(
            section.substr(static_cast<size_t>(i + 1), end - static_cast<size_t>(i + 1)));
        i = close == UStringView::npos ? length : static_cast<int32_t>(close) + 1;
        break;
      }
      case u'E':
      case u'e':
        if (i + 1 < length) {
          t.ExpMinus = section[static_cast<size_t>(i + 1)] == u'-';
          current = &t.Exponent;
          t.ExpPos = static_cast<int32_t>(t.Template.size());
          t.Template.push_back(c);
          i += 2;
        } else {
          ++i;
        }
        break;
      case u'%':
        ++t.PercentCount;
        t.Template.push_back(u'%');
        ++i;
        break;
      case u'/':
        t.Template.push_back(u'/');
        t.Fraction.DoDiv(i);
        ++i;
        break;
      default:
        t.Template.push_back(c);
        ++i;
        break;
    }
  }
  if (t.Exponent.DecimalIndex < 0) {
    t.Exponent.DecimalIndex = t.Exponent.Get_Count();
    t.Exponent.DecimalTextPos = static_cast<int32_t>(t.Template.size());
  }
  if (t.Mantissa.DecimalIndex < 0) {
    t.Mantissa.DecimalIndex = t.Mantissa.Get_Count();
    t.Mantissa.DecimalTextPos =
        (t.ExpPos >= 0 ? t.ExpPos : static_cast<int32_t>(t.Template.size()) + 1) - 1;
  }
  return t.Mantissa.Get_Count() > 0 || t.Exponent.Get_Count() > 0;
}

// Fractions nest only through their suffix; past this depth the suffix is left out, so a hostile
// format of many "/" costs linear work.
constexpr int kMaxFractionDepth = 16;

std::unique_ptr<TNumberStep> CompileSub(UString sub, const rtl::TFormatSettings& fs,
                                        TSettingsProvider& settings, int depth) {
  auto step = std::make_unique<TNumberStep>(CompileNumberStep(sub, 0, fs, settings, depth));
  return step;
}

}  // namespace

TNumberStep CompileNumberStep(UStringView section, int32_t p, const rtl::TFormatSettings& fs,
                              TSettingsProvider& settings, int depth) {
  TNumberStep step;
  if (p >= Len(section)) return step;
  auto t = std::make_unique<TNumberTemplate>();
  if (!ScanFormat(section, p, fs, settings, *t)) {
    step.StepKind = TNumberStep::Kind::NoPlaceholder;
    return step;
  }
  TFractionInfo& f = t->Fraction;
  if (f.Get_HasDiv()) {
    if (depth >= kMaxFractionDepth) {
      step.StepKind = TNumberStep::Kind::NoPlaceholder;
      return step;
    }
    const int32_t length = Len(section);
    if (f.HasQuot)
      t->Quot =
          CompileSub(TFormatSections::FormatSubstring(section, f.StartPos, f.NumStart - f.StartPos),
                     fs, settings, depth + 1);
    const int32_t numFrom = f.HasQuot ? f.NumStart : f.StartPos;
    t->Num = CompileSub(TFormatSections::FormatSubstring(section, numFrom, f.DivPos - numFrom), fs,
                        settings, depth + 1);
    UString den;
    if (f.DenStart >= 0 && f.DenStart >= f.DivPos) {
      if (f.Get_IsFixed())
        den = TFormatSections::FormatSubstring(section, f.DivPos + 1, f.DenStart - f.DivPos - 1) +
              u"#";
      else
        den = TFormatSections::FormatSubstring(section, f.DivPos + 1, f.DenEnd - f.DivPos);
    }
    t->Den = CompileSub(den, fs, settings, depth + 1);
    if (f.DenEnd >= 0 && f.DenEnd + 1 < length)
      t->Last = CompileSub(u"#" + TFormatSections::FormatSubstring(section, f.DenEnd + 1, length),
                           fs, settings, depth + 1);
  }
  step.StepKind = TNumberStep::Kind::Number;
  step.Number = std::move(t);
  return step;
}

// ---------------------------------------------------------------- rendering

namespace {

char16_t GetDigit(const std::string& text, int32_t decPos, int32_t lastIdx, int32_t power,
                  int32_t shift, bool& significant) {
  int32_t j = decPos + shift - (power + 1);
  if (j >= decPos) ++j;
  if (power < 0)
    significant = !(j > lastIdx);
  else
    significant = !(j < 0);
  if (j < 0 || j > lastIdx) return u'0';
  return static_cast<char16_t>(text[static_cast<size_t>(j)]);
}

void AddThousands(UString& out, size_t base, char16_t separator, int32_t power, size_t q) {
  if (separator != 0 && power > 0 && power % 3 == 0)
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(base + q + 1), separator);
}

// Writes the digits into the placeholders of `digits` inside out[base...], last to first, then
// the integer digits that have no placeholder of their own.
void ReplaceDigits(UString& out, size_t base, char16_t separator, const TDigitCollection& digits,
                   bool grouping, int32_t shift, const std::string& text, int32_t decPos,
                   int32_t digitLen, bool forceDigits, bool denominatorMode,
                   size_t* anchor = nullptr) {
  int32_t lastIdx = decPos;
  for (int32_t i = static_cast<int32_t>(text.size()) - 1; i > decPos; --i)
    if (text[static_cast<size_t>(i)] != '0') {
      lastIdx = i;
      break;
    }
  const int32_t count = digits.Get_Count();
  for (int32_t i = count - 1; i >= 0; --i) {
    const size_t q = digits.Get_Item(i);
    const int32_t power = digits.DecimalIndex - i - 1;
    bool significant = false;
    const char16_t c = GetDigit(text, decPos, lastIdx, power, shift, significant);
    char16_t& slot = out[base + q];
    if (significant || forceDigits || slot == u'0') {
      slot = c;
      if (grouping) AddThousands(out, base, separator, power, q);
    } else if (slot == u'?') {
      if (denominatorMode) {
        out.erase(base + q, 1);
        out.push_back(u' ');
        if (anchor != nullptr && q < *anchor) --*anchor;
      } else {
        slot = u' ';
      }
    } else {
      out.erase(base + q, 1);
      if (anchor != nullptr && q < *anchor) --*anchor;
    }
  }
  // Integer digits beyond the placeholders go in front of the first one.
  const int32_t lastAll = digitLen - 1;
  size_t at = static_cast<size_t>(digits.DecimalTextPos < 0 ? 0 : digits.DecimalTextPos);
  if (count > 0) at = std::min(at, static_cast<size_t>(digits.Get_Item(0)));
  at = std::min(at, out.size() - base);
  for (int32_t power = digits.DecimalIndex;; ++power) {
    bool significant = false;
    const char16_t c = GetDigit(text, decPos, lastAll, power, shift, significant);
    if (!significant) break;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(base + at), c);
    if (anchor != nullptr && at < *anchor) ++*anchor;
    if (grouping) AddThousands(out, base, separator, power, at);
  }
}

bool RenderFraction(const TNumberTemplate& t, double value, long double magnitude, UString& out,
                    bool& allZero) {
  const TFractionInfo& f = t.Fraction;
  const double a = static_cast<double>(magnitude);
  if (!std::isfinite(a)) return false;
  double quot = 0, num = 0, den = 0;
  if (f.Get_IsFixed()) {
    den = f.FixedDen;
    if (f.HasQuot) {
      quot = std::floor(a);
      num = VzMath::Round((a - quot) * den);
      if (num >= den) {
        quot += 1;
        num -= den;
      }
    } else {
      num = VzMath::Round(a * den);
    }
  } else {
    CalcFraction(f.HasQuot, num, den, a, f.Get_MaxDen(), quot);
  }
  if (f.HasQuot) {
    const size_t start = out.size();
    if (t.Quot && !RenderNumberStep(*t.Quot, quot, false, out, allZero)) return false;
    if (value == 0 && IsBlank(out, start)) out.push_back(u'0');
  }
  const size_t numStart = out.size();
  if (t.Num && !RenderNumberStep(*t.Num, num, false, out, allZero)) return false;
  if (!f.HasQuot && IsBlank(out, numStart)) out.push_back(u'0');
  if (!IsBlank(out, numStart)) {
    out.push_back(u'/');
    if (t.Den && !RenderNumberStep(*t.Den, den, true, out, allZero)) return false;
  }
  if (t.Last && !RenderNumberStep(*t.Last, 0, false, out, allZero)) return false;
  return true;
}

}  // namespace

bool RenderNumberStep(const TNumberStep& step, double value, bool denominatorMode, UString& out,
                      bool& allZero) {
  if (step.StepKind == TNumberStep::Kind::AtEnd) {
    allZero = false;
    return true;
  }
  if (step.StepKind == TNumberStep::Kind::NoPlaceholder) {
    allZero = true;
    return true;
  }
  const TNumberTemplate& t = *step.Number;
  if (!std::isfinite(value)) return false;
  long double a = std::fabs(static_cast<long double>(value));
  for (int32_t i = 0; i < t.PercentCount; ++i) a *= 100;
  if (t.Fraction.Get_HasDiv()) return RenderFraction(t, value, a, out, allZero);

  const int32_t count = t.Mantissa.Get_Count();
  const int32_t lastPos = count > 0 ? static_cast<int32_t>(t.Mantissa.Get_Item(count - 1)) : -1;
  bool grouping = false;
  for (size_t i = t.Commas.size(); i-- > 0;) {
    if (t.Commas[i] >= lastPos) {
      a /= 1000;
    } else {
      grouping = true;
      break;
    }
  }
  const bool hasExponent = t.ExpPos >= 0;
  if (hasExponent) a = std::fabs(static_cast<long double>(value));

  const int32_t n = std::max(1, t.Mantissa.DecimalIndex);
  const int32_t m = count - t.Mantissa.DecimalIndex;
  int32_t e = 0;
  if (a != 0) e = ExponentStep(a, n);
  int32_t power = e;  // the digits shown are those of a / 10^power
  int32_t shift = 0;
  int32_t d = 0;
  if (!hasExponent) {
    shift = e;
    d = m + e;
    while (d < 0) {
      ++shift;
      ++d;
      ++power;
    }
  } else {
    d = std::max(0, m);
  }
  d = std::min(d, 15);

  thread_local std::string text;
  if (power < 0) {
    // No power of ten below 1 is exact in binary: dividing by one puts a tie such as 0.125 / 0.1
    // a hair below 1.25 and rounds it down. The digits of a itself are exact, so they are taken
    // with that many more decimals and the point moved right instead.
    FixedDigitText(a, d - power, text);
    MoveDecimalPointRight(text, -power);
  } else {
    FixedDigitText(a / static_cast<long double>(Pow10(power)), d, text);
  }
  size_t lead = 0;
  while (lead < text.size() && text[lead] == '0') ++lead;
  if (lead > 0) text.erase(0, lead);
  for (const char c : text)
    if (c != '0' && c != '.' && c != ',') {
      allZero = false;
      break;
    }
  if (!text.empty() && !(text[0] >= '0' && text[0] <= '9') && text[0] != '.' && text[0] != ',')
    return false;
  size_t dot = text.find('.');
  if (dot == std::string::npos) {
    dot = text.size();
    text.push_back('.');
  }
  const int32_t decPos = static_cast<int32_t>(dot);
  const int32_t digitLen = static_cast<int32_t>(text.size());

  const size_t base = out.size();
  out.append(t.Template);
  if (hasExponent) {
    // A zero exponent is the digit "0", so a "#" or "?" exponent place shows it too ("5.0E+0"
    // through "0.0E+#"); an "E" without exponent places (the "e" of "[Red]" after a number)
    // gets no digit.
    const std::string expText = e == 0 && t.Exponent.Get_Count() == 0
                                    ? std::string()
                                    : std::to_string(e < 0 ? -static_cast<int64_t>(e) : e);
    const int32_t expLen = static_cast<int32_t>(expText.size());
    // The sign goes right after the "E", wherever the exponent digits moved it (a format can
    // hold several "E", and removed "#" places before the last one shift it).
    size_t signAt = static_cast<size_t>(t.ExpPos) + 1;
    ReplaceDigits(out, base, 0, t.Exponent, false, 0, expText, expLen, expLen, false, false,
                  &signAt);
    signAt = std::min(signAt, out.size() - base);
    if (e < 0)
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(base + signAt), u'-');
    else if (!t.ExpMinus)
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(base + signAt), u'+');
  }
  ReplaceDigits(out, base, t.ThousandSeparator, t.Mantissa, grouping, shift, text, decPos, digitLen,
                hasExponent && value == 0, denominatorMode);
  return true;
}

}  // namespace number_format_detail
