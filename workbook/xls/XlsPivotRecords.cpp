#include "workbook/xls/XlsPivotRecords.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xls/XlsPivotRecordIds.h"

namespace {

/// The kinds of a cache's source (SXVS): a range or a name of the workbook, external data,
/// several ranges consolidated, the scenarios of a sheet.
constexpr int32_t kSourceWorksheet = 0x0001, kSourceExternal = 0x0002,
                  kSourceConsolidation = 0x0004, kSourceScenario = 0x0010;
/// A consolidation has at most this many page fields.
constexpr int32_t kMaxConsolidationPages = 4;
/// SXTBL's bit: the cache made its page field itself.
constexpr int32_t kAutoPage = 0x0001;
/// SXFDB bits: the field's values are shared items; record indexes of it take two bytes; and the
/// kinds of field whose items come from others (grouped, calculated).
constexpr int32_t kAllAtoms = 0x0001;
constexpr int32_t kHasParent = 0x0008;
constexpr int32_t kRangeGroup = 0x0010;
constexpr int32_t kShortIndexes = 0x0200;
constexpr int32_t kCalculated = 0x8000;
/// SXNAME's bit: what the name stood for was deleted.
constexpr int32_t kNameDeleted = 0x0002;
/// SXVI's bit: the item is calculated by a formula of the cache.
constexpr int32_t kCalculatedItem = 0x0008;
/// A null name in the pivot records.
constexpr int32_t kNoName = 0xFFFF;
/// A virtual path starting so names a sheet of the same workbook.
constexpr char16_t kSameWorkbook = 0x02;

/// A record as bytes: the model's records, or those of a cache stream.
using TRec = TBiffPivotRecord;

/// Little-endian reads that answer false instead of raising: a short record leaves its object
/// unread.
class TReader {
 public:
  explicit TReader(TByteSpan data) : data_(data) {}
  bool U8(int32_t& value) { return Take(1, value); }
  bool U16(int32_t& value) { return Take(2, value); }
  bool I16(int32_t& value) {
    if (!Take(2, value)) return false;
    if (value >= 0x8000) value -= 0x10000;
    return true;
  }
  bool U32(int64_t& value) {
    int32_t low = 0, high = 0;
    if (!Take(2, low) || !Take(2, high)) return false;
    value = static_cast<int64_t>(low) | (static_cast<int64_t>(high) << 16);
    return true;
  }
  bool F64(double& value) {
    if (data_.size() - pos_ < 8) return false;
    value = BitConverter::ToDouble(data_, static_cast<int64_t>(pos_));
    pos_ += 8;
    return true;
  }
  bool Skip(size_t count) {
    if (data_.size() - pos_ < count) return false;
    pos_ += count;
    return true;
  }
  /// The characters of a string whose count is known: an option byte (bit 0: two bytes a
  /// character), then the characters. Rich-text and phonetic parts are skipped.
  bool Chars(int32_t count, UString& text) {
    int32_t options = 0;
    if (!U8(options)) return false;
    int32_t runs = 0;
    int64_t phonetic = 0;
    if ((options & 0x08) && !U16(runs)) return false;
    if ((options & 0x04) && !U32(phonetic)) return false;
    const size_t width = (options & 0x01) ? 2 : 1;
    if ((data_.size() - pos_) / width < static_cast<size_t>(count)) return false;
    text.clear();
    text.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      int32_t c = 0;
      Take(width, c);
      text.push_back(static_cast<char16_t>(c));
    }
    return Skip(static_cast<size_t>(runs) * 4) && Skip(static_cast<size_t>(phonetic));
  }
  /// A string with a 16-bit character count before it.
  bool String(UString& text) {
    int32_t count = 0;
    return U16(count) && Chars(count, text);
  }
  /// A string whose count was read before (kNoName: none).
  bool OptionalChars(int32_t count, std::optional<UString>& text) {
    if (count == kNoName) return true;
    UString read;
    if (!Chars(count, read)) return false;
    text = std::move(read);
    return true;
  }

 private:
  bool Take(size_t count, int32_t& value) {
    if (data_.size() - pos_ < count) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) value |= static_cast<int32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += count;
    return true;
  }
  TByteSpan data_;
  size_t pos_ = 0;
};

/// The records of a cache stream; false when one runs past the stream's end (those before it
/// are in `records`).
bool SplitStream(TByteSpan stream, std::vector<TRec>& records) {
  size_t pos = 0;
  while (pos < stream.size()) {
    if (stream.size() - pos < 4) return false;
    const int32_t id = stream[pos] | (stream[pos + 1] << 8);
    const size_t size = static_cast<size_t>(stream[pos + 2] | (stream[pos + 3] << 8));
    if (stream.size() - pos - 4 < size) return false;
    records.push_back({id, stream.subspan(pos + 4, size)});
    pos += 4 + size;
    if (id == pivot_id::kEof) break;
  }
  return true;
}

/// A record of the model as bytes. One continued into CONTINUE records is not read here: it
/// keeps its place with no bytes, so that nothing after it is misread.
std::optional<TRec> RecOf(const TBaseRecord* record) {
  const auto* x = dynamic_cast<const TxBaseRecord*>(record);
  if (!x) return std::nullopt;
  return x->Continue ? TRec{x->Id, {}} : TRec{x->Id, TByteSpan(x->Data)};
}

std::vector<TRec> RecsOf(const TSheetObjectRecords& list) {
  std::vector<TRec> recs;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    const TxBaseRecord* record = list.Get_Item(i);
    // A continued record keeps its place with no bytes, so that nothing after it is misread.
    recs.push_back(record->Continue ? TRec{record->Id, {}} : TRec{record->Id, record->Data});
  }
  return recs;
}

