// Chart records written from a view of a chart (as a package's chart part gives it): the chart
// reader finds in them the chart they were written from, kind by kind, and the records are laid
// out as chart sheets and embedded charts hold them. What the records cannot hold is cut, not
// the chart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "tests/workbook/model/ChartViews.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsChartRecords.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace {

/// A 3-D area reference's tokens (the chart's formulas are kept as such bytes).
TBytes Area(int32_t sheet, int32_t row1, int32_t row2, int32_t col) {
  const auto lo = [](int32_t v) { return static_cast<uint8_t>(v & 0xFF); };
  const auto hi = [](int32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
  return {0x3A,     lo(sheet), hi(sheet), lo(row1), hi(row1), lo(row2),
          hi(row2), lo(col),   hi(col),   lo(col),  hi(col)};
}

TChartCache Numbers(const std::vector<double>& values) {
  TChartCache cache;
  for (size_t i = 0; i < values.size(); ++i)
    cache.Points.push_back({static_cast<int32_t>(i), false, values[i], {}});
  cache.Count = static_cast<int32_t>(values.size());
  return cache;
}

TChartCache Texts(const std::vector<UString>& values) {
  TChartCache cache;
  for (size_t i = 0; i < values.size(); ++i)
    cache.Points.push_back({static_cast<int32_t>(i), true, 0, values[i]});
  cache.Count = static_cast<int32_t>(values.size());
  return cache;
}

TChartGroupInfo Group(TChartKind kind, int32_t order, int32_t axisSet = 0) {
  TChartGroupInfo g;
  g.Kind = kind;
  g.Order = order;
  g.AxisSet = axisSet;
  return g;
}

TChartSeriesInfo Series(int32_t index, int32_t group) {
  TChartSeriesInfo s;
  s.Index = s.Order = index;
  s.Group = group;
  s.NameFormula = Area(0, 0, 0, index + 1);
  s.ValuesFormula = Area(0, 1, 3, index + 1);
  s.CategoriesFormula = Area(0, 1, 3, 0);
  s.Name = u"Series " + rtl::IntToStr(index + 1);
  s.Values = Numbers({1.5 + index, 2, -3});
  s.Categories = Texts({u"Jan", u"Feb", u"M\u00e4r"});
  s.TextCategories = true;
  return s;
}

TChartAxisInfo Axis(int32_t set, int32_t kind) {
  TChartAxisInfo a;
  a.AxisSet = set;
  a.Kind = kind;
  return a;
}

TChartInfo BarsWithALineOnSecondaryAxes() {
  TChartInfo c;
  TChartGroupInfo bars = Group(TChartKind::Bar, 0);
  bars.Horizontal = true;
  bars.Stacked = true;
  bars.Gap = 80;
  c.Groups = {bars, Group(TChartKind::Line, 1, 1)};
  TChartSeriesInfo first = Series(0, 0);
  first.Line = {false, false, 0xFF0000, 1, 1};
  first.Area = {false, false, 0x0000FF};
  first.Labels.Value = first.Labels.SeriesName = true;
  TChartPointFormat point;
  point.Index = 1;
  point.Area = {false, false, 0x00FF00};
  first.PointFormats = {point};
  TChartSeriesInfo second = Series(1, 0);
  second.NameFormula.clear();
  second.Name = u"Plan";
  second.CategoriesFormula.clear();
  second.Categories = {};
  second.TextCategories = false;
  TChartSeriesInfo third = Series(2, 1);
  third.Marker.Auto = false;
  third.Marker.Kind = 2;
  third.Marker.LineColor = 0x112233;
  third.Marker.FillColor = 0x445566;
  third.Marker.Size = 140;
  third.Smooth = true;
  c.Series = {first, second, third};
  TChartAxisInfo categories = Axis(0, 0);
  categories.Reversed = true;
  TChartAxisInfo values = Axis(0, 1);
  values.HasMax = true;
  values.Max = 100;
  values.MajorGridlines = true;
  values.HasTitle = true;
  values.Title = u"Units";
  TChartAxisInfo secondary = Axis(1, 1);
  secondary.LogScale = true;
  secondary.HasMin = true;
  secondary.Min = 1;
  secondary.MajorTicks = 1;
  secondary.LabelPlace = 1;
  c.Axes = {categories, values, Axis(1, 0), secondary};
  c.HasTitle = true;
  c.Title = u"Sales";
  c.HasLegend = true;
  c.LegendPlace = 0;
  c.PlotVisibleOnly = false;
  c.EmptyCells = 2;
  // A pale yellow chart with a wide blue border, its plot area grey with no border.
  c.ChartAreaFill = {false, false, 0xFFFFCC};
  c.ChartAreaLine = {false, false, 0x0000FF, 2, 0};
  c.PlotAreaFill = {false, false, 0xC0C0C0};
  c.PlotAreaLine = {false, true};
  return c;
}

TChartInfo PieWithAnExplodedSlice() {
  TChartInfo c;
  TChartGroupInfo pie = Group(TChartKind::Pie, 0);
  pie.VaryColors = true;
  pie.FirstSliceAngle = 90;
  c.Groups = {pie};
  TChartSeriesInfo s = Series(0, 0);
  s.Explosion = 10;
  s.Labels.Percent = s.Labels.Category = true;
  TChartPointFormat point;
  point.Index = 2;
  point.Explosion = 25;
  point.Area = {false, false, 0x336699};
  s.PointFormats = {point};
  c.Series = {s};
  c.HasTitle = true;  // made by the chart
  c.HasLegend = true;
  c.LegendPlace = 3;
  // A chart without axes still has a plot area: filled, bordered in dash-dots; no chart border.
  c.ChartAreaLine = {false, true};
  c.PlotAreaFill = {false, false, 0xEEEEEE};
  c.PlotAreaLine = {false, false, 0x808080, -1, 3};
  return c;
}

TChartInfo Doughnut() {
  TChartInfo c;
  TChartGroupInfo ring = Group(TChartKind::Pie, 0);
  ring.HoleSize = 50;
  c.Groups = {ring};
  c.Series = {Series(0, 0), Series(1, 0)};
  return c;
}

TChartInfo Bubbles() {
  TChartInfo c;
  TChartGroupInfo g = Group(TChartKind::Scatter, 0);
  g.Bubbles = true;
  g.BubbleScale = 150;
  g.BubbleSizeIsWidth = true;
  g.ShowNegativeBubbles = true;
  c.Groups = {g};
  TChartSeriesInfo s = Series(0, 0);
  s.Categories = Numbers({1, 2, 3});
  s.TextCategories = false;
  s.BubbleSizesFormula = Area(0, 1, 3, 5);
  s.BubbleSizes = Numbers({10, 20, 5});
  c.Series = {s};
  TChartAxisInfo x = Axis(0, 0);
  x.HasMin = x.HasMax = true;
  x.Min = 0;
  x.Max = 10;
  TChartAxisInfo y = Axis(0, 1);
  y.Reversed = true;
  c.Axes = {x, y};
  return c;
}

/// 3-D columns one behind the other, the first series drawn as cones cut where the largest value
/// would end, the second as cylinders.
TChartInfo ColumnsOneBehindTheOther() {
  TChartInfo c;
  TChartGroupInfo g = Group(TChartKind::Bar, 0);
  g.ThreeD = true;
  g.Clustered = false;
  g.Rotation = 30;
  g.Elevation = 20;
  g.DepthPercent = 150;
  c.Groups = {g};
  c.Series = {Series(0, 0), Series(1, 0)};
  c.Series[0].BarShape = 4;
  c.Series[1].BarShape = 1;
  TChartAxisInfo depth = Axis(0, 2);
  depth.HasTitle = true;
  depth.Title = u"Years";
  c.Axes = {Axis(0, 0), Axis(0, 1), depth};
  return c;
}

TChartInfo BarOfPie() {
  TChartInfo c;
  TChartGroupInfo g = Group(TChartKind::OfPie, 0);
  g.OfPieBar = true;
  g.SecondPieSize = 60;
  g.Gap = 120;
  g.Split = TChartSplit::Custom;
  g.SecondPlotPoints = {0, 2};
  c.Groups = {g};
  c.Series = {Series(0, 0)};
  return c;
}

TChartInfo FilledRadar() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::FilledRadar, 0)};
  c.Series = {Series(0, 0)};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  return c;
}

