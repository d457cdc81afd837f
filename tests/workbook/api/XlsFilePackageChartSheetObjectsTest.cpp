// The objects a package chart sheet's page shows beside its chart (a text box, a picture, a
// further chart) saved as XLS: they stand in the chart sheet's own drawing, placed in the
// chart's units; read back by our engine, checked for their ids by an independent reader of the
// drawing records, and opened by xlrd and LibreOffice.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/api/PackageDrawingFixtures.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

namespace fs = std::filesystem;

// Sheet "Data" (three months of income) and chart sheet "Page": a bar chart filling a page of
// 9,000,000 x 6,000,000 EMU, and on it a text box saying "Note" (a ninth of the page in from the
// left, a tenth down), a 2 x 2 pixel picture and a pie chart of the same income at the right.
constexpr const char* kMakePageObjects = R"PY(
import sys, zipfile, struct, zlib, openpyxl
from openpyxl.chart import BarChart, PieChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Month', 'Income'), ('Jan', 10), ('Feb', 12), ('Mar', 9)]:
    ws.append(row)
bar = BarChart()
bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
pie = PieChart()
pie.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
page = wb.create_chartsheet('Page')
page.add_chart(bar)
page.add_chart(pie)
wb.save(sys.argv[1] + '.tmp')

def chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(b'\x00\xff\x00\x00\x00\xff\x00\x00\x00\x00\xff\x00\x00\x00\xff')) +
       chunk(b'IEND', b''))
X = ('xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
     'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
     'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"')
def anchor(x, y, cx, cy, body):
    return ('<xdr:absoluteAnchor><xdr:pos x="%d" y="%d"/><xdr:ext cx="%d" cy="%d"/>%s'
            '<xdr:clientData/></xdr:absoluteAnchor>' % (x, y, cx, cy, body))
def frame(id, rid):
    return ('<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="%d" name="Chart %d"/>'
            '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>'
            '<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData '
            'uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart r:id="%s"/>'
            '</a:graphicData></a:graphic></xdr:graphicFrame>' % (id, id, rid))
box = ('<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="4" name="Box"/>'
       '<xdr:cNvSpPr txBox="1"/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="900000" y="600000"/>'
       '<a:ext cx="2250000" cy="1500000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
       '<a:solidFill><a:srgbClr val="FFFF00"/></a:solidFill></xdr:spPr><xdr:txBody>'
       '<a:bodyPr/><a:p><a:r><a:t>Note</a:t></a:r></a:p></xdr:txBody></xdr:sp>')
pic = ('<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="5" name="Logo"/><xdr:cNvPicPr/></xdr:nvPicPr>'
       '<xdr:blipFill><a:blip r:embed="rId3"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>'
       '<xdr:spPr><a:xfrm><a:off x="4500000" y="3000000"/><a:ext cx="900000" cy="600000"/></a:xfrm>'
       '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>')
drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><xdr:wsDr %s>' % X +
           anchor(0, 0, 9000000, 6000000, frame(2, 'rId1')) +
           anchor(900000, 600000, 2250000, 1500000, box) +
           anchor(4500000, 3000000, 900000, 600000, pic) +
           anchor(5400000, 300000, 3000000, 2400000, frame(3, 'rId2')) + '</xdr:wsDr>')
rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships '
        'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/chart" Target="/xl/charts/chart1.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/chart" Target="/xl/charts/chart2.xml"/>'
        '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/image" Target="/xl/media/image1.png"/></Relationships>')
src = zipfile.ZipFile(sys.argv[1] + '.tmp')
out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for item in src.infolist():
    data = src.read(item.filename)
    if item.filename == 'xl/drawings/drawing1.xml':
        data = drawing.encode()
    elif item.filename == 'xl/drawings/_rels/drawing1.xml.rels':
        data = rels.encode()
    elif item.filename == '[Content_Types].xml':
        data = data.replace(b'<Default Extension="xml"',
                            b'<Default Extension="png" ContentType="image/png"/><Default Extension="xml"')
    out.writestr(item, data)
out.writestr('xl/media/image1.png', png)
out.close()
)PY";

/// What the records of a chart sheet read from an XLS file say of the drawing before its chart.
struct TPageObjects {
  /// The chart's own drawing data lies before the records of the chart (UNITS or CHART).
  bool DrawingBeforeChart = false;
  /// The kinds of the OBJ records of its own drawing, in order.
  std::vector<int32_t> Kinds;
  /// The texts of its TXO records (one byte a character, as short texts are written).
  std::vector<std::string> Texts;
  /// Each top-level shape's anchor: flags, then left, top, right, bottom in the chart's units.
  std::vector<std::array<int32_t, 5>> Anchors;
  /// The records of the chart embedded in the drawing, BOF to EOF.
  std::vector<const TxBaseRecord*> EmbeddedChart;
  /// The shape ids of its shapes (the drawing's own group first), in order.
  std::vector<uint32_t> ShapeIds;
  /// Each connector rule: the shapes it joins (start, end) and the connector's shape id.
  std::vector<std::array<uint32_t, 3>> Rules;
};

