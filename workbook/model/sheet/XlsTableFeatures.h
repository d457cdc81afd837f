#pragma once
// Tables (list objects) in an XLS sheet: the table feature records (FEATHDR11, one FEAT11 per
// table with its columns, LIST12 records with the table's style and display name) read into the
// sheet's table list and written from it, so tables survive XLS saves whichever format they
// came from. What these records can hold of a table: its range, header and totals rows, name,
// display name and comment, columns with names, totals functions, labels and formulas (of the
// column and of its totals cell, as BIFF8 tokens the workbook makes and names: see
// TXlsxTableColumn), whether it has an autofilter and its criteria of the kinds an AUTOFILTER
// record holds (one in each filtered column's field) and the newer ones (more than two values,
// groups of dates, colours, icons, dynamic filters: an AUTOFILTER12 record naming the table,
// its criteria in continuations), its sort state (a SORTDATA record naming the table: keys by
// values, by icons, by cell or font colour), its style, and the formats of its parts and of its
// columns' totals cells and data (format blocks, with the cell styles of the header row, data
// and totals row: a LIST12 record of their own, and the column's fields, with the flag saying
// the columns' styles are saved by name), and in a table without a header row the format of each
// column's header cell.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "workbook/model/formats/XlsDxfRecords.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsxTableList.h"

class TWorkbookGlobals;

/// Reading and writing of a sheet's table feature records.
struct TXlsTableFeatures {
  /// The tables `records` (a sheet's table feature records, in the order read) describe, or
  /// nothing when they hold anything these records are not read for (tables of other sources,
  /// XML maps, filter records of a table other than a column's criterion, a format block that
  /// does not read by its parts, damaged data): the caller then keeps the records as read. Names
  /// and ids are as stored; the caller makes them unique.
  static bool Read(const TSheetObjectRecords& records,
                   std::vector<std::unique_ptr<TXlsxTable>>& tables);

  /// The records that describe `tables` (nothing for none): FEATHDR11, then per table FEAT11
  /// (with CONTINUEFRT11 records past one record's room), two LIST12 records and the SORTDATA
  /// of its sort state. Tables that lie outside the XLS grid are left out, and so is a sort
  /// state whose cells lie outside its table.
  static void Build(const TXlsxTableList& tables, TSheetObjectRecords& records);

  /// The formats of `table`'s parts and of its columns' totals cells and data, as read from an
  /// XLS file, name the first of `dxfs` that makes the same format block for `file` in the
  /// package attributes (`headerRowDxfId`, `dataDxfId`...); a block none makes names none.
  /// `blocks` as for ColorDxfOf.
  static void NamePartFormats(TXlsxTable& table, const std::vector<TDXFRecord>& dxfs,
                              const TExcelFile* file, std::optional<std::vector<TBytes>>& blocks);
  /// For an XLS save: each format of `table`'s parts and columns that its package attributes name
  /// among `dxfs` and no block holds yet becomes the block the records hold (colours as palette
  /// indexes of `file`). Returns the blocks made, for the caller to clear after the save.
  static std::vector<TBytes*> MakePartFormats(TXlsxTable& table,
                                              const std::vector<TDXFRecord>& dxfs,
                                              const TExcelFile* file);

  /// A format block of a table's part or column that names no differential format (read from
  /// an XLS file whose formats hold none that makes it): the attributes that would name it (the
  /// table's or a column's), the attribute, and the block.
  struct TUnnamedFormat {
    const std::vector<TXlsxKeptAttribute>* Attributes = nullptr;
    UStringView Attribute;
    const TBytes* Block = nullptr;
  };
  /// The unnamed format blocks of `table`: its parts', then each column's totals cell's, data's
  /// and header cell's (of a table without a header row). A package save gives them differential
  /// formats of their own in this order.
  static std::vector<TUnnamedFormat> UnnamedFormats(const TXlsxTable& table);

