// The workbook file object: cell formats, fonts, styles, the palette and the theme colours.

#include "workbook/api/XlsFile.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/XlsWorkbook.h"

namespace {

/// Brings an automatic colour to the kind the record model stores for its place; `format` is
/// copied into `work` the first time something has to change.
void CheckOneColor(TExcelColor& color, TAutomaticColor kind) {
  // Explicit colours, and automatic ones already of the right kind, pass through untouched; only
  // an automatic colour of another kind is replaced.
  if (color.Get_IsAutomatic() && color.AutomaticType != kind) {
    color = TExcelColor::FromAutomatic(kind);
  }
}

/// The format with its automatic colours brought to the kinds an XF record keeps: the font's
/// colour is the font-automatic one, border colours the default foreground, and a fill's
/// automatic colours the defaults of its pattern (a gradient also takes its first stop as
/// foreground). The caller's format is left alone.
TVzFormat FixColors(const TVzFormat& format) {
  TVzFormat fixed = format;
  CheckOneColor(fixed.Font.Color, TAutomaticColor::FontAutomatic);
  for (TVzOneBorder* border : {&fixed.Borders.Left, &fixed.Borders.Right, &fixed.Borders.Top,
                               &fixed.Borders.Bottom, &fixed.Borders.Diagonal}) {
    CheckOneColor(border->Color, TAutomaticColor::DefaultForeground);
  }
  TVzFillPattern& fill = fixed.FillPattern;
  // A gradient has no single foreground, so its first stop stands in for one. With no gradient
  // object or no stops, FgColor stays as the caller gave it.
  if (fill.Pattern == TVzPatternStyle::Gradient) {
    fill.BgColor = TExcelColor::FromAutomatic(TXFRecord::GetDefaultBgAutoColor(fill.Pattern));
    const IExcelGradient gradient = fill.Get_Gradient();
    if (gradient && gradient->StopCount() > 0) fill.FgColor = (*gradient->Get_Stops())[0].Color;
  }
  // These two checks run after the gradient branch on purpose: a first stop that is itself
  // automatic still has to be brought to the pattern's default kind.
  CheckOneColor(fill.BgColor, TXFRecord::GetDefaultBgAutoColor(fill.Pattern));
  CheckOneColor(fill.FgColor, TXFRecord::GetDefaultFgAutoColor(fill.Pattern));
  return fixed;
}

}  // namespace

// ---- formats

TVzFormat TXlsFile::GetFormat(int32_t xf) const {
  return workbook_->Get_Globals().Formats.GetCellFormat(xf);
}

// Adds a cell format and returns its index. Style formats are refused here because they live in a
// list of their own; SetStyle is the way in for them.
int32_t TXlsFile::AddFormat(const TVzFormat& format) {
  if (!workbook_->Get_Loaded()) TVzMessages::ThrowException(VzErr::NoOpenFile);
  if (format.IsStyle) TVzMessages::ThrowException(VzErr::StyleFormatInAddFormat);
  return workbook_->Get_Globals().Formats.AddFormat(FixColors(format));
}

// Replaces the format at an existing index; it never grows a list. The same number means different
// records depending on IsStyle, since cell formats and style formats are indexed separately.
void TXlsFile::SetFormat(int32_t xf, const TVzFormat& format) {
  CheckFileOpen();
  TWorkbookFormats& formats = workbook_->Get_Globals().Formats;
  TXFRecordList& list = format.IsStyle ? formats.StyleXFs : formats.CellXFs;
  CheckRange(xf, 0, list.Get_Count() - 1, VzParam::FormatIndex);
  // The list was chosen by the caller's IsStyle, so this confirms that the record found there is
  // of the same kind before it is replaced.
  if (list.Get_Item(xf)->Get_IsStyle() != format.IsStyle) {
    TVzMessages::ThrowException(VzErr::StyleAndCellFormatMixed);
  }
  // The new record is built before the old one is deleted, so an exception while converting the
  // format leaves the list as it was. The third argument is true only for style format 0.
  TRecordPtr<TXFRecord> record(
      new TXFRecord(FixColors(format), formats, format.IsStyle && xf == 0, !format.IsStyle));
  // Deleting and inserting at the same position keeps the indexes of all other records valid.
  // Between the two calls every later record sits one place too low, so nothing may look up a
  // format here.
  list.Delete(xf);
  list.Insert(xf, std::move(record));
  if (format.IsStyle) {
    // Cell formats are built on style formats, so a changed style has to be passed on to them. The
    // record is fetched from the list again because the local pointer has been moved from.
    formats.CellXFs.UpdateChangedStyleInCellXF(xf, formats.StyleXFs.Get_Item(xf), false);
  }
}

