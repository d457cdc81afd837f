/*
 * Holds a workbook theme as a tree: a theme owns elements, which join a colour, a font and a
 * format scheme. Default construction fills the tree from TDefaultTheme, and the Get_IsStandard
 * methods compare parts of it with those same defaults. The schemes are handed around as shared
 * pointers, so Clone copies them level by level to give a tree that can be edited separately. Text
 * fonts may name a theme font instead of a real typeface, and TypefaceName resolves such a name
 * through the workbook. Format lists may be short or hold null entries, for which GetItemOrDefault
 * supplies the default style.
 */
#include "workbook/core/Theme.h"

#include "workbook/core/DefaultTheme.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzText.h"

namespace {

constexpr int32_t kSchemeColorCount = 12;

// When a script occurs twice in the list, the later typeface wins.
std::unordered_map<UString, UString> ToMap(const std::vector<TFontScriptDef>& scripts) {
  std::unordered_map<UString, UString> map;
  for (const TFontScriptDef& def : scripts) map[def.Script] = def.Typeface;
  return map;
}

// Only the Latin typeface gets a name. The empty panose, pitch family 0 and character set 1 used
// here are the values IsStandard tests for, so the two must change together.
std::unique_ptr<TThemeFont> DefaultFont(const char16_t* latin,
                                        const std::vector<TFontScriptDef>& scripts) {
  auto font = std::make_unique<TThemeFont>(TThemeTextFont::Create(latin, u"", 0, 1),
                                           TThemeTextFont::Create(u"", u"", 0, 1),
                                           TThemeTextFont::Create(u"", u"", 0, 1));
  for (const TFontScriptDef& def : scripts) font->AddFont(def.Script, def.Typeface);
  return font;
}

// Raises the list's argument error for an index outside the list.
void CheckListIndex(int32_t index, size_t count) {
  // An empty list has its own message because the range message would otherwise read 0 to -1.
  if (count == 0) {
    TVzMessages::ThrowException(VzErr::InvalidParameterEmptyList, {u"Index", index});
  }
  // The sign is tested before the cast, since a negative index turns into a huge unsigned number.
  if (index < 0 || static_cast<size_t>(index) >= count) {
    TVzMessages::ThrowException(VzErr::InvalidParameterRange,
                                {u"Index", index, 0, static_cast<int32_t>(count) - 1});
  }
}

}  // namespace

// ---------------------------------------------------------------- TThemeTextFont

TThemeTextFont TThemeTextFont::Create(UString typeface, UString panose, int32_t pitchFamily,
                                      int32_t charSet) {
  return TThemeTextFont{std::move(typeface), std::move(panose), pitchFamily, charSet};
}

// The first four characters choose the theme font: "+mj-lt" is Major and "+mn-ea" is Minor. A
// typeface without either prefix is an ordinary font name.
TFontScheme TThemeTextFont::Get_Scheme() const {
  const UStringView typeface(Typeface);
  if (typeface.starts_with(u"+mj-")) return TFontScheme::Major;
  if (typeface.starts_with(u"+mn-")) return TFontScheme::Minor;
  return TFontScheme::None;
}

// Reads only what follows the four-character prefix, so "+mn-ea" gives the East Asian font of the
// theme font passed in. The prefix itself is not checked here; the caller uses Get_Scheme to pick
// the matching theme font.
std::optional<TThemeTextFont> TThemeTextFont::GetThemeFontFromTypeFace(
    const TThemeFont* themeFont) const {
  // The length test comes first because substr raises when its start lies beyond the end of the
  // text. Exactly four characters leave an empty kind, which matches nothing below.
  if (Typeface.size() < 4 || themeFont == nullptr) return std::nullopt;
  const UStringView kind = UStringView(Typeface).substr(4);
  if (kind == u"lt") return themeFont->Latin;
  if (kind == u"ea") return themeFont->EastAsian;
  if (kind == u"cs") return themeFont->ComplexScript;
  return std::nullopt;
}

UString TThemeTextFont::TypefaceName(const TExcelFile* workbook) const {
  const TFontScheme scheme = Get_Scheme();
  if (Typeface.empty() || workbook == nullptr || scheme == TFontScheme::None) return Typeface;
  const std::optional<TThemeTextFont> font =
      GetThemeFontFromTypeFace(workbook->GetThemeFont(scheme));
  // A reference that cannot be resolved, such as "+mj-xx", comes back as it was written.
  return font ? font->Typeface : Typeface;
}

