// Tables kept as their records (columns mapped to an XML map, a table filled by a query) follow
// rows and columns inserted and deleted inside them, cells copied onto their data and parts of
// them moved, through XLS saves; what their records cannot follow is refused before anything
// changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/QueryFieldRecords.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace {

// Little-endian pieces of the records the tests build.
struct TKeptBytes {
  std::vector<uint8_t> Data;
  TKeptBytes& U8(uint32_t v) {
    Data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  TKeptBytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  TKeptBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TKeptBytes& Zeros(size_t n) {
    Data.insert(Data.end(), n, 0);
    return *this;
  }
  TKeptBytes& Text(const std::string& text) {
    U16(static_cast<uint32_t>(text.size())).U8(1);
    for (const char c : text) U16(static_cast<uint8_t>(c));
    return *this;
  }
  // Rows first, then columns, as the table records hold them.
  TKeptBytes& Ref8(int top, int bottom, int left, int right) {
    return U16(top).U16(bottom).U16(left).U16(right);
  }
  TKeptBytes& Rect(int top, int bottom, int left, int right) {
    return U32(top).U32(bottom).U32(left).U32(right);
  }
};

struct TKeptColumn {
  TKeptColumn() = default;
  TKeptColumn(uint32_t id, std::string name, bool mapped, int32_t criterion, int32_t formulaRow,
              int32_t formulaCol, std::vector<uint8_t> tokens = {})
      : Id(id),
        Name(std::move(name)),
        Mapped(mapped),
        Criterion(criterion),
        FormulaRow(formulaRow),
        FormulaCol(formulaCol),
        Tokens(std::move(tokens)) {}
  TKeptColumn(uint32_t id, std::string name, bool mapped, int32_t criterion, int32_t formulaRow,
              int32_t formulaCol, uint32_t queryField)
      : TKeptColumn(id, std::move(name), mapped, criterion, formulaRow, formulaCol) {
    QueryField = queryField;
  }
  uint32_t Id = 0;
  std::string Name;
  bool Mapped = false;      // to an element of XML map 1
  int32_t Criterion = -1;   // the column place a filter criterion (equals 20) names; -1: none
  int32_t FormulaRow = -1;  // a calculated column $E$n*2, naming row n (1-based); -1: none
  int32_t FormulaCol = 4;
  std::vector<uint8_t> Tokens;  // else a calculated column of these tokens, when given
  uint32_t QueryField = 0;      // the query's field filling it (source 3); 0: its id + 10
};

// A FEAT11 of table 4 "Sales" over rows top..bottom (a header row and `totalsRows` totals rows
// among them) and columns left..right, of source `source` (2 an XML map, 3 a query, whose fields
// tie each column to the query's by id).
// (`id` and `name` give another table.) Without a header row (`headerRows` 0) it has no filter
// and each field ends with the (empty) format block of its missing header cell.
std::vector<uint8_t> KeptFeat11(int top, int bottom, int left, int right, uint32_t source,
                                uint32_t nextId, const std::vector<TKeptColumn>& columns,
                                uint32_t totalsRows = 1, uint32_t id = 4,
                                const std::string& name = "Sales", uint32_t headerRows = 1) {
  TKeptBytes b;
  b.U16(0x0872).U16(1).Ref8(top, bottom, left, right);
  b.U16(5).U8(0).U32(0).U16(1).U32(0).U16(0);
  b.Ref8(top, bottom, left, right);
  b.U32(source).U32(id).U32(headerRows).U32(totalsRows).U32(nextId).U32(64).U32(0);
  b.U32(headerRows > 0 ? 0xC0000 | 2 | 4 : 0xC0000);  // shows its filter where it has a header
  b.Zeros(32).Text(name).U16(static_cast<uint32_t>(columns.size()));
  for (const TKeptColumn& c : columns) {
    const bool formula = c.FormulaRow >= 0 || !c.Tokens.empty();
    const uint32_t flags =
        (c.Criterion >= 0 ? 1u : 0u) | (c.Mapped ? 4u : 0u) | (formula ? 8u : 0u);
    b.U32(c.Id).Zeros(8).U32(0).U32(0).U32(0xFFFFFFFF).U32(flags).U32(0).U32(0xFFFFFFFF);
    b.Text(c.Name).Text(c.Name);
    if (c.Criterion >= 0) {
      // An AUTOFILTER's data: its column, flags, a condition "equals 20" and an empty one.
      b.U32(24).U16(0).U16(static_cast<uint32_t>(c.Criterion)).U16(0);
      b.U8(4).U8(2).Zeros(6).U16(0x4034).Zeros(10);
    }
    if (c.Mapped) b.U16(1).U32(0).U32(1).Text("/rows/row/field" + std::to_string(c.Id));
    if (!c.Tokens.empty()) {
      b.U16(static_cast<uint32_t>(c.Tokens.size() + 2)).U16(static_cast<uint32_t>(c.Tokens.size()));
      for (const uint8_t t : c.Tokens) b.U8(t);
    } else if (c.FormulaRow >= 0) {
      // $E$n*2: an absolute reference, a whole number and a product.
      b.U16(11).U16(9).U8(0x24).U16(static_cast<uint32_t>(c.FormulaRow - 1));
      b.U16(static_cast<uint32_t>(c.FormulaCol)).U8(0x1E).U16(2).U8(0x05);
    }
    if (source == 3) b.U32(c.QueryField != 0 ? c.QueryField : c.Id + 10);
    if (headerRows == 0) b.U32(0);
  }
  return b.Data;
}

// The SORTDATA of table 4: its cells and one descending key by values per key column.
std::vector<uint8_t> KeptSortData(int top, int bottom, int left, int right,
                                  const std::vector<int>& keyColumns) {
  TKeptBytes b;
  b.U16(0x0895).Zeros(10).U16(1 << 3).Rect(top, bottom, left, right);
  b.U32(static_cast<uint32_t>(keyColumns.size())).U32(4);
  for (const int col : keyColumns) b.U16(1).Rect(top, bottom, col, col).U32(0).U32(0);
  return b.Data;
}

std::vector<TKeptColumn> SalesColumns(bool mapped) {
  return {{1, "Item", mapped, -1, -1, 4},
          {2, "Amount", mapped, 1, -1, 4},
          {3, "Twice", false, -1, 2, 4}};
}

// The FEATHDR11 that leads a sheet's table records.
std::vector<uint8_t> KeptFeatHeader() {
  TKeptBytes header;
  header.U16(0x0871).Zeros(10).U16(5).U8(1).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(7).U16(0);
  return header.Data;
}

// Adds records (each record's data led by its id, as future records repeat it) to `kept`.
void AddKeptRecords(TKeptTableFeatures& kept, const std::vector<std::vector<uint8_t>>& records) {
  for (const std::vector<uint8_t>& data : records)
    kept.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(
        static_cast<uint16_t>(data[0] | (data[1] << 8)), TBytes(data.begin(), data.end()))));
}

