/*
 * Checks the texts and exceptions produced from two message tables. TVzMessages selects a text by
 * enum value, XlsMessages by a plain index into its own table, and both fill the {n} placeholders
 * only when the call passes arguments. ThrowException puts the formatted text into an exception.
 * For VzErr and XlsMessages that exception also carries the message number, while for CondFmtError
 * it carries the text alone.
 */
#include <gtest/gtest.h>

#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"

namespace {

TEST(VzMessages, FillsPlaceholdersOnlyWhenArgumentsAreGiven) {
  EXPECT_EQ(TVzMessages::GetString(VzErr::InvalidRowIndex, {7}), u"Invalid row index: \"7\"");
  // Without arguments the formatting step is skipped, so {0} stays visible. For the same reason
  // the doubled {{ in the next check is not reduced to one brace.
  EXPECT_EQ(TVzMessages::GetString(VzErr::InvalidRowIndex), u"Invalid row index: \"{0}\"");
  EXPECT_EQ(TVzMessages::GetString(static_cast<VzErr>(21)),
            u"Formula must start with \"=\" or \"{{=\": \"{0}\"'");
  // Arguments of different types share one list and are placed by position: the name, the rejected
  // value, then the lowest and highest allowed.
  EXPECT_EQ(TVzMessages::GetString(VzErr::InvalidParameterRange, {u"SheetCount", 0, 1, 65531}),
            u"Invalid value for parameter \"SheetCount\": 0 is not on the range 1 - 65531");
}

TEST(VzMessages, KeepsTheStoredTextsExactly) {
  EXPECT_EQ(TVzMessages::GetString(VzErr::InternalError), u"VivuZed: Internal Error.");
  EXPECT_EQ(TVzMessages::GetString(VzErr::FormulaTooLong), u"Formula too long: \"{0}\"'");
  // The comparison is exact, down to the two spaces after "false", so even a change of spacing in
  // the table fails here.
  EXPECT_EQ(TVzMessages::GetString(VzErr::StyleFormatInAddFormat),
            u"Style formats cannot be added with AddFormat. If you want to create a style, use "
            u"SetStyle instead. If you want to format a cell, set TVzFormat.IsStyle = false  and "
            u"TVzFormat.Parent = \"This Style\" before calling AddFormat.");
  EXPECT_EQ(TVzMessages::GetString(VzErr::StrictXlsxMacros),
            u"Strict xlsx files don't support macros. You must save the file as xlsx (not xlsm), "
            u"or set ExcelFile.StrictXml = false.");
  EXPECT_EQ(TVzMessages::GetString(VzErr::EndOfStream, {4}),
            u"End of stream reached with 4 bytes left to read");
  EXPECT_EQ(TVzMessages::GetString(static_cast<VzErr>(7)), u"");  // a number nothing raises
  EXPECT_EQ(TVzMessages::GetString(VzMessage::AM), u"AM");
  EXPECT_EQ(TVzMessages::GetString(VzMessage::PM), u"PM");
  EXPECT_EQ(TVzMessages::GetString(CondFmtError::ColorScaleTooFewValues),
            u"A color scale must have at least 2 values.");
}

TEST(VzMessages, ThrowExceptionCarriesTheMessageNumber) {
  try {
    TVzMessages::ThrowException(VzErr::InvalidErrorCode, {u"#XYZ"});
    // Reached only if the call returns. Without it a missing exception would let the test pass.
    FAIL() << "no exception";
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 104);
    EXPECT_EQ(e.Message(), u"Invalid error code: \"#XYZ\".");
    EXPECT_STREQ(e.what(), "Invalid error code: \"#XYZ\".");
  }
  EXPECT_THROW(TVzMessages::ThrowException(VzErr::NoOpenFile), EVivuZedException);
  try {
    // The core handler has to stand before the base handler. In the other order the base handler
    // would take a core exception as well, and the check that no number is attached would never
    // run.
    TVzMessages::ThrowException(CondFmtError::NoRules);
    FAIL() << "no exception";
  } catch (const EVivuZedCoreException&) {
    FAIL() << "validation errors carry no message number";
  } catch (const EVivuZedException& e) {
    EXPECT_EQ(e.Message(), u"There are no rules.");
  }
}

TEST(XlsMessages, FormatsItsOwnTable) {
  EXPECT_EQ(XlsMessages::GetString(37, {70000}), u"Invalid Row (70000)");
  // The X placeholder writes 255 as FF with no padding, while the token text in the next check
  // pads to two digits, 5 as 05.
  EXPECT_EQ(XlsMessages::GetString(3, {255}), u"Record with ID 0xFF is invalid");
  EXPECT_EQ(XlsMessages::GetString(10, {5}),
            u"Error reading formula, Token Id: 0x05 is not supported");
  EXPECT_EQ(XlsMessages::GetString(8, {2, 3}),
            u"Formula at Row 2, column 3  is not supported. Token Id: 0x02");
  EXPECT_EQ(XlsMessages::GetString(4), u"Error reading Excel records. File invalid");
  EXPECT_EQ(XlsMessages::GetString(3), u"Record with ID 0x{0:X} is invalid");  // unformatted
  EXPECT_EQ(XlsMessages::GetString(62, {u"s", 255}),
            u"The string \"s\" is longer than the maximum allowed by Excel (255 characters)\" ");
  EXPECT_EQ(XlsMessages::GetString(74), u"There are too many cell formats in this file. ");
  EXPECT_EQ(XlsMessages::GetString(88, {u"a.xlsx", u"/xl/workbook.xml"}),
            u"The file \"a.xlsx\" doesn't contain the part \"/xl/workbook.xml\".");
  EXPECT_EQ(XlsMessages::GetString(99, {u"T"}),
            u"The number of columns for table \"T\" is different from the number of columns in "
            u"the table range.");
  // Index 101 yields an empty string instead of an exception.
  EXPECT_EQ(XlsMessages::GetString(101), u"");
}

TEST(XlsMessages, ThrowExceptionCarriesTheTableIndex) {
  try {
    XlsMessages::ThrowException(13, {4});
    FAIL() << "no exception";
  } catch (const EVivuZedException& e) {  // callers catch the base class
    // The number is not reachable through the base class, so the cast recovers the adapter type.
    // ASSERT_NE then leaves the test before a null pointer could be dereferenced.
    auto* adapter = dynamic_cast<const EVivuZedXlsAdapterException*>(&e);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->ErrorCode(), 13);
    EXPECT_EQ(e.Message(), u"End of stream reached with 4 bytes left to read");
  }
}

}  // namespace