/// `records`: a chart sheet's (TChartReader::RecordsOf), or an embedded chart's substream
/// inside its own BOF and EOF.
TPageObjects PageObjectsOf(const std::vector<const TxBaseRecord*>& records) {
  constexpr int32_t kUnits = 0x1001, kChart = 0x1002;
  TPageObjects page;
  TBytes art;
  int32_t depth = 0;
  bool drawingSeen = false, chartSeen = false;
  for (size_t i = 0; i < records.size(); ++i) {
    const TxBaseRecord* r = records[i];
    // The sheet's own EOF closes the list.
    if (r->Id == BiffId::kBof) ++depth;
    if (depth > 0) page.EmbeddedChart.push_back(r);
    if (r->Id == BiffId::kEof && depth > 0) {
      --depth;
      continue;
    }
    if (depth > 0) continue;
    if (r->Id == kUnits || r->Id == kChart) chartSeen = true;
    if (r->Id == BiffId::kMsoDrawing) {
      drawingSeen = drawingSeen || !chartSeen;
      art.insert(art.end(), r->Data.begin(), r->Data.end());
    }
    if (r->Id == BiffId::kObj && r->Get_DataSize() >= 6) page.Kinds.push_back(r->GetWord(4));
    if (r->Id == BiffId::kTxo) {
      const TxBaseRecord* text = r->Continue.get();
      if (!text && i + 1 < records.size()) text = records[i + 1];
      if (text && !text->Data.empty())
        page.Texts.emplace_back(text->Data.begin() + 1, text->Data.end());
    }
  }
  page.DrawingBeforeChart = drawingSeen && chartSeen;
  const TEscherBytes stream{art};
  WalkEscher(stream, [&](const TEscherHeader& h) {
    if (h.Type == Escher::kSp && h.Length >= 4) page.ShapeIds.push_back(stream.Read(h.Body(), 4));
    if (h.Type == Escher::kConnectorRule && h.Length >= 16)
      page.Rules.push_back({stream.Read(h.Body() + 4, 4), stream.Read(h.Body() + 8, 4),
                            stream.Read(h.Body() + 12, 4)});
    if (h.Type != Escher::kClientAnchor || h.Length < 18) return;
    std::array<int32_t, 5> a{static_cast<int32_t>(stream.Read(h.Body(), 2))};
    for (int k = 0; k < 4; ++k)
      a[static_cast<size_t>(k) + 1] = static_cast<int32_t>(stream.Read(h.Body() + 2 + 4 * k, 4));
    page.Anchors.push_back(a);
  });
  return page;
}

// Opens the package its argument names as `z`; `rels(part)` maps the relationship ids of a part
// to the parts they name.
constexpr const char* kOpenPackage = R"PY(
import sys, re, zipfile, posixpath
import xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
def rels(part):
    d, n = posixpath.split(part)
    out = {}
    for r in ET.fromstring(z.read(posixpath.join(d, '_rels', n + '.rels'))):
        t = r.get('Target')
        out[r.get('Id')] = t[1:] if t.startswith('/') else posixpath.normpath(posixpath.join(d, t))
    return out
)PY";

// Prints each anchor of the drawing of the package's chart sheet, in order: what it shows (the
// element, with a shape's text or a chart's kind) and its box in 4000ths of the page the first
// anchor (the sheet's chart) covers.
const std::string kListPage = std::string(kOpenPackage) + R"PY(
sheet = [n for n in z.namelist() if re.match(r'xl/chartsheets/[^/]*\.xml$', n)][0]
drawing = list(rels(sheet).values())[0]
related = rels(drawing)
root = ET.fromstring(z.read(drawing))
page = None
for anchor in root:
    pos = anchor.find('{*}pos')
    ext = anchor.find('{*}ext')
    x, y, cx, cy = (int(pos.get('x')), int(pos.get('y')), int(ext.get('cx')), int(ext.get('cy')))
    if page is None:
        page = (cx, cy)
    shown = [e for e in anchor if e.tag.split('}')[1] not in ('pos', 'ext', 'clientData')][0]
    kind = shown.tag.split('}')[1]
    if kind == 'sp':
        kind += ' ' + ''.join(t.text or '' for t in shown.findall('.//{*}t'))
    if kind == 'pic':
        kind += ' ' + str(len(z.read(related[shown.find('.//{*}blip').get(R + 'embed')])))
    if kind == 'graphicFrame':
        chart = z.read(related[shown.find('.//{*}chart').get(R + 'id')]).decode()
        kind += ' ' + ' '.join(re.findall(r'<(?:c:)?(\w+Chart)>', chart))
    print(kind, [round(4000 * v / s) for v, s in ((x, page[0]), (y, page[1]),
                                                   (x + cx, page[0]), (y + cy, page[1]))])
)PY";

class XlsFilePackageChartSheetObjects : public drawing_check::TDrawingCheckTest {
 protected:
  /// The checks of a package whose sheet embeds a chart holding shapes of its own
  /// (kMakeUserShapes with `mode`), saved as XLS and from there as a package again.
  void CheckEmbeddedChartShapes(const std::string& python, const std::string& mode);
};

}  // namespace

TEST_F(XlsFilePackageChartSheetObjects, PageObjectsGoIntoTheChartSheetsDrawing) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_chartpage", ".xlsx");
  testing_paths::RunPython(python, kMakePageObjects, {source.string()});
  fs::remove(source.string() + ".tmp");
  const std::string listed = testing_paths::RunPython(python, kListPage, {source.string()});
  ASSERT_EQ(listed,
            "graphicFrame barChart [0, 0, 4000, 4000]\n"
            "sp Note [400, 400, 1400, 1400]\n"
            "pic 74 [2000, 2000, 2400, 2400]\n"
            "graphicFrame pieChart [2400, 200, 3733, 1800]\n");
  TXlsFile file;
  file.Open(UString(source.u16string()));
  fs::remove(source);
  const fs::path xls = SaveXls(file);
  // The package's chart sheet and the drawing group are as they were: a package save writes the
  // page back whole.
  EXPECT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(1)->Unknown.Get_Count(), 0);
  EXPECT_EQ(file.Get_Workbook().Get_Globals().DrawingGroup.Get_Count(), 0);

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  ASSERT_EQ(copy.GetSheetType(2), TSheetType::Chart);
  TWorkbook& book = copy.Get_Workbook();
  const TSheetObjectRecords& kept = book.Get_Sheets().Get_Item(1)->Unknown;
  // The sheet's chart is the bar chart; the page's own objects come before it.
  TChartInfo bar;
  ASSERT_TRUE(TChartReader::Read(TChartReader::RecordsOf(kept), bar));
  ASSERT_EQ(bar.Groups.size(), 1u);
  EXPECT_EQ(bar.Groups[0].Kind, TChartKind::Bar);
  const TPageObjects page = PageObjectsOf(TChartReader::RecordsOf(kept));
  EXPECT_TRUE(page.DrawingBeforeChart);
  // A drawing shape with its text, a picture and an embedded chart.
  EXPECT_EQ(page.Kinds, (std::vector<int32_t>{0x1E, 8, 5}));
  EXPECT_EQ(page.Texts, (std::vector<std::string>{"Note"}));
  // Placed in 4000ths of the page the sheet's chart covers; they move and size with the chart.
  EXPECT_EQ(page.Anchors, (std::vector<std::array<int32_t, 5>>{{0, 400, 400, 1400, 1400},
                                                               {0, 2000, 2000, 2400, 2400},
                                                               {0, 2400, 200, 3733, 1800}}));
  TChartInfo pie;
  ASSERT_TRUE(TChartReader::Read(page.EmbeddedChart, pie));
  ASSERT_EQ(pie.Groups.size(), 1u);
  EXPECT_EQ(pie.Groups[0].Kind, TChartKind::Pie);
  EXPECT_EQ(TDrawingGroup::PictureCount(book.Get_Globals().DrawingGroup, false), 1);

  // An independent reader finds the chart sheet's drawing booked in the drawing group with its
  // own drawing id, shape ids in its clusters and one use of the picture (xlrd opens the file).
  EXPECT_EQ(testing_paths::RunPython(python_, drawing_check::kScript, {xls.string()}),
            "drawings 1\n");

  // LibreOffice shows the chart sheet with the chart and, in its drawing order, the text box,
  // the picture and the pie chart at their sizes (in 4000ths of the chart).
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NOT-MADE'); sys.exit(0)
text = zipfile.ZipFile(converted).read('content.xml').decode()
table = text[text.find('table:name="Page"'):]
table = table[:table.find('</table:table>')]
shapes = []
for m in re.finditer(r'<draw:(frame|custom-shape) ([^>]*)>(.*?)</draw:\1>', table, re.S):
    a = dict(re.findall(r'([\w:-]+)="([^"]*)"', m.group(2)))
    inner = m.group(3)
    what = ('object' if '<draw:object' in inner else 'image' if '<draw:image' in inner
            else ''.join(re.findall(r'>([^<>]+)<', inner)))
    shapes.append((int(a['draw:z-index']), what,
                   float(a['svg:width'][:-2]), float(a['svg:height'][:-2])))
