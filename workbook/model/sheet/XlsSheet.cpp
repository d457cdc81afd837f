#include "workbook/model/sheet/XlsSheet.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/cells/XlsRowRecord.h"
#include "workbook/model/cells/XlsVirtualReader.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsKeptXmlIds.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsHeaderFooter.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSelection.h"
#include "workbook/model/sheet/XlsSortData.h"
#include "workbook/model/sheet/XlsTableFeatures.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

using M = TSheetMember;

constexpr int32_t kErrNotSupported = 26;
constexpr int32_t kUserSViewBegin = 0x01AA;
constexpr int32_t kUserSViewEnd = 0x01AB;

struct TPlacement {
  uint16_t Id;
  TSheetMember Member;
};

// Every record a sheet section interprets or keeps in a place of its own. Records not listed go
// to the unknown-record list and are written back just before the EOF.
constexpr TPlacement kPlacements[] = {
    {0x0809, M::Bof},                 // BOF
    {0x000A, M::Eof},                 // EOF
    {0x0061, M::Intl},                // INTL
    {0x000D, M::CalcOptions},         // CALCMODE
    {0x000C, M::CalcOptions},         // CALCCOUNT
    {0x000F, M::CalcOptions},         // REFMODE
    {0x0011, M::CalcOptions},         // ITERATION
    {0x0010, M::CalcOptions},         // DELTA
    {0x005F, M::CalcOptions},         // SAVERECALC
    {0x002A, M::PrintHeaders},        // PRINTHEADERS
    {0x002B, M::PrintGridLines},      // PRINTGRIDLINES
    {0x0082, M::GridSet},             // GRIDSET
    {0x0080, M::Guts},                // GUTS
    {0x0225, M::DefaultRowHeight},    // DEFAULTROWHEIGHT
    {0x0081, M::WsBool},              // WSBOOL
    {0x0097, M::Sync},                // SYNC
    {0x0098, M::Lpr},                 // LPR
    {0x001B, M::HPageBreaks},         // HORIZONTALPAGEBREAKS
    {0x001A, M::VPageBreaks},         // VERTICALPAGEBREAKS
    {0x0014, M::PageSetup},           // HEADER
    {0x0015, M::PageSetup},           // FOOTER
    {0x0083, M::PageSetup},           // HCENTER
    {0x0084, M::PageSetup},           // VCENTER
    {0x0026, M::PageSetup},           // LEFTMARGIN
    {0x0027, M::PageSetup},           // RIGHTMARGIN
    {0x0028, M::PageSetup},           // TOPMARGIN
    {0x0029, M::PageSetup},           // BOTTOMMARGIN
    {0x004D, M::PageSetup},           // PLS
    {0x00A1, M::PageSetup},           // SETUP
    {0x0033, M::PageSetup},           // PRINTSIZE
    {0x089C, M::PageSetup},           // HEADERFOOTER
    {0x00E9, M::BgPic},               // BITMAP: background picture
    {0x0418, M::AfterPageSetup},      // BIGNAME
    {0x0012, M::Protection},          // PROTECT
    {0x00DD, M::Protection},          // SCENPROTECT
    {0x0063, M::Protection},          // OBJPROTECT
    {0x0013, M::Protection},          // PASSWORD
    {0x0867, M::ProtectionFeature},   // FEATHDR
    {0x0055, M::DefColWidth},         // DEFCOLWIDTH
    {0x007D, M::ColInfo},             // COLINFO
    {0x00AB, M::GlobalColumnWidths},  // GCW
    {0x0099, M::StandardWidth},       // STANDARDWIDTH
    {0x00AE, M::Scenarios},           // SCENMAN
    {0x00AF, M::Scenarios},           // SCENARIO
    {0x0090, M::SortAndFilter},       // SORT
    {0x0895, M::SortData},            // SORTDATA
    {0x0874, M::SortAndFilter},       // DROPDOWNOBJIDS
    {0x009B, M::SortAndFilter},       // FILTERMODE
    {0x009D, M::SortAndFilter},       // AUTOFILTERINFO
    {0x009E, M::SortAndFilter},       // AUTOFILTER
    {0x087E, M::AutoFilter12},        // AUTOFILTER12
    {0x0200, M::Dimensions},          // DIMENSIONS
    {0x0208, M::Cells},               // ROW
    {0x0201, M::Cells},               // BLANK
    {0x0203, M::Cells},               // NUMBER
    {0x0204, M::Cells},               // LABEL
    {0x0205, M::Cells},               // BOOLERR
    {0x00FD, M::Cells},               // LABELSST
    {0x00D6, M::Cells},               // RSTRING
    {0x027E, M::Cells},               // RK
    {0x00BD, M::Cells},               // MULRK
    {0x00BE, M::Cells},               // MULBLANK
    {0x0006, M::Cells},               // FORMULA
    {0x0207, M::Cells},               // STRING
    {0x04BC, M::Cells},               // SHRFMLA
    {0x0221, M::Cells},               // ARRAY
    {0x0021, M::Cells},               // ARRAY as older writers number it
    {0x0236, M::Cells},               // TABLE
    {0x00EC, M::Drawing},             // MSODRAWING
    {0x00ED, M::Drawing},             // MSODRAWINGSELECTION
    {0x005D, M::Drawing},             // OBJ
    {0x01B6, M::Drawing},             // TXO
    {0x0866, M::HeaderImages},        // HFPICTURE
    {0x001C, M::Notes},               // NOTE
    {0x00B0, M::PivotViews},          // SXVIEW
    {0x00B1, M::PivotViews},          // SXVD
    {0x00B2, M::PivotViews},          // SXVI
    {0x00B4, M::PivotViews},          // SXIVD
    {0x00B5, M::PivotViews},          // SXLI
    {0x00B6, M::PivotViews},          // SXPI
    {0x00C5, M::PivotViews},          // SXDI
    {0x0100, M::PivotViews},          // SXVDEX
    {0x00F1, M::PivotViews},          // SXEX
    {0x00FB, M::PivotViews},          // SXFORMAT
    {0x00F0, M::PivotViews},          // SXRULE: the area of the SXFORMAT or SXFORMULA before it
    {0x00F2, M::PivotViews},          // SXFILT: a field filtering that area
    {0x00F5, M::PivotViews},          // SXITM: the items of the SXFILT before it
    {0x00F4, M::PivotViews},          // SXDXF: the format of the SXFORMAT before it
    {0x00F7, M::PivotViews},          // SXSELECT: the selection in a pivot table
    {0x0103, M::PivotViews},          // SXFORMULA: a calculated item a pivot table shows
    {0x0810, M::PivotViews},          // SXVIEWEX9
    {0x0802, M::PivotViews},          // QSISXTAG
    {0x0864, M::PivotViews},          // SXADDL
    {0x0858, M::PivotViews},          // SXVIEWLINK: a pivot chart's link to its view
    {0x0859, M::PivotViews},          // PIVOTCHARTBITS
    {0x1048, M::PivotViews},          // SBASEREF: a pivot chart's source
    {0x0876, M::DataConnections},     // DCONN
    {0x023E, M::Window},              // WINDOW2
    {0x00A0, M::Window},              // SCL
    {0x088B, M::Window},              // PLV
    {0x0041, M::Window},              // PANE
    {0x001D, M::Window},              // SELECTION
    {0x01AA, M::CustomViews},         // USERSVIEWBEGIN
    {0x01AB, M::CustomViews},         // USERSVIEWEND
    {0x013F, M::AfterWindow},         // RRSORT
    {0x00E5, M::MergedCells},         // MERGECELLS
    {0x015F, M::LabelRanges},         // LABELRANGES
    {0x01AD, M::QueryTables},         // QSI
    {0x0803, M::QueryTables},         // DBQUERYEXT
    {0x01B0, M::CondFormats},         // CONDFMT
    {0x01B1, M::CondFormats},         // CF
    {0x0879, M::CondFormats},         // CONDFMT12
    {0x087A, M::CondFormats},         // CF12
    {0x087B, M::CondFormats},         // CFEX
    {0x01B8, M::HLinks},              // HLINK
    {0x0800, M::HLinks},              // HLINKTOOLTIP
    {0x01B2, M::DataValidations},     // DVAL
    {0x01BE, M::DataValidations},     // DV
    {0x01BA, M::CodeName},            // CODENAME
    {0x0801, M::WebPub},              // WEBPUB
    {0x0862, M::SheetExt},            // SHEETEXT
    {0x0868, M::Features},            // FEAT
    {0x0871, M::TableFeatures},       // FEATHDR11
    {0x0872, M::TableFeatures},       // FEAT11
    {0x0878, M::TableFeatures},       // FEAT12
    {0x0877, M::TableFeatures},       // LIST12
    {0x00EF, M::Dropped},             // PHONETICINFO: the phonetic settings are not read from files
    {0x003D, M::Dropped},             // WINDOW1: the workbook's window, read with the globals
    {0x1001, M::Dropped},             // UNITS: means something in a chart sheet only
    {0x00D7, M::Dropped},             // DBCELL: rebuilt by the writer
    {0x020B, M::Dropped},             // INDEX: rebuilt by the writer
};

struct TPlacementTable {
  std::array<TSheetMember, 0x10000> Members{};
  TPlacementTable() {
    Members.fill(M::Unknown);
    for (const TPlacement& p : kPlacements) Members[p.Id] = p.Member;
  }
};

TRecordPtr<TxBaseRecord> CloneRec(const TRecordPtr<TxBaseRecord>& r, TSheetInfo* info) {
  return TRecordPtr<TxBaseRecord>(static_cast<TxBaseRecord*>(TBaseRecord::Clone(r.get(), info)));
}

template <class T>
int64_t SizeOf(const TRecordPtr<T>& r) {
  return r ? r->TotalSize() : 0;
}

template <class T>
void SaveIf(const TRecordPtr<T>& r, IDataStream& s, TSaveData& sd) {
  if (r) r->SaveToStream(s, sd, 0);
}

// A dialog sheet writes its default width only: its column runs are not part of its section.
int64_t ColumnsSize(const TColInfoList& columns, bool dialog) {
  return dialog ? columns.SaveRangeEx(nullptr, nullptr, 0, -1)
                : columns.TotalSizeNoStdWidth(TXlsCellRange::Null());
}

void SaveColumns(const TColInfoList& columns, bool dialog, IDataStream& s, TSaveData& sd) {
  if (dialog)
    columns.SaveRangeEx(&s, &sd, 0, -1);
  else
    columns.SaveToStream(s, sd, TXlsCellRange::Null());
}

/// A raw record's data as a fresh vector (the chain stays with the record).
TByteSpan DataOf(const TxBaseRecord& r) { return r.Data; }

}  // namespace

TSheetMember SheetMemberOf(uint16_t id) {
  static const TPlacementTable table;
  return table.Members[id];
}

