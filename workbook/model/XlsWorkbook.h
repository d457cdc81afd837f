#pragma once
// The in-memory workbook: its globals section and its sheets in workbook order, loaded from a
// BIFF8 record stream section by section and written back with every BOUNDSHEET pointing at its
// sheet's BOF.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "workbook/formula/FormulaArrange.h"
#include "workbook/formula/FormulaCache.h"
#include "workbook/formula/FormulaCalcContext.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsDeletedRanges.h"
#include "workbook/model/sheet/XlsSheet.h"

class TTableFormulaEdit;

/// The pivot caches the sheets show, as a save finds them before it drops the others.
struct TPivotCachesInUse {
  /// Places in an XLS file's list of caches that pivot views name; with AllXls every cache
  /// counts as shown (a view that does not name its cache, a sheet kept unread).
  std::set<int32_t> XlsPlaces;
  bool AllXls = false;
  /// Ids of package caches that pivot tables name; with AllXlsx every one counts (a table whose
  /// cache cannot be told, a sheet kept unread).
  std::set<int32_t> XlsxIds;
  bool AllXlsx = false;
};

/// The workbook's sheets in workbook order (the order of the BOUNDSHEET records); owns them.

class TSheetList {
 public:
  int32_t Get_Count() const { return static_cast<int32_t>(items_.size()); }
  /// XLS error 0 outside the list.
  TSheet* Get_Item(int32_t index) const;
  int32_t Add(std::unique_ptr<TSheet> sheet);
  /// Puts `sheet` at `index` before the sheet there; XLS error 0 beyond the end.
  void Insert(int32_t index, std::unique_ptr<TSheet> sheet);
  /// Replaces the sheet at `index` (freed); XLS error 0 outside the list.
  void Set_Item(int32_t index, std::unique_ptr<TSheet> sheet);
  /// Removes and frees up to `count` sheets from `index`; nothing past the end of the list.
  void DeleteSheets(int32_t index, int32_t count);
  /// The position of the sheet with that identity, -1 when none has it.
  int32_t FindSheetID(const TSheetGuid& guid) const;
  /// Every sheet in order, each as the save context's current sheet.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData);
  /// Each sheet in order writes its Pocket Excel form.
  void SaveToPxl(TPxlStream& pxlStream, TPxlSaveData& saveData);
  /// Each sheet takes in the Pocket Excel sheet at its position in `other`, its cell XFs moved
  /// `xfOffset` places on (TSheet::MergeFromPxlSheet). XLS error 0 when the lists differ in
  /// length.
  void MergeFromPxlSheets(TSheetList& other, int32_t xfOffset);
  /// Every sheet from the last to the first, but sheets `index` .. `index` + `count` - 1, marks
  /// (or renumbers) the defined names its formulas use.
  void UpdateDeletedRanges(int32_t index, int32_t count, TDeletedRanges& deletedRanges);

  // Range edits (XlsWorkbookRanges.cpp): the sheet the context's InsSheet names changes, every
  // other sheet's references into it follow (the context's SourceFormulaSheet is set to each
  // sheet in turn and restored).

  void InsertAndCopyRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol,
                          int32_t rowCount, int32_t colCount, int32_t copyMode, int32_t insertMode,
                          TSheetInfo& sheetInfo);
  void DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                   TSheetInfo& sheetInfo);
  void MoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol, TSheetInfo& sheetInfo,
                 bool adjustOthers);

 private:
  std::vector<std::unique_ptr<TSheet>> items_;
};

class TOpenXmlReader;
class TExcelFile;
class TBaseXlsxRecordLoader;

/// Makes XLSX loaders for code below the XLSX layer. The XLSX layer's one process-wide factory is
/// what a BIFF8 load hands its THEME record, which reads the theme package it carries through it
/// (IThemeReaderFactory).
class TBaseXlsxRecordLoaderFactory : public IThemeReaderFactory {
 public:
  /// A loader over `reader` for `file` (may be null), holding no shared strings and no virtual
  /// reader: it serves single parts (a theme, a drawing), not a workbook's load.
  virtual std::unique_ptr<TBaseXlsxRecordLoader> CreateClass(TOpenXmlReader& reader,
                                                             TExcelFile* file) = 0;
};

