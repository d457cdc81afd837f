#include <gtest/gtest.h>

#include <vector>

#include "rtl/StringList.h"
#include "rtl/TextLines.h"

namespace {

using Items = std::vector<UString>;

std::string Show(const Items& items) {
  std::string out;
  for (const auto& s : items) out += "[" + rtl::ToUtf8(s) + "]";
  return out;
}

struct SplitCase {
  const char16_t* text;
  Items expected;
};

TEST(StringList, LooseDelimitedTextSplitsOnDelimiterAndBlanksOutsideQuotes) {
  const SplitCase cases[] = {
      {u"a,b,c", {u"a", u"b", u"c"}},
      {u"\"a,b\",c", {u"a,b", u"c"}},
      {u"\"say \"\"hi\"\"\",x", {u"say \"hi\"", u"x"}},
      {u"a b,c", {u"a", u"b", u"c"}},
      {u"  a , b  ", {u"a", u"b"}},
      {u"a\tb", {u"a", u"b"}},
      {u"a,", {u"a", u""}},
      {u",a", {u"", u"a"}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"", {}},
      {u"   ", {}},
      {u"\"unterminated, still one", {u"unterminated, still one"}},
      {u"\"a\"b", {u"a", u"b"}},
      {u"\"\"", {u""}},
  };
  for (const auto& c : cases) {
    rtl::TStringList list;
    list.SetDelimitedText(c.text);
    EXPECT_EQ(list.Items(), c.expected) << rtl::ToUtf8(c.text) << " gave " << Show(list.Items());
  }
  // An embedded NUL is a blank like any control character, never the end of the scan.
  rtl::TStringList list;
  list.SetDelimitedText(UStringView(u"a\0b", 3));
  EXPECT_EQ(list.Items(), (Items{u"a", u"b"}));
}

TEST(StringList, StrictDelimitedTextSplitsOnTheDelimiterOnly) {
  const SplitCase cases[] = {
      {u"a b;c", {u"a b", u"c"}},     {u" a ; b", {u" a ", u" b"}},       {u"a;", {u"a", u""}},
      {u"\"x;y\";z", {u"x;y", u"z"}}, {u"a;\"b\"\"c\"", {u"a", u"b\"c"}}, {u"a,b", {u"a,b"}},
  };
  for (const auto& c : cases) {
    rtl::TStringList list;
    list.Delimiter = u';';
    list.StrictDelimiter = true;
    list.SetDelimitedText(c.text);
    EXPECT_EQ(list.Items(), c.expected) << rtl::ToUtf8(c.text) << " gave " << Show(list.Items());
  }
}

TEST(StringList, DelimitedTextQuotesOnlyTheItemsThatNeedIt) {
  rtl::TStringList loose;
  loose.Items() = {u"a", u"b c", u"d,e", u"q\"x", u"", u"t\tab"};
  EXPECT_EQ(loose.GetDelimitedText(), u"a,\"b c\",\"d,e\",\"q\"\"x\",,\"t\tab\"");

  rtl::TStringList strict;
  strict.Delimiter = u';';
  strict.QuoteChar = u'\'';
  strict.StrictDelimiter = true;
  strict.Items() = {u"a b", u"c;d", u"it's"};
  EXPECT_EQ(strict.GetDelimitedText(), u"a b;'c;d';'it''s'");

  rtl::TStringList single;
  single.Add(u"");
  EXPECT_EQ(single.GetDelimitedText(), u"\"\"");
  EXPECT_EQ(rtl::TStringList().GetDelimitedText(), u"");
}

TEST(StringList, DelimitedTextRoundTripsAwkwardItems) {
  const Items items = {u"plain", u"with space", u"\"quoted\"", u"comma,inside", u"", u"end"};
  for (bool strict : {false, true}) {
    rtl::TStringList out;
    out.StrictDelimiter = strict;
    out.Items() = items;
    rtl::TStringList in;
    in.StrictDelimiter = strict;
    in.SetDelimitedText(out.GetDelimitedText());
    EXPECT_EQ(in.Items(), items) << "strict " << strict;
  }
}

TEST(StringList, CommaTextIgnoresTheListsOwnDelimiterSettings) {
  rtl::TStringList list;
  list.Delimiter = u';';
  list.QuoteChar = u'\'';
  list.StrictDelimiter = true;
  list.SetCommaText(u"a b,\"c;d\"");
  EXPECT_EQ(list.Items(), (Items{u"a", u"b", u"c;d"}));
  EXPECT_EQ(list.GetCommaText(), u"a,b,c;d");
  list.Items() = {u"x y"};
  EXPECT_EQ(list.GetCommaText(), u"\"x y\"");
}

TEST(StringList, TextSplitsOnEveryLineBreakStyle) {
  const SplitCase cases[] = {
      {u"a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}},
      {u"a\n", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"a\n\nb", {u"a", u"", u"b"}},
      {u"a\r\rb", {u"a", u"", u"b"}},
      {u"\n", {u""}},
      {u"", {}},
      {u"no break", {u"no break"}},
  };
  for (const auto& c : cases) {
    rtl::TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(list.Items(), c.expected) << Show(list.Items());
    // The lines kept as views into the text split the same way.
    rtl::TTextLines lines;
    lines.SetText(UString(c.text));
    EXPECT_EQ(lines.ToStringList().Items(), c.expected) << Show(list.Items());
  }
  rtl::TStringList list;
  list.Items() = {u"a", u"", u"b"};
  EXPECT_EQ(list.GetText(), u"a\n\nb\n");
}

// Lines of every length up to a few words, each break style in turn, so that breaks fall at
// every place of the steps a text held at 8 bits is searched in; characters near the break
// characters' codes (U+008A, U+008D, U+00CA) are not breaks. The same text held as UTF-16
// splits alike.
TEST(TextLines, BreaksAreFoundWhereverTheyFall) {
  const UStringView breaks[] = {u"\n", u"\r\n", u"\r"};
  const UStringView filler = u"ab\u008Acd\u008Def\u00CAgh\u00E9ijklmnopqrstuvwxyz0123";
  for (const bool wide : {false, true}) {
    UString text;
    std::vector<UString> expected;
    for (size_t length = 0; length <= filler.size(); ++length) {
      for (const UStringView lineBreak : breaks) {
        expected.emplace_back(filler.substr(0, length));
        text += expected.back();
        text += lineBreak;
      }
    }
    text += u"last";
    expected.emplace_back(u"last");
    if (wide) text += u"\u0100";
    if (wide) expected.back() += u"\u0100";
    rtl::TTextLines lines;
    lines.SetText(rtl::TCompactText(text));
    ASSERT_EQ(lines.Text()->IsNarrow(), !wide);
    EXPECT_EQ(lines.Count(), expected.size()) << (wide ? "wide" : "narrow");
    EXPECT_EQ(lines.ToStringList().Items(), expected) << (wide ? "wide" : "narrow");
  }
}

// Lines of a text held as UTF-16 are views of it; lines of a text held at 8 bits are widened into
// the buffer the reader gives. Either way a repaired line stands beside the text, and what a line
// reads as survives moving the list.
TEST(TextLines, RepairedLinesStandBesideTheTextAndViewsSurviveAMove) {
  for (const UStringView four : {UStringView(u"four"), UStringView(u"f\u0151ur")}) {
    SCOPED_TRACE(rtl::ToUtf8(four));
    rtl::TTextLines lines;
    lines.SetText(u"one\ntwo\nthree\n" + UString(four));
    const bool narrow = four == u"four";
    ASSERT_EQ(lines.Text()->IsNarrow(), narrow);
    const char16_t* text = lines.Text()->Wide().data();
    lines.Replace(1, u"TWO, joined with three");
    UString buffer;
    lines.Replace(0, lines.Line(1, buffer));  // a view of the list itself
    lines.CopyLine(3, 2);
    lines.Truncate(3);
    EXPECT_EQ(lines.ToStringList().Items(),
              (Items{u"TWO, joined with three", u"TWO, joined with three", UString(four)}));
    EXPECT_FALSE(lines.InText(0));
    EXPECT_TRUE(lines.InText(2));
    EXPECT_EQ(lines.TextStart(2), 14u);
    const UStringView line = lines.Line(2, buffer);
    EXPECT_EQ(line.data(), narrow ? buffer.data() : text + 14)
        << "an unrepaired line is read from the text";
    rtl::TTextLines moved = std::move(lines);
    moved.DeleteFirst(1);
    EXPECT_EQ(moved.ToStringList().Items(), (Items{u"TWO, joined with three", UString(four)}));
    EXPECT_EQ(line, four) << "a view survives the move";
    moved.DeleteFirst(5);
    EXPECT_EQ(moved.Count(), 0u);
  }
}

// A line's own record holds lines up to kLongestCompactLine units; longer ones are recorded
// apart. Lines on both sides of that limit, in the text and replaced, read back whole and from
// their places, and keep doing so when records are copied, cut and dropped.
TEST(TextLines, LinesLongerThanTheirRecordHoldsReadBackWhole) {
  constexpr size_t kLimit = rtl::TTextLines::kLongestCompactLine;
  const size_t lengths[] = {kLimit, kLimit + 1, kLimit + 2, 3};
  UString text;
  std::vector<size_t> starts;
  for (size_t i = 0; i < std::size(lengths); ++i) {
    starts.push_back(text.size());
    text.append(lengths[i], static_cast<char16_t>(u'a' + i));
    text += u"\r\n";
  }
  rtl::TTextLines lines;
  lines.SetText(std::move(text));
  UString buffer;
  auto expectLine = [&](size_t i, size_t length, char16_t unit) {
    SCOPED_TRACE(i);
    const UStringView line = lines.Line(i, buffer);
    ASSERT_EQ(line.size(), length);
    EXPECT_EQ(line.front(), unit);
    EXPECT_EQ(line.back(), unit);
  };
  ASSERT_EQ(lines.Count(), std::size(lengths));
  for (size_t i = 0; i < std::size(lengths); ++i) {
    expectLine(i, lengths[i], static_cast<char16_t>(u'a' + i));
    EXPECT_EQ(lines.TextStart(i), starts[i]);
    EXPECT_TRUE(lines.InText(i));
  }
  lines.Replace(3, UString(kLimit + 1, u'r'));  // a long replaced line
  lines.Replace(0, lines.Line(1, buffer));      // a long line of the list itself, set aside
  lines.CopyLine(2, 1);
  expectLine(0, kLimit + 1, u'b');
  expectLine(1, kLimit + 2, u'c');
  expectLine(3, kLimit + 1, u'r');
  EXPECT_FALSE(lines.InText(0));
  EXPECT_TRUE(lines.InText(1));
  EXPECT_FALSE(lines.InText(3));
  lines.DeleteFirst(1);
  lines.Truncate(2);
  lines.Add(u"short");
  expectLine(0, kLimit + 2, u'c');
  expectLine(1, kLimit + 2, u'c');
  EXPECT_EQ(lines[2], u"short");
  EXPECT_EQ(lines.TextStart(0), starts[2]);
}

TEST(StringList, IndexOfIgnoresAsciiCaseUnlessCaseSensitive) {
  rtl::TStringList list;
  list.Items() = {u"Alpha", u"\u00c4rger", u"beta"};
  EXPECT_EQ(list.IndexOf(u"ALPHA"), 0);
  EXPECT_EQ(list.IndexOf(u"Beta"), 2);
  EXPECT_EQ(list.IndexOf(u"\u00e4rger"), -1);  // only a to z fold
  EXPECT_EQ(list.IndexOf(u"gamma"), -1);
  list.CaseSensitive = true;
  EXPECT_EQ(list.IndexOf(u"ALPHA"), -1);
  EXPECT_EQ(list.IndexOf(u"Alpha"), 0);
}

}  // namespace
