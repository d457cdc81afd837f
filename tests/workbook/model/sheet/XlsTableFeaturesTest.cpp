// A sheet's table feature records: tables written as records read back the same, and records
// holding what the model does not read (or damaged ones) are not read at all, so that the sheet
// keeps them as they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "rtl/UString.h"
#include "tests/support/EngineErrors.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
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
      {"a style record marked as holding the formats of the table's parts",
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

// A sort key by icon names an icon set and an icon as 32-bit numbers: ones past the sets and
// icons there are (also those that would read as negative) leave the table unread rather than
// reaching a package as a set and icon that do not exist.
TEST(XlsTableFeatures, IconKeysPastTheIconSetsAreNotRead) {
  TXlsxTableList tables = OneTable();
  TXlsxSortCondition& key = tables.Get_Item(0).Sort.Conditions.front();
  key.SortBy = 3;
  key.IconSet = 2;
  key.IconId = 1;
  // The first key's icon set and icon follow its flags (2 bytes) and range (16) at 38.
  constexpr size_t kIconSetAt = 38 + 2 + 16;
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"an icon set past the last", kIconSetAt, 17},
      {"an icon set reading as negative", kIconSetAt, 0x80000000u},
      {"an icon past the last", kIconSetAt + 4, 5},
      {"an icon reading as negative", kIconSetAt + 4, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSheetObjectRecords records;
    TXlsTableFeatures::Build(tables, records);
    std::vector<std::unique_ptr<TXlsxTable>> read;
    ASSERT_TRUE(TXlsTableFeatures::Read(records, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->Sort.Conditions.front().IconSet, 2);
    read.clear();
    records.Get_Item(4)->SetCardinal(static_cast<int32_t>(c.at), c.value);
    EXPECT_FALSE(TXlsTableFeatures::Read(records, read));
    EXPECT_TRUE(read.empty());
  }
}

namespace {

// A table at B2:C5 (header row 2, totals row 5) whose first column's formula names its own
// table (a structured reference: table 3, column 2) and whose second names cells beside the
// table: =E3*2 for each row, SUM(E3:E4) in its totals cell.
TXlsxTableList TableWithCellFormulas() {
  TXlsxTableList tables = OneTable();
  TXlsxTable& table = tables.Get_Item(0);
  table.Sort = TXlsxSortState();
  table.Columns[0].XlsCalculatedColumnFormula = {14, 0, 0x18, 0x19, 0, 0, 0x01, 0x08,
                                                 3,  0, 0,    0,    1, 0, 1,    0};
  table.Columns[1].XlsCalculatedColumnFormula = {9, 0, 0x24, 2, 0, 4, 0xC0, 0x1E, 2, 0, 0x05};
  table.Columns[1].XlsTotalsRowFormula = {13,   0, 0x25, 2,    0,    3, 0, 4,
                                          0xC0, 4, 0xC0, 0x19, 0x10, 0, 0};
  return tables;
}

// The table's records kept as read: the table comes from a source the model does not read.
void KeepTableRecords(const TXlsxTableList& tables, TKeptTableFeatures& kept) {
  TSheetObjectRecords built;
  TXlsTableFeatures::Build(tables, built);
  built.Get_Item(1)->Data[kSourceOffset] = 2;
  std::vector<std::unique_ptr<TXlsxTable>> read;
  ASSERT_FALSE(TXlsTableFeatures::Read(built, read));
  for (TRecordPtr<TxBaseRecord>& record : built.TakeAll()) kept.Add(std::move(record));
}

// The formulas of the kept FEAT11 as the cells their references name: "list" for the reference
// to the table, "R3C5" for a cell, "R3C5:R4C5" for an area, "#REF!" for a reference that lost
// its cells; the table's range first.
std::string KeptFormulas(const TKeptTableFeatures& kept) {
  const TBytes& data = kept.Get_Item(kept.IndexOf(0x0872))->Data;
  const auto word = [&](size_t at) { return data.at(at) | data.at(at + 1) << 8; };
  std::string text = "R" + std::to_string(word(27) + 1) + "C" + std::to_string(word(31) + 1) +
                     ":R" + std::to_string(word(29) + 1) + "C" + std::to_string(word(33) + 1);
  const auto cell = [&](size_t row, size_t col) {
    return "R" + std::to_string(word(row) + 1) + "C" + std::to_string((word(col) & 0xFF) + 1);
  };
  kept.ForEachFormula([&](const TParsedTokenList&) {});  // every formula reads
  for (const uint8_t first : {0x18, 0x24, 0x2A, 0x25, 0x2B, 0x4B}) {
    // Each formula's first token follows its size and length words.
    for (size_t at = 4; at < data.size(); ++at) {
      if (data[at] != first || word(at - 2) + 2 != word(at - 4) || word(at - 2) < 5) continue;
      if (first == 0x18) text += " list" + std::to_string(data[at + 6]);
      if (first == 0x24) text += " " + cell(at + 1, at + 3);
      if (first == 0x25) text += " " + cell(at + 1, at + 5) + ":" + cell(at + 3, at + 7);
      if (first == 0x2A || first == 0x2B || first == 0x4B) text += " #REF!";
    }
  }
  return text;
}

}  // namespace

// The formulas of a table kept as its records follow the cells they name through edits of the
// sheet, as a cell formula of the table's column would; the reference to the table stays.
TEST(XlsTableFeatures, KeptColumnFormulasFollowTheCellsTheyName) {
  const int32_t lastRow = TVzConsts::kXlsLastRow;
  const int32_t lastCol = TVzConsts::kXlsLastCol;
  const struct {
    const char* what;
    std::function<void(TKeptTableFeatures&)> edit;
    const char* expected;
  } cases[] = {
      {"nothing", [](TKeptTableFeatures&) {}, "R2C2:R5C3 list3 R3C5 R3C5:R4C5"},
      {"two rows inserted above the table",
       [&](TKeptTableFeatures& k) {
         k.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, lastCol), 2, 0);
       },
       "R4C2:R7C3 list3 R5C5 R5C5:R6C5"},
      {"a row inserted in the named cells only",
       [](TKeptTableFeatures& k) { k.ArrangeInsertRange(TXlsCellRange::Create(2, 3, 2, 5), 1, 0); },
       "R2C2:R5C3 list3 R4C5 R4C5:R5C5"},
      {"a column inserted between the table and its cells",
       [&](TKeptTableFeatures& k) {
         k.ArrangeInsertRange(TXlsCellRange::Create(0, 3, lastRow, 3), 0, 1);
       },
       "R2C2:R5C3 list3 R3C6 R3C6:R4C6"},
      {"a column inserted before the table", [&](TKeptTableFeatures& k) { k.InsertCols(0, 1); },
       "R2C3:R5C4 list3 R3C6 R3C6:R4C6"},
      {"the column of the named cells deleted", [](TKeptTableFeatures& k) { k.DeleteCols(4, 1); },
       "R2C2:R5C3 list3 #REF! #REF!"},
      {"a row above the table deleted", [](TKeptTableFeatures& k) { k.DeleteRows(0, 1); },
       "R1C2:R4C3 list3 R2C5 R2C5:R3C5"},
      {"the named cells moved",
       [](TKeptTableFeatures& k) { k.MoveRange(TXlsCellRange::Create(2, 4, 3, 4), 7, 3); },
       "R2C2:R5C3 list3 R10C8 R10C8:R11C8"},
      {"the table moved with its cells",
       [](TKeptTableFeatures& k) { k.MoveRange(TXlsCellRange::Create(0, 0, 9, 9), 20, 1); },
       "R22C3:R25C4 list3 R23C6 R23C6:R24C6"},
      {"the table moved without its cells",
       [](TKeptTableFeatures& k) { k.MoveRange(TXlsCellRange::Create(1, 1, 4, 2), 20, 0); },
       "R22C2:R25C3 list3 R3C5 R3C5:R4C5"},
      {"cells copied onto the named ones",
       [](TKeptTableFeatures& k) { k.CopyRange(TXlsCellRange::Create(10, 4, 11, 4), -8, 0); },
       "R2C2:R5C3 list3 R3C5 R3C5:R4C5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TKeptTableFeatures kept;
    KeepTableRecords(TableWithCellFormulas(), kept);
    kept.SetFormulaSheet(0, nullptr);
    std::string message;
    EXPECT_EQ(testing_errors::ErrorOf([&] { c.edit(kept); }, &message), -1) << message;
    EXPECT_EQ(KeptFormulas(kept), c.expected);
  }
}

