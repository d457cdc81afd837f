/*
 * Checks the record that describes a linked workbook: its own book, an add-in, an external file or
 * an OLE or DDE link. File names pass through an encoding with control characters, which is tested
 * in both directions and through the record's own accessors. External names and cached cells hang
 * on the book and are written right behind it, so the later tests save a book, split the bytes
 * into records and compare their order and content. Reading cached cells depends on call order,
 * since an XCT chooses the sheet for the CRN records after it.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/globals/XlsSupBook.h"

namespace {

// Marks used in encoded paths: 1 opens an encoded name and, once more, introduces a drive letter
// or an @server; 3 separates directories; 4 goes up one directory.
const UString k1(1, char16_t{1});
const UString k3(1, char16_t{3});
const UString k4(1, char16_t{4});

// SUPBOOK data of an external book: count word, then 2-byte-count strings (8-bit).
TBytes ExternalData(const UString& encoded, std::initializer_list<UStringView> sheets) {
  // Only the low byte of the count and of each length is filled in, so sheets and characters per
  // text must stay below 256, and each character must fit into one byte.
  TBytes data = {static_cast<uint8_t>(sheets.size()), 0};
  auto add = [&](UStringView text) {
    data.push_back(static_cast<uint8_t>(text.size()));
    data.push_back(0);
    data.push_back(0);
    for (char16_t c : text) data.push_back(static_cast<uint8_t>(c));
  };
  add(encoded);
  for (UStringView s : sheets) add(s);
  return data;
}

TEST(SupBookRecord, LocalAndAddinBooks) {
  auto local = TSupBookRecord::CreateLocal(3);
  // A sheet count word followed by the mark 01 04. Inserting sheets changes just the count.
  EXPECT_EQ(local->Data, (TBytes{0x03, 0x00, 0x01, 0x04}));
  EXPECT_TRUE(local->Get_IsLocal());
  local->InsertSheets(2);
  EXPECT_EQ(local->Data, (TBytes{0x05, 0x00, 0x01, 0x04}));
  // Five sheets less six would leave -1, so the change is refused.
  EXPECT_EQ(XlsErrorOf([&] { local->InsertSheets(-6); }), 51);
  auto addin = TSupBookRecord::CreateAddin();
  EXPECT_EQ(addin->Data, (TBytes{0x01, 0x00, 0x01, 0x3A}));
  EXPECT_TRUE(addin->Get_IsAddin());
  EXPECT_EQ(addin->BookName(), u"");
  EXPECT_FALSE(addin->NeedsSavingXlsx());
  EXPECT_FALSE(local->NeedsSavingXlsx());
  // An add-in book has no sheets of its own to insert into, so its count word has to stay as it
  // is.
  EXPECT_EQ(XlsErrorOf([&] { addin->InsertSheets(1); }), 4);
  // A local mark in a longer record is no local book.
  TSupBookRecord notLocal(BiffId::kSupBook, TBytes{0x01, 0x00, 0x01, 0x04, 0x00});
  EXPECT_FALSE(notLocal.Get_IsLocal());
  EXPECT_THROW(TSupBookRecord(BiffId::kSupBook, TBytes{1, 0, 1}), EXlsRecordError);
}

TEST(SupBookRecord, FileNamesEncodeAndDecode) {
  struct Case {
    UStringView fileName;
    UString encoded;
  };
  // Only "/" splits a path, so the backslash form is kept whole behind the opening mark. With
  // slashes, "C:/dir/a.xls" loses its colon and the slash after it: opening mark, drive mark,
  // "Cdir", separator, "a.xls". Blank names shrink to a single zero character, and "#REF!" gets no
  // mark at all.
  const Case cases[] = {
      {u"book.xls", k1 + u"book.xls"},
      {u"C:\\dir\\a.xls", k1 + u"C:\\dir\\a.xls"},  // no "/": no directory part
      {u"", UString(1, char16_t{0})},
      {u"   ", UString(1, char16_t{0})},
      {u"#REF!", u"#REF!"},
      {u"//server/share/f.xls", k1 + k1 + u"@server" + k3 + u"share" + k3 + u"f.xls"},
      {u"/home/u/f.xls", k1 + UString(1, char16_t{2}) + u"home" + k3 + u"u" + k3 + u"f.xls"},
      {u"../up/f.xls", k1 + k4 + u"up" + k3 + u"f.xls"},
      {u"C:/dir/a.xls", k1 + k1 + u"Cdir" + k3 + u"a.xls"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TSupBookRecord::EncodeFileName(c.fileName), c.encoded) << rtl::ToUtf8(c.fileName);

  // These inputs come without the opening mark, so a leading 1 is already the drive mark and "C"
  // turns into "C:\". Separators decode to backslashes, an unknown control character such as 5 is
  // dropped, and so is a drive mark with nothing behind it.
  const std::pair<UString, UStringView> decoded[] = {
      {k1 + u"C" + u"dir" + k3 + u"a.xls", u"C:\\dir\\a.xls"},
      {k1 + u"@server" + k3 + u"share" + k3 + u"f.xls", u"\\\\server\\share\\f.xls"},
      {k4 + u"f.xls", u"..\\f.xls"},
      {u"x" + UString(1, char16_t{5}) + u"y", u"xy"},
      {u"end" + k1, u"end"},
  };
  for (const auto& [in, out] : decoded) EXPECT_EQ(TSupBookRecord::DecodeFileName(in), out);

  // An empty sheet name adds no sheet, so the count is 0.
  auto bare = TSupBookRecord::CreateExternalRef(u"book.xls", u"");
  EXPECT_EQ(bare->SheetCount(), 0);
  EXPECT_EQ(bare->BookName(), u"book.xls");
  auto windows = TSupBookRecord::CreateExternalRef(u"C:\\dir\\a.xls", u"");
  EXPECT_EQ(windows->BookName(), u"C:\\dir\\a.xls");
  // Here both marks are present: the book name drops the opening one and decodes the rest as
  // above.
  TSupBookRecord stored(BiffId::kSupBook, ExternalData(k1 + k1 + u"Cdir" + k3 + u"a.xls", {}));
  EXPECT_EQ(stored.BookName(), u"C:\\dir\\a.xls");
  TSupBookRecord self(BiffId::kSupBook, ExternalData(UString(1, char16_t{2}), {}));
  EXPECT_EQ(self.BookName(), u"");
}

TEST(SupBookRecord, SheetsOfAnExternalBook) {
  auto book = TSupBookRecord::CreateExternalRef(u"book.xls", u"Data");
  EXPECT_EQ(book->SheetCount(), 1);
  EXPECT_EQ(book->SheetName(0, nullptr), u"Data");
  EXPECT_EQ(book->SheetName(1, nullptr), u"#REF!");
  EXPECT_EQ(book->SheetName(-1, nullptr), u"#REF!");
  // The lookup ignores case and finds the existing sheet, so nothing is added. The next name is
  // new and goes to index 1, with the slash replaced by an underscore.
  EXPECT_EQ(book->EnsureExternalSheet(u"DATA"), 0);
  EXPECT_EQ(book->EnsureExternalSheet(u"Q/1"), 1);
  EXPECT_EQ(book->SheetName(1, nullptr), u"Q_1");
  // An empty name gives 0xFFFE instead of a sheet index.
  EXPECT_EQ(book->EnsureExternalSheet(u""), 0xFFFE);
  // The new name is one character longer than the old one, so the sheet names stored behind it
  // have to move and still be found.
  book->SetBookName(u"other.xls");
  EXPECT_EQ(book->BookName(), u"other.xls");
  EXPECT_EQ(book->SheetName(1, nullptr), u"Q_1") << "sheets stay behind a new name";
  EXPECT_EQ(XlsErrorOf([&] { book->SetBookName(u""); }), 63);
  EXPECT_EQ(XlsErrorOf([&] { book->SetBookName(UString(300, u'a')); }), 62);

  // A sheet count that promises more than the record holds reads as INVALID, never beyond it.
  TBytes lying = ExternalData(k1 + u"b.xls", {u"S"});
  // The count now says five while one name is present. Index 3 is within the count, so the answer
  // is INVALID and not the #REF! of an index outside it.
  lying[0] = 5;
  TSupBookRecord damaged(BiffId::kSupBook, lying);
  EXPECT_EQ(damaged.SheetName(0, nullptr), u"S");
  EXPECT_EQ(damaged.SheetName(3, nullptr), u"INVALID");

  TBoundSheetList sheets;
  sheets.AddFromFile(TRecordPtr<TBoundSheetRecord>(new TBoundSheetRecord(0, int64_t{0}, u"Mine")));
  auto local = TSupBookRecord::CreateLocal(1);
  // A local book stores no sheet names; they come from the sheet list passed in.
  EXPECT_EQ(local->SheetName(0, &sheets), u"Mine");
  EXPECT_EQ(local->SheetName(1, &sheets), u"#REF!");
}

TEST(SupBookRecord, LinksForTheXlsxWriter) {
  auto ole = TSupBookRecord::CreateOleOrDdeLink(u"Excel", u"C:/dir/a.xls");
  // For "Excel" the path becomes a file URL with backslashes, while a DDE topic stays as given.
  // Application and target are joined by character 3.
  EXPECT_EQ(ole->Get_OleOrDdeLink(), u"Excel" + k3 + u"file:///C:\\dir\\a.xls");
  EXPECT_TRUE(ole->NeedsSavingXlsx());
  auto dde = TSupBookRecord::CreateOleOrDdeLink(u"DDEApp", u"topic");
  EXPECT_EQ(dde->Get_OleOrDdeLink(), u"DDEApp" + k3 + u"topic");
  auto book = TSupBookRecord::CreateExternalRef(u"book.xls", u"Data");
  EXPECT_EQ(book->Get_OleOrDdeLink(), u"");
}

TEST(SupBookRecord, SavesWithItsNamesAndCopies) {
  auto book = TSupBookRecord::CreateExternalRef(u"b.xls", u"S");
  book->AddExternName(TExternNameRecord::CreateExternName(1, u"RATE"));
  book->AddExternName(TExternNameRecord::CreateAddin(u"MYFUNC"));
  TSaveData saveData = TestSaveData();
  const TBytes written = SaveRecordChecked(*book, saveData);
  // In each name record the sheet number is the second word and the name's length is at offset 6,
  // followed by an option byte and the characters. The closing word counts the formula bytes
  // behind it: none for RATE, two for MYFUNC.
  const TBytes expected =
      Concat({RecordImage(0x01AE, book->Data),
              RecordImage(0x0023, {0, 0, 1, 0, 0, 0, 4, 0, 'R', 'A', 'T', 'E', 0, 0}),
              RecordImage(0x0023, {0, 0, 0, 0, 0, 0, 6, 0, 'M', 'Y', 'F', 'U', 'N', 'C', 2, 0, 0x1C,
                                   0x17})});
  EXPECT_EQ(written, expected);
  // The 12 bytes are the headers of three records, so the size includes the data of both names.
  EXPECT_EQ(book->TotalSizeNoHeaders(), static_cast<int32_t>(written.size()) - 12);
  // The clone has to bring the external names along, or its saved bytes would end after the first
  // record.
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(book.get(), nullptr));
  EXPECT_EQ(SaveRecordChecked(*copy, saveData), expected);

  auto oleName = TExternNameRecord::CreateOleLink(u"obj", true, true, false);
  EXPECT_EQ(oleName->Get_OptionFlags(), 0x8000 | 0x7FE0 | 0x10 | 0x02);
  EXPECT_FALSE(oleName->Get_IsDdeLink());
  auto ddeName = TExternNameRecord::CreateDdeLink(u"item", true, false, true);
  EXPECT_EQ(ddeName->Get_OptionFlags(), 0x7FE0 | 0x08 | 0x04);
  EXPECT_TRUE(ddeName->Get_IsDdeLink());
  EXPECT_EQ(ddeName->Get_Name(), u"item");
  // Six bytes end just before the name's length, so the record cannot be read.
  EXPECT_THROW(TExternNameRecord(BiffId::kExternName, TBytes{0, 0, 0, 0, 0, 0}), EXlsRecordError);
}

TEST(SupBookRecord, CachedExternalCells) {
  auto book = TSupBookRecord::CreateExternalRef(u"b.xls", u"S");
  EXPECT_EQ(book->GetSheet(65531), nullptr);
  EXPECT_EQ(book->GetSheet(-1), nullptr);
  // The cache for a sheet is made on first request, even at index 3 of a book with one sheet.
  // Later requests return the same object.
  TExternalSheetData* sheet = book->GetSheet(3);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(book->GetSheet(3), sheet);
  EXPECT_EQ(sheet->Get_Count(), 0);
}

// XCT and CRN records as a file holds them: read into the book's cached cells and written
// right behind it (after its names), runs of adjacent cells sharing a CRN.
TEST(SupBookRecord, CachedCellsReadFromAndWrittenAsXctAndCrn) {
  using TKind = TExternalCellValue::TKind;
  auto book = TSupBookRecord::CreateExternalRef(u"b.xls", u"S");
  book->AddExternalSheets({u"T"});
  book->AddExternName(TExternNameRecord::CreateExternName(1, u"RATE"));
  const TBytes number = BitConverter::GetBytes(2.5);
  // A CRN starts with the last column, the first column and the zero-based row, so 1, 0, 4, 0
  // means A5:B5. Then each cell has a type byte and its value: 8 bytes for a number, a counted
  // string for text.
  const TBytes crn1 = Concat({{1, 0, 4, 0},  // columns A:B of row 5
                              {0x01},
                              number,
                              {0x02, 2, 0, 0, 'o', 'k'}});
  // Booleans and errors keep their value in one byte and fill up to 8, the same room as a number.
  const TBytes crn2 = {0, 0, 9, 0, 0x04, 1, 0, 0, 0, 0, 0, 0, 0};   // A10: TRUE
  const TBytes crn3 = {2, 2, 0, 0, 0x10, 42, 0, 0, 0, 0, 0, 0, 0};  // C1 of the other sheet: #N/A
  book->LoadCachedValues(TxBaseRecord(BiffId::kCrn, crn2));         // before any XCT: passed over
  // The first word is the number of CRN records that follow, the second the sheet they belong to:
  // two for sheet 0.
  book->LoadCachedValues(TxBaseRecord(BiffId::kXct, {2, 0, 0, 0}));
  book->LoadCachedValues(TxBaseRecord(BiffId::kCrn, crn1));
  book->LoadCachedValues(TxBaseRecord(BiffId::kCrn, crn2));
  book->LoadCachedValues(TxBaseRecord(BiffId::kXct, {1, 0, 1, 0}));
  book->LoadCachedValues(TxBaseRecord(BiffId::kCrn, crn3));
  // A damaged CRN keeps what it holds whole and passes over the rest.
  book->LoadCachedValues(TxBaseRecord(BiffId::kCrn, {3, 3, 7, 0, 0x01, 1, 2}));

  const TExternalSheetData& first = *book->GetSheet(0);
  ASSERT_EQ(first.Get_Count(), 3);
  EXPECT_EQ(*first.Get(4, 0), (TExternalCellValue{TKind::Number, 2.5, u"", 0}));
  EXPECT_EQ(*first.Get(4, 1), (TExternalCellValue{TKind::Text, 0, u"ok", 0}));
  EXPECT_EQ(*first.Get(9, 0), (TExternalCellValue{TKind::Boolean, 0, u"", 1}));
  EXPECT_EQ(*book->GetSheet(1)->Get(0, 2), (TExternalCellValue{TKind::Error, 0, u"", 42}));
  // The damaged CRN announced a number but held 2 of its 8 bytes, so D8 was not stored and the
  // count stays 1.
  EXPECT_EQ(book->GetSheet(1)->Get_Count(), 1);

  TSaveData saveData = TestSaveData();
  const TBytes written = SaveRecordChecked(*book, saveData);
  const auto records = SplitRecords(written);
  // One book, one name, two XCT and three CRN records. The counts in the XCT records cover just
  // the rows kept, so neither the early nor the damaged CRN shows up.
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0].first, BiffId::kSupBook);
  EXPECT_EQ(records[1].first, BiffId::kExternName);
  EXPECT_EQ(records[2], (std::pair<uint16_t, TBytes>{BiffId::kXct, {2, 0, 0, 0}}));
  EXPECT_EQ(records[3], (std::pair<uint16_t, TBytes>{BiffId::kCrn, crn1}));
  EXPECT_EQ(records[4], (std::pair<uint16_t, TBytes>{BiffId::kCrn, crn2}));
  EXPECT_EQ(records[5], (std::pair<uint16_t, TBytes>{BiffId::kXct, {1, 0, 1, 0}}));
  EXPECT_EQ(records[6], (std::pair<uint16_t, TBytes>{BiffId::kCrn, crn3}));
}

// A book of many sheets outgrows one record: the rest goes into CONTINUE records of at most
// 8,224 bytes, a name cut at a boundary going on behind its option byte, and reads back whole.
TEST(SupBookRecord, BookTablePastOneRecordGoesIntoContinueRecords) {
  auto book = TSupBookRecord::CreateExternalRef(u"C:\\books\\many.xls", u"");
  std::vector<UString> names;
  for (int32_t i = 0; i < 2500; ++i) {
    // Wide names (a Greek letter) and 8-bit ones mixed, of several lengths.
    UString name = (i % 3 == 0 ? u"\u03A3heet " : u"Sheet number ") + rtl::IntToStr(i);
    // Adds 0 to 10 characters, so the names end at changing offsets and the record boundaries fall
    // at different places within them.
    name.append(static_cast<size_t>(i % 11), u'x');
    names.push_back(std::move(name));
  }
  book->AddExternalSheets(names);
  // Data holds the whole table in one piece, and the split into records happens only on saving.
  ASSERT_GT(book->Data.size(), 0x10000u) << "past what one record header can announce";

  TSaveData saveData = TestSaveData();
  const TBytes written = SaveRecordChecked(*book, saveData);
  const auto records = SplitRecords(written);
  ASSERT_GT(records.size(), 8u);
  EXPECT_EQ(records[0].first, BiffId::kSupBook);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_LE(records[i].second.size(), 8224u) << "record " << i;
    if (i > 0) {
      EXPECT_EQ(records[i].first, BiffId::kContinue) << "record " << i;
    }
  }

  std::unique_ptr<TxBaseRecord> chain = RecordFromImage(written);
  // The constructor takes the CONTINUE chain and joins it, so that names cut at a boundary can be
  // read as one.
  TSupBookRecord read(chain->Id, chain->Data, chain->Continue);
  EXPECT_EQ(read.SheetCount(), 2500);
  EXPECT_EQ(read.BookName(), book->BookName());
  for (int32_t i = 0; i < 2500; i += 97)
    EXPECT_EQ(read.SheetName(i, nullptr), names[static_cast<size_t>(i)]) << i;
  // Steps of 97 end at 2425, so the last name, the furthest down the chain, is checked separately.
  EXPECT_EQ(read.SheetName(2499, nullptr), names.back());
  // Saving what was read must cut the table at the same places, byte for byte.
  EXPECT_EQ(SaveRecordChecked(read, saveData), written);
}

}  // namespace
