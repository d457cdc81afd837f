// Real workbook packages of the corpus loaded whole into the model: every XLSX and XLSM file
// loads, its cells agree with python3-openpyxl cell for cell (value, kind and number format), and
// the files openpyxl cannot read give the values their manifest names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/CellValue.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/xlsx/XlsxRecordLoader.h"

namespace {

namespace fs = std::filesystem;

using testing_paths::CorpusPackages;

// Loads real packages into the model, turns each workbook into text with one line per cell, and
// compares those lines with openpyxl's output for the same file or with lines written out in a
// test. One Python run prints the cells of two corpus folders, SplitByPackage cuts that output by
// file name, and ExpectSameCells walks both texts in step. Both sides must print the same layout,
// "sheet row col kind value | format", with the same escapes, number precision and cell order, so
// a change to CellLines needs a matching one in kOpenpyxlCellsScript.
struct TLoadedBook {
  TFakeExcelFile File;
  TWorkbook Workbook;
  TXlsxLoadResult Result;

  // The stream lives only as long as this constructor, so LoadPackage has to read all it needs
  // before it returns. File is declared ahead of Workbook and is therefore destroyed after it,
  // which keeps the address handed over here valid for the workbook's whole life. An exception
  // from the load passes through to the test.
  explicit TLoadedBook(const fs::path& path) {
    rtl::TFileStream stream(path, rtl::TFileStream::Mode::Read);
    Result = TXlsxRecordLoader::LoadPackage(stream, rtl::FromUtf8(path.filename().string()),
                                            Workbook, &File);
  }
};

// Keeps a cell on one output line, since SplitByPackage and ExpectSameCells both read line by
// line. A text of a, line break, b comes out as the four characters a\nb; a backslash is doubled
// so that a backslash and an n already in the text stay distinct from a break. The script's esc
// makes the same three replacements.
std::string Escape(const std::string& text) {
  // Spans between the characters escaped go in whole: texts run to megabytes in the corpus.
  std::string out;
  // A lower bound only: each escaped character adds one more to the output.
  out.reserve(text.size());
  size_t from = 0;
  // The step searches from `from`, which the body has already moved past the character just
  // escaped; searching from `at` would find the same character for ever.
  for (size_t at = text.find_first_of("\\\n\r"); at != std::string::npos;
       at = text.find_first_of("\\\n\r", from)) {
    out.append(text, from, at - from);
    out += text[at] == '\\' ? "\\\\" : text[at] == '\n' ? "\\n" : "\\r";
    from = at + 1;
  }
  // The tail after the last escaped character, or the whole text when there was none, as `from` is
  // then still 0.
  out.append(text, from);
  return out;
}

// Fifteen significant digits, the same "%.15g" the script uses, so noise in the last bits does not
// count as a difference: 0.1 + 0.2 prints as 0.3 on both sides. The longest result, such as
// -1.23456789012345e-308, takes 22 characters and fits the buffer.
std::string Number(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// The number format text of cell XF `xf`: the file's own text, else the built-in one.
std::string FormatOf(const TWorkbookGlobals& globals, int32_t xf) {
  const TWorkbookFormats& formats = globals.Formats;
  // An index outside the list is treated as XF 0, and further down a null record as format 0, so a
  // cell with a bad index still gets a line to compare.
  if (xf < 0 || xf >= formats.CellXFs.Get_Count()) xf = 0;
  const TXFRecord* record = formats.CellXFs.Get_Item(xf);
  return rtl::ToUtf8(formats.Formats.Format(record ? record->Get_FormatIndex() : 0));
}

// One line per cell that holds a value: sheet, 0-based row and column, kind, value, format.
std::string CellLines(TLoadedBook& book) {
  std::ostringstream out;
  TWorkbook& workbook = book.Workbook;
  const TWorkbookGlobals& globals = workbook.Get_Globals();
  for (int32_t s = 0; s < workbook.Get_Sheets().Get_Count(); ++s) {
    const TSheet& sheet = *workbook.Get_Sheets().Get_Item(s);
    // The script walks book.worksheets, which holds no chart sheets, so sheets of other kinds are
    // left out here as well.
    if (sheet.Get_SheetType() != TSheetType::Worksheet) continue;
    // The names are kept in the globals and not in the sheet, and index s is used for both lists.
    // That relies on the two running in parallel; EveryPackageLoadsWithItsSheets checks that their
    // counts agree.
    const std::string name =
        rtl::ToUtf8(globals.BoundSheets.Get_BoundSheets().Get_Item(s)->Get_SheetName());
    TCellList& cells = *sheet.Cells;
    for (int32_t row = 0; row < cells.Get_Count(); ++row) {
      const TCellAndRowRecordList* entry = cells.Cells(row);
      if (!entry) continue;
      for (const TCell& cell : entry->Items()) {
        if (cell.Get_IsEmpty()) continue;
        const int32_t col = cell.Get_Col();
        TCellValue value;
        // A formula is compared by its cached result, not its text, because the script opens the
        // books with data_only=True.
        if (const TFormulaRecord* formula = cell.Get_AsFormula()) {
          value = TCellValue::FromSingleFormulaValue(formula->Get_FormulaResult());
        } else {
          // Filled by GetValue but not used: the format printed below comes from the cell's own
          // XF.
          int32_t xf = 0;
          value = cells.GetValue(row, col, -1, xf);
        }
        std::string kind, text;
        switch (value.Kind) {
          case TCellValueKind::Number:
            kind = "n", text = Number(value.AsNumber());
            break;
          case TCellValueKind::StringValue:
            // The continue statements in this switch go on to the next cell of the row loop, so no
            // line is written. The script drops empty strings too, and a line on one side only
            // would put all later pairs out of step.
            if (value.RichText.Value.empty()) continue;  // exported like a blank
            kind = "s", text = Escape(rtl::ToUtf8(value.RichText.Value));
            break;
          case TCellValueKind::Boolean:
            kind = "b", text = value.AsBoolean() ? "1" : "0";
            break;
          case TCellValueKind::Error:
            // openpyxl gives an error as its text, for example #N/A, so the error is compared as
            // text and not as a code.
            kind = "e", text = rtl::ToUtf8(VzConvert::ToString(value));
            break;
          default:
            continue;  // blank, or a formula without a cached result
        }
        out << name << ' ' << row << ' ' << col << ' ' << kind << ' ' << text << " | "
            << FormatOf(globals, cell.Get_XF()) << '\n';
      }
    }
  }
  return out.str();
}

// Prints, for each package of the folders named, "== <file name>" and the lines CellLines prints,
// or "!" and the reason when openpyxl cannot open it. Strict packages are read with their
// namespaces swapped for the transitional ones, which is all openpyxl lacks to read them.
constexpr const char* kOpenpyxlCellsScript = R"(
import datetime, io, os, re, sys, warnings, zipfile
warnings.simplefilter("ignore")
import openpyxl
from openpyxl.utils.datetime import to_excel

STRICT = [(b"http://purl.oclc.org/ooxml/spreadsheetml/main",
           b"http://schemas.openxmlformats.org/spreadsheetml/2006/main"),
          (b"http://purl.oclc.org/ooxml/officeDocument/relationships",
           b"http://schemas.openxmlformats.org/officeDocument/2006/relationships")]

def transitional(raw):
    z = zipfile.ZipFile(io.BytesIO(raw))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as w:
        for n in z.namelist():
            data = z.read(n)
            if n.endswith(".xml") or n.endswith(".rels"):
                for a, b in STRICT:
                    data = data.replace(a, b)
            w.writestr(n, data)
    return out

ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")

def esc(t):
    # openpyxl leaves the _xHHHH_ escapes of a formula's text result as they are written.
    t = ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), t)
    return t.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")