/// A value record of a cache (SXSTRING, SXNUM, ...); false for another record or short data.
bool ReadValue(const TRec& rec, TBiffPivotValue& value) {
  TReader r(rec.Data);
  using K = TBiffPivotValue::TKind;
  switch (rec.Id) {
    case pivot_id::kSxNil:
      value.Kind = K::Blank;
      return true;
    case pivot_id::kSxNum:
      value.Kind = K::Number;
      return r.F64(value.Number);
    case pivot_id::kSxInt: {
      int32_t n = 0;
      value.Kind = K::Number;
      if (!r.I16(n)) return false;
      value.Number = n;
      return true;
    }
    case pivot_id::kSxBool:
    case pivot_id::kSxErr: {
      int32_t n = 0;
      value.Kind = rec.Id == pivot_id::kSxBool ? K::Boolean : K::Error;
      if (!r.U16(n)) return false;
      value.Number = rec.Id == pivot_id::kSxBool ? (n != 0 ? 1 : 0) : n;
      return true;
    }
    case pivot_id::kSxString:
      value.Kind = K::Text;
      return r.String(value.Text);
    case pivot_id::kSxDtr:
      value.Kind = K::Date;
      return r.U16(value.Year) && r.U16(value.Month) && r.U8(value.Day) && r.U8(value.Hour) &&
             r.U8(value.Minute) && r.U8(value.Second) && value.Month >= 1 && value.Month <= 12 &&
             value.Day >= 1 && value.Day <= 31 && value.Hour < 24 && value.Minute < 60 &&
             value.Second < 60;
    default:
      return false;
  }
}

/// SXFMLA at recs[at] with its names after it (each SXNAME with the SXPAIR naming its item, when
/// it names one) into `formula`; false when the tokens do not read, a name is missing or short,
/// or a token names a name the formula does not have. Which fields and items the names give is
/// checked once every field is read (FormulasFit).
bool ReadFormula(const std::vector<TRec>& recs, size_t& at, TBiffPivotFormula& formula) {
  const TByteSpan data = recs[at++].Data;
  TReader r(data);
  int32_t cce = 0, nameCount = 0;
  if (!r.U16(cce) || !r.U16(nameCount)) return false;
  try {
    formula.Tokens = TFormulaConvertBiff8ToInternal::ParsePivotRPN(data, 4, cce);
  } catch (const std::exception&) {
    return false;
  }
  if (formula.Tokens.IsEmpty() || static_cast<size_t>(nameCount) > recs.size() - at) return false;
  for (int32_t n = 0; n < nameCount; ++n) {
    if (recs[at].Id != pivot_id::kSxName) return false;
    TReader nr(recs[at++].Data);
    int32_t flags = 0, function = 0, pairs = 0;
    TBiffPivotFormulaName& name = formula.Names.emplace_back();
    if (!nr.U16(flags) || !nr.I16(name.Field) || !nr.U16(function) || !nr.U16(pairs)) return false;
    name.Deleted = (flags & kNameDeleted) != 0;
    // A name is a field, or one item of a field. More pairs name the table's value where items
    // of several fields cross, summed up by the name's function: a package's formula text names
    // one field or item at a time and has no such name, and writing the items apart would
    // compute something else, so the formula (with its cache) is left out.
    if (pairs > 1) return false;
    if (pairs == 1) {
      if (at >= recs.size() || recs[at].Id != pivot_id::kSxPair) return false;
      TReader pr(recs[at++].Data);
      if (!pr.I16(name.Field) || !pr.I16(name.Item) || name.Item < 0) return false;
    }
  }
  for (const TBaseParsedToken& t : formula.Tokens.Tokens())
    if (t.Id() == ptg::SxName && t.PivotName >= formula.Names.size()) return false;
  return true;
}

/// The SXFMLA records from recs[at] on (formulas of calculated items) into `formulas`.
bool ReadItemFormulas(const std::vector<TRec>& recs, size_t& at,
                      std::vector<TBiffPivotFormula>& formulas) {
  while (at < recs.size() && recs[at].Id == pivot_id::kSxFmla)
    if (!ReadFormula(recs, at, formulas.emplace_back())) return false;
  return true;
}

/// False when a formula's name gives a field or an item the cache does not have.
bool FormulasFit(const TBiffPivotCache& cache) {
  for (const TBiffPivotFormula& formula : cache.Formulas)
    for (const TBiffPivotFormulaName& name : formula.Names) {
      if (name.Deleted) continue;
      if (name.Field < 0 || static_cast<size_t>(name.Field) >= cache.Fields.size()) return false;
      const TBiffPivotCacheField& field = cache.Fields[static_cast<size_t>(name.Field)];
      if (name.Item >= 0 && static_cast<size_t>(name.Item) >= field.VisibleItemCount())
        return false;
    }
  return true;
}

/// `count` value records from recs[at] on into `values`; false when one is missing or short.
bool ReadValues(const std::vector<TRec>& recs, size_t& at, int32_t count,
                std::vector<TBiffPivotValue>& values) {
  if (static_cast<size_t>(count) > recs.size() - at) return false;
  values.resize(static_cast<size_t>(count));
  for (TBiffPivotValue& value : values)
    if (!ReadValue(recs[at++], value)) return false;
  return true;
}

