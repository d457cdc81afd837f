#pragma once
// The sheet directory of the globals: one BOUNDSHEET record per sheet in tab order (name,
// visibility, type and the stream position of the sheet's BOF), the optional TABID list of
// stable sheet ids, and the case-insensitive index from sheet name to position.

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace BiffId {
constexpr uint16_t kTabId = 0x013D;  ///< TABID: a stable id per sheet, in sheet order
}  // namespace BiffId

/// One BOUNDSHEET: u32 BOF position, option byte (bits 0-1 visibility), type byte, then the name
/// as a BIFF8 string with a 1-byte count. The bytes are the state; the XLSX relationship id of
/// the sheet rides along and never reaches BIFF.
class TBoundSheetRecord : public TxBaseRecord {
 public:
  static constexpr int32_t kNamePos = 6;

  /// From record data as read. Raises EXlsRecordError when the data ends before the name's
  /// count byte; a name cut short reads as the characters that are there.
  TBoundSheetRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  /// A new record. XLS error 15 for a name of more than 255 characters.
  TBoundSheetRecord(uint16_t optionFlags, int64_t offset, UStringView sheetName);
  /// A new record at offset 0 with the XLSX relationship id that names the sheet's part.
  static TRecordPtr<TBoundSheetRecord> CreateWithRelationship(uint16_t optionFlags,
                                                              UStringView sheetName,
                                                              UString relationshipId);

  UString RelationshipId;

  int64_t GetOffset() const { return GetCardinal(0); }
  void SetOffset(int64_t value) { SetCardinal(0, value); }
  int32_t Get_OptionFlags() const { return GetWord(4); }
  uint8_t Get_OptionFlags1() const { return Data[4]; }
  void Set_OptionFlags1(uint8_t value) { Data[4] = value; }
  /// Sheet types of the directory entry.
  static constexpr uint8_t kWorksheetType = 0;  ///< worksheet or dialog sheet
  static constexpr uint8_t kMacroSheetType = 1;
  static constexpr uint8_t kChartType = 2;
  static constexpr uint8_t kModuleType = 6;

  /// The sheet type (the k...Type constants).
  uint8_t Get_OptionFlags2() const { return Data[5]; }
  void Set_OptionFlags2(uint8_t value) { Data[5] = value; }
  UString Get_SheetName() const;
  /// Keeps bytes 0 to 5 and writes `name` after them. XLS error 15 above 255 characters.
  void Set_SheetName(UStringView name);

  TBaseRecord* MemberwiseClone() const override;
  /// The BOF position in clear, the rest through the (possibly encrypting) ordinary road.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  /// 0x85, 0, then the name with a 1-byte count (the list writes the entries of the sheets the
  /// save writes).
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;

 private:
  static TBytes BuildData(uint16_t optionFlags, int64_t offset, UStringView sheetName);
};

/// TABID: carries the sheet ids from the loader to the directory.
class TTabIdRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
};

/// The BOUNDSHEET records in tab order.
class TBoundSheetRecordList : public TBaseRecordList<TBoundSheetRecord> {
 public:
  UString GetSheetName(int32_t index) const { return Get_Item(index)->Get_SheetName(); }
  void SetSheetName(int32_t index, UStringView name) { Get_Item(index)->Set_SheetName(name); }
  /// Bits 1 hidden, 2 very hidden; 0 or 3 visible.
  TXlsSheetVisible GetSheetVisible(int32_t index) const;
  void SetSheetVisible(int32_t index, TXlsSheetVisible value);
};

/// The index from sheet name to sheet position, one entry per BOUNDSHEET. Names compare with
/// full Unicode upper-casing, as the application compares sheet names.
class TSheetNameList {
 public:
  /// Maps `name` to `index` after moving the names of records from `fromIndex` on up by one.
  /// XLS error 35 when the name is taken.
  void Add(const TBoundSheetRecordList* recordList, int32_t fromIndex, UStringView name,
           int32_t index);
  /// Adds `baseName` followed by the first number (counting from the number of sheets + 1) that
  /// makes it unique, at `index`; answers that name.
  UString AddUniqueName(const TBoundSheetRecordList* recordList, int32_t index,
                        UStringView baseName);
  /// Removes `name` and moves the names of the records after `index` down by one (called while
  /// the record is still in the list).
  void DeleteSheet(UStringView name, const TBoundSheetRecordList* recordList, int32_t index);
  /// Adds `delta` to the positions of the names of records `fromIndex` to the last.
  void FixSheetPos(const TBoundSheetRecordList* recordList, int32_t fromIndex, int32_t delta);
  /// Moves the position of `oldName` to `newName`; a change of case only is allowed. XLS error
  /// 35 when `newName` belongs to another sheet.
  void Rename(UStringView oldName, UStringView newName);
  /// The position of `name`; engine message 9 when there is no such sheet.
  int32_t GetSheet(UStringView name) const;
  /// The position of `name`, or -1.
  int32_t Get_Item(UStringView name) const;
  int32_t Get_Count() const { return static_cast<int32_t>(index_.size()); }

