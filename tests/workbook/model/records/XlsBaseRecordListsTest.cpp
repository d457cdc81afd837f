/*
 * Checks how record lists count, save, announce, sort and copy their entries. Two helper types
 * make this visible: a record ordered by one key byte, and a list that logs each addition and
 * removal with its index. The tests drive the lists through their public calls and compare the
 * log, the saved bytes or the order of keys. Null entries are allowed, and copying has its own
 * rule for the announced positions.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/records/XlsBaseRecordLists.h"

namespace {

// A record ordered by its first data byte.
class TKeyRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override { return new TKeyRecord(Id, Data); }
  // Needs at least one data byte in both records, and the cast is unchecked, so a list must hold
  // only this record type when it is sorted.
  int32_t CompareTo(const TBaseRecord* other) const override {
    return Data[0] - static_cast<const TKeyRecord*>(other)->Data[0];
  }
};

// Logs every addition and removal, as lists with lookups do.
class TLoggingList : public TBaseRecordList<TKeyRecord> {
 public:
  std::vector<std::pair<char, int32_t>> Log;
  void OnAdd(TKeyRecord*, int32_t index) override { Log.emplace_back('+', index); }
  void OnDelete(TKeyRecord*, int32_t index) override { Log.emplace_back('-', index); }
};

// The caller passes the new record straight to a list or a TRecordPtr, which takes it over.
TKeyRecord* Key(uint8_t k) { return new TKeyRecord(0x0031, TBytes{k, 0}); }

TEST(XlsBaseRecordLists, EmptyListWritesNothing) {
  TMiscRecordList list;
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  list.SaveToStream(out, saveData, 0);
  EXPECT_EQ(list.Get_TotalSize(), 0);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(XlsBaseRecordLists, NullEntriesAreSkippedBySizesAndSaves) {
  TMiscRecordList list;
  list.Add(new TxBaseRecord(0x00E1, TBytes{1, 2}));
  list.Add(static_cast<TBaseRecord*>(nullptr));
  list.Add(new TxBaseRecord(0x00E2, TBytes{}));
  EXPECT_EQ(list.Get_Count(), 3);
  // The first record takes 4 header bytes plus 2 data bytes and the empty one a bare header of 4.
  // The null entry adds nothing to either size, yet still counts as an entry.
  EXPECT_EQ(list.Get_TotalSize(), 6 + 4);
  EXPECT_EQ(list.Get_TotalSizeNoHeaders(), 2);
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  list.SaveToStream(out, saveData, 0);
  EXPECT_EQ(out.Bytes, (TBytes{0xE1, 0, 2, 0, 1, 2, 0xE2, 0, 0, 0}));
}

TEST(XlsBaseRecordLists, AdditionsAndRemovalsAreAnnouncedInOrder) {
  TLoggingList list;
  list.Add(Key(1));
  list.Add(Key(2));
  list.Insert(0, TRecordPtr<TKeyRecord>(Key(0)));
  list.Delete(1);
  list.Add(Key(3));
  list.Clear();
  // Add reports the position at the end, Insert the given one. After the deletion two records
  // remain, so the next Add reports 2. Clear removes from the last entry to the first, giving 2,
  // 1, 0.
  const std::vector<std::pair<char, int32_t>> expected{{'+', 0}, {'+', 1}, {'+', 0}, {'-', 1},
                                                       {'+', 2}, {'-', 2}, {'-', 1}, {'-', 0}};
  EXPECT_EQ(list.Log, expected);
  EXPECT_EQ(list.Get_Count(), 0);
}

// An empty list counts as sorted, and inserting into it keeps that state. Add clears it, and only
// Sort sets it again, turning 5, 2, 9, 1 into 1, 2, 5, 9.
TEST(XlsBaseRecordLists, AddUnsortsInsertKeepsTheStateSortRestoresOrder) {
  TLoggingList list;
  EXPECT_TRUE(list.Get_Sorted());
  list.Insert(0, TRecordPtr<TKeyRecord>(Key(5)));
  EXPECT_TRUE(list.Get_Sorted());
  list.Add(Key(2));
  list.Add(Key(9));
  list.Add(Key(1));
  EXPECT_FALSE(list.Get_Sorted());
  list.Sort();
  EXPECT_TRUE(list.Get_Sorted());
  std::vector<int> keys;
  for (int32_t i = 0; i < list.Get_Count(); ++i) keys.push_back(list.Get_Item(i)->Data[0]);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 5, 9}));
}

TEST(XlsBaseRecordLists, CopyFromAppendsDeepCopiesWithSourcePositions) {
  TLoggingList source;
  source.Add(Key(7));
  source.Add(Key(8));
  TLoggingList target;
  target.Add(Key(1));
  target.Log.clear();
  target.CopyFrom(&source, nullptr);
  ASSERT_EQ(target.Get_Count(), 3);
  // The copies land at positions 1 and 2 of the target but are announced as 0 and 1, their
  // positions in the source. An OnAdd override must not take the index for a target position here.
  EXPECT_EQ(target.Log, (std::vector<std::pair<char, int32_t>>{{'+', 0}, {'+', 1}}));
  EXPECT_NE(target.Get_Item(1), source.Get_Item(0));
  EXPECT_EQ(target.Get_Item(2)->Data, source.Get_Item(1)->Data);

  // A null source is accepted and changes nothing, whereas copying a list into itself raises.
  target.CopyFrom(nullptr, nullptr);
  EXPECT_EQ(target.Get_Count(), 3);
  try {
    target.CopyFrom(&target, nullptr);
    FAIL() << "copying a list into itself must fail";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 0);
  }
}

TEST(XlsBaseRecordLists, IndexesOutsideTheListRaise) {
  TMiscRecordList list;
  EXPECT_THROW(list.Get_Item(0), EVivuZedXlsAdapterException);
  EXPECT_THROW(list.Delete(-1), EVivuZedXlsAdapterException);
  // In an empty list only position 0 could be inserted at, so 1 is already outside.
  EXPECT_THROW(list.Insert(1, TRecordPtr<TBaseRecord>()), EVivuZedXlsAdapterException);
}

}  // namespace
