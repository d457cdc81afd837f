// The sheet section: records placed by the placement table and written back unchanged, the
// save order of worksheets, macro sheets and dialog sheets, sizes equal to the bytes written,
// sheets of unknown kinds kept raw, copies, clearing and row changes across the members.

#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace {

/// Hands out the records of a stream image one by one, then EOFs.
class TScriptedLoader : public TBaseRecordLoader {
 public:
  explicit TScriptedLoader(std::vector<TBytes> records) : records_(std::move(records)) {}
  TRecordPtr<TxBaseRecord> NextRecord() override {
    const TBytes image = next_ < records_.size() ? records_[next_++] : RecordImage(0x000A, {});
    return TRecordPtr<TxBaseRecord>(RecordFromImage(image).release());
  }

 private:
  std::vector<TBytes> records_;
  size_t next_ = 0;
};

TBytes Bof(uint16_t type) {
  return RecordImage(
      0x0809, {0x00, 0x06, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 0xAA, 0x1F,
               0xCD, 0x07, 0xC9, 0x80, 0, 0, 0x06, 0x03, 0, 0});
}
const TBytes kEof = RecordImage(0x000A, {});

/// The workbook every sheet of these tests belongs to.
TWorkbookGlobals& Globals() {
  static TWorkbookGlobals globals;
  return globals;
}

/// Loads a section: `records` are the records after the BOF.
std::unique_ptr<TSheet> Load(uint16_t bofType, const std::vector<TBytes>& records) {
  std::unique_ptr<TSheet> sheet = CreateSheetForBofType(Globals(), bofType);
  const TBytes bof = Bof(bofType);
  TRecordPtr<TBOFRecord> first(new TBOFRecord(0x0809, TBytes(bof.begin() + 4, bof.end())));
  TScriptedLoader loader(records);
  sheet->LoadFromStream(loader, std::move(first));
  return sheet;
}

TBytes Save(TSheet& sheet, const TXlsCellRange& range = TXlsCellRange::Null()) {
  TSaveData sd = TestSaveData();
  const int64_t size = range.IsNull() ? sheet.TotalSize(nullptr, false)
                                      : sheet.TotalRangeSize(0, range, nullptr, false);
  return SaveChecked(size, [&](IDataStream& s) {
    if (range.IsNull())
      sheet.SaveToStream(s, sd);
    else
      sheet.SaveRangeToStream(s, sd, 0, range);
  });
}

/// What follows the BOF in a saved section (the BOF carries this system's stamp).
TBytes AfterBof(const TBytes& saved) { return TBytes(saved.begin() + 20, saved.end()); }

std::vector<int> Ids(const TBytes& stream) {
  std::vector<int> ids;
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const TRecordHeader h = TRecordHeader::Read(stream, pos);
    ids.push_back(h.Id);
    pos += 4 + h.Size;
  }
  return ids;
}

TBytes CalcRecords() {
  TCalcOptions defaults;
  TTestDataStream s;
  defaults.SaveToStream(s);
  return s.Bytes;
}

std::vector<TBytes> Split(const TBytes& stream) {
  std::vector<TBytes> out;
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const TRecordHeader h = TRecordHeader::Read(stream, pos);
    out.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                     stream.begin() + static_cast<std::ptrdiff_t>(pos + 4 + h.Size));
    pos += 4 + h.Size;
  }
  return out;
}