paths = []
for folder in sys.argv[1:]:
    if os.path.isdir(folder):
        paths += [os.path.join(folder, n) for n in os.listdir(folder)
                  if n.lower().endswith((".xlsx", ".xlsm"))]
out = []
for path in sorted(paths):
    out.append("== " + os.path.basename(path))
    raw = open(path, "rb").read()
    try:
        # A transitional package goes through unchanged.
        book = openpyxl.load_workbook(transitional(raw), data_only=True)
    except Exception as e:
        out.append("! " + type(e).__name__)
        continue
    for ws in book.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                v = cell.value
                if v is None:
                    continue
                fid = cell._style.numFmtId if cell.has_style else 0
                # Built-in formats are named by id, whose texts differ between readers.
                fmt = "#" if fid < 164 else cell.number_format
                if isinstance(v, bool):
                    kind, text = "b", "%d" % v
                elif isinstance(v, (int, float)):
                    kind, text = "n", "%.15g" % v
                elif isinstance(v, datetime.timedelta):
                    kind, text = "n", "%.15g" % (v.total_seconds() / 86400.0)
                elif isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                    kind, text = "n", "%.15g" % to_excel(v, book.epoch)
                elif cell.data_type == "e":
                    kind, text = "e", v
                elif v == "":
                    continue
                else:
                    kind, text = "s", esc(v)
                out.append("%s %d %d %s %s | %s" % (ws.title, cell.row - 1, cell.column - 1,
                                                   kind, text, fmt))
