// Conditional formats and validations of an XLS sheet (CONDFMT/CF and DV records) saved into a
// package: the elements of the sheet part, the differential formats of the styles part that the
// rules point at, and python3-openpyxl reading them back.

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/xlsx/sheets/XlsxCondFormatWriter.h"

namespace cond_format_writer_test {

using saved_package::Parse;
using saved_package::Parts;
using saved_package::Rels;
using saved_package::SaveToTemp;
using saved_package::TNode;
using saved_package::TTemplateBook;

TBytes Words(std::initializer_list<int64_t> words) {
  TBytes out;
  for (int64_t w : words)
    out.insert(out.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
  return out;
}
TBytes Dword(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
void Add(TSheetObjectRecords& list, uint16_t id, TBytes data) {
  list.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
}
TBytes RangeList(const std::vector<std::vector<int>>& ranges) {
  TBytes out = Words({static_cast<int64_t>(ranges.size())});
  for (const auto& r : ranges) out = Cat({out, Words({r[0], r[1], r[2], r[3]})});
  return out;
}
TBytes IntToken(int value) {
  return {0x1E, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
/// A reference token to (row, col) with both parts relative.
TBytes RefToken(int row, int col) { return Cat({TBytes{0x44}, Words({row, col | 0xC000})}); }

/// The format block of a rule: bold red text on a solid yellow fill, everything else left alone.
TBytes BoldRedOnYellow() {
  // Parts not in charge: alignment, protection, borders, the foreground of the fill, the number
  // format; the font and pattern blocks follow.
  const uint32_t flags = 0x3FF | (0x3F << 10) | (1u << 17) | (1u << 19) | (1u << 26) | (1u << 29);
  TBytes font(118, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) font[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(64, 0xFFFFFFFF);  // height not set
  font[72] = 0xBC;      // weight 700: bold
  font[73] = 0x02;
  put(80, 10);    // red
  put(88, 0x82);  // italic and strike-out not set
  put(92, 1);     // script not set
  put(96, 1);     // underline not set
  put(100, 0);    // weight set
  put(108, 0xFFFFFFFF);
  return Cat({Dword(flags), Words({0}), font, Words({1 << 10, 13 << 7})});
}

TBytes Xnum(double v) {
  TBytes out(8);
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  return out;
}
/// A threshold: its type, a formula with its length, and its number unless it is the lowest or
/// highest value or has a formula.
TBytes CfValue(int type, double value = 0, const TBytes& formula = {}) {
  TBytes out = Cat(
      {TBytes{static_cast<uint8_t>(type)}, Words({static_cast<int64_t>(formula.size())}), formula});
  if (formula.empty() && type != 2 && type != 3) out = Cat({out, Xnum(value)});
  return out;
}
TBytes CfRgb(uint32_t rgb) {
  return Cat({Dword(2),
              TBytes{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                     static_cast<uint8_t>(rgb), 0},
              Xnum(0)});
}
TBytes CfTheme(uint32_t theme, double tint) { return Cat({Dword(3), Dword(theme), Xnum(tint)}); }

/// The data of a CF12 record: kind, comparison, a format block (none when empty), one formula,
/// the stop flags, the template with its first parameter word, and the kind's own settings.
TBytes Cf12(int kind, int op, const TBytes& format, const TBytes& f1, uint8_t flags, int templ,
            const TBytes& settings, int param = 0) {
  TBytes params(16, 0);
  params[0] = static_cast<uint8_t>(param);
  return Cat({Words({BiffId::kCf12, 1}), TBytes(8, 0),
              TBytes{static_cast<uint8_t>(kind), static_cast<uint8_t>(op)},
              Words({static_cast<int64_t>(f1.size()), 0}),
              Dword(static_cast<uint32_t>(format.size())), format.empty() ? Words({0}) : format, f1,
              Words({0}), TBytes{flags}, Words({1, templ}), TBytes{16}, params, settings});
}
TBytes Cf12(int kind, int op, const TBytes& format, const TBytes& f1, uint8_t flags, int templ) {
  return Cf12(kind, op, format, f1, flags, templ, {});
}

/// A CONDFMT12 over one range {top, bottom, left, right} with the rules as whole CF12 data.
void AddCondFormat12(TSheet& sheet, const std::vector<int>& range,
                     const std::vector<TBytes>& rules);

/// A node as "name[att=value ...](children)", attributes in name order.
std::string Describe(const TNode& node) {
  std::string out = node.Name;
  if (!node.Atts.empty()) {
    out += "[";
    bool first = true;
    for (const auto& [name, value] : node.Atts) {
      out += (first ? "" : " ") + name + "=" + value;
      first = false;
    }
    out += "]";
  }
  if (!node.Kids.empty()) {
    out += "(";
    for (size_t i = 0; i < node.Kids.size(); ++i) out += (i ? " " : "") + Describe(node.Kids[i]);
    out += ")";
  }
  return out;
}

/// A CONDFMT over `ranges` with the rules given as whole CF record data.
void AddCondFormat(TSheet& sheet, const std::vector<std::vector<int>>& ranges,
                   const std::vector<TBytes>& rules) {
  Add(sheet.CondFormats, BiffId::kCondFmt,
      Cat({Words({static_cast<int64_t>(rules.size()), 1, 0, 0, 0, 0}), RangeList(ranges)}));
  for (const TBytes& rule : rules) Add(sheet.CondFormats, BiffId::kCf, rule);
}
void AddCondFormat12(TSheet& sheet, const std::vector<int>& range,
                     const std::vector<TBytes>& rules) {
  const TBytes head = Cat({Words({BiffId::kCondFmt12, 1}), TBytes(8, 0)});
  Add(sheet.CondFormats, BiffId::kCondFmt12,
      Cat({head,
           Words({static_cast<int64_t>(rules.size()), 2, range[0], range[1], range[2], range[3]}),
           RangeList({range})}));
  for (const TBytes& rule : rules) Add(sheet.CondFormats, BiffId::kCf12, rule);
}
TBytes CfRule(int kind, int op, const TBytes& format, const TBytes& f1, const TBytes& f2) {
  return Cat({TBytes{static_cast<uint8_t>(kind), static_cast<uint8_t>(op)},
              Words({static_cast<int64_t>(f1.size()), static_cast<int64_t>(f2.size())}), format, f1,
              f2});
}

TBytes DvText(const std::string& text) {
  if (text.empty()) return {1, 0, 0, 0};
  TBytes out = Words({static_cast<int64_t>(text.size())});
  out.push_back(0);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}
TBytes DvFormula(const TBytes& tokens) {
  return Cat({Words({static_cast<int64_t>(tokens.size()), 0}), tokens});
}
void AddValidation(TSheet& sheet, uint32_t flags, const std::vector<std::string>& texts,
                   const TBytes& f1, const TBytes& f2,
                   const std::vector<std::vector<int>>& ranges) {
  if (sheet.DataValidations.IsEmpty())
    Add(sheet.DataValidations, BiffId::kDVal, Words({0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0, 0}));
  Add(sheet.DataValidations, BiffId::kDv,
      Cat({Dword(flags), DvText(texts[0]), DvText(texts[1]), DvText(texts[2]), DvText(texts[3]),
           DvFormula(f1), DvFormula(f2), RangeList(ranges)}));
}

/// A sheet with two conditional formats (a value between two numbers over two ranges; a formula
/// with a relative reference) and two validations (an explicit list; a whole number with its
/// messages).
void FillSheet(TSheet& sheet) {
  AddCondFormat(sheet, {{0, 2, 0, 0}, {0, 1, 2, 2}},
                {CfRule(1, 1, BoldRedOnYellow(), IntToken(1), IntToken(10))});
  AddCondFormat(sheet, {{1, 4, 1, 1}},
                {CfRule(2, 0, Cat({Dword(0x3FFFFF), Words({0})}),
                        Cat({RefToken(1, 0), IntToken(5), TBytes{0x0D}}), {})});
  const TBytes list = Cat({TBytes{0x17, 6, 0}, TBytes{'Y', 'e', 's', 0, 'N', 'o'}});
  AddValidation(sheet, 3 | 0x80 | 0x100 | 0x80000, {"", "", "", ""}, list, {}, {{0, 9, 4, 4}});
  AddValidation(sheet, 1 | (1 << 4) | 0x40000 | 0x80000, {"Amount", "Too big", "1 to 10", "No"},
                IntToken(1), IntToken(10), {{0, 0, 5, 5}, {2, 3, 6, 6}});
}

TEST(XlsxCondFormatWriter, RulesAndValidationsBecomeTheirElements) {
  TTemplateBook book;
  FillSheet(book.Sheet());
  const auto parts = Parts(book.Save());
  const TNode sheet = Parse(parts.at("xl/worksheets/sheet1.xml"));
  const auto formats = sheet.All("conditionalFormatting");
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0]->Att("sqref"), "A1:A3 C1:C2");
  const TNode& between = formats[0]->Kid("cfRule");
  EXPECT_EQ(between.Atts,
            (std::map<std::string, std::string>{
                {"type", "cellIs"}, {"dxfId", "0"}, {"priority", "1"}, {"operator", "between"}}));
  ASSERT_EQ(between.Kids.size(), 2u);
  EXPECT_EQ(between.Kids[0].Text, "1");
  EXPECT_EQ(between.Kids[1].Text, "10");
  const TNode& expression = formats[1]->Kid("cfRule");
  EXPECT_EQ(expression.Att("type"), "expression");
  EXPECT_EQ(expression.Att("dxfId"), "1");
  EXPECT_EQ(expression.Kid("formula").Text, "A2>5");

  const TNode& validations = sheet.Kid("dataValidations");
  EXPECT_EQ(validations.Att("count"), "2");
  ASSERT_EQ(validations.Kids.size(), 2u);
  EXPECT_EQ(
      validations.Kids[0].Atts,
      (std::map<std::string, std::string>{
          {"type", "list"}, {"allowBlank", "1"}, {"showErrorMessage", "1"}, {"sqref", "E1:E10"}}));
  EXPECT_EQ(validations.Kids[0].Kid("formula1").Text, "\"Yes,No\"");
  EXPECT_EQ(validations.Kids[1].Atts, (std::map<std::string, std::string>{{"type", "whole"},
                                                                          {"errorStyle", "warning"},
                                                                          {"showInputMessage", "1"},
                                                                          {"showErrorMessage", "1"},
                                                                          {"promptTitle", "Amount"},
                                                                          {"errorTitle", "Too big"},
                                                                          {"prompt", "1 to 10"},
                                                                          {"error", "No"},
                                                                          {"sqref", "F1 G3:G4"}}));
  EXPECT_EQ(validations.Kids[1].Kid("formula2").Text, "10");
  EXPECT_EQ(validations.Att("disablePrompts"), "<none>");
  book.Sheet().DataValidations.Get_Item(0)->SetWord(0, 1);  // DVAL: prompts closed
  EXPECT_EQ(Parse(Parts(book.Save()).at("xl/worksheets/sheet1.xml"))
                .Kid("dataValidations")
                .Att("disablePrompts"),
            "1");
  // The input messages' box where the user left it; the package's places are unsigned, so a box
  // left of or above the screen stands at its edge.
  struct TPlace {
    int64_t left, top;
    const char *xWindow, *yWindow;
  };
  for (const TPlace& place : {TPlace{120, 45, "120", "45"}, TPlace{0xFFFFFF9C, 45, "<none>", "45"},
                              TPlace{0, 0, "<none>", "<none>"}}) {
    TxBaseRecord& head = *book.Sheet().DataValidations.Get_Item(0);
    head.SetCardinal(2, place.left);
    head.SetCardinal(6, place.top);
    const TNode saved =
        Parse(Parts(book.Save()).at("xl/worksheets/sheet1.xml")).Kid("dataValidations");
    EXPECT_EQ(saved.Att("xWindow"), place.xWindow) << place.left;
    EXPECT_EQ(saved.Att("yWindow"), place.yWindow) << place.left;
  }

  const TNode dxfs = Parse(parts.at("xl/styles.xml")).Kid("dxfs");
  EXPECT_EQ(dxfs.Att("count"), "2");
  ASSERT_EQ(dxfs.Kids.size(), 2u);
  const TNode& first = dxfs.Kids[0];
  EXPECT_EQ(first.Kid("font").Kids.size(), 2u) << "bold and colour only";
  EXPECT_EQ(first.Kid("font").Kid("color").Att("indexed"), "10");
  EXPECT_EQ(first.Kid("fill").Kid("patternFill").Att("patternType"), "solid");
  EXPECT_EQ(first.Kid("fill").Kid("patternFill").Kid("bgColor").Att("indexed"), "13");
  EXPECT_TRUE(dxfs.Kids[1].Kids.empty()) << "a format block that sets nothing";
}

// Rules that cannot be read are left out without disturbing the numbering of the others: a CF
// whose formulas run past its data, a format block shorter than its flags announce, a DV cut
// short. The sheet still saves.
TEST(XlsxCondFormatWriter, DamagedRulesAreLeftOutAndTheOthersKeepTheirFormats) {
  TTemplateBook book;
  TSheet& sheet = book.Sheet();
  TBytes cutFormat = BoldRedOnYellow();
  cutFormat.resize(40);
  AddCondFormat(
      sheet, {{0, 0, 0, 0}},
      {Cat({TBytes{1, 3}, Words({50, 0}), IntToken(1)}),  // formula past the data
       CfRule(1, 3, cutFormat, IntToken(2), {}), CfRule(1, 5, BoldRedOnYellow(), IntToken(3), {})});
  Add(sheet.DataValidations, BiffId::kDVal, Words({0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 1, 0}));
  Add(sheet.DataValidations, BiffId::kDv, Cat({Dword(1), DvText("Title")}));
  const auto parts = Parts(book.Save());
  const TNode part = Parse(parts.at("xl/worksheets/sheet1.xml"));
  const auto rules = part.Kid("conditionalFormatting").All("cfRule");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0]->Att("dxfId"), "0");
  EXPECT_EQ(rules[1]->Att("dxfId"), "1");
  EXPECT_EQ(rules[1]->Att("operator"), "greaterThan");
  EXPECT_TRUE(part.All("dataValidations").empty());
  const TNode dxfs = Parse(parts.at("xl/styles.xml")).Kid("dxfs");
  ASSERT_EQ(dxfs.Kids.size(), 2u);
  EXPECT_EQ(dxfs.Kids[1].Kid("fill").Kid("patternFill").Att("patternType"), "solid");
}

// The 2007 records: a CONDFMT12 over D2:D4 with a CF12 "less than 0" that stops the rules after
// it; the rules before it keep their numbers.
TEST(XlsxCondFormatWriter, RulesOf2007RecordsThatCompareOrTestAreWritten) {
  TTemplateBook book;
  TSheet& sheet = book.Sheet();
  AddCondFormat(sheet, {{0, 0, 0, 0}}, {CfRule(1, 3, BoldRedOnYellow(), IntToken(7), {})});
  AddCondFormat12(sheet, {1, 3, 3, 3}, {Cf12(1, 6, BoldRedOnYellow(), IntToken(0), 0x02, 0)});
  const auto parts = Parts(book.Save());
  const TNode part = Parse(parts.at("xl/worksheets/sheet1.xml"));
  const auto formats = part.All("conditionalFormatting");
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[1]->Att("sqref"), "D2:D4");
  const auto rules = formats[1]->All("cfRule");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->Atts, (std::map<std::string, std::string>{{"type", "cellIs"},
                                                                {"dxfId", "1"},
                                                                {"priority", "2"},
                                                                {"stopIfTrue", "1"},
                                                                {"operator", "lessThan"}}));
  EXPECT_EQ(rules[0]->Kid("formula").Text, "0");
  const TNode dxfs = Parse(parts.at("xl/styles.xml")).Kid("dxfs");
  EXPECT_EQ(dxfs.Att("count"), "2");
  EXPECT_EQ(dxfs.Kids[1].Kid("font").Kid("color").Att("indexed"), "10");
}

