// The pivot views of an XLS sheet following edits of its cells, and going into another workbook
// with copies of their caches.

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsxPartMembers.h"

namespace {

// SXVIEW: first and last row, first and last column of the view, then the first row of its
// headers, the first row of its data and the first column of its data (16 bits each); the rest
// names the cache, the fields and the names and holds no cells.
constexpr int32_t kFirstRowAt = 0, kLastRowAt = 2, kFirstColAt = 4, kLastColAt = 6;
constexpr int32_t kHeadRowAt = 8, kDataRowAt = 10, kDataColAt = 12;
// Then the place of the view's cache in the workbook's list of pivot caches.
constexpr int32_t kCacheAt = 14;
constexpr int32_t kSxViewFixedSize = 44;

bool Readable(const TxBaseRecord& record) {
  return !record.Continue && record.Get_DataSize() >= kSxViewFixedSize;
}

TXlsCellRange ViewCells(const TxBaseRecord& record) {
  return TXlsCellRange::Create(record.GetWord(kFirstRowAt), record.GetWord(kFirstColAt),
                               record.GetWord(kLastRowAt), record.GetWord(kLastColAt));
}

}  // namespace

void TPivotViewList::CheckMovable() const {
  for (const auto& r : records_)
    if (r->Id == kSxView && !Readable(*r)) RefuseMoveWhenHolding(u"pivot tables");
}

namespace {

TPivotPlace ViewPlace(const TxBaseRecord& record) {
  return TPivotPlace{ViewCells(record), record.GetWord(kHeadRowAt), record.GetWord(kDataRowAt),
                     record.GetWord(kDataColAt)};
}

}  // namespace

TPivotViewList::TMoves TPivotViewList::Moves(const TPivotPlaces::TEdit& edit) const {
  CheckMovable();
  TMoves moves;
  for (const auto& r : records_) {
    if (r->Id != kSxView) continue;
    const TPivotPlace at = ViewPlace(*r);
    const TPivotPlace to = edit(at);
    if (to == at) continue;
    if (!to.Cells.IsNull()) CheckFitsGrid(to.Cells);
    moves.emplace_back(r.get(), to);
  }
  return moves;
}

void TPivotViewList::Apply(const TMoves& moves) {
  std::set<const TxBaseRecord*> going;
  for (const auto& [r, to] : moves) {
    if (to.Cells.IsNull()) {
      going.insert(r);
      continue;
    }
    r->SetWord(kFirstRowAt, to.Cells.Top);
    r->SetWord(kLastRowAt, to.Cells.Bottom);
    r->SetWord(kFirstColAt, to.Cells.Left);
    r->SetWord(kLastColAt, to.Cells.Right);
    // The headers and data lie inside the view and go with its lines.
    r->SetWord(kHeadRowAt, to.HeadRow);
    r->SetWord(kDataRowAt, to.DataRow);
    r->SetWord(kDataColAt, to.DataCol);
  }
  if (going.empty()) return;
  // A view that goes takes its records along: all of them up to the next SXVIEW.
  bool inGoing = false;
  std::erase_if(records_, [&](const TRecordPtr<TxBaseRecord>& r) {
    if (r->Id == kSxView) inGoing = going.count(r.get()) > 0;
    return inGoing;
  });
}

void TPivotViewList::CheckFollow(const TPivotPlaces::TEdit& edit) const { Moves(edit); }

void TPivotViewList::Follow(const TPivotPlaces::TEdit& edit) { Apply(Moves(edit)); }

std::vector<UString> TPivotViewList::Going(const TPivotPlaces::TEdit& edit,
                                           std::vector<TXlsCellRange>* cells) const {
  std::vector<UString> names;
  for (const auto& [r, to] : Moves(edit)) {
    if (!to.Cells.IsNull()) continue;
    std::optional<UString> name = ViewName(*r);
    if (!name) RefuseMoveWhenHolding(u"pivot tables whose name does not read");
    names.push_back(std::move(*name));
    if (cells) cells->push_back(ViewCells(*r));
  }
  return names;
}

