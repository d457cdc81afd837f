// What a package sheet holds beside its cells that once refused every structural edit of the
// sheet: its page breaks (read into the sheet's breaks, which follow whole rows and columns), its
// header and footer drawing (no cells), and allow-edit ranges guarded by a modern hash (kept as
// read, their ranges following the cells). Both kinds of save put them where the edits left
// them, and the independent readers find them there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsSheetGlobals.h"

namespace package_breaks_test {

using namespace xlsxtest;

// Rows 5, 20 and 70000 (past the older grid) and column 3 start pages by hand; row 20's break is
// a pivot table's. Row 30's is one the writer worked out itself (no `man`): pagination, not the
// sheet's. Breaks before the first row, past the last, unreadable or repeated are left out, and
// the counts the element gives are not believed.
const std::string kBreaks =
    R"(<rowBreaks count="99999" manualBreakCount="99999"><brk id="5" max="16383" man="1"/>)"
    R"(<brk id="20" min="2" max="9" man="1" pt="1"/><brk id="30" max="16383"/>)"
    R"(<brk id="70000" max="16383" man="1"/><brk id="0" man="1"/><brk id="2000000" man="1"/>)"
    R"(<brk id="x1" man="1"/><brk id="5" man="1"/></rowBreaks>)"
    R"(<colBreaks count="1" manualBreakCount="1"><brk id="3" max="1048575" man="1"/></colBreaks>)";

std::vector<uint8_t> SheetPackage(const std::string& afterData, const std::string& rels = {},
                                  const std::vector<TEntry>& extra = {}) {
  std::string rows;
  for (int r : {1, 2, 10, 40})
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r) + "</v></c></row>";
  std::vector<TEntry> parts = {
      {"worksheets/sheet1.xml", Worksheet("<sheetData>" + rows + "</sheetData>" + afterData)}};
  if (!rels.empty()) parts.push_back({"worksheets/_rels/sheet1.xml.rels", Rels(rels)});
  parts.insert(parts.end(), extra.begin(), extra.end());
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"), parts);
}

void OpenBook(TXlsFile& file, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream in(bytes);
  file.Open(in);
}

std::vector<uint8_t> SaveBook(TXlsFile& file, TFileFormats format = TFileFormats::Xlsx) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

using file_streams::EditError;

TXlsCellRange Rows(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange Cols(int32_t first, int32_t last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

// The breaks as "place:from-to".
std::string Described(const TPageBreakList& list) {
  std::string out;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    const TPageBreak& b = list.Get_Item(i);
    out += (out.empty() ? "" : " ") + std::to_string(b.Pos) + ":" + std::to_string(b.From) + "-" +
           std::to_string(b.To);
  }
  return out;
}

std::string BreaksOf(TXlsFile& file) {
  const TSheetGlobals& g = *file.Get_Workbook().Get_Sheets().Get_Item(0)->SheetGlobals;
  return Described(g.HPageBreaks) + " | " + Described(g.VPageBreaks);
}

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string SheetXml(const std::vector<uint8_t>& package) {
  return package_parts::PartText(package, u"xl/worksheets/sheet1.xml");
}

const std::function<void(TWorkbook&)> kTwoRowsInsertedAbove = [](TWorkbook& b) {
  b.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 2, 2);
};

// Breaks follow whole rows and columns inserted and deleted, as an XLS sheet's do; cells shifted
// inside part of a row and copies written in place leave them. A package save writes them once,
// as the edit left them, and reads back the same.
TEST(XlsFilePackageBreaks, BreaksAreReadAndFollowWholeRowsAndColumns) {
  const std::string asRead = "5:0-16383 20:2-9 70000:0-16383 | 3:0-1048575";
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::string breaks;
  } cases[] = {
      {"nothing", [](TWorkbook&) {}, asRead},
      {"two rows inserted above", kTwoRowsInsertedAbove,
       "7:0-16383 22:2-9 70002:0-16383 | 3:0-1048575"},
      {"the rows of the first break deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Rows(4, 5), 2, true); },
       "18:2-9 69998:0-16383 | 3:0-1048575"},
      {"a column inserted at A",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 2, 3); },
       "5:0-16383 20:2-9 70000:0-16383 | 4:0-1048575"},
      {"the break's column deleted", [](TWorkbook& b) { b.DeleteRange(0, Cols(3, 3), 3, true); },
       "5:0-16383 20:2-9 70000:0-16383 | "},
      {"cells shifted down inside part of the rows",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 1, 2), 0, 0, 1, 0, 2, 2);
       },
       asRead},
      {"cells copied in place",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 1, 1), 9, 0, 1, 0, 0, 0);
       },
       asRead},
      {"whole rows copied in place",
       [](TWorkbook& b) {
         for (const int32_t insertMode : {0, 1})
           b.InsertAndCopyRange(0, Rows(0, 1), 9, 0, 2, 0, 0, insertMode);
       },
       asRead},
      {"rows pushing the last break off the sheet",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, Rows(40000, 40000), 40000, 0, TVzConsts::Get_MaxRowCount() - 70000,
                              0, 2, 2);
       },
       "5:0-16383 20:2-9 | 3:0-1048575"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, SheetPackage(kBreaks));
    std::string message;
    ASSERT_EQ(EditError(c.edit, file, &message), -1) << message;
    EXPECT_EQ(BreaksOf(file), c.breaks);
    const std::vector<uint8_t> saved = SaveBook(file);
    const std::string xml = SheetXml(saved);
    EXPECT_EQ(Occurrences(xml, "<rowBreaks"), 1);
    EXPECT_EQ(Occurrences(xml, "<colBreaks"), c.breaks.ends_with("| ") ? 0 : 1);
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(BreaksOf(again), c.breaks);
  }
}

