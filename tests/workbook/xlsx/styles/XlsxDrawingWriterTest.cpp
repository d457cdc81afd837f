// The theme part: the default theme written and read back element by element against the theme
// model's own values, a changed theme showing its changes, the relationship numbering, the errors,
// and the written XML checked by an independent parser when one is installed.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/DefaultTheme.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"

namespace {

const TOpenXmlNamespaces& Transitional() { return TOpenXmlNamespaces::GetNamespaces(false); }

std::string Narrow(const UString& s) { return std::string(s.begin(), s.end()); }

// A package holding the theme part (and the theme manager when `isThemePackage`).
std::vector<uint8_t> WritePackage(const TTheme& theme, int32_t sheetCount = 1,
                                  bool isThemePackage = false, const TThemeKeptXml& kept = {}) {
  rtl::TMemoryStream out;
  {
    TOpenXmlWriter w(&out, false, Transitional());
    TXlsxDrawingWriter drawing(w, sheetCount);
    if (isThemePackage) {
      drawing.InitImages();
      drawing.WriteThemeManager();
    }
    drawing.WriteTheme(theme, kept, isThemePackage);
    w.Close();
  }
  return out.Bytes();
}

std::string PartText(const std::vector<uint8_t>& package, const char16_t* name) {
  rtl::TMemoryStream in(package);
  TZippyReader zip;
  zip.Open(in);
  std::unique_ptr<rtl::TStream> part = zip.GetFile(name);
  std::string text(static_cast<size_t>(part->Size()), '\0');
  part->Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  return text;
}

// A parsed element: local name, prefix, attributes and child elements (text is not needed).
struct TNode {
  std::string Name;
  std::string Prefix;
  std::map<std::string, std::string> Atts;
  std::vector<TNode> Kids;

  const TNode& Kid(const std::string& name) const {
    for (const TNode& k : Kids)
      if (k.Name == name) return k;
    ADD_FAILURE() << Name << " has no " << name;
    static const TNode none;
    return none;
  }
  bool Has(const std::string& name) const {
    for (const TNode& k : Kids)
      if (k.Name == name) return true;
    return false;
  }
  std::string Att(const std::string& name) const {
    auto it = Atts.find(name);
    return it == Atts.end() ? "<none>" : it->second;
  }
  std::vector<std::string> KidNames() const {
    std::vector<std::string> names;
    for (const TNode& k : Kids) names.push_back(k.Name);
    return names;
  }
};

TNode Parse(const std::string& text) {
  rtl::TMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
  TXmlReader r(in, u"theme1.xml");
  TNode root;
  std::vector<TNode*> stack;
  while (r.Read()) {
    if (r.IsEndElement()) {
      stack.pop_back();
      continue;
    }
    TNode node;
    node.Name = Narrow(r.LocalName());
    node.Prefix = Narrow(r.Prefix());
    for (const TXmlAtt& a : r.GetAttributes())
      if (a.Prefix.empty()) node.Atts[Narrow(a.LocalName)] = Narrow(a.Value);
    TNode* placed;
    if (stack.empty()) {
      root = std::move(node);
      placed = &root;
    } else {
      stack.back()->Kids.push_back(std::move(node));
      placed = &stack.back()->Kids.back();
    }
    if (!r.IsEmptyElement()) stack.push_back(placed);
  }
  return root;
}

std::string Percent(double v) { return std::to_string(std::llround(v * 100000)); }
std::string Hex6(TUIColor c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.Get_R(), c.Get_G(), c.Get_B());
  return buf;
}