TBytes W(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// A worksheet section in the order the writer uses, with an embedded chart inside the drawing,
// continuation records, and a record the model does not know.
std::vector<TBytes> CanonicalWorksheet() {
  std::vector<TBytes> r = Split(CalcRecords());
  const std::vector<TBytes> rest = {
      RecordImage(0x002A, W(0)), RecordImage(0x002B, W(1)), RecordImage(0x0082, W(1)),
      RecordImage(0x0080, {0x1D, 0, 0, 0, 2, 0, 0, 0}), RecordImage(0x0225, {0, 0, 0x2C, 1}),
      RecordImage(0x0081, W(0x04C1)), RecordImage(0x001B, {1, 0, 5, 0, 0, 0, 0xFF, 0}),
      RecordImage(0x0014, {0, 0}), RecordImage(0x0015, {0, 0}), RecordImage(0x0083, W(0)),
      RecordImage(0x0084, W(0)), RecordImage(0x00A1, TBytes(34, 1)), RecordImage(0x0012, W(1)),
      RecordImage(0x0055, W(8)), RecordImage(0x007D, {1, 0, 1, 0, 0, 9, 0x0F, 0, 0, 0, 0, 0}),
      // One number at B3 in the form the cell list writes it.
      RecordImage(0x0200, {2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 2, 0, 0, 0}),
      RecordImage(0x0208, {2, 0, 1, 0, 2, 0, 0x2C, 1, 0, 0, 0, 0, 0, 1, 0x0F, 0}),
      RecordImage(0x0203, {2, 0, 1, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}),
      Concat({RecordImage(0x00EC, {1, 2, 3}), RecordImage(0x003C, {4, 5})}),
      RecordImage(0x005D, TBytes(8, 6)), Bof(0x0020), RecordImage(0x1002, TBytes(16, 7)),
      Bof(0x0020), kEof, kEof, RecordImage(0x001C, {3, 0, 2, 0, 0, 0, 1, 0, 0, 0}),
      RecordImage(0x023E, TBytes(18, 0)),
      // The selection of the top-left pane: active A1, one range A1.
      RecordImage(0x001D, {3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
      RecordImage(0x0099, W(0x0900)), RecordImage(0x00E5, {1, 0, 1, 0, 2, 0, 0, 0, 3, 0}),
      RecordImage(0x01B8, {1, 0, 1, 0, 0, 0, 0, 0, 9, 9}), RecordImage(0x01BA, {1, 0, 0, u'S'}),
      RecordImage(0x1234, {8, 8})};
  r.insert(r.end(), rest.begin(), rest.end());
  return r;
}

TEST(Sheet, WorksheetSectionLoadsIntoItsMembersAndSavesUnchanged) {
  const std::vector<TBytes> records = CanonicalWorksheet();
  std::unique_ptr<TSheet> sheet = Load(0x0010, records);
  EXPECT_EQ(sheet->Get_SheetType(), TSheetType::Worksheet);
  EXPECT_TRUE(sheet->SheetGlobals->PrintGridLines);
  EXPECT_EQ(sheet->SheetGlobals->Guts->Get_RowLevel(), 2);
  EXPECT_EQ(sheet->SheetGlobals->HPageBreaks.Get_Count(), 1);
  EXPECT_EQ(sheet->Notes.Get_Count(), 1);
  EXPECT_EQ(sheet->Drawing.Get_Count(), 7);  // MSODRAWING, OBJ and the chart's five records
  int32_t xf = 0;
  EXPECT_EQ(sheet->Cells->GetValue(2, 1, -1, xf).NumberValue, 1.5);
  EXPECT_EQ(sheet->Cells->RowHeight(2, false), 300);
  EXPECT_EQ(sheet->MergedCells.CellMergedListCount(), 1);
  EXPECT_EQ(sheet->Unknown.Get_Count(), 1);
  EXPECT_TRUE(sheet->HasNotes(3));

  TBytes expected;
  for (const TBytes& r : records) expected.insert(expected.end(), r.begin(), r.end());
  expected.insert(expected.end(), kEof.begin(), kEof.end());
  // Record by record, so a failure names the record that differs.
  const std::vector<TBytes> saved = Split(AfterBof(Save(*sheet)));
  const std::vector<TBytes> wanted = Split(expected);
  ASSERT_EQ(saved.size(), wanted.size());
  for (size_t i = 0; i < saved.size(); ++i)
    EXPECT_EQ(saved[i], wanted[i]) << "record " << i << " of id " << Ids(wanted[i])[0];
}

TEST(Sheet, SaveOrderOfEachKind) {
  // One record for every member, read in an order unlike the written one. The page setup's
  // required records the section lacks are supplied in their places after its HEADER.
  const std::vector<int> members = {
      0x1234, 0x0877, 0x0868, 0x0867, 0x0862, 0x0801, 0x01BA, 0x01BE, 0x01B8, 0x01B0, 0x01AD,
      0x015F, 0x00E5, 0x0099, 0x013F, 0x01AA, 0x01AB, 0x023E, 0x0876, 0x00B0, 0x001C, 0x0866,
      0x00EC, 0x0208, 0x0200, 0x009D, 0x00AE, 0x007D, 0x0055, 0x0012, 0x0418, 0x00E9, 0x0014,
      0x001A, 0x001B, 0x0098, 0x0097, 0x0081, 0x0225, 0x0080, 0x0082, 0x002B, 0x002A, 0x0061};
  auto data = [](int id) -> TBytes {
    if (id == 0x00E5) return {1, 0, 1, 0, 2, 0, 0, 0, 3, 0};
    if (id == 0x0012) return {1, 0};  // protected: an unprotected sheet writes no PROTECT
    if (id == 0x001A || id == 0x001B) return {1, 0, 5, 0, 0, 0, 0xFF, 0};
    if (id == 0x0080) return TBytes(8, 0);
    if (id == 0x0225 || id == 0x0097) return {0, 0, 0xFF, 0};
    if (id == 0x0208) return TBytes(16, 1);
    if (id == 0x007D) return {1, 0, 2, 0, 0, 9, 15, 0, 0, 0};  // columns B and C
    return TBytes(10, 1);
  };
  const std::vector<int> calc = {0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F};
  struct TCase {
    const char* kind;
    uint16_t bofType;
    int wsBool;
    TSheetType type;
    std::vector<int> order;  // between BOF and the calculation records, then after them
  } cases[] = {
      {"worksheet",
       0x0010,
       0x04C1,
       TSheetType::Worksheet,
       {0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x0081, 0x0097, 0x0098, 0x001B, 0x001A,
        0x0014, 0x0015, 0x0083, 0x0084, 0x00A1, 0x00E9, 0x0418, 0x0012, 0x0055, 0x007D,
        0x00AE, 0x009D, 0x0200, 0x0208, 0x00EC, 0x0866, 0x001C, 0x00B0, 0x0876, 0x023E,
        0x01AA, 0x01AB, 0x013F, 0x0099, 0x00E5, 0x015F, 0x01AD, 0x01B0, 0x01B8, 0x01BE,
        0x01BA, 0x0801, 0x0862, 0x0867, 0x0868, 0x0877, 0x1234}},
      {"macro sheet",
       0x0040,
       0x04C1,
       TSheetType::Macro,
       {0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x0081, 0x0097, 0x0098, 0x001B, 0x001A,
        0x0014, 0x0015, 0x0083, 0x0084, 0x00A1, 0x00E9, 0x0418, 0x0012, 0x0055, 0x007D,
        0x009D, 0x0200, 0x0208, 0x00EC, 0x0866, 0x001C, 0x0876, 0x023E, 0x01AA, 0x01AB,
        0x013F, 0x0099, 0x01BA, 0x0862, 0x0867, 0x0868, 0x0877, 0x1234}},
      {"dialog sheet",
       0x0010,
       0x04D1,
       TSheetType::Dialog,
       {0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x0081, 0x0097, 0x0098, 0x001B, 0x001A, 0x0014,
        0x0015, 0x0083, 0x0084, 0x00A1, 0x0418, 0x0012, 0x0055, 0x0200, 0x0208, 0x00EC, 0x0866,
        0x001C, 0x023E, 0x01AA, 0x01AB, 0x01BA, 0x0862, 0x0867, 0x0868, 0x0877, 0x1234}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<TBytes> records;
    for (int id : members) {
      records.push_back(
          RecordImage(static_cast<uint16_t>(id), id == 0x0081 ? W(c.wsBool) : data(id)));
    }
    std::unique_ptr<TSheet> sheet = Load(c.bofType, records);
    EXPECT_EQ(sheet->Get_SheetType(), c.type);
    std::vector<int> expected = {0x0809};
    if (c.type == TSheetType::Macro) expected.push_back(0x0061);  // INTL right after the BOF
    expected.insert(expected.end(), calc.begin(), calc.end());
    expected.insert(expected.end(), c.order.begin(), c.order.end());
    expected.push_back(0x000A);
    EXPECT_EQ(Ids(Save(*sheet)), expected);
  }
}

TEST(Sheet, MissingRecordsAreSuppliedAndAMissingSectionEndRaises) {
  std::unique_ptr<TSheet> sheet = Load(0x0010, {RecordImage(0x0061, W(0))});
  // No INTL for a worksheet; GUTS and DEFAULTROWHEIGHT supplied with their defaults.
  const TBytes saved = Save(*sheet);
  const std::vector<int> ids = Ids(saved);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x0061), 0);
  EXPECT_EQ(sheet->SheetGlobals->DefRowHeight->Get_Height(), 255);
  EXPECT_EQ(sheet->SheetGlobals->Guts->Get_DataSize(), 8);

  TWorkSheet fresh(Globals());
  TTestDataStream s;
  TSaveData sd = TestSaveData();
  EXPECT_EQ(XlsErrorOf([&] { fresh.SaveToStream(s, sd); }), 29);
  EXPECT_TRUE(s.Bytes.empty());
  fresh.EnsureRequiredRecords();
  // A sheet made in memory is written complete: page setup, the default column width, the
  // cells' DIMENSIONS and a window.
  const TBytes whole = Save(fresh);
  EXPECT_EQ(Ids(whole),
            (std::vector<int>{0x0809, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F, 0x002A,
                              0x002B, 0x0082, 0x0080, 0x0225, 0x0081, 0x0014, 0x0015, 0x0083,
                              0x0084, 0x00A1, 0x0055, 0x0200, 0x023E, 0x000A}));
  const std::vector<TBytes> records = Split(whole);
  EXPECT_EQ(records[records.size() - 2],
            RecordImage(0x023E, {0xB6, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The page setup and the window are held, so the setters have records to change; the page
  // setup counts as supplied, not read, until it changes.
  EXPECT_EQ(fresh.PageSetup.Get_Count(), 5);
  EXPECT_TRUE(fresh.PageSetupAsRead()->IsEmpty());
  fresh.Set_PrintHCentered(true);
  const std::unique_ptr<TSheetObjectRecords> changed = fresh.PageSetupAsRead();
  ASSERT_EQ(changed->Get_Count(), 1);
  EXPECT_EQ(changed->Get_Item(0)->Id, 0x0083);
  // A sheet read with part of its page setup holds the rest as defaults, in the written order,
  // and saves as one completed at the save did.
  std::unique_ptr<TSheet> partial =
      Load(0x0010, {RecordImage(0x0015, {0, 0}), RecordImage(0x00A1, TBytes(34, 1))});
  EXPECT_EQ(Ids(AfterBof(Save(*partial))), Ids(AfterBof(Save(fresh))));
  const std::unique_ptr<TSheetObjectRecords> read = partial->PageSetupAsRead();
  ASSERT_EQ(read->Get_Count(), 2);
  EXPECT_EQ(read->Get_Item(0)->Id, 0x0015);
  EXPECT_EQ(read->Get_Item(1)->Id, 0x00A1);
  ASSERT_NE(fresh.Window.Window2, nullptr);
  EXPECT_EQ(fresh.Window.Window2->Get_Flags(), 0x00B6);
}

TRecordPtr<TxBaseRecord> Kept(const TBytes& image) {
  return TRecordPtr<TxBaseRecord>(RecordFromImage(image).release());
}

// The data of the first record of id `id` in a saved section; empty when there is none.
TBytes RecordData(const TBytes& stream, int id) {
  for (const TBytes& r : Split(stream))
    if (r[0] + 256 * r[1] == id) return TBytes(r.begin() + 4, r.end());
  return {};
}

// A PANE read without a usable WINDOW2 cannot tell frozen panes (row and column counts) from a
// split (twips). Kept under a new WINDOW2, which is not frozen, a first frozen row would become
// a split one twip high; the sheet is shown unsplit instead, with the active pane's selection.
TEST(Sheet, APaneWithoutAReadableWindowGoesWithItsSplit) {
  // Row 1 frozen: the lower pane (2) is active and holds the selection, C5.
  const TBytes pane = RecordImage(0x0041, {0, 0, 1, 0, 1, 0, 0, 0, 2, 0});
  const TBytes lowerSelection = RecordImage(0x001D, {2, 4, 0, 2, 0, 0, 0, 1, 0, 4, 0, 4, 0, 2, 2});
  const TBytes topSelection = RecordImage(0x001D, {3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  struct TCase {
    const char* Name;
    std::vector<TBytes> Window;
  };
  const TCase cases[] = {
      {"a WINDOW2 of a length no WINDOW2 has",
       {RecordImage(0x023E, TBytes(14, 0)), pane, topSelection, lowerSelection}},
      {"no WINDOW2", {pane, lowerSelection}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TSheet> sheet = Load(0x0010, c.Window);
    const std::vector<TBytes> records = Split(Save(*sheet));
    std::vector<TBytes> window;
    for (const TBytes& r : records)
      if (r[0] + 256 * r[1] == 0x023E || r[0] + 256 * r[1] == 0x0041 || r[0] + 256 * r[1] == 0x001D)
        window.push_back(r);
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(window[0],
              RecordImage(0x023E, {0xB6, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(window[1], RecordImage(0x001D, {3, 4, 0, 2, 0, 0, 0, 1, 0, 4, 0, 4, 0, 2, 2}));
    EXPECT_EQ(sheet->Window.GetFrozenPanes(), std::make_pair(0, 0));
    EXPECT_EQ(sheet->Window.GetSplitWindow(), std::make_pair(0, 0));
  }
  // With its WINDOW2 the same PANE stays, frozen.
  std::unique_ptr<TSheet> frozen =
      Load(0x0010, {RecordImage(0x023E, {0xBE, 1, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                    pane, lowerSelection});
  EXPECT_EQ(frozen->Window.GetFrozenPanes(), std::make_pair(1, 0));
}

TEST(Sheet, GutsFollowTheOutlinesOfRowsAndColumnsWhenSaved) {
  struct TCase {
    int rowLevel, colLevel;
    TBytes guts;
  } cases[] = {
      {0, 0, TBytes(8, 0)},
      {3, 0, {65, 0, 0, 0, 4, 0, 0, 0}},
      {0, 7, {0, 0, 113, 0, 0, 0, 8, 0}},
      {2, 1, {53, 0, 41, 0, 3, 0, 2, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rowLevel << " " << c.colLevel);
    TWorkSheet sheet(Globals());
    sheet.EnsureRequiredRecords();
    // Outlines on a row deep in the sheet and on a column run after a flat one.
    sheet.Cells->SetRowOptions(6000, c.rowLevel);
    sheet.Cells->SetRowOptions(3, c.rowLevel > 0 ? 1 : 0);
    sheet.PlaceRecord(Kept(RecordImage(0x007D, {0, 0, 1, 0, 0, 9, 15, 0, 0, 0, 0, 0})));
    sheet.PlaceRecord(Kept(
        RecordImage(0x007D, {4, 0, 6, 0, 0, 9, 15, 0, 0, static_cast<uint8_t>(c.colLevel), 0, 0})));
    EXPECT_EQ(RecordData(Save(sheet), 0x0080), c.guts);
    EXPECT_EQ(sheet.MaxColOutlineLevel(), c.colLevel);
  }
  // A GUTS read from a file is written as read: the file's outlines have not changed.
  std::unique_ptr<TSheet> read =
      Load(0x0010, {RecordImage(0x0080, {0x1D, 0, 0, 0, 2, 0, 0, 0}),
                    RecordImage(0x0208, {9, 0, 0, 0, 0, 0, 0x2C, 1, 0, 0, 0, 0, 5, 1, 0x0F, 0})});
  EXPECT_EQ(read->Cells->CalcRowGuts(), 5);
  EXPECT_EQ(RecordData(Save(*read), 0x0080), (TBytes{0x1D, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(Sheet, ResettingSettingsDropsThePrinterButOnlyWithASetupRecord) {
  const TBytes setup = {9, 0, 100, 0, 1, 0,    1,    0, 1, 0, 0x02, 0x01, 0x58, 2,    0x58, 2, 0,
                        0, 0, 0,   0, 0, 0xD0, 0x3F, 0, 0, 0, 0,    0,    0,    0xD0, 0x3F, 1, 0};
  const TBytes pls = Concat({RecordImage(0x004D, {0, 0, 'H', 'P'}), RecordImage(0x003C, {1, 2})});
  std::unique_ptr<TSheet> sheet = Load(0x0010, {pls, RecordImage(0x00A1, setup)});
  sheet->ResetSheetSettings();
  const TBytes saved = Save(*sheet);
  EXPECT_TRUE(RecordData(saved, 0x004D).empty());
  EXPECT_TRUE(RecordData(saved, 0x003C).empty()) << "the PLS continuation goes with it";
  TBytes expected = setup;
  expected[10] |= 0x04;  // print options not initialised; everything else as it was
  EXPECT_EQ(RecordData(saved, 0x00A1), expected);

  TWorkSheet noSetup(Globals());
  noSetup.PageSetup.Add(Kept(pls));
  noSetup.ResetSheetSettings();
  EXPECT_EQ(noSetup.PageSetup.Get_Count(), 1) << "without a SETUP the printer settings stay";
}

TEST(Sheet, UnsupportedKindIsKeptRawWithNestedSections) {
  const std::vector<TBytes> records = {RecordImage(0x1001, {1}),           Bof(0x0020),
                                       RecordImage(0x1002, {2}),           kEof,
                                       RecordImage(0x0208, TBytes(16, 0)), kEof};
  std::unique_ptr<TSheet> sheet = Load(0x0100, records);
  EXPECT_EQ(sheet->Get_SheetType(), TSheetType::Other);
  TBytes expected;
  for (const TBytes& r : records) expected.insert(expected.end(), r.begin(), r.end());
  EXPECT_EQ(AfterBof(Save(*sheet)), expected);
  EXPECT_EQ(AfterBof(Save(*sheet, TXlsCellRange::Create(0, 0, 1, 1))), expected);
  // A stream that ends inside the section still ends it.
  std::unique_ptr<TSheet> cut = Load(0x0100, {Bof(0x0020)});
  EXPECT_EQ(cut->Unknown.Get_Count(), 3);
}

// A chart section is a chart sheet; it keeps its records as read, nested sections included,
// and so does a copy of it.
TEST(Sheet, AChartSectionIsAChartSheetKeptAsRead) {
  const std::vector<TBytes> records = {RecordImage(0x1001, {1}), Bof(0x0020),
                                       RecordImage(0x1002, {2}), kEof,
                                       RecordImage(0x1033, {}),  kEof};
  std::unique_ptr<TSheet> chart = Load(0x0020, records);
  ASSERT_NE(dynamic_cast<TVzChart*>(chart.get()), nullptr);
  EXPECT_EQ(chart->Get_SheetType(), TSheetType::Chart);
  TBytes expected;
  for (const TBytes& r : records) expected.insert(expected.end(), r.begin(), r.end());
  EXPECT_EQ(AfterBof(Save(*chart)), expected);
  std::unique_ptr<TSheet> copy = chart->Clone(nullptr);
  EXPECT_NE(dynamic_cast<TVzChart*>(copy.get()), nullptr);
  EXPECT_EQ(copy->Get_SheetType(), TSheetType::Chart);
  EXPECT_EQ(AfterBof(Save(*copy)), expected);
}

TEST(Sheet, RangeSaveLeavesOutDrawingsAndNotes) {
  std::unique_ptr<TSheet> sheet = Load(0x0010, CanonicalWorksheet());
  const std::vector<int> ids = Ids(Save(*sheet, TXlsCellRange::Create(0, 0, 0, 0)));
  for (int gone : {0x00EC, 0x005D, 0x001C, 0x01B8, 0x00E5, 0x001B}) {
    SCOPED_TRACE(gone);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), gone), 0);
  }
}

// A range save writes the conditional formats and validations that touch the range, each format
// with its rules and the validations under a DVAL that counts them; none when nothing touches it.
// Sizes agree with what is written (Save checks it), and the sheet keeps all of them.
TEST(Sheet, RangeSaveWritesTheFormatsAndValidationsThatTouchTheRange) {
  using namespace range_list_records;
  std::unique_ptr<TSheet> sheet = Load(0x0010, {RecordImage(0x023E, TBytes(18, 0))});
  AddCondFormat(*sheet, IntFormula(1), {{0, 0, 0, 1}});                  // A1:B1
  AddCondFormat(*sheet, IntFormula(2), {{10, 12, 3, 3}});                // D11:D13
  AddValidation(*sheet, IntFormula(3), {{20, 20, 0, 0}});                // A21
  AddValidation(*sheet, IntFormula(4), {{0, 5, 1, 1}, {30, 30, 9, 9}});  // B1:B6, J31
  struct TCase {
    const char* what;
    TXlsCellRange range;
    int condFmts, cfs, dvals, dvs, dvalCount;
  } cases[] = {
      {"A1:B2", TXlsCellRange::Create(0, 0, 1, 1), 1, 1, 1, 1, 1},
      {"D12", TXlsCellRange::Create(11, 3, 11, 3), 1, 1, 0, 0, 0},
      {"A1:J40", TXlsCellRange::Create(0, 0, 39, 9), 2, 2, 1, 2, 2},
      {"Z100", TXlsCellRange::Create(99, 25, 99, 25), 0, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    int condFmts = 0, cfs = 0, dvals = 0, dvs = 0, dvalCount = 0;
    for (const auto& [id, data] : SplitRecords(Save(*sheet, c.range))) {
      condFmts += id == BiffId::kCondFmt;
      cfs += id == BiffId::kCf;
      dvs += id == BiffId::kDv;
      if (id == BiffId::kDVal) {
        ++dvals;
        dvalCount = data[14] | (data[15] << 8);
      }
    }
    EXPECT_EQ(condFmts, c.condFmts);
    EXPECT_EQ(cfs, c.cfs);
    EXPECT_EQ(dvals, c.dvals);
    EXPECT_EQ(dvs, c.dvs);
    EXPECT_EQ(dvalCount, c.dvalCount);
  }
  EXPECT_EQ(sheet->CondFormats.Get_Count(), 4);
  EXPECT_EQ(sheet->DataValidations.Get_Count(), 3);
}

TEST(Sheet, CopyingTheSettingsLeavesTheContentsBehind) {
  std::unique_ptr<TSheet> sheet = Load(0x0010, CanonicalWorksheet());
  sheet->CodeName.reset(new TxBaseRecord(0x01BA, TBytes{1, 0, 0, u'S'}));
  std::unique_ptr<TSheet> misc = sheet->CopyMiscData(nullptr);
  EXPECT_NE(misc->Get_Guid(), sheet->Get_Guid());
  EXPECT_EQ(misc->Get_SheetType(), TSheetType::Worksheet);
  // Settings: options, page setup, window and the default widths come along ...
  EXPECT_TRUE(misc->SheetGlobals->PrintGridLines);
  EXPECT_EQ(misc->SheetGlobals->HPageBreaks.Get_Count(), 1);
  EXPECT_EQ(misc->PageSetup.Get_Count(), sheet->PageSetup.Get_Count());
  ASSERT_NE(misc->Window.Window2, nullptr);
  EXPECT_EQ(misc->Window.Window2->Get_Options(), sheet->Window.Window2->Get_Options());
  EXPECT_EQ(misc->Columns->Get_DefColWidthChars(), sheet->Columns->Get_DefColWidthChars());
  EXPECT_EQ(misc->Columns->Get_StandardWidth(), sheet->Columns->Get_StandardWidth());
  EXPECT_NE(misc->Columns->Get_StandardWidth(), -1);
  // ... what the sheet holds does not.
  EXPECT_EQ(misc->Cells->Get_Count(), 0);
  EXPECT_GT(sheet->Columns->Get_Count(), 0);
  EXPECT_EQ(misc->Columns->Get_Count(), 0);
  EXPECT_EQ(misc->Notes.Get_Count(), 0);
  EXPECT_TRUE(misc->Drawing.IsEmpty());
  EXPECT_TRUE(misc->Unknown.IsEmpty());
  EXPECT_EQ(misc->CodeName, nullptr);
  // Its own copies: changing the source's settings leaves it as it was.
  sheet->Columns->Set_StandardWidth(0x55);
  EXPECT_NE(misc->Columns->Get_StandardWidth(), sheet->Columns->Get_StandardWidth());
  const std::vector<int> ids = Ids(Save(*misc));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x0203), 0) << "no cells written";
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x023E), 1);
}

TEST(Sheet, CopiesAreDeepAndClearingKeepsIdentityAndCodeName) {
  std::unique_ptr<TSheet> sheet =
      Load(0x0040, {RecordImage(0x0061, W(0)), RecordImage(0x01BA, {1, 0, 0, u'M'}),
                    RecordImage(0x001C, {3, 0, 2, 0, 0, 0, 1, 0})});
  ASSERT_NE(sheet->Window.Window2, nullptr);
  sheet->Window.Window2->Set_Selected(true);
  const TBytes before = Save(*sheet);
  std::unique_ptr<TSheet> copy = sheet->Clone(nullptr);
  EXPECT_NE(copy->Get_Guid(), sheet->Get_Guid());
  // Only one tab is selected: the copy joins unselected, the source stays as it was.
  ASSERT_NE(copy->Window.Window2, nullptr);
  EXPECT_FALSE(copy->Window.Window2->Get_Selected());
  EXPECT_TRUE(sheet->Window.Window2->Get_Selected());
  EXPECT_TRUE(copy->Get_International());
  EXPECT_EQ(copy->CodeName, nullptr);
  sheet->Notes.Get_Item(0)->Data[0] = 9;
  sheet->SheetGlobals->Guts->SetWord(0, 5);
  EXPECT_EQ(copy->Notes.Get_Item(0)->GetWord(0), 3);
  EXPECT_EQ(copy->SheetGlobals->Guts->GetWord(0), 0);
  const std::vector<int> copied = Ids(Save(*copy));
  EXPECT_EQ(std::count(copied.begin(), copied.end(), 0x01BA), 0);
  EXPECT_EQ(copied.size() + 1, Ids(before).size());

  std::unique_ptr<TSheet> cleared = sheet->ClearValues();
  EXPECT_EQ(cleared->Get_Guid(), sheet->Get_Guid());
  EXPECT_EQ(cleared->Get_SheetType(), TSheetType::Macro);
  EXPECT_EQ(cleared->Notes.Get_Count(), 0);
  ASSERT_NE(cleared->CodeName, nullptr);
  EXPECT_EQ(cleared->CodeName->Data, (TBytes{1, 0, 0, u'M'}));
  EXPECT_NE(cleared->SheetGlobals->Guts, nullptr);
}

// ---- records placed by what they hold

/// The record ids of a stream as one text, so a failure shows all of them.
std::string IdList(const TBytes& stream) {
  std::string list;
  for (int id : Ids(stream)) list += std::to_string(id) + " ";
  return list;
}

/// SORTDATA of a kind: the future-record header, then the kind in bits 3..5, the range sorted,
/// the condition count and the parent id.
TBytes SortData(int kind) {
  TBytes data = {0x95, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const TBytes rest = Concat({W(kind << 3), TBytes(16, 2), TBytes(8, 0)});
  data.insert(data.end(), rest.begin(), rest.end());
  return RecordImage(0x0895, data);
}

/// AUTOFILTER12 of the column `entry`, naming the custom view whose identity is 16 bytes of
/// `view` (0: the sheet's own filter).
TBytes AutoFilter12(int entry, uint8_t view) {
  TBytes data = {0x7E, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const TBytes rest = Concat({W(entry), TBytes(30, 0), TBytes(16, view)});
  data.insert(data.end(), rest.begin(), rest.end());
  return RecordImage(0x087E, data);
}

TBytes ViewBegin(uint8_t view) {
  return RecordImage(0x01AA, Concat({TBytes(16, view), TBytes(48, 0)}));
}
const TBytes kViewEnd = RecordImage(0x01AB, W(1));

/// A protected-range FEAT: one range (rows 1..4, columns 0..2), no password, title "A";
/// `reserved` goes into a byte the format leaves zero.
TBytes ProtectedRangeFeat(uint8_t reserved = 0) {
  TBytes data = {0x68,     0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0,
                 reserved, 0,    0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  const TBytes rest = {1, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, u'A'};
  data.insert(data.end(), rest.begin(), rest.end());
  return RecordImage(0x0868, data);
}

/// Inserts `added` into `records` after the first record of id `id` (before it with `before`).
void InsertAt(std::vector<TBytes>& records, int id, std::vector<TBytes> added,
              bool before = false) {
  auto it = std::find_if(records.begin(), records.end(),
                         [&](const TBytes& r) { return r[0] + 256 * r[1] == id; });
  ASSERT_NE(it, records.end()) << "no record " << id;
  if (!before) ++it;
  records.insert(it, added.begin(), added.end());
}

TEST(Sheet, RecordsFiledByWhatTheyHoldSaveUnchanged) {
  // A worksheet in the written order whose sort data, filters, pivot views, print size,
  // protected ranges and chart-family records each belong to a different member.
  std::vector<TBytes> records = CanonicalWorksheet();
  InsertAt(records, 0x00A1, {RecordImage(0x0033, W(3))});  // PRINTSIZE after SETUP
  InsertAt(records, 0x0200,
           {SortData(0), RecordImage(0x009D, W(2)), RecordImage(0x009E, TBytes(24, 0)),
            AutoFilter12(1, 0), SortData(2)},
           true);
  // A pivot view with its selection, a calculated item and a format, each with the rule of the
  // area it applies to, then a pivot chart's links.
  InsertAt(records, 0x001C,
           {RecordImage(0x00B0, TBytes(20, 3)), RecordImage(0x00F7, TBytes(24, 0)),
            RecordImage(0x0103, W(0)), RecordImage(0x00F0, TBytes(8, 1)),
            RecordImage(0x00F2, TBytes(10, 2)), RecordImage(0x00F5, W(2)),
            RecordImage(0x00FB, TBytes(6, 0)), RecordImage(0x00F0, TBytes(8, 4)),
            RecordImage(0x00F4, TBytes(8, 0)), RecordImage(0x0858, W(1)),
            RecordImage(0x0859, TBytes(4, 0)), RecordImage(0x1048, W(7))});
  InsertAt(records, 0x001D,
           {ViewBegin(0x11), RecordImage(0x0033, W(2)), RecordImage(0x009D, W(1)),
            AutoFilter12(0, 0x11), SortData(2), kViewEnd});
  InsertAt(records, 0x00E5, {RecordImage(0x01AD, TBytes(16, 4)), SortData(3)});
  const TBytes otherFeature = RecordImage(0x0868, Concat({TBytes(12, 0), W(3), TBytes(13, 0)}));
  InsertAt(records, 0x01BA,
           {RecordImage(0x0867, Concat({TBytes(12, 0), TBytes{2, 0, 0, 1}, TBytes(7, 0)})),
            ProtectedRangeFeat(), otherFeature, RecordImage(0x0871, TBytes(12, 5)), SortData(1),
            AutoFilter12(2, 0)});
  records.insert(records.end(), {RecordImage(0x1000, W(1)), SortData(7)});

  std::unique_ptr<TSheet> sheet = Load(0x0010, records);
  EXPECT_GE(sheet->PageSetup.IndexOf(0x0033), 0);
  EXPECT_EQ(sheet->SortAndFilter.Get_Count(), 5);
  EXPECT_EQ(sheet->PivotViews.Get_Count(), 12);
  EXPECT_EQ(sheet->CustomViews.Get_Count(), 6);
  EXPECT_EQ(sheet->QueryTables.Get_Count(), 2);
  ASSERT_EQ(sheet->Protection->AllowEditRanges.size(), 1u);
  EXPECT_EQ(sheet->Protection->AllowEditRanges[0].Name, u"A");
  EXPECT_EQ(sheet->Protection->AllowEditRanges[0].Ranges,
            (std::vector<TXlsCellRange>{TXlsCellRange::Create(1, 0, 4, 2)}));
  EXPECT_EQ(sheet->Features.Get_Count(), 1);
  EXPECT_EQ(sheet->TableFeatures.Get_Count(), 3);
  // 0x1234 and 0x1000 stay unread, and so does a sort of a kind not known; only the first is of
  // the chart family (ids above 0x1000), in the sheet and in its copies.
  ASSERT_EQ(sheet->Unknown.Get_Count(), 3);
  std::unique_ptr<TSheet> copy = sheet->Clone(nullptr);
  for (const TSheet* s : {sheet.get(), copy.get()}) {
    EXPECT_NE(dynamic_cast<const TxChartBaseRecord*>(s->Unknown.Get_Item(0)), nullptr);
    EXPECT_EQ(dynamic_cast<const TxChartBaseRecord*>(s->Unknown.Get_Item(1)), nullptr);
  }

  // Written back as read; the copy the same without the code name, which a copy never takes.
  for (const TSheet* s : {sheet.get(), copy.get()}) {
    TBytes expected;
    for (const TBytes& r : records)
      if (s == sheet.get() || r[0] + 256 * r[1] != 0x01BA)
        expected.insert(expected.end(), r.begin(), r.end());
    expected.insert(expected.end(), kEof.begin(), kEof.end());
    const TBytes savedStream = AfterBof(Save(const_cast<TSheet&>(*s)));
    ASSERT_EQ(IdList(savedStream), IdList(expected));
    const std::vector<TBytes> saved = Split(savedStream);
    const std::vector<TBytes> wanted = Split(expected);
    for (size_t i = 0; i < saved.size(); ++i)
      EXPECT_EQ(saved[i], wanted[i]) << "record " << i << " of id " << Ids(wanted[i])[0];
  }
}

TEST(Sheet, AutoFilter12GoesToTheCustomViewItNames) {
  // Read: a view block holding the sheet's own filter record and one naming a view not read,
  // a block that never ends, then, after the blocks, filter records naming the views.
  std::unique_ptr<TSheet> sheet =
      Load(0x0010, {RecordImage(0x023E, TBytes(18, 0)), ViewBegin(0x22), AutoFilter12(0, 0),
                    AutoFilter12(1, 0x33), kViewEnd, ViewBegin(0x55), ViewBegin(0x44), kViewEnd,
                    AutoFilter12(2, 0x22), AutoFilter12(3, 0x55), AutoFilter12(4, 0x22)});
  // Filter records as id * 16 + their column; the blocks' own records as their ids.
  std::vector<int> view;
  for (int32_t i = 0; i < sheet->CustomViews.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet->CustomViews.Get_Item(i);
    view.push_back(r.Id == 0x087E ? r.Id * 16 + r.Data[12] : r.Id);
  }
  // The block of view 0x22 keeps the record naming an unknown view and takes those naming it
  // in the order read; the unended block takes its own where the next block begins.
  EXPECT_EQ(view, (std::vector<int>{0x01AA, 0x087E1, 0x087E2, 0x087E4, 0x01AB, 0x01AA, 0x087E3,
                                    0x01AA, 0x01AB}));
  ASSERT_EQ(sheet->SortAndFilter.Get_Count(), 1);
  EXPECT_EQ(sheet->SortAndFilter.Get_Item(0)->Data[12], 0);
  // Written back: the sheet's filter record among the sort and filter records before the cells,
  // the others inside the block of view 0x22.
  const std::vector<int> ids = Ids(Save(*sheet));
  const auto at = [&](int id, int nth) {
    int seen = 0;
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id && seen++ == nth) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(at(0x087E, 0), at(0x0200, 0));
  EXPECT_GT(at(0x087E, 1), at(0x01AA, 0));
  EXPECT_LT(at(0x087E, 2), at(0x01AB, 0));
}

// The protection records are written by what they say, not as read: a flag that is off and a
// password known only by a package's hash stay out, SCENPROTECT goes whenever it is there, and
// a dialog sheet writes only PROTECT and PASSWORD. The order is the file's whatever the reading.
TEST(Sheet, ProtectionRecordsAreWrittenByTheirRules) {
  const TBytes off = W(0), on = W(1), verifier = W(0xCC3D);
  struct TCase {
    const char* What;
    int WsBool;  // 0: none (a worksheet)
    std::vector<std::pair<int, TBytes>> Read;
    bool PackageHash;
    std::vector<int> Written;
  } cases[] = {
      {"unprotected, every record there",
       0,
       {{0x0013, off}, {0x0063, off}, {0x00DD, off}, {0x0012, off}},
       false,
       {0x00DD}},
      {"protected with a verifier",
       0,
       {{0x0013, verifier}, {0x0063, on}, {0x00DD, off}, {0x0012, on}},
       false,
       {0x0012, 0x00DD, 0x0063, 0x0013}},
      {"protected, objects free, no scenario record",
       0,
       {{0x0063, off}, {0x0012, on}},
       false,
       {0x0012}},
      {"a package's hash only", 0, {{0x0012, on}}, true, {0x0012}},
      {"dialog sheet",
       0x04D1,
       {{0x0013, verifier}, {0x0063, on}, {0x00DD, on}, {0x0012, on}},
       false,
       {0x0012, 0x0013}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<TBytes> records;
    if (c.WsBool) records.push_back(RecordImage(0x0081, W(c.WsBool)));
    for (const auto& [id, data] : c.Read)
      records.push_back(RecordImage(static_cast<uint16_t>(id), data));
    std::unique_ptr<TSheet> sheet = Load(0x0010, records);
    if (c.PackageHash)
      sheet->Protection->Password.reset(new TPasswordRecord(u"SHA-512", u"aA==", u"cw==", 10));
    std::vector<int> written;
    for (int id : Ids(Save(*sheet)))
      if (id == 0x0012 || id == 0x0013 || id == 0x0063 || id == 0x00DD) written.push_back(id);
    EXPECT_EQ(written, c.Written);
  }
}

TEST(Sheet, ProtectedRangeFeaturesAreReadOnlyWhenTheyWriteBackUnchanged) {
  const TBytes damaged = [] {
    TBytes image = ProtectedRangeFeat();
    image[4 + 19] = 9;  // nine ranges announced, one there
    return image;
  }();
  struct TCase {
    const char* what;
    TBytes feat;
    bool read;
  } cases[] = {
      {"a range as this program writes it", ProtectedRangeFeat(), true},
      {"a reserved byte set", ProtectedRangeFeat(1), false},
      {"more ranges announced than held", damaged, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TSheet> sheet = Load(0x0010, {c.feat});
    EXPECT_EQ(sheet->Protection->AllowEditRanges.size(), c.read ? 1u : 0u);
    EXPECT_EQ(sheet->Features.Get_Count(), c.read ? 0 : 1);
    EXPECT_EQ(RecordData(Save(*sheet), 0x0868), TBytes(c.feat.begin() + 4, c.feat.end()));
  }
}

// A formula of a drawing object (a linked picture, a control's macro) or of a chart's series,
// in the sheet's drawing or in a chart sheet kept as records, tells whether the sheet refers to
// another workbook; one naming this workbook's sheets, or one that cannot be read, does not.
TEST(Sheet, FormulasOfDrawingsAndChartsTellWhetherAnotherWorkbookIsReferred) {
  TReferences& refs = Globals().References;
  const int32_t other = refs.AddSheetFromExternalFile(u"other.xls", u"Data", u"Data");
  const int32_t local = refs.AddSheet(1, 0);
  auto ref3d = [](int32_t entry) { return Concat({{0x3A}, W(entry), W(4), W(2)}); };
  const TBytes unreadable = {0xFF, 0, 0};
  auto common = RecordImage(0x005D, Concat({W(0x15), W(0x12), W(8), W(1), W(0), TBytes(12, 0)}));
  // OBJ: common data, then a picture's formula (its size first) or a macro (the formula at once).
  auto obj = [](bool macro, const TBytes& tokens) {
    const TBytes formula = Concat({W(static_cast<int>(tokens.size())), TBytes(4, 0), tokens});
    const TBytes sub = macro ? Concat({W(0x04), W(static_cast<int>(formula.size())), formula})
                             : Concat({W(0x09), W(static_cast<int>(formula.size()) + 2),
                                       W(static_cast<int>(formula.size())), formula});
    return RecordImage(
        0x005D, Concat({W(0x15), W(0x12), W(8), W(1), W(0), TBytes(12, 0), sub, W(0), W(0)}));
  };
  auto brai = [](const TBytes& tokens) {
    return RecordImage(0x1051,
                       Concat({{1, 2}, W(0), W(0), W(static_cast<int>(tokens.size())), tokens}));
  };
  const TBytes drawing = RecordImage(0x00EC, TBytes(8, 0));
  struct TCase {
    const char* What;
    uint16_t Kind;
    std::vector<TBytes> Records;
    bool Expected;
  } cases[] = {
      {"a picture linked to the other book", 0x0010, {drawing, obj(false, ref3d(other))}, true},
      {"a picture linked to this book", 0x0010, {drawing, obj(false, ref3d(local))}, false},
      {"a control's macro in the other book", 0x0010, {drawing, obj(true, ref3d(other))}, true},
      {"an embedded chart's series from the other book",
       0x0010,
       {drawing, common, Bof(0x0020), brai(ref3d(other)), kEof},
       true},
      {"a chart sheet's series from the other book", 0x0020, {brai(ref3d(other))}, true},
      {"a chart sheet's series from this book", 0x0020, {brai(ref3d(local))}, false},
      {"a formula that cannot be read", 0x0010, {drawing, obj(false, unreadable)}, false},
      {"a formula longer than its record",
       0x0010,
       {drawing, RecordImage(0x005D, Concat({W(0x15), W(0x12), TBytes(18, 0), W(0x09), W(40), W(30),
                                             W(30), TBytes(4, 0), ref3d(other)}))},
       false},
      {"no formula", 0x0010, {drawing, common}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TSheet> sheet = Load(c.Kind, c.Records);
    EXPECT_EQ(sheet->HasExternRefs(), c.Expected);
  }
}

// A cell's comment: its note gives the object, the shown flag and the author, the drawing the
// cells its box lies over: the client anchor of the shape whose client data the note's OBJ
// completes (an embedded chart's objects and grouped shapes do not count). A cell without a note
// has none; a note whose object is missing has no box.
TEST(Sheet, CommentPropertiesComeFromTheNoteAndItsShape) {
  auto anchor = [](int col1, int row1, int col2, int row2) {
    return Art(0x0000, 0xF010,
               Concat({W(0), W(col1), W(0), W(row1), W(0), W(col2), W(0), W(row2), W(0)}));
  };
  auto shape = [&](const TBytes& anchorAtom) {
    return Art(0x000F, 0xF004,
               Concat({Art(0x0C92, 0xF00A, TBytes(8, 0)), anchorAtom, Art(0x0000, 0xF011, {})}));
  };
  const TBytes patriarch =
      Art(0x000F, 0xF004,
          Concat({Art(0x0001, 0xF009, TBytes(16, 0)), Art(0x0002, 0xF00A, TBytes(8, 0))}));
  const TBytes first = shape(anchor(1, 2, 3, 6));
  const TBytes second = shape(anchor(4, 0, 6, 3));
  const TBytes drawing = Art(0x000F, 0xF002,
                             Concat({Art(0x0000, 0xF008, TBytes(8, 0)),
                                     Art(0x000F, 0xF003, Concat({patriarch, first, second}))}));
  // The data splits where each OBJ stands: after the first shape's client data.
  const size_t split = drawing.size() - second.size();
  auto obj = [](int kind, int id) {
    return RecordImage(0x005D,
                       Concat({W(0x15), W(0x12), W(kind), W(id), W(0), TBytes(12, 0), W(0), W(0)}));
  };
  auto note = [](int row, int col, int flags, int id, const std::string& author) {
    return RecordImage(0x001C, Concat({W(row),
                                       W(col),
                                       W(flags),
                                       W(id),
                                       W(static_cast<int>(author.size())),
                                       {0},
                                       TBytes(author.begin(), author.end()),
                                       {0}}));
  };
  std::unique_ptr<TSheet> sheet = Load(
      0x0010,
      {RecordImage(0x00EC, TBytes(drawing.begin(), drawing.begin() + static_cast<long>(split))),
       obj(0x05, 7), Bof(0x0020), obj(0x19, 3), kEof,
       RecordImage(0x00EC, TBytes(drawing.begin() + static_cast<long>(split), drawing.end())),
       obj(0x19, 8), note(2, 1, 0x0002, 8, "Ann"), note(5, 5, 0, 7, "Bo"), note(9, 9, 0, 99, ""),
       note(7, 7, 0, 3, "")});
  struct TCase {
    int32_t Row, Col;
    bool Found;
    int32_t ObjectId;
    bool Shown;
    const char16_t* Author;
    TXlsCellRange Box;
  } cases[] = {
      {2, 1, true, 8, true, u"Ann", TXlsCellRange::Create(0, 4, 3, 6)},
      {5, 5, true, 7, false, u"Bo", TXlsCellRange::Create(2, 1, 6, 3)},
      {9, 9, true, 99, false, u"", TXlsCellRange::Null()},
      {2, 2, false, 0, false, u"", TXlsCellRange::Null()},
      // The embedded chart's own object is no shape of the sheet's drawing.
      {7, 7, true, 3, false, u"", TXlsCellRange::Null()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Row << "," << c.Col);
    const std::optional<TCommentProperties> properties = sheet->GetCommentProperties(c.Row, c.Col);
    ASSERT_EQ(properties.has_value(), c.Found);
    if (!c.Found) continue;
    EXPECT_EQ(properties->ObjectId, c.ObjectId);
    EXPECT_EQ(properties->Shown, c.Shown);
    EXPECT_EQ(properties->Author, c.Author);
    EXPECT_EQ(properties->Box, c.Box);
  }
}

}  // namespace
