#pragma once
// Records that hold a constant cell value (NUMBER, RK, BOOLERR, BLANK, LABEL, RSTRING and the
// inline text of XLSX formula results), the MULRK and MULBLANK records that the loaders split
// into single cells, and DIMENSIONS as read. Row, column and XF live in the packed cell, which
// writes them before the record writes the rest of its body.

#include <cstdint>
#include <functional>

#include "workbook/model/cells/XlsCell.h"
#include "workbook/model/records/XlsCellRecords.h"

namespace BiffId {
constexpr uint16_t kBoolErr = 0x0205;     ///< BOOLERR: a cell holding a Boolean or an error code
constexpr uint16_t kRString = 0x00D6;     ///< RSTRING: a cell holding inline text with font runs
constexpr uint16_t kDimensions = 0x0200;  ///< DIMENSIONS: the used range of a sheet
}  // namespace BiffId

/// Maps the BIFF8 XF number stored in a record to the model's cell-XF index. An empty function
/// keeps the number unchanged.
using TXFMapper = std::function<int32_t(int32_t biff8XF)>;

/// Error codes of BOOLERR: one of the formula error values stays, anything else reads as #N/A.
TVzFormulaErrorValue ErrCodeToVzFormulaErrorValue(int32_t code);

/// A NUMBER cell: an IEEE double.
class TNumberRecord : public TCellRecord {
 public:
  /// From a record body (row, column, XF, value); XLS error 14 (record id, offset) when it is
  /// shorter than 14 bytes.
  explicit TNumberRecord(TByteSpan data);
  explicit TNumberRecord(double value) : value_(value) {}

  TBaseRecord* MemberwiseClone() const override { return new TNumberRecord(value_); }
  int32_t Get_GetId() const override { return 0x0203; }
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSizeNoHeaders() override { return 14; }
  int32_t GetPxlId() const override { return 3; }
  void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) override;
  double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) override;
  /// The model does not reach the XLSX writer: the XLSX cell writer writes XlsxCellForm instead.
  /// Raises the core internal error.
  void SaveToXlsx(TOpenXmlWriter& writer, int32_t row, ICellList* cellList, bool dates1904,
                  bool isDateFormat) override;

  double Get_Value() const { return value_; }

 private:
  double value_ = 0;
};

/// An RK cell: a number in its 32-bit encoded form. Packing it into a TCell stores the value
/// inline and frees the record.
class TRKRecord : public TCellRecord {
 public:
  /// From a record body (row, column, XF, RK); XLS error 14 when shorter than 10 bytes.
  explicit TRKRecord(TByteSpan data);
  /// The RK form of `value`; core error 1 (invalid cell value) when it has none (test IsRK).
  explicit TRKRecord(double value);

  /// The decoded number of `rk`.
  static double GetValue(int32_t rk) { return RKNumber::Decode(rk); }
  /// True and the RK value when `value` has an RK form that reads back as `value`.
  static bool EncodeRK(int32_t& rk, double value) { return RKNumber::Encode(value, rk); }
  static bool IsRK(double value) {
    int32_t rk = 0;
    return RKNumber::Encode(value, rk);
  }

  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return 0x027E; }
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSizeNoHeaders() override { return 10; }
  int32_t GetPxlId() const override { return 3; }
  int32_t CellType() const override { return 1; }
  int32_t RKValue() const override { return rk_; }
  void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) override;
  double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) override;
  void SaveFirstMul(IDataStream& dataStream, TSaveData& saveData, int32_t row, int32_t col,
                    int32_t xf, int32_t joinedSize) override;
  void SaveMidMul(IDataStream& dataStream, TSaveData& saveData, int32_t xf) override;
  void SaveLastMul(IDataStream& dataStream, int32_t col, int32_t xf, TSaveData& saveData) override;
  int32_t TotalSizeFirst() override { return 14; }
  int32_t TotalSizeMid() override { return 6; }
  int32_t TotalSizeLast() override { return 8; }
  /// Raises the core internal error (see TNumberRecord::SaveToXlsx).
  void SaveToXlsx(TOpenXmlWriter& writer, int32_t row, ICellList* cellList, bool dates1904,
                  bool isDateFormat) override;

 private:
  TRKRecord() = default;
  int32_t rk_ = 0;
};

