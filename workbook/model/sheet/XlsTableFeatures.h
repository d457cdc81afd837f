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
// values, by icons, and a last key by cell or font colour) and its style.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "workbook/model/formats/XlsDxfRecords.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsxTableList.h"

/// Reading and writing of a sheet's table feature records.
struct TXlsTableFeatures {
  /// The tables `records` (a sheet's table feature records, in the order read) describe, or
  /// nothing when they hold anything these records are not read for (tables of other sources,
  /// XML maps, formatting blocks, filter records of a table other than a column's criterion, a
  /// sort whose key by colour is not its last, damaged data): the caller then keeps the records
  /// as read. Names and ids
  /// are as stored; the caller makes them unique.
  static bool Read(const TSheetObjectRecords& records,
                   std::vector<std::unique_ptr<TXlsxTable>>& tables);

  /// The records that describe `tables` (nothing for none): FEATHDR11, then per table FEAT11
  /// (with CONTINUEFRT11 records past one record's room), two LIST12 records and the SORTDATA
  /// of its sort state. Tables that lie outside the XLS grid are left out, and so is a sort
  /// state whose cells lie outside its table.
  static void Build(const TXlsxTableList& tables, TSheetObjectRecords& records);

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
/// it; an edit that would cut into a table, change its size, or copy or move cells onto it is
/// refused with XLS error 26 ("tables") before anything changes. So is every edit while a record
/// cannot be told which table's cells it names, and the move of a table whose sort state does
/// not read.
class TKeptTableFeatures : public TCellFollowingObject {
 public:
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void CopyRange(const TXlsCellRange& source, int32_t rowOffset, int32_t colOffset) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;

 private:
  struct TTable {
    uint32_t Id = 0;
    TXlsCellRange Cells;
  };
  /// The tables the records name; refuses when a record cannot be placed.
  std::vector<TTable> Tables() const;
  /// Moves every range the records of table `id` name by the offsets.
  void Offset(uint32_t id, int32_t rowOffset, int32_t colOffset);
};
