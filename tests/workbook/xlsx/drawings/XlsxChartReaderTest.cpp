// Chart parts read into the view chart records are written from. The chart writer and reader
// share one table of words, so a chart written into a part from its records reads back as the
// same chart; parts as other writers make them (group-wide labels, theme colours, deleted axes)
// read as they show; damaged or foreign parts give no chart and never raise.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/workbook/model/ChartViews.h"
#include "tests/workbook/xlsx/ChartRecords.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsChartRecords.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xlsx/drawings/XlsxChartReader.h"

namespace xlsx_chart_reader_test {

using namespace chart_records;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TFormulaContext Formulas(TWorkbook& book) {
  TWorkbookGlobals& g = book.Get_Globals();
  return TFormulaContext{&g.Names, &g.References};
}

UString Text(TWorkbook& book, const TBytes& tokens) {
  if (tokens.empty()) return u"-";
  const TParsedTokenList list = TFormulaConvertBiff8ToInternal::ParseRPN(
      TByteSpan(tokens), 0, static_cast<int32_t>(tokens.size()));
  return TFormulaConvertInternalToText::AsString(list, Formulas(book), false, 0, 0);
}

TEST(XlsxChartReader, AChartWrittenFromItsRecordsReadsBackAsTheSameChart) {
  const struct {
    const char* Name;
    std::vector<TRec> (*Make)(TWorkbook&);
  } cases[] = {{"stacked bars", [](TWorkbook& b) { return BarChart(b); }},
               {"formatted lines", FormattedLineChart},
               {"3-D columns", Column3DChart},
               {"3-D lines with drop lines and framed areas", Line3DChartWithFrames}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    saved_package::TTemplateBook book;
    const std::vector<TRec> records = c.Make(book.Workbook);
    Embed(book.Workbook, records);
    std::vector<TRecordPtr<TxBaseRecord>> owned;
    std::vector<const TxBaseRecord*> view;
    for (const TRec& r : records) {
      owned.push_back(Record(r));
      view.push_back(owned.back().get());
    }
    TChartInfo fromRecords;
    ASSERT_TRUE(TChartReader::Read(view, fromRecords));
    const auto parts = saved_package::Parts(book.Save());
    const std::string& part = parts.at("xl/charts/chart1.xml");
    TChartInfo fromPart;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml",
                                       Formulas(book.Workbook), nullptr, fromPart));
    chart_views::ExpectSameChart(fromRecords, fromPart);
  }
}

constexpr const char* kHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>)";

// A part as another writer makes it: labels given for the whole group, a colour of the theme (the
// chart's choice without a workbook),
// a deleted axis, a legend placed by hand, a title from a cell and one of an axis turned up.
TEST(XlsxChartReader, APartOfAnotherWriterReadsAsItShows) {
  saved_package::TTemplateBook book;
  const std::string part =
      std::string(kHead) +
      R"(<c:title><c:tx><c:strRef><c:f>Sheet1!$A$1</c:f><c:strCache><c:ptCount val="1"/>)"
      R"(<c:pt idx="0"><c:v>Totals</c:v></c:pt></c:strCache></c:strRef></c:tx></c:title>)"
      R"(<c:autoTitleDeleted val="0"/><c:plotArea><c:layout/>)"
      R"(<c:barChart><c:barDir val="col"/><c:grouping val="percentStacked"/>)"
      R"(<c:ser><c:idx val="0"/><c:order val="0"/>)"
      R"(<c:spPr><a:solidFill><a:schemeClr val="accent1"/></a:solidFill>)"
      R"(<a:ln w="19050"><a:solidFill><a:srgbClr val="C00000"/></a:solidFill>)"
      R"(<a:prstDash val="sysDot"/></a:ln></c:spPr>)"
      R"(<c:cat><c:strRef><c:f>'Sheet1'!$A$2:$A$3</c:f><c:strCache><c:ptCount val="2"/>)"
      R"(<c:pt idx="1"><c:v>Feb</c:v></c:pt><c:pt idx="0"><c:v>Jan</c:v></c:pt>)"
      R"(</c:strCache></c:strRef></c:cat>)"
      R"(<c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f><c:numCache><c:formatCode>General)"
      R"(</c:formatCode><c:ptCount val="2"/><c:pt idx="0"><c:v>4.5</c:v></c:pt>)"
      R"(<c:pt idx="1"><c:v>oops</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>)"
      R"(<c:dLbls><c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr><a:solidFill><a:srgbClr val="00B050"/>)"
      R"(</a:solidFill></a:defRPr></a:pPr></a:p></c:txPr><c:dLblPos val="inEnd"/>)"
      R"(<c:showVal val="1"/><c:showCatName val="0"/></c:dLbls>)"
      R"(<c:gapWidth val="55"/><c:axId val="11"/><c:axId val="22"/></c:barChart>)"
      R"(<c:catAx><c:axId val="11"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
      R"(<c:delete val="1"/><c:axPos val="b"/><c:crossAx val="22"/></c:catAx>)"
      R"(<c:valAx><c:axId val="22"/><c:scaling><c:orientation val="maxMin"/>)"
      R"(<c:max val="1"/></c:scaling><c:delete val="0"/><c:axPos val="l"/>)"
      R"(<c:title><c:tx><c:rich><a:bodyPr rot="-5400000" vert="horz"/><a:p><a:r>)"
      R"(<a:t>Share</a:t></a:r></a:p><a:p><a:r><a:t>of total</a:t></a:r></a:p></c:rich>)"
      R"(</c:tx></c:title><c:majorTickMark val="cross"/><c:minorTickMark val="in"/>)"
      R"(<c:tickLblPos val="high"/><c:crossAx val="11"/><c:crossBetween val="midCat"/>)"
      R"(</c:valAx></c:plotArea><c:legend><c:legendPos val="t"/><c:layout><c:manualLayout>)"
      R"(<c:xMode val="edge"/><c:yMode val="edge"/><c:x val="0.5"/><c:y val="0.25"/>)"
      R"(<c:w val="0.2"/><c:h val="0.1"/></c:manualLayout></c:layout></c:legend>)"
      R"(<c:plotVisOnly val="0"/><c:dispBlanksAs val="span"/></c:chart></c:chartSpace>)";
  TChartInfo chart;
  ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml", Formulas(book.Workbook),
                                     nullptr, chart));
  ASSERT_EQ(chart.Groups.size(), 1u);
  // The group's labels stay its default, in their colour and place.
  EXPECT_EQ(chart_views::Group(chart.Groups[0]), "0 set0 up gap55 stacked percent labels V at2");
  EXPECT_FALSE(chart.Groups[0].DefaultLabelText.AutoColor);
  EXPECT_EQ(chart.Groups[0].DefaultLabelText.Color, 0x00B050);
  ASSERT_EQ(chart.Series.size(), 1u);
  const TChartSeriesInfo& s = chart.Series[0];
  EXPECT_EQ(Text(book.Workbook, s.CategoriesFormula), u"Sheet1!$A$2:$A$3");
  EXPECT_EQ(Text(book.Workbook, s.ValuesFormula), u"Sheet1!$B$2:$B$3");
  EXPECT_EQ(chart_views::Points(s.Categories), "0='Jan' 1='Feb' ");
  EXPECT_EQ(chart_views::Points(s.Values), "0=4.500000 ");  // a text among numbers is none
  EXPECT_EQ(s.Values.Count, 2);
  EXPECT_TRUE(s.TextCategories);
  EXPECT_EQ(chart_views::Area(s.Area), "auto");  // a theme colour: the chart chooses
  EXPECT_EQ(chart_views::Line(s.Line), std::to_string(0xC00000) + "/1/2");
  EXPECT_EQ(chart_views::Labels(s.Labels), "V");  // the group's labels
  EXPECT_TRUE(chart.HasTitle);
  EXPECT_EQ(chart.Title, u"Totals");
  EXPECT_EQ(Text(book.Workbook, chart.TitleFormula), u"Sheet1!$A$1");
  ASSERT_EQ(chart.Axes.size(), 2u);
  EXPECT_TRUE(chart.Axes[0].Hidden);
  EXPECT_FALSE(chart.Axes[0].Between);  // the value axis crosses at the categories
  EXPECT_EQ(chart_views::Axis(chart.Axes[1]),
            "set0 kind1 reversed max1.000000 ticks312 title'Share\nof total'");
  EXPECT_TRUE(chart.Axes[1].TitleText.HasRotation);
  EXPECT_EQ(chart.Axes[1].TitleText.Rotation, 90);
  EXPECT_EQ(chart.LegendPlace, 7);
  EXPECT_EQ(chart.LegendX, 2000);
  EXPECT_EQ(chart.LegendY, 1000);
  EXPECT_EQ(chart.LegendWidth, 800);
  EXPECT_EQ(chart.LegendHeight, 400);
  EXPECT_FALSE(chart.PlotVisibleOnly);
  EXPECT_EQ(chart.EmptyCells, 2);

  // With the workbook's theme, the theme colour is the fill.
  TChartInfo themed;
  ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml", Formulas(book.Workbook),
                                     &book.File, themed));
  const TUIColor accent = book.File.GetColorTheme(TThemeColor::Accent1).ToColor(&book.File);
  ASSERT_EQ(themed.Series.size(), 1u);
  EXPECT_FALSE(themed.Series[0].Area.Auto);
  EXPECT_EQ(themed.Series[0].Area.Color,
            (int64_t{accent.Get_R()} << 16) | (int64_t{accent.Get_G()} << 8) | accent.Get_B());
}