std::vector<uint8_t> SaveKeptTableXls(TXlsFile& file) {
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xls);
  return out.Bytes();
}

void OpenKeptTableXls(TXlsFile& file, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream in(bytes);
  file.Open(in);
}

// An XLS file whose sheet holds table Sales on A1:C5 (a header row, three data rows, a totals
// row) as records the model keeps as read: the FEAT11 `feat11`, a LIST12 of its name and its
// sort state `sort` (by Amount). E2 holds the number the calculated column names.
// `more` adds to the file before it is saved.
std::vector<uint8_t> KeptTableXls(const std::vector<uint8_t>& feat11,
                                  const std::vector<uint8_t>& sort = KeptSortData(1, 3, 0, 2, {1}),
                                  const std::function<void(TXlsFile&)>& more = nullptr) {
  TXlsFile file;
  file.NewFile(1);
  const char16_t* heads[] = {u"Item", u"Amount", u"Twice"};
  for (int c = 0; c < 3; ++c)
    file.SetCellValue(1, 1, c + 1, TCellValue::Create(UString(heads[c])), 0);
  const char16_t* items[] = {u"a", u"b", u"c"};
  for (int r = 0; r < 3; ++r) {
    file.SetCellValue(1, r + 2, 1, TCellValue::Create(UString(items[r])), 0);
    file.SetCellValue(1, r + 2, 2, TCellValue::Create(10.0 * (r + 1)), 0);
    file.SetCellValue(1, r + 2, 3, TCellValue::Create(20.0 * (r + 1)), 0);
  }
  file.SetCellValue(1, 5, 1, TCellValue::Create(UString(u"Total")), 0);
  file.SetCellValue(1, 5, 2, TCellValue::Create(60.0), 0);
  file.SetCellValue(1, 2, 5, TCellValue::Create(2.0), 0);
  TKeptTableFeatures& kept = file.Get_Workbook().Get_Sheets().Get_Item(0)->TableFeatures;
  TKeptBytes name;
  name.U16(0x0877).Zeros(10).U16(2).U32(4).Text("Sales").Text("");
  AddKeptRecords(kept, {KeptFeatHeader(), feat11, name.Data, sort});
  if (more) more(file);
  return SaveKeptTableXls(file);
}

// The query table filling table 4 on A1:C5: its QSI naming ExternalData_1 (a name of the sheet
// over those cells), its QSIR tied to table 4 and a QSIF per field, each filling the table column
// `fields` gives it (id, then table column id).
void AddKeptTableQuery(TXlsFile& file, const std::vector<std::pair<uint32_t, uint32_t>>& fields) {
  using namespace query_field_records;
  file.SetNamedRange(TXlsNamedRange(u"ExternalData_1", 1, u"=Sheet1!$A$1:$C$5"));
  TBytes qsi(10, 0);
  for (const uint8_t b : {14, 0, 0}) qsi.push_back(b);
  for (const char c : std::string("ExternalData_1")) qsi.push_back(static_cast<uint8_t>(c));
  TBytes qsir = Qsir(static_cast<uint32_t>(fields.size()), 14);
  qsir[36] = 4;  // the table it fills
  TQueryTableList& queries = file.Get_Workbook().Get_Sheets().Get_Item(0)->QueryTables;
  queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TQueryTableList::kQsi, qsi)));
  queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TXlsQueryFields::kQsir, qsir)));
  for (const auto& [id, column] : fields) {
    TBytes qsif = Qsif(id, "Field" + std::to_string(id));
    qsif[12] = static_cast<uint8_t>(column);
    queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TXlsQueryFields::kQsif, qsif)));
  }
}

// The data of every record of id `id` sheet `sheet` (0-based) keeps, in order.
std::vector<std::vector<uint8_t>> KeptRecords(TXlsFile& file, uint16_t id, int32_t sheet = 0) {
  std::vector<std::vector<uint8_t>> found;
  const TKeptTableFeatures& kept = file.Get_Workbook().Get_Sheets().Get_Item(sheet)->TableFeatures;
  for (int32_t i = 0; i < kept.Get_Count(); ++i)
    if (kept.Get_Item(i)->Id == id)
      found.emplace_back(kept.Get_Item(i)->Data.begin(), kept.Get_Item(i)->Data.end());
  return found;
}

std::string KeptTableCellText(TXlsFile& file, int32_t row, int32_t col) {
  int32_t xf = 0;
  const TCellValue value = file.GetCellValue(1, row, col, xf);
  return value.IsEmpty() ? "" : rtl::ToUtf8(value.ToString().Value);
}

const int32_t kKeptEditsMaxRow = TVzConsts::Get_Max_Rows();
const int32_t kKeptEditsMaxCol = TVzConsts::Get_Max_Columns();

TXlsCellRange KeptRows(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, kKeptEditsMaxCol);
}
TXlsCellRange KeptCols(int32_t first, int32_t last) {
  return TXlsCellRange::Create(0, first, kKeptEditsMaxRow, last);
}

}  // namespace