TSheetGuid NewSheetGuid() {
  static std::mt19937_64 generator{std::random_device{}()};
  TSheetGuid guid{};
  for (size_t i = 0; i < guid.size(); i += 8) {
    const uint64_t v = generator();
    for (size_t b = 0; b < 8; ++b) guid[i + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);  // variant
  return guid;
}

// ---- TSheet: loading

TSheet::TSheet(TWorkbookGlobals& globals, TSheetGuid guid, bool isMacroSheet)
    : SheetGlobals(std::make_unique<TSheetGlobals>()),
      Columns(std::make_unique<TColInfoList>(true)),
      Cells(std::make_unique<TCellList>(globals.SST, globals.Get_Owner(), isMacroSheet)),
      globals_(globals),
      guid_(guid) {
  Cells->SetColumns(Columns.get());
  Cells->SetFormats(&globals.Formats);
  Cells->SetFormulaContext(TFormulaContext{&globals.Names, &globals.References, globals.Tables}, 0);
}

TSheet::~TSheet() = default;

namespace {

/// The settings a custom view block (USERSVIEWBEGIN..USERSVIEWEND) holds of its own: its
/// selection, page breaks, page setup and filter.
bool IsCustomViewRecord(uint16_t id) {
  switch (id) {
    case 0x001D:  // SELECTION
    case 0x001A:  // VERTICALPAGEBREAKS
    case 0x001B:  // HORIZONTALPAGEBREAKS
    case 0x0014:  // HEADER
    case 0x0015:  // FOOTER
    case 0x0083:  // HCENTER
    case 0x0084:  // VCENTER
    case 0x0026:  // LEFTMARGIN
    case 0x0027:  // RIGHTMARGIN
    case 0x0028:  // TOPMARGIN
    case 0x0029:  // BOTTOMMARGIN
    case 0x004D:  // PLS
    case 0x00A1:  // SETUP
    case 0x0033:  // PRINTSIZE
    case 0x089C:  // HEADERFOOTER
    case 0x009D:  // AUTOFILTERINFO
    case 0x009E:  // AUTOFILTER
      return true;
    default:
      return false;
  }
}

constexpr uint16_t kChart = 0x1002;  // CHART: opens a chart's description

/// Records a sheet section holds one of. Given twice, the later one replaces the earlier.
bool IsSingleRecord(uint16_t id) {
  switch (id) {
    case 0x0090:  // SORT
    case 0x0874:  // DROPDOWNOBJIDS
    case 0x009B:  // FILTERMODE
    case 0x009D:  // AUTOFILTERINFO
    case 0x00AE:  // SCENMAN
      return true;
    default:
      return false;
  }
}

/// What the section remembers of the records before the one being placed: some records only
/// mean something right behind another (a drawing object's properties behind its drawing, a
/// hyperlink's tooltip behind the hyperlink, a rule behind the block of ranges it applies to).
struct TSectionOrder {
  uint16_t LastId = BiffId::kBof;
  bool CondFmtOpen = false;

  /// Raises the engine's error for a record that cannot stand where it does, then notes it.
  void Check(uint16_t id) {
    switch (id) {
      case BiffId::kContinue:
        // The loader chains continuations behind their record: one left over continues nothing.
        XlsMessages::ThrowException(4);
      case BiffId::kObj:
      case BiffId::kTxo:
        // Written behind the MSODRAWING whose shape they describe (several shapes' records may
        // follow one another, and a chart's substream may stand between them).
        if (LastId != BiffId::kMsoDrawing && LastId != BiffId::kObj && LastId != BiffId::kTxo &&
            LastId != BiffId::kEof)
          XlsMessages::ThrowException(4);
        break;
      case BiffId::kHLinkTooltip:
        if (LastId != BiffId::kHLink) XlsMessages::ThrowException(4);
        break;
      case BiffId::kCondFmt:
      case BiffId::kCondFmt12:
      case BiffId::kCfEx:
        CondFmtOpen = true;
        break;
      case BiffId::kCf:
      case BiffId::kCf12:
        if (!CondFmtOpen) XlsMessages::ThrowException(33);
        break;
      case kChart:
        // A chart's description belongs to a chart sheet or an embedded chart's substream.
        XlsMessages::ThrowException(4);
      default:
        break;
    }
    LastId = id;
  }
};

/// Records that start a cell (or, for MULRK and MULBLANK, a run of cells in one row).
bool StartsCell(int32_t id) {
  switch (id) {
    case BiffId::kBlank:
    case BiffId::kNumber:
    case BiffId::kRk:
    case BiffId::kBoolErr:
    case BiffId::kLabelSst:
    case BiffId::kLabel:
    case BiffId::kRString:
    case BiffId::kMulRk:
    case BiffId::kMulBlank:
    case BiffId::kFormula:
      return true;
    default:
      return false;
  }
}

/// The cells a cell record placed (row, column), read from its data before it is placed.
void NoteCells(const TxBaseRecord& record, std::vector<std::pair<int32_t, int32_t>>& cells) {
  const int32_t size = static_cast<int32_t>(record.Data.size());
  if (size < 4) return;
  const int32_t row = record.GetWord(0);
  const int32_t col = record.GetWord(2);
  if (record.Id != BiffId::kMulRk && record.Id != BiffId::kMulBlank) {
    cells.emplace_back(row, col);
    return;
  }
  // Row, first column, one entry per cell, last column: the entries the data holds count.
  const int32_t entry = record.Id == BiffId::kMulRk ? 6 : 2;
  const int32_t count = (size - 6) / entry;
  for (int32_t i = 0; i < count; ++i) cells.emplace_back(row, col + i);
}

}  // namespace

void TSheet::HandVirtualCells(TVirtualReader& reader,
                              std::vector<std::pair<int32_t, int32_t>>& cells,
                              std::vector<std::pair<int32_t, int32_t>>& anchors) {
  for (const auto& [row, col] : cells) {
    int32_t xf = -1;
    // Formula text in the caller's notation; the sheet's own parsing stays A1.
    Cells->SetFormulaR1C1(reader.Get_FormulaR1C1());
    const TCellValue value = Cells->GetValue(row, col, -1, xf);
    Cells->SetFormulaR1C1(false);
    const TFormulaRecord* formula = Cells->GetCell(row, col).Get_AsFormula();
    if (formula && (formula->Get_Array() || formula->Get_Table()))
      anchors.emplace_back(row, col);
    else
      Cells->ClearCell(row, col);
    reader.Read(row, col, value, xf);
  }
  cells.clear();
}

void TSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> first) {
  int32_t nested = 0;
  // Inside a custom view block its settings are the view's, not the sheet's: filed among the
  // sheet's they would replace its own page setup and selection when the file is written back.
  bool inCustomView = false;
  bool inQueryTable = false;
  // In virtual mode each cell goes to the reader once the records that complete it (a
  // formula's STRING, ARRAY or shared formula) are read, and is dropped; once the reader's
  // events leave the sheet its remaining records are read past.
  TVirtualReader* reader = globals_.VirtualReader;
  std::vector<std::pair<int32_t, int32_t>> pendingCells;
  std::vector<std::pair<int32_t, int32_t>> anchors;
  bool passingOver = false;
  TSectionOrder order;
  for (;;) {
    TRecordPtr<TxBaseRecord> record = loader.NextRecord();
    if (!record) XlsMessages::ThrowException(4);
    // Some writers give a BIFF8 FORMULA the id it had in BIFF4; its body is the BIFF8 one, and
    // kept as unknown its cell would be lost.
    if (record->Id == BiffId::kFormula4) record->Id = BiffId::kFormula;
    const int32_t id = record->Get_GetId();
    if (nested > 0 || id == BiffId::kBof) {
      // An embedded substream (a chart on the sheet) belongs to the drawing it is anchored in;
      // its own EOF must not end the sheet.
      if (id == BiffId::kBof) ++nested;
      if (id == BiffId::kEof) --nested;
      if (nested == 0) order.LastId = BiffId::kEof;
      Drawing.Add(std::move(record));
      continue;
    }
    if (id == BiffId::kEof) {
      TRecordPtr<TEOFRecord> eof(new TEOFRecord(id, std::move(record->Data), record->Continue));
      SetEOF(std::move(eof));
      break;
    }
    if (passingOver) continue;
    order.Check(static_cast<uint16_t>(id));
    if (reader) {
      if (StartsCell(id)) HandVirtualCells(*reader, pendingCells, anchors);
      if (reader->Get_StopReading()) {
        passingOver = true;
        continue;
      }
      if (id == BiffId::kRow) continue;  // no cell is kept, so neither are the rows
      if (StartsCell(id)) NoteCells(*record, pendingCells);
    }
    if (id == kUserSViewBegin) inCustomView = true;
    if (id == kUserSViewEnd) inCustomView = false;
    if (inCustomView && IsCustomViewRecord(static_cast<uint16_t>(id))) {
      CustomViews.Add(std::move(record));
      continue;
    }
    // A query table's records stand behind its QSI: filed elsewhere (some among the pivot
    // views, others among the records kept unread) they would be written apart from it, and a
    // copy of the sheet could not take the query table whole.
    if (id == TQueryTableList::kQsi) {
      inQueryTable = true;
    } else if (inQueryTable && TQueryTableList::IsQueryRecord(*record)) {
      QueryTables.Add(std::move(record));
      continue;
    } else {
      inQueryTable = false;
    }
    PlaceRecord(std::move(record));
  }
  if (reader) {
    HandVirtualCells(*reader, pendingCells, anchors);
    for (const auto& [row, col] : anchors) Cells->ClearCell(row, col);
  }
  AdoptQueryTableTags();
  CustomViews.FinishLoading();
  cellLoad_.reset();
  Cells->FinishLoading();
  EnsureRequiredRecords();
  ReadTableFeatures();
  SaveObjectCoords();
  SetBOF(std::move(first));
}

void TSheet::AdoptQueryTableTags() {
  // Older files write a query table's tag among the pivot views, apart from its query table: a
  // save would keep it away from the records it tags and a copy of the sheet could not take the
  // query table whole. Where its name says which query table it tags, it joins that one.
  QueryTables.AdoptTags(PivotViews);
}

void TSheet::SaveObjectCoords() {
  const TRowColSize sizes(100, this, 1, 1);
  Drawing.SaveObjectCoords(sizes);
}

void TSheet::RestoreObjectCoords() {
  const TRowColSize sizes(100, this, 1, 1);
  Drawing.RestoreObjectCoords(sizes);
}

void TSheet::KeepObjectSizes(const std::function<void()>& change) {
  if (Drawing.IsEmpty()) {
    change();
    return;
  }
  // Remembered right before the change: objects added or moved since the load count as they
  // stand now.
  SaveObjectCoords();
  change();
  RestoreObjectCoords();
}

void TSheet::PlaceProtectionRecord(TRecordPtr<TxBaseRecord> record) {
  std::unique_ptr<TContinueRecord> chain = std::move(record->Continue);
  const int32_t id = record->Id;
  TBytes data = std::move(record->Data);
  TSheetProtection& p = *Protection;
  switch (id) {
    case BiffId::kProtect:
      p.Protect.reset(new TProtectRecord(id, std::move(data), chain));
      return;
    case BiffId::kScenProtect:
      p.ScenProtect.reset(new TScenProtectRecord(id, std::move(data), chain));
      return;
    case BiffId::kObjProtect:
      p.ObjProtect.reset(new TObjProtectRecord(id, std::move(data), chain));
      return;
    default:
      p.Password.reset(new TPasswordRecord(id, std::move(data), chain));
      return;
  }
}

void TSheet::PlaceRecord(TRecordPtr<TxBaseRecord> record) {
  if (!record) return;
  const uint16_t id = static_cast<uint16_t>(record->Get_GetId());
  if (const auto* defaults = dynamic_cast<const TColumnDefaultRecord*>(record.get())) {
    LoadColumnDefaults(*defaults);
    return;
  }
  TSheetGlobals& g = *SheetGlobals;
  switch (SheetMemberOf(id)) {
    case M::Bof:
    case M::Eof:
      // The loader hands these to LoadFromStream; one arriving here is kept unread.
      Unknown.Add(std::move(record));
      return;
    case M::Intl:
      Set_International(true);
      return;
    case M::CalcOptions:
      // The file keeps the workbook's calculation settings in every sheet; the workbook's own
      // are what the calculation and the XLSX writer read.
      CalcOptions.LoadRecord(id, DataOf(*record));
      globals_.CalcOptions.LoadRecord(id, DataOf(*record));
      return;
    case M::PrintHeaders:
      g.PrintHeaders = TBoolRecord::Value(record->Data);
      return;
    case M::PrintGridLines:
      g.PrintGridLines = TBoolRecord::Value(record->Data);
      return;
    case M::GridSet:
      g.GridSet = TBoolRecord::Value(record->Data);
      return;
    case M::Guts:
      g.Guts.reset(new TGutsRecord(id, std::move(record->Data)));
      return;
    case M::DefaultRowHeight:
      g.DefRowHeight.reset(new TDefaultRowHeightRecord(id, std::move(record->Data)));
      return;
    case M::WsBool:
      g.WsBool = TWsBoolRecord::GetData(record->Data);
      return;
    case M::Sync:
      g.Sync.reset(TSyncRecord::CreateFromData(record->Data));
      return;
    case M::Lpr:
      g.Lpr = std::move(record);
      return;
    case M::HPageBreaks:
      g.HPageBreaks.LoadFromData(record->Data);
      return;
    case M::VPageBreaks:
      g.VPageBreaks.LoadFromData(record->Data);
      return;
    case M::PageSetup:
      PageSetup.Replace(std::move(record));
      return;
    case M::BgPic:
      BgPic = std::move(record);
      return;
    case M::AfterPageSetup:
      AfterPageSetup.Add(std::move(record));
      return;
    case M::Protection:
      PlaceProtectionRecord(std::move(record));
      return;
    case M::ProtectionFeature: {
      std::unique_ptr<TContinueRecord> chain = std::move(record->Continue);
      std::unique_ptr<TFeatHdrRecord> header =
          TFeatHdrRecord::CreateAndCheck(record->Id, std::move(record->Data), chain);
      if (auto* protect = dynamic_cast<TSheetProtectRecord*>(header.get())) {
        header.release();
        Protection->SheetProtect.reset(protect);
      } else {
        FeatureHeaders.Add(TRecordPtr<TxBaseRecord>(header.release()));
      }
      return;
    }
    case M::DefColWidth:
      if (record->Get_DataSize() >= 2) Columns->Set_DefColWidthChars(record->GetWord(0));
      return;
    case M::ColInfo: {
      // Too short to hold a run: nothing to keep.
      if (record->Get_DataSize() < 10) return;
      const TBiff8XFMap* map = globals_.Get_Biff8XFMap();
      Columns->AddBiff8Record(
          TColInfoRecord(record->Id, std::move(record->Data),
                         [map](int32_t xf) { return map ? map->GetCellXF2007(xf) : xf; }));
      return;
    }
    case M::StandardWidth:
      if (record->Get_DataSize() >= 2) Columns->Set_StandardWidth(record->GetWord(0));
      return;
    case M::GlobalColumnWidths:
      Columns->ApplyGlobalColumnWidths(record->Data);
      return;
    case M::Scenarios:
      if (IsSingleRecord(id))
        Scenarios.Replace(std::move(record));
      else
        Scenarios.Add(std::move(record));
      return;
    case M::SortAndFilter:
      if (IsSingleRecord(id))
        SortAndFilter.Replace(std::move(record));
      else
        SortAndFilter.Add(std::move(record));
      return;
    case M::SortData:
      PlaceSortData(std::move(record));
      return;
    case M::AutoFilter12:
      PlaceAutoFilter12(std::move(record));
      return;
    case M::Dimensions:
      Dimensions = std::move(record);
      return;
    case M::Cells:
      LoadCellRecord(*record);
      return;
    case M::Drawing:
      Drawing.Add(std::move(record));
      return;
    case M::HeaderImages:
      HeaderImages.Add(std::move(record));
      return;
    case M::Notes:
      Notes.Add(std::move(record));
      return;
    case M::PivotViews:
      PivotViews.Add(std::move(record));
      return;
    case M::DataConnections:
      DataConnections.Add(std::move(record));
      return;
    case M::Window:
      Window.AddRecord(std::move(record));
      return;
    case M::CustomViews:
      CustomViews.Add(std::move(record));
      return;
    case M::AfterWindow:
      AfterWindow.Add(std::move(record));
      return;
    case M::MergedCells:
      TCellMergingRecord::LoadFromStream(record.get(), MergedCells);
      return;
    case M::LabelRanges:
      LabelRanges = std::move(record);
      return;
    case M::QueryTables:
      QueryTables.Add(std::move(record));
      return;
    case M::CondFormats:
      CondFormats.Add(std::move(record));
      return;
    case M::HLinks:
      HLinks.Add(std::move(record));
      return;
    case M::DataValidations:
      DataValidations.Add(std::move(record));
      return;
    case M::CodeName:
      CodeName = std::move(record);
      return;
    case M::WebPub:
      WebPub.Add(std::move(record));
      return;
    case M::SheetExt: {
      std::unique_ptr<TContinueRecord> chain = std::move(record->Continue);
      SheetExt.reset(new TSheetExtRecord(record->Id, std::move(record->Data), chain));
      return;
    }
      return;
    case M::Features: {
      // A protected range is read into the sheet's list when it can be written back as it
      // stands (joined with its continuations: ours are cut as a save cuts them again); any
      // other feature is kept as read.
      TBytes joined;
      if (TContinuedData::Join(*record, joined)) {
        if (std::optional<TProtectedRange> range =
                TSheetProtectUserRangesRecord::ReadExactly(joined)) {
          Protection->AllowEditRanges.push_back(std::move(*range));
          return;
        }
      }
      Features.Add(std::move(record));
      return;
    }
    case M::TableFeatures:
      TableFeatures.Add(std::move(record));
      return;
    case M::Dropped:
      return;
    case M::Unknown:
      Unknown.Add(TxChartBaseRecord::KeptAsRead(std::move(record)));
      return;
  }
}