// A series' line and fill in the kinds of colour and line other writers give: a width or dash
// with no colour of its own is still the line's (in the chart's colour), and preset and system
// colours are the colours they name, made lighter or darker by their transforms.
TEST(XlsxChartReader, LinesAndColoursReadAsTheyShow) {
  saved_package::TTemplateBook book;
  const struct {
    const char* Name;
    std::string ShapeProperties;
    std::string Line, Area;
  } cases[] = {
      {"a wide dashed line in the chart's colour",
       R"(<a:ln w="28575"><a:prstDash val="dash"/></a:ln>)", "autocolor/2/1", "auto"},
      {"only a width", R"(<a:ln w="3175"/>)", "autocolor/-1/0", "auto"},
      {"a theme colour without the workbook keeps the dots",
       R"(<a:ln w="19050"><a:solidFill><a:schemeClr val="accent2"/></a:solidFill>)"
       R"(<a:prstDash val="sysDot"/></a:ln>)",
       "autocolor/1/2", "auto"},
      {"nothing of its own", R"(<a:ln><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:ln>)",
       "auto", "auto"},
      {"preset colours",
       R"(<a:solidFill><a:prstClr val="gold"/></a:solidFill>)"
       R"(<a:ln><a:solidFill><a:prstClr val="red"/></a:solidFill></a:ln>)",
       std::to_string(0xFF0000) + "/0/0", std::to_string(0xFFD700)},
      {"a preset colour made darker",
       R"(<a:solidFill><a:prstClr val="white"><a:lumMod val="50000"/></a:prstClr></a:solidFill>)",
       "auto", std::to_string(0x808080)},
      {"system colours, as last saved or else their fixed value",
       R"(<a:solidFill><a:sysClr val="window"/></a:solidFill>)"
       R"(<a:ln w="9525"><a:solidFill><a:sysClr val="windowText" lastClr="112233"/>)"
       R"(</a:solidFill></a:ln>)",
       std::to_string(0x112233) + "/0/0", std::to_string(0xFFFFFF)},
      {"colours of unknown names are the chart's",
       R"(<a:solidFill><a:prstClr val="nosuch"/></a:solidFill>)"
       R"(<a:ln><a:solidFill><a:sysClr val="nosuch" lastClr="112233"/></a:solidFill></a:ln>)",
       "auto", "auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string part = std::string(kHead) +
                             R"(<c:plotArea><c:barChart><c:barDir val="col"/><c:ser>)"
                             R"(<c:idx val="0"/><c:order val="0"/><c:spPr>)" +
                             c.ShapeProperties +
                             R"(</c:spPr><c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f>)"
                             R"(</c:numRef></c:val></c:ser></c:barChart></c:plotArea>)"
                             R"(</c:chart></c:chartSpace>)";
    TChartInfo chart;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml",
                                       Formulas(book.Workbook), nullptr, chart));
    ASSERT_EQ(chart.Series.size(), 1u);
    EXPECT_EQ(chart_views::Line(chart.Series[0].Line), c.Line);
    EXPECT_EQ(chart_views::Area(chart.Series[0].Area), c.Area);
  }
}

// A date axis keeps its date scale on the way through the chart records and back into a part:
// dates grouped by month from 1 Jan to 31 Dec 2024, a major mark every 3 months, a minor one
// every 10 days (a unit of their own), the value axis crossing on 1 Jul 2024.
TEST(XlsxChartReader, ADateAxisKeepsItsScaleThroughTheRecords) {
  saved_package::TTemplateBook book;
  const std::string part =
      std::string(kHead) +
      R"(<c:plotArea><c:lineChart><c:grouping val="standard"/><c:ser><c:idx val="0"/>)"
      R"(<c:order val="0"/><c:cat><c:numRef><c:f>Sheet1!$A$2:$A$3</c:f><c:numCache>)"
      R"(<c:formatCode>d-mmm</c:formatCode><c:ptCount val="2"/><c:pt idx="0"><c:v>45292</c:v>)"
      R"(</c:pt><c:pt idx="1"><c:v>45323</c:v></c:pt></c:numCache></c:numRef></c:cat>)"
      R"(<c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f></c:numRef></c:val></c:ser>)"
      R"(<c:axId val="1"/><c:axId val="2"/></c:lineChart>)"
      R"(<c:dateAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/>)"
      R"(<c:max val="45657"/><c:min val="45292"/></c:scaling><c:delete val="0"/>)"
      R"(<c:axPos val="b"/><c:crossAx val="2"/><c:crosses val="autoZero"/><c:auto val="0"/>)"
      R"(<c:lblOffset val="100"/><c:baseTimeUnit val="months"/><c:majorUnit val="3"/>)"
      R"(<c:minorUnit val="10"/><c:minorTimeUnit val="days"/></c:dateAx>)"
      R"(<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
      R"(<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="1"/><c:crossesAt val="45474"/>)"
      R"(</c:valAx></c:plotArea></c:chart></c:chartSpace>)";
  TChartInfo fromPart;
  ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml", Formulas(book.Workbook),
                                     nullptr, fromPart));
  ASSERT_EQ(fromPart.Axes.size(), 2u);
  EXPECT_EQ(chart_views::Axis(fromPart.Axes[0]),
            "set0 kind0 min45292.000000 max45657.000000 ticks203 dates basem major3.000000m "
            "minor10.000000d cross45474.000000");

  std::vector<TRec> records;
  for (const auto& r : TChartRecordWriter::EmbeddedChartRecords(fromPart, nullptr))
    records.push_back({static_cast<uint16_t>(r->Id), r->Data});
  Embed(book.Workbook, records);
  const auto parts = saved_package::Parts(book.Save());
  TChartInfo again;
  ASSERT_TRUE(TXlsxChartReader::Read(Bytes(parts.at("xl/charts/chart1.xml")),
                                     u"/xl/charts/chart1.xml", Formulas(book.Workbook), nullptr,
                                     again));
  chart_views::ExpectSameChart(fromPart, again);
}

