// A package sheet's own autofilter is kept as read. Deleting the header cell of a column its
// criteria stand for takes that criterion (with its colour format and its column's sort key)
// away; while the sheet is filtered, the criteria left hide again exactly the data rows that
// fail one of them, and with none left the rows are shown and the sheet is no longer filtered.
// Criteria by cell or font colour left compare the colour each cell shows (its format's, or the
// one a conditional format over it gives) with their format's; criteria by icon compare the
// icon a conditional format's icon set shows. The package saved reads back alike here and in
// openpyxl, and the XLS save carries the rows' hidden flags, as python3-xlrd reads them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "rtl/Clock.h"
#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"

namespace {

namespace fs = std::filesystem;

// Data!A1:C7 under an autofilter: Kind shows "go", Amount is above 10 (and Amount is sorted);
// rows 2, 3, 5 and 6 fail one of them and are hidden. With `colour` the Note column also filters
// by a cell colour, red (the workbook's only differential format), and its cells of rows 3, 4 and
// 7 are filled red (those of 2 and 5 another colour); `colour-cf` adds a conditional format over
// C5:C9 filling its "x" cells blue; with `font` it filters by a red font, the fonts of rows 2 and
// 4 red; `colour-period` puts the dates 3 June 2026 in C4 and 2 June in C7 and adds a rule filling
// today's dates blue over C2:C7; `colour-x14` adds, in the sheet's extension list, a rule over
// C2:C7 holding its own format that fills its "y" cells blue (its font green, a border red). With
// `icon` Amount filters by the third of three arrows (an icon set of numbers 0, 10, 30 over B2:B7),
// with `icon-percent` by the first of three reversed arrows (percents 0, 33, 67).
const char* const kMakeFilteredBook = R"PY(
import datetime
import sys
import zipfile
import openpyxl
from openpyxl.formatting.rule import CellIsRule, IconSetRule, Rule
from openpyxl.styles import Font, PatternFill
from openpyxl.styles.differential import DifferentialStyle
from openpyxl.worksheet.filters import (ColorFilter, CustomFilter, CustomFilters, FilterColumn,
                                        Filters, IconFilter)
book = openpyxl.Workbook()
ws = book.active
ws.title = 'Data'
rows = [('Kind', 'Amount', 'Note'), ('go', 5, 'x'), ('stop', 50, 'y'), ('go', 20, 'x'),
        ('go', 1, 'y'), ('stop', 30, 'x'), ('go', 40, 'x')]
for row in rows:
    ws.append(row)
ws.auto_filter.ref = 'A1:C7'
ws.auto_filter.filterColumn.append(FilterColumn(colId=0, filters=Filters(filter=['go'])))
ws.auto_filter.filterColumn.append(FilterColumn(
    colId=1, customFilters=CustomFilters(customFilter=[CustomFilter(operator='greaterThan',
                                                                    val='10')])))
if sys.argv[2] in ('colour', 'colour-cf', 'colour-period', 'colour-x14'):
    book._differential_styles.append(
        DifferentialStyle(fill=PatternFill(bgColor='FFFF0000', fill_type='solid')))
    ws.auto_filter.filterColumn.append(
        FilterColumn(colId=2, colorFilter=ColorFilter(dxfId=0, cellColor=True)))
    for r, colour in ((3, 'FFFF0000'), (4, 'FFFF0000'), (7, 'FFFF0000'), (2, 'FF00FF00'),
                      (5, 'FFFF0001')):
        ws.cell(r, 3).fill = PatternFill(fill_type='solid', fgColor=colour)
if sys.argv[2] == 'colour-cf':
    ws.conditional_formatting.add('C5:C9', CellIsRule(operator='equal', formula=['"x"'],
                                                      fill=PatternFill(bgColor='FF0000FF')))
if sys.argv[2] == 'colour-period':
    ws.cell(4, 3).value = datetime.date(2026, 6, 3)
    ws.cell(7, 3).value = datetime.date(2026, 6, 2)
    ws.conditional_formatting.add('C2:C7', Rule(
        type='timePeriod', timePeriod='today', formula=['FLOOR(C2,1)=TODAY()'],
        dxf=DifferentialStyle(fill=PatternFill(bgColor='FF0000FF'))))
if sys.argv[2] == 'font':
    book._differential_styles.append(DifferentialStyle(font=Font(color='FFFF0000')))
    ws.auto_filter.filterColumn.append(
        FilterColumn(colId=2, colorFilter=ColorFilter(dxfId=0, cellColor=False)))
    for r in (2, 4):
        ws.cell(r, 3).font = Font(color='FFFF0000')
if sys.argv[2] == 'icon':
    ws.auto_filter.filterColumn[1] = FilterColumn(
        colId=1, iconFilter=IconFilter(iconSet='3Arrows', iconId=2))
    ws.conditional_formatting.add('B2:B7', IconSetRule('3Arrows', 'num', [0, 10, 30]))
if sys.argv[2] == 'icon-percent':
    ws.auto_filter.filterColumn[1] = FilterColumn(
        colId=1, iconFilter=IconFilter(iconSet='3Arrows', iconId=0))
    ws.conditional_formatting.add('B2:B7', IconSetRule('3Arrows', 'percent', [0, 33, 67],
                                                       reverse=True))
ws.auto_filter.add_sort_condition('B2:B7')
ws.sheet_properties.filterMode = True
for r in (2, 3, 5, 6):
    ws.row_dimensions[r].hidden = True
book.save(sys.argv[1])
if sys.argv[2] == 'colour-x14':
    ext = ('<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" '
           'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
           '<x14:conditionalFormattings><x14:conditionalFormatting '
           'xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
           '<x14:cfRule type="cellIs" priority="1" operator="equal" '
           'id="{6A0E1F39-0000-4000-8000-000000000001}"><xm:f>"y"</xm:f><x14:dxf>'
           '<font><color rgb="FF00FF00"/></font>'
           '<fill><patternFill><bgColor rgb="FF0000FF"/></patternFill></fill>'
           '<border><left style="thin"><color rgb="FFFF0000"/></left></border>'
           '</x14:dxf></x14:cfRule><xm:sqref>C2:C7</xm:sqref></x14:conditionalFormatting>'
           '</x14:conditionalFormattings></ext></extLst>')
    with zipfile.ZipFile(sys.argv[1]) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    sheet = 'xl/worksheets/sheet1.xml'
    parts[sheet] = parts[sheet].replace(b'</worksheet>', ext.encode() + b'</worksheet>')
    with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
)PY";

