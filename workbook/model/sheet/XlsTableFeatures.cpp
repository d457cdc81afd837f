#include "workbook/model/sheet/XlsTableFeatures.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsSortData.h"

namespace {

constexpr uint16_t kFeatHdr11 = 0x0871;
constexpr uint16_t kFeat11 = 0x0872;
constexpr uint16_t kList12 = 0x0877;
constexpr uint16_t kFeat12 = 0x0878;
constexpr uint16_t kAutoFilter12 = 0x087E;

// AUTOFILTER12: a future-record header naming the column's cells, the column (from the table's
// first), the hidden-arrow flag, the filter's kind, its dynamic filter, the counts of criteria
// and of date groups, flags, the table's id and the custom view (none for a table's filter); the
// colour or icon it shows follows, the criteria come in its continuations.
constexpr size_t kFilter12EntryAt = 12;
constexpr size_t kFilter12CriteriaAt = 26;
constexpr size_t kFilter12DatesAt = 30;
constexpr size_t kFilter12TableAt = 40;
constexpr size_t kFilter12ViewAt = 44;
constexpr size_t kFilter12Size = 60;
constexpr size_t kViewGuidSize = 16;
constexpr uint16_t kFrtNamesCells = 1;

constexpr uint16_t kSharedFeatureList = 5;  // isf: the feature is a table
constexpr uint32_t kCachedDataSize = 64;    // cbFSData: the fixed part of a table's data
constexpr uint32_t kNoStyle = 0xFFFFFFFF;
// The first future-record header holds the id, its flags and 8 reserved bytes; a reference
// header (FEAT11) puts the range it covers in place of the reserved bytes.
constexpr size_t kFrtHeaderSize = 12;
// Data bytes one record holds.
constexpr size_t kMaxRecordData = 8224;
// SORTDATA: flags of the sort and of a key.
constexpr uint16_t kSortColumns = 1u << 0;  // left to right: the keys are rows
constexpr uint16_t kSortCaseSensitive = 1u << 1;
constexpr uint16_t kSortAltMethod = 1u << 2;  // strokes or pinyin rather than the usual order
constexpr uint16_t kSortKindShift = 3;
constexpr uint16_t kKeyDescending = 1u << 0;
constexpr uint16_t kKeySortOnShift = 1;  // 4 bits: what a key sorts on; 0 its values
// A key by icon names one of the icon sets of conditional formats and an icon of it.
constexpr int32_t kMaxIconSet = 16;
constexpr int32_t kMaxIconId = 4;
// A key by colour: the format block's flags at least (the colour follows them).
constexpr size_t kMinColorBlock = 6;

// LIST12 kinds.
constexpr uint16_t kListFormats = 0;  // formats and cell styles of the table's parts
constexpr uint16_t kListStyle = 1;
constexpr uint16_t kListName = 2;

// Flags of a table.
constexpr uint32_t kTableAutoFilter = 1u << 1;
constexpr uint32_t kTablePersistAutoFilter = 1u << 2;
constexpr uint32_t kTableLoadIdDeleted = 1u << 5;
constexpr uint32_t kTableShownTotalRow = 1u << 6;
constexpr uint32_t kTableSingleCell = 1u << 9;
constexpr uint32_t kTableLoadSharePointName = 1u << 14;
constexpr uint32_t kTableLoadIdChanged = 1u << 15;
constexpr uint32_t kTableVersionShift = 16;
constexpr uint32_t kTableVersion = 0xC;
constexpr uint32_t kTableLoadEntryId = 1u << 20;
constexpr uint32_t kTableLoadInvalidCells = 1u << 21;
constexpr uint32_t kTablePublished = 1u << 24;
// Parts of a table these records hold that the model does not read.
constexpr uint32_t kTableUnreadParts = kTableLoadIdDeleted | kTableSingleCell |
                                       kTableLoadSharePointName | kTableLoadIdChanged |
                                       kTableLoadEntryId | kTableLoadInvalidCells;

// Flags of a column.
constexpr uint32_t kFieldAutoFilter = 1u << 0;
constexpr uint32_t kFieldLoadXmlMap = 1u << 2;
constexpr uint32_t kFieldLoadFormula = 1u << 3;
constexpr uint32_t kFieldLoadTotalFormula = 1u << 7;
constexpr uint32_t kFieldLoadTotalArray = 1u << 8;
constexpr uint32_t kFieldSaveStyleName = 1u << 9;
constexpr uint32_t kFieldLoadTotalText = 1u << 10;
constexpr uint32_t kFieldAutoCreateCalcColumn = 1u << 11;
constexpr uint32_t kFieldUnreadParts = kFieldLoadXmlMap;
// A style number meaning none.
constexpr int32_t kNoStyleNumber = -1;
// A column's filter criterion: the size of an AUTOFILTER record's data, 2 unused bytes, the
// data. The data holds at least the column, flags and two conditions; a record's room caps it.
constexpr uint32_t kMinFilterSize = 24;
constexpr uint32_t kMaxFilterSize = 2112;
// A totals row cell with a formula of its own.
constexpr uint32_t kTotalsCustom = 9;

// Flags of a table's style.
constexpr uint16_t kStyleFirstColumn = 1u << 0;
constexpr uint16_t kStyleLastColumn = 1u << 1;
constexpr uint16_t kStyleRowStripes = 1u << 2;
constexpr uint16_t kStyleColumnStripes = 1u << 3;
constexpr uint16_t kStyleDefault = 1u << 6;

// The totals functions by their number in these records (0: none, 9: a formula of its own).
constexpr std::array<UStringView, 9> kTotalsFunctions = {
    u"", u"average", u"count", u"countNums", u"max", u"min", u"sum", u"stdDev", u"var"};

// The package attributes naming the differential formats of a table's parts (by TXlsxTablePart)
// and the cell styles of its header row, data and totals row.
constexpr std::array<UStringView, kXlsxTablePartCount> kPartDxfAttributes = {
    u"headerRowDxfId",       u"dataDxfId",           u"totalsRowDxfId", u"tableBorderDxfId",
    u"headerRowBorderDxfId", u"totalsRowBorderDxfId"};
// Those of a column's totals cell and data: what its records hold for its totals cell and for
// the rows inserted into it.
constexpr UStringView kColumnTotalsDxf = u"totalsRowDxfId";
constexpr UStringView kColumnDataDxf = u"dataDxfId";
// That of a column's header cell: the records hold it for a table without a header row.
constexpr UStringView kColumnHeaderDxf = u"headerRowDxfId";
constexpr std::array<UStringView, 3> kPartStyleAttributes = {
    u"headerRowCellStyle", u"dataCellStyle", u"totalsRowCellStyle"};

// ---- reading

// A damaged record: the caller keeps the records as read.
struct EUnreadable {};

class TFeatReader {
 public:
  explicit TFeatReader(TByteSpan data) : data_(data) {}
  uint8_t U8() { return Take(1)[0]; }
  uint16_t U16() { return static_cast<uint16_t>(BitConverter::ToUInt16(Take(2), 0)); }
  uint32_t U32() { return BitConverter::ToUInt32(Take(4), 0); }
  void Skip(size_t count) { Take(count); }
  TBytes Bytes(size_t count) {
    const TByteSpan bytes = Take(count);
    return TBytes(bytes.begin(), bytes.end());
  }
  // An XLUnicodeString: a 16-bit count, an option byte (bit 0: two bytes a character).
  // (Option bits past the first stand for rich text or phonetic blocks: not read.)
  UString Text() { return Chars(U16()); }
  // A formula of a column: the size of what follows, then a length word and the tokens (which
  // a table's formulas hold without extra data).
  TBytes Formula() {
    const uint16_t size = U16();
    const TByteSpan bytes = Take(size);
    if (size < 2 || BitConverter::ToUInt16(bytes, 0) != size - 2) throw EUnreadable();
    return TBytes(bytes.begin(), bytes.end());
  }
  // A rectangle of 32-bit lines: first row, last row, first column, last column.
  TXlsCellRange Rect() {
    const uint32_t top = U32();
    const uint32_t bottom = U32();
    const uint32_t left = U32();
    const uint32_t right = U32();
    if (top > bottom || left > right || bottom > TVzConsts::kXlsLastRow ||
        right > TVzConsts::kXlsLastCol)
      throw EUnreadable();
    return TXlsCellRange::Create(static_cast<int32_t>(top), static_cast<int32_t>(left),
                                 static_cast<int32_t>(bottom), static_cast<int32_t>(right));
  }
  // A string without its count: an option byte (bit 0: two bytes a character), the characters.
  UString Chars(uint32_t count) {
    const uint8_t options = U8();
    if ((options & 0xFE) != 0 || count > 0xFFFF) throw EUnreadable();
    UString text;
    if (options & 1) {
      const TByteSpan bytes = Take(size_t{2} * count);
      for (size_t i = 0; i < count; ++i)
        text += static_cast<char16_t>(BitConverter::ToUInt16(bytes, static_cast<int64_t>(2 * i)));
    } else {
      for (const uint8_t b : Take(count)) text += static_cast<char16_t>(b);
    }
    return text;
  }
  bool AtEnd() const { return pos_ == data_.size(); }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  TXlsCellRange Ref8() {
    const int32_t top = U16();
    const int32_t bottom = U16();
    const int32_t left = U16();
    const int32_t right = U16();
    if (top > bottom || left > right) throw EUnreadable();
    return TXlsCellRange::Create(top, left, bottom, right);
  }

