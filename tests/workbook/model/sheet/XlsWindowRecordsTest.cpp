/*
 * Checks that the records of a sheet's window survive loading, editing and saving, and that window
 * operations keep them consistent. The record tests build raw bytes, load them, change a field and
 * compare the saved image or the getters with the expected values. The window tests put these
 * records together in a TWindow, where freezing, splitting and scrolling must keep the WINDOW2
 * flags, the PANE record and the selection in step. EnsureRequiredRecords, or loaded records, must
 * come before a test touches Window2 or Selection directly. The last test follows a row and column
 * measure through to the sheet it reads and sets.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/model/sheet/NewWorkSheet.h"
#include "workbook/core/VzConsts.h"
#include "workbook/kit/ExcelMetrics.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

// Builds the data part of a WINDOW2 record, without the id and length header. The short form is 10
// bytes, and isLong appends four more words to make 18. The last three parameters matter for the
// long form alone.
TBytes Window2Data(uint16_t flags, uint16_t top, uint16_t left, uint16_t color, bool isLong,
                   uint16_t slv = 0, uint16_t normal = 0, uint16_t unused = 0) {
  // Words go in low byte first, so flags 0x06B6 become B6 06. The two closing zeros are the
  // reserved word after the colour index.
  TBytes d{static_cast<uint8_t>(flags),
           static_cast<uint8_t>(flags >> 8),
           static_cast<uint8_t>(top),
           static_cast<uint8_t>(top >> 8),
           static_cast<uint8_t>(left),
           static_cast<uint8_t>(left >> 8),
           static_cast<uint8_t>(color),
           static_cast<uint8_t>(color >> 8),
           0,
           0};
  if (isLong) {
    // The page-break zoom comes before the normal zoom: slv 60 and normal 85 give 3C 00 55 00. The
    // last two words carry no setting but still count towards the 18 bytes.
    for (const uint16_t w : {slv, normal, unused, uint16_t{0}}) {
      d.push_back(static_cast<uint8_t>(w));
      d.push_back(static_cast<uint8_t>(w >> 8));
    }
  }
  return d;
}

// Returns the whole saved record, header included, which is why results are compared with
// RecordImage and not with bare data.
TBytes Save(TBaseRecord& record) {
  TSaveData save = TestSaveData();
  return SaveRecordChecked(record, save);
}

// Size and content are computed from the same save data and dialog flag. Both can leave records
// out, so passing different values to the two calls would make the announced size disagree with
// the bytes written.
TBytes SaveWindow(TWindow& window, bool isDialogSheet, TSaveData save = TestSaveData()) {
  return SaveChecked(window.TotalSize(isDialogSheet, &save),
                     [&](IDataStream& s) { window.SaveToStream(s, save, isDialogSheet); });
}

TEST(Window2Record, NewRecordsSaveTheDefaultBytes) {
  TWindow2Record sheet(false);
  // The header is id 0x023E and length 0x12, which is 18 data bytes. Flags 0x00B6 hold the
  // automatic grid colour bit 0x0020, and the colour index is 0x40, or 64. Selected and frozen are
  // off in a new record.
  EXPECT_EQ(Save(sheet),
            (TBytes{0x3E, 0x02, 0x12, 0x00, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  TWindow2Record chart(true);
  // A chart's record has the same first 10 bytes and stops there, so the length is 0x0A and there
  // are no zoom words.
  EXPECT_EQ(Save(chart), (TBytes{0x3E, 0x02, 0x0A, 0x00, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
                                 0x00, 0x00, 0x00}));
}

// The second case puts 0xBEEF in a word that has no setter here, which shows that loaded bytes
// without a meaning for the model are kept too.
TEST(Window2Record, LoadedRecordsWriteBackByteForByte) {
  const TBytes cases[] = {
      Window2Data(0x06B6, 0, 0, 64, true),  // the template's selected sheet
      Window2Data(0x029E, 12, 3, 10, true, 60, 85, 0xBEEF),
      Window2Data(0x00B6, 7, 2, 64, false),
  };
  for (const TBytes& data : cases) {
    TWindow2Record w(BiffId::kWindow2, data);
    EXPECT_EQ(Save(w), RecordImage(BiffId::kWindow2, data));
  }
  // Flags 0x02BE contain 0x0008 for frozen, 0x0200 for selected and 0x0010 for showing zeros.
  // HideZeroValues is the inverse of that last bit, so it reads false.
  TWindow2Record w(BiffId::kWindow2, Window2Data(0x02BE, 12, 3, 10, true, 60, 85));
  EXPECT_EQ(w.Get_FirstRow(), 12);
  EXPECT_EQ(w.Get_FirstCol(), 3);
  EXPECT_EQ(w.Get_SheetZoomNormalView(), 85);
  EXPECT_TRUE(w.Get_IsFrozen());
  EXPECT_TRUE(w.Get_Selected());
  EXPECT_FALSE(w.Get_HideZeroValues());
}

// With the automatic-colour bit set, whatever index a writer put beside it, the index written is
// the automatic one; without the bit the stored colour is kept.
TEST(Window2Record, TheAutomaticGridColourIsWrittenAsIndex64) {
  const struct {
    uint16_t flags, storedIndex, writtenIndex;
  } cases[] = {
      {0x06B6, 8, 64},   // automatic bit with another index
      {0x06B6, 0, 64},   // automatic bit with index 0
      {0x0696, 10, 10},  // no automatic bit: the colour stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storedIndex);
    TWindow2Record w(BiffId::kWindow2, Window2Data(c.flags, 0, 0, c.storedIndex, true));
    EXPECT_EQ(Save(w),
              RecordImage(BiffId::kWindow2, Window2Data(c.flags, 0, 0, c.writtenIndex, true)));
  }
}

TEST(Window2Record, OnlyTheTwoLengthsLoad) {
  // The valid lengths are 10 and 18, so the values sit on both sides of each. Every other length
  // listed must raise error 4 instead of being padded or cut.
  for (const size_t size : {0, 9, 11, 14, 17, 19}) {
    const TBytes data(size, 0);
    EXPECT_EQ(XlsErrorOf([&] { TWindow2Record w(BiffId::kWindow2, data); }), 4) << size;
  }
}

// Set_Options replaces the option bits but must not disturb the state bits for frozen and
// selected, which other methods manage.
TEST(Window2Record, OptionsKeepTheFrozenAndSelectedBits) {
  TWindow2Record w(BiffId::kWindow2, Window2Data(0x0608, 0, 0, 64, true));
  w.Set_Options(0xFFFF);
  // From 0x0608, writing all ones gives 0x0EFF. Bit 0x0100, frozen without split, stays clear
  // because it was clear before, and the top four bits are not taken over.
  EXPECT_EQ(w.Get_Flags(), 0x0EFF);
  w.Set_Options(0);
  // Writing zero clears the options, while 0x0008, 0x0200 and 0x0400 remain, which together are
  // 0x0608.
  EXPECT_EQ(w.Get_Flags(), 0x0608);
  w.Set_Selected(false);
  // Deselecting clears both 0x0200 and 0x0400, so 0x0608 becomes 0x0008 and the frozen bit is
  // untouched.
  EXPECT_EQ(w.Get_Flags(), 0x0008);
  w.Set_HideZeroValues(false);
  // Not hiding zeros means setting the show-zeros bit: 0x0008 | 0x0010 = 0x0018.
  EXPECT_EQ(w.Get_Flags(), 0x0018);
}

TEST(Window2Record, GridColourAndCopies) {
  TWindow2Record w(BiffId::kWindow2, Window2Data(0x06B6, 0, 0, 64, true));
  // Choosing a colour must also clear the automatic bit 0x0020, which turns 0x06B6 into 0x0696. If
  // the bit stayed, saving would write index 64 in place of 10.
  w.SetGridLinesColor(TExcelColor::FromBiff8ColorIndex(10));
  EXPECT_EQ(Save(w), RecordImage(BiffId::kWindow2, Window2Data(0x0696, 0, 0, 10, true)));
  // A copy of the template's sheet window is not selected.
  TRecordPtr<TWindow2Record> copy(static_cast<TWindow2Record*>(TBaseRecord::Clone(&w, nullptr)));
  EXPECT_FALSE(copy->Get_Selected());
  // The clone loses 0x0600 from 0x0696, leaving 0x0096. The cleared automatic bit is carried over,
  // so the copy keeps the chosen grid colour.
  EXPECT_EQ(copy->Get_Flags(), 0x0096);
}

TEST(SheetZoom, StoresZeroOrClampsTo10Through400) {
  struct Case {
    int32_t In, Stored;
  };
  // Zero is stored as it is and not raised to 10, while a negative value is clamped like any other
  // small one: -3 becomes 10. The same rule holds for both WINDOW2 zooms and for the PLV zoom.
  for (const Case c : {Case{5, 10}, Case{0, 0}, Case{1000, 400}, Case{75, 75}, Case{-3, 10}}) {
    TWindow2Record w(false);
    w.Set_SheetZoomNormalView(c.In);
    w.Set_SheetZoomPageBreakPreview(c.In);
    EXPECT_EQ(w.Get_SheetZoomNormalView(), c.Stored) << c.In;
    EXPECT_EQ(w.Get_SheetZoomPageBreakPreview(), c.Stored) << c.In;
    TPlvRecord plv(100, false, true, false);
    plv.Set_ZoomPageLayout(c.In);
    EXPECT_EQ(plv.Get_ZoomPageLayout(), c.Stored) << c.In;
  }
}

TEST(SCLRecord, ZoomRoundsHalvesToEven) {
  struct Case {
    uint8_t Numerator, Denominator;
    int32_t Zoom;
  };
  // SCL stores the zoom as a fraction. 1/8 is 12.5 % and goes down to 12, while 3/8 is 37.5 % and
  // goes up to 38, because halves go to the even neighbour. A zero denominator gives 100 instead
  // of a division.
  for (const Case c : {Case{1, 8, 12}, Case{3, 8, 38}, Case{2, 3, 67}, Case{5, 0, 100},
                       Case{1, 1, 100}, Case{3, 2, 150}}) {
    std::unique_ptr<TContinueRecord> none;
    TSCLRecord scl(BiffId::kScl, TBytes{c.Numerator, 0, c.Denominator, 0}, none);
    EXPECT_EQ(scl.Get_Zoom(), c.Zoom) << int(c.Numerator) << "/" << int(c.Denominator);
  }
  TSCLRecord scl(1000);
  // A zoom of 1000 is limited to 400 and written as 400/100, that is the words 0x0190 and 0x0064.
  EXPECT_EQ(Save(scl), RecordImage(BiffId::kScl, TBytes{0x90, 0x01, 0x64, 0x00}));
  std::unique_ptr<TContinueRecord> none;
  TSCLRecord shortScl(BiffId::kScl, TBytes{1}, none);
  // One byte is too short to hold the fraction, and the record then falls back to 100 % without
  // raising an error.
  EXPECT_EQ(shortScl.Get_Zoom(), 100);
}

TEST(PlvRecord, NewRecordHoldsTheSwitches) {
  TPlvRecord plv(120, true, true, true);
  TBytes expected(16, 0);
  // The data repeats the record id 0x088B in its first two bytes, in addition to the normal
  // header. The zoom is at offset 12 and the switches are at offset 14.
  expected[0] = 0x8B;
  expected[1] = 0x08;
  expected[12] = 120;
  expected[14] = 0x07;
  EXPECT_EQ(Save(plv), RecordImage(BiffId::kPlv, expected));
  // Bit 0x04 means that white space is hidden, so with all three switches set the getter returns
  // false.
  EXPECT_FALSE(plv.Get_ShowWhitespace());
  plv.Set_ShowWhitespace(true);
  plv.Set_PageLayoutPreview(false);
  EXPECT_TRUE(plv.Get_ShowRuler());
  // Showing white space clears 0x04 and leaving the preview clears 0x01, so 0x07 ends as 0x02, the
  // ruler bit.
  EXPECT_EQ(plv.Data[14], 0x02);
}

TEST(PaneRecord, ActivePaneMovesToOneThatExists) {
  struct Case {
    int32_t X, Y, Active, Visible;
  };
  // The codes are 0 bottom right, 1 top right, 2 bottom left and 3 top left. Right panes need a
  // column split and lower panes a row split. With X 0 and Y 3, pane 0 has no right side and falls
  // to 2, and pane 1 falls to 3.
  const Case cases[] = {
      {0, 3, 0, 2}, {4, 0, 0, 1}, {0, 0, 0, 3}, {4, 3, 0, 0}, {0, 3, 1, 3},
      {4, 0, 1, 1}, {4, 0, 2, 3}, {0, 3, 2, 2}, {0, 0, 3, 3},
  };
  for (const Case c : cases) {
    TPaneRecord pane;
    pane.Set_ColSplit(c.X);
    pane.Set_RowSplit(c.Y);
    pane.Set_ActivePane(c.Active);
    pane.EnsureSelectedVisible();
    EXPECT_EQ(pane.Get_ActivePane(), c.Visible) << c.X << "," << c.Y << "," << c.Active;
  }
}

TEST(PaneRecord, FrozenPanesFollowWholeRowsAndColumns) {
  // The limits serve as zero-based last indexes, so a range from 0 to lastCol covers whole rows. A
  // range that stops earlier must not move the row split.
  const int32_t lastCol = TVzConsts::Get_Max_Columns();
  const int32_t lastRow = TVzConsts::Get_Max_Rows();
  struct Case {
    const char* What;
    TXlsCellRange Range;
    int32_t RowCount, ColCount;
    bool Frozen;
    int32_t X, Y;
  };
  // Counts are multiplied by the size of the range. Inserting rows 0 to 1 once moves the split
  // from 3 to 5. Deleting rows 1 to 4 removes two of the three frozen rows and leaves 1, never a
  // negative split. A change that starts at row 3 lies below the split and leaves it alone.
  const Case cases[] = {
      {"insert 2 rows at row 1", TXlsCellRange::Create(0, 0, 1, lastCol), 1, 0, true, 2, 5},
      {"delete 4 rows from row 1", TXlsCellRange::Create(0, 0, 3, lastCol), -1, 0, true, 2, 0},
      {"delete 4 rows from row 2", TXlsCellRange::Create(1, 0, 4, lastCol), -1, 0, true, 2, 1},
      {"rows below the split", TXlsCellRange::Create(3, 0, 4, lastCol), 1, 0, true, 2, 3},
      {"not whole rows", TXlsCellRange::Create(0, 0, 1, 5), 1, 0, true, 2, 3},
      {"not frozen", TXlsCellRange::Create(0, 0, 1, lastCol), 1, 0, false, 2, 3},
      {"insert a column", TXlsCellRange::Create(0, 0, lastRow, 0), 0, 1, true, 3, 3},
  };
  for (const Case& c : cases) {
    TPaneRecord pane;
    pane.Set_ColSplit(2);
    pane.Set_RowSplit(3);
    pane.ArrangeInsertRange(c.Range, c.RowCount, c.ColCount, c.Frozen);
    EXPECT_EQ(pane.Get_ColSplit(), c.X) << c.What;
    EXPECT_EQ(pane.Get_RowSplit(), c.Y) << c.What;
  }
  TPaneRecord pane;
  pane.Set_RowSplit(3);
  pane.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 1, lastCol), 1, 0, true);
  // The lower pane has to start at or after the frozen rows, so its first visible row ends at 5,
  // level with the moved split.
  EXPECT_EQ(pane.Get_FirstVisibleRow(), 5);
}

TEST(PaneRecord, SavesItsWordsAndChecksTheLimits) {
  // The words are column split 1, row split 2, first visible row 3, first visible column 4 and
  // active pane 2.
  const TBytes data{1, 0, 2, 0, 3, 0, 4, 0, 2, 0};
  TPaneRecord pane(BiffId::kPane, data);
  EXPECT_EQ(Save(pane), RecordImage(BiffId::kPane, data));
  // The record accepts a row beyond the 16-bit limit of the file format, and the limit is enforced
  // on saving: error 49 for the row, 50 for the column.
  pane.Set_FirstVisibleRow(70000);
  TTestDataStream out;
  TSaveData save = TestSaveData();
  EXPECT_EQ(XlsErrorOf([&] { pane.SaveToStream(out, save, 0); }), 49);
  // The row goes back to a valid value first, so that the column is the one thing left to fail.
  pane.Set_FirstVisibleRow(0);
  pane.Set_FirstVisibleCol(300);
  EXPECT_EQ(XlsErrorOf([&] { pane.SaveToStream(out, save, 0); }), 50);
  // Both checks run before the first byte goes out, so a refused record leaves no partial output
  // in the stream.
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(Window, SavesItsRecordsInOrderAndDialogSheetsWithoutZoom) {
  TWindow window;
  window.EnsureRequiredRecords(0);
  window.Plv.reset(new TPlvRecord(100, false, true, false));
  window.Scl.reset(new TSCLRecord(80));
  window.Pane.reset(new TPaneRecord());
  window.Selection->Select(3, {TXlsCellRange::Create(1, 1, 2, 2)}, -1, -1, 0);
  // The order of the saved records is fixed by SaveToStream and does not depend on the order in
  // which the fields were set.
  EXPECT_EQ(RecordIds(SaveWindow(window, false)),
            (std::vector<uint16_t>{BiffId::kWindow2, BiffId::kPlv, BiffId::kScl, BiffId::kPane,
                                   BiffId::kSelection}));
  // A dialog sheet leaves out both PLV and SCL, although the window still holds them.
  EXPECT_EQ(RecordIds(SaveWindow(window, true)),
            (std::vector<uint16_t>{BiffId::kWindow2, BiffId::kPane, BiffId::kSelection}));
  // A save for hashing leaves the selection out, and its size says so.
  TSaveData hashing(nullptr, nullptr, nullptr, 0, 0x10, true, TExcludedRecords::Selection);
  EXPECT_EQ(RecordIds(SaveWindow(window, true, hashing)),
            (std::vector<uint16_t>{BiffId::kWindow2, BiffId::kPane}));
}

TEST(Window, ChartSheetsGetTheShortFormAndClonesAreDeep) {
  TWindow chart;
  chart.EnsureRequiredRecords(1);
  EXPECT_EQ(chart.Window2->Get_Length(), 10);
  TWindow sheet;
  sheet.EnsureRequiredRecords(0);
  sheet.Window2->Set_Selected(true);
  sheet.Pane.reset(new TPaneRecord());
  sheet.Pane->Set_RowSplit(4);
  sheet.ZoomToFit = true;
  sheet.Selection->Select(3, {TXlsCellRange::Create(0, 0, 0, 0)}, 0, 0, 0);
  std::unique_ptr<TWindow> copy = sheet.Clone();
  // Cloning drops the selected flag, so that a copied sheet does not become a second selected tab.
  // The pane, the selection and ZoomToFit are carried over.
  EXPECT_FALSE(copy->Window2->Get_Selected());
  EXPECT_EQ(copy->Pane->Get_RowSplit(), 4);
  // The clone must own its own pane record, since sharing one would let an edit of the copy move
  // the split of the source sheet.
  EXPECT_NE(copy->Pane.get(), sheet.Pane.get());
  EXPECT_TRUE(copy->ZoomToFit);
  EXPECT_EQ(copy->Selection->GetSelection(3).size(), 1u);

  TWindow other;
  other.Window2.reset(new TWindow2Record(true));
  other.Pane.reset(new TPaneRecord());
  // The merge takes the records over from the other window, whose fields are empty afterwards. The
  // long WINDOW2 of the sheet is replaced by the short one, hence length 10.
  sheet.MergeFromPxl(other);
  EXPECT_EQ(sheet.Window2->Get_Length(), 10);
  EXPECT_FALSE(other.Window2);
  EXPECT_FALSE(other.Pane);
}

TEST(Window, PocketExcelForms) {
  TWindow window;
  window.Window2.reset(
      new TWindow2Record(BiffId::kWindow2, Window2Data(0x01B6 | 0x08, 5, 2, 64, true)));
  window.Pane.reset(new TPaneRecord(BiffId::kPane, TBytes{1, 0, 2, 0, 3, 0, 4, 0, 2, 0}));
  TPxlStream pxl;
  TSaveData save = TestSaveData();
  window.SaveToPxl(pxl, save);
  // This form has one-byte ids and no lengths. After 0x3E come row 5 as a word, column 2 as a
  // byte, and the flags, of which 0x01BE keeps 0x0108, the two frozen bits. After 0x41 come the
  // four pane words and the active pane as a single byte.
  EXPECT_EQ(pxl.Bytes(), (TBytes{0x3E, 5, 0, 2, 0x08, 0x01, 0x41, 1, 0, 2, 0, 3, 0, 4, 0, 2}));
}

// The records of a sheet's window as a file gives them: each kind lands in its field, and a
// damaged one is dropped instead of failing the file; what is kept writes back byte for byte.
TEST(Window, TakesTheRecordsOfAFileAndDropsDamagedOnes) {
  auto rec = [](uint16_t id, TBytes data) {
    return TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data)));
  };
  const TBytes window2 = Window2Data(0x06B6, 3, 1, 64, true);
  const TBytes scl{3, 0, 2, 0};
  const TBytes pane{1, 0, 2, 0, 2, 0, 1, 0, 3, 0};
  // Pane 3, active cell at row 2 and column 1, range index 0, one range. The range gives first and
  // last row as words and both columns as single bytes, so the record has 9 + 6 = 15 bytes.
  const TBytes selection{3, 2, 0, 1, 0, 0, 0, 1, 0, 2, 0, 2, 0, 1, 1};
  TWindow window;
  EXPECT_TRUE(window.IsEmpty());
  window.AddRecord(rec(BiffId::kWindow2, {1, 2, 3}));  // no WINDOW2 has 3 bytes
  window.AddRecord(
      rec(BiffId::kSelection, {3, 0, 0, 0, 0, 0, 0, 5, 0}));  // five ranges, none there
  window.AddRecord(rec(BiffId::kSelection, {7, 0, 0, 0, 0, 0, 0, 0, 0}));  // no pane 7
  // All three damaged records were dropped without an exception and left nothing behind, so the
  // valid ones that follow start from an empty window.
  EXPECT_TRUE(window.IsEmpty());
  window.AddRecord(rec(BiffId::kWindow2, window2));
  window.AddRecord(rec(BiffId::kScl, scl));
  window.AddRecord(rec(BiffId::kPane, pane));
  window.AddRecord(rec(BiffId::kSelection, selection));
  EXPECT_FALSE(window.IsEmpty());
  // The SCL fraction 3/2 is read as 150 %.
  EXPECT_EQ(window.GetZoom(), 150);
  EXPECT_EQ(window.Pane->Get_RowSplit(), 2);
  EXPECT_EQ(window.Selection->GetSelection(3).size(), 1u);
  // The expected image is joined in saving order. No PLV record was loaded, so none may appear.
  TBytes expected = RecordImage(BiffId::kWindow2, window2);
  for (const TBytes& image : {RecordImage(BiffId::kScl, scl), RecordImage(BiffId::kPane, pane),
                              RecordImage(BiffId::kSelection, selection)})
    expected.insert(expected.end(), image.begin(), image.end());
  EXPECT_EQ(SaveWindow(window, false), expected);

  // A copy made in place keeps the selected tab (a clone would not).
  TWindow copy;
  copy.CopyFrom(window);
  EXPECT_TRUE(copy.Window2->Get_Selected());
  EXPECT_EQ(SaveWindow(copy, false), expected);

  // Zooms outside 10..400 are kept inside; a window without SCL shows 100 %.
  TWindow plain;
  EXPECT_EQ(plain.GetZoom(), 100);
  // The window has no SCL record at this point, so setting a zoom must also work without one.
  plain.SetZoom(1000);
  EXPECT_EQ(plain.GetZoom(), 400);
  plain.SetZoom(1);
  EXPECT_EQ(plain.GetZoom(), 10);
}

// A sheet window with a selection of B2 in the top-left pane, as a new sheet has.
void SelectB2(TWindow& window) {
  window.EnsureRequiredRecords(0);
  window.Selection->Select(TPaneRecord::kTopLeft, {TXlsCellRange::Create(1, 1, 1, 1)}, 1, 1, 0);
}

TEST(WindowPanes, FreezingMovesTheSelectionAndUnfreezingBringsItBack) {
  TWindow window;
  SelectB2(window);
  // The arguments are rows, then columns. The window had no pane, so this call creates the PANE
  // record and sets both frozen flags in WINDOW2.
  window.FreezePanes(2, 1);
  ASSERT_TRUE(window.Pane);
  EXPECT_TRUE(window.Window2->Get_IsFrozen());
  EXPECT_TRUE(window.Window2->Get_IsFrozenButNoSplit());
  EXPECT_EQ(window.GetFrozenPanes(), std::make_pair(2, 1));
  // A frozen pane is reported by GetFrozenPanes alone. GetSplitWindow returns zeros for it,
  // although both kinds keep their position in the same PANE record.
  EXPECT_EQ(window.GetSplitWindow(), std::make_pair(0, 0));
  // The lower and right panes start past the frozen lines; the selection now lives in, and is
  // written from, the bottom-right pane.
  EXPECT_EQ(window.GetWindowScroll(TPaneRecord::kBottomRight), std::make_pair(2, 1));
  EXPECT_EQ(window.Pane->Get_ActivePane(), TPaneRecord::kBottomRight);
  EXPECT_EQ(window.GetActivePaneForSelection(), TPaneRecord::kBottomRight);
  EXPECT_EQ(window.Selection->GetSelection(TPaneRecord::kBottomRight).size(), 1u);
  EXPECT_TRUE(window.Selection->GetSelection(TPaneRecord::kTopLeft).empty());

  // Only rows frozen: the right panes do not exist, the active pane is the lower left one.
  window.FreezePanes(3, 0);
  EXPECT_EQ(window.GetFrozenPanes(), std::make_pair(3, 0));
  EXPECT_EQ(window.Pane->Get_ActivePane(), TPaneRecord::kBottomLeft);
  EXPECT_EQ(window.Pane->Get_FirstVisibleRow(), 3);

  // Zero rows and columns remove the PANE record. The selection must then return to the top-left
  // pane, because the bottom-left pane that held it is gone.
  window.FreezePanes(0, 0);
  EXPECT_FALSE(window.Pane);
  EXPECT_FALSE(window.Window2->Get_IsFrozen());
  EXPECT_FALSE(window.Window2->Get_IsFrozenButNoSplit());
  EXPECT_EQ(window.GetFrozenPanes(), std::make_pair(0, 0));
  EXPECT_EQ(window.GetActivePaneForSelection(), TPaneRecord::kTopLeft);
  EXPECT_EQ(window.Selection->GetSelection(TPaneRecord::kTopLeft).size(), 1u);
  // What is written reads back as the same window: one WINDOW2 and one SELECTION.
  const TBytes saved = SaveWindow(window, false);
  TWindow reread;
  for (auto& [id, data] : SplitRecords(saved))
    reread.AddRecord(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
  EXPECT_FALSE(reread.Pane);
  EXPECT_EQ(reread.Selection->GetSelection(TPaneRecord::kTopLeft).size(), 1u);
}

TEST(WindowPanes, SplitsAreNotFrozenAndRemovingAFrozenPaneKeepsTheSelection) {
  TWindow window;
  SelectB2(window);
  window.FreezePanes(2, 2);
  // A split replaces the freeze: positions are (horizontal, vertical), the frozen bits go.
  window.SplitWindow(1200, 0);
  EXPECT_FALSE(window.Window2->Get_IsFrozen());
  EXPECT_EQ(window.GetSplitWindow(), std::make_pair(1200, 0));
  EXPECT_EQ(window.GetFrozenPanes(), std::make_pair(0, 0));
  EXPECT_EQ(window.Pane->Get_ColSplit(), 1200);
  EXPECT_EQ(window.GetActivePaneForSelection(), TPaneRecord::kTopLeft);

  TWindow frozen;
  SelectB2(frozen);
  frozen.FreezePanes(1, 0);
  frozen.SplitWindow(0, 0);  // neither split nor frozen any more
  EXPECT_FALSE(frozen.Pane);
  EXPECT_EQ(frozen.Selection->GetSelection(TPaneRecord::kTopLeft).size(), 1u);
}

TEST(WindowPanes, ScrollingSetsTheFieldsOfEachPane) {
  struct Case {
    int32_t Pane;
    bool WithPane;
    std::pair<int32_t, int32_t> TopLeft, BottomRight;
  };
  // WINDOW2 holds the top row and left column, and PANE holds the lower row and right column, so
  // neighbouring panes share a value. Scrolling the top-right pane to 7, 9 sets the top row and
  // the right column, which gives 7, 0 for the top left and 1, 9 for the bottom right.
  const Case cases[] = {
      {TPaneRecord::kTopLeft, true, {7, 9}, {1, 1}},
      {TPaneRecord::kTopRight, true, {7, 0}, {1, 9}},
      {TPaneRecord::kBottomLeft, true, {0, 9}, {7, 1}},
      {TPaneRecord::kBottomRight, true, {0, 0}, {7, 9}},
      {TPaneRecord::kBottomRight, false, {0, 0}, {0, 0}},  // no PANE: nothing to scroll
  };
  for (const Case& c : cases) {
    TWindow window;
    window.EnsureRequiredRecords(0);
    if (c.WithPane) window.SplitWindow(500, 500);
    window.ScrollWindow(c.Pane, 7, 9);
    EXPECT_EQ(window.GetWindowScroll(TPaneRecord::kTopLeft), c.TopLeft) << c.Pane;
    EXPECT_EQ(window.GetWindowScroll(TPaneRecord::kBottomRight), c.BottomRight) << c.Pane;
  }
}

}  // namespace

namespace {

// The measure drawing anchors take of a sheet reads and sets the sheet itself: the default row
// height as shown (0 while rows without a record are hidden), the default column width, the
// window's formula display and the workbook's fonts.
TEST(RowColSize, MeasuresAndSetsTheSheetItStandsFor) {
  auto sheet = NewWorkSheet();
  TRowColSize sizes(100, sheet.get(), 1, 1);
  sheet->Set_DefRowHeight(400);
  EXPECT_EQ(sizes.DefaultRowHeightVisual(), 400);
  EXPECT_EQ(sizes.GetRowHeight(8), 400) << "a row without a record";
  // Flag 0x02 hides rows that have no record. The visual default height is then 0, while the
  // stored default of 400 is not what the getter reports.
  sheet->Set_DefRowFlags(sheet->Get_DefRowFlags() | 0x02);
  EXPECT_EQ(sizes.DefaultRowHeightVisual(), 0);

  // The measure keeps no width of its own: the new default goes straight to the sheet's columns
  // and is read back for a column without information.
  sizes.Set_DefaultColWidth(3000);
  EXPECT_EQ(sheet->Columns->Get_DefColWidth(), 3000);
  EXPECT_EQ(sizes.GetColWidth(5), 3000) << "a column without information";

  // Formula display is a WINDOW2 flag, so the record has to exist before the measure can set it.
  // The assertion below stops the test before a null pointer is used.
  sheet->Window.EnsureRequiredRecords(static_cast<int32_t>(sheet->Get_SheetType()));
  ASSERT_NE(sheet->Window.Window2, nullptr);
  EXPECT_FALSE(sizes.Get_ShowFormulaText());
  sizes.Set_ShowFormulaText(true);
  EXPECT_TRUE(sheet->Window.Window2->Get_ShowFormulaText());

  const TWorkbookGlobals& globals = sheet->Get_Globals();
  const TCachedFontWidth font0 = sizes.GetCachedFont0();
  EXPECT_EQ(font0.Font, globals.Formats.Fonts.GetFont(0));
  EXPECT_EQ(font0.Width, TExcelMetrics::GetFont0Width(font0.Font));
  EXPECT_EQ(sizes.Get_GetDefaultFont(), globals.GetDefaultFont());
  // A width set on the measure is its own copy: the workbook's fonts stay.
  sizes.SetCachedFont0({font0.Font, 11});
  EXPECT_EQ(sizes.GetCachedFont0().Width, 11);
  // A fresh measure on the same sheet still gets the original width, so the 11 set above did not
  // reach shared data.
  EXPECT_EQ(TRowColSize(100, sheet.get(), 1, 1).GetCachedFont0().Width, font0.Width);
}

}  // namespace