// The colour element a model colour stands for, with its transforms (kinds the themes here use).
void ExpectColor(const TNode& holder, const TDrawingColor& color, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(holder.Kids.size(), 1u);
  const TNode& c = holder.Kids[0];
  switch (color.ColorType) {
    case TDrawingColorType::RGB:
      EXPECT_EQ(c.Name, "srgbClr");
      EXPECT_EQ(c.Att("val"), Hex6(color.RGB));
      break;
    case TDrawingColorType::System:
      EXPECT_EQ(c.Name, "sysClr");
      EXPECT_EQ(c.Att("val"), color.System == system_color::kWindow ? "window" : "windowText");
      EXPECT_EQ(c.Att("lastClr"), Hex6(TDrawingColor::GetSystemColor(color.System)));
      break;
    case TDrawingColorType::Theme:
      EXPECT_EQ(c.Name, "schemeClr");
      EXPECT_EQ(c.Att("val"), color.IsPlaceholder() ? "phClr" : "accent1");
      break;
    default:
      FAIL() << "colour kind not used by these tests";
  }
  ASSERT_EQ(c.Kids.size(), color.Transforms.size());
  static const std::map<TColorTransformType, std::string> names = {
      {TColorTransformType::tint, "tint"},
      {TColorTransformType::shade, "shade"},
      {TColorTransformType::satMod, "satMod"},
      {TColorTransformType::lumMod, "lumMod"},
      {TColorTransformType::alpha, "alpha"}};
  for (size_t i = 0; i < c.Kids.size(); ++i) {
    EXPECT_EQ(c.Kids[i].Name, names.at(color.Transforms[i].TransformType));
    EXPECT_EQ(c.Kids[i].Att("val"), Percent(color.Transforms[i].Value));
  }
}

void ExpectFill(const TNode& fill, const IFillStyle& model, const std::string& where) {
  SCOPED_TRACE(where);
  switch (model->Get_FillStyleType()) {
    case TFillStyleType::NoFill:
      EXPECT_EQ(fill.Name, "noFill");
      break;
    case TFillStyleType::Solid:
      ASSERT_EQ(fill.Name, "solidFill");
      ExpectColor(fill, dynamic_cast<const TSolidFill&>(*model).Get_Color(), where);
      break;
    case TFillStyleType::Gradient: {
      ASSERT_EQ(fill.Name, "gradFill");
      const auto& g = dynamic_cast<const TGradientFill&>(*model);
      EXPECT_EQ(fill.Att("rotWithShape"), g.Get_RotateWithShape() ? "1" : "0");
      const TNode& gs = fill.Kid("gsLst");
      ASSERT_EQ(gs.Kids.size(), g.Get_GradientStops().size());
      for (size_t i = 0; i < gs.Kids.size(); ++i) {
        EXPECT_EQ(gs.Kids[i].Att("pos"), Percent(g.Get_GradientStops()[i].Position));
        ExpectColor(gs.Kids[i], g.Get_GradientStops()[i].Color, where + " stop");
      }
      if (const auto* lin = dynamic_cast<const TDrawingLinearGradient*>(g.Get_GradientDef())) {
        const TNode& l = fill.Kid("lin");
        EXPECT_EQ(l.Att("ang"), std::to_string(std::llround(lin->Get_Angle() * 60000)));
        EXPECT_EQ(l.Att("scaled"), lin->Get_Scaled() ? "1" : "0");
      } else {
        const auto& path = dynamic_cast<const TDrawingPathGradient&>(*g.Get_GradientDef());
        const TNode& p = fill.Kid("path");
        EXPECT_EQ(p.Att("path"), "circle");
        const TDrawingRelativeRect r = *path.Get_FillToRect();
        const TNode& rect = p.Kid("fillToRect");
        EXPECT_EQ(rect.Att("l"), Percent(r.Left));
        EXPECT_EQ(rect.Att("t"), Percent(r.Top));
        EXPECT_EQ(rect.Att("r"), Percent(r.Right));
        EXPECT_EQ(rect.Att("b"), Percent(r.Bottom));
      }
      break;
    }
    default:
      FAIL() << "fill kind not used by these tests";
  }
}

void ExpectFont(const TNode& font, const UString& latin,
                const std::vector<TFontScriptDef>& scripts) {
  SCOPED_TRACE(font.Name);
  ASSERT_GE(font.Kids.size(), 3u);
  EXPECT_EQ(font.Kids[0].Name, "latin");
  EXPECT_EQ(font.Kids[0].Att("typeface"), Narrow(latin));
  EXPECT_EQ(font.Kids[1].Name, "ea");
  EXPECT_EQ(font.Kids[1].Att("typeface"), "");  // written although empty
  EXPECT_EQ(font.Kids[2].Name, "cs");
  EXPECT_EQ(font.Kids[2].Att("typeface"), "");
  ASSERT_EQ(font.Kids.size(), 3 + scripts.size());
  for (size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(font.Kids[3 + i].Name, "font");
    EXPECT_EQ(font.Kids[3 + i].Att("script"), Narrow(scripts[i].Script));
    EXPECT_EQ(font.Kids[3 + i].Att("typeface"), Narrow(scripts[i].Typeface));
  }
}

