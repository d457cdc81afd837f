/*
 * Checks how HTML is split into plain text and a list of tags, which the parser does when it is
 * constructed. White space, line-break tags and character references shape the text; the tags that
 * are recorded carry the position in that text where they apply. The table cases go through
 * ExpectTokens, while the entity table and the colour reader are called directly. One test feeds
 * very long input to keep the running time in check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/_UVivuZedHtml.h"

namespace {

std::string Show(const UString& text) { return rtl::ToUtf8(text); }

// Tag texts are without the angle brackets, and positions count characters of the result, not of
// the HTML.
struct TokenCase {
  const char* name;
  UString html;
  UString text;
  std::vector<THtmlTag> tags;
};

void ExpectTokens(const TokenCase& c) {
  const THtmlParsedString parsed(c.html);
  EXPECT_EQ(Show(parsed.Text), Show(c.text)) << c.name;
  EXPECT_EQ(parsed.Tags.size(), c.tags.size()) << c.name;
  // Stopping at the shorter list avoids reading past its end and still shows which tags differ
  // when the counts do not match.
  for (size_t k = 0; k < std::min(parsed.Tags.size(), c.tags.size()); ++k) {
    EXPECT_EQ(Show(parsed.Tags[k].Text), Show(c.tags[k].Text)) << c.name << " tag " << k;
    EXPECT_EQ(parsed.Tags[k].Position, c.tags[k].Position) << c.name << " tag " << k;
  }
}

TEST(HtmlParsedString, CollapsesWhiteSpaceOutsidePre) {
  // A stray closing pre takes the nesting depth below zero, so the first pre brings it back to
  // zero and white space still collapses: a b has 3 characters, hence the tag at 3. The second pre
  // takes effect, and both spaces before d stay.
  const TokenCase cases[] = {
      {"empty", u"", u"", {}},
      {"runs collapse, ends dropped", u"  a   b  ", u"a b", {}},
      {"tabs, line feeds, returns, zero-width space count alike", u"a\t\r\n\u200Bb\n", u"a b", {}},
      {"vertical tab and form feed are ordinary", u"a\vb\fc", u"a\vb\fc", {}},
      {"no-break spaces are kept, then become spaces", u"a&nbsp;&nbsp;b", u"a  b", {}},
      {"literal no-break space too", u"a\u00A0 b", u"a  b", {}},
      {"pre keeps white space, drops returns",
       u"<pre>a  b\r\n</pre>",
       u"a  b\n",
       {{u"pre", 0}, {u"/pre", 5}}},
      {"a stray /pre needs one more pre",
       u"</pre><pre>a  b<pre> c  d",
       u"a b c  d",
       {{u"/pre", 0}, {u"pre", 0}, {u"pre", 3}}},
  };
  for (const TokenCase& c : cases) ExpectTokens(c);
}

TEST(HtmlParsedString, BlockTagsMakeLineBreaks) {
  // The br and p tags end up as line feeds alone, while div and headings are recorded as well, at
  // the position before their break: div at 1, the line feed after it. A closing paragraph at the
  // end leaves one line feed, a closing heading none.
  const TokenCase cases[] = {
      {"br", u"a<br>b", u"a\nb", {}},
      {"br keeps a pending space", u"a <br>b", u"a \nb", {}},
      {"br spellings", u"a<BR/>b<br >c", u"a\nb\nc", {}},
      {"paragraph", u"Hello<p>World", u"Hello\n\nWorld", {}},
      {"leading paragraph", u"<p>Hello", u"\nHello", {}},
      {"closing paragraph at the end", u"Hello</p>", u"Hello\n", {}},
      {"pending space dropped before a paragraph", u"a <p> b", u"a\n\nb", {}},
      {"div", u"a<div>b</div>c", u"a\nb\nc", {{u"div", 1}, {u"/div", 3}}},
      {"heading", u"x<h2>T</h2>", u"x\nT", {{u"h2", 1}, {u"/h2", 3}}},
      {"h12 is no heading", u"x<h12>y", u"xy", {{u"h12", 1}}},
      {"pre is not p", u"a<pre>b", u"ab", {{u"pre", 1}}},
  };
  for (const TokenCase& c : cases) ExpectTokens(c);
}

TEST(HtmlParsedString, RecordsTagsAtTheirTextPositions) {
  // A space is held back until something follows it. In the case with bold after a it is written
  // first, so the tag sits at 2, not 1. An opening bracket with no closing one after it is
  // ordinary text.
  const TokenCase cases[] = {
      {"bold", u"<b>bold</b>", u"bold", {{u"b", 0}, {u"/b", 4}}},
      {"pending space written before the tag", u"a <b>b", u"a b", {{u"b", 2}}},
      {"text kept as written",
       u"<FONT Color='Red'>x</Font >",
       u"x",
       {{u"FONT Color='Red'", 0}, {u"/Font ", 1}}},
      {"unknown tags recorded too", u"<span>a</span>", u"a", {{u"span", 0}, {u"/span", 1}}},
      {"a lone < stays", u"1 < 2", u"1 < 2", {}},
      {"everything up to the next > is a tag", u"1 < 2 and 3 > 2", u"1 2", {{u" 2 and 3 ", 2}}},
      {"empty tag stays text", u"<>", u"<>", {}},
      {"unclosed tag after a closed one", u"<b>x<y", u"x<y", {{u"b", 0}}},
  };
  for (const TokenCase& c : cases) ExpectTokens(c);
}

TEST(HtmlParsedString, DecodesCharacterReferences) {
  // A reference that cannot be decoded stays as written. The name of 11 letters is over the limit
  // of 10, and eight decimal digits are too many even though #00000065 has just 9 characters.
  // Decoded characters are not scanned again, so a decoded bracket opens no tag. 56320 is 0xDC00,
  // a lone low surrogate.
  const TokenCase cases[] = {
      {"named", u"x &amp; y", u"x & y", {}},
      {"names are case-sensitive", u"&AMP; &Aacute;&aacute;", u"&AMP; \u00C1\u00E1", {}},
      {"apos is not HTML 4.01", u"&apos;", u"&apos;", {}},
      {"decimal and hex", u"&#65;&#x41;&#X41;", u"AAA", {}},
      {"hex leading zeros within the limit", u"&#x000041;", u"A", {}},
      {"hex without digits", u"&#x;", u"&#x;", {}},
      {"unknown name", u"&nosuch;", u"&nosuch;", {}},
      {"more than 10 characters to the ;", u"&abcdefghijk;", u"&abcdefghijk;", {}},
      {"no ;", u"a & b &amp", u"a & b &amp", {}},
      {"above the last code point", u"&#x110000;", u"&#x110000;", {}},
      {"astral code point", u"&#x1F600;", u"\U0001F600", {}},
      {"too many decimal digits", u"&#00000065;", u"&#00000065;", {}},
      {"decoded < is no tag", u"&lt;b&gt;", u"<b>", {}},
      {"euro and a symbol", u"&euro;&thetasym;", u"\u20AC\u03D1", {}},
      // References that no workbook file could hold stay literal text.
      {"NUL", u"a&#0;b&#x0;c", u"a&#0;b&#x0;c", {}},
      {"lone surrogates", u"&#xD800;&#56320;&#xDFFF;", u"&#xD800;&#56320;&#xDFFF;", {}},
      {"around the surrogates", u"&#xD7FF;&#xE000;", u"\uD7FF\uE000", {}},
  };
  for (const TokenCase& c : cases) ExpectTokens(c);
}

TEST(HtmlEntities, HoldsTheHtml401Table) {
  EXPECT_EQ(THtmlEntities::EntityCount(), 252u);
  struct Case {
    const char16_t* name;
    char32_t code;
  };
  const Case cases[] = {{u"nbsp", 160},   {u"yuml", 255},     {u"Yuml", 376},    {u"quot", 34},
                        {u"lt", 60},      {u"gt", 62},        {u"fnof", 402},    {u"Omega", 937},
                        {u"sigmaf", 962}, {u"alefsym", 8501}, {u"image", 8465},  {u"sdot", 8901},
                        {u"rang", 9002},  {u"diams", 9830},   {u"rsaquo", 8250}, {u"euro", 8364}};
  for (const Case& c : cases) {
    // Reset for each name, so a value left from the previous one cannot pass the check.
    char32_t code = 0;
    EXPECT_TRUE(THtmlEntities::TryNameToCode(c.name, code)) << Show(c.name);
    EXPECT_EQ(code, c.code) << Show(c.name);
  }
  char32_t code = 0;
  EXPECT_FALSE(THtmlEntities::TryNameToCode(u"", code));
  EXPECT_FALSE(THtmlEntities::TryNameToCode(u"#", code));
  EXPECT_FALSE(THtmlEntities::TryNameToCode(u"#1a", code));
  // 1114111 is 0x10FFFF, the last Unicode code point; one more is refused.
  EXPECT_TRUE(THtmlEntities::TryNameToCode(u"#1114111", code));
  EXPECT_EQ(code, 0x10FFFFu);
  EXPECT_FALSE(THtmlEntities::TryNameToCode(u"#1114112", code));
}

TEST(HtmlParsedString, StaysLinearOnHostileInput) {
  // Each of these would take minutes if every "<" or "&" searched the rest of the text.
  const size_t n = 200000;
  const THtmlParsedString opens(UString(n, u'<'));
  EXPECT_EQ(opens.Text.size(), n);
  EXPECT_TRUE(opens.Tags.empty());
  const THtmlParsedString amps(UString(n, u'&'));
  EXPECT_EQ(amps.Text.size(), n);
  UString nested;
  // The two tags take 8 characters, so n / 8 gives 25000 rounds and 50000 tags. No pre is closed,
  // so the nesting keeps growing.
  for (size_t k = 0; k < n / 8; ++k) nested += u"<pre><b>";
  const THtmlParsedString pres(nested);
  EXPECT_EQ(pres.Tags.size(), n / 8 * 2);
}

TEST(HtmlColors, ReadsHexAndBasicNames) {
  struct Case {
    const char16_t* text;
    bool empty;
    uint32_t argb;
  };
  // Three digits are doubled, so abc becomes AABBCC. Otherwise digits are read in pairs and
  // missing ones count as zero: 12345 gives 12, 34 and a lone 5 read as 05. Digits after the sixth
  // are ignored, but a character that is no hex digit makes the colour empty.
  const Case cases[] = {
      {u"#0f0", false, 0xFF00FF00},
      {u"#abc", false, 0xFFAABBCC},
      {u"#1A2b3C", false, 0xFF1A2B3C},
      {u"#12", false, 0xFF120000},
      {u"#12345", false, 0xFF123405},
      {u"#12345678", false, 0xFF123456},
      {u"#g00", true, 0},
      {u"#12x456", true, 0},
      {u"red", false, 0xFFFF0000},
      {u"Teal", false, 0xFF008080},
      {u"fuchsia", false, 0xFFFF00FF},
      {u"grey", true, 0},
      {u"orange", true, 0},
      {u"", true, 0},
  };
  for (const Case& c : cases) {
    const TUIColor color = THtmlColors::GetColor(c.text);
    EXPECT_EQ(color.Get_IsEmpty(), c.empty) << Show(c.text);
    if (!c.empty) {
      EXPECT_EQ(color.ToArgb(), c.argb) << Show(c.text);
    }
  }
}

}  // namespace
