// Structural edits over a sheet with a comment, a picture, a chart, a table, a sort state and a
// custom view: after each edit the objects stand where the edit puts them, and a workbook saved as
// XLS and as XLSX reads back with them there, in our reader and in the independent ones where
// they can see them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/api/SortDataRecords.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/xlsx/ChartRecords.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsSortData.h"
#include "workbook/xls/XlsOldObjects.h"

// Named apart: the unity batches join this file with others that have helpers of these names.
namespace object_edits {

using TCells = std::vector<std::pair<int, int>>;  // row, column
using TAnchors = std::vector<std::vector<int>>;   // top, left, bottom, right
const TBytes kPixel = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                       0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                       0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
                       0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x64, 0x60, 0xF8, 0x5F,
                       0x0F, 0x00, 0x02, 0x87, 0x01, 0x80, 0xEB, 0x47, 0xBA, 0x92, 0x00, 0x00,
                       0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TXlsCellRange Rows(int first, int last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange Cols(int first, int last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

TRecordPtr<TxBaseRecord> Rec(uint16_t id, const TBytes& data) {
  return TRecordPtr<TxBaseRecord>(RecordFromImage(RecordImage(id, data)).release());
}

// Cells of the comments, sorted.
TCells NoteCells(const TSheet& sheet) {
  TCells out;
  for (const TCommentInfo& c : TCommentReader::ReadAll(sheet)) out.emplace_back(c.Row, c.Col);
  std::sort(out.begin(), out.end());
  return out;
}

// The anchors of the shapes that are not comment boxes (the picture), in drawing order.
TAnchors PictureAnchors(const TSheet& sheet) {
  std::vector<TXlsCellRange> boxes;
  for (const TCommentInfo& c : TCommentReader::ReadAll(sheet)) {
    const auto properties = sheet.GetCommentProperties(c.Row, c.Col);
    if (properties) boxes.push_back(sheet.Drawing.ObjectAnchor(properties->ObjectId));
  }
  TAnchors out;
  for (const TXlsCellRange& r : sheet.Drawing.AnchorRanges()) {
    if (std::find(boxes.begin(), boxes.end(), r) != boxes.end()) continue;
    out.push_back({r.Top, r.Left, r.Bottom, r.Right});
  }
  return out;
}

// The rows of the horizontal page breaks the sheet's custom view keeps.
std::vector<int> ViewBreaks(const TSheet& sheet) {
  std::vector<int> out;
  for (int32_t i = 0; i < sheet.CustomViews.Get_Count(); ++i) {
    const TxBaseRecord* r = sheet.CustomViews.Get_Item(i);
    if (r->Id != BiffId::kHPageBreaks) continue;
    for (int32_t k = 0; k < r->GetWord(0); ++k) out.push_back(r->GetWord(2 + 6 * k));
  }
  return out;
}

// The ranges of the sheet's tables.
std::vector<TXlsCellRange> TableRanges(const TSheet& sheet) {
  std::vector<TXlsCellRange> out;
  for (int32_t i = 0; i < sheet.XlsxTables.Get_Count(); ++i)
    out.push_back(sheet.XlsxTables.Get_Item(i).Range);
  return out;
}

// The range and key cells of the sheet's own sort state; nothing when it has none.
std::vector<TXlsCellRange> SortCells(const TSheet& sheet) {
  const int32_t at = sheet.SortAndFilter.IndexOf(TSortDataLayout::kId);
  if (at < 0) return {};
  const TSortDataLayout layout = TSortDataLayout::Read(*sheet.SortAndFilter.Get_Item(at));
  std::vector<TXlsCellRange> out = {layout.Range};
  for (const TSortDataLayout::TKey& key : layout.Keys) out.push_back(key.Cells);
  return out;
}

std::vector<std::string> DrawingFormulas(TXlsFile& file, const TSheet& sheet);

// Sheet1: values in A1:A12, a comment at B3, a picture over D6:E8, a custom view with a page
// break of its own before row 10.
void BuildBook(TXlsFile& file) {
  file.NewFile(2);
  file.Set_ActiveSheet(1);
  for (int32_t i = 1; i <= 12; ++i) file.SetCellValue(i, 1, i);
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  ASSERT_EQ(sheet.AddComments({{2, 1, u"noted", u"ann", false}}), 1);
  sheet.Drawing.AddPictures(
      sheet.Get_Globals(),
      {{TXlsCellRange::Create(5, 3, 7, 4), {}, XlsOldPictures::PngEntry(kPixel)}});
  TBytes begin(64, 0);
  begin[0] = 0x44;
  sheet.CustomViews.Add(Rec(TCustomViewList::kViewBegin, begin));
  sheet.CustomViews.Add(Rec(BiffId::kHPageBreaks, {1, 0, 9, 0, 0, 0, 255, 0}));
  sheet.CustomViews.Add(Rec(TCustomViewList::kViewEnd, {1, 0}));
}

// BuildBook's workbook with more on Sheet1: a chart over H8:K12 of B1:B4 by A2:A4, a table
// "Stock" over H1:I4 and the sheet's own sort of A1:A12.
void BuildFullBook(TXlsFile& file) {
  BuildBook(file);
  TWorkbook& book = file.Get_Workbook();
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  chart_records::Embed(book, chart_records::BarChart(book), TXlsCellRange::Create(7, 7, 11, 10));
  auto table = std::make_unique<TXlsxTable>();
  table->Id = 1;
  table->Name = table->DisplayName = u"Stock";
  table->Range = TXlsCellRange::Create(0, 7, 3, 8);
  for (const char16_t* name : {u"Item", u"Count"}) {
    table->Columns.emplace_back();
    table->Columns.back().Id = static_cast<int32_t>(table->Columns.size());
    table->Columns.back().Name = name;
    file.SetCellValue(1, 7 + static_cast<int32_t>(table->Columns.size()),
                      TCellValue::Create(UString(name)), 0);
  }
  sheet.AddReadTable(std::move(table));
  sheet.SortAndFilter.Add(sort_data_records::SheetSortBy(TXlsCellRange::Create(0, 0, 11, 0),
                                                         TXlsCellRange::Create(0, 0, 11, 0)));
}

// The independent readers' checks of the files CheckSaved wrote, made when the test has saved
// them all (one interpreter per reader serves every file); the files are removed at the end.
class TSavedChecks {
 public:
  TSavedChecks() = default;
  TSavedChecks(const TSavedChecks&) = delete;
  TSavedChecks& operator=(const TSavedChecks&) = delete;
  ~TSavedChecks() {
    Run();
    std::error_code ec;
    for (const std::filesystem::path& p : Files()) std::filesystem::remove(p, ec);
  }

  struct TSaved {
    std::filesystem::path xls, xlsx;
    int32_t index;
    std::string notes;  // the comments' cells, "row,col " each
    std::string what;   // the step that saved it, for the failure message
  };

  void Add(TSaved saved) { saved_.push_back(std::move(saved)); }

  /// Every file saved, XLS and XLSX of each save in turn.
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> out;
    for (const TSaved& s : saved_) {
      out.push_back(s.xls);
      out.push_back(s.xlsx);
    }
    return out;
  }

  /// Has the independent readers check every file saved since the last run. Ids and picture
  /// uses must agree with the drawing group, read on their own; xlrd must find the comments at
  /// their cells in the XLS files and openpyxl in the XLSX files.
  void Run() {
    std::vector<std::vector<std::string>> xls, xlsx;
    for (size_t i = checked_; i < saved_.size(); ++i) {
      const TSaved& s = saved_[i];
      xls.push_back({s.xls.string(), std::to_string(s.index)});
      xlsx.push_back({s.xlsx.string(), std::to_string(s.index)});
    }
    const size_t first = checked_;
    checked_ = saved_.size();
    if (xls.empty()) return;
    if (const std::string check = testing_paths::PythonWith("xlrd, olefile"); !check.empty()) {
      const auto reports = testing_paths::RunPythonEach(check, drawing_check::kScript, xls);
      for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reports[i].substr(0, 9), "drawings ") << saved_[first + i].what << "\n"
                                                        << reports[i];
    }
    if (const std::string xlrd = testing_paths::PythonWith("xlrd"); !xlrd.empty()) {
      const auto reports = testing_paths::RunPythonEach(xlrd, R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(int(sys.argv[2]))
print(" ".join("%d,%d" % k for k in sorted(s.cell_note_map)) + (" " if s.cell_note_map else ""))
)",
                                                        xls);
      for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reports[i], saved_[first + i].notes + "\n") << "xlrd, " << saved_[first + i].what;
    }
    if (const std::string openpyxl = testing_paths::PythonWith("openpyxl"); !openpyxl.empty()) {
      const auto reports = testing_paths::RunPythonEach(openpyxl, R"(
import sys, openpyxl
s = openpyxl.load_workbook(sys.argv[1]).worksheets[int(sys.argv[2])]
cells = sorted((c.row - 1, c.column - 1) for r in s.iter_rows() for c in r if c.comment)
print(" ".join("%d,%d" % k for k in cells) + (" " if cells else ""))
)",
                                                        xlsx);
      for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reports[i], saved_[first + i].notes + "\n")
            << "openpyxl, " << saved_[first + i].what;
    }
  }

 private:
  std::vector<TSaved> saved_;
  size_t checked_ = 0;
};

// Saves sheet `index` of `file` as XLS and reads it back: the comments, pictures, charts, tables
// and sort state must stand where they stand in memory, for us (at once) and for xlrd (when
// `checks` runs). Then as XLSX, where we must find the tables again and openpyxl must find the
// comments at their cells. `what` names the step in failure messages.
void CheckSaved(TSavedChecks& checks, TXlsFile& file, int32_t index, const std::string& what = {}) {
  const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(index);
  const TCells notes = NoteCells(sheet);
  std::string expected;
  for (const auto& [row, col] : notes)
    expected += std::to_string(row) + "," + std::to_string(col) + " ";

  const std::filesystem::path xls = testing_paths::UniqueTempPath("objects", ".xls");
  file.Save(rtl::FromUtf8(xls.string()));
  {
    TXlsFile again;
    again.Open(rtl::FromUtf8(xls.string()));
    const TSheet& read = *again.Get_Workbook().Get_Sheets().Get_Item(index);
    EXPECT_EQ(NoteCells(read), notes) << "XLS read back";
    EXPECT_EQ(PictureAnchors(read), PictureAnchors(sheet)) << "XLS read back";
    EXPECT_EQ(DrawingFormulas(again, read), DrawingFormulas(file, sheet)) << "XLS read back";
    EXPECT_EQ(ViewBreaks(read), ViewBreaks(sheet)) << "XLS read back";
    EXPECT_EQ(TableRanges(read), TableRanges(sheet)) << "XLS read back";
    EXPECT_EQ(SortCells(read), SortCells(sheet)) << "XLS read back";
  }
  const std::filesystem::path xlsx = testing_paths::UniqueTempPath("objects", ".xlsx");
  file.Save(rtl::FromUtf8(xlsx.string()));
  {
    TXlsFile again;
    again.Open(rtl::FromUtf8(xlsx.string()));
    const TSheet& read = *again.Get_Workbook().Get_Sheets().Get_Item(index);
    EXPECT_EQ(TableRanges(read), TableRanges(sheet)) << "XLSX read back";
  }
  checks.Add({xls, xlsx, index, expected, what.empty() ? "sheet " + std::to_string(index) : what});
}

