// The cells of a sheet: one row's sorted cells and their joined writing, the row-indexed list
// with its range operations, and the sheet's cell list (values, rows, used range, saving).

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

int32_t Word(const TBytes& data, size_t at) { return data[at] | (data[at + 1] << 8); }

TCell RK(int32_t col, double value) {
  int32_t rk = 0;
  EXPECT_TRUE(RKNumber::Encode(value, rk)) << value;
  return TCell::CreateRK(col, 0, rk);
}

TCell Number(int32_t col, double value) { return TCell::Create(col, 0, new TNumberRecord(value)); }

// A row of the given cells, in order, written for row 0 over `range`.
TBytes WriteRow(TCellRecordList& row, std::vector<TCell> cells,
                TXlsCellRange range = WholeSheetArea()) {
  for (const TCell& c : cells) row.Add(c);
  TSaveData saveData = TestSaveData();
  return SaveChecked(row.TotalRangeSize(0, range),
                     [&](IDataStream& s) { row.SaveRangeToStream(s, saveData, 0, range); });
}

}  // namespace

// ---- one row

TEST(TBaseRowColRecordList, FindsColumnsOrTheirInsertionPlace) {
  TCellAndRowRecordList row(nullptr);
  int32_t index = -1;
  EXPECT_FALSE(row.Find(7, index));
  EXPECT_EQ(index, 0);
  for (int32_t col : {0, 1, 2, 3, 10, 11, 500, 16383}) row.Add(CreateBlankCell(col, 0));
  struct TCase {
    int32_t Col;
    bool Found;
    int32_t Index;
  };
  const TCase cases[] = {{0, true, 0},     {3, true, 3},    {4, false, 4},   {9, false, 4},
                         {11, true, 5},    {12, false, 6},  {499, false, 6}, {500, true, 6},
                         {16383, true, 7}, {9999, false, 7}};
  for (const TCase& c : cases) {
    EXPECT_EQ(row.Find(c.Col, index), c.Found) << c.Col;
    EXPECT_EQ(index, c.Index) << c.Col;
  }
  // Cells added out of order end sorted.
  for (int32_t i = 1; i < row.Get_Count(); ++i) {
    EXPECT_LT(row.Get_Item(i - 1).Get_Col(), row.Get_Item(i).Get_Col());
  }
}

TEST(TBaseRowColRecordList, ReplacingACellReleasesItsRecord) {
  TSST sst;
  TSSTEntry* text = sst.AddString(nullptr, u"rent", {});
  TCellAndRowRecordList row(nullptr);
  row.Add(TCell::Create(3, 0, text));
  EXPECT_EQ(text->Refs, 1);
  row.Add(RK(3, 5));
  EXPECT_EQ(text->Refs, 0);
  EXPECT_TRUE(row.Get_Item(0).IsRK());
  EXPECT_EQ(row.Get_Count(), 1);
  EXPECT_EQ(XlsErrorOf([&] { row.CopyFrom(&row, nullptr); }), 0);
}

TEST(TBaseRowColRecordList, CellsSurviveTheMoveBetweenTheEntryAndABlockOfTheirOwn) {
  // A row keeps one cell inside its entry and moves to a block of its own from the second:
  // every step of growing, removing and trimming across that border keeps the cells and
  // releases each record exactly once (the sanitizer build sees a double or missing release).
  TSST sst;
  TSSTEntry* text = sst.AddString(nullptr, u"fee", {});
  TCellAndRowRecordList row(nullptr);
  const auto columns = [&] {
    std::vector<int32_t> cols;
    for (const TCell& c : row.Items()) cols.push_back(c.Get_Col());
    return cols;
  };
  row.Add(TCell::Create(5, 0, text));
  EXPECT_EQ(row.Get_Capacity(), 1);
  row.Add(Number(2, 1.0 / 3));  // in front of the one cell: the first block
  row.Add(RK(9, 4));
  EXPECT_EQ(columns(), (std::vector<int32_t>{2, 5, 9}));
  row.RemoveAt(0);
  row.RemoveAt(1);
  row.TrimToSize();  // back inside the entry
  EXPECT_EQ(row.Get_Capacity(), 1);
  ASSERT_EQ(columns(), (std::vector<int32_t>{5}));
  EXPECT_EQ(row.Get_Item(0).Get_AsLabel(), text);
  EXPECT_EQ(text->Refs, 1);
  row.Reserve(40);
  EXPECT_EQ(row.Get_Capacity(), 40);
  for (int32_t col = 100; col > 60; --col) row.Add(RK(col, col));
  EXPECT_EQ(row.Get_Count(), 41);
  EXPECT_EQ(row.Get_Item(0).Get_AsLabel(), text);
  EXPECT_EQ(row.Get_Item(40).Get_Col(), 100);
  row.Clear();
  EXPECT_EQ(text->Refs, 0);
  EXPECT_EQ(row.Get_Count(), 0);
  EXPECT_EQ(row.Get_Capacity(), 1);
  int32_t index = -1;
  EXPECT_FALSE(row.Find(5, index));
  row.Add(RK(0, 1));
  TCellAndRowRecordList copy(nullptr);
  copy.CopyFrom(&row, nullptr);
  EXPECT_EQ(copy.Get_Item(0).Get_RK(), row.Get_Item(0).Get_RK());
}

