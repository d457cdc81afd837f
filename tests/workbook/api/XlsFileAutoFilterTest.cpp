// A sheet's autofilter set, replaced and removed: one drop-down arrow per header column (a merged
// header cell gets one), the hidden filter-database name over the header, the filter's column
// count; edits of rows and columns through the filter rebuild its arrows, edits through part of
// its header leave it in place, deleting its header removes it, and copied sheets carry it. Saved
// files pass the independent drawing check (python3-olefile, python3-xlrd) and read back here, in
// python3-xlrd and in LibreOffice; a package save writes the filter, which openpyxl reads back.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "rtl/Clock.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/globals/XlsNameList.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsEscher.h"

namespace {

namespace fs = std::filesystem;

TSheet& Sheet(TXlsFile& file, int32_t index) {
  return *file.Get_Workbook().Get_Sheets().Get_Item(index);
}

// The cells of a one-cell-tall arrow over columns first..last of `row`, as its anchor holds them
// (its far corner at the top left of the cell after).
TXlsCellRange Arrow(int32_t row, int32_t first, int32_t last) {
  return TXlsCellRange::Create(row, first, row + 1, last + 1);
}

std::vector<TXlsCellRange> Arrows(int32_t row, std::initializer_list<int32_t> columns) {
  std::vector<TXlsCellRange> out;
  for (const int32_t c : columns) out.push_back(Arrow(row, c, c));
  return out;
}

std::vector<int> FilterCells(const TSheet& sheet) {
  const TXlsCellRange r = sheet.GetAutoFilterRange();
  if (r.IsNull()) return {};
  return {r.Top, r.Left, r.Bottom, r.Right};
}

TDrawingGroupTable GroupTable(TXlsFile& file) {
  TDrawingGroupTable table;
  table.Read(ReadDrawingGroupData(file.Get_Workbook().Get_Globals().DrawingGroup, false));
  return table;
}

TEST(XlsFileAutoFilter, OneArrowPerHeaderSpanAndTheNameOverTheHeader) {
  const struct {
    const char* what;
    std::vector<std::vector<int>> merged;  // first row, first column, last row, last column
    int row, first, last;
    std::vector<TXlsCellRange> arrows;
  } cases[] = {
      {"three columns", {}, 1, 1, 3, Arrows(1, {1, 2, 3})},
      {"columns given right to left", {}, 1, 3, 1, Arrows(1, {1, 2, 3})},
      {"B1:C1 merged", {{0, 1, 0, 2}}, 0, 0, 3, {Arrow(0, 0, 0), Arrow(0, 1, 2), Arrow(0, 3, 3)}},
      {"one column", {}, 4, 2, 2, Arrows(4, {2})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(1);
    TSheet& sheet = Sheet(file, 0);
    for (const auto& m : c.merged) sheet.MergedCells.MergeCells(m[0], m[1], m[2], m[3], false);
    sheet.SetAutoFilter(c.row, c.first, c.last);
    const int first = std::min(c.first, c.last), last = std::max(c.first, c.last);
    EXPECT_TRUE(sheet.HasAutoFilter());
    EXPECT_EQ(sheet.SortAndFilter.FilterColumnCount(), last - first + 1);
    EXPECT_EQ(FilterCells(sheet), (std::vector<int>{c.row, first, c.row, last}));
    EXPECT_TRUE(sheet.HasAutoFilter(c.row, last));
    EXPECT_FALSE(sheet.HasAutoFilter(c.row + 1, last));
    EXPECT_EQ(sheet.Drawing.AnchorRanges(), c.arrows);
    // The outer group and one shape per arrow, each with its own id, booked in the group.
    const std::vector<uint32_t> ids = sheet.Drawing.ShapeIds();
    EXPECT_EQ(ids.size(), c.arrows.size() + 1);
    EXPECT_EQ(GroupTable(file).ShapesSaved, ids.size());
    // The name is the hidden built-in filter name local to the sheet.
    const TNameRecord* name = file.Get_Workbook().Get_Globals().Names.GetName(
        0, UString(1, TBuiltInNames::FilterDatabase));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->OptionFlags & 0x21, 0x21);
  }
}

TEST(XlsFileAutoFilter, SettingAgainReplacesTheArrowsAndRemovingLeavesOtherShapes) {
  TXlsFile file;
  file.NewFile(1);
  TSheet& sheet = Sheet(file, 0);
  const TXlsCellRange shape = TXlsCellRange::Create(5, 5, 7, 6);  // E6:F7 as anchored
  sheet.AddAutoShape(1, TXlsCellRange::Create(5, 5, 6, 5));
  sheet.SetAutoFilter(0, 0, 2);
  sheet.SetAutoFilter(0, 0, 1);
  std::vector<TXlsCellRange> expected = {shape, Arrow(0, 0, 0), Arrow(0, 1, 1)};
  EXPECT_EQ(sheet.Drawing.AnchorRanges(), expected);
  // The replaced arrows gave their ids back: the new ones take them again.
  EXPECT_EQ(sheet.Drawing.ShapeIds(), (std::vector<uint32_t>{1024, 1025, 1026, 1027}));
  EXPECT_EQ(GroupTable(file).ShapesSaved, 4u);
  EXPECT_EQ(sheet.SortAndFilter.FilterColumnCount(), 2);
  EXPECT_EQ(FilterCells(sheet), (std::vector<int>{0, 0, 0, 1}));

  sheet.RemoveAutoFilter();
  EXPECT_FALSE(sheet.HasAutoFilter());
  EXPECT_EQ(sheet.SortAndFilter.IndexOf(TSortAndFilter::kAutoFilterInfo), -1);
  EXPECT_EQ(sheet.Drawing.AnchorRanges(), std::vector<TXlsCellRange>{shape});
  EXPECT_EQ(sheet.Drawing.ShapeIds(), (std::vector<uint32_t>{1024, 1025}));
  EXPECT_EQ(GroupTable(file).ShapesSaved, 2u);
  // The name stays until the name list is asked to drop it.
  EXPECT_NE(
      file.Get_Workbook().Get_Globals().Names.GetName(0, UString(1, TBuiltInNames::FilterDatabase)),
      nullptr);

  // A drawing that held nothing but arrows goes with them, and the group forgets it.
  TXlsFile only;
  only.NewFile(1);
  // Set again and again, it takes back the ids it gave: the group does not grow.
  for (int i = 0; i < 5; ++i) Sheet(only, 0).SetAutoFilter(2, 0, 3);
  EXPECT_EQ(Sheet(only, 0).Drawing.ShapeIds(),
            (std::vector<uint32_t>{1024, 1025, 1026, 1027, 1028}));
  EXPECT_EQ(GroupTable(only).Clusters.size(), 1u);
  EXPECT_EQ(GroupTable(only).DrawingsSaved, 1u);
  Sheet(only, 0).RemoveAutoFilter();
  EXPECT_TRUE(Sheet(only, 0).Drawing.IsEmpty());
  EXPECT_EQ(GroupTable(only).DrawingsSaved, 0u);
  EXPECT_EQ(GroupTable(only).ShapesSaved, 0u);
}

TEST(XlsFileAutoFilter, ArrowsWhoseListDataLengthIsNotKeptAreFoundAndFollowEdits) {
  // Writers may give the list data any length word (it is not to be trusted): such arrows are
  // still the autofilter's, and tie nothing to cells.
  TXlsFile file;
  file.NewFile(1);
  TSheet& sheet = Sheet(file, 0);
  sheet.SetAutoFilter(1, 1, 2);
  constexpr size_t kListDataLength = 22 + 24 + 2;  // after the common part and the scroll data
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    TxBaseRecord* r = sheet.Drawing.Get_Item(i);
    if (r->Id != BiffId::kObj) continue;
    ASSERT_EQ(r->GetWord(kListDataLength - 2), 0x0013);
    r->Data[kListDataLength] = 0xEE;
    r->Data[kListDataLength + 1] = 0x1F;
  }
  file.Get_Workbook().InsertAndCopyRange(
      0, TXlsCellRange::Create(0, 2, TVzConsts::Get_Max_Rows(), 2), 0, 2, 0, 1, 2, 3);
  EXPECT_EQ(sheet.Drawing.AnchorRanges(), Arrows(1, {1, 2, 3}));
  sheet.RemoveAutoFilter();
  EXPECT_TRUE(sheet.Drawing.IsEmpty());
}