// What LibreOffice reads of the first sheet of each file, converted to packages in one run: the
// cells of its comments and the top-left cells of its drawing's anchors (row, column, 0-based,
// each list sorted), one line a file. Empty when Python or LibreOffice is not there.
std::string LibreOfficePlaces(const std::vector<std::filesystem::path>& files) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) return {};
  std::vector<std::string> args;
  for (const std::filesystem::path& f : files) args.push_back(f.string());
  const std::string report = testing_paths::RunPython(
      python, R"PY(import os, posixpath, re, shutil, subprocess, sys, tempfile, zipfile
soffice = shutil.which('soffice') or shutil.which('libreoffice')
if not soffice:
    sys.exit(0)
work = tempfile.mkdtemp(prefix='quorvex_lo_')
subprocess.run([soffice, '-env:UserInstallation=file://' + work + '/profile', '--headless',
                '--convert-to', 'xlsx', '--outdir', work] + sys.argv[1:],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
def related(z, part, word):
    folder, name = posixpath.split(part)
    rels = folder + '/_rels/' + name + '.rels'
    if rels not in z.namelist():
        return None
    for tag in re.findall(r'<Relationship [^>]*>', z.read(rels).decode()):
        if re.search(r'Type="[^"]*/' + word + '"', tag):
            target = re.search(r'Target="([^"]*)"', tag).group(1)
            if target.startswith('/'):
                return target[1:]
            return posixpath.normpath(posixpath.join(folder, target))
def cell(ref):
    m = re.match(r'([A-Z]+)(\d+)$', ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    return (int(m.group(2)) - 1, col - 1)
for p in sys.argv[1:]:
    out = os.path.join(work, os.path.splitext(os.path.basename(p))[0] + '.xlsx')
    if not os.path.exists(out):
        print('NO-XLSX')
        continue
    z = zipfile.ZipFile(out)
    sheet = 'xl/worksheets/sheet1.xml'
    comments = related(z, sheet, 'comments')
    notes = sorted(cell(r) for r in re.findall(r'<comment ref="([A-Z]+\d+)"',
                                               z.read(comments).decode())) if comments else []
    drawing = related(z, sheet, 'drawing')
    anchors = sorted((int(r), int(c)) for c, r in re.findall(
        r'<xdr:from><xdr:col>(\d+)</xdr:col><xdr:colOff>-?\d+</xdr:colOff><xdr:row>(\d+)</xdr:row>',
        z.read(drawing).decode())) if drawing else []
    print(' '.join('%d,%d' % n for n in notes) + ' | ' + ' '.join('%d,%d' % a for a in anchors))
shutil.rmtree(work, ignore_errors=True)
)PY",
      args);
  return report;
}

// The line LibreOfficePlaces gives for the sheet as it stands: its comments' cells, and the
// top-left cells of its pictures and charts.
std::string LibreOfficeLine(const TSheet& sheet) {
  std::string notes, anchors;
  for (const auto& [row, col] : NoteCells(sheet))
    notes += (notes.empty() ? "" : " ") + std::to_string(row) + "," + std::to_string(col);
  TCells corners;
  for (const std::vector<int>& a : PictureAnchors(sheet)) corners.emplace_back(a[0], a[1]);
  std::sort(corners.begin(), corners.end());
  for (const auto& [row, col] : corners)
    anchors += (anchors.empty() ? "" : " ") + std::to_string(row) + "," + std::to_string(col);
  return notes + " | " + anchors + "\n";
}

TEST(WorkbookObjectEdits, ObjectsStandWhereEachEditPutsThem) {
  TXlsFile file;
  BuildFullBook(file);
  TWorkbook& book = file.Get_Workbook();
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  auto range = [](int top, int left, int bottom, int right) {
    return TXlsCellRange::Create(top, left, bottom, right);
  };
  auto series = [](const std::string& names, const std::string& values,
                   const std::string& categories) {
    return std::vector<std::string>{"Sheet1!" + names, "Sheet1!" + values, "Sheet1!" + categories};
  };
  ASSERT_EQ(NoteCells(sheet), (TCells{{2, 1}}));
  ASSERT_EQ(PictureAnchors(sheet), (TAnchors{{5, 3, 8, 5}, {7, 7, 12, 11}}));
  ASSERT_EQ(DrawingFormulas(file, sheet), series("$B$1", "$B$2:$B$4", "$A$2:$A$4"));
  ASSERT_EQ(TableRanges(sheet), (std::vector<TXlsCellRange>{range(0, 7, 3, 8)}));
  ASSERT_EQ(SortCells(sheet), (std::vector<TXlsCellRange>{range(0, 0, 11, 0), range(0, 0, 11, 0)}));
  TSavedChecks checks;
  std::string libreOffice;
  CheckSaved(checks, file, 0, "as built");
  libreOffice += LibreOfficeLine(sheet) + LibreOfficeLine(sheet);

  // Each edit runs on what the ones before left.
  const struct {
    const char* what;
    std::function<void()> edit;
    TCells notes;
    TAnchors pictures;  // and the chart, last
    std::vector<std::string> series;
    TXlsCellRange table;
    TXlsCellRange sort;  // and its key
    std::vector<int> breaks;
  } steps[] = {
      {"two rows inserted above",
       [&] { book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 2, 0, 0, 2); },
       {{4, 1}},
       {{7, 3, 10, 5}, {9, 7, 14, 11}},
       series("$B$3", "$B$4:$B$6", "$A$4:$A$6"),
       range(2, 7, 5, 8),
       range(2, 0, 13, 0),
       {11}},
      {"a column inserted before",
       [&] { book.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 0, 3); },
       {{4, 2}},
       {{7, 4, 10, 6}, {9, 8, 14, 12}},
       series("$C$3", "$C$4:$C$6", "$B$4:$B$6"),
       range(2, 8, 5, 9),
       range(2, 1, 13, 1),
       {11}},
      {"a row of the picture deleted",
       [&] { book.DeleteRange(0, Rows(8, 8), 2, true); },
       {{4, 2}},
       {{7, 4, 9, 6}, {8, 8, 13, 12}},
       series("$C$3", "$C$4:$C$6", "$B$4:$B$6"),
       range(2, 8, 5, 9),
       range(2, 1, 12, 1),
       {10}},
      {"the first column deleted",
       [&] { book.DeleteRange(0, Cols(0, 0), 3, true); },
       {{4, 1}},
       {{7, 3, 9, 5}, {8, 7, 13, 11}},
       series("$B$3", "$B$4:$B$6", "$A$4:$A$6"),
       range(2, 7, 5, 8),
       range(2, 0, 12, 0),
       {10}},
      {"the comment's cell copied with its objects",
       [&] { book.InsertAndCopyRange(0, TXlsCellRange::Create(4, 1, 4, 1), 20, 1, 1, 0, 4, 0); },
       {{4, 1}, {20, 1}},
       {{7, 3, 9, 5}, {8, 7, 13, 11}},
       series("$B$3", "$B$4:$B$6", "$A$4:$A$6"),
       range(2, 7, 5, 8),
       range(2, 0, 12, 0),
       {10}},
      {"the picture's cells copied with their objects: the copy shows the same image",
       [&] { book.InsertAndCopyRange(0, TXlsCellRange::Create(7, 3, 9, 5), 12, 3, 1, 0, 4, 0); },
       {{4, 1}, {20, 1}},
       {{7, 3, 9, 5}, {8, 7, 13, 11}, {12, 3, 14, 5}},
       series("$B$3", "$B$4:$B$6", "$A$4:$A$6"),
       range(2, 7, 5, 8),
       range(2, 0, 12, 0),
       {10}},
      {"cells with the comment, the picture and the chart's data moved",
       [&] { book.MoveRange(0, TXlsCellRange::Create(0, 1, 9, 5), 30, 1); },
       {{20, 1}, {34, 1}},
       {{37, 3, 39, 5}, {8, 7, 13, 11}, {12, 3, 14, 5}},
       series("$B$33", "$B$34:$B$36", "$A$4:$A$6"),
       range(2, 7, 5, 8),
       range(2, 0, 12, 0),
       {10}},
      {"the cells under the moved comment and picture cleared",
       [&] { book.DeleteRange(0, TXlsCellRange::Create(34, 0, 40, 6), 0, true); },
       {{20, 1}},
       {{8, 7, 13, 11}, {12, 3, 14, 5}},
       series("$B$33", "$B$34:$B$36", "$A$4:$A$6"),
       range(2, 7, 5, 8),
       range(2, 0, 12, 0),
       {10}},
      {"two copies of rows with the picture inserted below it",
       [&] { book.InsertAndCopyRange(0, Rows(12, 14), 15, 0, 2, 0, 4, 2); },
       {{20 + 6, 1}},
       {{8, 7, 13, 11}, {12, 3, 14, 5}, {15, 3, 17, 5}, {18, 3, 20, 5}},
       series("$B$39", "$B$40:$B$42", "$A$4:$A$6"),
       range(2, 7, 5, 8),
       range(2, 0, 12, 0),
       {10}},
      {"the copies cleared: the image stays for the picture left",
       [&] { book.DeleteRange(0, TXlsCellRange::Create(15, 0, 20, 8), 0, true); },
       {{26, 1}},
       {{8, 7, 13, 11}, {12, 3, 14, 5}},
       series("$B$39", "$B$40:$B$42", "$A$4:$A$6"),
       range(2, 7, 5, 8),
       range(2, 0, 12, 0),
       {10}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.edit();
    EXPECT_EQ(NoteCells(sheet), s.notes);
    EXPECT_EQ(PictureAnchors(sheet), s.pictures);
    EXPECT_EQ(DrawingFormulas(file, sheet), s.series);
    EXPECT_EQ(TableRanges(sheet), std::vector<TXlsCellRange>{s.table});
    EXPECT_EQ(SortCells(sheet), (std::vector<TXlsCellRange>{s.sort, s.sort}));
    EXPECT_EQ(ViewBreaks(sheet), s.breaks);
    CheckSaved(checks, file, 0, s.what);
    libreOffice += LibreOfficeLine(sheet) + LibreOfficeLine(sheet);
  }
  checks.Run();
  const std::string read = LibreOfficePlaces(checks.Files());
  if (read.empty()) GTEST_SKIP() << "Python 3 or LibreOffice (soffice) is not installed";
  EXPECT_EQ(read, libreOffice);
}

TEST(WorkbookObjectEdits, ACopiedSheetTakesItsCommentsPictureAndViewAlong) {
  TXlsFile file;
  BuildBook(file);
  TWorkbook& book = file.Get_Workbook();
  book.InsertSheets(false, 0, 2, 1);
  const TSheet& copy = *book.Get_Sheets().Get_Item(2);
  EXPECT_EQ(NoteCells(copy), (TCells{{2, 1}}));
  EXPECT_EQ(PictureAnchors(copy), (TAnchors{{5, 3, 8, 5}}));
  EXPECT_EQ(ViewBreaks(copy), (std::vector<int>{9}));
  // Rows inserted into the copy leave the original alone.
  book.InsertAndCopyRange(2, Rows(0, 0), 0, 0, 1, 0, 0, 2);
  EXPECT_EQ(NoteCells(copy), (TCells{{3, 1}}));
  EXPECT_EQ(NoteCells(*book.Get_Sheets().Get_Item(0)), (TCells{{2, 1}}));
  TSavedChecks checks;
  CheckSaved(checks, file, 2);
  CheckSaved(checks, file, 0);
}

// `into` becomes a workbook whose one sheet has a picture of its own (which keeps its entry of
// the store), and then takes a copy of the first sheet of `from` as its second.
void CopyIntoPictured(TXlsFile& into, TXlsFile& from) {
  into.NewFile(1);
  TSheet& first = *into.Get_Workbook().Get_Sheets().Get_Item(0);
  first.Drawing.AddPictures(
      first.Get_Globals(),
      {{TXlsCellRange::Create(1, 1, 2, 2), {}, XlsOldPictures::PngEntry(kPixel)}});
  into.InsertAndCopySheets(1, 2, 1, &from);
}

// A comment whose box has a look of its own: corners inside their cells, a dashed blue line of
// 2 points, no shadow, its own margins, its text centred and at the bottom; filled with
// `picture` (a store entry) or, without one, with a gradient through three colours.
TSheet::TNewComment LookedComment(int32_t row, UStringView text, const TBytes& picture) {
  TSheet::TNewComment c{row,    0,    UString(text),
                        u"bob", true, TXlsCellRange::Create(row, 2, row + 2, 4)};
  c.Offsets = {100, 30, 700, 200};
  c.HorizontalAlignment = 2;
  c.VerticalAlignment = 3;
  c.Look.Properties = {{0x01C0, 0xFF0000},   {0x01CB, 25400}, {0x01CE, 6},
                       {0x023F, 0x00030000}, {0x0081, 12700}, {0x0082, 0},
                       {0x0083, 12700},      {0x0084, 0},     {0x00BF, 0x00080000}};
  if (!picture.empty()) {
    c.Look.Properties.emplace_back(0x0180, 3);  // a stretched picture
    c.Look.FillPicture = picture;
  } else {
    c.Look.Properties.insert(c.Look.Properties.end(), {{0x0180, 7}, {0x0183, 0xFF0000}});
    TBytes shades = {3, 0, 3, 0, 8, 0};
    for (const uint32_t v : {0x0000FFu, 0u, 0x00FF00u, 0x8000u, 0xFF0000u, 0x10000u})
      for (int b = 0; b < 4; ++b) shades.push_back(static_cast<uint8_t>(v >> (8 * b)));
    c.Look.ComplexProperties.emplace_back(0x0197, shades);
  }
  return c;
}

