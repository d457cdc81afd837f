// Copying a list of sheets of a file object: the copies land in list order before the position
// given, under their source names (made free within the same workbook), with their cells, and
// formulas that name a listed sheet read its copy. Every refusal leaves the destination's sheets
// as they were.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"

namespace {

/// "Konto" with amounts, "Summe" adding them up from Konto, "Notiz" with a text.
void FillSourceBook(TXlsFile& source) {
  source.NewFile(3);
  source.Set_SheetName(u"Konto");
  source.SetCellValue(1, 1, 40.0);
  source.SetCellValue(2, 1, 2.0);
  source.Set_ActiveSheet(2);
  source.Set_SheetName(u"Summe");
  source.SetCellFromString(1, 1, u"=SUM(Konto!A1:A2)");
  source.Set_ActiveSheet(3);
  source.Set_SheetName(u"Notiz");
  source.SetCellValue(1, 1, UString(u"geprüft"));
  source.Set_ActiveSheet(1);
}

std::vector<std::string> SheetNames(const TXlsFile& file) {
  std::vector<std::string> names;
  for (int32_t i = 1; i <= file.Get_SheetCount(); ++i)
    names.push_back(rtl::ToUtf8(file.GetSheetName(i)));
  return names;
}

TEST(XlsFileCopySheetList, CopiesLandInListOrderUnderTheirNamesAndReadEachOther) {
  TXlsFile source;
  FillSourceBook(source);
  TXlsFile file;
  file.NewFile(2);
  file.Set_ActiveSheet(2);
  const std::vector<int32_t> list = {3, 1, 2};
  file.InsertAndCopySheets(list, 2, &source);
  EXPECT_EQ(SheetNames(file),
            (std::vector<std::string>{"Sheet1", "Notiz", "Konto", "Summe", "Sheet2"}));
  EXPECT_EQ(file.Get_ActiveSheet(), 2);  // the number stays
  int32_t xf = 0;
  EXPECT_EQ(file.GetCellValue(2, 1, 1, xf).RichText.Value, u"geprüft");
  EXPECT_EQ(file.GetCellValue(3, 2, 1, xf).NumberValue, 2.0);
  const TCellValue sum = file.GetCellValue(4, 1, 1, xf);
  EXPECT_EQ(rtl::ToUtf8(sum.RichText.Value), "=SUM(Konto!A1:A2)");

  // The copy reads the destination's Konto, not the source's: a change there reaches it.
  file.SetCellValue(3, 1, 1, 100.0, -1);
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xlsx);
  TXlsFile back;
  rtl::TMemoryStream in(out.Bytes());
  back.Open(in);
  EXPECT_EQ(back.GetCellValue(4, 1, 1, xf).FormulaResult.AsNumber(), 102.0);
  EXPECT_EQ(source.GetCellValue(1, 1, 1, xf).NumberValue, 40.0);
}

struct TRefusedCopy {
  const char* what;
  std::vector<int32_t> list;
  int32_t insertBefore;
  bool withSource;
  std::function<bool(const EVivuZedException&)> expected;
};

bool CoreMessage(const EVivuZedException& e, int32_t code, const char* parameter) {
  const auto* core = dynamic_cast<const EVivuZedCoreException*>(&e);
  return core && core->ErrorCode() == code &&
         (!parameter || rtl::ToUtf8(e.Message()).find(parameter) != std::string::npos);
}

bool XlsMessage(const EVivuZedException& e, int32_t code) {
  const auto* xls = dynamic_cast<const EVivuZedXlsAdapterException*>(&e);
  return xls && xls->ErrorCode() == code;
}

// Summe names Konto, listed after it: Summe waits until Konto is there and still lands where the
// list puts it.
TEST(XlsFileCopySheetList, ASheetNamingOneListedAfterItIsCopiedOnceThatOneIsThere) {
  TXlsFile source;
  FillSourceBook(source);
  TXlsFile file;
  file.NewFile(1);
  const std::vector<int32_t> list = {3, 2, 1};
  file.InsertAndCopySheets(list, 1, &source);
  EXPECT_EQ(SheetNames(file), (std::vector<std::string>{"Notiz", "Summe", "Konto", "Sheet1"}));
  int32_t xf = 0;
  EXPECT_EQ(rtl::ToUtf8(file.GetCellValue(2, 1, 1, xf).RichText.Value), "=SUM(Konto!A1:A2)");
  file.Recalc(true);
  EXPECT_EQ(file.GetCellValue(2, 1, 1, xf).FormulaResult.AsNumber(), 42.0);
}

/// "Ost", "West" and "Nord", each holding its number in A2. In A1, Ost names West (after it),
/// West names Ost (before it) and Nord adds A2 of the range of sheets Ost to West.
void FillCompassBook(TXlsFile& book) {
  book.NewFile(3);
  const std::u16string names[] = {u"Ost", u"West", u"Nord"};
  const std::u16string formulas[] = {u"=West!A2+1", u"=Ost!A2+10", u"=SUM(Ost:West!A2)"};
  for (int32_t i = 0; i < 3; ++i) {
    book.Set_ActiveSheet(i + 1);
    book.Set_SheetName(names[i]);
    book.SetCellValue(2, 1, static_cast<double>(i + 1));
  }
  for (int32_t i = 0; i < 3; ++i) {
    book.Set_ActiveSheet(i + 1);
    book.SetCellFromString(1, 1, formulas[i]);
  }
  book.Set_ActiveSheet(1);
}

