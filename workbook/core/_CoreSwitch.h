#pragma once
// Text switches of the rich-text and XLSX code: each maps a text to a case number, 0 when the
// text is none of the switch's words. Words are compared exactly (case-sensitively), so callers
// lower-case first where the input may vary in case.

#include <cstdint>

#include "rtl/UString.h"

struct CoreSwitch {
  /// Tag names that change the font of HTML text.
  enum TFontTag : int32_t {
    NoFontTag = 0,
    TagBold,            // b, strong
    TagBoldEnd,         // /b, /strong
    TagItalic,          // i, em
    TagItalicEnd,       // /i, /em
    TagStrikeOut,       // s, strike
    TagStrikeOutEnd,    // /s, /strike
    TagSubscript,       // sub
    TagSubscriptEnd,    // /sub
    TagSuperscript,     // sup
    TagSuperscriptEnd,  // /sup
    TagUnderline,       // u
    TagUnderlineEnd,    // /u
    TagMonospace,       // tt
    TagFont,            // font
    TagBig,             // big
    TagSmall,           // small
    TagH1,              // h1; h2 .. h6 follow in order
    TagH2,
    TagH3,
    TagH4,
    TagH5,
    TagH6,
    TagPop,  // /tt, /font, /big, /small, /h1 .. /h6
  };
  /// The case of an already lower-cased HTML tag name ("b", "/font", "h3"); NoFontTag otherwise.
  static TFontTag HashGetFontIndex(UStringView tagName);

  /// Attribute names of the font tag.
  enum TFontAttribute : int32_t {
    NoFontAttribute = 0,
    AttrColor,
    AttrFace,
    AttrPointSize,
    AttrSize
  };
  /// The case of an already lower-cased attribute name ("color", "face", "point-size", "size").
  static TFontAttribute HashDoFont(UStringView attributeName);

  /// The 1-based position of a lower-case HTML 4.01 basic colour keyword in the order aqua, black,
  /// blue, fuchsia, gray, green, lime, maroon, navy, olive, purple, red, silver, teal, white,
  /// yellow; 0 for any other text ("grey", "orange", "Red").
  static int32_t HashGetColor(UStringView colorName);

  /// Boolean texts of XLSX attributes.
  enum TXlsxBoolean : int32_t { NoXlsxBoolean = 0, XlsxTrue, XlsxFalse };
  /// XlsxTrue for "1", "on" and "true", XlsxFalse for "0", "off" and "false" (case-sensitive),
  /// NoXlsxBoolean for anything else.
  static TXlsxBoolean HashToXlsxBoolean(UStringView text);
};
