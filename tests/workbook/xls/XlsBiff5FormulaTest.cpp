/*
 * Checks that formula tokens of BIFF2 to BIFF5 files are rewritten to the BIFF8 layout byte for
 * byte, and that BIFF5 tokens survive the way back. Most tests go through one helper that joins
 * tokens and trailing data, loads them into a converter and splits the result again; the output is
 * then compared with literal bytes and in places handed to the BIFF8 parser. The sheet list passed
 * to each conversion is shared state: 3-D tokens carry positions in it, so the order of
 * conversions on one list decides the expected bytes. One case table drives both directions. Bad
 * input surfaces as an exception when reading old tokens, but as a returned error when reading
 * BIFF8.
 */
#include <gtest/gtest.h>

#include <string>

#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/xls/XlsBiff5Formula.h"

namespace {

// Joins the parts in order. In a nested list such as {{0x60}, Zeros(7)} the inner braces select
// the initializer-list constructor, so {0x60} is one byte of that value and not 0x60 bytes.
TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// The parentheses matter: TBytes{n, 0} would build a two-byte list instead of n zeros.
TBytes Zeros(size_t n) { return TBytes(n, 0); }

// A BIFF5 3-D reference head: book index word, 8 unused bytes, first and last sheet.
TBytes Head3d(int16_t book, uint16_t first, uint16_t last) {
  // Yields 14 bytes, low byte first in each word. A book index of -1 becomes FF FF, which the
  // tests use for sheets of the same workbook, while a positive index stands for another one.
  return Cat({{static_cast<uint8_t>(book), static_cast<uint8_t>(static_cast<uint16_t>(book) >> 8)},
              Zeros(8),
              {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
               static_cast<uint8_t>(last), static_cast<uint8_t>(last >> 8)}});
}

// Holds one conversion result cut in two, so that a wrong token length and wrong trailing data
// show up as separate failures.
struct TConverted {
  TBytes Tokens;
  TBytes Extra;
};

// Runs one BIFF2 to BIFF5 stream through the converter. The list in sheets is written to, so
// passing the same one again continues its numbering. The encoding, inFile and sheet arguments
// matter only to tests on code pages and old sheet tokens. Exceptions from the load pass through
// to the caller.
TConverted Convert(const TBytes& tokens, const TBytes& extra, int32_t version,
                   TExternSheetList& sheets, const TEncoding* encoding = nullptr,
                   const TExternSheetInFileList* inFile = nullptr, int32_t sheet = -1) {
  // The extra bytes follow the tokens directly, and the load call gets the token size alone, so
  // the converter must find the extra data right behind that point.
  const TBytes data = Cat({tokens, extra});
  TBiff5FormulaConverter c;
  c.LoadBiff5(data, 0, static_cast<int32_t>(tokens.size()), version, encoding, sheets, inFile,
              sheet);
  TBytes all(static_cast<size_t>(c.Get_Size()));
  c.CopyToPtr(all, 0);
  // Get_Size covers tokens and extra data together, so the border between them is found by
  // subtraction.
  const size_t tokenSize = static_cast<size_t>(c.Get_Size() - c.Get_ExtraSize());
  return {TBytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(tokenSize)),
          TBytes(all.begin() + static_cast<std::ptrdiff_t>(tokenSize), all.end())};
}

// Runs f and turns the outcome into a number: the code of an adapter exception, or -1 when nothing
// is thrown. Exceptions of other types are not caught here. The tokenId target is written only
// when an adapter exception arrives, so callers preset it.
int32_t XlsCodeOf(const std::function<void()>& f, int32_t* tokenId = nullptr) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    if (tokenId) {
      // Message 10 names the token in hex at the end of its first sentence.
      const std::string text(e.what());
      // Reads exactly two hex digits after the prefix, so "0x1A" gives 26. A message without the
      // prefix gives -1, which matches no token.
      const size_t at = text.find("0x");
      *tokenId = at == std::string::npos ? -1 : std::stoi(text.substr(at + 2, 2), nullptr, 16);
    }
    return e.ErrorCode();
  }
  return -1;
}

