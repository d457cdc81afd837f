#pragma once
// Formula cells: the parsed formula, its cached result and option word, the STRING record that
// follows a string result, and the records of formulas that reach over more than one cell: the
// shared formulas a loader expands per cell, ARRAY records of array formulas and TABLE records
// of what-if tables, both owned by their anchor cell.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "workbook/core/FormulaValue.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaBounds.h"
#include "workbook/formula/FormulaCalcContext.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/cells/XlsValueCellRecords.h"
#include "workbook/model/records/XlsCellRecords.h"

namespace BiffId {
constexpr uint16_t kFormula = 0x0006;  ///< FORMULA: a formula cell with its cached result
constexpr uint16_t kFormula4 =
    0x0406;  ///< FORMULA under its BIFF4 id, as some writers of BIFF8 put it
constexpr uint16_t kString = 0x0207;    ///< STRING: the text result of the formula before it
constexpr uint16_t kArray = 0x0221;     ///< ARRAY: the formula and range of an array formula
constexpr uint16_t kArrayOld = 0x0021;  ///< ARRAY as older writers number it
constexpr uint16_t kTable = 0x0236;     ///< TABLE: range and input cells of a what-if table
constexpr uint16_t kShrFmla = 0x04BC;   ///< SHRFMLA: a formula shared by a block of cells
}  // namespace BiffId

/// Value option: a formula cell's value leaves its formula text empty (callers that only want
/// the cached result spare the rendering).
constexpr TCellValueOptions kValueSkipFormulaText = 1;

/// The `f` element of a formula cell in XLSX: what the XLSX cell writer writes for it.
struct TXlsxFormulaForm {
  bool Write = false;  ///< false: no `f` element (a member of an array or table)
  UString Type;        ///< "array", "dataTable" or empty
  UString Ref;         ///< the range of an array or table, "A1" or "A1:B2"
  bool Aca = false;    ///< array: always calculate
  bool Dtr = false, Dt2D = false, Del1 = false, Del2 = false;  ///< table options
  UString R1, R2;   ///< table input cells (R2 only for two inputs)
  UString Text;     ///< the formula text without "="; empty writes no content
  bool Ca = false;  ///< always calculate (option bit 0x0001)
  bool Bx = false;  ///< assigns its value to a name
};

/// The STRING record of a text result, split into whole records: the first holds at most 8,219
/// data bytes, every CONTINUE after it an option byte and at most 8,218 character bytes, so a
/// 16-bit character never splits.
class TStringRecordData {
 public:
  explicit TStringRecordData(const UString& text);
  void SaveToStream(IDataStream& dataStream) const;
  /// Bytes written, headers included.
  int32_t Get_Length() const;
  /// The records, each with its 4-byte header.
  const std::vector<TBytes>& Records() const { return records_; }

 private:
  std::vector<TBytes> records_;
};

/// A STRING record as read, with its CONTINUE records: the input of SetFormulaValue. Never
/// written (the formula writes its own).
class TStringRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  /// The text: a BIFF8 string with a 16-bit count, read on across the CONTINUE records. XLS
  /// error 14 when the data ends first.
  UString Value() const;
};