// Every kind of 2007 rule becomes its own rule type with the settings of its kind: colour scales,
// data bars and icon sets with their thresholds and colours (and no differential format), top
// and bottom filters, averages, duplicates, and the text, blank, error and date templates.
TEST(XlsxCondFormatWriter, RulesOfEvery2007KindBecomeTheirRuleTypes) {
  const TBytes none = Dword(0x3FFFFF);
  const TBytes search = Cat({TBytes{0x17, 1, 0, 'x'}, RefToken(0, 0), TBytes{0x42, 2, 0x52, 0}});
  struct TCase {
    const char* Name;
    TBytes Record;
    std::map<std::string, std::string> Atts;
    std::string Kids;  // the children's names and attributes, as Describe gives them
  };
  const std::vector<TCase> cases = {
      {"three-colour scale",
       Cf12(3, 0, {}, {}, 0, 2,
            Cat({TBytes(3, 0), TBytes{3, 3, 0}, CfValue(2), Xnum(0), CfValue(5, 50), Xnum(0.5),
                 CfValue(3), Xnum(1), Xnum(0), CfRgb(0xF8696B), Xnum(0.5), CfRgb(0xFFEB84), Xnum(1),
                 CfTheme(4, -0.25)})),
       {{"type", "colorScale"}, {"priority", "1"}},
       "colorScale(cfvo[type=min] cfvo[type=percentile val=50] cfvo[type=max] color[rgb=FFF8696B] "
       "color[rgb=FFFFEB84] color[theme=4 tint=-0.25])"},
      {"data bar",
       Cf12(4, 0, {}, {}, 0, 3,
            Cat({TBytes(3, 0), TBytes{0, 5, 95}, CfRgb(0x638EC6), CfValue(1, 2),
                 CfValue(6, 0, IntToken(40))})),
       {{"type", "dataBar"}, {"priority", "1"}},
       "dataBar[maxLength=95 minLength=5 showValue=0](cfvo[type=num val=2] cfvo[type=formula "
       "val=40] color[rgb=FF638EC6])"},
      {"icon set",
       Cf12(6, 0, {}, {}, 0, 4,
            Cat({TBytes(3, 0), TBytes{3, 3, 0x04}, CfValue(4, 0), TBytes{1}, Dword(0),
                 CfValue(4, 33), TBytes{1}, Dword(0), CfValue(4, 67), TBytes{0}, Dword(0)})),
       {{"type", "iconSet"}, {"priority", "1"}},
       "iconSet[iconSet=3TrafficLights1 reverse=1](cfvo[type=percent val=0] cfvo[type=percent "
       "val=33] cfvo[gte=0 type=percent val=67])"},
      {"bottom 10 percent",
       Cf12(5, 0, BoldRedOnYellow(), {}, 0, 5, Cat({Words({4}), TBytes{0, 0x02}, Words({10})})),
       {{"type", "top10"},
        {"dxfId", "0"},
        {"priority", "1"},
        {"percent", "1"},
        {"bottom", "1"},
        {"rank", "10"}},
       ""},
      {"below average by one deviation",
       Cf12(2, 0, none, {}, 0, 26, {}, 1),
       {{"type", "aboveAverage"},
        {"dxfId", "0"},
        {"priority", "1"},
        {"aboveAverage", "0"},
        {"stdDev", "1"}},
       ""},
      {"above or equal to average",
       Cf12(2, 0, none, {}, 0, 29, {}),
       {{"type", "aboveAverage"}, {"dxfId", "0"}, {"priority", "1"}, {"equalAverage", "1"}},
       ""},
      {"duplicates",
       Cf12(2, 0, none, {}, 0, 27, {}),
       {{"type", "duplicateValues"}, {"dxfId", "0"}, {"priority", "1"}},
       ""},
      {"begins with",
       Cf12(2, 0, none, search, 0, 8, {}, 2),
       {{"type", "beginsWith"},
        {"dxfId", "0"},
        {"priority", "1"},
        {"operator", "beginsWith"},
        {"text", "x"}},
       "formula"},
      {"blanks",
       Cf12(2, 0, none, Cat({RefToken(0, 0), TBytes{0x42, 1, 0x81, 0}}), 0, 9, {}),
       {{"type", "containsBlanks"}, {"dxfId", "0"}, {"priority", "1"}},
       "formula"},
      {"yesterday",
       Cf12(2, 0, none, IntToken(1), 0, 17, {}),
       {{"type", "timePeriod"}, {"dxfId", "0"}, {"priority", "1"}, {"timePeriod", "yesterday"}},
       "formula"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTemplateBook book;
    AddCondFormat12(book.Sheet(), {0, 9, 0, 0}, {c.Record});
    const TNode part = Parse(Parts(book.Save()).at("xl/worksheets/sheet1.xml"));
    const auto rules = part.Kid("conditionalFormatting").All("cfRule");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->Atts, c.Atts);
    std::string kids;
    for (const TNode& kid : rules[0]->Kids) kids += (kids.empty() ? "" : " ") + Describe(kid);
    EXPECT_EQ(kids, c.Kids);
  }
}

