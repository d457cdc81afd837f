// A sheet's range edits fanned out to its members: notes, hyperlinks, merged ranges, frozen panes
// and manual page breaks follow inserted, deleted and moved cells, partial-width edits leave what
// lies beside them alone, and a member that cannot follow refuses before anything changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "rtl/UString.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsSortData.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

TRecordPtr<TxBaseRecord> Rec(const TBytes& image) {
  return TRecordPtr<TxBaseRecord>(RecordFromImage(image).release());
}

TBytes Words(std::initializer_list<int> words) {
  TBytes out;
  for (int w : words) {
    out.push_back(static_cast<uint8_t>(w & 0xFF));
    out.push_back(static_cast<uint8_t>(w >> 8));
  }
  return out;
}

TBytes Note(int row, int col) { return RecordImage(BiffId::kNote, Words({row, col, 0, 1, 0})); }

TBytes HLink(int r1, int r2, int c1, int c2) {
  return RecordImage(BiffId::kHLink, Words({r1, r2, c1, c2, 0xBBAA}));
}

// Row and column of every note, in stored order.
std::vector<std::pair<int, int>> Notes(const TSheet& sheet) {
  std::vector<std::pair<int, int>> out;
  for (int32_t i = 0; i < sheet.Notes.Get_Count(); ++i)
    out.emplace_back(sheet.Notes.Get_Item(i)->GetWord(0), sheet.Notes.Get_Item(i)->GetWord(2));
  return out;
}

// First row, last row, first column, last column of every hyperlink.
std::vector<std::vector<int>> Links(const TSheet& sheet) {
  std::vector<std::vector<int>> out;
  for (int32_t i = 0; i < sheet.HLinks.Get_Count(); ++i) {
    const TxBaseRecord* r = sheet.HLinks.Get_Item(i);
    out.push_back({r->GetWord(0), r->GetWord(2), r->GetWord(4), r->GetWord(6)});
  }
  return out;
}

