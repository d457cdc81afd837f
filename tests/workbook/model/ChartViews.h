#pragma once
// Comparing two views of a chart (TChartInfo) on what both chart records and chart parts carry:
// the groups (by kind and axis set, with a line chart's high-low lines and up-down bars, drop
// lines, series lines and a pie's leader lines), the series with their formulas, cached values,
// formats (how picture fills lay their pictures too), trend lines with their legend entries,
// error bars and the labels of single points, the axes that are drawn (with their labels' colour
// and turn, the display units of value axes and the words of their labels) and the gridlines of
// hidden ones, the titles and where they stand, the legend, how empty and hidden cells plot, the
// borders, fills and shadows of the chart and plot areas and the legend, the borders and fills of
// the boxes of titles and labels, a plot area placed by hand and the data table.
// Group numbers, the class of formula tokens and the fonts and number formats of texts are not
// compared.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace chart_views {

inline std::string Points(const TChartCache& cache) {
  std::string out;
  for (const TChartPoint& p : cache.Points)
    out += std::to_string(p.Index) + "=" +
           (p.IsText ? "'" + rtl::ToUtf8(p.Text) + "'" : std::to_string(p.Number)) + " ";
  return out;
}

/// The tokens of a reference with the class of its first token made the reference class: a
/// formula typed for a cell gives values, a chart's gives references, to the same cells.
inline TBytes Reference(TBytes tokens) {
  if (!tokens.empty() && (tokens[0] & 0x60) != 0)
    tokens[0] = static_cast<uint8_t>((tokens[0] & 0x1F) | 0x20);
  return tokens;
}

inline std::string Line(const TChartLineFormat& l) {
  if (l.Auto) return "auto";
  if (l.None) return "none";
  return (l.AutoColor ? std::string("autocolor") : std::to_string(l.Color)) + "/" +
         std::to_string(l.Weight) + "/" + std::to_string(l.Pattern);
}

inline std::string Area(const TChartAreaFormat& a) {
  const std::string swapped = a.InvertIfNegative ? "/invert" : "";
  if (a.Auto) return "auto" + swapped;
  if (a.None) return "none" + swapped;
  // The drawing properties of its GELFRAME, byte for byte.
  std::string gel;
  for (const uint8_t b : a.GelFrame)
    gel += "0123456789ABCDEF"[b >> 4], gel += "0123456789ABCDEF"[b & 15];
  const std::string pattern =
      a.Pattern > 0 ? "/pattern" + std::to_string(a.Pattern) + "/" + std::to_string(a.BackColor)
                    : "";
  // How a picture fill lays its picture, where it says so.
  const std::string layout =
      a.PictureLayout > 0
          ? "/layout" + std::to_string(a.PictureLayout) +
                (a.PictureLayout == 3 ? "x" + std::to_string(a.PictureStackUnit) : "")
          : "";
  return std::to_string(a.Color) + pattern + (gel.empty() ? "" : "/" + gel) + layout + swapped;
}

inline std::string Marker(const TChartMarkerFormat& m) {
  if (m.Auto) return "auto";
  return std::to_string(m.Kind) + "/" + std::to_string(m.LineColor) + "/" +
         std::to_string(m.FillColor) + "/" + std::to_string(m.Size) + (m.NoFill ? "/nofill" : "") +
         (m.NoLine ? "/noline" : "");
}

inline std::string Labels(const TChartLabels& l) {
  return std::string(l.Value ? "V" : "") + (l.Percent ? "P" : "") + (l.Category ? "C" : "") +
         (l.SeriesName ? "S" : "") + (l.BubbleSize ? "B" : "") + (l.LegendKey ? "K" : "") +
         (l.Separator.empty() ? "" : " sep'" + rtl::ToUtf8(l.Separator) + "'");
}