 private:
  TByteSpan Take(size_t count) {
    if (count > data_.size() - pos_) throw EUnreadable();
    const TByteSpan part = data_.subspan(pos_, count);
    pos_ += count;
    return part;
  }
  TByteSpan data_;
  size_t pos_ = 0;
};

// A record's data with its CONTINUEFRT11 records joined on (each after its own header).
TBytes JoinedData(const TxBaseRecord& record) {
  for (const TxBaseRecord* next = record.Continue.get(); next; next = next->Continue.get())
    if (next->Id != BiffId::kContinueFrt11) throw EUnreadable();
  TBytes data;
  if (!TContinuedData::Join(record, data)) throw EUnreadable();
  return data;
}

// A format block of these records (DXFN): flags saying which parts follow, then those parts, of
// fixed sizes but the number format written out (its size first, itself counted).
constexpr uint32_t kDxfnHasNumber = 1u << 25, kDxfnHasFont = 1u << 26, kDxfnHasAlignment = 1u << 27,
                   kDxfnHasBorder = 1u << 28, kDxfnHasPattern = 1u << 29,
                   kDxfnHasProtection = 1u << 30;
constexpr uint16_t kDxfnUserNumber = 1u << 0;
constexpr size_t kDxfnFlagsSize = 6;
constexpr size_t kDxfnFontSize = 118, kDxfnAlignmentSize = 8, kDxfnBorderSize = 8,
                 kDxfnPatternSize = 4, kDxfnProtectionSize = 2;
// The extension a format block may carry after it: three reserved words, a count of properties,
// each property a type, its size (itself counted) and its data.
constexpr size_t kXfExtHeaderSize = 8;
constexpr size_t kExtPropHeaderSize = 4;

// The size of the format block `block` starts with; EUnreadable when it runs past it.
size_t DxfnSize(TByteSpan block) {
  TFeatReader r(block);
  const uint32_t flags = r.U32();
  const uint16_t more = r.U16();
  if (flags & kDxfnHasNumber) {
    if (more & kDxfnUserNumber) {
      const uint16_t size = r.U16();
      if (size < 2) throw EUnreadable();
      r.Skip(size - 2u);
    } else {
      r.Skip(2);
    }
  }
  if (flags & kDxfnHasFont) r.Skip(kDxfnFontSize);
  if (flags & kDxfnHasAlignment) r.Skip(kDxfnAlignmentSize);
  if (flags & kDxfnHasBorder) r.Skip(kDxfnBorderSize);
  if (flags & kDxfnHasPattern) r.Skip(kDxfnPatternSize);
  if (flags & kDxfnHasProtection) r.Skip(kDxfnProtectionSize);
  return r.Position();
}

// The size of the extension `data` starts with; EUnreadable when it runs past it.
size_t XfExtSize(TByteSpan data) {
  TFeatReader r(data);
  r.Skip(kXfExtHeaderSize - 2);
  for (uint16_t count = r.U16(); count > 0; --count) {
    r.Skip(2);
    const uint16_t size = r.U16();
    if (size < kExtPropHeaderSize) throw EUnreadable();
    r.Skip(size - kExtPropHeaderSize);
  }
  return r.Position();
}

// XfExtSize, or 0 for data that does not read as an extension.
size_t XfExtSizeOrZero(TByteSpan data) {
  try {
    return XfExtSize(data);
  } catch (const EUnreadable&) {
    return 0;
  }
}

// A format block of a table's part: a format block, then, when its size leaves room, the
// extension, which must fill the rest. EUnreadable for one that does not read so.
TBytes FormatList(TFeatReader& r, int32_t size) {
  if (size < 0) throw EUnreadable();
  TBytes block = r.Bytes(static_cast<size_t>(size));
  if (block.empty()) return block;
  const size_t dxfn = DxfnSize(block);
  if (dxfn < block.size() && XfExtSize(TByteSpan(block).subspan(dxfn)) != block.size() - dxfn)
    throw EUnreadable();
  return block;
}

// A style number of these records: -1 for none, else not negative.
int32_t StyleNumber(uint32_t value) {
  const auto number = static_cast<int32_t>(value);
  if (number < kNoStyleNumber) throw EUnreadable();
  return number;
}

TXlsxTableColumn ReadField(TFeatReader& r, bool hasHeader, TBytes& criterion) {
  TXlsxTableColumn column;
  column.Id = static_cast<int32_t>(r.U32());
  r.Skip(8);  // data types of XML-mapped columns
  const uint32_t function = r.U32();
  const auto totalsFormatSize = static_cast<int32_t>(r.U32());
  column.XlsTotalsStyle = StyleNumber(r.U32());
  const uint32_t flags = r.U32();
  const auto dataFormatSize = static_cast<int32_t>(r.U32());
  column.XlsDataStyle = StyleNumber(r.U32());
  if (flags & kFieldUnreadParts) throw EUnreadable();
  column.Name = r.Text();
  r.Text();  // the caption: the name again
  column.XlsTotalsFormat = FormatList(r, totalsFormatSize);
  column.XlsDataFormat = FormatList(r, dataFormatSize);
  criterion.clear();
  if (flags & kFieldAutoFilter) {
    const uint32_t size = r.U32();
    r.Skip(2);
    if (size < kMinFilterSize || size > kMaxFilterSize) throw EUnreadable();
    criterion = r.Bytes(size);
  }
  if (function >= 1 && function < kTotalsFunctions.size())
    column.Attributes.emplace_back(u"totalsRowFunction", UString(kTotalsFunctions[function]));
  else if (function == kTotalsCustom && (flags & kFieldLoadTotalFormula))
    column.Attributes.emplace_back(u"totalsRowFunction", u"custom");
  else if (function != 0)
    throw EUnreadable();
  if (flags & kFieldLoadFormula) column.XlsCalculatedColumnFormula = r.Formula();
  if (flags & kFieldLoadTotalFormula) {
    if (function != kTotalsCustom) throw EUnreadable();
    column.XlsTotalsRowFormula = r.Formula();
    column.TotalsRowArray = (flags & kFieldLoadTotalArray) != 0;
  } else if (flags & kFieldLoadTotalArray) {
    throw EUnreadable();
  }
  if (flags & kFieldLoadTotalText) column.Attributes.emplace_back(u"totalsRowLabel", r.Text());
  column.XlsStyleNamesSaved = (flags & kFieldSaveStyleName) != 0;
  // The format of the column's header cell, which the table does not show.
  if (!hasHeader) column.XlsHeaderFormat = FormatList(r, static_cast<int32_t>(r.U32()));
  if (column.Id <= 0) throw EUnreadable();
  return column;
}

std::unique_ptr<TXlsxTable> ReadFeature(const TxBaseRecord& record) {
  const TBytes data = JoinedData(record);
  TFeatReader r(data);
  r.Skip(4);  // id and flags of the future-record header
  r.Ref8();
  if (r.U16() != kSharedFeatureList) throw EUnreadable();
  r.Skip(1 + 4);
  const uint16_t rangeCount = r.U16();
  r.Skip(4 + 2);  // size of the feature data (the rest of the record), reserved
  if (rangeCount != 1) throw EUnreadable();
  auto table = std::make_unique<TXlsxTable>();
  table->Range = r.Ref8();
  if (r.U32() != 0) throw EUnreadable();  // a table of an outside source
  table->Id = static_cast<int32_t>(r.U32());
  const uint32_t headerRows = r.U32();
  const uint32_t totalsRows = r.U32();
  r.Skip(4);  // the next column id
  if (r.U32() != kCachedDataSize || headerRows > 1 || totalsRows > 1) throw EUnreadable();
  r.Skip(4);  // build number
  const uint32_t flags = r.U32();
  if (flags & kTableUnreadParts) throw EUnreadable();
  r.Skip(4 * 4 + 16);  // cache of outside data, edit mode, hash
  table->Name = r.Text();
  table->DisplayName = table->Name;
  table->HeaderRowCount = static_cast<int32_t>(headerRows);
  table->TotalsRowCount = static_cast<int32_t>(totalsRows);
  table->TotalsRowShown = (flags & kTableShownTotalRow) != 0;
  if (flags & kTablePublished) table->Attributes.emplace_back(u"published", u"1");
  const uint16_t fieldCount = r.U16();
  if (fieldCount != table->Range.Get_ColCount()) throw EUnreadable();
  for (uint16_t i = 0; i < fieldCount; ++i) {
    TXlsxFilterColumn filter;
    table->Columns.push_back(ReadField(r, headerRows > 0, filter.Record));
    if (filter.Record.empty()) continue;
    // The column the criterion stands for is its field's.
    filter.Column = i;
    filter.Record[0] = static_cast<uint8_t>(i);
    filter.Record[1] = static_cast<uint8_t>(i >> 8);
    table->FilterColumns.push_back(std::move(filter));
  }
  if (table->Range.Get_RowCount() < static_cast<int32_t>(headerRows + totalsRows) + 1 ||
      table->Id <= 0 || table->Name.empty())
    throw EUnreadable();
  if ((flags & kTableAutoFilter) && headerRows > 0) {
    table->HasAutoFilter = true;
    table->AutoFilterRange = table->Range;
    table->AutoFilterRange.Bottom -= table->TotalsRowCount;
  } else if (!table->FilterColumns.empty()) {
    throw EUnreadable();  // criteria of a filter the table does not have
  }
  return table;
}

// The formats of a table's parts (LIST12 of that kind): the sizes of the header row's, data's
// and totals row's format blocks each with the style number of that part, the sizes of the
// blocks of the table's, the header row's and the totals row's borders; then the six blocks;
// then the name of each style the numbers give. All must read exactly.
void ReadPartFormats(TFeatReader& r, TXlsxTable& table) {
  std::array<int32_t, kXlsxTablePartCount> sizes{};
  for (size_t part = 0; part < 3; ++part) {
    sizes[part] = static_cast<int32_t>(r.U32());
    table.XlsPartStyles[part] = StyleNumber(r.U32());
  }
  for (size_t part = 3; part < kXlsxTablePartCount; ++part)
    sizes[part] = static_cast<int32_t>(r.U32());
  for (size_t part = 0; part < kXlsxTablePartCount; ++part)
    table.XlsPartFormats[part] = FormatList(r, sizes[part]);
  for (size_t part = 0; part < 3; ++part)
    if (table.XlsPartStyles[part] != kNoStyleNumber) {
      UString name = r.Text();
      if (name.empty()) throw EUnreadable();
      table.Attributes.emplace_back(UString(kPartStyleAttributes[part]), std::move(name));
    }
  if (!r.AtEnd()) throw EUnreadable();
}

// LIST12: its kind and the table it belongs to, then the kind's data.
void ReadList(const TxBaseRecord& record, std::map<int32_t, TXlsxTable*>& byId) {
  if (record.Continue) throw EUnreadable();
  TFeatReader r(record.Data);
  r.Skip(kFrtHeaderSize);
  const uint16_t kind = r.U16();
  const auto found = byId.find(static_cast<int32_t>(r.U32()));
  if (found == byId.end()) throw EUnreadable();
  TXlsxTable& table = *found->second;
  if (kind == kListStyle) {
    const uint16_t flags = r.U16();
    TXlsxTableStyleInfo& style = table.Style;
    style.Present = true;
    style.ShowFirstColumn = (flags & kStyleFirstColumn) != 0;
    style.ShowLastColumn = (flags & kStyleLastColumn) != 0;
    style.ShowRowStripes = (flags & kStyleRowStripes) != 0;
    style.ShowColumnStripes = (flags & kStyleColumnStripes) != 0;
    style.Name = r.Text();
  } else if (kind == kListName) {
    UString name = r.Text();
    if (!name.empty()) table.DisplayName = std::move(name);
    UString comment = r.Text();
    if (!comment.empty()) table.Attributes.emplace_back(u"comment", std::move(comment));
  } else if (kind == kListFormats) {
    ReadPartFormats(r, table);
  } else {
    throw EUnreadable();
  }
}

uint32_t U32At(const TBytes& data, size_t at) {
  return static_cast<uint32_t>(BitConverter::ToUInt32(TByteSpan(data), static_cast<int64_t>(at)));
}

// AUTOFILTER12 of a table: the newer criterion of one column of the table it names, which must
// be read already and show its filter. Its criteria (one a continuation) are kept as they come.
void ReadFilter12(const TxBaseRecord& record, std::map<int32_t, TXlsxTable*>& byId) {
  const TBytes& data = record.Data;
  if (data.size() < kFilter12Size) throw EUnreadable();
  const auto found = byId.find(static_cast<int32_t>(U32At(data, kFilter12TableAt)));
  if (found == byId.end()) throw EUnreadable();
  TXlsxTable& table = *found->second;
  const int32_t column = data[kFilter12EntryAt] | (data[kFilter12EntryAt + 1] << 8);
  const bool view =
      std::any_of(data.begin() + kFilter12ViewAt, data.begin() + kFilter12ViewAt + kViewGuidSize,
                  [](uint8_t b) { return b != 0; });
  if (!table.HasAutoFilter || view || column >= static_cast<int32_t>(table.Columns.size()))
    throw EUnreadable();
  TXlsxFilterColumn filter;
  filter.Column = column;
  filter.Record12 = data;
  for (const TxBaseRecord* next = record.Continue.get(); next; next = next->Continue.get()) {
    if (next->Id != BiffId::kContinueFrt12 || next->Data.size() < kFrtHeaderSize)
      throw EUnreadable();
    filter.Record12Criteria.emplace_back(next->Data.begin() + kFrtHeaderSize, next->Data.end());
  }
  // Each criterion, then each group of dates, comes in a continuation of its own.
  if (static_cast<uint64_t>(U32At(data, kFilter12CriteriaAt)) + U32At(data, kFilter12DatesAt) !=
      filter.Record12Criteria.size())
    throw EUnreadable();
  const auto at = std::find_if(table.FilterColumns.begin(), table.FilterColumns.end(),
                               [column](const TXlsxFilterColumn& f) { return f.Column >= column; });
  if (at != table.FilterColumns.end() && at->Column == column) throw EUnreadable();
  table.FilterColumns.insert(at, std::move(filter));
}

bool Inside(const TXlsCellRange& inner, const TXlsCellRange& outer) {
  return !inner.IsNull() && inner.Top >= outer.Top && inner.Bottom <= outer.Bottom &&
         inner.Left >= outer.Left && inner.Right <= outer.Right;
}

// SORTDATA of a table: the sort state of the table it names, which must be read already.
void ReadSort(const TxBaseRecord& record, std::map<int32_t, TXlsxTable*>& byId) {
  if (record.Continue) throw EUnreadable();
  TFeatReader r(record.Data);
  r.Skip(kFrtHeaderSize);
  const uint16_t flags = r.U16();
  if ((flags >> kSortKindShift & 7) != TSortDataLayout::kSortTable || (flags & kSortAltMethod))
    throw EUnreadable();
  TXlsxSortState sort;
  sort.Present = true;
  sort.ColumnSort = (flags & kSortColumns) != 0;
  sort.CaseSensitive = (flags & kSortCaseSensitive) != 0;
  sort.Ref = r.Rect();
  const uint32_t count = r.U32();
  const auto found = byId.find(static_cast<int32_t>(r.U32()));
  if (count == 0 || count > static_cast<uint32_t>(TSortDataLayout::kMaxKeys) ||
      found == byId.end() || found->second->Sort.Present || !Inside(sort.Ref, found->second->Range))
    throw EUnreadable();
  for (uint32_t k = 0; k < count; ++k) {
    TXlsxSortCondition condition;
    const uint16_t keyFlags = r.U16();
    condition.SortBy = keyFlags >> kKeySortOnShift & 0x0F;
    condition.Descending = (keyFlags & kKeyDescending) != 0;
    condition.Ref = r.Rect();
    if (!Inside(condition.Ref, sort.Ref)) throw EUnreadable();
    if (condition.SortBy == TSortDataLayout::kOnValues) {
      r.Skip(4);  // unused
    } else if (condition.SortBy == TSortDataLayout::kOnIcon) {
      // Compared unsigned: a value past 2^31 would otherwise come through negative.
      const uint32_t iconSet = r.U32();
      const uint32_t iconId = r.U32();
      if (iconSet > static_cast<uint32_t>(kMaxIconSet) ||
          iconId > static_cast<uint32_t>(kMaxIconId))
        throw EUnreadable();
      condition.IconSet = static_cast<int32_t>(iconSet);
      condition.IconId = static_cast<int32_t>(iconId);
    } else if (condition.SortBy == TSortDataLayout::kOnCellColor ||
               condition.SortBy == TSortDataLayout::kOnFontColor) {
      // The format block holding the colour carries no size of its own. The last key's runs up
      // to the custom list's count, as it always has here; one before another key is read by
      // its parts (the block, then its extension), and an extension holding nothing is not
      // kept, so that the block is the one a differential format makes.
      if (r.Remaining() < kMinColorBlock + 4) throw EUnreadable();
      if (k + 1 == count) {
        condition.ColorBlock = r.Bytes(r.Remaining() - 4);
      } else {
        const TByteSpan rest = TByteSpan(record.Data).subspan(r.Position());
        const size_t dxfn = DxfnSize(rest);
        const size_t extension = XfExtSize(rest.subspan(dxfn));
        condition.ColorBlock = r.Bytes(dxfn);
        if (extension > kXfExtHeaderSize) {
          const TBytes more = r.Bytes(extension);
          condition.ColorBlock.insert(condition.ColorBlock.end(), more.begin(), more.end());
        } else {
          r.Skip(extension);
        }
      }
    } else {
      throw EUnreadable();
    }
    const uint32_t chars = r.U32();
    if (chars > 0) condition.CustomList = r.Chars(chars);
    sort.Conditions.push_back(std::move(condition));
  }
  if (!r.AtEnd()) throw EUnreadable();
  found->second->Sort = std::move(sort);
}

// ---- writing

class TFeatWriter {
 public:
  void U8(uint8_t v) { data_.push_back(v); }
  void U16(uint32_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Zeros(size_t count) { data_.insert(data_.end(), count, 0); }
  void Bytes(const TBytes& bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }
  // Texts are written two bytes a character; a count field holds at most 65,535 of them.
  void Text(UStringView text) {
    const size_t count = std::min<size_t>(text.size(), 0xFFFF);
    U16(static_cast<uint32_t>(count));
    U8(1);
    for (size_t i = 0; i < count; ++i) U16(text[i]);
  }
  // A column's formula (a length word and its tokens), after the size of it.
  void Formula(const TBytes& expression) {
    U16(static_cast<uint32_t>(expression.size()));
    data_.insert(data_.end(), expression.begin(), expression.end());
  }
  void FrtHeader(uint16_t id) {
    U16(id);
    Zeros(kFrtHeaderSize - 2);
  }
  void Rect(const TXlsCellRange& range) {
    U32(static_cast<uint32_t>(range.Top));
    U32(static_cast<uint32_t>(range.Bottom));
    U32(static_cast<uint32_t>(range.Left));
    U32(static_cast<uint32_t>(range.Right));
  }
  void Ref8(const TXlsCellRange& range) {
    U16(static_cast<uint32_t>(range.Top));
    U16(static_cast<uint32_t>(range.Bottom));
    U16(static_cast<uint32_t>(range.Left));
    U16(static_cast<uint32_t>(range.Right));
  }
  TBytes& Data() { return data_; }

 private:
  TBytes data_;
};

const UString* FindAttribute(const std::vector<TXlsxKeptAttribute>& attributes, UStringView name) {
  for (const TXlsxKeptAttribute& a : attributes)
    if (a.first == name) return &a.second;
  return nullptr;
}

uint32_t TotalsFunction(const TXlsxTableColumn& column) {
  const UString* name = FindAttribute(column.Attributes, u"totalsRowFunction");
  if (!name) return 0;
  for (size_t i = 1; i < kTotalsFunctions.size(); ++i)
    if (*name == kTotalsFunctions[i]) return static_cast<uint32_t>(i);
  // A formula of its own goes in when it could be made; its cell keeps the formula either way.
  return column.XlsTotalsRowFormula.empty() ? 0 : kTotalsCustom;
}

void WriteField(TFeatWriter& w, const TXlsxTableColumn& column, bool hasHeader,
                const TBytes* criterion) {
  const UString* label = FindAttribute(column.Attributes, u"totalsRowLabel");
  const uint32_t function = TotalsFunction(column);
  const bool columnFormula = !column.XlsCalculatedColumnFormula.empty();
  const bool totalsFormula = function == kTotalsCustom;
  uint32_t flags = label ? kFieldLoadTotalText : 0;
  if (columnFormula) flags |= kFieldLoadFormula | kFieldAutoCreateCalcColumn;
  if (totalsFormula) flags |= kFieldLoadTotalFormula;
  if (totalsFormula && column.TotalsRowArray) flags |= kFieldLoadTotalArray;
  if (criterion) flags |= kFieldAutoFilter;
  if (column.XlsStyleNamesSaved) flags |= kFieldSaveStyleName;
  w.U32(static_cast<uint32_t>(column.Id));
  w.Zeros(8);
  w.U32(function);
  w.U32(static_cast<uint32_t>(column.XlsTotalsFormat.size()));
  w.U32(static_cast<uint32_t>(column.XlsTotalsStyle));
  w.U32(flags);
  w.U32(static_cast<uint32_t>(column.XlsDataFormat.size()));
  w.U32(static_cast<uint32_t>(column.XlsDataStyle));
  w.Text(column.Name);
  w.Text(column.Name);
  w.Bytes(column.XlsTotalsFormat);
  w.Bytes(column.XlsDataFormat);
  if (criterion) {
    w.U32(static_cast<uint32_t>(criterion->size()));
    w.Zeros(2);
    w.Bytes(*criterion);
  }
  if (columnFormula) w.Formula(column.XlsCalculatedColumnFormula);
  if (totalsFormula) w.Formula(column.XlsTotalsRowFormula);
  if (label) w.Text(*label);
  if (!hasHeader) {
    w.U32(static_cast<uint32_t>(column.XlsHeaderFormat.size()));
    w.Bytes(column.XlsHeaderFormat);
  }
}

TBytes FeatureData(const TXlsxTable& table) {
  TFeatWriter w;
  w.U16(kFeat11);
  w.U16(1);  // the header names a range
  w.Ref8(table.Range);
  w.U16(kSharedFeatureList);
  w.Zeros(1 + 4);
  w.U16(1);
  w.Zeros(4 + 2);
  w.Ref8(table.Range);
  w.U32(0);  // a table of the sheet's own cells
  w.U32(static_cast<uint32_t>(table.Id));
  w.U32(static_cast<uint32_t>(table.HeaderRowCount));
  w.U32(static_cast<uint32_t>(table.TotalsRowCount));
  int32_t nextField = 0;
  for (const TXlsxTableColumn& column : table.Columns) nextField = std::max(nextField, column.Id);
  w.U32(static_cast<uint32_t>(nextField) + 1);
  w.U32(kCachedDataSize);
  w.Zeros(4);
  uint32_t flags = kTableVersion << kTableVersionShift;
  if (table.HasAutoFilter && table.HeaderRowCount > 0)
    flags |= kTableAutoFilter | kTablePersistAutoFilter;
  if (table.TotalsRowShown) flags |= kTableShownTotalRow;
  if (const UString* published = FindAttribute(table.Attributes, u"published");
      published && (*published == u"1" || *published == u"true"))
    flags |= kTablePublished;
  w.U32(flags);
  w.Zeros(4 * 4 + 16);
  w.Text(table.Name.empty() ? table.RefName() : table.Name);
  w.U16(static_cast<uint32_t>(table.Columns.size()));
  // Criteria go in only where the table shows its filter, each in its column's field.
  const bool filtered = table.HasAutoFilter && table.HeaderRowCount > 0;
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const TBytes* criterion = nullptr;
    for (const TXlsxFilterColumn& filter : table.FilterColumns)
      if (filtered && filter.Column == static_cast<int32_t>(i) && !filter.Record.empty() &&
          filter.Record.size() <= kMaxFilterSize)
        criterion = &filter.Record;
    WriteField(w, table.Columns[i], table.HeaderRowCount > 0, criterion);
  }
  return std::move(w.Data());
}

// One record, its data past one record's room carried on in CONTINUEFRT11 records.
TRecordPtr<TxBaseRecord> SplitRecord(uint16_t id, const TBytes& data) {
  const size_t first = std::min(data.size(), kMaxRecordData);
  TRecordPtr<TxBaseRecord> record(new TxBaseRecord(id, TBytes(data.begin(), data.begin() + first)));
  TContinueRecord* last = nullptr;
  for (size_t at = first; at < data.size();) {
    const size_t size = std::min(data.size() - at, kMaxRecordData - kFrtHeaderSize);
    TFeatWriter w;
    w.FrtHeader(BiffId::kContinueFrt11);
    w.Data().insert(w.Data().end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + size));
    last = TContinueRecord::Chain(
        record->Continue, last,
        std::make_unique<TContinueRecord>(BiffId::kContinueFrt11, std::move(w.Data())));
    at += size;
  }
  return record;
}

