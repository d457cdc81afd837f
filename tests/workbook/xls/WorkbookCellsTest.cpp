// The cells of a BIFF8 workbook stream: every value, row and formula record filed into its
// sheet's cell list, texts into the workbook's shared strings, the records that complete a
// formula joined to it, damaged cell records refused with the engine's message, and cells kept
// through a save whether or not their row had a ROW record. Records out of their place: a
// sheet's record among the globals, a record that may only follow another met elsewhere, a
// single record given twice, a workbook's or chart's record in a worksheet, a custom view's
// settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"

namespace {

TBytes W(int32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
TBytes D(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
TBytes F64(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  TBytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return out;
}
/// An 8-bit BIFF8 string with a 16-bit count.
TBytes Str(const std::string& text) {
  return Concat({W(static_cast<int32_t>(text.size())), {0}, TBytes(text.begin(), text.end())});
}

TBytes Bof(uint16_t type) {
  return RecordImage(0x0809,
                     Concat({W(0x0600), W(type), W(0x1FAA), W(0x07CD), D(0x80C9), D(0x0306)}));
}
const TBytes kEof = RecordImage(0x000A, {});

/// A workbook stream of one worksheet holding `cells` after its BOF, with `strings` as the
/// shared-string table and `globals` after the globals' BOF.
TBytes Book(const std::vector<std::string>& strings, const std::vector<TBytes>& cells,
            const std::vector<TBytes>& globals = {}) {
  TBytes sst =
      Concat({D(static_cast<uint32_t>(strings.size())), D(static_cast<uint32_t>(strings.size()))});
  for (const std::string& s : strings) sst = Concat({sst, Str(s)});
  TBytes stream = Bof(0x0005);
  for (const TBytes& record : globals) stream = Concat({stream, record});
  stream = Concat(
      {stream, RecordImage(0x00FC, sst),
       RecordImage(0x0085, Concat({D(0), {0, 0, 6, 0}, TBytes{'S', 'h', 'e', 'e', 't', '1'}})),
       kEof, Bof(0x0010)});
  for (const TBytes& cell : cells) stream = Concat({stream, cell});
  return Concat({stream, RecordImage(0x023E, Concat({W(0x06B6), TBytes(16, 0)})), kEof});
}

void Load(TWorkbook& workbook, const TBytes& stream) {
  TMemoryBiffStream input(stream);
  TEncryptionData encryption;
  TBinRecordLoader loader(input, encryption);
  loader.ReadHeader();
  TBinSheetRecordSource source(loader);
  workbook.LoadFromStream(source);
}

/// Hands the records of `stream` to the workbook one by one as they stand, continuations
/// included: what reaches the model when the loader has nothing to chain a continuation to.
class TRecordByRecord : public TBaseRecordLoader {
 public:
  explicit TRecordByRecord(const TBytes& stream) : records_(SplitRecords(stream)) {}
  TRecordPtr<TxBaseRecord> NextRecord() override {
    if (next_ >= records_.size()) return TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x000A, {}));
    auto& [id, data] = records_[next_++];
    return TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, data));
  }

 private:
  std::vector<std::pair<uint16_t, TBytes>> records_;
  size_t next_ = 0;
};

TBytes Save(TWorkbook& workbook) {
  TSaveData saveData = workbook.Get_Globals().CreateSaveData();
  TTestDataStream out;
  workbook.SaveToStream(out, saveData);
  return out.Bytes;
}

TBytes Cell(uint16_t id, int32_t row, int32_t col, const TBytes& rest, int32_t xf = 15) {
  return RecordImage(id, Concat({W(row), W(col), W(xf), rest}));
}
TBytes Row(int32_t row) {
  return RecordImage(0x0208, Concat({W(row), W(0), W(1), W(255), W(0), W(0), W(0x0100), W(15)}));
}
/// A FORMULA record with the given result bytes, option word and tokens.
TBytes Formula(int32_t row, int32_t col, const TBytes& result, int32_t options,
               const TBytes& tokens) {
  return Cell(0x0006, row, col,
              Concat({result, W(options), D(0), W(static_cast<int32_t>(tokens.size())), tokens}));
}
TBytes PtgInt(int32_t v) { return Concat({{0x1E}, W(v)}); }
TBytes PtgExp(int32_t row, int32_t col) { return Concat({{0x01}, W(row), W(col)}); }
const TBytes kStringResult = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

