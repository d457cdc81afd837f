// The workbook file object: a new workbook from the template, the argument checks, cells set from
// text (typed, with the number format that shows them as typed) and from HTML, cells read back by
// position and by index, and the formats the object adds.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "rtl/FormatSettings.h"
#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/formats/XlsFormatRecords.h"

namespace {

/// The message number of the core exception `action` raises, -1 when it raises none.
int32_t CoreError(const std::function<void()>& action) {
  // Just this one exception type is caught. An exception of an unrelated type escapes the helper
  // and fails the calling test, so a wrong exception class cannot pass as a wrong number.
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  // -1 stands for "nothing raised" because 0 is a real message number: the light clone test
  // expects 0 from a refused NewFile.
  return -1;
}

// Works like CoreError, but for the adapter's exception class. The two classes number their
// messages separately, so a test has to pick the helper that matches the layer raising the error.
int32_t XlsError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// Returns the text of the exception `action` raises, or an empty string when it raises none, so a
// comparison with an expected message also fails if the call goes through.
UString CoreMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedException& e) {
    return e.Message();
  }
  return UString();
}

// Gives each test its own workbook of one sheet under US English settings. The expected texts
// below depend on that culture: month first in dates, a comma for thousands and a point for
// decimals.
class XlsFileTest : public ::testing::Test {
 protected:
  // Both members are built before the body runs, so NewFile already works under the US settings.
  XlsFileTest() : settings_(rtl::TFormatSettings::EnglishUS()) { file.NewFile(1); }

  // Goes in two steps, from the cell to its format index and from that index to the number format
  // string. It reads the active sheet.
  UString FormatOf(int32_t row, int32_t col) {
    return file.GetFormatString(file.GetCellFormat(row, col));
  }

  // Must stay declared before `file`: members are built in order and destroyed in reverse, so the
  // settings are in place for the whole life of the workbook object.
  rtl::ScopedFormatSettings settings_;
  TXlsFile file;
};

// A plain TEST, because the fixture would already have opened a workbook.
TEST(XlsFile, NewObjectHasNoOpenFile) {
  TXlsFile file;
  // Sheets are counted from 1, so 0 is free to mean that no sheet is active.
  EXPECT_EQ(file.Get_ActiveSheet(), 0);
  EXPECT_EQ(CoreMessage([&] { file.SetCellValue(1, 1, 1.0); }), u"There is no open file.");
  EXPECT_EQ(CoreError([&] { file.GetCellValue(1, 1); }), 2);
  EXPECT_EQ(CoreError([&] { file.SetCellFromString(1, 1, u"1"); }), 2);
  EXPECT_EQ(CoreError([&] { (void)file.Get_SheetCount(); }), 2);
  // The renderer's questions need no workbook.
  EXPECT_FALSE(file.Get_HideZeroValues());
  EXPECT_FALSE(file.Get_OptionsDates1904());
}

TEST(XlsFile, NewFileChecksTheSheetCount) {
  TXlsFile file;
  EXPECT_EQ(CoreMessage([&] { file.NewFile(0); }),
            u"Invalid value for parameter \"SheetCount\": 0 is not on the range 1 - 65531");
  // 65532 is one above the upper limit, as 0 is one below the lower one, so both ends of the range
  // are tested.
  EXPECT_EQ(CoreError([&] { file.NewFile(65532); }), 5);
  // The refused calls must leave the object as it was, still without an open file.
  EXPECT_EQ(file.Get_ActiveSheet(), 0);
}

TEST_F(XlsFileTest, NewFileOfOneSheetIsAnOpenXlsWorkbook) {
  EXPECT_EQ(file.Get_ActiveSheet(), 1);
  EXPECT_EQ(file.Get_SheetCount(), 1);
  EXPECT_EQ(file.Get_FileFormatWhenOpened(), TFileFormats::Xls);
  EXPECT_EQ(file.GetSheetName(1), u"Sheet1");
  // The sheet is named "Sheet1", so finding it as "sheet1" shows that the lookup ignores case.
  EXPECT_EQ(file.GetSheetIndex(u"sheet1"), 1);
  // The second argument decides what a missing name does: false returns -1, true raises the error
  // tested next.
  EXPECT_EQ(file.GetSheetIndex(u"Other", false), -1);
  EXPECT_EQ(CoreMessage([&] { file.GetSheetIndex(u"Other", true); }),
            u"Sheet does not exist: \"Other\"");
  EXPECT_EQ(file.Get_RowCount(), 0);
  EXPECT_EQ(file.Get_SheetCountVisible(), 1);
}