TEST(TCellRecordList, JoinsRunsOfRKAndBlankCellsExactly) {
  struct TCase {
    const char* Name;
    std::vector<TCell> Cells;
    TXlsCellRange Range;
    std::vector<std::pair<uint16_t, uint16_t>> Records;  // id, data size
  };
  const TXlsCellRange all = WholeSheetArea();
  const TCase cases[] = {
      {"RK run and a NUMBER",
       {RK(2, 1), RK(3, 2.5), RK(4, 100), Number(5, 1.0 / 3)},
       all,
       {{BiffId::kMulRk, 24}, {BiffId::kNumber, 14}}},
      {"blank run", {CreateBlankCell(1, 4), CreateBlankCell(2, 5)}, all, {{BiffId::kMulBlank, 10}}},
      {"blanks with a gap",
       {CreateBlankCell(0, 0), CreateBlankCell(2, 0)},
       all,
       {{BiffId::kBlank, 6}, {BiffId::kBlank, 6}}},
      {"RK next to a blank",
       {RK(7, 1), CreateBlankCell(8, 0)},
       all,
       {{BiffId::kRk, 10}, {BiffId::kBlank, 6}}},
      {"a run stops at the range's right column",
       {RK(0, 1), RK(1, 2), RK(2, 3), RK(3, 4)},
       TXlsCellRange::Create(0, 1, 0, 2),
       {{BiffId::kMulRk, 18}}},
      {"a single cell inside the range",
       {RK(0, 1), RK(1, 2)},
       TXlsCellRange::Create(0, 1, 0, 5),
       {{BiffId::kRk, 10}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCellAndRowRecordList row(nullptr);
    const std::vector<std::pair<uint16_t, TBytes>> seen =
        SplitRecords(WriteRow(row, c.Cells, c.Range));
    ASSERT_EQ(seen.size(), c.Records.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].first, c.Records[i].first) << i;
      EXPECT_EQ(seen[i].second.size(), c.Records[i].second) << i;
    }
  }
}

TEST(TCellRecordList, MixedRowIsWrittenByteForByte) {
  TCellAndRowRecordList row(nullptr);
  const TBytes written = WriteRow(row, {RK(2, 1), RK(3, 2), RK(4, 3), Number(5, 0.5 / 3),
                                        CreateBlankCell(6, 1), CreateBlankCell(7, 2)});
  TSaveData saveData = TestSaveData();
  const auto xf = [&](int32_t cellXF) { return saveData.GetBiff8FromCellXF(cellXF); };
  TTestDataStream expected;
  // MULRK: row 0, first column 2, three (XF, RK) entries, last column 4.
  expected.WriteHeader(BiffId::kMulRk, 24);
  expected.Write16(0);
  expected.Write16(2);
  for (int32_t v : {0x3FF00000, 0x40000000, 0x40080000}) {
    expected.Write16(static_cast<uint16_t>(xf(0)));
    expected.Write32(v);
  }
  expected.Write16(4);
  expected.WriteHeader(BiffId::kNumber, 14);
  expected.Write16(0);
  expected.Write16(5);
  expected.Write16(static_cast<uint16_t>(xf(0)));
  const TBytes raw = BitConverter::GetBytes(0.5 / 3);
  expected.Write(raw, raw.size());
  expected.WriteHeader(BiffId::kMulBlank, 10);
  expected.Write16(0);
  expected.Write16(6);
  expected.Write16(static_cast<uint16_t>(xf(1)));
  expected.Write16(static_cast<uint16_t>(xf(2)));
  expected.Write16(7);
  EXPECT_EQ(written, expected.Bytes);
}

TEST(TCellRecordList, ListsThatAreNotASheetsRowsWriteEveryCellOnItsOwn) {
  TCellRecordList row(nullptr);
  EXPECT_EQ(RecordIds(WriteRow(row, {RK(0, 1), RK(1, 2)})),
            (std::vector<uint16_t>{BiffId::kRk, BiffId::kRk}));
}

TEST(TCellAndRowRecordList, ColumnBoundsHoldTheFullColumnLimit) {
  TCellAndRowRecordList row(nullptr);
  row.Set_rMinCol(16383);
  row.Set_rMaxCol(16384);
  EXPECT_EQ(row.Get_rMinCol(), 16383);
  EXPECT_EQ(row.Get_rMaxCol(), 16384);
}

// ---- the row-indexed list (exercised through the sheet's cell list, its one real kind)

namespace {

struct TSheetFixture {
  TSST Sst;
  TCellList List{Sst, nullptr, false};

  // "r,c=v" cells of a list, in row and column order, for comparing layouts.
  std::vector<std::tuple<int32_t, int32_t, double>> Layout() const {
    std::vector<std::tuple<int32_t, int32_t, double>> out;
    for (int32_t row = 0; row < List.Get_Count(); ++row) {
      const TCellAndRowRecordList* entry = List.Cells(row);
      if (!entry) continue;
      for (const TCell& c : entry->Items()) {
        TCellValueKind kind;
        int32_t error = 0;
        out.emplace_back(row, c.Get_Col(), c.GetNumericValue(kind, error));
      }
    }
    return out;
  }
};

using TLayout = std::vector<std::tuple<int32_t, int32_t, double>>;

}  // namespace

TEST(TBaseRowColList, EmptyRowsCostNoEntry) {
  TSheetFixture f;
  f.List.AddRowRecord(1, f.List.CreateDefaultRow());
  f.List.AddRowRecord(5, f.List.CreateDefaultRow());
  EXPECT_EQ(f.List.Get_Count(), 6);
  for (int32_t row : {0, 2, 3, 4}) EXPECT_EQ(f.List.Get_Item(row), nullptr) << row;
  EXPECT_TRUE(f.List.HasRow(5));
  // One stray cell in the last row of the grid: a million rows count, none of them is built.
  f.List.SetValue(TVzConsts::Get_Max_Rows(), 0, 1.0, -1);
  EXPECT_EQ(f.List.Get_Count(), TVzConsts::Get_MaxRowCount());
  EXPECT_EQ(f.List.Get_Item(500000), nullptr);
}

