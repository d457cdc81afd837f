#include "workbook/xls/XlsPivotViewSettings.h"

#include <algorithm>
#include <exception>
#include <map>

#include "workbook/xls/XlsPivotRecordIds.h"

namespace {

/// A count of characters saying the text is absent.
constexpr uint16_t kNoText = 0xFFFF;
/// The longest caption or style name a view holds.
constexpr uint16_t kMaxNameLength = 255;
/// SXADDL's classes and kinds read here: the view's version-12 layout, its table style and the
/// captions of its compact headers; the fields' version-10 and version-12 settings, each between
/// the record naming the field and the one ending its settings.
constexpr uint8_t kClassView = 0x00;
constexpr uint8_t kClassField = 0x01;
constexpr uint8_t kClassField12 = 0x17;
constexpr uint8_t kKindId = 0x00;
constexpr uint8_t kKindVersion10 = 0x02;
constexpr uint8_t kKindVersion12 = 0x19;
constexpr uint8_t kKindTableStyle = 0x1E;
constexpr uint8_t kKindCompactRowHeader = 0x1F;
constexpr uint8_t kKindCompactColHeader = 0x20;
constexpr uint8_t kKindEnd = 0xFF;
/// The defined bits of a field's version-10 settings (drop-down hidden) and version-12 settings
/// (level hidden, member property as caption, compact, not sorted by default, new items in
/// filters).
constexpr uint32_t kField10Bits = 0x0002;
constexpr uint32_t kField12Bits = 0x0000003E;
/// SXADDL's data after its header (record id, future-record flags, class and kind) and six
/// reserved bytes.
constexpr size_t kAddlDataAt = 12;
/// The style-client bits: last column, row stripes, column stripes, row headers, column headers,
/// default style; the rest are reserved.
constexpr uint16_t kStyleBits = 0x007E;
/// SXVIEWEX9's option bits: print titles, line mode, item labels repeated on each page; the rest
/// are reserved.
constexpr uint32_t kViewEx9Bits = 0x00000026;
/// The version-12 layout's reserved bits.
constexpr uint32_t kLayout12Reserved = 0xFE001401;
/// SXVDEX's reserved option bits (bits 6, 8 and 16 to 20).
constexpr uint32_t kFieldOptionsReserved = 0x001F0140;
/// SXRULE's area kinds past "button" (top right and later) have no package form read here.
constexpr int32_t kLastAreaType = 5;
/// SXFILT's size, and the subtotal bits it may set (default through varp).
constexpr size_t kFilterSize = 10;
constexpr int32_t kSubtotalBits = 0x0FFF;

/// One axis bit, or none.
bool IsAxis(int32_t axis) { return axis == 0 || axis == 1 || axis == 2 || axis == 4 || axis == 8; }

/// Characters after an option byte whose bit 0 says two bytes a character; any other option bit
/// (rich text, phonetic) is not part of these texts' layout.
bool ReadChars(TVzByteReader& r, uint16_t count, UString& text) {
  const uint8_t options = r.ReadU8();
  if ((options & 0xFE) != 0) return false;
  const size_t width = (options & 0x01) ? 2 : 1;
  if (r.Remaining() / width < count) return false;
  text.clear();
  text.reserve(count);
  for (uint16_t i = 0; i < count; ++i)
    text.push_back(static_cast<char16_t>(width == 2 ? r.ReadU16() : r.ReadU8()));
  return true;
}

/// A text whose count was read before, absent for kNoText.
bool ReadOptionalChars(TVzByteReader& r, uint16_t count, std::optional<UString>& text) {
  if (count == kNoText) return true;
  if (count > kMaxNameLength) return false;
  UString read;
  if (!ReadChars(r, count, read)) return false;
  text = std::move(read);
  return true;
}

/// SXVIEWEX9 after its header and option bits: the autoformat number, then the grand totals'
/// caption with its count; the caption ends the record.
bool ReadGrandCaption(TVzByteReader& r, UString& caption) {
  r.Skip(2);
  const uint16_t count = r.ReadU16();
  if (count > kMaxNameLength || !ReadChars(r, count, caption)) return false;
  return r.Remaining() == 0;
}

/// SXVIEWEX9's print options and grand totals' caption into `settings`; nothing when the record
/// does not read. Four reserved bytes may stand before the autoformat number: the caption must
/// end the record exactly in one reading and not in the other.
void ReadViewEx9(TByteSpan data, TBiffPivotViewSettings& settings) {
  std::optional<UString> found;
  uint32_t flags = 0;
  int32_t readings = 0;
  for (const size_t captionAt : {size_t{8}, size_t{12}}) {
    try {
      TVzByteReader r(data);
      if (r.ReadU16() != pivot_id::kSxViewEx9) return;
      r.Skip(2);
      flags = r.ReadU32();
      r.Skip(captionAt - 8);
      UString caption;
      if (!ReadGrandCaption(r, caption)) continue;
      ++readings;
      found = std::move(caption);
    } catch (const std::exception&) {
    }
  }
  if (readings != 1 || (flags & ~kViewEx9Bits) != 0) return;
  settings.PrintOptions = flags;
  if (!found->empty()) settings.GrandTotalCaption = std::move(found);
}

/// SXADDL's table style of a view: its bits, then its name with a 16-bit count in UTF-16.
std::optional<TBiffPivotStyleInfo> ReadTableStyle(TVzByteReader& r) {
  const uint16_t bits = r.ReadU16();
  const uint16_t count = r.ReadU16();
  if ((bits & ~kStyleBits) != 0 || count > kMaxNameLength || r.Remaining() != 2u * count)
    return std::nullopt;
  TBiffPivotStyleInfo style;
  for (uint16_t i = 0; i < count; ++i) style.Name.push_back(static_cast<char16_t>(r.ReadU16()));
  style.LastColumn = (bits & 0x0002) != 0;
  style.RowStripes = (bits & 0x0004) != 0;
  style.ColStripes = (bits & 0x0008) != 0;
  style.RowHeaders = (bits & 0x0010) != 0;
  style.ColHeaders = (bits & 0x0020) != 0;
  // A style record naming none shows the default style.
  if ((bits & 0x0040) == 0 && style.Name.empty()) return std::nullopt;
  return style;
}

/// SXADDL's version-12 layout of a view: 32 option bits, perhaps two reserved bytes after.
std::optional<TBiffPivotLayout12> ReadLayout12(TVzByteReader& r) {
  TBiffPivotLayout12 layout;
  layout.Flags = r.ReadU32();
  if ((layout.Flags & kLayout12Reserved) != 0) return std::nullopt;
  if (r.Remaining() == 2 && r.ReadU16() != 0) return std::nullopt;
  if (r.Remaining() != 0) return std::nullopt;
  return layout;
}

/// A text of an SXADDL record after its header: the count of characters (32 bits) and two
/// reserved bytes, then the characters after their option byte. A text continued in later records
/// (fewer characters here than its count) is not read, nor one shorter than its count says.
std::optional<UString> ReadAdditionText(TVzByteReader& r) {
  try {
    const uint32_t count = r.ReadU32();
    if (r.ReadU16() != 0 || count == 0 || count > kMaxNameLength) return std::nullopt;
    UString text;
    if (!ReadChars(r, static_cast<uint16_t>(count), text) || r.Remaining() != 0)
      return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// A field's settings bits after six reserved bytes: a 16-bit word for version 10, a 32-bit one
/// for version 12, each followed by two reserved bytes; none when a reserved bit or byte is set
/// or the record is shorter or longer.
std::optional<uint32_t> ReadFieldBits(TVzByteReader& r, uint8_t kind) {
  try {
    for (int32_t i = 0; i < 6; ++i)
      if (r.ReadU8() != 0) return std::nullopt;
    const uint32_t bits = kind == kKindVersion10 ? r.ReadU16() : r.ReadU32();
    const uint32_t defined = kind == kKindVersion10 ? kField10Bits : kField12Bits;
    if ((bits & ~defined) != 0 || r.ReadU16() != 0 || r.Remaining() != 0) return std::nullopt;
    return bits;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// The reading of a view's field settings: those read so far by class and field name (none where
/// two name one field), and the settings open: the field's name and class, the bits read, and
/// whether a record of them did not read.
struct TFieldAdditionState {
  std::map<UString, std::optional<uint32_t>> Read[2];
  std::optional<UString> Open;
  uint8_t Class = 0;
  std::optional<uint32_t> Bits;
  bool Broken = false;
};

/// One SXADDL record of a field's class: the record naming the field opens its settings, the
/// settings record of the same class fills them, and the end record closes them. Settings a
/// record of which does not read, or that are not closed, are left out.
void ReadFieldAddition(TVzByteReader& r, uint8_t cls, uint8_t kind, TFieldAdditionState& state) {
  if (kind == kKindId) {
    state.Open = ReadAdditionText(r);
    state.Class = cls;
    state.Bits.reset();
    state.Broken = false;
    return;
  }
  if (!state.Open) return;
  if (cls != state.Class) {
    state.Open.reset();
  } else if (kind == kKindEnd) {
    if (!state.Broken && state.Bits) {
      // A second field's settings of the same name: which field each is of is not known.
      auto [at, added] =
          state.Read[cls == kClassField ? 0 : 1].try_emplace(*state.Open, state.Bits);
      if (!added) at->second.reset();
    }
    state.Open.reset();
  } else if ((cls == kClassField && kind == kKindVersion10) ||
             (cls == kClassField12 && kind == kKindVersion12)) {
    state.Bits = ReadFieldBits(r, kind);
    state.Broken = state.Broken || !state.Bits;
  }
}

/// One SXADDL record of the view's own class or of its fields' classes into `settings`; records
/// of other classes (caches, filters) and kinds are not read here.
void ReadAddition(TByteSpan data, TFieldAdditionState& state, TBiffPivotViewSettings& settings) {
  try {
    TVzByteReader r(data);
    if (r.ReadU16() != pivot_id::kSxAddl) return;
    r.Skip(2);
    const uint8_t cls = r.ReadU8();
    const uint8_t kind = r.ReadU8();
    if (cls == kClassField || cls == kClassField12) {
      ReadFieldAddition(r, cls, kind, state);
      return;
    }
    if (cls != kClassView) return;
    if (kind == kKindCompactRowHeader || kind == kKindCompactColHeader) {
      std::optional<UString> caption = ReadAdditionText(r);
      if (caption)
        (kind == kKindCompactRowHeader ? settings.RowHeaderCaption : settings.ColHeaderCaption) =
            std::move(caption);
      return;
    }
    if (kind != kKindTableStyle && kind != kKindVersion12) return;
    for (size_t i = 6; i < kAddlDataAt; ++i)
      if (r.ReadU8() != 0) return;
    if (kind == kKindTableStyle) {
      if (auto style = ReadTableStyle(r)) settings.Style = std::move(style);
    } else if (auto layout = ReadLayout12(r)) {
      settings.Layout12 = layout;
    }
  } catch (const std::exception&) {
    // A record shorter than its layout: the setting is left out.
  }
}

/// SXRULE: an area; false when it does not read or has an area kind not read here.
bool ReadRule(TByteSpan data, TBiffPivotArea& area, int32_t& filterCount) {
  if (data.size() != 8) return false;
  TVzByteReader r(data);
  area.FieldPosition = r.ReadU8();
  const uint8_t field = r.ReadU8();
  const uint16_t bits = r.ReadU16();
  const uint16_t reserved = r.ReadU16();
  filterCount = r.ReadU16();
  if (reserved != 0) return false;
  area.Field = field == 0xFF ? -1 : field == 0xFE ? -2 : field;
  area.Axis = bits & 0x000F;
  area.Type = (bits >> 4) & 0x000F;
  if (!IsAxis(area.Axis) || area.Type > kLastAreaType) return false;
  area.DataOnly = (bits & 0x0200) != 0;
  area.LabelOnly = (bits & 0x0400) != 0;
  area.GrandRow = (bits & 0x0800) != 0;
  area.GrandCol = (bits & 0x1000) != 0;
  area.CacheIndex = (bits & 0x4000) != 0;
  return true;
}

/// SXFILT: the axis bits and the field's place on the axis, the field, its subtotals, whether
/// the items are selected, and the count of items the SXITM after it gives. False when a
/// reserved bit is set or the axis is not one.
bool ReadFilter(TByteSpan data, TBiffPivotAreaFilter& filter, int32_t& itemCount) {
  if (data.size() != kFilterSize) return false;
  TVzByteReader r(data);
  const uint16_t head = r.ReadU16();
  filter.Field = static_cast<int16_t>(r.ReadU16());
  filter.Subtotals = r.ReadU16();
  const uint16_t flags = r.ReadU16();
  itemCount = static_cast<int16_t>(r.ReadU16());
  filter.Axis = head & 0x000F;
  filter.Position = (head >> 4) & 0x03FF;
  filter.Selected = (flags & 0x0001) != 0;
  return (head & 0xC000) == 0 && (flags & ~0x0001) == 0 &&
         (filter.Subtotals & ~kSubtotalBits) == 0 && IsAxis(filter.Axis) && itemCount >= 0;
}

}  // namespace

std::optional<TBiffPivotViewOptions> TXlsPivotViewSettings::ReadOptions(TByteSpan data) {
  try {
    TVzByteReader r(data);
    TBiffPivotViewOptions o;
    r.Skip(2);  // the count of formats
    const uint16_t errorCount = r.ReadU16();
    const uint16_t missingCount = r.ReadU16();
    const uint16_t tagCount = r.ReadU16();
    r.Skip(6);  // selections, page rows and columns
    o.Flags = r.ReadU32();
    const uint16_t pageStyleCount = r.ReadU16();
    const uint16_t tableStyleCount = r.ReadU16();
    const uint16_t vacatedStyleCount = r.ReadU16();
    if (!ReadOptionalChars(r, errorCount, o.ErrorCaption) ||
        !ReadOptionalChars(r, missingCount, o.MissingCaption) ||
        !ReadOptionalChars(r, tagCount, o.Tag) ||
        !ReadOptionalChars(r, pageStyleCount, o.PageStyle) ||
        !ReadOptionalChars(r, tableStyleCount, o.TableStyle) ||
        !ReadOptionalChars(r, vacatedStyleCount, o.VacatedStyle))
      return std::nullopt;
    return o;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<TBiffPivotFieldOptions> TXlsPivotViewSettings::ReadFieldOptions(TByteSpan data) {
  try {
    TVzByteReader r(data);
    TBiffPivotFieldOptions o;
    o.Flags = r.ReadU32();
    const uint16_t sortField = r.ReadU16();
    o.AutoSortField = sortField == 0xFFFF ? -1 : sortField;
    const uint16_t rankField = r.ReadU16();
    o.AutoShowField = rankField == 0xFFFF ? -1 : rankField;
    o.NumberFormat = r.ReadU16();
    const uint16_t captionCount = r.ReadU16();
    if ((o.Flags & kFieldOptionsReserved) != 0 || r.ReadU32() != 0 || r.ReadU32() != 0)
      return std::nullopt;
    if (!ReadOptionalChars(r, captionCount, o.SubtotalCaption) || r.Remaining() != 0)
      return std::nullopt;
    return o;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void TXlsPivotViewSettings::ReadNewer(std::span<const TBiffPivotRecord> records,
                                      TBiffPivotViewSettings& settings) {
  TFieldAdditionState fields;
  for (const TBiffPivotRecord& rec : records) {
    if (rec.Id == pivot_id::kSxViewEx9 && !settings.PrintOptions)
      ReadViewEx9(rec.Data, settings);
    else if (rec.Id == pivot_id::kSxAddl)
      ReadAddition(rec.Data, fields, settings);
  }
  // Settings never ended were not taken.
  for (int32_t version = 0; version < 2; ++version)
    for (const auto& [name, bits] : fields.Read[version])
      if (bits) (version == 0 ? settings.FieldVersion10 : settings.FieldVersion12)[name] = *bits;
}

std::optional<std::vector<TBiffPivotAreaFilter>> TXlsPivotViewSettings::ReadAreaFilters(
    std::span<const TBiffPivotRecord> records, size_t& at, int32_t count, int32_t fieldCount) {
  std::vector<TBiffPivotAreaFilter> filters;
  if (count < 0 || static_cast<size_t>(count) > records.size() - std::min(at, records.size()))
    return std::nullopt;
  filters.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (at >= records.size() || records[at].Id != pivot_id::kSxFilt) return std::nullopt;
    TBiffPivotAreaFilter filter;
    int32_t itemCount = 0;
    if (!ReadFilter(records[at++].Data, filter, itemCount)) return std::nullopt;
    if (filter.Field != kBiffPivotDataFields && (filter.Field < 0 || filter.Field >= fieldCount))
      return std::nullopt;
    // The items' places, each a signed word; a filter naming none may go without its SXITM.
    const bool listed = at < records.size() && records[at].Id == pivot_id::kSxItm;
    if (itemCount > 0 && !listed) return std::nullopt;
    if (listed) {
      const TByteSpan items = records[at++].Data;
      if (items.size() != 2 * static_cast<size_t>(itemCount)) return std::nullopt;
      TVzByteReader r(items);
      filter.Items.reserve(static_cast<size_t>(itemCount));
      for (int32_t k = 0; k < itemCount; ++k) {
        const int16_t item = static_cast<int16_t>(r.ReadU16());
        if (item < 0) return std::nullopt;
        filter.Items.push_back(item);
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

std::optional<TBiffPivotArea> TXlsPivotViewSettings::ReadArea(
    std::span<const TBiffPivotRecord> records, size_t& at, int32_t fieldCount) {
  TBiffPivotArea area;
  int32_t filterCount = 0;
  if (at >= records.size() || records[at].Id != pivot_id::kSxRule ||
      !ReadRule(records[at++].Data, area, filterCount) || area.Field >= fieldCount)
    return std::nullopt;
  std::optional<std::vector<TBiffPivotAreaFilter>> filters =
      ReadAreaFilters(records, at, filterCount, fieldCount);
  if (!filters) return std::nullopt;
  area.Filters = std::move(*filters);
  return area;
}

std::vector<TBiffPivotFormat> TXlsPivotViewSettings::ReadFormats(
    std::span<const TBiffPivotRecord> records, int32_t fieldCount) {
  std::vector<TBiffPivotFormat> formats;
  for (size_t at = 0; at < records.size();) {
    if (records[at].Id != pivot_id::kSxFormat) {
      ++at;
      continue;
    }
    // SXFORMAT: the kind and the size of the differential format; then SXRULE, each SXFILT
    // with its SXITM, and SXDXF when the format has one.
    const TByteSpan head = records[at++].Data;
    TBiffPivotFormat format;
    bool ok = head.size() == 4;
    size_t dxfSize = 0;
    if (ok) {
      TVzByteReader r(head);
      format.Action = r.ReadU16();
      dxfSize = r.ReadU16();
      ok = format.Action <= 1;
    }
    std::optional<TBiffPivotArea> area;
    if (ok) area = ReadArea(records, at, fieldCount);
    ok = ok && area.has_value();
    if (ok) format.Area = std::move(*area);
    if (ok && dxfSize > 0) {
      ok = at < records.size() && records[at].Id == pivot_id::kSxDxf &&
           records[at].Data.size() == dxfSize;
      if (ok) format.Dxf.assign(records[at].Data.begin(), records[at].Data.end());
      ++at;
    }
    // A format applied sets a differential format; a cleared one none.
    ok = ok && (format.Action == 1) == !format.Dxf.empty();
    while (at < records.size() &&
           (records[at].Id == pivot_id::kSxRule || records[at].Id == pivot_id::kSxFilt ||
            records[at].Id == pivot_id::kSxItm || records[at].Id == pivot_id::kSxDxf))
      ++at;  // the rest of a format left out
    if (ok) formats.push_back(std::move(format));
  }
  return formats;
}
