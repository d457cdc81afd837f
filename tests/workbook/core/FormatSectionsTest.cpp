/*
 * Checks how a number format string is split into sections and which section a value selects. A
 * TFormatSections parses the string when constructed; FindSection then returns an index and sets
 * two flags, one for dropping the minus sign and one for general formatting. The remaining tests
 * cover the splitting rules, the rich text decision and the string helpers.
 */
#include <gtest/gtest.h>

#include "workbook/core/FormatSections.h"

namespace {

struct SectionCase {
  const char16_t* Format;
  double Value;
  int32_t Section;  // -1: no section accepts the value
  bool DropSign;
  bool IsGeneral;
};

TEST(FormatSections, ChoosesTheSectionAndTheSignRule) {
  // With one plain section, -5 uses section 0 and keeps its sign; with two, it uses section 1 and
  // the sign is dropped, since that section supplies its own notation. Conditions replace this
  // choice: 5 matches neither [>100] nor [<-100] and gives -1, but a third section without a
  // condition catches it as section 2.
  const SectionCase cases[] = {
      {u"0.00", -5, 0, false, false},
      {u"0.00;(0.00)", -5, 1, true, false},
      {u"0.00;(0.00)", 0, 0, false, false},
      {u"0;-0;\"zero\"", 0, 2, false, false},
      {u"0;;0", -1, 1, true, false},
      {u"@", 5, 0, false, true},
      {u"0;@", -5, 0, false, false},
      {u"[>100]0;[<-100]0", 5, -1, false, false},
      {u"[>100]0;[<-100]0;0", 5, 2, false, false},
      {u"[=5]0;0", 5, 0, true, false},
      {u"[>100]0;0", 50, 1, false, false},
      {u"[<=0]0;0", -3, 0, true, false},
      {u"[<>0]0;0", 0, 1, true, false},
      {u"[Red]0;[Blue]0", -1, 1, true, false},
      {u"[>1.5]0;0", 2, 0, false, false},
      {u"[>abc]0;0", 2, 0, false, false},
  };
  for (const SectionCase& c : cases) {
    TFormatSections sections(c.Format);
    bool dropSign = false, isGeneral = false;
    const int32_t index = sections.FindSection(c.Value, dropSign, isGeneral);
    EXPECT_EQ(index, c.Section) << "format index for value " << c.Value;
    // When no section accepts the value, the two flags are not checked.
    if (index < 0) continue;
    EXPECT_EQ(dropSign, c.DropSign) << "drop sign for value " << c.Value;
    EXPECT_EQ(isGeneral, c.IsGeneral) << "general for value " << c.Value;
  }
}

TEST(FormatSections, SplitsOnlyOnUnquotedUnescapedSemicolons) {
  // At most four sections are kept, so the fifth, "e", is dropped.
  TFormatSections five(u"a;b;c;d;e");
  EXPECT_EQ(five.Get_SectionCount(), 4);
  EXPECT_EQ(five.Section(3).SectionText, u"d");

  // A semicolon does not split when it is quoted or follows a backslash, underscore or asterisk.
  // Only the three remaining ones do, giving four sections.
  TFormatSections quoted(u"\"a;b\"0;\\;0;_;0;*;0");
  EXPECT_EQ(quoted.Get_SectionCount(), 4);
  EXPECT_EQ(quoted.Section(0).SectionText, u"\"a;b\"0");
  EXPECT_EQ(quoted.Section(1).SectionText, u"\\;0");
  EXPECT_EQ(quoted.Section(2).SectionText, u"_;0");

  // A lone "@" is stored as the fourth section, with the count raised to 4 and the first section
  // left empty.
  TFormatSections text(u"@");
  EXPECT_EQ(text.Get_SectionCount(), 4);
  EXPECT_EQ(text.Section(3).SectionText, u"@");
  EXPECT_TRUE(text.Section(0).SectionText.empty());

  TFormatSections empty(u"");
  EXPECT_EQ(empty.Get_SectionCount(), 0);

  TFormatSections open(u"[>5");
  EXPECT_EQ(open.Get_SectionCount(), 1) << "an unclosed bracket ends the parse";
}

TEST(FormatSections, ConvertRichToString) {
  // True when the fourth section exists and is more than a bare "@". An empty fourth section, as
  // in "0;0;0;", counts as existing; a lone text section such as "Name: "@ is treated the same
  // way.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"0;0;0;@", false}, {u"0;0;0;\"x\"@", true}, {u"\"Name: \"@", true},
      {u"@", false},       {u"0.00", false},        {u"0;0;0;", true},
  };
  for (const auto& [format, expected] : cases)
    EXPECT_EQ(TFormatSections(format).ConvertRichToString(), expected);
}

TEST(FormatSections, SubstringHelpers) {
  // A length beyond the end is cut to what is left, and a start beyond the end gives an empty
  // string, where the standard substr would throw.
  EXPECT_EQ(TFormatSections::FormatSubstring(u"abcdef", 2, 10), u"cdef");
  EXPECT_EQ(TFormatSections::FormatSubstring(u"abc", 5, 1), u"");
  // The result counts from the start position, not from the beginning of the text: the bracket is
  // at 3 and the search starts at 1, giving 2. Callers must add the start back to get an absolute
  // position.
  EXPECT_EQ(TFormatSections::FindFrom(u"]", u"[>5]0", 1), 2);
  EXPECT_LT(TFormatSections::FindFrom(u"]", u"[>5", 1), 0);
}

}  // namespace
