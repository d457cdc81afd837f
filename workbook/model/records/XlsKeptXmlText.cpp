#include "workbook/model/records/XlsKeptXmlText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>

#include "rtl/Encoding.h"
#include "rtl/UString.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/Convert.h"
#include "workbook/core/VzConsts.h"

namespace xml_text {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The attributes of a start tag from `p` (just past its name) to its end; false when the text is
// not well formed there.
bool ReadAttributes(std::string_view xml, size_t p, TTag& tag) {
  for (;;) {
    const size_t begin = p;
    while (p < xml.size() && IsSpace(xml[p])) ++p;
    if (p >= xml.size()) return false;
    if (xml[p] == '>' || xml.substr(p, 2) == "/>") {
      tag.End = p;
      tag.IsEmpty = xml[p] == '/';
      tag.After = p + (tag.IsEmpty ? 2 : 1);
      return true;
    }
    const size_t nameBegin = p;
    while (p < xml.size() && xml[p] != '=' && !IsSpace(xml[p]) && xml[p] != '>') ++p;
    TAttributeSpan attribute;
    attribute.Name = xml.substr(nameBegin, p - nameBegin);
    attribute.Begin = begin;
    while (p < xml.size() && IsSpace(xml[p])) ++p;
    if (p >= xml.size() || xml[p] != '=') return false;
    ++p;
    while (p < xml.size() && IsSpace(xml[p])) ++p;
    if (p >= xml.size() || (xml[p] != '"' && xml[p] != '\'')) return false;
    const size_t close = xml.find(xml[p], p + 1);
    if (close == std::string_view::npos) return false;
    attribute.ValueBegin = p + 1;
    attribute.ValueEnd = close;
    tag.Attributes.push_back(attribute);
    p = close + 1;
  }
}

std::string_view LocalNameOf(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

std::optional<double> FiniteNumber(UStringView text) {
  if (text.empty()) return std::nullopt;
  try {
    const double v = Convert::ToDouble(text, kInvariantCulture);
    if (std::isfinite(v)) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<std::string_view> TTag::Attribute(std::string_view xml, std::string_view name) const {
  for (const TAttributeSpan& a : Attributes)
    if (a.Name == name) return xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin);
  return std::nullopt;
}

bool NextTag(std::string_view xml, size_t& pos, TTag& tag) {
  while ((pos = xml.find('<', pos)) != std::string_view::npos) {
    if (xml.substr(pos, 4) == "<!--") {
      pos = xml.find("-->", pos + 4);
      if (pos == std::string_view::npos) return false;
      continue;
    }
    if (xml.substr(pos, 9) == "<![CDATA[") {
      pos = xml.find("]]>", pos + 9);
      if (pos == std::string_view::npos) return false;
      continue;
    }
    if (pos + 1 >= xml.size()) return false;
    if (xml[pos + 1] == '?' || xml[pos + 1] == '!') {
      ++pos;
      continue;
    }
    tag = TTag{};
    tag.Begin = pos;
    if (xml[pos + 1] == '/') {
      const size_t close = xml.find('>', pos + 2);
      if (close == std::string_view::npos) return false;
      size_t nameEnd = pos + 2;
      while (nameEnd < close && !IsSpace(xml[nameEnd])) ++nameEnd;
      tag.LocalName = LocalNameOf(xml.substr(pos + 2, nameEnd - pos - 2));
      tag.IsEnd = true;
      tag.End = close;
      tag.After = close + 1;
      pos = tag.After;
      return true;
    }
    size_t p = pos + 1;
    while (p < xml.size() && !IsSpace(xml[p]) && xml[p] != '/' && xml[p] != '>') ++p;
    tag.LocalName = LocalNameOf(xml.substr(pos + 1, p - pos - 1));
    if (!ReadAttributes(xml, p, tag)) return false;
    pos = tag.After;
    return true;
  }
  return false;
}

bool FindStartTag(std::string_view xml, std::string_view localName, TTag& tag, size_t from) {
  size_t pos = from;
  while (NextTag(xml, pos, tag))
    if (!tag.IsEnd && tag.LocalName == localName) return true;
  return false;
}

size_t ElementEnd(std::string_view xml, const TTag& start) {
  if (start.IsEmpty) return start.After;
  size_t pos = start.After;
  int64_t depth = 1;
  TTag tag;
  while (NextTag(xml, pos, tag)) {
    if (tag.IsEnd) {
      if (--depth == 0) return tag.After;
    } else if (!tag.IsEmpty) {
      ++depth;
    }
  }
  return std::string_view::npos;
}

std::string_view TextAfter(std::string_view xml, const TTag& start) {
  if (start.IsEmpty) return {};
  const size_t next = xml.find('<', start.After);
  return xml.substr(start.After,
                    (next == std::string_view::npos ? xml.size() : next) - start.After);
}

std::string EscapedAttributeValue(UStringView value) {
  std::string out;
  for (const char c : rtl::ToUtf8(value)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string UnescapedAttributeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const size_t end = value[i] == '&' ? value.find(';', i) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out += value[i];
      continue;
    }
    const std::string_view entity = value.substr(i + 1, end - i - 1);
    uint32_t code = 0;
    if (entity == "amp")
      code = '&';
    else if (entity == "lt")
      code = '<';
    else if (entity == "gt")
      code = '>';
    else if (entity == "quot")
      code = '"';
    else if (entity == "apos")
      code = '\'';
    else if (entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x';
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      const auto [p, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (error != std::errc() || p != digits.data() + digits.size() || code == 0 ||
          code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0;
    }
    if (code == 0) {  // not an entity: the text as written
      out += value[i];
      continue;
    }
    UString character;
    if (code < 0x10000) {
      character.push_back(static_cast<char16_t>(code));
    } else {
      character.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      character.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
    out += rtl::ToUtf8(character);
    i = end;
  }
  return out;
}

std::string_view Utf8Text(const TKeptBytes& bytes) {
  if (const std::string_view decoded = bytes.Utf16AsUtf8(); !decoded.empty()) return decoded;
  const std::string_view text(reinterpret_cast<const char*>(bytes.Get().data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) return text;
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<' ? text : std::string_view();
}

std::string_view Utf8Text(const TKeptPart& part) { return Utf8Text(part.Data); }

std::string Utf8OfUtf16Xml(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2) return {};
  bool bigEndian = false;
  size_t from = 0;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
    from = 2;
  } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
    bigEndian = true;
    from = 2;
  } else if (bytes[0] == 0 && bytes[1] == '<') {
    bigEndian = true;
  } else if (bytes[0] != '<' || bytes[1] != 0) {
    return {};
  }
  // Only text that starts as XML is decoded whole: a binary part that happens to open like a
  // byte-order mark is not.
  const auto unitAt = [&](size_t at) {
    return bigEndian ? (bytes[at] << 8) | bytes[at + 1] : bytes[at] | (bytes[at + 1] << 8);
  };
  size_t at = from;
  // White space before the first tag only follows a byte-order mark, as the XML reader takes it.
  while (from != 0 && at + 1 < bytes.size() && unitAt(at) < 0x80 &&
         IsSpace(static_cast<char>(unitAt(at))))
    at += 2;
  std::string text;
  if (at + 1 >= bytes.size() || unitAt(at) != '<' ||
      !rtl::Utf16ToUtf8(bytes.subspan(from), bigEndian, text))
    return {};
  // The declaration names the encoding the bytes are in: now UTF-8.
  const size_t start = text.find_first_not_of(" \t\r\n");
  const std::string_view xml = std::string_view(text).substr(start);
  if (!xml.starts_with("<?xml") || xml.size() < 6 || !IsSpace(xml[5])) return text;
  const size_t close = xml.find("?>");
  if (close == std::string_view::npos) return text;
  for (size_t name = xml.find("encoding", 5); name < close; name = xml.find("encoding", name + 1)) {
    if (!IsSpace(xml[name - 1])) continue;
    size_t p = name + 8;
    while (p < close && IsSpace(xml[p])) ++p;
    if (p >= close || xml[p] != '=') continue;
    ++p;
    while (p < close && IsSpace(xml[p])) ++p;
    if (p >= close || (xml[p] != '"' && xml[p] != '\'')) continue;
    const size_t end = xml.find(xml[p], p + 1);
    if (end == std::string_view::npos || end > close) break;
    text.replace(start + p + 1, end - p - 1, "UTF-8");
    break;
  }
  return text;
}

std::optional<std::string> WithoutElements(
    std::string_view xml, const std::function<bool(const TTag& tag, const TTag* parent)>& drop,
    std::initializer_list<std::string_view> collapse) {
  struct TElement {
    TTag Start;
    size_t End = 0;
    int64_t Parent = -1;
    int64_t Children = 0;  // elements inside it that stay
    bool HadChildren = false;
    bool Dropped = false;
  };
  std::vector<TElement> elements;
  std::vector<size_t> open;  // the elements not closed yet, innermost last
  size_t pos = 0;
  TTag tag;
  while (NextTag(xml, pos, tag)) {
    if (tag.IsEnd) {
      if (open.empty() || elements[open.back()].Start.LocalName != tag.LocalName) return {};
      elements[open.back()].End = tag.After;
      open.pop_back();
      continue;
    }
    TElement element;
    element.Parent = open.empty() ? -1 : static_cast<int64_t>(open.back());
    if (element.Parent >= 0) {
      TElement& parent = elements[static_cast<size_t>(element.Parent)];
      ++parent.Children;
      parent.HadChildren = true;
    }
    element.End = tag.After;
    element.Start = std::move(tag);
    elements.push_back(std::move(element));
    if (!elements.back().Start.IsEmpty) open.push_back(elements.size() - 1);
  }
  // A walk that stopped early left elements open, or read no element at all.
  if (!open.empty() || elements.empty() || xml.find('<', pos) != std::string_view::npos) return {};
  for (TElement& element : elements) {
    const TTag* parent =
        element.Parent < 0 ? nullptr : &elements[static_cast<size_t>(element.Parent)].Start;
    element.Dropped = drop(element.Start, parent);
  }
  // Inner elements come after the ones holding them: walked backwards, an element's count of
  // children that stay is final when the walk reaches it.
  for (size_t i = elements.size(); i-- > 0;) {
    TElement& element = elements[i];
    if (!element.Dropped && element.HadChildren && element.Children == 0 &&
        std::find(collapse.begin(), collapse.end(), element.Start.LocalName) != collapse.end())
      element.Dropped = true;
    if (element.Dropped && element.Parent >= 0)
      --elements[static_cast<size_t>(element.Parent)].Children;
  }
  // Only the outermost element of a dropped tree is cut out.
  std::vector<bool> gone(elements.size(), false);
  TEdits edits;
  for (size_t i = 0; i < elements.size(); ++i) {
    const TElement& element = elements[i];
    const bool parentGone = element.Parent >= 0 && gone[static_cast<size_t>(element.Parent)];
    gone[i] = parentGone || element.Dropped;
    if (element.Dropped && !parentGone) edits.emplace_back(element.Start.Begin, element.End, "");
  }
  return Apply(xml, std::move(edits));
}

std::string Apply(std::string_view text, TEdits edits) {
  std::sort(edits.begin(), edits.end(),
            [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
  std::string changed(text);
  for (const auto& [begin, end, replacement] : edits)
    changed.replace(begin, end - begin, replacement);
  return changed;
}

UString RefOf(const TXlsCellRange& range) {
  auto cell = [](int32_t row, int32_t col) {
    return TCellAddress::EncodeColumn(col + 1) + rtl::IntToStr(static_cast<int64_t>(row) + 1);
  };
  if (range.Top == range.Bottom && range.Left == range.Right) return cell(range.Top, range.Left);
  return cell(range.Top, range.Left) + u":" + cell(range.Bottom, range.Right);
}

TXlsCellRange RangeOfRef(UStringView ref) {
  if (ref.empty()) return TXlsCellRange::Null();
  TXlsCellRange range = TXlsCellRange::Null();
  try {
    range = TXlsCellRange::Create(ref).Dec();
  } catch (const std::exception&) {
    return TXlsCellRange::Null();
  }
  if (range.IsNull() || range.Top < 0 || range.Left < 0 || range.Top > range.Bottom ||
      range.Left > range.Right || range.Bottom > TVzConsts::Get_Max_Rows() ||
      range.Right > TVzConsts::Get_Max_Columns())
    return TXlsCellRange::Null();
  return range;
}

size_t NextSeparator(std::string_view text, size_t from, std::string_view separators) {
  // A quote written twice inside a quoted name closes and opens it again: the same to this walk.
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\'')
      quoted = !quoted;
    else if (!quoted && separators.find(text[i]) != std::string_view::npos)
      return i;
  }
  return text.size();
}

bool QualifierNamesSheet(std::string_view qualifier, UStringView name) {
  std::string text = UnescapedAttributeValue(qualifier);
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string unquoted;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      // A quote inside a quoted name is written twice; a single one ends the name early.
      if (text[i] == '\'') {
        if (i + 2 >= text.size() || text[i + 1] != '\'') return false;
        ++i;
      }
      unquoted.push_back(text[i]);
    }
    text = std::move(unquoted);
  }
  if (text.empty() || name.empty()) return false;
  return rtl::UpperCaseUnicode(rtl::FromUtf8(text)) == rtl::UpperCaseUnicode(name);
}

namespace {

// Whether a sheet's qualifier may start at `at` of formula text: at its start, or after an
// operator, a separator or an opening bracket (not inside a name or a number).
bool QualifierMayStart(std::string_view formula, size_t at) {
  if (at == 0) return true;
  const char before = formula[at - 1];
  return std::string_view("(,;{+-*/^&=<>: %@\n\r\t").find(before) != std::string_view::npos;
}

// Where a sheet qualifier candidate starting at `at` ends: past its closing quote for a quoted
// name, past its last name character for a plain one; `at` itself when none starts there.
size_t QualifierCandidateEnd(std::string_view formula, size_t at) {
  const size_t n = formula.size();
  if (at >= n) return at;
  const char c = formula[at];
  if (c == '\'') {
    for (size_t end = at + 1; end < n; ++end) {
      if (formula[end] != '\'') continue;
      if (end + 1 < n && formula[end + 1] == '\'') {
        ++end;
        continue;
      }
      return end + 1;
    }
    return n;
  }
  if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_' &&
      static_cast<unsigned char>(c) < 0x80)
    return at;
  size_t end = at;
  while (end < n) {
    const auto ch = static_cast<unsigned char>(formula[end]);
    if (!std::isalnum(ch) && ch != '_' && ch != '.' && ch < 0x80) break;
    ++end;
  }
  return end;
}

// The sheet name a qualifier stands for: unquoted, its doubled quotes single.
std::string QualifierSheetName(std::string_view qualifier) {
  if (qualifier.size() < 2 || qualifier.front() != '\'' || qualifier.back() != '\'')
    return std::string(qualifier);
  std::string name;
  for (size_t i = 1; i + 1 < qualifier.size(); ++i) {
    name.push_back(qualifier[i]);
    if (qualifier[i] == '\'' && i + 2 < qualifier.size() && qualifier[i + 1] == '\'') ++i;
  }
  return name;
}

// A qualifier naming the sheet `name`: always quoted, as a quoted name reads whatever characters
// it holds.
std::string QuotedQualifier(std::string_view name) {
  std::string quoted = "'";
  for (const char c : name) {
    if (c == '\'') quoted.push_back(c);
    quoted.push_back(c);
  }
  return quoted + "'";
}

// The qualifier to write for the sheet `name` (UTF-8, unquoted) where `nameNow` gives it another
// name; none where it does not.
std::optional<std::string> RenamedQualifierSheet(std::string_view name,
                                                 const TSheetNameNow& nameNow) {
  if (name.empty()) return std::nullopt;
  std::optional<UString> now = nameNow(rtl::FromUtf8(name));
  if (!now) return std::nullopt;
  return rtl::ToUtf8(*now);
}

// `formula` (as text, not XML) with each sheet its references name (an end of a range of sheets,
// First:Last!A1 or 'First:Last'!A1, included) that `nameNow` renames qualified by the name it
// gives; text constants as written.
std::string RenameSheetQualifiers(std::string_view formula, const TSheetNameNow& nameNow) {
  std::string out;
  size_t i = 0;
  const size_t n = formula.size();
  while (i < n) {
    const char c = formula[i];
    if (c == '"') {
      // A text constant, its quotes written twice inside.
      size_t end = i + 1;
      for (; end < n; ++end) {
        if (formula[end] != '"') continue;
        if (end + 1 < n && formula[end + 1] == '"') {
          ++end;
          continue;
        }
        ++end;
        break;
      }
      out.append(formula.substr(i, std::min(end, n) - i));
      i = std::min(end, n);
      continue;
    }
    const size_t end = QualifierMayStart(formula, i) ? QualifierCandidateEnd(formula, i) : i;
    if (end == i) {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::string_view first = formula.substr(i, end - i);
    // A range of sheets names each of its ends: First:Last!A1, or quoted whole as 'First:Last'!A1
    // (a sheet's own name cannot hold a colon).
    std::string firstName;
    std::string lastName;
    size_t qualifierEnd = end;
    bool qualifies = false;
    if (end < n && formula[end] == '!') {
      firstName = QualifierSheetName(first);
      qualifies = true;
      if (first.front() == '\'') {
        if (const size_t colon = firstName.find(':'); colon != std::string::npos) {
          lastName = firstName.substr(colon + 1);
          firstName.resize(colon);
        }
      }
    } else if (end < n && formula[end] == ':') {
      const size_t lastEnd = QualifierCandidateEnd(formula, end + 1);
      if (lastEnd > end + 1 && lastEnd < n && formula[lastEnd] == '!') {
        firstName = QualifierSheetName(first);
        lastName = QualifierSheetName(formula.substr(end + 1, lastEnd - end - 1));
        qualifierEnd = lastEnd;
        qualifies = true;
      }
    }
    if (!qualifies) {
      out.append(first);
      i = end;
      continue;
    }
    const std::optional<std::string> firstNow = RenamedQualifierSheet(firstName, nameNow);
    const std::optional<std::string> lastNow =
        lastName.empty() ? std::nullopt : RenamedQualifierSheet(lastName, nameNow);
    if (!firstNow && !lastNow) {
      out.append(formula.substr(i, qualifierEnd - i));
    } else {
      std::string sheets = firstNow.value_or(firstName);
      if (!lastName.empty()) sheets += ":" + lastNow.value_or(lastName);
      out.append(QuotedQualifier(sheets));
    }
    i = qualifierEnd;
  }
  return out;
}

// `text` escaped for XML: as character data (`quote` 0), where quotes stay plain so that names
// still read as quoted, or as an attribute value between `quote`s.
std::string EscapedXmlText(std::string_view text, char quote) {
  std::string escaped;
  for (const char c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else if (quote && c == quote)
      escaped += c == '"' ? "&quot;" : "&apos;";
    else
      escaped.push_back(c);
  }
  return escaped;
}

// The edit renaming the sheets the XML text `text` (an attribute value or element text, standing
// at `begin` of the XML) names, written back between `quote`s (0 for element text); none when
// it names none `nameNow` renames.
void AddRenameEdit(std::string_view text, size_t begin, char quote, const TSheetNameNow& nameNow,
                   TEdits& edits) {
  if (text.find('!') == std::string_view::npos) return;
  const std::string value = UnescapedAttributeValue(text);
  const std::string renamed = RenameSheetQualifiers(value, nameNow);
  if (renamed != value)
    edits.emplace_back(begin, begin + text.size(), EscapedXmlText(renamed, quote));
}

// The sheet `from` (compared as QualifierNamesSheet does) named `to`.
TSheetNameNow OneRename(UStringView from, UStringView to) {
  return [from = UString(from), to = UString(to)](UStringView name) -> std::optional<UString> {
    if (rtl::UpperCaseUnicode(name) != rtl::UpperCaseUnicode(from)) return std::nullopt;
    return to;
  };
}

}  // namespace

std::string RenameSheetInFormula(std::string_view formula, UStringView from, UStringView to) {
  return RenameSheetQualifiers(formula, OneRename(from, to));
}

std::string RenameSheetInFormulas(std::string_view xml, UStringView from, UStringView to) {
  return RenameSheetsInFormulas(xml, OneRename(from, to));
}

std::string RenameSheetsInFormulas(std::string_view xml, const TSheetNameNow& nameNow) {
  TEdits edits;
  size_t pos = 0;
  TTag tag;
  while (NextTag(xml, pos, tag)) {
    if (tag.IsEnd || tag.IsEmpty || tag.LocalName != "f") continue;
    AddRenameEdit(TextAfter(xml, tag), tag.After, 0, nameNow, edits);
  }
  return Apply(xml, std::move(edits));
}

std::string RenameSheetsInXml(std::string_view xml, const TSheetNameNow& nameNow) {
  TEdits edits;
  size_t pos = 0;
  TTag tag;
  while (NextTag(xml, pos, tag)) {
    if (tag.IsEnd) continue;
    for (const TAttributeSpan& a : tag.Attributes) {
      const char quote = a.ValueBegin > 0 ? xml[a.ValueBegin - 1] : '"';
      AddRenameEdit(xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin), a.ValueBegin, quote,
                    nameNow, edits);
    }
    if (!tag.IsEmpty) AddRenameEdit(TextAfter(xml, tag), tag.After, 0, nameNow, edits);
  }
  return Apply(xml, std::move(edits));
}

}  // namespace xml_text