std::vector<TPivotViewList::TMovedView> TPivotViewList::Moved(
    const TPivotPlaces::TEdit& edit) const {
  std::vector<TMovedView> moved;
  for (const auto& [r, to] : Moves(edit))
    if (!to.Cells.IsNull()) moved.push_back({ViewName(*r), ViewCells(*r), to.Cells});
  return moved;
}

std::optional<TXlsCellRange> TPivotViewList::ViewCellsOf(const TxBaseRecord& record) {
  if (record.Id != kSxView || !Readable(record)) return std::nullopt;
  return ViewCells(record);
}

std::optional<UString> TPivotViewList::ViewName(const TxBaseRecord& record) {
  // The name's length, then the data field's default name's; the name's characters follow the
  // fixed part.
  constexpr int32_t kNameLengthAt = 40;
  if (!Readable(record)) return std::nullopt;
  UString name;
  if (!TXlsPivotSources::ReadChars(record.Data, kSxViewFixedSize, record.GetWord(kNameLengthAt),
                                   name))
    return std::nullopt;
  return name;
}

void TPivotViewList::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (rows == 0 && cols == 0) return;
  Follow(TPivotPlaces::Shift(range, rows, cols));
}

void TPivotViewList::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  Follow(TPivotPlaces::Move(range, rowOffset, colOffset));
}

std::vector<TXlsCellRange> TPivotViewList::Places() const {
  CheckMovable();
  std::vector<TXlsCellRange> places;
  for (const auto& r : records_)
    if (r->Id == kSxView) places.push_back(ViewCells(*r));
  return places;
}

bool TPivotViewList::MarkCachesInUse(std::set<int32_t>& used) const {
  for (const auto& r : records_) {
    if (r->Id != kSxView) continue;
    if (r->Get_DataSize() < kCacheAt + 2) return false;
    used.insert(r->GetWord(kCacheAt));
  }
  return true;
}

void TPivotViewList::RenumberCaches(const std::vector<int32_t>& newPlaces) {
  for (const auto& r : records_) {
    if (r->Id != kSxView || r->Get_DataSize() < kCacheAt + 2) continue;
    const size_t place = r->GetWord(kCacheAt);
    if (place < newPlaces.size() && newPlaces[place] >= 0) r->SetWord(kCacheAt, newPlaces[place]);
  }
}

// ---- pivot views copied into another workbook, with their caches