/// SXNUMGROUP at recs[at] with the first and last values and the interval after it.
bool ReadRangeGroup(const std::vector<TRec>& recs, size_t& at, TBiffPivotRangeGroup& range) {
  TReader r(recs[at++].Data);
  int32_t options = 0;
  if (!r.U16(options)) return false;
  range.AutoStart = (options & 0x0001) != 0;
  range.AutoEnd = (options & 0x0002) != 0;
  range.By = (options >> 2) & 0x0007;  // numbers, then seconds up to years: all eight are kinds
  std::vector<TBiffPivotValue> limits;
  if (!ReadValues(recs, at, 3, limits)) return false;
  using K = TBiffPivotValue::TKind;
  // Ranges of numbers have number limits, ranges of dates date limits; both count their
  // interval.
  const K kind = range.By == 0 ? K::Number : K::Date;
  if (limits[0].Kind != kind || limits[1].Kind != kind || limits[2].Kind != K::Number) return false;
  range.Start = limits[0];
  range.End = limits[1];
  range.Interval = limits[2];
  return true;
}

/// The field `index` of `total` from SXFDB at recs[at] and the records after it: its SQL type,
/// the groups it shows (when grouped), which group holds each base item (SXGROUPINFO), the
/// ranges it groups by (SXNUMGROUP with its limits), then the values of its source column.
bool ReadCacheField(const std::vector<TRec>& recs, size_t& at, int32_t index, int32_t total,
                    TBiffPivotCacheField& field, std::vector<TBiffPivotFormula>& formulas) {
  if (at >= recs.size() || recs[at].Id != pivot_id::kSxFdb) return false;
  TReader fdb(recs[at++].Data);
  int32_t options = 0, parent = 0, base = 0, unique = 0, groupCount = 0, baseItemCount = 0,
          itemCount = 0;
  if (!fdb.U16(options) || !fdb.U16(parent) || !fdb.U16(base) || !fdb.U16(unique) ||
      !fdb.U16(groupCount) || !fdb.U16(baseItemCount) || !fdb.U16(itemCount) ||
      !fdb.String(field.Name))
    return false;
  if (options & kCalculated) {
    // A field calculated from others: its formula follows; it has no values and no groups.
    if ((options & (kHasParent | kRangeGroup)) || groupCount != 0 || itemCount != 0) return false;
    if (at < recs.size() && recs[at].Id == pivot_id::kSxFdbType) ++at;
    if (at >= recs.size() || recs[at].Id != pivot_id::kSxFmla) return false;
    field.Formula = static_cast<int32_t>(formulas.size());
    return ReadFormula(recs, at, formulas.emplace_back());
  }
  field.Indexed = (options & kAllAtoms) != 0;
  field.WideIndexes = (options & kShortIndexes) != 0;
  if (options & kHasParent) {
    if (parent >= total || parent == index) return false;
    field.Parent = parent;
  }
  const bool ranges = (options & kRangeGroup) != 0;
  if (ranges || groupCount != 0) {
    if (base >= total || groupCount == 0) return false;
    field.Base = base;
  }
  if (at < recs.size() && recs[at].Id == pivot_id::kSxFdbType) ++at;
  if (!ReadValues(recs, at, groupCount, field.GroupItems)) return false;
  if (at < recs.size() && recs[at].Id == pivot_id::kSxGroupInfo) {
    const TByteSpan data = recs[at++].Data;
    if (field.Base < 0 || ranges || data.size() != static_cast<size_t>(baseItemCount) * 2)
      return false;
    TReader r(data);
    field.Discrete.resize(static_cast<size_t>(baseItemCount));
    for (int32_t& group : field.Discrete)
      if (!r.U16(group) || group >= groupCount) return false;
  }
  if (at < recs.size() && recs[at].Id == pivot_id::kSxNumGroup) {
    if (!ranges || !ReadRangeGroup(recs, at, field.Range.emplace())) return false;
  }
  // A field grouped by ranges says how; one grouping chosen items says which.
  if (ranges != field.Range.has_value()) return false;
  if (field.Base >= 0 && !ranges && field.Discrete.empty()) return false;
  if (!ReadValues(recs, at, itemCount, field.Items)) return false;
  return field.Indexed || itemCount == 0;
}

/// False when a grouped field's base or parent does not pair with it: the field it groups must
/// exist (a discrete grouping over each of its items) and name it as parent when it is not itself.
bool GroupsFit(const std::vector<TBiffPivotCacheField>& fields) {
  for (size_t f = 0; f < fields.size(); ++f) {
    const TBiffPivotCacheField& field = fields[f];
    if (field.Base < 0) continue;
    const TBiffPivotCacheField& base = fields[static_cast<size_t>(field.Base)];
    if (!field.Discrete.empty() && field.Discrete.size() != base.Items.size()) return false;
    if (static_cast<size_t>(field.Base) != f && base.Parent < 0) return false;
    if (field.Range && base.Items.empty()) return false;
  }
  for (const TBiffPivotCacheField& field : fields)
    if (field.Parent >= 0 && fields[static_cast<size_t>(field.Parent)].Base < 0) return false;
  return true;
}

/// The records after the fields: SXDBB with the indexes of the indexed fields, then one value
/// record for each other field.
bool ReadCacheRecords(const std::vector<TRec>& recs, size_t at, TBiffPivotCache& cache) {
  size_t indexBytes = 0;
  bool anyIndexed = false;
  const std::span<const TBiffPivotCacheField> fields(cache.Fields.data(), cache.SourceFieldCount);
  for (const TBiffPivotCacheField& field : fields)
    if (field.Indexed) {
      anyIndexed = true;
      indexBytes += field.WideIndexes ? 2 : 1;
    }
  std::vector<std::vector<TBiffPivotRecordValue>> records;
  while (at < recs.size() && recs[at].Id != pivot_id::kEof) {
    std::vector<TBiffPivotRecordValue> record(fields.size());
    TReader indexes(TByteSpan{});
    if (anyIndexed) {
      if (recs[at].Id != pivot_id::kSxDbb || recs[at].Data.size() != indexBytes) return false;
      indexes = TReader(recs[at].Data);
      ++at;
    }
    for (size_t f = 0; f < fields.size(); ++f) {
      const TBiffPivotCacheField& field = fields[f];
      if (field.Indexed) {
        int32_t index = 0;
        if (!(field.WideIndexes ? indexes.U16(index) : indexes.U8(index))) return false;
        if (static_cast<size_t>(index) >= field.Items.size()) return false;
        record[f].Index = index;
        continue;
      }
      if (at >= recs.size() || !ReadValue(recs[at], record[f].Value)) return false;
      ++at;
    }
    records.push_back(std::move(record));
    if (!anyIndexed && fields.empty()) return false;  // nothing would ever advance
  }
  cache.Records = std::move(records);
  cache.RecordsRead = true;
  return true;
}