TChartInfo WireframeSurface() {
  TChartInfo c;
  TChartGroupInfo g = Group(TChartKind::Surface, 0);
  g.Wireframe = true;
  g.ThreeD = true;
  g.Clustered = false;
  c.Groups = {g};
  c.Series = {Series(0, 0), Series(1, 0)};
  c.Axes = {Axis(0, 0), Axis(0, 1), Axis(0, 2)};
  return c;
}

/// A column chart whose value axis is there for its scale only.
TChartInfo HiddenValueAxis() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Bar, 0)};
  c.Series = {Series(0, 0)};
  TChartAxisInfo values = Axis(0, 1);
  values.Hidden = true;
  c.Axes = {Axis(0, 0), values};
  return c;
}

/// Columns whose every axis is deleted, the value axis still drawing both kinds of gridlines.
TChartInfo GridlinesOfHiddenAxes() {
  TChartInfo c = HiddenValueAxis();
  c.Axes[0].Hidden = true;
  c.Axes[1].MajorGridlines = c.Axes[1].MinorGridlines = true;
  return c;
}

/// Lines whose category labels are drawn in a colour of their own and turned 30 degrees down,
/// whose value labels stand in letters one under the other, with the title and the plot area
/// placed by hand.
TChartInfo LabelsTurnedAndPlacesByHand() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Line, 0)};
  c.Series = {Series(0, 0)};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  c.Axes[0].LabelText.AutoColor = false;
  c.Axes[0].LabelText.Color = 0x00B050;
  c.Axes[0].LabelText.HasRotation = true;
  c.Axes[0].LabelText.Rotation = -30;
  c.Axes[1].LabelText.HasRotation = c.Axes[1].LabelText.Stacked = true;
  c.HasTitle = true;
  c.Title = u"Placed";
  c.TitleText.Placed = true;
  c.TitleText.PlacedX = 2500;
  c.TitleText.PlacedY = 3600;
  c.PlotAreaPlaced = true;
  c.PlotAreaX = 300;
  c.PlotAreaY = 500;
  c.PlotAreaWidth = 3000;
  c.PlotAreaHeight = 2800;
  return c;
}

/// Lines with trend lines of every kind and error bars sized by cells (with what they cached)
/// on one side and by a fixed value on both sides of another series.
TChartInfo LinesWithTrendsAndErrorBars() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Line, 0)};
  TChartSeriesInfo first = Series(0, 0);
  TChartTrendLine cubic;
  cubic.Order = 3;
  cubic.Name = u"Cubic fit";
  cubic.ShowEquation = cubic.ShowRSquared = true;
  cubic.Forward = 2;
  cubic.Backward = 0.5;
  cubic.Line = {false, false, 0x00AA00, 1, 1};
  TChartTrendLine straight;
  straight.HasIntercept = true;
  straight.Intercept = -1.25;
  TChartTrendLine average;
  average.Kind = 4;
  average.Order = 3;
  TChartTrendLine power;
  power.Kind = 3;
  first.TrendLines = {cubic, straight, average, power};
  TChartErrorBars fromCells;
  fromCells.Plus = true;
  fromCells.Source = 4;
  fromCells.EndCaps = false;
  fromCells.PlusFormula = Area(0, 1, 3, 7);
  fromCells.PlusValues = Numbers({0.5, 0.25, 1});
  fromCells.Line = {false, false, 0xFF0000, 0, 0};
  first.ErrorBars = {fromCells};
  TChartSeriesInfo second = Series(1, 0);
  TChartErrorBars fixed;
  fixed.Plus = fixed.Minus = true;
  fixed.Source = 2;
  fixed.Value = 1.5;
  TChartTrendLine exponential;
  exponential.Kind = 1;
  second.TrendLines = {exponential};
  second.ErrorBars = {fixed};
  c.Series = {first, second};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  return c;
}