// The breaks of an XLS save are those inside the older grid, their spans cut to it.
// openpyxl reads the package save, xlrd the XLS one, and LibreOffice opens both, finding the
// breaks where the edit put them.
TEST(XlsFilePackageBreaks, OtherReadersFindTheBreaksWhereTheEditPutThem) {
  TXlsFile file;
  OpenBook(file, SheetPackage(kBreaks));
  ASSERT_EQ(EditError(kTwoRowsInsertedAbove, file), -1);
  const std::vector<uint8_t> xls = SaveBook(file, TFileFormats::Xls);
  TXlsFile fromXls;
  OpenBook(fromXls, xls);
  EXPECT_EQ(BreaksOf(fromXls), "7:0-255 22:2-9 | 3:0-65535");

  const std::string python = testing_paths::PythonWith("openpyxl, xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-xlrd is not installed";
  const std::filesystem::path xlsxPath =
      testing_paths::UniqueTempPath("quorvex-breaks-pkg", ".xlsx");
  const std::filesystem::path xlsPath = testing_paths::UniqueTempPath("quorvex-breaks-bin", ".xls");
  for (const auto& [path, bytes] : {std::pair{xlsxPath, SaveBook(file)}, std::pair{xlsPath, xls}}) {
    rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(bytes));
  }
  const std::string read = testing_paths::RunPython(python, R"PY(
import sys, openpyxl, xlrd
ws = openpyxl.load_workbook(sys.argv[1]).active
for breaks in (ws.row_breaks, ws.col_breaks):
    print(' '.join('%d:%d-%d%s' % (b.id, b.min or 0, b.max or 0, 'm' if b.man else '')
                   for b in breaks.brk))
sheet = xlrd.open_workbook(sys.argv[2], formatting_info=True).sheet_by_index(0)
print(sheet.horizontal_page_breaks, sheet.vertical_page_breaks)
)PY",
                                                    {xlsxPath.string(), xlsPath.string()});
  EXPECT_EQ(read,
            "7:0-16383m 22:2-9m 70002:0-16383m\n3:0-1048575m\n"
            "[(7, 0, 255), (22, 2, 9)] [(3, 0, 65535)]\n");

  const std::vector<std::string> theirs =
      testing_paths::RunLibreOfficeEach(python, "xlsx", R"PY(
import openpyxl
ws = openpyxl.load_workbook(converted).active
print(sorted(b.id for b in ws.row_breaks.brk if b.man), sorted(b.id for b in ws.col_breaks.brk))
)PY",
                                        {{xlsxPath.string()}, {xlsPath.string()}});
  std::filesystem::remove(xlsxPath);
  std::filesystem::remove(xlsPath);
  std::string joined;
  for (const std::string& t : theirs) joined += t;
  if (joined.find("NO-SOFFICE") != std::string::npos)
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // LibreOffice keeps its own view of the breaks' spans, and of breaks it did not set itself.
  EXPECT_NE(theirs.at(0).find("7, 22"), std::string::npos) << theirs.at(0);
  EXPECT_NE(theirs.at(0).find("[3]"), std::string::npos) << theirs.at(0);
  EXPECT_EQ(theirs.at(1), "[7, 22] [3]\n");
}

