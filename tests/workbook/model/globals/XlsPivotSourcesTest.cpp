#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsOptionRecords.h"

namespace {

// A cache's source naming a table of a workbook left behind becomes a DCONREF reading the
// table's cells there: only where the record can say the range, the file and the sheet so that
// they read back the same; otherwise the record stays as it was (and the caller loses the
// source) rather than naming other cells or another file.
TEST(PivotSources, CellsOfAnotherWorkbookAreNamedOnlyWhereTheyReadBack) {
  struct TCase {
    const char* What;
    TXlsCellRange Range;
    UString Sheet;
    UString File;
    /// The range's top, left, bottom and right, the file (a path as the records hold it, its
    /// folders parted by backslashes) and the sheet read back; empty: refused.
    std::string ReadBack;
  };
  const TCase cases[] = {
      {"a title", TXlsCellRange::Create(0, 0, 2, 1), u"Lager", u"Preise", "0 0 2 1 Preise|Lager"},
      {"a path, and the last row and column a record holds",
       TXlsCellRange::Create(1, 2, 65535, 255), u"Lager", u"/home/ann/Preise.xls",
       "1 2 65535 255 \\home\\ann\\Preise.xls|Lager"},
      {"a column past the record's", TXlsCellRange::Create(0, 0, 2, 256), u"Lager", u"Preise", ""},
      {"a row past the record's", TXlsCellRange::Create(0, 0, 65536, 1), u"Lager", u"Preise", ""},
      {"brackets in the file", TXlsCellRange::Create(0, 0, 2, 1), u"Lager", u"[Preise]", ""},
      {"a bracket in the sheet", TXlsCellRange::Create(0, 0, 2, 1), u"Lag]er", u"Preise", ""},
      {"no file", TXlsCellRange::Create(0, 0, 2, 1), u"Lager", u"", ""},
      {"a file text past 255 characters", TXlsCellRange::Create(0, 0, 2, 1), u"Lager",
       UString(260, u'a'), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // What the cache read before: the table by its name (DCONNAME "Goods", no file text).
    const TBytes before = TXlsPivotSources::SourceNameData(u"Goods");
    TKeptRecord record(BiffId::kDConName, before);
    const bool made = TXlsPivotSources::ReadCellsOfOtherBook(record, c.Range, c.Sheet, c.File);
    EXPECT_EQ(made, !c.ReadBack.empty());
    if (!made) {
      EXPECT_EQ(record.Id, BiffId::kDConName);
      EXPECT_EQ(record.Data, before);
      continue;
    }
    ASSERT_EQ(record.Id, BiffId::kDConRef);
    const auto ref = TXlsPivotSources::ReadSourceRef(record.Data);
    ASSERT_TRUE(ref && ref->OtherWorkbook);
    const auto book = TXlsPivotSources::ReadOtherBook(ref->File);
    ASSERT_TRUE(book);
    const TXlsCellRange& r = ref->Range;
    EXPECT_EQ(std::to_string(r.Top) + " " + std::to_string(r.Left) + " " +
                  std::to_string(r.Bottom) + " " + std::to_string(r.Right) + " " +
                  rtl::ToUtf8(book->FileName + u"|" + book->Sheet),
              c.ReadBack);
  }
}

}  // namespace
