// Structural edits on a whole workbook as a user's file sees them: formulas on the edited sheet
// and on another one, a defined name, a merged range, a note and a hyperlink keep pointing at
// the same cells through inserted, deleted and moved rows and columns and inserted, copied and
// deleted sheets; the workbook saved as XLS reads back the same in our reader and in an
// independent one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/SortDataRecords.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/model/QueryFieldRecords.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/sheet/XlsSortData.h"
#include "workbook/xls/XlsOldObjects.h"

namespace {

TXlsCellRange Rows(int first, int last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange Cols(int first, int last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

void AppendWord(TBytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A NOTE anchored at (row, col), 0-based, whose box is drawing object `objectId`.
TRecordPtr<TxBaseRecord> Note(int row, int col, int objectId = 1) {
  TBytes data;
  for (int w : {row, col, 0, objectId, 0}) AppendWord(data, static_cast<uint32_t>(w), 2);
  return TRecordPtr<TxBaseRecord>(RecordFromImage(RecordImage(BiffId::kNote, data)).release());
}

// An HLINK over one cell (0-based) to a web address, as a spreadsheet program writes it.
TRecordPtr<TxBaseRecord> Link(int row, int col, const std::u16string& url) {
  static const uint8_t kStdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                       0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  static const uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                          0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  TBytes data;
  for (int w : {row, row, col, col}) AppendWord(data, static_cast<uint32_t>(w), 2);
  data.insert(data.end(), kStdLink, kStdLink + 16);
  AppendWord(data, 2, 4);     // stream version
  AppendWord(data, 0x03, 4);  // has a moniker, absolute
  data.insert(data.end(), kUrlMoniker, kUrlMoniker + 16);
  AppendWord(data, static_cast<uint32_t>((url.size() + 1) * 2), 4);
  for (char16_t c : url) AppendWord(data, c, 2);
  AppendWord(data, 0, 2);
  return TRecordPtr<TxBaseRecord>(RecordFromImage(RecordImage(BiffId::kHLink, data)).release());
}

// A global name; with `xti`, its sheet references go through that entry of the references.
void AddName(TWorkbook& book, UStringView text, UStringView formula, int32_t xti = -1) {
  TWorkbookGlobals& globals = book.Get_Globals();
  const TFormulaContext context{&globals.Names, &globals.References};
  TFormulaConvertTextToInternal parser(context, -1, true, UString(formula), TFormulaType::Name);
  parser.Parse();
  auto tokens = std::make_unique<TParsedTokenList>(parser.GetTokens());
  for (TBaseParsedToken& token : tokens->Tokens())
    if (xti >= 0 && token.Is3d()) token.Xti = static_cast<uint16_t>(xti);
  globals.Names.Add(TRecordPtr<TNameRecord>(new TNameRecord(
      BiffId::kName, std::move(tokens), 0, UString(text), u"", -1, u"", u"", u"", u"", u"")));
}

UString NameText(TWorkbook& book, UStringView text) {
  TWorkbookGlobals& globals = book.Get_Globals();
  const int32_t at = globals.Names.GetNamePos(-1, text);
  if (at < 0) return u"(none)";
  return TFormulaConvertInternalToText::AsString(
      globals.Names.Get_Item(at)->Get_FormulaData(),
      TFormulaContext{&globals.Names, &globals.References}, false, -1, -1);
}

// The formula text of a cell (1-based), or what the cell holds instead.
UString FormulaAt(const TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
  int32_t xf = 0;
  const TCellValue value = file.GetCellValue(sheet, row, col, xf);
  return value.IsFormula() ? value.RichText.Value : u"(no formula)";
}

// (row, col) pairs, 0-based, of the records of a member that start with row and column words.
std::vector<std::pair<int, int>> Anchors(const TSheetObjectRecords& records, int colWord) {
  std::vector<std::pair<int, int>> out;
  for (int32_t i = 0; i < records.Get_Count(); ++i)
    out.emplace_back(records.Get_Item(i)->GetWord(0), records.Get_Item(i)->GetWord(colWord));
  return out;
}

// Runs `script` with python3-xlrd on the XLS file at `path` (opened with its formats as `b`),
// then removes the file; nothing when xlrd is not installed.
std::optional<std::string> ReadWithXlrd(const std::filesystem::path& path, const char* script) {
  const std::string python = testing_paths::PythonWith("xlrd");
  std::optional<std::string> report;
  if (!python.empty()) {
    report = testing_paths::RunPython(
        python,
        std::string(
            "import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n") +
            script,
        {path.string()});
  }
  std::filesystem::remove(path);
  return report;
}

// Sheet1: values 1..10 in A1:A10, B1 =SUM(A1:A10), C5 =A5*2, "head" in D1, E2:F3 merged, a note
// at A4, a link over A3, the name Total over A1:A10; Sheet2: A1 =Sheet1!A5+SUM(Total).
void BuildBook(TXlsFile& file) {
  file.NewFile(2);
  TWorkbook& book = file.Get_Workbook();
  AddName(book, u"Total", u"Sheet1!$A$1:$A$10");
  file.Set_ActiveSheet(1);
  for (int32_t i = 1; i <= 10; ++i) file.SetCellValue(i, 1, i);
  file.SetCellFromString(1, 2, u"=SUM(A1:A10)");
  file.SetCellFromString(5, 3, u"=A5*2");
  file.SetCellValue(1, 4, UString(u"head"));
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  sheet.MergedCells.MergeCells(1, 4, 2, 5, false);
  sheet.Notes.Add(Note(3, 0));
  sheet.HLinks.Add(Link(2, 0, u"http://example.com/"));
  file.Set_ActiveSheet(2);
  file.SetCellFromString(1, 1, u"=Sheet1!A5+SUM(Total)");
  file.Set_ActiveSheet(1);
}

TEST(WorkbookEdits, EveryReferenceFollowsAndTheSavedFileAgrees) {
  TXlsFile file;
  BuildBook(file);
  TWorkbook& book = file.Get_Workbook();
  book.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 2, 2);    // two rows at the top
  book.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 2, 3);    // one column at the left
  book.DeleteRange(0, Rows(7, 7), 2, true);                    // the row holding 6
  book.MoveRange(0, TXlsCellRange::Create(6, 1, 6, 1), 1, 9);  // the 5 from B7 to J2
  book.InsertSheets(false, -1, 0, 1);                          // an empty sheet in front...
  book.DeleteSheets(0, 1);                                     // ...and gone again
  book.InsertSheets(true, 0, 2, 1);                            // a copy of Sheet1 at the end

  const struct {
    int32_t Sheet, Row, Col;
    const char16_t* Text;
  } formulas[] = {
      {1, 3, 3, u"=SUM(B3:B11)"}, {1, 7, 4, u"=J2*2"}, {2, 1, 1, u"=Sheet1!J2+SUM(Total)"},
      {3, 3, 3, u"=SUM(B3:B11)"}, {3, 7, 4, u"=J2*2"},
  };
  auto checkFormulas = [&](const TXlsFile& f) {
    for (const auto& c : formulas) {
      SCOPED_TRACE(testing::Message() << "sheet " << c.Sheet << " R" << c.Row << "C" << c.Col);
      EXPECT_EQ(FormulaAt(f, c.Sheet, c.Row, c.Col), c.Text);
    }
  };
  auto checkModel = [&](TWorkbook& b) {
    EXPECT_EQ(NameText(b, u"Total"), u"Sheet1!$B$3:$B$11");
    const TSheet& s = *b.Get_Sheets().Get_Item(0);
    ASSERT_EQ(s.MergedCells.CellMergedListCount(), 1);
    const TXlsCellRange merged = s.MergedCells.CellMergedList(0).Dec();
    EXPECT_EQ((std::vector<int>{merged.Top, merged.Left, merged.Bottom, merged.Right}),
              (std::vector<int>{3, 5, 4, 6}));
    EXPECT_EQ(Anchors(s.Notes, 2), (std::vector<std::pair<int, int>>{{5, 1}}));
    EXPECT_EQ(Anchors(s.HLinks, 4), (std::vector<std::pair<int, int>>{{4, 1}}));
  };
  checkFormulas(file);
  checkModel(book);

  // The copy calculates from its own cells, not from those of the sheet it was made from.
  file.Set_ActiveSheet(3);
  file.SetCellValue(3, 2, 100);
  file.Set_ActiveSheet(1);
  const std::filesystem::path path = testing_paths::UniqueTempPath("edited", ".xls");
  file.Recalc(true);
  file.Save(rtl::FromUtf8(path.string()));

  TXlsFile again;
  again.Open(rtl::FromUtf8(path.string()));
  checkFormulas(again);
  checkModel(again.Get_Workbook());

  const std::optional<std::string> report = ReadWithXlrd(path, R"(
for s in b.sheets():
    cells = []
    for r in range(s.nrows):
        for c in range(s.ncols):
            if s.cell_type(r, c) in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_TEXT):
                v = s.cell_value(r, c)
                cells.append("%s%d=%s" % (xlrd.colname(c), r + 1,
                                          ("%g" % v) if isinstance(v, float) else v))
    print(s.name, " ".join(cells))
    print(" merged", sorted(s.merged_cells))
    print(" links", [(h.frowx, h.fcolx, h.url_or_path) for h in s.hyperlink_list])
n = b.name_map["total"][0]
a = n.area2d()
print("Total", (a[0].name,) + a[1:])
)");
  if (!report)
    GTEST_SKIP() << "python3-xlrd is not installed: the independent reader's check is skipped";
  EXPECT_EQ(*report,
            "Sheet1 J2=5 B3=1 C3=44 E3=head B4=2 B5=3 B6=4 D7=10 B8=7 B9=8 B10=9 B11=10\n"
            " merged [(3, 5, 5, 7)]\n"
            " links [(4, 1, 'http://example.com/')]\n"
            "Sheet2 A1=49\n"
            " merged []\n"
            " links []\n"
            "Sheet3 J2=5 B3=100 C3=143 E3=head B4=2 B5=3 B6=4 D7=10 B8=7 B9=8 B10=9 B11=10\n"
            " merged [(3, 5, 5, 7)]\n"
            " links [(4, 1, 'http://example.com/')]\n"
            "Total ('Sheet1', 2, 11, 1, 2)\n");
}

// A note whose row is deleted goes with its box; the shape left moves up with its cells, and
// clearing its cells then takes it away and the drawing with it. Each state saves as XLS and
// reads back the same, by us and by an independent reader.
TEST(WorkbookEdits, NotesAndShapesGoWithTheirCellsInTheSavedFile) {
  TXlsFile file;
  file.NewFile(1);
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  file.SetCellValue(4, 1, UString(u"noted"));
  file.SetCellValue(6, 1, 6);
  ASSERT_EQ(sheet.AddAutoShape(1, TXlsCellRange::Create(2, 2, 6, 4), 0x19), 1);
  sheet.Drawing.Add(TRecordPtr<TxBaseRecord>(
      RecordFromImage(RecordImage(BiffId::kTxo, TBytes(18, 0))).release()));
  ASSERT_EQ(sheet.AddAutoShape(1, TXlsCellRange::Create(9, 1, 11, 2)), 2);
  sheet.Notes.Add(Note(3, 0));

  auto objects = [](const TSheet& s) {
    std::vector<int> ids;
    for (int32_t i = 0; i < s.Drawing.Get_Count(); ++i)
      if (s.Drawing.Get_Item(i)->Get_GetId() == BiffId::kObj)
        ids.push_back(s.Drawing.Get_Item(i)->GetWord(6));
    return ids;
  };
  auto saveAndReadBack = [&](const std::vector<int>& expected) {
    const std::vector<TXlsCellRange> anchors = sheet.Drawing.AnchorRanges();
    const std::filesystem::path path = testing_paths::UniqueTempPath("noted", ".xls");
    file.Save(rtl::FromUtf8(path.string()));
    TXlsFile again;
    again.Open(rtl::FromUtf8(path.string()));
    const TSheet& s = *again.Get_Workbook().Get_Sheets().Get_Item(0);
    EXPECT_EQ(s.Notes.Get_Count(), 0);
    EXPECT_EQ(objects(s), expected);
    EXPECT_EQ(s.Drawing.AnchorRanges(), anchors);
    const std::optional<std::string> report = ReadWithXlrd(path, R"(
s = b.sheet_by_index(0)
print(s.nrows, len(s.cell_note_map)))");
    if (!report) GTEST_SKIP() << "python3-xlrd is not installed";
    EXPECT_EQ(*report, "5 0\n");
  };

  file.Get_Workbook().DeleteRange(0, Rows(3, 3), 2, true);
  EXPECT_EQ(sheet.Notes.Get_Count(), 0);
  // The patriarch and the shape left.
  EXPECT_EQ(sheet.Drawing.ShapeIds().size(), 2u);
  ASSERT_EQ(sheet.Drawing.AnchorRanges().size(), 1u);
  EXPECT_EQ(sheet.Drawing.AnchorRanges()[0].Top, 8);
  saveAndReadBack({2});

  file.Get_Workbook().DeleteRange(0, TXlsCellRange::Create(8, 0, 12, 5), 0, true);  // a clear
  EXPECT_TRUE(sheet.Drawing.IsEmpty());
  saveAndReadBack({});
}

TEST(WorkbookEdits, FormulasTurnIntoTheirValues) {
  TXlsFile file;
  file.NewFile(2);
  TWorkbook& book = file.Get_Workbook();
  file.SetCellValue(1, 1, 2);
  file.SetCellFromString(1, 2, u"=A1*3");
  file.SetCellFromString(2, 2, u"=Sheet2!A1+1");
  // B3 reads a cell of another workbook: a sheet reference through that book's entry.
  const int32_t otherBook =
      book.Get_Globals().References.AddSheetFromExternalFile(u"Other.xls", u"Sheet1", u"Sheet1");
  TCellList& cells = *book.Get_Sheets().Get_Item(0)->Cells;
  TParsedTokenList external = cells.ParseFormula(2, 1, u"Sheet2!A1+1", false);
  for (TBaseParsedToken& token : external.Tokens())
    if (token.Is3d()) token.Xti = static_cast<uint16_t>(otherBook);
  cells.SetFormula(2, 1, external, 0);
  TVzFormat money = file.GetFormat(0);
  money.Format = u"0.00";
  const int32_t xf = file.AddFormat(money);
  file.SetCellFormat(1, 2, xf);
  file.Set_ActiveSheet(2);
  file.SetCellValue(1, 1, 10);
  file.Set_ActiveSheet(1);
  file.Recalc(true);
  ASSERT_NE(FormulaAt(file, 1, 3, 2), u"(no formula)");

  book.ConvertFormulasToValues(0, true);
  EXPECT_EQ(FormulaAt(file, 1, 1, 2), u"=A1*3") << "refers to this workbook only";
  EXPECT_EQ(FormulaAt(file, 1, 2, 2), u"=Sheet2!A1+1");
  EXPECT_EQ(FormulaAt(file, 1, 3, 2), u"(no formula)") << "refers to another workbook";

  book.ConvertFormulasToValues(0, false);
  int32_t stored = -1;
  const TCellValue value = file.GetCellValue(1, 1, 2, stored);
  ASSERT_TRUE(value.IsNumber());
  EXPECT_EQ(value.AsNumber(), 6);
  EXPECT_EQ(stored, xf);
  const TCellValue other = file.GetCellValue(1, 2, 2, stored);
  ASSERT_TRUE(other.IsNumber()) << "another sheet's cell was read while calculating";
  EXPECT_EQ(other.AsNumber(), 11);
  EXPECT_EQ(XlsErrorOf([&] { book.ConvertFormulasToValues(2, false); }), 34);

  AddName(book, u"Here", u"Sheet1!$A$1");
  AddName(book, u"There", u"Sheet2!$A$1", otherBook);
  book.ConvertExternalNamesToRefErrors();
  EXPECT_EQ(NameText(book, u"Here"), u"Sheet1!$A$1");
  EXPECT_EQ(NameText(book, u"There"), u"(none)");
}

// The calculated result of a formula cell (1-based), NaN for anything else.
double ResultAt(const TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
  int32_t xf = 0;
  const TCellValue value = file.GetCellValue(sheet, row, col, xf);
  if (!value.IsFormula() || !value.AsFormula().Result.IsNumber()) return std::nan("");
  return value.AsFormula().Result.AsNumber();
}

// A format of its own: a bold red font and a number format.
int32_t BoldRedFormat(TXlsFile& file, const UString& numberFormat) {
  TVzFormat format = file.GetFormat(0);
  format.Font.Style = format.Font.Style.With(TVzFontStyle::Bold);
  format.Font.Color = TExcelColor::FromArgb(0xFFFF0000);
  format.Format = numberFormat;
  return file.AddFormat(format);
}

// The workbook a sheet is copied from: Sheet1 holds a formatted text, a rich text, a formatted
// number, a formatted row and column, and formulas through a global name, a local name, a 3-D
// reference to itself and one to Sheet2.
void BuildSourceBook(TXlsFile& from) {
  from.NewFile(2);
  TWorkbook& book = from.Get_Workbook();
  AddName(book, u"Rate", u"Sheet1!$B$1");
  AddName(book, u"Twice", u"2");
  from.Set_ActiveSheet(1);
  from.SetCellValue(1, 1, UString(u"text"), BoldRedFormat(from, u"@"));
  TVzFont italic = from.GetFormat(0).Font;
  italic.Style = TVzFontStyles{}.With(TVzFontStyle::Italic);
  from.SetCellValue(2, 1, TRichString(u"plain italic", {TRTFRun::Create(6, italic)}));
  from.SetCellValue(1, 2, 0.5, BoldRedFormat(from, u"0.00%"));
  from.SetCellFromString(1, 3, u"=B1*Twice");
  from.SetCellFromString(2, 3, u"=Rate*3");
  from.SetCellFromString(3, 3, u"=Sheet1!B1+1");
  from.SetRowFormat(5, BoldRedFormat(from, u"0.0"));
  from.SetColFormat(6, BoldRedFormat(from, u"0.000"), false);
  from.Set_ActiveSheet(2);
  from.SetCellValue(1, 1, 7);
  from.Set_ActiveSheet(1);
}

TEST(WorkbookEdits, ASheetOfAnotherWorkbookComesWithItsFormatsTextsAndNames) {
  TXlsFile from;
  BuildSourceBook(from);
  TXlsFile into;
  into.NewFile(1);
  // Other formats and texts first, so that nothing lands on the same index by chance.
  into.SetCellValue(1, 1, UString(u"other"), BoldRedFormat(into, u"0.0000"));
  into.SetCellValue(2, 1, UString(u"and more"));
  from.Recalc(true);
  into.InsertAndCopySheets(1, 2, 1, &from);
  ASSERT_EQ(into.Get_SheetCount(), 2);
  // Results come along, for formulas a recalculation could not renew.
  EXPECT_EQ(ResultAt(into, 2, 2, 3), 1.5);
  into.Recalc(true);

  auto check = [](TXlsFile& file, const char* stage) {
    SCOPED_TRACE(stage);
    int32_t xf = 0;
    const TCellValue text = file.GetCellValue(2, 1, 1, xf);
    EXPECT_EQ(static_cast<UString>(text), u"text");
    EXPECT_TRUE(file.GetFormat(xf).Font.Style.Has(TVzFontStyle::Bold));
    EXPECT_EQ(file.GetFormat(xf).Format, u"@");
    EXPECT_EQ(file.GetCellValue(2, 1, 2, xf).AsNumber(), 0.5);
    EXPECT_EQ(file.GetFormat(xf).Format, u"0.00%");
    EXPECT_EQ(file.GetFormat(file.GetRowFormat(2, 5)).Format, u"0.0");
    EXPECT_EQ(file.GetFormat(file.GetColFormat(2, 6)).Format, u"0.000");
    const TCellValue rich = file.GetCellValue(2, 2, 1, xf);
    EXPECT_EQ(rich.RichText.Value, u"plain italic");
    ASSERT_EQ(rich.RichText.RTFRuns.size(), 1u);
    EXPECT_EQ(rich.RichText.RTFRuns[0].FirstChar, 6);
    EXPECT_TRUE(rich.RichText.RTFRuns[0].Font.Style.Has(TVzFontStyle::Italic));
    EXPECT_EQ(FormulaAt(file, 2, 1, 3), u"=B1*Twice");
    EXPECT_EQ(FormulaAt(file, 2, 2, 3), u"=Rate*3");
    EXPECT_EQ(FormulaAt(file, 2, 3, 3), u"=Sheet2!B1+1") << "the copy refers to itself";
    EXPECT_EQ(ResultAt(file, 2, 1, 3), 1.0);
    EXPECT_EQ(ResultAt(file, 2, 2, 3), 1.5);
    EXPECT_EQ(ResultAt(file, 2, 3, 3), 1.5);
    // The sheet it went beside is as it was.
    EXPECT_EQ(static_cast<UString>(file.GetCellValue(1, 1, 1, xf)), u"other");
    EXPECT_EQ(file.GetFormat(xf).Format, u"0.0000");
  };
  check(into, "copied");
  // The names came along: Rate (local to the copy, as it names only the copied sheet) and Twice.
  TWorkbookGlobals& globals = into.Get_Workbook().Get_Globals();
  EXPECT_GE(globals.Names.GetNamePos(1, u"Rate"), 0);
  EXPECT_LT(globals.Names.GetNamePos(-1, u"Rate"), 0) << "the formula uses the copy's own";
  EXPECT_EQ(NameText(into.Get_Workbook(), u"Twice"), u"2");

  const std::filesystem::path path = testing_paths::UniqueTempPath("copied_sheet", ".xls");
  into.Save(rtl::FromUtf8(path.string()));
  TXlsFile again;
  again.Open(rtl::FromUtf8(path.string()));
  again.Recalc(true);
  check(again, "saved and read again");
  // The source is untouched and still saves.
  rtl::TMemoryStream sourceSaved;
  from.Save(sourceSaved, TFileFormats::Xls);
  EXPECT_EQ(FormulaAt(from, 1, 3, 3), u"=Sheet1!B1+1");

  const std::optional<std::string> report = ReadWithXlrd(path, R"(
for s in b.sheets():
    for r, c in ((0, 0), (0, 1), (1, 0)):
        if r < s.nrows and c < s.ncols and s.cell_type(r, c) != xlrd.XL_CELL_EMPTY:
            xf = b.xf_list[s.cell_xf_index(r, c)]
            font = b.font_list[xf.font_index]
            print(s.name, xlrd.cellname(r, c), repr(s.cell_value(r, c)),
                  b.format_map[xf.format_key].format_str,
                  "bold" if font.weight >= 700 else "plain")
    runs = s.rich_text_runlist_map.get((1, 0))
    if runs:
        print(s.name, "runs", [(pos, bool(b.font_list[f].italic)) for pos, f in runs])
)");
  if (!report)
    GTEST_SKIP() << "python3-xlrd is not installed: the independent reader's check is skipped";
  EXPECT_EQ(*report,
            "Sheet1 A1 'other' 0.0000 bold\n"
            "Sheet1 A2 'and more' General plain\n"
            "Sheet2 A1 'text' @ bold\n"
            "Sheet2 B1 0.5 0.00% bold\n"
            "Sheet2 A2 'plain italic' General plain\n"
            "Sheet2 runs [(6, True)]\n");
}

TEST(WorkbookEdits, WhatCannotComeFromAnotherWorkbookIsRefusedBeforeAnythingChanges) {
  const struct {
    const char* What;
    std::function<void(TXlsFile&)> Add;
  } cases[] = {
      // Formulas naming other sheets link the workbook they come from, by its file name or
      // title: this one, made in memory, has neither.
      {"a formula on a sheet the destination lacks, from a workbook with no name to link",
       [](TXlsFile& f) { f.SetCellFromString(4, 1, u"=Sheet2!A1"); }},
      {"a name of another sheet, from a workbook with no name to link",
       [](TXlsFile& f) {
         TWorkbookGlobals& g = f.Get_Workbook().Get_Globals();
         TFormulaConvertTextToInternal parser(TFormulaContext{&g.Names, &g.References}, 1, true,
                                              u"Sheet2!$A$1", TFormulaType::Name);
         parser.Parse();
         g.Names.Add(TRecordPtr<TNameRecord>(
             new TNameRecord(BiffId::kName, std::make_unique<TParsedTokenList>(parser.GetTokens()),
                             0, u"There", u"", 1, u"", u"", u"", u"", u"")));
         // A formula of Sheet1 that calls Sheet2's local name.
         TCellList& cells = *f.Get_Workbook().Get_Sheets().Get_Item(0)->Cells;
         TParsedTokenList tokens = cells.ParseFormula(3, 0, u"Twice", false);
         for (TBaseParsedToken& token : tokens.Tokens())
           if (token.Id() == ptg::Name)
             token.NameIndex = static_cast<uint16_t>(g.Names.GetNamePos(1, u"There") + 1);
         cells.SetFormula(3, 0, tokens, 0);
       }},
      {"an embedded chart whose records do not end",
       [](TXlsFile& f) {
         TSheet& sheet = *f.Get_Workbook().Get_Sheets().Get_Item(0);
         sheet.AddAutoShape(1, TXlsCellRange::Create(1, 1, 2, 2));
         sheet.Drawing.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kBof, TBytes(16, 0))));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile from;
    BuildSourceBook(from);
    c.Add(from);
    TXlsFile into;
    into.NewFile(1);
    into.SetCellValue(1, 1, UString(u"mine"));
    TWorkbookGlobals& globals = into.Get_Workbook().Get_Globals();
    const int32_t names = globals.Names.Get_Count();
    const int32_t xfs = globals.Formats.CellXFs.Get_Count();
    const int32_t strings = globals.SST.Get_Count();
    EXPECT_EQ(XlsErrorOf([&] { into.InsertAndCopySheets(1, 2, 1, &from); }), 26);
    EXPECT_EQ(into.Get_SheetCount(), 1);
    EXPECT_EQ(into.Get_Workbook().Get_Sheets().Get_Count(), 1);
    EXPECT_EQ(globals.Names.Get_Count(), names);
    EXPECT_EQ(globals.Formats.CellXFs.Get_Count(), xfs);
    EXPECT_EQ(globals.SST.Get_Count(), strings);
  }
}