TNode ThemeOf(const TTheme& theme) {
  return Parse(PartText(WritePackage(theme), u"xl/theme/theme1.xml"));
}

TEST(XlsxDrawingWriter, DefaultThemeCarriesTheModelsValues) {
  const ITheme theme = TTheme_Create();
  const TNode root = ThemeOf(*theme);
  EXPECT_EQ(root.Name, "theme");
  EXPECT_EQ(root.Prefix, "a");
  EXPECT_EQ(root.Att("name"), "Office Theme");
  const TNode& elements = root.Kid("themeElements");
  EXPECT_EQ(elements.KidNames(),
            (std::vector<std::string>{"clrScheme", "fontScheme", "fmtScheme"}));

  const TNode& colors = elements.Kid("clrScheme");
  EXPECT_EQ(colors.Att("name"), "Office");
  const std::vector<std::pair<std::string, int32_t>> slots = {
      {"dk1", 1},     {"lt1", 0},     {"dk2", 3},     {"lt2", 2},
      {"accent1", 4}, {"accent2", 5}, {"accent3", 6}, {"accent4", 7},
      {"accent5", 8}, {"accent6", 9}, {"hlink", 10},  {"folHlink", 11}};
  ASSERT_EQ(colors.Kids.size(), slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(colors.Kids[i].Name, slots[i].first);
    EXPECT_EQ(colors.Kids[i].Prefix, "a");
    ExpectColor(colors.Kids[i], TDefaultTheme::SchemeColor(slots[i].second), slots[i].first);
  }

  const TNode& fonts = elements.Kid("fontScheme");
  EXPECT_EQ(fonts.Att("name"), "Office");
  EXPECT_EQ(fonts.KidNames(), (std::vector<std::string>{"majorFont", "minorFont"}));
  ExpectFont(fonts.Kid("majorFont"), TDefaultTheme::kMajorLatin, TDefaultTheme::MajorScripts());
  ExpectFont(fonts.Kid("minorFont"), TDefaultTheme::kMinorLatin, TDefaultTheme::MinorScripts());

  const TNode& format = elements.Kid("fmtScheme");
  EXPECT_EQ(format.Att("name"), "Office");
  EXPECT_EQ(format.KidNames(), (std::vector<std::string>{"fillStyleLst", "lnStyleLst",
                                                         "effectStyleLst", "bgFillStyleLst"}));
  const TNode& fills = format.Kid("fillStyleLst");
  const TNode& backgrounds = format.Kid("bgFillStyleLst");
  const TNode& lines = format.Kid("lnStyleLst");
  ASSERT_EQ(fills.Kids.size(), 3u);
  ASSERT_EQ(backgrounds.Kids.size(), 3u);
  ASSERT_EQ(lines.Kids.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    const std::string at = " " + std::to_string(i);
    ExpectFill(fills.Kids[static_cast<size_t>(i)], TDefaultTheme::FillStyle(i), "fill" + at);
    ExpectFill(backgrounds.Kids[static_cast<size_t>(i)], TDefaultTheme::BkFillStyle(i),
               "background" + at);
    const ILineStyle model = TDefaultTheme::LineStyle(i);
    const TNode& ln = lines.Kids[static_cast<size_t>(i)];
    SCOPED_TRACE("line" + at);
    EXPECT_EQ(ln.Name, "ln");
    EXPECT_EQ(ln.Att("w"), std::to_string(*model->Get_Width()));
    EXPECT_EQ(ln.Att("cap"), "flat");
    EXPECT_EQ(ln.Att("cmpd"), "sng");
    EXPECT_EQ(ln.Att("algn"), "ctr");
    EXPECT_EQ(ln.KidNames(), (std::vector<std::string>{"solidFill", "prstDash"}));
    ExpectFill(ln.Kid("solidFill"), model->Get_Fill(), "line fill" + at);
    EXPECT_EQ(ln.Kid("prstDash").Att("val"), "solid");
  }

  const TNode& effects = format.Kid("effectStyleLst");
  ASSERT_EQ(effects.Kids.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("effect " + std::to_string(i));
    const TDefaultOuterShadow s = TDefaultTheme::EffectShadow(i);
    const TNode& style = effects.Kids[static_cast<size_t>(i)];
    const TNode& shadow = style.Kid("effectLst").Kid("outerShdw");
    EXPECT_EQ(shadow.Att("blurRad"), std::to_string(s.BlurRadius));
    EXPECT_EQ(shadow.Att("dist"), std::to_string(s.Distance));
    EXPECT_EQ(shadow.Att("dir"), std::to_string(s.Direction));
    EXPECT_EQ(shadow.Att("rotWithShape"), s.RotateWithShape ? "1" : "0");
    EXPECT_EQ(shadow.Kid("srgbClr").Att("val"), "000000");
    EXPECT_EQ(shadow.Kid("srgbClr").Kid("alpha").Att("val"), Percent(s.Alpha));
    EXPECT_EQ(style.Has("scene3d"), i == 2);
    EXPECT_EQ(style.Has("sp3d"), i == 2);
  }
  const TNode& scene = effects.Kids[2].Kid("scene3d");
  EXPECT_EQ(scene.Kid("camera").Att("prst"), "orthographicFront");
  EXPECT_EQ(scene.Kid("lightRig").Att("rig"), "threePt");
  EXPECT_EQ(scene.Kid("lightRig").Kid("rot").Att("rev"), "1200000");
  EXPECT_EQ(effects.Kids[2].Kid("sp3d").Kid("bevelT").Att("w"), "63500");
}

