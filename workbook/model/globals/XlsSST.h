#pragma once
// The workbook's shared string table: every distinct cell text is one reference-counted entry,
// and a text cell's record is that entry itself, so equal texts share one object. The table
// loads from an SST record read across its CONTINUE records and writes SST, CONTINUE and EXTSST.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "workbook/core/CellValue.h"
#include "workbook/model/records/XlsCellRecords.h"
#include "workbook/model/records/XlsExcelString.h"
#include "workbook/model/records/XlsFutureStorage.h"

namespace BiffId {
constexpr uint16_t kSst = 0x00FC;       ///< SST: the shared string table
constexpr uint16_t kExtSst = 0x00FF;    ///< EXTSST: index of every bucket of the SST
constexpr uint16_t kLabelSst = 0x00FD;  ///< LABELSST: a cell holding a shared-string index
}  // namespace BiffId

/// The SST record as read, with its CONTINUE chain: the input of TSST::Load.
class TSSTRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  /// The number of distinct strings the file declares (u32 at offset 4); a hint only. XLS error
  /// 14 when the data is shorter than 8 bytes.
  int64_t Get_Count() const { return GetCardinal(4); }
};

/// One distinct string of the table, and the record of every text cell holding it. Owned by the
/// table; cells only count references: copying a cell adds one, releasing it drops one.
class TSSTEntry : public TCellRecord {
 public:
  explicit TSSTEntry(TExcelString value) : Value(std::move(value)) {}

  TExcelString Value;
  int32_t Refs = 0;
  /// Where the entry's count field went in the last save, and its offset from the start of the
  /// SST or CONTINUE record holding it (header included).
  int64_t AbsStreamPos = 0;
  uint16_t RecordStreamPos = 0;
  /// 0-based position in the table as numbered for the last save: what LABELSST cells write.
  int32_t PosInTable = 0;

  void AddRef() { ++Refs; }
  void ReleaseRef() { --Refs; }
  bool Equals(const TSSTEntry& other) const { return Value.Equals(other.Value); }
  int32_t GetHashCode() const { return Value.GetHashCode(); }

  /// Shares the entry: one more reference, the same object.
  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return 0x00FD; }
  /// Drops one reference; the table frees unreferenced entries before a save (FixRefs).
  void ReleaseRecVirt() override { ReleaseRef(); }
  /// The ISST field: PosInTable as u32.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  /// The text, cut to 255 characters, as a Pocket Excel 16-bit string.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSizeNoHeaders() override { return 10; }
  /// -1 against anything else; between entries option byte, text, run bytes, far-east bytes.
  int32_t CompareTo(const TBaseRecord* other) const override;
  int32_t GetPxlId() const override { return 4; }
  TSSTEntry* AsSSTEntry() override { return this; }
  /// The text as a string value. The cell list does not reach the workbook's fonts from here,
  /// so runs are left out; GetRichValue gives them when the workbook is at hand.
  void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) override;
  /// The value with its font runs resolved through `workbook` (plain when null or no runs).
  TCellValue GetRichValue(const TExcelFile* workbook) const;
  double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) override;
  /// The model does not reach the XLSX writer: the XLSX cell writer writes t="s" and PosInTable
  /// itself. Raises the core internal error.
  void SaveToXlsx(TOpenXmlWriter& writer, int32_t row, ICellList* cellList, bool dates1904,
                  bool isDateFormat) override;
};

/// The shared string table of one workbook.
class TSST {
 public:
  TSST() = default;
  TSST(const TSST&) = delete;
  TSST& operator=(const TSST&) = delete;
  ~TSST();

