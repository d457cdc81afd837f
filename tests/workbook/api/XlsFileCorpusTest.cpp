// Real workbooks of every generation through the file object's open: each one opens, or fails
// with a clear message of the engine, and none crashes or hangs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/TextImport.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/records/XlsBofRecord.h"

namespace {

namespace fs = std::filesystem;

/// The files a mature reader refuses too, and why they must fail here.
const std::map<std::string, std::string>& ExpectedFailures() {
  static const std::map<std::string, std::string> failures = {
      {"calamine__too_small.xls", "68 bytes: neither a compound file nor any BIFF stream"},
      {"sheetjs__password_2002_40_xor.xls", "encrypted with a password to open"},
  };
  return failures;
}

TEST(XlsFileCorpus, EveryWorkbookOpensOrFailsWithAClearMessage) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path folder = testing_paths::CorpusDir() / "workbooks";
  int opened = 0;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (!item.is_regular_file() || item.path().extension() == ".md") continue;
    const std::string name = item.path().filename().string();
    SCOPED_TRACE(name);
    if (testing_paths::TooSlowUnoptimised(item.path())) continue;
    const bool mustFail = ExpectedFailures().count(name) > 0;
    TXlsFile file;
    const auto started = std::chrono::steady_clock::now();
    struct TReport {
      std::string name;
      std::chrono::steady_clock::time_point started;
      ~TReport() {
        if (std::getenv("QUORVEX_TIMES"))
          fprintf(stderr, "%s %lld ms\n", name.c_str(),
                  (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count());
      }
    } report{name, started};
    try {
      file.Open(rtl::FromPath(item.path()));
      ++opened;
      EXPECT_FALSE(mustFail) << "opened although " << ExpectedFailures().at(name);
      EXPECT_GE(file.Get_ActiveSheet(), 1);
      // The converter's road: the active sheet as text.
      rtl::TMemoryStream text;
      file.Save(text, TFileFormats::Text, u',');
    } catch (const EVivuZedException& e) {
      EXPECT_TRUE(mustFail) << "refused: " << e.what();
      EXPECT_FALSE(e.Message().empty());
      EXPECT_EQ(file.Get_ActiveSheet(), 0);
    }
  }
  EXPECT_GT(opened, 40);
}

// The sheets the model keeps only as records (a chart sheet): they have no cells, and a package
// has no part for them.
std::set<UString> SheetsWithoutCells(const TXlsFile& file) {
  std::set<UString> names;
  for (int32_t sheet = 1; sheet <= file.Get_SheetCount(); ++sheet)
    if (file.GetSheetType(sheet) == TSheetType::Other) names.insert(file.GetSheetName(sheet));
  return names;
}

// The delimited text of a sheet without the lines after its last value: rows that carry only
// their settings past the last cell are no content, and an XLS copy leaves out those past its
// grid.
std::string WithoutTrailingEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  while (!lines.empty() && lines.back().find_first_not_of(",\r") == std::string::npos)
    lines.pop_back();
  std::string kept;
  for (const std::string& line : lines) kept += line + "\n";
  return kept;
}

// Every sheet of the open workbook but `skipped` as delimited text, under its name: what a
// reader of the file sees.
std::string SheetsAsText(TXlsFile& file, const std::set<UString>& skipped) {
  std::string text;
  const int32_t active = file.Get_ActiveSheet();
  for (int32_t sheet = 1; sheet <= file.Get_SheetCount(); ++sheet) {
    if (skipped.count(file.GetSheetName(sheet))) continue;
    file.Set_ActiveSheet(sheet);
    text += "--- " + rtl::ToUtf8(file.GetSheetName(sheet)) + "\n";
    rtl::TMemoryStream out;
    file.Save(out, TFileFormats::Text, u',');
    const std::vector<uint8_t>& bytes = out.Bytes();
    text += WithoutTrailingEmptyLines(std::string(bytes.begin(), bytes.end()));
  }
  file.Set_ActiveSheet(active);
  return text;
}

