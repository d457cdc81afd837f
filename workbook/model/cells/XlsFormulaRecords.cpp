/*
 * Holds formula cells of BIFF8 sheets in memory together with what hangs on them: array formulas,
 * what-if tables, shared formulas and cached text results. A formula record owns its parsed
 * tokens; the anchor cell of an array or table also owns the array or table record, while member
 * cells carry just a token naming the anchor, which is looked up through the cell list. On
 * loading, a FORMULA is parsed first and a shared formula read after it replaces that cell's
 * tokens. Saving writes the cell, then its array or table, then its text. Calculation caches array
 * results until the formula is marked for recalculation.
 */
#include "workbook/model/cells/XlsFormulaRecords.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/TextToValue.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaCalc.h"
#include "workbook/formula/FormulaFunctions.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kErrInvalidFile = 4;
constexpr int32_t kErrFormulaNotSupported = 8;
constexpr int32_t kErrTableMove = 70;
constexpr int32_t kFormulaFixedSize = 22;  // row, column, XF, result, options, chn, length
// Two row words, two column bytes, options, chn and the token length: 4 + 2 + 2 + 4 + 2 bytes. The
// tokens start right after them, at offset 14.
constexpr int32_t kArrayFixedSize = 14;
// Both limits keep 16-bit characters whole. The first record holds 4 header bytes, a length word
// and an option byte, so characters take 8223 - 7 = 8216 bytes, an even number, and a CONTINUE
// takes 8218, even as well. Changing one to an odd count of character bytes would split a
// character between two records.
constexpr size_t kMaxStringRecord = 8223;    // a whole record, header included
constexpr size_t kContinueCharBytes = 8218;  // character bytes after a CONTINUE's option byte

// Little-endian and without a bounds check, so a caller must compare the data size with the
// record's fixed part before reading words.
uint16_t U16(TByteSpan data, size_t at) {
  return static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
}

// Keeps the low 16 bits of the value; the two bytes must already exist in the buffer.
void Put16(TBytes& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The row fills the high 32 bits and the column the low ones: row 2, column 3 gives 2 * 2^32 + 3 =
// 8589934595. The column is made unsigned first, because a negative one would be sign-extended and
// overwrite the row half.
int64_t AnchorKey(int32_t row, int32_t col) {
  return (static_cast<int64_t>(row) << 32) | static_cast<uint32_t>(col);
}

}  // namespace

// ---- TStringRecordData

TStringRecordData::TStringRecordData(const UString& text) {
  // The text is laid out once as a single long string with a 2-byte length, behind 4 spare bytes
  // for the record header, and cut into records afterwards. The length word thus sits at 4, the
  // option byte at 6 and the characters from 7 on.
  const TExcelString str = TExcelString::Create(nullptr, 2, text, {}, false);
  TBytes buffer(4 + static_cast<size_t>(str.TotalSize()));
  str.CopyToPtr(buffer, 4);
  const size_t total = buffer.size();
  // One record up to the limit, then one CONTINUE per started chunk. A total of 20000 gives 1 +
  // (20000 - 8223 + 8217) / 8218 = 1 + 2 = 3 records, which carry 8223, 8218 and 3559 bytes of the
  // buffer.
  const size_t expected =
      total <= kMaxStringRecord
          ? 1
          : 1 + (total - kMaxStringRecord + kContinueCharBytes - 1) / kContinueCharBytes;
  if (total <= kMaxStringRecord) {
    Put16(buffer, 0, BiffId::kString);
    Put16(buffer, 2, static_cast<uint32_t>(total - 4));
    records_.push_back(std::move(buffer));
  } else {
    // The spare header bytes are part of this slice, so the length word stored is the slice less
    // 4. The length inside the string still counts the whole text, not just the part in this
    // record.
    TBytes first(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kMaxStringRecord));
    Put16(first, 0, BiffId::kString);
    Put16(first, 2, static_cast<uint32_t>(kMaxStringRecord - 4));
    records_.push_back(std::move(first));
    // Each CONTINUE repeats the option byte, since the character width has to be stated again
    // where the text resumes. That byte is why a record is 5 + chunk bytes long and its length
    // word says chunk + 1.
    const uint8_t optionByte = buffer[6];
    for (size_t at = kMaxStringRecord; at < total; at += kContinueCharBytes) {
      const size_t chunk = std::min(kContinueCharBytes, total - at);
      TBytes record(5 + chunk);
      Put16(record, 0, BiffId::kContinue);
      Put16(record, 2, static_cast<uint32_t>(chunk + 1));
      record[4] = optionByte;
      std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), chunk, record.begin() + 5);
      records_.push_back(std::move(record));
    }
  }
  // The loop and the formula above count the records independently; a mismatch means the limits
  // were changed in one place and not in the other.
  if (records_.size() != expected) TVzMessages::ThrowException(VzErr::InternalError);
}

// The identifier and length are read back from the stored bytes and go through WriteHeader, so
// just the data from offset 4 on is written raw.
void TStringRecordData::SaveToStream(IDataStream& dataStream) const {
  for (const TBytes& record : records_) {
    dataStream.WriteHeader(U16(record, 0), U16(record, 2));
    dataStream.Write(record, 4, record.size() - 4);
  }
}

// Headers are included, which lets TFormulaRecord::TotalSize add this number without a further 4
// bytes per record.
int32_t TStringRecordData::Get_Length() const {
  size_t length = 0;
  for (const TBytes& record : records_) length += record.size();
  return static_cast<int32_t>(length);
}

// ---- TStringRecord

UString TStringRecord::Value() const {
  // The string reader takes a non-const record, hence the cast. Record pointer and position are
  // locals, so each call decodes from the start of the data again.
  TxBaseRecord* record = const_cast<TStringRecord*>(this);
  int32_t pos = 0;
  return TExcelString::Create(2, record, pos, false).Value;
}

// ---- TArrayRecord

TArrayRecord* TArrayRecord::CreateFromBiff8(const TFormulaContext& context, int32_t id,
                                            TByteSpan data) {
  // The size is checked before any word is read. The new record is then held by an owning pointer,
  // so a token list that fails to parse frees it, and ownership passes to the caller at the
  // release on the last line.
  if (data.size() < kArrayFixedSize) ThrowRecordError(id, static_cast<int64_t>(data.size()));
  auto* array = new TArrayRecord();
  TRecordPtr<TArrayRecord> owned(array);
  array->id_ = id;
  array->firstRow_ = U16(data, 0);
  array->lastRow_ = U16(data, 2);
  array->firstCol_ = data[4];
  array->lastCol_ = data[5];
  array->options_ = U16(data, 6);
  std::copy_n(data.begin() + 8, 4, array->chn_.begin());
  array->hasChn_ = true;
  // The token length is the word at 12. Row and column are passed as -1 because the tokens belong
  // to a range, where a FORMULA passes the position of its own cell.
  array->tokens_ =
      TTokenManipulator::CreateFromBiff8(context, data, 14, U16(data, 12), -1, -1, nullptr);
  array->tokens_->SetArrayFormula(true);
  return owned.release();
}