// A comment's box as the copy must keep it: its corners, alignment, the properties saying how
// it is drawn, and the image its fill shows.
std::string DescribeNoteBox(const TSheet& sheet, const TCommentInfo& c) {
  const TCommentBox& b = c.Box;
  std::string text =
      std::to_string(c.Row) + "," + std::to_string(c.Col) + " at " + std::to_string(b.Col1) + "/" +
      std::to_string(b.Dx1) + "," + std::to_string(b.Row1) + "/" + std::to_string(b.Dy1) + "-" +
      std::to_string(b.Col2) + "/" + std::to_string(b.Dx2) + "," + std::to_string(b.Row2) + "/" +
      std::to_string(b.Dy2) + " align " + std::to_string(c.HorizontalAlignment) + "," +
      std::to_string(c.VerticalAlignment);
  for (const auto& [id, value] : c.Look.LookProperties)
    text += " " + std::to_string(id) + "=" + std::to_string(value);
  for (const auto& [id, data] : c.Look.LookComplexProperties)
    text += " " + std::to_string(id) + "=[" + std::to_string(data.size()) + " bytes " +
            std::to_string(std::accumulate(data.begin(), data.end(), 0)) + "]";
  if (c.Look.FillBlip > 0) {
    const auto store = TDrawingPictureReader::ReadStore(sheet.Get_Globals().DrawingGroup);
    text += c.Look.FillBlip <= store.size() && store[c.Look.FillBlip - 1].Image == kPixel
                ? " shows the pixel"
                : " shows another picture";
  }
  return text;
}

std::vector<std::string> DescribeNoteBoxes(const TSheet& sheet) {
  std::vector<std::string> boxes;
  for (const TCommentInfo& c : TCommentReader::ReadAll(sheet))
    boxes.push_back(DescribeNoteBox(sheet, c));
  return boxes;
}

TEST(WorkbookObjectEdits, ASheetOfAnotherWorkbookBringsItsCommentsPicturesAndShapes) {
  TXlsFile from;
  BuildBook(from);
  TSheet& source = *from.Get_Workbook().Get_Sheets().Get_Item(0);
  source.CustomViews.Clear();
  ASSERT_EQ(source.AddComments({{9, 0, u"second", u"bob", true}}), 1);
  ASSERT_EQ(source.AddAutoShape(1, TXlsCellRange::Create(12, 1, 13, 2)), 4);
  ASSERT_EQ(source.AddComments({LookedComment(16, u"pictured", XlsOldPictures::PngEntry(kPixel)),
                                LookedComment(20, u"shaded", {})}),
            2);
  TXlsFile into;
  CopyIntoPictured(into, from);
  const TSheet& first = *into.Get_Workbook().Get_Sheets().Get_Item(0);
  const TSheet& copy = *into.Get_Workbook().Get_Sheets().Get_Item(1);
  ASSERT_EQ(NoteCells(copy), (TCells{{2, 1}, {9, 0}, {16, 0}, {20, 0}}));
  EXPECT_EQ(PictureAnchors(copy), (TAnchors{{5, 3, 8, 5}, {12, 1, 14, 3}}));
  // The copy shows the other workbook's image, now the second entry of this store.
  EXPECT_EQ(PictureAnchors(first), (TAnchors{{1, 1, 3, 3}}));
  const std::vector<TCommentInfo> originals = TCommentReader::ReadAll(source);
  for (const TCommentInfo& c : TCommentReader::ReadAll(copy)) {
    const auto expected =
        std::find_if(originals.begin(), originals.end(),
                     [&](const TCommentInfo& s) { return s.Row == c.Row && s.Col == c.Col; });
    ASSERT_NE(expected, originals.end());
    EXPECT_EQ(c.Text, expected->Text);
    EXPECT_EQ(c.Author, expected->Author);
    EXPECT_EQ(c.Shown, expected->Shown);
    EXPECT_EQ(copy.GetCommentProperties(c.Row, c.Col)->Box,
              source.GetCommentProperties(c.Row, c.Col)->Box);
  }
  // The boxes keep their look: the same properties, the picture fill showing the same image.
  const std::vector<std::string> boxes = DescribeNoteBoxes(source);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_NE(boxes[2].find("shows the pixel"), std::string::npos) << boxes[2];
  EXPECT_NE(boxes[3].find("407=[30 bytes"), std::string::npos) << boxes[3];
  EXPECT_EQ(DescribeNoteBoxes(copy), boxes);
  // Saved as a package, the copy's legacy drawing draws them so.
  const std::vector<uint8_t> package = file_streams::SaveAs(into, TFileFormats::Xlsx);
  std::string vml;
  for (const UString& name : package_parts::EntryNames(package))
    if (name.ends_with(u".vml")) vml += package_parts::PartText(package, name.c_str());
  for (const char* drawn :
       {R"(strokecolor="#0000ff")", R"(dashstyle="dash")", R"(o:insetmode="custom")",
        R"(colors="0f #ff0000;32768f #00ff00;1 #0000ff" type="gradient")"})
    EXPECT_NE(vml.find(drawn), std::string::npos) << drawn << "\n" << vml;
  TSavedChecks checks;
  CheckSaved(checks, into, 1);
}

// A comment copied with its cells inside its sheet keeps its box's look too, the picture its
// fill shows staying in the store for both.
TEST(WorkbookObjectEdits, ACommentCopiedWithItsCellsKeepsItsBoxsLook) {
  TXlsFile file;
  file.NewFile(1);
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  ASSERT_EQ(sheet.AddComments({LookedComment(4, u"pictured", XlsOldPictures::PngEntry(kPixel))}),
            1);
  file.Get_Workbook().InsertAndCopyRange(0, TXlsCellRange::Create(4, 0, 4, 0), 30, 0, 1, 0, 4, 0);
  std::vector<std::string> boxes = DescribeNoteBoxes(sheet);
  ASSERT_EQ(boxes.size(), 2u);
  const std::string& original = boxes[0];
  EXPECT_EQ(boxes[1],
            "30,0 at 2/100,30/30-5/700,33/200" + original.substr(original.find(" align")));
  EXPECT_NE(original.find("shows the pixel"), std::string::npos) << original;
  TSavedChecks checks;
  CheckSaved(checks, file, 0);
}

// What the Python `body` prints about each file saved as XLS and converted by LibreOffice to a
// package (`package`, a zipfile), all in one run of LibreOffice, in the order of `files`;
// nothing when Python or LibreOffice is not there.
std::optional<std::vector<std::string>> LibreOfficeReadsEach(const std::vector<TXlsFile*>& files,
                                                             const std::string& body) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) return std::nullopt;
  std::vector<std::vector<std::string>> runs;
  for (TXlsFile* file : files) {
    const std::filesystem::path xls = testing_paths::UniqueTempPath("objects-lo", ".xls");
    file->Save(rtl::FromUtf8(xls.string()));
    runs.push_back({xls.string()});
  }
  std::string script =
      "if not os.path.exists(converted):\n"
      "    print('NOT-CONVERTED')\n"
      "else:\n"
      "    package = zipfile.ZipFile(converted)\n";
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    script += "    " + body.substr(start, end - start) + "\n";
    start = end + 1;
  }
  std::vector<std::string> out = testing_paths::RunLibreOfficeEach(python, "xlsx", script, runs);
  for (const auto& run : runs) std::filesystem::remove(run.front());
  if (!out.empty() && out.front() == "NO-SOFFICE\n") return std::nullopt;
  return out;
}

// The same for one file.
std::optional<std::string> LibreOfficeReads(TXlsFile& file, const std::string& body) {
  const auto reports = LibreOfficeReadsEach({&file}, body);
  if (!reports) return std::nullopt;
  return reports->front();
}

// The texts of the formulas of a drawing's BRAI records (chart series) and list boxes, read
// with the names and references of `file`, in drawing order.
std::vector<std::string> DrawingFormulas(TXlsFile& file, const TSheet& sheet) {
  TWorkbookGlobals& g = file.Get_Workbook().Get_Globals();
  const TFormulaContext context{&g.Names, &g.References};
  std::vector<std::string> out;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    size_t at = 0, length = 0;
    if (r.Id == BiffId::kBrai && r.GetWord(6) > 0) {
      at = 8;
      length = static_cast<size_t>(r.GetWord(6));
    } else if (r.Id == BiffId::kObj && r.GetWord(4) == 0x12) {
      at = 22 + 12;  // after the common part, the list's head and its formula's head
      length = static_cast<size_t>(r.GetWord(22 + 6) & 0x7FFF);
    } else {
      continue;
    }
    const TParsedTokenList tokens = TFormulaConvertBiff8ToInternal::ParseRPN(
        r.Data, static_cast<int32_t>(at), static_cast<int32_t>(length));
    out.push_back(
        rtl::ToUtf8(TFormulaConvertInternalToText::AsString(tokens, context, false, 0, 0)));
  }
  return out;
}

// The font a chart's FONTX record names, in the fonts of `file`.
TVzFont ChartFont(TXlsFile& file, const TSheet& sheet) {
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id == 0x1026)
      return file.Get_Workbook().Get_Globals().Formats.Fonts.GetFont(r.GetWord(0));
  }
  ADD_FAILURE() << "no FONTX record";
  return TVzFont();
}

// The entries of the store of header pictures of `file` (their use counts cleared) and how often
// each is used.
std::pair<std::vector<TBytes>, std::vector<int64_t>> HeaderStore(TXlsFile& file) {
  const TBytes group =
      ReadDrawingGroupData(file.Get_Workbook().Get_Globals().HeaderImageGroup, true);
  TDrawingGroupTable table;
  EXPECT_TRUE(table.Read(group));
  std::vector<TBytes> entries;
  std::vector<int64_t> uses;
  for (uint32_t i = 1; i <= table.PictureRefCounts.size(); ++i) {
    entries.push_back(PictureStoreEntry(group, i));
    uses.push_back(TEscherBytes{group}.Read(table.PictureRefCounts[i - 1], 4));
  }
  return {entries, uses};
}

// An HFPICTURE record: the future-record head with the flags (1: a sheet's drawing, 2: the
// workbook's group), then drawing data.
TRecordPtr<TxBaseRecord> HfPicture(uint8_t flags, const TBytes& art) {
  return Rec(BiffId::kHfPicture,
             Concat({TBytes{0x66, 0x08}, TBytes(10, 0), TBytes{flags, 0}, art}));
}

