// Feeds arbitrary bytes as the property-set streams of a small compound file and fills every
// document-property holder from them: the core and extended holders through the standard query,
// the user-defined holder from the second section, then its save. Every input must end in a
// result or the engine's own error: no crash, no hang, no allocation beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/workbook/xls/Ole2TestFiles.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xls/_UOle2Properties.FileProps.h"

namespace {

/// Accepts the save's writer calls and drops them.
struct TNullWriter {
  void WriteStartElement(UStringView) {}
  void WriteAttributeString(UStringView, UStringView) {}
  void WriteElementString(UStringView, UStringView, UStringView, UStringView) {}
  void WriteEndElement() {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stream(data, data + size);
  // The same bytes serve as both streams: section 0 of each feeds the standard query, section 1
  // of the document summary stream the user-defined properties.
  const std::vector<uint8_t> image = ole2test::Build({
      {u"Workbook", 2, 0, {0x09, 0x08, 0, 0}},
      {UString(u"\x05") + u"SummaryInformation", 2, 0, stream},
      {UString(u"\x05") + u"DocumentSummaryInformation", 2, 0, stream},
  });
  TOleStandardProperties query;
  TOleImagePropertySource source(query, image);
  try {
    TCoreFileProps::FromOle2(source);
  } catch (const EVivuZedException&) {
  }
  try {
    TExtendedFileProps::FromOle2(source);
  } catch (const EVivuZedException&) {
  }
  try {
    if (auto custom = TOleStandardProperties::ReadCustomProps(image)) {
      custom->AllProperties();
      TNullWriter writer;
      custom->Save(writer);
    }
  } catch (const EVivuZedException&) {
  }
  return 0;
}
