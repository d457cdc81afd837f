#include "workbook/model/sheet/XlsChartRecords.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "workbook/core/UIColor.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/records/XlsBofRecord.h"
#include "workbook/model/records/XlsExcelString.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartIds.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsHeaderFooter.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

constexpr int32_t kDimensions = 0x0200;
constexpr int32_t kPrintSize = 0x0033;
/// BIFF8 keeps at most this many points per series, and four chart groups per axis set.
constexpr int32_t kMaxPoints = 32000;
constexpr size_t kMaxGroupsPerSet = 4;
/// Texts of SERIESTEXT and of cached LABEL cells hold at most 255 characters, a chart at most 255
/// series.
constexpr size_t kMaxText = 255;
/// ALRUNS holds 3 to 256 runs.
constexpr size_t kMinAlRuns = 3, kMaxAlRuns = 256;
constexpr size_t kMaxSeries = 255;
/// A record's data is at most 8224 bytes; a BRAI's formula gets all but 8 of them.
constexpr size_t kMaxRecordData = 8224;
constexpr size_t kMaxBraiTokens = kMaxRecordData - 8;
/// OBJECTLINK kinds and the point of a label standing for every point of its series. A text
/// linked to nothing has no OBJECTLINK.
constexpr int32_t kLinkNone = 0;
constexpr int32_t kLinkChartTitle = 1;
constexpr int32_t kLinkValueAxis = 2;
constexpr int32_t kLinkCategoryAxis = 3;
constexpr int32_t kLinkDataLabel = 4;
constexpr int32_t kLinkSeriesAxis = 7;
constexpr int32_t kAllPoints = 0xFFFF;
/// LEGENDEXCEPTION flags: the entry is taken out of the legend; a TEXT gives its look.
constexpr uint32_t kLegendDeleted = 0x01, kLegendOwnText = 0x02;
/// AXISLINEFORMAT: the LINEFORMAT and AREAFORMAT after it are a 3-D chart's walls (in the
/// category axis) or floor (in the value axis).
constexpr int32_t kWallsOrFloor = 3;
/// AREAFORMAT flags: the chart chooses the fill; negative values swap its colours.
constexpr uint32_t kAreaAuto = 0x01, kAreaInvertNegative = 0x02;
/// The palette index the chart takes for a colour it chooses itself (the "automatic" one).
constexpr int32_t kAutoIcv = ChartId::kAutoIcv;
/// The first palette index of the 56 colours of a workbook palette, and its white.
constexpr int32_t kFirstPaletteIcv = 8;
constexpr int32_t kWhiteIcv = 9;
/// The drawing properties of a GELFRAME showing a picture of the store: the fill's kind (a
/// tiled picture, a stretched one), the store entry it shows (1-based) and its flags (filled).
constexpr uint16_t kArtFillType = Escher::kPropFillType;
constexpr uint16_t kArtFillPicture = Escher::kPropFillPicture;
constexpr uint16_t kArtFillFlags = Escher::kPropFillFlags;
constexpr uint32_t kArtTextureFill = 2, kArtPictureFill = 3;
constexpr uint32_t kArtFilled = 0x00100010;
/// AREAFORMAT's patterns of two colours.
constexpr int32_t kFirstTwoColourPattern = 2, kLastTwoColourPattern = 18;
/// DAT flags: lines between rows, between columns, around the table; the series' legend keys.
constexpr uint32_t kDatHorzLines = 0x01, kDatVertLines = 0x02, kDatOutline = 0x04, kDatKeys = 0x08;
/// SERAUXERRBAR sides: X plus, X minus, Y plus, Y minus.
constexpr uint32_t kErrXPlus = 1, kErrXMinus = 2, kErrYPlus = 3, kErrYMinus = 4;
/// Error bars whose sizes come from cells (or values of their own).
constexpr int32_t kErrCustom = 4;
/// CHARTLINE: high-low lines.
// The lines of a CHARTLINE record: drop lines, high-low lines, series lines.
constexpr int32_t kDropLines = 0;
constexpr int32_t kHighLowLines = 1;
constexpr int32_t kSeriesLines = 2;
constexpr int32_t kLeaderLines = 3;
/// PIE flag: the labels of slices are joined to them by leader lines.
constexpr uint32_t kPieLeaderLines = 0x02;
/// PICF: how a picture fill lays its picture (1 stretched, 2 stacked, 3 stacked and scaled),
/// and its flags, which faces of a 3-D bar the picture covers (the ends, front and back, sides:
/// all of them, as a package's fill does unless it says otherwise).
constexpr int32_t kFirstPictureLayout = 1, kLastPictureLayout = 3;
constexpr uint32_t kPicfAllFaces = 0x0E00;
/// DEFAULTTEXT: the default of a chart group's data labels that show neither values nor
/// percentages, of those that show either, and of every text of the chart.
constexpr int32_t kDefaultOtherLabels = 0;
constexpr int32_t kDefaultValueLabels = 1;
constexpr int32_t kDefaultAllText = 2;
/// TICK flags: the background mode is the chart's, the chart turns the labels; where the older
/// three-bit orientation of the labels stands.
constexpr uint32_t kTickAutoMode = 0x02, kTickAutoRotation = 0x20;
constexpr uint32_t kTickOrientationShift = 2;
/// TEXT flags: automatic colour, the chart makes the words, drawn where the chart puts it.
constexpr uint32_t kTextAutoColor = 0x01, kTextAutoWords = 0x10, kTextAutoMode = 0x80;
/// TEXT flag: a data label draws its series' legend key beside it.
constexpr uint32_t kTextShowKey = 0x02;
/// YMULT flag: the label naming the unit shows.
constexpr uint32_t kYMultShowLabel = 0x02;
/// DATALABEXTCONTENTS flags: the label shows the series' name, the category, the value, the
/// percentage, the bubble's size.
constexpr uint32_t kExtSeriesName = 0x01, kExtCategory = 0x02, kExtValue = 0x04, kExtPercent = 0x08,
                   kExtBubbleSize = 0x10;
/// SHTPROPS flags: the plot area keeps the place its POS gives (every chart here is written so),
/// only visible cells are plotted, a chart sheet's chart keeps its own size rather than the
/// window's.
constexpr uint32_t kShtManualPlotArea = 0x08, kShtPlotVisibleOnly = 0x02,
                   kShtNotSizedWithWindow = 0x04;
/// SHTPROPS flag beside kShtManualPlotArea: the plot area was placed by hand, and its place is
/// the one its axis parent's POS gives (readers take that POS only with both flags).
constexpr uint32_t kShtUseManualPlotArea = 0x10;
/// BRAI flags: the number format is the record's own, not the cells'.
constexpr uint32_t kBraiOwnFormat = 0x01;
/// Category axis labels: their default distance from the axis (percent), the largest, and
/// the default alignment (centred).
constexpr int32_t kDefaultLabelOffset = 100, kMaxLabelOffset = 1000, kCentredLabels = 1;
/// A chart sheet whose chart gives no size is laid out on about 9.8 by 6.3 inches (in points).
constexpr double kDefaultWidth = 708.66;
constexpr double kDefaultHeight = 456.69;

/// Places in a chart are counted in 1/4000 of its width and height.
constexpr int32_t kChartPlaceUnits = 4000;
/// A title the chart places stands centred along the side of the chart it stands by, about this
/// far (1/4000 of the chart) from that edge (a chart title below the chart's top); its font is
/// about this many points when it names none; a margin of points around its words.
constexpr int32_t kTitleEdge = 80;
constexpr double kTitlePoints = 14;
constexpr double kTitleMargin = 4;

/// A place in the chart: corner and size in 1/4000 of the chart's width and height.
struct TTextRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

/// The side of the chart a title stands by where the chart places it; None for texts that
/// cannot be placed at a place of the chart.
enum class TTitleSide { None, Top, Bottom, Left, Right };