TCellList& CellsOf(TWorkbook& workbook) { return *workbook.Get_Sheets().Get_Item(0)->Cells; }

TCellValue ValueAt(TWorkbook& workbook, int32_t row, int32_t col) {
  int32_t xf = 0;
  return CellsOf(workbook).GetValue(row, col, -1, xf);
}

std::string Text(const TCellValue& value) { return rtl::ToUtf8(value.RichText.Value); }

}  // namespace

TEST(WorkbookCells, ValueRecordsLandInTheCellList) {
  TBytes rstring = Concat({Str("rich"), W(1), W(2), W(5)});
  TWorkbook workbook;
  Load(workbook,
       Book({"alpha", "beta"},
            {Row(0), Cell(0x0203, 0, 0, F64(1.5)), Cell(0x027E, 0, 1, D((7 << 2) | 2)),
             Cell(0x0205, 0, 2, {1, 0}), Cell(0x0205, 0, 3, {0x07, 1}), Cell(0x00FD, 0, 4, D(1)),
             Cell(0x0204, 0, 5, Str("gamma")), Cell(0x00D6, 0, 6, rstring),
             RecordImage(0x00BD, Concat({W(1), W(2), W(15), D((1 << 2) | 2), W(15), D((2 << 2) | 2),
                                         W(3)})),
             RecordImage(0x00BE, Concat({W(2), W(0), W(15), W(15), W(15), W(2)})),
             Cell(0x0201, 3, 4, {})}));
  struct TCase {
    int32_t Row, Col;
    TCellValueKind Kind;
    double Number;
    const char* Text;
  } cases[] = {
      {0, 0, TCellValueKind::Number, 1.5, ""},
      {0, 1, TCellValueKind::Number, 7, ""},
      {0, 2, TCellValueKind::Boolean, 1, ""},
      {0, 3, TCellValueKind::Error, 0x07, ""},
      {0, 4, TCellValueKind::StringValue, 0, "beta"},
      {0, 5, TCellValueKind::StringValue, 0, "gamma"},
      {0, 6, TCellValueKind::StringValue, 0, "rich"},
      {1, 2, TCellValueKind::Number, 1, ""},
      {1, 3, TCellValueKind::Number, 2, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Row) + "," + std::to_string(c.Col));
    const TCellValue value = ValueAt(workbook, c.Row, c.Col);
    EXPECT_EQ(value.Kind, c.Kind);
    if (c.Kind == TCellValueKind::StringValue)
      EXPECT_EQ(Text(value), c.Text);
    else
      EXPECT_EQ(value.NumberValue, c.Number);
  }
  // Blanks keep their place and format; the rich text keeps its run.
  for (const auto& [row, col] : std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {2, 2}, {3, 4}}) {
    EXPECT_TRUE(CellsOf(workbook).GetCell(row, col).Get_IsBlank()) << row << "," << col;
  }
  const TSSTEntry* rich = CellsOf(workbook).GetCell(0, 6).Get_AsLabel();
  ASSERT_NE(rich, nullptr);
  EXPECT_TRUE(rich->Value.HasRichText());
  EXPECT_EQ(rich->Value.RichTextRuns, Concat({W(2), W(5)}));
  // Every row holding cells has a ROW record, whether the file gave one or not.
  for (int32_t row = 0; row <= 3; ++row) EXPECT_TRUE(CellsOf(workbook).HasRow(row)) << row;
}

