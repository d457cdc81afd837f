#pragma once
// The workbook file object: one in-memory workbook of the record model behind the interface the
// converter and the format renderer program against. A new workbook is the embedded empty
// template loaded like any XLS file; cells are set from text (typed by what the text looks like)
// or from HTML-like text (rich text), read back by position or by index within a row, and the
// active sheet is exported as delimited text (TextDelim). Rows, columns, sheets and palette
// entries are 1-based here and 0-based in the model below.
//
// Every operation that needs a workbook raises core message 2 ("There is no open file.") while
// none is open; rows outside 1..1,048,576 raise core message 3, columns outside 1..16,384 core
// message 4, sheets outside 1..SheetCount XLS message 34. A workbook comes from NewFile or Open;
// Save writes it as XLS, XLSX/XLSM, delimited text or Pocket Excel.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/api/TextImport.h"
#include "workbook/api/XlsNamedRange.h"
#include "workbook/core/CellValue.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzApplyFormat.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/core/_UMiscClasses.h"
#include "workbook/formula/FormulaCalcContext.h"
#include "workbook/kit/Protection.h"
#include "workbook/model/cells/XlsVirtualReader.h"
#include "workbook/model/records/XlsBofRecord.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xls/_UOle2Properties.FileProps.h"

class TWorkbook;
class TSheet;
class TCellList;
class TColInfoList;
class TCalcOptions;
class TNameRecord;
class TXmlStreamWriter;

class TXlsFile : public TExcelFile, public IStandardOlePropertySource {
 public:
  /// The most sheets a workbook holds.
  static constexpr int32_t kMaxSheetCount = 65531;

  /// An object without a workbook: ActiveSheet is 0 until NewFile.
  TXlsFile();
  ~TXlsFile() override;
  TXlsFile(const TXlsFile&) = delete;
  TXlsFile& operator=(const TXlsFile&) = delete;

  /// A light clone: another file object over this one's workbook, protection settings and
  /// document properties, which it shares and never frees, with its own copy of everything else
  /// (active sheet, file name, container image, options). Changes to cells through either
  /// object are seen by both; making another sheet active in the clone leaves the workbook's
  /// active tab alone. The clone must not outlive this object; freeing it first leaves this
  /// object as it was.
  /// NewFile and Open on a clone raise the core internal error.
  std::unique_ptr<TXlsFile> CreateLightClone();
  /// True for a light clone.
  bool Get_SharesModel() const { return sharesModel_; }

  // ---- new file and active sheet

  /// A workbook of 3 sheets.
  void NewFile() { NewFile(3); }
  void NewFile(int32_t sheetCount) { NewFile(sheetCount, TExcelFileFormat::v2003); }
  /// A workbook from the empty template of `fileFormat` with `sheetCount` sheets (1..65531, core
  /// message 5 "SheetCount" otherwise), sheet 1 active.
  virtual void NewFile(int32_t sheetCount, TExcelFileFormat fileFormat);

  /// The active sheet, 1-based; 0 while no file is open.
  int32_t Get_ActiveSheet() const { return activeSheet_; }
  /// Makes sheet `value` (1..SheetCount, core message 5 "ActiveSheet") the active one and the
  /// workbook's active tab.
  void Set_ActiveSheet(int32_t value);
  int32_t Get_SheetCount() const;
  TFileFormats Get_FileFormatWhenOpened() const { return fileFormatWhenOpened_; }
  const UString& Get_ActiveFileName() const { return activeFileName_; }
  /// The name formulas of another workbook link this one by: the file it was opened from or
  /// saved to, made absolute (links are read from other folders), else its title; empty when
  /// it has neither.
  UString NameForLinks() const;

  // ---- opening and saving (XlsFileOpenSave.cpp)

  /// Opens a workbook file: the stream form on the file, and the file name kept as the active
  /// file name when it succeeds. The file is read whole first. rtl::EFileError when it cannot be
  /// read.
  void Open(const UString& fileName, TFileFormats fileFormat = TFileFormats::Automatic,
            const TEncoding* encoding = nullptr);
  /// Opens a workbook from the stream's position. With `Automatic` the format is found from the
  /// content: an XLS file of any generation (a compound file with a "Workbook" or "Book" stream,
  /// or a raw BIFF2-4 worksheet), then an XLSX/XLSM package, then a Pocket Excel file; XLS
  /// message 84 for an empty stream, 85 for one at its end, 65 when the content is none of them.
  /// `Xls` takes only compound files (message 7 otherwise), `Xlsx`/`Xlsm` only packages, `Pxl`
  /// only Pocket Excel. `encoding` decodes the 8-bit texts of BIFF2-7 files (null: the file's
  /// code page). `Text` reads the rest of the stream as tab-delimited text in `encoding` (null:
  /// UTF-8) into a new workbook of one sheet (see the form below); it is never probed, so
  /// `Automatic` refuses text with message 65. A file stream (rtl::TFileStream) names the
  /// workbook as opening by its name does: the active file name, and a BIFF2-4 worksheet's
  /// sheet; any other stream names none. Loader errors pass through; the object then holds no
  /// file.
  void Open(rtl::TStream& stream, TFileFormats fileFormat = TFileFormats::Automatic,
            const TEncoding* encoding = nullptr);
  /// The full forms. For `Text` the rest of the stream is decoded in `encoding` (null: UTF-8;
  /// with `detectBom` a byte-order mark decides) and read as delimited text (TextImport) into
  /// sheet 1 of a new workbook made as NewFile(1) makes it, from cell (firstRow, firstCol) on:
  /// fields split at `delimiter`, double quotes around a field that holds delimiters, quotes or
  /// line breaks, each field stored as `columnFormats` says of its column (typed as
  /// SetCellFromString types text by default, `dateFormats` tried first for dates). A text that
  /// reaches past the sheet's last row or column raises core message 3 or 4 and opens nothing.
  /// The workbook then saves as a new one does (XLS when the name does not say otherwise).
  /// Virtual mode does not apply to text. Other formats use only `encoding`, as above.
  void Open(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter, int32_t firstRow,
            int32_t firstCol, std::span<const TColumnImportType> columnFormats,
            std::span<const UString> dateFormats = {}, const TEncoding* encoding = nullptr,
            bool detectBom = true);
  void Open(const UString& fileName, TFileFormats fileFormat, char16_t delimiter, int32_t firstRow,
            int32_t firstCol, std::span<const TColumnImportType> columnFormats,
            std::span<const UString> dateFormats = {}, const TEncoding* encoding = nullptr,
            bool detectBom = true);
  /// Reads the rest of `stream` as delimited text into the active sheet of the open workbook,
  /// as the text form of Open does but without starting a new one: cells of the text replace
  /// those at their places, the others stay. Core message 2 without an open file; core message
  /// 3 or 4 (no cell changed) when the text reaches past the sheet.
  void Import(rtl::TStream& stream, int32_t firstRow, int32_t firstCol, char16_t delimiter,
              std::span<const TColumnImportType> columnFormats = {},
              std::span<const UString> dateFormats = {}, const TEncoding* encoding = nullptr,
              bool detectBom = true);