shapes.sort()
for z, what, w, h in shapes:
    print(what, round(4000 * w / shapes[0][2]), round(4000 * h / shapes[0][3]))
)PY"),
                               {xls.string()});
  if (shown != "NO-SOFFICE\n")
    EXPECT_EQ(shown, "object 4000 4000\nNote 1000 1000\nimage 400 400\nobject 1333 1600\n");

  // Saved from the XLS copy into a package again, the page shows the same objects where they
  // were, in the same order (places within a unit of the chart's 4000).
  const fs::path again = testing_paths::UniqueTempPath("quorvex_chartpage_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string relisted = testing_paths::RunPython(python, kListPage, {again.string()});
  fs::remove(again);
  EXPECT_EQ(relisted, listed);
}

namespace {

// Sheet "Data" and chart sheet "Page" whose bar chart fills a page of 9,000,000 x 6,000,000 EMU
// and holds two shapes drawn inside it: a text box "Memo" placed by its corners' fractions of the
// chart (a tenth in, to 0.35 across and down) and a red rectangle placed by its top left corner
// (half way across and down) and its size in EMU (1,800,000 x 1,200,000). A connector of the
// chart's drawing joins them; the page shows beside the chart an ellipse whose id (2) is the one
// the text box has in the chart's drawing, and a line leading from it. With a second argument
// "embedded" the same bar chart (and its shapes) is embedded in sheet "Data" instead, from E2,
// 5,400,000 x 2,700,000 EMU large, and there is no chart sheet; with "grouped" it is so
// embedded as the first member of a group, above a rectangle "Strip".
constexpr const char* kMakeUserShapes = R"PY(
import sys, zipfile, openpyxl
from openpyxl.chart import BarChart, Reference
mode = sys.argv[2] if len(sys.argv) > 2 else 'page'
embedded = mode != 'page'
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Month', 'Income'), ('Jan', 10), ('Feb', 12), ('Mar', 9)]:
    ws.append(row)
bar = BarChart()
bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
if embedded:
    ws.add_chart(bar, 'E2')
else:
    page = wb.create_chartsheet('Page')
    page.add_chart(bar)
wb.save(sys.argv[1] + '.tmp')
A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><xdr:wsDr '
    'xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" %s '
    'xmlns:r="%s" xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart">'
    '<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="9000000" cy="6000000"/>'
    '<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="1" name="Chart 1"/>'
    '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>'
    '<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData '
    'uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart r:id="rId1"/>'
    '</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor>'
    '<xdr:absoluteAnchor><xdr:pos x="6750000" y="4500000"/><xdr:ext cx="900000" cy="600000"/>'
    '<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="Aside"/><xdr:cNvSpPr/>'
    '</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="6750000" y="4500000"/><a:ext cx="900000" '
    'cy="600000"/></a:xfrm><a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom></xdr:spPr>'
    '<xdr:txBody><a:bodyPr/><a:p><a:r><a:t>Aside</a:t></a:r></a:p></xdr:txBody></xdr:sp>'
    '<xdr:clientData/></xdr:absoluteAnchor>'
    '<xdr:absoluteAnchor><xdr:pos x="6300000" y="3900000"/><xdr:ext cx="450000" cy="600000"/>'
    '<xdr:cxnSp macro=""><xdr:nvCxnSpPr><xdr:cNvPr id="3" name="Lead"/><xdr:cNvCxnSpPr>'
    '<a:stCxn id="2" idx="0"/></xdr:cNvCxnSpPr></xdr:nvCxnSpPr><xdr:spPr><a:prstGeom '
    'prst="straightConnector1"><a:avLst/></a:prstGeom></xdr:spPr></xdr:cxnSp>'
    '<xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>' % (A, R))
