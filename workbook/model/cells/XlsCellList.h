#pragma once
// The rows and cells of one sheet: values read and set cell by cell (numbers inline in the packed
// cell, texts through the shared strings, Booleans and errors as BOOLERR), ROW
// records and row options, the cells a loader reads, the used range, and the BIFF8 form of a
// sheet's cells: DIMENSIONS, then blocks of 32 rows, ROW records first, runs of RK and blank
// cells joined into MULRK and MULBLANK.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "workbook/core/CellAddress.h"
#include "workbook/core/CellValue.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaCache.h"
#include "workbook/formula/FormulaCalcContext.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/cells/XlsMergedCells.h"
#include "workbook/model/cells/XlsRowColList.h"
#include "workbook/model/cells/XlsValueCellRecords.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/model/records/XlsFutureStorage.h"

class TArrayRecord;
class IDeletedRanges;
class TTableRecord;

/// The cell list as cell records see it: the workbook behind the sheet (null when the list
/// stands alone) and the array formulas and what-if tables anchored in it.
class ICellList {
 public:
  virtual ~ICellList() = default;
  virtual TExcelFile* Get_Workbook() const = 0;
  /// Names and sheets that formula text reads and writes, and whether it uses R1C1 notation.
  virtual TFormulaContext Get_FormulaContext() const = 0;
  virtual bool Get_FormulaR1C1() const = 0;
  /// The ARRAY (TABLE) record anchored at a cell, or null for any position without one.
  virtual TArrayRecord* FoundArrayFormula(int32_t row, int32_t col) const = 0;
  virtual TTableRecord* FoundTableFormula(int32_t row, int32_t col) const = 0;
};

/// A rectangle of cells as two 1-based corner addresses, each with its sheet name.
struct TCellAddressRange {
  TCellAddress TopLeft;
  TCellAddress BottomRight;
};

/// What else of a sheet widens its used range (notes, merged cells).
class IUsedRangeExtras {
 public:
  virtual ~IUsedRangeExtras() = default;
  /// Widens the 0-based rows top..bottom and columns left..rightLimit (right exclusive).
  virtual void WidenUsedRange(int32_t& top, int32_t& bottom, int32_t& left,
                              int32_t& rightLimit) const = 0;
};

/// Equality and order of cell values for value lists: texts compare ordinally ignoring the case
/// of the letters A-Z only; other kinds by their value; different kinds by kind number.
struct TObjectCaseInsensitiveComparer {
  static int32_t Compare(const TCellValue& a, const TCellValue& b);
  static bool Equals(const TCellValue& a, const TCellValue& b);
  /// Texts hash their A-Z upper-cased form, so texts equal under Equals hash alike.
  static int32_t GetHashCode(const TCellValue& value);
};

/// A cell position, 0-based.
struct TCellRowAndCol {
  int32_t Row = 0;
  int32_t Col = 0;
  friend bool operator==(const TCellRowAndCol& a, const TCellRowAndCol& b) {
    return a.Row == b.Row && a.Col == b.Col;
  }
};
struct TCellRowAndColHash {
  size_t operator()(const TCellRowAndCol& p) const {
    return std::hash<int64_t>()((static_cast<int64_t>(p.Row) << 20) ^ p.Col);
  }
};
using TCellPositionSet = std::unordered_set<TCellRowAndCol, TCellRowAndColHash>;
struct TCellValueCIHash {
  size_t operator()(const TCellValue& v) const {
    return static_cast<uint32_t>(TObjectCaseInsensitiveComparer::GetHashCode(v));
  }
};
struct TCellValueCIEq {
  bool operator()(const TCellValue& a, const TCellValue& b) const {
    return TObjectCaseInsensitiveComparer::Equals(a, b);
  }
};
/// The first position of every value met, (-1, -1) once it has gone into the duplicates.
using TFirstSeenValues =
    std::unordered_map<TCellValue, TCellRowAndCol, TCellValueCIHash, TCellValueCIEq>;

/// The rows and cells of one sheet. Coordinates are 0-based; the limits are those of the newest
/// file format (1,048,576 rows, 16,384 columns). Single-threaded, like the whole model.
///
/// Every formula cell of the list is in its formula cache, and the list is the workbook the
/// calculation reads (ICalcWorkbook): its own sheet directly, other sheets, names and number
/// formats through the workbook's calculation interface when one is set.
class TCellList : public TBaseRowColList, public ICellList, public ICalcWorkbook {
 public:
  /// Size of the DIMENSIONS record, header included.
  static constexpr int32_t kDimensionsSize = 18;
  /// Height of a new ROW record when the sheet gives none, in twips.
  static constexpr int32_t kDefaultRowHeight = 255;

  /// A cell list whose texts go to `sst`. `workbook` (may be null) resolves font runs and the
  /// date system; `columns` (may be null: no column formats) gives column formats.
  TCellList(TSST& sst, TExcelFile* workbook, bool isMacroSheet, TColInfoList* columns = nullptr);
  ~TCellList() override;

