// Copying a list of sheets from another file object: the copies land in list order before the
// position given, under their source names, with their cells, and formulas that name a sheet
// copied before them read that copy. Every refusal leaves the destination as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rtl/Streams.h"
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

TEST(XlsFileCopySheetList, SheetsNamingEachOtherAreRefusedAndNothingChanges) {
  TXlsFile source;
  source.NewFile(3);
  source.Set_SheetName(u"Ost");
  source.Set_ActiveSheet(2);
  source.Set_SheetName(u"West");
  source.SetCellFromString(1, 1, u"=Ost!A2+1");
  source.SetCellValue(2, 1, 2.0);
  source.Set_ActiveSheet(1);
  source.SetCellFromString(1, 1, u"=West!A2+1");
  source.SetCellValue(2, 1, 1.0);
  int32_t xf = 0;
  ASSERT_TRUE(source.GetCellValue(1, 1, 1, xf).IsFormula());
  TXlsFile file;
  file.NewFile(1);
  const std::vector<int32_t> list = {3, 1, 2};  // the third sheet alone could go
  try {
    file.InsertAndCopySheets(list, 1, &source);
    ADD_FAILURE() << "copied";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 26);
  }
  EXPECT_EQ(SheetNames(file), (std::vector<std::string>{"Sheet1"}));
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
