#include "workbook/xls/XlsPivotRecordWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>

#include "workbook/core/VzByteWriter.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/xls/XlsPivotRecordIds.h"

namespace {

/// The most data bytes one record holds; longer ones would need continuations, which these
/// records are not read with.
constexpr size_t kMaxRecordData = 8224;
/// The longest name of a table, field or item the records count.
constexpr size_t kMaxName = 255;
/// The longest text a cache value's record holds whole (two bytes a character).
constexpr size_t kMaxValueText = (kMaxRecordData - 3) / 2;
/// A text's length standing for none.
constexpr uint32_t kNoText = 0xFFFF;
/// SXVS's kinds of source: cells of a workbook, external data, ranges consolidated, scenarios.
constexpr uint32_t kSourceWorksheet = 0x0001, kSourceExternal = 0x0002,
                   kSourceConsolidation = 0x0004, kSourceScenario = 0x0010;
/// SXTBL: at most four page fields; the cache made its page field itself.
constexpr size_t kMaxConsolidationPages = 4;
constexpr uint32_t kAutoPage = 0x0001;
/// SXDB: the cache holds its records; records in each block of the stream.
constexpr uint32_t kSavedData = 0x0001;
constexpr uint32_t kRecordsPerBlock = 0x1FFF;
/// SXFDB: the field's values are shared items; their indexes take two bytes; the kinds of value
/// it holds (text, whole numbers, other numbers, dates, blanks among dates).
constexpr uint32_t kAllAtoms = 0x0001;
constexpr uint32_t kHasParent = 0x0008;
constexpr uint32_t kRangeGroup = 0x0010;
constexpr uint32_t kShortIndexes = 0x0200;
constexpr uint32_t kCalculatedField = 0x8000;
/// SXNAME: the name is a whole field; it stands for something deleted.
constexpr uint32_t kWholeFieldName = 0x0001;
constexpr uint32_t kDeletedName = 0x0002;
/// SXVI: the item is calculated by a formula of the cache.
constexpr int32_t kCalculatedItem = 0x0008;
constexpr uint32_t kTextField = 0x0480;
constexpr uint32_t kIntegerField = 0x0520;
constexpr uint32_t kNumberField = 0x0560;
constexpr uint32_t kTextAndNumberField = 0x05E0;
constexpr uint32_t kDateField = 0x0900;
constexpr uint32_t kBlankAmongDates = 0x0080;
constexpr uint32_t kNonDateAmongDates = 0x0400;
/// SXLI's bits: a subtotal line, a grand total line, several data fields on the area.
constexpr uint32_t kSubtotalLine = 0x0200;
constexpr uint32_t kGrandLine = 0x0800;
constexpr uint32_t kMultiDataOnAxis = 0x1000;
constexpr int32_t kGrandType = 13;
constexpr int32_t kBlankType = 14;
/// An unused place of an SXLI line.
constexpr uint32_t kNoItem = 0x7FFF;
/// SXVDEX's defaults: all items shown, the field dragged anywhere, ten automatic top items.
constexpr uint32_t kDefaultFieldFlags = 0x0000001F | (10u << 24);
/// SXVDEX bits no setting of this system sets.
constexpr uint32_t kFieldKnownBits = 0xFFE0FFBF;
/// SXEX's defaults: wizard, drill, field dialog, preserved formatting, empty caption shown.
constexpr uint32_t kDefaultViewFlags =
    0x00010000 | 0x00020000 | 0x00040000 | 0x00080000 | 0x00400000;

using TWriter = TVzByteWriter;

bool Wide(UStringView text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
}

/// The characters of a text whose count is written apart: a flag byte, then one or two bytes a
/// character.
void Chars(TWriter& w, UStringView text) {
  const bool wide = Wide(text);
  w.U8(wide ? 1 : 0);
  for (const char16_t c : text) wide ? w.U16(c) : w.U8(c);
}

/// A text with its 16-bit count before it.
void String(TWriter& w, UStringView text) {
  w.U16(static_cast<uint32_t>(text.size()));
  Chars(w, text);
}

TRecordPtr<TxBaseRecord> Record(int32_t id, TWriter& w) {
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(w.Bytes())));
}

/// Appends a record (header and data) to a stream's bytes.
void Append(TBytes& stream, int32_t id, const TBytes& data) {
  TWriter h;
  h.U16(static_cast<uint32_t>(id));
  h.U16(static_cast<uint32_t>(data.size()));
  stream.insert(stream.end(), h.Bytes().begin(), h.Bytes().end());
  stream.insert(stream.end(), data.begin(), data.end());
}

/// A value's record id and data.
std::pair<int32_t, TBytes> ValueRecord(const TBiffPivotValue& v) {
  using K = TBiffPivotValue::TKind;
  TWriter w;
  switch (v.Kind) {
    case K::Blank:
      return {pivot_id::kSxNil, {}};
    case K::Number:
      w.F64(v.Number);
      return {pivot_id::kSxNum, std::move(w.Bytes())};
    case K::Text:
      String(w, v.Text);
      return {pivot_id::kSxString, std::move(w.Bytes())};
    case K::Boolean:
      w.U16(v.Number != 0 ? 1 : 0);
      return {pivot_id::kSxBool, std::move(w.Bytes())};
    case K::Error:
      w.U16(static_cast<uint32_t>(v.Number));
      return {pivot_id::kSxErr, std::move(w.Bytes())};
    case K::Date:
      w.U16(static_cast<uint32_t>(v.Year));
      w.U16(static_cast<uint32_t>(v.Month));
      w.U8(static_cast<uint32_t>(v.Day));
      w.U8(static_cast<uint32_t>(v.Hour));
      w.U8(static_cast<uint32_t>(v.Minute));
      w.U8(static_cast<uint32_t>(v.Second));
      return {pivot_id::kSxDtr, std::move(w.Bytes())};
  }
  return {pivot_id::kSxNil, {}};
}

bool ValueFits(const TBiffPivotValue& v) {
  using K = TBiffPivotValue::TKind;
  if (v.Kind == K::Text) return v.Text.size() <= kMaxValueText;
  if (v.Kind == K::Date)
    return v.Year >= 0 && v.Year <= 0xFFFF && v.Month >= 1 && v.Month <= 12 && v.Day >= 1 &&
           v.Day <= 31 && v.Hour >= 0 && v.Hour < 24 && v.Minute >= 0 && v.Minute < 60 &&
           v.Second >= 0 && v.Second < 60;
  if (v.Kind == K::Error) return v.Number >= 0 && v.Number <= 0xFF;
  return true;
}

/// SXFDB's bits saying which kinds of value the field holds.
uint32_t ValueKindBits(const std::vector<TBiffPivotValue>& items) {
  using K = TBiffPivotValue::TKind;
  bool text = false, number = false, integer = true, date = false, blank = false;
  for (const TBiffPivotValue& v : items) {
    switch (v.Kind) {
      case K::Blank:
        blank = true;
        break;
      case K::Number:
        number = true;
        integer = integer && std::floor(v.Number) == v.Number && std::abs(v.Number) < 2147483648.0;
        break;
      case K::Date:
        date = true;
        break;
      default:
        text = true;
        break;
    }
  }
  if (date)
    return kDateField | (blank ? kBlankAmongDates : 0) | (text || number ? kNonDateAmongDates : 0);
  if (text && number) return kTextAndNumberField;
  if (number) return integer ? kIntegerField : kNumberField;
  return text ? kTextField : 0;
}

