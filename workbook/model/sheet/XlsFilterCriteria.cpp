#include "workbook/model/sheet/XlsFilterCriteria.h"

#include <cmath>
#include <cstring>

#include "rtl/NumberText.h"
#include "workbook/model/cells/XlsCell.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/sheet/CondFormatShown.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace {

/// AUTOFILTER: the column, the flags (bits 0-1: 1 joins by "or"; bit 4: greatest or least items;
/// bit 5: the greatest; bit 6: percent; bits 7-15: how many), two conditions of 10 bytes, then
/// the characters of each text condition in turn.
constexpr size_t kFilterFlagsAt = 2, kFilterConditionsAt = 4, kFilterConditionSize = 10;
constexpr int32_t kFilterJoinMask = 0x0003, kFilterJoinOr = 1, kFilterTopItems = 0x0010,
                  kFilterTop = 0x0020, kFilterPercent = 0x0040;

/// AUTOFILTER12's fixed part: the future-record header, the column, whether its arrow is hidden,
/// the kind (0 values or dynamic, 1 cell colour, 2 font colour, 3 icon), the dynamic filter
/// (0 none), the counts of criteria and of date groups, then fields the criteria do not need.
/// What follows it, and each continuation's data after its own 12-byte header, holds the
/// criteria (conditions as above, each followed by its text) and then the date groups.
constexpr size_t kFilter12EntryAt = 12, kFilter12KindAt = 18, kFilter12DynamicAt = 22,
                 kFilter12CriteriaAt = 26, kFilter12DatesAt = 30, kFilter12Size = 60,
                 kContinueFrt12Head = 12;
constexpr uint32_t kFilter12Values = 0, kFilter12CellColor = 1, kFilter12FontColor = 2,
                   kFilter12Icon = 3;
/// The icon sets a record can name: those of the 2007 rules.
constexpr uint32_t kFilter12IconSets = 17;
/// A group of dates: year, month (16 bits), day (32 bits), hour, minute, second (16 bits),
/// 6 unused bytes, then how fine the group is (32 bits, 0 a year to 5 a second).
constexpr size_t kFilterDateGroupSize = 24, kFilterDateGroupKindAt = 20;

/// Condition kinds as the records hold them.
constexpr uint8_t kDoperNone = 0, kDoperRk = 2, kDoperNumber = 4, kDoperText = 6,
                  kDoperBoolOrError = 8, kDoperBlanks = 12, kDoperNonBlanks = 14;

uint32_t FilterU32(const TBytes& data, size_t at) {
  return static_cast<uint32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)) |
         (static_cast<uint32_t>(data[at + 3]) << 24);
}

uint16_t FilterU16(const TBytes& data, size_t at) {
  return static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
}

/// The condition (DOPER) at `at` of `data`, which holds its 10 bytes; a text condition takes its
/// characters from `textAt` (a flag byte, then 8 or 16 bits each), which moves past them. False
/// for one that does not read.
bool ReadDoper(const TBytes& data, size_t at, size_t& textAt, TFilterCondition& c) {
  const uint8_t kind = data[at];
  const uint8_t compare = data[at + 1];
  if (kind != kDoperNone && kind != kDoperBlanks && kind != kDoperNonBlanks &&
      (compare < 1 || compare > 6))
    return false;
  c.Compare = kind == kDoperNone ? TFilterCompare::Equal : static_cast<TFilterCompare>(compare);
  switch (kind) {
    case kDoperNone:
      c.Kind = TFilterCondition::TKind::None;
      return true;
    case kDoperBlanks:
      c.Kind = TFilterCondition::TKind::Blanks;
      return true;
    case kDoperNonBlanks:
      c.Kind = TFilterCondition::TKind::NonBlanks;
      return true;
    case kDoperRk:
      c.Kind = TFilterCondition::TKind::Number;
      c.Number = RKNumber::Decode(static_cast<int32_t>(FilterU32(data, at + 2)));
      return true;
    case kDoperNumber: {
      const uint64_t bits =
          FilterU32(data, at + 2) | (static_cast<uint64_t>(FilterU32(data, at + 6)) << 32);
      std::memcpy(&c.Number, &bits, sizeof c.Number);
      c.Kind = TFilterCondition::TKind::Number;
      return std::isfinite(c.Number);
    }
    case kDoperBoolOrError:
      // The value byte, then whether it is an error's code (else a Boolean).
      c.Kind =
          data[at + 3] != 0 ? TFilterCondition::TKind::Error : TFilterCondition::TKind::Boolean;
      c.Number = data[at + 2];
      return c.Kind == TFilterCondition::TKind::Error || data[at + 2] <= 1;
    case kDoperText: {
      const size_t count = data[at + 6];
      if (textAt >= data.size()) return false;
      const bool wide = (data[textAt] & 1) != 0;
      const size_t bytes = count * (wide ? 2 : 1);
      if (data.size() - textAt - 1 < bytes) return false;
      c.Kind = TFilterCondition::TKind::Text;
      c.Text.clear();
      for (size_t k = 0; k < count; ++k)
        c.Text += wide ? static_cast<char16_t>(FilterU16(data, textAt + 1 + 2 * k))
                       : static_cast<char16_t>(data[textAt + 1 + k]);
      textAt += 1 + bytes;
      return true;
    }
    default:
      return false;
  }
}