/// The sheet and the workbook a name's file text gives: none (a name of this workbook), character
/// 2 and a sheet's name (a name of that sheet), or another workbook (with a sheet in it, or
/// none). False when the text reads as none of these.
bool ReadNameScope(const UString& file, TBiffPivotRangeSource& source) {
  if (file.empty()) return true;
  if (file[0] == kSameWorkbook) {
    source.Sheet = file.substr(1);
    return !source.Sheet.empty();
  }
  std::optional<TPivotSourceBook> book = TXlsPivotSources::ReadOtherBook(file);
  if (!book) return false;
  source.File = std::move(book->FileName);
  source.Sheet = std::move(book->Sheet);
  return true;
}

/// A range from DCONREF, DCONNAME or DCONBIN; false for another record, or data that does not
/// read (a range of another workbook must name its sheet).
bool ReadRangeSource(const TRec& rec, TBiffPivotRangeSource& source) {
  if (rec.Id == pivot_id::kDConRef) {
    const std::optional<TPivotSourceRef> ref = TXlsPivotSources::ReadSourceRef(rec.Data);
    if (!ref) return false;
    const TXlsCellRange& range = ref->Range;
    if (range.Bottom < range.Top || range.Right < range.Left) return false;
    if (ref->SameWorkbook)
      source.Sheet = ref->Sheet;
    else if (!ReadNameScope(ref->File, source))
      return false;
    source.Range = range;
    return !source.Sheet.empty();
  }
  if (rec.Id == pivot_id::kDConName || rec.Id == pivot_id::kDConBin) {
    std::optional<TPivotSourceName> name = rec.Id == pivot_id::kDConName
                                               ? TXlsPivotSources::ReadSourceName(rec.Data)
                                               : TXlsPivotSources::ReadSourceBuiltIn(rec.Data);
    if (!name) return false;
    source.Name = std::move(name->Name);
    return ReadNameScope(name->File, source);
  }
  return false;
}

/// Where the cache `cache` reads its cells, from DCONREF, DCONNAME or DCONBIN.
bool ReadSource(const TRec& rec, TBiffPivotCache& cache) {
  TBiffPivotRangeSource source;
  if (!ReadRangeSource(rec, source)) return false;
  cache.SourceSheet = std::move(source.Sheet);
  cache.SourceRange = source.Range;
  cache.SourceName = std::move(source.Name);
  cache.SourceFile = std::move(source.File);
  return true;
}

/// DBQUERY's source kind of a web query.
constexpr int32_t kWeb = 4;

/// What a connection text starts with to say its kind.
constexpr std::array<UStringView, 5> kConnectionPrefixes = {u"ODBC;", u"OLEDB;", u"TEXT;", u"URL;",
                                                            u"FINDER;"};

/// The prefix of `text` that says the kind of a connection (ASCII case ignored), 0 for none.
size_t ConnectionPrefix(const UString& text) {
  for (UStringView prefix : kConnectionPrefixes) {
    if (text.size() < prefix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < prefix.size() && same; ++i) {
      char16_t c = text[i];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      same = c == prefix[i];
    }
    if (same) return prefix.size();
  }
  return 0;
}

/// The text of EXTSTRING `rec` (a future record header, then a string); false when short.
bool ReadExtString(const TRec& rec, UString& text) {
  TReader r(rec.Data);
  return r.Skip(4) && r.String(text);
}

/// The strings of SXSTRING records from recs[at] on, as long as they last and read.
std::vector<UString> FollowingStrings(const std::vector<TRec>& recs, size_t at) {
  std::vector<UString> strings;
  for (; at < recs.size() && recs[at].Id == pivot_id::kSxString; ++at) {
    UString text;
    TReader r(recs[at].Data);
    if (!r.String(text)) break;
    strings.push_back(std::move(text));
  }
  return strings;
}

