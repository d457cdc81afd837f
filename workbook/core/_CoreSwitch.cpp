/*
 * Turns words into enum cases or numbers by table lookup: a TVzSwitchTable gives the 1-based
 * position of a text among its labels, or 0 when none matches. Colour names return that position
 * as it is, font attributes cast it, and tags and booleans translate it further. The order of the
 * labels is therefore part of each function's result.
 */
#include "workbook/core/_CoreSwitch.h"

#include <array>
#include <string_view>

#include "workbook/core/VzHash.h"

namespace {

using namespace std::string_view_literals;

// Each label's position maps to the case it stands for through the array beside it.
constexpr TVzSwitchTable<38> kFontTagLabels(std::array<std::u16string_view, 38>{
    u"b"sv,   u"strong"sv, u"/b"sv,  u"/strong"sv, u"i"sv,   u"em"sv,    u"/i"sv,   u"/em"sv,
    u"s"sv,   u"strike"sv, u"/s"sv,  u"/strike"sv, u"sub"sv, u"/sub"sv,  u"sup"sv,  u"/sup"sv,
    u"u"sv,   u"/u"sv,     u"tt"sv,  u"font"sv,    u"big"sv, u"small"sv, u"h1"sv,   u"h2"sv,
    u"h3"sv,  u"h4"sv,     u"h5"sv,  u"h6"sv,      u"/tt"sv, u"/font"sv, u"/big"sv, u"/small"sv,
    u"/h1"sv, u"/h2"sv,    u"/h3"sv, u"/h4"sv,     u"/h5"sv, u"/h6"sv});

// Must keep the length and order of kFontTagLabels: "strong" is the second label, so the second
// entry makes it TagBold. The ten closing tags from "/tt" on share TagPop.
constexpr std::array<CoreSwitch::TFontTag, 38> kFontTagCases{
    CoreSwitch::TagBold,         CoreSwitch::TagBold,
    CoreSwitch::TagBoldEnd,      CoreSwitch::TagBoldEnd,
    CoreSwitch::TagItalic,       CoreSwitch::TagItalic,
    CoreSwitch::TagItalicEnd,    CoreSwitch::TagItalicEnd,
    CoreSwitch::TagStrikeOut,    CoreSwitch::TagStrikeOut,
    CoreSwitch::TagStrikeOutEnd, CoreSwitch::TagStrikeOutEnd,
    CoreSwitch::TagSubscript,    CoreSwitch::TagSubscriptEnd,
    CoreSwitch::TagSuperscript,  CoreSwitch::TagSuperscriptEnd,
    CoreSwitch::TagUnderline,    CoreSwitch::TagUnderlineEnd,
    CoreSwitch::TagMonospace,    CoreSwitch::TagFont,
    CoreSwitch::TagBig,          CoreSwitch::TagSmall,
    CoreSwitch::TagH1,           CoreSwitch::TagH2,
    CoreSwitch::TagH3,           CoreSwitch::TagH4,
    CoreSwitch::TagH5,           CoreSwitch::TagH6,
    CoreSwitch::TagPop,          CoreSwitch::TagPop,
    CoreSwitch::TagPop,          CoreSwitch::TagPop,
    CoreSwitch::TagPop,          CoreSwitch::TagPop,
    CoreSwitch::TagPop,          CoreSwitch::TagPop,
    CoreSwitch::TagPop,          CoreSwitch::TagPop};

// The order follows TFontAttribute, since HashDoFont casts the position: "point-size" is third and
// so becomes AttrPointSize.
constexpr TVzSwitchTable<4> kFontAttributeLabels(std::array<std::u16string_view, 4>{
    u"color"sv, u"face"sv, u"point-size"sv, u"size"sv});

constexpr TVzSwitchTable<16> kColorLabels(std::array<std::u16string_view, 16>{
    u"aqua"sv, u"black"sv, u"blue"sv, u"fuchsia"sv, u"gray"sv, u"green"sv, u"lime"sv, u"maroon"sv,
    u"navy"sv, u"olive"sv, u"purple"sv, u"red"sv, u"silver"sv, u"teal"sv, u"white"sv, u"yellow"sv});

// The three true words come first because HashToXlsxBoolean splits the list after position 3.
constexpr TVzSwitchTable<6> kXlsxBooleanLabels(std::array<std::u16string_view, 6>{
    u"1"sv, u"on"sv, u"true"sv, u"0"sv, u"off"sv, u"false"sv});

}  // namespace

CoreSwitch::TFontTag CoreSwitch::HashGetFontIndex(UStringView tagName) {
  const int32_t label = kFontTagLabels.Find(tagName);
  // Labels count from 1 and the array from 0: "/b" is label 3 and reads entry 2, TagBoldEnd.
  return label == 0 ? NoFontTag : kFontTagCases[static_cast<size_t>(label - 1)];
}

CoreSwitch::TFontAttribute CoreSwitch::HashDoFont(UStringView attributeName) {
  return static_cast<TFontAttribute>(kFontAttributeLabels.Find(attributeName));
}

int32_t CoreSwitch::HashGetColor(UStringView colorName) { return kColorLabels.Find(colorName); }

CoreSwitch::TXlsxBoolean CoreSwitch::HashToXlsxBoolean(UStringView text) {
  const int32_t label = kXlsxBooleanLabels.Find(text);
  if (label == 0) return NoXlsxBoolean;
  return label <= 3 ? XlsxTrue : XlsxFalse;
}
