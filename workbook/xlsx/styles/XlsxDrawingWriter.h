#pragma once
// Writes DrawingML for a workbook package; here the theme part (and the theme-manager part of the
// small theme package an XLS file embeds). The element tree is fixed; every value comes from the
// theme model, and where the model holds fewer styles than the format needs, from its defaults.
// The drawing and chart parts of the same writer belong to the drawing layer and are not here.

#include <cstdint>
#include <set>
#include <span>

#include "rtl/UString.h"
#include "workbook/core/Theme.h"
#include "workbook/core/VzObjects.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

/// XML that was read with a theme but is not modelled, written back at its place. Every holder
/// may be null.
struct TThemeKeptXml {
  const TFutureStorage* Theme = nullptr;
  const TFutureStorage* ThemeElements = nullptr;
  const TFutureStorage* ColorScheme = nullptr;
  const TFutureStorage* FontScheme = nullptr;
  const TFutureStorage* MajorFont = nullptr;
  const TFutureStorage* MinorFont = nullptr;
};

/// One writer per save (or per theme-package computation). Writes through the element writer it
/// is given (not owned), which must outlive it. One thread.
class TXlsxDrawingWriter : public TVivuZedObject {
 public:
  /// `sheetCount` numbers the theme relationship (sheet count + 3); `fullDrawingCount` starts the
  /// running picture number.
  TXlsxDrawingWriter(TOpenXmlWriter& writer, int32_t sheetCount, int32_t fullDrawingCount = 0);

  /// Forgets which picture numbers were related from the current part.
  void InitImages();
  /// The theme-manager part of a theme package: one empty root element, related from the package
  /// with number 1.
  void WriteThemeManager();
  /// The theme part "/xl/theme/theme1.xml" of `theme`, related from the workbook part (or from the
  /// theme-manager part when `isThemePackage`) with number sheet count + 3. Raises EIntOverflow
  /// when that number overflows, the workbook message 0 for a colour of unknown kind, the core
  /// message 0 for an unknown colour transform or fill; the writer's default element prefix is
  /// restored also when an error passes.
  void WriteTheme(const TTheme& theme, const TThemeKeptXml& kept, bool isThemePackage);
  /// The same part and relationship as WriteTheme (from the workbook part), its content the given
  /// bytes as they are. Raises EIntOverflow as WriteTheme; package writer errors pass through.
  void WriteThemeBytes(std::span<const uint8_t> bytes);

  /// max(3, Count) fill styles; a missing or null entry takes the model's default of its position.
  void WriteFillStyleLst(const TFillStyleList& list);
  void WriteBgFillStyleLst(const TFillStyleList& list);
  /// max(3, Count) line styles, defaults as for fills.
  void WriteLnStyleLst(const TLineStyleList& list);
  /// The list's XML unchanged, or the three default effect styles when it is empty.
  void WriteEffectStyleLst(const TEffectStyleList& list);
  /// One colour element with its transforms; raises as WriteTheme.
  void WriteColorDef(const TDrawingColor& color);
  /// One `clrChange` element (a picture's colour changed into another, or made transparent by a
  /// target colour of alpha 0), with the "a" prefix whatever the writer's default; raises as
  /// WriteTheme.
  void WriteColorChange(const TBlipTransform::TColorChange& change);
  /// One fill element; an absent fill writes nothing, a disabled one writes noFill.
  void WriteFill(const IFillStyle& fill, bool enabled);
  /// One line style; an absent line writes nothing.
  void WriteLn(const ILineStyle& line);