// Merged ranges, 0-based (top, left, bottom, right).
std::vector<std::vector<int>> Merged(const TSheet& sheet) {
  std::vector<std::vector<int>> out;
  int32_t index = 0;
  for (int32_t k = 0; k < sheet.MergedCells.CellMergedListCount(); ++k) {
    const TXlsCellRange r = sheet.MergedCells.CellMergedNext(index).Dec();
    out.push_back({r.Top, r.Left, r.Bottom, r.Right});
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int> Breaks(const TPageBreakList& list) {
  std::vector<int> out;
  for (int32_t i = 0; i < list.Get_Count(); ++i) out.push_back(list.Get_Item(i).Pos);
  return out;
}

TXlsCellRange Rows(int first, int last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange Cols(int first, int last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

// A worksheet with notes at B3 and E10, a hyperlink over B3:D5, a merged range over B12:C13,
// horizontal breaks before rows 5 and 20, a vertical break before column E, frozen at row 2.
TWorkbookGlobals& Globals() {
  static TWorkbookGlobals globals;
  return globals;
}

std::unique_ptr<TWorkSheet> Fixture() {
  auto sheet = std::make_unique<TWorkSheet>(Globals());
  sheet->EnsureRequiredRecords();
  sheet->Notes.Add(Rec(Note(2, 1)));
  sheet->Notes.Add(Rec(Note(9, 4)));
  sheet->HLinks.Add(Rec(HLink(2, 4, 1, 3)));
  sheet->MergedCells.MergeCells(11, 1, 12, 2, false);
  sheet->SheetGlobals->HPageBreaks.Add({4, 0, 255});
  sheet->SheetGlobals->HPageBreaks.Add({19, 0, 255});
  sheet->SheetGlobals->VPageBreaks.Add({4, 0, 65535});
  TBytes window2 = Words({0x06BE, 0, 0, 64, 0, 0, 0, 0, 0});  // frozen, 18 bytes
  sheet->Window.AddRecord(Rec(RecordImage(BiffId::kWindow2, window2)));
  sheet->Window.AddRecord(Rec(RecordImage(BiffId::kPane, Words({0, 2, 2, 0, 2}))));
  return sheet;
}

int PaneSplitRow(const TSheet& sheet) {
  return sheet.Window.Pane ? sheet.Window.Pane->Get_RowSplit() : -1;
}

// The rows of the horizontal page breaks a custom view keeps.
std::vector<int> ViewBreaks(const TSheet& sheet) {
  for (int32_t i = 0; i < sheet.CustomViews.Get_Count(); ++i) {
    const TxBaseRecord* r = sheet.CustomViews.Get_Item(i);
    if (r->Id != BiffId::kHPageBreaks) continue;
    TPageBreakList breaks(true);
    breaks.LoadFromData(r->Data);
    return Breaks(breaks);
  }
  return {};
}

TEST(SheetRanges, WholeRowEditsMoveEveryMember) {
  auto sheet = Fixture();
  // A custom view with breaks of its own before rows 4 and 9.
  TBytes begin(64, 0);
  begin[0] = 0x5A;
  sheet->CustomViews.Add(Rec(RecordImage(TCustomViewList::kViewBegin, begin)));
  sheet->CustomViews.Add(Rec(RecordImage(BiffId::kHPageBreaks, Words({2, 3, 0, 255, 8, 0, 255}))));
  sheet->CustomViews.Add(Rec(RecordImage(TCustomViewList::kViewEnd, Words({1}))));
  // Two copies of row 1 inserted at row 0: everything from row 0 moves down by 2.
  sheet->InsertAndCopyRange(Rows(1, 1), 0, 0, 2, 0, 0, 2, nullptr);
  EXPECT_EQ(Notes(*sheet), (std::vector<std::pair<int, int>>{{4, 1}, {11, 4}}));
  EXPECT_EQ(Links(*sheet), (std::vector<std::vector<int>>{{4, 6, 1, 3}}));
  EXPECT_EQ(Merged(*sheet), (std::vector<std::vector<int>>{{13, 1, 14, 2}}));
  EXPECT_EQ(Breaks(sheet->SheetGlobals->HPageBreaks), (std::vector<int>{6, 21}));
  EXPECT_EQ(Breaks(sheet->SheetGlobals->VPageBreaks), (std::vector<int>{4}));
  EXPECT_EQ(PaneSplitRow(*sheet), 4);  // the frozen rows stay frozen
  EXPECT_EQ(ViewBreaks(*sheet), (std::vector<int>{5, 10}));

  // Rows 5..7 deleted: the link loses its last row, the break before row 6 goes.
  sheet->DeleteRange(Rows(5, 7), 1, 0, nullptr);
  EXPECT_EQ(Notes(*sheet), (std::vector<std::pair<int, int>>{{4, 1}, {8, 4}}));
  EXPECT_EQ(Links(*sheet), (std::vector<std::vector<int>>{{4, 4, 1, 3}}));
  EXPECT_EQ(Merged(*sheet), (std::vector<std::vector<int>>{{10, 1, 11, 2}}));
  EXPECT_EQ(Breaks(sheet->SheetGlobals->HPageBreaks), (std::vector<int>{18}));
  EXPECT_EQ(ViewBreaks(*sheet), (std::vector<int>{7}));
  EXPECT_EQ(PaneSplitRow(*sheet), 4);  // rows below the split went: it stays
  // A row above the split deleted: the split moves up with the rows it froze.
  sheet->DeleteRange(Rows(0, 0), 1, 0, nullptr);
  EXPECT_EQ(PaneSplitRow(*sheet), 3);
  sheet->DeleteRange(Rows(0, 0), 1, 0, nullptr);
  EXPECT_EQ(PaneSplitRow(*sheet), 2);

  // A whole column inserted at A: columns move right, the vertical break with them.
  sheet->InsertAndCopyRange(Cols(0, 0), 0, 0, 0, 1, 2, 3, nullptr);
  EXPECT_EQ(Notes(*sheet), (std::vector<std::pair<int, int>>{{2, 2}, {6, 5}}));
  EXPECT_EQ(Links(*sheet), (std::vector<std::vector<int>>{{2, 2, 2, 4}}));
  EXPECT_EQ(Breaks(sheet->SheetGlobals->VPageBreaks), (std::vector<int>{5}));
}

TEST(SheetRanges, PartialEditsLeaveWhatLiesBesideAlone) {
  auto sheet = Fixture();
  // Cells E1:E3 shifted down by 3 (insert mode 4): only the note in column E moves; the page
  // breaks and panes belong to whole rows and stay.
  sheet->InsertAndCopyRange(TXlsCellRange::Create(0, 4, 2, 4), 0, 4, 1, 0, 2, 4, nullptr);
  EXPECT_EQ(Notes(*sheet), (std::vector<std::pair<int, int>>{{2, 1}, {12, 4}}));
  EXPECT_EQ(Links(*sheet), (std::vector<std::vector<int>>{{2, 4, 1, 3}}));
  EXPECT_EQ(Breaks(sheet->SheetGlobals->HPageBreaks), (std::vector<int>{4, 19}));
  EXPECT_EQ(PaneSplitRow(*sheet), 2);

  // A move of B3:D5 to G3: the note and link inside go with it.
  sheet->MoveRange(TXlsCellRange::Create(2, 1, 4, 3), 2, 6, nullptr);
  EXPECT_EQ(Notes(*sheet), (std::vector<std::pair<int, int>>{{2, 6}, {12, 4}}));
  EXPECT_EQ(Links(*sheet), (std::vector<std::vector<int>>{{2, 4, 6, 8}}));

  // Copies of the linked cells get links of their own; the source keeps its.
  sheet->InsertAndCopyRange(TXlsCellRange::Create(2, 6, 4, 8), 20, 6, 1, 0, 0, 0, nullptr);
  EXPECT_EQ(Links(*sheet), (std::vector<std::vector<int>>{{2, 4, 6, 8}, {20, 22, 6, 8}}));
  // Clearing the copy takes its link only.
  sheet->ClearRange(TXlsCellRange::Create(20, 6, 22, 8));
  EXPECT_EQ(Links(*sheet), (std::vector<std::vector<int>>{{2, 4, 6, 8}}));
}

// OfficeArt header: version and instance, type, length.
TBytes ArtHeader(int verInstance, int type, uint32_t length) {
  TBytes out = Words({verInstance, type});
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(length >> (8 * b)));
  return out;
}

// A drawing of two shapes anchored over B3:D6 and F10:F10, its data cut into two MSODRAWING
// records in the middle of the first anchor with an OBJ record between them, as files do.
void AddShapes(TSheet& sheet) {
  const TBytes anchor1 = Concat({ArtHeader(0, 0xF010, 18), Words({2, 1, 0, 2, 0, 3, 0, 5, 40})});
  const TBytes anchor2 = Concat({ArtHeader(0, 0xF010, 18), Words({2, 5, 0, 9, 10, 5, 0, 9, 90})});
  const TBytes shape1 = Concat({ArtHeader(0x0F, 0xF004, 26), anchor1});
  const TBytes shape2 = Concat({ArtHeader(0x0F, 0xF004, 26), anchor2});
  const TBytes art =
      Concat({ArtHeader(0x0F, 0xF002, 76), ArtHeader(0x0F, 0xF003, 68), shape1, shape2});
  const size_t cut = 16 + 8 + 8 + 7;  // inside the first anchor's words
  sheet.Drawing.Add(Rec(RecordImage(BiffId::kMsoDrawing, TBytes(art.begin(), art.begin() + cut))));
  sheet.Drawing.Add(
      Rec(RecordImage(BiffId::kObj, Words({0x15, 0x12, 0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}))));
  sheet.Drawing.Add(Rec(RecordImage(BiffId::kMsoDrawing, TBytes(art.begin() + cut, art.end()))));
}

std::vector<std::vector<int>> Anchors(const TSheet& sheet) {
  std::vector<std::vector<int>> out;
  for (const TXlsCellRange& r : sheet.Drawing.AnchorRanges())
    out.push_back({r.Top, r.Left, r.Bottom, r.Right});
  return out;
}

TEST(SheetRanges, ShapesFollowTheirCells) {
  auto sheet = Fixture();
  AddShapes(*sheet);
  ASSERT_EQ(Anchors(*sheet), (std::vector<std::vector<int>>{{2, 1, 5, 3}, {9, 5, 9, 5}}));
  sheet->InsertAndCopyRange(Rows(0, 0), 0, 0, 1, 0, 2, 2, nullptr);
  EXPECT_EQ(Anchors(*sheet), (std::vector<std::vector<int>>{{3, 1, 6, 3}, {10, 5, 10, 5}}));
  // Column F deleted: the second shape loses all its cells and shrinks to where they were.
  sheet->DeleteRange(Cols(5, 5), 0, 1, nullptr);
  EXPECT_EQ(Anchors(*sheet), (std::vector<std::vector<int>>{{3, 1, 6, 3}, {10, 5, 10, 5}}));
  // A move takes the shapes wholly inside the range along.
  sheet->MoveRange(TXlsCellRange::Create(3, 1, 6, 3), 3, 7, nullptr);
  EXPECT_EQ(Anchors(*sheet), (std::vector<std::vector<int>>{{3, 7, 6, 9}, {10, 5, 10, 5}}));

  // A shape linked to a cell by a formula cannot follow: refused before anything changes.
  sheet->Drawing.Add(Rec(RecordImage(
      BiffId::kObj, Words({0x15, 0x12, 0x0B, 2, 0, 0, 0, 0, 0, 0, 0, 0x14, 4, 0, 0, 0, 0}))));
  EXPECT_EQ(XlsErrorOf([&] { sheet->InsertAndCopyRange(Rows(0, 0), 0, 0, 1, 0, 2, 2, nullptr); }),
            26);
  EXPECT_EQ(Anchors(*sheet), (std::vector<std::vector<int>>{{3, 7, 6, 9}, {10, 5, 10, 5}}));
  EXPECT_EQ(Notes(*sheet), (std::vector<std::pair<int, int>>{{3, 7}, {10, 4}}));
}

// A note goes with its cell: deleted, cleared or landed on by moved cells, it takes its box (the
// shape, OBJ and TXO of its drawing object) along and leaves every other object where it was.
TEST(SheetRanges, NotesGoWithTheirCellsAndTakeTheirBoxes) {
  struct TCase {
    const char* what;
    std::function<void(TSheet&)> edit;
    std::vector<std::pair<int, int>> notes;
    std::vector<int> objects;  // OBJ ids left in the drawing, in order
  } cases[] = {
      {"the row of a note deleted",
       [](TSheet& s) { s.DeleteRange(Rows(9, 9), 1, 0, nullptr); },
       {{2, 1}},
       {1, 3}},
      {"the column of a note deleted",
       [](TSheet& s) { s.DeleteRange(Cols(1, 1), 0, 1, nullptr); },
       {{9, 3}},
       {2, 3}},
      {"cells shifted up over a note",
       [](TSheet& s) { s.DeleteRange(TXlsCellRange::Create(1, 1, 4, 1), 1, 0, nullptr); },
       {{9, 4}},
       {2, 3}},
      {"a note's cell cleared",
       [](TSheet& s) { s.ClearRange(TXlsCellRange::Create(2, 1, 2, 1)); },
       {{9, 4}},
       {2, 3}},
      {"cells moved onto a note",
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(0, 0, 0, 0), 9, 4, nullptr); },
       {{2, 1}},
       {1, 3}},
      {"a note moved with its cell",
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(9, 4, 9, 4), 20, 6, nullptr); },
       {{2, 1}, {20, 6}},
       {1, 2, 3}},
      {"both notes cleared",
       [](TSheet& s) { s.ClearRange(TXlsCellRange::Create(0, 0, 15, 15)); },
       {},
       {3}},
      {"cells beside the notes deleted",
       [](TSheet& s) { s.DeleteRange(TXlsCellRange::Create(0, 8, 30, 8), 0, 1, nullptr); },
       {{2, 1}, {9, 4}},
       {1, 2, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TWorkbookGlobals globals;
    auto sheet = std::make_unique<TWorkSheet>(globals);
    sheet->EnsureRequiredRecords();
    // Boxes of the notes at B3 and E10 beside their cells, then a shape far away. Each note's
    // text (TXO) follows its OBJ record, as files keep it.
    const TBytes txo = RecordImage(BiffId::kTxo, TBytes(18, 0));
    ASSERT_EQ(sheet->AddAutoShape(1, TXlsCellRange::Create(1, 2, 4, 3), 0x19), 1);
    sheet->Drawing.Add(Rec(txo));
    ASSERT_EQ(sheet->AddAutoShape(1, TXlsCellRange::Create(8, 5, 11, 6), 0x19), 2);
    sheet->Drawing.Add(Rec(txo));
    ASSERT_EQ(sheet->AddAutoShape(1, TXlsCellRange::Create(40, 0, 42, 1)), 3);
    sheet->Notes.Add(Rec(RecordImage(BiffId::kNote, Words({2, 1, 0, 1, 0}))));
    sheet->Notes.Add(Rec(RecordImage(BiffId::kNote, Words({9, 4, 0, 2, 0}))));

    c.edit(*sheet);
    EXPECT_EQ(Notes(*sheet), c.notes);
    std::vector<int> objects;
    int texts = 0;
    for (int32_t i = 0; i < sheet->Drawing.Get_Count(); ++i) {
      const TxBaseRecord& r = *sheet->Drawing.Get_Item(i);
      if (r.Get_GetId() == BiffId::kObj) objects.push_back(r.GetWord(6));
      if (r.Get_GetId() == BiffId::kTxo) ++texts;
    }
    EXPECT_EQ(objects, c.objects);
    EXPECT_EQ(texts, static_cast<int>(c.notes.size()));
    // One shape per object besides the outer group, each box still found from its note.
    EXPECT_EQ(sheet->Drawing.ShapeIds().size(), c.objects.size() + 1);
    for (const auto& [row, col] : c.notes) {
      const std::optional<TCommentProperties> p = sheet->GetCommentProperties(row, col);
      ASSERT_TRUE(p.has_value());
      EXPECT_FALSE(p->Box.IsNull());
    }
  }
}

// Clearing cells takes away the shapes lying wholly inside them; one reaching outside, a note's
// box (it goes with its note) and an autofilter's arrow stay.
TEST(SheetRanges, ClearingCellsClearsTheShapesInsideThem) {
  struct TCase {
    const char* what;
    TXlsCellRange cleared;
    std::vector<int> objects;  // OBJ ids left, in order
  } cases[] = {
      {"a range around the first shape", TXlsCellRange::Create(0, 0, 5, 5), {2, 3, 4}},
      {"a range over part of a shape", TXlsCellRange::Create(10, 0, 10, 3), {1, 2, 3, 4}},
      {"a note's box but not its cell", TXlsCellRange::Create(20, 2, 30, 9), {1, 2, 3, 4}},
      {"a note's cell with its box", TXlsCellRange::Create(20, 0, 30, 9), {1, 2, 4}},
      {"the arrow's cell", TXlsCellRange::Create(40, 0, 40, 0), {1, 2, 3, 4}},
      {"cells away from every shape", TXlsCellRange::Create(50, 0, 60, 9), {1, 2, 3, 4}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TWorkbookGlobals globals;
    auto sheet = std::make_unique<TWorkSheet>(globals);
    sheet->EnsureRequiredRecords();
    ASSERT_EQ(sheet->AddAutoShape(1, TXlsCellRange::Create(1, 1, 3, 2)), 1);
    ASSERT_EQ(sheet->AddAutoShape(1, TXlsCellRange::Create(8, 0, 12, 3)), 2);
    ASSERT_EQ(sheet->AddAutoShape(1, TXlsCellRange::Create(21, 3, 24, 5), 0x19), 3);
    sheet->Notes.Add(Rec(RecordImage(BiffId::kNote, Words({20, 1, 0, 3, 0}))));
    ASSERT_EQ(sheet->Drawing.AddAutoFilter(globals, 40, {{0, 0}}), (std::vector<int32_t>{4}));

    sheet->ClearRange(c.cleared);
    std::vector<int> objects;
    for (int32_t i = 0; i < sheet->Drawing.Get_Count(); ++i) {
      const TxBaseRecord& r = *sheet->Drawing.Get_Item(i);
      if (r.Get_GetId() == BiffId::kObj) objects.push_back(r.GetWord(6));
    }
    EXPECT_EQ(objects, c.objects);
    EXPECT_EQ(sheet->Drawing.ShapeIds().size(), c.objects.size() + 1);
  }
}

TEST(SheetRanges, ConditionalFormatsAndValidationsFollowTheirCells) {
  using namespace range_list_records;
  using Ranges = std::vector<std::vector<int>>;
  struct TCase {
    const char* what;
    std::function<void(TSheet&)> edit;
    Ranges condFormat;  // empty: the CONDFMT went with its rule
    std::vector<int> bound;
    Ranges validation;  // empty: the DV went and DVAL counts none
  } cases[] = {
      {"two whole rows inserted inside the ranges",
       [](TSheet& s) { s.InsertAndCopyRange(Rows(3, 3), 3, 0, 2, 0, 2, 2, nullptr); },
       {{1, 1, 11, 1}, {6, 3, 6, 3}},
       {1, 11, 1, 3},
       {{2, 2, 9, 2}}},
      {"whole rows deleted over all their cells",
       [](TSheet& s) { s.DeleteRange(Rows(1, 9), 1, 0, nullptr); },
       {},
       {},
       {}},
      {"rows deleted across the end of a range",
       [](TSheet& s) { s.DeleteRange(Rows(6, 20), 1, 0, nullptr); },
       {{1, 1, 5, 1}, {4, 3, 4, 3}},
       {1, 5, 1, 3},
       {{2, 2, 5, 2}}},
      {"cells of column B shifted down: only its range grows, the others stay",
       [](TSheet& s) {
         s.InsertAndCopyRange(TXlsCellRange::Create(4, 1, 5, 1), 4, 1, 1, 0, 2, 4, nullptr);
       },
       {{1, 1, 11, 1}, {4, 3, 4, 3}},
       {1, 11, 1, 3},
       {{2, 2, 7, 2}}},
      {"a whole column inserted at A",
       [](TSheet& s) { s.InsertAndCopyRange(Cols(0, 0), 0, 0, 0, 1, 2, 3, nullptr); },
       {{1, 2, 9, 2}, {4, 4, 4, 4}},
       {1, 9, 2, 4},
       {{2, 3, 7, 3}}},
      {"a block moved: ranges inside it go along, a part it lands on goes",
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(0, 1, 10, 1), 0, 3, nullptr); },
       {{1, 3, 9, 3}},
       {1, 9, 3, 3},
       {{2, 2, 7, 2}}},
      {"a row copied: the copy gets the formats of the cells it copies",
       [](TSheet& s) {
         s.InsertAndCopyRange(TXlsCellRange::Create(2, 0, 2, TVzConsts::Get_Max_Columns()), 30, 0,
                              1, 0, 0, 2, nullptr);
       },
       {{1, 1, 9, 1}, {4, 3, 4, 3}, {30, 1, 30, 1}},
       {1, 30, 1, 3},
       {{2, 2, 7, 2}, {30, 2, 30, 2}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->Notes.Clear();  // notes refuse deletions of their cells; they have their own test
    AddCondFormat(*sheet, IntFormula(5), {{1, 9, 1, 1}, {4, 4, 3, 3}});
    AddValidation(*sheet, IntFormula(1), {{2, 7, 2, 2}});
    c.edit(*sheet);
    if (c.condFormat.empty()) {
      EXPECT_TRUE(sheet->CondFormats.IsEmpty());
    } else {
      ASSERT_EQ(sheet->CondFormats.Get_Count(), 2);
      EXPECT_EQ(RangesOf(sheet->CondFormats, 0), c.condFormat);
      const TxBaseRecord& condFmt = *sheet->CondFormats.Get_Item(0);
      EXPECT_EQ((std::vector<int>{condFmt.GetWord(4), condFmt.GetWord(6), condFmt.GetWord(8),
                                  condFmt.GetWord(10)}),
                c.bound);
    }
    const int dvCount = c.validation.empty() ? 0 : 1;
    ASSERT_EQ(sheet->DataValidations.Get_Count(), 1 + dvCount);
    EXPECT_EQ(sheet->DataValidations.Get_Item(0)->GetWord(14), dvCount);
    if (dvCount) {
      EXPECT_EQ(RangesOf(sheet->DataValidations, 1), c.validation);
      // The texts and formulas before the ranges stay as they were.
      EXPECT_EQ(sheet->DataValidations.Get_Item(1)->GetWord(20), 3);
    }
  }
}

// A format of the 2007 kinds (CONDFMT12 and a CF12 rule) with a CFEX naming it by its id: the
// heads of all three repeat the format's bounding range and follow it; the CFEX goes when the
// format's cells all go. Rules and CFEX records that cannot be tied to their format refuse.
TEST(SheetRanges, ConditionalFormatsOfThe2007KindsFollowWithTheirExtensions) {
  using namespace range_list_records;
  const auto addFormat = [](TSheet& s, int id) {
    TCondFormatInfo format{{TXlsCellRange::Create(1, 1, 9, 1)}, {}};
    TCondFormatRule rule;
    rule.Kind = 2;
    rule.Is2007 = true;
    rule.StopIfTrue = true;
    rule.Ext.Template = 1;
    rule.Formula1 = Concat({TBytes{0x24}, Words({0, 9})});  // $J$1
    format.Rules.push_back(rule);
    for (auto& r : TCondFormatRecordWriter::Records(format, id))
      s.CondFormats.Add(TRecordPtr<TxBaseRecord>(r.release()));
    // CFEX: its head (id, flags: the range is meant, the range), of a CF12, the format's id.
    s.CondFormats.Add(range_list_records::Rec(0x087B, Words({0x087B, 1, 1, 9, 1, 1, 1, 0, id})));
  };
  // Top, bottom, left, right of the head range of each record, and where the CF12's formula points.
  const auto heads = [](const TSheet& s) {
    std::vector<std::vector<int>> out;
    for (int32_t i = 0; i < s.CondFormats.Get_Count(); ++i) {
      const TxBaseRecord& r = *s.CondFormats.Get_Item(i);
      out.push_back({r.Id, r.GetWord(4), r.GetWord(6), r.GetWord(8), r.GetWord(10)});
    }
    return out;
  };
  {
    auto sheet = Fixture();
    sheet->Notes.Clear();
    addFormat(*sheet, 1);
    sheet->InsertAndCopyRange(Rows(0, 1), 0, 0, 1, 0, 2, 2, nullptr);
    EXPECT_EQ(heads(*sheet),
              (std::vector<std::vector<int>>{
                  {0x0879, 3, 11, 1, 1}, {0x087A, 3, 11, 1, 1}, {0x087B, 3, 11, 1, 1}}));
    EXPECT_EQ(RangesOf(sheet->CondFormats, 0), (std::vector<std::vector<int>>{{3, 1, 11, 1}}));
    std::vector<TCondFormatInfo> read = TCondFormatReader::ReadAll(sheet->CondFormats);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].Rules.size(), 1u);
    EXPECT_EQ(read[0].Rules[0].Formula1, Concat({TBytes{0x24}, Words({2, 9})})) << "$J$3";
    // The format's cells all deleted: it goes with its rule and its CFEX.
    sheet->DeleteRange(Rows(3, 11), 1, 0, nullptr);
    EXPECT_TRUE(sheet->CondFormats.IsEmpty());
  }
  const struct {
    const char* what;
    std::function<void(TSheet&)> damage;
  } refusals[] = {
      {"a CFEX naming no format", [](TSheet& s) { s.CondFormats.Get_Item(2)->SetWord(16, 7); }},
      {"a CFEX naming a format whose id another holds too", [&](TSheet& s) { addFormat(s, 1); }},
      {"a CF12 after a CONDFMT",
       [](TSheet& s) {
         AddCondFormat(s, IntFormula(5), {{20, 21, 1, 1}});
         s.CondFormats.Add(range_list_records::Rec(0x087A, s.CondFormats.Get_Item(1)->Data));
       }},
      {"a CF12 cut short", [](TSheet& s) { s.CondFormats.Get_Item(1)->Data.resize(30); }},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->Notes.Clear();
    addFormat(*sheet, 1);
    c.damage(*sheet);
    const auto before = heads(*sheet);
    EXPECT_EQ(XlsErrorOf([&] { sheet->InsertAndCopyRange(Rows(0, 0), 0, 0, 1, 0, 2, 2, nullptr); }),
              26);
    EXPECT_EQ(heads(*sheet), before);
  }
}

