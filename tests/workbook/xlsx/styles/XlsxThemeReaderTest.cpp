// A workbook's own theme read from its theme part or from the package of an XLS THEME record: the
// schemes land in the theme model, what the model does not hold is kept, the theme writer puts out
// the same XML again, and a theme that cannot be read gives the default one without failing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/ThemeParts.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/core/DefaultTheme.h"
#include "workbook/core/VzTrace.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/xlsx/XlsxRecordLoader.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"
#include "workbook/xlsx/styles/XlsxThemePackage.h"
#include "workbook/xlsx/styles/XlsxThemeReader.h"

namespace {

using theme_parts::CanonicalXml;
using theme_parts::kStatementTheme;

// A workbook package with one empty sheet and `themeXml` as its theme part.
std::vector<uint8_t> PackageWithTheme(const std::string& themeXml) {
  using namespace xlsxtest;
  // The sheet list refers to rId1 alone; the theme is tied to the workbook by its relationship,
  // rId2. The caller's XML goes in unchanged, so damaged themes can be packed the same way.
  return Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("theme"), "theme/theme1.xml"),
                 {{"worksheets/sheet1.xml", Worksheet("")}, {"theme/theme1.xml", themeXml}});
}

// Loads into a newly made record and returns it after the reader and its stream are gone, so
// whatever the tests look at must have been taken over during `LoadTheme`. The file name passed in
// is the one the trace message is later searched for.
std::unique_ptr<TThemeRecord> LoadThemeOf(const std::vector<uint8_t>& package) {
  rtl::TMemoryStream stream(package);
  bool strict = false;
  TOpenXmlReader reader(stream, false, u"statement.xlsx", TExcelFileErrorActions{}, false, true,
                        strict);
  auto record = std::make_unique<TThemeRecord>();
  TXlsxThemeReader::LoadTheme(reader, *record, u"statement.xlsx");
  return record;
}

// The theme part the writer makes of a record, as text.
std::string WrittenThemePart(const TThemeRecord& record) {
  rtl::TMemoryStream out;
  {
    // The writer lives in its own block and is closed there, so the package is complete before its
    // bytes are read back below.
    TOpenXmlWriter writer(&out, false, TOpenXmlNamespaces::GetNamespaces(false));
    TXlsxDrawingWriter drawing(writer, 1);
    // The kept XML is handed over beside the theme model; without it the elements that the model
    // does not hold would be missing from the written part.
    drawing.WriteTheme(*record.Get_Theme(), ThemeKeptXmlOf(record), false);
    writer.Close();
  }
  return package_parts::PartText(out.Bytes(), u"xl/theme/theme1.xml");
}

// Collects what the readers report on the trace channel during one test.
class TTraceCatcher {
 public:
  // The trace channel is shared by the whole process, so handlers left by earlier code are cleared
  // first. The new handler captures `this`, which means the catcher must stay where it was built
  // while it is installed.
  TTraceCatcher() {
    TVivuZedTrace::ResetForTests();
    TVivuZedTrace::SetErrorHandler([this](const TVivuZedErrorInfo& info) {
      kinds.push_back(info.ErrorKind);
      messages.push_back(rtl::ToUtf8(info.ErrorMessage));
    });
  }
  // Removes the handler before the object goes away; a later trace entry would otherwise write
  // into destroyed vectors.
  ~TTraceCatcher() { TVivuZedTrace::ResetForTests(); }
  // Both vectors grow together, so entry i of one belongs to entry i of the other.
  std::vector<int32_t> kinds;
  std::vector<std::string> messages;
};

