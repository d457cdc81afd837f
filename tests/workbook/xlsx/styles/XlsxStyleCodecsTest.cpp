// The colour, font, fill and border codecs: values written and read back unchanged, in the styles
// part and in differential formats, and the forms the format fixes for the common cases.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

namespace {

// Every document the tests write through Document uses this one namespace set, the one
// GetNamespaces returns for false.
const TOpenXmlNamespaces& Transitional() { return TOpenXmlNamespaces::GetNamespaces(false); }

// A document <r> holding one element `name` whose content `body` writes.
std::string Document(const char16_t* name, const std::function<void(TOpenXmlWriter&)>& body) {
  rtl::TMemoryStream out;
  {
    // The writer has a block of its own so that it is flushed and destroyed before the bytes are
    // copied out of the stream. The root r gets empty namespace arguments, which lets Element find
    // it as a bare tag.
    TOpenXmlWriter w(nullptr, false, Transitional());
    w.CreatePart(out, false);
    w.WriteStartDocument(u"r", u"", u"");
    w.WriteStartElement(name, false);
    body(w);
    w.WriteEndElement();
    w.WriteEndDocument();
    w.Flush();
  }
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// The written element alone, for the forms the format fixes.
std::string Element(const char16_t* name, const std::function<void(TOpenXmlWriter&)>& body) {
  const std::string doc = Document(name, body);
  // The 3 is the length of the opening root tag, so this depends on the root having no attributes.
  // Searching for the closing tag from the end keeps everything between the two, whatever the
  // element contains.
  const size_t start = doc.find("<r>") + 3;
  return doc.substr(start, doc.rfind("</r>") - start);
}

// Reads the element of a document with `read`, which must leave the reader past it.
void ReadElement(const std::string& doc, const std::function<void(TOpenXmlReader&)>& read) {
  rtl::TMemoryStream in(std::vector<uint8_t>(doc.begin(), doc.end()));
  TOpenXmlReader r(in, false);
  // The first NextTag lands on the root and the second on the element under test, which is where
  // the codecs expect the reader. A failed ASSERT returns from this helper only, so the calling
  // test carries on.
  ASSERT_TRUE(r.NextTag());
  ASSERT_TRUE(r.NextTag());
  read(r);
  // The callback must consume the element with its children and its end tag, no less and no more.
  // A codec that stops early or overruns would make whatever follows the element in a real part be
  // misread.
  EXPECT_TRUE(r.AtEndElement(u"r")) << "reader not past the element: " << doc;
}

TEST(XlsxStyleCodecs, ColoursWriteTheirFixedForms) {
  struct Case {
    TExcelColor color;
    std::string expected;
  };
  // Tint is written before theme. An RGB value with zero alpha is written opaque, so 0x00FF0000
  // gives FFFF0000, while a nonzero alpha such as 0x80 is kept. Palette index 1 becomes indexed 8,
  // an offset of 7.
  const std::vector<Case> cases = {
      {TExcelColor::FromTheme(TThemeColor::Dark2, -0.25), R"(<c tint="-0.25" theme="3" />)"},
      {TExcelColor::FromArgb(0x00FF0000), R"(<c rgb="FFFF0000" />)"},
      {TExcelColor::FromArgb(0x80123456), R"(<c rgb="80123456" />)"},
      {TExcelColor::FromIndex(1), R"(<c indexed="8" />)"},
      {TExcelColor::Automatic(), R"(<c auto="1" />)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Element(u"c", [&](TOpenXmlWriter& w) { TXlsxColorReaderWriter::WriteColor(w, c.color); }),
        c.expected);
  }
}

TEST(XlsxStyleCodecs, ColoursReadBackAndFallBackToAutomatic) {
  struct Case {
    const char* xml;
    TExcelColor expected;
  };
  // The cases fix the order in which attributes win: auto beats theme, theme beats rgb, and rgb
  // beats indexed. A value that can't be used passes the choice on, so theme 12 yields to rgb, and
  // the unparsable zz yields to indexed 10, which is palette index 3. With nothing usable, the
  // result is the automatic kind the caller passed in.
  const std::vector<Case> cases = {
      {R"(<c tint="0.5" theme="4" rgb="FF000000" />)",
       TExcelColor::FromTheme(TThemeColor::Accent1, 0.5)},
      {R"(<c theme="12" rgb="FF102030" />)", TExcelColor::FromArgb(0xFF102030)},
      {R"(<c rgb="zz" indexed="10" />)", TExcelColor::FromIndex(3)},
      {R"(<c auto="1" theme="1" />)",
       TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground)},
      {R"(<c />)", TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground)},
  };
  for (const Case& c : cases) {
    const std::string doc = std::string("<r>") + c.xml + "</r>";
    ReadElement(doc, [&](TOpenXmlReader& r) {
      EXPECT_EQ(TXlsxColorReaderWriter::GetColor(r, TAutomaticColor::DefaultForeground), c.expected)
          << c.xml;
      // GetColor reads the attributes and leaves the reader on the element, so the caller has to
      // finish the tag. Without this the closing check in ReadElement would fail.
      r.FinishTagAndIgnoreChildren();
    });
  }
}

