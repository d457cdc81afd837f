// A sheet's printing and protection settings read and changed over the records it keeps as read:
// what is written for a setting is what the page setup's own writer writes for it, a setting
// reads the same back, reading changes nothing, and a bad value changes nothing.

#include <gtest/gtest.h>

#include <set>

#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/model/sheet/NewWorkSheet.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsSheetProtection.h"

namespace {

TBytes SaveSheet(TSheet& sheet) {
  TSaveData sd = TestSaveData();
  return SaveChecked(sheet.TotalSize(nullptr, false),
                     [&](IDataStream& s) { sheet.SaveToStream(s, sd); });
}

// The page-setup records of a saved section, in the order written.
TBytes PageSetupBlock(const TBytes& section) {
  static const std::set<uint16_t> kIds = {0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0027,
                                          0x0028, 0x0029, 0x004D, 0x003C, 0x00A1, 0x089C};
  TBytes block;
  for (const auto& [id, data] : SplitRecords(section)) {
    if (kIds.count(id)) {
      const TBytes image = RecordImage(id, data);
      block.insert(block.end(), image.begin(), image.end());
    }
  }
  return block;
}

TBytes Written(TPageSetup& setup) {
  TSaveData sd = TestSaveData();
  return SaveChecked(setup.TotalSize(), [&](IDataStream& s) { setup.SaveToStream(s, sd); });
}

TEST(SheetPrint, SettingsAreWrittenAsThePageSetupWritesThem) {
  auto sheet = NewWorkSheet();
  sheet->Set_Margins({1.25, 0.5, 60, 0.75, 0.3, 0.35});
  sheet->Set_PrintHCentered(true);
  sheet->Set_PrintLandscape(true);
  THeaderAndFooter hf = sheet->Get_HeaderAndFooter();
  hf.DefaultHeader = u"&CPage &P";
  hf.DiffFirstPage = true;
  hf.FirstFooter = u"first";
  sheet->Set_HeaderAndFooter(hf);
  TBytes driver(20000);
  for (size_t i = 0; i < driver.size(); ++i) driver[i] = static_cast<uint8_t>(i * 7);
  sheet->Set_PrinterDriverSettings({driver});

  TPageSetup expected;
  expected.LeftMargin = 1.25;
  expected.TopMargin = 0.5;
  expected.RightMargin = 60;  // written as 49
  expected.BottomMargin = 0.75;
  expected.HCenter = true;
  expected.HeaderAndFooter = hf;
  expected.Setup->Set_HeaderMargin(0.3);
  expected.Setup->Set_FooterMargin(0.35);
  expected.Setup->SetPageLandscape(true);
  expected.Setup->SetPrintOptions(expected.Setup->GetWord(10) & ~TSetupRecord::kNotInitialised);
  expected.PrinterSettings.reset(TPlsRecord::FromLongData(driver).release());
  EXPECT_EQ(PageSetupBlock(SaveSheet(*sheet)), Written(expected));

  // And they read back as set.
  const TXlsMargins margins = sheet->Get_Margins();
  EXPECT_EQ(margins, (TXlsMargins{1.25, 0.5, 49, 0.75, 0.3, 0.35}));
  EXPECT_TRUE(sheet->Get_PrintHCentered());
  EXPECT_FALSE(sheet->Get_PrintVCentered());
  EXPECT_TRUE(sheet->Get_PrintLandscape());
  EXPECT_EQ(sheet->Get_HeaderAndFooter(), hf);
  EXPECT_EQ(sheet->Get_PrinterDriverSettings().Data, driver);
}

TEST(SheetPrint, UnsetValuesReadAsTheDefaultsAndReadingChangesNothing) {
  auto sheet = NewWorkSheet();
  const TXlsMargins margins = sheet->Get_Margins();
  EXPECT_DOUBLE_EQ(margins.Left, 1.9 / 2.54);
  EXPECT_DOUBLE_EQ(margins.Right, 1.9 / 2.54);
  EXPECT_DOUBLE_EQ(margins.Top, 2.5 / 2.54);
  EXPECT_DOUBLE_EQ(margins.Bottom, 2.5 / 2.54);
  EXPECT_EQ(margins.Header, 0.5);
  EXPECT_TRUE(sheet->Get_PrinterDriverSettings().IsNull());
  EXPECT_FALSE(sheet->Get_PrintLandscape());
  EXPECT_EQ(sheet->Get_HeaderAndFooter(), TPageSetup().HeaderAndFooter);

  // A SETUP whose printer values were never set: the option word reads with the portrait bit,
  // and the stored record stays as it is.
  sheet->PageSetup.Add(TRecordPtr<TxBaseRecord>(new TSetupRecord()));
  const TBytes before = SaveSheet(*sheet);
  EXPECT_EQ(sheet->Get_PrintOptions(), 0x0106);
  EXPECT_FALSE(sheet->Get_PrintLandscape());
  sheet->Get_Margins();
  sheet->GetSheetProtectionOptions();
  EXPECT_EQ(SaveSheet(*sheet), before);
}

TEST(SheetPrint, BadValuesRaiseAndChangeNothing) {
  auto sheet = NewWorkSheet();
  sheet->Set_PrintOptions(0x0001);
  const TBytes before = SaveSheet(*sheet);
  struct TCase {
    const char* What;
    std::function<void()> Action;
    int32_t Error;
  } cases[] = {
      {"options above 65535", [&] { sheet->Set_PrintOptions(65536); }, 31},
      {"negative options", [&] { sheet->Set_PrintOptions(-1); }, 31},
      {"a header of 256 characters",
       [&] {
         THeaderAndFooter hf;
         hf.ScaleWithDoc = true;
         hf.DefaultFooter = u"changed";
         hf.DefaultHeader = UString(256, u'x');
         sheet->Set_HeaderAndFooter(hf);
       },
       64},
      {"a password of 16 characters", [&] { sheet->SetSheetPassword(UString(16, u'p')); }, 53},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(XlsErrorOf(c.Action), c.Error) << c.What;
    EXPECT_EQ(SaveSheet(*sheet), before) << c.What;
  }
  try {
    sheet->Set_PrintOptions(65536);
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_NE(UString(e.Message()).find(u"PrintOptions"), UString::npos);
  }
}

TEST(SheetPrint, HeaderFooterFlagsBackToTheDefaultsDropTheRecord) {
  auto sheet = NewWorkSheet();
  THeaderAndFooter hf = sheet->Get_HeaderAndFooter();
  hf.DiffEvenPages = true;
  hf.EvenHeader = u"even";
  sheet->Set_HeaderAndFooter(hf);
  EXPECT_GE(sheet->PageSetup.IndexOf(BiffId::kHeaderFooter), 0);
  hf.DiffEvenPages = false;
  sheet->Set_HeaderAndFooter(hf);
  EXPECT_LT(sheet->PageSetup.IndexOf(BiffId::kHeaderFooter), 0);
  // Margins unset again leave no margin record behind.
  sheet->Set_Margins({1, 1, 1, 1, 0.5, 0.5});
  sheet->Set_Margins({-1, -1, -1, -1, 0.5, 0.5});
  for (uint16_t id :
       {BiffId::kLeftMargin, BiffId::kRightMargin, BiffId::kTopMargin, BiffId::kBottomMargin})
    EXPECT_LT(sheet->PageSetup.IndexOf(id), 0) << id;
}

// Records cut short in a file read as what they hold, or as the defaults, and never fail a read.
TEST(SheetPrint, DamagedRecordsReadAsTheirDefaults) {
  auto sheet = NewWorkSheet();
  auto add = [](TSheetObjectRecords& list, uint16_t id, TBytes data) {
    list.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
  };
  add(sheet->PageSetup, BiffId::kHeader, {5, 0, 0, 'a', 'b'});  // five characters announced
  add(sheet->PageSetup, BiffId::kHCenter, {});
  add(sheet->PageSetup, BiffId::kLeftMargin, {0, 0, 0, 0});
  add(sheet->PageSetup, BiffId::kPls, {});
  add(sheet->PageSetup, BiffId::kSetup, {9, 0, 50, 0});  // paper and scale only
  add(sheet->PageSetup, BiffId::kHeaderFooter, {0x9C, 0x08, 0, 0});
  // Protection records go through the loader's placement, which gives them their own classes.
  auto place = [&](uint16_t id, TBytes data) {
    sheet->PlaceRecord(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
  };
  place(BiffId::kProtect, {});
  place(BiffId::kPassword, {1});
  TBytes feature(14, 0);
  feature[12] = TFeatHdrRecord::kIsfProtection;
  place(BiffId::kFeatHdr, feature);

  EXPECT_EQ(sheet->Get_HeaderAndFooter().DefaultHeader, u"ab");
  EXPECT_FALSE(sheet->Get_PrintHCentered());
  EXPECT_DOUBLE_EQ(sheet->Get_Margins().Left, 1.9 / 2.54);
  EXPECT_TRUE(sheet->Get_PrinterDriverSettings().IsNull());
  EXPECT_EQ(sheet->Get_PrintOptions(), TSetupRecord().GetPrintOptions(true));
  EXPECT_FALSE(sheet->Get_PrintLandscape());
  EXPECT_FALSE(sheet->GetSheetProtectionOptions().Contents);
  EXPECT_FALSE(sheet->HasSheetPassword());
  const TSheetProtectionOptions options = sheet->GetSheetProtectionOptions();
  EXPECT_TRUE(options.CellFormatting && options.InsertRows) << "completed as options 0x44";

  // Changing them writes whole records.
  sheet->Set_PrintLandscape(true);
  sheet->SetSheetProtectionOptions(options);
  EXPECT_EQ(sheet->GetSetup()->Get_DataSize(), TSetupRecord::kDataSize);
  EXPECT_EQ(sheet->Protection->SheetProtect->Get_DataSize(), TSheetProtectRecord::kDataSize);
  EXPECT_EQ(sheet->Protection->Protect->Get_DataSize(), 2);
  EXPECT_EQ(sheet->GetSheetProtectionOptions(), options);
  SaveSheet(*sheet);
}

// A sheet read from a package takes the printer values the package leaves unsaid (paper 1,
// 600 x 600 dpi): in the SETUP it holds, and in the one a setting made later starts from, while
// a sheet without SETUP gets none by being prepared. Copies keep being a package's sheet.
TEST(SheetPrint, APackagesSheetTakesThePrinterValuesAPackageLeavesUnsaid) {
  struct TCase {
    const char* What;
    bool StoredSetup;  // the sheet holds an initialised SETUP: paper 9, scale 80, 300 dpi
    bool FromPackage;
    int32_t Paper, Scale, HRes, VRes;
  } cases[] = {
      {"stored, package", true, true, 1, 80, 600, 600},
      {"stored, not a package", true, false, 9, 80, 300, 300},
      {"none, package", false, true, 1, 255, 600, 600},
      // The bytes of the default SETUP of a sheet never printed.
      {"none, not a package", false, false, 0, 255, 256, 257},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto sheet = NewWorkSheet();
    if (c.StoredSetup) {
      TSetupRecord stored;
      stored.Set_PaperSize(9);
      stored.Set_Scale(80);
      stored.Set_HPrintRes(300);
      stored.Set_VPrintRes(300);
      sheet->SetSetup(stored);
    }
    const int32_t records = sheet->PageSetup.Get_Count();
    if (c.FromPackage) sheet->InitXlsx();
    EXPECT_EQ(sheet->Get_PageSetupFromXlsx(), c.FromPackage);
    EXPECT_EQ(sheet->PageSetup.Get_Count(), records);
    // Options without the not-initialised bit: the stored printer values count as they are.
    sheet->Set_PrintOptions(TSetupRecord::kPortrait);
    const std::unique_ptr<TSheet> copy = sheet->Clone(nullptr);
    for (const TSheet* s :
         {static_cast<const TSheet*>(sheet.get()), static_cast<const TSheet*>(copy.get())}) {
      const std::unique_ptr<TSetupRecord> setup = s->GetSetup();
      EXPECT_EQ(setup->Get_PaperSize(), c.Paper);
      EXPECT_EQ(setup->Get_Scale(), c.Scale);
      EXPECT_EQ(setup->Get_HPrintRes(), c.HRes);
      EXPECT_EQ(setup->Get_VPrintRes(), c.VRes);
      EXPECT_EQ(s->Get_PageSetupFromXlsx(), c.FromPackage);
    }
  }
}

TEST(SheetProtection, OptionsAreStoredInTheirRecordsAndReadBack) {
  auto sheet = NewWorkSheet();
  const TSheetProtectionOptions none = sheet->GetSheetProtectionOptions();
  EXPECT_EQ(none, TSheetProtectionOptions{});
  EXPECT_FALSE(none.Contents);

  TSheetProtectionOptions options;
  options.Contents = true;
  options.Objects = true;
  options.InsertRows = true;
  options.SelectLockedCells = false;
  sheet->SetSheetProtectionOptions(options);
  EXPECT_EQ(sheet->GetSheetProtectionOptions(), options);
  // PROTECT, SCENPROTECT and OBJPROTECT, and the feature header with the allowed actions:
  // insert rows (bit 6) and select unlocked cells (bit 14).
  const TSheetProtection& p = *sheet->Protection;
  ASSERT_TRUE(p.Protect && p.ScenProtect && p.ObjProtect && p.SheetProtect);
  EXPECT_EQ(p.ScenProtect->Data, (TBytes{0, 0}));
  EXPECT_EQ(p.SheetProtect->GetCardinal(19), 0x4040);

  EXPECT_FALSE(sheet->HasSheetPassword());
  sheet->SetSheetPassword(u"secret");
  EXPECT_TRUE(sheet->HasSheetPassword());
  ASSERT_TRUE(p.Password);
  EXPECT_NE(p.Password->GetHash(), 0);
  sheet->SetSheetPassword(u"");
  EXPECT_FALSE(sheet->HasSheetPassword());

  // A protection feature header read short is completed: options 0x44.
  auto loaded = NewWorkSheet();
  TBytes shortHeader(19, 0);
  shortHeader[12] = TFeatHdrRecord::kIsfProtection;
  loaded->PlaceRecord(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kFeatHdr, shortHeader)));
  const TSheetProtectionOptions read = loaded->GetSheetProtectionOptions();
  for (int32_t bit = 0; bit < TSheetProtectionOptions::kAllowedActionCount; ++bit)
    EXPECT_EQ(read.AllowedAction(bit), bit == 2 || bit == 6) << "bit " << bit;
}

}  // namespace
