// Defined names following the workbook: added and replaced through the API's rules, deleted only
// when nothing uses them (every later reference renumbered), carried along with deleted and copied
// sheets, and evaluated as the cells they stand for.

#include <gtest/gtest.h>

#include <set>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"

namespace {

// Globals with the sheets Data, Q1 and Q2, and formulas outside the names ("cells") that use
// names, the way a workbook answers for its sheets when names are deleted.
class TBook : public INameUsers {
 public:
  // The sheets get the indexes 0, 1 and 2, which the tests use for the sheet of a name.
  TBook() {
    for (UStringView sheet : {u"Data", u"Q1", u"Q2"}) AddSheet(sheet);
  }

  void AddSheet(UStringView name) {
    Globals.BoundSheets.AddFromFile(
        TRecordPtr<TBoundSheetRecord>(new TBoundSheetRecord(0, 0, name)));
  }
  // Parsing and writing text share these live lists. Tokens hold positions in them, not texts, so
  // a reference that was not renumbered after a deletion would come out as another name.
  TFormulaContext Context() { return TFormulaContext{&Globals.Names, &Globals.References}; }
  std::unique_ptr<TParsedTokenList> Parse(UStringView text, int32_t sheet,
                                          TFormulaType type = TFormulaType::Name) {
    TFormulaConvertTextToInternal parser(Context(), sheet, true, UString(text), type);
    parser.Parse();
    return std::make_unique<TParsedTokenList>(parser.GetTokens());
  }
  UString Text(const TParsedTokenList& tokens) {
    return TFormulaConvertInternalToText::AsString(tokens, Context(), false, -1, -1);
  }
  /// Appends a name; an empty formula text gives a name without formula.
  TNameRecord* Add(UStringView text, int32_t sheet, UStringView formula = u"",
                   int32_t options = 0) {
    Globals.Names.Add(TRecordPtr<TNameRecord>(
        new TNameRecord(BiffId::kName, formula.empty() ? nullptr : Parse(formula, sheet), options,
                        UString(text), u"", sheet, u"", u"", u"", u"", u"")));
    // The list owns the name; the pointer is only borrowed and must not be used once the name is
    // deleted.
    return Globals.Names.Get_Item(Globals.Names.Get_Count() - 1);
  }
  void AddCellFormula(UStringView formula) {
    Cells.push_back(std::move(*Parse(formula, 0, TFormulaType::Cell)));
  }
  std::vector<UString> NameTexts() {
    std::vector<UString> texts;
    for (int32_t i = 0; i < Globals.Names.Get_Count(); ++i)
      texts.push_back(Globals.Names.Get_Item(i)->Get_Name());
    return texts;
  }

  // The first walk runs before Update is set and finds out which names are in use. Setting Update
  // afterwards makes the next walk with the same object rewrite the references instead.
  std::unique_ptr<TDeletedRanges> FindUnreferencedRanges(int32_t sheetIndex,
                                                         int32_t count) override {
    auto deleted = std::make_unique<TDeletedRanges>(Globals.Names.Get_Count(), &Globals.References,
                                                    &Globals.Names);
    UpdateDeletedRanges(sheetIndex, count, *deleted);
    deleted->Update = true;
    return deleted;
  }
  // Serves both walks. The cells must be visited as well as the names: otherwise a name used only
  // by a cell would count as unused, and the cell's references would keep their old positions.
  void UpdateDeletedRanges(int32_t sheetIndex, int32_t count,
                           TDeletedRanges& deletedRanges) override {
    Globals.Names.UpdateDeletedRanges(sheetIndex, count, deletedRanges);
    for (TParsedTokenList& cell : Cells)
      TTokenManipulator::UpdateDeletedRanges(cell, deletedRanges);
  }

