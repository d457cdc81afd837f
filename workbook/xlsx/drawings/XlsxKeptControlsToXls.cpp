#include "workbook/xlsx/drawings/XlsxKeptControlsToXls.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "workbook/core/_UMiscClasses.RichStringHtml.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/drawings/XlsxFormControls.h"
#include "workbook/xlsx/drawings/XlsxKeptComments.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingPlaces.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"

// Named, not anonymous: units are compiled together in batches.
namespace kept_controls_to_xls {

/// What the legacy drawing's shape of a control says of it.
struct TVmlControl {
  std::string Id;    // the number it goes by (TXlsxOleObjects::VmlShapeNumber)
  UString Name;      // its id, where it carries its number apart
  std::string Kind;  // its data's ObjectType
  /// The elements of its data by local name (the first of a name): their text as written.
  std::unordered_map<std::string, std::string> Data;
  std::optional<std::array<int64_t, 8>> Anchor;
  bool MovesWithCells = false;
  bool SizesWithCells = false;
  UString Text;
  /// Where the caption's font changes (character, font) from the workbook's first font on.
  std::vector<std::pair<int32_t, TVzFont>> Runs;
  /// Its alignment as the text box's paragraph style sets it across, 0 where none.
  int32_t ParagraphAlignment = 0;
  UString Macro;
};

UString Unescaped(std::string_view text) {
  return rtl::FromUtf8(xml_text::UnescapedAttributeValue(text));
}

/// A whole number of the kept XML, kept within a range no product with pixels' EMU overflows;
/// none for text that is no number.
std::optional<int64_t> Number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr int64_t kLimit = int64_t{1} << 40;
  return std::clamp(value, -kLimit, kLimit);
}

/// Whether a flag of the kept XML (an attribute's "0" or "false", a shape's "False") is off.
bool IsFalse(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' ||
                           text.front() == '\t'))
    text.remove_prefix(1);
  return text.substr(0, 1) == "0" || text.substr(0, 1) == "f" || text.substr(0, 1) == "F";
}

/// The eight numbers of an `Anchor` text; none when it does not hold eight numbers.
std::optional<std::array<int64_t, 8>> AnchorOf(std::string_view text) {
  std::array<int64_t, 8> anchor{};
  for (size_t k = 0; k < anchor.size(); ++k) {
    const size_t comma = text.find(',');
    if ((comma == std::string_view::npos) != (k + 1 == anchor.size())) return std::nullopt;
    const std::optional<int64_t> n = Number(text.substr(0, comma));
    if (!n) return std::nullopt;
    anchor[k] = *n;
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
  }
  return anchor;
}

/// `chars` of a text box as shown: a run of white space holding a line break (the layout of a
/// drawing written over several lines, which the box shows as a space) becomes one space; line
/// breaks the box shows are `br` tags, and other spaces stay as written.
UString ShownChars(UStringView chars) {
  const auto isSpace = [](char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
  };
  UString shown;
  shown.reserve(chars.size());
  for (size_t at = 0; at < chars.size();) {
    if (!isSpace(chars[at])) {
      shown += chars[at++];
      continue;
    }
    size_t end = at;
    bool breaks = false;
    for (; end < chars.size() && isSpace(chars[end]); ++end)
      breaks = breaks || chars[end] == u'\r' || chars[end] == u'\n';
    if (breaks)
      shown += u' ';
    else
      shown.append(chars.substr(at, end - at));
    at = end;
  }
  return shown;
}