// A 2007 rule cut short inside the settings of its kind is left out; the next one is written.
TEST(XlsxCondFormatWriter, A2007RuleCutShortInItsSettingsIsLeftOut) {
  TTemplateBook book;
  TBytes cut = Cf12(4, 0, {}, {}, 0, 3, Cat({TBytes(3, 0), TBytes{2, 10, 90}, CfRgb(0x112233)}));
  AddCondFormat12(book.Sheet(), {0, 3, 0, 0},
                  {cut, Cf12(1, 5, BoldRedOnYellow(), IntToken(3), 0, 0)});
  const TNode part = Parse(Parts(book.Save()).at("xl/worksheets/sheet1.xml"));
  const auto rules = part.Kid("conditionalFormatting").All("cfRule");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->Att("type"), "cellIs");
  EXPECT_EQ(rules[0]->Att("dxfId"), "0");
}

// Number formats of rules: a built-in one by its id and text, and formats written in the rules
// themselves by one new id per text, past the workbook's own.
TEST(XlsxCondFormatWriter, NumberFormatsOfRulesKeepTheirTextsUnderTheirOwnIds) {
  const uint32_t numberOnly = 0x3FF | (0x3F << 10) | (0x7 << 16) | (1u << 25);
  auto builtIn = [&](int id) {
    return Cat({Dword(numberOnly), Words({0}), TBytes{0, static_cast<uint8_t>(id)}});
  };
  auto written = [&](const std::string& text) {
    const TBytes chars(text.begin(), text.end());
    return Cat({Dword(numberOnly), Words({1}), Words({static_cast<int64_t>(chars.size() + 5)}),
                Words({static_cast<int64_t>(chars.size())}), TBytes{0}, chars});
  };
  TTemplateBook book;
  AddCondFormat(
      book.Sheet(), {{0, 0, 0, 0}},
      {CfRule(1, 5, builtIn(10), IntToken(1), {}), CfRule(1, 5, written("0.0%"), IntToken(2), {}),
       CfRule(1, 5, written("#,##0.000"), IntToken(3), {}),
       CfRule(1, 5, written("0.0%"), IntToken(4), {})});
  const TNode dxfs = Parse(Parts(book.Save()).at("xl/styles.xml")).Kid("dxfs");
  ASSERT_EQ(dxfs.Kids.size(), 4u);
  std::vector<std::pair<std::string, std::string>> formats;
  for (const TNode& dxf : dxfs.Kids)
    formats.emplace_back(dxf.Kid("numFmt").Att("numFmtId"), dxf.Kid("numFmt").Att("formatCode"));
  EXPECT_EQ(formats[0], (std::pair<std::string, std::string>{"10", "0.00%"}));
  EXPECT_EQ(formats[1].second, "0.0%");
  EXPECT_EQ(formats[2].second, "#,##0.000");
  EXPECT_GE(std::stoi(formats[1].first), 164);
  EXPECT_NE(formats[1].first, formats[2].first);
  EXPECT_EQ(formats[3], formats[1]) << "the same text, the same id";
}

