// Opening and saving workbooks. An open finds the format from the content (compound file or raw
// BIFF, then zip package, then Pocket Excel) and hands the bytes to that format's loader; a save
// picks the format from the caller or the file name and writes the whole file into memory before
// it goes to disk under a temporary name, so a failed save never leaves a partial file behind.

#include <algorithm>
#include <filesystem>
#include <new>

#include "rtl/Clock.h"
#include "rtl/NewFiles.h"
#include "rtl/Paths.h"
#include "workbook/api/TextDelim.h"
#include "workbook/api/TextFixedWidth.h"
#include "workbook/api/XlsFile.h"
#include "workbook/api/XlsFileImages.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/sheet/XlsChartIds.h"
#include "workbook/model/sheet/XlsChartRecords.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsFormControls.h"
#include "workbook/model/sheet/XlsTableFeatures.h"
#include "workbook/xls/Xls2_4RecordLoader.h"
#include "workbook/xls/Xls95RecordLoader.h"
#include "workbook/xls/XlsFileEncryption.h"
#include "workbook/xls/XlsPxlRecordLoader.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xls/_UOle2Properties.h"
#include "workbook/xlsx/XlsxObjectsInXls.h"
#include "workbook/xlsx/XlsxPivotsInXls.h"
#include "workbook/xlsx/XlsxRecordLoader.h"
#include "workbook/xlsx/XlsxRecordWriter.h"
#include "workbook/xlsx/drawings/XlsxChartReader.h"
#include "workbook/xlsx/drawings/XlsxChartWriter.h"
#include "workbook/xlsx/drawings/XlsxKeptAnchorsXml.h"
#include "workbook/xlsx/drawings/XlsxKeptChartDrawings.h"
#include "workbook/xlsx/drawings/XlsxKeptControlsToXls.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/package/PackageEncryption.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"
#include "workbook/xlsx/sheets/XlsxCondFormatReader.h"
#include "workbook/xlsx/sheets/XlsxTables.h"
#include "workbook/xlsx/styles/XlsxThemePackage.h"

namespace {

constexpr int32_t kMsgInternal = 0;
constexpr int32_t kMsgUnknownFormat = 65;
constexpr int32_t kMsgZeroBytes = 84;
constexpr int32_t kMsgStreamAtEnd = 85;
constexpr int32_t kMsgSheetWouldBeLost = 100;
/// "The file has an unsupported drawing record".
constexpr int32_t kMsgUnsupportedDrawing = 30;

constexpr UStringView kWorkbookStream = u"Workbook";
constexpr UStringView kBookStream = u"Book";
constexpr UStringView kSummaryStream = u"\u0005SummaryInformation";
/// Bytes a text save gathers before they go to the stream.
constexpr size_t kTextBufferSize = 8192;

TBytes ReadRest(rtl::TStream& stream) {
  TBytes all;
  const uint64_t position = stream.Position();
  if (stream.Size() > position) all.reserve(static_cast<size_t>(stream.Size() - position));
  uint8_t buffer[65536];
  while (const size_t n = stream.Read(buffer)) all.insert(all.end(), buffer, buffer + n);
  return all;
}

/// Empty and exhausted streams are refused before any reader looks at them.
void CheckInvalidStream(rtl::TStream& stream) {
  const uint64_t size = stream.Size();
  if (size == 0) XlsMessages::ThrowException(kMsgZeroBytes);
  if (stream.Position() >= size) XlsMessages::ThrowException(kMsgStreamAtEnd);
}

/// True when the selected stream starts with a BIFF8 workbook-globals BOF; the position is kept.
bool GetBOF97(TOle2File& ole) {
  if (ole.Get_Length() < 8) return false;
  const int64_t position = ole.Get_Position();
  uint8_t bof[8];
  ole.Read(bof, sizeof bof);
  ole.Set_Position(position);
  return BitOps::GetWord(TByteSpan(bof), 0) == 0x0809 &&
         BitOps::GetWord(TByteSpan(bof), 4) == 0x0600 &&
         BitOps::GetWord(TByteSpan(bof), 6) == 0x0005;
}

/// The sheet name a raw BIFF2-4 file gets: its file name without folder and extension.
UString SheetNameFromFileName(const UString& fileName) {
  UString name = rtl::ChangeFileExt(rtl::ExtractFileName(fileName), u"");
  if (name.empty()) return u"Sheet";
  return TSheetNameList::MakeValidSheetName(name);
}

/// The compound file of `source` copied with an empty "Workbook" stream, ready to take the
/// records of a save.
TBytes PrepareImage(TOle2File& source) {
  rtl::TMemoryStream image;
  source.PrepareForWrite(image, kWorkbookStream);
  source.FinishStream();
  return std::move(image.Bytes());
}

/// Puts the workbook's template flag back however the save ends.
class TTemplateFlagGuard {
 public:
  explicit TTemplateFlagGuard(TWorkbook& workbook)
      : workbook_(workbook), saved_(workbook.Get_IsXltTemplate()) {}
  ~TTemplateFlagGuard() { workbook_.Set_IsXltTemplate(saved_); }
  TTemplateFlagGuard(const TTemplateFlagGuard&) = delete;
  TTemplateFlagGuard& operator=(const TTemplateFlagGuard&) = delete;

 private:
  TWorkbook& workbook_;
  bool saved_;
};

struct TExtensionFormat {
  UStringView Extension;
  TFileFormats Format;
  /// -1: the workbook keeps its template flag.
  int8_t Template;
};

constexpr TExtensionFormat kExtensions[] = {
    {u".xls", TFileFormats::Xls, 0},   {u".xlt", TFileFormats::Xls, 1},
    {u".xlsx", TFileFormats::Xlsx, 0}, {u".xltx", TFileFormats::Xlsx, 1},
    {u".xlsm", TFileFormats::Xlsm, 0}, {u".xltm", TFileFormats::Xlsm, 1},
    {u".csv", TFileFormats::Text, -1}, {u".txt", TFileFormats::Text, -1},
    {u".pxl", TFileFormats::Pxl, -1},
};

const TExtensionFormat* FindExtension(UStringView fileName) {
  const UString extension = rtl::LowerCaseAscii(rtl::ExtractFileExt(fileName));
  for (const TExtensionFormat& entry : kExtensions) {
    if (entry.Extension == extension) return &entry;
  }
  return nullptr;
}

}  // namespace

// ---- opening

namespace {

/// The name a file stream was opened with, which names the workbook as opening by name does
/// (a BIFF2-4 worksheet's sheet, the active file name); empty for any other stream.
UString NameOfFileStream(const rtl::TStream& stream) {
  const auto* file = dynamic_cast<const rtl::TFileStream*>(&stream);
  return file ? file->FileName() : UString();
}

}  // namespace

