// Saving a workbook as Pocket Excel: what is written opens again through the format probe with
// the same sheets, cells and row and column settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"

namespace {

struct TCellCase {
  int32_t Sheet;
  int32_t Row;
  int32_t Col;
  TCellValue Value;
};

/// The cells of the round trip: every value kind a cell keeps in the format, texts beyond 8 bits,
/// and the corners of the grid the format can hold.
std::vector<TCellCase> Cases() {
  return {
      {1, 1, 1, TCellValue::Create(UString(u"Date"))},
      {1, 1, 2, TCellValue::Create(UString(u"Payee \u00e9\u4e2d\u0416"))},
      {1, 2, 1, TCellValue::Create(45306.0)},
      {1, 2, 2, TCellValue::Create(-1234.56)},
      {1, 3, 1, TCellValue::Create(true)},
      {1, 3, 2, TCellValue::Create(TVzFormulaErrorValue::ErrDiv0)},
      {1, 16384, 256, TCellValue::Create(7.0)},
      {2, 1, 1, TCellValue::Create(0.1)},
      {2, 40, 5, TCellValue::Create(UString(u"second sheet"))},
  };
}

TXlsFile& Filled(TXlsFile& file) {
  file.NewFile(1);
  file.InsertAndCopySheets(0, 2, 1);
  file.Set_ActiveSheet(2);
  file.Set_SheetName(u"Zweite \u00dcbersicht");
  file.Set_ActiveSheet(1);
  for (const TCellCase& c : Cases()) file.SetCellValue(c.Sheet, c.Row, c.Col, c.Value, -1);
  file.SetRowHeight(2, 600);
  file.SetRowHidden(5, true);
  file.Set_DefaultRowHeight(300);
  file.SetColWidth(3, 5000);
  return file;
}

TEST(XlsFilePocketExcel, SavedWorkbookOpensBackWithTheSameCells) {
  TXlsFile file;
  rtl::TMemoryStream out;
  Filled(file);
  // The window of each sheet: frozen panes on the first, a selection on the second.
  TSheetList& sheets = file.Get_Workbook().Get_Sheets();
  sheets.Get_Item(0)->Window.FreezePanes(2, 1);
  sheets.Get_Item(1)->Window.Selection->Select(3, {TXlsCellRange::Create(2, 1, 3, 2)}, 2, 1, 0);
  file.Save(out, TFileFormats::Pxl);
  ASSERT_GE(out.Bytes().size(), 5u);
  // A workbook-globals BOF of the second version of the format.
  EXPECT_EQ(TBytes(out.Bytes().begin(), out.Bytes().begin() + 5), (TBytes{9, 0x0F, 1, 5, 0}));

  TXlsFile back;
  rtl::TMemoryStream in(out.Bytes());
  back.Open(in);
  EXPECT_EQ(back.Get_FileFormatWhenOpened(), TFileFormats::Pxl);
  ASSERT_EQ(back.Get_SheetCount(), 2);
  EXPECT_EQ(back.GetSheetName(1), file.GetSheetName(1));
  EXPECT_EQ(back.GetSheetName(2), u"Zweite \u00dcbersicht");
  for (const TCellCase& c : Cases()) {
    SCOPED_TRACE("sheet " + std::to_string(c.Sheet) + " row " + std::to_string(c.Row) + " column " +
                 std::to_string(c.Col));
    int32_t xf = 0;
    EXPECT_EQ(back.GetCellValue(c.Sheet, c.Row, c.Col, xf), c.Value);
  }
  back.Set_ActiveSheet(1);
  EXPECT_EQ(back.GetRowHeight(2), 600);
  EXPECT_TRUE(back.GetRowHidden(5));
  EXPECT_EQ(back.Get_DefaultRowHeight(), 300);
  EXPECT_EQ(back.GetColWidth(3), file.GetColWidth(3));
  EXPECT_NE(back.GetColWidth(3), back.GetColWidth(4));
  const TSheetList& read = back.Get_Workbook().Get_Sheets();
  const TWindow& frozen = read.Get_Item(0)->Window;
  ASSERT_NE(frozen.Window2, nullptr);
  EXPECT_TRUE(frozen.Window2->Get_IsFrozen());
  ASSERT_NE(frozen.Pane, nullptr);
  EXPECT_EQ(frozen.Pane->Get_RowSplit(), 2);
  EXPECT_EQ(frozen.Pane->Get_ColSplit(), 1);
  const TSheetSelection& selection = *read.Get_Item(1)->Window.Selection;
  EXPECT_EQ(selection.GetSelection(3),
            (std::vector<TXlsCellRange>{TXlsCellRange::Create(2, 1, 3, 2)}));
  EXPECT_EQ(selection.GetActiveCellBase1(3).Row, 3);
  EXPECT_EQ(selection.GetActiveCellBase1(3).Col, 2);
}

// Real workbooks through Pocket Excel and back: every cell value the format can hold, the sheet
// names and the column widths come back as they were read.
TEST(XlsFilePocketExcel, CorpusWorkbooksKeepTheirCells) {
  QUORVEX_REQUIRE_CORPUS();
  const std::filesystem::path folder = testing_paths::CorpusDir() / "workbooks";
  for (const char* name : {"xlrd__profiles.xls", "sheetjs__text_and_numbers.xlsx",
                           "sheetjs__ErrorTypes.xls", "sheetjs__merge_cells.xls"}) {
    SCOPED_TRACE(name);
    TXlsFile file;
    file.Open(rtl::FromPath(folder / name));
    rtl::TMemoryStream out;
    file.Save(out, TFileFormats::Pxl);
    TXlsFile back;
    rtl::TMemoryStream in(out.Bytes());
    back.Open(in);
    ASSERT_EQ(back.Get_SheetCount(), file.Get_SheetCount());
    int32_t cells = 0;
    for (int32_t sheet = 1; sheet <= file.Get_SheetCount(); ++sheet) {
      EXPECT_EQ(back.GetSheetName(sheet), file.GetSheetName(sheet));
      file.Set_ActiveSheet(sheet);
      back.Set_ActiveSheet(sheet);
      for (int32_t col = 1; col <= 20; ++col) {
        EXPECT_EQ(back.GetColWidth(col), file.GetColWidth(col))
            << "sheet " << sheet << " column " << col;
      }
      const int32_t rows = std::min(file.GetRowCount(sheet), 16384);
      for (int32_t row = 1; row <= rows; ++row) {
        for (int32_t col = 1; col <= 256; ++col) {
          int32_t xf = 0;
          TCellValue value = file.GetCellValue(sheet, row, col, xf);
          if (value.IsEmpty()) continue;
          ++cells;
          const TCellValue read = back.GetCellValue(sheet, row, col, xf);
          // A formula the format's tokens cannot hold is written as its last result.
          if (value.IsFormula() && !read.IsFormula())
            value = TCellValue::FromSingleFormulaValue(value.AsFormula().Result);
          EXPECT_EQ(read, value) << "sheet " << sheet << " row " << row << " column " << col;
        }
      }
    }
    EXPECT_GT(cells, 0);
  }
}

// Rows and columns past what the format holds are left out rather than written wrapped into
// other cells.
TEST(XlsFilePocketExcel, CellsBeyondTheFormatsGridAreLeftOut) {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellValue(1, 1, 1.0);
  file.SetCellValue(16385, 1, 2.0);
  file.SetCellValue(1, 257, 3.0);
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Pxl);
  TXlsFile back;
  rtl::TMemoryStream in(out.Bytes());
  back.Open(in, TFileFormats::Pxl);
  int32_t xf = 0;
  EXPECT_EQ(back.GetCellValue(1, 1, 1, xf), TCellValue::Create(1.0));
  EXPECT_EQ(back.GetCellValue(1, 1, 2, xf), TCellValue::Empty());
  EXPECT_EQ(back.GetCellValue(1, 2, 1, xf), TCellValue::Empty());
}