/// Lines whose weight and dashes are their own while the chart keeps choosing their colour: a
/// wide dashed series line, a dotted trend line and dash-dot major gridlines.
TChartInfo LinesDashedInTheChartsColour() {
  TChartInfo c = LinesWithTrendsAndErrorBars();
  TChartLineFormat dashed;
  dashed.Auto = false;
  dashed.AutoColor = true;
  dashed.Weight = 2;
  dashed.Pattern = 1;
  c.Series[0].Line = dashed;
  c.Series[0].TrendLines[1].Line = dashed;
  c.Series[0].TrendLines[1].Line.Pattern = 2;
  c.Axes[1].MajorGridlines = true;
  c.Axes[1].MajorGridline = dashed;
  c.Axes[1].MajorGridline.Pattern = 3;
  return c;
}

/// Lines over a date axis from 1 Jan 2024 to 31 Dec 2024 (serials 45292 and 45657), its dates
/// grouped by month, a major mark every 3 months and a minor one every 10 days, the value axis
/// crossing it on 1 Jul 2024; the chart may not decide otherwise.
TChartInfo LinesOverADateAxis() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Line, 0)};
  TChartSeriesInfo s = Series(0, 0);
  s.TextCategories = false;
  s.Categories = Numbers({45292, 45323, 45352});
  c.Series = {s};
  TChartAxisInfo dates = Axis(0, 0);
  dates.DateAxis = true;
  dates.AutoDate = false;
  dates.HasMin = dates.HasMax = true;
  dates.Min = 45292;
  dates.Max = 45657;
  dates.HasBaseUnit = true;
  dates.BaseUnit = 1;
  dates.HasMajorUnit = dates.HasMinorUnit = true;
  dates.MajorUnit = 3;
  dates.MajorTimeUnit = 1;
  dates.MinorUnit = 10;
  dates.MinorTimeUnit = 0;
  dates.HasCross = true;
  dates.Cross = 45474;
  dates.LabelOffset = 300;
  dates.LabelAlign = 0;
  c.Axes = {dates, Axis(0, 1)};
  return c;
}

/// Error bars both ways on a scatter chart: a percentage along X on the plus side, the
/// standard error along Y on the minus side, and a logarithmic trend line.
TChartInfo ScatterWithBarsBothWays() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Scatter, 0)};
  TChartSeriesInfo s = Series(0, 0);
  s.Categories = Numbers({1, 2, 4});
  s.TextCategories = false;
  TChartErrorBars x;
  x.AlongX = true;
  x.Plus = true;
  x.Source = 1;
  x.Value = 10;
  TChartErrorBars y;
  y.Minus = true;
  y.Source = 5;
  TChartTrendLine log;
  log.Kind = 2;
  s.TrendLines = {log};
  s.ErrorBars = {x, y};
  c.Series = {s};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  return c;
}

/// A stock chart: lines of high, low and close with high-low lines and up-down bars.
TChartInfo Stock() {
  TChartInfo c;
  TChartGroupInfo g = Group(TChartKind::Line, 0);
  g.HighLowLines = true;
  g.HighLowLine = {false, false, 0x404040, 0, 0};
  g.UpDownBars = true;
  g.UpDownGap = 80;
  g.UpBarArea = {false, false, 0x00B050};
  g.DownBarArea = {false, false, 0xC00000};
  g.DownBarLine = {false, true, 0, 0, 0};
  c.Groups = {g};
  c.Series = {Series(0, 0), Series(1, 0), Series(2, 0)};
  for (TChartSeriesInfo& s : c.Series) s.Line = {false, true, 0, 0, 0};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  return c;
}

/// 3-D lines or areas, one series behind the other, with dashed drop lines.
TChartInfo ThreeDWithDropLines(TChartKind kind) {
  TChartInfo c;
  TChartGroupInfo g = Group(kind, 0);
  g.ThreeD = true;
  g.Clustered = false;
  g.DropLines = true;
  g.DropLine = {false, false, 0xFF0000, 1, 1};
  c.Groups = {g};
  c.Series = {Series(0, 0), Series(1, 0)};
  c.Axes = {Axis(0, 0), Axis(0, 1), Axis(0, 2)};
  return c;
}

TChartInfo ThreeDLinesWithDropLines() { return ThreeDWithDropLines(TChartKind::Line); }
TChartInfo ThreeDAreasWithDropLines() { return ThreeDWithDropLines(TChartKind::Area); }

/// Labels of single points: one shows its category besides the series' values, one is deleted,
/// one says words of its own, one takes them from a cell.
TChartInfo ColumnsWithPointLabels() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Bar, 0)};
  TChartSeriesInfo s = Series(0, 0);
  s.Labels.Value = true;
  TChartPointLabel category;
  category.HasLabels = true;
  category.Labels.Value = category.Labels.Category = true;
  TChartPointLabel deleted;
  deleted.HasLabels = true;
  TChartPointLabel words;
  words.HasText = true;
  words.Words = u"Peak ↑";
  words.Text.AutoColor = false;
  words.Text.Color = 0xFF0000;
  TChartPointLabel cell;
  cell.WordsFormula = Area(0, 5, 5, 1);
  s.PointLabels = {{0, category}, {1, deleted}, {2, words}, {3, cell}};
  c.Series = {s};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  return c;
}