void TXlsFile::Open(const UString& fileName, TFileFormats fileFormat, const TEncoding* encoding) {
  activeFileName_.clear();
  rtl::TMemoryStream stream(rtl::ReadFileBytes(rtl::ToPath(fileName)));
  OpenStream(stream, fileFormat, encoding, fileName);
}

void TXlsFile::Open(rtl::TStream& stream, TFileFormats fileFormat, const TEncoding* encoding) {
  activeFileName_.clear();
  OpenStream(stream, fileFormat, encoding, NameOfFileStream(stream));
}

void TXlsFile::Open(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter,
                    int32_t firstRow, int32_t firstCol,
                    std::span<const TColumnImportType> columnFormats,
                    std::span<const UString> dateFormats, const TEncoding* encoding,
                    bool detectBom) {
  activeFileName_.clear();
  OpenStream(stream, fileFormat, encoding, NameOfFileStream(stream),
             {delimiter, firstRow, firstCol, columnFormats, dateFormats, detectBom});
}

void TXlsFile::Open(const UString& fileName, TFileFormats fileFormat, char16_t delimiter,
                    int32_t firstRow, int32_t firstCol,
                    std::span<const TColumnImportType> columnFormats,
                    std::span<const UString> dateFormats, const TEncoding* encoding,
                    bool detectBom) {
  activeFileName_.clear();
  rtl::TMemoryStream stream(rtl::ReadFileBytes(rtl::ToPath(fileName)));
  OpenStream(stream, fileFormat, encoding, fileName,
             {delimiter, firstRow, firstCol, columnFormats, dateFormats, detectBom});
}

void TXlsFile::Import(rtl::TStream& stream, int32_t firstRow, int32_t firstCol, char16_t delimiter,
                      std::span<const TColumnImportType> columnFormats,
                      std::span<const UString> dateFormats, const TEncoding* encoding,
                      bool detectBom) {
  CheckFileOpen();
  const UString text =
      TextImport::Decode(ReadRest(stream), encoding ? *encoding : TEncoding::UTF8(), detectBom);
  TextImport::Import(*this, activeSheet_, text, firstRow, firstCol, delimiter, columnFormats,
                     dateFormats);
}

void TXlsFile::OpenText(rtl::TStream& stream, const TEncoding* encoding, const UString& fileName,
                        const TTextOpenOptions& options) {
  const UString text = TextImport::Decode(
      ReadRest(stream), encoding ? *encoding : TEncoding::UTF8(), options.DetectBom);
  NewFile(1);
  TextImport::Import(*this, 1, text, options.FirstRow, options.FirstCol, options.Delimiter,
                     options.ColumnFormats, options.DateFormats);
  FinishOpen(TFileFormats::Xls, fileName, true);
}

void TXlsFile::OpenStream(rtl::TStream& stream, TFileFormats fileFormat, const TEncoding* encoding,
                          const UString& fileName, const TTextOpenOptions& text) {
  CheckOwnsModel();
  // Whatever was open is gone from here on; a failure leaves no file open rather than half a
  // workbook that would read and save as if it were whole.
  CloseFile();
  oleProperties_.Clear();
  fileProps_->Clear();
  try {
    switch (fileFormat) {
      case TFileFormats::Automatic:
        CheckInvalidStream(stream);
        if (!OpenXls(stream, true, encoding, fileName) && !OpenXlsx(stream, true, fileName) &&
            !OpenPxl(stream, true, fileName)) {
          XlsMessages::ThrowException(kMsgUnknownFormat);
        }
        break;
      case TFileFormats::Xls:
        CheckInvalidStream(stream);
        OpenXls(stream, false, encoding, fileName);
        break;
      case TFileFormats::Pxl:
        CheckInvalidStream(stream);
        OpenPxl(stream, false, fileName);
        break;
      case TFileFormats::Xlsx:
      case TFileFormats::Xlsm:
        CheckInvalidStream(stream);
        OpenXlsx(stream, false, fileName);
        break;
      case TFileFormats::Text:
        // Text is never probed: a stream of any bytes is some text.
        OpenText(stream, encoding, fileName, text);
        break;
      default:
        XlsMessages::ThrowException(kMsgUnknownFormat);
    }
  } catch (...) {
    // The name may already be set when the end-of-reading event fails.
    activeFileName_.clear();
    CloseFile();
    throw;
  }
}

namespace {

/// Gives the workbook's globals a virtual reader for one load (none when virtual mode is off)
/// and takes it away again however the load ends.
class TVirtualLoad {
 public:
  TVirtualLoad(TWorkbookGlobals& globals, bool virtualMode,
               const TVirtualReader::TStartReadingEvent& onStartReading,
               const TVirtualReader::TCellReadEvent& onCellRead, bool r1c1, int32_t xfOffset = 0)
      : globals_(globals) {
    if (!virtualMode) return;
    reader_ = std::make_unique<TVirtualReader>(onStartReading, onCellRead);
    reader_->Set_XfOffset(xfOffset);
    reader_->Set_FormulaR1C1(r1c1);
    globals_.VirtualReader = reader_.get();
  }
  ~TVirtualLoad() { globals_.VirtualReader = nullptr; }
  TVirtualLoad(const TVirtualLoad&) = delete;
  TVirtualLoad& operator=(const TVirtualLoad&) = delete;

 private:
  TWorkbookGlobals& globals_;
  std::unique_ptr<TVirtualReader> reader_;
};

}  // namespace

bool TXlsFile::OpenXls(rtl::TStream& stream, bool probing, const TEncoding* encoding,
                       const UString& fileName) {
  const uint64_t position = stream.Position();
  const TVirtualLoad virtualLoad(workbook_->Get_Globals(), virtualMode_, OnVirtualCellStartReading,
                                 OnVirtualCellRead, settings_.FormulaReferenceStyle == 1);
  TOle2File ole(stream, probing);
  if (ole.NotXls()) {
    // Not a compound file: a raw BIFF2-4 worksheet, or nothing of ours.
    const TBytes file = ReadRest(stream);
    if (!TXls2_4RecordLoader::CheckHeader(file)) {
      stream.Seek(position);
      return false;
    }
    LoadBiff2_4Workbook(file, *workbook_, SheetNameFromFileName(fileName), encoding);
    otherStreams_ = xls_file_images::GenericOtherStreams();
    templateImage_ = true;
    FinishOpen(TFileFormats::Xls, fileName);
    return true;
  }

  bool biff8 = true;
  bool hasWorkbookStream = ole.SelectStream(kWorkbookStream, true);
  if (!hasWorkbookStream) {
    if (!ole.SelectStream(kBookStream, probing)) {
      stream.Seek(position);
      return false;
    }
    biff8 = GetBOF97(ole);
  }

  TOle2BiffStream records(ole);
  if (biff8) {
    xls_file_images::LoadBiff8Workbook(*workbook_, records, protection_);
  } else {
    LoadBiff5Workbook(records, *workbook_, encoding);
  }
  otherStreams_ = hasWorkbookStream ? PrepareImage(ole) : xls_file_images::GenericOtherStreams();
  templateImage_ = !hasWorkbookStream;
  FinishOpen(TFileFormats::Xls, fileName);
  return true;
}