// The cell style the package attribute names for a part (header row, data, totals row), or null.
const UString* PartStyleName(const TXlsxTable& table, size_t part) {
  const UString* name = FindAttribute(table.Attributes, kPartStyleAttributes[part]);
  return name && !name->empty() ? name : nullptr;
}

bool HasPartFormats(const TXlsxTable& table) {
  for (size_t part = 0; part < kXlsxTablePartCount; ++part)
    if (!table.XlsPartFormats[part].empty()) return true;
  for (size_t part = 0; part < kPartStyleAttributes.size(); ++part)
    if (PartStyleName(table, part)) return true;
  return false;
}

// What ReadPartFormats reads. A part with a cell style is given the style number read with it,
// else 0 (the number stands beside the name, which says which style it is).
void WritePartFormats(TFeatWriter& w, const TXlsxTable& table) {
  std::array<const UString*, 3> names{};
  for (size_t part = 0; part < names.size(); ++part) {
    names[part] = PartStyleName(table, part);
    w.U32(static_cast<uint32_t>(table.XlsPartFormats[part].size()));
    const int32_t number = table.XlsPartStyles[part];
    w.U32(static_cast<uint32_t>(!names[part] ? kNoStyleNumber : std::max(number, 0)));
  }
  for (size_t part = 3; part < kXlsxTablePartCount; ++part)
    w.U32(static_cast<uint32_t>(table.XlsPartFormats[part].size()));
  for (const TBytes& block : table.XlsPartFormats) w.Bytes(block);
  for (const UString* name : names)
    if (name) w.Text(*name);
}

TRecordPtr<TxBaseRecord> ListRecord(uint16_t kind, const TXlsxTable& table) {
  TFeatWriter w;
  w.FrtHeader(kList12);
  w.U16(kind);
  w.U32(static_cast<uint32_t>(table.Id));
  if (kind == kListFormats) {
    WritePartFormats(w, table);
  } else if (kind == kListStyle) {
    const TXlsxTableStyleInfo& style = table.Style;
    uint16_t flags = 0;
    if (style.ShowFirstColumn) flags |= kStyleFirstColumn;
    if (style.ShowLastColumn) flags |= kStyleLastColumn;
    if (style.ShowRowStripes) flags |= kStyleRowStripes;
    if (style.ShowColumnStripes) flags |= kStyleColumnStripes;
    if (style.Name.empty()) flags |= kStyleDefault;
    w.U16(flags);
    w.Text(style.Name);
  } else {
    w.Text(table.RefName());
    const UString* comment = FindAttribute(table.Attributes, u"comment");
    w.Text(comment ? *comment : UString());
  }
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(kList12, std::move(w.Data())));
}

// The SORTDATA of a table's sort state, or null when the records cannot hold it as it is (a
// key outside the sort's cells, cells outside the table, a key by colour without its format
// block, or one before another key whose block does not read by its parts).
TRecordPtr<TxBaseRecord> SortRecord(const TXlsxTable& table) {
  const TXlsxSortState& sort = table.Sort;
  if (!sort.Present || sort.Conditions.empty() ||
      sort.Conditions.size() > static_cast<size_t>(TSortDataLayout::kMaxKeys) ||
      !Inside(sort.Ref, table.Range))
    return nullptr;
  TFeatWriter w;
  w.FrtHeader(TSortDataLayout::kId);
  uint16_t flags = TSortDataLayout::kSortTable << kSortKindShift;
  if (sort.ColumnSort) flags |= kSortColumns;
  if (sort.CaseSensitive) flags |= kSortCaseSensitive;
  w.U16(flags);
  w.Rect(sort.Ref);
  w.U32(static_cast<uint32_t>(sort.Conditions.size()));
  w.U32(static_cast<uint32_t>(table.Id));
  for (const TXlsxSortCondition& condition : sort.Conditions) {
    if (!Inside(condition.Ref, sort.Ref) || condition.CustomList.size() > 0xFFFF) return nullptr;
    const bool byColor = condition.SortBy == TSortDataLayout::kOnCellColor ||
                         condition.SortBy == TSortDataLayout::kOnFontColor;
    if (byColor && (condition.ColorBlock.size() < kMinColorBlock || !condition.CustomList.empty()))
      return nullptr;
    w.U16(static_cast<uint16_t>((condition.Descending ? kKeyDescending : 0) |
                                (condition.SortBy & 0x0F) << kKeySortOnShift));
    w.Rect(condition.Ref);
    if (byColor) {
      w.Bytes(condition.ColorBlock);
      // A key before another carries its block's extension, so that the next key can be found:
      // an empty one when the block has none.
      if (&condition != &sort.Conditions.back()) {
        size_t dxfn = 0;
        try {
          dxfn = DxfnSize(condition.ColorBlock);
        } catch (const EUnreadable&) {
          return nullptr;
        }
        if (dxfn == condition.ColorBlock.size()) {
          w.U16(0);
          w.U16(0xFFFF);
          w.U16(0);
          w.U16(0);
        } else if (XfExtSizeOrZero(TByteSpan(condition.ColorBlock).subspan(dxfn)) !=
                   condition.ColorBlock.size() - dxfn) {
          return nullptr;
        }
      }
    } else if (condition.SortBy == TSortDataLayout::kOnIcon) {
      if (condition.IconSet < 0 || condition.IconSet > kMaxIconSet || condition.IconId < 0 ||
          condition.IconId > kMaxIconId)
        return nullptr;
      w.U32(static_cast<uint32_t>(condition.IconSet));
      w.U32(static_cast<uint32_t>(condition.IconId));
    } else if (condition.SortBy == TSortDataLayout::kOnValues) {
      w.U32(0);
    } else {
      return nullptr;
    }
    w.U32(static_cast<uint32_t>(condition.CustomList.size()));
    if (!condition.CustomList.empty()) {
      w.U8(1);
      for (const char16_t c : condition.CustomList) w.U16(c);
    }
  }
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortDataLayout::kId, std::move(w.Data())));
}

// The AUTOFILTER12 of a newer criterion of `table`, with a continuation for each of its
// criteria; null when the table does not show its filter or the criterion names no column of it.
TRecordPtr<TxBaseRecord> Filter12Record(const TXlsxTable& table, const TXlsxFilterColumn& filter) {
  if (!table.HasAutoFilter || table.HeaderRowCount <= 0 || !filter.Record.empty() ||
      filter.Record12.size() < kFilter12Size || filter.Column < 0 ||
      filter.Column >= static_cast<int32_t>(table.Columns.size()) ||
      filter.Record12Criteria.size() > 0xFFFF ||
      U32At(filter.Record12, kFilter12DatesAt) > filter.Record12Criteria.size())
    return nullptr;
  TBytes data = filter.Record12;
  const auto put16 = [&data](size_t at, uint32_t v) {
    data[at] = static_cast<uint8_t>(v);
    data[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  // It names the cells of its column, header to last data row.
  const TXlsCellRange cells = TXlsCellRange::Create(
      table.Range.Top, table.Range.Left + filter.Column, table.Range.Bottom - table.TotalsRowCount,
      table.Range.Left + filter.Column);
  put16(0, kAutoFilter12);
  put16(2, kFrtNamesCells);
  put16(4, static_cast<uint32_t>(cells.Top));
  put16(6, static_cast<uint32_t>(cells.Bottom));
  put16(8, static_cast<uint32_t>(cells.Left));
  put16(10, static_cast<uint32_t>(cells.Right));
  put16(kFilter12EntryAt, static_cast<uint32_t>(filter.Column));
  // The continuations hold the criteria, then the groups of dates the record counts.
  put32(kFilter12CriteriaAt, static_cast<uint32_t>(filter.Record12Criteria.size()) -
                                 U32At(filter.Record12, kFilter12DatesAt));
  put32(kFilter12TableAt, static_cast<uint32_t>(table.Id));
  std::fill(data.begin() + kFilter12ViewAt, data.begin() + kFilter12ViewAt + kViewGuidSize, 0);
  if (data.size() > kMaxRecordData) return nullptr;
  TRecordPtr<TxBaseRecord> record(new TxBaseRecord(kAutoFilter12, std::move(data)));
  TContinueRecord* last = nullptr;
  for (const TBytes& criterion : filter.Record12Criteria) {
    if (criterion.size() > kMaxRecordData - kFrtHeaderSize) return nullptr;
    TFeatWriter w;
    w.U16(BiffId::kContinueFrt12);
    w.U16(kFrtNamesCells);
    w.Ref8(cells);
    w.Bytes(criterion);
    last = TContinueRecord::Chain(
        record->Continue, last,
        std::make_unique<TContinueRecord>(BiffId::kContinueFrt12, std::move(w.Data())));
  }
  return record;
}

bool FitsXlsGrid(const TXlsxTable& table) {
  const TXlsCellRange& r = table.Range;
  return !r.IsNull() && r.FitsXlsGrid() && table.Id > 0 &&
         static_cast<int32_t>(table.Columns.size()) == r.Get_ColCount();
}

}  // namespace

bool TXlsTableFeatures::Read(const TSheetObjectRecords& records,
                             std::vector<std::unique_ptr<TXlsxTable>>& tables) {
  std::vector<std::unique_ptr<TXlsxTable>> read;
  std::map<int32_t, TXlsxTable*> byId;
  try {
    bool header = false;
    for (int32_t i = 0; i < records.Get_Count(); ++i) {
      const TxBaseRecord& record = *records.Get_Item(i);
      switch (record.Id) {
        case kFeatHdr11:
          if (header || record.Continue) throw EUnreadable();
          header = true;
          break;
        case kFeat11:
        case kFeat12: {
          std::unique_ptr<TXlsxTable> table = ReadFeature(record);
          if (!byId.emplace(table->Id, table.get()).second) throw EUnreadable();
          read.push_back(std::move(table));
          break;
        }
        case kList12:
          ReadList(record, byId);
          break;
        case TSortDataLayout::kId:
          ReadSort(record, byId);
          break;
        case kAutoFilter12:
          ReadFilter12(record, byId);
          break;
        default:
          throw EUnreadable();  // sort or filter settings of a table
      }
    }
  } catch (const EUnreadable&) {
    return false;
  }
  tables = std::move(read);
  return true;
}

void TXlsTableFeatures::Build(const TXlsxTableList& tables, TSheetObjectRecords& records) {
  uint32_t nextId = 0;
  bool any = false;
  for (int32_t i = 0; i < tables.Get_Count(); ++i) {
    const TXlsxTable& table = tables.Get_Item(i);
    if (!FitsXlsGrid(table)) continue;
    any = true;
    nextId = std::max(nextId, static_cast<uint32_t>(table.Id));
  }
  if (!any) return;
  TFeatWriter header;
  header.FrtHeader(kFeatHdr11);
  header.U16(kSharedFeatureList);
  header.U8(1);
  header.U32(0xFFFFFFFF);
  header.U32(0xFFFFFFFF);
  header.U32(nextId + 1);
  header.U16(0);
  records.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(kFeatHdr11, std::move(header.Data()))));
  for (int32_t i = 0; i < tables.Get_Count(); ++i) {
    const TXlsxTable& table = tables.Get_Item(i);
    if (!FitsXlsGrid(table)) continue;
    records.Add(SplitRecord(kFeat11, FeatureData(table)));
    // Formats that would not fit one record (style names of thousands of characters) are left
    // out rather than cut.
    if (HasPartFormats(table))
      if (TRecordPtr<TxBaseRecord> formats = ListRecord(kListFormats, table);
          formats->Data.size() <= kMaxRecordData)
        records.Add(std::move(formats));
    if (table.Style.Present) records.Add(ListRecord(kListStyle, table));
    records.Add(ListRecord(kListName, table));
    for (const TXlsxFilterColumn& filter : table.FilterColumns)
      if (TRecordPtr<TxBaseRecord> filter12 = Filter12Record(table, filter))
        records.Add(std::move(filter12));
    if (TRecordPtr<TxBaseRecord> sort = SortRecord(table)) records.Add(std::move(sort));
  }
}

