// The workbook's entry points for structural edits: arguments checked before anything changes,
// then the sheet that changes, every other sheet's references, and the globals' names, in that
// order, all with one copy context.

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/XlsWorkbookTableFormulas.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/globals/XlsSupBook.h"
#include "workbook/model/sheet/XlsChartIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsHyperlink.h"

namespace {

constexpr int32_t kErrInvalidSheet = 34;
constexpr int32_t kErrInvalidRows = 43;
constexpr int32_t kErrInvalidCols = 44;
constexpr int32_t kErrInvalidMove = 45;
constexpr int32_t kCopyNothing = 2;
constexpr int32_t kSheetBaseName = 46;
constexpr int32_t kErrNotSupported = 26;
constexpr int32_t kErrTooManySheets = 51;
constexpr int32_t kErrInvalidTableName = 98;

/// Whether lines first..last copied `copies` times to `dest` stay inside 0..maximum, and the
/// destination does not fall inside the copied lines (unless the overlap check is lifted).
bool ValidCopyLines(int32_t first, int32_t last, int32_t dest, int32_t copies, int32_t maximum,
                    bool checkOverlap) {
  // Lines past the sheet are refused too: their count would overflow the 32-bit sizes below.
  if (first > last || first < 0 || last > maximum || dest < 0 || dest > maximum) return false;
  // A negative count would shift the other sheets' references and the names as for a deletion
  // while the sheet itself inserts nothing.
  if (copies < 0) return false;
  if ((static_cast<int64_t>(last) - first + 1) * copies + dest - 1 > maximum) return false;
  if (checkOverlap && copies > 0 && first < dest && last >= dest) return false;
  return true;
}

/// Whether lines first..last can be deleted: an upside-down range would move the references
/// after it the wrong way, and one starting above the sheet or ending past it has no lines there
/// to remove.
bool ValidDeleteLines(int32_t first, int32_t last, int32_t maximum) {
  return first <= last && first >= 0 && last <= maximum;
}

// Pivot charts of XLS files: SXVIEWLINK names the view a chart shows; PIVOTCHARTBITS and
// SBASEREF follow it with the chart's pivot settings.
constexpr uint16_t kSxViewLink = ChartId::kSxViewLink;
constexpr uint16_t kPivotChartBits = ChartId::kPivotChartBits;
constexpr uint16_t kSBaseRef = ChartId::kSBaseRef;

// The record lists of a sheet that may hold charts' records: its drawing (embedded charts) and,
// for a chart sheet, the records it keeps.
template <class TSheetT, class F>
void ForEachChartRecords(TSheetT& sheet, F&& visit) {
  visit(sheet.Drawing);
  visit(sheet.Unknown);
}

// A pivot chart's link as its records give it: the view's name (SXVIEWLINK) and, from the
// SBASEREF after it, the view's cells (null where either does not read).
struct TXlsPivotChartLink {
  const TxBaseRecord* Link = nullptr;
  std::optional<UString> Name;
  std::optional<TXlsCellRange> Cells;
  const TxBaseRecord* Base = nullptr;  ///< the SBASEREF, when there is one
};

std::vector<TXlsPivotChartLink> PivotChartLinksIn(const TSheetObjectRecords& records) {
  std::vector<TXlsPivotChartLink> links;
  for (int32_t r = 0; r < records.Get_Count(); ++r) {
    const TxBaseRecord* record = records.Get_Item(r);
    if (record->Id != kSxViewLink) continue;
    TXlsPivotChartLink link{record, TChartReader::PivotViewName(*record), std::nullopt, nullptr};
    for (int32_t n = r + 1; n < records.Get_Count(); ++n) {
      const TxBaseRecord* next = records.Get_Item(n);
      if (next->Id == kSBaseRef) {
        link.Base = next;
        link.Cells = TChartReader::PivotViewCells(*next);
      } else if (next->Id != kPivotChartBits) {
        break;
      }
    }
    links.push_back(std::move(link));
  }
  return links;
}

// A pivot view as charts name it: its name and cells (null where they do not read).
struct TXlsViewOfCharts {
  std::optional<UString> Name;
  std::optional<TXlsCellRange> Cells;
  bool Going = false;
};

std::vector<TXlsViewOfCharts> ViewsOfChartsOn(const TSheet& sheet) {
  std::vector<TXlsViewOfCharts> views;
  const TPivotViewList& list = sheet.PivotViews;
  for (int32_t r = 0; r < list.Get_Count(); ++r)
    if (list.Get_Item(r)->Id == TPivotViewList::kSxView)
      views.push_back({TPivotViewList::ViewName(*list.Get_Item(r)),
                       TPivotViewList::ViewCellsOf(*list.Get_Item(r)), false});
  return views;
}

// How many of `views` (going, staying) the chart linked by `link` may show: those of its name
// (or whose name does not read) at its cells; by name alone when its cells are not known or
// none of those views lies there.
std::pair<int32_t, int32_t> ViewsAChartMayShow(const TXlsPivotChartLink& link,
                                               const std::vector<TXlsViewOfCharts>& views) {
  const auto count = [&](bool byCells) {
    std::pair<int32_t, int32_t> shown{0, 0};
    for (const TXlsViewOfCharts& view : views) {
      if (view.Name && *view.Name != *link.Name) continue;
      if (byCells && view.Cells && *view.Cells != *link.Cells) continue;
      ++(view.Going ? shown.first : shown.second);
    }
    return shown;
  };
  if (link.Cells) {
    const std::pair<int32_t, int32_t> byCells = count(true);
    if (byCells.first + byCells.second > 0) return byCells;
  }
  return count(false);
}

// An SBASEREF names `cells`: rows at 12 and 14 (16 bits), columns at 16 and 17 (8 bits).
void SetPivotChartBaseCells(TxBaseRecord& record, const TXlsCellRange& cells) {
  record.SetWord(12, cells.Top);
  record.SetWord(14, cells.Bottom);
  record.Data[16] = static_cast<uint8_t>(cells.Left);
  record.Data[17] = static_cast<uint8_t>(cells.Right);
}

bool ValidMoveLines(int32_t first, int32_t last, int32_t dest, int32_t maximum) {
  return first <= last && first >= 0 && last <= maximum && dest >= 0 &&
         static_cast<int64_t>(last) - first + dest <= maximum;
}

// Whether copies inserted at `inserted` (rowCopies or colCopies of its height or width) move part
// of the sheet's autofilter header and not the filter.
bool FilterHeaderSplits(const TSheet& sheet, const TXlsCellRange& inserted, int32_t rowCopies,
                        int32_t colCopies) {
  return sheet.SplitsAutoFilterHeader(inserted, inserted.Get_RowCount() * rowCopies,
                                      inserted.Get_ColCount() * colCopies);
}

}  // namespace

// ---- the sheet list

void TSheetList::InsertAndCopyRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol,
                                    int32_t rowCount, int32_t colCount, int32_t copyMode,
                                    int32_t insertMode, TSheetInfo& sheetInfo) {
  TSheet* edited = Get_Item(sheetInfo.InsSheet);
  edited->InsertAndCopyRange(range, destRow, destCol, rowCount, colCount, copyMode, insertMode,
                             &sheetInfo);
  if (insertMode == 0 || insertMode == 1) return;  // nothing shifted
  const TXlsCellRange inserted = range.OffsetForIns(destRow, destCol, insertMode);
  const auto keptColumns = edited->TableFeatures.TakeColumnEdits();
  const int32_t saved = sheetInfo.SourceFormulaSheet;
  for (int32_t i = 0; i < Get_Count(); ++i) {
    if (i == sheetInfo.InsSheet) continue;
    sheetInfo.SourceFormulaSheet = i;
    items_[static_cast<size_t>(i)]->ArrangeInsertRange(inserted, rowCount, colCount, &sheetInfo);
    items_[static_cast<size_t>(i)]->FollowKeptTableColumnsOf(keptColumns);
  }
  sheetInfo.SourceFormulaSheet = saved;
}