/// Record data built field by field, little-endian.
class TData {
 public:
  TData& U8(uint32_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  TData& U16(int64_t v) {
    U8(static_cast<uint32_t>(v) & 0xFF);
    return U8((static_cast<uint32_t>(v) >> 8) & 0xFF);
  }
  TData& U32(int64_t v) {
    U16(v & 0xFFFF);
    return U16((v >> 16) & 0xFFFF);
  }
  TData& F64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) U8(static_cast<uint32_t>(bits >> (8 * i)) & 0xFF);
    return *this;
  }
  TData& Zeros(size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  TData& Bytes(const TBytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  /// A string with a count field of `countBytes` (1 or 2), 8-bit when every character allows.
  TData& Text(const UString& text, TStrLenLength countBytes) {
    const UString cut = text.substr(0, kMaxText);
    const TExcelString s = TExcelString::Create(nullptr, countBytes, cut, {}, false);
    TBytes out(static_cast<size_t>(s.TotalSize()));
    s.CopyToPtr(out, 0);
    return Bytes(out);
  }
  /// An RGB colour as red, green, blue and a reserved byte.
  TData& Rgb(int64_t rgb) {
    return U8((rgb >> 16) & 0xFF).U8((rgb >> 8) & 0xFF).U8(rgb & 0xFF).U8(0);
  }
  TBytes Take() { return std::move(bytes_); }

 private:
  TBytes bytes_;
};

class TChartBuilder {
 public:
  TChartBuilder(const TChartInfo& chart, const TExcelFile* file) : chart_(chart), file_(file) {}

  std::vector<TRecordPtr<TxBaseRecord>> Take() { return std::move(records_); }

  void ChartSheetSettings(const TChartSheetPage& page) {
    if (page.TabColor) {
      TSheetExtRecord ext;
      ext.SetTabColor(*page.TabColor, file_);
      Add(BiffId::kSheetExt, ext.Data);
    }
    PageSetup(page);
    FontBases();
    Protection(page);
    PivotLink();
    Add(ChartId::kUnits, TData().U16(0).Take());
    chartSheet_ = true;
    sizedWithWindow_ = page.ZoomToFit;
  }

  /// How the chart is printed: header and footer, margins, the printer driver's settings, SETUP,
  /// PRINTSIZE and HEADERFOOTER, as a chart sheet's or an embedded chart's substream holds them.
  void PageSetup(const TChartSheetPage& page) {
    constexpr double kMaxMargin = 49;  // inches, as far as a page reaches
    const auto inches = [&](double v) {
      return std::isfinite(v) ? std::clamp(v, 0.0, kMaxMargin) : 0;
    };
    if (!page.Header.empty()) Add(BiffId::kHeader, TData().Text(page.Header, 2).Take());
    if (!page.Footer.empty()) Add(BiffId::kFooter, TData().Text(page.Footer, 2).Take());
    if (page.HasMargins) {
      Add(BiffId::kLeftMargin, TData().F64(inches(page.Left)).Take());
      Add(BiffId::kRightMargin, TData().F64(inches(page.Right)).Take());
      Add(BiffId::kTopMargin, TData().F64(inches(page.Top)).Take());
      Add(BiffId::kBottomMargin, TData().F64(inches(page.Bottom)).Take());
    }
    // The printer driver's own settings, in as many records as they need.
    if (!page.PrinterSettings.empty()) {
      std::unique_ptr<TPlsRecord> pls = TPlsRecord::FromLongData(page.PrinterSettings);
      records_.push_back(TRecordPtr<TxBaseRecord>(pls.release()));
    }
    // Without a paper size, orientation, copies, resolution or driver settings of its own the
    // printer chooses them all (no printer settings); otherwise the page says them.
    const bool printer = page.PaperSize <= 0 && !page.HasOrientation && page.Copies <= 0 &&
                         page.HorizontalDpi <= 0 && page.VerticalDpi <= 0 &&
                         page.PrinterSettings.empty();
    uint32_t flags = printer ? 0x0004 : 0;
    if (!printer) flags |= page.HasOrientation ? (page.Landscape ? 0 : 0x02) : 0x40;
    if (page.BlackAndWhite) flags |= 0x08;
    if (page.Draft) flags |= 0x10;
    if (page.FirstPageNumber > 0) flags |= 0x80;
    const auto dpi = [](int32_t v) { return std::clamp(v, 0, 0xFFFF); };
    Add(BiffId::kSetup, TData()
                            .U16(std::clamp(page.PaperSize, 0, 0xFFFF))
                            .U16(100)
                            .U16(std::clamp(page.FirstPageNumber, 0, 0x7FFF))
                            .U16(1)
                            .U16(1)
                            .U16(flags)
                            .U16(dpi(page.HorizontalDpi))
                            .U16(dpi(page.VerticalDpi))
                            .F64(page.HasMargins ? inches(page.HeaderMargin) : 0.3)
                            .F64(page.HasMargins ? inches(page.FooterMargin) : 0.3)
                            .U16(std::clamp(page.Copies, 1, 0x7FFF))
                            .Take());
    // The chart is printed on the whole page.
    Add(kPrintSize, TData().U16(3).Take());
    HeaderFooter(page);
  }

  /// Protection: the chart's content, its objects, the password's verifier.
  void Protection(const TChartSheetPage& page) {
    if (page.ProtectContent) Add(BiffId::kProtect, TData().U16(1).Take());
    if (page.ProtectObjects) Add(BiffId::kObjProtect, TData().U16(1).Take());
    if ((page.ProtectContent || page.ProtectObjects) && page.PasswordVerifier > 0)
      Add(BiffId::kPassword, TData().U16(page.PasswordVerifier & 0xFFFF).Take());
  }

  void Chart() {
    PrepareGroups();
    const bool sized =
        chart_.Width >= 1 && chart_.Height >= 1 && chart_.Width < 32000 && chart_.Height < 32000;
    Add(ChartId::kChart, TData()
                             .U32(0)
                             .U32(0)
                             .U32(Fixed(sized ? chart_.Width : kDefaultWidth))
                             .U32(Fixed(sized ? chart_.Height : kDefaultHeight))
                             .Take());
    Begin();
    Add(ChartId::kPlotGrowth, TData().U32(0x10000).U32(0x10000).Take());
    ChartAreaFrame();
    for (size_t i = 0; i < series_.size(); ++i) Series(static_cast<int32_t>(i));
    for (size_t i = 0; i < aux_.size(); ++i)
      AuxiliarySeries(static_cast<int32_t>(series_.size() + i), aux_[i]);
    // Only a chart sheet's chart can take the window's size; an embedded one has its shape's.
    Add(ChartId::kShtProps,
        TData()
            .U16(kShtManualPlotArea | (PlotAreaPlaced() ? kShtUseManualPlotArea : 0) |
                 (chart_.PlotVisibleOnly ? kShtPlotVisibleOnly : 0) |
                 (chartSheet_ && !sizedWithWindow_ ? kShtNotSizedWithWindow : 0))
            .U8(static_cast<uint32_t>(std::clamp(chart_.EmptyCells, 0, 2)))
            .U8(0)
            .Take());
    if (chart_.HasDefaultText) {
      Add(ChartId::kDefaultText, TData().U16(kDefaultAllText).Take());
      PlainText(chart_.DefaultText);
    }
    Add(ChartId::kAxesUsed, TData().U16(HasSet(1) ? 2 : 1).Take());
    for (int32_t set = 0; set < 2; ++set)
      if (set == 0 || HasSet(1)) AxisParent(set);
    if (chart_.HasDataTable) DataTable();
    if (chart_.HasTitle)
      Text(kLinkChartTitle, chart_.Title, chart_.TitleFormula, chart_.TitleText, TTitleSide::Top);
    for (size_t i = 0; i < series_.size(); ++i) {
      const TChartSeriesInfo& s = *series_[i];
      if (s.Labels.Any()) DataLabelText(static_cast<int32_t>(i), s);
      PointLabelTexts(static_cast<int32_t>(i), s);
    }
    for (size_t i = 0; i < aux_.size(); ++i)
      if (aux_[i].Trend) TrendLabelText(static_cast<int32_t>(series_.size() + i), *aux_[i].Trend);
    End();
    CachedValues();
  }

  void ChartSheetWindow(const TChartSheetPage& page) {
    const int32_t zoom = page.Zoom;
    // The short WINDOW2 of a chart sheet: grid, headers, zeros, default colours, outline.
    Add(BiffId::kWindow2, TData().U16(0x00B6).U16(0).U16(0).U16(0x40).U16(0).Take());
    // A zoom other than 100 % as a fraction of 100.
    if (zoom > 0 && zoom != 100)
      Add(BiffId::kScl, TData().U16(std::clamp(zoom, 10, 400)).U16(100).Take());
    // Limited to what its record's count holds.
    if (!page.CodeName.empty())
      Add(BiffId::kCodeName, TCodeNameRecord(UStringView(page.CodeName).substr(0, 255)).Data);
  }

  /// HEADERFOOTER with even pages' and the first page's texts, when the page says anything but
  /// what a package takes when it says nothing; texts past 255 characters are cut there.
  void HeaderFooter(const TChartSheetPage& page) {
    if (!page.DiffEvenPages && !page.DiffFirstPage && page.ScaleWithDoc && page.AlignMargins)
      return;
    THeaderAndFooter value;
    value.DiffEvenPages = page.DiffEvenPages;
    value.DiffFirstPage = page.DiffFirstPage;
    value.ScaleWithDoc = page.ScaleWithDoc;
    value.AlignMargins = page.AlignMargins;
    const auto cut = [](const UString& text) { return text.substr(0, kMaxText); };
    value.EvenHeader = cut(page.EvenHeader);
    value.EvenFooter = cut(page.EvenFooter);
    value.FirstHeader = cut(page.FirstHeader);
    value.FirstFooter = cut(page.FirstFooter);
    Add(BiffId::kHeaderFooter, THeaderFooterExtRecord::GetData(TViewGuid{}, value));
  }

  void Bof() {
    records_.push_back(
        TRecordPtr<TxBaseRecord>(TBOFRecord::CreateEmptyWorksheet(TSheetType::Chart).release()));
  }

  /// An FBI for each workbook font the chart's texts are drawn in: they keep their size at the
  /// chart's size and grow and shrink with it.
  void FontBases() {
    std::vector<const TChartTextFormat*> texts = {&chart_.TitleText, &chart_.LegendText,
                                                  &chart_.DefaultText, &chart_.DataTableText};
    for (const TChartAxisInfo& a : chart_.Axes) {
      texts.push_back(&a.LabelText);
      texts.push_back(&a.TitleText);
      texts.push_back(&a.DisplayUnitText);
    }
    for (const TChartGroupInfo& g : chart_.Groups)
      if (g.HasDefaultLabels) texts.push_back(&g.DefaultLabelText);
    for (const TChartSeriesInfo& s : chart_.Series) {
      texts.push_back(&s.LabelText);
      for (const auto& point : s.PointLabels) texts.push_back(&point.second.Text);
      for (const TChartTrendLine& t : s.TrendLines)
        if (t.HasLabelText) texts.push_back(&t.LabelText);
    }
    std::vector<int32_t> fonts;
    for (const TChartTextFormat* f : texts)
      if (HasFont(*f) && std::find(fonts.begin(), fonts.end(), f->FontIndex) == fonts.end())
        fonts.push_back(f->FontIndex);
    const auto twips = [](double points, double fallback) {
      const double v = points >= 1 && points < 3000 ? points : fallback;
      return static_cast<int64_t>(std::llround(v * 20));
    };
    for (const int32_t font : fonts) {
      const int32_t height = file_ ? file_->GetFont(font).Size20 : 0;
      Add(ChartId::kFbi, TData()
                             .U16(twips(chart_.Width, kDefaultWidth))
                             .U16(twips(chart_.Height, kDefaultHeight))
                             .U16(height > 0 && height < 0x8000 ? height : 200)
                             .U16(0)
                             .U16(font)
                             .Take());
    }
  }
  /// A pivot chart's link to the view it shows, its pivot settings (whether its field buttons
  /// are hidden) and, where known, the view's cells (which tell apart views of one name), each
  /// behind its future-record header; nothing for a plain chart.
  void PivotLink() {
    if (chart_.PivotView.empty()) return;
    Add(ChartId::kSxViewLink,
        TData().U16(ChartId::kSxViewLink).U16(0).Text(chart_.PivotView, 2).Take());
    Add(ChartId::kPivotChartBits, TData()
                                      .U16(ChartId::kPivotChartBits)
                                      .U16(0)
                                      .U16(chart_.PivotFieldButtonsHidden ? 1 : 0)
                                      .Zeros(6)
                                      .Take());
    const TXlsCellRange& cells = chart_.PivotViewCells;
    if (cells.IsNull() || cells.Bottom > 0xFFFF || cells.Right > 0xFF) return;
    Add(ChartId::kSBaseRef, TData()
                                .U16(ChartId::kSBaseRef)
                                .Zeros(10)
                                .U16(cells.Top)
                                .U16(cells.Bottom)
                                .U8(static_cast<uint32_t>(cells.Left))
                                .U8(static_cast<uint32_t>(cells.Right))
                                .Take());
  }
  void Eof() { Add(BiffId::kEof, {}); }

 private:
  void Add(int32_t id, TBytes data) {
    records_.push_back(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
  }
  void Begin() { Add(ChartId::kBegin, {}); }
  void End() { Add(ChartId::kEnd, {}); }

  /// A font the records can name: one of the workbook's list.
  static bool HasFont(const TChartTextFormat& f) {
    return f.FontIndex >= 0 && f.FontIndex < 0xFFFF;
  }
  /// FONTX of a text drawn in a font of the workbook's list.
  void FontX(const TChartTextFormat& f) {
    if (HasFont(f)) Add(ChartId::kFontX, TData().U16(f.FontIndex).Take());
  }
  /// A number format the records can name: one of the workbook's formats.
  static bool HasFormat(const TChartTextFormat& f) {
    return f.FormatIndex >= 0 && f.FormatIndex < 0xFFFF;
  }

  static int64_t Fixed(double points) { return static_cast<int64_t>(std::llround(points * 65536)); }

  int32_t Icv(int64_t rgb) const {
    if (!file_) return kAutoIcv;
    const TUIColor color = TUIColor::FromArgb(static_cast<uint8_t>((rgb >> 16) & 0xFF),
                                              static_cast<uint8_t>((rgb >> 8) & 0xFF),
                                              static_cast<uint8_t>(rgb & 0xFF));
    return file_->NearestColorIndex(color) - 1 + kFirstPaletteIcv;
  }

  // ---- groups and series ------------------------------------------------------------------

  /// The groups the records hold, primary axes first, at most four a set, numbered in the order
  /// they are drawn; the series of those groups, in the chart's order.
  void PrepareGroups() {
    std::vector<const TChartGroupInfo*> groups;
    for (const TChartGroupInfo& g : chart_.Groups) groups.push_back(&g);
    std::stable_sort(
        groups.begin(), groups.end(), [](const TChartGroupInfo* a, const TChartGroupInfo* b) {
          return std::pair(a->AxisSet != 0, a->Order) < std::pair(b->AxisSet != 0, b->Order);
        });
    std::array<size_t, 2> perSet{};
    for (const TChartGroupInfo* g : groups) {
      const size_t set = g->AxisSet != 0 ? 1 : 0;
      if (perSet[set] == kMaxGroupsPerSet || groupNumbers_.count(g->Order)) continue;
      ++perSet[set];
      groupNumbers_[g->Order] = static_cast<int32_t>(groups_.size());
      groups_.push_back(g);
    }
    for (const TChartSeriesInfo& s : chart_.Series)
      if (groupNumbers_.count(s.Group) && series_.size() < kMaxSeries) series_.push_back(&s);
    // Trend lines and error bars are series of their own after the data series, within the
    // same count of series.
    for (size_t i = 0; i < series_.size(); ++i) {
      const TChartSeriesInfo& s = *series_[i];
      const TChartGroupInfo& g = GroupOf(s);
      // Pies, radars and surfaces have neither; only scatter charts have bars along X.
      if (g.IsPie() || g.Kind == TChartKind::Radar || g.Kind == TChartKind::FilledRadar ||
          g.Kind == TChartKind::Surface)
        continue;
      const auto room = [&] { return series_.size() + aux_.size() < kMaxSeries; };
      for (const TChartTrendLine& t : s.TrendLines)
        if (room()) aux_.push_back({static_cast<int32_t>(i), &t, nullptr, false});
      for (const TChartErrorBars& b : s.ErrorBars) {
        if (b.AlongX && g.Kind != TChartKind::Scatter) continue;
        if (b.Plus && room()) aux_.push_back({static_cast<int32_t>(i), nullptr, &b, true});
        if (b.Minus && room()) aux_.push_back({static_cast<int32_t>(i), nullptr, &b, false});
      }
    }
  }

  /// A trend line or one side of error bars, as a series of the records: which series
  /// (0-based among the data series written) it belongs to.
  struct TAuxiliary {
    int32_t Parent = 0;
    const TChartTrendLine* Trend = nullptr;
    const TChartErrorBars* Bars = nullptr;
    bool Plus = false;
  };

  /// The sizes of a side of error bars that come from cells or values of their own; null for
  /// others.
  static const TChartCache* CustomSizes(const TAuxiliary& a) {
    if (!a.Bars || a.Bars->Source != kErrCustom) return nullptr;
    return a.Plus ? &a.Bars->PlusValues : &a.Bars->MinusValues;
  }

  bool HasSet(int32_t set) const {
    return std::any_of(groups_.begin(), groups_.end(),
                       [&](const TChartGroupInfo* g) { return (g->AxisSet != 0 ? 1 : 0) == set; });
  }

  const TChartGroupInfo& GroupOf(const TChartSeriesInfo& s) const {
    return *groups_[static_cast<size_t>(groupNumbers_.at(s.Group))];
  }

  static int32_t Count(const TChartCache& cache) {
    int32_t count = cache.Count;
    if (!cache.Points.empty()) count = std::max(count, cache.Points.back().Index + 1);
    return std::clamp(count, 0, kMaxPoints);
  }

  static bool HasText(const TChartCache& cache) {
    return std::any_of(cache.Points.begin(), cache.Points.end(),
                       [](const TChartPoint& p) { return p.IsText; });
  }

  /// BRAI: which data (0 name, 1 values, 2 categories, 3 bubble sizes), from cells when `tokens`
  /// are given, else the text or values the records hold themselves.
  void Brai(uint32_t which, const TBytes& tokens, int32_t format = -1) {
    // A formula longer than the record holds is left out; the cached values stay.
    const bool cells = !tokens.empty() && tokens.size() <= kMaxBraiTokens;
    TData d;
    d.U8(which)
        .U8(cells ? 2 : 1)
        .U16(format >= 0 ? kBraiOwnFormat : 0)
        .U16(format >= 0 ? format : 0)
        .U16(cells ? static_cast<int64_t>(tokens.size()) : 0);
    if (cells) d.Bytes(tokens);
    Add(ChartId::kBrai, d.Take());
  }

  void SeriesText(const UString& text) {
    Add(ChartId::kSeriesText, TData().U16(0).Text(text, 1).Take());
  }

  void Series(int32_t index) {
    const TChartSeriesInfo& s = *series_[static_cast<size_t>(index)];
    const bool textCategories = s.TextCategories || HasText(s.Categories);
    Add(ChartId::kSeries, TData()
                              .U16(textCategories ? 3 : 1)
                              .U16(1)
                              .U16(Count(s.Categories))
                              .U16(Count(s.Values))
                              .U16(1)
                              .U16(Count(s.BubbleSizes))
                              .Take());
    Begin();
    Brai(0, s.NameFormula);
    if (!s.Name.empty()) SeriesText(s.Name);
    Brai(1, s.ValuesFormula);
    Brai(2, s.CategoriesFormula);
    Brai(3, s.BubbleSizesFormula);
    const TChartGroupInfo& g = GroupOf(s);
    SeriesFormat(index, s, g);
    for (const TChartPointFormat& p : s.PointFormats) PointFormat(index, s, p, g);
    // A point whose labels show what its series' do not (or nothing) says so in a format block
    // of its own.
    for (const auto& [point, label] : s.PointLabels) {
      if (!label.HasLabels || point < 0 || point >= kMaxPoints) continue;
      Add(ChartId::kDataFormat, TData().U16(point).U16(index).U16(s.Order).U16(0).Take());
      Begin();
      Add(ChartId::kAttachedLabel, TData().U16(LabelFlags(label.Labels)).Take());
      End();
    }
    Add(ChartId::kSerToCrt, TData().U16(groupNumbers_.at(s.Group)).Take());
    for (const TChartLegendEntry& e : s.LegendEntries) LegendException(e);
    End();
  }

  /// LEGENDEXCEPTION: a legend entry of the series (or of one of its points) taken out of the
  /// legend or drawn in a look of its own, which a TEXT in its block then gives.
  void LegendException(const TChartLegendEntry& e) {
    if (e.Point >= kMaxPoints) return;
    const bool look = e.HasText && !e.Deleted;
    if (!e.Deleted && !look) return;
    Add(ChartId::kLegendException,
        TData()
            .U16(e.Point < 0 ? kAllPoints : e.Point)
            .U16((e.Deleted ? kLegendDeleted : 0) | (look ? kLegendOwnText : 0))
            .Take());
    if (!look) return;
    Begin();
    PlainText(e.Text);
    End();
  }

  /// A trend line or one side of error bars: a series of its own that names its parent, with
  /// the line it is drawn in and (error bars from cells) the cells of its sizes.
  void AuxiliarySeries(int32_t index, const TAuxiliary& a) {
    const TChartSeriesInfo& parent = *series_[static_cast<size_t>(a.Parent)];
    const TChartCache* custom = CustomSizes(a);
    Add(ChartId::kSeries, TData()
                              .U16(1)
                              .U16(1)
                              .U16(Count(parent.Categories))
                              .U16(custom ? Count(*custom) : Count(parent.Values))
                              .U16(1)
                              .U16(0)
                              .Take());
    Begin();
    Brai(0, {});
    if (a.Trend && !a.Trend->Name.empty()) SeriesText(a.Trend->Name);
    Brai(1, custom ? (a.Plus ? a.Bars->PlusFormula : a.Bars->MinusFormula) : TBytes{});
    Brai(2, {});
    Brai(3, {});
    Add(ChartId::kDataFormat, TData().U16(0xFFFF).U16(index).U16(index).U16(0).Take());
    Begin();
    LineFormat(a.Trend ? a.Trend->Line : a.Bars->Line);
    AreaFormat(TChartAreaFormat{});
    Add(ChartId::kPieFormat, TData().U16(0).Take());
    End();
    Add(ChartId::kSerParent, TData().U16(a.Parent + 1).Take());
    if (a.Trend) {
      const TChartTrendLine& t = *a.Trend;
      const int32_t kind = std::clamp(t.Kind, 0, 4);
      // A polynomial of order 2 to 6 (1: straight), a moving average over 2 to 255 points.
      const int32_t order = kind == 0   ? std::clamp(t.Order, 1, 6)
                            : kind == 4 ? std::clamp(t.Order, 2, 255)
                                        : 0;
      const auto ahead = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
      TData d;
      d.U8(static_cast<uint32_t>(kind)).U8(static_cast<uint32_t>(order));
      // No intercept of its own: the value that is no number, all bits set.
      if (t.HasIntercept && std::isfinite(t.Intercept))
        d.F64(t.Intercept);
      else
        d.U32(0xFFFFFFFF).U32(0xFFFFFFFF);
      d.U8(t.ShowEquation ? 1 : 0)
          .U8(t.ShowRSquared ? 1 : 0)
          .F64(ahead(t.Forward))
          .F64(ahead(t.Backward));
      Add(ChartId::kSerAuxTrend, d.Take());
    } else {
      const TChartErrorBars& b = *a.Bars;
      const uint32_t side =
          b.AlongX ? (a.Plus ? kErrXPlus : kErrXMinus) : (a.Plus ? kErrYPlus : kErrYMinus);
      Add(ChartId::kSerAuxErrBar, TData()
                                      .U8(side)
                                      .U8(static_cast<uint32_t>(std::clamp(b.Source, 1, 5)))
                                      .U8(b.EndCaps ? 1 : 0)
                                      .U8(1)
                                      .F64(std::isfinite(b.Value) ? b.Value : 0)
                                      .U16(custom ? Count(*custom) : 0)
                                      .Take());
    }
    // The trend line's own legend entry, after what it is, as a series' stands in its block.
    if (a.Trend) LegendException(a.Trend->Legend);
    End();
  }

  void LineFormat(const TChartLineFormat& line, bool axisLine = false) {
    const int32_t pattern = line.None ? 5 : std::clamp(line.Pattern, 0, 8);
    const uint32_t flags = (line.Auto ? 0x01 : 0) | (axisLine && !line.None ? 0x04 : 0);
    // A line with its own pattern and weight but the chart's colour is not automatic as a
    // whole: only its palette index says the colour is still the chart's.
    const bool chartColor = line.Auto || (line.AutoColor && !line.None);
    Add(ChartId::kLineFormat, TData()
                                  .Rgb(line.AutoColor && !line.Auto ? 0 : line.Color)
                                  .U16(pattern)
                                  .U16(std::clamp(line.Weight, -1, 2))
                                  .U16(flags)
                                  .U16(chartColor ? kAutoIcv : Icv(line.Color))
                                  .Take());
  }

  /// AREAFORMAT: none, the foreground alone, or a pattern of dots of both colours.
  void AreaFormat(const TChartAreaFormat& area) {
    const bool pattern = !area.Auto && !area.None && area.Pattern >= kFirstTwoColourPattern &&
                         area.Pattern <= kLastTwoColourPattern;
    Add(ChartId::kAreaFormat,
        TData()
            .Rgb(area.Color)
            .Rgb(pattern ? area.BackColor : 0xFFFFFF)
            .U16(area.None ? 0
                 : pattern ? area.Pattern
                           : 1)
            .U16((area.Auto ? kAreaAuto : 0) | (area.InvertIfNegative ? kAreaInvertNegative : 0))
            .U16(area.Auto ? kAutoIcv : Icv(area.Color))
            .U16(pattern ? Icv(area.BackColor) : kWhiteIcv)
            .Take());
    if (area.Auto || area.None || area.GelFrame.empty()) return;
    GelFrame(area.GelFrame);
    PictureLayout(area);
  }

  /// PICF in a block of its own after the GELFRAME of a picture fill that says how it lays its
  /// picture: the layout, the faces of 3-D bars it covers and the value-axis units one picture
  /// stands for (a positive number; 1 otherwise).
  void PictureLayout(const TChartAreaFormat& area) {
    if (area.PictureLayout < kFirstPictureLayout || area.PictureLayout > kLastPictureLayout) return;
    const double unit = area.PictureStackUnit;
    Begin();
    Add(ChartId::kPicF, TData()
                            .U16(area.PictureLayout)
                            .U16(0)
                            .U16(kPicfAllFaces)
                            .F64(std::isfinite(unit) && unit > 0 ? unit : 1.0)
                            .Take());
    End();
  }

  /// A GELFRAME holding `properties`, what its record cannot hold in CONTINUE records after it.
  void GelFrame(const TBytes& properties) {
    const auto piece = [&](size_t at) {
      const auto from = properties.begin() + static_cast<std::ptrdiff_t>(at);
      return TBytes(from, from + static_cast<std::ptrdiff_t>(
                                     std::min(kMaxRecordData, properties.size() - at)));
    };
    std::unique_ptr<TContinueRecord> chain;
    TContinueRecord* last = nullptr;
    for (size_t at = kMaxRecordData; at < properties.size(); at += kMaxRecordData)
      last = TContinueRecord::Chain(
          chain, last, std::make_unique<TContinueRecord>(ChartId::kContinue, piece(at)));
    records_.push_back(
        TRecordPtr<TxBaseRecord>(new TxBaseRecord(ChartId::kGelFrame, piece(0), chain)));
  }

  void MarkerFormat(const TChartMarkerFormat& m) {
    const uint32_t flags = (m.Auto ? 0x01 : 0) | (m.NoFill ? 0x10 : 0) | (m.NoLine ? 0x20 : 0);
    Add(ChartId::kMarkerFormat, TData()
                                    .Rgb(m.LineColor)
                                    .Rgb(m.FillColor)
                                    .U16(std::clamp(m.Kind, 0, 9))
                                    .U16(flags)
                                    .U16(m.Auto ? kAutoIcv : Icv(m.LineColor))
                                    .U16(m.Auto ? kAutoIcv : Icv(m.FillColor))
                                    .U32(std::clamp(m.Size, 40, 72 * 20))
                                    .Take());
  }

  static uint32_t LabelFlags(const TChartLabels& l) {
    return (l.Value ? 0x01 : 0) | (l.Percent ? 0x02 : 0) | (l.Category ? 0x10 : 0) |
           (l.BubbleSize ? 0x20 : 0) | (l.SeriesName ? 0x40 : 0);
  }

  /// The series' own DATAFORMAT block; nothing in it when the chart chooses everything.
  void SeriesFormat(int32_t index, const TChartSeriesInfo& s, const TChartGroupInfo& g) {
    Add(ChartId::kDataFormat, TData().U16(0xFFFF).U16(index).U16(s.Order).U16(0).Take());
    Begin();
    if (g.Kind == TChartKind::Bar && g.ThreeD && s.BarShape > 0) BarShape(s.BarShape);
    // Line, fill and explosion go together; so they are written when any of them is set.
    if (!s.Line.Auto || !s.Area.Auto || s.Area.InvertIfNegative || s.Explosion > 0) {
      LineFormat(s.Line);
      AreaFormat(s.Area);
      Add(ChartId::kPieFormat, TData().U16(std::clamp(s.Explosion, 0, 400)).Take());
    }
    if (s.Smooth || s.Bubble3D)
      Add(ChartId::kSerFmt, TData().U16((s.Smooth ? 0x01 : 0) | (s.Bubble3D ? 0x02 : 0)).Take());
    if (g.DrawsLines() && !s.Marker.Auto) MarkerFormat(s.Marker);
    // Labels showing their legend key alone say so in their text only.
    if (LabelFlags(s.Labels) != 0)
      Add(ChartId::kAttachedLabel, TData().U16(LabelFlags(s.Labels)).Take());
    End();
  }

  /// CHART3DBARSHAPE: a base of a rectangle (boxes, pyramids) or an ellipse (cylinders, cones),
  /// and whether the bar narrows to a point at its own top (1) or where the largest value would
  /// end (2).
  void BarShape(int32_t shape) {
    static constexpr uint8_t kRiser[] = {0, 1, 1, 0, 1, 0};
    static constexpr uint8_t kTaper[] = {0, 0, 1, 1, 2, 2};
    const auto at = static_cast<size_t>(std::clamp(shape, 0, 5));
    Add(ChartId::kChart3DBarShape, TData().U8(kRiser[at]).U8(kTaper[at]).Take());
  }

  void PointFormat(int32_t index, const TChartSeriesInfo& s, const TChartPointFormat& p,
                   const TChartGroupInfo& g) {
    if (p.Index < 0 || p.Index >= kMaxPoints) return;
    if (p.Line.Auto && p.Area.Auto && !p.Area.InvertIfNegative && p.Explosion <= 0) return;
    Add(ChartId::kDataFormat, TData().U16(p.Index).U16(index).U16(s.Order).U16(0).Take());
    Begin();
    LineFormat(p.Line);
    AreaFormat(g.DrawsLines() ? TChartAreaFormat{} : p.Area);
    Add(ChartId::kPieFormat, TData().U16(std::clamp(p.Explosion, 0, 400)).Take());
    End();
  }

  // ---- axes -------------------------------------------------------------------------------

  const TChartAxisInfo* FindAxis(int32_t set, int32_t kind) const {
    for (const TChartAxisInfo& a : chart_.Axes)
      if ((a.AxisSet != 0 ? 1 : 0) == set && a.Kind == kind) return &a;
    return nullptr;
  }

  /// FRAME: the border and fill of the chart area, the plot area or the legend, and whether it
  /// casts a shadow; `autoPlaced`: the chart sizes and places the area itself.
  void Frame(const TChartLineFormat& line, const TChartAreaFormat& fill, bool shadow,
             bool autoPlaced = true) {
    Add(ChartId::kFrame,
        TData()
            .U16(shadow ? ChartId::kFrameShadowed : ChartId::kFramePlain)
            .U16(autoPlaced ? ChartId::kFrameAutoSize | ChartId::kFrameAutoPosition : 0)
            .Take());
    Begin();
    LineFormat(line);
    AreaFormat(fill);
    End();
  }

  void ChartAreaFrame() {
    Frame(chart_.ChartAreaLine, chart_.ChartAreaFill, chart_.ChartAreaShadow);
  }
  void PlotAreaFrame() { Frame(chart_.PlotAreaLine, chart_.PlotAreaFill, chart_.PlotAreaShadow); }

  /// Whether the plot area draws a border, a fill or a shadow of its own.
  bool PlotAreaDrawn() const {
    const bool line = chart_.PlotAreaLine.Auto || !chart_.PlotAreaLine.None;
    const bool fill = chart_.PlotAreaFill.Auto || !chart_.PlotAreaFill.None;
    return line || fill || chart_.PlotAreaShadow;
  }

  /// YMULT: the unit a value axis' labels are shown in, when it has one, and whether its label
  /// shows; then the label's text block, which a YMULT never stands without (even when the
  /// label does not show), between STARTOBJECT and ENDOBJECT, linked to nothing: it belongs to
  /// the axis it stands in.
  void YMult(const TChartAxisInfo& a) {
    const bool custom = a.DisplayUnit == -1 && std::isfinite(a.CustomUnit) && a.CustomUnit > 0;
    if (!custom && (a.DisplayUnit < 1 || a.DisplayUnit > 9)) return;
    Add(ChartId::kYMult, TData()
                             .U16(ChartId::kYMult)
                             .U16(0)
                             .U16(static_cast<uint32_t>(static_cast<uint16_t>(a.DisplayUnit)))
                             .F64(custom ? a.CustomUnit : 0)
                             .U16(a.DisplayUnitLabel ? kYMultShowLabel : 0)
                             .Take());
    Add(ChartId::kStartObject, TData()
                                   .U16(ChartId::kStartObject)
                                   .U16(0)
                                   .U16(ChartId::kObjectDisplayUnitsLabel)
                                   .U16(0)
                                   .U16(0)
                                   .U16(0)
                                   .Take());
    Text(kLinkNone, a.DisplayUnitCaption, a.DisplayUnitFormula, a.DisplayUnitText);
    Add(ChartId::kEndObject,
        TData().U16(ChartId::kEndObject).U16(0).U16(ChartId::kObjectDisplayUnitsLabel).Take());
  }

  /// TICK: marks, where the labels stand, transparent, the labels' colour and rotation (each
  /// the chart's own unless the axis gives it).
  void Tick(const TChartAxisInfo& a) {
    const bool hidden = a.Hidden;
    const TChartTextFormat& f = a.LabelText;
    uint32_t flags = kTickAutoMode;
    uint32_t rotation = 0;
    TextLook(f, flags, rotation);
    if (f.HasRotation || f.Stacked)
      flags |= OlderOrientation(f) << kTickOrientationShift;
    else
      flags |= kTickAutoRotation;
    Add(ChartId::kTick, TData()
                            .U8(hidden ? 0 : static_cast<uint32_t>(std::clamp(a.MajorTicks, 0, 3)))
                            .U8(hidden ? 0 : static_cast<uint32_t>(std::clamp(a.MinorTicks, 0, 3)))
                            .U8(hidden ? 0 : static_cast<uint32_t>(std::clamp(a.LabelPlace, 0, 3)))
                            .U8(1)
                            .Rgb(f.AutoColor ? 0 : f.Color)
                            .Zeros(16)
                            .U16(flags)
                            .U16(f.AutoColor ? kAutoIcv : Icv(f.Color))
                            .U16(rotation)
                            .Take());
  }

  /// One axis: `values` gives it a value scale (value axes, the X axis of scatter charts),
  /// else a category (or series) scale.
  void Axis(int32_t set, int32_t kind, bool values, bool threeD) {
    const TChartAxisInfo* found = FindAxis(set, kind);
    TChartAxisInfo a = found ? *found : TChartAxisInfo{};
    if (!found) a.Hidden = true;
    Add(ChartId::kAxis, TData().U16(kind).Zeros(16).Take());
    Begin();
    if (values) {
      uint32_t flags = 0;
      if (!a.HasMin) flags |= 0x01;
      if (!a.HasMax) flags |= 0x02;
      if (!a.HasMajorUnit) flags |= 0x04;
      if (!a.HasMinorUnit) flags |= 0x08;
      if (!a.HasCross) flags |= 0x10;
      if (a.LogScale) flags |= 0x20;
      if (a.Reversed) flags |= 0x40;
      // The secondary value axis stands on the far side.
      if ((set == 1 && kind == 1) || a.CrossAtMax) flags |= 0x80;
      Add(ChartId::kValueRange, TData()
                                    .F64(a.HasMin ? a.Min : 0)
                                    .F64(a.HasMax ? a.Max : 0)
                                    .F64(a.HasMajorUnit ? a.MajorUnit : 0)
                                    .F64(a.HasMinorUnit ? a.MinorUnit : 0)
                                    .F64(a.HasCross ? a.Cross : 0)
                                    .U16(flags)
                                    .Take());
      YMult(a);
    } else {
      const TChartAxisInfo* valueAxis = FindAxis(set, 1);
      const bool between = kind == 2 || !valueAxis || a.Between;
      const auto count = [](int32_t value) {
        return static_cast<uint32_t>(std::clamp(value, 1, 31999));
      };
      Add(ChartId::kCatSerRange,
          TData()
              .U16(count(a.CrossCategory))
              .U16(count(a.LabelSkip))
              .U16(count(a.MarkSkip))
              .U16((between ? 0x01 : 0) | (a.CrossAtMax ? 0x02 : 0) | (a.Reversed ? 0x04 : 0))
              .Take());
      if (kind == 0 && a.DateAxis) AxcExt(a);
      if (kind == 0) CatLab(a);
    }
    if (HasFormat(a.LabelText)) Add(ChartId::kIfmt, TData().U16(a.LabelText.FormatIndex).Take());
    Tick(a);
    FontX(a.LabelText);
    Add(ChartId::kAxisLine, TData().U16(0).Take());
    LineFormat(a.Hidden ? TChartLineFormat{false, true} : a.Line, true);
    // A hidden axis still draws its gridlines: hiding takes away only its line, marks and labels.
    if (a.MajorGridlines) {
      Add(ChartId::kAxisLine, TData().U16(1).Take());
      LineFormat(a.MajorGridline);
    }
    if (a.MinorGridlines) {
      Add(ChartId::kAxisLine, TData().U16(2).Take());
      LineFormat(a.MinorGridline);
    }
    if (threeD && set == 0 && kind <= 1) WallOrFloor(kind == 0);
    End();
  }

  /// The border and fill of a 3-D chart's walls (which the category axis holds) or floor (the
  /// value axis'), when the chart does not choose both.
  void WallOrFloor(bool walls) {
    const TChartLineFormat& line = walls ? chart_.WallLine : chart_.FloorLine;
    const TChartAreaFormat& fill = walls ? chart_.WallFill : chart_.FloorFill;
    if (line.Auto && fill.Auto) return;
    Add(ChartId::kAxisLine, TData().U16(kWallsOrFloor).Take());
    LineFormat(line);
    AreaFormat(fill);
  }

  /// AXCEXT of a date axis: its first and last date, the distances between its tick marks with
  /// their units, the unit its dates are grouped by, the date the value axis crosses it at and
  /// which of these the chart chooses itself.
  void AxcExt(const TChartAxisInfo& a) {
    // Dates and counts are whole numbers of 16 bits here.
    const auto whole = [](double value, int32_t low) {
      return static_cast<uint32_t>(
          std::isfinite(value) ? std::clamp(std::floor(value), double(low), 65535.0) : low);
    };
    const auto unit = [](int32_t u) { return static_cast<uint32_t>(std::clamp(u, 0, 2)); };
    uint32_t flags = 0x10;  // a date axis
    if (!a.HasMin) flags |= 0x01;
    if (!a.HasMax) flags |= 0x02;
    if (!a.HasMajorUnit) flags |= 0x04;
    if (!a.HasMinorUnit) flags |= 0x08;
    if (!a.HasBaseUnit) flags |= 0x20;
    if (!a.HasCross) flags |= 0x40;
    if (a.AutoDate) flags |= 0x80;
    Add(ChartId::kAxcExt, TData()
                              .U16(a.HasMin ? whole(a.Min, 0) : 0)
                              .U16(a.HasMax ? whole(a.Max, 0) : 0)
                              .U16(a.HasMajorUnit ? whole(a.MajorUnit, 1) : 1)
                              .U16(unit(a.MajorTimeUnit))
                              .U16(a.HasMinorUnit ? whole(a.MinorUnit, 1) : 1)
                              .U16(unit(a.MinorTimeUnit))
                              .U16(unit(a.BaseUnit))
                              .U16(a.HasCross ? whole(a.Cross, 0) : 0)
                              .U16(flags)
                              .Take());
  }

  /// CATLAB of a category axis whose labels stand apart from the axis or line up with their
  /// tick marks otherwise than the chart's default (at the default distance, centred): the
  /// offset in percent and the alignment (1 left, 2 centred, 3 right), behind its future-record
  /// header. The label interval stays CATSERRANGE's.
  void CatLab(const TChartAxisInfo& a) {
    const int32_t offset = std::clamp(a.LabelOffset, 0, kMaxLabelOffset);
    const int32_t align = std::clamp(a.LabelAlign, 0, 2);
    if (offset == kDefaultLabelOffset && align == kCentredLabels) return;
    Add(ChartId::kCatLab,
        TData().U16(ChartId::kCatLab).U16(0).U16(offset).U16(align + 1).U16(0).U16(0).Take());
  }

  /// Whether the plot area was placed by hand at a place with a size.
  bool PlotAreaPlaced() const {
    return chart_.PlotAreaPlaced && chart_.PlotAreaWidth > 0 && chart_.PlotAreaHeight > 0;
  }

  /// POS of an axis parent: the corner and size of the inner plot area placed by hand, in 1/4000
  /// of the chart; all zero where the chart places it.
  void PlotAreaPos() {
    TData d;
    d.U16(ChartId::kPosParent).U16(ChartId::kPosParent);
    if (!PlotAreaPlaced()) {
      Add(ChartId::kPos, d.Zeros(16).Take());
      return;
    }
    const auto units = [](int32_t v) { return std::clamp(v, 0, kChartPlaceUnits); };
    for (const int32_t v :
         {chart_.PlotAreaX, chart_.PlotAreaY, chart_.PlotAreaWidth, chart_.PlotAreaHeight})
      d.U16(units(v)).U16(0);
    Add(ChartId::kPos, d.Take());
  }

  void AxisParent(int32_t set) {
    std::vector<const TChartGroupInfo*> groups;
    for (const TChartGroupInfo* g : groups_)
      if ((g->AxisSet != 0 ? 1 : 0) == set) groups.push_back(g);
    Add(ChartId::kAxisParent, TData().U16(set).Zeros(16).Take());
    Begin();
    PlotAreaPos();
    const auto first = std::find_if(groups.begin(), groups.end(),
                                    [](const TChartGroupInfo* g) { return g->HasAxes(); });
    // A set whose every axis is left out (and draws no gridlines) has none in the records either.
    const bool anyAxis =
        std::any_of(chart_.Axes.begin(), chart_.Axes.end(), [&](const TChartAxisInfo& a) {
          return (a.AxisSet != 0 ? 1 : 0) == set &&
                 (!a.Hidden || a.MajorGridlines || a.MinorGridlines);
        });
    if (first != groups.end() && anyAxis) {
      const TChartGroupInfo& g = **first;
      const bool scatter = g.Kind == TChartKind::Scatter;
      Axis(set, 0, scatter, g.ThreeD);
      Axis(set, 1, true, g.ThreeD);
      if (g.HasSeriesAxis()) Axis(set, 2, false, g.ThreeD);
      for (const auto& [kind, link] :
           {std::pair{0, kLinkCategoryAxis}, std::pair{1, kLinkValueAxis},
            std::pair{2, kLinkSeriesAxis}}) {
        const TChartAxisInfo* a = FindAxis(set, kind);
        if (a && a->HasTitle && !a->Hidden)
          Text(link, a->Title, a->TitleFormula, a->TitleText, AxisTitleSide(set, kind, g));
      }
      Add(ChartId::kPlotArea, {});
      PlotAreaFrame();
    } else if (set == 0 && PlotAreaDrawn()) {
      // A chart without axes (a pie) still has a plot area, which the records give after the
      // axes it does not have.
      Add(ChartId::kPlotArea, {});
      PlotAreaFrame();
    }
    for (const TChartGroupInfo* g : groups) ChartGroup(*g, set == 0 && g == groups.front());
    End();
  }

  // ---- chart groups -------------------------------------------------------------------------

  void GroupKind(const TChartGroupInfo& g) {
    switch (g.Kind) {
      case TChartKind::Bar:
        Add(ChartId::kBar, TData()
                               .U16(g.IsStacked() ? -100 : std::clamp(g.Overlap, -100, 100))
                               .U16(std::clamp(g.Gap, 0, 500))
                               .U16((g.Horizontal ? 0x01 : 0) | (g.IsStacked() ? 0x02 : 0) |
                                    (g.Percent ? 0x04 : 0))
                               .Take());
        break;
      case TChartKind::Line:
      case TChartKind::Area:
        Add(g.Kind == TChartKind::Line ? ChartId::kLine : ChartId::kArea,
            TData().U16((g.IsStacked() ? 0x01 : 0) | (g.Percent ? 0x02 : 0)).Take());
        break;
      case TChartKind::Pie:
        Add(ChartId::kPie, TData()
                               .U16(std::clamp(g.FirstSliceAngle, 0, 360))
                               .U16(std::clamp(g.HoleSize, 0, 90))
                               .U16(g.LeaderLines ? kPieLeaderLines : 0)
                               .Take());
        break;
      case TChartKind::Scatter:
        Add(ChartId::kScatter, TData()
                                   .U16(std::clamp(g.BubbleScale, 0, 300))
                                   .U16(g.BubbleSizeIsWidth ? 2 : 1)
                                   .U16((g.Bubbles ? 0x01 : 0) | (g.ShowNegativeBubbles ? 0x02 : 0))
                                   .Take());
        break;
      case TChartKind::Radar:
        Add(ChartId::kRadar, TData().U16(0x01).U16(0).Take());
        break;
      case TChartKind::FilledRadar:
        Add(ChartId::kRadarArea, TData().U16(0x01).U16(0).Take());
        break;
      case TChartKind::Surface:
        Add(ChartId::kSurface, TData().U16(g.Wireframe ? 0 : 0x01).Take());
        break;
      case TChartKind::OfPie:
        BopPop(g);
        break;
    }
  }

  /// BOPPOP: the second plot's kind and size, the gap to it and how the points are split
  /// between the plots; BOPPOPCUSTOM after it lists the points of a custom split.
  void BopPop(const TChartGroupInfo& g) {
    const TChartSplit split = g.Split;
    const double at = std::isfinite(g.SplitValue) ? g.SplitValue : 0;
    // The records number the splits by position, value, percent and custom.
    const uint32_t kind = split == TChartSplit::Value     ? 1
                          : split == TChartSplit::Percent ? 2
                          : split == TChartSplit::Custom  ? 3
                                                          : 0;
    const int64_t count =
        split == TChartSplit::Position ? std::llround(std::clamp(at, 1.0, double(kMaxPoints))) : 0;
    const int64_t percent =
        split == TChartSplit::Percent ? std::llround(std::clamp(at, 0.0, 100.0)) : 0;
    Add(ChartId::kBopPop, TData()
                              .U8(g.OfPieBar ? 2 : 1)
                              .U8(split == TChartSplit::Auto ? 1 : 0)
                              .U16(kind)
                              .U16(count)
                              .U16(percent)
                              .U16(std::clamp(g.SecondPieSize, 5, 200))
                              .U16(std::clamp(g.Gap, 0, 500))
                              .F64(split == TChartSplit::Value ? at : 0)
                              .U16(0)
                              .Take());
    if (split == TChartSplit::Custom) BopPopCustom(g);
  }

  /// BOPPOPCUSTOM: one bit for each point of the group, set for those in the second plot.
  void BopPopCustom(const TChartGroupInfo& g) {
    int32_t points = 0;
    for (const TChartSeriesInfo* s : series_)
      if (&GroupOf(*s) == &g) points = std::max(points, Count(s->Values));
    for (const int32_t p : g.SecondPlotPoints)
      if (p >= 0 && p < kMaxPoints) points = std::max(points, p + 1);
    std::vector<uint8_t> bits((static_cast<size_t>(points) + 7) / 8, 0);
    for (const int32_t p : g.SecondPlotPoints)
      if (p >= 0 && p < points) bits[static_cast<size_t>(p) / 8] |= uint8_t(1u << (p % 8));
    Add(ChartId::kBopPopCustom, TData().U16(points).Bytes(bits).Take());
  }

  void ChartGroup(const TChartGroupInfo& g, bool legendHere) {
    Add(ChartId::kChartFormat,
        TData().Zeros(16).U16(g.VaryColors ? 0x01 : 0).U16(groupNumbers_.at(g.Order)).Take());
    Begin();
    GroupKind(g);
    Add(ChartId::kChartFormatLink, TData().Zeros(10).Take());
    if (g.ThreeD) {
      const bool pie = g.Kind == TChartKind::Pie;
      Add(ChartId::kChart3D, TData()
                                 .U16(std::clamp(g.Rotation, 0, 360))
                                 .U16(std::clamp(g.Elevation, -90, 90))
                                 .U16(std::clamp(g.Perspective, 0, 100))
                                 .U16(std::clamp(g.HeightPercent, 5, 500))
                                 .U16(std::clamp(g.DepthPercent, 20, 2000))
                                 .U16(std::clamp(g.GapDepth, 0, 500))
                                 .U16((g.RightAngles ? 0 : 0x01) | (g.Clustered ? 0x02 : 0) |
                                      (g.AutoScaling ? 0x04 : 0) | (pie ? 0 : 0x10))
                                 .Take());
    }
    if (legendHere && chart_.HasLegend) Legend();
    if (g.Kind == TChartKind::Line && g.UpDownBars) {
      // The up bars, then the down bars.
      for (const auto& [line, area] :
           {std::pair{&g.UpBarLine, &g.UpBarArea}, std::pair{&g.DownBarLine, &g.DownBarArea}}) {
        Add(ChartId::kDropBar, TData().U16(std::clamp(g.UpDownGap, 0, 500)).Take());
        Begin();
        LineFormat(*line);
        AreaFormat(*area);
        End();
      }
    }
    // The lines of the group, in the order of their kinds.
    if ((g.Kind == TChartKind::Line || g.Kind == TChartKind::Area) && g.DropLines) {
      Add(ChartId::kChartLine, TData().U16(kDropLines).Take());
      LineFormat(g.DropLine);
    }
    if (g.Kind == TChartKind::Line && g.HighLowLines) {
      Add(ChartId::kChartLine, TData().U16(kHighLowLines).Take());
      LineFormat(g.HighLowLine);
    }
    if ((g.Kind == TChartKind::Bar || g.Kind == TChartKind::OfPie) && g.SeriesLines) {
      Add(ChartId::kChartLine, TData().U16(kSeriesLines).Take());
      LineFormat(g.SeriesLine);
    }
    // Leader lines drawn otherwise than the chart draws them have a line of their own; a pie
    // of pie, which has no flag for them, says by that line that it has them.
    if (g.IsPie() && g.LeaderLines && (!g.LeaderLine.Auto || g.Kind == TChartKind::OfPie)) {
      Add(ChartId::kChartLine, TData().U16(kLeaderLines).Take());
      LineFormat(g.LeaderLine);
    }
    // The default of the group's labels, for those showing values or percentages and for the
    // others alike.
    if (g.HasDefaultLabels) {
      for (const int32_t which : {kDefaultOtherLabels, kDefaultValueLabels}) {
        Add(ChartId::kDefaultText, TData().U16(which).Take());
        LabelText(-1, kAllPoints, g.DefaultLabels, g.DefaultLabelText, {}, {});
      }
    }
    End();
  }

  void Legend() {
    constexpr int32_t kPlacedByHand = 7;
    const int32_t place = std::clamp(chart_.LegendPlace, 0, 7);
    const bool byHand = place == kPlacedByHand;
    const bool vertical = place == 1 || place == 3 || place == 4 || byHand;
    Add(ChartId::kLegend, TData()
                              .U32(byHand ? chart_.LegendX : 0)
                              .U32(byHand ? chart_.LegendY : 0)
                              .U32(byHand ? chart_.LegendWidth : 0)
                              .U32(byHand ? chart_.LegendHeight : 0)
                              .U8(static_cast<uint32_t>(place))
                              .U8(1)
                              .U16((byHand ? 0 : 0x0D) | (vertical ? 0x10 : 0))
                              .Take());
    Begin();
    Add(ChartId::kPos, TData().U16(byHand ? 2 : 5).U16(2).Zeros(16).Take());
    if (chart_.LegendText.Any()) PlainText(chart_.LegendText);
    // A legend that says nothing of its look keeps the records' default: no FRAME at all.
    if (chart_.LegendShadow || !chart_.LegendLine.Auto || !chart_.LegendFill.Auto)
      Frame(chart_.LegendLine, chart_.LegendFill, chart_.LegendShadow, !byHand);
    End();
  }

  /// DAT: the data table's lines and legend keys, and the legend of its own that holds how its
  /// text is drawn.
  void DataTable() {
    Add(ChartId::kDat, TData()
                           .U16((chart_.DataTableHorzLines ? kDatHorzLines : 0) |
                                (chart_.DataTableVertLines ? kDatVertLines : 0) |
                                (chart_.DataTableOutline ? kDatOutline : 0) |
                                (chart_.DataTableKeys ? kDatKeys : 0))
                           .Take());
    Begin();
    // Placed by the chart at the bottom, across; flagged as a data table's.
    Add(ChartId::kLegend, TData().Zeros(16).U8(0).U8(1).U16(0x0D | 0x20).Take());
    Begin();
    Add(ChartId::kPos, TData().U16(5).U16(2).Zeros(16).Take());
    PlainText(chart_.DataTableText);
    End();
    End();
  }

  // ---- texts ------------------------------------------------------------------------------

  /// The three-bit orientation older readers take where the rotation is not given: 1 letters
  /// stacked, 2 turned up, 3 turned down, 0 level (and any other turn).
  static uint32_t OlderOrientation(const TChartTextFormat& f) {
    if (f.Stacked) return 1;
    if (!f.HasRotation) return 0;
    return f.Rotation >= 90 ? 2 : f.Rotation <= -90 ? 3 : 0;
  }

  /// TEXT's colour flag and rotation for `f`.
  static void TextLook(const TChartTextFormat& f, uint32_t& flags, uint32_t& rotation) {
    if (f.AutoColor) flags |= 0x01;
    rotation = 0;
    if (f.Stacked) {
      rotation = 255;
    } else if (f.HasRotation) {
      const int32_t r = std::clamp(f.Rotation, -90, 90);
      rotation = r >= 0 ? static_cast<uint32_t>(r) : static_cast<uint32_t>(90 - r);
    }
  }

  /// TEXT: centred, transparent, drawn as `f` says (colour, rotation), with `flags` for what it
  /// shows, `place` for where a data label stands and `rect` for where a title placed by hand
  /// stands (its corner and size in 1/4000 of the chart; all zero for others).
  void TextRecord(const TChartTextFormat& f, uint32_t flags, uint32_t place,
                  const TTextRect& rect = {}) {
    uint32_t rotation = 0;
    TextLook(f, flags, rotation);
    Add(ChartId::kText, TData()
                            .U8(2)
                            .U8(2)
                            .U16(1)
                            .Rgb(f.AutoColor ? 0 : f.Color)
                            .U32(rect.X)
                            .U32(rect.Y)
                            .U32(rect.Width)
                            .U32(rect.Height)
                            .U16(flags)
                            .U16(f.AutoColor ? kAutoIcv : Icv(f.Color))
                            .U16(place)
                            .U16(rotation)
                            .Take());
  }

  /// The side of the chart the title of axis `kind` (0 category, 1 value, 2 series) of axis set
  /// `set` stands by, the axes drawn as `g` draws them: the primary category axis below the plot
  /// and its value axis left of it, across in a bar chart, and the secondary ones opposite.
  static TTitleSide AxisTitleSide(int32_t set, int32_t kind, const TChartGroupInfo& g) {
    const bool across = kind == 2 || (kind == 0) != g.Horizontal;
    if (set == 0) return across ? TTitleSide::Bottom : TTitleSide::Left;
    return across ? TTitleSide::Top : TTitleSide::Right;
  }

  /// A title (`link` says whose; kLinkNone: the text block of the object it stands in): given as
  /// text, by the formula of a cell (with the text it showed), or with neither, made by the chart.
  /// `side` is the side of the chart the chart would put it by, for a title it lets be placed at
  /// a place of the chart (TTitleSide::None: none).
  void Text(int32_t link, const UString& text, const TBytes& formula, const TChartTextFormat& f,
            TTitleSide side = TTitleSide::None) {
    uint32_t flags = kTextAutoMode;  // drawn where the chart puts it, with its own background
    const bool given = !text.empty() || !formula.empty();
    if (!given) flags |= kTextAutoWords | 0x20;  // the chart makes the text itself
    // A title placed at a place of the chart says that place in its TEXT, and in its POS the
    // offset from where the chart would put it.
    const bool placed = f.Placed && side != TTitleSide::None;
    const TTextRect rect = placed ? PlacedTitleRect(text, f) : TTextRect{};
    TextRecord(f, flags, 0, rect);
    Begin();
    const bool moved = f.Moved || placed;
    int32_t offsetX = f.OffsetX, offsetY = f.OffsetY;
    // Its offset, where not known, is reckoned from where the chart would put a title that size.
    if (placed && !f.Moved) {
      const TTextRect home = TitleHome(side, rect);
      offsetX = rect.X - home.X;
      offsetY = rect.Y - home.Y;
      // Readers take a title at no offset as one the chart places.
      if (offsetX == 0 && offsetY == 0) offsetY = 1;
    }
    Pos(moved ? offsetX : 0, moved ? offsetY : 0);
    FontX(f);
    if (formula.empty()) AlRuns(f.Runs, text);
    Brai(0, formula);
    if (!text.empty()) SeriesText(text);
    TextFrame(f);
    if (link != kLinkNone) Add(ChartId::kObjectLink, TData().U16(link).U16(0).U16(0).Take());
    End();
  }

  /// The FRAME of a title's or label's box, after its words and before what it is linked to,
  /// when it draws a border or a fill: a part the chart would choose is written as none, which
  /// is how the chart draws a text's box, so no reader fills in a look of its own.
  void TextFrame(const TChartTextFormat& f) {
    if (!f.HasFrame()) return;
    const TChartLineFormat noLine{false, true};
    TChartAreaFormat noFill;
    noFill.Auto = false;
    noFill.None = true;
    Frame(f.Border.Auto ? noLine : f.Border, f.Fill.Auto ? noFill : f.Fill, false);
  }

  /// Where the chart puts a title of `rect`'s size that stands by `side`: centred along that
  /// side, a margin from the chart's edge.
  static TTextRect TitleHome(TTitleSide side, const TTextRect& rect) {
    TTextRect home = rect;
    home.X = (kChartPlaceUnits - rect.Width) / 2;
    home.Y = (kChartPlaceUnits - rect.Height) / 2;
    if (side == TTitleSide::Top) home.Y = kTitleEdge;
    if (side == TTitleSide::Bottom) home.Y = kChartPlaceUnits - rect.Height - kTitleEdge;
    if (side == TTitleSide::Left) home.X = kTitleEdge;
    if (side == TTitleSide::Right) home.X = kChartPlaceUnits - rect.Width - kTitleEdge;
    return home;
  }

  /// POS of a title or label: its offset (1/4000 of the chart) from where the chart puts it.
  void Pos(int32_t offsetX, int32_t offsetY) {
    Add(ChartId::kPos, TData()
                           .U16(ChartId::kPosParent)
                           .U16(ChartId::kPosParent)
                           .U16(std::clamp(offsetX, -kChartPlaceUnits, kChartPlaceUnits))
                           .U16(0)
                           .U16(std::clamp(offsetY, -kChartPlaceUnits, kChartPlaceUnits))
                           .U16(0)
                           .Zeros(8)
                           .Take());
  }

  /// POS of a label: how far it was moved by hand, if it was.
  void MovedPos(const TChartTextFormat& f) {
    Pos(f.Moved ? f.OffsetX : 0, f.Moved ? f.OffsetY : 0);
  }

  /// Where a chart title placed by hand stands: its corner as given and its size as far as it can
  /// be told without drawing its words (about half its font's height a character, a third more
  /// than the height a line, and a margin around), in 1/4000 of the chart.
  TTextRect PlacedTitleRect(const UString& text, const TChartTextFormat& f) const {
    const bool sized =
        chart_.Width >= 1 && chart_.Height >= 1 && chart_.Width < 32000 && chart_.Height < 32000;
    const double width = sized ? chart_.Width : kDefaultWidth;
    const double height = sized ? chart_.Height : kDefaultHeight;
    const int32_t size20 = file_ && HasFont(f) ? file_->GetFont(f.FontIndex).Size20 : 0;
    const double points = size20 > 0 && size20 < 0x8000 ? size20 / 20.0 : kTitlePoints;
    size_t lines = 1, longest = 0, line = 0;
    for (const char16_t c : text.substr(0, kMaxText)) {
      if (c == u'\n') {
        ++lines;
        line = 0;
      } else {
        longest = std::max(longest, ++line);
      }
    }
    double across = points * 0.55 * double(std::max<size_t>(longest, 1)) + 2 * kTitleMargin;
    double down = points * 1.3 * double(lines) + 2 * kTitleMargin;
    // Words turned up or down (an axis title beside the plot) stand as tall as they are long.
    if (f.HasRotation && std::abs(f.Rotation) >= 45) std::swap(across, down);
    const auto units = [](double part, double whole) {
      return std::clamp(static_cast<int32_t>(std::lround(part / whole * kChartPlaceUnits)), 1,
                        kChartPlaceUnits);
    };
    TTextRect rect;
    rect.X = std::clamp(f.PlacedX, 0, kChartPlaceUnits);
    rect.Y = std::clamp(f.PlacedY, 0, kChartPlaceUnits);
    rect.Width = units(across, width);
    rect.Height = units(down, height);
    return rect;
  }

  /// ALRUNS: where each run of `text` starts and the workbook font it is drawn in. The record
  /// holds 3 to 256 runs, so fewer are split into runs of the same font; runs past what the
  /// record's text holds, or of no workbook font, are left out (their words take the one before).
  void AlRuns(const std::vector<TChartTextRun>& runs, const UString& text) {
    const int32_t length = static_cast<int32_t>(std::min(text.size(), kMaxText));
    std::vector<std::pair<int32_t, int32_t>> kept;
    for (const TChartTextRun& r : runs) {
      if (r.First < 0 || r.First >= length || r.FontIndex < 0) continue;
      if (!kept.empty() && r.First <= kept.back().first) continue;
      if (kept.empty() && r.First > 0) continue;  // the first run starts the text
      kept.emplace_back(r.First, r.FontIndex);
    }
    if (kept.size() < 2) return;
    kept.resize(std::min(kept.size(), kMaxAlRuns));
    // Too few runs: the longest one is split in two until there are enough.
    while (kept.size() < kMinAlRuns) {
      size_t longest = 0;
      int32_t span = 0;
      for (size_t i = 0; i < kept.size(); ++i) {
        const int32_t end = i + 1 < kept.size() ? kept[i + 1].first : length;
        if (end - kept[i].first > span) span = end - kept[longest = i].first;
      }
      if (span < 2) return;
      kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(longest) + 1,
                  {kept[longest].first + span / 2, kept[longest].second});
    }
    TData d;
    d.U16(static_cast<int64_t>(kept.size()));
    for (const auto& [first, font] : kept) d.U16(first).U16(font);
    Add(ChartId::kAlRuns, d.Take());
  }

  /// A text that is no title or label but the look of others (the legend's entries, the
  /// chart's default text): how it is drawn, nothing it says.
  void PlainText(const TChartTextFormat& f) {
    TextRecord(f, kTextAutoMode | kTextAutoWords, 0);
    Begin();
    Add(ChartId::kPos, TData().U16(2).U16(2).Zeros(16).Take());
    FontX(f);
    Brai(0, {});
    End();
  }

  /// The TEXT of a series' data labels: what they show and where they stand.
  void DataLabelText(int32_t index, const TChartSeriesInfo& s) {
    LabelText(index, kAllPoints, s.Labels, s.LabelText, {}, {});
  }

  /// The TEXT of the labels of `point` of the series `index` (kAllPoints: of all of them; a
  /// negative `index`: the default of a group's labels, linked to none): what they show (`words`
  /// or the cell `formula` gives, in place of what `labels` says, when either is given), how
  /// and where they are drawn and the number format of what they show.
  void LabelText(int32_t index, int32_t point, const TChartLabels& labels,
                 const TChartTextFormat& f, const UString& words, const TBytes& formula) {
    const bool own = !words.empty() || !formula.empty();
    uint32_t flags = kTextAutoMode | (own ? 0 : kTextAutoWords);
    if (labels.Value) flags |= 0x04;
    if (labels.Percent) flags |= 0x1000;
    if (labels.BubbleSize) flags |= 0x2000;
    if (labels.Category) flags |= 0x4000;
    if (labels.LegendKey) flags |= kTextShowKey;
    TextRecord(f, flags, static_cast<uint32_t>(std::clamp(f.LabelPlace, 0, 9)));
    Begin();
    MovedPos(f);
    FontX(f);
    Brai(0, formula, HasFormat(f) ? f.FormatIndex : -1);
    if (!words.empty()) SeriesText(words);
    TextFrame(f);
    if (index >= 0)
      Add(ChartId::kObjectLink, TData().U16(kLinkDataLabel).U16(index).U16(point).Take());
    DataLabExtContents(labels);
    End();
  }

  /// The TEXT of the label of the trend line written as series `index`: the data label of
  /// that series as a whole, when the trend line shows its equation or R squared and says how
  /// its label is drawn.
  void TrendLabelText(int32_t index, const TChartTrendLine& t) {
    if (!t.HasLabelText || (!t.ShowEquation && !t.ShowRSquared)) return;
    LabelText(index, kAllPoints, TChartLabels{}, t.LabelText, t.LabelWords, {});
  }

  /// DATALABEXTCONTENTS of labels with a separator of their own: everything they show again (the
  /// series' name has no other place in the text block) and the separator. Labels with the
  /// chart's own separator have none.
  void DataLabExtContents(const TChartLabels& labels) {
    if (labels.Separator.empty()) return;
    Add(ChartId::kDataLabExtContents,
        TData()
            .U16(ChartId::kDataLabExtContents)
            .U16(0)
            .Zeros(8)
            .U16((labels.SeriesName ? kExtSeriesName : 0) | (labels.Category ? kExtCategory : 0) |
                 (labels.Value ? kExtValue : 0) | (labels.Percent ? kExtPercent : 0) |
                 (labels.BubbleSize ? kExtBubbleSize : 0))
            .Text(labels.Separator, 2)
            .Take());
  }

  /// The TEXTs of the points whose labels are drawn apart from their series' or say words of
  /// their own.
  void PointLabelTexts(int32_t index, const TChartSeriesInfo& s) {
    for (const auto& [point, label] : s.PointLabels) {
      if (point < 0 || point >= kMaxPoints) continue;
      const bool own = !label.Words.empty() || !label.WordsFormula.empty();
      if (!label.HasText && !own && !(label.HasLabels && label.Labels.Any())) continue;
      LabelText(index, point, label.HasLabels ? label.Labels : s.Labels,
                label.HasText ? label.Text : s.LabelText, label.Words, label.WordsFormula);
    }
  }

  // ---- cached values ----------------------------------------------------------------------

  /// The values each series showed, as cells after an SIINDEX for each kind of data: the row is
  /// the point, the column the series.
  void CachedValues() {
    int32_t rows = 0;
    for (const TChartSeriesInfo* s : series_)
      rows = std::max({rows, Count(s->Values), Count(s->Categories), Count(s->BubbleSizes)});
    for (const TAuxiliary& a : aux_)
      if (const TChartCache* custom = CustomSizes(a)) rows = std::max(rows, Count(*custom));
    Add(kDimensions, TData()
                         .U32(0)
                         .U32(rows)
                         .U16(0)
                         .U16(static_cast<int64_t>(series_.size() + aux_.size()))
                         .U16(0)
                         .Take());
    for (uint32_t kind = 1; kind <= 3; ++kind) {
      Add(ChartId::kSiIndex, TData().U16(kind).Take());
      for (size_t column = 0; column < series_.size() + aux_.size(); ++column) {
        const TChartCache* cache = nullptr;
        if (column < series_.size()) {
          const TChartSeriesInfo& s = *series_[column];
          cache = kind == 1 ? &s.Values : kind == 2 ? &s.Categories : &s.BubbleSizes;
        } else if (kind == 1) {
          cache = CustomSizes(aux_[column - series_.size()]);
        }
        if (!cache) continue;
        for (const TChartPoint& p : cache->Points) {
          if (p.Index < 0 || p.Index >= kMaxPoints) continue;
          TData d;
          d.U16(p.Index).U16(static_cast<int64_t>(column)).U16(0);
          if (p.IsText) {
            Add(BiffId::kLabel, d.Text(p.Text, 2).Take());
          } else if (std::isfinite(p.Number)) {
            Add(BiffId::kNumber, d.F64(p.Number).Take());
          }
        }
      }
    }
  }

  const TChartInfo& chart_;
  const TExcelFile* file_;
  std::vector<TRecordPtr<TxBaseRecord>> records_;
  std::vector<const TChartGroupInfo*> groups_;
  std::map<int32_t, int32_t> groupNumbers_;
  std::vector<const TChartSeriesInfo*> series_;
  std::vector<TAuxiliary> aux_;
  /// The records are a chart sheet's, drawn at the window's size or its own.
  bool chartSheet_ = false;
  bool sizedWithWindow_ = false;
};

}  // namespace