TEST(XlsxThemeReader, ReadsTheSchemesOfAThemePartIntoTheModel) {
  const auto record = LoadThemeOf(PackageWithTheme(kStatementTheme));
  const TTheme& theme = *record->Get_Theme();
  EXPECT_EQ(theme.Get_Name(), u"Statement Theme");

  const TThemeColorScheme& colors = *theme.Get_Elements()->Get_ColorScheme();
  EXPECT_EQ(colors.Get_Name(), u"Statement");
  struct TSlotCase {
    TThemeColor Slot;
    TDrawingColor Expected;
  };
  // The colour keeps its base value with the 75 % luminance change attached as a transform. It is
  // not worked into the RGB value, so the writer can put out the same two parts again.
  TDrawingColor shadedGreen = TDrawingColor::FromRgb(0x4E, 0xA7, 0x2E);
  shadedGreen.Transforms = {TColorTransform::Create(TColorTransformType::lumMod, 0.75)};
  // The slots cover different ways of writing a colour: system, RGB, HSL, scRGB and RGB with a
  // transform. Each must keep its own kind and not be turned into plain RGB.
  const TSlotCase slots[] = {
      {TThemeColor::Dark1, TDrawingColor::FromSystem(system_color::kWindowText)},
      {TThemeColor::Light1, TDrawingColor::FromRgb(0xFF, 0xFF, 0xFF)},
      {TThemeColor::Dark2, TDrawingColor::FromRgb(0x0E, 0x28, 0x41)},
      {TThemeColor::Accent1, TDrawingColor::FromRgb(0x15, 0x60, 0x82)},
      {TThemeColor::Accent3, TDrawingColor::FromHSL(THSLColor{120, 0.5, 0.4})},
      {TThemeColor::Accent5, TDrawingColor::FromScRgb(TScRGBColor::Create(0.1, 0.2, 0.6))},
      {TThemeColor::Accent6, shadedGreen},
      {TThemeColor::FollowedHyperlink, TDrawingColor::FromRgb(0x96, 0x60, 0x7D)},
  };
  for (const TSlotCase& c : slots)
    EXPECT_EQ(colors.Get_Item(c.Slot), c.Expected) << "slot " << static_cast<int>(c.Slot);
  const TDrawingColor orchid = colors.Get_Item(TThemeColor::Accent4);
  ASSERT_EQ(orchid.ColorType, TDrawingColorType::Preset);
  // The preset is checked through the writer's own name table, so reading and writing must agree
  // on the name.
  EXPECT_EQ(TXlsxDrawingWriter::GetPresetColor(orchid.Preset), u"dkOrchid");

  const TThemeFontScheme& fonts = *theme.Get_Elements()->Get_FontScheme();
  const TThemeFont& major = *fonts.Get_MajorFont();
  EXPECT_EQ(major.Latin.Typeface, u"Aptos Display");
  EXPECT_EQ(major.Latin.Panose, u"02110004020202020204");
  EXPECT_EQ(major.GetFontScripts(), (std::vector<UString>{u"Jpan", u"Arab"}))
      << "the file's scripts only, in its order";
  EXPECT_EQ(major.GetFont(u"Arab"), u"Times New Roman");
  const TThemeFont& minor = *fonts.Get_MinorFont();
  EXPECT_EQ(minor.Latin.PitchFamily, 34);
  EXPECT_EQ(minor.ComplexScript.Typeface, u"Arial");

  const TThemeFormatScheme& formats = *theme.Get_Elements()->Get_FormatScheme();
  // The list length is asserted first because items 2 and 3 are fetched by index afterwards.
  ASSERT_EQ(formats.Get_FillStyleList().Get_Count(), 4);
  EXPECT_EQ(formats.Get_FillStyleList().Get_Item(3)->Get_FillStyleType(), TFillStyleType::Pattern);
  // The cast gives null when the third fill is of another kind, and the assertion then stops the
  // test before the pointer is used.
  const auto* path =
      dynamic_cast<const TGradientFill*>(formats.Get_FillStyleList().Get_Item(2).get());
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->Get_Flip(), TFlipMode::X);
  ASSERT_EQ(formats.Get_LineStyleList().Get_Count(), 3);
  const ILineStyle& second = formats.Get_LineStyleList().Get_Item(1);
  EXPECT_EQ(second->Get_Join(), TLineJoin::Round);
  // The arrow is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(second->Get_TailArrow().has_value());
  EXPECT_EQ(second->Get_TailArrow()->Style, TArrowStyle::Stealth);
  EXPECT_EQ(second->Get_TailArrow()->Width, TArrowWidth::Large);
  EXPECT_EQ(second->Get_TailArrow()->Len, TArrowLen::Small);
  // Effect styles are held as XML text and not as model objects, so the check searches the text.
  EXPECT_NE(formats.Get_EffectStyleList().Xml.find(u"outerShdw"), UString::npos);
  EXPECT_EQ(formats.Get_BkFillStyleList().Get_Count(), 3);

  // What the model does not hold waits in the holder of its place.
  ASSERT_NE(record->Get_FutureStorage(), nullptr);
  EXPECT_NE(record->Get_ElementsFutureStorage(), nullptr);
  EXPECT_NE(record->Get_ColorFutureStorage(), nullptr);
  EXPECT_NE(record->Get_FontFutureStorage(), nullptr);
  EXPECT_NE(record->Get_MajorFontFutureStorage(), nullptr);
  // The minor font brings nothing beyond the model, so no holder is made for it. A holder
  // therefore stands for content that was really kept.
  EXPECT_EQ(record->Get_MinorFontFutureStorage(), nullptr);
  EXPECT_FALSE(record->IsDefaultTheme());
}