/// Horizontal bars whose value labels of one point are moved by hand, with two trend lines: one
/// showing its equation in a label moved and coloured, with words of its own; one showing
/// nothing. The category axis title (left of the plot in a bar chart) is placed at a place of
/// the chart, the value axis title moved from its own.
TChartInfo BarsWithLabelsAndTitlesMovedByHand() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Bar, 0)};
  c.Groups[0].Horizontal = true;
  TChartSeriesInfo s = Series(0, 0);
  s.Labels.Value = true;
  TChartPointLabel moved;
  moved.HasText = true;
  moved.Text.Moved = true;
  moved.Text.OffsetX = -120;
  moved.Text.OffsetY = 75;
  s.PointLabels = {{2, moved}};
  TChartTrendLine shown;
  shown.ShowEquation = true;
  shown.HasLabelText = true;
  shown.LabelText.Moved = true;
  shown.LabelText.OffsetX = 400;
  shown.LabelText.OffsetY = -200;
  shown.LabelText.AutoColor = false;
  shown.LabelText.Color = 0x0070C0;
  shown.LabelWords = u"y = ax + b";
  TChartTrendLine silent;
  silent.Kind = 2;
  s.TrendLines = {shown, silent};
  c.Series = {s};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  c.Axes[0].HasTitle = c.Axes[1].HasTitle = true;
  c.Axes[0].Title = u"Region";
  c.Axes[0].TitleText.Placed = true;
  c.Axes[0].TitleText.PlacedX = 40;
  c.Axes[0].TitleText.PlacedY = 1800;
  c.Axes[1].Title = u"Sales";
  c.Axes[1].TitleText.Moved = true;
  c.Axes[1].TitleText.OffsetX = 100;
  c.Axes[1].TitleText.OffsetY = -60;
  return c;
}

/// Columns whose group gives the default of its data labels: values and categories, inside the
/// end, in a colour of their own; its series takes them.
TChartInfo ColumnsWithDefaultLabels() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Bar, 0)};
  TChartGroupInfo& g = c.Groups[0];
  g.HasDefaultLabels = true;
  g.DefaultLabels.Value = g.DefaultLabels.Category = true;
  g.DefaultLabelText.LabelPlace = 2;
  g.DefaultLabelText.AutoColor = false;
  g.DefaultLabelText.Color = 0x0000FF;
  TChartSeriesInfo s = Series(0, 0);
  s.Labels = g.DefaultLabels;
  s.LabelText = g.DefaultLabelText;
  c.Series = {s};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  return c;
}

/// Trend lines with legend entries of their own: the first series' cubic fit taken out of the
/// legend, the second's exponential drawn in blue; the series' own entries stay the chart's.
TChartInfo LinesWithTrendLinesInTheLegend() {
  TChartInfo c = LinesWithTrendsAndErrorBars();
  c.HasLegend = true;
  c.Series[0].TrendLines[0].Legend.Deleted = true;
  TChartLegendEntry& blue = c.Series[1].TrendLines[0].Legend;
  blue.HasText = true;
  blue.Text.AutoColor = false;
  blue.Text.Color = 0x0000FF;
  // A series' own entry beside them keeps its place.
  TChartLegendEntry series;
  series.Deleted = true;
  c.Series[1].LegendEntries = {series};
  return c;
}

/// A pie whose labels are joined to their slices by red dashed leader lines, one whose leader
/// lines the chart draws, and a bar of pie with those (it has no flag for them but their line).
TChartInfo PieWithRedLeaderLines() {
  TChartInfo c = PieWithAnExplodedSlice();
  c.Groups[0].LeaderLines = true;
  c.Groups[0].LeaderLine = {false, false, 0xFF0000, 0, 1};
  return c;
}
TChartInfo PieWithLeaderLines() {
  TChartInfo c = PieWithAnExplodedSlice();
  c.Groups[0].LeaderLines = true;
  return c;
}
TChartInfo BarOfPieWithLeaderLines() {
  TChartInfo c = BarOfPie();
  c.Groups[0].LeaderLines = true;
  c.Series[0].Labels.Value = true;
  return c;
}

/// Labels showing their legend key and nothing else: a series', and one point's of another
/// series that shows values.
TChartInfo ColumnsLabelledByTheirKeysAlone() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Bar, 0)};
  TChartSeriesInfo keys = Series(0, 0);
  keys.Labels.LegendKey = true;
  TChartSeriesInfo values = Series(1, 0);
  values.Labels.Value = true;
  TChartPointLabel key;
  key.HasLabels = true;
  key.Labels.LegendKey = true;
  values.PointLabels = {{1, key}};
  c.Series = {keys, values};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  return c;
}

/// Drawing properties of a gradient fill with `stops` shade colours (of 8 bytes each): more than
/// about a thousand run past what one record holds.
TBytes GradientProperties(size_t stops) {
  TBytes shades(6 + stops * 8, 0x11);
  shades[0] = shades[2] = static_cast<uint8_t>(stops), shades[1] = shades[3] = 0;
  shades[4] = 8, shades[5] = 0;
  return TDrawing::PropertyRecord(
      {{0x0180, 7}, {0x0181, 0xFF}, {0x0183, 0xFF0000}, {0x01BF, 0x00100010}}, {{0x0197, shades}});
}

TChartInfo ColumnsWithGradientFills() {
  TChartInfo c = ColumnsWithDefaultLabels();
  c.ChartAreaFill = {false, false, 0xFF0000};
  c.ChartAreaFill.GelFrame = GradientProperties(1100);  // a GELFRAME and a CONTINUE
  c.PlotAreaFill = {false, false, 0x00FF00};
  c.PlotAreaFill.GelFrame = GradientProperties(3);
  c.Series[0].Area = {false, false, 0x0000FF};
  c.Series[0].Area.GelFrame = GradientProperties(4);
  TChartPointFormat point;
  point.Index = 1;
  point.Area = {false, false, 0x00FFFF};
  point.Area.GelFrame = GradientProperties(5);
  c.Series[0].PointFormats = {point};
  return c;
}

/// Drawing properties of a fill showing picture `entry` of the store, stretched (its layout set
/// apart from them).
TBytes PictureProperties(uint32_t entry) {
  return TDrawing::PropertyRecord({{0x0180, 3}, {0x4186, entry}, {0x01BF, 0x00100010}}, {});
}

