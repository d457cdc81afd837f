// The workbook: a whole BIFF8 stream loads into the globals and the sheets and is written back
// with every BOUNDSHEET pointing at its sheet's BOF.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "rtl/Streams.h"
#include "tests/support/TemplateFiles.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"

namespace {

using template_files::kEntries;

// Where the globals section ends (after its EOF).
size_t GlobalsEnd(const TBytes& stream) {
  // Each record is a 4-byte header and then h.Size bytes of body. A BOF with a 16-byte body
  // followed directly by an EOF gives 20 + 4 = 24. Without an EOF the walk stops when fewer than 4
  // bytes are left.
  size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const TRecordHeader h = TRecordHeader::Read(stream, pos);
    // The step comes before the EOF test, so the result lies behind the EOF record and a cut made
    // there keeps it.
    pos += 4 + h.Size;
    if (h.Id == BiffId::kEof) break;
  }
  return pos;
}

// Nothing is caught here: an engine exception reaches the caller, and the corpus tests rely on
// that to sort out files the model cannot take.
void Load(TWorkbook& workbook, const TBytes& stream) {
  template_files::LoadWorkbook(stream, workbook);
}

TEST(Workbook, TemplatesLoadAndSaveWithEachSheetOffsetAtItsBof) {
  for (int g = 0; g < 6; ++g) {
    SCOPED_TRACE(rtl::ToUtf8(kEntries[g]));
    const TBytes stream =
        template_files::Stream(template_files::Templates().at(kEntries[g]), u"Workbook");
    TWorkbook workbook;
    Load(workbook, stream);
    ASSERT_EQ(workbook.Get_Sheets().Get_Count(), 1);
    EXPECT_EQ(workbook.Get_ActiveSheet(), 0);
    TWorkbookGlobals& globals = workbook.Get_Globals();
    // The reloaded workbook below gets the same value, so this field cannot make the two saves
    // differ.
    globals.RecalcVersion = 1;
    TSaveData saveData = globals.CreateSaveData();
    workbook.FixBoundSheetsOffset(nullptr, false);
    // The sum stands for the whole stream only because the workbook has exactly one sheet, as
    // asserted above.
    const int64_t size = globals.TotalSize(nullptr, false) +
                         workbook.Get_Sheets().Get_Item(0)->TotalSize(nullptr, false);
    const TBytes saved =
        SaveChecked(size, [&](IDataStream& s) { workbook.SaveToStream(s, saveData); });
    const int64_t offset = globals.BoundSheets.Get_BoundSheets().Get_Item(0)->GetOffset();
    // The two reads below touch bytes offset to offset + 7, so this bound keeps both inside the
    // saved stream.
    ASSERT_LT(offset + 8, static_cast<int64_t>(saved.size()));
    EXPECT_EQ(BitOps::GetWord(saved, offset), BiffId::kBof);
    // The offset skips the 4-byte record header and the 2-byte version, which leads to the type
    // field of the BOF.
    EXPECT_EQ(BitOps::GetWord(saved, offset + 6), 0x0010);  // a worksheet
    // What we wrote loads again and is written back byte for byte.
    TWorkbook again;
    Load(again, saved);
    ASSERT_EQ(again.Get_Sheets().Get_Count(), 1);
    again.Get_Globals().RecalcVersion = 1;
    TSaveData againData = again.Get_Globals().CreateSaveData();
    TTestDataStream out;
    again.SaveToStream(out, againData);
    // The first save is compared with the save of its own reload, not with the template, whose
    // bytes may be laid out differently.
    EXPECT_EQ(out.Bytes, saved);
  }
}

// The BOUNDSHEET list and the sheet list must match before offsets can be given out. Here the
// globals still name one sheet while no sheet was loaded, and fixing the offsets must raise error
// 4.
TEST(Workbook, FewerSheetsThanBoundSheetsCannotBeSaved) {
  const TBytes stream =
      template_files::Stream(template_files::Templates().at(kEntries[0]), u"Workbook");
  // The stream cut after the globals: the load ends with the stream, one sheet short.
  const size_t pos = GlobalsEnd(stream);
  TWorkbook workbook;
  Load(workbook, TBytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(pos)));
  EXPECT_EQ(workbook.Get_Sheets().Get_Count(), 0);
  EXPECT_EQ(XlsErrorOf([&] { workbook.FixBoundSheetsOffset(nullptr, false); }), 4);
}

