#include "workbook/xlsx/drawings/XlsxChartLabelFields.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "rtl/UString.h"
#include "workbook/core/VzNumberFormat.h"

namespace {

/// The separator the chart puts between what a label shows when it gives none of its own.
constexpr UStringView kDefaultLabelSeparator = u", ";
/// How a label's percentage is drawn: whole percents.
constexpr UStringView kLabelPercentFormat = u"0%";

/// The cached point `point` of `cache` (its points stand in order of place); null when the
/// cache lacks it.
const TChartPoint* LabelCachedPoint(const TChartCache& cache, int32_t point) {
  const auto it =
      std::lower_bound(cache.Points.begin(), cache.Points.end(), point,
                       [](const TChartPoint& p, int32_t index) { return p.Index < index; });
  return it != cache.Points.end() && it->Index == point ? &*it : nullptr;
}

/// The words of a cached point: its text, or its number through `format`.
UString LabelPointWords(const TChartPoint* p, UStringView format, const TExcelFile* file) {
  if (!p) return {};
  if (p->IsText) return p->Text;
  return TVzNumberFormat::FormatValue(TFormatInput::FromNumber(p->Number), format, file);
}

/// A point's share of its series' `whole`; none when the point or the whole is not there.
std::optional<double> LabelPointShare(const TChartCache& values, int32_t point, double whole) {
  const TChartPoint* p = LabelCachedPoint(values, point);
  if (!p || p->IsText || !(whole > 0)) return std::nullopt;
  return p->Number / whole;
}

}  // namespace

TChartLabelField TXlsxChartLabelFields::FieldOfType(UStringView type) {
  static constexpr std::pair<UStringView, TChartLabelField> kTypes[] = {
      {u"VALUE", TChartLabelField::Value},           {u"YVALUE", TChartLabelField::Value},
      {u"XVALUE", TChartLabelField::Category},       {u"CATEGORYNAME", TChartLabelField::Category},
      {u"SERIESNAME", TChartLabelField::SeriesName}, {u"PERCENTAGE", TChartLabelField::Percent},
      {u"BUBBLESIZE", TChartLabelField::BubbleSize}, {u"CELLRANGE", TChartLabelField::CellRange},
  };
  for (const auto& [name, field] : kTypes)
    if (name == type) return field;
  return TChartLabelField::Text;
}

void TXlsxChartLabelFields::Add(std::vector<TChartLabelPiece>& pieces, TChartLabelField field,
                                UStringView text) {
  if (field == TChartLabelField::Text) {
    if (text.empty()) return;
    if (!pieces.empty() && pieces.back().Field == TChartLabelField::Text) {
      pieces.back().Text += text;
      return;
    }
  }
  TChartLabelPiece piece;
  piece.Field = field;
  if (field == TChartLabelField::Text) piece.Text = UString(text);
  pieces.push_back(std::move(piece));
}

bool TXlsxChartLabelFields::HasFields(const std::vector<TChartLabelPiece>& pieces) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [](const TChartLabelPiece& p) { return p.Field != TChartLabelField::Text; });
}

bool TXlsxChartLabelFields::AsFlags(const std::vector<TChartLabelPiece>& pieces,
                                    TChartLabels& labels) {
  // Fields at the even places, one separator at each odd place; nothing before the first field
  // nor after the last.
  if (pieces.empty() || pieces.size() % 2 == 0) return false;
  const UString* separator = nullptr;
  TChartLabelField last = TChartLabelField::Text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const TChartLabelPiece& p = pieces[i];
    if (i % 2 == 1) {
      if (p.Field != TChartLabelField::Text || (separator && *separator != p.Text)) return false;
      separator = &p.Text;
      continue;
    }
    // The records draw each field once, in their own order, and have no place for a range's.
    if (p.Field == TChartLabelField::Text || p.Field == TChartLabelField::CellRange ||
        p.Field <= last)
      return false;
    last = p.Field;
  }
  TChartLabels shown;
  shown.LegendKey = labels.LegendKey;
  shown.Separator = separator ? *separator : labels.Separator;
  for (size_t i = 0; i < pieces.size(); i += 2) {
    switch (pieces[i].Field) {
      case TChartLabelField::SeriesName:
        shown.SeriesName = true;
        break;
      case TChartLabelField::Category:
        shown.Category = true;
        break;
      case TChartLabelField::Value:
        shown.Value = true;
        break;
      case TChartLabelField::Percent:
        shown.Percent = true;
        break;
      case TChartLabelField::BubbleSize:
        shown.BubbleSize = true;
        break;
      default:
        break;
    }
  }
  labels = std::move(shown);
  return true;
}

std::vector<TChartLabelPiece> TXlsxChartLabelFields::PiecesOfShown(const TChartLabels& labels) {
  const std::pair<bool, TChartLabelField> shown[] = {
      {true, TChartLabelField::CellRange},
      {labels.SeriesName, TChartLabelField::SeriesName},
      {labels.Category, TChartLabelField::Category},
      {labels.Value, TChartLabelField::Value},
      {labels.Percent, TChartLabelField::Percent},
      {labels.BubbleSize, TChartLabelField::BubbleSize},
  };
  const UStringView separator =
      labels.Separator.empty() ? kDefaultLabelSeparator : UStringView(labels.Separator);
  std::vector<TChartLabelPiece> pieces;
  for (const auto& [on, field] : shown) {
    if (!on) continue;
    if (!pieces.empty()) Add(pieces, TChartLabelField::Text, separator);
    Add(pieces, field);
  }
  return pieces;
}

double TXlsxChartLabelFields::ValuesWhole(const TChartCache& values) {
  double whole = 0;
  for (const TChartPoint& q : values.Points)
    if (!q.IsText) whole += std::fabs(q.Number);
  return std::isfinite(whole) ? whole : 0;
}

UString TXlsxChartLabelFields::Words(const std::vector<TChartLabelPiece>& pieces,
                                     const TChartSeriesInfo& s, int32_t point,
                                     const TChartLabelSources& sources, const TExcelFile* file) {
  UString words;
  for (const TChartLabelPiece& p : pieces) {
    switch (p.Field) {
      case TChartLabelField::Text:
        words += p.Text;
        break;
      case TChartLabelField::SeriesName:
        // A series named by nothing the part cached is called by its place, as the chart does.
        words += !s.Name.empty() ? s.Name : u"Series" + rtl::IntToStr(s.Index + 1);
        break;
      case TChartLabelField::Category:
        // Without categories the chart numbers its points from 1.
        if (s.Categories.Points.empty() && s.Categories.Count == 0)
          words += rtl::IntToStr(point + 1);
        else
          words +=
              LabelPointWords(LabelCachedPoint(s.Categories, point), sources.CategoryFormat, file);
        break;
      case TChartLabelField::Value:
        words += LabelPointWords(LabelCachedPoint(s.Values, point), sources.ValueFormat, file);
        break;
      case TChartLabelField::Percent:
        if (const std::optional<double> share =
                LabelPointShare(s.Values, point, sources.ValuesWhole))
          words += TVzNumberFormat::FormatValue(TFormatInput::FromNumber(*share),
                                                kLabelPercentFormat, file);
        break;
      case TChartLabelField::BubbleSize:
        words += LabelPointWords(LabelCachedPoint(s.BubbleSizes, point), {}, file);
        break;
      case TChartLabelField::CellRange:
        if (sources.CellRange)
          words += LabelPointWords(LabelCachedPoint(*sources.CellRange, point), {}, file);
        break;
    }
  }
  return words;
}
