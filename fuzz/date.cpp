// Feeds arbitrary text to the date reader and its helpers: every answer must come back without a
// crash or a hang, and a date that is reported must be a real calendar day.
//
// Input: the first byte chooses the order tried first, the year for dates without one and the dot
// flag; the rest is read as UTF-16LE code units, so NULs, lone surrogates and any script reach
// the reader.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "parsing/DateHelper.h"
#include "rtl/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  UString text;
  text.reserve((size - 1) / 2);
  for (size_t i = 1; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  TDateHelper::ResetState();
  TDateHelper::SetCurrentYear(2024);
  TDateHelper::ConsiderDotAsSeparator((control & 1) != 0);
  static constexpr const char16_t* kOrders[] = {u"",      u"m/d/y", u"d/m/y", u"y/m/d",
                                                u"Y/M/D", u"D",     u"x",     u"M/D/Y"};
  static constexpr int kYears[] = {0, -1, 2019, 1};
  rtl::TDateTime date = 1;
  const bool ok =
      TDateHelper::ConvertDate(text, date, kOrders[(control >> 1) & 7], kYears[(control >> 4) & 3]);
  if (!ok && date != 0) abort();
  if (ok) {
    int y = 0, m = 0, d = 0;
    rtl::DecodeDate(date, y, m, d);
    rtl::TDateTime again = 0;
    if (!rtl::TryEncodeDate(y, m, d, again) || std::floor(again) != std::floor(date)) abort();
  }

  rtl::TDateTime d1 = 0, d2 = 0;
  UString s1, s2;
  TDateHelper::FindDate(text, d1);
  TDateHelper::FindDateRange(text, d1, d2);
  TDateHelper::TwoDatesTogether(text, s1, s2);
  TDateHelper::ReadingKey(text);
  TDateHelper::LocateMonth(text);
  TDateHelper::NormalizeDateFormat(text);
  return 0;
}