TVzFont Font(TVzFontStyles style, TVzUnderline underline, TFontScheme scheme) {
  // The ampersand in the name makes the round trip cover XML escaping. Size is held in twentieths
  // of a point, so 210 is 10.5 points, a size that whole points could not carry.
  return TVzFont::Create(u"Quill & Sans", 210, TExcelColor::FromTheme(TThemeColor::Dark1, 0.25),
                         style, underline, 2, 238, scheme);
}

TEST(XlsxStyleCodecs, FontsReadBackInBothForms) {
  // Subscript is left out because superscript and subscript share the single vertAlign element, so
  // one font can't carry both. The second font below covers it.
  TVzFontStyles all;
  for (TVzFontStyle s : {TVzFontStyle::Bold, TVzFontStyle::Italic, TVzFontStyle::StrikeOut,
                         TVzFontStyle::Outline, TVzFontStyle::Shadow, TVzFontStyle::Condense,
                         TVzFontStyle::Extend, TVzFontStyle::Superscript})
    all = all.With(s);
  const std::vector<TVzFont> fonts = {
      Font(all, TVzUnderline::DoubleAccounting, TFontScheme::Major),
      Font(TVzFontStyles{}.With(TVzFontStyle::Subscript), TVzUnderline::Single, TFontScheme::Minor),
      Font(TVzFontStyles{}, TVzUnderline::None, TFontScheme::None),
      TVzFont::Create(),
  };
  // ReadFont is not told which form was written, so it has to recognise both without help.
  for (bool styleForm : {true, false}) {
    for (const TVzFont& font : fonts) {
      const std::string doc = Document(u"font", [&](TOpenXmlWriter& w) {
        TXlsxFontReaderWriter::WriteFont(w, font, styleForm, TVzApplyFont::Null());
      });
      // Starting from Null rather than Create means the last case, which is Create itself, is not
      // compared with an identically built target.
      TVzFont read = TVzFont::Null();
      ReadElement(doc,
                  [&](TOpenXmlReader& r) { TXlsxFontReaderWriter::ReadFont(r, read, nullptr); });
      EXPECT_EQ(read, font) << doc;
    }
  }
}