/// DBQUERY's source kinds: ODBC, DAO, web, OLE DB, text, ADO.
constexpr int32_t kOdbcSource = 1, kDaoSource = 2, kWebSource = 4, kOleDbSource = 5,
                  kTextSource = 6, kAdoSource = 7;
/// The most characters one SXSTRING of a query holds.
constexpr size_t kQueryStringChars = 255;

/// The texts of a query table's source: its query's, then its connection's.
std::pair<UString, UString> SourceTexts(const TBiffQueryTable& q) {
  switch (q.SourceKind) {
    case kWebSource:
      return {q.Query, {}};
    case kTextSource:
      return {u"TEXT;" + q.Connection, {}};
    case kOdbcSource:
      return {q.Query, q.Connection.empty() ? UString() : u"ODBC;" + q.Connection};
    default:
      return {q.Query, q.Connection.empty() ? UString() : u"OLEDB;" + q.Connection};
  }
}

/// `text` cut into pieces of at most kQueryStringChars characters (none for an empty text).
std::vector<UStringView> Pieces(const UString& text) {
  std::vector<UStringView> pieces;
  for (size_t at = 0; at < text.size(); at += kQueryStringChars)
    pieces.push_back(UStringView(text).substr(at, kQueryStringChars));
  return pieces;
}

/// Whether the source of a query (of a query table, or of a cache of external data) fits
/// DBQUERY and its texts: a kind DBQUERY counts, and a text to reach it by.
bool ExternalSourceFits(const TBiffQueryTable& q) {
  const bool known = q.SourceKind == kOdbcSource || q.SourceKind == kDaoSource ||
                     q.SourceKind == kWebSource || q.SourceKind == kOleDbSource ||
                     q.SourceKind == kTextSource || q.SourceKind == kAdoSource;
  const auto [query, connection] = SourceTexts(q);
  return known && !(query.empty() && connection.empty()) &&
         Pieces(query).size() + Pieces(connection).size() <= 0xFFFF;
}

/// DBQUERY with the query's text in SXSTRING records, then the connection's.
void AppendQuerySource(const TBiffQueryTable& q, std::vector<TRecordPtr<TxBaseRecord>>& records) {
  const auto [query, connection] = SourceTexts(q);
  const std::vector<UStringView> queryPieces = Pieces(query);
  TWriter db;
  db.U16(static_cast<uint32_t>(q.SourceOptions & ~0x0007) | static_cast<uint32_t>(q.SourceKind));
  db.U16(0);  // parameters
  db.U16(static_cast<uint32_t>(queryPieces.size()));
  db.U16(0);  // a web query's posted strings
  db.U16(0);  // its selected tables
  db.U16(0);
  records.push_back(Record(pivot_id::kDbQuery, db));
  for (const std::vector<UStringView>& pieces : {queryPieces, Pieces(connection)})
    for (const UStringView piece : pieces) {
      TWriter text;
      String(text, piece);
      records.push_back(Record(pivot_id::kSxString, text));
    }
}

/// The file text DCONREF, DCONNAME and DCONBIN carry for a range's sheet: character 2 and the
/// sheet for this workbook; for another one its path encoded as a SUPBOOK's, the file name in
/// brackets with the sheet after them when there is one.
UString SourceFileText(const TBiffPivotRangeSource& source) {
  return TXlsPivotSources::FileText(source.File, source.Sheet);
}

/// Whether a range a cache reads fits DCONREF, DCONNAME or DCONBIN.
bool RangeSourceFits(const TBiffPivotRangeSource& source) {
  // Brackets in another workbook's path or sheet would not read back as the file and the sheet;
  // "?" stands for a file the package did not name.
  if (!source.File.empty() && (source.File.find_first_of(u"[]?") != UString::npos ||
                               source.Sheet.find_first_of(u"[]") != UString::npos))
    return false;
  if (SourceFileText(source).size() > kMaxName) return false;
  if (!source.Name.empty()) return source.Name.size() <= kMaxName;
  const TXlsCellRange& r = source.Range;
  return !source.Sheet.empty() && !r.IsNull() && r.Top >= 0 && r.Left >= 0 && r.Top <= r.Bottom &&
         r.Left <= r.Right && r.Bottom <= 0xFFFF && r.Right <= 0xFF;
}

/// The range a cache of cells reads.
TBiffPivotRangeSource CellSource(const TBiffPivotCache& cache) {
  return {cache.SourceSheet, cache.SourceRange, cache.SourceName, cache.SourceFile};
}

/// Whether a consolidation fits its records: ranges that fit, at most four page fields whose
/// item names fit, and for each range the item of each page field that picks it, or none.
bool ConsolidationFits(const TBiffPivotConsolidation& c) {
  if (c.RangeSets.empty() || c.RangeSets.size() > 0xFFFF || c.Pages.size() > kMaxConsolidationPages)
    return false;
  for (const std::vector<UString>& page : c.Pages)
    if (page.size() > 0x7FFF ||
        std::any_of(page.begin(), page.end(), [](const UString& n) { return n.size() > kMaxName; }))
      return false;
  for (const TBiffPivotConsolidation::TRangeSet& set : c.RangeSets) {
    if (!RangeSourceFits(set.Source) || set.PageItems.size() != c.Pages.size()) return false;
    for (size_t p = 0; p < c.Pages.size(); ++p)
      if (set.PageItems[p] < -1 || set.PageItems[p] >= static_cast<int32_t>(c.Pages[p].size()))
        return false;
  }
  return true;
}

bool SourceFits(const TBiffPivotCache& cache) {
  using K = TBiffPivotCache::TSourceKind;
  switch (cache.SourceKind) {
    case K::Worksheet:
      return RangeSourceFits(CellSource(cache));
    case K::External:
      return cache.External && ExternalSourceFits(*cache.External);
    case K::Consolidation:
      return cache.Consolidation && ConsolidationFits(*cache.Consolidation);
    case K::Scenario:
      return true;
  }
  return false;
}

/// SXVS's number of a cache's kind of source.
uint32_t SourceKindNumber(TBiffPivotCache::TSourceKind kind) {
  using K = TBiffPivotCache::TSourceKind;
  switch (kind) {
    case K::External:
      return kSourceExternal;
    case K::Consolidation:
      return kSourceConsolidation;
    case K::Scenario:
      return kSourceScenario;
    default:
      return kSourceWorksheet;
  }
}