/// One legend entry that differs from the chart's: whose (the series' or a point's), deleted or
/// drawn in a look of its own (with its colour).
inline std::string LegendEntry(const TChartLegendEntry& e) {
  return (e.Point < 0 ? std::string("series") : "point" + std::to_string(e.Point)) +
         (e.Deleted ? " deleted" : "") +
         (e.HasText
              ? " look " + (e.Text.AutoColor ? std::string("auto") : std::to_string(e.Text.Color))
              : "");
}

/// Where a title or label stands: at a place of the chart, moved by an offset from the chart's own
/// place, or where the chart puts it.
inline std::string TitlePlace(const TChartTextFormat& f) {
  if (f.Placed) return "at " + std::to_string(f.PlacedX) + " " + std::to_string(f.PlacedY);
  if (f.Moved) return "moved " + std::to_string(f.OffsetX) + " " + std::to_string(f.OffsetY);
  return "auto";
}

inline std::string Trend(const TChartTrendLine& t) {
  std::string out = "kind" + std::to_string(t.Kind) + " order" + std::to_string(t.Order);
  if (t.HasIntercept) out += " intercept" + std::to_string(t.Intercept);
  out += t.ShowEquation ? " equation" : "";
  out += t.ShowRSquared ? " r2" : "";
  out += " ahead" + std::to_string(t.Forward) + " back" + std::to_string(t.Backward);
  out += " '" + rtl::ToUtf8(t.Name) + "' " + Line(t.Line);
  if (t.Legend.Deleted || t.Legend.HasText) out += " legend " + LegendEntry(t.Legend);
  // A label is drawn only where the trend line shows something.
  if (t.HasLabelText && (t.ShowEquation || t.ShowRSquared))
    out += " label " + TitlePlace(t.LabelText) + " '" + rtl::ToUtf8(t.LabelWords) + "' " +
           (t.LabelText.AutoColor ? std::string("auto") : std::to_string(t.LabelText.Color));
  return out;
}

inline std::string Bars(const TChartErrorBars& b) {
  std::string out = std::string(b.AlongX ? "x" : "y") + (b.Plus ? "+" : "") + (b.Minus ? "-" : "");
  out += " source" + std::to_string(b.Source) + (b.EndCaps ? " caps" : "") + " " + Line(b.Line);
  if (b.Source == 4) {
    const auto tokens = [](const TBytes& f) { return std::to_string(f.size()) + "b"; };
    if (b.Plus) out += " plus " + tokens(b.PlusFormula) + " " + Points(b.PlusValues);
    if (b.Minus) out += " minus " + tokens(b.MinusFormula) + " " + Points(b.MinusValues);
  } else if (b.Source != 5) {
    out += " value" + std::to_string(b.Value);
  }
  return out;
}

/// The labels of single points that show or say something other than their series'.
inline std::map<int32_t, std::string> PointLabels(const TChartSeriesInfo& s) {
  std::map<int32_t, std::string> out;
  for (const auto& [index, label] : s.PointLabels) {
    const TChartLabels& shown = label.HasLabels ? label.Labels : s.Labels;
    const std::string moved = label.HasText && label.Text.Moved ? " " + TitlePlace(label.Text) : "";
    if (Labels(shown) == Labels(s.Labels) && label.Words.empty() && label.WordsFormula.empty() &&
        moved.empty())
      continue;
    out[index] = Labels(shown) + " '" + rtl::ToUtf8(label.Words) + "'" +
                 (label.WordsFormula.empty() ? "" : "f") + moved;
  }
  return out;
}

/// The legend entries of a series that differ from the chart's: whose (the series' or a point's),
/// deleted or drawn in a look of its own (with its colour).
inline std::vector<std::string> LegendEntries(const TChartSeriesInfo& s) {
  std::vector<std::string> out;
  for (const TChartLegendEntry& e : s.LegendEntries) out.push_back(LegendEntry(e));
  return out;
}

