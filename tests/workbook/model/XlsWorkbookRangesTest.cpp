// The workbook's structural edits: arguments checked before anything changes, the edited sheet,
// the other sheets and the defined names kept pointing at the same cells, and sheets inserted
// and deleted with the directory and the names following.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/model/QueryFieldRecords.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsSortData.h"

namespace {

TXlsCellRange Rows(int first, int last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

// A workbook of sheets "Data", "Q1" and "Q2" with a global name over Q1!B2:C3 and a name local
// to Data over its A1.
struct TBook {
  TBook() {
    book.Get_Globals().EnsureRequiredRecords(true);
    book.InsertSheets(false, -1, 0, 3);
    const char16_t* names[] = {u"Data", u"Q1", u"Q2"};
    for (int32_t i = 0; i < 3; ++i) book.Get_Globals().SetSheetName(i, names[i]);
    AddName(u"Block", -1, u"Q1!$B$2:$C$3");
    AddName(u"Corner", 0, u"Data!$A$1");
  }
  TFormulaContext Context() {
    return TFormulaContext{&book.Get_Globals().Names, &book.Get_Globals().References};
  }
  void AddName(UStringView text, int32_t sheet, UStringView formula) {
    TFormulaConvertTextToInternal parser(Context(), sheet, true, UString(formula),
                                         TFormulaType::Name);
    parser.Parse();
    book.Get_Globals().Names.Add(TRecordPtr<TNameRecord>(
        new TNameRecord(BiffId::kName, std::make_unique<TParsedTokenList>(parser.GetTokens()), 0,
                        UString(text), u"", sheet, u"", u"", u"", u"", u"")));
  }
  UString NameText(UStringView text, int32_t sheet) {
    TNameRecordList& names = book.Get_Globals().Names;
    const int32_t at = names.GetNamePos(sheet, text);
    if (at < 0) return u"(none)";
    return TFormulaConvertInternalToText::AsString(names.Get_Item(at)->Get_FormulaData(), Context(),
                                                   false, -1, -1);
  }
  std::vector<UString> SheetNames() {
    std::vector<UString> out;
    for (int32_t i = 0; i < book.Get_Globals().Get_SheetCount(); ++i)
      out.push_back(book.Get_Globals().GetSheetName(i));
    return out;
  }

  TWorkbook book;
};

TEST(WorkbookRanges, ArgumentsAreCheckedBeforeAnythingChanges) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    int error;
  } cases[] = {
      {"copies past the last row",
       [&](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(0, 9), maxRow - 5, 0, 2, 0, 0, 2); }, 43},
      {"destination inside the copied rows",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, TXlsCellRange::Create(5, 0, 10, 0), 7, 0, 1, 0, 0, 2);
       },
       43},
      {"negative top", [](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(-1, 2), 5, 0, 1, 0, 0, 2); },
       43},
      {"columns past the last column",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, 0, 3), 0, 16383, 0, 1, 0, 3);
       },
       44},
      {"sheet outside", [](TWorkbook& b) { b.InsertAndCopyRange(3, Rows(0, 0), 1, 0, 1, 0, 0, 2); },
       34},
      {"a negative number of row copies",
       [](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(0, 0), 0, 0, -1, 0, 2, 2); }, 43},
      {"a negative number of column copies",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, 0, 0), 0, 0, 0, -2, 2, 3);
       },
       44},
      {"deleted rows upside down", [](TWorkbook& b) { b.DeleteRange(1, Rows(5, 2), 2, true); }, 43},
      {"columns of rows past the end of the sheet copied",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, INT32_MAX, 0), 0, 1, 0, 1, 2, 3);
       },
       43},
      {"rows past the end of the sheet moved",
       [](TWorkbook& b) { b.MoveRange(1, TXlsCellRange::Create(10, 0, INT32_MAX, 0), 0, 1); }, 45},
      {"deleted rows past the end of the sheet",
       [](TWorkbook& b) {
         b.DeleteRange(1, TXlsCellRange::Create(0, 0, INT32_MAX, TVzConsts::Get_Max_Columns()), 2,
                       true);
       },
       43},
      {"deleted rows from above the sheet",
       [](TWorkbook& b) { b.DeleteRange(1, Rows(-3, 1), 2, true); }, 43},
      {"deleted columns upside down",
       [&](TWorkbook& b) { b.DeleteRange(1, TXlsCellRange::Create(0, 3, maxRow, 1), 3, true); },
       44},
      {"deleted columns from left of the sheet",
       [&](TWorkbook& b) { b.DeleteRange(1, TXlsCellRange::Create(0, -2, maxRow, 1), 3, true); },
       44},
      {"move outside",
       [&](TWorkbook& b) { b.MoveRange(1, TXlsCellRange::Create(0, 0, 3, 0), maxRow - 1, 0); }, 45},
      {"move on a sheet outside", [](TWorkbook& b) { b.MoveRange(7, Rows(0, 0), 2, 0); }, 34},
      {"delete on a sheet outside", [](TWorkbook& b) { b.DeleteRange(-1, Rows(0, 0), 2, true); },
       34},
      {"sheets deleted past the count", [](TWorkbook& b) { b.DeleteSheets(4, 1); }, 34},
      {"copy of a sheet that is not there", [](TWorkbook& b) { b.InsertSheets(false, 3, 0, 1); },
       34},
      {"insertion past the end", [](TWorkbook& b) { b.InsertSheets(false, -1, 4, 1); }, 34},
      {"more sheets than a file can number",
       [](TWorkbook& b) { b.InsertSheets(false, -1, 0, INT32_MAX); }, 51},
      {"copies past the sheet limit", [](TWorkbook& b) { b.InsertSheets(true, 1, 0, 65529); }, 51},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    EXPECT_EQ(XlsErrorOf([&] { c.edit(b.book); }), c.error);
    EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$B$2:$C$3");
    EXPECT_EQ(b.book.Get_Sheets().Get_Count(), 3);
  }
  // A copy from another sheet or workbook (copy mode 2) may land inside its own rows.
  TBook b;
  b.book.InsertAndCopyRange(1, TXlsCellRange::Create(5, 0, 10, 0), 7, 0, 1, 0, 2, 4);
}

TEST(WorkbookRanges, NamesFollowTheCellsOfTheirSheetOnly) {
  TBook b;
  b.book.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 2, 0, 2, 2);  // two rows at the top of Q1
  EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$B$4:$C$5");
  EXPECT_EQ(b.NameText(u"Corner", 0), u"Data!$A$1") << "another sheet's cells did not move";
  b.book.DeleteRange(1, Rows(0, 0), 2, true);
  EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$B$3:$C$4");
  b.book.MoveRange(1, TXlsCellRange::Create(2, 1, 3, 2), 2, 4);
  EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$E$3:$F$4");
  // Insert mode 0 copies without shifting: the names stay.
  b.book.InsertAndCopyRange(1, Rows(0, 0), 10, 0, 1, 0, 0, 0);
  EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$E$3:$F$4");
}

TEST(WorkbookRanges, SheetsInsertedAndDeletedWithTheirNames) {
  TBook b;
  const TSheetGuid q2 = b.book.Get_Sheets().Get_Item(2)->Get_Guid();
  b.book.InsertSheets(false, -1, 0, 2);
  EXPECT_EQ(b.book.Get_Sheets().Get_Count(), 5);
  EXPECT_EQ(b.book.Get_Sheets().FindSheetID(q2), 4);
  EXPECT_EQ(b.SheetNames()[2], u"Data");
  EXPECT_EQ(b.NameText(u"Corner", 2), u"Data!$A$1") << "the local name moved with its sheet";

  // A copy of Data with its names, placed before it.
  b.book.InsertSheets(true, 2, 1, 1);
  ASSERT_EQ(b.book.Get_Sheets().Get_Count(), 6);
  EXPECT_EQ(b.NameText(u"Corner", 1), b.SheetNames()[1] + u"!$A$1");
  EXPECT_EQ(b.NameText(u"Corner", 3), u"Data!$A$1");

  struct TCase {
    int32_t Index, Count, Left;
  } cases[] = {{6, 1, 6}, {5, 9, 5}, {0, 2, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    b.book.DeleteSheets(c.Index, c.Count);
    EXPECT_EQ(b.book.Get_Sheets().Get_Count(), c.Left);
    EXPECT_EQ(b.book.Get_Globals().Get_SheetCount(), c.Left);
  }
  EXPECT_EQ(b.SheetNames(), (std::vector<UString>{b.SheetNames()[0], u"Data", u"Q1"}));
  EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$B$2:$C$3");

  // A sheet of another workbook belongs to this one once copied, and its local names, which
  // refer to it, come along naming the copy.
  TBook other;
  b.book.InsertSheets(true, 0, 0, 1, &other.book);
  ASSERT_EQ(b.book.Get_Sheets().Get_Count(), 4);
  EXPECT_EQ(b.book.Get_Globals().Get_SheetCount(), 4);
  EXPECT_EQ(&b.book.Get_Sheets().Get_Item(0)->Get_Globals(), &b.book.Get_Globals());
  EXPECT_EQ(b.NameText(u"Corner", 0), b.SheetNames()[0] + u"!$A$1");
  EXPECT_EQ(b.NameText(u"Corner", 2), u"Data!$A$1") << "this workbook's own name stays";
  EXPECT_EQ(other.NameText(u"Corner", 0), u"Data!$A$1") << "the source is untouched";
  EXPECT_EQ(other.book.Get_Sheets().Get_Count(), 3);
}

void SetFormula(TCellList& cells, int32_t row, int32_t col, UStringView text) {
  cells.SetFormula(row, col, cells.ParseFormula(row, col, text, false), 0);
}

UString FormulaText(const TCellList& cells, int32_t row, int32_t col) {
  const TParsedTokenList* tokens = cells.GetFormulaTokens(row, col);
  if (!tokens) return u"(no formula)";
  return u"=" + TFormulaConvertInternalToText::AsString(*tokens, cells.Get_FormulaContext(), false,
                                                        row, col);
}

TEST(WorkbookRanges, FormulasOfEverySheetFollowAnEdit) {
  TBook b;
  TCellList& data = *b.book.Get_Sheets().Get_Item(0)->Cells;
  TCellList& q1 = *b.book.Get_Sheets().Get_Item(1)->Cells;
  SetFormula(q1, 2, 1, u"B2*2");  // B3 reads B2 of its own sheet
  SetFormula(data, 0, 0, u"SUM(Q1!B2:B5)+Block");
  b.book.InsertAndCopyRange(1, Rows(0, 1), 0, 0, 1, 0, 2, 2);  // two rows at the top of Q1
  EXPECT_EQ(FormulaText(q1, 4, 1), u"=B4*2");
  EXPECT_EQ(FormulaText(data, 0, 0), u"=SUM('Q1'!B4:B7)+Block");
  b.book.DeleteRange(1, Rows(0, 0), 2, true);
  EXPECT_EQ(FormulaText(q1, 3, 1), u"=B3*2");
  EXPECT_EQ(FormulaText(data, 0, 0), u"=SUM('Q1'!B3:B6)+Block");
  b.book.MoveRange(1, TXlsCellRange::Create(2, 1, 3, 1), 2, 4);
  EXPECT_EQ(FormulaText(q1, 3, 4), u"=E3*2");
  EXPECT_EQ(FormulaText(data, 0, 0), u"=SUM('Q1'!B3:B6)+Block");
}

}  // namespace