TArrayRecord::TArrayRecord(int32_t id, std::unique_ptr<TParsedTokenList> tokens,
                           const TXlsCellRange& range, int32_t options)
    : id_(id),
      firstRow_(range.Top),
      lastRow_(range.Bottom),
      firstCol_(range.Left),
      lastCol_(range.Right),
      tokens_(std::move(tokens)),
      options_(options) {}

// A copy stands in another place and so must be calculated anew: the result is dropped and both
// calculation marks are cleared. MemberwiseClone, in contrast, keeps them.
TBaseRecord* TArrayRecord::DoCopyTo(TSheetInfo*) {
  auto* copy = static_cast<TArrayRecord*>(MemberwiseClone());
  copy->recalculated_ = false;
  copy->recalculating_ = false;
  copy->result_.reset();
  return copy;
}

// The tokens are cloned deeply, but the result is a shared pointer to a constant array, so both
// records may hold the same one. Recalculating either replaces its pointer and leaves the other's
// result alone.
TBaseRecord* TArrayRecord::MemberwiseClone() const {
  auto* copy = new TArrayRecord();
  copy->id_ = id_;
  copy->firstRow_ = firstRow_;
  copy->lastRow_ = lastRow_;
  copy->firstCol_ = firstCol_;
  copy->lastCol_ = lastCol_;
  copy->hasChn_ = hasChn_;
  copy->chn_ = chn_;
  copy->tokens_ = std::make_unique<TParsedTokenList>(tokens_->Clone());
  copy->options_ = options_;
  copy->recalculated_ = recalculated_;
  copy->recalculating_ = recalculating_;
  copy->result_ = result_;
  return copy;
}

bool TArrayRecord::GetValueAndRecalc(const TWorkbookInfo& info, TCalcState& state,
                                     std::shared_ptr<const TCalcArray>& result) {
  // A finished result is handed out from the cache until Set_Recalculated(false) opens the array
  // again. All cells of the array therefore share one evaluation.
  if (!recalculated_) {
    if (recalculating_) SetArrResult(TVzFormulaErrorValue::ErrRef);
    recalculating_ = true;
    bool complete = true;
    try {
      std::shared_ptr<const TCalcArray> value;
      complete = TFormulaCalc::EvaluateArray(*tokens_, info, state, value);
      if (complete) result_ = std::move(value);
    } catch (const EUnsupportedFormula&) {
      // An unsupported formula is passed on to the caller instead of being turned into an error
      // value. The running mark must come off first, or the next call would take the array for one
      // still being calculated.
      recalculating_ = false;
      throw;
    } catch (const std::exception&) {
      // The engine's own exception or a fault of the calculation: the array reads #N/A.
      SetArrResult(TVzFormulaErrorValue::ErrNA);
    }
    recalculating_ = false;
    // An evaluation that could not finish leaves the caller's result untouched and the array
    // marked as not calculated, so a later call evaluates it again.
    if (!complete) return false;
    recalculated_ = true;
  }
  result = result_;
  return true;
}

void TArrayRecord::SetArrResult(TVzFormulaErrorValue code) {
  // The error is stored as a 1 x 1 array, the same type a successful evaluation leaves, so the
  // code that hands out the result needs no separate error path.
  auto array = std::make_shared<TCalcArray>();
  array->Rows = array->Cols = 1;
  array->Items.push_back(TCalcValue::Error(code));
  result_ = std::move(array);
}

void TArrayRecord::SaveToStream(IDataStream&, TSaveData&, int32_t) {
  // An ARRAY is written through the overload taking both row and column, which
  // TFormulaRecord::SaveToStream calls; reaching this one is a programming error.
  TVzMessages::ThrowException(VzErr::InternalError);
}

void TArrayRecord::SaveToStream(IDataStream& dataStream, int32_t row, int32_t col) const {
  // The array is placed at the row and column handed in, and the stored range gives just its size:
  // row 4 with 3 rows ends at 4 + 3 - 1 = 6. Both ends are checked before the header goes out, so
  // a refused array leaves no half-written record.
  const int32_t lastRow = row + Get_RowCount() - 1;
  const int32_t lastCol = col + Get_ColCount() - 1;
  Biff8Utils::CheckRow(lastRow);
  Biff8Utils::CheckCol(lastCol);
  TBytes expression;
  TTokenManipulator::SaveToStream(expression, *tokens_);
  // The expression starts with its own length word, which kArrayFixedSize counts too, so 2 is
  // taken off to avoid counting it twice: 12 fixed bytes plus the expression.
  dataStream.WriteHeader(static_cast<uint16_t>(id_),
                         static_cast<uint16_t>(kArrayFixedSize - 2 + expression.size()));
  dataStream.WriteRow(row);
  dataStream.WriteRow(lastRow);
  // Two column bytes written as one little-endian word, the first column in the low byte. Columns
  // 1 to 3 give 3 * 256 + 1 = 769, stored as bytes 1 and 3, as CreateFromBiff8 reads them at
  // offsets 4 and 5.
  dataStream.Write16(static_cast<uint16_t>(lastCol * 256 + col));
  dataStream.Write16(static_cast<uint16_t>(options_));
  // The chn bytes go back as read while the array still has the result it was loaded with; after a
  // recalculation, or without loaded bytes, zeros are written. TFormulaRecord follows the same
  // rule.
  if (hasChn_ && !recalculated_) {
    dataStream.WriteMem(chn_.data(), chn_.size());
  } else {
    dataStream.Write32(0u);
  }
  dataStream.Write(expression, expression.size());
}

int32_t TArrayRecord::TotalSizeNoHeaders() {
  return kArrayFixedSize + TTokenManipulator::TotalSizeWithArray(*tokens_);
}

// ---- TTableRecord

namespace {

// An input outside 0..limit becomes deleted: both coordinates -1 and its flag set.
void CheckInput(int32_t value, int32_t limit, int32_t& row, int32_t& col, int32_t& options,
                int32_t flag) {
  // A flag that is already set counts as out of range, so an input marked deleted gets -1
  // coordinates whatever position it had. The methods that move inputs rely on this and test just
  // for a negative column.
  if (value < 0 || value > limit || (options & flag) != 0) {
    row = -1;
    col = -1;
    options |= flag;
  }
}

}  // namespace

