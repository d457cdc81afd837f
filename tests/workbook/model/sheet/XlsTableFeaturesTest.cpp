// A sheet's table feature records: tables written as records read back the same, and records
// holding what the model does not read (or damaged ones) are not read at all, so that the sheet
// keeps them as they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsTableFeatures.h"

namespace {

TXlsxTableList OneTable() {
  auto table = std::make_unique<TXlsxTable>();
  table->Id = 3;
  table->Name = table->DisplayName = u"Costs";
  table->Range = TXlsCellRange::Create(1, 1, 4, 2);
  table->TotalsRowCount = 1;
  table->Style.Present = true;
  table->Style.Name = u"TableStyleLight9";
  for (const char16_t* name : {u"Kind", u"Cost"}) {
    table->Columns.emplace_back();
    table->Columns.back().Id = static_cast<int32_t>(table->Columns.size());
    table->Columns.back().Name = name;
  }
  // Cost is a calculated column (=5) whose totals cell has a formula of its own (=7): what the
  // workbook makes of their text before a save, a length word and a whole-number token.
  TXlsxTableColumn& cost = table->Columns.back();
  cost.XlsCalculatedColumnFormula = {3, 0, 0x1E, 5, 0};
  cost.XlsTotalsRowFormula = {3, 0, 0x1E, 7, 0};
  cost.Attributes.emplace_back(u"totalsRowFunction", u"custom");
  // Sorted by kind in a list's order, then by cost from the largest.
  TXlsxSortState& sort = table->Sort;
  sort.Present = true;
  sort.CaseSensitive = true;
  sort.Ref = TXlsCellRange::Create(2, 1, 3, 2);
  sort.Conditions.push_back(
      {TXlsCellRange::Create(2, 1, 3, 1), false, u"Rent,Food,Fuel", 0, -1, {}, 0, 0});
  sort.Conditions.push_back({TXlsCellRange::Create(2, 2, 3, 2), true, u"", 0, -1, {}, 0, 0});
  TXlsxTableList list;
  list.Add(std::move(table));
  return list;
}

// FEAT11: after its headers and the table's range, the kind of source the table has.
constexpr size_t kSourceOffset = 35;

// Where the column formula (its size, length word and token) starts in a FEAT11 record.
size_t ColumnFormulaAt(const TBytes& data) {
  const uint8_t formula[] = {5, 0, 3, 0, 0x1E, 5, 0};
  return static_cast<size_t>(
      std::search(data.begin(), data.end(), std::begin(formula), std::end(formula)) - data.begin());
}

}  // namespace

TEST(XlsTableFeatures, RecordsTheModelDoesNotReadAreNotRead) {
  struct TCase {
    const char* what;
    std::function<void(TSheetObjectRecords&)> spoil;
  } cases[] = {
      {"a table of an outside source",
       [](TSheetObjectRecords& r) { r.Get_Item(1)->Data[kSourceOffset] = 1; }},
      {"a table record cut short",
       [](TSheetObjectRecords& r) { r.Get_Item(1)->Data.resize(r.Get_Item(1)->Data.size() - 3); }},
      {"formats of the table's parts",
       [](TSheetObjectRecords& r) { r.Get_Item(2)->SetWord(12, 0); }},
      {"a list record of a table that is not there",
       [](TSheetObjectRecords& r) { r.Get_Item(2)->SetCardinal(14, 99); }},
      {"sort settings of the sheet among the table's",
       [](TSheetObjectRecords& r) {
         r.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0895, TBytes(20, 0))));
       }},
      {"a sort by colours", [](TSheetObjectRecords& r) { r.Get_Item(4)->Data.at(38) |= 2; }},
      {"a sort key outside the table",
       [](TSheetObjectRecords& r) { r.Get_Item(4)->SetCardinal(38 + 2 + 12, 200); }},
      {"a column formula whose length word disagrees with its size",
       [](TSheetObjectRecords& r) {
         TBytes& data = r.Get_Item(1)->Data;
         data.at(ColumnFormulaAt(data) + 2) = 4;
       }},
      {"a totals formula without the function that says it is one",
       [](TSheetObjectRecords& r) {
         TBytes& data = r.Get_Item(1)->Data;
         // The second column's totals function (sum): 12 bytes into the field's fixed 36,
         // which its name and caption (2 x 11 bytes) follow before the column formula.
         data.at(ColumnFormulaAt(data) - 22 - 36 + 12) = 6;
       }},
      {"two tables of one id",
       [](TSheetObjectRecords& r) {
         r.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0872, r.Get_Item(1)->Data)));
       }},
  };
  const TXlsxTableList tables = OneTable();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSheetObjectRecords records;
    TXlsTableFeatures::Build(tables, records);
    ASSERT_EQ(records.Get_Count(), 5);  // FEATHDR11, FEAT11, LIST12 style and name, SORTDATA
    std::vector<std::unique_ptr<TXlsxTable>> read;
    ASSERT_TRUE(TXlsTableFeatures::Read(records, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(*read[0], tables.Get_Item(0));
    c.spoil(records);
    read.clear();
    EXPECT_FALSE(TXlsTableFeatures::Read(records, read));
    EXPECT_TRUE(read.empty());
  }
}

TEST(XlsTableFeatures, TablesOutsideTheXlsGridAreLeftOut) {
  TXlsxTableList tables = OneTable();
  tables.Get_Item(0).Range = TXlsCellRange::Create(70000, 1, 70003, 2);
  TSheetObjectRecords records;
  TXlsTableFeatures::Build(tables, records);
  EXPECT_TRUE(records.IsEmpty());
}