grouped = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><xdr:wsDr '
    'xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" %s '
    'xmlns:r="%s" xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart">'
    '<xdr:oneCellAnchor><xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1'
    '</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="5400000" cy="3600000"/>'
    '<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="5" name="Group"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>'
    '<xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="5400000" cy="3600000"/>'
    '<a:chOff x="0" y="0"/><a:chExt cx="5400000" cy="3600000"/></a:xfrm></xdr:grpSpPr>'
    '<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/>'
    '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>'
    '<a:ext cx="5400000" cy="2700000"/></xdr:xfrm><a:graphic><a:graphicData '
    'uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart r:id="rId1"/>'
    '</a:graphicData></a:graphic></xdr:graphicFrame>'
    '<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="6" name="Strip"/><xdr:cNvSpPr/>'
    '</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="2700000"/><a:ext cx="5400000" '
    'cy="900000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp>'
    '</xdr:grpSp><xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>' % (A, R))
def sp(id, name, prst, extra, text):
    body = ('<cdr:txBody><a:bodyPr/><a:p><a:r><a:t>%s</a:t></a:r></a:p></cdr:txBody>' % text
            if text else '')
    return ('<cdr:sp macro="" textlink=""><cdr:nvSpPr><cdr:cNvPr id="%d" name="%s"/>'
            '<cdr:cNvSpPr/></cdr:nvSpPr><cdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" '
            'cy="0"/></a:xfrm><a:prstGeom prst="%s"><a:avLst/></a:prstGeom>%s</cdr:spPr>%s'
            '</cdr:sp>' % (id, name, prst, extra, body))
shapes = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><c:userShapes '
    'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" %s '
    'xmlns:cdr="http://schemas.openxmlformats.org/drawingml/2006/chartDrawing">'
    '<cdr:relSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.1</cdr:y></cdr:from><cdr:to>'
    '<cdr:x>0.35</cdr:x><cdr:y>0.35</cdr:y></cdr:to>%s</cdr:relSizeAnchor>'
    '<cdr:absSizeAnchor><cdr:from><cdr:x>0.5</cdr:x><cdr:y>0.5</cdr:y></cdr:from>'
    '<cdr:ext cx="1800000" cy="1200000"/>%s</cdr:absSizeAnchor>'
    '<cdr:relSizeAnchor><cdr:from><cdr:x>0.35</cdr:x><cdr:y>0.35</cdr:y></cdr:from><cdr:to>'
    '<cdr:x>0.5</cdr:x><cdr:y>0.5</cdr:y></cdr:to><cdr:cxnSp macro=""><cdr:nvCxnSpPr>'
    '<cdr:cNvPr id="4" name="Tie"/><cdr:cNvCxnSpPr><a:stCxn id="2" idx="3"/>'
    '<a:endCxn id="3" idx="1"/></cdr:cNvCxnSpPr></cdr:nvCxnSpPr><cdr:spPr><a:prstGeom '
    'prst="straightConnector1"><a:avLst/></a:prstGeom></cdr:spPr></cdr:cxnSp>'
    '</cdr:relSizeAnchor></c:userShapes>' % (A, sp(2, 'Memo', 'rect', '', 'Memo'),
    sp(3, 'Block', 'rect', '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>', '')))
def rels(*items):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            ''.join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (i, R, t, p)
                    for i, t, p in items) + '</Relationships>')
src = zipfile.ZipFile(sys.argv[1] + '.tmp')
out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for item in src.infolist():
    data = src.read(item.filename)
    if item.filename == 'xl/drawings/drawing1.xml' and mode != 'embedded':
        data = (grouped if embedded else drawing).encode()
    elif item.filename == 'xl/drawings/_rels/drawing1.xml.rels' and mode != 'embedded':
        data = rels(('rId1', 'chart', '/xl/charts/chart1.xml')).encode()
    elif item.filename == 'xl/charts/chart1.xml':
        data = data.replace(b'</c:chartSpace>',
                            ('<c:userShapes xmlns:r="%s" r:id="rId1"/></c:chartSpace>' % R).encode())
    elif item.filename == '[Content_Types].xml':
        data = data.replace(b'</Types>', b'<Override PartName="/xl/drawings/drawing2.xml" '
            b'ContentType="application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml"/>'
            b'</Types>')
    out.writestr(item, data)
out.writestr('xl/charts/_rels/chart1.xml.rels',
             rels(('rId1', 'chartUserShapes', '/xl/drawings/drawing2.xml')))
out.writestr('xl/drawings/drawing2.xml', shapes)
out.close()
)PY";

}  // namespace

TEST_F(XlsFilePackageChartSheetObjects, ShapesDrawnInsideTheChartJoinItsDrawing) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_usershapes", ".xlsx");
  testing_paths::RunPython(python, kMakeUserShapes, {source.string()});
  fs::remove(source.string() + ".tmp");
  TXlsFile file;
  file.Open(UString(source.u16string()));
  fs::remove(source);
  const fs::path xls = SaveXls(file);

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  ASSERT_EQ(copy.GetSheetType(2), TSheetType::Chart);
  const TSheetObjectRecords& kept = copy.Get_Workbook().Get_Sheets().Get_Item(1)->Unknown;
  TChartInfo bar;
  ASSERT_TRUE(TChartReader::Read(TChartReader::RecordsOf(kept), bar));
  const TPageObjects page = PageObjectsOf(TChartReader::RecordsOf(kept));
  EXPECT_TRUE(page.DrawingBeforeChart);
  // The chart's own shapes lie on it under the page's: the text box, the rectangle and the
  // connector, then the page's ellipse and line; all are drawing shapes.
  EXPECT_EQ(page.Kinds, (std::vector<int32_t>{0x1E, 0x1E, 0x1E, 0x1E, 0x1E}));
  EXPECT_EQ(page.Texts, (std::vector<std::string>{"Memo", "Aside"}));
  // Corners at fractions of the chart, and a corner with a size in EMU over the chart's size,
  // both in 4000ths of the chart.
  EXPECT_EQ(page.Anchors, (std::vector<std::array<int32_t, 5>>{{0, 400, 400, 1400, 1400},
                                                               {0, 2000, 2000, 2800, 2800},
                                                               {0, 1400, 1400, 2000, 2000},
                                                               {0, 3000, 3000, 3400, 3400},
                                                               {0, 2800, 2600, 3000, 3000}}));
  // An independent reader finds the drawing's ids booked (xlrd opens the file).
  EXPECT_EQ(testing_paths::RunPython(python_, drawing_check::kScript, {xls.string()}),
            "drawings 1\n");
  // The chart's connector joins its text box and rectangle; the page's line leads from the
  // page's ellipse, not from the chart's text box that shares the ellipse's id.
  ASSERT_EQ(page.ShapeIds.size(), 6u);
  EXPECT_EQ(page.Rules, (std::vector<std::array<uint32_t, 3>>{
                            {page.ShapeIds[1], page.ShapeIds[2], page.ShapeIds[3]},
                            {page.ShapeIds[4], 0, page.ShapeIds[5]}}));

  // LibreOffice shows the text box and the rectangle on the chart sheet at their sizes.
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NOT-MADE'); sys.exit(0)
text = zipfile.ZipFile(converted).read('content.xml').decode()
table = text[text.find('table:name="Page"'):]
table = table[:table.find('</table:table>')]
shapes = []
for m in re.finditer(r'<draw:(frame|custom-shape) ([^>]*)>(.*?)</draw:\1>', table, re.S):
    a = dict(re.findall(r'([\w:-]+)="([^"]*)"', m.group(2)))
    inner = m.group(3)
    what = 'object' if '<draw:object' in inner else ''.join(re.findall(r'>([^<>]+)<', inner))
    shapes.append((int(a['draw:z-index']), what or '-',
                   float(a['svg:width'][:-2]), float(a['svg:height'][:-2])))