TEST(XlsFileAutoFilter, HeadersAndDrawingsThatCannotTakeArrowsChangeNothing) {
  struct TCase {
    const char* what;
    int row, first, last;
    int error;
    std::function<void(TSheet&)> prepare;
  } cases[] = {
      {"the arrows' far corner below the last row", 65535, 0, 1, 49, nullptr},
      {"the arrows' far corner right of the last column", 0, 254, 255, 50, nullptr},
      {"a header below the rows a sheet is saved with", 70000, 0, 1, 49, nullptr},
      {"a drawing whose embedded chart's records do not end", 3, 1, 3, 30,
       [](TSheet& sheet) {
         sheet.Drawing.Add(TRecordPtr<TxBaseRecord>(
             RecordFromImage(RecordImage(BiffId::kBof, TBytes(16, 0))).release()));
       }},
      {"an OBJ record without a shape", 3, 1, 3, 30,
       [](TSheet& sheet) {
         TBytes obj = {0x15, 0, 0x12, 0, 0x08, 0, 9, 0};
         obj.resize(26, 0);
         sheet.Drawing.Add(
             TRecordPtr<TxBaseRecord>(RecordFromImage(RecordImage(BiffId::kObj, obj)).release()));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(1);
    TSheet& sheet = Sheet(file, 0);
    sheet.SetAutoFilter(3, 1, 2);
    if (c.prepare) c.prepare(sheet);
    const int32_t records = sheet.Drawing.Get_Count();
    const TBytes group =
        ReadDrawingGroupData(file.Get_Workbook().Get_Globals().DrawingGroup, false);
    EXPECT_EQ(testing_errors::ErrorOf([&] { sheet.SetAutoFilter(c.row, c.first, c.last); }),
              c.error);
    EXPECT_EQ(sheet.Drawing.Get_Count(), records);
    EXPECT_EQ(sheet.Drawing.AnchorRanges(), Arrows(3, {1, 2}));
    EXPECT_EQ(ReadDrawingGroupData(file.Get_Workbook().Get_Globals().DrawingGroup, false), group);
    EXPECT_EQ(FilterCells(sheet), (std::vector<int>{3, 1, 3, 2}));
    EXPECT_EQ(sheet.SortAndFilter.FilterColumnCount(), 2);
  }
}

class XlsFileAutoFilterSaved : public drawing_check::TDrawingCheckTest {};

TEST_F(XlsFileAutoFilterSaved, TheSavedFilterReadsBackHereAndElsewhere) {
  TXlsFile file;
  file.NewFile(2);
  TSheet& first = Sheet(file, 0);
  first.MergedCells.MergeCells(0, 1, 0, 2, false);
  first.SetAutoFilter(0, 0, 3);
  Sheet(file, 1).AddAutoShape(1, TXlsCellRange::Create(8, 0, 8, 0));
  Sheet(file, 1).SetAutoFilter(1, 1, 2);
  EXPECT_EQ(Check(file), "drawings 2\n");

  const fs::path path = SaveXls(file);
  TXlsFile again;
  again.Open(UString(path.u16string()));
  EXPECT_EQ(FilterCells(Sheet(again, 0)), (std::vector<int>{0, 0, 0, 3}));
  EXPECT_EQ(Sheet(again, 0).Drawing.AnchorRanges(),
            (std::vector<TXlsCellRange>{Arrow(0, 0, 0), Arrow(0, 1, 2), Arrow(0, 3, 3)}));
  EXPECT_EQ(FilterCells(Sheet(again, 1)), (std::vector<int>{1, 1, 1, 2}));
  // The read filter can be set again: its arrows are found and replaced.
  Sheet(again, 0).SetAutoFilter(0, 0, 1);
  EXPECT_EQ(Sheet(again, 0).Drawing.AnchorRanges(),
            (std::vector<TXlsCellRange>{Arrow(0, 0, 0), Arrow(0, 1, 2)}));
  EXPECT_EQ(Check(again), "drawings 2\n");

  // xlrd finds the hidden filter-database names over the headers.
  const std::string names = testing_paths::RunPython(python_, R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
for n in book.name_obj_list:
    print(n.name, n.scope, n.hidden, n.area2d(clipped=False)[1:])
)PY",
                                                     {path.string()});
  EXPECT_EQ(names, "_FilterDatabase 0 1 (0, 1, 0, 4)\n_FilterDatabase 1 1 (1, 2, 1, 3)\n");

  // LibreOffice, converting the file to a package, finds an autofilter over each header.
  const std::string refs =
      testing_paths::RunPython(python_, drawing_check::LibreOfficePackageScript(R"PY(
for n in (1, 2):
    print(re.findall(r'<autoFilter ref="([A-Z0-9:]+)"', package.read('xl/worksheets/sheet%d.xml' % n).decode()))
)PY"),
                               {path.string()});
  if (refs == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(refs, "['A1:D1']\n['B2:C2']\n");
}

TEST_F(XlsFileAutoFilterSaved, EditsThroughTheFilterRebuildItsArrows) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  const auto rows = [&](int first, int last) {
    return TXlsCellRange::Create(first, 0, last, maxCol);
  };
  const auto cols = [&](int first, int last) {
    return TXlsCellRange::Create(0, first, maxRow, last);
  };
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::vector<int> cells;  // empty: the autofilter went
    std::vector<TXlsCellRange> arrows;
  } cases[] = {
      // The filter: header B2:D2.
      {"rows inserted above it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, rows(0, 0), 0, 0, 2, 0, 2, 2); },
       {3, 1, 3, 3},
       Arrows(3, {1, 2, 3})},
      {"rows inserted right below its header",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, rows(2, 2), 2, 0, 3, 0, 2, 2); },
       {1, 1, 1, 3},
       Arrows(1, {1, 2, 3})},
      {"rows right below its header deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, rows(2, 3), 2, true); },
       {1, 1, 1, 3},
       Arrows(1, {1, 2, 3})},
      {"a column inserted inside it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cols(2, 2), 0, 2, 0, 1, 2, 3); },
       {1, 1, 1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"a column inserted right after it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cols(4, 4), 0, 4, 0, 1, 2, 3); },
       {1, 1, 1, 3},
       Arrows(1, {1, 2, 3})},
      {"its first column deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, cols(1, 1), 3, true); },
       {1, 1, 1, 2},
       Arrows(1, {1, 2})},
      {"its last column deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, cols(3, 3), 3, true); },
       {1, 1, 1, 2},
       Arrows(1, {1, 2})},
      {"the column right after it deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, cols(4, 4), 3, true); },
       {1, 1, 1, 3},
       Arrows(1, {1, 2, 3})},
      {"moved whole",
       [&](TWorkbook& w) { w.MoveRange(0, TXlsCellRange::Create(1, 1, 1, 3), 4, 5); },
       {4, 5, 4, 7},
       Arrows(4, {5, 6, 7})},
      {"its header row deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, rows(1, 1), 2, true); },
       {},
       {}},
      {"its header cells deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, TXlsCellRange::Create(1, 0, 1, 5), 4, true); },
       {},
       {}},
      {"all its columns deleted",
       [&](TWorkbook& w) { w.DeleteRange(0, cols(1, 3), 3, true); },
       {},
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(2);
    TSheet& sheet = Sheet(file, 0);
    sheet.SetAutoFilter(1, 1, 3);
    c.edit(file.Get_Workbook());
    EXPECT_EQ(sheet.Drawing.AnchorRanges(), c.arrows);
    EXPECT_EQ(sheet.HasAutoFilter(), !c.cells.empty());
    if (!c.cells.empty()) {
      EXPECT_EQ(FilterCells(sheet), c.cells);
      EXPECT_EQ(sheet.SortAndFilter.FilterColumnCount(), c.cells[3] - c.cells[1] + 1);
    }
    EXPECT_EQ(Check(file), c.arrows.empty() ? "drawings 0\n" : "drawings 1\n");
  }
}

}  // namespace