TEST(WorkbookEdits, ACellOfAnotherWorkbookBringsItsNamesAndSheets) {
  TXlsFile from;
  BuildSourceBook(from);
  TXlsFile into;
  into.NewFile(2);
  AddName(into.Get_Workbook(), u"Other", u"1");
  into.Set_ActiveSheet(2);
  into.SetCellValue(1, 2, 0.25);
  into.CopyCell(from, 1, 1, 3, 4, 3);  // =B1*Twice: Twice is copied, B1 is this sheet's
  EXPECT_EQ(FormulaAt(into, 2, 4, 3), u"=B1*Twice");
  EXPECT_EQ(NameText(into.Get_Workbook(), u"Twice"), u"2");
  into.Recalc(true);
  int32_t xf = 0;
  EXPECT_EQ(ResultAt(into, 2, 4, 3), 0.5);
  // A 3-D reference to a sheet of the source names the destination's sheet of that name; one
  // the destination lacks, from a source with no file name or title to link it by, refuses the
  // copy and leaves the cell alone.
  from.Set_ActiveSheet(1);
  from.SetCellFromString(5, 1, u"=Sheet2!A1*2");
  into.CopyCell(from, 1, 5, 1, 6, 1);
  EXPECT_EQ(FormulaAt(into, 2, 6, 1), u"=Sheet2!A1*2");
  from.InsertAndCopySheets(0, 3, 1);
  from.Set_ActiveSheet(1);
  from.SetCellFromString(6, 1, u"=Sheet3!A1");
  into.SetCellValue(7, 1, 9);
  EXPECT_EQ(XlsErrorOf([&] { into.CopyCell(from, 1, 6, 1, 7, 1); }), 26);
  EXPECT_EQ(into.GetCellValue(2, 7, 1, xf).AsNumber(), 9.0);
}

}  // namespace

