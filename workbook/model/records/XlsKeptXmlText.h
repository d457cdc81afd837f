#pragma once
// Values of XML kept as read, changed in its text: a pivot table's place, a hyperlink's cells, a
// comment's cell, a drawing's anchors are single attributes or element texts of XML that is
// otherwise written back byte for byte, and entries of kept parts that name what an edit took
// away (a slicer cache's pivot tables, a chart's pivot source) are elements taken out of it. The
// tags are found by a scanner over UTF-8 text (not a full reader: legacy drawings are not always
// well formed XML); each change names the bytes it replaces, and every other byte stays as read.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/model/records/XlsKeptParts.h"

namespace xml_text {

/// One attribute of a start tag: its qualified name and where its value (between the quotes)
/// stands; `Begin` is where the space before its name starts.
struct TAttributeSpan {
  std::string_view Name;
  size_t Begin = 0;
  size_t ValueBegin = 0;
  size_t ValueEnd = 0;
};

/// A start or end tag.
struct TTag {
  size_t Begin = 0;  ///< the '<'
  size_t End = 0;    ///< the position of "/>" or ">"
  size_t After = 0;  ///< just past the tag
  std::string_view LocalName;
  bool IsEnd = false;
  bool IsEmpty = false;
  std::vector<TAttributeSpan> Attributes;

  /// The value of the attribute of qualified name `name` as written; none when absent.
  std::optional<std::string_view> Attribute(std::string_view xml, std::string_view name) const;
};

/// The next start or end tag from `pos` on, skipping comments, processing instructions,
/// declarations and character data; `pos` moves past it. False at the end of the text or where
/// it is not well formed. Each call moves forward, so a walk ends.
bool NextTag(std::string_view xml, size_t& pos, TTag& tag);
/// The first start tag from `from` on whose local name is `localName` (any prefix); false when
/// there is none or the text is not well formed up to it.
bool FindStartTag(std::string_view xml, std::string_view localName, TTag& tag, size_t from = 0);
/// Where the element that `start` opens ends (just past its end tag; past `start` for an empty
/// one); npos when it does not close.
size_t ElementEnd(std::string_view xml, const TTag& start);
/// The character data between `start` and the next tag (the text of a simple element).
std::string_view TextAfter(std::string_view xml, const TTag& start);

/// The number `text` (an attribute value or element text) states in the invariant form; none
/// for an empty text, one that does not read as a number, or one that is not finite.
std::optional<double> FiniteNumber(UStringView text);
/// `value` as the UTF-8 text of an attribute value, with the characters XML reserves escaped.
std::string EscapedAttributeValue(UStringView value);
/// The UTF-8 text of an attribute value as written, its character and entity references
/// replaced by what they stand for; a reference that does not read stays as written.
std::string UnescapedAttributeValue(std::string_view value);
/// The part's text in UTF-8: as read when it is UTF-8 (with or without a byte-order mark), as
/// decoded when it is XML in UTF-16 (Utf8OfUtf16Xml); empty for anything else. A change made to
/// this text and kept as the part's bytes writes the part in UTF-8.
std::string_view Utf8Text(const TKeptBytes& bytes);
std::string_view Utf8Text(const TKeptPart& part);
/// XML in UTF-16 as UTF-8, its declaration (if any) naming UTF-8 for its encoding: either byte
/// order, after a byte-order mark, or without one where the text starts with '<' as the XML
/// reader takes it. Empty for bytes that are not such XML and for UTF-16 that does not decode
/// whole (rtl::Utf16ToUtf8), which is left as it is rather than changed with characters lost.
std::string Utf8OfUtf16Xml(std::span<const uint8_t> bytes);

/// `xml` without the elements whose start tags `drop` says yes to (`parent`: the start tag of the
/// element holding it, null for the root), and without each element whose local name is one of
/// `collapse` that held elements and holds none once those went (an emptied list, the extension
/// holding it): every other byte as read. None when the text is not well formed.
std::optional<std::string> WithoutElements(
    std::string_view xml, const std::function<bool(const TTag& tag, const TTag* parent)>& drop,
    std::initializer_list<std::string_view> collapse);

/// Changes of a text: (begin, end, replacement), in any order, none overlapping.
using TEdits = std::vector<std::tuple<size_t, size_t, std::string>>;
/// `text` with the changes made.
std::string Apply(std::string_view text, TEdits edits);

/// The cells a `ref` attribute names ("A1:C5", "B2"): a range inside the sheet, in order; null
/// for anything else.
TXlsCellRange RangeOfRef(UStringView ref);
/// The reference text of a (0-based) range as parts write it: "A1" or "A1:B2".
UString RefOf(const TXlsCellRange& range);

/// Where the first of `separators` from `from` on stands in a formula's `text` outside quoted
/// sheet names; the size of `text` when none does.
size_t NextSeparator(std::string_view text, size_t from, std::string_view separators);
/// Whether `qualifier`, the sheet part of a formula reference before its '!' as written in XML
/// text (quoted or not, entities and all), names the sheet `name`. Sheet names differ by more
/// than case, in the full Unicode sense.
bool QualifierNamesSheet(std::string_view qualifier, UStringView name);
/// The name a sheet named `name` in kept text has now; none when it keeps it.
using TSheetNameNow = std::function<std::optional<UString>(UStringView name)>;
/// `xml` with each reference in the text of an `f` element (a formula) that the sheet `from`
/// qualifies qualified by the sheet `to` instead; everything else as written, text constants
/// included. Text that is not well formed is changed up to where it stops reading.
std::string RenameSheetInFormulas(std::string_view xml, UStringView from, UStringView to);
/// The same with every sheet `nameNow` renames, all at once (two sheets that swapped names
/// swap in the text too).
std::string RenameSheetsInFormulas(std::string_view xml, const TSheetNameNow& nameNow);
/// `xml` with the sheets `nameNow` renames renamed, all at once, in each attribute value and
/// element text holding a '!' (where TXlsxKeptAnchors::XmlNamesSheet finds them), read as
/// formulas: an end of a range of sheets and a name quoted or not included, text constants as
/// written. Text that is not well formed is changed up to where it stops reading.
std::string RenameSheetsInXml(std::string_view xml, const TSheetNameNow& nameNow);
/// A formula's text (not XML) with each reference the sheet `from` qualifies, an end of a range
/// of sheets included (First:Last!A1 and 'First:Last'!A1 alike), qualified by the sheet `to`
/// instead (quoted); text constants as written.
std::string RenameSheetInFormula(std::string_view formula, UStringView from, UStringView to);

}  // namespace xml_text