// Adds a name over `formula` (formula text) to the file's workbook: local to 0-based `sheet`,
// global for -1.
void AddName(TXlsFile& file, UStringView text, UStringView formula, int32_t sheet = -1,
             int32_t options = 0) {
  TWorkbookGlobals& globals = file.Get_Workbook().Get_Globals();
  const TFormulaContext context{&globals.Names, &globals.References};
  TFormulaConvertTextToInternal parser(context, -1, true, UString(formula), TFormulaType::Name);
  parser.Parse();
  globals.Names.Add(TRecordPtr<TNameRecord>(
      new TNameRecord(BiffId::kName, std::make_unique<TParsedTokenList>(parser.GetTokens()),
                      options, UString(text), u"", sheet, u"", u"", u"", u"", u"")));
}

// The formula text of the name, "(none)" when the workbook has no such name.
UString NameFormula(TXlsFile& file, UStringView text, int32_t sheet = -1) {
  TWorkbookGlobals& globals = file.Get_Workbook().Get_Globals();
  const int32_t at = globals.Names.GetNamePos(sheet, text);
  if (at < 0) return u"(none)";
  return TFormulaConvertInternalToText::AsString(
      globals.Names.Get_Item(at)->Get_FormulaData(),
      TFormulaContext{&globals.Names, &globals.References}, false, -1, -1);
}

