#include "workbook/model/sheet/XlsCondFormat.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <tuple>

#include "rtl/Encoding.h"
#include "workbook/core/VzByteWriter.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"

namespace {

constexpr size_t kCfHeadSize = 6;  // kind, operator, the two formula lengths

/// A DV text: 16-bit character count, an option byte (bit 0: two bytes a character), the
/// characters. The format stores an empty text as one null character.
UString ReadDvText(TVzByteReader& reader) {
  const size_t count = reader.ReadU16();
  const bool wide = (reader.ReadU8() & 1) != 0;
  const TByteSpan chars = reader.ReadBytes(count * (wide ? 2 : 1));
  UString text;
  if (wide) {
    text = rtl::DecodeText(chars, rtl::TextEncoding::Utf16LE, false);
  } else {
    // One byte a character: the low byte of each UTF-16 unit.
    for (uint8_t c : chars) text += static_cast<char16_t>(c);
  }
  if (text.size() == 1 && text[0] == u'\0') text.clear();
  return text;
}

/// A DV formula: its length word, an unused word, the tokens.
TBytes ReadDvFormula(TVzByteReader& reader) {
  const size_t length = reader.ReadU16();
  reader.Skip(2);
  const TByteSpan tokens = reader.ReadBytes(length);
  return TBytes(tokens.begin(), tokens.end());
}

/// Reads the tokens of a formula of `length` bytes, noting where they lie when asked.
TByteSpan ReadCfFormula(TVzByteReader& reader, size_t length, TCondFormatReader::TPlaces* places) {
  const size_t start = reader.Position();
  const TByteSpan tokens = reader.ReadBytes(length);
  if (places && length > 0) places->emplace_back(start, length);
  return tokens;
}

/// A threshold: its type, a formula with its length before it, and a number unless the type is
/// the lowest or highest value or a formula stands for it.
TCondFormatValue ReadCfValue(TVzByteReader& reader, TCondFormatReader::TPlaces* places) {
  TCondFormatValue value;
  value.Type = reader.ReadU8();
  const TByteSpan formula = ReadCfFormula(reader, reader.ReadU16(), places);
  value.Formula.assign(formula.begin(), formula.end());
  if (formula.empty() && value.Type != 2 && value.Type != 3) value.Value = reader.ReadF64();
  return value;
}

/// A colour: its kind, its value (index or red, green, blue and a spare byte) and a tint.
TCondFormatColor ReadCfColor(TVzByteReader& reader) {
  TCondFormatColor color;
  color.Type = static_cast<int32_t>(reader.ReadU32());
  const TByteSpan value = reader.ReadBytes(4);
  color.Value = color.Type == 2
                    ? (static_cast<uint32_t>(value[0]) << 16) | (value[1] << 8) | value[2]
                    : static_cast<uint32_t>(value[0] | (value[1] << 8) | (value[2] << 16) |
                                            (static_cast<uint32_t>(value[3]) << 24));
  color.Tint = reader.ReadF64();
  return color;
}

/// The settings a colour scale (3), data bar (4), top/bottom filter (5) or icon set (6) adds
/// at the end of its CF12 record.
void ReadKindSettings(TVzByteReader& reader, int32_t kind, TCondFormat2007& ext,
                      TCondFormatReader::TPlaces* places) {
  switch (kind) {
    case 3: {
      reader.Skip(3);
      const size_t points = reader.ReadU8();
      const size_t colors = reader.ReadU8();
      reader.Skip(1);
      for (size_t i = 0; i < points; ++i) {
        ext.Values.push_back(ReadCfValue(reader, places));
        reader.Skip(8);  // the point's place in the span, which the threshold already gives
      }
      for (size_t i = 0; i < colors; ++i) {
        reader.Skip(8);
        ext.Colors.push_back(ReadCfColor(reader));
      }
      break;
    }
    case 4: {
      reader.Skip(3);
      ext.ShowValue = (reader.ReadU8() & 0x02) != 0;
      ext.MinLength = reader.ReadU8();
      ext.MaxLength = reader.ReadU8();
      ext.Colors.push_back(ReadCfColor(reader));
      ext.Values.push_back(ReadCfValue(reader, places));
      ext.Values.push_back(ReadCfValue(reader, places));
      break;
    }
    case 5: {
      reader.Skip(3);
      const uint8_t flags = reader.ReadU8();
      ext.Top = (flags & 0x01) != 0;
      ext.Percent = (flags & 0x02) != 0;
      ext.Param = reader.ReadU16();
      break;
    }
    case 6: {
      reader.Skip(3);
      const size_t states = reader.ReadU8();
      ext.IconSet = reader.ReadU8();
      const uint8_t flags = reader.ReadU8();
      ext.ShowValue = (flags & 0x01) == 0;
      ext.Reverse = (flags & 0x04) != 0;
      for (size_t i = 0; i < states; ++i) {
        TCondFormatValue value = ReadCfValue(reader, places);
        value.Equal = reader.ReadU8() != 0;
        reader.Skip(4);
        ext.Values.push_back(std::move(value));
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

TExcelColor CondFormatExcelColor(const TCondFormatColor& color) {
  switch (color.Type) {
    case 1:
      return TExcelColor::FromBiff8ColorIndex(color.Value);
    case 3:
      return TExcelColor::FromTheme(static_cast<TThemeColor>(std::min<uint32_t>(color.Value, 11)),
                                    color.Tint);
    case 2:
      return TExcelColor::FromArgb(0xFF000000 | static_cast<int64_t>(color.Value), color.Tint);
    default:
      return TExcelColor::Automatic();
  }
}

bool TCondFormatReader::ReadRule(TByteSpan data, TCondFormatRule& rule) {
  if (data.size() < kCfHeadSize) return false;
  const size_t cce1 = static_cast<size_t>(data[2] | (data[3] << 8));
  const size_t cce2 = static_cast<size_t>(data[4] | (data[5] << 8));
  if (cce1 + cce2 > data.size() - kCfHeadSize) return false;
  rule.Kind = data[0];
  rule.Operator = data[1];
  // The two formulas end the record; the format block lies between them and the head.
  const size_t formulas = data.size() - cce1 - cce2;
  rule.Format.assign(data.begin() + kCfHeadSize,
                     data.begin() + static_cast<std::ptrdiff_t>(formulas));
  rule.Formula1.assign(data.begin() + static_cast<std::ptrdiff_t>(formulas),
                       data.begin() + static_cast<std::ptrdiff_t>(formulas + cce1));
  rule.Formula2.assign(data.begin() + static_cast<std::ptrdiff_t>(formulas + cce1), data.end());
  return true;
}

namespace {

/// A CF12 record up to its priority: the future-record head (id, flags, a range), kind,
/// comparison, the two formula lengths, the format with its byte count before it, the formulas,
/// the formula of the active cell with its length, then the stop flag. Raises on short data.
void ReadRule12Head(TVzByteReader& reader, TCondFormatRule& rule,
                    TCondFormatReader::TPlaces* places) {
  constexpr size_t kFutureHead = 12;
  reader.Skip(kFutureHead);
  rule.Kind = reader.ReadU8();
  rule.Operator = reader.ReadU8();
  const size_t cce1 = reader.ReadU16();
  const size_t cce2 = reader.ReadU16();
  const size_t formatSize = reader.ReadU32();
  const TByteSpan format = reader.ReadBytes(formatSize == 0 ? 2 : formatSize);
  if (formatSize > 0) rule.Format.assign(format.begin(), format.end());
  const TByteSpan f1 = ReadCfFormula(reader, cce1, places);
  const TByteSpan f2 = ReadCfFormula(reader, cce2, places);
  rule.Formula1.assign(f1.begin(), f1.end());
  rule.Formula2.assign(f2.begin(), f2.end());
  ReadCfFormula(reader, reader.ReadU16(), places);  // the formula as the active cell reads it
  rule.StopIfTrue = (reader.ReadU8() & 0x02) != 0;
}

/// CFEX: the future-record head, whether it extends a CF12 (32 bits), the format's id; for a
/// CF rule then the rule's place, a comparison byte, the template byte and the priority.
constexpr size_t kCfExIsCf12At = 12;
constexpr size_t kCfExPriorityAt = 22;

/// Where the priority of a CF12 or CFEX record stands in its data; none when the record holds
/// none or is too short for it.
std::optional<size_t> PriorityAt(const TxBaseRecord& record) {
  if (record.Continue) return std::nullopt;  // a continued record is written as read
  const TByteSpan data = record.Data;
  if (record.Id == BiffId::kCfEx) {
    if (data.size() < kCfExPriorityAt + 2) return std::nullopt;
    const bool ofCf12 = (data[kCfExIsCf12At] | data[kCfExIsCf12At + 1] | data[kCfExIsCf12At + 2] |
                         data[kCfExIsCf12At + 3]) != 0;
    if (ofCf12) return std::nullopt;
    return kCfExPriorityAt;
  }
  if (record.Id != BiffId::kCf12) return std::nullopt;
  try {
    TVzByteReader reader(data);
    TCondFormatRule rule;
    ReadRule12Head(reader, rule, nullptr);
    if (reader.Remaining() < 2) return std::nullopt;
    return reader.Position();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

namespace {

/// A rule's data with what its continuations carry: a long rule may run on into them.
TBytes WholeRecordData(const TxBaseRecord& record) {
  TBytes data;
  if (!TContinuedData::Join(record, data)) return record.Data;
  return data;
}

}  // namespace

bool TCondFormatReader::ReadRule12(TByteSpan data, TCondFormatRule& rule) {
  return ReadRule12(data, rule, nullptr);
}

bool TCondFormatReader::FormulaPlaces12(TByteSpan data, TPlaces& places) {
  places.clear();
  TCondFormatRule rule;
  // Kinds past the icon sets hold settings of a layout not read here, which may hold formulas.
  return ReadRule12(data, rule, &places) && rule.Kind >= 1 && rule.Kind <= 6;
}

bool TCondFormatReader::ReadRule12(TByteSpan data, TCondFormatRule& rule, TPlaces* places) {
  try {
    TVzByteReader reader(data);
    ReadRule12Head(reader, rule, places);
    rule.Is2007 = true;
    TCondFormat2007& ext = rule.Ext;
    ext.Priority = reader.ReadU16();
    ext.Template = reader.ReadU16();
    // The template's parameters: 16 bytes after their count, read by template.
    reader.Skip(1);
    const TByteSpan params = reader.ReadBytes(16);
    const int32_t param = params[0] | (params[1] << 8);
    if (ext.Template == kCfTemplateText || ext.Template == kCfTemplateAboveAverage ||
        ext.Template == kCfTemplateBelowAverage || ext.Template == kCfTemplateAboveOrEqual ||
        ext.Template == kCfTemplateBelowOrEqual)
      ext.Param = param;
    ReadKindSettings(reader, rule.Kind, ext, places);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::vector<TCondFormatInfo> TCondFormatReader::ReadAll(const TConditionalFormatDXFList& list) {
  std::vector<TCondFormatInfo> formats;
  bool open = false;  // the last CONDFMT was read, so the CF records after it belong to it
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    const TxBaseRecord* r = list.Get_Item(i);
    if (!r) continue;
    if (r->Id == BiffId::kCondFmt || r->Id == BiffId::kCondFmt12) {
      open = false;
      std::vector<TXlsCellRange> ranges;
      try {
        ranges = list.RecordRanges(i);
      } catch (const std::exception&) {
        continue;
      }
      if (ranges.empty()) continue;
      formats.push_back(TCondFormatInfo{std::move(ranges), {}});
      open = true;
    } else if ((r->Id == BiffId::kCf || r->Id == BiffId::kCf12) && open) {
      TCondFormatRule rule;
      const TBytes data = WholeRecordData(*r);
      const bool read = r->Id == BiffId::kCf ? ReadRule(data, rule) : ReadRule12(data, rule);
      if (read) formats.back().Rules.push_back(std::move(rule));
    } else if (r->Id != BiffId::kCf && r->Id != BiffId::kCf12) {
      open = false;  // CFEX and others hold no rules of their own
    }
  }
  return formats;
}

int32_t TCondFormatReader::RuleCount(const TConditionalFormatDXFList& list) {
  int32_t count = 0;
  for (const TCondFormatInfo& format : ReadAll(list))
    count += static_cast<int32_t>(format.Rules.size());
  return count;
}

namespace {

void WriteRange(TVzByteWriter& out, const TXlsCellRange& r) {
  out.U16(static_cast<uint32_t>(r.Top));
  out.U16(static_cast<uint32_t>(r.Bottom));
  out.U16(static_cast<uint32_t>(r.Left));
  out.U16(static_cast<uint32_t>(r.Right));
}

/// Whether every range lies in the grid of an XLS file, which the records' 16-bit rows and
/// 8-bit columns can name.
bool InXlsGrid(const std::vector<TXlsCellRange>& ranges) {
  return std::all_of(ranges.begin(), ranges.end(), [](const TXlsCellRange& r) {
    return r.Top <= r.Bottom && r.Left <= r.Right && r.FitsXlsGrid();
  });
}

TXlsCellRange Bounds(const std::vector<TXlsCellRange>& ranges) {
  TXlsCellRange b = ranges.front();
  for (const TXlsCellRange& r : ranges)
    b = TXlsCellRange::Create(std::min(b.Top, r.Top), std::min(b.Left, r.Left),
                              std::max(b.Bottom, r.Bottom), std::max(b.Right, r.Right));
  return b;
}

/// The head of CONDFMT and CONDFMT12 after the future-record head: rule count, the format's id
/// with the recalculation flag, the bounds, the ranges.
void WriteFormatHead(TVzByteWriter& out, const TCondFormatInfo& format, size_t rules, int32_t id) {
  out.U16(static_cast<uint32_t>(rules));
  out.U16((static_cast<uint32_t>(id) << 1) | 1);
  WriteRange(out, Bounds(format.Ranges));
  out.U16(static_cast<uint32_t>(format.Ranges.size()));
  for (const TXlsCellRange& r : format.Ranges) WriteRange(out, r);
}

void WriteFutureHead(TVzByteWriter& out, uint16_t id, const TCondFormatInfo& format) {
  out.U16(id);
  out.U16(1);  // a range follows
  WriteRange(out, Bounds(format.Ranges));
}

void WriteCfValue(TVzByteWriter& out, const TCondFormatValue& v) {
  out.U8(static_cast<uint32_t>(v.Type));
  out.U16(static_cast<uint32_t>(v.Formula.size()));
  out.Append(v.Formula);
  if (v.Formula.empty() && v.Type != 2 && v.Type != 3) out.F64(v.Value);
}

void WriteCfColor(TVzByteWriter& out, const TCondFormatColor& c) {
  out.U32(static_cast<uint32_t>(c.Type));
  if (c.Type == 2) {
    out.U8(c.Value >> 16);
    out.U8(c.Value >> 8);
    out.U8(c.Value);
    out.U8(0);
  } else {
    out.U32(c.Value);
  }
  out.F64(c.Tint);
}

/// The settings ReadKindSettings reads back.
void WriteKindSettings(TVzByteWriter& out, int32_t kind, const TCondFormat2007& ext) {
  switch (kind) {
    case 3:
      out.U16(0);
      out.U8(0);
      out.U8(static_cast<uint32_t>(ext.Values.size()));
      out.U8(static_cast<uint32_t>(ext.Colors.size()));
      out.U8(0);
      for (size_t i = 0; i < ext.Values.size(); ++i) {
        WriteCfValue(out, ext.Values[i]);
        out.F64(ext.Values.size() > 1 ? static_cast<double>(i) / (ext.Values.size() - 1) : 0);
      }
      for (size_t i = 0; i < ext.Colors.size(); ++i) {
        out.F64(ext.Colors.size() > 1 ? static_cast<double>(i) / (ext.Colors.size() - 1) : 0);
        WriteCfColor(out, ext.Colors[i]);
      }
      break;
    case 4:
      out.U16(0);
      out.U8(0);
      out.U8(ext.ShowValue ? 0x02 : 0);
      out.U8(static_cast<uint32_t>(ext.MinLength));
      out.U8(static_cast<uint32_t>(ext.MaxLength));
      WriteCfColor(out, ext.Colors.empty() ? TCondFormatColor{} : ext.Colors.front());
      for (size_t i = 0; i < 2; ++i)
        WriteCfValue(out, i < ext.Values.size() ? ext.Values[i] : TCondFormatValue{});
      break;
    case 5:
      out.U16(4);
      out.U8(0);
      out.U8((ext.Top ? 0x01 : 0) | (ext.Percent ? 0x02 : 0));
      out.U16(static_cast<uint32_t>(ext.Param));
      break;
    case 6:
      out.U16(0);
      out.U8(0);
      out.U8(static_cast<uint32_t>(ext.Values.size()));
      out.U8(static_cast<uint32_t>(ext.IconSet));
      out.U8((ext.ShowValue ? 0 : 0x01) | (ext.Reverse ? 0x04 : 0));
      for (const TCondFormatValue& v : ext.Values) {
        WriteCfValue(out, v);
        out.U8(v.Equal ? 1 : 0);
        out.U32(0);
      }
      break;
    default:
      break;
  }
}

/// The 16 bytes of a template's parameters.
TBytes TemplateParams(const TCondFormatRule& rule) {
  TBytes params(16, 0);
  const TCondFormat2007& ext = rule.Ext;
  auto word = [&](size_t at, int32_t v) {
    params[at] = static_cast<uint8_t>(v);
    params[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  if (rule.Kind == 5) {
    params[0] = static_cast<uint8_t>((ext.Top ? 0x01 : 0) | (ext.Percent ? 0x02 : 0));
    word(1, ext.Param);
  } else if (ext.Template >= 15 && ext.Template <= 24) {
    word(0, ext.Template - 15);
  } else if (ext.Template == kCfTemplateText || ext.Template == kCfTemplateAboveAverage ||
             ext.Template == kCfTemplateBelowAverage || ext.Template == kCfTemplateAboveOrEqual ||
             ext.Template == kCfTemplateBelowOrEqual) {
    word(0, ext.Param);
  }
  return params;
}

bool IsPlainRule(const TCondFormatRule& rule) {
  return (rule.Kind == 1 || rule.Kind == 2) && !rule.StopIfTrue &&
         (!rule.Is2007 || rule.Ext.Template <= 1);
}

constexpr size_t kMaxRecordData = 8224;

}  // namespace

std::vector<std::unique_ptr<TxBaseRecord>> TCondFormatRecordWriter::Records(
    const TCondFormatInfo& format, int32_t id) {
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  if (format.Ranges.empty() || !InXlsGrid(format.Ranges)) return records;
  std::vector<TBytes> plain, extended;
  for (const TCondFormatRule& rule : format.Rules) {
    TVzByteWriter out;
    if (IsPlainRule(rule)) {
      out.U8(static_cast<uint32_t>(rule.Kind));
      out.U8(static_cast<uint32_t>(rule.Operator));
      out.U16(static_cast<uint32_t>(rule.Formula1.size()));
      out.U16(static_cast<uint32_t>(rule.Formula2.size()));
      out.Append(rule.Format);
      out.Append(rule.Formula1);
      out.Append(rule.Formula2);
      if (out.Bytes().size() <= kMaxRecordData) plain.push_back(std::move(out.Bytes()));
      continue;
    }
    WriteFutureHead(out, BiffId::kCf12, format);
    out.U8(static_cast<uint32_t>(rule.Kind));
    out.U8(static_cast<uint32_t>(rule.Operator));
    out.U16(static_cast<uint32_t>(rule.Formula1.size()));
    out.U16(static_cast<uint32_t>(rule.Formula2.size()));
    out.U32(static_cast<uint32_t>(rule.Format.size()));
    if (rule.Format.empty())
      out.U16(0);
    else
      out.Append(rule.Format);
    out.Append(rule.Formula1);
    out.Append(rule.Formula2);
    out.U16(0);  // no formula of the active cell
    out.U8(rule.StopIfTrue ? 0x02 : 0);
    out.U16(static_cast<uint32_t>(rule.Ext.Priority));
    out.U16(static_cast<uint32_t>(rule.Ext.Template));
    out.U8(16);
    out.Append(TemplateParams(rule));
    WriteKindSettings(out, rule.Kind, rule.Ext);
    if (out.Bytes().size() <= kMaxRecordData) extended.push_back(std::move(out.Bytes()));
  }
  if (!plain.empty()) {
    TVzByteWriter head;
    WriteFormatHead(head, format, plain.size(), id);
    records.push_back(std::make_unique<TxBaseRecord>(BiffId::kCondFmt, std::move(head.Bytes())));
    for (TBytes& rule : plain)
      records.push_back(std::make_unique<TxBaseRecord>(BiffId::kCf, std::move(rule)));
  }
  if (!extended.empty()) {
    TVzByteWriter head;
    WriteFutureHead(head, BiffId::kCondFmt12, format);
    WriteFormatHead(head, format, extended.size(), id);
    records.push_back(std::make_unique<TxBaseRecord>(BiffId::kCondFmt12, std::move(head.Bytes())));
    for (TBytes& rule : extended)
      records.push_back(std::make_unique<TxBaseRecord>(BiffId::kCf12, std::move(rule)));
  }
  return records;
}

namespace {

/// The DV flag word's bits, and where the DVAL's box position and count of DV records stand.
constexpr uint32_t kDvExplicitList = 0x80;
constexpr uint32_t kDvAllowBlank = 0x100;
constexpr uint32_t kDvSuppressDropDown = 0x200;
constexpr uint32_t kDvShowInput = 0x40000;
constexpr uint32_t kDvShowError = 0x80000;
constexpr int32_t kDValLeft = 2;
constexpr int32_t kDValTop = 6;
constexpr int32_t kDValCount = 14;

/// A DV text cut to `limit` characters: one byte a character when every one fits in a byte.
void WriteDvText(TVzByteWriter& out, const UString& text, int32_t limit) {
  UString t = text.substr(0, static_cast<size_t>(limit));
  if (t.empty()) t = UString(1, u'\0');  // how the format stores an empty text
  const bool wide = std::any_of(t.begin(), t.end(), [](char16_t c) { return c > 0xFF; });
  out.U16(static_cast<uint32_t>(t.size()));
  out.U8(wide ? 1 : 0);
  for (char16_t c : t) {
    if (wide)
      out.U16(c);
    else
      out.U8(c);
  }
}

void WriteDvFormula(TVzByteWriter& out, const TBytes& tokens) {
  out.U16(static_cast<uint32_t>(tokens.size()));
  out.U16(0);
  out.Append(tokens);
}

}  // namespace

std::unique_ptr<TxBaseRecord> TDataValidationRecordWriter::Record(const TDataValidationInfo& rule) {
  if (rule.Ranges.empty() || !InXlsGrid(rule.Ranges) || rule.Formula1.size() > 0xFFFF ||
      rule.Formula2.size() > 0xFFFF)
    return nullptr;
  TVzByteWriter out;
  out.U32((static_cast<uint32_t>(rule.Type) & 0x0F) |
          ((static_cast<uint32_t>(rule.ErrorStyle) & 0x07) << 4) |
          (rule.ExplicitList ? kDvExplicitList : 0) | (rule.AllowBlank ? kDvAllowBlank : 0) |
          (rule.SuppressDropDown ? kDvSuppressDropDown : 0) |
          ((static_cast<uint32_t>(rule.ImeMode) & 0xFF) << 10) |
          (rule.ShowInputMessage ? kDvShowInput : 0) | (rule.ShowErrorMessage ? kDvShowError : 0) |
          ((static_cast<uint32_t>(rule.Operator) & 0x0F) << 20));
  WriteDvText(out, rule.PromptTitle, TVzConsts::Get_Max_DvInputTitleLen());
  WriteDvText(out, rule.ErrorTitle, TVzConsts::Get_Max_DvErrorTitleLen());
  WriteDvText(out, rule.Prompt, TVzConsts::Get_Max_DvInputTextLen());
  WriteDvText(out, rule.Error, TVzConsts::Get_Max_DvErrorTextLen());
  WriteDvFormula(out, rule.Formula1);
  WriteDvFormula(out, rule.Formula2);
  out.U16(static_cast<uint32_t>(rule.Ranges.size()));
  for (const TXlsCellRange& r : rule.Ranges) WriteRange(out, r);
  if (out.Bytes().size() > kMaxRecordData) return nullptr;
  return std::make_unique<TxBaseRecord>(BiffId::kDv, std::move(out.Bytes()));
}

std::unique_ptr<TxBaseRecord> TDataValidationRecordWriter::Head(int32_t count, bool promptsDisabled,
                                                                int32_t left, int32_t top) {
  TVzByteWriter out;
  out.U16(promptsDisabled ? 1 : 0);
  out.U32(static_cast<uint32_t>(left));
  out.U32(static_cast<uint32_t>(top));
  out.U32(0xFFFFFFFFu);  // no drop-down object yet
  out.U32(static_cast<uint32_t>(count));
  return std::make_unique<TxBaseRecord>(BiffId::kDVal, std::move(out.Bytes()));
}

void TDataValidationRecordWriter::SetCount(TxBaseRecord& head, int32_t count) {
  if (head.Get_DataSize() < kDValCount + 4) return;
  head.SetWord(kDValCount, count & 0xFFFF);
  head.SetWord(kDValCount + 2, (count >> 16) & 0xFFFF);
}

bool TDataValidationReader::ReadRule(TByteSpan data, TDataValidationInfo& info) {
  try {
    TVzByteReader reader(data);
    const uint32_t flags = reader.ReadU32();
    info.Type = static_cast<int32_t>(flags & 0x0F);
    info.ErrorStyle = static_cast<int32_t>((flags >> 4) & 0x07);
    info.ExplicitList = (flags & 0x80) != 0;
    info.AllowBlank = (flags & 0x100) != 0;
    info.SuppressDropDown = (flags & 0x200) != 0;
    info.ShowInputMessage = (flags & 0x40000) != 0;
    info.ShowErrorMessage = (flags & 0x80000) != 0;
    info.Operator = static_cast<int32_t>((flags >> 20) & 0x0F);
    info.ImeMode = static_cast<int32_t>((flags >> 10) & 0xFF);
    info.PromptTitle = ReadDvText(reader);
    info.ErrorTitle = ReadDvText(reader);
    info.Prompt = ReadDvText(reader);
    info.Error = ReadDvText(reader);
    info.Formula1 = ReadDvFormula(reader);
    info.Formula2 = ReadDvFormula(reader);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::vector<TDataValidationInfo> TDataValidationReader::ReadAll(const TDataValidationList& list) {
  std::vector<TDataValidationInfo> rules;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    const TxBaseRecord* r = list.Get_Item(i);
    if (!r || r->Id != BiffId::kDv) continue;
    TDataValidationInfo info;
    if (!ReadRule(WholeRecordData(*r), info)) continue;
    try {
      info.Ranges = list.RecordRanges(i);
    } catch (const std::exception&) {
      continue;
    }
    if (info.Ranges.empty()) continue;
    rules.push_back(std::move(info));
  }
  return rules;
}

namespace {

/// The DVAL record heading `list`'s DV records, when it holds at least `size` bytes.
const TxBaseRecord* DValHead(const TDataValidationList& list, int32_t size) {
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    const TxBaseRecord* r = list.Get_Item(i);
    if (r && r->Id == BiffId::kDVal) return r->Get_DataSize() >= size ? r : nullptr;
  }
  return nullptr;
}

}  // namespace

bool TDataValidationReader::PromptsDisabled(const TDataValidationList& list) {
  constexpr int32_t kPromptsOff = 0x0001;  // DVAL flags: the prompt boxes are closed
  const TxBaseRecord* head = DValHead(list, 2);
  return head && (head->GetWord(0) & kPromptsOff) != 0;
}

std::pair<int32_t, int32_t> TDataValidationReader::MessageBoxPlace(
    const TDataValidationList& list) {
  const TxBaseRecord* head = DValHead(list, kDValTop + 4);
  if (!head) return {0, 0};
  // Signed 32-bit positions: a window may stand left of or above the screen.
  const auto at = [&](int32_t pos) {
    return static_cast<int32_t>(static_cast<uint32_t>(head->GetCardinal(pos)));
  };
  return {at(kDValLeft), at(kDValTop)};
}

void TDataValidationRecordWriter::SetMessageBoxPlace(TxBaseRecord& head, int32_t left,
                                                     int32_t top) {
  if (head.Get_DataSize() < kDValTop + 4) return;
  head.SetCardinal(kDValLeft, static_cast<uint32_t>(left));
  head.SetCardinal(kDValTop, static_cast<uint32_t>(top));
}

void TCondFormatPriorities::Fix(TConditionalFormatDXFList& list) {
  struct TRulePriority {
    int32_t Priority;
    int32_t Place;  // in the list: rules of one priority keep their stored order
    TxBaseRecord* Record;
    size_t At;
  };
  std::vector<TRulePriority> rules;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    TxBaseRecord* record = list.Get_Item(i);
    if (!record) continue;
    if (const std::optional<size_t> at = PriorityAt(*record))
      rules.push_back({record->GetWord(static_cast<int32_t>(*at)), i, record, *at});
  }
  std::sort(rules.begin(), rules.end(), [](const TRulePriority& a, const TRulePriority& b) {
    return std::tie(a.Priority, a.Place) < std::tie(b.Priority, b.Place);
  });
  // A priority no rule before took stays; a rule sharing one with a rule before it takes the
  // next one free, and the rules after it move up as far as they must to stay behind it.
  int32_t last = 0;
  for (const TRulePriority& rule : rules) {
    const int32_t priority = std::max(rule.Priority, last + 1);
    if (priority > 0xFFFF) return;  // no room left: the rest keep theirs
    if (priority != rule.Priority) rule.Record->SetWord(static_cast<int32_t>(rule.At), priority);
    last = priority;
  }
}