  std::unique_ptr<TBaseRowColRecordList> CreateRecord(int32_t capacity) const override;
  void Clear() override;
  TExcelFile* Get_Workbook() const override { return workbook_; }
  bool Get_IsMacroSheet() const { return isMacroSheet_; }
  /// The row entry, or null for an empty row.
  TCellAndRowRecordList* Cells(int32_t row) const {
    return static_cast<TCellAndRowRecordList*>(Get_Item(row));
  }

  // ---- settings the sheet and the workbook give

  /// Height of new ROW records (the sheet's DEFAULTROWHEIGHT), in twips.
  void SetDefRowHeightVisual(int32_t height) { defRowHeight_ = height; }
  int32_t DefRowHeightVisual() const { return defRowHeight_; }
  /// Whether setting an empty text stores an empty shared string instead of no cell.
  void SetAllowEnteringEmptyStrings(bool value) { allowEmptyStrings_ = value; }
  void SetUsedRangeExtras(const IUsedRangeExtras* extras) { extras_ = extras; }
  /// The sheet's columns, for column formats (null: none).
  void SetColumns(TColInfoList* columns) { columns_ = columns; }
  /// The workbook's cell formats (may stay null: XFs are then copied between workbooks as
  /// they are).
  void SetFormats(TWorkbookFormats* formats) { formats_ = formats; }
  TWorkbookFormats* Get_Formats() const { return formats_; }
  /// The workbook's names and sheets for formula text, and this sheet's 0-based position.
  void SetFormulaContext(const TFormulaContext& context, int32_t sheetIndex) {
    formulaContext_ = context;
    sheetIndex_ = sheetIndex;
  }
  int32_t Get_SheetIndex() const { return sheetIndex_; }
  /// Whether formula text is read and written in R1C1 notation (A1 by default).
  void SetFormulaR1C1(bool value) { r1c1_ = value; }
  /// Whether recalculation leaves circular references as they are instead of giving #REF!.
  void SetAllowCircularReferences(bool value) { allowCircular_ = value; }
  /// The workbook's calculation view, for cells of other sheets, names and TEXT; may stay null
  /// (other sheets then read as empty, names as missing).
  void SetCalcWorkbook(ICalcWorkbook* workbook) { calcWorkbook_ = workbook; }
  /// Where the list records the changes a recalculation must follow (null: nowhere): values
  /// edited in place by cell, anything else as a lost log.
  void SetCalcChangeLog(TCalcChangeLog* log) { changeLog_ = log; }
  TCalcChangeLog* Get_CalcChangeLog() const { return changeLog_; }
  TFormulaContext Get_FormulaContext() const override { return formulaContext_; }
  bool Get_FormulaR1C1() const override { return r1c1_; }
  /// The sheet's formula cells, linked for recalculation.
  TFormulaCache& Get_FormulaCache() const { return *formulaCache_; }

  // ---- reading values

  /// The value and XF of a cell. `cellIndex` >= 0 addresses the cell by its position in the row
  /// (the column is then not checked); -1 finds it by column. A missing cell is Empty with XF
  /// -1. XLS error 37 for a row outside the grid, 38 for a column outside it or a cell index
  /// beyond the row.
  TCellValue GetValue(int32_t row, int32_t col, int32_t cellIndex, int32_t& xf,
                      TCellValueOptions options = 0) const;
  /// The cell's XF, -1 when it has none; errors as GetValue.
  int32_t GetXFFormat(int32_t row, int32_t col, int32_t cellIndex = -1) const;
  /// The packed cell, or the empty cell.
  TCell GetCell(int32_t row, int32_t col) const;

  // ---- setting values

  /// Sets a cell from a value: numbers inline as RK when they read back exactly, else NUMBER;
  /// date-times as their serial in the workbook's date system; texts as shared strings;
  /// Booleans and errors as BOOLERR. An empty value (and an empty text unless empty strings are
  /// allowed) keeps a blank cell only when its XF differs from the row's or column's default.
  /// `xf` < 0 keeps the XF of the cell replaced. A formula value's text is parsed for the cell
  /// (its cached result kept, Empty as 0); text the parser rejects raises ETokenException and
  /// changes nothing. XLS errors 37 and 38 outside the grid.
  void SetValue(int32_t row, int32_t col, const TCellValue& value, int32_t xf);
  void SetValue(int32_t row, int32_t col, double value, int32_t xf);
  void SetValue(int32_t row, int32_t col, const UString& text, int32_t xf);
  void SetValue(int32_t row, int32_t col, const TRichString& text, int32_t xf);
  /// Changes a cell's XF, creating a blank cell (subject to the default-XF rule) when there is
  /// none; a negative XF on an existing cell becomes 0, on a missing one does nothing.
  void SetFormat(int32_t row, int32_t col, int32_t xf);
  /// Removes a cell, releasing its record and any content kept for it.
  void ClearCell(int32_t row, int32_t col);
  /// The row list's clearing of ranges, recorded as changes the calculation cannot follow by
  /// cell (formulas may go, and formats decide results shown as displayed).
  void ClearRange(const TXlsCellRange& range) {
    NoteCalcLost();
    TBaseRowColList::ClearRange(range);
    ClearKeptXml(range);
  }
  /// Clears the values of `range`, keeping the cells' formats. Content kept for the cells as read
  /// (such as value metadata) belongs to what they held and goes too; that of rows stays.
  void ClearDataButNoFormats(const TXlsCellRange& range) {
    NoteCalcLost();
    TBaseRowColList::ClearDataButNoFormats(range);
    ClearKeptXml(range);
  }
  void ClearFormats(const TXlsCellRange& range) {
    NoteCalcLost();
    TBaseRowColList::ClearFormats(range);
  }