namespace {

void SetAttribute(std::vector<TXlsxKeptAttribute>& attributes, UStringView name, UString value) {
  for (TXlsxKeptAttribute& a : attributes)
    if (a.first == name) {
      a.second = std::move(value);
      return;
    }
  attributes.emplace_back(UString(name), std::move(value));
}

// The differential format of `dxfs` a `...DxfId` attribute names, or null.
const TDXFRecord* NamedDxf(const std::vector<TXlsxKeptAttribute>& attributes, UStringView name,
                           const std::vector<TDXFRecord>& dxfs) {
  const UString* text = FindAttribute(attributes, name);
  int32_t id = -1;
  if (!text || !rtl::TryStrToInt(*text, id) || id < 0 || id >= static_cast<int32_t>(dxfs.size()))
    return nullptr;
  return &dxfs[static_cast<size_t>(id)];
}

}  // namespace

void TXlsTableFeatures::NamePartFormats(TXlsxTable& table, const std::vector<TDXFRecord>& dxfs,
                                        const TExcelFile* file,
                                        std::optional<std::vector<TBytes>>& blocks) {
  const auto name = [&](std::vector<TXlsxKeptAttribute>& attributes, UStringView attribute,
                        const TBytes& block) {
    if (block.empty()) return;
    if (const int32_t id = DxfOfBlock(block, dxfs, file, blocks); id >= 0)
      SetAttribute(attributes, attribute, rtl::IntToStr(id));
  };
  for (size_t part = 0; part < kXlsxTablePartCount; ++part)
    name(table.Attributes, kPartDxfAttributes[part], table.XlsPartFormats[part]);
  for (TXlsxTableColumn& column : table.Columns) {
    name(column.Attributes, kColumnTotalsDxf, column.XlsTotalsFormat);
    name(column.Attributes, kColumnDataDxf, column.XlsDataFormat);
    name(column.Attributes, kColumnHeaderDxf, column.XlsHeaderFormat);
  }
}

std::vector<TBytes*> TXlsTableFeatures::MakePartFormats(TXlsxTable& table,
                                                        const std::vector<TDXFRecord>& dxfs,
                                                        const TExcelFile* file) {
  std::vector<TBytes*> made;
  const auto make = [&](const std::vector<TXlsxKeptAttribute>& attributes, UStringView attribute,
                        TBytes& block) {
    if (!block.empty()) return;
    if (const TDXFRecord* dxf = NamedDxf(attributes, attribute, dxfs)) {
      block = TDxfBiff::DxfnBlock(*dxf, file);
      made.push_back(&block);
    }
  };
  for (size_t part = 0; part < kXlsxTablePartCount; ++part)
    make(table.Attributes, kPartDxfAttributes[part], table.XlsPartFormats[part]);
  for (TXlsxTableColumn& column : table.Columns) {
    make(column.Attributes, kColumnTotalsDxf, column.XlsTotalsFormat);
    make(column.Attributes, kColumnDataDxf, column.XlsDataFormat);
    // The records hold a column's header format only where the table shows no header row.
    if (table.HeaderRowCount == 0)
      make(column.Attributes, kColumnHeaderDxf, column.XlsHeaderFormat);
  }
  return made;
}

std::vector<TXlsTableFeatures::TUnnamedFormat> TXlsTableFeatures::UnnamedFormats(
    const TXlsxTable& table) {
  std::vector<TUnnamedFormat> unnamed;
  const auto add = [&](const std::vector<TXlsxKeptAttribute>& attributes, UStringView attribute,
                       const TBytes& block) {
    if (!block.empty() && !FindAttribute(attributes, attribute))
      unnamed.push_back({&attributes, attribute, &block});
  };
  for (size_t part = 0; part < kXlsxTablePartCount; ++part)
    add(table.Attributes, kPartDxfAttributes[part], table.XlsPartFormats[part]);
  for (const TXlsxTableColumn& column : table.Columns) {
    add(column.Attributes, kColumnTotalsDxf, column.XlsTotalsFormat);
    add(column.Attributes, kColumnDataDxf, column.XlsDataFormat);
    add(column.Attributes, kColumnHeaderDxf, column.XlsHeaderFormat);
  }
  return unnamed;
}

int32_t TXlsTableFeatures::ColorDxfOf(const TXlsxFilterColumn& filter,
                                      const std::vector<TDXFRecord>& dxfs, const TExcelFile* file,
                                      std::optional<std::vector<TBytes>>& blocks) {
  constexpr size_t kKindAt = 18;
  constexpr uint32_t kCellColor = 1, kFontColor = 2;
  const TBytes& data = filter.Record12;
  if (data.size() <= kFilter12Size) return -1;
  const uint32_t kind = U32At(data, kKindAt);
  if (kind != kCellColor && kind != kFontColor) return -1;
  return DxfOfBlock(TByteSpan(data).subspan(kFilter12Size), dxfs, file, blocks);
}