// One row of the conversion table. The reverse test reuses the rows of version 5 with source and
// expected swapped, so a new row of that version must also convert back or be skipped there.
struct TTokenCase {
  // Shown on failure, but also read by the reverse test, which looks for the word "deleted" in it.
  // Rewording that title changes what the test expects.
  const char* what;
  int32_t version;
  // A BIFF5 row word keeps the two relative flags above a 14-bit row. FF FF in the 0x2C row is
  // therefore offset -1 with both flags set, and it splits into row word FFFF and column word
  // C0FF.
  TBytes source;
  TBytes sourceExtra;
  // Jumps must grow with the references they cross. In the IF row the first jump spans a reference
  // and a skip, 4 + 4 = 8, which becomes 5 + 4 = 9. A skip holds the distance to the end less one:
  // 4 + 4 + 4 - 1 = 11 becomes 5 + 4 + 4 - 1 = 12. The reverse test also looks at bytes 0 and 5 of
  // this field to choose rows to skip.
  TBytes expected;
  // In the array row the counts 2 and 1 are stored as 1 and 0. The string grows by two bytes,
  // since its length becomes a word and a flag byte follows, so 16 source bytes turn into 18.
  TBytes expectedExtra;
};

// Used where a test passes a code page itself; the table rows run with a null encoding and so take
// the default.
const TEncoding kCyrillic{1251};