// Walks over the rows go from entry to entry, across and past whole pages without one, in both
// directions; a start outside the rows clamps to them.
TEST(TBaseRowColList, RowWalksStepFromEntryToEntryAcrossPages) {
  TSheetFixture f;
  const std::vector<int32_t> rows = {3, 1023, 1024, 2047, 5000, TVzConsts::Get_Max_Rows()};
  for (const int32_t row : rows) f.List.SetValue(row, 0, 1.0, -1);
  std::vector<int32_t> forward;
  for (int32_t row = f.List.NextRow(-5); row < f.List.Get_Count(); row = f.List.NextRow(row + 1))
    forward.push_back(row);
  std::vector<int32_t> backward;
  for (int32_t row = f.List.PrevRow(f.List.Get_Count() + 10); row >= 0;
       row = f.List.PrevRow(row - 1))
    backward.insert(backward.begin(), row);
  EXPECT_EQ(forward, rows);
  EXPECT_EQ(backward, rows);
  EXPECT_EQ(f.List.NextRow(1025), 2047);
  EXPECT_EQ(f.List.PrevRow(2046), 1024);
  EXPECT_EQ(f.List.PrevRow(2), -1);
  EXPECT_EQ(f.List.NextRow(TVzConsts::Get_Max_Rows() + 1), f.List.Get_Count());
  TSheetFixture empty;
  EXPECT_EQ(empty.List.NextRow(0), 0);
  EXPECT_EQ(empty.List.PrevRow(0), -1);
}

// Row entries live inside pages of rows and move from slot to slot when rows are inserted,
// deleted or moved: each must arrive with its cells, its ROW record object (or default mark)
// and its link to the sheet's formula cache, and whatever it leaves behind must be empty.
TEST(TBaseRowColList, RowEntriesMoveWithTheirRecordAndFormulaCacheAcrossPages) {
  TSheetFixture f;
  auto number = [&](int32_t row, int32_t col) {
    TCellValueKind kind;
    int32_t error = 0;
    return f.List.GetCell(row, col).GetNumericValue(kind, error);
  };
  // Rows on both sides of a page boundary (1,024 rows a page): a formula row with a ROW
  // record object, a row with a default mark, and a row with only a record.
  f.List.SetValue(1022, 0, TCellValue(TFormula::Create(u"=1+1")), -1);
  f.List.SetRowHeight(1022, 500);
  f.List.SetValue(1023, 1, 7.0, -1);
  f.List.AddRowRecord(1024, new TRowRecord(600));
  ASSERT_EQ(f.List.Get_FormulaCache().Count(), 1);

  // Three rows inserted above: everything moves down across the boundary.
  f.List.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 2, TVzConsts::Get_Max_Columns()), 0, 0, 2,
                            1, 0, 2, nullptr);
  EXPECT_EQ(f.List.Get_Item(1022), nullptr);
  EXPECT_EQ(f.List.RowHeight(1025, false), 500);
  EXPECT_TRUE(f.List.GetCell(1025, 0).Get_AsFormula());
  EXPECT_TRUE(f.List.Cells(1026)->HasDefaultRowRecord());
  EXPECT_EQ(number(1026, 1), 7);
  EXPECT_EQ(f.List.RowHeight(1027, false), 600);

  // Whole rows moved up into the first page, then the formula row deleted: the moved entry
  // still knows its cache, so the formula leaves it.
  f.List.MoveRange(TXlsCellRange::Create(1025, 0, 1027, TVzConsts::Get_Max_Columns()), 10, 0,
                   nullptr);
  EXPECT_EQ(f.List.RowHeight(10, false), 500);
  EXPECT_EQ(number(11, 1), 7);
  EXPECT_EQ(f.List.RowHeight(12, false), 600);
  EXPECT_EQ(f.List.Get_Item(1027), nullptr);
  f.List.DeleteRange(TXlsCellRange::Create(10, 0, 10, TVzConsts::Get_Max_Columns()), 1, 0, nullptr);
  EXPECT_EQ(f.List.Get_FormulaCache().Count(), 0);
  EXPECT_EQ(number(10, 1), 7);
  EXPECT_EQ(f.List.RowHeight(11, false), 600);

  // A formula set into a moved entry joins the cache; an entry taken out through the
  // owning-pointer interface is freed whole, its ROW record with it.
  f.List.SetValue(11, 2, TCellValue(TFormula::Create(u"=2")), -1);
  EXPECT_EQ(f.List.Get_FormulaCache().Count(), 1);
  std::unique_ptr<TBaseRowColRecordList> copy = f.List.CreateRecord(0);
  copy->CopyFrom(f.List.Cells(11), nullptr);
  EXPECT_EQ(f.List.Get_FormulaCache().Count(), 2);
  EXPECT_EQ(static_cast<TCellAndRowRecordList&>(*copy).Get_RowRecord()->Get_Height(), 600);
  copy.reset();
  EXPECT_EQ(f.List.Get_FormulaCache().Count(), 1);
}

TEST(TBaseRowColList, ClearingDataKeepsFormatsAndClearingFormatsKeepsData) {
  TSheetFixture f;
  f.List.SetValue(0, 0, 7.0, 3);
  f.List.SetFormat(0, 1, 4);
  f.List.ClearDataButNoFormats(TXlsCellRange::Create(0, 0, 0, 5));
  EXPECT_TRUE(f.List.GetCell(0, 0).Get_IsBlank());
  EXPECT_EQ(f.List.GetCell(0, 0).Get_XF(), 3);
  EXPECT_TRUE(f.List.GetCell(0, 1).Get_IsBlank());
  f.List.SetValue(0, 2, 9.0, 6);
  f.List.ClearFormats(TXlsCellRange::Create(0, 0, 0, 5));
  EXPECT_TRUE(f.List.GetCell(0, 0).Get_IsEmpty());
  EXPECT_TRUE(f.List.GetCell(0, 1).Get_IsEmpty());
  EXPECT_EQ(f.List.GetCell(0, 2).Get_XF(), 0);
  EXPECT_TRUE(f.List.GetCell(0, 2).IsRK());
}