/// Calls `visit` with each real workbook of both corpus folders that is meant to open and opens
/// (the open test judges the others), and its file name.
void ForEachOpenedWorkbook(const std::function<void(TXlsFile&, const std::string&)>& visit) {
  for (const char* folder : {"workbooks", "statement-workbooks"}) {
    const fs::path dir = testing_paths::CorpusDir() / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& item : fs::directory_iterator(dir)) {
      if (!item.is_regular_file() || item.path().extension() == ".md") continue;
      const std::string name = item.path().filename().string();
      if (ExpectedFailures().count(name)) continue;
      if (testing_paths::TooSlowUnoptimised(item.path())) continue;
      SCOPED_TRACE(name);
      TXlsFile file;
      try {
        file.Open(rtl::FromPath(item.path()));
      } catch (const EVivuZedException&) {
        continue;
      }
      visit(file, name);
    }
  }
}

// Each real workbook that opens saves as XLS, XLSX and XLSM, and each copy opens again showing
// the same cells. A format may refuse what it cannot hold (an XLSX sheet past the XLS grid) with a
// clear message; a crash, a hang, a copy that does not open or lost cells are faults.
TEST(XlsFileCorpus, EveryOpenedWorkbookSavesInEachFormatAndReopensWithItsCells) {
  QUORVEX_REQUIRE_CORPUS();
  int copies = 0;
  ForEachOpenedWorkbook([&](TXlsFile& file, const std::string& name) {
    const struct {
      TFileFormats Format;
      const char* Name;
    } roads[] = {{TFileFormats::Xls, " as XLS"},
                 {TFileFormats::Xlsx, " as XLSX"},
                 {TFileFormats::Xlsm, " as XLSM"}};
    for (const auto& [format, road] : roads) {
      SCOPED_TRACE(name + road);
      rtl::TMemoryStream saved;
      try {
        file.Save(saved, format);
      } catch (const EVivuZedException& e) {
        EXPECT_FALSE(e.Message().empty());
        continue;
      }
      // A save recalculates first; the copy must show what was saved.
      const std::set<UString> skipped = SheetsWithoutCells(file);
      const std::string cells = SheetsAsText(file, skipped);
      TXlsFile copy;
      try {
        rtl::TMemoryStream in(saved.Bytes());
        copy.Open(in);
      } catch (const EVivuZedException& e) {
        ADD_FAILURE() << "our copy does not open: " << e.what();
        continue;
      }
      ++copies;
      // A sheet kept unread (a chart sheet) goes back as its records or as its part; a save that
      // could not keep it was refused above.
      EXPECT_EQ(copy.Get_SheetCount(), file.Get_SheetCount());
      EXPECT_EQ(SheetsAsText(copy, skipped), cells);
    }
  });
  EXPECT_GT(copies, 80);
}

// The active sheet of the open workbook as delimited text.
std::string ActiveSheetAsText(TXlsFile& file) {
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Text, u',');
  return WithoutTrailingEmptyLines(std::string(out.Bytes().begin(), out.Bytes().end()));
}