  /// Saves to a file, the format from `fileFormat`, else the name's extension (GetFileFormat),
  /// else the format the workbook was opened in. The file is written beside the target under a
  /// temporary name and renamed over it when complete: a failure removes the temporary file,
  /// leaves the target as it was and raises the error. With ReplaceExistingFiles off an existing
  /// target raises rtl::EFileError and is not touched.
  void Save(const UString& fileName, TFileFormats fileFormat = TFileFormats::Automatic,
            char16_t delimiter = u'\t', TEncoding encoding = TEncoding::UTF8());
  /// Saves into `stream` (from its position); the format as above, by the name of a file stream
  /// (rtl::TFileStream), as without a name for any other stream. Text is the active sheet as
  /// delimited text with hidden rows and columns, in `encoding` with its byte-order mark at the
  /// start of the stream. Core message 2 without an open file.
  void Save(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter = u'\t',
            TEncoding encoding = TEncoding::UTF8());
  /// Writes the rows and columns of `range` of the active sheet (1-based; a null range is the
  /// part holding values) as delimited text into `writer`, as TextDelim::Write does. Core
  /// message 2 without an open file.
  void Export(TXmlStreamWriter& writer, const TXlsCellRange& range, char16_t delimiter,
              bool exportHidden) const;
  /// The same as fixed-width text (TextFixedWidth::Write): `columnWidths` are the field widths
  /// of the range's columns from its left one; columns without a width get their longest text.
  void Export(TXmlStreamWriter& writer, const TXlsCellRange& range,
              std::span<const int32_t> columnWidths, bool exportHidden) const;
  /// Writes bytes that depend on the workbook's content only, for telling whether two workbooks
  /// hold the same: a fixed header, the streams of the compound file kept for an XLS save other
  /// than the workbook, the property sets and the macro project (by sorted path), the macro
  /// project of a macro-enabled package, then the workbook as plain BIFF8 records with the records
  /// of `excludedRecords` (TExcludedRecords bits) left out. No file times go in, so saves at
  /// different moments give the same bytes. Core message 2 without an open file.
  void SaveForHashing(rtl::TStream& stream, uint8_t excludedRecords = 0);
  /// The format a save to `fileName` with `fileFormat` writes, and in `isTemplate` the template
  /// flag it gives the workbook.
  TFileFormats GetFinalFileFormat(UStringView fileName, TFileFormats fileFormat,
                                  bool& isTemplate) const;
  /// `fileFormat` unless Automatic, else the format of the name's extension (case ignored),
  /// else DefaultFileFormat.
  TFileFormats GetFileFormat(UStringView fileName, TFileFormats fileFormat) const;
  /// The template flag of the extension (.xlt, .xltx, .xltm), else the workbook's current one.
  bool GetFileIsTemplate(UStringView fileName) const;

  /// The password that opens encrypted XLS files, and the event asked when it does not (XLS
  /// message 52 when neither opens the file). Saves do not encrypt with it.
  TProtection& Get_Protection() { return *protection_; }

  /// Virtual mode: an XLS file (of any generation), a package (XLSX, XLSM) or a Pocket Excel
  /// file opens without keeping its cells. The start event is told the sheet names and picks the
  /// first sheet to read; every cell of the sheets read goes to the cell event with its 1-based
  /// sheet, row and column, value and format, and is dropped; the cell event may stop the reading
  /// or move on to a later sheet. Sheets not read are there, empty. XLS message 90 when the events
  /// name a sheet already read.
  bool Get_VirtualMode() const { return virtualMode_; }
  void Set_VirtualMode(bool value) { virtualMode_ = value; }
  TVirtualReader::TStartReadingEvent OnVirtualCellStartReading;
  TVirtualReader::TCellReadEvent OnVirtualCellRead;
  /// Raised once at the end of every open that succeeds, virtual mode or not, when the workbook
  /// is whole (its formula results cleared already under RecalcMode 2).
  std::function<void(TVirtualCellEndReadingEventArgs&)> OnVirtualCellEndReading;

  bool Get_ReplaceExistingFiles() const { return replaceExistingFiles_; }
  void Set_ReplaceExistingFiles(bool value) { replaceExistingFiles_ = value; }
  /// The save format of a name whose extension names none.
  TFileFormats Get_DefaultFileFormat() const { return defaultFileFormat_; }
  void Set_DefaultFileFormat(TFileFormats value) { defaultFileFormat_ = value; }
  /// Write the strict namespaces (set when a strict package was opened).
  bool Get_StrictOpenXml() const { return strictOpenXml_; }
  void Set_StrictOpenXml(bool value) { strictOpenXml_ = value; }
  /// Relationship ids of saved packages read "rId1", "rId2", ... instead of "flId1", ...: some
  /// readers of packages accept only the former. Off by default.
  bool Get_XlsxExtraCompatibility() const { return xlsxExtraCompatibility_; }
  void Set_XlsxExtraCompatibility(bool value) { xlsxExtraCompatibility_ = value; }
  /// 0: recalculate on save when needed; 1: on every save; 2: never, and cached results are
  /// cleared on open; 3: as 1, and at once whenever NeedsRecalc is set. Changeable only while no
  /// workbook is loaded (core message 59).
  int32_t Get_RecalcMode() const { return recalcMode_; }
  void Set_RecalcMode(int32_t value);
  /// True when a save recalculates first.
  bool PendingRecalc() const;
  /// Recalculates the workbook when PendingRecalc or `forced`; NeedsRecalc is false afterwards.
  /// Forced, every formula; otherwise, when only cell values were edited since the last whole
  /// recalculation, only the formulas those edits reach (TWorkbook::RecalcWhatChanged). Core
  /// message 2 without an open file. What cannot be calculated keeps its cached result and,
  /// while a list is set (SetUnsupportedFormulaList), is noted there.
  void Recalc(bool forced = false);
  /// Recalculates every formula, as Recalc(true), and returns what could not be calculated:
  /// functions and features the engine does not calculate (those formulas keep their cached
  /// results) and every circular reference met, also where the workbook allows them, with
  /// 1-based sheet, row and column. Core message 2 without an open file.
  TUnsupportedFormulaList RecalcAndVerify();
  /// The list the notices of every later recalculation (Recalc, and the one a save runs) are
  /// added to: one per formula the engine could not calculate, with its kind, what was not
  /// supported (a function name; empty for a circular reference) and its 1-based sheet, row and
  /// column. Null ends the collecting. The list is the caller's and must outlive its use here.
  void SetUnsupportedFormulaList(TUnsupportedFormulaList* list) { unsupportedFormulas_ = list; }
  TUnsupportedFormulaList* Get_UnsupportedFormulaList() const { return unsupportedFormulas_; }
  /// The cell (1-based sheet, row and column) AddUnsupported notes its notices for.
  void SetUnsupportedFormulaCellAddress(int32_t sheet, int32_t row, int32_t col) {
    unsupportedCell_ = {sheet, row, col};
  }
  /// Adds a notice of `kind` for the cell last given to SetUnsupportedFormulaCellAddress to the
  /// list set; nothing while no list is set.
  void AddUnsupported(TUnsupportedKind kind, const UString& text);

  // ---- checks shared by every operation

  /// Core message 2 unless a file is open.
  void CheckFileOpen() const;
  /// Core message 6 when min > max, else core message 5 when `value` lies outside min..max.
  static void CheckRange(int32_t value, int32_t min, int32_t max, VzParam parameter);
  static void CheckRow(int32_t row);
  static void CheckCol(int32_t col);
  /// XLS message 34 outside 1..SheetCount.
  void CheckSheet(int32_t sheet) const;

  // ---- setting cells (1-based; the short forms work on the active sheet)

  /// Decides what `text` is (formula, number, percentage, currency amount, Boolean, date or
  /// time, or text), stores it and gives the cell a number format that shows it as typed. `xf`
  /// -1 starts from the cell's own format. `dateFormats`, when given, are the exact date
  /// patterns tried before the user's culture.
  void SetCellFromString(int32_t row, int32_t col, const UString& text,
                         std::span<const UString> dateFormats = {});
  void SetCellFromString(int32_t row, int32_t col, const TRichString& text, int32_t xf = -1,
                         std::span<const UString> dateFormats = {});
  virtual void SetCellFromString(int32_t sheet, int32_t row, int32_t col, const TRichString& text,
                                 int32_t xf, std::span<const UString> dateFormats);
  /// The conversion of SetCellFromString alone; `xf` changes when the value needs another
  /// number format (an equal format is reused, else one is added).
  virtual void ConvertString(const TRichString& text, int32_t& xf, TCellValue& value,
                             std::span<const UString> dateFormats);
  /// Stores HTML-like text as rich text: its fonts start from the cell's format (or `xf`'s)
  /// and change with the tags. No type detection takes place.
  virtual void SetCellFromHtml(int32_t row, int32_t col, UStringView html, int32_t xf = -1);

