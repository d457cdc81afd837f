#pragma once
// Internal to TXlsxKeptAnchorsXml: the text of kept XML whose places are read and written: numbers,
// spans, formulas and escapes, shared by the units reading and writing those places.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/formula/FormulaContext.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/package/FutureStorage.h"

namespace kept_anchors_xml {

using xml_text::TTag;

constexpr UStringView kLinksElement = u"hyperlinks";
constexpr UStringView kCommentsPart = u"comments";
constexpr UStringView kLegacyDrawing = u"legacyDrawing";
constexpr UStringView kDrawing = u"drawing";

// A stretch of the text and the number written there.
struct TNumberAt {
  size_t Begin = 0;
  size_t End = 0;
  int64_t Value = 0;
};

// A stretch of the text to be written again: an attribute's value or an element's text.
struct TSpan {
  size_t Begin = 0;
  size_t End = 0;
};

// A formula's text in kept XML: where it stands and what it says (unescaped).
struct TFormulaSite {
  TSpan At;
  UString Text;
};

// A whole number (32-bit) of kept XML, spaces around it aside; false for text that is none.
bool ParseNumber(std::string_view text, int64_t& value);

// The number written as the text of the simple element `tag`.
bool NumberOf(std::string_view xml, const TTag& tag, TNumberAt& at);

// `value` as kept XML writes a number.
std::string NumberText(int64_t value);

// The edit that makes a kept `dxfId` (its `attribute` with the space before it, its `value`)
// name differential format `id`. A format the workbook does not hold (so could not take along,
// `id` below 0) is named no more: the attribute goes.
void EditDxfId(xml_text::TEdits& edits, const TSpan& attribute, const TSpan& value, int32_t id);

// Character and entity references of XML text, resolved.
UString Unescaped(std::string_view text);

// The kept part of `sheet` whose relationship's type is `word`; null for none.
TKeptPart* KeptPartOf(const TSheet& sheet, UStringView word);

// `text` as a kept part holds it.
TKeptBytes BytesOf(const std::string& text);

// `cells` as an `sqref` names them.
std::string SqrefOf(const std::vector<TXlsCellRange>& cells);

// Where the value of attribute `name` of `tag` stands.
TSpan ValueSpan(const TTag& tag, std::string_view name);

}  // namespace kept_anchors_xml