// Conditional formats and validations read with continuations: a CONDFMT and a DV whose range
// lists run on into CONTINUE records, a CF whose long formula does, and a CF12 continued in a
// CONTINUEFRT12 (after its own 12-byte head). Edits read them whole and write them back cut
// into records of at most 8,224 bytes; what an edit leaves alone keeps the pieces it was read
// in. A continuation that does not read still refuses.
TEST(SheetRanges, ContinuedConditionalFormatsAndValidationsFollowTheirCells) {
  using namespace range_list_records;
  constexpr int kRanges = 1100;  // 8,800 bytes of ranges: past one record
  // Every other row of column B (or C), from row `first`.
  const auto manyRanges = [](int first, int col) {
    std::vector<std::vector<int>> ranges;
    for (int i = 0; i < kRanges; ++i) ranges.push_back({first + 2 * i, first + 2 * i, col, col});
    return ranges;
  };
  const auto sorted = [](std::vector<std::vector<int>> ranges) {
    for (auto& r : ranges) r = {r[0], r[2], r[1], r[3]};  // top, left, bottom, right
    std::sort(ranges.begin(), ranges.end());
    return ranges;
  };
  // `data` as a record cut after `cut` bytes, the rest in a continuation of id `id` with `head`.
  const auto continued = [](uint16_t recordId, const TBytes& data, size_t cut, uint16_t id,
                            const TBytes& head = {}) {
    auto record = range_list_records::Rec(
        recordId, TBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)));
    record->Continue = std::make_unique<TContinueRecord>(
        id, Concat({head, TBytes(data.begin() + static_cast<std::ptrdiff_t>(cut), data.end())}));
    return record;
  };
  // "$J$1 + 1 + 1 + ...": 8,403 bytes of tokens, a formula only continuations hold.
  TBytes longFormula = {0x24, 0, 0, 9, 0};
  for (int i = 0; i < 2100; ++i) longFormula = Concat({longFormula, IntFormula(1), TBytes{0x03}});
  const TBytes frt12Head = Concat({Words({0x087F}), TBytes(10, 0)});
  const auto build = [&](TSheet& s) {
    // A format over many cells of column B with the long rule, CF cut inside its formula.
    const TBytes condFmt =
        Concat({Words({1, 1, 0, 2 * kRanges - 2, 1, 1}), RangeList(manyRanges(0, 1))});
    s.CondFormats.Add(continued(BiffId::kCondFmt, condFmt, 8224, BiffId::kContinue));
    const TBytes cf = Concat({TBytes{2, 0}, Words({static_cast<int>(longFormula.size()), 0}),
                              TBytes(6, 0), longFormula});
    s.CondFormats.Add(continued(BiffId::kCf, cf, 8224, BiffId::kContinue));
    // A 2007 format over D2:D5 whose rule runs on into a CONTINUEFRT12.
    TCondFormatInfo format{{TXlsCellRange::Create(1, 3, 4, 3)}, {}};
    TCondFormatRule rule;
    rule.Kind = 2;
    rule.Is2007 = true;
    rule.StopIfTrue = true;  // which only a CF12 holds
    rule.Ext.Template = 1;
    rule.Formula1 = Concat({TBytes{0x24}, Words({0, 9})});  // $J$1
    format.Rules.push_back(rule);
    for (auto& r : TCondFormatRecordWriter::Records(format, 2)) {
      if (r->Id == BiffId::kCf12)
        s.CondFormats.Add(continued(BiffId::kCf12, r->Data, 20, BiffId::kContinueFrt12, frt12Head));
      else
        s.CondFormats.Add(TRecordPtr<TxBaseRecord>(r.release()));
    }
    // A validation over many cells of column C, its ranges running on into a CONTINUE.
    AddValidation(s, IntFormula(1), {{0, 0, 2, 2}});
    TxBaseRecord& dv = *s.DataValidations.Get_Item(1);
    const size_t listAt = dv.Data.size() - 10;
    const TBytes whole =
        Concat({TBytes(dv.Data.begin(), dv.Data.begin() + static_cast<std::ptrdiff_t>(listAt)),
                RangeList(manyRanges(1, 2))});
    s.DataValidations.RemoveAt(1);
    s.DataValidations.Add(continued(BiffId::kDv, whole, 8224, BiffId::kContinue));
  };
  // The pieces each record is held in: its data's size, then each continuation's.
  const auto pieces = [](const TRangeListSheetObject& list) {
    std::vector<std::vector<size_t>> out;
    for (int32_t i = 0; i < list.Get_Count(); ++i) {
      std::vector<size_t> sizes;
      for (const TxBaseRecord* r = list.Get_Item(i); r; r = r->Continue.get())
        sizes.push_back(r->Data.size());
      out.push_back(sizes);
    }
    return out;
  };
  const auto cfRuleRef = [](const TSheet& s, size_t format) {
    const std::vector<TCondFormatInfo> read = TCondFormatReader::ReadAll(s.CondFormats);
    if (read.size() <= format || read[format].Rules.empty()) return TBytes{};
    const TBytes& f = read[format].Rules[0].Formula1;
    return TBytes(f.begin(), f.begin() + std::min<size_t>(5, f.size()));
  };

  {
    SCOPED_TRACE("a row inserted above everything: the data keeps its size and its pieces");
    auto sheet = Fixture();
    sheet->Notes.Clear();
    build(*sheet);
    const auto before = pieces(sheet->CondFormats);
    sheet->InsertAndCopyRange(Rows(0, 0), 0, 0, 1, 0, 2, 2, nullptr);
    EXPECT_EQ(RangesOf(sheet->CondFormats, 0), sorted(manyRanges(1, 1)));
    EXPECT_EQ(RangesOf(sheet->CondFormats, 2), (std::vector<std::vector<int>>{{2, 3, 5, 3}}));
    EXPECT_EQ(RangesOf(sheet->DataValidations, 1), sorted(manyRanges(2, 2)));
    EXPECT_EQ(pieces(sheet->CondFormats), before);
    EXPECT_EQ(cfRuleRef(*sheet, 0), Concat({TBytes{0x24}, Words({1, 9})})) << "$J$2";
    EXPECT_EQ(cfRuleRef(*sheet, 1), Concat({TBytes{0x24}, Words({1, 9})})) << "$J$2";
    // The records read whole again, and a save writes every piece as a record of its own.
    TSaveData sd = TestSaveData();
    const TBytes image = SaveChecked(sheet->CondFormats.TotalSize(), [&](IDataStream& st) {
      sheet->CondFormats.SaveToStream(st, sd);
    });
    for (const auto& [id, data] : SplitRecords(image)) EXPECT_LE(data.size(), 8224u) << id;
  }
  {
    SCOPED_TRACE("the first row deleted: one range goes and the lists are cut again");
    auto sheet = Fixture();
    sheet->Notes.Clear();
    build(*sheet);
    sheet->DeleteRange(Rows(0, 0), 1, 0, nullptr);
    std::vector<std::vector<int>> left = manyRanges(-1, 1);
    left.erase(left.begin());
    EXPECT_EQ(RangesOf(sheet->CondFormats, 0), sorted(left));
    EXPECT_EQ(RangesOf(sheet->DataValidations, 1), sorted(manyRanges(0, 2)));
    EXPECT_EQ(pieces(sheet->CondFormats)[0], (std::vector<size_t>{8224, 8814 - 8 - 8224}));
    EXPECT_EQ(pieces(sheet->DataValidations)[1].size(), 2u);
    EXPECT_EQ(TDataValidationReader::ReadAll(sheet->DataValidations).at(0).Ranges.size(),
              static_cast<size_t>(kRanges));
  }
  {
    SCOPED_TRACE("every cell of the long format deleted: it goes with its rule");
    auto sheet = Fixture();
    sheet->Notes.Clear();
    build(*sheet);
    sheet->DeleteRange(Cols(1, 1), 0, 1, nullptr);
    ASSERT_EQ(sheet->CondFormats.Get_Count(), 2);
    EXPECT_EQ(sheet->CondFormats.Get_Item(0)->Id, 0x0879);
  }
  const struct {
    const char* what;
    std::function<void(TSheet&)> damage;
  } refusals[] = {
      {"a CONTINUEFRT12 shorter than its head",
       [](TSheet& s) { s.CondFormats.Get_Item(3)->Continue->Data.resize(6); }},
      {"a CF continued in a record of another kind",
       [](TSheet& s) { s.CondFormats.Get_Item(1)->Continue->Id = BiffId::kContinueFrt12; }},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->Notes.Clear();
    build(*sheet);
    c.damage(*sheet);
    const auto before = pieces(sheet->CondFormats);
    EXPECT_EQ(XlsErrorOf([&] { sheet->InsertAndCopyRange(Rows(0, 0), 0, 0, 1, 0, 2, 2, nullptr); }),
              26);
    EXPECT_EQ(pieces(sheet->CondFormats), before);
    EXPECT_EQ(RangesOf(sheet->DataValidations, 1), sorted(manyRanges(1, 2)));
  }
}

