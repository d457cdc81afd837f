// Feeds arbitrary record data to the ROW, FONT and PALETTE readers. A read either raises the
// engine's exception or gives a record whose written form reads back to a record that writes
// the same bytes again (the second write equals the first).
//
// Input: byte 0 picks the record (0 ROW, 1 FONT, 2 PALETTE, 3 FONT read in the ANSI code page);
// the rest is the record data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/cells/XlsRowRecord.h"
#include "workbook/model/formats/XlsFontRecords.h"
#include "workbook/model/formats/XlsPaletteRecord.h"

namespace {

TBytes Body(const TBytes& image) { return TBytes(image.begin() + 4, image.end()); }

template <class TWrite>
void CheckStable(TWrite write, const TBytes& first) {
  if (write(Body(first)) != first) std::abort();
}

TBytes WriteRow(const TBytes& data) {
  TRowRecord row(data, nullptr);
  TTestDataStream out;
  TSaveData save(nullptr, nullptr, nullptr, 0, 0);
  row.SaveToStream(out, save, BitOps::GetWord(data, 0), BitOps::GetWord(data, 2) & 0xFF,
                   BitOps::GetWord(data, 4) % 257);
  return out.Bytes;
}

TBytes WriteFont(const TBytes& data, const TEncoding* encoding) {
  TFontRecord font(BiffId::kFont, data, encoding);
  TTestDataStream out;
  TSaveData save(nullptr, nullptr, nullptr, 0, 0);
  font.SaveToStream(out, save, 0);
  return out.Bytes;
}

TBytes WritePalette(const TBytes& data) {
  TPaletteRecord palette(BiffId::kPalette, data);
  TTestDataStream out;
  TSaveData save(nullptr, nullptr, nullptr, 0, 0);
  palette.SaveToStream(out, save, 0);
  return out.Bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const TBytes bytes(data + 1, data + size);
  const TEncoding ansi = TEncoding::Default();
  try {
    switch (data[0] % 4) {
      case 0:
        CheckStable(WriteRow, WriteRow(bytes));
        break;
      case 1:
        CheckStable([](const TBytes& d) { return WriteFont(d, nullptr); },
                    WriteFont(bytes, nullptr));
        break;
      case 2:
        CheckStable(WritePalette, WritePalette(bytes));
        break;
      default:
        // An older font is written as BIFF8, so its second read is the BIFF8 one.
        CheckStable([](const TBytes& d) { return WriteFont(d, nullptr); }, WriteFont(bytes, &ansi));
        break;
    }
  } catch (const EVivuZedException&) {
  }
  return 0;
}
