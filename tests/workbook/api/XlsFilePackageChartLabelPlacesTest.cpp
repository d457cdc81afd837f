// Titles and labels of a package's chart moved by hand, and trend line labels drawn in a look of
// their own, saved as XLS: an axis title placed at a place of the chart or moved from its own,
// a single point's label moved from its place, and trend line labels with their place, number
// format, font, colour and words. Read back by our engine, from the file's bytes by olefile,
// through the XLS copy saved as a package again, and by LibreOffice.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"

namespace {

namespace fs = std::filesystem;

/// A shown label's flags, as `c:dLbls` and `c:dLbl` give them: the value alone.
constexpr const char* kLabelPlaceValueOnly =
    R"(<c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="0"/>)"
    R"(<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>)";

std::string LabelPlaceRich(const std::string& words) {
  return R"(<c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>)" + words +
         R"(</a:t></a:r></a:p></c:rich></c:tx>)";
}

std::string LabelPlaceLayout(const std::string& modes, const std::string& x, const std::string& y) {
  return R"(<c:layout><c:manualLayout>)" + modes + R"(<c:x val=")" + x + R"("/><c:y val=")" + y +
         R"("/></c:manualLayout></c:layout>)";
}

/// A line chart of Data!A1:A4 (3, 5, 4, 6) whose point 1 has its label moved left and down; with
/// three trend lines: a straight one showing its equation and R squared, its label moved right and
/// up, in format 0.00, a bold red 12-point font on a yellow fill; a parabola showing its
/// equation under words of its own; and an exponential one showing nothing, whose label's format
/// goes nowhere. Its category axis title is placed at a place of the chart, its value axis title
/// moved from its own place.
const std::string kLabelPlacesChart =
    xlsxtest::kDecl +
    R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>)"
    R"(<c:autoTitleDeleted val="1"/><c:plotArea><c:layout/><c:lineChart>)"
    R"(<c:grouping val="standard"/><c:varyColors val="0"/><c:ser><c:idx val="0"/>)"
    R"(<c:order val="0"/><c:dLbls><c:dLbl><c:idx val="1"/>)" +
    LabelPlaceLayout("", "-0.05", "0.0375") + kLabelPlaceValueOnly + R"(</c:dLbl>)" +
    kLabelPlaceValueOnly +
    R"(</c:dLbls><c:trendline><c:trendlineType val="linear"/><c:dispRSqr val="1"/>)"
    R"(<c:dispEq val="1"/><c:trendlineLbl>)" +
    LabelPlaceLayout("", "0.1", "-0.05") +
    R"(<c:numFmt formatCode="0.00" sourceLinked="0"/><c:spPr><a:solidFill>)"
    R"(<a:srgbClr val="FFFF00"/></a:solidFill></c:spPr><c:txPr><a:bodyPr/><a:lstStyle/><a:p>)"
    R"(<a:pPr><a:defRPr sz="1200" b="1"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"
    R"(</a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr></c:trendlineLbl>)"
    R"(</c:trendline><c:trendline><c:trendlineType val="poly"/><c:order val="2"/>)"
    R"(<c:dispRSqr val="0"/><c:dispEq val="1"/><c:trendlineLbl>)" +
    LabelPlaceRich("Fit") +
    R"(</c:trendlineLbl></c:trendline><c:trendline><c:trendlineType val="exp"/>)"
    R"(<c:dispRSqr val="0"/><c:dispEq val="0"/><c:trendlineLbl>)"
    R"(<c:numFmt formatCode="0.0" sourceLinked="0"/></c:trendlineLbl></c:trendline>)"
    R"(<c:val><c:numRef><c:f>Data!$A$1:$A$4</c:f><c:numCache><c:formatCode>General)"
    R"(</c:formatCode><c:ptCount val="4"/><c:pt idx="0"><c:v>3</c:v></c:pt><c:pt idx="1">)"
    R"(<c:v>5</c:v></c:pt><c:pt idx="2"><c:v>4</c:v></c:pt><c:pt idx="3"><c:v>6</c:v></c:pt>)"
    R"(</c:numCache></c:numRef></c:val></c:ser><c:axId val="1"/><c:axId val="2"/>)"
    R"(</c:lineChart><c:catAx><c:axId val="1"/><c:scaling/><c:delete val="0"/>)"
    R"(<c:axPos val="b"/><c:title>)" +
    LabelPlaceRich("Month") +
    LabelPlaceLayout(R"(<c:xMode val="edge"/><c:yMode val="edge"/>)", "0.4", "0.9") +
    R"(<c:overlay val="0"/></c:title><c:crossAx val="2"/></c:catAx><c:valAx>)"
    R"(<c:axId val="2"/><c:scaling/><c:delete val="0"/><c:axPos val="l"/><c:title>)" +
    LabelPlaceRich("Amount") +
    LabelPlaceLayout(R"(<c:xMode val="factor"/><c:yMode val="factor"/>)", "0.02", "-0.1") +
    R"(<c:overlay val="0"/></c:title><c:crossAx val="1"/></c:valAx></c:plotArea>)"
    R"(</c:chart></c:chartSpace>)";

