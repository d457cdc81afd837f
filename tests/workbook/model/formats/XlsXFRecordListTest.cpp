/*
 * Tests the XF tables of a workbook: lookup by value, adding and replacing formats and styles, and
 * writing style and cell XFs as one BIFF8 table with its extension records. Most tests start from
 * a fixture that holds a Normal style and one cell XF, save the table to bytes and inspect single
 * XFs in it. An XF has a position in its own list and another number in the written table. Saving
 * the table records the translation in TSaveData, so the save has to run before that object is
 * asked for BIFF8 numbers or used to write styles. The extension writer and reader are also tested
 * directly.
 */
#include <gtest/gtest.h>

#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"

namespace {

// A workbook's formats as a new workbook has them: Normal at style XF 0 and one cell XF.
struct TXFTable : ::testing::Test {
  TFakeExcelFile file;
  TWorkbookFormats formats;

  void SetUp() override {
    // The fills, the font and the Normal style have to exist before the cell XF, which refers to
    // all of them.
    formats.Fills.EnsureRequiredFills();
    formats.Fonts.Add(new TFontRecord(TVzFont::Create()));
    formats.StyleXFs.Add(new TXFRecord(StyleFormat(), formats, false, false));
    formats.Styles.SetStyle(u"Normal", 0);
    formats.CellXFs.Add(new TXFRecord(Cell(0), formats, false, false));
  }

