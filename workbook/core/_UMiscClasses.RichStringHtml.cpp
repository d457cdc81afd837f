/*
 * Turns HTML markup into a text with font runs and back again. On the way in, the parsed markup
 * gives plain text plus tags with positions; each tag changes one working font, and a run is
 * recorded where that font differs from the one before. Font tags pass through an attribute reader
 * whose position moves along the tag text. On the way out, each run's font is compared with the
 * cell format's font, and only the differences become tags around the encoded text. Both
 * directions therefore need the same cell format to agree.
 */
#include "workbook/core/_UMiscClasses.RichStringHtml.h"

#include <algorithm>
#include <cmath>

#include "rtl/UString.h"
#include "workbook/core/Convert.h"
#include "workbook/core/DrawingColor.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/TextToValue.h"
#include "workbook/core/VzText.h"
#include "workbook/core/_CoreSwitch.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/core/_UVivuZedHtml.h"

namespace {

// Numbers in markup are written the same way whoever reads the file, so they are read in the
// invariant culture, not the user's.
bool ReadHtmlNumber(UStringView text, double& value) {
  // The finite check also turns down infinities, which later rounding and range arithmetic could
  // not use.
  return ConvertToNumber(text, kInvariantCulture, value) && std::isfinite(value);
}

// Sets a size in twentieths of a point (already rounded) when it lies within the sizes a font can
// have; false leaves the font as it was.
bool TrySetSize20(TVzFont& font, double size20) {
  if (!(size20 >= TRichStringHtml::kMinSize20 && size20 <= TRichStringHtml::kMaxSize20)) {
    return false;  // NaN fails here too
  }
  font.Size20 = static_cast<int32_t>(size20);
  return true;
}

// The entry of the HTML size table that a size in points falls to: the first entry whose midpoint
// with the next one is not below it, else the last.
int32_t SizeTableIndex(double points) {
  // Relies on the table rising. With neighbouring entries 10 and 12 the midpoint is 11, so 11
  // points falls to 10, while 11.5 moves on to 12 or beyond.
  const auto& sizes = TRichStringHtml::kHtmlFontSizes;
  for (size_t k = 0; k + 1 < sizes.size(); ++k) {
    if ((sizes[k] + sizes[k + 1]) / 2.0 >= points) return static_cast<int32_t>(k);
  }
  return static_cast<int32_t>(sizes.size() - 1);
}

// The size attribute of a font tag. False ends the attribute list of the tag.
bool ApplySize(UStringView value, TVzFont& font, bool sizeInTwips) {
  double number = 0;
  // Here the number is the size itself in twentieths of a point. One outside the font range is
  // ignored and the tag's other attributes are still read; only an unreadable number ends the
  // list.
  if (sizeInTwips) {
    if (!ReadHtmlNumber(value, number)) return false;
    TrySetSize20(font, VzMath::Round(number));
    return true;
  }
  // Trimming comes before the sign test, so " +1" still counts as relative.
  const UString trimmed = rtl::Trim(value);
  if (trimmed.empty()) return false;
  const bool relative = trimmed[0] == u'+' || trimmed[0] == u'-';
  if (!ReadHtmlNumber(trimmed, number)) return false;
  // Worked out in doubles and clamped before converting, so any number is safe.
  double index = VzMath::Round(number);
  // A signed value counts steps from the entry the current size falls to; an unsigned one is a
  // 1-based entry number. So "3" gives index 2, and "+1" on a font at index 2 gives 3. Since the
  // result is a table entry, even "+0" can change a size that lies between entries.
  if (relative) {
    index += SizeTableIndex(font.Size20 / 20.0);
  } else {
    index -= 1;
  }
  const double last = static_cast<double>(TRichStringHtml::kHtmlFontSizes.size() - 1);
  index = std::clamp(index, 0.0, last);
  font.Size20 = TRichStringHtml::kHtmlFontSizes[static_cast<size_t>(index)] * 20;
  return true;
}

}  // namespace

// The result is a view into tagText and must not outlive it. "font color=red" gives "font", and a
// closing tag keeps its slash.
UStringView TRichStringHtml::GetTagName(UStringView tagText) {
  for (size_t k = 0; k < tagText.size(); ++k) {
    if (Char_IsWhitespace(tagText[k])) return tagText.substr(0, k);
  }
  return tagText;
}

// Characters an attribute value may hold without quotes. '#' and '+' let "#FF0000" and "+1"
// through; a comma, a slash or a space ends the value.
bool TRichStringHtml::IsAttrValue(char16_t c) {
  return Char_IsLetterOrDigit(c) || c == u'_' || c == u'-' || c == u'.' || c == u':' || c == u'#' ||
         c == u'+';
}

