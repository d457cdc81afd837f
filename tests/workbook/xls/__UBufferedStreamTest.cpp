/*
 * Checks the buffered reader and writer against streams in memory. The reader is wrapped around a
 * spy that counts calls, to show that position and size come from the reader's own record. The
 * writer tests look at the target after an inner block has ended, because buffered bytes may reach
 * it only when the writer is destroyed.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "workbook/xls/__UBufferedStream.h"

namespace {

/// A memory stream that counts how often its position and seek are used.
class TSpyStream : public rtl::TStream {
 public:
  explicit TSpyStream(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
  size_t Read(std::span<uint8_t> buffer) override { return inner_.Read(buffer); }
  void Write(std::span<const uint8_t> bytes) override { inner_.Write(bytes); }
  uint64_t Position() const override {
    ++positionCalls;
    return inner_.Position();
  }
  void Seek(uint64_t position) override {
    ++seekCalls;
    inner_.Seek(position);
  }
  uint64_t Size() const override {
    ++sizeCalls;
    return inner_.Size();
  }
  const std::vector<uint8_t>& Bytes() const { return inner_.Bytes(); }
  // Mutable because Position and Size are const yet have to count their calls.
  mutable int positionCalls = 0;
  mutable int seekCalls = 0;
  mutable int sizeCalls = 0;

 private:
  rtl::TMemoryStream inner_;
};

// Each byte equals its index plus `first`, wrapping after 255, so a value read tells where it came
// from.
std::vector<uint8_t> Iota(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(BufferedReadStream, KeepsPositionAndSizeWithoutAskingTheWrappedStream) {
  TSpyStream spy(Iota(200));
  // The reader has to start from where the wrapped stream stands, here 10, not from 0.
  spy.Seek(10);
  TBufferedReadStream reader(spy);
  // Calls made while constructing the reader are allowed, so counting starts afterwards.
  spy.positionCalls = spy.seekCalls = spy.sizeCalls = 0;

  std::vector<uint8_t> buf(100);
  EXPECT_EQ(reader.Read(buf), 100u);
  EXPECT_EQ(buf[0], 10);
  EXPECT_EQ(reader.Position(), 110u);
  EXPECT_EQ(reader.Size(), 200u);
  EXPECT_EQ(spy.positionCalls + spy.seekCalls + spy.sizeCalls, 0);

  reader.Seek(0);
  EXPECT_EQ(spy.seekCalls, 1);
  EXPECT_EQ(reader.Position(), 0u);
  // A short read at the end moves the position only by what was read.
  reader.Seek(190);
  // Ten bytes are left from 190 to 200, although the buffer has room for 100.
  EXPECT_EQ(reader.Read(buf), 10u);
  EXPECT_EQ(reader.Position(), 200u);
}

TEST(BufferedWriteStream, OverwritesInPlaceAfterSeekingBack) {
  rtl::TMemoryStream target;
  {
    TBufferedWriteStream writer(target);
    writer.Write(Iota(10));
    writer.Seek(2);
    const std::vector<uint8_t> four{0xA0, 0xA1, 0xA2, 0xA3};
    writer.Write(four);
    // The overwrite covered bytes 2 to 5 and left the position at 6; the size must still be 10, or
    // the next write would land inside the old data.
    writer.Seek(writer.Size());
    EXPECT_EQ(writer.Size(), 10u);
    writer.Write(std::vector<uint8_t>(20000, 7));
    EXPECT_EQ(writer.Size(), 20010u);
  }
  ASSERT_EQ(target.Size(), 20010u);
  const std::vector<uint8_t> head(target.Bytes().begin(), target.Bytes().begin() + 10);
  EXPECT_EQ(head, (std::vector<uint8_t>{0, 1, 0xA0, 0xA1, 0xA2, 0xA3, 6, 7, 8, 9}));
  EXPECT_EQ(target.Bytes().back(), 7);
}

TEST(BufferedWriteStream, SizeCountsBufferedBytesAndLargeWritesKeepTheEnd) {
  rtl::TMemoryStream empty;
  {
    TBufferedWriteStream writer(empty);
    writer.Write(Iota(100));
    EXPECT_EQ(writer.Size(), 100u);
    EXPECT_EQ(empty.Size(), 0u);  // still buffered
  }
  EXPECT_EQ(empty.Size(), 100u);

  rtl::TMemoryStream big(std::vector<uint8_t>(30000, 1));
  {
    TBufferedWriteStream writer(big);
    // Overwrites the first 20000 of 30000 bytes, so the size must stay the larger of the old end
    // and the new position.
    writer.Write(std::vector<uint8_t>(20000, 2));
    EXPECT_EQ(writer.Size(), 30000u);
    EXPECT_EQ(writer.Position(), 20000u);
  }
  EXPECT_EQ(big.Size(), 30000u);
  EXPECT_EQ(big.Bytes()[19999], 2);
  EXPECT_EQ(big.Bytes()[20000], 1);
}

TEST(BufferedWriteStream, ManySmallWritesArriveInOrderAndReadingIsRefused) {
  rtl::TMemoryStream target;
  std::vector<uint8_t> expected;
  {
    TBufferedWriteStream writer(target);
    // Chunk lengths run from 1 to 17, 44985 bytes in all, so chunks meet the buffer's end at
    // varying places. The fill byte changes with each chunk, which makes a lost or swapped one
    // visible.
    for (int i = 0; i < 5000; ++i) {
      const std::vector<uint8_t> chunk(static_cast<size_t>(1 + i % 17), static_cast<uint8_t>(i));
      writer.Write(chunk);
      expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    std::vector<uint8_t> buf(4);
    // The refused read must not disturb the pending bytes, which are compared once the writer is
    // gone.
    EXPECT_THROW(writer.Read(buf), std::logic_error);
  }
  EXPECT_EQ(target.Bytes(), expected);
}

}  // namespace