TEST(WorkbookCells, FormulaRecordsJoinTheFormulaBeforeThem) {
  // B2 and B3 share "the cell to the left"; A4 anchors an array formula over A4:B4.
  const TBytes shared = Concat({W(1), W(2), {1, 1, 0, 2}, W(5), {0x2C}, W(0), W(0xC0FF)});
  const TBytes array = Concat({W(3), W(3), {0, 1}, W(0), D(0), W(3), PtgInt(9)});
  TWorkbook workbook;
  Load(workbook,
       Book({}, {Formula(0, 0, kStringResult, 0, PtgInt(5)), RecordImage(0x0207, Str("five")),
                 Formula(1, 1, F64(0), TFormulaRecord::kShared, PtgExp(1, 1)),
                 RecordImage(0x04BC, shared),
                 Formula(2, 1, F64(0), TFormulaRecord::kShared, PtgExp(1, 1)),
                 Formula(3, 0, F64(9), 0, PtgExp(3, 0)), RecordImage(0x0221, array),
                 Formula(3, 1, F64(9), 0, PtgExp(3, 0))}));
  const TCellValue a1 = ValueAt(workbook, 0, 0);
  ASSERT_EQ(a1.Kind, TCellValueKind::Formula);
  EXPECT_EQ(Text(a1), "=5");
  EXPECT_EQ(rtl::ToUtf8(static_cast<UString>(TCellValue::FromSingleFormulaValue(a1.FormulaResult))),
            "five");
  EXPECT_EQ(Text(ValueAt(workbook, 1, 1)), "=A2");
  EXPECT_EQ(Text(ValueAt(workbook, 2, 1)), "=A3");
  EXPECT_EQ(Text(ValueAt(workbook, 3, 0)), "{=9}");
  EXPECT_EQ(Text(ValueAt(workbook, 3, 1)), "{=9}");
  EXPECT_NE(CellsOf(workbook).FoundArrayFormula(3, 0), nullptr);

  // Written and read again, the formulas are the same.
  const TBytes saved = Save(workbook);
  TWorkbook again;
  Load(again, saved);
  for (const auto& [row, col] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}, {3, 0}})
    EXPECT_EQ(Text(ValueAt(again, row, col)), Text(ValueAt(workbook, row, col)))
        << row << "," << col;
}

// Some writers of BIFF8 give FORMULA the id it had in BIFF4 (0x0406); the body is the BIFF8 one.
// The cell is read with its text result and saved under the BIFF8 id.
TEST(WorkbookCells, AFormulaUnderItsBiff4IdIsReadAsAFormula) {
  TBytes old = Formula(0, 0, kStringResult, 0, PtgInt(5));
  old[0] = 0x06;
  old[1] = 0x04;
  TWorkbook workbook;
  Load(workbook,
       Book({}, {old, RecordImage(0x0207, Str("five")), Formula(1, 0, F64(7), 0, PtgInt(7))}));
  const TCellValue a1 = ValueAt(workbook, 0, 0);
  ASSERT_EQ(a1.Kind, TCellValueKind::Formula);
  EXPECT_EQ(Text(a1), "=5");
  EXPECT_EQ(rtl::ToUtf8(static_cast<UString>(TCellValue::FromSingleFormulaValue(a1.FormulaResult))),
            "five");
  EXPECT_EQ(Text(ValueAt(workbook, 1, 0)), "=7");

  std::map<uint16_t, int> written;
  for (const auto& [id, data] : SplitRecords(Save(workbook))) ++written[id];
  EXPECT_EQ(written[0x0006], 2);
  EXPECT_EQ(written[0x0406], 0);
}

TEST(WorkbookCells, DamagedCellRecordsFailWithTheEnginesMessage) {
  struct TCase {
    const char* Name;
    std::vector<TBytes> Cells;
    int32_t Error;
  } cases[] = {
      {"STRING without a formula", {RecordImage(0x0207, Str("x"))}, 4},
      {"ARRAY without a formula", {RecordImage(0x0221, Concat({TBytes(12, 0), W(0)}))}, 4},
      {"SHRFMLA without a formula", {RecordImage(0x04BC, Concat({TBytes(8, 0), W(0)}))}, 4},
      {"SHRFMLA after a formula of its own",
       {Formula(0, 0, F64(0), 0, PtgInt(1)), RecordImage(0x04BC, Concat({TBytes(8, 0), W(0)}))},
       4},
      // The formula was replaced by the number in its cell: its STRING has nothing to join.
      {"STRING after its formula was replaced",
       {Formula(0, 0, kStringResult, 0, PtgInt(1)), Cell(0x0203, 0, 0, F64(2)),
        RecordImage(0x0207, Str("x"))},
       4},
      {"LABELSST past the strings", {Cell(0x00FD, 0, 0, D(3))}, 4},
      {"NUMBER cut short", {RecordImage(0x0203, TBytes(9, 0))}, 14},
      {"ROW cut short", {RecordImage(0x0208, TBytes(6, 0))}, 14},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes stream = Book({"only"}, c.Cells);
    TWorkbook workbook;
    EXPECT_EQ(XlsErrorOf([&] { Load(workbook, stream); }), c.Error);
  }
}

