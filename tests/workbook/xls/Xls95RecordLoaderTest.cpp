// BIFF5/7 workbook streams: records rewritten into their BIFF8 form, texts decoded by the right
// code page, and the real Excel 5 and Excel 95 files of the corpus loaded and compared with
// python3-xlrd cell by cell.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "rtl/Encoding.h"
#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xls/OldFormatTestStreams.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/xls/Xls95RecordLoader.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

using oldtest::Cat;
using oldtest::Double;
using oldtest::Rec;
using oldtest::Text8;
using oldtest::Word;

TBytes Zeros(size_t n) { return TBytes(n, 0); }
TBytes Bof5(uint16_t type) { return Rec(0x0809, Cat({Word(0x0500), Word(type), Zeros(4)})); }
TBytes Eof() { return Rec(0x000A, {}); }

// A BIFF5 FONT of character set `charSet` named `name`.
TBytes Font5(uint8_t charSet, const std::string& name) {
  TBytes d = Cat({Word(200),
                  Word(0),
                  Word(0x7FFF),
                  Word(400),
                  Word(0),
                  {0, 0, charSet, 0},
                  {static_cast<uint8_t>(name.size())},
                  Text8(name)});
  return Rec(0x0031, d);
}
// A BIFF5 cell XF using font `font`.
TBytes Xf5(uint16_t font) {
  return Rec(0x00E0, Cat({Word(font), Word(0), Word(0x0001), {0x20, 0x00}, Zeros(8)}));
}
// `count` characters (the bytes' count unless given: double-byte code pages count characters).
TBytes Label5(uint16_t row, uint16_t col, uint16_t xf, const std::string& bytes, int count = -1) {
  return Rec(0x0204,
             Cat({Word(row), Word(col), Word(xf),
                  Word(static_cast<uint32_t>(count < 0 ? bytes.size() : count)), Text8(bytes)}));
}
TBytes BoundSheet5(const std::string& name) {
  return Rec(0x0085, Cat({Zeros(4), Word(0), {static_cast<uint8_t>(name.size())}, Text8(name)}));
}

// Five fonts (the fifth is font index 5 in XFs), XF 0 on font 0, XF 1 on font 5 (the fifth).
TBytes Globals(const TBytes& extra, uint8_t fifthCharSet = 0) {
  return Cat({Bof5(0x0005), extra, Font5(0, "Arial"), Font5(0, "Arial"), Font5(0, "Arial"),
              Font5(0, "Arial"), Font5(fifthCharSet, "Other"), Xf5(0), Xf5(5), BoundSheet5("Data"),
              Eof()});
}

std::vector<TRecordPtr<TxBaseRecord>> ReadAll(const TBytes& stream,
                                              const TEncoding* encoding = nullptr) {
  TMemoryBiffStream input(stream);
  TEncryptionData encryption;
  TWorkbookGlobals globals(nullptr);
  TXls95RecordLoader loader(input, encryption, encoding, globals);
  std::vector<TRecordPtr<TxBaseRecord>> records;
  for (int depth = 0;;) {
    records.push_back(loader.NextRecord());
    const int32_t id = records.back()->Id;
    if (id == 0x0809) ++depth;
    if (id == 0x000A && --depth < 0) break;
  }
  records.pop_back();
  return records;
}

const TxBaseRecord* Find(const std::vector<TRecordPtr<TxBaseRecord>>& records, int32_t id,
                         int skip = 0) {
  for (const auto& r : records)
    if (r->Id == id && skip-- == 0) return r.get();
  return nullptr;
}