namespace {

TXlsCellRange Cols(int first, int last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

// Data with an autofilter over B3:D10: its filter-database name, the filter's column count and
// the criteria of its first column.
void AddAutoFilter(TBook& b) {
  b.AddName(UString(1, TBuiltInNames::FilterDatabase), 0, u"Data!$B$3:$D$10");
  TSheet& data = *b.book.Get_Sheets().Get_Item(0);
  data.SortAndFilter.Add(TRecordPtr<TxBaseRecord>(
      RecordFromImage(RecordImage(TSortAndFilter::kAutoFilterInfo, {3, 0})).release()));
  data.SortAndFilter.Add(
      TRecordPtr<TxBaseRecord>(RecordFromImage(RecordImage(0x009E, TBytes(24, 0))).release()));
}

std::vector<int> FilterCells(TBook& b) {
  const TXlsCellRange r = b.book.Get_Sheets().Get_Item(0)->GetAutoFilterRange();
  if (r.IsNull()) return {};
  return {r.Top, r.Left, r.Bottom, r.Right};
}

TEST(WorkbookRanges, AnAutofilterFollowsEditsThatKeepItsHeaderAndColumns) {
  const int32_t lastCol = TVzConsts::Get_Max_Columns();
  // A criterion for the filter's third column (D), beside the fixture's one for its first (B).
  const auto criterionForD = [](TWorkbook& w) {
    TBytes data(24, 0);
    data[0] = 2;
    w.Get_Sheets().Get_Item(0)->SortAndFilter.Add(TRecordPtr<TxBaseRecord>(
        RecordFromImage(RecordImage(TSortAndFilter::kAutoFilter, data)).release()));
  };
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::vector<int> after;  // empty: the autofilter went (or, with `refused`, stayed as it was)
    bool refused = false;    // XLS error 26, nothing changed
    std::vector<int32_t> criteria = {0};  // the columns the criteria stand for, when it stays
  } cases[] = {
      {"two rows on top",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 2, 0, 2, 2); },
       {4, 1, 11, 3}},
      {"rows inside the data",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Rows(5, 5), 5, 0, 2, 0, 2, 2); },
       {2, 1, 11, 3}},
      {"data rows deleted",
       [](TWorkbook& w) { w.DeleteRange(0, Rows(5, 6), 2, true); },
       {2, 1, 7, 3}},
      {"the header row deleted", [](TWorkbook& w) { w.DeleteRange(0, Rows(1, 2), 2, true); }, {}},
      // Cells shifted through part of the header leave the filter where it was.
      {"the header cell of a column without criteria deleted",
       [](TWorkbook& w) { w.DeleteRange(0, TXlsCellRange::Create(2, 2, 2, 2), 2, true); },
       {2, 1, 9, 3}},
      // Its only criterion goes with its header cell (nothing says rows are filtered).
      {"the header cell of the column with criteria deleted",
       [](TWorkbook& w) { w.DeleteRange(0, TXlsCellRange::Create(2, 1, 2, 1), 2, true); },
       {2, 1, 9, 3},
       false,
       {}},
      {"a column inserted left of it",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 2, 3); },
       {2, 2, 9, 4}},
      {"a column inserted inside it",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Cols(2, 2), 0, 2, 0, 1, 2, 3); },
       {2, 1, 9, 4}},
      // Criteria keep standing for their columns, renumbered from the filter's first.
      {"a column inserted before a column with criteria",
       [&](TWorkbook& w) {
         criterionForD(w);
         w.InsertAndCopyRange(0, Cols(2, 2), 0, 2, 0, 1, 2, 3);
       },
       {2, 1, 9, 4},
       false,
       {0, 3}},
      {"a column deleted before a column with criteria",
       [&](TWorkbook& w) {
         criterionForD(w);
         w.DeleteRange(0, Cols(2, 2), 3, true);
       },
       {2, 1, 9, 2},
       false,
       {0, 1}},
      {"two columns inserted between columns with criteria",
       [&](TWorkbook& w) {
         criterionForD(w);
         w.InsertAndCopyRange(0, Cols(2, 2), 0, 2, 0, 2, 2, 3);
       },
       {2, 1, 9, 5},
       false,
       {0, 4}},
      {"the first column deleted with a criterion after it",
       [&](TWorkbook& w) {
         w.Get_Sheets().Get_Item(0)->SortAndFilter.RemoveAll(TSortAndFilter::kAutoFilter);
         criterionForD(w);
         w.DeleteRange(0, Cols(1, 1), 3, true);
       },
       {2, 1, 9, 2},
       false,
       {1}},
      {"one of its columns deleted",
       [](TWorkbook& w) { w.DeleteRange(0, Cols(3, 3), 3, true); },
       {2, 1, 9, 2}},
      {"the column with criteria deleted",
       [](TWorkbook& w) { w.DeleteRange(0, Cols(1, 1), 3, true); },
       {2, 1, 9, 2},
       false,
       {}},
      {"the column with criteria deleted while another has criteria: that one stays",
       [&](TWorkbook& w) {
         criterionForD(w);
         w.DeleteRange(0, Cols(1, 1), 3, true);
       },
       {2, 1, 9, 2},
       false,
       {1}},
      {"all its columns deleted", [](TWorkbook& w) { w.DeleteRange(0, Cols(0, 4), 3, true); }, {}},
      {"a column right of it deleted",
       [](TWorkbook& w) { w.DeleteRange(0, Cols(4, 4), 3, true); },
       {2, 1, 9, 3}},
      {"a column inserted in its header row only",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, TXlsCellRange::Create(2, 2, 2, 2), 2, 2, 0, 1, 2, 5);
       },
       {2, 1, 9, 3}},
      {"a column inserted before a column with criteria in its header row only",
       [&](TWorkbook& w) {
         criterionForD(w);
         w.InsertAndCopyRange(0, TXlsCellRange::Create(2, 2, 2, 2), 2, 2, 0, 1, 2, 5);
       },
       {2, 1, 9, 3},
       false,
       {0, 2}},
      {"cells of one header column shifted down",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, TXlsCellRange::Create(0, 1, 3, 1), 0, 1, 1, 0, 2, 4);
       },
       {2, 1, 9, 3}},
      {"cells right of it shifted down",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, TXlsCellRange::Create(0, 5, 3, lastCol), 0, 5, 1, 0, 2, 4);
       },
       {2, 1, 9, 3}},
      {"the whole filter moved",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(2, 1, 9, 3), 2, 5); },
       {2, 5, 9, 7}},
      // Cells moved from or onto part of its header leave it where it was.
      {"cells moved onto its header",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(0, 0, 0, 0), 2, 2); },
       {2, 1, 9, 3}},
      {"the header cell of the column with criteria moved away",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(2, 1, 2, 1), 20, 1); },
       {2, 1, 9, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    AddAutoFilter(b);
    const TSheet& data = *b.book.Get_Sheets().Get_Item(0);
    if (c.refused) {
      EXPECT_EQ(XlsErrorOf([&] { c.edit(b.book); }), 26);
      EXPECT_EQ(FilterCells(b), (std::vector<int>{2, 1, 9, 3}));
    } else {
      c.edit(b.book);
      EXPECT_EQ(FilterCells(b), c.after);
      // A filter that went takes its records with it; one that stays counts its columns.
      EXPECT_EQ(data.SortAndFilter.FilterColumnCount(),
                c.after.empty() ? -1 : c.after[3] - c.after[1] + 1);
      EXPECT_EQ(data.SortAndFilter.CriteriaColumns(),
                c.after.empty() ? std::vector<int32_t>{} : c.criteria);
    }
  }

  // The sort dialog's last keys are captions, not cells: edits go on. A SORTDATA record too
  // short to hold the range it sorts refuses them.
  TBook sorted;
  AddAutoFilter(sorted);
  TSortAndFilter& sort = sorted.book.Get_Sheets().Get_Item(0)->SortAndFilter;
  sort.Add(TRecordPtr<TxBaseRecord>(RecordFromImage(RecordImage(0x0090, TBytes(5, 0))).release()));
  sorted.book.InsertAndCopyRange(0, Rows(20, 20), 20, 0, 1, 0, 2, 2);
  EXPECT_GE(sort.IndexOf(0x0090), 0) << "the sort settings stay";
  sort.Add(TRecordPtr<TxBaseRecord>(RecordFromImage(RecordImage(0x0895, TBytes(30, 0))).release()));
  EXPECT_EQ(XlsErrorOf([&] { sorted.book.InsertAndCopyRange(0, Rows(20, 20), 20, 0, 1, 0, 2, 2); }),
            26);
}

}  // namespace

namespace {

// AUTOFILTER12 for the filter's column `entry`, naming the cells r1..r2, c1..c2 when `namesCells`.
TRecordPtr<TxBaseRecord> AutoFilter12(int entry, bool namesCells, int r1, int r2, int c1, int c2) {
  TBytes data = {0x7E, 0x08, static_cast<uint8_t>(namesCells ? 1 : 0), 0};
  for (int v : {r1, r2, c1, c2, entry}) data.insert(data.end(), {static_cast<uint8_t>(v), 0});
  data.insert(data.end(), 46, 0);
  return TRecordPtr<TxBaseRecord>(
      RecordFromImage(RecordImage(TSortAndFilter::kAutoFilter12, data)).release());
}

// The cells the first AUTOFILTER12 names: first row, last row, first column, last column.
std::vector<int> FilterCells12(TBook& b) {
  const TSortAndFilter& sort = b.book.Get_Sheets().Get_Item(0)->SortAndFilter;
  const int32_t at = sort.IndexOf(TSortAndFilter::kAutoFilter12);
  if (at < 0) return {};
  const TxBaseRecord& r = *sort.Get_Item(at);
  return {r.GetWord(4), r.GetWord(6), r.GetWord(8), r.GetWord(10)};
}

// The newer criteria of a filter's column name the header cell of that column: it follows the
// header, and the column is renumbered as the older criteria's are.
TEST(WorkbookRanges, NewerFilterCriteriaFollowTheirHeader) {
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::vector<int> after;  // empty: refused (XLS error 26), or the criteria went
    bool refused;
  } cases[] = {
      {"rows on top",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 2, 0, 2, 2); },
       {4, 4, 2, 2},
       false},
      {"a column left of the filter",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 2, 3); },
       {2, 2, 3, 3},
       false},
      {"the whole filter moved",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(2, 1, 9, 3), 20, 5); },
       {20, 20, 6, 6},
       false},
      {"a column inserted before its column",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Cols(2, 2), 0, 2, 0, 1, 2, 3); },
       {2, 2, 3, 3},
       false},
      {"its header cell moved away",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(2, 2, 2, 2), 20, 2); },
       {2, 2, 2, 2},
       false},
      {"cells moved onto its header cell",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(20, 2, 20, 2), 2, 2); },
       {2, 2, 2, 2},
       false},
      {"its column deleted, the older criteria staying",
       [](TWorkbook& w) { w.DeleteRange(0, Cols(2, 2), 3, true); },
       {},
       false},
      {"the header row deleted",
       [](TWorkbook& w) { w.DeleteRange(0, Rows(2, 2), 2, true); },
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    AddAutoFilter(b);
    TSortAndFilter& sort = b.book.Get_Sheets().Get_Item(0)->SortAndFilter;
    sort.Add(AutoFilter12(1, true, 2, 2, 2, 2));  // column C, header C3
    if (c.refused) {
      EXPECT_EQ(XlsErrorOf([&] { c.edit(b.book); }), 26);
      EXPECT_EQ(FilterCells12(b), (std::vector<int>{2, 2, 2, 2}));
      continue;
    }
    c.edit(b.book);
    EXPECT_EQ(FilterCells12(b), c.after);
    // The column counts from the filter's first, B (or wherever the filter went).
    if (!c.after.empty())
      EXPECT_EQ(sort.Get_Item(sort.IndexOf(TSortAndFilter::kAutoFilter12))->GetWord(12),
                c.after[2] - b.book.Get_Sheets().Get_Item(0)->GetAutoFilterRange().Left);
  }
  // Criteria that name no cells keep their bytes; one too short to hold its column refuses.
  TBook plain;
  AddAutoFilter(plain);
  TSortAndFilter& sort = plain.book.Get_Sheets().Get_Item(0)->SortAndFilter;
  sort.Add(AutoFilter12(0, false, 7, 7, 7, 7));
  plain.book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 2, 2);
  EXPECT_EQ(FilterCells12(plain), (std::vector<int>{7, 7, 7, 7}));
  sort.Add(TRecordPtr<TxBaseRecord>(
      RecordFromImage(RecordImage(TSortAndFilter::kAutoFilter12, TBytes(12, 0))).release()));
  EXPECT_EQ(XlsErrorOf([&] { plain.book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 2, 2); }),
            26);
}

// A custom view's USERSVIEWBEGIN, its panes frozen or split at x and y.
TRecordPtr<TxBaseRecord> ViewBegin(uint8_t id, bool frozen, double x, double y) {
  TBytes data(64, 0);
  data[0] = id;
  if (frozen) data[33] = 0x80;
  for (const auto& [at, value] : {std::pair{44, x}, {52, y}}) {
    const TBytes bytes = BitConverter::GetBytes(value);
    std::copy(bytes.begin(), bytes.end(), data.begin() + at);
  }
  auto record = TRecordPtr<TxBaseRecord>(new TxBaseRecord(TCustomViewList::kViewBegin, data));
  record->SetWord(60, static_cast<int32_t>(x));
  record->SetWord(62, static_cast<int32_t>(y));
  return record;
}

// The split column and row of the k-th view, then its right panes' first column and bottom
// panes' first row.
std::vector<double> ViewPanes(TBook& b, int k) {
  const TCustomViewList& views = b.book.Get_Sheets().Get_Item(0)->CustomViews;
  for (int32_t i = 0; i < views.Get_Count(); ++i) {
    const TxBaseRecord& r = *views.Get_Item(i);
    if (r.Id != TCustomViewList::kViewBegin || k-- > 0) continue;
    return {BitConverter::ToDouble(r.Data, 44), BitConverter::ToDouble(r.Data, 52),
            static_cast<double>(r.GetWord(60)), static_cast<double>(r.GetWord(62))};
  }
  return {};
}

// Each view's criteria, as the columns they stand for, and whether it says its rows are
// filtered: "1 2 filtered | 1 filtered".
std::string ViewCriteria(TBook& b) {
  const TCustomViewList& views = b.book.Get_Sheets().Get_Item(0)->CustomViews;
  std::string text;
  bool first = true;
  for (int32_t i = 0; i < views.Get_Count(); ++i) {
    const TxBaseRecord& r = *views.Get_Item(i);
    if (r.Id == TCustomViewList::kViewBegin) {
      if (!std::exchange(first, false)) text += "| ";
      if (r.GetCardinal(32) & 0x2000) text += "filtered ";
    }
    const int32_t column = TSortAndFilter::CriterionColumnOf(r);
    if (column >= 0) text += std::to_string(column) + " ";
  }
  return text;
}

