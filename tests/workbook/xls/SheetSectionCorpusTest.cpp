// Every sheet section of the corpus's BIFF8 workbooks, read through the record loader into the
// sheet model with its workbook's globals and written back. Other writers order a sheet's records
// their own way, so the save puts the same records (INDEX and DBCELL, which the writer rebuilds,
// the option records every sheet writes aside, and the cells, which the cell list writes in its
// own form) in the model's order; and every size announced is the size written. Column runs are
// compared column by column: the sheet keeps them as runs of equal columns, so equal neighbours
// read from two records are written as one, a run to the sheet's end is written up to column 256,
// and its format is renumbered like every cell's. The cells are compared with an independent
// reader and whole workbooks saved twice by the workbook tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/formats/XlsXFRecordList.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSheetProtection.h"
#include "workbook/xls/XlsSheetRecordSource.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

/// The records of `bytes` (header and data images), sorted, leaving out INDEX and DBCELL, the
/// phonetic settings (not taken from files), the option records every sheet writes whether it
/// read them or not, the dimensions, rows and cells, and the column runs (see ColumnsOf); the
/// automatic grid colour of WINDOW2 as it is written.
std::vector<TBytes> RecordSet(TByteSpan bytes) {
  static const std::set<uint16_t> kSupplied = {
      0x020B, 0x00D7, 0x00EF, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F, 0x002A, 0x002B,
      0x0082, 0x0080, 0x0225, 0x0081, 0x0200, 0x0208, 0x0201, 0x0203, 0x0204, 0x0205, 0x00FD,
      0x00D6, 0x027E, 0x00BD, 0x00BE, 0x0006, 0x0207, 0x04BC, 0x0221, 0x0021, 0x0236, 0x007D};
  std::vector<TBytes> out;
  for (size_t pos = 0; pos + 4 <= bytes.size();) {
    const TRecordHeader h = TRecordHeader::Read(bytes, pos);
    const size_t end = std::min(bytes.size(), pos + 4 + h.Size);
    if (!kSupplied.count(h.Id)) out.emplace_back(bytes.begin() + pos, bytes.begin() + end);
    pos = end;
  }
  // A WINDOW2 whose grid colour is the automatic one is written with index 64, whatever index
  // its writer put beside the automatic bit.
  for (TBytes& r : out) {
    const bool window2 = r.size() >= 14 && r[0] == 0x3E && r[1] == 0x02;
    if (window2 && (r[4] & 0x20) != 0) {
      r[10] = 64;
      r[11] = 0;
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

/// `saved` without the records a sheet supplies when its file lacks them (the page setup's
/// header, footer, centring and SETUP, and WINDOW2) that `original` indeed lacks.
std::vector<TBytes> WithoutSupplied(std::vector<TBytes> saved,
                                    const std::vector<TBytes>& original) {
  static const std::set<uint16_t> kSuppliedWhenMissing = {0x0014, 0x0015, 0x0083,
                                                          0x0084, 0x00A1, 0x023E};
  auto idOf = [](const TBytes& r) { return static_cast<uint16_t>(r[0] | (r[1] << 8)); };
  std::set<uint16_t> read;
  for (const TBytes& r : original) read.insert(idOf(r));
  std::erase_if(saved, [&](const TBytes& r) {
    return kSuppliedWhenMissing.count(idOf(r)) > 0 && read.count(idOf(r)) == 0;
  });
  return saved;
}

/// `original` without the protection records a sheet leaves out when they say nothing: PROTECT
/// and OBJPROTECT that are not set (a flag counts only as exactly 1), a PASSWORD without a
/// verifier.
std::vector<TBytes> WithoutUnsetProtection(std::vector<TBytes> original) {
  std::erase_if(original, [](const TBytes& r) {
    const uint16_t id = static_cast<uint16_t>(r[0] | (r[1] << 8));
    const int32_t word = r.size() >= 6 ? (r[4] | (r[5] << 8)) : 0;
    if (id == BiffId::kProtect || id == BiffId::kObjProtect) return word != 1;
    return id == BiffId::kPassword && word == 0;
  });
  return original;
}

TBytes SaveSheet(TSheet& sheet) {
  TSaveData sd = TestSaveData();
  return SaveChecked(sheet.TotalSize(nullptr, false),
                     [&](IDataStream& s) { sheet.SaveToStream(s, sd); });
}

/// Width, XF and options of each column 0..255 that the COLINFO records of `bytes` cover (a later
/// record overrides an earlier one), the XF through `xf`.
struct TColumnLook {
  int32_t Width = 0;
  int32_t XF = 0;
  int32_t Options = 0;
  bool operator==(const TColumnLook&) const = default;
};

std::map<int32_t, TColumnLook> ColumnsOf(TByteSpan bytes,
                                         const std::function<int32_t(int32_t)>& xf) {
  std::map<int32_t, TColumnLook> out;
  for (size_t pos = 0; pos + 4 <= bytes.size();) {
    const TRecordHeader h = TRecordHeader::Read(bytes, pos);
    const size_t end = std::min(bytes.size(), pos + 4 + h.Size);
    const TByteSpan data = bytes.subspan(pos + 4, end - pos - 4);
    if (h.Id == BiffId::kColInfo && data.size() >= 10) {
      const int32_t last = std::min<int32_t>(BitOps::GetWord(data, 2), 255);
      for (int32_t c = BitOps::GetWord(data, 0); c <= last; ++c) {
        out[c] = {BitOps::GetWord(data, 4), xf(BitOps::GetWord(data, 6)), BitOps::GetWord(data, 8)};
      }
    }
    pos = end;
  }
  return out;
}

/// Reads every print and protection setting of the sheet, and stores back those whose reading
/// is the stored value itself: neither may change a byte of the section.
void ReadAndStoreBackSettings(TSheet& sheet) {
  sheet.Get_Margins();
  sheet.Get_PrintOptions();
  sheet.Get_PrintLandscape();
  sheet.Get_PrinterDriverSettings();
  sheet.HasSheetPassword();
  const TSheetProtectionOptions protection = sheet.GetSheetProtectionOptions();
  // A SETUP read shorter than its fields is completed when stored.
  const int32_t setup = sheet.PageSetup.IndexOf(BiffId::kSetup);
  if (setup < 0 || sheet.PageSetup.Get_Item(setup)->Get_DataSize() >= TSetupRecord::kDataSize)
    sheet.SetSetup(*sheet.GetSetup());
  sheet.Set_HeaderAndFooter(sheet.Get_HeaderAndFooter());
  sheet.Set_PrintHCentered(sheet.Get_PrintHCentered());
  sheet.Set_PrintVCentered(sheet.Get_PrintVCentered());
  // Setting the protection creates the records it lacks.
  const TSheetProtection& p = *sheet.Protection;
  const bool complete = p.Protect && p.ScenProtect && p.ObjProtect && p.SheetProtect;
  if (complete) sheet.SetSheetProtectionOptions(protection);
}

TEST(SheetSectionCorpus, SectionsSaveAsTheyWereRead) {
  QUORVEX_REQUIRE_CORPUS();
  int sections = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(testing_paths::CorpusDir() / "workbooks")) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".xls") continue;
    const std::string name = entry.path().filename().string();
    TBytes workbook;
    try {
      rtl::TMemoryStream file(rtl::ReadFileBytes(entry.path()));
      TOle2File ole(file, true);
      if (!ole.SelectStream(u"Workbook", true)) continue;  // older formats keep "Book"
      workbook = ole.ReadAll();
    } catch (const std::exception&) {
      continue;  // not a compound file: the damaged-file tests cover these
    }
    TMemoryBiffStream stream(workbook);
    TEncryptionData encryption;
    TBinRecordLoader loader(stream, encryption);
    TWorkbookGlobals globals;
    try {
      loader.LoadSections([&](const TBofInfo& bof, TLoadedRecord& bofRecord) {
        if (bof.Type == BiffBofType::Globals && !globals.Get_BOF()) {
          TBinSheetRecordSource source(loader);
          globals.LoadFromStream(
              source, TRecordPtr<TBOFRecord>(new TBOFRecord(bofRecord.Id, std::move(bofRecord.Data),
                                                            bofRecord.Continue)));
          return true;
        }
        // Encrypted sections come back decoded: their bytes cannot match.
        if (bof.Version != 0x0600 || bof.Type == BiffBofType::Globals ||
            loader.Encryption().Engine) {
          loader.SkipSection();
          return true;
        }
        const int64_t start = bofRecord.Offset;
        const size_t bodyStart = static_cast<size_t>(start) + 4 + bofRecord.Data.size();
        std::unique_ptr<TSheet> sheet = LoadSheetSection(globals, loader, bofRecord);
        const size_t end = static_cast<size_t>(loader.HeaderOffset());
        SCOPED_TRACE(name + " section at " + std::to_string(start));
        const TBytes saved = SaveSheet(*sheet);
        const TByteSpan read = TByteSpan(workbook).subspan(bodyStart, end - bodyStart);
        const std::vector<TBytes> original = WithoutUnsetProtection(RecordSet(read));
        EXPECT_EQ(WithoutSupplied(RecordSet(TByteSpan(saved).subspan(20)), original), original);
        // The XF a column was read with, renumbered as the save renumbers it.
        const TBiff8XFMap* map = globals.Get_Biff8XFMap();
        const TSaveData sd = TestSaveData();
        const auto asSaved = [&](int32_t xf) {
          return sd.GetBiff8FromCellXF(map ? map->GetCellXF2007(xf) : xf);
        };
        EXPECT_EQ(ColumnsOf(TByteSpan(saved).subspan(20), [](int32_t xf) { return xf; }),
                  ColumnsOf(read, asSaved));
        if (sheet->Get_SheetType() == TSheetType::Worksheet) {
          ReadAndStoreBackSettings(*sheet);
          EXPECT_EQ(SaveSheet(*sheet), saved) << "print or protection settings read back";
        }
        ++sections;
        return true;
      });
    } catch (const EVivuZedXlsAdapterException&) {
      // Encrypted and damaged workbooks are the loader's tests; this one is about sections.
      continue;
    }
  }
  if (sections == 0) GTEST_SKIP() << "no BIFF8 sheet sections in the corpus";
}

}  // namespace
