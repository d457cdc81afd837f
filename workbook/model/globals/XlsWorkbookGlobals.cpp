/*
 * Loads, holds and writes the workbook-wide section of an XLS file, from its BOF to its EOF.
 * Loading looks up each record's id in a sorted table of handlers that fill the members, and keeps
 * records without a handler as raw bytes; work that needs the whole section, such as format
 * extensions and name comments, waits until the EOF is read. Saving walks the members in one fixed
 * order and the size calculation walks the same members, so the two have to change together. The
 * property accessors at the end treat an absent optional record as a default value.
 */
#include "workbook/model/globals/XlsWorkbookGlobals.h"

#include <algorithm>
#include <iterator>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

// This and the next constant are XLS error numbers for XlsMessages::ThrowException.
constexpr int32_t kInvalidFile = 4;
constexpr int32_t kSectionNotLoaded = 29;
// Bits 0, 1, 3, 4 and 5 (1 + 2 + 8 + 16 + 32 = 0x3B): hidden, minimized, the two scroll bars and
// the sheet tabs. Only these pass through the window options property.
constexpr int32_t kWindowOptionsMask = 0x3B;
// The rest of the low byte (0x3B + 0xC4 = 0xFF), which Set_WindowOptions carries over from the
// record. It includes the very hidden and date grouping bits, so a caller cannot change those by
// accident.
constexpr int32_t kWindowOptionsKept = 0xC4;
/// COUNTRY written when the workbook has none: default and system country 1.
constexpr int32_t kDefaultCountrySize = 8;
// Bytes, header included, of the RECALCID that the static TRecalcIdRecord::SaveToStream writes.
// RecalcIdSize counts with it, so it has to follow any change of that record's layout.
constexpr int32_t kNewRecalcIdSize = 12;

// Turns a raw record into its typed form by moving the data out of it. A handler that still needs
// r.Data has to read it before calling this.
template <class T>
TRecordPtr<T> Make(TxBaseRecord& r) {
  return TRecordPtr<T>(new T(r.Id, std::move(r.Data), r.Continue));
}

// A null record writes nothing, which is how an optional record the workbook lacks is left out of
// the file.
void SaveRecord(TBaseRecord* record, IDataStream& dataStream, TSaveData& saveData) {
  if (record) record->SaveToStream(dataStream, saveData, 0);
}

// Counterpart of SaveRecord: null counts 0 bytes, so sizes and output agree on absent records.
int64_t SizeOf(TBaseRecord* record) { return record ? record->TotalSize() : 0; }

}  // namespace

/// What a load gathers beside the members: the XF records' count and checksum, the XFCRC and
/// the XFEXT records read.
struct TWorkbookGlobals::TLoadContext {
  // Counted over style and cell formats alike, as the file keeps both in one run of XF records.
  int32_t XFCount = 0;
  // Carried from one XF record to the next over their bytes as read, so it covers the whole table
  // only once loading is over.
  uint32_t XFChecksum = 0;
  // Tells a file without an XFCRC from one whose XFCRC states zero; without the record no
  // extension is applied.
  bool HasXFCRC = false;
  int32_t XFCRCCount = 0;
  uint32_t XFCRCChecksum = 0;
  // Held back until the EOF, because whether they may be used depends on the complete count and
  // checksum.
  TXFExtRecordList XFExts;
};

TWorkbookGlobals::TWorkbookGlobals(TExcelFile* owner) : Theme(new TThemeRecord()), owner_(owner) {
  // Hands over the address of the live sheet list, not a copy, so sheets added later are seen by
  // the reference table as well.
  References.SetLocalSheets(&BoundSheets);
}

TWorkbookGlobals::~TWorkbookGlobals() = default;

// Looks at the number of entries and not just at the pointers: an extension list that exists but
// is empty does not count.
bool TWorkbookGlobals::HasExtLst() const {
  for (const TFutureStorage* kept :
       {unknownExtLst_.get(), workbookPrExtLst_.get(), pivotTableReferencesExtLst_.get(),
        pivotCaches2010ExtLst_.get(), pivotCaches2013ExtLst_.get()})
    if (kept && kept->Get_Count() > 0) return true;
  return false;
}

// Makes a fresh map over the two format lists. Calling it again would drop the map in use and what
// it has gathered from the XF records, so the callers here test for null first.
void TWorkbookGlobals::InitBiff8X() {
  biff8XFMap_ = std::make_unique<TBiff8XFMap>(Formats.StyleXFs, Formats.CellXFs);
}

// ---------------------------------------------------------------- loading