// 3-D bars take their group's shape unless a series gives its own, and keep both through the
// chart records and back into a part.
TEST(XlsxChartReader, ThreeDBarShapesKeepThroughTheRecords) {
  saved_package::TTemplateBook book;
  const auto series = [](int index, const std::string& shape) {
    return R"(<c:ser><c:idx val=")" + std::to_string(index) + R"("/><c:order val=")" +
           std::to_string(index) +
           R"("/><c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f>)"
           R"(</c:numRef></c:val>)" +
           shape + "</c:ser>";
  };
  const std::string part =
      std::string(kHead) + R"(<c:view3D><c:rotX val="15"/><c:rotY val="20"/></c:view3D>)" +
      R"(<c:plotArea><c:bar3DChart><c:barDir val="col"/><c:grouping val="clustered"/>)" +
      series(0, "") + series(1, R"(<c:shape val="pyramidToMax"/>)") + series(2, "<c:shape/>") +
      R"(<c:gapWidth val="150"/><c:shape val="cone"/><c:axId val="1"/><c:axId val="2"/>)"
      R"(</c:bar3DChart><c:catAx><c:axId val="1"/><c:crossAx val="2"/></c:catAx>)"
      R"(<c:valAx><c:axId val="2"/><c:crossAx val="1"/></c:valAx>)"
      R"(</c:plotArea></c:chart></c:chartSpace>)";
  TChartInfo fromPart;
  ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml", Formulas(book.Workbook),
                                     nullptr, fromPart));
  ASSERT_EQ(fromPart.Series.size(), 3u);
  EXPECT_EQ(fromPart.Series[0].BarShape, 2);
  EXPECT_EQ(fromPart.Series[1].BarShape, 5);
  EXPECT_EQ(fromPart.Series[2].BarShape, 0);  // a shape without a value is a box

  std::vector<TRec> records;
  for (const auto& r : TChartRecordWriter::EmbeddedChartRecords(fromPart, nullptr))
    records.push_back({static_cast<uint16_t>(r->Id), r->Data});
  Embed(book.Workbook, records);
  const auto parts = saved_package::Parts(book.Save());
  TChartInfo again;
  ASSERT_TRUE(TXlsxChartReader::Read(Bytes(parts.at("xl/charts/chart1.xml")),
                                     u"/xl/charts/chart1.xml", Formulas(book.Workbook), nullptr,
                                     again));
  chart_views::ExpectSameChart(fromPart, again);
}

// Legend entries taken out of the legend or drawn in a look of their own, a 3-D chart's walls and
// floor and bars that swap their colours for negative values: read from the part, written as
// records and read back from the part written from those, each as it was.
TEST(XlsxChartReader, LegendEntriesWallsAndSwappedBarsKeepThroughTheRecords) {
  const auto series = [](int idx, int order, const std::string& inside) {
    return R"(<c:ser><c:idx val=")" + std::to_string(idx) + R"("/><c:order val=")" +
           std::to_string(order) + R"("/>)" + inside +
           R"(<c:val><c:numRef><c:f>Sheet1!$B$2:$B$4</c:f></c:numRef></c:val></c:ser>)";
  };
  const std::string axes = R"(<c:axId val="1"/><c:axId val="2"/>)";
  const std::string axisParts = R"(<c:catAx><c:axId val="1"/><c:crossAx val="2"/></c:catAx>)"
                                R"(<c:valAx><c:axId val="2"/><c:crossAx val="1"/></c:valAx>)";
  const std::string red = R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)";
  const std::string entryLook = R"(<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr>)" + red +
                                R"(</a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr>)";
  const struct {
    const char* Name;
    std::string Part;
    const char* Expected;
  } cases[] = {
      {"3-D columns: walls, floor, entries by the series' idx, swapped bars",
       std::string(kHead) +
           R"(<c:view3D><c:rotX val="15"/><c:rotY val="20"/></c:view3D>)"
           R"(<c:floor><c:spPr><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></c:spPr>)"
           R"(</c:floor><c:sideWall><c:spPr><a:solidFill><a:srgbClr val="0000FF"/>)"
           R"(</a:solidFill></c:spPr></c:sideWall><c:backWall><c:spPr>)" +
           red + R"(<a:ln><a:solidFill><a:srgbClr val="112233"/></a:solidFill></a:ln>)" +
           R"(</c:spPr></c:backWall><c:plotArea><c:bar3DChart><c:barDir val="col"/>)"
           R"(<c:grouping val="clustered"/>)" +
           series(4, 0, R"(<c:invertIfNegative val="1"/>)") +
           series(7, 1,
                  R"(<c:invertIfNegative val="0"/><c:dPt><c:idx val="1"/>)"
                  R"(<c:invertIfNegative val="1"/></c:dPt>)") +
           series(9, 2, "") + axes + R"(</c:bar3DChart>)" + axisParts +
           R"(</c:plotArea><c:legend><c:legendPos val="r"/><c:legendEntry><c:idx val="7"/>)"
           R"(<c:delete val="1"/></c:legendEntry><c:legendEntry><c:idx val="9"/>)" +
           entryLook +
           R"(</c:legendEntry><c:legendEntry><c:idx val="4"/><c:delete val="0"/>)"
           R"(</c:legendEntry><c:legendEntry><c:idx val="12"/><c:delete val="1"/>)"
           R"(</c:legendEntry></c:legend></c:chart></c:chartSpace>)",
       "s0 invert; s1 point1-invert series deleted; s2 series look 16711680; "
       "wall 1122867 16711680, floor auto 65280"},
      {"a pie lists its points",
       std::string(kHead) + R"(<c:plotArea><c:pieChart><c:varyColors val="1"/>)" +
           series(0, 0, "") +
           R"(</c:pieChart></c:plotArea><c:legend><c:legendPos val="r"/><c:legendEntry>)"
           R"(<c:idx val="2"/><c:delete val="1"/></c:legendEntry></c:legend></c:chart>)"
           R"(</c:chartSpace>)",
       "s0 point2 deleted; wall auto auto, floor auto auto"},
      {"lines: the trend lines' entries come after the series', series by series",
       std::string(kHead) + R"(<c:plotArea><c:lineChart><c:grouping val="standard"/>)" +
           series(0, 0,
                  R"(<c:trendline><c:trendlineType val="linear"/></c:trendline>)"
                  R"(<c:trendline><c:trendlineType val="exp"/></c:trendline>)") +
           series(1, 1, R"(<c:trendline><c:trendlineType val="log"/></c:trendline>)") + axes +
           R"(</c:lineChart>)" + axisParts +
           R"(</c:plotArea><c:legend><c:legendPos val="r"/><c:legendEntry><c:idx val="1"/>)"
           R"(<c:delete val="1"/></c:legendEntry><c:legendEntry><c:idx val="3"/>)"
           R"(<c:delete val="1"/></c:legendEntry><c:legendEntry><c:idx val="4"/>)" +
           entryLook +
           R"(</c:legendEntry><c:legendEntry><c:idx val="5"/><c:delete val="1"/>)"
           R"(</c:legendEntry></c:legend></c:chart></c:chartSpace>)",
       "s0 trend1 series deleted; s1 series deleted trend0 series look 16711680; "
       "wall auto auto, floor auto auto"},
      {"a pie's leader lines in red, its labels showing their legend keys alone",
       std::string(kHead) + R"(<c:plotArea><c:pieChart><c:varyColors val="1"/>)" +
           series(0, 0,
                  R"(<c:dLbls><c:showLegendKey val="1"/><c:showVal val="0"/>)"
                  R"(<c:showCatName val="0"/><c:showSerName val="0"/><c:showPercent val="0"/>)"
                  R"(<c:showBubbleSize val="0"/><c:showLeaderLines val="1"/><c:leaderLines>)"
                  R"(<c:spPr><a:ln>)" +
                      red + R"(</a:ln></c:spPr></c:leaderLines></c:dLbls>)") +
           R"(</c:pieChart></c:plotArea></c:chart></c:chartSpace>)",
       "s0 labels K; leader lines 16711680/0/0; wall auto auto, floor auto auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    saved_package::TTemplateBook book;
    TChartInfo fromPart;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(c.Part), u"/xl/charts/chart1.xml",
                                       Formulas(book.Workbook), nullptr, fromPart));
    std::string read;
    for (size_t i = 0; i < fromPart.Series.size(); ++i) {
      const TChartSeriesInfo& s = fromPart.Series[i];
      std::string own;
      if (s.Area.InvertIfNegative) own += " invert";
      for (const TChartPointFormat& p : s.PointFormats)
        if (p.Area.InvertIfNegative) own += " point" + std::to_string(p.Index) + "-invert";
      for (const std::string& e : chart_views::LegendEntries(s)) own += " " + e;
      for (size_t t = 0; t < s.TrendLines.size(); ++t)
        if (s.TrendLines[t].Legend.Deleted || s.TrendLines[t].Legend.HasText)
          own +=
              " trend" + std::to_string(t) + " " + chart_views::LegendEntry(s.TrendLines[t].Legend);
      if (s.Labels.Any()) own += " labels " + chart_views::Labels(s.Labels);
      if (!own.empty()) read += "s" + std::to_string(i) + own + "; ";
    }
    for (const TChartGroupInfo& g : fromPart.Groups)
      if (g.LeaderLines) read += "leader lines " + chart_views::Line(g.LeaderLine) + "; ";
    const auto look = [](const TChartLineFormat& l, const TChartAreaFormat& a) {
      return (l.Auto ? std::string("auto") : std::to_string(l.Color)) + " " +
             (a.Auto ? std::string("auto") : std::to_string(a.Color));
    };
    read += "wall " + look(fromPart.WallLine, fromPart.WallFill) + ", floor " +
            look(fromPart.FloorLine, fromPart.FloorFill);
    EXPECT_EQ(read, c.Expected);

    std::vector<TRec> records;
    for (const auto& r : TChartRecordWriter::EmbeddedChartRecords(fromPart, nullptr))
      records.push_back({static_cast<uint16_t>(r->Id), r->Data});
    Embed(book.Workbook, records);
    const auto parts = saved_package::Parts(book.Save());
    TChartInfo again;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(parts.at("xl/charts/chart1.xml")),
                                       u"/xl/charts/chart1.xml", Formulas(book.Workbook), nullptr,
                                       again));
    chart_views::ExpectSameChart(fromPart, again);
  }
}