TEST(WorkbookCells, CellsInRowsWithoutRowRecordsSurviveASave) {
  // Row 0 has its ROW record, rows 1 and 5 have cells only, row 9 a default ROW and no cells.
  TWorkbook workbook;
  Load(workbook, Book({"kept"}, {Row(0), Row(9), Cell(0x0203, 0, 0, F64(1)),
                                 Cell(0x0203, 1, 2, F64(2)), Cell(0x00FD, 5, 1, D(0))}));
  EXPECT_TRUE(CellsOf(workbook).HasRow(1));
  EXPECT_TRUE(CellsOf(workbook).HasRow(5));
  EXPECT_FALSE(CellsOf(workbook).HasRow(9));
  TWorkbook again;
  Load(again, Save(workbook));
  EXPECT_EQ(ValueAt(again, 0, 0).NumberValue, 1);
  EXPECT_EQ(ValueAt(again, 1, 2).NumberValue, 2);
  EXPECT_EQ(Text(ValueAt(again, 5, 1)), "kept");
}

TEST(WorkbookCells, SharedStringsAreWrittenFromTheCellsThatUseThem) {
  // "unused" has no cell; the LABEL's text is the same as a shared one.
  TWorkbook workbook;
  Load(workbook,
       Book({"x", "unused", "y"}, {Row(0), Cell(0x00FD, 0, 0, D(2)), Cell(0x00FD, 0, 1, D(0)),
                                   Cell(0x0204, 0, 2, Str("x"))}));
  const TBytes saved = Save(workbook);
  size_t pos = 0;
  int64_t unique = -1;
  while (pos + 4 <= saved.size()) {
    const TRecordHeader h = TRecordHeader::Read(saved, pos);
    if (h.Id == 0x00FC) unique = BitOps::GetCardinal(saved, pos + 8);
    pos += 4 + h.Size;
  }
  EXPECT_EQ(unique, 2);
  TWorkbook again;
  Load(again, saved);
  EXPECT_EQ(Text(ValueAt(again, 0, 0)), "y");
  EXPECT_EQ(Text(ValueAt(again, 0, 1)), "x");
  EXPECT_EQ(Text(ValueAt(again, 0, 2)), "x");
}