  TWorkbookGlobals Globals;
  std::vector<TParsedTokenList> Cells;
};

TEST(DeletedRanges, OffsetsCountTheDeletionsBeforeEachName) {
  // Offset(i) is how far a reference to name i moves down; it counts the marked names up to and
  // including i. With 1 and 3 marked, name 2 moves by 1 and name 4 by 2. They are marked in
  // descending order to show that the order does not matter.
  TDeletedRanges deleted(5, nullptr, nullptr);
  EXPECT_FALSE(deleted.Get_NeedsUpdate());
  deleted.AddNameForDelete(3);
  deleted.AddNameForDelete(1);
  const int32_t expected[] = {0, 1, 1, 2, 2};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(deleted.Offset(i), expected[i]) << "name " << i;
  EXPECT_TRUE(deleted.Get_NeedsUpdate());
  deleted.Reference(2);
  deleted.Reference(7);  // outside: ignored
  EXPECT_TRUE(deleted.Referenced(2));
  EXPECT_FALSE(deleted.Referenced(7));

  TDeletedRanges none(0, nullptr, nullptr);
  EXPECT_FALSE(none.Get_NeedsUpdate());
  TDeletedRanges lastOnly(3, nullptr, nullptr);
  lastOnly.AddNameForDelete(2);
  EXPECT_TRUE(lastOnly.Get_NeedsUpdate()) << "no other name moves, yet one is gone";
}

TEST(NameDeletion, UnusedNamesGoAndEveryReferenceFollows) {
  TBook book;
  book.Add(u"Temp", -1);                // no formula, unused: cleaned
  book.Add(u"Base", -1, u"Data!$A$1");  // has a formula: kept by cleaning
  book.Add(u"Slot", -1);                // no formula, used by a cell: kept
  book.Add(u"Twice", -1, u"Base*2");    // uses Base
  book.Add(u"Spare", 1);                // no formula, unused: cleaned
  book.AddCellFormula(u"Slot+Twice");
  // Temp at 0 and Spare at 4 go, so Base moves from 1 to 0, Slot from 2 to 1 and Twice from 3 to
  // 2. The tokens in the cell and in Twice's own formula have to follow.
  book.Globals.Names.CleanUnusedNames(book);
  EXPECT_EQ(book.NameTexts(), (std::vector<UString>{u"Base", u"Slot", u"Twice"}));
  EXPECT_EQ(book.Text(book.Cells[0]), u"Slot+Twice") << "references renumbered";
  EXPECT_EQ(book.Text(book.Globals.Names.Get_Item(2)->Get_FormulaData()), u"Base*2");
  EXPECT_EQ(book.Globals.Names.GetNamePos(-1, u"twice"), 2);

  // Base is used by Twice: it stays where it is, without formula.
  book.Globals.Names.DeleteName(0, book);
  ASSERT_EQ(book.Globals.Names.Get_Count(), 3);
  EXPECT_EQ(book.Globals.Names.Get_Item(0)->Get_Name(), u"Base");
  EXPECT_FALSE(book.Globals.Names.Get_Item(0)->HasFormulaData());
  // A name nothing uses goes, and the cell's later reference moves down.
  book.Cells.clear();
  // The old cell formula used Slot; with it gone, Slot at position 1 has no user left and can be
  // deleted. Twice then moves from 2 to 1.
  book.AddCellFormula(u"Twice");
  book.Globals.Names.DeleteName(1, book);
  EXPECT_EQ(book.NameTexts(), (std::vector<UString>{u"Base", u"Twice"}));
  EXPECT_EQ(book.Text(book.Cells[0]), u"Twice");
  EXPECT_EQ(XlsErrorOf([&] { book.Globals.Names.DeleteName(2, book); }), 31);
}

// Built-in names and the names of macro and add-in functions stand for themselves: cleaning keeps
// them without a formula and unused, as the file held them.
TEST(NameDeletion, CleaningKeepsBuiltInAndFunctionNamesWithoutFormula) {
  TBook book;
  const UString database(1, TBuiltInNames::Database);
  book.Add(u"Temp", -1);
  book.Add(database, 0, u"", TNameOptions::BuiltIn);
  book.Add(u"Macro", -1, u"", TNameOptions::Func | TNameOptions::Proc);
  book.Add(u"Command", -1, u"", TNameOptions::Proc);
  book.Add(u"Spare", 1);
  // What protects a name here is its option flags, and Proc alone is enough. Temp and Spare have
  // no flags, no formula and no user, so they go.
  book.Globals.Names.CleanUnusedNames(book);
  EXPECT_EQ(book.NameTexts(), (std::vector<UString>{database, u"Macro", u"Command"}));
}

TEST(NameDeletion, NamesOfDeletedSheetsGoOrBecomeGlobal) {
  TBook book;
  book.AddSheet(u"Q3");
  book.Add(u"Area", -1, u"Data!$A$1");
  book.Add(u"Area", 1, u"Q1!$A$1");  // used by a cell: outlives its sheet
  book.Add(u"Area", 2, u"Q2!$A$1");  // likewise
  book.Add(u"Scratch", 1, u"Q1!$B$1");
  book.Add(u"Later", 3, u"Q3!$C$3");
  book.Add(u"Last", -1, u"Q3!$A$1");
  book.AddCellFormula(u"SUM(Q1!Area,Q2!Area,Last)");
  // Deletes Q1 and Q2, so Q3 moves from sheet 3 to 1. Scratch goes, as nothing uses it, which
  // moves Later from position 4 to 3 and Last from 5 to 4. The two local Area names stay for the
  // cell's sake and turn global, under new texts because a global Area exists.
  book.Globals.Names.DeleteSheets(1, 2, book);

  std::vector<UString> texts = book.NameTexts();
  // Compared as a set, so the order of the names is left to the checks below.
  EXPECT_EQ(std::set<UString>(texts.begin(), texts.end()),
            (std::set<UString>{u"Area", u"ref?0_Area", u"ref?1_Area", u"Later", u"Last"}));
  TNameRecordList& names = book.Globals.Names;
  EXPECT_EQ(names.GetNamePos(-1, u"Scratch"), -1);
  // Sheet 1 is now the former Q3, so a Scratch left behind would appear as one of that sheet's
  // names.
  EXPECT_EQ(names.GetNamePos(1, u"Scratch"), -1);
  EXPECT_GE(names.GetNamePos(-1, u"ref?0_Area"), 0);
  EXPECT_GE(names.GetNamePos(-1, u"ref?1_Area"), 0);
  EXPECT_EQ(names.GetNamePos(1, u"Later"), 3) << "a later sheet's name moves down";
  // The cell still calls the same names, now at new positions.
  const int32_t last = names.GetNamePos(-1, u"Last");
  EXPECT_EQ(last, 4);
  int32_t seen = 0;
  for (int32_t i = 0; i < book.Cells[0].Get_Count(); ++i) {
    const TBaseParsedToken& token = book.Cells[0][i];
    // Name tokens come in several operand classes, so the id is reduced to its base before it is
    // compared.
    if (ptg::BaseId(token.Ptg) != ptg::Name) continue;
    // NameIndex counts from 1 while the list counts from 0.
    EXPECT_LT(token.NameIndex - 1, names.Get_Count());
    EXPECT_TRUE(names.Get_Item(token.NameIndex - 1)->Get_Name() != u"Scratch");
    ++seen;
  }
  EXPECT_EQ(seen, 3);
  // In postfix order the function comes last and its final argument just before it, so the token
  // second from the end is Last: position 4, stored as 5.
  EXPECT_EQ(book.Cells[0][book.Cells[0].Get_Count() - 2].NameIndex, last + 1);
}

TEST(NameList, AddAndReplaceFollowTheApiRules) {
  TBook book;
  book.Add(u"Rate", 0, u"Data!$B$2");
  book.Add(u"Top", -1, u"Data!$A$1");
  TNameRecordList& names = book.Globals.Names;
  // Makes a name without a formula, so that a formula missing after a replacement shows the new
  // record is in place.
  auto make = [](UStringView text, int32_t sheet, int32_t flags = 0) {
    return TRecordPtr<TNameRecord>(new TNameRecord(BiffId::kName, nullptr, flags, UString(text),
                                                   u"", sheet, u"", u"", u"", u"", u""));
  };
  // A name of an existing text and sheet replaces it in place, valid text or not.
  EXPECT_EQ(names.AddName(make(u"RATE", 0), false, &book.Globals), 0);
  EXPECT_EQ(names.Get_Count(), 2);
  EXPECT_FALSE(names.Get_Item(0)->HasFormulaData());
  // The sheet is part of what identifies a name: Rate on sheet 1 is a new name, appended at
  // position 2.
  EXPECT_EQ(names.AddName(make(u"Rate", 1), true, &book.Globals), 2);
  // Tables and names share one set of texts. Once Sales is a table, no spelling of it passes
  // below, not even for a name local to a sheet.
  book.Globals.AddTableName(u"Sales");

  // Each call is wrapped so that it runs only inside XlsErrorOf. The codes are 55 for an invalid
  // text, 31 for a position outside the list, 56 for a text and sheet another name has, and 57 for
  // a table's name. All cases work on the same list, so a refused call must leave it as it was.
  struct TCase {
    const char* What;
    std::function<void()> Action;
    int32_t Error;
  } cases[] = {
      {"invalid new text", [&] { names.AddName(make(u"1st", -1), false, &book.Globals); }, 55},
      {"invalid replacement", [&] { names.ReplaceName(1, make(u"1st", -1), false, nullptr); }, 55},
      {"position outside", [&] { names.ReplaceName(3, make(u"New", -1), true, nullptr); }, 31},
      {"text used elsewhere", [&] { names.ReplaceName(1, make(u"rate", 0), true, nullptr); }, 56},
      {"a table's name", [&] { names.AddName(make(u"SALES", -1), true, &book.Globals); }, 57},
      {"a table's name replacing",
       [&] { names.ReplaceName(1, make(u"sales", 1), true, &book.Globals); }, 57},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(XlsErrorOf(c.Action), c.Error) << c.What;
    EXPECT_EQ(names.Get_Count(), 3) << c.What << ": the list is unchanged";
  }
  // A macro name is added whatever its text.
  EXPECT_EQ(names.AddName(make(u"1st", -1, TNameOptions::Proc), false, nullptr), 3);
  // A name may be replaced by one with its own text and sheet; the check for duplicates must leave
  // out the position being replaced.
  names.ReplaceName(1, make(u"Top", -1), true, nullptr);
  EXPECT_EQ(names.GetNamePos(-1, u"top"), 1);

  // A built-in name gets its flag and the workbook drops COUNTRY.
  TxBaseRecord country(0x008C, TBytes{1, 0, 1, 0});
  // The record is loaded only so that there is something to drop when the built-in name is added.
  book.Globals.LoadRecord(country);
  ASSERT_NE(book.Globals.Get_Country(), nullptr);
  const int32_t at =
      names.AddName(make(UString(1, TBuiltInNames::PrintArea), 0), true, &book.Globals);
  EXPECT_TRUE(names.Get_Item(at)->Get_IsBuiltIn());
  EXPECT_EQ(book.Globals.Get_Country(), nullptr);
}

TEST(NameList, CopiedSheetsTakeTheirNamesAlong) {
  TBook book;
  book.AddSheet(u"Copy1");
  book.AddSheet(u"Copy2");
  book.Add(u"Rate", 0, u"Data!$B$2");
  book.Add(UString(1, TBuiltInNames::FilterDatabase), 0, u"Data!$A$1:$C$9");
  book.Add(u"Top", -1, u"Data!$A$1");   // a global name on the copied sheet
  book.Add(u"Other", -1, u"Q1!$A$1");   // a global name elsewhere: not copied
  book.Add(u"Mine", 1, u"Q1!$A$1");     // local to another sheet: not copied
  book.Add(u"Rate", -1, u"Data!$C$3");  // the copies have their own Rate by then
  // Sheets 3 and 4 were inserted as copies of sheet 0 (the directory already holds them).
  TSheetInfo info(-1, 0, 3, &book.Globals, &book.Globals, static_cast<TSheet*>(nullptr), nullptr,
                  false);
  // Sheet 0 is the source, 3 the first copy and 2 the number of copies. The false leaves out the
  // filter range.
  book.Globals.Names.InsertSheets(0, 3, false, info, 2);

  TNameRecordList& names = book.Globals.Names;
  // Rate and Top go to both copies, 2 x 2 = 4 new names behind the six old ones. The global Rate
  // lies on Data too but adds nothing, because each copy already has a local Rate.
  ASSERT_EQ(names.Get_Count(), 6 + 4);
  const int32_t rate3 = names.GetNamePos(3, u"Rate");
  ASSERT_GE(rate3, 6);
  EXPECT_EQ(book.Text(names.Get_Item(rate3)->Get_FormulaData()), u"Copy1!$B$2")
      << "the copy refers to its own sheet";
  // Both Rate names point into Data, so the cell tells which one was copied: $B$2 is the local
  // one, $C$3 would be the global one.
  EXPECT_EQ(book.Text(names.Get_Item(names.GetNamePos(4, u"Rate"))->Get_FormulaData()),
            u"Copy2!$B$2")
      << "the local name, not the global one of the same text";
  EXPECT_GE(names.GetNamePos(3, u"Top"), 6);
  EXPECT_GE(names.GetNamePos(4, u"Top"), 6);
  EXPECT_EQ(names.GetNamePos(3, u"Other"), -1);
  EXPECT_EQ(names.GetNamePos(3, u"Mine"), -1);
  EXPECT_EQ(names.GetNamePos(3, UString(1, TBuiltInNames::FilterDatabase)), -1)
      << "the filter range goes only when asked";
}

TEST(NameRecord, EvaluatesAsTheCellsItStandsFor) {
  TBook book;
  // Rows and columns count from 0, so $B$2:$D$5 gives rows 1 to 4 and columns 1 to 3. A range
  // across several sheets has no single sheet and gives -1 for it, yet keeps its cells. A
  // calculation, a union or a missing formula gives -1 throughout.
  struct TCase {
    const char16_t* Formula;
    int32_t Sheet, FirstRow, FirstCol, LastRow, LastCol;
  } cases[] = {
      {u"Q1!$B$2:$D$5", 1, 1, 1, 4, 3},
      {u"Data!$C$7", 0, 6, 2, 6, 2},
      {u"Data:Q2!$A$1:$A$3", -1, 0, 0, 2, 0},
      {u"1+2", -1, -1, -1, -1, -1},
      {u"(Data!$A$1,Q1!$A$1)", -1, -1, -1, -1, -1},
      {u"", -1, -1, -1, -1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Formula));
    const TNameRecord* name = book.Add(u"N", -1, c.Formula);
    // Left without values on purpose of the call: CalcRC has to set all five, also when the name
    // stands for no cells.
    int32_t sheet, firstRow, firstCol, lastRow, lastCol;
    name->CalcRC(book.Globals, sheet, firstRow, firstCol, lastRow, lastCol);
    EXPECT_EQ((std::vector<int32_t>{sheet, firstRow, firstCol, lastRow, lastCol}),
              (std::vector<int32_t>{c.Sheet, c.FirstRow, c.FirstCol, c.LastRow, c.LastCol}));
    // Must agree with the sheet CalcRC found, including -1 when there is not exactly one.
    EXPECT_EQ(name->RefersToSheet(book.Globals), c.Sheet);
  }
}

