/*
 * Checks the common behaviour of records: their sizes, byte images, continuation chains, cloning
 * and bounded access to data. Records come from raw images or direct construction, and saving them
 * must give back the same bytes or raise before anything is written. A record owns its
 * continuations, so copying and freeing work on the whole chain. Further cases cover records that
 * exist only in the model, one-value records, header limits and the numbering of cell formats on
 * saving.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// Supplies only the clone, so the storage operations tested below are those inherited from the
// base class.
class TModelOnly : public TNotStorableRecord {
 public:
  TBaseRecord* MemberwiseClone() const override { return new TModelOnly(); }
};

TEST(XlsBaseRecords, RecordWithTwoContinuationsWritesBackByteForByte) {
  const TBytes image =
      Concat({RecordImage(0x00FC, {1, 2, 3}), RecordImage(BiffId::kContinue, {4, 5}),
              RecordImage(BiffId::kContinue, {6})});
  auto record = RecordFromImage(image);
  // Three headers of 4 bytes and 3 + 2 + 1 data bytes make 18. Continuations count towards the
  // size of the record that owns them.
  EXPECT_EQ(record->TotalSize(), 12 + 3 + 2 + 1);
  EXPECT_EQ(record->TotalSizeNoHeaders(), 6);

  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  record->SaveToStream(out, saveData, 0);
  EXPECT_EQ(out.Bytes, image);
}

TEST(XlsBaseRecords, EmptyRecordIsABareHeader) {
  TxBaseRecord record(0x0042, {});
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  record.SaveToStream(out, saveData, 0);
  EXPECT_EQ(out.Bytes, (TBytes{0x42, 0, 0, 0}));
  EXPECT_EQ(record.TotalSize(), 4);
}

TEST(XlsBaseRecords, DataLongerThanAHeaderCanAnnounceIsRefusedNotTruncated) {
  // 0x10000 bytes is one more than a 16-bit length can hold; cut to 16 bits it would announce 0.
  // The check must come before the header is written, as the stream has to stay empty.
  TxBaseRecord record(0x00FC, TBytes(0x10000, 1));
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  EXPECT_THROW(record.SaveToStream(out, saveData, 0), EVivuZedCoreException);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(XlsBaseRecords, CopySharesNeitherBytesNorContinuations) {
  auto original =
      RecordFromImage(Concat({RecordImage(0x00FC, {1, 2}), RecordImage(BiffId::kContinue, {3})}));
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(original.get(), nullptr));
  auto* x = dynamic_cast<TxBaseRecord*>(copy.get());
  ASSERT_NE(x, nullptr);
  // Changing the original after cloning shows that the copy has its own bytes at both levels of
  // the chain.
  original->Data[0] = 99;
  original->Continue->Data[0] = 98;
  EXPECT_EQ(x->Data, (TBytes{1, 2}));
  ASSERT_NE(x->Continue, nullptr);
  EXPECT_NE(x->Continue.get(), original->Continue.get());
  EXPECT_EQ(x->Continue->Data, (TBytes{3}));
  EXPECT_EQ(x->Get_GetId(), 0x00FC);
}

TEST(XlsBaseRecords, NullRecordsCloneToNullAndReleaseQuietly) {
  EXPECT_EQ(TBaseRecord::Clone(nullptr, nullptr), nullptr);
  EXPECT_NO_THROW(TBaseRecord::ReleaseRec(nullptr));
}

TEST(XlsBaseRecords, ChainGrowsOnlyAtItsEnd) {
  TContinueRecord c(BiffId::kContinue, {1});
  c.AddContinue(std::make_unique<TContinueRecord>(BiffId::kContinue, TBytes{2}));
  // The record already has a successor. Replacing it would drop the rest of the chain, so a
  // further continuation has to be added to the last link.
  EXPECT_THROW(c.AddContinue(std::make_unique<TContinueRecord>(BiffId::kContinue, TBytes{3})),
               EVivuZedCoreException);
}

TEST(XlsBaseRecords, ModelOnlyRecordsRefuseEveryStorageOperation) {
  TModelOnly record;
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  // -1 stands for no record id, and asking for it is the one call here that does not raise.
  EXPECT_EQ(record.Get_GetId(), -1);
  EXPECT_THROW(record.DoCopyTo(nullptr), EVivuZedCoreException);
  EXPECT_THROW(record.SaveToStream(out, saveData, 0), EVivuZedCoreException);
  EXPECT_THROW(record.TotalSize(), EVivuZedCoreException);
  EXPECT_THROW(record.TotalSizeNoHeaders(), EVivuZedCoreException);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(XlsBaseRecords, OneValueRecordsReadShortDataAsZero) {
  EXPECT_EQ(TWordRecord::Value(TBytes{0x34}), 0);
  EXPECT_EQ(TWordRecord::Value(TBytes{0x34, 0x12}), 0x1234);
  // Only the value 1 is true: 2 reads as false, and so does a single byte, which is too short for
  // a word.
  EXPECT_FALSE(TBoolRecord::Value(TBytes{2, 0}));
  EXPECT_TRUE(TBoolRecord::Value(TBytes{1, 0}));
  EXPECT_FALSE(TBoolRecord::Value(TBytes{1}));
  EXPECT_EQ(TDoubleRecord::Value(TBytes{0, 0, 0, 0, 0, 0, 0xF0}), 0.0);
  EXPECT_EQ(TDoubleRecord::Value(TBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), 1.0);
  // The standard size includes the header: 4 + 2 bytes.
  EXPECT_EQ(TWordRecord::StandardSize(), 6);
}

TEST(XlsBaseRecords, DataAccessorsAreLittleEndianAndBounded) {
  TxBaseRecord record(1, {0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(record.GetWord(0), 0xFFFE);
  EXPECT_EQ(record.GetInt16(0), -2);
  EXPECT_EQ(record.GetCardinal(2), 0x12345678);
  record.SetWord(4, 0xBEEF);
  EXPECT_EQ(record.Data[4], 0xEF);
  // The record has 6 bytes, so a word at 5 would need byte 6. In the same way, three bytes from
  // position 4 would end at 7.
  EXPECT_EQ(XlsErrorOf([&] { record.GetWord(5); }), 14);
  EXPECT_EQ(XlsErrorOf([&] { record.GetCardinal(-1); }), 14);
  TBytes part;
  EXPECT_EQ(XlsErrorOf([&] { record.GetArray(4, 3, part); }), 14);
}

TEST(XlsBaseRecords, HeaderAcceptsTheLongestRecordAndNoLonger) {
  TRecordHeader h;
  h.Set_Size(8233);
  EXPECT_EQ(h.Get_Size(), 8233);
  // The setter accepts the value; the limit is enforced when the size is read.
  h.Set_Size(8234);
  EXPECT_EQ(XlsErrorOf([&] { h.Get_Size(); }), 4);
  EXPECT_EQ(XlsErrorOf([&] { TRecordHeader::Read(TBytes{1, 2, 3}, 0); }), 4);
}

TEST(XlsBaseRecords, CellXfNumbersFollowStyleXfsInTheFile) {
  TSaveData saveData = TestSaveData();
  // Cell format 0 keeps the fixed number 15. Higher ones follow the style formats, so 3 becomes 21
  // + 3 = 24, and an offset of 2 makes that 26. A negative format gives 0.
  saveData.StyleXFCount = 21;
  EXPECT_EQ(saveData.GetBiff8FromCellXF(-1), 0);
  EXPECT_EQ(saveData.GetBiff8FromCellXF(0), 15);
  EXPECT_EQ(saveData.GetBiff8FromCellXF(3), 24);
  saveData.XFOffsets[0] = 2;
  EXPECT_EQ(saveData.GetBiff8FromCellXF(0), 15);
  EXPECT_EQ(saveData.GetBiff8FromCellXF(3), 26);
}

// The copy and both chains' destruction must walk the links in a loop. One nested call per link,
// as a plain chain of unique_ptr members would make, could exhaust the stack at 200000 links.
TEST(XlsBaseRecords, LongChainsAreCopiedAndFreedWithoutDeepRecursion) {
  auto head = std::make_unique<TxBaseRecord>(0x00FC, TBytes{1});
  TxBaseRecord* tail = head.get();
  for (int i = 0; i < 200000; ++i) {
    tail->Continue = std::make_unique<TContinueRecord>(BiffId::kContinue, TBytes{});
    tail = tail->Continue.get();
  }
  std::unique_ptr<TBaseRecord> copy(head->DoCopyTo(nullptr));
  // The head and 200000 empty continuations give 200001 headers, plus the one data byte of the
  // head.
  EXPECT_EQ(copy->TotalSize(), 4 * 200001 + 1);
}

}  // namespace
