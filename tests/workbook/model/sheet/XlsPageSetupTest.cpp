/*
 * Checks how a sheet's page setup is written as records and how the setup record guards its
 * values. The first tests save a whole TPageSetup through one helper and compare the bytes or
 * split them back into records, which fixes their order, the clamping of margins and the cutting
 * of long printer settings. The others work on TSetupRecord alone. Most of those turn on one bit
 * of its print options: while it is set, the printer values stored in the record are not trusted
 * and the getters answer with defaults instead.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsPageSetup.h"

namespace {

TBytes SavePageSetup(TPageSetup& setup) {
  TSaveData save = TestSaveData();
  return SaveChecked(setup.TotalSize(), [&](IDataStream& s) { setup.SaveToStream(s, save); });
}

// The 34 bytes of a setup record nobody has touched. Its second word is the scale, stored as 255,
// and the options word 0x0104 has the bit 0x04 set, which is why that scale reads as 100.
const TBytes kDefaultSetup{0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0x01,
                           0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F, 0x01, 0x00};

TEST(PageSetup, NewSheetWritesItsDefaultBlock) {
  TPageSetup setup;
  const TBytes image = SavePageSetup(setup);
  // Margins and printer settings have no record here because they are unset, while header, footer
  // and centring are written even when empty or off.
  const TBytes expected = Concat({
      RecordImage(BiffId::kHeader, {}),
      RecordImage(BiffId::kFooter, {}),
      RecordImage(BiffId::kHCenter, {0, 0}),
      RecordImage(BiffId::kVCenter, {0, 0}),
      RecordImage(BiffId::kSetup, kDefaultSetup),
  });
  EXPECT_EQ(image, expected);
}

TEST(PageSetup, MarginsAreClampedAndUnsetOnesLeftOut) {
  TPageSetup setup;
  setup.LeftMargin = 60;
  setup.TopMargin = 0.75;
  setup.HCenter = true;
  const auto records = SplitRecords(SavePageSetup(setup));
  std::vector<uint16_t> ids;
  for (const auto& r : records) ids.push_back(r.first);
  EXPECT_EQ(ids, (std::vector<uint16_t>{BiffId::kHeader, BiffId::kFooter, BiffId::kHCenter,
                                        BiffId::kVCenter, BiffId::kLeftMargin, BiffId::kTopMargin,
                                        BiffId::kSetup}));
  // Four records come before the margins, so the left margin is number 4 and the top one number 5.
  // The 60 set above is cut to 49, and 0.75 passes unchanged.
  EXPECT_EQ(BitConverter::ToDouble(records[4].second, 0), 49.0);
  EXPECT_EQ(BitConverter::ToDouble(records[5].second, 0), 0.75);
  EXPECT_EQ(records[2].second, (TBytes{1, 0}));
}

TEST(PageSetup, PrinterSettingsSplitInto8224ByteBlocks) {
  struct Case {
    size_t Size;
    std::vector<size_t> Blocks;
  };
  // 20000 bytes make two full blocks of 8224 and a rest of 3552. Exactly 8224 need no second
  // block, one byte more does, and empty settings still write one empty record.
  for (const Case& c :
       {Case{20000, {8224, 8224, 3552}}, Case{8224, {8224}}, Case{8225, {8224, 1}}, Case{0, {0}}}) {
    TBytes block(c.Size);
    // The pattern repeats after 256 bytes, and 8224 is 32 more than a multiple of that. The second
    // block therefore starts with 224, not 0, and blocks in the wrong order would show in the
    // joined bytes.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    TPageSetup setup;
    setup.PrinterSettings.reset(TPlsRecord::FromLongData(block).release());
    std::vector<size_t> sizes;
    TBytes joined;
    for (const auto& [id, data] : SplitRecords(SavePageSetup(setup))) {
      if (id == BiffId::kPls || id == BiffId::kContinue) {
        // Must run before the size is added below: an empty list is how the first block is
        // recognised.
        EXPECT_EQ(id, sizes.empty() ? BiffId::kPls : BiffId::kContinue);
        sizes.push_back(data.size());
        joined.insert(joined.end(), data.begin(), data.end());
      }
    }
    EXPECT_EQ(sizes, c.Blocks) << c.Size;
    EXPECT_EQ(joined, block);
  }
}

TEST(PageSetup, ClonesAreDeepAndChartsGetAPrintSize) {
  TPageSetup setup;
  setup.HeaderAndFooter.DefaultHeader = u"&P";
  setup.BottomMargin = 1.5;
  // 9000 bytes are more than one block holds, so the settings have a Continue record for the
  // pointer check below to compare.
  setup.PrinterSettings.reset(TPlsRecord::FromLongData(TBytes(9000, 1)).release());
  setup.Setup->Set_PaperSize(9);
  std::unique_ptr<TPageSetup> copy = setup.Clone(nullptr);
  EXPECT_EQ(SavePageSetup(*copy), SavePageSetup(setup));
  EXPECT_NE(copy->Setup.get(), setup.Setup.get());
  EXPECT_NE(copy->PrinterSettings->Continue.get(), setup.PrinterSettings->Continue.get());

  TPageSetup chart;
  chart.Setup.reset();
  // With the setup record removed, the call for a chart must create it again and choose print size
  // 3.
  chart.EnsureRequiredRecords(true);
  EXPECT_TRUE(chart.Setup);
  EXPECT_EQ(chart.PrintSize, 3);
}

TEST(SetupRecord, PrinterValuesReadAsDefaultsUntilInitialised) {
  TSetupRecord setup;
  EXPECT_TRUE(setup.Get_PrintOptionsNotInit());
  EXPECT_EQ(setup.Get_Scale(), 100);  // stored 255
  EXPECT_EQ(setup.Get_PaperSize(), 0);
  EXPECT_EQ(setup.Get_HPrintRes(), 100);
  EXPECT_EQ(setup.Get_VPrintRes(), 100);
  EXPECT_EQ(setup.Get_Copies(), 1);
  // The argument is the answer to give while the options are not initialised. After the paper size
  // is set, the same call returns false.
  EXPECT_TRUE(setup.GetPageLandscape(true));

  // Setting one printer value initialises them all: the bit 0x04 goes, the scale is still 100, and
  // both resolutions, which read as 100 before, are now 600.
  setup.Set_PaperSize(9);
  EXPECT_FALSE(setup.Get_PrintOptionsNotInit());
  EXPECT_EQ(setup.Get_PaperSize(), 9);
  EXPECT_EQ(setup.Get_Scale(), 100);
  EXPECT_EQ(setup.Get_HPrintRes(), 600);
  EXPECT_EQ(setup.Get_VPrintRes(), 600);
  EXPECT_EQ(setup.Get_Copies(), 1);
  EXPECT_EQ(setup.GetPrintOptions(false) & 0x06, 0x02);  // portrait, initialised
  EXPECT_FALSE(setup.GetPageLandscape(true));
}

TEST(SetupRecord, PrintOptionsWhileNotInitialised) {
  TSetupRecord setup;
  // Asking with true also changes the record: 0x02 joins the stored 0x0104, and paper size, scale
  // and resolutions get real values. The bit 0x04 stays set, so the getters below still answer 0
  // and 100 although 1 and 600 are stored.
  EXPECT_EQ(setup.GetPrintOptions(true), 0x0106);
  EXPECT_EQ(setup.GetWord(10), 0x0106);
  EXPECT_EQ(setup.GetWord(0), 1);
  EXPECT_EQ(setup.GetWord(2), 100);
  EXPECT_EQ(setup.GetWord(12), 600);
  EXPECT_EQ(setup.GetWord(14), 600);
  EXPECT_EQ(setup.Get_PaperSize(), 0);
  EXPECT_EQ(setup.Get_HPrintRes(), 100);
  TSetupRecord other;
  EXPECT_EQ(other.GetPrintOptions(false), 0x0104);
}

TEST(SetupRecord, RangeChecksNameTheProperty) {
  struct Case {
    const char* What;
    std::function<void(TSetupRecord&)> Set;
    const char16_t* Property;
  };
  // Most values are unsigned words, so -1 and 65536 lie just outside. PageStart is signed and may
  // be negative, so 40000 is already too large for it.
  const Case cases[] = {
      {"scale", [](TSetupRecord& s) { s.Set_Scale(70000); }, u"PrintScale"},
      {"x res", [](TSetupRecord& s) { s.Set_HPrintRes(-1); }, u"PrintXResolution"},
      {"y res", [](TSetupRecord& s) { s.Set_VPrintRes(65536); }, u"PrintYResolution"},
      {"copies", [](TSetupRecord& s) { s.Set_Copies(-5); }, u"PrintCopies"},
      {"fit wide", [](TSetupRecord& s) { s.Set_FitWidth(65536); }, u"PrintNumberHorizontalPages"},
      {"fit tall", [](TSetupRecord& s) { s.Set_FitHeight(-1); }, u"PrintNumberVerticalPages"},
      {"page start", [](TSetupRecord& s) { s.Set_PageStart(40000); }, u"PageStart"},
  };
  for (const Case& c : cases) {
    TSetupRecord setup;
    const TBytes before = setup.Data;
    try {
      c.Set(setup);
      ADD_FAILURE() << c.What << " raised nothing";
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 31) << c.What;
      EXPECT_NE(e.Message().find(c.Property), UString::npos) << c.What;
    }
    // A refused value must leave every byte as it was, so the range check has to come before any
    // change, including the one that initialises the options.
    EXPECT_EQ(setup.Data, before) << c.What;
  }
}

TEST(SetupRecord, PageStartFitAndMarginsLeaveTheInitBitAlone) {
  TSetupRecord setup;
  EXPECT_FALSE(setup.Get_PageStart().has_value());
  setup.Set_PageStart(0);
  EXPECT_EQ(setup.Get_PageStart(), 0);
  EXPECT_TRUE(setup.Get_PageStartInitialized());
  setup.Set_PageStart(-5);
  EXPECT_EQ(setup.Get_PageStart(), -5);
  // Clearing the page start only takes away the mark that it is in use; the number -5 stays in its
  // word at offset 4.
  setup.Set_PageStart(std::nullopt);
  EXPECT_FALSE(setup.Get_PageStart().has_value());
  EXPECT_EQ(setup.GetInt16(4), -5);
  setup.Set_FitWidth(2);
  setup.Set_FitHeight(0);
  setup.Set_HeaderMargin(0.3);
  EXPECT_DOUBLE_EQ(setup.Get_HeaderMargin(), 0.3);
  EXPECT_DOUBLE_EQ(setup.Get_FooterMargin(), 0.5);
  EXPECT_TRUE(setup.Get_PrintOptionsNotInit());
  setup.SetPageLandscape(true);
  EXPECT_FALSE(setup.Get_PrintOptionsNotInit());
  EXPECT_TRUE(setup.GetPageLandscape(false));
}

TEST(SetupRecord, ShortLoadedDataKeepsTheDefaultTail) {
  std::unique_ptr<TContinueRecord> none;
  // Four loaded bytes replace the first two words of the default block, and the remaining 30 keep
  // their defaults, such as the 1 at offset 32. Longer data is not cut: the extra byte below is
  // written out again.
  TSetupRecord setup(BiffId::kSetup, TBytes{9, 0, 80, 0}, none);
  EXPECT_EQ(setup.Get_DataSize(), 34);
  EXPECT_EQ(setup.GetWord(0), 9);
  EXPECT_EQ(setup.GetWord(2), 80);
  EXPECT_EQ(setup.GetWord(32), 1);
  TBytes longer = kDefaultSetup;
  longer.push_back(0xAB);
  TSetupRecord kept(BiffId::kSetup, longer, none);
  TSaveData save = TestSaveData();
  EXPECT_EQ(SaveRecordChecked(kept, save), RecordImage(BiffId::kSetup, longer));
}

}  // namespace
