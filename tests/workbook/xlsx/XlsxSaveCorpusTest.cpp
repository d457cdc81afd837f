// Real workbook packages read, saved by us and read again: the second reading holds the sheets
// with their names and states, the defined names, merged ranges and number formats of the first,
// and python3-openpyxl finds in our package the cells, types and number formats it finds in the
// original.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsValueCellRecords.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/XlsxRecordLoader.h"
#include "workbook/xlsx/XlsxRecordWriter.h"

namespace {

using testing_paths::CorpusPackages;

// What a round trip must keep, as text: one line per sheet, name, merged range and cell format.
std::string Summary(TWorkbook& workbook) {
  std::ostringstream out;
  TWorkbookGlobals& g = workbook.Get_Globals();
  const TBoundSheetRecordList& sheets = g.BoundSheets.Get_BoundSheets();
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    // A sheet of a kind the model keeps only as records (a chart sheet) has no part to go to.
    if (i < workbook.Get_Sheets().Get_Count() &&
        dynamic_cast<const TVzUnsupportedSheet*>(workbook.Get_Sheets().Get_Item(i)))
      continue;
    out << "sheet " << rtl::ToUtf8(sheets.GetSheetName(i)) << " state "
        << static_cast<int>(sheets.GetSheetVisible(i)) << "\n";
    if (i >= workbook.Get_Sheets().Get_Count()) continue;
    const TMergedCellList& merged = workbook.Get_Sheets().Get_Item(i)->MergedCells;
    for (int32_t m = 0; m < merged.CellMergedListCount(); ++m) {
      const TXlsCellRange r = merged.CellMergedList(m);
      out << "  merged " << r.Top << "," << r.Left << ":" << r.Bottom << "," << r.Right << "\n";
    }
  }
  const TFormulaContext context{&g.Names, &g.References};
  for (int32_t i = 0; i < g.Names.Get_Count(); ++i) {
    const TNameRecord* name = g.Names.Get_Item(i);
    // A filter-database name goes only with a sheet that has an autofilter to describe.
    if (!name || !name->HasFormulaData() || name->Get_Name() == u"\r") continue;
    out << "name " << rtl::ToUtf8(name->Get_Name()) << " sheet " << name->SheetIndex << " = "
        << rtl::ToUtf8(TFormulaConvertInternalToText::AsString(name->Get_FormulaData(), context,
                                                               false, -1, -1))
        << "\n";
  }
  for (int32_t i = 0; i < g.Formats.CellXFs.Get_Count(); ++i) {
    const TXFRecord* xf = g.Formats.CellXFs.Get_Item(i);
    if (xf)
      out << "xf " << i << " " << rtl::ToUtf8(g.Formats.Formats.Format(xf->Get_FormatIndex()))
          << "\n";
  }
  return out.str();
}

struct TRoundTrip {
  TFakeExcelFile File;
  TWorkbook First{&File};
  TWorkbook Second{&File};
  TFileProps Props;
  std::vector<uint8_t> Saved;
};

// Loads `path`, saves it, loads what was saved. False (with the reason) when the original does
// not load: such files are the reading side's business.
bool RoundTrip(const std::filesystem::path& path, TRoundTrip& trip, std::string& reason) {
  TXlsxLoadResult loaded;
  try {
    rtl::TMemoryStream in(rtl::ReadFileBytes(path));
    loaded = TXlsxRecordLoader::LoadPackage(in, rtl::FromUtf8(path.filename().string()), trip.First,
                                            &trip.File);
  } catch (const std::exception& e) {
    reason = e.what();
    return false;
  }
  TXlsxSaveSettings settings;
  settings.File = &trip.File;
  settings.StrictOpenXml = loaded.IsStrict;
  settings.VbaProject = trip.First.Get_Globals().XlsxMacros;
  rtl::TMemoryStream out;
  SaveWorkbookAsXlsx(out, trip.First, trip.Props, settings, loaded.MacroEnabled, false);
  trip.Saved = out.Bytes();
  rtl::TMemoryStream again(trip.Saved);
  TXlsxRecordLoader::LoadPackage(again, u"saved.xlsx", trip.Second, &trip.File);
  return true;
}

