// Feeds arbitrary format texts to the message formatter: it must finish in time linear in the
// input, never read outside the format or the arguments, and never produce unbounded output.
//
// Input: read as UTF-16LE code units, so braces, digits, colons, NULs and lone surrogates all
// reach the placeholder reader. The arguments cover every kind the formatter renders.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workbook/core/VzStringFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UString format;
  format.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2)
    format.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  const TVzArg args[] = {255,
                         u"text",
                         -1.5e300,
                         true,
                         int64_t{-9},
                         char16_t{0x20AC},
                         'Z',
                         TVzArg::Currency(15000),
                         static_cast<const void*>(data)};
  const UString current = StringFormat(format, args);
  const UString invariant = StringFormatInvariant(format, args);
  // Each input character yields at most one rendered argument (hex padding is capped at 255, a
  // number picture is as long as its spec), so the output stays proportional to the input.
  const size_t bound = format.size() * 400 + 400;
  if (current.size() > bound || invariant.size() > bound) abort();
  return 0;
}