// BuildBook's workbook with more on Sheet1 that only a whole copy of its drawing takes to another
// workbook: an embedded chart over its cells whose title has a font of its own, a list box
// filled from its cells, the workbook's side of the custom view, and a header picture. Returns
// the chart's font.
TVzFont BuildRichBook(TXlsFile& file) {
  BuildBook(file);
  TWorkbook& book = file.Get_Workbook();
  TWorkbookGlobals& g = book.Get_Globals();
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  TBytes userView(64, 0);  // its identity at 8, as the sheet's view names it
  userView[8] = 0x44;
  g.UserViews.Add(Rec(BiffId::kUserBView, userView));

  TVzFont font = g.Formats.Fonts.GetFont(0);
  font.Style = font.Style.With(TVzFontStyle::Bold);
  font.Size20 = 300;
  const int32_t fontIndex = g.Formats.Fonts.AddFont(font);
  std::vector<chart_records::TRec> chart = chart_records::BarChart(book);
  for (size_t i = 0; i + 1 < chart.size(); ++i) {
    if (chart[i].Id != 0x1025) continue;  // the first TEXT block takes the font
    chart.insert(chart.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                 chart_records::TRec{0x1026, chart_records::W(fontIndex)});
    break;
  }
  chart_records::Embed(book, chart);

  const int32_t list = sheet.AddAutoShape(201, TXlsCellRange::Create(16, 1, 17, 2), 0x12);
  const TBytes tokens = chart_records::Tokens(book, "Sheet1!$A$1:$A$3");
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id != BiffId::kObj || r.GetWord(6) != list) continue;
    const size_t cce = tokens.size();
    const size_t padded = cce + cce % 2;
    r.Data = Concat({TBytes(r.Data.begin(), r.Data.begin() + 22), chart_records::W(0x13),
                     chart_records::W(0x1FEE), chart_records::W(static_cast<int32_t>(6 + padded)),
                     chart_records::W(static_cast<int32_t>(cce)), TBytes(4, 0), tokens,
                     TBytes(padded - cce, 0), TBytes(8, 0), TBytes(4, 0)});
  }

  // A header picture: the drawing and group a sheet's picture has, as HFPICTURE records.
  TXlsFile scratch;
  scratch.NewFile(1);
  TSheet& pictured = *scratch.Get_Workbook().Get_Sheets().Get_Item(0);
  pictured.Drawing.AddPictures(
      pictured.Get_Globals(),
      {{TXlsCellRange::Create(0, 0, 1, 1), {}, XlsOldPictures::PngEntry(kPixel)}});
  TBytes art;
  for (int32_t i = 0; i < pictured.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *pictured.Drawing.Get_Item(i);
    if (r.Id == BiffId::kMsoDrawing) art.insert(art.end(), r.Data.begin(), r.Data.end());
  }
  g.HeaderImageGroup.Add(
      HfPicture(2, ReadDrawingGroupData(scratch.Get_Workbook().Get_Globals().DrawingGroup, false)));
  sheet.HeaderImages.Add(HfPicture(1, art));
  return font;
}

TEST(WorkbookObjectEdits, ASheetOfAnotherWorkbookBringsItsChartControlsViewAndHeaderPicture) {
  TXlsFile from;
  const TVzFont chartFont = BuildRichBook(from);
  const TSheet& source = *from.Get_Workbook().Get_Sheets().Get_Item(0);
  TXlsFile into;
  CopyIntoPictured(into, from);
  const TSheet& first = *into.Get_Workbook().Get_Sheets().Get_Item(0);
  const TSheet& copy = *into.Get_Workbook().Get_Sheets().Get_Item(1);
  const std::string name = rtl::ToUtf8(into.GetSheetName(2));

  EXPECT_EQ(NoteCells(copy), (TCells{{2, 1}}));
  EXPECT_EQ(PictureAnchors(copy), PictureAnchors(source));
  EXPECT_EQ(PictureAnchors(first), (TAnchors{{1, 1, 3, 3}}));
  // The chart's series and the list read the copy's cells, by this workbook's references.
  const std::string on = (name.find(' ') != std::string::npos ? "'" + name + "'" : name) + "!";
  EXPECT_EQ(DrawingFormulas(into, copy),
            (std::vector<std::string>{on + "$B$1", on + "$B$2:$B$4", on + "$A$2:$A$4",
                                      on + "$A$1:$A$3"}));
  EXPECT_EQ(DrawingFormulas(from, source),
            (std::vector<std::string>{"Sheet1!$B$1", "Sheet1!$B$2:$B$4", "Sheet1!$A$2:$A$4",
                                      "Sheet1!$A$1:$A$3"}));
  EXPECT_TRUE(ChartFont(into, copy).Equals(chartFont));
  EXPECT_EQ(ViewBreaks(copy), (std::vector<int>{9}));
  EXPECT_EQ(into.Get_Workbook().Get_Globals().UserViews.Get_Count(), 1);
  // The header picture's image joined this workbook's store of header pictures, used once.
  const auto [entries, uses] = HeaderStore(into);
  EXPECT_EQ(entries, HeaderStore(from).first);
  EXPECT_EQ(uses, (std::vector<int64_t>{1}));
  TSavedChecks checks;
  CheckSaved(checks, into, 1);
  checks.Run();

  // LibreOffice finds the chart on the copy, its series reading the copy's cells.
  const auto report = LibreOfficeReads(into, R"PY(
for name in sorted(n for n in package.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)):
    print(re.findall(r'<c:f>([^<]*)</c:f>', package.read(name).decode()))
)PY");
  if (!report) GTEST_SKIP() << "Python 3 or LibreOffice (soffice) is not installed";
  EXPECT_EQ(*report, "['" + name + "!$B$1', '" + name + "!$A$2:$A$4', '" + name + "!$B$2:$B$4', '" +
                         name + "!$A$2:$A$4']\n");
}

TBytes Words(std::initializer_list<int> values) {
  TBytes out;
  for (const int v : values) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

TBytes Le32(std::initializer_list<uint32_t> values) {
  TBytes out;
  for (const uint32_t v : values)
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
  return out;
}

// A shape's FSP (its type in the instance), the cells of a client anchor, an OBJ record.
TBytes Sp(uint16_t shapeType, uint32_t id, uint32_t flags) {
  return Art(static_cast<uint16_t>(2 | (shapeType << 4)), 0xF00A, Le32({id, flags}));
}
TBytes CellAnchor(uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2) {
  return Art(0, 0xF010, Words({0, col1, 0, row1, 0, col2, 0, row2, 0}));
}
TBytes ObjData(int kind, int id) {
  return Concat({Words({0x15, 0x12, kind, id, 0x6011}), TBytes(12, 0), TBytes(4, 0)});
}

// Sheet1 holds a group of a rectangle and an ellipse over B21:C23, a rectangle over B26:C27 with
// a connector tied to it by a rule (drawing 1, shapes 1025 to 1029 booked in the drawing group),
// and an embedded chart over B6:F15, added after them (before the rules).
void BuildGroupAndChart(TXlsFile& file) {
  file.NewFile(1);
  TWorkbook& book = file.Get_Workbook();
  for (int32_t i = 1; i <= 4; ++i) file.SetCellValue(i, 2, i);
  constexpr uint32_t kAnchored = 0xA00, kGroup = 0x1, kChild = 0x2, kPatriarch = 0x4;
  const TBytes group =
      Art(0xF, 0xF004,
          Concat({Art(1, 0xF009, Le32({0, 0, 1000, 500})), Sp(0, 1025, kAnchored | kGroup),
                  CellAnchor(1, 20, 3, 23), Art(0, 0xF011, {})}));
  const TBytes rectangle =
      Art(0xF, 0xF004,
          Concat({Sp(1, 1026, kAnchored | kChild), Art(0, 0xF00F, Le32({0, 0, 500, 500})),
                  Art(0, 0xF011, {})}));
  const TBytes ellipse =
      Art(0xF, 0xF004,
          Concat({Sp(3, 1027, kAnchored | kChild), Art(0, 0xF00F, Le32({500, 0, 1000, 500})),
                  Art(0, 0xF011, {})}));
  const TBytes tied = Art(
      0xF, 0xF004, Concat({Sp(1, 1028, kAnchored), CellAnchor(1, 25, 3, 27), Art(0, 0xF011, {})}));
  const TBytes connector = Art(
      0xF, 0xF004, Concat({Sp(32, 1029, kAnchored), CellAnchor(1, 25, 3, 27), Art(0, 0xF011, {})}));
  // The connector's rule: its id, the shapes joined (the rectangle, nothing) and the connector.
  const TBytes rules = Art(0x1F, 0xF005, Art(1, 0xF012, Le32({2, 1028, 0, 1029, 0, 0})));
  const TBytes patriarch =
      Art(0xF, 0xF004, Concat({Art(1, 0xF009, TBytes(16, 0)), Sp(0, 1024, kGroup | kPatriarch)}));
  const TBytes data =
      Art(0xF, 0xF002,
          Concat({Art(0x10, 0xF008, Le32({6, 1029})),
                  Art(0xF, 0xF003,
                      Concat({patriarch, Art(0xF, 0xF003, Concat({group, rectangle, ellipse})),
                              tied, connector})),
                  rules}));
  // Cut after each shape's client data, with its OBJ record there; the rules end the last.
  const size_t end = data.size() - rules.size();
  const size_t cut4 = end - connector.size();
  const size_t cut3 = cut4 - tied.size();
  const size_t cut2 = cut3 - ellipse.size();
  const size_t cut1 = cut2 - rectangle.size();
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  const auto piece = [&](size_t from, size_t to) {
    return Rec(BiffId::kMsoDrawing, TBytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                                           data.begin() + static_cast<std::ptrdiff_t>(to)));
  };
  const size_t cuts[] = {0, cut1, cut2, cut3, cut4, data.size()};
  const int kinds[] = {0, 2, 3, 2, 1};
  for (int k = 0; k < 5; ++k) {
    sheet.Drawing.Add(piece(cuts[k], cuts[k + 1]));
    sheet.Drawing.Add(Rec(BiffId::kObj, ObjData(kinds[k], k + 1)));
  }
  book.Get_Globals().DrawingGroup.Add(
      Rec(BiffId::kMsoDrawingGroup, Art(0xF, 0xF000, Art(0, 0xF006, Le32({1030, 2, 6, 1, 1, 6})))));
  chart_records::Embed(book, chart_records::BarChart(book));
}

// The rules of a drawing: for each, the shapes it names, as positions in the drawing's list of
// shape ids ("-" for none or a shape it does not hold).
std::string Rules(const TSheet& sheet) {
  TBytes art;
  int32_t depth = 0;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id == BiffId::kBof) ++depth;
    if (r.Id == BiffId::kEof) --depth;
    if (r.Id == BiffId::kMsoDrawing && depth == 0)
      art.insert(art.end(), r.Data.begin(), r.Data.end());
  }
  const std::vector<uint32_t> ids = sheet.Drawing.ShapeIds();
  std::string out;
  WalkEscher(TEscherBytes{art}, [&](const TEscherHeader& h) {
    if (h.Type != 0xF012) return;
    out += "rule";
    for (const int64_t at : {h.Body() + 4, h.Body() + 12}) {
      const auto it = std::find(ids.begin(), ids.end(), TEscherBytes{art}.Read(at, 4));
      out += it == ids.end() ? " -" : " " + std::to_string(it - ids.begin());
    }
    out += "; ";
  });
  return out;
}

// How many embedded charts and groups of shapes a drawing holds, and its OBJ ids.
std::string Contents(const TSheet& sheet) {
  int charts = 0;
  std::string ids;
  int32_t depth = 0;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id == BiffId::kBof && depth++ == 0) ++charts;
    if (r.Id == BiffId::kEof) --depth;
    if (r.Id == BiffId::kObj && depth == 0) ids += std::to_string(r.GetWord(6)) + " ";
  }
  return std::to_string(charts) + " charts, objects " + ids;
}