TEST(TBaseRowColList, InsertsCopiesOfWholeRowsWithTheirRowRecords) {
  TSheetFixture f;
  for (int32_t row = 0; row < 3; ++row) f.List.SetValue(row, 1, row + 1.0, -1);
  f.List.SetRowHeight(1, 400);
  f.List.SetValue(3, 0, 99.0, -1);
  const TXlsCellRange allColumns = TXlsCellRange::Create(0, 0, 2, TVzConsts::Get_Max_Columns());
  f.List.InsertAndCopyRange(allColumns, 3, 0, 2, 2, 0, 0, nullptr);
  EXPECT_EQ(f.List.Get_Count(), 10);
  EXPECT_EQ(f.Layout(), (TLayout{{0, 1, 1},
                                 {1, 1, 2},
                                 {2, 1, 3},
                                 {3, 1, 1},
                                 {4, 1, 2},
                                 {5, 1, 3},
                                 {6, 1, 1},
                                 {7, 1, 2},
                                 {8, 1, 3},
                                 {9, 0, 99}}));
  for (int32_t row : {4, 7}) EXPECT_EQ(f.List.RowHeight(row, false), 400) << row;
}

TEST(TBaseRowColList, RangeOperationsLimitedToAColumnBandLeaveOtherColumnsInTheirRows) {
  struct TCase {
    const char* Name;
    std::function<void(TCellList&)> Operation;
    TLayout Expected;
  };
  // Rows 0..2, columns 0..3, value row * 10 + column.
  const TCase cases[] = {
      {"insert one row of B:C at row 1",
       [](TCellList& l) {
         l.InsertAndCopyRange(TXlsCellRange::Create(0, 1, 0, 2), 1, 1, 2, 1, 0, 0, nullptr);
       },
       {{0, 0, 0},
        {0, 1, 1},
        {0, 2, 2},
        {0, 3, 3},
        {1, 0, 10},
        {1, 1, 1},
        {1, 2, 2},
        {1, 3, 13},
        {2, 0, 20},
        {2, 1, 11},
        {2, 2, 12},
        {2, 3, 23},
        {3, 1, 21},
        {3, 2, 22}}},
      {"delete row 0 of B:C",
       [](TCellList& l) { l.DeleteRange(TXlsCellRange::Create(0, 1, 0, 2), 1, 0, nullptr); },
       {{0, 0, 0},
        {0, 1, 11},
        {0, 2, 12},
        {0, 3, 3},
        {1, 0, 10},
        {1, 1, 21},
        {1, 2, 22},
        {1, 3, 13},
        {2, 0, 20},
        {2, 3, 23}}},
      {"delete column B of rows 0..2",
       [](TCellList& l) { l.DeleteRange(TXlsCellRange::Create(0, 1, 2, 1), 0, 1, nullptr); },
       {{0, 0, 0},
        {0, 1, 2},
        {0, 2, 3},
        {1, 0, 10},
        {1, 1, 12},
        {1, 2, 13},
        {2, 0, 20},
        {2, 1, 22},
        {2, 2, 23}}},
      {"insert a copy of column A in rows 0..1 at column A",
       [](TCellList& l) {
         l.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 1, 0), 0, 0, 3, 0, 1, 0, nullptr);
       },
       {{0, 0, 0},
        {0, 1, 0},
        {0, 2, 1},
        {0, 3, 2},
        {0, 4, 3},
        {1, 0, 10},
        {1, 1, 10},
        {1, 2, 11},
        {1, 3, 12},
        {1, 4, 13},
        {2, 0, 20},
        {2, 1, 21},
        {2, 2, 22},
        {2, 3, 23}}},
      {"move A1:B2 one down and one right onto itself",
       [](TCellList& l) { l.MoveRange(TXlsCellRange::Create(0, 0, 1, 1), 1, 1, nullptr); },
       {{0, 2, 2},
        {0, 3, 3},
        {1, 1, 0},
        {1, 2, 1},
        {1, 3, 13},
        {2, 0, 20},
        {2, 1, 10},
        {2, 2, 11},
        {2, 3, 23}}},
      {"move whole row 0 to row 4",
       [](TCellList& l) {
         l.MoveRange(TXlsCellRange::Create(0, 0, 0, TVzConsts::Get_Max_Columns()), 4, 0, nullptr);
       },
       {{1, 0, 10},
        {1, 1, 11},
        {1, 2, 12},
        {1, 3, 13},
        {2, 0, 20},
        {2, 1, 21},
        {2, 2, 22},
        {2, 3, 23},
        {4, 0, 0},
        {4, 1, 1},
        {4, 2, 2},
        {4, 3, 3}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSheetFixture f;
    for (int32_t row = 0; row < 3; ++row) {
      for (int32_t col = 0; col < 4; ++col) f.List.SetValue(row, col, row * 10.0 + col, -1);
    }
    c.Operation(f.List);
    EXPECT_EQ(f.Layout(), c.Expected);
  }
}

TEST(TBaseRowColList, InsertingPastTheLastRowRaisesTooManyRows) {
  TSheetFixture f;
  f.List.SetValue(TVzConsts::Get_Max_Rows(), 0, 1.0, -1);
  f.List.SetValue(0, 0, 1.0, -1);
  const TXlsCellRange row0 = TXlsCellRange::Create(0, 0, 0, TVzConsts::Get_Max_Columns());
  EXPECT_EQ(XlsErrorOf([&] { f.List.InsertAndCopyRange(row0, 1, 0, 2, 1, 0, 0, nullptr); }), 49);
}

// ---- cell values

TEST(TCellList, NumbersAreStoredInlineOnlyWhenTheyReadBackExactly) {
  struct TCase {
    double Value;
    bool Inline;
  };
  const TCase cases[] = {{1.5, true},          {0.1, true},
                         {0.123456789, false}, {53530.380000000005, false},
                         {-0.0, true},         {1e301, false}};
  TSheetFixture f;
  int32_t col = 0;
  for (const TCase& c : cases) {
    f.List.SetValue(0, col, c.Value, -1);
    EXPECT_EQ(f.List.GetCell(0, col).IsRK(), c.Inline) << c.Value;
    int32_t xf = -1;
    const TCellValue read = f.List.GetValue(0, col, -1, xf);
    EXPECT_TRUE(read.IsNumber());
    EXPECT_EQ(read.NumberValue, c.Value) << c.Value;
    ++col;
  }
}

