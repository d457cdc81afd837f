/*
 * Checks the XF record, which holds the formatting of a cell or style, in both directions: raw
 * record bytes are loaded into fields and saved again, and a TVzFormat is turned into a record and
 * back. A record keeps numbers into shared tables of fonts, borders, fills and styles, so the
 * fixture's formats must be filled before a record is built from a format, and the same tables are
 * passed when it is saved or converted back. Further tests cover links to the parent style,
 * numbering of parents through a map, the older 16-byte layout, equality and the Pocket Excel
 * form.
 */
#include <gtest/gtest.h>

#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

using TXFBytes = TBytes;

// A style XF (Normal) and its font, as every workbook has them.
struct TFormatsFixture : ::testing::Test {
  TFakeExcelFile file;
  TWorkbookFormats formats;

  // The order matters: the style XF looks up its font, fill and border in formats, and SetStyle
  // then names the XF at position 0, which exists only once StyleXFs has received it.
  void SetUp() override {
    formats.Fills.EnsureRequiredFills();
    formats.Fonts.Add(new TFontRecord(TVzFont::Create()));
    TVzFormat normal = TVzFormat::CreateStandard2007();
    normal.IsStyle = true;
    // The first flag makes the format's font replace font 0, the second creates a missing built-in
    // parent style. Both are off here, so the record only adds what it needs to the tables.
    formats.StyleXFs.Add(new TXFRecord(normal, formats, false, false));
    formats.Styles.SetStyle(u"Normal", 0);
  }

  // Borders and fills read from the bytes go into the fixture's tables, so a record loaded here
  // can be saved with Save. Without a map the parent number in the bytes is not translated.
  TXFRecord Load(const TXFBytes& data, const TBiff8XFMap* map = nullptr) {
    return TXFRecord(BiffId::kXF, data, formats.Borders, formats.Fills, map);
  }
  TXFBytes Save(TXFRecord& xf, const std::vector<int32_t>* parentMap = nullptr) {
    return xf.SaveToBiff8(formats, &file, parentMap);
  }
};

TEST_F(TFormatsFixture, DefaultOutlineXFIsTheFixedStyleXF) {
  uint32_t checksum = 0;
  // 24 is the 4-byte record header plus 20 bytes of XF data.
  const TBytes written =
      SaveChecked(24, [&](IDataStream& s) { TXFRecord::SaveDefaultOutline(s, checksum); });
  // Byte 4 is 0xF5: bit 0 is locked, bit 2 marks a style XF, and the high nibble with the
  // following 0xFF gives parent 0xFFF, meaning none. Alignment 0x20 holds 2 (bottom) in bits 4-6.
  // In byte 9 a set bit means the group is not taken from the parent; 0xF4 leaves only the font
  // bit 0x08 clear. The last two bytes are 0x20C0, which is colour 64 plus 65 shifted left by 7.
  const TBytes expected{0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0x00, 0x00, 0xF4,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20};
  EXPECT_EQ(written, RecordImage(BiffId::kXF, expected));
  // The checksum runs over the 20 data bytes alone, without the header, so feeding the same bytes
  // to UpdateCRC from 0 must give the same value.
  uint32_t direct = 0;
  TXFCRCRecord::UpdateCRC(expected, direct);
  EXPECT_EQ(checksum, direct);
  EXPECT_NE(checksum, 0u);

  // Read back it is a locked, bottom-aligned style XF that takes only its font from nowhere.
  TWorkbookFormats fresh;  // as a load: the first none borders keep the file's colour 0
  TXFRecord xf(BiffId::kXF, expected, fresh.Borders, fresh.Fills, nullptr);
  EXPECT_TRUE(xf.Get_IsStyle());
  EXPECT_TRUE(xf.Get_Locked());
  EXPECT_EQ(xf.Get_VAlignment(), 2);
  EXPECT_TRUE(xf.Get_LinkedStyle().LinkedFont);
  EXPECT_FALSE(xf.Get_LinkedStyle().LinkedNumberFormat);
  EXPECT_EQ(xf.SaveToBiff8(fresh, &file, nullptr), expected);
}

