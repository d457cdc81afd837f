#include "workbook/model/sheet/XlsChartInfo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>

#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartIds.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsHeaderFooter.h"
#include "workbook/model/sheet/XlsPageSetup.h"

namespace {

constexpr int32_t kBoolErr = 0x0205;
/// BRAI: id, kind, flags, number format, then the length of the tokens and the tokens.
constexpr size_t kBraiTokensOffset = 8;
/// OBJECTLINK kinds.
constexpr int32_t kLinkChartTitle = 1;
constexpr int32_t kLinkValueAxis = 2;
constexpr int32_t kLinkCategoryAxis = 3;
constexpr int32_t kLinkDataLabel = 4;
constexpr int32_t kLinkSeriesAxis = 7;
/// OBJECTLINK's point of a data label that stands for every point of its series.
constexpr uint32_t kAllPoints = 0xFFFF;
/// LEGENDEXCEPTION flags: the entry is taken out of the legend.
constexpr uint32_t kLegendDeleted = 0x01;
/// AXISLINEFORMAT: the LINEFORMAT and AREAFORMAT after it are the walls or the floor.
constexpr int32_t kWallsOrFloor = 3;
/// DEFAULTTEXT: the default of a chart group's data labels that show neither values nor
/// percentages, of those that show either, and of every text of the chart.
constexpr int32_t kDefaultOtherLabels = 0;
constexpr int32_t kDefaultValueLabels = 1;
constexpr int32_t kDefaultAllText = 2;
/// CHARTLINE: the lines after it are high-low lines.
// The lines of a CHARTLINE record: drop lines, high-low lines, series lines.
constexpr uint32_t kDropLines = 0;
constexpr uint32_t kHighLowLines = 1;
constexpr uint32_t kSeriesLines = 2;
constexpr uint32_t kLeaderLines = 3;
/// PIE flag: the labels of slices are joined to them by leader lines.
constexpr uint32_t kPieLeaderLines = 0x02;
/// PICF: the layouts of a picture fill (1 stretched, 2 stacked, 3 stacked and scaled), and where
/// the value-axis units one picture stands for are.
constexpr uint32_t kFirstPictureLayout = 1, kLastPictureLayout = 3;
constexpr size_t kPicfUnitAt = 6;
/// TEXT flags: the chart makes the words itself; a data label shows the value, the percentage,
/// the bubble's size, the category.
constexpr uint32_t kTextAutoWords = 0x10;
/// TEXT flag: a data label draws its series' legend key beside it.
constexpr uint32_t kTextShowKey = 0x02;
/// DATALABEXTCONTENTS: after its 12-byte future-record header, what the label shows, then the
/// separator between the parts it shows.
constexpr size_t kExtContentsSeparatorAt = 14;
/// SHTPROPS flags: a chart sheet's chart keeps its own size rather than the window's; the plot
/// area stands where its axis parent's POS says (both bits of it: readers take the place only
/// with both).
constexpr uint32_t kShtNotSizedWithWindow = 0x04, kShtPlotAreaPlacedByHand = 0x18;
/// Places in a chart are counted in 1/4000 of its width and height.
constexpr int32_t kChartPlaceUnits = 4000;
constexpr uint32_t kTextShowValue = 0x04, kTextShowPercent = 0x1000, kTextShowBubble = 0x2000,
                   kTextShowCategory = 0x4000;
/// BRAI flags: the number format is the record's own, not the cells'.
constexpr uint32_t kBraiOwnFormat = 0x01;
/// TEXT and TICK rotations: 0 to 90 degrees counterclockwise, 91 to 180 clockwise (less 90),
/// this value for letters stacked one under the other.
constexpr uint32_t kStackedRotation = 255;
/// BIFF8 keeps at most this many points per series; a cached cell past it is damaged data.
constexpr int32_t kMaxPoints = 32000;
constexpr int32_t kChartObjectKind = 5;
/// AREAFORMAT's patterns of two colours.
constexpr uint32_t kFirstTwoColourPattern = 2, kLastTwoColourPattern = 18;
/// DAT flags: lines between rows, between columns, around the table; the series' legend keys.
constexpr uint32_t kDatHorzLines = 0x01, kDatVertLines = 0x02, kDatOutline = 0x04, kDatKeys = 0x08;

uint32_t U8(const TxBaseRecord& r, size_t at) { return at < r.Data.size() ? r.Data[at] : 0; }
uint32_t U16(const TxBaseRecord& r, size_t at) { return U8(r, at) | (U8(r, at + 1) << 8); }
int32_t I16(const TxBaseRecord& r, size_t at) { return static_cast<int16_t>(U16(r, at)); }
int32_t I32(const TxBaseRecord& r, size_t at) {
  return static_cast<int32_t>(U16(r, at) | (U16(r, at + 2) << 16));
}
double F64(const TxBaseRecord& r, size_t at) {
  return at + 8 <= r.Data.size() ? BitConverter::ToDouble(r.Data, static_cast<int64_t>(at)) : 0.0;
}

/// The text of a SERIESTEXT: a reserved word, then a string with a one-byte count.
UString SeriesText(const TxBaseRecord& r) {
  UString text;
  if (r.Data.size() > 2) StrOps::GetSimpleString(false, r.Data, 2, false, 0, text);
  return text;
}

/// The tokens of a BRAI when it takes its data from cells (kind 2); empty otherwise.
TBytes BraiTokens(const TxBaseRecord& r) {
  if (U8(r, 1) != 2) return {};
  const size_t length = U16(r, 6);
  if (length == 0 || kBraiTokensOffset + length > r.Data.size()) return {};
  return TBytes(r.Data.begin() + kBraiTokensOffset,
                r.Data.begin() + static_cast<std::ptrdiff_t>(kBraiTokensOffset + length));
}

/// An RGB colour stored as red, green, blue and a reserved byte.
int64_t Rgb(const TxBaseRecord& r, size_t at) {
  return (int64_t{U8(r, at)} << 16) | (U8(r, at + 1) << 8) | U8(r, at + 2);
}

/// LINEFORMAT: colour, pattern (5 none), weight, flags (0x01 automatic), palette index (the
/// automatic one keeps the chart's colour for a line whose pattern and weight are its own).
TChartLineFormat LineFormat(const TxBaseRecord& r) {
  TChartLineFormat line;
  if (r.Data.size() < 10) return line;
  line.Color = Rgb(r, 0);
  line.Pattern = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 4)), 0, 8);
  line.None = line.Pattern == 5;
  line.Weight = std::clamp(I16(r, 6), -1, 2);
  line.Auto = (U16(r, 8) & 0x01) != 0;
  // The automatic palette index with a colour of its own is how a chart written without a
  // palette names a colour, so only one without a colour is the chart's choice.
  line.AutoColor = !line.Auto && !line.None && line.Color == 0 && r.Data.size() >= 12 &&
                   U16(r, 10) == ChartId::kAutoIcv;
  return line;
}

/// AREAFORMAT: foreground, background, pattern (0 none, 1 the foreground alone, 2 to 18 dots of
/// both as cells' patterns draw them), flags (0x01 automatic, 0x02 colours swapped for negative
/// values).
TChartAreaFormat AreaFormat(const TxBaseRecord& r) {
  TChartAreaFormat area;
  if (r.Data.size() < 12) return area;
  area.Color = Rgb(r, 0);
  const uint32_t pattern = U16(r, 8);
  area.None = pattern == 0;
  if (pattern >= kFirstTwoColourPattern && pattern <= kLastTwoColourPattern) {
    area.Pattern = static_cast<int32_t>(pattern);
    area.BackColor = Rgb(r, 4);
  }
  area.Auto = (U16(r, 10) & 0x01) != 0;
  area.InvertIfNegative = (U16(r, 10) & 0x02) != 0;
  return area;
}

/// ALRUNS: a count, then for each run the character it starts at and its workbook font. Runs
/// past the record's data, or not after the one before, are passed over.
std::vector<TChartTextRun> AlRuns(const TxBaseRecord& r) {
  std::vector<TChartTextRun> runs;
  const size_t count =
      std::min<size_t>(U16(r, 0), (r.Data.size() - std::min<size_t>(r.Data.size(), 2)) / 4);
  for (size_t i = 0; i < count; ++i) {
    const auto first = static_cast<int32_t>(U16(r, 2 + 4 * i));
    if (!runs.empty() && first <= runs.back().First) continue;
    TChartTextRun run;
    run.First = first;
    run.FontIndex = static_cast<int32_t>(U16(r, 4 + 4 * i));
    runs.push_back(run);
  }
  return runs;
}

/// The rotation of a TEXT or TICK: `rotation` the turn in degrees, `orientation` the older
/// three-bit kind (1 stacked, 2 turned up, 3 turned down) that stands when it is 0.
void ReadRotation(uint32_t rotation, uint32_t orientation, TChartTextFormat& f) {
  f.HasRotation = true;
  if (rotation == 0 && orientation == 2) rotation = 90;
  if (rotation == 0 && orientation == 3) rotation = 180;
  if (rotation == kStackedRotation || (rotation == 0 && orientation == 1)) {
    f.Stacked = true;
    f.Rotation = 0;
  } else {
    rotation = std::min<uint32_t>(rotation, 180);
    f.Rotation =
        rotation <= 90 ? static_cast<int32_t>(rotation) : -static_cast<int32_t>(rotation - 90);
  }
}