shapes.sort()
for z, what, w, h in shapes:
    print(what, round(4000 * w / shapes[0][2]), round(4000 * h / shapes[0][3]))
)PY"),
                               {xls.string()});
  if (shown != "NO-SOFFICE\n")
    EXPECT_EQ(shown, "object 4000 4000\nMemo 1000 1000\n- 800 800\nAside 400 400\n");

  // Saved into a package again, the shapes stand on the chart sheet's page where they were.
  const fs::path again = testing_paths::UniqueTempPath("quorvex_usershapes_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string relisted = testing_paths::RunPython(python, kListPage, {again.string()});
  fs::remove(again);
  EXPECT_EQ(relisted,
            "graphicFrame barChart [0, 0, 4000, 4000]\n"
            "sp Memo [400, 400, 1400, 1400]\n"
            "sp  [2000, 2000, 2800, 2800]\n"
            "cxnSp [1400, 1400, 2000, 2000]\n"
            "sp Aside [3000, 3000, 3400, 3400]\n"
            "cxnSp [2800, 2600, 3000, 3000]\n");
}

namespace {

constexpr const char* kDrawingNamespaces =
    R"(xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")";

/// A graphic frame showing the chart its drawing relates as `rId1`.
std::string PageChartFrame() {
  return R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart"/>)"
         R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>)"
         R"(<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData )"
         R"(uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart r:id="rId1"/>)"
         R"(</a:graphicData></a:graphic></xdr:graphicFrame>)";
}

/// A rectangle with text `text`.
std::string PageTextBox(int id, const std::string& text) {
  return R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id=")" + std::to_string(id) +
         R"(" name=")" + text +
         R"("/><xdr:cNvSpPr txBox="1"/></xdr:nvSpPr><xdr:spPr>)"
         R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr/>)"
         R"(<a:p><a:r><a:t>)" +
         text + R"(</a:t></a:r></a:p></xdr:txBody></xdr:sp>)";
}

std::string AbsoluteAnchor(int64_t x, int64_t y, int64_t cx, int64_t cy, const std::string& body) {
  return "<xdr:absoluteAnchor><xdr:pos x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\"/><xdr:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>" +
         body + "<xdr:clientData/></xdr:absoluteAnchor>";
}

std::string Marker(const char* name, int col, int64_t colOff, int row, int64_t rowOff) {
  return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(col) +
         "</xdr:col><xdr:colOff>" + std::to_string(colOff) + "</xdr:colOff><xdr:row>" +
         std::to_string(row) + "</xdr:row><xdr:rowOff>" + std::to_string(rowOff) +
         "</xdr:rowOff></xdr:" + name + ">";
}

std::string OneCellAnchor(int col, int64_t colOff, int row, int64_t rowOff, int64_t cx, int64_t cy,
                          const std::string& body) {
  return "<xdr:oneCellAnchor>" + Marker("from", col, colOff, row, rowOff) + "<xdr:ext cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>" + body +
         "<xdr:clientData/></xdr:oneCellAnchor>";
}

/// A bar chart of Data!A1:A3.
const std::string kPageBarChart =
    xlsxtest::kDecl +
    R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
    R"(<c:chart><c:plotArea><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>)"
    R"(<c:ser><c:idx val="0"/><c:order val="0"/><c:val><c:numRef><c:f>Data!$A$1:$A$3</c:f>)"
    R"(</c:numRef></c:val></c:ser><c:axId val="1"/><c:axId val="2"/></c:barChart>)"
    R"(<c:catAx><c:axId val="1"/><c:scaling/><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>)"
    R"(<c:valAx><c:axId val="2"/><c:scaling/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx>)"
    R"(</c:plotArea></c:chart></c:chartSpace>)";