int32_t TXlsTableFeatures::DxfOfBlock(TByteSpan block, const std::vector<TDXFRecord>& dxfs,
                                      const TExcelFile* file,
                                      std::optional<std::vector<TBytes>>& blocks) {
  if (block.empty()) return -1;
  if (!blocks) {
    blocks.emplace();
    blocks->reserve(dxfs.size());
    for (const TDXFRecord& dxf : dxfs) blocks->push_back(TDxfBiff::DxfnBlock(dxf, file));
  }
  for (size_t i = 0; i < blocks->size(); ++i) {
    const TBytes& made = (*blocks)[i];
    if (std::equal(made.begin(), made.end(), block.begin(), block.end()))
      return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- kept as read

namespace {

// Where the records kept as read name their table and cells: FEAT11 (and FEAT12) its one range
// after the feature header and the table's id after the source kind; AUTOFILTER12, its
// continuations and CONTINUEFRT11 a range in the header when their flags say so; SORTDATA and
// LIST12 the table's id.
constexpr int32_t kFeatIsfAt = 12;
constexpr int32_t kFeatRangeCountAt = 19;
constexpr int32_t kFeatRangeAt = 27;
constexpr int32_t kFeatTableIdAt = 39;
constexpr int32_t kFrtRangeAt = 4;
constexpr int32_t kSortTableIdAt = 34;
constexpr int32_t kList12TableIdAt = 14;

[[noreturn]] void RefuseTables() { XlsMessages::ThrowException(26, {UString(u"tables")}); }

TXlsCellRange Ref8At(const TxBaseRecord& r, int32_t at) {
  return TXlsCellRange::Create(r.GetWord(at), r.GetWord(at + 4), r.GetWord(at + 2),
                               r.GetWord(at + 6));
}

// A future-record header naming cells: its flags word says so.
bool HeaderNamesCells(const TxBaseRecord& r) {
  return r.Get_DataSize() >= kFrtRangeAt + 8 && (r.GetWord(2) & kFrtNamesCells) != 0;
}

// Where a record other than FEATHDR11 holds the id of its table; nothing for one too short.
std::optional<int32_t> TableIdAt(const TxBaseRecord& r) {
  int32_t at = 0;
  switch (r.Id) {
    case kFeat11:
    case kFeat12:
      at = kFeatTableIdAt;
      break;
    case kList12:
      at = kList12TableIdAt;
      break;
    case kAutoFilter12:
      if (r.Get_DataSize() < static_cast<int32_t>(kFilter12Size)) return std::nullopt;
      at = static_cast<int32_t>(kFilter12TableAt);
      break;
    case TSortDataLayout::kId:
      at = kSortTableIdAt;
      break;
    default:
      return std::nullopt;
  }
  if (r.Get_DataSize() < at + 4) return std::nullopt;
  return at;
}

// The table a record other than FEATHDR11 and FEAT11 belongs to; null for one that names none
// this code can find.
std::optional<uint32_t> TableOf(const TxBaseRecord& r) {
  if (r.Id == kFeat11 || r.Id == kFeat12) return std::nullopt;
  const std::optional<int32_t> at = TableIdAt(r);
  if (!at) return std::nullopt;
  return static_cast<uint32_t>(r.GetCardinal(*at));
}

// Kinds of source a table's data comes from (lt) that add parts to each column's data.
constexpr uint32_t kSourceSharedList = 1;  // a list shared from a server: settings of its own
constexpr uint32_t kSourceXmlMap = 2;      // an XML map of the workbook
constexpr uint32_t kSourceQuery = 3;       // a query table: the query field of the column

// A column formula of a kept FEAT11 (FEAT12): where it lies in the record's data joined with its
// continuations (its size word first), and the cell it is read in.
struct TKeptColumnFormula {
  size_t At = 0;
  size_t Size = 0;  // bytes after the size word: the length word, the tokens, their extra data
  int32_t Row = 0;
  int32_t Col = 0;
};

// A column's formula at the reader: its size word, then a length word, the tokens and the extra
// data they need (array constants of a totals array formula), which must fill it.
TKeptColumnFormula ColumnFormulaAt(TFeatReader& r, int32_t row, int32_t col) {
  TKeptColumnFormula formula{r.Position(), 0, row, col};
  formula.Size = r.U16();
  r.Skip(formula.Size);
  if (formula.Size < 2) throw EUnreadable();
  return formula;
}

// What a kept FEAT11 (FEAT12) ties to its workbook beyond its sheet, found on the walk of its
// columns.
struct TKeptWorkbookTies {
  bool XmlMap = false;      // a column mapped to an element of an XML map, named by its id
  bool CellStyles = false;  // a column naming a cell style of the workbook by number
};

// Where a kept FEAT11 (FEAT12) holds what edits of its table change: its fixed part's table
// range, counts of header and totals rows, the next column id and the field count.
constexpr size_t kKeptHeaderRowsAt = 43;
constexpr size_t kKeptTotalsRowsAt = 47;
constexpr size_t kKeptNextFieldIdAt = 51;

// One column's field data in a kept FEAT11 (FEAT12): where its bytes lie in the joined data,
// and where its criterion starts (its first word the column's place; 0 for none).
struct TKeptField {
  size_t At = 0;
  size_t End = 0;
  size_t CriterionAt = 0;
  // Where its XML mappings lie (their count first); MapAt is 0 for a column mapped to no map.
  size_t MapAt = 0;
  size_t MapEnd = 0;
  // The id of the query field filling the column, in a table a query fills.
  uint32_t QueryField = 0;
};

// A kept FEAT11 (FEAT12) read part by part.
struct TKeptFeature {
  TXlsCellRange Range;
  uint32_t Source = 0;
  uint32_t HeaderRows = 0;
  uint32_t TotalsRows = 0;
  size_t FieldCountAt = 0;
  std::vector<TKeptColumnFormula> Formulas;
  std::vector<UString> ColumnNames;
  TKeptWorkbookTies Ties;
  // Every column's field data, on a walk of the whole record.
  std::vector<TKeptField> Fields;
};

// Walks the columns of a kept FEAT11 (FEAT12) part by part: with `whole` through every part of
// every column to the record's end, else as far as the last column's formulas. EUnreadable when
// the data does not read as its layout says, or holds parts on the way whose layout is not read
// here (a shared list's settings of a column).
TKeptFeature ReadKeptFeature(const TBytes& data, bool whole) {
  TKeptFeature feature;
  TFeatReader r(data);
  r.Skip(kFeatRangeAt);
  const TXlsCellRange range = r.Ref8();
  feature.Range = range;
  const uint32_t source = feature.Source = r.U32();
  r.Skip(4);  // the table's id
  const uint32_t headerRows = feature.HeaderRows = r.U32();
  const uint32_t totalsRows = feature.TotalsRows = r.U32();
  r.Skip(4);  // the next column id
  if (r.U32() != kCachedDataSize) throw EUnreadable();
  r.Skip(4);  // build number
  const uint32_t flags = r.U32();
  r.Skip(4 * 4 + 16);
  r.Text();  // the table's name
  feature.FieldCountAt = r.Position();
  const uint16_t fieldCount = r.U16();
  if (flags & kTableLoadSharePointName) r.Text();
  if (flags & kTableLoadEntryId) r.Text();
  if (fieldCount != range.Get_ColCount()) throw EUnreadable();
  const int32_t dataRow = range.Top + static_cast<int32_t>(std::min<uint32_t>(headerRows, 1));
  const int32_t totalsRow =
      totalsRows > 0 ? range.Bottom : std::min(range.Bottom + 1, TVzConsts::kXlsLastRow);
  for (uint16_t i = 0; i < fieldCount; ++i) {
    TKeptField field;
    field.At = r.Position();
    r.Skip(4 + 8 + 4);  // column id, data types of XML-mapped columns, totals function
    const uint32_t formatSize = r.U32();
    const uint32_t totalsStyle = r.U32();
    const uint32_t fieldFlags = r.U32();
    const uint32_t insertRowFormatSize = r.U32();
    const uint32_t insertRowStyle = r.U32();
    feature.Ties.XmlMap |= (fieldFlags & kFieldLoadXmlMap) != 0;
    feature.Ties.CellStyles |= totalsStyle != kNoStyle || insertRowStyle != kNoStyle;
    feature.ColumnNames.push_back(r.Text());
    r.Text();  // caption
    r.Skip(formatSize);
    r.Skip(insertRowFormatSize);
    if (fieldFlags & kFieldAutoFilter) {
      const uint32_t size = r.U32();
      r.Skip(2);
      if (size >= 2)
        field.CriterionAt = r.Position();
      else if (whole)
        throw EUnreadable();  // no room for the column it stands for
      r.Skip(size);
    }
    if (fieldFlags & kFieldLoadXmlMap) {
      // The column's XML mappings: a count, then per mapping its flags, the map's id and the
      // path of the element.
      field.MapAt = r.Position();
      for (uint16_t count = r.U16(); count > 0; --count) {
        r.Skip(4 + 4);
        r.Text();
      }
      field.MapEnd = r.Position();
    }
    const int32_t col = range.Left + i;
    if (fieldFlags & kFieldLoadFormula)
      feature.Formulas.push_back(ColumnFormulaAt(r, dataRow, col));
    if (fieldFlags & kFieldLoadTotalFormula)
      feature.Formulas.push_back(ColumnFormulaAt(r, totalsRow, col));
    if (!whole && i + 1 == fieldCount) break;  // what follows holds no formula
    if (fieldFlags & kFieldLoadTotalText) r.Text();
    // A shared list's settings of the column are not read here: a later column's formulas
    // cannot be found.
    if (source == kSourceSharedList) throw EUnreadable();
    if (source == kSourceQuery) field.QueryField = r.U32();
    if (headerRows == 0) r.Skip(r.U32());  // formats of the missing header cell
    field.End = r.Position();
    feature.Fields.push_back(field);
  }
  if (whole && !r.AtEnd()) throw EUnreadable();
  return feature;
}

// The column formulas of a kept FEAT11 (FEAT12), walking its columns' data part by part as far
// as the last formula, what ties it to its workbook (into `ties`, when given) and its columns'
// names (into `columnNames`, when given); EUnreadable
// when the data does not read as its layout says, or holds parts before a formula whose layout
// is not read here.
std::vector<TKeptColumnFormula> KeptColumnFormulas(const TBytes& data,
                                                   TKeptWorkbookTies* ties = nullptr,
                                                   std::vector<UString>* columnNames = nullptr) {
  TKeptFeature feature = ReadKeptFeature(data, false);
  if (ties) *ties = feature.Ties;
  if (columnNames) *columnNames = std::move(feature.ColumnNames);
  return std::move(feature.Formulas);
}

// The tokens of `formula` in `data`; false when they do not fill it as its length word says.
bool KeptFormulaTokens(const TBytes& data, const TKeptColumnFormula& formula,
                       TParsedTokenList& tokens) {
  const TByteSpan bytes = TByteSpan(data).subspan(formula.At + 2, formula.Size);
  const size_t cce = BitConverter::ToUInt16(bytes, 0);
  if (cce > formula.Size - 2) return false;
  try {
    int32_t extra = 0;
    tokens = TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 2, static_cast<int32_t>(cce), &extra);
    return 2 + cce + static_cast<size_t>(extra) == formula.Size;
  } catch (const ETokenException&) {
    return false;
  }
}

// A reference to a table whose columns all went, in the error form a cell formula's reference
// to those cells takes: #REF! of an area on the formula's own sheet `sheet`, of a 3-D area
// through the reference's sheet entry when the table stood on another.
void MakeTableRefError(TBaseParsedToken& token, int32_t sheet, IFormulaReferences* references) {
  const uint16_t xti = token.StructRef->ListXti;
  bool local = false;
  if (references) {
    const TXtiInfo info = references->GetXti(xti);
    local =
        info.Kind == TXtiInfo::TKind::Local && info.FirstSheet == sheet && info.LastSheet == sheet;
  }
  const TTokenClass cls = token.Class();
  token = TBaseParsedToken{};
  token.Ptg = local ? ptg::AreaErr : ptg::AreaErr3d;
  token.SetClass(cls == TTokenClass::None ? TTokenClass::Reference : cls);
  if (!local) token.Xti = xti;
}

// Runs `edit` over `tokens`, leaving the references to tables as they were read: they name their
// table by id, which no edit of cells changes, and are written back so (changed by `tableRef`
// when given; one it answers false for becomes #REF!, and one it made a plain reference, its
// StructRef gone, stays so: the jumps over either are counted again). XLS error 26 when the edit
// fails.
void EditKeepingTableRefs(TParsedTokenList& tokens,
                          const std::function<void(TParsedTokenList&)>& edit,
                          const std::function<bool(TStructRef&, TBaseParsedToken&)>& tableRef,
                          int32_t sheet, IFormulaReferences* references) {
  std::vector<std::pair<int32_t, TBaseParsedToken>> tableRefs;
  for (int32_t i = 0; i < tokens.Get_Count(); ++i)
    if (tokens[i].StructRef) tableRefs.emplace_back(i, tokens[i]);
  const std::vector<int32_t> sizes = tokens.TokenSizes(true);
  const int32_t count = tokens.Get_Count();
  try {
    edit(tokens);
  } catch (const ETokenException&) {
    RefuseTables();
  }
  if (tokens.Get_Count() != count) RefuseTables();
  bool resized = false;
  for (auto& [i, token] : tableRefs) {
    auto ref = std::make_shared<TStructRef>(*token.StructRef);
    ref->Pending = false;
    const bool names = !tableRef || tableRef(*ref, token);
    if (!token.StructRef) {
      tokens[i] = std::move(token);
      resized = true;
      continue;
    }
    token.StructRef = std::move(ref);
    if (!names) {
      MakeTableRefError(token, sheet, references);
      resized = true;
    }
    tokens[i] = std::move(token);
  }
  if (resized) tokens.CountJumpsAgain(sizes, tokens.TokenSizes(true));
}

// A formula's new bytes: its size word, the length word, the tokens and their extra data. XLS
// error 26 for one past what the size word holds.
TBytes ColumnFormulaBytes(const TParsedTokenList& tokens) {
  TBytes bytes, extra;
  TFormulaConvertInternalToBiff8::GetTokenData(tokens, bytes, extra);
  const size_t size = 2 + bytes.size() + extra.size();
  if (size > 0xFFFF) RefuseTables();
  TBytes formula{static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                 static_cast<uint8_t>(bytes.size()), static_cast<uint8_t>(bytes.size() >> 8)};
  formula.insert(formula.end(), bytes.begin(), bytes.end());
  formula.insert(formula.end(), extra.begin(), extra.end());
  return formula;
}

// Gives `record` (a FEAT11 or FEAT12 with its CONTINUEFRT11 records) the joined data `joined`,
// each continuation cut again with the header of the first one read (it names the same cells).
void WriteJoinedData(TxBaseRecord& record, const TBytes& joined) {
  TContinuedData::Write(record, joined, BiffId::kContinueFrt11);
}

}  // namespace

void TKeptTableFeatures::CopyFrom(const TSheetObjectRecords& source, TSheetInfo* sheetInfo) {
  TCellFollowingObject::CopyFrom(source, sheetInfo);
  if (const auto* kept = dynamic_cast<const TKeptTableFeatures*>(&source); kept && kept != this) {
    SetFormulaSheet(kept->sheet_, kept->references_);
    SetQueryTables(kept->queries_);
    otherLanding_ = kept->otherLanding_;
  }
}

TArrangeInfo TKeptTableFeatures::OwnArrangeInfo() const {
  return TArrangeInfo{sheet_, sheet_, references_};
}

void TKeptTableFeatures::EditPlacedFormulas(
    const std::function<void(TParsedTokenList&, int32_t, int32_t, uint32_t)>& edit,
    bool skipUnreadable, const TTableRefEdit& tableRef) {
  std::vector<TBytes> updated(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    const TxBaseRecord& record = *records_[i];
    if (record.Id != kFeat11 && record.Id != kFeat12) continue;
    TBytes data;
    std::vector<TKeptColumnFormula> formulas;
    try {
      data = JoinedData(record);
      formulas = KeptColumnFormulas(data);
    } catch (const EUnreadable&) {
      if (skipUnreadable) continue;
      RefuseTables();
    }
    if (formulas.empty()) continue;
    const auto table = static_cast<uint32_t>(record.GetCardinal(kFeatTableIdAt));
    // The formulas, in the order they lie, spliced in with the sizes they come out with.
    TBytes after;
    size_t copied = 0;
    for (const TKeptColumnFormula& formula : formulas) {
      TParsedTokenList tokens;
      if (!KeptFormulaTokens(data, formula, tokens)) {
        if (skipUnreadable) continue;
        RefuseTables();
      }
      EditKeepingTableRefs(
          tokens, [&](TParsedTokenList& t) { edit(t, formula.Row, formula.Col, table); },
          tableRef ? [&](TStructRef& ref,
                         TBaseParsedToken& token) { return tableRef(ref, token, formula.Row); }
                   : std::function<bool(TStructRef&, TBaseParsedToken&)>(),
          sheet_, references_);
      const TBytes bytes = ColumnFormulaBytes(tokens);
      after.insert(after.end(), data.begin() + static_cast<std::ptrdiff_t>(copied),
                   data.begin() + static_cast<std::ptrdiff_t>(formula.At));
      after.insert(after.end(), bytes.begin(), bytes.end());
      copied = formula.At + 2 + formula.Size;
    }
    after.insert(after.end(), data.begin() + static_cast<std::ptrdiff_t>(copied), data.end());
    if (after != data) updated[i] = std::move(after);
  }
  for (size_t i = 0; i < records_.size(); ++i)
    if (!updated[i].empty()) WriteJoinedData(*records_[i], updated[i]);
}

void TKeptTableFeatures::EditFormulas(const std::function<void(TParsedTokenList&)>& edit,
                                      bool skipUnreadable) {
  EditPlacedFormulas([&](TParsedTokenList& tokens, int32_t, int32_t, uint32_t) { edit(tokens); },
                     skipUnreadable);
}

void TKeptTableFeatures::ForEachFormula(
    const std::function<void(const TParsedTokenList&)>& visit) const {
  for (const auto& r : records_) {
    if (r->Id != kFeat11 && r->Id != kFeat12) continue;
    try {
      const TBytes data = JoinedData(*r);
      for (const TKeptColumnFormula& formula : KeptColumnFormulas(data)) {
        TParsedTokenList tokens;
        if (!KeptFormulaTokens(data, formula, tokens)) RefuseTables();
        visit(tokens);
      }
    } catch (const EUnreadable&) {
      RefuseTables();
    }
  }
}

void TKeptTableFeatures::CheckFormulasReadable() const {
  ForEachFormula([](const TParsedTokenList&) {});
}

bool TKeptTableFeatures::TTableEdit::Map(TXlsCellRange& range) const {
  if (Count == 0) {
    range = range.Offset(range.Top + RowOffset, range.Left + ColOffset);
    return true;
  }
  return ByRows ? TXlsxTableList::ShiftSpan(range.Top, range.Bottom, At, Count)
                : TXlsxTableList::ShiftSpan(range.Left, range.Right, At, Count);
}

bool TKeptTableFeatures::PlaceTableColumns(TStructRef& ref, const std::vector<TTableEdit>& edits) {
  for (const TTableEdit& e : edits) {
    if (!e.Columns || static_cast<uint32_t>(ref.ListId) != e.Id) continue;
    if (ref.FirstIndex < 0) {
      // The whole table: it names nothing once every column went.
      TXlsCellRange all = e.From;
      return e.Map(all);
    }
    // The columns of the span that stay, where they go: a span losing an end keeps the columns
    // left of it, as a reference to the cells does.
    const int32_t last = std::max(ref.FirstIndex, ref.LastIndex);
    int32_t first = -1;
    int32_t end = -1;
    for (int32_t index = ref.FirstIndex; index <= last; ++index) {
      TXlsCellRange column = TXlsCellRange::Create(0, e.From.Left + index, 0, e.From.Left + index);
      if (!e.Map(column)) continue;
      if (first < 0) first = column.Left - e.To.Left;
      end = column.Left - e.To.Left;
    }
    if (first < 0) return false;
    ref.FirstIndex = first;
    if (ref.LastIndex >= 0) ref.LastIndex = end;
    return true;
  }
  return true;
}

void TKeptTableFeatures::FollowColumnEditsOf(const std::vector<TTableEdit>& edits) {
  if (records_.empty() || edits.empty()) return;
  EditPlacedFormulas(
      [](TParsedTokenList&, int32_t, int32_t, uint32_t) {}, true,
      [&](TStructRef& ref, TBaseParsedToken&, int32_t) { return PlaceTableColumns(ref, edits); });
}

void TKeptTableFeatures::Follow(const TRangeListEdit& edit, const std::vector<TTableEdit>& edits) {
  // Columns inserted or deleted inside a table (or all of them, taking it away) move the column
  // places its structured references name.
  bool skipping = false;
  const auto tableRef = [&](TStructRef& ref, TBaseParsedToken&, int32_t) {
    return skipping || PlaceTableColumns(ref, columnEdits_);
  };
  EditPlacedFormulas(
      [&](TParsedTokenList& tokens, int32_t row, int32_t col, uint32_t table) {
        skipping = false;
        // The cell a formula is read in goes where its table takes it (its first data row, or
        // its totals row, below the table while that is hidden), whatever the edit does to the
        // cells around it.
        TFormulaCells cells;
        cells.Rows = TVzConsts::kXlsLastRow + 1;
        cells.Cols = TVzConsts::kXlsLastCol + 1;
        cells.Base = cells.Cell = cells.Placed = cells.NewBase = {row, col};
        for (const TTableEdit& e : edits) {
          if (e.Id != table) continue;
          // Its column goes where the edit takes it; a deleted column takes the formula along.
          int32_t newCol = col + e.To.Left - e.From.Left;
          if (e.Count != 0 && !e.ByRows) {
            TXlsCellRange column = TXlsCellRange::Create(0, col, 0, col);
            if (!e.Map(column)) {
              skipping = true;
              return;
            }
            newCol = column.Left;
          }
          // A formula is read in the table's first data row or in its totals row (the row
          // below it while that is hidden): the row it keeps in the table takes it along,
          // though the cells of that row went.
          const int32_t headerRows = static_cast<int32_t>(std::min(e.HeaderRows, 1u));
          int32_t newRow = row + e.To.Top - e.From.Top;
          if (row == e.From.Top + headerRows)
            newRow = e.To.Top + (e.HeaderGoes ? 0 : headerRows);
          else if (e.Count != 0 && e.ByRows)
            newRow = e.To.Bottom + (e.TotalsRows > 0 && !e.TotalsGo ? 0 : 1);
          cells.Placed = cells.NewBase = {std::min(newRow, TVzConsts::kXlsLastRow), newCol};
        }
        TTokenManipulator::ArrangeForCells(tokens, cells, edit.Formula);
      },
      false, tableRef);
  for (const TTableEdit& e : edits) {
    if (e.Columns) FollowColumns(e);
    if (e.HeaderGoes) DropHeaderRow(e);
    Reshape(e);
  }
}

std::vector<TKeptTableFeatures::TTable> TKeptTableFeatures::Tables() const {
  std::vector<TTable> tables;
  for (const auto& r : records_) {
    if (r->Id != kFeat11 && r->Id != kFeat12) continue;
    if (r->Get_DataSize() < kFeatTableIdAt + 4 || r->GetWord(kFeatIsfAt) != kSharedFeatureList ||
        r->GetWord(kFeatRangeCountAt) != 1)
      RefuseTables();
    const TXlsCellRange cells = Ref8At(*r, kFeatRangeAt);
    if (cells.Top > cells.Bottom || cells.Left > cells.Right) RefuseTables();
    TTable table{static_cast<uint32_t>(r->GetCardinal(kFeatTableIdAt)), cells, std::nullopt};
    if (r->Get_DataSize() >= static_cast<int32_t>(kKeptTotalsRowsAt) + 4)
      table.Rows = {static_cast<uint32_t>(r->GetCardinal(kKeptHeaderRowsAt)),
                    static_cast<uint32_t>(r->GetCardinal(kKeptTotalsRowsAt))};
    tables.push_back(table);
  }
  for (const auto& r : records_) {
    if (r->Id == kFeatHdr11 || r->Id == kFeat11 || r->Id == kFeat12) continue;
    const std::optional<uint32_t> id = TableOf(*r);
    if (!id ||
        std::none_of(tables.begin(), tables.end(), [&](const TTable& t) { return t.Id == *id; }))
      RefuseTables();
  }
  return tables;
}

namespace {

// A range in a record's data (Ref8: first and last row, first and last column) mapped by `map`;
// false when all of it goes.
bool MapRef8(TxBaseRecord& r, int32_t at, const std::function<bool(TXlsCellRange&)>& map) {
  TXlsCellRange range = Ref8At(r, at);
  if (!map(range)) return false;
  r.SetWord(at, range.Top);
  r.SetWord(at + 2, range.Bottom);
  r.SetWord(at + 4, range.Left);
  r.SetWord(at + 6, range.Right);
  return true;
}

}  // namespace

void TKeptTableFeatures::Reshape(const TTableEdit& edit) {
  const auto map = [&edit](TXlsCellRange& range) { return edit.Map(range); };
  std::vector<size_t> gone;
  for (size_t i = 0; i < records_.size(); ++i) {
    TxBaseRecord* r = records_[i].get();
    const bool feature = r->Id == kFeat11 || r->Id == kFeat12;
    if (feature ? static_cast<uint32_t>(r->GetCardinal(kFeatTableIdAt)) != edit.Id
                : TableOf(*r) != edit.Id)
      continue;
    if (r->Id == TSortDataLayout::kId) {
      const TSortDataLayout sort = TSortDataLayout::Read(*r);
      if (!sort.Ok) RefuseTables();
      std::vector<TXlsCellRange> keys;
      bool anyKey = false;
      for (const TSortDataLayout::TKey& key : sort.Keys) {
        TXlsCellRange cells = key.Cells;
        const bool stays = map(cells);
        anyKey |= stays;
        keys.push_back(stays ? cells : TXlsCellRange::Null());
      }
      TXlsCellRange range = sort.Range;
      if (!map(range) || !anyKey) {
        gone.push_back(i);
        continue;
      }
      r->Data = sort.Rewrite(r->Data, range, keys);
      continue;
    }
    // A table without a header row has no filter: its criteria go with the row.
    if (r->Id == kAutoFilter12 && edit.HeaderGoes) {
      gone.push_back(i);
      continue;
    }
    // A criterion names its column by its place in the table; one of a column that went goes.
    if (r->Id == kAutoFilter12 && r->Get_DataSize() >= static_cast<int32_t>(kFilter12EntryAt) + 2) {
      const int32_t col = edit.From.Left + r->GetWord(static_cast<int32_t>(kFilter12EntryAt));
      TXlsCellRange column = TXlsCellRange::Create(edit.From.Top, col, edit.From.Top, col);
      if (!map(column)) {
        gone.push_back(i);
        continue;
      }
      r->SetWord(static_cast<int32_t>(kFilter12EntryAt), column.Left - edit.To.Left);
    }
    if (feature) {
      MapRef8(*r, kFeatRangeAt, map);
      if (edit.TotalsGo) r->SetCardinal(static_cast<int32_t>(kKeptTotalsRowsAt), 0);
    }
    bool kept = true;
    for (TxBaseRecord* part = r; part && kept; part = part->Continue.get())
      if (HeaderNamesCells(*part)) kept = MapRef8(*part, kFrtRangeAt, map);
    if (!kept) gone.push_back(i);
  }
  for (auto i = gone.rbegin(); i != gone.rend(); ++i) RemoveAt(static_cast<int32_t>(*i));
}

void TKeptTableFeatures::FollowColumns(const TTableEdit& edit) {
  for (auto& r : records_) {
    if ((r->Id != kFeat11 && r->Id != kFeat12) ||
        static_cast<uint32_t>(r->GetCardinal(kFeatTableIdAt)) != edit.Id)
      continue;
    TBytes data = JoinedData(*r);
    const TKeptFeature feature = ReadKeptFeature(data, true);  // read before the edit began
    const int32_t at = std::max(edit.At, edit.From.Left) - edit.From.Left;
    TBytes after(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(feature.FieldCountAt));
    const auto put16 = [&after](uint32_t v) {
      after.push_back(static_cast<uint8_t>(v));
      after.push_back(static_cast<uint8_t>(v >> 8));
    };
    const int32_t count = static_cast<int32_t>(feature.Fields.size());
    const int32_t newCount = edit.To.Get_ColCount();
    put16(static_cast<uint32_t>(newCount));
    after.insert(after.end(), data.begin() + static_cast<std::ptrdiff_t>(feature.FieldCountAt + 2),
                 data.begin() + static_cast<std::ptrdiff_t>(feature.Fields.front().At));
    std::vector<UString> names = feature.ColumnNames;
    uint32_t nextId =
        static_cast<uint32_t>(BitConverter::ToUInt32(TByteSpan(data), kKeptNextFieldIdAt));
    const auto keptField = [&](int32_t from, int32_t to) {
      const TKeptField& field = feature.Fields[static_cast<size_t>(from)];
      const size_t start = after.size();
      after.insert(after.end(), data.begin() + static_cast<std::ptrdiff_t>(field.At),
                   data.begin() + static_cast<std::ptrdiff_t>(field.End));
      if (field.CriterionAt != 0) {
        after[start + field.CriterionAt - field.At] = static_cast<uint8_t>(to);
        after[start + field.CriterionAt - field.At + 1] = static_cast<uint8_t>(to >> 8);
      }
    };
    // A new column: a plain field, mapped to nothing, with no formats, styles, criterion or
    // formulas, under the next column id and a name of its own.
    const auto newField = [&](int32_t place, size_t k) {
      TFeatWriter w;
      w.U32(nextId++);
      w.Zeros(8 + 4 + 4);  // data types, totals function, totals format size
      w.U32(kNoStyle);
      w.U32(0);  // flags
      w.U32(0);  // data format size
      w.U32(kNoStyle);
      UString name = TXlsxTableList::FreeColumnName(names);
      w.Text(name);
      w.Text(name);
      // In a table a query fills, the field added by hand to the query fills it.
      if (feature.Source == kSourceQuery) w.U32(edit.QueryFields.at(k));
      if (feature.HeaderRows == 0)
        w.U32(0);  // no format for the missing header cell
      else
        addedHeaders_.push_back({{edit.To.Top, edit.To.Left + place}, name});
      names.push_back(std::move(name));
      after.insert(after.end(), w.Data().begin(), w.Data().end());
    };
    if (edit.Count > 0) {
      for (int32_t i = 0; i < at; ++i) keptField(i, i);
      for (int32_t k = 0; k < edit.Count; ++k) newField(at + k, static_cast<size_t>(k));
      for (int32_t i = at; i < count; ++i) keptField(i, i + edit.Count);
    } else {
      int32_t place = 0;
      for (int32_t i = 0; i < count; ++i) {
        TXlsCellRange column = TXlsCellRange::Create(0, edit.From.Left + i, 0, edit.From.Left + i);
        if (edit.Map(column)) keptField(i, place++);
      }
    }
    for (int32_t b = 0; b < 4; ++b)
      after[kKeptNextFieldIdAt + static_cast<size_t>(b)] = static_cast<uint8_t>(nextId >> (8 * b));
    WriteJoinedData(*r, after);
  }
}

namespace {

// Where a kept FEAT11 (FEAT12) holds the table's flags, and a column field its own (from the
// field's start).
constexpr size_t kKeptTableFlagsAt = 63;
constexpr size_t kKeptFieldFlagsAt = 24;
// A column's criterion: its size and 2 unused bytes stand before its data.
constexpr size_t kKeptCriterionHead = 6;

void PutU32At(TBytes& data, size_t at, uint32_t value) {
  for (size_t b = 0; b < 4; ++b) data[at + b] = static_cast<uint8_t>(value >> (8 * b));
}

// The fields of the query filling table `id` (over `cells`, its record `data` read as `feature`)
// once `count` columns are inserted (or deleted) at column `at` inside it: a field added by
// hand for each new column, filling the table column it takes (under the record's next column
// id), its id into `added`; a deleted column's field gone. Nothing when the query's field
// records do not read, or do not fill the table's columns one each in order.
std::optional<TXlsQueryFields> QueryFieldsAfter(const TQueryTableList* queries, uint32_t id,
                                                const TBytes& data, const TKeptFeature& feature,
                                                const TXlsCellRange& cells, int32_t at,
                                                int32_t count, std::vector<uint32_t>& added) {
  const std::optional<size_t> table = queries ? queries->TableOfList(id) : std::nullopt;
  if (!table) return std::nullopt;
  std::optional<TXlsQueryFields> fields = queries->FieldsOf(*table);
  if (!fields || fields->Fields().size() != feature.Fields.size()) return std::nullopt;
  for (size_t i = 0; i < feature.Fields.size(); ++i) {
    const TXlsQueryField& field = fields->Fields()[i];
    const uint32_t column = BitConverter::ToUInt32(TByteSpan(data), feature.Fields[i].At);
    if (feature.Fields[i].QueryField != field.Id ||
        (field.ListColumn != 0 && field.ListColumn != column))
      return std::nullopt;
  }
  if (count > 0) {
    const uint32_t nextColumn = BitConverter::ToUInt32(TByteSpan(data), kKeptNextFieldIdAt);
    std::vector<uint32_t> columns;
    added.clear();
    for (int32_t k = 0; k < count; ++k) {
      if (nextColumn > UINT32_MAX - static_cast<uint32_t>(k)) return std::nullopt;
      columns.push_back(nextColumn + static_cast<uint32_t>(k));
      added.push_back(fields->NextId() + static_cast<uint32_t>(k));
    }
    if (!fields->Insert(static_cast<size_t>(at - cells.Left), static_cast<size_t>(count), columns))
      return std::nullopt;
  } else {
    const int32_t first = std::max(at, cells.Left);
    const int32_t last = std::min(at - count - 1, cells.Right);
    if (!fields->Erase(static_cast<size_t>(first - cells.Left),
                       static_cast<size_t>(last - first + 1)))
      return std::nullopt;
  }
  return fields;
}

}  // namespace

void TKeptTableFeatures::DropHeaderRow(const TTableEdit& edit) {
  TxBaseRecord* r = nullptr;
  for (auto& rec : records_)
    if ((rec->Id == kFeat11 || rec->Id == kFeat12) &&
        static_cast<uint32_t>(rec->GetCardinal(kFeatTableIdAt)) == edit.Id)
      r = rec.get();
  if (!r) return;
  TBytes data = JoinedData(*r);
  TKeptFeature feature;
  try {
    feature = ReadKeptFeature(data, true);
  } catch (const EUnreadable&) {
    RefuseTables();  // checked before the edit began: not reached
  }
  if (feature.Fields.empty()) return;
  TBytes after(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(feature.Fields.front().At));
  PutU32At(after, kKeptHeaderRowsAt, 0);
  PutU32At(after, kKeptTableFlagsAt,
           BitConverter::ToUInt32(TByteSpan(after), kKeptTableFlagsAt) &
               ~(kTableAutoFilter | kTablePersistAutoFilter));
  for (const TKeptField& field : feature.Fields) {
    const size_t start = after.size();
    if (field.CriterionAt == 0) {
      after.insert(after.end(), data.begin() + static_cast<std::ptrdiff_t>(field.At),
                   data.begin() + static_cast<std::ptrdiff_t>(field.End));
    } else {
      // The criterion goes with the filter, its flag with it.
      const size_t head = field.CriterionAt - kKeptCriterionHead;
      const size_t tail = field.CriterionAt + BitConverter::ToUInt32(TByteSpan(data), head);
      after.insert(after.end(), data.begin() + static_cast<std::ptrdiff_t>(field.At),
                   data.begin() + static_cast<std::ptrdiff_t>(head));
      after.insert(after.end(), data.begin() + static_cast<std::ptrdiff_t>(tail),
                   data.begin() + static_cast<std::ptrdiff_t>(field.End));
      PutU32At(
          after, start + kKeptFieldFlagsAt,
          BitConverter::ToUInt32(TByteSpan(after), start + kKeptFieldFlagsAt) & ~kFieldAutoFilter);
    }
    // The format block of the header cell the table no longer shows: none.
    after.insert(after.end(), 4, 0);
  }
  WriteJoinedData(*r, after);
}

void TKeptTableFeatures::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows,
                                            int32_t cols) {
  addedHeaders_.clear();
  removedNames_.clear();
  columnEdits_.clear();
  queryFields_.clear();
  otherLanding_.clear();
  if (records_.empty() || (rows == 0 && cols == 0)) return;
  const bool byRows = rows != 0;
  const int32_t count = byRows ? rows : cols;
  const int32_t at = byRows ? range.Top : range.Left;
  std::vector<TTableEdit> edits;
  std::vector<uint32_t> gone;
  for (const TTable& table : Tables()) {
    const TXlsCellRange& r = table.Cells;
    using TPlace = TXlsxTableList::TShiftPlace;
    const TPlace place = TXlsxTableList::PlaceOfShift(r, range, byRows);
    if (place == TPlace::Misses || place == TPlace::After) continue;
    if (place == TPlace::Tears) {
      // Cells shifted through part of a table leave it where it is; on its header row they
      // rename its fields (the sheet matches them), unless its fields cannot be rewritten.
      const TXlsCellRange shifted =
          byRows ? TXlsCellRange::Create(at, range.Left, TVzConsts::kXlsLastRow, range.Right)
                 : TXlsCellRange::Create(range.Top, at, range.Bottom, TVzConsts::kXlsLastCol);
      if (shifted.Meets(FixedHeaderOf(table))) RefuseTables();
      continue;
    }
    TTableEdit edit{table.Id, r, r, byRows, at, count};
    if (table.Rows) std::tie(edit.HeaderRows, edit.TotalsRows) = *table.Rows;
    const int32_t first = byRows ? r.Top : r.Left;
    const int32_t last = byRows ? r.Bottom : r.Right;
    const bool inside = count > 0 ? at > first : at <= last && at - count - 1 >= first;
    // Lines deleted over all of it take it away, records and all; references to it by its
    // columns name nothing then.
    if (count < 0 && at <= first && at - count - 1 >= last) {
      gone.push_back(table.Id);
      if (!byRows) {
        edit.Columns = true;
        columnEdits_.push_back(edit);
      }
      continue;
    }
    if (inside) {
      if (!table.Rows) RefuseTables();
      const auto [headerRows, totalsRows] = *table.Rows;
      if (byRows && count < 0) {
        const int32_t lostFirst = std::max(at, first);
        const int32_t lostLast = std::min(at - count - 1, last);
        const int32_t dataTop = r.Top + static_cast<int32_t>(std::min(headerRows, 1u));
        const int32_t dataBottom = r.Bottom - static_cast<int32_t>(std::min(totalsRows, 1u));
        // With every data row gone the table goes, as a table does.
        if (lostFirst <= dataTop && lostLast >= dataBottom) {
          gone.push_back(table.Id);
          continue;
        }
        // Without its header row its fields take the layout of a table without one, which
        // needs them read whole (a shared list's settings of a column are not read here).
        if (headerRows > 0 && lostFirst <= r.Top) {
          if (!FixedHeaderOf(table).IsNull()) RefuseTables();
          edit.HeaderGoes = true;
        }
        edit.TotalsGo = totalsRows > 0 && lostLast >= r.Bottom;
      } else if (!byRows) {
        edit.Columns = true;
        // Columns of tables whose fields do not read whole (a shared list's settings) or that
        // a query fills (its fields tie each column to the query's) stay as they are.
        const TxBaseRecord* record = nullptr;
        for (const auto& rec : records_)
          if ((rec->Id == kFeat11 || rec->Id == kFeat12) &&
              static_cast<uint32_t>(rec->GetCardinal(kFeatTableIdAt)) == table.Id)
            record = rec.get();
        try {
          const TBytes data = JoinedData(*record);
          const TKeptFeature feature = ReadKeptFeature(data, true);
          if (feature.Source == kSourceQuery) {
            std::optional<TXlsQueryFields> fields =
                QueryFieldsAfter(queries_, table.Id, data, feature, r, at, count, edit.QueryFields);
            if (!fields) RefuseTables();
            queryFields_.emplace_back(table.Id, std::move(*fields));
          }
        } catch (const EUnreadable&) {
          RefuseTables();
        }
      }
    }
    if (!edit.Map(edit.To)) RefuseTables();
    CheckFitsGrid(edit.To);
    edits.push_back(edit);
    if (edit.Columns) columnEdits_.push_back(edit);
  }
  // Their formulas go with them, so that nothing is asked of them that they cannot follow.
  // Every record has been placed above, so nothing refuses once the first goes.
  RemoveTables(gone);
  Follow(TRangeListEdit::Shift(range, rows, cols, OwnArrangeInfo()), edits);
}