// Copy mode 4 takes a group of shapes whole and an embedded chart with its records along; a
// copy is booked with new ids, which an independent reader finds consistent, and LibreOffice
// shows the copies where they were put.
TEST(WorkbookObjectEdits, CopyModeFourTakesGroupsAndChartsAlong) {
  TXlsFile file;
  BuildGroupAndChart(file);
  TWorkbook& book = file.Get_Workbook();
  const TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  ASSERT_EQ(PictureAnchors(sheet),
            (TAnchors{{20, 1, 23, 3}, {25, 1, 27, 3}, {25, 1, 27, 3}, {5, 1, 15, 6}}));
  ASSERT_EQ(Contents(sheet), "1 charts, objects 1 2 3 4 5 6 ");
  ASSERT_EQ(Rules(sheet), "rule 4 5; ");
  const struct {
    const char* what;
    std::function<void()> edit;
    TAnchors anchors;
    std::string contents;
    std::string rules;
  } steps[] = {
      {"the group's cells copied: the group comes whole",
       [&] { book.InsertAndCopyRange(0, TXlsCellRange::Create(20, 1, 23, 3), 30, 1, 1, 0, 4, 0); },
       {{20, 1, 23, 3}, {25, 1, 27, 3}, {25, 1, 27, 3}, {5, 1, 15, 6}, {30, 1, 33, 3}},
       "1 charts, objects 1 2 3 4 5 6 7 8 9 ",
       "rule 4 5; "},
      {"the chart's cells copied twice below: the chart's records come along",
       [&] { book.InsertAndCopyRange(0, TXlsCellRange::Create(5, 1, 15, 6), 40, 1, 2, 0, 4, 0); },
       {{20, 1, 23, 3},
        {25, 1, 27, 3},
        {25, 1, 27, 3},
        {5, 1, 15, 6},
        {30, 1, 33, 3},
        {40, 1, 50, 6},
        {51, 1, 61, 6}},
       "3 charts, objects 1 2 3 4 5 6 7 8 9 10 11 ",
       "rule 4 5; "},
      {"the connector with the shape it joins copied: a rule of its own ties the copies",
       [&] { book.InsertAndCopyRange(0, TXlsCellRange::Create(25, 1, 27, 3), 70, 1, 1, 0, 4, 0); },
       {{20, 1, 23, 3},
        {25, 1, 27, 3},
        {25, 1, 27, 3},
        {5, 1, 15, 6},
        {30, 1, 33, 3},
        {40, 1, 50, 6},
        {51, 1, 61, 6},
        {70, 1, 72, 3},
        {70, 1, 72, 3}},
       "3 charts, objects 1 2 3 4 5 6 7 8 9 10 11 12 13 ",
       "rule 4 5; rule 12 13; "},
      {"rows inserted above everything move the copies too",
       [&] { book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 2, 0, 0, 2); },
       {{22, 1, 25, 3},
        {27, 1, 29, 3},
        {27, 1, 29, 3},
        {7, 1, 17, 6},
        {32, 1, 35, 3},
        {42, 1, 52, 6},
        {53, 1, 63, 6},
        {72, 1, 74, 3},
        {72, 1, 74, 3}},
       "3 charts, objects 1 2 3 4 5 6 7 8 9 10 11 12 13 ",
       "rule 4 5; rule 12 13; "},
  };
  TSavedChecks checks;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.edit();
    EXPECT_EQ(PictureAnchors(sheet), s.anchors);
    EXPECT_EQ(Contents(sheet), s.contents);
    EXPECT_EQ(Rules(sheet), s.rules);
    CheckSaved(checks, file, 0, s.what);
  }
  checks.Run();

  const auto report = LibreOfficeReads(file, R"PY(
names = package.namelist()
print('charts', len([n for n in names if re.match(r'xl/charts/chart\d+\.xml$', n)]))
for name in sorted(n for n in names if n.startswith('xl/drawings/drawing')):
    xml = package.read(name).decode()
    for a in re.findall(r'<xdr:twoCellAnchor.*?</xdr:twoCellAnchor>', xml):
        kind = 'group' if '<xdr:grpSp>' in a else 'chart' if '<c:chart ' in a else 'other'
        print(kind, re.findall(r'<xdr:row>(\d+)</xdr:row>', a)[0])
)PY");
  if (!report) GTEST_SKIP() << "Python 3 or LibreOffice (soffice) is not installed";
  EXPECT_EQ(*report,
            "charts 3\n"
            "group 22\n"
            "other 27\n"
            "other 27\n"
            "chart 7\n"
            "group 32\n"
            "chart 42\n"
            "chart 53\n"
            "other 72\n"
            "other 72\n");
}

// Where a drawing's container holds its rules and what else, in the order it holds them: "fdg N"
// (the shapes it counts), "group of N" (the outer group's members), "rules N of M" (the count
// the container gives, the rules it holds), "shape" (one standing alone); "damaged" when a
// container runs past the one holding it or the data do not end with it.
std::string DrawingLayout(const TSheet& sheet) {
  TBytes art;
  int32_t depth = 0;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id == BiffId::kBof) ++depth;
    if (r.Id == BiffId::kEof) --depth;
    if (r.Id == BiffId::kMsoDrawing && depth == 0)
      for (const TxBaseRecord* p = &r; p; p = p->Continue.get())
        art.insert(art.end(), p->Data.begin(), p->Data.end());
  }
  const TEscherBytes bytes{art};
  std::vector<int64_t> ends;  // of the containers open
  std::vector<std::string> items;
  std::vector<int> counts;
  bool damaged = false;
  const bool whole = WalkEscher(bytes, [&](const TEscherHeader& h) {
    while (!ends.empty() && ends.back() <= h.Pos) ends.pop_back();
    const int64_t end = h.Body() + h.Length;
    if (!ends.empty() && end > ends.back()) damaged = true;
    if (ends.size() == 2 && !items.empty()) ++counts.back();  // a child of the last item
    if (ends.size() == 1) {
      counts.push_back(0);
      if (h.Type == 0xF008)
        items.push_back("fdg " + std::to_string(bytes.Read(h.Body(), 4)));
      else if (h.Type == 0xF003)
        items.push_back("group of ");
      else if (h.Type == 0xF005)
        items.push_back("rules " + std::to_string(h.Instance) + " of ");
      else
        items.push_back("shape");
    }
    if (h.IsContainer()) ends.push_back(end);
  });
  if (!whole || damaged || ends.empty() || ends.front() != bytes.Size()) return "damaged";
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    out += (out.empty() ? "" : ", ") + items[i];
    if (items[i].back() == ' ') out += std::to_string(counts[i]);
  }
  return out;
}

// Where the rules' container stands in the drawings CopiedObjectsFollowTheDrawingsLayout builds.
enum class TRulesPlace { BeforeTheShapes, AfterTheShapesWithABackground, InTheLastShapesRecord };

// Sheet1: a rectangle over B3:C4 and a connector over B6:C7 tied to it by a rule, in a drawing
// whose rules' container (a connector's rule and an arc's) stands at `place`; drawing 1, shapes
// 1024 (the outer group) to 1026, and 1027 for a background shape when there is one.
void BuildRulesAt(TXlsFile& file, TRulesPlace place) {
  file.NewFile(1);
  TWorkbook& book = file.Get_Workbook();
  constexpr uint32_t kAnchored = 0xA00, kGroup = 0x1, kPatriarch = 0x4, kBackground = 0x400;
  const TBytes rectangle = Art(
      0xF, 0xF004, Concat({Sp(1, 1025, kAnchored), CellAnchor(1, 2, 3, 4), Art(0, 0xF011, {})}));
  const TBytes connector = Art(
      0xF, 0xF004, Concat({Sp(32, 1026, kAnchored), CellAnchor(1, 5, 3, 7), Art(0, 0xF011, {})}));
  const TBytes rules = Art(
      0x2F, 0xF005,
      Concat({Art(1, 0xF012, Le32({1, 1025, 0, 1026, 0, 0})), Art(1, 0xF014, Le32({2, 1025}))}));
  const TBytes patriarch =
      Art(0xF, 0xF004, Concat({Art(1, 0xF009, TBytes(16, 0)), Sp(0, 1024, kGroup | kPatriarch)}));
  const TBytes shapes = Art(0xF, 0xF003, Concat({patriarch, rectangle, connector}));
  const bool background = place == TRulesPlace::AfterTheShapesWithABackground;
  const TBytes fdg = Art(0x10, 0xF008, Le32({background ? 4u : 3u, background ? 1027u : 1026u}));
  const TBytes after =
      background ? Concat({rules, Art(0xF, 0xF004, Sp(1, 1027, kBackground | 0x800))}) : rules;
  const TBytes head = place == TRulesPlace::BeforeTheShapes ? Concat({fdg, rules}) : fdg;
  const TBytes body = place == TRulesPlace::BeforeTheShapes ? shapes : Concat({shapes, after});
  const TBytes data = Art(0xF, 0xF002, Concat({head, body}));
  // Cut after each shape's client data, with its OBJ record there. What follows the shapes gets
  // a record of its own unless it shares the last shape's.
  const size_t shapesEnd = data.size() - (body.size() - shapes.size());
  const size_t cut1 = shapesEnd - connector.size();
  const bool ownRecord = place == TRulesPlace::AfterTheShapesWithABackground;
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  const auto piece = [&](size_t from, size_t to) {
    return Rec(BiffId::kMsoDrawing, TBytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                                           data.begin() + static_cast<std::ptrdiff_t>(to)));
  };
  sheet.Drawing.Add(piece(0, cut1));
  sheet.Drawing.Add(Rec(BiffId::kObj, ObjData(2, 1)));
  sheet.Drawing.Add(piece(cut1, ownRecord ? shapesEnd : data.size()));
  sheet.Drawing.Add(Rec(BiffId::kObj, ObjData(1, 2)));
  if (ownRecord) sheet.Drawing.Add(piece(shapesEnd, data.size()));
  const uint32_t next = background ? 4 : 3;
  book.Get_Globals().DrawingGroup.Add(
      Rec(BiffId::kMsoDrawingGroup,
          Art(0xF, 0xF000, Art(0, 0xF006, Le32({1024 + next, 2, next, 1, 1, next})))));
}

// Copy mode 4 puts the copied shapes at the end of the outer group and their rules at the end of
// the rules' container, wherever that stands and whatever follows the shapes; the containers'
// lengths and counts and the drawing's shape count follow, and the independent readers find the
// ids booked right. A drawing whose containers do not read still refuses, before anything changes.
TEST(WorkbookObjectEdits, CopiedObjectsFollowTheDrawingsLayout) {
  const struct {
    TRulesPlace place;
    const char* what;
    std::string before, after;
  } layouts[] = {
      {TRulesPlace::BeforeTheShapes, "rules before the shapes", "fdg 3, rules 2 of 2, group of 3",
       "fdg 5, rules 4 of 4, group of 5"},
      {TRulesPlace::AfterTheShapesWithABackground, "rules and a background shape after them",
       "fdg 4, group of 3, rules 2 of 2, shape", "fdg 6, group of 5, rules 4 of 4, shape"},
      {TRulesPlace::InTheLastShapesRecord, "rules in the record of the last shape",
       "fdg 3, group of 3, rules 2 of 2", "fdg 5, group of 5, rules 4 of 4"},
  };
  TSavedChecks checks;
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.what);
    TXlsFile file;
    BuildRulesAt(file, l.place);
    TWorkbook& book = file.Get_Workbook();
    const TSheet& sheet = *book.Get_Sheets().Get_Item(0);
    ASSERT_EQ(DrawingLayout(sheet), l.before);
    ASSERT_EQ(Rules(sheet), "rule 1 2; ");
    book.InsertAndCopyRange(0, TXlsCellRange::Create(2, 1, 7, 3), 20, 1, 1, 0, 4, 0);
    EXPECT_EQ(DrawingLayout(sheet), l.after);
    EXPECT_EQ(PictureAnchors(sheet),
              (TAnchors{{2, 1, 4, 3}, {5, 1, 7, 3}, {20, 1, 22, 3}, {23, 1, 25, 3}}));
    EXPECT_EQ(Contents(sheet), "0 charts, objects 1 2 3 4 ");
    EXPECT_EQ(Rules(sheet), "rule 1 2; rule 3 4; ");
    CheckSaved(checks, file, 0, l.what);
    TXlsFile again;
    again.Open(rtl::FromUtf8(checks.Files().end()[-2].string()));
    EXPECT_EQ(DrawingLayout(*again.Get_Workbook().Get_Sheets().Get_Item(0)), l.after)
        << "XLS read back";
  }
  checks.Run();

  // The rules' container claims more bytes than the drawing's container holds: nothing is
  // guessed.
  TXlsFile file;
  BuildRulesAt(file, TRulesPlace::AfterTheShapesWithABackground);
  TWorkbook& book = file.Get_Workbook();
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  sheet.Drawing.Get_Item(4)->Data[4] += 200;  // the record after the shapes starts with the rules
  ASSERT_EQ(DrawingLayout(sheet), "damaged");
  try {
    book.InsertAndCopyRange(0, TXlsCellRange::Create(2, 1, 7, 3), 20, 1, 1, 0, 4, 0);
    ADD_FAILURE() << "a drawing whose containers do not read took copies";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("unsupported drawing record"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Contents(sheet), "0 charts, objects 1 2 ");
}

