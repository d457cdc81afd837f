/*
 * Checks the framing of a section by its BOF and EOF records, and the calculation options of a
 * workbook. A minimal section supplies the overrides the base class needs, so the size rules can
 * be tried with neither, one or both of the records set. The calculation options are loaded record
 * by record and saved as one fixed block. In both halves the size announced beforehand is set
 * against the bytes written.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/records/XlsBaseSection.h"

namespace {

// The smallest section: writes its BOF and EOF.
class TTestSection : public TBaseSection {
 public:
  void LoadFromStream(TBaseRecordLoader&, TRecordPtr<TBOFRecord> first) override {
    SetBOF(std::move(first));
  }
  // Both records must be set before this is called, as neither pointer is checked.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData) override {
    Get_BOF()->SaveToStream(dataStream, saveData, 0);
    Get_EOF()->SaveToStream(dataStream, saveData, 0);
  }
  // Ignores the range and writes the whole section, which matches the range size expected below:
  // 24, the same as the full size.
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t,
                         const TXlsCellRange&) override {
    SaveToStream(dataStream, saveData);
  }
  void SaveToPxl(TPxlStream&, TPxlSaveData&) override {}
};

TEST(BaseSection, SizeNeedsBothBofAndEof) {
  TTestSection section;
  // Run for three states: nothing set, only the BOF set, and the EOF taken away again. Both size
  // methods must refuse each of them.
  auto expectNotLoaded = [&] {
    try {
      section.TotalSize(nullptr, false);
      FAIL() << "a section without BOF or EOF reported a size";
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 29);
    }
    EXPECT_THROW(section.TotalRangeSize(0, TXlsCellRange(), nullptr, false),
                 EVivuZedXlsAdapterException);
  };
  expectNotLoaded();
  section.SetBOF(TBOFRecord::CreateEmptyWorksheet(TSheetType::Worksheet));
  expectNotLoaded();
  section.SetEOF(TRecordPtr<TEOFRecord>(new TEOFRecord()));
  // The BOF takes 4 + 16 bytes and the EOF a bare header of 4.
  EXPECT_EQ(section.TotalSize(nullptr, false), 24);
  EXPECT_EQ(section.TotalRangeSize(0, TXlsCellRange(), nullptr, false), 24);
  TSaveData saveData = TestSaveData();
  EXPECT_EQ(SaveChecked(section.TotalSize(nullptr, false),
                        [&](IDataStream& s) { section.SaveToStream(s, saveData); })
                .size(),
            24u);
  section.SetEOF(nullptr);
  expectNotLoaded();
}

TEST(CalcOptions, NewWorkbookWritesTheDefaults) {
  TCalcOptions options;
  const TBytes written =
      SaveChecked(options.TotalSize(), [&](IDataStream& s) { options.SaveToStream(s); });
  // The order of the records is part of the expectation. The eight bytes of record 0x0010 are the
  // double 0.001, and 0x64 is a count of 100.
  const TBytes expected = Concat({
      RecordImage(0x000D, {0x01, 0x00}),
      RecordImage(0x000C, {0x64, 0x00}),
      RecordImage(0x000F, {0x01, 0x00}),
      RecordImage(0x0011, {0x00, 0x00}),
      RecordImage(0x0010, {0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F}),
      RecordImage(0x005F, {0x01, 0x00}),
  });
  EXPECT_EQ(written, expected);
  // Five records of 6 bytes and one of 12, for the double, make 42.
  EXPECT_EQ(written.size(), 42u);
}

TEST(CalcOptions, LoadedValuesComeBackAsRead) {
  TCalcOptions options;
  struct Case {
    uint16_t id;
    TBytes data;
  };
  const Case records[] = {
      {0x000D, {0xFF, 0xFF}},  // automatic except tables
      {0x000C, {0x10, 0x27}}, {0x000F, {0x00, 0x00}},
      {0x0011, {0x01, 0x00}}, {0x0010, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {0x005F, {0x02, 0x00}},  // only exactly 1 counts
  };
  for (const auto& r : records) EXPECT_TRUE(options.LoadRecord(r.id, r.data)) << r.id;
  // The return value tells whether the id belongs to this group; a BOF is left for the caller to
  // handle.
  EXPECT_FALSE(options.LoadRecord(0x0809, TBytes{1, 0}));
  EXPECT_EQ(options.CalcMode, 0xFFFF);
  EXPECT_EQ(options.CalcCount, 10000);
  EXPECT_FALSE(options.A1);
  EXPECT_TRUE(options.Iteration);
  EXPECT_EQ(options.Delta, 1.0);
  EXPECT_FALSE(options.SaveRecalc);
  const TBytes written = SaveChecked(42, [&](IDataStream& s) { options.SaveToStream(s); });
  // The first three inputs are listed in the order they are written and take 4 + 2 bytes each, so
  // record i starts at 6 * i.
  for (size_t i = 0; i < 3; ++i) {
    const auto& r = records[i];
    EXPECT_EQ(TBytes(written.begin() + 6 * i, written.begin() + 6 * i + 6),
              RecordImage(r.id, r.data));
  }
  // Short records give 0, never a read past their data.
  EXPECT_TRUE(options.LoadRecord(0x0010, TBytes{1, 2, 3}));
  EXPECT_EQ(options.Delta, 0.0);
  EXPECT_TRUE(options.LoadRecord(0x000D, TBytes{}));
  EXPECT_EQ(options.CalcMode, 0);
}

}  // namespace
