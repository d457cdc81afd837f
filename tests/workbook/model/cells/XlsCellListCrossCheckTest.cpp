// A sheet's cells as an independent reader (python3-xlrd) sees them: random sheets written by
// the cell list into a plain BIFF8 workbook stream, read back value by value with the used range
// the DIMENSIONS record gives.

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// Each call gives 20 bytes, the 4-byte record header and 16 data bytes, and the caller writing the
// globals relies on that length. Bytes not set here stay zero.
TBytes Bof(uint16_t kind) {
  TBytes data(16, 0);
  BitOps::SetWord(data, 0, 0x0600);
  BitOps::SetWord(data, 2, kind);
  BitOps::SetWord(data, 4, 0x2000);
  BitOps::SetWord(data, 6, 0x07CC);
  BitOps::SetCardinal(data, 12, 6);
  return RecordImage(0x0809, data);
}

// The workbook stream of one sheet: globals with a minimal XF table and the shared strings,
// then the cell list's DIMENSIONS, rows and cells.
TBytes WorkbookStream(TSST& sst, TCellList& cells) {
  TFakeExcelFile file;
  TWorkbookFormats formats;
  formats.Fills.EnsureRequiredFills();
  formats.Fonts.Add(new TFontRecord(TVzFont::Create()));
  TVzFormat normal = TVzFormat::Create();
  normal.Font = TVzFont::Create();
  normal.Borders = TVzBorders::Create();
  normal.FillPattern = TVzFillPattern::Create();
  normal.IsStyle = true;
  // The style goes in before the cell format, so it sits at position 0 of the style table, the
  // position the "Normal" entry is given. The cell format is the same format with only the style
  // mark taken off.
  formats.StyleXFs.Add(new TXFRecord(normal, formats, false, false));
  formats.Styles.SetStyle(u"Normal", 0);
  TVzFormat cell = normal;
  cell.IsStyle = false;
  formats.CellXFs.Add(new TXFRecord(cell, formats, false, false));

  TSaveData save(&file, &formats.Borders, nullptr, 0, 0x10);
  TTestDataStream globals;
  globals.Write(Bof(0x0005), 20);
  formats.Fonts.SaveToStream(globals, save, 0);
  formats.SaveXFTable(globals, save);
  formats.Styles.SaveToStream(globals, save, 0);
  sst.FixRefs();
  sst.SaveToStream(globals, save);
  const UString sheetName = u"Sheet1";
  // The sheet record holds the stream position of the sheet's own BOF, so it has to be worked out
  // before the rest of the globals is written. From here come a 4-byte header, 8 fixed bytes, the
  // name and the 4-byte EOF: 4 + 8 + 6 + 4 = 22 bytes for "Sheet1". Another record written in
  // between must be added to this sum.
  const int64_t sheetStart =
      globals.Get_Position() + 4 + 8 + static_cast<int64_t>(sheetName.size()) + 4;
  TBytes boundSheet(6, 0);
  BitOps::SetCardinal(boundSheet, 0, sheetStart);
  boundSheet.push_back(static_cast<uint8_t>(sheetName.size()));
  boundSheet.push_back(0);
  // One byte a character fits only names whose characters are below 256; the zero byte before them
  // marks this short form.
  for (const char16_t c : sheetName) boundSheet.push_back(static_cast<uint8_t>(c));
  globals.Write(RecordImage(0x0085, boundSheet), 4 + boundSheet.size());
  globals.Write(RecordImage(0x000A, {}), 4);
  const TBytes sheetCells = SaveChecked(cells.TotalSizeAll(), [&](IDataStream& s) {
    cells.SaveToStream(s, save, TXlsCellRange::Null());
  });
  // The sheet's BOF must follow the globals' EOF directly, as that is where sheetStart points.
  return Concat({globals.Bytes, Bof(0x0010), sheetCells, RecordImage(0x000A, {})});
}