// Defined names go into the file with their sheet, hidden flag and formula; a name whose formula
// the format cannot hold is left out rather than written wrong.
TEST(XlsFilePocketExcel, DefinedNamesTravelWhenTheFormatHoldsTheirFormulas) {
  TXlsFile file;
  Filled(file);
  AddName(file, u"Amounts", u"=Sheet1!$B$2:$B$10");
  AddName(file, u"Total", u"=SUM(Sheet1!$B$2:$B$10)*2");
  AddName(file, u"Here", u"='Zweite \u00dcbersicht'!$A$1", 1);
  AddName(file, u"Secret", u"=Sheet1!$A$3", -1, 0x0001);
  AddName(file, u"Both", u"='Sheet1:Zweite \u00dcbersicht'!$C$4");
  AddName(file, u"Far", u"=Sheet1!$A$20000");               // below the format's last row
  AddName(file, u"List", u"={1,2,3}");                      // its constants would be read as tokens
  AddName(file, u"\x06", u"=Sheet1!$A$1:$B$3", 0, 0x0020);  // the first sheet's print area
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Pxl);

  TXlsFile back;
  rtl::TMemoryStream in(out.Bytes());
  back.Open(in, TFileFormats::Pxl);
  const struct {
    const char16_t* Name;
    int32_t Sheet;
    const char16_t* Formula;
  } cases[] = {
      {u"Amounts", -1, u"Sheet1!$B$2:$B$10"},
      {u"Total", -1, u"SUM(Sheet1!$B$2:$B$10)*2"},
      {u"Here", 1, u"'Zweite \u00dcbersicht'!$A$1"},
      {u"Here", -1, u"(none)"},
      {u"Secret", -1, u"Sheet1!$A$3"},
      {u"Both", -1, u"'Sheet1:Zweite \u00dcbersicht'!$C$4"},
      {u"Far", -1, u"(none)"},
      {u"List", -1, u"(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Name));
    EXPECT_EQ(NameFormula(back, c.Name, c.Sheet), UString(c.Formula));
  }
  TNameRecordList& names = back.Get_Workbook().Get_Globals().Names;
  EXPECT_TRUE(names.Get_Item(names.GetNamePos(-1, u"Secret"))->OptionFlags & 0x0001);
  EXPECT_FALSE(names.Get_Item(names.GetNamePos(-1, u"Amounts"))->OptionFlags & 0x0001);
  // The format has no built-in flag; the print area is known again by its one-character name.
  EXPECT_EQ(NameFormula(back, u"\x06", 0), u"Sheet1!$A$1:$B$3");
  EXPECT_TRUE(names.Get_Item(names.GetNamePos(0, u"\x06"))->Get_IsBuiltIn());
}

