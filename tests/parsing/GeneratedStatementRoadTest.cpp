// A few thousand generated rows in each of the three layouts the speed benchmark measures go the
// whole text road; the transactions must give back exactly what was written: the row count, the
// sum of the amounts in cents and the sum of the day numbers. The figures are pinned as well, so
// a change of the generator shows as clearly as a change of the road.

#include <gtest/gtest.h>

#include "tests/parsing/CSVParserTestSupport.h"
#include "tests/support/GeneratedStatements.h"

namespace {

namespace gs = generated_statements;

class GeneratedStatementRoad : public csv_test::StatementTest {};

TEST_F(GeneratedStatementRoad, GivesBackEveryRowDateAndAmountInEachLayout) {
  struct Case {
    gs::TLayout layout;
    gs::TCheckFigures pinned;
  };
  const Case cases[] = {
      {gs::TLayout::kUs, {3000, -192263416, 134231460}},
      {gs::TLayout::kEuropean, {3000, -192263416, 134231460}},
      {gs::TLayout::kBankExport, {3000, -192263416, 134231460}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gs::LayoutName(c.layout));
    ResetAll();
    const gs::TGenerated g = gs::Generate(c.layout, 3000);
    gs::RunTextRoad(g.bytes, transactions_, [](const char*) {});
    const gs::TCheckFigures got = gs::Figures(transactions_);
    EXPECT_EQ(got.rows, g.truth.rows);
    EXPECT_EQ(got.cents, g.truth.cents);
    EXPECT_EQ(got.days, g.truth.days);
    EXPECT_EQ(got.rows, c.pinned.rows);
    EXPECT_EQ(got.cents, c.pinned.cents);
    EXPECT_EQ(got.days, c.pinned.days);
  }
}

}  // namespace