// The first template with worksheets of these names (copies of its one sheet).
void LoadWithSheets(TWorkbook& workbook, const std::vector<UString>& names) {
  // The template brings one sheet, so names needs at least one entry. With an empty list neither
  // loop runs and the single sheet keeps its own name.
  Load(workbook, template_files::Stream(template_files::Templates().at(kEntries[0]), u"Workbook"));
  TBoundSheetList& directory = workbook.Get_Globals().BoundSheets;
  // Counting starts at 1 because the first sheet is already there: three names add two copies.
  for (size_t i = 1; i < names.size(); ++i) {
    // Each directory entry is added together with its sheet. If the two lists had different
    // lengths, saving could not pair a BOUNDSHEET with a BOF.
    directory.InsertSheet(directory.Get_Count(), 0, u"Sheet");
    workbook.Get_Sheets().Add(workbook.Get_Sheets().Get_Item(0)->Clone(nullptr));
  }
  // Renaming waits until all entries exist, and it replaces the placeholder name given to the
  // added ones.
  for (size_t i = 0; i < names.size(); ++i)
    directory.Get_BoundSheets().SetSheetName(static_cast<int32_t>(i), names[i]);
}

TEST(Workbook, ActiveSheetIsTheOnlySelectedOne) {
  TWorkbook workbook;
  LoadWithSheets(workbook, {u"A", u"B", u"C"});
  // A first tab other than 0 is set beforehand, so that the 0 expected below proves that
  // Set_ActiveSheet resets it.
  workbook.Get_Globals().Window1[0]->Set_FirstSheetVisible(2);
  workbook.Set_ActiveSheet(1);
  EXPECT_EQ(workbook.Get_ActiveSheet(), 1);
  EXPECT_EQ(workbook.Get_Globals().Window1[0]->Get_FirstSheetVisible(), 0);
  // The comparison i == 1 is true once, so the loop checks both that sheet 1 is selected and that
  // sheets 0 and 2 are not.
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(TWorkbook::GetSheetSelected(*workbook.Get_Sheets().Get_Item(i)), i == 1) << i;
}

TEST(Workbook, SavingNeedsAVisibleSelectedSheet) {
  using V = TXlsSheetVisible;
  // Error is the expected error code, with -1 for success. FirstTabAfter is compared only on
  // success, so its value in the two failing rows has no effect.
  struct TCase {
    const char* What;
    std::vector<V> States;
    int32_t Active, FirstTab;
    int32_t Error, FirstTabAfter;
  } cases[] = {
      {"all visible", {V::Visible, V::Visible, V::Visible}, 0, 1, -1, 1},
      {"every sheet hidden", {V::Hidden, V::VeryHidden, V::Hidden}, 5, 0, 42, 0},
      {"the selected sheet hidden", {V::Hidden, V::Visible, V::Visible}, 0, 0, 41, 0},
      {"first tab on a hidden sheet", {V::Visible, V::Hidden, V::Visible}, 2, 1, -1, 0},
      {"first tab past the sheets", {V::Hidden, V::Visible, V::Visible}, 1, 7, -1, 1},
  };
  // Traced through the rows: first tab 1 stays when sheet 1 is visible. When sheet 1 is hidden it
  // goes to 0, the first visible sheet, and not on to 2. Tab 7 of three sheets goes to 1 because
  // sheet 0 is hidden. With every sheet hidden the result is 42, even though the active index 5 is
  // out of range too.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TWorkbook workbook;
    LoadWithSheets(workbook, {u"A", u"B", u"C"});
    // This must come before the first tab is set below, because Set_ActiveSheet puts the first tab
    // back to 0 and would wipe out the value of the case.
    workbook.Set_ActiveSheet(c.Active);
    for (int32_t i = 0; i < 3; ++i)
      workbook.Get_Globals().BoundSheets.Get_BoundSheets().SetSheetVisible(
          i, c.States[static_cast<size_t>(i)]);
    TWindow1Record& window = *workbook.Get_Globals().Window1[0];
    window.Set_FirstSheetVisible(c.FirstTab);
    EXPECT_EQ(XlsErrorOf([&] { workbook.FixSheetVisible(); }), c.Error);
    // After an error the first tab is left unchecked; the test promises nothing about it.
    if (c.Error < 0) {
      EXPECT_EQ(window.Get_FirstSheetVisible(), c.FirstTabAfter);
    }
  }
}