/// Sheet "Data" with the chart above over B2:H16.
std::vector<uint8_t> LabelPlacesPackage() {
  using namespace xlsxtest;
  const std::string drawing =
      kDecl +
      R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
      R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><xdr:twoCellAnchor>)"
      R"(<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>)"
      R"(<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>8</xdr:col><xdr:colOff>0)"
      R"(</xdr:colOff><xdr:row>16</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>)"
      R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/>)"
      R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>)"
      R"(<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData )"
      R"(uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart r:id="rId1"/>)"
      R"(</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>)"
      R"(</xdr:wsDr>)";
  std::string rows;
  const char* values[] = {"3", "5", "4", "6"};
  for (int r = 1; r <= 4; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            values[r - 1] + "</v></c></row>";
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                 {{"worksheets/sheet1.xml",
                   Worksheet("<sheetData>" + rows + R"(</sheetData><drawing r:id="rId1"/>)")},
                  {"worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
                  {"drawings/drawing1.xml", drawing},
                  {"drawings/_rels/drawing1.xml.rels",
                   Rels(Rel("rId1", RelType("chart"), "../charts/chart1.xml"))},
                  {"charts/chart1.xml", kLabelPlacesChart}});
}

/// The chart embedded in `sheet`'s drawing, read from its substream.
TChartInfo LabelPlacesChartOf(const TSheet& sheet) {
  std::vector<const TxBaseRecord*> records;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord* r = sheet.Drawing.Get_Item(i);
    if (r->Id == BiffId::kBof || !records.empty()) records.push_back(r);
    if (r->Id == BiffId::kEof && !records.empty()) break;
  }
  TChartInfo chart;
  EXPECT_TRUE(TChartReader::Read(records, chart));
  return chart;
}

/// Where a title or label stands, as a line: placed at a corner, moved by an offset, or where
/// the chart puts it.
std::string LabelPlaceOf(const TChartTextFormat& f) {
  if (f.Placed) return "at " + std::to_string(f.PlacedX) + " " + std::to_string(f.PlacedY);
  if (f.Moved) return "moved " + std::to_string(f.OffsetX) + " " + std::to_string(f.OffsetY);
  return "own place";
}

