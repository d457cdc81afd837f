/*
 * Exercises the window record through its byte image: records are built from the default bytes or
 * from altered copies, read and changed through their accessors, then saved and compared byte for
 * byte. The multi-byte fields are little-endian, and the saved image puts a four-byte header
 * before the data. Saving can also change the record in memory, so some cases read the accessors
 * again afterwards. The last cases cover the short Pocket Excel form and the ownership of attached
 * content after cloning.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/globals/XlsWindow1Record.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

// The 18 data bytes of a new record. Bytes 4 and 5, 0xF9 0x51, give the width 0x51F9 = 20985; the
// last two, 0x58 0x02, give the tab ratio 0x0258 = 600.
const TBytes kDefault = {0x00, 0x00, 0x00, 0x00, 0xF9, 0x51, 0x47, 0x31, 0x38,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x58, 0x02};

// The empty continuation is a named variable because the constructor takes it by reference and a
// unique_ptr cannot be copied.
TWindow1Record Loaded(TBytes data) {
  std::unique_ptr<TContinueRecord> none;
  return TWindow1Record(BiffId::kWindow1, std::move(data), none);
}

// A kept fragment as the XLSX layer would add it: here any record that copies itself.
class TFragment : public TxBaseRecord {
 public:
  TFragment() : TxBaseRecord(0, TBytes{1, 2, 3}) {}
  TBaseRecord* MemberwiseClone() const override { return new TFragment(); }
};

TEST(Window1Record, NewRecordAndItsFields) {
  TWindow1Record window;
  TSaveData saveData = TestSaveData();
  EXPECT_EQ(SaveRecordChecked(window, saveData), RecordImage(0x003D, kDefault));
  EXPECT_EQ(window.Get_dxWin(), 20985);
  EXPECT_EQ(window.Get_dyWin(), 12615);
  EXPECT_EQ(window.Get_Options(), 0x38);
  EXPECT_EQ(window.Get_SelectedTabs(), 1);
  EXPECT_EQ(window.Get_TabRatio(), 600);

  TBytes data = kDefault;
  // 0xF6 0xFF is 0xFFF6, which reads as -10 because the window position is signed.
  data[0] = 0xF6;
  data[1] = 0xFF;
  data[12] = 2;
  data[14] = 4;
  TWindow1Record loaded = Loaded(data);
  EXPECT_EQ(loaded.Get_xWin(), -10);
  // Setting the active sheet also resets two other fields: the first visible sheet goes from 2
  // back to 0 and the selected tab count from 4 to 1.
  loaded.Set_ActiveSheet(3);
  EXPECT_EQ(loaded.Get_ActiveSheet(), 3);
  EXPECT_EQ(loaded.Get_FirstSheetVisible(), 0);
  EXPECT_EQ(loaded.Get_SelectedTabs(), 1);
  loaded.Set_xWin(-20);
  EXPECT_EQ(loaded.Get_xWin(), -20);
}

TEST(Window1Record, SaveNormalisesSizeAndReservedOptions) {
  struct Case {
    uint16_t options;
    uint16_t width;
    uint16_t savedOptions;
    uint16_t savedWidth;
  };
  // The high options byte is cleared, so 0xFF38 becomes 0x0038, while 0x00B8 passes unchanged. A
  // width of 0 is raised to 1.
  const Case cases[] = {{0xFF38, 100, 0x0038, 100}, {0x00B8, 100, 0x00B8, 100}, {0x38, 0, 0x38, 1}};
  for (const auto& c : cases) {
    TBytes data = kDefault;
    data[4] = static_cast<uint8_t>(c.width);
    data[5] = static_cast<uint8_t>(c.width >> 8);
    data[8] = static_cast<uint8_t>(c.options);
    data[9] = static_cast<uint8_t>(c.options >> 8);
    TWindow1Record window = Loaded(data);
    // A zero width already reads as 1 before the save.
    EXPECT_EQ(window.Get_dxWin(), c.savedWidth);
    TSaveData saveData = TestSaveData();
    const TBytes written = SaveRecordChecked(window, saveData);
    EXPECT_EQ(BitOps::GetWord(written, 4 + 8), c.savedOptions) << c.options;
    EXPECT_EQ(BitOps::GetWord(written, 4 + 4), c.savedWidth) << c.width;
    EXPECT_EQ(window.Get_Options(), c.savedOptions) << "the record itself changes";
  }
  TWindow1Record window;
  TSaveData hashing(nullptr, nullptr, nullptr, 0, 0, true, TExcludedRecords::Window1);
  TTestDataStream out;
  window.SaveToStream(out, hashing, 0);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(Window1Record, ShortRecordsNeverReachOutsideTheirData) {
  // Three bytes hold the x position and half of the y position. The half value reads as 0, the
  // absent width as its minimum 1, and the setters leave the data at three bytes.
  TWindow1Record window = Loaded(TBytes{0x05, 0x00, 0x06});
  EXPECT_EQ(window.Get_xWin(), 5);
  EXPECT_EQ(window.Get_yWin(), 0);
  EXPECT_EQ(window.Get_dxWin(), 1);
  EXPECT_EQ(window.Get_TabRatio(), 0);
  window.Set_ActiveSheet(2);
  window.Set_TabRatio(300);
  TSaveData saveData = TestSaveData();
  EXPECT_EQ(SaveRecordChecked(window, saveData), RecordImage(0x003D, {0x05, 0x00, 0x06}));
}

TEST(Window1Record, PocketExcelForm) {
  TWindow1Record window;
  window.Set_ActiveSheet(2);
  TPxlStream pxl;
  TSaveData saveData = TestSaveData();
  window.SaveToPxl(pxl, saveData, 0);
  EXPECT_EQ(pxl.Bytes(), (TBytes{0x3D, 0x00, 0x00, 0x02, 0x00}));
}

TEST(Window1Record, CopiesOwnTheirKeptXlsxContent) {
  auto source = std::make_unique<TWindow1Record>();
  source->AddFutureStorage(TRecordPtr<TBaseRecord>(new TFragment()));
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(source.get(), nullptr));
  auto* window = static_cast<TWindow1Record*>(copy.get());
  ASSERT_NE(window->Get_FutureStorage(), nullptr);
  EXPECT_NE(window->Get_FutureStorage(), source->Get_FutureStorage());
  // Destroying the source first proves that the copy owns its storage: anything shared would be
  // gone by the reads below.
  source.reset();
  ASSERT_EQ(window->Get_FutureStorage()->Get_Count(), 1);
  EXPECT_EQ(window->Get_FutureStorage()->Get_Item<TFragment>(0).Data, (TBytes{1, 2, 3}));
}

}  // namespace