struct TListCopy {
  const char* What;
  bool SameBook;
  TFileFormats SourceFormat;
  std::vector<int32_t> List;
  /// The A1 formulas of the copies of Ost, West and Nord (none: not compared).
  std::vector<std::string> Formulas;
  /// Their results once the copies of Ost and West hold 100 and 200 in A2.
  std::string Results;
};

std::string CopyResults(TXlsFile& file, const std::vector<std::string>& sheets) {
  std::string results;
  for (const std::string& sheet : sheets) {
    int32_t xf = 0;
    const int32_t index = file.GetSheetIndex(rtl::FromUtf8(sheet), false);
    if (index < 1) return "no sheet " + sheet;
    const TCellValue value = file.GetCellValue(index, 1, 1, xf);
    char text[32];
    std::snprintf(text, sizeof text, "%g", value.FormulaResult.AsNumber());
    results += (results.empty() ? "" : " ") + std::string(text);
  }
  return results;
}

std::vector<std::string> CopyFormulas(TXlsFile& file, const std::vector<std::string>& sheets) {
  std::vector<std::string> formulas;
  for (const std::string& sheet : sheets) {
    int32_t xf = 0;
    const int32_t index = file.GetSheetIndex(rtl::FromUtf8(sheet), false);
    formulas.push_back(index < 1 ? "no sheet " + sheet
                                 : rtl::ToUtf8(file.GetCellValue(index, 1, 1, xf).RichText.Value));
  }
  return formulas;
}

// A formula naming a listed sheet names that sheet's copy whether the copy is made before or
// after its own, and so does a 3-D range over listed sheets whose copies lie side by side in
// order, within the workbook and into another one, from an XLS file and from a package. Saved
// as XLS and as a package, our reader, xlrd and openpyxl read the copies' formulas and results.
TEST(XlsFileCopySheetList, FormulasNamingListedSheetsNameTheirCopies) {
  const std::vector<std::string> inOrder = {"='West (2)'!A2+1", "='Ost (2)'!A2+10",
                                            "=SUM('Ost (2):West (2)'!A2)"};
  const std::vector<std::string> byName = {"=West!A2+1", "=Ost!A2+10", "=SUM(Ost:West!A2)"};
  const TListCopy cases[] = {
      {"within the workbook, in order", true, TFileFormats::Xls, {1, 2, 3}, inOrder, "201 110 300"},
      {"within a package, the range's sheets listed after it",
       true,
       TFileFormats::Xlsx,
       {3, 1, 2},
       inOrder,
       "201 110 300"},
      // The copies of Ost and West are apart: the range keeps naming the sheets it named.
      {"within the workbook, the range's copies apart",
       true,
       TFileFormats::Xls,
       {2, 3, 1},
       {"='West (2)'!A2+1", "='Ost (2)'!A2+10", "=SUM(Ost:West!A2)"},
       "201 110 3"},
      {"into another workbook, in order",
       false,
       TFileFormats::Xls,
       {1, 2, 3},
       byName,
       "201 110 300"},
      {"from a package into another workbook, the range's sheets listed after it",
       false,
       TFileFormats::Xlsx,
       {3, 1, 2},
       byName,
       "201 110 300"},
      // There the range goes on reading the source's sheets through a link, their values kept.
      {"into another workbook, the range's copies apart",
       false,
       TFileFormats::Xlsx,
       {2, 3, 1},
       {},
       "201 110 3"},
  };
  struct TSaved {
    std::filesystem::path Path;
    std::vector<std::string> Sheets;
    std::string Results;
    std::vector<std::string> Formulas;
  };
  std::vector<TSaved> saved;
  for (const TListCopy& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile built;
    FillCompassBook(built);
    // Read from a file of that format, so that a link has a file to name.
    const std::filesystem::path sourcePath = testing_paths::UniqueTempPath(
        "compass", c.SourceFormat == TFileFormats::Xls ? ".xls" : ".xlsx");
    built.Save(rtl::FromUtf8(sourcePath.string()), c.SourceFormat);
    TXlsFile source;
    source.Open(rtl::FromUtf8(sourcePath.string()));
    TXlsFile other;
    other.NewFile(1);
    TXlsFile& dest = c.SameBook ? source : other;
    dest.InsertAndCopySheets(c.List, dest.Get_SheetCount() + 1, &source);
    const std::vector<std::string> sheets =
        c.SameBook ? std::vector<std::string>{"Ost (2)", "West (2)", "Nord (2)"}
                   : std::vector<std::string>{"Ost", "West", "Nord"};
    ASSERT_EQ(dest.Get_SheetCount(), c.SameBook ? 6 : 4);
    if (!c.Formulas.empty()) EXPECT_EQ(CopyFormulas(dest, sheets), c.Formulas);
    dest.SetCellValue(dest.GetSheetIndex(rtl::FromUtf8(sheets[0])), 2, 1, 100.0, -1);
    dest.SetCellValue(dest.GetSheetIndex(rtl::FromUtf8(sheets[1])), 2, 1, 200.0, -1);
    dest.Recalc(true);
    EXPECT_EQ(CopyResults(dest, sheets), c.Results);
    // The originals read the originals still.
    if (c.SameBook) EXPECT_EQ(CopyResults(dest, {"Ost", "West", "Nord"}), "3 11 3");
    const std::vector<std::string> formulas = CopyFormulas(dest, sheets);
    for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
      const bool xls = format == TFileFormats::Xls;
      const std::filesystem::path path =
          testing_paths::UniqueTempPath("compass_copies", xls ? ".xls" : ".xlsx");
      dest.Save(rtl::FromUtf8(path.string()), format);
      TXlsFile again;
      again.Open(rtl::FromUtf8(path.string()));
      EXPECT_EQ(CopyFormulas(again, sheets), formulas) << (xls ? "XLS" : "package");
      EXPECT_EQ(CopyResults(again, sheets), c.Results) << (xls ? "XLS" : "package");
      saved.push_back({path, sheets, c.Results, c.Formulas.empty() ? c.Formulas : formulas});
    }
    std::filesystem::remove(sourcePath);
  }

  const std::string python = testing_paths::PythonWith("xlrd, openpyxl");
  if (python.empty()) {
    std::printf("python3-xlrd or python3-openpyxl is not installed: the check is skipped\n");
  } else {
    std::vector<std::vector<std::string>> runs;
    for (const TSaved& s : saved) {
      std::vector<std::string> run = {s.Path.string()};
      run.insert(run.end(), s.Sheets.begin(), s.Sheets.end());
      runs.push_back(std::move(run));
    }
    const std::vector<std::string> reports = testing_paths::RunPythonEach(python, R"(
import sys
path, names = sys.argv[1], sys.argv[2:]
if path.endswith(".xls"):
    import xlrd
    b = xlrd.open_workbook(path)
    print(" ".join("%g" % b.sheet_by_name(n).cell_value(0, 0) for n in names))
else:
    import openpyxl
    f = openpyxl.load_workbook(path)
    v = openpyxl.load_workbook(path, data_only=True)
    print(" ".join("%g" % v[n]["A1"].value for n in names))
    for n in names:
        print(f[n]["A1"].value)
)",
                                                                          runs);
    ASSERT_EQ(reports.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
      SCOPED_TRACE(saved[i].Path.string());
      // A link is written by its number in a package: formulas naming one are not compared.
      std::string expected = saved[i].Results + "\n";
      std::string report = reports[i];
      if (saved[i].Path.extension() == ".xlsx" && !saved[i].Formulas.empty())
        for (const std::string& formula : saved[i].Formulas) expected += formula + "\n";
      else
        report = report.substr(0, report.find('\n') + 1);
      EXPECT_EQ(report, expected);
    }
  }
  for (const TSaved& s : saved) std::filesystem::remove(s.Path);
}