// A title whose words are drawn in more than one font keeps its runs through the records (their
// fonts joining the workbook's list) and comes back as runs in those fonts; a title of one font
// has none. Line breaks count as one character in both.
TEST(XlsxChartReader, RunsOfARichTitleKeepTheirFontsThroughTheRecords) {
  const auto run = [](const std::string& face, bool bold, const std::string& words) {
    return R"(<a:r><a:rPr lang="en-US" sz="1200" b=")" + std::string(bold ? "1" : "0") +
           R"("><a:latin typeface=")" + face + R"("/></a:rPr><a:t>)" + words + "</a:t></a:r>";
  };
  const struct {
    const char* Name;
    std::string Paragraphs;
    const char* Words;
    const char* Expected;
  } cases[] = {
      {"two fonts on one line",
       "<a:p>" + run("Arial", false, "Income ") + run("Courier New", true, "2026") + "</a:p>",
       "Income 2026", "0 Arial; 7 Courier New bold"},
      {"a font after a line break",
       "<a:p>" + run("Arial", false, "Cost") + "</a:p><a:p>" + run("Georgia", false, "per month") +
           run("Arial", false, "!") + "</a:p>",
       "Cost\nper month!", "0 Arial; 5 Georgia; 14 Arial"},
      {"one font",
       "<a:p>" + run("Arial", false, "Plain") + run("Arial", false, " title") + "</a:p>",
       "Plain title", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    saved_package::TTemplateBook book;
    const std::string part =
        std::string(kHead) + R"(<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>)" + c.Paragraphs +
        R"(</c:rich></c:tx><c:overlay val="0"/></c:title><c:plotArea><c:barChart>)"
        R"(<c:barDir val="col"/><c:grouping val="clustered"/><c:ser><c:idx val="0"/>)"
        R"(<c:order val="0"/><c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f></c:numRef></c:val>)"
        R"(</c:ser><c:axId val="1"/><c:axId val="2"/></c:barChart><c:catAx><c:axId val="1"/>)"
        R"(<c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/><c:crossAx val="1"/>)"
        R"(</c:valAx></c:plotArea></c:chart></c:chartSpace>)";
    TChartInfo fromPart;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml",
                                       Formulas(book.Workbook), &book.File, fromPart));
    EXPECT_EQ(rtl::ToUtf8(fromPart.Title), c.Words);
    TChartRecordWriter::AddFontsAndFormats(fromPart, book.Workbook.Get_Globals().Formats);
    std::vector<TRec> records;
    for (const auto& r : TChartRecordWriter::EmbeddedChartRecords(fromPart, nullptr))
      records.push_back({static_cast<uint16_t>(r->Id), r->Data});
    Embed(book.Workbook, records);

    const TFontRecordList& fonts = book.Workbook.Get_Globals().Formats.Fonts;
    const auto runsOf = [&](const TChartTextFormat& f, bool byValue) {
      std::string out;
      for (const TChartTextRun& r : f.Runs) {
        const TVzFont font = byValue ? r.Font : fonts.GetFont(r.FontIndex);
        out += (out.empty() ? "" : "; ") + std::to_string(r.First) + " " + rtl::ToUtf8(font.Name) +
               (font.Style.Has(TVzFontStyle::Bold) ? " bold" : "");
      }
      return out;
    };
    std::vector<TRecordPtr<TxBaseRecord>> owned;
    std::vector<const TxBaseRecord*> view;
    for (const TRec& r : records) {
      owned.push_back(Record(r));
      view.push_back(owned.back().get());
    }
    TChartInfo fromRecords;
    ASSERT_TRUE(TChartReader::Read(view, fromRecords));
    EXPECT_EQ(rtl::ToUtf8(fromRecords.Title), c.Words);
    // The records may split a run into runs of the same font, which read as one again.
    std::vector<TChartTextRun> merged;
    for (const TChartTextRun& r : fromRecords.TitleText.Runs)
      if (merged.empty() || !(fonts.GetFont(merged.back().FontIndex) == fonts.GetFont(r.FontIndex)))
        merged.push_back(r);
    fromRecords.TitleText.Runs = merged;
    EXPECT_EQ(runsOf(fromRecords.TitleText, false), c.Expected);

    const auto parts = saved_package::Parts(book.Save());
    TChartInfo again;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(parts.at("xl/charts/chart1.xml")),
                                       u"/xl/charts/chart1.xml", Formulas(book.Workbook),
                                       &book.File, again));
    EXPECT_EQ(rtl::ToUtf8(again.Title), c.Words);
    EXPECT_EQ(runsOf(again.TitleText, true), c.Expected);
  }
}

// A title's field runs stand for nothing a title can fill in (it belongs to no point or series):
// their words are the value the chart cached, kept as they are, and a field drawn first gives the
// title its look as a first run of words does.
TEST(XlsxChartReader, FieldRunsOfATitleKeepTheirCachedWordsAndLook) {
  const auto field = [](const std::string& type, const std::string& words) {
    return R"(<a:fld id="{5D3E1A8C-0000-4000-8000-000000000001}" type=")" + type +
           R"("><a:rPr lang="en-US" sz="1400" b="1"><a:solidFill><a:srgbClr val="C00000"/>)"
           R"(</a:solidFill><a:latin typeface="Courier New"/></a:rPr><a:pPr/><a:t>)" +
           words + "</a:t></a:fld>";
  };
  const struct {
    const char* Name;
    std::string Paragraph;
    const char* Words;
  } cases[] = {
      {"a cell range field alone", field("CELLRANGE", "Income 2026"), "Income 2026"},
      {"a field of a type not known here", field("TxLink", "Linked"), "Linked"},
      {"a field after words",
       R"(<a:r><a:rPr lang="en-US" sz="1400"><a:latin typeface="Arial"/></a:rPr><a:t>Total </a:t></a:r>)" +
           field("SERIESNAME", "[S]"),
       "Total [S]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    saved_package::TTemplateBook book;
    const std::string part =
        std::string(kHead) + R"(<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p>)" +
        c.Paragraph +
        R"(</a:p></c:rich></c:tx><c:overlay val="0"/></c:title><c:plotArea><c:barChart>)"
        R"(<c:barDir val="col"/><c:grouping val="clustered"/><c:ser><c:idx val="0"/>)"
        R"(<c:order val="0"/><c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f></c:numRef></c:val>)"
        R"(</c:ser><c:axId val="1"/><c:axId val="2"/></c:barChart><c:catAx><c:axId val="1"/>)"
        R"(<c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/><c:crossAx val="1"/>)"
        R"(</c:valAx></c:plotArea></c:chart></c:chartSpace>)";
    TChartInfo chart;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml",
                                       Formulas(book.Workbook), &book.File, chart));
    EXPECT_EQ(rtl::ToUtf8(chart.Title), c.Words);
    const TChartTextFormat& look = chart.TitleText;
    if (c.Paragraph.starts_with("<a:fld")) {
      EXPECT_EQ(rtl::ToUtf8(look.Font.Name), "Courier New");
      EXPECT_TRUE(look.Font.Style.Has(TVzFontStyle::Bold));
      EXPECT_FALSE(look.AutoColor);
      EXPECT_EQ(look.Color, 0xC00000);
    } else {
      // Words of the title's font, then the field in its own.
      ASSERT_EQ(look.Runs.size(), 2u);
      EXPECT_EQ(look.Runs[1].First, 6);
      EXPECT_EQ(rtl::ToUtf8(look.Runs[1].Font.Name), "Courier New");
    }
  }
}