TTableRecord* TTableRecord::CreateFromBiff8(int32_t id, TByteSpan data) {
  if (data.size() < 16) ThrowRecordError(id, static_cast<int64_t>(data.size()));
  auto* table = new TTableRecord();
  table->id_ = id;
  table->firstRow_ = U16(data, 0);
  table->lastRow_ = U16(data, 2);
  table->firstCol_ = data[4];
  table->lastCol_ = data[5];
  table->options_ = U16(data, 6) & ~0x0002;
  table->input1Row_ = U16(data, 8);
  table->input1Col_ = U16(data, 10);
  table->input2Row_ = U16(data, 12);
  table->input2Col_ = U16(data, 14);
  // A row word cannot pass 65535, the last BIFF8 row, so the column alone needs checking. A column
  // word of 65535 lies beyond the limit and turns the input into a deleted one.
  CheckInput(table->input1Col_, TVzConsts::kXlsLastCol, table->input1Row_, table->input1Col_,
             table->options_, kDeleted1);
  CheckInput(table->input2Col_, TVzConsts::kXlsLastCol, table->input2Row_, table->input2Col_,
             table->options_, kDeleted2);
  return table;
}

TTableRecord::TTableRecord(int32_t id, int32_t options, int32_t firstRow, int32_t firstCol,
                           int32_t lastRow, int32_t lastCol, int32_t input1Row, int32_t input1Col,
                           int32_t input2Row, int32_t input2Col)
    : id_(id),
      options_(options),
      firstRow_(firstRow),
      lastRow_(lastRow),
      firstCol_(firstCol),
      lastCol_(lastCol),
      input1Row_(input1Row),
      input1Col_(input1Col),
      input2Row_(input2Row),
      input2Col_(input2Col) {}

// A table record holds no calculated value, so nothing has to be reset. The copy keeps the
// source's positions until ArrangeCopyRange shifts it.
TBaseRecord* TTableRecord::DoCopyTo(TSheetInfo*) { return MemberwiseClone(); }

TBaseRecord* TTableRecord::MemberwiseClone() const {
  return new TTableRecord(id_, options_, firstRow_, firstCol_, lastRow_, lastCol_, input1Row_,
                          input1Col_, input2Row_, input2Col_);
}

void TTableRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  // Inputs the file cannot hold are written as deleted; the record itself keeps them.
  int32_t options = options_;
  // Working on locals keeps an input beyond the old format's limits intact in memory, so saving to
  // that format does not damage the model.
  int32_t r1 = input1Row_, c1 = input1Col_, r2 = input2Row_, c2 = input2Col_;
  // Row and column are checked one after the other. When the row fails, the flag it sets makes the
  // column check fail too, so the pair stays at -1.
  CheckInput(r1, TVzConsts::kXlsLastRow, r1, c1, options, kDeleted1);
  CheckInput(c1, TVzConsts::kXlsLastCol, r1, c1, options, kDeleted1);
  CheckInput(r2, TVzConsts::kXlsLastRow, r2, c2, options, kDeleted2);
  CheckInput(c2, TVzConsts::kXlsLastCol, r2, c2, options, kDeleted2);
  dataStream.WriteHeader(static_cast<uint16_t>(id_), 16);
  // The range comes from the table's own fields, which the Arrange methods keep up to date, where
  // an ARRAY is placed from the position handed in.
  dataStream.WriteRow(firstRow_);
  dataStream.WriteRow(lastRow_);
  dataStream.WriteColByte(firstCol_);
  dataStream.WriteColByte(lastCol_);
  dataStream.Write16(static_cast<uint16_t>(options));
  // A deleted input's -1 is written as 65535, which CreateFromBiff8 finds past the last column and
  // reads back as deleted.
  for (int32_t v : {r1, c1, r2, c2}) dataStream.Write16(static_cast<uint16_t>(v));
}

void TTableRecord::IncRowToMax(int32_t& row, int32_t& col, int32_t flag, int32_t delta) {
  // A deleted input stays deleted. One pushed off the sheet becomes deleted instead of stopping
  // the edit, whereas the table's own cells are moved through IncRef with an error number. Both
  // coordinates are passed because deletion resets the pair.
  if (col < 0) return;
  row += delta;
  CheckInput(row, TVzConsts::Get_Max_Rows(), row, col, options_, flag);
}

void TTableRecord::IncColToMax(int32_t& row, int32_t& col, int32_t flag, int32_t delta) {
  if (col < 0) return;
  col += delta;
  CheckInput(col, TVzConsts::Get_Max_Columns(), row, col, options_, flag);
}

void TTableRecord::ArrangeCopyRange(int32_t rowOffset, int32_t colOffset) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  // The table's cells and its inputs shift by the same offsets. If the row step deletes an input,
  // its column becomes -1 and the column step that follows leaves it alone.
  TCellRecord::IncRef(firstRow_, rowOffset, maxRow, 49);
  TCellRecord::IncRef(lastRow_, rowOffset, maxRow, 49);
  TCellRecord::IncRef(firstCol_, colOffset, maxCol, 50);
  TCellRecord::IncRef(lastCol_, colOffset, maxCol, 50);
  IncRowToMax(input1Row_, input1Col_, kDeleted1, rowOffset);
  IncColToMax(input1Row_, input1Col_, kDeleted1, colOffset);
  IncRowToMax(input2Row_, input2Col_, kDeleted2, rowOffset);
  IncColToMax(input2Row_, input2Col_, kDeleted2, colOffset);
}

void TTableRecord::ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount,
                                      int32_t colCount) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  // Counts are multiples of the range's size, and negative ones delete: a 2-row range inserted 3
  // times shifts by 6 rows, and with a count of -1 by -2.
  const int32_t rows = range.Get_RowCount() * rowCount;
  const int32_t cols = range.Get_ColCount() * colCount;
  // Cells shift down only inside the range's columns, so the table moves only when all its columns
  // lie there. First and last row are tested separately, so an edge above the range stays put. The
  // column case below mirrors this.
  if (rows != 0 && range.HasCol(firstCol_) && range.HasCol(lastCol_)) {
    if (firstRow_ >= range.Top) TCellRecord::IncRef(firstRow_, rows, maxRow, 49);
    if (lastRow_ >= range.Top) TCellRecord::IncRef(lastRow_, rows, maxRow, 49);
  }
  if (cols != 0 && range.HasRow(firstRow_) && range.HasRow(lastRow_)) {
    if (firstCol_ >= range.Left) TCellRecord::IncRef(firstCol_, cols, maxCol, 50);
    if (lastCol_ >= range.Left) TCellRecord::IncRef(lastCol_, cols, maxCol, 50);
  }
  // Cells deleted (negative counts) take an input among them away: the cell that moves up or
  // left into its place is another value.
  const bool deletes = rows < 0 || cols < 0;
  auto moveInput = [&](int32_t& row, int32_t& col, int32_t flag) {
    if (col < 0) return;
    if (deletes && range.Contains(row, col)) {
      // The value -1 against a limit of 0 is out of range on purpose: it makes CheckInput mark the
      // input deleted. With rows 2 to 4 deleted, an input in row 3 ends here, while one in row 6
      // moves up to row 3.
      CheckInput(-1, 0, row, col, options_, flag);
      return;
    }
    if (rows != 0 && range.HasCol(col) && row >= range.Top) IncRowToMax(row, col, flag, rows);
    // The row shift may just have deleted the input, leaving -1 in both coordinates, which must
    // not be compared with the range again.
    if (col < 0) return;
    if (cols != 0 && range.HasRow(row) && col >= range.Left) IncColToMax(row, col, flag, cols);
  };
  moveInput(input1Row_, input1Col_, kDeleted1);
  moveInput(input2Row_, input2Col_, kDeleted2);
}