bool TThemeTextFont::IsStandard(UStringView typeface) const {
  return Typeface == typeface && PitchFamily == 0 && CharSet == 1 && Panose.empty();
}

// Orders by typeface, then panose, pitch family and character set; the first difference decides.
// The string results are cut down to -1, 0 or 1, so callers need not care how large a number the
// comparison returns.
int TThemeTextFont::CompareTo(const TThemeTextFont& other) const {
  const auto sign = [](int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  if (int c =
          sign(String_Compare(Typeface, other.Typeface, TStringComparisonMode::InvariantCulture));
      c != 0) {
    return c;
  }
  if (int c = sign(String_Compare(Panose, other.Panose, TStringComparisonMode::InvariantCulture));
      c != 0) {
    return c;
  }
  if (int c = CompareToValues(PitchFamily, other.PitchFamily); c != 0) return c;
  return CompareToValues(CharSet, other.CharSet);
}

// Hashes the same four fields that CompareTo looks at; a field added to one belongs in the other
// too.
int32_t TThemeTextFont::GetHashCode() const {
  return HashCoder::GetHashObj({Typeface, Panose, PitchFamily, CharSet});
}

// ---------------------------------------------------------------- TThemeFont

TThemeFont::TThemeFont(const TThemeTextFont& latin, const TThemeTextFont& eastAsian,
                       const TThemeTextFont& complexScript)
    : Latin(latin), EastAsian(eastAsian), ComplexScript(complexScript) {}

// An empty typeface removes a script that is already present. Fonts and FontOrder have to change
// together: Clone walks FontOrder, while GetFont and Equals read Fonts.
void TThemeFont::AddFont(const UString& script, const UString& typeface) {
  if (typeface.empty() && Fonts.contains(script)) {
    Fonts.erase(script);
    std::erase(FontOrder, script);
    return;
  }
  Fonts[script] = typeface;
  FontOrder.push_back(script);
}

// An unknown script gives an empty text, which cannot be told apart from a script stored with an
// empty typeface.
UString TThemeFont::GetFont(const UString& script) const {
  auto it = Fonts.find(script);
  return it == Fonts.end() ? UString() : it->second;
}

std::unique_ptr<TThemeFont> TThemeFont::Clone() const {
  auto copy = std::make_unique<TThemeFont>(Latin, EastAsian, ComplexScript);
  // Adding the scripts in the recorded order gives the copy the same order, which the unordered
  // map alone could not supply.
  for (const UString& script : FontOrder) copy->AddFont(script, GetFont(script));
  return copy;
}

// A null pointer or an object of another type fails the cast and is unequal. The order in which
// scripts were added plays no part, because only the maps are compared.
bool TThemeFont::Equals(const TVzRootObject* other) const {
  const auto* font = dynamic_cast<const TThemeFont*>(other);
  if (font == nullptr) return false;
  if (!(Latin == font->Latin && EastAsian == font->EastAsian &&
        ComplexScript == font->ComplexScript)) {
    return false;
  }
  return Fonts == font->Fonts;
}

// Only the number of script entries enters the hash. Two fonts that differ just in a script's
// typeface therefore collide, and Equals has to separate them.
int32_t TThemeFont::GetHashCode() const {
  // Equal fonts must hash alike, so the script entries count by content, never by identity.
  return HashCoder::GetHashObj({Latin.GetHashCode(), EastAsian.GetHashCode(),
                                ComplexScript.GetHashCode(), static_cast<int32_t>(Fonts.size())});
}

// ---------------------------------------------------------------- TThemeColorScheme

TThemeColorScheme::TThemeColorScheme() { Reset(); }

IThemeColorScheme TThemeColorScheme::TThemeColorScheme_Create() {
  return std::make_shared<TThemeColorScheme>();
}

void TThemeColorScheme::Reset() {
  Name = TDefaultTheme::kSchemeName;
  // Without clearing, a reset of a filled scheme would append a second set of twelve colours
  // behind the first.
  Colors.clear();
  for (int32_t slot = 0; slot < kSchemeColorCount; ++slot) Colors.push_back(StandardColors(slot));
}

// The new scheme starts with the default name and colours, and both are then overwritten with
// those of this one.
IThemeColorScheme TThemeColorScheme::Clone() const {
  auto copy = TThemeColorScheme_Create();
  copy->Set_Name(Name);
  copy->Set_Colors(Colors);
  return copy;
}

void TThemeColorScheme::CheckSlot(TThemeColor slot) const {
  const int32_t value = static_cast<int32_t>(slot);
  // The slot is also compared with the real list size, because Set_Colors can replace the list and
  // the enum check alone would not keep the index inside it.
  if (!TThemeColorRTTI(value) || value < 0 || static_cast<size_t>(value) >= Colors.size()) {
    TVzMessages::ThrowException(VzErr::InvalidColorEnum, {u"Theme"});
  }
}

TDrawingColor TThemeColorScheme::Get_Item(TThemeColor slot) const {
  CheckSlot(slot);
  return Colors[static_cast<size_t>(slot)];
}

void TThemeColorScheme::Set_Item(TThemeColor slot, const TDrawingColor& color) {
  CheckSlot(slot);
  // A slot must hold an actual colour. A theme colour is itself looked up in a scheme, so storing
  // one here could make a slot refer to itself.
  if (color.ColorType == TDrawingColorType::Theme) {
    TVzMessages::ThrowException(VzErr::ThemedColorInTheme);
  }
  Colors[static_cast<size_t>(slot)] = color;
}

bool TThemeColorScheme::Get_IsStandard() const {
  // The size test also protects the loop below, which indexes all twelve slots. A renamed scheme
  // is not standard even when its colours are unchanged.
  if (Name != TDefaultTheme::kSchemeName || Colors.size() != kSchemeColorCount) return false;
  for (int32_t slot = 0; slot < kSchemeColorCount; ++slot) {
    if (!Colors[static_cast<size_t>(slot)].Equals(StandardColors(slot))) return false;
  }
  return true;
}

TDrawingColor TThemeColorScheme::StandardColors(int32_t slot) {
  return TDefaultTheme::SchemeColor(slot);
}

// ---------------------------------------------------------------- TThemeFontScheme

TThemeFontScheme::TThemeFontScheme()
    : MajorFont(CreateDefaultMajorFont()),
      MinorFont(CreateDefaultMinorFont()),
      Name(TDefaultTheme::kSchemeName) {}

// The fonts passed in are cloned, so the caller keeps its own objects; a null font is replaced by
// the default one.
TThemeFontScheme::TThemeFontScheme(UString name, const TThemeFont* majorFont,
                                   const TThemeFont* minorFont)
    : MajorFont(majorFont ? majorFont->Clone() : CreateDefaultMajorFont()),
      MinorFont(minorFont ? minorFont->Clone() : CreateDefaultMinorFont()),
      Name(std::move(name)) {}

IThemeFontScheme TThemeFontScheme::TThemeFontScheme_Create() {
  return std::make_shared<TThemeFontScheme>();
}

// The raw pointers are enough here because the constructor clones both fonts, and the two schemes
// share neither.
IThemeFontScheme TThemeFontScheme::Clone() const {
  return std::make_shared<TThemeFontScheme>(Name, MajorFont.get(), MinorFont.get());
}

// Takes ownership of the font. Null brings back the default font, so the setter never leaves the
// scheme without a major font.
void TThemeFontScheme::Set_MajorFont(std::unique_ptr<TThemeFont> font) {
  MajorFont = font ? std::move(font) : CreateDefaultMajorFont();
}

void TThemeFontScheme::Set_MinorFont(std::unique_ptr<TThemeFont> font) {
  MinorFont = font ? std::move(font) : CreateDefaultMinorFont();
}

std::unique_ptr<TThemeFont> TThemeFontScheme::CreateDefaultMajorFont() {
  return DefaultFont(TDefaultTheme::kMajorLatin, MajorScripts());
}

std::unique_ptr<TThemeFont> TThemeFontScheme::CreateDefaultMinorFont() {
  return DefaultFont(TDefaultTheme::kMinorLatin, MinorScripts());
}

// The list is built on the first call and kept, so the returned reference stays valid and later
// calls cost nothing. C++ makes the initialisation of such a local static thread-safe.
const std::vector<TFontScriptDef>& TThemeFontScheme::MajorScripts() {
  static const std::vector<TFontScriptDef> scripts = TDefaultTheme::MajorScripts();
  return scripts;
}

const std::vector<TFontScriptDef>& TThemeFontScheme::MinorScripts() {
  static const std::vector<TFontScriptDef> scripts = TDefaultTheme::MinorScripts();
  return scripts;
}

// The same defaults as MajorScripts, keyed by script so that IsScriptStandard can look each one up
// directly.
const std::unordered_map<UString, UString>& TThemeFontScheme::MajorDef() {
  static const std::unordered_map<UString, UString> map = ToMap(MajorScripts());
  return map;
}

const std::unordered_map<UString, UString>& TThemeFontScheme::MinorDef() {
  static const std::unordered_map<UString, UString> map = ToMap(MinorScripts());
  return map;
}

// Checks in one direction only: each script of the font must have its default typeface. Scripts
// missing from the font do no harm, so a font without script entries passes.
bool TThemeFontScheme::IsScriptStandard(const TThemeFont& font,
                                        const std::unordered_map<UString, UString>& defMap) {
  for (const UString& script : font.GetFontScripts()) {
    auto it = defMap.find(script);
    if (it == defMap.end() || it->second != font.GetFont(script)) return false;
  }
  return true;
}

bool TThemeFontScheme::IsStandardFont(const TThemeFont& font, UStringView latinName) const {
  return font.Latin.IsStandard(latinName) && font.EastAsian.IsStandard(u"") &&
         font.ComplexScript.IsStandard(u"") && IsScriptStandard(*MajorFont, MajorDef()) &&
         IsScriptStandard(*MinorFont, MinorDef());
}

bool TThemeFontScheme::Get_IsStandard() const {
  return Name == TDefaultTheme::kSchemeName &&
         (!MajorFont || IsStandardFont(*MajorFont, TDefaultTheme::kMajorLatin)) &&
         (!MinorFont || IsStandardFont(*MinorFont, TDefaultTheme::kMinorLatin));
}

// ---------------------------------------------------------------- style lists

const IFillStyle& TFillStyleList::Get_Item(int32_t index) const {
  CheckListIndex(index, Items.size());
  return Items[static_cast<size_t>(index)];
}

std::unique_ptr<TFillStyleList> TFillStyleList::Clone() const {
  auto copy = std::make_unique<TFillStyleList>();
  // Null entries are copied as null, which keeps the later styles at their index.
  for (const IFillStyle& item : Items) copy->Add(item ? item->Clone() : nullptr);
  return copy;
}

// Gives the style with its placeholder colour replaced by phColor. A null entry gives null, but an
// index outside the list raises through Get_Item.
IFillStyle TFillStyleList::GetRealFillStyle(int32_t index, const TDrawingColor& phColor) const {
  const IFillStyle& item = Get_Item(index);
  return item ? item->ReplacePhClr(phColor) : nullptr;
}

// Each entry is compared with the default at the same index. Null entries are skipped and a
// shorter list is accepted, so the empty lists of a new format scheme count as standard; a fourth
// entry never does.
bool TFillStyleList::IsStandard(bool isBackground) const {
  if (Items.size() > 3) return false;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (!Items[i]) continue;
    const auto index = static_cast<int32_t>(i);
    const IFillStyle standard =
        isBackground ? GetDefaultBkFillStyle(index) : GetDefaultFillStyle(index);
    if (!TVivuZedObject::EqualsObj(Items[i], standard)) return false;
  }
  return true;
}