/// The ARRAY record of an array formula, owned by its anchor cell. The range it writes starts at
/// the anchor's position and keeps the array's row and column count.
class TArrayRecord : public TBaseRecord {
 public:
  /// From an ARRAY body. Raises XLS error 14 when the body is shorter than its fixed part and
  /// ETokenException when the expression does not parse.
  static TArrayRecord* CreateFromBiff8(const TFormulaContext& context, int32_t id, TByteSpan data);
  /// A new array over `range` (0-based), taking the tokens.
  TArrayRecord(int32_t id, std::unique_ptr<TParsedTokenList> tokens, const TXlsCellRange& range,
               int32_t options);

  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return id_; }
  /// An array is only written behind its anchor: this form raises the core internal error.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  /// Writes the record for the anchor at (row, col).
  void SaveToStream(IDataStream& dataStream, int32_t row, int32_t col) const;
  int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
  int32_t TotalSizeNoHeaders() override;

  int32_t Get_RowCount() const { return lastRow_ - firstRow_ + 1; }
  int32_t Get_ColCount() const { return lastCol_ - firstCol_ + 1; }
  const TParsedTokenList& Tokens() const { return *tokens_; }
  TParsedTokenList& Get_Tokens() { return *tokens_; }
  int32_t Get_Options() const { return options_; }
  bool Get_Recalculated() const { return recalculated_; }
  void Set_Recalculated(bool value) { recalculated_ = value; }
  bool Get_Recalculating() const { return recalculating_; }

  /// The array's value for the anchor at `info`: the stored result while recalculated, else the
  /// tokens evaluated now and kept. False while they wait for formulas not yet calculated
  /// (nothing is kept then). Met again while it is evaluated, the array reads #REF! first. An
  /// error of the engine gives #N/A, a floating-point fault #NUM!; EUnsupportedFormula goes
  /// to the caller and leaves the array not calculated.
  bool GetValueAndRecalc(const TWorkbookInfo& info, TCalcState& state,
                         std::shared_ptr<const TCalcArray>& result);
  /// The result becomes a 1 x 1 array holding the error `code`.
  void SetArrResult(TVzFormulaErrorValue code);
  /// The last calculated result; null before the first.
  const std::shared_ptr<const TCalcArray>& Get_Result() const { return result_; }

 private:
  TArrayRecord() = default;
  int32_t id_ = BiffId::kArray;
  int32_t firstRow_ = 0, lastRow_ = 0, firstCol_ = 0, lastCol_ = 0;
  bool hasChn_ = false;
  std::array<uint8_t, 4> chn_{};
  std::unique_ptr<TParsedTokenList> tokens_;
  int32_t options_ = 0;
  bool recalculated_ = false;
  bool recalculating_ = false;
  std::shared_ptr<const TCalcArray> result_;
};

/// The TABLE record of a what-if table, owned by its anchor cell.
class TTableRecord : public TBaseRecord {
 public:
  static constexpr int32_t kInputIsRow = 0x0004;
  static constexpr int32_t kTwoInputs = 0x0008;
  static constexpr int32_t kDeleted1 = 0x0010;
  static constexpr int32_t kDeleted2 = 0x0020;

  /// From a 16-byte TABLE body: an input whose column is beyond 255 or whose deleted flag is set
  /// reads as deleted. XLS error 14 when the body is shorter.
  static TTableRecord* CreateFromBiff8(int32_t id, TByteSpan data);
  TTableRecord(int32_t id, int32_t options, int32_t firstRow, int32_t firstCol, int32_t lastRow,
               int32_t lastCol, int32_t input1Row, int32_t input1Col, int32_t input2Row,
               int32_t input2Col);

  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return id_; }
  /// Writes the record; an input beyond the BIFF8 grid is written as deleted (0xFFFF, its flag
  /// set) while the record keeps it.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override { return 20; }
  int32_t TotalSizeNoHeaders() override { return 16; }

  bool Get_IsDeleted1() const { return input1Col_ < 0; }
  bool Get_IsDeleted2() const { return input2Col_ < 0; }
  bool Get_Has2Entries() const { return (options_ & kTwoInputs) != 0; }
  bool Get_CellInputIsRow() const { return (options_ & kInputIsRow) != 0; }
  int32_t Get_Options() const { return options_; }
  /// The table's range, 0-based.
  TXlsCellRange Range() const {
    return TXlsCellRange::Create(firstRow_, firstCol_, lastRow_, lastCol_);
  }
  int32_t Input1Row() const { return input1Row_; }
  int32_t Input1Col() const { return input1Col_; }
  int32_t Input2Row() const { return input2Row_; }
  int32_t Input2Col() const { return input2Col_; }

  /// A copied anchor's table moves with it; an input pushed off the sheet becomes deleted. XLS
  /// error 49 or 50 when the range leaves the sheet.
  void ArrangeCopyRange(int32_t rowOffset, int32_t colOffset);
  /// Follows `rowCount` (`colCount`) copies of `range` inserted (negative: deleted); an input
  /// whose cell is deleted becomes deleted.
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
  /// Follows a move of `range` to (newRow, newCol) that takes the whole table; inputs move only
  /// when they lie in the range. XLS error 70 when the range holds only part of the table
  /// (callers refuse that before anything changes; this is the last guard).
  void ArrangeMoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol);
  /// Inputs lying in `range` follow its move by the offsets; the table stays.
  void ArrangeMovedInputs(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset);

 private:
  TTableRecord() = default;
  void IncRowToMax(int32_t& row, int32_t& col, int32_t flag, int32_t delta);
  void IncColToMax(int32_t& row, int32_t& col, int32_t flag, int32_t delta);

  int32_t id_ = BiffId::kTable;
  int32_t options_ = 0;
  int32_t firstRow_ = 0, lastRow_ = 0, firstCol_ = 0, lastCol_ = 0;
  int32_t input1Row_ = -1, input1Col_ = -1, input2Row_ = -1, input2Col_ = -1;
};