TXlsFilterCriterion ReadAutoFilter(const TBytes& data) {
  TXlsFilterCriterion read;
  read.Column = FilterU16(data, 0);
  size_t textAt = kFilterConditionsAt + 2 * kFilterConditionSize;
  if (data.size() < textAt) {
    read.Refusal = u"autofilter criteria that do not read";
    return read;
  }
  const int32_t flags = FilterU16(data, kFilterFlagsAt);
  TFilterCriterion& c = read.Criterion;
  if ((flags & kFilterTopItems) != 0) {
    c.Kind = TFilterCriterion::TKind::TopItems;
    c.Top = (flags & kFilterTop) != 0;
    c.Percent = (flags & kFilterPercent) != 0;
    c.Count = (flags >> 7) & 0x1FF;
    return read;
  }
  c.JoinedByOr = (flags & kFilterJoinMask) == kFilterJoinOr;
  if (!ReadDoper(data, kFilterConditionsAt, textAt, c.First) ||
      !ReadDoper(data, kFilterConditionsAt + kFilterConditionSize, textAt, c.Second))
    read.Refusal = u"autofilter criteria that do not read";
  return read;
}

/// What follows an AUTOFILTER12's fixed part, the continuations' data joined after it.
TBytes Filter12Rest(const TxBaseRecord& record) {
  TBytes rest(record.Data.begin() + kFilter12Size, record.Data.end());
  for (const TxBaseRecord* next = record.Continue.get(); next; next = next->Continue.get())
    if (next->Data.size() > kContinueFrt12Head)
      rest.insert(rest.end(), next->Data.begin() + kContinueFrt12Head, next->Data.end());
  return rest;
}

/// The values shown and groups of dates an AUTOFILTER12 lists; false when they do not read.
bool ReadFilter12Values(const TBytes& rest, uint32_t criteria, uint32_t dateGroups,
                        TFilterCriterion& c) {
  if ((criteria == 0 && dateGroups == 0) || criteria > rest.size() / kFilterConditionSize ||
      dateGroups > rest.size() / kFilterDateGroupSize)
    return false;
  c.Kind = TFilterCriterion::TKind::Values;
  size_t at = 0;
  for (uint32_t i = 0; i < criteria; ++i) {
    if (rest.size() - at < kFilterConditionSize) return false;
    TFilterCondition value;
    size_t textAt = at + kFilterConditionSize;
    if (!ReadDoper(rest, at, textAt, value)) return false;
    if (value.Kind == TFilterCondition::TKind::Blanks) {
      c.Blank = true;
    } else if (value.Compare != TFilterCompare::Equal) {
      return false;
    } else if (value.Kind == TFilterCondition::TKind::Text) {
      c.Values.push_back(std::move(value.Text));
    } else if (value.Kind == TFilterCondition::TKind::Number) {
      // Shown values are compared as text; a number stands for its general text.
      c.Values.push_back(rtl::FloatToStr(value.Number, rtl::TFormatSettings::EnglishUS()));
    } else if (value.Kind == TFilterCondition::TKind::Boolean) {
      c.Values.push_back(value.Number != 0 ? u"TRUE" : u"FALSE");
    } else {
      return false;
    }
    at = textAt;
  }
  for (uint32_t g = 0; g < dateGroups; ++g, at += kFilterDateGroupSize) {
    if (rest.size() - at < kFilterDateGroupSize) return false;
    const uint32_t grouping = FilterU32(rest, at + kFilterDateGroupKindAt);
    if (grouping > 5) return false;
    const int32_t parts[6] = {
        FilterU16(rest, at),
        FilterU16(rest, at + 2),
        static_cast<int32_t>(std::min<uint32_t>(FilterU32(rest, at + 4), 0x7FFF)),
        FilterU16(rest, at + 8),
        FilterU16(rest, at + 10),
        FilterU16(rest, at + 12)};
    TFilterDateGroup group;
    group.Grouping = static_cast<TFilterDateGrouping>(grouping);
    for (uint32_t i = 0; i <= grouping; ++i) {
      if (!FilterDateGroupPartInRange(i, parts[i])) return false;
      group.Parts[i] = parts[i];
    }
    c.DateGroups.push_back(group);
  }
  return true;
}