// Each edit of the XML-mapped table's sheet, saved as XLS and read back: the table's record
// names the cells the table then has, its columns' fields follow (a new one plain and named
// as a new column is, its header cell holding the name; a deleted one's gone, its criterion
// with it, the others' criteria renumbered), the calculated column names the cell it named,
// the sort state follows its key (going with the key's column), and header cells written over
// name their columns (an emptied one takes its column's name back), as a table's do. Deleting
// its totals row leaves it without one; cells shifted through part of it leave it in place (on
// its header row naming its columns); deleting every data row, all its rows or every column
// takes it away with all its records and gives up its name.
TEST(XlsFileKeptTableEdits, XmlMappedTablesFollowRowsAndColumnsEditedInsideThem) {
  const std::vector<uint8_t> xls = KeptTableXls(KeptFeat11(0, 4, 0, 2, 2, 4, SalesColumns(true)));
  const TKeptColumn item{1, "Item", true, -1, -1, 4};
  const std::vector<uint8_t> belowXls = KeptTableXls(KeptFeat11(
      0, 4, 0, 2, 2, 4, {item, {2, "Amount", true, 1, -1, 4}, {3, "Twice", false, -1, 3, 4}}));
  const auto amount = [](int32_t place) { return TKeptColumn{2, "Amount", true, place, -1, 4}; };
  const auto twice = [](int32_t row, int32_t col) {
    return TKeptColumn{3, "Twice", false, -1, row, col};
  };
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::vector<uint8_t> feat11;  // empty: the table went
    std::vector<std::vector<uint8_t>> sort;
    std::vector<std::string> header;            // row 1, A to E
    const std::vector<uint8_t>* xls = nullptr;  // the table above when not given
  } cases[] = {
      {"a row inserted at the first data row",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, KeptRows(1, 1), 1, 0, 1, 0, 2, 2); },
       KeptFeat11(0, 5, 0, 2, 2, 4, {item, amount(1), twice(3, 4)}),
       {KeptSortData(2, 4, 0, 2, {1})},
       {"Item", "Amount", "Twice", "", ""}},
      {"a data row deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptRows(2, 2), 2, true); },
       KeptFeat11(0, 3, 0, 2, 2, 4, {item, amount(1), twice(2, 4)}),
       {KeptSortData(1, 2, 0, 2, {1})},
       {"Item", "Amount", "Twice", "", ""}},
      {"the first data row deleted, the calculated column naming the row below",
       [](TWorkbook& w) { w.DeleteRange(0, KeptRows(1, 1), 2, true); },
       KeptFeat11(0, 3, 0, 2, 2, 4, {item, amount(1), twice(2, 4)}),
       {KeptSortData(1, 2, 0, 2, {1})},
       {"Item", "Amount", "Twice", "", ""},
       &belowXls},
      {"cells shifted down through the table's width",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, TXlsCellRange::Create(2, 0, 2, 2), 2, 0, 1, 0, 2, 4);
       },
       KeptFeat11(0, 5, 0, 2, 2, 4, {item, amount(1), twice(2, 4)}),
       {KeptSortData(1, 4, 0, 2, {1})},
       {"Item", "Amount", "Twice", "", ""}},
      {"a column inserted before Amount",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, KeptCols(1, 1), 0, 1, 0, 1, 2, 3); },
       KeptFeat11(0, 4, 0, 3, 2, 5,
                  {item, {4, "Column1", false, -1, -1, 4}, amount(2), twice(2, 5)}),
       {KeptSortData(1, 3, 0, 3, {2})},
       {"Item", "Column1", "Amount", "Twice", ""}},
      {"the first column deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(0, 0), 3, true); },
       KeptFeat11(0, 4, 0, 1, 2, 4, {amount(0), twice(2, 3)}),
       {KeptSortData(1, 3, 0, 1, {0})},
       {"Amount", "Twice", "", "", ""}},
      {"the sorted and filtered column deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(1, 1), 3, true); },
       KeptFeat11(0, 4, 0, 1, 2, 4, {item, twice(2, 3)}),
       {},
       {"Item", "Twice", "", "", ""}},
      {"cells copied onto its data and part of it moved out",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, TXlsCellRange::Create(1, 4, 1, 4), 2, 1, 1, 0, 0, 0);
         w.MoveRange(0, TXlsCellRange::Create(3, 0, 3, 1), 8, 0);
       },
       KeptFeat11(0, 4, 0, 2, 2, 4, SalesColumns(true)),
       {KeptSortData(1, 3, 0, 2, {1})},
       {"Item", "Amount", "Twice", "", ""}},
      {"a number copied onto a header cell and a header cell moved away",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, TXlsCellRange::Create(1, 4, 1, 4), 0, 1, 1, 0, 0, 0);
         w.MoveRange(0, TXlsCellRange::Create(0, 0, 1, 0), 10, 0);
       },
       KeptFeat11(0, 4, 0, 2, 2, 4, {item, {2, "2", true, 1, -1, 4}, twice(2, 4)}),
       {KeptSortData(1, 3, 0, 2, {1})},
       {"Item", "2", "Twice", "", ""}},
      {"its totals row deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptRows(4, 4), 2, true); },
       KeptFeat11(0, 3, 0, 2, 2, 4, SalesColumns(true), 0),
       {KeptSortData(1, 3, 0, 2, {1})},
       {"Item", "Amount", "Twice", "", ""}},
      {"cells shifted up through part of its data",
       [](TWorkbook& w) { w.DeleteRange(0, TXlsCellRange::Create(2, 0, 2, 0), 2, true); },
       KeptFeat11(0, 4, 0, 2, 2, 4, SalesColumns(true)),
       {KeptSortData(1, 3, 0, 2, {1})},
       {"Item", "Amount", "Twice", "", ""}},
      {"cells shifted up through part of its header row",
       [](TWorkbook& w) { w.DeleteRange(0, TXlsCellRange::Create(0, 1, 0, 1), 2, true); },
       KeptFeat11(0, 4, 0, 2, 2, 4, {item, {2, "10", true, 1, -1, 4}, twice(2, 4)}),
       {KeptSortData(1, 3, 0, 2, {1})},
       {"Item", "10", "Twice", "", ""}},
      {"cells shifted right through part of its header row",
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, TXlsCellRange::Create(0, 2, 0, 2), 0, 2, 0, 1, 2, 3);
       },
       KeptFeat11(0, 4, 0, 2, 2, 4, SalesColumns(true)),
       {KeptSortData(1, 3, 0, 2, {1})},
       {"Item", "Amount", "Twice", "Twice", ""}},
      {"its header row deleted: its filter goes, each field takes the missing header's format",
       [](TWorkbook& w) { w.DeleteRange(0, KeptRows(0, 0), 2, true); },
       KeptFeat11(0, 3, 0, 2, 2, 4, {item, amount(-1), twice(1, 4)}, 1, 4, "Sales", 0),
       {KeptSortData(0, 2, 0, 2, {1})},
       {"a", "10", "20", "", "2"}},
      {"its header row deleted with its first data row",
       [](TWorkbook& w) { w.DeleteRange(0, KeptRows(0, 1), 2, true); },
       KeptFeat11(0, 2, 0, 2, 2, 4, {item, amount(-1), twice(1, 4)}, 1, 4, "Sales", 0),
       {KeptSortData(0, 1, 0, 2, {1})},
       {"b", "20", "40", "", ""},
       &belowXls},
      {"every data row deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptRows(1, 3), 2, true); },
       {},
       {},
       {"Item", "Amount", "Twice", "", ""}},
      {"all its rows deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptRows(0, 4), 2, true); },
       {},
       {},
       {"", "", "", "", ""}},
      {"every column deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(0, 2), 3, true); },
       {},
       {},
       {"", "", "", "", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenKeptTableXls(file, c.xls ? *c.xls : xls);
    ASSERT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Count(), 0);
    std::string message;
    ASSERT_EQ(testing_errors::ErrorOf([&] { c.edit(file.Get_Workbook()); }, &message), -1)
        << message;
    TXlsFile again;
    OpenKeptTableXls(again, SaveKeptTableXls(file));
    const bool gone = c.feat11.empty();
    EXPECT_EQ(KeptRecords(again, 0x0872), gone ? std::vector<std::vector<uint8_t>>{}
                                               : std::vector<std::vector<uint8_t>>{c.feat11});
    EXPECT_EQ(KeptRecords(again, 0x0895), c.sort);
    // A table that went leaves none of its records (nor the header of the sheet's tables),
    // and its name is free again.
    EXPECT_EQ(KeptRecords(again, 0x0877).empty(), gone);
    EXPECT_EQ(KeptRecords(again, 0x0871).empty(), gone);
    EXPECT_EQ(file.Get_Workbook().Get_Globals().HasTableName(u"Sales"), !gone);
    std::vector<std::string> header;
    for (int32_t col = 1; col <= 5; ++col) header.push_back(KeptTableCellText(again, 1, col));
    EXPECT_EQ(header, c.header);
  }
}