bool TXlsFile::OpenXlsx(rtl::TStream& stream, bool probing, const UString& fileName) {
  // The package load makes new globals, so the reader is handed to it rather than set here.
  std::unique_ptr<TVirtualReader> reader;
  if (virtualMode_) {
    reader = std::make_unique<TVirtualReader>(OnVirtualCellStartReading, OnVirtualCellRead);
    reader->Set_FormulaR1C1(settings_.FormulaReferenceStyle == 1);
  }
  TEncryptionData encryption;
  encryption.Password = protection_->OpenPassword;
  encryption.OnPassword = protection_->OnPassword;
  const TXlsxLoadResult result = TXlsxRecordLoader::LoadPackage(
      stream, fileName, *workbook_, this, probing, &encryption, fileProps_, reader.get(),
      TExcelFileErrorActions{settings_.ErrorActions}, settings_.ReaderOption);
  if (result.NotXlsx) return false;
  // A package opened with a password is saved encrypted again (the password event's answer
  // included); a plain package leaves the setting as it was.
  protection_->OpenPassword = encryption.Password;
  strictOpenXml_ = result.IsStrict;
  otherStreams_ = xls_file_images::GenericOtherStreams();
  templateImage_ = true;
  FinishOpen(result.MacroEnabled ? TFileFormats::Xlsm : TFileFormats::Xlsx, fileName);
  return true;
}

bool TXlsFile::OpenPxl(rtl::TStream& stream, bool probing, const UString& fileName) {
  const uint64_t position = stream.Position();
  const TBytes file = ReadRest(stream);
  if (!TPxlRecordLoader::CheckHeader(file)) {
    stream.Seek(position);
    if (probing) return false;
    XlsMessages::ThrowException(kMsgUnknownFormat);
  }
  // The file holds only cells, columns, windows and the formats they use: it is read into a
  // workbook of its own and merged into one made from the template, which supplies the rest
  // (styles, page setup, the other sheet settings). Its number formats are numbered by the
  // format's own table and its fonts skip no index, so both are renumbered as they come in.
  NewFile(1);
  TWorkbook pocket(this);
  {
    // In virtual mode the cells go to the events as the file is read; their formats are
    // reported as they will be numbered once merged behind the template's.
    const TVirtualLoad virtualLoad(pocket.Get_Globals(), virtualMode_, OnVirtualCellStartReading,
                                   OnVirtualCellRead, settings_.FormulaReferenceStyle == 1,
                                   workbook_->Get_Globals().Formats.CellXFs.Get_Count());
    LoadPxlWorkbook(file, pocket, fileName);
  }
  const int32_t sheetCount = pocket.Get_Sheets().Get_Count();
  if (sheetCount < 1) XlsMessages::ThrowException(4);  // a workbook without a sheet
  if (sheetCount > 1) InsertAndCopySheets(0, 2, sheetCount - 1);
  workbook_->MergeFromPxlWorkbook(pocket);
  otherStreams_ = xls_file_images::GenericOtherStreams();
  templateImage_ = true;
  FinishOpen(TFileFormats::Pxl, fileName);
  return true;
}

void TXlsFile::FinishOpen(TFileFormats openedAs, const UString& fileName, bool cellsWereSet) {
  fileFormatWhenOpened_ = openedAs;
  FixActiveSheet();
  if (activeSheet_ < 1) XlsMessages::ThrowException(4);  // a workbook without a sheet
  recalculating_ = false;
  // Cells set by the open itself (a text import) have no results yet: a save must calculate
  // their formulas, whatever the file's calculation settings.
  Set_NeedsRecalc(workbook_->Get_Globals().FullCalcOnLoad || (cellsWereSet && needsRecalc_));
  // A caller that never recalculates must not see results of an engine other than ours.
  if (recalcMode_ == 2) workbook_->ClearFormulaResults();
  // The handler of the end of reading may ask which file it was.
  activeFileName_ = fileName;
  if (OnVirtualCellEndReading) {
    TVirtualCellEndReadingEventArgs args;
    OnVirtualCellEndReading(args);
  }
}

// ---- recalculation

void TXlsFile::Set_RecalcMode(int32_t value) {
  if (workbook_->Get_Sheets().Get_Count() > 0)
    TVzMessages::ThrowException(VzErr::RecalcModeAfterOpen);
  recalcMode_ = value;
}

bool TXlsFile::PendingRecalc() const {
  return (recalcMode_ == 0 && needsRecalc_) || recalcMode_ == 1 || recalcMode_ == 3;
}

void TXlsFile::Set_NeedsRecalc(bool value) {
  needsRecalc_ = value;
  if (value && recalcMode_ == 3 && activeSheet_ > 0 && !recalculating_) Recalc(false);
}

namespace {

// The engine counts places from 0; the file object's callers count them from 1.
TUnsupportedFormula OneBased(TUnsupportedFormula notice) {
  ++notice.Sheet;
  ++notice.Row;
  ++notice.Col;
  return notice;
}

}  // namespace

void TXlsFile::Recalc(bool forced) {
  const std::scoped_lock lock(recalcLock_);
  CheckFileOpen();
  // Nothing pending (a workbook that never recalculates, mode 2) leaves its changes marked as
  // not calculated: a package copy may then ask for a full calculation when it is opened.
  const bool runs = forced || PendingRecalc();
  recalculating_ = true;
  try {
    // Forced means everything; otherwise what changed since the last whole recalculation,
    // when the workbook saw every change.
    TUnsupportedFormulaList notices;
    TUnsupportedFormulaList* collect = unsupportedFormulas_ ? &notices : nullptr;
    if (forced)
      workbook_->Recalc(collect);
    else if (runs)
      workbook_->RecalcWhatChanged(collect);
    for (TUnsupportedFormula& notice : notices)
      unsupportedFormulas_->push_back(OneBased(std::move(notice)));
  } catch (...) {
    recalculating_ = false;
    throw;
  }
  if (runs) needsRecalc_ = false;
  recalculating_ = false;
}