TEST(NameRecord, MovedCellsAndUnadjustableTokens) {
  TBook book;
  TNameRecord* name = book.Add(u"Block", -1, u"Q1!$B$2:$C$3");
  TSheetInfo info(1, 1, 1, &book.Globals, &book.Globals, static_cast<TSheet*>(nullptr), nullptr,
                  false);
  // Inserts the whole first row twice above the block, so $B$2:$C$3 moves down by two rows to
  // $B$4:$C$5.
  name->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, TVzConsts::Get_Max_Columns()), 2, 0,
                           info);
  // Q1 could be read as a cell address, so the written text puts the sheet name in quotes even
  // though the parsed text had none.
  EXPECT_EQ(book.Text(name->Get_FormulaData()), u"'Q1'!$B$4:$C$5");
  // The range is given from 0: rows 3 to 4 and columns 1 to 2 are B4:C5, exactly the block. The
  // next two numbers are distances, 0 rows and 3 columns, which lead to E4:F5.
  name->ArrangeMoveRange(TXlsCellRange::Create(3, 1, 4, 2), 0, 3, info);
  EXPECT_EQ(book.Text(name->Get_FormulaData()), u"'Q1'!$E$4:$F$5");
  const TRecordPtr<TNameRecord> copy = name->CopyTo(2, 0, info, 0);
  EXPECT_EQ(copy->SheetIndex, 2);
  EXPECT_EQ(book.Text(copy->Get_FormulaData()), u"'Q1'!$E$4:$F$5") << "absolute parts stay";

  // A token the engine cannot adjust is reported with the name.
  static const uint8_t kUnadjustable[] = {0x18, 0x01, 0, 0, 0, 0};  // label reference
  // Parsing the raw bytes accepts the token; error 9 arises only when an insertion tries to adjust
  // it.
  auto odd = std::make_unique<TParsedTokenList>(
      TFormulaConvertBiff8ToInternal::ParseRPN(kUnadjustable, 0, sizeof kUnadjustable));
  name->Set_FormulaData(std::move(odd));
  EXPECT_EQ(XlsErrorOf(
                [&] { name->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, 255), 1, 0, info); }),
            9);
}