/// TEXT: alignments, background, colour, place and size, flags (0x01 automatic colour, bits 8
/// to 10 the older orientation), palette colour, label placement (low 4 bits), rotation.
TChartTextFormat TextFormat(const TxBaseRecord& r) {
  TChartTextFormat f;
  if (r.Data.size() < 32) return f;
  const uint32_t flags = U16(r, 24);
  f.AutoColor = (flags & 0x01) != 0;
  f.Color = Rgb(r, 4);
  const uint32_t place = U16(r, 28) & 0x0F;
  f.LabelPlace = place <= 9 ? static_cast<int32_t>(place) : 0;
  ReadRotation(U16(r, 30), (flags >> 8) & 0x07, f);
  return f;
}

/// A TEXT block being read: what it is linked to (and for a data label, which series and
/// point), the block it stands in, its text and how it is drawn.
struct TTextBlock {
  /// What the text is the default for (DEFAULTTEXT before it); -1 for none.
  int32_t Default = -1;
  int32_t Link = 0;
  int32_t Owner = 0;
  uint32_t Series = 0, Point = 0;
  UString Text;
  TBytes Formula;
  TChartTextFormat Format;
  bool AutoWords = true;
  uint32_t Flags = 0;
  /// The separator a DATALABEXTCONTENTS in the block gives; empty: none.
  UString Separator;
  /// The axis whose display-units label the block is (it stands in the axis' block between
  /// STARTOBJECT and ENDOBJECT); -1 for none.
  int32_t UnitsOf = -1;
  /// Where the TEXT says the text stands: corner and size in 1/4000 of the chart.
  std::array<int32_t, 4> Rect{};
  /// A FRAME in the block gave the box's border and fill (Format's).
  bool FrameRead = false;
};

class TChartWalk {
 public:
  explicit TChartWalk(TChartInfo& chart) : chart_(chart) {}