// The fixed effect list keeps the layout of the format's own files: tab indentation from three
// levels, CR LF line ends and a blank before "/>".
TEST(XlsxDrawingWriter, DefaultEffectStylesKeepTheirLayout) {
  const std::string text = PartText(WritePackage(*TTheme_Create()), u"xl/theme/theme1.xml");
  EXPECT_NE(text.find("\t\t\t<a:effectStyleLst>\r\n\t\t\t\t<a:effectStyle>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\t\t\t\t\t\t\t\t<a:alpha val=\"38000\" />\r\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t</a:effectStyleLst>\r\n"), std::string::npos);
}

TEST(XlsxDrawingWriter, ChangedThemeShowsItsChanges) {
  const ITheme theme = TTheme_Create();
  theme->Set_Name(u"");
  const TThemeElements& elements = *theme->Get_Elements();
  TThemeColorScheme& colors = *elements.Get_ColorScheme();
  colors.Set_Name(u"");
  TDrawingColor accent = TDrawingColor::FromRgb(0x12, 0x34, 0xAB);
  accent.Transforms = {TColorTransform::Create(TColorTransformType::lumMod, 0.75)};
  colors.Set_Item(TThemeColor::Accent1, accent);
  // A preset colour of value 0 has nothing to write, so its slot element vanishes too.
  TDrawingColor nothing;
  nothing.ColorType = TDrawingColorType::Preset;
  colors.Get_Colors()[static_cast<size_t>(TThemeColor::Hyperlink)] = nothing;
  TThemeFont& major = *elements.Get_FontScheme()->Get_MajorFont();
  major.AddFont(u"Zzzz", u"Quill & Sans");
  major.EastAsian.PitchFamily = 34;
  major.EastAsian.Panose = u"020B0604";
  TThemeFormatScheme& format = *elements.Get_FormatScheme();
  format.Get_FillStyleList().Add(TSolidFill::TSolidFill_Create(TDrawingColor::FromRgb(255, 0, 0)));
  for (int i = 0; i < 5; ++i)
    format.Get_LineStyleList().Add(
        TLineStyle::TLineStyle_Create(TNoFill::TNoFill_Create(), 100 + i));
  format.Get_EffectStyleList().Xml = u"<a:effectStyleLst><a:effectStyle/></a:effectStyleLst>";

  const TNode root = ThemeOf(*theme);
  EXPECT_EQ(root.Att("name"), "<none>");
  const TNode& clr = root.Kid("themeElements").Kid("clrScheme");
  EXPECT_EQ(clr.Att("name"), "<none>");
  ExpectColor(clr.Kid("accent1"), accent, "accent1");
  EXPECT_FALSE(clr.Has("hlink"));
  EXPECT_EQ(clr.Kids.size(), 11u);

  const TNode& majorNode = root.Kid("themeElements").Kid("fontScheme").Kid("majorFont");
  EXPECT_EQ(majorNode.Kids.back().Att("script"), "Zzzz");
  EXPECT_EQ(majorNode.Kids.back().Att("typeface"), "Quill & Sans");
  EXPECT_EQ(majorNode.Kid("ea").Att("pitchFamily"), "34");
  EXPECT_EQ(majorNode.Kid("ea").Att("panose"), "020B0604");
  EXPECT_EQ(majorNode.Kid("latin").Att("pitchFamily"), "<none>");

  const TNode& fmt = root.Kid("themeElements").Kid("fmtScheme");
  const TNode& fills = fmt.Kid("fillStyleLst");
  ASSERT_EQ(fills.Kids.size(), 3u);
  ExpectFill(fills.Kids[0], format.Get_FillStyleList().Get_Item(0), "own fill");
  ExpectFill(fills.Kids[1], TDefaultTheme::FillStyle(1), "default fill 1");
  ExpectFill(fills.Kids[2], TDefaultTheme::FillStyle(2), "default fill 2");
  const TNode& lines = fmt.Kid("lnStyleLst");
  ASSERT_EQ(lines.Kids.size(), 5u);
  EXPECT_EQ(lines.Kids[4].Att("w"), "104");
  EXPECT_EQ(lines.Kids[4].KidNames(), std::vector<std::string>{"noFill"});
  ASSERT_EQ(fmt.Kid("effectStyleLst").Kids.size(), 1u);
}

