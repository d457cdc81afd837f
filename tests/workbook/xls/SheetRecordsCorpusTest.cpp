// The merged ranges and column information of real workbooks, read through the record loader
// into the sheet-record model, against what python3-xlrd reads from the same files.

#include <gtest/gtest.h>

#include <sstream>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/cells/XlsMergedCells.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

// Reads the same workbooks twice, through the record loader and through a Python xlrd script, and
// requires the two text dumps to be identical. ReadWithModel and kXlrdScript must therefore keep
// the same line formats, sheet numbering and order: merged ranges, then columns ascending, then
// the default width. The test skips when xlrd or a workbook is absent.
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;

// One line per merged range (end row and column exclusive, as xlrd gives them), per column of
// 0..255 that has column information, and per sheet's default width.
std::string ReadWithModel(const std::filesystem::path& path) {
  rtl::TMemoryStream file(rtl::ReadFileBytes(path));
  TOle2File ole(file, true);
  // EXPECT rather than ASSERT, because a fatal assertion returns void and this function returns a
  // string.
  EXPECT_TRUE(ole.SelectStream(u"Workbook", true));
  const TBytes workbook = ole.ReadAll();
  TMemoryBiffStream stream(workbook);
  TEncryptionData encryption;
  TBinRecordLoader loader(stream, encryption);
  std::ostringstream out;
  int sheet = -1;
  loader.LoadSections([&](const TBofInfo& bof, TLoadedRecord&) {
    if (bof.Type != BiffBofType::Worksheet) {
      loader.SkipSection();
      return true;
    }
    // Only worksheets advance the number, so the first one prints as 0, matching the script's
    // enumerate.
    ++sheet;
    TMergedCellList merged;
    TColInfoList columns(true);
    // The sheet's own BOF is already consumed, so depth starts at 0. A nested BOF raises it to 1
    // and its EOF restores 0; the sheet's EOF makes it -1 and ends the loop.
    for (int depth = 0; depth >= 0 && !loader.Get_Eof();) {
      TLoadedRecord r = loader.LoadRecord();
      if (r.Id == kBof) ++depth;
      if (r.Id == kEof) --depth;
      // Keeps records of a nested section out of this sheet's lists.
      if (depth != 0) continue;
      if (r.Id == BiffId::kMergeCells) {
        TxBaseRecord record(r.Id, r.Data, r.Continue);
        TCellMergingRecord::LoadFromStream(&record, merged);
      } else if (r.Id == BiffId::kColInfo) {
        columns.AddBiff8Record(TColInfoRecord(r.Id, r.Data));
      } else if (r.Id == BiffId::kDefColWidth) {
        columns.Set_DefColWidthChars(BitOps::GetWord(r.Data, 0));
      }
    }
    for (int32_t i = 0; i < merged.CellMergedListCount(); ++i) {
      // The bounds compared must be zero-based with inclusive ends; adding 1 makes the ends
      // exclusive, so rows 0 to 1 print as "0 2".
      const TXlsCellRange m = merged.CellMergedList(i).Dec();
      out << sheet << " merged " << m.Top << " " << m.Bottom + 1 << " " << m.Left << " "
          << m.Right + 1 << "\n";
    }
    for (int32_t c = 0; c <= 255; ++c) {
      const TColInfo* info = columns.ColumnAtCol(c);
      // No line for such a column, just as the script prints only the keys of colinfo_map.
      if (!info) continue;
      out << sheet << " col " << c << " " << info->Width << " " << info->XF << " "
          << (info->Get_IsHidden() ? 1 : 0) << " " << info->GetColOutlineLevel() << "\n";
    }
    out << sheet << " defcolwidth " << columns.Get_DefColWidthChars() << "\n";
    return true;
  });
  return out.str();
}

// Without formatting_info=True xlrd leaves merged_cells and colinfo_map unfilled.
constexpr const char* kXlrdScript = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = []
for i, s in enumerate(book.sheets()):
    for r1, r2, c1, c2 in s.merged_cells:
        out.append("%d merged %d %d %d %d" % (i, r1, r2, c1, c2))
    for c in sorted(s.colinfo_map):
        info = s.colinfo_map[c]
        out.append("%d col %d %d %d %d %d" % (i, c, info.width, info.xf_index, info.hidden,
                                              info.outline_level))
    out.append("%d defcolwidth %d" % (i, s.defcolwidth))
sys.stdout.write("".join(line + "\n" for line in out))
)";

TEST(SheetRecordsCorpus, MergedRangesAndColumnWidthsMatchXlrd) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed: cross-check skipped";
  for (const char* name : {"sheetjs__merge_cells.xls", "xlrd__profiles.xls"}) {
    SCOPED_TRACE(name);
    const auto path = testing_paths::CorpusDir() / "workbooks" / name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << name << " is not in the corpus";
    const std::string ours = ReadWithModel(path);
    const std::string theirs = testing_paths::RunPython(python, kXlrdScript, {path.string()});
    // Two empty dumps would compare equal, so an empty result has to fail separately.
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
