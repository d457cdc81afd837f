#pragma once
// A workbook's document theme: 12 scheme colours, a major (headings) and a minor (body) font with
// per-script typefaces, and a format scheme of fill, line, effect and background-fill styles.
// Themes and their schemes are shared through reference-counted handles; Clone on every level
// gives an independent deep copy. The default values live in DefaultTheme.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/DrawingColor.h"
#include "workbook/core/FillStyles.h"
#include "workbook/core/VzObjects.h"
#include "workbook/core/_UVzFormats.h"

class TExcelFile;
class TThemeFont;

/// One text font of a theme font (Latin, East Asian or complex script).
struct TThemeTextFont {
  UString Typeface;
  UString Panose;  // hexadecimal PANOSE string or empty
  int32_t PitchFamily = 0;
  int32_t CharSet = 1;  // 1 is the default character set

  static TThemeTextFont Create(UString typeface, UString panose, int32_t pitchFamily,
                               int32_t charSet);
  /// Major for "+mj-..." typefaces, minor for "+mn-...", else none (case-sensitive).
  TFontScheme Get_Scheme() const;
  /// The text font a theme reference such as "+mj-lt" names in `themeFont` ("lt", "ea", "cs");
  /// none for shorter typefaces, unknown suffixes or a null theme font.
  std::optional<TThemeTextFont> GetThemeFontFromTypeFace(const TThemeFont* themeFont) const;
  /// The typeface with theme references resolved through the workbook's theme fonts.
  UString TypefaceName(const TExcelFile* workbook) const;
  /// The typeface matches exactly, pitch family 0, character set 1 and no panose.
  bool IsStandard(UStringView typeface) const;

  int CompareTo(const TThemeTextFont& other) const;
  int32_t GetHashCode() const;
  friend bool operator==(const TThemeTextFont& a, const TThemeTextFont& b) {
    return a.CompareTo(b) == 0;
  }
};

/// A script code ("Jpan") and its typeface.
struct TFontScriptDef {
  UString Script;
  UString Typeface;
};

/// A theme's major or minor font: three text fonts and typefaces per script, in the order added.
class TThemeFont : public TVivuZedObject {
 public:
  TThemeFont() = default;
  TThemeFont(const TThemeTextFont& latin, const TThemeTextFont& eastAsian,
             const TThemeTextFont& complexScript);

  TThemeTextFont Latin;
  TThemeTextFont EastAsian;
  TThemeTextFont ComplexScript;

  /// An empty typeface removes a script that is present; anything else sets the typeface and
  /// appends the script to the order (again, when it was already listed).
  void AddFont(const UString& script, const UString& typeface);
  /// The typeface of a script; empty when absent.
  UString GetFont(const UString& script) const;
  /// Scripts in the order they were added.
  std::vector<UString> GetFontScripts() const { return FontOrder; }
  std::unique_ptr<TThemeFont> Clone() const;

  /// Same text fonts and the same script-to-typeface entries (order ignored).
  bool Equals(const TVzRootObject* other) const override;
  int32_t GetHashCode() const override;

 private:
  std::unordered_map<UString, UString> Fonts;
  std::vector<UString> FontOrder;
};

class TTheme;
class TThemeElements;
class TThemeColorScheme;
class TThemeFontScheme;
class TThemeFormatScheme;
using ITheme = std::shared_ptr<TTheme>;
using IThemeElements = std::shared_ptr<TThemeElements>;
using IThemeColorScheme = std::shared_ptr<TThemeColorScheme>;
using IThemeFontScheme = std::shared_ptr<TThemeFontScheme>;
using IThemeFormatScheme = std::shared_ptr<TThemeFormatScheme>;

/// The 12 scheme colours, indexed by TThemeColor 0..11. A scheme colour is never a theme reference.
class TThemeColorScheme : public TRefCountObject {
 public:
  /// The default "Office" scheme.
  TThemeColorScheme();
  static IThemeColorScheme TThemeColorScheme_Create();

  /// Back to the default name and colours.
  void Reset();
  IThemeColorScheme Clone() const;
  const UString& Get_Name() const { return Name; }
  void Set_Name(UString name) { Name = std::move(name); }
  /// The scheme's own array (no copy, no checks on setting).
  std::vector<TDrawingColor>& Get_Colors() { return Colors; }
  void Set_Colors(std::vector<TDrawingColor> colors) { Colors = std::move(colors); }
  /// A copy of a slot's colour. Raises message 164 ("Theme") for None or a slot beyond the array.
  TDrawingColor Get_Item(TThemeColor slot) const;
  /// Raises message 164 as Get_Item, and 167 for a colour that is itself a theme reference.
  void Set_Item(TThemeColor slot, const TDrawingColor& color);
  /// Named "Office" with exactly the default colours.
  bool Get_IsStandard() const;