TEST(SheetRanges, AMergedHeaderCellGetsOneAutofilterArrow) {
  using TSpans = std::vector<std::pair<int32_t, int32_t>>;
  const struct {
    const char* what;
    std::vector<std::vector<int>> merged;  // first row, first column, last row, last column
    int first, last;
    TSpans spans;
  } cases[] = {
      {"no merged cells", {}, 1, 3, {{1, 1}, {2, 2}, {3, 3}}},
      {"B1:C1 merged", {{0, 1, 0, 2}}, 0, 4, {{0, 0}, {1, 2}, {3, 3}, {4, 4}}},
      {"a merge over several rows", {{0, 2, 3, 3}}, 1, 4, {{1, 1}, {2, 3}, {4, 4}}},
      {"a merge starting left of the filter", {{0, 0, 0, 1}}, 1, 3, {{2, 2}, {3, 3}}},
      {"a merge reaching past the filter", {{0, 2, 0, 5}}, 1, 3, {{1, 1}, {2, 5}}},
      {"a merge in another row", {{1, 1, 1, 2}}, 1, 2, {{1, 1}, {2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->MergedCells.Clear();
    for (const auto& m : c.merged) sheet->MergedCells.MergeCells(m[0], m[1], m[2], m[3], false);
    EXPECT_EQ(sheet->GetColumnsForAutoFilter(0, c.first, c.last), c.spans);
  }
}

// A drawing with a list box filled from A1 and an embedded chart whose series reads B2:B5: the
// formulas of both follow edits of the cells as a cell formula would.
void AddLinkedObjects(TSheet& s) {
  // The list data's formula: 5 bytes of tokens, a reference to A1.
  const TBytes list = {0x13, 0, 0xEE, 0x1F, 7, 0, 5, 0, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0};
  TBytes obj = {0x15, 0, 0x12, 0, 0x12, 0, 1, 0, 0x11, 0x60};
  obj.resize(22, 0);
  obj.insert(obj.end(), list.begin(), list.end());
  s.Drawing.Add(Rec(RecordImage(BiffId::kObj, obj)));
  s.Drawing.Add(Rec(RecordImage(BiffId::kBof, Words({0x0600, 0x0020, 0, 0, 0, 0, 0, 0}))));
  // BRAI: values of a series, read from the area B2:B5.
  TBytes brai = {1, 2, 0, 0, 0, 0, 9, 0, 0x25};
  const TBytes area = Words({1, 4, 1, 1});
  brai.insert(brai.end(), area.begin(), area.end());
  s.Drawing.Add(Rec(RecordImage(BiffId::kBrai, brai)));
  s.Drawing.Add(Rec(RecordImage(BiffId::kEof, {})));
}

// The list's cell (row, column) and the series' area (first row, last row, first and last
// column), as the tokens now hold them; a reference error shows as -1s.
std::vector<int> LinkedCells(const TSheet& s) {
  const TxBaseRecord& obj = *s.Drawing.Get_Item(0);
  const TxBaseRecord& brai = *s.Drawing.Get_Item(2);
  std::vector<int> out;
  if (obj.Data[34] == 0x24) {
    out.insert(out.end(), {obj.GetWord(35), obj.GetWord(37) & 0x3FFF});
  } else {
    out.insert(out.end(), {-1, -1});
  }
  if (brai.Data[8] == 0x25) {
    out.insert(out.end(), {brai.GetWord(9), brai.GetWord(11), brai.GetWord(13) & 0x3FFF,
                           brai.GetWord(15) & 0x3FFF});
  } else {
    out.insert(out.end(), {-1, -1, -1, -1});
  }
  return out;
}

TEST(SheetRanges, FormulasOfDrawingObjectsAndChartsFollowTheirCells) {
  const struct {
    const char* what;
    std::function<void(TSheet&)> edit;
    std::vector<int> cells;
  } cases[] = {
      {"a row inserted above",
       [](TSheet& s) { s.InsertAndCopyRange(Rows(0, 0), 0, 0, 1, 0, 0, 2, nullptr); },
       {1, 0, 2, 5, 1, 1}},
      {"a column inserted before",
       [](TSheet& s) { s.InsertAndCopyRange(Cols(0, 0), 0, 0, 0, 1, 2, 3, nullptr); },
       {0, 1, 1, 4, 2, 2}},
      {"a row inside the series deleted",
       [](TSheet& s) { s.DeleteRange(Rows(2, 2), 1, 0, nullptr); },
       {0, 0, 1, 3, 1, 1}},
      {"the list's cell deleted",
       [](TSheet& s) { s.DeleteRange(Rows(0, 0), 1, 0, nullptr); },
       {-1, -1, 0, 3, 1, 1}},
      {"cells inserted beside the series only",
       [](TSheet& s) {
         s.InsertAndCopyRange(TXlsCellRange::Create(0, 3, 0, 3), 0, 3, 1, 0, 0, 4, nullptr);
       },
       {0, 0, 1, 4, 1, 1}},
      {"the cells moved",
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(0, 0, 9, 1), 10, 3, nullptr); },
       {10, 3, 11, 14, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->Notes.Clear();  // a note's box cannot be told apart in a drawing holding a chart
    AddLinkedObjects(*sheet);
    c.edit(*sheet);
    EXPECT_EQ(LinkedCells(*sheet), c.cells);
  }
}

TEST(SheetRanges, AllowEditRangesFollowTheirCells) {
  using TRanges = std::vector<std::vector<int>>;  // top, left, bottom, right
  const struct {
    const char* what;
    std::function<void(TSheet&)> edit;
    TRanges ranges;
  } cases[] = {
      {"rows inserted above",
       [](TSheet& s) { s.InsertAndCopyRange(Rows(0, 1), 0, 0, 1, 0, 0, 2, nullptr); },
       {{3, 1, 4, 2}, {10, 5, 10, 5}}},
      {"a column deleted through one",
       [](TSheet& s) { s.DeleteRange(Cols(1, 1), 0, 1, nullptr); },
       {{1, 1, 2, 1}, {8, 4, 8, 4}}},
      {"copies of cells do not copy the permission",
       [](TSheet& s) {
         s.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 2), 20, 1, 1, 0, 0, 0, nullptr);
       },
       {{1, 1, 2, 2}, {8, 5, 8, 5}}},
      {"the cells moved",
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(0, 0, 3, 3), 30, 10, nullptr); },
       {{31, 11, 32, 12}, {8, 5, 8, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->Protection->AllowEditRanges.push_back(
        {u"R", {TXlsCellRange::Create(1, 1, 2, 2)}, 0, {}, {}, false});
    sheet->Protection->AllowEditRanges.push_back(
        {u"S", {TXlsCellRange::Create(8, 5, 8, 5)}, 0, {}, {}, false});
    c.edit(*sheet);
    TRanges got;
    for (const TProtectedRange& p : sheet->Protection->AllowEditRanges)
      for (const TXlsCellRange& r : p.Ranges) got.push_back({r.Top, r.Left, r.Bottom, r.Right});
    EXPECT_EQ(got, c.ranges);
  }
  // A range whose cells all go goes with them.
  auto sheet = Fixture();
  sheet->Protection->AllowEditRanges.push_back(
      {u"R", {TXlsCellRange::Create(1, 1, 2, 2)}, 0, {}, {}, false});
  sheet->DeleteRange(Rows(1, 2), 1, 0, nullptr);
  EXPECT_TRUE(sheet->Protection->AllowEditRanges.empty());
}

// A FEAT record kept as read: `kind` (isf), its ranges (top, left, bottom, right) and the kind's
// data after them, whose size the record states.
TBytes Feature(int kind, const std::vector<std::vector<int>>& ranges, const TBytes& tail) {
  TBytes d = Words({0x0868, 0, 0, 0, 0, 0, kind});
  d.push_back(0);
  for (int i = 0; i < 4; ++i) d.push_back(0);
  const TBytes head = Words({static_cast<int>(ranges.size()), static_cast<int>(tail.size()), 0, 0});
  d.insert(d.end(), head.begin(), head.end());
  for (const auto& r : ranges) {
    const TBytes ref = Words({r[0], r[2], r[1], r[3]});
    d.insert(d.end(), ref.begin(), ref.end());
  }
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

// Features of other kinds than protection (ignored errors, a smart tag) name their cells as
// protected ranges do and follow them the same way; the data after the ranges stays as read.
TEST(SheetRanges, KeptFeaturesFollowTheirCells) {
  using TRanges = std::vector<std::vector<int>>;  // top, left, bottom, right
  const TBytes flags = {0x01, 0, 0, 0};
  const TBytes tag = {0x11, 0x22, 0x33, 0x44, 0x01, 0x00, 0x07};
  const TRanges errors = {{1, 1, 2, 2}, {8, 5, 8, 5}};
  const TRanges tagged = {{19, 7, 19, 7}};
  const struct {
    const char* what;
    std::function<void(TSheet&)> edit;
    TRanges errors;  // empty: the record went
    TRanges tagged;
  } cases[] = {
      {"rows inserted above",
       [](TSheet& s) { s.InsertAndCopyRange(Rows(0, 1), 0, 0, 1, 0, 0, 2, nullptr); },
       {{3, 1, 4, 2}, {10, 5, 10, 5}},
       {{21, 7, 21, 7}}},
      {"rows inserted below them all",
       [](TSheet& s) { s.InsertAndCopyRange(Rows(30, 30), 30, 0, 1, 0, 0, 2, nullptr); }, errors,
       tagged},
      {"a column deleted through one",
       [](TSheet& s) { s.DeleteRange(Cols(1, 1), 0, 1, nullptr); },
       {{1, 1, 2, 1}, {8, 4, 8, 4}},
       {{19, 6, 19, 6}}},
      {"the tagged cell's row deleted",
       [](TSheet& s) { s.DeleteRange(Rows(19, 19), 1, 0, nullptr); },
       errors,
       {}},
      {"columns deleted through every cell of one",
       [](TSheet& s) { s.DeleteRange(Cols(1, 5), 0, 1, nullptr); },
       {},
       {{19, 2, 19, 2}}},
      {"cells shifted through part of a range",
       [](TSheet& s) {
         s.InsertAndCopyRange(TXlsCellRange::Create(2, 0, 2, 0), 2, 0, 0, 1, 0, 5, nullptr);
       },
       {{1, 1, 1, 2}, {8, 5, 8, 5}, {2, 2, 2, 3}},
       tagged},
      {"cells shifted through the whole of a range",
       [](TSheet& s) {
         s.InsertAndCopyRange(TXlsCellRange::Create(1, 0, 2, 0), 1, 0, 0, 1, 0, 5, nullptr);
       },
       {{1, 2, 2, 3}, {8, 5, 8, 5}},
       tagged},
      {"copies of cells do not copy the features",
       [](TSheet& s) {
         s.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 2), 40, 1, 1, 0, 0, 0, nullptr);
       },
       errors, tagged},
      {"the cells moved",
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(0, 0, 3, 3), 30, 10, nullptr); },
       {{31, 11, 32, 12}, {8, 5, 8, 5}},
       tagged},
      {"cells moved onto the tagged cell",
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(0, 0, 0, 0), 19, 7, nullptr); },
       errors,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->Features.Add(Rec(RecordImage(0x0868, Feature(3, errors, flags))));
    sheet->Features.Add(Rec(RecordImage(0x0868, Feature(4, tagged, tag))));
    c.edit(*sheet);
    std::vector<TBytes> expected;
    if (!c.errors.empty()) expected.push_back(Feature(3, c.errors, flags));
    if (!c.tagged.empty()) expected.push_back(Feature(4, c.tagged, tag));
    std::vector<TBytes> got;
    for (int32_t i = 0; i < sheet->Features.Get_Count(); ++i)
      got.push_back(sheet->Features.Get_Item(i)->Data);
    EXPECT_EQ(got, expected);
  }

  // A whole column keeps standing for the whole column (BIFF8's last row stands for the sheet's).
  auto whole = Fixture();
  whole->Features.Add(Rec(RecordImage(0x0868, Feature(3, {{0, 2, 65535, 2}}, flags))));
  whole->InsertAndCopyRange(Rows(4, 5), 4, 0, 1, 0, 0, 2, nullptr);
  whole->InsertAndCopyRange(Cols(0, 0), 0, 0, 0, 1, 0, 3, nullptr);
  EXPECT_EQ(whole->Features.Get_Item(0)->Data, Feature(3, {{0, 3, 65535, 3}}, flags));

  // A record whose ranges go on in a CONTINUEFRT (cut inside its first range) reads joined and
  // follows; of the same size, it keeps the pieces it was read in. A continuation shorter than
  // its head does not read: refused, nothing changed.
  const TBytes full = Feature(3, errors, flags);
  const auto cutAt = [&](size_t cut, const TBytes& head) {
    const auto at = full.begin() + static_cast<std::ptrdiff_t>(cut);
    auto record = std::make_unique<TxBaseRecord>(0x0868, TBytes(full.begin(), at));
    TBytes rest = head;
    rest.insert(rest.end(), at, full.end());
    record->Continue = std::make_unique<TContinueRecord>(BiffId::kContinueFrt, rest);
    return TRecordPtr<TxBaseRecord>(record.release());
  };
  const TBytes frtHead = {0x12, 0x08, 0x00, 0x00};
  auto continued = Fixture();
  continued->Features.Add(cutAt(31, frtHead));
  continued->InsertAndCopyRange(Rows(0, 1), 0, 0, 1, 0, 0, 2, nullptr);
  const TBytes moved = Feature(3, {{3, 1, 4, 2}, {10, 5, 10, 5}}, flags);
  const TxBaseRecord& piece = *continued->Features.Get_Item(0);
  EXPECT_EQ(piece.Data, TBytes(moved.begin(), moved.begin() + 31));
  ASSERT_NE(piece.Continue, nullptr);
  TBytes rest = frtHead;
  rest.insert(rest.end(), moved.begin() + 31, moved.end());
  EXPECT_EQ(piece.Continue->Data, rest);
  EXPECT_EQ(piece.Continue->Continue, nullptr);

  auto shortHead = Fixture();
  shortHead->Features.Add(cutAt(full.size(), {0x12, 0x08}));
  EXPECT_EQ(
      XlsErrorOf([&] { shortHead->InsertAndCopyRange(Rows(0, 1), 0, 0, 1, 0, 0, 2, nullptr); }),
      26);
  EXPECT_EQ(shortHead->Features.Get_Item(0)->Continue->Data, (TBytes{0x12, 0x08}));
  EXPECT_EQ(Notes(*shortHead), (std::vector<std::pair<int, int>>{{2, 1}, {9, 4}}));

  // A record that does not read as its layout says, or a range the edit would push off the
  // file's grid, refuses the edit before anything changes.
  const struct {
    const char* what;
    TBytes feature;
    int error;
  } refusals[] = {
      {"more ranges announced than held",
       [&] {
         TBytes d = Feature(3, errors, flags);
         d[19] = 3;
         return d;
       }(),
       26},
      {"a data size that is not what follows the ranges",
       [&] {
         TBytes d = Feature(3, errors, flags);
         d[21] = 9;
         return d;
       }(),
       26},
      {"cut short before its ranges", TBytes(20, 0), 26},
      {"a range ending before it starts", Feature(3, {{5, 1, 2, 1}}, flags), 26},
      {"a range on the file's last rows", Feature(3, {{65530, 1, 65534, 1}}, flags), 49},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->Features.Add(Rec(RecordImage(0x0868, c.feature)));
    EXPECT_EQ(XlsErrorOf([&] { sheet->InsertAndCopyRange(Rows(0, 1), 0, 0, 1, 0, 0, 2, nullptr); }),
              c.error);
    EXPECT_EQ(sheet->Features.Get_Item(0)->Data, c.feature);
    EXPECT_EQ(Notes(*sheet), (std::vector<std::pair<int, int>>{{2, 1}, {9, 4}}));
    if (c.error == 26) {
      EXPECT_EQ(XlsErrorOf([&] { sheet->DeleteRange(Cols(1, 1), 0, 1, nullptr); }), 26);
      EXPECT_EQ(
          XlsErrorOf([&] { sheet->MoveRange(TXlsCellRange::Create(0, 0, 0, 0), 1, 1, nullptr); }),
          26);
    }
    // Cells copied over others leave the features where they are, so nothing refuses.
    EXPECT_EQ(XlsErrorOf([&] {
                sheet->InsertAndCopyRange(TXlsCellRange::Create(0, 0, 0, 0), 50, 0, 1, 0, 0, 0,
                                          nullptr);
              }),
              -1);
  }
}