/// DCONREF, DCONNAME or DCONBIN of a range a cache reads (which RangeSourceFits accepts).
TRecordPtr<TxBaseRecord> RangeSourceRecord(const TBiffPivotRangeSource& s) {
  const UString sheetText = SourceFileText(s);
  TWriter source;
  // A built-in name (the print area, say) is named by its code: as text it would name a name of
  // the user's that does not exist.
  const int32_t builtIn =
      TBuiltInNames::IsBuiltIn(s.Name) ? s.Name[0] : TBuiltInNames::CodeOfXlsxName(s.Name);
  if (builtIn >= 0) {
    source.U8(static_cast<uint32_t>(builtIn));
    for (int i = 0; i < 6; ++i) source.U8(0);  // reserved
    source.U16(static_cast<uint32_t>(sheetText.size()));
    if (!sheetText.empty()) Chars(source, sheetText);
    return Record(pivot_id::kDConBin, source);
  }
  if (!s.Name.empty()) {
    String(source, s.Name);
    source.U16(static_cast<uint32_t>(sheetText.size()));
    if (!sheetText.empty()) Chars(source, sheetText);
    return Record(pivot_id::kDConName, source);
  }
  const TXlsCellRange& r = s.Range;
  source.U16(static_cast<uint32_t>(r.Top));
  source.U16(static_cast<uint32_t>(r.Bottom));
  source.U8(static_cast<uint32_t>(r.Left));
  source.U8(static_cast<uint32_t>(r.Right));
  String(source, sheetText);
  return Record(pivot_id::kDConRef, source);
}

/// The records of a consolidation after SXVS: SXTBL, each range's, each page field's item names
/// (SXTBRGIITM and an SXSTRING for each), then for each range the items picking it (SXTBPG).
void AppendConsolidation(const TBiffPivotConsolidation& c,
                         std::vector<TRecordPtr<TxBaseRecord>>& records) {
  TWriter table;
  table.U16(static_cast<uint32_t>(c.RangeSets.size()));
  table.U16(static_cast<uint32_t>(c.Pages.size()));
  table.U16(c.AutoPage ? kAutoPage : 0);
  records.push_back(Record(pivot_id::kSxTbl, table));
  for (const TBiffPivotConsolidation::TRangeSet& set : c.RangeSets)
    records.push_back(RangeSourceRecord(set.Source));
  for (const std::vector<UString>& page : c.Pages) {
    TWriter items;
    items.U16(static_cast<uint32_t>(page.size()));
    records.push_back(Record(pivot_id::kSxTbRgiitm, items));
    for (const UString& name : page) {
      TWriter text;
      String(text, name);
      records.push_back(Record(pivot_id::kSxString, text));
    }
  }
  if (c.Pages.empty()) return;
  for (const TBiffPivotConsolidation::TRangeSet& set : c.RangeSets) {
    TWriter picks;
    for (const int32_t item : set.PageItems) picks.U16(static_cast<uint32_t>(item) & 0xFFFF);
    records.push_back(Record(pivot_id::kSxTbPg, picks));
  }
}

/// The number of places one line of an area of `fieldCount` fields takes in SXLI.
size_t LineSize(size_t fieldCount) { return 8 + 2 * fieldCount; }

bool LinesFit(const std::optional<std::vector<TBiffPivotLine>>& lines, size_t fieldCount) {
  if (!lines) return true;
  if (lines->size() * LineSize(fieldCount) > kMaxRecordData || lines->size() > 0xFFFF) return false;
  for (const TBiffPivotLine& line : *lines)
    if (line.Repeated < 0 || static_cast<size_t>(line.Repeated) + line.Items.size() > fieldCount ||
        line.Type < 0 || line.Type > kBlankType || line.DataField < 0 || line.DataField > 0xFF)
      return false;
  return true;
}

bool NameFits(const std::optional<UString>& name) { return !name || name->size() <= kMaxName; }

/// The name's count, or none.
void OptionalCount(TWriter& w, const std::optional<UString>& name) {
  w.U16(name ? static_cast<uint32_t>(name->size()) : kNoText);
}
void OptionalChars(TWriter& w, const std::optional<UString>& name) {
  if (name) Chars(w, *name);
}

/// SXLI of an area with `fieldCount` fields: each line with the items it repeats from the line
/// before, its own, and unused places after them.
TRecordPtr<TxBaseRecord> LinesRecord(const std::vector<TBiffPivotLine>& lines, size_t fieldCount,
                                     bool severalData) {
  TWriter w;
  std::vector<uint32_t> previous(fieldCount, 0);
  for (const TBiffPivotLine& line : lines) {
    const size_t valid = static_cast<size_t>(line.Repeated) + line.Items.size();
    w.U16(static_cast<uint32_t>(line.Repeated));
    w.U16(static_cast<uint32_t>(line.Type));
    w.U16(static_cast<uint32_t>(line.Type == 0 ? fieldCount : valid));
    uint32_t flags = static_cast<uint32_t>(line.DataField) << 1;
    if (line.Type == kGrandType)
      flags |= kGrandLine;
    else if (line.Type != 0 && line.Type != kBlankType)
      flags |= kSubtotalLine;
    if (severalData) flags |= kMultiDataOnAxis;
    w.U16(flags);
    for (size_t i = 0; i < fieldCount; ++i) {
      uint32_t item = kNoItem;
      if (i < static_cast<size_t>(line.Repeated))
        item = previous[i];
      else if (i < valid)
        item = static_cast<uint32_t>(line.Items[i - static_cast<size_t>(line.Repeated)]) & 0xFFFF;
      previous[i] = item;
      w.U16(item);
    }
  }
  return Record(pivot_id::kSxLi, w);
}

