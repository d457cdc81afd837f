// Feeds arbitrary bytes to the compound-file reader: open (probing), read the class name of its
// CompObj stream, list the streams, read each one whole, read and re-stamp the property sets,
// extract a storage, patch a few bytes in place, then write a copy with "Workbook" replaced and
// read the copy back. Every input must end in a result or the engine's own error: no crash, no
// hang, no allocation beyond what the input's size allows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xls/_UOle2Properties.h"
#include "workbook/xlsx/drawings/XlsxOleEmbeddings.h"

namespace {

void ReadEverything(TOle2File& ole) {
  for (const UString& path : ole.ListStreams()) {
    if (!ole.SelectStream(path, true)) continue;
    ole.ReadAll();
  }
}

/// Reads both sections of every property-set stream (names starting with U+0005).
void ReadProperties(TOle2File& ole) {
  for (const UString& path : ole.ListStreams()) {
    const size_t cut = path.rfind(u'\0');
    if (cut + 1 >= path.size() || path[cut + 1] != u'\x05') continue;
    for (int section = 0; section < 2; ++section) {
      try {
        if (!ole.SelectStream(path, true)) break;
        TOle2Properties props;
        props.Load(ole, section == 1, section);
        for (const auto& [id, value] : props.Properties()) {
          UString text;
          TOle2Properties::GetPropType(value, text);
          props.GetValueAsString(id);
        }
        if (section == 0 && ole.SelectStream(path, true))
          TOle2Properties::SetFileTimes(ole, true, true, 45000.5, 45001.25);
      } catch (const EVivuZedException&) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  (void)TXlsxOleEmbeddings::ClassNameOf(bytes);  // never raises
  try {
    rtl::TMemoryStream stream(bytes);
    TOle2File ole(stream, true);
    if (ole.NotXls()) return 0;
    ReadEverything(ole);
    ReadProperties(ole);
    const auto streams = ole.ListStreams();
    if (!streams.empty()) {
      // The storage holding the first stream, extracted as a file of its own and read back.
      rtl::TMemoryStream extracted;
      ole.GetStorages(UStringView(streams[0]).substr(0, streams[0].rfind(u'\0')), extracted);
      extracted.Seek(0);
      TOle2File copy(extracted);
      ReadEverything(copy);
    }
    if (ole.SelectStream(u"Workbook", true) && ole.Get_Length() > 8) {
      ole.Set_Position(ole.Get_Length() / 2);
      const uint8_t patch[4] = {1, 2, 3, 4};
      ole.OverWrite(patch);
    }
  } catch (const EVivuZedException&) {
  }
  try {
    rtl::TMemoryStream stream(bytes);
    rtl::TMemoryStream out;
    {
      TOle2File ole(stream, true);
      if (ole.NotXls()) return 0;
      ole.PrepareForWrite(out, u"Workbook");
      const std::vector<uint8_t> payload(size % 9000, 0x5A);
      ole.Write(payload, payload.size());
      ole.FinishStream();
    }
    out.Seek(0);
    TOle2File copy(out);
    ReadEverything(copy);
  } catch (const EVivuZedException&) {
  }
  return 0;
}