void TChartRecordWriter::AddFontsAndFormats(TChartInfo& chart, TWorkbookFormats& formats) {
  const auto resolve = [&](TChartTextFormat& f) {
    try {
      if (f.Font.HasValue()) f.FontIndex = formats.Fonts.AddFont(f.Font);
    } catch (const std::exception&) {
      // A font the list does not take: the text is drawn in the chart's own.
    }
    f.Font = TVzFont::Null();
    if (f.FormatCode.empty()) return;
    if (f.FormatCode.size() < kMaxText) {
      try {
        f.FormatIndex = formats.Formats.AddFormat(f.FormatCode);
      } catch (const std::exception&) {
      }
    }
    f.FormatCode.clear();
  };
  const auto resolveRuns = [&](TChartTextFormat& f) {
    for (TChartTextRun& r : f.Runs) {
      try {
        if (r.Font.HasValue()) r.FontIndex = formats.Fonts.AddFont(r.Font);
      } catch (const std::exception&) {
      }
      r.Font = TVzFont::Null();
    }
  };
  resolveRuns(chart.TitleText);
  resolve(chart.TitleText);
  resolve(chart.LegendText);
  resolve(chart.DefaultText);
  resolve(chart.DataTableText);
  for (TChartAxisInfo& a : chart.Axes) {
    resolve(a.LabelText);
    resolveRuns(a.TitleText);
    resolve(a.TitleText);
    resolveRuns(a.DisplayUnitText);
    resolve(a.DisplayUnitText);
  }
  for (TChartGroupInfo& g : chart.Groups) resolve(g.DefaultLabelText);
  for (TChartSeriesInfo& s : chart.Series) {
    resolve(s.LabelText);
    for (auto& point : s.PointLabels) resolve(point.second.Text);
    for (TChartLegendEntry& e : s.LegendEntries) resolve(e.Text);
    for (TChartTrendLine& t : s.TrendLines) {
      resolve(t.Legend.Text);
      resolve(t.LabelText);
    }
  }
}

