/*
 * Holds workbook state in memory and answers the TExcelFile queries from it. Theme, fonts,
 * formats, sheet names and flags are public for tests to set directly, while the palette can be
 * changed only through SetColorPalette, so that its version moves with it. Bad palette and sheet
 * indexes raise errors, whereas bad font and format indexes fall back to a default entry.
 */
#pragma once
// A small stand-in for the workbook facade: the standard 56-colour palette (which a test may
// change), the default theme, a font list and a few sheet names. It follows the facade's rules
// (font indexes skip 4, nearest colour in L*a*b* space, palette version counting).

#include <array>
#include <vector>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"

class TFakeExcelFile : public TExcelFile {
 public:
  TFakeExcelFile() {
    // Writes the array directly instead of calling SetColorPalette, so a new workbook starts with
    // palette version 0.
    for (size_t i = 0; i < Palette.size(); ++i) Palette[i] = TUIColor::Create(kStandardPalette[i]);
  }

  /// Gives the workbook a palette of its own and counts the change.
  void SetColorPalette(int32_t index, TUIColor color) {
    // Must run before the subtraction below: index 0 would become -1 and then a huge size_t,
    // writing far outside the array.
    CheckPaletteIndex(index);
    Palette[static_cast<size_t>(index - 1)] = color;
    // Wraps by hand from INT32_MAX to INT32_MIN because signed overflow is undefined in C++.
    // Because of the wrap, versions should be compared for equality, not for which is larger.
    PaletteVersion = PaletteVersion == INT32_MAX ? INT32_MIN : PaletteVersion + 1;
  }

  ITheme Theme = TTheme_Create();
  // Kept by list position, not by font index: the fifth font is at position 4 but has index 5.
  std::vector<TVzFont> Fonts;
  std::vector<TVzFormat> Formats;
  std::vector<UString> SheetNames{u"Sheet1"};
  bool HideZeroValues = false;
  bool Dates1904 = false;
  // Counts calls to NearestColorIndex so that a test can tell whether a caller repeats the search.
  // It is mutable because that method is const.
  mutable int32_t NearestColorCalls = 0;

  bool Get_HideZeroValues() const override { return HideZeroValues; }
  bool Get_OptionsDates1904() const override { return Dates1904; }
  int32_t Get_ColorPaletteCount() const override { return kPaletteCount; }

  TUIColor GetColorPalette(int32_t index) const override {
    CheckPaletteIndex(index);
    return Palette[static_cast<size_t>(index - 1)];
  }

  int32_t GetColorPaletteVersion() const override { return PaletteVersion; }

  int32_t NearestColorIndex(TUIColor color) const override {
    ++NearestColorCalls;
    return SearchNearestColorIndex(color);
  }

  TDrawingColor GetColorTheme(TThemeColor themeColor) const override {
    return Theme->Get_Elements()->Get_ColorScheme()->Get_Item(themeColor);
  }

  ILineStyle GetThemeLineStyle(int32_t index) const override {
    return Theme->Get_Elements()->Get_FormatScheme()->Get_LineStyleList().GetItemOrDefault(index);
  }

  IFillStyle GetThemeFillStyle(int32_t index) const override {
    return Theme->Get_Elements()->Get_FormatScheme()->Get_FillStyleList().GetItemOrDefault(index);
  }

  // Returns null for any scheme other than Minor or Major, so callers must check the result.
  const TThemeFont* GetThemeFont(TFontScheme scheme) const override {
    const IThemeFontScheme& fonts = Theme->Get_Elements()->Get_FontScheme();
    if (scheme == TFontScheme::Minor) return fonts->Get_MinorFont();
    if (scheme == TFontScheme::Major) return fonts->Get_MajorFont();
    return nullptr;
  }

  int32_t AddFont(const TVzFont& font) override {
    // Searches for an equal font first, so equal fonts share one index. Both exits convert the
    // list position to a font index, which skips 4.
    for (size_t i = 0; i < Fonts.size(); ++i) {
      if (Fonts[i] == font) return FontListPositionToIndex(static_cast<int32_t>(i));
    }
    Fonts.push_back(font);
    return FontListPositionToIndex(static_cast<int32_t>(Fonts.size() - 1));
  }

  TVzFont GetFont(int32_t index) const override {
    // Needed before the lookup: a bad index maps to position 0, which does not exist in an empty
    // list.
    if (Fonts.empty()) return TVzFont::Create();
    return Fonts[static_cast<size_t>(
        FontIndexToListPosition(index, static_cast<int32_t>(Fonts.size())))];
  }

  TVzFormat GetFormat(int32_t formatIndex) const override {
    // The negative test comes first, as the cast would otherwise turn -1 into a very large number.
    // With no formats added, every index gives the 2007 standard format.
    if (formatIndex < 0 || static_cast<size_t>(formatIndex) >= Formats.size()) {
      return TVzFormat::CreateStandard2007();
    }
    return Formats[static_cast<size_t>(formatIndex)];
  }

  // Ignores the cell position: all cells show format 0, or the standard format when the list is
  // empty.
  TVzFormat GetCellVisibleFormatDef(int32_t, int32_t) const override { return GetFormat(0); }

  int32_t GetSheetIndex(UStringView sheetName, bool raiseWhenMissing) const override {
    // Compares names exactly, including case, and returns a 1-based index, so the first sheet is
    // 1.
    for (size_t i = 0; i < SheetNames.size(); ++i) {
      if (SheetNames[i] == sheetName) return static_cast<int32_t>(i + 1);
    }
    if (raiseWhenMissing) TVzMessages::ThrowException(VzErr::SheetDoesNotExist, {sheetName});
    return -1;
  }

  UString GetSheetName(int32_t sheetIndex) const override {
    const auto count = static_cast<int32_t>(SheetNames.size());
    // With an empty sheet list the count is 0, so every index is rejected before the array access.
    if (sheetIndex < 1 || sheetIndex > count) {
      TVzMessages::ThrowException(VzErr::InvalidParameterRange,
                                  {u"ActiveSheet", sheetIndex, 1, count});
    }
    return SheetNames[static_cast<size_t>(sheetIndex - 1)];
  }

  TExcelFile* GetSupportingFile(UStringView) const override { return nullptr; }

 private:
  // Shared by the palette reader and writer, so both accept exactly 1 to kPaletteCount and raise
  // the same error 31.
  static void CheckPaletteIndex(int32_t index) {
    if (index < 1 || index > kPaletteCount) {
      XlsMessages::ThrowException(31, {index, u"Palette Color Index", 1, kPaletteCount});
    }
  }

  // Zero-based storage for 1-based palette indexes: entry 1 is Palette[0] and entry 56 is
  // Palette[55].
  std::array<TUIColor, kPaletteCount> Palette;
  int32_t PaletteVersion = 0;
};