void TXlsFile::AddUnsupported(TUnsupportedKind kind, const UString& text) {
  if (!unsupportedFormulas_) return;
  unsupportedFormulas_->push_back(TUnsupportedFormula{kind, text, unsupportedCell_.Sheet,
                                                      unsupportedCell_.Row, unsupportedCell_.Col});
}

TUnsupportedFormulaList TXlsFile::RecalcAndVerify() {
  const std::scoped_lock lock(recalcLock_);
  CheckFileOpen();
  TUnsupportedFormulaList found;
  recalculating_ = true;
  try {
    workbook_->RecalcAndVerify(found);
    for (TUnsupportedFormula& notice : found) notice = OneBased(std::move(notice));
  } catch (...) {
    recalculating_ = false;
    throw;
  }
  needsRecalc_ = false;
  recalculating_ = false;
  return found;
}

// ---- choosing the format of a save

bool TXlsFile::GetFileIsTemplate(UStringView fileName) const {
  const TExtensionFormat* entry = FindExtension(fileName);
  if (entry && entry->Template >= 0) return entry->Template == 1;
  return Get_IsXltTemplate();
}

TFileFormats TXlsFile::GetFileFormat(UStringView fileName, TFileFormats fileFormat) const {
  if (fileFormat != TFileFormats::Automatic) return fileFormat;
  const TExtensionFormat* entry = FindExtension(fileName);
  return entry ? entry->Format : defaultFileFormat_;
}

TFileFormats TXlsFile::GetFinalFileFormat(UStringView fileName, TFileFormats fileFormat,
                                          bool& isTemplate) const {
  isTemplate = GetFileIsTemplate(fileName);
  const TFileFormats format = GetFileFormat(fileName, fileFormat);
  return format == TFileFormats::Automatic ? fileFormatWhenOpened_ : format;
}

// ---- saving

void TXlsFile::Save(const UString& fileName, TFileFormats fileFormat, char16_t delimiter,
                    TEncoding encoding) {
  CheckFileOpen();
  const std::filesystem::path path = rtl::ToPath(fileName);
  std::error_code ec;
  // Refused before anything is written, so an existing file is never touched; the rename at the
  // end refuses a file that appeared meanwhile as well.
  if (!replaceExistingFiles_ && std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
    throw rtl::EFileError("Cannot create file \"" + path.string() + "\": File exists");
  rtl::TMemoryStream output;
  SaveStream(output, fileFormat, delimiter, encoding, fileName);
  if (replaceExistingFiles_) {
    rtl::WriteFileAtomically(path, output.Bytes());
  } else {
    rtl::WriteNewFileAtomically(path, output.Bytes());
  }
  activeFileName_ = fileName;
}

void TXlsFile::Save(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter,
                    TEncoding encoding) {
  // A file stream's name chooses the format as a save by name does.
  SaveStream(stream, fileFormat, delimiter, encoding, NameOfFileStream(stream));
}

void TXlsFile::SaveStream(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter,
                          TEncoding encoding, const UString& fileName) {
  CheckFileOpen();
  TTemplateFlagGuard keepTemplateFlag(*workbook_);
  bool isTemplate = false;
  const TFileFormats format = GetFinalFileFormat(fileName, fileFormat, isTemplate);
  workbook_->Set_IsXltTemplate(isTemplate);
  DoSave(stream, format, delimiter, encoding);
}

namespace {

// A sheet the model keeps unread has no part in a package unless it was read from one or is a
// chart sheet whose chart can be written. One read from a package has records for an XLS file
// when the workbook relates it as a chart sheet (a chart that does not read leaves a chart
// without series in its place) or when its drawing shows a chart that reads; any other root would
// become an empty worksheet. Such a save is refused before anything is written, rather than
// reported as done with a sheet missing.
void CheckNoSheetIsLost(TWorkbook& workbook, TFileFormats format) {
  const bool package = format == TFileFormats::Xlsx || format == TFileFormats::Xlsm;
  if (!package && format != TFileFormats::Xls) return;
  TSheetList& sheets = workbook.Get_Sheets();
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    const auto* kept = dynamic_cast<const TVzUnsupportedSheet*>(sheets.Get_Item(i));
    TChartInfo chart;
    // Without references the check reads the chart without its formulas, and adds none.
    if (!kept ||
        (package ? kept->KeptSheetPart || TXlsxChartWriter::ReadSheetChart(*kept, chart)
                 : kept->HoldsBiffRecords() || kept->IsPackageChartSheet() ||
                       TXlsxChartReader::ReadSheetChart(*kept, TFormulaContext{}, nullptr, chart)))
      continue;
    XlsMessages::ThrowException(
        kMsgSheetWouldBeLost,
        {workbook.Get_Globals().BoundSheets.Get_BoundSheets().GetSheetName(i)});
  }
  // So is a package that would lose an object of a sheet's drawing (an embedded chart or a shape
  // its drawing part cannot hold).
  if (!package) return;
  for (int32_t i = 0; i < sheets.Get_Count(); ++i)
    if (TXlsxSheetDrawingWriter::LeavesOutObjects(*sheets.Get_Item(i)))
      XlsMessages::ThrowException(kMsgUnsupportedDrawing);
}

}  // namespace

void TXlsFile::DoSave(rtl::TStream& stream, TFileFormats format, char16_t delimiter,
                      TEncoding encoding) {
  if (otherStreams_.empty()) TVzMessages::ThrowException(VzErr::NoOpenFile);
  CheckNoSheetIsLost(*workbook_, format);
  // The active sheet is selected and no hidden sheet is: a file that selects a hidden sheet is
  // refused by the application.
  TSheetList& sheets = workbook_->Get_Sheets();
  TWorkbookGlobals& globals = workbook_->Get_Globals();
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    TSheet& sheet = *sheets.Get_Item(i);
    if (i == activeSheet_ - 1) {
      TWorkbook::SetSheetSelected(sheet, true);
    } else if (i < globals.Get_SheetCount() &&
               globals.GetSheetVisible(i) != TXlsSheetVisible::Visible) {
      TWorkbook::SetSheetSelected(sheet, false);
    }
  }
  Recalc(false);
  globals.RecalcVersion = settings_.RecalcVersion;

  switch (format) {
    case TFileFormats::Xls:
      SaveAsXls(stream);
      break;
    case TFileFormats::Text:
      SaveAsText(stream, delimiter, encoding);
      break;
    case TFileFormats::Xlsx:
      SaveAsXlsx(stream, false, workbook_->Get_IsXltTemplate());
      break;
    case TFileFormats::Xlsm:
      if (strictOpenXml_) TVzMessages::ThrowException(VzErr::StrictXlsxMacros);
      SaveAsXlsx(stream, true, workbook_->Get_IsXltTemplate());
      break;
    case TFileFormats::Pxl:
      SaveAsPxl(stream);
      break;
    case TFileFormats::Automatic:
      XlsMessages::ThrowException(kMsgInternal);
    default:
      XlsMessages::ThrowException(kMsgUnknownFormat);
  }
}

