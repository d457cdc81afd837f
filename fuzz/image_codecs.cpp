// Feeds arbitrary bytes to the PNG and GIF decoders, and what decodes to the PNG and bitmap
// writers. Every input must end in pixels or a refusal: no crash, no hang, no allocation beyond
// the decoders' pixel cap.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "workbook/xls/XlsImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TByteSpan bytes(data, size);
  for (const std::optional<TRgbaImage>& image :
       {TXlsImageCodecs::DecodePng(bytes), TXlsImageCodecs::DecodeGif(bytes)}) {
    if (!image) continue;
    // The writers' cost is linear in the pixels; under the sanitizers an image near the cap takes
    // longer than the run's time limit to write, so only smaller ones are written.
    if (size_t{image->Width} * image->Height > (size_t{1} << 20)) continue;
    TXlsImageCodecs::CoreBitmap(*image);
    TXlsImageCodecs::EncodePng(*image);
  }
  return 0;
}