// Reads one name=value pair from pos on. On false, pos, name and value keep what they had. On
// success pos always moves forward, possibly to one past the end, which is why it is clamped on
// entry.
bool TRichStringHtml::GetAttr(UStringView tagText, size_t& pos, UString& name, UString& value) {
  const size_t n = tagText.size();
  size_t p = std::min(pos, n);
  auto skipWhitespace = [&] {
    while (p < n && Char_IsWhitespace(tagText[p])) ++p;
  };
  skipWhitespace();
  const size_t nameStart = p;
  while (p < n && (Char_IsLetterOrDigit(tagText[p]) || tagText[p] == u'-' || tagText[p] == u'_')) {
    ++p;
  }
  const size_t nameEnd = p;
  skipWhitespace();
  // A name without '=' stops the reading, so in "nowrap color=red" the colour is not reached. An
  // '=' that is the last character stops it too.
  if (p >= n || tagText[p] != u'=' || p == n - 1) return false;
  ++p;
  skipWhitespace();
  if (p < n && (tagText[p] == u'"' || tagText[p] == u'\'')) {
    // Only the same kind of quote closes the value, so the other kind may stand inside it.
    const size_t close = tagText.find(tagText[p], p + 1);
    if (close == UStringView::npos) return false;
    value.assign(tagText.substr(p + 1, close - p - 1));
    pos = close + 1;
  } else {
    const size_t valueStart = p;
    while (p < n && IsAttrValue(tagText[p])) ++p;
    value.assign(tagText.substr(valueStart, p - valueStart));
    // The character after an unquoted value is passed over unseen, so "color=red/face=x" still
    // reads the face.
    pos = p + 1;
  }
  name.assign(tagText.substr(nameStart, nameEnd - nameStart));
  return true;
}

TUIColor TRichStringHtml::GetMsHtmlColor(UStringView value, const TExcelFile* workbook) {
  int32_t number = 0;
  if (!TryParse(value, number)) return THtmlColors::GetColor(value);
  // Numbers from 8 up follow BIFF8 numbering, where the palette starts at 8: 8 becomes entry 1 and
  // 9 entry 2. Numbers 1 to 7 are taken as entries directly, so 1 and 8 name the same colour.
  if (number > 7) number -= 7;
  if (number < TExcelFile::kPaletteCount) {
    return TExcelColor::FromIndex(number).ToColor(workbook);
  }
  const TDrawingColor system = TDrawingColor::SysColorFromBiff8(number);
  if (system == TDrawingColor::Get_Transparent()) return TUIColor::Empty();
  return system.ToColor(workbook);
}

// Applies the attributes to the font one by one in their written order. When an attribute ends the
// list early, the changes made before it stay.
void TRichStringHtml::DoFont(UStringView attributes, TVzFont& font, bool sizeInTwips,
                             const TExcelFile* workbook) {
  size_t pos = 0;
  UString name;
  UString value;
  while (pos < attributes.size() && GetAttr(attributes, pos, name, value)) {
    switch (CoreSwitch::HashDoFont(String_ToLower(name))) {
      case CoreSwitch::AttrColor: {
        const TUIColor color = GetMsHtmlColor(value, workbook);
        if (color.Get_IsEmpty()) return;
        // Stored as plain RGB even when the markup gave a palette number, so the font does not
        // follow later palette changes.
        font.Color = TExcelColor::FromUIColor(color);
        break;
      }
      case CoreSwitch::AttrFace: {
        // Of a list such as "Arial,Helvetica" only the first face is used.
        const size_t comma = value.find(u',');
        UString face = comma == UString::npos ? value : value.substr(0, comma);
        // An empty name would make the null font, which no workbook can store.
        if (!face.empty()) {
          // A font with a scheme takes its face from the theme, so an explicit name has to clear
          // it.
          font.Scheme = TFontScheme::None;
          font.Name = std::move(face);
        }
        break;
      }
      case CoreSwitch::AttrPointSize: {
        double points = 0;
        // "10.5" becomes 210. Unlike an unreadable size or colour, a bad value here is skipped and
        // the remaining attributes still count.
        if (ReadHtmlNumber(value, points)) TrySetSize20(font, VzMath::Round(points * 20));
        break;
      }
      case CoreSwitch::AttrSize:
        if (!ApplySize(value, font, sizeInTwips)) return;
        break;
      case CoreSwitch::NoFontAttribute:
        break;
    }
  }
}