/// The caption of a shape's text box, which runs from `box` to `end`, into `shape`: the text of
/// its paragraphs (`div`), each on a line of its own, line breaks kept; the fonts its formatting
/// tags (font, b, i, u, s, sub, sup) give, from `base` on; the first paragraph's alignment.
void ReadCaption(std::string_view xml, const xml_text::TTag& box, size_t end, const TVzFont& base,
                 TVmlControl& shape) {
  UString& text = shape.Text;
  int32_t depth = 0;  // open paragraphs
  bool firstParagraph = true;
  TVzFont font = base;
  TVzFont lastRunFont = base;
  TFontState saved;
  xml_text::TTag tag;
  for (size_t at = box.After; xml_text::NextTag(xml, at, tag) && tag.Begin < end;) {
    if (tag.LocalName == "div" && !tag.IsEnd) {
      if (firstParagraph) {
        const std::string_view style = tag.Attribute(xml, "style").value_or("");
        if (const size_t align = style.find("text-align:"); align != std::string_view::npos) {
          const size_t from = align + 11;
          shape.ParagraphAlignment =
              TXlsxKeptComments::TextAlignment(style.substr(from, style.find(';', from) - from));
        }
      }
      if (!firstParagraph) text += u'\n';
      firstParagraph = false;
      if (!tag.IsEmpty) ++depth;
    } else if (tag.LocalName == "div" && tag.IsEnd) {
      depth = std::max(depth - 1, 0);
    } else if (tag.LocalName == "br" && !tag.IsEnd && depth > 0) {
      text += u'\n';
    } else if (tag.LocalName == "font" && !tag.IsEnd && !tag.IsEmpty) {
      // Its attributes as written: a typeface keeps its capitals.
      saved.Push(font);
      const size_t name = std::min(xml.find_first_of(" \t\r\n", tag.Begin), tag.End);
      TRichStringHtml::DoFont(rtl::FromUtf8(xml.substr(name, tag.End - name)), font, true, nullptr);
    } else if (!tag.IsEmpty && tag.End > tag.Begin) {
      TRichStringHtml::GetFontDef(rtl::FromUtf8(xml.substr(tag.Begin + 1, tag.End - tag.Begin - 1)),
                                  font, saved, true, nullptr);
    }
    // The characters up to the next tag (after an empty element too, such as a line break).
    if (depth > 0) {
      const size_t next = std::min(xml.find('<', tag.After), end);
      const UString chars = ShownChars(Unescaped(xml.substr(tag.After, next - tag.After)));
      if (!chars.empty() && font != lastRunFont) {
        const auto at = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
        if (!shape.Runs.empty() && shape.Runs.back().first == at)
          shape.Runs.back().second = font;
        else
          shape.Runs.emplace_back(at, font);
        lastRunFont = font;
      }
      text += chars;
    }
  }
}

/// The shapes of a legacy drawing, in order, read in one pass.
std::vector<TVmlControl> VmlControls(std::string_view xml, const TVzFont& base) {
  std::vector<TVmlControl> shapes;
  xml_text::TTag tag;
  for (size_t pos = 0; xml_text::NextTag(xml, pos, tag);) {
    if (tag.IsEnd || tag.IsEmpty || tag.LocalName != "shape") continue;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) break;
    const auto number = TXlsxOleObjects::VmlShapeNumber(xml, tag);
    TVmlControl shape;
    xml_text::TTag inner;
    for (size_t at = tag.After; xml_text::NextTag(xml, at, inner) && inner.Begin < end;) {
      if (inner.IsEnd) continue;
      if (inner.LocalName == "textbox" && !inner.IsEmpty) {
        const size_t boxEnd = xml_text::ElementEnd(xml, inner);
        if (boxEnd == std::string_view::npos) break;
        ReadCaption(xml, inner, boxEnd, base, shape);
        at = boxEnd;
      } else if (inner.LocalName == "MoveWithCells") {
        shape.MovesWithCells = true;
      } else if (inner.LocalName == "SizeWithCells") {
        shape.SizesWithCells = true;
      } else if (inner.LocalName == "Anchor" && !inner.IsEmpty) {
        shape.Anchor = AnchorOf(xml_text::TextAfter(xml, inner));
      } else if (inner.LocalName == "FmlaMacro" && !inner.IsEmpty) {
        shape.Macro = rtl::Trim(Unescaped(xml_text::TextAfter(xml, inner)));
      } else if (inner.LocalName == "ClientData") {
        shape.Kind = inner.Attribute(xml, "ObjectType").value_or("");
        continue;
      }
      shape.Data.emplace(inner.LocalName, xml_text::TextAfter(xml, inner));
    }
    if (number) {
      shape.Id = number->Number;
      if (number->Named)
        shape.Name = TXlsxOleObjects::VmlNameOf(tag.Attribute(xml, "id").value_or(""));
      shapes.push_back(std::move(shape));
    }
    pos = end;
  }
  return shapes;
}

/// The value of the attribute of `tag` in a prefixed namespace named "id" (a relationship id).
UString RelationshipId(std::string_view xml, const xml_text::TTag& tag) {
  for (const xml_text::TAttributeSpan& a : tag.Attributes) {
    const size_t colon = a.Name.find(':');
    if (colon != std::string_view::npos && a.Name.substr(colon + 1) == "id")
      return Unescaped(xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin));
  }
  return {};
}

