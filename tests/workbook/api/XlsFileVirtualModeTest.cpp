// Opening an XLS file or a package in virtual mode: every cell of the sheets read goes to the
// cell event and none is kept; the events pick the sheets, move on and stop; with the mode off
// nothing is raised and every cell is kept. Every open ends with the end-reading event.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"

namespace {

/// Three sheets: "Konto" with a text, a number and a formula, "Leer" empty, "Karte" with two
/// cells in one row.
TBytes ThreeSheets(TFileFormats format) {
  TXlsFile file;
  file.NewFile(3);
  file.Set_SheetName(u"Konto");
  file.SetCellValue(1, 1, UString(u"Datum"), -1);
  file.SetCellValue(2, 1, 12.5, -1);
  file.SetCellFromString(2, 2, u"=A2*2");
  file.Set_ActiveSheet(2);
  file.Set_SheetName(u"Leer");
  file.Set_ActiveSheet(3);
  file.Set_SheetName(u"Karte");
  file.SetCellValue(4, 2, UString(u"Betrag"), -1);
  file.SetCellValue(4, 3, -3.0, -1);
  file.Set_ActiveSheet(1);
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

constexpr TFileFormats kFormats[] = {TFileFormats::Xls, TFileFormats::Xlsx, TFileFormats::Pxl};

std::string FormatName(TFileFormats format) {
  switch (format) {
    case TFileFormats::Xls:
      return "xls";
    case TFileFormats::Xlsx:
      return "xlsx";
    default:
      return "pxl";
  }
}

std::string Describe(const TVirtualCellReadEventArgs& e) {
  std::string value;
  switch (e.Value.Kind) {
    case TCellValueKind::StringValue:
      value = rtl::ToUtf8(e.Value.RichText.Value);
      break;
    case TCellValueKind::Number:
      value = std::to_string(e.Value.NumberValue);
      break;
    case TCellValueKind::Formula:
      value = "formula";
      break;
    default:
      value = "other";
  }
  return std::to_string(e.Sheet) + "!" + std::to_string(e.Row) + "," + std::to_string(e.Col) + " " +
         value;
}

void EventsSeeEveryCellOfTheSheetsTheyPick(const TBytes& book);

struct TVirtualCase {
  const char* what;
  UString firstSheet;  // what the start event answers ("" reads nothing)
  /// What the cell event does with the n-th cell (0-based) it sees.
  std::function<void(TVirtualCellReadEventArgs&, int)> onCell;
  std::vector<std::string> seen;
  int32_t error;
};

TEST(XlsFileVirtualMode, EventsSeeEveryCellOfTheSheetsTheyPickAndNothingIsKept) {
  for (const TFileFormats format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    EventsSeeEveryCellOfTheSheetsTheyPick(ThreeSheets(format));
  }
}

void EventsSeeEveryCellOfTheSheetsTheyPick(const TBytes& book) {
  const std::string a1 = "1!1,1 Datum", a2 = "1!2,1 12.500000", b2 = "1!2,2 formula",
                    b4 = "3!4,2 Betrag", c4 = "3!4,3 -3.000000";
  auto none = [](TVirtualCellReadEventArgs&, int) {};
  const TVirtualCase cases[] = {
      {"every cell", u"Konto", none, {a1, a2, b2, b4, c4}, -1},
      {"start at the third sheet", u"Karte", none, {b4, c4}, -1},
      {"read no sheet", u"", none, {}, -1},
      {"cancel at the first cell", u"Konto", [](auto& e, int) { e.Cancel = true; }, {a1}, -1},
      {"move on to a later sheet",
       u"Konto",
       [](auto& e, int n) {
         if (n == 0) e.NextSheet = u"Karte";
       },
       {a1, b4, c4},
       -1},
      {"cancel and name a later sheet",
       u"Konto",
       [](auto& e, int n) {
         if (n == 1) {
           e.Cancel = true;
           e.NextSheet = u"Karte";
         }
       },
       {a1, a2, b4, c4},
       -1},
      {"back to a sheet already read",
       u"Konto",
       [](auto& e, int n) {
         if (n == 3) e.NextSheet = u"Konto";
       },
       {a1, a2, b2, b4},
       90},
  };
  for (const TVirtualCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.Set_VirtualMode(true);
    std::vector<UString> names;
    file.OnVirtualCellStartReading = [&](TVirtualCellStartReadingEventArgs& e) {
      names = e.SheetNames;
      EXPECT_EQ(e.NextSheet, u"Konto");
      e.NextSheet = c.firstSheet;
    };
    std::vector<std::string> seen;
    file.OnVirtualCellRead = [&](TVirtualCellReadEventArgs& e) {
      seen.push_back(Describe(e));
      c.onCell(e, static_cast<int>(seen.size()) - 1);
    };
    rtl::TMemoryStream input(book);
    int32_t error = -1;
    try {
      file.Open(input);
    } catch (const EVivuZedXlsAdapterException& e) {
      error = e.ErrorCode();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(names, (std::vector<UString>{u"Konto", u"Leer", u"Karte"}));
    if (error >= 0) continue;
    // Every sheet is there, and no cell was kept, nor a place for its row.
    ASSERT_EQ(file.Get_SheetCount(), 3);
    for (int32_t sheet = 1; sheet <= 3; ++sheet)
      EXPECT_EQ(file.GetRowCount(sheet), 0) << "sheet " << sheet;
    int32_t xf = 0;
    for (const auto& [sheet, row, col] : {std::tuple{1, 1, 1}, {1, 2, 1}, {3, 4, 3}})
      EXPECT_EQ(file.GetCellValue(sheet, row, col, xf).Kind, TCellValueKind::Empty);
  }
}

TEST(XlsFileVirtualMode, OffRaisesNoCellEventAndKeepsEveryCell) {
  for (const TFileFormats format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    const TBytes book = ThreeSheets(format);
    TXlsFile file;
    int events = 0;
    int ends = 0;
    file.OnVirtualCellStartReading = [&](TVirtualCellStartReadingEventArgs&) { ++events; };
    file.OnVirtualCellRead = [&](TVirtualCellReadEventArgs&) { ++events; };
    file.OnVirtualCellEndReading = [&](TVirtualCellEndReadingEventArgs&) { ++ends; };
    rtl::TMemoryStream input(book);
    file.Open(input);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(ends, 1);
    int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(1, 2, 1, xf).NumberValue, 12.5);
    EXPECT_EQ(file.GetCellValue(3, 4, 3, xf).NumberValue, -3.0);
  }
}

TEST(XlsFileVirtualMode, EndReadingComesOnceAfterTheLastCellAndNotForAFailedOpen) {
  for (const TFileFormats format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    TXlsFile file;
    file.Set_VirtualMode(true);
    std::vector<std::string> events;
    file.OnVirtualCellRead = [&](TVirtualCellReadEventArgs& e) { events.push_back(Describe(e)); };
    file.OnVirtualCellEndReading = [&](TVirtualCellEndReadingEventArgs&) {
      events.push_back("end");
      // The workbook is whole by now: every sheet is there.
      EXPECT_EQ(file.Get_SheetCount(), 3);
    };
    rtl::TMemoryStream input(ThreeSheets(format));
    file.Open(input);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events.back(), "end");

    events.clear();
    TBytes damaged = ThreeSheets(format);
    damaged.resize(damaged.size() / 2);
    rtl::TMemoryStream broken(damaged);
    EXPECT_THROW(file.Open(broken), std::exception);
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 0);
  }
}