bool TChartRecordWriter::BookPictures(TChartInfo& chart, TWorkbookGlobals& globals) {
  std::vector<TChartAreaFormat*> fills;
  const auto collect = [&](TChartAreaFormat& area) {
    if (!area.PictureEntry.empty()) fills.push_back(&area);
  };
  collect(chart.ChartAreaFill);
  collect(chart.PlotAreaFill);
  collect(chart.LegendFill);
  collect(chart.WallFill);
  collect(chart.FloorFill);
  collect(chart.TitleText.Fill);
  for (TChartAxisInfo& a : chart.Axes) {
    collect(a.TitleText.Fill);
    collect(a.DisplayUnitText.Fill);
  }
  for (TChartGroupInfo& g : chart.Groups) {
    collect(g.UpBarArea);
    collect(g.DownBarArea);
    collect(g.DefaultLabelText.Fill);
  }
  for (TChartSeriesInfo& s : chart.Series) {
    collect(s.Area);
    for (TChartPointFormat& p : s.PointFormats) collect(p.Area);
    collect(s.LabelText.Fill);
    for (auto& point : s.PointLabels) collect(point.second.Text.Fill);
    for (TChartTrendLine& t : s.TrendLines) collect(t.LabelText.Fill);
  }
  if (fills.empty()) return false;
  std::vector<TBytes> entries;
  entries.reserve(fills.size());
  for (const TChartAreaFormat* area : fills) entries.push_back(area->PictureEntry);
  uint32_t first = 0;
  try {
    first = TDrawing::AddStorePictures(globals, entries);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  for (size_t i = 0; i < fills.size(); ++i) {
    TChartAreaFormat& area = *fills[i];
    const bool ownColour = !area.Auto && !area.None && area.Pattern == 0;
    area.GelFrame = TDrawing::PropertyRecord(
        {{kArtFillType, area.PictureTiled ? kArtTextureFill : kArtPictureFill},
         {kArtFillPicture, first + static_cast<uint32_t>(i)},
         {kArtFillFlags, kArtFilled}},
        {});
    area.Auto = false;
    area.None = false;
    area.Pattern = 0;
    if (!ownColour) area.Color = 0xFFFFFF;
    area.PictureEntry.clear();
  }
  return true;
}

std::vector<TRecordPtr<TxBaseRecord>> TChartRecordWriter::ChartSheetRecords(
    const TChartInfo& chart, const TExcelFile* file, const TChartSheetPage& page) {
  TChartBuilder b(chart, file);
  b.ChartSheetSettings(page);
  b.Chart();
  b.ChartSheetWindow(page);
  b.Eof();
  return b.Take();
}

TChartInfo TChartRecordWriter::ChartWithoutSeries() {
  TChartInfo chart;
  chart.Groups.emplace_back();
  chart.Axes.resize(2);
  chart.Axes[1].Kind = 1;
  chart.Axes[1].MajorGridlines = true;
  return chart;
}

std::vector<TRecordPtr<TxBaseRecord>> TChartRecordWriter::EmbeddedChartRecords(
    const TChartInfo& chart, const TExcelFile* file) {
  TChartBuilder b(chart, file);
  b.Bof();
  // Its page and protection stand where a chart sheet's do, around the fonts' bases.
  if (chart.Page) b.PageSetup(*chart.Page);
  b.FontBases();
  if (chart.Page) b.Protection(*chart.Page);
  b.PivotLink();
  b.Chart();
  b.Eof();
  return b.Take();
}