// Custom views remember the sheet's frozen panes and filter: they follow the edits the sheet's
// own follow, their criteria renumbered as the sheet's are. A criterion whose header cell is
// deleted goes from its view (a view keeps no rows of its own to show again); a view left
// without criteria no longer says its rows are filtered.
TEST(WorkbookRanges, CustomViewsKeepTheirFrozenPanesAndFilterCriteria) {
  const std::vector<double> split = {1500, 300, 1500, 300};
  const char* const asRead = "filtered 1 2 | filtered 1 ";
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::vector<double> frozen;
    std::vector<int> criteriaCells;  // of the first view's AUTOFILTER12; empty: it went
    const char* criteria;
  } cases[] = {
      {"two rows on top",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 2, 0, 2, 2); },
       {1, 4, 1, 4},
       {4, 4, 2, 2},
       asRead},
      {"a row below the frozen ones",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Rows(5, 5), 5, 0, 1, 0, 2, 2); },
       {1, 2, 1, 2},
       {2, 2, 2, 2},
       asRead},
      {"the frozen rows deleted",
       [](TWorkbook& w) { w.DeleteRange(0, Rows(0, 1), 2, true); },
       {1, 0, 1, 0},
       {0, 0, 2, 2},
       asRead},
      {"the frozen column deleted",
       [](TWorkbook& w) { w.DeleteRange(0, Cols(0, 0), 3, true); },
       {0, 2, 0, 2},
       {2, 2, 1, 1},
       asRead},
      {"the filter moved whole",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(2, 1, 9, 3), 2, 5); },
       {1, 2, 1, 2},
       {2, 2, 6, 6},
       asRead},
      {"a column inserted before the view's criteria column",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Cols(2, 2), 0, 2, 0, 1, 2, 3); },
       {1, 2, 1, 2},
       {2, 2, 3, 3},
       "filtered 2 3 | filtered 2 "},
      {"the view's criteria column deleted",
       [](TWorkbook& w) { w.DeleteRange(0, Cols(2, 2), 3, true); },
       {1, 2, 1, 2},
       {},
       "filtered 1 | "},
      // Cells shifted or moved through part of the header leave the filter, and the header cell
      // the view's criteria name, where they were.
      {"a header cell inserted before the view's criteria column",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, TXlsCellRange::Create(2, 2, 2, 2), 2, 2, 0, 1, 2, 5);
       },
       {1, 2, 1, 2},
       {2, 2, 2, 2},
       asRead},
      {"the header cell of the view's criteria column moved away",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(2, 2, 2, 2), 20, 2); },
       {1, 2, 1, 2},
       {2, 2, 2, 2},
       asRead},
      {"the header cell of the view's criteria column deleted",
       [](TWorkbook& w) { w.DeleteRange(0, TXlsCellRange::Create(2, 2, 2, 2), 2, true); },
       {1, 2, 1, 2},
       {},
       "filtered 2 | "},
      {"the header cells of every criteria column deleted",
       [](TWorkbook& w) { w.DeleteRange(0, TXlsCellRange::Create(2, 2, 2, 3), 2, true); },
       {1, 2, 1, 2},
       {},
       "| "},
  };
  const auto criterion = [](int entry) {
    TBytes data(24, 0);
    data[0] = static_cast<uint8_t>(entry);
    return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter, data));
  };
  const auto filtered = [](TRecordPtr<TxBaseRecord> begin) {
    begin->SetCardinal(32, begin->GetCardinal(32) | 0x2000);
    return begin;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    AddAutoFilter(b);
    TCustomViewList& views = b.book.Get_Sheets().Get_Item(0)->CustomViews;
    views.Add(filtered(ViewBegin(1, true, 1, 2)));
    views.Add(AutoFilter12(1, true, 2, 2, 2, 2));  // column C, header C3
    views.Add(criterion(2));                       // column D
    views.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TCustomViewList::kViewEnd, {1, 0})));
    views.Add(filtered(ViewBegin(2, false, 1500, 300)));
    views.Add(criterion(1));
    views.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TCustomViewList::kViewEnd, {1, 0})));
    c.edit(b.book);
    EXPECT_EQ(ViewPanes(b, 0), c.frozen);
    EXPECT_EQ(ViewCriteria(b), c.criteria);
    const int32_t at = views.IndexOf(TSortAndFilter::kAutoFilter12);
    if (c.criteriaCells.empty()) {
      EXPECT_LT(at, 0) << "its header cell went";
    } else {
      ASSERT_GE(at, 0);
      const TxBaseRecord& criteria = *views.Get_Item(at);
      EXPECT_EQ((std::vector<int>{criteria.GetWord(4), criteria.GetWord(6), criteria.GetWord(8),
                                  criteria.GetWord(10)}),
                c.criteriaCells);
      // Its column counts from the filter's first, B (or wherever the filter went).
      EXPECT_EQ(criteria.GetWord(12),
                c.criteriaCells[2] - b.book.Get_Sheets().Get_Item(0)->GetAutoFilterRange().Left);
    }
    EXPECT_EQ(ViewPanes(b, 1), split) << "split panes are measured, not counted";
  }
}

}  // namespace