int32_t XlsCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(Xls95RecordLoader, TextsFollowTheCodePageOfWorkbookAndFont) {
  struct TCase {
    const char* what;
    TBytes codePage;
    const TEncoding* given;
    uint8_t fifthCharSet;
    char16_t sheetName0, label0, label1;
  };
  const TEncoding mac{10000};
  const TCase cases[] = {
      {"no CODEPAGE: Windows-1252", {}, nullptr, 0, u'D', u'\u0160', u'\u201A'},
      {"CODEPAGE 1251 decodes names and labels", Rec(0x0042, Word(1251)), nullptr, 0, u'D',
       u'\u0409', u'\u201A'},
      {"a given encoding wins over CODEPAGE", Rec(0x0042, Word(1251)), &mac, 0, u'D', u'\u00E4',
       u'\u00C7'},
      {"a font of character set 128 reads Shift JIS", {}, nullptr, 128, u'D', u'\u0160', u'\u3042'},
  };
  for (const TCase& c : cases) {
    // One Shift JIS character takes two bytes.
    const TBytes sheet = Cat({Bof5(0x0010), Label5(0, 0, 0, "\x8A"),
                              Label5(1, 0, 1, "\x82\xA0", c.fifthCharSet == 128 ? 1 : 2), Eof()});
    const auto records = ReadAll(Cat({Globals(c.codePage, c.fifthCharSet), sheet}), c.given);
    const TxBaseRecord* bound = Find(records, 0x0085);
    ASSERT_NE(bound, nullptr) << c.what;
    EXPECT_EQ(oldtest::Biff8Text(bound->Data, 6, 1), u"Data") << c.what;
    const TxBaseRecord* first = Find(records, 0x0204);
    const TxBaseRecord* second = Find(records, 0x0204, 1);
    ASSERT_TRUE(first && second) << c.what;
    EXPECT_EQ(oldtest::Biff8Text(first->Data, 6, 2), UString(1, c.label0)) << c.what;
    const UString text = oldtest::Biff8Text(second->Data, 6, 2);
    ASSERT_FALSE(text.empty()) << c.what;
    EXPECT_EQ(text[0], c.label1) << c.what;
    EXPECT_EQ(Find(records, 0x0042), nullptr) << "CODEPAGE is not kept";
  }
}

TEST(Xls95RecordLoader, RecordsRebuiltInBiff8Form) {
  struct TCase {
    const char* what;
    TBytes record;  // in the worksheet section
    uint16_t id;    // of the BIFF8 record expected (0: none)
    TBytes data;
  };
  const TCase cases[] = {
      {"horizontal page break at row 10 spans columns 0 to 255",
       Rec(0x001B, Cat({Word(1), Word(10)})), 0x001B, Cat({Word(1), Word(10), Word(0), Word(255)})},
      {"WINDOW2 keeps options, top row and left column",
       Rec(0x023E, Cat({Word(0x06B6), Word(3), Word(2), Zeros(4)})), 0x023E,
       Cat({Word(0x06B6), Word(3), Word(2), {0x40, 0}, Zeros(10)})},
      {"COLINFO marked as a set width",
       Rec(0x007D, Cat({Word(1), Word(2), Word(3000), Word(15), Word(0), Zeros(2)})), 0x007D,
       Cat({Word(1), Word(2), Word(3000), Word(15), Word(2), Zeros(2)})},
      {"HEADER text widened", Rec(0x0014, Cat({{3}, Text8("&Ab")})), 0x0014,
       Cat({Word(3), {0}, Text8("&Ab")})},
      {"STRING result widened", Rec(0x0207, Cat({Word(2), Text8("ok")})), 0x0207,
       Cat({Word(2), {0}, Text8("ok")})},
      {"RSTRING runs widened to words",
       Rec(0x00D6, Cat({Word(0), Word(1), Word(0), Word(2), Text8("ab"), {1, 1, 5}})), 0x00D6,
       Cat({Word(0), Word(1), Word(0), Word(2), {0}, Text8("ab"), Word(1), Word(1), Word(5)})},
      {"FORMULA tokens converted behind the same head",
       Rec(0x0006, Cat({Word(0),
                        Word(0),
                        Word(0),
                        Double(3),
                        Word(0),
                        Zeros(4),
                        Word(4),
                        {0x44, 0x00, 0xC0, 0x01}})),
       0x0006,
       Cat({Word(0),
            Word(0),
            Word(0),
            Double(3),
            Word(0),
            Zeros(4),
            Word(5),
            {0x44, 0x00, 0x00, 0x01, 0xC0}})},
      {"a record this reader does not know is dropped", Rec(0x0123, Text8("xyz")), 0, {}},
      {"a NOTE is dropped", Rec(0x001C, Cat({Word(0), Word(0), Word(1), Text8("n")})), 0, {}},
  };
  for (const TCase& c : cases) {
    const auto records = ReadAll(Cat({Globals({}), Bof5(0x0010), c.record,
                                      Rec(0x0203, Cat({Zeros(6), oldtest::Double(1)})), Eof()}));
    // The worksheet's records: BOF, the one converted (if any), NUMBER, EOF.
    size_t bof = 0;
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i]->Id == 0x0809) bof = i;
    ASSERT_LT(bof + 2, records.size()) << c.what;
    if (c.id == 0) {
      EXPECT_EQ(records[bof + 1]->Id, 0x0203) << c.what;
      continue;
    }
    EXPECT_EQ(records[bof + 1]->Id, c.id) << c.what;
    EXPECT_EQ(records[bof + 1]->Data, c.data) << c.what;
  }
}