TEST_F(XlsFileTest, RangeChecks) {
  // The upper limit in the message is the workbook's sheet count, 1 here, and not the limit that
  // NewFile applies.
  EXPECT_EQ(CoreMessage([&] { file.Set_ActiveSheet(0); }),
            u"Invalid value for parameter \"ActiveSheet\": 0 is not on the range 1 - 1");
  EXPECT_EQ(CoreError([&] { file.Set_ActiveSheet(2); }), 5);
  // A sheet has 1048576 rows and 16384 columns, so 1048577 and 16385 are the first invalid
  // positions. Row errors carry number 3 and column errors 4.
  EXPECT_EQ(CoreError([&] { file.GetCellValue(1048577, 1); }), 3);
  EXPECT_EQ(CoreError([&] { file.GetCellValue(0, 1); }), 3);
  EXPECT_EQ(CoreError([&] { file.GetCellValue(1, 0); }), 4);
  EXPECT_EQ(CoreError([&] { file.SetCellValue(1, 16385, 1.0); }), 4);
  EXPECT_EQ(CoreError([&] { file.GetRowHidden(0); }), 3);
  EXPECT_EQ(CoreError([&] { file.GetColHidden(16385); }), 4);
  int32_t xf = 0;
  // Sheet 2 does not exist in this workbook. The overload that names its sheet reports this
  // through the adapter's exception, hence XlsError and not CoreError.
  EXPECT_EQ(XlsError([&] { file.GetCellValue(2, 1, 1, xf); }), 34);
  EXPECT_EQ(CoreError([&] { TXlsFile::CheckRange(1, 2, 1, VzParam::SheetFrom); }), 6);
}

// ---- setting cells from text

struct TextCase {
  const char16_t* Text;
  TCellValueKind Kind;
  double Number;           // numbers, date-times (as days since 30 December 1899), Booleans
  // A null pointer skips the comparison in the loop, while an empty string is a real expectation:
  // the cell must have no special number format.
  const char16_t* Format;  // the number format the cell gets
};

TEST_F(XlsFileTest, SetCellFromStringTypesTheText) {
  // The order matters: each case is stored in the row of its place in the table, and the checks
  // after the loop address the two full dates as rows 11 and 12. Add new cases at the end, or
  // adjust those rows.
  const TextCase cases[] = {
      {u"1,234.50", TCellValueKind::Number, 1234.5, u""},
      {u"12%", TCellValueKind::Number, 0.12, u"0%"},
      {u"12.5%", TCellValueKind::Number, 0.125, u"0.00%"},
      {u"1.5E3", TCellValueKind::Number, 1500, u"0.00E+00"},
      {u"1.5e3", TCellValueKind::Number, 1500, u"0.00E+00"},
      {u"-7", TCellValueKind::Number, -7, u""},
      {u"e5", TCellValueKind::StringValue, 0, u""},
      {u"true", TCellValueKind::Boolean, 1, u""},
      {u"TRUE", TCellValueKind::Boolean, 1, u""},
      {u"False", TCellValueKind::Boolean, 0, u""},
      {u"12/31/2024", TCellValueKind::DateTime, 45657, nullptr},
      {u"12/31/2024 10:15", TCellValueKind::DateTime, 45657 + 10.25 / 24, nullptr},
      {u"10:15", TCellValueKind::DateTime, 10.25 / 24, u"h:mm"},
      {u"10:15:30", TCellValueKind::DateTime, (10.25 + 0.5 / 60) / 24, u"h:mm:ss"},
      {u"=", TCellValueKind::StringValue, 0, u""},
      {u"=1+", TCellValueKind::StringValue, 0, u""},
      {u"007 Agent", TCellValueKind::StringValue, 0, u""},
      {u"12,34.5", TCellValueKind::StringValue, 0, u""},
  };
  int32_t row = 1;
  for (const TextCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    int32_t converted = -1;
    TCellValue typed;
    // Converts without touching the sheet, so the DateTime kind can be seen here before storing
    // turns it into a plain number. The empty last argument means no explicit date patterns.
    file.ConvertString(TRichString(UString(c.Text)), converted, typed, {});
    ASSERT_EQ(typed.Kind, c.Kind);
    // Stored, a date-time is its serial number.
    file.SetCellFromString(row, 1, c.Text);
    int32_t xf = -1;
    const TCellValue value = file.GetCellValue(1, row, 1, xf);
    // A conversion that asks for no particular format reports -1, while the stored cell then has
    // the default format, index 0. The max maps the one to the other.
    EXPECT_EQ(xf, std::max(converted, 0));
    if (c.Kind == TCellValueKind::Number || c.Kind == TCellValueKind::DateTime) {
      ASSERT_EQ(value.Kind, TCellValueKind::Number);
      // Times are fractions of a day, such as 10.25 / 24 = 0.427083... for 10:15, which binary
      // doubles cannot hold exactly, hence the tolerance.
      EXPECT_NEAR(value.NumberValue, c.Number, 1e-9);
    } else if (c.Kind == TCellValueKind::Boolean) {
      EXPECT_EQ(value.NumberValue != 0, c.Number != 0);
    } else {
      // Text that is not recognised must be stored unchanged, such as "12,34.5", whose comma does
      // not separate a group of three digits.
      EXPECT_EQ(value.RichText.Value, c.Text);
    }
    if (c.Format) {
      EXPECT_EQ(file.GetFormatString(xf), c.Format);
    }
    ++row;
  }
  // Dates get the regional short date (14) and the date with a time (22).
  EXPECT_EQ(FormatOf(11, 1), TFormatRecordList::GetInternalFormat(14));
  EXPECT_EQ(FormatOf(12, 1), TFormatRecordList::GetInternalFormat(22));
}

