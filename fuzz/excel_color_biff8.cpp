// Feeds arbitrary bytes to the readers of BIFF8 colour structures and font-run entries: every
// answer must come back without a crash, and a colour that is read must keep the colour's own
// promises (tint within -1..1, palette colours on an entry 1..56, BIFF8 indexes that round-trip).
//
// Input: byte 0 picks the layout (short form, or type/tint/index/RGB positions from bytes 1..4
// with the tint kind and a given type); the rest is the record data.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/core/_UMiscClasses.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckColor(const TExcelColor& color, const TFakeExcelFile& workbook) {
  Check(color.Tint >= -1 && color.Tint <= 1);
  if (color.ColorType == TColorType::Indexed) {
    const int32_t index = color.Get_Index();
    Check(index >= 1 && index <= 56);
    const int32_t biff8 = color.GetBiff8ColorIndex(&workbook, TAutomaticColor::None);
    Check(TExcelColor::FromBiff8ColorIndex(biff8) == color);
  }
  (void)color.ToColor(&workbook);
  (void)color.GetBiff8ColorIndex(&workbook, TAutomaticColor::DefaultBackground);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t layout = data[0];
  const std::span<const uint8_t> record(data + 5, size - 5);
  TFakeExcelFile workbook;
  workbook.Fonts = {TVzFont::Create(), TVzFont::Null()};
  try {
    TExcelColor color;
    if ((layout & 1) == 0) {
      color = TExcelColor::FromBiff8(record);
    } else {
      const int32_t givenType = (layout & 2) != 0 ? (layout >> 4) - 1 : -1;
      color = TExcelColor::FromBiff8(record, data[1], data[2], givenType, (layout & 4) != 0,
                                     data[3], data[4] - 8);
    }
    CheckColor(color, workbook);
  } catch (const EVivuZedException&) {
    // Short records and undefined theme slots are reported, never read past.
  }
  const TRichString text = TRichString::Create(UString(record.size(), u'x'), record, workbook);
  Check(static_cast<size_t>(text.Get_RTFRunCount()) == record.size() / 4);
  (void)TRTFRun::ToRawByteArray(workbook, text.GetRuns());
  return 0;
}
