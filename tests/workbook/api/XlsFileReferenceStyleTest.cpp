// The file object's formula reference style: with R1C1 set, formula text is taken in and given
// back in R1C1 notation (relative parts counted from the cell), what-if table inputs included,
// and the cell events of virtual mode show the same text; the stored formulas do not change, so
// switching back to A1 shows them as before and saves are untouched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"

namespace {

std::string FormulaTextAt(const TXlsFile& file, int32_t row, int32_t col) {
  int32_t xf = 0;
  const TCellValue value = file.GetCellValue(file.Get_ActiveSheet(), row, col, xf);
  EXPECT_TRUE(value.IsFormula()) << "row " << row << " col " << col;
  return rtl::ToUtf8(value.RichText.Value);
}

struct TStyleCase {
  const char* r1c1;  // entered and read back with R1C1 set
  const char* a1;    // the same formula read with A1
};

TEST(XlsFileReferenceStyle, FormulaTextGoesInAndComesOutInTheChosenNotation) {
  // Every formula sits in C3 (row 3, column 3).
  const TStyleCase cases[] = {
      {"=R[-1]C+R1C1", "=C2+$A$1"},         {"=SUM(R1C[-2]:R[-1]C[-1])", "=SUM(A$1:B2)"},
      {"=Sheet2!R2C2*2", "=Sheet2!$B$2*2"}, {"=SUM(R1:R2)", "=SUM($1:$2)"},
      {"=RC[-2]&\"R1C1\"", "=A3&\"R1C1\""},
  };
  for (const TStyleCase& c : cases) {
    SCOPED_TRACE(c.r1c1);
    TXlsFile file;
    file.NewFile(2);
    file.Set_FormulaReferenceStyle(1);
    file.SetCellFromString(3, 3, rtl::FromUtf8(c.r1c1));
    EXPECT_EQ(FormulaTextAt(file, 3, 3), c.r1c1);
    file.Set_FormulaReferenceStyle(0);
    EXPECT_EQ(FormulaTextAt(file, 3, 3), c.a1);
    // A1 text entered under A1 reads as the R1C1 case once the style changes.
    file.SetCellFromString(3, 3, rtl::FromUtf8(c.a1));
    file.Set_FormulaReferenceStyle(1);
    EXPECT_EQ(FormulaTextAt(file, 3, 3), c.r1c1);
  }
}

TEST(XlsFileReferenceStyle, A1TextUnderR1C1IsNoFormulaAndR1C1UnderA1Neither) {
  TXlsFile file;
  file.NewFile(1);
  file.Set_FormulaReferenceStyle(1);
  // "B2" is a name under R1C1 and no name of the workbook: the text stays text.
  file.SetCellFromString(1, 1, u"=B2+1");
  int32_t xf = 0;
  EXPECT_EQ(file.GetCellValue(1, 1, 1, xf).Kind, TCellValueKind::StringValue);
  file.Set_FormulaReferenceStyle(0);
  file.SetCellFromString(1, 1, u"=R[1]C+1");
  EXPECT_EQ(file.GetCellValue(1, 1, 1, xf).Kind, TCellValueKind::StringValue);
}

TEST(XlsFileReferenceStyle, WhatIfTableInputsFollowTheStyle) {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellValue(1, 1, 2.0);
  file.SetCellFromString(1, 2, u"=A1*10");
  file.SetCellValue(2, 1, 3.0);
  file.SetCellValue(3, 1, 4.0);
  file.Set_FormulaReferenceStyle(1);
  // A column-input table over B2:B3 whose input is A1.
  file.SetCellValue(2, 2,
                    TCellValue(TFormula::Create(u"{=TABLE(,R1C1)}", TSingleFormulaValue::Empty(),
                                                TFormulaSpan::Create(2, 1, true))));
  EXPECT_EQ(FormulaTextAt(file, 2, 2), "{=TABLE(,R1C1)}");
  EXPECT_EQ(FormulaTextAt(file, 3, 2), "{=TABLE(,R1C1)}");
  file.Set_FormulaReferenceStyle(0);
  EXPECT_EQ(FormulaTextAt(file, 2, 2), "{=TABLE(,A1)}");
  file.Recalc(true);
  int32_t xf = 0;
  EXPECT_EQ(file.GetCellValue(1, 3, 2, xf).FormulaResult.AsNumber(), 40.0);
}

TEST(XlsFileReferenceStyle, SavedFilesAndVirtualEventsKeepTheirOwnNotation) {
  TXlsFile source;
  source.NewFile(1);
  source.SetCellValue(1, 1, 5.0);
  source.Set_FormulaReferenceStyle(1);
  source.SetCellFromString(2, 1, u"=R[-1]C*2");
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx, TFileFormats::Pxl}) {
    SCOPED_TRACE(static_cast<int>(format));
    rtl::TMemoryStream out;
    source.Save(out, format);
    // Read back under A1, the file holds the formula as A1 text.
    TXlsFile plain;
    rtl::TMemoryStream in(out.Bytes());
    plain.Open(in);
    EXPECT_EQ(FormulaTextAt(plain, 2, 1), "=A1*2");
    EXPECT_EQ(plain.GetCellValue(2, 1).FormulaResult.AsNumber(), 10.0);

    TXlsFile file;
    file.Set_VirtualMode(true);
    file.Set_FormulaReferenceStyle(1);
    std::vector<std::string> formulas;
    file.OnVirtualCellRead = [&](TVirtualCellReadEventArgs& e) {
      if (e.Value.IsFormula()) formulas.push_back(rtl::ToUtf8(e.Value.RichText.Value));
    };
    rtl::TMemoryStream again(out.Bytes());
    file.Open(again);
    EXPECT_EQ(formulas, std::vector<std::string>{"=R[-1]C*2"});
  }
}

}  // namespace