  /// Replaces the table with the strings of `record`, read on across its CONTINUE chain. The
  /// declared count only sizes the first allocation, never beyond what the bytes can hold.
  /// Equal strings merge into one entry; every string read keeps its load-time index. Raises
  /// XLS error 14 (record id, offset) when a string runs past the end of the data.
  void Load(TSSTRecord& record);
  /// Adds one string of the XLSX shared-strings part (runs resolved through `workbook`), with
  /// the next load-time index.
  void LoadXml(TExcelFile* workbook, const UString& text, std::span<const TRTFRun> runs);
  /// The entry read at load-time index `index`, with one reference added. XLS error 4 when no
  /// string was read at that index.
  TSSTEntry* AttachToSST(int64_t index);
  /// Ends a load: the load-time index list goes.
  void ClearIndexData();
  /// The entry for the text and runs, created when missing, with one reference added.
  TSSTEntry* AddString(TExcelFile* workbook, const UString& text, std::span<const TRTFRun> runs);
  TSSTEntry* AddString(const TRichString& text, TExcelFile* workbook);
  /// The entry for a string as a file stores it (runs as font numbers), created when missing,
  /// with one reference added.
  TSSTEntry* AddExcelString(TExcelString value);
  /// The entry for a value copied in from another sheet or workbook: rich when it is a string
  /// with runs, else its plain text.
  TSSTEntry* CreateEntryFromOtherString(TExcelFile* workbook, const TCellValue& value);
  /// Frees every entry no cell refers to. Also ends any load (load-time indexes would dangle).
  void FixRefs();
  /// Numbers the entries in save order and returns that order, with the total of references in
  /// `totalRefs`. Sorted uses CompareTo; unsorted keeps the table's own order. The core internal
  /// error when an entry has no reference (FixRefs must run first).
  std::vector<TSSTEntry*> PrepareToSave(bool sorted, int64_t& totalRefs);
  /// Writes SST, its CONTINUE records and EXTSST. XLS error 62 for a text of more than 32,767
  /// characters, raised before anything is written.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, bool sorted = false);
  /// The bytes SaveToStream writes, headers included.
  int64_t TotalSize(bool sorted = false);
  int32_t Get_Count() const { return static_cast<int32_t>(entries_.size()); }
  /// Exchanges the strings of the two tables. Entries keep their addresses, so the cells that
  /// refer to them now refer into the other table.
  void Exchange(TSST& other) noexcept;
  /// Appends an element of the XLSX shared-strings part the table does not read (null: nothing).
  void AddFutureStorage(TRecordPtr<TBaseRecord> fragment) {
    TFutureStorage::Add(futureStorage_, std::move(fragment));
  }
  /// The kept XLSX fragments, written back after the strings; null until the first arrives.
  const TFutureStorage* Get_FutureStorage() const { return futureStorage_.get(); }

 private:
  /// The entries by value: open addressing over slots of (hash, position in entries_), so that
  /// a workbook's hundreds of thousands of strings cost no allocation each and one memory
  /// access per lookup where a node-based set takes several.
  class TLookup {
   public:
    void Clear();
    void Reserve(size_t count);
    /// The position in `entries` of the entry equal to `candidate`, or -1 after recording
    /// `candidate` as the entry at `position` (where the caller has put it).
    int64_t FindOrAdd(const std::vector<std::unique_ptr<TSSTEntry>>& entries,
                      const TSSTEntry& candidate, size_t position);
    /// Asks the processor to fetch the slot where a lookup of `candidate` starts.
    void Prefetch(const TSSTEntry& candidate) const;
    /// Indexes every entry again (after entries were removed).
    void Rebuild(const std::vector<std::unique_ptr<TSSTEntry>>& entries);

   private:
    struct TSlot {
      uint32_t Hash = 0;
      uint32_t Position = 0;  ///< 1-based; 0 for an empty slot
    };
    void Place(uint32_t hash, size_t position);
    std::vector<TSlot> slots_;
    size_t used_ = 0;
  };

  TSSTEntry* Merge(std::unique_ptr<TSSTEntry> candidate);
  int64_t WriteSST(IDataStream* dataStream, bool sorted);

  // Entries in insertion order (the unsorted save order) and a lookup by value over them.
  std::vector<std::unique_ptr<TSSTEntry>> entries_;
  TLookup lookup_;
  std::vector<TSSTEntry*> indexData_;
  bool loading_ = false;
  std::unique_ptr<TFutureStorage> futureStorage_;
};