namespace {

/// AUTOFILTER12: the identity of the custom view the filter belongs to, 16 bytes at offset 44;
/// empty when the record is too short or the identity is all zero (the sheet's own filter).
constexpr size_t kAutoFilter12ViewOffset = 44;

TByteSpan AutoFilterViewGuid(const TxBaseRecord& record) {
  if (record.Data.size() < kAutoFilter12ViewOffset + TCustomViewList::kGuidSize) return {};
  const TByteSpan guid =
      TByteSpan(record.Data).subspan(kAutoFilter12ViewOffset, TCustomViewList::kGuidSize);
  return std::all_of(guid.begin(), guid.end(), [](uint8_t b) { return b == 0; }) ? TByteSpan()
                                                                                 : guid;
}

}  // namespace

void TSheet::PlaceSortData(TRecordPtr<TxBaseRecord> record) {
  switch (TSortDataLayout::Kind(*record)) {
    case TSortDataLayout::kSortSheet:
      SortAndFilter.Add(std::move(record));
      return;
    case TSortDataLayout::kSortTable:
      TableFeatures.Add(std::move(record));
      return;
    case TSortDataLayout::kSortAutoFilter:
      // The sort state of a custom view's filter stays in the view's block.
      if (CustomViews.IsViewOpen())
        CustomViews.Add(std::move(record));
      else
        SortAndFilter.Add(std::move(record));
      return;
    case TSortDataLayout::kSortQuery:
      QueryTables.Add(std::move(record));
      return;
    default:
      Unknown.Add(std::move(record));
      return;
  }
}

void TSheet::PlaceAutoFilter12(TRecordPtr<TxBaseRecord> record) {
  const TByteSpan view = AutoFilterViewGuid(*record);
  if (!view.empty()) {
    if (CustomViews.AddToView(view, record)) return;
    // A view not read (yet): inside a block the record stays with the block it stands in.
    if (CustomViews.IsViewOpen()) {
      CustomViews.Add(std::move(record));
      return;
    }
  }
  if (!TableFeatures.IsEmpty())
    TableFeatures.Add(std::move(record));
  else
    SortAndFilter.Add(std::move(record));
}

// ---- TSheet: cell records

struct TSheet::TCellLoadState {
  /// The last FORMULA placed: ARRAY, TABLE, STRING and SHRFMLA records that follow belong to it.
  TFormulaRecord* LastFormula = nullptr;
  TShrFmlaRecordList ShrFmlas;
};

namespace {

constexpr int32_t kCellXFOffset = 4;
constexpr int32_t kLabelSstIndexOffset = 6;
constexpr int32_t kLabelTextOffset = 6;

/// A loaded cell record's row, column and file XF (XLS error 14 when the body is too short).
struct TCellPlace {
  int32_t Row;
  int32_t Col;
  int32_t FileXF;
  static TCellPlace Of(const TxBaseRecord& record) {
    return {record.GetWord(0), record.GetWord(2), record.GetWord(kCellXFOffset)};
  }
};

/// The text and font runs of an RSTRING body as a shared-string value: the runs keep the file's
/// font numbers, which the workbook's font list uses as they are.
TExcelString RStringText(TxBaseRecord& record) {
  TxBaseRecord* current = &record;
  int32_t pos = kLabelTextOffset;
  TExcelString text = TExcelString::Create(2, current, pos, false);
  const int32_t end = static_cast<int32_t>(current->Data.size());
  text.OptionFlags = StrOps::IsWide(text.Value) ? TExcelString::kWide : 0;
  text.LengthFieldSize = 2;
  if (current == &record && pos + 2 <= end) {
    // Runs the body does not hold whole are left out rather than read past its end.
    const int32_t count = std::min(current->GetWord(pos), (end - pos - 2) / 4);
    if (count > 0) {
      text.RichTextRuns.assign(current->Data.begin() + pos + 2,
                               current->Data.begin() + pos + 2 + 4 * count);
      text.RichTextRunsSize = 4 * count;
      text.OptionFlags |= TExcelString::kRich;
    }
  }
  return text;
}

}  // namespace

void TSheet::LoadCellRecord(TxBaseRecord& record) {
  if (!cellLoad_) cellLoad_ = std::make_unique<TCellLoadState>();
  TCellLoadState& state = *cellLoad_;
  const TBiff8XFMap* map = globals_.Get_Biff8XFMap();
  const TBiff8CellXFMapper mapper = [map](int32_t xf) { return map ? map->GetCellXF2007(xf) : xf; };
  const TFormulaContext context{&globals_.Names, &globals_.References};
  const uint16_t id = static_cast<uint16_t>(record.Id);
  // A value cell may take the place of the last formula: what follows no longer belongs to it.
  if (id != BiffId::kRow && id != BiffId::kFormula && id != BiffId::kString &&
      id != BiffId::kArray && id != BiffId::kArrayOld && id != BiffId::kTable &&
      id != BiffId::kShrFmla)
    state.LastFormula = nullptr;
  auto place = [&](TBaseRowColRecord* value) {
    const TCellPlace at = TCellPlace::Of(record);
    Cells->AddRecord(TCell::Create(at.Col, mapper(at.FileXF), value), at.Row);
  };
  switch (id) {
    case BiffId::kRow: {
      const int32_t row = record.GetWord(0);
      Cells->AddRowRecord(row, new TRowRecord(record.Data, &mapper));
      return;
    }
    case BiffId::kBlank: {
      const TCellPlace at = TCellPlace::Of(record);
      Cells->AddRecord(CreateBlankCell(at.Col, mapper(at.FileXF)), at.Row);
      return;
    }
    case BiffId::kNumber:
      place(new TNumberRecord(record.Data));
      return;
    case BiffId::kRk:
      place(new TRKRecord(record.Data));
      return;
    case BiffId::kBoolErr:
      place(new TBoolErrRecord(record.Data));
      return;
    case BiffId::kLabelSst: {
      const TCellPlace at = TCellPlace::Of(record);
      TSSTEntry* entry = globals_.SST.AttachToSST(record.GetCardinal(kLabelSstIndexOffset));
      Cells->AddRecord(TCell::Create(at.Col, mapper(at.FileXF), entry), at.Row);
      return;
    }
    case BiffId::kLabel: {
      const TCellPlace at = TCellPlace::Of(record);
      TxBaseRecord* current = &record;
      int32_t pos = kLabelTextOffset;
      const UString text = TExcelString::Create(2, current, pos, false).Value;
      TSSTEntry* entry = globals_.SST.AddString(globals_.Get_Owner(), text, {});
      Cells->AddRecord(TCell::Create(at.Col, mapper(at.FileXF), entry), at.Row);
      return;
    }
    case BiffId::kRString: {
      const TCellPlace at = TCellPlace::Of(record);
      TSSTEntry* entry = globals_.SST.AddExcelString(RStringText(record));
      Cells->AddRecord(TCell::Create(at.Col, mapper(at.FileXF), entry), at.Row);
      return;
    }
    case BiffId::kMulRk: {
      TMulRKRecord cells(record.Id, record.Data, record.Continue, mapper);
      Cells->AddMultipleCells(cells);
      return;
    }
    case BiffId::kMulBlank: {
      TMulBlankRecord cells(record.Id, record.Data, record.Continue, mapper);
      Cells->AddMultipleCells(cells);
      return;
    }
    case BiffId::kFormula: {
      const TCellPlace at = TCellPlace::Of(record);
      TFormulaRecord* formula = TFormulaRecord::CreateFromBiff8(context, record.Data);
      int64_t anchor = 0;
      if (formula->IsExp(anchor)) {
        if (const TSharedFormula* shared = state.ShrFmlas.TryGetValue(anchor)) {
          try {
            formula->MixShared(*shared->Tokens);
          } catch (...) {
            TBaseRecord::ReleaseRec(formula);
            throw;
          }
        }
      }
      // The cell list owns the record from here on, also when the row is refused.
      state.LastFormula = nullptr;
      Cells->AddRecord(TCell::Create(at.Col, mapper(at.FileXF), formula), at.Row);
      state.LastFormula = formula;
      return;
    }
    case BiffId::kString:
      if (!state.LastFormula) XlsMessages::ThrowException(4);
      state.LastFormula->SetFormulaValue(
          TStringRecord(record.Id, record.Data, record.Continue).Value());
      return;
    case BiffId::kArray:
    case BiffId::kArrayOld:
      if (!state.LastFormula) XlsMessages::ThrowException(4);
      state.LastFormula->SetArray(TArrayRecord::CreateFromBiff8(context, record.Id, record.Data));
      return;
    case BiffId::kTable:
      if (!state.LastFormula) XlsMessages::ThrowException(4);
      state.LastFormula->SetTable(TTableRecord::CreateFromBiff8(record.Id, record.Data));
      return;
    case BiffId::kShrFmla:
      LoadSharedFormula(context, record.Data, state.LastFormula, state.ShrFmlas);
      return;
    default:
      Unknown.Add(TRecordPtr<TxBaseRecord>(
          new TxBaseRecord(record.Id, std::move(record.Data), record.Continue)));
      return;
  }
}

namespace {

// Where a page-setup record stands in the order the page setup is written.
int32_t PageSetupRank(int32_t id) {
  switch (id) {
    case 0x0014:  // HEADER
      return 0;
    case 0x0015:  // FOOTER
      return 1;
    case 0x0083:  // HCENTER
      return 2;
    case 0x0084:  // VCENTER
      return 3;
    case 0x0026:
    case 0x0027:
    case 0x0028:
    case 0x0029:  // margins
      return 4;
    case BiffId::kPls:
      return 5;
    case BiffId::kSetup:
      return 6;
    case 0x0033:  // PRINTSIZE
      return 7;
    default:  // HEADERFOOTER
      return 8;
  }
}

// Adds `record` when the page setup has none of its id, in its place of the written order.
void EnsurePageSetupRecord(TSheetObjectRecords& pageSetup, TxBaseRecord* record) {
  TRecordPtr<TxBaseRecord> owned(record);
  if (pageSetup.IndexOf(static_cast<uint16_t>(owned->Id)) >= 0) return;
  const int32_t rank = PageSetupRank(owned->Id);
  int32_t at = 0;
  while (at < pageSetup.Get_Count() && PageSetupRank(pageSetup.Get_Item(at)->Id) <= rank) ++at;
  pageSetup.Insert(at, std::move(owned));
}

}  // namespace

void TSheet::SetPageSetupData(uint16_t id, TBytes data) {
  const int32_t index = PageSetup.IndexOf(id);
  if (index >= 0) {
    TxBaseRecord& record = *PageSetup.Get_Item(index);
    record.Data = std::move(data);
    record.Continue.reset();
    return;
  }
  EnsurePageSetupRecord(PageSetup, new TxBaseRecord(id, std::move(data)));
}

void TSheet::ReplacePageSetupRecord(TRecordPtr<TxBaseRecord> record) {
  PageSetup.RemoveAll(static_cast<uint16_t>(record->Id));
  EnsurePageSetupRecord(PageSetup, record.release());
}

namespace {

// Every XLS sheet has a header, a footer, the centring options and a SETUP; a sheet made in
// memory or read from a package may not hold them. Adds the missing ones, as defaults, in their
// places of the written order, and answers what it added.
std::vector<std::pair<uint16_t, TBytes>> SupplyRequiredPageSetup(TSheetObjectRecords& pageSetup) {
  std::vector<std::pair<uint16_t, TBytes>> supplied;
  auto supply = [&](TxBaseRecord* record) {
    supplied.emplace_back(static_cast<uint16_t>(record->Id), record->Data);
    EnsurePageSetupRecord(pageSetup, record);
  };
  for (const uint16_t id : {BiffId::kHeader, BiffId::kFooter})
    if (pageSetup.IndexOf(id) < 0) supply(new TxBaseRecord(id, TBytes{}));
  for (const uint16_t id : {BiffId::kHCenter, BiffId::kVCenter})
    if (pageSetup.IndexOf(id) < 0) supply(new TxBaseRecord(id, TBytes{0, 0}));
  if (pageSetup.IndexOf(BiffId::kSetup) < 0) supply(new TSetupRecord());
  return supplied;
}

// Sheets made without EnsureRequiredRecords (the settings of a chart sheet kept as read) are
// completed when written. Null when nothing is missing.
std::unique_ptr<TSheetObjectRecords> CompletedPageSetup(const TSheetObjectRecords& pageSetup) {
  constexpr uint16_t kRequired[] = {BiffId::kHeader, BiffId::kFooter, BiffId::kHCenter,
                                    BiffId::kVCenter, BiffId::kSetup};
  if (std::all_of(std::begin(kRequired), std::end(kRequired),
                  [&](uint16_t id) { return pageSetup.IndexOf(id) >= 0; }))
    return nullptr;
  auto completed = std::make_unique<TSheetObjectRecords>();
  completed->CopyFrom(pageSetup, nullptr);
  SupplyRequiredPageSetup(*completed);
  return completed;
}

}  // namespace

void TSheet::EnsurePageSetupRecords() {
  for (auto& supplied : SupplyRequiredPageSetup(PageSetup))
    suppliedPageSetup_.push_back(std::move(supplied));
}

std::unique_ptr<TSheetObjectRecords> TSheet::PageSetupAsRead() const {
  auto records = std::make_unique<TSheetObjectRecords>();
  records->CopyFrom(PageSetup, nullptr);
  for (const auto& [id, data] : suppliedPageSetup_) {
    const int32_t index = records->IndexOf(id);
    if (index < 0) continue;
    const TxBaseRecord& record = *records->Get_Item(index);
    if (record.Data == data && !record.Continue) records->RemoveAt(index);
  }
  return records;
}

void TSheet::EnsureRequiredRecords() {
  EnsureSectionRecords();
  EnsurePageSetupRecords();
  SortAndFilter.EnsureRequiredRecords();
  // The view setters change WINDOW2 and have nothing to change without one.
  Window.EnsureRequiredRecords(static_cast<int32_t>(Get_SheetType()));
}

void TSheet::EnsureSectionRecords() {
  if (!Get_BOF()) SetBOF(TBOFRecord::CreateEmptyWorksheet(Get_SheetType()));
  if (!Get_EOF()) SetEOF(TRecordPtr<TEOFRecord>(new TEOFRecord()));
  SheetGlobals->EnsureRequiredRecords();
}

void TSheet::FixGuts() {
  const TGutsRecord* guts = SheetGlobals->Guts.get();
  if (!guts || !guts->NeedsRecalc) return;
  SheetGlobals->PrepareToSave(Cells->CalcRowGuts(), MaxColOutlineLevel());
}

int32_t TSheet::MaxColOutlineLevel() const { return Columns->MaxOutlineLevel(); }