  /// DrawingML names of the model's values; empty where the value has no name.
  static UString GetSysColor(TSystemColor color);
  static UString GetPresetColor(TPresetColor color);
  static UString GetThemeColor(TThemeColor color);
  static UString GetDrawingPattern(int32_t pattern);
  static UString GetAlign(TDrawingAlignment align);
  static UString GetCompressionState(TBlipCompression state);
  /// The file extension of a picture content type (".png" ...), empty for one not listed.
  static UString GetDefaultExt(UStringView contentType);
  /// "image" + number + the extension of the content type.
  static UString GetMediaFileName(int32_t number, UStringView contentType);
  static UString GetFlip(TFlipMode flip);
  static UString GetPathShadeType(TPathShadeType path);
  static UString GetArrowType(TArrowStyle style);
  static UString GetArrowWidth(TArrowWidth width);
  static UString GetArrowLen(TArrowLen len);
  static UString GetDashing(TLineDashing dashing);
  static UString GetLineCap(TLineCap cap);
  static UString GetCompoundLineStyle(TCompoundLineType type);
  static UString GetPenAlign(TPenAlignment align);

  /// How a colour transform is written: its element name and what its `val` holds.
  enum class TTransformValue { Percent, Angle, None };
  struct TTransformDef {
    const char16_t* Name;
    TTransformValue Value;
  };
  /// The definition of a transform kind; null for a kind outside the table. The theme reader
  /// reads transforms back through the same table.
  static const TTransformDef* GetTransformDef(TColorTransformType type);

 private:
  void WriteActualTheme(const TTheme& theme, const TThemeKeptXml& kept);
  void WriteThemeElements(const TThemeElements& elements, const TThemeKeptXml& kept);
  /// Sheet count + 3; EIntOverflow when that overflows.
  int32_t ThemeRelationshipNumber() const;
  void WriteClrScheme(const TThemeColorScheme& scheme, const TThemeKeptXml& kept);
  void WriteColorDef(UStringView slotName, const TDrawingColor& color);
  void WriteColorTransform(const TColorTransform& transform);
  void WriteHslClr(const TDrawingColor& color);
  void WritePrstClr(const TDrawingColor& color);
  void WriteSrgbClr(const TDrawingColor& color);
  void WriteScrgbClr(const TDrawingColor& color);
  void WriteSysClr(const TDrawingColor& color);
  void WriteSchemeClr(const TDrawingColor& color);
  void WriteFontScheme(const TThemeFontScheme& scheme, const TThemeKeptXml& kept);
  void WriteFontDef(UStringView name, const TThemeFontScheme& scheme, const TThemeFont& font,
                    const TThemeKeptXml& kept);
  void WriteLatin(const TThemeTextFont& font);
  void WriteEastAsian(const TThemeTextFont& font);
  void WriteComplexScript(const TThemeTextFont& font);
  void WriteThemeTextFont(UStringView name, const TThemeTextFont& font);
  void WriteFont(const UString& script, const UString& typeface);
  void WriteFmtScheme(const TThemeFormatScheme& scheme);
  void WriteGenericFillStyle(UStringView listName, const TFillStyleList& list, bool background);
  void WriteGradientFill(const TGradientFill& fill);
  void WriteGsLst(const TDrawingGradientStops& stops);
  void WriteLinGrad(const TDrawingLinearGradient& gradient);
  void WritePathGrad(const TDrawingPathGradient& gradient);
  void WriteRelativeRect(UStringView name, const TDrawingRelativeRect& rect);
  void WritePatternFill(const TPatternFill& fill);
  void WriteBlipFill(const TBlipFill& fill);
  void WriteBlip(const TBlip& blip);
  void WriteBlipTransform(const TBlipTransform& transform);
  void WriteSrcRect(const TDrawingRelativeRect& rect);
  void WriteTile(const TBlipTile& tile);
  void WriteStretch(const TBlipStretch& stretch);
  void WriteArrow(UStringView name, const TLineArrow& arrow);

  TOpenXmlWriter* writer_;
  const TOpenXmlNamespaces* namespaces_;
  int32_t sheetCount_;
  int32_t pictureNumber_;  // the last number given to a picture outside the picture store
  std::set<int32_t> relatedPictures_;
};