// The message of a refused Pocket Excel save with nothing written, or what else happened.
std::string PxlRefusal(TXlsFile& file) {
  rtl::TMemoryStream out;
  try {
    file.Save(out, TFileFormats::Pxl);
  } catch (const EVivuZedException& e) {
    return out.Bytes().empty() ? e.what() : "refused after writing";
  }
  return "saved";
}

// The format holds worksheets alone, and dialog sheets stored as worksheets. A workbook with a
// chart, macro or other sheet is refused with the format's message before anything is written,
// rather than saved without those sheets while the save reports success.
TEST(XlsFilePocketExcel, SheetsTheFormatCannotHoldRefuseTheSave) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<TSheet>(TWorkbookGlobals&)> make;
  } kinds[] = {
      {"macro sheet",
       [](TWorkbookGlobals& g) -> std::unique_ptr<TSheet> {
         return std::make_unique<TMacroSheet>(g);
       }},
      {"chart sheet",
       [](TWorkbookGlobals& g) -> std::unique_ptr<TSheet> {
         auto chart = std::make_unique<TVzUnsupportedSheet>(g);
         chart->SetBOF(TBOFRecord::CreateEmptyWorksheet(TSheetType::Chart));
         return chart;
       }},
      {"sheet kept as records",
       [](TWorkbookGlobals& g) -> std::unique_ptr<TSheet> {
         return std::make_unique<TVzUnsupportedSheet>(g);
       }},
  };
  for (const auto& kind : kinds) {
    for (int32_t at : {0, 1}) {
      SCOPED_TRACE(std::string(kind.what) + " at " + std::to_string(at));
      TXlsFile file;
      file.NewFile(2);
      file.SetCellValue(1, 1, 1, TCellValue::Create(1.0), -1);
      TWorkbook& workbook = file.Get_Workbook();
      workbook.Get_Sheets().Set_Item(at, kind.make(workbook.Get_Globals()));
      workbook.Get_Sheets().Get_Item(at)->EnsureRequiredRecords();
      EXPECT_EQ(PxlRefusal(file), "Only streams valid on Pxl are Globals and Worksheets");
    }
  }

  // A dialog sheet is written as the worksheet it is stored as.
  TXlsFile file;
  file.NewFile(2);
  file.SetCellValue(2, 1, 1, TCellValue::Create(UString(u"on the dialog")), -1);
  file.Get_Workbook().Get_Sheets().Get_Item(1)->SheetGlobals->WsBool.Dialog = true;
  file.Set_ActiveSheet(2);
  ASSERT_EQ(file.Get_SheetType(), TSheetType::Dialog);
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Pxl);
  TXlsFile back;
  rtl::TMemoryStream in(out.Bytes());
  back.Open(in, TFileFormats::Pxl);
  ASSERT_EQ(back.Get_SheetCount(), 2);
  int32_t xf = 0;
  EXPECT_EQ(back.GetCellValue(2, 1, 1, xf), TCellValue::Create(UString(u"on the dialog")));
}

// A real workbook of every sheet kind (a worksheet, a chart, a macro and a dialog sheet) is
// refused whole.
TEST(XlsFilePocketExcel, AWorkbookOfEverySheetKindIsRefused) {
  QUORVEX_REQUIRE_CORPUS();
  const std::filesystem::path path =
      testing_paths::CorpusDir() / "workbooks" / "sheetjs__BlankSheetTypes.xlsm";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  TXlsFile file;
  file.Open(rtl::FromPath(path));
  ASSERT_EQ(file.Get_SheetCount(), 4);
  EXPECT_EQ(PxlRefusal(file), "Only streams valid on Pxl are Globals and Worksheets");
}