  static TVzFormat StyleFormat() {
    TVzFormat format = TVzFormat::Create();
    format.Font = TVzFont::Create();
    format.Borders = TVzBorders::Create();
    format.FillPattern = TVzFillPattern::Create();
    format.IsStyle = true;
    format.LinkedStyle.AutomaticChoose = false;
    return format;
  }
  // Distinct plain cell formats, told apart by their rotation.
  static TVzFormat Cell(uint8_t rotation, const UString& parent = u"") {
    TVzFormat format = StyleFormat();
    format.IsStyle = false;
    // Rotation ends up in byte 7 of the XF data, which is how the tests recognise a cell XF in a
    // written table.
    format.Rotation = rotation;
    format.Parent = parent;
    return format;
  }
  int32_t AddStyle(const UString& name) {
    // Add appends even when an equal XF exists, so each style gets an XF of its own and the last
    // position is the new one.
    formats.StyleXFs.Add(new TXFRecord(StyleFormat(), formats, false, false));
    const int32_t position = formats.StyleXFs.Get_Count() - 1;
    formats.Styles.SetStyle(name, position);
    return position;
  }
  TSaveData SaveContext() { return TSaveData(&file, &formats.Borders, nullptr, 0, 0x10); }
  TBytes SaveTable(TSaveData& save) {
    return SaveChecked(formats.XFTableSize(),
                       [&](IDataStream& s) { formats.SaveXFTable(s, save); });
  }
  // The 20 data bytes of BIFF8 XF `index` in a written table.
  static TBytes XFAt(const TBytes& table, int32_t index) {
    // Every XF record is a 4-byte head and 20 bytes of data, and the extension records come after
    // the last XF. The index must lie within the table.
    const size_t at = static_cast<size_t>(index) * 24 + 4;
    return TBytes(table.begin() + static_cast<std::ptrdiff_t>(at),
                  table.begin() + static_cast<std::ptrdiff_t>(at + 20));
  }
  // The parent takes the upper twelve bits of the word at byte 4. The lower four are flags, among
  // them 0x04 for a style XF.
  static int32_t ParentOf(const TBytes& xf) { return BitOps::GetWord(xf, 4) >> 4; }
};

TEST_F(TXFTable, LookupFollowsDeletesInsertsAndChanges) {
  TXFRecordList& list = formats.CellXFs;
  for (uint8_t r : {1, 2, 3, 4, 2, 5}) list.Add(new TXFRecord(Cell(r), formats, false, false));
  // Positions 0..6 hold rotations 0, 1, 2, 3, 4, 2, 5; the later of two equal XFs is found.
  TXFRecord probe(Cell(2), formats, false, false);
  int32_t position = -1;
  ASSERT_TRUE(list.FindFormat(probe, position));
  EXPECT_EQ(position, 5);
  // The deleted XF is the one the cache names. The lookup must then move to the equal XF at
  // position 2 and not report that none is left.
  list.Delete(5);
  ASSERT_TRUE(list.FindFormat(probe, position));
  EXPECT_EQ(position, 2) << "the first other equal XF takes over";

  list.Add(new TXFRecord(Cell(2), formats, false, false));  // position 6
  ASSERT_TRUE(list.FindFormat(probe, position));
  EXPECT_EQ(position, 6);
  list.Delete(2);  // the cache names 6, which moves to 5
  ASSERT_TRUE(list.FindFormat(probe, position));
  EXPECT_EQ(position, 5);

  // The Part's own case: cache names 2, an equal XF at 5; deleting 2 leaves 4.
  TXFRecordList other;
  for (uint8_t r : {10, 11, 12, 13, 14, 12})
    other.Add(new TXFRecord(Cell(r), formats, false, false));
  other.InvalidateCache(2, [](TXFRecord&) {});  // re-files 2 as the entry of its value
  TXFRecord twelve(Cell(12), formats, false, false);
  ASSERT_TRUE(other.FindFormat(twelve, position));
  EXPECT_EQ(position, 2);
  // This needs two steps to agree: the equal XF is found at 5, and the removal of 2 moves it to 4.
  other.Delete(2);
  ASSERT_TRUE(other.FindFormat(twelve, position));
  EXPECT_EQ(position, 4);

  // Inserting moves cached positions at and after the insertion.
  TXFRecord eleven(Cell(11), formats, false, false);
  // The cached position of rotation 11 was 1 and has to become 2.
  other.Insert(0, TRecordPtr<TXFRecord>(new TXFRecord(Cell(99), formats, false, false)));
  ASSERT_TRUE(other.FindFormat(eleven, position));
  EXPECT_EQ(position, 2);

  // A change through InvalidateCache re-files the XF under its new value.
  other.InvalidateCache(2, [](TXFRecord& xf) { xf.Set_Rotation(77); });
  EXPECT_FALSE(other.FindFormat(eleven, position));
  ASSERT_TRUE(other.FindFormat(TXFRecord(Cell(77), formats, false, false), position));
  EXPECT_EQ(position, 2);
}

TEST_F(TXFTable, AddFormatFindsOrAddsByValue) {
  // The fixture's cell XF already has this value, so its position is returned and nothing is
  // added.
  EXPECT_EQ(formats.AddFormat(Cell(0)), 0);
  EXPECT_EQ(formats.AddFormat(Cell(45)), 1);
  EXPECT_EQ(formats.AddFormat(Cell(45)), 1);
  EXPECT_EQ(formats.CellXFs.Get_Count(), 2);
  EXPECT_EQ(formats.GetCellFormat(1).Rotation, 45);
  // With two cell XFs the valid positions are 0 and 1. A position on either side of them gives an
  // unrotated format and no error.
  EXPECT_EQ(formats.GetCellFormat(-1).Rotation, 0);
  EXPECT_EQ(formats.GetCellFormat(2).Rotation, 0);
}

TEST_F(TXFTable, NormalAndOneOutlineStyleAndThreeCellXFs) {
  AddStyle(u"RowLevel_1");
  formats.CellXFs.Add(new TXFRecord(Cell(1), formats, false, false));
  formats.CellXFs.Add(new TXFRecord(Cell(2), formats, false, false));
  TSaveData save = SaveContext();
  const TBytes table = SaveTable(save);
  // The numbers 0 to 14 hold Normal and the 14 outline styles, and cells start at 15. Two of those
  // 15 exist, so 13 are filled in, and 2 + 13 + 3 makes 18.
  ASSERT_EQ(table.size(), 18u * 24);
  EXPECT_EQ(save.XFOffsets[0], 13);
  // Two style XFs, 13 filled-in ones and position 2 add up to 17.
  EXPECT_EQ(save.GetBiff8FromCellXF(2), 17);
  EXPECT_EQ(save.XFValues, (std::vector<int32_t>{0, 1}));
  const auto& outline = TXFRecord::DefaultOutlineData();
  for (int32_t i = 2; i <= 14; ++i) {
    EXPECT_EQ(XFAt(table, i), TBytes(outline.begin(), outline.end())) << i;
  }
  EXPECT_EQ(XFAt(table, 1)[4] & 0x04, 0x04) << "the row-level style XF";
  EXPECT_EQ(XFAt(table, 15)[7], 0) << "cell XF 0";
  EXPECT_EQ(XFAt(table, 16)[7], 1);
  EXPECT_EQ(XFAt(table, 17)[7], 2);
}

TEST_F(TXFTable, CellXFZeroKeepsAParentStyleWrittenAfterIt) {
  const int32_t good = AddStyle(u"Good");
  // The fixture's cell XF 0 follows Normal, so it is replaced by one that follows "Good".
  formats.CellXFs.Clear();
  formats.CellXFs.Add(new TXFRecord(Cell(0, u"Good"), formats, false, false));
  formats.CellXFs.Add(new TXFRecord(Cell(1, u"Good"), formats, false, false));
  ASSERT_EQ(formats.CellXFs.Get_Item(0)->Get_Parent(), good);
  TSaveData save = SaveContext();
  const TBytes table = SaveTable(save);
  // Cell XF 0 has the fixed number 15, so a style that is neither Normal nor an outline comes
  // after it. The order is Normal, the 14 outlines, cell XF 0, Good and cell XF 1, which means the
  // number of a parent must be known before its own XF is written.
  EXPECT_EQ(XFAt(table, 16)[4] & 0x04, 0x04) << "Good at 16";
  EXPECT_EQ(XFAt(table, 17)[7], 1) << "cell XF 1 at 17";
  EXPECT_EQ(ParentOf(XFAt(table, 15)), 16) << "cell XF 0 names Good, though written before it";
  EXPECT_EQ(ParentOf(XFAt(table, 17)), 16);
  EXPECT_EQ(save.GetBiff8FromCellXF(1), 17);
}

TEST_F(TXFTable, ImplicitOutlinesWithoutStyleXFsSaveAsDefaultOutlines) {
  // A BIFF8 file with only two style XFs: the implicit outline styles name XFs 1..14, of which
  // only 1 exists.
  formats.StyleXFs.Add(new TXFRecord(StyleFormat(), formats, false, false));
  formats.Styles.AddBiff8Outlines();
  ASSERT_TRUE(formats.Styles.HasStyle(u"ColLevel_7"));
  TSaveData save = SaveContext();
  const TBytes table = SaveTable(save);
  EXPECT_EQ(save.XFOffsets[0], 13);
  EXPECT_EQ(save.XFValues, (std::vector<int32_t>{0, 1}));
  // Two style XFs, one cell XF and 13 default outlines. No XF here needs an extension, so nothing
  // follows the table.
  EXPECT_EQ(table.size(), 24u * (2 + 1 + 13));

  // Implicit styles are never written, so the STYLE records are Good (with STYLEEXT) and the
  // Normal style, numbered through the map the table filled.
  const TBytes styles = SaveChecked(formats.Styles.Get_TotalSize(), [&](IDataStream& s) {
    formats.Styles.SaveToStream(s, save, 0);
  });
  const TBytes normal = RecordImage(BiffId::kStyle, {0x00, 0x80, 0x00, 0xFF});
  // The bytes are searched for and not compared as a whole, so the check does not depend on where
  // the record stands.
  EXPECT_TRUE(std::search(styles.begin(), styles.end(), normal.begin(), normal.end()) !=
              styles.end());
}

TEST_F(TXFTable, TwoOutlineStylesOnOneXFCannotBeSaved) {
  // Both outline styles name the same style XF, but each level has its own fixed number in the
  // table and one XF cannot take two. Saving stops with error 4.
  const int32_t position = AddStyle(u"RowLevel_1");
  formats.Styles.SetStyle(u"ColLevel_1", position);
  TSaveData save = SaveContext();
  TTestDataStream out;
  EXPECT_EQ(XlsErrorOf([&] { formats.SaveXFTable(out, save); }), 4);
}

TEST_F(TXFTable, FourThousandXFsSaveAndOneMoreIsRefused) {
  // The fixture supplies one style XF and one cell XF, and the loop adds 3998 more. Rotations
  // repeat after 180, which does not matter because Add never merges equal XFs.
  for (int32_t i = 2; i <= 3999; ++i) {
    formats.CellXFs.Add(new TXFRecord(Cell(static_cast<uint8_t>(i % 180)), formats, false, false));
  }
  ASSERT_EQ(formats.StyleXFs.Get_Count() + formats.CellXFs.Get_Count(), 4000);
  TSaveData save = SaveContext();
  const TBytes table = SaveTable(save);
  // The 14 filled-in outline XFs are written on top of the 4000 and do not count towards the
  // limit.
  EXPECT_EQ(table.size(), 24u * (4000 + 14));
  formats.CellXFs.Add(new TXFRecord(Cell(1), formats, false, false));
  TTestDataStream out;
  // Caught by hand because the message is checked as well as the code.
  try {
    formats.SaveXFTable(out, save);
    FAIL() << "4001 XFs were saved";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 74);
    EXPECT_STREQ(e.what(), "There are too many cell formats in this file. ");
  }
}