/// A BOOLERR cell: a Boolean (is-error 0) or an error code (is-error 1).
class TBoolErrRecord : public TCellRecord {
 public:
  /// From a record body; XLS error 14 when shorter than 8 bytes.
  explicit TBoolErrRecord(TByteSpan data);
  explicit TBoolErrRecord(bool value) : value_(value ? 1 : 0), isError_(0) {}
  explicit TBoolErrRecord(TVzFormulaErrorValue error)
      : value_(static_cast<uint8_t>(error)), isError_(1) {}
  TBoolErrRecord(uint8_t value, uint8_t isError) : value_(value), isError_(isError) {}

  TBaseRecord* MemberwiseClone() const override { return new TBoolErrRecord(value_, isError_); }
  int32_t Get_GetId() const override { return 0x0205; }
  /// Writes the value and is-error bytes as they are: an unknown error code goes back unchanged.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSizeNoHeaders() override { return 8; }
  int32_t GetPxlId() const override { return 5; }
  void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) override;
  double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) override;
  /// Raises the core internal error (see TNumberRecord::SaveToXlsx).
  void SaveToXlsx(TOpenXmlWriter& writer, int32_t row, ICellList* cellList, bool dates1904,
                  bool isDateFormat) override;

  bool IsError() const { return isError_ != 0; }
  uint8_t ValueByte() const { return value_; }

 private:
  uint8_t value_ = 0;
  uint8_t isError_ = 0;
};

/// The BLANK cell record. One instance, shared by every blank cell of every workbook: copying it
/// returns the same object and releasing it does nothing.
class TBlankRecord : public TCellRecord {
 public:
  /// The shared instance (created on first use, freed at process end).
  static TBlankRecord& Instance();

  TBaseRecord* DoCopyTo(TSheetInfo*) override { return this; }
  TBaseRecord* MemberwiseClone() const override { return &Instance(); }
  void ReleaseRecVirt() override {}
  int32_t Get_GetId() const override { return 0x0201; }
  /// Nothing: a blank's body is the row, column and XF the packed cell writes.
  void SaveToStream(IDataStream&, TSaveData&, int32_t) override {}
  int32_t GetPxlId() const override { return 1; }
  int32_t CellType() const override { return 2; }
  double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) override;
  void SaveFirstMul(IDataStream& dataStream, TSaveData& saveData, int32_t row, int32_t col,
                    int32_t xf, int32_t joinedSize) override;
  void SaveMidMul(IDataStream& dataStream, TSaveData& saveData, int32_t xf) override;
  void SaveLastMul(IDataStream& dataStream, int32_t col, int32_t xf, TSaveData& saveData) override;
  int32_t TotalSizeFirst() override { return 10; }
  int32_t TotalSizeMid() override { return 2; }
  int32_t TotalSizeLast() override { return 4; }
  /// A blank cell writes no value element: nothing.
  void SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) override {}

 private:
  TBlankRecord() = default;
};

/// A blank packed cell pointing at the shared blank record.
TCell CreateBlankCell(int32_t col, int32_t xf);

/// What a value cell puts inside its XLSX `c` element: the `t` attribute (empty for none) and
/// the `v` content, a number for the writer to render or a ready text. The record model cannot
/// reach the XLSX writer, so the records' SaveToXlsx raise and the XLSX cell writer asks this.
struct TXlsxCellForm {
  UString Type;
  bool HasValue = false;  ///< false: no `v` element (blank cells)
  bool IsNumber = false;  ///< `v` is Number; otherwise Text
  double Number = 0;
  UString Text;
  /// LABEL and RSTRING: the text goes in an `is` element as rich text ("inlineStr").
  bool IsInlineString = false;
};

/// The XLSX form of `record` (numbers as ISO 8601 local date-times when `isDateFormat`; booleans
/// "1" for any value byte but 0, as they read; errors as their error text; shared-string entries as
/// t="s" with their table position). The core internal error for a model-only text
/// (TxLabelRecord) or a record that is no value cell.
TXlsxCellForm XlsxCellForm(TCellRecord& record, bool dates1904, bool isDateFormat);

/// A LABEL cell kept as read (the whole body from the row on) and written back byte for byte.
class TLabelRecord : public TCellRecord {
 public:
  /// Keeps `data`; XLS error 14 when it is shorter than the 6 bytes of row, column and XF.
  explicit TLabelRecord(TByteSpan data);