TEST(XlsxDrawingWriter, ColourKindsAndTransformsTakeTheirUnits) {
  const ITheme theme = TTheme_Create();
  TThemeColorScheme& colors = *theme->Get_Elements()->Get_ColorScheme();
  THSLColor hsl;
  hsl.Hue = 90;
  hsl.Sat = 0.5;
  hsl.Lum = 0.25;
  TDrawingColor c = TDrawingColor::FromHSL(hsl);
  c.Transforms = {TColorTransform::Create(TColorTransformType::hue, 90),
                  TColorTransform::Create(TColorTransformType::tint, 0.5),
                  TColorTransform::Create(TColorTransformType::comp, 1),
                  TColorTransform::Create(TColorTransformType::invGamma, 1)};
  colors.Get_Colors()[static_cast<size_t>(TThemeColor::Accent2)] = c;
  colors.Get_Colors()[static_cast<size_t>(TThemeColor::Accent3)] = TDrawingColor::FromPreset(140);
  TScRGBColor sc;
  sc.ScR = 1;
  sc.ScG = 0.5;
  colors.Get_Colors()[static_cast<size_t>(TThemeColor::Accent4)] = TDrawingColor::FromScRgb(sc);

  const TNode root = ThemeOf(*theme);
  const TNode& clr = root.Kid("themeElements").Kid("clrScheme");
  const TNode& h = clr.Kid("accent2").Kid("hslClr");
  EXPECT_EQ(h.Att("hue"), "5400000");
  EXPECT_EQ(h.Att("sat"), "50000");
  EXPECT_EQ(h.Att("lum"), "25000");
  ASSERT_EQ(h.KidNames(), (std::vector<std::string>{"hue", "tint", "comp", "invGamma"}));
  EXPECT_EQ(h.Kids[0].Att("val"), "5400000");
  EXPECT_EQ(h.Kids[1].Att("val"), "50000");
  EXPECT_EQ(h.Kids[2].Att("val"), "<none>");
  EXPECT_EQ(clr.Kid("accent3").Kid("prstClr").Att("val"), "yellowGreen");
  const TNode& s = clr.Kid("accent4").Kid("scrgbClr");
  EXPECT_EQ(s.Att("r"), "100000");
  EXPECT_EQ(s.Att("g"), "50000");
  EXPECT_EQ(s.Att("b"), "0");
}

