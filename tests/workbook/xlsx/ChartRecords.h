#pragma once
// BIFF8 chart records for tests: a chart substream built record by record from the layouts (a
// stacked bar chart of two series with title, axes, legend and cached values), placed in a
// sheet's drawing as an embedded chart or made into a chart sheet of a workbook, with the records
// a chart sheet keeps of how it is shown and printed.

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/records/XlsBofRecord.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace chart_records {

inline TBytes W(int32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline TBytes D(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
inline TBytes F64(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  TBytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return out;
}
/// A string with a one-byte count (SERIESTEXT after its reserved word) or a two-byte one.
inline TBytes Str(const std::string& s, bool wide = false) {
  return Concat({wide ? W(static_cast<int32_t>(s.size())) : TBytes{static_cast<uint8_t>(s.size())},
                 {0},
                 TBytes(s.begin(), s.end())});
}

struct TRec {
  uint16_t Id;
  TBytes Data;
};

inline const TRec kBegin{0x1033, {}};
inline const TRec kEnd{0x1034, {}};
inline TRec Bof() {
  return {0x0809, Concat({W(0x0600), W(0x0020), W(0x1FAA), W(0x07CD), D(0), D(6)})};
}
inline const TRec kEof{0x000A, {}};

/// BRAI: which data (0 name, 1 values, 2 categories, 3 bubble sizes), from cells when `tokens`
/// are given, else as text or cached values.
inline TRec Brai(uint8_t which, const TBytes& tokens) {
  return {0x1051, Concat({{which, static_cast<uint8_t>(tokens.empty() ? 1 : 2)},
                          W(0),
                          W(0),
                          W(static_cast<int32_t>(tokens.size())),
                          tokens})};
}
inline TRec SeriesText(const std::string& text) { return {0x100D, Concat({W(0), Str(text)})}; }
/// A TEXT block linked to `link` (1 the chart title, 2 the value axis) holding `text`.
inline std::vector<TRec> Text(int32_t link, const std::string& text) {
  return {{0x1025, TBytes(32, 0)},
          kBegin,
          Brai(0, {}),
          SeriesText(text),
          {0x1027, Concat({W(link), W(0), W(0)})},
          kEnd};
}
inline TRec Number(int32_t point, int32_t series, double v) {
  return {0x0203, Concat({W(point), W(series), W(0), F64(v)})};
}
inline TRec Label(int32_t point, int32_t series, const std::string& text) {
  return {0x0204, Concat({W(point), W(series), W(0), Str(text, true)})};
}

/// The BIFF8 tokens of a reference typed as text in `book`.
inline TBytes Tokens(TWorkbook& book, const std::string& text) {
  TWorkbookGlobals& g = book.Get_Globals();
  TFormulaContext context{&g.Names, &g.References};
  TFormulaConvertTextToInternal parser(context, 0, true, rtl::FromUtf8(text));
  parser.Parse();
  return TFormulaConvertInternalToBiff8::GetTokenData(parser.GetTokens());
}

/// A stacked bar chart of two series over Sheet1: the first named, valued and categorised by
/// cells with cached values, the second named by text with cached values only; a title, a value
/// axis with a fixed maximum, gridlines and a title, a legend at the bottom. `kindRecord` replaces
/// the BAR record when given.
inline std::vector<TRec> BarChart(TWorkbook& book, const TRec* kindRecord = nullptr) {
  std::vector<TRec> r = {Bof(),
                         {0x1002, Concat({D(0), D(0), D(300u << 16), D(200u << 16)})},
                         kBegin,
                         {0x1003, Concat({W(3), W(1), W(3), W(3), W(1), W(0)})},
                         kBegin,
                         Brai(0, Tokens(book, "Sheet1!$B$1")),
                         Brai(1, Tokens(book, "Sheet1!$B$2:$B$4")),
                         Brai(2, Tokens(book, "Sheet1!$A$2:$A$4")),
                         {0x1006, Concat({W(0xFFFF), W(0), W(0), W(0)})},
                         {0x1045, W(0)},
                         kEnd,
                         {0x1003, Concat({W(1), W(1), W(3), W(3), W(1), W(0)})},
                         kBegin,
                         Brai(0, {}),
                         SeriesText("Plan"),
                         Brai(1, {}),
                         {0x1006, Concat({W(0xFFFF), W(1), W(1), W(0)})},
                         {0x1045, W(0)},
                         kEnd,
                         {0x1044, Concat({W(0x0A), {1, 0}})},
                         {0x1041, Concat({W(0), TBytes(16, 0)})},
                         kBegin,
                         {0x101D, Concat({W(0), TBytes(16, 0)})},
                         kBegin,
                         {0x1020, Concat({W(1), W(1), W(1), W(1)})},
                         kEnd,
                         {0x101D, Concat({W(1), TBytes(16, 0)})},
                         kBegin,
                         {0x101F, Concat({F64(0), F64(100), F64(0), F64(0), F64(0), W(0x1D)})},
                         {0x1021, W(1)},
                         {0x1007, TBytes(12, 0)},
                         kEnd};
  for (const TRec& t : Text(2, "Units")) r.push_back(t);
  for (const TRec& t :
       std::vector<TRec>{{0x1014, Concat({TBytes(16, 0), W(0), W(0)})},
                         kBegin,
                         kindRecord ? *kindRecord : TRec{0x1017, Concat({W(0), W(150), W(0x03)})},
                         {0x1015, Concat({D(0), D(0), D(0), D(0), {0, 1}, W(0)})},
                         kEnd,
                         kEnd})
    r.push_back(t);
  for (const TRec& t : Text(1, "Sales")) r.push_back(t);
  for (const TRec& t : std::vector<TRec>{kEnd,
                                         {0x1065, W(1)},
                                         Number(0, 0, 5),
                                         Number(1, 0, 7),
                                         Number(2, 0, 9),
                                         Number(0, 1, 6),
                                         Number(1, 1, 8),
                                         Number(2, 1, 10),
                                         {0x1065, W(2)},
                                         Label(0, 0, "Jan"),
                                         Label(1, 0, "Feb"),
                                         Label(2, 0, "Mar"),
                                         kEof})
    r.push_back(t);
  return r;
}

/// The record after the `nth` (from 1) record `id` of `records` (the end when there is none).
inline std::vector<TRec>::iterator After(std::vector<TRec>& records, uint16_t id, int nth) {
  auto it = records.begin();
  for (int seen = 0; it != records.end(); ++it)
    if (it->Id == id && ++seen == nth) return it + 1;
  return it;
}

/// BarChart drawn as lines, its first series formatted: red medium dashes, diamond markers
/// (blue edge, green fill, 7 points), labels with the value and the series name, a smoothed
/// line; after the second series, a second-order polynomial trend line of the first (wide dots
/// in the chart's own colour, its equation shown) and error bars of 1.5 above and below it, each a
/// series of its own.
inline std::vector<TRec> FormattedLineChart(TWorkbook& book) {
  const TRec line{0x1018, W(0)};
  std::vector<TRec> lines = BarChart(book, &line);
  const std::vector<TRec> formats = {
      kBegin,
      {0x1007, Concat({{0xFF, 0, 0, 0}, W(1), W(1), W(0), W(0)})},
      {0x1009, Concat({{0, 0, 0xFF, 0}, {0, 0xFF, 0, 0}, W(2), W(0), W(0), W(0), D(140)})},
      {0x100C, W(0x41)},
      {0x105D, W(1)},
      kEnd};
  lines.insert(After(lines, 0x1006, 1), formats.begin(), formats.end());
  const TRec aux{0x1003, Concat({W(1), W(1), W(0), W(0), W(1), W(0)})};
  const double none = std::numeric_limits<double>::quiet_NaN();
  const std::vector<TRec> extra = {aux,
                                   kBegin,
                                   {0x1006, Concat({W(0xFFFF), W(2), W(2), W(0)})},
                                   kBegin,
                                   {0x1007, Concat({{0, 0, 0, 0}, W(2), W(2), W(0), W(0x4D)})},
                                   kEnd,
                                   {0x104A, W(1)},
                                   {0x104B, Concat({{0, 2}, F64(none), {1, 0}, F64(0), F64(0)})},
                                   kEnd,
                                   aux,
                                   kBegin,
                                   {0x104A, W(1)},
                                   {0x105B, Concat({{3, 2, 1, 0}, F64(1.5), W(1)})},
                                   kEnd,
                                   aux,
                                   kBegin,
                                   {0x104A, W(1)},
                                   {0x105B, Concat({{4, 2, 1, 0}, F64(1.5), W(1)})},
                                   kEnd};
  // After the END of the second series' block.
  lines.insert(After(lines, 0x1045, 2) + 1, extra.begin(), extra.end());
  return lines;
}

/// BarChart as 3-D columns, its series one behind the other, turned 30 and tilted 20 degrees,
/// 150 percent deep, 120 percent apart in depth, with right angles; the first series filled in
/// 336699, its second point in CC0000.
inline std::vector<TRec> Column3DChart(TWorkbook& book) {
  const TRec columns{0x1017, Concat({W(0), W(150), W(0)})};
  std::vector<TRec> cube = BarChart(book, &columns);
  const std::vector<TRec> fill = {
      kBegin, {0x100A, Concat({{0x33, 0x66, 0x99, 0}, D(0), W(1), W(0), W(0), W(0)})}, kEnd};
  cube.insert(After(cube, 0x1006, 1), fill.begin(), fill.end());
  const std::vector<TRec> point = {
      {0x1006, Concat({W(1), W(0), W(0), W(0)})},
      kBegin,
      {0x100A, Concat({{0xCC, 0, 0, 0}, D(0), W(1), W(0), W(0), W(0)})},
      kEnd};
  // After the END of the series' own format block.
  cube.insert(After(cube, 0x100A, 1) + 1, point.begin(), point.end());
  cube.insert(After(cube, 0x1017, 1),
              {0x103A, Concat({W(30), W(20), W(30), W(100), W(150), W(120), W(0x04)})});
  return cube;
}

/// BarChart as 3-D lines with red drop lines, its chart area filled in FFFFCC with a wide blue
/// border, its plot area filled in C0C0C0 without one.
inline std::vector<TRec> Line3DChartWithFrames(TWorkbook& book) {
  const TRec line{0x1018, W(0)};
  std::vector<TRec> r = BarChart(book, &line);
  r.insert(After(r, 0x1018, 1),
           {0x103A, Concat({W(20), W(15), W(30), W(100), W(100), W(150), W(0x04)})});
  const std::vector<TRec> dropLines = {{0x101C, W(0)},
                                       {0x1007, Concat({{0xFF, 0, 0, 0}, W(0), W(0), W(0), W(0)})}};
  r.insert(After(r, 0x1015, 1), dropLines.begin(), dropLines.end());
  // FRAME with its LINEFORMAT (colour, pattern, weight) and AREAFORMAT (colour, pattern 1 solid).
  const auto frame = [](TBytes line, uint16_t pattern, uint16_t weight, TBytes fill) {
    return std::vector<TRec>{{0x1032, Concat({W(0), W(3)})},
                             kBegin,
                             {0x1007, Concat({line, W(pattern), W(weight), W(0), W(0)})},
                             {0x100A, Concat({fill, D(0), W(1), W(0), W(0), W(0)})},
                             kEnd};
  };
  std::vector<TRec> plot = frame({0, 0, 0, 0}, 5, 0, {0xC0, 0xC0, 0xC0, 0});
  plot.insert(plot.begin(), TRec{0x1035, {}});
  r.insert(After(r, 0x1014, 1) - 1, plot.begin(), plot.end());
  const std::vector<TRec> chartArea = frame({0, 0, 0xFF, 0}, 0, 2, {0xFF, 0xFF, 0xCC, 0});
  r.insert(After(r, 0x1002, 1) + 1, chartArea.begin(), chartArea.end());
  return r;
}

/// TEXT: flags (0x01 automatic colour), colour (0xRRGGBB), label place and rotation (0 to 90
/// degrees up, 91 to 180 down, 255 stacked).
inline TBytes TextRecord(int32_t flags, uint32_t rgb, int32_t place, int32_t rotation) {
  return Concat({{0, 0},
                 W(1),
                 {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                  static_cast<uint8_t>(rgb), 0},
                 TBytes(16, 0),
                 W(flags),
                 W(0),
                 W(place),
                 W(rotation)});
}

/// BarChart with the formats of its texts: the title in font `titleFont`, dark red, moved right
/// by 200 and up by 100 of the chart's 4000ths; the value axis' title turned up; the value axis'
/// labels in `labelFont`, blue, turned 45 degrees up, low on the chart, with marks inside; the
/// legend placed by hand at (3000, 1000), 800 wide and 1500 high, its text in `labelFont`; the
/// first series' values shown as labels in `labelFont`, centred.
inline std::vector<TRec> FormattedTextChart(TWorkbook& book, int32_t titleFont, int32_t labelFont) {
  std::vector<TRec> r = BarChart(book);
  // The title's TEXT (the second) and its block.
  auto title = After(r, 0x1025, 2);
  (title - 1)->Data = TextRecord(0, 0xC00000, 0, 0);
  const TRec pos{0x104F, Concat({W(2), W(2), W(200), W(0), W(-100), W(0), W(0), W(0), W(0), W(0)})};
  r.insert(title + 1, {pos, {0x1026, W(titleFont)}});
  // The data labels' TEXT, after the title's block.
  const std::vector<TRec> labels = {{0x1025, TextRecord(1, 0, 3, 0)},
                                    kBegin,
                                    {0x1026, W(labelFont)},
                                    {0x1027, Concat({W(4), W(0), W(0xFFFF)})},
                                    kEnd};
  r.insert(After(r, 0x1027, 2) + 1, labels.begin(), labels.end());
  // The legend, placed by hand, and its TEXT.
  After(r, 0x1015, 1)[-1].Data = Concat({D(3000), D(1000), D(800), D(1500), {7, 1}, W(0)});
  const std::vector<TRec> legend = {
      kBegin, {0x1025, TextRecord(1, 0, 0, 0)}, kBegin, {0x1026, W(labelFont)}, kEnd, kEnd};
  r.insert(After(r, 0x1015, 1), legend.begin(), legend.end());
  After(r, 0x1025, 1)[-1].Data = TextRecord(1, 0, 0, 90);
  // The value axis' labels: marks inside, labels low, blue, turned 45 degrees.
  r.insert(After(r, 0x101F, 1),
           {{0x101E, Concat({{1, 0, 1, 1}, {0, 0, 0xFF, 0}, TBytes(16, 0), W(0), W(0), W(45)})},
            {0x1026, W(labelFont)}});
  // The first series shows its values.
  r.insert(After(r, 0x1006, 1), {kBegin, {0x100C, W(0x01)}, kEnd});
  return r;
}

inline TRecordPtr<TxBaseRecord> Record(const TRec& r) {
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(r.Id, r.Data));
}

/// Embeds `chart` in the first sheet's drawing over `cells` (B6:F15 unless given), after the OBJ
/// record of its shape; returns the shape's object id.
inline int32_t Embed(TWorkbook& book, const std::vector<TRec>& chart,
                     const TXlsCellRange& cells = TXlsCellRange::Create(5, 1, 14, 5)) {
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  const int32_t id = sheet.AddAutoShape(201, cells, 5);
  int32_t at = 0;
  while (at < sheet.Drawing.Get_Count() && !(sheet.Drawing.Get_Item(at)->Id == BiffId::kObj &&
                                             sheet.Drawing.Get_Item(at)->GetWord(6) == id))
    ++at;
  for (const TRec& r : chart) sheet.Drawing.Insert(++at, Record(r));
  return id;
}

/// Adds a chart sheet named "Chart" holding `chart` (its records after the BOF).
inline void AddChartSheet(TWorkbook& book, const std::vector<TRec>& chart) {
  TWorkbookGlobals& g = book.Get_Globals();
  auto sheet = std::make_unique<TVzUnsupportedSheet>(g);
  sheet->SetBOF(TRecordPtr<TBOFRecord>(new TBOFRecord(0x0809, chart.front().Data)));
  for (size_t i = 1; i < chart.size(); ++i) sheet->Unknown.Add(Record(chart[i]));
  book.Get_Sheets().Add(std::move(sheet));
  g.BoundSheets.AddFromFile(
      TRecordPtr<TBoundSheetRecord>(new TBoundSheetRecord(0x0200, 0, u"Chart")));
}

/// The records of a chart sheet that say how it is shown and printed: those standing before its
/// chart's description and those after it.
struct TChartSheetSettings {
  std::vector<TRec> Before, After;
};

/// `chart` (a substream from its BOF to its EOF) with `settings` around its description.
inline std::vector<TRec> WithSettings(std::vector<TRec> chart,
                                      const TChartSheetSettings& settings) {
  chart.insert(chart.end() - 1, settings.After.begin(), settings.After.end());
  chart.insert(chart.begin() + 1, settings.Before.begin(), settings.Before.end());
  return chart;
}

inline TRec CodeNameRecord(const std::u16string& name) {
  return {0x01BA, TCodeNameRecord(name).Data};
}

inline TRec TabColorRecord(uint8_t r, uint8_t g, uint8_t b) {
  TSheetExtRecord ext;
  ext.SetTabColor(TExcelColor::FromArgb(r, g, b, 0), nullptr);
  return {0x0862, ext.Data};
}

/// Settings of every kind a chart sheet keeps: header and footer, margins, printer settings
/// `printer`, page setup, background picture `png`, protection, selected window, zoom, code
/// name and tab colour.
inline TChartSheetSettings ShownAndPrinted(const TBytes& printer, const TBytes& png) {
  return {{{0x0014, Str("&CQuarterly", true)},
           {0x0015, Str("&RPage &P", true)},
           {0x0026, F64(0.5)},
           {0x0027, F64(0.6)},
           {0x0028, F64(0.7)},
           {0x0029, F64(0.8)},
           {0x004D, printer},
           // A4, scale 50 and comments at the end (a chart sheet has neither), page 3 first, black
           // and white, landscape, 300 dpi, 2 copies.
           {0x00A1, Concat({W(9), W(50), W(3), W(1), W(1), W(0x0008 | 0x0020 | 0x0080 | 0x0200),
                            W(300), W(300), F64(0.3), F64(0.4), W(2)})},
           {0x00E9, Concat({W(0x000E), W(1), D(static_cast<uint32_t>(png.size())), png})},
           {0x0012, W(1)},
           {0x0063, W(1)},
           {0x0013, W(0x83AF)}},
          {{0x023E, Concat({W(0x0200 | 0x0400), W(0), W(0), D(0)})},  // selected
           {0x00A0, Concat({W(3), W(2)})},                            // 150 %
           CodeNameRecord(u"ChartCode"),
           TabColorRecord(0xFF, 0x00, 0x00)}};
}

}  // namespace chart_records