// The filter as openpyxl reads it: its cells, its criteria's columns, the sort keys, whether the
// sheet is filtered, and the hidden rows of 2..7.
const char* const kReadFilter = R"PY(
import datetime
import sys
import zipfile
import openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Data']
f = ws.auto_filter
sort = ' '.join(c.ref for c in f.sortState.sortCondition) if f.sortState else ''
colours = ' '.join(str(c.colorFilter.dxfId) for c in f.filterColumn if c.colorFilter)
hidden = ''.join(' %d' % r for r in range(2, 8) if ws.row_dimensions[r].hidden)
print('filter %s | columns %s | colours %s | sort %s | filtered %s | hidden%s' % (
    f.ref, ' '.join(str(c.colId) for c in f.filterColumn), colours, sort,
    int(bool(ws.sheet_properties.filterMode)), hidden))
)PY";

// The hidden rows of 2..7 of the first sheet of an XLS file, as python3-xlrd reads them.
const char* const kReadXlsHidden = R"PY(
import sys
import xlrd
sheet = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)
print('hidden' + ''.join(' %d' % (r + 1) for r in range(1, 7)
                         if r in sheet.rowinfo_map and sheet.rowinfo_map[r].hidden))
)PY";

std::string HiddenRows(TXlsFile& file) {
  std::string text = "hidden";
  for (int32_t row = 2; row <= 7; ++row)
    if (file.GetRowHidden(1, row)) text += " " + std::to_string(row);
  return text;
}