/// SXFMLA's data for `formula`: the length of its tokens, the count of its names, the tokens
/// and their extra data; none when a token has no BIFF8 form or the record would be too long.
std::optional<TBytes> FormulaData(const TBiffPivotFormula& formula) {
  TBytes tokens, extra;
  try {
    TFormulaConvertInternalToBiff8::GetTokenData(formula.Tokens, tokens, extra);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (tokens.empty() || 4 + tokens.size() + extra.size() > kMaxRecordData ||
      formula.Names.size() > 0xFFFF)
    return std::nullopt;
  TWriter w;
  w.U16(static_cast<uint32_t>(tokens.size()));
  w.U16(static_cast<uint32_t>(formula.Names.size()));
  TBytes data = std::move(w.Bytes());
  data.insert(data.end(), tokens.begin(), tokens.end());
  data.insert(data.end(), extra.begin(), extra.end());
  return data;
}

/// SXFMLA with each of its names after it: SXNAME, with the SXPAIR naming the item when the name
/// is one item of a field.
void AppendFormula(TBytes& stream, const TBiffPivotFormula& formula) {
  Append(stream, pivot_id::kSxFmla, *FormulaData(formula));
  for (const TBiffPivotFormulaName& name : formula.Names) {
    TWriter n;
    const bool item = !name.Deleted && name.Item >= 0;
    n.U16(name.Deleted ? kWholeFieldName | kDeletedName : item ? 0 : kWholeFieldName);
    n.U16(name.Deleted ? 0xFFFF : static_cast<uint32_t>(name.Field));
    n.U16(0);  // the function summing crossed items: none
    n.U16(item ? 1 : 0);
    Append(stream, pivot_id::kSxName, n.Bytes());
    if (!item) continue;
    TWriter pair;
    pair.U16(static_cast<uint32_t>(name.Field));
    pair.U16(static_cast<uint32_t>(name.Item));
    pair.U16(0);
    pair.U16(0);
    Append(stream, pivot_id::kSxPair, pair.Bytes());
  }
}

/// Whether the formulas fit their records and lie as the stream holds them: those of calculated
/// items first, then each calculated field's, in the fields' order; each name a field (or an
/// item of it) the cache has.
bool FormulasFit(const TBiffPivotCache& cache) {
  size_t next = cache.Formulas.size();
  for (const TBiffPivotCacheField& field : cache.Fields)
    if (field.Formula >= 0) next = std::min(next, static_cast<size_t>(field.Formula));
  for (const TBiffPivotCacheField& field : cache.Fields) {
    if (field.Formula < 0) continue;
    if (static_cast<size_t>(field.Formula) != next++) return false;
  }
  if (next != cache.Formulas.size()) return false;
  for (const TBiffPivotFormula& formula : cache.Formulas) {
    if (!FormulaData(formula)) return false;
    for (const TBiffPivotFormulaName& name : formula.Names) {
      if (name.Deleted) continue;
      if (name.Field < 0 || static_cast<size_t>(name.Field) >= cache.Fields.size() ||
          name.Field > 0x7FFF || name.Item > 0x7FFF ||
          (name.Item >= 0 && static_cast<size_t>(name.Item) >=
                                 cache.Fields[static_cast<size_t>(name.Field)].VisibleItemCount()))
        return false;
    }
  }
  return true;
}

/// SXADDL's classes written: the view, its fields' version-10 and version-12 settings; and its
/// kinds: the record naming what the settings are of, the version-10 and version-12 settings,
/// the table style, the compact headers' captions, the end of the settings.
constexpr uint32_t kAddlView = 0x00, kAddlField = 0x01, kAddlField12 = 0x17;
constexpr uint32_t kAddlId = 0x00, kAddlVersion10 = 0x02, kAddlVersion12 = 0x19,
                   kAddlTableStyle = 0x1E, kAddlRowHeader = 0x1F, kAddlColHeader = 0x20,
                   kAddlEnd = 0xFF;
/// The style-client bit of a table showing the workbook's default pivot style.
constexpr uint32_t kDefaultStyle = 0x0040;

/// An SXADDL record of `cls` and `kind`: its own id and no future-record flags first.
TWriter Addition(uint32_t cls, uint32_t kind) {
  TWriter w;
  w.U16(static_cast<uint32_t>(pivot_id::kSxAddl));
  w.U16(0);
  w.U8(cls);
  w.U8(kind);
  return w;
}

/// An SXADDL text: its count (32 bits), two reserved bytes, the characters after their option
/// byte.
void AdditionText(TWriter& w, UStringView text) {
  w.U32(static_cast<uint32_t>(text.size()));
  w.U16(0);
  Chars(w, text);
}

void Reserved(TWriter& w, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) w.U8(0);
}

/// A field's settings of one version: the record naming the cache field, the bits (16 of them for
/// version 10, 32 for version 12, between reserved bytes), the end.
void AppendFieldAdditions(uint32_t cls, const std::map<UString, uint32_t>& settings,
                          std::vector<TRecordPtr<TxBaseRecord>>& records) {
  for (const auto& [name, bits] : settings) {
    TWriter id = Addition(cls, kAddlId);
    AdditionText(id, name);
    records.push_back(Record(pivot_id::kSxAddl, id));
    TWriter value = Addition(cls, cls == kAddlField ? kAddlVersion10 : kAddlVersion12);
    Reserved(value, 6);
    cls == kAddlField ? value.U16(bits) : value.U32(bits);
    value.U16(0);
    records.push_back(Record(pivot_id::kSxAddl, value));
    TWriter end = Addition(cls, kAddlEnd);
    Reserved(end, 6);
    records.push_back(Record(pivot_id::kSxAddl, end));
  }
}

/// SXVIEWEX9 (the print options and the grand totals' caption) and the view's SXADDL records
/// (its newer layout, table style, compact headers' captions and fields' newer settings) between
/// the records opening and ending them; none of them for a table with none of these settings.
void AppendNewerSettings(const TBiffPivotTable& t, std::vector<TRecordPtr<TxBaseRecord>>& records) {
  const TBiffPivotViewSettings& s = t.Settings;
  if (s.PrintOptions || s.GrandTotalCaption) {
    TWriter ex9;
    ex9.U16(static_cast<uint32_t>(pivot_id::kSxViewEx9));
    ex9.U16(0);
    ex9.U32(s.PrintOptions.value_or(0));
    ex9.U16(static_cast<uint32_t>(t.AutoFormat));
    String(ex9, s.GrandTotalCaption.value_or(UString()));
    records.push_back(Record(pivot_id::kSxViewEx9, ex9));
  }
  const bool any = s.Layout12 || s.Style || s.RowHeaderCaption || s.ColHeaderCaption ||
                   !s.FieldVersion10.empty() || !s.FieldVersion12.empty();
  if (!any) return;
  TWriter open = Addition(kAddlView, kAddlId);
  AdditionText(open, t.Name);
  records.push_back(Record(pivot_id::kSxAddl, open));
  if (s.Layout12) {
    TWriter layout = Addition(kAddlView, kAddlVersion12);
    Reserved(layout, 6);
    layout.U32(s.Layout12->Flags);
    records.push_back(Record(pivot_id::kSxAddl, layout));
  }
  if (s.Style) {
    const TBiffPivotStyleInfo& style = *s.Style;
    TWriter w = Addition(kAddlView, kAddlTableStyle);
    Reserved(w, 6);
    w.U16((style.LastColumn ? 0x0002u : 0) | (style.RowStripes ? 0x0004u : 0) |
          (style.ColStripes ? 0x0008u : 0) | (style.RowHeaders ? 0x0010u : 0) |
          (style.ColHeaders ? 0x0020u : 0) | (style.Name.empty() ? kDefaultStyle : 0));
    w.U16(static_cast<uint32_t>(style.Name.size()));
    for (const char16_t c : style.Name) w.U16(c);
    records.push_back(Record(pivot_id::kSxAddl, w));
  }
  for (const auto& [kind, caption] : {std::pair{kAddlRowHeader, &s.RowHeaderCaption},
                                      std::pair{kAddlColHeader, &s.ColHeaderCaption}}) {
    if (!*caption) continue;
    TWriter w = Addition(kAddlView, kind);
    AdditionText(w, **caption);
    records.push_back(Record(pivot_id::kSxAddl, w));
  }
  AppendFieldAdditions(kAddlField, s.FieldVersion10, records);
  AppendFieldAdditions(kAddlField12, s.FieldVersion12, records);
  TWriter end = Addition(kAddlView, kAddlEnd);
  Reserved(end, 6);
  records.push_back(Record(pivot_id::kSxAddl, end));
}

/// SXRULE's field standing for none and for the data fields.
constexpr uint32_t kRuleNoField = 0xFF, kRuleDataFields = 0xFE;

