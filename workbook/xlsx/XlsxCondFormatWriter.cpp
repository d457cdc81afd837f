/*
 * Writes a sheet's BIFF8 conditional formats and data validations as package XML, with the
 * differential formats the conditional rules point to. WriteDxfs gives one `dxf` to each rule, and
 * WriteConditionalFormatting counts the same rules in the same order from `firstDxf`, so both must
 * walk the sheet alike for the numbers to match. A format block is cut into its parts by its flag
 * word, and each part is then decoded and written on its own. Formulas go from token bytes to text
 * relative to the top-left cell of the rule's ranges, and a rule whose needed formula gives no
 * text is left out. One TDxfNumberFormats hands out the ids of number formats that the blocks
 * spell out as text.
 */
#include "workbook/xlsx/XlsxCondFormatWriter.h"

#include <algorithm>
#include <array>
#include <exception>

#include "workbook/core/VzBytes.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/xlsx/XlsxStyleCodecs.h"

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
// The blocks these bits announce follow one another in the order of the bits: number format, font,
// alignment, border, pattern.
constexpr uint32_t kHasNumberFormat = 1u << 25;
constexpr uint32_t kHasFont = 1u << 26;
constexpr uint32_t kHasAlignment = 1u << 27;
constexpr uint32_t kHasBorder = 1u << 28;
constexpr uint32_t kHasPattern = 1u << 29;
constexpr uint16_t kUserNumberFormat = 0x0001;  // in the word after the flags

// The blocks carry no length of their own, so these sizes alone decide where the next one starts;
// a wrong size would misplace every block after it.
constexpr size_t kFontBlockSize = 118;
constexpr size_t kAlignmentBlockSize = 8;
constexpr size_t kBorderBlockSize = 8;
constexpr size_t kPatternBlockSize = 4;
// The colour value of a font block that sets no colour.
constexpr uint32_t kNoColor = 0xFFFFFFFFu;

/// A number format of a format block: its id and text (empty when the workbook has none).
struct TDxfNumberFormat {
  // Stays -1 when the block has no number format, and then no `numFmt` is written.
  int32_t Id = -1;
  UString Text;
};

/// A number format written in the block itself: a byte count, then a BIFF8 text.
UString ReadUserNumberFormat(TVzByteReader& reader) {
  // The byte count is passed over; the character count and the width bit after it settle how much
  // to read.
  reader.Skip(2);
  const size_t count = reader.ReadU16();
  const bool wide = (reader.ReadU8() & 1) != 0;
  const TByteSpan chars = reader.ReadBytes(count * (wide ? 2 : 1));
  UString text;
  // Wide characters come low byte first, so the bytes 41 04 give U+0441; a narrow byte becomes the
  // character of the same value.
  for (size_t i = 0; i < count; ++i)
    text += wide ? static_cast<char16_t>(chars[2 * i] | (chars[2 * i + 1] << 8))
                 : static_cast<char16_t>(chars[i]);
  return text;
}