inline std::string Group(const TChartGroupInfo& g) {
  std::string out = std::to_string(static_cast<int>(g.Kind)) + " set" + std::to_string(g.AxisSet);
  out += g.VaryColors ? " varied" : "";
  switch (g.Kind) {
    case TChartKind::Bar:
      out += std::string(g.Horizontal ? " across" : " up") + " gap" + std::to_string(g.Gap);
      if (!g.Stacked && !g.Percent) out += " overlap" + std::to_string(g.Overlap);
      break;
    case TChartKind::Pie:
      out += " angle" + std::to_string(g.FirstSliceAngle) + " hole" + std::to_string(g.HoleSize);
      break;
    case TChartKind::Scatter:
      if (g.Bubbles)
        out += " bubbles" + std::to_string(g.BubbleScale) + (g.BubbleSizeIsWidth ? " width" : "") +
               (g.ShowNegativeBubbles ? " negative" : "");
      break;
    case TChartKind::OfPie:
      out += std::string(g.OfPieBar ? " bar" : " pie") + std::to_string(g.SecondPieSize) + " gap" +
             std::to_string(g.Gap);
      // How its points are split, when the chart does not choose.
      if (g.Split == TChartSplit::Custom) {
        out += " split";
        for (const int32_t p : g.SecondPlotPoints) out += " " + std::to_string(p);
      } else if (g.Split != TChartSplit::Auto) {
        out += " split" + std::to_string(static_cast<int>(g.Split)) + "/" +
               std::to_string(g.SplitValue);
      }
      break;
    case TChartKind::Surface:
      out += g.Wireframe ? " wire" : "";
      break;
    default:
      break;
  }
  out += g.Stacked ? " stacked" : "";
  out += g.Percent ? " percent" : "";
  if (g.HighLowLines) out += " highlow " + Line(g.HighLowLine);
  if (g.DropLines) out += " drop " + Line(g.DropLine);
  if (g.SeriesLines) out += " serieslines " + Line(g.SeriesLine);
  if (g.IsPie() && g.LeaderLines) out += " leaderlines " + Line(g.LeaderLine);
  if (g.UpDownBars)
    out += " updown" + std::to_string(g.UpDownGap) + " " + Line(g.UpBarLine) + "/" +
           Area(g.UpBarArea) + " " + Line(g.DownBarLine) + "/" + Area(g.DownBarArea);
  // The default of the group's labels: what they show (the series' names aside, which chart
  // records keep per series only) and where they stand.
  if (g.HasDefaultLabels) {
    TChartLabels shown = g.DefaultLabels;
    shown.SeriesName = false;
    out += " labels " + Labels(shown) + " at" + std::to_string(g.DefaultLabelText.LabelPlace);
  }
  if (g.ThreeD && !(g.Kind == TChartKind::Scatter))
    out += " 3d" + std::to_string(g.Rotation) + "/" + std::to_string(g.Elevation) + "/" +
           std::to_string(g.DepthPercent) + (g.RightAngles ? "/right" : "") +
           (g.Kind == TChartKind::Bar && !g.Clustered ? "/behind" : "");
  return out;
}