void TKeptTableFeatures::RemoveTables(const std::vector<uint32_t>& ids) {
  if (ids.empty()) return;
  const std::vector<TTableName> names = TableNames();
  for (const uint32_t id : ids) {
    for (const TTableName& name : names)
      if (name.Id == id) removedNames_.push_back(name.Name);
    RemoveTable(id);
  }
}

void TKeptTableFeatures::RemoveTable(uint32_t id) {
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TxBaseRecord& r = *records_[static_cast<size_t>(i)];
    const bool feature = r.Id == kFeat11 || r.Id == kFeat12;
    if (feature ? r.Get_DataSize() >= kFeatTableIdAt + 4 &&
                      static_cast<uint32_t>(r.GetCardinal(kFeatTableIdAt)) == id
                : r.Id != kFeatHdr11 && TableOf(r) == id)
      RemoveAt(i);
  }
  if (std::none_of(records_.begin(), records_.end(),
                   [](const auto& r) { return r->Id == kFeat11 || r->Id == kFeat12; }))
    Clear();
}

namespace {

// The FEAT11 (FEAT12) of table `id` among `records`, or null.
TxBaseRecord* KeptFeatureOf(const std::vector<TRecordPtr<TxBaseRecord>>& records, uint32_t id) {
  for (const auto& r : records)
    if ((r->Id == kFeat11 || r->Id == kFeat12) && r->Get_DataSize() >= kFeatTableIdAt + 4 &&
        static_cast<uint32_t>(r->GetCardinal(kFeatTableIdAt)) == id)
      return r.get();
  return nullptr;
}

// Where a column's name starts in its field data: after the fixed part.
constexpr size_t kKeptFieldNameAt = 36;

}  // namespace

