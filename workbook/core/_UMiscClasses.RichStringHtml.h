#pragma once
// Rich text from HTML: the tags that the tokenizer finds become changes of the font, starting from
// the font of the cell's format, and a font run starts wherever the font changes. Only a small set
// of formatting tags is understood (b, i, u, s, sub, sup, tt, font, big, small, h1..h6 and their
// synonyms); anything else in a tag is ignored. TRichString::FromHtml and SetFromHtml, declared
// with the rich string, are defined here.

#include <array>
#include <cstdint>

#include "rtl/UString.h"
#include "workbook/core/UIColor.h"
#include "workbook/core/_UMiscClasses.h"
#include "workbook/core/_UVzFormats.h"

class TExcelFile;

/// The tag-interpreting steps of TRichString::SetFromHtml, open for tests and for the reader of
/// legacy text boxes. None of them raises for malformed markup.
struct TRichStringHtml {
  /// Sizes of the font tag's size attribute 1..7, in points.
  static constexpr std::array<int32_t, 7> kHtmlFontSizes{8, 9, 12, 14, 18, 24, 34};
  /// Sizes of the headings h1..h6, in twentieths of a point.
  static constexpr std::array<int32_t, 6> kHeadingSizes20{480, 360, 270, 240, 200, 150};
  /// The font of <tt>.
  static constexpr char16_t kMonospaceFont[] = u"Courier New";
  /// Sizes from HTML outside 1..409 points are ignored: nothing larger fits a font record, and a
  /// size of 0 or less is no font at all.
  static constexpr int32_t kMinSize20 = 20;
  static constexpr int32_t kMaxSize20 = 409 * 20;

  /// The tag name: the text up to its first white-space character, or the whole text.
  static UStringView GetTagName(UStringView tagText);
  /// One attribute read from `pos`: white space skipped, a name of letters, digits, "-" and "_",
  /// "=" (not as the last character), then a value in double or single quotes or a run of
  /// IsAttrValue characters. On success `pos` moves one past the value (past the closing quote, or
  /// past the character that ends an unquoted value). False when there is no attribute: no "=",
  /// "=" last, or a quote that is never closed.
  static bool GetAttr(UStringView tagText, size_t& pos, UString& name, UString& value);
  /// Letters, digits and "_", "-", ".", ":", "#", "+".
  static bool IsAttrValue(char16_t c);
  /// Applies one tag (the text between "<" and ">") to `font`; tags that open a font scope push
  /// the font they replace onto `saved`, their closing tags pop it. The tag is read lower-cased
  /// (A to Z only). `sizeInTwips` reads the size attribute in twentieths of a point.
  static void GetFontDef(UStringView tagText, TVzFont& font, TFontState& saved, bool sizeInTwips,
                         const TExcelFile* workbook);
  /// Applies the attributes of a font tag (`attributes` is the lower-cased text after the tag
  /// name): color, face, point-size and size. A colour or size that cannot be understood ends the
  /// list; an unreadable point-size, an empty face and sizes outside 1..409 points are skipped.
  static void DoFont(UStringView attributes, TVzFont& font, bool sizeInTwips,
                     const TExcelFile* workbook);
  /// A colour value of a font tag: a whole number N is a palette entry (N - 7 above 7; 0 or less
  /// is automatic black; 63 and above are the BIFF8 system colours of N - 7), resolved against the
  /// workbook (without one, palette colours are empty); anything else goes to
  /// THtmlColors::GetColor. The empty colour means none.
  static TUIColor GetMsHtmlColor(UStringView value, const TExcelFile* workbook);
};