namespace {

TEST(WorkbookEdits, ConditionalFormatsAndValidationsSaveWhereTheirCellsWent) {
  using namespace range_list_records;
  TXlsFile file;
  file.NewFile(1);
  TWorkbook& book = file.Get_Workbook();
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  // Numbers in B2:B10 formatted when above 5, whole numbers 1..10 asked for in C3:C8.
  for (int32_t row = 2; row <= 10; ++row) file.SetCellValue(row, 2, row);
  AddCondFormat(sheet, IntFormula(5), {{1, 9, 1, 1}, {4, 4, 3, 3}});
  AddValidation(sheet, IntFormula(1), {{2, 7, 2, 2}});
  book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 2, 0, 2, 2, false, &file);  // two rows on top
  book.DeleteRange(0, Cols(0, 0), 3, true);                                // column A goes
  book.MoveRange(0, TXlsCellRange::Create(2, 1, 7, 1), 2, 5);  // B3:B8 to F3, rules along

  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xls);
  saved.Seek(0);
  TXlsFile reread;
  reread.Open(saved);
  const TSheet& back = *reread.Get_Workbook().Get_Sheets().Get_Item(0);
  ASSERT_EQ(back.CondFormats.Get_Count(), 2);
  EXPECT_EQ(RangesOf(back.CondFormats, 0),
            (std::vector<std::vector<int>>{{3, 0, 11, 0}, {6, 2, 6, 2}}));
  ASSERT_EQ(back.DataValidations.Get_Count(), 2);
  EXPECT_EQ(RangesOf(back.DataValidations, 1),
            (std::vector<std::vector<int>>{{4, 5, 7, 5}, {8, 1, 9, 1}}));
  // The numbers went the same way: B2 is now A4.
  int32_t xf = 0;
  EXPECT_EQ(reread.GetCellValue(1, 4, 1, xf).NumberValue, 2.0);
  EXPECT_EQ(reread.GetCellValue(1, 12, 1, xf).NumberValue, 10.0);
}

}  // namespace

namespace {

using namespace range_list_records;

// The formula texts of a conditional-format or validation list, in record order.
std::vector<UString> ObjectFormulas(TWorkbook& book, const TRangeListSheetObject& list) {
  TWorkbookGlobals& globals = book.Get_Globals();
  std::vector<UString> out;
  list.ForEachFormula([&](const TParsedTokenList& tokens) {
    out.push_back(TFormulaConvertInternalToText::AsString(
        tokens, TFormulaContext{&globals.Names, &globals.References}, false, 0, 0));
  });
  return out;
}

TBytes AbsRef(int row, int col) { return Concat({TBytes{0x44}, Words({row, col})}); }
TBytes NameRef(int index) { return Concat({TBytes{0x43}, Words({index, 0})}); }
TBytes Ref3d(int xti, int row, int col) { return Concat({TBytes{0x5A}, Words({xti, row, col})}); }

TEST(WorkbookEdits, FormulasOfConditionalFormatsAndValidationsFollowTheirCells) {
  TXlsFile file;
  file.NewFile(3);
  TWorkbook& book = file.Get_Workbook();
  TWorkbookGlobals& globals = book.Get_Globals();
  TSheet& first = *book.Get_Sheets().Get_Item(0);
  TSheet& second = *book.Get_Sheets().Get_Item(1);
  // A name local to Sheet3 comes first: deleting that sheet renumbers the names after it.
  TFormulaConvertTextToInternal parser(TFormulaContext{&globals.Names, &globals.References}, 2,
                                       true, u"Sheet3!$A$1", TFormulaType::Name);
  parser.Parse();
  globals.Names.Add(TRecordPtr<TNameRecord>(
      new TNameRecord(BiffId::kName, std::make_unique<TParsedTokenList>(parser.GetTokens()), 0,
                      u"Gone", u"", 2, u"", u"", u"", u"", u"")));
  AddName(book, u"Limit", u"Sheet1!$D$1");
  const int32_t toFirst = globals.References.AddSheet(3, 0);
  // Sheet1: B2:B10 above $D$1; C3:C8 between A3 (relative) and 10; D2 above Limit.
  AddCondFormat(first, AbsRef(0, 3), {{1, 9, 1, 1}});
  AddValidation(first, RefFormula(2, 0), {{2, 7, 2, 2}});
  AddCondFormat(first, NameRef(2), {{1, 1, 3, 3}});
  // Sheet2: A1 above Sheet1!$D$1.
  AddCondFormat(second, Ref3d(toFirst, 0, 3), {{0, 0, 0, 0}});

  auto expect = [&](std::vector<UString> onFirst, std::vector<UString> onFirstDv,
                    std::vector<UString> onSecond) {
    EXPECT_EQ(ObjectFormulas(book, first.CondFormats), onFirst);
    EXPECT_EQ(ObjectFormulas(book, first.DataValidations), onFirstDv);
    EXPECT_EQ(ObjectFormulas(book, second.CondFormats), onSecond);
  };
  book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 2, 0, 2, 2, false, &file);  // two rows on top
  expect({u"$D$3", u"Limit"}, {u"A5", u"10"}, {u"Sheet1!$D$3"});
  EXPECT_EQ(RangesOf(first.DataValidations, 1), (std::vector<std::vector<int>>{{4, 2, 9, 2}}));
  book.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 2, 3, false, &file);  // a column at A
  expect({u"$E$3", u"Limit"}, {u"B5", u"10"}, {u"Sheet1!$E$3"});
  book.MoveRange(0, TXlsCellRange::Create(2, 4, 2, 4), 0, 7);  // E3 to H1
  expect({u"$H$1", u"Limit"}, {u"B5", u"10"}, {u"Sheet1!$H$1"});
  EXPECT_EQ(NameText(book, u"Limit"), u"Sheet1!$H$1");
  book.DeleteSheets(2, 1);  // Gone goes; Limit is the first name now
  ASSERT_EQ(globals.Names.GetNamePos(-1, u"Limit"), 0);
  expect({u"$H$1", u"Limit"}, {u"B5", u"10"}, {u"Sheet1!$H$1"});

  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xls);
  saved.Seek(0);
  TXlsFile reread;
  reread.Open(saved);
  TWorkbook& back = reread.Get_Workbook();
  EXPECT_EQ(ObjectFormulas(back, back.Get_Sheets().Get_Item(0)->CondFormats),
            (std::vector<UString>{u"$H$1", u"Limit"}));
  EXPECT_EQ(ObjectFormulas(back, back.Get_Sheets().Get_Item(1)->CondFormats),
            (std::vector<UString>{u"Sheet1!$H$1"}));
}

}  // namespace

