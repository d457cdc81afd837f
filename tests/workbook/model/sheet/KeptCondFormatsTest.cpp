// The rules of a package's kept conditional formats as the evaluator of what they show takes
// them: a rule holding its format inside itself gives that format's font colour and fill (a
// border's colours count for neither, and none of them is a colour scale's colour); a fill of a
// gradient shows no one colour, so the rule's format is unknown; a rule by a period of dates
// reads its period, and one naming no period known reads as a rule not known.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "workbook/model/sheet/KeptCondFormats.h"

namespace {

std::string KeptColorText(const TExcelColor& color) {
  if (color.Get_IsAutomatic()) return "auto";
  char rgb[8];
  std::snprintf(rgb, sizeof rgb, "%06X", static_cast<unsigned>(color.Get_RGB() & 0xFFFFFF));
  return rgb;
}

// The one rule of `rule` (a cfRule element of the extension list's form) as read: "kind ..." for
// rules by periods or not known, else what its own format sets ("no format" when it holds none,
// "unknown" when it does not read), and how many colours the rule itself has.
std::string KeptRuleRead(const std::string& rule) {
  TKeptRule kept;
  kept.What = u"conditional formats";
  kept.Cells = {TXlsCellRange::Create(0, 0, 4, 0)};
  kept.Xml =
      R"(<x14:conditionalFormatting xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">)" +
      rule + "<xm:sqref>A1:A5</xm:sqref></x14:conditionalFormatting>";
  std::string own = "no format";
  const TCondShownFormat format = TKeptCondFormats::Read(
      kept, [](int32_t, TCondShownRule&) { ADD_FAILURE() << "no rule names a format by number"; },
      [](const TCondFormatColor&) { return TFilterColor::FromRgb(0); },
      [&](const TDXFRecord& dxf, TCondShownRule&) {
        own = "font " + (dxf.Font && dxf.FontApply.Color ? KeptColorText(dxf.Font->Color) : "-");
        own += " pattern ";
        own += !dxf.Fill || !dxf.FillApply.Pattern          ? "-"
               : dxf.Fill->Pattern == TVzPatternStyle::None ? "none"
                                                            : "solid";
        own +=
            " bg " + (dxf.Fill && dxf.FillApply.BgColor ? KeptColorText(dxf.Fill->BgColor) : "-");
        own +=
            " fg " + (dxf.Fill && dxf.FillApply.FgColor ? KeptColorText(dxf.Fill->FgColor) : "-");
      });
  if (format.Rules.size() != 1) return "rules: " + std::to_string(format.Rules.size());
  const TCondShownRule& read = format.Rules[0];
  using K = TCondShownRule::TKind;
  if (read.Kind == K::TimePeriod) return "kind period " + std::to_string(read.Period);
  if (read.Kind == K::Unknown) return "kind not known";
  if (read.FormatUnknown) own = "unknown";
  return own + " | colours " + std::to_string(read.Colors.size());
}

TEST(KeptCondFormats, RulesReadTheirOwnFormatsAndPeriods) {
  const auto expression = [](const std::string& dxf) {
    return R"(<x14:cfRule type="expression" priority="1" id="{6A0E1F39-0000-4000-8000-000000000001}"><xm:f>A1&gt;0</xm:f>)" +
           dxf + "</x14:cfRule>";
  };
  const struct {
    const char* what;
    std::string rule;
    std::string read;
  } cases[] = {
      {"a font colour and a fill's background, beside a border's colour",
       expression(R"(<x14:dxf><font><b/><color rgb="FF00FF00"/></font><fill><patternFill>)"
                  R"(<bgColor rgb="FF0000FF"/></patternFill></fill><border><left style="thin">)"
                  R"(<color rgb="FFFF0000"/></left></border></x14:dxf>)"),
       "font 00FF00 pattern - bg 0000FF fg - | colours 0"},
      {"a solid pattern's foreground",
       expression(R"(<x14:dxf><fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/>)"
                  R"(</patternFill></fill></x14:dxf>)"),
       "font - pattern solid bg - fg FFFF00 | colours 0"},
      {"no pattern",
       expression(R"(<x14:dxf><fill><patternFill patternType="none"/></fill></x14:dxf>)"),
       "font - pattern none bg - fg - | colours 0"},
      {"an automatic font colour",
       expression(R"(<x14:dxf><font><color auto="1"/></font></x14:dxf>)"),
       "font auto pattern - bg - fg - | colours 0"},
      {"a format setting nothing", expression("<x14:dxf/>"),
       "font - pattern - bg - fg - | colours 0"},
      {"a gradient fill",
       expression(R"(<x14:dxf><fill><gradientFill degree="90"><stop position="0"><color )"
                  R"(rgb="FFFF0000"/></stop></gradientFill></fill></x14:dxf>)"),
       "unknown | colours 0"},
      {"a period of dates", R"(<x14:cfRule type="timePeriod" priority="1" timePeriod="lastWeek"/>)",
       "kind period 8"},
      {"a period not known",
       R"(<x14:cfRule type="timePeriod" priority="1" timePeriod="lastFortnight"/>)",
       "kind not known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KeptRuleRead(c.rule), c.read);
  }
}

}  // namespace
