/*
 * Checks the two value types a formula works with, a single value and a value that may also be an
 * array, together with the span and the formula that carry them. The cases follow a value from
 * creation through printing, typed reading and equality, and pin down which exception and text a
 * wrong reading gives. Copies of an array value share their cells, so a write through one copy
 * shows in the others until the array is cloned. Tests that print or read culture-dependent text
 * pin the format settings first.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rtl/FormatSettings.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/FormulaCellValue.h"
#include "workbook/core/FormulaValue.h"
#include "workbook/core/VzExceptions.h"

namespace {

using S = TSingleFormulaValue;
using F = TFormulaValue;

// Gives the text of a std::runtime_error, or "no error" when the action returns normally, so a
// missing exception shows up as a text mismatch. An exception of another type passes through and
// fails the test.
std::string RuntimeText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(SingleFormulaValue, PrintsEveryKind) {
  // ToString follows the current format settings, so without this pin the number and date texts
  // would depend on the machine.
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  TFakeExcelFile book;
  book.SheetNames = {u"Sheet1", u"Data"};
  const TCellPosition a1 = TCellPosition::Create(&book, 1, 1, 1);
  const TCellPosition b2 = TCellPosition::Create(&book, 1, 2, 2);
  const TCellPosition c3 = TCellPosition::Create(&book, 2, 3, 3);

  // The flag on a pair of positions selects a range joined by a colon (true) or a list joined by a
  // comma (false). The 3D range takes both sheets first and then row and column pairs, so 1, 2, 3,
  // 4, 5, 6 becomes sheets 1:2 and cells D3:F5. An average is divided when printed: 7 over 2 gives
  // 3.5, and a count of 0 gives #DIV/0! instead of a failure.
  const struct {
    S value;
    const char16_t* text;
  } cases[] = {
      {S::Empty(), u""},
      {S::MissingArg(), u""},
      {S::Create(1234.5), u"1234.5"},
      {S::Create(int64_t{1000000000000000}), u"1E15"},
      {S::CreateDateTime(45000.5), u"3/15/2023 12:00:00 PM"},
      {S::Create(u"text"), u"text"},
      {S::Create(true), u"TRUE"},
      {S::Create(TVzFormulaErrorValue::ErrRef), u"#REF!"},
      {S::Create(a1, b2, true), u"Sheet1!A1:Sheet1!B2"},
      {S::Create(a1, c3, false), u"Sheet1!A1, Data!C3"},
      {S::Create(TXls3DRange::Create(1, 2, 3, 4, 5, 6)), u"[1:2!D3:F5"},
      {S::Create(TAverageValue::Create(7, 2)), u"3.5"},
      {S::Create(TAverageValue::Create(7, 0)), u"#DIV/0!"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToString(), c.text) << rtl::ToUtf8(c.text);

  rtl::TFormatSettings comma = rtl::TFormatSettings::EnglishUS();
  comma.DecimalSeparator = u',';
  // This guard replaces the US settings pinned above for the rest of the test. ToString follows it
  // and ToStringInvariant does not.
  rtl::ScopedFormatSettings german(comma);
  EXPECT_EQ(S::Create(0.5).ToString(), u"0,5");
  EXPECT_EQ(S::Create(0.5).ToStringInvariant(), u"0.5");
}

TEST(SingleFormulaValue, WrongKindNamesTheValueKindFirst) {
  try {
    (void)S::Create(u"x").AsNumber();
    FAIL();
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.Message(), u"Formula value is of type StringValue and should be of type Number");
  }
  EXPECT_THROW((void)S::Create(1.0).AsBoolean(), EVivuZedCoreException);
  // AsInt32 cuts toward zero instead of rounding, so 2.9 gives 2 and -2.9 gives -2. 3e9 lies above
  // 2147483647 and throws instead of wrapping.
  EXPECT_EQ(S::Create(2.9).AsInt32(), 2);
  EXPECT_EQ(S::Create(-2.9).AsInt32(), -2);
  EXPECT_THROW((void)S::Create(3e9).AsInt32(), ERangeError);
  const TXls3DRange r = TXls3DRange::Create(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(S::Create(r).AsRange3D(), r);
}

TEST(SingleFormulaValue, EqualityByKindAndPayload) {
  TFakeExcelFile book;
  const TCellPosition p = TCellPosition::Create(&book, 1, 1, 1);
  EXPECT_EQ(S::Create(u"a"), S::Create(u"a"));
  EXPECT_NE(S::Create(u"a"), S::Create(u"A"));
  // The payload is 1.0 on both sides; the kind alone makes them differ.
  EXPECT_NE(S::Create(1.0), S::CreateDateTime(1.0));
  EXPECT_EQ(S::Create(p, p, true), S::Create(p, p, true));
  EXPECT_NE(S::Create(p, p, true), S::Create(p, p, false));
  // The workbook pointer is part of a position, so equal sheet, row and column numbers are not
  // enough.
  EXPECT_NE(S::Create(p), S::Create(TCellPosition::Create(nullptr, 1, 1, 1)));
  EXPECT_EQ(S::Create(TAverageValue::Create(1, 2)), S::Create(TAverageValue::Create(1, 2)));
  EXPECT_NE(S::Create(TAverageValue::Create(1, 2)), S::Create(TAverageValue::Create(1, 3)));
  S cleared = S::Create(u"a");
  // Clearing has to reset the kind as well as the payload, or the comparison with Empty would
  // fail.
  cleared.ClearValue();
  EXPECT_EQ(cleared, S::Empty());
}

TEST(FormulaValue, StringResultIsASingleOneByOneValue) {
  const F v = F::Create(u"abc");
  EXPECT_EQ(v.Kind, TFormulaValueKind::Single);
  EXPECT_TRUE(v.IsString());
  EXPECT_FALSE(v.IsArray());
  EXPECT_TRUE(v.IsSingleValue());
  EXPECT_EQ(v.AsString(), u"abc");
  EXPECT_EQ(v.GetValueType(), TSingleFormulaValueKind::StringValue);
  // Wrapping a single value unpacks a number into the direct Number kind, while a string stays
  // inside a Single.
  EXPECT_EQ(F::Create(S::Create(3.0)).Kind, TFormulaValueKind::Number);
  EXPECT_EQ(F::Create(S::Create(u"x")).Kind, TFormulaValueKind::Single);
}

TEST(FormulaValue, DirectValueChecks) {
  F one = F::Create(1, 1);
  one.SetItems(0, 0, S::Create(4.0));
  // A 1 x 1 array reads as its one cell. The 2 x 1 array below has no single answer and throws.
  EXPECT_EQ(one.AsNumber(), 4.0);
  EXPECT_TRUE(one.IsNumber());

  const F tall = F::Create(2, 1);
  EXPECT_EQ(RuntimeText([&] { (void)tall.AsNumber(); }),
            "Formula value is an array. Expecting simple type.");
  EXPECT_EQ(RuntimeText([] { (void)F::Create(true).AsNumber(); }), "Wrong formula type.");
  EXPECT_EQ(RuntimeText([] { (void)F::Create(u"s").AsNumber(); }), "Wrong formula type.");
  // A string is held as a Single, not as a direct value, so GetDirectValue refuses it although
  // AsString works.
  EXPECT_EQ(RuntimeText([] { (void)F::Create(u"s").GetDirectValue(); }), "Internal Error.");
  EXPECT_EQ(RuntimeText([&] { (void)tall.GetLength(2); }), "Dimension must be 0 or 1");
  EXPECT_TRUE(F::Create(TVzFormulaErrorValue::ErrNA).AsError() == TVzFormulaErrorValue::ErrNA);
  EXPECT_THROW((void)F::Create(5e10).AsInt32(), ERangeError);
}

TEST(FormulaValue, TryToDoubleReadsNumbersBooleansAndText) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  // Empty and missing arguments count as 0, and text is read with the thousand separator of the
  // pinned culture. A date-time is refused even though it holds a number.
  const struct {
    F value;
    bool ok;
    double number;
  } cases[] = {
      {F::Empty(), true, 0},
      {F::MissingArg(), true, 0},
      {F::Create(2.5), true, 2.5},
      {F::Create(true), true, 1},
      {F::Create(false), true, 0},
      {F::Create(u"1,234.5"), true, 1234.5},
      {F::Create(u"abc"), false, 0},
      {F::CreateDateTime(5), false, 0},
      {F::Create(TVzFormulaErrorValue::ErrNum), false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -1, so a conversion that reports success without writing its result is
    // caught.
    double d = -1;
    EXPECT_EQ(c.value.TryToDouble(d, false), c.ok) << rtl::ToUtf8(c.value.ToString());
    if (c.ok) {
      EXPECT_EQ(d, c.number);
    }
  }
  F array = F::Create(1, 1);
  array.Items.At(0, 0) = S::Create(9.0);
  double d = 0;
  // The second argument decides whether an array may be reduced to a cell: with false even a 1 x 1
  // array is refused, with true its 9.0 is read.
  EXPECT_FALSE(array.TryToDouble(d, false));
  EXPECT_TRUE(array.TryToDouble(d, true));
  EXPECT_EQ(d, 9.0);
}

TEST(FormulaValue, ArraysAreSharedBetweenCopiesAndClonedApart) {
  F a = F::Create(2, 3);
  // Numbers the cells row by row from 1: the last one, row 1 and column 2, gets 1 * 3 + 2 + 1 = 6.
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) a.SetItems(r, c, S::Create(static_cast<double>(r * 3 + c + 1)));
  EXPECT_EQ(a.ToString(), u"{(1, 2, 3), (4, 5, 6)}");

  F copy = a;
  // The copy refers to the same cells, so the x written here is read back through a.
  copy.SetItems(0, 0, S::Create(u"x"));
  EXPECT_EQ(a.GetItems(0, 0), S::Create(u"x"));

  const TFormulaValueArray clone = FormulaValueArrayClone(a.Items);
  // The clone is const and can still be written: const covers the handle, not the cells behind it.
  clone.At(0, 0) = S::Create(7.0);
  EXPECT_EQ(a.GetItems(0, 0), S::Create(u"x"));
  EXPECT_FALSE(clone.SameStorage(a.Items));

  EXPECT_THROW((void)a.GetItems(2, 0), ERangeError);
  EXPECT_EQ(a.GetLength(0), 2);
  EXPECT_EQ(a.GetLength(1), 3);
}

TEST(FormulaValue, EmptyArraysAndLengths) {
  const F empty = F::Create(TFormulaValueArray());
  // An empty array reports one row and no columns, so a loop over its columns never runs.
  EXPECT_EQ(empty.GetLength(0), 1);
  EXPECT_EQ(GetArrayLength(TFormulaValueArray(), 1), 0);
  EXPECT_EQ(GetArrayLength(TFormulaValueArray(), 0), 1);
  EXPECT_EQ(empty.ToString(), u"{}");
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty, F::Create(1, 1));  // an empty array equals a 1 x 1 array holding Empty
  EXPECT_NE(F::Create(1, 2), F::Create(2, 1));
  EXPECT_EQ(F::Create(3.0), F::Create(3.0));
  EXPECT_NE(F::Create(3.0), F::CreateDateTime(3.0));
  EXPECT_TRUE(F::Create(7.0).AsArray().At(0, 0) == S::Create(7.0));
  EXPECT_TRUE(F::Empty().AsArray().IsEmpty());
  // AsArray above wraps the number in a 1 x 1 array, while TryAsArray does not convert and hands
  // back an empty array.
  EXPECT_TRUE(F::Create(7.0).TryAsArray().IsEmpty());
  // A value that is no array answers an index with itself, so (5, 5) is not out of range here.
  EXPECT_EQ(F::Create(7.0).GetItems(5, 5), S::Create(7.0));
}

TEST(FormulaSpan, ZeroFilledSpanIsOneTopLeftCell) {
  // The span stores its counts minus one, which is why zero-filled memory already means one row
  // and one column.
  TFormulaSpan span;
  EXPECT_EQ(span.Get_RowSpan(), 1);
  EXPECT_EQ(span.Get_ColSpan(), 1);
  EXPECT_TRUE(span.Get_IsTopLeft());
  EXPECT_TRUE(span.Get_IsOneCell());
  // A span of 0 is stored as -1 and read back as 0, and the span still counts as one cell.
  span.Set_RowSpan(0);
  EXPECT_EQ(span.RowCountMinus1, -1);
  EXPECT_EQ(span.Get_RowSpan(), 0);
  EXPECT_TRUE(span.Get_IsOneCell());
  EXPECT_NE(TFormulaSpan::Create(3, 2, false), TFormulaSpan::Create(3, 2, true));
  EXPECT_FALSE(TFormulaSpan::Create(3, 2, true).Get_IsOneCell());
}

TEST(Formula, EqualityIgnoresTheCachedResult) {
  // Results 1.0 and 2.0 are left out of the comparison. The text, including its case, and the span
  // do count.
  EXPECT_EQ(TFormula::Create(u"=A1", S::Create(1.0)), TFormula::Create(u"=A1", S::Create(2.0)));
  EXPECT_NE(TFormula::Create(u"=a1"), TFormula::Create(u"=A1"));
  EXPECT_NE(TFormula::Create(u"=A1", S::Empty(), TFormulaSpan::Create(2, 1, true)),
            TFormula::Create(u"=A1"));
  EXPECT_TRUE(TFormula::Null().Text.empty());
}

}  // namespace