namespace {

TEST_F(XlsFileAutoFilterSaved, CopiedSheetsCarryTheirFilterAndCanBeEdited) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const auto insertColumnC = [&](TXlsFile& file, int32_t sheet) {
    file.Get_Workbook().InsertAndCopyRange(sheet, TXlsCellRange::Create(0, 2, maxRow, 2), 0, 2, 0,
                                           1, 2, 3);
  };
  // Within the workbook: the copy has its own filter-database name and arrows of its own.
  TXlsFile file;
  file.NewFile(1);
  Sheet(file, 0).SetAutoFilter(1, 1, 3);
  file.InsertAndCopySheets(1, 2, 2);
  for (const int32_t copy : {1, 2}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(FilterCells(Sheet(file, copy)), (std::vector<int>{1, 1, 1, 3}));
    EXPECT_EQ(Sheet(file, copy).Drawing.AnchorRanges(), Arrows(1, {1, 2, 3}));
  }
  insertColumnC(file, 1);
  EXPECT_EQ(FilterCells(Sheet(file, 1)), (std::vector<int>{1, 1, 1, 4}));
  EXPECT_EQ(Sheet(file, 1).Drawing.AnchorRanges(), Arrows(1, {1, 2, 3, 4}));
  EXPECT_EQ(FilterCells(Sheet(file, 0)), (std::vector<int>{1, 1, 1, 3}));
  EXPECT_EQ(Check(file), "drawings 3\n");

  // From another workbook: the arrows are made again in this one's drawing group, which it did
  // not have.
  TXlsFile other;
  other.NewFile(1);
  other.InsertAndCopySheets(1, 2, 1, &file);
  TSheet& copy = Sheet(other, 1);
  EXPECT_EQ(FilterCells(copy), (std::vector<int>{1, 1, 1, 3}));
  EXPECT_EQ(copy.Drawing.AnchorRanges(), Arrows(1, {1, 2, 3}));
  insertColumnC(other, 1);
  EXPECT_EQ(copy.Drawing.AnchorRanges(), Arrows(1, {1, 2, 3, 4}));
  EXPECT_EQ(Check(other), "drawings 1\n");
  EXPECT_EQ(Check(file), "drawings 3\n");  // the source is as it was

  // A sheet whose drawing cannot be copied whole (an embedded chart whose records do not end)
  // refuses to go to another workbook.
  Sheet(file, 2).AddAutoShape(1, TXlsCellRange::Create(6, 0, 6, 0));
  Sheet(file, 2).Drawing.Add(
      TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kBof, TBytes(16, 0))));
  EXPECT_EQ(testing_errors::ErrorOf([&] { other.InsertAndCopySheets(3, 1, 1, &file); }), 26);
  EXPECT_EQ(other.Get_SheetCount(), 2);
}

TEST(XlsFileAutoFilterPackage, AFilterSetHereIsWrittenToAPackage) {
  TXlsFile file;
  file.NewFile(2);
  Sheet(file, 1).SetAutoFilter(1, 1, 3);
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xlsx);
  EXPECT_NE(package_parts::PartText(saved.Bytes(), u"xl/worksheets/sheet2.xml")
                .find("<autoFilter ref=\"B2:D2\" />"),
            std::string::npos)
      << package_parts::PartText(saved.Bytes(), u"xl/worksheets/sheet2.xml");
  EXPECT_EQ(package_parts::PartText(saved.Bytes(), u"xl/worksheets/sheet1.xml").find("autoFilter"),
            std::string::npos);
  const std::string workbook = package_parts::PartText(saved.Bytes(), u"xl/workbook.xml");
  EXPECT_NE(workbook.find("<definedName name=\"_xlnm._FilterDatabase\" hidden=\"1\" "
                          "localSheetId=\"1\">Sheet2!$B$2:$D$2</definedName>"),
            std::string::npos)
      << workbook;

  // Read back, the package keeps the filter as it was written; a filter set anew replaces it.
  TXlsFile again;
  rtl::TMemoryStream in(saved.Bytes());
  again.Open(in);
  rtl::TMemoryStream kept;
  again.Save(kept, TFileFormats::Xlsx);
  const std::string keptSheet = package_parts::PartText(kept.Bytes(), u"xl/worksheets/sheet2.xml");
  EXPECT_NE(keptSheet.find("<autoFilter"), std::string::npos) << keptSheet;
  EXPECT_NE(keptSheet.find("\"B2:D2\""), std::string::npos) << keptSheet;
  Sheet(again, 1).SetAutoFilter(0, 0, 1);
  rtl::TMemoryStream resaved;
  again.Save(resaved, TFileFormats::Xlsx);
  const std::string sheet2 = package_parts::PartText(resaved.Bytes(), u"xl/worksheets/sheet2.xml");
  EXPECT_NE(sheet2.find("<autoFilter ref=\"A1:B1\" />"), std::string::npos) << sheet2;
  EXPECT_EQ(sheet2.find("<autoFilter"), sheet2.rfind("<autoFilter")) << sheet2;
  const std::string names = package_parts::PartText(resaved.Bytes(), u"xl/workbook.xml");
  EXPECT_NE(names.find(">Sheet2!$A$1:$B$1</definedName>"), std::string::npos) << names;
  EXPECT_EQ(names.find("_FilterDatabase"), names.rfind("_FilterDatabase")) << names;

  // openpyxl reads the filter and its name back.
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_autofilter", ".xlsx");
  file.Save(UString(path.u16string()), TFileFormats::Xlsx);
  const std::string read = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
print([ws.auto_filter.ref for ws in book.worksheets])
)PY",
                                                    {path.string()});
  std::error_code ec;
  fs::remove(path, ec);
  EXPECT_EQ(read, "[None, 'B2:D2']\n");
}

}  // namespace

namespace {

// Gives the sheet's autofilter the rows of `ref` (say "Sheet1!$B$2:$E$10"): its name covers the
// data under the header, as a filter read from a file does.
void CoverFilterRows(TXlsFile& file, int32_t sheet, const char16_t* ref) {
  TWorkbookGlobals& globals = file.Get_Workbook().Get_Globals();
  TFormulaConvertTextToInternal parser(TFormulaContext{&globals.Names, &globals.References}, sheet,
                                       true, UString(ref), TFormulaType::Name);
  parser.Parse();
  globals.Names.AddName(
      TRecordPtr<TNameRecord>(new TNameRecord(
          BiffId::kName, std::make_unique<TParsedTokenList>(parser.GetTokens()),
          TNameOptions::Hidden | TNameOptions::BuiltIn, UString(1, TBuiltInNames::FilterDatabase),
          u"", sheet, u"", u"", u"", u"", u"")),
      true, &globals);
}

// An AUTOFILTER record (its criteria on `column`, counted from the filter's first) and an
// AUTOFILTER12 naming the header cell (row, col) of its column.
TRecordPtr<TxBaseRecord> OlderCriterion(int column) {
  TBytes data(24, 0);
  data[0] = static_cast<uint8_t>(column);
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter, data));
}

TRecordPtr<TxBaseRecord> NewerCriterion(int column, int row, int col) {
  TBytes data = {0x7E, 0x08, 1, 0};
  for (int v : {row, row, col, col, column}) data.insert(data.end(), {static_cast<uint8_t>(v), 0});
  data.insert(data.end(), 46, 0);
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter12, data));
}

// Records in a list, as a case builds them.
template <class... T>
std::vector<TRecordPtr<TxBaseRecord>> Records(T... records) {
  std::vector<TRecordPtr<TxBaseRecord>> out;
  (out.push_back(std::move(records)), ...);
  return out;
}

// The header cell the AUTOFILTER12 names: row and column.
std::vector<int> NewerCriterionCell(const TSheet& sheet) {
  const int32_t at = sheet.SortAndFilter.IndexOf(TSortAndFilter::kAutoFilter12);
  if (at < 0) return {};
  const TxBaseRecord& r = *sheet.SortAndFilter.Get_Item(at);
  return {r.GetWord(4), r.GetWord(8)};
}