// A handler of the end of reading may ask which file was read: the name is set by then, for a
// text open too. An open that fails, or whose handler fails, leaves no name behind.
TEST(XlsFileVirtualMode, EndReadingSeesTheActiveFileName) {
  struct Case {
    TFileFormats format;
    std::string extension;
    TBytes bytes;
  };
  const std::string csv = "Datum;Betrag\n2024-03-01;12,5\n";
  const Case cases[] = {
      {TFileFormats::Xls, ".xls", ThreeSheets(TFileFormats::Xls)},
      {TFileFormats::Xlsx, ".xlsx", ThreeSheets(TFileFormats::Xlsx)},
      {TFileFormats::Pxl, ".pxl", ThreeSheets(TFileFormats::Pxl)},
      {TFileFormats::Text, ".csv", TBytes(csv.begin(), csv.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::filesystem::path path = testing_paths::UniqueTempPath("end-reading", c.extension);
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.bytes.data()),
                static_cast<std::streamsize>(c.bytes.size()));
    }
    const UString name = rtl::FromPath(path);
    for (const bool virtualMode : {true, false}) {
      TXlsFile file;
      file.Set_VirtualMode(virtualMode);
      std::vector<UString> seen;
      file.OnVirtualCellEndReading = [&](TVirtualCellEndReadingEventArgs&) {
        seen.push_back(file.Get_ActiveFileName());
      };
      file.Open(name, c.format, u';', 1, 1, {});
      EXPECT_EQ(seen, std::vector<UString>{name});
      EXPECT_EQ(file.Get_ActiveFileName(), name);

      // A stream has no name: the one of the file opened before is gone by the event.
      seen.clear();
      rtl::TMemoryStream stream(c.bytes);
      file.Open(stream, c.format, u';', 1, 1, {});
      EXPECT_EQ(seen, std::vector<UString>{UString()});
      EXPECT_TRUE(file.Get_ActiveFileName().empty());

      file.Open(name, c.format, u';', 1, 1, {});
      file.OnVirtualCellEndReading = [](TVirtualCellEndReadingEventArgs&) {
        throw std::runtime_error("handler refused");
      };
      EXPECT_THROW(file.Open(name, c.format, u';', 1, 1, {}), std::runtime_error);
      EXPECT_TRUE(file.Get_ActiveFileName().empty());
      EXPECT_EQ(file.Get_ActiveSheet(), 0);
    }
    std::filesystem::remove(path);
  }
}