  /// Store a typed value. `xf` -1 keeps the cell's format, else the row's, else the column's.
  /// A formula value is parsed again (errors raised) and keeps its token list.
  virtual void SetCellValue(int32_t sheet, int32_t row, int32_t col, const TCellValue& value,
                            int32_t xf);
  void SetCellValue(int32_t row, int32_t col, const TCellValue& value, int32_t xf = -1) {
    SetCellValue(activeSheet_, row, col, value, xf);
  }
  void SetCellValue(int32_t sheet, int32_t row, int32_t col, double value, int32_t xf);
  void SetCellValue(int32_t row, int32_t col, double value, int32_t xf = -1) {
    SetCellValue(activeSheet_, row, col, value, xf);
  }
  void SetCellValue(int32_t sheet, int32_t row, int32_t col, const UString& text, int32_t xf);
  void SetCellValue(int32_t row, int32_t col, const UString& text, int32_t xf = -1) {
    SetCellValue(activeSheet_, row, col, text, xf);
  }
  void SetCellValue(int32_t row, int32_t col, const TRichString& text, int32_t xf = -1);
  void SetCellValue(int32_t sheet, int32_t row, int32_t col, int32_t value, int32_t xf) {
    SetCellValue(sheet, row, col, static_cast<double>(value), xf);
  }
  void SetCellValue(int32_t row, int32_t col, int32_t value, int32_t xf = -1) {
    SetCellValue(activeSheet_, row, col, static_cast<double>(value), xf);
  }

  /// The built-in date or time format that fits the separators of `text` (14, 17, 18, 19, 20,
  /// 21 or 22) under the current format settings.
  static int32_t CalcInternalFormatId(UStringView text);
  /// The currency number format for a text accepted as a number that carries the currency
  /// string; decimals only when the text holds the decimal separator.
  static UString CurrencyFormatString(bool withDecimals);

  // ---- reading cells and walking rows

  /// The cell's value and format index; Empty and -1 when there is no cell.
  TCellValue GetCellValue(int32_t row, int32_t col) const;
  TCellValue GetCellValue(int32_t row, int32_t col, int32_t& xf) const {
    return GetCellValue(activeSheet_, row, col, xf);
  }
  virtual TCellValue GetCellValue(int32_t sheet, int32_t row, int32_t col, int32_t& xf) const;
  /// The value of the cell at 1-based `position` among the row's used cells (core message 4 for
  /// a position outside 1..16,384).
  TCellValue GetCellValueIndexed(int32_t row, int32_t position, int32_t& xf) const {
    return GetCellValueIndexed(activeSheet_, row, position, xf);
  }
  virtual TCellValue GetCellValueIndexed(int32_t sheet, int32_t row, int32_t position,
                                         int32_t& xf) const;
  /// The cell's value rendered through its number format (an XF outside the list reads 0).
  TRichString GetStringFromCell(int32_t row, int32_t col) const;
  /// The active sheet's cell as HTML: the formula text when the sheet shows formulas, a text's
  /// font runs as tags over the cell's visible format (TRichString::ToHtml), any other value
  /// as the number format shows it; all of it encoded so SetCellFromHtml reads it back (the
  /// styles HTML cannot take off the cell's font aside). Core messages 2, 3 and 4 as for reads.
  UString GetHtmlFromCell(int32_t row, int32_t col) const;
  virtual TRichString GetStringFromCell(int32_t sheet, int32_t row, int32_t col, int32_t& xf,
                                        TUIColor& color) const;
  int32_t ColCountInRow(int32_t row) const { return ColCountInRow(activeSheet_, row); }
  virtual int32_t ColCountInRow(int32_t sheet, int32_t row) const;
  int32_t ColFromIndex(int32_t row, int32_t position) const {
    return ColFromIndex(activeSheet_, row, position);
  }
  virtual int32_t ColFromIndex(int32_t sheet, int32_t row, int32_t position) const;
  int32_t ColToIndex(int32_t row, int32_t col) const { return ColToIndex(activeSheet_, row, col); }
  virtual int32_t ColToIndex(int32_t sheet, int32_t row, int32_t col) const;
  /// Copies one cell, value and format, from a sheet of `source` (another file object or this
  /// one) into the active sheet. From another workbook the format, text and a formula's sheet
  /// references, names and books are this workbook's (added when missing); a formula that
  /// refers to what cannot be brought over is refused with XLS error 26, the cell unchanged.
  void CopyCell(const TXlsFile& source, int32_t sourceSheet, int32_t sourceRow, int32_t sourceCol,
                int32_t destRow, int32_t destCol);
  bool IsEmptyRow(int32_t row) const;
  /// True when the active sheet has no column record for `col`.
  bool IsNotFormattedCol(int32_t col) const;
  /// The highest column with a column record on the active sheet (0 without any).
  int32_t Get_ColFormatCount() const;
  /// Rows in use on the active sheet: the highest row with a ROW record or a cell.
  int32_t Get_RowCount() const { return GetRowCount(activeSheet_); }
  /// The greater of the highest column holding a cell and the highest formatted column.
  int32_t Get_ColCount() const { return GetColCount(activeSheet_, true); }
  int32_t Get_ColCountOnlyData() const { return GetColCount(activeSheet_, false); }
  virtual int32_t GetRowCount(int32_t sheet) const;
  virtual int32_t GetColCount(int32_t sheet, bool includeFormats) const;

  // ---- cell formats, fonts and colours

  static constexpr int32_t DefaultFormatId = 0;
  TVzFormat GetFormat(int32_t xf) const override;
  TVzFormat GetDefaultFormat() const { return GetFormat(DefaultFormatId); }
  /// The cell-XF index of an equal format, added when missing. Automatic colours are first
  /// brought to the kinds the record model stores (the caller's format is not changed). Core
  /// message 160 for a style format.
  virtual int32_t AddFormat(const TVzFormat& format);
  /// Replaces cell format `xf` (or style format, when `format.IsStyle`). Core message 5
  /// ("FormatIndex") outside the list, 161 when a style would replace a cell format or the
  /// reverse.
  virtual void SetFormat(int32_t xf, const TVzFormat& format);
  /// The number-format string of cell format `xf` (an index outside the list reads 0).
  UString GetFormatString(int32_t xf) const;
  int32_t Get_FormatCount() const;
  int32_t Get_FontCount() const;
  int32_t Get_StyleCount() const;
  TVzFont GetFont(int32_t index) const override;
  void SetFont(int32_t index, const TVzFont& font);
  int32_t AddFont(const TVzFont& font) override;
  TVzFont GetDefaultFont() const;
  /// The format of a named style (core message 156 when there is none).
  TVzFormat GetStyle(const UString& name) const;
  UString GetStyleName(int32_t index) const;
  /// Adds `format` as the style format of `name`, making the named style when it is missing.
  void SetStyle(const UString& name, const TVzFormat& format);
  /// Core messages 154 to 159 as the names and styles require.
  void RenameStyle(const UString& oldName, const UString& newName);
  void DeleteStyle(const UString& name);
  static UString GetBuiltInStyleName(int32_t styleId, int32_t level);
  /// True when `name` is a built-in style's, with its id and outline level.
  static bool TryGetBuiltInStyleType(UStringView name, int32_t& styleId, int32_t& level);
  /// A copy of `format` as a style or cell format with the given parent style.
  static TVzFormat ConvertFormat(const TVzFormat& format, bool isStyle, const UString& parent);
  /// The horizontal alignment and the wrap flag of a cell of the active sheet (the defaults
  /// when the cell has no format of its own or one outside the list).
  THVzAlignment GetFormatHorizontalAlign(int32_t row, int32_t col) const;
  bool GetFormatWraps(int32_t row, int32_t col) const;
  /// The cell's own XF, -1 when the row or the cell does not exist.
  int32_t GetCellFormat(int32_t row, int32_t col) const {
    return GetCellFormat(activeSheet_, row, col);
  }
  virtual int32_t GetCellFormat(int32_t sheet, int32_t row, int32_t col) const;
  /// Sets one cell's XF, making a blank cell when there is none.
  void SetCellFormat(int32_t row, int32_t col, int32_t xf);
  void SetCellFormat(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t xf);
  /// The format a cell shows: its own XF (0 or more), else its row's, else its column's, else 0.
  int32_t GetCellVisibleFormat(int32_t row, int32_t col) const {
    return GetCellVisibleFormat(activeSheet_, row, col);
  }
  int32_t GetCellVisibleFormat(int32_t sheet, int32_t row, int32_t col) const;
  TVzFormat GetCellVisibleFormatDef(int32_t row, int32_t col) const override;
  TVzFormat GetCellVisibleFormatDef(int32_t sheet, int32_t row, int32_t col) const;
  /// Applies the parts of `format` that `applyMask` selects to every cell of the rectangle (the
  /// corners in any order), each cell starting from the format it shows; missing cells are made
  /// blank. With `exteriorBorders` and a mask of borders only, each border goes only along its
  /// own edge of the rectangle. Consecutive cells of one format cost one AddFormat.
  void SetCellFormat(int32_t row1, int32_t col1, int32_t row2, int32_t col2,
                     const TVzFormat& format, const TVzApplyFormat& applyMask,
                     bool exteriorBorders = false);
  /// What consecutive FormatOneCell calls remember: the last source format and its result.
  struct TFormatOneCellState {
    int32_t LastXF = -2;
    int32_t NewXF = -1;
    bool Changed = false;
  };
  /// Applies the masked parts of `format` to the format cell (row, col) of the active sheet shows
  /// (its own, else its row's, else its column's) and gives the cell the result when that
  /// changed anything. A source format equal to the previous call's reuses its result.
  void FormatOneCell(int32_t row, int32_t col, const TVzFormat& format,
                     const TVzApplyFormat& applyMask, TFormatOneCellState& state);
  /// The font of the first cell format (the Normal style's font).
  TVzFont GetDefaultFontNormalStyle() const;