TEST(XlsxCondFormatWriter, OpenpyxlReadsTheRulesAndValidations) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TTemplateBook book;
  FillSheet(book.Sheet());
  const auto path = SaveToTemp("quorvex_condformats", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).active
for cf in ws.conditional_formatting:
    for rule in cf.rules:
        font = rule.dxf.font if rule.dxf is not None else None
        print(cf.sqref, rule.type, rule.operator, rule.formula, rule.priority,
              font.b if font is not None else None)
for dv in ws.data_validations.dataValidation:
    print(dv.sqref, dv.type, dv.operator, dv.formula1, dv.formula2, dv.allow_blank, dv.errorStyle,
          dv.promptTitle, dv.prompt)
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read,
            "A1:A3 C1:C2 cellIs between ['1', '10'] 1 True\n"
            "B2:B5 expression None ['A2>5'] 2 None\n"
            "E1:E10 list None \"Yes,No\" None True None None None\n"
            "F1 G3:G4 whole None 1 10 False warning Amount 1 to 10\n");
}

// One sheet with a colour scale, a data bar, an icon set and a top-10 rule from CF12 records:
// openpyxl reads each rule with its settings, and LibreOffice opens the package and keeps the
// four rules in a package of its own.
TEST(XlsxCondFormatWriter, OpenpyxlAndLibreOfficeRead2007Kinds) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TTemplateBook book;
  AddCondFormat12(book.Sheet(), {0, 9, 0, 0},
                  {Cf12(3, 0, {}, {}, 0, 2,
                        Cat({TBytes(3, 0), TBytes{2, 2, 0}, CfValue(2), Xnum(0), CfValue(3),
                             Xnum(1), Xnum(0), CfRgb(0xF8696B), Xnum(1), CfRgb(0x63BE7B)}))});
  AddCondFormat12(
      book.Sheet(), {0, 9, 1, 1},
      {Cf12(4, 0, {}, {}, 0, 3,
            Cat({TBytes(3, 0), TBytes{2, 10, 90}, CfRgb(0x638EC6), CfValue(2), CfValue(3)}))});
  AddCondFormat12(
      book.Sheet(), {0, 9, 2, 2},
      {Cf12(6, 0, {}, {}, 0, 4,
            Cat({TBytes(3, 0), TBytes{3, 0, 0}, CfValue(4, 0), TBytes{1}, Dword(0), CfValue(4, 33),
                 TBytes{1}, Dword(0), CfValue(4, 67), TBytes{1}, Dword(0)}))});
  AddCondFormat12(
      book.Sheet(), {0, 9, 3, 3},
      {Cf12(5, 0, BoldRedOnYellow(), {}, 0, 5, Cat({Words({4}), TBytes{0, 0x01}, Words({3})}))});
  const auto path = SaveToTemp("quorvex_condformats12", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).active
