#pragma once
// The record loader as a sheet section sees it: records handed out one by one with their
// continuation chains, an EOF at the end of the stream.

#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xls/XlsRecordLoader.h"

/// Feeds a sheet section from a BIFF8 record loader (not owned).
class TBinSheetRecordSource : public TBaseRecordLoader {
 public:
  explicit TBinSheetRecordSource(TBinRecordLoader& loader) : loader_(loader) {}
  /// The next record as read (XLS messages 4 and 13 of the loader on damaged streams); the
  /// loader itself answers an EOF once the stream is exhausted.
  TRecordPtr<TxBaseRecord> NextRecord() override;

 private:
  TBinRecordLoader& loader_;
};

/// Loads the sheet section whose BOF the loader has just read (`bof`) into a sheet of the kind
/// its type word names, of the workbook whose globals are `globals` (its shared strings and XF
/// map serve the cells). XLS error 16 for a BOF that is not BIFF8.
std::unique_ptr<TSheet> LoadSheetSection(TWorkbookGlobals& globals, TBinRecordLoader& loader,
                                         TLoadedRecord& bof);

/// A new worksheet filled from the first sheet of a BIFF8 workbook stream (the empty-workbook
/// template's "Workbook" stream): the globals are read past and dropped, the first sheet section
/// is loaded, its printer settings are reset (ResetSheetSettings), and the sheet is marked not
/// selected. XLS message 4 when the stream holds no sheet
/// after its globals; errors of the loader pass to the caller.
std::unique_ptr<TWorkSheet> CreateWorksheetFromWorkbookStream(TWorkbookGlobals& globals,
                                                              TByteSpan workbookStream);
