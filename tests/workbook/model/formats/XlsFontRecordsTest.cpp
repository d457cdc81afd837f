/*
 * Tests font records and the font list: reading and writing the record bytes, refusing short data,
 * choosing a palette index for an RGB colour, and finding a font by value. Byte images built by
 * one helper go into a record, and a second helper saves the record and strips its header, so
 * input and output compare directly. The list tests rely on two rules: index 4 does not exist, so
 * positions from 4 on are numbered one higher, and the lookup by value must follow each
 * replacement, colour change and deletion.
 */
#include <gtest/gtest.h>

#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/formats/XlsFontRecords.h"

namespace {

// FONT record data: the 14 fixed bytes, then the name as a short BIFF8 string.
TBytes FontData(uint16_t height, uint16_t options, uint16_t color, uint16_t weight,
                uint16_t escapement, uint8_t underline, const UString& name, bool wide = false,
                uint8_t reserved = 0) {
  // Tests below address these offsets directly: height at 0, options at 2, colour at 4, weight at
  // 6, escapement at 8, name length at 14, width flag at 15 and characters from 16.
  TBytes data(14, 0);
  BitOps::SetWord(data, 0, height);
  BitOps::SetWord(data, 2, options);
  BitOps::SetWord(data, 4, color);
  BitOps::SetWord(data, 6, weight);
  BitOps::SetWord(data, 8, escapement);
  data[10] = underline;
  data[11] = 2;  // family
  data[12] = 1;  // character set
  data[13] = reserved;
  // The length counts characters, not bytes, and has one byte, so a name given here must stay
  // within 255 characters.
  data.push_back(static_cast<uint8_t>(name.size()));
  data.push_back(wide ? 1 : 0);
  for (const char16_t c : name) {
    data.push_back(static_cast<uint8_t>(c));
    // The high byte follows the low one. In the narrow form it is dropped, so names with
    // characters above 255 must be passed with `wide` set.
    if (wide) data.push_back(static_cast<uint8_t>(c >> 8));
  }
  return data;
}

TBytes Saved(TFontRecord& font) {
  TSaveData save(nullptr, nullptr, nullptr, 0, 0);
  // The first four bytes are the record header, id and length; they are cut off so that offsets
  // match those of FontData.
  const TBytes out = SaveRecordChecked(font, save);
  return TBytes(out.begin() + 4, out.end());
}

TVzFont NamedFont(const UString& name, int32_t size20 = 200) {
  TVzFont font = TVzFont::Create();
  font.Name = name;
  font.Size20 = size20;
  return font;
}

TEST(FontRecord, RoundTripsFontDataByteForByte) {
  struct Case {
    const char* what;
    TBytes data;
  };
  // The fields in these images agree with each other, which a byte-for-byte result needs: option
  // bit 0 comes with weight 700, and bit 2 with underline 1 but not with 2, 0x21 or 0x22.
  const Case cases[] = {
      {"plain, automatic colour", FontData(200, 0, 0x7FFF, 400, 0, 0, u"Arial")},
      {"bold italic, palette colour, reserved bit and byte",
       FontData(240, 0x03, 0x0C, 700, 0, 0, u"Calibri", false, 0x5A)},
      {"single underline sets option bit 2", FontData(180, 0x04, 0x0A, 400, 0, 1, u"Tahoma")},
      {"every option style, superscript, double accounting",
       FontData(160, 0xFA, 0x7FFF, 400, 1, 0x22, u"Times New Roman")},
      {"subscript", FontData(160, 0, 0x7FFF, 400, 2, 0x21, u"Courier")},
      {"name beyond Latin-1", FontData(220, 0, 0x7FFF, 400, 0, 2, u"\u6E38\u30B4\u30B7", true)},
      {"empty name", FontData(200, 0, 0x7FFF, 400, 0, 0, u"")},
  };
  for (const Case& c : cases) {
    TFontRecord font(BiffId::kFont, c.data, nullptr);
    EXPECT_EQ(Saved(font), c.data) << c.what;
  }
}

TEST(FontRecord, NormalisesWhatTheRecordCannotHoldTwice) {
  // The style knows bold or not bold, so a weight of 600 cannot survive: it reads as not bold and
  // is written as 400.
  TFontRecord semiBold(BiffId::kFont, FontData(200, 0, 0x7FFF, 600, 0, 0, u"Arial"), nullptr);
  EXPECT_FALSE(semiBold.Get_Style().Has(TVzFontStyle::Bold));
  EXPECT_EQ(BitOps::GetWord(Saved(semiBold), 6), 400);

  TVzFont both = NamedFont(u"Arial");
  // The style can hold both flags, but the escapement word has room for one value.
  both.Style = both.Style.With(TVzFontStyle::Superscript).With(TVzFontStyle::Subscript);
  TFontRecord font(both);
  EXPECT_EQ(BitOps::GetWord(Saved(font), 8), 2) << "subscript wins";
}

TEST(FontRecord, WritesWideNameWhenAnyCharacterIsAbove255) {
  TFontRecord font(NamedFont(u"A\u0141"));
  const TBytes data = Saved(font);
  // 14 fixed bytes, 2 for length and flag, and 2 characters of 2 bytes each: one character above
  // 255 makes the "A" wide too. The second character therefore starts at 16 + 2 = 18.
  ASSERT_EQ(data.size(), 14u + 2 + 4);
  EXPECT_EQ(data[14], 2);
  EXPECT_EQ(data[15], 1);
  EXPECT_EQ(BitOps::GetWord(data, 18), 0x0141);
}

TEST(FontRecord, RejectsDataShorterThanItsFieldsWithIdAndOffset) {
  const TBytes full = FontData(200, 0, 0x7FFF, 400, 0, 0, u"Arial");
  struct Case {
    TBytes data;
    int64_t offset;
  };
  TBytes longClaim = full;
  longClaim[14] = 40;  // claims 40 characters, holds 5
  TBytes wideClaim = full;
  wideClaim[15] = 1;  // 5 wide characters need 10 bytes
  // The expected offset is where the failing part begins: 0 for the fixed block, 14 for the length
  // byte, 15 for the flag and 16 for the characters.
  const Case cases[] = {{TBytes(full.begin(), full.begin() + 9), 0},
                        {TBytes(full.begin(), full.begin() + 14), 14},
                        {TBytes(full.begin(), full.begin() + 15), 15},
                        {longClaim, 16},
                        {wideClaim, 16}};
  for (const Case& c : cases) {
    try {
      TFontRecord font(BiffId::kFont, c.data, nullptr);
      ADD_FAILURE() << "no error for " << c.data.size() << " bytes";
    } catch (const EXlsRecordError& e) {
      EXPECT_EQ(e.RecordId(), BiffId::kFont);
      EXPECT_EQ(e.Offset(), c.offset);
    }
  }
}

TEST(FontRecord, ReadsOlderNamesInTheWorkbookCodePage) {
  TBytes data = FontData(200, 0, 0x7FFF, 400, 0, 0, u"");
  // Drops the length and flag bytes FontData wrote; the older form has a length byte followed
  // directly by one-byte characters, with no flag.
  data.resize(14);
  data.push_back(4);
  for (const uint8_t b : {0x43, 0x61, 0x66, 0xE9}) data.push_back(b);  // "Caf\xE9"
  const TEncoding ansi = TEncoding::Default();
  TFontRecord font(0x0231, data, &ansi);
  EXPECT_EQ(font.Get_Name(), u"Caf\u00E9");
}

TEST(FontRecord, WritesRgbColourAsNearestEntryOfTheCurrentPalette) {
  TFakeExcelFile workbook;
  TVzFont font = NamedFont(u"Arial");
  font.Color = TExcelColor::FromArgb(0xFFFE0000);  // nearest standard entry: red, index 10
  TFontRecord record(font);
  TBytes data;
  record.SaveToBiff8(&workbook, data);
  EXPECT_EQ(BitOps::GetWord(data, 4), 10);

  // Entries count from 1 here and the file index is 7 higher: entry 20 becomes 27, just as red,
  // entry 3, was written as 10. The new colour matches exactly, so it beats the earlier choice.
  workbook.SetColorPalette(20, TUIColor::FromArgb(0xFE, 0, 0));
  record.SaveToBiff8(&workbook, data);
  EXPECT_EQ(BitOps::GetWord(data, 4), 27) << "a palette change makes the remembered index stale";
}

TEST(FontRecordList, FontIndexesSkipFour) {
  TFontRecordList list;
  // The sizes 100 to 105 tell the positions apart: position 4 answers to index 5 and position 5 to
  // index 6.
  for (int32_t i = 0; i < 6; ++i) list.Add(new TFontRecord(NamedFont(u"F", 100 + i)));
  EXPECT_EQ(list.GetFont(6).Size20, 105);
  EXPECT_EQ(list.GetFont(5).Size20, 104);
  EXPECT_EQ(list.GetFont(3).Size20, 103);
  // The gap at 4, an index past the end and a negative one all give the first font instead of an
  // error.
  for (const int32_t fallsBack : {4, 7, -1}) EXPECT_EQ(list.GetFont(fallsBack).Size20, 100);

  EXPECT_EQ(list.AddFont(NamedFont(u"New")), 7);
  TFontRecordList empty;
  EXPECT_EQ(empty.GetFont(0), TVzFont::Create());
  EXPECT_EQ(empty.GetFontRecord(0), nullptr);
}

TEST(FontRecordList, AddFontSharesTheLowestEqualReusableFont) {
  TFontRecordList list;
  const TVzFont shared = NamedFont(u"Shared");
  list.Add(new TFontRecord(NamedFont(u"Other")));
  list.Add(new TFontRecord(shared));
  list.Add(new TFontRecord(NamedFont(u"Other", 300)));
  list.Add(new TFontRecord(NamedFont(u"Other", 400)));
  list.Add(new TFontRecord(NamedFont(u"Other", 500)));
  list.Add(new TFontRecord(shared));
  // Equal fonts sit at positions 1 and 5, and the lower one must be returned.
  EXPECT_EQ(list.AddFont(shared), 1);
  EXPECT_EQ(list.Get_Count(), 6);

  // Six fonts are present, so the new one takes position 6, which is index 7.
  EXPECT_EQ(list.AddFont(NamedFont(u"shared")), 7) << "names compare case-sensitively";
  EXPECT_EQ(list.AddFont(NamedFont(u"shared")), 7) << "a font added once is found again";
}

TEST(FontRecordList, NotReusableFontsAreNeverShared) {
  TFontRecordList list;
  const TVzFont font = NamedFont(u"Arial");
  EXPECT_EQ(list.AddNotReusableFont(new TFontRecord(font, false)), 0);
  EXPECT_EQ(list.AddFont(font), 1);
  EXPECT_EQ(list.AddNotReusableFont(new TFontRecord(font, false)), 2);
  // The equal fonts at 0 and 2 are passed over; just the one that AddFont stored itself may be
  // shared.
  EXPECT_EQ(list.AddFont(font), 1);
}

TEST(FontRecordList, LookupFollowsSetFontAndColourChanges) {
  TFontRecordList list;
  const TVzFont first = NamedFont(u"First");
  const TVzFont second = NamedFont(u"Second");
  EXPECT_EQ(list.AddFont(first), 0);
  EXPECT_EQ(list.AddFont(second), 1);

  list.SetFont(1, NamedFont(u"Replaced"));
  EXPECT_EQ(list.GetFont(1).Name, u"Replaced");
  EXPECT_EQ(list.AddFont(second), 2) << "the replaced value is no longer in the list";
  EXPECT_EQ(list.AddFont(NamedFont(u"Replaced")), 1);

  // Index 4 is the gap and 9 lies past the end; both calls are ignored and must not grow the list.
  list.SetFont(4, NamedFont(u"Ignored"));
  list.SetFont(9, NamedFont(u"Ignored"));
  EXPECT_EQ(list.Get_Count(), 3);

  const TExcelColor red = TExcelColor::FromIndex(3);
  // The list is passed along so that its lookup learns of the change. Otherwise the old value
  // would still lead to entry 0, which is now red.
  list.GetFontRecord(0)->SetColor(red, &list);
  TVzFont redFirst = first;
  redFirst.Color = red;
  EXPECT_EQ(list.AddFont(redFirst), 0);
  EXPECT_EQ(list.AddFont(first), 3);
}

TEST(FontRecordList, DeletingBeforeTheEndKeepsIndexesRight) {
  TFontRecordList list;
  for (const UString name : {u"A", u"B", u"C"}) list.AddFont(NamedFont(name));
  list.Delete(0);
  // Deleting "A" moves "C" from 2 to 1, so a remembered position would be one too high.
  EXPECT_EQ(list.AddFont(NamedFont(u"C")), 1);
  EXPECT_EQ(list.AddFont(NamedFont(u"A")), 2);
}

TEST(FontRecordList, CopiesAreReusableAndIndependent) {
  TFontRecord original(NamedFont(u"Arial"), false);
  TRecordPtr<TFontRecord> copy(static_cast<TFontRecord*>(original.DoCopyTo(nullptr)));
  EXPECT_TRUE(copy->Get_Reusable());
  // The copy is reusable and the original is not, so SameFont leaves that flag out of the
  // comparison.
  EXPECT_TRUE(copy->SameFont(original));
  copy->SetScheme(TFontScheme::Minor, nullptr);
  EXPECT_FALSE(copy->SameFont(original));
}

}  // namespace
