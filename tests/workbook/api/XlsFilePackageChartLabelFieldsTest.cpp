// Data labels of a package's chart whose words hold fields (the point's value, category, series
// name, percentage, the text of a cell of a label range) saved as XLS: labels of fields alone
// become what the records show, others their words filled in for the point; labels that take
// their text from cells get that text. Read back by our engine, from the file's bytes by olefile,
// and by LibreOffice.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"

namespace {

namespace fs = std::filesystem;

/// The first chart embedded in `sheet`'s drawing, read from its substream.
TChartInfo FirstLabelFieldsChart(const TSheet& sheet) {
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

// A sheet "Data" of months M0 to M3 and series S0 (1 to 4), S1 (2 to 5) and S2 (3 to 6) with a
// bar chart whose part is replaced by one where
// - S0's labels show their value and the text of a label range (cells "r0", "r1", none, "r3")
//   parted by "; ";
// - S1's points have labels of rich text: [SERIESNAME], [VALUE] (fields alone); "Total [VALUE]
//   for [CATEGORYNAME] ([PERCENTAGE])" in the format 0.0; [CELLRANGE], [VALUE] (its range holds
//   "note" at that point); and [VALUE] with a field of a type not known here;
// - S2's points (values cached in the format 0.00): [CATEGORYNAME] and [VALUE] on two lines
//   (fields alone); [VALUE] - [SERIESNAME] (fields alone but in another order than the records
//   draw them).
constexpr const char* kMakeLabelFields = R"PY(
import sys, zipfile, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
ws.append(['Month', 'S0', 'S1', 'S2'])
for r in range(4):
    ws.append(['M%d' % r] + [r + c + 1 for c in range(3)])
bar = BarChart()
bar.add_data(Reference(ws, min_col=2, min_row=1, max_col=4, max_row=5), titles_from_data=True)
ws.add_chart(bar, 'F2')
wb.save(sys.argv[1])
C15 = 'http://schemas.microsoft.com/office/drawing/2012/chart'
def fld(kind, text=None):
    return ('<a:fld id="{00000000-0000-0000-0000-00000000000%d}" type="%s"><a:t>%s</a:t></a:fld>'
            % (len(kind) % 10, kind, text or '[%s]' % kind))
def run(text):
    return '<a:r><a:t>%s</a:t></a:r>' % text
def rich(*paras):
    return ('<c:tx><c:rich><a:bodyPr/><a:lstStyle/>'
            + ''.join('<a:p>%s</a:p>' % p for p in paras) + '</c:rich></c:tx>')
def shows(val=0, name=0, cat=0, rng=0, sep=None):
    return ('<c:showLegendKey val="0"/><c:showVal val="%d"/><c:showCatName val="%d"/>'
            '<c:showSerName val="%d"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>'
            % (val, cat, name) + ('' if sep is None else '<c:separator>%s</c:separator>' % sep)
            + ('<c:extLst><c:ext uri="{CE6537A1-D6FC-4f65-9D91-7224C49458BB}" xmlns:c15="%s">'
               '<c15:showDataLabelsRange val="1"/></c:ext></c:extLst>' % C15 if rng else ''))
def point(idx, inside, numfmt=''):
    return '<c:dLbl><c:idx val="%d"/>%s%s%s</c:dLbl>' % (idx, numfmt, inside, shows(1))
def ranges(texts):
    pts = ''.join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (i, t) for i, t in texts)
    return ('<c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}" xmlns:c15="%s">'
            '<c15:datalabelsRange><c15:f>Data!$F$2:$F$5</c15:f><c15:dlblRangeCache>'
            '<c:ptCount val="4"/>%s</c15:dlblRangeCache></c15:datalabelsRange></c:ext></c:extLst>'
            % (C15, pts))
def ser(idx, col, labels, ext='', code='General'):
    name = 'S%d' % idx
    return ('<c:ser><c:idx val="%d"/><c:order val="%d"/><c:tx><c:strRef><c:f>Data!$%s$1</c:f>'
            '<c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>%s</c:v></c:pt></c:strCache>'
            '</c:strRef></c:tx>%s<c:cat><c:strRef><c:f>Data!$A$2:$A$5</c:f><c:strCache>'
            '<c:ptCount val="4"/>%s</c:strCache></c:strRef></c:cat><c:val><c:numRef>'
            '<c:f>Data!$%s$2:$%s$5</c:f><c:numCache><c:formatCode>%s</c:formatCode>'
            '<c:ptCount val="4"/>%s</c:numCache></c:numRef></c:val>%s</c:ser>'
            % (idx, idx, col, name, labels,
               ''.join('<c:pt idx="%d"><c:v>M%d</c:v></c:pt>' % (r, r) for r in range(4)),
               col, col, code, ''.join('<c:pt idx="%d"><c:v>%d</c:v></c:pt>' % (r, r + idx + 1)
                                 for r in range(4)), ext))
s0 = ser(0, 'B', '<c:dLbls>' + shows(1, rng=1, sep='; ') + '</c:dLbls>',
         ranges([(0, 'r0'), (1, 'r1'), (3, 'r3')]))
s1 = ser(1, 'C', '<c:dLbls>'
         + point(0, rich(fld('SERIESNAME') + run(', ') + fld('VALUE')))
         + point(1, rich(run('Total ') + fld('VALUE') + run(' for ') + fld('CATEGORYNAME')
                         + run(' (') + fld('PERCENTAGE') + run(')')),
                 '<c:numFmt formatCode="0.0" sourceLinked="0"/>')
         + point(2, rich(fld('CELLRANGE') + run(', ') + fld('VALUE')))
         + point(3, rich(fld('VALUE') + run(' on ') + fld('datetime1', '12/17/2026')))
         + shows(0) + '</c:dLbls>', ranges([(2, 'note')]))
s2 = ser(2, 'D', '<c:dLbls>'
         + point(0, rich(fld('CATEGORYNAME'), fld('VALUE')))
         + point(1, rich(fld('VALUE') + run(' - ') + fld('SERIESNAME')))
         + shows(0) + '</c:dLbls>', code='0.00')
part = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart><c:plotArea>'
        '<c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
        + s0 + s1 + s2 + '<c:axId val="10"/><c:axId val="20"/></c:barChart>'
        '<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
        '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="10"/></c:valAx></c:plotArea>'
        '<c:plotVisOnly val="1"/></c:chart></c:chartSpace>')
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
parts[[n for n in parts if n.startswith('xl/charts/chart')][0]] = part.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

}  // namespace