namespace {

TEST(WorkbookRanges, ObjectsOfOtherSheetsTiedToCellsRefuseEdits) {
  TBook b;
  b.AddName(u"Left", -1, u"Data!$A$1:$A$3");
  // Q2 holds a control linked to a cell by a formula: it could point at Data's cells and would
  // not follow them.
  b.book.Get_Sheets().Get_Item(2)->Drawing.Add(TRecordPtr<TxBaseRecord>(
      RecordFromImage(
          RecordImage(BiffId::kObj, {0x15, 0, 0x12, 0, 0x0B, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0,    0, 0,    0, 0x14, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
          .release()));
  const std::function<void()> edits[] = {
      [&] { b.book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 2, 2); },
      [&] { b.book.DeleteRange(0, Rows(0, 0), 2, true); },
      [&] { b.book.MoveRange(0, TXlsCellRange::Create(0, 0, 2, 0), 0, 3); },
  };
  for (const auto& edit : edits) {
    EXPECT_EQ(XlsErrorOf(edit), 26);
    EXPECT_EQ(b.NameText(u"Left", -1), u"Data!$A$1:$A$3") << "nothing changed";
  }
  // Copies that shift nothing, and edits of the sheet that holds the control itself, stay as
  // they were (its own drawing answers for itself).
  b.book.InsertAndCopyRange(0, Rows(0, 0), 5, 0, 1, 0, 0, 0);
  EXPECT_EQ(b.NameText(u"Left", -1), u"Data!$A$1:$A$3");
}

}  // namespace

namespace {

// A control on Q2 linked by a formula that cannot follow edits refuses only edits of the sheets
// it may name: the sheets of its 3-D references, or any sheet when its tokens cannot be read.
// Edits of the other sheets pass and leave it as it stands.
TEST(WorkbookRanges, ObjectFormulasThatCannotFollowRefuseOnlyEditsOfSheetsTheyName) {
  // A check box's OBJ whose linked cell is `tokens`.
  const auto linkedBox = [](const TBytes& tokens) {
    TBytes d = {0x15, 0, 0x12, 0, 0x0B, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto word = [&](size_t v) {
      d.push_back(static_cast<uint8_t>(v & 0xFF));
      d.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(0x14);
    word(8 + tokens.size());
    word(6 + tokens.size());  // the formula's size
    word(tokens.size());
    d.insert(d.end(), 4, 0);
    d.insert(d.end(), tokens.begin(), tokens.end());
    d.insert(d.end(), 4, 0);  // the end of the sub-records
    return RecordImage(BiffId::kObj, d);
  };
  // A cell offset from the control's (a relative reference read for it: it cannot follow).
  const TBytes offset = {0x2C, 1, 0, 1, 0xC0};
  const struct {
    const char* what;
    std::function<TBytes(TBook&)> tokens;
    bool refusesData, refusesQ1;
  } cases[] = {
      {"its own sheet's cells only", [&](TBook&) { return offset; }, false, false},
      {"a cell of Q1 beside them",
       [&](TBook& b) {
         TFormulaConvertTextToInternal parser(b.Context(), 2, false, u"=Q1!$A$1");
         parser.Parse();
         TBytes t = TFormulaConvertInternalToBiff8::GetTokenData(parser.GetTokens());
         t.insert(t.end(), offset.begin(), offset.end());
         t.push_back(0x03);  // added
         return t;
       },
       false, true},
      {"tokens that do not read",
       [](TBook&) {
         return TBytes{0xFF, 1, 2};
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    const TBytes image = linkedBox(c.tokens(b));
    TSheetObjectRecords& drawing = b.book.Get_Sheets().Get_Item(2)->Drawing;
    drawing.Add(TRecordPtr<TxBaseRecord>(RecordFromImage(image).release()));
    // Rows inserted above the names' cells: of Data, then of Q1.
    const int32_t dataError =
        XlsErrorOf([&] { b.book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2); });
    EXPECT_EQ(dataError, c.refusesData ? 26 : -1);
    EXPECT_EQ(b.NameText(u"Corner", 0), c.refusesData ? u"Data!$A$1" : u"Data!$A$2");
    const int32_t q1Error = XlsErrorOf([&] { b.book.DeleteRange(1, Rows(0, 0), 2, true); });
    EXPECT_EQ(q1Error, c.refusesQ1 ? 26 : -1);
    EXPECT_EQ(b.NameText(u"Block", -1), c.refusesQ1 ? u"'Q1'!$B$2:$C$3" : u"'Q1'!$B$1:$C$2");
    // The control's formula stays as it stands whatever passed.
    EXPECT_EQ(RecordImage(BiffId::kObj, drawing.Get_Item(0)->Data), image);
  }
}

// A union of cells in a control's formula comes as a memory token holding the size of the
// references after it; those keep their sizes when arranged, so the formula follows edits of the
// sheet it names as any reference does.
TEST(WorkbookRanges, ObjectFormulasWithAUnionFollowEdits) {
  const auto linkedBox = [](const TBytes& tokens) {
    TBytes d = {0x15, 0, 0x12, 0, 0x0B, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto word = [&](size_t v) {
      d.push_back(static_cast<uint8_t>(v & 0xFF));
      d.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(0x14);
    word(8 + tokens.size());
    word(6 + tokens.size());
    word(tokens.size());
    d.insert(d.end(), 4, 0);
    d.insert(d.end(), tokens.begin(), tokens.end());
    d.insert(d.end(), 4, 0);
    return RecordImage(BiffId::kObj, d);
  };
  // (first,second) as a memory function over two 3-D references and the union of them.
  const auto unionOf = [](TBook& b, const char16_t* first, const char16_t* second) {
    TBytes t = {ptg::MemFunc, 15, 0};
    for (const char16_t* ref : {first, second}) {
      TFormulaConvertTextToInternal parser(b.Context(), 2, false, UString(ref));
      parser.Parse();
      const TBytes one = TFormulaConvertInternalToBiff8::GetTokenData(parser.GetTokens());
      t.insert(t.end(), one.begin(), one.end());
    }
    t.push_back(ptg::Union);
    t.push_back(ptg::Paren);
    return t;
  };
  const struct {
    const char* what;
    std::function<void(TBook&)> edit;
    const char16_t *first, *second;  // the references afterwards; null: deleted
  } cases[] = {
      {"a row inserted above both",
       [](TBook& b) { b.book.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 0, 2); }, u"=Q1!$A$2",
       u"=Q1!$B$3"},
      {"the first one's row deleted", [](TBook& b) { b.book.DeleteRange(1, Rows(0, 0), 2, true); },
       nullptr, u"=Q1!$B$1"},
      {"an edit of another sheet", [](TBook& b) { b.book.DeleteRange(0, Rows(0, 0), 2, true); },
       u"=Q1!$A$1", u"=Q1!$B$2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    TSheetObjectRecords& drawing = b.book.Get_Sheets().Get_Item(2)->Drawing;
    drawing.Add(TRecordPtr<TxBaseRecord>(
        RecordFromImage(linkedBox(unionOf(b, u"=Q1!$A$1", u"=Q1!$B$2"))).release()));
    ASSERT_EQ(XlsErrorOf([&] { c.edit(b); }), -1);
    TBytes expected = unionOf(b, c.first ? c.first : u"=Q1!$A$1", c.second);
    if (!c.first) expected[3] += ptg::RefErr3d - ptg::Ref3d;  // the first one as its error form
    EXPECT_EQ(RecordImage(BiffId::kObj, drawing.Get_Item(0)->Data), linkedBox(expected));
  }
}

// Formulas of drawings and charts that carry data after their tokens follow edits of the sheet
// they name: an array constant's values stay as they are, and a memory area's cell list is made
// again from the references it covers, the words counting the formula's bytes changing with it.
TEST(WorkbookRanges, ObjectFormulasWithDataAfterTheirTokensFollowEdits) {
  const auto word = [](TBytes& d, size_t v) {
    d.push_back(static_cast<uint8_t>(v & 0xFF));
    d.push_back(static_cast<uint8_t>(v >> 8));
  };
  // The tokens of a 3-D reference to Q1; null: its error form (coordinates cleared).
  const auto ref = [](TBook& b, const char16_t* text, const char16_t* stand) {
    TFormulaConvertTextToInternal parser(b.Context(), 2, false, UString(text ? text : stand));
    parser.Parse();
    TBytes t = TFormulaConvertInternalToBiff8::GetTokenData(parser.GetTokens());
    if (!text) {
      t[0] = static_cast<uint8_t>(t[0] + (ptg::RefErr3d - ptg::Ref3d));
      std::fill(t.begin() + 3, t.end(), 0);
    }
    return t;
  };
  struct TRect {
    int r1, r2, c1, c2;
  };
  // (first,second) as a memory area: its tokens, then its cell list.
  const auto memArea = [&](TBook& b, const char16_t* first, const char16_t* second,
                           const std::vector<TRect>& rects) {
    const TBytes a = ref(b, first, u"=Q1!$A$1:$A$2"), c = ref(b, second, u"=Q1!$C$3:$D$4");
    TBytes t = {0x26, 0, 0, 0, 0};
    word(t, a.size() + c.size() + 1);
    t.insert(t.end(), a.begin(), a.end());
    t.insert(t.end(), c.begin(), c.end());
    t.push_back(ptg::Union);
    TBytes extra;
    word(extra, rects.size());
    for (const TRect& r : rects)
      for (int v : {r.r1, r.r2, r.c1, r.c2}) word(extra, static_cast<size_t>(v));
    return std::make_pair(t, extra);
  };
  // A list box filled from the formula: its list data runs to the record's end.
  const auto listBox = [&](const std::pair<TBytes, TBytes>& f) {
    TBytes d = {0x15, 0, 0x12, 0, 0x12, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    word(d, 0x13);
    word(d, 0x1FEE);
    word(d, 6 + f.first.size() + f.second.size());
    word(d, f.first.size());
    d.insert(d.end(), 4, 0);
    d.insert(d.end(), f.first.begin(), f.first.end());
    d.insert(d.end(), f.second.begin(), f.second.end());
    d.insert(d.end(), {3, 0, 1, 0, 0, 0, 0, 0});  // lines, selection, flags, edit box
    return RecordImage(BiffId::kObj, d);
  };
  // A chart series' values: the formula ends the record.
  const auto brai = [&](const std::pair<TBytes, TBytes>& f) {
    TBytes d = {1, 2, 0, 0, 0, 0};
    word(d, f.first.size());
    d.insert(d.end(), f.first.begin(), f.first.end());
    d.insert(d.end(), f.second.begin(), f.second.end());
    return RecordImage(BiffId::kBrai, d);
  };
  // {7} beside a cell.
  const auto arrayBeside = [&](TBook& b, const char16_t* cell) {
    TBytes t = {0x60, 0, 0, 0, 0, 0, 0, 0};
    const TBytes r = ref(b, cell, u"=Q1!$B$2");
    t.insert(t.end(), r.begin(), r.end());
    t.push_back(ptg::Union);
    return std::make_pair(t, TBytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x1C, 0x40});
  };
  const struct {
    const char* what;
    std::function<void(TBook&)> edit;
    const char16_t *first, *second;  // the memory areas' references afterwards; null: deleted
    std::vector<TRect> rects;
    const char16_t* cell;  // the array's neighbour afterwards
  } cases[] = {
      {"a row inserted above",
       [](TBook& b) { b.book.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 0, 2); },
       u"=Q1!$A$2:$A$3",
       u"=Q1!$C$4:$D$5",
       {{1, 2, 0, 0}, {3, 4, 2, 3}},
       u"=Q1!$B$3"},
      {"the first one's rows deleted",
       [](TBook& b) { b.book.DeleteRange(1, Rows(0, 1), 2, true); },
       nullptr,
       u"=Q1!$C$1:$D$2",
       {{0, 1, 2, 3}},
       nullptr},
      {"a column inserted before",
       [](TBook& b) { b.book.InsertAndCopyRange(1, Cols(0, 0), 0, 0, 0, 1, 0, 3); },
       u"=Q1!$B$1:$B$2",
       u"=Q1!$D$3:$E$4",
       {{0, 1, 1, 1}, {2, 3, 3, 4}},
       u"=Q1!$C$2"},
      {"a column between them deleted",
       [](TBook& b) { b.book.DeleteRange(1, Cols(1, 1), 3, true); },
       u"=Q1!$A$1:$A$2",
       u"=Q1!$B$3:$C$4",
       {{0, 1, 0, 0}, {2, 3, 1, 2}},
       nullptr},
      // The stored list stays as it is, odd as it may be, while its references do.
      {"an edit of another sheet",
       [](TBook& b) { b.book.DeleteRange(0, Rows(0, 0), 2, true); },
       u"=Q1!$A$1:$A$2",
       u"=Q1!$C$3:$D$4",
       {{9, 9, 9, 9}},
       u"=Q1!$B$2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    const std::vector<TRect> stored = c.rects.size() == 1 && c.rects[0].r1 == 9
                                          ? c.rects
                                          : std::vector<TRect>{{0, 1, 0, 0}, {2, 3, 2, 3}};
    const auto before = memArea(b, u"=Q1!$A$1:$A$2", u"=Q1!$C$3:$D$4", stored);
    TSheetObjectRecords& drawing = b.book.Get_Sheets().Get_Item(2)->Drawing;
    for (const TBytes& image : {listBox(before), brai(arrayBeside(b, u"=Q1!$B$2")), brai(before)})
      drawing.Add(TRecordPtr<TxBaseRecord>(RecordFromImage(image).release()));
    ASSERT_EQ(XlsErrorOf([&] { c.edit(b); }), -1);
    const auto after = memArea(b, c.first, c.second, c.rects);
    EXPECT_EQ(RecordImage(BiffId::kObj, drawing.Get_Item(0)->Data), listBox(after));
    EXPECT_EQ(RecordImage(BiffId::kBrai, drawing.Get_Item(1)->Data), brai(arrayBeside(b, c.cell)));
    EXPECT_EQ(RecordImage(BiffId::kBrai, drawing.Get_Item(2)->Data), brai(after));
  }
}

// An XLS pivot view on Q1 at B3:D8 (headers from row 3, data from row 5 and column C) showing a
// cache that reads Data!A1:C10; a second cache reads cells of another workbook.
struct TPivotBook : TBook {
  static constexpr uint16_t kSxView = 0x00B0, kSxVs = 0x00E3, kDConRef = 0x0051;
  TPivotBook() {
    TBytes view(44, 0);
    for (const auto& [at, value] :
         {std::pair{0, 2}, {2, 7}, {4, 1}, {6, 3}, {8, 2}, {10, 4}, {12, 2}})
      view[static_cast<size_t>(at)] = static_cast<uint8_t>(value);
    Q1().PivotViews.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(kSxView, view)));
    auto& records = book.Get_Globals().PivotAndConsolidation;
    records.Add(new TKeptRecord(kSxVs, {1, 0}));
    records.Add(new TKeptRecord(kDConRef, SourceRef(0, 9, 0, 2,
                                                    u"\x02"
                                                    u"Data")));
    records.Add(new TKeptRecord(kSxVs, {1, 0}));
    records.Add(new TKeptRecord(kDConRef, SourceRef(0, 9, 0, 2, u"\x01[Other.xls]Data")));
  }
  // A DCONREF: the cells, the file text (8-bit characters) and the two bytes after it.
  static TBytes SourceRef(int top, int bottom, int left, int right, UStringView file) {
    TBytes d = {static_cast<uint8_t>(top),
                static_cast<uint8_t>(top >> 8),
                static_cast<uint8_t>(bottom),
                static_cast<uint8_t>(bottom >> 8),
                static_cast<uint8_t>(left),
                static_cast<uint8_t>(right),
                static_cast<uint8_t>(file.size()),
                0,
                0};
    for (const char16_t c : file) d.push_back(static_cast<uint8_t>(c));
    d.push_back(0xAB);
    d.push_back(0xCD);
    return d;
  }
  TSheet& Q1() { return *book.Get_Sheets().Get_Item(1); }
  // First and last row, first and last column, header row, data row and data column.
  std::vector<int> View() {
    const TxBaseRecord& r = *Q1().PivotViews.Get_Item(0);
    std::vector<int> out;
    for (int at = 0; at <= 12; at += 2) out.push_back(r.GetWord(at));
    return out;
  }
  TBytes Source(int k) {
    return static_cast<TxBaseRecord*>(book.Get_Globals().PivotAndConsolidation.Get_Item(2 * k + 1))
        ->Data;
  }
};

TEST(WorkbookRanges, XlsPivotViewsAndTheirCachesSourcesFollowEdits) {
  const std::vector<int> view = {2, 7, 1, 3, 2, 4, 2};
  const TBytes source = TPivotBook::SourceRef(0, 9, 0, 2,
                                              u"\x02"
                                              u"Data");
  const TBytes elsewhere = TPivotBook::SourceRef(0, 9, 0, 2, u"\x01[Other.xls]Data");
  const TXlsCellRange allCols = TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), 0);
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::vector<int> view;  // empty: refused with `error`, nothing changed; without one, gone
    TBytes source;
    int error;
  } cases[] = {
      {"rows inserted above the source",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 2, 2); }, view,
       TPivotBook::SourceRef(2, 11, 0, 2,
                             u"\x02"
                             u"Data"),
       0},
      {"rows inserted inside the source",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Rows(4, 4), 4, 0, 1, 0, 2, 2); }, view,
       TPivotBook::SourceRef(0, 10, 0, 2,
                             u"\x02"
                             u"Data"),
       0},
      {"the source's first column deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, allCols, 3, true); }, view,
       TPivotBook::SourceRef(0, 9, 0, 1,
                             u"\x02"
                             u"Data"),
       0},
      {"the source moved",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(0, 0, 9, 2), 0, 4); }, view,
       TPivotBook::SourceRef(0, 9, 4, 6,
                             u"\x02"
                             u"Data"),
       0},
      {"a row inserted above the view",
       [](TWorkbook& w) { w.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 2, 2); },
       {3, 8, 1, 3, 3, 5, 2},
       source,
       0},
      {"a column inserted left of it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(1, allCols, 0, 0, 0, 1, 2, 3); },
       {2, 7, 2, 4, 2, 4, 3},
       source,
       0},
      {"rows deleted above it",
       [](TWorkbook& w) { w.DeleteRange(1, Rows(0, 1), 2, true); },
       {0, 5, 1, 3, 0, 2, 2},
       source,
       0},
      {"the view moved",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(2, 1, 7, 3), 9, 5); },
       {9, 14, 5, 7, 9, 11, 6},
       source,
       0},
      {"cells shifted below it only",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(8, 0, 8, 5), 8, 0, 1, 0, 2, 2);
       },
       view, source, 0},
      // Lines inside it take its header and data lines after them along.
      {"a row inserted at its first data row",
       [](TWorkbook& w) { w.InsertAndCopyRange(1, Rows(4, 4), 4, 0, 1, 0, 2, 2); },
       {2, 8, 1, 3, 2, 5, 2},
       source,
       0},
      {"a column inserted inside it",
       [&](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(0, 2, TVzConsts::Get_Max_Rows(), 2), 0, 2, 0,
                              1, 2, 3);
       },
       {2, 7, 1, 4, 2, 4, 3},
       source,
       0},
      {"a row of it above its data deleted",
       [](TWorkbook& w) { w.DeleteRange(1, Rows(3, 3), 2, true); },
       {2, 6, 1, 3, 2, 3, 2},
       source,
       0},
      {"its header rows deleted with a row above it",
       [](TWorkbook& w) { w.DeleteRange(1, Rows(1, 3), 2, true); },
       {1, 4, 1, 3, 1, 1, 2},
       source,
       0},
      // Cells shifted or moved through part of it leave it where it is.
      {"cells shifted down under part of it",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(0, 1, 0, 2), 0, 1, 1, 0, 2, 4);
       },
       view, source, 0},
      {"part of it moved away",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(2, 1, 7, 1), 20, 6); }, view, source,
       0},
      {"moved cells landing on part of it",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(0, 0, 0, 0), 3, 2); }, view, source,
       0},
      // Its cells all gone, it goes with its records.
      {"every row of it deleted",
       [](TWorkbook& w) { w.DeleteRange(1, Rows(1, 8), 2, true); },
       {},
       source,
       0},
      {"moved cells landing on all of it",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(20, 0, 30, 5), 0, 0); },
       {},
       source,
       0},
      {"a copy written over part of it",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, 0, 0), 4, 2, 1, 0, 0, 0);
       },
       view, source, 0},
      {"a copy written over all of it",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(20, 0, 30, 5), 0, 0, 1, 0, 0, 0);
       },
       {},
       source,
       0},
      // The cache reads nothing then, as a reference to the cells would say #REF!.
      {"every row of the source deleted",
       [](TWorkbook& w) { w.DeleteRange(0, Rows(0, 9), 2, true); }, view,
       TXlsPivotSources::SourceNameData(u"PivotSource"), 0},
      {"the source pushed past the rows its record holds",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 65530, 0, 2, 2); },
       {},
       source,
       49},
      {"the view pushed past the columns its record holds",
       [&](TWorkbook& w) { w.InsertAndCopyRange(1, allCols, 0, 0, 0, 253, 2, 3); },
       {},
       source,
       50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPivotBook b;
    if (c.error != 0) {
      const UString block = b.NameText(u"Block", -1), corner = b.NameText(u"Corner", 0);
      EXPECT_EQ(XlsErrorOf([&] { c.edit(b.book); }), c.error);
      EXPECT_EQ(b.View(), view);
      EXPECT_EQ(b.NameText(u"Block", -1), block) << "nothing changed";
      EXPECT_EQ(b.NameText(u"Corner", 0), corner) << "nothing changed";
    } else {
      c.edit(b.book);
      if (c.view.empty())
        EXPECT_TRUE(b.Q1().PivotViews.IsEmpty());
      else
        EXPECT_EQ(b.View(), c.view);
    }
    EXPECT_EQ(b.Source(0), c.source);
    EXPECT_EQ(b.Source(1), elsewhere) << "another workbook's cells stay";
  }
}

