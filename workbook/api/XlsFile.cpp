// The workbook file object: construction, the new file from the empty template, the active
// sheet, the shared argument checks, sheets and the workbook options.

#include "workbook/api/XlsFile.h"

#include <array>

#include "resources/EmptyFiles.h"
#include "rtl/Clock.h"
#include "rtl/Streams.h"
#include "workbook/api/XlsFileImages.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/XlsWorkbookTableFormulas.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/xls/XlsFileEncryption.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xls/_UOle2Properties.h"
#include "workbook/xlsx/XlsxRecordLoader.h"
#include "workbook/xlsx/package/Zippy.h"

namespace {

// Reads from the stream's current position in chunks of up to 16 KB until Read returns 0, so an
// already exhausted stream gives an empty result.
TBytes ReadToEnd(rtl::TStream& stream) {
  TBytes all;
  uint8_t buffer[16384];
  while (const size_t n = stream.Read(buffer)) all.insert(all.end(), buffer, buffer + n);
  return all;
}

/// Loads the "Workbook" stream of a compound file into `workbook`.
void LoadXlsWorkbook(TWorkbook& workbook, const TBytes& compoundFile) {
  // The records are held outside the inner block because they are parsed after the compound-file
  // reader and its memory stream are gone.
  TBytes records;
  {
    rtl::TMemoryStream memory(compoundFile);
    TOle2File ole(memory);
    ole.SelectStream(u"Workbook");
    records = ole.ReadAll();
  }
  TMemoryBiffStream input(records);
  xls_file_images::LoadBiff8Workbook(workbook, input);
}

/// New worksheets from the first sheet of the empty template of the workbook's own generation
/// (the one its globals BOF was last saved by). Each template's records are read once.
class TTemplateSheets : public ISheetTemplate {
 public:
  // The globals' BOF picks the template, so a sheet added to a workbook matches the generation it
  // was last saved by. Globals without a BOF get the v2003 sheet.
  std::unique_ptr<TWorkSheet> CreateFromData(TWorkbookGlobals& globals) override {
    const TBOFRecord* bof = globals.Get_BOF();
    const TExcelFileFormat format = bof ? bof->BiffFileFormat() : TExcelFileFormat::v2003;
    return CreateWorksheetFromWorkbookStream(globals, WorkbookStream(format));
  }

 private:
  // The enum values 0 to 5 serve directly as array indexes, so a further generation needs this
  // count raised before it gets a template of its own.
  static constexpr int32_t kGenerations = 6;

  // The first call unpacks all six templates, whichever one is asked for, and later calls only
  // index the array. The static outlives every caller, so the returned reference stays valid. If
  // unpacking throws, the static stays uninitialised and the next call tries again.
  static const TBytes& WorkbookStream(TExcelFileFormat format) {
    static const std::array<TBytes, kGenerations> streams = [] {
      std::array<TBytes, kGenerations> all;
      for (int32_t i = 0; i < kGenerations; ++i) {
        rtl::TMemoryStream file(
            xls_file_images::EmptyTemplateFile(static_cast<TExcelFileFormat>(i)));
        TOle2File ole(file);
        ole.SelectStream(u"Workbook");
        all[static_cast<size_t>(i)] = ole.ReadAll();
      }
      return all;
    }();
    const auto index = static_cast<int32_t>(format);
    // A format outside 0 to 5, such as -1 or 6, falls back to entry 0 instead of indexing past the
    // array.
    return streams[static_cast<size_t>(index >= 0 && index < kGenerations ? index : 0)];
  }
};

// One instance serves every workbook. It is a function-level static because each TXlsFile hands
// its address to the model, so it must outlive them.
ISheetTemplate& TemplateSheets() {
  static TTemplateSheets sheets;
  return sheets;
}

}  // namespace