// What the records cannot follow is refused before anything changes: the header row of a shared
// list's table deleted, or cells copied, moved or shifted onto it (its fields do not read past
// the first, so they cannot be rewritten), and columns inserted into or deleted from a table a
// query fills whose query fields cannot be found (each field ties its column to one of them).
TEST(XlsFileKeptTableEdits, EditsTheRecordsCannotFollowAreRefusedBeforeAnythingChanges) {
  // A shared list's fields do not read past the first column's data: a table of one column.
  const std::vector<uint8_t> shared = KeptTableXls(
      KeptFeat11(0, 4, 0, 0, 1, 4, {SalesColumns(false).front()}), KeptSortData(1, 3, 0, 0, {0}));
  // A table a query fills, without the query's records, or with field records that do not fill
  // its columns one each in order.
  const std::vector<uint8_t> query =
      KeptTableXls(KeptFeat11(0, 4, 0, 2, 3, 4, SalesColumns(false)));
  const std::vector<uint8_t> crossed =
      KeptTableXls(KeptFeat11(0, 4, 0, 2, 3, 4, SalesColumns(false)), KeptSortData(1, 3, 0, 2, {1}),
                   [](TXlsFile& f) {
                     AddKeptTableQuery(f, {{12, 2}, {11, 1}, {13, 3}});
                   });
  const std::vector<uint8_t> fewer = KeptTableXls(KeptFeat11(0, 4, 0, 2, 3, 4, SalesColumns(false)),
                                                  KeptSortData(1, 3, 0, 2, {1}), [](TXlsFile& f) {
                                                    AddKeptTableQuery(f, {{11, 1}, {12, 2}});
                                                  });
  struct TCase {
    const char* what;
    const std::vector<uint8_t>* xls;
    std::function<void(TWorkbook&)> edit;
  } cases[] = {
      {"the header row of a shared list's table deleted", &shared,
       [](TWorkbook& w) { w.DeleteRange(0, KeptRows(0, 0), 2, true); }},
      {"cells shifted left through the header row of a shared list's table", &shared,
       [](TWorkbook& w) { w.DeleteRange(0, TXlsCellRange::Create(0, 0, 0, 0), 3, true); }},
      {"a cell copied onto the header row of a shared list's table", &shared,
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, TXlsCellRange::Create(1, 4, 1, 4), 0, 0, 1, 0, 0, 0);
       }},
      {"part of the header row of a shared list's table moved", &shared,
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(0, 0, 1, 0), 10, 0); }},
      {"a column inserted into a query's table", &query,
       [](TWorkbook& w) { w.InsertAndCopyRange(0, KeptCols(1, 1), 0, 1, 0, 1, 2, 3); }},
      {"a column deleted from a query's table", &query,
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(0, 0), 3, true); }},
      {"a column inserted into a table whose query fields stand in another order", &crossed,
       [](TWorkbook& w) { w.InsertAndCopyRange(0, KeptCols(1, 1), 0, 1, 0, 1, 2, 3); }},
      {"a column deleted from a table whose query has a field too few", &fewer,
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(0, 0), 3, true); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenKeptTableXls(file, *c.xls);
    const auto before = KeptRecords(file, 0x0872);
    std::string message;
    EXPECT_EQ(testing_errors::ErrorOf([&] { c.edit(file.Get_Workbook()); }, &message), 26);
    EXPECT_NE(message.find("tables"), std::string::npos) << message;
    EXPECT_EQ(KeptRecords(file, 0x0872), before);
    EXPECT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(0)->QueryTables.Get_Count(),
              c.xls == &crossed ? 5
              : c.xls == &fewer ? 4
                                : 0);
    EXPECT_EQ(KeptTableCellText(file, 1, 1), "Item");
    EXPECT_EQ(KeptTableCellText(file, 3, 2), "20");
  }
  // Rows of a query's table, and of a shared list's, follow as any table's: their fields stay
  // as they are.
  for (const uint32_t source : {3u, 1u}) {
    TXlsFile file;
    OpenKeptTableXls(file, source == 3 ? query : shared);
    file.Get_Workbook().InsertAndCopyRange(0, KeptRows(2, 2), 2, 0, 1, 0, 2, 2);
    TXlsFile again;
    OpenKeptTableXls(again, SaveKeptTableXls(file));
    std::vector<TKeptColumn> columns = SalesColumns(false);
    if (source == 1) columns.resize(1);
    EXPECT_EQ(KeptRecords(again, 0x0872), std::vector<std::vector<uint8_t>>{KeptFeat11(
                                              0, 5, 0, source == 1 ? 0 : 2, source, 4, columns)});
  }
}