/// Each TEXT block of the XLS file `sys.argv[1]`'s chart with a place or a look of its own, a
/// line each: what its OBJECTLINK links it to (kind, series, point), its corner when it gives
/// one, the offset its POS gives, its colour when not automatic, whether a FONTX names its font,
/// its BRAI's own number format and its words.
constexpr const char* kListLabelPlaceRecords = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, depth, block, home, out = 0, 0, None, 0, []
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    if rid == 0x1025:
        home = depth
        x, y = struct.unpack_from('<2i', body, 8)
        flags = struct.unpack_from('<H', body, 24)[0]
        block = {'link': 'none', 'rect': (x, y) if x or y else None, 'pos': (0, 0), 'font': False,
                 'format': None, 'words': '', 'colour': None if flags & 1 else body[4:7].hex().upper()}
    elif block is not None and depth == home + 1:
        if rid == 0x1027:
            block['link'] = '%d %d %d' % struct.unpack_from('<3H', body)
        elif rid == 0x104F:
            block['pos'] = struct.unpack_from('<4xh2xh', body)
        elif rid == 0x1026:
            block['font'] = True
        elif rid == 0x1051 and struct.unpack_from('<H', body, 2)[0] & 1:
            block['format'] = struct.unpack_from('<H', body, 4)[0]
        elif rid == 0x100D:
            n, wide = body[2], body[3]
            block['words'] = body[4:4 + n * (2 if wide else 1)].decode('utf-16-le' if wide else 'latin-1')
    if rid == 0x1033:
        depth += 1
    elif rid == 0x1034:
        depth -= 1
        if block is not None and depth == home:
            b = block
            if b['rect'] or any(b['pos']) or b['font'] or b['format'] is not None or b['words'] or b['colour']:
                # The offset of a text at a place is reckoned from the chart's own place for it.
                pos = ('moved' if any(b['pos']) else 'none') if b['rect'] else '%d %d' % b['pos']
                out.append('link %s%s pos %s%s%s%s%s' % (
                    b['link'], ' at %d %d' % b['rect'] if b['rect'] else '', pos,
                    ' colour ' + b['colour'] if b['colour'] else '', ' font' if b['font'] else '',
                    ' format' if b['format'] is not None else '', " '%s'" % b['words'] if b['words'] else ''))
            block = None
    at += 4 + size
print('\n'.join(out))
)PY";

/// The places and looks of the chart part of the package `sys.argv[1]` this test moved, a line
/// each, each place as its modes and its shares of the chart rounded to four places.
constexpr const char* kListPackageLabelPlaces = R"PY(
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
name = sorted(n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n))[0]
t = z.read(name).decode()
def place(xml):
    m = re.search(r'<c:manualLayout>(.*?)</c:manualLayout>', xml, re.S)
    if not m:
        return 'own place'
    modes = re.findall(r'<c:[xy]Mode val="(\w+)"', m.group(1))
    values = [round(float(v), 4) for v in re.findall(r'<c:[xy] val="([-\d.Ee]+)"', m.group(1))]
    return '%s %s' % (modes[0] if modes else 'factor', ' '.join('%g' % v for v in values))
out = []
for label in re.findall(r'<c:dLbl>.*?</c:dLbl>', t, re.S):
    out.append('point %s %s' % (re.search(r'<c:idx val="(\d+)"', label).group(1), place(label)))
for trend in re.findall(r'<c:trendline>.*?</c:trendline>', t, re.S):
    kind = re.search(r'<c:trendlineType val="(\w+)"', trend).group(1)
    label = re.search(r'<c:trendlineLbl>.*?</c:trendlineLbl>', trend, re.S)
    if not label:
        out.append('trend %s no label' % kind)
        continue
    label = label.group(0)
    fmt = re.search(r'<c:numFmt formatCode="([^"]*)"', label)
    words = re.findall(r'<a:t>([^<]*)</a:t>', label)
    size = re.search(r'<a:defRPr[^>]* sz="(\d+)"', label)
    colour = re.search(r'<c:txPr>.*?<a:solidFill><a:srgbClr val="(\w+)"', label, re.S)
    fill = re.search(r'<c:spPr><a:solidFill><a:srgbClr val="(\w+)"', label)
    out.append('trend %s %s%s%s%s%s%s' % (kind, place(label), ' format ' + fmt.group(1) if fmt else '',
        ' size %s' % size.group(1) if size else '', ' colour ' + colour.group(1) if colour else '',
        ' fill ' + fill.group(1) if fill else '', " '%s'" % ''.join(words) if words else ''))