// An autofilter over B2:E10 whose older criteria stand for B and newer ones for E. Edits that
// move part of its header (cells inserted or deleted through some of its columns or rows) leave
// it where a formula's reference to B2:E10 would stay, with its arrows made again over the header
// and its criteria on the columns they had; columns shifted through every row of it renumber
// them. Cells moved from or onto part of the header leave it in place too (the header cells its
// newer criteria name with it), and so do cells moved over all of it. Saved as XLS, the filter
// reads back here, in xlrd and in LibreOffice.
TEST_F(XlsFileAutoFilterSaved, EditsThroughPartOfTheHeaderLeaveTheFilterInPlace) {
  const auto cells = [](int r1, int c1, int r2, int c2) {
    return TXlsCellRange::Create(r1, c1, r2, c2);
  };
  const std::vector<int> inPlace = {1, 1, 9, 4};
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::vector<int> cells;  // empty: the autofilter went
    std::vector<int32_t> criteria;
    std::vector<int> newerCell;
    std::vector<TXlsCellRange> arrows;
  } cases[] = {
      {"a header cell inserted, shifted right",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cells(1, 2, 1, 2), 1, 2, 0, 1, 2, 5); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"header cells of two columns shifted down",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cells(1, 2, 1, 3), 1, 2, 1, 0, 2, 4); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"cells left of it shifted right through its header alone",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cells(0, 0, 2, 0), 0, 0, 0, 1, 2, 5); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"the header cell of a column without criteria deleted, shifted up",
       [&](TWorkbook& w) { w.DeleteRange(0, cells(1, 2, 1, 2), 4, true); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"the header cell of a column without criteria deleted, shifted left",
       [&](TWorkbook& w) { w.DeleteRange(0, cells(1, 3, 1, 3), 5, true); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"cells inserted through every row of it",
       [&](TWorkbook& w) { w.InsertAndCopyRange(0, cells(0, 2, 11, 2), 0, 2, 0, 1, 2, 5); },
       {1, 1, 9, 5},
       {0, 4},
       {1, 5},
       Arrows(1, {1, 2, 3, 4, 5})},
      {"cells of a column without criteria deleted through every row of it",
       [&](TWorkbook& w) { w.DeleteRange(0, cells(0, 2, 11, 2), 5, true); },
       {1, 1, 9, 3},
       {0, 2},
       {1, 3},
       Arrows(1, {1, 2, 3})},
      // Cells moved from or onto part of the header leave the filter where it is; moved cells
      // landing there become header cells, and a merged cell among them gets one arrow.
      {"part of the header moved away",
       [&](TWorkbook& w) { w.MoveRange(0, cells(1, 2, 1, 3), 20, 2); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"the header cell the newer criteria name moved away",
       [&](TWorkbook& w) { w.MoveRange(0, cells(1, 4, 1, 4), 20, 4); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"cells moved onto part of the header",
       [&](TWorkbook& w) { w.MoveRange(0, cells(20, 2, 20, 2), 1, 2); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"a merged cell moved onto two header cells",
       [&](TWorkbook& w) {
         w.Get_Sheets().Get_Item(0)->MergedCells.MergeCells(20, 2, 20, 3, false);
         w.MoveRange(0, cells(20, 2, 20, 3), 1, 2);
       },
       inPlace,
       {0, 3},
       {1, 4},
       {Arrow(1, 1, 1), Arrow(1, 2, 3), Arrow(1, 4, 4)}},
      {"header cells moved within the header",
       [&](TWorkbook& w) { w.MoveRange(0, cells(1, 1, 1, 2), 1, 3); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"the header and some data rows moved",
       [&](TWorkbook& w) { w.MoveRange(0, cells(1, 1, 4, 4), 1, 7); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"cells moved over all of it",
       [&](TWorkbook& w) { w.MoveRange(0, cells(0, 7, 10, 10), 0, 1); },
       inPlace,
       {0, 3},
       {1, 4},
       Arrows(1, {1, 2, 3, 4})},
      {"every cell of it deleted, shifted left",
       [&](TWorkbook& w) { w.DeleteRange(0, cells(1, 1, 9, 4), 5, true); },
       {},
       {},
       {},
       {}},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(1);
    TSheet& sheet = Sheet(file, 0);
    sheet.SetAutoFilter(1, 1, 4);
    CoverFilterRows(file, 0, u"Sheet1!$B$2:$E$10");
    sheet.SortAndFilter.Add(OlderCriterion(0));
    sheet.SortAndFilter.Add(NewerCriterion(3, 1, 4));
    c.edit(file.Get_Workbook());
    const auto expectFilter = [&](const TSheet& s) {
      EXPECT_EQ(FilterCells(s), c.cells);
      EXPECT_EQ(s.SortAndFilter.FilterColumnCount(),
                c.cells.empty() ? -1 : c.cells[3] - c.cells[1] + 1);
      EXPECT_EQ(s.SortAndFilter.CriteriaColumns(), c.criteria);
      EXPECT_EQ(NewerCriterionCell(s), c.newerCell);
      EXPECT_EQ(s.Drawing.AnchorRanges(), c.arrows);
    };
    expectFilter(sheet);
    EXPECT_EQ(Check(file), c.arrows.empty() ? "drawings 0\n" : "drawings 1\n");
    const fs::path path = SaveXls(file);
    TXlsFile again;
    again.Open(UString(path.u16string()));
    {
      SCOPED_TRACE("read back");
      expectFilter(Sheet(again, 0));
    }
    if (!c.cells.empty()) paths.push_back(path.string());
  }

  // xlrd finds the filter-database name over the cells each edit left, and LibreOffice an
  // autofilter over them.
  const std::string names = testing_paths::RunPython(python_, R"PY(
import sys, xlrd
for path in sys.argv[1:]:
    book = xlrd.open_workbook(path)
    print(' '.join(str(n.area2d(clipped=False)[1:]) for n in book.name_obj_list
                   if n.name == '_FilterDatabase'))
)PY",
                                                     paths);
  std::string expected, refs;
  std::vector<std::vector<std::string>> runs;
  for (const TCase& c : cases) {
    if (c.cells.empty()) continue;
    expected += "(" + std::to_string(c.cells[0]) + ", " + std::to_string(c.cells[2] + 1) + ", " +
                std::to_string(c.cells[1]) + ", " + std::to_string(c.cells[3] + 1) + ")\n";
    refs += std::string("['B2:") + static_cast<char>('A' + c.cells[3]) + "10']\n";
    runs.push_back({paths[runs.size()]});
  }
  EXPECT_EQ(names, expected);
  const std::vector<std::string> theirs = testing_paths::RunLibreOfficeEach(python_, "xlsx", R"PY(
package = zipfile.ZipFile(converted)
print(re.findall(r'<autoFilter ref="([A-Z0-9:]+)"', package.read('xl/worksheets/sheet1.xml').decode()))
)PY",
                                                                            runs);
  std::string joined;
  for (const std::string& t : theirs) joined += t;
  if (joined.find("NO-SOFFICE") != std::string::npos)
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(joined, refs);
}

// The filter over B2:E10 with one criterion, for E, while rows 3 and 5 (inside it) and 12 (below
// it) are hidden. Deleting the header cell of E's column while the filter stays takes the
// criterion away: the filter then hides nothing, so the rows it hid are shown again when the sheet
// says rows are filtered; rows hidden while nothing was filtered stay hidden, and so does a row
// outside the filter. Saved as XLS, the filter reads back here and in xlrd without the criterion
// or the filtered rows.
TEST_F(XlsFileAutoFilterSaved, DeletingTheHeaderOfTheLastCriterionShowsTheRowsItHid) {
  const auto cells = [](int r1, int c1, int r2, int c2) {
    return TXlsCellRange::Create(r1, c1, r2, c2);
  };
  const struct {
    const char* what;
    bool filtered;  // the sheet says rows are filtered (FILTERMODE)
    std::function<void(TWorkbook&)> edit;
    std::vector<int> cells;
    std::vector<int> hidden;  // the hidden rows after the edit
  } cases[] = {
      {"its header cell deleted, shifted up",
       true,
       [&](TWorkbook& w) { w.DeleteRange(0, cells(1, 4, 1, 4), 4, true); },
       {1, 1, 9, 4},
       {11}},
      {"the header cells of every column deleted, shifted left, the data staying",
       true,
       [&](TWorkbook& w) { w.DeleteRange(0, cells(1, 1, 1, 4), 5, true); },
       {1, 1, 9, 4},
       {11}},
      {"its column deleted through every row of the filter",
       true,
       [&](TWorkbook& w) { w.DeleteRange(0, cells(0, 4, 12, 4), 5, true); },
       {1, 1, 9, 3},
       {11}},
      {"its header cell deleted while nothing is filtered",
       false,
       [&](TWorkbook& w) { w.DeleteRange(0, cells(1, 4, 1, 4), 4, true); },
       {1, 1, 9, 4},
       {2, 4, 11}},
  };
  std::vector<std::string> paths;
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(1);
    TSheet& sheet = Sheet(file, 0);
    sheet.SetAutoFilter(1, 1, 4);
    CoverFilterRows(file, 0, u"Sheet1!$B$2:$E$10");
    sheet.SortAndFilter.Add(NewerCriterion(3, 1, 4));
    if (c.filtered)
      sheet.SortAndFilter.Insert(
          0, TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kFilterMode, TBytes())));
    for (const int row : {2, 4, 11}) sheet.SetRowHidden(row, true);
    c.edit(file.Get_Workbook());
    const auto expectFilter = [&](const TSheet& s) {
      EXPECT_EQ(FilterCells(s), c.cells);
      EXPECT_EQ(s.SortAndFilter.CriteriaColumns(), std::vector<int32_t>{});
      EXPECT_EQ(NewerCriterionCell(s), std::vector<int>{});
      EXPECT_FALSE(s.HasFilterMode());
      std::vector<int> hidden;
      for (int row = 0; row < 20; ++row)
        if (s.GetRowHidden(row)) hidden.push_back(row);
      EXPECT_EQ(hidden, c.hidden);
      EXPECT_EQ(s.Drawing.AnchorRanges().size(), static_cast<size_t>(c.cells[3] - c.cells[1] + 1));
    };
    expectFilter(sheet);
    const fs::path path = SaveXls(file);
    TXlsFile again;
    again.Open(UString(path.u16string()));
    {
      SCOPED_TRACE("read back");
      expectFilter(Sheet(again, 0));
    }
    paths.push_back(path.string());
    expected += "(1, 10, 1, " + std::to_string(c.cells[3] + 1) + ") [";
    for (size_t i = 0; i < c.hidden.size(); ++i)
      expected += (i ? ", " : "") + std::to_string(c.hidden[i]);
    expected += "]\n";
  }
  // xlrd finds the filter where it stayed and the rows still hidden.
  const std::string read = testing_paths::RunPython(python_, R"PY(
import sys, xlrd
for path in sys.argv[1:]:
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    name = [n for n in book.name_obj_list if n.name == '_FilterDatabase'][0]
    hidden = sorted(r for r, info in sheet.rowinfo_map.items() if info.hidden)
    print(name.area2d(clipped=False)[1:], hidden)
)PY",
                                                    paths);
  EXPECT_EQ(read, expected);
}