TEST_F(TXFTable, ExtensionsFollowTheTableWithAChecksumOfIt) {
  TVzFormat rgb = Cell(0);
  rgb.FillPattern.Pattern = TVzPatternStyle::Solid;
  // An XF record holds only a palette index, so the exact colour has to go into an extension.
  rgb.FillPattern.FgColor = TExcelColor::FromArgb(0x12, 0x34, 0x56, 0);
  formats.CellXFs.Add(new TXFRecord(rgb, formats, false, false));
  TVzFormat indented = Cell(0);
  // The XF record has four bits for the indent. It stores the largest value that fits, 15, and the
  // extension carries the real 16.
  indented.Indent = 16;
  formats.CellXFs.Add(new TXFRecord(indented, formats, false, false));
  TSaveData save = SaveContext();
  const TBytes table = SaveTable(save);

  uint32_t checksum = 0;
  for (int32_t i = 0; i < 18; ++i) {
    const TBytes xf = XFAt(table, i);
    // The checksum covers the 20 data bytes of each XF in table order, without the record heads,
    // and starts from 0.
    TXFCRCRecord::UpdateCRC(xf, checksum);
    EXPECT_EQ((xf[17] & 0x02) != 0, i == 16 || i == 17) << "XFEXT bit of XF " << i;
  }
  // The checksum record follows the 18 XFs and takes 24 bytes with its head.
  size_t at = 18 * 24;
  const TBytes crc(table.begin() + static_cast<std::ptrdiff_t>(at),
                   table.begin() + static_cast<std::ptrdiff_t>(at + 24));
  TXFCRCRecord read(TByteSpan(crc).subspan(4));
  EXPECT_EQ(read.Get_XFCount(), 18);
  EXPECT_EQ(read.Get_Checksum(), checksum);

  at += 24;
  TBytes ext1(table.begin() + static_cast<std::ptrdiff_t>(at), table.end());
  EXPECT_EQ(BitOps::GetWord(ext1, 0), BiffId::kXFExt);
  // 20 fixed bytes and one colour property of 20. The colour value lies 8 bytes into the property,
  // at offset 28 of the data, and ends with an opaque alpha byte.
  EXPECT_EQ(BitOps::GetWord(ext1, 2), 40);
  EXPECT_EQ(BitOps::GetWord(ext1, 4 + 14), 16) << "cell XF 1 is BIFF8 XF 16";
  EXPECT_EQ(TBytes(ext1.begin() + 4 + 28, ext1.begin() + 4 + 32), (TBytes{0x12, 0x34, 0x56, 0xFF}));
  // The second extension starts after 4 + 40 bytes. Its 26 bytes are the fixed 20 and a property
  // of type 15, size 6 and value 16.
  const TBytes ext2(ext1.begin() + 44, ext1.end());
  ASSERT_EQ(ext2.size(), 4u + 26);
  EXPECT_EQ(BitOps::GetWord(ext2, 4 + 14), 17);
  EXPECT_EQ(TBytes(ext2.begin() + 4 + 20, ext2.end()), (TBytes{15, 0, 6, 0, 16, 0}))
      << "one indent property of size 6";
  EXPECT_EQ(XFAt(table, 17)[8] & 0x0F, 15);
}