UString TXlsFile::GetFormatString(int32_t xf) const {
  return workbook_->Get_Globals().Formats.GetCellNumberFormat(xf);
}

int32_t TXlsFile::Get_FormatCount() const {
  // Counts cell formats only, not style formats. Valid arguments for GetFormat run from 0 to this
  // count minus 1, which is the test GetFormatHorizontalAlign and GetFormatWraps make.
  return workbook_->Get_Globals().Formats.CellXFs.Get_Count();
}

int32_t TXlsFile::Get_FontCount() const {
  return workbook_->Get_Globals().Formats.Fonts.Get_Count();
}

int32_t TXlsFile::Get_StyleCount() const {
  return workbook_->Get_Globals().Formats.Styles.Get_Count();
}

// ---- fonts and styles

TVzFont TXlsFile::GetFont(int32_t index) const {
  return workbook_->Get_Globals().Formats.Fonts.GetFont(index);
}

void TXlsFile::SetFont(int32_t index, const TVzFont& font) {
  if (!workbook_->Get_Loaded()) TVzMessages::ThrowException(VzErr::NoOpenFile);
  workbook_->Get_Globals().Formats.Fonts.SetFont(index, font);
}

int32_t TXlsFile::AddFont(const TVzFont& font) {
  return workbook_->Get_Globals().Formats.Fonts.AddFont(font);
}

TVzFont TXlsFile::GetDefaultFont() const {
  return workbook_->Get_Globals().Formats.GetDefaultFont();
}

TVzFormat TXlsFile::GetStyle(const UString& name) const {
  CheckFileOpen();
  const TWorkbookFormats& formats = workbook_->Get_Globals().Formats;
  // The name leads to an index among the style formats, not the cell formats, hence GetStyleFormat
  // below. A negative index means that no style has this name.
  const int32_t xf = formats.Styles.GetStyle(name);
  if (xf < 0) TVzMessages::ThrowException(VzErr::StyleDoesNotExist, {name});
  return formats.GetStyleFormat(xf);
}

UString TXlsFile::GetStyleName(int32_t index) const {
  CheckFileOpen();
  return workbook_->Get_Globals().Formats.Styles.GetStyleName(index);
}

// ---- palette and theme

TUIColor TXlsFile::GetColorPalette(int32_t index) const {
  // Palette indexes are 1-based for callers and 0-based in the model: 1 reads entry 0 and
  // kPaletteCount reads the last entry.
  if (index < 1 || index > kPaletteCount) {
    XlsMessages::ThrowException(31, {index, u"Palette Color Index", 1, kPaletteCount});
  }
  return workbook_->Get_Globals().GetRgbColorPalette(index - 1);
}

void TXlsFile::SetColorPalette(int32_t index, TUIColor color) {
  CheckFileOpen();
  if (index < 1 || index > kPaletteCount) {
    XlsMessages::ThrowException(31, {index, u"Palette Color Index", 1, kPaletteCount});
  }
  workbook_->Get_Globals().Formats.SetColorPalette(index - 1, color);
}

int32_t TXlsFile::GetColorPaletteVersion() const {
  const TPaletteRecord* palette = workbook_->Get_Globals().Formats.Palette.get();
  // The palette record is optional; a workbook without one reports version 0.
  return palette ? palette->Get_PaletteVersion() : 0;
}

int32_t TXlsFile::NearestColorIndex(TUIColor color) const { return SearchNearestColorIndex(color); }