TEST(Workbook, MacroWorkbooksGiveEverySheetAUniqueCodeName) {
  // An empty string in Given means that the test assigns no code name, so FixCodeNames has to
  // derive one from the sheet name. The three lists run in parallel, one entry for each sheet.
  struct TCase {
    std::vector<UString> Sheets, Given, Expected;
  } cases[] = {
      {{u"Report1", u"Data"}, {u"", u""}, {u"Report1", u"Data"}},
      {{u"Report1", u"report1"}, {u"", u""}, {u"Report1", u"report2"}},
      {{u"Sheet", u"Sheet09", u"Tab"},
       {u"SHEET", u"", u"sheet09"},
       {u"SHEET", u"Sheet10", u"sheet09"}},
      {{u"Total"}, {u""}, {u"Total1"}},  // the workbook's own code name is Total
  };
  // Names are compared without regard to case. "report1" clashes with "Report1" and counts up to
  // "report2". "Sheet09" clashes with the "sheet09" given to the sheet after it and becomes
  // "Sheet10", so given names count before any name is derived. "Total" has no number to count up
  // and gets a 1.
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Sheets[0]));
    TWorkbook workbook;
    LoadWithSheets(workbook, c.Sheets);
    // FixCodeNames names sheets only in a workbook with macros; the plain workbook at the end of
    // this test shows the other side.
    workbook.Get_Globals().Set_HasMacro(true);
    // Only the one-sheet case gets a code name for the workbook itself. It is written in capitals,
    // so the clash with "Total" also depends on ignoring case.
    if (c.Sheets.size() == 1) workbook.Get_Globals().Set_CodeName(u"TOTAL");
    for (size_t i = 0; i < c.Given.size(); ++i)
      if (!c.Given[i].empty())
        TWorkbook::SetSheetCodeName(*workbook.Get_Sheets().Get_Item(static_cast<int32_t>(i)),
                                    c.Given[i]);
    workbook.FixCodeNames();
    for (size_t i = 0; i < c.Expected.size(); ++i)
      EXPECT_EQ(
          TWorkbook::GetSheetCodeName(*workbook.Get_Sheets().Get_Item(static_cast<int32_t>(i))),
          c.Expected[i]);
  }
  // Without macros nothing is named.
  TWorkbook plain;
  LoadWithSheets(plain, {u"Data"});
  plain.FixCodeNames();
  EXPECT_EQ(TWorkbook::GetSheetCodeName(*plain.Get_Sheets().Get_Item(0)), u"");
}

// The ids and data of the records of a stream up to the end of its first section.
std::vector<std::pair<uint16_t, TBytes>> GlobalsRecords(const TBytes& stream) {
  // The walk works for any section that starts at the front of the bytes, so the tests below also
  // use it for sheets by passing the stream from a sheet's BOF onward. The stream must hold whole
  // records.
  std::vector<std::pair<uint16_t, TBytes>> records;
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const TRecordHeader h = TRecordHeader::Read(stream, pos);
    records.emplace_back(h.Id,
                         TBytes(stream.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                stream.begin() + static_cast<std::ptrdiff_t>(pos + 4 + h.Size)));
    pos += 4 + h.Size;
    // The EOF is already in the list when the loop ends. The first EOF counts whatever it closes,
    // so a sheet with an embedded chart would be listed only up to the end of that chart.
    if (h.Id == BiffId::kEof) break;
  }
  return records;
}

