/*
 * Checks the BOF record, which opens a stream and states its kind and the version that wrote it,
 * and the EOF record that closes it. Expected images are put together field by field and compared
 * with new, converted, loaded and saved records. Construction accepts BIFF8 data only, older data
 * having its own factory. On saving, the version stamp comes from the save settings, while the
 * type and the last two bytes stay those of the record.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/records/XlsBofRecord.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

// Lays out 16 bytes: version at 0, type at 2, build at 4, flags at 8, lowest and last-saved
// version at 12 and 13, and two zero bytes that tests may overwrite.
TBytes Bof(uint16_t type, uint16_t build, uint32_t flags, uint8_t lowest, uint8_t lastSaved) {
  return {0x00,
          0x06,
          static_cast<uint8_t>(type),
          static_cast<uint8_t>(type >> 8),
          static_cast<uint8_t>(build),
          static_cast<uint8_t>(build >> 8),
          0xCD,
          0x07,
          static_cast<uint8_t>(flags),
          static_cast<uint8_t>(flags >> 8),
          static_cast<uint8_t>(flags >> 16),
          static_cast<uint8_t>(flags >> 24),
          lowest,
          lastSaved,
          0x00,
          0x00};
}

TEST(BofRecord, EmptyWorkbookBytesForEachVersion) {
  struct Case {
    int32_t lastEdited;
    int32_t build;
    TBytes expected;
  };
  // The build decides the stamp within version 6: 14420 gives last-saved version 8, 14419 still
  // gives 7. For version 4, both -1 and 0 as build give the plain template, and for version 5, -1
  // gives 8106.
  const Case cases[] = {
      {4, -1, TBOFRecord::TemplateData()},
      {4, 0, TBOFRecord::TemplateData()},
      {5, -1, Bof(0x0005, 8106, 0x000100C9, 6, 6)},
      {6, 14420, Bof(0x0005, 14420, 0x000200C9, 6, 8)},
      {6, 14419, Bof(0x0005, 14419, 0x0001C0C9, 6, 7)},
      {7, 16730, Bof(0x0005, 16730, 0x000200C9, 6, 8)},
  };
  for (const auto& c : cases) {
    auto bof = TBOFRecord::CreateEmptyWorkbook(c.lastEdited, c.build);
    EXPECT_EQ(bof->Id, 0x0809);
    EXPECT_EQ(bof->Data, c.expected) << c.lastEdited << "/" << c.build;
  }
  EXPECT_EQ(TBOFRecord::TemplateData(), (TBytes{0x00, 0x06, 0x05, 0x00, 0xAA, 0x1F, 0xCD, 0x07,
                                                0xC9, 0x00, 0x01, 0x00, 0x06, 0x04, 0x00, 0x00}));
}

TEST(BofRecord, SheetBofsCarryTheirKind) {
  // Dialogs share type 0x0010 with worksheets, so the two cannot be told apart by this field.
  // Other kinds keep the template's 0x0005.
  const std::pair<TSheetType, int32_t> cases[] = {
      {TSheetType::Worksheet, 0x0010}, {TSheetType::Dialog, 0x0010}, {TSheetType::Chart, 0x0020},
      {TSheetType::Macro, 0x0040},     {TSheetType::Other, 0x0005},
  };
  for (const auto& [kind, type] : cases) {
    auto bof = TBOFRecord::CreateEmptyWorksheet(kind);
    EXPECT_EQ(bof->Get_BOFType(), type) << static_cast<int>(kind);
    TBytes rest = bof->Data;
    // With the type byte set back, the rest must equal the template, which shows that the kind
    // changes nothing else.
    rest[2] = 0x05;
    EXPECT_EQ(rest, TBOFRecord::TemplateData());
  }
  EXPECT_EQ(TBOFRecord::CreateSheetFromBiff2_4()->Get_BOFType(), 0x0010);
}

TEST(BofRecord, FromBiff5KeepsOnlyTheType) {
  const TBytes biff5Globals = {0x00, 0x05, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(TBOFRecord::CreateFromBiff5(biff5Globals)->Data, TBOFRecord::TemplateData());
  const TBytes biff5Chart = {0x00, 0x05, 0x20, 0x00, 0x01, 0x02, 0x03, 0x04};
  auto chart = TBOFRecord::CreateFromBiff5(biff5Chart);
  EXPECT_EQ(chart->Get_BOFType(), 0x0020);
  // The bytes 0x01 0x02 at offset 4 would read as build 0x0201; the template's 8106 shows that
  // they were dropped.
  EXPECT_EQ(chart->GetWord(4), 8106);
  // Three bytes end in the middle of the type word.
  EXPECT_THROW(TBOFRecord::CreateFromBiff5(TBytes{0x00, 0x05, 0x05}), EXlsRecordError);
}

TEST(BofRecord, FileFormatFromLastSavedVersion) {
  struct Case {
    uint8_t lastSaved;
    uint16_t build;
    TExcelFileFormat expected;
  };
  // Values up to 3 count as the oldest format, while unknown ones such as 5, 9 and 0xFF are taken
  // for the newest. Value 8 serves two formats, divided by the build: 16729 gives v2016 and 16730
  // gives v2019.
  const Case cases[] = {
      {0, 8106, TExcelFileFormat::v2003},  {3, 8106, TExcelFileFormat::v2003},
      {4, 8106, TExcelFileFormat::v2007},  {5, 8106, TExcelFileFormat::v2019},
      {6, 8106, TExcelFileFormat::v2010},  {7, 8106, TExcelFileFormat::v2013},
      {8, 16729, TExcelFileFormat::v2016}, {8, 16730, TExcelFileFormat::v2019},
      {9, 8106, TExcelFileFormat::v2019},  {0xFF, 8106, TExcelFileFormat::v2019},
  };
  for (const auto& c : cases) {
    TBOFRecord bof(0x0809, Bof(0x0005, c.build, 0, 6, c.lastSaved));
    EXPECT_EQ(bof.BiffFileFormat(), c.expected) << int(c.lastSaved) << "/" << c.build;
  }
}

TEST(BofRecord, SavedBofKeepsVersionTypeAndTailButCarriesTheStamp) {
  TBytes loaded = Bof(0x0010, 7422, 0x000040C1, 6, 0);
  // Marks the last two bytes with values the template lacks, so their survival shows in the saved
  // image.
  loaded[14] = 0x12;
  loaded[15] = 0x34;
  std::unique_ptr<TContinueRecord> none;
  TBOFRecord bof(0x0809, loaded, none);

  TSaveData ordinary = TestSaveData();
  // Build 7422, flags 0x40C1 and last-saved version 0 are replaced by the stamp, while type 0x0010
  // stays.
  TBytes expected = RecordImage(0x0809, Bof(0x0010, 8106, 0x000100C9, 6, 4));
  // The saved image starts with the 4-byte header, hence the shift.
  expected[4 + 14] = 0x12;
  expected[4 + 15] = 0x34;
  EXPECT_EQ(SaveRecordChecked(bof, ordinary), expected);

  // A value of 1 in the save settings selects another stamp: build 8220, flags 0xC0C9 and
  // last-saved version 3.
  TSaveData firstStamp(nullptr, nullptr, nullptr, 1, 0);
  TBytes first = RecordImage(0x0809, Bof(0x0010, 8220, 0x0000C0C9, 6, 3));
  first[4 + 14] = 0x12;
  first[4 + 15] = 0x34;
  EXPECT_EQ(SaveRecordChecked(bof, firstStamp), first);

  // When the settings exclude the BOF, nothing is written, not even a header.
  TSaveData hashing(nullptr, nullptr, nullptr, 0, 0, true, TExcludedRecords::Bof);
  TTestDataStream out;
  bof.SaveToStream(out, hashing, 0);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(BofRecord, RefusesOtherVersionsAndMendsShortData) {
  const TBytes biff5 = {0x00, 0x05, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The constructor itself refuses these. Empty data and a single byte fail with the same code as
  // a wrong version, because the version word cannot be read.
  for (const TBytes& data : {biff5, TBytes{}, TBytes{0x00}}) {
    try {
      TBOFRecord bof(0x0809, data);
      FAIL() << "accepted a BOF that is not BIFF8";
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 16);
    }
  }
  // Too short for the writer: filled up to 16 bytes, so the header and the bytes agree.
  TBOFRecord shortBof(0x0809, TBytes{0x00, 0x06, 0x10, 0x00});
  EXPECT_EQ(shortBof.Data.size(), 16u);
  TSaveData saveData = TestSaveData();
  // The 4-byte header and the 16 filled-up bytes.
  EXPECT_EQ(SaveRecordChecked(shortBof, saveData).size(), 20u);
}

TEST(BofRecord, CopiesAreIndependent) {
  auto bof = TBOFRecord::CreateEmptyWorkbook(4, -1);
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(bof.get(), nullptr));
  auto* copied = dynamic_cast<TBOFRecord*>(copy.get());
  ASSERT_NE(copied, nullptr);
  copied->SetWord(2, 0x0010);
  EXPECT_EQ(bof->Get_BOFType(), 0x0005);
}

TEST(BofRecord, PocketExcelTakesGlobalsAndWorksheetsOnly) {
  TSaveData saveData = TestSaveData();
  TPxlStream pxl;
  TBOFRecord::CreateEmptyWorksheet(TSheetType::Worksheet)->SaveToPxl(pxl, saveData, 0);
  // The id shrinks to one byte and no length follows: 0x09, then 0x0F 0x01, then the type 0x0010
  // as a word.
  EXPECT_EQ(pxl.Bytes(), (TBytes{0x09, 0x0F, 0x01, 0x10, 0x00}));
  EXPECT_THROW(TBOFRecord::CreateEmptyWorksheet(TSheetType::Chart)->SaveToPxl(pxl, saveData, 0),
               EVivuZedException);
  // In this form the EOF ends with its id byte alone, without the zero length of the BIFF8 form.
  TEOFRecord().SaveToPxl(pxl, saveData, 0);
  EXPECT_EQ(pxl.Bytes().back(), 0x0A);
}

TEST(EofRecord, NewEofIsABareHeader) {
  TEOFRecord eof;
  TSaveData saveData = TestSaveData();
  EXPECT_EQ(SaveRecordChecked(eof, saveData), (TBytes{0x0A, 0x00, 0x00, 0x00}));
}

}  // namespace