/// Columns filled with pictures laid in each way: the series' stacked, one point's stacked one
/// picture for every 2.5 units, another's stretched, and a third's saying nothing (as the chart
/// lays it).
TChartInfo ColumnsWithStackedPictures() {
  TChartInfo c;
  c.Groups = {Group(TChartKind::Bar, 0)};
  TChartSeriesInfo s = Series(0, 0);
  const auto picture = [](uint32_t entry, int32_t layout, double unit) {
    TChartAreaFormat area{false, false, 0xFFFFFF};
    area.GelFrame = PictureProperties(entry);
    area.PictureLayout = layout;
    area.PictureStackUnit = unit;
    return area;
  };
  s.Area = picture(1, 2, 1);
  for (const auto& [index, layout, unit] :
       {std::tuple{0, 3, 2.5}, std::tuple{1, 1, 1.0}, std::tuple{2, 0, 1.0}}) {
    TChartPointFormat point;
    point.Index = index;
    point.Area = picture(2, layout, unit);
    s.PointFormats.push_back(point);
  }
  c.Series = {s};
  c.Axes = {Axis(0, 0), Axis(0, 1)};
  return c;
}

/// Fills in patterns of two colours (the chart area's, the plot area's, a series' and one
/// point's, each its own pattern) and a data table with lines between its rows only.
TChartInfo ColumnsWithPatternsAndADataTable() {
  TChartInfo c = ColumnsWithDefaultLabels();
  const auto pattern = [](int64_t fore, int32_t kind, int64_t back) {
    TChartAreaFormat area{false, false, fore};
    area.Pattern = kind;
    area.BackColor = back;
    return area;
  };
  c.ChartAreaFill = pattern(0x112233, 18, 0xFFEEDD);
  c.PlotAreaFill = pattern(0x000000, 2, 0xFFFFFF);
  c.Series[0].Area = pattern(0x0000FF, 9, 0x00FF00);
  TChartPointFormat point;
  point.Index = 1;
  point.Area = pattern(0xFF0000, 13, 0x000000);
  c.Series[0].PointFormats = {point};
  c.HasLegend = true;
  c.HasDataTable = true;
  c.DataTableVertLines = c.DataTableOutline = c.DataTableKeys = false;
  return c;
}

/// Shadows: the chart area's with the border and fill the chart chooses, the plot area's over
/// its own fill, and a legend placed by hand, filled yellow without a border.
TChartInfo ColumnsWhoseAreasCastShadows() {
  TChartInfo c = ColumnsWithDefaultLabels();
  c.ChartAreaShadow = true;
  c.PlotAreaFill = {false, false, 0xF2F2F2};
  c.PlotAreaShadow = true;
  c.HasLegend = true;
  c.LegendPlace = 7;
  c.LegendX = 3000;
  c.LegendY = 400;
  c.LegendWidth = 800;
  c.LegendHeight = 600;
  c.LegendLine = {false, true};
  c.LegendFill = {false, false, 0xFFFF00};
  c.LegendShadow = true;
  return c;
}

/// A pie whose plot area draws nothing but its shadow, and whose legend has a red border of its
/// own and no shadow.
TChartInfo PieWhosePlotAreaCastsOnlyAShadow() {
  TChartInfo c = PieWithAnExplodedSlice();
  c.PlotAreaLine = {false, true};
  c.PlotAreaFill = {false, true};
  c.PlotAreaShadow = true;
  c.LegendLine = {false, false, 0xFF0000, 1, 0};
  c.LegendFill = {false, true};
  return c;
}

/// Boxes of titles and labels with borders and fills of their own: the chart's title bordered
/// and filled, the value axis' title in a pattern, its unit label in a fill whose GELFRAME says
/// more, the series' labels with a border alone, one point's label filled without a border and a
/// trend line's label in a dashed border over a fill.
TChartInfo BarsWithFramedTitlesAndLabels() {
  TChartInfo c = BarsWithLabelsAndTitlesMovedByHand();
  c.HasTitle = true;
  c.Title = u"Sales by region";
  c.TitleText.Border = {false, false, 0x1F4E79, 1, 0};
  c.TitleText.Fill = {false, false, 0xDDEBF7};
  TChartAreaFormat pattern{false, false, 0x00B050};
  pattern.Pattern = 5;
  pattern.BackColor = 0xFFFFFF;
  c.Axes[1].TitleText.Fill = pattern;
  c.Axes[1].DisplayUnit = 3;
  c.Axes[1].DisplayUnitLabel = true;
  c.Axes[1].DisplayUnitText.Fill = {false, false, 0xFFC000};
  c.Axes[1].DisplayUnitText.Fill.GelFrame = {0x03, 0x00, 0x0B, 0xF0, 0x00, 0x00, 0x00, 0x00};
  TChartSeriesInfo& s = c.Series[0];
  s.LabelText.Border = {false, false, 0xFF0000, 0, 0};
  TChartPointLabel& point = s.PointLabels[2];
  point.Text.Border = {false, true};
  point.Text.Fill = {false, false, 0xFFFF00};
  s.TrendLines[0].LabelText.Border = {false, false, 0x7030A0, 1, 1};
  s.TrendLines[0].LabelText.Fill = {false, false, 0xF2F2F2};
  return c;
}

std::vector<const TxBaseRecord*> View(const std::vector<TRecordPtr<TxBaseRecord>>& records) {
  std::vector<const TxBaseRecord*> out;
  for (const auto& r : records) out.push_back(r.get());
  return out;
}

TChartInfo ReadBack(const std::vector<TRecordPtr<TxBaseRecord>>& records) {
  TChartInfo read;
  EXPECT_TRUE(TChartReader::Read(View(records), read));
  return read;
}

struct TCase {
  const char* Name;
  TChartInfo (*Make)();
};