TEST(TCellList, ValuesOfEveryKindReadBack) {
  TSheetFixture f;
  f.List.SetValue(0, 0, TCellValue(true), -1);
  f.List.SetValue(0, 1, TCellValue(TVzFormulaErrorValue::ErrDiv0), -1);
  f.List.SetValue(0, 2, TCellValue(u"text"), 5);
  f.List.SetValue(0, 3, TCellValue::CreateDateTime(rtl::TDateTime(36526.25)), -1);
  int32_t xf = 0;
  EXPECT_TRUE(f.List.GetValue(0, 0, -1, xf).AsBoolean());
  EXPECT_EQ(f.List.GetValue(0, 1, -1, xf).AsError(), TVzFormulaErrorValue::ErrDiv0);
  EXPECT_EQ(static_cast<UString>(f.List.GetValue(0, 2, -1, xf)), u"text");
  EXPECT_EQ(xf, 5);
  // A date-time is stored as its serial: it reads back as a plain number.
  const TCellValue date = f.List.GetValue(0, 3, -1, xf);
  EXPECT_TRUE(date.IsNumber());
  EXPECT_EQ(date.NumberValue, 36526.25);
  // Addressing by position in the row skips the column check.
  EXPECT_EQ(f.List.GetValue(0, 99, 2, xf).Kind, TCellValueKind::StringValue);
  EXPECT_EQ(XlsErrorOf([&] { f.List.GetValue(0, 0, 4, xf); }), 38);
  EXPECT_EQ(f.List.GetValue(7, 7, -1, xf).Kind, TCellValueKind::Empty);
  EXPECT_EQ(xf, -1);
}

TEST(TCellList, EmptyValuesKeepABlankOnlyForAFormatOfTheirOwn) {
  TSheetFixture f;
  f.List.SetValue(0, 0, TCellValue(u""), -1);
  EXPECT_TRUE(f.List.GetCell(0, 0).Get_IsEmpty());
  f.List.SetValue(0, 0, TCellValue(u""), 3);
  EXPECT_TRUE(f.List.GetCell(0, 0).Get_IsBlank());
  // XF -1 keeps the XF of the cell replaced.
  f.List.SetValue(0, 0, 2.0, -1);
  EXPECT_EQ(f.List.GetCell(0, 0).Get_XF(), 3);
  f.List.SetValue(0, 0, TCellValue::Empty(), 0);
  EXPECT_TRUE(f.List.GetCell(0, 0).Get_IsEmpty());
  f.List.SetAllowEnteringEmptyStrings(true);
  f.List.SetValue(0, 1, TCellValue(u""), -1);
  EXPECT_NE(f.List.GetCell(0, 1).Get_AsLabel(), nullptr);
  // A formatted row gives its empty cells its format: a blank with that XF is not stored.
  f.List.SetRowOptions(2, 0x80);
  f.List.RowRecord(2)->Set_XF(6);
  f.List.SetFormat(2, 0, 6);
  EXPECT_TRUE(f.List.GetCell(2, 0).Get_IsEmpty());
}

TEST(TCellList, EqualTextsShareOneEntryAndReplacedTextsAreReleased) {
  TSheetFixture f;
  f.List.SetValue(0, 0, UString(u"rent"), -1);
  f.List.SetValue(1, 0, UString(u"rent"), -1);
  TSSTEntry* entry = f.List.GetCell(0, 0).Get_AsLabel();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry, f.List.GetCell(1, 0).Get_AsLabel());
  EXPECT_EQ(entry->Refs, 2);
  f.List.SetValue(0, 0, UString(u"rent"), -1);
  EXPECT_EQ(entry->Refs, 2);
  f.List.SetValue(0, 0, 1.0, -1);
  f.List.ClearCell(1, 0);
  EXPECT_EQ(entry->Refs, 0);
}

TEST(TCellList, PositionsOutsideTheGridRaise) {
  TSheetFixture f;
  EXPECT_EQ(XlsErrorOf([&] { f.List.SetValue(TVzConsts::Get_MaxRowCount(), 0, 1.0, -1); }), 37);
  EXPECT_EQ(XlsErrorOf([&] { f.List.SetValue(0, TVzConsts::Get_MaxColCount(), 1.0, -1); }), 38);
  EXPECT_EQ(XlsErrorOf([&] { f.List.SetFormat(-1, 0, 1); }), 37);
  EXPECT_EQ(f.List.Get_Count(), 0);
}

TEST(TCellList, CopiesCellsWithinAndAcrossWorkbooks) {
  TSheetFixture source;
  source.List.SetValue(0, 0, UString(u"payee"), 2);
  source.List.SetValue(0, 1, 4.25, -1);
  source.List.SetFormat(0, 2, 0);
  source.List.SetFormat(0, 3, 7);
  TSheetFixture dest;
  for (int32_t col = 0; col < 4; ++col) dest.List.CopyCell(source.List, 0, col, 5, col, 0, nullptr);
  int32_t xf = 0;
  EXPECT_EQ(static_cast<UString>(dest.List.GetValue(5, 0, -1, xf)), u"payee");
  EXPECT_EQ(xf, 2);
  EXPECT_EQ(dest.Sst.Get_Count(), 1);
  EXPECT_EQ(source.List.GetCell(0, 0).Get_AsLabel()->Refs, 1);
  EXPECT_EQ(dest.List.GetValue(5, 1, -1, xf).NumberValue, 4.25);
  EXPECT_TRUE(dest.List.GetCell(5, 2).Get_IsEmpty());  // a blank with XF 0 is not copied
  EXPECT_TRUE(dest.List.GetCell(5, 3).Get_IsBlank());
  // Within one workbook the text entry gains a reference.
  source.List.CopyCell(source.List, 0, 0, 1, 0, 0, nullptr);
  EXPECT_EQ(source.List.GetCell(0, 0).Get_AsLabel()->Refs, 2);
  // Copy mode 5 copies the format only, 2 nothing.
  dest.List.CopyCell(source.List, 0, 3, 6, 0, 5, nullptr);
  EXPECT_EQ(dest.List.GetCell(6, 0).Get_XF(), 7);
  dest.List.CopyCell(source.List, 0, 1, 6, 1, 2, nullptr);
  EXPECT_TRUE(dest.List.GetCell(6, 1).Get_IsEmpty());
}