  // ---- content of rows and cells kept as read

  /// Keeps `fragment` (XLSX content read inside a row or a cell that the model does not hold)
  /// to be written back at its place; `col` -1 stands for the row itself. Fragments of one place
  /// keep their order; a null fragment changes nothing. `namesCells` tells that the fragment
  /// names cells (a formula, a range), which do not follow edits. The table exists only once a
  /// sheet has such content, so other sheets pay one null pointer for it.
  void AddKeptXml(int32_t row, int32_t col, TRecordPtr<TBaseRecord> fragment,
                  bool namesCells = false);
  /// The content kept for a row (`col` -1) or a cell; null when none.
  const TFutureStorage* KeptXml(int32_t row, int32_t col) const;
  /// True when some row or cell keeps content.
  bool HasKeptXml() const { return keptXml_ != nullptr; }
  /// True when kept content names cells whose places were not read (TKeptXml::PlacesId): it
  /// goes with its row or cell, but the cells it names would not follow, so the sheet refuses
  /// structural edits while there is any.
  bool KeptXmlNamesCells() const;
  /// Replaces this list's kept content with a copy of the source's.
  void CopyKeptXml(const TCellList& source);
  /// Gives the content kept for each cell the place `cellPlace` answers and that of each row the
  /// row `rowPlace` answers (false: it goes, as its cell or row does), all at once; content
  /// put where other content stays replaces it.
  void PlaceKeptXml(const std::function<bool(int32_t& row, int32_t& col)>& cellPlace,
                    const std::function<bool(int32_t& row)>& rowPlace);
  /// Content kept for one row or cell.
  struct TKeptXml {
    std::unique_ptr<TFutureStorage> Xml;
    bool NamesCells = false;
    /// The places its content names cells by, when they were read: their number among the
    /// sheet's (TXlsxKeptAnchors::ContentPlaces), which follow edits; a copy of the content
    /// names the same cells and shares them. -1 when none were read.
    int32_t PlacesId = -1;
    TKeptXml Clone() const { return {TFutureStorage::Clone(Xml.get()), NamesCells, PlacesId}; }
  };
  /// Calls `visit` with each row's (`col` -1) and cell's kept content, in no set order.
  void ForEachKeptXml(const std::function<void(int32_t row, int32_t col, TKeptXml&)>& visit);
  void ForEachKeptXml(
      const std::function<void(int32_t row, int32_t col, const TKeptXml&)>& visit) const;
  /// The PlacesId of the content that stays once each cell's content goes to the place
  /// `cellPlace` answers and each row's to the one `rowPlace` answers (as PlaceKeptXml).
  std::vector<int32_t> KeptXmlPlacesStaying(
      const std::function<bool(int32_t& row, int32_t& col)>& cellPlace,
      const std::function<bool(int32_t& row)>& rowPlace) const;
  /// Content kept for cells and rows, each with the place it goes to.
  using TKeptXmlCopies = std::vector<std::pair<TCellRowAndCol, TKeptXml>>;
  /// What the cells of `source` copied with `copyMode` to each of `corners` (where the source's
  /// top-left cell lands) take along: for each cell copied, the content kept for it (none when it
  /// has none); with `wholeRows`, that of each copied row. Read at the cells as they are, so it is
  /// taken before any copy is written: a copy landing on the source of another passes on nothing
  /// of its own. PutKeptXmlCopies puts it.
  TKeptXmlCopies KeptXmlCopies(const TXlsCellRange& source,
                               const std::vector<std::pair<int32_t, int32_t>>& corners,
                               int32_t copyMode, bool wholeRows) const;
  /// Puts copies KeptXmlCopies read, replacing the content of their places.
  void PutKeptXmlCopies(TKeptXmlCopies copies);
  /// The content kept for the cells of `range` goes (they were cleared); that of rows stays.
  void ClearKeptXml(const TXlsCellRange& range);
  /// The XF an empty cell of (row, col) shows: the row's when formatted, else the column's.
  int32_t DefaultXF(int32_t row, int32_t col) const;