namespace {

// A sheet copied from another workbook shows the tab colour it had there, whatever the two
// palettes hold: a palette entry that differs here is replaced by the colour itself.
TEST(WorkbookEdits, ACopiedSheetKeepsTheColourOfItsTab) {
  const TUIColor violet = TUIColor::FromArgb(0xFF, 0x80, 0x10, 0xF0);
  const struct {
    const char* What;
    TExcelColor Tab;
    TExcelColor Copied;
  } cases[] = {
      {"a palette entry changed in the source", TExcelColor::FromIndex(10),
       TExcelColor::FromArgb(int64_t{violet.ToArgb()})},
      {"a palette entry both palettes share", TExcelColor::FromIndex(12),
       TExcelColor::FromIndex(12)},
      {"a colour of its own", TExcelColor::FromArgb(0xFF123456), TExcelColor::FromArgb(0xFF123456)},
      {"none", TExcelColor::Automatic(), TExcelColor::Automatic()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile from;
    from.NewFile(1);
    from.SetColorPalette(10, violet);
    from.Set_SheetTabColor(c.Tab);
    TXlsFile into;
    into.NewFile(1);
    into.InsertAndCopySheets(1, 2, 1, &from);
    into.Set_ActiveSheet(2);
    EXPECT_EQ(into.Get_SheetTabColor(), c.Copied);
    EXPECT_EQ(from.Get_SheetTabColor(), c.Tab) << "the source keeps its own";

    rtl::TMemoryStream saved;
    into.Save(saved, TFileFormats::Xls);
    saved.Seek(0);
    TXlsFile reread;
    reread.Open(saved);
    reread.Set_ActiveSheet(2);
    EXPECT_EQ(reread.Get_SheetTabColor(), c.Copied) << "saved and read again";
  }
}

}  // namespace

// Random sequences of structural edits on a workbook whose formulas and names each read one cell
// and subtract the value it held: after every edit, recalculated, every formula must still give
// 0. Rows, columns and bands of cells are inserted, empty rows and columns deleted, blocks moved
// onto empty cells or partly onto themselves, and empty sheets inserted and deleted around the
// sheet that holds the values; the seeds make every run the same.

namespace {

std::u16string Addr(int32_t row, int32_t col) {  // 0-based, columns below 26
  return std::u16string(1, static_cast<char16_t>(u'A' + col)) +
         rtl::FromUtf8(std::to_string(row + 1));
}

bool RowEmpty(const TCellList& cells, int32_t row) {
  const TCellAndRowRecordList* entry = row < cells.Get_Count() ? cells.Cells(row) : nullptr;
  return !entry || entry->Get_Count() == 0;
}

bool ColEmpty(const TCellList& cells, int32_t col) {
  for (int32_t row = 0; row < cells.Get_Count(); ++row)
    if (const TCellAndRowRecordList* entry = cells.Cells(row))
      for (const TCell& cell : entry->Items())
        if (cell.Get_Col() == col) return false;
  return true;
}

// Whether `r` holds no cells outside `except`.
bool AreaEmpty(const TCellList& cells, const TXlsCellRange& r, const TXlsCellRange& except) {
  for (int32_t row = r.Top; row <= std::min(r.Bottom, cells.Get_Count() - 1); ++row)
    if (const TCellAndRowRecordList* entry = cells.Cells(row))
      for (const TCell& cell : entry->Items())
        if (r.HasCol(cell.Get_Col()) && !except.Contains(row, cell.Get_Col())) return false;
  return true;
}

// Every formula of the workbook: "" when it gives 0, else where it is and what it gives.
// The notes of sheet `index` (0-based) that no longer stand on the value they were put on: note
// k on the cell that held 100 * row + column of `cells[k]`; also when notes or boxes went.
const TBytes kOnePixelPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                             0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                             0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
                             0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x64, 0x60, 0xF8, 0x5F,
                             0x0F, 0x00, 0x02, 0x87, 0x01, 0x80, 0xEB, 0x47, 0xBA, 0x92, 0x00, 0x00,
                             0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

std::string NotesOffTheirValues(const TXlsFile& file, int32_t index,
                                const std::vector<std::pair<int, int>>& cells) {
  const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(index);
  // The drawing's own group, a box for each note and the picture.
  if (sheet.Notes.Get_Count() != static_cast<int32_t>(cells.size()) ||
      sheet.Drawing.ShapeIds().size() != cells.size() + 2)
    return "notes, boxes or the picture lost";
  std::string out;
  for (size_t k = 0; k < cells.size(); ++k) {
    const TxBaseRecord& note = *sheet.Notes.Get_Item(static_cast<int32_t>(k));
    int32_t xf = 0;
    const TCellValue value =
        file.GetCellValue(index + 1, note.GetWord(0) + 1, note.GetWord(2) + 1, xf);
    if (!value.IsNumber() || value.NumberValue != cells[k].first * 100 + cells[k].second)
      out += "note " + std::to_string(k) + " at " +
             rtl::ToUtf8(Addr(note.GetWord(0), note.GetWord(2))) + " ";
    if (sheet.GetCommentProperties(note.GetWord(0), note.GetWord(2))->Box.IsNull())
      out += "note " + std::to_string(k) + " without its box ";
  }
  return out;
}

// The picture lies inside the one cell holding `value`: its anchor, the one that is no note's
// box, starts and ends in that cell.
std::string PictureOffItsValue(const TXlsFile& file, int32_t index, int value) {
  const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(index);
  std::vector<TXlsCellRange> boxes;
  for (int32_t k = 0; k < sheet.Notes.Get_Count(); ++k) {
    const TxBaseRecord& note = *sheet.Notes.Get_Item(k);
    boxes.push_back(sheet.GetCommentProperties(note.GetWord(0), note.GetWord(2))->Box);
  }
  for (const TXlsCellRange& r : sheet.Drawing.AnchorRanges()) {
    if (std::find(boxes.begin(), boxes.end(), r) != boxes.end()) continue;
    int32_t xf = 0;
    const TCellValue v = file.GetCellValue(index + 1, r.Top + 1, r.Left + 1, xf);
    if (r.Bottom != r.Top || r.Right != r.Left || !v.IsNumber() || v.NumberValue != value)
      return "picture at " + rtl::ToUtf8(Addr(r.Top, r.Left)) + " ";
    return {};
  }
  return "picture lost ";
}

std::string FormulasNotZero(TWorkbook& book) {
  std::string out;
  int formulas = 0;
  for (int32_t s = 0; s < book.Get_Sheets().Get_Count(); ++s) {
    const TCellList& cells = *book.Get_Sheets().Get_Item(s)->Cells;
    for (int32_t row = 0; row < cells.Get_Count(); ++row) {
      const TCellAndRowRecordList* entry = cells.Cells(row);
      if (!entry) continue;
      for (const TCell& cell : entry->Items()) {
        const TFormulaRecord* f = cell.Get_AsFormula();
        if (!f) continue;
        ++formulas;
        const TSingleFormulaValue& v = f->Get_FormulaResult();
        if (v.Kind != TSingleFormulaValueKind::Number || v.NumberValue != 0)
          out += std::to_string(s) + "!" + rtl::ToUtf8(Addr(row, cell.Get_Col())) + "=kind" +
                 std::to_string(int(v.Kind)) + ":" + std::to_string(v.NumberValue) + " ";
      }
    }
  }
  if (formulas != 53) out += "formulas: " + std::to_string(formulas);
  return out;
}

// The edited workbook saved as XLS, read by the independent reader: the values stand where the
// model has them, and the 53 formulas were saved with their result 0.
void CheckValuesWithXlrd(TXlsFile& file) {
  TWorkbook& book = file.Get_Workbook();
  int32_t s1 = 0;
  book.FindSheet(u"Sheet1", s1);
  std::string expected;
  const TCellList& cells = *book.Get_Sheets().Get_Item(s1)->Cells;
  for (int32_t row = 0; row < cells.Get_Count(); ++row)
    if (const TCellAndRowRecordList* entry = cells.Cells(row))
      for (const TCell& cell : entry->Items())
        if (!cell.Get_AsFormula()) {
          int32_t xf = 0;
          expected += rtl::ToUtf8(Addr(row, cell.Get_Col())) + "=" +
                      rtl::ToUtf8(cells.GetValue(row, cell.Get_Col(), -1, xf).ToSimpleString()) +
                      " ";
        }
  expected += "\nzeros 53\n";
  const std::filesystem::path path = testing_paths::UniqueTempPath("random_edits", ".xls");
  file.Save(rtl::FromUtf8(path.string()));
  const std::optional<std::string> report = ReadWithXlrd(path, R"(
s = b.sheet_by_name("Sheet1")
out = []
for r in range(s.nrows):
    for c in range(s.ncols):
        if s.cell_type(r, c) == xlrd.XL_CELL_NUMBER and s.cell_value(r, c) != 0:
            out.append("%s=%g" % (xlrd.cellname(r, c), s.cell_value(r, c)))
print(" ".join(out) + " ")
print("zeros", sum(1 for t in b.sheets() for r in range(t.nrows) for c in range(t.ncols)
                   if t.cell_type(r, c) == xlrd.XL_CELL_NUMBER and t.cell_value(r, c) == 0))
)");
  if (!report) {
    std::printf("python3-xlrd is not installed: the independent reader's check is skipped\n");
    return;
  }
  EXPECT_EQ(*report, expected);
}

TEST(WorkbookEdits, RandomEditsKeepEveryFormulaOnItsCell) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    TXlsFile file;
    file.NewFile(2);
    TWorkbook& book = file.Get_Workbook();
    int n = 0;
    for (int32_t r = 4; r < 9; ++r)
      for (int32_t c = 3; c < 8; ++c) {
        const double value = r * 100 + c;
        file.Set_ActiveSheet(1);
        file.SetCellValue(r + 1, c + 1, value);
        // Sheet1 formulas to the right of the block, Sheet2 formulas anywhere.
        file.SetCellFromString(
            r + 1, 10 + c, u"=" + Addr(r, c) + u"-" + rtl::FromUtf8(std::to_string(int(value))));
        file.Set_ActiveSheet(2);
        file.SetCellFromString(
            1 + n / 5, 1 + n % 5,
            u"=Sheet1!" + Addr(r, c) + u"-" + rtl::FromUtf8(std::to_string(int(value))));
        ++n;
      }
    // Names reading three of the cells, and formulas of Sheet2 using them.
    file.Set_ActiveSheet(2);
    for (int i = 0; i < 3; ++i) {
      const int32_t r = 4 + 2 * i, c = 3 + i;
      const UString name = u"Cell" + rtl::FromUtf8(std::to_string(i));
      AddName(book, name, u"Sheet1!$" + Addr(r, c).substr(0, 1) + u"$" + Addr(r, c).substr(1));
      file.SetCellFromString(20 + i, 1,
                             u"=" + name + u"-" + rtl::FromUtf8(std::to_string(r * 100 + c)));
    }
    // Notes with their boxes on three of the values; they follow the values the edits move.
    TSheet& first = *book.Get_Sheets().Get_Item(0);
    const std::vector<std::pair<int, int>> noted = {{4, 3}, {6, 5}, {8, 7}};
    for (const auto& [r, c] : noted) {
      const int32_t box =
          first.AddAutoShape(1, TXlsCellRange::Create(r, c + 1, r + 2, c + 2), 0x19);
      first.Notes.Add(Note(r, c, box));
    }
    // A picture inside the cell holding 504: it goes where that value goes.
    first.Drawing.AddPictures(first.Get_Globals(), {{TXlsCellRange::Create(5, 4, 4, 3),
                                                     {100, 50, 900, 200},
                                                     XlsOldPictures::PngEntry(kOnePixelPng)}});
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::string log;
    for (int step = 0; step < 40; ++step) {
      int32_t s1 = 0;
      book.FindSheet(u"Sheet1", s1);
      const TCellList& cells = *book.Get_Sheets().Get_Item(s1)->Cells;
      const int kind = pick(0, 8);
      const int at = pick(0, 14);
      const int k = pick(1, 3);
      const int32_t maxRow = TVzConsts::Get_Max_Rows(), maxCol = TVzConsts::Get_Max_Columns();
      std::string what;
      try {
        switch (kind) {
          case 0:
            what = "rows+" + std::to_string(at) + "x" + std::to_string(k);
            book.InsertAndCopyRange(s1, TXlsCellRange::Create(at, 0, at + k - 1, maxCol), at, 0, 1,
                                    0, 2, 2);
            break;
          case 1:
            what = "cols+" + std::to_string(at) + "x" + std::to_string(k);
            book.InsertAndCopyRange(s1, TXlsCellRange::Create(0, at, maxRow, at + k - 1), 0, at, 0,
                                    1, 2, 3);
            break;
          case 2: {
            const int c1 = pick(0, 12), c2 = c1 + pick(0, 4);
            what = "band-down " + std::to_string(at) + "x" + std::to_string(k) + " cols " +
                   std::to_string(c1) + ".." + std::to_string(c2);
            book.InsertAndCopyRange(s1, TXlsCellRange::Create(at, c1, at + k - 1, c2), at, c1, 1, 0,
                                    2, 4);
            break;
          }
          case 3: {
            const int r1 = pick(0, 12), r2 = r1 + pick(0, 4);
            what = "band-right " + std::to_string(at) + "x" + std::to_string(k) + " rows " +
                   std::to_string(r1) + ".." + std::to_string(r2);
            book.InsertAndCopyRange(s1, TXlsCellRange::Create(r1, at, r2, at + k - 1), r1, at, 0, 1,
                                    2, 5);
            break;
          }
          case 4:
            if (!RowEmpty(cells, at)) continue;
            what = "rows-" + std::to_string(at);
            book.DeleteRange(s1, TXlsCellRange::Create(at, 0, at, maxCol), 2, true);
            break;
          case 5:
            if (!ColEmpty(cells, at)) continue;
            what = "cols-" + std::to_string(at);
            book.DeleteRange(s1, TXlsCellRange::Create(0, at, maxRow, at), 3, true);
            break;
          case 6: {
            const int r1 = pick(0, 14), c1 = pick(0, 14);
            const TXlsCellRange src =
                TXlsCellRange::Create(r1, c1, r1 + pick(0, 3), c1 + pick(0, 3));
            const int nr = pick(0, 16), nc = pick(0, 16);
            const TXlsCellRange dst = src.Offset(nr, nc);
            // Onto cells that are empty or part of the block itself.
            if (!AreaEmpty(cells, dst, src)) continue;
            what = "move " + std::to_string(r1) + "," + std::to_string(c1) + " to " +
                   std::to_string(nr) + "," + std::to_string(nc);
            book.MoveRange(s1, src, nr, nc);
            break;
          }
          case 7: {
            const int where = pick(0, book.Get_Sheets().Get_Count());
            what = "sheet+" + std::to_string(where);
            book.InsertSheets(false, -1, where, 1);
            break;
          }
          case 8: {
            const int which = pick(0, book.Get_Sheets().Get_Count() - 1);
            const UString name = book.Get_Globals().GetSheetName(which);
            if (name == u"Sheet1" || name == u"Sheet2") continue;
            what = "sheet-" + std::to_string(which);
            book.DeleteSheets(which, 1);
            break;
          }
        }
      } catch (const EVivuZedException& e) {
        ADD_FAILURE() << log << what << ": " << e.what();
        break;
      }
      log += what + "; ";
      file.Recalc(true);
      int32_t s1After = 0;
      book.FindSheet(u"Sheet1", s1After);
      const std::string bad = FormulasNotZero(book) + NotesOffTheirValues(file, s1After, noted) +
                              PictureOffItsValue(file, s1After, 504);
      if (!bad.empty()) {
        ADD_FAILURE() << log << "\n  -> " << bad;
        break;
      }
    }
    if (seed == 1) CheckValuesWithXlrd(file);
  }
}

}  // namespace