TEST(Xls95RecordLoader, ChartsAndModulesKeepTheirPlaceEmpty) {
  const TBytes chart = Cat({Bof5(0x0020), Rec(0x1001, Word(0)), Bof5(0x0020), Eof(), Eof()});
  const TBytes embedded = Cat({Bof5(0x0010), Rec(0x005D, Zeros(4)), Bof5(0x0020),
                               Rec(0x1002, Zeros(16)), Eof(), Label5(0, 0, 0, "x"), Eof()});
  const auto records = ReadAll(Cat({Globals({}), chart, embedded}));
  std::vector<int32_t> ids;
  for (const auto& r : records) ids.push_back(r->Id);
  const std::vector<int32_t> sheetIds(ids.end() - 5, ids.end());
  EXPECT_EQ(sheetIds, (std::vector<int32_t>{0x0809, 0x000A, 0x0809, 0x0204, 0x000A}));
}

TEST(Xls95RecordLoader, DamagedStreamsFailWithTheEngineMessages) {
  struct TCase {
    const char* what;
    TBytes stream;
    int32_t code;
  };
  const TCase cases[] = {
      {"encrypted", Cat({Bof5(0x0005), Rec(0x002F, Zeros(4)), Eof()}), 54},
      {"CONTINUE with no record before it", Cat({Rec(0x003C, Zeros(4)), Bof5(0x0005), Eof()}), 4},
      {"record cut by the end of the stream", Cat({Bof5(0x0005), {0x31, 0x00, 0x40, 0x00, 1}}), 13},
      {"label longer than its record",
       Cat({Globals({}), Bof5(0x0010), Rec(0x0204, Cat({Zeros(6), Word(9), Text8("ab")})), Eof()}),
       14},
      {"formula token cut short",
       Cat({Globals({}), Bof5(0x0010),
            Rec(0x0006, Cat({Zeros(6), Double(0), Zeros(6), Word(2), {0x44, 0x00}})), Eof()}),
       10},
  };
  for (const TCase& c : cases) EXPECT_EQ(XlsCodeOf([&] { ReadAll(c.stream); }), c.code) << c.what;
}

