#pragma once
// The record objects every BIFF record of the workbook model derives from: the abstract record,
// the record kept as raw bytes with its chain of continuation records, the model-only record,
// readers of one-value records, the record header and the context handed down by a save.

#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/records/XlsDataStream.h"
#include "workbook/model/records/XlsModelForward.h"

struct TSaveData;
class IThemePackageWriter;
class IPxlFormulaConverter;

/// Largest data length of one BIFF8 record as read.
constexpr int32_t kMaxBiff8RecordDataSize = 8233;

/// XLS error 14 ("Error reading record") raised where record data ends before what it announces:
/// the message is the fixed one, and the record id and the byte offset inside that record's data
/// (-1 when unknown) say where, for the loaders to report.
class EXlsRecordError : public EVivuZedXlsAdapterException {
 public:
  EXlsRecordError(int32_t recordId, int64_t offset);
  int32_t RecordId() const noexcept { return recordId_; }
  int64_t Offset() const noexcept { return offset_; }

 private:
  int32_t recordId_;
  int64_t offset_;
};

/// Raises EXlsRecordError for `recordId` at `offset`.
[[noreturn]] void ThrowRecordError(int32_t recordId, int64_t offset);

/// A record of the workbook model: copies itself, reports its saved size and writes itself.
/// Records are owned by exactly one list or member and freed through ReleaseRec, which lets a
/// shared record (the blank cell record) decline to be freed.
class TBaseRecord {
 public:
  virtual ~TBaseRecord() = default;
  TBaseRecord(const TBaseRecord&) = delete;
  TBaseRecord& operator=(const TBaseRecord&) = delete;

  /// A deep copy made for the copy context `sheetInfo` (may be null).
  virtual TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) = 0;
  /// A new instance of the record's own class holding a copy of its fields; byte arrays are
  /// copied, owned sub-records are not (DoCopyTo deep-copies them).
  virtual TBaseRecord* MemberwiseClone() const = 0;
  /// The 16-bit BIFF record id; -1 for records that exist only in the model.
  virtual int32_t Get_GetId() const = 0;
  /// Frees the record (`delete this`); shared records override it to do nothing.
  virtual void ReleaseRecVirt() { delete this; }
  /// Writes the record (header included) for row `row` where the record needs one.
  virtual void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) = 0;
  /// Writes the record's Pocket Excel form; nothing by default.
  virtual void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row);
  /// Bytes SaveToStream writes, 4-byte headers included.
  virtual int32_t TotalSize() = 0;
  /// Bytes of data SaveToStream writes, headers left out.
  virtual int32_t TotalSizeNoHeaders() = 0;
  /// Sort order among records of one list; 0 by default.
  virtual int32_t CompareTo(const TBaseRecord* other) const;

  /// Null for a null record, else DoCopyTo(sheetInfo). The caller owns the copy.
  static TBaseRecord* Clone(TBaseRecord* record, TSheetInfo* sheetInfo);
  /// Nothing for a null record, else ReleaseRecVirt.
  static void ReleaseRec(TBaseRecord* record);

 protected:
  TBaseRecord() = default;
};

/// Deleter that releases records through ReleaseRec, so owning pointers respect shared records.
struct TRecordReleaser {
  void operator()(TBaseRecord* record) const { TBaseRecord::ReleaseRec(record); }
};
template <class T>
using TRecordPtr = std::unique_ptr<T, TRecordReleaser>;

class TContinueRecord;

/// A record kept as read: id, data bytes and the continuation records that followed it. Writes
/// itself back byte for byte, each continuation as a record of its own.
class TxBaseRecord : public TBaseRecord {
 public:
  /// A record with data and no continuation.
  TxBaseRecord(int32_t id, TBytes data);
  /// Takes over the chain held by `continueRecord` and leaves it null.
  TxBaseRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  ~TxBaseRecord() override;