// The column formula of the second column of TableWithCellFormulas, from its size word.
TBytes::iterator CostFormula(TBytes& data) {
  const uint8_t formula[] = {11, 0, 9, 0, 0x24};
  return std::search(data.begin(), data.end(), std::begin(formula), std::end(formula));
}

// A formula that does not read as its length words say, or one that cannot be found, refuses
// edits (XLS error 26) before anything changes.
TEST(XlsTableFeatures, KeptColumnFormulasThatCannotBeFoundOrReadRefuseEdits) {
  const struct {
    const char* what;
    std::function<void(TBytes&)> spoil;
  } cases[] = {
      {"tokens that run past their size", [](TBytes& data) { CostFormula(data)[2] = 12; }},
      {"a token that does not exist", [](TBytes& data) { CostFormula(data)[4] = 0xFF; }},
      {"a list shared from a server, whose later columns cannot be found",
       [](TBytes& data) { data[kSourceOffset] = 1; }},
      {"extra data the tokens do not need", [](TBytes& data) { CostFormula(data)[0] = 12; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TKeptTableFeatures kept;
    KeepTableRecords(TableWithCellFormulas(), kept);
    kept.SetFormulaSheet(0, nullptr);
    TBytes& data = kept.Get_Item(1)->Data;
    c.spoil(data);
    const TBytes before = data;
    std::string message;
    EXPECT_EQ(testing_errors::ErrorOf([&] { kept.InsertRows(0, 1); }, &message), 26);
    EXPECT_NE(message.find("tables"), std::string::npos) << message;
    EXPECT_EQ(testing_errors::ErrorOf([&] { kept.CheckFormulasReadable(); }), 26);
    EXPECT_EQ(data, before);
  }
}

// A reference to a table that does not read (marked invalid) is written as the error it stands
// for, which is shorter: the formula's size words follow, and a record past one record's room is
// cut into records again, its continuations keeping their header.
TEST(XlsTableFeatures, KeptFormulasThatChangeSizeCarryTheRecordAlong) {
  TXlsxTableList tables = TableWithCellFormulas();
  TXlsxTable& table = tables.Get_Item(0);
  table.Columns[0].XlsCalculatedColumnFormula[7] |= 0x10;  // the reference's invalid flag
  // Columns enough to need continuations, the formulas in the first two.
  table.Range = TXlsCellRange::Create(1, 1, 4, 200);
  while (table.Columns.size() < 200) {
    table.Columns.emplace_back();
    table.Columns.back().Id = static_cast<int32_t>(table.Columns.size());
    table.Columns.back().Name =
        u"Column " + UString(40, u'x') + rtl::IntToStr(table.Columns.back().Id);
  }
  TKeptTableFeatures kept;
  KeepTableRecords(tables, kept);
  kept.SetFormulaSheet(0, nullptr);
  TxBaseRecord& feat11 = *kept.Get_Item(kept.IndexOf(0x0872));
  ASSERT_TRUE(feat11.Continue);
  const auto joined = [](const TxBaseRecord& record) {
    TBytes data = record.Data;
    for (const TxBaseRecord* next = record.Continue.get(); next; next = next->Continue.get()) {
      EXPECT_LE(next->Data.size(), 8224u);
      data.insert(data.end(), next->Data.begin() + 12, next->Data.end());
    }
    return data;
  };
  // The continuations name the table's cells in their header, as read.
  feat11.Continue->SetWord(2, 1);
  const TBytes header(feat11.Continue->Data.begin(), feat11.Continue->Data.begin() + 12);
  TBytes expected = joined(feat11);
  const uint8_t list[] = {16, 0, 14, 0, 0x18, 0x19};
  const auto at = std::search(expected.begin(), expected.end(), std::begin(list), std::end(list));
  ASSERT_NE(at, expected.end());
  const TBytes error = {11, 0, 9, 0, 0x4B, 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(error.begin(), error.end(), at);
  expected.erase(at + static_cast<std::ptrdiff_t>(error.size()), at + 18);

  kept.InsertRows(30, 2);  // below the table: only the formulas are written again
  EXPECT_EQ(joined(feat11), expected);
  EXPECT_LE(feat11.Data.size(), 8224u);
  ASSERT_TRUE(feat11.Continue);
  EXPECT_EQ(TBytes(feat11.Continue->Data.begin(), feat11.Continue->Data.begin() + 12), header);
  EXPECT_EQ(KeptFormulas(kept), "R2C2:R5C201 R3C5 R3C5:R4C5 #REF!");
}

namespace {

// Format blocks as the table records hold them: flags saying which parts follow, a word of
// more flags, the parts.
TBytes FormatBlock(uint32_t flags, uint16_t more, const TBytes& parts) {
  TBytes block = {static_cast<uint8_t>(flags),       static_cast<uint8_t>(flags >> 8),
                  static_cast<uint8_t>(flags >> 16), static_cast<uint8_t>(flags >> 24),
                  static_cast<uint8_t>(more),        static_cast<uint8_t>(more >> 8)};
  block.insert(block.end(), parts.begin(), parts.end());
  return block;
}
// A fill (pattern and colours), a bold font, a border, a number format written out ("0.0").
const TBytes kFillBlock = FormatBlock(1u << 29, 0, {0, 0x04, 0x0A, 0x00});
const TBytes kFontBlock = [] {
  TBytes font(118, 0);
  font[72] = 0xBC;  // weight 700
  font[73] = 0x02;
  return FormatBlock(1u << 26, 0, font);
}();
const TBytes kBorderBlock = FormatBlock(1u << 28, 0, {0x11, 0x11, 8, 4, 8, 4, 0, 0});
const TBytes kNumberBlock = FormatBlock(1u << 25, 1, {11, 0, 3, 0, 1, '0', 0, '.', 0, '0', 0});
// A block with an extension of one property (type 4, 4 bytes of data).
TBytes WithExtension(TBytes block) {
  const TBytes extension = {0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 4, 0, 8, 0, 1, 2, 3, 4};
  block.insert(block.end(), extension.begin(), extension.end());
  return block;
}

// OneTable with formats for its header row (style "Heading 1"), data, totals row (style
// "Total") and totals row's border, and for its Cost column's totals cell and data.
TXlsxTableList FormattedTable() {
  TXlsxTableList tables = OneTable();
  TXlsxTable& table = tables.Get_Item(0);
  table.XlsPartFormats[static_cast<size_t>(TXlsxTablePart::Header)] = kFillBlock;
  table.XlsPartFormats[static_cast<size_t>(TXlsxTablePart::Data)] = kNumberBlock;
  table.XlsPartFormats[static_cast<size_t>(TXlsxTablePart::TotalsBorder)] =
      WithExtension(kBorderBlock);
  table.XlsPartStyles = {5, -1, 7};
  table.Attributes.emplace_back(u"headerRowCellStyle", u"Heading 1");
  table.Attributes.emplace_back(u"totalsRowCellStyle", u"Total");
  TXlsxTableColumn& cost = table.Columns.back();
  cost.XlsTotalsFormat = kFontBlock;
  cost.XlsTotalsStyle = 2;
  cost.XlsDataFormat = WithExtension(kFillBlock);
  return tables;
}

// The records of `tables` read back: the one table they hold, or null when they do not read.
std::unique_ptr<TXlsxTable> ReadOneTable(const TSheetObjectRecords& records) {
  std::vector<std::unique_ptr<TXlsxTable>> read;
  if (!TXlsTableFeatures::Read(records, read) || read.size() != 1) return nullptr;
  return std::move(read[0]);
}

// The LIST12 record of a table's formats among `records`.
TxBaseRecord* FormatsRecord(TSheetObjectRecords& records) {
  for (int32_t i = 0; i < records.Get_Count(); ++i)
    if (records.Get_Item(i)->Id == 0x0877 && records.Get_Item(i)->GetWord(12) == 0)
      return records.Get_Item(i);
  return nullptr;
}

}  // namespace

// The formats of a table's parts and of its columns' totals cells and data, with the cell
// styles of its parts, go into the records and come back as they were.
TEST(XlsTableFeatures, FormatsOfTheTablesPartsAndColumnsReadBack) {
  const TXlsxTableList tables = FormattedTable();
  TSheetObjectRecords records;
  TXlsTableFeatures::Build(tables, records);
  ASSERT_NE(FormatsRecord(records), nullptr);
  const std::unique_ptr<TXlsxTable> read = ReadOneTable(records);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(*read, tables.Get_Item(0));

  // A package table names its cell styles only: the records give each a style number.
  TXlsxTableList named = OneTable();
  named.Get_Item(0).Attributes.emplace_back(u"dataCellStyle", u"Good");
  records.Clear();
  TXlsTableFeatures::Build(named, records);
  const std::unique_ptr<TXlsxTable> styled = ReadOneTable(records);
  ASSERT_NE(styled, nullptr);
  EXPECT_EQ(styled->Attributes, named.Get_Item(0).Attributes);
  EXPECT_EQ(styled->XlsPartStyles, (std::array<int32_t, 3>{-1, 0, -1}));
}

// Formats that do not read by their parts leave the records unread (kept as they are), rather
// than cutting a block short or reading the next one from the wrong place.
TEST(XlsTableFeatures, FormatBlocksThatDoNotReadAreNotRead) {
  // The formats record: the three sizes with style numbers, the three border sizes at 18..53,
  // then the blocks from 54 (the header's fill first).
  constexpr size_t kHeaderSizeAt = 18, kDataStyleAt = 30, kBlocksAt = 54;
  struct TCase {
    const char* what;
    std::function<void(TSheetObjectRecords&)> spoil;
  } cases[] = {
      {"a block running past the record",
       [](TSheetObjectRecords& r) { FormatsRecord(r)->SetCardinal(kHeaderSizeAt, 5000); }},
      {"a negative size",
       [](TSheetObjectRecords& r) { FormatsRecord(r)->SetCardinal(kHeaderSizeAt, 0xFFFFFFF0u); }},
      {"a block whose parts run past its size",
       [](TSheetObjectRecords& r) { FormatsRecord(r)->Data.at(kBlocksAt + 3) |= 0x04; }},
      {"a block longer than its parts and no extension",
       [](TSheetObjectRecords& r) { FormatsRecord(r)->Data.at(kBlocksAt + 3) = 0; }},
      {"a style number without its name",
       [](TSheetObjectRecords& r) { FormatsRecord(r)->SetCardinal(kDataStyleAt, 3); }},
      {"a style number below none",
       [](TSheetObjectRecords& r) { FormatsRecord(r)->SetCardinal(kDataStyleAt, 0xFFFFFFFEu); }},
      {"bytes after the style names",
       [](TSheetObjectRecords& r) { FormatsRecord(r)->Data.push_back(0); }},
      {"a column's block whose extension runs past it",
       [](TSheetObjectRecords& r) {
         TBytes& data = r.Get_Item(1)->Data;
         const TBytes extension = WithExtension({});
         auto at = std::search(data.begin(), data.end(), extension.begin(), extension.end());
         ASSERT_NE(at, data.end());
         at[6] = 2;  // two properties counted, one there
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSheetObjectRecords records;
    TXlsTableFeatures::Build(FormattedTable(), records);
    ASSERT_NE(ReadOneTable(records), nullptr);
    c.spoil(records);
    EXPECT_EQ(ReadOneTable(records), nullptr);
  }
}

// Keys by colour stand anywhere among a sort's keys: each block is found by its parts, and the
// sort comes back whole. A block without an extension gets an empty one in the records (the next
// key is found past it) and comes back without it.
TEST(XlsTableFeatures, SortKeysByColourBeforeOtherKeysReadBack) {
  for (const TBytes& block : {kFillBlock, WithExtension(kFontBlock)}) {
    TXlsxTableList tables = OneTable();
    std::vector<TXlsxSortCondition>& keys = tables.Get_Item(0).Sort.Conditions;
    keys.front().CustomList.clear();
    keys.front().SortBy = 1;  // the cells' colour
    keys.front().ColorBlock = block;
    TXlsxSortCondition byFont = keys.front();
    byFont.SortBy = 2;
    byFont.ColorBlock = kBorderBlock;
    keys.insert(keys.begin() + 1, byFont);
    TSheetObjectRecords records;
    TXlsTableFeatures::Build(tables, records);
    const std::unique_ptr<TXlsxTable> read = ReadOneTable(records);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Sort, tables.Get_Item(0).Sort);

    // An extension counting a property it does not hold leaves the sort unread.
    TxBaseRecord& sort = *records.Get_Item(records.Get_Count() - 1);
    ASSERT_EQ(sort.Id, 0x0895);
    const TBytes empty = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    auto at = std::search(sort.Data.begin(), sort.Data.end(), empty.begin(), empty.end());
    ASSERT_NE(at, sort.Data.end());
    at[6] = 1;
    EXPECT_EQ(ReadOneTable(records), nullptr);
  }
}

// A table without a header row holds the format of each column's header cell, and a column may
// say its cell styles are saved by name: both read into the table and go back into the records
// as they were. A header format that does not read by its parts leaves the records unread.
TEST(XlsTableFeatures, HeaderlessColumnsHeaderFormatsAndStyleFlagsReadBack) {
  TXlsxTableList tables = OneTable();
  TXlsxTable& table = tables.Get_Item(0);
  table.HeaderRowCount = 0;
  table.Columns[0].XlsHeaderFormat = kFillBlock;
  TXlsxTableColumn& cost = table.Columns[1];
  cost.XlsHeaderFormat = WithExtension(kFontBlock);
  cost.XlsStyleNamesSaved = true;
  cost.XlsDataStyle = 4;
  cost.XlsTotalsStyle = 6;
  TSheetObjectRecords records;
  TXlsTableFeatures::Build(tables, records);
  const std::unique_ptr<TXlsxTable> read = ReadOneTable(records);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(*read, table);

  // The last column's header format ends the table's record: its size, then the block.
  const size_t costBlock = WithExtension(kFontBlock).size();
  struct TCase {
    const char* what;
    std::function<void(TBytes&)> spoil;
  } cases[] = {
      {"a header format running past the record",
       [&](TBytes& data) { data[data.size() - costBlock - 4] += 1; }},
      {"a header format longer than its parts",
       [&](TBytes& data) {
         data.push_back(0);
         data[data.size() - costBlock - 5] += 1;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSheetObjectRecords spoilt;
    TXlsTableFeatures::Build(tables, spoilt);
    c.spoil(spoilt.Get_Item(1)->Data);
    EXPECT_EQ(ReadOneTable(spoilt), nullptr);
  }
}