  /// The colour criterion `filter` holds as an AUTOFILTER12 record shows its colour as a format
  /// block: the index of the first of `dxfs` that makes the same block for `file`, or -1 (none
  /// does, or the criterion is of another kind). `blocks` holds the blocks of `dxfs`: made on
  /// the first colour criterion and reused by the next, so that a sheet's criteria make them once.
  static int32_t ColorDxfOf(const TXlsxFilterColumn& filter, const std::vector<TDXFRecord>& dxfs,
                            const TExcelFile* file, std::optional<std::vector<TBytes>>& blocks);
  /// The index of the first of `dxfs` whose format block for `file` is `block` (a colour as a
  /// sort key by colour holds it), or -1; `blocks` as for ColorDxfOf.
  static int32_t DxfOfBlock(TByteSpan block, const std::vector<TDXFRecord>& dxfs,
                            const TExcelFile* file, std::optional<std::vector<TBytes>>& blocks);
};

/// A sheet's table feature records kept as read, when they hold more than TXlsTableFeatures::Read
/// reads. The cells of each table are found where its FEAT11 record names them: an edit that
/// leaves them alone passes; a table that shifted rows or columns, or moved cells, carry along
/// whole has the ranges its records name (its own, its filter's, its sort state's) moved with
/// it. Rows inserted or deleted through its whole width resize it, those ranges following as a
/// table's do (a sort key whose cells all went goes, the sort state with its last key).
/// Columns inserted or deleted inside a table whose column fields read whole (not a shared
/// list's) take or drop their fields: a new one is a plain column under the record's next column
/// id with a free "ColumnN" name (TakeAddedHeaders), criteria and references to the table's
/// columns are renumbered. In a table a query fills, each field names the query field filling
/// its column: the query's field records follow along (TakeQueryFields), a new column filled by
/// a field added by hand, a deleted column's field going with it. Cells copied onto a table, or
/// moved out of part of it, leave it be; on its header row they rename its fields (HeaderTables,
/// RenameColumns).
///
/// Deleting every data row or every column of a table takes it away, with every record naming
/// it (and the FEATHDR11 with the last); deleting its totals row leaves it without one (the
/// totals formulas then read in the row below it). Cells shifted through part of a table leave
/// it where it is, as they leave a table. A moved table landing on another takes that one away
/// the same way, its cells staying; between these tables and the sheet's own list too (see
/// LandingCells and SetOtherLanding).
///
/// Deleting a table's header row leaves it without one, as it leaves a table: its record counts
/// none, its filter goes (its criteria, its AUTOFILTER12 records), each column field takes the
/// (empty) format block of its missing header cell.
///
/// Refused with XLS error 26 ("tables") before anything changes: deleting the header row of a
/// table whose fields do not read whole, or cells shifted through part of it; columns inserted or
/// deleted inside a table whose fields do not read whole, or that a query fills whose field
/// records do not read or do not fill its columns one each; cells copied or moved onto the
/// header row of a table whose fields do not read whole. So is every edit while a record cannot
/// be told which table's cells it names, and the edit of a table whose sort state does not read.
///
/// The formulas of the tables' columns (a column's calculated formula, its totals cell's) follow
/// the cells they name as a cell formula of the column would, read in the column's first data
/// row (its totals row: the row below the table while that is hidden): here and when another
/// sheet's cells move or names are deleted. Their references to tables name tables by id and
/// stay, but in a copy of the sheet, whose tables take new ids (TakeCopyIdsAndNames), and where
/// columns are inserted into or deleted from the table they name (here, or on another sheet:
/// FollowColumnEditsOf): the columns they name move with their places, a span losing an end keeps
/// the columns left of it, and one whose columns all went becomes #REF!, as a cell formula's
/// reference to those cells does. A formula
/// whose size changes (a reference to a table marked invalid, written as the error it stands
/// for) takes the record's data along, cut into records again. A formula that does not read as its
/// length words say, or that cannot be found because a column before it holds parts whose layout is
/// not read here (the settings of a list shared from a server, past its first column), refuses such
/// edits with XLS error 26 before anything changes.
class TKeptTableFeatures : public TCellFollowingObject {
 public:
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void CopyRange(const TXlsCellRange& source, int32_t rowOffset, int32_t colOffset) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;
  /// Copies the records, and the sheet the formulas stand on.
  void CopyFrom(const TSheetObjectRecords& source, TSheetInfo* sheetInfo) override;
  /// The header cells (row, column) of columns the last edit inserted into a table, with the
  /// names their fields took, for the sheet to fill; taken, the list is empty again.
  std::vector<std::pair<std::pair<int32_t, int32_t>, UString>> TakeAddedHeaders() {
    return std::move(addedHeaders_);
  }
  /// The names of the tables the last edit took away, for the sheet to give up; taken, the list
  /// is empty again.
  std::vector<UString> TakeRemovedNames() { return std::move(removedNames_); }

