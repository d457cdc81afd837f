/*
 * Checks how header and footer texts are written to and read from workbook records: the plain
 * header and footer records, and the extended record that carries even-page and first-page texts
 * behind a flag byte and four counts. Expected images are built by hand with Str8 and ExtData and
 * compared with what the writers produce, or handed to the parsers without the four-byte record
 * header. Other cases cover the length limit, records left out because their flags are the
 * defaults, and data that ends early.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/sheet/XlsHeaderFooter.h"
#include "workbook/model/sheet/XlsPageSetup.h"

namespace {

// A text as a string with a 16-bit count, 8-bit characters.
TBytes Str8(const std::string& text) {
  // The count is stored low byte first, and the zero after it marks 8-bit characters: "Statement"
  // becomes 9, 0, 0 and then its nine letters.
  TBytes out{static_cast<uint8_t>(text.size()), static_cast<uint8_t>(text.size() >> 8), 0};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// HEADERFOOTER data with the given flags, counts and string bytes.
TBytes ExtData(uint8_t flags, std::array<uint16_t, 4> counts, const TBytes& strings) {
  // The fixed part is 38 bytes: the view GUID starts at 12, the flags are at 28 and the four
  // counts fill 30 to 37, so the strings start at 38.
  TBytes d(38, 0);
  d[0] = 0x9C;
  d[1] = 0x08;
  d[28] = flags;
  // The counts run in the order even header, even footer, first header, first footer, the same
  // order as the strings.
  for (int i = 0; i < 4; ++i) {
    d[30 + 2 * i] = static_cast<uint8_t>(counts[i]);
    d[31 + 2 * i] = static_cast<uint8_t>(counts[i] >> 8);
  }
  d.insert(d.end(), strings.begin(), strings.end());
  return d;
}

TBytes SaveExt(const THeaderAndFooter& value) {
  return SaveChecked(THeaderFooterExtRecord::StandardSize(value), [&](IDataStream& s) {
    THeaderFooterExtRecord::SaveRecord(s, TViewGuid{}, value);
  });
}

TEST(HeaderFooterRecord, HeaderAndFooterTexts) {
  // An empty text is saved as a record with no data at all, not as a string with count 0; the
  // parser must therefore accept empty data, as checked below.
  EXPECT_EQ(SaveChecked(TPageHeaderFooterRecord::StandardSize(u""),
                        [](IDataStream& s) {
                          TPageHeaderFooterRecord::SaveRecord(s, BiffId::kHeader, u"");
                        }),
            (TBytes{0x14, 0x00, 0x00, 0x00}));
  const TBytes nine =
      SaveChecked(TPageHeaderFooterRecord::StandardSize(u"Statement"), [](IDataStream& s) {
        TPageHeaderFooterRecord::SaveRecord(s, BiffId::kHeader, u"Statement");
      });
  EXPECT_EQ(nine, RecordImage(BiffId::kHeader, Str8("Statement")));
  EXPECT_EQ(TPageHeaderFooterRecord::Text(Str8("Statement")), u"Statement");
  EXPECT_EQ(TPageHeaderFooterRecord::Text({}), u"");
  // A wide text round-trips.
  const UString wide = u"Seite &P \u20AC";
  const TBytes wideImage = SaveChecked(
      TPageHeaderFooterRecord::StandardSize(wide),
      [&](IDataStream& s) { TPageHeaderFooterRecord::SaveRecord(s, BiffId::kFooter, wide); });
  // The first four bytes are the record's id and length, which Text does not expect.
  EXPECT_EQ(TPageHeaderFooterRecord::Text(TBytes(wideImage.begin() + 4, wideImage.end())), wide);
}

TEST(HeaderFooterRecord, TextsOver255CharactersRaise64BeforeWriting) {
  const UString longText(256, u'x');
  const UString limit(255, u'x');
  // Four bytes of record header, three of count and character flag, then 255 characters: 262.
  EXPECT_EQ(TPageHeaderFooterRecord::StandardSize(limit), 4 + 3 + 255);
  EXPECT_EQ(XlsErrorOf([&] { TPageHeaderFooterRecord::StandardSize(longText); }), 64);
  EXPECT_EQ(XlsErrorOf([&] { THeaderFooterExtRecord::SizeOneString(longText); }), 64);
  // The three failing saves share this stream, so the final check that it is empty shows that none
  // of them wrote even a header before raising.
  TTestDataStream out;
  EXPECT_EQ(
      XlsErrorOf([&] { TPageHeaderFooterRecord::SaveRecord(out, BiffId::kHeader, longText); }), 64);
  THeaderAndFooter value;
  value.DiffFirstPage = true;
  value.FirstFooter = longText;
  EXPECT_EQ(XlsErrorOf([&] { THeaderFooterExtRecord::SaveRecord(out, TViewGuid{}, value); }), 64);
  // The page setup refuses the whole block.
  TPageSetup setup;
  setup.HeaderAndFooter.DefaultFooter = longText;
  TSaveData save = TestSaveData();
  EXPECT_EQ(XlsErrorOf([&] { setup.SaveToStream(out, save); }), 64);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(HeaderFooterExt, WrittenOnlyWhenTheFlagsDifferFromTheDefaults) {
  THeaderAndFooter defaults;
  defaults.ScaleWithDoc = true;
  defaults.EvenHeader = u"even";  // stored, but the flags are the defaults
  EXPECT_TRUE(SaveExt(defaults).empty());

  THeaderAndFooter firstOnly;
  firstOnly.ScaleWithDoc = true;
  firstOnly.DiffFirstPage = true;
  firstOnly.FirstHeader = u"First";
  const TBytes image = SaveExt(firstOnly);
  // Flags 0x06 are first page (2) plus scale (4); only the third count is set, to the five
  // characters of "First".
  EXPECT_EQ(image, RecordImage(BiffId::kHeaderFooter, ExtData(0x06, {0, 0, 5, 0}, Str8("First"))));
  EXPECT_EQ(THeaderFooterExtRecord::StandardSize(firstOnly), 42 + 8);

  THeaderAndFooter noScale;
  // Scaling is on by default, so a value with every flag clear still needs its record.
  EXPECT_EQ(SaveExt(noScale), RecordImage(BiffId::kHeaderFooter, ExtData(0, {0, 0, 0, 0}, {})));
}

TEST(HeaderFooterExt, RoundTripsEveryCombinationOfFlags) {
  for (int flags = 0; flags < 16; ++flags) {
    THeaderAndFooter value;
    value.DiffEvenPages = flags & 1;
    value.DiffFirstPage = flags & 2;
    value.ScaleWithDoc = flags & 4;
    value.AlignMargins = flags & 8;
    // Texts are set only under their flag, because the parser leaves the even texts empty when
    // their flag is clear and the comparison would then fail.
    if (value.DiffEvenPages) {
      value.EvenHeader = u"&LEven";
      value.EvenFooter = u"page &P";
    }
    if (value.DiffFirstPage) {
      value.FirstHeader = u"";  // absent text between present ones
      value.FirstFooter = u"first \u0416";
    }
    const TBytes image = SaveExt(value);
    // With flags 4, for example, there is no record, hence nothing to parse.
    if (!THeaderFooterExtRecord::NeedsToSave(value)) {
      EXPECT_TRUE(image.empty());
      continue;
    }
    const THeaderFooterExt read =
        THeaderFooterExtRecord::Parse(TBytes(image.begin() + 4, image.end()));
    EXPECT_TRUE(read.HasView);
    EXPECT_EQ(read.Value, value) << flags;
  }
}

TEST(HeaderFooterExt, FirstPageTextsAreReadWhereTheyAreStored) {
  // Even texts stored with the odd-and-even flag clear: the first-page texts follow them.
  const TBytes strings = Concat({Str8("EVEN-H"), Str8("EVEN-F"), Str8("First"), Str8("Foot")});
  // To reach "First" the parser must step over two unused even texts of 3 + 6 bytes each, going by
  // their counts and not by the flags.
  const THeaderFooterExt read = THeaderFooterExtRecord::Parse(ExtData(0x06, {6, 6, 5, 4}, strings));
  EXPECT_EQ(read.Value.FirstHeader, u"First");
  EXPECT_EQ(read.Value.FirstFooter, u"Foot");
  EXPECT_EQ(read.Value.EvenHeader, u"");
  EXPECT_EQ(read.Value.EvenFooter, u"");
  EXPECT_TRUE(read.Value.DiffFirstPage);
  EXPECT_FALSE(read.Value.DiffEvenPages);

  // Absent strings (count 0) take no bytes.
  const THeaderFooterExt gaps =
      THeaderFooterExtRecord::Parse(ExtData(0x03, {0, 3, 0, 2}, Concat({Str8("odd"), Str8("f1")})));
  // The first stored string belongs to the even footer, since the even header's count is 0.
  EXPECT_EQ(gaps.Value.EvenHeader, u"");
  EXPECT_EQ(gaps.Value.EvenFooter, u"odd");
  EXPECT_EQ(gaps.Value.FirstHeader, u"");
  EXPECT_EQ(gaps.Value.FirstFooter, u"f1");
}

TEST(HeaderFooterExt, ShortAndCutRecords) {
  EXPECT_FALSE(THeaderFooterExtRecord::Parse(TBytes(27, 0)).HasView);
  // Thirty bytes hold the GUID and the flags but end just before the counts, so flags can be read
  // and texts cannot.
  TBytes thirty(30, 0);
  thirty[12] = 0xAA;
  // 0x0B is 1 + 2 + 8, which leaves only the scale bit (4) clear.
  thirty[28] = 0x0B;
  const THeaderFooterExt flagsOnly = THeaderFooterExtRecord::Parse(thirty);
  EXPECT_TRUE(flagsOnly.HasView);
  EXPECT_EQ(flagsOnly.ViewGuid[0], 0xAA);
  EXPECT_TRUE(flagsOnly.Value.DiffEvenPages);
  EXPECT_TRUE(flagsOnly.Value.DiffFirstPage);
  EXPECT_TRUE(flagsOnly.Value.AlignMargins);
  EXPECT_FALSE(flagsOnly.Value.ScaleWithDoc);
  // Counts that promise more strings than the data holds: what is there is read, no more.
  TBytes cut = ExtData(0x03, {5, 200, 9, 9}, Str8("Even!"));
  // A lone byte after the first string is too short even for the 16-bit count of the next one.
  cut.push_back(200);
  const THeaderFooterExt partial = THeaderFooterExtRecord::Parse(cut);
  EXPECT_EQ(partial.Value.EvenHeader, u"Even!");
  EXPECT_EQ(partial.Value.FirstHeader, u"");
}

}  // namespace