void TSheet::ResetSheetSettings() {
  bool hasSetup = false;
  for (int32_t i = 0; i < PageSetup.Get_Count(); ++i) {
    TxBaseRecord& record = *PageSetup.Get_Item(i);
    if (record.Id != BiffId::kSetup) continue;
    hasSetup = true;
    if (record.Data.size() >= 12)
      record.SetWord(10, record.GetWord(10) | TSetupRecord::kNotInitialised);
  }
  if (hasSetup) PageSetup.RemoveAll(BiffId::kPls);
}

// ---- TSheet: sizes and saving

int64_t TSheet::TotalSize(const TOle2EncryptionData* encryption, bool hashingFlag) {
  return TBaseSection::TotalSize(encryption, hashingFlag) + TotalSheetSize(TXlsCellRange::Null());
}

int64_t TSheet::TotalRangeSize(int32_t sheetIndex, const TXlsCellRange& range,
                               const TOle2EncryptionData* encryption, bool hashingFlag) {
  return TBaseSection::TotalRangeSize(sheetIndex, range, encryption, hashingFlag) +
         TotalSheetSize(range);
}

int64_t TSheet::TotalSheetSize(const TXlsCellRange& range) const {
  const TSheetType type = Get_SheetType();
  const bool dialog = type == TSheetType::Dialog;
  const bool worksheet = type == TSheetType::Worksheet;
  const bool whole = range.IsNull();
  int64_t total = 0;
  if (Get_International()) total += TWordRecord::StandardSize();
  total += CalcOptions.TotalSize();
  total += SheetGlobals->TotalSize(range);
  const std::unique_ptr<TSheetObjectRecords> completed = CompletedPageSetup(PageSetup);
  total += (completed ? *completed : PageSetup).TotalSize();
  if (!dialog) total += SizeOf(BgPic);
  total += AfterPageSetup.TotalSize();
  total += dialog ? Protection->TotalSizeDialogSheet() : Protection->TotalSizeFirst();
  total += ColumnsSize(*Columns, dialog);
  if (worksheet) total += Scenarios.TotalSize();
  if (!dialog) total += SortAndFilter.TotalSize();
  total += Cells->TotalSize(range);
  if (whole) total += Drawing.TotalSize() + HeaderImages.TotalSize() + Notes.TotalSize();
  if (worksheet) total += PivotViews.TotalSize();
  if (!dialog) total += DataConnections.TotalSize();
  total += Window.TotalSize(dialog);
  total += CustomViews.TotalSize();
  if (!dialog) {
    total += AfterWindow.TotalSize() + Columns->StandardWidthSize();
    if (worksheet)
      total += MergedCells.TotalSize(range) + SizeOf(LabelRanges) + QueryTables.TotalSize();
    total += SizeOf(Phonetic);
    if (worksheet)
      total +=
          CondFormats.TotalSize(range) + HLinks.TotalSize(range) + DataValidations.TotalSize(range);
  }
  total += SizeOf(CodeName);
  if (worksheet) total += WebPub.TotalSize();
  if (!dialog) total += BeforeExt.TotalSize();
  total += SizeOf(SheetExt);
  total += Protection->TotalSizeSecond() + FeatureHeaders.TotalSize();
  total += Features.TotalSize() + TableFeatures.TotalSize() + Unknown.TotalSize();
  if (worksheet && whole) total += TableRecords()->TotalSize();
  return total;
}

void TSheet::SaveGenericSheet(IDataStream& s, TSaveData& sd, const TXlsCellRange& range) {
  if (!Get_BOF() || !Get_EOF()) XlsMessages::ThrowException(29);
  FixGuts();
  const TSheetType type = Get_SheetType();
  const bool dialog = type == TSheetType::Dialog;
  const bool worksheet = type == TSheetType::Worksheet;
  const bool whole = range.IsNull();
  const TXlsCellRange all = TXlsCellRange::Null();
  Get_BOF()->SaveToStream(s, sd, 0);
  if (Get_International()) {
    s.WriteHeader(BiffId::kIntl, 2);
    s.Write16(0);
  }
  CalcOptions.SaveToStream(s);
  SheetGlobals->SaveToStream(s, sd, range);
  const std::unique_ptr<TSheetObjectRecords> completed = CompletedPageSetup(PageSetup);
  (completed ? *completed : PageSetup).SaveToStream(s, sd, all);
  if (!dialog) SaveIf(BgPic, s, sd);
  AfterPageSetup.SaveToStream(s, sd, all);
  // A dialog sheet holds neither objects nor scenarios to protect; its column runs are not
  // written.
  if (dialog)
    Protection->SaveDialogSheetProtect(s, sd);
  else
    Protection->SaveFirstPart(s, sd);
  SaveColumns(*Columns, dialog, s, sd);
  if (worksheet) Scenarios.SaveToStream(s, sd, all);
  if (!dialog) SortAndFilter.SaveToStream(s, sd, all);
  Cells->SaveToStream(s, sd, range);
  if (whole) {
    Drawing.SaveToStream(s, sd, all);
    HeaderImages.SaveToStream(s, sd, all);
    Notes.SaveToStream(s, sd, all);
  }
  if (worksheet) PivotViews.SaveToStream(s, sd, all);
  if (!dialog) DataConnections.SaveToStream(s, sd, all);
  Window.SaveToStream(s, sd, dialog);
  CustomViews.SaveToStream(s, sd, all);
  if (!dialog) {
    AfterWindow.SaveToStream(s, sd, all);
    Columns->SaveStandardWidth(s);
    if (worksheet) {
      MergedCells.SaveToStream(s, sd, range);
      SaveIf(LabelRanges, s, sd);
      QueryTables.SaveToStream(s, sd, all);
    }
    SaveIf(Phonetic, s, sd);
    if (worksheet) {
      CondFormats.SaveToStream(s, sd, range);
      HLinks.SaveToStream(s, sd, range);
      DataValidations.SaveToStream(s, sd, range);
    }
  }
  SaveIf(CodeName, s, sd);
  if (worksheet) WebPub.SaveToStream(s, sd, all);
  if (!dialog) BeforeExt.SaveToStream(s, sd, all);
  SaveIf(SheetExt, s, sd);
  Protection->SaveSecondPart(s, sd);
  FeatureHeaders.SaveToStream(s, sd, all);
  Features.SaveToStream(s, sd, all);
  TableFeatures.SaveToStream(s, sd, all);
  if (worksheet && whole) TableRecords()->SaveToStream(s, sd, all);
  Unknown.SaveToStream(s, sd, all);
  Get_EOF()->SaveToStream(s, sd, 0);
}

void TSheet::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  SaveGenericSheet(dataStream, saveData, TXlsCellRange::Null());
}

void TSheet::SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t,
                               const TXlsCellRange& range) {
  SaveGenericSheet(dataStream, saveData, range);
}

namespace {

constexpr int32_t kSectionNotLoaded = 29;

/// The default column width in the Pocket Excel form: six bytes, the width in characters at the
/// fourth.
void SaveDefColWidthToPxl(TPxlStream& pxlStream, const TColInfoList& columns) {
  pxlStream.WriteByte(static_cast<uint8_t>(BiffId::kDefColWidth));
  const TBytes body = {
      0, 0, 0, static_cast<uint8_t>(std::clamp(columns.Get_DefColWidthChars(), 0, 255)), 0, 0};
  pxlStream.Write(body);
}

/// A column run in the Pocket Excel form the loader reads back: columns, width and XF as words,
/// then an options byte whose bit 0 hides the columns. Pocket Excel sheets end at column 255.
void SaveColInfoToPxl(TPxlStream& pxlStream, const TColInfo& run) {
  constexpr int32_t kPxlLastCol = 255;
  if (run.FirstCol > kPxlLastCol) return;
  pxlStream.WriteByte(static_cast<uint8_t>(BiffId::kColInfo));
  pxlStream.Write16(static_cast<uint16_t>(run.FirstCol));
  pxlStream.Write16(static_cast<uint16_t>(std::min(run.LastCol, kPxlLastCol)));
  pxlStream.Write16(static_cast<uint16_t>(run.Width));
  pxlStream.Write16(static_cast<uint16_t>(run.XF));
  pxlStream.WriteByte(static_cast<uint8_t>(run.Options & TColInfo::kHidden));
}

}  // namespace

void TSheet::MergeFromPxlSheet(TSheet& pxl, int32_t xfOffset) {
  if (SheetGlobals && pxl.SheetGlobals) SheetGlobals->MergeFromPxl(*pxl.SheetGlobals);
  if (Columns && pxl.Columns) {
    Columns->Clear();
    Columns->CopyFrom(*pxl.Columns);
    for (int32_t i = 0; i < Columns->Get_Count(); ++i) Columns->ColumnAtPos(i)->XF += xfOffset;
  }
  if (Cells && pxl.Cells) Cells->MergeFromPxlCells(*pxl.Cells, xfOffset);
  Window.MergeFromPxl(pxl.Window);
  if (pxl.Window.Selection) Window.Selection.swap(pxl.Window.Selection);
}

void TSheet::SaveToPxl(TPxlStream& pxlStream, TPxlSaveData& saveData) {
  if (!Get_BOF() || !Get_EOF()) XlsMessages::ThrowException(kSectionNotLoaded);
  // The globals leave the sheets not written out of the sheet list.
  if (!Get_WrittenToPxl()) return;
  saveData.CurrentSheet = this;
  Get_BOF()->SaveToPxl(pxlStream, saveData, 0);
  if (SheetGlobals && SheetGlobals->DefRowHeight) {
    SheetGlobals->DefRowHeight->SaveToPxl(pxlStream, saveData, 0);
  }
  SaveDefColWidthToPxl(pxlStream, *Columns);
  for (int32_t i = 0; i < Columns->Get_Count(); ++i) {
    SaveColInfoToPxl(pxlStream, *Columns->ColumnAtPos(i));
  }
  if (Cells) Cells->SaveToPxl(pxlStream, saveData);
  // The window first (WINDOW2, PANE), then the selection of its top-left pane.
  Window.SaveToPxl(pxlStream, saveData);
  Window.Selection->SaveToPxl(pxlStream);
  Get_EOF()->SaveToPxl(pxlStream, saveData, 0);
}

namespace {

const TKeptPart* FindKeptPart(const TKeptPartList& parts, UStringView relationshipId) {
  for (const auto& part : parts)
    if (part->Relationship.Id == relationshipId) return part.get();
  return nullptr;
}

// Gives every part of the tree a key of its own (its name as read and `suffix`), noting each
// old key's new one: the copy is written as parts of its own, not over the original's.
void RekeyParts(TKeptPart& part, UStringView suffix, std::map<UString, UString>& keys) {
  if (!part.PartName.empty()) {
    UString key = part.PartName + u"#" + UString(suffix);
    keys[part.PartName] = key;
    part.PartName = std::move(key);
  }
  for (auto& child : part.Children) RekeyParts(*child, suffix, keys);
}

// Points the parts of the tree that `keys` names at their new keys.
void UseNewKeys(TKeptPart& part, const std::map<UString, UString>& keys) {
  if (const auto key = keys.find(part.PartName); key != keys.end()) part.PartName = key->second;
  for (auto& child : part.Children) UseNewKeys(*child, keys);
}

// Copies of the parts of `from` that go with a copy of the sheet, under keys of their own (the
// copy's guid), so that a save writes them as parts of the copy, images and charts included,
// beside the original's; relationship ids stay as read, as the kept XML names them.
UString CopyKeySuffix(const TSheetGuid& copy) {
  UString suffix = u"sheet-";
  for (uint8_t b : copy) suffix += rtl::IntToStr(b) + u".";
  return suffix;
}

void CopySheetParts(const TKeptPartList& from, TKeptPartList& to, const TSheetGuid& copy) {
  const UString suffix = CopyKeySuffix(copy);
  std::map<UString, UString> keys;
  for (const auto& part : from) {
    if (!TKeptPart::GoesWithSheetCopy(part->Relationship.Type)) continue;
    auto partCopy = part->Clone();
    RekeyParts(*partCopy, suffix, keys);
    to.Add(std::move(partCopy));
  }
}

// A copy of a sheet kept whole as its own part (a chart sheet read from a package): the part
// under a key of the copy, with what goes with a sheet copy (its drawing and the charts it
// shows) as parts of its own, so that a save writes the copy beside the original.
std::unique_ptr<TKeptPart> CopySheetPart(const TKeptPart& part, const TSheetGuid& copy) {
  auto partCopy = std::make_unique<TKeptPart>();
  partCopy->Relationship = part.Relationship;
  partCopy->ContentType = part.ContentType;
  partCopy->Data = part.Data;
  partCopy->PartName = part.PartName;
  partCopy->Repeated = part.Repeated;
  for (const auto& child : part.Children)
    if (TKeptPart::GoesWithSheetCopy(child->Relationship.Type))
      partCopy->Children.push_back(child->Clone());
  std::map<UString, UString> keys;
  RekeyParts(*partCopy, CopyKeySuffix(copy), keys);
  return partCopy;
}

}  // namespace

// ---- TSheet: copy and clear