void TSheetList::DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                             TSheetInfo& sheetInfo) {
  TSheet* edited = Get_Item(sheetInfo.InsSheet);
  edited->DeleteRange(range, rowCount, colCount, &sheetInfo);
  const auto keptColumns = edited->TableFeatures.TakeColumnEdits();
  const int32_t saved = sheetInfo.SourceFormulaSheet;
  for (int32_t i = 0; i < Get_Count(); ++i) {
    if (i == sheetInfo.InsSheet) continue;
    sheetInfo.SourceFormulaSheet = i;
    items_[static_cast<size_t>(i)]->ArrangeInsertRange(range, -rowCount, -colCount, &sheetInfo);
    items_[static_cast<size_t>(i)]->FollowKeptTableColumnsOf(keptColumns);
  }
  sheetInfo.SourceFormulaSheet = saved;
}

void TSheetList::MoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol,
                           TSheetInfo& sheetInfo, bool adjustOthers) {
  Get_Item(sheetInfo.InsSheet)->MoveRange(range, newRow, newCol, &sheetInfo);
  if (!adjustOthers) return;
  const int32_t saved = sheetInfo.SourceFormulaSheet;
  for (int32_t i = 0; i < Get_Count(); ++i) {
    if (i == sheetInfo.InsSheet) continue;
    sheetInfo.SourceFormulaSheet = i;
    items_[static_cast<size_t>(i)]->ArrangeMoveRange(range, newRow, newCol, &sheetInfo);
  }
  sheetInfo.SourceFormulaSheet = saved;
}

// ---- the workbook

void TWorkbook::CheckOtherSheetsFollow(int32_t sheetIndex) const {
  // Charts a package drawing kept as read (on any sheet, this one too) follow through their
  // formulas' tokens; one whose formula does not read and names the edited sheet would go on
  // showing the cells that were there.
  const UString editedName = globals_->GetSheetName(sheetIndex);
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    sheets_.Get_Item(i)->KeptAnchors.CheckChartsFollow(editedName);
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    if (i == sheetIndex) continue;
    const TSheet& other = *sheets_.Get_Item(i);
    // Kept XML whose cells do not follow refuses edits of its own sheet (TSheet::CheckMovable),
    // and of the sheets it names.
    other.CheckKeptXmlFollowsEditOf(editedName);
    // A chart sheet follows through its series' formulas (those of a package were checked with
    // the kept charts above), and a module names no cells; other sheets of kinds not read cannot
    // tell what they point at.
    const auto* unread = dynamic_cast<const TVzUnsupportedSheet*>(&other);
    if (unread && !unread->FollowsEdits()) {
      XlsMessages::ThrowException(kErrNotSupported, {UString(u"sheets of a kind not read")});
    }
    // Their formulas (of conditional formats, validations, drawing objects and charts) may
    // point at the edited cells: each that may must be read to follow.
    other.CheckFormulaObjectsFollowEditOf(sheetIndex);
  }
}

void TWorkbook::CheckPivotChartsFollow(TGoingPivots& going, int32_t goingSheet,
                                       int32_t goingSheetCount) const {
  if (going.Views.empty()) return;
  const auto sheetGoes = [&](int32_t i) {
    return i >= goingSheet && i < goingSheet + goingSheetCount;
  };
  auto refuse = [](const char16_t* what) {
    XlsMessages::ThrowException(kErrNotSupported, {UString(what)});
  };
  std::vector<TXlsViewOfCharts> views;
  for (size_t v = 0; v < going.Views.size(); ++v)
    views.push_back({going.Views[v],
                     v < going.ViewCells.size() ? std::optional<TXlsCellRange>(going.ViewCells[v])
                                                : std::nullopt,
                     true});
  // The views that stay: those of the staying sheets, but for the going ones they still hold.
  std::vector<bool> met(views.size(), false);
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    if (sheetGoes(i)) continue;
    for (TXlsViewOfCharts& view : ViewsOfChartsOn(*sheets_.Get_Item(i))) {
      bool isGoing = false;
      for (size_t v = 0; v < views.size() && !isGoing; ++v)
        if (!met[v] && views[v].Name == view.Name && views[v].Cells == view.Cells)
          isGoing = met[v] = true;
      if (!isGoing) views.push_back(std::move(view));
    }
  }
  const std::set<UString> goingNames(going.Views.begin(), going.Views.end());
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    if (sheetGoes(i)) continue;  // its charts go with it
    ForEachChartRecords(*sheets_.Get_Item(i), [&](const TSheetObjectRecords& records) {
      for (const TXlsPivotChartLink& link : PivotChartLinksIn(records)) {
        if (!link.Name) refuse(u"pivot charts whose link to their pivot table does not read");
        if (goingNames.count(*link.Name) == 0) continue;
        const auto [goingShown, stayingShown] = ViewsAChartMayShow(link, views);
        if (goingShown > 0 && stayingShown > 0) refuse(u"pivot charts of pivot tables named alike");
        if (goingShown > 0) going.XlsChartLinks.push_back(link.Link);
      }
    });
  }
}

namespace {

// A pivot view's newer records (SXADDL after its SXVIEW) open with one of the view's class and
// id kind, which carries the view's name again.
bool PivotViewBlockNamesItself(const TPivotViewList& list, int32_t view) {
  constexpr int32_t kAddlClassAt = 4, kAddlViewClass = 0x00, kAddlIdKind = 0x00;
  for (int32_t r = view + 1; r < list.Get_Count(); ++r) {
    const TxBaseRecord& record = *list.Get_Item(r);
    if (record.Id == TPivotViewList::kSxView) break;
    if (record.Id == BiffId::kSxAddl &&
        (record.Get_DataSize() < kAddlClassAt + 2 || record.Continue ||
         (record.Data[kAddlClassAt] == kAddlViewClass &&
          record.Data[kAddlClassAt + 1] == kAddlIdKind)))
      return true;
  }
  return false;
}

// A view name free among `taken` (upper-cased in full): the name's text before its last
// digits, numbered on from them ("Pivot" gives "Pivot2", "PivotTable1" "PivotTable2").
UString FreePivotViewName(const UString& name, const std::set<UString>& taken) {
  constexpr size_t kMaxChars = 255;
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= u'0' && name[digits - 1] <= u'9') --digits;
  UString base = name.substr(0, digits);
  int64_t number = 1;
  if (digits < name.size() && name.size() - digits < 10)
    number = std::stoll(rtl::ToUtf8(name.substr(digits)));
  for (int64_t n = number + 1;; ++n) {
    const UString suffix = rtl::FromUtf8(std::to_string(n));
    const UString made = base.substr(0, kMaxChars - suffix.size()) + suffix;
    if (taken.count(rtl::UpperCaseUnicode(made)) == 0) return made;
  }
}

}  // namespace

