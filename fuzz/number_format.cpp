// Renders arbitrary values through arbitrary number-format strings: every format must render or
// fail cleanly, finish in time about linear in its length, and produce bounded text.
//
// Input: 8 bytes of a double (any bit pattern: NaN, infinities, subnormals), one byte choosing the
// value kind and how the rest is read, then the format: Latin-1 bytes, or UTF-16LE code units so
// that lone surrogates and any character reach the scanners.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rtl/FormatSettings.h"
#include "workbook/core/VzNumberFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  double value = 0;
  std::memcpy(&value, data, sizeof(value));
  const uint8_t mode = data[8];
  data += 9;
  size -= 9;
  UString format;
  if ((mode & 1) != 0) {
    for (size_t i = 0; i + 1 < size; i += 2)
      format.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    for (size_t i = 0; i < size; ++i) format.push_back(static_cast<char16_t>(data[i]));
  }

  static TNumberFormatRenderer renderer(nullptr, rtl::TFormatSettings::EnglishUS());
  // A fresh cache now and then, so that compiling is fuzzed as often as rendering.
  renderer.ClearCache();
  const TRichString text(u"fuzz text");
  TFormatInput input;
  switch ((mode >> 1) % 5) {
    case 0:
      input = TFormatInput::FromNumber(value);
      break;
    case 1:
      input = TFormatInput::FromDateTime(value);
      break;
    case 2:
      input = TFormatInput::FromText(text);
      break;
    case 3:
      input = TFormatInput::FromBoolean((mode & 0x40) != 0);
      break;
    default:
      input = TFormatInput::FromError(mode % 44);
      break;
  }
  UString out;
  TUIColor color = TUIColor::Empty();
  bool hasDate = false, hasTime = false;
  renderer.Render(input, format, out, &color, &hasDate, &hasTime);
  // Digits of a double fill at most a few thousand places; the rest is copied from the format.
  if (out.size() > 64 * (format.size() + 1) + 20000) std::abort();
  // The same value twice gives the same text (the cache holds no state of the value).
  UString again;
  renderer.Render(input, format, again);
  if (again != out) std::abort();
  return 0;
}