void TSheet::CopyTo(TSheet& t, TSheetInfo* info, bool full) const {
  if (Get_BOF())
    t.SetBOF(TRecordPtr<TBOFRecord>(static_cast<TBOFRecord*>(Get_BOF()->DoCopyTo(info))));
  if (Get_EOF())
    t.SetEOF(TRecordPtr<TEOFRecord>(static_cast<TEOFRecord*>(Get_EOF()->DoCopyTo(info))));
  t.SheetGlobals = SheetGlobals->Clone(info);
  t.CalcOptions.CalcMode = CalcOptions.CalcMode;
  t.CalcOptions.CalcCount = CalcOptions.CalcCount;
  t.CalcOptions.A1 = CalcOptions.A1;
  t.CalcOptions.Iteration = CalcOptions.Iteration;
  t.CalcOptions.Delta = CalcOptions.Delta;
  t.CalcOptions.SaveRecalc = CalcOptions.SaveRecalc;
  t.PageSetup.CopyFrom(PageSetup, info);
  t.pageSetupFromXlsx_ = pageSetupFromXlsx_;
  t.suppliedPageSetup_ = suppliedPageSetup_;
  t.BgPic = CloneRec(BgPic, info);
  t.AfterPageSetup.CopyFrom(AfterPageSetup, info);
  t.Protection = Protection->Clone();
  t.FeatureHeaders.CopyFrom(FeatureHeaders, info);
  t.Scenarios.CopyFrom(Scenarios, info);
  t.SortAndFilter.CopyFrom(SortAndFilter, info);
  t.FilterMode = FilterMode;
  t.DataConnections.CopyFrom(DataConnections, info);
  t.Window.CopyFrom(Window);
  t.LabelRanges = CloneRec(LabelRanges, info);
  t.QueryTables.CopyFrom(QueryTables, info);
  t.Phonetic = CloneRec(Phonetic, info);
  // A copy has no code name of its own: two sheets may not share one.
  t.WebPub.CopyFrom(WebPub, info);
  // Before the tables: the formulas of what a package kept name a table renamed in the copy as
  // the cells' formulas do.
  t.KeptAnchors = KeptAnchors;
  if (full) {
    // What the sheet holds, as against how it is set up.
    t.Columns->CopyFrom(*Columns);
    t.Dimensions = CloneRec(Dimensions, info);
    t.Cells->CopyFrom(*Cells, info);
    t.Cells->CopyKeptXml(*Cells);
    t.Cells->KeepFormulaResults(*Cells);
    if (info && info->DiffWorkbook()) {
      // Formats and texts are entries of the tables of the workbook the copy now belongs to.
      t.Cells->TakeTablesOfCopy(*info);
      for (int32_t i = 0; i < t.Columns->Get_Count(); ++i) {
        TColInfo* run = t.Columns->ColumnAtPos(i);
        run->XF = info->CopyCellXF(run->XF);
      }
    }
    // Comments, autofilter arrows, shapes and pictures are made again by the workbook the copy
    // goes to.
    const bool madeAgain = info && info->DiffWorkbook() && CanMakeObjectsAgainElsewhere();
    if (!madeAgain) {
      t.Drawing.CopyFrom(Drawing, info);
      t.Notes.CopyFrom(Notes, info);
    }
    t.HeaderImages.CopyFrom(HeaderImages, info);
    t.PivotViews.CopyFrom(PivotViews, info);
    t.CustomViews.CopyFrom(CustomViews, info);
    if (info && info->DiffWorkbook()) CopyUserViewsOf(*info);
    t.AfterWindow.CopyFrom(AfterWindow, info);
    t.MergedCells.CopyFrom(MergedCells);
    t.CondFormats.CopyFrom(CondFormats, info);
    t.HLinks.CopyFrom(HLinks, info);
    t.DataValidations.CopyFrom(DataValidations, info);
    t.BeforeExt.CopyFrom(BeforeExt, info);
    t.SheetExt.reset(static_cast<TSheetExtRecord*>(TBaseRecord::Clone(SheetExt.get(), info)));
    if (info && info->DiffWorkbook()) t.KeepTabColorOfCopy(*this, *info);
    t.Features.CopyFrom(Features, info);
    t.TableFeatures.CopyFrom(TableFeatures, info);
    // A chart sheet's shapes take ids of their own in the drawing group the copy belongs to,
    // within the workbook too: ids two drawings share would make one shape stand for another.
    if (info && info->DestGlobals && Get_SheetType() == TSheetType::Chart)
      TDrawing::CopyChartSheetRecords(Unknown, t.Unknown, *info);
    else
      t.Unknown.CopyFrom(Unknown, info);
    CopyXlsxTablesTo(t, info);
    // Each pivot table copy shows the same cache as its original (another workbook's copy of
    // it, TakePivotCachesAlong); a copy has no timelines.
    XlsxPivotTables.CopyTo(t.XlsxPivotTables);
  }
  // What a package kept as read (conditional formats, validations, extension lists, the drawing
  // and its charts) goes with every copy, one of the settings only too: the model holds no other
  // form of it, so leaving it behind would lose it. What describes it comes along with it.
  t.SetFutureStorage(TFutureStorage::Clone(Get_FutureStorage()));
  t.unknownExtLst_ = TFutureStorage::Clone(unknownExtLst_.get());
  t.KeptXmlNamingCells = KeptXmlNamingCells;
  t.KeptXmlNamingCellsElsewhere = KeptXmlNamingCellsElsewhere;
  t.KeptXmlNotFollowing = KeptXmlNotFollowing;
  t.KeptXmlFormulas = KeptXmlFormulas;
  t.KeptXmlSheetName = KeptXmlSheetName;
  t.KeptXmlRenamedSheets = KeptXmlRenamedSheets;
  // The slicer parts its lists relate belong to the original (CopySheetParts leaves them, in the
  // workbook too: a slicer's name is the workbook's), so a copy leaves the lists with them rather
  // than naming relationships it does not have.
  t.SlicerListsLeftBehind = true;
  if (full) CopySheetParts(KeptParts, t.KeptParts, t.Get_Guid());
  if (full && KeptSheetPart) t.KeptSheetPart = CopySheetPart(*KeptSheetPart, t.Get_Guid());
  t.PackageChartCount = PackageChartCount;
  CopyKindTo(t);
}

namespace {

// A kept XML formula of `sheet` (sheet `sheetIndex` of its workbook) as that workbook's tokens;
// none when it does not read. `why` says so, or that it names another workbook or a table:
// their numbers and names may differ in another workbook, and the copy takes the text as it is.
std::optional<TParsedTokenList> KeptXmlFormulaTokens(const TSheet& sheet, int32_t sheetIndex,
                                                     UStringView text, UString* why = nullptr) {
  bool quoted = false;
  for (const char16_t c : text) {
    if (c == u'"') quoted = !quoted;
    if (c == u'[' && !quoted) {
      if (why) *why = u" naming another workbook or a table";
      return std::nullopt;
    }
  }
  if (why) *why = u" whose formulas cannot be read";
  try {
    TFormulaConvertTextToInternal parser(sheet.Cells->Get_FormulaContext(), sheetIndex, false,
                                         u"=" + UString(text));
    parser.SetReadingXlsx(true);
    if (parser.Parse()) return parser.GetTokens();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

void TSheet::TakeKeptXmlNamesAlong(const TSheetInfo& sheetInfo) const {
  if (!sheetInfo.DiffWorkbook() || !sheetInfo.SourceSheet) return;
  std::vector<UString> texts;
  for (const TKeptXmlFormula& f : KeptXmlFormulas) texts.push_back(f.Text);
  for (const TKeptFormula& f : KeptAnchors.EntryFormulas)
    if (!f.Tokens) texts.push_back(f.Text);
  for (const UString& text : texts) {
    std::optional<TParsedTokenList> tokens =
        KeptXmlFormulaTokens(*sheetInfo.SourceSheet, sheetInfo.SourceFormulaSheet, text);
    if (!tokens) continue;
    try {
      sheetInfo.CopyTokens(*tokens);
    } catch (const EVivuZedException&) {
      // Checked beforehand; the copy is in place and keeps the text as it stands.
    }
  }
}

namespace {

// The book of `references` a kept OLE object's link names (one a copy pointed it at, else the
// link of the number read) and the item it takes from it; -1 for a link that does not read or
// names no book.
int32_t BookOfKeptOleLink(const TReferences& references, const TKeptOleLink& link, UString& item) {
  int32_t number = 0;
  if (!TKeptOleLink::Parse(link.Read, number, item)) return -1;
  return link.Book >= 0 ? link.Book : references.BookOfXlsxLink(number);
}

}  // namespace

void TSheet::TakeOleLinksAlong(const TSheetInfo& sheetInfo) {
  if (!sheetInfo.DiffWorkbook() || !sheetInfo.Get_SourceReferences()) return;
  const TReferences& source = *sheetInfo.Get_SourceReferences();
  for (TKeptOleLink& link : KeptAnchors.OleLinks) {
    UString item;
    const int32_t book = BookOfKeptOleLink(source, link, item);
    // Checked beforehand; one that could not come keeps its text.
    const int32_t copy = book < 0 ? -1 : globals_.References.CopyOleLink(source, book, item);
    if (copy >= 0) link.Book = copy;
  }
}

void TSheet::CheckCopyWithinWorkbook() const { TableFeatures.CheckCopy(nullptr); }

void TSheet::CheckCopyBetweenWorkbooks(const TSheetInfo& sheetInfo) const {
  if (!sheetInfo.DiffWorkbook()) return;
  auto refuse = [](bool holding, const char16_t* what) {
    if (holding) XlsMessages::ThrowException(kErrNotSupported, {UString(what)});
  };
  // A chart sheet goes with its chart's formulas made the other workbook's: an XLS file's as its
  // records, a package's as its parts. Other sheets kept unread may name cells in ways nothing
  // here reads.
  if (const auto* kept = dynamic_cast<const TVzUnsupportedSheet*>(this)) {
    refuse(!kept->FollowsEdits(), u"sheets kept as records copied from another workbook");
    if (kept->HoldsBiffRecords()) TDrawing::CheckChartSheetCopy(Unknown, sheetInfo);
  }
  // Comments, shapes and pictures without formulas, and the arrows of an autofilter, are made
  // again in the other workbook; a drawing holding more (charts, controls, groups) is copied
  // whole, with its pictures, fonts and formulas made the other workbook's.
  if (!CanMakeObjectsAgainElsewhere()) Drawing.CheckCopyBetweenWorkbooks(sheetInfo);
  HeaderImages.CheckCopyBetweenWorkbooks(sheetInfo);
  CheckPivotViewsCopy(sheetInfo);
  CheckPivotTablesCopy(sheetInfo);
  CheckQueryTablesCopy(sheetInfo);
  TableFeatures.CheckCopy(&sheetInfo);
  if (!KeptXmlNamingCellsElsewhere.empty())
    XlsMessages::ThrowException(
        kErrNotSupported, {KeptXmlNamingCellsElsewhere +
                           u" naming more than cells of its sheet, copied from another workbook"});
  // A linked OLE object takes the link it names along.
  for (const TKeptOleLink& link : KeptAnchors.OleLinks) {
    UString item;
    const int32_t book = BookOfKeptOleLink(globals_.References, link, item);
    const TReferences::TOleLinkCopy can =
        sheetInfo.DestGlobals->References.CanCopyOleLink(globals_.References, book, item);
    if (can == TReferences::TOleLinkCopy::SourceLacks)
      refuse(true, u"OLE objects linked through a link the workbook they are copied from lacks");
    if (can == TReferences::TOleLinkCopy::ReferencesUsedUp)
      refuse(true,
             u"OLE objects linked to another document, into a workbook whose 65,535 sheet "
             u"references are used up");
  }
  // What goes along as its text names sheets and names of the other workbook by their names.
  for (const TKeptXmlFormula& f : KeptXmlFormulas) {
    UString why;
    const std::optional<TParsedTokenList> tokens =
        KeptXmlFormulaTokens(*this, sheetInfo.SourceFormulaSheet, f.Text, &why);
    if (!tokens)
      XlsMessages::ThrowException(kErrNotSupported,
                                  {f.What + why + u", copied from another workbook"});
    sheetInfo.CheckCopyTokens(*tokens);
  }
  // Cells that content kept inside rows and cells names would be another workbook's.
  refuse(Cells->KeptXmlNamesCells(), u"row and cell content kept as read that names cells");
  Cells->CheckCopyBetweenWorkbooks(sheetInfo);
  auto check = [&](const TParsedTokenList& tokens) { sheetInfo.CheckCopyTokens(tokens); };
  auto checkWithoutLinks = [&](const TParsedTokenList& tokens) {
    sheetInfo.CheckCopyTokensWithoutLinks(tokens);
  };
  CondFormats.ForEachFormula(checkWithoutLinks);
  DataValidations.ForEachFormula(checkWithoutLinks);
  // A chart the package drawing keeps (a control, a sparkline group) goes with its formulas
  // made the other workbook's; one that cannot be read could not be.
  KeptAnchors.ForEachObjectFormula([&](UStringView what, const TKeptFormula& f) {
    if (!f.Tokens && !f.What.empty()) {
      // An extension entry's formula that did not read when the sheet was loaded goes as its
      // text, once it reads now (TakeKeptXmlNamesAlong).
      UString why;
      const std::optional<TParsedTokenList> tokens =
          KeptXmlFormulaTokens(*this, sheetInfo.SourceFormulaSheet, f.Text, &why);
      if (!tokens)
        XlsMessages::ThrowException(kErrNotSupported,
                                    {UString(what) + why + u", copied from another workbook"});
      check(*tokens);
      return;
    }
    if (!f.Tokens)
      XlsMessages::ThrowException(
          kErrNotSupported,
          {UString(what) + u" whose formulas cannot be read copied from another workbook"});
    check(*f.Tokens);
  });
  // So do the conditional formats and validations it keeps as read.
  for (const TKeptRule& rule : KeptAnchors.Rules) {
    for (const TKeptFormula& f : rule.Formulas) {
      refuse(!f.Tokens, rule.What.c_str());
      checkWithoutLinks(*f.Tokens);
    }
  }
}

bool TSheet::HasFilterMode() const {
  if (FilterMode) return true;
  for (int32_t i = 0; i < SortAndFilter.Get_Count(); ++i)
    if (SortAndFilter.Get_Item(i)->Id == BiffId::kFilterMode) return true;
  return false;
}

bool TSheet::HasExternRefs() const {
  const IFormulaReferences* refs = &globals_.References;
  if (Drawing.HasExternRefs(refs)) return true;
  // A chart sheet keeps its chart among the records it does not read.
  return Get_SheetType() == TSheetType::Chart && TDrawing::HasExternRefs(Unknown, refs);
}

std::optional<TCommentProperties> TSheet::GetCommentProperties(int32_t row, int32_t col) const {
  // NOTE: row, column, flags (0x0002: always shown), the object's id, then the author.
  constexpr int32_t kAuthorOffset = 8;
  constexpr int32_t kShown = 0x0002;
  for (int32_t i = 0; i < Notes.Get_Count(); ++i) {
    const TxBaseRecord& note = *Notes.Get_Item(i);
    if (note.Get_DataSize() < kAuthorOffset || note.GetWord(0) != row || note.GetWord(2) != col)
      continue;
    TCommentProperties properties;
    properties.ObjectId = note.GetWord(6);
    properties.Shown = (note.GetWord(4) & kShown) != 0;
    if (note.Get_DataSize() > kAuthorOffset)
      StrOps::GetSimpleString(true, note.Data, kAuthorOffset, false, 0, properties.Author);
    properties.Box = Drawing.ObjectAnchor(properties.ObjectId);
    return properties;
  }
  return std::nullopt;
}

void TSheet::LoadColumnDefaults(const TColumnDefaultRecord& defaults) {
  const TBiff8XFMap* map = globals_.Get_Biff8XFMap();
  const int32_t first = defaults.Get_FirstColumn();
  const int32_t lastColumn = Columns->Get_SheetLastColumn();
  for (int32_t i = 0; i < defaults.Get_ColumnCount() && first + i <= lastColumn; ++i) {
    const int32_t xf = defaults.Get_XF(i);
    if (xf <= 0) continue;
    const int32_t cellXF = map ? map->GetCellXF2007(xf) : xf;
    Columns->SetColFormat(first + i, first + i, cellXF);
  }
}

int32_t TSheet::AddComments(const std::vector<TNewComment>& comments) {
  constexpr size_t kMaxAuthor = 54;
  constexpr int32_t kShown = 0x0002;
  // The cells that have a note: a cell holds one comment.
  std::set<std::pair<int32_t, int32_t>> taken;
  for (int32_t i = 0; i < Notes.Get_Count(); ++i) {
    const TxBaseRecord& note = *Notes.Get_Item(i);
    if (note.Get_DataSize() >= 4) taken.emplace(note.GetWord(0), note.GetWord(2));
  }
  std::vector<const TNewComment*> added;
  std::vector<TDrawing::TNewNote> boxes;
  for (const TNewComment& c : comments) {
    if (c.Row < 0 || c.Row > TVzConsts::kXlsLastRow) XlsMessages::ThrowException(37, {c.Row + 1});
    if (c.Col < 0 || c.Col > TVzConsts::kXlsLastCol) XlsMessages::ThrowException(38, {c.Col + 1});
    if (!taken.emplace(c.Row, c.Col).second) continue;
    // The box stands right of the cell (left of it at the last columns), from the row above
    // over four rows, as a new comment is shown; one given keeps its cells while on the grid.
    const int32_t left = c.Col + 3 <= TVzConsts::kXlsLastCol - 1 ? c.Col + 1 : c.Col - 3;
    const int32_t top = std::min(std::max(c.Row - 1, 0), TVzConsts::kXlsLastRow - 5);
    // With offsets the far corner may lie in the first cell itself.
    const TXlsCellRange& b = c.Box;
    const int32_t least = c.Offsets.IsZero() ? 0 : 1;
    const bool boxFits = !b.IsNull() && b.Top >= 0 && b.Left >= 0 && b.Bottom + least >= b.Top &&
                         b.Right + least >= b.Left && b.Bottom < TVzConsts::kXlsLastRow &&
                         b.Right < TVzConsts::kXlsLastCol;
    boxes.push_back({boxFits ? b : TXlsCellRange::Create(top, left, top + 3, left + 2), c.Text,
                     c.Shown, c.Runs, boxFits ? c.Offsets : TShapeOffsets{}, c.FillColor,
                     c.HorizontalAlignment, c.VerticalAlignment, c.Look, c.Settings});
    added.push_back(&c);
  }
  const std::vector<int32_t> objectIds = Drawing.AddNoteShapes(globals_, boxes);
  for (size_t i = 0; i < added.size(); ++i) {
    const TNewComment& c = *added[i];
    TBytes note;
    for (const int32_t v : {c.Row, c.Col, c.Shown ? kShown : 0, objectIds[i]}) {
      note.push_back(static_cast<uint8_t>(v));
      note.push_back(static_cast<uint8_t>(v >> 8));
    }
    const UStringView author = UStringView(c.Author).substr(0, kMaxAuthor);
    const bool wide =
        std::any_of(author.begin(), author.end(), [](char16_t ch) { return ch > 0xFF; });
    note.push_back(static_cast<uint8_t>(author.size()));
    note.push_back(0);
    note.push_back(wide ? 1 : 0);
    for (const char16_t ch : author) {
      note.push_back(static_cast<uint8_t>(ch));
      if (wide) note.push_back(static_cast<uint8_t>(ch >> 8));
    }
    note.push_back(0);  // the padding byte after the author
    Notes.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kNote, std::move(note))));
  }
  return static_cast<int32_t>(added.size());
}

