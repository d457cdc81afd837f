#include "workbook/xlsx/sheets/XlsxCondFormatWriter.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "rtl/Streams.h"
#include "workbook/core/VzBytes.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsTableFeatures.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/sheets/XlsxCondFormatReader.h"
#include "workbook/xlsx/sheets/XlsxFilterColumns.h"
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

namespace {

// The flag word of a CF record's format block: bits set for parts the format leaves alone
// ("not in charge"), and bits announcing which blocks follow the flags.
constexpr uint32_t kLeftNinch = 1u << 10;
constexpr uint32_t kRightNinch = 1u << 11;
constexpr uint32_t kTopNinch = 1u << 12;
constexpr uint32_t kBottomNinch = 1u << 13;
constexpr uint32_t kDiagDownNinch = 1u << 14;
constexpr uint32_t kDiagUpNinch = 1u << 15;
constexpr uint32_t kPatternNinch = 1u << 16;
constexpr uint32_t kForeNinch = 1u << 17;
constexpr uint32_t kBackNinch = 1u << 18;
constexpr uint32_t kNumberFormatNinch = 1u << 19;
constexpr uint32_t kHasNumberFormat = 1u << 25;
constexpr uint32_t kHasFont = 1u << 26;
constexpr uint32_t kHasAlignment = 1u << 27;
constexpr uint32_t kHasBorder = 1u << 28;
constexpr uint32_t kHasPattern = 1u << 29;
constexpr uint16_t kUserNumberFormat = 0x0001;  // in the word after the flags

constexpr size_t kFontBlockSize = 118;
constexpr size_t kAlignmentBlockSize = 8;
constexpr size_t kBorderBlockSize = 8;
constexpr size_t kPatternBlockSize = 4;
constexpr uint32_t kNoColor = 0xFFFFFFFFu;

/// A number format of a format block: its id and text (empty when the workbook has none).
struct TDxfNumberFormat {
  int32_t Id = -1;
  UString Text;
};

/// A number format written in the block itself: a byte count, then its text.
UString ReadUserNumberFormat(TVzByteReader& reader) {
  reader.Skip(2);
  return TDxfBiff::ReadText(reader);
}

void WriteDxfFont(TOpenXmlWriter& w, TByteSpan block) {
  TVzByteReader reader(block);
  const size_t nameLength = reader.ReadU8();
  const TByteSpan nameBytes = reader.ReadBytes(63);
  const int32_t height = reader.ReadI32();
  const uint32_t style = reader.ReadU32();
  const uint16_t weight = reader.ReadU16();
  const uint16_t script = reader.ReadU16();
  const uint8_t underline = reader.ReadU8();
  reader.Skip(3);  // family, character set, unused
  const uint32_t color = reader.ReadU32();
  reader.Skip(4);
  const uint32_t styleNinch = reader.ReadU32();
  const bool scriptNinch = reader.ReadU32() != 0;
  const bool underlineNinch = reader.ReadU32() != 0;
  const bool weightNinch = reader.ReadU32() != 0;

  TVzFont font = TVzFont::Null();
  TVzApplyFont apply;
  if (nameLength > 0 && !nameBytes.empty()) {
    const bool wide = (nameBytes[0] & 1) != 0;
    const size_t count = std::min(nameLength, (nameBytes.size() - 1) / (wide ? 2 : 1));
    for (size_t i = 0; i < count; ++i)
      font.Name += wide ? static_cast<char16_t>(nameBytes[1 + 2 * i] | (nameBytes[2 + 2 * i] << 8))
                        : static_cast<char16_t>(nameBytes[1 + i]);
    apply.Name = !font.Name.empty();
  }
  if (height > 0) {
    font.Size20 = height;
    apply.Size = true;
  }
  constexpr uint32_t kItalic = 0x02;
  constexpr uint32_t kStrikeOut = 0x80;
  if (!(styleNinch & kItalic)) {
    apply.Italic = true;
    if (style & kItalic) font.Style = font.Style.With(TVzFontStyle::Italic);
  }
  if (!(styleNinch & kStrikeOut)) {
    apply.StrikeOut = true;
    if (style & kStrikeOut) font.Style = font.Style.With(TVzFontStyle::StrikeOut);
  }
  if (!weightNinch) {
    apply.Bold = true;
    if (weight >= 600) font.Style = font.Style.With(TVzFontStyle::Bold);
  }
  if (!scriptNinch) {
    apply.Superscript = apply.Subscript = true;
    if (script == 1) font.Style = font.Style.With(TVzFontStyle::Superscript);
    if (script == 2) font.Style = font.Style.With(TVzFontStyle::Subscript);
  }
  if (!underlineNinch) {
    apply.Underline = true;
    font.Underline = UnderlineFromBiff8(underline);
  }
  if (color != kNoColor) {
    font.Color = TExcelColor::FromBiff8ColorIndex(color);
    apply.Color = true;
  }
  if (apply.IsNull()) return;  // a null apply record would write every part as set
  w.WriteStartElement(u"font", false);
  TXlsxFontReaderWriter::WriteFont(w, font, true, apply);
  w.WriteEndElement();
}

void WriteDxfBorder(TOpenXmlWriter& w, TByteSpan block, uint32_t flags) {
  TVzByteReader reader(block);
  const uint32_t first = reader.ReadU32();
  const uint32_t second = reader.ReadU32();
  auto line = [](uint32_t style, uint32_t color) {
    return TVzOneBorder::Create(static_cast<TVzBorderStyle>(style & 0x0F),
                                TExcelColor::FromBiff8ColorIndex(color & 0x7F));
  };
  TVzBorders borders = TVzBorders::Create();
  borders.Left = line(first, first >> 16);
  borders.Right = line(first >> 4, first >> 23);
  borders.Top = line(first >> 8, second);
  borders.Bottom = line(first >> 12, second >> 7);
  borders.Diagonal = line(second >> 21, second >> 14);
  const bool down = (first & (1u << 30)) != 0, up = (first & (1u << 31)) != 0;
  borders.DiagonalStyle = down && up ? TVzDiagonalBorder::DiagonalBoth
                          : down     ? TVzDiagonalBorder::DiagonalDown
                          : up       ? TVzDiagonalBorder::DiagonalUp
                                     : TVzDiagonalBorder::None;
  TVzApplyBorders apply = TVzApplyBorders::Create();
  apply.Left = !(flags & kLeftNinch);
  apply.Right = !(flags & kRightNinch);
  apply.Top = !(flags & kTopNinch);
  apply.Bottom = !(flags & kBottomNinch);
  apply.Diagonal = !(flags & kDiagDownNinch) || !(flags & kDiagUpNinch);
  w.WriteStartElement(u"border", false);
  TXlsxBorderReaderWriter::SaveToXml(w, borders, apply, true, nullptr);
  w.WriteEndElement();
}

void WriteDxfFill(TOpenXmlWriter& w, TByteSpan block, uint32_t flags) {
  TVzByteReader reader(block);
  const uint16_t pattern = reader.ReadU16();
  const uint16_t colors = reader.ReadU16();
  TVzFillPattern fill = TVzFillPattern::Create();
  fill.Pattern = static_cast<TVzPatternStyle>(((pattern >> 10) & 0x3F) + 1);
  fill.FgColor = TExcelColor::FromBiff8ColorIndex(colors & 0x7F);
  fill.BgColor = TExcelColor::FromBiff8ColorIndex((colors >> 7) & 0x7F);
  TCondFmtApplyFill apply;
  apply.Pattern = !(flags & kPatternNinch);
  apply.FgColor = !(flags & kForeNinch);
  apply.BgColor = !(flags & kBackNinch);
  if (!apply.Pattern && !apply.FgColor && !apply.BgColor) return;
  w.WriteStartElement(u"fill", false);
  TXlsxFillReaderWriter::SaveToXml(w, fill, true, apply);
  w.WriteEndElement();
}

/// The parts of a format block, each written when the block announces it and it can be read.
void WriteDxfParts(TOpenXmlWriter& w, TByteSpan format, TDxfNumberFormats& formats) {
  TVzByteReader reader(format);
  const uint32_t flags = reader.ReadU32();
  const uint16_t more = reader.ReadU16();
  TDxfNumberFormat number;
  if (flags & kHasNumberFormat) {
    if (more & kUserNumberFormat) {
      number.Text = ReadUserNumberFormat(reader);
      number.Id = formats.IdOf(number.Text);
    } else {
      reader.Skip(1);
      number.Id = reader.ReadU8();
      number.Text = formats.Formats().Format(number.Id);
    }
  }
  TByteSpan font, border, pattern;
  if (flags & kHasFont) font = reader.ReadBytes(kFontBlockSize);
  if (flags & kHasAlignment) reader.Skip(kAlignmentBlockSize);
  if (flags & kHasBorder) border = reader.ReadBytes(kBorderBlockSize);
  if (flags & kHasPattern) pattern = reader.ReadBytes(kPatternBlockSize);
  // The children in the order a differential format holds them.
  if (!font.empty()) WriteDxfFont(w, font);
  if (number.Id >= 0 && !(flags & kNumberFormatNinch)) {
    w.WriteStartElement(u"numFmt", false);
    w.WriteAtt(u"numFmtId", number.Id);
    w.WriteAtt(u"formatCode", number.Text.empty() ? UString(u"General") : number.Text);
    w.WriteEndElement();
  }
  if (!pattern.empty()) WriteDxfFill(w, pattern, flags);
  if (!border.empty()) WriteDxfBorder(w, border, flags);
}

/// The text of a formula's token bytes for a rule whose first cell is (row, col); false when the
/// tokens cannot be read as text.
bool FormulaText(const TBytes& bytes, const TFormulaContext& context, int32_t row, int32_t col,
                 UString& text) {
  try {
    const TParsedTokenList tokens = TFormulaConvertBiff8ToInternal::ParseRPN(
        TByteSpan(bytes), 0, static_cast<int32_t>(bytes.size()));
    text = TFormulaConvertInternalToText::AsXlsxString(tokens, context, row, col);
  } catch (const std::exception&) {
    return false;
  }
  return !text.empty();
}

/// The top-left corner of `ranges`, which the rules' relative references count from.
void FirstCell(const std::vector<TXlsCellRange>& ranges, int32_t& row, int32_t& col) {
  row = ranges.front().Top;
  col = ranges.front().Left;
  for (const TXlsCellRange& r : ranges) {
    row = std::min(row, r.Top);
    col = std::min(col, r.Left);
  }
}

using N = TXlsxCondFormatNames;

/// The first text constant of a formula's text (a text rule keeps the text it looks for there).
UString FirstTextConstant(const UString& formula) {
  const size_t open = formula.find(u'"');
  if (open == UString::npos) return {};
  UString text;
  for (size_t i = open + 1; i < formula.size(); ++i) {
    if (formula[i] != u'"') {
      text += formula[i];
    } else if (i + 1 < formula.size() && formula[i + 1] == u'"') {
      text += u'"';
      ++i;
    } else {
      break;
    }
  }
  return text;
}

/// How a rule is stated in a package: its type, and the attributes and children its kind adds.
struct TCfRuleForm {
  UStringView Type;
  /// The rule takes a differential format (colour scales, data bars and icon sets do not).
  bool HasDxf = true;
  /// The value comparison's operator, or a text rule's.
  UStringView Operator;
  /// Formulas the rule carries: 0, 1 or 2.
  int32_t Formulas = 1;
};

/// The package form of `rule`; false when the rule's kind or template has none.
bool RuleForm(const TCondFormatRule& rule, TCfRuleForm& form) {
  const TCondFormat2007& ext = rule.Ext;
  switch (rule.Kind) {
    case 1:
      if (rule.Operator < 1 || rule.Operator > 8) return false;
      form = {u"cellIs", true, N::Operators[static_cast<size_t>(rule.Operator)],
              rule.Operator <= 2 ? 2 : 1};
      return true;
    case 3:
      form = {u"colorScale", false, {}, 0};
      return ext.Values.size() >= 2 && ext.Values.size() == ext.Colors.size();
    case 4:
      form = {u"dataBar", false, {}, 0};
      return ext.Values.size() == 2 && ext.Colors.size() == 1;
    case 5:
      form = {u"top10", true, {}, 0};
      return true;
    case 6:
      form = {u"iconSet", false, {}, 0};
      return ext.Values.size() >= 3 && ext.IconSet >= 0 &&
             ext.IconSet < static_cast<int32_t>(N::IconSets.size());
    case 2:
      break;
    default:
      return false;
  }
  const int32_t t = rule.Is2007 ? ext.Template : 1;
  form = {u"expression", true, {}, 1};
  if (t == 7) form.Type = u"uniqueValues", form.Formulas = 0;
  if (t == 27) form.Type = u"duplicateValues", form.Formulas = 0;
  if (t == kCfTemplateText && ext.Param >= 0 && ext.Param < 4)
    form.Type = N::TextRules[static_cast<size_t>(ext.Param)],
    form.Operator = N::TextOperators[static_cast<size_t>(ext.Param)];
  if (t == 9) form.Type = u"containsBlanks";
  if (t == 10) form.Type = u"notContainsBlanks";
  if (t == 11) form.Type = u"containsErrors";
  if (t == 12) form.Type = u"notContainsErrors";
  if (t >= 15 && t <= 24) form.Type = u"timePeriod";
  if (t == kCfTemplateAboveAverage || t == kCfTemplateBelowAverage ||
      t == kCfTemplateAboveOrEqual || t == kCfTemplateBelowOrEqual)
    form.Type = u"aboveAverage", form.Formulas = 0;
  return true;
}

TExcelColor CfColor(const TCondFormatColor& color) { return CondFormatExcelColor(color); }

/// One `cfvo`; false when its formula cannot be read as text.
bool WriteCfValue(TOpenXmlWriter& w, const TCondFormatValue& value, bool iconSet,
                  const TFormulaContext& context, int32_t row, int32_t col) {
  if (value.Type < 1 || value.Type > 6) return false;
  UString formula;
  if (!value.Formula.empty() && !FormulaText(value.Formula, context, row, col, formula))
    return false;
  w.WriteStartElement(u"cfvo", false);
  w.WriteAtt(u"type", N::ValueTypes[static_cast<size_t>(value.Type)]);
  if (!formula.empty()) {
    w.WriteAtt(u"val", formula);
  } else if (value.Type != 2 && value.Type != 3) {
    w.WriteAtt(u"val", value.Value);
  }
  if (iconSet) w.WriteAtt(u"gte", value.Equal, true);
  w.WriteEndElement();
  return true;
}

void WriteCfColor(TOpenXmlWriter& w, const TCondFormatColor& color) {
  w.WriteStartElement(u"color", false);
  TXlsxColorReaderWriter::WriteColor(w, CfColor(color));
  w.WriteEndElement();
}

/// The children of a colour scale, data bar or icon set rule.
void WriteKindSettings(TOpenXmlWriter& w, const TCondFormatRule& rule,
                       const TFormulaContext& context, int32_t row, int32_t col) {
  const TCondFormat2007& ext = rule.Ext;
  if (rule.Kind == 3) {
    w.WriteStartElement(u"colorScale", false);
    for (const TCondFormatValue& v : ext.Values) WriteCfValue(w, v, false, context, row, col);
    for (const TCondFormatColor& c : ext.Colors) WriteCfColor(w, c);
    w.WriteEndElement();
  } else if (rule.Kind == 4) {
    w.WriteStartElement(u"dataBar", false);
    w.WriteAtt(u"minLength", ext.MinLength, 10);
    w.WriteAtt(u"maxLength", ext.MaxLength, 90);
    w.WriteAtt(u"showValue", ext.ShowValue, true);
    for (const TCondFormatValue& v : ext.Values) WriteCfValue(w, v, false, context, row, col);
    WriteCfColor(w, ext.Colors.front());
    w.WriteEndElement();
  } else if (rule.Kind == 6) {
    w.WriteStartElement(u"iconSet", false);
    w.WriteAtt(u"iconSet", N::IconSets[static_cast<size_t>(ext.IconSet)]);
    w.WriteAtt(u"showValue", ext.ShowValue, true);
    w.WriteAtt(u"reverse", ext.Reverse, false);
    for (const TCondFormatValue& v : ext.Values) WriteCfValue(w, v, true, context, row, col);
    w.WriteEndElement();
  }
}

/// The thresholds of `rule` can all be stated (their formulas read as text).
bool ValuesReadable(const TCondFormatRule& rule, const TFormulaContext& context, int32_t row,
                    int32_t col) {
  for (const TCondFormatValue& v : rule.Ext.Values) {
    UString text;
    if (v.Type < 1 || v.Type > 6) return false;
    if (!v.Formula.empty() && !FormulaText(v.Formula, context, row, col, text)) return false;
  }
  return true;
}

/// What a package sheet kept of its `dataValidations` element: the root's attributes but its
/// count (with the namespaces of their prefixes), and each `dataValidation` child as read.
struct TKeptValidations {
  std::vector<TXmlAtt> Attributes;
  std::map<UString, UString> Namespaces;
  std::vector<UString> Children;
};

/// Adds one kept `dataValidations` fragment to `kept`; a fragment that does not read adds
/// nothing, as the sheet writer leaves out any kept fragment it cannot read.
void ReadKeptValidations(const UString& fragment, TKeptValidations& kept) {
  TKeptValidations found;
  try {
    const std::string utf8 = rtl::ToUtf8(fragment);
    rtl::TMemoryStream in(std::vector<uint8_t>(utf8.begin(), utf8.end()));
    TXmlReader r(in, u"dataValidations");
    bool more = r.Read();
    if (!more || r.LocalName() != u"dataValidations") return;
    for (TXmlAtt& a : r.GetAttributes()) {
      if (a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns")) continue;
      if (a.Prefix.empty() && a.LocalName == u"count") continue;
      if (!a.Prefix.empty()) found.Namespaces[a.Prefix] = r.LookupNamespace(a.Prefix);
      found.Attributes.push_back(std::move(a));
    }
    more = !r.IsEmptyElement() && r.Read();
    while (more) {
      if (!r.IsEndElement() && r.LocalName() == u"dataValidation") {
        found.Children.push_back(r.ReadOuterXml());
        more = !r.InputEnded();
      } else {
        more = r.Read();
      }
    }
  } catch (const std::exception&) {
    return;
  }
  // A second element (there should be one) adds its rules; the first one's attributes stand.
  if (kept.Attributes.empty() && kept.Children.empty()) {
    kept.Attributes = std::move(found.Attributes);
    kept.Namespaces = std::move(found.Namespaces);
  }
  for (UString& child : found.Children) kept.Children.push_back(std::move(child));
}

}  // namespace

int32_t TDxfNumberFormats::IdOf(const UString& text) {
  if (const auto it = added_.find(text); it != added_.end()) return it->second;
  for (int32_t id = 0; id < formats_.Get_Count(); ++id)
    if (formats_.Get_Item(id) && formats_.Format(id) == text) return id;
  const int32_t id = std::max(TFormatRecordList::kFirstCustomId, formats_.Get_Count()) +
                     static_cast<int32_t>(added_.size());
  added_.emplace(text, id);
  return id;
}

int32_t TXlsxCondFormatWriter::FirstTableDxf(const TSheet& sheet, int32_t firstDxf) {
  return firstDxf + TCondFormatReader::RuleCount(sheet.CondFormats) +
         static_cast<int32_t>(TXlsxFilterColumns::ColorFormats(sheet.SortAndFilter).size());
}

int32_t TXlsxCondFormatWriter::DxfCount(const TSheet& sheet) {
  int32_t count = FirstTableDxf(sheet, 0);
  for (int32_t i = 0; i < sheet.XlsxTables.Get_Count(); ++i)
    count += static_cast<int32_t>(
        TXlsTableFeatures::UnnamedFormats(sheet.XlsxTables.Get_Item(i)).size());
  return count;
}

void TXlsxCondFormatWriter::WriteDxfs(TOpenXmlWriter& w, const TSheet& sheet,
                                      TDxfNumberFormats& formats) {
  for (const TCondFormatInfo& format : TCondFormatReader::ReadAll(sheet.CondFormats))
    for (const TCondFormatRule& rule : format.Rules) WriteDxf(w, rule.Format, formats);
  for (const TBytes& format : TXlsxFilterColumns::ColorFormats(sheet.SortAndFilter))
    WriteDxf(w, format, formats);
  for (int32_t i = 0; i < sheet.XlsxTables.Get_Count(); ++i)
    for (const auto& format : TXlsTableFeatures::UnnamedFormats(sheet.XlsxTables.Get_Item(i)))
      WriteDxf(w, *format.Block, formats);
}

void TXlsxCondFormatWriter::WriteDxf(TOpenXmlWriter& w, TByteSpan format,
                                     TDxfNumberFormats& formats) {
  w.WriteStartElement(u"dxf", false);
  try {
    WriteDxfParts(w, format, formats);
  } catch (const std::exception&) {
    // A block shorter than its flags announce: what was read is written, the rest left out.
  }
  w.WriteEndElement();
}

bool TXlsxCondFormatWriter::WriteConditionalFormatting(TOpenXmlWriter& w, const TSheet& sheet,
                                                       int32_t firstDxf,
                                                       const TFormulaContext& context,
                                                       int32_t priorityAfter) {
  int32_t index = 0;
  bool any = false;
  for (const TCondFormatInfo& format : TCondFormatReader::ReadAll(sheet.CondFormats)) {
    int32_t row = 0, col = 0;
    FirstCell(format.Ranges, row, col);
    bool open = false;
    for (const TCondFormatRule& rule : format.Rules) {
      const int32_t number = index++;
      TCfRuleForm form;
      if (!RuleForm(rule, form)) continue;
      // A rule whose formulas the form needs cannot be read is left out; one that has formulas
      // it does not need (a text rule made with them, say) keeps the first.
      UString formula1, formula2;
      if (form.Formulas > 0 && !FormulaText(rule.Formula1, context, row, col, formula1)) {
        if (form.Type != u"expression" && form.Type != u"cellIs" && rule.Formula1.empty())
          form.Formulas = 0;
        else
          continue;
      }
      if (form.Formulas > 1 && !FormulaText(rule.Formula2, context, row, col, formula2)) continue;
      if (!ValuesReadable(rule, context, row, col)) continue;
      if (!open) {
        w.WriteStartElement(u"conditionalFormatting", false);
        w.WriteAttAsSeriesOfRanges(u"sqref", &format.Ranges, false);
        open = true;
      }
      const TCondFormat2007& ext = rule.Ext;
      w.WriteStartElement(u"cfRule", false);
      w.WriteAtt(u"type", form.Type);
      if (form.HasDxf) w.WriteAtt(u"dxfId", firstDxf + number);
      // Wide: a kept rule may hold any priority the attribute's type allows.
      w.WriteAtt(u"priority", int64_t{priorityAfter} + number + 1);
      w.WriteAtt(u"stopIfTrue", rule.StopIfTrue, false);
      if (rule.Kind == 5) {
        w.WriteAtt(u"percent", ext.Percent, false);
        w.WriteAtt(u"bottom", !ext.Top, false);
        w.WriteAtt(u"rank", ext.Param);
      }
      if (form.Type == u"aboveAverage") {
        const int32_t t = ext.Template;
        w.WriteAtt(u"aboveAverage", t == kCfTemplateAboveAverage || t == kCfTemplateAboveOrEqual,
                   true);
        w.WriteAtt(u"equalAverage", t == kCfTemplateAboveOrEqual || t == kCfTemplateBelowOrEqual,
                   false);
        w.WriteAtt(u"stdDev", ext.Param, 0);
      }
      if (!form.Operator.empty()) w.WriteAtt(u"operator", form.Operator);
      if (form.Type == u"containsText" || form.Type == u"notContainsText" ||
          form.Type == u"beginsWith" || form.Type == u"endsWith")
        w.WriteAtt(u"text", FirstTextConstant(formula1));
      if (form.Type == u"timePeriod")
        w.WriteAtt(u"timePeriod", N::TimePeriods[static_cast<size_t>(ext.Template - 15)]);
      if (form.Formulas > 0) w.WriteElement(u"formula", formula1);
      if (form.Formulas > 1) w.WriteElement(u"formula", formula2);
      WriteKindSettings(w, rule, context, row, col);
      w.WriteEndElement();
    }
    if (open) w.WriteEndElement();
    any = any || open;
  }
  return any;
}

bool TXlsxCondFormatWriter::WriteDataValidations(TOpenXmlWriter& w, const TSheet& sheet,
                                                 const TFormulaContext& context,
                                                 std::span<const UString> kept) {
  TKeptValidations keptRules;
  for (const UString& fragment : kept) ReadKeptValidations(fragment, keptRules);
  // The rules that can be stated, with their formulas' text: `count` comes before them.
  struct TStated {
    const TDataValidationInfo* Rule;
    bool HasFirst, HasSecond;
    UString Formula1, Formula2;
  };
  const std::vector<TDataValidationInfo> rules =
      TDataValidationReader::ReadAll(sheet.DataValidations);
  std::vector<TStated> stated;
  for (const TDataValidationInfo& dv : rules) {
    int32_t row = 0, col = 0;
    FirstCell(dv.Ranges, row, col);
    TStated s{&dv, dv.Type != 0 && !dv.Formula1.empty(), false, {}, {}};
    s.HasSecond =
        s.HasFirst && dv.Type != 3 && dv.Type != 7 && (dv.Operator == 0 || dv.Operator == 1);
    if (s.HasFirst && !FormulaText(dv.Formula1, context, row, col, s.Formula1)) continue;
    if (s.HasSecond && !FormulaText(dv.Formula2, context, row, col, s.Formula2)) continue;
    // A list given in the rule itself is one text whose items are separated by null characters;
    // a package separates them by commas.
    if (dv.Type == 3 && dv.ExplicitList)
      std::replace(s.Formula1.begin(), s.Formula1.end(), u'\0', u',');
    stated.push_back(std::move(s));
  }
  if (stated.empty() && keptRules.Children.empty()) return false;
  w.WriteStartElement(u"dataValidations", false);
  // The file's own element's settings win over the records' (which hold the model's rules).
  bool keptPrompts = false, keptLeft = false, keptTop = false;
  for (const TXmlAtt& a : keptRules.Attributes) {
    if (a.Prefix.empty()) {
      keptPrompts = keptPrompts || a.LocalName == u"disablePrompts";
      keptLeft = keptLeft || a.LocalName == u"xWindow";
      keptTop = keptTop || a.LocalName == u"yWindow";
      w.WriteAtt(a.LocalName, a.Value);
    } else {
      w.WriteAtt(a.Prefix, a.LocalName, keptRules.Namespaces.at(a.Prefix), a.Value);
    }
  }
  if (!keptPrompts)
    w.WriteAtt(u"disablePrompts", TDataValidationReader::PromptsDisabled(sheet.DataValidations),
               false);
  // The input messages' box where the user left it. The package's attributes are unsigned: a
  // box left of or above the screen stands at its edge.
  const auto [left, top] = TDataValidationReader::MessageBoxPlace(sheet.DataValidations);
  if (!keptLeft && left > 0) w.WriteAtt(u"xWindow", left);
  if (!keptTop && top > 0) w.WriteAtt(u"yWindow", top);
  w.WriteAtt(u"count", static_cast<int32_t>(keptRules.Children.size() + stated.size()));
  for (const UString& xml : keptRules.Children) w.WriteRaw(xml);
  for (const TStated& s : stated) {
    const TDataValidationInfo& dv = *s.Rule;
    w.WriteStartElement(u"dataValidation", false);
    if (dv.Type > 0 && dv.Type < static_cast<int32_t>(N::DvTypes.size()))
      w.WriteAtt(u"type", N::DvTypes[static_cast<size_t>(dv.Type)]);
    if (dv.ErrorStyle > 0 && dv.ErrorStyle < static_cast<int32_t>(N::DvErrorStyles.size()))
      w.WriteAtt(u"errorStyle", N::DvErrorStyles[static_cast<size_t>(dv.ErrorStyle)]);
    if (dv.ImeMode > 0 && dv.ImeMode < static_cast<int32_t>(N::DvImeModes.size()))
      w.WriteAtt(u"imeMode", N::DvImeModes[static_cast<size_t>(dv.ImeMode)]);
    if (dv.Operator > 0 && dv.Operator < 8 && dv.Type != 3 && dv.Type != 7)
      w.WriteAtt(u"operator", N::Operators[static_cast<size_t>(dv.Operator) + 1]);
    w.WriteAtt(u"allowBlank", dv.AllowBlank, false);
    // The attribute's name says the opposite of what it does: set, the drop-down is hidden.
    w.WriteAtt(u"showDropDown", dv.SuppressDropDown, false);
    w.WriteAtt(u"showInputMessage", dv.ShowInputMessage, false);
    w.WriteAtt(u"showErrorMessage", dv.ShowErrorMessage, false);
    w.WriteAtt(u"errorTitle", dv.ErrorTitle, true);
    w.WriteAtt(u"error", dv.Error, true);
    w.WriteAtt(u"promptTitle", dv.PromptTitle, true);
    w.WriteAtt(u"prompt", dv.Prompt, true);
    w.WriteAttAsSeriesOfRanges(u"sqref", &dv.Ranges, false);
    if (s.HasFirst) w.WriteElement(u"formula1", s.Formula1);
    if (s.HasSecond) w.WriteElement(u"formula2", s.Formula2);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  return true;
}