// BIFF5 and older token streams and the BIFF8 stream each must become.
const TTokenCase kCases[] = {
    {"A1+B2 gains a byte per reference, the relative flags move to the column word",
     5,
     {0x44, 0x00, 0xC0, 0x00, 0x44, 0x01, 0xC0, 0x01, 0x03},
     {},
     {0x44, 0x00, 0x00, 0x00, 0xC0, 0x44, 0x01, 0x00, 0x01, 0xC0, 0x03},
     {}},
    {"row relative only and column relative only",
     5,
     {0x24, 0x05, 0x80, 0x02, 0x24, 0x05, 0x40, 0x02},
     {},
     {0x24, 0x05, 0x00, 0x02, 0x80, 0x24, 0x05, 0x00, 0x02, 0x40},
     {}},
    {"A1:B16384 becomes a whole-column area",
     5,
     {0x25, 0x00, 0x00, 0xFF, 0x3F, 0x00, 0x01},
     {},
     {0x25, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00},
     {}},
    {"a relative offset of one row up stays one row up",
     5,
     {0x2C, 0xFF, 0xFF, 0xFF, 0x2D, 0xFF, 0xFF, 0x01, 0xC0, 0x00, 0x00},
     {},
     {0x2C, 0xFF, 0xFF, 0xFF, 0xC0, 0x2D, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0xC0, 0x00, 0xC0},
     {}},
    {"deleted references keep their class and widen",
     5,
     {0x4A, 1, 2, 3, 0x2B, 1, 2, 3, 4, 5, 6},
     {},
     Cat({{0x4A}, Zeros(4), {0x2B}, Zeros(8)}),
     {}},
    {"8-bit string decoded with the default code page",
     5,
     {0x17, 0x02, 'a', 0xE9},
     {},
     {0x17, 0x02, 0x00, 'a', 0xE9},
     {}},
    {"name and external name lose their filler",
     5,
     Cat({{0x23, 0x03, 0x00}, Zeros(12), {0x39}, Zeros(10), {0x02, 0x00}, Zeros(12)}),
     {},
     {0x23, 0x03, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},
     {}},
    {"constants, functions and operators pass unchanged",
     5,
     {0x1E, 0x02, 0x00, 0x1F, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F, 0x1D,
      0x01, 0x1C, 0x07, 0x41, 0x14, 0x00, 0x42, 0x02, 0x04, 0x00, 0x16, 0x15, 0x13},
     {},
     {0x1E, 0x02, 0x00, 0x1F, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F, 0x1D,
      0x01, 0x1C, 0x07, 0x41, 0x14, 0x00, 0x42, 0x02, 0x04, 0x00, 0x16, 0x15, 0x13},
     {}},
    {"IF jumps are recounted over the grown references",
     5,
     {0x44, 0x00, 0xC0, 0x00,                          // A1
      0x19, 0x02, 0x08, 0x00,                          // IF: over B1 and the skip
      0x44, 0x00, 0xC0, 0x01, 0x19, 0x08, 0x0B, 0x00,  // B1, skip to the end
      0x44, 0x00, 0xC0, 0x02, 0x19, 0x08, 0x03, 0x00,  // C1, skip to the end
      0x42, 0x03, 0x01, 0x00},
     {},
     {0x44, 0x00, 0x00, 0x00, 0xC0, 0x19, 0x02, 0x09, 0x00, 0x44, 0x00,
      0x00, 0x01, 0xC0, 0x19, 0x08, 0x0C, 0x00, 0x44, 0x00, 0x00, 0x02,
      0xC0, 0x19, 0x08, 0x03, 0x00, 0x42, 0x03, 0x01, 0x00},
     {}},
    {"CHOOSE jump table is recounted",
     5,
     {0x1E, 0x01, 0x00, 0x19, 0x04, 0x02, 0x00, 0x06, 0x00, 0x0E, 0x00,
      0x16, 0x00, 0x44, 0x00, 0xC0, 0x00, 0x19, 0x08, 0x0B, 0x00,  // A1, skip
      0x44, 0x00, 0xC0, 0x01, 0x19, 0x08, 0x03, 0x00,              // B1, skip
      0x42, 0x03, 0x64, 0x00},
     {},
     {0x1E, 0x01, 0x00, 0x19, 0x04, 0x02, 0x00, 0x06, 0x00, 0x0F, 0x00, 0x18,
      0x00, 0x44, 0x00, 0x00, 0x00, 0xC0, 0x19, 0x08, 0x0C, 0x00, 0x44, 0x00,
      0x00, 0x01, 0xC0, 0x19, 0x08, 0x03, 0x00, 0x42, 0x03, 0x64, 0x00},
     {}},
    {"memory token counts its converted subexpression",
     5,
     {0x29, 0x07, 0x00, 0x24, 0x00, 0xC0, 0x00, 0x24, 0x01, 0xC0, 0x00, 0x10},
     {},
     {0x29, 0x09, 0x00, 0x24, 0x00, 0x00, 0x00, 0xC0, 0x24, 0x01, 0x00, 0x00, 0xC0, 0x10},
     {}},
    {"memory area rectangles widen",
     5,
     {0x26, 0, 0, 0, 0, 0x03, 0x00, 0x24, 0x00, 0x00, 0x00},
     {0x01, 0x00, 0x02, 0x00, 0x05, 0x00, 0x01, 0x03},
     {0x26, 0, 0, 0, 0, 0x04, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00},
     {0x01, 0x00, 0x02, 0x00, 0x05, 0x00, 0x01, 0x00, 0x03, 0x00}},
    {"array constant: counts less one, strings in the BIFF8 form",
     5,
     Cat({{0x60}, Zeros(7)}),
     {0x02, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x02, 0x02, 'h', 0xE9},
     Cat({{0x60}, Zeros(7)}),
     {0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x02, 0x02, 0x00, 0x00, 'h', 0xE9}},
    {"a 3-D reference into another workbook becomes a 3-D reference error",
     5,
     Cat({{0x5A}, Head3d(1, 0, 0), {0x00, 0xC0, 0x00}}),
     {},
     Cat({{0x5C, 0xFF, 0xFF}, Zeros(4)}),
     {}},
    {"BIFF4 widens nothing but names and references",
     4,
     Cat({{0x21, 0x14, 0x00, 0x23, 0x01, 0x00}, Zeros(8), {0x24, 0x00, 0x00, 0x00}}),
     {},
     {0x21, 0x14, 0x00, 0x23, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00},
     {}},
    {"BIFF3 functions take a one-byte index",
     3,
     {0x1E, 0x01, 0x00, 0x41, 0x14, 0x42, 0x01, 0x04},
     {},
     {0x1E, 0x01, 0x00, 0x41, 0x14, 0x00, 0x42, 0x01, 0x04, 0x00},
     {}},
    {"BIFF2 shared-formula anchor, attribute and name widen",
     2,
     Cat({{0x01, 0x02, 0x00, 0x03, 0x19, 0x01, 0x00, 0x23, 0x01, 0x00}, Zeros(5)}),
     {},
     {0x01, 0x02, 0x00, 0x03, 0x00, 0x19, 0x01, 0x00, 0x00, 0x23, 0x01, 0x00, 0x00, 0x00},
     {}},
};