namespace {

// A reference to table `id`'s columns first..last (first -1: all of them) as a column formula
// stores it, through EXTERNSHEET entry `xti`: `rows` as the file's row bits, operand class `cls`.
std::vector<uint8_t> KeptListToken(uint16_t xti, uint32_t id, int first, int last, uint32_t rows,
                                   uint32_t cls) {
  const uint32_t columns = first < 0 ? 0 : last > first ? 2 : 1;
  TKeptBytes b;
  b.U8(0x18).U8(0x19).U16(xti).U16(columns | (rows << 2) | (cls << 10)).U32(id);
  b.U16(static_cast<uint32_t>(std::max(first, 0))).U16(static_cast<uint32_t>(std::max(last, 0)));
  return b.Data;
}

// `reference` times two.
std::vector<uint8_t> KeptTwice(std::vector<uint8_t> reference) {
  for (const uint8_t t : {0x1E, 2, 0, 0x05}) reference.push_back(static_cast<uint8_t>(t));
  return reference;
}

// #REF! of an area of value class on the formula's own sheet; of reference class through `xti`.
const std::vector<uint8_t> kKeptAreaError = {0x4B, 0, 0, 0, 0, 0, 0, 0, 0};
std::vector<uint8_t> KeptAreaError3d(uint16_t xti) {
  return {0x3D, static_cast<uint8_t>(xti), static_cast<uint8_t>(xti >> 8), 0, 0, 0, 0, 0, 0, 0, 0};
}

// The sheet entry both sheets' kept formulas name Sales's sheet through.
constexpr uint16_t kKeptSalesXti = 0;

// Sales's calculated column reading its row's Amount (by its place: `amount`), or `tokens`.
TKeptColumn KeptTwiceColumn(int amount, std::vector<uint8_t> tokens = {}) {
  TKeptColumn twice{3, "Twice", false, -1, -1, 4};
  twice.Tokens = tokens.empty()
                     ? KeptTwice(KeptListToken(kKeptSalesXti, 4, amount, amount, 0x10, 2))
                     : std::move(tokens);
  return twice;
}

// IF(TRUE,`reference`,0): the jumps of IF and of its skip over the value if false count the bytes
// they pass over, the reference's among them.
std::vector<uint8_t> KeptIfTrue(const std::vector<uint8_t>& reference) {
  TKeptBytes b;
  b.U8(0x1D).U8(1).U8(0x19).U8(0x02).U16(static_cast<uint32_t>(reference.size() + 4));
  b.Data.insert(b.Data.end(), reference.begin(), reference.end());
  b.U8(0x19).U8(0x08).U16(6).U8(0x1E).U16(0).U8(0x42).U8(3).U16(1);
  return b.Data;
}

// Table Other (id 5) on the second sheet's A1:A3, its one column reading Sales's columns
// `reference` names (Item to Amount when not given) through an IF.
std::vector<uint8_t> KeptOtherFeat11(std::vector<uint8_t> reference = {}) {
  TKeptColumn sum{1, "Sum", true, -1, -1, 4};
  sum.Tokens = KeptIfTrue(reference.empty() ? KeptListToken(kKeptSalesXti, 4, 0, 1, 0, 1)
                                            : std::move(reference));
  return KeptFeat11(0, 2, 0, 0, 2, 2, {sum}, 1, 5, "Other");
}

// Sales on the first sheet as KeptTableXls makes it, its calculated column reading Amount by a
// reference to the table; a second sheet holding table Other.
std::vector<uint8_t> KeptTablesNamingColumnsXls() {
  const std::vector<TKeptColumn> columns = {
      {1, "Item", true, -1, -1, 4}, {2, "Amount", true, -1, -1, 4}, KeptTwiceColumn(1)};
  return KeptTableXls(
      KeptFeat11(0, 4, 0, 2, 2, 4, columns), KeptSortData(1, 3, 0, 2, {1}), [](TXlsFile& file) {
        file.InsertAndCopySheets(0, 2, 1);
        EXPECT_EQ(file.Get_Workbook().Get_Globals().References.AddLocalXti(0, 0), kKeptSalesXti);
        AddKeptRecords(file.Get_Workbook().Get_Sheets().Get_Item(1)->TableFeatures,
                       {KeptFeatHeader(), KeptOtherFeat11()});
      });
}

}  // namespace

// Columns of Sales deleted or inserted, though its own calculated column and the other sheet's
// table name them: the references to columns that went become #REF! (of the formula's own sheet,
// or through the sheet entry they named it by), the formula staying and its record taking the new
// length; the others name their columns' new places, a span losing an end keeping the columns
// left of it. With every column gone Sales goes and the other table's reference is #REF!.
TEST(XlsFileKeptTableEdits, ColumnFormulasNamingEditedColumnsFollowThemOnEverySheet) {
  const std::vector<uint8_t> xls = KeptTablesNamingColumnsXls();
  const TKeptColumn item{1, "Item", true, -1, -1, 4};
  const TKeptColumn amount{2, "Amount", true, -1, -1, 4};
  const std::vector<uint8_t> gone3d = KeptAreaError3d(kKeptSalesXti);
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::vector<uint8_t> sales;  // empty: the table went
    std::vector<uint8_t> other;
  } cases[] = {
      {"nothing", [](TWorkbook&) {},
       KeptFeat11(0, 4, 0, 2, 2, 4, {item, amount, KeptTwiceColumn(1)}), KeptOtherFeat11()},
      {"the column the calculated column names deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(1, 1), 3, true); },
       KeptFeat11(0, 4, 0, 1, 2, 4, {item, KeptTwiceColumn(-1, KeptTwice(kKeptAreaError))}),
       KeptOtherFeat11(KeptListToken(kKeptSalesXti, 4, 0, 0, 0, 1))},
      {"the first column deleted", [](TWorkbook& w) { w.DeleteRange(0, KeptCols(0, 0), 3, true); },
       KeptFeat11(0, 4, 0, 1, 2, 4, {amount, KeptTwiceColumn(0)}),
       KeptOtherFeat11(KeptListToken(kKeptSalesXti, 4, 0, 0, 0, 1))},
      {"both columns the other table names deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(0, 1), 3, true); },
       KeptFeat11(0, 4, 0, 0, 2, 4, {KeptTwiceColumn(-1, KeptTwice(kKeptAreaError))}),
       KeptOtherFeat11(gone3d)},
      {"a column inserted before Amount",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, KeptCols(1, 1), 0, 1, 0, 1, 2, 3); },
       KeptFeat11(0, 4, 0, 3, 2, 5,
                  {item, {4, "Column1", false, -1, -1, 4}, amount, KeptTwiceColumn(2)}),
       KeptOtherFeat11(KeptListToken(kKeptSalesXti, 4, 0, 2, 0, 1))},
      {"every column deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(0, 2), 3, true); },
       {},
       KeptOtherFeat11(gone3d)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenKeptTableXls(file, xls);
    std::string message;
    ASSERT_EQ(testing_errors::ErrorOf([&] { c.edit(file.Get_Workbook()); }, &message), -1)
        << message;
    TXlsFile again;
    OpenKeptTableXls(again, SaveKeptTableXls(file));
    EXPECT_EQ(KeptRecords(again, 0x0872), c.sales.empty()
                                              ? std::vector<std::vector<uint8_t>>{}
                                              : std::vector<std::vector<uint8_t>>{c.sales});
    EXPECT_EQ(KeptRecords(again, 0x0872, 1), std::vector<std::vector<uint8_t>>{c.other});
  }
}

