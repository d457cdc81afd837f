/*
 * Checks that built-in and user-defined cell styles keep their names, ids and XF links when they
 * are built, saved as STYLE and STYLEEXT records, read back and edited in a list. Save tests turn
 * a record into bytes and compare the whole image, with StyleSave supplying the map from style XF
 * positions to BIFF8 numbers. Load tests go the other way, feeding hand-built bytes to the record
 * constructors and then merging a STYLEEXT into the style it belongs to. The list tests cover
 * lookup, renaming, error codes and the implicit outline styles, and the last test does the same
 * byte comparison for font, number format and palette records.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"

namespace {

TEST(BuiltInStyles, NamesAndIds) {
  struct TCase {
    const char16_t* Name;
    int32_t Id;
    int32_t Level;
  };
  // Names match after trimming and without regard to case. Outline names carry one digit from 1 up
  // and the level returned is one less, so "ColLevel_9" gives id 2 and level 8, while
  // "RowLevel_0", "RowLevel_10" and a missing digit are not built-in names. An empty name counts
  // as id 0, the same as Normal.
  for (const TCase& c :
       {TCase{u"  rowlevel_3 ", 1, 2}, TCase{u"ColLevel_9", 2, 8}, TCase{u"RowLevel_0", -1, 0},
        TCase{u"RowLevel_10", -1, 0}, TCase{u"RowLevel_", -1, 0}, TCase{u"", 0, 0},
        TCase{u"normal", 0, 0}, TCase{u"60% - ACCENT6", 52, 0}, TCase{u"Explanatory Text", 53, 0},
        TCase{u"Mine", -1, 0}}) {
    // Seeded with a value no case expects, so the check below also proves that the level is
    // written when the name is not found.
    int32_t level = -5;
    EXPECT_EQ(TBuiltInStyles::GetIdAndLevel(c.Name, level), c.Id)
        << std::u16string_view(c.Name).size();
    EXPECT_EQ(level, c.Level);
  }
  // An id outside the name table gets a name made from its number. Levels count from 0 here, so
  // level 6 gives "ColLevel_7", and for ids other than the outline ones the level is ignored.
  EXPECT_EQ(TBuiltInStyles::GetName(60, 0), u"INTERNAL__60");
  EXPECT_EQ(TBuiltInStyles::GetName(2, 6), u"ColLevel_7");
  EXPECT_EQ(TBuiltInStyles::GetName(1, 0), u"RowLevel_1");
  EXPECT_EQ(TBuiltInStyles::GetName(26, -1), u"Good");
  EXPECT_EQ(TBuiltInStyles::GetCategory(16), 3);
  EXPECT_EQ(TBuiltInStyles::GetCategory(54), 0);

  TVzFormat format;
  // The same format object goes through all these calls, so each one has to replace what the call
  // before it left behind.
  TBuiltInStyles::GetDefaultStyle(-1, format);
  EXPECT_TRUE(format.IsNull());
  TBuiltInStyles::GetDefaultStyle(31, format);  // 40% - Accent1
  EXPECT_TRUE(format.IsStyle);
  EXPECT_EQ(format.FillPattern.Pattern, TVzPatternStyle::Solid);
  // The shade is a theme colour plus a tint, not a fixed RGB value, so the style follows a change
  // of theme.
  EXPECT_EQ(format.FillPattern.FgColor,
            TExcelColor::FromTheme(TThemeColor::Accent1, 0.599993896298105));
  TBuiltInStyles::GetDefaultStyle(8, format);  // Hyperlink
  EXPECT_EQ(format.Font.Underline, TVzUnderline::Single);
  EXPECT_FALSE(format.Locked);
  EXPECT_EQ(format.VAlignment, TVVzAlignment::Top);
  TBuiltInStyles::GetDefaultStyle(4, format);
  EXPECT_EQ(format.Format,
            u"_(\"$\"\\ * #,##0.00_);_(\"$\"\\ * \\(#,##0.00\\);_(\"$\"\\ * \"-\"??_);_(@_)");
}

// The map is indexed by style XF position and gives the BIFF8 number that a STYLE record stores.
// With the map {0, 1, 2, 3, 16}, a style at position 4 is written with XF 16.
TSaveData StyleSave(std::vector<int32_t> map) {
  TSaveData save = TestSaveData();
  save.XFValues = std::move(map);
  return save;
}

TEST(StyleRecord, SavedForms) {
  TSaveData save = StyleSave({0, 1, 2, 3, 16});
  // The first word is the XF number with 0x8000 set for a built-in style, then come the id and the
  // level. A level of -1 is written as 0xFF.
  std::unique_ptr<TStyleRecord> normal(TStyleRecord::CreateBuiltIn(0, 0, -1));
  EXPECT_EQ(SaveRecordChecked(*normal, save),
            RecordImage(BiffId::kStyle, {0x00, 0x80, 0x00, 0xFF}));

  std::unique_ptr<TStyleRecord> row(TStyleRecord::CreateBuiltIn(1, 1, 0));
  EXPECT_EQ(SaveRecordChecked(*row, save), RecordImage(BiffId::kStyle, {0x01, 0x80, 0x01, 0x00}));

  // Built-in styles above id 9 take the user form of STYLE, with a name and without the 0x8000
  // bit, so the id 26 survives only in the STYLEEXT that follows. There the name is stored in
  // two-byte characters, and the four zero bytes after it stand where the property block goes.
  std::unique_ptr<TStyleRecord> good(TStyleRecord::CreateBuiltIn(26, 4, -1));
  const TBytes expected = Concat({
      RecordImage(BiffId::kStyle, {16, 0x00, 4, 0, 0, 'G', 'o', 'o', 'd'}),
      RecordImage(BiffId::kStyleExt,
                  {0x92, 0x08, 0, 0,   0, 0,   0, 0,   0, 0,   0, 0, 0x01, 1, 26,
                   0xFF, 4,    0, 'G', 0, 'o', 0, 'o', 0, 'd', 0, 0, 0,    0, 0}),
  });
  EXPECT_EQ(SaveRecordChecked(*good, save), expected);

  // A user style is one STYLE record with no STYLEEXT after it, and its ASCII name takes one byte
  // per character.
  std::unique_ptr<TStyleRecord> mine(TStyleRecord::CreateUserDefined(u"Mine", 3, false));
  EXPECT_EQ(SaveRecordChecked(*mine, save),
            RecordImage(BiffId::kStyle, {3, 0, 4, 0, 0, 'M', 'i', 'n', 'e'}));

  std::unique_ptr<TStyleRecord> hidden(TStyleRecord::CreateBuiltIn(1, 2, 0));
  hidden->Set_Implicit(true);
  EXPECT_TRUE(SaveRecordChecked(*hidden, save).empty());
}

TEST(StyleRecord, ReadsStyleAndStyleExtData) {
  TXFRecordList styles, cells;
  TBiff8XFMap map(styles, cells);
  TBorderList borders;
  TPatternList fills;
  TBytes style(20, 0);
  // Bytes 4 and 5 form the word 0xFFF4: bit 0x04 marks a style XF and the upper twelve bits are
  // the parent. The all-zero XF added between the two style XFs is therefore a cell XF, and BIFF8
  // XF 2 becomes style XF 1.
  style[4] = 0xF4;
  style[5] = 0xFF;
  map.Add(new TXFRecord(BiffId::kXF, style, borders, fills, nullptr));
  map.Add(new TXFRecord(BiffId::kXF, TBytes(20, 0), borders, fills, nullptr));
  map.Add(new TXFRecord(BiffId::kXF, style, borders, fills, nullptr));

  // The word 0x8002 is the built-in bit plus XF 2, which the map turns into style position 1. Id 2
  // with level 3 is named "ColLevel_4".
  const TStyleRecord builtIn(TBytes{0x02, 0x80, 0x02, 0x03}, &map, nullptr);
  EXPECT_EQ(builtIn.Get_StyleXF(), 1);
  EXPECT_EQ(builtIn.Get_Name(), u"ColLevel_4");
  TStyleRecord user(TBytes{0x02, 0x00, 4, 0, 0, 'G', 'o', 'o', 'd'}, &map, nullptr);
  EXPECT_EQ(user.Get_Name(), u"Good");
  EXPECT_EQ(user.Get_BuiltInId(), -1);
  // The length field promises nine characters but one byte follows. This and the record that ends
  // before its name both fail with error 14 instead of reading past the data.
  EXPECT_EQ(XlsErrorOf([&] { TStyleRecord(TBytes{0x02, 0x00, 9, 0, 0, 'G'}, &map, nullptr); }), 14);
  EXPECT_EQ(XlsErrorOf([&] { TStyleRecord(TBytes{0x02, 0x00}, &map, nullptr); }), 14);

  // The flag byte 0x03 combines 1 for built-in and 2 for hidden. Whatever follows the name, here
  // three bytes, is kept unparsed as the property block.
  const TStyleExRecord ext(TBytes{0x92, 0x08, 0, 0,   0, 0,   0, 0,   0, 0,   0, 0, 0x03, 1, 26,
                                  0xFF, 4,    0, 'G', 0, 'o', 0, 'o', 0, 'd', 0, 7, 7,    7});
  user.AddStyleEx(ext);
  EXPECT_EQ(user.Get_BuiltInId(), 26);
  EXPECT_TRUE(user.Get_Hidden());
  EXPECT_EQ(user.Get_Category(), 1);
  EXPECT_EQ(user.Get_XFProps(), (TBytes{7, 7, 7}));

  TStyleRecord lower(TBytes{0x02, 0x00, 4, 0, 0, 'g', 'o', 'o', 'd'}, &map, nullptr);
  lower.AddStyleEx(ext);
  EXPECT_EQ(lower.Get_BuiltInId(), -1) << "names must match exactly";
  EXPECT_EQ(XlsErrorOf([] { TStyleExRecord(TBytes{0x92, 0x08}).Get_Name(); }), 14);
}

/// STYLE data of a user style named `name`, at BIFF8 XF `xf`.
TBytes UserStyleData(int32_t xf, const UString& name) {
  // The XF number and the length are written as a low byte and a zero high byte, so both must stay
  // below 256. The final 1 says that the characters take two bytes each.
  TBytes data = {static_cast<uint8_t>(xf), 0, static_cast<uint8_t>(name.size()), 0, 1};
  for (const char16_t c : name) {
    data.push_back(static_cast<uint8_t>(c & 0xFF));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  return data;
}

/// STYLEEXT data of the built-in style `id` of category `category`, storing `name`, hidden, with
/// a three-byte property block.
TBytes BuiltInStyleExData(int32_t id, int32_t category, const UString& name) {
  TBytes data = {0x92, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03};
  data.push_back(static_cast<uint8_t>(category));
  data.push_back(static_cast<uint8_t>(id));
  // 0xFF stands for no outline level, as in the STYLE record.
  data.push_back(0xFF);
  data.push_back(static_cast<uint8_t>(name.size()));
  data.push_back(0);
  for (const char16_t c : name) {
    data.push_back(static_cast<uint8_t>(c & 0xFF));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  for (const uint8_t b : {7, 7, 7}) data.push_back(b);
  return data;
}

// A writer working in another language stores built-in styles above id 9 under their names in
// that language; only the STYLEEXT after each says which built-in style it is.
TEST(StyleRecordList, ABuiltInStyleExtPairsWithALocalisedStyle) {
  const UString note = u"\u6ce8\u91ca";     // "Note" in Chinese
  const UString warning = u"\u8b66\u544a";  // "Warning Text", shortened
  struct TCase {
    const char* What;
    std::vector<UString> Styles;  // user styles loaded, in file order, then a STYLEEXT of "Note"
    UString ExtName;              // the name that STYLEEXT stores
    int32_t PairedAt;             // the style it pairs with, -1 for none
    UString PairedName;           // that style's name afterwards
  };
  // The stored name goes before the table name. In the fifth case style 1 is paired by its stored
  // name although style 0 is already called "Note", and it then keeps its own name, so the list
  // does not end up with two styles of one name. In the last case nothing has the stored name, and
  // the style with the table name is taken.
  const TCase cases[] = {
      {"the style it follows", {warning, note}, note, 1, u"Note"},
      {"a style before it, by its stored name", {note, warning}, note, 0, u"Note"},
      {"a stored name no style has", {warning}, note, -1, u""},
      {"a stored name that matches only up to case", {u"abc"}, u"ABC", -1, u""},
      {"the style it follows, the table name taken", {u"Note", note}, note, 1, note},
      {"a style of the table name, no style of the stored name",
       {u"Note", warning},
       note,
       0,
       u"Note"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TStyleRecordList list;
    // Without a map the XF number in the record is used as it stands, which lets the loop below
    // expect style i at XF i.
    for (size_t i = 0; i < c.Styles.size(); ++i)
      list.Add(
          new TStyleRecord(UserStyleData(static_cast<int32_t>(i), c.Styles[i]), nullptr, nullptr));
    list.AddStyleEx(TStyleExRecord(BuiltInStyleExData(10, 2, c.ExtName)));
    ASSERT_EQ(list.Get_Count(), static_cast<int32_t>(c.Styles.size()));
    // Every style is checked and not just the paired one, so an extension applied to the wrong
    // style would show up here.
    for (int32_t i = 0; i < list.Get_Count(); ++i) {
      const TStyleRecord& style = *list.Get_Item(i);
      const bool paired = i == c.PairedAt;
      // Each style keeps its place in the list and its XF.
      EXPECT_EQ(style.Get_StyleXF(), i);
      EXPECT_EQ(style.Get_Name(), paired ? c.PairedName : c.Styles[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(style.Get_BuiltInId(), paired ? 10 : -1) << i;
      EXPECT_EQ(style.Get_Category(), paired ? 2 : 0) << i;
      EXPECT_EQ(style.Get_Hidden(), paired) << i;
      EXPECT_EQ(style.Get_XFProps(), paired ? TBytes({7, 7, 7}) : TBytes()) << i;
      if (!paired) continue;
      TStyleRecord* found = nullptr;
      // Pairing can change a name, so the lookup has to know the new one and return the same
      // record object.
      EXPECT_TRUE(list.Find(c.PairedName, found) && found == &style) << "found by its name";
    }
  }
}

TEST(StyleRecordList, SetRenameDeleteAndOutlines) {
  TStyleRecordList list;
  list.SetStyle(u"Normal", 0);
  list.SetStyle(u"Heading 1", 1);
  list.SetStyle(u"Mine", 2);
  TStyleRecord* heading = nullptr;
  // List lookup ignores case, unlike the matching of a STYLEEXT, which is exact.
  ASSERT_TRUE(list.Find(u"heading 1", heading));
  EXPECT_EQ(heading->Get_BuiltInId(), 16);
  EXPECT_EQ(heading->Get_Category(), 3);
  TStyleRecord* mine = nullptr;
  ASSERT_TRUE(list.Find(u"Mine", mine));
  EXPECT_EQ(mine->Get_BuiltInId(), -1);
  list.SetStyle(u"mine", 5);
  EXPECT_EQ(list.GetStyle(u"Mine"), 5) << "an existing name changes only its XF";
  EXPECT_EQ(list.Get_Count(), 3);
  EXPECT_EQ(list.GetStyleNameFromXF(0), u"Normal");
  EXPECT_EQ(list.GetStyleNameFromXF(5), u"Mine");
  // Lookups answer an unknown XF with an empty name and an impossible name with -1. Setting a
  // style under the same empty or 256-character name raises an error instead.
  EXPECT_EQ(list.GetStyleNameFromXF(9), u"");
  EXPECT_EQ(list.GetStyle(u""), -1);
  EXPECT_EQ(list.GetStyle(UString(256, u'x')), -1);

  TXFRecordList cells;
  EXPECT_EQ(CoreErrorOf([&] { list.DeleteStyle(u"Normal", cells); }), 159);
  // 158 refuses a built-in name on either side of a rename. "normal" is built in too but gives
  // 157, so a name already in the list is reported first.
  EXPECT_EQ(CoreErrorOf([&] { list.RenameStyle(u"Mine", u"Title"); }), 158);
  EXPECT_EQ(CoreErrorOf([&] { list.RenameStyle(u"Heading 1", u"Other"); }), 158);
  EXPECT_EQ(CoreErrorOf([&] { list.RenameStyle(u"Mine", u"normal"); }), 157);
  EXPECT_EQ(CoreErrorOf([&] { list.RenameStyle(u"Nope", u"Other"); }), 156);
  EXPECT_EQ(CoreErrorOf([&] { list.SetStyle(u"", 1); }), 154);
  EXPECT_EQ(CoreErrorOf([&] { list.SetStyle(UString(256, u'x'), 1); }), 155);
  // Three styles exist, so the valid positions are 0 to 2.
  EXPECT_EQ(CoreErrorOf([&] { list.GetStyleName(3); }), 156);
  list.RenameStyle(u"Mine", u"Aardvark");
  EXPECT_EQ(list.GetStyleName(0), u"Aardvark") << "the renamed style moves to its place";
  EXPECT_EQ(list.GetStyle(u"Aardvark"), 5);
  EXPECT_FALSE(list.HasStyle(u"Mine"));

  // A file naming RowLevel_1 keeps that style; the others are made implicit.
  list.SetStyle(u"RowLevel_1", 7);
  list.AddBiff8Outlines();
  // Seven row and seven column levels make 14 outline styles. RowLevel_1 was already among the
  // four in the list, so 13 are added.
  EXPECT_EQ(list.Get_Count(), 4 + 13);
  TStyleRecord* row1 = nullptr;
  TStyleRecord* col7 = nullptr;
  ASSERT_TRUE(list.Find(u"RowLevel_1", row1));
  ASSERT_TRUE(list.Find(u"ColLevel_7", col7));
  EXPECT_FALSE(row1->Get_Implicit());
  EXPECT_EQ(row1->Get_StyleXF(), 7);
  EXPECT_TRUE(col7->Get_Implicit());
  // Implicit outline styles sit on the style XFs 1 to 14, and ColLevel_7 has the last one.
  EXPECT_EQ(col7->Get_StyleXF(), 14);
  list.SetStyle(u"ColLevel_7", 3);
  EXPECT_FALSE(col7->Get_Implicit()) << "an outline style set explicitly is written";
}

TEST(FormatRecords, ByteExactFontFormatAndPalette) {
  TSaveData save = TestSaveData();
  // The height 0x00C8 is 200 twentieths of a point, so 10 points, and 0x0190 is the normal weight
  // of 400. The name is preceded by its length in one byte and a flag of 0 for single-byte
  // characters.
  TFontRecord arial(TVzFont::Create());
  EXPECT_EQ(SaveRecordChecked(arial, save),
            RecordImage(BiffId::kFont, {0xC8, 0, 0, 0, 0xFF, 0x7F, 0x90, 0x01, 0,   0,  0,
                                        0,    0, 0, 5, 0,    'A',  'r',  'i',  'a', 'l'}));
  TFormatRecord format(u"0.000", 164, false, u"");
  EXPECT_EQ(SaveRecordChecked(format, save),
            RecordImage(BiffId::kFormat, {164, 0, 5, 0, 0, '0', '.', '0', '0', '0'}));

  // A palette of 16 entries, from the standard table, is written back whole.
  const TBytes& standard = TPaletteRecord::StandardData();
  // A palette is a two-byte count and four bytes per entry, so 16 entries take 66 bytes. The count
  // has to be rewritten to match the shortened data. On saving, the entries that were not loaded
  // come from the standard table, which is why the result equals it.
  TBytes sixteen(standard.begin(), standard.begin() + 2 + 16 * 4);
  BitOps::SetWord(sixteen, 0, 16);
  TPaletteRecord palette(BiffId::kPalette, sixteen);
  EXPECT_EQ(SaveRecordChecked(palette, save), RecordImage(BiffId::kPalette, standard));
}

}  // namespace