// Decodes the first 104 bytes of the 118-byte font block by position; the rest is not used. `font`
// collects the values and `apply` tells which of them the format really sets, so that parts it
// leaves alone stay out of the XML.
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
    // The first of the 63 name bytes holds the width bit, leaving room for 62 narrow or 31 wide
    // characters. A longer stored length is cut to that: 40 wide characters become 31.
    const size_t count = std::min(nameLength, (nameBytes.size() - 1) / (wide ? 2 : 1));
    for (size_t i = 0; i < count; ++i)
      font.Name += wide ? static_cast<char16_t>(nameBytes[1 + 2 * i] | (nameBytes[2 + 2 * i] << 8))
                        : static_cast<char16_t>(nameBytes[1 + i]);
    apply.Name = !font.Name.empty();
  }
  // A height of zero or below, such as -1, means that the format leaves the size alone.
  if (height > 0) {
    font.Size20 = height;
    apply.Size = true;
  }
  constexpr uint32_t kItalic = 0x02;
  constexpr uint32_t kStrikeOut = 0x80;
  // A clear bit in `styleNinch` means the format decides about italics. `apply` is then set even
  // if the style bit is off, since a format may also turn italics off; strike-out, weight, script
  // and underline follow the same pattern.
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
    // Weights are on the scale where 400 is normal and 700 is bold; 400 here gives an explicit
    // "not bold".
    if (weight >= 600) font.Style = font.Style.With(TVzFontStyle::Bold);
  }
  if (!scriptNinch) {
    // One field stands for both positions, so both are marked as set; a script of 0 thus clears
    // superscript and subscript alike.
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

// Unpacks the two border words. The first holds four style nibbles (left, right, top, bottom), the
// left and right colours of seven bits each and the two diagonal direction bits; the second holds
// the top, bottom and diagonal colours and then the diagonal style.
void WriteDxfBorder(TOpenXmlWriter& w, TByteSpan block, uint32_t flags) {
  TVzByteReader reader(block);
  const uint32_t first = reader.ReadU32();
  const uint32_t second = reader.ReadU32();
  // Masks after the caller's shift, so callers need not clear the higher bits. With `first`
  // 0x00400001 the left line gets style 1 and colour index 64, and the right line style 0.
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
  // Both diagonals share one line, so it counts as set as soon as the format decides about either
  // direction.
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
  // The pattern number sits in the top six bits, and the enumeration counts one higher: the word
  // 0x0400 holds pattern 1 and gives the value 2.
  fill.Pattern = static_cast<TVzPatternStyle>(((pattern >> 10) & 0x3F) + 1);
  // Two seven-bit colour indexes share the word, foreground lowest: 0x2041 gives foreground 65 and
  // background 64.
  fill.FgColor = TExcelColor::FromBiff8ColorIndex(colors & 0x7F);
  fill.BgColor = TExcelColor::FromBiff8ColorIndex((colors >> 7) & 0x7F);
  TCondFmtApplyFill apply;
  apply.Pattern = !(flags & kPatternNinch);
  apply.FgColor = !(flags & kForeNinch);
  apply.BgColor = !(flags & kBackNinch);
  // Leaves before the element is opened, so a fill that sets nothing gives no empty `fill`.
  if (!apply.Pattern && !apply.FgColor && !apply.BgColor) return;
  w.WriteStartElement(u"fill", false);
  TXlsxFillReaderWriter::SaveToXml(w, fill, true, apply);
  w.WriteEndElement();
}

/// The parts of a format block, each written when the block announces it and it can be read.
void WriteDxfParts(TOpenXmlWriter& w, TByteSpan format, TDxfNumberFormats& formats) {
  // Reading comes first and writing after it, because the blocks are stored in another order than
  // the XML needs: border stands before pattern here, but `fill` goes before `border`. If a read
  // raises, nothing has been written yet and the `dxf` stays empty.
  TVzByteReader reader(format);
  const uint32_t flags = reader.ReadU32();
  const uint16_t more = reader.ReadU16();
  TDxfNumberFormat number;
  if (flags & kHasNumberFormat) {
    if (more & kUserNumberFormat) {
      number.Text = ReadUserNumberFormat(reader);
      // The block has only the text, so the id is looked up or made; the other branch has only the
      // id and looks up the text.
      number.Id = formats.IdOf(number.Text);
    } else {
      reader.Skip(1);
      number.Id = reader.ReadU8();
      number.Text = formats.Formats().Format(number.Id);
    }
  }
  TByteSpan font, border, pattern;
  if (flags & kHasFont) font = reader.ReadBytes(kFontBlockSize);
  // Alignment is not written, but its bytes must be passed over for the border to be read from the
  // right place.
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
  // Token bytes that cannot be parsed or turned into text cost only their own rule: the exception
  // ends here and the caller skips the rule. An empty text counts as a failure too.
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
  // Needs at least one range. Row and column are minimised separately, so the result may lie in
  // none of the ranges: B5:C9 and D2:D3 give B2.
  row = ranges.front().Top;
  col = ranges.front().Left;
  for (const TXlsCellRange& r : ranges) {
    row = std::min(row, r.Top);
    col = std::min(col, r.Left);
  }
}

// Indexed by a conditional rule's operator, which runs from 1 to 8; the empty first entry only
// fills place 0. Data validations number the same operators from 0 and add one.
constexpr std::array<UStringView, 9> kCfOperators = {u"",
                                                     u"between",
                                                     u"notBetween",
                                                     u"equal",
                                                     u"notEqual",
                                                     u"greaterThan",
                                                     u"lessThan",
                                                     u"greaterThanOrEqual",
                                                     u"lessThanOrEqual"};
constexpr std::array<UStringView, 8> kDvTypes = {u"none", u"whole", u"decimal",    u"list",
                                                 u"date", u"time",  u"textLength", u"custom"};
constexpr std::array<UStringView, 3> kDvErrorStyles = {u"stop", u"warning", u"information"};

}  // namespace