void TSheet::CopyCommentsFrom(const TSheet& source, const TSheetInfo& sheetInfo) {
  const TXlsCellRange everything =
      TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), TVzConsts::Get_Max_Columns());
  std::vector<TNewComment> comments = source.NoteCopies(everything, {{0, 0}});
  for (TNewComment& c : comments)
    for (auto& run : c.Runs) run.second = sheetInfo.CopyFont(run.second);
  AddComments(comments);
}

namespace {

/// Whether an OBJ record holds nothing that names its workbook's cells, names or macros: only
/// its common part, clipboard format, picture options, group and note data.
bool ObjHoldsNoFormulas(const TBytes& obj) {
  constexpr int32_t kEnd = 0x00, kGmo = 0x06, kCf = 0x07, kPioGrbit = 0x08, kNts = 0x0D,
                    kCmo = 0x15;
  for (size_t at = 0; at + 4 <= obj.size();) {
    const int32_t ft = BitOps::GetWord(obj, static_cast<int64_t>(at));
    if (ft == kEnd) return true;
    if (ft != kGmo && ft != kCf && ft != kPioGrbit && ft != kNts && ft != kCmo) return false;
    at += 4 + static_cast<size_t>(BitOps::GetWord(obj, static_cast<int64_t>(at) + 2));
  }
  return true;
}

/// The drawing objects of `sheet` a copy in another workbook makes again, read from its
/// drawing; comments' boxes and autofilter arrows are made again on their own.
std::vector<TDrawing::TObjectCopy> ObjectsToMakeAgain(const TSheet& sheet) {
  const TXlsCellRange everything =
      TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), TVzConsts::Get_Max_Columns());
  return sheet.Drawing.ObjectCopies(everything, {{0, 0}});
}

}  // namespace

bool TSheet::CanMakeObjectsAgainElsewhere() const {
  if (Drawing.IsEmpty() || Drawing.HoldsOnlyNotesAndAutoFilterArrows()) return true;
  // Every other object must be one the copy can make: a shape with no formula, taken whole.
  const std::vector<TDrawing::TObjectCopy> copies = ObjectsToMakeAgain(*this);
  int32_t objects = 0;
  const TBytes group = ReadDrawingGroupData(globals_.DrawingGroup, false);
  for (const TDrawing::TObjectCopy& c : copies) {
    for (const TDrawing::TCopiedRecord& r : c.Records) {
      // An embedded chart's fonts and formulas go with a copy of the whole drawing.
      if (r.Id == BiffId::kBof) return false;
      if (r.Id != BiffId::kObj) continue;
      if (!ObjHoldsNoFormulas(r.Data)) return false;
      ++objects;
    }
    for (const uint32_t picture : c.Pictures)
      if (PictureStoreEntry(group, picture).empty()) return false;
  }
  return objects == Drawing.ObjectsFollowingCells();
}

void TSheet::CopyObjectsFrom(const TSheet& source, const TSheetInfo& sheetInfo) {
  std::vector<TDrawing::TObjectCopy> copies = ObjectsToMakeAgain(source);
  if (copies.empty()) return;
  for (TDrawing::TObjectCopy& c : copies) {
    for (TDrawing::TCopiedRecord& r : c.Records) {
      TBytes* last = r.Continues.empty() ? nullptr : &r.Continues.back().second;
      TDrawing::FixRecordFonts(r.Id, r.Data, last, sheetInfo);
    }
  }
  const TBytes group = ReadDrawingGroupData(source.globals_.DrawingGroup, false);
  Drawing.AddObjectCopies(globals_, std::move(copies), &group);
}

TExcelColor TSheet::GetSheetTabColor() const {
  return SheetExt ? SheetExt->GetTabColor() : TExcelColor::Automatic();
}

void TSheet::SetSheetTabColor(const TExcelColor& color, const TExcelFile* workbook) {
  if (color.Get_IsAutomatic()) {
    SheetExt.reset();
    return;
  }
  EnsureSheetExt().SetTabColor(color, workbook);
}

void TSheet::KeepTabColorOfCopy(const TSheet& source, const TSheetInfo& info) {
  if (!SheetExt || !info.SourceGlobals || !info.DestGlobals) return;
  // A palette tab colour names an entry of the source's palette: where the destination's
  // palette holds another colour there, the copy keeps the colour itself.
  const TExcelColor color = source.GetSheetTabColor();
  TExcelColor copied = color.Copy(info.SourceGlobals->Get_Owner(), info.DestGlobals->Get_Owner());
  if (copied == color) return;
  copied.Tint = color.Tint;
  SetSheetTabColor(copied, info.DestGlobals->Get_Owner());
}

void TSheet::CopyUserViewsOf(const TSheetInfo& info) const {
  if (!info.SourceGlobals || !info.DestGlobals) return;
  // USERBVIEW: 4 unused bytes, the active sheet's tab and a reserved word, then the identity.
  constexpr size_t kGuidAt = 8;
  const auto guidOf = [](const TBaseRecord* record) -> TByteSpan {
    const auto* r = dynamic_cast<const TxBaseRecord*>(record);
    if (!r || r->Data.size() < kGuidAt + TCustomViewList::kGuidSize) return {};
    return TByteSpan(r->Data).subspan(kGuidAt, TCustomViewList::kGuidSize);
  };
  const auto holds = [&](const TMiscRecordList& views, TByteSpan guid) {
    for (int32_t i = 0; i < views.Get_Count(); ++i) {
      const TByteSpan other = guidOf(views.Get_Item(i));
      if (!other.empty() && std::equal(other.begin(), other.end(), guid.begin(), guid.end()))
        return true;
    }
    return false;
  };
  const TMiscRecordList& from = info.SourceGlobals->UserViews;
  TMiscRecordList& to = info.DestGlobals->UserViews;
  for (int32_t i = 0; i < CustomViews.Get_Count(); ++i) {
    const TxBaseRecord& begin = *CustomViews.Get_Item(i);
    if (begin.Id != TCustomViewList::kViewBegin || begin.Data.size() < TCustomViewList::kGuidSize)
      continue;
    const TByteSpan guid = TByteSpan(begin.Data).first(TCustomViewList::kGuidSize);
    if (holds(to, guid)) continue;
    for (int32_t k = 0; k < from.Get_Count(); ++k) {
      const TByteSpan other = guidOf(from.Get_Item(k));
      if (other.empty() || !std::equal(other.begin(), other.end(), guid.begin(), guid.end()))
        continue;
      to.Add(TBaseRecord::Clone(from.Get_Item(k), nullptr));
      break;
    }
  }
}

TSheetExtRecord& TSheet::EnsureSheetExt() {
  if (!SheetExt) SheetExt.reset(new TSheetExtRecord());
  return *SheetExt;
}

std::unique_ptr<TSheet> TSheet::Clone(TSheetInfo* sheetInfo) const {
  const bool otherWorkbook = sheetInfo && sheetInfo->DiffWorkbook() && sheetInfo->DestGlobals;
  std::unique_ptr<TSheet> copy =
      CreateSheet(otherWorkbook ? *sheetInfo->DestGlobals : globals_, NewSheetGuid());
  CopyTo(*copy, sheetInfo, true);
  // Only one tab is selected: a copy joins the workbook unselected, whatever its source was.
  if (copy->Window.Window2) copy->Window.Window2->Set_Selected(false);
  return copy;
}

std::unique_ptr<TSheet> TSheet::CopyMiscData(TSheetInfo* sheetInfo) const {
  std::unique_ptr<TSheet> shell = CreateSheet(globals_, NewSheetGuid());
  CopyTo(*shell, sheetInfo, false);
  // The default widths are settings too, unlike the column runs.
  shell->Columns->Set_DefColWidthChars(Columns->Get_DefColWidthChars());
  shell->Columns->Set_StandardWidth(Columns->Get_StandardWidth());
  return shell;
}

namespace {

// A table copied into another workbook names that workbook's differential formats.
void CopyDxfAttributes(std::vector<TXlsxKeptAttribute>& attributes, const TSheetInfo& info) {
  std::vector<TXlsxKeptAttribute> kept;
  for (TXlsxKeptAttribute& a : attributes) {
    if (a.first.size() > 5 && a.first.ends_with(u"DxfId")) {
      int32_t index = -1;
      if (!rtl::TryStrToInt(a.second, index)) continue;
      index = info.CopyDXF(index);
      if (index < 0) continue;
      a.second = rtl::IntToStr(index);
    }
    kept.push_back(std::move(a));
  }
  attributes = std::move(kept);
}

}  // namespace

void TSheet::CopyXlsxTablesTo(TSheet& t, TSheetInfo* info) const {
  XlsxTables.CopyTo(t.XlsxTables);
  // Two tables of a workbook may not share a name, nor a table a defined name's (formulas name
  // both alike): each copy takes a free one, and the copied formulas, which stand for the copy's
  // cells, name it.
  TWorkbookGlobals& globals = t.Get_Globals();
  t.XlsxQueryTables.Clear();
  for (int32_t i = 0; i < t.XlsxTables.Get_Count(); ++i) {
    TXlsxTable& table = t.XlsxTables.Get_Item(i);
    const TXlsxQueryTable* query = XlsxQueryTables.FindOfTable(table.Id);
    table.Id = globals.NewTableId();
    // A query table reads a connection of its workbook: one copied into another workbook takes
    // the connection along (TakeConnectionsAlong).
    if (query) t.XlsxQueryTables.AddCopyOf(*query).TableId = table.Id;
    if (info && info->DiffWorkbook()) {
      CopyDxfAttributes(table.Attributes, *info);
      for (TXlsxTableColumn& column : table.Columns) {
        CopyDxfAttributes(column.Attributes, *info);
        // A column names its cell styles by their number among its own workbook's styles, which
        // would name other styles here (or none): they stay behind.
        column.XlsTotalsStyle = column.XlsDataStyle = -1;
        column.XlsStyleNamesSaved = false;
      }
      for (TXlsxFilterColumn& filter : table.FilterColumns)
        if (filter.ColorDxf >= 0) filter.ColorDxf = info->CopyDXF(filter.ColorDxf);
      table.MapKeptDxfIds([&](int32_t id) { return info->CopyDXF(id); });
      if (table.Style.Present) info->CopyXlsxTableStyle(table.Style.Name);
    }
    const UString old = table.RefName();
    const UString name = globals.FreeTableName(old);
    globals.AddTableName(name);
    if (name == old) continue;
    t.ArrangeRenameTable(old, name);
    t.XlsxTables.ArrangeRenameTable(old, name);
  }
}