void ArrayAndTableMembersReadAsInANormalOpen(const TBytes& book);

// The cells of an array formula and of a what-if table reach the cell event as a normal open
// reads them: every member with the braced formula of the whole, its own cached result and its
// place in the span, although the anchor cell was handed out and dropped before them.
TEST(XlsFileVirtualMode, ArrayAndTableMembersReadAsInANormalOpen) {
  TXlsFile source;
  source.NewFile(1);
  for (int32_t row = 1; row <= 3; ++row) source.SetCellValue(row, 1, 1.5 * row);
  source.SetCellValue(1, 2,
                      TCellValue(TFormula::Create(u"{=A1:A3*2}", TSingleFormulaValue::Empty(),
                                                  TFormulaSpan::Create(3, 1, true))));
  source.SetCellFromString(5, 2, u"=A1+1");
  source.SetCellValue(6, 1, 10.0);
  source.SetCellValue(7, 1, 20.0);
  source.SetCellValue(6, 2,
                      TCellValue(TFormula::Create(u"{=TABLE(,A1)}", TSingleFormulaValue::Empty(),
                                                  TFormulaSpan::Create(2, 1, true))));
  // Pocket Excel holds neither array formulas nor tables.
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(FormatName(format));
    rtl::TMemoryStream out;
    source.Save(out, format);
    ArrayAndTableMembersReadAsInANormalOpen(out.Bytes());
  }
}