TEST(XlsxSaveCorpus, EveryPackageKeepsSheetsNamesMergesAndFormatsThroughASave) {
  QUORVEX_REQUIRE_CORPUS();
  const std::vector<std::filesystem::path> files = CorpusPackages();
  if (files.empty()) GTEST_SKIP() << "no XLSX or XLSM file in the corpus";
  int saved = 0;
  for (const auto& path : files) {
    if (testing_paths::TooSlowUnoptimised(path)) continue;
    SCOPED_TRACE(path.filename().string());
    TRoundTrip trip;
    std::string reason;
    if (!RoundTrip(path, trip, reason)) {
      std::cout << "[ note ] " << path.filename().string() << " does not load: " << reason << "\n";
      continue;
    }
    ++saved;
    EXPECT_EQ(Summary(trip.Second), Summary(trip.First));
  }
  EXPECT_GT(saved, 0);
}

// openpyxl reads the original and our copy of every package it can read, and must find the same
// sheets, cells, types and number formats in both.
// Differential formats and table styles are records now: each package's come back from a save
// as they were read (count, what each format sets, the table styles and the defaults).
TEST(XlsxSaveCorpus, DifferentialFormatsAndTableStylesComeBackFromASave) {
  QUORVEX_REQUIRE_CORPUS();
  int checked = 0;
  for (const auto& path : CorpusPackages()) {
    if (testing_paths::TooSlowUnoptimised(path)) continue;
    SCOPED_TRACE(path.filename().string());
    TRoundTrip trip;
    std::string reason;
    if (!RoundTrip(path, trip, reason)) continue;
    const TWorkbookFormats& before = trip.First.Get_Globals().Formats;
    const TWorkbookFormats& after = trip.Second.Get_Globals().Formats;
    ASSERT_EQ(after.XlsxDxfs.size(), before.XlsxDxfs.size());
    for (size_t i = 0; i < before.XlsxDxfs.size(); ++i) {
      EXPECT_EQ(after.XlsxDxfs[i].Font.has_value(), before.XlsxDxfs[i].Font.has_value()) << i;
      EXPECT_EQ(after.XlsxDxfs[i].Fill.has_value(), before.XlsxDxfs[i].Fill.has_value()) << i;
      EXPECT_EQ(after.XlsxDxfs[i].NumFmtCode, before.XlsxDxfs[i].NumFmtCode) << i;
    }
    const TXlsxTableStyleRecordList& styles = before.XlsxTableStyles;
    EXPECT_EQ(after.XlsxTableStyles.Present, styles.Present);
    EXPECT_EQ(after.XlsxTableStyles.DefaultTableStyle, styles.DefaultTableStyle);
    EXPECT_EQ(after.XlsxTableStyles.DefaultPivotStyle, styles.DefaultPivotStyle);
    EXPECT_EQ(after.XlsxTableStyles.Styles.size(), styles.Styles.size());
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(XlsxSaveCorpus, OpenpyxlFindsTheOriginalsCellsInOurCopies) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorvex_savecorpus_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string list;
  for (const auto& path : CorpusPackages()) {
    TRoundTrip trip;
    std::string reason;
    if (!RoundTrip(path, trip, reason)) continue;
    const auto copy = dir / path.filename();
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(trip.Saved.data()),
               static_cast<std::streamsize>(trip.Saved.size()));
    list += path.string() + "\n" + copy.string() + "\n";
  }
  { std::ofstream(dir / "list.txt", std::ios::binary) << list; }
  const std::string out = testing_paths::RunPython(python, R"(
import datetime, sys, warnings, openpyxl
warnings.simplefilter('ignore')
def same_form(v):
    # The same value in another spelling: 4814769000000000 written as 4.814769E+15, an ISO date
    # cell written as a serial number with a date format.
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        return float(v)
    if isinstance(v, datetime.date) and not isinstance(v, datetime.datetime):
        return datetime.datetime.combine(v, datetime.time())
    if isinstance(v, str) and v.startswith('='):
        # Function and add-in names are not case-sensitive (a macro's own function comes back as
        # the references table spells it); texts inside quotes are compared as they are.
        parts = v.split('"')
        return '"'.join(p.upper() if i % 2 == 0 else p for i, p in enumerate(parts))
    return v
def cells(name):
    wb = openpyxl.load_workbook(name)
    found = []
    for ws in wb.worksheets:
        found.append('sheet %s %s' % (ws.title, ws.sheet_state))
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    found.append('%s!%s %s %r %s' % (ws.title, c.coordinate, c.data_type, same_form(c.value),
                                                    c.number_format))
    return found
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
for original, copy in zip(lines[0::2], lines[1::2]):
    try:
        want = cells(original)
    except Exception:
        continue  # openpyxl cannot read the original: nothing to compare with
    try:
        got = cells(copy)
    except Exception as e:
        print('%s: openpyxl cannot read our copy: %r' % (original, e))
        continue
    for w, g in zip(want, got):
        if w != g:
            print('%s: %s | ours: %s' % (original, w, g))
            break
    if len(want) != len(got):
        print('%s: %d cells and sheets, ours %d' % (original, len(want), len(got)))
print('done')
)",
                                                   {(dir / "list.txt").string()});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(out, "done\n");
}