  void Record(const TxBaseRecord& r) {
    const int32_t id = r.Id;
    if (blocks_.empty() && PageRecord(r)) return;
    const int32_t before = last_;
    // The picture fill whose GELFRAME opens the block a PICF stands in, only while nothing but
    // that BEGIN came between (the fills of series move as series are added).
    TChartAreaFormat* const pictureFill = pictureFill_;
    pictureFill_ = nullptr;
    if (id == ChartId::kBegin) {
      blocks_.push_back(last_);
      if (last_ == ChartId::kGelFrame) pictureFill_ = pictureFill;
      return;
    }
    if (id == ChartId::kEnd) {
      if (!blocks_.empty()) {
        if (blocks_.back() == ChartId::kText) EndText();
        if (blocks_.back() == ChartId::kSeries) series_ = -1;
        if (blocks_.back() == ChartId::kAxis) {
          EndAxis();
          unitsLabel_ = false;  // an ENDOBJECT that never came
        }
        if (blocks_.back() == ChartId::kDataFormat) {
          seriesFormat_ = false;
          pointFormat_ = -1;
        }
        blocks_.pop_back();
      }
      last_ = id;
      return;
    }
    last_ = id;
    const int32_t owner = blocks_.empty() ? 0 : blocks_.back();
    if (id == ChartId::kGelFrame) {
      // It tells more of the fill the AREAFORMAT just before it gives.
      TBytes joined;
      if (before == ChartId::kAreaFormat && area_ && TContinuedData::Join(r, joined)) {
        area_->GelFrame = std::move(joined);
        pictureFill_ = area_;
      }
      return;
    }
    if (id == ChartId::kPicF) {
      if (owner == ChartId::kGelFrame && pictureFill) PictureLayout(r, *pictureFill);
      return;
    }
    // The fill an AREAFORMAT gives, for a GELFRAME after it; none where it is not read.
    if (id == ChartId::kAreaFormat) area_ = nullptr;
    if ((id == ChartId::kLineFormat || id == ChartId::kAreaFormat) && owner == ChartId::kFrame) {
      FrameFormat(r);
      return;
    }
    if ((id == ChartId::kLineFormat || id == ChartId::kAreaFormat) && owner == ChartId::kAxis &&
        axisLine_ == kWallsOrFloor) {
      WallOrFloorFormat(r);
      return;
    }
    switch (id) {
      case ChartId::kSxViewLink:
        if (std::optional<UString> view = TChartReader::PivotViewName(r))
          chart_.PivotView = std::move(*view);
        break;
      case ChartId::kPivotChartBits:
        if (std::optional<bool> hidden = TChartReader::PivotFieldButtonsHidden(r))
          chart_.PivotFieldButtonsHidden = *hidden;
        break;
      case ChartId::kSBaseRef:
        if (std::optional<TXlsCellRange> cells = TChartReader::PivotViewCells(r))
          chart_.PivotViewCells = *cells;
        break;
      case ChartId::kFrame:
        // The chart's own FRAME is its chart area; the one after the first PLOTAREA is the plot
        // area's; the one in the legend read above is the legend's; the first in a text's block
        // is that title's or label's box. Others (a data table's legend's) are not read.
        frame_ = Frame::Other;
        if (owner == ChartId::kText && !text_.FrameRead) {
          frame_ = Frame::Text;
          text_.FrameRead = true;
        } else if (owner == ChartId::kChart) {
          frame_ = Frame::ChartArea;
          chart_.ChartAreaShadow = FrameShadowed(r);
        } else if (before == ChartId::kPlotArea && !plotAreaRead_) {
          frame_ = Frame::PlotArea;
          plotAreaRead_ = true;
          chart_.PlotAreaShadow = FrameShadowed(r);
        } else if (owner == ChartId::kLegend && chartLegend_ && !legendFrameRead_) {
          frame_ = Frame::Legend;
          legendFrameRead_ = true;
          chart_.LegendShadow = FrameShadowed(r);
        }
        break;
      case ChartId::kSeries:
        Series(r);
        break;
      case ChartId::kDat:
        if (owner == ChartId::kChart) {
          const uint32_t flags = U16(r, 0);
          chart_.HasDataTable = true;
          chart_.DataTableHorzLines = (flags & kDatHorzLines) != 0;
          chart_.DataTableVertLines = (flags & kDatVertLines) != 0;
          chart_.DataTableOutline = (flags & kDatOutline) != 0;
          chart_.DataTableKeys = (flags & kDatKeys) != 0;
        }
        break;
      case ChartId::kBrai:
        Brai(r, owner);
        break;
      case ChartId::kSeriesText:
        if (owner == ChartId::kText) {
          text_.Text = SeriesText(r);
        } else if (owner == ChartId::kSeries && series_ >= 0) {
          chart_.Series[static_cast<size_t>(series_)].Name = SeriesText(r);
        }
        break;
      case ChartId::kDataFormat:
        // A series' own format (no point given) carries its plot order; the format records
        // in its block are the series'.
        seriesFormat_ = owner == ChartId::kSeries && series_ >= 0 && U16(r, 0) == 0xFFFF;
        pointFormat_ = -1;
        if (seriesFormat_) {
          chart_.Series[static_cast<size_t>(series_)].Order = static_cast<int32_t>(U16(r, 4));
        } else if (owner == ChartId::kSeries && series_ >= 0 && r.Data.size() >= 8 &&
                   static_cast<int32_t>(U16(r, 0)) < kMaxPoints) {
          auto& points = chart_.Series[static_cast<size_t>(series_)].PointFormats;
          points.emplace_back();
          points.back().Index = static_cast<int32_t>(U16(r, 0));
          pointFormat_ = static_cast<int32_t>(points.size()) - 1;
        }
        break;
      case ChartId::kChartLine:
        if (owner == ChartId::kChartFormat && !chart_.Groups.empty())
          chartLine_ = static_cast<int32_t>(U16(r, 0));
        break;
      case ChartId::kDropBar:
        if (owner == ChartId::kChartFormat && !chart_.Groups.empty() && dropBars_ < 2) {
          TChartGroupInfo& g = chart_.Groups.back();
          g.UpDownBars = true;
          g.UpDownGap = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 0)), 0, 500);
          ++dropBars_;
        }
        break;
      case ChartId::kIfmt:
        if (owner == ChartId::kAxis && axis_ >= 0)
          chart_.Axes[static_cast<size_t>(axis_)].LabelText.FormatIndex =
              static_cast<int32_t>(U16(r, 0));
        break;
      case ChartId::kLineFormat:
        if (owner == ChartId::kChartFormat && before == ChartId::kChartLine &&
            !chart_.Groups.empty()) {
          TChartGroupInfo& g = chart_.Groups.back();
          if (chartLine_ == static_cast<int32_t>(kHighLowLines)) {
            g.HighLowLines = true;
            g.HighLowLine = LineFormat(r);
          } else if (chartLine_ == static_cast<int32_t>(kDropLines)) {
            g.DropLines = true;
            g.DropLine = LineFormat(r);
          } else if (chartLine_ == static_cast<int32_t>(kSeriesLines)) {
            g.SeriesLines = true;
            g.SeriesLine = LineFormat(r);
          } else if (chartLine_ == static_cast<int32_t>(kLeaderLines) && g.IsPie()) {
            g.LeaderLines = true;
            g.LeaderLine = LineFormat(r);
          }
          break;
        }
        if (owner == ChartId::kDropBar && !chart_.Groups.empty() && dropBars_ > 0) {
          TChartGroupInfo& g = chart_.Groups.back();
          (dropBars_ == 1 ? g.UpBarLine : g.DownBarLine) = LineFormat(r);
          break;
        }
        // The line of an axis itself (after AXISLINEFORMAT 0): drawn or not; then its gridlines.
        if (owner == ChartId::kAxis && axis_ >= 0 && before == ChartId::kAxisLine) {
          TChartAxisInfo& axis = chart_.Axes[static_cast<size_t>(axis_)];
          if (axisLine_ == 0) axisLineNone_ = (axis.Line = LineFormat(r)).None;
          if (axisLine_ == 1) axis.MajorGridline = LineFormat(r);
          if (axisLine_ == 2) axis.MinorGridline = LineFormat(r);
        }
        [[fallthrough]];
      case ChartId::kAreaFormat:
        if (owner == ChartId::kDropBar && !chart_.Groups.empty() && dropBars_ > 0) {
          TChartSeriesInfo read;
          SeriesFormat(r, read);
          TChartGroupInfo& g = chart_.Groups.back();
          TChartAreaFormat& area = dropBars_ == 1 ? g.UpBarArea : g.DownBarArea;
          area = read.Area;
          if (r.Id == ChartId::kAreaFormat) area_ = &area;
          break;
        }
        [[fallthrough]];
      case ChartId::kMarkerFormat:
      case ChartId::kPieFormat:
      case ChartId::kAttachedLabel:
      case ChartId::kSerFmt:
      case ChartId::kChart3DBarShape:
        if (owner != ChartId::kDataFormat || series_ < 0) break;
        if (seriesFormat_) {
          SeriesFormat(r, chart_.Series[static_cast<size_t>(series_)]);
        } else if (pointFormat_ >= 0) {
          // A point takes the line, fill and distance from the centre the same records give.
          TChartSeriesInfo read;
          SeriesFormat(r, read);
          TChartPointFormat& point = chart_.Series[static_cast<size_t>(series_)]
                                         .PointFormats[static_cast<size_t>(pointFormat_)];
          if (r.Id == ChartId::kLineFormat) point.Line = read.Line;
          if (r.Id == ChartId::kAreaFormat) {
            point.Area = read.Area;
            area_ = &point.Area;
          }
          if (r.Id == ChartId::kPieFormat) point.Explosion = read.Explosion;
          if (r.Id == ChartId::kAttachedLabel) {
            TChartPointLabel& label =
                chart_.Series[static_cast<size_t>(series_)].PointLabels[point.Index];
            label.HasLabels = true;
            label.Labels = read.Labels;
          }
        }
        break;
      case ChartId::kSerAuxTrend:
      case ChartId::kSerAuxErrBar:
        if (owner == ChartId::kSeries && series_ >= 0) Auxiliary(r);
        break;
      case ChartId::kLegendException:
        if (owner == ChartId::kSeries && series_ >= 0 && r.Data.size() >= 4) {
          TChartLegendEntry e;
          const uint32_t point = U16(r, 0);
          if (point != kAllPoints && point >= static_cast<uint32_t>(kMaxPoints)) break;
          e.Point = point == kAllPoints ? -1 : static_cast<int32_t>(point);
          e.Deleted = (U16(r, 2) & kLegendDeleted) != 0;
          chart_.Series[static_cast<size_t>(series_)].LegendEntries.push_back(e);
        }
        break;
      case ChartId::kSerToCrt:
        if (series_ >= 0) chart_.Series[static_cast<size_t>(series_)].Group = U16(r, 0);
        break;
      case ChartId::kSerParent:
        if (series_ >= 0 && (notData_.empty() || notData_.back() != series_)) {
          notData_.push_back(series_);
          aux_.push_back({series_, static_cast<int32_t>(U16(r, 0)) - 1});
        }
        break;
      case ChartId::kDefaultText:
        defaultText_ = static_cast<int32_t>(U16(r, 0));
        return;  // the TEXT right after it is the one it speaks of
      case ChartId::kText:
        text_ = TTextBlock{};
        text_.Default = before == ChartId::kDefaultText ? defaultText_ : -1;
        text_.Owner = owner;
        text_.Format = TextFormat(r);
        text_.Flags = U16(r, 24);
        text_.Rect = {I32(r, 8), I32(r, 12), I32(r, 16), I32(r, 20)};
        text_.AutoWords = (text_.Flags & kTextAutoWords) != 0;
        if (owner == ChartId::kAxis && unitsLabel_) text_.UnitsOf = axis_;
        break;
      case ChartId::kStartObject:
        // The text block of a value axis' display units, which no OBJECTLINK names.
        if (owner == ChartId::kAxis && axis_ >= 0 && r.Data.size() >= 6 &&
            U16(r, 0) == static_cast<uint32_t>(ChartId::kStartObject) &&
            U16(r, 4) == static_cast<uint32_t>(ChartId::kObjectDisplayUnitsLabel))
          unitsLabel_ = true;
        break;
      case ChartId::kEndObject:
        unitsLabel_ = false;
        break;
      case ChartId::kObjectLink:
        if (owner == ChartId::kText) {
          text_.Link = static_cast<int32_t>(U16(r, 0));
          text_.Series = U16(r, 2);
          text_.Point = U16(r, 4);
        }
        break;
      case ChartId::kAlRuns:
        if (owner == ChartId::kText) text_.Format.Runs = AlRuns(r);
        break;
      case ChartId::kDataLabExtContents:
        if (owner == ChartId::kText && r.Data.size() > kExtContentsSeparatorAt + 2)
          StrOps::GetSimpleString(true, r.Data, static_cast<int32_t>(kExtContentsSeparatorAt),
                                  false, 0, text_.Separator);
        break;
      case ChartId::kFontX:
        if (owner == ChartId::kText)
          text_.Format.FontIndex = static_cast<int32_t>(U16(r, 0));
        else if (owner == ChartId::kAxis && axis_ >= 0)
          chart_.Axes[static_cast<size_t>(axis_)].LabelText.FontIndex =
              static_cast<int32_t>(U16(r, 0));
        break;
      case ChartId::kPos:
        if (owner == ChartId::kAxisParent) {
          PlotAreaPos(r);
          break;
        }
        // A title's place: its offset from where the chart would put it.
        if (owner == ChartId::kText && r.Data.size() >= 10 && PosModes(r) == kPosBothParent) {
          text_.Format.OffsetX = std::clamp(I16(r, 4), -4000, 4000);
          text_.Format.OffsetY = std::clamp(I16(r, 8), -4000, 4000);
          text_.Format.Moved = text_.Format.OffsetX != 0 || text_.Format.OffsetY != 0;
        }
        break;
      case ChartId::kTick:
        if (owner == ChartId::kAxis && axis_ >= 0) Tick(r, chart_.Axes[static_cast<size_t>(axis_)]);
        break;
      case ChartId::kAxisParent:
        axisSet_ = U16(r, 0) == 1 ? 1 : 0;
        break;
      case ChartId::kAxis:
        chart_.Axes.push_back(TChartAxisInfo{});
        chart_.Axes.back().AxisSet = axisSet_;
        chart_.Axes.back().Kind = std::min<int32_t>(static_cast<int32_t>(U16(r, 0)), 2);
        axis_ = static_cast<int32_t>(chart_.Axes.size()) - 1;
        axisLineNone_ = false;
        axisLine_ = -1;
        break;
      case ChartId::kValueRange:
        ValueRange(r);
        break;
      case ChartId::kCatSerRange:
        if (axis_ >= 0) {
          TChartAxisInfo& axis = chart_.Axes[static_cast<size_t>(axis_)];
          axis.CrossCategory = std::max<int32_t>(static_cast<int32_t>(U16(r, 0)), 1);
          axis.LabelSkip = std::max<int32_t>(static_cast<int32_t>(U16(r, 2)), 1);
          axis.MarkSkip = std::max<int32_t>(static_cast<int32_t>(U16(r, 4)), 1);
          const uint32_t flags = U16(r, 6);
          axis.Between = (flags & 0x01) != 0;
          axis.CrossAtMax = (flags & 0x02) != 0;
          axis.Reversed = (flags & 0x04) != 0;
        }
        break;
      case ChartId::kAxcExt:
        if (owner == ChartId::kAxis && axis_ >= 0)
          AxcExt(r, chart_.Axes[static_cast<size_t>(axis_)]);
        break;
      case ChartId::kYMult:
        if (owner == ChartId::kAxis && axis_ >= 0)
          YMult(r, chart_.Axes[static_cast<size_t>(axis_)]);
        break;
      case ChartId::kCatLab:
        if (owner == ChartId::kAxis && axis_ >= 0)
          CatLab(r, chart_.Axes[static_cast<size_t>(axis_)]);
        break;
      case ChartId::kBopPopCustom:
        // It follows the BOPPOP of the group it lists the points of.
        if (owner == ChartId::kChartFormat && before == ChartId::kBopPop && !chart_.Groups.empty())
          chart_.Groups.back().SecondPlotPoints = BopPopCustom(r);
        break;
      case ChartId::kAxisLine:
        axisLine_ = static_cast<int32_t>(U16(r, 0));
        if (axis_ >= 0) {
          TChartAxisInfo& axis = chart_.Axes[static_cast<size_t>(axis_)];
          if (U16(r, 0) == 1) axis.MajorGridlines = true;
          if (U16(r, 0) == 2) axis.MinorGridlines = true;
        }
        break;
      case ChartId::kChartFormat:
        chart_.Groups.push_back(TChartGroupInfo{});
        chart_.Groups.back().AxisSet = axisSet_;
        chart_.Groups.back().VaryColors = (U16(r, 16) & 0x01) != 0;
        chart_.Groups.back().Order = static_cast<int32_t>(U16(r, 18));
        kindSet_ = false;
        dropBars_ = 0;
        chartLine_ = -1;
        break;
      case ChartId::kBar:
      case ChartId::kLine:
      case ChartId::kPie:
      case ChartId::kArea:
      case ChartId::kScatter:
      case ChartId::kRadar:
      case ChartId::kRadarArea:
      case ChartId::kSurface:
      case ChartId::kBopPop:
        if (owner == ChartId::kChartFormat && !chart_.Groups.empty() && !kindSet_)
          GroupKind(r, chart_.Groups.back());
        break;
      case ChartId::kChart3D:
        if (owner == ChartId::kChartFormat && !chart_.Groups.empty())
          View3D(r, chart_.Groups.back());
        break;
      case ChartId::kLegend:
        // The chart's legend is the first group's; another group's says the same.
        chartLegend_ = owner == ChartId::kChartFormat && !chart_.HasLegend;
        if (chartLegend_) {
          chart_.HasLegend = true;
          chart_.LegendPlace = static_cast<int32_t>(U8(r, 16));
          // Its corner and size (x, y, width, height), in 1/4000 of the chart.
          if (r.Data.size() >= 16) {
            chart_.LegendX = std::clamp(BitConverter::ToInt32(r.Data, 0), 0, 4000);
            chart_.LegendY = std::clamp(BitConverter::ToInt32(r.Data, 4), 0, 4000);
            chart_.LegendWidth = std::clamp(BitConverter::ToInt32(r.Data, 8), 0, 4000);
            chart_.LegendHeight = std::clamp(BitConverter::ToInt32(r.Data, 12), 0, 4000);
          }
        }
        break;
      case ChartId::kChart:
        // Sizes are fixed-point numbers of points, 16 bits of them a fraction.
        if (r.Data.size() >= 16) {
          chart_.Width = BitConverter::ToUInt32(r.Data, 8) / 65536.0;
          chart_.Height = BitConverter::ToUInt32(r.Data, 12) / 65536.0;
        }
        break;
      case ChartId::kShtProps:
        chart_.PlotVisibleOnly = (U16(r, 0) & 0x02) != 0;
        chart_.SizedWithWindow = (U16(r, 0) & kShtNotSizedWithWindow) == 0;
        manualPlotArea_ = (U16(r, 0) & kShtPlotAreaPlacedByHand) == kShtPlotAreaPlacedByHand;
        chart_.EmptyCells = std::min<int32_t>(static_cast<int32_t>(U8(r, 2)), 2);
        break;
      case ChartId::kSiIndex:
        cacheKind_ = static_cast<int32_t>(U16(r, 0));
        break;
      case BiffId::kNumber:
      case BiffId::kLabel:
      case kBoolErr:
        CachedCell(r);
        break;
      default:
        break;
    }
  }

  /// Leaves out the series that are no data (trend lines, error bars) and gives each cache its
  /// count.
  /// The chart's own page setup and protection, which stand outside its blocks: true when `r`
  /// is one of their records (read into the chart's page, which it then has).
  bool PageRecord(const TxBaseRecord& r) {
    // SETUP's option bits: portrait, printer settings not set, black and white, draft, no
    // orientation given, the first page's number given.
    constexpr uint32_t kPortrait = 0x02, kNotInitialised = 0x04, kNoColour = 0x08, kDraft = 0x10,
                       kNoOrientation = 0x40, kUsePageStart = 0x80;
    const auto page = [&]() -> TChartSheetPage& {
      return chart_.Page ? *chart_.Page : chart_.Page.emplace();
    };
    const auto inches = [&](double& value) {
      page().HasMargins = true;
      if (r.Data.size() >= 8)
        value = std::isfinite(F64(r, 0)) ? std::clamp(F64(r, 0), 0.0, 49.0) : 0;
    };
    switch (r.Id) {
      case BiffId::kHeader:
        page().Header = TPageHeaderFooterRecord::Text(r.Data);
        return true;
      case BiffId::kFooter:
        page().Footer = TPageHeaderFooterRecord::Text(r.Data);
        return true;
      case BiffId::kLeftMargin:
        inches(page().Left);
        return true;
      case BiffId::kRightMargin:
        inches(page().Right);
        return true;
      case BiffId::kTopMargin:
        inches(page().Top);
        return true;
      case BiffId::kBottomMargin:
        inches(page().Bottom);
        return true;
      case BiffId::kSetup: {
        if (r.Data.size() < static_cast<size_t>(TSetupRecord::kDataSize)) return true;
        TChartSheetPage& p = page();
        const uint32_t flags = U16(r, 10);
        if ((flags & kNotInitialised) == 0) {
          p.PaperSize = static_cast<int32_t>(U16(r, 0));
          p.HasOrientation = (flags & kNoOrientation) == 0;
          p.Landscape = p.HasOrientation && (flags & kPortrait) == 0;
          p.HorizontalDpi = static_cast<int32_t>(U16(r, 12));
          p.VerticalDpi = static_cast<int32_t>(U16(r, 14));
          p.Copies = static_cast<int32_t>(U16(r, 32));
        }
        p.BlackAndWhite = (flags & kNoColour) != 0;
        p.Draft = (flags & kDraft) != 0;
        if (flags & kUsePageStart) p.FirstPageNumber = std::clamp(I16(r, 4), 1, 0x7FFF);
        for (const auto& [at, margin] :
             {std::pair(16, &p.HeaderMargin), std::pair(24, &p.FooterMargin)})
          if (const double v = F64(r, static_cast<size_t>(at)); std::isfinite(v))
            *margin = std::clamp(v, 0.0, 49.0);
        return true;
      }
      case BiffId::kHeaderFooter: {
        const THeaderFooterExt ext = THeaderFooterExtRecord::Parse(r.Data);
        if (ext.HasView && ext.ViewGuid != TViewGuid{}) return true;  // a custom view's
        TChartSheetPage& p = page();
        p.DiffEvenPages = ext.Value.DiffEvenPages;
        p.DiffFirstPage = ext.Value.DiffFirstPage;
        p.ScaleWithDoc = ext.Value.ScaleWithDoc;
        p.AlignMargins = ext.Value.AlignMargins;
        p.EvenHeader = ext.Value.EvenHeader;
        p.EvenFooter = ext.Value.EvenFooter;
        p.FirstHeader = ext.Value.FirstHeader;
        p.FirstFooter = ext.Value.FirstFooter;
        return true;
      }
      case BiffId::kProtect:
        page().ProtectContent = U16(r, 0) == 1;
        return true;
      case BiffId::kObjProtect:
        page().ProtectObjects = U16(r, 0) == 1;
        return true;
      case BiffId::kPassword:
        page().PasswordVerifier = static_cast<int32_t>(U16(r, 0));
        return true;
      default:
        return false;
    }
  }

  void Finish() {
    // Trend lines and error bars are series of their own in the records: they join the series
    // they belong to.
    for (const TAuxiliary& a : aux_) {
      if (a.Parent < 0 || a.Parent >= static_cast<int32_t>(chart_.Series.size()) ||
          std::find(notData_.begin(), notData_.end(), a.Parent) != notData_.end())
        continue;
      const TChartSeriesInfo& own = chart_.Series[static_cast<size_t>(a.Series)];
      TChartSeriesInfo& parent = chart_.Series[static_cast<size_t>(a.Parent)];
      if (a.Trend) {
        parent.TrendLines.push_back(*a.Trend);
        parent.TrendLines.back().Line = own.Line;
        parent.TrendLines.back().Name = own.Name;
        // Its legend entry stands in its own series' block.
        for (const TChartLegendEntry& e : own.LegendEntries)
          if (e.Point < 0) parent.TrendLines.back().Legend = e;
        // Its label is the label of its own series as a whole.
        if (const auto label = seriesLabels_.find(static_cast<uint32_t>(a.Series));
            label != seriesLabels_.end()) {
          TChartTrendLine& t = parent.TrendLines.back();
          t.HasLabelText = true;
          t.LabelText = label->second.Format;
          t.LabelWords = label->second.Words;
        }
      } else if (a.Bars) {
        JoinErrorBars(parent, *a.Bars, own);
      }
    }
    for (auto it = notData_.rbegin(); it != notData_.rend(); ++it)
      chart_.Series.erase(chart_.Series.begin() + *it);
    for (TChartSeriesInfo& s : chart_.Series) {
      for (TChartCache* cache : {&s.Values, &s.Categories, &s.BubbleSizes}) {
        std::sort(cache->Points.begin(), cache->Points.end(),
                  [](const TChartPoint& a, const TChartPoint& b) { return a.Index < b.Index; });
        if (!cache->Points.empty())
          cache->Count = std::max(cache->Count, cache->Points.back().Index + 1);
      }
    }
  }

 private:
  void Series(const TxBaseRecord& r) {
    TChartSeriesInfo s;
    s.Index = static_cast<int32_t>(chart_.Series.size());
    s.Order = s.Index;
    s.TextCategories = U16(r, 0) == 3;
    s.Categories.Count = std::min<int32_t>(static_cast<int32_t>(U16(r, 4)), kMaxPoints);
    s.Values.Count = std::min<int32_t>(static_cast<int32_t>(U16(r, 6)), kMaxPoints);
    s.BubbleSizes.Count = std::min<int32_t>(static_cast<int32_t>(U16(r, 10)), kMaxPoints);
    chart_.Series.push_back(std::move(s));
    series_ = static_cast<int32_t>(chart_.Series.size()) - 1;
  }

  void Brai(const TxBaseRecord& r, int32_t owner) {
    const uint32_t which = U8(r, 0);
    if (owner == ChartId::kText) {
      if (which == 0) text_.Formula = BraiTokens(r);
      if (which == 0 && (U16(r, 2) & kBraiOwnFormat) != 0)
        text_.Format.FormatIndex = static_cast<int32_t>(U16(r, 4));
      return;
    }
    if (owner != ChartId::kSeries || series_ < 0) return;
    TChartSeriesInfo& s = chart_.Series[static_cast<size_t>(series_)];
    switch (which) {
      case 0:
        s.NameFormula = BraiTokens(r);
        break;
      case 1:
        s.ValuesFormula = BraiTokens(r);
        break;
      case 2:
        s.CategoriesFormula = BraiTokens(r);
        break;
      case 3:
        s.BubbleSizesFormula = BraiTokens(r);
        break;
      default:
        break;
    }
  }

  /// A format record of a series' own DATAFORMAT block.
  void SeriesFormat(const TxBaseRecord& r, TChartSeriesInfo& s) {
    switch (r.Id) {
      case ChartId::kLineFormat:
        s.Line = LineFormat(r);
        break;
      case ChartId::kAreaFormat:
        if (r.Data.size() >= 12) s.Area = AreaFormat(r);
        area_ = &s.Area;
        break;
      case ChartId::kMarkerFormat:
        // Line colour, fill colour, kind, flags (0x01 automatic, 0x10 no fill, 0x20 no line),
        // two palette indexes and the size.
        if (r.Data.size() < 12) break;
        s.Marker.LineColor = Rgb(r, 0);
        s.Marker.FillColor = Rgb(r, 4);
        s.Marker.Kind = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 8)), 0, 9);
        s.Marker.Auto = (U16(r, 10) & 0x01) != 0;
        s.Marker.NoFill = (U16(r, 10) & 0x10) != 0;
        s.Marker.NoLine = (U16(r, 10) & 0x20) != 0;
        if (r.Data.size() >= 20)
          s.Marker.Size =
              static_cast<int32_t>(std::min<uint32_t>(BitConverter::ToUInt32(r.Data, 16), 72 * 20));
        break;
      case ChartId::kPieFormat:
        s.Explosion = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 0)), 0, 400);
        break;
      case ChartId::kAttachedLabel: {
        const uint32_t flags = U16(r, 0);
        s.Labels.Value = (flags & 0x01) != 0;
        s.Labels.Percent = (flags & 0x06) != 0;
        s.Labels.Category = (flags & 0x14) != 0;
        s.Labels.BubbleSize = (flags & 0x20) != 0;
        s.Labels.SeriesName = (flags & 0x40) != 0;
        break;
      }
      case ChartId::kChart3DBarShape: {
        // A rectangle or ellipse base (0, 1), then no point, a point at the bar's top or one
        // where the largest value would end (0, 1, 2).
        const bool round = U8(r, 0) == 1;
        switch (std::min<int32_t>(U8(r, 1), 2)) {
          case 0:
            s.BarShape = round ? 1 : 0;
            break;
          case 1:
            s.BarShape = round ? 2 : 3;
            break;
          default:
            s.BarShape = round ? 4 : 5;
            break;
        }
        break;
      }
      case ChartId::kSerFmt:
        // Flags: 0x01 smoothed lines, 0x02 bubbles with a 3-D effect.
        s.Smooth = (U16(r, 0) & 0x01) != 0;
        s.Bubble3D = (U16(r, 0) & 0x02) != 0;
        break;
      default:
        break;
    }
  }

  /// PICF: the layout of a picture fill and, stacked and scaled, the value-axis units one
  /// picture stands for; a layout the record does not know leaves the fill as the chart lays it.
  static void PictureLayout(const TxBaseRecord& r, TChartAreaFormat& area) {
    const uint32_t layout = U16(r, 0);
    if (r.Data.size() < 2 || layout < kFirstPictureLayout || layout > kLastPictureLayout) return;
    area.PictureLayout = static_cast<int32_t>(layout);
    const double unit = F64(r, kPicfUnitAt);
    area.PictureStackUnit = std::isfinite(unit) && unit > 0 ? unit : 1.0;
  }

  /// Whether a FRAME is of the shadowed kind.
  static bool FrameShadowed(const TxBaseRecord& r) { return U16(r, 0) == ChartId::kFrameShadowed; }

  /// The border or fill of the FRAME being read.
  void FrameFormat(const TxBaseRecord& r) {
    if (frame_ == Frame::Other) return;
    TChartLineFormat& line = frame_ == Frame::ChartArea  ? chart_.ChartAreaLine
                             : frame_ == Frame::PlotArea ? chart_.PlotAreaLine
                             : frame_ == Frame::Text     ? text_.Format.Border
                                                         : chart_.LegendLine;
    TChartAreaFormat& fill = frame_ == Frame::ChartArea  ? chart_.ChartAreaFill
                             : frame_ == Frame::PlotArea ? chart_.PlotAreaFill
                             : frame_ == Frame::Text     ? text_.Format.Fill
                                                         : chart_.LegendFill;
    if (r.Id == ChartId::kLineFormat)
      line = LineFormat(r);
    else
      area_ = &(fill = AreaFormat(r));
  }

  /// The border or fill of a 3-D chart's walls (in the category axis) or floor (in the value
  /// axis) after AXISLINEFORMAT 3; another axis' are not read.
  void WallOrFloorFormat(const TxBaseRecord& r) {
    if (axis_ < 0) return;
    const TChartAxisInfo& axis = chart_.Axes[static_cast<size_t>(axis_)];
    if (axis.AxisSet != 0 || axis.Kind > 1) return;
    const bool walls = axis.Kind == 0;
    if (r.Id == ChartId::kLineFormat)
      (walls ? chart_.WallLine : chart_.FloorLine) = LineFormat(r);
    else
      area_ = &((walls ? chart_.WallFill : chart_.FloorFill) = AreaFormat(r));
  }

  /// SERAUXTREND or SERAUXERRBAR of the series being read, which SERPARENT made auxiliary.
  void Auxiliary(const TxBaseRecord& r) {
    if (aux_.empty() || aux_.back().Series != series_) return;
    TAuxiliary& a = aux_.back();
    if (r.Id == ChartId::kSerAuxTrend) {
      // Kind, order, intercept (NaN: none), equation and R-squared shown, forecasts.
      if (r.Data.size() < 28) return;
      TChartTrendLine t;
      t.Kind = std::min<int32_t>(static_cast<int32_t>(U8(r, 0)), 4);
      t.Order = std::clamp<int32_t>(static_cast<int32_t>(U8(r, 1)), 1, 255);
      t.Intercept = F64(r, 2);
      t.HasIntercept = std::isfinite(t.Intercept);
      if (!t.HasIntercept) t.Intercept = 0;
      t.ShowEquation = U8(r, 10) != 0;
      t.ShowRSquared = U8(r, 11) != 0;
      t.Forward = F64(r, 12);
      t.Backward = F64(r, 20);
      if (!std::isfinite(t.Forward) || t.Forward < 0) t.Forward = 0;
      if (!std::isfinite(t.Backward) || t.Backward < 0) t.Backward = 0;
      a.Trend = t;
    } else {
      // Direction and side (1 X plus, 2 X minus, 3 Y plus, 4 Y minus), source, caps, value.
      if (r.Data.size() < 12) return;
      const uint32_t side = U8(r, 0);
      if (side < 1 || side > 4) return;
      TChartErrorBars b;
      b.AlongX = side <= 2;
      b.Plus = side == 1 || side == 3;
      b.Minus = !b.Plus;
      b.Source = std::clamp<int32_t>(static_cast<int32_t>(U8(r, 1)), 1, 5);
      b.EndCaps = U8(r, 2) != 0;
      b.Value = F64(r, 4);
      if (!std::isfinite(b.Value)) b.Value = 0;
      a.Bars = b;
    }
  }

  /// One side of error bars (`own`: the series that holds it) joins the bars of `parent` in
  /// the same direction, or starts them.
  static void JoinErrorBars(TChartSeriesInfo& parent, TChartErrorBars side,
                            const TChartSeriesInfo& own) {
    auto bars = std::find_if(parent.ErrorBars.begin(), parent.ErrorBars.end(),
                             [&](const TChartErrorBars& b) { return b.AlongX == side.AlongX; });
    if (bars == parent.ErrorBars.end()) {
      side.Line = own.Line;
      parent.ErrorBars.push_back(side);
      bars = parent.ErrorBars.end() - 1;
    }
    if (side.Plus) {
      bars->Plus = true;
      bars->PlusFormula = own.ValuesFormula;
      bars->PlusValues = own.Values;
    } else {
      bars->Minus = true;
      bars->MinusFormula = own.ValuesFormula;
      bars->MinusValues = own.Values;
    }
  }

  /// CHART3D: turn, tilt, perspective, height, depth, gap, flags (0x01 perspective, 0x02 series
  /// side by side, 0x04 height chosen by the chart).
  static void View3D(const TxBaseRecord& r, TChartGroupInfo& g) {
    g.ThreeD = true;
    if (r.Data.size() < 14) return;
    g.Rotation = std::clamp(I16(r, 0), 0, 360) % 360;
    g.Elevation = std::clamp(I16(r, 2), -90, 90);
    g.Perspective = std::clamp(I16(r, 4), 0, 100);
    g.HeightPercent = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 6)), 5, 500);
    g.DepthPercent = std::clamp(I16(r, 8), 20, 2000);
    g.GapDepth = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 10)), 0, 500);
    const uint32_t flags = U16(r, 12);
    g.RightAngles = (flags & 0x01) == 0;
    g.Clustered = (flags & 0x02) != 0;
    g.AutoScaling = (flags & 0x04) != 0;
  }

  /// POS's two modes, the top left corner's in the low half.
  static uint32_t PosModes(const TxBaseRecord& r) { return U16(r, 0) | (U16(r, 2) << 16); }
  static constexpr uint32_t kPosBothParent = static_cast<uint32_t>(ChartId::kPosParent) |
                                             (static_cast<uint32_t>(ChartId::kPosParent) << 16);

  /// The POS of the primary axis parent: the inner plot area's corner and size, taken when the
  /// chart says the plot area was placed by hand and the place is a real one.
  void PlotAreaPos(const TxBaseRecord& r) {
    if (axisSet_ != 0 || !manualPlotArea_ || r.Data.size() < 20 || PosModes(r) != kPosBothParent)
      return;
    const int32_t x = I16(r, 4), y = I16(r, 8), width = I16(r, 12), height = I16(r, 16);
    const auto inside = [](int32_t v) { return v >= 0 && v <= kChartPlaceUnits; };
    if (!inside(x) || !inside(y) || width <= 0 || height <= 0 || !inside(width) || !inside(height))
      return;
    chart_.PlotAreaPlaced = true;
    chart_.PlotAreaX = x;
    chart_.PlotAreaY = y;
    chart_.PlotAreaWidth = width;
    chart_.PlotAreaHeight = height;
  }

  /// TICK: major and minor marks, label place, background, colour, reserved, flags (0x01
  /// automatic colour, bits 2 to 4 the older orientation, 0x20 automatic rotation), palette
  /// colour, rotation.
  static void Tick(const TxBaseRecord& r, TChartAxisInfo& axis) {
    if (r.Data.size() < 30) return;
    axis.MajorTicks = std::min<int32_t>(static_cast<int32_t>(U8(r, 0)), 3);
    axis.MinorTicks = std::min<int32_t>(static_cast<int32_t>(U8(r, 1)), 3);
    axis.LabelPlace = std::min<int32_t>(static_cast<int32_t>(U8(r, 2)), 3);
    const uint32_t flags = U16(r, 24);
    axis.LabelText.AutoColor = (flags & 0x01) != 0;
    axis.LabelText.Color = Rgb(r, 4);
    if (!(flags & 0x20)) ReadRotation(U16(r, 28), (flags >> 2) & 0x07, axis.LabelText);
  }

  /// An axis drawn without its line, marks or labels is there for its scale only.
  void EndAxis() {
    if (axis_ >= 0) {
      TChartAxisInfo& a = chart_.Axes[static_cast<size_t>(axis_)];
      a.Hidden = axisLineNone_ && a.MajorTicks == 0 && a.MinorTicks == 0 && a.LabelPlace == 0;
    }
    axis_ = -1;
    axisLineNone_ = false;
  }

  void EndText() {
    const bool given = !text_.Text.empty() || !text_.Formula.empty();
    // A display-units label belongs to its axis, whatever else the block says (it is no title).
    if (text_.UnitsOf >= 0 && text_.UnitsOf < static_cast<int32_t>(chart_.Axes.size())) {
      TChartAxisInfo& a = chart_.Axes[static_cast<size_t>(text_.UnitsOf)];
      if (given && !text_.AutoWords) {
        a.DisplayUnitCaption = text_.Text;
        a.DisplayUnitFormula = text_.Formula;
      }
      a.DisplayUnitText = text_.Format;
      text_ = TTextBlock{};
      return;
    }
    if (text_.Default == kDefaultAllText) {
      chart_.HasDefaultText = true;
      chart_.DefaultText = text_.Format;
      text_ = TTextBlock{};
      return;
    }
    // The default of a chart group's labels (either kind: both are written alike).
    if ((text_.Default == kDefaultOtherLabels || text_.Default == kDefaultValueLabels) &&
        text_.Owner == ChartId::kChartFormat && !chart_.Groups.empty()) {
      TChartGroupInfo& g = chart_.Groups.back();
      if (!g.HasDefaultLabels || text_.Default == kDefaultValueLabels) {
        g.HasDefaultLabels = true;
        g.DefaultLabelText = text_.Format;
        g.DefaultLabels.Value = (text_.Flags & kTextShowValue) != 0;
        g.DefaultLabels.Percent = (text_.Flags & kTextShowPercent) != 0;
        g.DefaultLabels.BubbleSize = (text_.Flags & kTextShowBubble) != 0;
        g.DefaultLabels.Category = (text_.Flags & kTextShowCategory) != 0;
        g.DefaultLabels.LegendKey = (text_.Flags & kTextShowKey) != 0;
        g.DefaultLabels.Separator = text_.Separator;
      }
      text_ = TTextBlock{};
      return;
    }
    // The data table's text stands in a legend of its own, which is not the chart's.
    if (std::find(blocks_.begin(), blocks_.end(), ChartId::kDat) != blocks_.end()) {
      if (chart_.HasDataTable) chart_.DataTableText = text_.Format;
      text_ = TTextBlock{};
      return;
    }
    // The look of one legend entry, in the block of the LEGENDEXCEPTION that names it.
    if (text_.Owner == ChartId::kLegendException) {
      if (series_ >= 0) {
        auto& entries = chart_.Series[static_cast<size_t>(series_)].LegendEntries;
        if (!entries.empty()) {
          entries.back().HasText = true;
          entries.back().Text = text_.Format;
        }
      }
      text_ = TTextBlock{};
      return;
    }
    if (text_.Link == 0 && text_.Owner == ChartId::kLegend) {
      chart_.LegendText = text_.Format;
      text_ = TTextBlock{};
      return;
    }
    // A title moved by hand whose TEXT says where it stands is placed there.
    const bool title = text_.Link == kLinkChartTitle || text_.Link == kLinkValueAxis ||
                       text_.Link == kLinkCategoryAxis || text_.Link == kLinkSeriesAxis;
    if (title && text_.Format.Moved && text_.Rect[2] > 0 && text_.Rect[3] > 0 &&
        text_.Rect[0] >= 0 && text_.Rect[0] <= kChartPlaceUnits && text_.Rect[1] >= 0 &&
        text_.Rect[1] <= kChartPlaceUnits) {
      text_.Format.Placed = true;
      text_.Format.PlacedX = text_.Rect[0];
      text_.Format.PlacedY = text_.Rect[1];
    }
    switch (text_.Link) {
      case kLinkChartTitle:
        chart_.HasTitle = true;
        chart_.Title = text_.Text;
        chart_.TitleFormula = text_.Formula;
        chart_.TitleText = text_.Format;
        break;
      case kLinkDataLabel:
        // The labels of a whole series, or of one of its points.
        if (text_.Series >= chart_.Series.size()) break;
        if (text_.Point == kAllPoints) {
          TChartSeriesInfo& s = chart_.Series[text_.Series];
          s.LabelText = text_.Format;
          s.Labels.LegendKey = (text_.Flags & kTextShowKey) != 0;
          s.Labels.Separator = text_.Separator;
          seriesLabels_[text_.Series] = {text_.Format, text_.AutoWords ? UString() : text_.Text};
        } else if (text_.Point < static_cast<uint32_t>(kMaxPoints)) {
          const TChartSeriesInfo& s = chart_.Series[text_.Series];
          TChartPointLabel& label =
              chart_.Series[text_.Series].PointLabels[static_cast<int32_t>(text_.Point)];
          label.HasText = true;
          label.Text = text_.Format;
          // The legend key and separator live in the label's text: a point without labels of
          // its own that draws them otherwise than its series shows its series' with them.
          const bool key = (text_.Flags & kTextShowKey) != 0;
          if (!label.HasLabels &&
              (key != s.Labels.LegendKey || text_.Separator != s.Labels.Separator)) {
            label.HasLabels = true;
            label.Labels = s.Labels;
          }
          label.Labels.LegendKey = key;
          label.Labels.Separator = text_.Separator;
          if (!text_.AutoWords) {
            label.Words = text_.Text;
            label.WordsFormula = text_.Formula;
          }
        }
        break;
      case kLinkValueAxis:
      case kLinkCategoryAxis:
      case kLinkSeriesAxis: {
        if (!given) break;
        const int32_t kind = text_.Link == kLinkCategoryAxis ? 0
                             : text_.Link == kLinkValueAxis  ? 1
                                                             : 2;
        // The title belongs to the axis of that kind among the axes read last.
        for (auto it = chart_.Axes.rbegin(); it != chart_.Axes.rend(); ++it) {
          if (it->AxisSet != axisSet_ || it->Kind != kind) continue;
          it->HasTitle = true;
          it->Title = text_.Text;
          it->TitleFormula = text_.Formula;
          it->TitleText = text_.Format;
          break;
        }
        break;
      }
      default:
        break;  // data labels and other texts are not read
    }
    text_ = TTextBlock{};
  }

  /// AXCEXT: a category axis that is a date axis gives its date scale; one that is not says
  /// nothing the view holds.
  static void AxcExt(const TxBaseRecord& r, TChartAxisInfo& axis) {
    if (r.Data.size() < 18 || axis.Kind != 0) return;
    const uint32_t flags = U16(r, 16);
    if (!(flags & 0x10)) return;
    const auto unit = [&](size_t at) {
      return std::min<int32_t>(static_cast<int32_t>(U16(r, at)), 2);
    };
    axis.DateAxis = true;
    axis.AutoDate = (flags & 0x80) != 0;
    axis.HasMin = !(flags & 0x01);
    axis.Min = axis.HasMin ? U16(r, 0) : 0;
    axis.HasMax = !(flags & 0x02);
    axis.Max = axis.HasMax ? U16(r, 2) : 0;
    axis.HasMajorUnit = !(flags & 0x04) && U16(r, 4) > 0;
    axis.MajorUnit = axis.HasMajorUnit ? U16(r, 4) : 0;
    axis.MajorTimeUnit = unit(6);
    axis.HasMinorUnit = !(flags & 0x08) && U16(r, 8) > 0;
    axis.MinorUnit = axis.HasMinorUnit ? U16(r, 8) : 0;
    axis.MinorTimeUnit = unit(10);
    axis.HasBaseUnit = !(flags & 0x20);
    axis.BaseUnit = unit(12);
    axis.HasCross = !(flags & 0x40);
    axis.Cross = axis.HasCross ? U16(r, 14) : 0;
  }

  void ValueRange(const TxBaseRecord& r) {
    if (axis_ < 0) return;
    TChartAxisInfo& axis = chart_.Axes[static_cast<size_t>(axis_)];
    const uint32_t flags = U16(r, 40);
    axis.HasMin = !(flags & 0x01);
    axis.HasMax = !(flags & 0x02);
    axis.Min = F64(r, 0);
    axis.Max = F64(r, 8);
    // Units are of some size, and no value given is anything but a number.
    axis.MajorUnit = F64(r, 16);
    axis.MinorUnit = F64(r, 24);
    axis.Cross = F64(r, 32);
    axis.HasMajorUnit = !(flags & 0x04) && std::isfinite(axis.MajorUnit) && axis.MajorUnit > 0;
    axis.HasMinorUnit = !(flags & 0x08) && std::isfinite(axis.MinorUnit) && axis.MinorUnit > 0;
    axis.HasCross = !(flags & 0x10) && std::isfinite(axis.Cross);
    axis.LogScale = (flags & 0x20) != 0;
    axis.Reversed = (flags & 0x40) != 0;
    // The secondary value axis carries the flag for where it stands, not where it is crossed.
    axis.CrossAtMax = (flags & 0x80) != 0 && axis.AxisSet == 0;
  }

  void GroupKind(const TxBaseRecord& r, TChartGroupInfo& g) {
    kindSet_ = true;
    switch (r.Id) {
      case ChartId::kBar: {
        g.Kind = TChartKind::Bar;
        g.Overlap = std::clamp(I16(r, 0), -100, 100);
        g.Gap = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 2)), 0, 500);
        const uint32_t flags = U16(r, 4);
        g.Horizontal = (flags & 0x01) != 0;
        g.Stacked = (flags & 0x02) != 0;
        g.Percent = (flags & 0x04) != 0;
        break;
      }
      case ChartId::kLine:
      case ChartId::kArea: {
        g.Kind = r.Id == ChartId::kLine ? TChartKind::Line : TChartKind::Area;
        const uint32_t flags = U16(r, 0);
        g.Stacked = (flags & 0x01) != 0;
        g.Percent = (flags & 0x02) != 0;
        break;
      }
      case ChartId::kPie:
        g.Kind = TChartKind::Pie;
        g.FirstSliceAngle = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 0)), 0, 360);
        g.HoleSize = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 2)), 0, 90);
        g.LeaderLines = (U16(r, 4) & kPieLeaderLines) != 0;
        break;
      case ChartId::kScatter:
        // Bubble size ratio, what a size measures (2 width, else area), flags (0x01 bubbles,
        // 0x02 negative bubbles shown).
        g.Kind = TChartKind::Scatter;
        g.BubbleScale = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 0)), 0, 300);
        g.BubbleSizeIsWidth = U16(r, 2) == 2;
        g.Bubbles = (U16(r, 4) & 0x01) != 0;
        g.ShowNegativeBubbles = (U16(r, 4) & 0x02) != 0;
        break;
      case ChartId::kRadar:
        g.Kind = TChartKind::Radar;
        break;
      case ChartId::kRadarArea:
        g.Kind = TChartKind::FilledRadar;
        break;
      case ChartId::kSurface:
        // Flags: 0x01 the surface is filled.
        g.Kind = TChartKind::Surface;
        g.Wireframe = (U16(r, 0) & 0x01) == 0;
        break;
      case ChartId::kBopPop:
        g.Kind = TChartKind::OfPie;
        g.OfPieBar = U8(r, 0) == 2;
        g.SecondPieSize = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 8)), 5, 200);
        g.Gap = std::clamp<int32_t>(static_cast<int32_t>(U16(r, 10)), 0, 500);
        Split(r, g);
        break;
      default:
        break;
    }
  }

  /// BOPPOP's split: chosen by the chart (flag at 1), else its kind at 2 (0 the last points,
  /// their count at 4; 1 values below the number at 12; 2 percentages below the one at 6;
  /// 3 the points of the BOPPOPCUSTOM after it). A split the record does not say right is the
  /// chart's.
  static void Split(const TxBaseRecord& r, TChartGroupInfo& g) {
    g.Split = TChartSplit::Auto;
    if (r.Data.size() < 20 || U8(r, 1) != 0) return;
    switch (U16(r, 2)) {
      case 0:
        if (U16(r, 4) == 0 || U16(r, 4) > static_cast<uint32_t>(kMaxPoints)) return;
        g.Split = TChartSplit::Position;
        g.SplitValue = U16(r, 4);
        break;
      case 1:
        if (!std::isfinite(F64(r, 12))) return;
        g.Split = TChartSplit::Value;
        g.SplitValue = F64(r, 12);
        break;
      case 2:
        g.Split = TChartSplit::Percent;
        g.SplitValue = std::min<uint32_t>(U16(r, 6), 100);
        break;
      case 3:
        g.Split = TChartSplit::Custom;
        break;
      default:
        break;
    }
  }

  /// BOPPOPCUSTOM: the count of points, then a bit for each (the lowest bit of the first byte
  /// is the first point), set for those in the second plot; bits past the record are none.
  static std::vector<int32_t> BopPopCustom(const TxBaseRecord& r) {
    std::vector<int32_t> points;
    const size_t bits = std::min<size_t>(
        {U16(r, 0), (r.Data.size() - std::min<size_t>(r.Data.size(), 2)) * 8, kMaxPoints});
    for (size_t i = 0; i < bits; ++i)
      if ((U8(r, 2 + i / 8) >> (i % 8)) & 1) points.push_back(static_cast<int32_t>(i));
    return points;
  }

  /// CATLAB behind its future-record header: the labels' distance from the axis (percent) and
  /// their alignment (1 left, 2 centred, 3 right); values out of range keep the defaults.
  static void CatLab(const TxBaseRecord& r, TChartAxisInfo& a) {
    if (r.Data.size() < 8 || U16(r, 0) != static_cast<uint32_t>(ChartId::kCatLab)) return;
    if (U16(r, 4) <= 1000) a.LabelOffset = static_cast<int32_t>(U16(r, 4));
    if (U16(r, 6) >= 1 && U16(r, 6) <= 3) a.LabelAlign = static_cast<int32_t>(U16(r, 6)) - 1;
  }

  /// YMULT behind its future-record header: the unit a value axis' labels are shown in (a
  /// power of ten by number, or a multiplier of its own) and whether a label names it. A unit
  /// out of range, or a multiplier that is no positive number, leaves the labels unscaled.
  static void YMult(const TxBaseRecord& r, TChartAxisInfo& a) {
    if (r.Data.size() < 16 || U16(r, 0) != static_cast<uint32_t>(ChartId::kYMult)) return;
    const int32_t unit = I16(r, 4);
    const double custom = F64(r, 6);
    if (unit == -1 && std::isfinite(custom) && custom > 0) {
      a.DisplayUnit = -1;
      a.CustomUnit = custom;
    } else if (unit >= 1 && unit <= 9) {
      a.DisplayUnit = unit;
    } else {
      return;
    }
    a.DisplayUnitLabel = (U16(r, 14) & 0x0002) != 0;
  }

  /// A cached cell after an SIINDEX: the row is the point, the column the series.
  void CachedCell(const TxBaseRecord& r) {
    const int32_t point = static_cast<int32_t>(U16(r, 0));
    const int32_t series = static_cast<int32_t>(U16(r, 2));
    if (point >= kMaxPoints || series >= static_cast<int32_t>(chart_.Series.size())) return;
    TChartSeriesInfo& s = chart_.Series[static_cast<size_t>(series)];
    TChartCache* cache = cacheKind_ == 1   ? &s.Values
                         : cacheKind_ == 2 ? &s.Categories
                         : cacheKind_ == 3 ? &s.BubbleSizes
                                           : nullptr;
    if (!cache) return;
    TChartPoint p;
    p.Index = point;
    if (r.Id == BiffId::kNumber) {
      if (r.Data.size() < 14) return;
      p.Number = F64(r, 6);
    } else if (r.Id == BiffId::kLabel) {
      if (r.Data.size() < 9) return;
      p.IsText = true;
      StrOps::GetSimpleString(true, r.Data, 6, false, 0, p.Text);
    } else {
      // A Boolean is plotted as its number; an error is not plotted.
      if (r.Data.size() < 8 || U8(r, 7) != 0) return;
      p.Number = U8(r, 6);
    }
    cache->Points.push_back(std::move(p));
  }

  TChartInfo& chart_;
  std::vector<int32_t> blocks_;
  int32_t last_ = 0;
  /// What the last DEFAULTTEXT said its TEXT is the default for.
  int32_t defaultText_ = -1;
  int32_t series_ = -1;
  int32_t axis_ = -1;
  /// Inside the STARTOBJECT and ENDOBJECT of the current axis' display-units label.
  bool unitsLabel_ = false;
  /// What the last AXISLINEFORMAT said the LINEFORMAT after it is (0 the axis' own line), and
  /// whether the axis being read has no line.
  int32_t axisLine_ = -1;
  bool axisLineNone_ = false;
  int32_t axisSet_ = 0;
  int32_t cacheKind_ = 0;
  bool kindSet_ = false;
  /// DROPBAR records read in the chart group being read (the first is its up bars), and what
  /// its last CHARTLINE said the LINEFORMAT after it is.
  int32_t dropBars_ = 0;
  int32_t chartLine_ = -1;
  /// Whose border and fill the FRAME being read holds, and whether the plot area's was read.
  enum class Frame { Other, ChartArea, PlotArea, Legend, Text };
  /// The fill the last AREAFORMAT gave, while nothing else followed it.
  TChartAreaFormat* area_ = nullptr;
  /// The fill the last GELFRAME gave more of, while nothing but BEGIN followed it.
  TChartAreaFormat* pictureFill_ = nullptr;
  Frame frame_ = Frame::Other;
  bool plotAreaRead_ = false;
  /// The LEGEND being read is the chart's (not another group's, nor a data table's), and the
  /// FRAME of the chart's legend was read.
  bool chartLegend_ = false;
  bool legendFrameRead_ = false;
  /// SHTPROPS says the plot area stands where the primary axis parent's POS puts it.
  bool manualPlotArea_ = false;
  TTextBlock text_;
  std::vector<int32_t> notData_;
  /// A series that is a trend line or error bars: its place, its parent's (0-based) and what
  /// its SERAUXTREND or SERAUXERRBAR says.
  struct TAuxiliary {
    int32_t Series = 0;
    int32_t Parent = -1;
    std::optional<TChartTrendLine> Trend{};
    std::optional<TChartErrorBars> Bars{};
  };
  std::vector<TAuxiliary> aux_;
  /// The TEXT of each series' labels as a whole, by series, with words of its own when it says
  /// them: a trend line's series holds its label there.
  struct TSeriesLabel {
    TChartTextFormat Format;
    UString Words;
  };
  std::map<uint32_t, TSeriesLabel> seriesLabels_;
  bool seriesFormat_ = false;
  /// The entry of the series' PointFormats the DATAFORMAT block being read fills; -1 for none.
  int32_t pointFormat_ = -1;
};

}  // namespace

