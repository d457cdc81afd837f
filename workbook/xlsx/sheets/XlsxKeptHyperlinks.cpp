#include "workbook/xlsx/sheets/XlsxKeptHyperlinks.h"

#include <exception>
#include <string>

#include "rtl/Streams.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

/// The target of the external relationship `id` of the sheet; empty when it keeps none.
UString ExternalTarget(const TSheet& sheet, const UString& id) {
  if (id.empty()) return UString();
  for (const auto& part : sheet.KeptParts)
    if (part->IsExternal() && part->Relationship.Id == id) return part->Relationship.Target;
  return UString();
}

/// The `hyperlink` elements of one kept `hyperlinks` fragment; none when it does not read.
void ReadFragment(const TSheet& sheet, const UString& xml, std::vector<THyperlinkInfo>& links) {
  std::vector<THyperlinkInfo> found;
  try {
    const std::string utf8 = rtl::ToUtf8(xml);
    rtl::TMemoryStream in(std::vector<uint8_t>(utf8.begin(), utf8.end()));
    TXmlReader r(in, u"hyperlinks");
    if (!r.Read() || r.IsEndElement() || r.LocalName() != u"hyperlinks") return;
    while (r.Read()) {
      if (r.IsEndElement() || r.LocalName() != u"hyperlink") continue;
      THyperlinkInfo link;
      link.Range = xml_text::RangeOfRef(r.GetAttribute(u"ref"));
      // Either conformance's relationships namespace names the target.
      UString id =
          r.GetAttribute(u"id", TOpenXmlNamespaces::GetNamespaces(false).RelationshipsNamespace);
      if (id.empty())
        id = r.GetAttribute(u"id", TOpenXmlNamespaces::GetNamespaces(true).RelationshipsNamespace);
      link.Target = ExternalTarget(sheet, id);
      link.Location = r.GetAttribute(u"location");
      // A relationship to "#place" names a place of this workbook, as a location does.
      if (link.Target.starts_with(u'#')) {
        if (link.Location.empty()) link.Location = link.Target.substr(1);
        link.Target.clear();
      }
      link.Target = THyperlinkReader::LinkTargetOfPackage(link.Target);
      link.Tooltip = r.GetAttribute(u"tooltip");
      link.Display = r.GetAttribute(u"display");
      if (link.Range.IsNull() || (link.Target.empty() && link.Location.empty())) continue;
      found.push_back(std::move(link));
    }
  } catch (const std::exception&) {
    return;  // a fragment that does not read gives none, as a package save leaves it out
  }
  links.insert(links.end(), found.begin(), found.end());
}

}  // namespace

std::vector<THyperlinkInfo> TXlsxKeptHyperlinks::Read(const TSheet& sheet) {
  std::vector<THyperlinkInfo> links;
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage) return links;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const UString& xml = storage->Get_Item(i).Xml();
    if (xml.find(u"hyperlinks") != UString::npos) ReadFragment(sheet, xml, links);
  }
  return links;
}