namespace {

/// Tells the globals, for the length of one XLS save, that its compound file carries the macro
/// project read from a package, so that the records announcing macros are written.
class TPackageMacrosGuard {
 public:
  explicit TPackageMacrosGuard(TWorkbookGlobals& globals) : globals_(globals) {
    globals_.PackageMacrosInXls = !globals_.XlsxMacros.empty();
  }
  ~TPackageMacrosGuard() { globals_.PackageMacrosInXls = false; }
  TPackageMacrosGuard(const TPackageMacrosGuard&) = delete;
  TPackageMacrosGuard& operator=(const TPackageMacrosGuard&) = delete;

 private:
  TWorkbookGlobals& globals_;
};

/// For the length of one XLS save, the conditional formats the sheets of a package keep as XML
/// join each sheet's records, so that they are written as CONDFMT/CF and CONDFMT12/CF12 records;
/// afterwards the sheets hold what they held before.
class TPackageCondFormatsGuard {
 public:
  TPackageCondFormatsGuard(TWorkbook& workbook, const TExcelFile* file) {
    TSheetList& sheets = workbook.Get_Sheets();
    const TFormulaContext context = workbook.GetFormulaContext();
    // Kept XML names other workbooks as a package save would write it: by link number.
    const TPackageFormulaContext packageContext(workbook);
    for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
      TSheet* sheet = sheets.Get_Item(i);
      if (!sheet) continue;
      // The kept XML is read as edits of the cells left it.
      TXlsxKeptAnchorsXml::Commit(*sheet, packageContext.Get());
      auto records = TXlsxCondFormatReader::XlsRecords(*sheet, i, context,
                                                       workbook.Get_Globals().Formats, file);
      if (records.empty()) continue;
      added_.push_back({sheet, sheet->CondFormats.Get_Count()});
      for (auto& record : records)
        sheet->CondFormats.Add(TRecordPtr<TxBaseRecord>(record.release()));
    }
  }
  ~TPackageCondFormatsGuard() {
    for (const auto& [sheet, first] : added_)
      while (sheet->CondFormats.Get_Count() > first)
        sheet->CondFormats.RemoveAt(sheet->CondFormats.Get_Count() - 1);
  }
  TPackageCondFormatsGuard(const TPackageCondFormatsGuard&) = delete;
  TPackageCondFormatsGuard& operator=(const TPackageCondFormatsGuard&) = delete;

 private:
  std::vector<std::pair<TSheet*, int32_t>> added_;
};

/// For the length of one XLS save, the newer filter criteria of tables that a package keeps as
/// XML are also made AUTOFILTER12 data, and the colours of their sort keys by colour format
/// blocks, and so are the formats of their parts and columns, so that the table records carry
/// them; afterwards the tables hold what they held
/// before.
class TPackageTableFiltersGuard {
 public:
  TPackageTableFiltersGuard(TWorkbook& workbook, const TExcelFile* file) {
    TSheetList& sheets = workbook.Get_Sheets();
    const std::vector<TDXFRecord>& dxfs = workbook.Get_Globals().Formats.XlsxDxfs;
    for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
      TSheet* sheet = sheets.Get_Item(i);
      if (!sheet) continue;
      for (int32_t t = 0; t < sheet->XlsxTables.Get_Count(); ++t) {
        TXlsxTable& table = sheet->XlsxTables.Get_Item(t);
        for (TXlsxFilterColumn& filter : table.FilterColumns)
          if (filter.Record.empty() && !filter.Xml.empty() && filter.Record12.empty() &&
              TXlsxTables::Filter12OfXml(filter.Xml, dxfs, file, filter.Record12,
                                         filter.Record12Criteria))
            made_.push_back(&filter);
        // A sort key by colour names its format; the records hold the colour itself.
        for (TXlsxSortCondition& condition : table.Sort.Conditions)
          if (condition.ColorBlock.empty() && condition.DxfId >= 0 &&
              condition.DxfId < static_cast<int32_t>(dxfs.size())) {
            condition.ColorBlock =
                TDxfBiff::DxfnBlock(dxfs[static_cast<size_t>(condition.DxfId)], file);
            sorts_.push_back(&condition);
          }
        // So do the formats of its parts and columns.
        for (TBytes* block : TXlsTableFeatures::MakePartFormats(table, dxfs, file))
          formats_.push_back(block);
      }
    }
  }
  ~TPackageTableFiltersGuard() {
    for (TXlsxFilterColumn* filter : made_) {
      filter->Record12.clear();
      filter->Record12Criteria.clear();
    }
    for (TXlsxSortCondition* condition : sorts_) condition->ColorBlock.clear();
    for (TBytes* block : formats_) block->clear();
  }
  TPackageTableFiltersGuard(const TPackageTableFiltersGuard&) = delete;
  TPackageTableFiltersGuard& operator=(const TPackageTableFiltersGuard&) = delete;

 private:
  std::vector<TXlsxFilterColumn*> made_;
  std::vector<TXlsxSortCondition*> sorts_;
  std::vector<TBytes*> formats_;
};