// Scenarios of an XLS file written by an independent program (LibreOffice, from a spreadsheet
// the test builds) are read with the cells it gave them, follow rows and columns inserted and
// deleted, and the saved file gives LibreOffice the scenario over the cells the edits put it on.
namespace {

// Writes, at argv[1], a spreadsheet whose Sheet1 has a scenario "Scen1" over B2:B3 and D2 with
// the values 20, 30 and "xy" (its hidden scenario sheet holds them).
constexpr const char* kMakeScenarioSheet = R"PY(
import sys, zipfile
cell = '<table:table-cell office:value-type="%s" office:value="%s"><text:p>%s</text:p></table:table-cell>'
def num(v): return cell % ('float', v, v)
def txt(v): return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % v
empty = '<table:table-cell/>'
def row(*cells): return '<table:table-row>' + ''.join(cells) + '</table:table-row>'
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content '
  'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
  'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
  'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
  '<office:body><office:spreadsheet><table:table table:name="Sheet1">'
  + row(num(1)) + row(empty, num(2), empty, num(5)) + row(empty, num(3)) +
  '</table:table><table:table table:name="Scen1"><table:scenario table:display-border="true" '
  'table:border-color="#c0c0c0" table:copy-back="true" table:copy-styles="true" '
  'table:copy-formulas="true" table:is-active="true" '
  'table:scenario-ranges="Sheet1.B2:Sheet1.B3 Sheet1.D2" table:comment="hello"/>'
  + row(empty) + row(empty, num(20), empty, txt('xy')) + row(empty, num(30)) +
  '</table:table></office:spreadsheet></office:body></office:document-content>')
manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
  'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
  '<manifest:file-entry manifest:full-path="/" '
  'manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
  '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
  '</manifest:manifest>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.spreadsheet')
    z.writestr('content.xml', content, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('META-INF/manifest.xml', manifest, compress_type=zipfile.ZIP_DEFLATED)
)PY";

// After LibreOffice converted our XLS file to ODS: the ranges of each scenario and the values
// its sheet holds, in order.
constexpr const char* kReadScenarios = R"PY(
import xml.etree.ElementTree as ET
if not os.path.exists(converted):
    print('NO-ODS')
else:
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    ns = {'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
          'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0'}
    T = '{%s}' % ns['table']
    for t in root.iter(T + 'table'):
        s = t.find('table:scenario', ns)
        if s is None:
            continue
        values = [''.join(p.itertext()) for p in t.iter('{%s}p' % ns['text'])]
        print(t.get(T + 'name'), s.get(T + 'scenario-ranges'), ' '.join(values))
)PY";

std::vector<std::pair<int32_t, int32_t>> ChangingCells(const TSheet& sheet) {
  for (int32_t i = 0; i < sheet.Scenarios.Get_Count(); ++i)
    if (sheet.Scenarios.Get_Item(i)->Id == TScenarios::kScenario)
      return sheet.Scenarios.RecordCells(i);
  return {};
}

}  // namespace

TEST(WorkbookEdits, ScenariosOfAnotherProgramFollowEditsThroughASave) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "no Python 3 interpreter";
  const std::filesystem::path ods = testing_paths::UniqueTempPath("scenario", ".ods");
  const std::filesystem::path xls = testing_paths::UniqueTempPath("scenario", ".xls");
  testing_paths::RunPython(python, kMakeScenarioSheet, {ods.string()});
  const std::string made = testing_paths::LibreOfficeConvertTo(python, ods, "xls", xls);
  std::filesystem::remove(ods);
  if (made == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  ASSERT_EQ(made, "made\n");

  TXlsFile file;
  file.Open(rtl::FromUtf8(xls.string()));
  std::filesystem::remove(xls);
  TWorkbook& book = file.Get_Workbook();
  const TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  // The cells LibreOffice wrote are the ones its scenario had.
  EXPECT_EQ(ChangingCells(sheet),
            (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 1}, {1, 3}}));

  book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2);  // B3, B4, D3
  book.DeleteRange(0, Cols(0, 0), 3, true);                  // A3, A4, C3
  book.DeleteRange(0, Rows(3, 3), 2, true);                  // A4 goes with its value
  EXPECT_EQ(ChangingCells(sheet), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {2, 2}}));

  const std::filesystem::path saved = testing_paths::UniqueTempPath("scenario-edited", ".xls");
  file.Save(rtl::FromUtf8(saved.string()));
  const std::string report = testing_paths::RunPython(
      python, testing_paths::LibreOfficeConvertScript("ods", kReadScenarios), {saved.string()});
  std::filesystem::remove(saved);
  // LibreOffice names the ranges on the scenario's own sheet, which copies the cells.
  EXPECT_EQ(report, "Scen1 Scen1.A3:Scen1.A3 Scen1.C3:Scen1.C3 20 xy\n");
}

TEST(WorkbookEdits, ASortStateFollowsEditsThroughASave) {
  TXlsFile file;
  file.NewFile(1);
  for (int row = 2; row <= 9; ++row) file.SetCellValue(row, 3, TCellValue(row * 1.0));
  TWorkbook& book = file.Get_Workbook();
  // The sheet's own sort over B2:C9 by the values of C.
  book.Get_Sheets().Get_Item(0)->SortAndFilter.Add(sort_data_records::SheetSortBy(
      TXlsCellRange::Create(1, 1, 8, 2), TXlsCellRange::Create(1, 2, 8, 2)));
  book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 2, 0, 0, 2);  // B4:C11 by C
  book.DeleteRange(0, Cols(0, 0), 3, true);                  // A4:B11 by B
  book.DeleteRange(0, Rows(10, 20), 2, true);                // A4:B10

  const std::filesystem::path path = testing_paths::UniqueTempPath("sort-state", ".xls");
  file.Save(rtl::FromUtf8(path.string()), TFileFormats::Xls);
  TXlsFile again;
  again.Open(rtl::FromUtf8(path.string()));
  const TSheet& sheet = *again.Get_Workbook().Get_Sheets().Get_Item(0);
  const int32_t at = sheet.SortAndFilter.IndexOf(TSortDataLayout::kId);
  ASSERT_GE(at, 0) << "read back as the sheet's sort state";
  const TSortDataLayout layout = TSortDataLayout::Read(*sheet.SortAndFilter.Get_Item(at));
  ASSERT_TRUE(layout.Ok);
  EXPECT_EQ(layout.Range, TXlsCellRange::Create(3, 0, 9, 1));
  ASSERT_EQ(layout.Keys.size(), 1u);
  EXPECT_EQ(layout.Keys[0].Cells, TXlsCellRange::Create(3, 1, 9, 1));

  // No independent reader knows the record; xlrd reads the stream around it.
  const auto report = ReadWithXlrd(
      path, "s = b.sheet_by_index(0)\nprint(s.cell_value(3, 1), s.cell_value(9, 1))\n");
  if (report) EXPECT_EQ(*report, "2.0 8.0\n");
}

// An XLS query table fills the cells its name holds, a column from each field of its own: rows
// and whole columns shifted around it carry the name along, while a column inserted or deleted
// among its cells of one whose field records do not read (here a lone QSIF of filler bytes)
// would part the fields from their columns and is refused before anything changes. The query's
// records go into the save as read, its name where its cells went.
TEST(WorkbookEdits, AQueryTablesCellsFollowEditsThroughASave) {
  TXlsFile file;
  file.NewFile(1);
  for (int row = 2; row <= 6; ++row)
    for (int col = 2; col <= 4; ++col) file.SetCellValue(row, col, TCellValue(row * 10.0 + col));
  TWorkbook& book = file.Get_Workbook();
  AddName(book, u"ExternalData_1", u"Sheet1!$B$2:$D$6");
  // QSI: flags and reserved bytes, then the name of its cells; a field record behind it.
  TBytes qsi(10, 0);
  for (const uint8_t b : {14, 0, 0}) qsi.push_back(b);
  for (const char c : std::string("ExternalData_1")) qsi.push_back(static_cast<uint8_t>(c));
  const std::vector<TBytes> records = {qsi, TBytes(16, 7)};
  TQueryTableList& queries = book.Get_Sheets().Get_Item(0)->QueryTables;
  queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TQueryTableList::kQsi, records[0])));
  queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0807, records[1])));

  const struct {
    const char* what;
    std::function<void()> edit;
    int32_t error;  // -1: done
    const char16_t* cells;
  } edits[] = {
      {"rows inserted above it", [&] { book.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 0, 2); },
       -1, u"Sheet1!$B$4:$D$8"},
      {"a column inserted left of it",
       [&] { book.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 0, 3); }, -1, u"Sheet1!$C$4:$E$8"},
      {"a column inserted among its cells",
       [&] { book.InsertAndCopyRange(0, Cols(3, 3), 0, 3, 0, 1, 0, 3); }, 26, u"Sheet1!$C$4:$E$8"},
      {"a column of it deleted", [&] { book.DeleteRange(0, Cols(4, 4), 3, true); }, 26,
       u"Sheet1!$C$4:$E$8"},
      {"a row of it deleted", [&] { book.DeleteRange(0, Rows(4, 4), 2, true); }, -1,
       u"Sheet1!$C$4:$E$7"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(testing_errors::ErrorOf(e.edit), e.error);
    EXPECT_EQ(NameText(book, u"ExternalData_1"), e.cells);
  }

  const std::filesystem::path path = testing_paths::UniqueTempPath("query-table", ".xls");
  file.Save(rtl::FromUtf8(path.string()), TFileFormats::Xls);
  TXlsFile again;
  again.Open(rtl::FromUtf8(path.string()));
  TWorkbook& read = again.Get_Workbook();
  EXPECT_EQ(NameText(read, u"ExternalData_1"), u"Sheet1!$C$4:$E$7");
  const TQueryTableList& readQueries = read.Get_Sheets().Get_Item(0)->QueryTables;
  ASSERT_EQ(readQueries.Get_Count(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(readQueries.Get_Item(i)->Data, records[i]) << i;

  // The cells of B2, D4 and D6, where they went; row 3 was deleted, the last row is empty.
  const auto report =
      ReadWithXlrd(path,
                   "s = b.sheet_by_index(0)\nprint(s.cell_value(3, 2), s.cell_value(4, 4), "
                   "s.cell_value(6, 4), s.nrows)\n");
  if (report) EXPECT_EQ(*report, "22.0 44.0 64.0 7\n");

  // Every row of it deleted: the query table goes with its records and its name, and a column
  // inserted where its cells were (refused while its field records stood) passes. The file saved
  // then holds neither, and LibreOffice reads it without the name.
  again.Get_Workbook().DeleteRange(0, Rows(3, 6), 2, true);
  EXPECT_TRUE(readQueries.IsEmpty());
  EXPECT_EQ(NameText(read, u"ExternalData_1"), u"(none)");
  EXPECT_EQ(
      testing_errors::ErrorOf([&] { read.InsertAndCopyRange(0, Cols(3, 3), 0, 3, 0, 1, 0, 3); }),
      -1);
  again.SetCellValue(4, 1, TCellValue(u"below"));
  again.Save(rtl::FromUtf8(path.string()), TFileFormats::Xls);
  TXlsFile third;
  third.Open(rtl::FromUtf8(path.string()));
  EXPECT_TRUE(third.Get_Workbook().Get_Sheets().Get_Item(0)->QueryTables.IsEmpty());
  EXPECT_EQ(NameText(third.Get_Workbook(), u"ExternalData_1"), u"(none)");
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) {
    std::filesystem::remove(path);
    GTEST_SKIP() << "no Python 3 interpreter with openpyxl";
  }
  const std::string names = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xlsx",
          "import openpyxl\n"
          "names = re.findall(r'<definedName[^>]*name=\"([^\"]+)\"',\n"
          "                   zipfile.ZipFile(converted).read('xl/workbook.xml').decode())\n"
          "print(names, openpyxl.load_workbook(converted).worksheets[0]['A4'].value)\n"),
      {path.string()});
  std::filesystem::remove(path);
  if (names == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(names, "[] below\n");
}

