#include "workbook/xlsx/sheets/XlsxCondFormatReader.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "rtl/Encoding.h"
#include "rtl/Streams.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/XlsxExtensionUris.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/sheets/XlsxSheetPrintReader.h"
#include "workbook/xlsx/styles/XlsxStylesReader.h"

namespace {

using N = TXlsxCondFormatNames;

/// The top-left cell of `ranges`: the cell a rule's relative references count from.
std::pair<int32_t, int32_t> FirstCell(const std::vector<TXlsCellRange>& ranges) {
  int32_t row = ranges.front().Top, col = ranges.front().Left;
  for (const TXlsCellRange& r : ranges) {
    row = std::min(row, r.Top);
    col = std::min(col, r.Left);
  }
  return {row, col};
}

/// `ranges` cut to the grid of an XLS file: a range running past it (a whole column, say) keeps
/// the part inside it. Nothing when no cell lies inside, or when the cut moves the top-left
/// cell: the rule's formulas were read from that cell and would then name other cells.
std::optional<std::vector<TXlsCellRange>> CutToXlsGrid(const std::vector<TXlsCellRange>& ranges) {
  std::vector<TXlsCellRange> cut;
  for (const TXlsCellRange& r : ranges) {
    if (r.Top > TVzConsts::kXlsLastRow || r.Left > TVzConsts::kXlsLastCol) continue;
    cut.push_back(TXlsCellRange::Create(r.Top, r.Left, std::min(r.Bottom, TVzConsts::kXlsLastRow),
                                        std::min(r.Right, TVzConsts::kXlsLastCol)));
  }
  if (cut.empty() || FirstCell(cut) != FirstCell(ranges)) return std::nullopt;
  return cut;
}

/// Templates of one-word rule types.
constexpr std::array<std::pair<UStringView, int32_t>, 6> kPlainTemplates = {{
    {u"uniqueValues", 7},
    {u"containsBlanks", 9},
    {u"notContainsBlanks", 10},
    {u"containsErrors", 11},
    {u"notContainsErrors", 12},
    {u"duplicateValues", 27},
}};

template <size_t N>
int32_t IndexOf(const std::array<UStringView, N>& names, UStringView name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

bool Flag(TXmlReader& r, UStringView name, bool fallback) {
  const UString v = r.GetAttribute(name);
  if (v.empty()) return fallback;
  return v == u"1" || v == u"true";
}

int32_t Int(TXmlReader& r, UStringView name, int32_t fallback) {
  const UString v = r.GetAttribute(name);
  if (v.empty()) return fallback;
  try {
    return std::stoi(rtl::ToUtf8(v));
  } catch (const std::exception&) {
    return fallback;
  }
}

std::optional<double> Number(const UString& text) {
  const std::string s = rtl::ToUtf8(text);
  if (s.empty()) return std::nullopt;
  try {
    size_t used = 0;
    const double v = std::stod(s, &used);
    if (used == s.size()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

/// What one `conditionalFormatting` is read against.
struct TReadContext {
  int32_t SheetIndex;
  const TFormulaContext& Formulas;
  const TWorkbookFormats& Formats;
  const TExcelFile* File;
  int32_t Row = 0;
  int32_t Col = 0;
};

/// The token bytes of a formula text of sheet `sheetIndex` whose relative references count from
/// (row, col); false when it cannot be read, names another sheet's cells or needs more than the
/// tokens themselves (array constants).
bool Tokens(const UString& text, const TFormulaContext& context, int32_t sheetIndex, int32_t row,
            int32_t col, TBytes& out) {
  try {
    TFormulaConvertTextToInternal parser(context, sheetIndex, false, text);
    parser.SetStartForRelativeRefs(row, col);
    parser.SetReadingXlsx(true);
    if (!parser.Parse()) return false;
    const TParsedTokenList tokens = parser.GetTokens();
    // The records' formulas name cells of their own sheet only.
    for (int32_t i = 0; i < tokens.Get_Count(); ++i)
      if (tokens[i].Is3d()) return false;
    TBytes extra;
    TFormulaConvertInternalToBiff8::GetTokenData(tokens, out, extra);
    return extra.empty() && !out.empty();
  } catch (const std::exception&) {
    return false;
  }
}

bool Tokens(const UString& text, const TReadContext& c, TBytes& out) {
  return Tokens(text, c.Formulas, c.SheetIndex, c.Row, c.Col, out);
}

TCondFormatColor ColorOf(TXmlReader& r) {
  TCondFormatColor color;
  const UString rgb = r.GetAttribute(u"rgb");
  if (!rgb.empty()) {
    color.Type = 2;
    try {
      color.Value = static_cast<uint32_t>(std::stoul(rtl::ToUtf8(rgb), nullptr, 16)) & 0xFFFFFF;
    } catch (const std::exception&) {
      color.Value = 0;
    }
  } else if (!r.GetAttribute(u"theme").empty()) {
    color.Type = 3;
    color.Value = static_cast<uint32_t>(std::clamp(Int(r, u"theme", 0), 0, 11));
  } else if (!r.GetAttribute(u"indexed").empty()) {
    color.Type = 1;
    color.Value = static_cast<uint32_t>(std::clamp(Int(r, u"indexed", 64), 0, 0x7F));
  } else {
    color.Type = 0;
  }
  if (const std::optional<double> tint = Number(r.GetAttribute(u"tint")))
    color.Tint = std::clamp(*tint, -1.0, 1.0);
  return color;
}

/// A threshold's type and whether an icon starts at it; false for a type the records lack.
bool ValueTypeOf(TXmlReader& r, TCondFormatValue& value) {
  UString type = r.GetAttribute(u"type");
  // The newer rules' automatic ends stand for the lowest and highest values.
  if (type == u"autoMin") type = u"min";
  if (type == u"autoMax") type = u"max";
  value.Type = IndexOf(N::ValueTypes, type);
  value.Equal = Flag(r, u"gte", true);
  return value.Type >= 1;
}

bool TakesValue(const TCondFormatValue& value) { return value.Type != 2 && value.Type != 3; }

/// A threshold's value from its text (a number, else a formula); false when it cannot be held.
bool ValueOf(const UString& val, const TReadContext& c, TCondFormatValue& value) {
  if (!TakesValue(value)) return true;
  if (value.Type != 6) {
    if (const std::optional<double> n = Number(val)) {
      value.Value = *n;
      return true;
    }
  }
  return Tokens(val, c, value.Formula);
}

/// The format block of a newer rule's own differential format (its `dxf` element's XML);
/// false when it cannot be read.
bool FormatOf(const UString& xml, const TReadContext& c, TBytes& format) {
  try {
    const std::string bytes = rtl::ToUtf8(xml);
    rtl::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TOpenXmlReader r(in, false);
    if (!r.NextTag()) return false;
    // A format text the records cannot hold leaves the rule unheld, so it stays as read.
    format = TDxfBiff::DxfnBlock(TXlsxStylesReader::ReadDxf(r, false, UString()), c.File);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

/// The rule's kind, comparison and template from its type; false for a type the records lack.
bool KindOf(TXmlReader& r, TCondFormatRule& rule) {
  const UString type = r.GetAttribute(u"type");
  TCondFormat2007& ext = rule.Ext;
  rule.Kind = 2;
  if (type == u"cellIs") {
    rule.Kind = 1;
    rule.Operator = IndexOf(N::Operators, r.GetAttribute(u"operator"));
    ext.Template = 0;
    return rule.Operator >= 1;
  }
  if (type == u"expression") return (ext.Template = 1), true;
  if (type == u"colorScale") return (rule.Kind = 3), (ext.Template = 2), true;
  if (type == u"dataBar") return (rule.Kind = 4), (ext.Template = 3), true;
  if (type == u"iconSet") return (rule.Kind = 6), (ext.Template = 4), true;
  if (type == u"top10") {
    rule.Kind = 5;
    ext.Template = 5;
    ext.Top = !Flag(r, u"bottom", false);
    ext.Percent = Flag(r, u"percent", false);
    ext.Param = std::clamp(Int(r, u"rank", 10), 0, 0xFFFF);
    return true;
  }
  for (const auto& [name, templ] : kPlainTemplates)
    if (type == name) return (ext.Template = templ), true;
  if (const int32_t text = IndexOf(N::TextRules, type); text >= 0) {
    ext.Template = kCfTemplateText;
    ext.Param = text;
    return true;
  }
  if (type == u"timePeriod") {
    const int32_t period = IndexOf(N::TimePeriods, r.GetAttribute(u"timePeriod"));
    ext.Template = 15 + period;
    return period >= 0;
  }
  if (type == u"aboveAverage") {
    const bool above = Flag(r, u"aboveAverage", true), equal = Flag(r, u"equalAverage", false);
    ext.Template = above ? (equal ? kCfTemplateAboveOrEqual : kCfTemplateAboveAverage)
                         : (equal ? kCfTemplateBelowOrEqual : kCfTemplateBelowAverage);
    ext.Param = std::clamp(Int(r, u"stdDev", 0), 0, 0xFFFF);
    return true;
  }
  return false;
}

/// One `cfRule`, the reader on its start; false when the rule cannot be held. The reader ends
/// past the rule either way. Rules of a sheet's extension list come in the newer form: formulas
/// and thresholds' values as `f` elements, the format as the rule's own `dxf`, a data bar's
/// colour as its fill colour; what only that form can say (a bar's negative and axis colours,
/// borders and direction) is left behind, and icon sets of its own kinds or picked icon by icon
/// cannot be held.
bool ReadRule(TXmlReader& r, TReadContext& c, TCondFormatRule& rule) {
  bool held = KindOf(r, rule);
  rule.Ext.Priority = std::clamp(Int(r, u"priority", 1), 0, 0xFFFF);
  rule.StopIfTrue = Flag(r, u"stopIfTrue", false);
  // Only a 2007 record holds the stop flag.
  rule.Is2007 = rule.Kind > 2 || rule.Ext.Template > 1 || rule.StopIfTrue;
  const int32_t dxfId = Int(r, u"dxfId", -1);
  if (rule.Kind <= 2 || rule.Kind == 5) {
    const std::vector<TDXFRecord>& dxfs = c.Formats.XlsxDxfs;
    rule.Format = dxfId >= 0 && dxfId < static_cast<int32_t>(dxfs.size())
                      ? TDxfBiff::DxfnBlock(dxfs[static_cast<size_t>(dxfId)], c.File)
                      : TDxfBiff::DxfnBlock(TDXFRecord(), c.File);
  }
  if (r.IsEmptyElement()) return held;
  int32_t formulas = 0;
  int32_t missingValues = 0;  // thresholds whose value comes inside them, not read yet
  int32_t depth = 1;
  bool read = true;  // false when skipping an element has already read the next tag
  while (depth > 0 && (!read || r.Read())) {
    read = true;
    if (r.IsEndElement()) {
      --depth;
      continue;
    }
    const UString& name = r.LocalName();
    if (depth == 1 && name == u"dxf") {
      if (!FormatOf(r.ReadOuterXml(), c, rule.Format)) held = false;
      read = false;
      continue;
    }
    if (depth == 3 && name == u"f" && missingValues > 0 && !rule.Ext.Values.empty()) {
      const UString text = r.IsEmptyElement() ? UString() : r.ReadElementContentAsString();
      if (!ValueOf(text, c, rule.Ext.Values.back())) held = false;
      --missingValues;
      continue;
    }
    if (depth == 1 && (name == u"formula" || name == u"f")) {
      const UString text = r.IsEmptyElement() ? UString() : r.ReadElementContentAsString();
      TBytes& target = formulas == 0 ? rule.Formula1 : rule.Formula2;
      if (formulas++ < 2 && !Tokens(text, c, target)) held = false;
      continue;
    }
    if (depth == 1 && name == u"dataBar") {
      rule.Ext.MinLength = std::clamp(Int(r, u"minLength", 10), 0, 100);
      rule.Ext.MaxLength = std::clamp(Int(r, u"maxLength", 90), 0, 100);
      rule.Ext.ShowValue = Flag(r, u"showValue", true);
    } else if (depth == 1 && name == u"iconSet") {
      rule.Ext.IconSet = IndexOf(N::IconSets, r.GetAttribute(u"iconSet"));
      if (r.GetAttribute(u"iconSet").empty()) rule.Ext.IconSet = 3;  // three traffic lights
      if (rule.Ext.IconSet < 0 || Flag(r, u"custom", false)) held = false;
      rule.Ext.ShowValue = Flag(r, u"showValue", true);
      rule.Ext.Reverse = Flag(r, u"reverse", false);
    } else if (depth == 2 && name == u"cfvo") {
      TCondFormatValue value;
      if (!ValueTypeOf(r, value)) held = false;
      const UString val = r.GetAttribute(u"val");
      if (TakesValue(value) && val.empty() && !r.IsEmptyElement())
        ++missingValues;
      else if (!ValueOf(val, c, value))
        held = false;
      rule.Ext.Values.push_back(std::move(value));
    } else if (depth == 2 && (name == u"color" || name == u"fillColor")) {
      rule.Ext.Colors.push_back(ColorOf(r));
    } else if (depth == 1 && name != u"colorScale") {
      r.Skip();  // extensions of the rule
      read = false;
      continue;
    }
    if (!r.IsEmptyElement()) ++depth;
  }
  if (missingValues > 0) held = false;
  const size_t values = rule.Ext.Values.size();
  if (rule.Kind == 3) held = held && values >= 2 && values <= 3 && rule.Ext.Colors.size() == values;
  if (rule.Kind == 4) held = held && values == 2 && rule.Ext.Colors.size() == 1;
  if (rule.Kind == 6) held = held && values >= 3 && values <= 5;
  if (rule.Kind == 1) held = held && formulas >= (rule.Operator <= 2 ? 2 : 1);
  if (rule.Kind == 2 && rule.Ext.Template == 1) held = held && formulas >= 1;
  return held;
}

/// A `conditionalFormatting` element's own XML over a reader of its own.
struct TElementReader {
  explicit TElementReader(UStringView xml)
      : Bytes(rtl::ToUtf8(xml)),
        In(std::vector<uint8_t>(Bytes.begin(), Bytes.end())),
        R(In, u"conditionalFormatting") {}
  std::string Bytes;
  rtl::TMemoryStream In;
  TXmlReader R;
};

/// The format of one `conditionalFormatting` element (`xml`) over `ranges`: its rules the
/// records can hold, but those whose ids `skipped` holds. Nothing without ranges or rules, or
/// for an element that is not well-formed.
std::vector<TCondFormatInfo> ReadFormat(UStringView xml, std::vector<TXlsCellRange> ranges,
                                        TReadContext c, const std::set<UString>* skipped) {
  if (ranges.empty()) return {};
  TCondFormatInfo info;
  info.Ranges = std::move(ranges);
  std::tie(c.Row, c.Col) = FirstCell(info.Ranges);
  try {
    TElementReader element(xml);
    TXmlReader& r = element.R;
    if (!r.Read() || r.LocalName() != u"conditionalFormatting" || r.IsEmptyElement()) return {};
    bool read = true;  // false when skipping an element has already read the next tag
    while (!read || r.Read()) {
      read = true;
      if (r.IsEndElement()) break;  // the end of the element: its children end themselves
      if (r.LocalName() != u"cfRule" || (skipped && skipped->count(r.GetAttribute(u"id")))) {
        r.Skip();
        read = false;
        continue;
      }
      TCondFormatRule rule;
      if (ReadRule(r, c, rule)) info.Rules.push_back(std::move(rule));
    }
  } catch (const std::exception&) {
    return {};
  }
  if (info.Rules.empty()) return {};
  return {std::move(info)};
}

/// The cells of a newer `conditionalFormatting` element: the text of its `sqref` child.
std::optional<std::vector<TXlsCellRange>> ExtensionRanges(UStringView xml) {
  try {
    TElementReader element(xml);
    TXmlReader& r = element.R;
    while (r.Read())
      if (!r.IsEndElement() && r.LocalName() == u"sqref" && !r.IsEmptyElement())
        return TXlsxSheetPrintReader::SqrefRanges(r.ReadElementContentAsString());
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::vector<TCondFormatInfo> TXlsxCondFormatReader::Read(UStringView xml, int32_t sheetIndex,
                                                         const TFormulaContext& context,
                                                         const TWorkbookFormats& formats,
                                                         const TExcelFile* file) {
  std::optional<std::vector<TXlsCellRange>> ranges;
  try {
    TElementReader element(xml);
    if (element.R.Read() && element.R.LocalName() == u"conditionalFormatting")
      ranges = TXlsxSheetPrintReader::SqrefRanges(element.R.GetAttribute(u"sqref"));
  } catch (const std::exception&) {
    return {};
  }
  if (!ranges) return {};
  return ReadFormat(xml, std::move(*ranges), TReadContext{sheetIndex, context, formats, file},
                    nullptr);
}

std::vector<TCondFormatInfo> TXlsxCondFormatReader::ReadExtension(
    UStringView xml, const std::set<UString>& extendedIds, int32_t sheetIndex,
    const TFormulaContext& context, const TWorkbookFormats& formats, const TExcelFile* file) {
  std::vector<UString> elements;
  try {
    TElementReader list(xml);
    TXmlReader& r = list.R;
    bool read = true;
    while (!read || r.Read()) {
      read = true;
      if (!r.IsEndElement() && r.LocalName() == u"conditionalFormatting") {
        elements.push_back(r.ReadOuterXml());  // reads on past the element
        read = false;
        if (r.Eof()) break;  // nothing but the list's end tags can follow
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  std::vector<TCondFormatInfo> found;
  for (const UString& element : elements) {
    std::optional<std::vector<TXlsCellRange>> ranges = ExtensionRanges(element);
    if (!ranges) continue;
    for (TCondFormatInfo& format :
         ReadFormat(element, std::move(*ranges), TReadContext{sheetIndex, context, formats, file},
                    &extendedIds))
      found.push_back(std::move(format));
  }
  return found;
}

namespace {

/// The token bytes of a list given in the rule itself (`text`: one quoted text, items separated
/// by commas) as the record holds it: one text constant whose items are separated by null
/// characters. False when `text` is not one quoted text or is too long for a constant.
bool ExplicitListTokens(const UString& text, TBytes& out) {
  if (text.size() < 2 || text.front() != u'"' || text.back() != u'"') return false;
  UString items;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == u'"') {
      if (i + 2 >= text.size() || text[i + 1] != u'"') return false;  // a second text
      ++i;
    }
    items += text[i] == u',' ? u'\0' : text[i];
  }
  if (items.size() > static_cast<size_t>(TVzConsts::Get_Max_FormulaStringConstant())) return false;
  const bool wide = std::any_of(items.begin(), items.end(), [](char16_t c) { return c > 0xFF; });
  out = {0x17, static_cast<uint8_t>(items.size()), static_cast<uint8_t>(wide ? 1 : 0)};
  for (char16_t c : items) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    if (wide) out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return true;
}

/// One `dataValidation` being read: its attributes' values, its formulas' text and its cells.
struct TValidationText {
  TDataValidationInfo Info;
  bool Known = true;  // its type, operator and error style are ones the record holds
  UString Formula[2];
  bool HasFormula[2] = {false, false};
  UString Sqref;
};

void ReadValidationAttributes(TXmlReader& r, TValidationText& v) {
  TDataValidationInfo& info = v.Info;
  const UString type = r.GetAttribute(u"type");
  info.Type = type.empty() ? 0 : IndexOf(N::DvTypes, type);
  const UString style = r.GetAttribute(u"errorStyle");
  info.ErrorStyle = style.empty() ? 0 : IndexOf(N::DvErrorStyles, style);
  const UString op = r.GetAttribute(u"operator");
  info.Operator = op.empty() ? 0 : IndexOf(N::Operators, op) - 1;
  const UString ime = r.GetAttribute(u"imeMode");
  info.ImeMode = std::max(ime.empty() ? 0 : IndexOf(N::DvImeModes, ime), 0);
  v.Known = info.Type >= 0 && info.ErrorStyle >= 0 && info.Operator >= 0;
  info.AllowBlank = Flag(r, u"allowBlank", false);
  info.SuppressDropDown = Flag(r, u"showDropDown", false);
  info.ShowInputMessage = Flag(r, u"showInputMessage", false);
  info.ShowErrorMessage = Flag(r, u"showErrorMessage", false);
  info.PromptTitle = r.GetAttribute(u"promptTitle");
  info.ErrorTitle = r.GetAttribute(u"errorTitle");
  info.Prompt = r.GetAttribute(u"prompt");
  info.Error = r.GetAttribute(u"error");
  v.Sqref = r.GetAttribute(u"sqref");
}

/// The record form of a read validation; false when the records cannot hold it.
bool ValidationRule(TValidationText& v, int32_t sheetIndex, const TFormulaContext& context,
                    TDataValidationInfo& out) {
  if (!v.Known) return false;
  TDataValidationInfo& info = v.Info;
  const std::optional<std::vector<TXlsCellRange>> ranges =
      TXlsxSheetPrintReader::SqrefRanges(v.Sqref);
  if (!ranges || ranges->empty()) return false;
  std::optional<std::vector<TXlsCellRange>> cut = CutToXlsGrid(*ranges);
  if (!cut) return false;
  info.Ranges = std::move(*cut);
  const auto [row, col] = FirstCell(info.Ranges);
  const bool needsFirst = info.Type != 0;
  const bool needsSecond =
      needsFirst && info.Type != 3 && info.Type != 7 && (info.Operator == 0 || info.Operator == 1);
  if (needsFirst) {
    if (!v.HasFormula[0]) return false;
    if (info.Type == 3 && ExplicitListTokens(v.Formula[0], info.Formula1))
      info.ExplicitList = true;
    else if (!Tokens(v.Formula[0], context, sheetIndex, row, col, info.Formula1))
      return false;
  }
  if (needsSecond &&
      (!v.HasFormula[1] || !Tokens(v.Formula[1], context, sheetIndex, row, col, info.Formula2)))
    return false;
  out = std::move(info);
  return true;
}

/// The validations of one kept fragment: a `dataValidations` element, or an `extLst` whose
/// validations extension holds the newer form.
void ReadValidationFragment(UStringView xml, int32_t sheetIndex, const TFormulaContext& context,
                            TXlsxValidations& found) {
  std::vector<TDataValidationInfo> rules;
  bool promptsDisabled = false;
  int32_t left = 0, top = 0;
  try {
    TElementReader element(xml);
    TXmlReader& r = element.R;
    bool inExtension = false;    // inside the validations' `ext` of an extension list
    bool extensionList = false;  // the fragment is an `extLst`
    std::optional<TValidationText> open;
    int32_t formula = -1;  // the formula (0, 1) whose `xm:f` the newer form holds next
    bool first = true;
    while (r.Read()) {
      const UString& name = r.LocalName();
      if (first) {
        extensionList = name == u"extLst";
        first = false;
      }
      if (r.IsEndElement()) {
        if (name == u"ext") inExtension = false;
        if (name == u"dataValidation" && open) {
          if (TDataValidationInfo rule; ValidationRule(*open, sheetIndex, context, rule))
            rules.push_back(std::move(rule));
          open.reset();
        }
        if (name == u"formula1" || name == u"formula2") formula = -1;
        continue;
      }
      if (extensionList && name == u"ext") {
        inExtension = xlsx_extension_uris::IsExtension(r.GetAttribute(u"uri"),
                                                       xlsx_extension_uris::kValidations);
        if (r.IsEmptyElement()) inExtension = false;
        continue;
      }
      if (extensionList && !inExtension) continue;
      if (name == u"dataValidations") {
        promptsDisabled = promptsDisabled || Flag(r, u"disablePrompts", false);
        left = std::max(left, Int(r, u"xWindow", 0));
        top = std::max(top, Int(r, u"yWindow", 0));
      } else if (name == u"dataValidation") {
        open.emplace();
        ReadValidationAttributes(r, *open);
        if (r.IsEmptyElement()) {
          if (TDataValidationInfo rule; ValidationRule(*open, sheetIndex, context, rule))
            rules.push_back(std::move(rule));
          open.reset();
        }
      } else if (open && (name == u"formula1" || name == u"formula2")) {
        const int32_t index = name == u"formula1" ? 0 : 1;
        if (r.IsEmptyElement()) continue;
        if (inExtension) {
          formula = index;  // the text stands in its `xm:f` child
        } else {
          open->Formula[index] = r.ReadElementContentAsString();
          open->HasFormula[index] = true;
        }
      } else if (open && inExtension && name == u"f" && formula >= 0 && !r.IsEmptyElement()) {
        open->Formula[formula] = r.ReadElementContentAsString();
        open->HasFormula[formula] = true;
      } else if (open && inExtension && name == u"sqref" && !r.IsEmptyElement()) {
        open->Sqref = r.ReadElementContentAsString();
      }
    }
  } catch (const std::exception&) {
    return;  // a fragment that does not read gives none of its rules
  }
  for (TDataValidationInfo& rule : rules) found.Rules.push_back(std::move(rule));
  found.PromptsDisabled = found.PromptsDisabled || promptsDisabled;
  found.Left = std::max(found.Left, left);
  found.Top = std::max(found.Top, top);
}

}  // namespace

TXlsxValidations TXlsxCondFormatReader::ReadValidations(const TSheet& sheet, int32_t sheetIndex,
                                                        const TFormulaContext& context) {
  TXlsxValidations found;
  const TFutureStorage* kept = sheet.Get_FutureStorage();
  if (!kept) return found;
  for (int32_t i = 0; i < kept->Get_Count(); ++i) {
    const UString& xml = kept->Get_Item(i).Xml();
    UString root;
    bool namesRelationship = false;
    if (!TXlsxKeptElements::Inspect(xml, root, namesRelationship)) continue;
    if (root == u"dataValidations" || root == u"extLst")
      ReadValidationFragment(xml, sheetIndex, context, found);
  }
  return found;
}

std::vector<std::unique_ptr<TxBaseRecord>> TXlsxCondFormatReader::XlsRecords(
    const TSheet& sheet, int32_t sheetIndex, const TFormulaContext& context,
    const TWorkbookFormats& formats, const TExcelFile* file) {
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  const TFutureStorage* kept = sheet.Get_FutureStorage();
  if (!kept) return records;
  int32_t id = 0;
  for (int32_t i = 0; i < sheet.CondFormats.Get_Count(); ++i) {
    const TxBaseRecord* r = sheet.CondFormats.Get_Item(i);
    if (r && (r->Id == BiffId::kCondFmt || r->Id == BiffId::kCondFmt12)) ++id;
  }
  // Rules of the extension list that only add to the sheet's own rules go with those.
  const std::set<UString> extendedIds = TXlsxKeptElements::ExtendedRuleIds(kept);
  for (int32_t i = 0; i < kept->Get_Count(); ++i) {
    const UString& xml = kept->Get_Item(i).Xml();
    UString root;
    bool namesRelationship = false;
    if (!TXlsxKeptElements::Inspect(xml, root, namesRelationship)) continue;
    std::vector<TCondFormatInfo> found;
    if (root == u"conditionalFormatting")
      found = Read(xml, sheetIndex, context, formats, file);
    else if (root == u"extLst")
      found = ReadExtension(xml, extendedIds, sheetIndex, context, formats, file);
    for (TCondFormatInfo& format : found) {
      std::optional<std::vector<TXlsCellRange>> cut = CutToXlsGrid(format.Ranges);
      if (!cut) continue;
      format.Ranges = std::move(*cut);
      for (auto& record : TCondFormatRecordWriter::Records(format, ++id))
        records.push_back(std::move(record));
    }
  }
  return records;
}