inline std::string Axis(const TChartAxisInfo& a) {
  std::string out = "set" + std::to_string(a.AxisSet) + " kind" + std::to_string(a.Kind);
  out += a.Reversed ? " reversed" : "";
  out += a.LogScale ? " log" : "";
  if (a.HasMin) out += " min" + std::to_string(a.Min);
  if (a.HasMax) out += " max" + std::to_string(a.Max);
  out += a.MajorGridlines ? " major" : "";
  out += a.MinorGridlines ? " minor" : "";
  out += " ticks" + std::to_string(a.MajorTicks) + std::to_string(a.MinorTicks) +
         std::to_string(a.LabelPlace);
  // How its labels are drawn: their colour and turn, where the axis gives them.
  if (!a.LabelText.AutoColor) out += " colour" + std::to_string(a.LabelText.Color);
  if (a.LabelText.Stacked) out += " stacked";
  if (a.LabelText.HasRotation && !a.LabelText.Stacked && a.LabelText.Rotation != 0)
    out += " turned" + std::to_string(a.LabelText.Rotation);
  if (a.HasTitle)
    out += " title'" + rtl::ToUtf8(a.Title) + "'" + (a.TitleFormula.empty() ? "" : "f") +
           (a.TitleText.Placed || a.TitleText.Moved ? " " + TitlePlace(a.TitleText) : "");
  // Category labels standing apart from the axis or off the middle of their marks.
  if (a.Kind == 0 && (a.LabelOffset != 100 || a.LabelAlign != 1))
    out += " labels" + std::to_string(a.LabelOffset) + "/" + std::to_string(a.LabelAlign);
  // Value labels shown in a unit: a power of ten by number, or a multiplier of its own.
  if (a.DisplayUnit != 0) {
    out += " units" + (a.DisplayUnit == -1 ? "x" + std::to_string(a.CustomUnit)
                                           : std::to_string(a.DisplayUnit));
    out += a.DisplayUnitLabel ? "/label" : "";
    // The label's words, when they are not the chart's own.
    if (!a.DisplayUnitCaption.empty() || !a.DisplayUnitFormula.empty())
      out +=
          "'" + rtl::ToUtf8(a.DisplayUnitCaption) + "'" + (a.DisplayUnitFormula.empty() ? "" : "f");
  }
  if (a.DateAxis) {
    const auto unit = [](int32_t u) { return std::string(1, "dmy"[std::clamp(u, 0, 2)]); };
    out += std::string(" dates") + (a.AutoDate ? " auto" : "");
    if (a.HasBaseUnit) out += " base" + unit(a.BaseUnit);
    if (a.HasMajorUnit) out += " major" + std::to_string(a.MajorUnit) + unit(a.MajorTimeUnit);
    if (a.HasMinorUnit) out += " minor" + std::to_string(a.MinorUnit) + unit(a.MinorTimeUnit);
    if (a.HasCross) out += " cross" + std::to_string(a.Cross);
  }
  return out;
}

/// The border, fill and shadow of the chart area, then of the plot area, then of the legend. A
/// plot area or legend the chart draws itself is drawn without border and fill in a chart part,
/// as one saying so.
inline std::string Frames(const TChartInfo& c) {
  const TChartLineFormat none{false, true};
  const TChartAreaFormat noFill{false, true};
  const auto drawn = [&](const TChartLineFormat& line, const TChartAreaFormat& fill, bool shadow) {
    return Line(line.Auto ? none : line) + " " + Area(fill.Auto ? noFill : fill) +
           (shadow ? " shadow" : "");
  };
  return Line(c.ChartAreaLine) + " " + Area(c.ChartAreaFill) +
         (c.ChartAreaShadow ? " shadow" : "") + ", " +
         drawn(c.PlotAreaLine, c.PlotAreaFill, c.PlotAreaShadow) + ", " +
         drawn(c.LegendLine, c.LegendFill, c.LegendShadow);
}

/// The border and fill of the box a title's or label's words stand in; a part the chart chooses
/// is drawn as none.
inline std::string TextFrame(const TChartTextFormat& f) {
  const TChartLineFormat none{false, true};
  const TChartAreaFormat noFill{false, true};
  return Line(f.Border.Auto ? none : f.Border) + " " + Area(f.Fill.Auto ? noFill : f.Fill);
}