TEST_F(TXFTable, ExtensionsLoadBackThroughTheMap) {
  TVzFormat styled = Cell(0);
  styled.FillPattern.Pattern = TVzPatternStyle::Solid;
  // Tints are stored as a word scaled by 32767, so a multiple of 1/32767 comes back exactly and
  // can be compared for equality.
  styled.FillPattern.FgColor = TExcelColor::FromTheme(TThemeColor::Accent2, 16384.0 / 32767);
  styled.Borders.Top =
      TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::FromArgb(1, 2, 3, 0));
  styled.Indent = 20;
  formats.CellXFs.Add(new TXFRecord(styled, formats, false, false));
  TSaveData save = SaveContext();
  const TBytes table = SaveTable(save);

  // Read the XFs into fresh lists through the map, then apply the XFEXT records.
  TWorkbookFormats loaded;
  loaded.Fonts.Add(new TFontRecord(TVzFont::Create()));
  // The map sorts each XF into the style or the cell list and remembers its BIFF8 number, so the
  // XFs have to be added in file order.
  TBiff8XFMap map(loaded.StyleXFs, loaded.CellXFs);
  TXFExtRecordList extensions;
  size_t pos = 0;
  while (pos < table.size()) {
    const TRecordHeader h = TRecordHeader::Read(table, pos);
    const TBytes data(table.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                      table.begin() + static_cast<std::ptrdiff_t>(pos + 4 + h.Size));
    if (h.Id == BiffId::kXF) {
      map.Add(new TXFRecord(BiffId::kXF, data, loaded.Borders, loaded.Fills, &map));
    } else if (h.Id == BiffId::kXFExt) {
      // Extensions are only collected here, because they refer to XFs by number and are applied
      // once all XFs are known. The checksum record matches neither branch and is passed over.
      extensions.push_back(std::make_unique<TXFExtRecord>(data));
    }
    pos += 4 + h.Size;
  }
  ASSERT_EQ(extensions.size(), 1u);
  map.AddExt(extensions, loaded, &file);
  const TVzFormat back = loaded.GetCellFormat(1);
  EXPECT_EQ(back.FillPattern.FgColor, styled.FillPattern.FgColor);
  EXPECT_EQ(back.Borders.Top.Color, styled.Borders.Top.Color);
  EXPECT_EQ(back.Indent, 20);
  EXPECT_EQ(back.Rotation, 0);

  // Saved again, the palette indexes the file had come back.
  TSaveData again = TSaveData(&file, &loaded.Borders, nullptr, 0, 0x10);
  // The fresh workbook has the style XFs but no names for them. With Normal and the outline styles
  // named, the XFs 1 to 14 go back to their fixed numbers and the cell XF is at 16 again.
  loaded.Styles.SetStyle(u"Normal", 0);
  loaded.Styles.AddBiff8Outlines();
  const TBytes second =
      SaveChecked(loaded.XFTableSize(), [&](IDataStream& s) { loaded.SaveXFTable(s, again); });
  EXPECT_EQ(XFAt(second, 16), XFAt(table, 16));
}