namespace xls_file_images {

// Nothing is cached here: each call copies the embedded archive, opens it and extracts the entry,
// and the caller owns the returned compound file.
TBytes EmptyTemplateFile(TExcelFileFormat format) {
  const auto archive = EmptyFiles::Archive();
  TZippyReader zip(true);
  zip.Open(std::make_unique<rtl::TMemoryStream>(TBytes(archive.begin(), archive.end())));
  std::unique_ptr<rtl::TStream> entry = zip.GetFile(EmptyFiles::EntryName(format));
  return ReadToEnd(*entry);
}

// Starts from the v2007 template and rewrites it as a container whose "Workbook" stream gets no
// records here. The inner block ends the compound-file object's life before the image bytes are
// moved out from under it.
TBytes GenericOtherStreams() {
  rtl::TMemoryStream templateFile(EmptyTemplateFile(TExcelFileFormat::v2007));
  rtl::TMemoryStream image;
  {
    TOle2File ole(templateFile);
    // The times are stamped only when the summary stream is found. The clock is read once, so both
    // times are exactly equal.
    if (ole.SelectStream(u"\u0005SummaryInformation", true)) {
      const rtl::TDateTime now = rtl::Now();
      TOle2Properties::SetFileTimes(ole, true, true, now, now);
    }
    ole.PrepareForWrite(image, u"Workbook");
    ole.FinishStream();
  }
  return std::move(image.Bytes());
}

// Runs the record loader over the stream and fills the workbook. A null protection means no
// password or password event is supplied, and nothing is reported back. The encryption data is a
// local that lives past the load, because the engine and the password in use are read from it
// afterwards.
void LoadBiff8Workbook(TWorkbook& workbook, IBiffStream& records, TProtection* protection) {
  TEncryptionData encryption;
  if (protection) {
    encryption.Password = protection->OpenPassword;
    encryption.OnPassword = protection->OnPassword;
  }
  TBinRecordLoader loader(records, encryption);
  loader.ReadHeader();
  TBinSheetRecordSource source(loader);
  // The THEME record's package is read through the XLSX layer's loader factory, for this load
  // only.
  TWorkbookGlobals& globals = workbook.Get_Globals();
  globals.ThemeReader = &TXlsxRecordLoaderFactory::Instance();
  // The globals outlive this call, so the theme reader is reset on both paths. An exception also
  // skips the protection update below, leaving the caller's password and encryption type as they
  // were.
  try {
    workbook.LoadFromStream(source);
  } catch (...) {
    globals.ThemeReader = nullptr;
    throw;
  }
  globals.ThemeReader = nullptr;
  // A workbook opened with a password is saved encrypted again, with the same method.
  const auto* engine = dynamic_cast<const TXlsEncryptionEngine*>(encryption.Engine.get());
  // The engine is null when none of this type was set up during the load, and the protection then
  // stays unchanged. The password is copied back because the one used may have come from the
  // event.
  if (protection && engine) {
    protection->OpenPassword = encryption.Password;
    protection->EncryptionType = EncryptionTypeOf(engine->Kind());
  }
}

}  // namespace xls_file_images

// The member order in the header matters: ownWorkbook_ is declared before workbook_, so the raw
// pointer used by the methods is taken from an already filled owner.
TXlsFile::TXlsFile()
    : ownWorkbook_(std::make_unique<TWorkbook>(this)), workbook_(ownWorkbook_.get()) {
  workbook_->Set_SheetTemplate(&TemplateSheets());
}

// Uses new directly because the cloning constructor is private and std::make_unique could not
// reach it.
std::unique_ptr<TXlsFile> TXlsFile::CreateLightClone() {
  return std::unique_ptr<TXlsFile>(new TXlsFile(*this, TLightClone{}));
}

// Leaves ownWorkbook_ empty, so destroying the clone frees nothing of the source. Members missing
// from this list start at their defaults, such as the unsupported-formula list, so a new option
// carries over only if it is added here.
TXlsFile::TXlsFile(TXlsFile& source, TLightClone)
    : workbook_(source.workbook_),
      protection_(source.protection_),
      fileProps_(source.fileProps_),
      sharesModel_(true),
      activeSheet_(source.activeSheet_),
      activeSheetObject_(source.activeSheetObject_),
      activeFileName_(source.activeFileName_),
      otherStreams_(source.otherStreams_),
      templateImage_(source.templateImage_),
      virtualMode_(source.virtualMode_),
      settings_(source.settings_),
      fileFormatWhenOpened_(source.fileFormatWhenOpened_),
      needsRecalc_(source.needsRecalc_),
      allowEnteringEmptyStrings_(source.allowEnteringEmptyStrings_),
      replaceExistingFiles_(source.replaceExistingFiles_),
      defaultFileFormat_(source.defaultFileFormat_),
      strictOpenXml_(source.strictOpenXml_),
      xlsxExtraCompatibility_(source.xlsxExtraCompatibility_),
      recalcMode_(source.recalcMode_) {}