TEST_F(TFormatsFixture, Biff8XFsReadAndWriteBackByteForByte) {
  // The fields are packed, so a wrong shift shows up as a changed byte. In the first case byte 8
  // is 0x93: indent 3, shrink 0x10 and reading order 2 in the top bits. Byte 11 is 0x60, bottom
  // style 6 in the high nibble. Byte 17 is 0x04, pattern 1 in bits 2-7. The last word 0x200D is
  // foreground 13 and background 64.
  const std::vector<TXFBytes> cases = {
      // cell XF: font 5, format 164, parent 0, centred, wrapped, rotation 45, indent 3,
      // shrink, right-to-left, thin red left and double blue bottom borders, solid yellow fill
      {5,    0,    164, 0,    0x01, 0x00, 0x1A, 45,   0x93, 0xFC,
       0x01, 0x60, 10,  0x00, 0x00, 0x06, 0x00, 0x04, 0x0D, 0x20},
      // diagonal both ways in green, dashed; pattern 17 with palette colours; pivot button
      {1,    0,    2,    0,    0x03, 0x00, 0x00, 0,    0x00, 0x00,
       0x00, 0x00, 0x00, 0xC0, 0x00, 0x80, 0x62, 0x40, 0x09, 0x45},
      // quote prefix and hidden, justify-last, distributed vertically
      {0,    0,    49,   0,    0x0A, 0x00, 0xC7, 255,  0x40, 0x00,
       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20},
  };
  // A workbook as a load fills it: the XFs' borders and fills come from the file.
  TWorkbookFormats loaded;
  loaded.Fonts.Add(new TFontRecord(TVzFont::Create()));
  std::vector<std::unique_ptr<TXFRecord>> xfs;
  // Every record is loaded before the first one is saved, so entries added to the tables by later
  // records must not disturb the numbers that earlier records hold.
  for (const TXFBytes& data : cases) {
    xfs.push_back(
        std::make_unique<TXFRecord>(BiffId::kXF, data, loaded.Borders, loaded.Fills, nullptr));
  }
  // On saving, a cell's parent is a style position that this map turns into an XF number; style 0
  // becomes XF 0, the parent in the bytes above.
  const std::vector<int32_t> map{0};
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(xfs[i]->SaveToBiff8(loaded, &file, &map), cases[i]) << "case " << i;
  }
}

TEST_F(TFormatsFixture, LinkedFlagsAndParentsAsRead) {
  TXFBytes data(20, 0);
  // The six link groups sit in bits 2-7 of byte 9. 0xFC sets them all, which for a cell XF means
  // that nothing comes from the parent.
  data[9] = 0xFC;
  TXFRecord none = Load(data);
  const TLinkedStyle& n = none.Get_LinkedStyle();
  EXPECT_FALSE(n.LinkedNumberFormat || n.LinkedFont || n.LinkedAlignment || n.LinkedBorder ||
               n.LinkedFill || n.LinkedProtection);
  data[9] = 0x00;
  TXFRecord all = Load(data);
  const TLinkedStyle& a = all.Get_LinkedStyle();
  EXPECT_TRUE(a.LinkedNumberFormat && a.LinkedFont && a.LinkedAlignment && a.LinkedBorder &&
              a.LinkedFill && a.LinkedProtection);
  // Flags read from a file are final, so the record must not ask for them to be worked out again.
  EXPECT_FALSE(a.AutomaticChoose);

  // Parents through the map: a style XF gives its style position, a cell XF or an XF not yet
  // read gives 0.
  TXFRecordList styles, cells;
  TBiff8XFMap map(styles, cells);
  TXFBytes style(20, 0);
  // 0xF4 and 0xFF give the style bit 0x04 and parent 0xFFF.
  style[4] = 0xF4;
  style[5] = 0xFF;
  // The file order is style, cell, style. XF numbers 0 and 2 therefore become style positions 0
  // and 1, while XF 1 becomes cell position 0.
  map.Add(new TXFRecord(BiffId::kXF, style, formats.Borders, formats.Fills, nullptr));
  map.Add(new TXFRecord(BiffId::kXF, TXFBytes(20, 0), formats.Borders, formats.Fills, nullptr));
  map.Add(new TXFRecord(BiffId::kXF, style, formats.Borders, formats.Fills, nullptr));
  struct TCase {
    int32_t Parent;
    int32_t Expected;
  };
  // Parent 2 is the second style, hence 1. Parent 1 is a cell XF and 7 lies beyond the three XFs
  // added, so both fall back to 0.
  for (const TCase c : {TCase{2, 1}, TCase{0, 0}, TCase{1, 0}, TCase{7, 0}}) {
    TXFBytes cell(20, 0);
    // The parent number starts at bit 4 of the word at offset 4, so 2 is stored as 0x20. Numbers
    // below 16 fit in this one byte.
    cell[4] = static_cast<uint8_t>(c.Parent << 4);
    EXPECT_EQ(Load(cell, &map).Get_Parent(), c.Expected) << c.Parent;
  }
  EXPECT_EQ(map.GetCellXF2007(1), 0);
  EXPECT_EQ(map.GetCellXF2007(0), 0);
  EXPECT_EQ(map.GetStyleXF2007(2), 1);
  // Numbers below zero or past the end also give 0 instead of failing.
  EXPECT_EQ(map.GetStyleXF2007(-1), 0);
  EXPECT_EQ(map.GetStyleXF2007(3), 0);
}