  // ---- formulas

  /// Sets a cell to a formula over a copy of `tokens` with an empty cached result (XF rules as
  /// SetValue).
  void SetFormula(int32_t row, int32_t col, const TParsedTokenList& tokens, int32_t xf);
  /// The tokens of formula text for the cell (row, col): "{" and "}" around an array formula's
  /// text are dropped and its tokens made for an array. ETokenException for text the parser
  /// rejects.
  TParsedTokenList ParseFormula(int32_t row, int32_t col, UStringView text, bool array) const;
  TArrayRecord* FoundArrayFormula(int32_t row, int32_t col) const override;
  TTableRecord* FoundTableFormula(int32_t row, int32_t col) const override;
  /// The tokens of the array anchored at a cell. XLS error 37 or 38 for a position outside the
  /// rows or the grid, 40 for a cell that is no formula, 8 for a formula without an array.
  const TParsedTokenList& ArrayFormula(int32_t row, int32_t col) const;
  /// The TABLE record anchored at a cell; errors as ArrayFormula.
  TTableRecord& TableFormula(int32_t row, int32_t col) const;
  /// The cell's tokens, null when it holds no formula.
  const TParsedTokenList* GetFormulaTokens(int32_t row, int32_t col) const;
  /// The option word and 0-based inputs of a TABLE record for 1-based input cells (a null
  /// address is a missing input).
  static void CalcTableFlags(const TCellAddress* input1, const TCellAddress* input2, int32_t& flags,
                             int32_t& row1, int32_t& col1, int32_t& row2, int32_t& col2);
  /// Lays a what-if table over `range` (0-based): every cell a formula naming the top-left cell,
  /// which holds the TABLE record. An inverted range does nothing.
  void AddWhatIfTable(const TXlsCellRange& range, const TCellAddress* input1,
                      const TCellAddress* input2, int32_t xf);
  /// The table anchored at (row, col) as a 1-based range with its 1-based input cells; the null
  /// range when the cell anchors no table.
  TXlsCellRange GetTable(int32_t row, int32_t col, TCellAddress& input1,
                         TCellAddress& input2) const;
  /// True for a what-if table's formula text, "{=TABLE(input1,input2)}" (the word and the
  /// brackets in any case, blanks between the parts): exactly two parts between the
  /// parentheses, each a cell reference or empty (a null input). References are A1, or with
  /// `r1c1` R1C1 with relative parts taken from the 0-based cell (row, col).
  static bool IsWhatIf(UStringView text, TCellAddress& input1, TCellAddress& input2,
                       bool r1c1 = false, int32_t row = 0, int32_t col = 0);
  /// True for an array formula's text: longer than one character and starting with "{".
  static bool IsArray(UStringView text) { return text.size() > 1 && text[0] == u'{'; }
  /// The 1-based cell of a reference (blanks around it ignored), read as IsWhatIf reads one;
  /// false for anything else.
  static bool GetInputCell(UStringView text, TCellAddress& address, bool r1c1 = false,
                           int32_t row = 0, int32_t col = 0);
  /// SetValue, with what-if table formulas and array formulas ("{=...}") laid out over their
  /// span from its top-left cell (other cells of the span only take the XF).
  void SetValueWithArrays(int32_t row, int32_t col, const TCellValue& value, int32_t xf);
  /// Lays the array formula `formula` ("{=...}" or its inner text) over the span of `value`
  /// from (row, col): every cell a formula naming the top-left cell, which holds the ARRAY
  /// record. The cells are replaced first, so a text the parser rejects (ETokenException)
  /// leaves them as formulas without an array.
  void AddArrayFmla(int32_t row, int32_t col, int32_t xf, const TCellValue& formula);

  // ---- calculation