/// The titles and labels whose boxes draw a border or fill, each named, with what they draw: the
/// chart's title, the titles and unit labels of drawn axes, the groups' default labels, the
/// series' labels, those of their single points and of their trend lines that show something.
inline std::vector<std::string> TextFrames(const TChartInfo& c) {
  std::vector<std::string> out;
  const auto add = [&](const std::string& name, const TChartTextFormat& f) {
    if (f.HasFrame()) out.push_back(name + ": " + TextFrame(f));
  };
  if (c.HasTitle) add("title", c.TitleText);
  for (const TChartAxisInfo& a : c.Axes) {
    if (a.Hidden) continue;
    const std::string axis =
        "axis set" + std::to_string(a.AxisSet) + " kind" + std::to_string(a.Kind);
    if (a.HasTitle) add(axis + " title", a.TitleText);
    if (a.DisplayUnit != 0 && a.DisplayUnitLabel) add(axis + " units", a.DisplayUnitText);
  }
  for (size_t i = 0; i < c.Groups.size(); ++i)
    if (c.Groups[i].HasDefaultLabels)
      add("group" + std::to_string(i), c.Groups[i].DefaultLabelText);
  for (size_t i = 0; i < c.Series.size(); ++i) {
    const TChartSeriesInfo& s = c.Series[i];
    const std::string series = "series" + std::to_string(i);
    if (s.Labels.Any()) add(series + " labels", s.LabelText);
    for (const auto& [index, label] : s.PointLabels)
      if (label.HasText && (label.HasLabels ? label.Labels : s.Labels).Any())
        add(series + " point" + std::to_string(index), label.Text);
    for (size_t t = 0; t < s.TrendLines.size(); ++t) {
      const TChartTrendLine& trend = s.TrendLines[t];
      if (trend.HasLabelText && (trend.ShowEquation || trend.ShowRSquared))
        add(series + " trend" + std::to_string(t), trend.LabelText);
    }
  }
  return out;
}

/// Where the plot area stands when it was placed by hand.
inline std::string PlotAreaPlace(const TChartInfo& c) {
  if (!c.PlotAreaPlaced) return "auto";
  return std::to_string(c.PlotAreaX) + " " + std::to_string(c.PlotAreaY) + " " +
         std::to_string(c.PlotAreaWidth) + " " + std::to_string(c.PlotAreaHeight);
}

/// The data table's lines (rows, columns, outline) and legend keys; "none" without one.
inline std::string DataTable(const TChartInfo& c) {
  if (!c.HasDataTable) return "none";
  return std::string(c.DataTableHorzLines ? "rows " : "") +
         (c.DataTableVertLines ? "columns " : "") + (c.DataTableOutline ? "outline " : "") +
         (c.DataTableKeys ? "keys" : "");
}

