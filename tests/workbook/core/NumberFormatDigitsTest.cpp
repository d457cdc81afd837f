// The exact digits behind every rendered number: the value written to 18 significant digits,
// then cut half up in magnitude, with at most 15 significant digits.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "workbook/core/Convert.h"
#include "workbook/core/NumberFormatCompiled.h"

namespace {

using number_format_detail::ExactFixedDigitText;
using number_format_detail::FixedDigitText;

std::string Fixed(long double q, int decimals) {
  std::string out;
  FixedDigitText(q, decimals, out);
  return out;
}

TEST(NumberFormatDigits, FixedTextFromTheExactValue) {
  struct Case {
    long double Value;
    int Decimals;
    const char* Expected;
  };
  const Case cases[] = {
      {2.675, 2, "2.67"},         // the double lies below 2.675
      {1.005, 2, "1.00"},         // and below 1.005
      {1234.565, 2, "1234.57"},   // above
      {0.125, 2, "0.13"},         // an exact half goes up
      {2.5, 0, "3"},              //
      {0.5, 0, "1"},              //
      {0.4, 0, "0"},              //
      {0.04, 1, "0.0"},           //
      {0.05, 1, "0.1"},           // 0.05000000000000000277
      {9.995, 2, "9.99"},         //
      {999.9996, 3, "1000.000"},  // the carry makes a new digit
      {1e22, 0, "10000000000000000000000"},
      {123456789012345678.0, 0, "123456789012346000"},  // 15 significant digits
      {0.1 + 0.2, 15, "0.300000000000000"},
      {1234.5L / 1000, 3, "1.235"},  // the extended quotient, not the nearest double
      {5e-324, 2, "0.00"},           // subnormal: the big-number way
      {1e300, 0, nullptr},           // 1 and 300 zeros: 15 significant digits
      {0, 3, "0.000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Fixed(c.Value, c.Decimals),
              c.Expected ? std::string(c.Expected) : "1" + std::string(300, '0'))
        << static_cast<double>(c.Value) << " with " << c.Decimals << " decimals";
  EXPECT_EQ(Fixed(std::numeric_limits<long double>::quiet_NaN(), 2), "NAN");
  EXPECT_EQ(Fixed(std::numeric_limits<long double>::infinity(), 2), "INF");
}

// Every value of the form n / 100 (what statement amounts are) renders as n with two decimals,
// through the 64-bit and the big-number digit ways alike.
TEST(NumberFormatDigits, CentsRenderAsWritten) {
  for (int64_t n = 0; n < 200000; n += 7) {
    const double value = static_cast<double>(n) / 100;
    const std::string cents = std::to_string(n);
    const std::string padded = std::string(cents.size() < 3 ? 3 - cents.size() : 0, '0') + cents;
    const std::string expected =
        padded.substr(0, padded.size() - 2) + "." + padded.substr(padded.size() - 2);
    ASSERT_EQ(Fixed(value, 2), expected) << n;
    ASSERT_EQ(Fixed(value * 1e-3L * 1e3L, 2), expected) << n;
  }
}

// The 128-bit way and the exact big-number way give the same text: random magnitudes, cents,
// halves and the extended quotients the renderer divides out, with every decimal count.
TEST(NumberFormatDigits, FastTextAgreesWithTheExactDigits) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> exponent(-12, 19);
  std::string fast, exact;
  for (int i = 0; i < 200000; ++i) {
    const int decimals = i % 16;
    long double q = 0;
    switch (i % 4) {
      case 0:
        q = unit(random) * std::pow(10.0, exponent(random));
        break;
      case 1:
        q = std::round(unit(random) * 1e9) / 100;
        break;
      case 2:
        q = (std::floor(unit(random) * 1e6) + 0.5) / std::pow(10.0, i % 7);
        break;
      default:
        q = static_cast<long double>(unit(random) * 1e7) / 1000;
        break;
    }
    FixedDigitText(q, decimals, fast);
    ExactFixedDigitText(q, decimals, exact);
    ASSERT_EQ(fast, exact) << static_cast<double>(q) << " with " << decimals << " decimals";
  }
}

// The General text written here equals the engine's general number text for every magnitude,
// precision, carry and half.
TEST(NumberFormatDigits, GeneralTextAgreesWithTheEngine) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> exponent(-12, 24);
  const rtl::TFormatSettings fs = rtl::TFormatSettings::EnglishUS();
  const double fixed[] = {1234.5, 12345678901.0, 123456789012.0, 0.00001, 0.0001,
                          0.001,  9999999999.5,  99999.999995,   0.5,     1,
                          1e15,   2.5e20,        -2.675,         1e10,    1e11,
                          -0.125, 9.95,          0.1 + 0.2};
  for (int i = 0; i < 100000 + static_cast<int>(std::size(fixed)); ++i) {
    double x = 0;
    if (i < static_cast<int>(std::size(fixed)))
      x = fixed[i];
    else if (i % 3 == 0)
      x = std::round(unit(random) * 1e9) / 100 * (i % 2 ? -1 : 1);
    else if (i % 3 == 1)
      x = (std::floor(unit(random) * 1e7) + 0.5) / std::pow(10.0, i % 12);
    else
      x = unit(random) * std::pow(10.0, exponent(random));
    const int precision = 1 + i % 12;
    UString fast;
    if (!number_format_detail::AppendGeneralText(x, precision, u'.', fast)) continue;
    ASSERT_EQ(fast, VzMath::FloatToStrGeneral(precision, 0, fs, x)) << x << " at " << precision;
  }
  // Whole numbers at every precision: with as many digits as the precision, one more (rounded
  // and shown with an exponent), and the largest ones a double holds exactly.
  const double whole[] = {1,
                          -7,
                          10,
                          45292,
                          -700,
                          99999,
                          100000,
                          9999999999,
                          10000000000,
                          123456789012,
                          999999999999,
                          9007199254740992,
                          -9007199254740993.0,
                          1e16,
                          99999999999999999.0,
                          123456789012345678.0};
  for (const double x : whole) {
    for (int precision = 1; precision <= 17; ++precision) {
      UString fast;
      if (!number_format_detail::AppendGeneralText(x, precision, u'.', fast)) continue;
      ASSERT_EQ(fast, VzMath::FloatToStrGeneral(precision, 0, fs, x)) << x << " at " << precision;
    }
  }
}

}  // namespace
