#pragma once
// The save driver of workbook packages: decides which parts a workbook becomes, in which order,
// under which names, content types and relationship numbers, and writes the workbook part itself
// (file version, workbook properties, views, the sheet directory, defined names, calculation
// properties). The other parts are written by their own units: shared strings, theme, styles,
// sheets and document properties.

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzObjects.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/_UOle2Properties.FileProps.h"
#include "workbook/xlsx/XlsxSheetWriter.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"
#include "workbook/xlsx/styles/XlsxStylesReader.h"

/// What a save needs of the file object beyond the workbook model.
struct TXlsxSaveSettings {
  /// The workbook facade: the fonts of rich-text runs. Required.
  const TExcelFile* File = nullptr;
  /// Write the strict namespaces and `conformance="strict"` (a workbook read from a strict
  /// package).
  bool StrictOpenXml = false;
  /// Relationship ids "rId" + number instead of "flId" + number.
  bool XlsxExtraCompatibility = false;
  /// The workbook has changes that were not calculated.
  bool NeedsRecalc = false;
  /// `fullCalcOnLoad`: 0 written only when NeedsRecalc and the loaded file asked for it
  /// (KeptFullCalcOnLoad), 1 always, any other value never.
  int32_t CalcOnLoadMode = 0;
  bool KeptFullCalcOnLoad = false;
  /// The code name of a loaded package's `fileVersion` (not the macro code name).
  UString FileVersionCodeName;
  /// Fills empty core and extended property holders; may be null.
  IStandardOlePropertySource* OleSource = nullptr;
  /// The protection questions the extended properties answer.
  bool HasWorkbookPassword = false;
  bool ReadOnlyRecommended = false;
  bool SharedWorkbookHasPassword = false;
  /// What a loaded styles part kept whole; null for none.
  const TXlsxStylesKept* StylesKept = nullptr;
  /// The macro project of a macro-enabled workbook as read; written to macro-enabled packages
  /// only, and only when not empty.
  std::vector<uint8_t> VbaProject;
  /// The column information and page setup of each sheet by sheet index, for sheets that do
  /// not hold them as typed members; missing entries write sheets without them.
  std::vector<const TColInfoList*> SheetColumns;
  std::vector<const TPageSetup*> SheetPageSetups;
  /// The storages of the embedded OLE objects of sheets read from an XLS file; null writes
  /// those objects as their preview pictures.
  TXlsxOleObjects::TStorageSource OleStorages;
  /// The workbook's file name (no folder), which pivot charts name with the pivot table they
  /// show; empty: they name the sheet and table alone.
  UString FileName;
};

/// Writes one workbook as the parts of a package. One per save; `Save` is called once.
class TXlsxRecordWriter : public TVivuZedObject {
 public:
  static constexpr UStringView kVbaProjectContentType = u"application/vnd.ms-office.vbaProject";
  static constexpr UStringView kStylesContentType =
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

  /// Keeps the references (none owned); they must outlive the writer.
  TXlsxRecordWriter(TOpenXmlWriter& writer, TWorkbook& workbook, TFileProps& props,
                    const TXlsxSaveSettings& settings);

  /// Writes every part in the fixed order: workbook, kept custom XML, shared strings, theme, kept
  /// pivot caches, styles, sheets with what they relate, external links, kept connections and XML
  /// maps, macro project (macro-enabled only), document properties, then the other kept parts.
  /// Unused shared strings are dropped first.
  /// Nothing is caught: XLS error 62 for a text too long, the formula engine's errors for a
  /// formula without text form, XLS error 0 for a recalculation version without build number.
  void Save(bool isMacroEnabled, bool isTemplate);

  TWorkbookGlobals& Get_Globals() { return workbook_->Get_Globals(); }

  /// The content type of the workbook part for the two flags.
  static UStringView WorkbookContentType(bool isMacroEnabled, bool isTemplate);

 private:
  void WriteWorkbook(bool isMacroEnabled, bool isTemplate);
  /// The theme part rebuilt from the record's theme model (the default theme without a record).
  void WriteThemeFromModel(const TThemeRecord* theme);
  void WriteFileVersion();
  void WriteFileSharing();
  void WriteWorkbookPr();
  void WriteWorkbookProtection();
  void WriteBookViews();
  void WriteSheets();
  void WriteDefinedNames();
  void WriteCalcPr();
  void WriteExtLst();
  void WriteStyles();
  void WriteSheetParts();
  void WriteKeptSheet(const TKeptPart& part, int32_t sheetIndex);
  void WriteMacroProject();
  void WriteDocProps();
  int32_t SheetCount() { return Get_Globals().BoundSheets.Get_Count(); }
  bool IsWritable(int32_t sheetIndex);

  TOpenXmlWriter* writer_;
  TWorkbook* workbook_;
  TFileProps* props_;
  const TXlsxSaveSettings* settings_;
  std::unique_ptr<TXlsxDrawingWriter> drawing_;
  /// The differential format of the first conditional formatting rule of the first sheet.
  int32_t firstCondFormatDxf_ = 0;
  /// The workbook's and the package's kept parts; set during Save.
  TXlsxKeptWorkbookParts* kept_ = nullptr;
  /// The XLS file's pivot and query tables of the save in progress; null outside Save.
  TXlsxBiffParts* biff_ = nullptr;
};

/// Saves `workbook` as a complete XLSX (or XLSM, XLTX, XLTM) package into `stream`, and writes
/// nothing anywhere else: a caller that saves to a file writes into a temporary one and renames
/// it when this returns. Strict namespaces when `settings.StrictOpenXml`. Raises what
/// TXlsxRecordWriter::Save raises and the package writer's errors; the stream then holds a
/// partial package that the caller discards.
void SaveWorkbookAsXlsx(rtl::TStream& stream, TWorkbook& workbook, TFileProps& props,
                        const TXlsxSaveSettings& settings, bool isMacroEnabled, bool isTemplate);