TEST_F(TXFTable, UsedColorsAndPaletteOptimisation) {
  TVzFormat pattern = Cell(0);
  pattern.FillPattern.Pattern = TVzPatternStyle::DarkGrid;
  pattern.FillPattern.FgColor = TExcelColor::FromIndex(3);
  pattern.FillPattern.BgColor = TExcelColor::FromIndex(4);
  TVzFormat solid = Cell(1);
  solid.FillPattern.Pattern = TVzPatternStyle::Solid;
  solid.FillPattern.FgColor = TExcelColor::FromIndex(5);
  solid.FillPattern.BgColor = TExcelColor::FromIndex(6);
  solid.Borders.Left =
      TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::FromArgb(1, 2, 3, 0));
  formats.CellXFs.Add(new TXFRecord(pattern, formats, false, false));
  formats.CellXFs.Add(new TXFRecord(solid, formats, false, false));
  // Colour indexes start at 1, so a size of 57 gives flags up to index 56 and leaves entry 0
  // without a colour.
  const std::vector<bool> used = formats.CellXFs.GetUsedColors(57, formats, &file);
  EXPECT_TRUE(used[3]);
  EXPECT_TRUE(used[4]) << "a pattern fill's background counts";
  EXPECT_TRUE(used[5]);
  EXPECT_FALSE(used[6]) << "a solid fill's background does not";

  formats.CellXFs.OptimizeColorPalette(56, formats, &file);
  ASSERT_TRUE(formats.Palette);
  EXPECT_TRUE(formats.Palette->ContainsColor(TUIColor::FromArgb(1, 2, 3)));
  // The palette counts from 0 and colour indexes from 1, so entry 2 here is colour 3. It must stay
  // red because a cell uses it; the new RGB colour has to go into an entry that no cell uses.
  EXPECT_EQ(formats.Palette->GetRgbColor(2).ToArgb(), 0xFFFF0000u) << "entry 3 is used";
}