TEST(XlsxChartReader, DamagedOrForeignPartsGiveNoChart) {
  saved_package::TTemplateBook book;
  const std::string bars =
      R"(<c:plotArea><c:barChart><c:ser><c:val><c:numRef><c:f>Sheet1!$B$2</c:f>)"
      R"(</c:numRef></c:val></c:ser></c:barChart></c:plotArea>)";
  const struct {
    const char* Name;
    std::string Part;
  } cases[] = {
      {"empty", ""},
      {"not XML", "\x89PNG\r\n"},
      {"another root", R"(<worksheet><c:chart/></worksheet>)"},
      {"cut short", std::string(kHead) + bars.substr(0, 40)},
      {"no groups", std::string(kHead) + "<c:plotArea/></c:chart></c:chartSpace>"},
      {"only an unknown group",
       std::string(kHead) + "<c:plotArea><c:funnelChart/></c:plotArea></c:chart></c:chartSpace>"},
      {"nested past the limit",
       [] {
         std::string deep = std::string(kHead) + "<c:plotArea>";
         for (int i = 0; i < 100000; ++i) deep += "<c:barChart>";
         return deep;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TChartInfo chart;
    chart.HasTitle = true;
    EXPECT_FALSE(TXlsxChartReader::Read(Bytes(c.Part), u"/xl/charts/chart9.xml",
                                        Formulas(book.Workbook), nullptr, chart));
    EXPECT_TRUE(chart.Groups.empty());
    EXPECT_FALSE(chart.HasTitle);
  }
  // A formula that does not read is left out; its chart stays.
  TChartInfo chart;
  const std::string badFormula = std::string(kHead) +
                                 R"(<c:plotArea><c:lineChart><c:ser><c:val><c:numRef>)"
                                 R"(<c:f>Nowhere!$B$2:((</c:f></c:numRef></c:val></c:ser>)"
                                 R"(</c:lineChart></c:plotArea></c:chart></c:chartSpace>)";
  ASSERT_TRUE(TXlsxChartReader::Read(Bytes(badFormula), u"/xl/charts/chart9.xml",
                                     Formulas(book.Workbook), nullptr, chart));
  ASSERT_EQ(chart.Series.size(), 1u);
  EXPECT_TRUE(chart.Series[0].ValuesFormula.empty());
}

// The chart area's fill as the records take it: a gradient's stops in order of their places
// (those past the ends stand at them, and a part's thousands of stops are cut to what a fill
// holds), the first colour for readers that draw one; a gradient of colours the records cannot
// name, or a colour wholly opaque, gives no GELFRAME.
TEST(XlsxChartReader, ChartAreaFillsReadAsTheRecordsHoldThem) {
  saved_package::TTemplateBook book;
  const auto gs = [](const std::string& pos, const std::string& colour) {
    return "<a:gs pos=\"" + pos + "\">" + colour + "</a:gs>";
  };
  std::string many;
  for (int i = 0; i < 2000; ++i) many += gs(std::to_string(i * 50), R"(<a:srgbClr val="00FF00"/>)");
  const struct {
    const char* Name;
    std::string Fill;
    bool Auto;
    int64_t Colour;
    uint32_t FillType;  // of the GELFRAME; 99: none written
    int64_t Back;
    size_t Shades;
  } cases[] = {
      {"stops out of order and past the ends",
       "<a:gradFill><a:gsLst>" + gs("250000", R"(<a:srgbClr val="AABBCC"/>)") +
           gs("-5", R"(<a:srgbClr val="112233"/>)") + "</a:gsLst></a:gradFill>",
       false, 0x112233, 7, 0xAABBCC, 0},
      {"more stops than a fill holds", "<a:gradFill><a:gsLst>" + many + "</a:gsLst></a:gradFill>",
       false, 0x00FF00, 7, 0x00FF00, 1024},
      {"only colours of a theme the chart has none of",
       "<a:gradFill><a:gsLst>" + gs("0", R"(<a:schemeClr val="accent1"/>)") +
           "</a:gsLst></a:gradFill>",
       true, 0, 99, 0, 0},
      {"a colour wholly opaque",
       R"(<a:solidFill><a:srgbClr val="123456"><a:alpha val="100000"/></a:srgbClr></a:solidFill>)",
       false, 0x123456, 99, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string part = std::string(kHead) +
                             R"(<c:plotArea><c:barChart><c:ser><c:val><c:numRef>)"
                             R"(<c:f>Sheet1!$B$2</c:f></c:numRef></c:val></c:ser></c:barChart>)"
                             R"(</c:plotArea></c:chart><c:spPr>)" +
                             c.Fill + "</c:spPr></c:chartSpace>";
    TChartInfo chart;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart9.xml",
                                       Formulas(book.Workbook), nullptr, chart));
    EXPECT_EQ(chart.ChartAreaFill.Auto, c.Auto);
    if (!c.Auto) EXPECT_EQ(chart.ChartAreaFill.Color, c.Colour);
    EXPECT_EQ(chart.ChartAreaFill.GelFrame.empty(), c.FillType == 99);
    if (c.FillType == 99) continue;
    TDrawingShapeInfo look;
    TDrawingPictureReader::ReadProperties(chart.ChartAreaFill.GelFrame, look);
    EXPECT_EQ(look.FillType, c.FillType);
    EXPECT_EQ(look.FillColor, c.Colour);
    EXPECT_EQ(look.FillBackColor, c.Back);
    EXPECT_EQ(look.ShadeColors.size(), c.Shades);
  }
}

// Pattern fills take the records' pattern of their preset, or the one nearest to it where the
// records have none; a fill without a preset takes the schema's, one without colours black over
// white; a name of no preset leaves the fill to the chart.
TEST(XlsxChartReader, PatternFillsReadAsTheRecordsPatterns) {
  saved_package::TTemplateBook book;
  const auto fill = [](const std::string& preset, const std::string& colours) {
    return "<a:pattFill" + (preset.empty() ? "" : " prst=\"" + preset + "\"") + ">" + colours +
           "</a:pattFill>";
  };
  const std::string colours =
      R"(<a:fgClr><a:srgbClr val="112233"/></a:fgClr><a:bgClr><a:srgbClr val="DDEEFF"/></a:bgClr>)";
  const struct {
    const char* Name;
    std::string Fill;
    int32_t Pattern;  // 0: the chart chooses the fill
    int64_t Fore, Back;
  } cases[] = {
      {"a preset the records have", fill("dkDnDiag", colours), 7, 0x112233, 0xDDEEFF},
      {"the finest dots the records have", fill("pct10", colours), 18, 0x112233, 0xDDEEFF},
      {"a preset they have not: the nearest", fill("horz", colours), 11, 0x112233, 0xDDEEFF},
      {"no preset, no colours", fill("", ""), 18, 0x000000, 0xFFFFFF},
      {"a name of no preset", fill("stripes", colours), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string part = std::string(kHead) +
                             R"(<c:plotArea><c:barChart><c:ser><c:val><c:numRef>)"
                             R"(<c:f>Sheet1!$B$2</c:f></c:numRef></c:val></c:ser></c:barChart>)"
                             R"(</c:plotArea></c:chart><c:spPr>)" +
                             c.Fill + "</c:spPr></c:chartSpace>";
    TChartInfo chart;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart9.xml",
                                       Formulas(book.Workbook), nullptr, chart));
    const TChartAreaFormat& area = chart.ChartAreaFill;
    EXPECT_EQ(area.Auto, c.Pattern == 0);
    if (c.Pattern == 0) continue;
    EXPECT_EQ(area.Pattern, c.Pattern);
    EXPECT_EQ(area.Color, c.Fore);
    EXPECT_EQ(area.BackColor, c.Back);
  }
}