TEST_F(XlsFileTest, ADateKeepsAFormatThatAlreadyShowsItAsTyped) {
  TVzFormat format = file.GetFormat(0);
  format.Format = u"mm/dd/yyyy";
  const int32_t shows = file.AddFormat(format);
  // The value is irrelevant. This call puts the format on the cell beforehand, because
  // SetCellFromString looks at the format the cell already has when it picks one for a date.
  file.SetCellValue(1, 1, UString(u"placeholder"), shows);
  file.SetCellFromString(1, 1, u"12/31/2024");
  EXPECT_EQ(file.GetCellFormat(1, 1), shows);
  // The same format does not show 1/2/2024 as typed (it pads), so the regional date is used.
  file.SetCellFromString(1, 1, u"1/2/2024");
  EXPECT_EQ(FormatOf(1, 1), TFormatRecordList::GetInternalFormat(14));
  // An explicit pattern reads a date the culture would not.
  const UString patterns[] = {u"dd|MM|yyyy"};
  file.SetCellFromString(2, 1, u"15|03|2024", patterns);
  // 15 March 2024 lies 291 days before 31 December 2024, whose serial number is 45657, so 45366 is
  // expected.
  EXPECT_NEAR(file.GetCellValue(2, 1).NumberValue, 45366, 1e-9);
}

TEST_F(XlsFileTest, CurrencyAmountsGetACurrencyFormat) {
  // The argument chooses whether decimals are shown. The part after the semicolon is for negative
  // amounts, here red and in parentheses.
  EXPECT_EQ(TXlsFile::CurrencyFormatString(true), u"$###,###.00_);[Red]\\($###,###.00\\)");
  EXPECT_EQ(TXlsFile::CurrencyFormatString(false), u"$###,###_);[Red]\\($###,###\\)");
  rtl::TFormatSettings euro = rtl::TFormatSettings::EnglishUS();
  euro.CurrencyString = u"EUR";
  // 3 puts the symbol after the amount with a space between them, and 8 does the same for negative
  // amounts with a leading minus sign. The expected string below shows both.
  euro.CurrencyFormat = 3;
  euro.NegCurrFormat = 8;
  euro.CurrencyDecimals = 1;
  // Replaces the fixture's US settings until the end of this test, so it has to come after the two
  // US checks and before the next call.
  rtl::ScopedFormatSettings pinned(euro);
  EXPECT_EQ(TXlsFile::CurrencyFormatString(true), u"###,###.0\\ EUR;[Red]-###,###.0\\ EUR");
}

TEST_F(XlsFileTest, TextWithALineFeedWraps) {
  file.SetCellFromString(1, 1, u"two\nlines");
  EXPECT_TRUE(file.GetFormat(file.GetCellFormat(1, 1)).WrapText);
  // A cell whose format already wraps keeps its format index.
  const int32_t wraps = file.GetCellFormat(1, 1);
  file.SetCellFromString(1, 1, u"other\ntext");
  EXPECT_EQ(file.GetCellFormat(1, 1), wraps);
  EXPECT_EQ(file.GetCellValue(1, 1).RichText.Value, u"other\ntext");
}

