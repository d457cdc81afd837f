// The globals' sheet directory, sheet insertion and deletion with the external-sheet references
// that follow them, and the palette in use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/UString.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"

namespace {

// Lists the names in directory order, so one comparison covers count, order and spelling.
std::vector<std::string> Names(const TWorkbookGlobals& globals) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < globals.Get_SheetCount(); ++i) {
    out.push_back(rtl::ToUtf8(globals.GetSheetName(i)));
  }
  return out;
}

// Globals with sheets "A" to "D" and an external-sheet entry for "C".
struct TFourSheets {
  // The required records must exist before sheets are inserted. The four sheets get generated
  // names first and are then renamed by position.
  TFourSheets() {
    globals.EnsureRequiredRecords(true);
    globals.InsertSheets(0, 0, 4, u"Sheet");
    for (int32_t i = 0; i < 4; ++i) {
      globals.SetSheetName(i, UString(1, static_cast<char16_t>(u'A' + i)));
    }
    // Index 2 is "C". The returned entry number stays fixed while the sheet it points to moves,
    // which is what the later checks follow.
    entryForC = globals.References.AddSheet(4, 2);
  }
  // Resolves the entry again at each call, so it gives the present position of "C" after
  // insertions and deletions.
  int32_t SheetOfC() const { return globals.References.GetJustOneSheet(entryForC); }

  TWorkbookGlobals globals;
  int32_t entryForC = -1;
};

}  // namespace

TEST(TWorkbookGlobalsOps, SheetsInsertedAndRenamedInTheDirectory) {
  TFourSheets book;
  EXPECT_EQ(Names(book.globals), (std::vector<std::string>{"A", "B", "C", "D"}));
  // Two sheets go in before "B", giving A, new, new, B, C, D. The reference to "C" must move from
  // 2 to 4, and the two new names must differ although both start from the same base name.
  book.globals.InsertSheets(1, 0, 2, u"Sheet");
  ASSERT_EQ(book.globals.Get_SheetCount(), 6);
  EXPECT_EQ(book.globals.GetSheetName(0), u"A");
  EXPECT_EQ(book.globals.GetSheetName(3), u"B");
  EXPECT_NE(book.globals.GetSheetName(1), book.globals.GetSheetName(2));
  EXPECT_EQ(book.SheetOfC(), 4);

  // Names are made valid and cut to 31 characters; a name another sheet has is refused.
  book.globals.SetSheetName(0, u"a/b:c*0123456789012345678901234567890");
  // The slash and the asterisk become underscores and the colon a dot. The six characters "a_b.c_"
  // leave room for 25 digits within the limit of 31.
  EXPECT_EQ(book.globals.GetSheetName(0), u"a_b.c_0123456789012345678901234");
  // Names are compared without regard to case: "b" collides with the existing "B".
  EXPECT_EQ(XlsErrorOf([&] { book.globals.SetSheetName(0, u"b"); }), 35);
  EXPECT_EQ(XlsErrorOf([&] { book.globals.GetSheetName(6); }), 34);
  EXPECT_EQ(XlsErrorOf([&] { book.globals.InsertSheets(7, 0, 1, u"Sheet"); }), 34);

  book.globals.Set_ActiveSheet(3);
  book.globals.SetFirstSheetVisible(2);
  EXPECT_EQ(book.globals.Get_ActiveSheet(), 3);
  EXPECT_EQ(book.globals.GetFirstSheetVisible(), 2);
}

// Each case starts from a fresh book. Deleting "A" shifts "C" from 2 to 1, while deleting "D"
// behind it leaves the reference at 2. The return value counts the sheets really removed, not
// those asked for.
TEST(TWorkbookGlobalsOps, DeletingSheetsStopsAtTheEndOfTheDirectory) {
  struct TCase {
    int32_t Index;
    int32_t Count;
    int32_t Deleted;
    std::vector<std::string> Left;
    int32_t SheetOfC;
  };
  const TCase cases[] = {
      {0, 1, 1, {"B", "C", "D"}, 1},      {3, 1, 1, {"A", "B", "C"}, 2},
      {4, 1, 0, {"A", "B", "C", "D"}, 2},  // at the end: nothing, no error
      {3, 5, 1, {"A", "B", "C"}, 2},       // past the end: only what exists
      {1, 0, 0, {"A", "B", "C", "D"}, 2},
  };
  for (const TCase& c : cases) {
    TFourSheets book;
    EXPECT_EQ(book.globals.DeleteSheets(c.Index, c.Count), c.Deleted) << c.Index << "," << c.Count;
    EXPECT_EQ(Names(book.globals), c.Left) << c.Index << "," << c.Count;
    EXPECT_EQ(book.SheetOfC(), c.SheetOfC) << c.Index << "," << c.Count;
  }
  TFourSheets book;
  // A negative index is an error, unlike an index at the end, which deletes nothing.
  EXPECT_EQ(XlsErrorOf([&] { book.globals.DeleteSheets(-1, 1); }), 34);
  // A workbook with macros keeps its sheets.
  book.globals.Set_HasMacro(true);
  EXPECT_EQ(XlsErrorOf([&] { book.globals.DeleteSheets(0, 1); }), 47);
  EXPECT_EQ(book.globals.Get_SheetCount(), 4);
}

TEST(TWorkbookGlobalsOps, ThePaletteInUseIsTheStandardOneUntilAColourIsSet) {
  TWorkbookGlobals globals;
  const auto standard = TPaletteRecord::CreateStandard();
  // Valid palette indexes are 0 to 55; outside them this getter returns the caller's default
  // instead of raising.
  EXPECT_EQ(globals.GetLongColorPalette(56, -7), -7);
  EXPECT_EQ(globals.GetLongColorPalette(-1, -7), -7);
  EXPECT_EQ(globals.GetLongColorPalette(5, -7), standard->GetColor(5));
  const TUIColor violet = TUIColor::FromArgb(0xFF, 0x80, 0x10, 0xF0);
  EXPECT_FALSE(globals.PaletteContainsColor(violet));
  // The first colour set gives the workbook a palette record of its own. It has to start as a full
  // copy of the standard palette, since the loop below expects the other 55 entries unchanged.
  globals.SetColorPalette(5, violet);
  ASSERT_NE(globals.Formats.Palette, nullptr);
  EXPECT_TRUE(globals.PaletteContainsColor(violet));
  EXPECT_EQ(globals.GetRgbColorPalette(5).ToArgb(), violet.ToArgb());
  for (int32_t i = 0; i < 56; ++i) {
    if (i != 5) {
      EXPECT_EQ(globals.GetLongColorPalette(i, -1), standard->GetColor(i)) << i;
    }
  }
  // Index 56 raises here, whereas the long colour getter answers it with a default.
  EXPECT_EQ(XlsErrorOf([&] { globals.GetRgbColorPalette(56); }), 31);
}