TEST(Workbook, OptionsRangeSavesAndNewSheets) {
  TWorkbook workbook;
  LoadWithSheets(workbook, {u"A", u"B"});
  // Both options are set on the loaded workbook and then looked for in the saved bytes, one among
  // the globals and one in a sheet section.
  workbook.Set_R1C1(true);
  workbook.Set_IsXltTemplate(true);
  EXPECT_TRUE(workbook.Get_R1C1());
  workbook.Get_Globals().RecalcVersion = 1;
  TSaveData saveData = workbook.Get_Globals().CreateSaveData();
  TTestDataStream whole;
  workbook.SaveToStream(whole, saveData);
  const auto globals = GlobalsRecords(whole.Bytes);
  EXPECT_TRUE(std::any_of(globals.begin(), globals.end(), [](const auto& r) {
    return r.first == 0x0060;
  })) << "TEMPLATE written";
  const int64_t second =
      workbook.Get_Globals().BoundSheets.Get_BoundSheets().Get_Item(1)->GetOffset();
  // Cutting at the BOF of the second sheet starts the walk on a record boundary, and the sheet's
  // EOF keeps anything behind it out of the result.
  const auto sheet = GlobalsRecords(TBytes(whole.Bytes.begin() + second, whole.Bytes.end()));
  const auto refMode =
      std::find_if(sheet.begin(), sheet.end(), [](const auto& r) { return r.first == 0x000F; });
  // This has to stop the test, because the next line dereferences the iterator.
  ASSERT_NE(refMode, sheet.end());
  EXPECT_EQ(refMode->second, (TBytes{0, 0})) << "REFMODE 0: R1C1";

  // A range save of the second sheet: one BOUNDSHEET, pointing at that sheet's BOF.
  TTestDataStream range;
  workbook.SaveRangeToStream(range, saveData, 1, TXlsCellRange::Create(0, 0, 9, 9));
  // The offset is read again because the range save has given this entry a new one. The entry is
  // still number 1 in the workbook's directory, although the saved file holds only one sheet.
  const int64_t offset =
      workbook.Get_Globals().BoundSheets.Get_BoundSheets().Get_Item(1)->GetOffset();
  ASSERT_LT(offset + 8, static_cast<int64_t>(range.Bytes.size()));
  EXPECT_EQ(BitOps::GetWord(range.Bytes, offset), BiffId::kBof);
  TWorkbook alone;
  Load(alone, range.Bytes);
  EXPECT_EQ(alone.Get_Sheets().Get_Count(), 1);

  // The argument is the number of sheets wanted in the end, not the number to add: one sheet
  // becomes three, not four.
  alone.AddEmptySheets(3);
  ASSERT_EQ(alone.Get_Sheets().Get_Count(), 3);
  // Index 2 is the last of the added sheets, so this asks about a new sheet and not about the
  // loaded one.
  EXPECT_TRUE(alone.IsWorkSheet(2));
  EXPECT_EQ(alone.SheetType(2), TSheetType::Worksheet);
  int32_t index = -1;
  // The sheet is called "B", so the search ignores case. Its index is 0 because it is the only
  // sheet the range save wrote.
  EXPECT_TRUE(alone.FindSheet(u"b", index));
  EXPECT_EQ(index, 0);
  // Sheet "A" was not part of the range save, so the reloaded workbook must not know it.
  EXPECT_FALSE(alone.FindSheet(u"A", index));
}

TEST(Workbook, SavingDropsUnusedEmptyNamesBeforeTakingSizes) {
  TWorkbook workbook;
  LoadWithSheets(workbook, {u"A", u"B"});
  TNameRecordList& names = workbook.Get_Globals().Names;
  // This name never gets a formula and nothing refers to it, which makes it the one to be dropped.
  names.Add(TNameRecord::CreateTempName(u"Placeholder", -1));
  names.Add(TNameRecord::CreateTempName(u"Kept", 1));
  static const uint8_t kErrorToken[] = {0x1C, 0x2A};  // #REF!
  // Index 1 is "Kept" only because the name list starts out empty. The formula is just an error
  // value, but that is enough for the name not to count as empty.
  names.Get_Item(1)->Set_FormulaData(std::make_unique<TParsedTokenList>(
      TFormulaConvertBiff8ToInternal::ParseRPN(kErrorToken, 0, sizeof kErrorToken)));
  workbook.Get_Globals().RecalcVersion = 1;
  TSaveData saveData = workbook.Get_Globals().CreateSaveData();
  TTestDataStream saved;
  workbook.SaveToStream(saved, saveData);
  // The list in memory is shortened too, not just the output, so "Kept" moves from index 1 to
  // index 0.
  ASSERT_EQ(names.Get_Count(), 1);
  EXPECT_EQ(names.Get_Item(0)->Get_Name(), u"Kept");
  const auto globals = GlobalsRecords(saved.Bytes);
  EXPECT_EQ(std::count_if(globals.begin(), globals.end(),
                          [](const auto& r) { return r.first == BiffId::kName; }),
            1);
  const TBoundSheetRecordList& directory = workbook.Get_Globals().BoundSheets.Get_BoundSheets();
  // If the dropped name still counted in the size of the globals, each offset would be too large
  // by the length of that record and would miss the BOF.
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(BitOps::GetWord(saved.Bytes, directory.Get_Item(i)->GetOffset()), BiffId::kBof) << i;
}

