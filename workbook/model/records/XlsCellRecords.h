#pragma once
// The base of every record that lives in a sheet's rows (ROW records, cell records, text-cell
// entries, notes) and of every record that holds a cell value. A cell record holds only its value:
// the row is the index of the row that holds it and the column and XF are packed into TCell,
// which writes the header, row, column and XF before the record writes the rest of its body.

#include <cstdint>

#include "workbook/core/CellValue.h"
#include "workbook/model/records/XlsBaseRecords.h"

/// Options of a value read, handed through to formula records.
using TCellValueOptions = int32_t;

/// A record of a sheet's row structure.
class TBaseRowColRecord : public TBaseRecord {
 public:
  /// The copy is MemberwiseClone: row records hold no sub-records of their own.
  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  /// TotalSizeNoHeaders plus the 4-byte record header.
  int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
  /// The row and column words.
  int32_t TotalSizeNoHeaders() override { return 4; }

  /// True for records whose copy goes along when only formulas are copied.
  virtual bool Get_AllowCopyOnOnlyFormula() const { return false; }
  /// The one-byte record kind of Pocket Excel files.
  virtual int32_t GetPxlId() const = 0;
  /// 0 an ordinary record, 1 an RK cell (its value is packed inline), 2 the shared blank.
  virtual int32_t CellType() const { return 0; }
  /// The 32-bit RK value of an RK cell (CellType 1); core error 0 for any other record.
  virtual int32_t RKValue() const;
  /// Tells a copied record how far it moved so references it holds can follow; nothing here.
  virtual void ArrangeCopyRange(int32_t /*rowOffset*/, int32_t /*colOffset*/,
                                TSheetInfo* /*sheetInfo*/) {}
  /// The record as a formula cell record, or null.
  virtual TFormulaRecord* AsFormulaRecord() { return nullptr; }
  /// The record as a shared-string entry, or null.
  virtual TSSTEntry* AsSSTEntry() { return nullptr; }
  /// A formula record's whole Pocket Excel form (kind, position, XF, value); core error 0 for
  /// records that are not formulas.
  virtual void SaveFormulaToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row, int32_t xf,
                                int32_t col);

  /// Releases `record` through ReleaseRec (the shared blank declines); nothing for null.
  static void FreeRec(TBaseRowColRecord* record) { TBaseRecord::ReleaseRec(record); }
};

/// A record that holds a cell value.
class TCellRecord : public TBaseRowColRecord {
 public:
  /// Row, column and XF words.
  int32_t TotalSizeNoHeaders() override { return 6; }

  /// The cell's value; Empty for records without one. `cellList` may be null for values that
  /// need no workbook data.
  virtual void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value);
  /// The value as a double with its kind and error code (0xFF when it is not an error).
  virtual double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) = 0;
  /// Parts of a joined MULRK or MULBLANK record; only RK and blank cells write anything.
  virtual void SaveFirstMul(IDataStream& dataStream, TSaveData& saveData, int32_t row, int32_t col,
                            int32_t xf, int32_t joinedSize);
  virtual void SaveMidMul(IDataStream& dataStream, TSaveData& saveData, int32_t xf);
  virtual void SaveLastMul(IDataStream& dataStream, int32_t col, int32_t xf, TSaveData& saveData);
  virtual int32_t TotalSizeFirst() { return TotalSize(); }
  virtual int32_t TotalSizeMid() { return TotalSize(); }
  virtual int32_t TotalSizeLast() { return TotalSize(); }
  /// Writes the value part of an XLSX `c` element.
  virtual void SaveToXlsx(TOpenXmlWriter& writer, int32_t row, ICellList* cellList, bool dates1904,
                          bool isDateFormat) = 0;
  /// Plain cell records keep no unread XLSX content.
  void AddFutureStorage() {}

  /// Adds `delta` to `value`; XLS error `errorCode` with (result + 1, max + 1) when the result
  /// leaves 0..max (49 for rows, 50 for columns).
  static void IncRef(int32_t& value, int32_t delta, int32_t max, int32_t errorCode);
};
