// XML parts from outside, read as the part readers do: tags, attributes, namespaces, element text,
// skipping and copying elements. Errors are EXlsxException (or EConvertError for a character
// reference that is no number); nothing may crash, hang or grow without bound.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/core/ConvertErrors.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  rtl::TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  try {
    TXmlReader reader(stream, u"/fuzz.xml");
    int steps = 0;
    bool more = reader.Read();
    while (more) {
      ++steps;
      reader.GetAttributes();
      reader.GetAttribute(u"r");
      reader.GetAttribute(u"id", reader.LookupNamespace(u"r"));
      if (reader.IsEndElement() || reader.IsEmptyElement()) {
        more = reader.Read();
        continue;
      }
      switch ((mode + steps) % 6) {
        case 0:
          reader.Skip();
          more = !reader.Eof() || reader.IsEndElement();
          break;
        case 1:
          reader.ReadOuterXml();
          more = !reader.Eof();
          break;
        case 2:
          reader.ReadElementContentAsString();
          more = reader.Read();
          break;
        case 3:
          reader.GetNamespace();
          more = reader.Read();
          break;
        case 4:
          reader.ReadUntilTag(u"c", mode & 1);
          more = reader.Read();
          break;
        default:
          more = reader.Read();
      }
    }
  } catch (const EXlsxException&) {
  } catch (const EConvertError&) {
  }
  return 0;
}