TEST(WorkbookRanges, EachRangeAnXlsCacheConsolidatesFollowsAndOneWhoseCellsGoIsLost) {
  // A second cache (multiple consolidation ranges) reads Data!A1:C10 and Data!E1:F5.
  TPivotBook b;
  auto& records = b.book.Get_Globals().PivotAndConsolidation;
  records.Add(new TKeptRecord(TPivotBook::kSxVs, {4, 0}));
  records.Add(new TKeptRecord(0x00D0, {2, 0, 0, 0, 0, 0}));  // SXTBL: two ranges
  for (const auto& [left, right] : {std::pair{0, 2}, std::pair{4, 5}})
    records.Add(new TKeptRecord(TPivotBook::kDConRef, TPivotBook::SourceRef(0, 9, left, right,
                                                                            u"\x02"
                                                                            u"Data")));
  const auto range = [&](int k) {
    return static_cast<TxBaseRecord*>(records.Get_Item(6 + k))->Data;
  };
  const TXlsCellRange colB = TXlsCellRange::Create(0, 1, TVzConsts::Get_Max_Rows(), 1);
  b.book.InsertAndCopyRange(0, colB, 0, 1, 0, 1, 2, 3);
  EXPECT_EQ(range(0), TPivotBook::SourceRef(0, 9, 0, 3,
                                            u"\x02"
                                            u"Data"));
  EXPECT_EQ(range(1), TPivotBook::SourceRef(0, 9, 5, 6,
                                            u"\x02"
                                            u"Data"));
  EXPECT_EQ(b.Source(0), TPivotBook::SourceRef(0, 9, 0, 3,
                                               u"\x02"
                                               u"Data"));

  // Deleting F:G takes the second range's cells: it alone reads nothing, under a name of its
  // own; the other ranges keep theirs.
  b.book.DeleteRange(0, TXlsCellRange::Create(0, 5, TVzConsts::Get_Max_Rows(), 6), 3, true);
  EXPECT_EQ(range(0), TPivotBook::SourceRef(0, 9, 0, 3,
                                            u"\x02"
                                            u"Data"));
  const auto* lost = static_cast<TxBaseRecord*>(records.Get_Item(7));
  EXPECT_EQ(lost->Id, 0x0052);
  EXPECT_EQ(lost->Data, TXlsPivotSources::SourceNameData(u"PivotSource"));
  EXPECT_EQ(b.NameText(u"PivotSource", -1), u"#REF!");
  EXPECT_EQ(b.View(), (std::vector<int>{2, 7, 1, 3, 2, 4, 2})) << "the views show what they showed";

  // The first cache's range goes too: a second name, free of the first.
  b.book.DeleteRange(0, TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), 3), 3, true);
  EXPECT_EQ(b.Source(0), TXlsPivotSources::SourceNameData(u"PivotSource2"));
  EXPECT_EQ(range(0), TXlsPivotSources::SourceNameData(u"PivotSource3"));
  EXPECT_EQ(b.NameText(u"PivotSource2", -1), u"#REF!");
  EXPECT_EQ(b.Source(1), TPivotBook::SourceRef(0, 9, 0, 2, u"\x01[Other.xls]Data"));
}

TEST(WorkbookRanges, XlsPivotCacheSourcesFollowTheirSheetsNameAndRefuseWhenUnread) {
  TPivotBook b;
  b.book.Get_Globals().SetSheetName(0, u"Sales 2026");
  EXPECT_EQ(b.Source(0), TPivotBook::SourceRef(0, 9, 0, 2, u"\x02Sales 2026"));
  b.book.Get_Globals().SetSheetName(1, u"Report");
  EXPECT_EQ(b.Source(0), TPivotBook::SourceRef(0, 9, 0, 2, u"\x02Sales 2026"));
  EXPECT_EQ(b.Source(1), TPivotBook::SourceRef(0, 9, 0, 2, u"\x01[Other.xls]Data"));

  // A source whose text runs past its record could read any sheet's cells: edits of every
  // sheet are refused, and renames leave it as it is.
  auto& records = b.book.Get_Globals().PivotAndConsolidation;
  records.Add(new TKeptRecord(TPivotBook::kDConRef, {0, 0, 9, 0, 0, 2, 40, 0, 0, 2}));
  for (int32_t sheet : {0, 2}) {
    EXPECT_EQ(XlsErrorOf([&] { b.book.InsertAndCopyRange(sheet, Rows(0, 0), 0, 0, 1, 0, 2, 2); }),
              26);
  }
  EXPECT_EQ(b.NameText(u"Block", -1), u"Report!$B$2:$C$3");
  b.book.Get_Globals().SetSheetName(0, u"Data");
  EXPECT_EQ(b.Source(0), TPivotBook::SourceRef(0, 9, 0, 2,
                                               u"\x02"
                                               u"Data"));
}

}  // namespace

namespace {

// Q1 holds an XLS query table filling B2:D6 (its cells are the sheet's name "ExternalData_1")
// and label ranges: row labels A2:A6, column labels B1:D1.
struct TQueryBook : TBook {
  TQueryBook() {
    AddName(u"ExternalData_1", 1, u"Q1!$B$2:$D$6");
    TBytes qsi(10, 0);
    for (const uint8_t b : {14, 0, 0}) qsi.push_back(b);
    for (const char c : std::string("ExternalData_1")) qsi.push_back(static_cast<uint8_t>(c));
    Q1().QueryTables.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TQueryTableList::kQsi, qsi)));
    Q1().LabelRanges.reset(new TxBaseRecord(0x015F, Labels({{1, 5, 0, 0}}, {{0, 0, 1, 3}})));
  }
  // LABELRANGES of row-label and column-label ranges, each as first and last row, first and last
  // column.
  static TBytes Labels(const std::vector<std::vector<int>>& rows,
                       const std::vector<std::vector<int>>& cols) {
    TBytes d;
    for (const auto* list : {&rows, &cols}) {
      d.push_back(static_cast<uint8_t>(list->size()));
      d.push_back(0);
      for (const auto& r : *list) {
        for (const int v : r) {
          d.push_back(static_cast<uint8_t>(v));
          d.push_back(static_cast<uint8_t>(v >> 8));
        }
      }
    }
    return d;
  }
  TSheet& Q1() { return *book.Get_Sheets().Get_Item(1); }
  UString Cells() { return NameText(u"ExternalData_1", 1); }
};

TEST(WorkbookRanges, XlsQueryTablesAndLabelRangesFollowEdits) {
  const TXlsCellRange colA = TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), 0);
  const TXlsCellRange colC = TXlsCellRange::Create(0, 2, TVzConsts::Get_Max_Rows(), 2);
  const TBytes labels = TQueryBook::Labels({{1, 5, 0, 0}}, {{0, 0, 1, 3}});
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    const char16_t* cells;  // null: refused (XLS error 26), nothing changed
    TBytes labels;          // empty: the label ranges split as range lists do, not checked here
  } cases[] = {
      {"rows inserted above",
       [](TWorkbook& w) { w.InsertAndCopyRange(1, Rows(0, 1), 0, 0, 1, 0, 2, 2); },
       u"'Q1'!$B$4:$D$8", TQueryBook::Labels({{3, 7, 0, 0}}, {{2, 2, 1, 3}})},
      {"rows deleted inside", [](TWorkbook& w) { w.DeleteRange(1, Rows(2, 3), 2, true); },
       u"'Q1'!$B$2:$D$4", TQueryBook::Labels({{1, 3, 0, 0}}, {{0, 0, 1, 3}})},
      {"a column inserted left of it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(1, colA, 0, 0, 0, 1, 2, 3); }, u"'Q1'!$C$2:$E$6",
       TQueryBook::Labels({{1, 5, 1, 1}}, {{0, 0, 2, 4}})},
      {"the row labels' column deleted", [&](TWorkbook& w) { w.DeleteRange(1, colA, 3, true); },
       u"'Q1'!$A$2:$C$6", TQueryBook::Labels({}, {{0, 0, 0, 2}})},
      {"cells moved", [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(0, 0, 5, 3), 9, 4); },
       u"'Q1'!$F$11:$H$15", TQueryBook::Labels({{10, 14, 4, 4}}, {{9, 9, 5, 7}})},
      {"columns shifted in rows below it",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(8, 2, 9, 2), 8, 2, 0, 1, 2, 5);
       },
       u"'Q1'!$B$2:$D$6", labels},
      {"columns shifted in rows round it",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, 10, 0), 0, 0, 0, 1, 2, 5);
       },
       u"'Q1'!$C$2:$E$6", TQueryBook::Labels({{1, 5, 1, 1}}, {{0, 0, 2, 4}})},
      {"rows inserted across its columns",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(2, 1, 2, 3), 2, 1, 1, 0, 2, 4);
       },
       u"'Q1'!$B$2:$D$7", labels},
      {"columns shifted in some of its rows",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(2, 0, 3, 0), 2, 0, 0, 1, 2, 5);
       },
       u"'Q1'!$B$2:$D$6",
       {}},
      {"columns deleted in some of its rows",
       [](TWorkbook& w) { w.DeleteRange(1, TXlsCellRange::Create(2, 0, 3, 0), 3, true); },
       u"'Q1'!$B$2:$D$6",
       {}},
      {"rows inserted in some of its columns",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(2, 0, 2, 2), 2, 0, 1, 0, 2, 4);
       },
       u"'Q1'!$B$2:$D$6",
       {}},
      {"rows deleted in some of its columns",
       [](TWorkbook& w) { w.DeleteRange(1, TXlsCellRange::Create(2, 3, 2, 5), 2, true); },
       u"'Q1'!$B$2:$D$6",
       {}},
      {"part of it moved",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(0, 0, 3, 3), 9, 4); },
       u"'Q1'!$B$2:$D$6",
       {}},
      // The query table goes with its name (XlsQueryTableGoesWithAllItsCells).
      {"cells moved over all of it",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(10, 0, 16, 5), 0, 0); },
       u"(none)",
       {}},
      // Without field records nothing but its name ties the query table to its columns.
      {"a column inserted inside it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(1, colC, 0, 2, 0, 1, 2, 3); }, u"'Q1'!$B$2:$E$6",
       TQueryBook::Labels({{1, 5, 0, 0}}, {{0, 0, 1, 4}})},
      {"a column of it deleted", [&](TWorkbook& w) { w.DeleteRange(1, colC, 3, true); },
       u"'Q1'!$B$2:$C$6", TQueryBook::Labels({{1, 5, 0, 0}}, {{0, 0, 1, 2}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TQueryBook b;
    if (!c.cells) {
      EXPECT_EQ(XlsErrorOf([&] { c.edit(b.book); }), 26);
      EXPECT_EQ(b.Cells(), u"'Q1'!$B$2:$D$6");
    } else {
      EXPECT_EQ(XlsErrorOf([&] { c.edit(b.book); }), -1);
      EXPECT_EQ(b.Cells(), c.cells);
    }
    if (!c.labels.empty()) EXPECT_EQ(b.Q1().LabelRanges->Data, c.labels);
  }

  // Field records that do not read (here a lone QSIR or QSIF of filler bytes) cannot follow
  // columns: columns inserted or deleted among its cells are refused, around them they follow,
  // and through part of its rows the query table keeps its place.
  for (const uint16_t field : {0x0806, 0x0807}) {
    TQueryBook fields;
    fields.Q1().QueryTables.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(field, TBytes(16, 7))));
    EXPECT_EQ(XlsErrorOf([&] { fields.book.InsertAndCopyRange(1, colC, 0, 2, 0, 1, 2, 3); }), 26);
    EXPECT_EQ(XlsErrorOf([&] { fields.book.DeleteRange(1, colC, 3, true); }), 26);
    EXPECT_EQ(fields.Cells(), u"'Q1'!$B$2:$D$6");
    fields.book.InsertAndCopyRange(1, TXlsCellRange::Create(2, 2, 3, 2), 2, 2, 0, 1, 2, 5);
    EXPECT_EQ(fields.Cells(), u"'Q1'!$B$2:$D$6");
    fields.book.InsertAndCopyRange(1, colA, 0, 0, 0, 1, 2, 3);
    EXPECT_EQ(fields.Cells(), u"'Q1'!$C$2:$E$6");
  }

  // Cells that cannot be found, and label ranges that do not read, refuse what they touch.
  TQueryBook unnamed;
  unnamed.Q1().QueryTables.Get_Item(0)->Data.resize(12);
  unnamed.book.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 2, 2);
  EXPECT_EQ(XlsErrorOf([&] { unnamed.book.InsertAndCopyRange(1, colA, 0, 0, 0, 1, 2, 3); }), 26);
  TQueryBook damaged;
  damaged.Q1().LabelRanges->Data.push_back(0);
  EXPECT_EQ(XlsErrorOf([&] { damaged.book.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 2, 2); }),
            26);
  EXPECT_EQ(damaged.Cells(), u"'Q1'!$B$2:$D$6");
}

}  // namespace

namespace {

// A record of `id` holding `bytes`.
TRecordPtr<TxBaseRecord> QueryRecord(uint16_t id, TBytes bytes) {
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(bytes)));
}

// A QSI naming `name`.
TRecordPtr<TxBaseRecord> Qsi(const std::string& name) {
  TBytes qsi(10, 0);
  for (const uint8_t b : {static_cast<uint8_t>(name.size()), uint8_t{0}, uint8_t{0}})
    qsi.push_back(b);
  for (const char c : name) qsi.push_back(static_cast<uint8_t>(c));
  return QueryRecord(TQueryTableList::kQsi, qsi);
}