TEST(SheetRanges, RefusedEditsChangeNothing) {
  struct TCase {
    const char* what;
    std::function<void(TSheet&)> edit;
    int error;
  } cases[] = {
      {"clearing a note's cell when the drawing holds an embedded chart",
       [](TSheet& s) {
         // Which shape a note's OBJ record belongs to cannot be told past a chart's records.
         s.Drawing.Add(Rec(
             RecordImage(BiffId::kObj, Words({0x15, 0x12, 0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}))));
         s.Drawing.Add(Rec(RecordImage(BiffId::kBof, Words({0x0600, 0x0020, 0, 0, 0, 0, 0, 0}))));
         s.ClearRange(TXlsCellRange::Create(2, 1, 2, 1));
       },
       30},
      {"a conditional format of the 2007 kinds too short for its ranges",
       [](TSheet& s) {
         s.CondFormats.Add(Rec(RecordImage(0x0879, Words({0x0879, 0, 0, 0, 0, 0, 0}))));
         s.MoveRange(TXlsCellRange::Create(0, 0, 0, 0), 1, 1, nullptr);
       },
       26},
  };
  const auto expectUnchanged = [](const TSheet& sheet) {
    EXPECT_EQ(Notes(sheet), (std::vector<std::pair<int, int>>{{2, 1}, {9, 4}}));
    EXPECT_EQ(Links(sheet), (std::vector<std::vector<int>>{{2, 4, 1, 3}}));
    EXPECT_EQ(Merged(sheet), (std::vector<std::vector<int>>{{11, 1, 12, 2}}));
    EXPECT_EQ(Breaks(sheet.SheetGlobals->HPageBreaks), (std::vector<int>{4, 19}));
    EXPECT_EQ(Breaks(sheet.SheetGlobals->VPageBreaks), (std::vector<int>{4}));
    EXPECT_EQ(PaneSplitRow(sheet), 2);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    EXPECT_EQ(XlsErrorOf([&] { c.edit(*sheet); }), c.error);
    expectUnchanged(*sheet);
  }
  // Copies asked for both down and across at once is a caller's mistake, refused before
  // anything moves.
  for (const int32_t insertMode : {0, 2, 3}) {
    SCOPED_TRACE(insertMode);
    auto sheet = Fixture();
    UString message;
    try {
      sheet->InsertAndCopyRange(Rows(0, 0), 0, 0, 1, 1, 0, insertMode, nullptr);
    } catch (const EVivuZedException& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, u"Assertion failure");
    expectUnchanged(*sheet);
  }
}

}  // namespace