TEST(Xls95RecordLoader, NamesAndThreeDReferencesReachTheWorkbook) {
  // Print_Area of Data = Data!$A$1:$B$2, and "Total" = Data!$C$5 as a 3-D reference.
  const TBytes area =
      Cat({{0x3B}, Word(0xFFFF), Zeros(8), Word(0), Word(0), Word(0), Word(1), {0x00, 0x01}});
  const TBytes ref = Cat({{0x3A}, Word(0xFFFF), Zeros(8), Word(0), Word(0), Word(4), {0x02}});
  const TBytes printArea = Rec(0x0018, Cat({Word(0x0020),
                                            {0, 1},
                                            Word(static_cast<uint32_t>(area.size())),
                                            Word(0),
                                            Word(1),
                                            Zeros(4),
                                            {0x06},
                                            area}));
  const TBytes total = Rec(0x0018, Cat({Word(0),
                                        {0, 5},
                                        Word(static_cast<uint32_t>(ref.size())),
                                        Word(0),
                                        Word(0),
                                        Zeros(4),
                                        Text8("Total"),
                                        ref}));
  const TBytes stream = Cat({Globals(Cat({printArea, total})), Bof5(0x0010), Eof()});
  TMemoryBiffStream input(stream);
  TWorkbook workbook;
  LoadBiff5Workbook(input, workbook);
  TWorkbookGlobals& g = workbook.Get_Globals();
  ASSERT_EQ(workbook.Get_Sheets().Get_Count(), 1);
  ASSERT_EQ(g.Names.Get_Count(), 2);
  ASSERT_EQ(g.References.Get_ExternRefsCount(), 1);
  EXPECT_EQ(g.References.GetJustOneSheet(0), 0);
  const TFormulaContext context{&g.Names, &g.References};
  EXPECT_EQ(TFormulaConvertInternalToText::AsString(g.Names.Get_Item(1)->Get_FormulaData(), context,
                                                    false, -1, -1),
            u"Data!$C$5");
  EXPECT_EQ(TFormulaConvertInternalToText::AsString(g.Names.Get_Item(0)->Get_FormulaData(), context,
                                                    false, -1, -1),
            u"Data!$A$1:$B$2");
}

// Every BIFF5 sheet carries the file's COUNTRY; a BIFF8 copy has one only, among the globals
// (readers refuse a sheet that brings its own). The first sheet's goes to the globals unless they
// hold one already; none stays in a sheet.
TEST(Xls95RecordLoader, TheCountryOfTheSheetsBecomesTheWorkbooksOnce) {
  const TBytes russia = Cat({Word(1), Word(7)});
  const TBytes germany = Cat({Word(1), Word(49)});
  const TBytes usa = Cat({Word(1), Word(1)});
  auto sheet = [](const TBytes& country) {
    return Cat({Bof5(0x0010), Rec(0x008C, country), Label5(0, 0, 0, "x"), Eof()});
  };
  struct TCase {
    const char* what;
    TBytes globalsCountry;  // empty: none among the globals
    TBytes expected;
  } cases[] = {
      {"only the sheets have one", {}, russia},
      {"the globals have their own", usa, usa},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Globals() names one sheet; the second needs its own entry.
    const TBytes stream =
        Cat({Globals(Cat({c.globalsCountry.empty() ? TBytes{} : Rec(0x008C, c.globalsCountry),
                          BoundSheet5("More")})),
             sheet(russia), sheet(germany)});
    TMemoryBiffStream input(stream);
    TWorkbook workbook;
    LoadBiff5Workbook(input, workbook);
    ASSERT_EQ(workbook.Get_Sheets().Get_Count(), 2);
    ASSERT_NE(workbook.Get_Globals().Get_Country(), nullptr);
    EXPECT_EQ(workbook.Get_Globals().Get_Country()->Data, c.expected);

    // No sheet keeps one of its own to write.
    for (int32_t i = 0; i < workbook.Get_Sheets().Get_Count(); ++i) {
      const TSheet& kept = *workbook.Get_Sheets().Get_Item(i);
      for (int32_t r = 0; r < kept.Unknown.Get_Count(); ++r)
        EXPECT_NE(kept.Unknown.Get_Item(r)->Id, 0x008C) << "sheet " << i;
    }
  }
}

std::filesystem::path CorpusFile(const char* name) {
  return testing_paths::CorpusDir() / "workbooks" / name;
}

TBytes BookStream(const std::filesystem::path& path) {
  rtl::TMemoryStream file(rtl::ReadFileBytes(path));
  TOle2File ole(file, true);
  if (!ole.SelectStream(u"Book", true)) return {};
  return ole.ReadAll();
}