/// Whether a format fits its records: an area of a field the rule counts, places its bits hold,
/// items of one SXITM, a differential format of one SXDXF, set when applied and not when cleared.
bool FormatFits(const TBiffPivotFormat& f, size_t fieldCount) {
  const TBiffPivotArea& a = f.Area;
  if ((f.Action != 0 && f.Action != 1) || (f.Action == 1) == f.Dxf.empty() ||
      f.Dxf.size() > kMaxRecordData || a.Filters.size() > 0xFFFF ||
      (a.Field != -1 && a.Field != kBiffPivotDataFields &&
       (a.Field < 0 || static_cast<size_t>(a.Field) >= fieldCount || a.Field >= 0xFE)) ||
      a.FieldPosition < 0 || a.FieldPosition > 0xFF || a.Type < 0 || a.Type > 5 || a.Axis < 0 ||
      a.Axis > 8)
    return false;
  return std::all_of(a.Filters.begin(), a.Filters.end(), [&](const TBiffPivotAreaFilter& filter) {
    return (filter.Field == kBiffPivotDataFields ||
            (filter.Field >= 0 && static_cast<size_t>(filter.Field) < fieldCount)) &&
           filter.Position >= 0 && filter.Position <= 0x3FF && filter.Axis >= 0 &&
           filter.Axis <= 8 && filter.Items.size() * 2 <= kMaxRecordData &&
           std::all_of(filter.Items.begin(), filter.Items.end(),
                       [](int32_t item) { return item >= 0 && item <= 0x7FFF; });
  });
}

/// SXFORMAT with the area it applies to (SXRULE, each SXFILT with the SXITM of its items) and,
/// when applied, its differential format (SXDXF).
void AppendFormat(const TBiffPivotFormat& f, std::vector<TRecordPtr<TxBaseRecord>>& records) {
  TWriter head;
  head.U16(static_cast<uint32_t>(f.Action));
  head.U16(static_cast<uint32_t>(f.Dxf.size()));
  records.push_back(Record(pivot_id::kSxFormat, head));
  const TBiffPivotArea& a = f.Area;
  TWriter rule;
  rule.U8(static_cast<uint32_t>(a.FieldPosition));
  rule.U8(a.Field == -1                     ? kRuleNoField
          : a.Field == kBiffPivotDataFields ? kRuleDataFields
                                            : static_cast<uint32_t>(a.Field));
  rule.U16(static_cast<uint32_t>(a.Axis) | (static_cast<uint32_t>(a.Type) << 4) |
           (a.DataOnly ? 0x0200u : 0) | (a.LabelOnly ? 0x0400u : 0) | (a.GrandRow ? 0x0800u : 0) |
           (a.GrandCol ? 0x1000u : 0) | (a.CacheIndex ? 0x4000u : 0));
  rule.U16(0);
  rule.U16(static_cast<uint32_t>(a.Filters.size()));
  records.push_back(Record(pivot_id::kSxRule, rule));
  for (const TBiffPivotAreaFilter& filter : a.Filters) {
    TWriter w;
    w.U16(static_cast<uint32_t>(filter.Axis) | (static_cast<uint32_t>(filter.Position) << 4));
    w.U16(static_cast<uint32_t>(filter.Field) & 0xFFFF);
    w.U16(static_cast<uint32_t>(filter.Subtotals));
    w.U16(filter.Selected ? 1 : 0);
    w.U16(static_cast<uint32_t>(filter.Items.size()));
    records.push_back(Record(pivot_id::kSxFilt, w));
    if (filter.Items.empty()) continue;
    TWriter items;
    for (const int32_t item : filter.Items) items.U16(static_cast<uint32_t>(item));
    records.push_back(Record(pivot_id::kSxItm, items));
  }
  if (f.Dxf.empty()) return;
  TWriter dxf;
  dxf.Bytes() = f.Dxf;
  records.push_back(Record(pivot_id::kSxDxf, dxf));
}

/// Whether an SXADDL text fits: one record's characters, and at least one.
bool AdditionTextFits(const std::optional<UString>& text) {
  return !text || (!text->empty() && text->size() <= kMaxName);
}

}  // namespace

bool TXlsPivotRecordWriter::CanWrite(const TBiffPivotCache& cache) {
  const size_t total = cache.Fields.size();
  if (!SourceFits(cache) || !FormulasFit(cache) || cache.SourceFieldCount == 0 ||
      cache.SourceFieldCount > total || total > 0xFFFF || cache.RefreshedBy.size() > kMaxName)
    return false;
  for (size_t f = 0; f < total; ++f) {
    const TBiffPivotCacheField& field = cache.Fields[f];
    const bool fromSource = f < cache.SourceFieldCount;
    // A calculated field: no column of the source, no items, no groups.
    if (field.Formula >= 0) {
      if (fromSource || !field.Items.empty() || field.Base >= 0 || field.Parent >= 0 ||
          field.Name.size() > kMaxName)
        return false;
      continue;
    }
    if (field.Name.size() > kMaxName || field.Items.size() > 0xFFFF ||
        field.GroupItems.size() > 0xFFFF || (!field.Indexed && !field.Items.empty()) ||
        (!fromSource && (field.Base < 0 || !field.Items.empty())))
      return false;
    if (!std::all_of(field.Items.begin(), field.Items.end(), ValueFits) ||
        !std::all_of(field.GroupItems.begin(), field.GroupItems.end(), ValueFits))
      return false;
    // Groups as the records pair them: a base that exists (named as grouped by its parent when
    // it is another field), one group for each of its items, ranges of values it has.
    if (field.Parent >= 0 &&
        (static_cast<size_t>(field.Parent) >= total || static_cast<size_t>(field.Parent) == f ||
         cache.Fields[static_cast<size_t>(field.Parent)].Base < 0))
      return false;
    if (field.Base < 0) {
      if (!field.GroupItems.empty() || !field.Discrete.empty() || field.Range) return false;
      continue;
    }
    if (static_cast<size_t>(field.Base) >= total || field.GroupItems.empty()) return false;
    const TBiffPivotCacheField& base = cache.Fields[static_cast<size_t>(field.Base)];
    if (static_cast<size_t>(field.Base) != f && base.Parent < 0) return false;
    if (field.Range.has_value() == !field.Discrete.empty()) return false;
    if (!field.Discrete.empty() &&
        (field.Discrete.size() != base.Items.size() ||
         std::any_of(field.Discrete.begin(), field.Discrete.end(), [&](int32_t g) {
           return g < 0 || static_cast<size_t>(g) >= field.GroupItems.size();
         })))
      return false;
    if (field.Range) {
      using K = TBiffPivotValue::TKind;
      const TBiffPivotRangeGroup& r = *field.Range;
      const K kind = r.By == 0 ? K::Number : K::Date;
      if (r.By < 0 || r.By > 7 || base.Items.empty() || r.Start.Kind != kind ||
          r.End.Kind != kind || r.Interval.Kind != K::Number || !ValueFits(r.Start) ||
          !ValueFits(r.End))
        return false;
    }
  }
  if (!cache.RecordsRead) return true;
  if (cache.Records.size() > 0x7FFFFFFF) return false;
  for (const auto& record : cache.Records) {
    if (record.size() != cache.SourceFieldCount) return false;
    for (size_t f = 0; f < record.size(); ++f) {
      const TBiffPivotCacheField& field = cache.Fields[f];
      if (field.Indexed
              ? record[f].Index < 0 || static_cast<size_t>(record[f].Index) >= field.Items.size()
              : !ValueFits(record[f].Value))
        return false;
    }
  }
  return true;
}

