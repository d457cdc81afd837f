// Feeds arbitrary bytes to the delimited-text open of the file object: decoding with or without
// a byte-order mark, splitting quoted fields across lines, typing every field into a sheet.
// Every input must open, or fail with the engine's own error (text reaching past the sheet),
// without a crash or a hang, and what opened must export as text again.
//
// Input: the first byte chooses the delimiter, the encoding, whether a byte-order mark is
// looked for and the first cell; the rest is the text.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtl/FormatSettings.h"
#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  static constexpr char16_t kDelimiters[] = {u',', u';', u'\t', u'"'};
  static const TEncoding kEncodings[] = {TEncoding::UTF8(), TEncoding::Default(),
                                         TEncoding::Unicode(), TEncoding{1250}};
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  const TEncoding encoding = kEncodings[(control >> 2) & 3];
  const int32_t first = (control & 0x40) ? 1048570 : 1;
  static const TColumnImportType kKinds[] = {TColumnImportType::Text, TColumnImportType::Skip};
  rtl::TMemoryStream input(std::vector<uint8_t>(data + 1, data + size));
  TXlsFile file;
  try {
    file.Open(input, TFileFormats::Text, kDelimiters[control & 3], first, first == 1 ? 1 : 16380,
              (control & 0x80) ? std::span<const TColumnImportType>(kKinds)
                               : std::span<const TColumnImportType>(),
              {}, &encoding, (control & 0x20) != 0);
  } catch (const EVivuZedException&) {
    return 0;
  }
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Text, u',');
  return 0;
}
