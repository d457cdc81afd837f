// The delimited-text export: one line per row, one field per column, hidden rows and columns
// left out, quoting only where a field needs it, each cell through its number format.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "rtl/FormatSettings.h"
#include "rtl/Streams.h"
#include "workbook/api/TextDelim.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/FormulaCellValue.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/formats/XlsFormatRecords.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace {

std::string Export(const TXlsFile& file, char16_t delimiter, bool exportHidden = false,
                   const TXlsCellRange& range = TXlsCellRange::Null(),
                   TTextDateCells dates = TTextDateCells::AsShown) {
  rtl::TMemoryStream stream;
  {
    TXmlStreamWriter writer(stream, TEncoding::UTF8(), 4096, false);
    TextDelim::Write(writer, file, delimiter, exportHidden, range, dates);
  }
  const auto& bytes = stream.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

class TextDelimTest : public ::testing::Test {
 protected:
  TextDelimTest() : settings_(rtl::TFormatSettings::EnglishUS()) { file.NewFile(1); }

  void Set(int32_t row, int32_t col, const TCellValue& value, int32_t xf = -1) {
    file.SetCellValue(row, col, value, xf);
  }
  int32_t FormatWith(const char16_t* numberFormat) {
    TVzFormat format = file.GetFormat(0);
    format.Format = numberFormat;
    return file.AddFormat(format);
  }

  rtl::ScopedFormatSettings settings_;
  TXlsFile file;
};

TEST_F(TextDelimTest, MissingCellsAreEmptyFieldsAndFieldsAreQuotedOnlyWhenNeeded) {
  Set(1, 1, u"a");
  Set(1, 3, u"c");
  Set(2, 3, u"x,y");
  EXPECT_EQ(Export(file, u','), "a,,c\n,,\"x,y\"\n");
  // With a tab the comma needs no quotes.
  EXPECT_EQ(Export(file, u'\t'), "a\t\tc\n\t\tx,y\n");
}

TEST_F(TextDelimTest, QuotesDoubleQuotesAndLineBreaks) {
  const struct {
    const char16_t* Text;
    const char* Line;
  } cases[] = {
      {u"say \"hi\"", "\"say \"\"hi\"\"\"\n"}, {u"two\nlines", "\"two\nlines\"\n"},
      {u"cr\rhere", "\"cr\rhere\"\n"},         {u"semi;colon", "semi;colon\n"},
      {u"tab\there", "tab\there\n"},
  };
  for (const auto& c : cases) {
    file.SetCellValue(1, 1, UString(c.Text));
    EXPECT_EQ(Export(file, u','), c.Line) << rtl::ToUtf8(c.Text);
  }
}

TEST_F(TextDelimTest, RowsWithoutCellsAndEmptySheets) {
  EXPECT_EQ(Export(file, u','), "") << "an empty sheet writes nothing";
  Set(3, 4, 1.0);
  // Rows 1 and 2 have no cells: right - left delimiters each.
  EXPECT_EQ(Export(file, u','), ",,,\n,,,\n,,,1\n");
  // A range that starts after the row's cells and one that ends before them.
  EXPECT_EQ(Export(file, u',', false, TXlsCellRange::Create(3, 5, 3, 6)), ",\n");
  EXPECT_EQ(Export(file, u',', false, TXlsCellRange::Create(3, 1, 3, 2)), ",\n");
  EXPECT_EQ(Export(file, u',', false, TXlsCellRange::Create(3, 4, 3, 4)), "1\n");
}

TEST_F(TextDelimTest, BlankFormattedCellsWidenTheTextAndRowSettingsDoNot) {
  Set(1, 1, u"a");
  Set(2, 2, 2.0);
  // Blank formatted cells right of and below the values give trailing empty fields and lines,
  // as spreadsheets write them; rows that hold only row settings give none.
  const int32_t xf = FormatWith(u"0.00");
  file.SetCellFormat(1, 5, xf);
  file.SetCellFormat(4, 1, 4, 3, xf);
  file.SetRowFormat(6, xf);
  file.SetRowFormat(70000, xf);
  EXPECT_EQ(Export(file, u','), "a,,,,\n,2,,,\n,,,,\n,,,,\n");
}

TEST_F(TextDelimTest, ABlankCellFarOutInTheGridLeavesTheValuesAsTheyAre) {
  // Filling every line to a blank cell at the grid's last column and row would take 17 billion
  // characters: the part holding values is written instead.
  const int32_t xf = FormatWith(u"0.00");
  file.SetCellFormat(1048576, 16384, xf);
  EXPECT_EQ(Export(file, u','), "") << "only a blank cell";
  Set(1, 1, u"a");
  Set(2, 2, 2.0);
  file.SetCellFormat(2, 3, xf);
  EXPECT_EQ(Export(file, u','), "a,\n,2\n");
}

TEST_F(TextDelimTest, AValueFarOutInTheGridCostsNoLineOfDelimitersPerRow) {
  Set(1, 1, u"a");
  Set(1048576, 16384, u"z");
  const std::string text = Export(file, u',');
  // Rows without a value are empty lines and a row ends at its last value: about one byte per
  // row of the grid, where filled lines would take 17 billion.
  EXPECT_LT(text.size(), size_t{2} << 20);
  EXPECT_EQ(text.substr(0, 3), "a\n\n");
  EXPECT_EQ(text.substr(text.size() - 3), ",z\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1048576);
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 16383);
}

TEST_F(TextDelimTest, DateCellsCanBeWrittenAsIsoDates) {
  const struct {
    TCellValue Value;
    const char16_t* Format;
    const char* Iso;
  } cases[] = {
      {TCellValue::CreateDateTime(41974), u"DD/MM/YYYY", "2014-12-01"},
      {TCellValue::CreateDateTime(45292.75), u"d.m.yy h:mm", "2024-01-01 18:00:00"},
      {42663.6241666667, u"yyyy\\-mm\\-dd\\ hh:mm:ss", "2016-10-20 14:58:48"},
      // Not dates: a time of day alone, a number, a text that looks like a date.
      {0.75, u"h:mm", "18:00"},
      {1234.5, u"0.00", "1234.50"},
      {u"01/12/2014", u"@", "01/12/2014"},
  };
  int32_t row = 1;
  std::string expected;
  for (const auto& c : cases) {
    Set(row++, 1, c.Value, FormatWith(c.Format));
    expected += std::string(c.Iso) + "\n";
  }
  EXPECT_EQ(Export(file, u',', false, TXlsCellRange::Null(), TTextDateCells::Iso), expected);
}

TEST_F(TextDelimTest, HiddenRowsAndColumns) {
  for (int32_t col = 1; col <= 3; ++col)
    Set(1, col, UString(1, static_cast<char16_t>(u'a' + col - 1)));
  Set(2, 1, u"hidden row");
  Set(3, 2, u"b3");
  file.SetRowHidden(2, true);
  file.SetColHidden(2, true);
  EXPECT_EQ(Export(file, u','), "a,c\n,\n");
  EXPECT_EQ(Export(file, u',', true), "a,b,c\nhidden row,,\n,b3,\n");

  // The last column hidden: the delimiter after the last written cell stays.
  file.SetColHidden(2, false);
  file.SetColHidden(3, true);
  EXPECT_EQ(Export(file, u','), "a,b,\n,b3,\n");
}

TEST_F(TextDelimTest, CellsShowThroughTheirNumberFormats) {
  const struct {
    TCellValue Value;
    const char16_t* Format;
    const char* Shown;
  } cases[] = {
      {TCellValue::CreateDateTime(45292), u"m/d/yyyy", "1/1/2024"},
      {TCellValue::CreateDateTime(45292.75), u"m/d/yyyy h:mm", "1/1/2024 18:00"},
      {1234.5, u"#,##0.00", "\"1,234.50\""},
      {1234.5, u"0.00", "1234.50"},
      {0.125, u"0.0%", "12.5%"},
      {-5.0, u"0;(0)", "(5)"},
      {0.0, u"0.00", "0.00"},
      {2.5, u"", "2.5"},
      {true, u"", "TRUE"},
      {TVzFormulaErrorValue::ErrDiv0, u"", "#DIV/0!"},
      {u"text", u"@", "text"},
  };
  int32_t row = 1;
  std::string expected;
  for (const auto& c : cases) {
    Set(row++, 1, c.Value, FormatWith(c.Format));
    expected += std::string(c.Shown) + "\n";
  }
  EXPECT_EQ(Export(file, u','), expected);
}

TEST_F(TextDelimTest, FormulasShowTheirResultAndRichTextItsCharacters) {
  Set(1, 1, TFormula::Create(u"=2*3", TSingleFormulaValue::Create(6.0)), FormatWith(u"0.00"));
  Set(1, 2, TFormula::Create(u"=\"a\"&\"b\"", TSingleFormulaValue::Create(u"a,b")));
  file.SetCellFromHtml(2, 1, u"<b>Amount</b> due");
  file.SetCellFromHtml(2, 2, u"<i>x</i>");
  // A shared text used by two cells, and a long one after a short one in the same column.
  Set(3, 1, u"x");
  Set(4, 1, u"a rather longer text than the ones before it");
  EXPECT_EQ(Export(file, u','),
            "6.00,\"a,b\"\nAmount due,x\nx,\na rather longer text than the ones before it,\n");
}

TEST_F(TextDelimTest, AnXFBeyondTheFormatListReadsAsTheDefault) {
  // A damaged file can give a cell an XF the workbook does not hold; the export must not read
  // past the format list.
  TCellList& cells = file.CellsOf(1);
  const int32_t beyond = FormatWith(u"0.000") + 40;
  cells.SetValue(0, 0, 2.5, beyond);
  int32_t xf = 0;
  file.GetCellValue(1, 1, xf);
  ASSERT_EQ(xf, beyond);
  EXPECT_EQ(Export(file, u','), "2.5\n");
}

TEST(TextDelim, NeedsAnOpenFile) {
  TXlsFile file;
  EXPECT_THROW(Export(file, u','), EVivuZedCoreException);
}

}  // namespace

