// The formulas of an XLS file's pivot caches as package text: each field or item named reads
// back from the text as the name it was written from, so the tokens come back whole; a text
// that could stand for another field or item, or one naming what no text names, leaves the
// formulas (and so the cache) out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/xlsx/pivots/XlsxPivotFormulas.h"

namespace {

using K = TBiffPivotValue::TKind;

TBiffPivotValue Text(const char16_t* text) {
  TBiffPivotValue v;
  v.Kind = K::Text;
  v.Text = text;
  return v;
}
TBiffPivotValue Number(double n) {
  TBiffPivotValue v;
  v.Kind = K::Number;
  v.Number = n;
  return v;
}
TBiffPivotValue Bool(bool b) {
  TBiffPivotValue v;
  v.Kind = K::Boolean;
  v.Number = b ? 1 : 0;
  return v;
}
TBiffPivotValue Date(int32_t year, int32_t month, int32_t day, int32_t hour = 0,
                     int32_t minute = 0) {
  TBiffPivotValue v;
  v.Kind = K::Date;
  v.Year = year;
  v.Month = month;
  v.Day = day;
  v.Hour = hour;
  v.Minute = minute;
  return v;
}
TBiffPivotCacheField Field(const char16_t* name, std::vector<TBiffPivotValue> items) {
  TBiffPivotCacheField field;
  field.Name = name;
  field.Indexed = true;
  field.Items = std::move(items);
  return field;
}

/// Fields: Name (texts, one of them reading as a Boolean, one as a number, and a blank),
/// 'Unit price' (numbers), Day (dates), Paid (true/false), Mixed (a date and a number, each with
/// a text of the same text).
TBiffPivotCache Cache() {
  TBiffPivotCache cache;
  cache.Fields = {
      Field(u"Name", {Text(u"a"), Text(u"a and b"), Text(u"TRUE"), Text(u"12"), {}}),
      Field(u"Unit price", {Number(1.5), Number(-2)}),
      Field(u"Day", {Date(2020, 1, 15), Date(2021, 3, 1, 12, 30)}),
      Field(u"Paid", {Bool(false), Bool(true)}),
      Field(u"Mixed", {Date(2020, 1, 15), Text(u"2020-01-15T00:00:00"), Number(7), Text(u"7")}),
  };
  return cache;
}

/// Token bytes: a name of the formula, a small integer, the operators, ROUND.
std::vector<uint8_t> NameToken(uint8_t name) { return {0x38, name, 0, 0, 0}; }
std::vector<uint8_t> IntToken(uint8_t value) { return {0x1E, value, 0}; }
constexpr uint8_t kAdd = 0x03, kMul = 0x05, kDiv = 0x06;
const std::vector<uint8_t> kRound = {0x41, 27, 0};

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TBiffPivotFormulaName ItemName(int32_t field, int32_t item = -1) {
  TBiffPivotFormulaName name;
  name.Field = field;
  name.Item = item;
  return name;
}

std::string Utf8(const UString& text) { return std::string(text.begin(), text.end()); }

}  // namespace

