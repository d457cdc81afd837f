// Feeds arbitrary text to the readers that decide what typed cell text is: numbers with their
// percent, currency and exponent flags, dates and elapsed times, and cell references. Every answer
// must come back without a crash or a hang, and keep the readers' own promises.
//
// Input: the first byte chooses the culture (bit 0: comma decimals, point thousands, euro sign),
// the number culture argument (bit 1: invariant) and which further readers run (bit 2: dates and
// elapsed times; bit 3: cell references and ranges); the rest is read as UTF-16LE code units, so
// NULs, lone surrogates and any script reach the readers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rtl/FormatSettings.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/TextToValue.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"

namespace {

bool StartsOrEndsWithPercent(const UString& text) {
  const UString t = rtl::Trim(text);
  return !t.empty() && (t.front() == u'%' || t.back() == u'%');
}

void CheckNumber(const UString& text, int32_t culture) {
  double value = 0;
  TNumberFormat format;
  const bool ok = ConvertToNumber(text, culture, value, format);
  if (ok && !std::isfinite(value)) abort();  // a number read is always a real double
  if (format.HasPercent != StartsOrEndsWithPercent(text)) abort();
  const size_t e = text.find_first_of(u"eE");
  if (format.HasExp != (e != UString::npos && e > 0)) abort();
  if (format.HasPercent && format.HasCurrency) abort();  // the currency step runs only without %
}

void CheckDate(const UString& text) {
  rtl::TDateTime value = 0;
  if (ConvertDateToNumber(text, value)) {
    double serial = 0;
    if (!TVzDateTime::TryToOADate(false, serial, value)) abort();
    if (!TVzDateTime::TryToOADate(true, serial, value)) abort();
  }
  bool ok = false;
  rtl::TDateTime elapsed = -1;
  CheckElapsedTime(text, elapsed, ok);
  if (!ok && elapsed != -1) abort();  // a failure leaves the value alone
  if (ok && !(elapsed >= 1 && elapsed < 10000.0 / 24 + 2)) abort();
}

void CheckReferences(const UString& text) {
  TCellAddress a;
  if (a.TrySetCellRef(text)) {
    if (a.Row < 1 || a.Row > 1048576 || a.Col < 1 || a.Col > 16384) abort();
    TCellAddress back;
    if (!back.TrySetCellRef(a.Get_CellRef()) || !(back == a)) abort();  // prints what it read
  }
  try {
    if (a.TrySetCellRef(text, kR1C1Mode, 1, 1) && a.RowAbsolute && (a.Row < 1 || a.Row > 1048576))
      abort();
  } catch (const EVivuZedCoreException&) {
    // A reference longer than any formula is refused with the engine's message.
  }
  try {
    (void)TXlsCellRange::Create(text);
  } catch (const EVivuZedCoreException&) {
  }
  (void)TCellAddress::QuoteSheet(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  UString text;
  text.reserve((size - 1) / 2);
  for (size_t i = 1; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  rtl::TFormatSettings settings = rtl::TFormatSettings::EnglishUS();
  if (control & 1) {
    settings.DecimalSeparator = u',';
    settings.ThousandSeparator = u'.';
    settings.CurrencyString = u"\u20AC";
    settings.ShortDateFormat = u"dd.MM.yyyy";
    settings.DateSeparator = u'.';
  }
  rtl::ScopedFormatSettings pin(settings);

  CheckNumber(text, (control & 2) ? 0 : 1);
  if (control & 4) CheckDate(text);
  if (control & 8) CheckReferences(text);
  return 0;
}