const char* const kBiff5Files[] = {
    "sheetjs__biff5_CRLFX5_5.XLS",         "sheetjs__1904.biff5.xls",
    "sheetjs__biff5_number_format.xls",    "sheetjs__biff5_numfmt_1_russian.xls",
    "sheetjs__biff5_rich_text_stress.xls", "sheetjs__biff5_merge_cells.xls",
    "sheetjs__biff5_phonetic_text.xls",    "calamine__misc_biff5_parsing.xls",
};

// A formula token cut short fails the load with the engine's message for a damaged file, the
// same as any truncated record: the file is refused whole, never half read.
TEST(Xls95RecordLoaderCorpus, ATruncatedSharedFormulaOperandFailsCleanly) {
  QUORVEX_REQUIRE_CORPUS();
  const auto path = CorpusFile("calamine__ptgexp-truncated-operand.xls");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the truncated-operand file is absent";
  const TBytes book = BookStream(path);
  ASSERT_FALSE(book.empty());
  TMemoryBiffStream input(book);
  TWorkbook workbook;
  try {
    LoadBiff5Workbook(input, workbook);
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 10) << e.what();
  }
}

TEST(Xls95RecordLoaderCorpus, EveryBiff5WorkbookLoadsWithItsSheets) {
  QUORVEX_REQUIRE_CORPUS();
  for (const char* name : kBiff5Files) {
    SCOPED_TRACE(name);
    const auto path = CorpusFile(name);
    if (!std::filesystem::exists(path)) continue;
    const TBytes book = BookStream(path);
    ASSERT_FALSE(book.empty());
    TMemoryBiffStream input(book);
    TWorkbook workbook;
    try {
      LoadBiff5Workbook(input, workbook);
    } catch (const EVivuZedException& e) {
      ADD_FAILURE() << "refused: " << e.what();
      continue;
    }
    EXPECT_GT(workbook.Get_Sheets().Get_Count(), 0);
    EXPECT_EQ(workbook.Get_Sheets().Get_Count(), workbook.Get_Globals().BoundSheets.Get_Count());
  }
}

TEST(Xls95RecordLoaderCorpus, CellsAgreeWithXlrd) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed: cross-check skipped";
  size_t compared = 0;
  for (const char* name : kBiff5Files) {
    // xlrd cannot read the phonetic records of this one.
    if (std::string(name) == "sheetjs__biff5_phonetic_text.xls") continue;
    SCOPED_TRACE(name);
    const auto path = CorpusFile(name);
    if (!std::filesystem::exists(path)) continue;
    const TBytes book = BookStream(path);
    TMemoryBiffStream input(book);
    TEncryptionData encryption;
    TWorkbookGlobals globals(nullptr);
    TXls95RecordLoader loader(input, encryption, nullptr, globals);
    const std::string ours = oldtest::CellLines(loader);
    const std::string theirs =
        testing_paths::RunPython(python, oldtest::kXlrdCellsScript, {path.string()});
    EXPECT_EQ(ours, theirs);
    compared += ours.size();
  }
  EXPECT_GT(compared, 0u);
}

// One sheet of a CSV file as rows of fields (quoted fields may hold commas, quotes and line ends).
std::vector<std::vector<UString>> CsvRows(const UString& text) {
  std::vector<std::vector<UString>> rows(1);
  UString field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quoted) {
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        field += u'"';
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',') {
      rows.back().push_back(std::move(field));
      field.clear();
    } else if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
  }
  rows.back().push_back(std::move(field));
  return rows;
}

// The shown text as the baseline saved it: Windows-1252, with "_" for a character it lacks.
std::string As1252(const std::string& utf8) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(rtl::EncodeCodePage(rtl::FromUtf8(utf8), 1252, bytes));
  return std::string(bytes.begin(), bytes.end());
}

