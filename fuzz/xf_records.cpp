// Feeds arbitrary record data to the XF, FORMAT and STYLE readers and to XFEXT application. A
// read either raises the engine's exception or gives a record whose written form reads back to a
// record that writes the same bytes again; an applied XFEXT is written back with exactly the
// size its writer announces.
//
// Input: byte 0 picks the reader (0 BIFF8 XF, 1 BIFF5 XF, 2 FORMAT, 3 STYLE, 4 a BIFF8 XF of 20
// bytes followed by XFEXT data applied to it); the rest is the record data (at most the 8233
// bytes a record can hold).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"

namespace {

TBytes Body(const TBytes& image, size_t header = 4) {
  return image.size() < header
             ? TBytes{}
             : TBytes(image.begin() + static_cast<std::ptrdiff_t>(header), image.end());
}

// A workbook's tables as a load starts them: one default font.
struct TTables {
  TWorkbookFormats Formats;
  TTables() { Formats.Fonts.Add(new TFontRecord(TVzFont::Create())); }
};

TBytes WriteXF(const TBytes& data, bool biff5) {
  TTables t;
  std::unique_ptr<TXFRecord> xf(
      biff5 ? TXFRecord::CreateFromBiff5(BiffId::kXF, data, t.Formats.Borders, t.Formats.Fills,
                                         nullptr)
            : new TXFRecord(BiffId::kXF, data, t.Formats.Borders, t.Formats.Fills, nullptr));
  const std::vector<int32_t> map{0};
  return xf->SaveToBiff8(t.Formats, nullptr, &map);
}

TBytes WriteFormat(const TBytes& data) {
  TFormatRecord record(data);
  TSaveData save = TestSaveData();
  TTestDataStream out;
  record.SaveToStream(out, save, 0);
  return Body(out.Bytes);
}

// The first STYLE record a style writes (a STYLEEXT after it is not read back by STYLE).
TBytes WriteStyle(const TBytes& data) {
  TStyleRecord record(data, nullptr, nullptr);
  TSaveData save = TestSaveData();
  save.XFValues.resize(4096);
  std::iota(save.XFValues.begin(), save.XFValues.end(), 0);
  TTestDataStream out;
  record.SaveToStream(out, save, 0);
  if (static_cast<int64_t>(out.Bytes.size()) != record.TotalSize()) std::abort();
  if (out.Bytes.size() < 4) return {};
  const size_t size = BitOps::GetWord(out.Bytes, 2);
  return TBytes(out.Bytes.begin() + 4, out.Bytes.begin() + 4 + static_cast<std::ptrdiff_t>(size));
}

void ApplyExt(const TBytes& data) {
  if (data.size() < TXFRecord::kBiff8Size) return;
  TTables t;
  TXFRecord xf(BiffId::kXF, TByteSpan(data).first(TXFRecord::kBiff8Size), t.Formats.Borders,
               t.Formats.Fills, nullptr);
  const TXFExtRecord ext(TBytes(data.begin() + TXFRecord::kBiff8Size, data.end()));
  xf.AddExt(ext, t.Formats, nullptr);
  int32_t count = 0;
  const int32_t length = xf.XFExtLen(t.Formats, count);
  TTestDataStream out;
  xf.SaveXFExt(out, 16, t.Formats);
  if (static_cast<int64_t>(out.Bytes.size()) != (length == 0 ? 0 : length + 4)) std::abort();
  (void)xf.SaveToBiff8(t.Formats, nullptr, nullptr);
}

template <class TWrite>
void CheckStable(TWrite write, const TBytes& first) {
  if (write(first) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 8233) return 0;
  const TBytes bytes(data + 1, data + size);
  try {
    switch (data[0] % 5) {
      case 0:
        CheckStable([](const TBytes& d) { return WriteXF(d, false); }, WriteXF(bytes, false));
        break;
      case 1:
        // An older XF is written as BIFF8, so its second read is the BIFF8 one.
        CheckStable([](const TBytes& d) { return WriteXF(d, false); }, WriteXF(bytes, true));
        break;
      case 2:
        CheckStable(WriteFormat, WriteFormat(bytes));
        break;
      case 3:
        CheckStable(WriteStyle, WriteStyle(bytes));
        break;
      default:
        ApplyExt(bytes);
        break;
    }
  } catch (const EVivuZedException&) {
  }
  return 0;
}