void TTableRecord::ArrangeMoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol) {
  const int32_t rowDelta = newRow - range.Top;
  const int32_t colDelta = newCol - range.Left;
  // Three cases: a table wholly inside the range moves with it, one partly inside raises an error
  // before anything of it changes, and one outside stays. In the first and last case the inputs
  // are still treated on their own, since they may lie in the moved cells when the table does not.
  const bool wholeTable = range.HasRow(firstRow_) && range.HasRow(lastRow_) &&
                          range.HasCol(firstCol_) && range.HasCol(lastCol_);
  if (wholeTable) {
    TCellRecord::IncRef(firstRow_, rowDelta, TVzConsts::Get_Max_Rows(), 49);
    TCellRecord::IncRef(lastRow_, rowDelta, TVzConsts::Get_Max_Rows(), 49);
    TCellRecord::IncRef(firstCol_, colDelta, TVzConsts::Get_Max_Columns(), 50);
    TCellRecord::IncRef(lastCol_, colDelta, TVzConsts::Get_Max_Columns(), 50);
  } else if (range.Meets(Range())) {
    XlsMessages::ThrowException(kErrTableMove);
  }
  ArrangeMovedInputs(range, rowDelta, colDelta);
}

void TTableRecord::ArrangeMovedInputs(const TXlsCellRange& range, int32_t rowOffset,
                                      int32_t colOffset) {
  auto moveInput = [&](int32_t& row, int32_t& col, int32_t flag) {
    // The input is tested at its position before the move, once for both directions. If the row
    // step takes it off the sheet, the column step finds it deleted and does nothing.
    if (col < 0 || !range.Contains(row, col)) return;
    IncRowToMax(row, col, flag, rowOffset);
    IncColToMax(row, col, flag, colOffset);
  };
  moveInput(input1Row_, input1Col_, kDeleted1);
  moveInput(input2Row_, input2Col_, kDeleted2);
}

// ---- TFormulaRecord

TFormulaRecord* TFormulaRecord::CreateFromBiff8(const TFormulaContext& context, TByteSpan data) {
  if (data.size() < kFormulaFixedSize) {
    ThrowRecordError(BiffId::kFormula, static_cast<int64_t>(data.size()));
  }
  auto* formula = new TFormulaRecord();
  // Owns the record while the tokens are parsed, so a failure there does not leak it; the caller
  // receives ownership at the release.
  TRecordPtr<TFormulaRecord> owned(formula);
  // Row and column must be set before the tokens are parsed, as they are passed to the parser.
  // FindSubtotal in turn needs the parsed tokens.
  formula->row_ = U16(data, 0);
  formula->col_ = U16(data, 2);
  formula->tokens_ = TTokenManipulator::CreateFromBiff8(
      context, data, kFormulaFixedSize, U16(data, 20), formula->row_, formula->col_, nullptr);
  formula->FindSubtotal();
  formula->options_ = U16(data, 14);
  std::copy_n(data.begin() + 16, 4, formula->chn_.begin());
  formula->hasChn_ = true;
  // The 8 result bytes start at offset 6. A top word of 0xFFFF would make the double a NaN, so the
  // format uses it to mark other results: the kind is then at offset 6 and a boolean or error code
  // at 8.
  if (U16(data, 12) != 0xFFFF) {
    double number = 0;
    std::memcpy(&number, data.data() + 6, sizeof(number));
    formula->result_ = TSingleFormulaValue::Create(number);
  } else {
    switch (data[6]) {
      case 0:
      case 3:
        // Kind 0 announces text that is stored outside this record, so the result starts as empty
        // text, to be filled through SetFormulaValue; kind 3 is text that really is empty.
        formula->result_ = TSingleFormulaValue::Create(UString());
        break;
      case 1:
        formula->result_ = TSingleFormulaValue::Create(data[8] == 1);
        break;
      case 2:
        if (TVzFormulaErrorValueRTTI(data[8])) {
          formula->result_ =
              TSingleFormulaValue::Create(static_cast<TVzFormulaErrorValue>(data[8]));
        }
        break;
      default:
        break;
    }
  }
  return owned.release();
}

TFormulaRecord::TFormulaRecord(int32_t row, int32_t col, std::unique_ptr<TParsedTokenList> tokens,
                               const TSingleFormulaValue& result, int32_t options,
                               std::unique_ptr<TParsedTokenList> arrayTokens,
                               const TXlsCellRange& arrayRange, int32_t arrayOptions, bool bx)
    : tokens_(std::move(tokens)),
      recalculated_(true),
      bx_(bx),
      row_(row),
      col_(col),
      options_(options) {
  // The token list is made non-null here, because the other methods dereference it without a test.
  if (!tokens_) tokens_ = std::make_unique<TParsedTokenList>();
  SetFormulaResult(result);
  if (arrayTokens) {
    array_ = std::make_unique<TArrayRecord>(BiffId::kArray, std::move(arrayTokens), arrayRange,
                                            arrayOptions);
  }
  FindSubtotal();
}

TFormulaRecord::~TFormulaRecord() = default;

TBaseRecord* TFormulaRecord::MemberwiseClone() const {
  auto* copy = new TFormulaRecord();
  // Tokens, table and array are cloned deeply, so the copy can be shifted or edited on its own.
  // The bounds are not carried over; the copy gets its own when ClearBounds is called.
  copy->tokens_ = CloneData();
  copy->chn_ = chn_;
  copy->hasChn_ = hasChn_;
  copy->recalculated_ = recalculated_;
  copy->hasSubtotal_ = hasSubtotal_;
  copy->hasAggregate_ = hasAggregate_;
  copy->bx_ = bx_;
  if (table_) copy->table_.reset(static_cast<TTableRecord*>(table_->MemberwiseClone()));
  if (array_) copy->array_.reset(static_cast<TArrayRecord*>(array_->MemberwiseClone()));
  copy->row_ = row_;
  copy->col_ = col_;
  copy->result_ = result_;
  copy->options_ = options_;
  return copy;
}