TEST(XlsxThemeReader, WritesBackTheThemeItRead) {
  const auto record = LoadThemeOf(PackageWithTheme(kStatementTheme));
  const std::string expected = CanonicalXml(kStatementTheme);
  // Makes sure the expected text contains an element from outside the model; without it the
  // comparison below would not show that kept XML is written back.
  ASSERT_NE(expected.find("}themeFamily"), std::string::npos) << expected;
  EXPECT_EQ(CanonicalXml(WrittenThemePart(*record)), expected);
}

TEST(XlsxThemeReader, KeepsAMiterLimitOnlyWhereTheWriterCanPutItBack) {
  // A miter limit followed by an arrow would be written after the arrow, against the schema:
  // the line then keeps the plain join.
  std::string theme = kStatementTheme;
  // The pattern includes the closing tag of the line, so it matches a miter that is the last
  // child. The replacement puts an arrow between the two, which is the order the reader has to
  // treat differently.
  const std::string lone = R"(<a:miter lim="800000"/></a:ln>)";
  theme.replace(theme.find(lone), lone.size(),
                R"(<a:miter lim="800000"/><a:headEnd type="oval"/></a:ln>)");
  const auto record = LoadThemeOf(PackageWithTheme(theme));
  const ILineStyle& line =
      record->Get_Theme()->Get_Elements()->Get_FormatScheme()->Get_LineStyleList().Get_Item(0);
  // The join itself survives, while the extra XML that would carry the limit is empty.
  EXPECT_EQ(line->Get_Join(), TLineJoin::Miter);
  EXPECT_TRUE(TLineStyle::TLineStyle_FExtra(line).empty());
  const std::string written = CanonicalXml(WrittenThemePart(*record));
  const size_t miter = written.find("}miter\n");
  ASSERT_NE(miter, std::string::npos) << written;
  EXPECT_LT(miter, written.find("}headEnd"));
}

TEST(XlsxThemeReader, AThemeThatCannotBeReadGivesTheDefaultThemeAndATraceEntry) {
  struct TCase {
    const char* What;
    std::string From;
    std::string To;
  };
  // Each case replaces the first occurrence of `From` in a good theme with `To`, so one fault at a
  // time is tested. The faults range from XML that is not well formed to well-formed XML with a
  // value that is not accepted.
  const TCase cases[] = {
      {"a tag left open", "</a:clrScheme>", "<a:dk1></a:clrScheme>"},
      {"a slot without a colour", R"(<a:srgbClr val="156082"/>)", ""},
      {"a slot naming a theme colour", R"(<a:srgbClr val="156082"/>)",
       R"(<a:schemeClr val="accent2"/>)"},
      {"an unknown preset colour", "dkOrchid", "notAColour"},
      {"a gradient stop past 100 %", R"(<a:gs pos="50000">)", R"(<a:gs pos="150000">)"},
      {"a colour value that is no number", R"(val="0E2841")", R"(val="navy")"},
  };
  for (const TCase& c : cases) {
    // A new catcher for each case starts with empty lists, so the count of one entry below belongs
    // to this case alone.
    TTraceCatcher trace;
    std::string theme = kStatementTheme;
    const size_t at = theme.find(c.From);
    ASSERT_NE(at, std::string::npos) << c.What;
    theme.replace(at, c.From.size(), c.To);
    std::unique_ptr<TThemeRecord> record;
    ASSERT_NO_THROW(record = LoadThemeOf(PackageWithTheme(theme))) << c.What;
    EXPECT_TRUE(record->IsDefaultTheme()) << c.What << ": nothing of the theme is half taken";
    // Accent1 would be 156082 if the theme had been taken. In the gradient stop case the fault
    // lies in the format scheme, after the colours, so finding the default here shows that the
    // schemes already read were dropped as well.
    EXPECT_EQ(
        record->Get_Theme()->Get_Elements()->Get_ColorScheme()->Get_Item(TThemeColor::Accent1),
        TDefaultTheme::SchemeColor(static_cast<int32_t>(TThemeColor::Accent1)))
        << c.What;
    ASSERT_EQ(trace.kinds.size(), 1u) << c.What;
    EXPECT_EQ(trace.kinds[0], static_cast<int32_t>(VivuZedError::ThemeUnreadable)) << c.What;
    EXPECT_NE(trace.messages[0].find("statement.xlsx"), std::string::npos) << c.What;
  }
}

TEST(XlsxThemeReader, APackageWithoutAThemeKeepsTheDefaultTheme) {
  using namespace xlsxtest;
  // Installed before the package is loaded, so that a report made during the load would be caught.
  // A missing theme is a normal state and must leave the trace empty.
  TTraceCatcher trace;
  const auto record =
      LoadThemeOf(Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
                          Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                          {{"worksheets/sheet1.xml", Worksheet("")}}));
  EXPECT_TRUE(record->IsDefaultTheme());
  EXPECT_TRUE(trace.kinds.empty());
}