namespace pivot_view_copy {

constexpr int32_t kErrNotSupported = 26;
constexpr uint16_t kSxDi = 0x00C5;    // SXDI: a data field, with its number format
constexpr uint16_t kSxDxf = 0x00F4;   // SXDXF: the differential format of a pivot area
constexpr uint16_t kSxVdEx = 0x0100;  // SXVDEX: more of a field, with its number format
// Number formats from here on are the workbook's own, named by their place in its list.
constexpr int32_t kFirstCustomFormat = 164;
// SXVS: where a cache reads its data. A cache of another pivot table names where that table
// lies as a cache of cells names its cells (a range or a name), when it names it at all.
constexpr int32_t kSourceCells = 0x0001, kSourceExternal = 0x0002, kSourceConsolidation = 0x0004,
                  kSourcePivotTable = 0x0008, kSourceScenarios = 0x0010;
// A file text starting so names a sheet of the same workbook.
constexpr char16_t kThisWorkbook = 0x02;
// SXADDL's id record of a cache (its class and kind after the record's own four bytes) holds
// the cache's stream number after six reserved bytes.
constexpr int32_t kAddlClassAt = 4, kAddlCacheClass = 0x03, kAddlIdKind = 0x00;
constexpr int32_t kAddlCacheIdAt = 12;

/// A copied cache's own records that name its stream number name the new one.
void RenumberStream(TxBaseRecord& record, int32_t oldStream, int32_t newStream) {
  if (record.Id == BiffId::kSxStreamId) record.SetWord(0, newStream);
  if (record.Id == BiffId::kSxAddl && record.Get_DataSize() >= kAddlCacheIdAt + 4 &&
      record.Data[kAddlClassAt] == kAddlCacheClass &&
      record.Data[kAddlClassAt + 1] == kAddlIdKind &&
      record.GetCardinal(kAddlCacheIdAt) == oldStream)
    record.SetCardinal(kAddlCacheIdAt, newStream);
}

[[noreturn]] void RefuseCopy(const char16_t* what) {
  XlsMessages::ThrowException(kErrNotSupported, {UString(what)});
}

// Where a view record names a number format of its workbook by its id, which another workbook
// holds under another id: SXDI's format follows the field, function, display, base field and
// base item; SXVDEX's follows the flags and the fields of automatic sorting and showing; a
// differential format block (SXDXF) holds, after its flags and with a number part that is no
// text of its own, an unused byte and the format's id in one byte.
struct TFormatPlace {
  size_t At = 0;
  bool Byte = false;
};

// Whether record `r` names no number format by id (true with `place` empty) or names one at
// `place`; false for a record too short or continued to tell.
bool FormatPlaceOf(const TxBaseRecord& r, std::optional<TFormatPlace>& place) {
  constexpr int32_t kDataFormatAt = 10;
  constexpr int32_t kFieldFormatAt = 8;
  constexpr uint32_t kHasNumber = 1u << 25;
  constexpr int32_t kMoreAt = 4, kDxfFormatAt = 7;
  place.reset();
  if (r.Id != kSxDi && r.Id != kSxVdEx && r.Id != kSxDxf) return true;
  if (r.Continue) return false;
  if (r.Id == kSxDi) {
    if (r.Get_DataSize() < kDataFormatAt + 2) return false;
    place = TFormatPlace{kDataFormatAt, false};
    return true;
  }
  if (r.Id == kSxVdEx) {
    if (r.Get_DataSize() >= kFieldFormatAt + 2) place = TFormatPlace{kFieldFormatAt, false};
    return true;
  }
  if (r.Get_DataSize() < kMoreAt + 2) return false;
  const uint32_t flags =
      static_cast<uint32_t>(r.GetWord(0)) | (static_cast<uint32_t>(r.GetWord(2)) << 16);
  if ((flags & kHasNumber) == 0 || (r.GetWord(kMoreAt) & 0x0001) != 0) return true;
  if (r.Get_DataSize() <= kDxfFormatAt) return false;
  place = TFormatPlace{kDxfFormatAt, true};
  return true;
}

int32_t FormatAt(const TxBaseRecord& r, const TFormatPlace& place) {
  return place.Byte ? r.Data[place.At] : r.GetWord(static_cast<int32_t>(place.At));
}

}  // namespace pivot_view_copy