// Each worksheet of a real workbook copied into a new workbook shows the same cells there (texts,
// and numbers through their formats, which now live in the other workbook's tables), saved as XLS
// and opened again. A copy may be refused with the engine's message for what cannot be brought
// over; any other failure, or a cell that reads differently, is a fault.
TEST(XlsFileCorpus, EverySheetCopiedIntoAnotherWorkbookShowsTheSameCells) {
  QUORVEX_REQUIRE_CORPUS();
  int copied = 0;
  int refused = 0;
  ForEachOpenedWorkbook([&](TXlsFile& file, const std::string& name) {
    for (int32_t sheet = 1; sheet <= std::min(file.Get_SheetCount(), 8); ++sheet) {
      if (file.GetSheetType(sheet) != TSheetType::Worksheet) continue;
      SCOPED_TRACE(name + " sheet " + std::to_string(sheet));
      TXlsFile into;
      into.NewFile(1);
      // A name no source sheet has: references to other sheets of the source link the source
      // rather than point at this one.
      into.Set_SheetName(u"Destination sheet 0");
      // Dates are serial numbers of their workbook's date system, and stay so when copied.
      into.Set_OptionsDates1904(file.Get_OptionsDates1904());
      try {
        into.InsertAndCopySheets(sheet, 2, 1, &file);
      } catch (const EVivuZedXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 26) << e.what();
        EXPECT_EQ(into.Get_SheetCount(), 1);
        ++refused;
        continue;
      }
      file.Set_ActiveSheet(sheet);
      const std::string expected = ActiveSheetAsText(file);
      rtl::TMemoryStream saved;
      try {
        into.Save(saved, TFileFormats::Xls);
      } catch (const EVivuZedException& e) {
        EXPECT_FALSE(e.Message().empty());  // a sheet past the XLS grid
        continue;
      }
      TXlsFile again;
      rtl::TMemoryStream in(saved.Bytes());
      again.Open(in);
      ASSERT_EQ(again.Get_SheetCount(), 2);
      again.Set_ActiveSheet(2);
      EXPECT_EQ(ActiveSheetAsText(again), expected);
      // As a package too, links to the source and all.
      rtl::TMemoryStream package;
      into.Save(package, TFileFormats::Xlsx);
      TXlsFile fromPackage;
      rtl::TMemoryStream packageIn(package.Bytes());
      fromPackage.Open(packageIn);
      ASSERT_EQ(fromPackage.Get_SheetCount(), 2);
      fromPackage.Set_ActiveSheet(2);
      EXPECT_EQ(ActiveSheetAsText(fromPackage), expected);
      ++copied;
    }
  });
  EXPECT_GT(copied, 40);
  std::printf("sheets copied %d, refused %d\n", copied, refused);
}

}  // namespace