// The shortest text that reads back as the value, as Python's repr of a float writes it.
std::string PythonRepr(double value) {
  char buffer[64];
  // Without a format argument to_chars takes the shorter of plain and exponent notation. That
  // agrees with Python for the values used here, which stay below 1000; 100000 would give "1e+05"
  // where Python writes "100000.0".
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  std::string text(buffer, result.ptr);
  // Whole numbers come out bare, such as "5", while Python prints "5.0".
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

TEST(CellListCrossCheck, IndependentReaderSeesTheCellsAndTheUsedRange) {
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  // The script prints the row and column counts, then one line for each filled cell, row by row,
  // with the reader's type number before the value. The last line counts how often its log
  // mentions DIMENSIONS.
  const std::string script = R"(
import io, sys, xlrd
log = io.StringIO()
book = xlrd.open_workbook(sys.argv[1], logfile=log, verbosity=1)
sheet = book.sheet_by_index(0)
print(sheet.nrows, sheet.ncols)
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY or cell.ctype == xlrd.XL_CELL_BLANK:
            continue
        v = cell.value
        if cell.ctype == xlrd.XL_CELL_NUMBER:
            v = repr(float(v))
        print(r, c, cell.ctype, v)
print("dimension notes:", log.getvalue().count("DIMENSIONS"))
)";
  // A fixed seed, with remainders instead of library distributions, gives the same sheets on every
  // platform.
  std::mt19937 random(19);
  for (int32_t round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    TSST sst;
    TCellList cells(sst, nullptr, false);
    // Cells in a band that does not start at A1, so the used range has a top and a left.
    const int32_t top = static_cast<int32_t>(random() % 40);
    const int32_t left = static_cast<int32_t>(random() % 20);
    const int32_t rows = 1 + static_cast<int32_t>(random() % 120);
    const int32_t cols = 1 + static_cast<int32_t>(random() % 30);
    // Sorted by row, then column, which is the order the script prints in.
    std::map<std::pair<int32_t, int32_t>, std::string> lines;
    for (int32_t i = 0; i < rows * cols / 2; ++i) {
      const int32_t row = top + static_cast<int32_t>(random() % rows);
      const int32_t col = left + static_cast<int32_t>(random() % cols);
      std::ostringstream line;
      line << row << ' ' << col << ' ';
      // The number that starts each expected value is xlrd's cell type: 1 text, 2 number, 4
      // boolean.
      switch (random() % 6) {
        case 0: {
          const double value = static_cast<double>(random() % 100000) / 100.0;
          cells.SetValue(row, col, value, -1);
          line << "2 " << PythonRepr(value);
          break;
        }
        case 1: {
          // Most sevenths have no short decimal form, so they test full double precision, unlike
          // the hundredths above.
          const double value = static_cast<double>(random() % 1000) / 7.0;
          cells.SetValue(row, col, value, -1);
          line << "2 " << PythonRepr(value);
          break;
        }
        case 2: {
          const UString text = u"t" + rtl::IntToStr(static_cast<int64_t>(random() % 50));
          cells.SetValue(row, col, text, -1);
          line << "1 " << rtl::ToUtf8(text);
          break;
        }
        case 3: {
          const bool value = random() % 2 == 0;
          cells.SetValue(row, col, TCellValue(value), -1);
          line << "4 " << (value ? 1 : 0);
          break;
        }
        case 4:
          // The reader does not calculate formulas, so it reports the result stored with the cell,
          // under that result's type.
          cells.SetValue(row, col,
                         TCellValue(TFormula::Create(u"=1+1", TSingleFormulaValue::Create(2.0))),
                         -1);
          line << "2 2.0";
          break;
        default:
          cells.SetValue(row, col,
                         TCellValue(TFormula::Create(u"=\"a\"&\"b\"",
                                                     TSingleFormulaValue::Create(UString(u"ab")))),
                         -1);
          line << "1 ab";
          break;
      }
      // A position drawn twice keeps its last line, just as the later value replaces the cell.
      lines[{row, col}] = line.str();
    }
    TXlsCellRange used;
    cells.CalcUsedRange(used);
    std::ostringstream expected;
    // Bottom and Right are 0-based and inclusive, while the reader counts from A1: a last row of
    // 41 gives 42 rows, however far down the band begins.
    expected << used.Bottom + 1 << ' ' << used.Right + 1 << '\n';
    for (const auto& [position, line] : lines) expected << line << '\n';
    expected << "dimension notes: 0\n";

    const TBytes stream = WorkbookStream(sst, cells);
    const auto path = testing_paths::UniqueTempPath("quorvex_cells_crosscheck", ".xls");
    rtl::WriteFileAtomically(path, stream, false);
    const std::string out = testing_paths::RunPython(python, script, {path.string()});
    // Removed before the comparison, so a mismatch leaves no file behind.
    std::filesystem::remove(path);
    EXPECT_EQ(out, expected.str());
  }
}