TBaseRecord* TFormulaRecord::DoCopyTo(TSheetInfo* sheetInfo) {
  auto* copy = static_cast<TFormulaRecord*>(MemberwiseClone());
  // The clone still holds the source's result, so it is emptied and marked for calculation. Its
  // array is replaced as well, since the one MemberwiseClone made keeps the old array result.
  copy->result_ = TSingleFormulaValue::Empty();
  copy->recalculated_ = false;
  if (array_) copy->array_.reset(static_cast<TArrayRecord*>(array_->DoCopyTo(sheetInfo)));
  return copy;
}

std::unique_ptr<TParsedTokenList> TFormulaRecord::CloneData() const {
  return std::make_unique<TParsedTokenList>(tokens_->Clone());
}

void TFormulaRecord::SetFormulaValue(const UString& text) {
  result_ = TSingleFormulaValue::Create(text);
}

void TFormulaRecord::SetFormulaResult(const TSingleFormulaValue& value) {
  switch (value.Kind) {
    case TSingleFormulaValueKind::Number:
    case TSingleFormulaValueKind::DateTime:
    case TSingleFormulaValueKind::StringValue:
    case TSingleFormulaValueKind::Boolean:
    case TSingleFormulaValueKind::Error:
      result_ = value;
      break;
    // An empty result or missing argument counts as the number 0, just as a formula that refers to
    // an empty cell shows 0. Kinds that a single cell cannot hold become #N/A in the default
    // branch.
    case TSingleFormulaValueKind::Empty:
    case TSingleFormulaValueKind::MissingArg:
      result_ = TSingleFormulaValue::Create(0.0);
      break;
    default:
      result_ = TSingleFormulaValue::Create(TVzFormulaErrorValue::ErrNA);
      break;
  }
}

void TFormulaRecord::ClearResult() {
  ClearChn();
  result_ = TSingleFormulaValue::Empty();
}

std::array<uint8_t, 8> TFormulaRecord::FormulaResultAsByteArray(bool dates1904) const {
  std::array<uint8_t, 8> bytes{};
  auto number = [&](double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  };
  // The marker for results other than numbers is set first, and a number then overwrites all 8
  // bytes. TRUE comes out as 1, 0, 1, 0, 0, 0, 255, 255, the layout CreateFromBiff8 reads.
  bytes[6] = 0xFF;
  bytes[7] = 0xFF;
  switch (result_.Kind) {
    case TSingleFormulaValueKind::Number:
      number(result_.AsNumber());
      break;
    case TSingleFormulaValueKind::DateTime:
      // A date-time is a number in the file: its serial in the workbook's date system.
      number(TVzDateTime::ToOADate(dates1904, result_.AsDateTime()));
      break;
    case TSingleFormulaValueKind::StringValue:
      // Kind 0 promises a text record after the formula and kind 3 does without one, so this
      // choice must agree with Get_HasStringRecord.
      bytes[0] = result_.AsString().empty() ? 3 : 0;
      break;
    case TSingleFormulaValueKind::Boolean:
      bytes[0] = 1;
      bytes[2] = result_.AsBoolean() ? 1 : 0;
      break;
    case TSingleFormulaValueKind::Error:
      bytes[0] = 2;
      bytes[2] = static_cast<uint8_t>(result_.AsError());
      break;
    case TSingleFormulaValueKind::Empty:
      // A formula read without a value (XLSX) has no result yet: the empty text says so
      // without inventing an error.
      bytes[0] = 3;
      break;
    default:
      bytes[0] = 2;
      bytes[2] = static_cast<uint8_t>(TVzFormulaErrorValue::ErrNA);
      break;
  }
  return bytes;
}

bool TFormulaRecord::Get_HasStringRecord() const {
  return result_.Kind == TSingleFormulaValueKind::StringValue && !result_.AsString().empty();
}

std::unique_ptr<TStringRecordData> TFormulaRecord::Get_StringRecord() const {
  if (!Get_HasStringRecord()) return nullptr;
  return std::make_unique<TStringRecordData>(result_.AsString());
}

int32_t TFormulaRecord::TotalSizeNoHeaders() {
  return kFormulaFixedSize + TTokenManipulator::TotalSizeWithArray(*tokens_);
}

int32_t TFormulaRecord::TotalSize() {
  // Has to match what SaveToStream puts out: the cell with its 4-byte header, the array or table
  // and the text record. The text record is built here just to be measured.
  int32_t size = TotalSizeNoHeaders() + 4;
  if (table_) size += table_->TotalSize();
  if (array_) size += array_->TotalSize();
  if (Get_HasStringRecord()) size += Get_StringRecord()->Get_Length();
  return size;
}

void TFormulaRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) {
  const bool dates1904 = saveData.ExcelFile && saveData.ExcelFile->Get_OptionsDates1904();
  const std::array<uint8_t, 8> result = FormulaResultAsByteArray(dates1904);
  // Writing starts at the result, offset 6 of the record: header, row, column and XF must already
  // be in the stream.
  dataStream.WriteMem(result.data(), result.size());
  dataStream.Write16(static_cast<uint16_t>(options_ & ~kCalcOnLoad));
  if (hasChn_ && !recalculated_) {
    dataStream.WriteMem(chn_.data(), chn_.size());
  } else {
    dataStream.Write32(0u);
  }
  TBytes expression;
  TTokenManipulator::SaveToStream(expression, *tokens_);
  dataStream.Write(expression, expression.size());
  // The array or table must follow its formula directly, and the text result comes after them. The
  // array is placed at the row being saved and the cell's own column.
  if (array_) array_->SaveToStream(dataStream, row, col_);
  if (table_) table_->SaveToStream(dataStream, saveData, row);
  if (auto str = Get_StringRecord()) str->SaveToStream(dataStream);
}