bool TKeptTableFeatures::HoldsTable(uint32_t id) const {
  return KeptFeatureOf(records_, id) != nullptr;
}

TXlsCellRange TKeptTableFeatures::FixedHeaderOf(const TTable& table) const {
  if (!table.Rows) return table.Cells;  // not known: any of its rows may be
  if (table.Rows->first == 0) return TXlsCellRange::Null();
  try {
    if (const TxBaseRecord* r = KeptFeatureOf(records_, table.Id)) {
      ReadKeptFeature(JoinedData(*r), true);
      return TXlsCellRange::Null();
    }
  } catch (const EUnreadable&) {
  }
  return TXlsCellRange::Create(table.Cells.Top, table.Cells.Left, table.Cells.Top,
                               table.Cells.Right);
}

std::vector<TKeptTableFeatures::TColumnNames> TKeptTableFeatures::HeaderTables() const {
  std::vector<TColumnNames> tables;
  for (const auto& r : records_) {
    if (r->Id != kFeat11 && r->Id != kFeat12) continue;
    try {
      TKeptFeature feature = ReadKeptFeature(JoinedData(*r), true);
      if (feature.HeaderRows == 0) continue;
      tables.push_back({static_cast<uint32_t>(r->GetCardinal(kFeatTableIdAt)), feature.Range,
                        std::move(feature.ColumnNames)});
    } catch (const EUnreadable&) {
    }
  }
  return tables;
}

void TKeptTableFeatures::RenameColumns(uint32_t id, const std::vector<UString>& names) {
  TxBaseRecord* r = KeptFeatureOf(records_, id);
  if (!r) return;
  TBytes data;
  TKeptFeature feature;
  try {
    data = JoinedData(*r);
    feature = ReadKeptFeature(data, true);
  } catch (const EUnreadable&) {
    return;
  }
  if (names.size() != feature.Fields.size() || names == feature.ColumnNames) return;
  TBytes after(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(feature.Fields.front().At));
  for (size_t i = 0; i < names.size(); ++i) {
    const TKeptField& field = feature.Fields[i];
    TFeatReader reader(data);
    reader.Skip(field.At + kKeptFieldNameAt);
    reader.Text();
    reader.Text();  // the caption: the name again
    TFeatWriter w;
    w.Data().assign(data.begin() + static_cast<std::ptrdiff_t>(field.At),
                    data.begin() + static_cast<std::ptrdiff_t>(field.At + kKeptFieldNameAt));
    w.Text(names[i]);
    w.Text(names[i]);
    w.Data().insert(w.Data().end(), data.begin() + static_cast<std::ptrdiff_t>(reader.Position()),
                    data.begin() + static_cast<std::ptrdiff_t>(field.End));
    after.insert(after.end(), w.Data().begin(), w.Data().end());
  }
  WriteJoinedData(*r, after);
}

void TKeptTableFeatures::CopyRange(const TXlsCellRange& source, int32_t rowOffset,
                                   int32_t colOffset) {
  if (records_.empty()) return;
  // Cells copied onto a table's header row name its columns (the sheet renames its fields
  // after them), unless its fields cannot be rewritten; its other cells take what comes, as
  // a table's cells do.
  const TXlsCellRange dest = source.Offset(source.Top + rowOffset, source.Left + colOffset);
  for (const TTable& table : Tables())
    if (dest.Meets(FixedHeaderOf(table))) RefuseTables();
}

std::vector<TXlsCellRange> TKeptTableFeatures::LandingCells(const TXlsCellRange& range,
                                                            int32_t rowOffset,
                                                            int32_t colOffset) const {
  std::vector<TXlsCellRange> landing;
  if (records_.empty()) return landing;
  for (const TTable& table : Tables()) {
    const TXlsCellRange& r = table.Cells;
    if (TCellsAfterEdit::Inside(r, range))
      landing.push_back(r.Offset(r.Top + rowOffset, r.Left + colOffset));
  }
  return landing;
}

void TKeptTableFeatures::MoveRange(const TXlsCellRange& range, int32_t rowOffset,
                                   int32_t colOffset) {
  removedNames_.clear();
  columnEdits_.clear();
  std::vector<TXlsCellRange> landed = std::move(otherLanding_);
  otherLanding_.clear();
  if (records_.empty()) return;
  const TXlsCellRange dest = range.Offset(range.Top + rowOffset, range.Left + colOffset);
  std::vector<TTableEdit> edits;
  for (const TTable& table : Tables()) {
    const TXlsCellRange& r = table.Cells;
    if (!TCellsAfterEdit::Inside(r, range)) continue;
    TTableEdit edit{table.Id, r, r.Offset(r.Top + rowOffset, r.Left + colOffset)};
    edit.RowOffset = rowOffset;
    edit.ColOffset = colOffset;
    CheckFitsGrid(edit.To);
    edits.push_back(edit);
  }
  const std::vector<TXlsCellRange> own = LandingCells(range, rowOffset, colOffset);
  landed.insert(landed.end(), own.begin(), own.end());
  std::vector<uint32_t> gone;
  for (const TTable& table : Tables()) {
    if (TCellsAfterEdit::Inside(table.Cells, range)) continue;
    // A table landed on goes, as a table does, its cells staying. Cells moved out of or onto a
    // header row whose fields cannot be rewritten would change its column names under records
    // kept as read. Cells moved out of or onto its other cells leave it be, as they leave a
    // table.
    if (std::any_of(landed.begin(), landed.end(),
                    [&](const TXlsCellRange& l) { return l.Meets(table.Cells); })) {
      gone.push_back(table.Id);
      continue;
    }
    const TXlsCellRange header = FixedHeaderOf(table);
    if (range.Meets(header) || dest.Meets(header)) RefuseTables();
  }
  // Every record has been placed above, so nothing refuses once the first goes.
  RemoveTables(gone);
  Follow(TRangeListEdit::Move(range, rowOffset, colOffset, OwnArrangeInfo()), edits);
}

// ---- copies of the sheet

namespace {

// FEATHDR11 holds the id the next table takes after its fixed part; a FEAT11 (FEAT12) holds the
// table's name after the fixed part of its data; a LIST12 of the table's name holds it after the
// table's id (its style's name, after the style's flags).
constexpr int32_t kFeatHdrNextIdAt = 23;
constexpr size_t kFeatNameAt = 99;
constexpr size_t kList12NameAt = 18;

// A name the records hold: where its XLUnicodeString starts and ends in the data, and its text.
struct TKeptName {
  size_t At = 0;
  size_t End = 0;
  UString Text;
};

// The name at `at` of `data`; EUnreadable when it does not read.
TKeptName KeptNameAt(const TBytes& data, size_t at) {
  TFeatReader r(data);
  r.Skip(at);
  TKeptName name{at, 0, r.Text()};
  name.End = r.Position();
  return name;
}

// `data` with `name` in place of the name `place` stands for.
TBytes WithName(const TBytes& data, const TKeptName& place, UStringView name) {
  TFeatWriter w;
  w.Data().assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(place.At));
  w.Text(name);
  w.Data().insert(w.Data().end(), data.begin() + static_cast<std::ptrdiff_t>(place.End),
                  data.end());
  return std::move(w.Data());
}

// A table of the records: its FEAT11 (FEAT12) with the name there, and the LIST12 giving its
// display name, when one gives a name.
struct TKeptTableNames {
  size_t Feature = 0;
  uint32_t Id = 0;
  TKeptName FeatureName;
  std::optional<size_t> List;
  TKeptName ListName;
  // The name formulas use.
  const UString& Name() const { return List ? ListName.Text : FeatureName.Text; }
};

// Every table of `records` with its names; EUnreadable when a name does not read.
std::vector<TKeptTableNames> KeptTables(const std::vector<TRecordPtr<TxBaseRecord>>& records) {
  std::vector<TKeptTableNames> tables;
  std::map<uint32_t, size_t> byId;
  for (size_t i = 0; i < records.size(); ++i) {
    const TxBaseRecord& r = *records[i];
    if (r.Id != kFeat11 && r.Id != kFeat12) continue;
    if (r.Get_DataSize() < kFeatTableIdAt + 4) throw EUnreadable();
    TKeptTableNames table;
    table.Feature = i;
    table.Id = static_cast<uint32_t>(r.GetCardinal(kFeatTableIdAt));
    table.FeatureName = KeptNameAt(JoinedData(r), kFeatNameAt);
    if (!byId.emplace(table.Id, tables.size()).second) throw EUnreadable();
    tables.push_back(std::move(table));
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const TxBaseRecord& r = *records[i];
    if (r.Id != kList12 || r.Get_DataSize() < static_cast<int32_t>(kList12NameAt) ||
        r.GetWord(kFrtHeaderSize) != kListName)
      continue;
    const auto found = byId.find(static_cast<uint32_t>(r.GetCardinal(kList12TableIdAt)));
    if (found == byId.end() || r.Continue) throw EUnreadable();
    TKeptName name = KeptNameAt(r.Data, kList12NameAt);
    if (name.Text.empty()) continue;  // the table's own name stands
    tables[found->second].List = i;
    tables[found->second].ListName = std::move(name);
  }
  return tables;
}

// The table style a LIST12 of a table's style names; empty for another record.
UString KeptStyleName(const TxBaseRecord& r) {
  if (r.Id != kList12 || r.Get_DataSize() < static_cast<int32_t>(kList12NameAt) ||
      r.GetWord(kFrtHeaderSize) != kListStyle)
    return UString();
  return KeptNameAt(r.Data, kList12NameAt + 2).Text;  // after the style's flags
}

[[noreturn]] void RefuseKeptTableCopy(const char16_t* what) {
  XlsMessages::ThrowException(26, {UString(what)});
}

// `token` (a column formula's reference `ref` to a table of the source workbook by id, the
// formula read in `row`) made the plain reference to the cells the table's columns stood for
// there, 3-D to the table's sheet, as a cell formula naming a table is copied to another
// workbook; #REF! where the source holds no table of that id.
void MakeSourceTableCells(TBaseParsedToken& token, const TStructRef& ref, const TSheetInfo& info,
                          int32_t row) {
  TStructRef pending = ref;
  pending.Pending = true;
  pending.Table.clear();
  TStructRefs::Resolve(token, pending, *info.SourceTables, info.Get_SourceReferences(),
                       info.SourceFormulaSheet, row, 0, false);
  token.StructRef.reset();
}

