#include "workbook/xlsx/drawings/XlsxKeptAnchorsText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/KeptFilterCriteria.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptEntryPlaces.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/XlsxExtensionUris.h"

namespace kept_anchors_xml {

bool ParseNumber(std::string_view text, int64_t& value) {
  const UString trimmed = rtl::Trim(rtl::FromUtf8(text));
  int32_t number = 0;
  if (trimmed.empty() || !rtl::TryStrToInt(trimmed, number)) return false;
  value = number;
  return true;
}

// The number written as the text of the simple element `tag`.
bool NumberOf(std::string_view xml, const TTag& tag, TNumberAt& at) {
  const std::string_view text = xml_text::TextAfter(xml, tag);
  at.Begin = tag.After;
  at.End = tag.After + text.size();
  return ParseNumber(text, at.Value);
}

std::string NumberText(int64_t value) { return rtl::ToUtf8(rtl::IntToStr(value)); }

// The edit that makes a kept `dxfId` (its `attribute` with the space before it, its `value`)
// name differential format `id`. A format the workbook does not hold (so could not take along,
// `id` below 0) is named no more: the attribute goes.
void EditDxfId(xml_text::TEdits& edits, const TSpan& attribute, const TSpan& value, int32_t id) {
  if (id < 0)
    edits.emplace_back(attribute.Begin, attribute.End, std::string());
  else
    edits.emplace_back(value.Begin, value.End, NumberText(id));
}

// Character and entity references of XML text, resolved.
UString Unescaped(std::string_view text) {
  const UString in = rtl::FromUtf8(text);
  UString out;
  for (size_t i = 0; i < in.size(); ++i) {
    const size_t semi = in[i] == u'&' ? in.find(u';', i) : UString::npos;
    if (semi == UString::npos) {
      out += in[i];
      continue;
    }
    const UStringView name = UStringView(in).substr(i + 1, semi - i - 1);
    int32_t code = 0;
    if (name == u"amp")
      out += u'&';
    else if (name == u"lt")
      out += u'<';
    else if (name == u"gt")
      out += u'>';
    else if (name == u"quot")
      out += u'"';
    else if (name == u"apos")
      out += u'\'';
    else if (name.starts_with(u"#") && rtl::TryStrToInt(name.substr(1), code) && code > 0 &&
             code < 0xFFFF)
      out += static_cast<char16_t>(code);
    else
      out += name;
    i = semi;
  }
  return out;
}

TKeptPart* KeptPartOf(const TSheet& sheet, UStringView word) {
  for (const auto& part : sheet.KeptParts)
    if (TXlsxKeptParts::TypeWord(part->Relationship.Type) == word) return part.get();
  return nullptr;
}

TKeptBytes BytesOf(const std::string& text) {
  return TKeptBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

std::string SqrefOf(const std::vector<TXlsCellRange>& cells) {
  UString text;
  for (const TXlsCellRange& range : cells) {
    if (!text.empty()) text += u' ';
    text += xml_text::RefOf(range);
  }
  return rtl::ToUtf8(text);
}

TSpan ValueSpan(const TTag& tag, std::string_view name) {
  for (const auto& a : tag.Attributes)
    if (a.Name == name) return {a.ValueBegin, a.ValueEnd};
  return {};
}

}  // namespace kept_anchors_xml