void TFormulaRecord::SaveFormulaToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row,
                                      int32_t xf, int32_t col) {
  constexpr uint8_t kPxlNumber = 3;
  constexpr uint8_t kPxlLabel = 4;
  constexpr uint8_t kPxlBoolErr = 5;
  constexpr uint8_t kPxlFormula = 6;
  constexpr uint8_t kPxlString = 7;
  auto position = [&](uint8_t kind) {
    pxlStream.WriteByte(kind);
    pxlStream.Write16(static_cast<uint16_t>(row));
    pxlStream.WriteByte(static_cast<uint8_t>(col));
    pxlStream.Write16(static_cast<uint16_t>(xf));
  };
  // When the tokens have a form in this format, the formula is written with its result; otherwise
  // the code below writes the cached result alone as a plain cell.
  if (const std::optional<TBytes> expression = PxlFormulaTokens(saveData, *tokens_)) {
    const bool dates1904 = saveData.ExcelFile && saveData.ExcelFile->Get_OptionsDates1904();
    const std::array<uint8_t, 8> result = FormulaResultAsByteArray(dates1904);
    position(kPxlFormula);
    pxlStream.Write(result);
    // The tokens are written whole, so the cell is no member of a shared formula.
    pxlStream.WriteByte(static_cast<uint8_t>(options_ & ~(kCalcOnLoad | kShared)));
    pxlStream.Write16(static_cast<uint16_t>(expression->size()));
    pxlStream.Write(*expression);
    // The result bytes announce a text of kind 0 under this same condition, so the string must
    // follow in exactly these cases. It is cut to the format's longest cell text.
    if (result_.Kind == TSingleFormulaValueKind::StringValue && !result_.AsString().empty()) {
      pxlStream.WriteByte(kPxlString);
      pxlStream.WriteString16(UStringView(result_.AsString()).substr(0, TPxlStream::kMaxCellText));
    }
    return;
  }
  switch (result_.Kind) {
    case TSingleFormulaValueKind::Empty:
      // Without a result there is nothing to show, so no cell is written.
      return;
    case TSingleFormulaValueKind::Number:
      position(kPxlNumber);
      pxlStream.WriteDouble(result_.AsNumber());
      return;
    case TSingleFormulaValueKind::Boolean:
      position(kPxlBoolErr);
      pxlStream.WriteByte(result_.AsBoolean() ? 1 : 0);
      // The last byte tells the two uses of this record apart: 0 after a boolean, 1 after an error
      // code.
      pxlStream.WriteByte(0);
      return;
    case TSingleFormulaValueKind::Error:
      position(kPxlBoolErr);
      pxlStream.WriteByte(static_cast<uint8_t>(result_.AsError()));
      pxlStream.WriteByte(1);
      return;
    // Text arrives here, and so do date-times, which are written as their simple text and not as a
    // number.
    default: {
      position(kPxlLabel);
      const UString text = TCellValue::FromSingleFormulaValue(result_).ToSimpleString();
      pxlStream.WriteString16(UStringView(text).substr(0, TPxlStream::kMaxCellText));
      return;
    }
  }
}

void TFormulaRecord::ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount,
                                        int32_t colCount) {
  // Only cells level with or below the range's top and inside its columns shift: a cell in row 9
  // with a 2-row range inserted 3 times at row 4 goes to row 15. An array needs no shift of its
  // own, as its place is taken from the cell when it is used.
  if (rowCount != 0 && row_ >= range.Top && range.HasCol(col_)) {
    TCellRecord::IncRef(row_, range.Get_RowCount() * rowCount, TVzConsts::Get_Max_Rows(), 49);
  }
  if (colCount != 0 && col_ >= range.Left && range.HasRow(row_)) {
    TCellRecord::IncRef(col_, range.Get_ColCount() * colCount, TVzConsts::Get_Max_Columns(), 50);
  }
  if (table_) table_->ArrangeInsertRange(range, rowCount, colCount);
}

void TFormulaRecord::ArrangeCopyRange(int32_t rowOffset, int32_t colOffset, TSheetInfo*) {
  TCellRecord::IncRef(row_, rowOffset, TVzConsts::Get_Max_Rows(), 49);
  TCellRecord::IncRef(col_, colOffset, TVzConsts::Get_Max_Columns(), 50);
  if (table_) table_->ArrangeCopyRange(rowOffset, colOffset);
}

void TFormulaRecord::ArrangeMoveRange(const TXlsCellRange& range, int32_t rowOffset,
                                      int32_t colOffset) {
  // The cell is shifted without being tested against the range, so this is meant for cells that
  // lie in the moved range. The table receives the new top-left corner instead of offsets.
  TCellRecord::IncRef(row_, rowOffset, TVzConsts::Get_Max_Rows(), 49);
  TCellRecord::IncRef(col_, colOffset, TVzConsts::Get_Max_Columns(), 50);
  if (table_) table_->ArrangeMoveRange(range, range.Top + rowOffset, range.Left + colOffset);
}

TFormulaSpan TFormulaRecord::GetSpan(ICellList* cellList) const {
  if (!cellList) return TFormulaSpan::Create();
  int32_t anchorRow = 0, anchorCol = 0;
  // A token naming an anchor is not proof of an array, since members of shared formulas carry it
  // too. The span is therefore taken from the array found at the anchor, and without one the cell
  // falls through to the single-cell answer.
  if (tokens_->IsExp(anchorRow, anchorCol)) {
    if (TArrayRecord* array = cellList->FoundArrayFormula(anchorRow, anchorCol)) {
      return TFormulaSpan::Create(array->Get_RowCount(), array->Get_ColCount(),
                                  anchorRow == row_ && anchorCol == col_);
    }
  } else if (tokens_->IsTable(anchorRow, anchorCol)) {
    if (TTableRecord* table = cellList->FoundTableFormula(anchorRow, anchorCol)) {
      const TXlsCellRange range = table->Range();
      return TFormulaSpan::Create(range.Get_RowCount(), range.Get_ColCount(),
                                  anchorRow == row_ && anchorCol == col_);
    }
  }
  if (array_) return TFormulaSpan::Create(array_->Get_RowCount(), array_->Get_ColCount(), true);
  return TFormulaSpan::Create();
}

namespace {

UString CellRefText(int32_t row, int32_t col) {
  // Positions are zero-based here and one-based in cell references: row 2, column 1 becomes B3.
  return TCellAddress::Create(row + 1, col + 1).Get_CellRef();
}

UString RangeText(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  UString text = CellRefText(top, left);
  // A range of one cell is written without a colon, as B3 and not B3:B3.
  if (bottom != top || right != left) text += u":" + CellRefText(bottom, right);
  return text;
}

// An input cell of a table: A1 as "B3", R1C1 as the absolute "R3C2" (an input is one fixed
// cell whatever cell of the table shows it).
UString InputCellText(int32_t row, int32_t col, bool r1c1) {
  if (!r1c1) return CellRefText(row, col);
  return TCellAddress::GetR1C1Ref(row + 1, col + 1, 0, 0, true, true);
}

// The inputs as the "TABLE(row input, column input)" text shows them: a one-input table names
// its input on the side its direction gives; a deleted input is left empty.
void TableInputTexts(const TTableRecord& table, bool r1c1, UString& first, UString& second) {
  // With B3 as the single input, a table whose input is a row reads TABLE(B3,) and one whose input
  // is a column reads TABLE(,B3). The side left out stays as the caller passed it, which is empty.
  const UString input1 = table.Get_IsDeleted1()
                             ? UString()
                             : InputCellText(table.Input1Row(), table.Input1Col(), r1c1);
  if (table.Get_Has2Entries()) {
    first = input1;
    second = table.Get_IsDeleted2() ? UString()
                                    : InputCellText(table.Input2Row(), table.Input2Col(), r1c1);
  } else if (table.Get_CellInputIsRow()) {
    first = input1;
  } else {
    second = input1;
  }
}

TFormulaContext ContextOf(ICellList* cellList) {
  return cellList ? cellList->Get_FormulaContext() : TFormulaContext{};
}

}  // namespace