TEST_F(XlsFileTest, EmptyTextLeavesNoCellUnlessTheFormatDiffers) {
  file.SetCellFromString(1, 1, u"x");
  file.SetCellFromString(1, 1, u"");
  // Starts at 0 so that the -1 checked below can only have been written by the call.
  int32_t xf = 0;
  EXPECT_TRUE(file.GetCellValue(1, 1, xf).IsEmpty());
  EXPECT_EQ(xf, -1);
  file.SetCellFromString(2, 1, u"12%");
  const int32_t percent = file.GetCellFormat(2, 1);
  file.SetCellFromString(2, 1, u"");
  EXPECT_TRUE(file.GetCellValue(2, 1, xf).IsEmpty());
  EXPECT_EQ(xf, percent) << "a blank cell keeps a format that differs from the default";
}

TEST_F(XlsFileTest, FormulasAreRecognisedOnlyWhenTheyParse) {
  int32_t xf = -1;
  TCellValue value;
  file.ConvertString(TRichString(UString(u"=1+2")), xf, value, {});
  ASSERT_TRUE(value.IsFormula());
  EXPECT_EQ(value.RichText.Value, u"=1+2");
  EXPECT_EQ(xf, -1);
  // Stored, the formula keeps its text; it has no result until the workbook is calculated.
  file.SetCellFromString(1, 1, u"=1+2");
  const TCellValue stored = file.GetCellValue(1, 1);
  ASSERT_TRUE(stored.IsFormula());
  EXPECT_EQ(stored.RichText.Value, u"=1+2");
  EXPECT_TRUE(file.Get_NeedsRecalc());
  for (const char16_t* text : {u"=", u"=1+", u"=SUM(", u"{"}) {
    // `value` still holds the formula from above on the first pass, so IsString also shows that
    // the conversion replaces the earlier result.
    file.ConvertString(TRichString(UString(text)), xf, value, {});
    EXPECT_TRUE(value.IsString()) << rtl::ToUtf8(text);
  }
}

TEST_F(XlsFileTest, SetCellFromHtmlStoresRichText) {
  file.SetCellFromHtml(1, 1, u"<b>Amount</b> due");
  const TCellValue value = file.GetCellValue(1, 1);
  ASSERT_TRUE(value.IsString());
  EXPECT_EQ(value.RichText.Value, u"Amount due");
  // An assertion that ends the test, since the next lines index the first run.
  ASSERT_FALSE(value.RichText.RTFRuns.empty());
  EXPECT_EQ(value.RichText.RTFRuns[0].FirstChar, 0);
  EXPECT_TRUE(value.RichText.RTFRuns[0].Font.Style.Has(TVzFontStyle::Bold));
  // HTML is never typed: digits stay text.
  file.SetCellFromHtml(2, 1, u"123");
  EXPECT_TRUE(file.GetCellValue(2, 1).IsString());
}

TEST_F(XlsFileTest, HtmlOfACellReadsBackAsTheSameCell) {
  // Each text set from HTML, written out as HTML and set again, gives the same text and runs.
  const char16_t* cases[] = {
      u"<b>Amount</b> due",
      u"a &amp; b &lt;c&gt; &quot;quoted&quot;",
      u"Line one<br>line two",
      u"<i>it</i>al<u>ic</u>",
      u"<font color=\"#FF0000\" point-size=\"14.5\" face=\"Courier New\">red</font> plain",
      u"x<sup>2</sup> and H<sub>2</sub>O <s>gone</s>",
      u"&nbsp;&nbsp;indented &nbsp;twice&nbsp;",
      u"tab&#9;stop",
  };
  for (const char16_t* html : cases) {
    SCOPED_TRACE(rtl::ToUtf8(html));
    file.SetCellFromHtml(1, 1, html);
    const TCellValue first = file.GetCellValue(1, 1);
    const UString written = file.GetHtmlFromCell(1, 1);
    file.SetCellFromHtml(2, 1, written);
    const TCellValue second = file.GetCellValue(2, 1);
    // Compares the two cells and not the two HTML strings, because one content can be written in
    // several ways, such as a tab given as a character reference.
    EXPECT_EQ(second.RichText.Value, first.RichText.Value) << rtl::ToUtf8(written);
    EXPECT_EQ(second.RichText.RTFRuns, first.RichText.RTFRuns) << rtl::ToUtf8(written);
  }
  file.SetCellFromHtml(1, 1, u"<b>Amount</b> due");
  EXPECT_EQ(file.GetHtmlFromCell(1, 1), u"<b>Amount</b> due");
  // Plain texts and other values are encoded; the sheet may show formulas as their text.
  file.SetCellFromString(3, 1, u"a < b &  c");
  // Of two adjacent spaces the second becomes &nbsp;, since HTML would otherwise collapse them
  // into one.
  EXPECT_EQ(file.GetHtmlFromCell(3, 1), u"a &lt; b &amp; &nbsp;c");
  file.SetCellFromString(4, 1, u"1234.5");
  EXPECT_EQ(file.GetHtmlFromCell(4, 1), u"1234.5");
  file.SetCellFromString(5, 1, u"=1<2");
  file.Set_ShowFormulaText(true);
  EXPECT_EQ(file.GetHtmlFromCell(5, 1), u"=1&lt;2");
  // A valid position without a cell gives empty text, whereas the invalid row 0 below raises the
  // row error.
  EXPECT_EQ(file.GetHtmlFromCell(9, 9), u"");
  EXPECT_EQ(CoreError([&] { file.GetHtmlFromCell(0, 1); }), 3);
}

