// BIFF2, BIFF3 and BIFF4 worksheet files: recognised by their first record, their records
// rewritten into a BIFF8 workbook of one sheet, and the corpus's files compared with
// python3-xlrd cell by cell.

#include <gtest/gtest.h>

#include <filesystem>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xls/OldFormatTestStreams.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/Xls2_4RecordLoader.h"

namespace {

using oldtest::Cat;
using oldtest::Rec;
using oldtest::Text8;
using oldtest::Word;

TBytes Zeros(size_t n) { return TBytes(n, 0); }
// In BIFF2 the BOF body is 4 bytes, a version and a type; 0x0010 is the type of a worksheet.
TBytes Bof2() { return Rec(0x0009, Cat({Word(0x0002), Word(0x0010)})); }
TBytes Eof() { return Rec(0x000A, {}); }

// A BIFF2 cell head: row, column and the attribute bytes with a 6-bit XF index.
TBytes Cell2(uint16_t row, uint16_t col, uint8_t xf) {
  // The head is 7 bytes long. The XF index fills the low 6 bits of the first attribute byte, and
  // its highest value, 63, sends the reader to the IXFE record before the cell.
  return Cat({Word(row), Word(col), {xf, 0, 0}});
}

std::vector<TRecordPtr<TxBaseRecord>> ReadAll(const TBytes& file) {
  TWorkbookGlobals globals(nullptr);
  TXls2_4RecordLoader loader(file, nullptr, u"Sheet", globals);
  std::vector<TRecordPtr<TxBaseRecord>> records;
  // The input has one section, but the loader hands out two, globals and then worksheet, each with
  // its own EOF. Reading therefore stops at the second EOF. A damaged file leaves the loop by an
  // exception.
  for (int eofs = 0; eofs < 2;) {
    records.push_back(loader.NextRecord());
    if (records.back()->Id == 0x000A) ++eofs;
  }
  return records;
}

// The records of the worksheet section (between its BOF and EOF).
std::vector<const TxBaseRecord*> SheetRecords(const std::vector<TRecordPtr<TxBaseRecord>>& all) {
  // The result holds plain pointers into the list passed in, so that list must outlive it. This is
  // why the tests keep the result of ReadAll in a variable.
  std::vector<const TxBaseRecord*> out;
  int bofs = 0;
  for (const auto& r : all) {
    if (r->Id == 0x0809) {
      ++bofs;
      continue;
    }
    // The second BOF opens the worksheet. Its BOF and EOF are both left out, so an empty result
    // means a sheet without records.
    if (bofs == 2 && r->Id != 0x000A) out.push_back(r.get());
  }
  return out;
}

// The result -1 means that nothing was thrown. Only the adapter's exception is turned into a code;
// another kind passes through and fails the test.
int32_t XlsCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(Xls2_4RecordLoader, RecognisesWorksheetFilesByTheirFirstRecord) {
  struct TCase {
    const char* what;
    TBytes file;
    bool accepted;
    int32_t version;
  };
  // For BIFF2 to BIFF4 the version follows from the record id, for 0x0809 it comes from the body.
  // The body length decides the 0x0809 cases: 6 bytes are accepted, 2 + 2 + 12 = 16 are not. The
  // last row has 4 + 2 = 6 bytes in all.
  const TCase cases[] = {
      {"BIFF2", Cat({Bof2(), Eof()}), true, 2},
      {"BIFF3", Cat({Rec(0x0209, Cat({Word(0), Word(0x10), Word(0)})), Eof()}), true, 3},
      {"BIFF4", Cat({Rec(0x0409, Cat({Word(0), Word(0x10), Word(0)})), Eof()}), true, 4},
      {"0x0809 with a 6-byte body",
       Cat({Rec(0x0809, Cat({Word(0x0600), Word(0x10), Word(0)})), Eof()}), true, 0x0600},
      {"a 16-byte BIFF8 BOF", Cat({Rec(0x0809, Cat({Word(0x0600), Word(0x10), Zeros(12)})), Eof()}),
       false, 0},
      {"a chart BOF", Cat({Rec(0x0409, Cat({Word(0), Word(0x20), Word(0)})), Eof()}), false, 0},
      {"not a BOF", Cat({Rec(0x0208, Zeros(4)), Eof()}), false, 0},
      {"shorter than 8 bytes", Rec(0x0009, Zeros(2)), false, 0},
  };
  for (const TCase& c : cases) {
    int32_t version = 0;
    EXPECT_EQ(TXls2_4RecordLoader::CheckHeader(c.file, &version), c.accepted) << c.what;
    // The version is compared only for accepted files; for the others the test expects nothing of
    // it.
    if (!c.accepted) continue;
    EXPECT_EQ(version, c.version) << c.what;
  }
}

TEST(Xls2_4RecordLoader, Biff2FormatsCountFromTwo) {
  // One XF makes three: a style XF, a plain cell XF and the full one; cells count from 2.
  const TBytes xf = Rec(0x0043, {0x00, 0x00, 0x02 | 0x40, 0x02 | 0x08});
  // The three cells cover the ways to an XF: index 0 directly, 63 by way of the IXFE before it,
  // and an INTEGER with a value. The font has height 200 and option bit 1, which is bold.
  const TBytes file =
      Cat({Bof2(), Rec(0x0031, Cat({Word(200), Word(1), {5}, Text8("Arial")})), xf,
           Rec(0x0001, Cell2(0, 0, 0)), Rec(0x0044, Word(20)), Rec(0x0001, Cell2(1, 0, 63)),
           Rec(0x0002, Cat({Cell2(2, 0, 0), Word(1000)})), Eof()});
  const auto all = ReadAll(file);
  std::vector<TBytes> xfs;
  for (const auto& r : all)
    if (r->Id == 0x00E0) xfs.push_back(r->Data);
  ASSERT_EQ(xfs.size(), 3u);
  EXPECT_EQ(oldtest::U16(xfs[0], 4) & 0x0004, 0x0004) << "a style XF first";
  // The upper 12 bits hold the parent XF, and 0x0FFF says that a style has none.
  EXPECT_EQ(oldtest::U16(xfs[0], 4) >> 4, 0x0FFF);
  EXPECT_EQ(oldtest::U16(xfs[1], 2), 0) << "the plain cell XF has no number format";
  EXPECT_EQ(oldtest::U16(xfs[2], 2), 2) << "the full cell XF keeps it";
  EXPECT_EQ(oldtest::U16(xfs[2], 4), 0x0001) << "locked";
  EXPECT_EQ(xfs[2][6] & 0x07, 2) << "centred";
  EXPECT_EQ((oldtest::U16(xfs[2], 12) >> 3) & 0x07, 1) << "a thin left border";

  const auto sheet = SheetRecords(all);
  ASSERT_EQ(sheet.size(), 3u);
  EXPECT_EQ(sheet[0]->Id, 0x0201);
  // Two XFs are put in front of the file's own, so index 0 becomes 2 and the 20 from the IXFE
  // becomes 22.
  EXPECT_EQ(oldtest::U16(sheet[0]->Data, 4), 2);
  EXPECT_EQ(oldtest::U16(sheet[1]->Data, 4), 22) << "XF 63 after IXFE 20";
  EXPECT_EQ(sheet[2]->Id, 0x027E) << "an INTEGER becomes an RK cell";
  // The RK value starts behind row, column and XF, 6 bytes in, and is put together from its low
  // and high words.
  EXPECT_EQ(oldtest::RkValue(oldtest::U16(sheet[2]->Data, 6) |
                             (static_cast<uint32_t>(oldtest::U16(sheet[2]->Data, 8)) << 16)),
            1000.0);
  // The font: bold from its options, name widened.
  const TxBaseRecord* font = nullptr;
  for (const auto& r : all)
    if (r->Id == 0x0031) font = r.get();
  ASSERT_NE(font, nullptr);
  // BIFF8 stores a weight in place of the bold bit, and 700 is the weight of bold.
  EXPECT_EQ(oldtest::U16(font->Data, 6), 700);
  EXPECT_EQ(oldtest::Biff8Text(font->Data, 14, 1), u"Arial");
}

TEST(Xls2_4RecordLoader, TextsFollowTheCodePage) {
  // The byte 0x80 is used because it stands for a different character in each of the code pages
  // tested, so a wrong choice shows at once.
  const TBytes label = Rec(0x0004, Cat({Cell2(0, 0, 0), {1}, {0x80}}));
  struct TCase {
    const char* what;
    TBytes codePage;
    char16_t expected;
  };
  const TCase cases[] = {
      {"no CODEPAGE: Windows-1252", {}, u'\u20AC'},
      {"CODEPAGE 32769 is Windows-1252", Rec(0x0042, Word(32769)), u'\u20AC'},
      {"CODEPAGE 32768 is Mac Roman", Rec(0x0042, Word(32768)), u'\u00C4'},
      {"CODEPAGE 1251", Rec(0x0042, Word(1251)), u'\u0402'},
  };
  for (const TCase& c : cases) {
    // An empty codePage adds no bytes, so the first case really has no CODEPAGE record. In the
    // others it comes before the label it applies to.
    const auto all = ReadAll(Cat({Bof2(), c.codePage, label, Eof()}));
    const auto sheet = SheetRecords(all);
    // A single record also proves that CODEPAGE is not passed on into the worksheet section.
    ASSERT_EQ(sheet.size(), 1u) << c.what;
    EXPECT_EQ(sheet[0]->Id, 0x0204) << c.what;
    EXPECT_EQ(oldtest::Biff8Text(sheet[0]->Data, 6, 2), UString(1, c.expected)) << c.what;
  }
}

TEST(Xls2_4RecordLoader, FormulasAndNamesGetBiff8Tokens) {
  // =A1+1 in BIFF2: value, recalculation byte, a one-byte length, tokens with one-byte functions.
  const TBytes formula2 = Rec(0x0006, Cat({Cell2(1, 0, 0),
                                           oldtest::Double(2),
                                           {0},
                                           {8, 0x44, 0x00, 0xC0, 0x00, 0x1E, 0x01, 0x00},
                                           {0x03}}));
  // The head gives a name length of 10 and a formula length of 7: one area token, two row words
  // and two column bytes, for rows 0 to 1 and columns 0 to 1.
  const TBytes name2 =
      Rec(0x0018,
          Cat({{0, 0, 0, 10, 7}, Text8("Print_Area"), {0x25, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01}}));
  const auto all = ReadAll(Cat({Bof2(), name2, formula2, Eof()}));
  const auto sheet = SheetRecords(all);
  ASSERT_EQ(sheet.size(), 1u);
  // The relative flags 0xC0 move from the row word to the column word, and the column grows from
  // one byte to two. The reference takes 5 bytes where it took 4, so the token length goes from 8
  // to 9. XF 0 becomes 2, as for other BIFF2 cells.
  EXPECT_EQ(sheet[0]->Data, Cat({Word(1),
                                 Word(0),
                                 Word(2),
                                 oldtest::Double(2),
                                 {0, 0},
                                 Zeros(4),
                                 Word(9),
                                 {0x44, 0x00, 0x00, 0x00, 0xC0, 0x1E, 0x01, 0x00, 0x03}}));
  const TxBaseRecord* name = nullptr;
  for (const auto& r : all)
    if (r->Id == 0x0018) name = r.get();
  ASSERT_NE(name, nullptr);
  // Print_Area became its built-in code, local to the sheet.
  EXPECT_EQ(oldtest::U16(name->Data, 0), 0x0020);
  // The ten letters shrink to one character, the built-in code.
  EXPECT_EQ(name->Data[3], 1);
  // The sheet number counts from 1 here, since 0 means a name for the whole workbook.
  EXPECT_EQ(oldtest::U16(name->Data, 8), 1);
  // The text follows a 14-byte head and one option byte, which puts the code at 15.
  EXPECT_EQ(name->Data[15], 0x06);
}

TEST(Xls2_4RecordLoader, DamagedFilesFailWithTheEngineMessages) {
  struct TCase {
    const char* what;
    TBytes file;
    int32_t code;
  };
  // A body cut short gives 13 (64 bytes announced, 2 present), but a header cut short gives 4, the
  // same as a missing EOF. The label claims 9 characters and has 2. The formula's reference token
  // needs three more bytes and its length leaves one.
  const TCase cases[] = {
      {"encrypted", Cat({Bof2(), Rec(0x002F, Zeros(4)), Eof()}), 54},
      {"label longer than its record",
       Cat({Bof2(), Rec(0x0004, Cat({Cell2(0, 0, 0), {9}, Text8("ab")})), Eof()}), 14},
      {"record cut by the end of the file", Cat({Bof2(), {0x04, 0x00, 0x40, 0x00, 1, 2}}), 13},
      {"file ends without its EOF", Cat({Bof2(), Rec(0x0001, Cell2(0, 0, 0))}), 4},
      {"record header cut by the end of the file", Cat({Bof2(), {0x01, 0x00, 0x07}}), 4},
      {"formula token cut short",
       Cat({Bof2(), Rec(0x0006, Cat({Cell2(0, 0, 0), oldtest::Double(0), {0}, {2, 0x44, 0x00}})),
            Eof()}),
       10},
  };
  for (const TCase& c : cases) EXPECT_EQ(XlsCodeOf([&] { ReadAll(c.file); }), c.code) << c.what;
  // ReadAll covers both creating the loader and reading from it, so the code is caught whichever
  // of the two refuses the file.
  EXPECT_EQ(XlsCodeOf([&] { ReadAll(Cat({Rec(0x0208, Zeros(4)), Eof()})); }), 4) << "not BIFF2-4";
}

const char* const kOldFiles[] = {
    "sheetjs__biff2_CRLFX5_2.XLS",
    "sheetjs__biff4_CRLFX5_4.XLS",
    "xlrd__biff4_no_format_no_window2.xls",
};

TEST(Xls2_4RecordLoaderCorpus, EveryOldWorksheetLoadsAsOneSheet) {
  QUORVEX_REQUIRE_CORPUS();
  for (const char* name : kOldFiles) {
    SCOPED_TRACE(name);
    const auto path = testing_paths::CorpusDir() / "workbooks" / name;
    if (!std::filesystem::exists(path)) continue;
    const TBytes file = rtl::ReadFileBytes(path);
    ASSERT_TRUE(TXls2_4RecordLoader::CheckHeader(file));
    TWorkbook workbook;
    try {
      LoadBiff2_4Workbook(file, workbook, u"Data");
    } catch (const EVivuZedException& e) {
      // The failure is recorded and the loop goes on, so one refused file does not hide the state
      // of the others.
      ADD_FAILURE() << "refused: " << e.what();
      continue;
    }
    ASSERT_EQ(workbook.Get_Sheets().Get_Count(), 1);
    // The old formats have no directory of sheets, so the loader must supply the one BOUNDSHEET
    // itself.
    EXPECT_EQ(workbook.Get_Globals().BoundSheets.Get_Count(), 1);
  }
}

TEST(Xls2_4RecordLoaderCorpus, CellsAgreeWithXlrd) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed: cross-check skipped";
  for (const char* name : kOldFiles) {
    SCOPED_TRACE(name);
    const auto path = testing_paths::CorpusDir() / "workbooks" / name;
    if (!std::filesystem::exists(path)) continue;
    const TBytes file = rtl::ReadFileBytes(path);
    TWorkbookGlobals globals(nullptr);
    // The loader is read directly, without building a workbook, so the comparison with xlrd tests
    // the rewritten records alone.
    TXls2_4RecordLoader loader(file, nullptr, u"Data", globals);
    const std::string ours = oldtest::CellLines(loader);
    const std::string theirs =
        testing_paths::RunPython(python, oldtest::kXlrdCellsScript, {path.string()});
    // Two empty outputs would count as equal, so the test first makes sure that there are cells to
    // compare.
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