  /// The name a copy of sheet `name` takes beside it in the same workbook: the name followed by
  /// " (2)", or the first higher number that no sheet and no text of `alsoTaken` (upper-cased
  /// with UpperCaseUnicode) has, the name shortened so that the whole stays a valid sheet name.
  UString CopyName(UStringView name, const std::set<UString>& alsoTaken) const;

  /// Any text made a valid sheet name: at most 31 characters, / \ ? [ ] * become _ and : becomes
  /// ., empty becomes a space, a final apostrophe becomes _. Not made unique.
  static UString MakeValidSheetName(UStringView name);

 private:
  static UString Key(UStringView name);
  std::unordered_map<UString, int32_t> index_;
};

/// The workbook's sheet directory: names, records and tab ids.
class TBoundSheetList {
 public:
  /// The most ids a TABID record holds.
  static constexpr size_t kMaxTabIds = 4112;

  TSheetNameList& Get_SheetNames() { return sheetNames_; }
  const TSheetNameList& Get_SheetNames() const { return sheetNames_; }
  TBoundSheetRecordList& Get_BoundSheets() { return boundSheets_; }
  const TBoundSheetRecordList& Get_BoundSheets() const { return boundSheets_; }
  int32_t Get_Count() const { return boundSheets_.Get_Count(); }

  /// Exchanges the sheet directories of the two: records, name index and tab ids.
  void Exchange(TBoundSheetList& other) noexcept;
  /// Appends a loaded BOUNDSHEET; XLS error 35 (and the record is freed) when its name is taken.
  void AddFromFile(TRecordPtr<TBoundSheetRecord> record);
  /// The ids of a loaded TABID; a 0 among them drops them all.
  void AddTabIdFromFile(const TTabIdRecord& record);
  /// One id of an XLSX sheet or of a BIFF2-4 file's only sheet.
  void AddTabIdFromFile(uint32_t tabId);
  /// Inserts a sheet named `baseName` plus a number before `beforeSheet`, with a new tab id when
  /// the workbook keeps them.
  void InsertSheet(int32_t beforeSheet, uint16_t optionFlags, UStringView baseName);
  /// Removes sheet `index`, its name and its tab id.
  void DeleteSheet(int32_t index);

  void SaveToStream(IDataStream& dataStream, TSaveData& saveData);
  /// The Pocket Excel entries of the sheets the save writes (TSaveData::PxlSheet).
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData);
  int64_t TotalSize() const { return boundSheets_.Get_TotalSize(); }
  /// Only the record of sheet `sheetIndex`; XLS error 34 outside the sheets.
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t sheetIndex);
  int64_t TotalRangeSize(int32_t sheetIndex) const;

  /// Drops the tab ids when their number is not the number of sheets (for good).
  void CheckTabId();
  /// Bytes of the TABID record SaveTabIds writes (0 when it writes none).
  int64_t TabIdsTotalSize();
  void SaveTabIds(IDataStream& dataStream);
  /// The id of sheet `index`: the stored one, or index + 1 without one.
  uint32_t GetTabId(int32_t index);
  uint32_t Get_HighestTabId() const { return highestTabId_; }
  int32_t Get_TabIdCount() const { return static_cast<int32_t>(tabIds_.size()); }

 private:
  bool WritesTabIds() const;
  const TBoundSheetRecord& CheckedSheet(int32_t sheetIndex) const;

  TSheetNameList sheetNames_;
  TBoundSheetRecordList boundSheets_;
  std::vector<uint32_t> tabIds_;
  uint32_t highestTabId_ = 0;
};