TEST(XlsxStyleCodecs, DifferentialFontsWriteWhatTheyClear) {
  const TVzFont plain = Font(TVzFontStyles{}, TVzUnderline::None, TFontScheme::None);
  const TVzFont bold =
      Font(TVzFontStyles{}.With(TVzFontStyle::Bold), TVzUnderline::None, TFontScheme::None);
  const auto write = [](const TVzFont& f, const TVzApplyFont& apply) {
    return Element(u"font",
                   [&](TOpenXmlWriter& w) { TXlsxFontReaderWriter::WriteFont(w, f, true, apply); });
  };
  // Position 0 requires bold to be the first child of font. With a Null apply only styles that are
  // on are written, so the plain font has no b element at all.
  EXPECT_EQ(write(bold, TVzApplyFont::Null()).find("<font><b />"), 0u);
  EXPECT_EQ(write(plain, TVzApplyFont::Null()).find("<b"), std::string::npos);
  TVzApplyFont clearBold;
  // A flagged property is written even when it is off, as an explicit val of 0, because leaving it
  // out would mean no change. Properties without a flag, such as name and size, are dropped.
  clearBold.Bold = true;
  EXPECT_EQ(write(plain, clearBold), R"(<font><b val="0" /></font>)");
  TVzApplyFont baseline;
  // Each flagged property gets an explicit neutral value when unset: none for underline and
  // scheme, baseline for vertAlign. The elements come out in the writer's fixed order, not in the
  // order the flags are set here.
  baseline.Superscript = baseline.Underline = baseline.Scheme = baseline.Family = true;
  EXPECT_EQ(
      write(plain, baseline),
      R"(<font><u val="none" /><vertAlign val="baseline" /><family val="2" /><scheme val="none" /></font>)");

  // Reading marks what it found.
  TVzFont read = TVzFont::Create();
  TVzApplyFont found;
  ReadElement(Document(u"font",
                       [&](TOpenXmlWriter& w) {
                         TXlsxFontReaderWriter::WriteFont(w, plain, true, clearBold);
                       }),
              [&](TOpenXmlReader& r) { TXlsxFontReaderWriter::ReadFont(r, read, &found); });
  // The flag records that a b element was present, although its value turned bold off. Size stays
  // unflagged because the document has no sz element.
  EXPECT_TRUE(found.Bold);
  EXPECT_FALSE(found.Size);
  EXPECT_FALSE(read.Style.Has(TVzFontStyle::Bold));
}

TEST(XlsxStyleCodecs, FontSizesRoundToTwips) {
  TVzFont read = TVzFont::Create();
  const std::string doc =
      R"(<r><font><b/><sz val="10.5"/><u val="bogus"/><zz><b val="0"/></zz></font></r>)";
  ReadElement(doc, [&](TOpenXmlReader& r) { TXlsxFontReaderWriter::ReadFont(r, read, nullptr); });
  EXPECT_EQ(read.Size20, 210);
  EXPECT_TRUE(read.Style.Has(TVzFontStyle::Bold));
  EXPECT_EQ(read.Underline, TVzUnderline::Single);
}