void TSheet::CheckPivotViewsCopy(const TSheetInfo& info) const {
  using namespace pivot_view_copy;
  if (PivotViews.IsEmpty()) return;
  // Records ahead of the first view (a query table's tag that could not be matched) are no
  // view's: what they belong to cannot be told, nor taken along.
  std::set<int32_t> shown;
  if (PivotViews.Get_Item(0)->Id != TPivotViewList::kSxView || !PivotViews.MarkCachesInUse(shown))
    RefuseCopy(u"pivot tables copied from another workbook");
  const TWorkbookGlobals& dest = *info.DestGlobals;
  // Number formats named by id take the destination's id for their string. A format applied to
  // parts of a view holds its id in one byte: the strings the destination lacks under such an
  // id are added before anything else of the copy adds formats (ReservePivotViewFormats), so
  // the ids still free below 256 must be enough for them.
  std::set<UString> needingByteIds;
  for (int32_t i = 0; i < PivotViews.Get_Count(); ++i) {
    const TxBaseRecord& r = *PivotViews.Get_Item(i);
    std::optional<TFormatPlace> place;
    if (!FormatPlaceOf(r, place)) RefuseCopy(u"pivot tables copied from another workbook");
    if (!place) continue;
    const int32_t id = FormatAt(r, *place);
    if (id < kFirstCustomFormat) continue;
    const UString format = globals_.Formats.Formats.Format(id);
    if (format.empty()) RefuseCopy(u"pivot tables naming a number format their workbook lacks");
    const int32_t there = dest.Formats.Formats.FindFormat(format);
    if (place->Byte && (there < 0 || there > std::numeric_limits<uint8_t>::max()))
      needingByteIds.insert(format);
  }
  const int64_t firstNewId =
      std::max(TFormatRecordList::kFirstCustomId, dest.Formats.Formats.Get_Count());
  if (!needingByteIds.empty() && firstNewId + static_cast<int64_t>(needingByteIds.size()) - 1 >
                                     std::numeric_limits<uint8_t>::max())
    RefuseCopy(u"pivot tables copied into a workbook with too many number formats");
  // Each copied cache takes a stream number free there; a view whose cache could not be copied
  // would go on naming the number its cache had here, another cache of the destination.
  if (TXlsPivotCacheList::Count(dest.PivotAndConsolidation) + static_cast<int64_t>(shown.size()) >
      TXlsPivotCacheList::kLastStreamId)
    RefuseCopy(u"pivot tables copied from another workbook");
  // Whether a source record (DCONREF, DCONNAME or DCONBIN) reads, so that it can go along: as a
  // formula's reference, the copied sheet's own cells, names and tables go with it, another
  // sheet's are the destination's sheet of that name, a name the destination lacks comes along;
  // without any of these the cache goes with its records, its source lost
  // (TakePivotViewCachesAlong). Another workbook's stay where they are.
  auto sourceGoes = [&](const TxBaseRecord& r) {
    if (r.Id == BiffId::kDConRef) {
      const std::optional<TPivotSourceRef> ref = TXlsPivotSources::ReadSourceRef(r.Data);
      return ref && (ref->OtherWorkbook || ref->SameWorkbook);
    }
    return TXlsPivotSources::ReadNamedSource(r).has_value();
  };
  for (const int32_t place : shown) {
    int32_t kind = 0, sources = 0;
    bool goes = false;
    const std::vector<TBaseRecord*> records =
        TXlsPivotCacheList::CacheRecords(globals_.PivotAndConsolidation, place);
    if (records.empty() || TXlsPivotCacheList::StreamId(*records[0]) < 0)
      RefuseCopy(u"pivot tables copied from another workbook");
    for (const TBaseRecord* record : records) {
      const auto* r = dynamic_cast<const TxBaseRecord*>(record);
      if (!r || r->Continue) continue;
      if (r->Id == BiffId::kSxVs && r->Get_DataSize() >= 2) kind = r->GetWord(0);
      if (r->Id != BiffId::kDConRef && r->Id != BiffId::kDConName && r->Id != BiffId::kDConBin)
        continue;
      // A cache of cells (or of another pivot table) reads its first source; one of
      // consolidation ranges reads each.
      if ((kind == kSourceCells || kind == kSourcePivotTable) && sources++ == 0)
        goes = sourceGoes(*r);
      if (kind == kSourceConsolidation && !sourceGoes(*r))
        RefuseCopy(u"pivot caches of consolidation ranges copied from another workbook");
      if (kind == kSourceConsolidation) ++sources;
    }
    // A consolidation reads its ranges, the rest of its description (pages and their items)
    // goes as it stands. The query and connection of external data, and what a cache of
    // scenarios holds, are the cache's own records, which go along with it; so is a cache of
    // another pivot table that names no place of its workbook.
    if (kind == kSourceConsolidation) goes = sources > 0;
    if (kind == kSourceExternal || kind == kSourceScenarios) goes = true;
    if (kind == kSourcePivotTable && sources == 0) goes = true;
    if (!goes) RefuseCopy(u"pivot tables copied from another workbook");
  }
}

void TSheet::ReservePivotViewFormats(const TSheetInfo& info) const {
  for (int32_t i = 0; i < PivotViews.Get_Count(); ++i) {
    const TxBaseRecord& r = *PivotViews.Get_Item(i);
    std::optional<pivot_view_copy::TFormatPlace> place;
    if (pivot_view_copy::FormatPlaceOf(r, place) && place && place->Byte)
      info.CopyNumberFormat(pivot_view_copy::FormatAt(r, *place));
  }
}

bool TSheet::ShowsExternalDataCache() const {
  std::set<int32_t> shown;
  if (!PivotViews.MarkCachesInUse(shown)) return false;
  for (const int32_t place : shown)
    for (const TBaseRecord* record :
         TXlsPivotCacheList::CacheRecords(globals_.PivotAndConsolidation, place)) {
      const auto* r = dynamic_cast<const TxBaseRecord*>(record);
      if (r && r->Id == BiffId::kSxVs && r->Get_DataSize() >= 2 &&
          r->GetWord(0) == pivot_view_copy::kSourceExternal)
        return true;
    }
  return false;
}

