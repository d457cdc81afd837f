#include "workbook/xlsx/sheets/XlsxFilterColumns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "workbook/model/cells/XlsCell.h"
#include "workbook/model/sheet/XlsSortData.h"
#include "workbook/xlsx/sheets/XlsxCondFormatReader.h"

namespace {

/// One condition of an AUTOFILTER record (a DOPER: value kind, comparison, 8 bytes of value),
/// with the text of a string condition, which follows the record's two conditions.
struct TDoperCondition {
  uint8_t Kind = 0;     // 0 none, 2 RK number, 4 number, 6 text, 8 Boolean or error, 12 blanks,
                        // 14 not blank
  uint8_t Compare = 0;  // 1 <, 2 =, 3 <=, 4 >, 5 <>, 6 >=
  UString Value;
};
constexpr uint8_t kNoCondition = 0, kRkCondition = 2, kNumberCondition = 4, kTextCondition = 6,
                  kBoolOrErrorCondition = 8, kBlanksCondition = 12, kNonBlanksCondition = 14;

uint32_t U32(const TBytes& data, size_t from) {
  return static_cast<uint32_t>(data[from] | (data[from + 1] << 8) | (data[from + 2] << 16) |
                               (static_cast<uint32_t>(data[from + 3]) << 24));
}

/// The condition (DOPER) at `at` of `data`, which must hold its 10 bytes; a text condition takes
/// its text from `textAt` (a flag byte, then the characters, 8 or 16 bits each), which moves past
/// it. False for a condition that does not read.
bool ReadCondition(const TBytes& data, size_t at, size_t& textAt, TDoperCondition& c) {
  c.Kind = data[at];
  c.Compare = data[at + 1];
  if (c.Kind == kRkCondition) {
    c.Value = TOpenXmlWriter::AttributeDoubleText(
        RKNumber::Decode(static_cast<int32_t>(U32(data, at + 2))));
  } else if (c.Kind == kNumberCondition) {
    double value = 0;
    const uint64_t bits = U32(data, at + 2) | (static_cast<uint64_t>(U32(data, at + 6)) << 32);
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) return false;
    c.Value = TOpenXmlWriter::AttributeDoubleText(value);
  } else if (c.Kind == kBoolOrErrorCondition) {
    // The value, then whether it is an error's code (else a Boolean, 0 or 1); an error value
    // is not one a package's filter names.
    if (data[at + 3] != 0) return false;
    c.Value = data[at + 2] != 0 ? u"TRUE" : u"FALSE";
  } else if (c.Kind == kTextCondition) {
    const size_t count = data[at + 6];
    if (textAt >= data.size()) return false;
    const bool wide = (data[textAt] & 1) != 0;
    const size_t bytes = count * (wide ? 2 : 1);
    if (data.size() - textAt - 1 < bytes) return false;
    for (size_t k = 0; k < count; ++k)
      c.Value +=
          wide ? static_cast<char16_t>(data[textAt + 1 + 2 * k] | (data[textAt + 2 + 2 * k] << 8))
               : static_cast<char16_t>(data[textAt + 1 + k]);
    textAt += 1 + bytes;
  } else if (c.Kind != kNoCondition && c.Kind != kBlanksCondition &&
             c.Kind != kNonBlanksCondition) {
    return false;
  }
  return true;
}

/// The two conditions of an AUTOFILTER record's data; false when they do not read.
bool ReadFilterConditions(const TBytes& data, TDoperCondition (&conditions)[2]) {
  constexpr size_t kConditionsAt = 4, kConditionSize = 10;
  size_t textAt = kConditionsAt + 2 * kConditionSize;
  if (data.size() < textAt) return false;
  for (int i = 0; i < 2; ++i)
    if (!ReadCondition(data, kConditionsAt + static_cast<size_t>(i) * kConditionSize, textAt,
                       conditions[i]))
      return false;
  return true;
}

