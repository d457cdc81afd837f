// The XF table, fonts, formats and styles as an independent reader (python3-xlrd with formatting
// information) sees them, in a plain BIFF8 workbook stream written around them.

#include <gtest/gtest.h>

#include <filesystem>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// The data is 16 bytes, which with the 4-byte head makes the 20 passed when the globals are
// written. The kind is 0x0005 for the workbook globals and 0x0010 for the sheet.
TBytes Bof(uint16_t kind) {
  TBytes data(16, 0);
  BitOps::SetWord(data, 0, 0x0600);
  BitOps::SetWord(data, 2, kind);
  BitOps::SetWord(data, 4, 0x2000);
  BitOps::SetWord(data, 6, 0x07CC);
  BitOps::SetCardinal(data, 12, 6);
  return RecordImage(0x0809, data);
}

// The cell is always in row 0. The XF given must already be a BIFF8 number, not a position in the
// cell XF list.
TBytes Number(uint16_t col, int32_t xf, double value) {
  TBytes data(6);
  BitOps::SetWord(data, 0, 0);
  BitOps::SetWord(data, 2, col);
  BitOps::SetWord(data, 4, xf);
  const TBytes v = BitConverter::GetBytes(value);
  data.insert(data.end(), v.begin(), v.end());
  return RecordImage(BiffId::kNumber, data);
}

TEST(XFCrossCheck, IndependentReaderAcceptsTheTableAndCellXFZerosLaterParent) {
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed";

  TFakeExcelFile file;
  TWorkbookFormats formats;
  // The tables are filled from the bottom up, with fills and the font before the XFs that refer to
  // them, and styles before the cell XFs that name them as parent.
  formats.Fills.EnsureRequiredFills();
  formats.Fonts.Add(new TFontRecord(TVzFont::Create()));
  TVzFormat normal = TVzFormat::Create();
  normal.Font = TVzFont::Create();
  normal.Borders = TVzBorders::Create();
  normal.FillPattern = TVzFillPattern::Create();
  normal.IsStyle = true;
  normal.Locked = true;
  formats.StyleXFs.Add(new TXFRecord(normal, formats, false, false));
  formats.Styles.SetStyle(u"Normal", 0);
  // The inner call finds no style named "Mine", so it only appends the XF and returns its
  // position; the outer call then creates the style for that position.
  formats.Styles.SetStyle(u"Mine", formats.AddStyleFormat(normal, u"Mine"));

  TVzFormat cell0 = normal;
  cell0.IsStyle = false;
  cell0.Parent = u"Mine";
  cell0.LinkedStyle.AutomaticChoose = false;
  formats.CellXFs.Add(new TXFRecord(cell0, formats, false, false));
  TVzFormat cell1 = cell0;
  cell1.Format = u"0.000";
  cell1.Font = TVzFont::Create(u"Courier New", 240, TExcelColor::FromIndex(3),
                               TVzFontStyles{}.With(TVzFontStyle::Bold), TVzUnderline::None, 0, 0,
                               TFontScheme::None);
  cell1.FillPattern.Pattern = TVzPatternStyle::Solid;
  cell1.FillPattern.FgColor = TExcelColor::FromIndex(5);
  ASSERT_EQ(formats.AddFormat(cell1), 1);

  TSaveData save(&file, &formats.Borders, nullptr, 0, 0x10);
  TTestDataStream globals;
  globals.Write(Bof(0x0005), 20);
  // The styles have to come after the XF table, because saving the table fills the map from which
  // STYLE records take their XF numbers.
  formats.Fonts.SaveToStream(globals, save, 0);
  formats.Formats.SaveToStream(globals, save, 0);
  formats.SaveXFTable(globals, save);
  formats.Styles.SaveToStream(globals, save, 0);
  const UString sheetName = u"Sheet1";
  // The sheet's offset is stored in a record that lies before the sheet, so it is worked out in
  // advance: 4 bytes of head, 8 of fixed data, 6 for the name and 4 for the end record. The
  // assertion below checks the sum.
  const int64_t sheetStart = globals.Get_Position() + 4 + 8 + 6 + 4;
  TBytes boundSheet(6, 0);
  BitOps::SetCardinal(boundSheet, 0, sheetStart);
  boundSheet.push_back(6);
  boundSheet.push_back(0);
  for (const char16_t c : sheetName) boundSheet.push_back(static_cast<uint8_t>(c));
  globals.Write(RecordImage(0x0085, boundSheet), 4 + boundSheet.size());
  globals.Write(RecordImage(0x000A, {}), 4);
  ASSERT_EQ(globals.Get_Position(), sheetStart);
  TBytes dimensions(14, 0);
  BitOps::SetCardinal(dimensions, 4, 1);
  BitOps::SetWord(dimensions, 10, 2);
  // The two number cells use cell XFs 0 and 1, translated to BIFF8 numbers through the map that
  // the table save filled.
  const TBytes stream =
      Concat({globals.Bytes, Bof(0x0010), RecordImage(0x0200, dimensions),
              Number(0, save.GetBiff8FromCellXF(0), 1.5),
              Number(1, save.GetBiff8FromCellXF(1), 2.5), RecordImage(0x000A, {})});

  const auto path = testing_paths::UniqueTempPath("quorvex_xf_crosscheck", ".xls");
  rtl::WriteFileAtomically(path, stream, false);
  // For each cell the script prints what the reader resolved through the XF. Warnings are counted
  // from its log, so a file that opens with complaints fails as well.
  const std::string script = R"(
import io, sys, xlrd
log = io.StringIO()
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=log)
sheet = book.sheet_by_index(0)
for col in (0, 1):
    xf = book.xf_list[sheet.cell_xf_index(0, col)]
    font = book.font_list[xf.font_index]
    parent = book.xf_list[xf.parent_style_index]
    print(sheet.cell_xf_index(0, col), xf.parent_style_index, parent.is_style,
          repr(book.format_map[xf.format_key].format_str), font.name, font.height, font.weight,
          xf.background.pattern_colour_index)
print(len(book.xf_list), sorted(book.style_name_map), "warnings:", log.getvalue().count("WARNING"))
)";
  const std::string out = testing_paths::RunPython(python, script, {path.string()});
  std::filesystem::remove(path);
  // Cell XF 0 is number 15 and its parent "Mine" comes after it at 16, with cell XF 1 at 17.
  // Colour index 5 is stored as 12, since the file numbers palette colours from 8, and 64 is the
  // automatic colour of a cell without a fill.
  EXPECT_EQ(out,
            "15 16 1 'General' Arial 200 400 64\n"
            "17 16 1 '0.000' Courier New 240 700 12\n"
            "18 ['Mine', 'Normal'] warnings: 0\n");
}

}  // namespace