// The theme is related with number sheet count + 3: from the workbook part in a workbook package,
// from the theme manager in a theme package, which is itself the package's document.
TEST(XlsxDrawingWriter, RelatesTheThemeBySheetCount) {
  const ITheme theme = TTheme_Create();
  struct Case {
    int32_t sheets;
    bool package;
    const char16_t* relsPart;
    std::string id;
  };
  for (const Case& c : {Case{1, false, u"xl/_rels/workbook.xml.rels", "flId4"},
                        Case{3, false, u"xl/_rels/workbook.xml.rels", "flId6"},
                        Case{2, true, u"xl/theme/theme/_rels/themeManager.xml.rels", "flId5"}}) {
    SCOPED_TRACE(c.id);
    const std::vector<uint8_t> pkg = WritePackage(*theme, c.sheets, c.package);
    const TNode rels = Parse(PartText(pkg, c.relsPart));
    ASSERT_EQ(rels.Kids.size(), 1u);
    EXPECT_EQ(rels.Kids[0].Att("Id"), c.id);
    EXPECT_EQ(rels.Kids[0].Att("Type"), Narrow(Transitional().ThemeRel));
    EXPECT_EQ(rels.Kids[0].Att("Target"), c.package ? "../theme1.xml" : "theme/theme1.xml");
    if (c.package) {
      const TNode root = Parse(PartText(pkg, u"_rels/.rels"));
      ASSERT_EQ(root.Kids.size(), 1u);
      EXPECT_EQ(root.Kids[0].Att("Id"), "flId1");
      EXPECT_EQ(root.Kids[0].Att("Target"), "xl/theme/theme/themeManager.xml");
      const TNode manager = Parse(PartText(pkg, u"xl/theme/theme/themeManager.xml"));
      EXPECT_EQ(manager.Name, "themeManager");
      EXPECT_TRUE(manager.Kids.empty());
    }
  }
}

TEST(XlsxDrawingWriter, KeptXmlReturnsToItsPlace) {
  std::unique_ptr<TFutureStorage> kept;
  TFutureStorage::Add(kept, TRecordPtr<TFutureStorageRecord>(new TFutureStorageRecord(
                                u"<a:extLst><a:ext uri=\"{X}\"/></a:extLst>")));
  TThemeKeptXml where;
  where.MinorFont = kept.get();
  const TNode root =
      Parse(PartText(WritePackage(*TTheme_Create(), 1, false, where), u"xl/theme/theme1.xml"));
  const TNode& fonts = root.Kid("themeElements").Kid("fontScheme");
  EXPECT_FALSE(fonts.Kid("majorFont").Has("extLst"));
  EXPECT_EQ(fonts.Kid("minorFont").Kids.back().Name, "extLst");
}

TEST(XlsxDrawingWriter, BadModelValuesRaiseAndRestoreThePrefix) {
  rtl::TMemoryStream out;
  TOpenXmlWriter w(&out, false, Transitional());
  {
    const ITheme theme = TTheme_Create();
    TDrawingColor bad = TDrawingColor::FromRgb(1, 2, 3);
    bad.Transforms = {TColorTransform{static_cast<TColorTransformType>(99), 0}};
    theme->Get_Elements()->Get_ColorScheme()->Get_Colors()[4] = bad;
    TXlsxDrawingWriter drawing(w, 1);
    try {
      drawing.WriteTheme(*theme, {}, false);
      FAIL() << "unknown transform accepted";
    } catch (const EVivuZedCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 0);
    }
    EXPECT_EQ(w.DefaultPrefix(), u"");
  }
  {
    rtl::TMemoryStream out2;
    TOpenXmlWriter w2(&out2, false, Transitional());
    const ITheme theme = TTheme_Create();
    theme->Get_Elements()->Get_ColorScheme()->Get_Colors()[4].ColorType =
        static_cast<TDrawingColorType>(9);
    TXlsxDrawingWriter drawing(w2, 1);
    EXPECT_THROW(drawing.WriteTheme(*theme, {}, false), EVivuZedXlsAdapterException);
  }
  {
    rtl::TMemoryStream out3;
    TOpenXmlWriter w3(&out3, false, Transitional());
    TXlsxDrawingWriter drawing(w3, INT_MAX);
    EXPECT_THROW(drawing.WriteTheme(*TTheme_Create(), {}, false), EIntOverflow);
  }
}