// Normal is the style XF 0 every cell follows unless it says otherwise: replacing it changes the
// default font and the cells that follow it; a style without a STYLE record is only appended.
TEST_F(TXFTable, TheNormalStyleReplacedAndTheDefaultFont) {
  EXPECT_EQ(formats.GetDefaultFont().Name, TVzFont::Create().Name);
  TVzFormat look = StyleFormat();
  look.Font.Name = u"Verdana";
  look.Rotation = 90;
  const int32_t styles = formats.StyleXFs.Get_Count();
  // "Normal" has a STYLE record, so the XF at its position is replaced and 0 is returned.
  EXPECT_EQ(formats.AddStyleFormat(look, u"Normal"), 0);
  EXPECT_EQ(formats.StyleXFs.Get_Count(), styles) << "replaced in place";
  EXPECT_EQ(formats.GetDefaultFont().Name, u"Verdana");
  EXPECT_EQ(formats.GetCellFormat(0).Rotation, 90) << "the cell XF follows its style";
  // Positions outside the list fall back to the Normal style. The count itself is among them, as
  // the first position past the end.
  for (const int32_t outside : {-1, styles, 99})
    EXPECT_EQ(formats.GetStyleFormat(outside).Font.Name, u"Verdana") << outside;

  look.Font.Name = u"Courier New";
  // The returned position equals the old count, which shows that the XF was appended and not put
  // in place of another.
  EXPECT_EQ(formats.AddStyleFormat(look, u"Not there"), styles);
  EXPECT_FALSE(formats.Styles.HasStyle(u"Not there")) << "no STYLE record is made";
  EXPECT_EQ(formats.GetDefaultFont().Name, u"Verdana");

  // Without style XFs the default font is the first font.
  TWorkbookFormats bare;
  TVzFont tahoma = TVzFont::Create();
  tahoma.Name = u"Tahoma";
  bare.Fonts.Add(new TFontRecord(tahoma));
  EXPECT_EQ(bare.GetDefaultFont().Name, u"Tahoma");
}

TEST_F(TXFTable, ChangedAndDeletedStylesReachTheirCellXFs) {
  const int32_t good = AddStyle(u"Mine");
  // The cell differs from the fixture's only in its parent, and that is enough to make it a new
  // XF. Its rotation equals the style's, so it follows the style when that changes.
  const int32_t cell = formats.AddFormat(Cell(0, u"Mine"));
  ASSERT_EQ(formats.CellXFs.Get_Item(cell)->Get_Parent(), good);
  TVzFormat look = StyleFormat();
  look.Rotation = 90;
  EXPECT_EQ(formats.AddStyleFormat(look, u"Mine"), good);
  EXPECT_EQ(formats.GetCellFormat(cell).Rotation, 90) << "the alignment follows the style";
  // The cell XFs are passed in so that those whose parent is deleted can be moved to style XF 0;
  // otherwise they would name a style that is gone.
  formats.Styles.DeleteStyle(u"Mine", formats.CellXFs);
  EXPECT_EQ(formats.CellXFs.Get_Item(cell)->Get_Parent(), 0);
  EXPECT_EQ(CoreErrorOf([&] { formats.Styles.DeleteStyle(u"Normal", formats.CellXFs); }), 159);
}

