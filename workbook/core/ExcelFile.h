#pragma once
// The workbook facade as the colour, format, rich-text and number-format code sees it: palette,
// theme, fonts, formats, display options and sheet lookups. The workbook file object implements
// it; rows, columns, sheets and palette entries are 1-based.

#include <array>
#include <cstdint>

#include "rtl/UString.h"
#include "workbook/core/DrawingColor.h"
#include "workbook/core/Theme.h"
#include "workbook/core/UIColor.h"
#include "workbook/core/_UVzFormats.h"

class TExcelFile {
 public:
  /// Entries of every workbook palette.
  static constexpr int32_t kPaletteCount = 56;

  /// The standard palette (ARGB) that BIFF8 documents for colour indexes 8 to 63; a workbook uses
  /// it until it has a palette of its own.
  static constexpr std::array<uint32_t, kPaletteCount> kStandardPalette = {
      0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF,
      0xFF00FFFF, 0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF800080, 0xFF008080,
      0xFFC0C0C0, 0xFF808080, 0xFF9999FF, 0xFF993366, 0xFFFFFFCC, 0xFFCCFFFF, 0xFF660066,
      0xFFFF8080, 0xFF0066CC, 0xFFCCCCFF, 0xFF000080, 0xFFFF00FF, 0xFFFFFF00, 0xFF00FFFF,
      0xFF800080, 0xFF800000, 0xFF008080, 0xFF0000FF, 0xFF00CCFF, 0xFFCCFFFF, 0xFFCCFFCC,
      0xFFFFFF99, 0xFF99CCFF, 0xFFFF99CC, 0xFFCC99FF, 0xFFFFCC99, 0xFF3366FF, 0xFF33CCCC,
      0xFF99CC00, 0xFFFFCC00, 0xFFFF9900, 0xFFFF6600, 0xFF666699, 0xFF969696, 0xFF003366,
      0xFF339966, 0xFF003300, 0xFF333300, 0xFF993300, 0xFF993366, 0xFF333399, 0xFF333333};

  TExcelFile() = default;
  TExcelFile(const TExcelFile&) = delete;
  TExcelFile& operator=(const TExcelFile&) = delete;
  virtual ~TExcelFile() = default;

  // ---- options

  /// Whether the active sheet hides zero values; false without an active sheet.
  virtual bool Get_HideZeroValues() const = 0;
  /// True when the workbook counts dates in the 1904 system.
  virtual bool Get_OptionsDates1904() const = 0;

  // ---- palette

  /// Always 56.
  virtual int32_t Get_ColorPaletteCount() const = 0;
  /// Palette entry 1..56 (the standard palette while the workbook has none of its own). Raises
  /// EVivuZedXlsAdapterException (XLS message 31, "Palette Color Index") outside 1..56.
  virtual TUIColor GetColorPalette(int32_t index) const = 0;
  /// 0 while the workbook has no palette of its own; otherwise a counter that every change of a
  /// palette entry raises by one (wrapping).
  virtual int32_t GetColorPaletteVersion() const = 0;
  /// The 1-based index of the palette entry nearest to `color` in L*a*b* space (ties keep the
  /// lower index). Implementations normally answer with SearchNearestColorIndex.
  virtual int32_t NearestColorIndex(TUIColor color) const = 0;

  // ---- theme

  /// A copy of a colour of the theme's colour scheme. Raises message 164 ("Theme") for a value
  /// outside the twelve slots.
  virtual TDrawingColor GetColorTheme(TThemeColor themeColor) const = 0;
  /// The theme's minor font for Minor, its major font for Major, null otherwise; the scheme's own
  /// object.
  virtual const TThemeFont* GetThemeFont(TFontScheme scheme) const = 0;
  /// Line style `index` (0-based) of the theme's format scheme
  /// (TLineStyleList::GetItemOrDefault); a line of no fill and width 0 past the default three.
  virtual ILineStyle GetThemeLineStyle(int32_t index) const = 0;
  /// Fill style `index` (0-based) of the theme's format scheme (TFillStyleList::GetItemOrDefault);
  /// null past the default three.
  virtual IFillStyle GetThemeFillStyle(int32_t index) const = 0;

  // ---- fonts and formats

  /// The font index of an equal workbook font (the lowest wins), adding the font when none is
  /// equal. Font indexes skip 4 (see FontListPositionToIndex).
  virtual int32_t AddFont(const TVzFont& font) = 0;
  /// The font at a font index; 4, negative and too large indexes read as 0; the default font of
  /// TVzFont::Create when the list is empty.
  virtual TVzFont GetFont(int32_t index) const = 0;
  /// The cell format with that index.
  virtual TVzFormat GetFormat(int32_t formatIndex) const = 0;
  /// The format a cell shows: its own, else its row's, else its column's, else the default.
  virtual TVzFormat GetCellVisibleFormatDef(int32_t row, int32_t col) const = 0;

  // ---- sheets and linked books

  /// The 1-based index of a sheet by name. Raises message 2 without a workbook; a missing name
  /// gives -1, or raises message 9 when `raiseWhenMissing`.
  virtual int32_t GetSheetIndex(UStringView sheetName, bool raiseWhenMissing) const = 0;
  /// The name of a sheet. Raises message 5 ("ActiveSheet") outside 1..sheet count.
  virtual UString GetSheetName(int32_t sheetIndex) const = 0;
  /// The workbook that stands for an external book, or null.
  virtual TExcelFile* GetSupportingFile(UStringView bookName) const = 0;

  // ---- shared rules for implementations

  /// Searches entries 1..Get_ColorPaletteCount in order by TLabColor::DistanceSquared; an entry
  /// replaces the best only when strictly nearer, and a distance of 0 ends the search. 1 when the
  /// palette is empty.
  int32_t SearchNearestColorIndex(TUIColor color) const {
    const TLabColor target = TLabColor::Create(color);
    int32_t best = 1;
    double bestDistance = 0;
    const int32_t count = Get_ColorPaletteCount();
    for (int32_t index = 1; index <= count; ++index) {
      const double distance = target.DistanceSquared(TLabColor::Create(GetColorPalette(index)));
      if (index == 1 || distance < bestDistance) {
        best = index;
        bestDistance = distance;
      }
      if (distance == 0) break;
    }
    return best;
  }

  /// Font indexes skip 4: list position p is index p below 4 and p + 1 from 4 on.
  static constexpr int32_t FontListPositionToIndex(int32_t position) {
    return position < 4 ? position : position + 1;
  }
  /// The list position of a font index: 4, negative and out-of-range indexes read as 0.
  static constexpr int32_t FontIndexToListPosition(int32_t index, int32_t fontCount) {
    if (index == 4 || index < 0) return 0;
    const int32_t position = index > 4 ? index - 1 : index;
    return position < fontCount ? position : 0;
  }
};