const TCase kCases[] = {
    {"bars with a line on secondary axes", BarsWithALineOnSecondaryAxes},
    {"pie with an exploded slice", PieWithAnExplodedSlice},
    {"doughnut", Doughnut},
    {"bubbles", Bubbles},
    {"3-D columns one behind the other", ColumnsOneBehindTheOther},
    {"bar of pie", BarOfPie},
    {"filled radar", FilledRadar},
    {"wireframe surface", WireframeSurface},
    {"hidden value axis", HiddenValueAxis},
    {"gridlines of hidden axes", GridlinesOfHiddenAxes},
    {"labels turned and places by hand", LabelsTurnedAndPlacesByHand},
    {"lines with trend lines and error bars", LinesWithTrendsAndErrorBars},
    {"lines dashed in the chart's colour", LinesDashedInTheChartsColour},
    {"lines over a date axis", LinesOverADateAxis},
    {"scatter with error bars both ways", ScatterWithBarsBothWays},
    {"stock chart", Stock},
    {"3-D lines with drop lines", ThreeDLinesWithDropLines},
    {"3-D areas with drop lines", ThreeDAreasWithDropLines},
    {"columns with labels of single points", ColumnsWithPointLabels},
    {"bars with labels and titles moved by hand", BarsWithLabelsAndTitlesMovedByHand},
    {"columns whose group gives its labels' default", ColumnsWithDefaultLabels},
    {"columns with gradient fills", ColumnsWithGradientFills},
    {"columns with pattern fills and a data table", ColumnsWithPatternsAndADataTable},
    {"lines with trend lines in the legend", LinesWithTrendLinesInTheLegend},
    {"pie with red leader lines", PieWithRedLeaderLines},
    {"pie with leader lines", PieWithLeaderLines},
    {"bar of pie with leader lines", BarOfPieWithLeaderLines},
    {"columns labelled by their keys alone", ColumnsLabelledByTheirKeysAlone},
    {"columns with stacked pictures", ColumnsWithStackedPictures},
    {"columns whose areas cast shadows", ColumnsWhoseAreasCastShadows},
    {"pie whose plot area casts only a shadow", PieWhosePlotAreaCastsOnlyAShadow},
    {"bars with framed titles and labels", BarsWithFramedTitlesAndLabels}};

// The FRAMEs standing directly in the block of a TEXT record: the boxes of titles and labels.
size_t FramesOfTexts(const std::vector<TRecordPtr<TxBaseRecord>>& records) {
  size_t frames = 0;
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    if (records[i]->Id != ChartId::kText || records[i + 1]->Id != ChartId::kBegin) continue;
    int32_t depth = 0;
    for (size_t j = i + 1; j < records.size(); ++j) {
      if (records[j]->Id == ChartId::kBegin) ++depth;
      if (records[j]->Id == ChartId::kEnd && --depth == 0) break;
      if (depth == 1 && records[j]->Id == ChartId::kFrame) ++frames;
    }
  }
  return frames;
}

}  // namespace

TEST(XlsChartRecords, EachKindOfChartIsReadBackAsWritten) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TChartInfo chart = c.Make();
    const std::vector<TRecordPtr<TxBaseRecord>> records =
        TChartRecordWriter::ChartSheetRecords(chart, nullptr);
    chart_views::ExpectSameChart(chart, ReadBack(records));
    // A text without a box of its own writes none, so readers draw it as the chart chooses.
    EXPECT_EQ(FramesOfTexts(records), chart_views::TextFrames(chart).size());
    // An embedded chart's substream says the same from its BOF on.
    chart_views::ExpectSameChart(
        chart, ReadBack(TChartRecordWriter::EmbeddedChartRecords(chart, nullptr)));
  }
  // The axis kept for its scale is read as such, not as one drawn.
  const TChartInfo read =
      ReadBack(TChartRecordWriter::ChartSheetRecords(HiddenValueAxis(), nullptr));
  ASSERT_EQ(read.Axes.size(), 2u);
  EXPECT_FALSE(read.Axes[0].Hidden);
  EXPECT_TRUE(read.Axes[1].Hidden);
  // Gridlines keep their own dashes and weight in the chart's colour.
  const TChartInfo dashed =
      ReadBack(TChartRecordWriter::ChartSheetRecords(LinesDashedInTheChartsColour(), nullptr));
  ASSERT_EQ(dashed.Axes.size(), 2u);
  EXPECT_EQ(chart_views::Line(dashed.Axes[1].MajorGridline), "autocolor/2/3");
  // A plot area's place is taken only where the chart says it was placed by hand: an axis
  // parent's POS alone (which other writers fill with where the chart put it) is not.
  std::vector<TRecordPtr<TxBaseRecord>> records =
      TChartRecordWriter::ChartSheetRecords(LabelsTurnedAndPlacesByHand(), nullptr);
  for (auto& r : records)
    if (r->Id == ChartId::kShtProps) r->Data[0] &= 0xEF;
  EXPECT_FALSE(ReadBack(records).PlotAreaPlaced);
}

// A data table holds a legend of its own; a border, fill and shadow its FRAME gives are the data
// table's, not those of the chart's legend (which gives none here).
TEST(XlsChartRecords, ADataTablesLegendFrameIsNotTheChartsLegend) {
  std::vector<TRecordPtr<TxBaseRecord>> records =
      TChartRecordWriter::ChartSheetRecords(ColumnsWithPatternsAndADataTable(), nullptr);
  const auto find = [&](size_t from, int32_t id) {
    while (from < records.size() && records[from]->Id != id) ++from;
    return from;
  };
  // The chart area's FRAME block (FRAME, BEGIN, LINEFORMAT, AREAFORMAT, END), made shadowed,
  // goes after the POS of the data table's legend.
  const size_t chartArea = find(0, ChartId::kFrame);
  const size_t tablePos = find(find(find(0, ChartId::kDat), ChartId::kLegend), ChartId::kPos);
  ASSERT_LT(tablePos, records.size());
  std::vector<TRecordPtr<TxBaseRecord>> block;
  for (size_t i = chartArea; i < chartArea + 5; ++i)
    block.emplace_back(new TxBaseRecord(records[i]->Id, records[i]->Data));
  ASSERT_EQ(block[4]->Id, ChartId::kEnd);
  block[0]->Data[0] = static_cast<uint8_t>(ChartId::kFrameShadowed);
  records.insert(records.begin() + static_cast<std::ptrdiff_t>(tablePos) + 1,
                 std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));

  const TChartInfo read = ReadBack(records);
  EXPECT_TRUE(read.HasDataTable);
  EXPECT_FALSE(read.LegendShadow);
  EXPECT_TRUE(read.LegendLine.Auto);
  EXPECT_TRUE(read.LegendFill.Auto);
  EXPECT_FALSE(read.ChartAreaShadow);
}