TEST_F(TFormatsFixture, Biff5XFs) {
  struct TCase {
    uint8_t Orientation;
    uint8_t Rotation;
  };
  // BIFF5 has four orientations instead of an angle. They become the BIFF8 rotation values: 1 is
  // stacked text (255), 2 is 90 degrees upwards, and 3 is 90 degrees downwards, which BIFF8 writes
  // as 180.
  for (const TCase c : {TCase{0, 0}, TCase{1, 255}, TCase{2, 90}, TCase{3, 180}}) {
    TXFBytes data(16, 0);
    // The orientation takes the low two bits of byte 7, and the same six link bits as in BIFF8 lie
    // above it.
    data[7] = static_cast<uint8_t>(c.Orientation | 0xFC);
    std::unique_ptr<TXFRecord> xf(
        TXFRecord::CreateFromBiff5(BiffId::kXF, data, formats.Borders, formats.Fills, nullptr));
    EXPECT_EQ(xf->Get_Rotation(), c.Rotation);
    EXPECT_FALSE(xf->Get_LinkedStyle().LinkedFont);
  }
  // Fill pattern 1 (solid) in red on bits 16-21 and 0-6; bottom border medium (bits 22-24).
  TXFBytes data(16, 0);
  // Bits 25-31 hold the bottom border's colour, here 12. Palette numbers in the file start at 8
  // and FromIndex starts at 1, so 10 becomes index 3 and 12 becomes index 5.
  BitOps::SetCardinal(data, 8, 10 | (1 << 16) | (2 << 22) | (12LL << 25));
  std::unique_ptr<TXFRecord> xf(
      TXFRecord::CreateFromBiff5(BiffId::kXF, data, formats.Borders, formats.Fills, nullptr));
  const TVzFormat format = xf->VzFormat(formats);
  EXPECT_EQ(format.FillPattern.Pattern, TVzPatternStyle::Solid);
  EXPECT_EQ(format.FillPattern.FgColor, TExcelColor::FromIndex(3));
  EXPECT_EQ(format.Borders.Bottom.Style, TVzBorderStyle::Medium);
  EXPECT_EQ(format.Borders.Bottom.Color, TExcelColor::FromIndex(5));
}

TEST_F(TFormatsFixture, ShortDataRaisesTheRecordError) {
  // One byte less than the 20 that a BIFF8 XF needs, and below one less than the 16 of BIFF5.
  EXPECT_EQ(XlsErrorOf([&] { Load(TXFBytes(19, 0)); }), 14);
  EXPECT_EQ(XlsErrorOf([&] {
              // The delete frees the record if the call returns one after all, so a failing test
              // does not leak.
              delete TXFRecord::CreateFromBiff5(BiffId::kXF, TXFBytes(15, 0), formats.Borders,
                                                formats.Fills, nullptr);
            }),
            14);
}

// With AutomaticChoose off the record takes the link flags as given instead of comparing the
// format with its parent style, so tests can set them by hand.
TVzFormat CellFormat() {
  TVzFormat format = TVzFormat::CreateStandard2007();
  format.LinkedStyle.AutomaticChoose = false;
  return format;
}