void TWorkbook::NamePivotViewsOfCopies(int32_t first, int32_t count, bool copiedTogether) {
  std::set<UString> taken;
  bool any = false;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    for (const TXlsViewOfCharts& view : ViewsOfChartsOn(*sheets_.Get_Item(i))) {
      if (view.Name) taken.insert(rtl::UpperCaseUnicode(*view.Name));
      any = any || (i >= first && i < first + count);
    }
  if (!any) return;
  // Every chart's link, wherever it stands: the name and cells it shows.
  std::vector<TXlsPivotChartLink> links;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    ForEachChartRecords(*sheets_.Get_Item(i), [&](const TSheetObjectRecords& records) {
      for (TXlsPivotChartLink& link : PivotChartLinksIn(records)) links.push_back(std::move(link));
    });
  const auto shows = [](const TXlsPivotChartLink& link, const UString& name,
                        const TXlsCellRange& cells) {
    return link.Name && *link.Name == name && (!link.Cells || *link.Cells == cells);
  };
  for (int32_t k = first; k < first + count; ++k) {
    TSheet& copy = *sheets_.Get_Item(k);
    TPivotViewList& list = copy.PivotViews;
    for (int32_t r = 0; r < list.Get_Count(); ++r) {
      TxBaseRecord& record = *list.Get_Item(r);
      if (record.Id != TPivotViewList::kSxView) continue;
      const std::optional<UString> name = TPivotViewList::ViewName(record);
      const std::optional<TXlsCellRange> cells = TPivotViewList::ViewCellsOf(record);
      if (!name || !cells) continue;
      bool matched = false;
      for (int32_t i = 0; i < sheets_.Get_Count() && !matched; ++i) {
        if (i == k) continue;
        for (const TXlsViewOfCharts& other : ViewsOfChartsOn(*sheets_.Get_Item(i)))
          matched = matched || ((!other.Name || *other.Name == *name) &&
                                (!other.Cells || *other.Cells == *cells));
      }
      const bool linked = std::any_of(links.begin(), links.end(),
                                      [&](const auto& link) { return shows(link, *name, *cells); });
      if (!matched || !linked || PivotViewBlockNamesItself(list, r)) continue;
      const UString renamed = FreePivotViewName(*name, taken);
      // The name's length and the data field's come first; the name's characters follow the
      // fixed part.
      constexpr size_t kViewNameLengthAt = 40, kViewNameAt = 44;
      if (!TXlsPivotSources::ReplaceChars(record.Data, kViewNameLengthAt, kViewNameAt, renamed))
        continue;
      taken.insert(rtl::UpperCaseUnicode(renamed));
      // The charts copied with the view showed the original: they show the copy. Sheets copied
      // together are one copy, a chart on one of them showing a view on another; each of
      // several copies of one sheet is a copy of its own.
      constexpr size_t kLinkNameLengthAt = 4, kLinkNameAt = 6;
      const int32_t groupFirst = copiedTogether ? first : k;
      const int32_t groupEnd = copiedTogether ? first + count : k + 1;
      for (int32_t g = groupFirst; g < groupEnd; ++g)
        ForEachChartRecords(*sheets_.Get_Item(g), [&](TSheetObjectRecords& records) {
          for (const TXlsPivotChartLink& link : PivotChartLinksIn(records))
            if (shows(link, *name, *cells))
              TXlsPivotSources::ReplaceChars(const_cast<TxBaseRecord*>(link.Link)->Data,
                                             kLinkNameLengthAt, kLinkNameAt, renamed);
        });
    }
  }
}

void TWorkbook::FindPivotChartBasesMoving(TGoingPivots& going, int32_t sheetIndex,
                                          const TPivotPlaces::TEdit& edit) const {
  const std::vector<TPivotViewList::TMovedView> moved =
      sheets_.Get_Item(sheetIndex)->PivotViews.Moved(edit);
  if (moved.empty()) return;
  std::vector<TXlsViewOfCharts> views;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    for (TXlsViewOfCharts& view : ViewsOfChartsOn(*sheets_.Get_Item(i)))
      views.push_back(std::move(view));
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    ForEachChartRecords(*sheets_.Get_Item(i), [&](const TSheetObjectRecords& records) {
      for (const TXlsPivotChartLink& link : PivotChartLinksIn(records)) {
        if (!link.Name || !link.Cells || !link.Base) continue;
        // Only a chart that shows one view for certain follows it.
        const auto at = [&](const TXlsViewOfCharts& view) {
          return (!view.Name || *view.Name == *link.Name) &&
                 (!view.Cells || *view.Cells == *link.Cells);
        };
        if (std::count_if(views.begin(), views.end(), at) != 1) continue;
        for (const TPivotViewList::TMovedView& view : moved)
          if (view.Name == link.Name && view.From == *link.Cells)
            going.XlsChartBases.emplace_back(link.Base, view.To);
      }
    });
  }
}

TWorkbook::TGoingPivots TWorkbook::CheckPivotTablesGo(int32_t sheetIndex,
                                                      const TPivotPlaces::TEdit& edit) {
  TGoingPivots going;
  static_cast<TSheet::TPivotTablesGoing&>(going) =
      sheets_.Get_Item(sheetIndex)->PivotTablesGoing(edit);
  FindPivotChartBasesMoving(going, sheetIndex, edit);
  if (going.Empty()) return going;
  CheckPivotChartsFollow(going);
  CheckPackagePivotLinksGo(going, sheetIndex, going.PackageTables);
  return going;
}

void TWorkbook::UnlinkPivotCharts(const TGoingPivots& going) {
  for (const auto& [part, bytes] : going.KeptPartEdits) part->Data = bytes;
  for (const UString& id : going.WorkbookRelationships)
    globals_->UnknownWorkbookParts.RemoveWithId(id);
  if (going.XlsChartLinks.empty() && going.XlsChartBases.empty()) return;
  const std::set<const TxBaseRecord*> links(going.XlsChartLinks.begin(), going.XlsChartLinks.end());
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    ForEachChartRecords(*sheets_.Get_Item(i), [&](TSheetObjectRecords& records) {
      for (int32_t r = 0; r < records.Get_Count(); ++r) {
        TxBaseRecord* record = records.Get_Item(r);
        for (const auto& [base, cells] : going.XlsChartBases)
          if (record == base && record->Id == kSBaseRef) SetPivotChartBaseCells(*record, cells);
        if (record->Id != kSxViewLink || links.count(record) == 0) continue;
        records.RemoveAt(r);
        while (r < records.Get_Count() &&
               (records.Get_Item(r)->Id == kPivotChartBits || records.Get_Item(r)->Id == kSBaseRef))
          records.RemoveAt(r);
        --r;
      }
    });
  }
}

void TWorkbook::DropXlsQueryTables(int32_t sheetIndex, const std::vector<bool>& going) {
  TNameRecordList& names = globals_->Names;
  for (const UString& text : sheets_.Get_Item(sheetIndex)->RemoveXlsQueryTables(going)) {
    if (text.empty()) continue;
    int32_t at = names.GetNamePos(sheetIndex, text);
    if (at < 0) at = names.GetNamePos(-1, text);
    if (at < 0 || FindUnreferencedRanges(0, 0)->Referenced(at)) continue;
    names.DeleteName(at, *this);
  }
}

