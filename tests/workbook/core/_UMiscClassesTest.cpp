/*
 * Checks rich strings, which pair a text with runs that each set a font from a character position
 * onwards. Taking a part, joining and replacing all have to move those positions along with the
 * text, and the tables give the expected runs for each. The remaining tests cover equality, access
 * by index, the four-byte BIFF8 form of a run, whose font numbers refer to the workbook's font
 * list, and the stack of saved fonts.
 */
#include <gtest/gtest.h>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/_UMiscClasses.h"

namespace {

TVzFont Styled(TVzFontStyle style) {
  TVzFont font = TVzFont::Create();
  font.Style = font.Style.With(style);
  return font;
}

const TVzFont kBold = Styled(TVzFontStyle::Bold);
const TVzFont kItalic = Styled(TVzFontStyle::Italic);
const TVzFont kStrike = Styled(TVzFontStyle::StrikeOut);

// Takes the runs as they come, without sorting or checking them, so the cases control the exact
// input.
TRichString Rich(UString text, std::vector<std::pair<int32_t, TVzFont>> runs) {
  std::vector<TRTFRun> result;
  for (auto& [first, font] : runs) result.push_back(TRTFRun::Create(first, font));
  return TRichString(std::move(text), std::move(result));
}

TEST(RichString, PartOfASourceKeepsTheRunInForce) {
  struct Case {
    const char* name;
    TRichString source;
    UString part;
    int32_t start;
    TRichString expected;
  };
  // The start is the offset of the part in the source and is subtracted from each run kept: 4 - 2
  // = 2 for Hello. The last run at or before the start moves to 0, so the part opens in the right
  // font. For bc from 1 the part ends at 3, so the run at 4 goes.
  const Case cases[] = {
      {"Hello from 2", Rich(u"Hello", {{0, kBold}, {4, kItalic}}), u"llo", 2,
       Rich(u"llo", {{0, kBold}, {2, kItalic}})},
      {"run exactly at the start", Rich(u"abc", {{1, kBold}}), u"bc", 1, Rich(u"bc", {{0, kBold}})},
      {"runs after the part dropped", Rich(u"abcdef", {{0, kBold}, {4, kItalic}}), u"bc", 1,
       Rich(u"bc", {{0, kBold}})},
      {"no run before the start", Rich(u"abcdef", {{3, kItalic}}), u"bcd", 1,
       Rich(u"bcd", {{2, kItalic}})},
      {"no runs", Rich(u"abc", {}), u"b", 1, Rich(u"b", {})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TRichString::Create(c.part, c.source, c.start), c.expected) << c.name;
  }
}

TEST(RichString, ConcatenationShiftsTheSecondRuns) {
  // The second operand's runs move by the length of the first: 0 + 2 = 2.
  EXPECT_EQ(Rich(u"ab", {{1, kBold}}) + Rich(u"cd", {{0, kItalic}}),
            Rich(u"abcd", {{1, kBold}, {2, kItalic}}));
  // No run at the join: "cd" continues in the font of "b".
  EXPECT_EQ(Rich(u"ab", {{1, kBold}}) + Rich(u"cd", {}), Rich(u"abcd", {{1, kBold}}));
  // An empty side gives the other operand, runs included.
  EXPECT_EQ(Rich(u"", {{0, kStrike}}) + Rich(u"cd", {{1, kItalic}}), Rich(u"cd", {{1, kItalic}}));
  EXPECT_EQ(Rich(u"ab", {{0, kBold}}) + Rich(u"", {{0, kItalic}}), Rich(u"ab", {{0, kBold}}));
}

TEST(RichString, ReplaceMovesRunsAndDropsThoseInsideMatches) {
  struct Case {
    const char* name;
    TRichString source;
    UString search;
    UString replacement;
    bool ignoreCase;
    TRichString expected;
  };
  // A run after a match moves by the difference in length: b to xyz adds 2, so 2 becomes 4. A run
  // inside a match has no place in the new text and goes, so X keeps the bold in force. Removing a
  // puts the runs from 0 and 1 both at 0, and the italic one stays.
  const Case cases[] = {
      {"run after a longer replacement", Rich(u"abc", {{2, kBold}}), u"b", u"xyz", false,
       Rich(u"axyzc", {{4, kBold}})},
      {"run at a match start stays there", Rich(u"abcabc", {{0, kBold}, {3, kItalic}}), u"abc",
       u"Q", false, Rich(u"QQ", {{0, kBold}, {1, kItalic}})},
      {"run inside a match is dropped", Rich(u"abcd", {{0, kBold}, {2, kItalic}}), u"bcd", u"X",
       false, Rich(u"aX", {{0, kBold}})},
      {"runs landing on one place: the later wins", Rich(u"abc", {{0, kBold}, {1, kItalic}}), u"a",
       u"", false, Rich(u"bc", {{0, kItalic}})},
      {"matches do not overlap", Rich(u"aaaa", {}), u"aa", u"b", false, Rich(u"bb", {})},
      {"case ignored on request", Rich(u"Hello hello", {{6, kBold}}), u"HELLO", u"Bye", true,
       Rich(u"Bye Bye", {{4, kBold}})},
      {"case kept by default", Rich(u"Hello", {}), u"hello", u"Bye", false, Rich(u"Hello", {})},
      {"empty source", Rich(u"", {{0, kBold}}), u"a", u"b", false, Rich(u"", {})},
      {"empty search changes nothing", Rich(u"abc", {{1, kBold}}), u"", u"x", false,
       Rich(u"abc", {{1, kBold}})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.source.Replace(c.search, c.replacement, c.ignoreCase), c.expected) << c.name;
  }
}

TEST(RichString, ReplaceIgnoringCaseFindsEveryMatchOfALongText) {
  // Many matches in a long text: each search must go on from the last match.
  constexpr int kPairs = 100000;
  UString source;
  UString expected;
  for (int i = 0; i < kPairs; ++i) {
    source += u"aB";
    expected += u"x";
  }
  const TRichString replaced =
      Rich(source, {{0, kBold}, {3, kItalic}, {2 * kPairs - 2, kBold}}).Replace(u"Ab", u"x", true);
  EXPECT_EQ(replaced.Value, expected);
  // The run at 3 lies inside the second match, which covers 2 and 3, and is dropped. The last one,
  // at 199998, starts the final match and lands at 99999, as two characters become one.
  EXPECT_EQ(replaced, Rich(expected, {{0, kBold}, {kPairs - 1, kBold}}));
}

TEST(RichString, EqualityCountsRuns) {
  EXPECT_NE(Rich(u"abc", {}), Rich(u"abc", {{0, kBold}}));
  EXPECT_NE(Rich(u"abc", {{0, kBold}}), Rich(u"abc", {{0, kItalic}}));
  EXPECT_NE(Rich(u"abc", {}), Rich(u"ABC", {}));
  EXPECT_EQ(Rich(u"abc", {{1, kBold}}), Rich(u"abc", {{1, kBold}}).Clone());
  EXPECT_TRUE(TRichString().IsEmpty());
  // A run alone keeps the string from being empty, even without text.
  EXPECT_FALSE(Rich(u"", {{0, kBold}}).IsEmpty());
}

TEST(RichString, RunIndexOutsideTheRunsRaises) {
  const TRichString text = Rich(u"abc", {{1, kBold}});
  // The argument is an index into the runs, while FirstChar is a character position: run 0 starts
  // at 1. With a single run, index 1 is already out of range.
  EXPECT_EQ(text.RTFRun(0).FirstChar, 1);
  EXPECT_THROW(text.RTFRun(1), EVivuZedCoreException);
  EXPECT_THROW(text.RTFRun(-1), EVivuZedCoreException);
}

TEST(RTFRun, Biff8BytesAreSortedAndDeduplicated) {
  TFakeExcelFile workbook;
  workbook.Fonts = {TVzFont::Create(), kBold, kItalic, kStrike};
  const std::vector<TRTFRun> runs = {TRTFRun::Create(5, kItalic), TRTFRun::Create(2, kBold),
                                     TRTFRun::Create(3, kBold), TRTFRun::Create(3, kStrike)};
  // An entry is the position and then the font index, two bytes each, low byte first. Sorting
  // gives 2, 3, 5; of the two runs at 3 the later in the list, kStrike, is written.
  const std::vector<uint8_t> bytes = TRTFRun::ToRawByteArray(workbook, runs);
  // Fonts at list positions 1, 3 and 2 keep those indexes (only positions from 4 on skip 4).
  const std::vector<uint8_t> expected = {2, 0, 1, 0, 3, 0, 3, 0, 5, 0, 2, 0};
  EXPECT_EQ(bytes, expected);

  // A font the workbook lacks is added at list position 4, which is font index 5.
  TVzFont big = TVzFont::Create();
  big.Size20 = 400;
  const std::vector<TRTFRun> one = {TRTFRun::Create(0x1234, big)};
  EXPECT_EQ(TRTFRun::ToRawByteArray(workbook, one), (std::vector<uint8_t>{0x34, 0x12, 5, 0}));
  // Writing the runs changes the workbook: the missing font has been appended to its list.
  EXPECT_EQ(workbook.Fonts.size(), 5u);
}

TEST(RTFRun, ReadsWholeEntriesOnly) {
  TFakeExcelFile workbook;
  workbook.Fonts = {TVzFont::Create(), kBold, kItalic, kStrike, TVzFont::Create()};
  // Two entries of four bytes each, then two bytes that form no whole entry and are ignored.
  const std::vector<uint8_t> bytes = {2, 0, 1, 0, 7, 0, 3, 0, 9, 9};
  const std::vector<TRTFRun> runs = TRTFRun_ToRTFRunArray(workbook, bytes);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], TRTFRun::Create(2, kBold));
  EXPECT_EQ(runs[1], TRTFRun::Create(7, kStrike));
  // Unknown font indexes read as font 0 instead of outside the list.
  const std::vector<uint8_t> wild = {0, 0, 0xFF, 0xFF, 1, 0, 4, 0};
  const std::vector<TRTFRun> wildRuns = TRTFRun_ToRTFRunArray(workbook, wild);
  EXPECT_EQ(wildRuns[0].Font, TVzFont::Create());
  EXPECT_EQ(wildRuns[1].Font, TVzFont::Create());

  const TRichString text = TRichString::Create(u"abcdefgh", bytes, workbook);
  EXPECT_EQ(text.Get_RTFRunCount(), 2);
}

TEST(FontState, PopsInReverseOrderAndLeavesTheFontOnEmpty) {
  TFontState state;
  state.Push(kBold);
  state.Push(kItalic);
  // Starts with a font that was not pushed, so each Pop must overwrite it. The third Pop finds the
  // stack empty and leaves the bold font from the second.
  TVzFont font = kStrike;
  state.Pop(font);
  EXPECT_EQ(font, kItalic);
  state.Pop(font);
  EXPECT_EQ(font, kBold);
  state.Pop(font);
  EXPECT_EQ(font, kBold);
  EXPECT_EQ(state.Count(), 0u);
}

}  // namespace