/// Sheets "Data" (A1:A3 hold 3, 5, 4), chart sheet "Page" and "Tail" (B2 holds 42). The chart
/// sheet is landscape A4 with margins of its own, zoomed to 150 %, with a blue tab, a code name
/// and protected content; its drawing holds `anchors` and relates `chartRel` (a relationship
/// whose id is rId1) and the parts `extra` (names under xl/).
std::vector<uint8_t> ChartSheetPackage(const std::string& anchors, const std::string& chartRel,
                                       const std::vector<xlsxtest::TEntry>& extra) {
  using namespace xlsxtest;
  std::vector<TEntry> parts = {
      {"worksheets/sheet1.xml",
       Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>3</v></c></row><row r="2"><c r="A2">)"
                 R"(<v>5</v></c></row><row r="3"><c r="A3"><v>4</v></c></row></sheetData>)")},
      {"worksheets/sheet2.xml",
       Worksheet(R"(<sheetData><row r="2"><c r="B2"><v>42</v></c></row></sheetData>)")},
      {"chartsheets/sheet1.xml",
       kDecl + R"(<chartsheet xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
           R"("><sheetPr codeName="PageCode"><tabColor rgb="FF3366CC"/></sheetPr>)"
           R"(<sheetViews><sheetView zoomScale="150" workbookViewId="0"/></sheetViews>)"
           R"(<sheetProtection content="1" objects="1"/>)"
           R"(<pageMargins left="1.25" right="0.5" top="1" bottom="0.75" header="0.4" )"
           R"(footer="0.2"/><pageSetup paperSize="9" orientation="landscape"/>)"
           R"(<drawing r:id="rId1"/></chartsheet>)"},
      {"chartsheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
      {"drawings/drawing1.xml",
       kDecl + "<xdr:wsDr " + kDrawingNamespaces + ">" + anchors + "</xdr:wsDr>"},
      {"drawings/_rels/drawing1.xml.rels", Rels(chartRel)}};
  parts.insert(parts.end(), extra.begin(), extra.end());
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
                 R"(<sheet name="Page" sheetId="2" r:id="rId2"/>)"
                 R"(<sheet name="Tail" sheetId="3" r:id="rId3"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("chartsheet"), "chartsheets/sheet1.xml") +
                     Rel("rId3", RelType("worksheet"), "worksheets/sheet2.xml"),
                 parts);
}

/// The value of the first record `id` among the chart sheet's own records (not those of a
/// chart embedded in its drawing); null when it has none.
const TxBaseRecord* PageRecord(const TSheetObjectRecords& records, int32_t id) {
  int32_t depth = 0;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord* r = records.Get_Item(i);
    if (r->Id == BiffId::kBof) ++depth;
    if (depth == 0 && r->Id == id) return r;
    if (r->Id == BiffId::kEof && depth > 0) --depth;
  }
  return nullptr;
}

}  // namespace

// A package's chart sheet whose chart does not read (its part is missing, it is a chart kind the
// records have no form for, its XML is damaged, it names no chart kind at all) still goes into
// an XLS save: as a chart sheet of its name and place, with its page setup, tab colour,
// protection and the text box on its page, over a chart without series. The save used to be
// refused whole. Our engine, xlrd and LibreOffice open the copy, and it goes back into a package.
TEST_F(XlsFilePackageChartSheetObjects, ChartSheetsWhoseChartDoesNotReadKeepWhatDoes) {
  using namespace xlsxtest;
  const std::string chartRel = RelType("chart");
  const std::string anchors =
      AbsoluteAnchor(0, 0, 9000000, 6000000, PageChartFrame()) +
      AbsoluteAnchor(900000, 600000, 2250000, 1500000, PageTextBox(3, "Note"));
  const struct {
    const char* Name;
    std::string ChartRel;
    std::vector<TEntry> Extra;
  } cases[] = {
      {"missing", Rel("rId1", chartRel, "../charts/chart1.xml"), {}},
      {"chartex",
       Rel("rId1", "http://schemas.microsoft.com/office/2014/relationships/chartEx",
           "../charts/chartEx1.xml"),
       {{"charts/chartEx1.xml",
         kDecl + R"(<cx:chartSpace xmlns:cx="http://schemas.microsoft.com/office/drawing/)"
                 R"(2014/chartex"><cx:chart><cx:plotArea><cx:plotAreaRegion><cx:series )"
                 R"(layoutId="waterfall"/></cx:plotAreaRegion></cx:plotArea></cx:chart>)"
                 R"(</cx:chartSpace>)"}}},
      {"broken",
       Rel("rId1", chartRel, "../charts/chart1.xml"),
       {{"charts/chart1.xml",
         kDecl + R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/)"
                 R"(2006/chart"><c:chart><c:plotArea><c:barChart><c:barDir val="col"/>)"}}},
      {"nokind",
       Rel("rId1", chartRel, "../charts/chart1.xml"),
       {{"charts/chart1.xml",
         kDecl + R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/)"
                 R"(2006/chart"><c:chart><c:plotArea><c:layout/></c:plotArea></c:chart>)"
                 R"(</c:chartSpace>)"}}},
  };
  std::vector<fs::path> saved;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile file;
    rtl::TMemoryStream in(ChartSheetPackage(anchors, c.ChartRel, c.Extra));
    file.Open(in);
    ASSERT_EQ(file.Get_SheetCount(), 3);
    const fs::path xls =
        testing_paths::UniqueTempPath(std::string("quorvex_badchart_") + c.Name, ".xls");
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
    saved.push_back(xls);

    TXlsFile copy;
    copy.Open(UString(xls.u16string()));
    ASSERT_EQ(copy.Get_SheetCount(), 3);
    EXPECT_EQ(copy.GetSheetName(2), u"Page");
    EXPECT_EQ(copy.GetSheetType(2), TSheetType::Chart);
    int32_t xf = 0;
    EXPECT_EQ(copy.GetCellValue(3, 2, 2, xf).NumberValue, 42);
    const TSheetObjectRecords& kept = copy.Get_Workbook().Get_Sheets().Get_Item(1)->Unknown;
    TChartInfo chart;
    ASSERT_TRUE(TChartReader::Read(TChartReader::RecordsOf(kept), chart));
    EXPECT_EQ(chart.Groups.size(), 1u);
    EXPECT_TRUE(chart.Series.empty());
    // The page: landscape A4, its left margin, zoom, tab colour, code name and protection.
    const TxBaseRecord* setup = PageRecord(kept, BiffId::kSetup);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->GetWord(0), 9);
    EXPECT_EQ(setup->GetWord(10) & 0x0042, 0);  // landscape, and the orientation is given
    const TxBaseRecord* left = PageRecord(kept, BiffId::kLeftMargin);
    ASSERT_NE(left, nullptr);
    EXPECT_DOUBLE_EQ(BitConverter::ToDouble(TByteSpan(left->Data), 0), 1.25);
    const TxBaseRecord* zoom = PageRecord(kept, BiffId::kScl);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->GetWord(0), 150);
    EXPECT_NE(PageRecord(kept, BiffId::kProtect), nullptr);
    EXPECT_NE(PageRecord(kept, BiffId::kSheetExt), nullptr);
    // The text box on the page is in the chart sheet's drawing, where the page puts it.
    const TPageObjects page = PageObjectsOf(TChartReader::RecordsOf(kept));
    EXPECT_EQ(page.Texts, (std::vector<std::string>{"Note"}));
    EXPECT_EQ(page.Anchors, (std::vector<std::array<int32_t, 5>>{{0, 400, 400, 1400, 1400}}));
    // xlrd (and the independent check of the drawing records) open it.
    EXPECT_EQ(testing_paths::RunPython(python_, drawing_check::kScript, {xls.string()}),
              "drawings 1\n");

    // Into a package again: a chart sheet of the same name with its page.
    rtl::TMemoryStream package;
    copy.Save(package, TFileFormats::Xlsx);
    TXlsFile again;
    rtl::TMemoryStream back(package.Bytes());
    again.Open(back);
    ASSERT_EQ(again.Get_SheetCount(), 3);
    EXPECT_EQ(again.GetSheetName(2), u"Page");
    const std::string part = package_parts::PartText(package.Bytes(), u"xl/chartsheets/sheet1.xml");
    for (const char* said : {R"(codeName="PageCode")", R"(rgb="FF3366CC")", R"(zoomScale="150")",
                             R"(content="1")", R"(left="1.25")", R"(orientation="landscape")"})
      EXPECT_NE(part.find(said), std::string::npos) << said << " in " << part;
  }

  // LibreOffice opens each copy with the chart sheet holding a chart.
  std::vector<std::vector<std::string>> runs;
  for (const fs::path& p : saved) runs.push_back({p.string()});
  const std::vector<std::string> shown = testing_paths::RunLibreOfficeEach(python_, "ods", R"PY(
if not os.path.exists(converted):
    print('NOT-MADE'); sys.exit(0)
text = zipfile.ZipFile(converted).read('content.xml').decode()
names = re.findall(r'<table:table table:name="([^"]*)"', text)
page = text[text.find('table:name="Page"'):]
page = page[:page.find('</table:table>')]
print(names, page.count('<draw:object'), 'Note' in page)
)PY",
                                                                           runs);
  for (const fs::path& p : saved) fs::remove(p);
  ASSERT_EQ(shown.size(), saved.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    if (shown[i] == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    EXPECT_EQ(shown[i], "['Data', 'Page', 'Tail'] 1 True\n");
  }
}