for axis in re.findall(r'<c:(?:catAx|valAx)>.*?</c:(?:catAx|valAx)>', t, re.S):
    title = re.search(r'<c:title>.*?</c:title>', axis, re.S)
    words = ''.join(re.findall(r'<a:t>([^<]*)</a:t>', title.group(0))) if title else ''
    out.append('title %s %s' % (words, place(title.group(0)) if title else 'none'))
print('\n'.join(out))
)PY";

/// What LibreOffice makes of the chart of the XLS file it converted to `converted` (ODS): the
/// axis title "Month" near 0.4 and 0.9 of the chart (LibreOffice places it after its own
/// reckoning of the title's size) or where; each trend line label's number format (its decimal
/// places), colour, weight and size. LibreOffice reads no label's offset from its own place.
constexpr const char* kListLibreOfficeLabelPlaces = R"PY(
import re
t = zipfile.ZipFile(converted).read('Object 1/content.xml').decode()
def cm(v):
    return float(re.match(r'[-\d.]+', v).group(0))
chart = re.search(r'<chart:chart [^>]*svg:width="([^"]+)" svg:height="([^"]+)"', t)
w, h = cm(chart.group(1)), cm(chart.group(2))
for m in re.finditer(r'<chart:title ([^>]*)>(.*?)</chart:title>', t, re.S):
    if 'Month' not in m.group(2):
        continue
    at = re.search(r'svg:x="([^"]+)" svg:y="([^"]+)"', m.group(1))
    x, y = cm(at.group(1)) / w, cm(at.group(2)) / h
    print('Month near' if abs(x - 0.4) < 0.02 and abs(y - 0.9) < 0.05 else 'Month at %.3f %.3f' % (x, y))
for m in re.finditer(r'<chart:equation [^>]*?(?:chart:style-name="(\w+)")?/>', t):
    style = re.search(r'<style:style style:name="%s".*?</style:style>' % m.group(1), t, re.S) if m.group(1) else None
    if not style:
        print('equation auto')
        continue
    style = style.group(0)
    data = re.search(r'style:data-style-name="(\w+)"', style)
    places = re.search(r'<number:number-style style:name="%s">.*?decimal-places="(\d+)"' % data.group(1), t, re.S) if data else None
    colour = re.search(r'fo:color="(#\w+)"', style)
    print('equation %s decimals %s %s %s' % (places.group(1) if places else '-', colour.group(1) if colour else '-',
        re.search(r'fo:font-weight="(\w+)"', style).group(1) if 'fo:font-weight' in style else '-',
        re.search(r'fo:font-size="([\w.]+)"', style).group(1) if 'fo:font-size' in style else '-'))
)PY";

}  // namespace

