#pragma once
// One sheet of the workbook model: the section of records between a sheet's BOF and its EOF.
// Each record of the section is placed in a member by one table (SheetMemberOf), the members are
// written back in the fixed BIFF8 order with a size computed beforehand, and the kinds of sheet
// (worksheet or dialog sheet, macro sheet, any other kind kept raw) differ only in what they
// write. Members whose records are not interpreted yet keep them as read, in their place of the
// order, so a section loads and saves unchanged.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "workbook/core/_UVzFormats.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/cells/XlsMergedCells.h"
#include "workbook/model/formats/XlsDxfRecords.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/records/XlsBaseSection.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/model/sheet/CondFormatShown.h"
#include "workbook/model/sheet/FilterCriteria.h"
#include "workbook/model/sheet/XlsHeaderFooter.h"
#include "workbook/model/sheet/XlsSheetGlobals.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsSheetProtection.h"
#include "workbook/model/sheet/XlsTableFeatures.h"
#include "workbook/model/sheet/XlsWindowRecords.h"
#include "workbook/model/sheet/XlsxKeptAnchors.h"
#include "workbook/model/sheet/XlsxPartMembers.h"
#include "workbook/model/sheet/XlsxTableList.h"

class IDeletedRanges;
class TPageSetup;
class TSetupRecord;
class TWorkbookGlobals;
struct TXlsxPivotCache;
class TVirtualReader;
struct TDrawingShapeInfo;

/// The member of a sheet a record is placed in.
enum class TSheetMember : uint8_t {
  Bof,
  Eof,
  Intl,
  CalcOptions,
  PrintHeaders,
  PrintGridLines,
  GridSet,
  Guts,
  DefaultRowHeight,
  WsBool,
  Sync,
  Lpr,
  HPageBreaks,
  VPageBreaks,
  PageSetup,
  BgPic,
  AfterPageSetup,
  Protection,
  ProtectionFeature,
  DefColWidth,
  ColInfo,
  StandardWidth,
  GlobalColumnWidths,
  Scenarios,
  SortAndFilter,
  SortData,
  AutoFilter12,
  Dimensions,
  Cells,
  Drawing,
  HeaderImages,
  Notes,
  PivotViews,
  DataConnections,
  Window,
  CustomViews,
  AfterWindow,
  MergedCells,
  LabelRanges,
  QueryTables,
  CondFormats,
  HLinks,
  DataValidations,
  CodeName,
  WebPub,
  SheetExt,
  Features,
  TableFeatures,
  Dropped,
  Unknown,
};

/// The member that keeps a record of id `id` in a sheet section: the one placement table of the
/// model, which the sheet's loader and the XLS reader share. Ids it does not list are Unknown.
TSheetMember SheetMemberOf(uint16_t id);

/// A sheet's 16-byte identity, new for every sheet and every copy.
using TSheetGuid = std::array<uint8_t, 16>;
TSheetGuid NewSheetGuid();

/// A formula of XML a package sheet keeps as read (an extension entry the model does not read,
/// say), with what holds it as a refusal names it.
struct TKeptXmlFormula {
  UString What;
  /// As a package writes it, without "=".
  UString Text;
};

/// A sheet section. Concrete kinds: TWorkSheet, TMacroSheet, TVzUnsupportedSheet.
class TSheet : public TBaseSection {
 public:
  ~TSheet() override;

  // ---- members (owned; single records may be null)
  std::unique_ptr<TSheetGlobals> SheetGlobals;
  /// The workbook's calculation settings as this section holds them (every sheet writes them).
  TCalcOptions CalcOptions;
  TSheetObjectRecords PageSetup;
  TRecordPtr<TxBaseRecord> BgPic;
  TSheetObjectRecords AfterPageSetup;
  /// PROTECT, SCENPROTECT, OBJPROTECT, PASSWORD, the protection feature header and the ranges
  /// that stay editable while the sheet is protected; never null. Written by its own rules: a
  /// flag that is off and a password known only by its package hash stay out of a BIFF8 file.
  std::unique_ptr<TSheetProtection> Protection = std::make_unique<TSheetProtection>();
  /// Feature headers (FEATHDR) of kinds other than protection, kept as read and written after
  /// the protection's feature records.
  TSheetObjectRecords FeatureHeaders;
  /// The column runs with the default width (DEFCOLWIDTH, COLINFO, STANDARDWIDTH); the cell list
  /// reads column formats from it.
  std::unique_ptr<TColInfoList> Columns;
  TScenarios Scenarios;
  TSortAndFilter SortAndFilter;
  /// The DIMENSIONS record as read; the one written is computed from the cells.
  TRecordPtr<TxBaseRecord> Dimensions;
  /// Rows, cells and formulas with their shared, array and table parts. Texts live in the
  /// workbook's shared strings.
  std::unique_ptr<TCellList> Cells;
  /// MSODRAWING, OBJ, TXO and the embedded chart substreams (BOF..EOF, nesting counted).
  TDrawing Drawing;
  TDrawing HeaderImages{true};
  TNoteList Notes;
  TPivotViewList PivotViews;
  TDConn DataConnections;
  /// How the sheet is shown: WINDOW2, zoom, panes and selections.
  TWindow Window;
  TCustomViewList CustomViews;
  TSheetObjectRecords AfterWindow;
  TMergedCellList MergedCells;
  TRecordPtr<TxBaseRecord> LabelRanges;
  TQueryTableList QueryTables;
  TRecordPtr<TxBaseRecord> Phonetic;
  TConditionalFormatDXFList CondFormats;
  THLinkList HLinks;
  TDataValidationList DataValidations;
  TRecordPtr<TxBaseRecord> CodeName;
  TSheetObjectRecords WebPub;
  TSheetObjectRecords BeforeExt;
  /// Tab colour and the published and format-recalculation flags; null when never set.
  TRecordPtr<TSheetExtRecord> SheetExt;
  /// FEAT records kept as read (features other than the protected ranges read above); their
  /// ranges follow the sheet's structural edits.
  TKeptFeatures Features;
  TKeptTableFeatures TableFeatures;
  /// Tables (list objects) read from a package; written back as its table parts.
  TXlsxTableList XlsxTables;
  /// The query tables of those tables, each tied to its table by the table's id: they come and
  /// go with their tables.
  TXlsxQueryTableList XlsxQueryTables;
  /// Pivot tables read from a package, written back as its pivot table parts.
  TXlsxPivotTableList XlsxPivotTables;
  /// Timelines read from a package; the sheet's kept extension list names them. A copy of the
  /// sheet has none (that entry of its list is then left out of a save).
  TTimelineList Timelines;
  TSheetObjectRecords Unknown;
  /// A package said the sheet has rows hidden by its filter (an XLS file says it with a
  /// FILTERMODE record among the sort and filter records).
  bool FilterMode = false;
  /// The name of the first XLSX element kept as read whose contents name cells and do not follow
  /// them (conditional formats or validations the model does not hold, controls, ...); empty
  /// when none. Such content would stay where the cells were, so structural edits refuse while
  /// the sheet holds it.
  UString KeptXmlNamingCells;
  /// Of those, the first that names more than places on the sheet itself (a formula, another
  /// sheet, a related part); empty when none. What names places only goes as it stands with a copy
  /// of the sheet into another workbook, naming the same cells of the copy; such content would
  /// name what that workbook may lack, so those copies refuse while the sheet holds it.
  UString KeptXmlNamingCellsElsewhere;
  /// Each piece of kept XML (a whole element, or an entry of the extension list) whose cells do
  /// not follow edits, with what a refusal names it, as read. Its own sheet's edits refuse while
  /// the sheet holds one (KeptXmlNamingCells, TXlsxKeptAnchors::Unreadable); an edit of another
  /// sheet refuses while one names that sheet (CheckKeptXmlFollowsEditOf); a rename of a sheet it
  /// names it follows (FollowSheetRename).
  std::vector<TKeptXmlFormula> KeptXmlNotFollowing;
  /// The formulas of kept XML that a copy of the sheet into another workbook takes along as
  /// their text and that do more than name places of the sheet itself (a function, a name,
  /// another sheet): the copy reads each and needs the sheets it names there by name, and takes
  /// the names it uses along as the cells' formulas do (CheckCopyBetweenWorkbooks,
  /// TakeKeptXmlNamesAlong).
  std::vector<TKeptXmlFormula> KeptXmlFormulas;
  /// A copy of a package sheet from another workbook: the lists of slicers its kept extension
  /// list holds stay with the original, whose slicer parts and caches they show, and the next
  /// save of a package leaves them out.
  bool SlicerListsLeftBehind = false;
  /// The name the sheet had when read from a package: references of its kept XML's formulas that
  /// name the sheet itself by it are written with the name the sheet has when saved (a copy's, a
  /// renamed sheet's). Empty for sheets not read from a package.
  UString KeptXmlSheetName;
  /// Sheets renamed since the kept XML that does not follow edits (KeptXmlNotFollowing) was
  /// read or last saved: each name that XML gives a sheet of the workbook, other than the sheet
  /// itself (KeptXmlSheetName), with the name that sheet has now. That XML keeps its text until a
  /// package save writes it with these names (TXlsxKeptSheetNames), all at once, so that sheets
  /// that swapped names still name the right ones.
  std::vector<std::pair<UString, UString>> KeptXmlRenamedSheets;
  /// The cells the kept hyperlinks, comments and drawing of a sheet read from a package name,
  /// which follow its structural edits and are written back into that XML when it is saved.
  TXlsxKeptAnchors KeptAnchors;
  /// The charts of the drawing of a sheet read from a package, which keeps that drawing as XML
  /// instead of reading it; 0 for sheets read from BIFF (their charts are drawing records).
  int32_t PackageChartCount = 0;
  /// What the part of a sheet read from a package relates and the model does not read (drawings
  /// with their charts and pictures, comments and their legacy drawing, links leaving the
  /// workbook, controls, ...), kept whole for an XLSX save; the sheet's kept XML names them by
  /// their relationship ids as read. A copy of the sheet takes those that belong to it alone
  /// (drawing, comments, controls, ...) as parts of its own; the copy's kept XML that names any
  /// other is left out of a save.
  TKeptPartList KeptParts;
  /// A sheet the model keeps unread (a chart sheet read from a package): its own part as read,
  /// with what it relates, for an XLSX save to write back whole. Null for every other sheet.
  std::unique_ptr<TKeptPart> KeptSheetPart;