// Other writers anchor a chart sheet's chart and the objects on its page to cells; the page has
// none, so they count columns and rows at the default width and height. The chart covers ten
// columns and twenty rows; a text box the cells B3:C6 (a tenth in, a tenth down, to 3/10 across
// and down), another one half a column in from F11 for two columns and four rows, and a
// rectangle placed absolutely two columns in and four rows down. They go into the XLS copy at
// those places, and from it into a package as absolute anchors at the same places.
TEST_F(XlsFilePackageChartSheetObjects, CellAnchoredPageObjectsArePlacedAtTheDefaultCellSizes) {
  using namespace xlsxtest;
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  // The default cell of a chart sheet: the standard column width (64 pixels) and row height
  // (12.75 points).
  constexpr int64_t kColumn = 609451, kRow = 161925;
  const std::string anchors =
      package_drawing::TwoCellAnchor(0, 0, 10, 20, PageChartFrame()) +
      package_drawing::TwoCellAnchor(1, 2, 3, 6, PageTextBox(3, "Cells")) +
      OneCellAnchor(5, kColumn / 2, 10, 0, 2 * kColumn, 4 * kRow, PageTextBox(4, "Corner")) +
      AbsoluteAnchor(2 * kColumn, 4 * kRow, kColumn, kRow, PageTextBox(5, "Placed"));
  TXlsFile file;
  rtl::TMemoryStream in(ChartSheetPackage(anchors,
                                          Rel("rId1", RelType("chart"), "../charts/chart1.xml"),
                                          {{"charts/chart1.xml", kPageBarChart}}));
  file.Open(in);
  const fs::path xls = SaveXls(file);

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  ASSERT_EQ(copy.GetSheetType(2), TSheetType::Chart);
  const TSheetObjectRecords& kept = copy.Get_Workbook().Get_Sheets().Get_Item(1)->Unknown;
  TChartInfo bar;
  ASSERT_TRUE(TChartReader::Read(TChartReader::RecordsOf(kept), bar));
  EXPECT_EQ(bar.Series.size(), 1u);
  const TPageObjects page = PageObjectsOf(TChartReader::RecordsOf(kept));
  EXPECT_EQ(page.Texts, (std::vector<std::string>{"Cells", "Corner", "Placed"}));
  EXPECT_EQ(page.Anchors, (std::vector<std::array<int32_t, 5>>{{0, 400, 400, 1200, 1200},
                                                               {0, 2200, 2000, 3000, 2800},
                                                               {0, 800, 800, 1200, 1000}}));
  EXPECT_EQ(testing_paths::RunPython(python_, drawing_check::kScript, {xls.string()}),
            "drawings 1\n");

  const fs::path again = testing_paths::UniqueTempPath("quorvex_cellpage_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string relisted = testing_paths::RunPython(python, kListPage, {again.string()});
  fs::remove(again);
  EXPECT_EQ(relisted,
            "graphicFrame barChart [0, 0, 4000, 4000]\n"
            "sp Cells [400, 400, 1200, 1200]\n"
            "sp Corner [2200, 2000, 3000, 2800]\n"
            "sp Placed [800, 800, 1200, 1000]\n");
}

namespace {

// Prints each shape drawn inside the charts of the package its argument names (their user
// shapes parts), in order: its anchor, what it is with its text (a connector: the names of the
// shapes it joins), its corners in 4000ths of the chart and the last word of its namespace.
const std::string kListChartShapes = std::string(kOpenPackage) + R"PY(
for chart in sorted(n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)):
    link = ET.fromstring(z.read(chart)).find('{*}userShapes')
    if link is None:
        continue
    shapes = ET.fromstring(z.read(rels(chart)[link.get(R + 'id')]))
    names = {e.get('id'): e.get('name') for e in shapes.iter() if e.tag.endswith('}cNvPr')}
    for anchor in shapes:
        corners = []
        for corner in ('from', 'to'):
            e = anchor.find('{*}' + corner)
            if e is not None:
                corners += [round(4000 * float(e.find('{*}' + k).text)) for k in 'xy']
        shown = [e for e in anchor if e.tag.split('}')[1] not in ('from', 'to', 'ext')][0]
        text = ''.join(t.text or '' for t in shown.iter() if t.tag.endswith('}t'))
        ends = [names.get(e.get('id'), '?') for e in shown.iter()
                if e.tag.split('}')[1] in ('stCxn', 'endCxn')]
        print(anchor.tag.split('}')[1], shown.tag.split('}')[1], text + '>'.join(ends), corners,
              shown.tag.split('}')[0].split('/')[-1])
)PY";