/// The source of `table` from DBQUERY at recs[at] and what follows it: the query's text in its
/// strings, the connection's text in the strings after those (the first of the two groups when
/// that is the one whose text names a connection kind), or, for OLE DB, in OLEDBCONN's strings.
void ReadQuerySource(const std::vector<TRec>& recs, size_t at, TBiffQueryTable& table) {
  TReader r(recs[at].Data);
  int32_t typeDependent = 0, queryCount = 0, postCount = 0, selectionCount = 0;
  if (!r.U16(table.SourceOptions) || !r.U16(typeDependent) || !r.U16(queryCount)) return;
  table.SourceKind = table.SourceOptions & 0x0007;
  const std::vector<UString> strings = FollowingStrings(recs, at + 1);
  auto join = [&](size_t from, size_t count) {
    UString text;
    for (size_t i = from; i < std::min(from + count, strings.size()); ++i) text += strings[i];
    return text;
  };
  const size_t query = std::min(static_cast<size_t>(queryCount), strings.size());
  table.Query = join(0, query);
  if (table.SourceKind == kWeb) {
    // A web query's address, with or without the kind before it.
    table.Query.erase(0, ConnectionPrefix(table.Query));
    return;
  }
  // The web query's post and selection strings come between, when counted.
  size_t rest = query;
  if (r.U16(postCount) && r.U16(selectionCount))
    rest = std::min(strings.size(), rest + static_cast<size_t>(postCount + selectionCount));
  UString connection = join(rest, strings.size());
  if (ConnectionPrefix(table.Query) != 0 && (connection.empty() || !ConnectionPrefix(connection)))
    std::swap(connection, table.Query);
  // OLE DB keeps its connection's text in OLEDBCONN's strings, among the records after the
  // query's up to the next query table's.
  for (size_t i = at + 1 + strings.size();
       i < recs.size() && recs[i].Id != pivot_id::kDbQuery && recs[i].Id != pivot_id::kQsi; ++i) {
    if (recs[i].Id != pivot_id::kOleDbConn) continue;
    UString joined;
    for (size_t s = i + 1; s < recs.size() && recs[s].Id == pivot_id::kExtString; ++s) {
      UString part;
      if (!ReadExtString(recs[s], part)) break;
      joined += part;
    }
    if (!joined.empty()) connection = std::move(joined);
    break;
  }
  connection.erase(0, ConnectionPrefix(connection));
  table.Connection = std::move(connection);
}

/// A consolidation's source from the records after SXVS: SXTBL (how many ranges, how many page
/// fields, whether the cache made its page field), a DCONREF, DCONNAME or DCONBIN for each range,
/// each page field's item names (SXTBRGIITM and as many SXSTRING records), then for each range the
/// item of every page field that picks it (SXTBPG). False when a record is missing, short or names
/// what is not there.
bool ReadConsolidation(const std::vector<TRec>& recs, TBiffPivotConsolidation& source) {
  size_t at = 0;
  while (at < recs.size() && recs[at].Id != pivot_id::kSxTbl) ++at;
  if (at == recs.size()) return false;
  TReader r(recs[at++].Data);
  int32_t rangeCount = 0, pageCount = 0, options = 0;
  if (!r.U16(rangeCount) || !r.U16(pageCount) || !r.U16(options)) return false;
  if (rangeCount == 0 || pageCount > kMaxConsolidationPages ||
      static_cast<size_t>(rangeCount) > recs.size() - at)
    return false;
  source.AutoPage = (options & kAutoPage) != 0;
  source.RangeSets.resize(static_cast<size_t>(rangeCount));
  for (TBiffPivotConsolidation::TRangeSet& set : source.RangeSets)
    if (!ReadRangeSource(recs[at++], set.Source)) return false;
  source.Pages.resize(static_cast<size_t>(pageCount));
  for (std::vector<UString>& page : source.Pages) {
    if (at >= recs.size() || recs[at].Id != pivot_id::kSxTbRgiitm) return false;
    TReader items(recs[at++].Data);
    int32_t itemCount = 0;
    if (!items.U16(itemCount)) return false;
    page = FollowingStrings(recs, at);
    if (page.size() != static_cast<size_t>(itemCount)) return false;
    at += page.size();
  }
  if (pageCount == 0) return true;
  for (TBiffPivotConsolidation::TRangeSet& set : source.RangeSets) {
    if (at >= recs.size() || recs[at].Id != pivot_id::kSxTbPg ||
        recs[at].Data.size() != static_cast<size_t>(pageCount) * 2)
      return false;
    TReader items(recs[at++].Data);
    for (const std::vector<UString>& page : source.Pages) {
      int32_t item = 0;
      items.I16(item);
      if (item < -1 || item >= static_cast<int32_t>(page.size())) return false;
      set.PageItems.push_back(item);
    }
  }
  return true;
}

/// DBQUERY's source kinds a connection can reach: ODBC, DAO, web, OLE DB, text, ADO.
bool KnownQueryKind(int32_t kind) { return kind == 1 || kind == 2 || (kind >= 4 && kind <= 7); }

/// The source of `cache` of SXVS kind `kind` from the records after SXVS; false when its kind is
/// not one read here or its records do not read.
bool ReadCacheSource(int32_t kind, const std::vector<TRec>& recs, TBiffPivotCache& cache) {
  using K = TBiffPivotCache::TSourceKind;
  switch (kind) {
    case kSourceWorksheet:
      // The first range that reads.
      for (const TRec& rec : recs)
        if (ReadSource(rec, cache)) return true;
      return false;
    case kSourceExternal: {
      const auto query = std::find_if(recs.begin(), recs.end(),
                                      [](const TRec& rec) { return rec.Id == pivot_id::kDbQuery; });
      if (query == recs.end()) return false;
      cache.SourceKind = K::External;
      TBiffQueryTable& external = cache.External.emplace();
      ReadQuerySource(recs, static_cast<size_t>(query - recs.begin()), external);
      // A source whose kind or text does not read could not be refreshed.
      return KnownQueryKind(external.SourceKind) &&
             (!external.Connection.empty() || !external.Query.empty());
    }
    case kSourceConsolidation:
      cache.SourceKind = K::Consolidation;
      return ReadConsolidation(recs, cache.Consolidation.emplace());
    case kSourceScenario:
      // The scenarios of the sheet the report was made on: no records name them.
      cache.SourceKind = K::Scenario;
      return true;
    default:
      return false;
  }
}

}  // namespace

UString TBiffPivotValue::IsoDate() const {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", Year, Month, Day, Hour, Minute,
                Second);
  return UString(text, text + std::char_traits<char>::length(text));
}

UString TXlsPivotRecords::StreamName(int32_t streamId) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(streamId & 0xFFFF));
  return UString(text, text + 4);
}