std::optional<UString> TChartReader::PivotViewName(const TxBaseRecord& record) {
  // After the 4-byte future-record header: the name's length, then its characters.
  constexpr size_t kLengthAt = 4, kNameAt = 6;
  if (record.Id != ChartId::kSxViewLink || record.Continue ||
      record.Get_DataSize() < static_cast<int32_t>(kNameAt))
    return std::nullopt;
  UString name;
  if (!TXlsPivotSources::ReadChars(record.Data, kNameAt, record.GetWord(kLengthAt), name))
    return std::nullopt;
  return name;
}

std::optional<TXlsCellRange> TChartReader::PivotViewCells(const TxBaseRecord& record) {
  // After the 12-byte future-record header (its own id first): the first and last row (16 bits
  // each), then the first and last column (8 bits each).
  constexpr int32_t kRowsAt = 12, kColsAt = 16, kSize = 18;
  if (record.Id != ChartId::kSBaseRef || record.Continue || record.Get_DataSize() != kSize ||
      record.GetWord(0) != ChartId::kSBaseRef)
    return std::nullopt;
  const int32_t top = record.GetWord(kRowsAt), bottom = record.GetWord(kRowsAt + 2);
  const int32_t left = record.Data[kColsAt], right = record.Data[kColsAt + 1];
  if (top > bottom || left > right) return std::nullopt;
  return TXlsCellRange::Create(top, left, bottom, right);
}