// A table kept as its records moved whole onto another table takes that one away, as a moved
// table does: a kept one with every record naming it, a table of the sheet's own list alike (and
// one of the sheet's own list takes away a kept one it lands on); the name is free again and the
// cells it held stay where the moved cells did not land.
TEST(XlsFileKeptTableEdits, MovedTablesTakeAwayTheKeptTablesTheyLandOn) {
  const TKeptColumn code{1, "Code", true, -1, -1, 4};
  const TKeptColumn label{2, "Label", true, -1, -1, 4};
  // Second (id 6) on G1:H3, kept too; Third, of the sheet's own list, on G11:H13.
  const std::vector<uint8_t> xls =
      KeptTableXls(KeptFeat11(0, 4, 0, 2, 2, 4, SalesColumns(true)), KeptSortData(1, 3, 0, 2, {1}),
                   [&](TXlsFile& file) {
                     AddKeptRecords(file.Get_Workbook().Get_Sheets().Get_Item(0)->TableFeatures,
                                    {KeptFeat11(0, 2, 6, 7, 2, 3, {code, label}, 1, 6, "Second")});
                   });
  struct TCase {
    const char* what;
    TXlsCellRange moved;
    int32_t rowOffset, colOffset;
    std::vector<std::vector<uint8_t>> feat11;  // after the edit, in order
    std::vector<const char16_t*> names;        // the table names left
    int32_t sheetTables;                       // tables of the sheet's own list left
  } cases[] = {
      {"Sales onto Second",
       TXlsCellRange::Create(0, 0, 4, 2),
       0,
       6,
       {KeptFeat11(0, 4, 6, 8, 2, 4, SalesColumns(true))},
       {u"Sales", u"Third"},
       1},
      {"Sales onto Third",
       TXlsCellRange::Create(0, 0, 4, 2),
       9,
       6,
       {KeptFeat11(9, 13, 6, 8, 2, 4, SalesColumns(true)),
        KeptFeat11(0, 2, 6, 7, 2, 3, {code, label}, 1, 6, "Second")},
       {u"Sales", u"Second"},
       0},
      {"Second onto Sales",
       TXlsCellRange::Create(0, 6, 2, 7),
       1,
       -6,
       {KeptFeat11(1, 3, 0, 1, 2, 3, {code, label}, 1, 6, "Second")},
       {u"Second", u"Third"},
       1},
      {"Third onto Second",
       TXlsCellRange::Create(10, 6, 12, 7),
       -9,
       0,
       {KeptFeat11(0, 4, 0, 2, 2, 4, SalesColumns(true))},
       {u"Sales", u"Third"},
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenKeptTableXls(file, xls);
    auto third = std::make_unique<TXlsxTable>();
    third->Name = third->DisplayName = u"Third";
    third->Range = TXlsCellRange::Create(10, 6, 12, 7);
    TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
    sheet.AddReadTable(std::move(third));
    std::string message;
    ASSERT_EQ(testing_errors::ErrorOf(
                  [&] {
                    file.Get_Workbook().MoveRange(0, c.moved, c.moved.Top + c.rowOffset,
                                                  c.moved.Left + c.colOffset);
                  },
                  &message),
              -1)
        << message;
    EXPECT_EQ(sheet.XlsxTables.Get_Count(), c.sheetTables);
    for (const char16_t* name : {u"Sales", u"Second", u"Third"})
      EXPECT_EQ(
          file.Get_Workbook().Get_Globals().HasTableName(name),
          std::find_if(c.names.begin(), c.names.end(),
                       [&](const char16_t* n) { return UString(n) == name; }) != c.names.end())
          << rtl::ToUtf8(name);
    sheet.XlsxTables.Clear();  // the saved records are compared alone
    TXlsFile again;
    OpenKeptTableXls(again, SaveKeptTableXls(file));
    EXPECT_EQ(KeptRecords(again, 0x0872), c.feat11);
    // Sales's LIST12 and sort state go with it.
    const bool salesStays = c.names.front() == UString(u"Sales");
    EXPECT_EQ(KeptRecords(again, 0x0877).size(), salesStays ? 1u : 0u);
    EXPECT_EQ(KeptRecords(again, 0x0895).size(), salesStays ? 1u : 0u);
  }
  // Sales's cells that Second's did not land on stay where they were.
  TXlsFile file;
  OpenKeptTableXls(file, xls);
  file.Get_Workbook().MoveRange(0, TXlsCellRange::Create(0, 6, 2, 7), 1, 0);
  EXPECT_EQ(KeptTableCellText(file, 3, 3), "40");
  EXPECT_EQ(KeptTableCellText(file, 5, 2), "60");
}

// Saves whose kept table records the edits rewrote open in the independent readers with the
// cells where the edits put them: a column inserted into the XML-mapped table and a row deleted
// from it; a column deleted that both sheets' column formulas name (their records taking the
// formulas' new lengths); a table moved onto another, which went.
TEST(XlsFileKeptTableEdits, EditedKeptTablesOpenInOtherReaders) {
  struct TCase {
    const char* what;
    std::vector<uint8_t> xls;
    std::function<void(TWorkbook&)> edit;
    int32_t cols;  // read of the first sheet's first four rows
    const char* values;
    const char* csv;
  } cases[] = {
      {"a column inserted and a row deleted",
       KeptTableXls(KeptFeat11(0, 4, 0, 2, 2, 4, SalesColumns(true))),
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, KeptCols(1, 1), 0, 1, 0, 1, 2, 3);
         w.DeleteRange(0, KeptRows(2, 2), 2, true);
       },
       4, "Item,Column1,Amount,Twice\na,,10,20\nc,,30,60\nTotal,,60,\n",
       // F2 holds the number the calculated column names, moved along with its column.
       "Item,Column1,Amount,Twice,,\na,,10,20,,2\nc,,30,60,,\nTotal,,60,,,\n"},
      {"the column the formulas name deleted", KeptTablesNamingColumnsXls(),
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(1, 1), 3, true); }, 2,
       "Item,Twice\na,20\nb,40\nc,60\n", "Item,Twice,,\na,20,,2\nb,40,,\nc,60,,\nTotal,,,\n"},
      {"a table moved onto another",
       KeptTableXls(KeptFeat11(0, 4, 0, 2, 2, 4, SalesColumns(true)), KeptSortData(1, 3, 0, 2, {1}),
                    [](TXlsFile& file) {
                      AddKeptRecords(
                          file.Get_Workbook().Get_Sheets().Get_Item(0)->TableFeatures,
                          {KeptFeat11(0, 2, 6, 7, 2, 3,
                                      {{1, "Code", true, -1, -1, 4}, {2, "Label", true, -1, -1, 4}},
                                      1, 6, "Second")});
                    }),
       [](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(0, 0, 4, 2), 0, 5); }, 8,
       ",,,,,Item,Amount,Twice\n,,,,2,a,10,20\n,,,,,b,20,40\n,,,,,c,30,60\n",
       ",,,,,Item,Amount,Twice\n,,,,2,a,10,20\n,,,,,b,20,40\n,,,,,c,30,60\n,,,,,Total,60,\n"},
      {"a column inserted into a table a query fills and its header row deleted",
       KeptTableXls(KeptFeat11(0, 4, 0, 2, 3, 4, SalesColumns(false)),
                    KeptSortData(1, 3, 0, 2, {1}),
                    [](TXlsFile& f) {
                      AddKeptTableQuery(f, {{11, 1}, {12, 2}, {13, 3}});
                    }),
       [](TWorkbook& w) {
         w.InsertAndCopyRange(0, KeptCols(1, 1), 0, 1, 0, 1, 2, 3);
         w.DeleteRange(0, KeptRows(0, 0), 2, true);
       },
       4, "a,,10,20\nb,,20,40\nc,,30,60\nTotal,,60,\n",
       "a,,10,20,,2\nb,,20,40,,\nc,,30,60,,\nTotal,,60,,,\n"},
  };
  std::vector<std::filesystem::path> paths;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenKeptTableXls(file, c.xls);
    std::string message;
    ASSERT_EQ(testing_errors::ErrorOf([&] { c.edit(file.Get_Workbook()); }, &message), -1)
        << message;
    const std::vector<uint8_t> saved = SaveKeptTableXls(file);
    paths.push_back(testing_paths::UniqueTempPath("quorvex-kept-edits", ".xls"));
    rtl::TFileStream out(paths.back(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
  }
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  for (size_t i = 0; i < paths.size() && !xlrd.empty(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(testing_paths::RunPython(xlrd, R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(4):
    print(",".join(str(v).removesuffix(".0") for v in sheet.row_values(r, 0, int(sys.argv[2]))))
)",
                                       {paths[i].string(), std::to_string(cases[i].cols)}),
              cases[i].values);
  }
  const std::string python = testing_paths::PythonWith("shutil, subprocess");
  std::vector<std::vector<std::string>> files;
  for (const std::filesystem::path& path : paths) files.push_back({path.string()});
  const std::vector<std::string> read =
      python.empty() ? std::vector<std::string>{}
                     : testing_paths::RunLibreOfficeEach(
                           python, "csv:Text - txt - csv (StarCalc):44,34,76",
                           "sys.stdout.buffer.write(open(converted, 'rb').read() if "
                           "os.path.exists(converted) else b'NO-CSV')",
                           files);
  for (const std::filesystem::path& path : paths) std::filesystem::remove(path);
  if (xlrd.empty()) std::cout << "python3-xlrd is not installed: its cross-check did not run\n";
  for (size_t i = 0; i < read.size(); ++i) {
    if (read[i] == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    EXPECT_EQ(read[i], cases[i].csv) << cases[i].what;
  }
}

// A table a query fills, each column tied to a field of the query (the table's field names the
// query field, the query field the table column): a column inserted inside it takes a field the
// query gains as added by hand, under the query's next field id, filling the new column under the
// table's next column id; a deleted column's field goes from both. Saved as XLS and read back, the
// table's record and the query's fields are those, the query's name holds the table's cells
// (EditedKeptTablesOpenInOtherReaders opens such a save in xlrd and LibreOffice).
TEST(XlsFileKeptTableEdits, ATableAQueryFillsTakesTheQueryFieldsAlongWithItsColumns) {
  const std::vector<uint8_t> xls = KeptTableXls(KeptFeat11(0, 4, 0, 2, 3, 4, SalesColumns(false)),
                                                KeptSortData(1, 3, 0, 2, {1}), [](TXlsFile& f) {
                                                  AddKeptTableQuery(f, {{11, 1}, {12, 2}, {13, 3}});
                                                });
  const TKeptColumn item{1, "Item", false, -1, -1, 4};
  const auto amount = [](int32_t place) { return TKeptColumn{2, "Amount", false, place, -1, 4}; };
  const auto field = [](uint32_t id, bool byHand, uint32_t column) {
    return TXlsQueryField{id, byHand, column,
                          byHand ? UString() : u"Field" + rtl::IntToStr(static_cast<int32_t>(id))};
  };
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::vector<uint8_t> feat11;
    std::vector<TXlsQueryField> fields;
    uint32_t nextId;
    const char16_t* cells;
  } cases[] = {
      {"a column inserted before Amount",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, KeptCols(1, 1), 0, 1, 0, 1, 2, 3); },
       KeptFeat11(
           0, 4, 0, 3, 3, 5,
           {item, {4, "Column1", false, -1, -1, 4, 14}, amount(2), {3, "Twice", false, -1, 2, 5}}),
       {field(11, false, 1), field(14, true, 4), field(12, false, 2), field(13, false, 3)},
       15,
       u"=Sheet1!$A$1:$D$5"},
      {"two columns inserted before Amount",
       [](TWorkbook& w) { w.InsertAndCopyRange(0, KeptCols(1, 2), 0, 1, 0, 1, 2, 3); },
       KeptFeat11(0, 4, 0, 4, 3, 6,
                  {item,
                   {4, "Column1", false, -1, -1, 4, 14},
                   {5, "Column2", false, -1, -1, 4, 15},
                   amount(3),
                   {3, "Twice", false, -1, 2, 6}}),
       {field(11, false, 1), field(14, true, 4), field(15, true, 5), field(12, false, 2),
        field(13, false, 3)},
       16,
       u"=Sheet1!$A$1:$E$5"},
      {"the first column deleted",
       [](TWorkbook& w) { w.DeleteRange(0, KeptCols(0, 0), 3, true); },
       KeptFeat11(0, 4, 0, 1, 3, 4, {amount(0), {3, "Twice", false, -1, 2, 3}}),
       {field(12, false, 2), field(13, false, 3)},
       14,
       u"=Sheet1!$A$1:$B$5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenKeptTableXls(file, xls);
    std::string message;
    ASSERT_EQ(testing_errors::ErrorOf([&] { c.edit(file.Get_Workbook()); }, &message), -1)
        << message;
    TXlsFile again;
    OpenKeptTableXls(again, SaveKeptTableXls(file));
    EXPECT_EQ(KeptRecords(again, 0x0872), std::vector<std::vector<uint8_t>>{c.feat11});
    const TSheet& sheet = *again.Get_Workbook().Get_Sheets().Get_Item(0);
    const std::optional<TXlsQueryFields> fields = sheet.QueryTables.FieldsOf(0);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->Fields(), c.fields);
    EXPECT_EQ(fields->NextId(), c.nextId);
    EXPECT_EQ(fields->ListId(), 4u);
    const int32_t name = again.FindNamedRange(u"ExternalData_1", 1);
    ASSERT_GT(name, 0);
    EXPECT_EQ(rtl::ToUtf8(again.GetNamedRange(name).RangeFormula), rtl::ToUtf8(c.cells));
  }
}