const std::string kHashed =
    R"(<sheetProtection sheet="1"/><protectedRanges>)"
    R"(<protectedRange algorithmName="SHA-512" hashValue="aA==" saltValue="cw==" spinCount="10")"
    R"( sqref="B2:C3 E5" name="Hashed"/>)"
    R"(<protectedRange sqref="A10" name="Guarded"><securityDescriptor>O:WDG:WDD:(A;;CC;;;WD))"
    R"(</securityDescriptor></protectedRange></protectedRanges>)";

// The `sqref`s of the kept allow-edit ranges, in order, or "none" without the element.
std::string SavedRanges(const std::vector<uint8_t>& package) {
  const std::string xml = SheetXml(package);
  if (xml.find("<protectedRanges") == std::string::npos) return "none";
  static const std::regex sqref(R"re(<protectedRange [^>]*sqref="([^"]*)")re");
  std::string out;
  for (auto m = std::sregex_iterator(xml.begin(), xml.end(), sqref); m != std::sregex_iterator();
       ++m)
    out += (out.empty() ? "" : ", ") + (*m)[1].str();
  return out;
}

// Allow-edit ranges the model cannot hold (a modern hash, and a descriptor in the same list) stay
// as read with their guards, their ranges following the cells as an extension entry's do: one whose
// cells all go goes, and the element with the last of them. A header and footer drawing names
// no cells. Neither refuses an edit of its sheet any more.
TEST(XlsFilePackageBreaks, KeptAllowEditRangesFollowTheirCells) {
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::string ranges;
  } cases[] = {
      {"nothing", [](TWorkbook&) {}, "B2:C3 E5, A10"},
      {"two rows inserted above", kTwoRowsInsertedAbove, "B4:C5 E7, A12"},
      {"the guarded row deleted", [](TWorkbook& b) { b.DeleteRange(0, Rows(9, 9), 2, true); },
       "B2:C3 E5"},
      {"a column deleted", [](TWorkbook& b) { b.DeleteRange(0, Cols(0, 0), 3, true); }, "A2:B3 D5"},
      {"every range's cells deleted", [](TWorkbook& b) { b.DeleteRange(0, Rows(0, 9), 2, true); },
       "none"},
      {"cells moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(9, 0, 9, 0), 19, 3); },
       "B2:C3 E5, D20"},
      {"cells copied in place",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 1, 1), 9, 0, 1, 0, 0, 0);
       },
       "B2:C3 E5, A10"},
  };
  const std::string headerDrawing = R"(<drawingHF r:id="rId7" lho="1"/>)";
  const std::string headerDrawingPart =
      kDecl + R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/)"
              R"(spreadsheetDrawing"/>)";
  const std::string drawingType =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, SheetPackage(kHashed + headerDrawing,
                                Rel("rId7", drawingType, "../drawings/drawing9.xml"),
                                {{"drawings/drawing9.xml", headerDrawingPart}}));
    EXPECT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(0)->KeptXmlNamingCells, u"");
    std::string message;
    ASSERT_EQ(EditError(c.edit, file, &message), -1) << message;
    const std::vector<uint8_t> saved = SaveBook(file);
    EXPECT_EQ(SavedRanges(saved), c.ranges);
    const std::string xml = SheetXml(saved);
    if (c.ranges != "none") {
      EXPECT_NE(xml.find(R"(hashValue="aA==")"), std::string::npos);
      EXPECT_EQ(xml.find("Guarded") != std::string::npos, c.ranges.find(", ") != std::string::npos);
    }
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SavedRanges(SaveBook(again)), c.ranges);
  }
}

// Kept XML whose places do not read still refuses edits that shift cells, naming it; copies
// written in place pass, as they do for an XLS sheet's records that do not read.
TEST(XlsFilePackageBreaks, WhatDoesNotReadRefusesShiftsButNotCopiesInPlace) {
  TXlsFile file;
  OpenBook(file, SheetPackage(
                     R"(<protectedRanges><protectedRange algorithmName="SHA-512" hashValue="aA==")"
                     R"( sqref="B2 Q" name="Odd"/></protectedRanges>)"));
  std::string message;
  EXPECT_EQ(EditError(kTwoRowsInsertedAbove, file, &message), 26);
  EXPECT_NE(message.find("protectedRanges"), std::string::npos) << message;
  EXPECT_EQ(EditError(
                [](TWorkbook& b) {
                  b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 1, 1), 9, 0, 1, 0, 0, 0);
                },
                file, &message),
            -1)
      << message;
  int32_t xf = 0;
  EXPECT_EQ(file.GetCellValue(1, 10, 1, xf).AsNumber(), 1);
  EXPECT_NE(SheetXml(SaveBook(file)).find(R"(sqref="B2 Q")"), std::string::npos);
}

}  // namespace package_breaks_test