  const TSheetGuid& Get_Guid() const { return guid_; }
  /// The globals of the workbook the sheet belongs to (not owned).
  TWorkbookGlobals& Get_Globals() const { return globals_; }
  virtual TSheetType Get_SheetType() const = 0;
  virtual bool Get_International() const { return false; }
  virtual void Set_International(bool) {}

  /// Reads the records after `first` up to the sheet's EOF and places each (SheetMemberOf). A
  /// BOF inside the section opens an embedded substream (a chart): it and everything up to its
  /// matching EOF go to the drawing. Then supplies the required records and takes `first` as
  /// the BOF. Errors of the loader pass to the caller; the BOF is then not set.
  void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> first) override;
  /// Gives each column of a COLUMNDEFAULT its format (file XF numbers through the load's XF
  /// map); columns past the sheet's last are left out.
  void LoadColumnDefaults(const TColumnDefaultRecord& defaults);
  /// Places one record of the section (not BOF or EOF) in its member. Cell records go into the
  /// cell list: XF numbers through the globals' BIFF8 XF map while one exists, texts into the
  /// shared strings; ARRAY, TABLE, STRING and SHRFMLA join the last FORMULA placed (XLS error 4
  /// without one). Errors of the cell records (XLS 14 for short bodies, 37 for rows outside the
  /// grid) pass to the caller.
  void PlaceRecord(TRecordPtr<TxBaseRecord> record);
  /// Supplies a missing BOF (for the sheet's kind), EOF, GUTS, DEFAULTROWHEIGHT, HEADER, FOOTER,
  /// HCENTER, VCENTER and SETUP (as defaults, remembered as supplied: see PageSetupAsRead), the
  /// sort and filter records' (TSortAndFilter::EnsureRequiredRecords) and the window's
  /// (TWindow::EnsureRequiredRecords).
  virtual void EnsureRequiredRecords();
  /// The page-setup records the sheet was read with or was given since: those supplied by
  /// EnsureRequiredRecords and unchanged since are left out, so a package copy writes no print
  /// settings its source did not have.
  std::unique_ptr<TSheetObjectRecords> PageSetupAsRead() const;
  /// Recomputes GUTS from the highest outline level of the rows and of the COLINFO records when
  /// it needs it (a new record, or outlines changed since it was read); a GUTS read from a file
  /// otherwise stays as read. Every save of the sheet runs it first.
  void FixGuts();
  /// The highest outline level of the column records the sheet writes (0 when none).
  int32_t MaxColOutlineLevel() const;
  /// When the page setup holds a SETUP record: the printer driver's settings (PLS) go and the
  /// print options are marked not initialised, so a sheet made from a template carries no
  /// printer of its own.
  void ResetSheetSettings();

  /// BOF, the records between (TotalSheetSize), EOF; XLS error 29 without BOF or EOF.
  int64_t TotalSize(const TOle2EncryptionData* encryption, bool hashingFlag) override;
  int64_t TotalRangeSize(int32_t sheetIndex, const TXlsCellRange& range,
                         const TOle2EncryptionData* encryption, bool hashingFlag) override;
  /// Bytes SaveGenericSheet writes between BOF and EOF for `range` (null: the whole sheet).
  int64_t TotalSheetSize(const TXlsCellRange& range) const;
  /// Writes the sheet in the fixed BIFF8 order, with a default HEADER, FOOTER, HCENTER,
  /// VCENTER and SETUP for each the sheet lacks; with a range, the drawings and notes are
  /// left out and the members that follow cells write what lies in the range. XLS error 29 (before
  /// anything is written) without BOF or EOF.
  void SaveGenericSheet(IDataStream& dataStream, TSaveData& saveData, const TXlsCellRange& range);
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData) override;
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t sheetIndex,
                         const TXlsCellRange& range) override;
  void SaveToPxl(TPxlStream& pxlStream, TPxlSaveData& saveData) override;
  /// Whether a Pocket Excel file can hold this sheet: worksheets, and dialog sheets, which are
  /// stored as worksheets. A workbook with a chart, macro or other sheet (one kept as records)
  /// is refused.
  bool Get_WrittenToPxl() const {
    const TSheetType type = Get_SheetType();
    return type == TSheetType::Worksheet || type == TSheetType::Dialog;
  }
  /// Takes in `pxl`, a sheet read from a Pocket Excel file into a workbook of its own, keeping
  /// this sheet's other settings (from the template): the default row height, the column runs,
  /// the cells (XLS error 0 when this sheet holds any), the window with its panes and the
  /// selection. Cell XFs of the file move `xfOffset` places on.
  void MergeFromPxlSheet(TSheet& pxl, int32_t xfOffset);

  /// A deep copy of the same kind with a new identity. When the context's destination is
  /// another workbook, the copy belongs to it and its cells, rows, columns and texts take that
  /// workbook's formats and shared strings (run CheckCopyBetweenWorkbooks first); its formulas
  /// follow in ArrangeCopySheet, once the copy has its place there.
  std::unique_ptr<TSheet> Clone(TSheetInfo* sheetInfo) const;
  /// XLS error 26, before anything changes, when this sheet cannot be copied into the context's
  /// destination workbook: a kind kept unread other than a chart sheet, drawings, notes, pivot
  /// tables, query tables, XLS table records kept as read that cannot follow
  /// (TKeptTableFeatures::CheckCopy), custom views, package XML kept as read, or a formula (of a
  /// cell, a chart, a conditional format, a validation or a name going along) holding what cannot
  /// be made the destination's.
  /// Nothing within one workbook.
  void CheckCopyBetweenWorkbooks(const TSheetInfo& sheetInfo) const;
  /// XLS error 26 when a copy of the sheet within its workbook cannot be made: it holds XLS
  /// table records kept as read that do not read far enough to give the copy's tables ids and
  /// names of their own (TKeptTableFeatures::CheckCopy).
  void CheckCopyWithinWorkbook() const;
  /// This sheet is a copy from another workbook (the context's source sheet): the names the
  /// formulas of its kept XML use (KeptXmlFormulas) are taken into this workbook as CopyTokens
  /// takes a cell formula's, so that their text reads there as it did in the source. Formulas
  /// that do not read are passed over (CheckCopyBetweenWorkbooks refused them beforehand).
  void TakeKeptXmlNamesAlong(const TSheetInfo& sheetInfo) const;
  /// This sheet is a copy from another workbook (the context's source sheet): each OLE link its
  /// kept linked OLE objects name comes into this workbook (TReferences::CopyOleLink), and the
  /// objects name it by its link number here once saved. CheckCopyBetweenWorkbooks refused
  /// what cannot come beforehand.
  void TakeOleLinksAlong(const TSheetInfo& sheetInfo);
  /// A new sheet of the same kind and workbook with a new identity, holding copies of this
  /// one's settings (options, page setup, window, protection, default column widths, ...) but
  /// none of its contents (cells, column runs, objects, merged ranges) and no code name.
  std::unique_ptr<TSheet> CopyMiscData(TSheetInfo* sheetInfo) const;
  /// Frees what the sheet holds: its cells, notes, both drawings and its tables (a sheet about
  /// to be replaced by its cleared form, or freed).
  void DestroyNet();
  /// Drops the sheet's package tables, whose names other tables may then take, with their query
  /// tables; the names of the tables its kept table records hold are free again too.
  void ClearXlsxTables();
  /// Adds a table read from a file: one whose name another table of the workbook has (or
  /// that has none) takes a free "TableN" name, since formulas could not tell the two apart;
  /// one without a usable id gets a new one.
  void AddReadTable(std::unique_ptr<TXlsxTable> table);
  /// The table feature records an XLS save writes for the sheet's tables.
  std::unique_ptr<TSheetObjectRecords> TableRecords() const;
  /// The tables go to the copy `t` of this sheet, each under a name no other table of its
  /// workbook has and a new id, with their query tables in the same workbook; the copy's
  /// formulas follow the new names. In another workbook they take their differential formats and
  /// table style along.
  void CopyXlsxTablesTo(TSheet& t, TSheetInfo* sheetInfo) const;
  /// A new, empty sheet of the same kind with this one's identity and code name, its required
  /// records supplied; the caller puts it in place of this one.
  std::unique_ptr<TSheet> ClearValues() const;

  /// Whether rows are hidden by the sheet's filter: the flag, or a FILTERMODE record.
  bool HasFilterMode() const;

  /// The tab colour; automatic when the sheet has none.
  TExcelColor GetSheetTabColor() const;
  /// Sets the tab colour, creating the SHEETEXT record when missing; an automatic colour
  /// removes the record (and its flags with it).
  /// `workbook` (may be null) gives the palette for the record's plain colour index.
  void SetSheetTabColor(const TExcelColor& color, const TExcelFile* workbook);
  /// The SHEETEXT record, created in its default state when missing.
  TSheetExtRecord& EnsureSheetExt();

  /// Appends an entry of a package sheet's extension list (`extLst`) that no reader here takes
  /// in: kept as read and written back inside the sheet's extension list. The kept list is
  /// created on first use; like the section's other kept XML it never reaches BIFF and goes with
  /// a whole copy of the sheet. A null fragment changes nothing.
  void AddUnknownExtLst(TRecordPtr<TBaseRecord> fragment) {
    TFutureStorage::Add(unknownExtLst_, std::move(fragment));
  }
  /// The kept extension-list entries; null until the first arrives.
  const TFutureStorage* Get_UnknownExtLst() const { return unknownExtLst_.get(); }

  /// True when a note is anchored in `row` (0-based): such rows keep their ROW records.
  bool HasNotes(int32_t row) const { return Notes.HasNotes(row); }
  /// Adds a shape over `cells` to the sheet's drawing (TDrawing::AddAutoShape); returns its
  /// object id.
  int32_t AddAutoShape(int32_t shapeType, const TXlsCellRange& cells, int32_t objectType = 0x1E) {
    return Drawing.AddAutoShape(globals_, shapeType, cells, objectType);
  }
  /// True when a formula of the sheet's drawing (controls, linked pictures, embedded charts) or,
  /// for a chart sheet kept as records, of its chart refers to another workbook.
  bool HasExternRefs() const;
  /// What the comment of cell (row, col) (0-based) is drawn with: its drawing object, whether
  /// its box is always shown, its author, and the cells its box lies over (from the drawing).
  /// None when no note is anchored in the cell.
  std::optional<TCommentProperties> GetCommentProperties(int32_t row, int32_t col) const;
  /// A comment of cell (Row, Col) (0-based): its text, its author (cut to the 54 characters a
  /// note holds) and whether its box is always shown.
  struct TNewComment {
    int32_t Row = 0;
    int32_t Col = 0;
    UString Text;
    UString Author;
    bool Shown = false;
    /// The cells the box lies over; the null range for the box a new comment gets.
    TXlsCellRange Box = TXlsCellRange::Null();
    /// The text's formatting: (first character, font index of this workbook), in order.
    std::vector<std::pair<int32_t, int32_t>> Runs{};
    /// The box's corners inside its cells, fill and text alignment (TDrawing::TNewNote); with
    /// offsets the far corner lies in the cell after `Box`'s last.
    TShapeOffsets Offsets{};
    int64_t FillColor = -1;
    int32_t HorizontalAlignment = 1;
    int32_t VerticalAlignment = 1;
    /// The box's fill, line, shadow and margins beyond FillColor (TDrawing::TNoteLook).
    TDrawing::TNoteLook Look{};
    /// Its anchor's and OBJ record's flags and text lock (TDrawing::TNoteSettings).
    TDrawing::TNoteSettings Settings{};
  };
  /// Gives cells comments: each a box in the drawing (a standard box to the right of the cell,
  /// over the rows around it) with its text, and a NOTE record. A cell that has a comment (or
  /// gets one earlier in the list) keeps it: the later one is left out. Returns how many were
  /// added. XLS error 37 or 38 for a cell off the grid of an XLS sheet, and the errors of
  /// TDrawing::AddNoteShapes, all before anything changes.
  int32_t AddComments(const std::vector<TNewComment>& comments);
  /// Gives this sheet, a copy of `source` from another workbook made without its comments, the
  /// comments of `source` again: text with its formatting (fonts through `sheetInfo`), author,
  /// shown flag and box, their drawing objects taking ids of this workbook's drawing group. The
  /// errors of AddComments.
  void CopyCommentsFrom(const TSheet& source, const TSheetInfo& sheetInfo);
  /// Whether a copy of this sheet in another workbook can make its drawing objects again there:
  /// comments and autofilter arrows, and shapes, groups of shapes and pictures tied to no
  /// formula (not named by connector rules), whose pictures the store holds whole; not a drawing
  /// with embedded charts. A drawing that cannot be made again is copied whole.
  bool CanMakeObjectsAgainElsewhere() const;
  /// Gives this sheet, a copy of `source` from another workbook made without its drawing, the
  /// shapes and pictures of `source` again (comments and arrows are made on their own): the
  /// pictures' images join this workbook's store, texts' fonts come through `sheetInfo`, and
  /// the objects take ids of this workbook's drawing group. The errors of
  /// TDrawing::AddObjectCopies.
  void CopyObjectsFrom(const TSheet& source, const TSheetInfo& sheetInfo);
  /// Before a save: the notes' links to their drawing objects would be renewed here. Nothing to
  /// do: this model never renumbers drawing objects, so every note keeps the object it was read
  /// with (a note read without one is written back as read too).
  void FixNotes() {}
  /// Before a save: radio-button groups would be made whole here. Nothing to do: no radio button
  /// is ever made or regrouped by this model, and those read are written back as read.
  void FixRadioButtons() {}
  /// The format an XLSX save would give cell (row, col) (0-based) when its tables and conditional
  /// formats may change the one the cell holds. Tables are written back with their style and
  /// formats (TXlsxTableList), conditional formats as read (records, or a package's XML): each
  /// applies its look when the file is shown, so the cell's own format is written as it is.
  const TVzFormat& ConditionallyModifyFormatXlsx(const TVzFormat& format, int32_t /*row*/,
                                                 int32_t /*col*/) const {
    return format;
  }
  /// The drawing remembers where its objects lie with the rows as they are (done after a load).
  void SaveObjectCoords();
  /// Moves the query tables' tags that were filed among the pivot views to their query tables.
  void AdoptQueryTableTags();
  /// Table feature records read from an XLS file become the sheet's tables when every one of
  /// them can be read; otherwise they stay as read.
  void ReadTableFeatures();
  /// Books the ids and names of the tables kept as records in the workbook.
  void BookKeptTables();
  /// After row heights changed, objects that do not size (or move) with their cells get back
  /// the height (and place) remembered (TDrawing::RestoreObjectCoords).
  void RestoreObjectCoords();
  /// Runs `change` (of row heights, column widths or hidden rows or columns), then gives the
  /// objects that do not size with their cells back their size, and those that do not move
  /// with them their place too (RestoreObjectCoords against the measures before the change).
  void KeepObjectSizes(const std::function<void()>& change);

  // ---- range edits of this sheet (XlsSheetRanges.cpp). Ranges are 0-based; counts and modes
  // are the workbook's (insert modes 0 and 1 copy without shifting, copy mode 2 copies no cell
  // contents). Every member is checked before any changes: a member that cannot follow the
  // cells (conditional formats whose formulas refer to cells, drawings tied to cells by
  // formulas, tables, pivot views, ...) refuses with XLS error 26.

  /// Inserts `rowCount` copies of the rows of `sourceRange` at destRow, or `colCount` copies of
  /// its columns at destCol, shifting what follows; the cells, merged ranges, the ranges of
  /// conditional formats and validations, notes, hyperlinks, the frozen panes and the manual
  /// page breaks follow. An assertion error when both counts
  /// are set.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, int32_t destRow, int32_t destCol,
                          int32_t rowCount, int32_t colCount, int32_t copyMode, int32_t insertMode,
                          TSheetInfo* sheetInfo);
  /// Deletes `range`, moving what lies below (rowCount > 0) or right (colCount > 0) back.
  void DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                   TSheetInfo* sheetInfo);
  /// Moves `range` so its top-left cell lands at (newRow, newCol).
  void MoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol, TSheetInfo* sheetInfo);
  /// Where InsertAndCopyRange writes the copies of `sourceRange` when it shifts nothing.
  static std::vector<TXlsCellRange> CopyTargets(const TXlsCellRange& sourceRange, int32_t destRow,
                                                int32_t destCol, int32_t rowCount,
                                                int32_t colCount);
  /// The pivot tables an edit of this sheet takes away with their cells, by name: the XLS
  /// views', then the package's. Raises what the edit would raise for them.
  struct TPivotTablesGoing {
    std::vector<UString> Views;
    std::vector<TXlsCellRange> ViewCells;  ///< the cells of each of Views, in its order
    std::vector<UString> PackageTables;
    bool Empty() const { return Views.empty() && PackageTables.empty(); }
  };
  TPivotTablesGoing PivotTablesGoing(const TPivotPlaces::TEdit& edit) const;
  /// Cells, notes and hyperlinks of `range` go.
  void ClearRange(const TXlsCellRange& range);
  /// Values of `range` go, their formats stay.
  void ClearDataButNoFormats(const TXlsCellRange& range);
  /// Formats of `range` go back to the default.
  void ClearFormats(const TXlsCellRange& range);
  /// Another sheet (the context's InsSheet) inserted (deleted) cells: this sheet's references
  /// into them follow.
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                          TSheetInfo* sheetInfo);
  /// Another sheet inserted or deleted columns of its tables kept as records (`edits`,
  /// TKeptTableFeatures::TakeColumnEdits): this sheet's kept table formulas naming those tables
  /// by their columns follow.
  void FollowKeptTableColumnsOf(const std::vector<TKeptTableFeatures::TTableEdit>& edits);
  /// Once the copies of a copy from another workbook are filled: this copy's kept table formulas
  /// naming a table copied with it by a placeholder id name the id `ids` gives
  /// (TKeptTableFeatures::NameTablesOfCopies).
  void NameKeptTablesOfCopies(const std::map<uint32_t, int32_t>& ids);
  /// Another sheet moved `range`: this sheet's references into it follow.
  void ArrangeMoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol,
                        TSheetInfo* sheetInfo);
  void ArrangeRenameTable(UStringView oldName, UStringView newName);
  /// The package tables follow cells shifted at `range` (TXlsxTableList::Shift); new columns'
  /// header cells get their names.
  /// After cells of the sheet shifted or moved: frees the names of tables the edit took away (and
  /// drops their query tables; pivot caches reading them lose their source), fills the header cells
  /// of new columns and makes touched tables' column names agree with their header cells again.
  void FollowTableEdit(const TXlsxTableList::TEditResult& edit);
  /// Refuses (XLS error 26) an edit that `edit`, tried on a copy of the tables, shows would
  /// insert or delete columns inside a table filled by a query table whose fields could not be
  /// read (those read follow their columns, TXlsxQueryTable::FollowColumns).
  void CheckQueryTablesFollow(const std::function<void(TXlsxTableList&)>& edit) const;
  /// An XLS query table's cells follow a shift as a table's do (TXlsxTableList::PlaceOfShift),
  /// through its name: a shift through part of its breadth leaves them in place. It fills each
  /// column of its cells from a field of its own: its field records follow columns inserted or
  /// deleted among them (`cols` at range.Left, across its whole height;
  /// TQueryTableList::FollowColumns). Field records that cannot follow would leave fields and
  /// columns apart: the edit is refused with XLS error 26, as every shift but one of whole rows
  /// is when the cells cannot be found. A query table without field records grows or shrinks
  /// with columns inserted or deleted among its cells (its name follows them).
  void CheckXlsQueryTablesFollow(const TXlsCellRange& range, int32_t rows, int32_t cols) const;
  /// The field records of the XLS query tables `tables` (this sheet's, or a copy) follow the
  /// shift CheckXlsQueryTablesFollow checks, which it refuses as that does. Asked while the
  /// query tables' names still hold their cells before the edit.
  void FollowXlsQueryTableColumns(TQueryTableList& tables, const TXlsCellRange& range, int32_t rows,
                                  int32_t cols) const;
  /// XLS error 26 when moving `range` by the offsets would move cells of an XLS query table
  /// whose cells cannot be found. A query table inside the range moves; one partly inside stays;
  /// one that moved cells land on wholly goes (XlsQueryTablesGoing).
  void CheckXlsQueryTablesMove(const TXlsCellRange& range, int32_t rowOffset,
                               int32_t colOffset) const;
  /// XLS error 26 when `parts` holds for the cells of one of the XLS query tables (with its
  /// place in the order of TQueryTableList::CellNames), or those cells cannot be found. A query
  /// table whose name points at no cells at all (#REF!) has nothing an edit could move and is
  /// passed over.
  void RefuseXlsQueryTablesWhere(
      const std::function<bool(size_t table, const TXlsCellRange&)>& parts) const;
  /// For each XLS query table, in the order of TQueryTableList::CellNames: whether the edit that
  /// `arrange` stands for (as it adjusts a reference on this sheet) takes every one of its cells
  /// away, deleted or written over by moved cells. Asked before the edit; cells that cannot be
  /// found count as staying (the edit's checks refuse those).
  std::vector<bool> XlsQueryTablesGoing(
      const std::function<void(TParsedTokenList&)>& arrange) const;
  /// Removes the XLS query tables `going` marks (XlsQueryTablesGoing) with all their records
  /// (query, connection, fields, sort state, tag) and returns the names of their cells, which
  /// the workbook takes away.
  std::vector<UString> RemoveXlsQueryTables(const std::vector<bool>& going);
  /// XLS error 26 when a pivot table of this sheet cannot go into another workbook: its cache
  /// is missing, reads cells in a way the model does not follow, reads a global name the source
  /// workbook lacks (and the destination too), or a connection that cannot go along, or it names
  /// formats of its workbook by index in text that cannot change in place.
  void CheckPivotTablesCopy(const TSheetInfo& info) const;
  /// This sheet is a copy from another workbook, in place: each of its pivot tables gets a copy
  /// of its cache (with the cache's records) under a new id in this workbook. Its source, and
  /// each range a consolidation reads, reads the copy where it read the copied sheet (cells,
  /// tables, the sheet's own names), the sheet of that name here otherwise; a name it reads that
  /// this workbook lacks is copied here (a name of another sheet's own as a global one), and
  /// what cannot be had is lost. A table of another sheet of the same copy of several sheets is
  /// named once all are filled (TWorkbook::NamePivotSourcesOfCopies).
  void TakePivotCachesAlong(const TSheetInfo& info);
  /// Whether a cache of this sheet reading table or name `name` finds it in a copy of the sheet
  /// in the context's destination without taking a name along: a table of the sheet, or a table
  /// or global name of the destination.
  bool SourceTableOrNameGoes(const TSheetInfo& info, UStringView name) const;
  /// This sheet being a copy of `original`: the name its copy of the table of `original` named
  /// `name` (compared ignoring ASCII case) has, which a table given a name free here differs
  /// from; null when `original` has no table of that name.
  const UString* TableNameInCopy(const TSheet& original, UStringView name) const;
  /// XLS error 26 when a pivot view of this sheet cannot go into another workbook: it does not
  /// say which cache it shows, or names formats of its workbook by index, or its cache reads
  /// a name of its workbook whose formula cannot be copied, or a source of a kind not told here;
  /// a consolidation range that cannot go is named so in the message, and so is a destination
  /// whose free one-byte format ids cannot hold the formats the views' formatting needs. Sources
  /// on sheets the destination lacks, or names it lacks of the copied sheet, go, lost
  /// (TakePivotViewCachesAlong).
  void CheckPivotViewsCopy(const TSheetInfo& info) const;
  /// Copying this sheet into another workbook (checked by CheckPivotViewsCopy): adds there,
  /// before anything else of the copy adds formats, the number formats the pivot views'
  /// formatting names by a one-byte id, so they get ids below 256.
  void ReservePivotViewFormats(const TSheetInfo& info) const;
  /// Whether a pivot view of this sheet shows a cache of external data (whose query and
  /// connection are the cache's records, beside the workbook's newer data connections).
  bool ShowsExternalDataCache() const;
  /// This sheet is a copy from another workbook, in place: the caches its pivot views show are
  /// copied into this workbook's list (once each) under stream numbers free here, the views
  /// naming the copies; a cache that read the original's cells reads the copy's. The streams
  /// to bring over are listed in the globals' PivotStreamsToCopy.
  void TakePivotViewCachesAlong(const TSheetInfo& info);
  /// XLS error 26 when a query table of this sheet cannot go into another workbook: the
  /// connection it reads cannot be told apart from the others of its workbook, or the
  /// destination has connections of its own (other than ones taken along from this workbook).
  void CheckQueryTablesCopy(const TSheetInfo& info) const;
  /// This sheet is a copy from another workbook, in place: the connections its query tables
  /// read come along: the source's connections part, written with those connections only, or,
  /// where this workbook has connections of its own, each connection added to them under a new
  /// id and name (AddConnectionOf), the query tables and their tables naming it so.
  void TakeConnectionsAlong(const TSheetInfo& info);
  /// Adds connection `sourceId` of `source`'s connections part to this workbook's added
  /// connections, under an id after every one it has and its name (a number added where a
  /// connection here has it); returns the new id.
  int32_t AddConnectionOf(const TWorkbookGlobals& source, int32_t sourceId);
  /// Whether `cache` (one of this workbook's) reads cells of sheet `sheetIndex`, by its name.
  bool PivotCacheReadsThisSheet(const TXlsxPivotCache& cache, int32_t sheetIndex) const;
  /// Header cells left empty get their column's name back; a header cell holding other text
  /// gives the column its name (a number added where another column has it).
  void MatchHeaderCells(TXlsxTable& table);
  /// MatchHeaderCells for every table whose header row meets `range`: cells there were written,
  /// cleared or copied over.
  void MatchHeaderCellsIn(const TXlsCellRange& range);
  /// The same for the tables kept as their records whose fields read whole: their fields take
  /// the names the header cells give.
  void MatchKeptHeaderCellsIn(const TXlsCellRange& range);
  /// After `range` shifted (by rows or columns), the tables kept as records that went give up
  /// their names, the queries filling those whose columns the shift inserted or deleted take the
  /// field records that follow them, and header cells shifted through part of one name its
  /// columns.
  void FollowKeptTableShift(const TXlsCellRange& range, bool byRows);
  /// This sheet was made as a copy: its references to the source sheet now name it (from
  /// another workbook: every reference, name and book is the destination's).
  void ArrangeCopySheet(TSheetInfo* sheetInfo);
  /// Marks the defined names this sheet's formulas use, or renumbers them after deletions.
  void UpdateDeletedRanges(IDeletedRanges& deletedRanges);
  /// XLS error 26 when a member holds cell positions it cannot move. Copies that shift no cells
  /// (`cellsShift` false) move nothing package XML keeps: what of it cannot follow edits does
  /// not refuse them (its rules that copies reach refuse for themselves); nor do the members
  /// such copies leave where they are (scenarios, sort and filter settings, custom views, query
  /// tables), nor the drawing unless its objects are copied too (`objectsCopied`).
  void CheckMovable(bool cellsShift = true, bool objectsCopied = true) const;
  /// Content a package kept inside rows and cells goes where its cell goes, and a row's with
  /// rows shifted or moved across the whole sheet (as row records go).
  void ShiftKeptCellXml(const TXlsCellRange& range, int32_t rows, int32_t cols);
  void MoveKeptCellXml(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset);
  /// XLS error 26 when a formula of a conditional format or validation that cannot be read
  /// (TRangeListSheetObject::CheckFormulasFollowEditOf), or one of the drawing (or a chart
  /// sheet's chart) that cannot follow (TDrawing::CheckFormulasFollowEditOf), may name a cell of
  /// sheet `editedSheet`, or a column formula of a table kept as records cannot be read
  /// (TKeptTableFeatures::CheckFormulasReadable), so that an edit of that other sheet could not
  /// make it follow.
  void CheckFormulaObjectsFollowEditOf(int32_t editedSheet) const;
  /// XLS error 26 naming the kept XML when a piece of it that does not follow edits
  /// (KeptXmlNotFollowing) names the sheet now called `sheetName` (TXlsxKeptAnchors::XmlNamesSheet,
  /// by the name it gives that sheet): an edit of that sheet would leave it naming what is no
  /// longer there.
  void CheckKeptXmlFollowsEditOf(UStringView sheetName) const;
  /// XLS error 26 naming the kept XML when a piece of it that does not follow edits names the
  /// sheet called `from` (this sheet itself with `itself`) in a way a rename to `to` cannot find
  /// in its text (XML that stops reading, say): the rest of it takes the new name when saved.
  void CheckKeptXmlFollowsRename(UStringView from, UStringView to, bool itself) const;
  /// The sheet called `from` (this sheet itself with `itself`) is now called `to`: the kept XML
  /// that does not follow edits names it by the new name when saved (KeptXmlRenamedSheets).
  void FollowSheetRename(UStringView from, UStringView to, bool itself);
  /// The name of the sheet that kept XML of this sheet calls `name` has now, when it is another
  /// (`ownName`, this sheet's name now, for the name it was read with); none when it keeps it.
  std::optional<UString> KeptXmlSheetNameNow(UStringView name, UStringView ownName) const;

  /// True when the sheet has an autofilter (its filter records say how many columns it has).
  bool HasAutoFilter() const { return SortAndFilter.FilterColumnCount() >= 0; }
  /// The texts of the names local to the sheet its own objects keep their cells in: its
  /// autofilter's filter-database name and the names of its query tables' cells. Without them a
  /// copy's filter and query tables would stand nowhere, so they go with every copy.
  std::vector<UString> NamesOfOwnObjects() const;
  /// The autofilter's cells, 0-based, its header row first: the sheet's filter-database name.
  /// The null range without an autofilter, or when the name is missing or is not one area of
  /// this sheet.
  TXlsCellRange GetAutoFilterRange() const;
  /// The column spans of header row `row` (0-based) from firstCol to lastCol that get one
  /// drop-down arrow each: a merged header cell is one span (its first to its last column, also
  /// past lastCol), every other column one of its own; a merged cell starting left of firstCol
  /// gets none.
  std::vector<std::pair<int32_t, int32_t>> GetColumnsForAutoFilter(int32_t row, int32_t firstCol,
                                                                   int32_t lastCol) const;
  /// True when the sheet has an autofilter and (row, col) lies in its cells.
  bool HasAutoFilter(int32_t row, int32_t col) const;
  /// Gives the sheet an autofilter with its header in `row` over columns firstCol..lastCol
  /// (0-based, either order): the filter's column count, one drop-down arrow per column span of
  /// the header (a merged header cell gets one), and the hidden filter-database name over the
  /// header cells, replacing what the sheet had. No span at all removes the autofilter. XLS
  /// error 49 or 50 for a header off the grid a sheet can be saved with, 25 or 30 for a drawing
  /// that cannot take the arrows; the sheet is then as it was.
  void SetAutoFilter(int32_t row, int32_t firstCol, int32_t lastCol);
  /// SetAutoFilter over the cells of `range`, its header the first row: the name covers all of
  /// `range`.
  void SetAutoFilterRange(const TXlsCellRange& range);
  /// The autofilter goes: its records (criteria and filter mode among them) and its arrows. The
  /// filter-database name stays; the name list drops it when asked. XLS error 25 for a drawing
  /// that cannot be read, before anything changes.
  void RemoveAutoFilter();
  /// After cells were inserted or deleted: an autofilter whose cells are gone (its name no longer
  /// names cells of this sheet) is removed; one whose header row lies in firstRow..lastRow and
  /// whose columns meet firstCol..lastCol gets its arrows and name again (with `setAgain`),
  /// keeping the rows its name covers. A sheet without an autofilter is left alone.
  void AddNewAutoFilters(int32_t firstRow, int32_t lastRow, int32_t firstCol, int32_t lastCol,
                         bool setAgain);
  /// Whether deleting the rows of `range` (shifting up over its columns) takes the autofilter's
  /// header row with it, over the whole filter.
  bool DeletesAutoFilterHeader(const TXlsCellRange& range) const;
  /// Whether `rows` rows (`cols` columns) inserted, or deleted when negative, over `range` move
  /// part of the autofilter's header and not the filter (SplitsFilterHeader): its arrows are then
  /// made again wherever the edit lies.
  bool SplitsAutoFilterHeader(const TXlsCellRange& range, int32_t rows, int32_t cols) const;
  /// Whether moving the cells of `range` by the offsets takes cells from, or puts them onto,
  /// part of the header of the filter over `filter` without moving the whole filter: the filter
  /// then stays where it is, with its criteria and the header cells they name, and moved cells
  /// landing on its header become header cells.
  static bool MovesPartOfFilterHeader(const TXlsCellRange& filter, const TXlsCellRange& range,
                                      int32_t rowOffset, int32_t colOffset);
  /// The tokens of the filter-database name of the autofilter a package keeps as read (a sheet
  /// without XLS autofilter records), when moving the cells of `range` leaves that filter where
  /// it is; none otherwise. Given back after the move with PutKeptFilterNameBack.
  std::optional<std::vector<TBaseParsedToken>> KeptFilterNameOfMove(
      const TXlsCellRange& range) const;
  /// Gives the filter-database name `tokens` again when the move left it naming no cells (moved
  /// cells landed over all of them while the filter stayed).
  void PutKeptFilterNameBack(std::vector<TBaseParsedToken> tokens);
  /// The same for the sheet's autofilter; false without one.
  bool MovesPartOfAutoFilterHeader(const TXlsCellRange& range, int32_t rowOffset,
                                   int32_t colOffset) const;
  /// Whether the shift moves some of the header cells of the filter over `filter` but not the
  /// filter with them: rows shifted at or above the header under part of its width, or columns
  /// shifted in the header row but not in every row of the filter. Its cells then stay, and its
  /// criteria keep their columns.
  static bool SplitsFilterHeader(const TXlsCellRange& filter, const TXlsCellRange& range,
                                 int32_t rows, int32_t cols);
  /// Raises, before an edit, what AddNewAutoFilters (firstRow..lastRow, firstCol..lastCol, set
  /// again) or, with `headerGoes`, RemoveAutoFilter would raise after it, so that a refused edit
  /// changes nothing: a drawing that cannot give up its arrows or take new ones (XLS error 30), a
  /// header pushed past the rows or columns its name holds (49, 50). `arrange` adjusts a
  /// reference on this sheet as the edit does.
  void CheckAutoFilterArrowsFollow(const std::function<void(TParsedTokenList&)>& arrange,
                                   int32_t firstRow, int32_t lastRow, int32_t firstCol,
                                   int32_t lastCol, bool headerGoes);

  // ---- rows (XlsSheetRows.cpp); rows are 0-based, heights in twips.

  /// The ROW record's option word; 0 for a row without one.
  int32_t GetRowOptions(int32_t row) const { return Cells->RowOptions(row); }
  void SetRowOptions(int32_t row, int32_t options) { Cells->SetRowOptions(row, options); }
  /// Gives the row (created when needed) a height of its own.
  void SetRowHeight(int32_t row, int32_t height) { Cells->SetRowHeight(row, height); }
  /// False for a row without a ROW record.
  bool GetRowHidden(int32_t row) const;
  /// Hides or shows the row, creating it when needed.
  void SetRowHidden(int32_t row, bool hidden);
  /// The row's format, -1 when it has none (no ROW record, or not formatted).
  int32_t GetRowFormat(int32_t row) const;
  /// Formats the row (created when needed). A negative XF is no format: nothing for a row
  /// without a record, the default format 0 for one that has it. With `resetCells` every cell of
  /// the row takes the format, except blank cells that only repeated their column's format,
  /// which go.
  void SetRowFormat(int32_t row, int32_t xf, bool resetCells);
  /// One step of collapsing a row outline (TCellList::CollapseRows).
  void CollapseRows(int32_t row, int32_t level, int32_t mode, bool applyFlag) {
    Cells->CollapseRows(row, level, mode, applyFlag);
  }
  /// Drops the ROW records that hold nothing beyond the sheet's defaults and anchor no note
  /// (before a save, and at the end of a load).
  void DeleteEmptyRowRecords();
  /// The DEFAULTROWHEIGHT height; 255 without the record (or with one too short to hold it).
  int32_t Get_DefRowHeight() const;
  /// Stores the default height (the record made, or made whole, when needed) and the height
  /// the cell list gives rows without one of their own.
  void Set_DefRowHeight(int32_t height);
  /// The DEFAULTROWHEIGHT flags; 0 without the record.
  int32_t Get_DefRowFlags() const;
  void Set_DefRowFlags(int32_t flags);

  /// The row's own height, or the sheet's visual default height for a row without one; 0 for
  /// a hidden row when `hiddenIsZero`.
  int32_t GetRowHeight(int32_t row, bool hiddenIsZero) const;
  /// The height of rows firstRow..lastRow - 1 (hidden ones count 0) in 1/255 twips; with
  /// lastRow before firstRow, minus the height of lastRow..firstRow - 1.
  int64_t CalcHeight(int32_t firstRow, int32_t lastRow) const;
  /// The row's outline level, 0 for a row without a record.
  int32_t GetRowOutlineLevel(int32_t row) const;
  /// Sets the row's outline level (creating the row), and marks the outline gutters (GUTS,
  /// created when missing) to be recomputed at the next save. Clearing the level of a row that
  /// does not exist changes nothing.
  void SetRowOutlineLevel(int32_t row, int32_t level);

  // ---- columns (XlsSheetColumns.cpp); columns are 0-based, widths in 1/256 of the default
  // font's digit width, formats are cell-XF indexes.

  int32_t GetColOptions(int32_t col) const { return Columns->GetColOptions(col); }
  void SetColOptions(int32_t col, int32_t options) { Columns->SetColOptions(col, options); }
  bool HasCol(int32_t col) const { return Columns->HasCol(col); }
  /// The width the column shows: the default width for a column without a run, for a run that
  /// keeps the default width without the custom-width bit, and for a hidden run of width 0; 0
  /// for a hidden column when `hiddenIsZero`.
  int32_t GetColWidth(int32_t col, bool hiddenIsZero) const;
  /// Gives the column its own width (custom-width bit set), keeping its format and options;
  /// a width the column's run already has changes nothing.
  void SetColWidth(int32_t col, int32_t width);
  void SetColWidth(int32_t first, int32_t last, int32_t width) {
    Columns->SetColWidth(first, last, width);
  }
  bool GetColHidden(int32_t col) const;
  /// Hides or shows one column; a column already in that state is left as it is (a hidden column
  /// gets no custom-width bit by being hidden again).
  void SetColHidden(int32_t col, bool hidden);
  void SetColHidden(int32_t first, int32_t last, bool hidden) {
    Columns->SetColHidden(first, last, hidden);
  }
  /// The column's format, -1 when no run covers it.
  int32_t GetColFormat(int32_t col) const;
  /// Formats the column (a negative XF is the default format 0; it creates no run for a column
  /// that has none); with `resetCells`, every existing cell of the column takes the format.
  void SetColFormat(int32_t col, int32_t xf, bool resetCells);
  void SetColFormat(int32_t first, int32_t last, int32_t xf, bool resetCells);
  /// Every existing cell of columns first..last takes `xf`; no cell is created.
  void ResetColumns(int32_t first, int32_t last, int32_t xf);
  int32_t GetColOutlineLevel(int32_t col) const { return (GetColOptions(col) >> 8) & 7; }
  /// Sets the outline level of columns first..last and marks the outline gutters (GUTS, created
  /// when missing) to be recomputed at the next save.
  void SetColOutlineLevel(int32_t first, int32_t last, int32_t level);
  /// One step of collapsing an outline at `level`: a column of that level or deeper is hidden;
  /// with `applyFlag` (the column that carries a group's summary) mode 1 marks it collapsed and
  /// mode 2 clears the mark. A shallower column is shown; it is marked collapsed when it is the
  /// summary one level above, else unmarked. Columns outside any outline are left alone.
  void CollapseCols(int32_t col, int32_t level, int32_t mode, bool applyFlag);

  // ---- printing and protection (XlsSheetPrint.cpp). The page-setup records stay as read; these
  // read their fields and change only the record a setting lives in, so every setting left alone
  // is written back byte for byte. A record a setting needs is created in its place of the
  // written order.

  /// The page margins in inches; a margin never set reads as 1.9 cm (left and right) or 2.5 cm
  /// (top and bottom). The header and footer margins come from the SETUP record.
  TXlsMargins Get_Margins() const;
  /// Stores the four margins (a negative one is unset and not written, one above 49 inches is
  /// 49) and the header and footer margins.
  void Set_Margins(const TXlsMargins& margins);
  /// The printer driver's settings (PLS with its continuations); empty when there are none.
  TPrinterDriverSettings Get_PrinterDriverSettings() const;
  /// Empty settings remove them; others replace them, and the SETUP's printer values count as
  /// set from then on.
  void Set_PrinterDriverSettings(const TPrinterDriverSettings& settings);
  /// The SETUP option word (orientation as the sheet's kind has it while the printer values are
  /// not set). Reading changes nothing stored.
  int32_t Get_PrintOptions() const;
  /// XLS error 31 (nothing changes) outside 0..65535.
  void Set_PrintOptions(int32_t options);
  /// Landscape orientation; while the printer values are not set, worksheets print portrait and
  /// chart sheets landscape.
  bool Get_PrintLandscape() const;
  void Set_PrintLandscape(bool landscape);
  /// Prepares a new sheet for content read from a package: its page setup counts as read from
  /// XLSX from now on, and its SETUP (the one it holds, and the default GetSetup starts from
  /// while it holds none) takes the printer values a package leaves unsaid: paper 1 and
  /// 600 x 600 dpi. A sheet without SETUP keeps its records as they are.
  void InitXlsx();
  /// Whether the page setup was read from a package (InitXlsx).
  bool Get_PageSetupFromXlsx() const { return pageSetupFromXlsx_; }
  /// A copy of the sheet's SETUP record (the default one when it has none) to read or change
  /// with the record's own accessors; SetSetup stores a changed copy back.
  std::unique_ptr<TSetupRecord> GetSetup() const;
  void SetSetup(const TSetupRecord& setup);
  bool Get_PrintHCentered() const;
  void Set_PrintHCentered(bool value);
  bool Get_PrintVCentered() const;
  void Set_PrintVCentered(bool value);
  /// The header and footer texts and flags of the sheet itself (not those of its custom views).
  THeaderAndFooter Get_HeaderAndFooter() const;
  /// Stores only what differs from the stored texts and flags. XLS error 64 (nothing changes)
  /// for a text of more than 255 characters.
  void Set_HeaderAndFooter(const THeaderAndFooter& value);

  /// The page setup of the custom view whose identity is `view`, read from the records of its
  /// block (what the view does not hold reads as the defaults); the sheet's own for the empty
  /// (all-zero) identity; null when no view has it. A copy: changing it changes nothing stored.
  std::unique_ptr<TPageSetup> GetCustomViewSetup(const TViewGuid& view) const;
  /// The same for the sort and filter records (AUTOFILTERINFO, AUTOFILTER, AUTOFILTER12, the
  /// filter's SORTDATA, ...) of the view, or of the sheet itself for the empty identity.
  std::unique_ptr<TSortAndFilter> GetCustomViewAutoFilter(const TViewGuid& view) const;

  /// What the protection guards (PROTECT, OBJPROTECT, SCENPROTECT, each counting only when it
  /// holds 1) and the actions that stay allowed (the protection feature header; the defaults of
  /// TSheetProtectionOptions without one).
  TSheetProtectionOptions GetSheetProtectionOptions() const;
  /// Stores every flag, creating the records that are missing.
  void SetSheetProtectionOptions(const TSheetProtectionOptions& options);
  /// True when the protection has a password (a BIFF8 verifier, or a hash read from a package).
  bool HasSheetPassword() const;
  /// Sets the protection password (an empty one removes it); XLS error 53 (nothing changes)
  /// for more than 15 characters.
  void SetSheetPassword(UStringView password);

 protected:
  /// A sheet of the workbook whose globals are `globals` (which must outlive it).
  TSheet(TWorkbookGlobals& globals, TSheetGuid guid, bool isMacroSheet = false);
  /// A new, empty sheet of this kind (members created, no records).
  /// A new, empty sheet of this kind for the workbook of `globals` (members created, no records).
  virtual std::unique_ptr<TSheet> CreateSheet(TWorkbookGlobals& globals, TSheetGuid guid) const = 0;
  virtual void CopyKindTo(TSheet& /*target*/) const {}
  /// Supplies a missing BOF (for the sheet's kind), EOF, GUTS and DEFAULTROWHEIGHT.
  void EnsureSectionRecords();

 private:
  struct TCellLoadState;
  /// Gives the first page-setup record of `id` the data, or adds a record of `id` with it in
  /// its place of the written order.
  void SetPageSetupData(uint16_t id, TBytes data);
  /// Puts `record` in place of every page-setup record of its id, in its place of the order.
  void ReplacePageSetupRecord(TRecordPtr<TxBaseRecord> record);
  /// Copies every member into `target`; without `full` only the sheet's settings (page setup,
  /// window, options, protection, ...), not what it holds.
  void CopyTo(TSheet& target, TSheetInfo* sheetInfo, bool full) const;
  /// After this sheet was copied from `source` of another workbook: a palette tab colour whose
  /// entry differs in this workbook's palette becomes the colour itself.
  void KeepTabColorOfCopy(const TSheet& source, const TSheetInfo& info);
  /// A copy from another workbook keeps its custom views: the destination gets the workbook's
  /// side of each view (its USERBVIEW, found by the view's identity) when it has none of that
  /// identity.
  void CopyUserViewsOf(const TSheetInfo& info) const;
  /// XLS error 26 when deleting the cells of `range` (shifting rows up when `rows` is negative,
  /// columns left when `cols` is) would take the header cell of a column the criteria of a
  /// filter a package keeps stand for, the filter not going whole, while a criterion left there
  /// cannot be evaluated (CheckKeptFilterFollows). The autofilter's own criteria whose header
  /// cells go are dropped and, when rows are filtered, the others applied again
  /// (ReapplyFilterCriteria); this refuses when the filter's name does not cover the rows it
  /// filters, or a criterion that stays cannot be evaluated. A custom view's criteria whose
  /// header cells go are dropped (DropViewCriteriaLosingHeader). Other
  /// shifts pass: the filter's cells follow as a reference to them in a formula does, its criteria
  /// are renumbered only when every row of the filter shifts with the columns, and its arrows are
  /// made again afterwards (AddNewAutoFilters). The autofilter a package keeps as read is asked
  /// alike.
  void CheckAutoFilterFollows(const TXlsCellRange& range, int32_t rows, int32_t cols) const;
  /// For the autofilter a package keeps: when criteria lose their header cells while the sheet
  /// says rows are filtered, XLS error 26 if a criterion left cannot be worked out from the
  /// cells' values (TKeptFilter::Conditions), as its rows could then not be told.
  void CheckKeptFilterFollows(const TKeptFilter& kept, const TXlsCellRange& range, int32_t rows,
                              int32_t cols) const;
  /// Which criteria of `kept` (one mark each, in order) lose their header cells to the deletion.
  static std::vector<bool> KeptCriteriaLosingHeader(const TKeptFilter& kept,
                                                    const TXlsCellRange& range, int32_t rows,
                                                    int32_t cols);
  /// After criteria of the kept autofilter went: while the sheet says rows are filtered, its
  /// data rows are hidden exactly when they fail a criterion left; with none left the rows it
  /// hid are shown and the sheet is no longer filtered (ShowFilteredRows).
  void FollowKeptFilterRows();
  /// The rows under the header of `filter` hidden while rows are filtered are shown again
  /// (objects keeping their sizes), and the sheet is no longer filtered.
  void ShowFilteredRows(const TXlsCellRange& filter);
  /// How many of `criteria` (columns counted from the first of `filter`) lose their header cell
  /// to deleting the cells of `range` (shifted as CheckAutoFilterFollows says) while the filter
  /// stays.
  static size_t CriteriaLosingHeader(const TXlsCellRange& filter,
                                     const std::vector<int32_t>& criteria,
                                     const TXlsCellRange& range, int32_t rows, int32_t cols);
  /// Whether the rows the filter over `filter` hid can be told: no rows are filtered, or its
  /// name covers rows under its header.
  bool FilterRowsKnown(const TXlsCellRange& filter) const;
  /// Whether the deletion takes the header cell of every column the autofilter's own criteria
  /// stand for, the filter staying; false without criteria.
  bool LosesEveryFilterCriterion(const TXlsCellRange& range, int32_t rows, int32_t cols) const;
  /// The autofilter's criteria go: its rows under the header that are hidden while rows are
  /// filtered are shown again (objects keeping their sizes), and the sheet is no longer filtered.
  void DropFilterCriteria(const TXlsCellRange& filter);
  /// The autofilter's own criteria whose header cells the deletion takes (the filter staying)
  /// go; the others stay.
  void DropFilterCriteriaLosingHeader(const TXlsCellRange& filter, const TXlsCellRange& range,
                                      int32_t rows, int32_t cols);
  /// XLS error 26 naming why when a criterion of the autofilter that the deletion leaves in
  /// place cannot be evaluated: it does not read, filters by icon, or filters by a colour that
  /// the cells' own formats may not show.
  void CheckFilterCriteriaEvaluate(const TXlsCellRange& filter, const TXlsCellRange& range,
                                   int32_t rows, int32_t cols) const;
  /// Applies the autofilter's criteria again to the data rows of `filter` (those under its
  /// header): a row is hidden when its cell fails the criterion of any column, shown otherwise
  /// (objects keeping their sizes). Criteria that cannot be evaluated were refused before.
  void ReapplyFilterCriteria(const TXlsCellRange& filter);
  /// A column of a filter (counted from its first) with the criterion it holds.
  using TFilterColumnCriterion = std::pair<int32_t, const TFilterCriterion*>;
  /// Hides the data rows of `filter` whose cell fails one of `criteria` and shows the others
  /// (objects keeping their sizes).
  void ApplyFilterCriteria(const TXlsCellRange& filter,
                           const std::vector<TFilterColumnCriterion>& criteria);
  /// The cell at (row, col) as filter criteria see it: its colours and icon as `shown` (the
  /// sheet's conditional formats) and its own format give them. A cell whose conditional formats
  /// cannot be worked out shows its own format's colours and no icon (such criteria were refused
  /// before the edit).
  TFilterCellValue FilterCellAt(int32_t row, int32_t col, TCondFormatShown& shown) const;
  /// The conditional formats of the sheet as they are now, the XLS records' and the package's
  /// kept ones alike, ready to tell what each cell shows.
  TCondFormatShown CondFormatsShown() const;
  /// What criteria and conditional formats count periods of dates from: the workbook's date
  /// system and today (the clock's date, which tests pin).
  TFilterContext FilterContextNow() const;
  /// FilterCellAt without the colours: the cell's value and the text it shows.
  TFilterCellValue FilterCellValueAt(int32_t row, int32_t col) const;
  /// `value` (a cell's, or a formula's result; `xf` its format, -1 for none) as filter
  /// criteria see it, without the text it shows.
  TFilterCellValue FilterValueOf(TCellValue value, int32_t xf) const;
  /// The XF the cell at (row, col) shows: its own, else its row's, else its column's; -1 for
  /// none.
  int32_t FilterFormatAt(int32_t row, int32_t col) const;
  /// The colour a filter by cell colour (`font` false) or font colour compares with, as
  /// `format` (the criterion's differential format) shows it through the workbook's palette and
  /// theme; none when the format sets no such colour.
  std::optional<TFilterColor> FilterColorOf(const TDXFRecord& format, bool font) const;
  /// `criterion` with its colour resolved when it filters by cell or font colour and names it
  /// by the workbook's differential formats (a package's criteria do); none when that format
  /// is missing or sets no such colour. Other criteria come back as they are.
  std::optional<TFilterCriterion> WithFilterColor(const TFilterCriterion& criterion) const;
  /// XLS error 26 naming why, before anything changes, when a filter by cell colour, font
  /// colour or icon (`kind`) of column `col` (counted from the first) of `filter` cannot tell
  /// which rows pass: a conditional format over a data cell whose outcome cannot be worked out
  /// (TCondFormatShown), or (by cell colour) a cell whose own fill shows, filled with a pattern
  /// or gradient rather than one colour.
  void CheckFilterCellsShown(const TXlsCellRange& filter, int32_t col,
                             TFilterCriterion::TKind kind) const;
  /// The criteria of custom views whose header cells the deletion takes (CriteriaLosingHeader)
  /// go from the views; the others stay with their columns.
  void DropViewCriteriaLosingHeader(const TXlsCellRange& filter, const TXlsCellRange& range,
                                    int32_t rows, int32_t cols);
  /// Whether the shift takes the filter over `filter` away: all of its cells, or its header row
  /// across its whole width, deleted.
  static bool FilterGoes(const TXlsCellRange& filter, const TXlsCellRange& range, int32_t rows,
                         int32_t cols);
  /// Replaces the drawing's autofilter arrows by arrows for `spans` of header `row`; on failure
  /// the drawing and the drawing group are put back as they were.
  void ReplaceAutoFilterArrows(int32_t row, const std::vector<std::pair<int32_t, int32_t>>& spans);
  /// XLS error 26 before a move of cells when the sheet has autofilter records but no readable
  /// range; every other move follows.
  void CheckAutoFilterMove() const;
  /// Removes the notes `lost` accepts together with their drawing objects (the drawing refuses
  /// first, nothing changed, when it cannot take one out).
  void RemoveLostNotes(const TNoteList::TCellTest& lost);
  /// The comments of the cells of `source` (0-based, as the sheet stands before an edit)
  /// copied to the cells at each (row, column) offset: their text with its formatting, author,
  /// shown flag and box (its place, fill, line, shadow, margins and text alignment, a picture
  /// fill's image taken from this workbook's store). XLS error 49 or 50 for a copy off the grid
  /// notes can name.
  std::vector<TNewComment> NoteCopies(
      const TXlsCellRange& source, const std::vector<std::pair<int32_t, int32_t>>& offsets) const;
  /// The look of comment box `box` (as the drawing reader read it) for a copy of the box:
  /// `store` holds the drawing group's data once read.
  TDrawing::TNoteLook NoteLookOf(const TDrawingShapeInfo& box, std::optional<TBytes>& store) const;
  /// Raises what AddComments would raise for `comments`, and adding the copies of `objects`,
  /// changing nothing: the drawing, the notes and the drawing group are put back after a trial.
  void TryAddComments(const std::vector<TNewComment>& comments,
                      const std::vector<TDrawing::TObjectCopy>& objects = {});
  /// Adds `comments`, replacing the notes of the cells they land on.
  void PutNoteCopies(const std::vector<TNewComment>& comments);
  /// Tells the conditional formats and validations the sheet they stand on, before an edit.
  void PrepareFormulaObjects();
  /// Runs `edit` on copies of the conditional formats and validations: what they refuse (which
  /// depends on how their ranges change) is refused before anything changes.
  void TryObjectsOnCopies(const std::function<void(TSheetObjectRecords&)>& edit) const;
  /// The formulas of the conditional formats, validations, drawing, kept package anchors and
  /// table columns kept as records take the tokens `edit` leaves
  /// (TRangeListSheetObject::EditFormulas).
  void EditObjectFormulas(const std::function<void(TParsedTokenList&)>& edit, bool skipUnreadable);
  /// The same for an edit of another sheet's cells, checked beforehand
  /// (CheckFormulaObjectsFollowEditOf): drawing and chart formulas that cannot follow stay.
  void ArrangeObjectFormulas(const std::function<void(TParsedTokenList&)>& edit);
  /// The marks of the sheet's links inside the workbook that name cells take the tokens `edit`
  /// leaves (THyperlinkMarks::Edit).
  void EditLinkMarks(const std::function<void(TParsedTokenList&)>& edit);
  /// The arrange context of formulas of this sheet for an edit of its own cells.
  TArrangeInfo OwnArrangeInfo() const;
  /// Files PROTECT, SCENPROTECT, OBJPROTECT or PASSWORD into the protection as its own record
  /// class; a later one replaces an earlier one.
  void PlaceProtectionRecord(TRecordPtr<TxBaseRecord> record);
  /// Files one ROW, cell, FORMULA, STRING, SHRFMLA, ARRAY or TABLE record into the cell list.
  void LoadCellRecord(TxBaseRecord& record);
  /// Files a SORTDATA by what it sorts: the sheet, a table, the autofilter (of the custom view
  /// being read, when one is open) or a query table; a kind not known is kept as read.
  void PlaceSortData(TRecordPtr<TxBaseRecord> record);
  /// Files an AUTOFILTER12: one naming a custom view goes to that view's block; any other is
  /// the sheet's, kept with the tables' records once those have begun.
  void PlaceAutoFilter12(TRecordPtr<TxBaseRecord> record);
  /// Virtual mode: hands `cells` (placed by the records just read) to the reader with their
  /// values and removes them from the cell list, except the anchors of array formulas and
  /// what-if tables: they go to `anchors` and stay until the sheet ends, so that the members
  /// read after them still find the formula of the whole.
  void HandVirtualCells(TVirtualReader& reader, std::vector<std::pair<int32_t, int32_t>>& cells,
                        std::vector<std::pair<int32_t, int32_t>>& anchors);

  TWorkbookGlobals& globals_;
  TSheetGuid guid_;
  bool pageSetupFromXlsx_ = false;
  /// The page-setup records EnsureRequiredRecords supplied, by id, with the data supplied.
  std::vector<std::pair<uint16_t, TBytes>> suppliedPageSetup_;
  void EnsurePageSetupRecords();
  std::unique_ptr<TFutureStorage> unknownExtLst_;
  /// What ties neighbouring cell records together while the section loads.
  std::unique_ptr<TCellLoadState> cellLoad_;
};