void ArrayAndTableMembersReadAsInANormalOpen(const TBytes& book) {
  TXlsFile normal;
  rtl::TMemoryStream normalInput(book);
  normal.Open(normalInput);
  TXlsFile file;
  file.Set_VirtualMode(true);
  int32_t seen = 0;
  file.OnVirtualCellRead = [&](TVirtualCellReadEventArgs& e) {
    int32_t xf = 0;
    const TCellValue expected = normal.GetCellValue(e.Sheet, e.Row, e.Col, xf);
    SCOPED_TRACE("row " + std::to_string(e.Row) + " col " + std::to_string(e.Col));
    ASSERT_EQ(e.Value.Kind, expected.Kind);
    ++seen;
    if (!expected.IsFormula()) return;
    EXPECT_EQ(rtl::ToUtf8(e.Value.RichText.Value), rtl::ToUtf8(expected.RichText.Value));
    EXPECT_EQ(e.Value.FormulaResult.AsNumber(), expected.FormulaResult.AsNumber());
    auto span = [](const TFormulaSpan& f) {
      return std::to_string(f.Get_RowSpan()) + "x" + std::to_string(f.Get_ColSpan()) +
             (f.Get_IsTopLeft() ? " top-left" : "");
    };
    EXPECT_EQ(span(e.Value.FormulaSpan), span(expected.FormulaSpan));
  };
  rtl::TMemoryStream input(book);
  file.Open(input);
  EXPECT_EQ(seen, 11);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

/// One cell as both opens report it: place, kind, XF and the value as text.
std::string CellLine(int32_t sheet, int32_t row, int32_t col, const TCellValue& value, int32_t xf) {
  std::string text;
  if (value.Kind == TCellValueKind::StringValue || value.IsFormula())
    text = rtl::ToUtf8(value.RichText.Value);
  else
    text = std::to_string(value.NumberValue);
  return std::to_string(sheet) + "!" + std::to_string(row) + "," + std::to_string(col) + " " +
         std::to_string(static_cast<int>(value.Kind)) + " " + std::to_string(xf) + " " + text;
}

// Real workbooks of both formats: the cell event sees exactly the cells a normal open keeps, with
// the same values and formats, and the virtual open keeps none.
TEST(XlsFileVirtualMode, RealWorkbooksReachTheEventsCellForCell) {
  QUORVEX_REQUIRE_CORPUS();
  int checked = 0;
  for (const char* folder : {"workbooks", "statement-workbooks"}) {
    const fs::path dir = testing_paths::CorpusDir() / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& item : fs::directory_iterator(dir)) {
      const std::string ext =
          rtl::ToUtf8(rtl::LowerCaseAscii(rtl::FromPath(item.path().extension())));
      if (!item.is_regular_file() || (ext != ".xls" && ext != ".xlsx" && ext != ".xlsm")) continue;
      if (testing_paths::TooSlowUnoptimised(item.path())) continue;
      const std::string name = item.path().filename().string();
      SCOPED_TRACE(name);
      std::vector<std::string> kept;
      TXlsFile normal;
      try {
        normal.Open(rtl::FromPath(item.path()));
      } catch (const std::exception&) {
        continue;  // the open tests judge the files that do not open
      }
      for (int32_t sheet = 1; sheet <= normal.Get_SheetCount(); ++sheet) {
        for (int32_t row = 1; row <= normal.GetRowCount(sheet); ++row) {
          for (int32_t i = 1; i <= normal.ColCountInRow(sheet, row); ++i) {
            int32_t xf = 0;
            const TCellValue value = normal.GetCellValueIndexed(sheet, row, i, xf);
            kept.push_back(CellLine(sheet, row, normal.ColFromIndex(sheet, row, i), value, xf));
          }
        }
      }
      TXlsFile file;
      file.Set_VirtualMode(true);
      std::vector<std::string> seen;
      file.OnVirtualCellRead = [&](TVirtualCellReadEventArgs& e) {
        seen.push_back(CellLine(e.Sheet, e.Row, e.Col, e.Value, e.XF));
      };
      file.Open(rtl::FromPath(item.path()));
      std::sort(kept.begin(), kept.end());
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, kept);
      for (int32_t sheet = 1; sheet <= file.Get_SheetCount(); ++sheet)
        for (int32_t row = 1; row <= file.GetRowCount(sheet); ++row)
          ASSERT_EQ(file.ColCountInRow(sheet, row), 0) << "sheet " << sheet << " row " << row;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace

namespace {

/// Every cell a normal open of `book` keeps, as CellLine gives it.
std::vector<std::string> KeptCells(const TBytes& book) {
  TXlsFile normal;
  rtl::TMemoryStream input(book);
  normal.Open(input);
  std::vector<std::string> kept;
  for (int32_t sheet = 1; sheet <= normal.Get_SheetCount(); ++sheet) {
    for (int32_t row = 1; row <= normal.GetRowCount(sheet); ++row) {
      for (int32_t i = 1; i <= normal.ColCountInRow(sheet, row); ++i) {
        int32_t xf = 0;
        const TCellValue value = normal.GetCellValueIndexed(sheet, row, i, xf);
        kept.push_back(CellLine(sheet, row, normal.ColFromIndex(sheet, row, i), value, xf));
      }
    }
  }
  return kept;
}

// A Pocket Excel file is read on its own and merged behind the template's formats: the cell event
// must report each cell's format as the merged workbook numbers it, and formulas that read
// another sheet with their text, exactly as a normal open keeps them.
TEST(XlsFileVirtualMode, PocketExcelCellsReachTheEventsAsANormalOpenKeepsThem) {
  TXlsFile source;
  source.NewFile(2);
  source.SetCellFromString(1, 1, u"Datum");
  source.SetCellFromString(2, 1, u"12.5%");
  source.SetCellFromString(3, 1, u"TRUE");
  TVzFormat bold = source.GetFormat(0);
  bold.Font.Style = bold.Font.Style.With(TVzFontStyle::Bold);
  source.SetCellValue(4, 1, 7.0, source.AddFormat(bold));
  source.Set_ActiveSheet(2);
  source.SetCellFromString(1, 1, u"=Sheet1!A4*2");
  source.SetCellFromString(1, 2, u"=A1+1");
  source.Set_ActiveSheet(1);
  rtl::TMemoryStream out;
  source.Save(out, TFileFormats::Pxl);
  const TBytes book = out.Bytes();

  std::vector<std::string> kept = KeptCells(book);
  TXlsFile file;
  file.Set_VirtualMode(true);
  std::vector<std::string> seen;
  file.OnVirtualCellRead = [&](TVirtualCellReadEventArgs& e) {
    seen.push_back(CellLine(e.Sheet, e.Row, e.Col, e.Value, e.XF));
  };
  rtl::TMemoryStream input(book);
  file.Open(input);
  std::sort(kept.begin(), kept.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, kept);
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(file.Get_FileFormatWhenOpened(), TFileFormats::Pxl);
  ASSERT_EQ(file.Get_SheetCount(), 2);
  for (int32_t sheet = 1; sheet <= 2; ++sheet) EXPECT_EQ(file.GetRowCount(sheet), 0);
}

}  // namespace