/// What `convert` gives; its kind's empty value when it raises (a formula that does not read or
/// cannot be written), except for running out of memory.
template <class TConvert>
auto Guarded(TConvert&& convert) -> decltype(convert()) {
  try {
    return convert();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

/// The tokens of a control's formula; empty when it has none or it does not read.
TParsedTokenList ParsedTokens(const UString& text, const TFormulaContext& context,
                              int32_t sheetIndex) {
  const UString trimmed = rtl::Trim(text);
  if (trimmed.empty() || !TFormulaConvertTextToInternal::FitsLimits(trimmed)) return {};
  return Guarded([&] {
    TFormulaConvertTextToInternal parser(context, sheetIndex, false, trimmed);
    parser.SetReadingXlsx(true);
    return parser.Parse() ? parser.GetTokens() : TParsedTokenList();
  });
}

TBytes Biff8Tokens(const TParsedTokenList& tokens) {
  if (tokens.IsEmpty()) return {};
  return Guarded([&] { return TFormulaConvertInternalToBiff8::GetTokenData(tokens); });
}

/// The BIFF8 tokens of a control's formula; empty when it has none or it does not read.
TBytes Tokens(const UString& text, const TFormulaContext& context, int32_t sheetIndex) {
  return Biff8Tokens(ParsedTokens(text, context, sheetIndex));
}

/// Whether `tokens` name something a control can run: a defined name, a name of a book, a cell
/// (of a macro sheet). An error constant, which a name of a link the workbook lacks reads as,
/// runs nothing.
bool NamesAMacro(const TParsedTokenList& tokens) {
  if (tokens.Get_Count() != 1) return false;
  const TBaseParsedToken& t = tokens[0];
  return t.Id() == ptg::Name || t.Id() == ptg::NameX || (t.IsReference() && !t.IsArea());
}

/// Whether `name` can be a procedure of the workbook's code: names of the language's kind
/// (letters, digits and underscores, not starting with a digit or underscore), joined by dots
/// (a module's name before a procedure's). Letters beyond ASCII count as letters.
bool IsProcedureName(UStringView name) {
  if (name.empty() || name.size() > 255) return false;
  bool partStart = true;
  for (const char16_t c : name) {
    if (c == u'.') {
      if (partStart) return false;
      partStart = true;
      continue;
    }
    const bool letter = rtl::IsAsciiLetter(c) || c >= 0x80;
    if (partStart ? !letter : !(letter || rtl::IsAsciiDigit(c) || c == u'_')) return false;
    partStart = false;
  }
  return !partStart;
}

/// The BIFF8 tokens of a control's macro: a formula of the workbook that names a macro (a defined
/// name, a name of a linked book, a cell), also as a name of link 0 (the workbook itself,
/// "[0]!Name"); else, for a name of a procedure ("[0]!Module1.Run" or "Run"), a name token
/// reaching that procedure as a name of the workbook's own book. Empty for anything else, which
/// no formula of the records would read back as.
TBytes MacroTokens(const UString& text, const TFormulaContext& context, int32_t sheetIndex) {
  constexpr UStringView kOwnBook = u"[0]!";
  const UString trimmed = rtl::Trim(text);
  TParsedTokenList tokens = ParsedTokens(trimmed, context, sheetIndex);
  if (NamesAMacro(tokens)) return Biff8Tokens(tokens);
  const bool ownBook = UStringView(trimmed).substr(0, kOwnBook.size()) == kOwnBook;
  const UString name = ownBook ? trimmed.substr(kOwnBook.size()) : trimmed;
  if (ownBook) {
    // A defined name of the workbook, written as a name of link 0 ("[0]!Macro1").
    tokens = ParsedTokens(name, context, sheetIndex);
    if (tokens.Get_Count() == 1 && tokens[0].Id() == ptg::Name) return Biff8Tokens(tokens);
  }
  if (!context.References || !IsProcedureName(name)) return {};
  // The procedure as a name of the workbook's own book, reached through its book-level entry.
  const auto [xti, nameIndex] = Guarded([&] {
    const int32_t entry = context.References->AddExternXti(u"0", u"", u"");
    return std::pair(entry, entry < 0 ? 0 : context.References->AddExternName(entry, name));
  });
  if (xti < 0 || xti > 0xFFFF || nameIndex < 1 || nameIndex > 0xFFFF) return {};
  TBaseParsedToken procedure;
  procedure.Ptg = ptg::NameX;
  procedure.Xti = static_cast<uint16_t>(xti);
  procedure.NameIndex = static_cast<uint16_t>(nameIndex);
  return Biff8Tokens(TParsedTokenList({procedure}));
}

/// The items a list filled from the cells of `tokens` shows: the rows of a range of one column
/// (the columns of a range of one row); 0 when the tokens are no single reference.
int32_t ListLinesOf(const TBytes& tokens) {
  if (tokens.empty()) return 0;
  const int32_t ptg = (tokens[0] & 0x1F) | 0x20;
  const TByteSpan t(tokens);
  size_t at = 0;
  if (ptg == 0x24 || ptg == 0x3A) return 1;  // one cell
  if (ptg == 0x25 && tokens.size() >= 9) at = 1;
  if (ptg == 0x3B && tokens.size() >= 11) at = 3;
  if (at == 0) return 0;
  const int32_t rows = BitOps::GetWord(t, static_cast<int64_t>(at + 2)) -
                       BitOps::GetWord(t, static_cast<int64_t>(at)) + 1;
  const int32_t cols = (BitOps::GetWord(t, static_cast<int64_t>(at + 6)) & 0x3FFF) -
                       (BitOps::GetWord(t, static_cast<int64_t>(at + 4)) & 0x3FFF) + 1;
  return std::max(rows == 1 ? cols : rows, 0);
}

/// The settings of a properties part's root into `c`; false when the part does not read or its
/// kind is no control known.
bool ReadProperties(std::string_view xml, const TFormulaContext& context, int32_t sheetIndex,
                    TFormControlInfo& c) {
  xml_text::TTag root;
  size_t pos = 0;
  if (!xml_text::NextTag(xml, pos, root) || root.IsEnd || root.LocalName != "formControlPr")
    return false;
  const auto text = [&](std::string_view name) {
    const std::optional<std::string_view> v = root.Attribute(xml, name);
    return v ? Unescaped(*v) : UString();
  };
  const auto number = [&](std::string_view name, int32_t fallback) {
    const std::optional<std::string_view> v = root.Attribute(xml, name);
    const std::optional<int64_t> n = v ? Number(*v) : std::nullopt;
    return n ? static_cast<int32_t>(std::clamp<int64_t>(*n, INT32_MIN, INT32_MAX)) : fallback;
  };
  const auto flag = [&](std::string_view name) {
    const std::string_view v = root.Attribute(xml, name).value_or("");
    return v == "1" || v == "true";
  };
  c.Shape.ObjectKind = TXlsxFormControls::KindOfObjectType(text("objectType"));
  if (c.Shape.ObjectKind < 0) return false;
  c.Checked = TXlsxFormControls::CheckedOf(text("checked"));
  c.FirstButton = flag("firstButton");
  c.Flat = flag("noThreeD");
  c.Horizontal = flag("horiz");
  c.Value = number("val", c.Value);
  c.Min = number("min", c.Min);
  c.Max = number("max", c.Max);
  c.Step = number("inc", c.Step);
  c.Page = number("page", c.Page);
  c.Selected = number("sel", c.Selected);
  c.SelectionKind = TXlsxFormControls::SelectionKindOf(text("selType"));
  c.DropLines = number("dropLines", c.DropLines);
  c.DropStyle = TXlsxFormControls::DropStyleOf(text("dropStyle"));
  c.DropWidth = number("widthMin", c.DropWidth);
  c.SelectedItems = TXlsxFormControls::SelectedItemsOf(text("multiSel"));
  c.LinkedCell = Tokens(text("fmlaLink"), context, sheetIndex);
  c.ListRange = Tokens(text("fmlaRange"), context, sheetIndex);
  c.TextLink = Tokens(text("fmlaTxbx"), context, sheetIndex);
  c.ListLines = ListLinesOf(c.ListRange);
  if (const auto across = root.Attribute(xml, "textHAlign"))
    c.HorizontalAlignment = TXlsxKeptComments::TextAlignment(*across);
  if (const auto down = root.Attribute(xml, "textVAlign"))
    c.VerticalAlignment = TXlsxKeptComments::TextAlignment(*down);
  return true;
}

/// The settings a legacy drawing's shape gives of a control that no `control` element names
/// (as packages of older writers hold them), into `c`; false for a shape that is no control.
bool ReadShapeData(const TVmlControl& v, const TFormulaContext& context, int32_t sheetIndex,
                   TFormControlInfo& c) {
  c.Shape.ObjectKind = TXlsxFormControls::KindOfVmlType(v.Kind);
  if (c.Shape.ObjectKind < 0) return false;
  const auto text = [&](const std::string& name) {
    const auto at = v.Data.find(name);
    return at == v.Data.end() ? UString() : rtl::Trim(Unescaped(at->second));
  };
  const auto number = [&](const std::string& name, int32_t fallback) {
    const auto at = v.Data.find(name);
    const std::optional<int64_t> n = at == v.Data.end() ? std::nullopt : Number(at->second);
    return n ? static_cast<int32_t>(std::clamp<int64_t>(*n, INT32_MIN, INT32_MAX)) : fallback;
  };
  const auto has = [&](const std::string& name) { return v.Data.count(name) > 0; };
  c.Checked = std::clamp(number("Checked", 0), 0, 2);
  c.FirstButton = has("FirstButton");
  c.Flat = has("NoThreeD") || has("NoThreeD2");
  c.Horizontal = has("Horiz");
  c.Value = number("Val", c.Value);
  c.Min = number("Min", c.Min);
  c.Max = number("Max", c.Max);
  c.Step = number("Inc", c.Step);
  c.Page = number("Page", c.Page);
  c.Selected = number("Sel", c.Selected);
  c.SelectionKind = TXlsxFormControls::VmlSelectionKindOf(text("SelType"));
  c.DropLines = number("DropLines", c.DropLines);
  c.DropStyle = TXlsxFormControls::DropStyleOf(text("DropStyle"));
  c.DropWidth = number("WidthMin", c.DropWidth);
  c.SelectedItems = TXlsxFormControls::SelectedItemsOf(text("MultiSel"));
  c.LinkedCell = Tokens(text("FmlaLink"), context, sheetIndex);
  c.ListRange = Tokens(text("FmlaRange"), context, sheetIndex);
  c.TextLink = Tokens(text("FmlaTxbx"), context, sheetIndex);
  c.ListLines = ListLinesOf(c.ListRange);
  return true;
}

/// Where the shape places the control, into `c`; false when it does not.
bool Place(const TSheet& sheet, const TVmlControl& shape, TFormControlInfo& c) {
  TXlsCellRange cells;
  TShapeOffsets offsets;
  if (!shape.Anchor ||
      !TXlsxKeptDrawingPlaces::LegacyAnchorCells(sheet, *shape.Anchor, cells, offsets))
    return false;
  TDrawingShapeInfo& s = c.Shape;
  s.Col1 = cells.Left;
  s.Row1 = cells.Top;
  s.Col2 = cells.Right + 1;
  s.Row2 = cells.Bottom + 1;
  s.Dx1 = offsets.Dx1;
  s.Dy1 = offsets.Dy1;
  s.Dx2 = offsets.Dx2;
  s.Dy2 = offsets.Dy2;
  // A shape that sizes with its cells moves with them.
  s.AnchorFlags = shape.MovesWithCells || shape.SizesWithCells ? (shape.SizesWithCells ? 0 : 2) : 3;
  return true;
}

/// The text of kept XML as read, with its choices, where the record keeps that (the controls
/// stand inside choices).
const UString& TextWithChoices(const TFutureStorageRecord& record) {
  const UString* asRead = record.XmlAsRead();
  return asRead ? *asRead : record.Xml();
}

}  // namespace kept_controls_to_xls

std::vector<TFormControlInfo> TXlsxKeptControlsToXls::Read(const TSheet& sheet,
                                                           const TFormulaContext& context,
                                                           int32_t sheetIndex,
                                                           TFontRecordList& fonts) {
  using namespace kept_controls_to_xls;
  std::vector<TFormControlInfo> controls;
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage) return controls;
  const TKeptPart* vml = TXlsxKeptParts::Resolved(
      sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                                   storage, u"legacyDrawing")));
  if (!vml) return controls;
  TVzFont base = fonts.GetFont(0);
  base.Scheme = TFontScheme::None;
  const std::vector<TVmlControl> shapes = VmlControls(xml_text::Utf8Text(*vml), base);
  std::unordered_map<std::string, const TVmlControl*> byId;
  for (const TVmlControl& shape : shapes) byId.emplace(shape.Id, &shape);
  // A control's caption, macro and place, from its shape; false when the shape does not place it.
  const auto finish = [&](const TVmlControl& shape, UString macro, TFormControlInfo& c) {
    if (!Place(sheet, shape, c)) return false;
    if (shape.Text.size() <= 0xFFFF) {
      c.Shape.Text = shape.Text;
      for (const auto& [at, font] : shape.Runs) c.TextRuns.emplace_back(at, fonts.AddFont(font));
    }
    // Where the caption stands: as the shape's data says, else as its paragraph does across,
    // unless the control's own settings say (read before).
    const auto alignment = [&](const char* name, int32_t fallback) {
      const auto at = shape.Data.find(name);
      return at == shape.Data.end() ? fallback : TXlsxKeptComments::TextAlignment(at->second);
    };
    if (c.HorizontalAlignment == 0)
      c.HorizontalAlignment = alignment("TextHAlign", shape.ParagraphAlignment);
    if (c.VerticalAlignment == 0) c.VerticalAlignment = alignment("TextVAlign", 0);
    if (c.TextLink.empty()) {
      const auto link = shape.Data.find("FmlaTxbx");
      if (link != shape.Data.end())
        c.TextLink = Tokens(rtl::Trim(Unescaped(link->second)), context, sheetIndex);
    }
    // Settings only the shape's data holds: the key that works the control, and whether it
    // prints (which a control's own settings may state again).
    if (const auto accel = shape.Data.find("Accel"); accel != shape.Data.end())
      c.Accelerator =
          static_cast<int32_t>(std::clamp<int64_t>(Number(accel->second).value_or(0), 0, 0xFFFF));
    if (const auto print = shape.Data.find("PrintObject"); print != shape.Data.end())
      c.Printed = !IsFalse(print->second);
    c.Macro = MacroTokens(macro.empty() ? shape.Macro : macro, context, sheetIndex);
    return true;
  };
  std::set<std::string> named;  // the shape ids the `control` elements name
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const std::string text = rtl::ToUtf8(TextWithChoices(storage->Get_Item(i)));
    const std::string_view xml = text;
    xml_text::TTag root;
    size_t pos = 0;
    if (!xml_text::NextTag(xml, pos, root) || root.IsEnd || root.LocalName != "controls") continue;
    for (xml_text::TTag tag; xml_text::NextTag(xml, pos, tag);) {
      if (tag.IsEnd || tag.LocalName != "control") continue;
      const size_t end = tag.IsEmpty ? tag.After : xml_text::ElementEnd(xml, tag);
      if (end == std::string_view::npos) break;
      pos = std::max(pos, end);
      // A control met again (in a fallback of its alternative content) is the one met first.
      const std::string shapeId(tag.Attribute(xml, "shapeId").value_or(""));
      if (!named.insert(shapeId).second) continue;
      const auto shape = byId.find(shapeId);
      const TKeptPart* part = TXlsxKeptParts::Resolved(
          sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, RelationshipId(xml, tag)));
      UString macro;
      std::optional<std::string_view> print;
      xml_text::TTag properties;
      if (xml_text::FindStartTag(xml.substr(0, end), "controlPr", properties, tag.After)) {
        macro = Unescaped(properties.Attribute(xml, "macro").value_or(""));
        print = properties.Attribute(xml, "print");
      }
      TFormControlInfo c;
      if (shape == byId.end() || !part ||
          !ReadProperties(xml_text::Utf8Text(*part), context, sheetIndex, c) ||
          !finish(*shape->second, rtl::Trim(macro), c))
        continue;
      if (print) c.Printed = !IsFalse(*print);
      c.Shape.Name = Unescaped(tag.Attribute(xml, "name").value_or(""));
      controls.push_back(std::move(c));
    }
  }
  for (const TVmlControl& shape : shapes) {
    TFormControlInfo c;
    if (named.count(shape.Id) == 0 && ReadShapeData(shape, context, sheetIndex, c) &&
        finish(shape, UString(), c)) {
      c.Shape.Name = shape.Name;
      controls.push_back(std::move(c));
    }
  }
  TFormControlReader::FixOptionButtons(controls);
  return controls;
}

std::vector<TXlsDrawingObject> TXlsxKeptControlsToXls::Objects(
    const std::vector<TFormControlInfo>& controls) {
  std::vector<TXlsDrawingObject> objects;
  objects.reserve(controls.size());
  for (TDrawing::TNewShape& shape : TFormControlWriter::NewShapes(controls)) {
    TXlsDrawingObject& o = objects.emplace_back();
    o.Kind = TXlsDrawingObject::TKind::Shape;
    o.Shape = std::move(shape);
  }
  return objects;
}

TBytes TXlsxKeptControlsToXls::MacroTokens(const UString& text, const TFormulaContext& context,
                                           int32_t sheetIndex) {
  return kept_controls_to_xls::MacroTokens(text, context, sheetIndex);
}

TBytes TXlsxKeptControlsToXls::FormulaTokens(const UString& text, const TFormulaContext& context,
                                             int32_t sheetIndex) {
  return kept_controls_to_xls::Tokens(text, context, sheetIndex);
}