for cf in ws.conditional_formatting:
    for rule in cf.rules:
        if rule.colorScale is not None:
            print(cf.sqref, 'colorScale', [v.type for v in rule.colorScale.cfvo],
                  [c.rgb for c in rule.colorScale.color])
        elif rule.dataBar is not None:
            print(cf.sqref, 'dataBar', [v.type for v in rule.dataBar.cfvo], rule.dataBar.color.rgb)
        elif rule.iconSet is not None:
            print(cf.sqref, 'iconSet', rule.iconSet.iconSet, [v.val for v in rule.iconSet.cfvo])
        else:
            print(cf.sqref, rule.type, rule.rank, rule.dxf.font.b)
)",
                                                    {path.string()});
  EXPECT_EQ(read,
            "A1:A10 colorScale ['min', 'max'] ['FFF8696B', 'FF63BE7B']\n"
            "B1:B10 dataBar ['min', 'max'] FF638EC6\n"
            "C1:C10 iconSet 3Arrows [0.0, 33.0, 67.0]\n"
            "D1:D10 top10 3 True\n");
  const std::string office =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("xlsx", R"PY(
if not os.path.exists(converted):
    print('NOT-CONVERTED')
else:
    sheet = zipfile.ZipFile(converted).read('xl/worksheets/sheet1.xml').decode()
    print(sorted(re.findall(r'<cfRule type="(\w+)"', sheet)))
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (office == "NO-SOFFICE\n") {
    std::cout << "LibreOffice (soffice) is not installed: its check did not run\n";
    return;
  }
  EXPECT_EQ(office, "['colorScale', 'dataBar', 'iconSet', 'top10']\n");
}

}  // namespace cond_format_writer_test