namespace {

// Notes, shapes and links keep positions of the older grid (65536 rows, 256 columns): an edit
// that would push one off it is refused before any cell moves.
TEST(SheetRanges, ObjectsAtTheEdgeOfTheirGridRefuseEditsBeforeAnythingMoves) {
  const auto insertRows = [](int count) {
    return [count](TSheet& s) { s.InsertAndCopyRange(Rows(0, 0), 0, 0, count, 0, 2, 2, nullptr); };
  };
  const struct {
    const char* What;
    std::function<void(TSheet&)> Add;
    std::function<void(TSheet&)> Edit;
    int Error;
  } cases[] = {
      {"a note on the last row, a row inserted",
       [](TSheet& s) { s.Notes.Add(Rec(Note(65535, 0))); }, insertRows(1), 49},
      {"a note in the last column, a column inserted",
       [](TSheet& s) { s.Notes.Add(Rec(Note(0, 255))); },
       [](TSheet& s) { s.InsertAndCopyRange(Cols(0, 0), 0, 0, 0, 1, 2, 3, nullptr); }, 50},
      {"a link on the last row, a row inserted",
       [](TSheet& s) { s.HLinks.Add(Rec(HLink(65535, 65535, 0, 0))); }, insertRows(1), 49},
      {"a link moved off the grid", [](TSheet& s) { s.HLinks.Add(Rec(HLink(3, 3, 0, 0))); },
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(0, 0, 3, 0), 65534, 0, nullptr); }, 49},
      {"a shape pushed off the grid", [](TSheet& s) { AddShapes(s); }, insertRows(65530), 49},
      {"a shape moved off the grid", [](TSheet& s) { AddShapes(s); },
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(3, 0, 9, 5), 65530, 0, nullptr); }, 49},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto sheet = std::make_unique<TWorkSheet>(Globals());
    sheet->EnsureRequiredRecords();
    sheet->Cells->SetValue(3, 0, 5.0, 0);
    c.Add(*sheet);
    EXPECT_EQ(XlsErrorOf([&] { c.Edit(*sheet); }), c.Error);
    int32_t xf = 0;
    EXPECT_EQ(sheet->Cells->GetValue(3, 0, -1, xf).ToSimpleString(), u"5") << "the cell stayed";
    EXPECT_EQ(sheet->Cells->Get_Count(), 4);
  }
}

}  // namespace