// A query table whose field records read: a column inserted among its cells takes a field added
// by hand under the next id, a deleted column's field goes. Saved as XLS and opened again, the
// fields are those, the fields read before keep their records byte for byte, the QSIR its name;
// xlrd reads the cells where they went.
TEST(WorkbookEdits, AQueryTablesFieldsFollowItsColumnsThroughASave) {
  using namespace query_field_records;
  TXlsFile file;
  file.NewFile(1);
  for (int row = 2; row <= 6; ++row)
    for (int col = 2; col <= 4; ++col) file.SetCellValue(row, col, TCellValue(row * 10.0 + col));
  TWorkbook& book = file.Get_Workbook();
  AddName(book, u"ExternalData_1", u"Sheet1!$B$2:$D$6");
  TBytes qsi(10, 0);
  for (const uint8_t b : {14, 0, 0}) qsi.push_back(b);
  for (const char c : std::string("ExternalData_1")) qsi.push_back(static_cast<uint8_t>(c));
  const TBytes date = Qsif(1, "Date"), payee = Qsif(2, "Payee"), amount = Qsif(3, "Amount");
  TQueryTableList& queries = book.Get_Sheets().Get_Item(0)->QueryTables;
  queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TQueryTableList::kQsi, qsi)));
  queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0806, Qsir(3, 4))));
  for (const TBytes* field : {&date, &payee, &amount})
    queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0807, *field)));

  book.InsertAndCopyRange(0, Cols(2, 2), 0, 2, 0, 1, 2, 3);  // empty, before Payee: B2:E6
  book.DeleteRange(0, Cols(4, 4), 3, true);                  // Amount's column: B2:D6
  book.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 0, 3);  // left of it: C2:E6
  EXPECT_EQ(NameText(book, u"ExternalData_1"), u"Sheet1!$C$2:$E$6");

  const std::filesystem::path path = testing_paths::UniqueTempPath("query-fields", ".xls");
  file.Save(rtl::FromUtf8(path.string()), TFileFormats::Xls);
  TXlsFile again;
  again.Open(rtl::FromUtf8(path.string()));
  const TSheet& sheet = *again.Get_Workbook().Get_Sheets().Get_Item(0);
  EXPECT_EQ(NameText(again.Get_Workbook(), u"ExternalData_1"), u"Sheet1!$C$2:$E$6");
  const std::optional<TXlsQueryFields> fields = sheet.QueryTables.FieldsOf(0);
  ASSERT_TRUE(fields.has_value());
  const std::vector<TXlsQueryField> expected = {
      {1, false, 0, u"Date"}, {4, true, 0, u""}, {2, false, 0, u"Payee"}};
  EXPECT_EQ(fields->Fields(), expected);
  EXPECT_EQ(fields->NextId(), 5u);
  ASSERT_EQ(sheet.QueryTables.Get_Count(), 5);
  TBytes qsir = Qsir(3, 5);
  EXPECT_EQ(sheet.QueryTables.Get_Item(1)->Data, qsir);
  EXPECT_EQ(sheet.QueryTables.Get_Item(2)->Data, date);
  EXPECT_EQ(sheet.QueryTables.Get_Item(4)->Data, payee);

  // The cells: Date's column (C), the inserted one (D, empty), Payee's (E), and F clear.
  const auto report =
      ReadWithXlrd(path,
                   "s = b.sheet_by_index(0)\nprint(s.cell_value(1, 2), repr(s.cell_value(1, 3)), "
                   "s.cell_value(5, 4), s.ncols)\n");
  if (report) EXPECT_EQ(*report, "22.0 '' 63.0 5\n");
}

// A query table over B2:G6 whose QSIR counts two extra columns left of its fields (B, C) and two
// right of them (F, G): a column inserted among those on the left and one deleted among those on
// the right change the counts, the fields stay. Saved as XLS, our reader and an independent walk
// of the records (olefile) find the counts in the QSIR; saved as a package, the query table part
// gives them as its unbound columns.
TEST(WorkbookEdits, ColumnsAmongAQueryTablesExtraColumnsChangeItsCountsThroughASave) {
  using namespace query_field_records;
  TXlsFile file;
  file.NewFile(1);
  for (int row = 2; row <= 6; ++row)
    for (int col = 2; col <= 7; ++col) file.SetCellValue(row, col, TCellValue(row * 10.0 + col));
  TWorkbook& book = file.Get_Workbook();
  AddName(book, u"ExternalData_1", u"Sheet1!$B$2:$G$6");
  TBytes qsi(10, 0);
  for (const uint8_t b : {14, 0, 0}) qsi.push_back(b);
  for (const char c : std::string("ExternalData_1")) qsi.push_back(static_cast<uint8_t>(c));
  TQueryTableList& queries = book.Get_Sheets().Get_Item(0)->QueryTables;
  queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TQueryTableList::kQsi, qsi)));
  queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0806, Qsir(2, 3, 2, 2))));
  for (const TBytes& field : {Qsif(1, "Date"), Qsif(2, "Amount")})
    queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0807, field)));

  book.InsertAndCopyRange(0, Cols(2, 2), 0, 2, 0, 1, 2, 3);  // between B and C
  book.DeleteRange(0, Cols(7, 7), 3, true);                  // the last extra column (was G)
  EXPECT_EQ(NameText(book, u"ExternalData_1"), u"Sheet1!$B$2:$G$6");
  const auto fieldsOf = [](const TXlsFile& f) {
    const std::optional<TXlsQueryFields> fields =
        f.Get_Workbook().Get_Sheets().Get_Item(0)->QueryTables.FieldsOf(0);
    if (!fields) return std::string("(unread)");
    std::string text;
    for (const TXlsQueryField& field : fields->Fields()) text += rtl::ToUtf8(field.Name) + " ";
    return text + std::to_string(fields->ExtraLeft()) + "/" + std::to_string(fields->ExtraRight());
  };
  EXPECT_EQ(fieldsOf(file), "Date Amount 3/1");

  const std::filesystem::path path = testing_paths::UniqueTempPath("query-extras", ".xls");
  file.Save(rtl::FromUtf8(path.string()), TFileFormats::Xls);
  TXlsFile again;
  again.Open(rtl::FromUtf8(path.string()));
  EXPECT_EQ(fieldsOf(again), "Date Amount 3/1");
  EXPECT_EQ(NameText(again.Get_Workbook(), u"ExternalData_1"), u"Sheet1!$B$2:$G$6");
  if (const std::string python = testing_paths::PythonWith("olefile"); !python.empty()) {
    const std::string counts = testing_paths::RunPython(python, R"PY(import struct, sys, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at = 0
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    if rid == 0x0806:
        print(struct.unpack_from('<HH', data, at + 16), struct.unpack_from('<I', data, at + 24),
              struct.unpack_from('<HH', data, at + 36))
    at += 4 + size
)PY",
                                                        {path.string()});
    EXPECT_EQ(counts, "(28, 16) (2,) (3, 1)\n") << "fixed sizes, field count, extra columns";
  }
  std::filesystem::remove(path);

  const std::filesystem::path xlsx = testing_paths::UniqueTempPath("query-extras", ".xlsx");
  file.Save(rtl::FromUtf8(xlsx.string()), TFileFormats::Xlsx);
  if (const std::string python = testing_paths::PythonWith("zipfile"); !python.empty()) {
    const std::string refresh = testing_paths::RunPython(python, R"PY(import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for name in sorted(n for n in z.namelist() if n.startswith('xl/queryTables/')):
    tag = re.search(r'<queryTableRefresh\b[^>]*>', z.read(name).decode()).group(0)
    print(re.findall(r'unboundColumns(?:Left|Right)="\d+"', tag))
)PY",
                                                         {xlsx.string()});
    EXPECT_EQ(refresh, "['unboundColumnsLeft=\"3\"', 'unboundColumnsRight=\"1\"']\n");
  }
  std::filesystem::remove(xlsx);
}

namespace {

using TFeatureRanges = std::vector<std::vector<int>>;  // top, left, bottom, right

// A FEAT record kept as read: `kind` (isf), its ranges and the kind's data after them, whose size
// the record states.
TBytes FeatureRecord(int kind, const TFeatureRanges& ranges, const TBytes& tail) {
  TBytes d;
  AppendWord(d, 0x0868, 2);
  AppendWord(d, 0, 4);
  AppendWord(d, 0, 4);
  AppendWord(d, 0, 2);
  AppendWord(d, static_cast<uint32_t>(kind), 2);
  AppendWord(d, 0, 1);
  AppendWord(d, 0, 4);
  AppendWord(d, static_cast<uint32_t>(ranges.size()), 2);
  AppendWord(d, static_cast<uint32_t>(tail.size()), 4);
  AppendWord(d, 0, 2);
  for (const auto& r : ranges)
    for (const int v : {r[0], r[2], r[1], r[3]}) AppendWord(d, static_cast<uint32_t>(v), 2);
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

// Walks the workbook stream of an XLS file: per FEAT record, the worksheet it is in (0-based),
// its kind, its ranges (first row, last row, first column, last column) and the data after them.
constexpr const char* kListFeatures = R"PY(import struct, sys, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, sheet = 0, -1
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    if rid == 0x0809 and struct.unpack_from('<H', body, 2)[0] == 0x10:
        sheet += 1
    if rid == 0x0868:
        count = struct.unpack_from('<H', body, 19)[0]
        refs = [struct.unpack_from('<4H', body, 27 + 8 * k) for k in range(count)]
        print(sheet, body[12], ' '.join('%d-%d:%d-%d' % r for r in refs), body[27 + 8 * count:].hex())
    at += 4 + size
)PY";

std::string FeatureLine(int sheet, int kind, const TFeatureRanges& ranges, const TBytes& tail) {
  std::string line = std::to_string(sheet) + " " + std::to_string(kind);
  for (const auto& r : ranges) {
    line += " " + std::to_string(r[0]) + "-" + std::to_string(r[2]) + ":" + std::to_string(r[1]) +
            "-" + std::to_string(r[3]);
  }
  static const char* const kHex = "0123456789abcdef";
  line += " ";
  for (const uint8_t b : tail) line += std::string{kHex[b >> 4], kHex[b & 15]};
  return line + "\n";
}

}  // namespace