/// For the length of one XLS save, the validations the sheets of a package keep as XML join
/// each sheet's DVAL/DV records, so that they are written with them; afterwards the sheets hold
/// what they held before. Runs after TPackageCondFormatsGuard, which has brought the kept XML up
/// to the edits of the cells.
class TPackageValidationsGuard {
 public:
  explicit TPackageValidationsGuard(TWorkbook& workbook) {
    TSheetList& sheets = workbook.Get_Sheets();
    const TFormulaContext context = workbook.GetFormulaContext();
    for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
      TSheet* sheet = sheets.Get_Item(i);
      if (!sheet) continue;
      const TXlsxValidations kept = TXlsxCondFormatReader::ReadValidations(*sheet, i, context);
      std::vector<std::unique_ptr<TxBaseRecord>> records;
      for (const TDataValidationInfo& rule : kept.Rules)
        if (auto record = TDataValidationRecordWriter::Record(rule))
          records.push_back(std::move(record));
      if (records.empty()) continue;
      TDataValidationList& list = sheet->DataValidations;
      TAdded added{sheet, list.Get_Count(), {}, false};
      TxBaseRecord* head = list.IsEmpty() ? nullptr : list.Get_Item(0);
      if (head && head->Id != BiffId::kDVal) continue;  // a list the records cannot join
      if (head) {
        added.Head = head->Data;
        // The package's own element turning the messages off holds for the model's rules too,
        // as in a package save.
        if (kept.PromptsDisabled && head->Get_DataSize() >= 2)
          head->SetWord(0, head->GetWord(0) | 1);
        // So does where it placed the messages' box.
        if (kept.Left != 0 || kept.Top != 0) {
          const auto [left, top] = TDataValidationReader::MessageBoxPlace(list);
          TDataValidationRecordWriter::SetMessageBoxPlace(*head, kept.Left ? kept.Left : left,
                                                          kept.Top ? kept.Top : top);
        }
      } else {
        added.HeadAdded = true;
        list.Add(TRecordPtr<TxBaseRecord>(
            TDataValidationRecordWriter::Head(0, kept.PromptsDisabled, kept.Left, kept.Top)
                .release()));
        head = list.Get_Item(0);
      }
      for (auto& record : records) list.Add(TRecordPtr<TxBaseRecord>(record.release()));
      // The DVAL counts the DV records written after it.
      int32_t count = 0;
      for (int32_t k = 0; k < list.Get_Count(); ++k)
        if (const TxBaseRecord* r = list.Get_Item(k); r && r->Id == BiffId::kDv) ++count;
      TDataValidationRecordWriter::SetCount(*head, count);
      added_.push_back(std::move(added));
    }
  }
  ~TPackageValidationsGuard() {
    for (const TAdded& a : added_) {
      TDataValidationList& list = a.Sheet->DataValidations;
      while (list.Get_Count() > a.First) list.RemoveAt(list.Get_Count() - 1);
      if (!a.HeadAdded && !list.IsEmpty()) list.Get_Item(0)->Data = a.Head;
    }
  }
  TPackageValidationsGuard(const TPackageValidationsGuard&) = delete;
  TPackageValidationsGuard& operator=(const TPackageValidationsGuard&) = delete;

 private:
  struct TAdded {
    TSheet* Sheet;
    int32_t First;   // the records from here on were added
    TBytes Head;     // the DVAL's data before
    bool HeadAdded;  // the DVAL itself was added (it is among the records removed)
  };
  std::vector<TAdded> added_;
};

/// For the length of one XLS save, the workbook's fonts and number formats may gain those the
/// texts of a package's charts are drawn in (the chart records name them by index); afterwards
/// the lists hold what they held before. Made before the guards that add them, so it ends
/// after them.
class TPackageChartListsGuard {
 public:
  explicit TPackageChartListsGuard(TWorkbookFormats& formats)
      : formats_(formats),
        fonts_(formats.Fonts.Get_Count()),
        numberFormats_(formats.Formats.Get_Count()) {}
  ~TPackageChartListsGuard() {
    while (formats_.Fonts.Get_Count() > fonts_)
      formats_.Fonts.Delete(formats_.Fonts.Get_Count() - 1);
    formats_.Formats.Truncate(numberFormats_);
  }
  TPackageChartListsGuard(const TPackageChartListsGuard&) = delete;
  TPackageChartListsGuard& operator=(const TPackageChartListsGuard&) = delete;

 private:
  TWorkbookFormats& formats_;
  int32_t fonts_;
  int32_t numberFormats_;
};

/// For the length of one XLS save, each chart sheet read from a package holds the chart records
/// of its chart part, with the drawing of the other objects its page shows (text boxes, shapes,
/// pictures, further charts) before them, and says in its BOF and directory entry that it is a
/// chart sheet, so that it is written as one; afterwards it holds what it held before, and so
/// does the drawing group the objects took their ids and pictures from, and the chart's picture
/// fills theirs.
class TPackageChartSheetsGuard {
 public:
  /// `activeSheet`: the 0-based sheet the file shows.
  TPackageChartSheetsGuard(TWorkbook& workbook, const TExcelFile* file, int32_t activeSheet)
      : globals_(workbook.Get_Globals()),
        group_(ReadDrawingGroupData(globals_.DrawingGroup, false)) {
    // Whatever stops the sheets part way (running out of memory), none keeps its chart records,
    // which a later save would write a second time.
    try {
      AddAll(workbook, file, activeSheet);
    } catch (...) {
      Restore();
      throw;
    }
  }
  ~TPackageChartSheetsGuard() { Restore(); }
  TPackageChartSheetsGuard(const TPackageChartSheetsGuard&) = delete;
  TPackageChartSheetsGuard& operator=(const TPackageChartSheetsGuard&) = delete;

 private:
  void AddAll(TWorkbook& workbook, const TExcelFile* file, int32_t activeSheet) {
    TSheetList& sheets = workbook.Get_Sheets();
    TBoundSheetRecordList& directory = workbook.Get_Globals().BoundSheets.Get_BoundSheets();
    const TFormulaContext context = workbook.GetFormulaContext();
    added_.reserve(static_cast<size_t>(std::max(sheets.Get_Count(), 0)));
    for (int32_t i = 0; i < sheets.Get_Count() && i < directory.Get_Count(); ++i) {
      auto* sheet = dynamic_cast<TVzUnsupportedSheet*>(sheets.Get_Item(i));
      if (!sheet || sheet->HoldsBiffRecords() || !sheet->KeptSheetPart) continue;
      // A chart sheet whose chart does not read (none, a kind the records have no form for,
      // damaged XML) still goes in with its name, place, page and objects, over the least chart
      // the records hold, rather than holding up the whole save.
      TChartInfo chart;
      if (!TXlsxChartReader::ReadSheetChart(*sheet, context, file, chart)) {
        if (!sheet->IsPackageChartSheet()) continue;
        chart = TChartRecordWriter::ChartWithoutSeries();
      }
      TXlsxChartReader::LinkPivotView(chart, workbook);
      TChartRecordWriter::AddFontsAndFormats(chart, workbook.Get_Globals().Formats);
      groupChanged_ = true;  // the chart's picture fills, and the drawings of its page's objects
      TChartRecordWriter::BookPictures(chart, globals_);
      TBoundSheetRecord* entry = directory.Get_Item(i);
      TAdded added{sheet, entry, entry->Get_OptionFlags2(), nullptr};
      if (const TBOFRecord* bof = sheet->Get_BOF())
        added.Bof.reset(static_cast<TBOFRecord*>(bof->MemberwiseClone()));
      auto records = TChartRecordWriter::ChartSheetRecords(chart, file,
                                                           TXlsxChartReader::ReadSheetPage(*sheet));
      // The active sheet's tab is selected (a package's chart sheet has no window of its own to
      // say so).
      constexpr int32_t kSelectedAndShown = 0x0600;
      for (auto& record : records)
        if (record->Id == BiffId::kWindow2 && i == activeSheet)
          record->SetWord(0, record->GetWord(0) | kSelectedAndShown);
      AddPageObjects(workbook, *sheet, records, file, context, i);
      // Booked before the sheet changes (the room was reserved), so that Restore finds it.
      added_.push_back(std::move(added));
      for (auto& record : records) sheet->Unknown.Add(std::move(record));
      sheet->SetBOF(TBOFRecord::CreateEmptyWorksheet(TSheetType::Chart));
      entry->Set_OptionFlags2(TBoundSheetRecord::kChartType);
    }
  }