  int32_t Get_ColorPaletteCount() const override { return kPaletteCount; }
  TUIColor GetColorPalette(int32_t index) const override;
  void SetColorPalette(int32_t index, TUIColor color);
  int32_t GetColorPaletteVersion() const override;
  int32_t NearestColorIndex(TUIColor color) const override;
  /// The nearest entry; without an exact match, the nearest entry not yet marked in `usedColors`
  /// (entries 0 to 2 always count as used) is replaced by `color` and returned.
  int32_t NearestColorIndex(TUIColor color, std::vector<bool>& usedColors);
  bool PaletteContainsColor(TUIColor color) const;
  /// Gives the colours the formats use that are not in the palette their own palette entries.
  void OptimizeColorPalette();
  /// Element k true when some cell format uses palette entry k + 1.
  std::vector<bool> GetUsedPaletteColors() const;
  TDrawingColor GetColorTheme(TThemeColor themeColor) const override;
  void SetColorTheme(TThemeColor themeColor, const TDrawingColor& color);
  const TThemeFont* GetThemeFont(TFontScheme scheme) const override;
  ILineStyle GetThemeLineStyle(int32_t index) const override;
  IFillStyle GetThemeFillStyle(int32_t index) const override;
  /// The theme colour nearest to `color` by hue and saturation, and in `tint` the tint that
  /// brings its luminance to the colour's; ties keep the first slot.
  TThemeColor NearestColorTheme(TUIColor color, double& tint) const;
  /// Replaces the major or minor theme font with a copy of `font`.
  void SetThemeFont(TFontScheme scheme, const TThemeFont& font);
  /// A copy of the workbook's theme; the theme itself; a replacement theme (null: the default).
  ITheme GetTheme() const;
  const ITheme& GetThemeNoClone() const;
  void SetTheme(ITheme theme);

  // ---- rows and columns (active sheet)

  /// The row's format index, -1 when the row has none.
  int32_t GetRowFormat(int32_t row) const { return GetRowFormat(activeSheet_, row); }
  int32_t GetRowFormat(int32_t sheet, int32_t row) const;
  /// Sets the row's format; with `resetCells` its existing cells take it too.
  void SetRowFormat(int32_t row, int32_t xf, bool resetCells = true);
  /// Applies the masked parts of `format` to the row's format (stored with AddFormat); with
  /// `resetCells` the same change goes to every existing cell of the row.
  void SetRowFormat(int32_t row, const TVzFormat& format, const TVzApplyFormat& applyMask,
                    bool resetCells);
  int32_t GetRowOptions(int32_t row) const;
  void SetRowOptions(int32_t row, int32_t options);
  /// The row's height in twips (the sheet's default for a row without a record).
  int32_t GetRowHeight(int32_t row) const { return GetRowHeight(activeSheet_, row); }
  int32_t GetRowHeight(int32_t sheet, int32_t row) const;
  /// 0 for a hidden row when `hiddenIsZero`, else GetRowHeight.
  int32_t GetRowHeight(int32_t row, bool hiddenIsZero) const;
  void SetRowHeight(int32_t row, int32_t height);
  bool GetAutoRowHeight(int32_t row) const;
  void SetAutoRowHeight(int32_t row, bool automatic);
  bool GetRowHidden(int32_t row) const { return GetRowHidden(activeSheet_, row); }
  bool GetRowHidden(int32_t sheet, int32_t row) const;
  void SetRowHidden(int32_t row, bool hidden);
  /// The column's format index, -1 when it has no column record.
  int32_t GetColFormat(int32_t col) const { return GetColFormat(activeSheet_, col); }
  int32_t GetColFormat(int32_t sheet, int32_t col) const;
  /// Sets one column's format; with `resetCells` its existing cells take it too.
  void SetColFormat(int32_t col, int32_t xf, bool resetCells);
  void SetColFormat(int32_t col1, int32_t col2, int32_t xf);
  /// As the row form, for a column: with `resetCells` every existing cell of the column changes.
  void SetColFormat(int32_t col, const TVzFormat& format, const TVzApplyFormat& applyMask,
                    bool resetCells);
  int32_t GetColOptions(int32_t col) const;
  void SetColOptions(int32_t col, int32_t options);
  /// The width the column shows in 1/256 characters: the default width without a column record
  /// or for a column that never got a width of its own.
  int32_t GetColWidth(int32_t col) const { return GetColWidth(activeSheet_, col, false); }
  int32_t GetColWidth(int32_t col, bool hiddenIsZero) const {
    return GetColWidth(activeSheet_, col, hiddenIsZero);
  }
  /// 0 for a hidden column when `hiddenIsZero`.
  int32_t GetColWidth(int32_t sheet, int32_t col, bool hiddenIsZero) const;
  void SetColWidth(int32_t col, int32_t width);
  void SetColWidth(int32_t col1, int32_t col2, int32_t width);
  bool GetColHidden(int32_t col) const;
  /// Hides or shows one column; a column already in that state is left as it is.
  void SetColHidden(int32_t col, bool hidden);
  void SetColHidden(int32_t col1, int32_t col2, bool hidden);
  /// The row's outline level (0..7), 0 for a row without a record.
  int32_t GetRowOutlineLevel(int32_t row) const;
  /// Sets the outline level of rows row1..row2 (a level above 7 is 7); the outline gutters are
  /// recomputed at the next save.
  void SetRowOutlineLevel(int32_t row1, int32_t row2, int32_t level);
  /// Shows the outline of the active sheet's rows (columns) down to `level` (1..8): rows of that
  /// level or deeper are hidden, shallower ones shown. A row that carries a group's summary
  /// (below or above its detail, right or left for columns, as the sheet says) one level above
  /// the hidden ones is marked collapsed; `mode` 1 also marks the hidden summaries of deeper
  /// groups, 2 clears their mark. Rows outside any outline are left alone. XLS message 31 for a
  /// level outside 1..8.
  void CollapseOutlineRows(int32_t level, int32_t mode);
  void CollapseOutlineCols(int32_t level, int32_t mode);
  /// The column's outline level (0..7), 0 for a column without a run.
  int32_t GetColOutlineLevel(int32_t col) const;
  /// Sets the outline level of columns col1..col2 (a level above 7 is 7); the outline gutters
  /// are recomputed at the next save.
  void SetColOutlineLevel(int32_t col1, int32_t col2, int32_t level);
  /// Copies the column records of `count` columns from `sourceCol` on over those from
  /// `destCol` on.
  void CopyColFormats(int32_t sourceCol, int32_t destCol, int32_t count);
  /// The column records of a sheet between two columns, as runs of equal columns (1-based).
  std::vector<TColumnBlock> GetColumnBlocks(int32_t sheet, int32_t col1, int32_t col2) const;
  /// The sheet's default row height (twips) and its flags.
  int32_t Get_DefaultRowHeight() const;
  /// The default row height as shown: 0 when empty rows are hidden.
  int32_t Get_DefaultRowHeightVisual() const;
  void Set_DefaultRowHeight(int32_t height);
  bool Get_DefaultRowHeightAutomatic() const;
  void Set_DefaultRowHeightAutomatic(bool value);
  bool Get_DefaultRowHidden() const;
  void Set_DefaultRowHidden(bool value);
  /// The sheet's default column width in 1/256 characters.
  int32_t Get_DefaultColWidth() const;
  void Set_DefaultColWidth(int32_t width);