// Writers put some of a sheet's settings among the globals (the writer of pandas' old XLS engine
// puts OBJPROTECT there): those are kept in their place and written back with the globals. A
// record that points into the model (a cell's format or shared string, a formula's names) has no
// sheet to go to and would point at the wrong thing after a save: the load fails with the
// engine's message. The calculation settings a sheet section carries are the workbook's and are
// taken where they stand.
TEST(WorkbookLoad, SheetRecordsAmongTheGlobalsAreKeptUnlessTheyPointIntoTheModel) {
  struct TCase {
    const char* what;
    TBytes record;
    int32_t error;  // -1: loads and is written back among the globals
  };
  const TCase cases[] = {
      {"OBJPROTECT", RecordImage(0x0063, W(0)), -1},
      {"SCENPROTECT", RecordImage(0x00DD, W(0)), -1},
      {"DIMENSIONS", RecordImage(0x0200, Concat({D(0), D(1), W(0), W(1), W(0)})), -1},
      {"WINDOW2", RecordImage(0x023E, Concat({W(0x06B6), TBytes(16, 0)})), -1},
      {"HEADER", RecordImage(0x0014, Str("page")), -1},
      {"MERGECELLS", RecordImage(0x00E5, Concat({W(1), W(0), W(1), W(0), W(1)})), -1},
      {"NUMBER", Cell(0x0203, 0, 0, F64(1)), 4},
      {"LABELSST", Cell(0x00FD, 0, 0, D(0)), 4},
      {"ROW", Row(0), 4},
      {"FORMULA", Formula(0, 0, F64(2), 0, PtgInt(2)), 4},
      {"COLINFO", RecordImage(0x007D, Concat({W(0), W(3), W(4000), W(15), W(2), W(0)})), 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TWorkbook workbook;
    const TBytes stream = Book({"a"}, {Cell(0x0203, 0, 0, F64(7))}, {c.record});
    ASSERT_EQ(XlsErrorOf([&] { Load(workbook, stream); }), c.error);
    if (c.error >= 0) continue;
    EXPECT_EQ(ValueAt(workbook, 0, 0).NumberValue, 7);
    // Written once, before the globals' EOF, and the sheet's own records are its own.
    const auto saved = SplitRecords(Save(workbook));
    const auto globalsEof =
        std::find_if(saved.begin(), saved.end(), [](const auto& r) { return r.first == 0x000A; });
    const auto split = SplitRecords(c.record);
    ASSERT_EQ(split.size(), 1u);
    const auto kept = std::find(saved.begin(), globalsEof, split[0]);
    EXPECT_NE(kept, globalsEof);
    EXPECT_EQ(std::count(saved.begin(), globalsEof, split[0]), 1);
  }
  TWorkbook workbook;
  Load(workbook, Book({}, {}, {RecordImage(0x000D, W(0)), RecordImage(0x000C, W(50))}));
  EXPECT_EQ(workbook.Get_Globals().CalcOptions.CalcMode, 0);
  EXPECT_EQ(workbook.Get_Globals().CalcOptions.CalcCount, 50);
}

// A record that fills one place, given twice, leaves the later one in that place and nothing of
// the first behind (the leak checker of the sanitizer build sees the rest).
TEST(WorkbookLoad, ARepeatedSingleRecordReplacesTheFirst) {
  auto palette = [](uint8_t shade) {
    TBytes data = W(56);
    for (int i = 0; i < 56; ++i) data = Concat({data, TBytes{shade, shade, shade, 0}});
    return RecordImage(0x0092, data);
  };
  const TBytes stream = Book(
      {},
      {RecordImage(0x0200, Concat({D(0), D(1), W(0), W(1), W(0)})), RecordImage(0x0055, W(8)),
       RecordImage(0x0012, W(0)), RecordImage(0x0014, Str("first")),
       RecordImage(0x0090, TBytes(5, 1)),
       RecordImage(0x0200, Concat({D(0), D(7), W(0), W(3), W(0)})), RecordImage(0x0055, W(12)),
       RecordImage(0x0012, W(1)), RecordImage(0x0014, Str("second")),
       RecordImage(0x0090, TBytes(5, 2))},
      {RecordImage(0x0042, W(1252)), palette(0x10), RecordImage(0x008C, Concat({W(1), W(49)})),
       RecordImage(0x0042, W(1200)), palette(0x20), RecordImage(0x008C, Concat({W(1), W(44)}))});
  TWorkbook workbook;
  Load(workbook, stream);
  std::map<uint16_t, std::vector<TBytes>> saved;
  for (const auto& [id, data] : SplitRecords(Save(workbook))) saved[id].push_back(data);
  ASSERT_EQ(saved[0x0042].size(), 1u);
  EXPECT_EQ(saved[0x0042][0], W(1200));
  ASSERT_EQ(saved[0x0092].size(), 1u);
  EXPECT_EQ(saved[0x0092][0][2], 0x20);
  ASSERT_EQ(saved[0x008C].size(), 1u);
  EXPECT_EQ(saved[0x008C][0], Concat({W(1), W(44)}));
  ASSERT_EQ(saved[0x0055].size(), 1u);
  EXPECT_EQ(saved[0x0055][0], W(12));
  ASSERT_EQ(saved[0x0200].size(), 1u);
  // A sheet's protection, header and sort settings, each given twice.
  for (const auto& [id, data] : std::vector<std::pair<uint16_t, TBytes>>{
           {0x0012, W(1)}, {0x0014, Str("second")}, {0x0090, TBytes(5, 2)}}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(saved[id].size(), 1u);
    EXPECT_EQ(saved[id][0], data);
  }
}

// The records between USERSVIEWBEGIN and USERSVIEWEND are the custom view's own settings: they
// stay inside its block and leave the sheet's page setup, selection and filter as they are.
TEST(WorkbookLoad, CustomViewRecordsStayInTheirView) {
  auto header = [](const std::string& text) { return RecordImage(0x0014, Str(text)); };
  auto setup = [](uint16_t paper) {
    return RecordImage(0x00A1, Concat({W(paper), TBytes(32, 0)}));
  };
  auto selection = [](int32_t row) {
    return RecordImage(0x001D, Concat({{3}, W(row), W(0), W(0), W(1), W(row), W(row), {0, 0}}));
  };
  const TBytes begin = RecordImage(0x01AA, TBytes(64, 0x11));
  const TBytes end = RecordImage(0x01AB, W(1));
  const TBytes stream =
      Book({}, {header("sheet"), setup(9), begin, selection(5), header("view"),
                RecordImage(0x0026, F64(1.5)), setup(1), RecordImage(0x009D, W(2)), end});
  TWorkbook workbook;
  Load(workbook, stream);
  const TSheet& sheet = *workbook.Get_Sheets().Get_Item(0);
  EXPECT_EQ(sheet.CustomViews.Get_Count(), 7);
  const auto records = SplitRecords(Save(workbook));
  std::vector<uint16_t> inView;
  std::vector<TBytes> headersOutside;
  bool inside = false;
  for (const auto& [id, data] : records) {
    if (id == 0x01AA) inside = true;
    if (inside)
      inView.push_back(id);
    else if (id == 0x0014)
      headersOutside.push_back(data);
    if (id == 0x01AB) inside = false;
  }
  EXPECT_EQ(inView,
            (std::vector<uint16_t>{0x01AA, 0x001D, 0x0014, 0x0026, 0x00A1, 0x009D, 0x01AB}));
  ASSERT_EQ(headersOutside.size(), 1u);
  EXPECT_EQ(headersOutside[0], Str("sheet"));
}

// A custom view's print and filter settings are read from its own block: each view its own
// margins, orientation, centring, headers and filter records, the sheet's own for the empty
// identity, nothing for an identity no view has. A filter record naming a view after the blocks
// is the view's. Reading them changes nothing a save writes.
TEST(WorkbookLoad, CustomViewSettingsAreReadFromTheViewsBlock) {
  TViewGuid viewA;
  viewA.fill(0x11);
  TViewGuid viewB;
  viewB.fill(0x22);
  TViewGuid unknown;
  unknown.fill(0x33);
  auto begin = [](const TViewGuid& guid) {
    return RecordImage(0x01AA, Concat({TBytes(guid.begin(), guid.end()), TBytes(48, 0)}));
  };
  const TBytes end = RecordImage(0x01AB, W(1));
  auto header = [](const std::string& text) { return RecordImage(0x0014, Str(text)); };
  // SETUP with its printer values initialised; option 0x0002 is portrait.
  auto setup = [](uint16_t paper, bool landscape) {
    return RecordImage(0x00A1, Concat({W(paper), W(100), W(1), W(1), W(1), W(landscape ? 0 : 2),
                                       W(600), W(600), F64(0.3), F64(0.3), W(1)}));
  };
  auto margin = [](uint16_t id, double inches) { return RecordImage(id, F64(inches)); };
  THeaderAndFooter firstPage;
  firstPage.DiffFirstPage = true;
  firstPage.FirstHeader = u"first page of A";
  const TBytes headerFooterA =
      RecordImage(0x089C, THeaderFooterExtRecord::GetData(viewA, firstPage));
  const TBytes autoFilter12A = RecordImage(
      0x087E,
      Concat({W(0x087E), TBytes(10, 0), W(1), TBytes(30, 0), TBytes(viewA.begin(), viewA.end())}));
  const std::vector<TBytes> blockA = {begin(viewA),
                                      header("view A"),
                                      RecordImage(0x0083, W(1)),
                                      margin(0x0026, 2.0),
                                      margin(0x0028, 1.5),
                                      setup(9, true),
                                      RecordImage(0x0033, W(2)),
                                      headerFooterA,
                                      RecordImage(0x009D, W(2)),
                                      RecordImage(0x009E, TBytes(24, 0)),
                                      end};
  const std::vector<TBytes> blockB = {begin(viewB), setup(1, false), end};
  std::vector<TBytes> cells = {header("sheet"), margin(0x0026, 0.25), setup(1, false),
                               RecordImage(0x009D, W(3))};
  cells.insert(cells.end(), blockA.begin(), blockA.end());
  cells.insert(cells.end(), blockB.begin(), blockB.end());
  cells.push_back(autoFilter12A);
  TWorkbook workbook;
  Load(workbook, Book({}, cells));
  const TSheet& sheet = *workbook.Get_Sheets().Get_Item(0);

  struct TCase {
    const char* What;
    TViewGuid View;
    double Left;
    double Top;
    bool Landscape;
    bool HCenter;
    const char16_t* Header;
    const char16_t* FirstHeader;
    int32_t PrintSize;
    std::vector<int32_t> FilterIds;
  };
  const TCase cases[] = {
      {"the sheet",
       TViewGuid{},
       0.25,
       TPageSetup::kUnsetMargin,
       false,
       false,
       u"sheet",
       u"",
       -1,
       {0x009D}},
      {"view A",
       viewA,
       2.0,
       1.5,
       true,
       true,
       u"view A",
       u"first page of A",
       2,
       {0x009D, 0x009E, 0x087E}},
      {"view B",
       viewB,
       TPageSetup::kUnsetMargin,
       TPageSetup::kUnsetMargin,
       false,
       false,
       u"",
       u"",
       -1,
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::unique_ptr<TPageSetup> page = sheet.GetCustomViewSetup(c.View);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->LeftMargin, c.Left);
    EXPECT_EQ(page->TopMargin, c.Top);
    EXPECT_EQ(page->Setup->GetPageLandscape(false), c.Landscape);
    EXPECT_EQ(page->HCenter, c.HCenter);
    EXPECT_EQ(page->HeaderAndFooter.DefaultHeader, c.Header);
    EXPECT_EQ(page->HeaderAndFooter.FirstHeader, c.FirstHeader);
    EXPECT_EQ(page->PrintSize, c.PrintSize);
    const std::unique_ptr<TSortAndFilter> filter = sheet.GetCustomViewAutoFilter(c.View);
    ASSERT_NE(filter, nullptr);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < filter->Get_Count(); ++i) ids.push_back(filter->Get_Item(i)->Id);
    EXPECT_EQ(ids, c.FilterIds);
  }
  EXPECT_EQ(sheet.GetCustomViewSetup(unknown), nullptr);
  EXPECT_EQ(sheet.GetCustomViewAutoFilter(unknown), nullptr);

  // Saved: each block as read, the filter record naming view A at the end of A's block; the
  // sheet saved again after a reload, the same bytes.
  const TBytes saved = Save(workbook);
  std::vector<TBytes> expectedViews = blockA;
  expectedViews.insert(expectedViews.end() - 1, autoFilter12A);
  expectedViews.insert(expectedViews.end(), blockB.begin(), blockB.end());
  std::vector<TBytes> savedViews;
  bool inside = false;
  for (const auto& [id, data] : SplitRecords(saved)) {
    if (id == 0x01AA) inside = true;
    if (inside) savedViews.push_back(RecordImage(id, data));
    if (id == 0x01AB) inside = false;
  }
  EXPECT_EQ(savedViews, expectedViews);
  TWorkbook reloaded;
  Load(reloaded, saved);
  // (The workbook globals are left out: what they write is not what this is about.)
  auto sheetSection = [](const TBytes& stream) {
    std::vector<std::pair<uint16_t, TBytes>> records = SplitRecords(stream);
    auto bof = std::find_if(records.begin() + 1, records.end(),
                            [](const auto& r) { return r.first == 0x0809; });
    return std::vector<std::pair<uint16_t, TBytes>>(bof, records.end());
  };
  EXPECT_EQ(sheetSection(Save(reloaded)), sheetSection(saved));
}