  /// The default colour of a slot; other slots give the transparent colour.
  static TDrawingColor StandardColors(int32_t slot);

 private:
  void CheckSlot(TThemeColor slot) const;

  UString Name;
  std::vector<TDrawingColor> Colors;
};

/// The major and minor theme fonts.
class TThemeFontScheme : public TRefCountObject {
 public:
  /// The default "Office" scheme: Cambria headings, Calibri body.
  TThemeFontScheme();
  /// Clones of the given fonts; a null font gives the default one.
  TThemeFontScheme(UString name, const TThemeFont* majorFont, const TThemeFont* minorFont);
  static IThemeFontScheme TThemeFontScheme_Create();

  IThemeFontScheme Clone() const;
  const UString& Get_Name() const { return Name; }
  void Set_Name(UString name) { Name = std::move(name); }
  TThemeFont* Get_MajorFont() const { return MajorFont.get(); }
  TThemeFont* Get_MinorFont() const { return MinorFont.get(); }
  /// Takes ownership; null installs a new default font.
  void Set_MajorFont(std::unique_ptr<TThemeFont> font);
  void Set_MinorFont(std::unique_ptr<TThemeFont> font);
  bool Get_IsStandard() const;

  static std::unique_ptr<TThemeFont> CreateDefaultMajorFont();
  static std::unique_ptr<TThemeFont> CreateDefaultMinorFont();
  /// The default per-script typefaces (30 each).
  static const std::vector<TFontScriptDef>& MajorScripts();
  static const std::vector<TFontScriptDef>& MinorScripts();
  static const std::unordered_map<UString, UString>& MajorDef();
  static const std::unordered_map<UString, UString>& MinorDef();
  /// Every script the font lists has exactly the default typeface of `defMap`.
  static bool IsScriptStandard(const TThemeFont& font,
                               const std::unordered_map<UString, UString>& defMap);

 private:
  bool IsStandardFont(const TThemeFont& font, UStringView latinName) const;

  std::unique_ptr<TThemeFont> MajorFont;
  std::unique_ptr<TThemeFont> MinorFont;
  UString Name;
};

/// An ordered list of fill styles; entries may be null.
class TFillStyleList : public TVivuZedObject {
 public:
  void Add(IFillStyle fillStyle) { Items.push_back(std::move(fillStyle)); }
  int32_t Get_Count() const { return static_cast<int32_t>(Items.size()); }
  /// Raises message 5 ("Index") outside 0..Count-1 (message 6 when the list is empty).
  const IFillStyle& Get_Item(int32_t index) const;
  std::unique_ptr<TFillStyleList> Clone() const;
  /// Entry `index` with its placeholder colour replaced.
  IFillStyle GetRealFillStyle(int32_t index, const TDrawingColor& phColor) const;
  /// Fill style `index` (0-based) as the theme draws it: the list's own, or the default theme's
  /// where the list holds none there.
  IFillStyle GetItemOrDefault(int32_t index) const;
  /// At most 3 entries, each non-null one equal to the default style of its position.
  bool IsStandard(bool isBackground) const;

  static IFillStyle GetDefaultFillStyle(int32_t index);
  static IFillStyle GetDefaultBkFillStyle(int32_t index);

 private:
  std::vector<IFillStyle> Items;
};

class TLineStyleList : public TVivuZedObject {
 public:
  void Add(ILineStyle lineStyle) { Items.push_back(std::move(lineStyle)); }
  int32_t Get_Count() const { return static_cast<int32_t>(Items.size()); }
  /// Raises message 5 ("Index") outside 0..Count-1 (message 6 when the list is empty).
  const ILineStyle& Get_Item(int32_t index) const;
  std::unique_ptr<TLineStyleList> Clone() const;
  /// The fill of line style `index` with its placeholder replaced; null when it has no fill.
  IFillStyle GetRealFillStyle(int32_t index, const TDrawingColor& phColor) const;
  /// Line style `index` (0-based) as the theme draws it: the list's own, or the default theme's
  /// where the list holds none there (a theme read without the list, or with a shorter one).
  ILineStyle GetItemOrDefault(int32_t index) const;