// A data table's lines and keys: those the part leaves out are off; its text keeps its colour.
TEST(XlsxChartReader, ADataTableReadsWithItsLinesAndKeys) {
  saved_package::TTemplateBook book;
  const std::string part =
      std::string(kHead) +
      R"(<c:plotArea><c:barChart><c:ser><c:val><c:numRef><c:f>Sheet1!$B$2</c:f></c:numRef>)"
      R"(</c:val></c:ser></c:barChart><c:dTable><c:showHorzBorder val="1"/>)"
      R"(<c:showVertBorder val="0"/><c:showKeys/><c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr>)"
      R"(<a:solidFill><a:srgbClr val="00AA00"/></a:solidFill></a:defRPr></a:pPr></a:p>)"
      R"(</c:txPr></c:dTable></c:plotArea></c:chart></c:chartSpace>)";
  TChartInfo chart;
  ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart9.xml", Formulas(book.Workbook),
                                     nullptr, chart));
  EXPECT_EQ(chart_views::DataTable(chart), "rows keys");
  EXPECT_FALSE(chart.DataTableText.AutoColor);
  EXPECT_EQ(chart.DataTableText.Color, 0x00AA00);
  // Through the records and back it says the same.
  TChartInfo again;
  const auto records = TChartRecordWriter::ChartSheetRecords(chart, nullptr);
  std::vector<const TxBaseRecord*> view;
  for (const auto& r : records) view.push_back(r.get());
  ASSERT_TRUE(TChartReader::Read(view, again));
  EXPECT_EQ(chart_views::DataTable(again), "rows keys");
  EXPECT_EQ(again.DataTableText.Color, 0x00AA00);
}

/// A kept part reached by relationship `id` of type `type` ("drawing", "chart").
std::unique_ptr<TKeptPart> Kept(const std::string& id, const std::string& type,
                                const std::string& name, const std::string& xml) {
  auto part = std::make_unique<TKeptPart>();
  part->Relationship.Id = rtl::FromUtf8(id);
  part->Relationship.Type =
      u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + rtl::FromUtf8(type);
  part->PartName = rtl::FromUtf8(name);
  part->Data = TKeptBytes(Bytes(xml));
  return part;
}

}  // namespace xlsx_chart_reader_test

namespace xlsx_chart_reader_test {

// Each kind of trend line and each source of error bars reads as the records number it; a side
// of custom bars without cells or values sizes nothing, and bars with no side left are none.
TEST(XlsxChartReader, TrendLinesAndErrorBarsReadAsTheRecordsNumberThem) {
  const struct {
    const char* Xml;
    const char* Expected;
  } cases[] = {
      {R"(<c:trendline><c:trendlineType val="linear"/></c:trendline>)", "T0/1"},
      {R"(<c:trendline><c:trendlineType val="poly"/><c:order val="9"/></c:trendline>)", "T0/6"},
      {R"(<c:trendline><c:trendlineType val="exp"/></c:trendline>)", "T1/1"},
      {R"(<c:trendline><c:trendlineType val="log"/></c:trendline>)", "T2/1"},
      {R"(<c:trendline><c:trendlineType val="power"/></c:trendline>)", "T3/1"},
      {R"(<c:trendline><c:trendlineType val="movingAvg"/><c:period val="4"/></c:trendline>)",
       "T4/4"},
      {R"(<c:errBars><c:errBarType val="both"/><c:errValType val="percentage"/>)"
       R"(<c:val val="5"/></c:errBars>)",
       "E+-1/5"},
      {R"(<c:errBars><c:errBarType val="minus"/><c:errValType val="stdDev"/>)"
       R"(<c:val val="2"/></c:errBars>)",
       "E-3/2"},
      {R"(<c:errBars><c:errBarType val="plus"/><c:errValType val="stdErr"/></c:errBars>)", "E+5/0"},
      {R"(<c:errBars><c:errBarType val="both"/><c:errValType val="cust"/><c:minus><c:numLit>)"
       R"(<c:ptCount val="1"/><c:pt idx="0"><c:v>3</c:v></c:pt></c:numLit></c:minus>)"
       R"(</c:errBars>)",
       "E-4/0"},
      {R"(<c:errBars><c:errBarType val="plus"/><c:errValType val="cust"/></c:errBars>)", ""},
  };
  saved_package::TTemplateBook book;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Xml);
    const std::string part =
        std::string(kHead) +
        R"(<c:plotArea><c:lineChart><c:grouping val="standard"/><c:ser><c:idx val="0"/>)" +
        R"(<c:order val="0"/>)" + c.Xml +
        R"(<c:val><c:numLit><c:ptCount val="1"/><c:pt idx="0"><c:v>1</c:v></c:pt></c:numLit>)"
        R"(</c:val></c:ser><c:axId val="1"/><c:axId val="2"/></c:lineChart></c:plotArea>)"
        R"(</c:chart></c:chartSpace>)";
    TChartInfo chart;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml",
                                       Formulas(book.Workbook), nullptr, chart));
    ASSERT_EQ(chart.Series.size(), 1u);
    std::string read;
    for (const TChartTrendLine& t : chart.Series[0].TrendLines)
      read += "T" + std::to_string(t.Kind) + "/" + std::to_string(t.Order);
    for (const TChartErrorBars& b : chart.Series[0].ErrorBars)
      read += std::string("E") + (b.Plus ? "+" : "") + (b.Minus ? "-" : "") +
              std::to_string(b.Source) + "/" + std::to_string(static_cast<int>(b.Value));
    EXPECT_EQ(read, c.Expected);
  }
}

// The texts of a part give their fonts by value (the workbook's own name where the part names a
// font of the theme) and their number formats where they are not the cells'.
TEST(XlsxChartReader, FontsAndNumberFormatsOfTextsAreReadAsValues) {
  saved_package::TTemplateBook book;
  const std::string part =
      std::string(kHead) +
      R"(<c:plotArea><c:barChart><c:barDir val="col"/><c:ser><c:idx val="0"/><c:order val="0"/>)"
      R"(<c:val><c:numLit><c:ptCount val="1"/><c:pt idx="0"><c:v>1</c:v></c:pt></c:numLit>)"
      R"(</c:val></c:ser><c:axId val="1"/><c:axId val="2"/></c:barChart>)"
      R"(<c:catAx><c:axId val="1"/><c:numFmt formatCode="0.0" sourceLinked="1"/>)"
      R"(<c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/>)"
      R"(<c:numFmt formatCode="0.00%" sourceLinked="0"/><c:txPr><a:bodyPr/><a:p><a:pPr>)"
      R"(<a:defRPr sz="1050" i="1" u="dbl" strike="sngStrike"><a:latin typeface="+mn-lt"/>)"
      R"(</a:defRPr></a:pPr></a:p></c:txPr><c:crossAx val="1"/></c:valAx></c:plotArea>)"
      R"(</c:chart></c:chartSpace>)";
  TChartInfo chart;
  ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part), u"/xl/charts/chart1.xml", Formulas(book.Workbook),
                                     &book.File, chart));
  ASSERT_EQ(chart.Axes.size(), 2u);
  EXPECT_TRUE(chart.Axes[0].LabelText.FormatCode.empty());  // the cells' format
  EXPECT_TRUE(chart.Axes[0].LabelText.Font.IsNull());
  const TChartTextFormat& values = chart.Axes[1].LabelText;
  EXPECT_EQ(values.FormatCode, u"0.00%");
  EXPECT_EQ(values.Font.Name, book.File.GetFont(0).Name);
  EXPECT_EQ(values.Font.Size20, 210);
  EXPECT_TRUE(values.Font.Style.Has(TVzFontStyle::Italic));
  EXPECT_TRUE(values.Font.Style.Has(TVzFontStyle::StrikeOut));
  EXPECT_FALSE(values.Font.Style.Has(TVzFontStyle::Bold));
  EXPECT_EQ(values.Font.Underline, TVzUnderline::Double);
}