TEST_F(TFormatsFixture, WritingRules) {
  // Change alters a fresh CellFormat, and Expected lists the bytes that must then stand at Offset
  // in the saved record data; the other bytes are not looked at.
  struct TCase {
    const char* Name;
    void (*Change)(TVzFormat&);
    int32_t Offset;
    std::vector<uint8_t> Expected;
  };
  // The indent field has four bits, hence the limit of 15. A fill's two colours take 7 bits each
  // in the word at 18. With no fill they are 64 and 65, giving 0x20C0; a solid fill has them the
  // other way round, 65 + (64 << 7) = 0x2041, or bytes 65 and 32. A drawn border may not keep
  // colour 0, so it is written as 64.
  const std::vector<TCase> cases = {
      {"indent 20 is written as 15", [](TVzFormat& f) { f.Indent = 20; }, 8, {15}},
      {"solid fill with plain automatic colours",
       [](TVzFormat& f) {
         f.FillPattern.Pattern = TVzPatternStyle::Solid;
         f.FillPattern.FgColor = TExcelColor::Automatic();
         f.FillPattern.BgColor = TExcelColor::Automatic();
       },
       18,
       {65, 64 >> 1}},
      {"no fill with plain automatic colours",
       [](TVzFormat& f) {
         f.FillPattern.FgColor = TExcelColor::Automatic();
         f.FillPattern.BgColor = TExcelColor::Automatic();
       },
       18,
       {0xC0, 0x20}},
      {"thin left border in the automatic colour",
       [](TVzFormat& f) {
         f.Borders.Left = TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::Automatic());
       },
       12,
       {64}},
      {"thin left border whose colour comes out as 0",
       [](TVzFormat& f) {
         f.Borders.Left =
             TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::FromBiff8ColorIndex(0));
       },
       12,
       {64}},
  };
  for (const TCase& c : cases) {
    TVzFormat format = CellFormat();
    c.Change(format);
    TXFRecord xf(format, formats, false, false);
    const TXFBytes bytes = Save(xf);
    EXPECT_EQ(TXFBytes(bytes.begin() + c.Offset,
                       bytes.begin() + c.Offset + static_cast<int>(c.Expected.size())),
              c.Expected)
        << c.Name;
  }
}

TEST_F(TFormatsFixture, GradientFillIsWrittenSolidInItsFirstStopColour) {
  TVzFormat format = CellFormat();
  TGradientStops stops{TGradientStop::Create(TExcelColor::FromIndex(3), 0),
                       TGradientStop::Create(TExcelColor::FromIndex(5), 1)};
  // The XF layout has no room for a gradient, so it gets a plain fill that older readers can show,
  // and the real gradient is left to the XFEXT record.
  format.FillPattern.Set_Gradient(TExcelLinearGradient::TExcelLinearGradient_Create(stops, 90));
  TXFRecord xf(format, formats, false, false);
  const TXFBytes bytes = Save(xf);
  EXPECT_EQ(bytes[17] >> 2, 1) << "pattern field";
  EXPECT_EQ(bytes[18] & 0x7F, 10) << "first stop's palette index";
  EXPECT_EQ(bytes[17] & 0x02, 0x02) << "a cell XF with a gradient announces its XFEXT";
  EXPECT_TRUE(xf.NeedsXFExt(formats));
}

TEST_F(TFormatsFixture, EqualityIgnoresColourCachesAndCopiesLinkEverything) {
  TXFRecord a(CellFormat(), formats, false, false);
  TXFRecord b(CellFormat(), formats, false, false);
  // The cache only remembers an already computed colour number. If it counted, two equal formats
  // would differ depending on whether one had been saved before.
  b.ColorCaches[TXFRecord::FillFg].Filled = true;
  b.ColorCaches[TXFRecord::FillFg].Index = 9;
  EXPECT_TRUE(a.Equals(b));
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  b.Set_PivotButton(true);
  // The hash was taken above, before the change, so it has to be dropped before the records are
  // compared again.
  b.InvalidateCachedHashCode();
  EXPECT_FALSE(a.Equals(b));

  TXFBytes data(20, 0);
  data[9] = 0xFC;
  TXFRecord unlinked = Load(data);
  // DoCopyTo hands back a new record that the caller owns. The source has no linked group at all,
  // so the flags checked below come from the copying itself.
  std::unique_ptr<TXFRecord> copy(static_cast<TXFRecord*>(unlinked.DoCopyTo(nullptr)));
  const TLinkedStyle& l = copy->Get_LinkedStyle();
  EXPECT_TRUE(l.LinkedNumberFormat && l.LinkedFont && l.LinkedAlignment && l.LinkedBorder &&
              l.LinkedFill && l.LinkedProtection);
  EXPECT_FALSE(l.AutomaticChoose);
  EXPECT_EQ(CoreErrorOf([&] {
              TTestDataStream s;
              TSaveData save = TestSaveData();
              copy->SaveToStream(s, save, 0);
            }),
            0);
}

