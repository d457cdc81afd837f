/*
 * Exercises byte helpers: little-endian access at an offset, block comparison, stream transfer and
 * embedded resources. RaisedCode turns an engine exception into its number, so the tests can tell
 * a read past the end of the data (100) from a range outside a buffer (0). Stream shortages are
 * checked as EReadError instead. TTrickleStream delivers data in small pieces, which shows whether
 * a read loops until its buffer is full.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "tests/support/TestPaths.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzMessages.h"

namespace {

// The message number of the engine exception `fn` raises, or -1 when it raises none.
template <typename Fn>
int32_t RaisedCode(Fn fn) {
  // Only engine exceptions are turned into a number; another type passes through and fails the
  // test.
  try {
    fn();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  // Zero is a number the range checks really raise, so "none" needs a value of its own.
  return -1;
}

// A stream that hands out at most `chunk` bytes per read, as pipes and sockets do.
class TTrickleStream : public rtl::TMemoryStream {
 public:
  TTrickleStream(TBytes bytes, size_t chunk)
      : rtl::TMemoryStream(std::move(bytes)), chunk_(chunk) {}
  size_t Read(std::span<uint8_t> buffer) override {
    // The minimum keeps the count within the buffer, which std::span::first requires.
    return rtl::TMemoryStream::Read(buffer.first(std::min(buffer.size(), chunk_)));
  }

 private:
  size_t chunk_;
};

TEST(VzBytes, ReadsAndWritesLittleEndianValues) {
  const TBytes data = {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(BitOps::GetWord(data, 0), 0x1234);
  // The same four 0xFF bytes read as -1 when signed and as 4294967295 when unsigned.
  EXPECT_EQ(BitOps::GetInt32(data, 2), -1);
  EXPECT_EQ(BitOps::GetCardinal(data, 2), 4294967295);
  EXPECT_EQ(BitConverter::ToInt16(data, 2), -1);
  EXPECT_EQ(BitConverter::ToUInt16(data, 0), 0x1234);

  TBytes out(4);
  // Values too wide for the field lose their high bits: 0x100000001 is stored as 1. Adding 0xFF
  // then gives 0x100, and SetWord keeps 0xABCD of 0x1ABCD without touching the first two bytes.
  BitOps::SetCardinal(out, 0, 0x1'0000'0001);
  EXPECT_EQ(out, (TBytes{1, 0, 0, 0}));
  BitOps::IncCardinal(out, 0, 0xFF);
  EXPECT_EQ(BitOps::GetCardinal(out, 0), 0x100);
  BitOps::SetWord(out, 2, 0x1ABCD);
  EXPECT_EQ(out, (TBytes{0, 1, 0xCD, 0xAB}));
  EXPECT_EQ(BitConverter::GetBytes(int16_t{-2}), (TBytes{0xFE, 0xFF}));
  EXPECT_EQ(BitConverter::ToDouble(BitConverter::GetBytes(1.5), 0), 1.5);
  EXPECT_EQ(BitConverter::ToInt64(BitConverter::GetBytes(int64_t{-3}), 0), -3);
}

TEST(VzBytes, ReadsPastTheEndRaiseTheEngineError) {
  const TBytes data = {1, 2, 3};
  EXPECT_EQ(RaisedCode([&] { BitOps::GetCardinal(data, 0); }), 100);
  EXPECT_EQ(RaisedCode([&] { BitOps::GetWord(data, 2); }), 100);
  EXPECT_EQ(RaisedCode([&] { BitOps::GetWord(data, -1); }), 100);
  EXPECT_EQ(RaisedCode([&] { BitConverter::ToDouble(data, 0); }), 100);
  // Adding the size of the value to INT64_MAX would overflow, so the bounds check has to hold
  // without relying on that sum.
  EXPECT_EQ(RaisedCode([&] { BitConverter::ToInt32(data, INT64_MAX); }), 100);
  try {
    BitOps::GetCardinal(data, 1);
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.Message(), u"End of stream reached with 2 bytes left to read");
  }
  TBytes out(3);
  EXPECT_EQ(RaisedCode([&] { BitOps::SetCardinal(out, 0, 1); }), 0);
  EXPECT_EQ(RaisedCode([&] { ValueArray_Copy(data, 1, out, 0, 3); }), 0);
  EXPECT_EQ(RaisedCode([&] { ValueArray_Copy(data, 0, out, 2, 2); }), 0);
  EXPECT_EQ(out, (TBytes{0, 0, 0}));  // nothing half-written
}

TEST(VzBytes, ByteReaderWalksAndStopsAtTheEnd) {
  const TBytes data = {0x09, 0x08, 0x10, 0, 0, 0, 0xAA};
  TVzByteReader reader(data);
  EXPECT_EQ(reader.ReadU16(), 0x0809);
  EXPECT_EQ(reader.ReadU32(), 0x10u);
  EXPECT_EQ(reader.Remaining(), 1u);
  // A failed read must not move the position: one byte is left, two are asked for, and the next
  // ReadU8 still gets 0xAA.
  EXPECT_EQ(RaisedCode([&] { reader.ReadU16(); }), 100);
  EXPECT_EQ(reader.ReadU8(), 0xAA);
  EXPECT_EQ(RaisedCode([&] { reader.ReadBytes(SIZE_MAX); }), 100);
}

TEST(VzBytes, SmallBitHelpers) {
  // The arguments are value, increment, maximum and minimum: 5 + 10 = 15 is cut to 12, and 5 - 10
  // = -5 is raised to 0. INT32_MAX + 1 must be cut too, without wrapping to a negative number.
  EXPECT_EQ(BitOps::GetIncMaxMin(5, 10, 12, 0), 12);
  EXPECT_EQ(BitOps::GetIncMaxMin(5, -10, 12, 0), 0);
  EXPECT_EQ(BitOps::GetIncMaxMin(INT32_MAX, 1, INT32_MAX, 0), INT32_MAX);
  // The first flag is bit 0, so true, false, true gives 1 + 4 = 5.
  EXPECT_EQ(BitOps::GetBool({true, false, true}), 5);
  EXPECT_EQ(BitOps::BoolToBit(true, 3), 8);
  EXPECT_EQ(BitOps::BoolToBit(false, 3), 0);
  TBytes big = {0xFF, 0xFF, 0xFF, 0xFF};
  BitOps::IncCardinal(big, 0, 1);  // the 64-bit sum fits; the low 32 bits are written
  EXPECT_EQ(BitOps::GetCardinal(big, 0), 0);
}

TEST(VzBytes, OrdersAndComparesBlocks) {
  const uint8_t ff[] = {0xFF};
  const uint8_t zeros[] = {0, 0};
  // Length decides before content: one byte 0xFF sorts before two zero bytes. A null pointer with
  // length 0 counts as an empty block. CompareArray keeps the same order and treats bytes as
  // unsigned, so 0x80 is above 0x7F.
  EXPECT_EQ(BitOps::CompareMemOrdinal(ff, 1, zeros, 2), -1);
  EXPECT_EQ(BitOps::CompareMemOrdinal(zeros, 2, ff, 1), 1);
  EXPECT_EQ(BitOps::CompareMemOrdinal(nullptr, 0, zeros, 0), 0);
  EXPECT_EQ(BitOps::CompareMemOrdinal(nullptr, 0, zeros, 2), -1);
  EXPECT_EQ(BitOps::CompareMemOrdinal(ff, 1, nullptr, 0), 1);
  EXPECT_EQ(VzUtils::CompareArray(TBytes{}, TBytes{}), 0);
  EXPECT_EQ(VzUtils::CompareArray(TBytes{}, TBytes{0}), -1);
  EXPECT_EQ(VzUtils::CompareArray(TBytes{9}, TBytes{1, 1}), -1);
  EXPECT_EQ(VzUtils::CompareArray(TBytes{1, 0x80}, TBytes{1, 0x7F}), 1);
  const std::array<UString, 2> ab = {u"a", u"b"}, ac = {u"a", u"c"};
  EXPECT_EQ(VzUtils::CompareArray(std::span<const UString>(ab), std::span<const UString>(ac)), -1);
  const TBytes abc = {1, 2, 3};
  // Only two bytes from index 1 on each side are compared, so the differing first bytes, 1 and 0,
  // do not matter.
  EXPECT_TRUE(VzUtils::CompareMem(abc, 1, TBytes{0, 2, 3}, 1, 2));
  EXPECT_FALSE(VzUtils::CompareMem(abc, 2, TBytes{2, 3}, 0, 2));  // `a` too short
  EXPECT_TRUE(BitOps::CompareMem(TBytes{2, 3}, abc, 1));
  EXPECT_FALSE(BitOps::CompareMem(TBytes{2, 3}, abc, 2));
  EXPECT_TRUE(SameBytes(TBytes{}, TBytes{}));
}

TEST(VzBytes, StreamReadsInsistOrReportShortReads) {
  TTrickleStream trickle(TBytes{1, 2, 3, 4, 5}, 2);
  TBytes buffer(6);
  Sh::Read(trickle, buffer, 1, 5);  // gathers the bytes over three reads
  EXPECT_EQ(buffer, (TBytes{0, 1, 2, 3, 4, 5}));

  rtl::TMemoryStream empty;
  TBytes four(4);
  try {
    // Passing false accepts a short read but not an empty one: 0 of 4 bytes raises here, while the
    // one-byte stream further down is accepted.
    Sh::Read(empty, four, 0, 4, false);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "End of stream reached with 4 bytes left to read");
  }
  EXPECT_THROW(StreamReadAll(empty, four), EReadError);
  // The stream is empty as well, yet the range error is what comes out, so the buffer range (2 + 4
  // > 4) is checked before reading.
  EXPECT_EQ(RaisedCode([&] { Sh::Read(empty, four, 2, 4); }), 0);  // outside the buffer

  TTrickleStream shortOne(TBytes{7}, 8);
  Sh::Read(shortOne, four, 0, 4, false);  // a short read is accepted as it comes
  EXPECT_EQ(four[0], 7);
}

TEST(VzBytes, StreamWritesAndCopies) {
  rtl::TMemoryStream out;
  Sh::Write32(out, 0x0A0B0C0D);
  Sh::WriteByte(out, 0xEE);
  Stream_WriteByte(out, 0xEF);
  Sh::Write(out, TBytes{1, 2, 3}, 1, 2);
  EXPECT_EQ(out.Bytes(), (TBytes{0x0D, 0x0C, 0x0B, 0x0A, 0xEE, 0xEF, 2, 3}));

  // A copy in blocks of 4096 bytes, for example, would end on a partial one: 10000 = 2 * 4096 +
  // 1808.
  TBytes big(10000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  auto source = TMemoryStream_Create(big);
  rtl::TMemoryStream copy;
  Sh::CopyStream(*source, copy);
  EXPECT_EQ(copy.Bytes(), big);
  rtl::TMemoryStream none;
  rtl::TMemoryStream untouched;
  Sh::CopyStream(none, untouched);
  EXPECT_TRUE(untouched.Bytes().empty());

  auto part = TMemoryStream_Create(big, 3, 4);
  EXPECT_EQ(part->Position(), 0u);
  EXPECT_EQ(TMemoryStream_ToArray(*part), TBytes(big.begin() + 3, big.begin() + 7));
  // The range is checked against the source: 9998 + 4 = 10002 exceeds 10000.
  EXPECT_EQ(RaisedCode([&] { TMemoryStream_Create(big, 9998, 4); }), 0);
}

TEST(VzBytes, ResourcesAreFoundByTheirUnderscoredName) {
  // Static storage keeps the bytes alive for as long as the registry may refer to them.
  static const uint8_t kBytes[] = {'P', 'K', 3, 4};
  TVzResources::Register(u"EmptyEncryptedFile_xlsx", kBytes);
  auto stream = GetResourceStream(u"EmptyEncryptedFile.xlsx");
  TBytes read(4);
  StreamReadAll(*stream, read);
  EXPECT_EQ(read, TBytes(std::begin(kBytes), std::end(kBytes)));
  EXPECT_THROW(stream->Write(TBytes{1}), EWriteError);
  EXPECT_THROW(GetResourceStream(u"Missing.xls"), EResNotFound);
  // The registry is shared by the whole process, so the entry is removed here; the lookup after it
  // confirms that.
  TVzResources::ResetForTests();
  EXPECT_THROW(GetResourceStream(u"EmptyEncryptedFile.xlsx"), EResNotFound);
}

TEST(VzBytes, DeletingAMissingFileIsQuiet) {
  const auto path = testing_paths::UniqueTempPath("vzbytes_delete_probe", ".tmp");
  // The unnamed stream closes the file at the end of this statement; some platforms refuse to
  // delete a file that is still open.
  std::ofstream(path) << "x";
  TFFile::Delete(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  TFFile::Delete(path);
}

}  // namespace