TEST(XlsxPivotFormulas, NamesOfFieldsAndItemsOfEveryKindReadBackAsTheSameTokens) {
  TBiffPivotFormulaName deleted;
  deleted.Deleted = true;
  struct TCase {
    const char* What;
    std::vector<uint8_t> Tokens;
    std::vector<TBiffPivotFormulaName> Names;
    /// The text written; empty: the formula has none, and the cache is left out.
    const char* Text;
    /// A second field named Name: every name of that field could be either.
    bool TwinField = false;
  };
  const std::vector<TCase> cases = {
      {"a field", Join({NameToken(0), IntToken(2), {kMul}}), {ItemName(0)}, "Name*2"},
      {"a quoted field through a function",
       Join({NameToken(0), IntToken(3), {kDiv}, IntToken(2), kRound}),
       {ItemName(1)},
       "ROUND('Unit price'/3,2)"},
      {"text items, plain and quoted",
       Join({NameToken(0), NameToken(1), {kAdd}}),
       {ItemName(0, 0), ItemName(0, 1)},
       "Name[a]+Name['a and b']"},
      {"text items that read as a Boolean and as a number",
       Join({NameToken(0), NameToken(1), {kAdd}}),
       {ItemName(0, 2), ItemName(0, 3)},
       "Name['TRUE']+Name['12']"},
      {"number items",
       Join({NameToken(0), NameToken(1), {kAdd}}),
       {ItemName(1, 0), ItemName(1, 1)},
       "'Unit price'['1.5']+'Unit price'['-2']"},
      {"date items",
       Join({NameToken(0), NameToken(1), {kAdd}}),
       {ItemName(2, 0), ItemName(2, 1)},
       "Day['2020-01-15T00:00:00']+Day['2021-03-01T12:30:00']"},
      {"true/false items",
       Join({NameToken(0), NameToken(1), {kAdd}}),
       {ItemName(3, 1), ItemName(3, 0)},
       "Paid[TRUE]+Paid[FALSE]"},
      {"a name of something deleted",
       Join({NameToken(0), IntToken(2), {kMul}}),
       {deleted},
       "#REF!*2"},
      {"a date item whose text a text item of the field has",
       Join({NameToken(0), IntToken(2), {kMul}}),
       {ItemName(4, 0)},
       ""},
      {"that text item", Join({NameToken(0), IntToken(2), {kMul}}), {ItemName(4, 1)}, ""},
      {"a number item whose text a text item of the field has",
       Join({NameToken(0), IntToken(2), {kMul}}),
       {ItemName(4, 2)},
       ""},
      {"a blank item", Join({NameToken(0), IntToken(2), {kMul}}), {ItemName(0, 4)}, ""},
      {"a field whose name another field has",
       Join({NameToken(0), IntToken(2), {kMul}}),
       {ItemName(0)},
       "",
       true},
  };
  for (const TCase& c : cases) {
    TBiffPivotCache cache = Cache();
    if (c.TwinField) cache.Fields.push_back(cache.Fields[0]);
    TBiffPivotFormula& formula = cache.Formulas.emplace_back();
    formula.Tokens = TFormulaConvertBiff8ToInternal::ParsePivotRPN(
        c.Tokens, 0, static_cast<int32_t>(c.Tokens.size()));
    formula.Names = c.Names;
    const auto texts = TXlsxPivotFormulas::Texts(cache);
    if (*c.Text == 0) {
      EXPECT_FALSE(texts) << c.What << ": " << Utf8(texts ? texts->at(0) : UString());
      continue;
    }
    ASSERT_TRUE(texts) << c.What;
    EXPECT_EQ(Utf8(texts->at(0)), c.Text) << c.What;
    // Read back: the same token bytes (names in the text's order, as here), naming the same.
    const auto read = TXlsxPivotFormulas::Read(texts->at(0), cache);
    ASSERT_TRUE(read) << c.What;
    if (c.Names[0].Deleted) {
      EXPECT_TRUE(read->Names.empty()) << c.What;
    } else {
      EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(read->Tokens), c.Tokens) << c.What;
      ASSERT_EQ(read->Names.size(), c.Names.size()) << c.What;
      for (size_t n = 0; n < c.Names.size(); ++n)
        EXPECT_EQ(std::pair(read->Names[n].Field, read->Names[n].Item),
                  std::pair(c.Names[n].Field, c.Names[n].Item))
            << c.What << ": name " << n;
    }
    EXPECT_TRUE(TXlsxPivotFormulas::SameFormula(formula, *read)) << c.What;
  }
}

// Texts that name what the cache lacks, or name it in a way the writer never does (an item by
// its position among the field's, bare digits), do not read.
TEST(XlsxPivotFormulas, TextsNamingWhatTheCacheLacksDoNotRead) {
  const TBiffPivotCache cache = Cache();
  for (const char16_t* text :
       {u"Nome*2", u"Name[z]", u"Name[a", u"Name['a and b]", u"Name[a and b]", u"Name[TRUE]",
        u"Paid['TRUE']", u"Day[2020-01-15T00:00:00]", u"'Unit price'[1.5]", u"'Unit price'[1]",
        u"Unit price*2", u"Mixed['2020-01-15T00:00:00']", u"Name[]"})
    EXPECT_FALSE(TXlsxPivotFormulas::Read(text, cache)) << Utf8(text);
  // Texts read (spaces, sums, jumps and all) are written back as they were.
  for (const char16_t* text : {u"Name * 2", u"SUM(Name)/2", u"IF(Paid[TRUE]>0,Name,'Unit price')",
                               u"Day['2021-03-01T12:30:00'] - 'Unit price'['-2']"}) {
    TBiffPivotCache withFormula = Cache();
    const auto read = TXlsxPivotFormulas::Read(text, withFormula);
    ASSERT_TRUE(read) << Utf8(text);
    withFormula.Formulas.push_back(*read);
    const auto texts = TXlsxPivotFormulas::Texts(withFormula);
    ASSERT_TRUE(texts) << Utf8(text);
    EXPECT_EQ(Utf8(texts->at(0)), Utf8(text));
  }
  // Another order of the same names reads as another formula.
  const auto ab = TXlsxPivotFormulas::Read(u"Name[a]-'Unit price'", cache);
  const auto ba = TXlsxPivotFormulas::Read(u"'Unit price'-Name[a]", cache);
  ASSERT_TRUE(ab && ba);
  EXPECT_FALSE(TXlsxPivotFormulas::SameFormula(*ab, *ba));
  EXPECT_TRUE(TXlsxPivotFormulas::SameFormula(*ab, *ab));
}
