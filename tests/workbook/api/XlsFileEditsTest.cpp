// Structural edits on a whole workbook as a user's file sees them: formulas on the edited sheet
// and on another one, a defined name, a merged range, a note and a hyperlink keep pointing at
// the same cells through inserted, deleted and moved rows and columns and inserted, copied and
// deleted sheets; the workbook saved as XLS reads back the same in our reader and in an
// independent one.

#include <gtest/gtest.h>

#include <filesystem>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"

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

// A NOTE anchored at (row, col), 0-based.
TRecordPtr<TxBaseRecord> Note(int row, int col) {
  TBytes data;
  for (int w : {row, col, 0, 1, 0}) AppendWord(data, static_cast<uint32_t>(w), 2);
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

  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) {
    std::filesystem::remove(path);
    GTEST_SKIP() << "python3-xlrd is not installed: the independent reader's check is skipped";
  }
  const std::string report = testing_paths::RunPython(python, R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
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
)",
                                                      {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(report,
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

TEST(WorkbookEdits, ASheetOfAnotherWorkbookIsRefusedBeforeAnythingChanges) {
  // Its texts and formats are entries of the other workbook's tables.
  TXlsFile from;
  from.NewFile(1);
  from.SetCellValue(1, 1, UString(u"text"));
  TXlsFile into;
  into.NewFile(1);
  EXPECT_EQ(XlsErrorOf([&] { into.InsertAndCopySheets(1, 1, 1, &from); }), 26);
  EXPECT_EQ(into.Get_SheetCount(), 1);
  EXPECT_EQ(into.Get_Workbook().Get_Sheets().Get_Count(), 1);
  EXPECT_TRUE(into.GetCellValue(1, 1).IsEmpty());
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