const std::vector<TWorkbookGlobals::TPlacement>& TWorkbookGlobals::Placements() {
  using G = TWorkbookGlobals;
  using R = TxBaseRecord;
  // Built on the first call and shared by all workbooks, which is why the handlers capture nothing
  // and receive the workbook as an argument. Each id may be entered once only: the lookup stops at
  // one entry, and a second handler for the same id would not run.
  static const std::vector<TPlacement> table = [] {
    std::vector<TPlacement> t = {
        {BiffId::kEof, [](G& g, R& r) { g.SetEOF(Make<TEOFRecord>(r)); }},
        {BiffId::kTemplate, [](G& g, R&) { g.Template = true; }},
        // File header.
        {BiffId::kInterfaceHdr,
         [](G& g, R& r) {
           g.FileEncryption.Get_InterfaceBlock().Add(Make<TInterfaceHdrRecord>(r));
           // From here until INTERFACEEND, Keep puts records that have no handler into the
           // interface block, so they stay between the two records that enclose them.
           g.inInterfaceSection_ = true;
         }},
        {BiffId::kInterfaceEnd,
         [](G& g, R& r) {
           g.FileEncryption.Get_InterfaceBlock().Add(Make<TInterfaceEndRecord>(r));
           // Cleared after the end record is stored; unread records that follow go to the trailing
           // list instead.
           g.inInterfaceSection_ = false;
         }},
        {BiffId::kWriteAccess,
         [](G& g, R& r) { g.FileEncryption.SetWriteAccess(Make<TWriteAccessRecord>(r)); }},
        {BiffId::kFileSharing,
         [](G& g, R& r) { g.FileEncryption.SetFileSharing(Make<TKeptRecord>(r)); }},
        {BiffId::kWriteProt,
         [](G& g, R& r) { g.FileEncryption.SetWriteProt(Make<TKeptRecord>(r)); }},
        // Options and single records.
        {BiffId::kCodePage, [](G& g, R& r) { g.codePage_ = Make<TKeptRecord>(r); }},
        {BiffId::kLel, [](G& g, R& r) { g.LelList.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kDsf, [](G&, R&) {}},  // always written as 0
        {BiffId::kExcel9File, [](G& g, R& r) { g.excel9File_ = Make<TKeptRecord>(r); }},
        {BiffId::kTabId,
         [](G& g, R& r) { g.BoundSheets.AddTabIdFromFile(*Make<TTabIdRecord>(r)); }},
        {BiffId::kObProj, [](G& g, R& r) { g.obProj_ = Make<TKeptRecord>(r); }},
        {BiffId::kObNoMacros, [](G& g, R& r) { g.obNoMacros_ = Make<TKeptRecord>(r); }},
        {BiffId::kCodeName, [](G& g, R& r) { g.codeName_ = Make<TCodeNameRecord>(r); }},
        {BiffId::kFnGroupName, [](G& g, R& r) { g.FunctionGroups.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kFnGroupCount, [](G& g, R& r) { g.FunctionGroups.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kFnGrp12, [](G& g, R& r) { g.FunctionGroups.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kOleSize, [](G& g, R& r) { g.oleSize_ = Make<TKeptRecord>(r); }},
        {BiffId::kProtect,
         [](G& g, R& r) { g.WorkbookProtection.Protect = Make<TProtectRecord>(r); }},
        {BiffId::kWindowProtect,
         [](G& g, R& r) { g.WorkbookProtection.WindowProtect = Make<TWindowProtectRecord>(r); }},
        {BiffId::kPassword,
         [](G& g, R& r) { g.WorkbookProtection.Password = Make<TPasswordRecord>(r); }},
        {BiffId::kProt4Rev,
         [](G& g, R& r) { g.WorkbookProtection.Prot4Rev = Make<TProt4RevRecord>(r); }},
        {BiffId::kProt4RevPass,
         [](G& g, R& r) { g.WorkbookProtection.Prot4RevPass = Make<TProt4RevPassRecord>(r); }},
        {BiffId::kWindow1, [](G& g, R& r) { g.Window1.push_back(Make<TWindow1Record>(r)); }},
        {BiffId::kBackup, [](G& g, R& r) { g.Backup = TBoolRecord::Value(r.Data); }},
        {BiffId::kHideObj, [](G& g, R& r) { g.HideObj = TWordRecord::Value(r.Data); }},
        {BiffId::kDateMode, [](G& g, R& r) { g.Dates1904 = TBoolRecord::Value(r.Data); }},
        {BiffId::kPrecision,
         [](G& g, R& r) { g.PrecisionAsDisplayed = !TBoolRecord::Value(r.Data); }},
        {BiffId::kRefreshAll, [](G& g, R& r) { g.RefreshAll = TBoolRecord::Value(r.Data); }},
        {BiffId::kBookBool, [](G& g, R& r) { g.bookBool_ = Make<TBookBoolRecord>(r); }},
        {BiffId::kUsesElfs, [](G& g, R& r) { g.UsesELFs = TBoolRecord::Value(r.Data); }},
        // Cell formats.
        {BiffId::kFont,
         [](G& g, R& r) { g.Formats.Fonts.Add(new TFontRecord(r.Id, r.Data, nullptr)); }},
        {BiffId::kFormat,
         [](G& g, R& r) {
           g.Formats.Formats.SetBucket(std::make_unique<TFormatRecord>(TByteSpan(r.Data)));
         }},
        {BiffId::kXF,
         [](G& g, R& r) {
           // LoadFromStream makes the map beforehand; this covers a record handed to LoadRecord
           // outside such a load, when loading_ is null too and nothing is counted.
           if (!g.biff8XFMap_) g.InitBiff8X();
           if (g.loading_) {
             ++g.loading_->XFCount;
             // Taken from the bytes as read, before an XF in BIFF5 layout is converted, since the
             // XFCRC describes the records of the file and not the model.
             TXFCRCRecord::UpdateCRC(r.Data, g.loading_->XFChecksum);
           }
           // Either way the XF's border and fill are kept in the shared tables and the XF refers
           // to them by index. Equal entries may arise here; MakeXFUnique joins them after the
           // load.
           g.biff8XFMap_->Add(g.XFsInBiff5Layout
                                  ? TXFRecord::CreateFromBiff5(r.Id, r.Data, g.Formats.Borders,
                                                               g.Formats.Fills, g.biff8XFMap_.get())
                                  : new TXFRecord(r.Id, r.Data, g.Formats.Borders, g.Formats.Fills,
                                                  g.biff8XFMap_.get()));
         }},
        {BiffId::kXFCrc,
         [](G& g, R& r) {
           const TXFCRCRecord crc(r.Data);
           // Without a running load there are no counted XF records to compare with, so the values
           // are dropped.
           if (!g.loading_) return;
           g.loading_->HasXFCRC = true;
           g.loading_->XFCRCCount = crc.Get_XFCount();
           g.loading_->XFCRCChecksum = crc.Get_Checksum();
         }},
        {BiffId::kXFExt,
         [](G& g, R& r) {
           // Only collected here. ApplyXFExt decides after the EOF whether the extensions still
           // belong to the formats read.
           if (g.loading_)
             g.loading_->XFExts.push_back(std::make_unique<TXFExtRecord>(std::move(r.Data)));
         }},
        {BiffId::kDxf,
         [](G& g, R& r) {
           // One that cannot be read still takes its place, as table styles name them by it.
           TDXFRecord dxf;
           // A failed read is replaced by a fresh, empty format, so nothing half read stays in the
           // list.
           if (!TDxfBiff::ReadDxf(r.Data, dxf)) dxf = TDXFRecord();
           g.Formats.XlsxDxfs.push_back(std::move(dxf));
         }},
        {BiffId::kStyle,
         [](G& g, R& r) {
           // A STYLE refers to its XF by number and needs the map to find it, so the map must
           // exist even when no XF came before.
           if (!g.biff8XFMap_) g.InitBiff8X();
           g.Formats.Styles.Add(new TStyleRecord(r.Data, g.biff8XFMap_.get(), nullptr));
         }},
        {BiffId::kStyleExt,
         [](G& g, R& r) { g.Formats.Styles.AddStyleEx(TStyleExRecord(std::move(r.Data))); }},
        {BiffId::kTableStyles,
         [](G& g, R& r) {
           TDxfBiff::ReadTableStyleRecord(r.Id, r.Data, g.Formats.XlsxTableStyles);
         }},
        {BiffId::kTableStyle,
         [](G& g, R& r) {
           TDxfBiff::ReadTableStyleRecord(r.Id, r.Data, g.Formats.XlsxTableStyles);
         }},
        {BiffId::kTableStyleElement,
         [](G& g, R& r) {
           TDxfBiff::ReadTableStyleRecord(r.Id, r.Data, g.Formats.XlsxTableStyles);
         }},
        {BiffId::kPalette,
         [](G& g, R& r) {
           g.Formats.Palette = std::make_unique<TPaletteRecord>(r.Id, std::move(r.Data));
         }},
        {BiffId::kClrtClient, [](G& g, R& r) { g.clrtClient_ = Make<TClrtClientRecord>(r); }},
        // Kept lists.
        {BiffId::kSxStreamId, [](G& g, R& r) { g.PivotAndConsolidation.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kSxVs, [](G& g, R& r) { g.PivotAndConsolidation.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kSxDbEx, [](G& g, R& r) { g.PivotAndConsolidation.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kDConRef, [](G& g, R& r) { g.PivotAndConsolidation.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kDConName,
         [](G& g, R& r) { g.PivotAndConsolidation.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kDConBin, [](G& g, R& r) { g.PivotAndConsolidation.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kDocRoute, [](G& g, R& r) { g.RoutingList.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kRecipName, [](G& g, R& r) { g.RoutingList.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kUserBView, [](G& g, R& r) { g.UserViews.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kRealTimeData, [](G& g, R& r) { g.RtdList.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kHfPicture, [](G& g, R& r) { g.HeaderImageGroup.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kMsoDrawingGroup, [](G& g, R& r) { g.DrawingGroup.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kWebPub, [](G& g, R& r) { g.WebPubList.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kFeatHdr, [](G& g, R& r) { g.FeatHdrList.Add(Make<TKeptRecord>(r)); }},
        {BiffId::kDConn, [](G& g, R& r) { g.DConnList.Add(Make<TKeptRecord>(r)); }},
        // Sheets, references and names.
        {BiffId::kBoundSheet,
         [](G& g, R& r) { g.BoundSheets.AddFromFile(Make<TBoundSheetRecord>(r)); }},
        {BiffId::kSupBook, [](G& g, R& r) { g.References.AddSupBook(Make<TSupBookRecord>(r)); }},
        {BiffId::kExternName,
         [](G& g, R& r) { g.References.AddExternName(Make<TExternNameRecord>(r)); }},
        {BiffId::kXct, [](G& g, R& r) { g.References.AddCachedValues(r); }},
        {BiffId::kCrn, [](G& g, R& r) { g.References.AddCachedValues(r); }},
        {BiffId::kExternSheet,
         [](G& g, R& r) { g.References.AddExternRef(*Make<TxBaseRecord>(r)); }},
        {BiffId::kName,
         [](G& g, R& r) {
           g.Names.Add(
               TNameRecord::CreateFromBiff8(TFormulaContext{&g.Names, &g.References}, r.Id, r.Data));
         }},
        {BiffId::kNameCmt,
         [](G& g, R& r) {
           // Set aside, not attached at once: LoadFromStream passes the comments to Names after
           // the EOF, when every NAME has been read, so the order of the two kinds in the file
           // does not matter.
           g.nameComments_.push_back(std::make_unique<TNameCmtRecord>(r.Id, r.Data));
         }},
        {BiffId::kSst,
         [](G& g, R& r) {
           // The record serves only for reading: SST takes the strings out of it, including those
           // running on into CONTINUE records, and it is then dropped.
           TSSTRecord sst(r.Id, r.Data, r.Continue);
           g.SST.Load(sst);
         }},
        // The string table is written from its entries, with an EXTSST of its own.
        {BiffId::kExtSst, [](G&, R&) {}},
        // Extension records.
        {BiffId::kMtrSettings, [](G& g, R& r) { g.mtrSettings_ = Make<TMTRSettingsRecord>(r); }},
        {BiffId::kForceFullCalc,
         [](G& g, R& r) { g.forceFullCalc_ = Make<TForceFullCalculationRecord>(r); }},
        {BiffId::kCountry, [](G& g, R& r) { g.country_ = Make<TKeptRecord>(r); }},
        {BiffId::kRecalcId, [](G& g, R& r) { g.recalcId_ = Make<TRecalcIdRecord>(r); }},
        {BiffId::kWOpt, [](G& g, R& r) { g.wOpt_ = Make<TKeptRecord>(r); }},
        {BiffId::kBookExt, [](G& g, R& r) { g.bookExt_ = Make<TBookExtRecord>(r); }},
        {BiffId::kTheme,
         [](G& g, R& r) {
           // Replaces the default theme the constructor made, which stays in place for files
           // without a THEME record.
           g.Theme.reset(new TThemeRecord(std::move(r.Data), r.Continue, g.ThemeReader));
         }},
        {BiffId::kCompressPictures,
         [](G& g, R& r) { g.compressPictures_ = Make<TCompressPicturesRecord>(r); }},
        {BiffId::kCompat12, [](G& g, R& r) { g.compat12_ = Make<TCompat12Record>(r); }},
        {BiffId::kGuidTypeLib, [](G& g, R& r) { g.guidTypeLib_ = Make<TGUIDTypeLibRecord>(r); }},
    };
    // The rest of a pivot cache's description (an external source's query and connection, a
    // consolidation's ranges and pages, newer settings) only means something behind its
    // SXSTREAMID and SXVS: kept in the same list, it is written back in the same place.
    for (const uint16_t id :
         {BiffId::kSxTbl, BiffId::kSxTbRgiitm, BiffId::kSxTbPg, BiffId::kSxString, BiffId::kDbQuery,
          BiffId::kDbQueryExt, BiffId::kExtString, BiffId::kTxtQry, BiffId::kOleDbConn,
          BiffId::kSxAddl, BiffId::kSxAddl12})
      t.push_back({id, [](G& g, R& r) { g.PivotAndConsolidation.Add(Make<TKeptRecord>(r)); }});
    // The calculation settings are the workbook's, wherever the file puts them.
    for (const uint16_t id : {BiffId::kCalcMode, BiffId::kCalcCount, BiffId::kRefMode,
                              BiffId::kIteration, BiffId::kDelta, BiffId::kSaveRecalc})
      t.push_back({id, [](G& g, R& r) { g.CalcOptions.LoadRecord(r.Id, r.Data); }});
    // LoadRecord searches by halves, so the table has to be sorted by id. Sorting here lets the
    // entries above be grouped by subject, and new ones go wherever they fit best.
    std::sort(t.begin(), t.end(),
              [](const TPlacement& a, const TPlacement& b) { return a.Id < b.Id; });
    return t;
  }();
  return table;
}

// Stores a record nobody reads so that a save can write it back. Outside the interface block it
// joins TrailingList, which is written just before the EOF: such records keep their order among
// themselves but not their place between the other globals.
void TWorkbookGlobals::Keep(TxBaseRecord& record) {
  TRecordPtr<TBaseRecord> kept = Make<TKeptRecord>(record);
  if (inInterfaceSection_)
    FileEncryption.Get_InterfaceBlock().Add(std::move(kept));
  else
    TrailingList.Add(std::move(kept));
}

namespace {

/// Sheet records that cannot be kept among the globals. Writers put some of a sheet's settings
/// there (protection flags, page setup, window options) and those are kept in their place like
/// any record the globals do not read. The records here instead point into the model by number
/// or formula (cell formats, shared strings, fonts, names, drawing objects, differential
/// formats) or make sense only inside a sheet's structure (cells and the records completing a
/// formula, drawings, charts, pivot views, tables); kept as read, they would point at the wrong
/// thing once a save renumbers what they refer to, so the load fails instead.
constexpr uint16_t kSheetOnlyIds[] = {
    0x0006,  // FORMULA
    0x001C,  // NOTE
    0x0021,  // ARRAY as older writers number it
    0x005D,  // OBJ
    0x007D,  // COLINFO
    0x00B0,  // SXVIEW
    0x00BD,  // MULRK
    0x00BE,  // MULBLANK
    0x00D6,  // RSTRING
    0x00EC,  // MSODRAWING
    0x00FD,  // LABELSST
    0x01B0,  // CONDFMT
    0x01B1,  // CF
    0x01B2,  // DVAL
    0x01B6,  // TXO
    0x01BE,  // DV
    0x0201,  // BLANK
    0x0203,  // NUMBER
    0x0204,  // LABEL
    0x0205,  // BOOLERR
    0x0207,  // STRING
    0x0208,  // ROW
    0x0221,  // ARRAY
    0x0236,  // TABLE
    0x027E,  // RK
    0x0406,  // FORMULA as older writers number it
    0x0418,  // BIGNAME
    0x04BC,  // SHRFMLA
    0x0858,  // SXVIEWLINK
    0x0859,  // PIVOTCHARTBITS
    0x0868,  // FEAT
    0x0871,  // FEATHDR11
    0x0872,  // FEAT11
    0x0874,  // DROPDOWNOBJIDS
    0x0877,  // LIST12
    0x0878,  // FEAT12
    0x0879,  // CONDFMT12
    0x087A,  // CF12
    0x087B,  // CFEX
    0x087E,  // AUTOFILTER12
    0x0895,  // SORTDATA
    0x089D,  // CRTLAYOUT12
    0x089E,  // CRTMLFRT
    0x08A7,  // CRTLAYOUT12A
    0x1001,  // UNITS
    0x1002,  // CHART
    0x1048,  // SBASEREF
    0x1065,  // SIINDEX
};

// The search by halves needs ascending ids; the static_assert stops the build when a new id is put
// in the wrong place, instead of letting the search miss it.
bool IsSheetOnlyRecord(uint16_t id) {
  static_assert(std::is_sorted(std::begin(kSheetOnlyIds), std::end(kSheetOnlyIds)));
  return std::binary_search(std::begin(kSheetOnlyIds), std::end(kSheetOnlyIds), id);
}

}  // namespace

// Sends one record where it belongs. A loose CONTINUE or a sheet-only record fails the load with
// XLS error 4; an id in the table goes to its handler; a BOF is taken as the section's own while
// there is none; whatever is left, a further BOF included, is kept as read. Handlers move data
// out, so the caller must not use the record's contents afterwards.
void TWorkbookGlobals::LoadRecord(TxBaseRecord& record) {
  // A continuation the loader did not chain behind a record continues nothing.
  if (record.Id == BiffId::kContinue || IsSheetOnlyRecord(record.Id))
    XlsMessages::ThrowException(kInvalidFile);
  const auto& table = Placements();
  // Gives the first entry whose id is not below the one sought. For an id without a handler that
  // is the next larger entry or the end, hence both tests below.
  const auto it = std::lower_bound(table.begin(), table.end(), record.Id,
                                   [](const TPlacement& p, uint16_t id) { return p.Id < id; });
  // A record the globals read goes to its member wherever it stands; only the records they do
  // not read stay in the interface block when met inside it.
  if (it != table.end() && it->Id == record.Id)
    it->Place(*this, record);
  else if (record.Id == BiffId::kBof && !Get_BOF())
    SetBOF(Make<TBOFRecord>(record));
  else
    Keep(record);
}

// Applies the XFEXT records only when they still fit the formats. If the XFCRC states 21 formats
// but 22 XF records were counted, a program that does not know extensions has probably rewritten
// the table; the extensions name their XF by number and could then land on the wrong formats, so
// all of them are ignored.
void TWorkbookGlobals::ApplyXFExt(TLoadContext& context) {
  const bool matches = context.HasXFCRC && context.XFCRCCount == context.XFCount &&
                       context.XFCRCChecksum == context.XFChecksum;
  // Setting XFExtSwitch to 1 turns the extensions off even when count and checksum match.
  if (!matches || context.XFExts.empty() || XFExtSwitch == 1 || !biff8XFMap_) return;
  biff8XFMap_->AddExt(context.XFExts, Formats, owner_);
}

// Reads records up to and including the EOF, then does the work that needs the whole section.
// `first` is the section's BOF when the caller has already read it; with null the BOF is expected
// among the records, and an empty workbook's BOF is made if none turns up. Errors from the loader
// or a handler pass on to the caller, with the members read so far left as they are.
void TWorkbookGlobals::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> first) {
  TLoadContext context;
  // Points at a local object, so it must be reset on every way out of this method.
  loading_ = &context;
  if (!biff8XFMap_) InitBiff8X();
  try {
    for (;;) {
      TRecordPtr<TxBaseRecord> record = loader.NextRecord();
      // Copied before the handler takes the record apart. The EOF is placed like any other record
      // and only then ends the loop.
      const int32_t id = record->Id;
      LoadRecord(*record);
      if (id == BiffId::kEof) break;
    }
  } catch (...) {
    // Otherwise the member would still point at the context after the exception has destroyed it,
    // and a later XF record would write through it.
    loading_ = nullptr;
    throw;
  }
  loading_ = nullptr;
  ApplyXFExt(context);
  // The comment records are freed right after this loop, so AddComment has to take what it needs
  // from them during the call.
  for (const auto& comment : nameComments_) Names.AddComment(comment.get());
  nameComments_.clear();
  // A BOF is made up only when the caller passed none; otherwise `first` is about to be set below,
  // and a made-up one would be wasted.
  EnsureRequiredRecords(first == nullptr);
  Formats.Styles.AddBiff8Outlines();
  // Runs after the steps that may still add or alter formats, so that their borders and fills are
  // joined as well.
  MakeXFUnique();
  if (first) SetBOF(std::move(first));
}

// The list holds pointers, so the reference returned stays good when more windows are added, until
// this window itself is removed.
TWindow1Record& TWorkbookGlobals::AddNewWindow1() {
  Window1.push_back(TRecordPtr<TWindow1Record>(new TWindow1Record()));
  return *Window1.back();
}

// Adds only what is missing, so calling it again changes nothing. SaveAll and SaveToPxl refuse to
// run without a BOF and an EOF; the window and the minimum formats complete a file that came
// without them.
void TWorkbookGlobals::EnsureRequiredRecords(bool createBOF) {
  if (createBOF && !Get_BOF()) SetBOF(TBOFRecord::CreateEmptyWorkbook(4, -1));
  if (!Get_EOF()) SetEOF(TRecordPtr<TEOFRecord>(new TEOFRecord()));
  if (Window1.empty()) AddNewWindow1();
  Formats.EnsureMinimumFormats();
}

// Takes over the content read from a Pocket Excel file. Strings, references, sheets and names are
// exchanged, so `other` is left with this workbook's former ones, while formats and fonts are
// merged into those already here. Treat `other` as used up afterwards.
void TWorkbookGlobals::MergeFromPxlGlobals(TWorkbookGlobals& other) {
  ExchangeBOF(other);
  SST.Exchange(other.SST);
  References.Exchange(other.References);
  BoundSheets.Exchange(other.BoundSheets);
  Names.Exchange(other.Names);
  // The file's fonts other than its first land behind this workbook's last one.
  const int32_t lastFont = Formats.Fonts.Get_Count() - 1;
  // Comes before the font merge and uses the font count from before it. With 7 fonts here lastFont
  // is 6, so the file's font at position 1 ends up at position 7 (6 + 1), and its formats must be
  // renumbered to match.
  Formats.CellXFs.MergeFromPxlXF(other.Formats.CellXFs, lastFont, other.Formats, Formats);
  Formats.Fonts.MergeFromPxlFont(other.Formats.Fonts);
  Window1 = std::move(other.Window1);
  // A vector that was moved from is only promised to be valid, not empty; the clear makes sure
  // that `other` holds no null windows.
  other.Window1.clear();
  codePage_.swap(other.codePage_);
  country_.swap(other.country_);
}

// Makes formats with equal borders or fills share one table entry. If MakeUnique answers 3 for
// border 7, each XF using border 7 is changed to 3; fills are treated the same way. The tables are
// not shortened here, only the indexes in the XFs change.
void TWorkbookGlobals::MakeXFUnique() {
  for (TXFRecordList* list : {&Formats.CellXFs, &Formats.StyleXFs}) {
    for (int32_t i = 0; i < list->Get_Count(); ++i) {
      const TXFRecord* xf = list->Get_Item(i);
      if (!xf) continue;
      const int32_t border = Formats.Borders.MakeUnique(xf->Get_BorderIndex());
      const int32_t fill = Formats.Fills.MakeUnique(xf->Get_FillIndex());
      // Most of the cost lies in changing a list item, so an XF whose two indexes are already the
      // shared ones is left alone.
      if (border == xf->Get_BorderIndex() && fill == xf->Get_FillIndex()) continue;
      // Get_Item gives read-only access; the change goes through InvalidateCache so that the list
      // knows what it cached for item i no longer holds.
      list->InvalidateCache(i, [&](TXFRecord& changed) {
        changed.Set_BorderIndex(border);
        changed.Set_FillIndex(fill);
      });
    }
  }
}

// ---------------------------------------------------------------- saving

TBaseRecord* TWorkbookGlobals::GetMacroRec(TBaseRecord* record) const {
  // The macros of a macro-enabled package are its own part: a project record would announce
  // macros the file does not hold, unless the save puts that part into its compound file.
  return XlsxMacros.empty() || PackageMacrosInXls ? record : nullptr;
}

// Writes nothing for an unencrypted stream. The engine's header record comes complete with its own
// record header, which is why SizeAll adds just its length.
void TWorkbookGlobals::SaveEncryptionHeader(IDataStream& dataStream) {
  // The reader must meet this record before anything encrypted, so it is never encoded itself.
  IXlsRecordEncoder* engine = dataStream.Get_Encryption().Engine.get();
  if (!engine) return;
  const TBytes& header = engine->HeaderRecord();
  dataStream.WriteRaw(header, header.size());
}

// Three cases, matching step 33 of SaveAll: 0 writes no RECALCID, 1 writes the one held (0 bytes
// when there is none), and another value writes a new record carrying that value.
int64_t TWorkbookGlobals::RecalcIdSize() const {
  if (RecalcVersion == 0) return 0;
  if (RecalcVersion == 1) return SizeOf(recalcId_.get());
  return kNewRecalcIdSize;
}

// The model holds style and cell formats in two lists but the file has one XF table, so the save
// is told how many style formats there are.
TSaveData TWorkbookGlobals::CreateSaveData(int32_t option, uint8_t errorActions) {
  TSaveData saveData(owner_, &Formats.Borders, this, option, errorActions);
  saveData.StyleXFCount = Formats.StyleXFs.Get_Count();
  return saveData;
}

// Writes the section in the order the format expects; the numbers mark the steps. A negative
// sheetIndex writes the whole workbook, another one a file for that sheet alone, without tab ids,
// metadata or the picture and drawing groups. A record added here needs its counterpart in SizeAll
// under the same condition, or the announced size and the bytes written differ.
void TWorkbookGlobals::SaveAll(IDataStream& dataStream, TSaveData& saveData, int32_t sheetIndex) {
  // Checked before the first byte goes out, so an incomplete section raises XLS error 29 without
  // leaving a partial one in the stream.
  if (!Get_BOF() || !Get_EOF()) XlsMessages::ThrowException(kSectionNotLoaded);
  const bool full = sheetIndex < 0;
  auto& ds = dataStream;
  auto& sd = saveData;
  Get_BOF()->SaveToStream(ds, sd, 0);                // 1
  FileEncryption.SaveFirstPart(ds, sd);              // 2
  SaveEncryptionHeader(ds);                          // 3
  if (Template) TTemplateRecord::SaveNewRecord(ds);  // 4
  FileEncryption.SaveSecondPart(ds, sd);             // 5
  SaveRecord(codePage_.get(), ds, sd);               // 6
  LelList.SaveToStream(ds, sd, 0);                   // 7
  TDSFRecord::SaveDSF(ds);                           // 8
  SaveRecord(excel9File_.get(), ds, sd);             // 9
  // The list covers all sheets of the workbook and would not fit a file holding a single one.
  if (full) BoundSheets.SaveTabIds(ds);              // 10
  SaveRecord(GetMacroRec(obProj_.get()), ds, sd);    // 11
  SaveRecord(GetMacroRec(obNoMacros_.get()), ds, sd);
  SaveRecord(codeName_.get(), ds, sd);      // 12
  FunctionGroups.SaveToStream(ds, sd, 0);   // 13
  SaveRecord(oleSize_.get(), ds, sd);       // 14
  WorkbookProtection.SaveToStream(ds, sd);  // 15
  if (full) {                               // 16
    for (const auto& window : Window1) SaveRecord(window.get(), ds, sd);
  } else {
    // A new window shows sheet 0. The workbook's own windows could name an active sheet or a first
    // tab that the one-sheet file does not have.
    TWindow1Record window;
    window.SaveToStream(ds, sd, 0);
  }
  TBackupRecord::SaveRecord(ds, Backup);  // 17
  THideObjRecord::SaveRecord(ds, HideObj);
  T1904Record::SaveRecord(ds, Dates1904);
  TPrecisionRecord::SaveRecord(ds, PrecisionAsDisplayed);
  TRefreshAllRecord::SaveRecord(ds, RefreshAll);
  SaveRecord(bookBool_.get(), ds, sd);                                                   // 18
  // Fonts and number formats come before the XF table, whose records refer to both by number.
  Formats.Fonts.SaveToStream(ds, sd, 0);                                                 // 19
  Formats.Formats.SaveToStream(ds, sd, 0);                                               // 20
  Formats.SaveXFTable(ds, sd);                                                           // 21
  for (const auto& r : TDxfBiff::Records(Formats.XlsxDxfs)) r->SaveToStream(ds, sd, 0);  // 22
  Formats.Styles.SaveToStream(ds, sd, 0);                                                // 23
  for (const auto& r : TDxfBiff::Records(Formats.XlsxTableStyles))
    r->SaveToStream(ds, sd, 0);               // 24
  SaveRecord(Formats.Palette.get(), ds, sd);  // 25
  SaveRecord(clrtClient_.get(), ds, sd);
  PivotAndConsolidation.SaveToStream(ds, sd, 0);  // 26
  RoutingList.SaveToStream(ds, sd, 0);
  UserViews.SaveToStream(ds, sd, 0);
  TUsesELFsRecord::SaveRecord(ds, UsesELFs);  // 27
  if (full) {                                 // 28
    BoundSheets.SaveToStream(ds, sd);
    MetadataList.SaveToStream(ds, sd, 0);
  } else {
    BoundSheets.SaveRangeToStream(ds, sd, sheetIndex);
  }
  SaveRecord(mtrSettings_.get(), ds, sd);  // 29
  SaveRecord(forceFullCalc_.get(), ds, sd);
  // A COUNTRY is written in either case. The default is a 4-byte header and two words of 1,
  // together the 8 bytes of kDefaultCountrySize.
  if (country_) {  // 30
    country_->SaveToStream(ds, sd, 0);
  } else {
    ds.WriteHeader(BiffId::kCountry, 4);
    ds.Write16(1);
    ds.Write16(1);
  }
  // The books and sheet references precede the names, whose formulas refer to them by index.
  References.SaveToStream(ds, sd);  // 31
  Names.SaveToStream(ds, sd, 0);    // 32
  RtdList.SaveToStream(ds, sd, 0);
  if (RecalcVersion == 1)  // 33
    SaveRecord(recalcId_.get(), ds, sd);
  else if (RecalcVersion != 0)
    TRecalcIdRecord::SaveToStream(ds, RecalcVersion);
  if (full) {  // 34
    HeaderImageGroup.SaveToStream(ds, sd, 0);
    DrawingGroup.SaveToStream(ds, sd, 0);
  }
  // The hashing flag can change the size of the string table, so SizeAll must be given the same
  // value as the save data carries.
  SST.SaveToStream(ds, sd, sd.Hashing);  // 35
  WebPubList.SaveToStream(ds, sd, 0);    // 36
  SaveRecord(wOpt_.get(), ds, sd);       // 37
  SaveRecord(bookExt_.get(), ds, sd);
  FeatHdrList.SaveToStream(ds, sd, 0);  // 38
  DConnList.SaveToStream(ds, sd, 0);
  SaveRecord(Theme.get(), ds, sd);              // 39
  SaveRecord(compressPictures_.get(), ds, sd);  // 40
  SaveRecord(compat12_.get(), ds, sd);
  SaveRecord(guidTypeLib_.get(), ds, sd);
  TrailingList.SaveToStream(ds, sd, 0);  // 41
  Get_EOF()->SaveToStream(ds, sd, 0);    // 42
}

// Adds up what SaveAll writes, headers included, without a stream. The `full` split has to stay
// the same in both methods, and GetMacroRec is applied here too, so that withheld project records
// are not counted.
int64_t TWorkbookGlobals::SizeAll(int32_t sheetIndex, const TOle2EncryptionData* encryption,
                                  bool hashingFlag) {
  const bool full = sheetIndex < 0;
  int64_t size = BofEofSize();
  size += FileEncryption.TotalSize();
  // There is no stream to ask for its engine, so the caller passes the encryption; null, or one
  // without an engine, adds nothing.
  if (encryption && encryption->Engine)
    size += static_cast<int64_t>(encryption->Engine->HeaderRecord().size());
  size += TTemplateRecord::GetSize(Template);
  size += SizeOf(codePage_.get()) + LelList.Get_TotalSize() + TDSFRecord::StandardSize();
  size += SizeOf(excel9File_.get());
  if (full) size += BoundSheets.TabIdsTotalSize();
  size += SizeOf(GetMacroRec(obProj_.get())) + SizeOf(GetMacroRec(obNoMacros_.get()));
  size += SizeOf(codeName_.get()) + FunctionGroups.Get_TotalSize() + SizeOf(oleSize_.get());
  size += WorkbookProtection.TotalSize();
  if (full) {
    for (const auto& window : Window1) size += SizeOf(window.get());
  } else {
    // A range save writes one new window whatever the workbook holds.
    size += 4 + TWindow1Record::kDataSize;
  }
  size += 5 * TWordRecord::StandardSize();  // BACKUP, HIDEOBJ, DATEMODE, PRECISION, REFRESHALL
  size += SizeOf(bookBool_.get());
  size += Formats.Fonts.Get_TotalSize() + Formats.Formats.Get_TotalSize() + Formats.XFTableSize();
  for (const auto& r : TDxfBiff::Records(Formats.XlsxDxfs)) size += r->TotalSize();
  size += Formats.Styles.Get_TotalSize();
  for (const auto& r : TDxfBiff::Records(Formats.XlsxTableStyles)) size += r->TotalSize();
  size += SizeOf(Formats.Palette.get()) + SizeOf(clrtClient_.get());
  size += PivotAndConsolidation.Get_TotalSize() + RoutingList.Get_TotalSize() +
          UserViews.Get_TotalSize();
  size += TWordRecord::StandardSize();  // USESELFS
  size += full ? BoundSheets.TotalSize() + MetadataList.Get_TotalSize()
               : BoundSheets.TotalRangeSize(sheetIndex);
  size += SizeOf(mtrSettings_.get()) + SizeOf(forceFullCalc_.get());
  size += country_ ? SizeOf(country_.get()) : kDefaultCountrySize;
  size += References.TotalSize() + Names.Get_TotalSize() + RtdList.Get_TotalSize();
  size += RecalcIdSize();
  if (full) size += HeaderImageGroup.Get_TotalSize() + DrawingGroup.Get_TotalSize();
  size += SST.TotalSize(hashingFlag);
  size += WebPubList.Get_TotalSize() + SizeOf(wOpt_.get()) + SizeOf(bookExt_.get());
  size += FeatHdrList.Get_TotalSize() + DConnList.Get_TotalSize();
  size += SizeOf(Theme.get());
  size += SizeOf(compressPictures_.get()) + SizeOf(compat12_.get()) + SizeOf(guidTypeLib_.get());
  size += TrailingList.Get_TotalSize();
  return size;
}

void TWorkbookGlobals::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  SaveAll(dataStream, saveData, -1);
}

// The cell range has no influence on the globals; only the sheet matters here.
void TWorkbookGlobals::SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData,
                                         int32_t sheetIndex, const TXlsCellRange&) {
  // A negative index would select the whole workbook in SaveAll, so it is raised to 0 and means
  // the first sheet.
  SaveAll(dataStream, saveData, std::max(sheetIndex, 0));
}

int64_t TWorkbookGlobals::TotalSize(const TOle2EncryptionData* encryption, bool hashingFlag) {
  return SizeAll(-1, encryption, hashingFlag);
}

int64_t TWorkbookGlobals::TotalRangeSize(int32_t sheetIndex, const TXlsCellRange&,
                                         const TOle2EncryptionData* encryption, bool hashingFlag) {
  // Raised to 0 exactly as in SaveRangeToStream; otherwise an index of -1 would measure the whole
  // workbook while one sheet is written.
  return SizeAll(std::max(sheetIndex, 0), encryption, hashingFlag);
}

// Writes the much shorter Pocket Excel section: BOF, windows, fonts, cell formats, sheets, names
// and EOF. The style formats, shared strings and book references are not written here.
void TWorkbookGlobals::SaveToPxl(TPxlStream& pxlStream, TPxlSaveData& saveData) {
  if (!Get_BOF() || !Get_EOF()) XlsMessages::ThrowException(kSectionNotLoaded);
  Get_BOF()->SaveToPxl(pxlStream, saveData, 0);
  for (const auto& window : Window1) window->SaveToPxl(pxlStream, saveData, 0);
  Formats.Fonts.SaveToPxl(pxlStream, saveData, 0);
  // Number formats travel as the Pocket Excel format index each XF carries.
  for (int32_t i = 0; i < Formats.CellXFs.Get_Count(); ++i) {
    Formats.CellXFs.Get_Item(i)->SaveToPxl(pxlStream, &Formats, saveData.ExcelFile);
  }
  BoundSheets.SaveToPxl(pxlStream, saveData);
  Names.SaveToPxl(pxlStream, saveData, 0);
  Get_EOF()->SaveToPxl(pxlStream, saveData, 0);
}

// ---------------------------------------------------------------- workbook properties

int32_t TWorkbookGlobals::Get_WindowOptions() const {
  // Speaks for the first window only, even when the workbook has several; without a window all
  // options read as off.
  return Window1.empty() ? 0 : Window1[0]->Get_Options() & kWindowOptionsMask;
}

void TWorkbookGlobals::Set_WindowOptions(int32_t value) {
  if (Window1.empty()) AddNewWindow1();
  TWindow1Record& window = *Window1[0];
  // With options 0x78 and a value of 0x01 the result is 0x41: 0x78 & 0xC4 keeps 0x40, and 0x01
  // lies within the mask. Bits above the low byte are in neither mask and become 0.
  window.Set_Options((window.Get_Options() & kWindowOptionsKept) | (value & kWindowOptionsMask));
}

// Turning macros on adds an empty project marker, not any macro code, and leaves an existing one
// alone. Turning them off also drops the OBNOMACROS record, which means nothing without a project.
// GetMacroRec may still hold the marker back when saving.
void TWorkbookGlobals::Set_HasMacro(bool value) {
  if (value) {
    if (!obProj_) obProj_.reset(new TKeptRecord(BiffId::kObProj, TBytes{}));
  } else {
    obProj_.reset();
    obNoMacros_.reset();
  }
}

UString TWorkbookGlobals::Get_CodeName() const {
  return codeName_ ? codeName_->Get_SheetName() : UString();
}

// An empty name removes the record, so none is written and Get_CodeName gives an empty string
// again.
void TWorkbookGlobals::Set_CodeName(const UString& value) {
  codeName_.reset();
  if (!value.empty()) codeName_.reset(new TCodeNameRecord(value));
}

// Meant for the setters. The getters test the pointer instead, so merely reading a property does
// not add a record to the next save.
TBookBoolRecord& TWorkbookGlobals::EnsureBookBool() {
  if (!bookBool_) bookBool_.reset(new TBookBoolRecord());
  return *bookBool_;
}

TBookExtRecord& TWorkbookGlobals::EnsureBookExt() {
  if (!bookExt_) bookExt_.reset(new TBookExtRecord());
  return *bookExt_;
}

// Replaces the record held but leaves RecalcVersion alone; the record is written only while that
// is 1.
void TWorkbookGlobals::SetRecalcId(int64_t recalcId) {
  recalcId_.reset(new TRecalcIdRecord(recalcId));
}

// Tries 1, 2, 3 and so on behind the stem: with rId1 and rId2 in use the stem "rId" gives "rId3".
// Only the six lists of kept parts are searched, so ids given out elsewhere have to be kept apart
// by the choice of stem. The id is not reserved; until a part carries it, the next call returns it
// again.
UString TWorkbookGlobals::FreeKeptRelationshipId(UStringView stem) const {
  for (int32_t n = 1;; ++n) {
    const UString id = UString(stem) + rtl::IntToStr(n);
    bool used = false;
    for (const TKeptPartList* list :
         {&PivotCaches, &XmlMaps, &Connections, &CustomXmlData, &CustomData, &UnknownWorkbookParts})
      for (const auto& part : *list) used = used || part->Relationship.Id == id;
    if (!used) return id;
  }
}

// Names are stored in upper case so that lookups ignore case. Adding, removing and testing must
// all convert in the same way, or a name could not be found again.
void TWorkbookGlobals::AddTableName(UStringView name) {
  tableNames_.insert(rtl::UpperCaseUnicode(name));
}

void TWorkbookGlobals::RemoveTableName(UStringView name) {
  tableNames_.erase(rtl::UpperCaseUnicode(name));
}

// The sheet list keeps names as they were given, so both sides are converted for the comparison:
// "Data" matches "DATA". An empty list answers false at once.
bool TWorkbookGlobals::CopiedTogether(UStringView sheet) const {
  if (SheetsCopiedTogether.empty()) return false;
  const UString upper = rtl::UpperCaseUnicode(sheet);
  return std::any_of(SheetsCopiedTogether.begin(), SheetsCopiedTogether.end(),
                     [&](const UString& name) { return rtl::UpperCaseUnicode(name) == upper; });
}

bool TWorkbookGlobals::HasTableName(UStringView name) const {
  return !tableNames_.empty() && tableNames_.count(rtl::UpperCaseUnicode(name)) > 0;
}

// Returns the name itself when it is free, otherwise the first free one with a number from 2 up:
// with "Sales" and "Sales_2" taken the result is "Sales_3". The caller has to register the result
// with AddTableName before asking again, or it may get the same name twice.
UString TWorkbookGlobals::FreeTableName(UStringView name) const {
  // Tables and defined names share one namespace in formulas.
  const auto taken = [&](UStringView text) { return HasTableName(text) || Names.HasName(text); };
  UString free(name);
  for (int32_t n = 2; taken(free); ++n) free = UString(name) + u"_" + rtl::IntToStr(n);
  return free;
}

// Without a BOOKBOOL record the values are saved, so the default here is true, unlike the flag
// read by Get_HideBorderUnselLists.
bool TWorkbookGlobals::Get_SaveExternalLinkValues() const {
  return !bookBool_ || bookBool_->Get_SaveExternalLinkValues();
}

void TWorkbookGlobals::Set_SaveExternalLinkValues(bool value) {
  EnsureBookBool().Set_SaveExternalLinkValues(value);
}

bool TWorkbookGlobals::Get_HideBorderUnselLists() const {
  return bookBool_ && bookBool_->GetFlag(TBookBoolRecord::HideBorderUnselListsMask);
}

void TWorkbookGlobals::Set_HideBorderUnselLists(bool value) {
  EnsureBookBool().SetFlag(TBookBoolRecord::HideBorderUnselListsMask, value);
}

TUpdateLinkOption TWorkbookGlobals::Get_UpdateLinks() const {
  return bookBool_ ? bookBool_->Get_UpdateLinks() : TUpdateLinkOption::UserSet;
}

void TWorkbookGlobals::Set_UpdateLinks(TUpdateLinkOption value) {
  EnsureBookBool().Set_UpdateLinks(value);
}

// -1 stands for "no record", and Set_MultithreadRecalc takes any negative value to mean the same.
int32_t TWorkbookGlobals::Get_MultithreadRecalc() const {
  return mtrSettings_ ? mtrSettings_->Get_NumberOfThreads() : -1;
}

void TWorkbookGlobals::Set_MultithreadRecalc(int32_t value) {
  if (value < 0) {
    mtrSettings_.reset();
    return;
  }
  // Reached for 0 as well, which is stored in a record and so differs from having none.
  if (!mtrSettings_) mtrSettings_.reset(new TMTRSettingsRecord());
  mtrSettings_->Set_NumberOfThreads(value);
}

bool TWorkbookGlobals::Get_ForceFullRecalc() const {
  return forceFullCalc_ && forceFullCalc_->Get_FullRecalc();
}

// Off is expressed by having no record, so switching off deletes it instead of storing a false.
void TWorkbookGlobals::Set_ForceFullRecalc(bool value) {
  if (!value) {
    forceFullCalc_.reset();
    return;
  }
  if (!forceFullCalc_) forceFullCalc_.reset(new TForceFullCalculationRecord());
  forceFullCalc_->Set_FullRecalc(true);
}

bool TWorkbookGlobals::Get_AutoCompressPictures() const {
  return compressPictures_ && compressPictures_->Get_Compression();
}

// Follows the same scheme as Set_ForceFullRecalc: the record exists only to say yes.
void TWorkbookGlobals::Set_AutoCompressPictures(bool value) {
  if (!value) {
    compressPictures_.reset();
    return;
  }
  if (!compressPictures_) compressPictures_.reset(new TCompressPicturesRecord());
  compressPictures_->Set_Compression(true);
}

// The default is the other way round here: with no record the check is on.
bool TWorkbookGlobals::Get_CheckCompatibility() const {
  return !compat12_ || compat12_->Get_CompatCheck();
}

// Since on is the default, true deletes the record and only false needs one to be written.
void TWorkbookGlobals::Set_CheckCompatibility(bool value) {
  if (value) {
    compat12_.reset();
    return;
  }
  if (!compat12_) compat12_.reset(new TCompat12Record());
  compat12_->Set_CompatCheck(false);
}
