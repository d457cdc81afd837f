#pragma once
// The in-memory workbook: its globals section and its sheets in workbook order, loaded from a
// BIFF8 record stream section by section and written back with every BOUNDSHEET pointing at its
// sheet's BOF.

#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/model/XlsSheet.h"
#include "workbook/model/XlsWorkbookGlobals.h"

/// The workbook's sheets in workbook order (the order of the BOUNDSHEET records); owns them.
class TSheetList {
 public:
  int32_t Get_Count() const { return static_cast<int32_t>(items_.size()); }
  /// XLS error 0 outside the list.
  TSheet* Get_Item(int32_t index) const;
  int32_t Add(std::unique_ptr<TSheet> sheet);
  /// Every sheet in order, each as the save context's current sheet.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData);

 private:
  std::vector<std::unique_ptr<TSheet>> items_;
};

/// The globals and the sheets of one workbook. Single-threaded; owned by the file object.
class TWorkbook {
 public:
  explicit TWorkbook(TExcelFile* owner = nullptr);

  TWorkbookGlobals& Get_Globals() { return *globals_; }
  TSheetList& Get_Sheets() { return sheets_; }
  bool Get_Loaded() const { return loaded_; }

  /// Frees the sheets and the globals and starts empty ones with the same owner.
  void NewFile();
  /// Reads the sections of a BIFF8 workbook stream: the globals, then one sheet per BOF of the
  /// kind its type names, until as many sheets as BOUNDSHEET records are read or the stream
  /// ends. XLS error 4 when a record other than BOF or EOF stands where a section must start.
  void LoadFromStream(TBaseRecordLoader& records);
  /// Writes the globals, then every sheet, after fixing the BOUNDSHEET offsets from the exact
  /// sizes. XLS error 4 when the number of sheets differs from the BOUNDSHEET records.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData);
  /// Stores in each BOUNDSHEET the stream position of its sheet's BOF: globals size, then each
  /// sheet's size in order. Unused shared strings are dropped first, so the sizes are final.
  void FixBoundSheetsOffset(TEncryptionData* encryption, bool hashingFlag);
  /// The active tab of the first workbook window (0-based).
  int32_t Get_ActiveSheet() const;

 private:
  TExcelFile* owner_;
  std::unique_ptr<TWorkbookGlobals> globals_;
  TSheetList sheets_;
  bool loaded_ = false;
};