// Bank exports that carry a logo keep it in the workbook's picture store; pictures numbered
// afresh when the workbook is written again start after the stored ones.
TEST(XlsFileCorpus, StoredPicturesAreCounted) {
  QUORVEX_REQUIRE_CORPUS();
  const struct {
    const char* File;
    int32_t Pictures;
  } cases[] = {
      {"statement-workbooks/bankreader__ro_raiffeisen.xls", 1},
      {"statement-workbooks/cdg__es_ing.xls", 1},
      {"workbooks/calamine__date_1904.xls", 0},  // a drawing group without store
      {"workbooks/sheetjs__merge_cells.xls", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TXlsFile file;
    file.Open(rtl::FromPath(testing_paths::CorpusDir() / c.File));
    EXPECT_EQ(file.Get_Workbook().FullDrawingCount(), c.Pictures);
  }
}

namespace {

TXlsCellRange WholeRows(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange WholeCols(int32_t first, int32_t last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

// What an edit must keep: every cell of every sheet (its place, format and value or formula
// text), the merged ranges and the defined names. The cells of sheet `shifted` are given by
// where they stood before `rows` rows and `cols` columns were inserted in front of them, and
// without formula texts (a formula reading cells of that sheet is rewritten by the edit).
std::vector<std::string> WorkbookState(TWorkbook& book, int32_t shifted = -1, int32_t rows = 0,
                                       int32_t cols = 0) {
  std::vector<std::string> state;
  TWorkbookGlobals& globals = book.Get_Globals();
  const TFormulaContext context{&globals.Names, &globals.References};
  for (int32_t i = 0; i < globals.Names.Get_Count(); ++i) {
    const TNameRecord* name = globals.Names.Get_Item(i);
    if (!name || !name->Get_FormulaData().Tokens().size()) continue;
    state.push_back("name " + rtl::ToUtf8(name->Get_Name()) + " " +
                    rtl::ToUtf8(TFormulaConvertInternalToText::AsString(name->Get_FormulaData(),
                                                                        context, false, -1, -1)));
  }
  for (int32_t s = 0; s < book.Get_Sheets().Get_Count(); ++s) {
    const TSheet& sheet = *book.Get_Sheets().Get_Item(s);
    const int32_t dr = s == shifted ? rows : 0;
    const int32_t dc = s == shifted ? cols : 0;
    const std::string prefix = std::to_string(s) + "!";
    for (int32_t i = 0; i < sheet.MergedCells.CellMergedListCount(); ++i) {
      const TXlsCellRange r = sheet.MergedCells.CellMergedList(i).Dec();
      state.push_back(prefix + "merged " + std::to_string(r.Top - dr) + "," +
                      std::to_string(r.Left - dc) + ":" + std::to_string(r.Bottom - dr) + "," +
                      std::to_string(r.Right - dc));
    }
    const TCellList& cells = *sheet.Cells;
    for (int32_t row = 0; row < cells.Get_Count(); ++row) {
      const TCellAndRowRecordList* entry = cells.Cells(row);
      if (!entry) continue;
      for (const TCell& cell : entry->Items()) {
        const int32_t col = cell.Get_Col();
        std::string text = prefix + std::to_string(row - dr) + "," + std::to_string(col - dc) +
                           " xf" + std::to_string(cell.Get_XF()) + " ";
        if (const TParsedTokenList* tokens = cells.GetFormulaTokens(row, col)) {
          text += s == shifted ? std::string("(formula)")
                               : "=" + rtl::ToUtf8(TFormulaConvertInternalToText::AsString(
                                           *tokens, cells.Get_FormulaContext(), false, row, col));
        } else {
          int32_t xf = 0;
          text += rtl::ToUtf8(cells.GetValue(row, col, -1, xf).ToSimpleString());
        }
        state.push_back(text);
      }
    }
  }
  return state;
}

std::vector<std::string> SheetEntries(const std::vector<std::string>& state, int32_t sheet) {
  const std::string prefix = std::to_string(sheet) + "!";
  std::vector<std::string> out;
  for (const std::string& entry : state)
    if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
  return out;
}

// Rows and columns inserted in front of each worksheet of a real workbook move every cell and
// merged range by as much, and deleting them again gives back the workbook as it was: every
// cell, every formula of every sheet and every name. An edit may be refused with the engine's
// message for a member that cannot follow or cells that would leave the sheet; it then changes
// nothing.
TEST(XlsFileCorpus, RowsAndColumnsInsertedAndDeletedAgainLeaveEveryWorkbookAsItWas) {
  QUORVEX_REQUIRE_CORPUS();
  int edited = 0;
  int refused = 0;
  ForEachOpenedWorkbook([&](TXlsFile& file, const std::string&) {
    TWorkbook& book = file.Get_Workbook();
    const std::vector<std::string> before = WorkbookState(book);
    for (int32_t sheet = 0; sheet < std::min(book.Get_Sheets().Get_Count(), 8); ++sheet) {
      if (!book.IsWorkSheet(sheet)) continue;
      const struct {
        const char* What;
        int32_t Rows, Cols;
        TXlsCellRange Range;
        int32_t InsertMode;
      } edits[] = {
          {"rows", 2, 0, WholeRows(0, 1), 2},
          {"columns", 0, 1, WholeCols(0, 0), 3},
      };
      for (const auto& e : edits) {
        SCOPED_TRACE(std::string(e.What) + " on sheet " + std::to_string(sheet));
        const std::vector<std::string> sheetBefore =
            SheetEntries(WorkbookState(book, sheet, 0, 0), sheet);
        try {
          book.InsertAndCopyRange(sheet, e.Range, 0, 0, e.Rows ? 1 : 0, e.Cols ? 1 : 0, 2,
                                  e.InsertMode);
        } catch (const EVivuZedXlsAdapterException& x) {
          // 26: a member that cannot follow; 49 and 50: cells that would leave the sheet.
          EXPECT_TRUE(x.ErrorCode() == 26 || x.ErrorCode() == 49 || x.ErrorCode() == 50)
              << x.what();
          EXPECT_EQ(WorkbookState(book), before) << "a refused edit changed the workbook";
          ++refused;
          continue;
        }
        EXPECT_EQ(SheetEntries(WorkbookState(book, sheet, e.Rows, e.Cols), sheet), sheetBefore);
        book.DeleteRange(sheet, e.Range, e.InsertMode, true);
        EXPECT_EQ(WorkbookState(book), before);
        ++edited;
      }
    }
  });
  EXPECT_GT(edited, 100);
  std::printf("edits made and undone %d, refused %d\n", edited, refused);
}

// A sheet inserted in front of a real workbook, and a copy of each of its worksheets with their
// names added at the end, deleted again give back the workbook as it was: the references of
// every formula and name to the sheets after them move and come back, and the copy's names go
// with it.
TEST(XlsFileCorpus, SheetsInsertedAndDeletedAgainLeaveEveryWorkbookAsItWas) {
  QUORVEX_REQUIRE_CORPUS();
  int edited = 0;
  int refused = 0;
  ForEachOpenedWorkbook([&](TXlsFile& file, const std::string&) {
    TWorkbook& book = file.Get_Workbook();
    if (book.Get_Globals().Get_HasMacro()) return;  // sheets of such a file are not deleted
    const std::vector<std::string> before = WorkbookState(book);
    book.InsertSheets(false, -1, 0, 1);
    book.DeleteSheets(0, 1);
    EXPECT_EQ(WorkbookState(book), before) << "an empty sheet in front";
    const int32_t count = book.Get_Sheets().Get_Count();
    for (int32_t sheet = 0; sheet < std::min(count, 8); ++sheet) {
      if (!book.IsWorkSheet(sheet)) continue;
      SCOPED_TRACE("a copy of sheet " + std::to_string(sheet));
      try {
        book.InsertSheets(true, sheet, count, 1);
      } catch (const EVivuZedXlsAdapterException& x) {
        EXPECT_EQ(x.ErrorCode(), 26) << x.what();
        EXPECT_EQ(WorkbookState(book), before) << "a refused copy changed the workbook";
        ++refused;
        continue;
      }
      ASSERT_EQ(book.Get_Sheets().Get_Count(), count + 1);
      book.DeleteSheets(count, 1);
      // A name of the deleted copy outlives it, pointing nowhere, where objects this model
      // keeps unread may use any name; everything else is as it was.
      std::vector<std::string> after = WorkbookState(book);
      std::erase_if(after, [&](const std::string& entry) {
        return entry.rfind("name ", 0) == 0 && entry.find(" #REF!") != std::string::npos &&
               std::find(before.begin(), before.end(), entry) == before.end();
      });
      EXPECT_EQ(after, before);
      ++edited;
    }
  });
  EXPECT_GT(edited, 80);
  std::printf("sheets copied and deleted %d, refused %d\n", edited, refused);
}

// Each sheet's cells as an independent reader sees them: xlrd for XLS, openpyxl for packages
// (with the values saved for formulas). Its arguments come in fours: the original, its XLS
// copy, its package copy and that package's XLS copy. For each copy that does not open, or whose
// cells differ from the original's, one line names the file, the copy, and the first sheet and cell
// that differ.
constexpr const char* kCopiesReadElsewhereScript = R"PY(
import datetime, os, re, sys, warnings
warnings.simplefilter('ignore')
import xlrd, openpyxl
from openpyxl.utils import get_column_letter
from openpyxl.utils.datetime import to_excel
quiet = open(os.devnull, 'w')
def xls_cells(path):
    book = xlrd.open_workbook(path, logfile=quiet)
    sheets = []
    for s in book.sheets():
        cells = {}
        for r in range(s.nrows):
            for c in range(s.ncols):
                cell = s.cell(r, c)
                t = cell.ctype
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) or cell.value == '':
                    continue
                if t == xlrd.XL_CELL_TEXT:
                    v = ('S', cell.value)
                elif t == xlrd.XL_CELL_BOOLEAN:
                    v = ('B', bool(cell.value))
                elif t == xlrd.XL_CELL_ERROR:
                    v = ('E', xlrd.error_text_from_code.get(cell.value, '?'))
                else:
                    v = ('N', float(cell.value))
                cells[(r + 1, c + 1)] = v
        sheets.append((s.name, cells))
    # A file of the generations before workbooks holds one sheet without a name: xlrd names it
    # "Sheet 1", a copy after the file.
    return sheets, book.biff_version < 50
# openpyxl leaves the package's escapes of control characters in texts.
def unescaped(text):
    return re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), text)
def xlsx_cells(path):
    book = openpyxl.load_workbook(path, data_only=True)
    sheets = []
    for s in book.worksheets:
        cells = {}
        for row in s.iter_rows():
            for cell in row:
                v = cell.value
                if v is None or v == '':
                    continue
                if isinstance(v, bool):
                    v = ('B', v)
                elif isinstance(v, (int, float)):
                    v = ('N', float(v))
                elif isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                    # Back from a date to a serial number to the microsecond openpyxl keeps.
                    v = ('D', float(to_excel(v, book.epoch)))
                elif cell.data_type == 'e':
                    v = ('E', str(v))
                else:
                    v = ('S', unescaped(str(v)))
                cells[(cell.row, cell.column)] = v
        sheets.append((s.title, cells))
    return sheets, False
def read(path):
    with open(path, 'rb') as f:
        magic = f.read(4)
    return xlsx_cells(path) if magic == b'PK\x03\x04' else xls_cells(path)
def same(a, b):
    if a is None or b is None:
        return a is b
    if 'D' in (a[0], b[0]) and {a[0], b[0]} <= {'D', 'N'}:
        return abs(a[1] - b[1]) < 1e-9
    return a == b
def first_difference(want, got):
    (want, unnamed), (got, _) = want, got
    theirs_by_name = dict(got)
    for index, (name, cells) in enumerate(want):
        if unnamed:
            theirs = got[index][1] if index < len(got) else None
        else:
            theirs = theirs_by_name.get(name)
        if theirs is None:
            if cells:
                return 'sheet %s is missing' % name
            continue  # a sheet without cells the reader does not show (a macro sheet)
        for at in sorted(set(cells) | set(theirs)):
            if not same(cells.get(at), theirs.get(at)):
                return '%s!%s%d original %r copy %r' % (name, get_column_letter(at[1]), at[0],
                                                        cells.get(at), theirs.get(at))
    return None
args = sys.argv[1:]
for original, xls, xlsx, again in zip(args[0::4], args[1::4], args[2::4], args[3::4]):
    try:
        want = read(original)
    except Exception:
        want = None  # the reader cannot read the original: its copies must still open
    for kind, copy in (('XLS', xls), ('XLSX', xlsx), ('XLSX then XLS', again)):
        if not copy:
            continue
        try:
            got = read(copy)
        except Exception as e:
            print('%s as %s: does not open: %r' % (os.path.basename(original), kind, e))
            continue
        difference = want and first_difference(want, got)
        if difference:
            print('%s as %s: %s' % (os.path.basename(original), kind, difference))
print('done')
)PY";