// Condition bytes of an AUTOFILTER (DOPER): kind, comparison, 8 bytes of value. A text
// condition holds its length; its characters follow the record's two conditions.
TBytes FilterNumberCondition(uint8_t compare, double value) {
  TBytes d = {4, compare};
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  for (int k = 0; k < 8; ++k) d.push_back(static_cast<uint8_t>(bits >> (8 * k)));
  return d;
}

TBytes FilterRkCondition(uint8_t compare, int32_t value) {
  const uint32_t rk = (static_cast<uint32_t>(value) << 2) | 2;  // an integer, as RK holds it
  return {2,
          compare,
          static_cast<uint8_t>(rk),
          static_cast<uint8_t>(rk >> 8),
          static_cast<uint8_t>(rk >> 16),
          static_cast<uint8_t>(rk >> 24),
          0,
          0,
          0,
          0};
}

TBytes FilterTextCondition(uint8_t compare, const std::string& text) {
  return {6, compare, 0, 0, 0, 0, static_cast<uint8_t>(text.size()), 1, 0, 0};
}

TBytes FilterKindCondition(uint8_t kind, uint8_t compare) {
  TBytes d = {kind, compare};
  d.resize(10, 0);
  return d;
}

// An AUTOFILTER record for `column` with `flags`, its two conditions and the texts of its text
// conditions (8-bit characters).
TRecordPtr<TxBaseRecord> FilterRecord(int column, int flags, const TBytes& first,
                                      const TBytes& second,
                                      const std::vector<std::string>& texts = {}) {
  TBytes d = {static_cast<uint8_t>(column), 0, static_cast<uint8_t>(flags),
              static_cast<uint8_t>(flags >> 8)};
  d.insert(d.end(), first.begin(), first.end());
  d.insert(d.end(), second.begin(), second.end());
  for (const std::string& text : texts) {
    d.push_back(0);
    d.insert(d.end(), text.begin(), text.end());
  }
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter, d));
}

// An AUTOFILTER12 of `kind` (0 values, 1 cell colour, 3 icon) naming the header cell (row, col)
// of `column`; the values it shows go in a continuation, as the record's own length is fixed.
TRecordPtr<TxBaseRecord> FilterListRecord(int column, int row, int col, uint32_t kind,
                                          const std::vector<std::string>& values) {
  TBytes head = NewerCriterion(column, row, col)->Data;
  head[18] = static_cast<uint8_t>(kind);
  head[26] = static_cast<uint8_t>(values.size());
  if (values.empty())
    return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter12, head));
  TBytes rest = {0x7F, 0x08};
  rest.resize(12, 0);
  for (const std::string& value : values) {
    const TBytes condition = FilterTextCondition(2, value);
    rest.insert(rest.end(), condition.begin(), condition.end());
    rest.push_back(0);
    rest.insert(rest.end(), value.begin(), value.end());
  }
  std::unique_ptr<TContinueRecord> next(new TContinueRecord(BiffId::kContinueFrt12, rest));
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter12, head, next));
}

// An AUTOFILTER12 filtering `column` (header cell (1, col)) by cell colour (kind 1) or font
// colour (kind 2). Its format block sets a solid fill (or, with `index` -1, no fill) or the
// font's colour as palette `index`; a full colour (`extension`: kind, tint, value) stands in
// for the index in the block's extension when given, as files with RGB and theme colours hold it.
TRecordPtr<TxBaseRecord> FilterColorRecord(int column, int col, uint32_t kind, int index,
                                           std::optional<std::array<int64_t, 3>> extension = {}) {
  TBytes data = NewerCriterion(column, 1, col)->Data;
  data[18] = static_cast<uint8_t>(kind);
  const auto u16 = [&](uint32_t v) {
    data.push_back(static_cast<uint8_t>(v));
    data.push_back(static_cast<uint8_t>(v >> 8));
  };
  const auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // Alignment, protection, borders and the number format left alone.
  constexpr uint32_t kAlone = 0x3FF | 0xFC00 | (1u << 19), kHasFont = 1u << 26,
                     kHasPattern = 1u << 29, kForeAndBackAlone = (1u << 17) | (1u << 18);
  const auto palette = static_cast<uint32_t>(index);
  if (kind == 2) {
    u32(kAlone | kHasFont);
    u16(0);
    TBytes font(118, 0);
    for (int k = 0; k < 4; ++k) font[80 + k] = static_cast<uint8_t>(palette >> (8 * k));
    data.insert(data.end(), font.begin(), font.end());
  } else {
    u32(kAlone | kHasPattern | (index < 0 ? kForeAndBackAlone : 0));
    u16(0);
    u16((index < 0 ? 0u : 1u) << 10);  // no pattern, or solid
    u16(index < 0 ? 0 : (palette & 0x7F) | ((palette & 0x7F) << 7));
  }
  if (extension) {
    const auto [colorKind, tint, value] = *extension;
    u16(0), u16(0), u16(0), u16(1);  // reserved words, one property
    u16(kind == 2 ? 0x0D : 0x04);    // the font's colour, or the fill's foreground
    u16(4 + 16);
    u16(static_cast<uint32_t>(colorKind));
    u16(static_cast<uint32_t>(static_cast<int16_t>(tint)));
    u32(static_cast<uint32_t>(value));
    u32(0), u32(0);
  }
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter12, data));
}

// Gives the cell at (row, col) (counted from 1) a format whose solid fill, or font, shows `color`.
void PaintFilterCell(TXlsFile& file, int row, int col, const TExcelColor& color, bool font) {
  int32_t xf = 0;
  const TCellValue value = file.GetCellValue(row, col, xf);
  TVzFormat format = file.GetFormat(std::max(xf, 0));
  if (font) {
    format.Font.Color = color;
  } else {
    format.FillPattern.Pattern = TVzPatternStyle::Solid;
    format.FillPattern.FgColor = color;
  }
  file.SetCellValue(row, col, value, file.AddFormat(format));
}