// A chart part's picture fills are found through its own relationships (a part met before
// through the list it was kept in) and become store entries, stretched or tiled; a fill naming
// no image, an external one or one the store has no kind for draws what it would without it.
// Booked in a workbook's store, each fill becomes a GELFRAME naming its entry.
TEST(XlsxChartReader, PictureFillsBecomeStoreEntriesOfTheirChartPartsImages) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4};
  const auto fill = [](const std::string& id, bool tiled) {
    return R"(<c:spPr><a:blipFill><a:blip r:embed=")" + id + R"("/>)" +
           (tiled ? std::string(R"(<a:tile/>)")
                  : std::string("<a:stretch><a:fillRect/></a:stretch>")) +
           "</a:blipFill></c:spPr>";
  };
  // The series stacks its picture, one for every 2.5 units of values (the plot area has no such
  // option).
  const std::string stacked =
      R"(<c:pictureOptions><c:pictureFormat val="stackScale"/><c:pictureStackUnit val="2.5"/>)"
      R"(</c:pictureOptions>)";
  const struct {
    const char* Name;
    std::string Id;
    bool Tiled;
    bool Found;
  } cases[] = {{"an image of the part", "rIdImage", false, true},
               {"tiled", "rIdImage", true, true},
               {"met before under another part", "rIdAgain", false, true},
               {"no such relationship", "rIdNone", false, false},
               {"an external image", "rIdWeb", false, false},
               {"a kind the store has none of", "rIdSvg", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    saved_package::TTemplateBook book;
    const std::string xml =
        std::string(kHead).insert(
            std::string(kHead).find("><c:chart>"),
            R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")") +
        R"(<c:plotArea><c:barChart><c:ser>)" + fill(c.Id, c.Tiled) + stacked +
        R"(<c:val><c:numRef><c:f>Sheet1!$B$2</c:f></c:numRef></c:val></c:ser></c:barChart>)" +
        fill(c.Id, c.Tiled) + "</c:plotArea></c:chart></c:chartSpace>";
    TKeptPartList parts;
    auto image = Kept("rIdFirst", "image", "/xl/media/image1.png", "");
    image->Data = TKeptBytes(png);
    image->ContentType = u"image/png";
    parts.Add(std::move(image));
    auto chartPart = Kept("rId1", "chart", "/xl/charts/chart1.xml", xml);
    auto own = Kept("rIdImage", "image", "/xl/media/image2.png", "");
    own->Data = TKeptBytes(png);
    own->ContentType = u"image/png";
    chartPart->Children.push_back(std::move(own));
    auto again = Kept("rIdAgain", "image", "/xl/media/image1.png", "");
    again->Repeated = true;
    chartPart->Children.push_back(std::move(again));
    auto web = Kept("rIdWeb", "image", "", "");
    web->Relationship.TargetMode = tmExternal;
    chartPart->Children.push_back(std::move(web));
    auto svg = Kept("rIdSvg", "image", "/xl/media/image3.svg", "<svg/>");
    svg->ContentType = u"image/svg+xml";
    chartPart->Children.push_back(std::move(svg));

    TChartInfo chart;
    ASSERT_TRUE(
        TXlsxChartReader::ReadKept(*chartPart, parts, Formulas(book.Workbook), nullptr, chart));
    ASSERT_EQ(chart.Series.size(), 1u);
    const TBytes expected = c.Found ? XlsOldPictures::PngEntry(png) : TBytes();
    EXPECT_EQ(chart.PlotAreaFill.PictureEntry, expected);
    EXPECT_EQ(chart.Series[0].Area.PictureEntry, expected);
    EXPECT_EQ(chart.Series[0].Area.PictureTiled, c.Tiled && c.Found);
    EXPECT_EQ(chart.Series[0].Area.PictureLayout, c.Found ? 3 : 0);
    EXPECT_EQ(chart.Series[0].Area.PictureStackUnit, c.Found ? 2.5 : 1);
    EXPECT_EQ(chart.PlotAreaFill.PictureLayout, 0);
    // The plot area draws nothing, the series what the chart chooses, until the pictures are
    // stored.
    EXPECT_TRUE(chart.PlotAreaFill.None);
    EXPECT_TRUE(chart.Series[0].Area.Auto);

    TWorkbookGlobals& globals = book.Workbook.Get_Globals();
    const int32_t before = TDrawingGroup::PictureCount(globals.DrawingGroup, false);
    EXPECT_EQ(TChartRecordWriter::BookPictures(chart, globals), c.Found);
    EXPECT_EQ(TDrawingGroup::PictureCount(globals.DrawingGroup, false), before + (c.Found ? 2 : 0));
    if (!c.Found) continue;
    const auto look = [](const TChartAreaFormat& area) {
      TDrawingShapeInfo info;
      TDrawingPictureReader::ReadProperties(area.GelFrame, info);
      return std::pair{info.FillType, info.FillBlip};
    };
    // Stored in the order the fills are listed: chart area, plot area, then the series.
    const uint32_t kind = c.Tiled ? 2u : 3u;
    EXPECT_EQ(look(chart.PlotAreaFill), std::pair(kind, static_cast<uint32_t>(before + 1)));
    EXPECT_EQ(look(chart.Series[0].Area), std::pair(kind, static_cast<uint32_t>(before + 2)));
    EXPECT_FALSE(chart.Series[0].Area.Auto);
    EXPECT_TRUE(chart.Series[0].Area.PictureEntry.empty());
    // Booked once: a second call finds nothing left to store.
    EXPECT_FALSE(TChartRecordWriter::BookPictures(chart, globals));
    // The records keep how the series lays its picture.
    std::vector<const TxBaseRecord*> view;
    const auto records = TChartRecordWriter::EmbeddedChartRecords(chart, nullptr);
    for (const auto& r : records) view.push_back(r.get());
    TChartInfo read;
    ASSERT_TRUE(TChartReader::Read(view, read));
    EXPECT_EQ(chart_views::Area(read.Series[0].Area), chart_views::Area(chart.Series[0].Area));
  }
}