TEST(SheetInfo, CopyGenerationsAndDifferentialFormats) {
  EXPECT_EQ(TCopiedGen(3), TCopiedGen(3));
  // Push opens a nested level whose generation starts again at 0. Equality looks at the level too,
  // so this value differs from a plain generation 0.
  TCopiedGen pushed(3);
  pushed.Push();
  EXPECT_NE(pushed, TCopiedGen(0)) << "same generation, another level";
  EXPECT_EQ(pushed.Generation, 0);

  TWorkbookGlobals source, dest;
  // Makes formats that differ only in their number format, so that number decides whether two are
  // equal.
  auto dxf = [](int32_t numberFormat) {
    TDXFRecord format;
    format.HasNumFmt = true;
    format.NumFmtId = numberFormat;
    return format;
  };
  // The source holds 7 and 8, the destination only 8. Source index 1 is therefore found at 0, and
  // source index 0 is appended at 1. Copying it again finds that entry, so the destination ends
  // with two formats.
  source.Formats.XlsxDxfs = {dxf(7), dxf(8)};
  dest.Formats.XlsxDxfs = {dxf(8)};
  TSheetInfo same(0, 0, 0, &source, &source, static_cast<TSheet*>(nullptr), nullptr, false);
  EXPECT_EQ(same.CopyDXF(-1), -1);
  // Index 5 lies past the two formats and still comes back: with one workbook on both sides
  // nothing is looked up.
  EXPECT_EQ(same.CopyDXF(5), 5) << "within one workbook indexes stay";
  TSheetInfo across(0, 0, 0, &source, &dest, static_cast<TSheet*>(nullptr), nullptr, false);
  EXPECT_EQ(across.CopyDXF(1), 0) << "an equal format is shared";
  EXPECT_EQ(across.CopyDXF(0), 1) << "a new one is appended";
  EXPECT_EQ(across.CopyDXF(0), 1);
  EXPECT_EQ(across.CopyDXF(9), -1) << "no such format in the source";
  EXPECT_EQ(dest.Formats.XlsxDxfs.size(), 2u);

  across.IncCopiedGen();
  // Saved before the push, because the nested level starts with a generation of its own. Popping
  // puts the saved value back, generation 1 at level 0. The counter lives in the source workbook,
  // not in the sheet info.
  const TCopiedGen saved = across.CopiedGen();
  across.PushCopiedGen();
  EXPECT_EQ(source.CopiedGen.Level, 1);
  across.PopCopiedGen(saved);
  EXPECT_EQ(source.CopiedGen, TCopiedGen(1));
}