IFillStyle TFillStyleList::GetDefaultFillStyle(int32_t index) {
  return TDefaultTheme::FillStyle(index);
}

IFillStyle TFillStyleList::GetDefaultBkFillStyle(int32_t index) {
  return TDefaultTheme::BkFillStyle(index);
}

const ILineStyle& TLineStyleList::Get_Item(int32_t index) const {
  CheckListIndex(index, Items.size());
  return Items[static_cast<size_t>(index)];
}

std::unique_ptr<TLineStyleList> TLineStyleList::Clone() const {
  auto copy = std::make_unique<TLineStyleList>();
  for (const ILineStyle& item : Items) copy->Add(item ? item->Clone() : nullptr);
  return copy;
}

// Works like its counterpart in the fill list: null for a null entry, an error for an index
// outside the list.
IFillStyle TLineStyleList::GetRealFillStyle(int32_t index, const TDrawingColor& phColor) const {
  const ILineStyle& item = Get_Item(index);
  return item ? item->ReplacePhClr(phColor) : nullptr;
}

IFillStyle TFillStyleList::GetItemOrDefault(int32_t index) const {
  // The range is tested here because Get_Item would raise. An index outside the list and a null
  // entry both end at the default style.
  IFillStyle fill = index >= 0 && index < Get_Count() ? Get_Item(index) : nullptr;
  return fill ? fill : GetDefaultFillStyle(index);
}