sys.stdout.buffer.write("".join(l + "\n" for l in out).encode("utf-8"))
)";

// The script's output split by package: file name to its lines.
std::map<std::string, std::string> SplitByPackage(const std::string& output) {
  std::map<std::string, std::string> result;
  std::istringstream in(output);
  std::string line, current;
  while (std::getline(in, line)) {
    // Only a line that starts with the marker opens a package. Lines after it go to that package
    // until the next marker, including the "! " line of a file openpyxl could not open.
    if (line.rfind("== ", 0) == 0) {
      current = line.substr(3);
      // Creates the entry even if no line follows. A package without any values is then found with
      // an empty text, where a missing key would fail the lookup in CellsAgreeWithOpenpyxl. The
      // key is the bare file name, so a name used in both folders would have its lines joined
      // under one entry.
      result[current];
    } else {
      result[current] += line + '\n';
    }
  }
  return result;
}

// Cell for cell the same value and kind; the same format text where openpyxl names a format of
// the file's own ("#" for a built-in one).
void ExpectSameCells(const std::string& ours, const std::string& theirs) {
  // Pairs the lines by position and does not search for a match, so both texts must run by sheet,
  // then row, then column. After one extra or missing cell the following pairs differ as well; the
  // first reported difference is the one to look at.
  std::istringstream a(ours), b(theirs);
  std::string mine, their;
  for (;;) {
    // Both texts are read before either result is tested, so the check below knows which side ran
    // out first.
    const bool more = static_cast<bool>(std::getline(a, mine));
    const bool theirMore = static_cast<bool>(std::getline(b, their));
    // The only way out of the loop. If both end together the expectation holds; otherwise the
    // first surplus line is shown with the side it came from.
    if (!more || !theirMore) {
      EXPECT_EQ(more, theirMore) << (more ? "only ours: " + mine : "only openpyxl: " + their);
      return;
    }
    // Searched from the right, as the cell's text may hold the separator itself: in "S 0 0 s a | b
    // | #" the value is "a | b" and the format is "#".
    const size_t bar = mine.rfind(" | "), theirBar = their.rfind(" | ");
    EXPECT_EQ(mine.substr(0, bar), their.substr(0, theirBar));
    const std::string format = their.substr(theirBar + 3);
    // The script prints "#" for format ids below 164, and for those cells only the value and kind
    // are compared.
    if (format != "#") {
      EXPECT_EQ(mine.substr(bar + 3), format) << mine;
    }
  }
}

TEST(XlsxLoadCorpus, EveryPackageLoadsWithItsSheets) {
  QUORVEX_REQUIRE_CORPUS();
  const std::vector<fs::path> files = CorpusPackages();
  ASSERT_FALSE(files.empty());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    // Caught inside the loop and recorded as a non-fatal failure, so one refused package does not
    // hide the results of those after it.
    try {
      TLoadedBook book(path);
      TWorkbook& wb = book.Workbook;
      EXPECT_TRUE(wb.Get_Loaded());
      EXPECT_GT(wb.Get_Sheets().Get_Count(), 0);
      EXPECT_EQ(wb.Get_Sheets().Get_Count(), wb.Get_Globals().BoundSheets.Get_Count());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "refused: " << e.what();
    }
  }
}

TEST(XlsxLoadCorpus, CellsAgreeWithOpenpyxl) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
  const std::vector<fs::path> files = CorpusPackages();
  // Runs Python once for the whole corpus, not once per file. Each package listed by
  // CorpusPackages has to lie in one of these two folders, or the ASSERT_NE below ends the test.
  const std::string output =
      testing_paths::RunPython(python, kOpenpyxlCellsScript,
                               {(testing_paths::CorpusDir() / "workbooks").string(),
                                (testing_paths::CorpusDir() / "statement-workbooks").string()});
  const std::map<std::string, std::string> theirs = SplitByPackage(output);
  size_t compared = 0;
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const auto found = theirs.find(name);
    ASSERT_NE(found, theirs.end());
    // A "! " at the start means openpyxl failed on the file, so there is nothing to compare; the
    // reason is printed and the file is not counted.
    if (found->second.rfind("! ", 0) == 0) {
      std::cout << "  openpyxl cannot read " << name << ": " << found->second;
      continue;
    }
    TLoadedBook book(path);
    ExpectSameCells(CellLines(book), found->second);
    ++compared;
  }
  // Without this the test would pass even if openpyxl had refused every package.
  EXPECT_GT(compared, 0u);
}