/// A worksheet, or a dialog sheet when its WSBOOL says so.
class TWorkSheet : public TSheet {
 public:
  explicit TWorkSheet(TWorkbookGlobals& globals) : TSheet(globals, NewSheetGuid()) {}
  TWorkSheet(TWorkbookGlobals& globals, TSheetGuid guid) : TSheet(globals, guid) {}
  TSheetType Get_SheetType() const override;

 protected:
  std::unique_ptr<TSheet> CreateSheet(TWorkbookGlobals& globals, TSheetGuid guid) const override;
};

/// A macro sheet; keeps an INTL record when its stream had one.
class TMacroSheet : public TSheet {
 public:
  explicit TMacroSheet(TWorkbookGlobals& globals) : TSheet(globals, NewSheetGuid(), true) {}
  TMacroSheet(TWorkbookGlobals& globals, TSheetGuid guid) : TSheet(globals, guid, true) {}
  TSheetType Get_SheetType() const override { return TSheetType::Macro; }
  bool Get_International() const override { return international_; }
  void Set_International(bool value) override { international_ = value; }

 protected:
  std::unique_ptr<TSheet> CreateSheet(TWorkbookGlobals& globals, TSheetGuid guid) const override;
  void CopyKindTo(TSheet& target) const override { target.Set_International(international_); }