// ---- rows

TEST(TCellList, RowOperationsCreateOnlyTheRowTheyChange) {
  TSheetFixture f;
  f.List.SetRowHeight(4, 600);
  EXPECT_EQ(f.List.Get_Count(), 5);
  EXPECT_FALSE(f.List.HasRow(3));
  EXPECT_EQ(f.List.RowHeight(4, false), 600);
  EXPECT_FALSE(f.List.IsAutoRowHeight(4));
  EXPECT_TRUE(f.List.IsAutoRowHeight(40));
  f.List.AutoRowHeight(40, true);
  EXPECT_EQ(f.List.Get_Count(), 5);
  // A loaded cell without its ROW record has no height until FixRows gives it one.
  f.List.AddRecord(RK(0, 1), 7);
  EXPECT_EQ(f.List.RowHeight(7, false), -1);
  f.List.FixRows();
  EXPECT_EQ(f.List.RowHeight(7, false), TCellList::kDefaultRowHeight);
  f.List.CollapseRows(4, 1, 1, true);
  f.List.SetRowOptions(5, 3);
  EXPECT_EQ(f.List.CalcRowGuts(), 3);
}

// A row's default ROW record is only a mark until the record itself is asked for; the mark
// keeps the height it was made with and is written, copied and sized as the record would be.
TEST(TCellList, DefaultRowRecordsAreMarksThatBehaveAsRecords) {
  TSheetFixture f;
  f.List.SetDefRowHeightVisual(300);
  for (int32_t row = 0; row < 3; ++row) f.List.SetValue(row, 0, 1.0 + row, -1);
  f.List.SetDefRowHeightVisual(400);
  f.List.AddRow(5);
  for (int32_t row : {0, 1, 2, 5}) EXPECT_TRUE(f.List.Cells(row)->HasDefaultRowRecord()) << row;
  EXPECT_EQ(f.List.RowHeight(1, false), 300);
  EXPECT_EQ(f.List.RowHeight(5, false), 400);
  EXPECT_TRUE(f.List.IsAutoRowHeight(1));
  // Copied rows carry the mark with its height.
  f.List.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 0, TVzConsts::Get_Max_Columns()), 3, 0, 2,
                            1, 0, 0, nullptr);
  EXPECT_EQ(f.List.RowHeight(3, false), 300);
  // Asking for the record makes it, with the mark's height.
  TRowRecord* record = f.List.RowRecord(2);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Get_Height(), 300);
  EXPECT_FALSE(f.List.Cells(2)->HasDefaultRowRecord());
  EXPECT_EQ(f.List.RowRecord(2), record);

  // Written as records: every ROW record of rows 0..5 with the height it was made with.
  TSaveData saveData = TestSaveData();
  const TBytes written = SaveChecked(f.List.TotalSizeAll(), [&](IDataStream& s) {
    f.List.SaveToStream(s, saveData, TXlsCellRange::Null());
  });
  std::vector<int32_t> heights;
  for (const auto& [id, data] : SplitRecords(written)) {
    if (id == BiffId::kRow) heights.push_back(Word(data, 6));
  }
  EXPECT_EQ(heights, (std::vector<int32_t>{300, 300, 300, 300, 400}));
  // A mark of the default height without cells carries nothing and is dropped before a save.
  f.List.DeleteEmptyRowRecords(400, 0);
  EXPECT_FALSE(f.List.HasRow(6));
  EXPECT_TRUE(f.List.HasRow(3));
}

TEST(TCellList, LoadingTrimsAFinishedRowAndSplitsMultipleRecords) {
  TSheetFixture f;
  // MULRK at row 2 from column 1: three entries of (XF 15, RK 1.0).
  TBytes data{2, 0, 1, 0};
  for (int i = 0; i < 3; ++i) data.insert(data.end(), {15, 0, 0, 0, 0xF0, 0x3F});
  data.insert(data.end(), {9, 0});
  std::unique_ptr<TContinueRecord> none;
  TMulRKRecord mulRK(BiffId::kMulRk, data, none, TXFMapper());
  f.List.AddMultipleCells(mulRK);
  f.List.AddRecord(RK(0, 5), 3);
  EXPECT_EQ(f.List.Cells(2)->Get_Capacity(), 3);
  EXPECT_EQ(f.Layout(), (TLayout{{2, 1, 1}, {2, 2, 1}, {2, 3, 1}, {3, 0, 5}}));
}

TEST(TCellList, DeleteEmptyRowRecordsDropsRecordsThatCarryNothing) {
  TSheetFixture f;
  f.List.SetValue(0, 0, 1.0, -1);
  f.List.AddRow(1);
  f.List.SetRowHeight(2, 500);
  f.List.AddRecord(RK(0, 1), 3);
  for (int32_t row = 4; row < 7; ++row) f.List.AddRow(row);
  f.List.AddRow(8);
  f.List.AddRow(9);
  f.List.DeleteEmptyRowRecords(TCellList::kDefaultRowHeight, 0,
                               [](int32_t row) { return row == 8; });
  EXPECT_EQ(f.List.Get_Count(), 9);
  EXPECT_TRUE(f.List.HasRow(0));
  EXPECT_FALSE(f.List.HasRow(1));
  EXPECT_TRUE(f.List.HasRow(2));
  EXPECT_TRUE(f.List.HasRow(3));  // a row with cells gets one
  for (int32_t row = 4; row < 7; ++row) EXPECT_FALSE(f.List.HasRow(row)) << row;
  EXPECT_TRUE(f.List.HasRow(8));  // kept for its note
}