/// A formula cell. Knows its own position, owns its tokens and, on an anchor, its ARRAY or TABLE
/// record. The cached result is what reading the workbook reports until the sheet's formula cache
/// recalculates it; the cell takes part in that as an IFormulaCell.
class TFormulaRecord : public TCellRecord, public IFormulaCell {
 public:
  static constexpr int32_t kAlwaysCalc = 0x0001;
  static constexpr int32_t kCalcOnLoad = 0x0002;
  static constexpr int32_t kShared = 0x0008;

  /// From a FORMULA body (row, column, XF, result, options, chn, expression). Raises XLS error 14
  /// when the body is shorter than its fixed part and ETokenException when the expression does
  /// not parse. A string result stays empty until SetFormulaValue gives the STRING record's text.
  static TFormulaRecord* CreateFromBiff8(const TFormulaContext& context, TByteSpan data);
  /// A formula set from text or read from XLSX: recalculated, with an ARRAY record over
  /// `arrayRange` when `arrayTokens` are given.
  TFormulaRecord(int32_t row, int32_t col, std::unique_ptr<TParsedTokenList> tokens,
                 const TSingleFormulaValue& result, int32_t options,
                 std::unique_ptr<TParsedTokenList> arrayTokens, const TXlsCellRange& arrayRange,
                 int32_t arrayOptions, bool bx);
  ~TFormulaRecord() override;

  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return BiffId::kFormula; }
  /// The body after row, column and XF, then the ARRAY, TABLE and STRING records that go with
  /// it. A DateTime result is written as its serial in the workbook's date system.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override;
  int32_t TotalSizeNoHeaders() override;
  bool Get_AllowCopyOnOnlyFormula() const override { return true; }
  int32_t GetPxlId() const override { return 6; }
  TFormulaRecord* AsFormulaRecord() override { return this; }
  /// The formula in the format's token form with its cached result (and a text result's STRING)
  /// when the save lends a converter and the form can hold the formula. Otherwise (array and
  /// table formulas, array constants, other workbooks, rows or columns past the format's grid)
  /// the cached value is written as a plain cell: NUMBER, BOOLERR, nothing for Empty, else a
  /// text cell.
  void SaveFormulaToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row, int32_t xf,
                        int32_t col) override;
  /// Own position and table follow `rowCount` (`colCount`) copies of `range` inserted
  /// (negative: deleted) on the formula's sheet. XLS error 49 or 50 past the sheet.
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
  /// Own position follows the copy; the table moves with it.
  void ArrangeCopyRange(int32_t rowOffset, int32_t colOffset, TSheetInfo* sheetInfo) override;
  /// Own position follows a move of `range` by the offsets; the table moves with it, its inputs
  /// only when they lie in the range.
  void ArrangeMoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset);
  /// Kind Formula: the text ("=" and the formula; "{=...}" on every cell of an array formula or
  /// what-if table; "=#N/A" when the tokens have no text; empty with kValueSkipFormulaText),
  /// the cached result and the array span.
  void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) override;
  /// The formula text without "=" (the array's own formula and "TABLE(...)" for members of an
  /// array or table). Raises ETokenException when the tokens have no text.
  UString FormulaText(ICellList* cellList) const;
  /// The result as a number, with its kind and error code: the what-if value while a what-if
  /// table is calculated (Get_WhatIfFormulaValue), else the cached result.
  double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) override;
  /// Raises the core internal error: the XLSX cell writer writes XlsxForm instead.
  void SaveToXlsx(TOpenXmlWriter& writer, int32_t row, ICellList* cellList, bool dates1904,
                  bool isDateFormat) override;
  /// The XLSX form of the cell: `t` and `v` by the cached result (a DateTime as its serial, or
  /// ISO 8601 text under a date format; Empty writes no `v`), and the `f` element: none for a
  /// member of an array or table that does not anchor it, the array's or table's attributes on
  /// the anchor, else the formula text in A1 notation (the only one XLSX knows) with the names
  /// and sheets of `context`. A formula without text writes an empty `f`. `cellList` (may be
  /// null) finds the anchors of array and table members.
  void XlsxForm(ICellList* cellList, const TFormulaContext& context, bool dates1904,
                bool isDateFormat, TXlsxCellForm& value, TXlsxFormulaForm& formula) const;

  // ---- results

  /// A string result read from the STRING record after the FORMULA record.
  void SetFormulaValue(const UString& text);
  /// Number, DateTime, String, Boolean and Error are kept; Empty and a missing argument become
  /// the Number 0; references and ranges become #N/A.
  void SetFormulaResult(const TSingleFormulaValue& value);
  const TSingleFormulaValue& Get_FormulaResult() const { return result_; }
  /// Sets the result as read, without the conversions of SetFormulaResult (a loaded cell's
  /// value given to the formula created ahead of it).
  void SetCachedResult(const TSingleFormulaValue& value) { result_ = value; }
  void ClearResult();
  void ClearChn() {
    chn_ = {};
    hasChn_ = false;
  }
  /// The 8 result bytes of the FORMULA record. A DateTime writes its serial in the given date
  /// system and an Empty result the empty text (a formula read without a value).
  std::array<uint8_t, 8> FormulaResultAsByteArray(bool dates1904) const;
  bool Get_HasStringRecord() const;
  /// The STRING record of the result, or null when there is none.
  std::unique_ptr<TStringRecordData> Get_StringRecord() const;

  // ---- formula

  int32_t Get_Row() const { return row_; }
  int32_t Get_Col() const { return col_; }
  void SetPosition(int32_t row, int32_t col) {
    row_ = row;
    col_ = col;
  }
  int32_t Get_Options() const { return options_; }
  const TParsedTokenList& GetData() const { return *tokens_; }
  /// The tokens to rewrite in place when the cells they refer to move. Whoever moves their
  /// references without recording the bounds again frees the bounds (FreeBounds).
  TParsedTokenList& Get_Tokens() {
    FormulaChanged();
    return *tokens_;
  }
  /// Where the references lay when reference maintenance last arranged them (the formula's
  /// array included); null until then, or after a change that did not record them.
  const TFormulaBounds* Get_Bounds() const { return bounds_.get(); }
  /// Creates the bounds, or clears them, for the engine to record the references into.
  TFormulaBounds& ClearBounds();
  void FreeBounds() { bounds_.reset(); }
  /// Frees the bounds when they record any sheet: sheets are about to move.
  void ClearBoundsToExternalSheets();
  std::unique_ptr<TParsedTokenList> CloneData() const;
  /// True when the tokens are one EXP token: the anchor as row << 32 | column.
  bool IsExp(int64_t& key) const;
  bool Get_IsArrayFormula() const { return tokens_->IsArrayFormula(); }
  bool Get_IsTableFormula() const;
  /// The 1x1 top-left span without a cell list; otherwise the span of the array or table the
  /// cell belongs to, top-left only on the cell that holds its record.
  TFormulaSpan GetSpan(ICellList* cellList) const;
  TArrayRecord* Get_Array() const { return array_.get(); }
  void SetArray(TArrayRecord* array) { array_.reset(array); }
  TTableRecord* Get_Table() const { return table_.get(); }
  void SetTable(TTableRecord* table) { table_.reset(table); }
  /// Makes the cell its own formula from the shared tokens: a copy of them (unless they are the
  /// cell's own), the shared option bit cleared, and the relative references of the shared form
  /// placed for this cell on a grid of `gridRows` x `gridCols` (the file's). XLS error 8
  /// (1-based row, column, token id) when a token cannot be placed.
  void MixShared(const TParsedTokenList& sharedTokens,
                 int32_t gridRows = TVzConsts::kXlsLastRow + 1,
                 int32_t gridCols = TVzConsts::kXlsLastCol + 1);

  // ---- calculation (IFormulaCell)

  const TParsedTokenList& GetFormulaTokens() const override { return *tokens_; }
  const TParsedTokenList* GetArrayFormulaTokens(int32_t& rows, int32_t& cols) const override;
  /// The ARRAY record's GetValueAndRecalc.
  bool GetArrayValueAndRecalc(const TWorkbookInfo& info, TCalcState& state,
                              std::shared_ptr<const TCalcArray>& result) override;
  int32_t GetFormulaRow() const override { return row_; }
  int32_t GetFormulaCol() const override { return col_; }
  const TSingleFormulaValue& GetFormulaResult() const override { return result_; }
  void SetRecalculatedResult(const TSingleFormulaValue& value) override;
  bool Get_Recalculated() const override { return recalculated_; }
  void Set_Recalculated(bool value) override;
  bool Get_Recalculating() const override { return recalculating_; }
  void Set_Recalculating(bool value) override { recalculating_ = value; }
  void ClearFormulaResult() override { ClearResult(); }
  bool IsTableAnchor() const override { return table_ != nullptr; }
  bool GetWhatIfTable(TCalcWhatIfTable& table) const override;
  bool Get_HasSubtotal() const override { return hasSubtotal_; }
  bool Get_HasAggregate() const { return hasAggregate_; }
  bool Get_bx() const { return bx_; }
  void Set_bx(bool value) { bx_ = value; }
  /// Looks for SUBTOTAL and AGGREGATE calls in the tokens.
  void FindSubtotal();

 private:
  TFormulaRecord() = default;
  /// True when the tokens name the anchor of an array formula or what-if table the list holds.
  bool NamesAnchor(ICellList* cellList) const;

  std::unique_ptr<TParsedTokenList> tokens_;
  std::array<uint8_t, 4> chn_{};
  bool hasChn_ = false;
  bool recalculated_ = false;
  bool recalculating_ = false;
  bool hasSubtotal_ = false;
  bool hasAggregate_ = false;
  bool bx_ = false;
  std::unique_ptr<TTableRecord> table_;
  std::unique_ptr<TArrayRecord> array_;
  std::unique_ptr<TFormulaBounds> bounds_;
  int32_t row_ = 0;
  int32_t col_ = 0;
  TSingleFormulaValue result_;
  int32_t options_ = 0;
};

/// A formula shared by a block of cells, as its SHRFMLA record holds it.
struct TSharedFormula {
  int64_t Key = 0;  ///< anchor row << 32 | anchor column
  std::unique_ptr<TParsedTokenList> Tokens;
};

/// The shared formulas of the sheet being loaded, by anchor key. The first formula for a key
/// stays.
class TShrFmlaRecordList {
 public:
  void Add(std::unique_ptr<TSharedFormula> formula);
  /// The shared formula of a key, or null.
  const TSharedFormula* TryGetValue(int64_t key) const;

 private:
  std::unordered_map<int64_t, std::unique_ptr<TSharedFormula>> formulas_;
};

/// A SHRFMLA body parsed for the formula `pending` (the cell read before it): its tokens are
/// kept under the pending cell's EXP key and the pending cell is expanded with them. XLS error 4
/// when there is no pending cell or its tokens are not one EXP token.
void LoadSharedFormula(const TFormulaContext& context, TByteSpan data, TFormulaRecord* pending,
                       TShrFmlaRecordList& list);