UString TFormulaRecord::FormulaText(ICellList* cellList) const {
  const TFormulaContext context = ContextOf(cellList);
  const bool r1c1 = cellList && cellList->Get_FormulaR1C1();
  int32_t anchorRow = 0, anchorCol = 0;
  if (cellList && tokens_->IsExp(anchorRow, anchorCol)) {
    if (const TArrayRecord* array = cellList->FoundArrayFormula(anchorRow, anchorCol)) {
      // The array's tokens are converted relative to the anchor and not to this cell, so each
      // member shows the same text. If no array is found there, the cell's own array or tokens are
      // used below.
      return TFormulaConvertInternalToText::AsString(array->Tokens(), context, r1c1, anchorRow,
                                                     anchorCol);
    }
  } else if (cellList && tokens_->IsTable(anchorRow, anchorCol)) {
    if (const TTableRecord* table = cellList->FoundTableFormula(anchorRow, anchorCol)) {
      UString first, second;
      TableInputTexts(*table, r1c1, first, second);
      return u"TABLE(" + first + u"," + second + u")";
    }
  }
  if (array_) {
    return TFormulaConvertInternalToText::AsString(array_->Tokens(), context, r1c1, row_, col_);
  }
  return TFormulaConvertInternalToText::AsString(*tokens_, context, r1c1, row_, col_);
}

void TFormulaRecord::GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) {
  const TFormulaSpan span = GetSpan(cellList);
  UString text;
  if ((options & kValueSkipFormulaText) == 0) {
    try {
      // Every cell of an array formula or what-if table shows the braced formula of the whole.
      const bool braced = array_ || table_ || (cellList && NamesAnchor(cellList));
      const UString formula = FormulaText(cellList);
      text = braced ? u"{=" + formula + u"}" : u"=" + formula;
    } catch (const EVivuZedException&) {
      // A formula that cannot be turned into text shows as =#N/A, so that reading the cell still
      // delivers its cached result.
      text = u"=" + TFormulaMessages::ErrString(static_cast<int32_t>(TVzFormulaErrorValue::ErrNA));
    }
  }
  value = TCellValue(TFormula::Create(text, result_, span));
}

bool TFormulaRecord::NamesAnchor(ICellList* cellList) const {
  int32_t anchorRow = 0, anchorCol = 0;
  // The list must not be null; the callers test it first. Naming an anchor is not enough: an array
  // or table must be found there, which leaves out members of shared formulas.
  if (tokens_->IsExp(anchorRow, anchorCol)) {
    return cellList->FoundArrayFormula(anchorRow, anchorCol) != nullptr;
  }
  if (tokens_->IsTable(anchorRow, anchorCol)) {
    return cellList->FoundTableFormula(anchorRow, anchorCol) != nullptr;
  }
  return false;
}

double TFormulaRecord::GetNumericValue(TCellValueKind& kind, int32_t& errorCode) {
  return TExcelTypes::GetNumberFromObject(
      TCellValue::FromSingleFormulaValue(Get_WhatIfFormulaValue()), kind, errorCode);
}

void TFormulaRecord::SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) {
  // XLSX output goes through XlsxForm, which only fills in the value and formula forms and leaves
  // the writing to its caller.
  TVzMessages::ThrowException(VzErr::InternalError);
}

void TFormulaRecord::XlsxForm(ICellList* cellList, const TFormulaContext& context, bool dates1904,
                              bool isDateFormat, TXlsxCellForm& value,
                              TXlsxFormulaForm& formula) const {
  value = TXlsxCellForm();
  auto number = [&](double serial) {
    value.HasValue = true;
    // Under a date format the serial is written as ISO 8601 text of type d, otherwise as a plain
    // number. Both date-time results and numbers pass through here, so they are treated alike.
    if (isDateFormat) {
      value.Type = u"d";
      value.Text = TVzDateTime::ToISO8601Local(dates1904, serial);
    } else {
      value.IsNumber = true;
      value.Number = serial;
    }
  };
  switch (result_.Kind) {
    case TSingleFormulaValueKind::Number:
      number(result_.AsNumber());
      break;
    case TSingleFormulaValueKind::DateTime:
      number(TVzDateTime::ToOADate(dates1904, result_.AsDateTime()));
      break;
    case TSingleFormulaValueKind::StringValue:
      value.Type = u"str";
      value.HasValue = true;
      value.Text = result_.AsString();
      break;
    case TSingleFormulaValueKind::Boolean:
      value.Type = u"b";
      value.HasValue = true;
      value.Text = result_.AsBoolean() ? u"1" : u"0";
      break;
    case TSingleFormulaValueKind::Error:
      value.Type = u"e";
      value.HasValue = true;
      value.Text = TFormulaMessages::ErrString(static_cast<int32_t>(result_.AsError()));
      break;
    default:
      break;
  }

  formula = TXlsxFormulaForm();
  // A member of an array formula or what-if table writes only its value: the anchor's `f`
  // element covers the whole range.
  if (!array_ && !table_ && cellList && NamesAnchor(cellList)) return;
  formula.Write = true;
  formula.Ca = (options_ & kAlwaysCalc) != 0;
  formula.Bx = bx_;
  try {
    if (array_) {
      formula.Type = u"array";
      // The range starts at the cell's current position and takes only its size from the array, so
      // it stays right after the cell was shifted: an array of 3 rows and 1 column at B3 gives
      // B3:B5.
      formula.Ref = RangeText(row_, col_, row_ + array_->Get_RowCount() - 1,
                              col_ + array_->Get_ColCount() - 1);
      formula.Aca = (array_->Get_Options() & 0x0001) != 0;
      formula.Text =
          TFormulaConvertInternalToText::AsXlsxString(array_->Tokens(), context, row_, col_);
    } else if (table_) {
      const TXlsCellRange range = table_->Range();
      formula.Type = u"dataTable";
      formula.Ref = RangeText(range.Top, range.Left, range.Bottom, range.Right);
      formula.Dtr = table_->Get_CellInputIsRow();
      formula.Dt2D = table_->Get_Has2Entries();
      formula.Del1 = table_->Get_IsDeleted1();
      formula.Del2 = table_->Get_IsDeleted2();
      // A reference is given only for an input that still exists, as a deleted one has no position
      // to name; the second is given for two-input tables alone.
      if (!formula.Del1) formula.R1 = CellRefText(table_->Input1Row(), table_->Input1Col());
      if (formula.Dt2D && !formula.Del2) {
        formula.R2 = CellRefText(table_->Input2Row(), table_->Input2Col());
      }
    } else {
      formula.Text = TFormulaConvertInternalToText::AsXlsxString(*tokens_, context, row_, col_);
    }
    // A text the package reader would refuse (too long, nested too deeply) would make the whole
    // copy unreadable: the cell keeps its cached value instead, as a cell without a formula.
    if (!table_ && !TFormulaConvertTextToInternal::FitsLimits(formula.Text))
      formula = TXlsxFormulaForm();
  } catch (const ETokenException&) {
    // Tokens without a text form (a shared formula whose anchor was never read) write no
    // formula either; the cached value still stands.
    formula = TXlsxFormulaForm();
  }
}