  /// Where the tables that `range` moved by the offsets carries whole land, for the sheet's own
  /// tables to see what lands on them (a table landed on goes). Refuses as MoveRange does when a
  /// record cannot be placed.
  std::vector<TXlsCellRange> LandingCells(const TXlsCellRange& range, int32_t rowOffset,
                                          int32_t colOffset) const;
  /// Where the tables of the sheet's own list that the next MoveRange carries whole land: a table
  /// of these records they land on goes, as under one of its own. That MoveRange uses them up.
  void SetOtherLanding(std::vector<TXlsCellRange> landing) { otherLanding_ = std::move(landing); }

  /// How an edit takes a table: shifted lines (rows, or columns) at `At`, `Count` of them
  /// inserted or (negative) deleted, which move it or run through it, or moved by offsets.
  struct TTableEdit {
    uint32_t Id = 0;
    TXlsCellRange From;
    TXlsCellRange To;
    bool ByRows = true;
    int32_t At = 0;
    int32_t Count = 0;  // 0: moved by the offsets
    int32_t RowOffset = 0;
    int32_t ColOffset = 0;
    /// Columns inserted or deleted inside the table, its fields following them.
    bool Columns = false;
    /// The header and totals rows its record counts (where its formulas are read).
    uint32_t HeaderRows = 0;
    uint32_t TotalsRows = 0;
    /// Its totals row deleted: the table keeps no totals row.
    bool TotalsGo = false;
    /// Its header row deleted: the table keeps no header row, nor the filter that stood in it.
    bool HeaderGoes = false;
    /// The ids of the query fields filling the columns inserted, for a table a query fills.
    std::vector<uint32_t> QueryFields = {};
    /// `range` where the edit takes it; false when all of it goes.
    bool Map(TXlsCellRange& range) const;
  };
  /// The tables whose columns the last edit inserted or deleted (those that went with all their
  /// columns too), for the workbook to hand to the other sheets' records; taken, the list is
  /// empty again.
  std::vector<TTableEdit> TakeColumnEdits() { return std::move(columnEdits_); }
  /// The column formulas' references to the tables of `edits` (of another sheet) follow their
  /// columns as the references of that sheet's own formulas do. A formula that cannot be found
  /// or read stays as it is.
  void FollowColumnEditsOf(const std::vector<TTableEdit>& edits);

  /// The sheet the records stand on and the references the formulas' 3-D references go
  /// through; the sheet sets them before every edit it hands on.
  void SetFormulaSheet(int32_t sheet, IFormulaReferences* references) {
    sheet_ = sheet;
    references_ = references;
  }
  /// The query tables of the sheet, whose field records fill the tables a query fills; the sheet
  /// sets them with the formula sheet, before every edit it hands on.
  void SetQueryTables(const TQueryTableList* queries) { queries_ = queries; }
  /// The field records the last edit gave the queries filling tables whose columns it inserted
  /// or deleted, each with the id of its table (TXlsQueryFields::ListId), for the sheet to put
  /// in place of the query table's (TQueryTableList::PutFields); taken, the list is empty again.
  std::vector<std::pair<uint32_t, TXlsQueryFields>> TakeQueryFields() {
    return std::move(queryFields_);
  }
  /// Whether the records hold table `id`.
  bool HoldsTable(uint32_t id) const;
  /// XLS error 26 when a column formula of the records cannot be found or read (so an edit
  /// could not make it follow).
  void CheckFormulasReadable() const;
  /// Gives every column formula the tokens `edit` leaves; all are read and encoded before any
  /// record changes. XLS error 26 when one cannot be found or read, or the edit fails; with
  /// `skipUnreadable` a formula that cannot be found or read stays as it is.
  void EditFormulas(const std::function<void(TParsedTokenList&)>& edit, bool skipUnreadable);
  /// Calls `visit` with the tokens of every column formula. XLS error 26 for one that cannot be
  /// found or read.
  void ForEachFormula(const std::function<void(const TParsedTokenList&)>& visit) const;

