/*
 * Checks the records a sheet's protection is saved as and what comes back from them. Three helpers
 * each save one part of a TSheetProtection, pairing that part's size method with its own writer,
 * since the parts are written by separate calls. The tests then compare record ids, exact bytes or
 * the values parsed back from the image. The record classes are also driven directly, with short,
 * foreign and damaged data.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzConsts.h"
#include "workbook/kit/XorEncryption.h"
#include "workbook/model/sheet/XlsSheetProtection.h"

namespace {

TBytes SaveFirst(TSheetProtection& p) {
  TSaveData save = TestSaveData();
  return SaveChecked(p.TotalSizeFirst(), [&](IDataStream& s) { p.SaveFirstPart(s, save); });
}

TBytes SaveDialog(TSheetProtection& p) {
  TSaveData save = TestSaveData();
  return SaveChecked(p.TotalSizeDialogSheet(),
                     [&](IDataStream& s) { p.SaveDialogSheetProtect(s, save); });
}

TBytes SaveSecond(TSheetProtection& p) {
  TSaveData save = TestSaveData();
  return SaveChecked(p.TotalSizeSecond(), [&](IDataStream& s) { p.SaveSecondPart(s, save); });
}

// The scenario record gets no flag, so both callers hold the same default one; only the sheet
// flag, the object flag and the hash vary.
void FillAll(TSheetProtection& p, bool protect, uint16_t hash) {
  p.Protect.reset(new TProtectRecord(protect));
  p.ScenProtect.reset(new TScenProtectRecord());
  p.ObjProtect.reset(new TObjProtectRecord());
  p.ObjProtect->Set_Protected(protect);
  p.Password.reset(new TPasswordRecord(hash));
}

TEST(SheetProtection, FirstPartWritesWhatCounts) {
  TSheetProtection unprotected;
  FillAll(unprotected, false, 0);
  // All four records exist, yet only PROTECT comes out: id 0x00DD, length 2, value 0. A hash of 0
  // counts as no password, and the default scenario record dropped here is written for the
  // protected sheet below.
  EXPECT_EQ(SaveFirst(unprotected), (TBytes{0xDD, 0x00, 0x02, 0x00, 0x00, 0x00}));

  TSheetProtection protectedSheet;
  FillAll(protectedSheet, true, 0xCC3D);
  EXPECT_EQ(RecordIds(SaveFirst(protectedSheet)),
            (std::vector<uint16_t>{BiffId::kProtect, BiffId::kScenProtect, BiffId::kObjProtect,
                                   BiffId::kPassword}));
  // A dialog sheet saves a narrower set from the same object: the scenario and object records stay
  // out although both are held.
  EXPECT_EQ(RecordIds(SaveDialog(protectedSheet)),
            (std::vector<uint16_t>{BiffId::kProtect, BiffId::kPassword}));

  // A password known only by its XLSX hash is never written to BIFF8.
  TSheetProtection xlsxOnly;
  xlsxOnly.Protect.reset(new TProtectRecord(true));
  xlsxOnly.Password.reset(new TPasswordRecord(u"SHA-512", u"aGFzaA==", u"c2FsdA==", 100000));
  EXPECT_EQ(RecordIds(SaveFirst(xlsxOnly)), (std::vector<uint16_t>{BiffId::kProtect}));

  // There is no PROTECT record here: a password with a BIFF8 hash is written on its own.
  TSheetProtection withPassword;
  withPassword.Password.reset(new TPasswordRecord());
  withPassword.Password->SetPassword(u"secret");
  EXPECT_EQ(withPassword.Password->GetHash(), TXorEncryption::CalcHash(u"secret"));
  EXPECT_EQ(RecordIds(SaveFirst(withPassword)), (std::vector<uint16_t>{BiffId::kPassword}));
}

TEST(SheetProtection, FeatureHeaderKindsAndOptions) {
  TSheetProtectRecord fresh;
  EXPECT_EQ(fresh.Get_Options(), 0x44);
  // Options are addressed by bit number: the two select actions add 0x0400 and 0x4000 to 0x44, and
  // clearing bit 2 takes 0x04 off, leaving 0x4440.
  fresh.SetProtect(TSheetProtectRecord::kSelectLockedCells, true);
  fresh.SetProtect(TSheetProtectRecord::kSelectUnlockedCells, true);
  EXPECT_EQ(fresh.Get_Options(), 0x4444);
  EXPECT_TRUE(fresh.GetProtect(2));
  fresh.SetProtect(2, false);
  EXPECT_EQ(fresh.Get_Options(), 0x4440);
  // The kind (2) is the word at offset 12 and the options are the four bytes at offset 19, low
  // byte first, so 0x4440 appears as 40 44 00 00.
  const TBytes expected{0x67, 0x08, 0,    0,    0,    0,    0,    0,    0,    0,    0,   0x00,
                        0x02, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x44, 0x00, 0x00};
  EXPECT_EQ(fresh.Data, expected);

  // A 19-byte header read from a file is completed to 23 bytes with options 0x44.
  TBytes shortData(expected.begin(), expected.begin() + 19);
  // The cut falls just before the options, so the 0x4440 set above is lost and the default has to
  // fill in.
  std::unique_ptr<TContinueRecord> none;
  auto completed = TFeatHdrRecord::CreateAndCheck(BiffId::kFeatHdr, shortData, none);
  ASSERT_NE(dynamic_cast<TSheetProtectRecord*>(completed.get()), nullptr);
  TSaveData save = TestSaveData();
  const TBytes image = SaveRecordChecked(*completed, save);
  EXPECT_EQ(image.size(), 4u + 23u);
  EXPECT_EQ(static_cast<TSheetProtectRecord&>(*completed).Get_Options(), 0x44);

  // Other kinds, and data too short to tell, are kept as read.
  TBytes otherKind(30, 0);
  otherKind[12] = 3;
  // Thirteen bytes end after the first byte of the two-byte kind, so the kind cannot be read.
  for (const TBytes& data : {otherKind, TBytes(13, 0)}) {
    auto kept = TFeatHdrRecord::CreateAndCheck(BiffId::kFeatHdr, data, none);
    EXPECT_EQ(dynamic_cast<TSheetProtectRecord*>(kept.get()), nullptr);
    EXPECT_EQ(kept->Data, data);
  }
}

TEST(SheetProtection, AllowEditRangesRoundTrip) {
  TSheetProtection p;
  p.SheetProtect.reset(new TSheetProtectRecord());
  p.AllowEditRanges.push_back(
      {u"Amounts", {TXlsCellRange::Create(1, 1, 9, 3)}, 0xCC3D, {}, {}, false});
  // Covers what the first range lacks: two rectangles, one reaching the sheet's last row, a
  // non-ASCII name and a block of raw bytes.
  p.AllowEditRanges.push_back({u"Whole column \u00E9",
                               {TXlsCellRange::Create(0, 4, TVzConsts::Get_Max_Rows(), 4),
                                TXlsCellRange::Create(2, 0, 2, 0)},
                               0,
                               {1, 2, 3, 4, 5},
                               {},
                               false});
  const TBytes image = SaveSecond(p);
  EXPECT_EQ(RecordIds(image),
            (std::vector<uint16_t>{BiffId::kFeatHdr, BiffId::kFeat, BiffId::kFeat}));
  std::vector<TProtectedRange> read;
  for (const auto& [id, data] : SplitRecords(image)) {
    if (id != BiffId::kFeat) continue;
    EXPECT_TRUE(TSheetProtectUserRangesRecord::IsProtectUserRangeRecord(data));
    read.push_back(TSheetProtectUserRangesRecord::GetProtectedRange(data));
  }
  EXPECT_EQ(read, p.AllowEditRanges);

  std::unique_ptr<TSheetProtection> copy = p.Clone();
  EXPECT_EQ(SaveSecond(*copy), image);
  // The clone must own its records, or a change to the copy would reach the original.
  EXPECT_NE(copy->SheetProtect.get(), p.SheetProtect.get());
}

TEST(SheetProtection, DamagedRangeRecordsRaise14) {
  TSheetProtection p;
  p.AllowEditRanges.push_back({u"R", {TXlsCellRange::Create(0, 0, 1, 1)}, 0, {9, 9}, {}, false});
  const TBytes image = SaveSecond(p);
  // Skips the 4-byte record head, which needs the FEAT to be the first record in the image.
  const TBytes data(image.begin() + 4, image.end());
  // The cuts fall in the fixed head, three bytes into the first rectangle (rectangles start at
  // offset 27), and one byte before the end.
  for (size_t cut : {size_t{5}, size_t{30}, data.size() - 1}) {
    const TBytes shortData(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(XlsErrorOf([&] { TSheetProtectUserRangesRecord::GetProtectedRange(shortData); }), 14)
        << cut;
  }
  TBytes lying = data;
  // The low byte of the range count: 1 becomes 255, which would need 2,040 bytes of rectangles.
  lying[19] = 0xFF;  // a count far beyond the data
  EXPECT_EQ(XlsErrorOf([&] { TSheetProtectUserRangesRecord::GetProtectedRange(lying); }), 14);
}

}  // namespace