// Every real workbook that opens, saved as XLS, as XLSX and from that as XLS, is read by an
// independent reader (xlrd, openpyxl) with the cells that reader finds in the original: a copy
// no other program opens, or one that shows a changed value, is a fault our own reopening cannot
// see. A save a format refuses with a clear message is the other corpus tests' business.
TEST(XlsFileCorpus, IndependentReadersFindTheOriginalsCellsInEveryCopy) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("xlrd, openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd or python3-openpyxl is not installed";
  const fs::path dir = testing_paths::UniqueTempPath("quorvex_corpus_copies");
  fs::create_directories(dir);
  std::vector<std::string> args;
  ForEachOpenedWorkbook([&](TXlsFile& file, const std::string& name) {
    fs::path original;
    for (const char* folder : {"workbooks", "statement-workbooks"})
      if (fs::exists(testing_paths::CorpusDir() / folder / name))
        original = testing_paths::CorpusDir() / folder / name;
    std::vector<std::string> entry{original.string()};
    for (const char* extension : {".xls", ".xlsx"}) {
      const fs::path copy = dir / (name + extension);
      try {
        file.Save(rtl::FromPath(copy),
                  std::string(extension) == ".xls" ? TFileFormats::Xls : TFileFormats::Xlsx);
        entry.push_back(copy.string());
      } catch (const EVivuZedException& e) {
        // Refused with a clear message: what the format cannot hold.
        EXPECT_FALSE(e.Message().empty());
        std::printf("%s as %s refused: %s\n", name.c_str(), extension, e.what());
        entry.push_back("");
      }
    }
    // The package copy saved as XLS again: what the package road carries (pictures, charts,
    // notes, formats) of every real file goes through the package-to-XLS road too.
    entry.push_back("");
    if (!entry[2].empty()) {
      const fs::path again = dir / (name + ".xlsx.xls");
      TXlsFile package;
      package.Open(rtl::FromPath(fs::path(entry[2])));
      try {
        package.Save(rtl::FromPath(again), TFileFormats::Xls);
        entry.back() = again.string();
      } catch (const EVivuZedException& e) {
        EXPECT_FALSE(e.Message().empty());
        std::printf("%s as XLSX then XLS refused: %s\n", name.c_str(), e.what());
      }
    }
    args.insert(args.end(), entry.begin(), entry.end());
  });
  const std::string read = testing_paths::RunPython(python, kCopiesReadElsewhereScript, args);
  // tools/corpus-copies-libreoffice reads the copies kept on request with LibreOffice, which
  // takes minutes for them all.
  if (std::getenv("QUORVEX_KEEP_CORPUS_COPIES")) {
    std::string list;
    for (const std::string& arg : args) list += arg + "\n";
    rtl::TFileStream(dir / "list.txt", rtl::TFileStream::Mode::Create)
        .Write(std::vector<uint8_t>(list.begin(), list.end()));
    std::printf("copies kept in %s\n", dir.string().c_str());
  } else {
    fs::remove_all(dir);
  }
  EXPECT_EQ(read, "done\n");
}