TEST(XlsxStyleCodecs, FontSizesTheTwipsFieldCannotHoldLeaveTheSizeUnset) {
  // The first size times 20 is about 4.4 trillion, far above the 32-bit range, and the second is
  // far below it. Such a size must leave both the old value and the found flag untouched.
  for (const char* size : {"222222222210.5", "-1e300"}) {
    SCOPED_TRACE(size);
    TVzFont read = TVzFont::Create();
    const int32_t before = read.Size20;
    const std::string doc = std::string(R"(<r><font><sz val=")") + size + R"("/></font></r>)";
    TVzApplyFont found;
    ReadElement(doc, [&](TOpenXmlReader& r) { TXlsxFontReaderWriter::ReadFont(r, read, &found); });
    EXPECT_EQ(read.Size20, before);
    EXPECT_FALSE(found.Size);
  }
}

TVzFillPattern Pattern(TVzPatternStyle p, TExcelColor fg, TExcelColor bg) {
  TVzFillPattern f = TVzFillPattern::Create();
  f.Pattern = p;
  f.FgColor = fg;
  f.BgColor = bg;
  return f;
}

TEST(XlsxStyleCodecs, FillsReadBack) {
  TGradientStops stops = {
      TGradientStop::Create(TExcelColor::FromArgb(0xFF112233), 0),
      TGradientStop::Create(TExcelColor::FromTheme(TThemeColor::Accent3, 0.4), 1)};
  TVzFillPattern linear = TVzFillPattern::Create();
  linear.Set_Gradient(TExcelLinearGradient::TExcelLinearGradient_Create(stops, 45));
  TVzFillPattern path = TVzFillPattern::Create();
  // The four edges all differ, so swapping any two on writing or reading would break the equality
  // below.
  path.Set_Gradient(
      TExcelRectangularGradient::TExcelRectangularGradient_Create(&stops, 0.25, 0.5, 0.75, 1));
  // The 64 - 7 undoes the offset of 7 between palette indexes and the indexed attribute, aiming at
  // indexed 64.
  const std::vector<TVzFillPattern> fills = {
      Pattern(TVzPatternStyle::Solid, TExcelColor::FromArgb(0xFFFFFF00),
              TExcelColor::FromIndex(64 - 7)),
      Pattern(TVzPatternStyle::Gray0625, TExcelColor::FromTheme(TThemeColor::Accent6, -0.5),
              TExcelColor::FromArgb(0xFF000000)),
      linear,
      path,
  };
  for (const TVzFillPattern& fill : fills) {
    const std::string doc = Document(u"fill", [&](TOpenXmlWriter& w) {
      TXlsxFillReaderWriter::SaveToXml(w, fill, false, TCondFmtApplyFill::Create(true));
    });
    TVzFillPattern read = TVzFillPattern::Create();
    ReadElement(doc,
                [&](TOpenXmlReader& r) { TXlsxFillReaderWriter::LoadFromXml(r, read, nullptr); });
    EXPECT_EQ(read, fill) << doc;
  }
}

TEST(XlsxStyleCodecs, FillsLeaveOutUnsetColours) {
  // The background is automatic, which counts as unset when the whole fill is written, so no
  // bgColor appears.
  const TVzFillPattern solid =
      Pattern(TVzPatternStyle::Solid, TExcelColor::FromArgb(0xFF00FF00), TExcelColor::Automatic());
  EXPECT_EQ(
      Element(u"fill",
              [&](TOpenXmlWriter& w) {
                TXlsxFillReaderWriter::SaveToXml(w, solid, false, TCondFmtApplyFill::Create(true));
              }),
      R"(<fill><patternFill patternType="solid"><fgColor rgb="FF00FF00" /></patternFill></fill>)");
  TCondFmtApplyFill bgOnly;
  // With only the background flagged and the third argument true, the same automatic colour is
  // written out as auto, while the pattern type and foreground are left out even though the fill
  // has both.
  bgOnly.BgColor = true;
  EXPECT_EQ(
      Element(u"fill",
              [&](TOpenXmlWriter& w) { TXlsxFillReaderWriter::SaveToXml(w, solid, true, bgOnly); }),
      R"(<fill><patternFill><bgColor auto="1" /></patternFill></fill>)");
  // A missing pattern type reads as none, and the colours take the pattern's automatic kinds.
  const std::string doc = R"(<r><fill><patternFill><fgColor auto="1"/></patternFill></fill></r>)";
  TVzFillPattern read = TVzFillPattern::Create();
  // The flags tell a missing pattern type from an explicit none: both read as None, but only a
  // present attribute sets Pattern. An automatic foreground still counts as found.
  TCondFmtApplyFill found;
  ReadElement(doc, [&](TOpenXmlReader& r) { TXlsxFillReaderWriter::LoadFromXml(r, read, &found); });
  EXPECT_EQ(read.Pattern, TVzPatternStyle::None);
  EXPECT_EQ(read.FgColor, TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground));
  EXPECT_FALSE(found.Pattern);
  EXPECT_TRUE(found.FgColor);
}

TEST(XlsxStyleCodecs, BordersReadBackAndWriteEmptySides) {
  TVzBorders borders = TVzBorders::Create();
  borders.Left =
      TVzOneBorder::Create(TVzBorderStyle::SlantDashDot, TExcelColor::FromArgb(0xFF010203));
  borders.Bottom =
      TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::FromTheme(TThemeColor::Dark1, 0));
  borders.Diagonal = TVzOneBorder::Create(TVzBorderStyle::Double, TExcelColor::FromIndex(9));
  // The directions of the diagonal are held apart from its line style and colour, so the round
  // trip has to restore both.
  borders.DiagonalStyle = TVzDiagonalBorder::DiagonalBoth;
  const std::string doc = Document(u"border", [&](TOpenXmlWriter& w) {
    TXlsxBorderReaderWriter::SaveToXml(w, borders, TVzApplyBorders::Create(), false, nullptr);
  });
  TVzBorders read = TVzBorders::Create();
  ReadElement(doc, [&](TOpenXmlReader& r) {
    TXlsxBorderReaderWriter::LoadFromXml(r, read, nullptr, nullptr);
  });
  EXPECT_EQ(read, borders) << doc;

  // Outside a differential format an unset side is still written, as an empty element, and the
  // five sides keep this order.
  EXPECT_EQ(Element(u"border",
                    [&](TOpenXmlWriter& w) {
                      TXlsxBorderReaderWriter::SaveToXml(w, TVzBorders::Create(),
                                                         TVzApplyBorders::Create(), false, nullptr);
                    }),
            "<border><left /><right /><top /><bottom /><diagonal /></border>");
}