void TWorkbook::InsertAndCopyRange(int32_t sheetIndex, const TXlsCellRange& range, int32_t destRow,
                                   int32_t destCol, int32_t rowCopies, int32_t colCopies,
                                   int32_t copyMode, int32_t insertMode, bool semiAbsolute,
                                   TExcelFile* excelFile) {
  const bool checkOverlap = copyMode != kCopyNothing;
  if (!ValidCopyLines(range.Top, range.Bottom, destRow, rowCopies, TVzConsts::Get_Max_Rows(),
                      checkOverlap)) {
    XlsMessages::ThrowException(kErrInvalidRows, {TVzConsts::Get_Max_Rows() + 1});
  }
  if (!ValidCopyLines(range.Left, range.Right, destCol, colCopies, TVzConsts::Get_Max_Columns(),
                      checkOverlap)) {
    XlsMessages::ThrowException(kErrInvalidCols, {TVzConsts::Get_Max_Columns() + 1});
  }
  if (sheetIndex < 0 || sheetIndex >= sheets_.Get_Count()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {sheetIndex, 0, sheets_.Get_Count() - 1});
  }
  const bool shifts = insertMode != 0 && insertMode != 1;
  if (shifts) CheckOtherSheetsFollow(sheetIndex);
  TSheet* sheet = sheets_.Get_Item(sheetIndex);
  TSheetInfo info(sheetIndex, sheetIndex, sheetIndex, globals_.get(), globals_.get(), sheet, sheet,
                  semiAbsolute);
  info.ExcelFile = excelFile;
  // A pivot cache may read the edited cells: its source follows them. The autofilter's arrows
  // made again after the edit (below) are asked for now, while nothing has changed.
  if (shifts) {
    const TXlsCellRange inserted = range.OffsetForIns(destRow, destCol, insertMode);
    globals_->CheckArrangeInsertRange(inserted, rowCopies, colCopies, info);
    const auto arrange = [&](TParsedTokenList& tokens) {
      TTokenManipulator::ArrangeInsertAndCopyRange(
          tokens, inserted, inserted.Get_RowCount() * rowCopies,
          inserted.Get_ColCount() * colCopies, 0, 0, info.ArrangeInfo(sheetIndex));
    };
    if (FilterHeaderSplits(*sheet, inserted, rowCopies, colCopies)) {
      sheet->CheckAutoFilterArrowsFollow(arrange, 0, TVzConsts::Get_Max_Rows(), 0,
                                         TVzConsts::Get_Max_Columns(), false);
    } else if (rowCopies > 0) {
      sheet->CheckAutoFilterArrowsFollow(arrange, destRow - 1,
                                         destRow + range.Get_RowCount() * rowCopies - 1,
                                         inserted.Left, inserted.Right, false);
    } else if (colCopies > 0) {
      sheet->CheckAutoFilterArrowsFollow(arrange, inserted.Top, inserted.Bottom, destCol - 1,
                                         destCol + range.Get_ColCount() * colCopies - 1, false);
    }
  }
  // Copies written in place over all of a pivot table take it away.
  TGoingPivots pivotsGoing;
  if (!shifts) {
    pivotsGoing = CheckPivotTablesGo(
        sheetIndex,
        TPivotPlaces::Copies(TSheet::CopyTargets(range, destRow, destCol, rowCopies, colCopies)));
  } else {
    const TXlsCellRange inserted = range.OffsetForIns(destRow, destCol, insertMode);
    // The lines the sheet inserts, as it counts them.
    FindPivotChartBasesMoving(
        pivotsGoing, sheetIndex,
        TPivotPlaces::Shift(inserted, rowCopies > 0 ? range.Get_RowCount() * rowCopies : 0,
                            colCopies > 0 ? range.Get_ColCount() * colCopies : 0));
  }
  std::optional<TTableFormulaEdit> tableFormulas;
  if (shifts) tableFormulas.emplace(*this);
  TColumnNameWatch columnNames(*this);
  const bool filterHeaderSplits =
      shifts && FilterHeaderSplits(*sheet, range.OffsetForIns(destRow, destCol, insertMode),
                                   rowCopies, colCopies);
  sheets_.InsertAndCopyRange(range, destRow, destCol, rowCopies, colCopies, copyMode, insertMode,
                             info);
  UnlinkPivotCharts(pivotsGoing);
  if (shifts) {
    info.SourceFormulaSheet = sheetIndex;
    const TXlsCellRange inserted = range.OffsetForIns(destRow, destCol, insertMode);
    globals_->ArrangeInsertRange(inserted, rowCopies, colCopies, info);
    FollowInTableFormulas(*tableFormulas, sheetIndex,
                          [&](TParsedTokenList& tokens, const TArrangeInfo& arrange) {
                            TTokenManipulator::ArrangeInsertAndCopyRange(
                                tokens, inserted, inserted.Get_RowCount() * rowCopies,
                                inserted.Get_ColCount() * colCopies, 0, 0, arrange);
                          });
    // The autofilter gets arrows for the columns it gained. The line before the inserted ones is
    // asked too: its arrows' far corners lay on the lines pushed along. A header moved in part
    // leaves the filter where it was, its arrows pushed along with the cells under them.
    if (filterHeaderSplits) {
      sheet->AddNewAutoFilters(0, TVzConsts::Get_Max_Rows(), 0, TVzConsts::Get_Max_Columns(), true);
    } else if (rowCopies > 0) {
      sheet->AddNewAutoFilters(destRow - 1, destRow + range.Get_RowCount() * rowCopies - 1,
                               inserted.Left, inserted.Right, true);
    } else if (colCopies > 0) {
      sheet->AddNewAutoFilters(inserted.Top, inserted.Bottom, destCol - 1,
                               destCol + range.Get_ColCount() * colCopies - 1, true);
    }
  }
  columnNames.Finish();
}