namespace {

// Whether `dest` holds the connections part of `source`, taken along with sheets copied before.
bool HoldsConnectionsOf(const TWorkbookGlobals& dest, const TWorkbookGlobals& source) {
  return dest.CopiedConnectionIds && dest.Connections.Get_Count() == 1 &&
         source.Connections.Get_Count() == 1 &&
         &dest.Connections.Get_Item(0).Data.Get() == &source.Connections.Get_Item(0).Data.Get();
}

// Whether connection `id` of `source` can go along with a copy into `dest`: it is one of the
// connections `source` reads, and `dest` has none of its own, holds those of `source` already, or
// can take more beside its own.
bool ConnectionCanGo(const TWorkbookGlobals& dest, const TWorkbookGlobals& source, int32_t id) {
  const bool readable = std::find(source.ConnectionIds.begin(), source.ConnectionIds.end(), id) !=
                        source.ConnectionIds.end();
  return readable &&
         (dest.Connections.Empty() || HoldsConnectionsOf(dest, source) || dest.ConnectionsCanGrow);
}

}  // namespace

bool TSheet::PivotCacheReadsThisSheet(const TXlsxPivotCache& cache, int32_t sheetIndex) const {
  return !cache.SourceLost && cache.SourceKind == TPivotCacheSourceKind::Range &&
         globals_.BoundSheets.Get_SheetNames().Get_Item(cache.SourceSheet) == sheetIndex;
}

bool TSheet::SourceTableOrNameGoes(const TSheetInfo& info, UStringView name) const {
  const TWorkbookGlobals& dest = *info.DestGlobals;
  return XlsxTables.FindByName(name) != nullptr || dest.HasTableName(name) ||
         dest.Names.GetName(-1, name) != nullptr;
}

namespace pivot_cache_copy {

// One place a package pivot cache reads (its own source, or one range of a consolidation), as
// a copy into another workbook makes it that workbook's.
struct TSource {
  // The sheet of the cells, or the sheet whose own name Name is.
  UString Sheet;
  TXlsCellRange Range = TXlsCellRange::Null();
  // A defined name or table; empty for cells.
  UString Name;
  // The workbook file the cells are read from when they stayed behind in another workbook;
  // empty for this workbook's.
  UString File;
  bool Lost = false;

  bool operator==(const TSource&) const = default;
};

// The places `cache` reads that a copy makes the destination's: its source, or the ranges it
// consolidates (RangeSet -1 for the source); none for a source of another kind, or cells left
// behind in another workbook by an earlier copy (they go as they stand).
std::vector<std::pair<int32_t, TSource>> SourcesOf(const TXlsxPivotCache& cache) {
  std::vector<std::pair<int32_t, TSource>> sources;
  if (cache.SourceLost) return sources;
  if (cache.SourceKind == TPivotCacheSourceKind::Range)
    sources.push_back({-1, {cache.SourceSheet, cache.SourceRange, {}, {}, false}});
  else if (cache.SourceKind == TPivotCacheSourceKind::Name)
    sources.push_back(
        {-1, {cache.SourceSheet, TXlsCellRange::Null(), cache.SourceName, {}, false}});
  for (size_t i = 0; i < cache.RangeSets.size(); ++i) {
    const TPivotCacheRangeSet& set = cache.RangeSets[i];
    if (!set.Lost && set.File.empty())
      sources.push_back({static_cast<int32_t>(i), {set.Sheet, set.Range, set.Name, {}, false}});
  }
  return sources;
}

// `source` (made by SourcesOf) put back into `cache`, marked edited.
void PutSource(TXlsxPivotCache& cache, int32_t rangeSet, const TSource& source) {
  cache.SourceEdited = true;
  if (rangeSet < 0) {
    cache.SourceSheet = source.Sheet;
    cache.SourceRange = source.Range;
    cache.SourceName = source.Name;
    cache.SourceLost = source.Lost;
    cache.SourceFile = source.File;
    if (!source.File.empty()) cache.SourceKind = TPivotCacheSourceKind::OtherWorkbook;
    return;
  }
  TPivotCacheRangeSet& set = cache.RangeSets[static_cast<size_t>(rangeSet)];
  set.Sheet = source.Sheet;
  set.Range = source.Range;
  set.Name = source.Name;
  set.Lost = source.Lost;
  set.File = source.File;
  set.Edited = true;
}

}  // namespace pivot_cache_copy

void TSheet::CheckPivotTablesCopy(const TSheetInfo& info) const {
  for (const auto& table : XlsxPivotTables) {
    const TXlsxPivotCache* cache = globals_.XlsxPivotCaches.FindById(table->CacheId);
    bool goes = cache && FindKeptPart(globals_.PivotCaches, cache->RelationshipId) &&
                !table->FormatIdsFixed && !cache->FormatIdsFixed;
    if (!goes || cache->SourceLost) {
      // Nothing of it is read: it goes as it stands.
    } else if (cache->SourceKind == TPivotCacheSourceKind::Other &&
               !cache->ConsolidationOrScenarios) {
      // A connection goes along, as a query table's does (TakeConnectionsAlong).
      if (cache->ConnectionId < 0)
        goes = false;
      else if (!ConnectionCanGo(*info.DestGlobals, globals_, cache->ConnectionId))
        XlsMessages::ThrowException(
            kErrNotSupported,
            {UString(u"pivot caches copied into a workbook whose connections cannot take "
                     u"theirs")});
    } else if (cache->SourceKind == TPivotCacheSourceKind::Unread) {
      goes = false;
    }
    // Cells, names and tables go along as TakePivotCachesAlong makes them, lost where they
    // cannot: a name the source workbook itself lacks (or whose formula cannot be made the
    // destination's) leaves the cache reading nothing, as when the cells it read are deleted.
    if (!goes)
      XlsMessages::ThrowException(kErrNotSupported,
                                  {UString(u"pivot tables copied from another workbook")});
  }
}

namespace {

// A pivot part copied into another workbook names that workbook's number formats and
// differential formats for its own: each the same format there, added where missing. A number
// format or differential format the source does not hold names nothing, there as here.
void NameFormatsOfCopy(TKeptPart& part, const TSheetInfo& info) {
  if (!info.DiffWorkbook()) return;
  // A part in UTF-16 is mapped in its UTF-8 form, and written so when a number changed.
  const std::string_view text = xml_text::Utf8Text(part);
  std::string mapped = TKeptXmlIds::Mapped(
      text, "numFmtId", [&](int32_t id) { return info.CopyNumberFormat(id); }, true);
  mapped = TKeptXmlIds::Mapped(
      mapped, "dxfId", [&](int32_t id) { return info.CopyDXF(id); }, true);
  if (mapped != text) part.Data = TKeptBytes(std::vector<uint8_t>(mapped.begin(), mapped.end()));
}

}  // namespace

const UString* TSheet::TableNameInCopy(const TSheet& original, UStringView name) const {
  // The copy keeps the tables in their order.
  for (int32_t i = 0; i < original.XlsxTables.Get_Count() && i < XlsxTables.Get_Count(); ++i)
    if (rtl::SameTextAscii(original.XlsxTables.Get_Item(i).RefName(), name))
      return &XlsxTables.Get_Item(i).RefName();
  return nullptr;
}

void TSheet::TakePivotCachesAlong(const TSheetInfo& info) {
  if (XlsxPivotTables.IsEmpty() || !info.SourceSheet) return;
  const TSheet& original = *info.SourceSheet;
  const TWorkbookGlobals& source = original.Get_Globals();
  TWorkbookGlobals& dest = globals_;
  const TSheetNameList& sourceSheets = source.BoundSheets.Get_SheetNames();
  const TSheetNameList& destSheets = dest.BoundSheets.Get_SheetNames();
  const UString copyName = dest.GetSheetName(info.DestFormulaSheet);
  // A place the cache reads, made this workbook's as a formula's reference is; false where it
  // cannot be and is lost instead (as when the cells it read are deleted: the cache keeps its
  // records, its pivot tables what they show; only a refresh has nothing to read). A table of
  // another sheet copied together with this one is named once every copy is filled
  // (TWorkbook::NamePivotSourcesOfCopies), under the name it takes here.
  const auto follow = [&](pivot_cache_copy::TSource& s, int32_t cacheId, int32_t rangeSet) {
    const int32_t sheet = s.Sheet.empty() ? -1 : sourceSheets.Get_Item(s.Sheet);
    if (s.Name.empty()) {
      // Cells: the copied sheet's are the copy's, another sheet's the sheet of that name here.
      // Without one they stay in the source workbook, the cache (or that one of its
      // consolidated ranges) reading them through its file as a link does; a workbook with no
      // file or title to name it by (or brackets, which a reference to it could not tell from
      // its sheet) loses them, as does a sheet deleted there since.
      if (sheet == info.SourceFormulaSheet)
        s.Sheet = copyName;
      else if (destSheets.Get_Item(s.Sheet) < 0 && sheet >= 0 && !source.LinkName.empty() &&
               source.LinkName.find_first_of(u"[]") == UString::npos)
        s.File = source.LinkName;
      else
        s.Lost = destSheets.Get_Item(s.Sheet) < 0;
      return;
    }
    if (!s.Sheet.empty()) {
      // A sheet's own name. The copied sheet's came along with it, and a sheet copied with it
      // brings its own; another sheet of that name here may hold one. Else the name goes along
      // as a global one, reading that sheet through a link as other names do.
      const int32_t there =
          sheet == info.SourceFormulaSheet ? info.DestFormulaSheet : destSheets.Get_Item(s.Sheet);
      if (sheet == info.SourceFormulaSheet) s.Sheet = copyName;
      const bool broughtAlong =
          dest.CopiedTogether(s.Sheet) && sheet >= 0 && source.Names.GetName(sheet, s.Name);
      if (there >= 0 && (broughtAlong || dest.Names.GetName(there, s.Name))) return;
      if (sheet >= 0 && info.CanCopyLocalNameAsGlobal(sheet, s.Name)) {
        info.CopyLocalNameAsGlobal(sheet, s.Name);
        s.Sheet.clear();
      } else {
        s.Lost = true;
      }
      return;
    }
    // A table of the copied sheet: the copy's, maybe renamed here.
    if (const UString* name = TableNameInCopy(original, s.Name)) {
      s.Name = *name;
      return;
    }
    if (const TTableInfo* table = source.Tables ? source.Tables->FindTable(s.Name) : nullptr) {
      const UString tableSheet = source.GetSheetName(table->Sheet);
      if (dest.CopiedTogether(tableSheet)) {
        dest.PivotSourcesAwaitingCopies.push_back({cacheId, rangeSet, nullptr, tableSheet, s.Name});
        return;
      }
    }
    if (original.SourceTableOrNameGoes(info, s.Name)) return;
    // A name of the copied sheet's own read without its sheet: the copy's.
    if (!source.Names.GetName(-1, s.Name) &&
        source.Names.GetName(info.SourceFormulaSheet, s.Name) &&
        dest.Names.GetName(info.DestFormulaSheet, s.Name))
      return;
    if (source.HasTableName(s.Name) || !info.CanCopyNameByText(s.Name))
      s.Lost = true;
    else
      info.CopyNameByText(s.Name);
  };
  // Each cache is copied once for the sheet, however many of its pivot tables show it.
  std::map<int32_t, int32_t> newIds;
  std::map<UString, UString> keys;
  for (const auto& table : XlsxPivotTables) {
    if (newIds.count(table->CacheId) == 0) {
      const TXlsxPivotCache* cache = source.XlsxPivotCaches.FindById(table->CacheId);
      const TKeptPart* part =
          cache ? FindKeptPart(source.PivotCaches, cache->RelationshipId) : nullptr;
      if (!part) continue;  // refused beforehand
      TXlsxPivotCache copy = *cache;
      copy.CacheId = dest.XlsxPivotCaches.FreeId();
      copy.RelationshipId = dest.FreeKeptRelationshipId(u"rIdPivotCache");
      for (auto& [rangeSet, read] : pivot_cache_copy::SourcesOf(copy)) {
        const pivot_cache_copy::TSource before = read;
        follow(read, copy.CacheId, rangeSet);
        if (read != before) pivot_cache_copy::PutSource(copy, rangeSet, read);
      }
      auto partCopy = part->Clone();
      partCopy->Relationship.Id = copy.RelationshipId;
      RekeyParts(*partCopy, copy.RelationshipId, keys);
      NameFormatsOfCopy(*partCopy, info);
      dest.PivotCaches.Add(std::move(partCopy));
      newIds[table->CacheId] = copy.CacheId;
      dest.XlsxPivotCaches.Add(std::move(copy));
    }
    table->CacheId = newIds[table->CacheId];
    UseNewKeys(*table->Part, keys);
    NameFormatsOfCopy(*table->Part, info);
    if (!table->StyleName.empty()) info.CopyXlsxTableStyle(table->StyleName);
  }
}

namespace {

bool HasXlsQueryTables(const TQueryTableList& queries) {
  return queries.IndexOf(TQueryTableList::kQsi) >= 0;
}

// Whether the shorter of two lists of records kept as read begins the longer one, record for
// record, continuations included.
bool OneBeginsTheOther(const TMiscRecordList& a, const TMiscRecordList& b) {
  for (int32_t i = 0; i < std::min(a.Get_Count(), b.Get_Count()); ++i) {
    const auto* x = dynamic_cast<const TxBaseRecord*>(a.Get_Item(i));
    const auto* y = dynamic_cast<const TxBaseRecord*>(b.Get_Item(i));
    if (!x || !y) return false;
    for (; x && y; x = x->Continue.get(), y = y->Continue.get())
      if (x->Id != y->Id || x->Data != y->Data) return false;
    if (x || y) return false;
  }
  return true;
}

}  // namespace

std::vector<UString> TSheet::NamesOfOwnObjects() const {
  std::vector<UString> names;
  if (HasAutoFilter()) names.emplace_back(1, TBuiltInNames::FilterDatabase);
  for (UString& name : QueryTables.CellNames())
    if (!name.empty()) names.push_back(std::move(name));
  return names;
}