// The rows of the ROW records in the sheet section that starts at `offset` of a stream.
std::vector<int32_t> RowRecordsAt(const TBytes& stream, int64_t offset) {
  // Rows are collected in stream order, so comparing the result with a list also checks the order
  // of the ROW records. The offset must be that of the sheet's BOF, since the walk needs a record
  // boundary to start from.
  std::vector<int32_t> rows;
  for (const auto& record : GlobalsRecords(TBytes(stream.begin() + offset, stream.end())))
    if (record.first == 0x0208) rows.push_back(BitOps::GetWord(record.second, 0));
  return rows;
}

TEST(Workbook, SavingDropsRowRecordsThatCarryNothing) {
  // The whole save and the range save must drop the same rows, so the same sheet is built afresh
  // for each.
  for (const bool range : {false, true}) {
    SCOPED_TRACE(range ? "range save" : "whole save");
    TWorkbook workbook;
    LoadWithSheets(workbook, {u"A", u"B"});
    TCellList& cells = *workbook.Get_Sheets().Get_Item(1)->Cells;
    cells.AddRow(4);            // a row left behind with nothing of its own
    // Row 6 gets no AddRow call of its own, yet it is expected in the saved file.
    cells.SetRowOptions(6, 2);  // an outline level is something
    cells.AddRow(9);
    cells.RowRecord(9)->Set_Height(600);  // and so is a height of its own
    cells.AddRow(12);                     // the last row: the sheet ends before it
    workbook.Get_Globals().RecalcVersion = 1;
    TSaveData saveData = workbook.Get_Globals().CreateSaveData();
    TTestDataStream saved;
    // The range reaches down to row 20 and so covers all four rows. Rows 4 and 12 are therefore
    // missing because they are empty, not because they lie outside the range.
    if (range)
      workbook.SaveRangeToStream(saved, saveData, 1, TXlsCellRange::Create(0, 0, 20, 5));
    else
      workbook.SaveToStream(saved, saveData);
    const int64_t offset =
        workbook.Get_Globals().BoundSheets.Get_BoundSheets().Get_Item(1)->GetOffset();
    // With a wrong offset the walk below would read arbitrary bytes as record headers, so the test
    // stops here.
    ASSERT_EQ(BitOps::GetWord(saved.Bytes, offset), BiffId::kBof);
    EXPECT_EQ(RowRecordsAt(saved.Bytes, offset), (std::vector<int32_t>{6, 9}));
  }
}

TEST(SheetList, IdentitiesAndDeletion) {
  TWorkbook workbook;
  LoadWithSheets(workbook, {u"A", u"B", u"C"});
  TSheetList& sheets = workbook.Get_Sheets();
  // The identity of sheet "B" is kept here to follow the sheet while positions change around it.
  const TSheetGuid second = sheets.Get_Item(1)->Get_Guid();
  EXPECT_EQ(sheets.FindSheetID(second), 1);
  EXPECT_EQ(sheets.FindSheetID(NewSheetGuid()), -1);
  sheets.DeleteSheets(2, 2);  // the last sheet, and nothing past the end
  EXPECT_EQ(sheets.Get_Count(), 2);
  // The copy goes in front and pushes "B" from 1 to 2. That "B" is found at 2 and not at 0 shows
  // that the copy has an identity of its own.
  sheets.Insert(0, sheets.Get_Item(1)->Clone(nullptr));
  EXPECT_EQ(sheets.FindSheetID(second), 2);
  // With three sheets, 3 would be the position at the end, so 4 is out of range. The 0 expected
  // here is a real error code; no error would be -1.
  EXPECT_EQ(XlsErrorOf([&] { sheets.Insert(4, nullptr); }), 0);
}

}  // namespace