const TParsedTokenList* TFormulaRecord::GetArrayFormulaTokens(int32_t& rows, int32_t& cols) const {
  // The counts are left as they were when the cell anchors no array. The tokens returned stay
  // owned by this record, so the pointer must not outlive it.
  if (!array_) return nullptr;
  rows = array_->Get_RowCount();
  cols = array_->Get_ColCount();
  return &array_->Tokens();
}

bool TFormulaRecord::GetWhatIfTable(TCalcWhatIfTable& table) const {
  if (!table_) return false;
  const TXlsCellRange range = table_->Range();
  table.Row1 = range.Top;
  table.Col1 = range.Left;
  table.Row2 = range.Bottom;
  table.Col2 = range.Right;
  table.TwoInputs = table_->Get_Has2Entries();
  table.InputIsRow = table_->Get_CellInputIsRow();
  table.Deleted1 = table_->Get_IsDeleted1();
  table.Deleted2 = table_->Get_IsDeleted2();
  table.Input1Row = table_->Input1Row();
  table.Input1Col = table_->Input1Col();
  table.Input2Row = table_->Input2Row();
  table.Input2Col = table_->Input2Col();
  return true;
}

void TFormulaRecord::SetRecalculatedResult(const TSingleFormulaValue& value) {
  // Stores the value only; the mark that the formula is up to date is set separately through
  // Set_Recalculated.
  SetFormulaResult(value);
}

void TFormulaRecord::Set_Recalculated(bool value) {
  recalculated_ = value;
  // A formula to calculate again calculates its array again; the array itself is calculated
  // when a cell of it first needs its result.
  if (array_ && !value) array_->Set_Recalculated(false);
}

bool TFormulaRecord::GetArrayValueAndRecalc(const TWorkbookInfo& info, TCalcState& state,
                                            std::shared_ptr<const TCalcArray>& result) {
  // A cell without an array of its own gets here when its token names it as the anchor but no
  // array was read for it, which is reported as an unsupported shared formula.
  if (!array_) throw EUnsupportedFormula(TUnsupportedKind::Feature, u"shared formula");
  return array_->GetValueAndRecalc(info, state, result);
}

TFormulaBounds& TFormulaRecord::ClearBounds() {
  // An existing object is emptied and reused to save an allocation. The reference returned is
  // valid until the bounds are dropped by ClearBoundsToExternalSheets or MixShared.
  if (bounds_)
    bounds_->Clear();
  else
    bounds_ = std::make_unique<TFormulaBounds>();
  return *bounds_;
}

void TFormulaRecord::ClearBoundsToExternalSheets() {
  if (bounds_ && bounds_->FirstSheet != -1) bounds_.reset();
}

bool TFormulaRecord::IsExp(int64_t& key) const {
  int32_t row = 0, col = 0;
  // The key is set only on success and packs the anchor's row and column, so all members of one
  // shared formula yield the same key.
  if (!tokens_->IsExp(row, col)) return false;
  key = AnchorKey(row, col);
  return true;
}

bool TFormulaRecord::Get_IsTableFormula() const {
  int32_t row = 0, col = 0;
  return tokens_->IsTable(row, col);
}

void TFormulaRecord::FindSubtotal() {
  // Both flags are derived from the tokens, so this has to run again whenever the token list is
  // replaced, as loading, construction and MixShared do.
  hasSubtotal_ = tokens_->HasFunction(fn::Subtotal);
  hasAggregate_ = tokens_->HasFunction(fn::Aggregate);
}

void TFormulaRecord::MixShared(const TParsedTokenList& sharedTokens, int32_t gridRows,
                               int32_t gridCols) {
  // Tokens of another list are cloned, because they are converted for this one cell below and the
  // shared list must stay usable for other members. When the cell's own list is passed, it is
  // converted in place.
  if (&sharedTokens != tokens_.get())
    tokens_ = std::make_unique<TParsedTokenList>(sharedTokens.Clone());
  // The bounds described the old tokens and must not survive them. The shared bit goes as well,
  // since the cell now carries its formula in full.
  bounds_.reset();
  FormulaChanged();
  options_ &= ~kShared;
  try {
    TTokenManipulator::ArrangeSharedFormulas(*tokens_, row_, col_, gridRows, gridCols);
  } catch (const ETokenException& e) {
    // The cell is named in the message by its one-based row and column, with the token that could
    // not be converted.
    XlsMessages::ThrowException(kErrFormulaNotSupported, {row_ + 1, col_ + 1, e.TokenId()});
  }
  FindSubtotal();
}

// ---- shared formulas

void TShrFmlaRecordList::Add(std::unique_ptr<TSharedFormula> formula) {
  // The first formula listed for an anchor stays. When the key is taken, try_emplace does not move
  // from its argument, so the later formula is freed at the end of this call.
  formulas_.try_emplace(formula->Key, std::move(formula));
}

const TSharedFormula* TShrFmlaRecordList::TryGetValue(int64_t key) const {
  const auto it = formulas_.find(key);
  // Null when no shared formula is listed for the anchor; otherwise the list keeps ownership of
  // what is returned.
  return it == formulas_.end() ? nullptr : it->second.get();
}

void LoadSharedFormula(const TFormulaContext& context, TByteSpan data, TFormulaRecord* pending,
                       TShrFmlaRecordList& list) {
  int64_t key = 0;
  // The pending formula must be the cell read before this record and must name an anchor, which
  // becomes the key. Anything else means the records are out of order, and the file is refused.
  if (!pending || !pending->IsExp(key)) XlsMessages::ThrowException(kErrInvalidFile);
  // The fixed part is 10 bytes with the token length in its last word, so the tokens start at
  // offset 10.
  if (data.size() < 10) ThrowRecordError(BiffId::kShrFmla, static_cast<int64_t>(data.size()));
  auto shared = std::make_unique<TSharedFormula>();
  shared->Key = key;
  shared->Tokens =
      TTokenManipulator::CreateFromBiff8(context, data, 10, U16(data, 8), -1, -1, nullptr);
  // The cell takes these tokens even when an earlier formula of the same anchor stays listed.
  pending->MixShared(*shared->Tokens);
  // Adding comes last because it gives the formula away: its tokens could not be read through this
  // pointer afterwards.
  list.Add(std::move(shared));
}