TEST_F(TXFTable, MinimumFormatsOfAnEmptyWorkbook) {
  TWorkbookFormats empty;
  // Starts from nothing, unlike the fixture, and must supply what a save relies on: a font, the
  // two required fills, the Normal style and one cell XF that follows it.
  empty.EnsureMinimumFormats();
  ASSERT_EQ(empty.CellXFs.Get_Count(), 1);
  EXPECT_EQ(empty.Fonts.GetFont(0).Name, u"Calibri");
  EXPECT_TRUE(empty.Styles.HasStyle(u"Normal"));
  EXPECT_EQ(empty.Styles.GetStyle(u"Normal"), 0);
  EXPECT_EQ(empty.Fills.Get_Count(), 2);
}

TEST_F(TXFTable, TotalSizeOfTheListIsRefused) {
  // One list cannot be sized or saved by itself, since style and cell XFs are interleaved in a
  // single table. Both calls are refused, each with its own kind of exception; SaveXFTable is the
  // way to write them.
  EXPECT_EQ(CoreErrorOf([&] { (void)formats.CellXFs.Get_TotalSize(); }), 0);
  TTestDataStream out;
  TSaveData save = SaveContext();
  EXPECT_EQ(XlsErrorOf([&] { formats.CellXFs.SaveToStream(out, save, 0); }), 0);
}

}  // namespace