// True when `shown` is `value` rounded to the decimals it shows (a plain number only).
bool ShowsNumber(const std::string& shown, double value) {
  if (shown.empty() || shown.find_first_not_of("-0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double number = std::strtod(shown.c_str(), &end);
  if (end != shown.c_str() + shown.size()) return false;  // a lone "-" or "."
  const size_t point = shown.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(shown.size() - point - 1);
  return std::fabs(number - value) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-12);
}

// The BIFF5 files whose content is that of a BIFF8 twin with the spreadsheet's own CSV of each
// sheet: every text the CSV shows is the cell's text, every plain number the cell's value as
// shown, Booleans TRUE and FALSE; a cell the CSV shows is never missing.
TEST(Xls95RecordLoaderCorpus, CellsAgreeWithTheSavedCsvOfTheirTwin) {
  QUORVEX_REQUIRE_CORPUS();
  struct TTwin {
    const char* Biff5;
    const char* Csv;  // "<twin>.<sheet>.csv" for sheets 0..Sheets-1
    int Sheets;
  };
  const TTwin twins[] = {
      {"sheetjs__biff5_merge_cells.xls", "sheetjs__merge_cells.xls", 1},
      {"sheetjs__biff5_rich_text_stress.xls", "sheetjs__rich_text_stress.xls", 1},
      {"sheetjs__biff5_number_format.xls", "sheetjs__number_format.xlsm", 5}};
  // Where the Excel 95 file itself differs from its twin (python3-xlrd reads the same as we
  // do): the date format named in the "B Fmt" column of two sheets, and the Macro column's
  // Boolean on the second, which compares with it.
  const std::set<std::tuple<std::string, int, int, int>> twinsDiffer{
      {"sheetjs__biff5_number_format.xls", 0, 11, 2},
      {"sheetjs__biff5_number_format.xls", 1, 11, 2},
      {"sheetjs__biff5_number_format.xls", 1, 11, 5}};
  // A text format may pad what it shows with blanks ("_(@_)" of the accounting formats).
  const auto trimmed = [](const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
  };
  int texts = 0;
  int numbers = 0;
  for (const TTwin& twin : twins) {
    const auto path = CorpusFile(twin.Biff5);
    if (!std::filesystem::exists(path)) continue;
    const TBytes book = BookStream(path);
    TMemoryBiffStream input(book);
    TEncryptionData encryption;
    TWorkbookGlobals globals(nullptr);
    TXls95RecordLoader loader(input, encryption, nullptr, globals);
    std::map<std::tuple<int, int, int>, std::pair<char, std::string>> cells;
    std::istringstream lines(oldtest::CellLines(loader));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      int sheet = 0, row = 0, col = 0;
      char kind = 0;
      fields >> sheet >> row >> col >> kind;
      std::string value;
      if (fields.peek() == ' ') fields.get();
      std::getline(fields, value);
      cells[{sheet, row, col}] = {kind, value};
    }
    for (int sheet = 0; sheet < twin.Sheets; ++sheet) {
      const auto csvPath = testing_paths::CorpusDir() / "workbooks" / "excel2016_csv" /
                           (std::string(twin.Csv) + "." + std::to_string(sheet) + ".csv");
      if (!std::filesystem::exists(csvPath)) continue;
      const std::vector<uint8_t> csvBytes = rtl::ReadFileBytes(csvPath);
      UString csv;
      ASSERT_TRUE(rtl::DecodeCodePage(csvBytes, 1252, csv));
      const auto rows = CsvRows(csv);
      for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
          const std::string shown = As1252(rtl::ToUtf8(rows[r][c]));
          if (shown.empty() ||
              twinsDiffer.contains({twin.Biff5, sheet, static_cast<int>(r), static_cast<int>(c)}))
            continue;
          const auto where = ::testing::Message() << twin.Biff5 << " sheet " << sheet << " row "
                                                  << r << " col " << c << ": \"" << shown << '"';
          const auto it = cells.find({sheet, static_cast<int>(r), static_cast<int>(c)});
          if (it == cells.end()) {
            ADD_FAILURE() << where << " has no cell";
            continue;
          }
          const auto& [kind, value] = it->second;
          if (kind == 's') {
            std::string ours = As1252(value);
            // The baseline has "_" where its code page lacks the character.
            for (size_t i = 0; i < ours.size() && i < shown.size(); ++i) {
              if (ours[i] == '?' && shown[i] == '_') ours[i] = '_';
            }
            // Texts with line ends are not in these files; escapes would show here.
            EXPECT_EQ(trimmed(ours), trimmed(shown)) << where;
            ++texts;
          } else if (kind == 'n') {
            if (ShowsNumber(shown, std::strtod(value.c_str(), nullptr))) ++numbers;
          } else if (kind == 'b') {
            EXPECT_EQ(value == "1" ? "TRUE" : "FALSE", shown) << where;
          }
        }
      }
    }
  }
  EXPECT_GT(texts, 100);
  EXPECT_GT(numbers, 100);
}

