#pragma once
// Sections of a BIFF workbook stream (the globals, then one per sheet), each opened by a BOF and
// closed by an EOF; and the workbook's calculation settings, whose six records every sheet
// section carries.

#include <cstdint>
#include <memory>

#include "workbook/core/VzObjects.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/model/records/XlsBofRecord.h"
#include "workbook/model/records/XlsFutureStorage.h"

/// Where the records of a stream come from while a section loads: the XLS reader's record loader,
/// or anything else that hands out records one by one (a template, a test).
class TBaseRecordLoader {
 public:
  virtual ~TBaseRecordLoader() = default;
  /// The next record with its continuation records. At the end of the stream it must answer an
  /// EOF record (id 0x000A), so a section missing its EOF still ends.
  virtual TRecordPtr<TxBaseRecord> NextRecord() = 0;
};

/// What every section shares: its BOF and EOF, and the XLSX fragments kept for writing back.
/// The globals and the sheets derive from it; each keeps a typed reference to its owner (the file
/// object for the globals, the globals for a sheet).
class TBaseSection : public TVivuZedObject {
 public:
  TBaseSection() = default;
  ~TBaseSection() override = default;
  TBaseSection(const TBaseSection&) = delete;
  TBaseSection& operator=(const TBaseSection&) = delete;

  /// Bytes the section writes: here BOF and EOF. XLS error 29 when either is missing.
  virtual int64_t TotalSize(const TOle2EncryptionData* encryption, bool hashingFlag);
  /// Bytes the section writes for `range` of sheet `sheetIndex`; here BOF and EOF (error 29 when
  /// either is missing).
  virtual int64_t TotalRangeSize(int32_t sheetIndex, const TXlsCellRange& range,
                                 const TOle2EncryptionData* encryption, bool hashingFlag);
  /// Reads the section's records after `first`, its BOF, which the section takes over.
  virtual void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> first) = 0;
  virtual void SaveToStream(IDataStream& dataStream, TSaveData& saveData) = 0;
  virtual void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t sheetIndex,
                                 const TXlsCellRange& range) = 0;
  virtual void SaveToPxl(TPxlStream& pxlStream, TPxlSaveData& saveData) = 0;

  TBOFRecord* Get_BOF() const { return bof_.get(); }
  TEOFRecord* Get_EOF() const { return eof_.get(); }
  /// Frees the BOF held so far and holds `record` (may be null).
  void SetBOF(TRecordPtr<TBOFRecord> record) { bof_ = std::move(record); }
  /// Exchanges the BOF records of the two sections.
  void ExchangeBOF(TBaseSection& other) noexcept { bof_.swap(other.bof_); }
  /// Frees the EOF held so far and holds `record` (may be null).
  void SetEOF(TRecordPtr<TEOFRecord> record) { eof_ = std::move(record); }

  /// Appends an XLSX fragment of the section the model does not read (null: nothing).
  void AddFutureStorage(TRecordPtr<TBaseRecord> fragment) {
    TFutureStorage::Add(futureStorage_, std::move(fragment));
  }
  /// The kept XLSX fragments; null until the first arrives. Never reaches BIFF.
  const TFutureStorage* Get_FutureStorage() const { return futureStorage_.get(); }
  /// Replaces the kept fragments (null: none), as a copy of a section takes its source's.
  void SetFutureStorage(std::unique_ptr<TFutureStorage> storage) {
    futureStorage_ = std::move(storage);
  }

 protected:
  /// BOF size + EOF size; XLS error 29 when either is missing.
  int64_t BofEofSize() const;

 private:
  TRecordPtr<TBOFRecord> bof_;
  TRecordPtr<TEOFRecord> eof_;
  std::unique_ptr<TFutureStorage> futureStorage_;
};

/// The workbook's calculation settings. They belong to the globals, are read from whichever
/// section holds the records (the one met last wins) and are written into every sheet.
class TCalcOptions : public TVivuZedObject {
 public:
  /// Bytes SaveToStream writes: six records, always.
  static constexpr int32_t kTotalSize = 42;

  int32_t CalcMode = 1;  ///< 0 manual, 1 automatic, 0xFFFF automatic except tables
  int32_t CalcCount = 100;
  bool A1 = true;  ///< false for R1C1 references
  bool Iteration = false;
  double Delta = 0.001;
  bool SaveRecalc = true;

  /// Takes the value of a CALCMODE, CALCCOUNT, REFMODE, ITERATION, DELTA or SAVERECALC record
  /// and answers true; answers false (and changes nothing) for any other id. Words are read
  /// unsigned (0 when missing), flags count only when exactly 1, and a DELTA with fewer than 8
  /// bytes gives 0.
  bool LoadRecord(int32_t id, TByteSpan data);
  /// CALCMODE, CALCCOUNT, REFMODE, ITERATION, DELTA and SAVERECALC, in that order.
  void SaveToStream(IDataStream& dataStream) const;
  int32_t TotalSize() const { return kTotalSize; }
};
