// A new worksheet from the empty-workbook template's first sheet: the template sheet's records,
// written back as they stand in the template apart from the selected flag, with a new identity.

#include <gtest/gtest.h>

#include "resources/EmptyFiles.h"
#include "rtl/Streams.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/xls/XlsSheetRecordSource.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/package/Zippy.h"

namespace {

TBytes TemplateWorkbookStream() {
  const auto archive = EmptyFiles::Archive();
  TZippyReader zip(true);
  zip.Open(std::make_unique<rtl::TMemoryStream>(TBytes(archive.begin(), archive.end())));
  const TZipFileInfo& info = zip.Files().GetItemsByIndex(0);
  std::unique_ptr<rtl::TStream> entry = zip.GetFile(info);
  TBytes file;
  uint8_t buffer[4096];
  while (const size_t n = entry->Read(buffer)) file.insert(file.end(), buffer, buffer + n);
  rtl::TMemoryStream memory(file);
  TOle2File ole(memory);
  ole.SelectStream(u"Workbook");
  return ole.ReadAll();
}

TEST(TemplateSheet, NewWorksheetHoldsTheTemplateSheetRecords) {
  const TBytes workbook = TemplateWorkbookStream();
  TWorkbookGlobals globals;
  std::unique_ptr<TWorkSheet> sheet = CreateWorksheetFromWorkbookStream(globals, workbook);
  std::unique_ptr<TWorkSheet> other = CreateWorksheetFromWorkbookStream(globals, workbook);
  EXPECT_NE(sheet->Get_Guid(), other->Get_Guid());
  EXPECT_EQ(sheet->Get_SheetType(), TSheetType::Worksheet);
  EXPECT_EQ(sheet->SheetGlobals->WsBool.ShowAutoBreaks, true);

  TSaveData sd = TestSaveData();
  const TBytes saved = SaveChecked(sheet->TotalSize(nullptr, false),
                                   [&](IDataStream& s) { sheet->SaveToStream(s, sd); });
  // The template's own sheet section after its BOF, found behind the globals' EOF, without
  // INDEX (rebuilt by the writer) and PHONETICINFO (not taken from files). The DIMENSIONS body
  // is the cell list's own reckoning of the empty sheet.
  TBytes expected;
  size_t dimensions = 0;
  int eofs = 0;
  for (size_t pos = 0; eofs < 2 && pos + 4 <= workbook.size();) {
    const TRecordHeader h = TRecordHeader::Read(workbook, pos);
    const size_t end = pos + 4 + h.Size;
    const bool inSheet = eofs == 1 && h.Id != 0x0809;
    if (inSheet && h.Id == 0x0200) dimensions = expected.size() + 4;
    if (inSheet && h.Id != 0x020B && h.Id != 0x00EF)
      expected.insert(expected.end(), workbook.begin() + static_cast<std::ptrdiff_t>(pos),
                      workbook.begin() + static_cast<std::ptrdiff_t>(end));
    if (h.Id == 0x000A) ++eofs;
    pos = end;
  }
  ASSERT_EQ(saved.size(), expected.size() + 20);
  ASSERT_GT(dimensions, 0u);
  // Only the WINDOW2 selected and shown bits may differ: a new sheet is neither.
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i >= dimensions && i < dimensions + 14) continue;
    if (expected[i] != saved[20 + i]) {
      EXPECT_EQ(expected[i] & ~0x06, saved[20 + i]) << "byte " << i;
    }
  }
}

}  // namespace
