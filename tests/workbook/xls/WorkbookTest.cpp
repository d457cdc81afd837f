// The workbook: a whole BIFF8 stream loads into the globals and the sheets and is written back
// with every BOUNDSHEET pointing at its sheet's BOF.

#include <gtest/gtest.h>

#include "tests/support/TemplateFiles.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"

namespace {

using template_files::kEntries;

// Where the globals section ends (after its EOF).
size_t GlobalsEnd(const TBytes& stream) {
  size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const TRecordHeader h = TRecordHeader::Read(stream, pos);
    pos += 4 + h.Size;
    if (h.Id == BiffId::kEof) break;
  }
  return pos;
}

void Load(TWorkbook& workbook, const TBytes& stream) {
  TMemoryBiffStream input(stream);
  TEncryptionData encryption;
  TBinRecordLoader loader(input, encryption);
  loader.ReadHeader();
  TBinSheetRecordSource source(loader);
  workbook.LoadFromStream(source);
}

TEST(Workbook, TemplatesLoadAndSaveWithEachSheetOffsetAtItsBof) {
  for (int g = 0; g < 6; ++g) {
    SCOPED_TRACE(rtl::ToUtf8(kEntries[g]));
    const TBytes stream =
        template_files::Stream(template_files::Templates().at(kEntries[g]), u"Workbook");
    TWorkbook workbook;
    Load(workbook, stream);
    ASSERT_EQ(workbook.Get_Sheets().Get_Count(), 1);
    EXPECT_EQ(workbook.Get_ActiveSheet(), 0);
    TWorkbookGlobals& globals = workbook.Get_Globals();
    globals.RecalcVersion = 1;
    TSaveData saveData = globals.CreateSaveData();
    workbook.FixBoundSheetsOffset(nullptr, false);
    const int64_t size = globals.TotalSize(nullptr, false) +
                         workbook.Get_Sheets().Get_Item(0)->TotalSize(nullptr, false);
    const TBytes saved =
        SaveChecked(size, [&](IDataStream& s) { workbook.SaveToStream(s, saveData); });
    const int64_t offset = globals.BoundSheets.Get_BoundSheets().Get_Item(0)->GetOffset();
    ASSERT_LT(offset + 8, static_cast<int64_t>(saved.size()));
    EXPECT_EQ(BitOps::GetWord(saved, offset), BiffId::kBof);
    EXPECT_EQ(BitOps::GetWord(saved, offset + 6), 0x0010);  // a worksheet
    // What we wrote loads again and is written back byte for byte.
    TWorkbook again;
    Load(again, saved);
    ASSERT_EQ(again.Get_Sheets().Get_Count(), 1);
    again.Get_Globals().RecalcVersion = 1;
    TSaveData againData = again.Get_Globals().CreateSaveData();
    TTestDataStream out;
    again.SaveToStream(out, againData);
    EXPECT_EQ(out.Bytes, saved);
  }
}

TEST(Workbook, FewerSheetsThanBoundSheetsCannotBeSaved) {
  const TBytes stream =
      template_files::Stream(template_files::Templates().at(kEntries[0]), u"Workbook");
  // The stream cut after the globals: the load ends with the stream, one sheet short.
  const size_t pos = GlobalsEnd(stream);
  TWorkbook workbook;
  Load(workbook, TBytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(pos)));
  EXPECT_EQ(workbook.Get_Sheets().Get_Count(), 0);
  EXPECT_EQ(XlsErrorOf([&] { workbook.FixBoundSheetsOffset(nullptr, false); }), 4);
}

}  // namespace
