/*
 * Tests the palette record, the client colour record and the dictionary of used colours. A palette
 * read from data of any usable length ends up with 56 entries, the missing ones filled from the
 * standard palette, and is written at full size. Colour changes go through SetColor, which must
 * keep three things in step: the stored bytes, the answer to ContainsColor and the version number.
 * Helpers build palette data with a count that may disagree with its entries, save a record with
 * its header, and catch a numbered error for inspection.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/formats/XlsPaletteRecord.h"

namespace {

// PALETTE data announcing `count` entries and holding `entries` of them, entry i coloured
// (i, 2i, 3i) with the kept byte 0x11.
TBytes PaletteData(uint16_t count, int32_t entries) {
  // The count is written as given and not derived from `entries`, so tests can make the two
  // disagree.
  TBytes data = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  for (int32_t i = 0; i < entries; ++i) {
    for (const int32_t v : {i, 2 * i, 3 * i, 0x11}) data.push_back(static_cast<uint8_t>(v));
  }
  return data;
}

TBytes Saved(TPaletteRecord& palette) {
  TSaveData save(nullptr, nullptr, nullptr, 0, 0);
  // The four header bytes stay in, so the count word of a saved palette is at offset 4 and not 0.
  return SaveRecordChecked(palette, save);
}

TUIColor StandardEntry(int32_t entry) {
  return TUIColor::FromArgb(TExcelFile::kStandardPalette[static_cast<size_t>(entry)]);
}

EVivuZedXlsAdapterException XlsErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  // Reached when nothing was thrown: the test has already failed, and code -1 lets the caller's
  // checks run on without matching a real error number.
  return EVivuZedXlsAdapterException(u"", -1);
}

TEST(PaletteRecord, RoundTripsAFullPaletteByteForByte) {
  const TBytes data = PaletteData(56, 56);
  TPaletteRecord palette(BiffId::kPalette, data);
  // The length 226 is the 2-byte count plus 56 entries of 4 bytes.
  TBytes image = {0x92, 0x00, 226, 0x00};
  image.insert(image.end(), data.begin(), data.end());
  EXPECT_EQ(Saved(palette), image);
  // Entry 3 is stored as 03 06 09 11. GetColor reads these as one little-endian number, kept byte
  // on top, while GetRgbColor ignores that byte and returns an opaque colour.
  EXPECT_EQ(palette.GetColor(3), 0x11090603);
  EXPECT_EQ(palette.GetRgbColor(3).ToArgb(), 0xFF030609u);
}

TEST(PaletteRecord, TakesOnlyEntriesBothCountAndLengthVouchFor) {
  struct Case {
    const char* what;
    TBytes data;
    int32_t fileEntries;
  };
  // The number of entries taken is the smallest of the count, the whole entries present and 56.
  const Case cases[] = {
      {"short palette of 16", PaletteData(16, 16), 16},
      {"count beyond the data", PaletteData(56, 10), 10},
      {"count beyond the data with a partial entry",
       [] {
         TBytes d = PaletteData(0xFFFF, 3);
         // A stray byte after three entries is not enough for a fourth and must be ignored, not
         // read past.
         d.push_back(0x77);
         return d;
       }(),
       3},
      {"count below the data", PaletteData(4, 56), 4},
      {"longer than a palette", PaletteData(60, 60), 56},
      {"count only", PaletteData(0, 0), 0},
  };
  for (const Case& c : cases) {
    TPaletteRecord palette(BiffId::kPalette, c.data);
    const TBytes saved = Saved(palette);
    ASSERT_EQ(saved.size(), 4u + 226) << c.what;
    EXPECT_EQ(BitOps::GetWord(saved, 4), 56) << c.what;
    for (int32_t i = 0; i < 56; ++i) {
      // Entries the data does not supply must hold the standard colours, so each of the 56
      // positions has a defined value.
      const TUIColor expected = i < c.fileEntries ? TUIColor::FromArgb(static_cast<uint8_t>(i),
                                                                       static_cast<uint8_t>(2 * i),
                                                                       static_cast<uint8_t>(3 * i))
                                                  : StandardEntry(i);
      EXPECT_EQ(palette.GetRgbColor(i).ToArgb(), expected.ToArgb()) << c.what << ", entry " << i;
    }
  }
}

TEST(PaletteRecord, RejectsDataWithoutCountWord) {
  for (const TBytes& data : {TBytes{}, TBytes{0x38}}) {
    try {
      TPaletteRecord palette(BiffId::kPalette, data);
      ADD_FAILURE() << "no error for " << data.size() << " bytes";
    } catch (const EXlsRecordError& e) {
      EXPECT_EQ(e.RecordId(), BiffId::kPalette);
      EXPECT_EQ(e.Offset(), 0);
    }
  }
}

TEST(PaletteRecord, RaisesNumberedErrorsForEntriesOutsideThePalette) {
  auto palette = TPaletteRecord::CreateStandard();
  // Entries run from 0 to 55. Writing outside them raises error 1, while the reads below raise
  // error 31.
  const auto tooMany = XlsErrorOf([&] { palette->SetColor(56, StandardEntry(0)); });
  EXPECT_EQ(tooMany.ErrorCode(), 1);
  EXPECT_NE(tooMany.Message().find(u"56 out of a maximum of 55"), UString::npos);
  EXPECT_EQ(palette->Get_PaletteVersion(), 0) << "a refused change is no change";
  for (const std::function<void()>& read : std::initializer_list<std::function<void()>>{
           [&] { palette->GetColor(-1); }, [&] { palette->GetRgbColor(56); },
           [&] { palette->GetLabColor(99); }}) {
    EXPECT_EQ(XlsErrorOf(read).ErrorCode(), 31);
  }
}

TEST(PaletteRecord, ContainsColorUntilItsLastEntryChanges) {
  auto palette = TPaletteRecord::CreateStandard();
  const TUIColor blue = TUIColor::FromArgb(0, 0, 255);
  const TUIColor red = TUIColor::FromArgb(255, 0, 0);
  // Since blue stands at two entries, replacing one must not make ContainsColor forget it; the
  // answer turns false after entry 31 changes too.
  palette->SetColor(4, red);  // blue is also entry 31
  EXPECT_TRUE(palette->ContainsColor(blue));
  palette->SetColor(31, red);
  EXPECT_FALSE(palette->ContainsColor(blue));
  EXPECT_TRUE(palette->ContainsColor(TUIColor::FromArgb(0x10, 255, 0, 0))) << "alpha ignored";
  EXPECT_EQ(palette->GetColor(4), 0x000000FF) << "stored as red, green, blue, 0";
}

TEST(PaletteRecord, EveryChangeMovesTheVersionOnAndItWraps) {
  auto palette = TPaletteRecord::CreateStandard();
  EXPECT_EQ(palette->Get_PaletteVersion(), 0);
  palette->SetColor(0, StandardEntry(0));
  palette->SetColor(0, StandardEntry(0));
  EXPECT_EQ(palette->Get_PaletteVersion(), 2) << "even a change to the same colour counts";
  // Adding 1 to INT_MAX directly would be signed overflow, which is undefined in C++, so the step
  // to INT_MIN has to be made explicitly.
  EXPECT_EQ(TPaletteRecord::NextVersion(INT_MAX), INT_MIN);
  EXPECT_EQ(TPaletteRecord::NextVersion(-1), 0);
}

TEST(PaletteRecord, IsStandardComparesColours) {
  TBytes standard = TPaletteRecord::StandardData();
  // The record comes from data, not from CreateStandard, so the answer must rest on the colours
  // and not on how the palette was made.
  TPaletteRecord fromFile(BiffId::kPalette, standard);
  EXPECT_TRUE(fromFile.IsStandard());
  fromFile.SetColor(10, TUIColor::FromArgb(1, 2, 3));
  EXPECT_FALSE(fromFile.IsStandard());
}

TEST(PaletteRecord, CopyIsIndependent) {
  TRecordPtr<TPaletteRecord> original(TPaletteRecord::CreateStandard().release());
  original->SetColor(2, TUIColor::FromArgb(1, 1, 1));
  TRecordPtr<TPaletteRecord> copy(static_cast<TPaletteRecord*>(original->DoCopyTo(nullptr)));
  // The copy takes over the version, 1 after the single change above, and counts on from there by
  // itself.
  EXPECT_EQ(copy->Get_PaletteVersion(), 1);
  copy->SetColor(2, TUIColor::FromArgb(9, 9, 9));
  EXPECT_EQ(original->GetRgbColor(2).ToArgb(), 0xFF010101u);
  EXPECT_TRUE(original->ContainsColor(TUIColor::FromArgb(1, 1, 1)));
  EXPECT_FALSE(original->ContainsColor(TUIColor::FromArgb(9, 9, 9)));
  // The original is destroyed before the copy is read again, which would expose any data the copy
  // still borrowed from it.
  original.reset();
  EXPECT_EQ(copy->GetRgbColor(2).ToArgb(), 0xFF090909u);
  EXPECT_EQ(Saved(*copy).size(), 4u + 226);
}

TEST(ClrtClientRecord, WritesBackAsRead) {
  const TBytes data = {0x03, 0x00, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  TClrtClientRecord record(BiffId::kClrtClient, data);
  TRecordPtr<TBaseRecord> copy(record.DoCopyTo(nullptr));
  TTestDataStream out;
  TSaveData save(nullptr, nullptr, nullptr, 0, 0);
  copy->SaveToStream(out, save, 0);
  // The id 0x105C is stored low byte first, followed by the data length of 14.
  TBytes image = {0x5C, 0x10, static_cast<uint8_t>(data.size()), 0};
  image.insert(image.end(), data.begin(), data.end());
  EXPECT_EQ(out.Bytes, image);
}

TEST(UsedColorDictionary, PaletteMarkStaysAndKeysKeepFirstOrder) {
  TUsedColorDictionary used;
  // This colour gains the palette mark on its second add, and 0xFF000000 keeps its mark when added
  // again without one. Neither repeat moves a key from its first position.
  used.AddColor(0xFF112233, false);
  used.AddColor(0xFF000000, true);
  used.AddColor(0xFF112233, true);
  used.AddColor(0xFF000000, false);
  used.AddColor(0xFF445566, false);
  EXPECT_EQ(used.Keys(), (std::vector<uint32_t>{0xFF112233, 0xFF000000, 0xFF445566}));
  EXPECT_TRUE(used.IsPaletteColor(0xFF112233));
  EXPECT_TRUE(used.IsPaletteColor(0xFF000000));
  EXPECT_FALSE(used.IsPaletteColor(0xFF445566));
}

}  // namespace
