// Feeds arbitrary text to the amount reader: every answer must come back without a crash, a hang or
// a value that breaks the reader's own promises.
//
// Input: the first byte chooses the locale's decimal separator and the strictness; the rest is
// read as UTF-16LE code units, so NULs, lone surrogates and any script reach the reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "parsing/AmountHelper.h"
#include "rtl/FormatSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  UString text;
  text.reserve((size - 1) / 2);
  for (size_t i = 1; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  static constexpr char16_t kDecimals[] = {u'.', u',', u' ', u'\''};
  rtl::TFormatSettings settings = rtl::TFormatSettings::EnglishUS();
  settings.DecimalSeparator = kDecimals[control & 3];
  rtl::ScopedFormatSettings pin(settings);

  double amount = 1;
  const bool ok = TAmountHelper::TryConvertAmount(text, amount, (control & 4) != 0);
  if (!ok && amount != 0) abort();                            // a failure always leaves 0
  if (ok && !(amount <= TAmountHelper::kMaxAmount)) abort();  // never above the limit, never NaN
  if (text.size() > TAmountHelper::kMaxAmountLength && ok) abort();
  TAmountHelper::isThisEAmount(text);
  TAmountHelper::AmountCleanup(text);
  return 0;
}