void TWorkbook::DeleteRange(int32_t sheetIndex, const TXlsCellRange& range, int32_t insertMode,
                            bool clearFormats) {
  if (sheetIndex < 0 || sheetIndex >= sheets_.Get_Count()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {sheetIndex, 0, sheets_.Get_Count() - 1});
  }
  TSheet* sheet = sheets_.Get_Item(sheetIndex);
  if (insertMode == 0 || insertMode == 1) {
    // Clearing takes what lies on the sheet: a range reaching past it clears up to its edges, one
    // wholly off it or upside down clears nothing.
    const TXlsCellRange onSheet =
        TXlsCellRange::Create(std::max(range.Top, 0), std::max(range.Left, 0),
                              std::min(range.Bottom, TVzConsts::Get_Max_Rows()),
                              std::min(range.Right, TVzConsts::Get_Max_Columns()));
    if (onSheet.Top > onSheet.Bottom || onSheet.Left > onSheet.Right) return;
    TColumnNameWatch columnNames(*this, sheetIndex, onSheet);
    if (clearFormats) {
      sheet->ClearRange(onSheet);
    } else {
      sheet->ClearDataButNoFormats(onSheet);
    }
    columnNames.Finish();
    return;
  }
  const bool rows = insertMode == 2 || insertMode == 4;
  if (!ValidDeleteLines(range.Top, range.Bottom, TVzConsts::Get_Max_Rows())) {
    XlsMessages::ThrowException(kErrInvalidRows, {TVzConsts::Get_Max_Rows() + 1});
  }
  if (!ValidDeleteLines(range.Left, range.Right, TVzConsts::Get_Max_Columns())) {
    XlsMessages::ThrowException(kErrInvalidCols, {TVzConsts::Get_Max_Columns() + 1});
  }
  CheckOtherSheetsFollow(sheetIndex);
  TSheetInfo info(sheetIndex, sheetIndex, sheetIndex, globals_.get(), globals_.get(), sheet, sheet,
                  false);
  globals_->CheckArrangeInsertRange(range, rows ? -1 : 0, rows ? 0 : -1, info);
  const bool filterHeaderGoes = rows && sheet->DeletesAutoFilterHeader(range);
  const bool filterHeaderSplits = sheet->SplitsAutoFilterHeader(
      range, rows ? -range.Get_RowCount() : 0, rows ? 0 : -range.Get_ColCount());
  const auto arrange = [&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, rows ? -range.Get_RowCount() : 0,
                                                 rows ? 0 : -range.Get_ColCount(), 0, 0,
                                                 info.ArrangeInfo(sheetIndex));
  };
  if (filterHeaderSplits) {
    sheet->CheckAutoFilterArrowsFollow(arrange, 0, TVzConsts::Get_Max_Rows(), 0,
                                       TVzConsts::Get_Max_Columns(), false);
  } else if (rows) {
    sheet->CheckAutoFilterArrowsFollow(arrange, range.Top - 1, range.Bottom, range.Left,
                                       range.Right, filterHeaderGoes);
  } else {
    sheet->CheckAutoFilterArrowsFollow(arrange, range.Top, range.Bottom, range.Left - 1,
                                       range.Right, false);
  }
  const std::vector<bool> queriesGoing = sheet->XlsQueryTablesGoing(arrange);
  const TGoingPivots pivotsGoing =
      CheckPivotTablesGo(sheetIndex, TPivotPlaces::Shift(range, rows ? -range.Get_RowCount() : 0,
                                                         rows ? 0 : -range.Get_ColCount()));
  TTableFormulaEdit tableFormulas(*this);
  TColumnNameWatch columnNames(*this);
  sheets_.DeleteRange(range, rows ? 1 : 0, rows ? 0 : 1, info);
  UnlinkPivotCharts(pivotsGoing);
  info.SourceFormulaSheet = sheetIndex;
  globals_->ArrangeInsertRange(range, rows ? -1 : 0, rows ? 0 : -1, info);
  FollowInTableFormulas(tableFormulas, sheetIndex,
                        [&](TParsedTokenList& tokens, const TArrangeInfo& arrange) {
                          TTokenManipulator::ArrangeInsertAndCopyRange(
                              tokens, range, rows ? -range.Get_RowCount() : 0,
                              rows ? 0 : -range.Get_ColCount(), 0, 0, arrange);
                        });
  DropXlsQueryTables(sheetIndex, queriesGoing);
  // Without its header row the autofilter goes; one that lost columns (or whose arrows' far
  // corners lay on the deleted lines, the line before them) gets its arrows again.
  if (filterHeaderGoes) {
    sheet->RemoveAutoFilter();
  } else if (filterHeaderSplits) {
    sheet->AddNewAutoFilters(0, TVzConsts::Get_Max_Rows(), 0, TVzConsts::Get_Max_Columns(), true);
  } else if (rows) {
    sheet->AddNewAutoFilters(range.Top - 1, range.Bottom, range.Left, range.Right, true);
  } else {
    sheet->AddNewAutoFilters(range.Top, range.Bottom, range.Left - 1, range.Right, true);
  }
  columnNames.Finish();
}

void TWorkbook::MoveRange(int32_t sheetIndex, const TXlsCellRange& range, int32_t newRow,
                          int32_t newCol) {
  if (!ValidMoveLines(range.Top, range.Bottom, newRow, TVzConsts::Get_Max_Rows()) ||
      !ValidMoveLines(range.Left, range.Right, newCol, TVzConsts::Get_Max_Columns())) {
    XlsMessages::ThrowException(kErrInvalidMove);
  }
  if (sheetIndex < 0 || sheetIndex >= sheets_.Get_Count()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {sheetIndex, 0, sheets_.Get_Count() - 1});
  }
  CheckOtherSheetsFollow(sheetIndex);
  TSheet* sheet = sheets_.Get_Item(sheetIndex);
  TSheetInfo info(sheetIndex, sheetIndex, sheetIndex, globals_.get(), globals_.get(), sheet, sheet,
                  false);
  globals_->CheckArrangeMoveRange(range, newRow, newCol, info);
  const auto arrange = [&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeMoveRange(tokens, range, newRow - range.Top, newCol - range.Left,
                                        info.ArrangeInfo(sheetIndex));
  };
  // Cells moved from or onto part of the autofilter's header leave the filter where it is, its
  // arrows made again over the header.
  const int32_t rowOffset = newRow - range.Top;
  const int32_t colOffset = newCol - range.Left;
  const bool filterHeaderSplits = sheet->MovesPartOfAutoFilterHeader(range, rowOffset, colOffset);
  const TXlsCellRange filterBefore = sheet->GetAutoFilterRange();
  std::optional<std::vector<TBaseParsedToken>> keptFilterName = sheet->KeptFilterNameOfMove(range);
  if (filterHeaderSplits) {
    sheet->CheckAutoFilterArrowsFollow([](TParsedTokenList&) {}, 0, TVzConsts::Get_Max_Rows(), 0,
                                       TVzConsts::Get_Max_Columns(), false);
  } else {
    sheet->CheckAutoFilterArrowsFollow(arrange, newRow, newRow + range.Get_RowCount() - 1, newCol,
                                       newCol + range.Get_ColCount() - 1, false);
  }
  // Cells moved over all of a query table take it away, as they take a table.
  const std::vector<bool> queriesGoing = sheet->XlsQueryTablesGoing(arrange);
  const TGoingPivots pivotsGoing = CheckPivotTablesGo(
      sheetIndex, TPivotPlaces::Move(range, newRow - range.Top, newCol - range.Left));
  TTableFormulaEdit tableFormulas(*this);
  TColumnNameWatch columnNames(*this);
  sheets_.MoveRange(range, newRow, newCol, info, true);
  UnlinkPivotCharts(pivotsGoing);
  info.SourceFormulaSheet = sheetIndex;
  globals_->ArrangeMoveRange(range, newRow, newCol, info);
  FollowInTableFormulas(tableFormulas, sheetIndex,
                        [&](TParsedTokenList& tokens, const TArrangeInfo& arrange) {
                          TTokenManipulator::ArrangeMoveRange(tokens, range, newRow - range.Top,
                                                              newCol - range.Left, arrange);
                        });
  DropXlsQueryTables(sheetIndex, queriesGoing);
  // An autofilter moved whole: its arrows whose far corner lay past the moved cells stayed behind,
  // so it gets its arrows again where it is now. One left in place gets its name again too:
  // moved cells landing over all of its cells would have left the name pointing nowhere, and the
  // rows it hides hidden with nothing saying why.
  if (keptFilterName) sheet->PutKeptFilterNameBack(std::move(*keptFilterName));
  if (filterHeaderSplits) {
    sheet->SetAutoFilterRange(filterBefore);
  } else {
    sheet->AddNewAutoFilters(newRow, newRow + range.Get_RowCount() - 1, newCol,
                             newCol + range.Get_ColCount() - 1, true);
  }
  columnNames.Finish();
}