  /// Every sheet changed holds what it held before, and so does the drawing group.
  void Restore() noexcept {
    for (TAdded& a : added_) {
      a.Sheet->Unknown.Clear();
      a.Sheet->SetBOF(std::move(a.Bof));
      a.Entry->Set_OptionFlags2(a.Type);
    }
    added_.clear();
    if (groupChanged_) WriteDrawingGroupData(globals_.DrawingGroup, false, group_);
    groupChanged_ = false;
  }

  /// The objects the chart sheet's page shows beside its chart join `records` (the chart
  /// sheet's) as the chart's own drawing. Objects its records cannot take (ids or pictures the
  /// drawing group cannot book) are left out, the chart with them.
  void AddPageObjects(const TWorkbook& workbook, const TSheet& sheet,
                      std::vector<TRecordPtr<TxBaseRecord>>& records, const TExcelFile* file,
                      const TFormulaContext& context, int32_t index) {
    // Reading the page books the drawings of the charts on it (their own shapes) in the group.
    groupChanged_ = true;
    const std::vector<TXlsDrawingObject> objects =
        TXlsxKeptChartDrawings::ReadChartSheet(sheet, globals_.Formats.Fonts, file, &context, index,
                                               &globals_.Formats, &globals_, &workbook);
    TXlsxKeptChartDrawings::AddChartDrawing(globals_, objects, records);
  }

  TWorkbookGlobals& globals_;
  TBytes group_;  // the drawing group before
  bool groupChanged_ = false;
  struct TAdded {
    TVzUnsupportedSheet* Sheet;
    TBoundSheetRecord* Entry;
    uint8_t Type;                // the directory entry's sheet type before
    TRecordPtr<TBOFRecord> Bof;  // the sheet's BOF before
  };
  std::vector<TAdded> added_;
};

}  // namespace

void TXlsFile::SaveAsXls(rtl::TStream& stream) {
  TBytes imageBytes = ModifyStandardAtts(WithFileProps(WithPackageMacros(otherStreams_)));
  const TPackageMacrosGuard macros(workbook_->Get_Globals());
  const TPackageCondFormatsGuard condFormats(*workbook_, this);
  const TPackageTableFiltersGuard tableFilters(*workbook_, this);
  const TPackageValidationsGuard validations(*workbook_);
  // The pivot tables a package held, with the streams of their caches, and its query tables;
  // before the charts, so that pivot charts find the views they link to.
  const TXlsxPivotsInXls pivots(*workbook_, this);
  const TXlsxObjectsInXls objects(*workbook_, this, ControlsStreamSize(imageBytes));
  imageBytes = WithPivotStreams(imageBytes, pivots.Streams());
  // The ActiveX controls a package held kept as streams: their bytes join the controls stream.
  imageBytes = WithControlsStream(imageBytes, objects.ControlsStream());
  // The embedded objects a package held keep their data as storages of the compound file. An
  // embedding that does not read as one is left out: its object shows its preview only.
  for (const auto& [name, storage] : objects.Storages()) {
    try {
      imageBytes = TOle2File::AddStorage(imageBytes, name, storage);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
    }
  }
  rtl::TMemoryStream image(std::move(imageBytes));
  const TPackageChartListsGuard chartLists(workbook_->Get_Globals().Formats);
  const TPackageChartSheetsGuard chartSheets(*workbook_, this, activeSheet_ - 1);
  TOle2File ole(image);
  const TPasswordRecord* workbookPassword =
      workbook_->Get_Globals().WorkbookProtection.Password.get();
  std::shared_ptr<TXlsEncryptionEngine> encryption =
      CreateSaveEncryption(*protection_, workbookPassword && workbookPassword->Get_HasXlsValue());
  ole.PrepareForWrite(stream, kWorkbookStream);
  ole.Get_Encryption().Engine = std::move(encryption);
  TSaveData saveData =
      workbook_->Get_Globals().CreateSaveData(settings_.LoadContext, settings_.ErrorActions);
  saveData.ExcelFile = this;
  // A changed theme, or one read from a package, is written as a THEME record holding it.
  TXlsxThemePackageWriter themeWriter;
  saveData.ThemeWriter = &themeWriter;
  workbook_->SaveToStream(ole, saveData);
  ole.FinishStream();
}

namespace {

/// The bytes of `text`, one per character: U+0000 and U+0005 of stream paths as themselves,
/// anything outside ASCII as '?'.
void WriteAscii(rtl::TStream& stream, UStringView text) {
  TBytes bytes(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    bytes[i] = text[i] < 0x80 ? static_cast<uint8_t>(text[i]) : static_cast<uint8_t>('?');
  stream.Write(bytes);
}

/// Streams whose content changes with every save or is written from the model: left out.
bool IsVolatileStream(UStringView name) {
  return name == u"Workbook" ||
         name ==
             u"\x05"
             u"DocumentSummaryInformation" ||
         name ==
             u"\x05"
             u"SummaryInformation" ||
         name == u"PROJECT";
}

/// A kept part and everything it relates, depth first; a part met again in the walk is left out,
/// its bytes go in once under the name it was first met by.
void GatherKeptParts(const TKeptPart& root, std::vector<const TKeptPart*>& into) {
  std::vector<const TKeptPart*> pending{&root};
  while (!pending.empty()) {
    const TKeptPart* part = pending.back();
    pending.pop_back();
    if (part->Repeated) continue;
    into.push_back(part);
    for (auto child = part->Children.rbegin(); child != part->Children.rend(); ++child)
      pending.push_back(child->get());
  }
}

/// Where a kept part is named: its part name, or the target of an external relationship.
const UString& KeptPartKey(const TKeptPart* part) {
  return part->PartName.empty() ? part->Relationship.Target : part->PartName;
}

/// The parts of a package that the model keeps unread, each as "*" + name + "*" + content type
/// + "*VZ" and its bytes, sorted by name: part names are unique in a package, so the bytes do
/// not depend on which source related a part or in which order.
void WriteKeptPartsForHashing(rtl::TStream& stream, TWorkbook& workbook) {
  std::vector<const TKeptPart*> parts;
  const TWorkbookGlobals& globals = workbook.Get_Globals();
  for (const TKeptPartList* list :
       {&globals.UnknownPackageParts, &globals.UnknownWorkbookParts, &globals.PivotCaches,
        &globals.XmlMaps, &globals.Connections, &globals.CustomXmlData, &globals.CustomData,
        &globals.UserCustomizations, &globals.WebAddinTaskPanes}) {
    for (const auto& part : *list) GatherKeptParts(*part, parts);
  }
  const TSheetList& sheets = workbook.Get_Sheets();
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    const TSheet& sheet = *sheets.Get_Item(i);
    for (const auto& part : sheet.KeptParts) GatherKeptParts(*part, parts);
    if (sheet.KeptSheetPart) GatherKeptParts(*sheet.KeptSheetPart, parts);
    for (const auto& table : sheet.XlsxPivotTables) GatherKeptParts(*table->Part, parts);
    for (const auto& query : sheet.XlsxQueryTables) GatherKeptParts(*query->Part, parts);
    for (const auto& timeline : sheet.Timelines) GatherKeptParts(*timeline->Part, parts);
  }
  std::stable_sort(parts.begin(), parts.end(), [](const TKeptPart* a, const TKeptPart* b) {
    return KeptPartKey(a) < KeptPartKey(b);
  });
  for (const TKeptPart* part : parts) {
    WriteAscii(stream, u"*" + KeptPartKey(part) + u"*" + part->ContentType + u"*VZ");
    if (!part->Data.empty()) stream.Write(part->Data.Get());
  }
}

}  // namespace