TXlsCellRange Cells(int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
  return TXlsCellRange::Create(r1, c1, r2, c2);
}

TEST(XlsFileKeptFilterCriteria, CriteriaLosingTheirHeaderGoAndTheRestHideTheirRowsAgain) {
  // Rules by periods of dates count from today: 3 June 2026 (day 46176), at noon.
  const rtl::ScopedClock today(46176.5);
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  const std::string asRead =
      "filter A1:C7 | columns 0 1 | colours  | sort B2:B7 | filtered 1 | hidden 2 3 5 6";
  const std::string colourAsRead =
      "filter A1:C7 | columns 0 1 2 | colours 0 | sort B2:B7 | filtered 1 | hidden 2 3 5 6";
  const struct {
    const char* what;
    const char* fixture;  // as kMakeFilteredBook takes it
    TXlsCellRange range;
    int32_t mode;       // 3 deletes columns, 4 shifts cells up
    std::string after;  // empty: refused, nothing changed
  } cases[] = {
      // Amount's criterion, renumbered, hides the rows of 5 and 1.
      {"the Kind column deleted", "plain", Cells(0, 0, 65535, 0), 3,
       "filter A1:B7 | columns 0 | colours  | sort A2:A7 | filtered 1 | hidden 2 5"},
      // Kind's criterion hides the two "stop" rows; the sort by Amount goes with its criterion.
      {"the Amount column deleted", "plain", Cells(0, 1, 65535, 1), 3,
       "filter A1:B7 | columns 0 | colours  | sort  | filtered 1 | hidden 3 6"},
      {"Kind's header cell deleted, cells shifted up", "plain", Cells(0, 0, 0, 0), 4,
       "filter A1:C7 | columns 1 | colours  | sort B2:B7 | filtered 1 | hidden 2 5"},
      // With no criterion left the filter hides nothing.
      {"both header cells deleted, cells shifted up", "plain", Cells(0, 0, 0, 1), 4,
       "filter A1:C7 | columns  | colours  | sort  | filtered 0 | hidden"},
      {"a column without criteria deleted", "plain", Cells(0, 2, 65535, 2), 3,
       "filter A1:B7 | columns 0 1 | colours  | sort B2:B7 | filtered 1 | hidden 2 3 5 6"},
      // The colour criterion goes with its format; the two left are worked out from values.
      {"the colour criterion's column deleted", "colour", Cells(0, 2, 65535, 2), 3,
       "filter A1:B7 | columns 0 1 | colours  | sort B2:B7 | filtered 1 | hidden 2 3 5 6"},
      // Amount above 10 and a red fill: rows 3, 4 and 7 shown.
      {"the Kind column deleted beside a colour criterion", "colour", Cells(0, 0, 65535, 0), 3,
       "filter A1:B7 | columns 0 1 | colours 0 | sort A2:A7 | filtered 1 | hidden 2 5 6"},
      // Amount above 10 and a red font: row 4 alone shown.
      {"Kind's header cell deleted beside a font colour criterion", "font", Cells(0, 0, 0, 0), 4,
       "filter A1:C7 | columns 1 2 | colours 0 | sort B2:B7 | filtered 1 | hidden 2 3 5 6 7"},
      // A conditional format paints row 7's red cell blue: Amount above 10 and red, rows 3, 4.
      {"the Kind column deleted beside a colour criterion over a conditional format", "colour-cf",
       Cells(0, 0, 65535, 0), 3,
       "filter A1:B7 | columns 0 1 | colours 0 | sort A2:A7 | filtered 1 | hidden 2 5 6 7"},
      // A rule by a period of dates paints today's date in row 4 blue (row 7's is yesterday's):
      // Amount above 10 and red, rows 3 and 7.
      {"the Kind column deleted beside a colour criterion over a rule by dates", "colour-period",
       Cells(0, 0, 65535, 0), 3,
       "filter A1:B7 | columns 0 1 | colours 0 | sort A2:A7 | filtered 1 | hidden 2 4 5 6"},
      // A rule of the extension list, with a format of its own, paints row 3's red "y" blue:
      // Amount above 10 and red, rows 4 and 7.
      {"Kind's header cell deleted beside a colour criterion over a rule holding its format",
       "colour-x14", Cells(0, 0, 0, 0), 4,
       "filter A1:C7 | columns 1 2 | colours 0 | sort B2:B7 | filtered 1 | hidden 2 3 5 6"},
      // Amount's third arrow: 50, 30 and 40 (rows 3, 6, 7).
      {"the Kind column deleted beside an icon criterion", "icon", Cells(0, 0, 65535, 0), 3,
       "filter A1:B7 | columns 0 | colours  | sort A2:A7 | filtered 1 | hidden 2 4 5"},
      {"Kind's header cell deleted beside an icon criterion", "icon", Cells(0, 0, 0, 0), 4,
       "filter A1:C7 | columns 1 | colours  | sort B2:B7 | filtered 1 | hidden 2 4 5"},
      // Reversed, the first arrow stands for the highest third of 1..50: 50 and 40.
      {"the Kind column deleted beside an icon criterion by percents", "icon-percent",
       Cells(0, 0, 65535, 0), 3,
       "filter A1:B7 | columns 0 | colours  | sort A2:A7 | filtered 1 | hidden 2 4 5 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path made = testing_paths::UniqueTempPath("kept_filter", ".xlsx");
    testing_paths::RunPython(python, kMakeFilteredBook, {made.string(), c.fixture});
    TXlsFile file;
    file.Open(rtl::FromPath(made));
    fs::remove(made);
    const std::string fixture = c.fixture;
    const std::string& unchanged =
        fixture.starts_with("colour") || fixture == "font" ? colourAsRead : asRead;
    int32_t error = -1;
    try {
      file.Get_Workbook().DeleteRange(0, c.range, c.mode, true);
    } catch (const EVivuZedXlsAdapterException& e) {
      error = e.ErrorCode();
    }
    EXPECT_EQ(error, c.after.empty() ? 26 : -1);
    const std::string expected = c.after.empty() ? unchanged : c.after;
    const std::string expectedHidden = expected.substr(expected.find("hidden"));
    EXPECT_EQ(HiddenRows(file), expectedHidden);

    // The package saved, read back by openpyxl and by us (and saved again: the same).
    const fs::path xlsx = testing_paths::UniqueTempPath("kept_filter_saved", ".xlsx");
    file.Save(rtl::FromPath(xlsx), TFileFormats::Xlsx);
    EXPECT_EQ(testing_paths::RunPython(python, kReadFilter, {xlsx.string()}), expected + "\n");
    TXlsFile again;
    again.Open(rtl::FromPath(xlsx));
    EXPECT_EQ(HiddenRows(again), expectedHidden);
    const fs::path resaved = testing_paths::UniqueTempPath("kept_filter_resaved", ".xlsx");
    again.Save(rtl::FromPath(resaved), TFileFormats::Xlsx);
    EXPECT_EQ(testing_paths::RunPython(python, kReadFilter, {resaved.string()}), expected + "\n");
    fs::remove(xlsx);
    fs::remove(resaved);

    // The XLS save keeps the rows' hidden flags.
    const fs::path xls = testing_paths::UniqueTempPath("kept_filter_saved", ".xls");
    file.Save(rtl::FromPath(xls), TFileFormats::Xls);
    TXlsFile fromXls;
    fromXls.Open(rtl::FromPath(xls));
    EXPECT_EQ(HiddenRows(fromXls), expectedHidden);
    if (!xlrd.empty())
      EXPECT_EQ(testing_paths::RunPython(xlrd, kReadXlsHidden, {xls.string()}),
                expectedHidden + "\n");
    fs::remove(xls);
  }
}

}  // namespace
