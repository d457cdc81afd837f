/*
 * Checks the shared cache of QIF target names that AddQIFTargets builds and QIFTargetPosition
 * looks into. Positions exist only once that cache is built, and a caller's list receives a copy
 * of it, so the fixture resets the cache before and after each test.
 */
#include <gtest/gtest.h>

#include "parsing/QIFParser.h"

namespace {

class QIFTargets : public ::testing::Test {
 protected:
  void SetUp() override { ResetQIFTargets(); }
  void TearDown() override { ResetQIFTargets(); }
};

TEST_F(QIFTargets, PositionsAreUnlistedUntilTheListIsBuiltThenFollowTheList) {
  EXPECT_EQ(QIFTargetPosition(TQIFTarget::Quicken2018Win), kQIFTargetUnlisted);
  EXPECT_EQ(QIFTargetPosition(TQIFTarget::QuickenFrenchBefore2015_16), kQIFTargetUnlisted);

  // A null list builds the cache alone; the second call then fills a real list from it.
  AddQIFTargets(nullptr);  // as the program's start builds it
  rtl::TStringList list;
  AddQIFTargets(&list);
  ASSERT_EQ(list.Count(), static_cast<size_t>(TQIFTarget::Count));
  const struct {
    TQIFTarget target;
    const char16_t* name;
  } cases[] = {
      {TQIFTarget::Quicken2018Win, u"Quicken 2018+ Win"},
      {TQIFTarget::Quicken2014OrEarlier, u"Quicken 2014 or earlier"},
      {TQIFTarget::YNAB, u"YNAB"},
      {TQIFTarget::Quicken2007Mac, u"Quicken 2007 for Mac"},
      {TQIFTarget::OldMSMoneyNonUS, u"old MS Money non US"},
      {TQIFTarget::QuickenFrenchBefore2015_16, u"Quicken French before 2015-16"},
  };
  for (const auto& c : cases) {
    const uint8_t at = QIFTargetPosition(c.target);
    // Has to hold before the list is indexed with this position.
    ASSERT_LT(at, list.Count());
    EXPECT_EQ(list[at], UString(c.name));
  }
}

TEST_F(QIFTargets, AGivenListReceivesACopyInPlaceOfItsContent) {
  rtl::TStringList list;
  list.Add(u"left over");
  AddQIFTargets(&list);
  EXPECT_EQ(list.IndexOf(u"left over"), -1);
  EXPECT_EQ(list[0], UString(u"Quicken 2018+ Win"));
  // A change to the copy does not reach the cache.
  list.Clear();
  // Filled after the first list was emptied, so a full count shows that the two share no content.
  rtl::TStringList again;
  AddQIFTargets(&again);
  EXPECT_EQ(again.Count(), static_cast<size_t>(TQIFTarget::Count));
}

}  // namespace