// Defined here because TWorkbook is only forward-declared in the header, and the unique_ptr needs
// the complete type to delete it.
TXlsFile::~TXlsFile() = default;

// ---- new file and active sheet

void TXlsFile::NewFile(int32_t sheetCount, TExcelFileFormat fileFormat) {
  // Both checks come before any change, so a call on a clone or a count of 0 or 65532 leaves the
  // open workbook intact.
  CheckOwnsModel();
  CheckRange(sheetCount, 1, kMaxSheetCount, VzParam::SheetCount);
  activeFileName_.clear();
  // With the active sheet at 0 the object counts as closed, so a failure while loading the
  // template leaves it reporting no open file. The sheet pointer is dropped before the model that
  // holds the sheet is emptied.
  activeSheet_ = 0;
  activeSheetObject_ = nullptr;
  const TBytes file = xls_file_images::EmptyTemplateFile(fileFormat);
  workbook_->NewFile();
  LoadXlsWorkbook(*workbook_, file);
  fileFormatWhenOpened_ = TFileFormats::Xls;
  // The container a new workbook is saved into is the later template's, with its property
  // streams; the "Workbook" stream in it is replaced when saving.
  otherStreams_ = xls_file_images::EmptyTemplateFile(TExcelFileFormat::v2007);
  templateImage_ = true;
  oleProperties_.Clear();
  fileProps_->Clear();
  FixActiveSheet();
  // Runs after FixActiveSheet, so the file already counts as open. For a count of 3, two empty
  // worksheets go in before position 2, behind the template's sheet, and sheet 1 stays active.
  if (sheetCount > 1) InsertAndCopySheets(0, 2, sheetCount - 1);
}

// Does not check ownership: on a light clone it would empty the workbook shared with the source,
// so callers must have ruled that out.
void TXlsFile::CloseFile() {
  activeSheet_ = 0;
  activeSheetObject_ = nullptr;
  otherStreams_.clear();
  templateImage_ = false;
  workbook_->NewFile();
}

// Turns the workbook's 0-based tab into the 1-based active sheet. With 3 sheets, a stored 2 gives
// sheet 3, while a stored 5 is out of range and gives sheet 1. Without sheets the object counts as
// closed.
void TXlsFile::FixActiveSheet() {
  const int32_t count = workbook_->Get_Sheets().Get_Count();
  int32_t stored = workbook_->Get_ActiveSheet();
  if (stored < 0 || stored >= count) stored = 0;
  if (count == 0) {
    activeSheet_ = 0;
    activeSheetObject_ = nullptr;
    return;
  }
  activeSheet_ = stored + 1;
  activeSheetObject_ = workbook_->Get_Sheets().Get_Item(stored);
}

void TXlsFile::Set_ActiveSheet(int32_t value) {
  CheckFileOpen();
  CheckRange(value, 1, Get_SheetCount(), VzParam::ActiveSheet);
  // A clone looks at the shared workbook through its own active sheet: the tab stored in the
  // workbook stays its source's.
  if (!sharesModel_) workbook_->Set_ActiveSheet(value - 1);
  // The number and the pointer must always change together, since both describe the same sheet.
  activeSheet_ = value;
  activeSheetObject_ = workbook_->Get_Sheets().Get_Item(value - 1);
}

int32_t TXlsFile::Get_SheetCount() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Get_SheetCount();
}

// ---- checks

void TXlsFile::CheckOwnsModel() const {
  // A light clone would replace the workbook its source holds.
  if (sharesModel_) TVzMessages::ThrowException(VzErr::InternalError);
}

// The active sheet doubles as the open flag: 0 means no workbook.
void TXlsFile::CheckFileOpen() const {
  if (activeSheet_ < 1) TVzMessages::ThrowException(VzErr::NoOpenFile);
}

// An empty range is tested first: for 1..0 each value would fail, and the empty-list message says
// more than impossible bounds.
void TXlsFile::CheckRange(int32_t value, int32_t min, int32_t max, VzParam parameter) {
  if (min > max) {
    TVzMessages::ThrowException(VzErr::InvalidParameterEmptyList, {TVzParamRTTI(parameter), value});
  }
  if (value < min || value > max) {
    TVzMessages::ThrowException(VzErr::InvalidParameterRange,
                                {TVzParamRTTI(parameter), value, min, max});
  }
}