// The file numbers its number formats by its own table and its fonts without the gap at index
// 4 that a workbook's fonts have; read back, each cell shows the format and font it was saved
// with, and the workbook around the cells is the template's (its styles are there).
TEST(XlsFilePocketExcel, CellFormatsComeBackWithTheirNumberFormatsAndFonts) {
  const struct {
    const char16_t* NumberFormat;
    const char16_t* FontName;
    int32_t Size20;
    bool Bold, Italic;
  } cases[] = {
      {u"0.00%", u"Arial", 200, false, false},
      {u"#,##0.00", u"Courier New", 240, true, false},
      {u"d-mmm-yy", u"Times New Roman", 280, false, true},
      {u"h:mm:ss", u"Verdana", 160, true, true},
      {u"0.00E+00", u"Tahoma", 300, false, false},
      {u"mmmm", u"Georgia", 220, true, false},
      {u"0", u"Trebuchet MS", 180, false, true},
  };
  TXlsFile file;
  file.NewFile(1);
  int32_t row = 1;
  for (const auto& c : cases) {
    TVzFormat format = file.GetDefaultFormat();
    format.Format = c.NumberFormat;
    format.Font.Name = c.FontName;
    format.Font.Size20 = c.Size20;
    format.Font.Style = TVzFontStyles{};
    if (c.Bold) format.Font.Style = format.Font.Style.With(TVzFontStyle::Bold);
    if (c.Italic) format.Font.Style = format.Font.Style.With(TVzFontStyle::Italic);
    file.SetCellValue(row++, 1, TCellValue::Create(45306.25), file.AddFormat(format));
  }
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Pxl);

  TXlsFile back;
  rtl::TMemoryStream in(out.Bytes());
  back.Open(in, TFileFormats::Pxl);
  // The workbook read is whole: saved as XLS or XLSX, it opens again with the same formats.
  std::vector<std::unique_ptr<TXlsFile>> copies;
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    rtl::TMemoryStream saved;
    back.Save(saved, format);
    copies.push_back(std::make_unique<TXlsFile>());
    rtl::TMemoryStream again(saved.Bytes());
    copies.back()->Open(again);
  }
  for (const TXlsFile* read : {&back, copies[0].get(), copies[1].get()}) {
    SCOPED_TRACE(static_cast<int>(read->Get_FileFormatWhenOpened()));
    row = 1;
    for (const auto& c : cases) {
      SCOPED_TRACE(rtl::ToUtf8(c.NumberFormat));
      const TVzFormat format = read->GetFormat(read->GetCellFormat(1, row++, 1));
      EXPECT_EQ(format.Format, UString(c.NumberFormat));
      EXPECT_EQ(format.Font.Name, UString(c.FontName));
      EXPECT_EQ(format.Font.Size20, c.Size20);
      EXPECT_EQ(format.Font.Style.Has(TVzFontStyle::Bold), c.Bold);
      EXPECT_EQ(format.Font.Style.Has(TVzFontStyle::Italic), c.Italic);
    }
  }
  // The template's styles came with the workbook made for the file.
  EXPECT_EQ(back.GetStyle(u"Normal").Font.Name, file.GetStyle(u"Normal").Font.Name);
  EXPECT_EQ(back.GetStyle(u"Percent").Format, u"0%");
}

