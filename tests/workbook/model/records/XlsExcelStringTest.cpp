/*
 * Checks TExcelString on its way from record bytes to text and back. Most reads go through
 * ReadOne, which builds a record chain from a byte image and lets Create walk it, moving into
 * CONTINUE records when the data runs out. Written sizes a buffer from TotalSize and fills it with
 * CopyToPtr, so a wrong size shows up along with wrong bytes. Strings built from text instead of
 * bytes use the same writing path. Failures are compared by number: 14 when the data ends early,
 * 15 when text does not fit the count or the character width.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzHash.h"
#include "workbook/model/records/XlsExcelString.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// Gives -1 when the action finishes without throwing, so a missing error fails the comparison.
// Exceptions of other types pass through and fail the test.
int32_t XlsErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TBytes Written(const TExcelString& s, bool writeLength = true) {
  TBytes out(static_cast<size_t>(s.TotalSize() - (writeLength ? 0 : s.LengthFieldSize)));
  s.CopyToPtr(out, 0, writeLength);
  return out;
}

// The chain is owned by `head` and is gone on return, so the string has to carry its own copy of
// text, runs and far-east data. `endPos` gets the position in the record where reading stopped,
// which equals the body size when a single record was read whole.
TExcelString ReadOne(const TBytes& image, TStrLenLength width, bool keepExtras,
                     int32_t* endPos = nullptr) {
  auto head = RecordFromImage(image);
  TxBaseRecord* record = head.get();
  int32_t pos = 0;
  TExcelString s = TExcelString::Create(width, record, pos, keepExtras);
  if (endPos) *endPos = pos;
  return s;
}

TEST(TExcelString, StoredFormsReadAndWriteBackIdentically) {
  struct TCase {
    const char* Name;
    TStrLenLength Width;
    TBytes Data;
  };
  // Parts come in a fixed order: count, option byte, run count (two bytes, if 0x08), far-east size
  // (four bytes, if 0x04), characters, runs of four bytes, far-east block. The wide case has
  // options 0x0D = 0x01 + 0x04 + 0x08 and takes 2 + 1 + 2 + 4 + 2 + 4 + 2 = 17 bytes.
  const TCase cases[] = {
      {"8-bit, byte count", 1, {3, 0, 'a', 'b', 'c'}},
      {"16-bit, word count", 2, {2, 0, 1, 0x3A, 0x04, 0xE9, 0x00}},
      {"rich runs", 2, {2, 0, 0x08, 1, 0, 'h', 'i', 1, 0, 5, 0}},
      {"far-east block", 2, {1, 0, 0x04, 3, 0, 0, 0, 'x', 0xAA, 0xBB, 0xCC}},
      {"rich and far-east, wide",
       2,
       {1, 0, 0x0D, 1, 0, 2, 0, 0, 0, 0x42, 0x30, 0, 0, 6, 0, 0x11, 0x22}},
      {"unused option bits kept", 2, {1, 0, 0x40, 'z'}},
      {"empty with option byte", 2, {0, 0, 0}},
  };
  for (const TCase& c : cases) {
    int32_t end = 0;
    const TExcelString s = ReadOne(RecordImage(0x00FC, c.Data), c.Width, true, &end);
    EXPECT_EQ(end, static_cast<int32_t>(c.Data.size())) << c.Name;
    EXPECT_EQ(s.TotalSize(), static_cast<int32_t>(c.Data.size())) << c.Name;
    EXPECT_EQ(Written(s), c.Data) << c.Name;
    EXPECT_EQ(s.Hash, HashCoder::Hash(s.Value)) << c.Name;
  }
}

TEST(TExcelString, ContinuationSwitchingToWideCharactersMakesTheStringWide) {
  // "ab" 8-bit in the record, "cd" 16-bit in the CONTINUE (its first byte is the new option byte)
  const TBytes image = Concat({RecordImage(0x00FC, {4, 0, 0x00, 'a', 'b'}),
                               RecordImage(BiffId::kContinue, {0x01, 'c', 0, 0x3A, 0x04})});
  const TExcelString s = ReadOne(image, 2, true);
  EXPECT_EQ(s.Value, u"abc\u043A");
  EXPECT_EQ(s.CharSize(), 2);
  // Count, option byte and four characters of two bytes: the two read as 8-bit are widened too,
  // since one string is written with one character size.
  EXPECT_EQ(s.TotalSize(), 2 + 1 + 8);
  EXPECT_EQ(Written(s), (TBytes{4, 0, 1, 'a', 0, 'b', 0, 'c', 0, 0x3A, 0x04}));
}

// The option byte 0 of the CONTINUE applies to reading `q` alone. It must not make the whole
// string narrow again, because U+043A does not fit in a byte.
TEST(TExcelString, WideStartAndNarrowContinuationStaysWide) {
  const TBytes image = Concat(
      {RecordImage(0x00FC, {2, 0, 0x01, 0x3A, 0x04}), RecordImage(BiffId::kContinue, {0x00, 'q'})});
  const TExcelString s = ReadOne(image, 2, true);
  EXPECT_EQ(s.Value, u"\u043Aq");
  EXPECT_EQ(s.CharSize(), 2);
}

// Only characters get a new option byte after a break. Here the run is split as 0, 0 | 3, 0 and
// the far-east block as 0x77 | 0x88; taking an option byte would swallow the 3 or the 0x88.
TEST(TExcelString, RunsAndFarEastDataContinueWithoutAnOptionByte) {
  const TBytes image = Concat({RecordImage(0x00FC, {2, 0, 0x0C, 1, 0, 2, 0, 0, 0, 'h', 'i', 0, 0}),
                               RecordImage(BiffId::kContinue, {3, 0, 0x77}),
                               RecordImage(BiffId::kContinue, {0x88})});
  const TExcelString s = ReadOne(image, 2, true);
  EXPECT_EQ(s.Value, u"hi");
  EXPECT_EQ(s.RichTextRuns, (TBytes{0, 0, 3, 0}));
  EXPECT_EQ(s.FarInfo, (TBytes{0x77, 0x88}));
  EXPECT_EQ(Written(s), (TBytes{2, 0, 0x0C, 1, 0, 2, 0, 0, 0, 'h', 'i', 0, 0, 3, 0, 0x77, 0x88}));
}

TEST(TExcelString, TextOnlyReadStopsAfterTheCharacters) {
  int32_t end = 0;
  const TExcelString s =
      ReadOne(RecordImage(0x00FC, {2, 0, 0x0C, 1, 0, 2, 0, 0, 0, 'h', 'i', 0, 0, 3, 0, 7, 7}), 2,
              false, &end);
  // 2 (count) + 1 (options) + 2 (run count) + 4 (far-east size) + 2 characters. The position is
  // left at the runs, not behind them, so a caller cannot take it as the end of the string.
  EXPECT_EQ(end, 11);
  EXPECT_EQ(s.Value, u"hi");
  // The string holds only text, so it writes as plain text rather than announcing lost runs.
  EXPECT_FALSE(s.HasRichText());
  EXPECT_FALSE(s.HasFarInfo());
  EXPECT_EQ(Written(s), (TBytes{2, 0, 0, 'h', 'i'}));
}

TEST(TExcelString, EmptyLabelWithoutOptionByteOnlyInAnEightByteRecord) {
  // LABEL body: row, column, XF, then a zero count and nothing else.
  TBytes label{1, 0, 2, 0, 15, 0, 0, 0};
  auto head = RecordFromImage(RecordImage(BiffId::kLabel, label));
  TxBaseRecord* record = head.get();
  // The count starts after three two-byte fields. Reading it moves to 8, the end of the body,
  // where no option byte is left to read.
  int32_t pos = 6;
  TExcelString s = TExcelString::Create(2, record, pos, false);
  EXPECT_TRUE(s.IsNull());
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(s.Hash, 0);

  label.push_back(0x01);
  head = RecordFromImage(RecordImage(BiffId::kLabel, label));
  // The assignment to `head` destroyed the first chain, so the old pointer must be fetched anew,
  // and the position goes back to the count.
  record = head.get();
  pos = 6;
  s = TExcelString::Create(2, record, pos, false);
  EXPECT_EQ(pos, 9);
  EXPECT_EQ(s.OptionFlags, 1);
}

TEST(TExcelString, HostileLengthsRaiseRecordError) {
  struct TCase {
    const char* Name;
    TBytes Image;
  };
  // Each length promises more than the chain holds: 0xFFFF runs would need 262140 bytes, and a
  // far-east size of 0x80000000 turns negative in a signed 32-bit integer.
  const TCase cases[] = {
      {"count only", RecordImage(0x00FC, {5})},
      {"characters missing", RecordImage(0x00FC, {5, 0, 0, 'a', 'b'})},
      {"run count missing", RecordImage(0x00FC, {1, 0, 0x08, 1})},
      {"runs missing", RecordImage(0x00FC, {1, 0, 0x08, 0xFF, 0xFF, 'a'})},
      {"far-east size at 2^31", RecordImage(0x00FC, {1, 0, 0x04, 0, 0, 0, 0x80, 'a'})},
      {"far-east larger than the data",
       RecordImage(0x00FC, {1, 0, 0x04, 0xFF, 0xFF, 0xFF, 0x7F, 'a'})},
      {"continuation without option byte",
       Concat({RecordImage(0x00FC, {3, 0, 0, 'a'}), RecordImage(BiffId::kContinue, {})})},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(XlsErrorOf([&] { ReadOne(c.Image, 2, true); }), 14) << c.Name;
  }
}

TEST(TExcelString, ReadErrorsNameTheRecordAndTheOffset) {
  const TBytes image = Concat(
      {RecordImage(0x00FC, {5, 0, 0, 'a', 'b'}), RecordImage(BiffId::kContinue, {0x00, 'c'})});
  try {
    ReadOne(image, 2, true);
    FAIL() << "the characters run past the chain";
  } catch (const EXlsRecordError& e) {
    EXPECT_EQ(e.ErrorCode(), 14);
    EXPECT_STREQ(e.what(), "Error reading record");
    EXPECT_EQ(e.RecordId(), BiffId::kContinue);
    // The offset counts within the record where the data ran out: the CONTINUE body holds its
    // option byte and `c`, so the fourth character is missed at 2.
    EXPECT_EQ(e.Offset(), 2);
  }
}

TEST(TExcelString, BuildingChoosesTheNarrowestFormAndChecksShortCounts) {
  // A one-byte count reaches 255, so 256 characters need the two-byte count. The null workbook is
  // enough here because no runs have to be turned into font indexes.
  TExcelString s = TExcelString::Create(nullptr, 1, UString(255, u'x'), {}, false);
  EXPECT_EQ(s.TotalSize(), 1 + 1 + 255);
  EXPECT_EQ(XlsErrorOf([] { TExcelString::Create(nullptr, 1, UString(256, u'x'), {}, false); }),
            15);
  EXPECT_NO_THROW(TExcelString::Create(nullptr, 2, UString(256, u'x'), {}, false));

  // U+00E9 still fits in one byte, so the narrow form is chosen unless the last argument forces
  // the wide one; U+0150 needs two bytes whatever that argument says.
  s = TExcelString::Create(nullptr, 2, u"caf\u00E9", {}, false);
  EXPECT_EQ(s.OptionFlags, 0);
  s = TExcelString::Create(nullptr, 2, u"caf\u00E9", {}, true);
  EXPECT_EQ(s.OptionFlags, 1);
  s = TExcelString::Create(nullptr, 2, u"ca\u0150", {}, false);
  EXPECT_EQ(s.OptionFlags, 1);
  EXPECT_EQ(Written(s), (TBytes{3, 0, 1, 'c', 0, 'a', 0, 0x50, 0x01}));
}

TEST(TExcelString, RunsBecomeFontIndexesOfTheWorkbook) {
  TFakeExcelFile workbook;
  workbook.Fonts = {TVzFont::Create(), TVzFont::Create(), TVzFont::Create(), TVzFont::Create()};
  TVzFont bold = TVzFont::Create();
  bold.Style = bold.Style.With(TVzFontStyle::Bold);
  const TRTFRun runs[] = {TRTFRun::Create(2, bold)};
  const TExcelString s = TExcelString::Create(&workbook, 2, u"abcd", runs, false);
  ASSERT_TRUE(s.HasRichText());
  EXPECT_EQ(s.RichTextRunsSize, 4);
  const TBytes out = Written(s);
  // Count, options, run count, four narrow characters and one run of four bytes: 13 in all, so the
  // run starts at 9.
  ASSERT_EQ(out.size(), 2u + 1 + 2 + 4 + 4);
  EXPECT_EQ(out[3], 1);  // one run
  EXPECT_EQ(out[9], 2);  // first character of the run
  EXPECT_EQ(TExcelString::Create(&workbook, 2, u"abcd", {}, false).OptionFlags, 0);
}

TEST(TExcelString, EqualityComparesRunsButHashesOnlyTheText) {
  const TExcelString plain =
      ReadOne(RecordImage(0x00FC, {2, 0, 0x08, 1, 0, 'h', 'i', 1, 0, 5, 0}), 2, true);
  const TExcelString other =
      ReadOne(RecordImage(0x00FC, {2, 0, 0x08, 1, 0, 'h', 'i', 1, 0, 6, 0}), 2, true);
  // The runs differ only in their second word, 5 against 6. Equal strings must share a hash, but
  // the reverse need not hold, so hashing the text alone is enough. The width of the count field
  // plays no part in equality, as the last check shows.
  EXPECT_FALSE(plain == other);
  EXPECT_EQ(plain.GetHashCode(), other.GetHashCode());
  EXPECT_TRUE(plain ==
              ReadOne(RecordImage(0x00FC, {2, 0x08, 1, 0, 'h', 'i', 1, 0, 5, 0}), 1, true));
}

TEST(TExcelString, WritingRefusesCharactersItsWidthCannotHold) {
  TExcelString s = TExcelString::Create(nullptr, 2, u"ab", {}, false);
  // Changing the text directly leaves the options chosen by Create at 0, and as a single byte
  // U+0100 would be cut to 0.
  s.Value = u"a\u0100";
  // Larger than the 5 bytes needed, so the error comes from the character and not from the room.
  TBytes out(8);
  EXPECT_EQ(XlsErrorOf([&] { s.CopyToPtr(out, 0); }), 15);
  TBytes tooSmall(2);
  EXPECT_THROW(s.CopyToPtr(tooSmall, 0), EVivuZedException);
}

}  // namespace