void TXlsPivotRecordWriter::FitToRecords(TBiffPivotCache& cache) {
  if (cache.RefreshedBy.size() > kMaxName) cache.RefreshedBy.clear();
}

void TXlsPivotRecordWriter::FitToRecords(TBiffPivotTable& t) {
  const auto fit = [](std::optional<UString>& name) {
    if (!NameFits(name)) name.reset();
  };
  if (t.DataCaption.size() > kMaxName) t.DataCaption = u"Data";
  for (TBiffPivotField& f : t.Fields) {
    fit(f.Name);
    for (TBiffPivotItem& item : f.Items) fit(item.Name);
    if (f.Options) fit(f.Options->SubtotalCaption);
  }
  for (TBiffPivotDataField& d : t.DataFields) fit(d.Name);
  if (auto& o = t.Settings.Options)
    for (auto* text : {&o->ErrorCaption, &o->MissingCaption, &o->Tag, &o->PageStyle, &o->TableStyle,
                       &o->VacatedStyle})
      fit(*text);
  if (!LinesFit(t.RowLines, t.RowFields.size())) t.RowLines.reset();
  if (!LinesFit(t.ColLines, t.ColFields.size())) t.ColLines.reset();
  std::erase_if(t.Formats,
                [&](const TBiffPivotFormat& f) { return !FormatFits(f, t.Fields.size()); });
  TBiffPivotViewSettings& s = t.Settings;
  fit(s.GrandTotalCaption);
  for (auto* caption : {&s.RowHeaderCaption, &s.ColHeaderCaption})
    if (!AdditionTextFits(*caption)) caption->reset();
  if (s.Style && s.Style->Name.size() > kMaxName) s.Style.reset();
  for (auto* settings : {&s.FieldVersion10, &s.FieldVersion12})
    std::erase_if(*settings, [](const auto& entry) { return !AdditionTextFits(entry.first); });
}

bool TXlsPivotRecordWriter::CanWrite(const TBiffPivotTable& t) {
  const TXlsCellRange& r = t.Location;
  if (r.IsNull() || r.Top < 0 || r.Left < 0 || r.Bottom < r.Top || r.Right < r.Left ||
      r.Bottom > 0xFFFF || r.Right > 0xFF || t.FirstHeaderRow < r.Top ||
      t.FirstHeaderRow > 0xFFFF || t.FirstDataRow < r.Top || t.FirstDataRow > 0xFFFF ||
      t.FirstDataCol < r.Left || t.FirstDataCol > 0xFF)
    return false;
  if (t.Name.empty() || t.Name.size() > kMaxName || t.DataCaption.size() > kMaxName ||
      t.Fields.size() > 0x7FFF || t.CacheIndex < 0 || t.CacheIndex > 0xFFFF)
    return false;
  if ((t.RowFields.size() + t.ColFields.size()) * 2 > kMaxRecordData ||
      t.PageFields.size() * 6 > kMaxRecordData)
    return false;
  for (const TBiffPivotField& f : t.Fields) {
    if (!NameFits(f.Name) || f.Items.size() > 0x7FFF) return false;
    for (const TBiffPivotItem& item : f.Items)
      if (!NameFits(item.Name) || item.CacheIndex < -1 || item.CacheIndex > 0x7FFF) return false;
    if (f.Options && !NameFits(f.Options->SubtotalCaption)) return false;
  }
  for (const TBiffPivotDataField& d : t.DataFields)
    if (!NameFits(d.Name)) return false;
  if (const auto& o = t.Settings.Options) {
    for (const auto* text : {&o->ErrorCaption, &o->MissingCaption, &o->Tag, &o->PageStyle,
                             &o->TableStyle, &o->VacatedStyle})
      if (!NameFits(*text)) return false;
  }
  if (t.Formats.size() > 0xFFFF) return false;
  for (const TBiffPivotFormat& f : t.Formats)
    if (!FormatFits(f, t.Fields.size())) return false;
  const TBiffPivotViewSettings& s = t.Settings;
  if (!NameFits(s.GrandTotalCaption) || !AdditionTextFits(s.RowHeaderCaption) ||
      !AdditionTextFits(s.ColHeaderCaption) || (s.Style && s.Style->Name.size() > kMaxName))
    return false;
  for (const auto* settings : {&s.FieldVersion10, &s.FieldVersion12})
    for (const auto& [name, bits] : *settings)
      if (!AdditionTextFits(name)) return false;
  // A calculated item names an item of a field marked calculated.
  for (const TBiffPivotCalculatedItem& item : t.CalculatedItems) {
    if (item.Field < 0 || static_cast<size_t>(item.Field) >= t.Fields.size() || item.Item < 0 ||
        item.Formula < 0 || item.Formula > 0xFFFF)
      return false;
    const std::vector<TBiffPivotItem>& items = t.Fields[static_cast<size_t>(item.Field)].Items;
    if (static_cast<size_t>(item.Item) >= items.size() ||
        !(items[static_cast<size_t>(item.Item)].Options & kCalculatedItem))
      return false;
  }
  return LinesFit(t.RowLines, t.RowFields.size()) && LinesFit(t.ColLines, t.ColFields.size());
}

std::vector<TRecordPtr<TxBaseRecord>> TXlsPivotRecordWriter::CacheRecords(
    const TBiffPivotCache& cache) {
  std::vector<TRecordPtr<TxBaseRecord>> records;
  TWriter id;
  id.U16(static_cast<uint32_t>(cache.StreamId));
  records.push_back(Record(pivot_id::kSxStreamId, id));
  TWriter vs;
  vs.U16(SourceKindNumber(cache.SourceKind));
  records.push_back(Record(pivot_id::kSxVs, vs));
  using K = TBiffPivotCache::TSourceKind;
  switch (cache.SourceKind) {
    case K::Worksheet:
      records.push_back(RangeSourceRecord(CellSource(cache)));
      break;
    case K::External:
      AppendQuerySource(*cache.External, records);
      break;
    case K::Consolidation:
      AppendConsolidation(*cache.Consolidation, records);
      break;
    case K::Scenario:
      break;  // the scenarios of the sheet the report was made on: no record names them
  }
  return records;
}