// Pattern and picture fills: names and colours of a pattern, a stored picture related once
// however often it is used, a picture outside the store added to the package under the next free
// number, tile and stretch modes with their rectangles.
TEST(XlsxDrawingWriter, PatternAndPictureFillsWriteTheirParts) {
  const ITheme theme = TTheme_Create();
  TFillStyleList& fills = theme->Get_Elements()->Get_FormatScheme()->Get_FillStyleList();
  fills.Add(TPatternFill::TPatternFill_Create(33, TDrawingColor::FromRgb(0x1F, 0x49, 0x7D),
                                              TDrawingColor::FromTheme(TThemeColor::Accent2)));
  TBlip stored;
  stored.StorePosition = 3;
  stored.ContentType = u"image/png";
  stored.Compression = TBlipCompression::Print;
  TBlipTransform change;
  change.ColorChange = TBlipTransform::TColorChange{false, TDrawingColor::FromRgb(255, 255, 255),
                                                    TDrawingColor::FromRgb(0, 0, 0)};
  stored.Transforms = {change, TBlipTransform{std::nullopt, u"<a:grayscl/>"}};
  TBlipTile tile;
  tile.OffsetX = 12700;
  tile.ScaleX = 0.5;
  tile.Align = TDrawingAlignment::Center;
  fills.Add(TBlipFill::TBlipFill_Create(96, true, stored, TDrawingRelativeRect{0.1, 0, 0, 0},
                                        std::variant<TBlipStretch, TBlipTile>(tile)));
  fills.Add(TBlipFill::TBlipFill_Create(0, false, stored, std::nullopt,
                                        std::variant<TBlipStretch, TBlipTile>(TBlipStretch{})));
  TBlip loose;
  loose.ContentType = u"image/jpeg";
  loose.Data = {0xFF, 0xD8, 0xFF, 0xD9};
  fills.Add(TBlipFill::TBlipFill_Create(
      0, false, loose, std::nullopt,
      std::variant<TBlipStretch, TBlipTile>(TBlipStretch{TDrawingRelativeRect{0, 0.25, 0, 0}})));

  rtl::TMemoryStream out;
  {
    TOpenXmlWriter w(&out, true, Transitional());
    TXlsxDrawingWriter drawing(w, 1, 7);  // seven pictures in the store: the loose one is 8
    drawing.WriteTheme(*theme, {}, false);
    w.Close();
  }
  const std::vector<uint8_t> package = out.Bytes();
  const TNode list = Parse(PartText(package, u"xl/theme/theme1.xml"))
                         .Kid("themeElements")
                         .Kid("fmtScheme")
                         .Kid("fillStyleLst");
  ASSERT_EQ(list.Kids.size(), 4u);

  const TNode& pattern = list.Kids[0];
  EXPECT_EQ(pattern.Name, "pattFill");
  EXPECT_EQ(pattern.Att("prst"), "diagCross");
  EXPECT_EQ(pattern.Kid("fgClr").Kid("srgbClr").Att("val"), "1F497D");
  EXPECT_EQ(pattern.Kid("bgClr").Kid("schemeClr").Att("val"), "accent2");

  const TNode& tiled = list.Kids[1];
  EXPECT_EQ(tiled.Name, "blipFill");
  EXPECT_EQ(tiled.Att("dpi"), "96");
  EXPECT_EQ(tiled.Att("rotWithShape"), "1");
  EXPECT_EQ(tiled.KidNames(), (std::vector<std::string>{"blip", "srcRect", "tile"}));
  const TNode& blip = tiled.Kid("blip");
  EXPECT_EQ(blip.Att("cstate"), "print");
  EXPECT_EQ(blip.KidNames(), (std::vector<std::string>{"clrChange", "grayscl"}));
  EXPECT_EQ(blip.Kid("clrChange").Att("useA"), "0");
  EXPECT_EQ(blip.Kid("clrChange").Kid("clrTo").Kid("srgbClr").Att("val"), "000000");
  EXPECT_EQ(tiled.Kid("srcRect").Atts, (std::map<std::string, std::string>{{"l", "10000"}}));
  const TNode& t = tiled.Kid("tile");
  EXPECT_EQ(t.Atts, (std::map<std::string, std::string>{{"tx", "12700"},
                                                        {"ty", "0"},
                                                        {"sx", "50000"},
                                                        {"sy", "100000"},
                                                        {"flip", "none"},
                                                        {"algn", "ctr"}}));

  const TNode& stretched = list.Kids[2];
  EXPECT_FALSE(stretched.Atts.count("dpi"));
  EXPECT_EQ(stretched.Att("rotWithShape"), "0");
  EXPECT_FALSE(list.Kids[3].Kid("blip").Atts.count("cstate"));
  EXPECT_TRUE(stretched.Kid("stretch").Kid("fillRect").Atts.empty());
  EXPECT_EQ(list.Kids[3].Kid("stretch").Kid("fillRect").Att("t"), "25000");

  // The stored picture is related once though two fills show it; the loose one gets number 8,
  // and its bytes become a media part beside the theme folder.
  const std::string text = PartText(package, u"xl/theme/theme1.xml");
  EXPECT_NE(text.find("r:embed=\"rId3\""), std::string::npos);
  EXPECT_NE(text.find("r:embed=\"rId8\""), std::string::npos);
  const std::string rels = PartText(package, u"xl/theme/_rels/theme1.xml.rels");
  EXPECT_NE(rels.find("Target=\"../media/image3.png\""), std::string::npos) << rels;
  EXPECT_NE(rels.find("Target=\"../media/image8.jpeg\""), std::string::npos) << rels;
  EXPECT_EQ(rels.find("image3.png"), rels.rfind("image3.png")) << rels;
  EXPECT_EQ(PartText(package, u"xl/media/image8.jpeg"), std::string("\xFF\xD8\xFF\xD9"));
}