void TXlsFile::SaveForHashing(rtl::TStream& stream, uint8_t excludedRecords) {
  CheckFileOpen();
  WriteAscii(stream, u"VivuZed Repeatable File Format 1.0");
  if (!otherStreams_.empty()) {
    rtl::TMemoryStream image(otherStreams_);
    TOle2File ole(image);
    std::vector<UString> paths = ole.ListStreams();
    std::sort(paths.begin(), paths.end());  // ordinal: by UTF-16 code unit
    for (const UString& path : paths) {
      const size_t last = path.rfind(u'\0');
      if (IsVolatileStream(UStringView(path).substr(last == UString::npos ? 0 : last + 1)))
        continue;
      ole.SelectStream(path);
      WriteAscii(stream, u"*" + path + u"*VZ");
      stream.Write(ole.ReadAll());
    }
  }
  // A macro project read from a package has no stream in the image: it goes in by itself.
  if (const TBytes& macros = PackageMacroData(); !macros.empty()) stream.Write(macros);
  WriteKeptPartsForHashing(stream, *workbook_);
  WriteAscii(stream, u"*VZWORKBOOK*");
  workbook_->Get_Globals().RecalcVersion = settings_.RecalcVersion;
  MemOle2 records(stream);
  TSaveData saveData =
      workbook_->Get_Globals().CreateSaveData(settings_.LoadContext, settings_.ErrorActions);
  saveData.ExcelFile = this;
  saveData.Hashing = true;
  saveData.ExcludedRecords = excludedRecords;
  workbook_->SaveToStream(records, saveData);
}

const TBytes& TXlsFile::PackageMacroData() const { return workbook_->Get_Globals().XlsxMacros; }

void TXlsFile::SaveAsPxl(rtl::TStream& stream) {
  // The records go to memory first, so a refused sheet writes nothing into the stream.
  TPxlStream pxl;
  TSaveData saveData =
      workbook_->Get_Globals().CreateSaveData(settings_.LoadContext, settings_.ErrorActions);
  saveData.ExcelFile = this;
  const TPxlFormulaConverter formulas;
  workbook_->SaveToPxl(pxl, saveData, &formulas);
  stream.Write(pxl.Bytes());
}

void TXlsFile::SaveAsXlsx(rtl::TStream& stream, bool macroEnabled, bool isTemplate) {
  TWorkbookGlobals& globals = workbook_->Get_Globals();
  TXlsxSaveSettings settings;
  settings.File = this;
  settings.StrictOpenXml = strictOpenXml_;
  settings.XlsxExtraCompatibility = xlsxExtraCompatibility_;
  settings.NeedsRecalc = needsRecalc_;
  settings.KeptFullCalcOnLoad = globals.FullCalcOnLoad;
  settings.CalcOnLoadMode = settings_.FullRecalcOnLoadMode;
  settings.OleSource = this;
  settings.StylesKept = &globals.StylesKept;
  if (macroEnabled) settings.VbaProject = GetMacroData();
  settings.OleStorages = RootStorages();
  settings.FileName = rtl::ToPath(activeFileName_).filename().u16string();
  const int32_t count = workbook_->Get_Sheets().Get_Count();
  for (int32_t sheet = 1; sheet <= count; ++sheet) {
    settings.SheetColumns.push_back(&ColumnsOf(sheet));
  }
  if (protection_->OpenPassword.empty()) {
    SaveWorkbookAsXlsx(stream, *workbook_, *fileProps_, settings, macroEnabled, isTemplate);
    return;
  }
  // With a password to open, the whole package is written to memory and goes out encrypted.
  rtl::TMemoryStream package;
  SaveWorkbookAsXlsx(package, *workbook_, *fileProps_, settings, macroEnabled, isTemplate);
  TPackageEncryption::Encrypt(package.Bytes(), protection_->OpenPassword, stream);
}

void TXlsFile::Export(TXmlStreamWriter& writer, const TXlsCellRange& range, char16_t delimiter,
                      bool exportHidden) const {
  TextDelim::Write(writer, *this, delimiter, exportHidden, range);
}

void TXlsFile::Export(TXmlStreamWriter& writer, const TXlsCellRange& range,
                      std::span<const int32_t> columnWidths, bool exportHidden) const {
  TextFixedWidth::Write(writer, *this, range, columnWidths, exportHidden);
}

void TXlsFile::SaveAsText(rtl::TStream& stream, char16_t delimiter, TEncoding encoding) {
  TXmlStreamWriter writer(stream, encoding, kTextBufferSize, true);
  TextDelim::Write(writer, *this, delimiter, true);
  writer.Flush();
}

TBytes TXlsFile::ModifyStandardAtts(const TBytes& image) const {
  const TCoreFileProps* core = fileProps_->core.get();
  const bool keepCreated = core && core->PreserveCreationDate && !core->Created.empty();
  const bool keepModified = core && core->PreserveModifiedDate && !core->Modified.empty();
  if (keepCreated && keepModified) return image;
  rtl::TMemoryStream stream(image);
  {
    TOle2File ole(stream);
    if (ole.SelectStream(kSummaryStream, true)) {
      const rtl::TDateTime now = rtl::Now();
      TOle2Properties::SetFileTimes(ole, !keepCreated, !keepModified, now, now);
    }
  }
  return std::move(stream.Bytes());
}
