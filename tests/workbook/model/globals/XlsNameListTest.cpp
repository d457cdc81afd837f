/*
 * Checks the list of defined names: lookup by text and sheet without regard to case, adding,
 * replacing, deleting and clearing, and the cache of positions behind the lookups. A name belongs
 * to one sheet or, with sheet -1, to the whole workbook, and the same text may occur once for each
 * of them. A deletion leaves the cached positions stale until the next lookup renumbers them. Code
 * that changes a name's sheet directly must tell the cache afterwards.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/globals/XlsNameList.h"

namespace {

// Builds a name without a formula and with no option flags; sheet is zero-based, or -1 for a
// global name.
TRecordPtr<TNameRecord> Name(UStringView text, int32_t sheet, UStringView comment = u"") {
  return TRecordPtr<TNameRecord>(new TNameRecord(BiffId::kName, nullptr, 0, UString(text), u"",
                                                 sheet, u"", u"", u"", u"", UString(comment)));
}

TEST(NameRecordList, LookupByTextAndSheet) {
  TNameRecordList names;
  names.Add(Name(u"Total", 0));
  names.Add(Name(u"TOTAL", -1));
  names.Add(Name(u"Ärger", 1));
  EXPECT_EQ(names.Get_Count(), 2 + 1);
  // GetNamedRangeIndex counts sheets from 1, whereas GetNamePos counts from 0, so sheet 1 here
  // finds the name filed under 0. The last argument allows falling back to a global name: sheet 2
  // then gives position 1, otherwise -1.
  EXPECT_EQ(names.GetNamedRangeIndex(u"total", 1, true), 0);
  EXPECT_EQ(names.GetNamedRangeIndex(u"total", 2, true), 1);
  EXPECT_EQ(names.GetNamedRangeIndex(u"total", 2, false), -1);
  EXPECT_EQ(names.GetNamePos(1, u"ÄRGER"), 2) << "full Unicode case rules";
  EXPECT_EQ(names.GetNamePos(-1, u"Ärger"), -1) << "no fall-back to global names";
  EXPECT_TRUE(names.HasName(u"ärger"));
  EXPECT_FALSE(names.HasName(u"Other"));
  // Built-in names: one control character, told apart by code.
  names.Add(Name(UString(1, char16_t{6}), 0));
  names.Add(Name(UString(1, char16_t{7}), 0));
  EXPECT_EQ(names.GetNamePos(0, UString(1, char16_t{7})), 4);
  EXPECT_EQ(names.NameText(1), u"TOTAL");
  EXPECT_EQ(names.NameSheet(0), 0);
}

TEST(NameRecordList, CachedPositionsGoStaleAndAreRenumbered) {
  TNameRecordList names;
  for (UStringView text : {u"A", u"B", u"C"}) names.Add(Name(text, -1));
  EXPECT_TRUE(names.Get_NameCache().IndexesValid);
  names.Set_Item(2, Name(u"D", -1));
  // D takes the place of C at position 2 and nothing else moves, so no renumbering is due.
  EXPECT_TRUE(names.Get_NameCache().IndexesValid) << "replacing the last name";
  names.Delete(0);
  EXPECT_FALSE(names.Get_NameCache().IndexesValid);
  // Deleting A moved D from 2 to 1. The lookup notices the stale cache, renumbers it and leaves it
  // valid again.
  EXPECT_EQ(names.GetNamePos(-1, u"D"), 1);
  EXPECT_TRUE(names.Get_NameCache().IndexesValid);
  EXPECT_EQ(names.GetNamePos(-1, u"A"), -1);
  EXPECT_EQ(names.Get_NameCache().Get_Count(), 2);
  EXPECT_EQ(XlsErrorOf([&] { names.Set_Item(2, Name(u"E", -1)); }), 31);
}

TEST(NameRecordList, AddOnlyWhatIsMissing) {
  TNameRecordList names;
  names.Add(Name(u"Rate", 0));
  auto again = Name(u"RATE", 0);
  int32_t position = -1;
  // The name is passed as an lvalue, and position reports where the equal one already sits.
  EXPECT_FALSE(names.AddNameIfNotExists(again, position));
  EXPECT_EQ(position, 0);
  EXPECT_NE(again, nullptr) << "the caller keeps a name that was not added";
  auto other = Name(u"Rate", 1);
  EXPECT_TRUE(names.AddNameIfNotExists(other, position));
  EXPECT_EQ(position, 1);

  EXPECT_EQ(names.AddAddin(u"MyFunc", false), 2);
  // A second add of the same function, in other case, returns the existing position 2 and adds
  // nothing.
  EXPECT_EQ(names.AddAddin(u"MYFUNC", false), 2);
  EXPECT_EQ(names.Get_Count(), 3);
}

TEST(NameRecordList, CommentsGoToTheFirstNameWithoutOne) {
  TNameRecordList names;
  names.Add(Name(u"Other", -1));
  names.Add(Name(u"Area", 2));
  names.Add(Name(u"AREA", -1));
  const TNameCmtRecord first(u"area", u"first");
  const TNameCmtRecord second(u"Area", u"second");
  const TNameCmtRecord third(u"Area", u"third");
  // The names match in list order, whatever their sheet: the first comment goes to position 1, the
  // second to position 2, and the third finds no match without a comment and is dropped.
  names.AddComment(&first);
  names.AddComment(&second);
  names.AddComment(&third);
  EXPECT_EQ(names.Get_Item(1)->Comment, u"first");
  EXPECT_EQ(names.Get_Item(2)->Comment, u"second");
  EXPECT_EQ(names.Get_Item(0)->Comment, u"");
  names.AddComment(nullptr);
}

TEST(NameRecordList, NamesMadeGlobalGetUniqueTexts) {
  TNameRecordList names;
  names.Add(Name(u"Area", -1));
  names.Add(Name(u"Area", 1));
  names.Add(Name(u"AREA", 2));
  // The sheet must change before the cache is told, because the cache files the name anew from it.
  // Both names clash with the global Area. The second cannot become ref?0_AREA either, which
  // equals ref?0_Area when case is ignored, so it gets number 1.
  for (int32_t i : {1, 2}) {
    TNameRecord* name = names.Get_Item(i);
    name->SheetIndex = -1;
    names.Get_NameCache().AdaptSheetChanged(name);
  }
  EXPECT_EQ(names.Get_Item(1)->Get_Name(), u"ref?0_Area");
  EXPECT_EQ(names.Get_Item(2)->Get_Name(), u"ref?1_AREA");
  EXPECT_EQ(names.GetNamePos(-1, u"ref?1_area"), 2);
}

TEST(NameRecordList, SheetChangesRefileNames) {
  TNameRecordList names;
  names.Add(Name(u"L", 0));
  names.Add(Name(u"G", -1));
  // Two sheets go in before sheet 0, so L moves from sheet 0 to 2, while the -1 of a global name
  // must not be shifted.
  names.ArrangeInsertSheets(0, 2);
  EXPECT_EQ(names.GetNamePos(2, u"L"), 0);
  EXPECT_EQ(names.GetNamePos(0, u"L"), -1);
  EXPECT_EQ(names.GetNamePos(-1, u"G"), 1);
  std::vector<int32_t> seen;
  names.Process(u"l", [&](int32_t position) {
    seen.push_back(position);
    return false;
  });
  EXPECT_EQ(seen, std::vector<int32_t>{0});
}

TEST(NameRecordList, ClearedNameKeepsItsPosition) {
  TNameRecordList names;
  TRecordPtr<TNameRecord> withFormula = TNameRecord::CreateAddin(u"F", true);
  names.Add(std::move(withFormula));
  names.Add(Name(u"After", -1));
  // Clearing drops the formula but not the entry, so positions held elsewhere stay right.
  names.ClearName(0);
  EXPECT_FALSE(names.Get_Item(0)->HasFormulaData());
  EXPECT_EQ(names.GetNamePos(-1, u"F"), 0);
  EXPECT_EQ(XlsErrorOf([&] { names.ClearName(5); }), 31);
}

}  // namespace
