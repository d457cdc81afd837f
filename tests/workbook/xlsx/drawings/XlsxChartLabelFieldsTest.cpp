// Which labels of fields the records can show by their flags, and the words of the others filled
// in for a point.

#include <gtest/gtest.h>

#include <vector>

#include "workbook/xlsx/drawings/XlsxChartLabelFields.h"

namespace {

/// Pieces from a pattern: "V" value, "N" series name, "C" category, "P" percentage, "B" bubble
/// size, "R" range text, anything in quotes words of their own.
std::vector<TChartLabelPiece> LabelFieldPieces(const std::vector<const char16_t*>& pattern) {
  std::vector<TChartLabelPiece> pieces;
  for (const char16_t* p : pattern) {
    const UStringView piece(p);
    if (piece.size() > 1 && piece.front() == u'"') {
      TXlsxChartLabelFields::Add(pieces, TChartLabelField::Text, piece.substr(1, piece.size() - 2));
      continue;
    }
    const TChartLabelField field = piece == u"V"   ? TChartLabelField::Value
                                   : piece == u"N" ? TChartLabelField::SeriesName
                                   : piece == u"C" ? TChartLabelField::Category
                                   : piece == u"P" ? TChartLabelField::Percent
                                   : piece == u"B" ? TChartLabelField::BubbleSize
                                                   : TChartLabelField::CellRange;
    TXlsxChartLabelFields::Add(pieces, field);
  }
  return pieces;
}

}  // namespace

TEST(XlsxChartLabelFields, FieldsAloneInTheRecordsOrderBecomeFlags) {
  const struct {
    std::vector<const char16_t*> Pattern;
    bool Flags;
    const char16_t* Separator;  // what the labels show parted by, where they become flags
  } cases[] = {
      {{u"V"}, true, u"; "},  // a lone field keeps the separator the labels gave
      {{u"N", u"\", \"", u"C", u"\", \"", u"V"}, true, u", "},
      {{u"C", u"\"\n\"", u"P", u"\"\n\"", u"B"}, true, u"\n"},
      // Words joined from runs next to each other are one separator.
      {{u"C", u"\" \"", u"\"- \"", u"V"}, true, u" - "},
      {{u"V", u"\", \"", u"N"}, false, nullptr},                   // not the records' order
      {{u"V", u"\", \"", u"V"}, false, nullptr},                   // a field twice
      {{u"N", u"\", \"", u"C", u"\"; \"", u"V"}, false, nullptr},  // two separators
      {{u"\"Total \"", u"V"}, false, nullptr},                     // words before the first field
      {{u"V", u"\" units\""}, false, nullptr},                     // words after the last
      {{u"C", u"V"}, false, nullptr},                              // nothing between two fields
      {{u"R", u"\", \"", u"V"}, false, nullptr},                   // a range's text has no flag
  };
  for (const auto& c : cases) {
    const std::vector<TChartLabelPiece> pieces = LabelFieldPieces(c.Pattern);
    SCOPED_TRACE(testing::Message() << "case of " << pieces.size() << " pieces, separator "
                                    << (c.Separator ? "given" : "none"));
    TChartLabels labels;
    labels.Separator = u"; ";
    labels.LegendKey = true;
    ASSERT_EQ(TXlsxChartLabelFields::AsFlags(pieces, labels), c.Flags);
    if (!c.Flags) {
      EXPECT_FALSE(labels.Value);
      EXPECT_EQ(labels.Separator, u"; ");
      continue;
    }
    EXPECT_EQ(labels.Separator, c.Separator);
    EXPECT_TRUE(labels.LegendKey);
    for (const TChartLabelPiece& p : pieces) {
      if (p.Field == TChartLabelField::Value) EXPECT_TRUE(labels.Value);
      if (p.Field == TChartLabelField::Category) EXPECT_TRUE(labels.Category);
      if (p.Field == TChartLabelField::SeriesName) EXPECT_TRUE(labels.SeriesName);
      if (p.Field == TChartLabelField::Percent) EXPECT_TRUE(labels.Percent);
      if (p.Field == TChartLabelField::BubbleSize) EXPECT_TRUE(labels.BubbleSize);
    }
  }
}

// The words of fields for a point: from the caches, a point a cache lacks giving no words, a
// series without categories numbering its points from 1, and a series with no cached name called
// by its place.
TEST(XlsxChartLabelFields, WordsAreFilledInForThePoint) {
  TChartSeriesInfo s;
  s.Index = 1;
  s.Values.Count = 3;
  s.Values.Points = {{0, false, 1, {}}, {2, false, 3, {}}};
  TChartCache range;
  range.Count = 3;
  range.Points = {{1, true, 0, u"cell"}};
  TChartLabelSources sources;
  sources.ValueFormat = u"0.0";
  sources.CellRange = &range;
  sources.ValuesWhole = TXlsxChartLabelFields::ValuesWhole(s.Values);
  const std::vector<TChartLabelPiece> pieces = LabelFieldPieces(
      {u"R", u"\"|\"", u"N", u"\"|\"", u"C", u"\"|\"", u"V", u"\"|\"", u"P", u"\"|\"", u"B"});
  const struct {
    int32_t Point;
    const char16_t* Words;
  } cases[] = {{0, u"|Series2|1|1.0|25%|"}, {1, u"cell|Series2|2|||"}, {2, u"|Series2|3|3.0|75%|"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "point " << c.Point);
    EXPECT_EQ(TXlsxChartLabelFields::Words(pieces, s, c.Point, sources, nullptr), c.Words);
  }
  // A field type not known keeps its run's words.
  EXPECT_EQ(TXlsxChartLabelFields::FieldOfType(u"datetime1"), TChartLabelField::Text);
  EXPECT_EQ(TXlsxChartLabelFields::FieldOfType(u"CELLRANGE"), TChartLabelField::CellRange);
}