TEST_F(XlsFileTest, LightCloneSharesTheWorkbookAndFreesNothingOfIt) {
  file.NewFile(2);
  file.SetCellFromString(1, 1, u"one");
  {
    // The inner block destroys the clone while `file` is still alive, which the checks after it
    // depend on.
    std::unique_ptr<TXlsFile> clone = file.CreateLightClone();
    EXPECT_TRUE(clone->Get_SharesModel());
    EXPECT_FALSE(file.Get_SharesModel());
    EXPECT_EQ(clone->GetStringFromCell(1, 1).Value, u"one");
    // Compares addresses: both objects must hand out the same protection object, not equal copies.
    EXPECT_EQ(&clone->Get_Protection(), &file.Get_Protection());
    // Another active sheet in the clone leaves the source's and the stored tab alone.
    clone->Set_ActiveSheet(2);
    clone->SetCellFromString(1, 1, u"two");
    EXPECT_EQ(file.Get_ActiveSheet(), 1);
    // The workbook model counts sheets from 0, so this is the first sheet, the same one that
    // `file` reports as 1.
    EXPECT_EQ(file.Get_Workbook().Get_ActiveSheet(), 0);
    EXPECT_EQ(file.GetStringFromCell(1, 1).Value, u"one");
    EXPECT_TRUE(clone->SetStandardProperty(TPropertyId::Title, u"Shared"));
    EXPECT_EQ(file.GetStandardProperty(TPropertyId::Title), u"Shared");
    // It cannot put another workbook in the place of the one it shares.
    EXPECT_EQ(CoreError([&] { clone->NewFile(1); }), 0);
    EXPECT_EQ(clone->GetStringFromCell(1, 1).Value, u"two");
  }
  // Freed first, the clone took nothing of its source with it.
  file.Set_ActiveSheet(2);
  EXPECT_EQ(file.GetStringFromCell(1, 1).Value, u"two");
  // Saving through the source and reading the result into a fresh object shows that the clone's
  // edit reached the shared workbook itself.
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xlsx);
  TXlsFile again;
  rtl::TMemoryStream in(saved.Bytes());
  again.Open(in);
  again.Set_ActiveSheet(2);
  EXPECT_EQ(again.GetStringFromCell(1, 1).Value, u"two");
}

// The format is chosen from the separators alone, without checking for a real date: "1/2/3/4/5"
// still gives 14. One slash gives month and year (17), a date with a time gives 22, and seconds
// turn 20 into 21. AM or PM counts only at the end, so "PM 10:15" stays 20. Text with neither
// slash nor colon falls to 22.
TEST_F(XlsFileTest, BuiltInDateFormatFollowsTheSeparators) {
  const struct {
    const char16_t* Text;
    int32_t Id;
  } cases[] = {
      {u"12/31/2024", 14},    {u"1/2/3/4/5", 14}, {u"12/2024", 17},     {u"12/31/2024 10:15", 22},
      {u"12/2024 10:15", 22}, {u"10:15", 20},     {u"10:15 PM", 18},    {u"10:15:30", 21},
      {u"10:15:30 am", 19},   {u"PM 10:15", 20},  {u"31 Dec 2024", 22},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TXlsFile::CalcInternalFormatId(c.Text), c.Id) << rtl::ToUtf8(c.Text);
  }
}

}  // namespace