// Rows far apart on pages of their own: the records that carry nothing at the end go one after
// another until a row that holds something (here a height of its own), wherever the pages lie.
TEST(TCellList, DeleteEmptyRowRecordsDropsTrailingRowsAcrossPages) {
  TSheetFixture f;
  f.List.SetValue(0, 0, 1.0, -1);
  f.List.SetRowHeight(2000, 500);
  f.List.AddRow(3000);
  f.List.AddRow(TVzConsts::Get_Max_Rows());
  f.List.DeleteEmptyRowRecords(TCellList::kDefaultRowHeight, 0);
  EXPECT_EQ(f.List.Get_Count(), 2001);
  EXPECT_TRUE(f.List.HasRow(0));
  EXPECT_TRUE(f.List.HasRow(2000));
  EXPECT_FALSE(f.List.HasRow(1000));
}

// ---- used range and saving

TEST(TCellList, UsedRangeAndDimensions) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<int32_t, int32_t>> Cells;
    TXlsCellRange Used;
    std::vector<int32_t> Dimensions;  // first row, last row + 1, first column, last column + 1
  };
  const TCase cases[] = {
      {"empty sheet", {}, TXlsCellRange::Create(0, 0, -1, 0), {0, 0, 0, 1}},
      {"one cell", {{3, 2}}, TXlsCellRange::Create(3, 2, 3, 2), {3, 4, 2, 3}},
      {"beyond the BIFF8 grid",
       {{1, 1}, {70000, 300}},
       TXlsCellRange::Create(1, 1, 70000, 300),
       {1, 65536, 1, 256}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSheetFixture f;
    for (auto [row, col] : c.Cells) f.List.SetValue(row, col, 1.0, -1);
    TXlsCellRange used;
    f.List.CalcUsedRange(used);
    EXPECT_EQ(used, c.Used);
    TTestDataStream out;
    f.List.WriteDimensions(out, used);
    const std::vector<std::pair<uint16_t, TBytes>> seen = SplitRecords(out.Bytes);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, BiffId::kDimensions);
    const TBytes& d = seen[0].second;
    EXPECT_EQ((std::vector<int32_t>{Word(d, 0) | (Word(d, 2) << 16),
                                    Word(d, 4) | (Word(d, 6) << 16), Word(d, 8), Word(d, 10)}),
              c.Dimensions);
  }
}

TEST(TCellList, WritesRowsInBlocksOf32WithTheirGroupsColumnBounds) {
  TSheetFixture f;
  for (int32_t row = 0; row <= 40; ++row) f.List.SetValue(row, 1, row + 1.0, -1);
  f.List.SetValue(20, 5, 1.0, -1);
  f.List.SetValue(17, 0, 1.0, -1);
  TSaveData saveData = TestSaveData();
  const std::vector<std::pair<uint16_t, TBytes>> seen =
      SplitRecords(SaveChecked(f.List.TotalSizeAll(), [&](IDataStream& s) {
        f.List.SaveToStream(s, saveData, TXlsCellRange::Null());
      }));
  std::vector<uint16_t> expected{BiffId::kDimensions};
  expected.insert(expected.end(), 32, BiffId::kRow);
  // Row 17 and row 20 hold two cells each (a run, then a gap); the rest one.
  for (int32_t row = 0; row < 32; ++row) {
    if (row == 17) {
      expected.push_back(BiffId::kMulRk);
    } else {
      expected.push_back(BiffId::kRk);
      if (row == 20) expected.push_back(BiffId::kRk);
    }
  }
  expected.insert(expected.end(), 9, BiffId::kRow);
  expected.insert(expected.end(), 9, BiffId::kRk);
  std::vector<uint16_t> ids;
  for (const auto& r : seen) ids.push_back(r.first);
  EXPECT_EQ(ids, expected);
  // ROW records: first column and column limit of their 16-row group.
  for (const auto& r : seen) {
    if (r.first != BiffId::kRow) continue;
    const int32_t row = Word(r.second, 0);
    const bool secondGroup = row >= 16 && row < 32;
    EXPECT_EQ(Word(r.second, 2), secondGroup ? 0 : 1) << row;
    EXPECT_EQ(Word(r.second, 4), secondGroup ? 6 : 2) << row;
  }
}

TEST(TCellList, SizeIsWhatIsWrittenForRandomSheets) {
  std::mt19937 random(19);
  for (int sheet = 0; sheet < 20; ++sheet) {
    SCOPED_TRACE(sheet);
    TSheetFixture f;
    std::uniform_int_distribution<int32_t> rowOf(0, 150), colOf(0, 40), kind(0, 6);
    for (int i = 0; i < 400; ++i) {
      const int32_t row = rowOf(random);
      const int32_t col = colOf(random);
      switch (kind(random)) {
        case 0:
          f.List.SetValue(row, col, static_cast<double>(i), -1);
          break;
        case 1:
          f.List.SetValue(row, col, i / 7.0, -1);
          break;
        case 2:
          f.List.SetFormat(row, col, 1 + i % 3);
          break;
        case 3:
          f.List.SetValue(row, col, UString(u"t") + static_cast<char16_t>(u'a' + i % 5), -1);
          break;
        case 4:
          f.List.SetValue(row, col, TCellValue(i % 2 == 0), -1);
          break;
        case 5:
          f.List.ClearCell(row, col);
          break;
        default:
          f.List.SetRowHeight(row, 300 + i);
          break;
      }
    }
    TSaveData saveData = TestSaveData();
    SplitRecords(SaveChecked(f.List.TotalSizeAll(), [&](IDataStream& s) {
      f.List.SaveToStream(s, saveData, TXlsCellRange::Null());
    }));
    const TXlsCellRange part = TXlsCellRange::Create(10, 5, 90, 30);
    SplitRecords(SaveChecked(f.List.TotalRangeSize(part),
                             [&](IDataStream& s) { f.List.SaveToStream(s, saveData, part); }));
  }
}