TEST(XlsFileCopySheetList, RefusalsLeaveTheDestinationAsItWas) {
  TXlsFile source;
  FillSourceBook(source);
  const TRefusedCopy cases[] = {
      {"no source", {1}, 1, false, [](auto& e) { return CoreMessage(e, 60, nullptr); }},
      {"sheet outside the source",
       {1, 4},
       1,
       true,
       [](auto& e) { return CoreMessage(e, 5, "SheetFrom"); }},
      {"position outside", {1}, 4, true, [](auto& e) { return CoreMessage(e, 5, "SheetDest"); }},
      {"empty list", {}, 1, true, [](auto& e) { return CoreMessage(e, 5, "SheetCount"); }},
      {"name the destination has", {3, 1}, 1, true, [](auto& e) { return XlsMessage(e, 35); }},
      {"sheet listed twice", {2, 2}, 1, true, [](auto& e) { return XlsMessage(e, 35); }},
      // Refused once the copies' places are made and Notiz is copied: both go again. Summe
      // names Konto, which is not listed, of a workbook with nothing to link it by.
      {"a formula naming a sheet left behind, with no link to it",
       {3, 2},
       1,
       true,
       [](auto& e) { return XlsMessage(e, 26); }},
  };
  for (const TRefusedCopy& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(2);
    file.Set_ActiveSheet(2);
    file.Set_SheetName(u"NOTIZ");  // case does not tell sheet names apart
    file.SetCellValue(1, 1, 5.0);
    if (std::string(c.what) != "name the destination has") file.Set_SheetName(u"Bank");
    try {
      file.InsertAndCopySheets(c.list, c.insertBefore, c.withSource ? &source : nullptr);
      ADD_FAILURE() << "copied";
    } catch (const EVivuZedException& e) {
      EXPECT_TRUE(c.expected(e)) << rtl::ToUtf8(e.Message());
    }
    EXPECT_EQ(file.Get_SheetCount(), 2);
    EXPECT_EQ(file.Get_ActiveSheet(), 2);
    int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(2, 1, 1, xf).NumberValue, 5.0);
  }
}

}  // namespace