// A note's box as the model draws one over `cells`, with `text`, the OBJ record of a note.
TDrawing::TNewShape NoteBoxShape(const TXlsCellRange& cells, const char16_t* text) {
  TDrawing::TNewShape s;
  s.ShapeType = 0xCA;  // a text box
  s.Cells = cells;
  s.ObjectType = 0x19;
  s.ObjectFlags = 0x4011;
  // The note's sub-record (22 bytes), then the end.
  s.ObjectTail = Concat({Words({0x0D, 22}), TBytes(22, 0), TBytes(4, 0)});
  s.HasText = true;
  TDrawing::ShapeText(text, {}, s.TextData, s.TextContinues);
  return s;
}

// The NOTE record of the comment at (row, col) whose box is object `objectId`.
TRecordPtr<TxBaseRecord> NoteOf(int row, int col, int objectId) {
  return Rec(BiffId::kNote,
             Concat({Words({row, col, 0, objectId, 3}), TBytes{0, 'a', 'n', 'n', 0}}));
}

// Sheet1: comments at B2 and B6 whose boxes are the two members of a group over D2:F8, and one at
// B12 whose box a connector is tied to by a rule (objects 1 the group, 2 and 3 its members, 4 the
// tied box, 5 the connector).
void BuildGroupedNotes(TXlsFile& file) {
  file.NewFile(1);
  TWorkbook& book = file.Get_Workbook();
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  TDrawing::TNewShape group;
  group.IsGroup = true;
  group.Cells = TXlsCellRange::Create(1, 3, 7, 5);
  group.GroupBox = {0, 0, 1000, 1000};
  group.ObjectType = 0;
  group.Members = {NoteBoxShape({}, u"first"), NoteBoxShape({}, u"second")};
  group.Members[0].ChildBox = {0, 0, 1000, 500};
  group.Members[1].ChildBox = {0, 500, 1000, 1000};
  TDrawing::TNewShape tied = NoteBoxShape(TXlsCellRange::Create(10, 3, 13, 5), u"tied");
  tied.Key = 1;
  TDrawing::TNewShape connector =
      TDrawing::AutoShape(32, TXlsCellRange::Create(10, 6, 12, 8), 0x01);
  connector.ShapeFlags = 0x100;
  connector.StartKey = 1;
  ASSERT_EQ(sheet.Drawing.AddShapes(book.Get_Globals(), {group, tied, connector}),
            (std::vector<int32_t>{1, 4, 5}));
  sheet.Notes.Add(NoteOf(1, 1, 2));
  sheet.Notes.Add(NoteOf(5, 1, 3));
  sheet.Notes.Add(NoteOf(11, 1, 4));
}

// Deleting the cell of a comment whose box stands in a group takes the box out of the group (a
// group left without members goes), and deleting one whose box a connector is tied to drops the
// rule, the connector staying loose; the ids and counts stay booked right for an independent
// reader, and the comments left are found at their cells by xlrd and openpyxl.
TEST(WorkbookObjectEdits, NotesInGroupsOrTiedByConnectorsGoWithTheirCells) {
  TXlsFile file;
  BuildGroupedNotes(file);
  TWorkbook& book = file.Get_Workbook();
  const TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  ASSERT_EQ(NoteCells(sheet), (TCells{{1, 1}, {5, 1}, {11, 1}}));
  ASSERT_EQ(Contents(sheet), "0 charts, objects 1 2 3 4 5 ");
  ASSERT_EQ(Rules(sheet), "rule 4 5; ");
  const struct {
    const char* what;
    std::function<void()> edit;
    TCells notes;
    std::string contents;
    std::string rules;
  } steps[] = {
      {"the first grouped note's row deleted: the group keeps the other member",
       [&] { book.DeleteRange(0, Rows(1, 1), 2, true); },
       {{4, 1}, {10, 1}},
       "0 charts, objects 1 3 4 5 ",
       "rule 3 4; "},
      {"the other grouped note's cell deleted: the empty group goes",
       [&] { book.DeleteRange(0, TXlsCellRange::Create(4, 1, 4, 1), 2, true); },
       {{9, 1}},
       "0 charts, objects 4 5 ",
       "rule 1 2; "},
      {"the tied note's cell deleted: its rule goes, the connector stays",
       [&] { book.DeleteRange(0, TXlsCellRange::Create(9, 0, 9, 2), 2, true); },
       {},
       "0 charts, objects 5 ",
       ""},
  };
  TSavedChecks checks;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.edit();
    EXPECT_EQ(NoteCells(sheet), s.notes);
    EXPECT_EQ(Contents(sheet), s.contents);
    EXPECT_EQ(Rules(sheet), s.rules);
    // One shape per object besides the outer group.
    EXPECT_EQ(sheet.Drawing.ShapeIds().size(),
              static_cast<size_t>(sheet.Drawing.ObjectsFollowingCells()) + s.notes.size() + 1);
    CheckSaved(checks, file, 0, s.what);
  }
}

// For each property table of the drawing naming another shape or a name: the shape it belongs to,
// the shapes it names ("next" of a text chain, "master") and its name; "bad table" where the
// entries and their complex data do not fill the table's length.
std::string ShapeLinks(const TSheet& sheet) {
  TBytes art;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id == BiffId::kMsoDrawing) art.insert(art.end(), r.Data.begin(), r.Data.end());
  }
  const TEscherBytes bytes{art};
  uint32_t shape = 0;
  std::string out;
  WalkEscher(bytes, [&](const TEscherHeader& h) {
    if (h.Type == 0xF00A) shape = bytes.Read(h.Body(), 4);
    if (h.Type != 0xF00B) return;
    std::string links;
    int64_t complexAt = h.Body() + 6 * h.Instance, complexEnd = complexAt;
    for (uint32_t i = 0; i < h.Instance; ++i) {
      const uint32_t id = bytes.Read(h.Body() + 6 * i, 2);
      const uint32_t value = bytes.Read(h.Body() + 6 * i + 2, 4);
      if ((id & 0x3FFF) == 0x138) links += " next " + std::to_string(value);
      if ((id & 0x3FFF) == 0x301) links += " master " + std::to_string(value);
      if ((id & 0x8000) == 0) continue;
      if ((id & 0x3FFF) == 0x380) {
        links += " name ";
        for (int64_t c = complexEnd; c + 2 < complexEnd + value; c += 2)
          links += static_cast<char>(bytes.Read(c, 2));
      }
      complexEnd += value;
    }
    if (complexEnd != h.Body() + h.Length) links += " bad table";
    if (!links.empty()) out += std::to_string(shape) + links + "; ";
  });
  return out;
}

// Deleting the cell of a comment whose box is named by another shape's properties (the next box
// of a text chain, a master) takes those properties out of the shapes that stay, their tables'
// counts and complex data following; the ids and counts stay booked right for an independent
// reader, and the comments left are found at their cells by xlrd and openpyxl.
TEST(WorkbookObjectEdits, ANoteWhoseBoxOtherShapesNameGoesWithItsCell) {
  TXlsFile file;
  file.NewFile(1);
  TWorkbook& book = file.Get_Workbook();
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  // Shapes 1025 to 1027 after the outer group: the first box's text runs on in the second, and
  // the rectangle names the second as its master and has a name (data after its table).
  TDrawing::TNewShape first = NoteBoxShape(TXlsCellRange::Create(1, 3, 4, 5), u"first");
  first.Properties = {{0x138, 1026}};
  TDrawing::TNewShape second = NoteBoxShape(TXlsCellRange::Create(5, 3, 8, 5), u"second");
  TDrawing::TNewShape rectangle = TDrawing::AutoShape(1, TXlsCellRange::Create(10, 6, 12, 8), 2);
  rectangle.Properties.emplace_back(0x301, 1026);
  const TBytes name = {'B', 0, 'o', 0, 'x', 0, 0, 0};
  rectangle.ComplexProperties = {{0x380, name}};
  ASSERT_EQ(sheet.Drawing.AddShapes(book.Get_Globals(), {first, second, rectangle}),
            (std::vector<int32_t>{1, 2, 3}));
  sheet.Notes.Add(NoteOf(1, 1, 1));
  sheet.Notes.Add(NoteOf(5, 1, 2));
  ASSERT_EQ(ShapeLinks(sheet), "1025 next 1026; 1027 master 1026 name Box; ");

  book.DeleteRange(0, TXlsCellRange::Create(5, 1, 5, 1), 2, true);
  EXPECT_EQ(NoteCells(sheet), (TCells{{1, 1}}));
  EXPECT_EQ(Contents(sheet), "0 charts, objects 1 3 ");
  EXPECT_EQ(ShapeLinks(sheet), "1027 name Box; ");
  EXPECT_EQ(sheet.Drawing.ShapeIds(), (std::vector<uint32_t>{1024, 1025, 1027}));
  EXPECT_EQ(DrawingLayout(sheet), "fdg 3, group of 3");
  TSavedChecks checks;
  CheckSaved(checks, file, 0, "the second box's cell deleted");
  checks.Run();
  TXlsFile again;
  again.Open(rtl::FromUtf8(checks.Files().front().string()));
  EXPECT_EQ(ShapeLinks(*again.Get_Workbook().Get_Sheets().Get_Item(0)), "1027 name Box; ")
      << "XLS read back";
}

// How many autofilter arrows (drop-down lists) a drawing holds, outside its charts.
int ArrowCount(const TSheet& sheet) {
  int arrows = 0;
  int32_t depth = 0;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id == BiffId::kBof) ++depth;
    if (r.Id == BiffId::kEof) --depth;
    if (r.Id == BiffId::kObj && depth == 0 && r.GetWord(4) == 0x14) ++arrows;
  }
  return arrows;
}

// A drawing holding an embedded chart gives up the objects that go all the same: autofilter
// arrows when the filter is made again or removed, a comment's box with its cell, and the chart
// itself, with its records, when its cells are cleared.
TEST(WorkbookObjectEdits, ObjectsGoFromADrawingThatHoldsAChart) {
  TXlsFile file;
  file.NewFile(1);
  TWorkbook& book = file.Get_Workbook();
  for (int32_t i = 1; i <= 4; ++i) file.SetCellValue(i, 2, i);
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  ASSERT_EQ(sheet.AddComments({{20, 1, u"noted", u"ann", false}}), 1);
  chart_records::Embed(book, chart_records::BarChart(book));
  ASSERT_EQ(Contents(sheet), "1 charts, objects 1 2 ");
  const struct {
    const char* what;
    std::function<void()> edit;
    int arrows;
    TCells notes;
    std::string contents;
  } steps[] = {
      {"a filter over A1:C1",
       [&] { sheet.SetAutoFilter(0, 0, 2); },
       3,
       {{20, 1}},
       "1 charts, objects 1 2 3 4 5 "},
      {"the filter made again, wider: its arrows are made again",
       [&] { sheet.SetAutoFilter(0, 0, 3); },
       4,
       {{20, 1}},
       "1 charts, objects 1 2 3 4 5 6 "},
      {"the comment's row deleted",
       [&] { book.DeleteRange(0, Rows(20, 20), 2, true); },
       4,
       {},
       "1 charts, objects 2 3 4 5 6 "},
      {"the filter removed", [&] { sheet.RemoveAutoFilter(); }, 0, {}, "1 charts, objects 2 "},
      {"the chart's cells cleared: the chart goes with its records",
       [&] { book.DeleteRange(0, TXlsCellRange::Create(5, 1, 15, 6), 0, true); },
       0,
       {},
       "0 charts, objects "},
  };
  TSavedChecks checks;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.edit();
    EXPECT_EQ(ArrowCount(sheet), s.arrows);
    EXPECT_EQ(NoteCells(sheet), s.notes);
    EXPECT_EQ(Contents(sheet), s.contents);
    CheckSaved(checks, file, 0, s.what);
  }
}

// The FDG of each drawing an embedded chart holds of its own: the last shape id it gives.
std::vector<uint32_t> ChartDrawingLastIds(const TSheet& sheet) {
  std::vector<uint32_t> out;
  int32_t depth = 0;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id == BiffId::kBof) ++depth;
    if (r.Id == BiffId::kEof) --depth;
    if (r.Id != BiffId::kMsoDrawing || depth == 0) continue;
    WalkEscher(TEscherBytes{r.Data}, [&](const TEscherHeader& h) {
      if (h.Type == 0xF008) out.push_back(TEscherBytes{r.Data}.Read(h.Body() + 4, 4));
    });
  }
  return out;
}

