#pragma once
// The globals section of a workbook: every workbook-level record between the first BOF of a BIFF
// workbook stream and the EOF that ends the globals (sheet directory, options, protection, file
// header, cell formats, names, external references, shared strings, theme), the records it does
// not interpret kept for writing back, the load that places each record read into its member,
// the repairs after a load, and the BIFF8 save in its fixed record order with an exact size.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "workbook/model/formats/XlsThemeRecord.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/formats/XlsXFExt.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/globals/XlsNameList.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/globals/XlsWindow1Record.h"
#include "workbook/model/globals/XlsxPivotCaches.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/records/XlsBaseSection.h"
#include "workbook/model/records/XlsFutureStorage.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/model/records/XlsOptionRecords.h"

namespace BiffId {
constexpr uint16_t kObProj = 0x00D3;           ///< OBPROJ: the workbook has a macro project
constexpr uint16_t kMsoDrawingGroup = 0x00EB;  ///< MSODRAWINGGROUP: the workbook's pictures
constexpr uint16_t kOleSize = 0x00DE;          ///< OLESIZE: visible range of an embedded workbook
constexpr uint16_t kSxStreamId = 0x00D5;       ///< SXSTREAMID: a pivot cache stream
constexpr uint16_t kSxVs = 0x00E3;             ///< SXVS: source kind of a pivot cache
constexpr uint16_t kDConRef = 0x0051;          ///< DCONREF: consolidation source range
constexpr uint16_t kDConName = 0x0052;         ///< DCONNAME: consolidation source name
constexpr uint16_t kDConBin = 0x01B5;          ///< DCONBIN: consolidation source built-in name
constexpr uint16_t kSxDbEx = 0x0122;           ///< SXDBEX: pivot cache extension
constexpr uint16_t kSxTbl = 0x00D0;            ///< SXTBL: a consolidation cache's ranges and pages
constexpr uint16_t kSxTbRgiitm = 0x00D1;       ///< SXTBRGIITM: a consolidation page's items
constexpr uint16_t kSxTbPg = 0x00D2;           ///< SXTBPG: the page items of a range
constexpr uint16_t kSxString = 0x00CD;         ///< SXSTRING: a string of a cache's source
constexpr uint16_t kDbQuery = 0x00DC;          ///< DBQUERY: an external cache's source
constexpr uint16_t kDbQueryExt = 0x0803;       ///< DBQUERYEXT: more of an external source
constexpr uint16_t kExtString = 0x0804;        ///< EXTSTRING: a string of an external source
constexpr uint16_t kTxtQry = 0x0805;           ///< TXTQRY: a text source's import settings
constexpr uint16_t kOleDbConn = 0x080A;        ///< OLEDBCONN: an OLE DB source's connection
constexpr uint16_t kSxAddl = 0x0864;           ///< SXADDL: a cache's newer settings
constexpr uint16_t kSxAddl12 = 0x0881;         ///< a cache's settings of the newer format
constexpr uint16_t kDocRoute = 0x00B8;         ///< DOCROUTE: routing slip
constexpr uint16_t kRecipName = 0x00B9;        ///< RECIPNAME: a recipient of the routing slip
constexpr uint16_t kUserBView = 0x01A9;        ///< USERBVIEW: a custom view of the workbook
constexpr uint16_t kRealTimeData = 0x0813;     ///< RTD: real-time data cache
constexpr uint16_t kWebPub = 0x0801;           ///< WEBPUB: a published web item
constexpr uint16_t kWOpt = 0x080B;             ///< WOPT: web options
constexpr uint16_t kDConn = 0x0876;            ///< DCONN: a data connection
}  // namespace BiffId

class TVirtualReader;

/// The workbook-level part of a workbook. Created empty; filled by one load; saved any number of
/// times. Owner is the file object (may be null in tests and tools).
class TWorkbookGlobals : public TBaseSection {
 public:
  explicit TWorkbookGlobals(TExcelFile* owner = nullptr);
  ~TWorkbookGlobals() override;

  TExcelFile* Get_Owner() const { return owner_; }

  // ---- loading