// ---- value lists and statistics

TEST(TCellList, DuplicatesIgnoreTheCaseOfAsciiLettersOnlyAndNeverMixKinds) {
  TSheetFixture f;
  f.List.SetValue(0, 0, UString(u"Rent"), -1);
  f.List.SetValue(1, 0, UString(u"RENT"), -1);
  f.List.SetValue(5, 3, UString(u"rent"), -1);
  f.List.SetValue(2, 0, UString(u"\u00e9t\u00e9"), -1);
  f.List.SetValue(3, 0, UString(u"\u00c9T\u00c9"), -1);  // not A-Z: a different text
  f.List.SetValue(4, 0, 1.0, -1);
  f.List.SetValue(4, 1, UString(u"1"), -1);
  f.List.SetValue(4, 2, 1.0, -1);
  const TXlsCellRange ranges[] = {TXlsCellRange::Create(1, 1, 5, 3), TXlsCellRange::Null(),
                                  TXlsCellRange::Create(6, 4, 6, 4)};
  std::vector<double> numbers;
  TCellPositionSet duplicates;
  double sum = -1;
  f.List.GetListOfValues(ranges, &numbers, &duplicates, sum);
  EXPECT_EQ(duplicates, (TCellPositionSet{{0, 0}, {1, 0}, {5, 3}, {4, 0}, {4, 2}}));
  EXPECT_EQ(numbers, (std::vector<double>{1, 1}));
  EXPECT_EQ(sum, 2);
}

TEST(TCellList, RangeStatisticsCountOnlyNumbers) {
  TSheetFixture f;
  f.List.SetValue(0, 0, UString(u"x"), -1);
  f.List.SetValue(1, 0, TCellValue(true), -1);
  const TXlsCellRange textOnly[] = {TXlsCellRange::Create(1, 1, 2, 1)};
  double minimum = -1, maximum = -1, sum = -1;
  int64_t count = -1;
  f.List.GetRangeStatistics(textOnly, minimum, maximum, count, sum);
  EXPECT_EQ((std::vector<double>{minimum, maximum, static_cast<double>(count), sum}),
            (std::vector<double>{0, 0, 0, 0}));
  f.List.SetValue(2, 0, 4.0, -1);
  f.List.SetValue(3, 0, TCellValue::CreateDateTime(rtl::TDateTime(40000.5)), -1);
  f.List.SetValue(4, 0, -3.0, -1);
  const TXlsCellRange beyondTheEnd[] = {TXlsCellRange::Create(1, 1, 1000, 1)};
  f.List.GetRangeStatistics(beyondTheEnd, minimum, maximum, count, sum);
  EXPECT_EQ((std::vector<double>{minimum, maximum, static_cast<double>(count), sum}),
            (std::vector<double>{-3, 40000.5, 3, 40001.5}));
}

TEST(TCellList, CopiesBetweenWorkbooksCarryTheFormatNotItsPosition) {
  TWorkbookFormats sourceFormats, destFormats;
  sourceFormats.EnsureMinimumFormats();
  destFormats.EnsureMinimumFormats();
  TVzFormat money = sourceFormats.GetCellFormat(0);
  money.Format = u"#,##0.00";
  money.WrapText = true;
  // Pad the source so the format sits at a position the destination does not have.
  for (const char16_t* f : {u"0", u"0.0", u"0.000"}) {
    TVzFormat other = sourceFormats.GetCellFormat(0);
    other.Format = f;
    sourceFormats.AddFormat(other);
  }
  const int32_t sourceXF = sourceFormats.AddFormat(money);
  TSheetFixture source, dest;
  source.List.SetFormats(&sourceFormats);
  dest.List.SetFormats(&destFormats);
  source.List.SetValue(0, 0, 12.5, sourceXF);
  dest.List.CopyCell(source.List, 0, 0, 0, 0, 0, nullptr);
  dest.List.CopyFmt(source.List, 0, 0, 1, 0);
  for (int32_t row : {0, 1}) {
    SCOPED_TRACE(row);
    const int32_t destXF = dest.List.GetCell(row, 0).Get_XF();
    EXPECT_NE(destXF, sourceXF);
    EXPECT_EQ(destFormats.GetCellFormat(destXF).Format, u"#,##0.00");
    EXPECT_TRUE(destFormats.GetCellFormat(destXF).WrapText);
  }
  // Within one workbook the position is kept as it is.
  source.List.CopyCell(source.List, 0, 0, 3, 3, 0, nullptr);
  EXPECT_EQ(source.List.GetCell(3, 3).Get_XF(), sourceXF);
}

TEST(TCellList, LoadedRowsOutsideTheGridAreRefused) {
  TSheetFixture f;
  int freed = 0;
  struct TCounted : TNumberRecord {
    explicit TCounted(int* freed) : TNumberRecord(1.5), Freed(freed) {}
    ~TCounted() override { ++*Freed; }
    int* Freed;
  };
  EXPECT_EQ(XlsErrorOf([&] {
              f.List.AddRecord(TCell::Create(0, 0, new TCounted(&freed)),
                               TVzConsts::Get_MaxRowCount());
            }),
            37);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(XlsErrorOf([&] { f.List.AddRowRecord(-1, f.List.CreateDefaultRow()); }), 37);
  EXPECT_EQ(f.List.Get_Count(), 0);
}