TEST(References, NamesAsText) {
  TBook book;
  book.Add(u"Rate", 1, u"Q1!$A$1");
  book.Add(UString(1, TBuiltInNames::PrintArea), 0, u"Data!$A$1:$B$2");
  book.Add(u"1st", -1);  // read from a file: not a name a formula could spell
  TReferences& refs = book.Globals.References;
  const TNameRecordList& names = book.Globals.Names;
  // The entry -1 means the workbook's own names, and positions count from 0. A built-in code is
  // spelt out with its _xlnm. prefix, and a text that is no valid name is put in quotes.
  EXPECT_EQ(refs.GetName(-1, 0, names, false), u"Rate");
  EXPECT_EQ(refs.GetName(-1, 1, names, true), u"_xlnm.Print_Area");
  EXPECT_EQ(refs.GetName(-1, 2, names, false), u"'1st'");
  // A name local to a sheet gives that sheet's name; a global one gives an empty text.
  EXPECT_EQ(refs.GetSheetFromName(-1, 0, names), u"Q1");
  EXPECT_EQ(refs.GetSheetFromName(-1, 2, names), u"");

  const int32_t external = refs.AddSheetFromExternalFile(u"C:\\dir\\book.xls", u"Data", u"Data");
  // The external book has its own list of names, and the result is a position in it. The text
  // reads back in capitals.
  const int32_t rate = refs.EnsureExternName(external, u"Rate");
  EXPECT_EQ(refs.GetName(external, rate, names, false), u"RATE");
  EXPECT_EQ(refs.GetSheetFromName(external, rate, names), u"Data");
  // Three ways to miss: past the three local names, past the single external name, and an entry
  // that does not exist.
  EXPECT_EQ(XlsErrorOf([&] { refs.GetName(-1, 3, names, false); }), 31);
  EXPECT_EQ(XlsErrorOf([&] { refs.GetName(external, 1, names, false); }), 31);
  EXPECT_EQ(XlsErrorOf([&] { refs.GetName(external + 1, 0, names, false); }), 31);
}