TBytes TXlsPivotRecordWriter::CacheStream(const TBiffPivotCache& cache) {
  TBytes stream;
  const auto fieldCount = static_cast<uint32_t>(cache.SourceFieldCount);
  const auto totalCount = static_cast<uint32_t>(cache.Fields.size());
  TWriter db;
  db.U32(cache.RecordsRead ? static_cast<uint32_t>(cache.Records.size()) : 0);
  db.U16(static_cast<uint32_t>(cache.StreamId));
  db.U16((static_cast<uint32_t>(cache.Options) & ~kSavedData) |
         (cache.RecordsRead ? kSavedData : 0));
  db.U16(kRecordsPerBlock);
  db.U16(fieldCount);
  db.U16(totalCount);
  db.U16(0);
  db.U16(SourceKindNumber(cache.SourceKind));
  if (cache.RefreshedBy.empty()) {
    db.U16(kNoText);
  } else {
    db.U16(static_cast<uint32_t>(cache.RefreshedBy.size()));
    Chars(db, cache.RefreshedBy);
  }
  Append(stream, pivot_id::kSxDb, db.Bytes());
  TWriter ex;
  ex.F64(cache.RefreshedDate.value_or(0));
  ex.U32(static_cast<uint32_t>(cache.Formulas.size()));
  Append(stream, pivot_id::kSxDbEx, ex.Bytes());
  // The formulas of calculated items come before the fields, each calculated field's after it.
  const auto fieldFormula = [&](size_t at) {
    return std::any_of(cache.Fields.begin(), cache.Fields.end(),
                       [&](const auto& f) { return f.Formula == static_cast<int32_t>(at); });
  };
  for (size_t at = 0; at < cache.Formulas.size() && !fieldFormula(at); ++at)
    AppendFormula(stream, cache.Formulas[at]);
  for (const TBiffPivotCacheField& f : cache.Fields) {
    if (f.Formula >= 0) {
      TWriter fdb;
      fdb.U16(kCalculatedField);
      for (int i = 0; i < 6; ++i) fdb.U16(0);  // no parent, base, items or groups
      String(fdb, f.Name);
      Append(stream, pivot_id::kSxFdb, fdb.Bytes());
      Append(stream, pivot_id::kSxFdbType, {0, 0});
      AppendFormula(stream, cache.Formulas[static_cast<size_t>(f.Formula)]);
      continue;
    }
    const auto items = static_cast<uint32_t>(f.Items.size());
    const bool wide = f.Items.size() > 0xFF;
    TWriter fdb;
    fdb.U16((f.Indexed ? kAllAtoms : 0) | (f.Parent >= 0 ? kHasParent : 0) |
            (f.Range ? kRangeGroup : 0) | (wide ? kShortIndexes : 0) | ValueKindBits(f.Items));
    fdb.U16(static_cast<uint32_t>(std::max(f.Parent, 0)));
    fdb.U16(static_cast<uint32_t>(std::max(f.Base, 0)));
    fdb.U16(items);
    fdb.U16(static_cast<uint32_t>(f.GroupItems.size()));
    fdb.U16(static_cast<uint32_t>(f.Discrete.size()));
    fdb.U16(items);
    String(fdb, f.Name);
    Append(stream, pivot_id::kSxFdb, fdb.Bytes());
    Append(stream, pivot_id::kSxFdbType, {0, 0});
    // The groups it shows, which group holds each base item, how ranges are made; its items.
    for (const TBiffPivotValue& v : f.GroupItems) {
      const auto [id, data] = ValueRecord(v);
      Append(stream, id, data);
    }
    if (!f.Discrete.empty()) {
      TWriter groups;
      for (const int32_t g : f.Discrete) groups.U16(static_cast<uint32_t>(g));
      Append(stream, pivot_id::kSxGroupInfo, groups.Bytes());
    }
    if (f.Range) {
      const TBiffPivotRangeGroup& r = *f.Range;
      TWriter group;
      group.U16((r.AutoStart ? 0x0001u : 0) | (r.AutoEnd ? 0x0002u : 0) |
                (static_cast<uint32_t>(r.By) << 2));
      Append(stream, pivot_id::kSxNumGroup, group.Bytes());
      for (const TBiffPivotValue* v : {&r.Start, &r.End, &r.Interval}) {
        const auto [id, data] = ValueRecord(*v);
        Append(stream, id, data);
      }
    }
    for (const TBiffPivotValue& v : f.Items) {
      const auto [id, data] = ValueRecord(v);
      Append(stream, id, data);
    }
  }
  if (cache.RecordsRead) {
    const auto sourceFields = cache.Fields.begin() + static_cast<std::ptrdiff_t>(fieldCount);
    const bool anyIndexed = std::any_of(cache.Fields.begin(), sourceFields,
                                        [](const TBiffPivotCacheField& f) { return f.Indexed; });
    for (const auto& record : cache.Records) {
      if (anyIndexed) {
        TWriter indexes;
        for (size_t f = 0; f < record.size(); ++f) {
          const TBiffPivotCacheField& field = cache.Fields[f];
          if (!field.Indexed) continue;
          const auto index = static_cast<uint32_t>(record[f].Index);
          field.Items.size() > 0xFF ? indexes.U16(index) : indexes.U8(index);
        }
        Append(stream, pivot_id::kSxDbb, indexes.Bytes());
      }
      for (size_t f = 0; f < record.size(); ++f) {
        if (cache.Fields[f].Indexed) continue;
        const auto [id, data] = ValueRecord(record[f].Value);
        Append(stream, id, data);
      }
    }
  }
  Append(stream, pivot_id::kEof, {});
  return stream;
}