  /// Reads the globals' records after `first` (their BOF, may be null) until the EOF, each into
  /// its member; then applies the XF extensions when they still match the XFs, supplies the
  /// required records, adds BIFF8's implicit outline styles and shares equal borders and fills.
  /// Errors of the loader and of the record readers propagate.
  void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> first) override;
  /// Places one record read from a BIFF8 stream into its member; records the model does not
  /// interpret are kept in the trailing list (or the interface block while inside it). The
  /// dispatcher of the XLS loader calls this for every globals record; the record's data and
  /// continuations are taken over.
  void LoadRecord(TxBaseRecord& record);
  /// Supplies what every workbook needs: the BOF (when `createBOF`), the EOF, one WINDOW1, the
  /// minimum cell and style XFs and a font.
  void EnsureRequiredRecords(bool createBOF);
  /// Takes in the globals of a Pocket Excel workbook loaded beside this one: exchanges the BOF,
  /// shared strings, references, sheet directory, names, CODEPAGE and COUNTRY with `other`;
  /// appends its cell XFs (number formats found or added here by their text, fonts moved past
  /// this workbook's, borders and fills re-added); takes its fonts (its first replaces the first
  /// here) and its WINDOW1 records. `other` is left to be freed.
  void MergeFromPxlGlobals(TWorkbookGlobals& other);
  /// Points every XF at the first border and fill equal to its own.
  void MakeXFUnique();
  /// Appends a new default WINDOW1 and answers it (the loader stores a read one instead).
  TWindow1Record& AddNewWindow1();

  // ---- saving

  /// The full save: the globals' records in the BIFF8 order. XLS error 29 when the BOF or the
  /// EOF is missing, before anything is written.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData) override;
  /// The globals of a workbook holding sheet `sheetIndex` alone: one default WINDOW1, only that
  /// sheet's BOUNDSHEET, no tab ids and no drawing groups.
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t sheetIndex,
                         const TXlsCellRange& range) override;
  void SaveToPxl(TPxlStream& pxlStream, TPxlSaveData& saveData) override;
  /// Exactly the bytes SaveToStream writes for the present state.
  int64_t TotalSize(const TOle2EncryptionData* encryption, bool hashingFlag) override;
  /// Exactly the bytes SaveRangeToStream writes for the present state.
  int64_t TotalRangeSize(int32_t sheetIndex, const TXlsCellRange& range,
                         const TOle2EncryptionData* encryption, bool hashingFlag) override;
  /// The save context of a save of these globals: the style-XF count set, the rest default.
  TSaveData CreateSaveData(int32_t option = 0, uint8_t errorActions = 0);

  /// Which RECALCID a save writes: 0 none, 1 the one read from the file, any other value a new
  /// one for that application version. The file object sets it (0 at creation).
  int32_t RecalcVersion = 0;
  /// The loader's XF-extension switch: 1 leaves the file's XFEXT records unapplied.
  int32_t XFExtSwitch = 0;
  /// Set by the loaders of older files while they hand over XF records in the 16-byte BIFF5
  /// layout (the other records they rewrite into BIFF8 form themselves).
  bool XFsInBiff5Layout = false;
  /// The reader of a virtual-mode load in progress (not owned): the workbook and sheet loads
  /// hand their cells to it instead of keeping them. Null outside such a load.
  TVirtualReader* VirtualReader = nullptr;
  /// The reader of the theme package a THEME record carries (not owned; the XLSX layer's),
  /// given for the length of a BIFF8 load. Null: a THEME record keeps its bytes and the workbook
  /// the default theme.
  IThemeReaderFactory* ThemeReader = nullptr;

  // ---- workbook properties

  int32_t Get_WindowOptions() const;
  void Set_WindowOptions(int32_t value);
  bool Get_HasMacro() const { return obProj_ != nullptr; }
  void Set_HasMacro(bool value);
  UString Get_CodeName() const;
  void Set_CodeName(const UString& value);
  bool Get_SaveExternalLinkValues() const;
  void Set_SaveExternalLinkValues(bool value);
  bool Get_HideBorderUnselLists() const;
  void Set_HideBorderUnselLists(bool value);
  TUpdateLinkOption Get_UpdateLinks() const;
  void Set_UpdateLinks(TUpdateLinkOption value);
  int32_t Get_MultithreadRecalc() const;
  void Set_MultithreadRecalc(int32_t value);
  bool Get_ForceFullRecalc() const;
  void Set_ForceFullRecalc(bool value);
  bool Get_AutoCompressPictures() const;
  void Set_AutoCompressPictures(bool value);
  bool Get_CheckCompatibility() const;
  void Set_CheckCompatibility(bool value);
  /// Frees COUNTRY; the save then writes the default one.
  void DeleteCountry() { country_.reset(); }
  /// Creates an empty BOOKBOOL when there is none.
  TBookBoolRecord& EnsureBookBool();
  /// Creates a default BOOKEXT when there is none.
  TBookExtRecord& EnsureBookExt();
  /// Replaces the RECALCID record by one holding `recalcId` (the build that last calculated).
  void SetRecalcId(int64_t recalcId);

  // ---- the names of the workbook's tables. Tables and defined names share one namespace in
  // formulas, so a defined name may not take a table's name. Texts compare with full Unicode
  // upper-casing, as the names do.

  void AddTableName(UStringView name);
  void RemoveTableName(UStringView name);
  bool HasTableName(UStringView name) const;
  /// The name a copy of table `name` takes: `name` itself while no table or defined name holds
  /// it, else the first of "name_2", "name_3"... that none holds. Nothing is booked.
  UString FreeTableName(UStringView name) const;
  /// The workbook's package tables for formulas typed in (not owned; null outside a workbook).
  const ITableList* Tables = nullptr;
  /// Table ids are unique in a package: ids read are noted, new tables take the next one.
  void NoteTableId(int32_t id) {
    maxTableId_ = std::max(maxTableId_, id);
    tableIdsRead_.insert(id);
  }
  /// Whether a table read before holds `id` (a damaged file may give two tables one id).
  bool IsTableIdRead(int32_t id) const { return tableIdsRead_.count(id) != 0; }
  int32_t NewTableId() { return ++maxTableId_; }

  // ---- XLSX workbook-part XML kept for writing back

  /// An `ext` of the workbook part's extension list that the model does not read (or an empty
  /// `extLst`), kept whole.
  void AddUnknownExtLst(TRecordPtr<TBaseRecord> fragment) {
    TFutureStorage::Add(unknownExtLst_, std::move(fragment));
  }
  /// The workbook-properties extension, kept whole.
  void AddWorkbookPrExtLst(TRecordPtr<TBaseRecord> fragment) {
    TFutureStorage::Add(workbookPrExtLst_, std::move(fragment));
  }
  /// The pivot-table-references extension, kept whole.
  void AddPivotTableReferencesExtLst(TRecordPtr<TBaseRecord> fragment) {
    TFutureStorage::Add(pivotTableReferencesExtLst_, std::move(fragment));
  }
  /// The pivot caches' list of the 2010 (`newer` false) or 2013 (true) extension, kept whole,
  /// with the number of caches it lists.
  void AddPivotCachesExtLst(bool newer, TRecordPtr<TBaseRecord> fragment, int32_t cacheCount) {
    TFutureStorage::Add(newer ? pivotCaches2013ExtLst_ : pivotCaches2010ExtLst_,
                        std::move(fragment));
    (newer ? pivotCaches2013Count_ : pivotCaches2010Count_) += cacheCount;
  }
  const TFutureStorage* Get_PivotCachesExtLst(bool newer) const {
    return (newer ? pivotCaches2013ExtLst_ : pivotCaches2010ExtLst_).get();
  }
  const TFutureStorage* Get_UnknownExtLst() const { return unknownExtLst_.get(); }
  const TFutureStorage* Get_WorkbookPrExtLst() const { return workbookPrExtLst_.get(); }
  const TFutureStorage* Get_PivotTableReferencesExtLst() const {
    return pivotTableReferencesExtLst_.get();
  }
  /// True when the workbook part's extension list has kept entries to write back.
  bool HasExtLst() const;

  // ---- XLSX parts kept whole for writing back. The package reader fills them and the package
  // writer puts them back, byte for byte with their relationships; an XLS save has no place for
  // them. Each list holds the parts of one kind, in the order their source relates them.

  /// Pivot cache definitions (with their records) that the workbook part relates.
  TKeptPartList PivotCaches;
  /// What the model reads of those caches: the workbook part's list of them (ids and
  /// relationships) and the cells each reads, which follow edits and renames.
  TXlsxPivotCacheList XlsxPivotCaches;
  /// The XML maps part.
  TKeptPartList XmlMaps;
  /// The external data connections part.
  TKeptPartList Connections;
  /// The ids of the connections of that part, each an element a save can write apart from the
  /// others (empty when the part cannot be read so); query tables name them.
  std::vector<int32_t> ConnectionIds;
  /// Set when the connections part is another workbook's, taken along with sheets copied from
  /// it whose query tables read its connections: a save writes only the connections of these
  /// ids, those query tables'.
  std::optional<std::set<int32_t>> CopiedConnectionIds;
  /// The names of the connections of ConnectionIds, in the same order.
  std::vector<UString> ConnectionNames;
  /// The connections part can take connections of other workbooks inside its root.
  bool ConnectionsCanGrow = false;
  /// A connection of another workbook that a sheet copied from it took along into this one,
  /// whose connections part is not that workbook's: a save writes it into this one's part (one
  /// that ConnectionsCanGrow) as the other part holds it, under its new id and name.
  struct TAddedConnection {
    TKeptBytes SourcePart;
    int32_t SourceId = 0;
    int32_t Id = 0;
    UString Name;
  };
  std::vector<TAddedConnection> AddedConnections;
  /// Custom XML data (items with their properties) that the workbook part relates.
  TKeptPartList CustomXmlData;
  /// Custom data parts of add-ins that the workbook part relates.
  TKeptPartList CustomData;
  /// The package's user-interface customizations (ribbon and menus).
  TKeptPartList UserCustomizations;
  /// The package's web add-in task panes with the add-ins they show.
  TKeptPartList WebAddinTaskPanes;
  /// Every other part the workbook part relates that the model does not read (slicer and
  /// timeline caches, metadata, people of threaded comments, ...).
  TKeptPartList UnknownWorkbookParts;
  /// Every other part the package relates besides the workbook and its properties (a thumbnail).
  TKeptPartList UnknownPackageParts;
  /// A relationship id (`stem` and a number) that no kept part related from the workbook part
  /// has: a part added to those lists takes it.
  UString FreeKeptRelationshipId(UStringView stem) const;
  /// The pivot caches the workbook holds: those of its own list and of the two extensions' lists.
  int32_t FullPivotCacheCount() const {
    return XlsxPivotCaches.Get_Count() + pivotCaches2010Count_ + pivotCaches2013Count_;
  }
  /// Frees the kept web add-in task panes (a package read replaces them).
  void DestroyWebAddinTaskPanes() { WebAddinTaskPanes.Clear(); }

  // ---- sheets, styles and palette (XlsWorkbookGlobalsOps.cpp). Sheet indexes are 0-based;
  // XLS error 34 for a sheet outside the directory unless said otherwise.

  int32_t Get_SheetCount() const { return BoundSheets.Get_Count(); }
  UString GetSheetName(int32_t index) const;
  /// Makes `name` a valid sheet name and gives it to the sheet; XLS error 35 when another sheet
  /// has it.
  void SetSheetName(int32_t index, UStringView name);
  TXlsSheetVisible GetSheetVisible(int32_t index) const;
  void SetSheetVisible(int32_t index, TXlsSheetVisible value);
  int32_t SheetOptionFlags(int32_t index) const;
  /// Gives sheet `index` the option flags of another's directory entry (its visibility and
  /// kind): a copy made over an empty sheet that held its place.
  void SetSheetOptionFlags(int32_t index, uint16_t flags);
  /// The stream position of the sheet's BOF, stored in its BOUNDSHEET.
  void SheetSetOffset(int32_t index, int64_t offset);
  UString SheetRelationshipId(int32_t index) const;
  /// Active and first visible tab of the first workbook window.
  int32_t Get_ActiveSheet() const;
  void Set_ActiveSheet(int32_t index);
  int32_t GetFirstSheetVisible() const;
  void SetFirstSheetVisible(int32_t index);

  /// Inserts `count` directory entries before `before` (0..count), each named `name` plus the
  /// first number that makes it unique, and moves the external-sheet references after them.
  void InsertSheets(int32_t before, uint16_t optionFlags, int32_t count, UStringView name);
  /// Deletes the directory entries `index`..`index` + `count` - 1 that exist (none when `index`
  /// is the sheet count) and moves the external-sheet references; the names follow through the
  /// workbook. XLS error 47 on a workbook with macros, before anything changes, unless
  /// `madeNow` (sheets the operation under way made, which its macros cannot know).
  /// Returns the number of entries deleted.
  int32_t DeleteSheets(int32_t index, int32_t count, bool madeNow = false);

  /// After cells moved on the context's InsSheet: the defined names and the pivot caches' sources
  /// follow. An insertion is
  /// passed as the range where the copies went (TXlsCellRange::OffsetForIns), with `rowCount`
  /// and `colCount` counting copies of the range (negative: deleted).
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                          const TSheetInfo& sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol,
                        const TSheetInfo& sheetInfo);
  /// Whether the pivot caches' sources can follow the same edits, asked before anything changes:
  /// XLS error 26 when a source cannot be read or would lose all its cells (49 or 50 when it
  /// would leave the grid its record holds).
  void CheckArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                               const TSheetInfo& sheetInfo);
  void CheckArrangeMoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol,
                             const TSheetInfo& sheetInfo);
  /// A table renamed: names and pivot caches that name it follow.
  void ArrangeRenameTable(UStringView oldName, UStringView newName) {
    Names.ArrangeRenameTable(oldName, newName);
    XlsxPivotCaches.RenameTable(oldName, newName);
  }

  TVzFormat GetCellFormat(int32_t xf) const { return Formats.GetCellFormat(xf); }
  TVzFormat GetStyleFormat(int32_t xf) const { return Formats.GetStyleFormat(xf); }
  int32_t AddStyleFormat(const TVzFormat& format, const UString& styleName) {
    return Formats.AddStyleFormat(format, styleName);
  }
  TVzFont GetDefaultFont() const { return Formats.GetDefaultFont(); }

  /// Palette entries 0..55 from the workbook's palette, or the standard one while it has none.
  /// XLS error 31 outside 0..55 except for GetLongColorPalette, which answers `defaultValue`.
  TUIColor GetRgbColorPalette(int32_t index) const;
  TLabColor GetLabColorPalette(int32_t index) const;
  int64_t GetLongColorPalette(int32_t index, int64_t defaultValue) const;
  void SetColorPalette(int32_t index, TUIColor color) { Formats.SetColorPalette(index, color); }
  bool PaletteContainsColor(TUIColor color) const;

  // ---- members

  TFileEncryption FileEncryption;
  TMiscRecordList LelList;
  TBoundSheetList BoundSheets;
  TMiscRecordList FunctionGroups;
  TWorkbookProtection WorkbookProtection;
  /// Fonts, formats, borders, fills, style and cell XFs, styles and palette.
  TWorkbookFormats Formats;
  /// What an XLSX styles part held beyond the format tables.
  TXlsxStylesKept StylesKept;
  /// The XLS pivot caches (TXlsPivotCacheList) and the records of their sources.
  TMiscRecordList PivotAndConsolidation;
  /// Caches copied into PivotAndConsolidation with sheets of another workbook whose streams are
  /// still in that workbook's compound file: the stream number there and the one given here.
  /// The file object that made the copy takes them over (and empties the list) at once.
  std::vector<std::pair<int32_t, int32_t>> PivotStreamsToCopy;
  /// While a copy of several sheets from another workbook is under way, the names of all the
  /// listed sheets (their copies' names here); empty otherwise.
  std::vector<UString> SheetsCopiedTogether;
  /// A pivot cache copied with one sheet of such a copy that reads a table of another: a
  /// package's cache (by its id here, with the range of its consolidation, -1 for its own
  /// source) or an XLS cache's source record (DCONNAME) here, and the table's sheet and name in
  /// the source workbook. Once every copy is filled the cache reads that table's copy
  /// (TWorkbook::NamePivotSourcesOfCopies).
  struct TPivotSourceAwaited {
    int32_t CacheId = -1;
    int32_t RangeSet = -1;
    TxBaseRecord* Record = nullptr;
    UString Sheet;
    UString Table;
  };
  std::vector<TPivotSourceAwaited> PivotSourcesAwaitingCopies;
  /// A column formula of table records kept as read, copied from another workbook, naming a table
  /// of the copied sheet or of another sheet copied with it: the formula's sheet here, the id it
  /// names the table by until the copies are filled (one no table takes), and the sheet and cells
  /// of the table's copy here. Once every copy is filled the formula names that table's id
  /// (TWorkbook::NameKeptTablesOfCopies).
  struct TKeptTableAwaited {
    int32_t FormulaSheet = -1;
    uint32_t Placeholder = 0;
    int32_t Sheet = -1;
    int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  };
  std::vector<TKeptTableAwaited> KeptTablesAwaitingCopies;
  /// The name formulas of another workbook reach this one by when sheets or cells copied from
  /// it keep naming its other sheets: its file name, else its title. The file object sets it
  /// before such a copy; empty when it has neither.
  UString LinkName;
  /// Cells of another workbook that formulas copied from it now name as a linked book: the book
  /// (of References), the sheet there, the sheet of the workbook they came from and the cells.
  /// Collected while one copy runs; the workbook then keeps their values and empties the list.
  struct TLinkedCells {
    int32_t Book = 0;
    int32_t BookSheet = 0;
    int32_t SourceSheet = 0;
    int32_t FirstRow = 0, FirstCol = 0, LastRow = 0, LastCol = 0;
  };
  std::vector<TLinkedCells> LinkedCellsToCache;
  /// The ranges of sheets of that workbook (first and last, in its order) the copy running links
  /// to, gathered while it is checked: the link takes them all side by side at once.
  std::vector<std::pair<int32_t, int32_t>> SourceSheetsLinked;
  /// Whether the sheet named `sheet` here is one of SheetsCopiedTogether (case ignored).
  bool CopiedTogether(UStringView sheet) const;
  TMiscRecordList RoutingList;
  TMiscRecordList UserViews;
  TMiscRecordList MetadataList;
  TReferences References;
  TNameRecordList Names;
  TMiscRecordList RtdList;
  /// Header and footer pictures and the drawings' picture store, kept as read.
  TMiscRecordList HeaderImageGroup;
  TMiscRecordList DrawingGroup;
  TSST SST;
  TMiscRecordList WebPubList;
  TMiscRecordList FeatHdrList;
  TMiscRecordList DConnList;
  /// Globals records the model does not recognise, written just before the EOF.
  TMiscRecordList TrailingList;
  bool Template = false;
  TCalcOptions CalcOptions;
  /// The copy generation of sheets copied from this workbook (drawings recognise their copies).
  TCopiedGen CopiedGen;
  std::vector<TRecordPtr<TWindow1Record>> Window1;
  bool Backup = false;
  int32_t HideObj = 0;
  bool Dates1904 = false;
  bool PrecisionAsDisplayed = false;
  bool RefreshAll = false;
  bool UsesELFs = false;
  /// The macro project of an XLSM package (its vbaProject.bin) as read, for writing back.
  std::vector<uint8_t> XlsxMacros;
  /// Set by the file object while an XLS save carries XlsxMacros as its macro storage: the
  /// project record is then written for them.
  bool PackageMacrosInXls = false;
  /// The workbook asks to be calculated in full when opened (XLSX `fullCalcOnLoad`).
  bool FullCalcOnLoad = false;
  /// Always present: a new workbook holds the default theme.
  TRecordPtr<TThemeRecord> Theme;

  TKeptRecord* Get_CodePage() const { return codePage_.get(); }
  TKeptRecord* Get_Country() const { return country_.get(); }
  TBookBoolRecord* Get_BookBool() const { return bookBool_.get(); }
  TRecalcIdRecord* Get_RecalcId() const { return recalcId_.get(); }
  TBookExtRecord* Get_BookExt() const { return bookExt_.get(); }
  /// The BIFF8 XF numbering of the load in progress (the sheets' cells translate through it);
  /// null outside a load. InitBiff8X creates it, DestroyBiff8X frees it.
  TBiff8XFMap* Get_Biff8XFMap() const { return biff8XFMap_.get(); }
  void InitBiff8X();
  void DestroyBiff8X() { biff8XFMap_.reset(); }
  TClrtClientRecord* Get_ClrtClient() const { return clrtClient_.get(); }

 private:
  struct TLoadContext;
  using TPlaceRecord = void (*)(TWorkbookGlobals&, TxBaseRecord&);
  struct TPlacement {
    uint16_t Id;
    TPlaceRecord Place;
  };
  /// Where each record id of the globals goes, sorted by id.
  static const std::vector<TPlacement>& Placements();
  void Keep(TxBaseRecord& record);
  void ApplyXFExt(TLoadContext& context);

  /// The records written or counted: sheet index -1 for the full save.
  void SaveAll(IDataStream& dataStream, TSaveData& saveData, int32_t sheetIndex);
  int64_t SizeAll(int32_t sheetIndex, const TOle2EncryptionData* encryption, bool hashingFlag);
  /// The record that describes the encryption of an encrypted stream, in the clear; nothing
  /// for a plain one.
  static void SaveEncryptionHeader(IDataStream& dataStream);
  int64_t RecalcIdSize() const;
  TBaseRecord* GetMacroRec(TBaseRecord* record) const;
  /// The palette in use: the workbook's, or the standard one.
  const TPaletteRecord& PaletteInUse() const;
  void CheckSheet(int32_t index) const;

  TExcelFile* owner_;
  std::unique_ptr<TBiff8XFMap> biff8XFMap_;
  TLoadContext* loading_ = nullptr;
  bool inInterfaceSection_ = false;
  TRecordPtr<TKeptRecord> codePage_;
  TRecordPtr<TKeptRecord> excel9File_;
  TRecordPtr<TKeptRecord> obProj_;
  TRecordPtr<TKeptRecord> obNoMacros_;
  TRecordPtr<TCodeNameRecord> codeName_;
  TRecordPtr<TKeptRecord> oleSize_;
  TRecordPtr<TBookBoolRecord> bookBool_;
  TRecordPtr<TClrtClientRecord> clrtClient_;
  TRecordPtr<TMTRSettingsRecord> mtrSettings_;
  TRecordPtr<TForceFullCalculationRecord> forceFullCalc_;
  TRecordPtr<TKeptRecord> country_;
  TRecordPtr<TRecalcIdRecord> recalcId_;
  TRecordPtr<TKeptRecord> wOpt_;
  TRecordPtr<TBookExtRecord> bookExt_;
  TRecordPtr<TCompressPicturesRecord> compressPictures_;
  TRecordPtr<TCompat12Record> compat12_;
  TRecordPtr<TGUIDTypeLibRecord> guidTypeLib_;
  std::vector<std::unique_ptr<TNameCmtRecord>> nameComments_;
  std::set<UString> tableNames_;  // upper-cased
  int32_t maxTableId_ = 0;
  std::set<int32_t> tableIdsRead_;
  std::unique_ptr<TFutureStorage> unknownExtLst_;
  std::unique_ptr<TFutureStorage> workbookPrExtLst_;
  std::unique_ptr<TFutureStorage> pivotTableReferencesExtLst_;
  std::unique_ptr<TFutureStorage> pivotCaches2010ExtLst_;
  std::unique_ptr<TFutureStorage> pivotCaches2013ExtLst_;
  int32_t pivotCaches2010Count_ = 0;
  int32_t pivotCaches2013Count_ = 0;
};