namespace {

// Cell, text and author of every comment, in the order of the notes.
std::vector<std::tuple<int, int, std::string, std::string>> Comments(const TSheet& sheet) {
  std::vector<std::tuple<int, int, std::string, std::string>> out;
  for (const TCommentInfo& c : TCommentReader::ReadAll(sheet))
    out.emplace_back(c.Row, c.Col, rtl::ToUtf8(c.Text), rtl::ToUtf8(c.Author));
  return out;
}

TEST(SheetRanges, CopyModeFourTakesTheCommentsAlong) {
  using TComments = std::vector<std::tuple<int, int, std::string, std::string>>;
  const struct {
    const char* what;
    TXlsCellRange source;
    int copyMode, insertMode, rowCopies, destRow, destCol;
    TComments comments;
  } cases[] = {
      {"cells copied over others: the copy replaces the comment there",
       TXlsCellRange::Create(2, 1, 3, 2),
       4,
       0,
       1,
       10,
       1,
       {{2, 1, "first", "ann"},
        {3, 2, "second", "bob"},
        {10, 1, "first", "ann"},
        {11, 2, "second", "bob"}}},
      {"two copies of whole rows inserted above",
       Rows(2, 3),
       4,
       2,
       2,
       0,
       0,
       {{6, 1, "first", "ann"},
        {7, 2, "second", "bob"},
        {15, 2, "old", "cy"},
        {0, 1, "first", "ann"},
        {1, 2, "second", "bob"},
        {2, 1, "first", "ann"},
        {3, 2, "second", "bob"}}},
      {"another copy mode leaves them",
       TXlsCellRange::Create(2, 1, 3, 2),
       0,
       0,
       1,
       10,
       1,
       {{2, 1, "first", "ann"}, {3, 2, "second", "bob"}, {11, 2, "old", "cy"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWorkbookGlobals globals;
    TWorkSheet sheet(globals);
    sheet.EnsureRequiredRecords();
    // "first" is formatted: its last three characters in font 5.
    sheet.AddComments({{2, 1, u"first", u"ann", false, TXlsCellRange::Null(), {{2, 5}}},
                       {3, 2, u"second", u"bob", true},
                       {11, 2, u"old", u"cy", false}});
    sheet.InsertAndCopyRange(c.source, c.destRow, c.destCol, c.rowCopies, 0, c.copyMode,
                             c.insertMode, nullptr);
    EXPECT_EQ(Comments(sheet), c.comments);
    for (const TCommentInfo& info : TCommentReader::ReadAll(sheet)) {
      std::vector<std::pair<int, int>> runs;
      for (const TCommentRun& run : info.Runs) runs.emplace_back(run.FirstChar, run.FontIndex);
      const std::vector<std::pair<int, int>> expected =
          info.Text == u"first" ? std::vector<std::pair<int, int>>{{0, 0}, {2, 5}}
                                : std::vector<std::pair<int, int>>{{0, 0}};
      EXPECT_EQ(runs, expected) << info.Row << "," << info.Col;
    }
    // Every comment has its own box in the drawing.
    std::set<int32_t> objects;
    for (int32_t i = 0; i < sheet.Notes.Get_Count(); ++i)
      objects.insert(sheet.Notes.Get_Item(i)->GetWord(6));
    EXPECT_EQ(objects.size(), c.comments.size());
    for (int32_t id : objects) EXPECT_FALSE(sheet.Drawing.ObjectAnchor(id).IsNull()) << id;
  }
}

}  // namespace

namespace {

/// A 16-bit counted string of single-byte characters, as scenarios hold names and values.
TBytes CountedText(const std::string& text) {
  TBytes out = Words({static_cast<int>(text.size())});
  out.push_back(0);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

/// SCENARIO "<name>" by "Calc" with the comment "hi": its changing cells (row, column) and
/// their values.
TBytes Scenario(const std::string& name, const std::vector<std::pair<int, int>>& cells,
                const std::vector<std::string>& values) {
  TBytes data = Words({static_cast<int>(cells.size()), 0});
  data.insert(data.end(), {static_cast<uint8_t>(name.size()), 2, 4, 0});
  data.insert(data.end(), name.begin(), name.end());
  for (const TBytes& part : {CountedText("Calc"), CountedText("hi")})
    data.insert(data.end(), part.begin(), part.end());
  for (const auto& [row, col] : cells) {
    const TBytes cell = Words({row, col});
    data.insert(data.end(), cell.begin(), cell.end());
  }
  for (const std::string& v : values) {
    const TBytes text = CountedText(v);
    data.insert(data.end(), text.begin(), text.end());
  }
  data.insert(data.end(), 2 * cells.size(), 0);
  return RecordImage(TScenarios::kScenario, data);
}

using TCells = std::vector<std::pair<int32_t, int32_t>>;

std::vector<TCells> ScenarioCells(const TSheet& sheet) {
  std::vector<TCells> out;
  for (int32_t i = 0; i < sheet.Scenarios.Get_Count(); ++i)
    out.push_back(sheet.Scenarios.RecordCells(i));
  return out;
}

// The scenario manager (current and shown scenario 1, one result cell at D6) and two scenarios:
// "One" over B2, B3 and D2, "Two" over B3.
void AddScenarios(TSheet& sheet) {
  sheet.Scenarios.Add(Rec(RecordImage(TScenarios::kScenMan, Words({2, 1, 1, 1, 5, 3}))));
  sheet.Scenarios.Add(Rec(Scenario("One", {{1, 1}, {2, 1}, {1, 3}}, {"20", "30", "xy"})));
  sheet.Scenarios.Add(Rec(Scenario("Two", {{2, 1}}, {"7"})));
}

TEST(SheetRanges, ScenariosFollowTheirCells) {
  const struct {
    const char* what;
    std::function<void(TSheet&)> edit;
    std::vector<TCells> cells;  // result cells, then each scenario's changing cells
  } cases[] = {
      {"a row inserted above",
       [](TSheet& s) { s.InsertAndCopyRange(Rows(0, 0), 0, 0, 1, 0, 0, 2, nullptr); },
       {{{6, 3}}, {{2, 1}, {3, 1}, {2, 3}}, {{3, 1}}}},
      {"a column inserted between",
       [](TSheet& s) { s.InsertAndCopyRange(Cols(2, 2), 0, 2, 0, 1, 0, 3, nullptr); },
       {{{5, 4}}, {{1, 1}, {2, 1}, {1, 4}}, {{2, 1}}}},
      {"cells beside them shifted: only those in the shifted columns move",
       [](TSheet& s) { s.DeleteRange(TXlsCellRange::Create(0, 3, 0, 3), 1, 0, nullptr); },
       {{{4, 3}}, {{1, 1}, {2, 1}, {0, 3}}, {{2, 1}}}},
      {"the cells moved",
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(1, 1, 2, 1), 9, 5, nullptr); },
       {{{5, 3}}, {{9, 5}, {10, 5}, {1, 3}}, {{10, 5}}}},
      {"moved cells land on one: it leaves its scenario",
       [](TSheet& s) { s.MoveRange(TXlsCellRange::Create(0, 0, 0, 0), 1, 3, nullptr); },
       {{{5, 3}}, {{1, 1}, {2, 1}}, {{2, 1}}}},
      {"a copy that shifts nothing leaves them",
       [](TSheet& s) {
         s.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 3), 20, 1, 1, 0, 0, 0, nullptr);
       },
       {{{5, 3}}, {{1, 1}, {2, 1}, {1, 3}}, {{2, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    AddScenarios(*sheet);
    c.edit(*sheet);
    EXPECT_EQ(ScenarioCells(*sheet), c.cells);
  }

  // Row 3 deleted: "One" keeps B2 and D2 with their values, "Two" loses its only cell and goes,
  // and the manager counts one scenario, which is now the current and the shown one.
  auto sheet = Fixture();
  AddScenarios(*sheet);
  sheet->DeleteRange(Rows(2, 2), 1, 0, nullptr);
  ASSERT_EQ(sheet->Scenarios.Get_Count(), 2);
  EXPECT_EQ(sheet->Scenarios.Get_Item(0)->Data, Words({1, 0, 0, 1, 4, 3}));
  const TBytes one = Scenario("One", {{1, 1}, {1, 3}}, {"20", "xy"});
  EXPECT_EQ(sheet->Scenarios.Get_Item(1)->Data, TBytes(one.begin() + 4, one.end()));
  // Their result cell deleted too, the manager keeps none.
  sheet->DeleteRange(Rows(4, 4), 1, 0, nullptr);
  EXPECT_EQ(sheet->Scenarios.Get_Item(0)->Data, Words({1, 0, 0, 0}));

  // A scenario that does not read as its layout says refuses every edit, changing nothing.
  auto damaged = Fixture();
  AddScenarios(*damaged);
  TBytes cut = Scenario("Bad", {{1, 1}}, {"1"});
  cut.pop_back();
  cut[2] -= 1;  // the record's length
  damaged->Scenarios.Add(Rec(cut));
  EXPECT_EQ(XlsErrorOf([&] { damaged->DeleteRange(Rows(2, 2), 1, 0, nullptr); }), 26);
  EXPECT_EQ(ScenarioCells(*damaged),
            (std::vector<TCells>{{{5, 3}}, {{1, 1}, {2, 1}, {1, 3}}, {{2, 1}}, {}}));
  EXPECT_EQ(Notes(*damaged), (std::vector<std::pair<int, int>>{{2, 1}, {9, 4}}));
}

}  // namespace

namespace {

TBytes Cardinals(std::initializer_list<uint32_t> values) {
  TBytes out;
  for (uint32_t v : values)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  return out;
}

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One key of a sort state: its cells, what it sorts on (0 values, 1 cell colour ...), and a
// custom list the values are ordered by.
struct TSortKey {
  TXlsCellRange Cells;
  int SortOn = 0;
  std::string List = "";
};

TBytes Rect(const TXlsCellRange& r) {
  return Cardinals({static_cast<uint32_t>(r.Top), static_cast<uint32_t>(r.Bottom),
                    static_cast<uint32_t>(r.Left), static_cast<uint32_t>(r.Right)});
}

// SORTDATA of the sheet's own sort over `range` by `keys`, with parent id 7 and, after the
// keys, `tail`.
TBytes SortState(const TXlsCellRange& range, const std::vector<TSortKey>& keys,
                 const TBytes& tail = {}, int kind = TSortDataLayout::kSortSheet) {
  TBytes data = Concat({Words({0x0895, 0, 0, 0, 0, 0, 0x0002 | (kind << 3)}), Rect(range),
                        Cardinals({static_cast<uint32_t>(keys.size()), 7})});
  for (const TSortKey& k : keys) {
    TBytes key = Concat({Words({1 | (k.SortOn << 1)}), Rect(k.Cells), Cardinals({0xABCD}),
                         Cardinals({static_cast<uint32_t>(k.List.size())})});
    if (!k.List.empty()) {
      key.push_back(0);
      key.insert(key.end(), k.List.begin(), k.List.end());
    }
    if (k.SortOn != 0) key.insert(key.end(), {9, 9, 9, 9, 9});  // what a colour key holds
    data.insert(data.end(), key.begin(), key.end());
  }
  data.insert(data.end(), tail.begin(), tail.end());
  return RecordImage(TSortDataLayout::kId, data);
}

TXlsCellRange Cells(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

// B3:D10 sorted by C (values, ordered by a custom list) and then by D's cell colours.
std::vector<TSortKey> SortKeys(int top, int bottom, int c, int d) {
  return {{Cells(top, c, bottom, c), 0, "Lo,Hi"}, {Cells(top, d, bottom, d), 1}};
}

TEST(SheetRanges, SortStatesFollowTheirCells) {
  const struct {
    const char* what;
    std::function<void(TSheet&)> edit;
    std::optional<TBytes> after;  // no value: the sort state went
  } cases[] = {
      {"rows inserted above",
       [](TSheet& s) { s.InsertAndCopyRange(Rows(0, 1), 0, 0, 1, 0, 0, 2, nullptr); },
       SortState(Cells(4, 1, 11, 3), SortKeys(4, 11, 2, 3))},
      {"a row inserted inside grows it",
       [](TSheet& s) { s.InsertAndCopyRange(Rows(5, 5), 5, 0, 1, 0, 0, 2, nullptr); },
       SortState(Cells(2, 1, 10, 3), SortKeys(2, 10, 2, 3))},
      {"a column inserted before its keys",
       [](TSheet& s) { s.InsertAndCopyRange(Cols(2, 2), 0, 2, 0, 1, 0, 3, nullptr); },
       SortState(Cells(2, 1, 9, 4), SortKeys(2, 9, 3, 4))},
      {"rows deleted through it shrink it",
       [](TSheet& s) { s.DeleteRange(Rows(8, 12), 1, 0, nullptr); },
       SortState(Cells(2, 1, 7, 3), SortKeys(2, 7, 2, 3))},
      {"its first key's column deleted: that key goes",
       [](TSheet& s) { s.DeleteRange(Cols(2, 2), 0, 1, nullptr); },
       SortState(Cells(2, 1, 9, 2), {{Cells(2, 2, 9, 2), 1}})},
      {"cells shifted down through part of it leave it",
       [](TSheet& s) { s.InsertAndCopyRange(Cells(4, 2, 4, 2), 4, 2, 1, 0, 0, 2, nullptr); },
       SortState(Cells(2, 1, 9, 3), SortKeys(2, 9, 2, 3))},
      {"cells shifted down across its whole width move it",
       [](TSheet& s) { s.InsertAndCopyRange(Cells(0, 0, 0, 5), 0, 0, 1, 0, 0, 2, nullptr); },
       SortState(Cells(3, 1, 10, 3), SortKeys(3, 10, 2, 3))},
      {"the whole range moved", [](TSheet& s) { s.MoveRange(Cells(0, 0, 12, 5), 20, 6, nullptr); },
       SortState(Cells(22, 7, 29, 9), SortKeys(22, 29, 8, 9))},
      {"part of it moved away leaves it",
       [](TSheet& s) { s.MoveRange(Cells(2, 1, 4, 3), 30, 1, nullptr); },
       SortState(Cells(2, 1, 9, 3), SortKeys(2, 9, 2, 3))},
      {"its rows deleted", [](TSheet& s) { s.DeleteRange(Rows(0, 15), 1, 0, nullptr); },
       std::nullopt},
      {"cells moved onto all of it",
       [](TSheet& s) { s.MoveRange(Cells(40, 0, 49, 4), 1, 0, nullptr); }, std::nullopt},
      {"a copy that shifts nothing leaves it",
       [](TSheet& s) { s.InsertAndCopyRange(Cells(2, 1, 9, 3), 30, 1, 1, 0, 0, 0, nullptr); },
       SortState(Cells(2, 1, 9, 3), SortKeys(2, 9, 2, 3))},
  };
  const TBytes before = SortState(Cells(2, 1, 9, 3), SortKeys(2, 9, 2, 3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->SortAndFilter.Add(Rec(before));
    c.edit(*sheet);
    const int32_t at = sheet->SortAndFilter.IndexOf(TSortDataLayout::kId);
    if (!c.after) {
      EXPECT_EQ(at, -1);
      continue;
    }
    ASSERT_GE(at, 0);
    const TBytes& expected = *c.after;
    EXPECT_EQ(sheet->SortAndFilter.Get_Item(at)->Data,
              TBytes(expected.begin() + 4, expected.end()));
  }

  // Both keys gone, the sort state has nothing left to sort by and goes; the custom view's sort
  // state follows the same edit.
  auto sheet = Fixture();
  sheet->SortAndFilter.Add(Rec(before));
  sheet->CustomViews.Add(Rec(before));
  sheet->DeleteRange(Cols(0, 0), 0, 1, nullptr);
  const TBytes shifted = SortState(Cells(2, 0, 9, 2), SortKeys(2, 9, 1, 2));
  EXPECT_EQ(sheet->CustomViews.Get_Item(0)->Data, TBytes(shifted.begin() + 4, shifted.end()));
  sheet->DeleteRange(Cols(1, 2), 0, 1, nullptr);
  EXPECT_EQ(sheet->SortAndFilter.IndexOf(TSortDataLayout::kId), -1);
}

// The sort dialog's last keys (SORT): flags, then each key as a string of 1-byte characters, and
// the byte that closes the record.
TBytes SortDialog(int flags, const std::vector<std::string>& keys) {
  TBytes data = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8), 0, 0, 0};
  for (size_t k = 0; k < keys.size(); ++k) {
    data[2 + k] = static_cast<uint8_t>(keys[k].size());
    data.push_back(0);
    data.insert(data.end(), keys[k].begin(), keys[k].end());
  }
  data.push_back(0);
  return data;
}

// A key the dialog captioned after a column (row) without a header follows that column (row)
// when the whole of it moves; a key that goes takes its direction along and the keys after it
// move up; header texts and sorts by other columns stay.
TEST(SheetRanges, SortDialogKeysNamingColumnsOrRowsFollowThem) {
  constexpr int kRows = 0x01, kSecondDown = 0x04, kFirstDown = 0x02;
  const TBytes columns = SortDialog(kSecondDown, {"Column B", "Column D", "Price"});
  const TBytes rows = SortDialog(kRows | kFirstDown, {"Row 3", "Row 12"});
  const struct {
    const char* what;
    const TBytes& before;
    std::function<void(TSheet&)> edit;
    TBytes after;
  } cases[] = {
      {"a column inserted before both", columns,
       [](TSheet& s) { s.InsertAndCopyRange(Cols(0, 0), 0, 0, 0, 1, 0, 3, nullptr); },
       SortDialog(kSecondDown, {"Column C", "Column E", "Price"})},
      {"a column between them deleted", columns,
       [](TSheet& s) { s.DeleteRange(Cols(2, 2), 0, 1, nullptr); },
       SortDialog(kSecondDown, {"Column B", "Column C", "Price"})},
      {"the first key's column deleted: the second key, descending, is first", columns,
       [](TSheet& s) { s.DeleteRange(Cols(1, 1), 0, 1, nullptr); },
       SortDialog(kFirstDown, {"Column C", "Price"})},
      {"cells shifted right in some rows only", columns,
       [](TSheet& s) { s.InsertAndCopyRange(Cells(0, 0, 5, 0), 0, 0, 0, 1, 0, 3, nullptr); },
       columns},
      {"a whole column moved far to the right", columns,
       [](TSheet& s) { s.MoveRange(Cols(1, 1), 0, 100, nullptr); },
       SortDialog(kSecondDown, {"Column CW", "Column D", "Price"})},
      {"rows inserted above a sort of rows", rows,
       [](TSheet& s) { s.InsertAndCopyRange(Rows(0, 1), 0, 0, 1, 0, 0, 2, nullptr); },
       SortDialog(kRows | kFirstDown, {"Row 5", "Row 14"})},
      {"a sort of rows keeps its captions when columns go", rows,
       [](TSheet& s) { s.DeleteRange(Cols(0, 2), 0, 1, nullptr); }, rows},
      {"the first row key deleted", rows,
       [](TSheet& s) { s.DeleteRange(Rows(2, 2), 1, 0, nullptr); }, SortDialog(kRows, {"Row 11"})},
      {"a record whose key runs past its end is kept as read", SortDialog(0, {"Column B"}),
       [](TSheet& s) {
         TxBaseRecord& r = *s.SortAndFilter.Get_Item(0);
         r.Data[2] = 40;
         s.InsertAndCopyRange(Cols(0, 0), 0, 0, 0, 1, 0, 3, nullptr);
         r.Data[2] = 8;
       },
       SortDialog(0, {"Column B"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->SortAndFilter.Add(Rec(RecordImage(TSortKeys::kId, c.before)));
    c.edit(*sheet);
    ASSERT_EQ(sheet->SortAndFilter.IndexOf(TSortKeys::kId), 0);
    EXPECT_EQ(sheet->SortAndFilter.Get_Item(0)->Data, c.after);
  }
}

TEST(SheetRanges, AnAutofilterTakesItsSortStateAlongWhenItGoes) {
  auto sheet = Fixture();
  const TBytes own = SortState(Cells(2, 1, 9, 3), SortKeys(2, 9, 2, 3));
  sheet->SortAndFilter.Add(Rec(own));
  sheet->SortAndFilter.Add(
      Rec(SortState(Cells(3, 1, 9, 3), {}, {}, TSortDataLayout::kSortAutoFilter)));
  sheet->SortAndFilter.RemoveAutoFilter();
  ASSERT_EQ(sheet->SortAndFilter.Get_Count(), 1);
  EXPECT_EQ(sheet->SortAndFilter.Get_Item(0)->Data, TBytes(own.begin() + 4, own.end()));
}

TEST(SheetRanges, SortStatesThatDoNotReadRefuseEdits) {
  const TBytes good = SortState(Cells(2, 1, 9, 3), SortKeys(2, 9, 2, 3));
  auto cut = [](TBytes image, size_t bytes) {
    image.resize(image.size() - bytes);
    image[2] = static_cast<uint8_t>(image.size() - 4);
    return image;
  };
  const struct {
    const char* what;
    TBytes image;
  } cases[] = {
      {"a key outside the range",
       SortState(Cells(2, 1, 9, 3), {{Cells(2, 5, 9, 5)}, {Cells(2, 2, 9, 2)}})},
      {"a range upside down", SortState(Cells(9, 1, 2, 3), {})},
      {"a range off the grid", SortState(Cells(2, 1, 9, 20000), {})},
      {"a colour key before another key",
       SortState(Cells(2, 1, 9, 3), {{Cells(2, 2, 9, 2), 1}, {Cells(2, 3, 9, 3)}})},
      {"a custom list running past the record",
       cut(SortState(Cells(2, 1, 9, 3), {{Cells(2, 2, 9, 2), 0, "Lo,Hi"}}), 2)},
      {"a key cut short", cut(good, good.size() - 4 - 38 - 10)},
      {"more keys than allowed",
       [&] {
         TBytes image = good;
         image[4 + 30] = 65;
         return image;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sheet = Fixture();
    sheet->SortAndFilter.Add(Rec(c.image));
    EXPECT_EQ(XlsErrorOf([&] { sheet->DeleteRange(Rows(0, 0), 1, 0, nullptr); }), 26);
    EXPECT_EQ(Notes(*sheet), (std::vector<std::pair<int, int>>{{2, 1}, {9, 4}})) << "unchanged";
    EXPECT_EQ(sheet->SortAndFilter.Get_Item(0)->Data, TBytes(c.image.begin() + 4, c.image.end()));
  }
  // Bytes after the keys are kept as they are, and a record of no keys reads too.
  for (const TBytes& image : {SortState(Cells(2, 1, 9, 3), {{Cells(2, 2, 9, 2)}}, {1, 2, 3}),
                              SortState(Cells(2, 1, 9, 3), {})}) {
    auto sheet = Fixture();
    sheet->SortAndFilter.Add(Rec(image));
    sheet->DeleteRange(Rows(0, 0), 1, 0, nullptr);
    const TSortDataLayout layout = TSortDataLayout::Read(*sheet->SortAndFilter.Get_Item(0));
    ASSERT_TRUE(layout.Ok);
    EXPECT_EQ(layout.Range, Cells(1, 1, 8, 3));
    EXPECT_EQ(sheet->SortAndFilter.Get_Item(0)->Data.size(), image.size() - 4);
  }
  // A custom view's sort state that does not read refuses too.
  auto sheet = Fixture();
  sheet->CustomViews.Add(Rec(SortState(Cells(9, 1, 2, 3), {})));
  EXPECT_EQ(XlsErrorOf([&] { sheet->MoveRange(Cells(0, 0, 0, 0), 50, 50, nullptr); }), 26);
}

// Copies written over cells in place shift nothing: a scenario, a sort state or a custom view
// that does not read stays as it is and lets them through (the hyperlink they reach is copied),
// while an insertion that shifts cells is still refused by it, changing nothing.
TEST(SheetRanges, InPlaceCopiesPassMembersTheyLeaveAlone) {
  TBytes scenario = Scenario("Bad", {{1, 1}}, {"1"});
  scenario.pop_back();
  scenario[2] -= 1;                                           // the record's length
  const TBytes sortState = SortState(Cells(9, 1, 2, 3), {});  // its range upside down
  struct TCase {
    const char* What;
    std::function<TSheetObjectRecords&(TSheet&)> Member;
    TBytes Image;
  };
  const TCase cases[] = {
      {"a scenario cut short", [](TSheet& s) -> TSheetObjectRecords& { return s.Scenarios; },
       scenario},
      {"a sort state that does not read",
       [](TSheet& s) -> TSheetObjectRecords& { return s.SortAndFilter; }, sortState},
      {"a custom view's sort state that does not read",
       [](TSheet& s) -> TSheetObjectRecords& { return s.CustomViews; }, sortState},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto sheet = Fixture();
    TSheetObjectRecords& member = c.Member(*sheet);
    member.Add(Rec(c.Image));
    const int32_t records = member.Get_Count();
    EXPECT_EQ(
        XlsErrorOf([&] { sheet->InsertAndCopyRange(Rows(2, 4), 20, 0, 1, 0, 0, 2, nullptr); }), 26);
    EXPECT_EQ(Links(*sheet), (std::vector<std::vector<int>>{{2, 4, 1, 3}}));
    for (const int32_t insertMode : {0, 1})
      sheet->InsertAndCopyRange(Rows(2, 4), 20, 0, 1, 0, 0, insertMode, nullptr);
    EXPECT_EQ(Links(*sheet), (std::vector<std::vector<int>>{{2, 4, 1, 3}, {20, 22, 1, 3}}));
    // Whole rows copied in place shift nothing: the breaks and the frozen pane stay.
    EXPECT_EQ(Breaks(sheet->SheetGlobals->HPageBreaks), (std::vector<int>{4, 19}));
    EXPECT_EQ(PaneSplitRow(*sheet), 2);
    ASSERT_EQ(member.Get_Count(), records);
    EXPECT_EQ(member.Get_Item(records - 1)->Data, TBytes(c.Image.begin() + 4, c.Image.end()));
  }
}

}  // namespace
