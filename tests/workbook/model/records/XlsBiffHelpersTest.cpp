/*
 * Checks the helpers beneath the record classes: limits of rows, columns and formats, word
 * arithmetic, reading across continuation chains, string decoding and recognition of formula
 * tokens. The readers take the current record and position by reference and move both along the
 * chain, so one read can follow another. Failures are mostly compared by error code, with 14 for
 * data that ends too early. Several string helpers return the announced size even when fewer
 * characters are present.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

struct TXlsFailure {
  // Stays -1 when the action raises nothing, which sets success apart from error code 0.
  int32_t Code = -1;
  std::string Message;
};

// Only adapter exceptions are turned into a result; any other type passes through and fails the
// test.
TXlsFailure XlsFailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return {e.ErrorCode(), e.what()};
  }
  return {};
}

// Only the last row and column are translated: 65535 stands for 1048575 and 255 for 16383, so
// references to the whole sheet keep their meaning. Neighbours such as 65534 stay as they are.
TEST(Biff8Utils, RowsAndColumnsMapBetweenModelAndFileLimits) {
  EXPECT_EQ(Biff8Utils::ExpandBiff8Row(65535), 1048575);
  EXPECT_EQ(Biff8Utils::ExpandBiff8Row(65534), 65534);
  EXPECT_EQ(Biff8Utils::ExpandBiff8Col(255), 16383);
  EXPECT_EQ(Biff8Utils::CheckAndContractBiff8Row(1048575), 65535);
  EXPECT_EQ(Biff8Utils::CheckAndContractBiff8Col(16383), 255);
  EXPECT_EQ(Biff8Utils::CheckAndContractBiff8Row(12), 12);

  // Index 65536 lies between the file limit and the last model row, so it cannot be stored. The
  // message counts from one, hence 65537 rows against a limit of 65536.
  const TXlsFailure row = XlsFailureOf([] { Biff8Utils::CheckAndContractBiff8Row(65536); });
  EXPECT_EQ(row.Code, 49);
  EXPECT_NE(row.Message.find("Too many rows (65537)"), std::string::npos) << row.Message;
  EXPECT_NE(row.Message.find("is 65536."), std::string::npos) << row.Message;
  EXPECT_EQ(XlsFailureOf([] { Biff8Utils::CheckCol(256); }).Code, 50);
  EXPECT_EQ(XlsFailureOf([] { Biff8Utils::CheckRow(-1); }).Code, 49);
}

TEST(Biff8Utils, RelativeOffsetsStopOneShortOfTheTypeLimit) {
  // Negative offsets are stored in two's complement: -32768 becomes 0x8000, and -1 in a column
  // becomes 0xFF. At the positive end 32767 and 127 are already refused.
  EXPECT_EQ(Biff8Utils::CheckAndContractRelativeBiff8Row(-32768), 0x8000);
  EXPECT_EQ(Biff8Utils::CheckAndContractRelativeBiff8Row(32766), 32766);
  EXPECT_EQ(XlsFailureOf([] { Biff8Utils::CheckAndContractRelativeBiff8Row(32767); }).Code, 49);
  EXPECT_EQ(Biff8Utils::CheckAndContractRelativeBiff8Col(-1), 0xFF);
  EXPECT_EQ(XlsFailureOf([] { Biff8Utils::CheckAndContractRelativeBiff8Col(127); }).Code, 50);
}

TEST(Biff8Utils, XfNumbersAndChartIndexesStayInRange) {
  EXPECT_NO_THROW(Biff8Utils::CheckXF(4000));
  EXPECT_EQ(XlsFailureOf([] { Biff8Utils::CheckXF(4001); }).Code, 74);
  int32_t a = -3, b = 7;
  // Both arguments are changed in place. An index outside the range is moved to the nearer limit,
  // 0 or 4000, and the second value is reset to 0 in either case.
  Biff8Utils::CheckChart(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  a = 5000;
  b = 7;
  Biff8Utils::CheckChart(a, b);
  EXPECT_EQ(a, 4000);
  EXPECT_EQ(b, 0);
}

TEST(BitOpsXls, IncWordRaisesTheCallersErrorOutsideTheRange) {
  TBytes data{0xFE, 0xFF};
  // The word is 65534, so adding 2 gives 65536, above the maximum of 65535; the message shows it
  // counted from one. The data must stay unchanged after the error.
  const TXlsFailure f = XlsFailureOf([&] { BitOpsXls::IncWord(data, 0, 2, 65535, 49); });
  EXPECT_EQ(f.Code, 49);
  EXPECT_NE(f.Message.find("(65537)"), std::string::npos) << f.Message;
  EXPECT_EQ(data, (TBytes{0xFE, 0xFF}));
  BitOpsXls::IncWord(data, 0, 1, 65535, 49);
  EXPECT_EQ(data, (TBytes{0xFF, 0xFF}));
  int32_t v = 3;
  // This overload works on an integer: 3 - 4 = -1 falls below zero, and the error code passed by
  // the caller comes back.
  EXPECT_EQ(XlsFailureOf([&] { BitOpsXls::IncWord(v, -4, 100, 50); }).Code, 50);
  // Only one byte is left at offset 1, so this is reported as a data error and not with the
  // caller's code 49.
  EXPECT_EQ(XlsFailureOf([&] { BitOpsXls::IncWord(data, 1, 1, 65535, 49); }).Code, 14);
}

TEST(BitOpsXls, ReadMemFollowsTheChainAndStopsAtItsEnd) {
  auto head =
      RecordFromImage(Concat({RecordImage(0x00FC, {1, 2, 3}), RecordImage(BiffId::kContinue, {}),
                              RecordImage(BiffId::kContinue, {4, 5})}));
  TxBaseRecord* record = head.get();
  // Starting at 1 skips the first byte. The read takes 2 and 3, passes over the empty continuation
  // and ends behind 4 and 5, so the record now points to the last link and the position is 2.
  int32_t pos = 1;
  TBytes got(4);
  BitOpsXls::ReadMem(record, pos, got);
  EXPECT_EQ(got, (TBytes{2, 3, 4, 5}));
  EXPECT_EQ(record, head->Continue->Continue.get());
  EXPECT_EQ(pos, 2);
  TBytes more(1);
  EXPECT_EQ(XlsFailureOf([&] { BitOpsXls::ReadMem(record, pos, more); }).Code, 14);
}

// Hands out queued records, as the stream loader would.
class TQueueSource : public IRecordSource {
 public:
  std::deque<std::unique_ptr<TxBaseRecord>> Records;
  // Moves the ownership of the front record to the caller; null means that nothing is left.
  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override {
    if (Records.empty()) return nullptr;
    auto r = std::move(Records.front());
    Records.pop_front();
    return r;
  }
};

TEST(BitOpsXls, ReadMemLoadsFurtherRecordsOfTheSameIdAndSkipsPictureHeaders) {
  // Fourteen filler bytes precede the payload 7, 8. None of them may appear in the result, which
  // shows that the reader skips them in each further record.
  TBytes picture(14, 0xEE);
  picture.push_back(7);
  picture.push_back(8);
  TQueueSource source;
  source.Records.push_back(std::make_unique<TxBaseRecord>(BiffId::kHfPicture, picture));
  TxBaseRecord head(BiffId::kHfPicture, TBytes{5, 6});
  TxBaseRecord* record = &head;
  int32_t pos = 0;
  TBytes got(4);
  BitOpsXls::ReadMem(record, pos, got.data(), 0, 4, &source);
  EXPECT_EQ(got, (TBytes{5, 6, 7, 8}));
  // The loaded record is attached to the head as a continuation, so it now counts in the size: 2
  // bytes of the head and all 16 of the new one, skipped bytes included.
  ASSERT_NE(head.Continue, nullptr);
  EXPECT_EQ(head.TotalSizeNoHeaders(), 2 + 16);

  // A following record with another id does not continue the data, so the read fails as at the end
  // of a chain.
  source.Records.push_back(std::make_unique<TxBaseRecord>(0x0001, TBytes{1}));
  EXPECT_EQ(XlsFailureOf([&] { BitOpsXls::ReadMem(record, pos, got.data(), 0, 1, &source); }).Code,
            14);
}

TEST(StrOps, StringSizesCountHeaderCharactersRunsAndFarEastData) {
  // With false the length is one byte: 1 + 1 option byte + 3 characters = 5. With true it is a
  // word, and option bit 1 doubles the characters: 2 + 1 + 6 = 9.
  EXPECT_EQ(StrOps::GetStrLen(false, TBytes{3, 0, 'a', 'b', 'c'}, 0, false, 0), 5);
  EXPECT_EQ(StrOps::GetStrLen(true, TBytes{3, 0, 1, 'a', 0}, 0, false, 0), 9);
  // rich (2 runs) and far-east (5 bytes): 2 + 1 + 2 + 4 + 3 + 8 + 5
  EXPECT_EQ(StrOps::GetStrLen(true, TBytes{3, 0, 0x0C, 2, 0, 5, 0, 0, 0}, 0, false, 0), 25);
  // The length 4 is given by the caller, so the string at offset 1 begins with its option byte: 1
  // + 4 = 5.
  EXPECT_EQ(StrOps::GetStrLen(false, TBytes{9, 0}, 1, true, 4), 5);
  // Flag 0x08 announces a run count, but the data ends before it.
  EXPECT_EQ(XlsFailureOf([] {
              StrOps::GetStrLen(true, TBytes{3, 0, 0x08}, 0, false, 0);
            }).Code,
            14);
}

TEST(StrOps, SimpleStringsDecodeWhatTheDataHolds) {
  UString text;
  EXPECT_EQ(StrOps::GetSimpleString(false, TBytes{3, 0, 'a', 'b', 'c'}, 0, false, 0, text), 5);
  EXPECT_EQ(text, u"abc");
  EXPECT_EQ(StrOps::GetSimpleString(true, TBytes{2, 0, 1, 0x3A, 0x04, 'x', 0}, 0, false, 0, text),
            7);
  EXPECT_EQ(text, u"\u043Ax");
  EXPECT_EQ(StrOps::GetSimpleString(false, TBytes{3}, 0, false, 0, text), 1);
  EXPECT_EQ(text, u"");
  // Five characters are announced and two are present. The text gets those two, while the returned
  // size stays 1 + 1 + 5 = 7, so it may exceed the data.
  EXPECT_EQ(StrOps::GetSimpleString(false, TBytes{5, 0, 'a', 0xE9}, 0, false, 0, text), 7);
  EXPECT_EQ(text, u"a\u00E9");
}

TEST(StrOps, CharactersSplitOverAContinuationTakeItsWidth) {
  // A continuation that splits the characters begins with its own option byte; 1 makes the rest
  // two bytes wide although the string began with one.
  TBytes wide{0x01};
  for (char c : std::string("efghij")) {
    wide.push_back(static_cast<uint8_t>(c));
    wide.push_back(0);
  }
  auto head = RecordFromImage(
      Concat({RecordImage(0x00FC, {'a', 'b', 'c', 'd'}), RecordImage(BiffId::kContinue, wide)}));
  TxBaseRecord* record = head.get();
  int32_t pos = 0;
  UString text;
  uint8_t options = 0;
  StrOps::ReadStr(record, pos, text, 10, options, 0);
  EXPECT_EQ(text, u"abcdefghij");
  EXPECT_EQ(options & 1, 1);
  // One option byte and six wide characters: 1 + 12.
  EXPECT_EQ(pos, 13);
}

TEST(StrOps, HostileCharacterDataRaisesRecordError) {
  struct TCase {
    const char* Name;
    TBytes Image;
    int32_t Count;
    uint8_t Flags;
  };
  // Two wide characters need four bytes and the second case has three. In the last case the
  // continuation cannot tell the width of the remaining character.
  const TCase cases[] = {
      {"runs past the chain", RecordImage(0x00FC, {'a', 'b'}), 3, 0},
      {"half a wide character", RecordImage(0x00FC, {'a', 0, 'b'}), 2, 1},
      {"empty continuation without option byte",
       Concat({RecordImage(0x00FC, {'a'}), RecordImage(BiffId::kContinue, {})}), 2, 0},
  };
  for (const TCase& c : cases) {
    auto head = RecordFromImage(c.Image);
    TxBaseRecord* record = head.get();
    int32_t pos = 0;
    UString text;
    uint8_t options = c.Flags;
    EXPECT_EQ(
        XlsFailureOf([&] { StrOps::ReadStr(record, pos, text, c.Count, options, c.Flags); }).Code,
        14)
        << c.Name;
  }
}

TEST(StrOps, CompressingStopsOrSubstitutesAboveLatin1) {
  TBytes dest(3, 0);
  EXPECT_TRUE(StrOps::CompressUnicode(u"a\u00FFb", dest, 0));
  EXPECT_EQ(dest, (TBytes{'a', 0xFF, 'b'}));
  dest.assign(3, 0);
  EXPECT_FALSE(StrOps::CompressUnicode(u"a\u0100b", dest, 0));
  // The strict form stops at U+0100, leaving the later bytes untouched. The lenient form writes a
  // question mark and goes on, but also returns false to report the loss.
  EXPECT_EQ(dest, (TBytes{'a', 0, 0}));
  EXPECT_FALSE(StrOps::CompressBestUnicode(u"a\u0100b", dest, 0));
  EXPECT_EQ(dest, (TBytes{'a', '?', 'b'}));
  EXPECT_TRUE(StrOps::IsWide(u"\u0100"));
  EXPECT_FALSE(StrOps::IsWide(u"\u00FF"));
  EXPECT_THROW(StrOps::CompressUnicode(u"abcd", dest, 0), EVivuZedException);
  UString text;
  // Five characters are requested, but the result ends with the two bytes available.
  StrOps::UnCompressUnicode(TBytes{'x', 0xE9}, 0, 5, text);
  EXPECT_EQ(text, u"x\u00E9");
}

TEST(StrOps, Biff5StringsBecomeBiff8StringsBehindTheKeptBytes) {
  const TEncoding cp1252 = TEncoding::Default();
  UString text;
  StrOps::GetBiff5String(false, TBytes{2, 0x80, 'a'}, 0, &cp1252, text);
  EXPECT_EQ(text, u"\u20ACa");
  const TBytes biff8 =
      StrOps::GetBiff8StringFromBiff5(false, TBytes{9, 9, 2, 'h', 'i'}, 2, &cp1252);
  // The two bytes before the offset are kept as they are. The length byte 2 grows to the word 2,
  // 0, an option byte 0 for narrow characters follows, and then the text.
  EXPECT_EQ(biff8, (TBytes{9, 9, 2, 0, 0, 'h', 'i'}));
  EXPECT_TRUE(StrOps::GetBiff8StringFromBiff5(false, TBytes{}, 0, &cp1252).empty());
}

// 0x24, 0x44 and 0x64 are one token in its three classes, 0x20 apart. A range check would not do:
// 0x2D is accepted, but its neighbour 0x2E is not.
TEST(XlsTokens, ReferenceOperandsAreRecognisedInEveryClass) {
  for (int32_t token : {0x24, 0x44, 0x64, 0x20, 0x23, 0x2D, 0x3A, 0x5B, 0x7D}) {
    EXPECT_TRUE(XlsTokens::Is_tk_Operand(token)) << std::hex << token;
  }
  for (int32_t token : {0x1E, 0x7E, 0x21, 0x26, 0x2E, 0x38, 0x3E, 0x01}) {
    EXPECT_FALSE(XlsTokens::Is_tk_Operand(token)) << std::hex << token;
  }
}

}  // namespace
