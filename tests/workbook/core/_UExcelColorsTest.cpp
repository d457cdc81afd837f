/*
 * Checks spreadsheet colours and gradient fills. A colour holds one kind, automatic, indexed, RGB
 * or theme, and is resolved to a real colour or a palette number against a workbook, here a fake
 * one with an editable palette and theme that counts its nearest-colour searches. Two numberings
 * meet throughout: palette entries run from 1 to 56, and the BIFF8 numbers 8 to 63 are those
 * entries plus 7. The gradient tests build on colours, placing them as stops and checking value
 * ranges, equality and which copies share their stops. Failures are mostly compared by error code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/_UExcelColors.h"

namespace {

// Gives -1 when nothing is thrown, which tests use to assert success. Exceptions of another type
// aren't caught here and fail the calling test.
int32_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// A negative tint scales lightness down and a positive one moves it towards white. Accent1 is
// 4F81BD, whose largest and smallest channels average (189 + 79) / 2 = 134. At -0.25 this becomes
// 100.5, the average of 0x92 and 0x37 in the expected shade.
TEST(ExcelColor, ThemeTintsMatchTheSpreadsheetsOwnShades) {
  TFakeExcelFile workbook;
  struct Case {
    TThemeColor theme;
    double tint;
    uint32_t expected;
  };
  const Case cases[] = {
      {TThemeColor::Accent1, 0.3999755851924192, 0xFF95B3D7},
      {TThemeColor::Accent1, -0.249977111117893, 0xFF376092},
      {TThemeColor::Accent1, 0, 0xFF4F81BD},
      {TThemeColor::Dark2, 0.5, 0xFF71A1DC},
      {TThemeColor::Light1, -1, 0xFF000000},
      {TThemeColor::Dark1, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TExcelColor::FromTheme(c.theme, c.tint).ToColor(&workbook).ToArgb(), c.expected)
        << static_cast<int>(c.theme) << " " << c.tint;
  }
}

TEST(ExcelColor, CreateClampsTintsAndTurnsBadIndexesAutomatic) {
  EXPECT_DOUBLE_EQ(TExcelColor::FromArgb(0xFF000000, 1.5).Tint, 1);
  EXPECT_DOUBLE_EQ(TExcelColor::FromArgb(0xFF000000, -7).Tint, -1);
  // NaN has no nearest limit; the clamp settles on -1, so no NaN reaches later comparisons or
  // shading.
  EXPECT_DOUBLE_EQ(TExcelColor::FromArgb(0xFF000000, NAN).Tint, -1);
  // Only the low 32 bits of the wider argument are kept.
  EXPECT_EQ(TExcelColor::FromArgb(0x1'FF00'0000LL).RGB, 0xFF000000);

  struct Case {
    int32_t index;
    TColorType type;
    TAutomaticColor automatic;
  };
  // Entries end at 56. The next two indexes stand for the default foreground and background, and
  // others outside the range turn automatic without a specific kind.
  const Case cases[] = {
      {9, TColorType::Indexed, TAutomaticColor::None},
      {56, TColorType::Indexed, TAutomaticColor::None},
      {57, TColorType::Automatic, TAutomaticColor::DefaultForeground},
      {58, TColorType::Automatic, TAutomaticColor::DefaultBackground},
      {0, TColorType::Automatic, TAutomaticColor::None},
      {-100, TColorType::Automatic, TAutomaticColor::None},
  };
  for (const Case& c : cases) {
    const TExcelColor color = TExcelColor::FromIndex(c.index);
    EXPECT_EQ(color.ColorType, c.type) << c.index;
    EXPECT_EQ(color.AutomaticType, c.automatic) << c.index;
    // The field is read directly because it keeps the given number even for a colour turned
    // automatic, where the checked getter raises error 162.
    EXPECT_EQ(color.Index, c.index) << c.index;
  }
  EXPECT_EQ(TExcelColor::FromIndex(9).Get_Index(), 9);
}

// Theme values are checked when the colour is created, so resolving one later needn't handle a
// slot the scheme lacks.
TEST(ExcelColor, ThemeOutsideTheTwelveSlotsIsRefused) {
  EXPECT_EQ(ErrorCodeOf([] { TExcelColor::FromTheme(TThemeColor::None); }), 164);
  EXPECT_EQ(ErrorCodeOf([] { TExcelColor::FromTheme(static_cast<TThemeColor>(12)); }), 164);
  EXPECT_EQ(ErrorCodeOf([] { TExcelColor::FromTheme(TThemeColor::FollowedHyperlink); }), -1);
}

TEST(ExcelColor, ReadingTheWrongKindNamesBothKinds) {
  try {
    // The checked getter refuses to answer for another kind instead of returning a leftover value.
    // The message must name both the stored kind and the one the property needs.
    TExcelColor::FromTheme(TThemeColor::Accent1).Get_RGB();
    FAIL() << "no exception";
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 162);
    EXPECT_EQ(e.Message(),
              u"Cannot read property \"TExcelColor.RGB\". The class contains a color of type "
              u"\"Theme\" and the property \"TExcelColor.RGB\" is only valid when ColorType is of "
              u"kind \"RGB\".");
  }
  EXPECT_EQ(ErrorCodeOf([] { TExcelColor::Automatic().Get_Index(); }), 162);
  EXPECT_EQ(ErrorCodeOf([] { TExcelColor::FromIndex(3).Get_Theme(); }), 162);
  EXPECT_EQ(ErrorCodeOf([] { TExcelColor::FromIndex(3).Get_AutomaticFillType(); }), 162);
}

// Numbers 0 to 7 and those from 8 up name the same first entries, so both 0 and 8 read as entry 1.
// Each is still written back as it was read, which keeps a file's numbers stable. An unknown
// number such as 100 can't be kept and is written as 32767.
TEST(ExcelColor, Biff8IndexesRoundTrip) {
  TFakeExcelFile workbook;
  struct Case {
    int64_t biff8;
    TColorType type;
    int32_t paletteIndex;  // Get_Index for indexed colours
    TAutomaticColor automatic;
    int32_t writtenBack;
  };
  const Case cases[] = {
      {3, TColorType::Indexed, 4, TAutomaticColor::None, 3},
      {0, TColorType::Indexed, 1, TAutomaticColor::None, 0},
      {8, TColorType::Indexed, 1, TAutomaticColor::None, 8},
      {63, TColorType::Indexed, 56, TAutomaticColor::None, 63},
      {64, TColorType::Automatic, 0, TAutomaticColor::DefaultForeground, 64},
      {65, TColorType::Automatic, 0, TAutomaticColor::DefaultBackground, 65},
      {81, TColorType::Automatic, 0, TAutomaticColor::TooltipText, 81},
      {127, TColorType::Automatic, 0, TAutomaticColor::Index127, 127},
      {32767, TColorType::Automatic, 0, TAutomaticColor::FontAutomatic, 32767},
      {100, TColorType::Automatic, 0, TAutomaticColor::None, 32767},
      {0x8000 + 10, TColorType::Indexed, 3, TAutomaticColor::None, 10},  // bit 15 ignored
  };
  for (const Case& c : cases) {
    const TExcelColor color = TExcelColor::FromBiff8ColorIndex(c.biff8);
    EXPECT_EQ(color.ColorType, c.type) << c.biff8;
    // Each getter throws for the other kind, so the type decides which one may be called.
    if (c.type == TColorType::Indexed) {
      EXPECT_EQ(color.Get_Index(), c.paletteIndex) << c.biff8;
    } else {
      EXPECT_EQ(color.Get_AutomaticFillType(), c.automatic) << c.biff8;
    }
    EXPECT_EQ(color.GetBiff8ColorIndex(&workbook, TAutomaticColor::None), c.writtenBack) << c.biff8;
  }
  // Index 57 became the default foreground on creation, and that is written as 64.
  EXPECT_EQ(TExcelColor::FromIndex(57).GetBiff8ColorIndex(&workbook, TAutomaticColor::None), 64);
}

// The default passed by the caller is used only when the colour names no automatic kind;
// ChartNeutral keeps its own 79 whatever the default is.
TEST(ExcelColor, AutomaticNoneTakesTheCallersDefault) {
  const TExcelColor none = TExcelColor::Automatic();
  EXPECT_EQ(none.GetAutomaticColorIndex(TAutomaticColor::DefaultBackground), 65);
  EXPECT_EQ(none.GetAutomaticColorIndex(TAutomaticColor::None), 32767);
  EXPECT_EQ(TExcelColor::FromAutomatic(TAutomaticColor::ChartNeutral)
                .GetAutomaticColorIndex(TAutomaticColor::DefaultBackground),
            79);
}

TEST(ExcelColor, ComparesTintsToEightDecimals) {
  // Both tints round to 0.12345679. The hash has to round in the same way, or equal colours would
  // land in different buckets of a hash table.
  EXPECT_EQ(TExcelColor::FromTheme(TThemeColor::Accent1, 0.123456789),
            TExcelColor::FromTheme(TThemeColor::Accent1, 0.1234567891));
  EXPECT_EQ(TExcelColor::FromTheme(TThemeColor::Accent1, 0.123456789).GetHashCode(),
            TExcelColor::FromTheme(TThemeColor::Accent1, 0.1234567891).GetHashCode());
  EXPECT_NE(TExcelColor::FromTheme(TThemeColor::Accent1, 0.1),
            TExcelColor::FromTheme(TThemeColor::Accent1, 0.2));
  // The kind is ordered before the value, so an automatic colour sorts ahead of any RGB one.
  EXPECT_LT(TExcelColor::Automatic().CompareTo(TExcelColor::FromArgb(0)), 0);
  // RGB values compare as unsigned numbers; as a signed 32-bit value 0xFF000000 would be negative
  // and sort first.
  EXPECT_LT(TExcelColor::FromArgb(0x10).CompareTo(TExcelColor::FromArgb(0xFF000000)), 0);
}

TEST(ExcelColor, AutomaticColorsAreAlikeOnlyUnderTheBorderRule) {
  const TExcelColor a = TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic);
  const TExcelColor b = TExcelColor::Automatic();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.EqualsAutomaticIsSame(b));
  // All automatic colours are equal under this rule, so they must share one hash; the ordinary
  // hash could differ between them.
  EXPECT_EQ(a.GetHashCodeAutomaticIsSame(), 6473);
  EXPECT_EQ(b.GetHashCodeAutomaticIsSame(), 6473);
  EXPECT_FALSE(a.EqualsAutomaticIsSame(TExcelColor::FromIndex(8)));
}

TEST(ExcelColor, ResolvesAgainstTheWorkbook) {
  TFakeExcelFile workbook;
  // Theme and indexed colours need the workbook's scheme or palette, so without one they resolve
  // to an empty colour rather than fail.
  EXPECT_TRUE(TExcelColor::FromTheme(TThemeColor::Accent1).ToColor(nullptr).Get_IsEmpty());
  EXPECT_TRUE(TExcelColor::FromIndex(3).ToColor(nullptr).Get_IsEmpty());
  // An RGB colour needs no workbook, and its alpha is forced to FF.
  EXPECT_EQ(TExcelColor::FromArgb(0x00123456).ToColor(nullptr).ToArgb(), 0xFF123456u);
  EXPECT_EQ(TExcelColor::FromIndex(3).ToColor(&workbook).ToArgb(), 0xFFFF0000u);
  // BIFF8 number 2 means entry 3, the same red as the line before.
  EXPECT_EQ(TExcelColor::FromBiff8ColorIndex(2).ToColor(&workbook).ToArgb(), 0xFFFF0000u);
  // Automatic colours resolve to their system colour, or black.
  EXPECT_EQ(TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic).ToColor(&workbook).ToArgb(),
            0xFF000000u);
  EXPECT_EQ(TExcelColor::FromAutomatic(TAutomaticColor::TooltipText).ToColor(&workbook).ToArgb(),
            0xFF000000u);
  EXPECT_EQ(
      TExcelColor::FromAutomatic(TAutomaticColor::ChartBackground).ToColor(&workbook).ToArgb(),
      0xFF646464u);
  // A given automatic colour stands in for every automatic colour, tinted.
  const TUIColor standIn = TUIColor::FromArgb(0x4F, 0x81, 0xBD);
  EXPECT_EQ(
      TExcelColor::FromAutomatic(TAutomaticColor::ChartForeground).ToColor(&workbook, standIn),
      standIn);
  TExcelColor tinted = TExcelColor::Automatic();
  tinted.Tint = -0.249977111117893;
  // The tint is applied to the colour passed in, giving the same shade as Accent1 with this tint.
  EXPECT_EQ(tinted.ToColor(&workbook, standIn).ToArgb(), 0xFF376092u);
}

// Each expected number is the nearest entry plus 7: black is entry 1 and gives 8, and near-red
// finds entry 3 and gives 10.
TEST(ExcelColor, NearestPaletteEntryForRgbAndThemeColors) {
  TFakeExcelFile workbook;
  EXPECT_EQ(TExcelColor::FromArgb(0xFF000000).GetBiff8ColorIndex(&workbook, TAutomaticColor::None),
            8);
  EXPECT_EQ(TExcelColor::FromArgb(0xFFFE0101).GetBiff8ColorIndex(&workbook, TAutomaticColor::None),
            10);
  // 00FFFF is entry 8 and again entry 28: the lower index wins.
  EXPECT_EQ(TExcelColor::FromArgb(0xFF00FFFF).GetBiff8ColorIndex(&workbook, TAutomaticColor::None),
            15);
  EXPECT_EQ(TExcelColor::FromTheme(TThemeColor::Hyperlink)
                .GetBiff8ColorIndex(&workbook, TAutomaticColor::None),
            12);
  // With no workbook there is no palette to search, and this fixed number is returned instead.
  EXPECT_EQ(TExcelColor::FromArgb(0xFF000000).GetBiff8ColorIndex(nullptr, TAutomaticColor::None),
            16777215);
  // This numbering starts at 0, so red, entry 3, gives 2. Automatic colours, which have no entry,
  // give 255.
  EXPECT_EQ(TExcelColor::FromArgb(0xFFFF0000).GetPxlColorIndex(&workbook), 2);
  EXPECT_EQ(TExcelColor::FromIndex(5).GetPxlColorIndex(&workbook), 4);
  EXPECT_EQ(TExcelColor::Automatic().GetPxlColorIndex(&workbook), 255);
}

// The search counter shows whether the cache answered: a valid entry leaves it unchanged, and a
// miss raises it by one. The cache belongs to the caller and is filled by the lookup itself.
TEST(ExcelColor, CacheAnswersOnlyWhilePaletteAndColorHold) {
  TFakeExcelFile workbook;
  TColorIndexCache cache;
  const TExcelColor black = TExcelColor::FromArgb(0xFF000000);
  EXPECT_FALSE(cache.ColorIsValid(black, &workbook));  // a fresh cache never answers

  EXPECT_EQ(black.GetBiff8ColorIndex(&workbook, TAutomaticColor::None, cache), 8);
  EXPECT_EQ(workbook.NearestColorCalls, 1);
  EXPECT_EQ(black.GetBiff8ColorIndex(&workbook, TAutomaticColor::None, cache), 8);
  EXPECT_EQ(workbook.NearestColorCalls, 1);

  // Another colour, or a changed palette, searches again.
  const TExcelColor red = TExcelColor::FromArgb(0xFFFF0000);
  EXPECT_FALSE(cache.ColorIsValid(red, &workbook));
  workbook.SetColorPalette(1, TUIColor::FromArgb(1, 1, 1));
  EXPECT_FALSE(cache.ColorIsValid(black, &workbook));
  // The changed entry, now 010101, is still the nearest to black, so the number stays 8 although a
  // new search was needed.
  EXPECT_EQ(black.GetBiff8ColorIndex(&workbook, TAutomaticColor::None, cache), 8);
  EXPECT_EQ(workbook.NearestColorCalls, 2);
  // Entry 1 is no longer exactly black, so the cache never answers for black now.
  EXPECT_FALSE(cache.ColorIsValid(black, &workbook));

  // Automatic colours are never answered from the cache.
  TColorIndexCache autoCache;
  EXPECT_EQ(
      TExcelColor::Automatic().GetBiff8ColorIndex(&workbook, TAutomaticColor::None, autoCache),
      32767);
  EXPECT_FALSE(autoCache.ColorIsValid(TExcelColor::Automatic(), &workbook));
}

// The theme slot stays the same while its colour changes, so a cache that compared only the slot
// would go on answering 12. Once the link colour is red, entry 3 is nearest, giving 10.
TEST(ExcelColor, ThemeCacheNoticesAChangedScheme) {
  TFakeExcelFile workbook;
  TColorIndexCache cache;
  const TExcelColor hyperlink = TExcelColor::FromTheme(TThemeColor::Hyperlink);
  EXPECT_EQ(hyperlink.GetBiff8ColorIndex(&workbook, TAutomaticColor::None, cache), 12);
  EXPECT_TRUE(cache.ColorIsValid(hyperlink, &workbook));
  workbook.Theme->Get_Elements()->Get_ColorScheme()->Set_Item(TThemeColor::Hyperlink,
                                                              TDrawingColor::FromRgb(255, 0, 0));
  EXPECT_FALSE(cache.ColorIsValid(hyperlink, &workbook));
  EXPECT_EQ(hyperlink.GetBiff8ColorIndex(&workbook, TAutomaticColor::None, cache), 10);
}

// The eight bytes hold the type in the first two, a signed 16-bit tint in the next two and the
// value in the last four, low byte first. The tint is divided by 32767: bytes 00 40 are 16384,
// about 0.5, and 00 C0 are -16384. An unknown type reads as automatic.
TEST(ExcelColor, ReadsExtendedColorStructures) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    TExcelColor expected;
  };
  const Case cases[] = {
      {"automatic", {0, 0, 0, 0, 0, 0, 0, 0}, TExcelColor::Automatic()},
      {"indexed drops the tint", {1, 0, 0xFF, 0x3F, 10, 0, 0, 0}, TExcelColor::FromIndex(3)},
      {"rgb bytes in order with tint",
       {2, 0, 0x00, 0x40, 0x11, 0x22, 0x33, 0},
       TExcelColor::FromArgb(0x11, 0x22, 0x33, 16384 / 32767.0)},
      {"theme with negative tint",
       {3, 0, 0x00, 0xC0, 4, 0, 0, 0},
       TExcelColor::FromTheme(TThemeColor::Accent1, -16384 / 32767.0)},
      {"unknown type", {9, 0, 0, 0, 0, 0, 0, 0}, TExcelColor::Automatic()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TExcelColor::FromBiff8(c.data), c.expected) << c.name;
  }
  // The double-tint form with a type given by the caller.
  std::vector<uint8_t> data(12, 0);
  const double tint = -0.5;
  // The bytes are copied because the buffer holds plain bytes, and writing through a double
  // pointer would break aliasing and alignment rules.
  std::memcpy(&data[0], &tint, sizeof tint);  // the test host is little-endian like the format
  data[8] = 5;
  // The tint comes from the first eight bytes and the theme slot, 5, from byte 8. Type 3 is
  // supplied by the call, as this layout has no type field.
  EXPECT_EQ(TExcelColor::FromBiff8(data, 0, 0, 3, false, 8, 8),
            TExcelColor::FromTheme(TThemeColor::Accent2, -0.5));
}

TEST(ExcelColor, ShortOrHostileExtendedColorsRaiseInsteadOfReadingPastTheEnd) {
  const std::vector<uint8_t> shortData = {2, 0, 0, 0, 0x11};
  // Type 2 promises an RGB value, but the data ends after its first byte.
  EXPECT_EQ(ErrorCodeOf([&] { TExcelColor::FromBiff8(shortData); }), 100);
  // The RGB field is 32 bits wide even though its last byte is reserved.
  const std::vector<uint8_t> rgbWithoutReserved = {2, 0, 0, 0, 0x11, 0x22, 0x33};
  EXPECT_EQ(ErrorCodeOf([&] { TExcelColor::FromBiff8(rgbWithoutReserved); }), 100);
  const std::vector<uint8_t> badTheme = {3, 0, 0, 0, 200, 0, 0, 0};
  // The length is fine here, so the failure comes from the theme check, with its own code.
  EXPECT_EQ(ErrorCodeOf([&] { TExcelColor::FromBiff8(badTheme); }), 164);
  const std::vector<uint8_t> any = {0, 0, 0, 0};
  // A negative offset is refused too, not only one past the end.
  EXPECT_EQ(ErrorCodeOf([&] { TExcelColor::FromBiff8(any, -3, 0, -1, true, 0, 0); }), 100);
}

// An indexed colour means whatever the workbook's palette says. If the same entry differs in the
// target, the copy becomes the source's RGB value, so the visible colour survives; a theme colour
// is carried over as it is.
TEST(ExcelColor, CopyKeepsPaletteColorsOnlyWhenTheEntriesAgree) {
  TFakeExcelFile source;
  TFakeExcelFile target;
  const TExcelColor entry5 = TExcelColor::FromIndex(5);
  EXPECT_EQ(entry5.Copy(&source, &target), entry5);
  source.SetColorPalette(5, TUIColor::FromArgb(1, 2, 3));
  EXPECT_EQ(entry5.Copy(&source, &target), TExcelColor::FromArgb(0xFF010203));
  const TExcelColor theme = TExcelColor::FromTheme(TThemeColor::Accent3, 0.2);
  EXPECT_EQ(theme.Copy(&source, &target), theme);
}

TEST(ExcelColor, KindNamesForMessages) {
  EXPECT_EQ(TColorTypeRTTI(0), u"Automatic");
  EXPECT_EQ(TColorTypeRTTI(3), u"Indexed");
  // An unknown kind gives an empty name rather than an error, so building a message can't itself
  // fail here.
  EXPECT_EQ(TColorTypeRTTI(4), u"");
  EXPECT_TRUE(TThemeColorRTTI(-1));
  EXPECT_FALSE(TThemeColorRTTI(12));
}

// ---------------------------------------------------------------- gradients

TGradientStops Stops(std::initializer_list<std::pair<double, uint32_t>> items) {
  // The given order is kept, which the equality test relies on, and a position outside 0 to 1
  // would already throw while the list is built.
  TGradientStops stops;
  for (const auto& [position, argb] : items) {
    stops.push_back(TGradientStop::Create(TExcelColor::FromArgb(argb), position));
  }
  return stops;
}

TEST(ExcelGradient, StopPositionsOutsideZeroToOneRaise) {
  EXPECT_EQ(ErrorCodeOf([] { TGradientStop::Create(TExcelColor::Automatic(), 1); }), -1);
  EXPECT_EQ(ErrorCodeOf([] { TGradientStop::Create(TExcelColor::Automatic(), 0); }), -1);
  try {
    // The limit is exact, with no tolerance for rounding just above 1.
    TGradientStop::Create(TExcelColor::Automatic(), 1.0000001);
    FAIL() << "no exception";
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_NE(e.Message().find(u"\"Position\""), UString::npos);
  }
  TGradientStop stop = TGradientStop::Create(TExcelColor::Automatic(), 0.25);
  // The setter checks before it assigns, so a refused value leaves the old position in place.
  EXPECT_EQ(ErrorCodeOf([&] { stop.Set_Position(-0.1); }), 5);
  EXPECT_DOUBLE_EQ(stop.Position, 0.25);
}

TEST(ExcelGradient, EqualityIsOrderSensitiveAndKindSensitive) {
  const TExcelLinearGradient a(Stops({{0, 0xFF000000}, {1, 0xFFFFFFFF}}), 90);
  const TExcelLinearGradient b(Stops({{0, 0xFF000000}, {1, 0xFFFFFFFF}}), 90);
  // The same two stops in another order would paint alike, yet they count as different.
  const TExcelLinearGradient reversed(Stops({{1, 0xFFFFFFFF}, {0, 0xFF000000}}), 90);
  const TExcelLinearGradient turned(Stops({{0, 0xFF000000}, {1, 0xFFFFFFFF}}), 45);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  EXPECT_FALSE(a.Equals(&reversed));
  EXPECT_FALSE(a.Equals(&turned));

  // Neither gradient has stops, so only the kind can tell them apart. Both directions are tested
  // to keep equality symmetric.
  const TExcelRectangularGradient emptyRect;
  const TExcelLinearGradient emptyLinear;
  EXPECT_FALSE(emptyLinear.Equals(&emptyRect));
  EXPECT_FALSE(emptyRect.Equals(&emptyLinear));

  const TGradientStops stops = Stops({{0.5, 0xFF112233}});
  // Both are built from the same stops, and only the last edge differs.
  const TExcelRectangularGradient r1(&stops, 0.1, 0.2, 0.3, 0.4);
  const TExcelRectangularGradient r2(&stops, 0.1, 0.2, 0.3, 0.5);
  EXPECT_FALSE(r1.Equals(&r2));
}

TEST(ExcelGradient, CloneCopiesStopsButMemberwiseCloneSharesThem) {
  auto source = TExcelLinearGradient::TExcelLinearGradient_Create(Stops({{0, 0xFF000000}}), 10);
  // Changing a stop in the clone must not reach the source, and the angle has to come along. The
  // cast below relies on Clone keeping the concrete gradient type.
  const IExcelGradient clone = source->Clone();
  (*clone->Get_Stops())[0].Position = 0.75;
  EXPECT_DOUBLE_EQ((*source->Get_Stops())[0].Position, 0);
  EXPECT_DOUBLE_EQ(static_cast<TExcelLinearGradient&>(*clone).Get_RotationAngle(), 10);

  // The shallow copy refers to the same stop array, so moving its stop to 0.5 moves the source's
  // as well.
  const IExcelGradient shallow = source->MemberwiseClone();
  (*shallow->Get_Stops())[0].Position = 0.5;
  EXPECT_DOUBLE_EQ((*source->Get_Stops())[0].Position, 0.5);

  // An empty stop array is not shared either: growing the clone's leaves the source empty.
  const auto empty = TExcelLinearGradient::TExcelLinearGradient_Create(TGradientStops{}, 0);
  const IExcelGradient emptyClone = empty->Clone();
  emptyClone->Get_Stops()->push_back(TGradientStop::Create(TExcelColor::FromIndex(2), 1));
  EXPECT_EQ(empty->StopCount(), 0u);
}

TEST(ExcelGradient, RectangleEdgesAreCheckedTopFirst) {
  try {
    // A missing stop list is accepted; the error comes from Left, whose value 2 is beyond 1.
    TExcelRectangularGradient gradient(nullptr, 0.3, 2, 0.5, 0.5);
    FAIL() << "no exception";
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_NE(e.Message().find(u"\"Left\""), UString::npos);
  }
  TExcelRectangularGradient gradient;
  gradient.Set_Top(0.3);
  // A refused edge changes nothing: Top keeps the value set before and Bottom stays at its initial
  // 0.
  EXPECT_EQ(ErrorCodeOf([&] { gradient.Set_Bottom(-1); }), 5);
  EXPECT_DOUBLE_EQ(gradient.Get_Top(), 0.3);
  EXPECT_DOUBLE_EQ(gradient.Get_Bottom(), 0);
}

}  // namespace
