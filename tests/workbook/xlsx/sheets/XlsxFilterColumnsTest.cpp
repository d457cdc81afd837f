// An XLS autofilter criterion comparing with a Boolean or an error value, as a package's
// `filterColumn` gives it: the value byte comes first, then whether it is an error's code.

#include <gtest/gtest.h>

#include <string>

#include "rtl/Streams.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"
#include "workbook/xlsx/sheets/XlsxFilterColumns.h"

namespace {

// The `filterColumn` written for an AUTOFILTER record of column 0 whose one simple condition is
// "equals" the Boolean-or-error value `value` with error flag `isError`.
std::string FilterColumnOfBoolOrError(uint8_t value, uint8_t isError) {
  TBytes data(4 + 2 * 10, 0);
  data[2] = 0x04;   // the first condition is a simple one
  data[4] = 0x08;   // a Boolean or an error
  data[5] = 0x02;   // equals
  data[6] = value;  // then its flag
  data[7] = isError;
  rtl::TMemoryStream out;
  {
    TOpenXmlWriter w(nullptr, false, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(out, false);
    TXlsxFilterColumns::WriteAutoFilterColumn(w, data);
    w.Flush();
  }
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

TEST(XlsxFilterColumns, BooleanCriteriaReadTheirValueBeforeTheErrorFlag) {
  const struct {
    const char* what;
    uint8_t value, isError;
    const char* expected;  // a part of the output; null: no criterion written
  } cases[] = {
      {"TRUE", 1, 0, R"(<filter val="TRUE" />)"},
      {"FALSE", 0, 0, R"(<filter val="FALSE" />)"},
      {"#DIV/0!, which a package's filter cannot name", 0x07, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string xml = FilterColumnOfBoolOrError(c.value, c.isError);
    if (c.expected)
      EXPECT_NE(xml.find(c.expected), std::string::npos) << xml;
    else
      EXPECT_EQ(xml.find("filter"), std::string::npos) << xml;
  }
}

}  // namespace