// Style tags switch their flag directly and are not counted: in "<b><b>x</b>y" the y is no longer
// bold, and "</b>" also removes a bold that came from the cell format. Tags that change face, size
// or colour push the font before touching it, so that TagPop can bring it back.
void TRichStringHtml::GetFontDef(UStringView tagText, TVzFont& font, TFontState& saved,
                                 bool sizeInTwips, const TExcelFile* workbook) {
  // This local string owns the characters that name points into, so it has to live until the
  // switch is done.
  const UString tag = String_ToLower(tagText);
  const UStringView name = GetTagName(tag);
  const CoreSwitch::TFontTag kind = CoreSwitch::HashGetFontIndex(name);
  switch (kind) {
    case CoreSwitch::NoFontTag:
      break;
    case CoreSwitch::TagBold:
      font.Style = font.Style.With(TVzFontStyle::Bold);
      break;
    case CoreSwitch::TagBoldEnd:
      font.Style = font.Style.Without(TVzFontStyle::Bold);
      break;
    case CoreSwitch::TagItalic:
      font.Style = font.Style.With(TVzFontStyle::Italic);
      break;
    case CoreSwitch::TagItalicEnd:
      font.Style = font.Style.Without(TVzFontStyle::Italic);
      break;
    case CoreSwitch::TagStrikeOut:
      font.Style = font.Style.With(TVzFontStyle::StrikeOut);
      break;
    case CoreSwitch::TagStrikeOutEnd:
      font.Style = font.Style.Without(TVzFontStyle::StrikeOut);
      break;
    case CoreSwitch::TagSubscript:
      font.Style = font.Style.With(TVzFontStyle::Subscript);
      break;
    case CoreSwitch::TagSubscriptEnd:
      font.Style = font.Style.Without(TVzFontStyle::Subscript);
      break;
    case CoreSwitch::TagSuperscript:
      font.Style = font.Style.With(TVzFontStyle::Superscript);
      break;
    case CoreSwitch::TagSuperscriptEnd:
      font.Style = font.Style.Without(TVzFontStyle::Superscript);
      break;
    case CoreSwitch::TagUnderline:
      font.Underline = TVzUnderline::Single;
      break;
    case CoreSwitch::TagUnderlineEnd:
      font.Underline = TVzUnderline::None;
      break;
    case CoreSwitch::TagMonospace:
      saved.Push(font);
      font.Name = kMonospaceFont;
      break;
    case CoreSwitch::TagFont:
      saved.Push(font);
      // Cutting off the name's length leaves just the attributes, starting at the whitespace that
      // GetAttr skips.
      DoFont(UStringView(tag).substr(name.size()), font, sizeInTwips, workbook);
      break;
    case CoreSwitch::TagBig:
      saved.Push(font);
      DoFont(u" size = \"+1\"", font, sizeInTwips, workbook);
      break;
    case CoreSwitch::TagSmall:
      saved.Push(font);
      DoFont(u" size = \"-1\"", font, sizeInTwips, workbook);
      break;
    case CoreSwitch::TagH1:
    case CoreSwitch::TagH2:
    case CoreSwitch::TagH3:
    case CoreSwitch::TagH4:
    case CoreSwitch::TagH5:
    case CoreSwitch::TagH6:
      saved.Push(font);
      // Needs TagH1 to TagH6 to be consecutive and in the same order as the size table: TagH3
      // reads element 2.
      font.Size20 = kHeadingSizes20[static_cast<size_t>(kind - CoreSwitch::TagH1)];
      font.Style = font.Style.With(TVzFontStyle::Bold);
      break;
    case CoreSwitch::TagPop:
      saved.Pop(font);
      break;
  }
}