// A query table whose cells all go takes its records and its name along; the one beside it, and
// a record before the first QSI that belongs to none, stay. Later edits of the sheet are not
// held up by a name pointing nowhere.
TEST(WorkbookRanges, XlsQueryTableGoesWithAllItsCells) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
  } cases[] = {
      {"its rows deleted", [](TWorkbook& w) { w.DeleteRange(1, Rows(1, 5), 2, true); }},
      {"its columns deleted",
       [&](TWorkbook& w) { w.DeleteRange(1, TXlsCellRange::Create(0, 1, maxRow, 3), 3, true); }},
      {"its cells deleted, cells below shifted up",
       [](TWorkbook& w) { w.DeleteRange(1, TXlsCellRange::Create(0, 0, 6, 3), 2, true); }},
      {"its cells deleted, cells right shifted left",
       [](TWorkbook& w) { w.DeleteRange(1, TXlsCellRange::Create(1, 1, 5, 4), 3, true); }},
      {"cells moved over all of it",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(20, 0, 26, 3), 0, 0); }},
  };
  constexpr uint16_t kDbQuery = 0x00DC, kQsif = 0x0807, kQsiSxTag = 0x0802, kSxString = 0x00CD;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    TSheet& q1 = *b.book.Get_Sheets().Get_Item(1);
    // ExternalData_1 fills B2:D6 (with a query, a field and a tag); ExternalData_2 fills
    // F10:G12, clear of every edit above.
    b.AddName(u"ExternalData_1", 1, u"Q1!$B$2:$D$6");
    b.AddName(u"ExternalData_2", 1, u"Q1!$F$10:$G$12");
    q1.QueryTables.Add(QueryRecord(kSxString, TBytes(4, 1)));
    q1.QueryTables.Add(Qsi("ExternalData_1"));
    q1.QueryTables.Add(QueryRecord(kDbQuery, TBytes(8, 2)));
    q1.QueryTables.Add(QueryRecord(kQsif, TBytes(16, 3)));
    q1.QueryTables.Add(QueryRecord(kQsiSxTag, TBytes(20, 4)));
    q1.QueryTables.Add(Qsi("ExternalData_2"));
    q1.QueryTables.Add(QueryRecord(kDbQuery, TBytes(8, 5)));

    ASSERT_EQ(XlsErrorOf([&] { c.edit(b.book); }), -1);
    std::vector<uint16_t> ids;
    for (int32_t i = 0; i < q1.QueryTables.Get_Count(); ++i)
      ids.push_back(q1.QueryTables.Get_Item(i)->Id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{kSxString, TQueryTableList::kQsi, kDbQuery}));
    EXPECT_EQ(q1.QueryTables.CellNames(), std::vector<UString>{u"ExternalData_2"});
    EXPECT_EQ(q1.QueryTables.Get_Item(2)->Data, TBytes(8, 5));
    EXPECT_EQ(b.NameText(u"ExternalData_1", 1), u"(none)");
    // A column inserted left of everything moves the other query table along.
    EXPECT_EQ(XlsErrorOf([&] {
                b.book.InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, maxRow, 0), 0, 0, 0, 1, 2,
                                          3);
              }),
              -1);
    EXPECT_NE(b.NameText(u"ExternalData_2", 1), u"(none)");
  }

  // A formula that uses the name keeps it, pointing at #REF! as the formula's own reference
  // would; the query table goes all the same.
  TBook used;
  TSheet& q1 = *used.book.Get_Sheets().Get_Item(1);
  used.AddName(u"ExternalData_1", 1, u"Q1!$B$2:$D$6");
  used.AddName(u"Total", -1, u"SUM(Q1!ExternalData_1)");
  q1.QueryTables.Add(Qsi("ExternalData_1"));
  used.book.DeleteRange(1, Rows(1, 5), 2, true);
  EXPECT_TRUE(q1.QueryTables.IsEmpty());
  EXPECT_EQ(used.NameText(u"ExternalData_1", 1), u"'Q1'!#REF!");

  // A sheet saved while a query table's name pointed nowhere: the name moves nothing and holds
  // no edit up.
  TBook stale;
  stale.AddName(u"ExternalData_1", 1, u"Q1!#REF!");
  stale.book.Get_Sheets().Get_Item(1)->QueryTables.Add(Qsi("ExternalData_1"));
  EXPECT_EQ(XlsErrorOf([&] {
              stale.book.MoveRange(1, TXlsCellRange::Create(0, 0, 3, 3), 10, 10);
              stale.book.InsertAndCopyRange(1, TXlsCellRange::Create(0, 0, maxRow, 0), 0, 0, 0, 1,
                                            2, 3);
            }),
            -1);
}

}  // namespace

namespace {

using query_field_records::Qsif;
using query_field_records::Qsir;

// The fields of Q1's query table as "id" (a field added by hand "id+"), then "next id", then
// the extra columns left and right of the fields, when there are some, as "extra 1/0".
std::string QueryFieldsText(const TSheet& sheet) {
  const std::optional<TXlsQueryFields> fields = sheet.QueryTables.FieldsOf(0);
  if (!fields) return "(unread)";
  std::string text;
  for (const TXlsQueryField& f : fields->Fields())
    text += std::to_string(f.Id) + (f.UserInserted ? "+" : "") + " ";
  text += "next " + std::to_string(fields->NextId());
  if (fields->ExtraLeft() != 0 || fields->ExtraRight() != 0)
    text += " extra " + std::to_string(fields->ExtraLeft()) + "/" +
            std::to_string(fields->ExtraRight());
  return text;
}

// Q1's query table over B2:D6 holds fields 1 to 3 (next id 4), one for each column: columns
// inserted among its cells take fields added by hand under the next ids, deleted ones take
// theirs along; beside it, or at its edge from outside, nothing changes but its place. With
// extra columns inside its cells, the fields lie between them; columns inserted or deleted
// among the extra columns change their count on that side and leave the fields alone. Field
// records that do not read as their layout says refuse every column edit among the cells,
// nothing changed.
TEST(WorkbookRanges, XlsQueryTableFieldsFollowColumnsAmongItsCells) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  auto cols = [&](int32_t first, int32_t last) {
    return TXlsCellRange::Create(0, first, maxRow, last);
  };
  auto insert = [&](int32_t at, int32_t count) {
    return [=](TWorkbook& w) { w.InsertAndCopyRange(1, cols(at, at), 0, at, 0, count, 2, 3); };
  };
  auto erase = [&](int32_t first, int32_t last) {
    return [=](TWorkbook& w) { w.DeleteRange(1, cols(first, last), 3, true); };
  };
  const std::vector<TBytes> threeFields = {Qsir(3, 4), Qsif(1, "Date"), Qsif(2, "Payee"),
                                           Qsif(3, "Amount")};
  const struct {
    const char* what;
    std::vector<TBytes> records;
    std::function<void(TWorkbook&)> edit;
    const char16_t* cells;  // null: refused (XLS error 26), nothing changed
    std::string fields;
  } cases[] = {
      {"a column inserted inside", threeFields, insert(2, 1), u"'Q1'!$B$2:$E$6", "1 4+ 2 3 next 5"},
      {"two columns inserted before its last", threeFields, insert(3, 2), u"'Q1'!$B$2:$F$6",
       "1 2 4+ 5+ 3 next 6"},
      {"a column inserted at its left edge", threeFields, insert(1, 1), u"'Q1'!$C$2:$E$6",
       "1 2 3 next 4"},
      {"a column inserted right of it", threeFields, insert(4, 1), u"'Q1'!$B$2:$D$6",
       "1 2 3 next 4"},
      {"its middle column deleted", threeFields, erase(2, 2), u"'Q1'!$B$2:$C$6", "1 3 next 4"},
      {"its first column deleted", threeFields, erase(1, 1), u"'Q1'!$B$2:$C$6", "2 3 next 4"},
      {"its last column deleted", threeFields, erase(3, 3), u"'Q1'!$B$2:$C$6", "1 2 next 4"},
      {"columns deleted across its left edge", threeFields, erase(0, 1), u"'Q1'!$A$2:$B$6",
       "2 3 next 4"},
      {"columns deleted across its right edge", threeFields, erase(2, 5), u"'Q1'!$B$2:$B$6",
       "1 next 4"},
      {"the column left of it deleted", threeFields, erase(0, 0), u"'Q1'!$A$2:$C$6",
       "1 2 3 next 4"},
      {"a column inserted among fields beside an extra column",
       {Qsir(2, 8, 1), Qsif(5, "Date"), Qsif(7, "Amount", true)},
       insert(2, 1),
       u"'Q1'!$B$2:$E$6",
       "8+ 5 7+ next 9 extra 1/0"},
      {"an extra column deleted",
       {Qsir(2, 8, 1), Qsif(5, "Date"), Qsif(7, "Amount")},
       erase(1, 1),
       u"'Q1'!$B$2:$C$6",
       "5 7 next 8"},
      {"a column inserted among extra columns on the right",
       {Qsir(1, 8, 0, 2), Qsif(5, "Date")},
       insert(3, 1),
       u"'Q1'!$B$2:$E$6",
       "5 next 8 extra 0/3"},
      {"two columns inserted among extra columns on the left",
       {Qsir(1, 8, 2, 0), Qsif(5, "Date")},
       insert(2, 2),
       u"'Q1'!$B$2:$F$6",
       "5 next 8 extra 4/0"},
      // Between the last field and the extra columns it is a field's column.
      {"a column inserted after the last field, before extra columns",
       {Qsir(1, 8, 0, 2), Qsif(5, "Date")},
       insert(2, 1),
       u"'Q1'!$B$2:$E$6",
       "5 8+ next 9 extra 0/2"},
      {"columns deleted across an extra column and a field",
       {Qsir(2, 8, 1), Qsif(5, "Date"), Qsif(7, "Amount")},
       erase(0, 2),
       u"'Q1'!$A$2:$A$6",
       "7 next 8"},
      {"columns deleted across a field and the extra column right of it",
       {Qsir(1, 8, 1, 1), Qsif(5, "Date")},
       erase(2, 5),
       u"'Q1'!$B$2:$B$6",
       "next 8 extra 1/0"},
      {"the extra column on the right deleted with the one beside it",
       {Qsir(2, 8, 0, 1), Qsif(5, "Date"), Qsif(7, "Amount")},
       erase(3, 4),
       u"'Q1'!$B$2:$C$6",
       "5 7 next 8"},
      {"fewer fields than columns",
       {Qsir(2, 8), Qsif(5, "Date"), Qsif(7, "Amount")},
       insert(2, 1),
       nullptr,
       "5 7 next 8"},
      // A new field of a query filling a table needs the table column it fills, which only the
      // table can give.
      {"a column inserted into a query filling a table the sheet does not hold",
       [&] {
         std::vector<TBytes> tied = threeFields;
         tied[0][36] = 9;
         return tied;
       }(),
       insert(2, 1), nullptr, "1 2 3 next 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TQueryBook b;
    for (size_t i = 0; i < c.records.size(); ++i)
      b.Q1().QueryTables.Add(QueryRecord(i == 0 ? 0x0806 : 0x0807, c.records[i]));
    const int32_t error = XlsErrorOf([&] { c.edit(b.book); });
    EXPECT_EQ(error, c.cells ? -1 : 26);
    EXPECT_EQ(b.Cells(), c.cells ? c.cells : u"'Q1'!$B$2:$D$6");
    EXPECT_EQ(QueryFieldsText(b.Q1()), c.fields);
  }

  // Damaged field records: each refuses a column inserted or deleted among the cells, and
  // passes one beside them.
  auto damaged = [&](const std::function<void(std::vector<TBytes>&)>& damage) {
    std::vector<TBytes> records = threeFields;
    damage(records);
    return records;
  };
  const struct {
    const char* what;
    std::vector<TBytes> records;
  } hostile[] = {
      {"a field count above the fields there",
       damaged([](std::vector<TBytes>& r) { r[0][20] = 4; })},
      {"a field count below them", damaged([](std::vector<TBytes>& r) { r[0][20] = 2; })},
      {"a field record missing", damaged([](std::vector<TBytes>& r) { r.pop_back(); })},
      {"a field id at the next id", damaged([](std::vector<TBytes>& r) { r[2][8] = 4; })},
      {"two fields of one id", damaged([](std::vector<TBytes>& r) { r[2][8] = 1; })},
      {"a name longer than its record", damaged([](std::vector<TBytes>& r) { r[1][16] = 200; })},
      {"bytes past a field's name", damaged([](std::vector<TBytes>& r) { r[3].push_back(0); })},
      {"a field record cut short", damaged([](std::vector<TBytes>& r) { r[1].resize(10); })},
      {"a fixed part past its record", damaged([](std::vector<TBytes>& r) { r[0][12] = 0xFF; })},
      {"a field record larger than its fixed part says",
       damaged([](std::vector<TBytes>& r) { r[0][14] = 40; })},
      {"the list record cut short", damaged([](std::vector<TBytes>& r) { r[0].resize(30); })},
      {"a field record ahead of the list record",
       damaged([](std::vector<TBytes>& r) { std::swap(r[0], r[1]); })},
  };
  for (const auto& h : hostile) {
    SCOPED_TRACE(h.what);
    TQueryBook b;
    for (const TBytes& record : h.records)
      b.Q1().QueryTables.Add(QueryRecord(record[0] | (record[1] << 8), record));
    EXPECT_EQ(QueryFieldsText(b.Q1()), "(unread)");
    EXPECT_EQ(XlsErrorOf([&] { insert(2, 1)(b.book); }), 26);
    EXPECT_EQ(XlsErrorOf([&] { erase(2, 2)(b.book); }), 26);
    EXPECT_EQ(b.Cells(), u"'Q1'!$B$2:$D$6");
    EXPECT_EQ(XlsErrorOf([&] { insert(5, 1)(b.book); }), -1);
    for (size_t i = 0; i < h.records.size(); ++i)
      EXPECT_EQ(b.Q1().QueryTables.Get_Item(static_cast<int32_t>(i) + 1)->Data, h.records[i]);
  }

  // Another record between the list record and its fields parts them: refused the same way.
  TQueryBook apart;
  apart.Q1().QueryTables.Add(QueryRecord(0x0806, threeFields[0]));
  apart.Q1().QueryTables.Add(QueryRecord(0x00DC, TBytes(8, 2)));
  for (size_t i = 1; i < threeFields.size(); ++i)
    apart.Q1().QueryTables.Add(QueryRecord(0x0807, threeFields[i]));
  EXPECT_EQ(XlsErrorOf([&] { insert(2, 1)(apart.book); }), 26);
}

}  // namespace