  TBaseRecord* MemberwiseClone() const override { return new TLabelRecord(data_); }
  int32_t Get_GetId() const override { return 0x0204; }
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSizeNoHeaders() override { return static_cast<int32_t>(data_.size()); }
  int32_t GetPxlId() const override { return 4; }
  /// The text: the BIFF8 string with a 16-bit count at offset 6. XLS error 14 (record id,
  /// offset) when the string runs past the body.
  void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) override;
  double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) override;
  /// Raises the core internal error (see TNumberRecord::SaveToXlsx).
  void SaveToXlsx(TOpenXmlWriter& writer, int32_t row, ICellList* cellList, bool dates1904,
                  bool isDateFormat) override;

  const TBytes& Data() const { return data_; }

 protected:
  UString ReadText() const;
  virtual int32_t RecordId() const { return 0x0204; }
  TBytes data_;
};

/// An RSTRING cell: a LABEL followed by font runs, kept as read.
class TRStringRecord : public TLabelRecord {
 public:
  using TLabelRecord::TLabelRecord;
  TBaseRecord* MemberwiseClone() const override { return new TRStringRecord(data_); }
  int32_t Get_GetId() const override { return 0x00D6; }
  /// The text. Font runs need the workbook's font table, which the cell list does not yet
  /// expose here: the runs stay in the kept bytes (and are written back) but not in the value.
  void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) override;

 protected:
  int32_t RecordId() const override { return 0x00D6; }
};

/// The text of an XLSX "str" cell (a formula's string result) until the cell list hands it to
/// its formula. It has no file form: writing it raises the core internal error.
class TxLabelRecord : public TCellRecord {
 public:
  explicit TxLabelRecord(UString text) : text_(std::move(text)) {}

  TBaseRecord* MemberwiseClone() const override { return new TxLabelRecord(text_); }
  int32_t Get_GetId() const override { return 0x0204; }
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t GetPxlId() const override { return 4; }
  void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) override;
  double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) override;
  void SaveToXlsx(TOpenXmlWriter& writer, int32_t row, ICellList* cellList, bool dates1904,
                  bool isDateFormat) override;

  const UString& Text() const { return text_; }

 private:
  UString text_;
};

/// A MULRK or MULBLANK record as read, kept until the loader has split it into single cells.
/// The number of entries follows from the data length; the last-column word is not trusted.
class TMultipleValueRecord : public TxBaseRecord {
 public:
  TMultipleValueRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord,
                       TXFMapper xfMap, int32_t entrySize);

  /// True when no entry is left.
  bool Eof() const;
  /// The next entry as a packed cell at column first column + index, with its XF mapped. XLS
  /// error 14 (record id, offset) when that column lies beyond the model's last column.
  virtual TCell ExtractOneRecord() = 0;
  /// The row word at offset 0 (XLS error 14 when absent).
  int32_t Get_Row() const { return GetWord(0); }

 protected:
  int32_t EntryOffset() const { return 4 + entrySize_ * index_; }
  int32_t NextColumn() const;
  int32_t MapXF(int32_t biff8XF) const { return xfMap_ ? xfMap_(biff8XF) : biff8XF; }
  void CopyMultipleFieldsTo(TMultipleValueRecord& target) const;

  int32_t index_ = 0;
  TXFMapper xfMap_;
  int32_t entrySize_;
};

/// MULRK: row, first column, entries of XF (u16) + RK (u32), last column.
class TMulRKRecord : public TMultipleValueRecord {
 public:
  TMulRKRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord,
               TXFMapper xfMap);
  TBaseRecord* MemberwiseClone() const override;
  /// An RK cell, stored inline.
  TCell ExtractOneRecord() override;
};

/// MULBLANK: row, first column, entries of XF (u16), last column.
class TMulBlankRecord : public TMultipleValueRecord {
 public:
  TMulBlankRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord,
                  TXFMapper xfMap);
  TBaseRecord* MemberwiseClone() const override;
  /// A blank cell pointing at the shared blank record.
  TCell ExtractOneRecord() override;
};

/// DIMENSIONS as read; the one written is computed from the cells. Accessors raise XLS error 14
/// when the data is too short.
class TDimensionsRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
  int64_t FirstRow() const { return GetCardinal(0); }
  /// One past the last used row.
  int64_t LastRow() const { return GetCardinal(4); }
  int32_t FirstCol() const { return GetWord(8); }
  /// One past the last used column.
  int32_t LastCol() const { return GetWord(10); }
};