// Blocks open and close in pairs, each series names its four data sources, a chart sheet's
// records run from its page setup to its window and EOF, an embedded chart's from a chart BOF.
TEST(XlsChartRecords, RecordsAreLaidOutAsChartSubstreams) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const auto sheet = TChartRecordWriter::ChartSheetRecords(c.Make(), nullptr);
    ASSERT_GE(sheet.size(), 6u);
    EXPECT_EQ(sheet[0]->Id, 0x00A1);  // SETUP
    EXPECT_EQ(sheet[2]->Id, ChartId::kUnits);
    EXPECT_EQ(sheet[3]->Id, ChartId::kChart);
    EXPECT_EQ(sheet[sheet.size() - 2]->Id, 0x023E);  // WINDOW2 of a chart sheet
    EXPECT_EQ(sheet[sheet.size() - 2]->Data.size(), 10u);
    EXPECT_EQ(sheet.back()->Id, BiffId::kEof);
    int32_t depth = 0;
    int32_t brais = -1;
    for (const auto& r : sheet) {
      if (r->Id == ChartId::kBegin) ++depth;
      if (r->Id == ChartId::kEnd) --depth;
      ASSERT_GE(depth, 0);
      if (r->Id == ChartId::kSeries) brais = 0;
      if (r->Id == ChartId::kBrai && brais >= 0) ++brais;
      if (r->Id == ChartId::kSerToCrt) {
        EXPECT_EQ(brais, 4);
        brais = -1;
      }
    }
    EXPECT_EQ(depth, 0);
    const auto embedded = TChartRecordWriter::EmbeddedChartRecords(c.Make(), nullptr);
    ASSERT_FALSE(embedded.empty());
    EXPECT_EQ(embedded.front()->Id, BiffId::kBof);
    EXPECT_EQ(embedded.front()->GetWord(2), 0x0020);
    EXPECT_EQ(embedded.back()->Id, BiffId::kEof);
  }
}

// What the records cannot hold is cut piece by piece: a name past 255 characters, a fifth
// group on one axis set (with its series), a value that is no number, a formula longer than its
// record, series past the 255th; the rest stays, texts outside Latin-1 included.
TEST(XlsChartRecords, WhatTheRecordsCannotHoldIsCutNotTheChart) {
  TChartInfo c;
  for (int32_t g = 0; g < 5; ++g) c.Groups.push_back(Group(TChartKind::Line, g));
  for (int32_t s = 0; s < 5; ++s) c.Series.push_back(Series(s, s));
  c.Series[0].Name = UString(300, u'x');
  c.Series[1].Name = u"\u03a3\u03cd\u03bd\u03bf\u03bb\u03bf";
  c.Series[2].Values.Points[1].Number = std::numeric_limits<double>::quiet_NaN();
  c.Series[3].ValuesFormula.assign(9000, 0x3A);  // more than a record holds
  const TChartInfo read = ReadBack(TChartRecordWriter::ChartSheetRecords(c, nullptr));
  EXPECT_EQ(read.Groups.size(), 4u);
  ASSERT_EQ(read.Series.size(), 4u);
  EXPECT_EQ(read.Series[0].Name, UString(255, u'x'));
  EXPECT_EQ(read.Series[1].Name, c.Series[1].Name);
  EXPECT_EQ(chart_views::Points(read.Series[2].Values), "0=3.500000 2=-3.000000 ");
  EXPECT_EQ(read.Series[0].Categories.Points[2].Text, u"M\u00e4r");
  EXPECT_TRUE(read.Series[3].ValuesFormula.empty());
  EXPECT_EQ(chart_views::Points(read.Series[3].Values), chart_views::Points(c.Series[3].Values));
  // 300 series of one group: 255 are written.
  TChartInfo many;
  many.Groups.push_back(Group(TChartKind::Line, 0));
  for (int32_t s = 0; s < 300; ++s) many.Series.push_back(Series(s, 0));
  EXPECT_EQ(ReadBack(TChartRecordWriter::ChartSheetRecords(many, nullptr)).Series.size(), 255u);
}

// Pies, radars and surfaces have neither trend lines nor error bars, and bars along X belong to
// scatter charts only: the records leave those out, and the series stay.
TEST(XlsChartRecords, TrendLinesAndErrorBarsOnlyWhereTheKindHasThem) {
  for (const TChartKind kind : {TChartKind::Pie, TChartKind::Radar, TChartKind::Bar}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TChartInfo c = LinesWithTrendsAndErrorBars();
    c.Groups[0].Kind = kind;
    for (TChartSeriesInfo& s : c.Series) s.ErrorBars[0].AlongX = true;
    const TChartInfo read = ReadBack(TChartRecordWriter::ChartSheetRecords(c, nullptr));
    ASSERT_EQ(read.Series.size(), 2u);
    for (const TChartSeriesInfo& s : read.Series) {
      EXPECT_TRUE(s.ErrorBars.empty());
      EXPECT_EQ(s.TrendLines.empty(), kind != TChartKind::Bar);
    }
  }
}