  // ---- sheets

  UString GetSheetName(int32_t sheetIndex) const override;
  int32_t GetSheetIndex(UStringView sheetName, bool raiseWhenMissing) const override;
  int32_t GetSheetIndex(UStringView sheetName) const { return GetSheetIndex(sheetName, true); }
  /// The active sheet's name; setting makes the name valid (XLS message 35 when another sheet
  /// has it).
  UString Get_SheetName() const;
  void Set_SheetName(UStringView name);
  TXlsSheetVisible GetSheetVisible(int32_t sheet) const;
  void SetSheetVisible(int32_t sheet, TXlsSheetVisible visible);
  TXlsSheetVisible Get_SheetVisible() const { return GetSheetVisible(activeSheet_); }
  void Set_SheetVisible(TXlsSheetVisible visible) { SetSheetVisible(activeSheet_, visible); }
  TSheetType Get_SheetType() const { return GetSheetType(activeSheet_); }
  /// Inserts `count` sheets before sheet `insertBefore` (1..SheetCount + 1): copies of sheet
  /// `copyFrom` of `sourceWorkbook` (null, or this object: this workbook), or empty worksheets
  /// when `copyFrom` is 0. Core message 5 ("SheetFrom", "SheetDest", "SheetCount") for an
  /// argument outside its range; a workbook never holds more than 65531 sheets. The active
  /// sheet keeps its number. A sheet copied from another workbook brings its formats, texts and
  /// names over (TWorkbook::InsertSheets); XLS error 26 for what cannot be brought over.
  void InsertAndCopySheets(int32_t copyFrom, int32_t insertBefore, int32_t count,
                           TXlsFile* sourceWorkbook = nullptr);
  /// Copies the sheets `sheets` (1-based, in that order) of a file object before sheet
  /// `insertBefore` (1..SheetCount + 1); each copy takes its source sheet's name (within this
  /// workbook, the name followed by " (2)" or the first free number), formats, texts and the
  /// names local to it. Core message 60 without `sourceWorkbook`; core message 5 ("SheetFrom",
  /// "SheetDest", "SheetCount") for a listed sheet outside the source, a position outside this
  /// workbook, or an empty list or one that would pass 65531 sheets; XLS message 35 when the
  /// list names a sheet twice or, from another workbook, this workbook already has a sheet of a
  /// listed name. A formula naming a listed sheet (or a range of them copied side by side in
  /// order) names its copy, whether that is listed before or after it; one naming an unlisted
  /// sheet of another workbook reads this workbook's sheet of that name, else that workbook
  /// through a link. XLS error 26 for what cannot be copied, and when pivot tables read each
  /// other's sheets' names or tables round in a circle. A refused copy leaves this workbook's
  /// sheets as they were. The active sheet keeps its number.
  void InsertAndCopySheets(std::span<const int32_t> sheets, int32_t insertBefore,
                           TXlsFile* sourceWorkbook);
  /// Deletes `count` sheets from the active one on; the last sheet left becomes active when the
  /// active one is gone. XLS message 42 when no sheet would be left (nothing is deleted).
  void DeleteSheet(int32_t count);
  /// Empties the active sheet: a fresh sheet of its kind, with its identity, code name and
  /// window, takes its place. Its name and place in the workbook stay. Its pivot tables go as
  /// when the sheet is deleted (pivot charts of other sheets showing them become plain charts);
  /// XLS error 26, before anything changes, where such a chart cannot follow.
  void ClearSheet();
  /// Sheets in the sheet list (the directory may list more while a load runs).
  int32_t Get_PartialSheetCount() const;
  /// The identity of the active sheet, which stays with it when sheets move.
  const TSheetGuid& Get_SheetID() const;
  /// The 1-based sheet with that identity, -1 when none has it.
  int32_t GetSheetIndexFromID(const TSheetGuid& id) const;
  /// Options of the workbook window (WINDOW1).
  int32_t Get_SheetWindowOptions() const;
  void Set_SheetWindowOptions(int32_t value);
  /// Display switches of the active sheet's window.
  bool Get_ShowGridLines() const;
  void Set_ShowGridLines(bool value);
  bool Get_ShowGridHeadings() const;
  void Set_ShowGridHeadings(bool value);
  bool Get_ShowFormulaText() const;
  void Set_ShowFormulaText(bool value);
  bool Get_SheetIsRightToLeft() const;
  void Set_SheetIsRightToLeft(bool value);
  /// The colour of the active sheet's grid lines: the automatic colour unless one was set.
  TExcelColor Get_GridLinesColor() const;
  void Set_GridLinesColor(const TExcelColor& color);
  /// The window's option bits (grid lines, headings, formulas, zeros, right-to-left, outline
  /// symbols, page-break preview, ...); setting keeps the frozen, selected and shown bits.
  int32_t Get_SheetOptions() const;
  void Set_SheetOptions(int32_t value);
  /// The zoom of the active sheet in percent (100 unless one was set). Setting keeps it within
  /// 10..400 and stores it as the zoom of the sheet's current view too.
  int32_t Get_SheetZoom() const;
  void Set_SheetZoom(int32_t value);
  /// The active sheet's tab colour; automatic when it has none, and setting the automatic colour
  /// removes it.
  TExcelColor Get_SheetTabColor() const;
  void Set_SheetTabColor(const TExcelColor& color);
  /// The active sheet's view (normal, page layout or page-break preview) with the zoom of each
  /// view and the page-layout switches; setting shows the zoom of the chosen view.
  TSheetView Get_SheetView() const;
  void Set_SheetView(const TSheetView& view);

  // ---- printing and protection of the active sheet. Settings left alone are saved as read.