bool TXlsPivotRecords::ReadCacheStream(TByteSpan stream, TBiffPivotCache& cache) {
  std::vector<TRec> recs;
  // A stream cut short may still hold the fields whole; its records are not trusted then.
  const bool whole = SplitStream(stream, recs);
  if (recs.empty() || recs[0].Id != pivot_id::kSxDb) return false;
  TReader db(recs[0].Data);
  int64_t recordCount = 0;
  int32_t streamId = 0, used = 0, fieldCount = 0, total = 0, udd = 0, kind = 0, whoCount = 0;
  // fieldCount: the source's fields; total: with those made by grouping (or calculated).
  if (!db.U32(recordCount) || !db.U16(streamId) || !db.U16(cache.Options) || !db.U16(used) ||
      !db.U16(fieldCount) || !db.U16(total) || !db.U16(udd) || !db.U16(kind) || !db.U16(whoCount))
    return false;
  if (whoCount != 0 && whoCount != kNoName && !db.Chars(whoCount, cache.RefreshedBy)) return false;
  size_t at = 1;
  if (at < recs.size() && recs[at].Id == pivot_id::kSxDbEx) {
    TReader ex(recs[at].Data);
    if (double date = 0; ex.F64(date)) cache.RefreshedDate = date;
    ++at;
  }
  // Each field: SXFDB, its SQL type, then its values (or, calculated, its formula); the fields of
  // the source come first, those made by grouping or calculating them after. The formulas of
  // calculated items lie between the fields.
  if (total < fieldCount || static_cast<size_t>(total) > recs.size()) return false;
  if (!ReadItemFormulas(recs, at, cache.Formulas)) return false;
  for (int32_t f = 0; f < total; ++f) {
    TBiffPivotCacheField field;
    if (!ReadCacheField(recs, at, f, total, field, cache.Formulas)) return false;
    // A field beyond the source's holds no values of its own: it groups or calculates others.
    const bool calculated = field.Formula >= 0;
    if (f < fieldCount ? calculated : !calculated && (field.Base < 0 || !field.Items.empty()))
      return false;
    cache.Fields.push_back(std::move(field));
    if (!ReadItemFormulas(recs, at, cache.Formulas)) return false;
  }
  cache.SourceFieldCount = static_cast<size_t>(fieldCount);
  if (!GroupsFit(cache.Fields) || !FormulasFit(cache)) return false;
  // A cache whose records do not read keeps its fields: a refresh fills it again.
  if (!whole || !ReadCacheRecords(recs, at, cache)) {
    cache.Records.clear();
    cache.RecordsRead = false;
  }
  return true;
}

std::vector<std::optional<TBiffPivotCache>> TXlsPivotRecords::ReadCaches(
    const TWorkbookGlobals& globals, const std::function<const TBytes*(int32_t)>& streamOf) {
  std::vector<std::optional<TBiffPivotCache>> caches;
  // The list holds, for each cache in turn, SXSTREAMID, SXVS and the records of its source.
  int32_t kind = 0;
  std::vector<TRec> sourceRecs;
  auto finish = [&] {
    if (caches.empty() || !caches.back()) return;
    if (!ReadCacheSource(kind, sourceRecs, *caches.back())) caches.back().reset();
  };
  const TMiscRecordList& list = globals.PivotAndConsolidation;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    const std::optional<TRec> rec = RecOf(list.Get_Item(i));
    if (!rec) continue;
    if (rec->Id == pivot_id::kSxStreamId) {
      finish();
      TReader r(rec->Data);
      TBiffPivotCache cache;
      caches.emplace_back();
      if (r.U16(cache.StreamId)) caches.back() = std::move(cache);
      kind = 0;
      sourceRecs.clear();
    } else if (caches.empty() || !caches.back()) {
      continue;  // records before the first cache, or a cache already given up
    } else if (rec->Id == pivot_id::kSxVs) {
      TReader r(rec->Data);
      r.U16(kind);
    } else {
      sourceRecs.push_back(*rec);
    }
  }
  finish();
  for (std::optional<TBiffPivotCache>& cache : caches) {
    if (!cache) continue;
    const TBytes* stream = streamOf ? streamOf(cache->StreamId) : nullptr;
    if (!stream || !ReadCacheStream(*stream, *cache)) cache.reset();
  }
  return caches;
}