// Records that only mean something right behind another (a drawing object's properties behind
// its drawing, a tooltip behind its hyperlink, a rule behind its block of ranges), and records
// that have no place in the section they stand in, fail the open with the engine's message
// instead of being kept where a save would write them out of their place.
TEST(WorkbookLoad, RecordsOutOfTheirPlaceFailWithTheEnginesMessage) {
  const TBytes drawing = RecordImage(0x00EC, TBytes(8, 0));
  const TBytes obj = RecordImage(0x005D, TBytes(26, 0));
  const TBytes txo = RecordImage(0x01B6, TBytes(18, 0));
  const TBytes hlink = RecordImage(0x01B8, Concat({W(0), W(0), W(0), W(0), TBytes(24, 0)}));
  const TBytes tooltip = RecordImage(0x0800, Concat({W(0x0800), TBytes(8, 0), Str("tip")}));
  const TBytes condFmt = RecordImage(
      0x01B0, Concat({W(1), W(1), W(0), W(0), W(0), W(0), W(1), W(0), W(0), W(0), W(0)}));
  const TBytes cf = RecordImage(0x01B1, Concat({{1, 3}, W(0), W(0), D(0), W(0)}));
  const TBytes cf12 = RecordImage(0x087A, Concat({W(0x087A), TBytes(10, 0), {1, 3}, TBytes(8, 0)}));
  const TBytes chartBof = Bof(0x0020);
  const TBytes chart = RecordImage(0x1002, TBytes(16, 0));
  const TBytes number = Cell(0x0203, 0, 0, F64(1));
  const TBytes stray = RecordImage(0x003C, {1, 2, 3});
  struct TCase {
    const char* What;
    std::vector<TBytes> Cells;    // after the sheet's BOF
    std::vector<TBytes> Globals;  // after the globals' BOF
    bool OneByOne;                // records handed to the model as they stand
    int32_t Error;                // -1: loads
  } cases[] = {
      {"OBJ first in the sheet", {obj}, {}, false, 4},
      {"TXO behind a cell", {number, txo}, {}, false, 4},
      {"OBJ and TXO behind their drawings", {drawing, obj, drawing, txo}, {}, false, -1},
      {"an embedded chart between two shapes",
       {drawing, obj, chartBof, chart, kEof, obj, drawing, txo},
       {},
       false,
       -1},
      {"OBJ among the globals", {}, {obj}, false, 4},
      {"HLINKTOOLTIP without a hyperlink", {tooltip}, {}, false, 4},
      {"HLINKTOOLTIP not right behind its HLINK", {hlink, number, tooltip}, {}, false, 4},
      {"HLINKTOOLTIP behind the second of two HLINKs", {hlink, hlink, tooltip}, {}, false, -1},
      {"CF before any CONDFMT", {cf}, {}, false, 33},
      {"CF12 before any CONDFMT", {cf12}, {}, false, 33},
      {"CF in its CONDFMT's block", {condFmt, cf, cf}, {}, false, -1},
      {"CHART in a worksheet", {chart}, {}, false, 4},
      {"CHART among the globals", {}, {chart}, false, 4},
      {"a CONTINUE with no record before it in a sheet", {number, stray}, {}, true, 4},
      {"a CONTINUE with no record before it in the globals", {}, {stray}, true, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TBytes stream = Book({"a"}, c.Cells, c.Globals);
    TWorkbook workbook;
    EXPECT_EQ(XlsErrorOf([&] {
                if (c.OneByOne) {
                  TRecordByRecord source(stream);
                  workbook.LoadFromStream(source);
                } else {
                  Load(workbook, stream);
                }
              }),
              c.Error);
  }
}

// A worksheet section does not keep the records that belong to the workbook (WINDOW1) or to a
// chart sheet (UNITS); an unknown record of the chart family is kept and written back. A sheet
// whose WSBOOL marks it a dialog sheet writes no column runs and no standard width.
TEST(WorkbookLoad, SheetSectionsKeepOnlyWhatTheirKindWrites) {
  const TBytes window1 =
      RecordImage(0x003D, Concat({TBytes(8, 0), W(0x38), W(0), W(0), W(1), W(600)}));
  const TBytes units = RecordImage(0x1001, W(0));
  const TBytes chartFamily = RecordImage(0x1050, {7, 7});
  const TBytes colInfo = RecordImage(0x007D, Concat({W(0), W(3), W(4000), W(15), W(2), W(0)}));
  const TBytes standardWidth = RecordImage(0x0099, W(2304));
  auto wsBool = [](uint16_t options) { return RecordImage(0x0081, W(options)); };
  struct TCase {
    const char* What;
    std::vector<TBytes> Cells;
    std::vector<uint16_t> Written;
    std::vector<uint16_t> NotWritten;
  } cases[] = {
      {"WINDOW1 in a worksheet", {window1}, {}, {0x003D}},
      {"UNITS in a worksheet", {units}, {}, {0x1001}},
      {"an unknown chart-family record", {chartFamily}, {0x1050}, {}},
      {"a worksheet's column settings",
       {wsBool(0x04C1), colInfo, standardWidth},
       {0x007D, 0x0099},
       {}},
      {"a dialog sheet's column settings",
       {wsBool(0x04D1), colInfo, standardWidth},
       {},
       {0x007D, 0x0099}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TWorkbook workbook;
    Load(workbook, Book({}, c.Cells));
    // The globals write their own WINDOW1: look at the sheet's section only.
    std::vector<uint16_t> sheetIds;
    int32_t section = 0;
    for (const auto& [id, data] : SplitRecords(Save(workbook))) {
      if (id == 0x0809) ++section;
      if (section == 2) sheetIds.push_back(id);
    }
    ASSERT_FALSE(sheetIds.empty());
    auto has = [&](uint16_t id) {
      return std::find(sheetIds.begin(), sheetIds.end(), id) != sheetIds.end();
    };
    for (const uint16_t id : c.Written) EXPECT_TRUE(has(id)) << std::hex << id;
    for (const uint16_t id : c.NotWritten) EXPECT_FALSE(has(id)) << std::hex << id;
  }
}