// A package chart's moved point label, its trend lines' labels and its axis titles placed or
// moved by hand used to lose their places in the XLS copy (and the trend line labels their
// number format, font and colour): each label's TEXT now holds them, our engine reads them back,
// and the copy saved as a package again shows each layout as it was (within rounding).
TEST(XlsFilePackageChartLabelPlaces, LabelsAndTitlesKeepTheirPlacesAndLooksInTheXlsCopy) {
  TXlsFile file;
  rtl::TMemoryStream in(LabelPlacesPackage());
  file.Open(in);
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_labelplaces", ".xls");
  const fs::path again = testing_paths::UniqueTempPath("quorvex_labelplaces", ".xlsx");
  file.Save(UString(xls.u16string()), TFileFormats::Xls);

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  const TWorkbookFormats& lists = copy.Get_Workbook().Get_Globals().Formats;
  const TChartInfo chart = LabelPlacesChartOf(*copy.Get_Workbook().Get_Sheets().Get_Item(0));
  ASSERT_EQ(chart.Series.size(), 1u);
  const TChartSeriesInfo& s = chart.Series[0];

  // Only the point moved by hand has a label of its own, 0.05 and 0.0375 of the chart away.
  ASSERT_EQ(s.PointLabels.size(), 1u);
  ASSERT_TRUE(s.PointLabels.count(1));
  EXPECT_TRUE(s.PointLabels.at(1).HasText);
  EXPECT_EQ(LabelPlaceOf(s.PointLabels.at(1).Text), "moved -200 150");
  EXPECT_TRUE(s.PointLabels.at(1).Labels.Value);
  EXPECT_EQ(LabelPlaceOf(s.LabelText), "own place");

  ASSERT_EQ(s.TrendLines.size(), 3u);
  const TChartTrendLine& straight = s.TrendLines[0];
  ASSERT_TRUE(straight.HasLabelText);
  EXPECT_EQ(LabelPlaceOf(straight.LabelText), "moved 400 -200");
  EXPECT_EQ(lists.Formats.Format(straight.LabelText.FormatIndex), u"0.00");
  ASSERT_GE(straight.LabelText.FontIndex, 0);
  const TVzFont font = lists.Fonts.GetFont(straight.LabelText.FontIndex);
  EXPECT_EQ(font.Size20, 240);
  EXPECT_TRUE(font.Style.Has(TVzFontStyle::Bold));
  EXPECT_FALSE(straight.LabelText.AutoColor);
  EXPECT_EQ(straight.LabelText.Color, 0xFF0000);
  EXPECT_TRUE(straight.LabelWords.empty());
  const TChartTrendLine& parabola = s.TrendLines[1];
  ASSERT_TRUE(parabola.HasLabelText);
  EXPECT_EQ(parabola.LabelWords, u"Fit");
  EXPECT_EQ(LabelPlaceOf(parabola.LabelText), "own place");
  // A label showing nothing is no label of the records.
  EXPECT_FALSE(s.TrendLines[2].HasLabelText);

  ASSERT_EQ(chart.Axes.size(), 2u);
  EXPECT_EQ(chart.Axes[0].Title, u"Month");
  EXPECT_EQ(LabelPlaceOf(chart.Axes[0].TitleText), "at 1600 3600");
  EXPECT_EQ(chart.Axes[1].Title, u"Amount");
  EXPECT_EQ(LabelPlaceOf(chart.Axes[1].TitleText), "moved 80 -400");

  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed";
  // The bytes: the category axis title's TEXT gives its corner and its POS an offset from where
  // the chart would put a title of its size below the plot; the value axis title and each label
  // give their offsets. The trend lines' labels are the labels of their own series (1 and 2) as
  // a whole: the first in its colour, font and number format, the second with its words.
  EXPECT_EQ(testing_paths::RunPython(python, kListLabelPlaceRecords, {xls.string()}),
            "link 3 0 0 at 1600 3600 pos moved 'Month'\n"
            "link 2 0 0 pos 80 -400 'Amount'\n"
            "link 4 0 1 pos -200 150\n"
            "link 4 1 65535 pos 400 -200 colour FF0000 font format\n"
            "link 4 2 65535 pos 0 0 'Fit'\n");

  const std::string libreOffice = testing_paths::RunPython(
      python, testing_paths::LibreOfficeConvertScript("ods", kListLibreOfficeLabelPlaces),
      {xls.string()});
  if (libreOffice != "NO-SOFFICE\n")
    EXPECT_EQ(libreOffice,
              "Month near\n"
              "equation 2 decimals #ff0000 bold 12pt\n"
              "equation auto\n");

  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  EXPECT_EQ(testing_paths::RunPython(python, kListPackageLabelPlaces, {again.string()}),
            "point 1 factor -0.05 0.0375\n"
            "trend linear factor 0.1 -0.05 format 0.00 size 1200 colour FF0000 fill FFFF00\n"
            "trend poly own place 'Fit'\n"
            "trend exp no label\n"
            "title Month edge 0.4 0.9\n"
            "title Amount factor 0.02 -0.1\n");
  fs::remove(xls);
  fs::remove(again);
}