TEST(References, CopiedFormulasFindTheirSheetsAndBooks) {
  TBook source;
  TReferences& from = source.Globals.References;
  const int32_t q1 = from.AddSheet(3, 1);
  const int32_t data = from.AddSheet(3, 0);
  // An entry may span sheets: this one runs from Q1 to Q2, the next from Data to Q1.
  const int32_t q1q2 = from.AddSheet(3, 1, 2);
  const int32_t dataQ1 = from.AddSheet(3, 0, 1);
  const int32_t external = from.AddSheetFromExternalFile(u"C:\\dir\\book.xls", u"Data", u"Data");
  const int32_t rate = from.EnsureExternName(external, u"Rate");

  TBook dest;  // sheets Data, Q1, Q2 renamed X, Q1, Q2, and a copy of source's Data at 3
  // Without a sheet called Data in the destination, an entry for it can be resolved only through
  // the copy at 3, not by name.
  dest.Globals.BoundSheets.Get_BoundSheets().SetSheetName(0, u"X");
  dest.AddSheet(u"Copy");
  TReferences& to = dest.Globals.References;
  TSheetInfo info(3, 0, 3, &source.Globals, &dest.Globals, static_cast<TSheet*>(nullptr), nullptr,
                  false);
  // Sheet numbers of one workbook mean nothing in the other. The copied sheet leads to its copy
  // and other sheets are found by name. A span needs both ends by name, so Data to Q1 fails
  // although Data alone leads to Copy.
  struct TCase {
    int32_t Entry;
    const char16_t* Prefix;  // the destination entry's sheet text; null: no entry (-1)
  } cases[] = {
      {data, u"Copy!"},  // the copied sheet itself
      {q1, u"'Q1'!"},
      {q1q2, u"'Q1:Q2'!"},
      {dataQ1, nullptr},  // Data is not in the destination
      {external, u"'C:\\dir\\[book.xls]Data'!"},
  };
  for (const TCase& c : cases) {
    const int32_t copied = to.CopySheet(c.Entry, info);
    if (!c.Prefix) {
      EXPECT_EQ(copied, -1) << c.Entry;
      continue;
    }
    ASSERT_GE(copied, 0) << c.Entry;
    EXPECT_EQ(to.GetSheetName(copied, false, false, false), c.Prefix);
    EXPECT_EQ(to.CopySheet(c.Entry, info), copied) << "found, not added, the second time";
  }
  // 0xFFFF and -1 are handed back as they are, not looked up as entries.
  EXPECT_EQ(to.CopySheet(0xFFFF, info), 0xFFFF);
  EXPECT_EQ(to.CopySheet(-1, info), -1);

  // Name indexes count from 1 here, hence the + 1 on the position. The variable goes in as an
  // index into the source book's names and serves afterwards as one into the destination's.
  int32_t nameIndex = rate + 1;
  const int32_t entry = to.CopyExternName(external, nameIndex, info);
  UString name;
  int32_t sheetWord = 0;
  to.GetExternName(entry, nameIndex, name, sheetWord, nullptr);
  EXPECT_EQ(name, u"RATE");
  EXPECT_EQ(to.Get_SupBookCount(), 2) << "the local book and one copy of the external one";
  int32_t missing = 9;
  // The external book has one name, so index 9 finds nothing and the result is -1.
  EXPECT_EQ(to.CopyExternName(external, missing, info), -1);
}