// Features kept as read (ignored-error flags, a smart tag) follow the edits of their sheet and go
// with its copies, within the workbook and into another one; saved as XLS, our reader and an
// independent walk of the records (olefile) find them where their cells went, the data after
// their ranges as it was.
TEST(WorkbookEdits, KeptFeaturesFollowEditsAndSheetCopiesThroughASave) {
  const TBytes flags = {0x01, 0, 0, 0};
  const TBytes tag = {0x11, 0x22, 0x33, 0x44, 0x00};
  const TFeatureRanges errors = {{1, 1, 2, 2}, {8, 5, 8, 5}};
  const TFeatureRanges tagged = {{19, 7, 19, 7}};
  const auto withFeatures = [&](TXlsFile& file) {
    file.NewFile(1);
    file.SetCellValue(2, 2, TCellValue(1.0));
    TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
    TBytes header;  // FEATHDR of the ignored-error kind, without data of its own
    for (const int v : {0x0867, 0, 0, 0, 0, 0, 3}) AppendWord(header, static_cast<uint32_t>(v), 2);
    AppendWord(header, 0, 1);
    AppendWord(header, 0, 4);
    sheet.FeatureHeaders.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0867, header)));
    sheet.Features.Add(
        TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0868, FeatureRecord(3, errors, flags))));
    sheet.Features.Add(
        TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0868, FeatureRecord(4, tagged, tag))));
  };
  const struct {
    const char* what;
    std::function<TXlsFile&(TXlsFile& file, TXlsFile& other)> edit;  // the file saved
    int sheet;                                                       // 0-based, whose features
    TFeatureRanges errors;                                           // empty: the record went
    TFeatureRanges tagged;
  } cases[] = {
      {"two rows inserted at the top",
       [](TXlsFile& f, TXlsFile&) -> TXlsFile& {
         f.Get_Workbook().InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 0, 2);
         return f;
       },
       0,
       {{3, 1, 4, 2}, {10, 5, 10, 5}},
       {{21, 7, 21, 7}}},
      {"column B deleted",
       [](TXlsFile& f, TXlsFile&) -> TXlsFile& {
         f.Get_Workbook().DeleteRange(0, Cols(1, 1), 3, true);
         return f;
       },
       0,
       {{1, 1, 2, 1}, {8, 4, 8, 4}},
       {{19, 6, 19, 6}}},
      {"the tagged cell's row deleted",
       [](TXlsFile& f, TXlsFile&) -> TXlsFile& {
         f.Get_Workbook().DeleteRange(0, Rows(19, 19), 2, true);
         return f;
       },
       0,
       errors,
       {}},
      {"cells moved",
       [](TXlsFile& f, TXlsFile&) -> TXlsFile& {
         f.Get_Workbook().MoveRange(0, TXlsCellRange::Create(0, 0, 3, 3), 30, 10);
         return f;
       },
       0,
       {{31, 11, 32, 12}, {8, 5, 8, 5}},
       tagged},
      {"the sheet copied, then rows inserted in the original",
       [](TXlsFile& f, TXlsFile&) -> TXlsFile& {
         f.InsertAndCopySheets(1, 2, 1, nullptr);
         f.Get_Workbook().InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 0, 2);
         return f;
       },
       1, errors, tagged},
      {"the sheet copied into another workbook",
       [](TXlsFile& f, TXlsFile& other) -> TXlsFile& {
         other.NewFile(1);
         other.InsertAndCopySheets(1, 1, 1, &f);
         return other;
       },
       0, errors, tagged},
  };
  const std::string python = testing_paths::PythonWith("olefile");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file, other;
    withFeatures(file);
    TXlsFile& saved = c.edit(file, other);
    std::vector<TBytes> expected;
    std::string lines;
    if (!c.errors.empty()) {
      expected.push_back(FeatureRecord(3, c.errors, flags));
      lines += FeatureLine(c.sheet, 3, c.errors, flags);
    }
    if (!c.tagged.empty()) {
      expected.push_back(FeatureRecord(4, c.tagged, tag));
      lines += FeatureLine(c.sheet, 4, c.tagged, tag);
    }
    const std::filesystem::path path = testing_paths::UniqueTempPath("kept-features", ".xls");
    saved.Save(rtl::FromUtf8(path.string()), TFileFormats::Xls);
    TXlsFile again;
    again.Open(rtl::FromUtf8(path.string()));
    const TSheet& sheet = *again.Get_Workbook().Get_Sheets().Get_Item(c.sheet);
    std::vector<TBytes> got;
    for (int32_t i = 0; i < sheet.Features.Get_Count(); ++i)
      got.push_back(sheet.Features.Get_Item(i)->Data);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(sheet.FeatureHeaders.Get_Count(), 1);
    if (!python.empty()) {
      std::string listed = testing_paths::RunPython(python, kListFeatures, {path.string()});
      // Only the lines of the sheet looked at.
      std::string mine;
      for (size_t at = 0; at < listed.size();) {
        const size_t end = listed.find('\n', at);
        const std::string line = listed.substr(at, end - at + 1);
        if (line.rfind(std::to_string(c.sheet) + " ", 0) == 0) mine += line;
        at = end + 1;
      }
      EXPECT_EQ(mine, lines);
    }
    std::filesystem::remove(path);
  }
  if (python.empty()) GTEST_SKIP() << "python3 with olefile is not installed";
}

namespace {

// Walks the workbook stream of an XLS file: per FEAT record, its kind, the count of its ranges,
// the CONTINUEFRT records behind it (each must open with its own id and a zero flags word), the
// largest record body, whether the joined data holds the ranges and the kind's data it states,
// and the least and greatest range (first row, last row, first column, last column).
constexpr const char* kListContinuedFeatures = R"PY(import struct, sys, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
records, at = [], 0
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    records.append((rid, data[at + 4:at + 4 + size]))
    at += 4 + size
for k, (rid, body) in enumerate(records):
    if rid != 0x0868:
        continue
    joined, pieces, largest = bytearray(body), 0, len(body)
    for nid, more in records[k + 1:]:
        if nid != 0x0812:
            break
        if more[:4] != b'\x12\x08\x00\x00':
            print('bad head', more[:4].hex())
        joined += more[4:]
        pieces += 1
        largest = max(largest, len(more))
    count = struct.unpack_from('<H', joined, 19)[0]
    stated = struct.unpack_from('<I', joined, 21)[0]
    whole = stated == 0 or 27 + 8 * count + stated == len(joined)
    refs = sorted(struct.unpack_from('<4H', joined, 27 + 8 * n) for n in range(count))
    ends = (refs[0], refs[-1])
    print(joined[12], count, pieces, largest, whole, ' '.join('%d-%d:%d-%d' % r for r in ends))
)PY";

std::vector<TXlsCellRange> SortedRangeList(std::vector<TXlsCellRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const TXlsCellRange& a, const TXlsCellRange& b) {
    return std::tie(a.Top, a.Left, a.Bottom, a.Right) < std::tie(b.Top, b.Left, b.Bottom, b.Right);
  });
  return ranges;
}

}  // namespace

// Ignored-error flags over B:C and a protected range over D:E of every other row, 1,000 ranges
// each, both in one record. Column C and column E moved away split every range in two: 2,000
// ranges, 16,000 bytes of list, which go on in CONTINUEFRT records of at most 8,224 bytes. Saved
// as XLS, our reader joins them again (the protected range read back as one), an independent
// walk of the records finds the heads and the whole lists, and LibreOffice opens the file.
TEST(WorkbookEdits, FeatureRangeListsGrowingPastOneRecordGoOnInContinuations) {
  constexpr int kRows = 1000;
  const TBytes flags = {0x01, 0, 0, 0};
  TFeatureRanges errors;
  TProtectedRange editable{u"Amounts", {}, 0xCC3D, {}, {}, false};
  for (int i = 0; i < kRows; ++i) {
    errors.push_back({2 * i, 1, 2 * i, 2});
    editable.Ranges.push_back(TXlsCellRange::Create(2 * i + 1, 3, 2 * i + 1, 4));
  }
  TXlsFile file;
  file.NewFile(1);
  file.SetCellValue(1, 3, TCellValue(7.0));  // C1, moved to H1
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  sheet.Features.Add(
      TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0868, FeatureRecord(3, errors, flags))));
  sheet.Protection->AllowEditRanges.push_back(editable);
  ASSERT_LE(sheet.Features.Get_Item(0)->Data.size(), 8224u);

  // Column C (all the rows the ranges take) to column H, then column E to column I.
  file.Get_Workbook().MoveRange(0, TXlsCellRange::Create(0, 2, 2 * kRows, 2), 0, 7);
  file.Get_Workbook().MoveRange(0, TXlsCellRange::Create(0, 4, 2 * kRows, 4), 0, 8);
  std::vector<TXlsCellRange> flagged, allowed;
  for (int i = 0; i < kRows; ++i) {
    flagged.push_back(TXlsCellRange::Create(2 * i, 1, 2 * i, 1));
    flagged.push_back(TXlsCellRange::Create(2 * i, 7, 2 * i, 7));
    allowed.push_back(TXlsCellRange::Create(2 * i + 1, 3, 2 * i + 1, 3));
    allowed.push_back(TXlsCellRange::Create(2 * i + 1, 8, 2 * i + 1, 8));
  }
  const auto expectRanges = [&](const TSheet& s, const char* what) {
    ASSERT_EQ(s.Features.Get_Count(), 1) << what;
    const std::optional<std::vector<TXlsCellRange>> kept =
        TKeptFeatures::Ranges(*s.Features.Get_Item(0));
    ASSERT_TRUE(kept.has_value()) << what;
    EXPECT_EQ(SortedRangeList(*kept), flagged) << what;
    ASSERT_EQ(s.Protection->AllowEditRanges.size(), 1u) << what;
    EXPECT_EQ(s.Protection->AllowEditRanges[0].Name, u"Amounts") << what;
    EXPECT_EQ(SortedRangeList(s.Protection->AllowEditRanges[0].Ranges), allowed) << what;
  };
  expectRanges(sheet, "after the moves");
  const TxBaseRecord& grown = *sheet.Features.Get_Item(0);
  ASSERT_NE(grown.Continue, nullptr);
  for (const TxBaseRecord* piece = &grown; piece; piece = piece->Continue.get()) {
    EXPECT_LE(piece->Data.size(), 8224u);
    if (piece != &grown) EXPECT_EQ(piece->Id, BiffId::kContinueFrt);
  }

  const std::filesystem::path path = testing_paths::UniqueTempPath("feature-lists", ".xls");
  file.Save(rtl::FromUtf8(path.string()), TFileFormats::Xls);
  {
    TXlsFile again;
    again.Open(rtl::FromUtf8(path.string()));
    expectRanges(*again.Get_Workbook().Get_Sheets().Get_Item(0), "saved and read back");
  }
  const std::string python = testing_paths::PythonWith("olefile");
  if (!python.empty()) {
    // The protected range first (the sheet's protection), then the kept feature.
    EXPECT_EQ(testing_paths::RunPython(python, kListContinuedFeatures, {path.string()}),
              "2 2000 1 8224 True 1-1:3-3 1999-1999:8-8\n"
              "3 2000 1 8224 True 0-0:1-1 1998-1998:7-7\n");
  }
  // LibreOffice opens the file: the moved cell is where it went.
  if (const std::string zipPython = testing_paths::PythonWith("zipfile"); !zipPython.empty()) {
    const std::filesystem::path csv = testing_paths::UniqueTempPath("feature-lists", ".csv");
    const std::string made = testing_paths::LibreOfficeConvertTo(zipPython, path, "csv", csv);
    if (made != "NO-SOFFICE\n") {
      ASSERT_EQ(made, "made\n");
      const std::string text = testing_paths::ReadFileText(csv);
      EXPECT_EQ(text.substr(0, text.find('\n')), ",,,,,,,7");
    }
    std::filesystem::remove(csv);
  }
  std::filesystem::remove(path);
  if (python.empty()) GTEST_SKIP() << "python3 with olefile is not installed";
}