  /// A table the records hold: its id and the name formulas use (the display name its LIST12
  /// gives, else the name in its FEAT11).
  struct TTableName {
    uint32_t Id = 0;
    UString Name;
  };
  /// A table the records hold with a header row and column fields that read whole: its id,
  /// cells and its columns' names, for the sheet to match with its header cells.
  struct TColumnNames {
    uint32_t Id = 0;
    TXlsCellRange Cells;
    std::vector<UString> Names;
  };
  std::vector<TColumnNames> HeaderTables() const;
  /// The columns of table `id` take `names` (each field's name and caption); nothing changes
  /// for a table whose fields do not read whole or number otherwise.
  void RenameColumns(uint32_t id, const std::vector<UString>& names);

  /// The tables whose id and name read, for the workbook to book (ids and names of tables are
  /// unique in a workbook, kept ones too).
  std::vector<TTableName> TableNames() const;
  /// Appends what structured references need of each table the records hold, for 0-based sheet
  /// `sheet`: its name, id, cells, header and totals rows and column names. A table whose name or
  /// columns do not read (a list shared from a server, past its first column) is left out.
  void AddTableInfos(int32_t sheet, TTableDirectory& directory) const;
  /// XLS error 26, naming what, when the records could not follow a copy of their sheet: a record
  /// that does not read as its layout says (a table's name, a record naming no table of the
  /// sheet, a column formula that cannot be found or read). Across workbooks (`info` given and
  /// DiffWorkbook) also columns naming a cell style by number or mapped to an XML map whose
  /// record's columns do not all read (they could not be dropped), a column formula naming a
  /// table of another sheet while `info` gives no SourceTables, and the formulas
  /// TSheetInfo::CheckCopyTokens refuses (references to tables of other sheets checked as the
  /// cells they stand for, the most a copy makes of them).
  void CheckCopy(const TSheetInfo* info) const;
  /// Makes these records (a copy's, CheckCopy passed) the copy's own on sheet `sheet` of
  /// `globals`: every table takes a new id there (in each record naming it, and the header's next
  /// id after it) and a name free among its tables and defined names
  /// (TWorkbookGlobals::FreeTableName), booked there; column formulas naming a table of the copy
  /// name it by its new id on `sheet` (an EXTERNSHEET entry of `references`). Across workbooks
  /// the tables' styles go along (TSheetInfo::CopyXlsxTableStyle).
  /// Across workbooks a column formula naming a table of another sheet names it as the copy
  /// finds it (NameOtherTableInCopy), and columns mapped to an XML map lose their mappings (the
  /// map stays with the source's compound file, where nothing here reads it).
  void TakeCopyIdsAndNames(const TSheetInfo& info, TWorkbookGlobals& globals, int32_t sheet,
                           IFormulaReferences* references);
  /// References naming a table by an id of `ids` (ids given by NameOtherTableInCopy while the
  /// copies were filled) name the table of the id it gives; one given 0 names nothing and
  /// becomes #REF!. The sheet sets the formula sheet first.
  void NameTablesOfCopies(const std::map<uint32_t, int32_t>& ids);