// Gives equal texts equal ids: texts added earlier are tried first, then the workbook's own
// formats, and only then is a new id made and remembered.
int32_t TDxfNumberFormats::IdOf(const UString& text) {
  if (const auto it = added_.find(text); it != added_.end()) return it->second;
  for (int32_t id = 0; id < formats_.Get_Count(); ++id)
    if (formats_.Get_Item(id) && formats_.Format(id) == text) return id;
  // New ids start past both the custom-id floor and the workbook's list, then go up by one per
  // added text: with 170 formats, a floor no higher than that and two texts added, the next is
  // 172. The workbook's list must not grow meanwhile, or its new formats could take ids already
  // given out.
  const int32_t id = std::max(TFormatRecordList::kFirstCustomId, formats_.Get_Count()) +
                     static_cast<int32_t>(added_.size());
  added_.emplace(text, id);
  return id;
}

// The numbering across sheets holds only while this count equals the number of rules that ReadAll
// gives for the sheet.
int32_t TXlsxCondFormatWriter::DxfCount(const TSheet& sheet) {
  return TCondFormatReader::RuleCount(sheet.CondFormats);
}

void TXlsxCondFormatWriter::WriteDxfs(TOpenXmlWriter& w, const TSheet& sheet,
                                      TDxfNumberFormats& formats) {
  // Rules that WriteConditionalFormatting will leave out get their `dxf` too; skipping one here
  // would shift the number of each rule after it.
  for (const TCondFormatInfo& format : TCondFormatReader::ReadAll(sheet.CondFormats))
    for (const TCondFormatRule& rule : format.Rules) WriteDxf(w, rule.Format, formats);
}

void TXlsxCondFormatWriter::WriteDxf(TOpenXmlWriter& w, TByteSpan format,
                                     TDxfNumberFormats& formats) {
  // Opened outside the try and closed after it, so a block that cannot be read still takes up its
  // place in the numbering.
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
                                                       const TFormulaContext& context) {
  int32_t index = 0;
  bool any = false;
  for (const TCondFormatInfo& format : TCondFormatReader::ReadAll(sheet.CondFormats)) {
    int32_t row = 0, col = 0;
    FirstCell(format.Ranges, row, col);
    bool open = false;
    for (const TCondFormatRule& rule : format.Rules) {
      // Taken before the checks below, so a rule left out still uses up its number. With
      // `firstDxf` 5 and the second of three rules dropped, the other two get dxfId 5 and 7 and
      // priorities 1 and 3.
      const int32_t number = index++;
      UString formula1, formula2;
      const bool isValue = rule.Kind == 1;
      if (!FormulaText(rule.Formula1, context, row, col, formula1)) continue;
      // Only "between" and "notBetween" compare against two values; for other rules a second
      // formula is not even parsed.
      const bool two = isValue && (rule.Operator == 1 || rule.Operator == 2);
      if (two && !FormulaText(rule.Formula2, context, row, col, formula2)) continue;
      // Keeps the operator within kCfOperators, which is indexed with it further down.
      if (isValue && (rule.Operator < 1 || rule.Operator > 8)) continue;
      if (!isValue && rule.Kind != 2) continue;
      // Opened at the first rule that passes the checks, so a format whose rules are all left out
      // writes no empty element.
      if (!open) {
        w.WriteStartElement(u"conditionalFormatting", false);
        w.WriteAttAsSeriesOfRanges(u"sqref", &format.Ranges, false);
        open = true;
      }
      w.WriteStartElement(u"cfRule", false);
      w.WriteAtt(u"type", isValue ? u"cellIs" : u"expression");
      w.WriteAtt(u"dxfId", firstDxf + number);
      // Lower numbers win in a package, so the rules keep the precedence of their order in the
      // sheet.
      w.WriteAtt(u"priority", number + 1);
      w.WriteAtt(u"stopIfTrue", rule.StopIfTrue, false);
      if (isValue) w.WriteAtt(u"operator", kCfOperators[static_cast<size_t>(rule.Operator)]);
      w.WriteElement(u"formula", formula1);
      if (two) w.WriteElement(u"formula", formula2);
      w.WriteEndElement();
    }
    if (open) w.WriteEndElement();
    any = any || open;
  }
  return any;
}