TXlsFilterCriterion ReadAutoFilter12(const TxBaseRecord& record) {
  TXlsFilterCriterion read;
  const TBytes& data = record.Data;
  if (data.size() < kFilter12EntryAt + 2) return read;
  read.Column = FilterU16(data, kFilter12EntryAt);
  if (data.size() < kFilter12Size) {
    read.Refusal = u"autofilter criteria that do not read";
    return read;
  }
  const uint32_t kind = FilterU32(data, kFilter12KindAt);
  if (kind == kFilter12CellColor || kind == kFilter12FontColor) {
    // The colour is shown as a format block after the fixed part.
    const bool font = kind == kFilter12FontColor;
    read.Criterion.Kind =
        font ? TFilterCriterion::TKind::FontColor : TFilterCriterion::TKind::CellColor;
    const TBytes block = Filter12Rest(record);
    if (!TDxfBiff::ReadDxfnColors(block, read.ColorFormat) ||
        (font ? !read.ColorFormat.FontApply.Color : !read.ColorFormat.Fill))
      read.Refusal = u"autofilter criteria by cell or font colour that do not read";
    return read;
  }
  if (kind == kFilter12Icon) {
    // The icon set, then the icon's number in it.
    const TBytes rest = Filter12Rest(record);
    read.Criterion.Kind = TFilterCriterion::TKind::Icon;
    if (rest.size() < 8) {
      read.Refusal = u"autofilter criteria by icon that do not read";
      return read;
    }
    const uint32_t set = FilterU32(rest, 0), icon = FilterU32(rest, 4);
    if (set >= kFilter12IconSets ||
        icon >= static_cast<uint32_t>(TCondFormatShown::IconCount(static_cast<int32_t>(set)))) {
      read.Refusal = u"autofilter criteria by icon that do not read";
      return read;
    }
    read.Criterion.IconSet = static_cast<int32_t>(set);
    read.Criterion.IconId = static_cast<int32_t>(icon);
    return read;
  }
  if (kind != kFilter12Values) {
    read.Refusal = u"autofilter criteria that do not read";
    return read;
  }
  if (const uint32_t dynamic = FilterU32(data, kFilter12DynamicAt); dynamic != 0) {
    read.Criterion.Kind = TFilterCriterion::TKind::Dynamic;
    read.Criterion.Dynamic = TXlsFilterCriteria::DynamicOf(dynamic);
    if (read.Criterion.Dynamic == TFilterDynamic::None)
      read.Refusal = u"autofilter criteria that do not read";
    return read;
  }
  if (!ReadFilter12Values(Filter12Rest(record), FilterU32(data, kFilter12CriteriaAt),
                          FilterU32(data, kFilter12DatesAt), read.Criterion))
    read.Refusal = u"autofilter criteria that do not read";
  return read;
}

}  // namespace

TFilterDynamic TXlsFilterCriteria::DynamicOf(uint32_t number) {
  // 1 and 2 compare with the average; from 8 the periods counted from today, from 0x18 the
  // quarters and from 0x1C the months, in the order the values list them.
  constexpr uint32_t kPeriods = 8, kQuarters = 0x18, kMonths = 0x1C;
  const auto at = [](TFilterDynamic first, uint32_t k) {
    return static_cast<TFilterDynamic>(static_cast<uint32_t>(first) + k);
  };
  if (number == 1) return TFilterDynamic::AboveAverage;
  if (number == 2) return TFilterDynamic::BelowAverage;
  if (number >= kPeriods && number < kPeriods + 16)
    return at(TFilterDynamic::Tomorrow, number - kPeriods);
  if (number >= kQuarters && number < kQuarters + 4)
    return at(TFilterDynamic::Q1, number - kQuarters);
  if (number >= kMonths && number < kMonths + 12) return at(TFilterDynamic::M1, number - kMonths);
  return TFilterDynamic::None;
}

TXlsFilterCriterion TXlsFilterCriteria::Read(const TxBaseRecord& record) {
  if (record.Id == TSortAndFilter::kAutoFilter && record.Data.size() >= 2)
    return ReadAutoFilter(record.Data);
  if (record.Id == TSortAndFilter::kAutoFilter12) return ReadAutoFilter12(record);
  return {};
}

std::map<int32_t, TXlsFilterCriterion> TXlsFilterCriteria::ReadAll(
    const TSheetObjectRecords& records) {
  std::map<int32_t, TXlsFilterCriterion> criteria;
  for (const uint16_t id : {TSortAndFilter::kAutoFilter12, TSortAndFilter::kAutoFilter})
    for (int32_t i = 0; i < records.Get_Count(); ++i) {
      const TxBaseRecord& record = *records.Get_Item(i);
      if (record.Id != id) continue;
      TXlsFilterCriterion read = Read(record);
      if (read.Column >= 0) criteria.emplace(read.Column, std::move(read));
    }
  return criteria;
}