// An embedded chart holding a drawing of its own (a rectangle on the chart) is copied with its
// cells in copy mode 4: the copy's own shapes take ids nothing else uses, its drawing says which
// it gave last, and everything reads back from an XLS save. The sheet still takes new shapes and
// gives up the copy when its cells are cleared.
TEST(WorkbookObjectEdits, CopyModeFourTakesAChartWithADrawingOfItsOwn) {
  TXlsFile file;
  file.NewFile(1);
  TWorkbook& book = file.Get_Workbook();
  for (int32_t i = 1; i <= 4; ++i) file.SetCellValue(i, 2, i);
  // Ids at the far end of the sheet's first cluster, which this test never reaches otherwise.
  constexpr uint32_t kGroup = 0x1, kPatriarch = 0x4, kAnchored = 0xA00;
  const TBytes own = Art(
      0xF, 0xF002,
      Concat(
          {Art(0x20, 0xF008, Le32({2, 2047})),
           Art(0xF, 0xF003,
               Concat(
                   {Art(0xF, 0xF004,
                        Concat({Art(1, 0xF009, TBytes(16, 0)), Sp(0, 2046, kGroup | kPatriarch)})),
                    Art(0xF, 0xF004, Concat({Sp(1, 2047, kAnchored), Art(0, 0xF011, {})}))}))}));
  std::vector<chart_records::TRec> chart = chart_records::BarChart(book);
  chart.insert(chart.end() - 1, {{BiffId::kMsoDrawing, own}, {BiffId::kObj, ObjData(2, 1)}});
  chart_records::Embed(book, chart);
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  ASSERT_EQ(Contents(sheet), "1 charts, objects 1 ");
  ASSERT_EQ(ChartDrawingLastIds(sheet), (std::vector<uint32_t>{2047}));

  const auto idsUnique = [](const TSheet& s) {
    std::vector<uint32_t> ids = s.Drawing.ShapeIds();
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
  };
  book.InsertAndCopyRange(0, TXlsCellRange::Create(5, 1, 15, 6), 30, 1, 1, 0, 4, 0);
  EXPECT_EQ(Contents(sheet), "2 charts, objects 1 2 ");
  EXPECT_EQ(PictureAnchors(sheet), (TAnchors{{5, 1, 15, 6}, {30, 1, 40, 6}}));
  const std::vector<uint32_t> ids = sheet.Drawing.ShapeIds();
  ASSERT_EQ(ids.size(), 7u) << "the outer group, two charts' shapes, two of each chart's own";
  EXPECT_TRUE(idsUnique(sheet));
  const std::vector<uint32_t> last = ChartDrawingLastIds(sheet);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0], 2047u);
  EXPECT_NE(last[1], 2047u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), last[1]), ids.end()) << "an id the copy holds";

  const std::filesystem::path xls = testing_paths::UniqueTempPath("objects", ".xls");
  file.Save(rtl::FromUtf8(xls.string()));
  {
    TXlsFile again;
    again.Open(rtl::FromUtf8(xls.string()));
    const TSheet& read = *again.Get_Workbook().Get_Sheets().Get_Item(0);
    EXPECT_EQ(Contents(read), "2 charts, objects 1 2 ");
    EXPECT_EQ(read.Drawing.ShapeIds(), ids);
    EXPECT_EQ(ChartDrawingLastIds(read), last);
  }
  std::filesystem::remove(xls);

  // New shapes go among the sheet's own, not into a chart's drawing.
  sheet.SetAutoFilter(0, 0, 1);
  EXPECT_EQ(ArrowCount(sheet), 2);
  EXPECT_TRUE(idsUnique(sheet));
  book.DeleteRange(0, TXlsCellRange::Create(30, 0, 41, 8), 0, true);
  EXPECT_EQ(Contents(sheet), "1 charts, objects 1 3 4 ");
  EXPECT_EQ(ChartDrawingLastIds(sheet), (std::vector<uint32_t>{2047}));
}

// LibreOffice, reading what we saved, finds the pictures and comments where the copies put
// them: a picture copied with its cells (copy mode 4), then the sheet copied into another
// workbook.
TEST(WorkbookObjectEdits, LibreOfficeFindsCopiedPicturesAndCommentsAtTheirCells) {
  TXlsFile from;
  BuildBook(from);
  TSheet& source = *from.Get_Workbook().Get_Sheets().Get_Item(0);
  source.CustomViews.Clear();
  from.Get_Workbook().InsertAndCopyRange(0, TXlsCellRange::Create(2, 1, 8, 5), 20, 1, 1, 0, 4, 0);
  ASSERT_EQ(PictureAnchors(source), (TAnchors{{5, 3, 8, 5}, {23, 3, 26, 5}}));
  TXlsFile into;
  into.NewFile(1);
  into.InsertAndCopySheets(1, 2, 1, &from);

  const auto reports = LibreOfficeReadsEach({&from, &into}, R"PY(
names = package.namelist()
for name in sorted(n for n in names if n.startswith('xl/drawings/drawing')):
    xml = package.read(name).decode()
    for a in re.findall(r'<xdr:twoCellAnchor.*?</xdr:twoCellAnchor>', xml):
        if '<xdr:pic>' in a:
            print('picture', re.findall(r'<xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>', a))
for name in sorted(n for n in names if re.match(r'xl/comments\d*\.xml', n)):
    print('comments', re.findall(r'<comment ref="(\w+)"', package.read(name).decode()))
)PY");
  if (!reports) GTEST_SKIP() << "Python 3 or LibreOffice (soffice) is not installed";
  for (const std::string& report : *reports) {
    // LibreOffice ends a picture whose far corner starts a row at the end of the row before.
    EXPECT_EQ(report,
              "picture [('3', '5'), ('5', '7')]\n"
              "picture [('3', '23'), ('5', '25')]\n"
              "comments ['B3', 'B21']\n");
  }
}

// Two pixels wide, so that it is told apart from kPixel however a reader stores it.
const TBytes kWidePixel = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                           0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,
                           0x08, 0x02, 0x00, 0x00, 0x00, 0x7B, 0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00,
                           0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x60, 0xF8, 0x0F,
                           0x44, 0x00, 0x05, 0x02, 0x01, 0xFF, 0xC1, 0x2B, 0x96, 0x9F, 0x00, 0x00,
                           0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The images the pictures of `sheet` show, in drawing order, as the store holds them.
std::vector<TBytes> ShownImages(const TSheet& sheet) {
  const std::vector<TPictureStoreEntry> store =
      TDrawingPictureReader::ReadStore(sheet.Get_Globals().DrawingGroup);
  std::vector<TBytes> out;
  for (const TDrawingPictureInfo& p : TDrawingPictureReader::ReadPictures(sheet.Drawing)) {
    if (p.BlipIndex >= 1 && p.BlipIndex <= store.size())
      out.push_back(store[p.BlipIndex - 1].Image);
    else
      out.push_back({});
  }
  return out;
}

// A picture that goes gives its use of the stored image back; an image nothing shows any more
// leaves the store when the workbook is saved, and the pictures left show the same images under
// their new numbers, for us, for olefile's own count and for LibreOffice.
TEST(WorkbookObjectEdits, ImagesNothingShowsLeaveThePictureStore) {
  const struct {
    const char* what;
    bool otherSheet;  // the second picture stands on the second sheet
    std::function<void(TXlsFile&)> edit;
    std::vector<TBytes> store;  // the images stored after the save
  } cases[] = {
      {"the first picture's cells cleared",
       false,
       [](TXlsFile& f) {
         f.Get_Workbook().DeleteRange(0, TXlsCellRange::Create(5, 3, 8, 5), 0, true);
       },
       {kWidePixel}},
      {"the sheet of the first picture deleted",
       true,
       [](TXlsFile& f) {
         f.Set_ActiveSheet(1);
         f.DeleteSheet(1);
       },
       {kWidePixel}},
      {"a copy of its sheet still shows it",
       false,
       [](TXlsFile& f) {
         f.InsertAndCopySheets(1, 3, 1);
         f.Get_Workbook().DeleteRange(0, TXlsCellRange::Create(5, 3, 8, 5), 0, true);
       },
       {kPixel, kWidePixel}},
      {"nothing went", false, [](TXlsFile&) {}, {kPixel, kWidePixel}},
  };
  const std::string python = testing_paths::PythonWith("xlrd, olefile");
  std::vector<std::vector<std::string>> saved;  // checked together when every case has saved
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(2);
    TSheet& first = *file.Get_Workbook().Get_Sheets().Get_Item(0);
    TSheet& second = *file.Get_Workbook().Get_Sheets().Get_Item(c.otherSheet ? 1 : 0);
    first.Drawing.AddPictures(
        first.Get_Globals(),
        {{TXlsCellRange::Create(5, 3, 7, 4), {}, XlsOldPictures::PngEntry(kPixel)}});
    second.Drawing.AddPictures(
        second.Get_Globals(),
        {{TXlsCellRange::Create(1, 7, 2, 8), {}, XlsOldPictures::PngEntry(kWidePixel)}});
    c.edit(file);

    const std::filesystem::path xls = testing_paths::UniqueTempPath("picture-store", ".xls");
    file.Save(rtl::FromUtf8(xls.string()));
    TXlsFile again;
    again.Open(rtl::FromUtf8(xls.string()));
    std::vector<TBytes> stored;
    for (const TPictureStoreEntry& e :
         TDrawingPictureReader::ReadStore(again.Get_Workbook().Get_Globals().DrawingGroup))
      stored.push_back(e.Image);
    EXPECT_EQ(stored, c.store);
    // The wide picture shows the wide image wherever it now stands.
    std::vector<TBytes> shown;
    for (int32_t i = 0; i < again.Get_SheetCount(); ++i) {
      for (const TBytes& image : ShownImages(*again.Get_Workbook().Get_Sheets().Get_Item(i)))
        shown.push_back(image);
    }
    EXPECT_NE(std::find(shown.begin(), shown.end(), kWidePixel), shown.end());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), TBytes()), 0) << "a picture shows nothing";
    saved.push_back({xls.string()});
  }
  if (!python.empty()) {
    const auto reports = testing_paths::RunPythonEach(python, drawing_check::kScript, saved);
    for (size_t i = 0; i < reports.size(); ++i)
      EXPECT_EQ(reports[i].find("picture references"), std::string::npos) << cases[i].what << "\n"
                                                                          << reports[i];
  }
  for (const auto& args : saved) std::filesystem::remove(args.front());
}

// LibreOffice shows the picture left, with its own image, after the other one went.
TEST(WorkbookObjectEdits, LibreOfficeShowsThePictureLeftInTheStore) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "no Python 3 interpreter";
  TXlsFile file;
  file.NewFile(1);
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  sheet.Drawing.AddPictures(
      sheet.Get_Globals(),
      {{TXlsCellRange::Create(5, 3, 7, 4), {}, XlsOldPictures::PngEntry(kPixel)},
       {TXlsCellRange::Create(1, 7, 2, 8), {}, XlsOldPictures::PngEntry(kWidePixel)}});
  file.Get_Workbook().DeleteRange(0, TXlsCellRange::Create(5, 3, 8, 5), 0, true);
  const std::filesystem::path xls = testing_paths::UniqueTempPath("picture-left", ".xls");
  file.Save(rtl::FromUtf8(xls.string()));
  const std::string report =
      testing_paths::RunPython(python, drawing_check::LibreOfficePackageScript(R"PY(
import struct
for name in sorted(n for n in package.namelist() if n.startswith('xl/media/')):
    image = package.read(name)
    if image[:8] == b'\x89PNG\r\n\x1a\n':
        print('png', *struct.unpack('>II', image[16:24]))
    else:
        print('other', name)
for name in sorted(n for n in package.namelist() if n.startswith('xl/drawings/drawing')):
    xml = package.read(name).decode()
    for a in re.findall(r'<xdr:twoCellAnchor.*?</xdr:twoCellAnchor>', xml):
        if '<xdr:pic>' in a:
            print('picture', re.findall(r'<xdr:col>(\d+)</xdr:col>', a))
)PY"),
                               {xls.string()});
  std::filesystem::remove(xls);
  if (report == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(report, "png 2 1\npicture ['7', '9']\n");
}