// Where a title and the plot area were placed by hand, as the records can hold it: a chart title
// at a place of the chart (both edges) or moved by an offset (both factors), neither when the two
// modes differ; the plot area by its inner part's corner and size (its far corner with edge
// widths), not from its outer edge (the default target) nor by factors. Places past the chart
// are brought inside it.
TEST(XlsxChartReader, PlacesByHandReadAsTheRecordsHoldThem) {
  saved_package::TTemplateBook book;
  const auto part = [](const std::string& title, const std::string& plot) {
    return std::string(kHead) +
           R"(<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>T</a:t></a:r></a:p></c:rich>)"
           R"(</c:tx><c:layout><c:manualLayout>)" +
           title + R"(</c:manualLayout></c:layout></c:title><c:plotArea><c:layout>)" +
           R"(<c:manualLayout>)" + plot +
           R"(</c:manualLayout></c:layout><c:barChart><c:barDir val="col"/><c:ser>)"
           R"(<c:val><c:numRef><c:f>Sheet1!$B$2</c:f></c:numRef></c:val></c:ser>)"
           R"(</c:barChart></c:plotArea></c:chart></c:chartSpace>)";
  };
  const std::string edge = R"(<c:xMode val="edge"/><c:yMode val="edge"/>)";
  const std::string inner = R"(<c:layoutTarget val="inner"/>)";
  const std::string corner = R"(<c:x val="0.1"/><c:y val="0.2"/>)";
  const std::string size = R"(<c:w val="0.5"/><c:h val="0.25"/>)";
  const struct {
    const char* Name;
    std::string Title, Plot;
    const char *TitlePlace, *PlotPlace;
  } cases[] = {
      {"edges", edge + corner, inner + edge + corner + size, "at 400 800", "400 800 2000 1000"},
      {"factors", R"(<c:xMode val="factor"/>)" + corner, inner + corner + size, "moved 400 800",
       "auto"},
      {"modes that differ", R"(<c:xMode val="edge"/><c:yMode val="factor"/>)" + corner,
       edge + corner + size, "auto", "auto"},
      {"far corner", edge + corner,
       inner + edge + R"(<c:wMode val="edge"/><c:hMode val="edge"/>)" + corner +
           R"(<c:w val="0.9"/><c:h val="0.7"/>)",
       "at 400 800", "400 800 3200 2000"},
      {"past the chart", edge + R"(<c:x val="-0.5"/><c:y val="1.5"/>)",
       inner + edge + R"(<c:x val="0.75"/><c:y val="0.5"/><c:w val="0.5"/><c:h val="2"/>)",
       "at 0 4000", "3000 2000 1000 2000"},
      {"no size", edge + corner, inner + edge + corner + R"(<c:w val="0"/><c:h val="0.5"/>)",
       "at 400 800", "auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TChartInfo chart;
    ASSERT_TRUE(TXlsxChartReader::Read(Bytes(part(c.Title, c.Plot)), u"/xl/charts/chart9.xml",
                                       Formulas(book.Workbook), nullptr, chart));
    EXPECT_EQ(chart_views::TitlePlace(chart.TitleText), c.TitlePlace);
    EXPECT_EQ(chart_views::PlotAreaPlace(chart), c.PlotPlace);
    // The records hold each place as read.
    const TChartInfo read = [&] {
      TChartInfo back;
      std::vector<const TxBaseRecord*> view;
      const auto records = TChartRecordWriter::ChartSheetRecords(chart, nullptr);
      for (const auto& r : records) view.push_back(r.get());
      EXPECT_TRUE(TChartReader::Read(view, back));
      return back;
    }();
    EXPECT_EQ(chart_views::TitlePlace(read.TitleText), c.TitlePlace);
    EXPECT_EQ(chart_views::PlotAreaPlace(read), c.PlotPlace);
  }
}

// The boxes of titles and labels read from their shape properties, as the records hold them: a
// title's picture fill (stored with the chart's other pictures), a group's labels filled (which
// its series without labels of its own take), an axis title that says it draws neither border nor
// fill (as if it said nothing), a unit label in a pattern under a dotted border. Written as
// records after the pictures are stored, each reads back the same.
TEST(XlsxChartReader, BoxesOfTitlesAndLabelsReadAsTheRecordsHoldThem) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 5, 6, 7, 8};
  const std::string picture =
      R"(<c:spPr><a:blipFill><a:blip r:embed="rIdImage"/><a:stretch><a:fillRect/></a:stretch>)"
      R"(</a:blipFill><a:ln w="9525"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill>)"
      R"(</a:ln></c:spPr>)";
  const std::string green =
      R"(<c:spPr><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></c:spPr>)";
  const std::string nothing = R"(<c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr>)";
  const std::string pattern =
      R"(<c:spPr><a:pattFill prst="pct50"><a:fgClr><a:srgbClr val="FF0000"/></a:fgClr>)"
      R"(<a:bgClr><a:srgbClr val="FFFFFF"/></a:bgClr></a:pattFill><a:ln w="19050">)"
      R"(<a:solidFill><a:srgbClr val="404040"/></a:solidFill><a:prstDash val="sysDot"/></a:ln>)"
      R"(</c:spPr>)";
  const std::string xml =
      std::string(kHead).insert(
          std::string(kHead).find("><c:chart>"),
          R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")") +
      R"(<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Framed</a:t></a:r></a:p></c:rich>)"
      R"(</c:tx><c:overlay val="0"/>)" +
      picture +
      R"(</c:title><c:plotArea><c:barChart><c:barDir val="col"/><c:ser><c:idx val="0"/>)"
      R"(<c:order val="0"/><c:val><c:numRef><c:f>Sheet1!$B$2:$B$4</c:f></c:numRef></c:val>)"
      R"(</c:ser><c:dLbls>)" +
      green +
      R"(<c:showLegendKey val="0"/><c:showVal val="1"/></c:dLbls><c:axId val="1"/>)"
      R"(<c:axId val="2"/></c:barChart><c:catAx><c:axId val="1"/><c:delete val="0"/>)"
      R"(<c:axPos val="b"/><c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/>)"
      R"(<c:delete val="0"/><c:axPos val="l"/><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r>)"
      R"(<a:t>Amount</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/>)" +
      nothing +
      R"(</c:title><c:crossAx val="1"/><c:dispUnits><c:builtInUnit val="thousands"/>)"
      R"(<c:dispUnitsLbl>)" +
      pattern +
      R"(</c:dispUnitsLbl></c:dispUnits></c:valAx></c:plotArea></c:chart></c:chartSpace>)";
  saved_package::TTemplateBook book;
  TKeptPartList parts;
  auto chartPart = Kept("rId1", "chart", "/xl/charts/chart1.xml", xml);
  auto image = Kept("rIdImage", "image", "/xl/media/image1.png", "");
  image->Data = TKeptBytes(png);
  image->ContentType = u"image/png";
  chartPart->Children.push_back(std::move(image));
  TChartInfo chart;
  ASSERT_TRUE(
      TXlsxChartReader::ReadKept(*chartPart, parts, Formulas(book.Workbook), nullptr, chart));
  ASSERT_EQ(chart.Groups.size(), 1u);
  ASSERT_EQ(chart.Series.size(), 1u);
  ASSERT_EQ(chart.Axes.size(), 2u);

  // The title's picture waits for the store; its border is its own.
  EXPECT_EQ(chart.TitleText.Fill.PictureEntry, XlsOldPictures::PngEntry(png));
  EXPECT_TRUE(chart.TitleText.HasFrame());
  EXPECT_EQ(chart_views::Line(chart.TitleText.Border), "255/0/0");
  const struct {
    const char* Name;
    const TChartTextFormat& Text;
    const char* Box;
  } boxes[] = {
      {"group's labels", chart.Groups[0].DefaultLabelText, "none 65280"},
      {"series' labels", chart.Series[0].LabelText, "none 65280"},
      {"axis title", chart.Axes[1].TitleText, "none none"},
      {"unit label", chart.Axes[1].DisplayUnitText, "4210752/1/2 16711680/pattern2/16777215"},
  };
  for (const auto& b : boxes) EXPECT_EQ(chart_views::TextFrame(b.Text), b.Box) << b.Name;
  EXPECT_FALSE(chart.Axes[1].TitleText.HasFrame());

  TWorkbookGlobals& globals = book.Workbook.Get_Globals();
  const int32_t before = TDrawingGroup::PictureCount(globals.DrawingGroup, false);
  ASSERT_TRUE(TChartRecordWriter::BookPictures(chart, globals));
  EXPECT_EQ(TDrawingGroup::PictureCount(globals.DrawingGroup, false), before + 1);
  TDrawingShapeInfo look;
  TDrawingPictureReader::ReadProperties(chart.TitleText.Fill.GelFrame, look);
  EXPECT_EQ(look.FillType, 3u);  // a stretched picture of the store
  EXPECT_EQ(look.FillBlip, static_cast<uint32_t>(before + 1));

  std::vector<const TxBaseRecord*> view;
  const auto records = TChartRecordWriter::EmbeddedChartRecords(chart, nullptr);
  for (const auto& r : records) view.push_back(r.get());
  TChartInfo read;
  ASSERT_TRUE(TChartReader::Read(view, read));
  EXPECT_EQ(chart_views::TextFrames(read), chart_views::TextFrames(chart));
  EXPECT_EQ(chart_views::TextFrames(chart).size(), 4u);  // title, group, series, unit label
}

}  // namespace xlsx_chart_reader_test