namespace {

// The corpus workbooks: each one either loads, saves with its BOUNDSHEETs at its sheets' BOFs and
// saves again unchanged after a reload, or fails with one of the engine's errors.
TEST(WorkbookCorpus, EveryBiff8WorkbookRoundTripsOrFailsWithTheEnginesMessage) {
  QUORVEX_REQUIRE_CORPUS();
  const auto folder = testing_paths::CorpusDir() / "workbooks";
  int saved = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    // The comparison is case-sensitive, so files ending in ".XLS" are passed over.
    if (item.path().extension() != ".xls") continue;
    SCOPED_TRACE(item.path().filename().string());
    TBytes stream;
    // Opening the file has its own try block, so that a broken container is skipped and not taken
    // for a workbook the model refused.
    try {
      rtl::TMemoryStream file(rtl::ReadFileBytes(item.path()));
      TOle2File ole(file, true);
      if (ole.NotXls() || !ole.SelectStream(u"Workbook", true)) continue;
      stream = ole.ReadAll();
    } catch (const EVivuZedException&) {
      continue;  // not a compound file we can open: the file layer's business
    }
    // The version is the first word of the BOF body, behind its 4-byte header. The size test comes
    // first so that the read stays inside the stream.
    if (stream.size() < 8 || BitOps::GetWord(stream, 4) != 0x0600) continue;  // BIFF8 only
    try {
      TWorkbook workbook;
      Load(workbook, stream);
      workbook.Get_Globals().RecalcVersion = 1;
      TSaveData saveData = workbook.Get_Globals().CreateSaveData();
      TTestDataStream first;
      workbook.SaveToStream(first, saveData);
      const TBoundSheetRecordList& sheets = workbook.Get_Globals().BoundSheets.Get_BoundSheets();
      for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
        const int64_t offset = sheets.Get_Item(i)->GetOffset();
        // An ASSERT leaves the whole test, so the files after this one are not looked at. It
        // guards the read on the next line.
        ASSERT_LT(offset + 4, first.Get_Position());
        EXPECT_EQ(BitOps::GetWord(first.Bytes, offset), BiffId::kBof) << "sheet " << i;
      }
      TWorkbook again;
      Load(again, first.Bytes);
      again.Get_Globals().RecalcVersion = 1;
      TSaveData againData = again.Get_Globals().CreateSaveData();
      TTestDataStream second;
      again.SaveToStream(second, againData);
      EXPECT_EQ(second.Bytes, first.Bytes);
      // A refused workbook jumps to the handler and is not counted, so the total covers only files
      // that went through both saves.
      ++saved;
    } catch (const EVivuZedException& e) {
      // A file the model cannot take fails with a message of the engine.
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
  // Refusals are accepted one by one, so without this check the test would pass even if every
  // workbook were refused.
  EXPECT_GT(saved, 0);
}

// What the independent readers see of a workbook file: its sheets (name, size, cells with a
// value), its defined names (text, scope, token bytes) and the size of its Workbook stream.
const char* kSavedFileReport = R"PY(
import sys, xlrd, olefile
def report(path):
    b = xlrd.open_workbook(path)
    lines = []
    for s in b.sheets():
        filled = sum(1 for r in range(s.nrows) for c in range(s.ncols)
                     if s.cell_type(r, c) not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK))
        lines.append('SHEET %s %d %d %d' % (s.name.encode('utf-8').hex(), s.nrows, s.ncols, filled))
    for n in b.name_obj_list:
        lines.append('NAME %s %d %s' % (n.name.encode('utf-8').hex(), n.scope, n.raw_formula.hex()))
    return lines
