// Packages from outside through the element reader: the workbook part, every sheet it names and
// the parts those relate to, read tag by tag with alternate content resolved at the newest level,
// elements copied out and attributes converted. Nothing may crash, hang or allocate without
// bound; damage surfaces as the layers' own errors.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/Zippy.h"

namespace {

// Walks the selected part the way element readers do, copying every third element out.
void ReadPart(TOpenXmlReader& r) {
  size_t steps = 0;
  while (r.NextTag() && ++steps < 100000) {
    if (r.AtEndElement()) continue;
    try {
      r.GetAttributeAsRange(u"ref", false);
      r.GetAttributeAsBool(u"hidden", false);
      r.GetAttributeAsPercent(u"val");
      r.GetAttributeAsDrawingCoord(u"x", {});
    } catch (const ERtlException&) {
    } catch (const EVivuZedException&) {
    }
    r.RecordName();
    if (steps % 3 == 0 && !r.Get_IsSimpleTag()) r.GetXml();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZippyReader::SetMaxUncompressedSize(1 << 22);
  rtl::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  try {
    bool strict = false;
    TOpenXmlReader r(stream, true, u"fuzz.xlsx", {}, true, true, strict);
    if (r.NotXlsx()) return 0;
    bool macro = false, tmpl = false;
    r.SelectWorkbook(macro, tmpl);
    std::vector<UString> ids;
    while (r.NextTag()) {
      if (!r.AtEndElement() && r.RecordName() == u"sheet" && ids.size() < 16)
        ids.push_back(r.GetRelationship(u"id"));
    }
    r.PushAlternateContent(TExcelFileFormat::v2019);
    for (const UString& id : ids) {
      try {
        r.SelectSheet(id);
        ReadPart(r);
        r.SelectSheet(id);
        if (r.NextTag()) {
          const UString root = r.RecordRawName();
          r.NextTag();
          while (!r.AtEndElement(root)) r.FinishTagAndIgnoreChildren();
        }
      } catch (const ERtlException&) {
      } catch (const EVivuZedException&) {
      }
    }
    r.SelectStyles();
    ReadPart(r);
    r.GetAllParts(u"", {});
  } catch (const ERtlException&) {
  } catch (const EVivuZedException&) {
  }
  return 0;
}