// Cells that hold a value (blanks carry only a format), as "sheet!A1" lines in row order.
std::string CellsWithValues(TWorkbook& workbook) {
  std::string out;
  const TBoundSheetRecordList& names = workbook.Get_Globals().BoundSheets.Get_BoundSheets();
  for (int32_t s = 0; s < workbook.Get_Sheets().Get_Count() && s < names.Get_Count(); ++s) {
    TCellList& cells = *workbook.Get_Sheets().Get_Item(s)->Cells;
    for (int32_t row = 0; row < cells.Get_Count(); ++row) {
      const TCellAndRowRecordList* entry = cells.Cells(row);
      if (!entry) continue;
      for (const TCell& cell : entry->Items()) {
        bool hasValue = cell.IsInline() || cell.Get_AsFormula() != nullptr;
        if (TCellRecord* record = cell.Get_AsCell(); record && !hasValue) {
          const TXlsxCellForm form = XlsxCellForm(*record, false, false);
          hasValue = form.HasValue || form.IsInlineString;
        }
        if (cell.Get_IsEmpty() || !hasValue) continue;
        out += rtl::ToUtf8(names.GetSheetName(s)) + "!" +
               rtl::ToUtf8(TCellAddress::EncodeColumn(cell.Get_Col() + 1)) +
               std::to_string(row + 1) + "\n";
      }
    }
  }
  return out;
}

// A BIFF8 file whose rows hold cells without ROW records (and whose compound-file directory is
// damaged): every cell the load finds is in the package we write, as openpyxl reads it.
TEST(XlsxSaveCorpus, CellsOfRowsWithoutRowRecordsAreAllSaved) {
  QUORVEX_REQUIRE_CORPUS();
  const auto path = testing_paths::CorpusDir() / "workbooks" / "sheetjs__phpexcel_bad_cfb_dir.xls";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TFakeExcelFile file;
  TWorkbook workbook{&file};
  {
    rtl::TMemoryStream bytes(rtl::ReadFileBytes(path));
    TOle2File ole(bytes, true);
    ASSERT_TRUE(ole.SelectStream(u"Workbook", true));
    const TBytes stream = ole.ReadAll();
    TMemoryBiffStream input(stream);
    TEncryptionData encryption;
    TBinRecordLoader loader(input, encryption);
    loader.ReadHeader();
    TBinSheetRecordSource source(loader);
    workbook.LoadFromStream(source);
  }
  const std::string loaded = CellsWithValues(workbook);
  ASSERT_FALSE(loaded.empty());
  TFileProps props;
  TXlsxSaveSettings settings;
  settings.File = &file;
  rtl::TMemoryStream out;
  SaveWorkbookAsXlsx(out, workbook, props, settings, false, false);
  const auto saved = std::filesystem::temp_directory_path() /
                     ("quorvex_badcfb_" + std::to_string(::getpid()) + ".xlsx");
  std::ofstream(saved, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.Bytes().data()),
             static_cast<std::streamsize>(out.Bytes().size()));
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                print('%s!%s' % (ws.title, c.coordinate))
)",
                                                    {saved.string()});
  std::filesystem::remove(saved);
  EXPECT_EQ(read, loaded);
}

}  // namespace