void TWorkbook::DeleteSheets(int32_t index, int32_t count, bool madeNow) {
  if (index < 0 || index > sheets_.Get_Count()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {index, 0, sheets_.Get_Count()});
  }
  // Only the sheets that exist go, in the directory and the sheet list alike.
  count = std::clamp(count, 0, sheets_.Get_Count() - index);
  if (count == 0) return;
  // Table formulas read now, while the sheets they name are there to tell which they are.
  TTableFormulaEdit tableFormulas(*this);
  LetPivotTablesOfSheetsGo(index, count, [&] {
    globals_->DeleteSheets(index, count, madeNow);  // XLS error 47 on a workbook with macros
    // The names are settled while the sheets are still there to tell which names they use.
    deletingTableFormulas_ = &tableFormulas;
    try {
      globals_->Names.DeleteSheets(index, count, *this);
    } catch (...) {
      deletingTableFormulas_ = nullptr;
      throw;
    }
    deletingTableFormulas_ = nullptr;
    ReleaseDrawingIds(index, count);
    // Their tables' names are free for others again.
    for (int32_t i = index; i < index + count; ++i) sheets_.Get_Item(i)->ClearXlsxTables();
    sheets_.DeleteSheets(index, count);
    FixSheetPositions();  // the sheets after them moved up
  });
  tableFormulas.Finish();
}

void TWorkbook::LetPivotTablesOfSheetsGo(int32_t index, int32_t count,
                                         const std::function<void()>& change) {
  // Pivot charts of other sheets that show the views of these sheets become plain charts, and
  // slicers and timelines stop showing their package pivot tables (what changes is worked out
  // now and made once the sheets' pivot tables went).
  TGoingPivots pivotsGoing;
  for (int32_t i = index; i < index + count; ++i)
    for (const TXlsViewOfCharts& view : ViewsOfChartsOn(*sheets_.Get_Item(i)))
      if (view.Name && view.Cells) {
        pivotsGoing.Views.push_back(*view.Name);
        pivotsGoing.ViewCells.push_back(*view.Cells);
      }
  CheckPivotChartsFollow(pivotsGoing, index, count);
  for (int32_t i = index; i < index + count; ++i) {
    std::vector<UString> tables;
    for (const auto& table : sheets_.Get_Item(i)->XlsxPivotTables) tables.push_back(table->Name);
    CheckPackagePivotLinksGo(pivotsGoing, i, tables, index, count);
  }
  change();
  UnlinkPivotCharts(pivotsGoing);
}

void TWorkbook::FollowInTableFormulas(
    TTableFormulaEdit& formulas, int32_t sheetIndex,
    const std::function<void(TParsedTokenList&, const TArrangeInfo&)>& arrange) {
  formulas.Arrange([&](TParsedTokenList& tokens, int32_t formulaSheet) {
    TArrangeInfo info;
    info.InsSheet = sheetIndex;
    info.FormulaSheet = formulaSheet;
    info.References = &globals_->References;
    arrange(tokens, info);
  });
  formulas.Finish();
}

void TWorkbook::ReleaseDrawingIds(int32_t index, int32_t count) {
  // A drawing id another sheet still holds (files written with the same id twice) stays booked.
  std::set<int32_t> kept, keptHeaders;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    if (i >= index && i < index + count) continue;
    kept.insert(sheets_.Get_Item(i)->Drawing.DrawingId());
    keptHeaders.insert(sheets_.Get_Item(i)->HeaderImages.DrawingId());
  }
  for (int32_t i = index; i < index + count; ++i) {
    const TSheet& sheet = *sheets_.Get_Item(i);
    if (kept.count(sheet.Drawing.DrawingId()) == 0) sheet.Drawing.ReleaseIds(*globals_);
    if (keptHeaders.count(sheet.HeaderImages.DrawingId()) == 0)
      sheet.HeaderImages.ReleaseIds(*globals_);
  }
}

void TWorkbook::CheckCopyBetweenWorkbooks(TWorkbook& source, int32_t copyFrom, int32_t before,
                                          bool copyNames) const {
  TSheet* sourceSheet = source.sheets_.Get_Item(copyFrom);
  TSheetInfo info(before, copyFrom, before, source.globals_.get(), globals_.get(), sourceSheet,
                  nullptr, false);
  const TTableDirectory sourceTables = source.TableDirectoryWithKept();
  info.SourceTables = &sourceTables;
  sourceSheet->CheckCopyBetweenWorkbooks(info);
  source.CheckTableFormulasCopy(copyFrom, info);
  // The names the sheet's own objects keep their cells in go along, copied names or not.
  std::set<UString> ownNames;
  for (const UString& text : sourceSheet->NamesOfOwnObjects())
    ownNames.insert(rtl::UpperCaseUnicode(text));
  const TNameRecordList& names = source.globals_->Names;
  for (int32_t i = 0; i < names.Get_Count(); ++i) {
    const UString& text = names.Get_Item(i) ? names.Get_Item(i)->Get_Name() : UString();
    const bool filterName = text.size() == 1 && text[0] == TBuiltInNames::FilterDatabase;
    const bool own = names.Get_Item(i) && names.Get_Item(i)->SheetIndex == copyFrom &&
                     ownNames.count(rtl::UpperCaseUnicode(text)) > 0;
    if (!own && (filterName || !copyNames)) continue;
    if (globals_->Names.NameMustBeCopiedToSheet(copyFrom, info, i))
      info.CheckCopyTokens(names.Get_Item(i)->Get_FormulaData());
  }
}

void TWorkbook::InsertSheets(bool copyNames, int32_t copyFrom, int32_t before, int32_t count,
                             TWorkbook* source) {
  if (!source || copyFrom == -1) source = this;
  if (copyFrom >= source->sheets_.Get_Count() || copyFrom < -1) {
    XlsMessages::ThrowException(kErrInvalidSheet, {copyFrom, -1, source->sheets_.Get_Count() - 1});
  }
  if (before < 0 || before > sheets_.Get_Count()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {before, 0, sheets_.Get_Count()});
  }
  if (count <= 0) return;
  // Sheets are numbered in 16 bits in the file; the count also bounds what is made below.
  if (static_cast<int64_t>(sheets_.Get_Count()) + count > TSupBookRecord::kMaxSheetIndex + 1) {
    XlsMessages::ThrowException(
        kErrTooManySheets,
        {static_cast<int64_t>(sheets_.Get_Count()) + count, TSupBookRecord::kMaxSheetIndex + 1});
  }
  PutSheetCopies(copyNames, copyFrom, before, count, *source, false, nullptr);
}

void TWorkbook::FillSheetCopy(bool copyNames, int32_t copyFrom, int32_t at, TWorkbook& source,
                              const TSheetCopies* listed) {
  if (copyFrom < 0 || copyFrom >= source.sheets_.Get_Count()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {copyFrom, 0, source.sheets_.Get_Count() - 1});
  }
  if (at < 0 || at >= sheets_.Get_Count()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {at, 0, sheets_.Get_Count() - 1});
  }
  PutSheetCopies(copyNames, copyFrom, at, 1, source, true, listed);
}

