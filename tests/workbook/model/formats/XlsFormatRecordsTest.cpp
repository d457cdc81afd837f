/*
 * Tests the list of number formats, which maps strings to ids and back. A lookup covers stored
 * records as well as built-in formats, which need no record; a string found in neither gets a new
 * record, numbered from 164 or from one above the highest id present. Records put in with
 * SetBucket take precedence over a built-in with the same id. The remaining tests cover the length
 * and id limits, the saved bytes, and a separate table of Pocket Excel ids.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/model/formats/XlsFormatRecords.h"

namespace {

TEST(FormatRecordList, BuiltInIdsAreFoundWithoutARecord) {
  TFormatRecordList list;
  struct TCase {
    const char16_t* Format;
    int32_t Id;
  };
  for (const TCase& c : {TCase{u"", 0}, TCase{u"@", 49}, TCase{u"#,##0.00", 4}, TCase{u"0.00", 2},
                         TCase{u"#,##0.00 _$;[Red]-#,##0.00 _$", 40}, TCase{u"[h]:mm:ss", 46},
                         TCase{u"# ?\?/??", 13}}) {
    EXPECT_EQ(list.AddFormat(c.Format), c.Id);
  }
  EXPECT_TRUE(list.Get_IsEmpty());
  // The regional strings are asked for instead of spelled out, because they may differ between
  // settings.
  EXPECT_EQ(list.AddFormat(TVzNumberFormat::Get_RegionalDateString()), 14);
  EXPECT_EQ(list.Format(14), TVzNumberFormat::Get_RegionalDateString());
  EXPECT_EQ(list.Format(22), TVzNumberFormat::Get_RegionalDateTimeString());
  EXPECT_EQ(list.Format(0), u"");
  // Ids without a built-in string give an empty one, and so does 50, without raising an error.
  EXPECT_EQ(list.Format(44), u"");
  EXPECT_EQ(list.Format(50), u"");
  EXPECT_EQ(XlsErrorOf([] { TFormatRecordList::XlsBuiltInFormats(50); }), 0);
}

TEST(FormatRecordList, NewStringsGetIdsFrom164AfterTheHighestLoaded) {
  TFormatRecordList list;
  // Id 44 lies below 164, so it does not affect numbering: the next new string gets 164, not 45.
  list.SetBucket(std::make_unique<TFormatRecord>(u"0.0", 44, false, u""));
  EXPECT_EQ(list.AddFormat(u"0.000"), 164);
  EXPECT_EQ(list.AddFormat(u"0.0000"), 165);
  EXPECT_EQ(list.AddFormat(u"0.000"), 164);
  EXPECT_EQ(list.AddFormat(u"0.0"), 44);

  TFormatRecordList loaded;
  // A loaded id above 164 does move the start: 200 gives 201.
  loaded.SetBucket(std::make_unique<TFormatRecord>(u"0.0", 200, false, u""));
  EXPECT_EQ(loaded.AddFormat(u"0.00000"), 201);
}

TEST(FormatRecordList, StoredRecordsOverrideBuiltInsAndReplaceEachOther) {
  TFormatRecordList list;
  list.SetBucket(std::make_unique<TFormatRecord>(u"#,##0.0", 3, false, u""));
  EXPECT_EQ(list.Format(3), u"#,##0.0");
  EXPECT_EQ(list.Get_LowestId(), 3);

  list.SetBucket(std::make_unique<TFormatRecord>(u"A", 170, false, u""));
  list.SetBucket(std::make_unique<TFormatRecord>(u"B", 170, false, u""));
  EXPECT_EQ(list.Format(170), u"B");
  EXPECT_EQ(list.AddFormat(u"A"), 171) << "the replaced string no longer maps to 170";
}

TEST(FormatRecordList, LimitsRaiseTheirMessages) {
  TFormatRecordList list;
  const UString tooLong(256, u'0');
  EXPECT_EQ(XlsErrorOf([&] { list.AddFormat(tooLong); }), 81);
  EXPECT_TRUE(list.Get_IsEmpty()) << "a refused string stores nothing";
  EXPECT_EQ(list.AddFormat(UString(255, u'0')), 164);
  EXPECT_EQ(XlsErrorOf([] { TFormatRecord(u"0", -1, false, u""); }), 82);
  EXPECT_EQ(XlsErrorOf([] { TFormatRecord(u"0", 2000000000, false, u""); }), 82)
      << "an id no file form holds must not size the slot table";
  // With the third argument true the 255-character limit is not applied, and the string is kept
  // whole.
  EXPECT_EQ(TFormatRecord(tooLong, 5, true, u"file").Get_FormatString(), tooLong);

  // The list accepts id 383; the refusal comes when it is saved.
  list.SetBucket(std::make_unique<TFormatRecord>(u"0.0", 383, false, u""));
  TSaveData save = TestSaveData();
  TTestDataStream out;
  EXPECT_EQ(XlsErrorOf([&] { list.SaveToStream(out, save, 0); }), 82);
}

TEST(FormatRecordList, SavesRecordsInIdOrderWithExactSizes) {
  TFormatRecordList list;
  list.SetBucket(std::make_unique<TFormatRecord>(u"0.000", 164, false, u""));
  list.SetBucket(std::make_unique<TFormatRecord>(u"\u20AC0", 7, false, u""));
  TSaveData save = TestSaveData();
  const TBytes bytes =
      SaveChecked(list.Get_TotalSize(), [&](IDataStream& s) { list.SaveToStream(s, save, 0); });
  // Id 7 was stored last but is written first. Its euro sign sets the flag to 1, giving two bytes
  // per character, while the length word still counts 2 characters. The other string fits one byte
  // each, with flag 0.
  const TBytes expected = Concat({
      RecordImage(BiffId::kFormat, {7, 0, 2, 0, 1, 0xAC, 0x20, '0', 0}),
      RecordImage(BiffId::kFormat, {164, 0, 5, 0, 0, '0', '.', '0', '0', '0'}),
  });
  EXPECT_EQ(bytes, expected);
}

TEST(FormatRecord, ReadsItsDataAndRefusesShortData) {
  const TBytes data{164, 0, 5, 0, 0, '0', '.', '0', '0', '0'};
  TFormatRecord record(data);
  EXPECT_EQ(record.Get_FormatId(), 164);
  EXPECT_EQ(record.Get_FormatString(), u"0.000");
  TSaveData save = TestSaveData();
  EXPECT_EQ(SaveRecordChecked(record, save), RecordImage(BiffId::kFormat, data));
  std::unique_ptr<TBaseRecord> copy(record.DoCopyTo(nullptr));
  EXPECT_TRUE(static_cast<TFormatRecord*>(copy.get())->Equals(record));

  // The cuts leave nothing, half the id, no flag byte, and four of the five characters.
  for (size_t cut : {0u, 1u, 4u, 9u}) {
    EXPECT_EQ(XlsErrorOf([&] { TFormatRecord(TByteSpan(data.data(), cut)); }), 14) << cut;
  }
}

TEST(FormatRecordList, PocketExcelTable) {
  TFormatRecordList list;
  EXPECT_EQ(list.FormatFromPxl(13), u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)");
  EXPECT_EQ(list.FormatFromPxl(71), u"d \\d\\e mmmm \\d\\e yyyy");
  EXPECT_EQ(list.FormatFromPxl(157), u"m/d/yyyy h:mm AM/PM");
  EXPECT_EQ(list.FormatFromPxl(42), u"");
  EXPECT_EQ(TFormatRecordList::GetPxlIndex(u"mmmm"), 155);
  // Id 13 has its own meaning in the Pocket Excel table, but a stored record still goes first.
  list.SetBucket(std::make_unique<TFormatRecord>(u"0.0", 13, false, u""));
  EXPECT_EQ(list.FormatFromPxl(13), u"0.0");
}

}  // namespace