  int32_t Id = 0;
  TBytes Data;
  /// The first continuation record, owned; null when the record has none.
  std::unique_ptr<TContinueRecord> Continue;

  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return Id; }
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override;
  int32_t TotalSizeNoHeaders() override;

  /// Little-endian values of Data; a read or write outside Data raises XLS error 14.
  int32_t GetWord(int32_t offset) const;
  int32_t GetInt16(int32_t offset) const;
  void SetWord(int32_t offset, int32_t value);
  int64_t GetCardinal(int32_t offset) const;
  void SetCardinal(int32_t offset, int64_t value);
  /// `count` bytes of Data from `offset` (XLS error 14 when they are not all there).
  void GetArray(int32_t offset, int32_t count, TBytes& bytes) const;
  int32_t Get_DataSize() const { return static_cast<int32_t>(Data.size()); }

  /// Writes a header with Id and the length of Data, then `bytes`; core error 0 when Data is
  /// longer than a header can announce.
  void SaveDataToStream(IDataStream& dataStream, TByteSpan bytes) const;

 protected:
  /// Copies the TxBaseRecord fields (Id and Data, not the chain) into `target`.
  void CopyBaseFieldsTo(TxBaseRecord& target) const;
};

/// One continuation record chained behind the record it continues.
class TContinueRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
  /// Chains `next` behind this record; raises "VivuZed: Internal Error." when this record is
  /// already continued (chains are only built at their end).
  void AddContinue(std::unique_ptr<TContinueRecord> next);
  /// Chains `next` behind `last`, the last record of the chain `first` holds (null while it is
  /// empty), and returns it, the new last: chains are built at their end without walking them.
  static TContinueRecord* Chain(std::unique_ptr<TContinueRecord>& first, TContinueRecord* last,
                                std::unique_ptr<TContinueRecord> next);
};

/// A record's data read and written across its continuations as one array.
struct TContinuedData {
  /// Most bytes one record body holds.
  static constexpr size_t kMaxBody = 8224;
  /// The bytes a continuation of id `continueId` repeats before the data it carries: the head
  /// of a future record (12 bytes) for CONTINUEFRT11 and CONTINUEFRT12, the id and flags (4)
  /// for CONTINUEFRT; none for CONTINUE and the others.
  static size_t HeadSize(int32_t continueId);
  /// The data of `record` with what each continuation carries after its head joined on; false
  /// (and `joined` empty) when a continuation is shorter than its head.
  static bool Join(const TxBaseRecord& record, TBytes& joined);
  /// Gives `record` the joined data `joined`. Data as long as what it holds now goes back over
  /// the pieces as they are; other data is cut again, a first record of at most kMaxBody bytes
  /// and continuations of the id its first continuation had (`continueId` without one), each
  /// with the head that first continuation had (the id and zeros without one) and at most
  /// kMaxBody bytes in all.
  static void Write(TxBaseRecord& record, const TBytes& joined, int32_t continueId);
};

/// A record of the chart family (ids above 0x1000: series, axes, legends, ...) that a section
/// keeps as read. Such records only mean something inside a chart's description, so they are told
/// apart from other kept records.
class TxChartBaseRecord : public TxBaseRecord {
 public:
  /// The first id of the chart family.
  static constexpr int32_t kFirstChartId = 0x1001;

  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
  /// `record` as a record to keep unread: moved into a TxChartBaseRecord (data and chain) when
  /// its id is of the chart family and it is not one already, else returned as it is.
  static TRecordPtr<TxBaseRecord> KeptAsRead(TRecordPtr<TxBaseRecord> record);
};

/// The MemberwiseClone of a record class that adds no fields to TxBaseRecord: a new T (through
/// its loader constructor) with the id and a copy of the data; DoCopyTo copies the chain.
template <class T>
TBaseRecord* CloneRecordAs(const TxBaseRecord& record) {
  std::unique_ptr<TContinueRecord> none;
  return new T(record.Id, record.Data, none);
}

/// A record that lives only in the model: id -1, and every copy, size or save raises the core
/// internal error.
class TNotStorableRecord : public TBaseRecord {
 public:
  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  int32_t Get_GetId() const override { return -1; }
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override;
  int32_t TotalSizeNoHeaders() override;
};

/// A record whose data is one 16-bit word.
struct TWordRecord {
  /// The word at offset 0; 0 when fewer than 2 bytes are there.
  static int32_t Value(TByteSpan data);
  static constexpr int32_t StandardSize() { return 6; }
};