// Compares each row with its literal bytes, then lets the BIFF8 parser read the result as an
// independent check on the token lengths.
TEST(Biff5FormulaConverter, RewritesEachTokenFamilyToBiff8) {
  for (const auto& c : kCases) {
    // A fresh list per row keeps sheet positions from depending on earlier rows.
    TExternSheetList sheets;
    // The CHOOSE row shows offsets counted from the start of the jump table. Two choices need
    // three words, so the first offset is 6. Branches of 8 bytes put the others at 14 and 22; with
    // references one byte longer they move to 15 and 24.
    const TConverted got = Convert(c.source, c.sourceExtra, c.version, sheets);
    EXPECT_EQ(got.Tokens, c.expected) << c.what;
    EXPECT_EQ(got.Extra, c.expectedExtra) << c.what;
    // Whatever was converted must read as a BIFF8 expression.
    const TBytes all = Cat({got.Tokens, got.Extra});
    // Starts at -1 so that a parser that leaves it unset fails the comparison below, even for rows
    // with no extra data.
    int32_t extraRead = -1;
    EXPECT_NO_THROW(TFormulaConvertBiff8ToInternal::ParseRPN(
        all, 0, static_cast<int32_t>(got.Tokens.size()), &extraRead))
        << c.what;
    // The parser must consume the trailing data to the last byte. For the memory area row that is
    // a count word and one rectangle of four words, 10 bytes in all.
    EXPECT_EQ(extraRead, static_cast<int32_t>(got.Extra.size())) << c.what;
  }
}

TEST(Biff5FormulaConverter, StringsFollowTheGivenCodePage) {
  TExternSheetList sheets;
  // "Жар" in code page 1251 becomes 16-bit characters.
  const TConverted got = Convert({0x17, 0x03, 0xC6, 0xE0, 0xF0}, {}, 5, sheets, &kCyrillic);
  // The length stays 3 because it counts characters, although the text now takes 6 bytes. The flag
  // byte 01 marks 16-bit characters, stored low byte first, so C6 becomes 16 04. The table's E9
  // string keeps flag 00, as its characters fit in 8 bits.
  EXPECT_EQ(got.Tokens, (TBytes{0x17, 0x03, 0x01, 0x16, 0x04, 0x30, 0x04, 0x40, 0x04}));
}