// What the manifest says of the files openpyxl cannot read, and of the cases it singles out.
TEST(XlsxLoadCorpus, FilesMeetTheirManifest) {
  QUORVEX_REQUIRE_CORPUS();
  // The lines are in CellLines' escaped form, so "\\n" stands for a line break in the cell. A line
  // that ends in " | " expects an empty format text. The value 44197 is 1 January 2021 as a serial
  // number of the 1900 system, while the 1 in the 1904 file counts from 1 January 1904.
  struct Case {
    const char* file;
    std::vector<std::string> lines;  // lines CellLines must print, in order, among the others
  } cases[] = {
      {"calamine__empty_s_attribute.xlsx",
       {"Sheet1 0 0 s Name | ", "Sheet1 0 1 s Value | ", "Sheet1 1 0 s John | ",
        "Sheet1 1 1 n 1 | ", "Sheet1 4 0 s Sam | ", "Sheet1 4 1 n 4 | "}},
      {"calamine__inlineStr_cdata.xlsx",
       {"Sheet1 0 0 s Hello CDATA | ", "Sheet1 0 1 s World | ", "Sheet1 1 0 s 12345 | ",
        "Sheet1 1 1 s NormalText | "}},
      {"calamine__encoded_entities.xlsx", {"Sheet1 0 0 s & | "}},
      {"calamine__richtext-namespaced.xlsx",
       {"Sheet1 0 0 s inline string\\nLine 2\\nLine 3 | ",
        "Sheet1 0 7 s shared string\\nLine 2\\nLine 3 | "}},
      {"calamine__date_iso.xlsx", {"Sheet 0 0 n 44197 | yyyy-mm-dd"}},
      {"sheetjs__1904.xlsx", {"Sheet1 0 1 n 1 | yyyy\\-mm\\-dd;@"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = testing_paths::CorpusDir() / "workbooks" / c.file;
    // A file the corpus lacks is passed over without a failure.
    if (!fs::exists(path)) continue;
    TLoadedBook book(path);
    const std::string lines = CellLines(book);
    size_t at = 0;
    for (const std::string& line : c.lines) {
      // The added line break makes the format match to its end. After a hit the search goes on
      // behind it, which enforces the order; after a miss `at` stays put, so the remaining lines
      // are still looked for.
      const size_t found = lines.find(line + "\n", at);
      EXPECT_NE(found, std::string::npos) << line << "\nin\n" << lines;
      if (found != std::string::npos) at = found + line.size();
    }
  }

  // The 1904 date system reaches the globals; the strict file is saved strict again.
  for (const char* file : {"sheetjs__1904.xlsx", "calamine__date_1904.xlsx"}) {
    const fs::path path = testing_paths::CorpusDir() / "workbooks" / file;
    if (!fs::exists(path)) continue;
    // The temporary book lives until the end of the full expression, so the globals are still
    // valid when the flag is read.
    EXPECT_TRUE(TLoadedBook(path).Workbook.Get_Globals().Dates1904) << file;
  }
  const fs::path strict =
      testing_paths::CorpusDir() / "workbooks" / "calamine__strict_iso_paths.xlsx";
  if (fs::exists(strict)) {
    TLoadedBook book(strict);
    EXPECT_TRUE(book.Result.IsStrict);
    const std::string lines = CellLines(book);
    // Unlike the cases above, these searches stop at the separator and accept any format.
    EXPECT_NE(lines.find("ml_out 0 0 s Item | "), std::string::npos);
    EXPECT_NE(lines.find("ml_out 2 0 n 1625593500 | "), std::string::npos);
  }

  // Sheets of every kind are listed; the macros are kept.
  const fs::path kinds = testing_paths::CorpusDir() / "workbooks" / "sheetjs__BlankSheetTypes.xlsm";
  if (fs::exists(kinds)) {
    TLoadedBook book(kinds);
    EXPECT_TRUE(book.Result.MacroEnabled);
    EXPECT_FALSE(book.Workbook.Get_Globals().XlsxMacros.empty());
    ASSERT_EQ(book.Workbook.Get_Sheets().Get_Count(), 4);
  }
}

}  // namespace