// Gives every client anchor of the sheet's drawing the flags `flags` (2: moves with its cells
// but keeps its size).
void SetAnchorFlags(TSheet& sheet, int flags) {
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    TBytes& d = sheet.Drawing.Get_Item(i)->Data;
    for (size_t p = 0; p + 10 <= d.size(); ++p) {
      if (d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 0x10 && d[p + 3] == 0xF0 && d[p + 4] == 18) {
        d[p + 8] = static_cast<uint8_t>(flags);
        d[p + 9] = 0;
      }
    }
  }
}

// The height (twips) and width (1/256 characters) the first picture of the active sheet covers,
// measured with the rows and columns as the file gives them.
std::pair<double, double> PictureSize(const TXlsFile& file) {
  const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(file.Get_ActiveSheet() - 1);
  const std::vector<TDrawingPictureInfo> pictures =
      TDrawingPictureReader::ReadPictures(sheet.Drawing);
  if (pictures.empty()) return {-1, -1};
  const TDrawingPictureInfo& p = pictures[0];
  const auto edge = [](int32_t line, int32_t offset, int32_t parts, auto&& size) {
    double at = 0;
    for (int32_t i = 0; i < line; ++i) at += size(i);
    return at + size(line) * offset / parts;
  };
  const auto row = [&](int32_t r) { return file.GetRowHeight(r + 1, true); };
  const auto col = [&](int32_t c) { return file.GetColWidth(c + 1, true); };
  return {edge(p.Row2, p.Dy2, 256, row) - edge(p.Row1, p.Dy1, 256, row),
          edge(p.Col2, p.Dx2, 1024, col) - edge(p.Col1, p.Dx1, 1024, col)};
}

// A picture that moves with its cells but keeps its size keeps it through every change of row
// heights, column widths and hidden rows and columns, whichever setting makes it.
TEST(WorkbookObjectEdits, APictureThatKeepsItsSizeKeepsItWhenRowsAndColumnsChange) {
  const struct {
    const char* what;
    std::function<void(TXlsFile&)> change;
  } cases[] = {
      {"a row under it hidden by its options",
       [](TXlsFile& f) { f.SetRowOptions(5, f.GetRowOptions(5) | 0x20); }},
      {"a column under it hidden by its options",
       [](TXlsFile& f) { f.SetColOptions(4, f.GetColOptions(4) | 0x01); }},
      {"the default row height", [](TXlsFile& f) { f.Set_DefaultRowHeight(600); }},
      {"the default column width", [](TXlsFile& f) { f.Set_DefaultColWidth(5000); }},
      {"a wide column's settings copied under it",
       [](TXlsFile& f) {
         f.SetColWidth(12, 7000);
         f.CopyColFormats(12, 4, 1);
       }},
      {"a row under it made taller", [](TXlsFile& f) { f.SetRowHeight(5, 900); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(1);
    TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
    sheet.Drawing.AddPictures(sheet.Get_Globals(), {{TXlsCellRange::Create(3, 2, 5, 4),
                                                     {100, 64, 200, 128},
                                                     XlsOldPictures::PngEntry(kPixel)}});
    SetAnchorFlags(sheet, 2);
    const auto [height, width] = PictureSize(file);
    c.change(file);
    const auto [newHeight, newWidth] = PictureSize(file);
    // An offset holds 1/256 of a row and 1/1024 of a column: a size is kept to within that.
    EXPECT_NEAR(newHeight, height, 4);
    EXPECT_NEAR(newWidth, width, 8);
  }
}

TEST(WorkbookObjectEdits, AFontIndexInCopiedBytesNamesTheEqualFontOfTheDestination) {
  TXlsFile from;
  from.NewFile(1);
  TXlsFile into;
  into.NewFile(1);
  TWorkbookGlobals& source = from.Get_Workbook().Get_Globals();
  TWorkbookGlobals& dest = into.Get_Workbook().Get_Globals();
  TVzFont bold = source.Formats.Fonts.GetFont(0);
  bold.Style = bold.Style.With(TVzFontStyle::Bold);
  bold.Size20 = 260;
  const int32_t font = source.Formats.Fonts.AddFont(bold);
  const TBytes bytes = {0xAA, static_cast<uint8_t>(font), static_cast<uint8_t>(font >> 8), 0xBB};
  TBytes copied = bytes;
  TSheetInfo between(0, 0, 0, &source, &dest, static_cast<TSheet*>(nullptr), nullptr, false);
  between.FixCopyFont(1, bytes, copied);
  const int32_t now = copied[1] | (copied[2] << 8);
  EXPECT_TRUE(dest.Formats.Fonts.GetFont(now).Equals(bold)) << now;
  EXPECT_EQ(copied[0], 0xAA);
  EXPECT_EQ(copied[3], 0xBB);
  // Within one workbook the index stays; bytes too short are left alone.
  TSheetInfo within(0, 0, 0, &source, &source, static_cast<TSheet*>(nullptr), nullptr, false);
  TBytes same = bytes;
  within.FixCopyFont(1, bytes, same);
  EXPECT_EQ(same, bytes);
  // A font only its owner uses (as a chart's own) is not shared by a copy within the workbook:
  // the copy names an equal shareable font, the same one for the whole operation.
  TVzFont own = bold;
  own.Size20 = 280;
  const int32_t ownIndex = source.Formats.Fonts.AddNotReusableFont(new TFontRecord(own, false));
  const TBytes ownBytes = {static_cast<uint8_t>(ownIndex), static_cast<uint8_t>(ownIndex >> 8)};
  TBytes once = ownBytes, twice = ownBytes;
  within.FixCopyFont(0, ownBytes, once);
  within.FixCopyFont(0, ownBytes, twice);
  const int32_t shared = once[0] | (once[1] << 8);
  EXPECT_NE(shared, ownIndex);
  EXPECT_EQ(twice, once);
  EXPECT_TRUE(source.Formats.Fonts.GetFont(shared).Equals(own));
  EXPECT_TRUE(source.Formats.Fonts.GetFontRecord(shared)->Get_Reusable());
  TBytes shortBytes = {1};
  between.FixCopyFont(1, bytes, shortBytes);
  EXPECT_EQ(shortBytes, TBytes{1});
}

// A comment's box keeps its place and size when cells change size: widening a column under it
// and hiding its first row leave the box as wide and as high as it was, so it ends in an earlier
// column and a later row.
TEST(WorkbookObjectEdits, ACommentBoxKeepsItsSizeWhenColumnsAndRowsChange) {
  TXlsFile file;
  file.NewFile(1);
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  ASSERT_EQ(sheet.AddComments({{4, 1, u"boxed", u"ann", true}}), 1);
  const TXlsCellRange before = sheet.GetCommentProperties(4, 1)->Box;
  ASSERT_EQ(before.Left, 2);
  // Column D (under the box) three times as wide: the box now ends in D.
  file.SetColWidth(4, 3 * sheet.GetColWidth(3, false));
  const TXlsCellRange wider = sheet.GetCommentProperties(4, 1)->Box;
  EXPECT_EQ(wider.Left, before.Left);
  EXPECT_EQ(wider.Right, 3);
  // The box's first row hidden: the box keeps its place and height, over the rows below.
  file.SetRowHidden(before.Top, true);
  const TXlsCellRange hidden = sheet.GetCommentProperties(4, 1)->Box;
  EXPECT_GT(hidden.Bottom, wider.Bottom);
  EXPECT_EQ(hidden.Left, wider.Left);
  TSavedChecks checks;
  CheckSaved(checks, file, 0);
}

// A chart whose series values are a memory area over two parts of a column and whose categories
// are an array constant beside a cell follows rows inserted above and a row deleted: the XLS save
// holds the arranged tokens with the cell list made again (olefile reads the bytes), xlrd opens
// it, we read the same formulas back and LibreOffice still finds the chart.
TEST(WorkbookObjectEdits, ChartFormulasWithDataAfterTheirTokensFollowEditsThroughASave) {
  using namespace chart_records;
  // (B2:B3,B5) as a memory area with its cell list.
  const auto values = [](TWorkbook& book, const std::string& first, const std::string& second,
                         const std::vector<std::vector<int>>& rects) {
    const TBytes a = Tokens(book, first), b = Tokens(book, second);
    TBytes list = W(static_cast<int32_t>(rects.size()));
    for (const auto& r : rects)
      for (int v : r) list = Concat({list, W(v)});
    return std::make_pair(Concat({{0x26, 0, 0, 0, 0},
                                  W(static_cast<int32_t>(a.size() + b.size() + 1)),
                                  a,
                                  b,
                                  {ptg::Union}}),
                          list);
  };
  // {7} beside a cell.
  const auto categories = [](TWorkbook& book, const std::string& cell) {
    return std::make_pair(Concat({{0x60, 0, 0, 0, 0, 0, 0, 0}, Tokens(book, cell), {ptg::Union}}),
                          Concat({{0, 0, 0, 1}, F64(7)}));
  };
  const auto brai = [](uint8_t which, const std::pair<TBytes, TBytes>& f) {
    TRec r = Brai(which, f.first);
    r.Data = Concat({r.Data, f.second});
    return r;
  };
  TXlsFile file;
  file.NewFile(1);
  for (int32_t i = 1; i <= 6; ++i) file.SetCellValue(i, 2, i);
  TWorkbook& book = file.Get_Workbook();
  std::vector<TRec> chart = BarChart(book);
  for (TRec& r : chart) {
    if (r.Id != 0x1051 || r.Data.size() <= 8) continue;
    if (r.Data[0] == 1)
      r = brai(1, values(book, "Sheet1!$B$2:$B$3", "Sheet1!$B$5", {{1, 2, 1, 1}, {4, 4, 1, 1}}));
    if (r.Data[0] == 2) r = brai(2, categories(book, "Sheet1!$A$1"));
  }
  Embed(book, chart, TXlsCellRange::Create(7, 4, 12, 8));
  book.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 2, 0, 0, 2);
  book.DeleteRange(0, Rows(3, 3), 2, true);
  // B2:B3 went to B4:B5, then lost its first row; B5 went to B7, then B6; A1 went to A3.
  const TBytes expected = Concat(
      {brai(1, values(book, "Sheet1!$B$4:$B$4", "Sheet1!$B$6", {{3, 3, 1, 1}, {5, 5, 1, 1}})).Data,
       brai(2, categories(book, "Sheet1!$A$3")).Data});
  const TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  TBytes held;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id == BiffId::kBrai && r.GetWord(6) > 0 && r.Data[0] != 0) held = Concat({held, r.Data});
  }
  ASSERT_EQ(held, expected);

  const std::filesystem::path xls = testing_paths::UniqueTempPath("object-memarea", ".xls");
  file.Save(rtl::FromUtf8(xls.string()));
  {
    TXlsFile again;
    again.Open(rtl::FromUtf8(xls.string()));
    EXPECT_EQ(DrawingFormulas(again, *again.Get_Workbook().Get_Sheets().Get_Item(0)),
              DrawingFormulas(file, sheet));
  }
  if (const std::string python = testing_paths::PythonWith("xlrd, olefile"); !python.empty()) {
    // The series' BRAI records as saved, and the column xlrd reads (the rows inserted are
    // copies of the first).
    const std::string read = testing_paths::RunPython(python, R"PY(
import sys, struct, olefile, xlrd
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, out = 0, ''
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    if rid == 0x1051 and len(body) > 8 and body[0] != 0 and struct.unpack_from('<H', body, 6)[0]:
        out += body.hex()
    at += 4 + size
print(out)
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print([s.cell_value(r, 1) for r in range(s.nrows)])
)PY",
                                                      {xls.string()});
    std::string hex;
    for (uint8_t b : expected) {
      static const char* digits = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    EXPECT_EQ(read, hex + "\n[1.0, 1.0, 1.0, 3.0, 4.0, 5.0, 6.0]\n");
  }
  const auto report = LibreOfficeReads(file, R"PY(
names = package.namelist()
print('charts', len([n for n in names if re.match(r'xl/charts/chart\d+\.xml$', n)]))
)PY");
  std::filesystem::remove(xls);
  if (!report) GTEST_SKIP() << "Python 3 or LibreOffice (soffice) is not installed";
  EXPECT_EQ(*report, "charts 1\n");
}

}  // namespace object_edits