  /// Calculates every formula of the sheet afresh, each after the cells it reads; what could not
  /// be calculated goes to `unsupported` (when given) and keeps its cached result. Allowed
  /// circular references are calculated in passes, as many as the workbook's iteration count and
  /// maximum change let (a list on its own: 100 passes, 0.001).
  void Recalc(TUnsupportedFormulaList* unsupported = nullptr);
  /// Calculates the formulas of the sheet not yet calculated in the run that `state` carries
  /// (CleanFlags starts a run); a workbook calculates its sheets one after the other this way.
  void CalcPending(TCalcState& state);
  /// The value of a formula text that belongs to no cell, evaluated as if it stood in the cell
  /// (row, col) of this sheet (0-based; relative references count from there). Empty text gives
  /// Empty; text the parser rejects gives #NAME?; a formula the engine cannot calculate gives
  /// #N/A. Nothing of the sheet changes except formulas calculated on the way.
  TCellValue CalcExpression(int32_t row, int32_t col, UStringView text);
  /// The value of `tokens` evaluated as if they stood in the cell (row, col) of this sheet
  /// (0-based); none when the engine cannot calculate them. Formulas they read are calculated on
  /// the way; nothing else of the sheet changes.
  std::optional<TCellValue> CalcTokens(int32_t row, int32_t col, const TParsedTokenList& tokens);
  /// The formula text, written for A1, rewritten for the cell (row, col) (0-based): its relative
  /// references move by (row, col). Empty for empty text or text the parser rejects.
  UString OffsetRelativeFormula(int32_t row, int32_t col, UStringView text) const;
  /// The cell ranges a formula text refers to when evaluated for the cell (row, col) (0-based),
  /// as 1-based addresses with their sheet names; empty for empty or rejected text, a result
  /// that is no reference and a formula the engine cannot calculate.
  std::vector<TCellAddressRange> CalcRange(int32_t row, int32_t col, UStringView text);
  /// Marks every formula as not calculated, so the next Recalc calculates it again.
  void CleanFlags() { formulaCache_->CleanFlags(); }
  /// Forgets every formula's cached result.
  void ClearFormulaResult() {
    NoteCalcLost();
    formulaCache_->ClearResults();
  }
  /// The formula cells that anchor what-if tables.
  void GetTables(std::vector<IFormulaCell*>& tables) const { formulaCache_->GetTables(tables); }

  // ICalcWorkbook: this sheet's cells; the rest through the workbook's view when set.
  IFormulaCell* ReadCell(int32_t sheet, int32_t row, int32_t col,
                         TSingleFormulaValue& value) override;
  bool GetUsedRange(int32_t sheet, int32_t& firstRow, int32_t& firstCol, int32_t& lastRow,
                    int32_t& lastCol) override;
  bool IsRowHidden(int32_t sheet, int32_t row) override;
  bool Get_Dates1904() const override;
  bool Get_AllowCircularReferences() const override { return allowCircular_; }
  TFormulaContext GetFormulaContext() override { return formulaContext_; }
  const TParsedTokenList* GetNameTokens(int32_t index) override;
  UString FormatValue(const TFormatInput& value, UStringView format) override;
  /// Ends a sheet's load: the text of an XLSX "str" cell that met no formula becomes an
  /// ordinary shared-string cell (such text only stands in for a formula result while loading).
  void FinishLoading();

  // ---- merging a Pocket Excel sheet

  /// Takes over the rows of `source`, the cell list of a Pocket Excel sheet loaded beside this
  /// workbook, with its formula cells; every cell and formatted row then uses the cell XF
  /// `xfOffset` places further on (the file's XFs are appended behind this workbook's). This
  /// list must hold no rows (a sheet made from the template): XLS error 0 otherwise. `source`
  /// is left empty.
  void MergeFromPxlCells(TCellList& source, int32_t xfOffset);

  // ---- copying

  /// Copies one cell from `source` (this list or one of another workbook). Copy mode 2 copies
  /// nothing, 5 only the format; modes other than 0 and 4 copy only formula cells. A missing
  /// source cell clears the destination; texts are entered into this workbook's strings and
  /// formats into its formats.
  void CopyCell(const TCellList& source, int32_t sourceRow, int32_t sourceCol, int32_t destRow,
                int32_t destCol, int32_t copyMode, TSheetInfo* sheetInfo);
  /// The cell XF of this workbook equal to `source`'s XF `xf` (colours remapped, a parent style
  /// this workbook lacks copied under its name); `xf` itself within one workbook.
  int32_t FixCopyFormat(const TCellList& source, int32_t xf) const;
  /// Copies only the format of a cell.
  void CopyFmt(const TCellList& source, int32_t sourceRow, int32_t sourceCol, int32_t destRow,
               int32_t destCol);

  // ---- rows