for line in open(sys.argv[1], encoding='utf-8'):
    original, saved, size = line.rstrip('\n').split('\t')
    try:
        theirs = report(original)
    except Exception:
        theirs = None  # the reader refuses the original: what we wrote must still open
    try:
        ours = report(saved)
        ole = olefile.OleFileIO(saved)
        written = ole.get_size('Workbook')
        ole.close()
    except Exception as e:
        print('DIFF', original, 'saved file refused:', e)
        continue
    if theirs is not None and ours != theirs:
        print('DIFF', original, [l for l in ours if l not in theirs], [l for l in theirs if l not in ours])
    if written != max(int(size), 4096):  # a new stream is padded to the mini-stream cutoff
        print('DIFF', original, 'Workbook stream of', written, 'bytes, we wrote', size)
    print('CHECKED', original)
)PY";

// Every corpus BIFF8 workbook the model loads is saved into a copy of its compound file; the
// independent readers open what we wrote (each BOUNDSHEET must point at its sheet's BOF) and
// find the sheets, names and stream size of the original.
TEST(WorkbookCorpus, SavedCompoundFilesReadLikeTheirOriginals) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("xlrd, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd or python3-olefile is not installed";
  const auto folder = testing_paths::CorpusDir() / "workbooks";
  // The process id in the folder name keeps test runs that happen at the same time out of each
  // other's files.
  const auto out =
      std::filesystem::temp_directory_path() / ("quorvex_saved_" + std::to_string(::getpid()));
  std::filesystem::create_directories(out);
  std::string list;
  int saved = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.path().extension() != ".xls") continue;
    SCOPED_TRACE(item.path().filename().string());
    try {
      rtl::TMemoryStream file(rtl::ReadFileBytes(item.path()));
      TOle2File ole(file, true);
      if (ole.NotXls() || !ole.SelectStream(u"Workbook", true)) continue;
      const TBytes stream = ole.ReadAll();
      if (stream.size() < 8 || BitOps::GetWord(stream, 4) != 0x0600) continue;  // BIFF8 only
      TWorkbook workbook;
      Load(workbook, stream);
      workbook.Get_Globals().RecalcVersion = 1;
      TSaveData saveData = workbook.Get_Globals().CreateSaveData();
      // Reading the stream has moved the position in the file, and the second TOle2File opens the
      // same bytes from the start.
      file.Seek(0);
      TOle2File target(file);
      rtl::TMemoryStream written;
      // The container is rewritten into a second memory stream with the "Workbook" stream
      // replaced, so what the readers open is a complete compound file.
      target.PrepareForWrite(written, u"Workbook");
      workbook.SaveToStream(target, saveData);
      // The position is taken before FinishStream, so it is the number of bytes the model wrote.
      // The script expects the larger of this and 4096: 3000 bytes show up as 4096, 5000 as 5000.
      const int64_t size = target.Get_Position();
      target.FinishStream();
      const auto path = out / item.path().filename();
      rtl::WriteFileAtomically(path, written.Bytes(), false);
      // The script splits each line at its tabs into original, copy and size, so the order of the
      // fields must match there.
      list += item.path().string() + "\t" + path.string() + "\t" + std::to_string(size) + "\n";
      ++saved;
    } catch (const EVivuZedException&) {
      // Files the model cannot take are the round-trip test's business.
    }
  }
  // The list shares the folder with the copies; they all end in ".xls", so the name cannot clash.
  const auto listPath = out / "files.txt";
  rtl::WriteFileAtomically(listPath, std::vector<uint8_t>(list.begin(), list.end()), false);
  const std::string report =
      testing_paths::RunPython(python, kSavedFileReport, {listPath.string()});
  // The folder can go now because the report holds all that the checks below need, and a failed
  // check then leaves no files behind.
  std::filesystem::remove_all(out);
  EXPECT_EQ(report.find("DIFF"), std::string::npos) << report;
  EXPECT_GT(saved, 0);
  // These two checks name files that must not drop out of the comparison unnoticed, as a refused
  // workbook is skipped without a word. The CHECKED line is printed only once the copy has been
  // opened.
  EXPECT_NE(report.find("defined_names_unicode"), std::string::npos)
      << "the workbook with Unicode names was not compared";
  EXPECT_NE(report.find("CHECKED " + (folder / "sheetjs__phpexcel_bad_cfb_dir.xls").string()),
            std::string::npos)
      << "the copy of a damaged compound file was not opened";
}

}  // namespace