TEST(BuiltInNames, WhichTextsMayNameARange) {
  // A text that reads as a cell is no name. The last cell is XFD1048576, so XFE1 and A1048577, one
  // column and one row beyond, are allowed. R, C and forms such as RC3 are refused as row and
  // column notation, though Rate1 passes. The longest name has 255 characters. A single control
  // character passes only if it is a built-in code: 6 is one, 14 is not.
  struct TCase {
    std::u16string Text;
    bool Valid, BuiltIn;
  } cases[] = {
      {u"Rate", true, false},
      {u"_total.2024", true, false},
      {u"\\Back", true, false},
      {u"Größe", true, false},
      {u"Is?", true, false},
      {u"", false, false},
      {u"1st", false, false},
      {u"two words", false, false},
      {u"a-b", false, false},
      {u"A1", false, false},
      {u"xfd1048576", false, false},
      {u"XFE1", true, false},
      {u"A1048577", true, false},
      {u"ABCD1", true, false},
      {u"R", false, false},
      {u"c", false, false},
      {u"R1C1", false, false},
      {u"r12", false, false},
      {u"RC3", false, false},
      {u"Rate1", true, false},
      {u"?x", false, false},
      {std::u16string(255, u'n'), true, false},
      {std::u16string(256, u'n'), false, false},
      {std::u16string(1, char16_t{6}), true, true},
      {std::u16string(1, char16_t{14}), false, false},
  };
  for (const TCase& c : cases) {
    // Starts as the opposite of the expected value, so the call must write it in every case,
    // refused texts included.
    bool builtIn = !c.BuiltIn;
    EXPECT_EQ(TBuiltInNames::IsValidRangeName(c.Text, builtIn), c.Valid) << rtl::ToUtf8(c.Text);
    EXPECT_EQ(builtIn, c.BuiltIn) << rtl::ToUtf8(c.Text);
  }
}

}  // namespace
