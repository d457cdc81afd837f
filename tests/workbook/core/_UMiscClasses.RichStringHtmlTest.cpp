/*
 * Turns short HTML snippets into rich text and checks the plain text together with the font runs.
 * Cases sit in tables; ExpectRuns feeds each one through SetFromHtml with a base format and a
 * workbook, then compares text and runs. Expected fonts are derived from that base, so a field the
 * HTML does not touch must come through unaltered. Further tests drive the attribute reader
 * directly, build one very long snippet and check how XLSX boolean texts are read.
 */
#include "workbook/core/_UMiscClasses.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/_CoreSwitch.h"
#include "workbook/core/_UMiscClasses.RichStringHtml.h"

namespace {

std::string Show(const UString& text) { return rtl::ToUtf8(text); }

// Sizes are in twentieths of a point, so 200 is 10 points. The font is created afresh, so
// expectations do not depend on the one in the standard format.
TVzFormat FormatWithFont(int32_t size20) {
  TVzFormat format = TVzFormat::CreateStandard2007();
  format.Font = TVzFont::Create();
  format.Font.Size20 = size20;
  return format;
}

// Works on a copy, so one base serves many expected runs and the callback sets just the fields
// that the HTML is meant to alter.
TVzFont Changed(const TVzFont& base, const std::function<void(TVzFont&)>& change) {
  TVzFont font = base;
  change(font);
  return font;
}

void Bold(TVzFont& f) { f.Style = f.Style.With(TVzFontStyle::Bold); }

// Colour and scheme are not printed, so a failure caused by one of these can show the same text
// for got and expected.
std::string Describe(const std::vector<TRTFRun>& runs) {
  std::string out;
  for (const TRTFRun& run : runs) {
    out += "[" + std::to_string(run.FirstChar) + " " + Show(run.Font.Name) + " " +
           std::to_string(run.Font.Size20) + " style " + std::to_string(run.Font.Style.Bits) +
           " underline " + std::to_string(static_cast<int>(run.Font.Underline)) + "]";
  }
  return out;
}

// Text before the first run has the base font, so an empty run list means that no character
// changed its font.
struct RunCase {
  const char* name;
  UString html;
  UString text;
  std::vector<TRTFRun> runs;
};

// The workbook is a pointer because null is a case of its own. Both checks are non-fatal, so the
// loop over a table goes on after a mismatch.
void ExpectRuns(const RunCase& c, const TVzFormat& format, TExcelFile* workbook,
                bool sizeInTwips = false) {
  TRichString rich;
  rich.SetFromHtml(c.html, format, sizeInTwips, workbook);
  EXPECT_EQ(Show(rich.Value), Show(c.text)) << c.name;
  EXPECT_TRUE(rich.RTFRuns == c.runs)
      << c.name << "\n got      " << Describe(rich.RTFRuns) << "\n expected " << Describe(c.runs);
}

// The last three members must stay in this order: Base is initialised from Format10 and BoldFont
// from Base, and C++ follows the order of declaration.
class RichStringHtml : public ::testing::Test {
 protected:
  TFakeExcelFile Workbook;
  const TVzFormat Format10 = FormatWithFont(200);
  const TVzFont Base = Format10.Font;
  const TVzFont BoldFont = Changed(Base, Bold);
};

TEST_F(RichStringHtml, RunsStartWhereTheFontChanges) {
  // Run positions count characters of the result, not of the HTML: Total has 5 letters, so the
  // base font returns at 5. Changes at one position count by their net effect, hence no run for
  // the empty bold pair. A run after abc would start at 3, the text length, and is not made.
  const RunCase cases[] = {
      {"bold then the base font",
       u"<b>Total</b> due",
       u"Total due",
       {TRTFRun::Create(0, BoldFont), TRTFRun::Create(5, Base)}},
      {"set and cleared at one place", u"x<b></b>y", u"xy", {}},
      {"change at the very end", u"abc<b>", u"abc", {}},
      {"upper-case tags", u"a<B>b</B>", u"ab", {TRTFRun::Create(1, BoldFont)}},
      {"a closing flag tag clears the flag even when still open outside",
       u"<b>a<strong>b</strong>c</b>",
       u"abc",
       {TRTFRun::Create(0, BoldFont), TRTFRun::Create(2, Base)}},
      {"styles add up",
       u"<i>a<u>b</u></i>c",
       u"abc",
       {TRTFRun::Create(
            0, Changed(Base, [](TVzFont& f) { f.Style = f.Style.With(TVzFontStyle::Italic); })),
        TRTFRun::Create(1, Changed(Base,
                                   [](TVzFont& f) {
                                     f.Style = f.Style.With(TVzFontStyle::Italic);
                                     f.Underline = TVzUnderline::Single;
                                   })),
        TRTFRun::Create(2, Base)}},
      {"strike, sub and sup",
       u"<s>a</s><sub>b</sub><sup>c</sup>",
       u"abc",
       {TRTFRun::Create(
            0, Changed(Base, [](TVzFont& f) { f.Style = f.Style.With(TVzFontStyle::StrikeOut); })),
        TRTFRun::Create(
            1, Changed(Base, [](TVzFont& f) { f.Style = f.Style.With(TVzFontStyle::Subscript); })),
        TRTFRun::Create(
            2,
            Changed(Base, [](TVzFont& f) { f.Style = f.Style.With(TVzFontStyle::Superscript); }))}},
      {"monospace pops back",
       u"<tt>a</tt>b",
       u"ab",
       {TRTFRun::Create(0, Changed(Base, [](TVzFont& f) { f.Name = u"Courier New"; })),
        TRTFRun::Create(1, Base)}},
      {"heading",
       u"<h2>Title</h2>rest",
       u"Title\nrest",
       {TRTFRun::Create(0, Changed(Base,
                                   [](TVzFont& f) {
                                     // 360 is 18 points. The base font returns at 5, so the line
                                     // feed after Title no longer has the heading font.
                                     f.Size20 = 360;
                                     Bold(f);
                                   })),
        TRTFRun::Create(5, Base)}},
      {"a pop with nothing pushed changes nothing", u"</font></h1>a", u"a", {}},
      {"unknown tags and b/ leave the font", u"<span>a<b/>b<div>c", u"ab\nc", {}},
  };
  for (const RunCase& c : cases) ExpectRuns(c, Format10, &Workbook);
}

TEST_F(RichStringHtml, FontTagColours) {
  const auto colored = [&](uint32_t argb) {
    return Changed(Base, [argb](TVzFont& f) { f.Color = TExcelColor::FromArgb(int64_t{argb}); });
  };
  // The face works as a probe: the name x turns up in the run when the tag was read on after the
  // colour, and is missing when reading stopped there.
  const auto colorAndFace = [&](uint32_t argb) {
    return Changed(colored(argb), [](TVzFont& f) { f.Name = u"x"; });
  };
  // A colour that cannot be resolved ends the tag, so the face after bogus or 63 has no effect.
  // Number 10 is the third entry counting from 8, here red, while 71 gives system colour 64. In
  // red/face=x the slash ends the value and is skipped.
  const RunCase cases[] = {
      {"name",
       u"<font color=red>a</font>b",
       u"ab",
       {TRTFRun::Create(0, colored(0xFFFF0000)), TRTFRun::Create(1, Base)}},
      {"short hex", u"<font color=#0f0>a", u"a", {TRTFRun::Create(0, colored(0xFF00FF00))}},
      {"quoted, any case",
       u"<FONT COLOR=\"Navy\">a",
       u"a",
       {TRTFRun::Create(0, colored(0xFF000080))}},
      {"an unknown colour ends the attributes", u"<font color=bogus face=Arial>a", u"a", {}},
      {"palette number above 7 counts from 8",
       u"<font color=10>a",
       u"a",
       {TRTFRun::Create(0, colored(0xFFFF0000))}},
      {"number 0 is automatic black",
       u"<font color=0>a",
       u"a",
       {TRTFRun::Create(0, colored(0xFF000000))}},
      {"63 has no colour and ends the attributes", u"<font color=63 face=x>a", u"a", {}},
      {"71 is a system colour",
       u"<font color=71 face=x>a",
       u"a",
       {TRTFRun::Create(
           0, colorAndFace(TDrawingColor::SysColorFromBiff8(64).ToColor(nullptr).ToArgb()))}},
      {"the character after an unquoted value is skipped",
       u"<font color=red/face=x>a",
       u"a",
       {TRTFRun::Create(0, colorAndFace(0xFFFF0000))}},
  };
  for (const RunCase& c : cases) ExpectRuns(c, Format10, &Workbook);

  // Without a workbook palette numbers have no colour; names still do.
  ExpectRuns({"no workbook",
              u"<font color=10 face=x>a<font color=red>b",
              u"ab",
              {TRTFRun::Create(1, colored(0xFFFF0000))}},
             Format10, nullptr);
}

TEST_F(RichStringHtml, FontTagFacesAndSizes) {
  const TVzFormat format11 = FormatWithFont(220);
  const TVzFont base11 = format11.Font;
  const auto sized = [](const TVzFont& base, int32_t size20) {
    return Changed(base, [size20](TVzFont& f) { f.Size20 = size20; });
  };
  // Steps are not single points: from 220 one step up gives 280, and small gives 180. Absolute
  // sizes are limited, so 9 ends at 680 and 0 at 160. The value 1e300 fits no integer, so it has
  // to be limited before conversion. Point sizes are multiplied by 20: 10.5 gives 210.
  const RunCase cases11[] = {
      {"relative size up", u"<font size=\"+1\">a", u"a", {TRTFRun::Create(0, sized(base11, 280))}},
      {"small",
       u"<small>a</small>b",
       u"ab",
       {TRTFRun::Create(0, sized(base11, 180)), TRTFRun::Create(1, base11)}},
      {"absolute size clamped up",
       u"<font size=9>a",
       u"a",
       {TRTFRun::Create(0, sized(base11, 680))}},
      {"absolute size clamped down",
       u"<font size=0>a",
       u"a",
       {TRTFRun::Create(0, sized(base11, 160))}},
      {"huge relative size",
       u"<font size=+1e300>a",
       u"a",
       {TRTFRun::Create(0, sized(base11, 680))}},
      {"empty size ends the attributes", u"<font size='' color=red>a", u"a", {}},
      {"point size", u"<font point-size=10.5>a", u"a", {TRTFRun::Create(0, sized(base11, 210))}},
      {"unreadable point size is skipped",
       u"<font point-size=big color=red>a",
       u"a",
       {TRTFRun::Create(
           0, Changed(base11,
                      [](TVzFont& f) { f.Color = TExcelColor::FromArgb(int64_t{0xFFFF0000}); }))}},
  };
  for (const RunCase& c : cases11) ExpectRuns(c, format11, &Workbook);

  ExpectRuns({"big", u"<big>a", u"a", {TRTFRun::Create(0, sized(Base, 240))}}, Format10, &Workbook);

  TVzFormat minor = Format10;
  // With a theme scheme on the base font, the cases show that a face resets the scheme to None,
  // while a size alone leaves Minor in place.
  minor.Font.Scheme = TFontScheme::Minor;
  const auto faced = [&](const char16_t* name) {
    return Changed(minor.Font, [name](TVzFont& f) {
      f.Name = name;
      f.Scheme = TFontScheme::None;
    });
  };
  const RunCase faces[] = {
      {"first name, lower case",
       u"<font face=\"Tahoma, Arial\">a",
       u"a",
       {TRTFRun::Create(0, faced(u"tahoma"))}},
      {"not trimmed", u"<font face=\" Arial\">a", u"a", {TRTFRun::Create(0, faced(u" arial"))}},
      // An empty name would be the null font: it is ignored and the tag goes on.
      {"empty face ignored",
       u"<font face=',Arial' size=3>a",
       u"a",
       {TRTFRun::Create(0, Changed(minor.Font, [](TVzFont& f) { f.Size20 = 240; }))}},
  };
  for (const RunCase& c : faces) ExpectRuns(c, minor, &Workbook);
}

TEST_F(RichStringHtml, IgnoresSizesOutsideOneTo409Points) {
  // 409 points give 8180 and are kept, while 409.5 would give 8190 and is ignored. Such a size
  // does not end the tag, as the colour after 1e30 shows.
  const RunCase points[] = {
      {"zero", u"<font point-size=0>a", u"a", {}},
      {"negative", u"<font point-size=-5>a", u"a", {}},
      {"too large", u"<font point-size=409.5>a", u"a", {}},
      {"beyond 32 bits",
       u"<font point-size=1e30 color=red>a",
       u"a",
       {TRTFRun::Create(
           0, Changed(Base,
                      [](TVzFont& f) { f.Color = TExcelColor::FromArgb(int64_t{0xFFFF0000}); }))}},
      {"largest",
       u"<font point-size=409>a",
       u"a",
       {TRTFRun::Create(0, Changed(Base, [](TVzFont& f) { f.Size20 = 8180; }))}},
  };
  for (const RunCase& c : points) ExpectRuns(c, Format10, &Workbook);

  // Twentieths of a point, as legacy text boxes give them.
  const RunCase twips[] = {
      {"in range",
       u"<font size=300>a",
       u"a",
       {TRTFRun::Create(0, Changed(Base, [](TVzFont& f) { f.Size20 = 300; }))}},
      {"below a point", u"<font size=19>a", u"a", {}},
      {"far too large", u"<font size=3000000000>a", u"a", {}},
      {"big would be one twentieth", u"<big>a", u"a", {}},
      {"unreadable ends the attributes", u"<font size=x color=red>a", u"a", {}},
  };
  // The last argument makes sizes count in twentieths: 300 is 15 points, 19 lies just under the 20
  // that make one point, and 3000000000 exceeds the largest signed 32-bit value, 2147483647.
  for (const RunCase& c : twips) ExpectRuns(c, Format10, &Workbook, true);
}

// GetAttr moves the position past what it has read and returns false when no further pair can be
// read. For a= b=c the first value is b, the equals sign after it is skipped as its end character,
// and the remaining c has no equals sign, so one pair comes out.
TEST(RichStringHtmlAttributes, ReadsAttributesOneByOne) {
  struct Attr {
    UString name;
    UString value;
  };
  struct Case {
    const char* name;
    UString text;
    std::vector<Attr> attrs;
  };
  const Case cases[] = {
      {"spaced and quoted", u" size = \"+1\" face='a b'", {{u"size", u"+1"}, {u"face", u"a b"}}},
      {"unquoted value characters", u" color=#ab_c-1.2:3+x;y", {{u"color", u"#ab_c-1.2:3+x"}}},
      {"= as the last character", u" color=", {}},
      {"no =", u" color red", {}},
      {"unclosed quote", u" face=\"Arial color=red", {}},
      {"white space after = is skipped", u" a= b=c", {{u"a", u"b"}}},
      {"empty unquoted value", u" a=;b=c", {{u"a", u""}, {u"b", u"c"}}},
  };
  for (const Case& c : cases) {
    std::vector<Attr> got;
    size_t pos = 0;
    UString name;
    UString value;
    while (pos < c.text.size() && TRichStringHtml::GetAttr(c.text, pos, name, value)) {
      got.push_back({name, value});
    }
    // A mismatch has to stop the test here, because the loop below indexes both lists with the
    // same k.
    ASSERT_EQ(got.size(), c.attrs.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(Show(got[k].name), Show(c.attrs[k].name)) << c.name;
      EXPECT_EQ(Show(got[k].value), Show(c.attrs[k].value)) << c.name;
    }
  }
}

TEST(RichStringHtmlAttributes, DeepNestingKeepsRunsAscendingInsideTheText) {
  TFakeExcelFile workbook;
  const TVzFormat format = FormatWithFont(200);
  UString html;
  // A round adds two characters, x and the decoded ampersand, so 20000 rounds give 40000. The font
  // tags stay open and pile up. A closing bold meets the next opening one at the same position,
  // where they cancel out; the last falls at 40000, where no run may start.
  for (int k = 0; k < 20000; ++k) html += u"<font size=3><b>x&amp;</b>";
  const TRichString rich = TRichString::FromHtml(html, format, &workbook);
  EXPECT_EQ(rich.Get_Length(), 40000);
  ASSERT_FALSE(rich.RTFRuns.empty());
  for (size_t k = 1; k < rich.RTFRuns.size(); ++k) {
    EXPECT_LT(rich.RTFRuns[k - 1].FirstChar, rich.RTFRuns[k].FirstChar);
  }
  EXPECT_LT(rich.RTFRuns.back().FirstChar, rich.Get_Length());
}

// The texts TRUE and empty give NoXlsxBoolean, a third result that keeps an unreadable text apart
// from a real false.
TEST(CoreSwitch, XlsxBooleanTextsAreCaseSensitive) {
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"true"), CoreSwitch::XlsxTrue);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"on"), CoreSwitch::XlsxTrue);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"1"), CoreSwitch::XlsxTrue);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"0"), CoreSwitch::XlsxFalse);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"off"), CoreSwitch::XlsxFalse);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"false"), CoreSwitch::XlsxFalse);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u"TRUE"), CoreSwitch::NoXlsxBoolean);
  EXPECT_EQ(CoreSwitch::HashToXlsxBoolean(u""), CoreSwitch::NoXlsxBoolean);
}

}  // namespace