namespace {

TEST_F(XlsFileTest, ReadingRowsByPosition) {
  // Columns 2 and 5 leave a gap, so column numbers and cell indexes differ throughout the checks
  // below.
  file.SetCellValue(3, 2, 1.0);
  file.SetCellValue(3, 5, UString(u"x"));
  EXPECT_EQ(file.ColCountInRow(3), 2);
  EXPECT_EQ(file.ColCountInRow(1000), 0) << "past the last row";
  // Indexes count from 1 over the cells present. A column without a cell gives the index of the
  // next cell to its right: 3 gives 2, the cell in column 5, and 6 gives 3, one past the last.
  const struct { int32_t Col, Index; } toIndex[] = {{1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}};
  for (const auto& c : toIndex) EXPECT_EQ(file.ColToIndex(3, c.Col), c.Index) << c.Col;
  EXPECT_EQ(file.ColToIndex(1000, 1), 0);
  EXPECT_EQ(file.ColToIndex(1, 1), 0) << "an empty row";
  EXPECT_EQ(file.ColFromIndex(3, 1), 2);
  EXPECT_EQ(file.ColFromIndex(3, 2), 5);
  // The row has two cells, so indexes 3 and 0 fall outside on either side and give column 0, which
  // is no valid column.
  EXPECT_EQ(file.ColFromIndex(3, 3), 0);
  EXPECT_EQ(file.ColFromIndex(3, 0), 0);
  EXPECT_EQ(file.ColFromIndex(1000, 1), 0);
  int32_t xf = 0;
  EXPECT_EQ(file.GetCellValueIndexed(3, 2, xf).RichText.Value, u"x");
  EXPECT_TRUE(file.GetCellValueIndexed(3, 3, xf).IsEmpty());
  EXPECT_EQ(xf, -1);
  // This is the number of the last row used, not a count of filled rows: only row 3 has cells.
  // Likewise the column count below is 5, though ColCountInRow gives 2.
  EXPECT_EQ(file.Get_RowCount(), 3);
  EXPECT_EQ(file.Get_ColCountOnlyData(), 5);
  EXPECT_TRUE(file.IsEmptyRow(2));
  EXPECT_FALSE(file.IsEmptyRow(3));

  // A missing cell reads as Empty with XF -1 and shows as empty text.
  EXPECT_TRUE(file.GetCellValue(9, 9, xf).IsEmpty());
  EXPECT_EQ(xf, -1);
  EXPECT_EQ(file.GetStringFromCell(9, 9).Value, u"");
}

TEST_F(XlsFileTest, CopyCellTakesValueAndFormatFromAnotherFile) {
  TXlsFile other;
  other.NewFile(1);
  TVzFormat format = other.GetFormat(0);
  format.Format = u"0.0000";
  // The format is added to the other workbook only, so `file` has no such format until the copy.
  other.SetCellValue(1, 1, 2.5, other.AddFormat(format));
  file.CopyCell(other, 1, 1, 1, 4, 4);
  // The displayed text tests both halves at once: 2.5 comes from the value, and the four decimals
  // appear only if the number format came along.
  EXPECT_EQ(file.GetStringFromCell(4, 4).Value, u"2.5000");
}

}  // namespace

namespace {

TEST_F(XlsFileTest, FormulaTextCanBeLeftOutOfReads) {
  file.SetCellFromString(1, 1, u"=1+2");
  file.SetCellValue(1, 2, 7);  // a whole number is stored as a number
  EXPECT_EQ(file.GetCellValue(1, 2).NumberValue, 7.0);
  // Affects what reads return and not what is stored: the cell still reads as a formula, and its
  // text is back once the flag is cleared.
  file.Set_IgnoreFormulaText(true);
  int32_t xf = -1;
  const TCellValue value = file.GetCellValueIndexed(1, 1, xf);
  ASSERT_TRUE(value.IsFormula());
  EXPECT_EQ(value.RichText.Value, u"");
  file.Set_IgnoreFormulaText(false);
  // Reads by position where the check above read by index; column 1 is also the first cell of the
  // row, so both address the same formula.
  EXPECT_EQ(file.GetCellValue(1, 1).RichText.Value, u"=1+2");
}

}  // namespace