// A cell formula, an array formula and a defined name whose tokens hold a memory area (the
// references of a union, with the list of the cells they cover written after all the tokens)
// keep that list naming the cells their references name after an edit: saved, the records list
// the moved ranges under a count word that matches them; our reader reads the same tokens back,
// and xlrd and LibreOffice read the saved file with the values those cells give.
namespace {

struct TMemAreaRectWords {
  int r1, r2, c1, c2;
};

// The data a memory area's list writes after the tokens: its count, then each rectangle.
TBytes MemAreaListBytes(const std::vector<TMemAreaRectWords>& rects) {
  TBytes out;
  AppendWord(out, static_cast<uint32_t>(rects.size()), 2);
  for (const TMemAreaRectWords& r : rects)
    for (int v : {r.r1, r.r2, r.c1, r.c2}) AppendWord(out, static_cast<uint32_t>(v), 2);
  return out;
}

// `tokens` with a memory area put before them, covering their first `covered` bytes and
// listing `rects`.
TParsedTokenList WithMemArea(const TParsedTokenList& tokens, size_t covered,
                             const std::vector<TMemAreaRectWords>& rects) {
  const TBytes body = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
  TBytes data = {0x26, 0, 0, 0, 0};
  AppendWord(data, static_cast<uint32_t>(covered), 2);
  data.insert(data.end(), body.begin(), body.end());
  const int32_t cce = static_cast<int32_t>(data.size());
  const TBytes list = MemAreaListBytes(rects);
  data.insert(data.end(), list.begin(), list.end());
  return TFormulaConvertBiff8ToInternal::ParseRPN(data, 0, cce, nullptr);
}

// Sheet1: 1 and 2 in A1:A2, 10 20 / 30 40 in C3:D4; F10 =SUM((A1:A2,C3:D4)), the name Parts
// over the same cells and the array formula {=SUM((A1:A2,C3:D4))} in H10, each as a memory area;
// G10 =SUM(Parts).
void BuildMemAreaBook(TXlsFile& file) {
  file.NewFile(1);
  file.SetCellValue(1, 1, 1);
  file.SetCellValue(2, 1, 2);
  file.SetCellValue(3, 3, 10);
  file.SetCellValue(3, 4, 20);
  file.SetCellValue(4, 3, 30);
  file.SetCellValue(4, 4, 40);
  const std::vector<TMemAreaRectWords> read = {{0, 1, 0, 0}, {2, 3, 2, 3}};
  file.SetCellFromString(10, 6, u"=SUM((A1:A2,C3:D4))");
  TWorkbook& book = file.Get_Workbook();
  TFormulaRecord* cell = book.Get_Sheets().Get_Item(0)->Cells->GetCell(9, 5).Get_AsFormula();
  ASSERT_NE(cell, nullptr);
  // Two areas (9 bytes each) and the union make the memory area's subexpression.
  cell->Get_Tokens() = WithMemArea(cell->GetData(), 19, read);
  AddName(book, u"Parts", u"Sheet1!$A$1:$A$2,Sheet1!$C$3:$D$4");
  TNameRecordList& names = book.Get_Globals().Names;
  const TNameRecord& plain = *names.Get_Item(names.GetNamePos(-1, u"Parts"));
  // Two 3-D areas (11 bytes each) and the union.
  auto tokens = std::make_unique<TParsedTokenList>(WithMemArea(plain.Get_FormulaData(), 23, read));
  names.DeleteName(names.GetNamePos(-1, u"Parts"), book);
  names.Add(TRecordPtr<TNameRecord>(new TNameRecord(BiffId::kName, std::move(tokens), 0, u"Parts",
                                                    u"", -1, u"", u"", u"", u"", u"")));
  file.SetCellFromString(10, 7, u"=SUM(Parts)");
  file.SetCellValue(
      10, 8,
      TCellValue(TFormula::Create(u"{=SUM((A1:A2,C3:D4))}", TSingleFormulaValue::Empty(),
                                  TFormulaSpan::Create(1, 1, true))));
  TArrayRecord* array =
      book.Get_Sheets().Get_Item(0)->Cells->GetCell(9, 7).Get_AsFormula()->Get_Array();
  ASSERT_NE(array, nullptr);
  array->Get_Tokens() = WithMemArea(array->Get_Tokens(), 19, read);
}

// The data of the first FORMULA record at (row, col), 0-based, of the ARRAY record whose cells
// start there, and of the NAME record `name` (a one-byte name of 8-bit characters) of an XLS
// file's workbook stream.
TBytes FormulaRecordAt(const TBytes& stream, int row, int col) {
  for (const auto& [id, data] : SplitRecords(stream))
    if (id == BiffId::kFormula && data.size() >= 22 && data[0] + (data[1] << 8) == row &&
        data[2] + (data[3] << 8) == col)
      return data;
  return {};
}

TBytes ArrayRecordAt(const TBytes& stream, int row, int col) {
  for (const auto& [id, data] : SplitRecords(stream))
    if (id == BiffId::kArray && data.size() >= 14 && data[0] + (data[1] << 8) == row &&
        data[4] == col)
      return data;
  return {};
}

TBytes NameRecordOf(const TBytes& stream, const std::string& name) {
  for (const auto& [id, data] : SplitRecords(stream))
    if (id == BiffId::kName && data.size() >= 15 + name.size() &&
        std::string(data.begin() + 15, data.begin() + 15 + static_cast<ptrdiff_t>(name.size())) ==
            name)
      return data;
  return {};
}

}  // namespace

TEST(WorkbookEdits, MemoryAreaListsOfCellFormulasAndNamesFollowEditsThroughASave) {
  using TRects = std::vector<TMemAreaRectWords>;
  const TRects read = {{0, 1, 0, 0}, {2, 3, 2, 3}};
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    // Where the memory area's cell formula is then (0-based), SUM(Parts) and the array formula
    // in the two columns after it.
    int sheet, row, col;
    TRects cell, name;     // the lists then: the cell's (and the array's), and the name's
    const char* values;    // the three formulas' values
    const char16_t* text;  // the cell formula's text then
  } cases[] = {
      {"two rows inserted above",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 2, 2); },
       0,
       11,
       5,
       {{2, 3, 0, 0}, {4, 5, 2, 3}},
       {{2, 3, 0, 0}, {4, 5, 2, 3}},
       "103 103 103",
       u"=SUM((A3:A4,C5:D6))"},
      {"a column deleted through the second area",
       [](TWorkbook& b) { b.DeleteRange(0, Cols(2, 2), 3, true); },
       0,
       9,
       4,
       {{0, 1, 0, 0}, {2, 3, 2, 2}},
       {{0, 1, 0, 0}, {2, 3, 2, 2}},
       "63 63 63",
       u"=SUM((A1:A2,C3:C4))"},
      {"the first area's cells moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 1, 0), 4, 7); },
       0,
       9,
       5,
       {{4, 5, 7, 7}, {2, 3, 2, 3}},
       {{4, 5, 7, 7}, {2, 3, 2, 3}},
       "103 103 103",
       u"=SUM((H5:H6,C3:D4))"},
      {"the row copied below",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(9, 9), 10, 0, 1, 0, 0, 2); },
       0,
       10,
       5,
       {{1, 2, 0, 0}, {3, 4, 2, 3}},
       read,
       "72 103 72",
       u"=SUM((A2:A3,C4:D5))"},
      // Its references' cells gone, a reference becomes #REF! and leaves the list; the count
      // word says how many are left, none at all when every reference went.
      {"the first area's rows deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Rows(0, 1), 2, true); },
       0,
       7,
       5,
       {{0, 1, 2, 3}},
       {{0, 1, 2, 3}},
       "#REF! #REF! #REF!",
       u"=SUM((#REF!,C1:D2))"},
      {"every row of both areas deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Rows(0, 3), 2, true); },
       0,
       5,
       5,
       {},
       {},
       "#REF! #REF! #REF!",
       u"=SUM((#REF!,#REF!))"},
      // Sheets moving leave the rows and columns as they were, and the list with them.
      {"a sheet inserted in front", [](TWorkbook& b) { b.InsertSheets(false, -1, 0, 1); }, 1, 9, 5,
       read, read, "103 103 103", u"=SUM((A1:A2,C3:D4))"},
  };
  // Each saved file, with the sheet, row and column of the cell formula, for the other readers.
  std::vector<std::filesystem::path> paths;
  std::vector<std::vector<std::string>> runs;
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    ASSERT_NO_FATAL_FAILURE(BuildMemAreaBook(file));
    c.edit(file.Get_Workbook());
    file.Recalc(true);
    const TBytes saved = file_streams::SaveAs(file, TFileFormats::Xls);
    const TBytes stream = file_streams::WorkbookStream(saved);

    // The list ends each record, right after the tokens its length word counts.
    const TBytes formula = FormulaRecordAt(stream, c.row, c.col);
    ASSERT_GE(formula.size(), 22u);
    const size_t cce = formula[20] + (formula[21] << 8);
    EXPECT_EQ(TBytes(formula.begin() + 22 + static_cast<ptrdiff_t>(cce), formula.end()),
              MemAreaListBytes(c.cell));
    const TBytes array = ArrayRecordAt(stream, c.row, c.col + 2);
    ASSERT_GE(array.size(), 14u);
    const size_t arrayCce = array[12] + (array[13] << 8);
    EXPECT_EQ(TBytes(array.begin() + 14 + static_cast<ptrdiff_t>(arrayCce), array.end()),
              MemAreaListBytes(c.cell));
    const TBytes name = NameRecordOf(stream, "Parts");
    ASSERT_GE(name.size(), 20u);
    const size_t nameCce = name[4] + (name[5] << 8);
    EXPECT_EQ(TBytes(name.begin() + 20 + static_cast<ptrdiff_t>(nameCce), name.end()),
              MemAreaListBytes(c.name));

    // Read back, the formula names those cells and the name still calculates.
    TXlsFile again;
    file_streams::Open(again, saved);
    EXPECT_EQ(FormulaAt(again, c.sheet + 1, c.row + 1, c.col + 1), c.text);
    const TFormulaRecord* back = again.Get_Workbook()
                                     .Get_Sheets()
                                     .Get_Item(c.sheet)
                                     ->Cells->GetCell(c.row, c.col)
                                     .Get_AsFormula();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(back->GetData()),
              TBytes(formula.begin() + 22, formula.end()));

    const std::filesystem::path path =
        testing_paths::UniqueTempPath("memarea" + std::to_string(paths.size()), ".xls");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved.data()),
               static_cast<std::streamsize>(saved.size()));
    paths.push_back(path);
    runs.push_back(
        {path.string(), std::to_string(c.sheet), std::to_string(c.row), std::to_string(c.col)});
    expected += std::string(c.values) + "\n";
  }
  const auto removeFiles = [&] {
    for (const std::filesystem::path& path : paths) std::filesystem::remove(path);
  };
  const std::string python = testing_paths::PythonWith("xlrd, openpyxl");
  if (python.empty()) {
    removeFiles();
    GTEST_SKIP() << "python3-xlrd or python3-openpyxl is not installed: the independent readers' "
                    "checks are skipped";
  }
  // xlrd reads the values the file holds.
  std::string theirs;
  for (const std::string& t : testing_paths::RunPythonEach(python, R"PY(
import sys, xlrd, xlrd.book
# xlrd refuses a memory area in a name's formula as it works out what names point at; the
# cells' values are all that is read here.
xlrd.book.evaluate_name_formula = lambda *args, **kwargs: None
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(int(sys.argv[2]))
r, c = int(sys.argv[3]), int(sys.argv[4])
def text(x):
    if s.cell_type(r, x) == xlrd.XL_CELL_ERROR:
        return xlrd.error_text_from_code[s.cell_value(r, x)]
    return '%g' % s.cell_value(r, x)
print(text(c), text(c + 1), text(c + 2))
)PY",
                                                           runs))
    theirs += t;
  EXPECT_EQ(theirs, expected);
  // LibreOffice opens each file and gives the same values, saved as a package openpyxl reads.
  theirs.clear();
  for (const std::string& t : testing_paths::RunLibreOfficeEach(python, "xlsx", R"PY(
import openpyxl
s = openpyxl.load_workbook(converted, data_only=True).worksheets[int(sys.argv[2])]
r, c = int(sys.argv[3]) + 1, int(sys.argv[4]) + 1
def text(x):
    v = s.cell(r, x).value
    return '%g' % v if isinstance(v, (int, float)) else str(v)
print(text(c), text(c + 1), text(c + 2))
)PY",
                                                                runs))
    theirs += t;
  removeFiles();
  if (theirs.find("NO-SOFFICE") != std::string::npos)
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(theirs, expected);
}