// Texts keep the workbook fonts and number formats they name: a title, axis labels with a
// number format of their own, the legend, a series' data labels with theirs, one point's label,
// the default of a group's labels, the chart's default text and the data table's text (apart
// from the legend's); each font the chart uses gets one FBI, before the chart.
TEST(XlsChartRecords, TextsKeepTheirFontsAndNumberFormats) {
  TChartInfo c = ColumnsWithPointLabels();
  c.HasTitle = true;
  c.Title = u"Sales";
  c.TitleText.FontIndex = 5;
  c.Axes[1].LabelText.FontIndex = 6;
  c.Axes[1].LabelText.FormatIndex = 164;
  c.HasLegend = true;
  c.LegendText.FontIndex = 7;
  c.Series[0].LabelText.FontIndex = 5;
  c.Series[0].LabelText.FormatIndex = 10;
  c.Series[0].PointLabels[2].Text.FontIndex = 9;
  c.HasDefaultText = true;
  c.DefaultText.FontIndex = 8;
  TChartGroupInfo& g = c.Groups[0];
  g.HasDefaultLabels = true;
  g.DefaultLabels.Percent = true;
  g.DefaultLabelText.FontIndex = 11;
  g.DefaultLabelText.FormatIndex = 12;
  g.DefaultLabelText.AutoColor = false;
  g.DefaultLabelText.Color = 0x00FF00;
  // The data table's text stands in a legend of its own inside the table's block.
  c.HasDataTable = true;
  c.DataTableText.FontIndex = 13;
  c.DataTableText.AutoColor = false;
  c.DataTableText.Color = 0x336699;
  for (const bool embedded : {false, true}) {
    SCOPED_TRACE(embedded);
    const auto records = embedded ? TChartRecordWriter::EmbeddedChartRecords(c, nullptr)
                                  : TChartRecordWriter::ChartSheetRecords(c, nullptr);
    const TChartInfo read = ReadBack(records);
    EXPECT_EQ(read.TitleText.FontIndex, 5);
    ASSERT_EQ(read.Axes.size(), 2u);
    EXPECT_EQ(read.Axes[0].LabelText.FontIndex, -1);
    EXPECT_EQ(read.Axes[0].LabelText.FormatIndex, -1);
    EXPECT_EQ(read.Axes[1].LabelText.FontIndex, 6);
    EXPECT_EQ(read.Axes[1].LabelText.FormatIndex, 164);
    EXPECT_EQ(read.LegendText.FontIndex, 7);
    EXPECT_TRUE(read.LegendText.AutoColor);
    ASSERT_TRUE(read.HasDataTable);
    EXPECT_EQ(read.DataTableText.FontIndex, 13);
    EXPECT_FALSE(read.DataTableText.AutoColor);
    EXPECT_EQ(read.DataTableText.Color, 0x336699);
    EXPECT_EQ(read.Series[0].LabelText.FontIndex, 5);
    EXPECT_EQ(read.Series[0].LabelText.FormatIndex, 10);
    ASSERT_TRUE(read.Series[0].PointLabels.count(2));
    EXPECT_EQ(read.Series[0].PointLabels.at(2).Text.FontIndex, 9);
    EXPECT_EQ(read.Series[0].PointLabels.at(2).Text.Color, 0xFF0000);
    EXPECT_TRUE(read.HasDefaultText);
    EXPECT_EQ(read.DefaultText.FontIndex, 8);
    // The group's labels' default keeps its font, number format and colour.
    ASSERT_TRUE(read.Groups[0].HasDefaultLabels);
    EXPECT_EQ(read.Groups[0].DefaultLabelText.FontIndex, 11);
    EXPECT_EQ(read.Groups[0].DefaultLabelText.FormatIndex, 12);
    EXPECT_FALSE(read.Groups[0].DefaultLabelText.AutoColor);
    EXPECT_EQ(read.Groups[0].DefaultLabelText.Color, 0x00FF00);
    EXPECT_EQ(chart_views::Labels(read.Groups[0].DefaultLabels), "P");
    std::vector<uint32_t> bases;
    bool chartSeen = false;
    for (const auto& r : records) {
      if (r->Id == ChartId::kChart) chartSeen = true;
      if (r->Id == ChartId::kFbi) {
        EXPECT_FALSE(chartSeen);
        ASSERT_EQ(r->Data.size(), 10u);
        bases.push_back(r->GetWord(8));
      }
    }
    EXPECT_EQ(bases, (std::vector<uint32_t>{5, 7, 8, 13, 6, 11, 9}));
  }
}

// A value axis' display units are written with their label's text block, which links to
// nothing: read back, the label's words and font are the axis' unit label's, the axis' title
// stays its own, and a block that claims (by an OBJECTLINK) to be the axis' title is still the
// unit's label, never its title.
TEST(XlsChartRecords, TheDisplayUnitsLabelBelongsToItsAxisNotToATitle) {
  TChartInfo c = ColumnsWithPointLabels();
  TChartAxisInfo& values = c.Axes[1];
  values.DisplayUnit = 5;
  values.DisplayUnitLabel = true;
  values.DisplayUnitCaption = u"Millions";
  values.DisplayUnitText.FontIndex = 9;
  const TxBaseRecord claimsTheTitle(ChartId::kObjectLink, {2, 0, 0, 0, 0, 0});
  for (const bool titled : {false, true}) {
    for (const bool claim : {false, true}) {
      SCOPED_TRACE(std::string(titled ? "with a title" : "no title") +
                   (claim ? ", the label claims the title" : ""));
      values.HasTitle = titled;
      values.Title = titled ? u"Amount" : u"";
      const auto records = TChartRecordWriter::ChartSheetRecords(c, nullptr);
      std::vector<const TxBaseRecord*> view = View(records);
      if (claim) {
        // Before the END that closes the label's block (the END before ENDOBJECT).
        const auto end = std::find_if(view.begin(), view.end(), [](const TxBaseRecord* r) {
          return r->Id == ChartId::kEndObject;
        });
        ASSERT_NE(end, view.end());
        view.insert(end - 1, &claimsTheTitle);
      }
      TChartInfo read;
      ASSERT_TRUE(TChartReader::Read(view, read));
      ASSERT_EQ(read.Axes.size(), 2u);
      EXPECT_EQ(chart_views::Axis(read.Axes[1]), std::string("set0 kind1 ticks203") +
                                                     (titled ? " title'Amount'" : "") +
                                                     " units5/label'Millions'");
      EXPECT_EQ(read.Axes[1].DisplayUnitText.FontIndex, 9);
      EXPECT_FALSE(read.Axes[0].HasTitle);
      EXPECT_FALSE(read.HasTitle);
    }
  }
  // The label's font scales with the chart as the others do.
  bool based = false;
  for (const auto& r : TChartRecordWriter::ChartSheetRecords(c, nullptr))
    if (r->Id == ChartId::kFbi && r->Data.size() == 10 && r->GetWord(8) == 9) based = true;
  EXPECT_TRUE(based);
}