namespace {

// Q1 holds a table kept as its records (as when they hold more than the model reads) over B3:D6,
// id 7: FEATHDR11, FEAT11, LIST12, an AUTOFILTER12 of its second column and a sort state by it.
struct TKeptTableBook : TBook {
  static void Put(TBytes& d, std::initializer_list<uint32_t> values, int size) {
    for (const uint32_t v : values)
      for (int b = 0; b < size; ++b) d.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  static void Ref8(TBytes& d, const TXlsCellRange& r) {
    Put(d,
        {static_cast<uint32_t>(r.Top), static_cast<uint32_t>(r.Bottom),
         static_cast<uint32_t>(r.Left), static_cast<uint32_t>(r.Right)},
        2);
  }
  static TBytes Sort(const TXlsCellRange& range, const TXlsCellRange& key) {
    TBytes d;
    Put(d, {0x0895, 0, 0, 0, 0, 0, 1 << 3}, 2);  // a table's sort state
    Put(d,
        {static_cast<uint32_t>(range.Top), static_cast<uint32_t>(range.Bottom),
         static_cast<uint32_t>(range.Left), static_cast<uint32_t>(range.Right), 1, 7},
        4);
    Put(d, {0}, 2);
    Put(d,
        {static_cast<uint32_t>(key.Top), static_cast<uint32_t>(key.Bottom),
         static_cast<uint32_t>(key.Left), static_cast<uint32_t>(key.Right), 0, 0},
        4);
    return d;
  }
  TKeptTableBook() {
    const TXlsCellRange table = TXlsCellRange::Create(2, 1, 5, 3);
    TBytes feat;
    Put(feat, {0x0872, 1}, 2);
    Ref8(feat, table);
    Put(feat, {5}, 2);
    feat.resize(19, 0);
    Put(feat, {1}, 2);
    feat.resize(27, 0);
    Ref8(feat, table);
    // A table of an outside source the model does not read (an XML map), with a header row and
    // three columns named a, b, c that hold no formulas.
    Put(feat, {2, 7, 1, 0, 4, 64}, 4);
    feat.resize(99, 0);
    Put(feat, {1}, 2);
    feat.insert(feat.end(), {0, 'T'});
    Put(feat, {3}, 2);
    for (uint32_t k = 0; k < 3; ++k) {
      const size_t at = feat.size();
      Put(feat, {k + 1}, 4);
      feat.resize(at + 36, 0);
      for (int text = 0; text < 2; ++text) {
        Put(feat, {1}, 2);
        feat.insert(feat.end(), {0, static_cast<uint8_t>('a' + k)});
      }
    }
    TBytes list;
    Put(list, {0x0877, 0, 0, 0, 0, 0, 2}, 2);
    Put(list, {7}, 4);
    Put(list, {0, 0}, 2);
    TBytes filter;
    Put(filter, {0x087E, 1}, 2);
    Ref8(filter, TXlsCellRange::Create(2, 2, 5, 2));
    Put(filter, {1}, 2);
    filter.resize(40, 0);
    Put(filter, {7}, 4);
    filter.resize(60, 0);
    for (const auto& [id, data] :
         {std::pair<uint16_t, TBytes>{0x0871, TBytes(23, 0)},
          {0x0872, feat},
          {0x0877, list},
          {0x087E, filter},
          {0x0895, Sort(TXlsCellRange::Create(3, 1, 5, 3), TXlsCellRange::Create(3, 2, 5, 2))}})
      Q1().TableFeatures.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, data)));
  }
  TSheet& Q1() { return *book.Get_Sheets().Get_Item(1); }
  TxBaseRecord& Record(int k) { return *Q1().TableFeatures.Get_Item(k); }
  static TXlsCellRange Ref8At(const TxBaseRecord& r, int at) {
    return TXlsCellRange::Create(r.GetWord(at), r.GetWord(at + 4), r.GetWord(at + 2),
                                 r.GetWord(at + 6));
  }
  // The ranges the records name: the table's (twice in FEAT11), its filter column's, the sort's
  // range and key.
  std::vector<TXlsCellRange> Ranges() {
    const TSortDataLayout sort = TSortDataLayout::Read(Record(4));
    EXPECT_TRUE(sort.Ok);
    return {Ref8At(Record(1), 4), Ref8At(Record(1), 27), Ref8At(Record(3), 4), sort.Range,
            sort.Keys.empty() ? TXlsCellRange::Null() : sort.Keys[0].Cells};
  }
  static std::vector<TXlsCellRange> Moved(int rows, int cols) {
    std::vector<TXlsCellRange> out;
    for (const TXlsCellRange& r :
         {TXlsCellRange::Create(2, 1, 5, 3), TXlsCellRange::Create(2, 1, 5, 3),
          TXlsCellRange::Create(2, 2, 5, 2), TXlsCellRange::Create(3, 1, 5, 3),
          TXlsCellRange::Create(3, 2, 5, 2)})
      out.push_back(r.Offset(r.Top + rows, r.Left + cols));
    return out;
  }
};

TEST(WorkbookRanges, TableRecordsKeptAsReadMoveWholeOrRefuse) {
  const TXlsCellRange colA = TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), 0);
  const TXlsCellRange colC = TXlsCellRange::Create(0, 2, TVzConsts::Get_Max_Rows(), 2);
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    int rows, cols;  // how far the table moves
    int error;       // 26: refused, nothing changed
  } cases[] = {
      {"a row inserted above it",
       [](TWorkbook& w) { w.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 2, 2); }, 1, 0, -1},
      {"rows deleted above it", [](TWorkbook& w) { w.DeleteRange(1, Rows(0, 1), 2, true); }, -2, 0,
       -1},
      {"a column inserted left of it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(1, colA, 0, 0, 0, 1, 2, 3); }, 0, 1, -1},
      {"its cells moved whole",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(0, 0, 9, 5), 10, 4); }, 10, 4, -1},
      {"rows inserted below it",
       [](TWorkbook& w) { w.InsertAndCopyRange(1, Rows(8, 8), 8, 0, 1, 0, 2, 2); }, 0, 0, -1},
      {"cells shifted right in rows below it",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(8, 0, 9, 0), 8, 0, 0, 1, 2, 5);
       },
       0, 0, -1},
      {"a copy landing beside it",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(20, 0, 20, 0), 2, 4, 1, 0, 0, 0);
       },
       0, 0, -1},
      {"cells shifted down through part of it (it stays)",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(0, 1, 0, 2), 0, 1, 1, 0, 2, 4);
       },
       0, 0, -1},
      {"part of it moved",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(2, 1, 5, 1), 20, 6); }, 0, 0, -1},
      {"cells moved onto it",
       [](TWorkbook& w) { w.MoveRange(1, TXlsCellRange::Create(20, 0, 20, 0), 3, 2); }, 0, 0, -1},
      {"a copy landing on it",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(1, TXlsCellRange::Create(20, 0, 20, 0), 3, 2, 1, 0, 0, 0);
       },
       0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TKeptTableBook b;
    EXPECT_EQ(XlsErrorOf([&] { c.edit(b.book); }), c.error);
    EXPECT_EQ(b.Ranges(), TKeptTableBook::Moved(c.rows, c.cols));
    if (c.error == 26) EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$B$2:$C$3") << "nothing changed";
  }

  // Its header row deleted leaves it without one, its rows below moving up: the filter's record
  // goes with the row.
  {
    TKeptTableBook b;
    EXPECT_EQ(XlsErrorOf([&] { b.book.DeleteRange(1, Rows(2, 2), 2, true); }), -1);
    ASSERT_EQ(b.Q1().TableFeatures.Get_Count(), 4);
    EXPECT_EQ(TKeptTableBook::Ref8At(b.Record(1), 27), TXlsCellRange::Create(2, 1, 4, 3));
    EXPECT_EQ(b.Record(1).GetCardinal(43), 0);
    EXPECT_EQ(b.Q1().TableFeatures.IndexOf(0x087E), -1);
  }

  // A row inserted among the table's data rows grows every range its records name; a column
  // deleted inside it takes its field, its criterion and the sort whose only key stood there.
  {
    TKeptTableBook b;
    EXPECT_EQ(XlsErrorOf([&] { b.book.InsertAndCopyRange(1, Rows(4, 4), 4, 0, 1, 0, 2, 2); }), -1);
    EXPECT_EQ(b.Ranges(), (std::vector<TXlsCellRange>{
                              TXlsCellRange::Create(2, 1, 6, 3), TXlsCellRange::Create(2, 1, 6, 3),
                              TXlsCellRange::Create(2, 2, 6, 2), TXlsCellRange::Create(3, 1, 6, 3),
                              TXlsCellRange::Create(3, 2, 6, 2)}));
  }
  {
    TKeptTableBook b;
    EXPECT_EQ(XlsErrorOf([&] { b.book.DeleteRange(1, colC, 3, true); }), -1);
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < b.Q1().TableFeatures.Get_Count(); ++k) ids.push_back(b.Record(k).Id);
    EXPECT_EQ(ids, (std::vector<int32_t>{0x0871, 0x0872, 0x0877}));
    EXPECT_EQ(TKeptTableBook::Ref8At(b.Record(1), 4), TXlsCellRange::Create(2, 1, 5, 2));
  }

  // A sort state that does not read refuses moving the table, not edits that leave it alone; a
  // record that names no table found refuses every edit.
  TKeptTableBook unreadSort;
  unreadSort.Record(4).Data[30] = 2;  // two keys, one there
  EXPECT_EQ(
      XlsErrorOf([&] { unreadSort.book.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 2, 2); }), 26);
  EXPECT_EQ(
      XlsErrorOf([&] { unreadSort.book.InsertAndCopyRange(1, Rows(8, 8), 8, 0, 1, 0, 2, 2); }), -1);
  TKeptTableBook stray;
  stray.Q1().TableFeatures.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0877, TBytes(20, 0))));
  EXPECT_EQ(XlsErrorOf([&] { stray.book.InsertAndCopyRange(1, Rows(8, 8), 8, 0, 1, 0, 2, 2); }),
            26);
  EXPECT_EQ(XlsErrorOf([&] { stray.book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 2, 2); }), -1)
      << "other sheets' edits pass";
}

}  // namespace

// A sheet kept unread blocks edits of the other sheets only when it could name their cells: a
// section holding nothing but its end (a module of macro code of an older file) names none; one
// holding records not read refuses under its own label.
TEST(WorkbookRanges, SheetsKeptUnreadBlockEditsOfOthersOnlyWhenTheyCouldNameCells) {
  const struct {
    const char* what;
    int32_t bofType;
    bool holdsRecords;
    int error;
  } kinds[] = {{"a module of macro code", 0x0006, false, -1},
               {"an empty section of a kind not known", 0x0100, false, -1},
               {"a chart sheet", 0x0020, true, -1},
               {"a section of a kind not known holding records", 0x0100, true, 26}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    TBook b;
    TWorkbookGlobals& globals = b.book.Get_Globals();
    auto sheet = std::make_unique<TVzUnsupportedSheet>(globals);
    TBytes bof = TBOFRecord::TemplateData();
    bof[2] = static_cast<uint8_t>(k.bofType);
    bof[3] = static_cast<uint8_t>(k.bofType >> 8);
    sheet->SetBOF(TRecordPtr<TBOFRecord>(new TBOFRecord(BiffId::kBof, bof)));
    if (k.holdsRecords)
      sheet->Unknown.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0203, TBytes(14, 0))));
    sheet->Unknown.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kEof, {})));
    b.book.Get_Sheets().Set_Item(2, std::move(sheet));
    int error = -1;
    std::string message;
    try {
      b.book.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 2, 2);
    } catch (const EVivuZedXlsAdapterException& e) {
      error = e.ErrorCode();
      message = e.what();
    }
    EXPECT_EQ(error, k.error);
    if (k.error < 0) {
      EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$B$3:$C$4");
    } else {
      EXPECT_NE(message.find("sheets of a kind not read"), std::string::npos) << message;
      EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$B$2:$C$3") << "nothing changed";
    }
  }
}