/// A record whose data is a 16-bit flag that counts only when exactly 1.
struct TBoolRecord {
  /// True when the word at offset 0 is exactly 1; false when fewer than 2 bytes are there.
  static bool Value(TByteSpan data);
  static constexpr int32_t StandardSize() { return 6; }
};

/// A record whose data is one IEEE double.
struct TDoubleRecord {
  /// The double at offset 0; 0 when fewer than 8 bytes are there.
  static double Value(TByteSpan data);
};

/// The 4-byte header of a BIFF record: id, then data length.
struct TRecordHeader {
  uint16_t Id = 0;
  uint16_t Size = 0;

  /// The data length; raises XLS error 4 when it is above 8233 bytes.
  int32_t Get_Size() const;
  void Set_Size(int32_t value) { Size = static_cast<uint16_t>(value); }
  /// Reads a header from 4 bytes at `pos` of `data` (XLS error 4 when they are not there).
  static TRecordHeader Read(TByteSpan data, size_t pos);
};

/// Bits of TSaveData::ExcludedRecords: records a save for hashing leaves out.
namespace TExcludedRecords {
constexpr uint8_t WriteAccess = 0x01;
constexpr uint8_t Selection = 0x02;
constexpr uint8_t Window1 = 0x04;
constexpr uint8_t Bof = 0x08;
}  // namespace TExcludedRecords

/// The context one save hands to every writer. Non-owning: everything it points at outlives
/// the save.
struct TSaveData {
  /// An ordinary save.
  TSaveData(TExcelFile* excelFile, TBorderList* borderList, TWorkbookGlobals* globals,
            int32_t option, uint8_t errorActions);
  /// A save for hashing that leaves out the records of `excludedRecords`.
  TSaveData(TExcelFile* excelFile, TBorderList* borderList, TWorkbookGlobals* globals,
            int32_t option, uint8_t errorActions, bool hashing, uint8_t excludedRecords);

  uint8_t ErrorActions = 0;
  TExcelFile* ExcelFile = nullptr;
  TSheet* CurrentSheet = nullptr;
  TBorderList* BorderList = nullptr;
  TWorkbookGlobals* Globals = nullptr;
  bool Hashing = false;
  uint8_t ExcludedRecords = 0;
  int32_t Option = 0;
  int32_t DrawingValue1 = 0;
  int32_t DrawingValue2 = 0;
  bool DrawingFlag = false;
  std::vector<int32_t> XFValues;
  std::vector<int32_t> XFOffsets{0};
  /// Number of style XFs in the globals being saved; whoever builds the save context from the
  /// globals sets it (the BIFF8 XF table numbers the style XFs first).
  int32_t StyleXFCount = 0;
  /// Builds the package of a theme that has no THEME record data yet (a changed theme, or one
  /// read from an XLSX file) before an XLS save; none: such a theme is not written.
  IThemePackageWriter* ThemeWriter = nullptr;
  /// Rewrites formula tokens for a Pocket Excel save; none: what needs a formula in that form
  /// is written without one (cells) or left out (names).
  const IPxlFormulaConverter* PxlFormulas = nullptr;
  /// For a Pocket Excel save that leaves sheets out, the position each sheet of the workbook has
  /// in the file (-1: left out); none: every sheet keeps its own.
  const std::vector<int32_t>* PxlSheets = nullptr;

  /// The position sheet `sheet` (0-based) has in a Pocket Excel file, -1 when it is left out.
  int32_t PxlSheet(int32_t sheet) const {
    if (!PxlSheets) return sheet;
    return sheet >= 0 && static_cast<size_t>(sheet) < PxlSheets->size()
               ? (*PxlSheets)[static_cast<size_t>(sheet)]
               : -1;
  }

  /// The BIFF8 XF number of model cell XF `cellXF`: 0 for a negative index, 15 for 0, else
  /// cellXF + StyleXFCount + XFOffsets[0].
  int32_t GetBiff8FromCellXF(int32_t cellXF) const;
  /// True when bit 0 of the error actions asks to raise on too many manual page breaks.
  bool Get_ThrowExceptionOnTooManyPageBreaks() const { return (ErrorActions & 1) != 0; }
  bool IsExcluded(uint8_t bit) const { return (ExcludedRecords & bit) != 0; }
};