void TXlsFile::CheckRow(int32_t row) {
  if (row < 1 || row > TVzConsts::Get_MaxRowCount()) {
    TVzMessages::ThrowException(VzErr::InvalidRowIndex, {row});
  }
}

void TXlsFile::CheckCol(int32_t col) {
  if (col < 1 || col > TVzConsts::Get_MaxColCount()) {
    TVzMessages::ThrowException(VzErr::InvalidColumnIndex, {col});
  }
}

// Counts the sheet list itself, not the globals' directory that Get_SheetCount reads. It does not
// test for an open file.
void TXlsFile::CheckSheet(int32_t sheet) const {
  const int32_t count = workbook_->Get_Sheets().Get_Count();
  if (sheet < 1 || sheet > count) XlsMessages::ThrowException(34, {sheet, 1, count});
}

// The open check comes first, so a closed file raises core message 2 and not a sheet-range error.
TSheet& TXlsFile::SheetAt(int32_t sheet) const {
  CheckFileOpen();
  CheckSheet(sheet);
  return *workbook_->Get_Sheets().Get_Item(sheet - 1);
}

// This object's options are pushed into the cell list on each call, because light clones share the
// list but keep their own settings. The last caller's settings stay in force, so fetch the list
// again after changing an option or using another clone.
TCellList& TXlsFile::CellsOf(int32_t sheet) const {
  TCellList& cells = *SheetAt(sheet).Cells;
  cells.SetAllowEnteringEmptyStrings(allowEnteringEmptyStrings_);
  cells.SetFormulaR1C1(settings_.FormulaReferenceStyle == 1);
  return cells;
}

TColInfoList& TXlsFile::ColumnsOf(int32_t sheet) const { return *SheetAt(sheet).Columns; }

// ---- sheets

UString TXlsFile::GetSheetName(int32_t sheetIndex) const {
  CheckFileOpen();
  // A bad index raises core message 5 naming ActiveSheet, unlike GetSheetVisible, which raises XLS
  // message 34.
  CheckRange(sheetIndex, 1, Get_SheetCount(), VzParam::ActiveSheet);
  return workbook_->Get_Globals().GetSheetName(sheetIndex - 1);
}

// Relies on the workbook's loaded flag, not on the active sheet. The 0-based match is returned
// plus one, so -1 cannot be mistaken for a sheet.
int32_t TXlsFile::GetSheetIndex(UStringView sheetName, bool raiseWhenMissing) const {
  if (!workbook_->Get_Loaded()) TVzMessages::ThrowException(VzErr::NoOpenFile);
  int32_t index = -1;
  if (workbook_->FindSheet(sheetName, index)) return index + 1;
  if (raiseWhenMissing) TVzMessages::ThrowException(VzErr::SheetDoesNotExist, {sheetName});
  return -1;
}

UString TXlsFile::Get_SheetName() const { return GetSheetName(activeSheet_); }

void TXlsFile::Set_SheetName(UStringView name) {
  CheckFileOpen();
  // Tables keep their formulas as text: they are read before the name changes.
  TTableFormulaEdit tableFormulas(*workbook_);
  workbook_->RenameSheet(activeSheet_ - 1, name);
  // Reached only when the rename succeeded, since a refused name leaves by exception first.
  tableFormulas.Finish();
}

TXlsSheetVisible TXlsFile::GetSheetVisible(int32_t sheet) const {
  CheckFileOpen();
  CheckSheet(sheet);
  return workbook_->Get_Globals().GetSheetVisible(sheet - 1);
}

int32_t TXlsFile::Get_SheetCountVisible() const {
  CheckFileOpen();
  const TWorkbookGlobals& globals = workbook_->Get_Globals();
  int32_t visible = 0;
  for (int32_t i = 0; i < globals.Get_SheetCount(); ++i) {
    if (globals.GetSheetVisible(i) == TXlsSheetVisible::Visible) ++visible;
  }
  return visible;
}

// ---- options

bool TXlsFile::Get_OptionsDates1904() const { return workbook_->Get_Globals().Dates1904; }

// Only the flag changes; cell values are not converted here, so turning it on makes the same
// serial number stand for a date 1,462 days later.
void TXlsFile::Set_OptionsDates1904(bool value) {
  CheckFileOpen();
  workbook_->Get_Globals().Dates1904 = value;
}
