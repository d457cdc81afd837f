/*
 * Compares option records with the exact bytes they should have in the stream. The static writers
 * are run against an in-memory stream, the flag word of TBookBoolRecord is changed step by step
 * through its setters, and a country record is cloned and saved to show that its body survives
 * both.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/records/XlsOptionRecords.h"

namespace {

TEST(OptionRecords, StaticWritersWriteHeaderAndValue) {
  struct Case {
    const char* what;
    std::function<void(IDataStream&)> write;
    TBytes expected;
  };
  // Every image starts with the record id and the body length, both two bytes with the low byte
  // first. Precision is stored inverted: `true`, meaning as displayed, writes 0. The template
  // record is a header alone, hence its size of 4, or 0 when it is left out.
  const Case cases[] = {
      {"1904", [](IDataStream& s) { T1904Record::SaveRecord(s, true); }, {0x22, 0, 2, 0, 1, 0}},
      {"delta",
       [](IDataStream& s) { TDeltaRecord::SaveRecord(s, 0.001); },
       {0x10, 0, 8, 0, 0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F}},
      {"precision as displayed",
       [](IDataStream& s) { TPrecisionRecord::SaveRecord(s, true); },
       {0x0E, 0, 2, 0, 0, 0}},
      {"full precision",
       [](IDataStream& s) { TPrecisionRecord::SaveRecord(s, false); },
       {0x0E, 0, 2, 0, 1, 0}},
      {"dsf", [](IDataStream& s) { TDSFRecord::SaveDSF(s); }, {0x61, 0x01, 2, 0, 0, 0}},
      {"template", [](IDataStream& s) { TTemplateRecord::SaveNewRecord(s); }, {0x60, 0, 0, 0}},
      {"hideobj", [](IDataStream& s) { THideObjRecord::SaveRecord(s, 2); }, {0x8D, 0, 2, 0, 2, 0}},
      {"calcmode",
       [](IDataStream& s) { TCalcModeRecord::SaveRecord(s, 0xFFFF); },
       {0x0D, 0, 2, 0, 0xFF, 0xFF}},
      {"backup", [](IDataStream& s) { TBackupRecord::SaveRecord(s, true); }, {0x40, 0, 2, 0, 1, 0}},
      {"refreshall",
       [](IDataStream& s) { TRefreshAllRecord::SaveRecord(s, false); },
       {0xB7, 0x01, 2, 0, 0, 0}},
      {"useselfs",
       [](IDataStream& s) { TUsesELFsRecord::SaveRecord(s, true); },
       {0x60, 0x01, 2, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    // A new stream for each case keeps the bytes of earlier records out of the comparison.
    TTestDataStream out;
    c.write(out);
    EXPECT_EQ(out.Bytes, c.expected) << c.what;
  }
  EXPECT_EQ(TDeltaRecord::StandardSize(), 12);
  EXPECT_EQ(TTemplateRecord::GetSize(true), 4);
  EXPECT_EQ(TTemplateRecord::GetSize(false), 0);
}

TEST(BookBoolRecord, FlagsAndUpdateLinks) {
  auto loaded = [](uint16_t word) {
    std::unique_ptr<TContinueRecord> none;
    return std::make_unique<TBookBoolRecord>(
        BiffId::kBookBool, TBytes{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)},
        none);
  };
  auto record = loaded(0x0101);
  // A value outside the known options leaves the word as it was.
  record->Set_UpdateLinks(static_cast<TUpdateLinkOption>(3));
  EXPECT_EQ(record->GetWord(0), 0x0101);
  record->Set_UpdateLinks(TUpdateLinkOption::Always);
  // Always adds 0x40 to 0x0101 and the other bits stay.
  EXPECT_EQ(record->GetWord(0), 0x0141);
  EXPECT_EQ(record->Get_UpdateLinks(), TUpdateLinkOption::Always);
  // Bit 0x0001 means that link values are not saved, so the getter and setter invert it: set here,
  // it answers false, while a fresh record answers true.
  EXPECT_FALSE(record->Get_SaveExternalLinkValues());

  TBookBoolRecord fresh;
  EXPECT_TRUE(fresh.Get_SaveExternalLinkValues());
  fresh.Set_SaveExternalLinkValues(false);
  EXPECT_EQ(fresh.GetWord(0), 0x0001);
  EXPECT_FALSE(fresh.Get_SaveExternalLinkValues());
  fresh.SetFlag(TBookBoolRecord::HideBorderUnselListsMask, true);
  // 0x0001 from the setter above plus the mask's 0x0100; clearing 0x0001 afterwards must leave the
  // mask's bit alone.
  EXPECT_EQ(fresh.GetWord(0), 0x0101);
  EXPECT_TRUE(fresh.GetFlag(TBookBoolRecord::HideBorderUnselListsMask));
  fresh.SetFlag(0x0001, false);
  EXPECT_EQ(fresh.GetWord(0), 0x0100);

  // A record read without its word answers the defaults and takes a word when set.
  std::unique_ptr<TContinueRecord> none;
  TBookBoolRecord empty(BiffId::kBookBool, TBytes{}, none);
  EXPECT_TRUE(empty.Get_SaveExternalLinkValues());
  EXPECT_EQ(empty.Get_UpdateLinks(), TUpdateLinkOption::UserSet);
  empty.Set_UpdateLinks(TUpdateLinkOption::Never);
  // The setter had to make room for the word first: the body grows from no bytes to two, with 0x20
  // for Never in the low one.
  EXPECT_EQ(empty.Data, (TBytes{0x20, 0x00}));
}

TEST(KeptRecords, WrittenBackAsRead) {
  TCountryRecord country(BiffId::kCountry, TBytes{34, 0, 34, 0});
  // Clone returns a raw pointer that the caller owns. Saving the copy instead of the source checks
  // cloning and writing together.
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(&country, nullptr));
  TSaveData saveData = TestSaveData();
  EXPECT_EQ(SaveRecordChecked(*copy, saveData), RecordImage(0x008C, {34, 0, 34, 0}));
}

}  // namespace