TEST_F(TFormatsFixture, FormatsConvertBothWays) {
  TVzFormat format = CellFormat();
  format.Font = TVzFont::Create(u"Courier New", 240, TExcelColor::FromIndex(3),
                                TVzFontStyles{}.With(TVzFontStyle::Bold), TVzUnderline::Double, 0,
                                0, TFontScheme::None);
  format.Format = u"0.000";
  format.HAlignment = THVzAlignment::Right;
  format.VAlignment = TVVzAlignment::Center;
  format.WrapText = true;
  format.Rotation = 30;
  format.Indent = 2;
  format.Locked = false;
  format.Hidden = true;
  format.QuotePrefix = true;
  format.ReadingOrder = 2;
  format.Borders.Top = TVzOneBorder::Create(TVzBorderStyle::Dotted, TExcelColor::FromIndex(7));
  format.FillPattern.Pattern = TVzPatternStyle::DarkGrid;
  format.FillPattern.FgColor = TExcelColor::FromIndex(12);
  // One group differs from the rest, to show that a hand-set flag survives the way there and back.
  format.LinkedStyle.LinkedFont = false;
  TXFRecord xf(format, formats, false, false);
  // 164 is the first number for user-defined formats, and 0.000 is not among the built-in ones.
  EXPECT_EQ(xf.Get_FormatIndex(), 164);
  EXPECT_EQ(xf.Get_FontIndex(), 2) << "after the default font and the Normal style's font";
  EXPECT_EQ(xf.Get_Parent(), 0);
  const TVzFormat back = xf.VzFormat(formats);
  EXPECT_EQ(back.Font, format.Font);
  EXPECT_EQ(back.Format, u"0.000");
  EXPECT_EQ(back.HAlignment, format.HAlignment);
  EXPECT_EQ(back.VAlignment, format.VAlignment);
  EXPECT_TRUE(back.WrapText && back.Hidden && back.QuotePrefix && !back.Locked);
  EXPECT_EQ(back.Rotation, 30);
  EXPECT_EQ(back.Indent, 2);
  EXPECT_EQ(back.ReadingOrder, 2);
  EXPECT_TRUE(back.Borders.Equals(format.Borders));
  EXPECT_TRUE(back.FillPattern.Equals(format.FillPattern));
  EXPECT_EQ(back.Parent, u"Normal");
  EXPECT_FALSE(back.LinkedStyle.LinkedFont);
}

TEST_F(TFormatsFixture, AutomaticLinksAreComputedAgainstTheParentStyle) {
  TVzFormat format = TVzFormat::CreateStandard2007();
  format.LinkedStyle = TLinkedStyle::Create();
  // Only the number format differs from Normal, so this group is unlinked while groups equal to
  // the parent stay linked. The choice is made once, and the flag asking for it is cleared.
  format.Format = u"0.0%";
  TXFRecord xf(format, formats, false, false);
  const TLinkedStyle& l = xf.Get_LinkedStyle();
  EXPECT_FALSE(l.AutomaticChoose);
  EXPECT_FALSE(l.LinkedNumberFormat);
  EXPECT_TRUE(l.LinkedFill);
  EXPECT_TRUE(l.LinkedBorder);
  EXPECT_TRUE(l.LinkedAlignment);
  EXPECT_TRUE(l.LinkedProtection);
}