ILineStyle TLineStyleList::GetItemOrDefault(int32_t index) const {
  // Missing and null lines lead to the default line in the same way as for fills.
  ILineStyle line = index >= 0 && index < Get_Count() ? Get_Item(index) : nullptr;
  return line ? line : GetDefaultLineStyle(index);
}

ILineStyle TLineStyleList::GetDefaultLineStyle(int32_t index) {
  return TDefaultTheme::LineStyle(index);
}

// Effects are compared as raw XML text, character by character. Two texts that describe the same
// effect with different spacing are therefore different.
int TEffectProperties::CompareTo(const TEffectProperties& other) const {
  const int32_t c = String_Compare(Xml, other.Xml, TStringComparisonMode::Ordinal);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------- TThemeFormatScheme

TThemeFormatScheme::TThemeFormatScheme()
    : TThemeFormatScheme(TDefaultTheme::kSchemeName, std::make_unique<TFillStyleList>(),
                         std::make_unique<TLineStyleList>(), std::make_unique<TEffectStyleList>(),
                         std::make_unique<TFillStyleList>()) {}

// Null lists become empty ones, which lets Clone and Get_IsStandard use the lists without testing
// for null.
TThemeFormatScheme::TThemeFormatScheme(UString name, std::unique_ptr<TFillStyleList> fillStyles,
                                       std::unique_ptr<TLineStyleList> lineStyles,
                                       std::unique_ptr<TEffectStyleList> effectStyles,
                                       std::unique_ptr<TFillStyleList> bkFillStyles)
    : Name(std::move(name)),
      FillStyleList(fillStyles ? std::move(fillStyles) : std::make_unique<TFillStyleList>()),
      LineStyleList(lineStyles ? std::move(lineStyles) : std::make_unique<TLineStyleList>()),
      EffectStyleList(effectStyles ? std::move(effectStyles)
                                   : std::make_unique<TEffectStyleList>()),
      BkFillStyleList(bkFillStyles ? std::move(bkFillStyles) : std::make_unique<TFillStyleList>()) {
}

IThemeFormatScheme TThemeFormatScheme::TThemeFormatScheme_Create() {
  return std::make_shared<TThemeFormatScheme>();
}

// The lists are cloned before being handed over, because the constructor takes ownership of what
// it receives.
IThemeFormatScheme TThemeFormatScheme::Clone() const {
  return std::make_shared<TThemeFormatScheme>(Name, FillStyleList->Clone(), LineStyleList->Clone(),
                                              EffectStyleList->Clone(), BkFillStyleList->Clone());
}

bool TThemeFormatScheme::Get_IsStandard() const {
  return Name == TDefaultTheme::kSchemeName && FillStyleList->IsStandard(false) &&
         BkFillStyleList->IsStandard(true);
}

// ---------------------------------------------------------------- elements and theme

TThemeElements::TThemeElements()
    : ColorScheme(TThemeColorScheme::TThemeColorScheme_Create()),
      FontScheme(TThemeFontScheme::TThemeFontScheme_Create()),
      FormatScheme(TThemeFormatScheme::TThemeFormatScheme_Create()) {}

// The schemes are taken as they are: they stay shared with the caller and null is not replaced.
// Clone and Get_IsStandard dereference all three, so each must be set.
TThemeElements::TThemeElements(IThemeColorScheme colorScheme, IThemeFontScheme fontScheme,
                               IThemeFormatScheme formatScheme)
    : ColorScheme(std::move(colorScheme)),
      FontScheme(std::move(fontScheme)),
      FormatScheme(std::move(formatScheme)) {}

IThemeElements TThemeElements::TThemeElements_Create() {
  return std::make_shared<TThemeElements>();
}

// Copies the schemes themselves and not just the shared pointers, so a change to the copy does not
// reach this object.
IThemeElements TThemeElements::Clone() const {
  return std::make_shared<TThemeElements>(ColorScheme->Clone(), FontScheme->Clone(),
                                          FormatScheme->Clone());
}

bool TThemeElements::Get_IsStandard() const {
  return ColorScheme->Get_IsStandard() && FontScheme->Get_IsStandard() &&
         FormatScheme->Get_IsStandard();
}

TTheme::TTheme()
    : Name(TDefaultTheme::kThemeName),
      ThemeVersion(kStandardThemeVersion),
      Elements(TThemeElements::TThemeElements_Create()) {}

TTheme::TTheme(IThemeElements elements) : Elements(std::move(elements)) {}

ITheme TTheme::Clone() const { return std::make_shared<TTheme>(Elements->Clone()); }

bool TTheme::Get_IsStandard() const {
  // The standard version number decides by itself. With another version, the name and all three
  // schemes have to match the defaults.
  if (ThemeVersion == kStandardThemeVersion) return true;
  return Name == TDefaultTheme::kThemeName && Elements->Get_IsStandard();
}

ITheme TTheme_Create() { return std::make_shared<TTheme>(); }
