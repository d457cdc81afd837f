#pragma once
// Sheet dimensions, text-length limits, process-wide settings, parameter names for messages, and
// the small enumerations and records shared by the model and the workbook file API.

#include <array>
#include <cstdint>
#include <vector>

#include "rtl/UString.h"

/// Limits of the engine. Rows and columns count from 0 here; the file API adds 1.
struct TVzConsts {
  static constexpr int32_t Get_Max_Rows() { return 1048575; }
  static constexpr int32_t Get_MaxRowCount() { return Get_Max_Rows() + 1; }
  static constexpr int32_t Get_Max_Columns() { return 16383; }
  static constexpr int32_t Get_MaxColCount() { return Get_Max_Columns() + 1; }
  static constexpr int32_t Get_Max_LettersInColumnName() { return 3; }
  static constexpr int32_t Get_Max_FormulaLen2007() { return 8192; }
  static constexpr int32_t Get_Max_FormulaLen() { return Get_Max_FormulaLen2007(); }
  static constexpr int32_t Get_Max_FormulaLen97_2003() { return 1024; }
  static constexpr int32_t Get_Max_FormulaStringConstant() { return 255; }
  static constexpr int32_t Get_MaxRowHeight() { return 8192; }  // twips
  static constexpr int32_t Get_Max_DvErrorTitleLen() { return 32; }
  static constexpr int32_t Get_Max_DvErrorTextLen() { return 225; }
  static constexpr int32_t Get_Max_DvInputTitleLen() { return 32; }
  static constexpr int32_t Get_Max_DvInputTextLen() { return 255; }
  static constexpr int32_t Get_Max_CommentAuthor() { return 54; }
  /// The XLS grid (65536 rows by 256 columns): its last row and column, 0-based.
  static constexpr int32_t kXlsLastRow = 65535;
  static constexpr int32_t kXlsLastCol = 255;

  /// The zlib compression class for XLSX packages and for PDF/PNG output.
  static int32_t XlsxCompressionLevelZLib();
  static int32_t PdfPngCompressionLevelZLib();
};

/// Process-wide settings, fixed at start-up in this program (resettable for tests).
struct TVivuZedConfig {
  /// Twips per screen pixel (15.0): Pocket Excel row heights are stored in pixels.
  static double TwipsPerPixel();
  /// Image resolution in dots per inch (96.0).
  static double Get_DpiForImages();
  /// Resolution used when reading images (0.0: take the image's own).
  static double Get_DpiForReadingImages();
  /// The 4-valued compression settings (0 in this program).
  static int32_t XlsxCompressionLevel();
  static int32_t PdfPngCompressionLevel();
  static void SetXlsxCompressionLevel(int32_t setting);
  static void SetPdfPngCompressionLevel(int32_t setting);
  /// Back to the start-up values.
  static void ResetForTests();
};

/// Setting 1 gives zlib class 1 (fastest), 2 gives 0 (none), 3 gives 3 (maximum), anything else 2
/// (default).
int32_t ConvertZLibCompressionLevel(int32_t setting);

/// Parameters the file API names in messages 5 and 6.
enum class VzParam : int32_t {
  ActiveSheet = 0,
  SheetFrom,
  SheetDest,
  SheetCount,
  CellMergedIndex,
  NamedRangeIndex,
  ImageIndex,
  ObjectIndex,
  CommentIndex,
  SourceSheet,
  HyperLinkIndex,
  OutlineLevel,
  IgnoreCase,
  AutoShapeIndex,
  ChartIndex,
  SeriesIndex,
  ConditionalFormatIndex,
  PercentOfUsedSheet,
  Level,
  PageScale,
  DataValidationIndex,
  FormatIndex,
  NumberOfThreads,
  Index,
  FirstSheetVisible,
  ScreenScaling,
  Position,
};

/// The display name of a parameter ("SheetCount"); an empty text for any other value.
UString TVzParamRTTI(VzParam value);

/// File formats of the workbook file API.
enum class TFileFormats : int32_t {
  Automatic = 0,  // probe the content when opening, follow the extension when saving
  Xls = 1,
  Text = 2,  // delimited text
  Pxl = 3,   // Pocket Excel
  Xlsx = 4,
  Xlsm = 5,  // macro-enabled package
};

/// Application versions, oldest first: the empty template a new workbook starts from, the version
/// a BIFF8 file says saved it, and the markup-compatibility choices an XLSX reader accepts.
enum class TExcelFileFormat : int32_t { v2003 = 0, v2007, v2010, v2013, v2016, v2019 };

/// A sheet's visibility as the model reports it.
enum class TXlsSheetVisible : int32_t { Hidden = 0, VeryHidden = 1, Visible = 2 };

/// Reads the two option bits of a sheet record (1 hidden, 2 very hidden; none or both: visible).
TXlsSheetVisible SheetVisibleFromOptionBits(int32_t options);
/// Clears both bits of `options` and sets the one for `visible`.
int32_t SheetVisibleToOptionBits(int32_t options, TXlsSheetVisible visible);

