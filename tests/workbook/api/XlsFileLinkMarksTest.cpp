// The links of an XLS sheet that point inside the workbook name their place as text: that text
// follows rows inserted and deleted and cells moved on the sheet it names (or on its own), a
// rename of that sheet and a copy of the sheet holding the link. A defined name, and the place
// inside another file a link to that file names, stay as read. The workbook saved as XLS reads
// back the same in our reader and in an independent one.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "rtl/Encoding.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsHyperlink.h"

namespace link_marks_test {

TXlsCellRange Rows(int first, int last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

void AddLink(TSheet& sheet, int row, const std::u16string& target, const std::u16string& mark) {
  THyperlinkInfo link;
  link.Range = TXlsCellRange::Create(row, 0, row, 0);
  link.Target = target;
  link.Location = mark;
  link.Tooltip = u"tip";
  for (auto& record : THyperlinkWriter::Records(link)) sheet.HLinks.Add(std::move(record));
}

void AddName(TWorkbook& book, UStringView text, UStringView formula) {
  TWorkbookGlobals& globals = book.Get_Globals();
  const TFormulaContext context{&globals.Names, &globals.References};
  TFormulaConvertTextToInternal parser(context, -1, true, UString(formula), TFormulaType::Name);
  parser.Parse();
  globals.Names.Add(TRecordPtr<TNameRecord>(
      new TNameRecord(BiffId::kName, std::make_unique<TParsedTokenList>(parser.GetTokens()), 0,
                      UString(text), u"", -1, u"", u"", u"", u"", u"")));
}

// Sheet1 links: A1 to Sheet2!B3:C4 (its name quoted), A2 to B3 of its own sheet, A3 to the name
// Total, A4 to a place in another file; Sheet2 A1 links to its own C5 by name.
void BuildBook(TXlsFile& file) {
  file.NewFile(2);
  TWorkbook& book = file.Get_Workbook();
  AddName(book, u"Total", u"Sheet2!$B$3");
  TSheet& first = *book.Get_Sheets().Get_Item(0);
  AddLink(first, 0, u"", u"'Sheet2'!B3:C4");
  AddLink(first, 1, u"", u"B3");
  AddLink(first, 2, u"", u"Total");
  AddLink(first, 3, u"other.xls", u"Sheet2!B3");
  AddLink(*book.Get_Sheets().Get_Item(1), 0, u"", u"Sheet2!C5");
  file.Set_ActiveSheet(1);
  file.SetCellValue(1, 2, 1.0);  // sheets with content, as a user's are
  file.Set_ActiveSheet(2);
  file.SetCellValue(1, 2, 2.0);
}

// The marks of a sheet's links, as "A1>mark A2>mark".
std::string Marks(const TSheet& sheet) {
  std::string out;
  for (const THyperlinkInfo& link : THyperlinkReader::ReadAll(sheet.HLinks)) {
    if (!out.empty()) out += ' ';
    out += static_cast<char>('A' + link.Range.Left) + std::to_string(link.Range.Top + 1) + ">" +
           rtl::ToUtf8(link.Location);
  }
  return out;
}

TEST(XlsFileLinkMarks, MarksFollowTheSheetTheyName) {
  const std::string rest = " A3>Total A4>Sheet2!B3";
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    std::string first;   // Sheet1's links
    std::string second;  // Sheet2's links
    int copyOf = -1;     // the last sheet is a copy of this one, with the same links as Sheet1
  } cases[] = {
      {"rows inserted in the sheet it names",
       [](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(0, 1), 0, 0, 1, 0, 2, 2); },
       "A1>Sheet2!B5:C6 A2>B3" + rest, "A3>Sheet2!C7"},
      {"a row deleted above it in the sheet it names",
       [](TWorkbook& b) { b.DeleteRange(1, Rows(0, 0), 2, true); }, "A1>Sheet2!B2:C3 A2>B3" + rest,
       ""},  // Sheet2's own link went with its row
      {"rows inserted in its own sheet",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 2, 2); },
       "A2>'Sheet2'!B3:C4 A3>B4 A4>Total A5>Sheet2!B3", "A1>Sheet2!C5"},
      {"its cells moved",
       [](TWorkbook& b) { b.MoveRange(1, TXlsCellRange::Create(2, 1, 3, 2), 6, 3); },
       "A1>Sheet2!D7:E8 A2>B3" + rest, "A1>Sheet2!C5"},
      {"the sheet it names renamed, with a quote in the name",
       [](TWorkbook& b) { b.RenameSheet(1, u"It's Values"); },
       "A1>'It''s Values'!B3:C4 A2>B3" + rest, "A1>'It''s Values'!C5"},
      {"the sheet holding it copied", [](TWorkbook& b) { b.InsertSheets(false, 0, 2, 1); },
       "A1>'Sheet2'!B3:C4 A2>B3" + rest, "A1>Sheet2!C5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    BuildBook(file);
    {
      // As read from a file, not as built.
      rtl::TMemoryStream built;
      file.Save(built, TFileFormats::Xls);
      rtl::TMemoryStream in(built.Bytes());
      file.Open(in, TFileFormats::Xls);
    }
    c.edit(file.Get_Workbook());
    const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-link-marks", ".xls");
    file.Save(rtl::FromUtf8(path.string()), TFileFormats::Xls);
    TXlsFile back;
    back.Open(rtl::FromUtf8(path.string()), TFileFormats::Xls);
    const TSheetList& sheets = back.Get_Workbook().Get_Sheets();
    EXPECT_EQ(Marks(*sheets.Get_Item(0)), c.first);
    EXPECT_EQ(Marks(*sheets.Get_Item(1)), c.second);
    if (c.copyOf >= 0) EXPECT_EQ(Marks(*sheets.Get_Item(2)), c.first) << "the copy";

    const std::string python = testing_paths::PythonWith("xlrd");
    if (python.empty()) {
      std::printf("python3-xlrd is not installed: the independent check is skipped\n");
    } else {
      const std::string read = testing_paths::RunPython(python, R"(import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
for s in b.sheets()[:2]:
    print(" ".join("%s%d>%s" % (chr(65 + h.fcolx), h.frowx + 1, h.textmark)
                   for h in s.hyperlink_list))
)",
                                                        {path.string()});
      EXPECT_EQ(read, c.first + "\n" + c.second + "\n") << "xlrd";
    }
    std::filesystem::remove(path);
  }
}

}  // namespace link_marks_test