// ---- the THEME record of an XLS file

TBytes ThemeRecordData(const TBytes& package, uint32_t version) {
  // The header starts zeroed and gets two values: the record id in its first word and the theme
  // version at offset 12. The package bytes follow directly after it.
  TBytes data(TThemeRecord::kHeaderSize, 0);
  BitOps::SetWord(data, 0, BiffId::kTheme);
  BitOps::SetCardinal(data, 12, version);
  data.insert(data.end(), package.begin(), package.end());
  return data;
}

// The data split as a file carries it: the THEME record's share, then CONTINUEFRT records.
std::unique_ptr<TThemeRecord> ThemeRecordFromFile(const TBytes& data, IThemeReaderFactory* reader) {
  const size_t first = std::min<size_t>(data.size(), TThemeRecord::kFirstChunk);
  std::unique_ptr<TContinueRecord> chain;
  TContinueRecord* last = nullptr;
  // Each pass cuts one further piece, and `end` is held to the data size so the last piece may be
  // shorter. Data that fits the first chunk skips the loop and leaves the chain empty.
  for (size_t pos = first; pos < data.size(); pos += TThemeRecord::kNextChunk) {
    const size_t end = std::min<size_t>(data.size(), pos + TThemeRecord::kNextChunk);
    // Every continuation starts with 12 bytes of its own, beginning with its record id. They are
    // not theme data and must be gone when the record joins the pieces.
    TBytes body(12, 0);
    BitOps::SetWord(body, 0, BiffId::kContinueFrt12);
    body.insert(body.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                data.begin() + static_cast<std::ptrdiff_t>(end));
    auto next = std::make_unique<TContinueRecord>(BiffId::kContinueFrt12, std::move(body));
    // The plain pointer is taken before `next` is moved from, since it is empty afterwards.
    // `chain` owns the first record and each record owns the one after it, so `last` merely marks
    // where to append.
    TContinueRecord* raw = next.get();
    if (last)
      last->Continue = std::move(next);
    else
      chain = std::move(next);
    last = raw;
  }
  return std::make_unique<TThemeRecord>(
      TBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(first)), chain, reader);
}

TEST(XlsxThemeReader, ReadsTheThemePackageOfAThemeRecordAndKeepsItsBytes) {
  const auto read = LoadThemeOf(PackageWithTheme(kStatementTheme));
  TXlsxThemePackageWriter packageWriter;
  // The package comes from the writer, so the test follows a theme from part to record and back.
  const TBytes package = packageWriter.WriteThemePackage(*read);
  const TBytes data = ThemeRecordData(package, 166925);

  const auto record = ThemeRecordFromFile(data, &TXlsxRecordLoaderFactory::Instance());
  // Equality with the unsplit data shows that the pieces were joined in order and without their
  // 12-byte headers.
  EXPECT_EQ(record->Get_Data(), data);
  EXPECT_EQ(record->Get_Theme()->Get_ThemeVersion(), 166925);
  EXPECT_EQ(record->Get_Theme()->Get_Name(), u"Statement Theme");
  EXPECT_EQ(CanonicalXml(WrittenThemePart(*record)), CanonicalXml(kStatementTheme));
}

TEST(XlsxThemeReader, AThemeRecordWhosePackageCannotBeReadKeepsItsBytesAndTheDefaultTheme) {
  TTraceCatcher trace;
  // The fill is a fixed pattern, so the test runs on the same bytes each time; index 1, for
  // example, gives 1 * 7 + 3 = 10 before the next line overwrites it.
  TBytes garbage(20000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7 + 3);
  // These four bytes are the signature of a ZIP local file header, so the data begins like a
  // package although the rest is not one.
  garbage[0] = 'P', garbage[1] = 'K', garbage[2] = 3, garbage[3] = 4;
  const TBytes data = ThemeRecordData(garbage, 0);
  std::unique_ptr<TThemeRecord> record;
  ASSERT_NO_THROW(record = ThemeRecordFromFile(data, &TXlsxRecordLoaderFactory::Instance()));
  EXPECT_TRUE(record->IsDefaultTheme());
  // The theme falls back to the default, yet the raw bytes must stay, or saving the workbook would
  // lose a theme that this reader could not understand.
  EXPECT_EQ(record->Get_Data(), data) << "written back as read";
  ASSERT_EQ(trace.kinds.size(), 1u);
  EXPECT_EQ(trace.kinds[0], static_cast<int32_t>(VivuZedError::ThemeUnreadable));
}

}  // namespace