TEST(XlsFilePackageChartLabelFields, LabelsWithFieldsKeepWhatTheyShowInTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_labelfields", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_labelfields", ".xls");
  testing_paths::RunPython(python, kMakeLabelFields, {source.string()});
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
  }

  const struct {
    const char* What;
    size_t Series;
    int32_t Point;
    bool Name, Category, Value;
    const char16_t* Separator;
    const char16_t* Words;  // empty: the chart makes the words from what the label shows
  } expected[] = {
      {"value from cells", 0, 0, false, false, true, u"; ", u"r0; 1"},
      {"value from cells", 0, 1, false, false, true, u"; ", u"r1; 2"},
      {"value from cells", 0, 3, false, false, true, u"; ", u"r3; 4"},
      {"fields alone", 1, 0, true, false, true, u", ", u""},
      {"fields with words", 1, 1, false, false, true, u"", u"Total 3.0 for M1 (21%)"},
      {"range field", 1, 2, false, false, true, u"", u"note, 4"},
      {"field type not known", 1, 3, false, false, true, u"", u"5 on 12/17/2026"},
      {"fields on two lines", 2, 0, false, true, true, u"\n", u""},
      {"fields out of order", 2, 1, false, false, true, u"", u"4.00 - S2"},
  };
  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  const TChartInfo chart = FirstLabelFieldsChart(*copy.Get_Workbook().Get_Sheets().Get_Item(0));
  ASSERT_EQ(chart.Series.size(), 3u);
  for (const auto& e : expected) {
    SCOPED_TRACE(testing::Message() << e.What << ": series " << e.Series << " point " << e.Point);
    const TChartSeriesInfo& s = chart.Series[e.Series];
    ASSERT_TRUE(s.PointLabels.count(e.Point));
    const TChartPointLabel& label = s.PointLabels.at(e.Point);
    EXPECT_EQ(label.Labels.SeriesName, e.Name);
    EXPECT_EQ(label.Labels.Category, e.Category);
    EXPECT_EQ(label.Labels.Value, e.Value);
    EXPECT_FALSE(label.Labels.Percent);
    EXPECT_EQ(label.Labels.Separator, e.Separator);
    EXPECT_EQ(label.Words, e.Words);
  }
  // A point whose label range holds no text shows what its series' labels show.
  EXPECT_EQ(chart.Series[0].PointLabels.count(2), 0u);
  EXPECT_TRUE(chart.Series[0].Labels.Value);

  // The file's own bytes: the words the labels' texts hold (SERIESTEXT records after the series'
  // names), none of them a field's placeholder.
  const std::string texts = testing_paths::RunPython(python, R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, found = 0, []
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    if rid == 0x100D:
        count, high = data[at + 6], data[at + 7]
        body = data[at + 8:at + 8 + count * (2 if high & 1 else 1)]
        found.append(body.decode('utf-16-le' if high & 1 else 'latin-1'))
    at += 4 + size
print(found)
)PY",
                                                     {xls.string()});
  EXPECT_EQ(texts,
            "['S0', 'S1', 'S2', 'r0; 1', 'r1; 2', 'r3; 4', 'Total 3.0 for M1 (21%)', "
            "'note, 4', '5 on 12/17/2026', '4.00 - S2']\n");

  // LibreOffice reads what the labels of fields alone show, and their separators, from the XLS
  // copy (the words of labels it does not take from XLS files).
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xlsx",
          "import re, html\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "t = ''.join(z.read(n).decode() for n in z.namelist() "
          "if re.match(r'xl/charts/chart\\d+\\.xml$', n)) if z else ''\n"
          "for ser in re.findall(r'<c:ser>.*?</c:ser>', t, re.S)[1:]:\n"
          "    first = re.search(r'<c:dLbl>.*?</c:dLbl>', ser, re.S).group(0)\n"
          "    print(re.findall(r'<c:show(Val|CatName) val=\"(\\d)\"', first), "
          "re.findall(r'<c:separator>(.*?)</c:separator>', html.unescape(first), re.S))\n"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "[('Val', '1'), ('CatName', '0')] [', ']\n"
            "[('Val', '1'), ('CatName', '1')] ['\\n']\n");
}