std::optional<bool> TChartReader::PivotFieldButtonsHidden(const TxBaseRecord& record) {
  // After the 4-byte future-record header: the flags, the lowest bit hiding the field buttons.
  constexpr int32_t kFlagsAt = 4;
  if (record.Id != ChartId::kPivotChartBits || record.Continue ||
      record.Get_DataSize() < kFlagsAt + 2)
    return std::nullopt;
  return (record.GetWord(kFlagsAt) & 1) != 0;
}

bool TChartReader::Read(std::span<const TxBaseRecord* const> records, TChartInfo& chart) {
  chart = TChartInfo{};
  TChartWalk walk(chart);
  try {
    // A substream nested in the chart's (a chart drawn on a chart sheet) is another chart's:
    // it is passed over, up to its own EOF.
    bool first = true;
    int32_t nested = 0;
    for (const TxBaseRecord* r : records) {
      if (!r) continue;
      const bool opening = !first && r->Id == BiffId::kBof;
      first = false;
      if (opening || nested > 0) {
        if (opening) ++nested;
        if (!opening && r->Id == BiffId::kEof) --nested;
        continue;
      }
      if (r->Id == BiffId::kEof) break;
      walk.Record(*r);
    }
    walk.Finish();
  } catch (const std::exception&) {
    chart = TChartInfo{};
    return false;
  }
  return !chart.Groups.empty();
}