TEST(XlsxStyleCodecs, DifferentialBordersKeepOnlyTheirSides) {
  TVzBorders borders = TVzBorders::Create();
  TVzApplyBorders apply;
  // Top is flagged but has no line, so it is written as an empty element, while the unflagged
  // sides are absent. The horizontal line comes from extra, since it is passed separately from the
  // borders.
  apply.Top = apply.Horizontal = true;
  TVzBorderExtraLines extra;
  extra.Horizontal = TVzOneBorder::Create(TVzBorderStyle::Hair, TExcelColor::FromIndex(2));
  const std::string doc = Document(u"border", [&](TOpenXmlWriter& w) {
    TXlsxBorderReaderWriter::SaveToXml(w, borders, apply, true, &extra);
  });
  EXPECT_NE(
      doc.find(
          R"(<border><top /><horizontal style="hair"><color indexed="9" /></horizontal></border>)"),
      std::string::npos)
      << doc;
  TVzBorders read = TVzBorders::Create();
  TVzApplyBorders found;
  TVzBorderExtraLines readExtra;
  ReadElement(doc, [&](TOpenXmlReader& r) {
    TXlsxBorderReaderWriter::LoadFromXml(r, read, &found, &readExtra);
  });
  // An empty top element is enough to set its flag, so clearing a side survives the round trip.
  EXPECT_TRUE(found.Top && found.Horizontal && !found.Left);
  // This has to be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(readExtra.Horizontal.has_value());
  EXPECT_EQ(*readExtra.Horizontal, *extra.Horizontal);
  EXPECT_FALSE(readExtra.Vertical.has_value());
}

TEST(XlsxStyleCodecs, BorderReaderInsistsOnABorderElement) {
  const std::string doc = Document(u"fill", [](TOpenXmlWriter&) {});
  ReadElement(doc, [](TOpenXmlReader& r) {
    TVzBorders b = TVzBorders::Create();
    EXPECT_THROW(TXlsxBorderReaderWriter::LoadFromXml(r, b, nullptr, nullptr), EVivuZedException);
    // The exception leaves the fill element unfinished, so it is consumed here to satisfy
    // ReadElement's closing check.
    r.FinishTagAndIgnoreChildren();
  });
}

TEST(XlsxStyleCodecs, NameTablesMapBothWays) {
  // The bounds are written by hand, so a new pattern style is only covered once they are extended.
  for (int i = 1; i <= 19; ++i) {
    const auto p = static_cast<TVzPatternStyle>(i);
    EXPECT_EQ(TXlsxFillReaderWriter::GetPattern(TXlsxFillReaderWriter::GetStyleString(p)), p);
  }
  // Gradient has no pattern name of its own and shares none, so it can't map back and is checked
  // one way only.
  EXPECT_EQ(TXlsxFillReaderWriter::GetStyleString(TVzPatternStyle::Gradient), u"none");
  for (int i = 0; i <= 13; ++i) {
    const auto s = static_cast<TVzBorderStyle>(i);
    EXPECT_EQ(TXlsxBorderReaderWriter::GetBorderStyle(TXlsxBorderReaderWriter::GetBorderString(s)),
              s);
  }
  // An unknown style name gives None instead of throwing, unlike a wrong element name.
  EXPECT_EQ(TXlsxBorderReaderWriter::GetBorderStyle(u"wavy"), TVzBorderStyle::None);
}

}  // namespace