// The text without the delimiters that end its lines.
std::string WithoutEmptyFieldsAtLineEnds(const std::string& text) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    while (!line.empty() && line.back() == ',') line.pop_back();
    kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

// Every sheet of every real workbook saved as delimited text reads back, each field kept as text,
// into a sheet that saves as the same text: a field the writer quotes or splits wrongly (a
// delimiter, a quote or a line break inside a cell) comes back as other fields.
TEST(XlsFileCorpus, EverySheetAsDelimitedTextReadsBackAsTheSameText) {
  QUORVEX_REQUIRE_CORPUS();
  const std::vector<TColumnImportType> asText(TVzConsts::Get_Max_Columns() + 1,
                                              TColumnImportType::Text);
  int sheets = 0;
  ForEachOpenedWorkbook([&](TXlsFile& file, const std::string&) {
    for (int32_t sheet = 1; sheet <= file.Get_SheetCount(); ++sheet) {
      if (file.GetSheetType(sheet) == TSheetType::Other) continue;
      SCOPED_TRACE(rtl::ToUtf8(file.GetSheetName(sheet)));
      file.Set_ActiveSheet(sheet);
      rtl::TMemoryStream saved;
      file.Save(saved, TFileFormats::Text, u',');
      TXlsFile copy;
      rtl::TMemoryStream in(saved.Bytes());
      copy.Open(in, TFileFormats::Text, u',', 1, 1, asText);
      // Blank cells that carry only a format widen the original's lines with empty fields.
      EXPECT_EQ(WithoutEmptyFieldsAtLineEnds(ActiveSheetAsText(copy)),
                WithoutEmptyFieldsAtLineEnds(ActiveSheetAsText(file)));
      ++sheets;
    }
  });
  EXPECT_GT(sheets, 80);
}

}  // namespace