namespace {

/// The `lineCount` lines of SXLI `data` over an area of `fieldCount` fields; none when the record
/// does not hold exactly that many or a line names more items than the area has fields.
std::optional<std::vector<TBiffPivotLine>> ReadLines(TByteSpan data, int32_t lineCount,
                                                     int32_t fieldCount) {
  const size_t lineSize = 8 + 2 * static_cast<size_t>(fieldCount);
  if (data.size() != lineSize * static_cast<size_t>(lineCount)) return std::nullopt;
  TReader r(data);
  std::vector<TBiffPivotLine> lines(static_cast<size_t>(lineCount));
  for (TBiffPivotLine& line : lines) {
    int32_t valid = 0, options = 0;
    if (!r.U16(line.Repeated) || !r.U16(line.Type) || !r.U16(valid) || !r.U16(options))
      return std::nullopt;
    if (line.Repeated > fieldCount || valid > fieldCount) return std::nullopt;
    line.DataField = (options >> 1) & 0xFF;
    // A line of data names an item of every field; a subtotal or total line only those of the
    // fields it totals.
    const int32_t end = std::max(line.Type == 0 ? fieldCount : valid, line.Repeated);
    for (int32_t i = 0; i < fieldCount; ++i) {
      int32_t item = 0;
      r.I16(item);
      if (i >= line.Repeated && i < end) line.Items.push_back(item);
    }
  }
  return lines;
}

/// The calculated item of SXFORMULA at recs[at] (a reserved word, then the formula's place among
/// the cache's) and the rule after it, which says where the formula's values go: an area with one
/// filter naming the field and one item, its place in the field. `at` ends on the rule's last
/// record. False when the rule names anything else or an item that is not a calculated item of
/// the table.
bool ReadCalculatedItem(const std::vector<TRec>& recs, size_t& at, TBiffPivotTable& t) {
  TBiffPivotCalculatedItem item;
  TReader formula(recs[at].Data);
  int32_t reserved = 0;
  if (!formula.U16(reserved) || !formula.U16(item.Formula)) return false;
  size_t next = at + 1;
  const std::optional<TBiffPivotArea> area =
      TXlsPivotViewSettings::ReadArea(recs, next, static_cast<int32_t>(t.Fields.size()));
  if (!area || area->Filters.size() != 1 || area->Filters[0].Items.size() != 1) return false;
  item.Field = area->Filters[0].Field;
  item.Item = area->Filters[0].Items[0];
  if (item.Field < 0) return false;
  const std::vector<TBiffPivotItem>& fieldItems = t.Fields[static_cast<size_t>(item.Field)].Items;
  if (static_cast<size_t>(item.Item) >= fieldItems.size()) return false;
  const TBiffPivotItem& calculated = fieldItems[static_cast<size_t>(item.Item)];
  if (calculated.Type != 0 || !(calculated.Options & kCalculatedItem)) return false;
  at = next - 1;
  t.CalculatedItems.push_back(item);
  return true;
}

/// One pivot table from SXVIEW at recs[at]; `at` ends at the next SXVIEW or the list's end.
std::optional<TBiffPivotTable> ReadTable(const std::vector<TRec>& recs, size_t& at) {
  TReader v(recs[at++].Data);
  TBiffPivotTable t;
  int32_t top = 0, bottom = 0, left = 0, right = 0, reserved = 0, fieldCount = 0, rowCount = 0,
          colCount = 0, pageCount = 0, dataCount = 0, rows = 0, cols = 0, nameCount = 0,
          dataNameCount = 0;
  bool ok = v.U16(top) && v.U16(bottom) && v.U16(left) && v.U16(right) && v.U16(t.FirstHeaderRow) &&
            v.U16(t.FirstDataRow) && v.U16(t.FirstDataCol) && v.U16(t.CacheIndex) &&
            v.U16(reserved) && v.U16(t.DataAxis) && v.I16(t.DataPosition) && v.U16(fieldCount) &&
            v.U16(rowCount) && v.U16(colCount) && v.U16(pageCount) && v.U16(dataCount) &&
            v.U16(rows) && v.U16(cols) && v.U16(t.Options) && v.U16(t.AutoFormat) &&
            v.U16(nameCount) && v.U16(dataNameCount) && v.Chars(nameCount, t.Name) &&
            v.Chars(dataNameCount, t.DataCaption);
  auto skipRest = [&] {
    while (at < recs.size() && recs[at].Id != pivot_id::kSxView) ++at;
  };
  if (!ok || bottom < top || right < left || t.FirstHeaderRow < top || t.FirstDataRow < top ||
      t.FirstDataCol < left || t.Name.empty()) {
    skipRest();
    return std::nullopt;
  }
  t.Location = TXlsCellRange::Create(top, left, bottom, right);
  // The fields, each SXVD with its SXVI items and an optional SXVDEX.
  for (int32_t f = 0; f < fieldCount && ok; ++f) {
    if (at >= recs.size() || recs[at].Id != pivot_id::kSxVd) {
      ok = false;
      break;
    }
    TReader d(recs[at++].Data);
    TBiffPivotField field;
    int32_t subtotalCount = 0, itemCount = 0, nameLength = 0;
    ok = d.U16(field.Axis) && d.U16(subtotalCount) && d.U16(field.Subtotals) && d.U16(itemCount) &&
         d.U16(nameLength) && d.OptionalChars(nameLength, field.Name);
    if (ok && static_cast<size_t>(itemCount) > recs.size() - at) ok = false;
    for (int32_t i = 0; i < itemCount && ok; ++i) {
      if (recs[at].Id != pivot_id::kSxVi) {
        ok = false;
        break;
      }
      TReader item(recs[at++].Data);
      TBiffPivotItem read;
      int32_t length = 0;
      ok = item.U16(read.Type) && item.U16(read.Options) && item.I16(read.CacheIndex) &&
           item.U16(length) && item.OptionalChars(length, read.Name);
      field.Items.push_back(std::move(read));
    }
    if (ok && at < recs.size() && recs[at].Id == pivot_id::kSxVdEx)
      field.Options = TXlsPivotViewSettings::ReadFieldOptions(recs[at++].Data);
    t.Fields.push_back(std::move(field));
  }
  auto readFieldList = [&](int32_t count, std::vector<int32_t>& into) {
    if (count == 0) return true;
    if (at >= recs.size() || recs[at].Id != pivot_id::kSxIvd ||
        recs[at].Data.size() != static_cast<size_t>(count) * 2)
      return false;
    TReader r(recs[at++].Data);
    for (int32_t i = 0; i < count; ++i) {
      int32_t field = 0;
      r.I16(field);
      if (field != kBiffPivotDataFields && (field < 0 || field >= fieldCount)) return false;
      into.push_back(field);
    }
    return true;
  };
  ok = ok && readFieldList(rowCount, t.RowFields) && readFieldList(colCount, t.ColFields);
  if (ok && pageCount > 0) {
    if (at >= recs.size() || recs[at].Id != pivot_id::kSxPi ||
        recs[at].Data.size() != static_cast<size_t>(pageCount) * 6) {
      ok = false;
    } else {
      TReader r(recs[at++].Data);
      for (int32_t i = 0; i < pageCount && ok; ++i) {
        TBiffPivotPageField page;
        int32_t object = 0;
        ok = r.U16(page.Field) && r.U16(page.Item) && r.U16(object) && page.Field < fieldCount;
        t.PageFields.push_back(page);
      }
    }
  }
  for (int32_t i = 0; i < dataCount && ok; ++i) {
    if (at >= recs.size() || recs[at].Id != pivot_id::kSxDi) {
      ok = false;
      break;
    }
    TReader r(recs[at++].Data);
    TBiffPivotDataField data;
    int32_t nameLength = 0;
    ok = r.U16(data.Field) && r.U16(data.Function) && r.U16(data.ShowAs) && r.I16(data.BaseField) &&
         r.I16(data.BaseItem) && r.U16(data.NumberFormat) && r.U16(nameLength) &&
         r.OptionalChars(nameLength, data.Name) && data.Field < fieldCount;
    t.DataFields.push_back(std::move(data));
  }
  // The rest (line items, formats, extensions) until the next view: SXLI gives the lines of
  // the row area, then those of the column area (each only when it has lines); SXEX the page
  // layout.
  bool rowLinesSeen = rows == 0, colLinesSeen = cols == 0;
  std::vector<TBiffPivotRecord> rest;
  for (; ok && at < recs.size() && recs[at].Id != pivot_id::kSxView; ++at) {
    rest.push_back({recs[at].Id, recs[at].Data});
    if (recs[at].Id == pivot_id::kSxFormula) {
      ok = ReadCalculatedItem(recs, at, t);
      continue;
    }
    if (recs[at].Id == pivot_id::kSxLi) {
      if (!rowLinesSeen) {
        t.RowLines = ReadLines(recs[at].Data, rows, rowCount);
        rowLinesSeen = true;
      } else if (!colLinesSeen) {
        t.ColLines = ReadLines(recs[at].Data, cols, colCount);
        colLinesSeen = true;
      }
      continue;
    }
    if (recs[at].Id != pivot_id::kSxEx) continue;
    t.Settings.Options = TXlsPivotViewSettings::ReadOptions(recs[at].Data);
    TReader r(recs[at].Data);
    int32_t formats = 0, errorLength = 0, nullLength = 0, tagLength = 0, selections = 0;
    if (r.U16(formats) && r.U16(errorLength) && r.U16(nullLength) && r.U16(tagLength) &&
        r.U16(selections) && r.U16(t.PageRows) && r.U16(t.PageCols)) {
    } else {
      t.PageRows = t.PageCols = 0;
    }
  }
  if (!ok) {
    skipRest();
    return std::nullopt;
  }
  TXlsPivotViewSettings::ReadNewer(rest, t.Settings);
  t.Formats = TXlsPivotViewSettings::ReadFormats(rest, static_cast<int32_t>(t.Fields.size()));
  return t;
}

}  // namespace