void TWorkbook::NamePivotSourcesOfCopies(const TWorkbook& source) {
  std::vector<TWorkbookGlobals::TPivotSourceAwaited> awaited;
  awaited.swap(globals_->PivotSourcesAwaitingCopies);
  for (const TWorkbookGlobals::TPivotSourceAwaited& a : awaited) {
    const int32_t copy = globals_->BoundSheets.Get_SheetNames().Get_Item(a.Sheet);
    const int32_t original = source.globals_->BoundSheets.Get_SheetNames().Get_Item(a.Sheet);
    const UString* name =
        copy >= 0 && original >= 0
            ? sheets_.Get_Item(copy)->TableNameInCopy(*source.sheets_.Get_Item(original), a.Table)
            : nullptr;
    if (a.Record) {
      // An XLS cache's source record: the table under its name here, or nothing.
      if (!name) {
        TXlsPivotSources::LoseSource(*a.Record, *globals_);
      } else if (*name != a.Table) {
        a.Record->Data = TXlsPivotSources::SourceNameData(*name);
        a.Record->Continue.reset();
      }
      continue;
    }
    TXlsxPivotCache* cache = globals_->XlsxPivotCaches.FindById(a.CacheId);
    if (!cache) continue;
    if (a.RangeSet >= 0 && static_cast<size_t>(a.RangeSet) < cache->RangeSets.size()) {
      TPivotCacheRangeSet& set = cache->RangeSets[static_cast<size_t>(a.RangeSet)];
      if (name && *name == set.Name) continue;
      if (name)
        set.Name = *name;
      else
        set.Lost = true;
      set.Edited = cache->SourceEdited = true;
    } else if (a.RangeSet < 0 && !cache->SourceLost) {
      if (name && *name == cache->SourceName) continue;
      if (name)
        cache->SourceName = *name;
      else
        cache->SourceLost = true;
      cache->SourceEdited = true;
    }
  }
}

void TWorkbook::NameKeptTablesOfCopies() {
  std::vector<TWorkbookGlobals::TKeptTableAwaited> awaited;
  awaited.swap(globals_->KeptTablesAwaitingCopies);
  if (awaited.empty()) return;
  const TTableDirectory tables = TableDirectoryWithKept();
  std::map<int32_t, std::map<uint32_t, int32_t>> bySheet;
  for (const TWorkbookGlobals::TKeptTableAwaited& a : awaited) {
    const TTableInfo* table = tables.TableAt(a.Sheet, a.Top, a.Left);
    const bool copied = table && table->Top == a.Top && table->Left == a.Left &&
                        table->Bottom == a.Bottom && table->Right == a.Right;
    bySheet[a.FormulaSheet][a.Placeholder] = copied ? table->Id : 0;
  }
  for (const auto& [sheet, ids] : bySheet)
    if (TSheet* formulaSheet = sheet < sheets_.Get_Count() ? sheets_.Get_Item(sheet) : nullptr)
      formulaSheet->NameKeptTablesOfCopies(ids);
}

void TWorkbook::TakeBackSheetPlaces(int32_t before, int32_t count, int32_t placed,
                                    int32_t referencesBefore) {
  try {
    // The directory holds every place, the sheet list the first `placed` copies: empty sheets
    // stand in the others, so that the sheets' deletion takes the places, what was copied there
    // and the references to them away together.
    for (int32_t k = placed; k < count; ++k) sheets_.Insert(before + k, NewEmptyWorksheet());
    FixSheetPositions();
    DeleteSheets(before, count, true);
  } catch (...) {
    // The error that started the undoing is the one told.
  }
  // The references made for the copies were added last; nothing names them now.
  globals_->References.DropExternRefsFrom(referencesBefore);
}

void TWorkbook::PutSheetCopies(bool copyNames, int32_t copyFrom, int32_t before, int32_t count,
                               TWorkbook& sourceBook, bool fill, const TSheetCopies* listed) {
  TWorkbook* source = &sourceBook;
  TSheet* sourceSheet = copyFrom >= 0 ? source->sheets_.Get_Item(copyFrom) : nullptr;
  globals_->LinkedCellsToCache.clear();
  globals_->SourceSheetsLinked.clear();
  // What a copy that failed left waiting names nothing.
  if (globals_->SheetsCopiedTogether.empty()) globals_->KeptTablesAwaitingCopies.clear();
  if (sourceSheet && source != this) {
    CheckCopyBetweenWorkbooks(*source, copyFrom, before, copyNames);
    const TSheetInfo info(before, copyFrom, before, source->globals_.get(), globals_.get(),
                          sourceSheet, nullptr, false);
    sourceSheet->ReservePivotViewFormats(info);
  }
  if (sourceSheet && source == this) sourceSheet->CheckCopyWithinWorkbook();
  const uint16_t flags =
      sourceSheet ? static_cast<uint16_t>(source->globals_->SheetOptionFlags(copyFrom)) : 0;
  // Within one workbook the source sheet moves along when the new sheets go before it (sheets
  // filled in place move nothing).
  const int32_t sourcePosition = (!fill && source == this && copyFrom >= 0 && before <= copyFrom)
                                     ? copyFrom + count
                                     : copyFrom;
  // Every copy is made before anything changes: a sheet that cannot be copied refuses the
  // whole insertion.
  std::vector<std::unique_ptr<TSheet>> made;
  made.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    if (!sourceSheet) {
      made.push_back(NewEmptyWorksheet());
      continue;
    }
    TSheetInfo info(before + k, sourcePosition, before + k, source->globals_.get(), globals_.get(),
                    sourceSheet, nullptr, false);
    info.ListedCopies = listed;
    made.push_back(sourceSheet->Clone(&info));
  }
  const int32_t referencesBefore = globals_->References.Get_ExternRefsCount();
  int32_t placed = 0;  // copies in the sheet list
  if (fill) {
    // The empty sheet that held the copy's place (and name) takes the source's kind and
    // visibility; nothing else knows it yet.
    for (int32_t k = 0; k < count; ++k) {
      globals_->SetSheetOptionFlags(before + k, flags);
      sheets_.Get_Item(before + k)->ClearXlsxTables();
    }
    ReleaseDrawingIds(before, count);
  } else {
    globals_->InsertSheets(before, flags, count, XlsMessages::GetString(kSheetBaseName));
  }
  TSheetInfo nameInfo(before, sourcePosition, before, source->globals_.get(), globals_.get(),
                      sourceSheet, nullptr, false);
  nameInfo.ListedCopies = listed;
  // A copy's autofilter has its cells in the filter-database name, its query tables theirs in
  // names of their own: without them the copy's filter and query tables would be broken, so
  // those names go with the sheet whether names are copied or not.
  const bool copyFilterName = sourceSheet && sourceSheet->HasAutoFilter();
  try {
    if (copyNames && sourceSheet && fill) {
      globals_->Names.CopyNamesToSheets(sourcePosition, before, copyFilterName, nameInfo, count);
    } else if (copyNames && sourceSheet) {
      globals_->Names.InsertSheets(sourcePosition, before, copyFilterName, nameInfo, count);
    } else {
      if (!fill) globals_->Names.InsertSheets(-1, before, false, nameInfo, count);
      if (sourceSheet)
        globals_->Names.CopySheetNames(sourcePosition, before, nameInfo, count,
                                       sourceSheet->NamesOfOwnObjects());
    }
    // Kept table formulas naming tables of other sheets find them by id in the source and by
    // name here, among the tables the copies do not bring (at the places they will have).
    std::optional<TTableDirectory> sourceTables, destTables;
    if (sourceSheet && source != this) {
      sourceTables = source->TableDirectoryWithKept();
      destTables = fill ? TableDirectoryWithKept(before, count) : TableDirectoryWithKept();
      for (int32_t i = 0; !fill && i < destTables->Count(); ++i)
        if (destTables->Item(i).Sheet >= before) destTables->Item(i).Sheet += count;
    }
    for (int32_t k = 0; k < count; ++k) {
      if (fill) {
        sheets_.Set_Item(before + k, std::move(made[static_cast<size_t>(k)]));
      } else {
        sheets_.Insert(before + k, std::move(made[static_cast<size_t>(k)]));
        ++placed;
      }
      if (!sourceSheet) continue;
      TSheetInfo info(before + k, sourcePosition, before + k, source->globals_.get(),
                      globals_.get(), sourceSheet, sheets_.Get_Item(before + k), false);
      info.ListedCopies = listed;
      if (sourceTables) {
        info.SourceTables = &*sourceTables;
        info.DestTables = &*destTables;
      }
      sheets_.Get_Item(before + k)->ArrangeCopySheet(&info);
    }
  } catch (...) {
    // A name or formula of the copy that cannot name it (the workbook holds no more sheet
    // references) fails the copy once the directory holds its places: the places and what was
    // copied into them go again. Sheets filled in place go with the caller's undoing.
    if (!fill) TakeBackSheetPlaces(before, count, placed, referencesBefore);
    throw;
  }
  FixSheetPositions();  // the new sheets and those after them
  // The tables' formulas are read as text, once every copy is in place and the sheets have
  // their final positions.
  for (int32_t k = 0; sourceSheet && k < count; ++k) {
    TSheetInfo info(before + k, sourcePosition, before + k, source->globals_.get(), globals_.get(),
                    sourceSheet, sheets_.Get_Item(before + k), false);
    info.ListedCopies = listed;
    CopyTableFormulas(*source, sourcePosition, before + k, info);
  }
  // A copy of several sheets names the tables copied together once all are filled.
  if (globals_->SheetsCopiedTogether.empty()) NameKeptTablesOfCopies();
  // A sheet from another workbook whose drawing is not copied whole left its comments, shapes
  // and pictures behind (their ids, images and fonts belong to the other workbook): they are
  // made again here.
  const bool objectsMadeAgain = source != this && sourceSheet && !sourceSheet->Drawing.IsEmpty() &&
                                sourceSheet->CanMakeObjectsAgainElsewhere();
  if (objectsMadeAgain) {
    for (int32_t k = 0; k < count; ++k) {
      const TSheetInfo info(before + k, sourcePosition, before + k, source->globals_.get(),
                            globals_.get(), sourceSheet, sheets_.Get_Item(before + k), false);
      if (!sourceSheet->Notes.IsEmpty())
        sheets_.Get_Item(before + k)->CopyCommentsFrom(*sourceSheet, info);
      sheets_.Get_Item(before + k)->CopyObjectsFrom(*sourceSheet, info);
    }
  }
  // Pivot charts find their view by name and cells: a copy's view matching its original so takes
  // a name of its own where a chart could show either.
  // A copy of several sheets (`listed`) names them once all are filled, its charts and views
  // on different sheets.
  if (source == this && sourceSheet && !listed) NamePivotViewsOfCopies(before, count, false);
  // Package pivot charts name their pivot table by sheet: a copy's show the copied sheet's.
  if (source == this && sourceSheet)
    for (int32_t k = 0; k < count; ++k)
      NamePackagePivotChartsOfCopy(before + k, sourcePosition, listed);
  // Formulas that name other sheets of the source name them as a linked book, which keeps the
  // values they show.
  if (source != this) KeepLinkedCellValues(*source);
  // A sheet from another workbook left its autofilter's arrows behind (their ids belong to the
  // other drawing group) unless its drawing came whole: they are made again here.
  if (source != this && copyFilterName &&
      (sourceSheet->Drawing.IsEmpty() || sourceSheet->CanMakeObjectsAgainElsewhere())) {
    for (int32_t k = 0; k < count; ++k) {
      sheets_.Get_Item(before + k)
          ->AddNewAutoFilters(0, TVzConsts::Get_Max_Rows(), 0, TVzConsts::Get_Max_Columns(), true);
    }
  }
}