// Finds a palette index for a colour and may rewrite a palette entry to get an exact one, unlike
// the const overload. Entry i of `usedColors` stands for palette index i + 1. Pass the same vector
// to successive calls, so that a colour placed by one is not overwritten by the next.
int32_t TXlsFile::NearestColorIndex(TUIColor color, std::vector<bool>& usedColors) {
  // An empty vector becomes all unused, while marks from earlier calls are kept.
  usedColors.resize(kPaletteCount, false);
  const TLabColor target = TLabColor::Create(color);
  const auto search = [&](bool skipUsed, bool& exact) {
    int32_t best = -1;
    double bestDistance = 0;
    exact = false;
    for (int32_t index = 1; index <= kPaletteCount; ++index) {
      if (skipUsed && usedColors[static_cast<size_t>(index - 1)]) continue;
      const double distance = target.DistanceSquared(TLabColor::Create(GetColorPalette(index)));
      // The first candidate is taken whatever its distance. After that only a strictly smaller
      // distance wins, so the lowest index is kept on a tie.
      if (best < 0 || distance < bestDistance) {
        best = index;
        bestDistance = distance;
      }
      // Nothing can be nearer than distance zero, so the scan stops at the first exact match.
      if (distance == 0) {
        exact = true;
        break;
      }
    }
    return best;
  };
  bool exact = false;
  // The first pass includes used entries, because an entry that already has the exact colour can
  // be shared. Its result is also the fallback when no entry is free.
  const int32_t nearest = search(false, exact);
  if (exact) {
    usedColors[static_cast<size_t>(nearest - 1)] = true;
    return nearest;
  }
  // The first palette colours are never given away: they are what "automatic" often resolves to.
  for (size_t i = 0; i < 3; ++i) usedColors[i] = true;
  // The second pass picks the unused entry closest to the wanted colour, so overwriting it changes
  // the palette as little as possible.
  const int32_t free = search(true, exact);
  // With every entry taken the palette stays unchanged and the caller gets the nearest colour,
  // which may be one of the first three.
  if (free < 0) {
    usedColors[static_cast<size_t>(nearest - 1)] = true;
    return nearest;
  }
  SetColorPalette(free, color);
  usedColors[static_cast<size_t>(free - 1)] = true;
  return free;
}

bool TXlsFile::PaletteContainsColor(TUIColor color) const {
  return workbook_->Get_Globals().PaletteContainsColor(color);
}

TDrawingColor TXlsFile::GetColorTheme(TThemeColor themeColor) const {
  const TThemeRecord& theme = *workbook_->Get_Globals().Theme;
  return theme.Get_Theme()->Get_Elements()->Get_ColorScheme()->Get_Item(themeColor);
}

void TXlsFile::SetColorTheme(TThemeColor themeColor, const TDrawingColor& color) {
  CheckFileOpen();
  TThemeRecord& theme = *workbook_->Get_Globals().Theme;
  theme.Get_Theme()->Get_Elements()->Get_ColorScheme()->Set_Item(themeColor, color);
  // The colour was changed inside the theme the record holds, so the record has to be told. The
  // other theme setters also end with this call, after their change.
  theme.InvalidateData();
}

// Returns the theme's own font rather than a copy, and null for a scheme that is neither minor nor
// major.
const TThemeFont* TXlsFile::GetThemeFont(TFontScheme scheme) const {
  const TThemeRecord& theme = *workbook_->Get_Globals().Theme;
  const IThemeFontScheme& fonts = theme.Get_Theme()->Get_Elements()->Get_FontScheme();
  if (scheme == TFontScheme::Minor) return fonts->Get_MinorFont();
  if (scheme == TFontScheme::Major) return fonts->Get_MajorFont();
  return nullptr;
}

ILineStyle TXlsFile::GetThemeLineStyle(int32_t index) const {
  const TThemeRecord& theme = *workbook_->Get_Globals().Theme;
  return theme.Get_Theme()
      ->Get_Elements()
      ->Get_FormatScheme()
      ->Get_LineStyleList()
      .GetItemOrDefault(index);
}

IFillStyle TXlsFile::GetThemeFillStyle(int32_t index) const {
  const TThemeRecord& theme = *workbook_->Get_Globals().Theme;
  return theme.Get_Theme()
      ->Get_Elements()
      ->Get_FormatScheme()
      ->Get_FillStyleList()
      .GetItemOrDefault(index);
}

// ---- named styles

void TXlsFile::SetStyle(const UString& name, const TVzFormat& format) {
  CheckFileOpen();
  TWorkbookFormats& formats = workbook_->Get_Globals().Formats;
  // The format is stored first because the name is then bound to the index this returns.
  const int32_t styleXF = formats.AddStyleFormat(FixColors(format), name);
  formats.Styles.SetStyle(name, styleXF);
}

void TXlsFile::RenameStyle(const UString& oldName, const UString& newName) {
  CheckFileOpen();
  workbook_->Get_Globals().Formats.Styles.RenameStyle(oldName, newName);
}

void TXlsFile::DeleteStyle(const UString& name) {
  CheckFileOpen();
  TWorkbookFormats& formats = workbook_->Get_Globals().Formats;
  formats.Styles.DeleteStyle(name, formats.CellXFs);
}

UString TXlsFile::GetBuiltInStyleName(int32_t styleId, int32_t level) {
  return TBuiltInStyles::GetName(styleId, level);
}

bool TXlsFile::TryGetBuiltInStyleType(UStringView name, int32_t& styleId, int32_t& level) {
  // The call fills `level` and returns the id; a negative id means the name is not a built-in
  // style, and `styleId` keeps that negative value.
  styleId = TBuiltInStyles::GetIdAndLevel(name, level);
  return styleId >= 0;
}