// The filter over B2:E10 with data in rows 3 to 10: B 1 to 8, C numbers, D texts, E every other
// cell blank; a criterion on B (at most 4) hides rows 7 to 10, and another, on C, D or E, hides
// more. The rows are filtered (FILTERMODE), and row 12, outside the filter, is hidden too.
void FillFilteredSheet(TXlsFile& file) {
  // The file's rows and columns count from 1.
  const double numbers[] = {5, 12, 7, 30, 1, 9, 20, 3};
  const char16_t* texts[] = {u"apple",     u"Apricot", u"banana", u"grape",
                             u"APPLE pie", u"avocado", u"cherry", u"apex"};
  const char16_t* marks[] = {u"x", nullptr, u"y", nullptr, u"z", nullptr, u"w", nullptr};
  for (int k = 0; k < 8; ++k) {
    file.SetCellValue(3 + k, 2, TCellValue(k + 1));
    file.SetCellValue(3 + k, 3, TCellValue(numbers[k]));
    file.SetCellValue(3 + k, 4, TCellValue(texts[k]));
    if (marks[k]) file.SetCellValue(3 + k, 5, TCellValue(marks[k]));
  }
  TSheet& sheet = Sheet(file, 0);
  sheet.SetAutoFilter(1, 1, 4);
  CoverFilterRows(file, 0, u"Sheet1!$B$2:$E$10");
  sheet.SortAndFilter.Insert(
      0, TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kFilterMode, TBytes())));
  sheet.SortAndFilter.Add(
      FilterRecord(0, 0, FilterNumberCondition(3, 4), FilterKindCondition(0, 0)));
}

// Every record of `records` (ids and data, continuations included) in one run of bytes.
TBytes RecordBytesOf(const TSheetObjectRecords& records) {
  TBytes out;
  for (int32_t i = 0; i < records.Get_Count(); ++i)
    for (const TxBaseRecord* r = records.Get_Item(i); r; r = r->Continue.get()) {
      out.push_back(static_cast<uint8_t>(r->Id));
      out.push_back(static_cast<uint8_t>(r->Id >> 8));
      out.insert(out.end(), r->Data.begin(), r->Data.end());
    }
  return out;
}

std::vector<int> HiddenRowsOf(const TSheet& sheet) {
  std::vector<int> hidden;
  for (int row = 0; row < 20; ++row)
    if (sheet.GetRowHidden(row)) hidden.push_back(row);
  return hidden;
}

// Red and yellow as XLS records index the standard palette.
constexpr int kFilterRed = 10, kFilterYellow = 13;

// E's cells of rows 3, 5 and 8 (counted from 0; two of them blank) filled yellow, row 6's red, the
// others without fill; the fonts of D's rows 4 and 9 red. Palette colours and RGB ones alike.
void PaintFilterColumns(TXlsFile& file) {
  for (const int row : {4, 6})
    PaintFilterCell(file, row, 5, TExcelColor::FromBiff8ColorIndex(kFilterYellow), false);
  PaintFilterCell(file, 9, 5, TExcelColor::FromArgb(0xFFFFFF00), false);
  PaintFilterCell(file, 7, 5, TExcelColor::FromBiff8ColorIndex(kFilterRed), false);
  PaintFilterCell(file, 5, 4, TExcelColor::FromBiff8ColorIndex(kFilterRed), true);
  PaintFilterCell(file, 10, 4, TExcelColor::FromArgb(0xFFFF0000), true);
}

// An AUTOFILTER12 filtering `column` (header cell (1, col)) by icon `icon` of icon set `set`.
TRecordPtr<TxBaseRecord> FilterIconRecord(int column, int col, uint32_t set, uint32_t icon) {
  TBytes data = NewerCriterion(column, 1, col)->Data;
  data[18] = 3;
  for (const uint32_t v : {set, icon})
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<uint8_t>(v >> (8 * k)));
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter12, data));
}

// Gives the sheet a conditional format over `cells` (0-based) holding `rules`, as its records.
void AddFilterCondFormat(TXlsFile& file, const TXlsCellRange& cells,
                         std::vector<TCondFormatRule> rules) {
  const TCondFormatInfo format{{cells}, std::move(rules)};
  for (auto& record : TCondFormatRecordWriter::Records(format, 1))
    Sheet(file, 0).CondFormats.Add(TRecordPtr<TxBaseRecord>(record.release()));
}

// Three arrows over C3:C10 (its numbers 5, 12, 7, 30, 1, 9, 20, 3): the third from 20 up, the
// second from 8 (above 8 when `above`).
TCondFormatRule FilterArrowsRule(bool above = false) {
  TCondFormatRule rule;
  rule.Kind = 6;
  rule.Is2007 = true;
  rule.Ext.Template = 4;
  rule.Ext.IconSet = 0;
  for (const double v : {0.0, 8.0, 20.0}) {
    TCondFormatValue value;
    value.Type = 1;
    value.Value = v;
    value.Equal = !(above && v == 8);
    rule.Ext.Values.push_back(value);
  }
  return rule;
}

// "Cell value greater than `than`" painting the cell's fill, or its font, red.
TCondFormatRule FilterRedRule(TXlsFile& file, int than, bool font) {
  TDXFRecord dxf;
  const TExcelColor red = TExcelColor::FromBiff8ColorIndex(kFilterRed);
  if (font) {
    TVzFont f;
    f.Color = red;
    dxf.Font = f;
    dxf.FontApply.Color = true;
  } else {
    TVzFillPattern fill;
    fill.Pattern = TVzPatternStyle::Solid;
    fill.BgColor = red;
    fill.FgColor = red;
    dxf.Fill = fill;
    dxf.FillApply = TCondFmtApplyFill::Create(true);
  }
  TCondFormatRule rule;
  rule.Kind = 1;
  rule.Operator = 5;
  rule.Formula1 = range_list_records::IntFormula(than);
  rule.Format = TDxfBiff::DxfnBlock(dxf, &file);
  return rule;
}

// "Cell value greater than `than`" as a newer rule of priority `priority` (CF12), its font red.
TCondFormatRule FilterNewerRedFontRule(TXlsFile& file, int than, int32_t priority) {
  TCondFormatRule rule = FilterRedRule(file, than, true);
  rule.Is2007 = true;
  rule.Ext.Priority = priority;
  return rule;
}

// A data bar of priority 1 over numbers: it draws a bar, and sets neither fill nor font.
TCondFormatRule FilterDataBarRule() {
  TCondFormatRule rule;
  rule.Kind = 4;
  rule.Is2007 = true;
  rule.Ext.Template = 3;
  rule.Ext.Priority = 1;
  rule.Ext.Values = {TCondFormatValue{2, {}, 0, true}, TCondFormatValue{3, {}, 0, true}};
  rule.Ext.Colors = {TCondFormatColor{2, 0x638EC6, 0}};
  return rule;
}

// Today for the rules by periods of dates: Wednesday 3 June 2026 (day 46176 of the 1900 system).
constexpr double kFilterToday = 46176;

// A rule by period `period` (0 today, 3 the last 7 days...; as the templates from 15 on order
// them) painting the cell's fill red.
TCondFormatRule FilterPeriodRule(TXlsFile& file, int32_t period) {
  TCondFormatRule rule = FilterRedRule(file, 0, false);
  rule.Kind = 2;
  rule.Operator = 0;
  rule.Is2007 = true;
  rule.Ext.Template = kCfTemplateFirstPeriod + period;
  rule.Formula1 = range_list_records::IntFormula(1);
  return rule;
}