// Formula cells travel as formulas where the format's token form holds them: references,
// functions, jumps of IF, names, other sheets, and each kind of result (a text result in its
// STRING record). What the form cannot hold is written as the formula's last result.
TEST(XlsFilePocketExcel, FormulasTravelInTheFormatsTokenForm) {
  TXlsFile file;
  Filled(file);
  file.SetCellValue(2, 1, 1, TCellValue::Create(4.0), -1);
  file.Set_ActiveSheet(1);
  AddName(file, u"Rate", u"=Sheet1!$A$2");
  file.SetCellValue(10, 1, 2.0);
  file.SetCellValue(11, 1, 3.0);
  file.SetCellValue(12, 1, 5.0);
  const struct {
    int32_t Row, Col;
    const char16_t* Formula;
    TCellValue Result;
  } formulas[] = {
      {10, 2, u"=A10+A11*$A$12", TCellValue::Create(17.0)},
      {11, 2, u"=SUM(A10:A12)/COUNT(A10:A12)", TCellValue::Create(10.0 / 3)},
      {12, 2, u"=ROUND(Rate,0)*10", TCellValue::Create(453060.0)},
      {13, 2, u"=\"ab\"&\"c\u00e9\"", TCellValue::Create(UString(u"abc\u00e9"))},
      {14, 2, u"=IF(A10>1,\"big\",\"small\")", TCellValue::Create(UString(u"big"))},
      {15, 2, u"=A10>A11", TCellValue::Create(false)},
      {16, 2, u"=1/0", TCellValue::Create(TVzFormulaErrorValue::ErrDiv0)},
      {17, 2, u"='Zweite \u00dcbersicht'!A1+1", TCellValue::Create(5.0)},
      {18, 2, u"=\"\"", TCellValue::Create(UString())},
  };
  // What the form cannot hold: array constants and rows past its grid.
  const struct {
    int32_t Row, Col;
    const char16_t* Formula;
    TCellValue Value;
  } values[] = {
      {10, 3, u"=SUM({1,2,3})", TCellValue::Create(6.0)},
      {11, 3, u"=A20000+7", TCellValue::Create(7.0)},
  };
  for (const auto& f : formulas) file.SetCellFromString(f.Row, f.Col, f.Formula);
  for (const auto& v : values) file.SetCellFromString(v.Row, v.Col, v.Formula);
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Pxl);

  TXlsFile back;
  rtl::TMemoryStream in(out.Bytes());
  back.Open(in, TFileFormats::Pxl);
  // Its names and sheet references are the workbook's own: an XLS save keeps the formulas.
  rtl::TMemoryStream xls;
  back.Save(xls, TFileFormats::Xls);
  TXlsFile copy;
  rtl::TMemoryStream xlsIn(xls.Bytes());
  copy.Open(xlsIn);
  for (const TXlsFile* read : {&back, &copy}) {
    for (const auto& f : formulas) {
      SCOPED_TRACE(rtl::ToUtf8(f.Formula));
      int32_t xf = 0;
      const TCellValue value = read->GetCellValue(1, f.Row, f.Col, xf);
      ASSERT_TRUE(value.IsFormula());
      EXPECT_EQ(value.RichText.Value, UString(f.Formula));
      EXPECT_EQ(TCellValue::FromSingleFormulaValue(value.AsFormula().Result), f.Result);
    }
  }
  for (const auto& v : values) {
    SCOPED_TRACE(rtl::ToUtf8(v.Formula));
    int32_t xf = 0;
    EXPECT_EQ(back.GetCellValue(1, v.Row, v.Col, xf), v.Value);
  }
  // The formulas read are the sheets' own: they follow a changed cell when recalculated.
  back.SetCellValue(1, 10, 1, TCellValue::Create(20.0), -1);
  back.SetCellValue(2, 1, 1, TCellValue::Create(9.0), -1);
  back.Recalc(true);
  int32_t xf = 0;
  EXPECT_EQ(TCellValue::FromSingleFormulaValue(back.GetCellValue(1, 10, 2, xf).AsFormula().Result),
            TCellValue::Create(35.0));
  EXPECT_EQ(TCellValue::FromSingleFormulaValue(back.GetCellValue(1, 17, 2, xf).AsFormula().Result),
            TCellValue::Create(10.0));
}

}  // namespace
