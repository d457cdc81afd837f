// Feeds arbitrary text to the workbook engine's date and number readers: the lenient and the exact
// date parser (with the pattern itself taken from the input), the ISO readers and the number
// readers. Every answer must come back without a crash or a hang; a date that is reported must be
// a real date-time inside the range of the parser's calendar, and the engine's own errors are the
// only exceptions allowed.
//
// Input: the first byte chooses the short date order, the separators and which reader runs; the
// rest is read as UTF-16LE code units (NULs, lone surrogates and any script included). For the
// exact parser a U+0001 code unit splits the text from the pattern.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtl/FormatSettings.h"
#include "workbook/core/Convert.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/core/__UStr2DateTime.h"

namespace {

// 1 January 0001 to the end of 31 December 9999 in date-time values (before 1899 the time of
// day counts up from a negative whole day).
bool IsParserDate(rtl::TDateTime value) { return value > -693594 && value < 2958466; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  UString text;
  text.reserve((size - 1) / 2);
  for (size_t i = 1; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  static constexpr const char16_t* kOrders[] = {u"M/d/yyyy", u"dd/MM/yyyy", u"yyyy-MM-dd", u"yyyy"};
  rtl::TFormatSettings settings = rtl::TFormatSettings::EnglishUS();
  settings.ShortDateFormat = kOrders[control & 3];
  if (control & 4) {
    settings.DecimalSeparator = u',';
    settings.ThousandSeparator = u'.';
    settings.DateSeparator = u'.';
  }
  rtl::ScopedFormatSettings pin(settings);
  const TVivuZedFormatSettings& current = TVivuZedFormatSettings::Current();
  const uint32_t styles = (control & 8) ? dtsNoCurrentDateDefault : (control >> 4) & 31;

  try {
    rtl::TDateTime value = 0;
    switch ((control >> 4) & 3) {
      case 0:
        if (TDateTimeParser::TryParse(text, current, styles, value) && !IsParserDate(value))
          abort();
        break;
      case 1: {
        const size_t split = text.find(u'\x01');
        const UString subject = text.substr(0, split);
        std::vector<UString> formats;
        if (split != UString::npos) formats.push_back(text.substr(split + 1));
        if (TDateTimeParser::TryParseExact(subject, formats, current, styles, value) &&
            !IsParserDate(value))
          abort();
        break;
      }
      case 2:
        try {
          value = TVzDateTime::FromISO8601Local(text, (control & 64) != 0);
          if (!std::isfinite(value)) abort();
        } catch (const EConvertError&) {
        } catch (const EVivuZedException&) {
        }
        try {
          Convert::ToISODateTime(text);
        } catch (const ERtlException&) {
        }
        break;
      default: {
        double number = 0;
        if (TryStrToFloatEx(text, number, settings)) {
          // What is read writes back and reads again as the same number.
          const UString written = Convert::ToStringRoundtrip(kCurrentCulture, number);
          if (std::isfinite(number) && Convert::ToDouble(written, kCurrentCulture) != number)
            abort();
        }
        int64_t integer = 0;
        VzMisc::TryParse(text, integer);
        break;
      }
    }
  } catch (const EConvertError&) {
    // Only Parse raises, and none of the calls above is Parse.
    abort();
  }
  return 0;
}