TEST_F(TFormatsFixture, AMissingBuiltInParentStyleIsCreatedFirst) {
  TVzFormat format = CellFormat();
  format.Parent = u"Heading 1";
  // This has to come before the record that creates the style, since both work on the same tables.
  // A parent that is not found falls back to style 0, Normal.
  TXFRecord without(format, formats, false, false);
  EXPECT_EQ(without.Get_Parent(), 0);
  EXPECT_FALSE(formats.Styles.HasStyle(u"Heading 1"));

  TXFRecord with(format, formats, false, true);
  ASSERT_TRUE(formats.Styles.HasStyle(u"Heading 1"));
  EXPECT_EQ(with.Get_Parent(), formats.Styles.GetStyle(u"Heading 1"));
  EXPECT_EQ(with.Get_Parent(), 1);
  const TVzFormat style = formats.GetStyleFormat(1);
  EXPECT_TRUE(style.IsStyle);
  // Font sizes are in twentieths of a point, so 300 is 15 points.
  EXPECT_EQ(style.Font.Size20, 300);
  EXPECT_EQ(style.Borders.Bottom.Style, TVzBorderStyle::Thick);
  EXPECT_EQ(with.VzFormat(formats).Parent, u"Heading 1");
}

TEST_F(TFormatsFixture, ReplaceFirstFontMakesTheFormatsFontFontZero) {
  TVzFormat format = CellFormat();
  format.Font = TVzFont::Create(u"Calibri", 220, TExcelColor::Automatic(), TVzFontStyles{},
                                TVzUnderline::None, 2, 0, TFontScheme::Minor);
  TXFRecord xf(format, formats, true, false);
  EXPECT_EQ(xf.Get_FontIndex(), 0);
  EXPECT_EQ(formats.Fonts.GetFont(0), format.Font);
  // Still two fonts, the default one and that of Normal: the first was replaced in place and
  // nothing was appended.
  EXPECT_EQ(formats.Fonts.Get_Count(), 2);
}

TEST_F(TFormatsFixture, WrapsAndMerge) {
  TXFBytes data(20, 0);
  data[6] = 0x35;  // justify, vertical top + 3 = justify
  TXFRecord xf = Load(data);
  // Justified text wraps although the wrap bit 0x08 is not set.
  EXPECT_TRUE(xf.Get_WillWrap());
  TXFBytes plain(20, 0);
  // Rotation 255 is stacked text. It does not wrap by itself, but Wraps gives true for it with the
  // alignments tried here.
  plain[7] = 255;
  TXFRecord stacked = Load(plain);
  EXPECT_FALSE(stacked.Get_WillWrap());
  EXPECT_TRUE(stacked.Wraps(3));
  EXPECT_TRUE(stacked.Wraps(0)) << "its own alignment (general)";

  TXFRecord child = Load(TXFBytes(20, 0));  // every group linked
  // The child's alignment group is linked, so it takes both alignments from xf: 5 and 3, the two
  // halves of 0x35.
  child.MergeWithParentStyle(xf);
  EXPECT_EQ(child.Get_HAlignment(), 5);
  EXPECT_EQ(child.Get_VAlignment(), 3);
}

}  // namespace

namespace {

TEST_F(TFormatsFixture, PocketExcelXF) {
  TVzFormat format = CellFormat();
  format.Format = u"0.00%";
  format.Locked = true;
  format.Hidden = true;
  format.HAlignment = THVzAlignment::Center;
  format.WrapText = true;
  format.VAlignment = TVVzAlignment::Bottom;
  format.Borders.Top = TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::FromIndex(3));
  format.FillPattern.Pattern = TVzPatternStyle::Solid;
  format.FillPattern.FgColor = TExcelColor::FromIndex(5);
  TXFRecord xf(format, formats, false, false);
  // Set by hand, so that the font number in the saved bytes does not depend on what the fixture's
  // font table holds.
  xf.Set_FontIndex(6);
  TPxlStream out;
  xf.SaveToPxl(out, &formats, &file);
  EXPECT_EQ(out.Bytes(), (TBytes{0xE0, 5,    0,    32, 0, 0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 0x3A,
                                 0x01, 0xFF, 0x00, 4,  0, 2,    255,  255,  255,  0, 0}));
}

}  // namespace