 private:
  bool international_ = false;
};

/// A sheet of a kind the model does not read (and a chart sheet until charts are read): every
/// record after its BOF, nested BOF..EOF blocks and its own final EOF included, is kept in the
/// unknown-record list and written back unchanged.
class TVzUnsupportedSheet : public TSheet {
 public:
  explicit TVzUnsupportedSheet(TWorkbookGlobals& globals) : TSheet(globals, NewSheetGuid()) {}
  TVzUnsupportedSheet(TWorkbookGlobals& globals, TSheetGuid guid) : TSheet(globals, guid) {}
  TSheetType Get_SheetType() const override;
  void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> first) override;
  int64_t TotalSize(const TOle2EncryptionData* encryption, bool hashingFlag) override;
  int64_t TotalRangeSize(int32_t sheetIndex, const TXlsCellRange& range,
                         const TOle2EncryptionData* encryption, bool hashingFlag) override;
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData) override;
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t sheetIndex,
                         const TXlsCellRange& range) override;
  /// False for a sheet read from a package (a chart sheet): its content is kept as XML only.
  bool HoldsBiffRecords() const;
  /// True for a package part kept whole that the workbook relates as a chart sheet, whether or
  /// not its chart can be read.
  bool IsPackageChartSheet() const;
  /// Whether the sheet follows structural edits of other sheets: a chart sheet read from an XLS
  /// file (its series' formulas are records the drawing layer reads) or from a package (its
  /// charts' formulas are read into KeptAnchors), and a section that holds nothing but its end
  /// (as modules of macro code of older XLS files come in), which names no cells. A sheet of
  /// another kind cannot tell what it points at.
  bool FollowsEdits() const;
  /// The section's BOF, EOF, GUTS and DEFAULTROWHEIGHT; no window: the sheet's window is among
  /// what it keeps as read (records or XML), which a window of its own would override.
  void EnsureRequiredRecords() override;

 protected:
  std::unique_ptr<TSheet> CreateSheet(TWorkbookGlobals& globals, TSheetGuid guid) const override;

 private:
  /// Such a sheet goes into an XLS file as an empty worksheet: a closed section every reader
  /// passes, so the sheets after it are found and the sheet list keeps its names and order.
  void EnsureEmptySection();
};