namespace {

TEST_F(TextDelimTest, ANewWorkbookFilledFromTextExportsAsTyped) {
  const char16_t* rows[][3] = {
      {u"Date", u"Amount", u"Description"},
      {u"12/31/2024", u"-1,234.50", u"Shop, Inc."},
      {u"1/2/2025", u"12%", u"TRUE"},
      {u"10:15 PM", u"$5.00", u"1.5E3"},
      {u"", u"", u"say \"hi\""},
  };
  // The parser does not strip the currency string, so an amount written with it stays text.
  for (int32_t r = 0; r < 5; ++r) {
    for (int32_t c = 0; c < 3; ++c) file.SetCellFromString(r + 1, c + 1, rows[r][c]);
  }
  EXPECT_EQ(Export(file, u','),
            "Date,Amount,Description\n"
            "12/31/2024,-1234.5,\"Shop, Inc.\"\n"
            "1/2/2025,12%,TRUE\n"
            "10:15 PM,$5.00,1.50E+03\n"
            ",,\"say \"\"hi\"\"\"\n");
}

TEST_F(TextDelimTest, EveryBuiltInNumberFormatRendersAsDisplayed) {
  constexpr double kNumber = 1234.5678;
  constexpr double kDateTime = 45292.75;           // 1 January 2024, 18:00
  constexpr double kDuration = 93723.4 / 86400.0;  // 26 hours, 2 minutes, 3.4 seconds
  const struct {
    int32_t Id;
    TCellValue Value;
    const char* Shown;
  } cases[] = {
      {0, kNumber, "1234.5678"},
      {1, kNumber, "1235"},
      {2, kNumber, "1234.57"},
      {3, kNumber, "1,235"},
      {4, kNumber, "1,234.57"},
      {9, 0.1234, "12%"},
      {10, 0.1234, "12.34%"},
      {11, kNumber, "1.23E+03"},
      {12, kNumber, "1234 4/7"},
      {13, kNumber, "1234 46/81"},
      {14, kDateTime, "1/1/2024"},
      {15, kDateTime, "1-Jan-24"},
      {16, kDateTime, "1-Jan"},
      {17, kDateTime, "Jan-24"},
      {18, kDateTime, "6:00 PM"},
      {19, kDateTime, "6:00:00 PM"},
      {20, kDateTime, "18:00"},
      {21, kDateTime, "18:00:00"},
      {22, kDateTime, "1/1/2024 18:00"},
      {37, -kNumber, "-1,235  "},
      {38, -kNumber, "-1,235  "},
      {39, kNumber, "1,234.57  "},
      {40, -kNumber, "-1,234.57  "},
      {45, kDuration, "02:03"},
      {46, kDuration, "26:02:03"},
      {47, kDuration, "02:03.4"},
      {48, kNumber, "1.2E+3"},
      {49, u"text", "text"},
  };
  // A space before "_$" is a literal space, and "_$" leaves room for the dollar sign.
  int32_t row = 1;
  for (const auto& c : cases) {
    TVzFormat format = file.GetFormat(0);
    format.Format = TFormatRecordList::GetInternalFormat(c.Id);
    Set(row++, 1, c.Value, file.AddFormat(format));
  }
  rtl::TMemoryStream stream;
  {
    TXmlStreamWriter writer(stream, TEncoding::UTF8(), 4096, false);
    TextDelim::Write(writer, file, u'\t', false);
  }
  const std::string all(stream.Bytes().begin(), stream.Bytes().end());
  size_t start = 0;
  for (const auto& c : cases) {
    const size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(all.substr(start, end - start), c.Shown) << "built-in format " << c.Id;
    start = end + 1;
  }
}

}  // namespace