bool TXlsxCondFormatWriter::WriteDataValidations(TOpenXmlWriter& w, const TSheet& sheet,
                                                 const TFormulaContext& context) {
  const std::vector<TDataValidationInfo> rules =
      TDataValidationReader::ReadAll(sheet.DataValidations);
  bool open = false;
  for (const TDataValidationInfo& dv : rules) {
    int32_t row = 0, col = 0;
    FirstCell(dv.Ranges, row, col);
    UString formula1, formula2;
    const bool hasFirst = dv.Type != 0 && !dv.Formula1.empty();
    // Lists (3) and custom formulas (7) take one formula whatever their operator says; other types
    // need a second only for operators 0 and 1, "between" and "notBetween".
    const bool hasSecond =
        hasFirst && dv.Type != 3 && dv.Type != 7 && (dv.Operator == 0 || dv.Operator == 1);
    // A rule without a first formula passes and is written without formulas; one whose formula
    // exists but gives no text is dropped.
    if (hasFirst && !FormulaText(dv.Formula1, context, row, col, formula1)) continue;
    if (hasSecond && !FormulaText(dv.Formula2, context, row, col, formula2)) continue;
    // A list given in the rule itself is one text whose items are separated by null characters;
    // a package separates them by commas.
    if (dv.Type == 3 && dv.ExplicitList)
      std::replace(formula1.begin(), formula1.end(), u'\0', u',');
    if (!open) {
      w.WriteStartElement(u"dataValidations", false);
      w.WriteAtt(u"disablePrompts", TDataValidationReader::PromptsDisabled(sheet.DataValidations),
                 false);
      w.WriteAtt(u"count", static_cast<int32_t>(rules.size()));
      open = true;
    }
    w.WriteStartElement(u"dataValidation", false);
    // Type 0 and numbers outside the table write no attribute, which a package reads as "none";
    // error style 0 is likewise left to its default, "stop".
    if (dv.Type > 0 && dv.Type < static_cast<int32_t>(kDvTypes.size()))
      w.WriteAtt(u"type", kDvTypes[static_cast<size_t>(dv.Type)]);
    if (dv.ErrorStyle > 0 && dv.ErrorStyle < static_cast<int32_t>(kDvErrorStyles.size()))
      w.WriteAtt(u"errorStyle", kDvErrorStyles[static_cast<size_t>(dv.ErrorStyle)]);
    // Operator 0 is the default "between" and is not written. The added one steps over the table's
    // empty entry: operator 2 takes entry 3, "equal".
    if (dv.Operator > 0 && dv.Operator < 8 && dv.Type != 3 && dv.Type != 7)
      w.WriteAtt(u"operator", kCfOperators[static_cast<size_t>(dv.Operator) + 1]);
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
    // The formulas are child elements, so they must come after the last attribute.
    if (hasFirst) w.WriteElement(u"formula1", formula1);
    if (hasSecond) w.WriteElement(u"formula2", formula2);
    w.WriteEndElement();
  }
  if (open) w.WriteEndElement();
  return open;
}