namespace {

// The autofilter's arrows are made again (or removed) after the cells changed: a drawing that
// cannot give them up refuses the edit before anything changes, not half way through it.
TEST(WorkbookRanges, ArrowsThatCannotBeMadeAgainRefuseBeforeTheCellsChange) {
  const TXlsCellRange colC = TXlsCellRange::Create(0, 2, TVzConsts::Get_Max_Rows(), 2);
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
  } cases[] = {
      {"a column inserted inside the filter",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, colC, 0, 2, 0, 1, 2, 3); }},
      {"a row inserted below its header",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, Rows(3, 3), 3, 0, 1, 0, 2, 2); }},
      {"a column of it deleted", [&](TWorkbook& w) { w.DeleteRange(0, colC, 3, true); }},
      {"its header row deleted", [](TWorkbook& w) { w.DeleteRange(0, Rows(2, 2), 2, true); }},
      {"the filter moved whole",
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(2, 1, 9, 3), 20, 5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    TSheet& data = *b.book.Get_Sheets().Get_Item(0);
    data.SetAutoFilter(2, 1, 3);
    TBytes obj = {0x15, 0, 0x12, 0, 0x08, 0, 9, 0};  // an OBJ record without a shape
    obj.resize(26, 0);
    data.Drawing.Add(
        TRecordPtr<TxBaseRecord>(RecordFromImage(RecordImage(BiffId::kObj, obj)).release()));
    data.Cells->SetValue(3, 2, 7.0, 0);
    EXPECT_EQ(XlsErrorOf([&] { c.edit(b.book); }), 30);
    int32_t xf = -1;
    EXPECT_EQ(data.Cells->GetValue(3, 2, -1, xf).ToStringInvariant().Value, u"7");
    EXPECT_EQ(FilterCells(b), (std::vector<int>{2, 1, 2, 3}));
    EXPECT_EQ(b.NameText(u"Corner", 0), u"Data!$A$1");
  }
}

}  // namespace

namespace {

// A copy within the workbook is in place before its formulas are arranged: a conditional
// format whose formula cannot be read must not fail the insertion half done.
TEST(WorkbookRanges, ACopiedSheetKeepsAConditionalFormatItCannotRead) {
  TBook b;
  TSheet& data = *b.book.Get_Sheets().Get_Item(0);
  range_list_records::AddCondFormat(data, TBytes{0xFF}, {{0, 0, 0, 0}});
  b.book.InsertSheets(false, 0, 1, 1);
  ASSERT_EQ(b.book.Get_Sheets().Get_Count(), 4);
  const TSheet& copy = *b.book.Get_Sheets().Get_Item(1);
  ASSERT_EQ(copy.CondFormats.Get_Count(), 2);
  EXPECT_EQ(copy.CondFormats.Get_Item(1)->Data, data.CondFormats.Get_Item(1)->Data);
}

}  // namespace

namespace {

// A conditional format's formula holding an array constant does not read (the record keeps no
// data for the array's values): it cannot follow edits, so edits of its own sheet and of the
// sheets its references name refuse; edits of other sheets cannot reach it and go ahead.
TEST(WorkbookRanges, RuleFormulasThatDoNotReadRefuseOnlyEditsThatReachThem) {
  const struct {
    const char* what;
    const char16_t* formula;  // null: tokens that do not read at all
    std::vector<int32_t> refusing;
  } cases[] = {
      {"its own cells against an array", u"A1={1,2}", {0}},
      {"another sheet's cells against an array", u"Q2!A1={1,2}", {0, 2}},
      {"a range of sheets against an array", u"SUM(Q1:Q2!A1)={1,2}", {0, 1, 2}},
      {"tokens that do not read", nullptr, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t edited = 0; edited < 3; ++edited) {
      SCOPED_TRACE(edited);
      TBook b;
      TBytes tokens{0xFF}, extra;
      if (c.formula) {
        TFormulaConvertTextToInternal parser(b.Context(), 0, true, UString(c.formula));
        parser.Parse();
        TFormulaConvertInternalToBiff8::GetTokenData(parser.GetTokens(), tokens, extra);
        ASSERT_FALSE(extra.empty());
      }
      TSheet& data = *b.book.Get_Sheets().Get_Item(0);
      range_list_records::AddCondFormat(data, tokens, {{4, 6, 1, 1}});
      const TBytes rule = data.CondFormats.Get_Item(1)->Data;
      const bool refused =
          std::find(c.refusing.begin(), c.refusing.end(), edited) != c.refusing.end();
      EXPECT_EQ(
          XlsErrorOf([&] { b.book.InsertAndCopyRange(edited, Rows(0, 0), 0, 0, 1, 0, 2, 2); }),
          refused ? 26 : -1);
      EXPECT_EQ(
          XlsErrorOf([&] { b.book.MoveRange(edited, TXlsCellRange::Create(0, 0, 2, 2), 10, 10); }),
          refused ? 26 : -1);
      EXPECT_EQ(range_list_records::RangesOf(data.CondFormats, 0),
                (std::vector<std::vector<int>>{{4, 1, 6, 1}}));
      EXPECT_EQ(data.CondFormats.Get_Item(1)->Data, rule);
      EXPECT_EQ(b.NameText(u"Block", -1),
                refused || edited != 1 ? u"'Q1'!$B$2:$C$3" : u"'Q1'!$B$3:$C$4");
    }
  }
}

}  // namespace

namespace {

// Deleting a sheet deletes its local names that nothing uses; a formula this model cannot read,
// on another sheet, may use any name, so none goes.
TEST(WorkbookRanges, NamesOfADeletedSheetStayWhileUnreadFormulasMayUseThem) {
  const struct {
    const char* what;
    uint16_t id;
    TBytes data;
    bool kept;
  } cases[] = {
      {"a conditional format read", 0, {}, false},
      {"a 2007 conditional format rule", 0x087A, TBytes(20, 0), true},
      {"a rule whose formula cannot be read", BiffId::kCf,
       Concat({TBytes{1, 5, 1, 0, 0, 0}, TBytes(6, 0), TBytes{0xFF}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBook b;
    TSheet& q1 = *b.book.Get_Sheets().Get_Item(1);
    range_list_records::AddCondFormat(q1, range_list_records::IntFormula(5), {{0, 0, 0, 0}});
    if (c.id != 0) q1.CondFormats.Add(range_list_records::Rec(c.id, c.data));
    b.book.DeleteSheets(0, 1);
    EXPECT_EQ(b.NameText(u"Corner", -1) != u"(none)", c.kept);
  }
}

}  // namespace

namespace {

// Insert modes 0 and 1 copy over the destination: the cells there are replaced and nothing
// moves, neither on the sheet nor in the names and formulas that read it.
TEST(WorkbookRanges, ACopyWithoutShiftingReplacesTheDestinationAndMovesNothing) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const struct {
    const char* What;
    TXlsCellRange Source;
    int32_t DestRow, DestCol, RowCopies, ColCopies, InsertMode;
    std::vector<double> ColumnB;  // B1..B6 afterwards
    const char16_t* Formula;      // Q1!B4 afterwards
  } cases[] = {
      {"row 1 over row 4", Rows(0, 0), 3, 0, 1, 0, 0, {1, 2, 3, 1, 5, 6}, u"=A4*2"},
      {"rows 1-2 twice over rows 4-7", Rows(0, 1), 3, 0, 2, 0, 0, {1, 2, 3, 1, 2, 1}, u"=A4*2"},
      {"column A over column B",
       TXlsCellRange::Create(0, 0, maxRow, 0),
       0,
       1,
       0,
       1,
       1,
       {10, 20, 30, 40, 50, 60},
       u"(no formula)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TBook b;
    TCellList& q1 = *b.book.Get_Sheets().Get_Item(1)->Cells;
    TCellList& data = *b.book.Get_Sheets().Get_Item(0)->Cells;
    for (int32_t row = 0; row < 6; ++row) {
      q1.SetValue(row, 0, (row + 1) * 10.0, 0);
      q1.SetValue(row, 1, row + 1.0, 0);
    }
    q1.SetFormula(0, 2, q1.ParseFormula(0, 2, u"A1*2", false), 0);   // C1, copied along
    q1.SetFormula(3, 3, q1.ParseFormula(3, 3, u"B5+B6", false), 0);  // D4, stays as it is
    SetFormula(data, 0, 0, u"'Q1'!B5+SUM('Q1'!B1:B6)");
    b.book.InsertAndCopyRange(1, c.Source, c.DestRow, c.DestCol, c.RowCopies, c.ColCopies, 0,
                              c.InsertMode);
    std::vector<double> columnB;
    for (int32_t row = 0; row < 6; ++row) {
      int32_t xf = 0;
      columnB.push_back(q1.GetValue(row, 1, -1, xf).AsNumber());
    }
    EXPECT_EQ(columnB, c.ColumnB);
    EXPECT_EQ(FormulaText(q1, 3, 2), c.Formula) << "the copy of C1";
    EXPECT_EQ(FormulaText(q1, 3, 3), u"=B5+B6") << "a formula that was there before";
    EXPECT_EQ(FormulaText(data, 0, 0), u"='Q1'!B5+SUM('Q1'!B1:B6)");
    EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$B$2:$C$3");
  }
}

}  // namespace

namespace {

// A move leaves the formulas of other sheets reading the same cells: those inside the moved
// block follow it, one reading a cell the block lands on loses it, others stay.
TEST(WorkbookRanges, FormulasOfOtherSheetsFollowAMovedBlock) {
  TBook b;
  TCellList& data = *b.book.Get_Sheets().Get_Item(0)->Cells;
  const struct {
    const char16_t* Formula;
    const char16_t* After;
  } cases[] = {
      {u"'Q1'!B3", u"='Q1'!E3"},
      {u"SUM('Q1'!B3:B4)", u"=SUM('Q1'!E3:E4)"},
      {u"'Q1'!E4", u"='Q1'!#REF!"},
      {u"'Q1'!B5", u"='Q1'!B5"},
  };
  for (int32_t i = 0; i < 4; ++i) SetFormula(data, i, 0, cases[i].Formula);
  b.book.MoveRange(1, TXlsCellRange::Create(2, 1, 3, 1), 2, 4);  // Q1!B3:B4 to E3
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(FormulaText(data, i, 0), cases[i].After) << i;
}

// A delete that shifts nothing clears the range: with its formats, or leaving blank cells that
// keep them.
TEST(WorkbookRanges, ADeleteWithoutShiftingClearsTheRange) {
  const struct {
    int32_t InsertMode;
    bool ClearFormats;
    bool CellKept;
  } cases[] = {{0, true, false}, {1, false, true}, {0, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.InsertMode << " " << c.ClearFormats);
    TBook b;
    TCellList& q1 = *b.book.Get_Sheets().Get_Item(1)->Cells;
    q1.SetValue(4, 1, 12.5, 7);
    q1.SetValue(5, 1, 3.0, 0);
    b.book.DeleteRange(1, TXlsCellRange::Create(4, 1, 4, 1), c.InsertMode, c.ClearFormats);
    int32_t xf = -1;
    const TCellValue cleared = q1.GetValue(4, 1, -1, xf);
    EXPECT_TRUE(cleared.IsEmpty());
    EXPECT_EQ(xf, c.CellKept ? 7 : -1);
    EXPECT_EQ(q1.GetValue(5, 1, -1, xf).AsNumber(), 3.0) << "nothing moved up";
    EXPECT_EQ(b.NameText(u"Block", -1), u"'Q1'!$B$2:$C$3");
  }
}

// A clear takes what lies on the sheet: ranges reaching past its edges (up to the largest
// numbers a caller can pass) clear up to them, and ranges off it or upside down clear nothing.
TEST(WorkbookRanges, AClearReachingPastTheSheetClearsWhatLiesOnIt) {
  constexpr int32_t kBig = std::numeric_limits<int32_t>::max();
  constexpr int32_t kSmall = std::numeric_limits<int32_t>::min();
  const struct {
    const char* Label;
    TXlsCellRange Range;
    bool Cleared;
  } cases[] = {
      {"rows to the largest number", TXlsCellRange::Create(4, 1, kBig, 1), true},
      {"columns to the largest number", TXlsCellRange::Create(4, 0, 4, kBig), true},
      {"from the smallest numbers", TXlsCellRange::Create(kSmall, kSmall, 4, 1), true},
      {"wholly below the sheet", TXlsCellRange::Create(kBig - 1, 0, kBig, 5), false},
      {"wholly before the sheet", TXlsCellRange::Create(kSmall, 0, -1, 5), false},
      {"upside down", TXlsCellRange::Create(5, 1, 3, 1), false},
  };
  for (const auto& c : cases) {
    for (const bool formats : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.Label << (formats ? " with formats" : ""));
      TBook b;
      TCellList& q1 = *b.book.Get_Sheets().Get_Item(1)->Cells;
      q1.SetValue(4, 1, 12.5, 7);
      b.book.DeleteRange(1, c.Range, 0, formats);
      int32_t xf = -1;
      EXPECT_EQ(q1.GetValue(4, 1, -1, xf).IsEmpty(), c.Cleared);
    }
  }
}

TEST(WorkbookRanges, InsertedSheetsTakeTheirPlaceAndTheSourceFlags) {
  TWorkbook book;
  book.Get_Globals().EnsureRequiredRecords(true);
  book.InsertSheets(false, -1, 0, 1);
  book.Get_Globals().SetSheetName(0, u"Old");
  book.InsertSheets(false, -1, 0, 3);
  ASSERT_EQ(book.Get_Sheets().Get_Count(), 4);
  EXPECT_EQ(book.Get_Globals().GetSheetName(3), u"Old");
  // A copy of a hidden sheet is hidden too.
  book.Get_Globals().SetSheetVisible(3, TXlsSheetVisible::Hidden);
  book.InsertSheets(false, 3, 1, 1);
  EXPECT_EQ(book.Get_Globals().GetSheetVisible(1), TXlsSheetVisible::Hidden);
  EXPECT_EQ(book.Get_Globals().GetSheetVisible(0), TXlsSheetVisible::Visible);
}

}  // namespace
