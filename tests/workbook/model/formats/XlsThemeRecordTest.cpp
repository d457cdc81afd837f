/*
 * Checks how the theme record loads, splits, rebuilds and copies its data. That data is a 16-byte
 * header, with the theme version in its last four bytes, followed by the theme package. On
 * loading, continuation records are joined and the package goes to a reader factory; on saving,
 * long data is cut into continuations again. A loaded theme is written back from its stored bytes
 * until InvalidateData drops them, and then CalcData asks a package writer for new ones. Small
 * fakes for the reader and the writer let the tests see what is passed without parsing a real
 * package.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/formats/XlsThemeRecord.h"

namespace {

// The second term breaks the repetition that i * 7 alone would have every 256 bytes: byte 0 is 0
// but byte 256 is 1. A chunk copied from the wrong offset therefore shows up in a comparison.
TBytes Pattern(size_t size) {
  TBytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return data;
}

// The size must be at least 16, since the header is written over the start of the pattern.
TBytes ThemeData(size_t size, uint32_t version) {
  TBytes data = Pattern(size);
  std::fill(data.begin(), data.begin() + 16, 0);
  data[0] = 0x96;
  data[1] = 0x08;
  BitOps::SetCardinal(data, 12, version);
  return data;
}

class TRecordingReader : public IThemeReaderFactory {
 public:
  TBytes Seen;
  void ReadTheme(TByteSpan package, TThemeRecord& target) override {
    // The bytes are copied because a span does not own what it points to, and the tests look at
    // them after the load has finished.
    Seen.assign(package.begin(), package.end());
    target.Get_Theme()->Set_Name(u"Read");
  }
};

class TFixedWriter : public IThemePackageWriter {
 public:
  TBytes WriteThemePackage(const TThemeRecord&) override { return {'P', 'K', 3, 4}; }
};

TEST(ThemeRecord, NewWorkbookWritesNothing) {
  TThemeRecord theme;
  EXPECT_TRUE(theme.Get_Theme()->Get_IsStandard());
  TSaveData saveData = TestSaveData();
  EXPECT_TRUE(SaveRecordChecked(theme, saveData).empty());
  TFixedWriter writer;
  theme.CalcData(writer);
  EXPECT_TRUE(theme.Get_Data().empty()) << "a standard theme needs no record";
}

TEST(ThemeRecord, LongDataIsSplitOverContinuations) {
  TSaveData saveData = TestSaveData();
  std::unique_ptr<TContinueRecord> none;
  TThemeRecord theme(ThemeData(20000, 0), none, nullptr);
  // The first record takes 8223 bytes and each continuation 8211 more, so 20000 splits into 8223 +
  // 8211 + 3566. Each continuation costs a 4-byte head and a 12-byte prefix, which accounts for
  // the 32 extra bytes in the total size.
  EXPECT_EQ(theme.CalcContinues(), 2);
  EXPECT_EQ(theme.TotalSize(), 20000 + 4 + 32);
  const TBytes written = SaveRecordChecked(theme, saveData);
  ASSERT_EQ(written.size(), 20036u);
  EXPECT_EQ(BitOps::GetWord(written, 0), 0x0896);
  EXPECT_EQ(BitOps::GetWord(written, 2), 8223);
  const size_t second = 4 + 8223;
  EXPECT_EQ(BitOps::GetWord(written, second), 0x087F);
  EXPECT_EQ(BitOps::GetWord(written, second + 2), 8223);
  // The 12-byte prefix of a continuation begins by repeating the record id, and the size in its
  // head includes the prefix: 12 + 8211 = 8223 here and 12 + 3566 = 3578 in the last one.
  EXPECT_EQ(BitOps::GetWord(written, second + 4), 0x087F);
  const size_t third = second + 4 + 8223;
  EXPECT_EQ(BitOps::GetWord(written, third + 2), 3578);
  // Boundaries of 8223 and 8211 bytes: exactly full chunks need no empty record.
  const std::pair<size_t, int32_t> counts[] = {
      {8223, 0}, {8224, 1}, {8223 + 8211, 1}, {8223 + 8211 + 1, 2}};
  for (const auto& [size, continues] : counts) {
    TThemeRecord sized(ThemeData(size, 0), none, nullptr);
    EXPECT_EQ(sized.CalcContinues(), continues) << size;
    EXPECT_EQ(SaveRecordChecked(sized, saveData).size(), size + 4 + 16 * continues);
  }
}

TEST(ThemeRecord, LoadedRecordIsWrittenBackAsRead) {
  TSaveData saveData = TestSaveData();
  const TBytes data = ThemeData(20000, 124226);
  std::unique_ptr<TContinueRecord> none;
  TThemeRecord original(data, none, nullptr);
  const TBytes image = SaveRecordChecked(original, saveData);

  std::unique_ptr<TxBaseRecord> chained = RecordFromImage(image);
  std::unique_ptr<TContinueRecord> chain = std::move(chained->Continue);
  TRecordingReader reader;
  TThemeRecord loaded(chained->Data, chain, &reader);
  // The constructor takes the chain out of the caller's pointer, so the caller no longer owns any
  // continuation afterwards.
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(loaded.Get_Data(), data);
  EXPECT_EQ(loaded.Get_Theme()->Get_ThemeVersion(), 124226);
  EXPECT_EQ(loaded.Get_Theme()->Get_Name(), u"Read");
  // The reader gets the joined package alone, without the 16-byte header or the prefixes of the
  // continuations.
  EXPECT_EQ(reader.Seen, TBytes(data.begin() + 16, data.end()));
  EXPECT_EQ(SaveRecordChecked(loaded, saveData), image);
}

TEST(ThemeRecord, ShortContinuationIsRefused) {
  // Eleven bytes cannot hold the 12-byte prefix, so joining fails with error 4.
  auto chain = std::make_unique<TContinueRecord>(0x087F, TBytes(11, 0));
  EXPECT_EQ(XlsErrorOf([&] { TThemeRecord(ThemeData(100, 0), chain, nullptr); }), 4);
  // Data of fewer than 16 bytes keeps the default version and is written back as read.
  std::unique_ptr<TContinueRecord> none;
  TThemeRecord tiny(TBytes{0x96, 0x08, 0, 0}, none, nullptr);
  TSaveData saveData = TestSaveData();
  EXPECT_EQ(SaveRecordChecked(tiny, saveData), RecordImage(0x0896, {0x96, 0x08, 0, 0}));
}

TEST(ThemeRecord, ChangedThemeIsRebuiltAtTheNextSave) {
  std::unique_ptr<TContinueRecord> none;
  TThemeRecord theme(ThemeData(100, 124226), none, nullptr);
  theme.Get_Theme()->Set_Name(u"Custom");
  // Dropping the stored bytes also sets the version back to 0. The rebuilt header below therefore
  // carries version 0 and not the 124226 that was loaded.
  theme.InvalidateData();
  EXPECT_TRUE(theme.Get_Data().empty());
  EXPECT_EQ(theme.Get_Theme()->Get_ThemeVersion(), 0);
  TFixedWriter writer;
  theme.CalcData(writer);
  TBytes expected(16, 0);
  expected[0] = 0x96;
  expected[1] = 0x08;
  expected.insert(expected.end(), {'P', 'K', 3, 4});
  EXPECT_EQ(theme.Get_Data(), expected);
}

TEST(ThemeRecord, OnlyTheDefaultThemeInContentGoesWithoutARecord) {
  // Packages give every theme the version of the application that saved them, the standard
  // one included: the version alone must not make a theme of the file's own count as default.
  struct TCase {
    const char* What;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*Change)(TThemeRecord&);
    bool Written;
  };
  const TCase cases[] = {
      {"the default theme", [](TThemeRecord&) {}, false},
      {"another accent colour",
       [](TThemeRecord& r) {
         // The theme is changed through its own objects without a call to InvalidateData. That
         // works here because a new theme has no stored bytes, so CalcData has to decide from the
         // content.
         r.Get_Theme()->Get_Elements()->Get_ColorScheme()->Set_Item(
             TThemeColor::Accent1, TDrawingColor::FromRgb(0x15, 0x60, 0x82));
       },
       true},
      {"another heading font",
       [](TThemeRecord& r) {
         r.Get_Theme()->Get_Elements()->Get_FontScheme()->Get_MajorFont()->Latin.Typeface =
             u"Aptos Display";
       },
       true},
      {"another name", [](TThemeRecord& r) { r.Get_Theme()->Set_Name(u"Statement"); }, true},
      {"kept XML beside the default schemes",
       [](TThemeRecord& r) {
         r.AddFutureStorage(TRecordPtr<TBaseRecord>(new TxBaseRecord(0, TBytes{1})));
       },
       true},
  };
  for (const TCase& c : cases) {
    TThemeRecord theme;
    theme.Get_Theme()->Set_ThemeVersion(124226);
    c.Change(theme);
    TFixedWriter writer;
    theme.CalcData(writer);
    EXPECT_EQ(!theme.Get_Data().empty(), c.Written) << c.What;
  }
}

TEST(ThemeRecord, CopiesAreDeepAndFontStorageGoesByIdentity) {
  TThemeRecord theme;
  const TThemeFontScheme& scheme = *theme.Get_Theme()->Get_Elements()->Get_FontScheme();
  theme.AddMajorMinorFontFutureStorage(scheme.Get_MinorFont(),
                                       TRecordPtr<TBaseRecord>(new TxBaseRecord(0, TBytes{1})));
  EXPECT_NE(theme.Get_MinorFontFutureStorage(), nullptr);
  EXPECT_EQ(theme.Get_MajorFontFutureStorage(), nullptr);
  // This font equals the default major font in content but is a different object. Storage is
  // assigned by comparing addresses with the two fonts of the theme itself, so the call is
  // refused.
  const auto other = TThemeFontScheme::CreateDefaultMajorFont();
  EXPECT_EQ(XlsErrorOf([&] {
              theme.AddMajorMinorFontFutureStorage(
                  other.get(), TRecordPtr<TBaseRecord>(new TxBaseRecord(0, TBytes{1})));
            }),
            0);
  theme.Get_Theme()->Set_ThemeVersion(77);
  // The copy must have its own theme and its own storage list, with the version and the single
  // stored record carried over. Shared objects would let a change to one workbook reach the other.
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(&theme, nullptr));
  auto* copied = static_cast<TThemeRecord*>(copy.get());
  EXPECT_NE(copied->Get_Theme(), theme.Get_Theme());
  EXPECT_EQ(copied->Get_Theme()->Get_ThemeVersion(), 77);
  EXPECT_NE(copied->Get_MinorFontFutureStorage(), theme.Get_MinorFontFutureStorage());
  EXPECT_EQ(copied->Get_MinorFontFutureStorage()->Get_Count(), 1);
}

}  // namespace