// A sheet whose table's columns are mapped to an XML map goes into another workbook with its
// columns unmapped: an XLS file keeps its maps beside the workbook stream, and the copy cannot
// take one along. The copy's FEAT11 is its table's as a table of cells (no mapping, its source no
// longer the map) under the id it takes there, its filter, sort state and calculated column as
// they were; the original keeps its mappings. Saved as XLS, the copy reads back as that table,
// and opens in xlrd and LibreOffice with its cells.
TEST(XlsFileKeptTableEdits, XmlMappedTablesGoIntoOtherWorkbooksUnmapped) {
  for (const bool itemMapped : {true, false}) {
    SCOPED_TRACE(itemMapped ? "two columns mapped" : "one column mapped");
    std::vector<TKeptColumn> columns = SalesColumns(true);
    columns[0].Mapped = itemMapped;
    const std::vector<uint8_t> original = KeptFeat11(0, 4, 0, 2, 2, 4, columns);
    TXlsFile source, dest;
    OpenKeptTableXls(source, KeptTableXls(original));
    dest.NewFile(1);
    std::string message;
    ASSERT_EQ(
        testing_errors::ErrorOf([&] { dest.InsertAndCopySheets(1, 1, 1, &source); }, &message), -1)
        << message;
    EXPECT_EQ(KeptRecords(source, 0x0872), std::vector<std::vector<uint8_t>>{original});
    const std::vector<std::vector<uint8_t>> copied = KeptRecords(dest, 0x0872);
    ASSERT_EQ(copied.size(), 1u);
    ASSERT_GT(copied[0].size(), 43u);
    const uint32_t id = copied[0][39] | copied[0][40] << 8 | copied[0][41] << 16 |
                        static_cast<uint32_t>(copied[0][42]) << 24;
    EXPECT_EQ(copied[0], KeptFeat11(0, 4, 0, 2, 0, 4, SalesColumns(false), 1, id));

    const std::vector<uint8_t> saved = SaveKeptTableXls(dest);
    TXlsFile again;
    OpenKeptTableXls(again, saved);
    const TSheet& sheet = *again.Get_Workbook().Get_Sheets().Get_Item(0);
    ASSERT_EQ(sheet.XlsxTables.Get_Count(), 1);
    const TXlsxTable& table = sheet.XlsxTables.Get_Item(0);
    EXPECT_EQ(rtl::ToUtf8(table.RefName()), "Sales");
    ASSERT_EQ(table.Columns.size(), 3u);
    EXPECT_EQ(rtl::ToUtf8(table.Columns[1].Name), "Amount");
    EXPECT_EQ(rtl::ToUtf8(table.Columns[2].CalculatedColumnFormula), "$E$2*2");
    EXPECT_EQ(KeptTableCellText(again, 3, 2), "20");

    if (!itemMapped) continue;
    const std::filesystem::path path =
        testing_paths::UniqueTempPath("quorvex-kept-unmapped-copy", ".xls");
    {
      rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(saved));
    }
    const std::string values = "Item,Amount,Twice\na,10,20\nb,20,40\nc,30,60\nTotal,60,\n";
    const std::string xlrd = testing_paths::PythonWith("xlrd");
    if (!xlrd.empty())
      EXPECT_EQ(testing_paths::RunPython(xlrd, R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(5):
    print(",".join(str(v).removesuffix(".0") for v in sheet.row_values(r, 0, 3)))
)",
                                         {path.string()}),
                values);
    const std::string python = testing_paths::PythonWith("shutil, subprocess");
    const std::vector<std::string> read =
        python.empty() ? std::vector<std::string>{}
                       : testing_paths::RunLibreOfficeEach(
                             python, "csv:Text - txt - csv (StarCalc):44,34,76",
                             "sys.stdout.buffer.write(open(converted, 'rb').read() if "
                             "os.path.exists(converted) else b'NO-CSV')",
                             {{path.string()}});
    std::filesystem::remove(path);
    if (xlrd.empty()) std::cout << "python3-xlrd is not installed: its cross-check did not run\n";
    for (const std::string& csv : read) {
      if (csv == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
      // E2 holds the number the calculated column names.
      EXPECT_EQ(csv, "Item,Amount,Twice,,\na,10,20,,2\nb,20,40,,\nc,30,60,,\nTotal,60,,,\n");
    }
  }
}