void TWorkbook::RenameSheet(int32_t index, UStringView name) {
  const UString old = globals_->GetSheetName(index);  // XLS error 34 outside the directory
  const UString valid = TSheetNameList::MakeValidSheetName(name);
  if (valid != old) {
    for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
      sheets_.Get_Item(i)->KeptAnchors.CheckChartsFollowRename(old, valid);
      sheets_.Get_Item(i)->CheckKeptXmlFollowsRename(old, valid, i == index);
    }
  }
  // Links' marks are kept as text only: they are read while it still names the sheet.
  const TFormulaContext formulas = GetFormulaContext();
  std::vector<std::vector<THyperlinkMarks::TMark>> marks;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    marks.push_back(THyperlinkMarks::Read(sheets_.Get_Item(i)->HLinks, formulas, i));
  globals_->SetSheetName(index, name);
  // Kept formulas that do not read name the sheet in their text only: it takes the new name.
  const UString renamed = globals_->GetSheetName(index);
  if (renamed != old) {
    for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
      sheets_.Get_Item(i)->KeptAnchors.RenameSheetInUnreadFormulas(old, renamed);
      // Kept XML whose cells do not follow names the sheet by the new name once saved.
      sheets_.Get_Item(i)->FollowSheetRename(old, renamed, i == index);
    }
    // Package pivot charts name their pivot table by its sheet's name, in their parts' text.
    NamePackagePivotChartsOfRename(old, renamed);
  }
  // Kept formulas that read hold the sheet as a number, which stays; their text names it.
  const auto namesSheet = [&](const TParsedTokenList& tokens) {
    return TTokenManipulator::NamesSheet(tokens, index, &globals_->References, &globals_->Names);
  };
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    sheets_.Get_Item(i)->KeptAnchors.MarkFormulasEdited(namesSheet);
  for (std::vector<THyperlinkMarks::TMark>& sheetMarks : marks) {
    for (THyperlinkMarks::TMark& mark : sheetMarks)
      mark.Place.Edited = namesSheet(*mark.Place.Tokens);
    THyperlinkMarks::Write(sheetMarks, formulas);
  }
}

void TWorkbook::RenameTable(UStringView oldName, UStringView newName) {
  TXlsxTable* table = nullptr;
  for (int32_t i = 0; i < sheets_.Get_Count() && !table; ++i)
    if (TSheet* sheet = sheets_.Get_Item(i))
      table = const_cast<TXlsxTable*>(sheet->XlsxTables.FindByName(oldName));
  if (!table) XlsMessages::ThrowException(kErrInvalidTableName, {UString(oldName)});
  TWorkbookGlobals& globals = Get_Globals();
  // The same rules as defined names, with which tables share formulas' names; another table or
  // name may not have it already (the table itself may, in other letter case).
  bool builtIn = false;
  const bool sameTable = rtl::SameTextAscii(oldName, newName);
  if (!TBuiltInNames::IsValidRangeName(newName, builtIn) || builtIn ||
      (!sameTable && globals.HasTableName(newName)) ||
      globals.Names.GetNamedRangeIndex(newName, 0, true) >= 0)
    XlsMessages::ThrowException(kErrInvalidTableName, {UString(newName)});
  const UString old = table->RefName();
  globals.RemoveTableName(old);
  globals.AddTableName(newName);
  globals.ArrangeRenameTable(old, newName);
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    if (TSheet* sheet = sheets_.Get_Item(i)) {
      sheet->ArrangeRenameTable(old, newName);
      sheet->XlsxTables.ArrangeRenameTable(old, newName);
    }
  }
}