/// The `filterColumn` of one AUTOFILTER record: its column's ten best (or worst) items, the
/// values it shows, or up to two compared conditions. Nothing for a record that does not read.
void WriteFilterColumn(TOpenXmlWriter& w, const TxBaseRecord& record) {
  const TBytes& data = record.Data;
  TDoperCondition conditions[2];
  if (!ReadFilterConditions(data, conditions)) return;
  const int32_t column = data[0] | (data[1] << 8);
  const int32_t flags = data[2] | (data[3] << 8);
  const bool joinedByOr = (flags & 0x0003) == 1;
  const bool simple[2] = {(flags & 0x0004) != 0, (flags & 0x0008) != 0};
  w.WriteStartElement(u"filterColumn", false);
  w.WriteAtt(u"colId", column);
  if ((flags & 0x0010) != 0) {
    w.WriteStartElement(u"top10", false);
    w.WriteAtt(u"top", (flags & 0x0020) != 0, true);
    w.WriteAtt(u"percent", (flags & 0x0040) != 0, false);
    w.WriteAtt(u"val", (flags >> 7) & 0x1FF);
    w.WriteEndElement();
    w.WriteEndElement();
    return;
  }
  // Values shown as they are (simple equalities joined by "or", or the blanks): a list.
  bool list = true;
  int32_t used = 0;
  for (int i = 0; i < 2; ++i) {
    const TDoperCondition& c = conditions[i];
    if (c.Kind == kNoCondition) continue;
    ++used;
    if (c.Kind != kBlanksCondition && !(simple[i] && c.Compare == 2)) list = false;
  }
  if (used == 0) {
    w.WriteEndElement();
    return;
  }
  if (list && (used == 1 || joinedByOr)) {
    w.WriteStartElement(u"filters", false);
    for (const TDoperCondition& c : conditions)
      if (c.Kind == kBlanksCondition) w.WriteAtt(u"blank", true);
    for (const TDoperCondition& c : conditions) {
      if (c.Kind == kNoCondition || c.Kind == kBlanksCondition) continue;
      w.WriteStartElement(u"filter", false);
      w.WriteAtt(u"val", c.Value);
      w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
    return;
  }
  static constexpr std::array<UStringView, 7> kOperators = {
      u"",         u"lessThan",          u"equal", u"lessThanOrEqual", u"greaterThan",
      u"notEqual", u"greaterThanOrEqual"};
  w.WriteStartElement(u"customFilters", false);
  if (used == 2 && !joinedByOr) w.WriteAtt(u"and", true);
  for (const TDoperCondition& c : conditions) {
    if (c.Kind == kNoCondition) continue;
    w.WriteStartElement(u"customFilter", false);
    // Blanks are the empty value, the other cells those not equal to it.
    if (c.Kind == kBlanksCondition) {
      w.WriteAtt(u"val", u"");
    } else if (c.Kind == kNonBlanksCondition) {
      w.WriteAtt(u"operator", u"notEqual");
      w.WriteAtt(u"val", u" ");
    } else {
      if (c.Compare != 2 && c.Compare < kOperators.size())
        w.WriteAtt(u"operator", kOperators[c.Compare]);
      w.WriteAtt(u"val", c.Value);
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndElement();
}

/// AUTOFILTER12 (TXlsxFilterColumns has its layout); the criteria follow in its continuations,
/// each after a continuation's own header.
constexpr size_t kFilter12EntryAt = TXlsxFilterColumns::kEntryAt,
                 kFilter12HiddenAt = TXlsxFilterColumns::kHiddenAt,
                 kFilter12KindAt = TXlsxFilterColumns::kKindAt,
                 kFilter12DynamicAt = TXlsxFilterColumns::kDynamicAt,
                 kFilter12CriteriaAt = TXlsxFilterColumns::kCriteriaAt,
                 kFilter12DatesAt = TXlsxFilterColumns::kDatesAt,
                 kFilter12Size = TXlsxFilterColumns::kFixedSize, kContinueFrt12Head = 12;
constexpr uint32_t kValuesFilter = TXlsxFilterColumns::kValuesFilter,
                   kCellColorFilter = TXlsxFilterColumns::kCellColorFilter,
                   kFontColorFilter = TXlsxFilterColumns::kFontColorFilter,
                   kIconFilter = TXlsxFilterColumns::kIconFilter;
/// A format block opens with its flags.
constexpr size_t kFormatFlagsSize = 6;
/// A criterion: a condition (DOPER), then the text of a text condition.
constexpr size_t kCriterionSize = 10;
/// A group of dates shown, after the criteria: the year, month and day (16, 16 and 32 bits),
/// hour, minute and second (16 bits each), 6 unused bytes, then how fine the group is (32 bits:
/// 0 a year, 1 a month, 2 a day, 3 an hour, 4 a minute, 5 a second); the parts finer than the
/// group are not read.
constexpr size_t kDateGroupSize = 24, kDateGroupKindAt = 20;

/// The lowest and highest year, month, day, hour, minute and second a group of dates names.
constexpr int32_t kDatePartLowest[6] = {1900, 1, 1, 0, 0, 0};
constexpr int32_t kDatePartHighest[6] = {9999, 12, 31, 23, 59, 59};

/// One `dateGroupItem` of a values filter.
struct TDateGroup {
  uint32_t Kind = 0;
  int32_t Parts[6] = {};  // year, month, day, hour, minute, second
};

/// The group of dates at `at` of `data` (which holds its bytes); false for one that does not
/// read: an unknown kind, or a part out of its range.
bool ReadDateGroup(const TBytes& data, size_t at, TDateGroup& group) {
  const auto u16 = [&](size_t from) { return data[at + from] | (data[at + from + 1] << 8); };
  group.Kind = U32(data, at + kDateGroupKindAt);
  if (group.Kind > 5) return false;
  const int32_t day = static_cast<int32_t>(std::min<uint32_t>(U32(data, at + 4), 0x7FFF));
  const int32_t parts[6] = {u16(0), u16(2), day, u16(8), u16(10), u16(12)};
  for (uint32_t i = 0; i <= group.Kind; ++i) {
    if (parts[i] < kDatePartLowest[i] || parts[i] > kDatePartHighest[i]) return false;
    group.Parts[i] = parts[i];
  }
  return true;
}

void WriteDateGroup(TOpenXmlWriter& w, const TDateGroup& group) {
  static constexpr std::array<UStringView, 6> kParts = {u"year", u"month",  u"day",
                                                        u"hour", u"minute", u"second"};
  w.WriteStartElement(u"dateGroupItem", false);
  for (uint32_t i = 0; i <= group.Kind; ++i) w.WriteAtt(kParts[i], group.Parts[i]);
  w.WriteAtt(u"dateTimeGrouping", kParts[group.Kind]);
  w.WriteEndElement();
}

/// Dynamic filters by their number in the record: 1 and 2 compare with the average, 8 on
/// name periods of dates, 0x18 on the quarters, then the months.
UStringView DynamicFilterType(uint32_t number) {
  static constexpr std::array<UStringView, 16> kPeriods = {
      u"tomorrow",  u"today",     u"yesterday", u"nextWeek",    u"thisWeek",    u"lastWeek",
      u"nextMonth", u"thisMonth", u"lastMonth", u"nextQuarter", u"thisQuarter", u"lastQuarter",
      u"nextYear",  u"thisYear",  u"lastYear",  u"yearToDate"};
  static constexpr std::array<UStringView, 4> kQuarters = {u"Q1", u"Q2", u"Q3", u"Q4"};
  static constexpr std::array<UStringView, 12> kMonths = {
      u"M1", u"M2", u"M3", u"M4", u"M5", u"M6", u"M7", u"M8", u"M9", u"M10", u"M11", u"M12"};
  if (number == 1) return u"aboveAverage";
  if (number == 2) return u"belowAverage";
  if (number >= 8 && number < 8 + kPeriods.size()) return kPeriods[number - 8];
  if (number >= 0x18 && number < 0x18 + kQuarters.size()) return kQuarters[number - 0x18];
  if (number >= 0x1C && number < 0x1C + kMonths.size()) return kMonths[number - 0x1C];
  return {};
}

/// The `filterColumn` of one AUTOFILTER12 record, as a function writing it, and its column;
/// nothing when the record does not read or holds what a package cannot be given from it.
struct TFilter12Column {
  int32_t Column = -1;
  std::function<void(TOpenXmlWriter&)> Write;
};

/// What follows an AUTOFILTER12's fixed part (`head`), the continuations' data joined after it.
TBytes Filter12Rest(const TBytes& head, const std::vector<TBytes>& continuations) {
  if (head.size() < kFilter12Size) return {};
  TBytes rest(head.begin() + kFilter12Size, head.end());
  for (const TBytes& next : continuations) rest.insert(rest.end(), next.begin(), next.end());
  return rest;
}

/// The same of a record read from an XLS sheet: its continuations each after their own header.
TBytes Filter12Rest(const TxBaseRecord& record) {
  std::vector<TBytes> continuations;
  for (const TxBaseRecord* next = record.Continue.get(); next; next = next->Continue.get())
    if (next->Data.size() > kContinueFrt12Head)
      continuations.emplace_back(next->Data.begin() + kContinueFrt12Head, next->Data.end());
  return Filter12Rest(record.Data, continuations);
}

/// The colour a colour filter (kind 1 or 2) shows, as the format block after its fixed part;
/// nothing for another kind or a block too short to hold its flags.
std::optional<TBytes> ColorFormatOf(const TxBaseRecord& record) {
  if (record.Id != TSortAndFilter::kAutoFilter12 || record.Data.size() < kFilter12Size)
    return std::nullopt;
  const uint32_t kind = U32(record.Data, kFilter12KindAt);
  if (kind != kCellColorFilter && kind != kFontColorFilter) return std::nullopt;
  TBytes format = Filter12Rest(record);
  if (format.size() < kFormatFlagsSize) return std::nullopt;
  return format;
}

/// `colorDxf`: the differential format of a colour filter's colour (-1: it has none); `rest`:
/// what follows the fixed part of `head`, the record's data.
TFilter12Column ReadFilter12(const TBytes& head, const TBytes& rest, int32_t colorDxf) {
  if (head.size() < kFilter12Size) return {};
  const int32_t column = head[kFilter12EntryAt] | (head[kFilter12EntryAt + 1] << 8);
  const bool hidden = U32(head, kFilter12HiddenAt) != 0;
  const uint32_t kind = U32(head, kFilter12KindAt);
  const uint32_t dynamic = U32(head, kFilter12DynamicAt);
  const uint32_t criteria = U32(head, kFilter12CriteriaAt);
  const uint32_t dateGroups = U32(head, kFilter12DatesAt);
  const auto open = [column, hidden](TOpenXmlWriter& w) {
    w.WriteStartElement(u"filterColumn", false);
    w.WriteAtt(u"colId", column);
    w.WriteAtt(u"hiddenButton", hidden, false);
  };
  if (kind == kIconFilter) {
    if (rest.size() < 8) return {};
    const uint32_t set = U32(rest, 0);
    const uint32_t icon = U32(rest, 4);
    if (set >= TXlsxCondFormatNames::IconSets.size() || icon >= 5) return {};
    return {column, [=](TOpenXmlWriter& w) {
              open(w);
              w.WriteStartElement(u"iconFilter", false);
              w.WriteAtt(u"iconSet", TXlsxCondFormatNames::IconSets[set]);
              w.WriteAtt(u"iconId", static_cast<int32_t>(icon));
              w.WriteEndElement();
              w.WriteEndElement();
            }};
  }
  if (kind == kCellColorFilter || kind == kFontColorFilter) {
    if (colorDxf < 0) return {};
    return {column, [=](TOpenXmlWriter& w) {
              open(w);
              w.WriteStartElement(u"colorFilter", false);
              w.WriteAtt(u"dxfId", colorDxf);
              w.WriteAtt(u"cellColor", kind == kCellColorFilter, true);
              w.WriteEndElement();
              w.WriteEndElement();
            }};
  }
  if (kind != kValuesFilter) return {};
  if (dynamic != 0) {
    const UStringView type = DynamicFilterType(dynamic);
    if (type.empty()) return {};
    return {column, [=](TOpenXmlWriter& w) {
              open(w);
              w.WriteStartElement(u"dynamicFilter", false);
              w.WriteAtt(u"type", type);
              w.WriteEndElement();
              w.WriteEndElement();
            }};
  }
  // Values shown: each criterion one value (equal to it) or the blanks, then the groups of dates
  // shown. A count the bytes left cannot hold does not read.
  if ((criteria == 0 && dateGroups == 0) || criteria > rest.size() / kCriterionSize ||
      dateGroups > rest.size() / kDateGroupSize)
    return {};
  bool blank = false;
  std::vector<UString> values;
  size_t at = 0;
  for (uint32_t i = 0; i < criteria; ++i) {
    if (rest.size() - at < kCriterionSize) return {};
    TDoperCondition c;
    size_t textAt = at + kCriterionSize;
    if (!ReadCondition(rest, at, textAt, c)) return {};
    if (c.Kind == kBlanksCondition) {
      blank = true;
    } else if (c.Kind == kNoCondition || c.Kind == kNonBlanksCondition || c.Compare != 2) {
      return {};
    } else {
      values.push_back(std::move(c.Value));
    }
    at = textAt;
  }
  std::vector<TDateGroup> groups(dateGroups);
  for (TDateGroup& group : groups) {
    if (rest.size() - at < kDateGroupSize || !ReadDateGroup(rest, at, group)) return {};
    at += kDateGroupSize;
  }
  return {column, [=](TOpenXmlWriter& w) {
            open(w);
            w.WriteStartElement(u"filters", false);
            w.WriteAtt(u"blank", blank, false);
            for (const UString& value : values) {
              w.WriteStartElement(u"filter", false);
              w.WriteAtt(u"val", value);
              w.WriteEndElement();
            }
            for (const TDateGroup& group : groups) WriteDateGroup(w, group);
            w.WriteEndElement();
            w.WriteEndElement();
          }};
}

/// The first sort state among `records` of kind `kind` (TSortDataLayout::TKind) that reads, or
/// null.
const TxBaseRecord* SortStateOf(const TSortAndFilter& records, int32_t kind) {
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord* record = records.Get_Item(i);
    if (record->Id == TSortDataLayout::kId && TSortDataLayout::Kind(*record) == kind &&
        TSortDataLayout::Read(*record).Ok)
      return record;
  }
  return nullptr;
}

/// The colour a sort state's key by cell or font colour sorts on first, as its format block; a
/// key of that kind stands only last (its size is not known), so a sort state has one at most.
std::optional<TBytes> SortColorFormatOf(const TxBaseRecord* record) {
  if (!record) return std::nullopt;
  const TSortDataLayout layout = TSortDataLayout::Read(*record);
  if (!layout.Ok || layout.Keys.empty()) return std::nullopt;
  const TSortDataLayout::TKey& key = layout.Keys.back();
  if (key.SortOn != TSortDataLayout::kOnCellColor && key.SortOn != TSortDataLayout::kOnFontColor)
    return std::nullopt;
  const size_t at = key.At + TSortDataLayout::kKeyConditionAt;
  if (key.End < at + kFormatFlagsSize) return std::nullopt;
  return TBytes(record->Data.begin() + static_cast<std::ptrdiff_t>(at),
                record->Data.begin() + static_cast<std::ptrdiff_t>(key.End));
}

/// A sort state (SORTDATA) as `sortState` with its keys: by values (in a custom list's order,
/// if any), by cell or font colour (the colour the differential format `colorDxf` holds), or by
/// an icon. Nothing for a record that does not read; a key that does not is left out.
void WriteSortState(TOpenXmlWriter& w, const TxBaseRecord& record, int32_t colorDxf) {
  const TSortDataLayout layout = TSortDataLayout::Read(record);
  if (!layout.Ok) return;
  const TBytes& data = record.Data;
  w.WriteStartElement(u"sortState", false);
  constexpr size_t kFlagsAt = 12;
  if ((data[kFlagsAt] & 0x01) != 0) w.WriteAtt(u"columnSort", true);
  w.WriteAttAsRange(u"ref", layout.Range, false);
  for (const TSortDataLayout::TKey& key : layout.Keys) {
    const size_t at = key.At + TSortDataLayout::kKeyConditionAt;
    uint32_t set = 0, icon = 0;
    if (key.SortOn == TSortDataLayout::kOnIcon) {
      if (key.End < at + 8) continue;
      set = U32(data, at);
      icon = U32(data, at + 4);
      if (set >= TXlsxCondFormatNames::IconSets.size() || icon >= 5) continue;
    } else if (key.SortOn == TSortDataLayout::kOnCellColor ||
               key.SortOn == TSortDataLayout::kOnFontColor) {
      if (colorDxf < 0) continue;
    } else if (key.SortOn != TSortDataLayout::kOnValues) {
      continue;
    }
    w.WriteStartElement(u"sortCondition", false);
    w.WriteAtt(u"descending", key.Descending, false);
    static constexpr std::array<UStringView, 4> kSortBy = {u"value", u"cellColor", u"fontColor",
                                                           u"icon"};
    if (key.SortOn != TSortDataLayout::kOnValues) w.WriteAtt(u"sortBy", kSortBy[key.SortOn]);
    w.WriteAttAsRange(u"ref", key.Cells, false);
    w.WriteAtt(u"customList", key.CustomList);
    if (key.SortOn == TSortDataLayout::kOnCellColor || key.SortOn == TSortDataLayout::kOnFontColor)
      w.WriteAtt(u"dxfId", colorDxf);
    if (key.SortOn == TSortDataLayout::kOnIcon) {
      w.WriteAtt(u"iconSet", TXlsxCondFormatNames::IconSets[set]);
      w.WriteAtt(u"iconId", static_cast<int32_t>(icon));
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

/// The colour filters' format blocks, in the order of the records.
std::vector<TBytes> FilterColorFormats(const TSortAndFilter& records) {
  std::vector<TBytes> formats;
  for (int32_t i = 0; i < records.Get_Count(); ++i)
    if (std::optional<TBytes> format = ColorFormatOf(*records.Get_Item(i)))
      formats.push_back(std::move(*format));
  return formats;
}

}  // namespace

std::vector<TBytes> TXlsxFilterColumns::ColorFormats(const TSortAndFilter& records) {
  std::vector<TBytes> formats = FilterColorFormats(records);
  for (const int32_t kind : {TSortDataLayout::kSortAutoFilter, TSortDataLayout::kSortSheet})
    if (std::optional<TBytes> sort = SortColorFormatOf(SortStateOf(records, kind)))
      formats.push_back(std::move(*sort));
  return formats;
}

void TXlsxFilterColumns::Write(TOpenXmlWriter& w, const TSortAndFilter& records,
                               int32_t firstColorDxf) {
  // The newer criteria of a column stand in place of its AUTOFILTER record's.
  std::map<int32_t, std::function<void(TOpenXmlWriter&)>> columns;
  int32_t nextColorDxf = firstColorDxf;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& record = *records.Get_Item(i);
    if (record.Id != TSortAndFilter::kAutoFilter12) continue;
    const int32_t colorDxf = ColorFormatOf(record) ? nextColorDxf++ : -1;
    TFilter12Column column = ReadFilter12(record.Data, Filter12Rest(record), colorDxf);
    if (column.Write) columns.emplace(column.Column, std::move(column.Write));
  }
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& record = *records.Get_Item(i);
    if (record.Id != TSortAndFilter::kAutoFilter || record.Data.size() < 2) continue;
    const int32_t column = record.Data[0] | (record.Data[1] << 8);
    columns.emplace(column, [&record](TOpenXmlWriter& out) { WriteFilterColumn(out, record); });
  }
  for (const auto& [column, write] : columns) write(w);
  if (const TxBaseRecord* sort = SortStateOf(records, TSortDataLayout::kSortAutoFilter))
    WriteSortState(w, *sort, SortColorFormatOf(sort) ? nextColorDxf : -1);
}

void TXlsxFilterColumns::WriteAutoFilterColumn(TOpenXmlWriter& writer, const TBytes& data) {
  TSortAndFilter records;
  records.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter, data)));
  Write(writer, records, 0);
}