/// Expects `actual` to show what `expected` shows.
inline void ExpectSameChart(const TChartInfo& expected, const TChartInfo& actual) {
  ASSERT_EQ(actual.Groups.size(), expected.Groups.size());
  for (size_t i = 0; i < expected.Groups.size(); ++i)
    EXPECT_EQ(Group(actual.Groups[i]), Group(expected.Groups[i])) << "group " << i;
  const auto groupOf = [](const TChartInfo& c, const TChartSeriesInfo& s) {
    for (const TChartGroupInfo& g : c.Groups)
      if (g.Order == s.Group) return Group(g);
    return std::string("none");
  };
  ASSERT_EQ(actual.Series.size(), expected.Series.size());
  for (size_t i = 0; i < expected.Series.size(); ++i) {
    SCOPED_TRACE("series " + std::to_string(i));
    const TChartSeriesInfo& e = expected.Series[i];
    const TChartSeriesInfo& a = actual.Series[i];
    EXPECT_EQ(groupOf(actual, a), groupOf(expected, e));
    EXPECT_EQ(a.Order, e.Order);
    EXPECT_EQ(a.Name, e.Name);
    EXPECT_EQ(Reference(a.NameFormula), Reference(e.NameFormula));
    EXPECT_EQ(Reference(a.ValuesFormula), Reference(e.ValuesFormula));
    EXPECT_EQ(Reference(a.CategoriesFormula), Reference(e.CategoriesFormula));
    EXPECT_EQ(Reference(a.BubbleSizesFormula), Reference(e.BubbleSizesFormula));
    EXPECT_EQ(Points(a.Values), Points(e.Values));
    EXPECT_EQ(Points(a.Categories), Points(e.Categories));
    EXPECT_EQ(Points(a.BubbleSizes), Points(e.BubbleSizes));
    EXPECT_EQ(Line(a.Line), Line(e.Line));
    EXPECT_EQ(Area(a.Area), Area(e.Area));
    EXPECT_EQ(Marker(a.Marker), Marker(e.Marker));
    EXPECT_EQ(Labels(a.Labels), Labels(e.Labels));
    EXPECT_EQ(a.Smooth, e.Smooth);
    EXPECT_EQ(a.Explosion, e.Explosion);
    EXPECT_EQ(a.BarShape, e.BarShape);
    // A point's format block that holds only what its label shows formats nothing.
    const auto formatted = [](const TChartSeriesInfo& s) {
      std::vector<std::string> out;
      for (const TChartPointFormat& p : s.PointFormats)
        if (!p.Line.Auto || !p.Area.Auto || p.Explosion > 0)
          out.push_back(std::to_string(p.Index) + " " + Line(p.Line) + " " + Area(p.Area) + " " +
                        std::to_string(p.Explosion));
      return out;
    };
    EXPECT_EQ(formatted(a), formatted(e));
    const auto all = [](const auto& items, auto text) {
      std::vector<std::string> out;
      for (const auto& item : items) out.push_back(text(item));
      return out;
    };
    EXPECT_EQ(all(a.TrendLines, Trend), all(e.TrendLines, Trend));
    EXPECT_EQ(all(a.ErrorBars, Bars), all(e.ErrorBars, Bars));
    EXPECT_EQ(PointLabels(a), PointLabels(e));
    EXPECT_EQ(LegendEntries(a), LegendEntries(e));
  }
  const auto drawn = [](const TChartInfo& c) {
    std::vector<std::string> axes;
    for (const TChartAxisInfo& a : c.Axes)
      if (!a.Hidden) {
        axes.push_back(Axis(a));
      } else if (a.MajorGridlines || a.MinorGridlines) {
        // A hidden axis still draws its gridlines.
        axes.push_back("hidden set" + std::to_string(a.AxisSet) + " kind" + std::to_string(a.Kind) +
                       (a.MajorGridlines ? " major" : "") + (a.MinorGridlines ? " minor" : ""));
      }
    std::sort(axes.begin(), axes.end());
    return axes;
  };
  EXPECT_EQ(drawn(actual), drawn(expected));
  EXPECT_EQ(actual.HasTitle, expected.HasTitle);
  EXPECT_EQ(actual.Title, expected.Title);
  EXPECT_EQ(Reference(actual.TitleFormula), Reference(expected.TitleFormula));
  EXPECT_EQ(TitlePlace(actual.TitleText), TitlePlace(expected.TitleText));
  EXPECT_EQ(PlotAreaPlace(actual), PlotAreaPlace(expected));
  EXPECT_EQ(actual.HasLegend, expected.HasLegend);
  if (expected.HasLegend) {
    EXPECT_EQ(actual.LegendPlace, expected.LegendPlace);
  }
  EXPECT_EQ(actual.PlotVisibleOnly, expected.PlotVisibleOnly);
  EXPECT_EQ(actual.EmptyCells, expected.EmptyCells);
  EXPECT_EQ(Frames(actual), Frames(expected));
  EXPECT_EQ(TextFrames(actual), TextFrames(expected));
  EXPECT_EQ(Line(actual.WallLine) + " " + Area(actual.WallFill),
            Line(expected.WallLine) + " " + Area(expected.WallFill));
  EXPECT_EQ(Line(actual.FloorLine) + " " + Area(actual.FloorFill),
            Line(expected.FloorLine) + " " + Area(expected.FloorFill));
  EXPECT_EQ(DataTable(actual), DataTable(expected));
}

/// The charts embedded in `sheet`'s drawing, each read from its substream, in drawing order.
inline std::vector<TChartInfo> EmbeddedCharts(const TSheet& sheet) {
  std::vector<TChartInfo> charts;
  std::vector<const TxBaseRecord*> records;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord* r = sheet.Drawing.Get_Item(i);
    if (r->Id == BiffId::kBof || !records.empty()) records.push_back(r);
    if (r->Id == BiffId::kEof && !records.empty()) {
      charts.emplace_back();
      EXPECT_TRUE(TChartReader::Read(records, charts.back()));
      records.clear();
    }
  }
  return charts;
}

}  // namespace chart_views