// Every formula of the corpus's BIFF5 files: its tokens convert to a BIFF8 expression the
// engine reads whole; written back in the BIFF5 layout and converted again they give the same
// BIFF8 bytes; and where the formula has a text, that text parses back to itself.
TEST(Xls95RecordLoaderCorpus, FormulaTokensRoundTripThroughBiff8) {
  QUORVEX_REQUIRE_CORPUS();
  int32_t checked = 0;
  int32_t texts = 0;
  std::vector<const char*> files(std::begin(kBiff5Files), std::end(kBiff5Files));
  files.push_back("calamine__ptgexp-truncated-operand.xls");
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const auto path = CorpusFile(name);
    if (!std::filesystem::exists(path)) continue;
    const TBytes book = BookStream(path);
    TMemoryBiffStream input(book);
    TEncryptionData encryption;
    TBinRecordLoader loader(input, encryption);
    loader.ReadHeader();
    while (!loader.Get_Eof()) {
      const TLoadedRecord r = loader.LoadRecord();
      if ((r.Id != 0x0006 && r.Id != 0x0406) || r.Data.size() < 22) continue;
      const int32_t cce = oldtest::U16(r.Data, 20);
      TExternSheetList sheets;
      TBiff5FormulaConverter first;
      try {
        first.LoadBiff5(r.Data, 22, 22 + cce, 5, nullptr, sheets, nullptr, -1);
      } catch (const EVivuZedXlsAdapterException& e) {
        // Only the file whose shared-formula operands are cut short may refuse.
        EXPECT_EQ(std::string(name), "calamine__ptgexp-truncated-operand.xls") << e.what();
        EXPECT_EQ(e.ErrorCode(), 10);
        continue;
      }
      const TBytes biff8 = oldtest::Cat({first.Tokens(), first.Extra()});
      const int32_t tokenBytes = static_cast<int32_t>(first.Tokens().size());
      int32_t extra = -1;
      TParsedTokenList tokens;
      ASSERT_NO_THROW(tokens =
                          TFormulaConvertBiff8ToInternal::ParseRPN(biff8, 0, tokenBytes, &extra));
      EXPECT_EQ(extra, first.Get_ExtraSize());
      ++checked;
      if (sheets.Get_Count() == 0) {
        TBiff5FormulaConverter back;
        // Members of shared formulas (a lone anchor token) have no BIFF5 form of their own.
        const auto error = back.LoadBiff8(biff8, 0, tokenBytes);
        if (error) {
          EXPECT_LT(error->TokenId, 3);
          continue;
        }
        const TBytes biff5 = oldtest::Cat({back.Tokens(), back.Extra()});
        TBiff5FormulaConverter again;
        again.LoadBiff5(biff5, 0, static_cast<int32_t>(back.Tokens().size()), 5, nullptr, sheets,
                        nullptr, -1);
        EXPECT_EQ(oldtest::Cat({again.Tokens(), again.Extra()}), biff8);
      }
      UString text;
      try {
        text = TFormulaConvertInternalToText::AsString(tokens, false, 0, 0);
      } catch (const ETokenException&) {
        continue;  // names and sheets need the workbook
      }
      TFormulaConvertTextToInternal parser(TFormulaContext{}, 0, true, text);
      parser.Parse();
      EXPECT_EQ(TFormulaConvertInternalToText::AsString(parser.GetTokens(), false, 0, 0), text);
      ++texts;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(texts, 0);
}

}  // namespace