  /// True when the row has an entry with a ROW record.
  bool HasRow(int32_t row) const;
  /// Gives the row a default ROW record when it has none.
  void AddRow(int32_t row);
  /// Makes `record` the row's ROW record (released when the row has one already); rows beyond
  /// the end are added. XLS error 37 (the record released) for a row outside the grid.
  void AddRowRecord(int32_t row, TRowRecord* record);
  /// Gives the row a ROW record with default options and `height` twips, held as a mark that
  /// costs no record object; nothing when the row has a ROW record. XLS error 37 for a row
  /// outside the grid.
  void AddDefaultRowRecord(int32_t row, int32_t height);
  TRowRecord* CreateDefaultRow() const;
  /// The ROW record of a row (made from a default mark), or null.
  TRowRecord* RowRecord(int32_t row) const;
  /// The ROW record for reading without making one from a default mark (given as `scratch`),
  /// or null.
  const TRowRecord* PeekRow(int32_t row, TRowRecord& scratch) const;
  int32_t RowOptions(int32_t row) const;
  void SetRowOptions(int32_t row, int32_t options);
  void CollapseRows(int32_t row, int32_t level, int32_t mode, bool apply);
  /// -1 without a ROW record; 0 for a hidden row when `hiddenIsZero`; else the height.
  int32_t RowHeight(int32_t row, bool hiddenIsZero) const;
  void SetRowHeight(int32_t row, int32_t height);
  void AutoRowHeight(int32_t row, bool autoHeight);
  bool IsAutoRowHeight(int32_t row) const;
  /// The highest outline level of the existing rows (for the GUTS record), 0 when none.
  int32_t CalcRowGuts() const;
  int32_t MinFormattedCol() const;
  int32_t MaxFormattedCol() const;
  /// The largest last column + 1 over all rows, 0 without cells.
  int32_t Get_ColCount() const;
  /// Rows from `firstRow` on that hold cells but no ROW record get a default one.
  void FixRows(int32_t firstRow = 0);
  /// Before a save, from the last row up: rows with cells get a ROW record; rows without cells
  /// whose ROW record carries nothing beyond the defaults (height, hidden bit 1 of
  /// `defaultFlags`) and that have no notes lose it, the last row its whole entry.
  void DeleteEmptyRowRecords(int32_t defaultHeight, int32_t defaultFlags,
                             const std::function<bool(int32_t row)>& hasNotes = {});

  // ---- range operations and row bookkeeping (XlsCellListRanges.cpp)

