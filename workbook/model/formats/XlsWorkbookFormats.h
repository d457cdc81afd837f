#pragma once
// Everything a workbook's cell formats are made of, held together: fonts, number formats, border
// and fill tables, the style and cell XF lists, the named styles and the palette. The workbook
// globals own one; cells, rows and columns hold cell-XF positions into it, and the file API reads
// and adds formats by value through it.

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/formats/XlsBorderLists.h"
#include "workbook/model/formats/XlsDxfRecords.h"
#include "workbook/model/formats/XlsFontRecords.h"
#include "workbook/model/formats/XlsFormatRecords.h"
#include "workbook/model/formats/XlsPaletteRecord.h"
#include "workbook/model/formats/XlsStyleRecords.h"
#include "workbook/model/formats/XlsXFRecordList.h"

/// The parts of an XLSX styles part the format tables have no place for, each a whole element as
/// XML, kept for writing back.
struct TXlsxStylesKept {
  /// `mruColors` of `colors`, empty when the part has none.
  UString MruColors;
  /// Children of `styleSheet` no reader knows (`extLst` and later additions), in file order.
  std::vector<UString> Extras;
};

class TWorkbookFormats {
 public:
  TWorkbookFormats() = default;
  TWorkbookFormats(const TWorkbookFormats&) = delete;
  TWorkbookFormats& operator=(const TWorkbookFormats&) = delete;

  TFontRecordList Fonts;
  TFormatRecordList Formats;
  TBorderList Borders;
  TPatternList Fills;
  TXFRecordList StyleXFs;
  TXFRecordList CellXFs;
  TStyleRecordList Styles;
  /// The workbook's own palette; null while it uses the standard one.
  std::unique_ptr<TPaletteRecord> Palette;
  /// The differential formats of the workbook, by position (conditional formats of a package
  /// and table styles name them so): a package's `dxfs`, or an XLS file's DXF records.
  std::vector<TDXFRecord> XlsxDxfs;
  /// The table styles of a package's styles part, or of an XLS file's table-style records.
  TXlsxTableStyleRecordList XlsxTableStyles;

  /// The format of a cell XF / style XF; an index outside the list reads XF 0.
  TVzFormat GetCellFormat(int32_t xf) const;
  TVzFormat GetStyleFormat(int32_t xf) const;
  /// The number format string of a cell XF; an index outside the list reads XF 0, and no XFs
  /// give the empty (General) format.
  UString GetCellNumberFormat(int32_t xf) const;
  /// The cell-XF position of a format equal to `format`, added when missing (a parent style
  /// that names a missing built-in style is created). This is how cells get their formats.
  int32_t AddFormat(const TVzFormat& format);
  /// Puts `format` (as a style format) into the style XF of `styleName` when that style exists,
  /// updating the cell XFs that follow it; otherwise appends a new style XF. Returns its
  /// position. No STYLE record is created here.
  int32_t AddStyleFormat(const TVzFormat& format, const UString& styleName);
  /// The cell-XF position here of cell XF `xf` of another workbook's `source` formats: the
  /// format with its colours taken from `sourceFile`'s palette and theme to `destFile`'s, under
  /// a parent style copied by name when this workbook lacks it. `xf` itself when `source` is
  /// these formats. Either file may be null (colours then stay as they are).
  int32_t CopyCellXF(const TWorkbookFormats& source, const TExcelFile* sourceFile,
                     const TExcelFile* destFile, int32_t xf);
  /// The font of the Normal style's XF (style XF 0 without one; font 0 without style XFs).
  TVzFont GetDefaultFont() const;
  /// Sets palette entry 0..55, creating the workbook's palette from the standard one first.
  void SetColorPalette(int32_t entry, TUIColor color);

  /// After a load: the minimum cell XF, the Normal style, the grey fills and a default font.
  void EnsureMinimumFormats();

  /// Bytes SaveXFTable writes.
  int64_t XFTableSize() { return StyleXFs.SizeWithXFExt(*this, CellXFs); }
  /// Writes the BIFF8 XF table (with XFCRC/XFEXT when needed) and fills the save context's XF
  /// numbering for the writers that follow (STYLE, cells, rows, columns).
  void SaveXFTable(IDataStream& dataStream, TSaveData& saveData) {
    StyleXFs.SaveAllToStream(dataStream, saveData, CellXFs, *this);
  }
};