  /// Page margins in inches; margins never set read as 1.9 cm (sides) and 2.5 cm (top, bottom).
  TXlsMargins Get_PrintMargins() const;
  void Set_PrintMargins(const TXlsMargins& margins);
  /// The printer driver's own settings; empty when none. Setting empty ones removes them.
  TPrinterDriverSettings Get_PrinterDriverSettings() const;
  void Set_PrinterDriverSettings(const TPrinterDriverSettings& settings);
  /// The print option bits (page order, orientation, black and white, draft, comments, ...).
  /// XLS message 31 outside 0..65535.
  int32_t Get_PrintOptions() const;
  void Set_PrintOptions(int32_t value);
  bool Get_PrintLandscape() const;
  void Set_PrintLandscape(bool value);
  /// Printer values; while the printer values were never set they read as paper 0, scale 100,
  /// resolutions 100 and one copy, and the first one set gives the rest their defaults. XLS
  /// message 31 outside 0..65535.
  int32_t Get_PrintPaperSize() const;
  void Set_PrintPaperSize(int32_t value);
  int32_t Get_PrintScale() const;
  void Set_PrintScale(int32_t value);
  int32_t Get_PrintCopies() const;
  void Set_PrintCopies(int32_t value);
  int32_t Get_PrintXResolution() const;
  void Set_PrintXResolution(int32_t value);
  int32_t Get_PrintYResolution() const;
  void Set_PrintYResolution(int32_t value);
  /// Pages across and down when the sheet prints to fit (Get_PrintToFit).
  int32_t Get_PrintNumberOfHorizontalPages() const;
  void Set_PrintNumberOfHorizontalPages(int32_t value);
  int32_t Get_PrintNumberOfVerticalPages() const;
  void Set_PrintNumberOfVerticalPages(int32_t value);
  /// The number of the first page, none when pages are numbered from 1 on their own. XLS
  /// message 31 outside -32768..32767.
  std::optional<int32_t> Get_PrintFirstPageNumber() const;
  void Set_PrintFirstPageNumber(std::optional<int32_t> value);
  bool Get_PrintToFit() const;
  void Set_PrintToFit(bool value);
  bool Get_PrintHCentered() const;
  void Set_PrintHCentered(bool value);
  bool Get_PrintVCentered() const;
  void Set_PrintVCentered(bool value);
  bool Get_PrintGridLines() const;
  void Set_PrintGridLines(bool value);
  bool Get_PrintHeadings() const;
  void Set_PrintHeadings(bool value);
  /// Page headers and footers of the active sheet. XLS message 64 (nothing changes) for a text
  /// above 255 characters.
  THeaderAndFooter Get_PageHeaderFooter() const;
  void Set_PageHeaderFooter(const THeaderAndFooter& value);
  /// What the active sheet's protection guards and which actions stay allowed.
  TSheetProtectionOptions Get_SheetProtectionOptions() const;
  void Set_SheetProtectionOptions(const TSheetProtectionOptions& options);
  bool HasSheetPassword() const;
  /// An empty password removes it; XLS message 53 (nothing changes) above 15 characters.
  void SetSheetPassword(UStringView password);
  /// Sheets whose visibility is Visible.
  int32_t Get_SheetCountVisible() const;
  TSheetType GetSheetType(int32_t sheet) const;
  bool GetSheetSelected(int32_t sheet) const;
  void SetSheetSelected(int32_t sheet, bool selected);
  /// The active sheet's code name; setting it on a workbook with macros raises XLS message 48.
  UString Get_SheetCodeName() const;
  void Set_SheetCodeName(UStringView name);
  /// The first sheet tab shown, 1-based; setting it checks 1..SheetCount.
  int32_t Get_FirstSheetVisible() const;
  void Set_FirstSheetVisible(int32_t value);
  UString Get_ActiveSheetByName() const;
  /// Core message 9 when no sheet has that name.
  void Set_ActiveSheetByName(UStringView name);

  // ---- merged cells (active sheet, 1-based; corners put in order first)