std::vector<TRecordPtr<TxBaseRecord>> TXlsPivotRecordWriter::TableRecords(
    const TBiffPivotTable& t) {
  std::vector<TRecordPtr<TxBaseRecord>> records;
  const size_t rowLines = t.RowLines ? t.RowLines->size() : 0;
  const size_t colLines = t.ColLines ? t.ColLines->size() : 0;
  TWriter v;
  v.U16(static_cast<uint32_t>(t.Location.Top));
  v.U16(static_cast<uint32_t>(t.Location.Bottom));
  v.U16(static_cast<uint32_t>(t.Location.Left));
  v.U16(static_cast<uint32_t>(t.Location.Right));
  v.U16(static_cast<uint32_t>(t.FirstHeaderRow));
  v.U16(static_cast<uint32_t>(t.FirstDataRow));
  v.U16(static_cast<uint32_t>(t.FirstDataCol));
  v.U16(static_cast<uint32_t>(t.CacheIndex));
  v.U16(0);
  v.U16(static_cast<uint32_t>(t.DataAxis));
  v.U16(static_cast<uint32_t>(t.DataPosition) & 0xFFFF);
  v.U16(static_cast<uint32_t>(t.Fields.size()));
  v.U16(static_cast<uint32_t>(t.RowFields.size()));
  v.U16(static_cast<uint32_t>(t.ColFields.size()));
  v.U16(static_cast<uint32_t>(t.PageFields.size()));
  v.U16(static_cast<uint32_t>(t.DataFields.size()));
  v.U16(static_cast<uint32_t>(rowLines));
  v.U16(static_cast<uint32_t>(colLines));
  v.U16(static_cast<uint32_t>(t.Options));
  v.U16(static_cast<uint32_t>(t.AutoFormat));
  v.U16(static_cast<uint32_t>(t.Name.size()));
  v.U16(static_cast<uint32_t>(t.DataCaption.size()));
  Chars(v, t.Name);
  Chars(v, t.DataCaption);
  records.push_back(Record(pivot_id::kSxView, v));
  for (const TBiffPivotField& f : t.Fields) {
    TWriter d;
    d.U16(static_cast<uint32_t>(f.Axis));
    d.U16(static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(f.Subtotals) & 0x0FFF)));
    d.U16(static_cast<uint32_t>(f.Subtotals));
    d.U16(static_cast<uint32_t>(f.Items.size()));
    OptionalCount(d, f.Name);
    OptionalChars(d, f.Name);
    records.push_back(Record(pivot_id::kSxVd, d));
    for (const TBiffPivotItem& item : f.Items) {
      TWriter i;
      i.U16(static_cast<uint32_t>(item.Type));
      i.U16(static_cast<uint32_t>(item.Options));
      i.U16(static_cast<uint32_t>(item.CacheIndex) & 0xFFFF);
      OptionalCount(i, item.Name);
      OptionalChars(i, item.Name);
      records.push_back(Record(pivot_id::kSxVi, i));
    }
    TWriter ex;
    const TBiffPivotFieldOptions options =
        f.Options.value_or(TBiffPivotFieldOptions{kDefaultFieldFlags, -1, -1, 0, {}});
    ex.U32(options.Flags & kFieldKnownBits);
    ex.U16(static_cast<uint32_t>(options.AutoSortField) & 0xFFFF);
    ex.U16(static_cast<uint32_t>(options.AutoShowField) & 0xFFFF);
    ex.U16(static_cast<uint32_t>(options.NumberFormat) & 0xFFFF);
    OptionalCount(ex, options.SubtotalCaption);
    ex.U32(0);
    ex.U32(0);
    OptionalChars(ex, options.SubtotalCaption);
    records.push_back(Record(pivot_id::kSxVdEx, ex));
  }
  for (const std::vector<int32_t>* area : {&t.RowFields, &t.ColFields}) {
    if (area->empty()) continue;
    TWriter ivd;
    for (const int32_t field : *area) ivd.U16(static_cast<uint32_t>(field) & 0xFFFF);
    records.push_back(Record(pivot_id::kSxIvd, ivd));
  }
  if (!t.PageFields.empty()) {
    TWriter pi;
    for (const TBiffPivotPageField& page : t.PageFields) {
      pi.U16(static_cast<uint32_t>(page.Field));
      pi.U16(static_cast<uint32_t>(page.Item));
      pi.U16(0);  // the drop-down's object: none yet
    }
    records.push_back(Record(pivot_id::kSxPi, pi));
  }
  for (const TBiffPivotDataField& data : t.DataFields) {
    TWriter di;
    di.U16(static_cast<uint32_t>(data.Field));
    di.U16(static_cast<uint32_t>(data.Function));
    di.U16(static_cast<uint32_t>(data.ShowAs));
    di.U16(static_cast<uint32_t>(data.BaseField) & 0xFFFF);
    di.U16(static_cast<uint32_t>(data.BaseItem) & 0xFFFF);
    di.U16(static_cast<uint32_t>(data.NumberFormat));
    OptionalCount(di, data.Name);
    OptionalChars(di, data.Name);
    records.push_back(Record(pivot_id::kSxDi, di));
  }
  const bool severalData = t.DataFields.size() > 1;
  const auto holdsData = [](const std::vector<int32_t>& area) {
    return std::find(area.begin(), area.end(), kBiffPivotDataFields) != area.end();
  };
  if (rowLines > 0)
    records.push_back(
        LinesRecord(*t.RowLines, t.RowFields.size(), severalData && holdsData(t.RowFields)));
  if (colLines > 0)
    records.push_back(
        LinesRecord(*t.ColLines, t.ColFields.size(), severalData && holdsData(t.ColFields)));
  const TBiffPivotViewOptions options =
      t.Settings.Options.value_or(TBiffPivotViewOptions{kDefaultViewFlags, {}, {}, {}, {}, {}, {}});
  TWriter ex;
  ex.U16(static_cast<uint32_t>(t.Formats.size()));  // the formats after it
  OptionalCount(ex, options.ErrorCaption);
  OptionalCount(ex, options.MissingCaption);
  OptionalCount(ex, options.Tag);
  ex.U16(0);  // selections
  ex.U16(static_cast<uint32_t>(t.PageRows));
  ex.U16(static_cast<uint32_t>(t.PageCols));
  ex.U32(options.Flags);
  OptionalCount(ex, options.PageStyle);
  OptionalCount(ex, options.TableStyle);
  OptionalCount(ex, options.VacatedStyle);
  for (const auto* text : {&options.ErrorCaption, &options.MissingCaption, &options.Tag,
                           &options.PageStyle, &options.TableStyle, &options.VacatedStyle})
    OptionalChars(ex, *text);
  records.push_back(Record(pivot_id::kSxEx, ex));
  for (const TBiffPivotFormat& format : t.Formats) AppendFormat(format, records);
  // Each calculated item: its formula, then the area it fills, the one item of its field.
  for (const TBiffPivotCalculatedItem& item : t.CalculatedItems) {
    const TBiffPivotField& field = t.Fields[static_cast<size_t>(item.Field)];
    TWriter formula;
    formula.U16(0);
    formula.U16(static_cast<uint32_t>(item.Formula));
    records.push_back(Record(pivot_id::kSxFormula, formula));
    TWriter rule;
    rule.U16(0);
    rule.U16(0);
    rule.U16(0);
    rule.U16(1);  // one field chosen
    records.push_back(Record(pivot_id::kSxRule, rule));
    TWriter filter;
    filter.U16(static_cast<uint32_t>(field.Axis & 0x07));
    filter.U16(static_cast<uint32_t>(item.Field));
    filter.U16(0);
    filter.U16(0);
    filter.U16(1);  // one item of it
    records.push_back(Record(pivot_id::kSxFilt, filter));
    TWriter chosen;
    chosen.U16(static_cast<uint32_t>(item.Item));
    records.push_back(Record(pivot_id::kSxItm, chosen));
  }
  AppendNewerSettings(t, records);
  return records;
}

bool TXlsPivotRecordWriter::CanWrite(const TBiffQueryTable& q) {
  return ExternalSourceFits(q) && !q.Name.empty() && q.Name.size() <= kMaxName &&
         !SourceTexts(q).first.empty();
}

std::vector<TRecordPtr<TxBaseRecord>> TXlsPivotRecordWriter::QueryTableRecords(
    const TBiffQueryTable& q) {
  std::vector<TRecordPtr<TxBaseRecord>> records;
  TWriter qsi;
  qsi.U16(static_cast<uint32_t>(q.Options));
  qsi.U16(static_cast<uint32_t>(q.AutoFormat));
  qsi.U16(static_cast<uint32_t>(q.FormatOptions));
  qsi.U32(0);
  String(qsi, q.Name);
  records.push_back(Record(pivot_id::kQsi, qsi));
  if (q.Fields)
    for (auto& record : q.Fields->Records()) records.push_back(std::move(record));
  AppendQuerySource(q, records);
  return records;
}