namespace {

/// A size in twentieths of a point as points: "10", "10.5", "10.25".
UString PointsText(int32_t size20) {
  UString text = rtl::IntToStr(size20 / 20);
  // One twentieth is five hundredths, so two decimals are exact. 205 gives 10 and 25, hence
  // "10.25"; 201 gives "10.05". The size must not be negative, or the digit arithmetic fails;
  // OpenTags passes positive sizes only.
  const int32_t hundredths = (size20 % 20) * 5;
  if (hundredths == 0) return text;
  text += u'.';
  text += static_cast<char16_t>(u'0' + hundredths / 10);
  if (hundredths % 10 != 0) text += static_cast<char16_t>(u'0' + hundredths % 10);
  return text;
}

UString HexByte(uint8_t b) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

/// The opening tags that turn `base` into `font` (as far as HTML can say it) and, in `close`,
/// the closing tags in reverse order.
UString OpenTags(const TVzFont& font, const TVzFont& base, const TExcelFile* workbook,
                 UString& close) {
  // The caller must pass an empty close, because it is left alone when no tag is needed.
  UString open;
  UString attributes;
  if (font.Name != base.Name && !font.Name.empty()) attributes += u" face=\"" + font.Name + u"\"";
  if (font.Size20 != base.Size20 && font.Size20 > 0)
    attributes += u" point-size=\"" + PointsText(font.Size20) + u"\"";
  // Theme and palette colours cannot be resolved without a workbook, so the colour is then left
  // out.
  if (font.Color != base.Color && workbook) {
    const TUIColor color = font.Color.ToColor(workbook);
    if (!color.Get_IsEmpty())
      attributes += u" color=\"#" + HexByte(color.Get_R()) + HexByte(color.Get_G()) +
                    HexByte(color.Get_B()) + u"\"";
  }
  if (!attributes.empty()) {
    open += u"<font" + attributes + u">";
    close = u"</font>";
  }
  struct TStyleTag {
    TVzFontStyle Style;
    const char16_t* Tag;
  };
  static constexpr TStyleTag kTags[] = {{TVzFontStyle::Bold, u"b"},
                                        {TVzFontStyle::Italic, u"i"},
                                        {TVzFontStyle::StrikeOut, u"s"},
                                        {TVzFontStyle::Superscript, u"sup"},
                                        {TVzFontStyle::Subscript, u"sub"}};
  for (const TStyleTag& t : kTags) {
    // Only styles that the run adds are written; one that the base has and the run lacks gives no
    // tag.
    if (!font.Style.Has(t.Style) || base.Style.Has(t.Style)) continue;
    open += u"<" + UString(t.Tag) + u">";
    // Inserting in front keeps the nesting right: "<font ...><b>" is closed by "</b></font>".
    close.insert(0, u"</" + UString(t.Tag) + u">");
  }
  // Every kind of underline is written as "<u>", which reads back as a single one.
  if (font.Underline != TVzUnderline::None && base.Underline == TVzUnderline::None) {
    open += u"<u>";
    close.insert(0, u"</u>");
  }
  return open;
}

}  // namespace

UString TRichString::ToHtml(const TVzFormat& format, const TExcelFile* workbook) const {
  const TVzFont& base = format.Font;
  const int32_t length = static_cast<int32_t>(Value.size());
  UString html;
  int32_t pos = 0;
  const auto text = [&](int32_t from, int32_t to) {
    return THtmlEntities::EncodeAsHtml(Value, static_cast<size_t>(from),
                                       static_cast<size_t>(std::max(from, to)));
  };
  for (size_t r = 0; r < RTFRuns.size() && pos < length; ++r) {
    // Clamping to pos keeps a run that starts too early or beyond the text from repeating or
    // skipping characters. With 5 characters and runs at 2 and 4, the pieces are 0..2 plain, 2..4
    // and 4..5.
    const int32_t first = std::clamp(RTFRuns[r].FirstChar, pos, length);
    const int32_t end =
        r + 1 < RTFRuns.size() ? std::clamp(RTFRuns[r + 1].FirstChar, first, length) : length;
    html += text(pos, first);
    UString close;
    html += OpenTags(RTFRuns[r].Font, base, workbook, close);
    html += text(first, end);
    html += close;
    pos = end;
  }
  // With no runs this writes the whole text; after the last run nothing is left.
  html += text(pos, length);
  return html;
}

TRichString TRichString::FromHtml(UStringView html, const TVzFormat& format, TExcelFile* workbook) {
  TRichString result;
  result.SetFromHtml(html, format, workbook);
  return result;
}

void TRichString::SetFromHtml(UStringView html, const TVzFormat& format, TExcelFile* workbook) {
  SetFromHtml(html, format, false, workbook);
}

void TRichString::SetFromHtml(UStringView html, const TVzFormat& format, bool sizeInTwips,
                              TExcelFile* workbook) {
  THtmlParsedString parsed(html);
  // The text must be in place before Get_Length is called below, as tag positions are checked
  // against the new length.
  Value = std::move(parsed.Text);
  RTFRuns.clear();
  RTFRuns.reserve(parsed.Tags.size());

  TVzFont font = format.Font;
  // Starting from the cell's font means unformatted leading text gets no run. "a<b>b</b>c" gives a
  // bold run at 1 and one with the cell's font at 2.
  TVzFont lastRunFont = format.Font;
  TFontState saved;
  const auto& tags = parsed.Tags;
  const int32_t length = Get_Length();
  // Tags at one position act together: only the font after the last of them can start a run, so
  // "x<b></b>y" makes none.
  for (size_t k = 0; k < tags.size();) {
    const int32_t position = tags[k].Position;
    for (; k < tags.size() && tags[k].Position == position; ++k) {
      TRichStringHtml::GetFontDef(tags[k].Text, font, saved, sizeInTwips, workbook);
    }
    // A tag behind the last character has nothing to format, so "<b>x</b>" leaves a single run at
    // 0.
    if (position < length && font != lastRunFont) {
      RTFRuns.push_back(TRTFRun::Create(position, font));
      lastRunFont = font;
    }
  }
}