std::vector<const TxBaseRecord*> TChartReader::EmbeddedChart(const TDrawing& drawing,
                                                             int32_t objectId) {
  std::vector<const TxBaseRecord*> records;
  int32_t nested = 0;
  bool found = false;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    const TxBaseRecord* r = drawing.Get_Item(i);
    if (!r) continue;
    if (nested == 0 && !found && r->Id == BiffId::kObj) {
      const std::optional<TObjectCommonData> common = TDrawingPictureReader::ObjectCommonData(*r);
      found = common && common->Kind == kChartObjectKind && common->Id == objectId;
      continue;
    }
    if (!found) {
      if (r->Id == BiffId::kBof) ++nested;
      if (r->Id == BiffId::kEof) nested = std::max(nested - 1, 0);
      continue;
    }
    // The chart's substream follows its OBJ record; anything else there means it has none.
    if (records.empty() && r->Id != BiffId::kBof) return {};
    records.push_back(r);
    if (r->Id == BiffId::kBof) ++nested;
    if (r->Id == BiffId::kEof && --nested == 0) return records;
  }
  return {};  // a substream without its end
}

std::vector<const TxBaseRecord*> TChartReader::RecordsOf(const TSheetObjectRecords& records) {
  std::vector<const TxBaseRecord*> out;
  out.reserve(static_cast<size_t>(records.Get_Count()));
  for (int32_t i = 0; i < records.Get_Count(); ++i) out.push_back(records.Get_Item(i));
  return out;
}