// Deleting the header cell of B's column takes its criterion away while others stay: the
// criteria left are applied again, so the rows hidden are those that fail one of them (and the
// row outside the filter), whatever B's criterion hid. Saved as XLS, the rows read back hidden
// here and in xlrd.
TEST_F(XlsFileAutoFilterSaved, DeletingTheHeaderOfOneCriterionAppliesTheOthersAgain) {
  // Rules by periods of dates count from the day the criteria are applied again.
  const rtl::ScopedClock today(kFilterToday + 0.5);
  const auto cells = [](int r1, int c1, int r2, int c2) {
    return TXlsCellRange::Create(r1, c1, r2, c2);
  };
  constexpr uint8_t kLess = 1, kEqual = 2, kGreater = 4, kNotEqual = 5, kAtLeast = 6;
  const TBytes none = FilterKindCondition(0, 0);
  enum TEdit { kHeaderCellUp, kWholeColumnLeft };
  const struct {
    const char* what;
    std::function<std::vector<TRecordPtr<TxBaseRecord>>()> criteria;
    TEdit edit;
    std::vector<int> hidden;                    // the rows hidden afterwards
    std::function<void(TXlsFile&)> paint = {};  // formats the criteria left look at
  } cases[] = {
      {"a number (IEEE): C at least 9",
       [&] { return Records(FilterRecord(1, 0, FilterNumberCondition(kAtLeast, 9), none)); },
       kHeaderCellUp,
       {2, 4, 6, 9, 11}},
      {"a number (RK): C less than 7",
       [&] { return Records(FilterRecord(1, 0, FilterRkCondition(kLess, 7), none)); },
       kWholeColumnLeft,
       {3, 4, 5, 7, 8, 11}},
      {"a text with a star, without case: D is ap*",
       [&] {
         return Records(FilterRecord(2, 0, FilterTextCondition(kEqual, "ap*"), none, {"ap*"}));
       },
       kHeaderCellUp,
       {4, 5, 7, 8, 11}},
      {"a text with a question mark: D is a?p*",
       [&] {
         return Records(FilterRecord(2, 0, FilterTextCondition(kEqual, "a?p*"), none, {"a?p*"}));
       },
       kWholeColumnLeft,
       {3, 4, 5, 7, 8, 9, 11}},
      {"the blanks of E",
       [&] { return Records(FilterRecord(3, 0, FilterKindCondition(12, kEqual), none)); },
       kHeaderCellUp,
       {2, 4, 6, 8, 11}},
      {"the non-blanks of E",
       [&] { return Records(FilterRecord(3, 0, FilterKindCondition(14, kNotEqual), none)); },
       kWholeColumnLeft,
       {3, 5, 7, 9, 11}},
      {"the three greatest of C",
       [&] { return Records(FilterRecord(1, 0x0010 | 0x0020 | (3 << 7), none, none)); },
       kHeaderCellUp,
       {2, 4, 6, 7, 9, 11}},
      {"the least 25 percent of C",
       [&] { return Records(FilterRecord(1, 0x0010 | 0x0040 | (25 << 7), none, none)); },
       kWholeColumnLeft,
       {2, 3, 4, 5, 7, 8, 11}},
      {"a list of values shown in D (newer criteria)",
       [&] {
         return Records(FilterListRecord(2, 1, 3, 0, {"banana", "CHERRY", "grape"}));
       },
       kHeaderCellUp,
       {2, 3, 6, 7, 9, 11}},
      {"two conditions and: C greater than 4 and less than 20",
       [&] {
         return Records(
             FilterRecord(1, 0, FilterNumberCondition(kGreater, 4), FilterRkCondition(kLess, 20)));
       },
       kWholeColumnLeft,
       {5, 6, 8, 9, 11}},
      {"two conditions or: D ends in e or begins with b",
       [&] {
         return Records(FilterRecord(2, 1, FilterTextCondition(kEqual, "*e"),
                                     FilterTextCondition(kEqual, "b*"), {"*e", "b*"}));
       },
       kHeaderCellUp,
       {3, 7, 8, 9, 11}},
      {"two columns left: C at least 9, D is ap*",
       [&] {
         return Records(FilterRecord(1, 0, FilterNumberCondition(kAtLeast, 9), none),
                        FilterRecord(2, 0, FilterTextCondition(kEqual, "ap*"), none, {"ap*"}));
       },
       kWholeColumnLeft,
       {2, 4, 5, 6, 7, 8, 9, 11}},
      // E's cells of rows 3, 5 and 8 (counted from 0) filled yellow as palette entries, of row 6
      // red, the others without fill; D's fonts of rows 4 and 9 red.
      {"a cell colour of the palette: E yellow",
       [] { return Records(FilterColorRecord(3, 4, 1, kFilterYellow)); },
       kHeaderCellUp,
       {2, 4, 6, 7, 9, 11},
       PaintFilterColumns},
      {"no fill: E's cells without one",
       [] { return Records(FilterColorRecord(3, 4, 1, -1)); },
       kWholeColumnLeft,
       {3, 5, 6, 8, 11},
       PaintFilterColumns},
      {"a font colour of the palette: D red",
       [] { return Records(FilterColorRecord(2, 3, 2, kFilterRed)); },
       kHeaderCellUp,
       {2, 3, 5, 6, 7, 8, 11},
       PaintFilterColumns},
      {"an RGB colour in the format's extension: E yellow",
       [] {
         return Records(FilterColorRecord(3, 4, 1, 0x40, std::array<int64_t, 3>{2, 0, 0xFF00FFFF}));
       },
       kWholeColumnLeft,
       {2, 4, 6, 7, 9, 11},
       PaintFilterColumns},
      {"a theme colour with tint: E's accent fill, not its plain accent",
       [] {
         return Records(FilterColorRecord(3, 4, 1, 0x40, std::array<int64_t, 3>{3, 13107, 4}));
       },
       kHeaderCellUp,
       {2, 3, 4, 6, 7, 8, 11},
       [](TXlsFile& file) {
         PaintFilterCell(file, 6, 5, TExcelColor::FromTheme(TThemeColor::Accent1, 0.4), false);
         PaintFilterCell(file, 10, 5, TExcelColor::FromTheme(TThemeColor::Accent1, 0.4), false);
         PaintFilterCell(file, 7, 5, TExcelColor::FromTheme(TThemeColor::Accent1), false);
       }},
      // C's third arrow: 30 and 20 (rows 5 and 8).
      {"an icon of an icon set over C: the third arrow",
       [] { return Records(FilterIconRecord(1, 2, 0, 2)); },
       kHeaderCellUp,
       {2, 3, 4, 6, 7, 9, 11},
       [](TXlsFile& file) {
         AddFilterCondFormat(file, TXlsCellRange::Create(2, 2, 9, 2), {FilterArrowsRule()});
       }},
      // The same arrows over whole columns, the whole sheet wide: far more cells than are
      // stored, so only those are read.
      {"an icon of an icon set over whole columns: the third arrow",
       [] { return Records(FilterIconRecord(1, 2, 0, 2)); },
       kHeaderCellUp,
       {2, 3, 4, 6, 7, 9, 11},
       [](TXlsFile& file) {
         AddFilterCondFormat(file, TXlsCellRange::Create(0, 0, 65535, 255), {FilterArrowsRule()});
       }},
      // Above 8 (not 8 itself) for the second: 12 and 9 (rows 3 and 7).
      {"an icon of an icon set over C: the second arrow, above its threshold",
       [] { return Records(FilterIconRecord(1, 2, 0, 1)); },
       kWholeColumnLeft,
       {2, 4, 5, 6, 8, 9, 11},
       [](TXlsFile& file) {
         AddFilterCondFormat(file, TXlsCellRange::Create(2, 2, 9, 2), {FilterArrowsRule(true)});
       }},
      // A rule paints C's cells above 10 red (12, 30, 20): rows 3, 5 and 8.
      {"a cell colour a conditional format gives: C red",
       [] { return Records(FilterColorRecord(1, 2, 1, kFilterRed)); },
       kHeaderCellUp,
       {2, 4, 6, 7, 9, 11},
       [](TXlsFile& file) {
         AddFilterCondFormat(file, TXlsCellRange::Create(2, 2, 9, 2),
                             {FilterRedRule(file, 10, false)});
       }},
      // D's fonts of rows 4 and 9 are red themselves; a rule over E, which D's criterion does not
      // look at, changes nothing.
      {"a font colour beside a conditional format over another column: D red",
       [] { return Records(FilterColorRecord(2, 3, 2, kFilterRed)); },
       kWholeColumnLeft,
       {2, 3, 5, 6, 7, 8, 11},
       [](TXlsFile& file) {
         PaintFilterColumns(file);
         AddFilterCondFormat(file, TXlsCellRange::Create(2, 4, 9, 4),
                             {FilterRedRule(file, 0, true)});
       }},
      // A data bar over C draws bars; the rule below it paints the fonts of C's cells above 10
      // (12, 30, 20): rows 3, 5 and 8.
      {"a font colour beside a data bar: C red",
       [] { return Records(FilterColorRecord(1, 2, 2, kFilterRed)); },
       kHeaderCellUp,
       {2, 4, 6, 7, 9, 11},
       [](TXlsFile& file) {
         AddFilterCondFormat(file, TXlsCellRange::Create(2, 2, 9, 2),
                             {FilterDataBarRule(), FilterNewerRedFontRule(file, 10, 2)});
       }},
      // E's cells of rows 2 to 6 hold 7 and 6 days ago, today at 18:00, tomorrow and 4 days ago
      // (at noon); a rule paints the last 7 days red: rows 3, 4 and 6.
      {"a cell colour a rule by a period of dates gives: E red over the last 7 days",
       [] { return Records(FilterColorRecord(3, 4, 1, kFilterRed)); },
       kWholeColumnLeft,
       {2, 5, 7, 8, 9, 11},
       [](TXlsFile& file) {
         const double days[] = {-7, -6, 0.75, 1, -3.5};
         for (int k = 0; k < 5; ++k)
           file.SetCellValue(3 + k, 5, TCellValue(kFilterToday + days[k]));
         AddFilterCondFormat(file, TXlsCellRange::Create(2, 4, 9, 4), {FilterPeriodRule(file, 3)});
       }},
      {"a cell colour and a value left: E yellow, C less than 25",
       [&] {
         return Records(FilterRecord(1, 0, FilterNumberCondition(kLess, 25), none),
                        FilterColorRecord(3, 4, 1, kFilterYellow));
       },
       kHeaderCellUp,
       {2, 4, 5, 6, 7, 9, 11},
       PaintFilterColumns},
  };
  std::vector<std::string> paths;
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(1);
    FillFilteredSheet(file);
    if (c.paint) c.paint(file);
    TSheet& sheet = Sheet(file, 0);
    std::vector<int32_t> columnsLeft;
    for (TRecordPtr<TxBaseRecord>& record : c.criteria()) {
      columnsLeft.push_back(record->GetWord(record->Id == TSortAndFilter::kAutoFilter ? 0 : 12));
      sheet.SortAndFilter.Add(std::move(record));
    }
    // Hidden before: what B's criterion hid and more, so that only applying again gets it right.
    for (const int row : {6, 7, 8, 9, 11}) sheet.SetRowHidden(row, true);
    for (const int row : c.hidden) sheet.SetRowHidden(row, true);
    if (c.edit == kHeaderCellUp) {
      file.Get_Workbook().DeleteRange(0, cells(1, 1, 1, 1), 4, true);
    } else {
      file.Get_Workbook().DeleteRange(0, cells(0, 1, 12, 1), 5, true);
      for (int32_t& column : columnsLeft) --column;
    }
    const std::vector<int> filter = {1, 1, 9, c.edit == kHeaderCellUp ? 4 : 3};
    const auto expectFiltered = [&](const TSheet& s) {
      EXPECT_EQ(FilterCells(s), filter);
      EXPECT_EQ(s.SortAndFilter.CriteriaColumns(), columnsLeft);
      EXPECT_TRUE(s.HasFilterMode());
      EXPECT_EQ(HiddenRowsOf(s), c.hidden);
    };
    expectFiltered(sheet);
    const fs::path path = SaveXls(file);
    TXlsFile again;
    again.Open(UString(path.u16string()));
    {
      SCOPED_TRACE("read back");
      expectFiltered(Sheet(again, 0));
    }
    paths.push_back(path.string());
    expected += "[";
    for (size_t i = 0; i < c.hidden.size(); ++i)
      expected += (i ? ", " : "") + std::to_string(c.hidden[i]);
    expected += "]\n";
  }
  const std::string read = testing_paths::RunPython(python_, R"PY(
import sys, xlrd
for path in sys.argv[1:]:
    sheet = xlrd.open_workbook(path, formatting_info=True).sheet_by_index(0)
    print(sorted(r for r, info in sheet.rowinfo_map.items() if info.hidden))
)PY",
                                                    paths);
  EXPECT_EQ(read, expected);
}