TVzFormat TXlsFile::ConvertFormat(const TVzFormat& format, bool isStyle, const UString& parent) {
  TVzFormat converted = format;
  converted.IsStyle = isStyle;
  converted.Parent = parent;
  return converted;
}

THVzAlignment TXlsFile::GetFormatHorizontalAlign(int32_t row, int32_t col) const {
  const int32_t xf = GetCellFormat(activeSheet_, row, col);
  // The cell may yield an index outside the cell formats; it then counts as having general
  // alignment instead of reaching GetFormat.
  if (xf < 0 || xf >= Get_FormatCount()) return THVzAlignment::General;
  return GetFormat(xf).HAlignment;
}

bool TXlsFile::GetFormatWraps(int32_t row, int32_t col) const {
  const int32_t xf = GetCellFormat(activeSheet_, row, col);
  if (xf < 0 || xf >= Get_FormatCount()) return false;
  return GetFormat(xf).WrapText;
}

// Reads the font through cell format 0, not through the font list.
TVzFont TXlsFile::GetDefaultFontNormalStyle() const { return GetFormat(0).Font; }

// ---- palette optimisation and the theme

void TXlsFile::OptimizeColorPalette() {
  CheckFileOpen();
  TWorkbookFormats& formats = workbook_->Get_Globals().Formats;
  formats.CellXFs.OptimizeColorPalette(kPaletteCount, formats, this);
}

std::vector<bool> TXlsFile::GetUsedPaletteColors() const {
  CheckFileOpen();
  const TWorkbookFormats& formats = workbook_->Get_Globals().Formats;
  return formats.CellXFs.GetUsedColors(kPaletteCount, formats, this);
}

void TXlsFile::SetThemeFont(TFontScheme scheme, const TThemeFont& font) {
  CheckFileOpen();
  TThemeRecord& theme = *workbook_->Get_Globals().Theme;
  const IThemeFontScheme& fonts = theme.Get_Theme()->Get_Elements()->Get_FontScheme();
  if (scheme == TFontScheme::Minor) {
    // A clone is stored, so later changes to the caller's font do not reach the theme.
    fonts->Set_MinorFont(font.Clone());
  } else if (scheme == TFontScheme::Major) {
    fonts->Set_MajorFont(font.Clone());
  } else {
    // Any other scheme changes nothing, so the record is not invalidated either.
    return;
  }
  theme.InvalidateData();
}

// The caller gets a copy to change freely. GetThemeNoClone hands out the workbook's own theme, and
// edits made through that one skip InvalidateData.
ITheme TXlsFile::GetTheme() const { return GetThemeNoClone()->Clone(); }

const ITheme& TXlsFile::GetThemeNoClone() const {
  return workbook_->Get_Globals().Theme->Get_Theme();
}

void TXlsFile::SetTheme(ITheme theme) {
  CheckFileOpen();
  TThemeRecord& record = *workbook_->Get_Globals().Theme;
  // The theme passed in is kept without cloning, so the caller may still share it. Null is
  // replaced by a new default theme, because the getters here dereference the theme without a
  // check.
  record.Set_Theme(theme ? std::move(theme) : std::make_shared<TTheme>());
  record.InvalidateData();
}

TThemeColor TXlsFile::NearestColorTheme(TUIColor color, double& tint) const {
  // A tint moves only the luminance, so the slot is chosen by hue and saturation alone.
  const THSLColor target = THSLColor::Create(color);
  TThemeColor best = TThemeColor::Light1;
  double bestDistance = 0;
  tint = 0;
  for (int32_t slot = static_cast<int32_t>(TThemeColor::Light1);
       slot <= static_cast<int32_t>(TThemeColor::FollowedHyperlink); ++slot) {
    const TThemeColor themeColor = static_cast<TThemeColor>(slot);
    const THSLColor candidate = THSLColor::Create(GetColorTheme(themeColor).ToColor(this));
    const double distance =
        THSLColor::DistanceSquared(target.Hue, target.Sat, candidate.Hue, candidate.Sat);
    // Slot 0 is accepted unconditionally: bestDistance starts at 0, and no squared distance could
    // be less. On a tie the earlier slot stays.
    if (slot == 0 || distance < bestDistance) {
      best = themeColor;
      bestDistance = distance;
      // The tint is set together with the slot, so on return it belongs to the chosen colour and
      // leads from its luminance to the target's.
      tint = THSLColor::GetTint(candidate.Lum, target.Lum);
    }
  }
  return best;
}