/// The reader of an XLSX package as the workbook sees it: the parts, read in the order the
/// workbook asks for them. Each operation leaves what it read in the globals or the sheet list.
class TBaseXlsxRecordLoader {
 public:
  virtual ~TBaseXlsxRecordLoader() = default;
  /// The theme part into the globals' THEME record (first: the styles refer to its colours).
  virtual void ReadTheme(TWorkbookGlobals& globals) = 0;
  /// The workbook part: sheet directory, properties, windows, defined names (texts only).
  virtual void ReadWorkbook(TWorkbookGlobals& globals) = 0;
  /// The core, extended and custom document properties, read right after the workbook part;
  /// the loader hands them to its caller once the whole load has succeeded.
  virtual void ReadDocumentProperties() {}
  /// Package parts kept whole for writing back, into the globals' kept lists: custom XML, custom
  /// data, user-interface customizations, web add-in task panes, then every other part of the
  /// package and the workbook part the model does not read.
  virtual void ReadCustomXMLData(TWorkbookGlobals& /*globals*/) {}
  virtual void ReadCustomData(TWorkbookGlobals& /*globals*/) {}
  virtual void ReadUserCustomization(TWorkbookGlobals& /*globals*/) {}
  virtual void ReadWebAddinTaskPanes(TWorkbookGlobals& /*globals*/) {}
  virtual void ReadUnknownParts(TWorkbookGlobals& /*globals*/) {}
  /// The external links ReadWorkbook listed, appended to the references as books in link order.
  virtual void ReadExternalLinks(TWorkbookGlobals& /*globals*/) {}
  /// The connections and XML maps parts, kept whole.
  virtual void ReadConnections(TWorkbookGlobals& /*globals*/) {}
  virtual void ReadXmlMap(TWorkbookGlobals& /*globals*/) {}
  /// The formulas of the names ReadWorkbook listed, now that every sheet is known.
  virtual void LoadNameDefinitions(TWorkbookGlobals& globals) = 0;
  virtual void ReadStyles(TWorkbookGlobals& globals) = 0;
  virtual void ReadSST(TWorkbookGlobals& globals) = 0;
  /// Before the sheets are read: a virtual reader forgets the sheet it was reading.
  virtual void SwitchSheets() {}
  /// Appends exactly one sheet to `sheets`: the one of the workbook part's sheet `index`.
  virtual void ReadSheet(int32_t index, TWorkbookGlobals& globals, TSheetList& sheets) = 0;
  virtual void ReadMacros(TWorkbookGlobals& globals) = 0;
};

/// The globals and the sheets of one workbook. Single-threaded; owned by the file object. Its
/// sheets' cell lists read other sheets and the defined names through it while they calculate,
/// so it stays where it was made.
/// The package tables of a workbook's sheets, for formulas typed in: gathered from the sheets
/// each time a formula asks, so they are never out of step with the sheets.
class TWorkbookTables : public ITableList {
 public:
  explicit TWorkbookTables(TSheetList& sheets) : sheets_(sheets) {}
  TWorkbookTables(const TWorkbookTables&) = delete;
  TWorkbookTables& operator=(const TWorkbookTables&) = delete;
  const TTableInfo* FindTable(UStringView name) const override;
  const TTableInfo* TableAt(int32_t sheet, int32_t row, int32_t col) const override;
  const TTableInfo* FindTableById(int32_t id) const override;

 private:
  void Gather() const;
  TSheetList& sheets_;
  mutable TTableDirectory directory_;
};

class TWorkbook : public INameUsers, public ICalcWorkbook {
 public:
  explicit TWorkbook(TExcelFile* owner = nullptr);
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;

  TWorkbookGlobals& Get_Globals() { return *globals_; }
  TSheetList& Get_Sheets() { return sheets_; }
  bool Get_Loaded() const { return loaded_; }