// Criteria left that cannot be evaluated (by colour or icon where a conditional format's outcome
// cannot be worked out, or not reading as their layout says) cannot tell which rows to hide
// once another criterion goes: the edit is refused and changes nothing. So is one on a filter whose
// name covers its header alone while rows are filtered: which of the hidden rows it hid cannot be
// told.
TEST(XlsFileAutoFilter, EditsThatWouldLeaveCriteriaNotEvaluatedChangeNothing) {
  const auto cells = [](int r1, int c1, int r2, int c2) {
    return TXlsCellRange::Create(r1, c1, r2, c2);
  };
  const struct {
    const char* what;
    std::function<TRecordPtr<TxBaseRecord>()> criterion;  // for E, or past the filter's end
    int32_t column;
    std::function<void(TXlsFile&)> setup = {};
  } cases[] = {
      {"a filter by cell colour without its format",
       [] { return FilterListRecord(3, 1, 4, 1, {}); }, 3},
      {"a filter by icon over a rule whose formula the engine cannot calculate",
       [] { return FilterIconRecord(3, 4, 0, 2); }, 3,
       [](TXlsFile& file) {
         TCondFormatRule rule;
         rule.Kind = 2;
         rule.Formula1 = TBytes{0x22, 0, 0xFF, 0};  // an add-in call naming no function
         AddFilterCondFormat(file, TXlsCellRange::Create(2, 4, 9, 4), {rule, FilterArrowsRule()});
       }},
      {"a filter by cell colour over a cell filled with a pattern",
       [] { return FilterColorRecord(3, 4, 1, kFilterYellow); }, 3,
       [](TXlsFile& file) {
         int32_t xf = 0;
         const TCellValue value = file.GetCellValue(7, 5, xf);
         TVzFormat format = file.GetFormat(std::max(xf, 0));
         format.FillPattern.Pattern = TVzPatternStyle::LightGray;
         format.FillPattern.FgColor = TExcelColor::FromBiff8ColorIndex(kFilterYellow);
         file.SetCellValue(7, 5, value, file.AddFormat(format));
       }},
      {"a filter by icon naming no icon", [] { return FilterListRecord(3, 1, 4, 3, {}); }, 3},
      {"a list of values that names none", [] { return FilterListRecord(3, 1, 4, 0, {}); }, 3},
      {"a text condition without its text",
       [] { return FilterRecord(3, 0, FilterTextCondition(2, "ab"), FilterKindCondition(0, 0)); },
       3},
      {"a criterion for a column past the filter's last",
       [] { return FilterRecord(9, 0, FilterKindCondition(12, 2), FilterKindCondition(0, 0)); }, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(1);
    FillFilteredSheet(file);
    if (c.setup) c.setup(file);
    TSheet& sheet = Sheet(file, 0);
    sheet.SortAndFilter.Add(c.criterion());
    const TBytes records = RecordBytesOf(sheet.SortAndFilter);
    sheet.SetRowHidden(6, true);
    // B's header cell shifted up, and B's column deleted through the filter.
    EXPECT_EQ(testing_errors::ErrorOf(
                  [&] { file.Get_Workbook().DeleteRange(0, cells(1, 1, 1, 1), 4, true); }),
              26);
    EXPECT_EQ(testing_errors::ErrorOf(
                  [&] { file.Get_Workbook().DeleteRange(0, cells(0, 1, 12, 1), 5, true); }),
              26);
    EXPECT_EQ(FilterCells(sheet), (std::vector<int>{1, 1, 9, 4}));
    EXPECT_EQ(sheet.SortAndFilter.CriteriaColumns(), (std::vector<int32_t>{0, c.column}));
    EXPECT_EQ(RecordBytesOf(sheet.SortAndFilter), records);
    EXPECT_EQ(HiddenRowsOf(sheet), std::vector<int>{6});
    EXPECT_EQ(sheet.Drawing.AnchorRanges(), Arrows(1, {1, 2, 3, 4}));
  }

  TXlsFile bare;
  bare.NewFile(1);
  TSheet& sheet = Sheet(bare, 0);
  sheet.SetAutoFilter(1, 1, 4);
  sheet.SortAndFilter.Add(OlderCriterion(0));
  sheet.SortAndFilter.Add(NewerCriterion(3, 1, 4));
  sheet.SortAndFilter.Insert(
      0, TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kFilterMode, TBytes())));
  sheet.SetRowHidden(4, true);
  for (const TXlsCellRange& header : {cells(1, 4, 1, 4), cells(1, 1, 1, 1)})
    EXPECT_EQ(testing_errors::ErrorOf([&] { bare.Get_Workbook().DeleteRange(0, header, 4, true); }),
              26);
  EXPECT_EQ(sheet.SortAndFilter.CriteriaColumns(), (std::vector<int32_t>{0, 3}));
  EXPECT_TRUE(sheet.GetRowHidden(4));
  EXPECT_TRUE(sheet.HasFilterMode());
}

}  // namespace