  /// Inserts copies as the row list does; then, for whole columns, the column information of
  /// the source columns is copied too, every copied formula is placed relative to its new cell,
  /// and rows left with cells but no ROW record get one.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, int32_t destRow, int32_t destCol,
                          int32_t insertMode, int32_t rowCount, int32_t colCount, int32_t copyMode,
                          TSheetInfo* sheetInfo) override;
  /// Deletes as the row list does; rows from the range's top on keep their ROW records.
  void DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                   TSheetInfo* sheetInfo) override;
  /// Moves as the row list does; rows from the destination on keep their ROW records.
  void MoveRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol,
                 TSheetInfo* sheetInfo) override;
  /// After `range` moved by (rowOffset, colOffset) on the sheet the context names: references
  /// into it follow (on this sheet, or 3-D ones from another sheet), and on the moving sheet
  /// the column information of whole columns moves along.
  void ArrangeMoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset,
                        TSheetInfo* sheetInfo) override;
  /// After `count` (`colCount`) copies of `range` were inserted (negative: deleted) on the sheet
  /// the context names: on that sheet the cells' columns shift, each formula keeps its own
  /// position and table right, and the column information of whole columns shifts; on every
  /// sheet the references into the changed cells follow.
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t count, TSheetInfo* sheetInfo,
                          int32_t colCount) override;
  /// After `count` rows were inserted at `firstRow` below a row with a keep-together level: that
  /// row takes the smallest level met in the inserted rows when it is lower than its own.
  void BreakPages(int32_t firstRow, int32_t count) override;
  /// This sheet was made as a copy: references to the source sheet now name this one. A copy
  /// from another workbook has every sheet reference, name and book of its formulas made the
  /// destination's (TSheetInfo::CopyTokens).
  void ArrangeInsertSheet(TSheetInfo* sheetInfo);
  /// Sheets moved: the formulas forget bounds that record sheets by their positions.
  void ClearFormulaBoundsToSheets();
  /// XLS error 26 when a formula of this list (of another workbook than the context's
  /// destination) holds what cannot be made the destination's; nothing changes.
  void CheckCopyBetweenWorkbooks(const TSheetInfo& sheetInfo) const;
  /// After this list was filled with copies of another workbook's cells: every cell, ROW and
  /// text takes the destination's cell XF and shared-string entry (fonts of runs copied too).
  void TakeTablesOfCopy(const TSheetInfo& sheetInfo);
  /// After this list was filled with copies of `source`'s cells in the same places: each
  /// formula keeps the result `source`'s formula there holds, so that a formula the engine
  /// cannot calculate still shows what it showed (a recalculation renews the others).
  void KeepFormulaResults(const TCellList& source);
  /// References to a renamed table follow it (formula texts hold none in this engine's form).
  void ArrangeRenameTable(UStringView oldName, UStringView newName);
  /// References to renamed columns of table `table` follow them.
  void ArrangeRenameTableColumns(UStringView table, const TColumnRenames& renames);
  /// Points the structured references a package's formulas left pending at the cells they name
  /// in `tables` (TStructRefs::ResolvePending), for formulas of 0-based sheet `sheet`.
  void ResolveStructRefs(const ITableList& tables, IFormulaReferences* references, int32_t sheet);
  /// Marks the names the formulas use, or renumbers them after names were deleted.
  void UpdateDeletedRanges(IDeletedRanges& deletedRanges);
  /// Keep-together level `level` for rows firstRow..endRow-1: with `replace` set, otherwise only
  /// raised. Level 0 creates no ROW records and stops at the last row.
  void KeepRowsTogeher(int32_t firstRow, int32_t endRow, int32_t level, bool replace);
  /// The row's keep-together level, 0 without a ROW record.
  int32_t GetKeepRowsTogeher(int32_t row) const;
  bool HasKeepRowsTogether() const;

  // ---- loading

  /// Appends a cell read from a file at `row`; with `mergeValues` a cell that meets an existing
  /// one goes through SetRecordValue. A finished row is trimmed when the next row starts. XLS
  /// error 37 (the cell's record released) for a row outside the grid.
  void AddRecord(const TCell& cell, int32_t row, bool mergeValues = false);
  /// A loaded cell meeting an existing cell of the same column replaces it.
  void SetRecordValue(const TCell& cell, TCellAndRowRecordList& entry);
  /// Adds every entry of a MULRK or MULBLANK record at its row.
  void AddMultipleCells(TMultipleValueRecord& record);

  // ---- used range and saving

  /// The used range: rows from the first with a ROW record to the last row, columns over the
  /// cells of rows with a ROW record, the extras and the formatted columns; also sets the
  /// column bounds of every 16-row group. An empty sheet gives rows 0 to -1, columns 0 to 0.
  void CalcUsedRange(TXlsCellRange& range);
  void UsedRange(TXlsCellRange& range) { CalcUsedRange(range); }
  /// `range` without the rows past the BIFF8 grid when none of them holds a cell: rows there
  /// that carry only their settings (a package's formatted rows down to its last row) are left
  /// out of an XLS file rather than refusing it. With a cell there, `range` as it is.
  TXlsCellRange WithinBiff8Rows(const TXlsCellRange& range) const;
  /// The DIMENSIONS record of `range`, clamped to the BIFF8 grid.
  void WriteDimensions(IDataStream& dataStream, const TXlsCellRange& range) const;
  /// Writes the cells of the used range (null `range`) or of `range` as BIFF8.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                    const TXlsCellRange& range) const override;
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData,
                         const TXlsCellRange& range) const;
  /// Bytes SaveToStream writes for the used range.
  int64_t TotalSizeAll() const override;
  /// Bytes SaveToStream writes for `range`.
  int64_t TotalRangeSize(const TXlsCellRange& range) const override;
  /// The Pocket Excel form: blocks of 32 rows, ROW records then cells.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData) const;
  static int32_t CutRow(int32_t value, int32_t maximum);
  static int32_t CutCol(int32_t value, int32_t maximum) { return CutRow(value, maximum); }

  // ---- autofit (rows and columns 0-based; negative last row or column: no limit)

  /// Sizes rows first..last to their cells in columns firstCol..lastCol. Rows without a ROW
  /// record are left alone, as are rows of custom height unless `autofitNotAutofit`, and,
  /// with `onlyMarked`, rows neither marked nor holding a merged cell. Adjustment (factor,
  /// applied when not 1 and not negative), fixed twips, minimum and maximum (0: unused;
  /// negative: the row's current height) and the 8,192-twip cap apply. Merged cells over
  /// several rows give their missing height to the rows `mergedMode` chooses (0: none).
  void RecalcRowHeights(int32_t firstCol, int32_t lastCol, int32_t firstRow, int32_t lastRow,
                        bool autofitNotAutofit, bool keepHeightsAutomatic, bool onlyMarked,
                        double adjustment, int32_t adjustmentFixed, int32_t minHeight,
                        int32_t maxHeight, int32_t mergedMode,
                        const TMergedCellList* merged = nullptr);
  /// Sizes columns firstCol..lastCol to their cells in rows firstRow..lastRow (text cells
  /// passed over when `ignoreStrings`); limits as for rows with a 65,535 cap.
  void RecalcColWidths(int32_t firstRow, int32_t lastRow, int32_t firstCol, int32_t lastCol,
                       bool ignoreStrings, bool onlyMarked, double adjustment,
                       int32_t adjustmentFixed, int32_t minWidth, int32_t maxWidth,
                       int32_t mergedMode, const TMergedCellList* merged = nullptr);
  /// The row or column of first..last that grows by merged-cell mode 1..10; core error 0 for
  /// any other mode (11, "all of them", is shared out by the callers).
  static int32_t GetCellToGrow(int32_t first, int32_t last, int32_t mode);
  /// Sets the autofit mark (or, with `merged`, the has-merged-cell mark) and the row's own
  /// limits; nothing for a row without a ROW record.
  void MarkRowForAutofit(int32_t row, bool mark, double adjustment, int32_t adjustmentFixed,
                         int32_t minHeight, int32_t maxHeight, bool merged);
  bool IsRowMarkedForAutofit(int32_t row) const;
  /// The text a cell shows: its value rendered with its number format.
  UString ShownText(const TCell& cell) const;

  // ---- value lists and statistics (ranges 1-based, null ranges skipped)

  /// Appends the numbers of the ranges to `numbers` (when given) and sums them; with
  /// `duplicates` also collects every cell whose value occurs more than once (texts compared
  /// ignoring the case of A-Z).
  void GetListOfValues(std::span<const TXlsCellRange> ranges, std::vector<double>* numbers,
                       TCellPositionSet* duplicates, double& sum) const;
  /// The per-cell step of GetListOfValues with duplicates: the new sum.
  double CalcWithObjects(const TCell& cell, int32_t col, int32_t row, TFirstSeenValues& firstSeen,
                         TCellPositionSet& duplicates, std::vector<double>* numbers,
                         double sum) const;
  /// Calls `visit(row, col)` (0-based) for each cell stored inside `range` (0-based), row by
  /// row; once `visit` returns false no more are visited. The work grows with the cells stored,
  /// not with the size of the range, so whole columns cost what they hold.
  void ForEachStoredCell(const TXlsCellRange& range,
                         const std::function<bool(int32_t row, int32_t col)>& visit) const;
  /// Minimum, maximum, count and sum of the numeric cells of the ranges (all 0 without any).
  void GetRangeStatistics(std::span<const TXlsCellRange> ranges, double& minimum, double& maximum,
                          int64_t& count, double& sum) const;

 private:
  bool IsSameSheet(const TSheetInfo* sheetInfo) const override;
  /// Calls `visit(formula, row)` for every formula cell of the rows first..last.
  template <class TVisit>
  void ForEachFormula(int32_t firstRow, int32_t lastRow, TVisit&& visit) const;
  /// Places the copies an insertion made: see InsertAndCopyRange.
  void ArrangeCopiedFormulas(const TXlsCellRange& sourceRange, int32_t destRow, int32_t destCol,
                             int32_t insertMode, int32_t rowCount, int32_t colCount,
                             TSheetInfo* sheetInfo);
  void CheckRowCol(int32_t row, int32_t col) const;
  TVzFormat CellFormat(int32_t xf) const;
  TVzFont Font0() const;
  int32_t ColumnWidth(int32_t col) const;
  void ResizeRow(int32_t settingsRow, int32_t row, int32_t height, double adjustment,
                 int32_t adjustmentFixed, int32_t minHeight, int32_t maxHeight, bool keepAutomatic,
                 bool useRowSettings);
  /// Sizes `col`; with `useColSettings` the autofit settings of column `settingsCol` (the
  /// first column of a merged cell whose room is shared) replace the given ones.
  void ResizeCol(int32_t settingsCol, int32_t col, int32_t width, double adjustment,
                 int32_t adjustmentFixed, int32_t minWidth, int32_t maxWidth, bool useColSettings);
  /// The packed cell for `value` at `col`, or the empty cell when none is to be stored.
  TCell MakeCell(int32_t col, const TCellValue& value, int32_t defaultXF, int32_t xf);
  /// Stores `cell` (or removes the cell when it is empty) at (row, col).
  void StoreCell(int32_t row, int32_t col, const TCell& cell);
  void SaveCells(IDataStream& dataStream, TSaveData& saveData, const TXlsCellRange& range) const;
  /// The row holding the column bounds of `row`'s 16-row group: its first row with a ROW record.
  const TCellAndRowRecordList* GroupBoundHolder(int32_t row) const;
  template <class TVisit>
  void WalkRange(const TXlsCellRange& oneBased, TVisit&& visit) const;

  TSST& sst_;
  TExcelFile* workbook_;
  bool isMacroSheet_;
  TColInfoList* columns_;
  const IUsedRangeExtras* extras_ = nullptr;
  int32_t lastAddedRow_ = -1;
  int32_t defRowHeight_ = kDefaultRowHeight;
  bool allowEmptyStrings_ = false;
  std::unique_ptr<TFormulaCache> formulaCache_ = std::make_unique<TFormulaCache>();
  TWorkbookFormats* formats_ = nullptr;
  TFormulaContext formulaContext_;
  int32_t sheetIndex_ = 0;
  bool r1c1_ = false;
  bool allowCircular_ = false;
  ICalcWorkbook* calcWorkbook_ = nullptr;
  TCalcChangeLog* changeLog_ = nullptr;
  /// Records that the value of the cell at (row, col) changed; `formulaInvolved` when the cell
  /// held or now holds a formula, which the change log cannot follow.
  void NoteCellChanged(int32_t row, int32_t col, bool formulaInvolved) {
    if (!changeLog_) return;
    if (formulaInvolved)
      changeLog_->Lost();
    else
      changeLog_->CellChanged(sheetIndex_, row, col);
  }
  /// Records a change the change log cannot list.
  void NoteCalcLost() {
    if (changeLog_) changeLog_->Lost();
  }
  using TKeptXmlTable = std::unordered_map<TCellRowAndCol, TKeptXml, TCellRowAndColHash>;
  std::unique_ptr<TKeptXmlTable> keptXml_;
};