/// The objects of the own drawing of the chart embedded in the first sheet of `file` (its only
/// object, or the first member of its only object, a group); none when it holds no chart.
TPageObjects EmbeddedChartObjects(TXlsFile& file) {
  const TDrawing& drawing = file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing;
  const std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(drawing);
  if (shapes.size() != 1) return {};
  const TDrawingShapeInfo& shown =
      shapes[0].IsGroup && !shapes[0].Children.empty() ? shapes[0].Children[0] : shapes[0];
  const std::vector<const TxBaseRecord*> chart =
      TChartReader::EmbeddedChart(drawing, shown.ObjectId);
  TChartInfo bar;
  if (chart.size() < 2 || !TChartReader::Read(chart, bar) || bar.Groups.size() != 1 ||
      bar.Groups[0].Kind != TChartKind::Bar)
    return {};
  return PageObjectsOf({chart.begin() + 1, chart.end() - 1});
}

void XlsFilePackageChartSheetObjects::CheckEmbeddedChartShapes(const std::string& python,
                                                               const std::string& mode) {
  const fs::path source = testing_paths::UniqueTempPath("quorvex_" + mode + "_usershapes", ".xlsx");
  testing_paths::RunPython(python, kMakeUserShapes, {source.string(), mode});
  fs::remove(source.string() + ".tmp");
  TXlsFile file;
  file.Open(UString(source.u16string()));
  fs::remove(source);
  const fs::path xls = SaveXls(file);
  // The package's sheet and the drawing group are as they were.
  EXPECT_TRUE(file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing.IsEmpty());
  EXPECT_EQ(file.Get_Workbook().Get_Globals().DrawingGroup.Get_Count(), 0);

  // Inside the bar chart's substream, before the chart's own records: the text box, the
  // rectangle and the connector joining them, placed in 4000ths of the chart (the rectangle's
  // size in EMU over the chart's 5,400,000 x 2,700,000).
  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  const TPageObjects inChart = EmbeddedChartObjects(copy);
  EXPECT_TRUE(inChart.DrawingBeforeChart);
  EXPECT_EQ(inChart.Kinds, (std::vector<int32_t>{0x1E, 0x1E, 0x1E}));
  EXPECT_EQ(inChart.Texts, (std::vector<std::string>{"Memo"}));
  EXPECT_EQ(inChart.Anchors, (std::vector<std::array<int32_t, 5>>{{0, 400, 400, 1400, 1400},
                                                                  {0, 2000, 2000, 3333, 3778},
                                                                  {0, 1400, 1400, 2000, 2000}}));
  ASSERT_EQ(inChart.ShapeIds.size(), 4u);
  EXPECT_EQ(inChart.Rules, (std::vector<std::array<uint32_t, 3>>{
                               {inChart.ShapeIds[1], inChart.ShapeIds[2], inChart.ShapeIds[3]}}));
  // An independent reader finds the sheet's drawing and the chart's own booked apart (xlrd
  // opens the file).
  EXPECT_EQ(testing_paths::RunPython(python_, drawing_check::kScript, {xls.string()}),
            "drawings 2\n");

  // Saved from the XLS copy into a package, the chart relates the same shapes, each placed by
  // the fractions of the chart its corners lie at (a connector of a drawing read from XLS is
  // written without the shapes it joins, as on sheets).
  const std::string expected =
      "relSizeAnchor sp Memo [400, 400, 1400, 1400] chartDrawing\n"
      "relSizeAnchor sp  [2000, 2000, 3333, 3778] chartDrawing\n"
      "relSizeAnchor cxnSp  [1400, 1400, 2000, 2000] chartDrawing\n";
  const fs::path again =
      testing_paths::UniqueTempPath("quorvex_" + mode + "_usershapes_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  EXPECT_EQ(testing_paths::RunPython(python, kListChartShapes, {again.string()}), expected);
  // That package saved as XLS again puts them into the chart's substream where they were.
  TXlsFile back;
  back.Open(UString(again.u16string()));
  fs::remove(again);
  TXlsFile backCopy;
  backCopy.Open(UString(SaveXls(back).u16string()));
  const TPageObjects backInChart = EmbeddedChartObjects(backCopy);
  EXPECT_EQ(backInChart.Kinds, inChart.Kinds);
  EXPECT_EQ(backInChart.Texts, inChart.Texts);
  EXPECT_EQ(backInChart.Anchors, inChart.Anchors);

  // LibreOffice reads the shapes inside the chart: saved by it as a package, the chart relates
  // the text box and the rectangle where they were (it routes the connector anew).
  const fs::path converted =
      testing_paths::UniqueTempPath("quorvex_" + mode + "_usershapes_lo", ".xlsx");
  if (testing_paths::LibreOfficeConvertTo(python, xls, "xlsx", converted) == "made\n") {
    const std::string listed =
        testing_paths::RunPython(python, kListChartShapes, {converted.string()});
    fs::remove(converted);
    EXPECT_EQ(listed.substr(0, listed.find("cxnSp")), expected.substr(0, expected.find("cxnSp")));
  }
}

}  // namespace

TEST_F(XlsFilePackageChartSheetObjects, ShapesDrawnInsideAnEmbeddedChartJoinItsSubstream) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  // A chart of its own anchor, and one inside a group.
  for (const char* mode : {"embedded", "grouped"}) {
    SCOPED_TRACE(mode);
    CheckEmbeddedChartShapes(python, mode);
  }
}