 private:
  struct TTable {
    uint32_t Id = 0;
    TXlsCellRange Cells;
    // The header and totals rows its record counts; nothing for a record too short to say.
    std::optional<std::pair<uint32_t, uint32_t>> Rows;
  };
  /// The tables the records name; refuses when a record cannot be placed.
  std::vector<TTable> Tables() const;
  /// The cells of `table`'s header row that an edit may not write: none when it has none or
  /// its fields read whole (the sheet then names its columns after those cells), all its cells
  /// when its record does not say how many header rows it has.
  TXlsCellRange FixedHeaderOf(const TTable& table) const;
  /// Every range the records of table `edit.Id` name follows the edit; a filter of a column
  /// that went goes, and so does a sort key whose cells all went (the sort state with its
  /// last key).
  void Reshape(const TTableEdit& edit);
  /// Takes table `id` away: every record naming it, and the FEATHDR11 when no table is left.
  void RemoveTable(uint32_t id);
  /// Takes the tables `ids` away, their names noted for the sheet to give up (TakeRemovedNames).
  void RemoveTables(const std::vector<uint32_t>& ids);
  /// The column fields of table `edit.Id` follow columns inserted or deleted inside it.
  void FollowColumns(const TTableEdit& edit);
  /// Table `edit.Id` loses its header row: its record counts none and its filter goes (its
  /// arrows stood there), and each column field takes the format block of its missing header
  /// cell. Its fields read whole (checked before the edit began).
  void DropHeaderRow(const TTableEdit& edit);
  /// The column formulas follow `edit` of the sheet's own cells, which takes the tables in
  /// `edits` (the cells each formula is read in with them); then the tables follow. Everything
  /// is checked before anything changes.
  void Follow(const TRangeListEdit& edit, const std::vector<TTableEdit>& edits);
  /// The arrange context of the formulas for an edit of their own sheet.
  TArrangeInfo OwnArrangeInfo() const;
  /// Changes a reference to a table (`ref`, of `token`, in a formula read in row `row`): false
  /// when it names nothing any more (it becomes #REF!); `token` made a plain reference, its
  /// StructRef gone, when it stands for those cells from now on.
  using TTableRefEdit = std::function<bool(TStructRef& ref, TBaseParsedToken& token, int32_t row)>;
  /// Gives every column formula the tokens `edit` leaves, told the cell it is read in (row,
  /// column) and its table's id; see EditFormulas.
  /// `tableRef` (when given) then changes each reference to a table, which `edit` leaves as read.
  void EditPlacedFormulas(
      const std::function<void(TParsedTokenList&, int32_t, int32_t, uint32_t)>& edit,
      bool skipUnreadable, const TTableRefEdit& tableRef = nullptr);
  /// `ref` names the columns `edits` take its table's columns to; false when they all went.
  static bool PlaceTableColumns(TStructRef& ref, const std::vector<TTableEdit>& edits);
  /// In a copy from another workbook, `ref` (of `token`, read in row `row`) naming a table of
  /// another sheet there by id: a table copied with this one (the copied sheet's own, or one of
  /// a sheet copied together) is named by a placeholder id until every copy is filled
  /// (TWorkbookGlobals::KeptTablesAwaitingCopies); else the table of that name on the sheet of
  /// that name here, holding those columns, is named by its id; else `token` becomes the cells
  /// it stood for (CopyTokens then names them here, or in the source through a link), #REF!
  /// where the source holds no table of that id. Always true.
  bool NameOtherTableInCopy(const TSheetInfo& info, TWorkbookGlobals& globals, TStructRef& ref,
                            TBaseParsedToken& token, int32_t row) const;

  int32_t sheet_ = -1;
  IFormulaReferences* references_ = nullptr;
  const TQueryTableList* queries_ = nullptr;
  std::vector<std::pair<uint32_t, TXlsQueryFields>> queryFields_;
  std::vector<std::pair<std::pair<int32_t, int32_t>, UString>> addedHeaders_;
  std::vector<UString> removedNames_;
  std::vector<TTableEdit> columnEdits_;
  std::vector<TXlsCellRange> otherLanding_;
};
