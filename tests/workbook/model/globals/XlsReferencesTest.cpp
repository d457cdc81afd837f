#include <gtest/gtest.h>

#include <functional>

#include "rtl/UString.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/CellAddress.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

void AddSheets(TBoundSheetList& sheets, std::initializer_list<UStringView> names) {
  for (UStringView name : names)
    sheets.AddFromFile(TRecordPtr<TBoundSheetRecord>(new TBoundSheetRecord(0, int64_t{0}, name)));
}

TEST(References, EmptyTableWritesNothing) {
  TReferences refs;
  EXPECT_EQ(refs.TotalSize(), 0);
  TSaveData saveData = TestSaveData();
  EXPECT_TRUE(SaveChecked(0, [&](IDataStream& s) { refs.SaveToStream(s, saveData); }).empty());
  EXPECT_EQ(XlsErrorOf([&] { refs.AddExternName(TExternNameRecord::CreateAddin(u"F")); }), 4);
}

TEST(References, EntriesSplitAt1370PerRecordAndReadBack) {
  TReferences many;
  many.AddSupBook(TSupBookRecord::CreateLocal(2000));
  TBytes image = {0x5B, 0x05};  // 1371 entries
  for (int32_t i = 0; i < 1371; ++i) {
    image.insert(image.end(), {0, 0, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                               static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
  }
  // As read: the entries run on into a CONTINUE record.
  TxBaseRecord externSheet(BiffId::kExternSheet, TBytes(image.begin(), image.begin() + 1000));
  externSheet.Continue = std::make_unique<TContinueRecord>(
      BiffId::kContinue, TBytes(image.begin() + 1000, image.end()));
  many.AddExternRef(externSheet);
  ASSERT_EQ(many.Get_ExternRefsCount(), 1371);
  EXPECT_EQ(many.Get_ExternRef(1370).FirstSheet, 1370);
  TSaveData saveData = TestSaveData();
  const TBytes written =
      SaveChecked(many.TotalSize(), [&](IDataStream& s) { many.SaveToStream(s, saveData); });
  const size_t externAt = 8;  // after the 8-byte local SUPBOOK
  EXPECT_EQ(BitOps::GetWord(written, externAt), 0x0017);
  EXPECT_EQ(BitOps::GetWord(written, externAt + 2), 8222);
  const size_t continueAt = externAt + 4 + 8222;
  EXPECT_EQ(BitOps::GetWord(written, continueAt), 0x003C);
  EXPECT_EQ(BitOps::GetWord(written, continueAt + 2), 6);
  EXPECT_EQ(TBytes(written.begin() + externAt + 4, written.begin() + externAt + 4 + 8222),
            TBytes(image.begin(), image.begin() + 8222));

  // A count that claims more than the record holds is an error, not a read past it.
  TxBaseRecord lying(BiffId::kExternSheet, TBytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  TReferences other;
  EXPECT_THROW(other.AddExternRef(lying), EXlsRecordError);
}

TEST(References, LocalEntriesFollowSheetChanges) {
  TBoundSheetList sheets;
  AddSheets(sheets, {u"A", u"B", u"C"});
  TReferences refs;
  refs.SetLocalSheets(&sheets);
  const int32_t e1 = refs.AddSheet(3, 1);
  const int32_t e2 = refs.AddSheet(3, 2);
  EXPECT_EQ(refs.AddSheet(3, 1), e1);
  refs.InsertSheets(1, -1);
  EXPECT_EQ(refs.Get_ExternRef(e1).FirstSheet, 0xFFFF);
  EXPECT_EQ(refs.Get_ExternRef(e1).LastSheet, 0xFFFF);
  EXPECT_EQ(refs.Get_ExternRef(e2).FirstSheet, 1);
  EXPECT_EQ(refs.Get_SupBook(refs.Get_LocalSupBook())->SheetCount(), 2);
  EXPECT_EQ(refs.GetSheetName(e1, false, false, false), u"'#REF!'!");
  EXPECT_EQ(refs.GetJustOneSheet(e2), 1);
  EXPECT_EQ(refs.GetXti(e1).Kind, TXtiInfo::TKind::Invalid);
  EXPECT_EQ(XlsErrorOf([&] { refs.IsLocalSheet(5); }), 31);
}

TEST(References, SheetPrefixes) {
  TBoundSheetList sheets;
  AddSheets(sheets, {u"Data", u"Q1", u"Q 2"});
  TReferences refs;
  refs.SetLocalSheets(&sheets);
  EXPECT_EQ(refs.GetSheetName(refs.AddSheet(3, 0, 1), false, false, false),
            TCellAddress::QuoteSheet(u"Data:Q1") + u"!");
  EXPECT_EQ(refs.GetSheetName(refs.AddSheet(3, 2), false, false, false), u"'Q 2'!");
  const int32_t first = refs.AddSheetFromExternalFile(u"first.xls", u"S", u"S");
  const int32_t external = refs.AddSheetFromExternalFile(u"C:/dir/book.xls", u"Data", u"Data");
  EXPECT_EQ(refs.GetSheetName(external, false, false, false), u"'C:\\dir\\[book.xls]Data'!");
  EXPECT_EQ(refs.GetSheetName(external, false, false, true), u"[2]Data!");
  EXPECT_EQ(refs.GetSheetName(first, false, false, true), u"[1]S!");
  int32_t entry = -1;
  int32_t nameIndex = -1;
  refs.AddAddinExternalName(u"myfunc", entry, nameIndex);
  EXPECT_EQ(refs.GetSheetName(entry, true, false, true), u"!");
  // The add-in name keeps the case it is called with: formula text shows it as written.
  EXPECT_EQ(refs.ExternNameText(entry, nameIndex + 1), u"myfunc");
  int32_t again = -1;
  int32_t againIndex = -1;
  refs.AddAddinExternalName(u"MyFunc", again, againIndex);
  EXPECT_EQ(again, entry);
  EXPECT_EQ(againIndex, nameIndex);
}

TEST(References, ExternalBooksAndNames) {
  TReferences refs;
  int32_t first = -1;
  int32_t last = -1;
  const int32_t book = refs.EnsureSupBook(u"x.xls", u"A", u"B", first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(refs.EnsureSupBook(u"X.XLS", u"b", u"b", first, last), book);
  EXPECT_EQ(first, 1);
  const int32_t entry = refs.AddSheetFromExternalFile(u"x.xls", u"A", u"A");
  EXPECT_EQ(refs.EnsureExternName(entry, u"Rate"), 0);
  EXPECT_EQ(refs.EnsureExternName(entry, u"RATE"), 0);
  UString name;
  int32_t sheetWord = -1;
  UString bookName;
  refs.GetExternName(entry, 1, name, sheetWord, &bookName);
  EXPECT_EQ(name, u"RATE");
  EXPECT_EQ(sheetWord, 1);
  EXPECT_EQ(bookName, u"x.xls");
  EXPECT_EQ(XlsErrorOf([&] { refs.GetExternName(entry, 2, name, sheetWord, nullptr); }), 31);
  EXPECT_EQ(refs.AddSheetFromXlsxFile(false, 7, u"A", u"A"), -1);
  EXPECT_EQ(XlsErrorOf([&] { refs.AddSheetFromXlsxFile(true, 7, u"A", u"A"); }), 4);
  EXPECT_EQ(refs.GetXti(entry).Kind, TXtiInfo::TKind::External);
  EXPECT_EQ(refs.GetXti(entry).Workbook, u"x.xls");
}

// A book keeps its file name with one kind of separator: the same file named with '/' or '\'
// (or in other ASCII case) finds the book made for either form, in formulas' lookups too;
// another drive, folder or file gets a book of its own.
TEST(References, AFileNamedWithEitherSeparatorIsOneBook) {
  struct TCase {
    const char16_t* Made;
    const char16_t* Named;
    bool Same;
  };
  const TCase cases[] = {
      {u"C:\\dir\\x.xls", u"C:/dir/x.xls", true},
      {u"C:/dir/x.xls", u"C:\\dir\\x.xls", true},
      {u"C:/dir/x.xls", u"c:/DIR\\X.xls", true},
      {u"\\\\server\\share\\x.xls", u"//server/share/x.xls", true},
      {u"dir/sub/x.xls", u"dir\\sub\\x.xls", true},
      {u"../x.xls", u"..\\x.xls", true},
      {u"C:/dir/x.xls", u"D:/dir/x.xls", false},
      {u"C:/dir/x.xls", u"C:/other/x.xls", false},
      {u"C:/dir/x.xls", u"C:/dir/y.xls", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(UString(c.Made) + u" and " + c.Named));
    TReferences refs;
    refs.EnsureLocalSupBook(1);
    int32_t first = -1;
    int32_t last = -1;
    const int32_t made = refs.EnsureSupBook(c.Made, u"S", u"S", first, last);
    const int32_t entry = refs.AddSheetFromExternalFile(c.Made, u"S", u"S");
    // What a formula typed with the other name finds, and what it adds.
    EXPECT_EQ(refs.FindExternXti(c.Named, u"S", u"S") == entry, c.Same);
    EXPECT_EQ(refs.AddExternXti(c.Named, u"S", u"S") == entry, c.Same);
    EXPECT_EQ(refs.EnsureSupBook(c.Named, u"S", u"T", first, last) == made, c.Same);
    EXPECT_EQ(refs.Get_SupBookCount(), c.Same ? 2 : 3);
  }
}

TEST(References, EntriesNamingMissingBooksStayInside) {
  TReferences refs;
  refs.AddSupBook(TSupBookRecord::CreateLocal(1));
  TxBaseRecord externSheet(BiffId::kExternSheet, TBytes{1, 0, 9, 0, 0, 0, 0, 0});
  refs.AddExternRef(externSheet);
  EXPECT_FALSE(refs.IsLocalSheet(0));
  EXPECT_FALSE(refs.IsAddinSheet(0));
  EXPECT_EQ(refs.GetSheetName(0, false, false, false), u"'#REF!'!");
  EXPECT_EQ(refs.GetXti(0).Kind, TXtiInfo::TKind::Invalid);
  EXPECT_EQ(refs.ExternNameText(0, 1), u"");
  refs.InsertSheets(0, 1);
  EXPECT_EQ(refs.Get_ExternRef(0).FirstSheet, 0);
}

// A book linking `file` through `program`, by OLE (or by DDE), with the items `items`.
TRecordPtr<TSupBookRecord> LinkBook(UStringView program, UStringView file,
                                    std::initializer_list<UStringView> items, bool dde = false) {
  TRecordPtr<TSupBookRecord> book = TSupBookRecord::CreateOleOrDdeLink(program, file);
  for (UStringView item : items)
    book->AddExternName(dde ? TExternNameRecord::CreateDdeLink(item, false, false, false)
                            : TExternNameRecord::CreateOleLink(item, false, true, true));
  return book;
}

// Adds `count` entries naming sheets of the workbook's own book, as an XLS file's EXTERNSHEET.
void AddEntries(TReferences& refs, int32_t count) {
  refs.AddSupBook(TSupBookRecord::CreateLocal(1));
  TBytes image = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  for (int32_t i = 0; i < count; ++i) image.insert(image.end(), {0, 0, 0, 0, 0, 0});
  TxBaseRecord externSheet(BiffId::kExternSheet, image);
  refs.AddExternRef(externSheet);
}

// The OLE link of a linked object goes into another workbook: one to the same program and file
// there is used (its item added when missing), else a link with that item alone is added; a DDE
// link of the same text is another kind of link. The source must hold the link and its item,
// and the destination must have room for an entry naming the link, as an XLS file names it so.
TEST(References, OleLinksGoIntoAnotherWorkbook) {
  using TCan = TReferences::TOleLinkCopy;
  struct TCase {
    const char* what;
    std::function<void(TReferences&)> dest;
    const char16_t* item;
    TCan can;
    int32_t book;        // the destination's book after the copy (-1: none)
    int32_t items;       // the items that book holds then
    int32_t booksAfter;  // the destination's books then
  };
  const TCase cases[] = {
      {"an empty workbook", [](TReferences&) {}, u"'", TCan::Possible, 0, 1, 1},
      {"the same link, its case ignored",
       [](TReferences& r) {
         r.AddSupBook(TSupBookRecord::CreateExternalRef(u"C:\\other.xlsx", u"S"));
         r.AddSupBook(LinkBook(u"Word.Document.12", u"C:\\DOCS\\REPORT.DOCX", {u"'"}));
       },
       u"'", TCan::Possible, 1, 1, 2},
      {"the same link without the item",
       [](TReferences& r) {
         r.AddSupBook(LinkBook(u"Word.Document.12", u"C:\\docs\\report.docx", {u"Other"}));
       },
       u"'", TCan::Possible, 0, 2, 1},
      {"a DDE link of the same text",
       [](TReferences& r) {
         r.AddSupBook(LinkBook(u"Word.Document.12", u"C:\\docs\\report.docx", {u"'"}, true));
       },
       u"'", TCan::Possible, 1, 1, 2},
      {"an item the source lacks", [](TReferences&) {}, u"Missing", TCan::SourceLacks, -1, 0, 0},
      {"entries used up", [](TReferences& r) { AddEntries(r, 0xFFFF); }, u"'",
       TCan::ReferencesUsedUp, -1, 0, 1},
      {"entries used up, one naming the same link",
       [](TReferences& r) {
         r.AddSupBook(LinkBook(u"Word.Document.12", u"C:\\docs\\report.docx", {u"'"}));
         r.EnsureBookLevelRef(0);
         AddEntries(r, 0xFFFE);
       },
       u"'", TCan::Possible, 0, 1, 2},
  };
  TReferences source;
  source.AddSupBook(TSupBookRecord::CreateExternalRef(u"C:\\book.xlsx", u"Sheet1"));
  source.AddSupBook(LinkBook(u"Word.Document.12", u"C:\\docs\\report.docx", {u"First", u"'"}));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TReferences dest;
    c.dest(dest);
    EXPECT_EQ(dest.CanCopyOleLink(source, 1, c.item), c.can);
    const int32_t book = dest.CopyOleLink(source, 1, c.item);
    EXPECT_EQ(book, c.book);
    EXPECT_EQ(dest.Get_SupBookCount(), c.booksAfter);
    if (book < 0) continue;
    EXPECT_EQ(dest.Get_SupBook(book)->Get_ExternNames().Get_Count(), c.items);
    const TExternNameRecord& taken =
        *dest.Get_SupBook(book)->Get_ExternNames().Get_Item(c.items - 1);
    EXPECT_EQ(taken.Get_Name(), c.item);
    EXPECT_FALSE(taken.Get_IsDdeLink());
    EXPECT_EQ(dest.XlsxLinkOfBook(book), book + 1) << "every book before it is a link";
    // Copied again, the link and its item are there already.
    EXPECT_EQ(dest.CopyOleLink(source, 1, c.item), book);
    EXPECT_EQ(dest.Get_SupBookCount(), c.booksAfter);
    EXPECT_EQ(dest.Get_SupBook(book)->Get_ExternNames().Get_Count(), c.items);
  }
  // A book that is no OLE link has no item to take.
  EXPECT_EQ(TReferences().CanCopyOleLink(source, 0, u"'"), TCan::SourceLacks);
  EXPECT_EQ(TReferences().CanCopyOleLink(source, 5, u"'"), TCan::SourceLacks);
}

}  // namespace