/// A chart sheet read from an XLS file. Its chart is the records of its section (the series'
/// formulas among them, which the drawing layer reads and follows), kept in the order read and
/// written back unchanged as a kept sheet's are; it is a chart sheet whatever the BOF says.
class TVzChart : public TVzUnsupportedSheet {
 public:
  explicit TVzChart(TWorkbookGlobals& globals) : TVzUnsupportedSheet(globals) {}
  TVzChart(TWorkbookGlobals& globals, TSheetGuid guid) : TVzUnsupportedSheet(globals, guid) {}
  TSheetType Get_SheetType() const override { return TSheetType::Chart; }

 protected:
  std::unique_ptr<TSheet> CreateSheet(TWorkbookGlobals& globals, TSheetGuid guid) const override;
};

/// Where new worksheets come from: the first sheet of the empty-workbook template of the
/// workbook's generation, read by the XLS reader (the model reads no compound files).
class ISheetTemplate {
 public:
  virtual ~ISheetTemplate() = default;
  /// A new worksheet of the workbook whose globals are `globals`, holding the template sheet's
  /// records: a new identity, no printer driver settings, not selected. Errors of reading the
  /// template pass to the caller.
  virtual std::unique_ptr<TWorkSheet> CreateFromData(TWorkbookGlobals& globals) = 0;
};

/// The sheet class a BOF type word opens: worksheet (0x0010), chart sheet (0x0020), macro sheet
/// (0x0040), else kept raw;
/// a sheet of the workbook whose globals are `globals`.
std::unique_ptr<TSheet> CreateSheetForBofType(TWorkbookGlobals& globals, int32_t bofType);