// All three conversions write to one list. The first sheet span gets position 0, the next new span
// gets 1, and a repeated span must find its old position again.
TEST(Biff5FormulaConverter, ThreeDReferencesShareOneEntryPerSheetSpan) {
  TExternSheetList sheets;
  // Sheet numbers count from zero, so 1 to 1 is the second sheet. Each source token is far longer
  // than its result: 1 + 14 + 3 = 18 bytes shrink to 7, because the head is replaced by a two-byte
  // position.
  const TBytes sheet2A1 = Cat({{0x3A}, Head3d(-1, 1, 1), {0x00, 0x00, 0x00}});
  const TBytes sheet2B1 = Cat({{0x3A}, Head3d(-1, 1, 1), {0x00, 0x00, 0x01}});
  const TBytes sheets13 = Cat({{0x3B}, Head3d(-1, 0, 2), {0x00, 0x00, 0x03, 0x00, 0x00, 0x01}});
  EXPECT_EQ(Convert(sheet2A1, {}, 5, sheets).Tokens,
            (TBytes{0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // A different span gets position 1. The area also changes to two row words followed by two
  // column words, hence 11 bytes.
  EXPECT_EQ(Convert(sheets13, {}, 5, sheets).Tokens,
            (TBytes{0x3B, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00}));
  // Returns to position 0 although another span was added in between; only the column differs from
  // the first token.
  EXPECT_EQ(Convert(sheet2B1, {}, 5, sheets).Tokens,
            (TBytes{0x3A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
  ASSERT_EQ(sheets.Get_Count(), 2);

  // The entries become the workbook's references at the positions the tokens carry.
  TBoundSheetList bound;
  // Three sheets are needed because the second entry spans sheets 0 to 2.
  for (UStringView name : {u"One", u"Two", u"Three"})
    bound.AddFromFile(TRecordPtr<TBoundSheetRecord>(new TBoundSheetRecord(0, int64_t{0}, name)));
  TReferences refs;
  // Takes a pointer, so bound is declared first and outlives the references built on it.
  refs.SetLocalSheets(&bound);
  sheets.AddToReferences(3, refs);
  ASSERT_EQ(refs.Get_ExternRefsCount(), 2);
  // Entry 0 covers a single sheet, number 1, so it can be asked for as one sheet; entry 1 is
  // checked by its two ends.
  EXPECT_EQ(refs.GetJustOneSheet(0), 1);
  EXPECT_EQ(refs.Get_ExternRef(1).FirstSheet, 0);
  EXPECT_EQ(refs.Get_ExternRef(1).LastSheet, 2);

  // A table that already held an entry would shift every index: refused.
  TExternSheetList other;
  // Entry 0 here is the span 2 to 2, while the target table below already has 1 to 1 at position
  // 0. Tokens that carry position 0 would then point at the wrong sheet.
  other.AddExternSheet(2, 2);
  other.AddExternSheet(1, 1);
  TReferences used;
  used.SetLocalSheets(&bound);
  used.AddSheet(3, 1, 1);
  EXPECT_EQ(XlsCodeOf([&] { other.AddToReferences(3, used); }), 4);
}

TEST(Biff5FormulaConverter, ExternEntriesCompareFileNamesIgnoringCase) {
  TExternSheetList sheets;
  EXPECT_EQ(sheets.AddExternSheet(u"C:\\Data\\Book.xls", u"Book", u"Book"), 0);
  // Differs from the first call in letter case alone and so gets position 0 back.
  EXPECT_EQ(sheets.AddExternSheet(u"c:\\data\\BOOK.XLS", u"Book", u"Book"), 0);
  EXPECT_EQ(sheets.AddExternSheet(u"C:\\Data\\Book.xls", u"Other", u"Other"), 1);
  // Entries for the workbook's own sheets share the numbering with external ones: this one follows
  // positions 0 and 1, and repeating it gives 2 again.
  EXPECT_EQ(sheets.AddExternSheet(0, 0), 2);
  EXPECT_EQ(sheets.AddExternSheet(0, 0), 2);
}

// In old files a sheet token changes the meaning of the references after it, until an end token.
// The conversion drops both tokens and folds the sheet into each reference.
TEST(Biff5FormulaConverter, OldSheetTokensBecomeThreeDReferences) {
  TExternSheetInFileList inFile;
  inFile.Add(UString(1, u'\x02'));  // this sheet
  // The literal is split because a hex escape takes in every hex digit that follows: "\x01B" would
  // be the single character 0x1B. The add-in text below needs no split, as a colon ends the
  // escape.
  inFile.Add(
      u"\x01"
      u"Budget.xls");                                               // another file
  inFile.Add(u"\x01:ADDIN");                                        // an add-in
  // The index in the token counts from 1, while the list itself is addressed from 0 by its own
  // methods.
  const TBytes sheetToken3 = {0x1A, 0, 0, 0, 0, 0x01, 0x00, 0x00};  // entry 1, BIFF3/4 form
  const TBytes otherFile = {0x1A, 0, 0, 0, 0, 0x02, 0x00, 0x00};
  const TBytes addin = {0x1A, 0, 0, 0, 0, 0x03, 0x00, 0x00};
  const TBytes endSheet = {0x1B, 0, 0, 0};
  const TBytes b2 = {0x44, 0x01, 0xC0, 0x01};

  TExternSheetList sheets;
  // The class is kept, so 0x44 becomes 0x5A. The sheet argument 0 supplies the sheet for "this
  // sheet", and the second B2, after the end token, stays a plain reference.
  EXPECT_EQ(
      Convert(Cat({sheetToken3, b2, endSheet, b2}), {}, 4, sheets, nullptr, &inFile, 0).Tokens,
      (TBytes{0x5A, 0x00, 0x00, 0x01, 0x00, 0x01, 0xC0, 0x44, 0x01, 0x00, 0x01, 0xC0}));
  EXPECT_EQ(Convert(Cat({otherFile, b2}), {}, 4, sheets, nullptr, &inFile, 0).Tokens,
            (TBytes{0x5A, 0x01, 0x00, 0x01, 0x00, 0x01, 0xC0}));
  // A reference into an add-in has no sheet to point to and becomes a deleted reference of the
  // same class.
  EXPECT_EQ(Convert(Cat({addin, b2}), {}, 4, sheets, nullptr, &inFile, 0).Tokens,
            Cat({{0x4A}, Zeros(4)}));
  // Still two entries, which shows that the add-in left nothing in the list.
  ASSERT_EQ(sheets.Get_Count(), 2);
  EXPECT_TRUE(sheets.Get_Item(0).LocalEquals(0, 0));
  // The old text names just a file, so the sheet name is taken from the file name without its
  // extension.
  EXPECT_TRUE(sheets.Get_Item(1).ExtEquals(u"Budget.xls", u"Budget", u"Budget"));

  // BIFF2 sheet tokens carry a one-byte index.
  TExternSheetList sheets2;
  EXPECT_EQ(Convert(Cat({{0x1A, 0, 0, 0, 0, 0x01, 0x00}, b2}), {}, 2, sheets2, nullptr, &inFile, 0)
                .Tokens,
            (TBytes{0x5A, 0x00, 0x00, 0x01, 0x00, 0x01, 0xC0}));
}

// Classifies stored texts by their first characters and derives file and sheet names from them.
// Indexes outside the list must give plain negative answers instead of failing.
TEST(Biff5FormulaConverter, ExternSheetTextsOfOldFiles) {
  TExternSheetInFileList list;
  // Built by count, because a literal u"\0" read through a pointer would end at once and lose the
  // character.
  list.Add(UString(1, u'\0'));
  list.Add(u"\x01:");
  list.Add(
      u"\x01"
      u"C:\\Work\\Q1 Sales.XLS");
  list.Add(u"Plain.xls");
  list.Add(u"");
  struct TRow {
    int32_t index;
    bool local, addin;
    const char16_t* file;
    const char16_t* sheet;
  };
  const TRow rows[] = {
      {0, true, false, u"", u""},
      {1, false, true, u":", u""},
      {2, false, false, u"C:\\Work\\Q1 Sales.XLS", u"Q1 Sales"},
      {3, false, false, u"Plain.xls", u"Plain"},
      {4, false, false, u"", u""},
      {5, false, false, u"", u""},  // out of bounds
      {-1, false, false, u"", u""},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(list.IsRefToLocalSheet(r.index), r.local) << r.index;
    EXPECT_EQ(list.IsAddin(r.index), r.addin) << r.index;
    EXPECT_EQ(list.FileName(r.index), UString(r.file)) << r.index;
    EXPECT_EQ(list.SheetName(r.index), UString(r.sheet)) << r.index;
  }
  // Five texts were added, so 4 is the last valid index. The name methods answer alike for 4 and
  // 5, and this call tells them apart.
  EXPECT_TRUE(list.InBounds(4));
  EXPECT_FALSE(list.InBounds(5));
}

// Each stream must fail with code 10 and name the token at fault, which is not always the first
// one in the stream.
TEST(Biff5FormulaConverter, TokensItCannotReadFailWithTheirId) {
  struct TBad {
    const char* what;
    int32_t version;
    TBytes tokens;
    TBytes extra;
    // Usually the token being read. For an array constant of an unknown type it is the type byte,
    // 0x03, and not the array token 0x20.
    int32_t id;
  };
  // The cut-short rows claim more than they hold: the CHOOSE row promises 5 choices but has one
  // offset word, and the last array row gives a row count of 0x3FFF with a single byte behind it.
  const TBad cases[] = {
      {"null token", 5, {0x00}, {}, 0x00},
      {"extended token", 5, {0x18, 0x01}, {}, 0x18},
      {"reserved token", 5, {0x30}, {}, 0x30},
      {"token above the classes", 5, {0x80}, {}, 0x80},
      {"sheet token in BIFF5", 5, {0x1A, 0, 0, 0, 0, 0, 0, 0}, {}, 0x1A},
      {"3-D reference in BIFF4", 4, {0x3A}, {}, 0x3A},
      {"reference cut short", 5, {0x03, 0x24, 0x00, 0x00}, {}, 0x24},
      {"string cut short", 5, {0x17, 0x05, 'a'}, {}, 0x17},
      {"3-D area cut short", 5, Cat({{0x3B}, Head3d(-1, 0, 0)}), {}, 0x3B},
      {"choose table cut short", 5, {0x19, 0x04, 0x05, 0x00, 0x01, 0x00}, {}, 0x19},
      {"array without its constants", 5, Cat({{0x20}, Zeros(7)}), {}, 0x20},
      {"array constant of an unknown type",
       5,
       Cat({{0x20}, Zeros(7)}),
       {0x01, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0},
       0x03},
      {"array claiming more values than bytes",
       5,
       Cat({{0x20}, Zeros(7)}),
       {0x00, 0xFF, 0x3F, 0x01},
       0x20},
  };
  for (const TBad& c : cases) {
    TExternSheetList sheets;
    // Reset for each row, so that an id from the row before cannot satisfy the check.
    int32_t id = -1;
    EXPECT_EQ(XlsCodeOf([&] { Convert(c.tokens, c.extra, c.version, sheets); }, &id), 10) << c.what;
    EXPECT_EQ(id, c.id) << c.what;
  }
  TExternSheetList sheets;
  // The token itself is valid; it is the version 6 that is refused, with code 0 instead of 10.
  EXPECT_EQ(XlsCodeOf([&] { Convert({0x03}, {}, 6, sheets); }), 0);
}

// ConvertTokens works on a whole record and gets the offset of the length word. Bytes before it
// are copied, and the length is rewritten to the new token size. The array data lies beyond that
// length: 4 + 8 = 12 token bytes become 13, and the 12 bytes of array data are not counted.
TEST(Biff5FormulaConverter, RecordRebuiltAroundTheConvertedExpression) {
  // A BIFF5 NAME-like record: 4 head bytes, the length word, the tokens, a trailing array.
  const TBytes record = Cat({{0xAA, 0xBB, 0xCC, 0xDD, 0x0C, 0x00},
                             {0x24, 0x00, 0x00, 0x00},
                             {0x20},
                             Zeros(7),
                             {0x01, 0x01, 0x00, 0x04, 1, 0, 0, 0, 0, 0, 0, 0}});
  TExternSheetList sheets;
  const TBytes rebuilt = TBiff5FormulaConverter::ConvertTokens(record, 4, nullptr, sheets);
  EXPECT_EQ(rebuilt, Cat({{0xAA, 0xBB, 0xCC, 0xDD, 0x0D, 0x00},
                          {0x24, 0x00, 0x00, 0x00, 0x00},
                          {0x20},
                          Zeros(7),
                          {0x00, 0x00, 0x00, 0x04, 1, 0, 0, 0, 0, 0, 0, 0}}));
  // A length word past the data, or tokens past it, is a damaged record.
  EXPECT_EQ(XlsCodeOf([&] { TBiff5FormulaConverter::ConvertTokens(record, 29, nullptr, sheets); }),
            4);
  // The length word claims 32 token bytes where one follows.
  const TBytes longer = {0x20, 0x00, 0x24};
  EXPECT_EQ(XlsCodeOf([&] { TBiff5FormulaConverter::ConvertTokens(longer, 0, nullptr, sheets); }),
            4);
}

// Checks meaning instead of bytes: converted tokens are turned into text, and that text is parsed
// again to compare jump values.
TEST(Biff5FormulaConverter, ConvertedFormulasReadAsTheSameText) {
  struct TText {
    TBytes biff5;
    const char16_t* text;
  };
  const TText cases[] = {
      {{0x44, 0x00, 0xC0, 0x00, 0x44, 0x01, 0xC0, 0x01, 0x03}, u"A1+B2"},
      {{0x25, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x42, 0x01, 0x04, 0x00}, u"SUM($A$1:$B$3)"},
      {{0x17, 0x01, 0xE9, 0x44, 0x00, 0xC0, 0x00, 0x08}, u"\"\u00E9\"&A1"},
      {{0x44, 0x00, 0xC0, 0x00, 0x19, 0x02, 0x08, 0x00, 0x44, 0x00, 0xC0, 0x01, 0x19, 0x08,
        0x0B, 0x00, 0x44, 0x00, 0xC0, 0x02, 0x19, 0x08, 0x03, 0x00, 0x42, 0x03, 0x01, 0x00},
       u"IF(A1,B1,C1)"},
  };
  for (const TText& c : cases) {
    TExternSheetList sheets;
    const TConverted got = Convert(c.biff5, {}, 5, sheets);
    const TBytes all = Cat({got.Tokens, got.Extra});
    const TParsedTokenList tokens =
        TFormulaConvertBiff8ToInternal::ParseRPN(all, 0, static_cast<int32_t>(got.Tokens.size()));
    EXPECT_EQ(TFormulaConvertInternalToText::AsString(tokens, false, 5, 5), UString(c.text));
    // The engine's own parse of the text gives the same IF jumps as the conversion.
    TFormulaConvertTextToInternal parser(TFormulaContext{}, 0, true, c.text);
    // Uses the same base cell, 5 and 5, as the conversion to text above, so both directions
    // resolve relative references alike.
    parser.SetStartForRelativeRefs(5, 5);
    parser.Parse();
    TParsedTokenList parsed = parser.GetTokens();
    // Stops at the shorter list, and compares only positions where the parsed list has an
    // attribute token, since those carry the jumps.
    for (int32_t i = 0; i < parsed.Get_Count() && i < tokens.Get_Count(); ++i) {
      if (parsed[i].Ptg != ptg::Attr) continue;
      EXPECT_EQ(parsed[i].AttrData, tokens[i].AttrData) << i;
    }
  }
}

// Converts each eligible row forward and then back, expecting the original bytes. This also covers
// narrowing: the last row FFFF of a whole-column area has to return as 3FFF.
TEST(Biff5FormulaConverter, Biff8StreamsGoBackToTheBiff5Layout) {
  // Every 3-D-free case of the table converts back to the bytes it came from.
  for (const auto& c : kCases) {
    // The way back writes the BIFF5 layout, so rows from older versions could not match their
    // source.
    if (c.version != 5) continue;
    TExternSheetList sheets;
    const TConverted biff8 = Convert(c.source, c.sourceExtra, 5, sheets);
    // 3-D references and external names need the workbook's references to go back.
    if (sheets.Get_Count() > 0 || c.expected[0] == 0x5C ||
        (c.expected.size() > 5 && c.expected[5] == 0x39))
      continue;
    const TBytes data = Cat({biff8.Tokens, biff8.Extra});
    TBiff5FormulaConverter back;
    // LoadBiff8 reports a failure through its return value, so an empty result means that the
    // whole stream was converted.
    ASSERT_FALSE(back.LoadBiff8(data, 0, static_cast<int32_t>(biff8.Tokens.size())).has_value())
        << c.what;
    TBytes expectTokens = c.source;
    // The source row has filler bytes 1 to 6 in its deleted references. The forward step writes
    // zeros instead, so the filler cannot come back.
    if (std::string(c.what).find("deleted") != std::string::npos)
      expectTokens = Cat({{0x4A}, Zeros(3), {0x2B}, Zeros(6)});
    EXPECT_EQ(back.Tokens(), expectTokens) << c.what;
    EXPECT_EQ(back.Extra(), c.sourceExtra) << c.what;
  }
  // What BIFF5 cannot hold stops the conversion at that token.
  struct TStop {
    TBytes tokens;
    int32_t id;
  };
  // Row 0x4E20 is 20000 counted from zero and does not fit the 14-bit BIFF5 row, which ends at
  // 16383. The string promises two characters and holds one.
  const TStop stops[] = {
      {{0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x3A},  // 3-D reference
      {{0x24, 0x20, 0x4E, 0x00, 0x00}, 0x24},              // row 20001
      {{0x01, 0x00, 0x00, 0x00, 0x00}, 0x01},              // shared-formula anchor
      {{0x17, 0x02, 0x00, 'a'}, 0x17},                     // cut short
  };
  for (const TStop& s : stops) {
    TBiff5FormulaConverter back;
    const auto error = back.LoadBiff8(s.tokens, 0, static_cast<int32_t>(s.tokens.size()));
    // Must be an ASSERT, since the next line reads through the optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->TokenId, s.id);
  }
}

}  // namespace