TEST(XlsxDrawingWriter, MediaNamesFollowTheContentType) {
  const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
      {u"image/png", u"image5.png"},   {u"image/jpeg", u"image5.jpeg"},
      {u"image/x-emf", u"image5.emf"}, {u"image/pict", u"image5.pic"},
      {u"image/PNG", u"image5"},       {u"", u"image5"}};
  for (const auto& [type, name] : cases)
    EXPECT_EQ(TXlsxDrawingWriter::GetMediaFileName(5, type), name) << Narrow(type);
}

// An independent parser reads the whole part, escaping included.
TEST(XlsxDrawingWriter, WrittenPartIsWellFormedXml) {
  const std::string python = testing_paths::PythonWith("xml.etree.ElementTree");
  if (python.empty()) GTEST_SKIP() << "python3 with xml.etree is not installed";
  const ITheme theme = TTheme_Create();
  theme->Set_Name(u"<Q&A \"theme\">");
  theme->Get_Elements()->Get_FontScheme()->Get_MinorFont()->AddFont(u"Xy&z", u"A<B>");
  const std::string text = PartText(WritePackage(*theme), u"xl/theme/theme1.xml");
  const auto path = testing_paths::UniqueTempPath("themexml", ".xml");
  std::ofstream(path, std::ios::binary) << text;
  const std::string cmd = python +
                          " -c \"import sys,xml.etree.ElementTree as E; "
                          "r=E.parse(sys.argv[1]).getroot(); "
                          "assert r.get('name')=='<Q&A \\\"theme\\\">', r.get('name')\" '" +
                          path.string() + "'";
  const int rc = std::system(cmd.c_str());
  std::filesystem::remove(path);
  EXPECT_EQ(rc, 0) << text.substr(0, 300);
}

}  // namespace
