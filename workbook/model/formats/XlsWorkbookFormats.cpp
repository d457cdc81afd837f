/*
 * Turns XF positions into format values and back across the shared font, format, style and XF
 * tables. Reads fall back to XF 0 for a bad position, and to a standard format when there are no
 * XFs. Writes return positions that cells and styles store, so existing entries must keep their
 * places.
 */
#include "workbook/model/formats/XlsWorkbookFormats.h"

namespace {

// Gives 0 for an empty list too, so callers check the count before using the result.
int32_t InListOrZero(const TXFRecordList& list, int32_t xf) {
  return xf >= 0 && xf < list.Get_Count() ? xf : 0;
}

}  // namespace

TVzFormat TWorkbookFormats::GetCellFormat(int32_t xf) const {
  if (CellXFs.Get_Count() == 0) return TVzFormat::CreateStandard2007();
  return CellXFs.Get_Item(InListOrZero(CellXFs, xf))->VzFormat(*this);
}

UString TWorkbookFormats::GetCellNumberFormat(int32_t xf) const {
  if (CellXFs.Get_Count() == 0) return UString();
  return Formats.Format(CellXFs.Get_Item(InListOrZero(CellXFs, xf))->Get_FormatIndex());
}

TVzFormat TWorkbookFormats::GetStyleFormat(int32_t xf) const {
  if (StyleXFs.Get_Count() == 0) return TVzFormat::CreateStandard2007();
  return StyleXFs.Get_Item(InListOrZero(StyleXFs, xf))->VzFormat(*this);
}

int32_t TWorkbookFormats::AddFormat(const TVzFormat& format) {
  TRecordPtr<TXFRecord> xf(new TXFRecord(format, *this, false, true));
  int32_t position = -1;
  // Reusing an equal XF keeps the list from growing with every cell that gets the same format.
  if (CellXFs.FindFormat(*xf, position)) return position;
  CellXFs.Add(std::move(xf));
  return CellXFs.Get_Count() - 1;
}

int32_t TWorkbookFormats::AddStyleFormat(const TVzFormat& format, const UString& styleName) {
  TVzFormat style = format;
  style.IsStyle = true;
  TStyleRecord* record = nullptr;
  if (Styles.Find(styleName, record) && record->Get_StyleXF() >= 0 &&
      record->Get_StyleXF() < StyleXFs.Get_Count()) {
    const int32_t position = record->Get_StyleXF();
    TRecordPtr<TXFRecord> xf(new TXFRecord(style, *this, position == 0, false));
    // Delete and Insert at one position keep the indexes held by the style and its cell XFs valid;
    // the new XF is built beforehand.
    StyleXFs.Delete(position);
    StyleXFs.Insert(position, std::move(xf));
    CellXFs.UpdateChangedStyleInCellXF(position, StyleXFs.Get_Item(position), false);
    return position;
  }
  StyleXFs.Add(new TXFRecord(style, *this, false, false));
  return StyleXFs.Get_Count() - 1;
}

int32_t TWorkbookFormats::CopyCellXF(const TWorkbookFormats& source, const TExcelFile* sourceFile,
                                     const TExcelFile* destFile, int32_t xf) {
  if (&source == this) return xf;
  TVzFormat format = source.GetCellFormat(xf);
  format.FixColors(sourceFile, destFile);
  const UString style = format.Get_NotNullParentStyle();
  TStyleRecord* sourceStyle = nullptr;
  // The parent style is copied before AddFormat, which then finds it by name. A style that already
  // exists here wins, even if its format differs.
  if (!Styles.HasStyle(style) && source.Styles.Find(style, sourceStyle)) {
    TVzFormat styleFormat = source.GetStyleFormat(sourceStyle->Get_StyleXF());
    styleFormat.FixColors(sourceFile, destFile);
    Styles.SetStyle(style, AddStyleFormat(styleFormat, style));
  }
  return AddFormat(format);
}

TVzFont TWorkbookFormats::GetDefaultFont() const {
  if (StyleXFs.Get_Count() == 0 || Fonts.Get_Count() == 0) return Fonts.GetFont(0);
  int32_t xf = Styles.GetStyle(TBuiltInStyles::GetName(0, 0));
  // GetStyle gives -1 without a Normal style, which becomes style XF 0 here.
  xf = InListOrZero(StyleXFs, xf);
  return Fonts.Get_Item(StyleXFs.Get_Item(xf)->GetActualFontIndex(Fonts))->VzFont();
}

void TWorkbookFormats::SetColorPalette(int32_t entry, TUIColor color) {
  if (!Palette) Palette = TPaletteRecord::CreateStandard();
  Palette->SetColor(entry, color);
}

void TWorkbookFormats::EnsureMinimumFormats() {
  Fills.EnsureRequiredFills();
  CellXFs.EnsureMinimumCellXFs(*this);
  TXFRecordList::EnsureMinimumStyles(*this);
  if (Fonts.Get_Count() == 0) Fonts.Add(new TFontRecord(TVzFont::Create(), false));
}