namespace {

TEST_F(TXFTable, CopiesAndPocketExcelMergesKeepTheLookupRight) {
  for (uint8_t r : {1, 2, 3}) formats.CellXFs.Add(new TXFRecord(Cell(r), formats, false, false));
  TXFRecordList copy;
  copy.Add(new TXFRecord(Cell(50), formats, false, false));
  // Copying appends to what is there, so the target holds rotations 50, 0, 1, 2, 3 and the lookup
  // has to know old and new entries alike.
  copy.CopyFrom(&formats.CellXFs, nullptr);
  int32_t position = -1;
  ASSERT_TRUE(copy.FindFormat(TXFRecord(Cell(2), formats, false, false), position));
  EXPECT_EQ(position, 3);
  ASSERT_TRUE(copy.FindFormat(TXFRecord(Cell(50), formats, false, false), position));
  EXPECT_EQ(position, 0);

  // A Pocket Excel XF with font 3 moved by a font offset of 2 gets font 6 (index 4 is skipped);
  // its number format is re-added by its string.
  TWorkbookFormats pocket;
  pocket.Fills.EnsureRequiredFills();
  TXFRecordList source;
  TXFRecord* xf = new TXFRecord(Cell(0), pocket, false, false);
  xf->Set_FontIndex(3);
  xf->Set_FormatIndex(32);  // "0.00%" in the Pocket Excel table
  source.Add(xf);
  const int32_t before = formats.CellXFs.Get_Count();
  // The records move into the target, which is why the source is empty afterwards. Font 3 plus the
  // offset of 2 is the sixth font, numbered 6 because no font has index 4, and "0.00%" is number
  // format 10 in BIFF8.
  formats.CellXFs.MergeFromPxlXF(source, 2, pocket, formats);
  EXPECT_EQ(source.Get_Count(), 0);
  ASSERT_EQ(formats.CellXFs.Get_Count(), before + 1);
  const TXFRecord* merged = formats.CellXFs.Get_Item(before);
  EXPECT_EQ(merged->Get_FontIndex(), 6);
  EXPECT_EQ(merged->Get_FormatIndex(), 10);
}

TEST(XFExtWriter, TintsColoursAndGradients) {
  // Tints are limited to the range from -1 to 1, scaled by 32767 and rounded to the nearest whole
  // number. So -0.25 gives -8191.75 and then -8192.
  EXPECT_EQ(TXFExtWriter::TintWord(1.5), 32767);
  EXPECT_EQ(TXFExtWriter::TintWord(-2), -32767);
  EXPECT_EQ(TXFExtWriter::TintWord(0.5), 16384) << "16383.5 rounds to even";
  EXPECT_EQ(TXFExtWriter::TintWord(-0.25), -8192);

  TVzFillPattern fill = TVzFillPattern::Create();
  TGradientStops stops{
      TGradientStop::Create(TExcelColor::FromArgb(1, 2, 3, 0), 0),
      TGradientStop::Create(TExcelColor::FromTheme(TThemeColor::Accent1, 0.25), 0.5),
      TGradientStop::Create(TExcelColor::FromIndex(3), 1)};
  fill.Set_Gradient(
      TExcelRectangularGradient::TExcelRectangularGradient_Create(&stops, 0.1, 0.2, 0.3, 0.4));
  const TVzBorders borders = TVzBorders::Create();
  TXFExtValues values;
  // The values hold pointers, so the fill and the borders must live until the last save below.
  values.Fill = &fill;
  values.Borders = &borders;
  int32_t count = 0;
  // The length leaves out the 4-byte record head, and the number of properties comes back in the
  // last argument. Borders without colours of their own add no property.
  const int32_t length = TXFExtWriter::XFExtLen(values, TXFExtApply::All(), count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(length, 20 + 118) << "a gradient of three stops is a property of 118 bytes";
  const TBytes written = SaveChecked(length + 4, [&](IDataStream& s) {
    TXFExtWriter::SaveXFExt(s, 21, values, true, TXFExtApply::All());
  });
  // The property starts after the 4-byte head and the 20 fixed bytes.
  const TBytes property(written.begin() + 24, written.end());
  EXPECT_EQ(BitOps::GetWord(property, 0), 6);
  EXPECT_EQ(BitOps::GetWord(property, 2), 118);

  // Read back, the gradient is the same; a gradient of an unknown kind reads as none.
  const IExcelGradient back = TBiff8GradientConverter::FromBiff8(property, 4);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Equals(fill.Get_Gradient().get()));
  TBytes unknown(property.begin() + 4, property.end());
  // The body begins with the kind of gradient. An unknown kind gives no gradient, while data cut
  // off in the middle, as in the next check, is an error.
  unknown[0] = 2;
  EXPECT_EQ(TBiff8GradientConverter::FromBiff8(unknown, 0), nullptr);
  EXPECT_EQ(
      XlsErrorOf([&] { TBiff8GradientConverter::FromBiff8(TByteSpan(property).first(60), 4); }),
      14);

  // Without a head the embedded form starts at the XF index.
  const TBytes embedded = SaveChecked(length - 14, [&](IDataStream& s) {
    TXFExtWriter::SaveXFExt(s, 21, values, false, TXFExtApply::All());
  });
  EXPECT_EQ(BitOps::GetWord(embedded, 0), 21);
}

TEST(XFExtRecord, PropertiesAreBoundedByTheRecord) {
  TBytes data(20, 0);
  // The property count is the word at byte 18. It is set to 2 although only one property follows.
  BitOps::SetWord(data, 18, 2);
  const TBytes indent{15, 0, 6, 0, 20, 0};
  data.insert(data.end(), indent.begin(), indent.end());
  TXFExtRecord ext(data);
  int32_t position = TXFExtRecord::kFirstProperty;
  TXFExtProp prop;
  // GetProp moves the position on past the property it has read, from 20 to 26, which is the end
  // of the data. The returned bytes leave out the 4-byte head of the property.
  ext.GetProp(position, prop);
  EXPECT_EQ(prop.ExtType, 15);
  EXPECT_EQ(prop.Data, (TBytes{20, 0}));
  EXPECT_EQ(XlsErrorOf([&] { ext.GetProp(position, prop); }), 14) << "count says 2, data has 1";

  TBytes tiny = data;
  // Byte 22 is the size of the property, which includes its own 4-byte head, so a size below 4
  // cannot be valid and must be refused.
  tiny[22] = 2;  // a property smaller than its own head
  TXFExtRecord bad(tiny);
  position = TXFExtRecord::kFirstProperty;
  EXPECT_EQ(XlsErrorOf([&] { bad.GetProp(position, prop); }), 14);
}

}  // namespace