  static ILineStyle GetDefaultLineStyle(int32_t index);

 private:
  std::vector<ILineStyle> Items;
};

/// The theme's effect style list as raw XML; empty means the default effect styles.
class TEffectStyleList : public TVivuZedObject {
 public:
  UString Xml;
  std::unique_ptr<TEffectStyleList> Clone() const {
    return std::make_unique<TEffectStyleList>(*this);
  }
};

/// Raw effect XML of one object.
struct TEffectProperties {
  UString Xml;

  static TEffectProperties Create(UString xml) { return TEffectProperties{std::move(xml)}; }
  static TEffectProperties Null() { return TEffectProperties{}; }
  bool IsNull() const { return Xml.empty(); }
  bool HasValue() const { return !IsNull(); }
  TEffectProperties Clone() const { return *this; }
  /// Ordinal comparison of the texts.
  int CompareTo(const TEffectProperties& other) const;
  friend bool operator==(const TEffectProperties& a, const TEffectProperties& b) {
    return a.CompareTo(b) == 0;
  }
};

/// Fill, line, effect and background-fill styles.
class TThemeFormatScheme : public TRefCountObject {
 public:
  /// "Office" with four empty lists (the defaults apply through the lists' default getters).
  TThemeFormatScheme();
  TThemeFormatScheme(UString name, std::unique_ptr<TFillStyleList> fillStyles,
                     std::unique_ptr<TLineStyleList> lineStyles,
                     std::unique_ptr<TEffectStyleList> effectStyles,
                     std::unique_ptr<TFillStyleList> bkFillStyles);
  static IThemeFormatScheme TThemeFormatScheme_Create();

  IThemeFormatScheme Clone() const;
  const UString& Get_Name() const { return Name; }
  void Set_Name(UString name) { Name = std::move(name); }
  TFillStyleList& Get_FillStyleList() const { return *FillStyleList; }
  TLineStyleList& Get_LineStyleList() const { return *LineStyleList; }
  TEffectStyleList& Get_EffectStyleList() const { return *EffectStyleList; }
  TFillStyleList& Get_BkFillStyleList() const { return *BkFillStyleList; }
  /// "Office" with standard fill and background lists (line and effect styles not examined).
  bool Get_IsStandard() const;

 private:
  UString Name;
  std::unique_ptr<TFillStyleList> FillStyleList;
  std::unique_ptr<TLineStyleList> LineStyleList;
  std::unique_ptr<TEffectStyleList> EffectStyleList;
  std::unique_ptr<TFillStyleList> BkFillStyleList;
};

class TThemeElements : public TRefCountObject {
 public:
  /// Default colour, font and format schemes.
  TThemeElements();
  TThemeElements(IThemeColorScheme colorScheme, IThemeFontScheme fontScheme,
                 IThemeFormatScheme formatScheme);
  static IThemeElements TThemeElements_Create();

  IThemeElements Clone() const;
  bool Get_IsStandard() const;
  const IThemeColorScheme& Get_ColorScheme() const { return ColorScheme; }
  const IThemeFontScheme& Get_FontScheme() const { return FontScheme; }
  const IThemeFormatScheme& Get_FormatScheme() const { return FormatScheme; }

 private:
  IThemeColorScheme ColorScheme;
  IThemeFontScheme FontScheme;
  IThemeFormatScheme FormatScheme;
};

class TTheme : public TRefCountObject {
 public:
  /// The version of the default theme; a theme of this version counts as standard.
  static constexpr int32_t kStandardThemeVersion = 124226;

  /// The default theme, "Office Theme".
  TTheme();
  /// Keeps the given elements; no name, version 0.
  explicit TTheme(IThemeElements elements);

  /// A copy of the elements under no name and version 0.
  ITheme Clone() const;
  const UString& Get_Name() const { return Name; }
  void Set_Name(UString name) { Name = std::move(name); }
  const IThemeElements& Get_Elements() const { return Elements; }
  int32_t Get_ThemeVersion() const { return ThemeVersion; }
  void Set_ThemeVersion(int32_t version) { ThemeVersion = version; }
  /// Version 124226, or named "Office Theme" with standard elements.
  bool Get_IsStandard() const;

 private:
  UString Name;
  int32_t ThemeVersion = 0;
  IThemeElements Elements;
};

/// A new default theme.
ITheme TTheme_Create();