// The position of `column` among `columns` (names compare as table columns do, case ignored);
// -1 for none.
int32_t KeptTableColumnIndex(const std::vector<UString>& columns, UStringView column) {
  const UString upper = rtl::UpperCaseUnicode(column);
  for (size_t i = 0; i < columns.size(); ++i)
    if (rtl::UpperCaseUnicode(columns[i]) == upper) return static_cast<int32_t>(i);
  return -1;
}

// `ref` (naming the columns of `from` by position) names the same columns of `to` by name, by
// their positions there; false when `to` lacks one.
bool NameColumnsOfOtherTable(TStructRef& ref, const TTableInfo& from, const TTableInfo& to) {
  if (ref.FirstIndex < 0) return true;
  const auto place = [&](int32_t& index) {
    if (index < 0 || static_cast<size_t>(index) >= from.Columns.size()) return false;
    index = KeptTableColumnIndex(to.Columns, from.Columns[static_cast<size_t>(index)]);
    return index >= 0;
  };
  int32_t first = ref.FirstIndex;
  int32_t last = ref.LastIndex < 0 ? ref.FirstIndex : ref.LastIndex;
  if (!place(first) || !place(last)) return false;
  ref.FirstIndex = std::min(first, last);
  ref.LastIndex = ref.LastIndex < 0 ? -1 : std::max(first, last);
  return true;
}

}  // namespace

std::vector<TKeptTableFeatures::TTableName> TKeptTableFeatures::TableNames() const {
  std::vector<TTableName> names;
  try {
    for (const TKeptTableNames& table : KeptTables(records_))
      names.push_back({table.Id, table.Name()});
  } catch (const EUnreadable&) {
    // Names that do not read are booked by nobody; a copy of the sheet is refused.
  }
  return names;
}

void TKeptTableFeatures::AddTableInfos(int32_t sheet, TTableDirectory& directory) const {
  // FEAT11 (FEAT12) counts the table's header and totals rows after its id.
  constexpr int32_t kFeatHeaderRowsAt = kFeatTableIdAt + 4;
  constexpr int32_t kFeatTotalsRowsAt = kFeatHeaderRowsAt + 4;
  std::vector<TKeptTableNames> tables;
  try {
    tables = KeptTables(records_);
  } catch (const EUnreadable&) {
    return;
  }
  for (const TKeptTableNames& table : tables) {
    const TxBaseRecord& r = *records_[table.Feature];
    // The row counts sit in the record's own bytes only when it is that long.
    if (r.Get_DataSize() < kFeatTotalsRowsAt + 4) continue;
    TTableInfo info;
    try {
      KeptColumnFormulas(JoinedData(r), nullptr, &info.Columns);
    } catch (const EUnreadable&) {
      continue;  // its columns cannot all be named
    }
    const TXlsCellRange cells = Ref8At(r, kFeatRangeAt);
    const uint32_t headerRows = static_cast<uint32_t>(r.GetCardinal(kFeatHeaderRowsAt));
    const uint32_t totalsRows = static_cast<uint32_t>(r.GetCardinal(kFeatTotalsRowsAt));
    if (table.Name().empty() || table.Id == 0 || table.Id > INT32_MAX || headerRows > 1 ||
        totalsRows > 1 || static_cast<int32_t>(info.Columns.size()) != cells.Get_ColCount() ||
        cells.Get_RowCount() < static_cast<int32_t>(headerRows + totalsRows))
      continue;
    info.Name = table.Name();
    info.Id = static_cast<int32_t>(table.Id);
    info.Sheet = sheet;
    info.Top = cells.Top;
    info.Left = cells.Left;
    info.Bottom = cells.Bottom;
    info.Right = cells.Right;
    info.HeaderRows = static_cast<int32_t>(headerRows);
    info.TotalsRows = static_cast<int32_t>(totalsRows);
    directory.Add(std::move(info));
  }
}

void TKeptTableFeatures::CheckCopy(const TSheetInfo* info) const {
  if (records_.empty()) return;
  const bool otherWorkbook = info && info->DiffWorkbook();
  try {
    Tables();
  } catch (const EVivuZedException&) {
    RefuseKeptTableCopy(u"table records kept as read naming no table of their sheet");
  }
  std::vector<TKeptTableNames> tables;
  try {
    tables = KeptTables(records_);
    for (const auto& r : records_) {
      KeptStyleName(*r);
      if (r->Id != kFeat11 && r->Id != kFeat12) continue;
      const TBytes data = JoinedData(*r);
      TKeptWorkbookTies ties;
      for (const TKeptColumnFormula& formula : KeptColumnFormulas(data, &ties)) {
        TParsedTokenList tokens;
        if (!KeptFormulaTokens(data, formula, tokens)) throw EUnreadable();
        if (!otherWorkbook) continue;
        // A table of another sheet is named there as the copy names it (TakeCopyIdsAndNames):
        // the cells it stands for are the most that formula could name of that workbook.
        for (TBaseParsedToken& token : tokens.Tokens()) {
          if (!token.StructRef) continue;
          const auto id = static_cast<uint32_t>(token.StructRef->ListId);
          if (std::any_of(tables.begin(), tables.end(),
                          [&](const TKeptTableNames& t) { return t.Id == id; }))
            continue;
          if (!info->SourceTables)
            RefuseKeptTableCopy(
                u"table column formulas naming a table of another sheet, copied from "
                u"another workbook");
          const std::shared_ptr<const TStructRef> ref = token.StructRef;
          MakeSourceTableCells(token, *ref, *info, formula.Row);
        }
        info->CheckCopyTokens(tokens);
      }
      // The copy's columns lose the cell styles they name and their XML mappings
      // (TakeCopyIdsAndNames), which needs every column's field data to read.
      if (otherWorkbook && (ties.CellStyles || ties.XmlMap)) {
        try {
          ReadKeptFeature(data, true);
        } catch (const EUnreadable&) {
          RefuseKeptTableCopy(ties.XmlMap
                                  ? u"table columns mapped to an XML map whose records do not "
                                    u"read whole, copied from another workbook"
                                  : u"table columns naming cell styles by number, copied from "
                                    u"another workbook");
        }
      }
    }
  } catch (const EUnreadable&) {
    RefuseKeptTableCopy(u"table records kept as read that do not read as their layout says");
  }
}

namespace {

// Where a column's field data holds the cell styles of its totals cell and of the row for new
// entries, by their numbers in the workbook.
constexpr size_t kFieldTotalsStyleAt = 20;
constexpr size_t kFieldInsertRowStyleAt = 32;

// A table's columns in another workbook name no cell style: the numbers would name other styles
// there, so the styles stay with the original. Records whose columns do not all read were
// refused before (CheckCopy).
void DropColumnCellStyles(TxBaseRecord& feature) {
  TBytes data = JoinedData(feature);
  TKeptFeature read;
  try {
    read = ReadKeptFeature(data, true);
  } catch (const EUnreadable&) {
    return;
  }
  bool changed = false;
  for (const TKeptField& field : read.Fields) {
    for (const size_t at : {field.At + kFieldTotalsStyleAt, field.At + kFieldInsertRowStyleAt}) {
      if (U32At(data, at) == kNoStyle) continue;
      std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(at), 4, uint8_t{0xFF});
      changed = true;
    }
  }
  if (changed) WriteJoinedData(feature, data);
}

// Where a column's field data holds its flags.
constexpr size_t kFieldFlagsAt = 24;
// Where a FEAT11 (FEAT12) holds the kind of source of its table's data.
constexpr size_t kFeatSourceAt = kFeatTableIdAt - 4;

// A table's columns in another workbook are mapped to no XML map: an XLS file keeps its maps
// beside the workbook stream, where nothing here reads or writes them, so the copy could not
// take the map along. The mappings only tie the columns to the map's elements for imports and
// exports; the cells, the table and its filter stay as they are. A table whose data came from
// the map becomes a table of cells. Records whose columns do not all read were refused before
// (CheckCopy).
void DropColumnXmlMaps(TxBaseRecord& feature) {
  const TBytes data = JoinedData(feature);
  TKeptFeature read;
  try {
    read = ReadKeptFeature(data, true);
  } catch (const EUnreadable&) {
    return;
  }
  TBytes flagged = data;
  if (read.Source == kSourceXmlMap) PutU32At(flagged, kFeatSourceAt, 0);
  TBytes unmapped;
  size_t copied = 0;
  for (const TKeptField& field : read.Fields) {
    if (field.MapAt == 0) continue;
    const size_t flagsAt = field.At + kFieldFlagsAt;
    PutU32At(flagged, flagsAt, U32At(data, flagsAt) & ~kFieldLoadXmlMap);
    unmapped.insert(unmapped.end(), flagged.begin() + static_cast<std::ptrdiff_t>(copied),
                    flagged.begin() + static_cast<std::ptrdiff_t>(field.MapAt));
    copied = field.MapEnd;
  }
  unmapped.insert(unmapped.end(), flagged.begin() + static_cast<std::ptrdiff_t>(copied),
                  flagged.end());
  if (unmapped != data) WriteJoinedData(feature, unmapped);
}

}  // namespace

void TKeptTableFeatures::TakeCopyIdsAndNames(const TSheetInfo& info, TWorkbookGlobals& globals,
                                             int32_t sheet, IFormulaReferences* references) {
  if (records_.empty()) return;
  std::vector<TKeptTableNames> tables;
  try {
    tables = KeptTables(records_);
  } catch (const EUnreadable&) {
    return;  // refused beforehand (CheckCopy)
  }
  std::map<uint32_t, uint32_t> newIds;
  uint32_t last = 0;
  for (const TKeptTableNames& table : tables) {
    const auto id = static_cast<uint32_t>(globals.NewTableId());
    newIds[table.Id] = id;
    last = std::max(last, id);
    // A table read without a name takes one as tables of the model do.
    const UString name = globals.FreeTableName(table.Name().empty() ? u"Table" : table.Name());
    globals.AddTableName(name);
    TxBaseRecord& feature = *records_[table.Feature];
    WriteJoinedData(feature, WithName(JoinedData(feature), table.FeatureName, name));
    if (table.List) {
      TxBaseRecord& list = *records_[*table.List];
      list.Data = WithName(list.Data, table.ListName, name);
    }
  }
  for (auto& r : records_) {
    if (r->Id == kFeatHdr11) {
      if (r->Get_DataSize() >= kFeatHdrNextIdAt + 4)
        r->SetCardinal(kFeatHdrNextIdAt,
                       std::max(static_cast<uint32_t>(r->GetCardinal(kFeatHdrNextIdAt)), last + 1));
      continue;
    }
    const std::optional<int32_t> at = TableIdAt(*r);
    if (!at) continue;
    const auto found = newIds.find(static_cast<uint32_t>(r->GetCardinal(*at)));
    if (found != newIds.end()) r->SetCardinal(*at, found->second);
    if (info.DiffWorkbook()) {
      const UString style = KeptStyleName(*r);
      if (!style.empty()) info.CopyXlsxTableStyle(style);
      if (r->Id == kFeat11 || r->Id == kFeat12) {
        DropColumnCellStyles(*r);
        DropColumnXmlMaps(*r);
      }
    }
  }
  // The records stand on the copy's sheet now: a reference made #REF! goes through its entries.
  SetFormulaSheet(sheet, references);
  // References to the copy's tables name them by their new ids, on the copy's sheet (its
  // EXTERNSHEET entry made on the first).
  std::optional<int32_t> xti;
  EditPlacedFormulas([](TParsedTokenList&, int32_t, int32_t, uint32_t) {}, true,
                     [&](TStructRef& ref, TBaseParsedToken& token, int32_t row) {
                       const auto found = newIds.find(static_cast<uint32_t>(ref.ListId));
                       if (found == newIds.end())
                         return !info.DiffWorkbook() ||
                                NameOtherTableInCopy(info, globals, ref, token, row);
                       ref.ListId = static_cast<int32_t>(found->second);
                       if (!xti) xti = references ? references->AddLocalXti(sheet, sheet) : -1;
                       if (*xti >= 0) ref.ListXti = static_cast<uint16_t>(*xti);
                       return true;
                     });
}

bool TKeptTableFeatures::NameOtherTableInCopy(const TSheetInfo& info, TWorkbookGlobals& globals,
                                              TStructRef& ref, TBaseParsedToken& token,
                                              int32_t row) const {
  const TTableInfo* table =
      info.SourceTables ? info.SourceTables->FindTableById(ref.ListId) : nullptr;
  if (!table) {
    // Nothing of the source to name (refused beforehand where that workbook was not told).
    if (info.SourceTables) MakeSourceTableCells(token, ref, info, row);
    return true;
  }
  // The table's sheet here: the copy, or the sheet of its name.
  int32_t there = sheet_;
  bool awaited = true;
  if (table->Sheet != info.SourceFormulaSheet) {
    const UString name = info.SourceGlobals->GetSheetName(table->Sheet);
    there = globals.BoundSheets.Get_SheetNames().Get_Item(name);
    awaited = there >= 0 && globals.CopiedTogether(name);
  }
  const int32_t xti = there >= 0 && references_ ? references_->AddLocalXti(there, there) : -1;
  if (xti >= 0 && awaited) {
    // A copy of the table lands on that sheet, its id known once every copy is filled; until
    // then the reference names an id no table takes.
    const auto placeholder = static_cast<uint32_t>(globals.NewTableId());
    globals.KeptTablesAwaitingCopies.push_back(
        {sheet_, placeholder, there, table->Top, table->Left, table->Bottom, table->Right});
    ref.ListId = static_cast<int32_t>(placeholder);
    ref.ListXti = static_cast<uint16_t>(xti);
    return true;
  }
  // A table of that name with those columns on the sheet of that name is the one it names.
  const TTableInfo* found =
      xti >= 0 && info.DestTables ? info.DestTables->FindTable(table->Name) : nullptr;
  TStructRef named = ref;
  if (found && found->Sheet == there && found->Id > 0 &&
      NameColumnsOfOtherTable(named, *table, *found)) {
    named.ListId = found->Id;
    named.ListXti = static_cast<uint16_t>(xti);
    ref = named;
    return true;
  }
  MakeSourceTableCells(token, ref, info, row);
  return true;
}

void TKeptTableFeatures::NameTablesOfCopies(const std::map<uint32_t, int32_t>& ids) {
  if (records_.empty() || ids.empty()) return;
  EditPlacedFormulas([](TParsedTokenList&, int32_t, int32_t, uint32_t) {}, true,
                     [&](TStructRef& ref, TBaseParsedToken&, int32_t) {
                       const auto found = ids.find(static_cast<uint32_t>(ref.ListId));
                       if (found == ids.end()) return true;
                       ref.ListId = found->second;
                       return found->second > 0;
                     });
}