  /// Frees the sheets and the globals and starts empty ones with the same owner.
  void NewFile();
  /// Reads the sections of a BIFF8 workbook stream: the globals, then one sheet per BOF of the
  /// kind its type names, until as many sheets as BOUNDSHEET records are read or the stream
  /// ends. XLS error 4 when a record other than BOF or EOF stands where a section must start.
  /// With a virtual reader in the globals the sheets' cells go to the reader and are not kept:
  /// its start event picks the first sheet read, its cell events the next one; sheets passed
  /// over are added empty (XLS error 90 when the events name a sheet already read).
  void LoadFromStream(TBaseRecordLoader& records);
  /// Ends a load: the shared strings' load-time positions go, every sheet's cells learn their
  /// sheet's position, rows holding cells without a ROW record get one and ROW records of
  /// empty rows that carry nothing beyond the sheet's defaults are dropped.
  void EndLoading();
  /// Reads an XLSX package through `loader` into this workbook, which must be new (NewFile):
  /// theme, workbook part, names, styles, the globals completed, shared strings, then the sheets in
  /// the order the workbook part lists them, then the macros. XLS error 4 when the workbook part
  /// lists no sheet; the loader's errors pass through and leave the workbook half read.
  void LoadFromXlsx(TBaseXlsxRecordLoader& loader);
  /// After a load, once every table is known: structured references the formulas of cells and
  /// names left pending (a package's by their names, an XLS file's by their table's id) take
  /// the cells they name, or #REF! when their table or column is not there.
  void FixStructRefs();
  /// What structured references need of every table of the workbook.
  TTableDirectory TableDirectory() const;
  /// The same with the tables kept as their records too (what XLS formulas naming a table by its
  /// id find), leaving out the sheets skipFrom..skipFrom+skipCount-1.
  TTableDirectory TableDirectoryWithKept(int32_t skipFrom = -1, int32_t skipCount = 0) const;
  /// After an XLS load and FixStructRefs: the column and totals formulas the table records held
  /// become text, and the cells of those columns and of the totals rows that hold the plain form
  /// of their table's formula take its structured references again (an XLS file keeps only the
  /// cells they stand for). A formula that does not read is left out; the cells keep theirs.
  void ReadTableFormulas();
  /// Before an XLS save: the BIFF8 tokens of every table's column and totals formulas (their
  /// structured references by table and column; EXTERNSHEET entries made as needed), for the
  /// table records. Formulas such records cannot hold (array formulas, array constants, text
  /// that does not read) are left out; their cells keep them. ForgetTableFormulasForXls drops
  /// them after the save.
  void PrepareTableFormulasForXls();
  void ForgetTableFormulasForXls();
  /// XLS error 26 (as TSheetInfo::CheckCopyTokens) when a column or totals formula of a table of
  /// sheet `sheetIndex` could not be copied into the workbook `info` copies to.
  void CheckTableFormulasCopy(int32_t sheetIndex, const TSheetInfo& info);
  /// Sheet `copyIndex` was made as a copy of sheet `sourceIndex` of `source` (this workbook or
  /// another): the column and totals formulas of its tables, copied as text, take what the copy's
  /// cell formulas took: references to the copied sheet name the copy, other sheets and linked
  /// books are those of this workbook (numbered as its links are), the tables their new names.
  /// A formula that does not read, or cannot be copied, keeps its text.
  void CopyTableFormulas(TWorkbook& source, int32_t sourceIndex, int32_t copyIndex,
                         TSheetInfo& info);
  /// Writes the globals, then every sheet, after fixing the BOUNDSHEET offsets from the exact
  /// sizes. XLS error 4 when the number of sheets differs from the BOUNDSHEET records.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData);
  /// Writes the workbook in Pocket Excel form: empty ROW records dropped and the visible-sheet
  /// checks made (XLS errors 41 and 42), then the globals and every worksheet. A workbook with a
  /// chart, macro or other sheet raises "Only streams valid on Pxl are Globals and Worksheets"
  /// before anything is written (dialog sheets are written as worksheets). Defined
  /// names whose formulas `formulas` cannot rewrite into the Pocket Excel form (all of them without
  /// it) are left out.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData,
                 const IPxlFormulaConverter* formulas = nullptr);
  /// Takes in a workbook read from a Pocket Excel file into a workbook of its own: the globals
  /// (TWorkbookGlobals::MergeFromPxlGlobals), then each sheet into the sheet at its position
  /// here, which the caller has made (from the template) as many as `other` has. The file's
  /// cell XFs land behind this workbook's, and its cells follow them there. `other` is left to
  /// be freed. XLS error 0 when the sheet counts differ or a sheet here already holds cells.
  void MergeFromPxlWorkbook(TWorkbook& other);
  /// Stores in each BOUNDSHEET the stream position of its sheet's BOF: globals size, then each
  /// sheet's size in order. Unused shared strings are dropped first, so the sizes are final.
  void FixBoundSheetsOffset(const TOle2EncryptionData* encryption, bool hashingFlag);
  /// Writes a workbook of sheet `sheetIndex` alone, only `range` of its cells: the globals' range
  /// form, then that sheet's, its BOUNDSHEET pointing at its BOF.
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t sheetIndex,
                         const TXlsCellRange& range);
  /// FixBoundSheetsOffset for a range save of one sheet.
  void FixRangeBoundSheetsOffset(int32_t sheetIndex, const TXlsCellRange& range,
                                 const TOle2EncryptionData* encryption, bool hashingFlag);

  /// Appends new worksheets (their required records only) until there are `count` sheets.
  void AddEmptySheets(int32_t count);
  /// Where InsertSheets takes its new empty worksheets from (not owned; null: new sheets hold
  /// their required records only). Kept through NewFile.
  void Set_SheetTemplate(ISheetTemplate* sheetTemplate) { sheetTemplate_ = sheetTemplate; }
  /// A new, empty worksheet of this workbook: from the sheet template when there is one.
  std::unique_ptr<TSheet> NewEmptyWorksheet();
  /// The settings of the context's source sheet without its contents (TSheet::CopyMiscData);
  /// null when the context names no source sheet.
  static std::unique_ptr<TSheet> CopySheetMisc(TSheetInfo& sheetInfo);
  /// The pictures the workbook's drawings already store: the picture-store entries of the
  /// drawing group and of the header-image group. Pictures numbered afresh continue after them.
  int32_t FullDrawingCount() const;
  bool IsWorkSheet(int32_t index) const;
  TSheetType SheetType(int32_t index) const;
  /// The position of the sheet named `name` (case-insensitive) in `index`; false when none.
  bool FindSheet(UStringView name, int32_t& index) const;
  /// Whether a save writes a TEMPLATE record.
  bool Get_IsXltTemplate() const { return globals_->Template; }
  void Set_IsXltTemplate(bool value) { globals_->Template = value; }
  /// R1C1 references: the workbook's and every sheet's reference mode.
  bool Get_R1C1() const { return !globals_->CalcOptions.A1; }
  void Set_R1C1(bool value);

  /// The active tab of the first workbook window (0-based).
  int32_t Get_ActiveSheet() const;
  /// Makes `index` the active and only selected sheet and scrolls the tabs to the first one.
  void Set_ActiveSheet(int32_t index);

  /// The fix-ups every save makes before any size is taken: the theme's data rebuilt through
  /// `themeWriter` (null: kept as it is), names without formula that nothing uses dropped, code
  /// names given to sheets of a macro workbook, empty ROW records dropped, pictures nothing shows
  /// any more taken out of the picture stores (FixBSEPositions), the visible-sheet checks of
  /// FixSheetVisible.
  void PrepareToSave(IThemePackageWriter* themeWriter = nullptr);
  /// The pivot caches that `inUse` does not mark go: the package caches the workbook lists,
  /// with their parts (all stay while slicers, timelines or the newer caches' lists, which the
  /// model keeps unread, may read them), and the caches of an XLS file's list, with their
  /// records, the pivot views naming the caches left by their new places.
  void DropUnusedPivotCaches(const TPivotCachesInUse& inUse);
  /// Both picture stores (the drawing group's and the header and footer pictures') drop the
  /// entries that count no reference and that no shape shows, and every shape names the pictures
  /// left by their new places (TDrawing::DropUnusedPictures). Left as they are while a sheet is
  /// kept unread or a chart's records (which may fill areas with stored pictures) are held, as
  /// those may name pictures by their places too.
  void FixBSEPositions();
  /// Before a save, every sheet drops the ROW records of empty rows that carry nothing beyond
  /// its defaults (TSheet::DeleteEmptyRowRecords): cells cleared since the load leave no rows
  /// behind; notes and option buttons are made sound, and the priorities of conditional formats
  /// numbered again (TCondFormatPriorities). Returns the pivot caches the sheets'
  /// pivot tables and views show.
  TPivotCachesInUse FixSheets();
  /// Adds the pivot caches `sheet`'s pivot tables and views show to `inUse`.
  static void MarkPivotCachesInUse(const TSheet& sheet, TPivotCachesInUse& inUse);
  /// XLS error 41 when a hidden sheet is selected, 42 when no sheet is visible; the first visible
  /// tab of the window moves to the lowest visible sheet when it names none.
  void FixSheetVisible();
  /// In a workbook with macros, every sheet without a code name gets one made from its name,
  /// unique among the code names in use (ignoring case).
  void FixCodeNames();
  /// The code name of a sheet (its CODENAME record), empty when it has none; and setting it.
  static UString GetSheetCodeName(const TSheet& sheet);
  static void SetSheetCodeName(TSheet& sheet, UStringView name);
  /// The sheet's tab-selected flag (its window's).
  static bool GetSheetSelected(const TSheet& sheet);
  static void SetSheetSelected(TSheet& sheet, bool value);

  // ---- structural edits (XlsWorkbookRanges.cpp). Sheets and ranges are 0-based; every
  // argument is checked before anything changes. Insert modes 0 and 1 copy without shifting
  // (and clear without shifting on delete), 2 and 4 shift rows, others shift columns; copy mode
  // 2 copies no cell contents and lifts the overlap check.

  /// Inserts `rowCopies` copies of the rows of `range` at destRow (or `colCopies` copies of its
  /// columns at destCol) on sheet `sheetIndex`; formulas, names and every member of the sheet
  /// keep pointing at the same cells. XLS error 43 (44) for rows (columns) outside the sheet, a
  /// negative number of copies or a destination inside the copied rows, 34 for a sheet outside
  /// the workbook.
  void InsertAndCopyRange(int32_t sheetIndex, const TXlsCellRange& range, int32_t destRow,
                          int32_t destCol, int32_t rowCopies, int32_t colCopies, int32_t copyMode,
                          int32_t insertMode, bool semiAbsolute = false,
                          TExcelFile* excelFile = nullptr);
  /// Deletes `range` shifting rows up or columns left by `insertMode`; insert modes 0 and 1 only
  /// clear it (formats kept unless `clearFormats`). XLS error 34 for a sheet outside; a shifting
  /// delete of a range upside down or reaching outside the sheet raises XLS error 43 (rows) or
  /// 44 (columns).
  void DeleteRange(int32_t sheetIndex, const TXlsCellRange& range, int32_t insertMode,
                   bool clearFormats);
  /// Moves `range` so its top-left cell lands at (newRow, newCol). XLS error 45 for a range or
  /// destination outside the sheet, 34 for a sheet outside.
  void MoveRange(int32_t sheetIndex, const TXlsCellRange& range, int32_t newRow, int32_t newCol);
  /// Renames a package table (found by its formula name, case ignored) and every structured
  /// reference to it: in cells, defined names and the tables' column formulas. XLS error 98 for
  /// a table that does not exist or a new name that is not a valid name, is another table's or
  /// a defined name's.
  void RenameTable(UStringView oldName, UStringView newName);
  /// Gives sheet `index` the name `name` (made valid as the directory makes names). Formulas
  /// held as tokens show the new name of themselves; what a package keeps as read (charts,
  /// controls, sparklines, conditional formats and validations) is written with it at the next
  /// save wherever its formulas name the sheet. XLS error 26, before anything changes, when such
  /// a kept formula does not read and names the sheet (it could not follow), and what the
  /// directory raises for a name another sheet has or one that is not valid.
  void RenameSheet(int32_t index, UStringView name);
  /// Deletes sheets index..index+count-1 that exist (none when `index` is the sheet count): the
  /// directory, the names local to them (kept as global names while formulas use them) and the
  /// sheets. XLS error 34 for an index above the count, 47 on a workbook with macros (unless
  /// `madeNow`: sheets the operation under way made itself, which its macros cannot know).
  void DeleteSheets(int32_t index, int32_t count, bool madeNow = false);
  /// Keeps, in the linked books of this workbook, the values of the cells of `source` that
  /// formulas copied from it in the copy just made name there (Globals' LinkedCellsToCache,
  /// emptied). Cells without a value are left out.
  void KeepLinkedCellValues(TWorkbook& source);
  /// Inserts `count` sheets before `before`: copies of sheet `copyFrom` of `source` (null: this
  /// workbook), or new empty worksheets (NewEmptyWorksheet) when `copyFrom` is -1. With
  /// `copyNames` the source sheet's names go along. A copy of another workbook's sheet takes
  /// this workbook's formats, fonts, shared strings, names and sheet references for those it
  /// points at (added here when missing); what cannot be brought over (TSheet::
  /// CheckCopyBetweenWorkbooks) refuses the whole insertion with XLS error 26 before anything
  /// changes; so does a copy within this workbook of a sheet holding XLS table records kept as
  /// read (TSheet::CheckCopyWithinWorkbook). XLS error 34 for `copyFrom` or `before` outside, 51
  /// when the workbook would hold more sheets than a file can number (65531).
  void InsertSheets(bool copyNames, int32_t copyFrom, int32_t before, int32_t count,
                    TWorkbook* source = nullptr);
  /// Makes the sheet at `at`, an empty worksheet put there to hold the place and name of a copy
  /// of several sheets (so that formulas of the others find it there by name), the copy of sheet
  /// `copyFrom` of `source` (which may be this workbook), as InsertSheets copies a sheet: its
  /// directory entry takes the source's kind and visibility and keeps its name. Within one
  /// workbook `listed` tells every sheet the operation copies and where its copy is, so that
  /// references to any of them name their copies (null: only the sheet copied now). Raises as
  /// InsertSheets does, before anything changes.
  void FillSheetCopy(bool copyNames, int32_t copyFrom, int32_t at, TWorkbook& source,
                     const TSheetCopies* listed);
  /// Runs `change`, which takes away sheets index..index+count-1 or all they hold, their pivot
  /// tables with them. Checked first, before `change` runs: XLS error 26 where what shows those
  /// pivot tables on the other sheets could not follow (an XLS pivot chart whose link does not
  /// read or names a view another staying view shares; a package part that may name one of
  /// them and does not read as XML). Once `change` has run, the XLS pivot charts of other sheets
  /// that showed the views become plain charts, their series kept, and a package's slicer and
  /// timeline caches and pivot charts let its pivot tables go (as when their cells are deleted).
  /// Nothing is unlinked when `change` raises.
  void LetPivotTablesOfSheetsGo(int32_t index, int32_t count, const std::function<void()>& change);
  /// The name of the pivot view that a package's pivot chart showing `source` ("[file]sheet!
  /// name", the file part optional; sheet and name as Excel compares them, without regard to
  /// case) links to in XLS records, which name the view and its cells but not its sheet: that
  /// view's own name when the sheet named holds one view of that name and no other view of the
  /// workbook named alike lies at the same cells (and every view's name and cells read), with
  /// its cells in `cells` (when given); empty otherwise (`cells` null), and the chart is a plain
  /// one there.
  UString PivotViewShownBy(UStringView source, TXlsCellRange* cells = nullptr) const;
  /// Once every sheet of a copy of several sheets from `source` is filled: the package pivot
  /// caches copied with them that read a table of another listed sheet (the globals'
  /// PivotSourcesAwaitingCopies) read that sheet's copy's table, under the name it took here; a
  /// copy without it leaves the cache's source lost. The list is emptied.
  void NamePivotSourcesOfCopies(const TWorkbook& source);
  /// After sheets `first` .. + `count` - 1 were copied within the workbook: a pivot chart names
  /// its XLS view by name and cells, never by sheet, so a copy's view that another view matches
  /// so, while a chart links to that name, takes a name free among the workbook's views
  /// ("Pivot2"), and the charts copied with it that were linked to it show it under that name:
  /// with `copiedTogether` the charts on every one of those sheets (one copy of several sheets),
  /// else those on the view's own copy alone (each sheet its own copy). A view whose newer
  /// records (SXADDL) carry its name keeps it, as those could not follow.
  void NamePivotViewsOfCopies(int32_t first, int32_t count, bool copiedTogether);
  /// After the sheet `copy` was filled as a copy within the workbook (of the sheet
  /// `sourceSheet`, or of the sheets `listed` names when several are copied at once): a package
  /// pivot chart copied with it (on it, or the chart sheet it is) that shows a pivot table of a
  /// sheet copied in the same operation shows that sheet's copy's pivot table instead, which
  /// keeps its name; the sheet part of its pivot source names the copy. Charts that do not read
  /// as XML are left as they are.
  void NamePackagePivotChartsOfCopy(int32_t copy, int32_t sourceSheet, const TSheetCopies* listed);
  /// After the sheet `from` was renamed `to`: every package pivot chart of the workbook whose
  /// pivot source names that sheet names it by its new name, so that it still shows that sheet's
  /// pivot table when saved (as a package, or as XLS, which finds the view by that name). Charts
  /// that do not read as XML are left as they are.
  void NamePackagePivotChartsOfRename(UStringView from, UStringView to);
  /// Once every copy from another workbook is filled: the column formulas of table records kept
  /// as read that name a table copied with them (the globals' KeptTablesAwaitingCopies) name the
  /// id of the table found on its copy's sheet at its cells, or #REF! without one. The list is
  /// emptied.
  void NameKeptTablesOfCopies();
  /// The drawings of sheets index..index+count-1 give their ids and picture references back to
  /// the drawing groups: called before the sheets, or their drawings, go.
  void ReleaseDrawingIds(int32_t index, int32_t count);

  // ---- formulas of the whole workbook (XlsWorkbookCalc.cpp)

  /// Tells every sheet's cells their sheet's position and lets them read the other sheets and
  /// the names through this workbook, and makes formulas forget reference bounds that record
  /// sheet positions. Loading and inserting or deleting sheets do it; whoever
  /// puts a sheet in place by other means calls it.
  void FixSheetPositions();
  /// Calculates every formula of every sheet afresh, each once and after the cells it reads, on
  /// any sheet; what the engine cannot calculate goes to `unsupported` (when given) and keeps
  /// its cached result. Allowed circular references are calculated in passes, as many as the
  /// iteration settings let.
  void Recalc(TUnsupportedFormulaList* unsupported = nullptr);
  /// Calculates again, after the cells `changed` (0-based sheet, row and column) got new
  /// values, the formulas that read them directly or through other formulas, on any sheet, and
  /// those that may read any cell (names, volatile functions, array and table members). Every
  /// other formula must be calculated already: a whole Recalc ran and nothing but these cells
  /// changed since. The work follows the formulas reached, not the size of the workbook.
  /// Returns how many formulas were calculated.
  int32_t RecalcChanged(std::span<const TCalcCellRef> changed,
                        TUnsupportedFormulaList* unsupported = nullptr);
  /// Calculates what changed since the last whole Recalc when the workbook has seen every
  /// change (only values edited in place, by cell, through the sheets' cell lists, and no
  /// calculation option changed): then only the formulas those cells reach, as RecalcChanged.
  /// Otherwise, or when the workbook keeps precision as displayed (a format change is no edit of
  /// a cell), everything, as Recalc. Returns true when only the changes were followed.
  bool RecalcWhatChanged(TUnsupportedFormulaList* unsupported = nullptr);
  /// A whole Recalc that lists in `found` what the engine could not calculate and every circular
  /// reference met, also those the workbook allows (DoingRecalcVerify is true meanwhile).
  void RecalcAndVerify(TUnsupportedFormulaList& found);
  bool DoingRecalcVerify() const override { return recalcVerify_; }
  /// Marks every formula of every sheet as not calculated.
  void CleanFlags();
  /// Forgets the cached result of every formula of every sheet.
  void ClearFormulaResults();
  /// Replaces every formula cell of sheet `sheetIndex` by its cached result with the same
  /// format; with `onlyExternal`, only the formulas (for array formulas, the array's formula)
  /// that refer to another workbook. XLS error 34 for a sheet outside the workbook.
  void ConvertFormulasToValues(int32_t sheetIndex, bool onlyExternal);
  /// Deletes, from the last to the first, every defined name whose formula refers to another
  /// workbook; a name that formulas still use keeps its place without a formula.
  void ConvertExternalNamesToRefErrors();
  /// Sizes every row of every sheet to its cells (TCellList::RecalcRowHeights over all columns
  /// and rows, each sheet's merged cells given), rows of custom height too when `forced`. The
  /// cell lists measure with the file object and columns they are attached to.
  void RecalcRowHeights(bool forced, bool keepHeightsAutomatic, double adjustment,
                        int32_t adjustmentFixed, int32_t minHeight, int32_t maxHeight,
                        int32_t mergedMode);

  // ICalcWorkbook: each sheet's own cell list answers for it; the names are the globals'.
  IFormulaCell* ReadCell(int32_t sheet, int32_t row, int32_t col,
                         TSingleFormulaValue& value) override;
  bool GetUsedRange(int32_t sheet, int32_t& firstRow, int32_t& firstCol, int32_t& lastRow,
                    int32_t& lastCol) override;
  bool IsRowHidden(int32_t sheet, int32_t row) override;
  bool Get_Dates1904() const override;
  /// The workbook's iteration setting: circular references are allowed while it is on.
  bool Get_AllowCircularReferences() const override;
  /// The iteration count and maximum change of the calculation options.
  void Get_IterationLimits(int32_t& maxPasses, double& maxChange) const override;
  bool Get_PrecisionAsDisplayed() const override;
  /// The number format of the cell's own XF (every formula cell has one).
  UString GetCellNumberFormat(int32_t sheet, int32_t row, int32_t col) override;
  TFormulaContext GetFormulaContext() override;
  const TParsedTokenList* GetNameTokens(int32_t index) override;
  UString FormatValue(const TFormatInput& value, UStringView format) override;

  // INameUsers: the globals' names, then the sheets.
  std::unique_ptr<TDeletedRanges> FindUnreferencedRanges(int32_t sheetIndex,
                                                         int32_t count) override;
  void UpdateDeletedRanges(int32_t sheetIndex, int32_t count,
                           TDeletedRanges& deletedRanges) override;

 private:
  /// XLS error 26 when a sheet other than `sheetIndex` holds what may point at its cells
  /// without following them: a sheet of a kind not read (a chart sheet's series), or a drawing
  /// with charts or objects tied to cells by formulas.
  void CheckOtherSheetsFollow(int32_t sheetIndex) const;
  /// Pivot tables going, with what shows them that follows: for a package, the kept parts that
  /// name them (slicer and timeline caches, pivot charts) with the bytes each takes once they
  /// went, and the ids of the workbook's relationships to their parts (which its pivot table
  /// references name).
  struct TGoingPivots : TSheet::TPivotTablesGoing {
    std::vector<std::pair<TKeptPart*, TKeptBytes>> KeptPartEdits;
    std::vector<UString> WorkbookRelationships;
    /// The links (SXVIEWLINK) of the XLS pivot charts that showed the going views.
    std::vector<const TxBaseRecord*> XlsChartLinks;
    /// The SBASEREF records of XLS pivot charts showing views the edit moves, with the cells
    /// each view takes.
    std::vector<std::pair<const TxBaseRecord*, TXlsCellRange>> XlsChartBases;
  };
  /// The pivot tables that `edit` of sheet `sheetIndex` takes away with their cells, checked
  /// before anything changes: XLS error 26 where what shows them could not follow (a pivot chart
  /// of an XLS file whose link does not read, or that names a view another of that name could
  /// be; a package's kept part that may name it and does not read as XML).
  TGoingPivots CheckPivotTablesGo(int32_t sheetIndex, const TPivotPlaces::TEdit& edit);
  /// Adds to `going` what follows the package pivot tables named `names` of sheet `sheetIndex`
  /// going: slicer and timeline caches drop their entries of them (a cache left showing none
  /// stays, with the pivot cache it reads), pivot charts showing them become plain charts
  /// (their pivot source, pivot formats and pivot options go, their series stay), and the
  /// workbook's relationships to their parts go. Parts of the sheets `goingSheet` .. +
  /// `goingSheetCount` - 1 go with those sheets and are not looked at. XLS error 26 when a part
  /// that may name one of them does not read as XML.
  void CheckPackagePivotLinksGo(TGoingPivots& going, int32_t sheetIndex,
                                const std::vector<UString>& names, int32_t goingSheet = -1,
                                int32_t goingSheetCount = 0);
  /// Puts in `going` the links of the XLS pivot charts that stay (those of the sheets
  /// `goingSheet` .. + `goingSheetCount` - 1 go with them) and show one of its views (Views, at
  /// ViewCells). A chart names its view, and (SBASEREF) the view's cells, never its sheet: the
  /// cells tell apart views of one name. XLS error 26 for a chart whose link does not read, or
  /// that could show a going view and a staying one alike (its cells missing, not read or
  /// matching none of those views, while another view bears the name or none reads).
  void CheckPivotChartsFollow(TGoingPivots& going, int32_t goingSheet = -1,
                              int32_t goingSheetCount = 0) const;
  /// Puts in `going` the SBASEREF records of the XLS pivot charts that show a view of sheet
  /// `sheetIndex` that `edit` moves (the one view of their name at their cells), with its cells
  /// after the edit. Raises what the edit would raise for the views.
  void FindPivotChartBasesMoving(TGoingPivots& going, int32_t sheetIndex,
                                 const TPivotPlaces::TEdit& edit) const;
  /// The pivot charts of XLS files that showed the views `going` named become plain charts:
  /// their link to the view (SXVIEWLINK) and its pivot settings (PIVOTCHARTBITS, SBASEREF) go,
  /// their series keep reading the cells they read; those of views that moved name their new
  /// cells.
  /// The same for a package's: the edits CheckPackagePivotLinksGo worked out are made.
  void UnlinkPivotCharts(const TGoingPivots& going);
  /// The XLS query tables of sheet `sheetIndex` that `going` marks (TSheet::XlsQueryTablesGoing,
  /// asked before the edit took their cells) go with their records, and so do the names of their
  /// cells, unless a formula uses one: that name stays, pointing at #REF!, as formulas do.
  void DropXlsQueryTables(int32_t sheetIndex, const std::vector<bool>& going);
  /// The package tables' formulas follow an edit of cells on 0-based sheet `sheetIndex`:
  /// `arrange` with the arrange settings of each formula's sheet, then the texts written back.
  void FollowInTableFormulas(
      TTableFormulaEdit& formulas, int32_t sheetIndex,
      const std::function<void(TParsedTokenList&, const TArrangeInfo&)>& arrange);
  /// XLS error 26 when sheet `copyFrom` of `source` (another workbook), with its names when
  /// `copyNames`, cannot be copied here before `before`.
  void CheckCopyBetweenWorkbooks(TWorkbook& source, int32_t copyFrom, int32_t before,
                                 bool copyNames) const;
  /// InsertSheets and FillSheetCopy once their arguments are checked: `fill` puts the copies
  /// over the sheets at `before`.. instead of inserting them.
  void PutSheetCopies(bool copyNames, int32_t copyFrom, int32_t before, int32_t count,
                      TWorkbook& source, bool fill, const TSheetCopies* listed);
  /// Undoes the places PutSheetCopies made in the directory for `count` copies at `before`, of
  /// which the first `placed` stand in the sheet list, when copying into them failed: the
  /// places, what was copied there (names, sheets) and the references added from
  /// `referencesBefore` on go. Never raises.
  void TakeBackSheetPlaces(int32_t before, int32_t count, int32_t placed, int32_t referencesBefore);

  /// The cells of sheet `sheet` when they know they stand there, else null.
  TCellList* PositionedCells(int32_t sheet) const;

  /// LoadFromStream without a sheet chosen yet.
  static constexpr int32_t kNotStarted = -2;
  /// Virtual mode: loads `sheet` through the reader when it is the one `wanted` (raising the
  /// start event before the first sheet), else reads past its section; `wanted` becomes the
  /// next sheet to read, -1 for none.
  void LoadSheetVirtually(TBaseRecordLoader& records, TSheet& sheet, TRecordPtr<TBOFRecord> bof,
                          int32_t& wanted);
  TExcelFile* owner_;
  std::unique_ptr<TWorkbookGlobals> globals_;
  TSheetList sheets_;
  TWorkbookTables tables_{sheets_};
  /// The tables' formulas, read as tokens, while sheets are deleted: the names they use count
  /// as used, and follow the names deleted (UpdateDeletedRanges).
  TTableFormulaEdit* deletingTableFormulas_ = nullptr;
  ISheetTemplate* sheetTemplate_ = nullptr;
  bool loaded_ = false;
  // What changed since the last whole recalculation, and the options that recalculation ran
  // with: a changed option makes every result stale.
  TCalcChangeLog calcChanges_;
  bool recalcVerify_ = false;
  struct TCalcSettings {
    bool Dates1904 = false, Iteration = false, PrecisionAsDisplayed = false;
    int32_t CalcCount = 0, Sheets = 0;
    double Delta = 0;
    friend bool operator==(const TCalcSettings&, const TCalcSettings&) = default;
  };
  TCalcSettings calcSettings_;
  TCalcSettings CurrentCalcSettings() const;
};

/// The context formulas of package XML are written in: other workbooks by the number of their
/// link ("[1]Sheet1!A1") rather than their file name, and the workbook's tables as they stand.
/// It holds what the context points to, so it lives as long as the formulas are written.
class TPackageFormulaContext {
 public:
  explicit TPackageFormulaContext(TWorkbook& workbook)
      : TPackageFormulaContext(workbook, workbook.TableDirectory()) {}
  /// The tables as `tables` names them (the workbook's before an edit, say).
  TPackageFormulaContext(TWorkbook& workbook, TTableDirectory tables)
      : links_(workbook.Get_Globals().References),
        tables_(std::move(tables)),
        context_(&workbook.Get_Globals().Names, &links_, &tables_) {}
  TPackageFormulaContext(const TPackageFormulaContext&) = delete;
  TPackageFormulaContext& operator=(const TPackageFormulaContext&) = delete;

  const TFormulaContext& Get() const { return context_; }

 private:
  TXlsxLinkReferences links_;
  const TTableDirectory tables_;
  const TFormulaContext context_;
};