/// Flags (one byte) naming the recoverable problems that raise instead of being traced.
struct TExcelFileErrorActions {
  /// A package formula naming a workbook link the package does not hold: XLS message 4 instead
  /// of #REF! in its place.
  static constexpr uint8_t InvalidLinkIsError = 2;
  static constexpr uint8_t MissingPartIsError = 16;
  uint8_t Flags = 0;
  bool Contains(uint8_t flag) const { return (Flags & flag) != 0; }
};

/// State of the formula units; the first field is the reference style (1 for R1C1).
struct TWState {
  int32_t ReferenceStyle = 0;
  bool Get_IsR1C1() const { return ReferenceStyle == 1; }
};

/// A run of columns sharing one column description (1-based columns).
struct TColumnBlock {
  int32_t FirstColumn = 0;
  int32_t LastColumn = 0;  // never above MaxColCount
  int32_t Width = 0;       // 1/256 of a character of the default font
  int32_t XF = 0;
  int32_t Options = 0;  // hidden, outline level, collapsed, as the record stores them

  static TColumnBlock Create(int32_t firstColumn, int32_t lastColumn, int32_t width, int32_t xf,
                             int32_t options) {
    return TColumnBlock{firstColumn, lastColumn, width, xf, options};
  }
  friend bool operator==(const TColumnBlock&, const TColumnBlock&) = default;
};

enum class TSheetViewType : int32_t { Normal = 0, PageLayout = 1, PageBreakPreview = 2 };

/// The view settings of a sheet.
struct TSheetView {
  TSheetViewType ViewType = TSheetViewType::Normal;
  bool ShowWhitespace = false;
  bool ShowRuler = false;
  int32_t ZoomNormal = 0;
  int32_t ZoomPageLayout = 0;
  int32_t ZoomPageBreakPreview = 0;

  static TSheetView Create(TSheetViewType viewType, bool showWhitespace, bool showRuler,
                           int32_t zoomNormal, int32_t zoomPageLayout,
                           int32_t zoomPageBreakPreview) {
    return TSheetView{viewType,   showWhitespace, showRuler,
                      zoomNormal, zoomPageLayout, zoomPageBreakPreview};
  }
};

/// The page margins of a sheet, in inches.
struct TXlsMargins {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  double Header = 0;
  double Footer = 0;

  friend bool operator==(const TXlsMargins&, const TXlsMargins&) = default;
};

/// The printer driver's own settings of a sheet, as the driver stored them; empty: none.
struct TPrinterDriverSettings {
  std::vector<uint8_t> Data;

  static TPrinterDriverSettings Null() { return {}; }
  bool IsNull() const { return Data.empty(); }
};

/// What a sheet's protection guards. Contents, Objects and Scenarios say what is protected; the
/// other flags say which actions stay allowed while the sheet is protected, in the order the
/// file stores them.
struct TSheetProtectionOptions {
  bool Contents = false;
  bool Objects = false;
  bool Scenarios = false;
  bool EditObjects = false;
  bool EditScenarios = false;
  bool CellFormatting = false;
  bool ColumnFormatting = false;
  bool RowFormatting = false;
  bool InsertColumns = false;
  bool InsertRows = false;
  bool InsertHyperlinks = false;
  bool DeleteColumns = false;
  bool DeleteRows = false;
  bool SelectLockedCells = true;
  bool SortCellRange = false;
  bool EditAutoFilters = false;
  bool EditPivotTables = false;
  bool SelectUnlockedCells = true;

  /// The allowed-action flags by their bit in the file, 0..14.
  static constexpr int32_t kAllowedActionCount = 15;
  bool& AllowedAction(int32_t bit) { return this->*AllowedActions()[static_cast<size_t>(bit)]; }
  bool AllowedAction(int32_t bit) const {
    return this->*AllowedActions()[static_cast<size_t>(bit)];
  }

  friend bool operator==(const TSheetProtectionOptions&, const TSheetProtectionOptions&) = default;

 private:
  using TFlag = bool TSheetProtectionOptions::*;
  static const std::array<TFlag, kAllowedActionCount>& AllowedActions() {
    using T = TSheetProtectionOptions;
    static constexpr std::array<TFlag, kAllowedActionCount> kFlags = {
        &T::EditObjects,     &T::EditScenarios,   &T::CellFormatting,     &T::ColumnFormatting,
        &T::RowFormatting,   &T::InsertColumns,   &T::InsertRows,         &T::InsertHyperlinks,
        &T::DeleteColumns,   &T::DeleteRows,      &T::SelectLockedCells,  &T::SortCellRange,
        &T::EditAutoFilters, &T::EditPivotTables, &T::SelectUnlockedCells};
    return kFlags;
  }
};
