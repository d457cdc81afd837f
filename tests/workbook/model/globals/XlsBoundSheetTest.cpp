/*
 * Checks the workbook's sheet directory: the BOUNDSHEET record with its stream position, flags and
 * name, and the list that joins these records with a name index and optional tab ids. Loading,
 * inserting, renaming and deleting must keep the records, the names and the ids in the same order,
 * so most list tests make a change and then look at it from more than one side. Saving is compared
 * byte by byte, for the full list, for one sheet and for the Pocket Excel form.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

// The stream position is 0, as it is not known before the sheets are written. The low two bits of
// flags hold the visibility.
TRecordPtr<TBoundSheetRecord> Sheet(UStringView name, uint16_t flags = 0) {
  return TRecordPtr<TBoundSheetRecord>(new TBoundSheetRecord(flags, int64_t{0}, name));
}

// Goes through AddFromFile, so names are entered in the index just as on loading, and a repeated
// name would be refused.
std::unique_ptr<TBoundSheetList> Directory(std::initializer_list<UStringView> names) {
  auto list = std::make_unique<TBoundSheetList>();
  for (UStringView name : names) list->AddFromFile(Sheet(name));
  return list;
}

// Looks up position to name and name to position, since an insert or delete has to renumber the
// index too. The counts are asserted first, because the loop would otherwise read past the end of
// a list that is too short.
void ExpectPositions(const TBoundSheetList& list, std::initializer_list<UStringView> names) {
  ASSERT_EQ(list.Get_Count(), static_cast<int32_t>(names.size()));
  ASSERT_EQ(list.Get_SheetNames().Get_Count(), list.Get_Count());
  int32_t i = 0;
  for (UStringView name : names) {
    EXPECT_EQ(list.Get_BoundSheets().GetSheetName(i), name);
    EXPECT_EQ(list.Get_SheetNames().Get_Item(name), i) << rtl::ToUtf8(name);
    ++i;
  }
}

TEST(BoundSheetRecord, BytesOfANewRecordAndItsFields) {
  TBoundSheetRecord record(0x0102, int64_t{0x12345678}, u"Data");
  // Four bytes of position and two of flags, low byte first, then the name's length, a byte for
  // its character width, and the characters.
  EXPECT_EQ(record.Data, (TBytes{0x78, 0x56, 0x34, 0x12, 0x02, 0x01, 4, 0, 'D', 'a', 't', 'a'}));
  EXPECT_EQ(record.GetOffset(), 0x12345678);
  EXPECT_EQ(record.Get_OptionFlags(), 0x0102);
  EXPECT_EQ(record.Get_OptionFlags2(), 1);
  // These characters do not fit in one byte, so the width byte becomes 1 and each takes two bytes,
  // low byte first. The length 2 counts characters, not bytes, and the position and flags are left
  // alone.
  record.Set_SheetName(u"\u4E2D\u6587");
  EXPECT_EQ(record.Data,
            (TBytes{0x78, 0x56, 0x34, 0x12, 0x02, 0x01, 2, 1, 0x2D, 0x4E, 0x87, 0x65}));
  EXPECT_EQ(record.Get_SheetName(), u"\u4E2D\u6587");
  record.SetOffset(0x00ABCDEF);
  EXPECT_EQ(record.GetWord(0), 0xCDEF);

  auto xlsx = TBoundSheetRecord::CreateWithRelationship(0, u"Sheet1", u"rId3");
  EXPECT_EQ(xlsx->GetOffset(), 0);
  // The relationship id is not part of Data, so a clone that copied only the bytes would lose it.
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(xlsx.get(), nullptr));
  EXPECT_EQ(static_cast<TBoundSheetRecord*>(copy.get())->RelationshipId, u"rId3");
}

TEST(BoundSheetRecord, DamagedRecordsFailOrReadWhatIsThere) {
  std::unique_ptr<TContinueRecord> chain;
  // Six bytes end before the name's length, so there is no name to read at all. The record below
  // claims nine characters but has two, and those two are returned.
  EXPECT_THROW(TBoundSheetRecord(BiffId::kBoundSheet, TBytes{0, 0, 0, 0, 0, 0}, chain),
               EXlsRecordError);
  TBoundSheetRecord cut(BiffId::kBoundSheet, TBytes{0, 0, 0, 0, 0, 0, 9, 0, 'a', 'b'}, chain);
  EXPECT_EQ(cut.Get_SheetName(), u"ab");
}

TEST(BoundSheetRecord, PositionIsWrittenInClear) {
  TBoundSheetRecord record(0, int64_t{0x01020304}, u"S");
  struct TMarking : TTestDataStream {
    size_t rawBytes = 0;
    // Counts what bypasses the stream's encryption. Only the four position bytes may: in an
    // encrypted workbook a reader needs them in clear to find the sheets. The record's image stays
    // the same as with ordinary writing.
    void WriteRaw(TByteSpan bytes, size_t offset, size_t count) override {
      rawBytes += count;
      TTestDataStream::WriteRaw(bytes, offset, count);
    }
  } out;
  TSaveData saveData = TestSaveData();
  record.SaveToStream(out, saveData, 0);
  EXPECT_EQ(out.rawBytes, 4u);
  EXPECT_EQ(out.Bytes, RecordImage(0x0085, record.Data));
}

TEST(BoundSheetRecordList, VisibilityBits) {
  TBoundSheetRecordList list;
  // With both bits set, 0x03 is neither hidden nor very hidden and counts as visible. 0x0104 has
  // bits outside the visibility field. The list takes over each released record.
  for (uint16_t flags : {0x00, 0x01, 0x02, 0x03, 0x0104}) list.Add(Sheet(u"S", flags).release());
  const TXlsSheetVisible expected[] = {TXlsSheetVisible::Visible, TXlsSheetVisible::Hidden,
                                       TXlsSheetVisible::VeryHidden, TXlsSheetVisible::Visible,
                                       TXlsSheetVisible::Visible};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(list.GetSheetVisible(i), expected[i]) << i;
  // Setting the visibility replaces only the low two bits: 0x0104 becomes 0x0106, then 0x0105, and
  // then 0x0104 again.
  list.SetSheetVisible(4, TXlsSheetVisible::VeryHidden);
  EXPECT_EQ(list.Get_Item(4)->Get_OptionFlags(), 0x0106);
  list.SetSheetVisible(4, TXlsSheetVisible::Hidden);
  EXPECT_EQ(list.Get_Item(4)->Get_OptionFlags(), 0x0105);
  list.SetSheetVisible(4, TXlsSheetVisible::Visible);
  EXPECT_EQ(list.Get_Item(4)->Get_OptionFlags(), 0x0104);
}

TEST(SheetNameList, MakeValidSheetName) {
  // Forbidden characters become underscores, except the colon, which becomes a dot. Names are cut
  // to 31 characters, so the 40 digits lose nine. An empty name becomes a space, and an apostrophe
  // is replaced at the end but kept at the start.
  const std::pair<UStringView, UStringView> cases[] = {
      {u"a/b\\c?d[e]f*g:h", u"a_b_c_d_e_f_g.h"},
      {u"0123456789012345678901234567890123456789", u"0123456789012345678901234567890"},
      {u"", u" "},
      {u"Q1'", u"Q1_"},
      {u"'Quoted", u"'Quoted"},
      {u"Ünïcödé 中文", u"Ünïcödé 中文"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(TSheetNameList::MakeValidSheetName(in), out) << rtl::ToUtf8(in);
}

TEST(SheetNameList, LookupIgnoresCaseOfEveryScript) {
  const auto listOwner = Directory({u"Data", u"Ärger"});
  TBoundSheetList& list = *listOwner;
  EXPECT_EQ(list.Get_SheetNames().Get_Item(u"DATA"), 0);
  EXPECT_EQ(list.Get_SheetNames().Get_Item(u"ärger"), 1);
  // Get_Item reports an unknown name as -1, whereas GetSheet raises an error that carries the
  // name.
  EXPECT_EQ(list.Get_SheetNames().Get_Item(u"Other"), -1);
  EXPECT_EQ(list.Get_SheetNames().GetSheet(u"data"), 0);
  try {
    list.Get_SheetNames().GetSheet(u"Missing");
    FAIL();
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 9);
    EXPECT_EQ(e.Message(), u"Sheet does not exist: \"Missing\"");
  }
  // Loading a second sheet of the same name (any case) is refused.
  EXPECT_EQ(XlsErrorOf([&] { list.AddFromFile(Sheet(u"dATA")); }), 35);
  EXPECT_EQ(list.Get_Count(), 2);
}

TEST(SheetNameList, RenameAllowsCaseChangesOnly) {
  const auto listOwner = Directory({u"Data", u"other"});
  TBoundSheetList& list = *listOwner;
  TSheetNameList& names = list.Get_SheetNames();
  // The new name matches the old one when case is ignored, but it is the sheet's own entry and so
  // no clash. Other below matches a different sheet and is refused, leaving the old name in place.
  names.Rename(u"Data", u"DATA");
  EXPECT_EQ(names.Get_Item(u"data"), 0);
  EXPECT_EQ(XlsErrorOf([&] { names.Rename(u"DATA", u"Other"); }), 35);
  EXPECT_EQ(names.Get_Item(u"data"), 0);
  names.Rename(u"DATA", u"Renamed");
  EXPECT_EQ(names.Get_Item(u"Renamed"), 0);
  EXPECT_EQ(names.Get_Item(u"Data"), -1);
  EXPECT_EQ(names.Get_Count(), 2);
}

TEST(BoundSheetList, InsertAndDeleteKeepPositionsInStep) {
  const auto listOwner = Directory({u"Sheet1"});
  TBoundSheetList& list = *listOwner;
  list.InsertSheet(0, 0, u"Sheet");
  ExpectPositions(list, {u"Sheet2", u"Sheet1"});
  list.InsertSheet(1, 0, u"Sheet");
  // The number starts from the count of sheets + 1, whatever the names are.
  ExpectPositions(list, {u"Sheet2", u"Sheet3", u"Sheet1"});
  list.InsertSheet(3, 0, u"Sheet");
  ExpectPositions(list, {u"Sheet2", u"Sheet3", u"Sheet1", u"Sheet4"});
  list.DeleteSheet(0);
  ExpectPositions(list, {u"Sheet3", u"Sheet1", u"Sheet4"});
  list.DeleteSheet(2);
  ExpectPositions(list, {u"Sheet3", u"Sheet1"});
  // Two sheets are left, so 2 is one past the last valid position.
  EXPECT_EQ(XlsErrorOf([&] { list.DeleteSheet(2); }), 34);
}

TEST(BoundSheetList, UniqueNameSkipsTakenNumbers) {
  const auto listOwner = Directory({u"Sheet1", u"SHEET3"});
  TBoundSheetList& list = *listOwner;
  // With two sheets the search starts at 3. Sheet3 equals SHEET3 when case is ignored, so 4 is
  // taken.
  list.InsertSheet(2, 0, u"Sheet");
  ExpectPositions(list, {u"Sheet1", u"SHEET3", u"Sheet4"});
}

TEST(BoundSheetList, TabIdsFollowTheSheets) {
  const auto listOwner = Directory({u"A", u"B", u"C"});
  TBoundSheetList& list = *listOwner;
  TTabIdRecord tabIds(BiffId::kTabId, TBytes{1, 0, 2, 0});
  list.AddTabIdFromFile(tabIds);
  EXPECT_EQ(list.TabIdsTotalSize(), 0) << "two ids for three sheets are dropped";
  // Without stored ids a sheet's id is its position plus one.
  EXPECT_EQ(list.GetTabId(2), 3u);
  TTestDataStream none;
  list.SaveTabIds(none);
  EXPECT_TRUE(none.Bytes.empty());

  const auto keptOwner = Directory({u"A", u"B", u"C"});
  TBoundSheetList& kept = *keptOwner;
  kept.AddTabIdFromFile(TTabIdRecord(BiffId::kTabId, TBytes{5, 0, 2, 0, 9, 0}));
  EXPECT_EQ(kept.Get_HighestTabId(), 9u);
  // The new sheet gets the highest id plus one, 10, at its own position: 5, 10, 2, 9. Deleting the
  // first sheet then leaves 10, 2, 9.
  kept.InsertSheet(1, 0, u"Sheet");
  EXPECT_EQ(kept.GetTabId(1), 10u);
  kept.DeleteSheet(0);
  const TBytes written =
      SaveChecked(kept.TabIdsTotalSize(), [&](IDataStream& s) { kept.SaveTabIds(s); });
  EXPECT_EQ(written, RecordImage(0x013D, {10, 0, 2, 0, 9, 0}));

  const auto holedOwner = Directory({u"A", u"B"});
  TBoundSheetList& holed = *holedOwner;
  // An id of 0 is not valid, and a single one discards the whole set, so the ids follow the
  // positions again.
  holed.AddTabIdFromFile(TTabIdRecord(BiffId::kTabId, TBytes{1, 0, 0, 0}));
  EXPECT_EQ(holed.Get_TabIdCount(), 0);
  EXPECT_EQ(holed.Get_HighestTabId(), 0u);
  EXPECT_EQ(holed.GetTabId(1), 2u);
}

TEST(BoundSheetList, TabIdsBeyondAWordAreNotWritten) {
  const auto listOwner = Directory({u"A", u"B"});
  TBoundSheetList& list = *listOwner;
  list.AddTabIdFromFile(1);
  // 70000 does not fit in the two bytes an id has in the record. It stays readable in memory, but
  // the record is left out.
  list.AddTabIdFromFile(70000);
  EXPECT_EQ(list.GetTabId(1), 70000u);
  EXPECT_EQ(list.TabIdsTotalSize(), 0);
  // Inserting past the last id a TABID can hold drops the ids.
  const auto fullOwner = Directory({u"A"});
  TBoundSheetList& full = *fullOwner;
  full.AddTabIdFromFile(65534);
  full.InsertSheet(1, 0, u"Sheet");
  EXPECT_EQ(full.Get_TabIdCount(), 0);
  EXPECT_EQ(full.GetTabId(1), 2u);
}

TEST(BoundSheetList, SavesAllOrOneSheet) {
  const auto listOwner = Directory({u"A", u"Bb"});
  TBoundSheetList& list = *listOwner;
  TSaveData saveData = TestSaveData();
  const TBytes all =
      SaveChecked(list.TotalSize(), [&](IDataStream& s) { list.SaveToStream(s, saveData); });
  EXPECT_EQ(all, Concat({RecordImage(0x0085, {0, 0, 0, 0, 0, 0, 1, 0, 'A'}),
                         RecordImage(0x0085, {0, 0, 0, 0, 0, 0, 2, 0, 'B', 'b'})}));
  // The size for one sheet must match what SaveRangeToStream writes for it, since positions are
  // worked out from sizes before anything is written.
  const TBytes one = SaveChecked(list.TotalRangeSize(1),
                                 [&](IDataStream& s) { list.SaveRangeToStream(s, saveData, 1); });
  EXPECT_EQ(one, RecordImage(0x0085, {0, 0, 0, 0, 0, 0, 2, 0, 'B', 'b'}));
  try {
    // The position is already checked when the size is asked for, and the message gives the valid
    // range counted from 0.
    list.TotalRangeSize(2);
    FAIL();
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 34);
    EXPECT_EQ(e.Message(), u"Sheet number \"2\" invalid. Must be between 0 and 1");
  }
}

// Only the entries of the sheets the save writes (here not the chart, and nothing for a sheet
// the flags do not reach).
TEST(BoundSheetList, PocketExcelWritesTheSheetsWritten) {
  TBoundSheetList list;
  list.AddFromFile(Sheet(u"Work"));
  list.AddFromFile(Sheet(u"Chart", 0x0200));
  list.AddFromFile(Sheet(u"\u4E2D"));
  list.AddFromFile(Sheet(u"Past"));
  TPxlStream pxl;
  // Flag i belongs to sheet i. There are three flags for four sheets, so Past has none and is left
  // out like Chart.
  TPxlSaveData saveData(TestSaveData(), {true, false, true});
  list.SaveToPxl(pxl, saveData);
  // Names are UTF-16, as every text of the version the writer's BOF announces.
  EXPECT_EQ(pxl.Bytes(),
            (TBytes{0x85, 0, 4, 'W', 0, 'o', 0, 'r', 0, 'k', 0, 0x85, 0, 1, 0x2D, 0x4E}));
}

}  // namespace