void TSheet::CheckQueryTablesCopy(const TSheetInfo& info) const {
  const TWorkbookGlobals& dest = *info.DestGlobals;
  // A query table of an XLS file holds its query and connection itself; the workbook's data
  // connections of the newer kind (DCONN) go along (TakeConnectionsAlong), and so do those of a
  // workbook whose external data a pivot cache of the sheet shows. The records are kept as read,
  // with the names and numbers that tell connections apart in them: they join the destination's
  // only where its own are the same records in the same places (the first ones of this
  // workbook's, or all of them and more), so that no connection takes a name or place another
  // has there.
  if (!OneBeginsTheOther(dest.DConnList, globals_.DConnList)) {
    if (HasXlsQueryTables(QueryTables))
      XlsMessages::ThrowException(
          kErrNotSupported,
          {UString(u"query tables copied into a workbook with other data connections of its "
                   u"own")});
    if (ShowsExternalDataCache())
      XlsMessages::ThrowException(
          kErrNotSupported,
          {UString(u"pivot caches of external data copied into a workbook with other data "
                   u"connections of its own")});
  }
  for (const auto& query : XlsxQueryTables) {
    // The connection goes along, into the destination's own connections where it has some.
    const bool readable = std::find(globals_.ConnectionIds.begin(), globals_.ConnectionIds.end(),
                                    query->ConnectionId) != globals_.ConnectionIds.end();
    if (!readable)
      XlsMessages::ThrowException(kErrNotSupported,
                                  {UString(u"query tables copied from another workbook")});
    if (!dest.Connections.Empty() && !HoldsConnectionsOf(dest, globals_) &&
        !dest.ConnectionsCanGrow)
      XlsMessages::ThrowException(
          kErrNotSupported,
          {UString(u"query tables copied into a workbook whose connections cannot take theirs")});
  }
  // A query table the sheet part relates itself (filling a range) is kept as read; in another
  // workbook it would name a connection that is not there.
  constexpr UStringView kQueryTableType = u"/queryTable";
  for (const auto& part : KeptParts) {
    const UString& type = part->Relationship.Type;
    if (type.size() >= kQueryTableType.size() &&
        UStringView(type).substr(type.size() - kQueryTableType.size()) == kQueryTableType)
      XlsMessages::ThrowException(kErrNotSupported,
                                  {UString(u"query tables copied from another workbook")});
  }
}

void TSheet::TakeConnectionsAlong(const TSheetInfo& info) {
  if (!info.SourceSheet) return;
  const TWorkbookGlobals& source = info.SourceSheet->Get_Globals();
  TWorkbookGlobals& dest = globals_;
  // The destination's connections begin those of the source (checked beforehand): the rest
  // follow them.
  if (HasXlsQueryTables(QueryTables) || ShowsExternalDataCache()) {
    for (int32_t i = dest.DConnList.Get_Count(); i < source.DConnList.Get_Count(); ++i)
      dest.DConnList.Add(TBaseRecord::Clone(source.DConnList.Get_Item(i), nullptr));
  }
  // The caches the copy's pivot tables show (copied by TakePivotCachesAlong) that a connection
  // fills, each once.
  std::vector<TXlsxPivotCache*> filled;
  for (const auto& table : XlsxPivotTables) {
    TXlsxPivotCache* cache = dest.XlsxPivotCaches.FindById(table->CacheId);
    if (cache && cache->SourceKind == TPivotCacheSourceKind::Other && cache->ConnectionId >= 0 &&
        std::find(filled.begin(), filled.end(), cache) == filled.end())
      filled.push_back(cache);
  }
  if ((XlsxQueryTables.IsEmpty() && filled.empty()) || source.Connections.Get_Count() != 1) return;
  if (dest.Connections.Empty()) {
    auto part = source.Connections.Get_Item(0).Clone();
    part->Relationship.Id = dest.FreeKeptRelationshipId(u"rIdConnections");
    dest.Connections.Add(std::move(part));
    dest.ConnectionIds = source.ConnectionIds;
    dest.ConnectionNames = source.ConnectionNames;
    dest.ConnectionsCanGrow = source.ConnectionsCanGrow;
    dest.CopiedConnectionIds.emplace();
  }
  if (HoldsConnectionsOf(dest, source)) {
    for (const auto& query : XlsxQueryTables) dest.CopiedConnectionIds->insert(query->ConnectionId);
    for (const TXlsxPivotCache* cache : filled)
      dest.CopiedConnectionIds->insert(cache->ConnectionId);
    return;
  }
  if (!dest.ConnectionsCanGrow) return;  // refused beforehand
  // The destination's connections are its own: each connection read goes in beside them once,
  // under an id and a name none of them has.
  std::map<int32_t, int32_t> newIds;
  auto newId = [&](int32_t id) {
    auto [at, added] = newIds.emplace(id, 0);
    if (added) at->second = AddConnectionOf(source, id);
    return at->second;
  };
  for (TXlsxPivotCache* cache : filled) {
    cache->ConnectionId = newId(cache->ConnectionId);
    cache->SourceEdited = true;
  }
  for (const auto& query : XlsxQueryTables) {
    const int32_t id = newId(query->ConnectionId);
    query->ConnectionId = id;
    // Its table names the connection too.
    for (int32_t i = 0; i < XlsxTables.Get_Count(); ++i) {
      TXlsxTable& table = XlsxTables.Get_Item(i);
      if (table.Id != query->TableId) continue;
      for (TXlsxKeptAttribute& attribute : table.Attributes)
        if (attribute.first == u"connectionId") attribute.second = rtl::IntToStr(id);
    }
  }
}

int32_t TSheet::AddConnectionOf(const TWorkbookGlobals& source, int32_t sourceId) {
  TWorkbookGlobals& dest = globals_;
  int32_t id = 0;
  for (const int32_t taken : dest.ConnectionIds) id = std::max(id, taken);
  for (const auto& added : dest.AddedConnections) id = std::max(id, added.Id);
  ++id;
  UString name;
  for (size_t i = 0; i < source.ConnectionIds.size() && i < source.ConnectionNames.size(); ++i)
    if (source.ConnectionIds[i] == sourceId) name = source.ConnectionNames[i];
  // Connection names are told apart without regard to case.
  auto taken = [&](const UString& candidate) {
    for (const UString& own : dest.ConnectionNames)
      if (rtl::SameTextAscii(own, candidate)) return true;
    for (const auto& added : dest.AddedConnections)
      if (rtl::SameTextAscii(added.Name, candidate)) return true;
    return false;
  };
  const UString base = name;
  for (int32_t n = 2; taken(name); ++n) name = base + u" " + rtl::IntToStr(n);
  dest.AddedConnections.push_back(
      {source.Connections.Get_Item(0).Data, sourceId, id, std::move(name)});
  return id;
}

void TSheet::AddReadTable(std::unique_ptr<TXlsxTable> table) {
  // Ids past any real count are numbered anew, so that new ids cannot run past the type.
  constexpr int32_t kMaxReadTableId = 1'000'000'000;
  if (table->RefName().empty() || globals_.HasTableName(table->RefName())) {
    UString name;
    for (int32_t n = 1; name.empty() || globals_.HasTableName(name); ++n)
      name = u"Table" + rtl::IntToStr(n);
    table->Name = table->DisplayName = name;
  }
  globals_.AddTableName(table->RefName());
  // Formulas and the records of an XLS file name tables by id: a second table of one id would
  // stand for the first there.
  if (table->Id <= 0 || table->Id > kMaxReadTableId || globals_.IsTableIdRead(table->Id))
    table->Id = globals_.NewTableId();
  globals_.NoteTableId(table->Id);
  XlsxTables.Add(std::move(table));
}

std::unique_ptr<TSheetObjectRecords> TSheet::TableRecords() const {
  auto records = std::make_unique<TSheetObjectRecords>();
  TXlsTableFeatures::Build(XlsxTables, *records);
  return records;
}

void TSheet::ReadTableFeatures() {
  if (TableFeatures.IsEmpty()) return;
  std::vector<std::unique_ptr<TXlsxTable>> tables;
  if (!TXlsTableFeatures::Read(TableFeatures, tables)) {
    BookKeptTables();
    return;
  }
  TableFeatures.Clear();
  std::optional<std::vector<TBytes>> dxfBlocks;
  for (auto& table : tables) {
    for (TXlsxFilterColumn& filter : table->FilterColumns)
      filter.ColorDxf = TXlsTableFeatures::ColorDxfOf(filter, globals_.Formats.XlsxDxfs,
                                                      globals_.Get_Owner(), dxfBlocks);
    for (TXlsxSortCondition& condition : table->Sort.Conditions)
      if (!condition.ColorBlock.empty())
        condition.DxfId = TXlsTableFeatures::DxfOfBlock(
            condition.ColorBlock, globals_.Formats.XlsxDxfs, globals_.Get_Owner(), dxfBlocks);
    TXlsTableFeatures::NamePartFormats(*table, globals_.Formats.XlsxDxfs, globals_.Get_Owner(),
                                       dxfBlocks);
    AddReadTable(std::move(table));
  }
}

void TSheet::BookKeptTables() {
  // Kept tables hold their ids and names as read: new tables and copies must not take them.
  constexpr uint32_t kMaxBookedId = 1'000'000'000;  // new ids cannot run past the type
  for (const TKeptTableFeatures::TTableName& table : TableFeatures.TableNames()) {
    if (table.Id > 0 && table.Id <= kMaxBookedId)
      globals_.NoteTableId(static_cast<int32_t>(table.Id));
    if (!table.Name.empty()) globals_.AddTableName(table.Name);
  }
}

void TSheet::ClearXlsxTables() {
  for (const TKeptTableFeatures::TTableName& table : TableFeatures.TableNames())
    globals_.RemoveTableName(table.Name);
  for (int32_t i = 0; i < XlsxTables.Get_Count(); ++i) {
    globals_.RemoveTableName(XlsxTables.Get_Item(i).RefName());
    globals_.XlsxPivotCaches.RemoveTable(XlsxTables.Get_Item(i).RefName());
  }
  XlsxTables.Clear();
  XlsxQueryTables.Clear();
}

void TSheet::DestroyNet() {
  ClearXlsxTables();
  Cells->Clear();
  Notes.Clear();
  Drawing.Clear();
  HeaderImages.Clear();
}

std::unique_ptr<TSheet> TSheet::ClearValues() const {
  std::unique_ptr<TSheet> fresh = CreateSheet(globals_, guid_);
  fresh->EnsureRequiredRecords();
  fresh->CodeName = CloneRec(CodeName, nullptr);
  return fresh;
}

// ---- kinds

TSheetType TWorkSheet::Get_SheetType() const {
  return SheetGlobals && SheetGlobals->WsBool.Dialog ? TSheetType::Dialog : TSheetType::Worksheet;
}

std::unique_ptr<TSheet> TWorkSheet::CreateSheet(TWorkbookGlobals& globals, TSheetGuid guid) const {
  return std::make_unique<TWorkSheet>(globals, guid);
}

std::unique_ptr<TSheet> TMacroSheet::CreateSheet(TWorkbookGlobals& globals, TSheetGuid guid) const {
  return std::make_unique<TMacroSheet>(globals, guid);
}

TSheetType TVzUnsupportedSheet::Get_SheetType() const {
  const TBOFRecord* bof = Get_BOF();
  return bof && bof->Get_BOFType() == 0x0020 ? TSheetType::Chart : TSheetType::Other;
}

std::unique_ptr<TSheet> TVzUnsupportedSheet::CreateSheet(TWorkbookGlobals& globals,
                                                         TSheetGuid guid) const {
  return std::make_unique<TVzUnsupportedSheet>(globals, guid);
}

std::unique_ptr<TSheet> TVzChart::CreateSheet(TWorkbookGlobals& globals, TSheetGuid guid) const {
  return std::make_unique<TVzChart>(globals, guid);
}

void TVzUnsupportedSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> first) {
  for (int32_t depth = 1; depth > 0;) {
    TRecordPtr<TxBaseRecord> record = loader.NextRecord();
    if (!record) XlsMessages::ThrowException(4);
    if (record->Get_GetId() == BiffId::kBof) ++depth;
    if (record->Get_GetId() == BiffId::kEof) --depth;
    Unknown.Add(TxChartBaseRecord::KeptAsRead(std::move(record)));
  }
  EnsureRequiredRecords();
  SetBOF(std::move(first));
}

bool TVzUnsupportedSheet::HoldsBiffRecords() const { return Unknown.Get_Count() > 0; }

bool TVzUnsupportedSheet::FollowsEdits() const {
  // A section holding nothing but its end (a module of macro code of an older file comes in so)
  // names no cells.
  if (HoldsBiffRecords())
    return Get_SheetType() == TSheetType::Chart ||
           (Unknown.Get_Count() == 1 && Unknown.Get_Item(0)->Get_GetId() == BiffId::kEof);
  // Any root the model does not read other than a chart sheet may name cells in ways nothing
  // here reads.
  return IsPackageChartSheet();
}

bool TVzUnsupportedSheet::IsPackageChartSheet() const {
  // The workbook's relationship says what the part is, whatever its root element.
  return KeptSheetPart && KeptSheetPart->Relationship.Type.ends_with(u"/chartsheet");
}

void TVzUnsupportedSheet::EnsureRequiredRecords() { EnsureSectionRecords(); }

void TVzUnsupportedSheet::EnsureEmptySection() {
  if (Get_BOF()->Get_BOFType() != TBofType::Worksheet)
    SetBOF(TBOFRecord::CreateEmptyWorksheet(TSheetType::Worksheet));
  if (!Get_EOF()) SetEOF(TRecordPtr<TEOFRecord>(new TEOFRecord()));
}

int64_t TVzUnsupportedSheet::TotalSize(const TOle2EncryptionData*, bool) {
  if (!Get_BOF()) XlsMessages::ThrowException(29);
  if (!HoldsBiffRecords()) {
    EnsureEmptySection();
    return Get_BOF()->TotalSize() + Get_EOF()->TotalSize();
  }
  return Get_BOF()->TotalSize() + Unknown.TotalSize();
}

int64_t TVzUnsupportedSheet::TotalRangeSize(int32_t, const TXlsCellRange&,
                                            const TOle2EncryptionData* encryption,
                                            bool hashingFlag) {
  return TotalSize(encryption, hashingFlag);
}

void TVzUnsupportedSheet::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  if (!Get_BOF()) XlsMessages::ThrowException(29);
  if (!HoldsBiffRecords()) {
    EnsureEmptySection();
    Get_BOF()->SaveToStream(dataStream, saveData, 0);
    Get_EOF()->SaveToStream(dataStream, saveData, 0);
    return;
  }
  // The kept records end with the sheet's own EOF as read; the section's EOF is not written.
  Get_BOF()->SaveToStream(dataStream, saveData, 0);
  Unknown.SaveToStream(dataStream, saveData);
}

void TVzUnsupportedSheet::SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t,
                                            const TXlsCellRange&) {
  SaveToStream(dataStream, saveData);
}

std::unique_ptr<TSheet> CreateSheetForBofType(TWorkbookGlobals& globals, int32_t bofType) {
  if (bofType == 0x0010) return std::make_unique<TWorkSheet>(globals);
  if (bofType == 0x0020) return std::make_unique<TVzChart>(globals);
  if (bofType == 0x0040) return std::make_unique<TMacroSheet>(globals);
  return std::make_unique<TVzUnsupportedSheet>(globals);
}
