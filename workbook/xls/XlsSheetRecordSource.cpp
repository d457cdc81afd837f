/*
 * Connects the record loader to the sheet model: a sheet fills itself in LoadFromStream, which is
 * handed the BOF already read and pulls the remaining records through a TBinSheetRecordSource. The
 * loader must therefore hold the header right behind the BOF when a sheet starts to load.
 */
#include "workbook/xls/XlsSheetRecordSource.h"

#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

TRecordPtr<TxBaseRecord> TBinSheetRecordSource::NextRecord() {
  TLoadedRecord r = loader_.LoadRecord();
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(r.Id, std::move(r.Data), r.Continue));
}

std::unique_ptr<TSheet> LoadSheetSection(TWorkbookGlobals& globals, TBinRecordLoader& loader,
                                         TLoadedRecord& bof) {
  // Moves the data out of `bof`, so the caller must not rely on it afterwards.
  TRecordPtr<TBOFRecord> first(new TBOFRecord(bof.Id, std::move(bof.Data), bof.Continue));
  std::unique_ptr<TSheet> sheet = CreateSheetForBofType(globals, first->Get_BOFType());
  TBinSheetRecordSource source(loader);
  sheet->LoadFromStream(source, std::move(first));
  return sheet;
}

std::unique_ptr<TWorkSheet> CreateWorksheetFromWorkbookStream(TWorkbookGlobals& globals,
                                                              TByteSpan workbookStream) {
  TMemoryBiffStream stream(workbookStream);
  TEncryptionData encryption;
  TBinRecordLoader loader(stream, encryption);
  // The constructor reads nothing, so without this call LoadRecord would have no header to work
  // from.
  loader.ReadHeader();
  // The globals: nothing of them enters the new sheet's workbook.
  while (loader.LoadRecord().Id != BiffId::kEof) {
  }
  // If the stream ran out inside the globals, this returns the synthetic EOF again and the test
  // below raises message 4.
  TLoadedRecord bof = loader.LoadRecord();
  if (bof.Id != BiffId::kBof) XlsMessages::ThrowException(4);
  auto sheet = std::make_unique<TWorkSheet>(globals);
  TRecordPtr<TBOFRecord> first(new TBOFRecord(bof.Id, std::move(bof.Data), bof.Continue));
  TBinSheetRecordSource source(loader);
  sheet->LoadFromStream(source, std::move(first));
  sheet->ResetSheetSettings();
  // A new sheet is not selected: clear the WINDOW2 selected bit.
  if (sheet->Window.Window2) sheet->Window.Window2->Set_Selected(false);
  return sheet;
}