  /// The merged range holding the cell, or the cell itself.
  TXlsCellRange CellMergedBounds(int32_t row, int32_t col) const;
  void MergeCells(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
  /// Removes the merged range with exactly these bounds.
  void UnMergeCells(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
  /// Removes every merged range lying inside the rectangle.
  void UnMergeAllCellsInRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
  int32_t Get_CellMergedListCount() const;
  /// Merged range 1..CellMergedListCount (core message 5 "CellMergedIndex" otherwise).
  TXlsCellRange CellMergedList(int32_t index) const;
  /// The range at iteration index `index` (from 0), which then advances; null past the end.
  TXlsCellRange CellMergedNext(int32_t& index) const;
  TExcelFile* GetSupportingFile(UStringView) const override { return nullptr; }

  // ---- workbook options (core message 2 without an open file)

  bool Get_IsXltTemplate() const;
  void Set_IsXltTemplate(bool value);
  /// The application version the workbook's BOF names.
  TExcelFileFormat Get_ExcelFileFormat() const;
  bool Get_OptionsR1C1() const;
  void Set_OptionsR1C1(bool value);
  bool Get_OptionsRecalcCircularReferences() const;
  void Set_OptionsRecalcCircularReferences(bool value);
  int32_t Get_OptionsRecalcMaxIterations() const;
  void Set_OptionsRecalcMaxIterations(int32_t value);
  double Get_OptionsRecalcMaxChange() const;
  void Set_OptionsRecalcMaxChange(double value);
  /// True unless the workbook calculates manually.
  bool Get_OptionsRecalcMode() const;
  /// False makes the workbook calculate manually, true automatically; an automatic mode that
  /// leaves out data tables stays as it is when true is set again.
  void Set_OptionsRecalcMode(bool value);
  bool Get_OptionsPrecisionAsDisplayed() const;
  void Set_OptionsPrecisionAsDisplayed(bool value);
  bool Get_OptionsSaveExternalLinkValues() const;
  void Set_OptionsSaveExternalLinkValues(bool value);
  int32_t Get_OptionsMultithreadRecalc() const;
  void Set_OptionsMultithreadRecalc(int32_t value);
  bool Get_OptionsForceFullRecalc() const;
  void Set_OptionsForceFullRecalc(bool value);
  bool Get_OptionsAutoCompressPictures() const;
  void Set_OptionsAutoCompressPictures(bool value);
  bool Get_OptionsCheckCompatibility() const;
  void Set_OptionsCheckCompatibility(bool value);
  bool Get_OptionsBackup() const;
  void Set_OptionsBackup(bool value);
  /// The user name of the WRITEACCESS record; empty without one, and setting it then does
  /// nothing.
  UString Get_WriteAccess() const;
  void Set_WriteAccess(UStringView userName);
  int32_t Get_NamedRangeCount() const;

  // ---- defined names: indexes 1..NamedRangeCount in the workbook's list; the sheet of a name is
  // 1-based, 0 for a global name. A failing call leaves the names as they were.

  /// The name at `index`: its text (a built-in name's one-character code), sheet, formula text
  /// in A1 notation with "=" (empty for a name without formula), flags and comment. XLS
  /// message 31 outside the list.
  TXlsNamedRange GetNamedRange(int32_t index) const;
  /// The index of the name with that text (case ignored) belonging to exactly that sheet; 0 when
  /// there is none.
  int32_t FindNamedRange(UStringView name, int32_t nameSheetIndex) const;
  /// Adds the name, or replaces the one with its text and sheet, and answers its index. XLS
  /// message 55 for a text no name may have (unless a macro name), 57 when a table has it, 34
  /// for a sheet outside 0..SheetCount; the formula engine's error for formula text it cannot
  /// read.
  int32_t SetNamedRange(const TXlsNamedRange& range);
  /// Puts the name at `index` (a new text, sheet or formula). As above, and XLS message 31
  /// outside the list, 56 when another name has that text and sheet.
  void SetNamedRange(int32_t index, const TXlsNamedRange& range);
  /// Deletes the name at `index`; later names move down. A name that formulas still use stays,
  /// without formula, so that they keep naming it. XLS message 31 outside the list.
  void DeleteNamedRange(int32_t index);
  /// The print area of `sheet` (1-based corners), kept as its built-in name; a null range
  /// (NotNull false) removes it. Core messages 3 and 4 for corners outside the grid.
  void SetPrintArea(int32_t sheet, const TXlsCellRange& range);
  /// The print area, or a null range when the sheet has none that is one area on that sheet.
  TXlsCellRange GetPrintArea(int32_t sheet) const;
  /// The rows (Top..Bottom of `rows`) and columns (Left..Right of `cols`) printed on every page,
  /// kept as the sheet's built-in print-titles name; a null range leaves that part out, two
  /// remove the name.
  void SetPrintTitles(int32_t sheet, const TXlsCellRange& rows, const TXlsCellRange& cols);
  /// The workbook asks to be calculated in full when it is opened (read from the file).
  bool Get_OptionsFullRecalcOnLoad() const;
  /// When a save asks for a full calculation on load: 0 when the file asked for it and there
  /// are changes not calculated, 1 always, any other value never.
  int32_t Get_OptionsFullRecalcOnLoadMode() const;
  void Set_OptionsFullRecalcOnLoadMode(int32_t value);
  /// Conditional formats and embedded charts of the active sheet.
  int32_t Get_ConditionalFormatCount() const;
  int32_t Get_ChartCount() const;
  /// External workbooks referred to (SUPBOOK records).
  int32_t Get_LinkCount() const;

  // ---- document properties

  /// One standard property of the compound-file image the workbook is saved into, as text
  /// (values joined by ";"): ids below 0xFFFF from the summary stream, from 0xFFFF on id - 0xFFFF
  /// of the document-summary stream; empty without an image, stream or property. No open-file
  /// check.
  UString GetStandardOLEProperty(int32_t id) override;
  /// Flags of the core document properties, false while there are none; setting one first
  /// makes the core properties from the standard properties.
  bool Get_PreserveCreationDate() const;
  void Set_PreserveCreationDate(bool value);
  bool Get_PreserveModifiedDate() const;
  void Set_PreserveModifiedDate(bool value);
  /// A standard document property as text: the document properties' own field when they hold
  /// one for `id` (read from a package, or set), else the container's property query. No
  /// open-file check.
  UString GetStandardProperty(TPropertyId id);
  /// The standard properties that have a value, in id order: the fields of the document
  /// properties and whatever the container's property sets hold.
  std::vector<TPropertyId> GetUsedStandardProperties();
  /// Sets a standard property held by the document properties (title, subject, author,
  /// keywords, comments, template, last saved by, revision, dates as ISO 8601 texts, application,
  /// category, manager, company, content status, version); the properties are first made from the
  /// container's when there are none. A package save writes them; an XLS save writes the property
  /// sets of its container as they are. False, and nothing changes, for any other id.
  bool SetStandardProperty(TPropertyId id, const UString& value);
  /// The user-defined property of that name (case ignored), or an empty record of kind
  /// Unsupported. A workbook read from an XLS file has its user-defined properties read from its
  /// container at the first query.
  TDocumentCustomProperty GetCustomProperty(const UString& name);
  /// The names of all user-defined properties, by id, then format id.
  std::vector<UString> GetAllCustomProperties();
  /// Stores a user-defined property of the default property set; an empty `value` removes the
  /// property of that name (case ignored). The id must be unique and above 1 when a package is
  /// saved (XLS messages 94 and 95 then).
  void SetCustomProperty(const UString& name, TDocumentCustomPropertyType kind, int32_t id,
                         const UString& value);
  /// Empties the standard and user-defined document properties, so that a package save writes
  /// none of the container's.
  void RemoveAllProperties();
  /// The document properties read from or written to packages.
  TFileProps& Get_FileProps() { return *fileProps_; }
  /// The compound-file image the workbook is saved into (empty while no file is open).
  const TBytes& Get_OtherStreams() const { return otherStreams_; }
  /// The workbook's macro project as a compound file of its own (a package's vbaProject.bin):
  /// the one read from a package, else the macro storage of the XLS file opened; empty when
  /// the workbook holds none. The reading failures of a damaged compound file.
  TBytes GetMacroData();
  /// The storages of the compound file the workbook was read from, by name (a child of the
  /// root), each as a compound file of its own, and the streams below the root as their bytes:
  /// read once and kept while the function lives; empty bytes for a name that is neither or a
  /// file that cannot be read. Null without a compound file.
  std::function<const TBytes*(const UString&)> RootStorages() const;

  // ---- options of the object

  /// The active sheet's zero-hiding flag; false without an active sheet (no open-file check).
  bool Get_HideZeroValues() const override;
  void Set_HideZeroValues(bool value);
  /// The 1904 date system; false without a workbook (no open-file check).
  bool Get_OptionsDates1904() const override;
  void Set_OptionsDates1904(bool value);
  bool Get_NeedsRecalc() const { return needsRecalc_; }
  void Set_NeedsRecalc(bool value);
  /// True while a recalculation of this workbook runs (read from code the calculation calls,
  /// such as a user function); false otherwise.
  bool Get_Recalculating() const { return recalculating_; }
  bool Get_AllowEnteringEmptyStrings() const { return allowEnteringEmptyStrings_; }
  void Set_AllowEnteringEmptyStrings(bool value) { allowEnteringEmptyStrings_ = value; }
  /// Formula-parser option: unknown functions and names are accepted as typed.
  bool Get_AllowEnteringUnknownFunctionsAndNames() const { return settings_.AllowUnknownNames; }
  void Set_AllowEnteringUnknownFunctionsAndNames(bool value) {
    settings_.AllowUnknownNames = value;
  }
  /// Version of the calculation engine a save records (RECALCID in XLS, calcId in a package):
  /// 0 none, even when the file opened had one; 1 the one read from the file; 2 to 8 the build
  /// of that version. A save with any other value raises the engine's internal error.
  int32_t Get_RecalcVersion() const { return settings_.RecalcVersion; }
  void Set_RecalcVersion(int32_t value) { settings_.RecalcVersion = value; }
  /// Problems raised instead of passed over (TExcelFileErrorActions flags; bit 0: a sheet with
  /// more manual page breaks than an XLS record holds; MissingPartIsError: a package part that
  /// a relationship names but the package lacks, XLS message 88 on open), handed to every open
  /// of a package, every XLS and Pocket Excel save and the hashing save. MissingPartIsError
  /// alone at creation.
  uint8_t Get_ErrorActions() const { return settings_.ErrorActions; }
  void Set_ErrorActions(uint8_t value) { settings_.ErrorActions = value; }
  /// When set, a package part that is missing is never an error: it reads as empty, whatever
  /// the error actions say. Off at creation.
  bool Get_ReaderOption() const { return settings_.ReaderOption; }
  void Set_ReaderOption(bool value) { settings_.ReaderOption = value; }
  /// The option value every save context gets; 1 stamps the saved BOF records with the first
  /// of the two application builds a save can name. 0 at creation.
  int32_t Get_LoadContext() const { return settings_.LoadContext; }
  void Set_LoadContext(int32_t value) { settings_.LoadContext = value; }
  /// Notation of formula texts produced and read: 0 A1, 1 R1C1 (relative parts counted from the
  /// cell). Cell values, formulas set from text or values, what-if table inputs and the cell
  /// events of virtual mode follow it; defined names keep A1, and files hold what their format
  /// holds.
  int32_t Get_FormulaReferenceStyle() const { return settings_.FormulaReferenceStyle; }
  void Set_FormulaReferenceStyle(int32_t value) { settings_.FormulaReferenceStyle = value; }
  /// When set, formula cells read back without their formula text (their result only).
  bool Get_IgnoreFormulaText() const { return settings_.IgnoreFormulaText; }
  void Set_IgnoreFormulaText(bool value) { settings_.IgnoreFormulaText = value; }
  /// Rendering and autofit metrics, kept for the renderer.
  double Get_HeightCorrection() const { return settings_.HeightCorrection; }
  void Set_HeightCorrection(double value) { settings_.HeightCorrection = value; }
  double Get_WidthCorrection() const { return settings_.WidthCorrection; }
  void Set_WidthCorrection(double value) { settings_.WidthCorrection = value; }
  double Get_CellMarginFactor() const { return settings_.CellMarginFactor; }
  void Set_CellMarginFactor(double value) { settings_.CellMarginFactor = value; }
  double Get_Linespacing() const { return settings_.Linespacing; }
  void Set_Linespacing(double value) { settings_.Linespacing = value; }
  double Get_HeadingColWidth() const { return settings_.HeadingColWidth; }
  void Set_HeadingColWidth(double value) { settings_.HeadingColWidth = value; }
  double Get_HeadingRowHeight() const { return settings_.HeadingRowHeight; }
  void Set_HeadingRowHeight(double value) { settings_.HeadingRowHeight = value; }
  int32_t Get_ScreenScaling() const { return settings_.ScreenScaling; }
  void Set_ScreenScaling(int32_t value) { settings_.ScreenScaling = value; }

  /// The model (tests and the open/save code).
  TWorkbook& Get_Workbook() const { return *workbook_; }
  /// The sheet object, cells and column records of a 1-based sheet (checked).
  TSheet& SheetAt(int32_t sheet) const;
  TCellList& CellsOf(int32_t sheet) const;
  TColInfoList& ColumnsOf(int32_t sheet) const;

 private:
  /// After a cell of a 1-based sheet, row and column was written: a table header there gives
  /// its column the cell's text.
  void CellWritten(int32_t sheet, int32_t row, int32_t col);
  // Opening and saving.
  bool OpenXls(rtl::TStream& stream, bool probing, const TEncoding* encoding,
               const UString& fileName);
  bool OpenXlsx(rtl::TStream& stream, bool probing, const UString& fileName);
  /// XLS message 31 unless `index` is 1..NamedRangeCount.
  void CheckNamedRangeIndex(int32_t index) const;
  /// A name record for the model from the API's form; XLS message 34 for a sheet out of range.
  TRecordPtr<TNameRecord> NameRecordOf(const TXlsNamedRange& range) const;
  /// Sets built-in name `code` local to `sheet` to `formula`; an empty one deletes it.
  void SetBuiltInName(int32_t sheet, int32_t code, const UString& formula);
  bool OpenPxl(rtl::TStream& stream, bool probing, const UString& fileName);
  /// How a text open reads its text; the defaults are those of the short forms of Open.
  struct TTextOpenOptions {
    char16_t Delimiter = u'\t';
    int32_t FirstRow = 1;
    int32_t FirstCol = 1;
    std::span<const TColumnImportType> ColumnFormats;
    std::span<const UString> DateFormats;
    bool DetectBom = true;
  };
  void OpenStream(rtl::TStream& stream, TFileFormats fileFormat, const TEncoding* encoding,
                  const UString& fileName, const TTextOpenOptions& text);
  void OpenStream(rtl::TStream& stream, TFileFormats fileFormat, const TEncoding* encoding,
                  const UString& fileName) {
    OpenStream(stream, fileFormat, encoding, fileName, TTextOpenOptions());
  }
  /// A new workbook of one sheet holding the rest of `stream` as delimited text.
  void OpenText(rtl::TStream& stream, const TEncoding* encoding, const UString& fileName,
                const TTextOpenOptions& text);
  /// Back to no open file, with an empty model.
  void CloseFile();
  /// The core internal error for a light clone: a new file or an open would replace the
  /// workbook it shares.
  void CheckOwnsModel() const;
  /// What every open shares once the format's loader is done; the active file name becomes
  /// `fileName` (empty for a stream) before the end-of-reading event.
  void FinishOpen(TFileFormats openedAs, const UString& fileName, bool cellsWereSet = false);
  void SaveStream(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter,
                  TEncoding encoding, const UString& fileName);
  void DoSave(rtl::TStream& stream, TFileFormats format, char16_t delimiter, TEncoding encoding);
  void SaveAsXls(rtl::TStream& stream);
  void SaveAsPxl(rtl::TStream& stream);
  void SaveAsXlsx(rtl::TStream& stream, bool macroEnabled, bool isTemplate);
  void SaveAsText(rtl::TStream& stream, char16_t delimiter, TEncoding encoding);
  /// The macro project a macro-enabled package save writes (empty when there is none).
  const TBytes& PackageMacroData() const;
  /// The compound-file image with its creation and last-saved times made now, unless the core
  /// document properties ask to keep them.
  TBytes ModifyStandardAtts(const TBytes& image) const;
  /// `image` with its summary and document-summary streams written from the document
  /// properties held (the standard ones and the user-defined ones), when any are held and the
  /// image is a template's; else `image` unchanged.
  TBytes WithFileProps(const TBytes& image) const;
  /// `image` with the macro project read from a package as its macro storage; `image` itself
  /// when the workbook holds no such project.
  TBytes WithPackageMacros(const TBytes& image) const;
  /// After sheets of `source` were copied in: the streams of the pivot caches that came along
  /// (the globals' PivotStreamsToCopy, emptied here) are copied from `source`'s pivot cache
  /// storage into this file's under their new numbers. A stream `source` lacks, or a storage
  /// that cannot be read, leaves its copy without one, as the cache was in `source` (a stream
  /// of that number that a cache dropped since left here is emptied, not read as the copy's).
  void TakePivotStreams(const TXlsFile& source);
  /// `image` whose pivot cache storage holds `streams` (each by its name) beside the streams it
  /// holds; a stream of the same name is replaced. The reading failures of a damaged image.
  static TBytes WithPivotStreams(const TBytes& image,
                                 const std::vector<std::pair<UString, TBytes>>& streams);
  /// The byte count of the controls stream ("Ctls") of `image`, where ActiveX controls keep
  /// their data; 0 without one or for an image that does not read.
  static uint32_t ControlsStreamSize(const TBytes& image);
  /// `image` whose controls stream holds `added` after the bytes it held (made when there is
  /// none). The reading failures of a damaged image; XLS message 12 for entries the compound
  /// file cannot hold.
  static TBytes WithControlsStream(const TBytes& image, const TBytes& added);

  /// Sets the format of `xf` to the number format `formatString` when it has another one.
  void ChangeCellFormat(int32_t& xf, const UString& formatString);
  void FixActiveSheet();
  /// How cell values are read: without formula text when IgnoreFormulaText is set.
  int32_t ValueOptions() const;
  TCoreFileProps& EnsureCoreProps();
  TExtendedFileProps& EnsureExtendedProps();
  /// Reads the user-defined properties of the container once, when there are none yet.
  void EnsureCustomPropsXls();
  /// Applies a change to the calculation settings of the globals and of every sheet.
  void ChangeCalcOptions(const std::function<void(TCalcOptions&)>& change);
  int32_t DefaultRowFlags() const;
  void SetDefaultRowFlag(int32_t flag, bool set);
  bool TryParseFormula(const UString& text) const;

  /// What the object owns; a light clone owns none of the three and points at its source's.
  struct TLightClone {};
  TXlsFile(TXlsFile& source, TLightClone);

  std::unique_ptr<TWorkbook> ownWorkbook_;
  TProtection ownProtection_;
  TFileProps ownFileProps_;
  TWorkbook* workbook_;
  TProtection* protection_ = &ownProtection_;
  TFileProps* fileProps_ = &ownFileProps_;
  bool sharesModel_ = false;
  int32_t activeSheet_ = 0;
  TSheet* activeSheetObject_ = nullptr;
  UString activeFileName_;
  TBytes otherStreams_;
  /// The container image is one of this program's templates, holding nothing of a file the
  /// user opened: its property sets may be rewritten from the document properties.
  bool templateImage_ = false;
  bool virtualMode_ = false;
  TOleStandardProperties oleProperties_;
  /// Settings of the object itself, kept through every new file and open.
  struct TObjectSettings {
    bool AllowUnknownNames = false;
    int32_t RecalcVersion = 0;
    int32_t FormulaReferenceStyle = 0;
    bool IgnoreFormulaText = false;
    double HeightCorrection = 1.0;
    double WidthCorrection = 1.0;
    double CellMarginFactor = 1.0;
    double Linespacing = 1.0;
    double HeadingColWidth = 0.0;
    double HeadingRowHeight = 0.0;
    int32_t ScreenScaling = 100;
    int32_t FullRecalcOnLoadMode = 0;
    uint8_t ErrorActions = TExcelFileErrorActions::MissingPartIsError;
    bool ReaderOption = false;
    int32_t LoadContext = 0;
  };
  TObjectSettings settings_;
  TFileFormats fileFormatWhenOpened_ = TFileFormats::Xls;
  bool needsRecalc_ = false;
  bool allowEnteringEmptyStrings_ = false;
  bool replaceExistingFiles_ = false;
  TFileFormats defaultFileFormat_ = TFileFormats::Automatic;
  bool strictOpenXml_ = false;
  bool xlsxExtraCompatibility_ = false;
  int32_t recalcMode_ = 0;
  bool recalculating_ = false;
  // Held for the whole of a recalculation, so that threads sharing a file object never
  // recalculate it at once. Recursive: what a recalculation calls may ask for one again.
  std::recursive_mutex recalcLock_;
  TUnsupportedFormulaList* unsupportedFormulas_ = nullptr;
  struct TUnsupportedCell {
    int32_t Sheet = 0, Row = 0, Col = 0;
  };
  TUnsupportedCell unsupportedCell_;
};