std::vector<std::optional<TBiffPivotTable>> TXlsPivotRecords::ReadTables(const TSheet& sheet) {
  const std::vector<TRec> recs = RecsOf(sheet.PivotViews);
  std::vector<std::optional<TBiffPivotTable>> tables;
  size_t at = 0;
  while (at < recs.size()) {
    if (recs[at].Id != pivot_id::kSxView) {
      ++at;
      continue;
    }
    tables.push_back(ReadTable(recs, at));
  }
  return tables;
}

std::vector<TBiffQueryTable> TXlsPivotRecords::ReadQueryTables(const TSheet& sheet) {
  // Each QSI heads its query table's records in the sheet's query tables, its DBQUERY (with the
  // strings after it) among them. Files written before the records were kept together hold the
  // DBQUERY records apart, in the order of the QSI records: among the records the sheet keeps
  // unread, or all behind the last QSI (when nothing stood between). Unless every query table
  // holds its own, they are paired in that order.
  std::vector<TBiffQueryTable> tables;
  std::vector<size_t> ownQuery;  // the position of each table's DBQUERY in its block
  bool eachOwn = true;
  const std::vector<TRec> own = RecsOf(sheet.QueryTables);
  size_t ordinal = 0;  // the QSI's place among the sheet's, as the field records are found by
  for (size_t at = 0; at < own.size(); ++at) {
    if (own[at].Id != pivot_id::kQsi) continue;
    TReader r(own[at].Data);
    TBiffQueryTable table;
    table.Fields = sheet.QueryTables.FieldsOf(ordinal++);
    if (!r.U16(table.Options) || !r.U16(table.AutoFormat) || !r.U16(table.FormatOptions) ||
        !r.Skip(4) || !r.String(table.Name) || table.Name.empty())
      continue;
    size_t found = own.size();
    int32_t count = 0;
    for (size_t i = at + 1; i < own.size() && own[i].Id != pivot_id::kQsi; ++i) {
      if (own[i].Id != pivot_id::kDbQuery) continue;
      if (count++ == 0) found = i;
    }
    eachOwn = eachOwn && count == 1;
    tables.push_back(std::move(table));
    ownQuery.push_back(found);
  }
  if (eachOwn) {
    for (size_t t = 0; t < tables.size(); ++t) ReadQuerySource(own, ownQuery[t], tables[t]);
    return tables;
  }
  const std::vector<TRec> unknown = RecsOf(sheet.Unknown);
  size_t next = 0;
  for (const std::vector<TRec>* recs : {&own, &unknown}) {
    for (size_t at = 0; at < recs->size() && next < tables.size(); ++at)
      if ((*recs)[at].Id == pivot_id::kDbQuery) ReadQuerySource(*recs, at, tables[next++]);
  }
  return tables;
}