namespace {

// Makes `record`, a cache's source naming the table `table` of workbook `source`, read the
// table's cells (its header and data rows, which a pivot cache reads) in that workbook through
// its file or title; false where there is nothing to link by or the table has no header row
// to give the fields their names.
bool ReadTableOfOtherBook(TxBaseRecord& record, const TTableInfo& table,
                          const TWorkbookGlobals& source) {
  if (table.HeaderRows <= 0 || table.Sheet < 0) return false;
  const int32_t bottom = table.Bottom - std::max(table.TotalsRows, 0);
  if (bottom < table.Top) return false;
  return TXlsPivotSources::ReadCellsOfOtherBook(
      record, TXlsCellRange::Create(table.Top, table.Left, bottom, table.Right),
      source.GetSheetName(table.Sheet), source.LinkName);
}

}  // namespace

void TSheet::TakePivotViewCachesAlong(const TSheetInfo& info) {
  if (PivotViews.IsEmpty() || !info.SourceSheet) return;
  const TWorkbookGlobals& source = info.SourceSheet->Get_Globals();
  TWorkbookGlobals& dest = globals_;
  std::set<int32_t> shown;
  if (!PivotViews.MarkCachesInUse(shown)) return;  // refused beforehand
  const UString copyName = dest.GetSheetName(info.DestFormulaSheet);
  const TSheetNameList& sourceSheets = source.BoundSheets.Get_SheetNames();
  const TSheetNameList& destSheets = dest.BoundSheets.Get_SheetNames();
  std::vector<int32_t> newPlaces(shown.empty() ? 0 : static_cast<size_t>(*shown.rbegin()) + 1, -1);
  // Each cache is copied once for the sheet, however many of its views show it.
  for (const int32_t place : shown) {
    const std::vector<TBaseRecord*> records =
        TXlsPivotCacheList::CacheRecords(source.PivotAndConsolidation, place);
    if (records.empty()) continue;  // refused beforehand
    const int32_t oldStream = TXlsPivotCacheList::StreamId(*records[0]);
    const int32_t newStream = TXlsPivotCacheList::FreeStreamId(dest.PivotAndConsolidation);
    if (oldStream < 0 || newStream == 0) continue;
    newPlaces[static_cast<size_t>(place)] = TXlsPivotCacheList::Count(dest.PivotAndConsolidation);
    std::vector<TxBaseRecord*> readingTheCopy;
    for (TBaseRecord* record : records) {
      auto* copy = dynamic_cast<TxBaseRecord*>(TBaseRecord::Clone(record, nullptr));
      if (!copy) continue;
      dest.PivotAndConsolidation.Add(copy);
      pivot_view_copy::RenumberStream(*copy, oldStream, newStream);
      if (copy->Id == BiffId::kDConName || copy->Id == BiffId::kDConBin) {
        const std::optional<TPivotSourceName> name = TXlsPivotSources::ReadNamedSource(*copy);
        if (!name) continue;
        // A table of the copied sheet: the copy's table, under whatever name it took here.
        const UString* table = name->File.empty() && copy->Id == BiffId::kDConName
                                   ? TableNameInCopy(*info.SourceSheet, name->Name)
                                   : nullptr;
        if (table) {
          if (*table != name->Name) {
            copy->Data = TXlsPivotSources::SourceNameData(*table);
            copy->Continue.reset();
          }
          continue;
        }
        // A table of another sheet of the same copy of several sheets is named once every
        // copy is filled (TWorkbook::NamePivotSourcesOfCopies).
        if (const TTableInfo* other =
                name->File.empty() && copy->Id == BiffId::kDConName && source.Tables
                    ? source.Tables->FindTable(name->Name)
                    : nullptr;
            other && dest.CopiedTogether(source.GetSheetName(other->Sheet))) {
          dest.PivotSourcesAwaitingCopies.push_back(
              {-1, -1, copy, source.GetSheetName(other->Sheet), name->Name});
          continue;
        }
        if (name->File.empty() && !dest.HasTableName(name->Name) &&
            !dest.Names.GetName(-1, name->Name)) {
          // A name of the source this workbook lacks comes along (checked beforehand). A table
          // of another sheet cannot be named in another workbook: its cells are read there
          // through a link, as cells left behind are.
          const TTableInfo* table = copy->Id == BiffId::kDConName && source.Tables
                                        ? source.Tables->FindTable(name->Name)
                                        : nullptr;
          if (source.Names.GetName(-1, name->Name) && info.CanCopyNameByText(name->Name))
            info.CopyNameByText(name->Name);
          else if (!table || !ReadTableOfOtherBook(*copy, *table, source))
            TXlsPivotSources::LoseSource(*copy, dest);
        } else if (!name->File.empty() && name->File[0] == pivot_view_copy::kThisWorkbook) {
          // A name of the copied sheet reads the copy's name of that text, which came along
          // with its local names; one of another sheet reads this workbook's sheet of that
          // name, or goes along as a global name reading that sheet through a link (as other
          // names do). Without either the source is lost, never another name read instead.
          // A sheet copied together with this one brings its names when it is filled.
          const UString sheet = name->File.substr(1);
          const int32_t sourceSheet = sourceSheets.Get_Item(sheet);
          const bool ofTheCopy = sourceSheet == info.SourceFormulaSheet;
          const int32_t destSheet = ofTheCopy ? info.DestFormulaSheet : destSheets.Get_Item(sheet);
          if (!ofTheCopy && destSheet >= 0 && dest.CopiedTogether(sheet) &&
              source.Names.GetName(sourceSheet, name->Name))
            continue;
          if (destSheet >= 0 && dest.Names.GetName(destSheet, name->Name)) {
            if (ofTheCopy) readingTheCopy.push_back(copy);
          } else if (!ofTheCopy && copy->Id == BiffId::kDConName &&
                     info.CanCopyLocalNameAsGlobal(sourceSheet, name->Name)) {
            // Built-in names (DCONBIN) belong to their sheet and cannot go as global ones.
            info.CopyLocalNameAsGlobal(sourceSheet, name->Name);
            copy->Data = TXlsPivotSources::SourceNameData(name->Name);
            copy->Continue.reset();
          } else {
            TXlsPivotSources::LoseSource(*copy, dest);
          }
        }
        continue;
      }
      if (copy->Id != BiffId::kDConRef) continue;
      const std::optional<TPivotSourceRef> ref = TXlsPivotSources::ReadSourceRef(copy->Data);
      if (!ref || !ref->SameWorkbook) continue;
      // Cells of a sheet the destination has nothing of that name for stay in the source
      // workbook, read through its file as a link reads them; without a file or title to
      // name it by (or a sheet deleted there since) the source is lost.
      if (sourceSheets.Get_Item(ref->Sheet) == info.SourceFormulaSheet)
        readingTheCopy.push_back(copy);
      else if (destSheets.Get_Item(ref->Sheet) < 0 &&
               (sourceSheets.Get_Item(ref->Sheet) < 0 ||
                !TXlsPivotSources::ReadFromOtherBook(*copy, source.LinkName)))
        TXlsPivotSources::LoseSource(*copy, dest);
    }
    TXlsPivotSources::RenameSheet(readingTheCopy, copyName);
    dest.PivotStreamsToCopy.emplace_back(oldStream, newStream);
  }
  PivotViews.RenumberCaches(newPlaces);
  // Number formats named by id name the destination's; those held in one byte were given
  // theirs before the copy began (ReservePivotViewFormats).
  for (int32_t i = 0; i < PivotViews.Get_Count(); ++i) {
    TxBaseRecord& r = *PivotViews.Get_Item(i);
    std::optional<pivot_view_copy::TFormatPlace> place;
    if (!pivot_view_copy::FormatPlaceOf(r, place) || !place) continue;
    const int32_t id = info.CopyNumberFormat(pivot_view_copy::FormatAt(r, *place));
    if (id < 0) continue;
    if (place->Byte)
      r.Data[place->At] = static_cast<uint8_t>(id);
    else
      r.SetWord(static_cast<int32_t>(place->At), id);
  }
}