bool TXlsxFilterColumns::WriteSheetSortState(TOpenXmlWriter& w, const TSortAndFilter& records,
                                             int32_t firstColorDxf) {
  const TxBaseRecord* sort = SortStateOf(records, TSortDataLayout::kSortSheet);
  if (!sort) return false;
  // Its colour comes after the filter's colours and its sort state's.
  int32_t colorDxf = firstColorDxf + static_cast<int32_t>(FilterColorFormats(records).size());
  if (SortColorFormatOf(SortStateOf(records, TSortDataLayout::kSortAutoFilter))) ++colorDxf;
  WriteSortState(w, *sort, SortColorFormatOf(sort) ? colorDxf : -1);
  return true;
}

uint32_t TXlsxFilterColumns::DynamicFilterNumber(UStringView type) {
  constexpr uint32_t kLastNumber = 0x1C + 12;
  for (uint32_t number = 1; number < kLastNumber; ++number)
    if (!type.empty() && DynamicFilterType(number) == type) return number;
  return 0;
}

bool TXlsxFilterColumns::WriteTableFilter12(TOpenXmlWriter& w, const TXlsxFilterColumn& filter) {
  TBytes head = filter.Record12;
  if (head.size() < kFilter12Size || filter.Column < 0 || filter.Column > 0xFFFF) return false;
  // The column is the criterion's place in its table, whatever the record said when read.
  head[kFilter12EntryAt] = static_cast<uint8_t>(filter.Column);
  head[kFilter12EntryAt + 1] = static_cast<uint8_t>(filter.Column >> 8);
  const TFilter12Column column =
      ReadFilter12(head, Filter12Rest(head, filter.Record12Criteria), filter.ColorDxf);
  if (!column.Write) return false;
  column.Write(w);
  return true;
}

TBytes TXlsxFilterColumns::DateGroupData(const int32_t (&parts)[6], uint32_t kind) {
  if (kind > 5) return {};
  TBytes data(kDateGroupSize, 0);
  const auto put = [&](size_t at, uint32_t value, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) data[at + k] = static_cast<uint8_t>(value >> (8 * k));
  };
  static constexpr size_t kAt[6] = {0, 2, 4, 8, 10, 12};
  for (uint32_t i = 0; i <= kind; ++i) {
    if (parts[i] < kDatePartLowest[i] || parts[i] > kDatePartHighest[i]) return {};
    put(kAt[i], static_cast<uint32_t>(parts[i]), i == 2 ? 4 : 2);
  }
  put(kDateGroupKindAt, kind, 4);
  return data;
}
