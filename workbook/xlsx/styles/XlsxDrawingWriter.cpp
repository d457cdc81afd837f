/*
 * Writes a workbook's theme part and the drawing elements it is made of: colours, fonts, fills,
 * lines and effects. WriteTheme opens the part, makes "a" the default prefix and walks down the
 * theme, while WriteThemeBytes stores a finished part as it is. The fill and line lists meet in
 * WriteFill, which uses WriteColorDef for colours and WriteBlip for pictures. Picture
 * relationships belong to one part, so InitImages has to clear their record before a new part
 * begins, whereas picture numbers run on across parts. Model values become schema names through
 * tables indexed by the enum's number, with a fallback outside the range.
 */
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"

#include <algorithm>
#include <array>

#include "workbook/core/Convert.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/DefaultTheme.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"

namespace {

constexpr UStringView kThemeContentType =
    u"application/vnd.openxmlformats-officedocument.theme+xml";
constexpr UStringView kThemeManagerContentType =
    u"application/vnd.openxmlformats-officedocument.themeManager+xml";

// Restores the element writer's default prefix however the theme document ends.
class TDefaultPrefixGuard {
 public:
  // Saves the old prefix in the initialiser list, before the body replaces it; the other way round
  // the guard would restore its own prefix.
  TDefaultPrefixGuard(TOpenXmlWriter& writer, UString prefix)
      : writer_(writer), saved_(writer.DefaultPrefix()) {
    writer_.SetDefaultPrefix(std::move(prefix));
  }
  ~TDefaultPrefixGuard() { writer_.SetDefaultPrefix(saved_); }
  // Not copyable, because a copy would put the prefix back a second time, at the end of its own
  // scope.
  TDefaultPrefixGuard(const TDefaultPrefixGuard&) = delete;
  TDefaultPrefixGuard& operator=(const TDefaultPrefixGuard&) = delete;

 private:
  // The writer is borrowed and has to outlive the guard.
  TOpenXmlWriter& writer_;
  UString saved_;
};

// Fills the text from its right end, taking the lowest four bits each round. Leading zeros come
// from the initial text, so 0x1A2B3 gives "01A2B3"; bits above the 24th are ignored.
UString UpperHex6(uint32_t rgb) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  UString text(6, u'0');
  for (int i = 5; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kDigits[rgb & 0xF];
    rgb >>= 4;
  }
  return text;
}

// Packs red highest and blue lowest: 255, 128, 0 gives 0xFF8000. The alpha of the colour is not
// carried over.
uint32_t RgbOf(TUIColor color) {
  return (static_cast<uint32_t>(color.Get_R()) << 16) |
         (static_cast<uint32_t>(color.Get_G()) << 8) | color.Get_B();
}

// Turns an enum's number into its name. The index is signed and wide, so a caller may shift an
// enum by one and land on -1, which gives the fallback like an index past the end.
template <size_t N>
UString NameAt(const std::array<const char16_t*, N>& names, int64_t index, UStringView fallback) {
  if (index < 0 || index >= static_cast<int64_t>(N)) return UString(fallback);
  return names[static_cast<size_t>(index)];
}

// Position is meaning here: GetSysColor looks up the enum's number less one, so 1 is "3dDkShadow"
// and 30 is "windowText". Sorting or inserting a name shifts the ones after it.
constexpr std::array<const char16_t*, 30> kSystemColorNames = {u"3dDkShadow",
                                                               u"3dLight",
                                                               u"activeBorder",
                                                               u"activeCaption",
                                                               u"appWorkspace",
                                                               u"background",
                                                               u"btnFace",
                                                               u"btnHighlight",
                                                               u"btnShadow",
                                                               u"btnText",
                                                               u"captionText",
                                                               u"gradientActiveCaption",
                                                               u"gradientInactiveCaption",
                                                               u"grayText",
                                                               u"highlight",
                                                               u"highlightText",
                                                               u"hotLight",
                                                               u"inactiveBorder",
                                                               u"inactiveCaption",
                                                               u"inactiveCaptionText",
                                                               u"infoBk",
                                                               u"infoText",
                                                               u"menu",
                                                               u"menuBar",
                                                               u"menuHighlight",
                                                               u"menuText",
                                                               u"scrollBar",
                                                               u"window",
                                                               u"windowFrame",
                                                               u"windowText"};

// Indexed by GetPresetColor with the enum's number less one, from 1 for "aliceBlue" to 140 for
// "yellowGreen". The dk, lt and med names are the schema's short spellings and are written as they
// stand.
constexpr std::array<const char16_t*, 140> kPresetColorNames = {
    u"aliceBlue",      u"antiqueWhite",
    u"aqua",           u"aquamarine",
    u"azure",          u"beige",
    u"bisque",         u"black",
    u"blanchedAlmond", u"blue",
    u"blueViolet",     u"brown",
    u"burlyWood",      u"cadetBlue",
    u"chartreuse",     u"chocolate",
    u"coral",          u"cornflowerBlue",
    u"cornsilk",       u"crimson",
    u"cyan",           u"deepPink",
    u"deepSkyBlue",    u"dimGray",
    u"dkBlue",         u"dkCyan",
    u"dkGoldenrod",    u"dkGray",
    u"dkGreen",        u"dkKhaki",
    u"dkMagenta",      u"dkOliveGreen",
    u"dkOrange",       u"dkOrchid",
    u"dkRed",          u"dkSalmon",
    u"dkSeaGreen",     u"dkSlateBlue",
    u"dkSlateGray",    u"dkTurquoise",
    u"dkViolet",       u"dodgerBlue",
    u"firebrick",      u"floralWhite",
    u"forestGreen",    u"fuchsia",
    u"gainsboro",      u"ghostWhite",
    u"gold",           u"goldenrod",
    u"gray",           u"green",
    u"greenYellow",    u"honeydew",
    u"hotPink",        u"indianRed",
    u"indigo",         u"ivory",
    u"khaki",          u"lavender",
    u"lavenderBlush",  u"lawnGreen",
    u"lemonChiffon",   u"lime",
    u"limeGreen",      u"linen",
    u"ltBlue",         u"ltCoral",
    u"ltCyan",         u"ltGoldenrodYellow",
    u"ltGray",         u"ltGreen",
    u"ltPink",         u"ltSalmon",
    u"ltSeaGreen",     u"ltSkyBlue",
    u"ltSlateGray",    u"ltSteelBlue",
    u"ltYellow",       u"magenta",
    u"maroon",         u"medAquamarine",
    u"medBlue",        u"medOrchid",
    u"medPurple",      u"medSeaGreen",
    u"medSlateBlue",   u"medSpringGreen",
    u"medTurquoise",   u"medVioletRed",
    u"midnightBlue",   u"mintCream",
    u"mistyRose",      u"moccasin",
    u"navajoWhite",    u"navy",
    u"oldLace",        u"olive",
    u"oliveDrab",      u"orange",
    u"orangeRed",      u"orchid",
    u"paleGoldenrod",  u"paleGreen",
    u"paleTurquoise",  u"paleVioletRed",
    u"papayaWhip",     u"peachPuff",
    u"peru",           u"pink",
    u"plum",           u"powderBlue",
    u"purple",         u"red",
    u"rosyBrown",      u"royalBlue",
    u"saddleBrown",    u"salmon",
    u"sandyBrown",     u"seaGreen",
    u"seaShell",       u"sienna",
    u"silver",         u"skyBlue",
    u"slateBlue",      u"slateGray",
    u"snow",           u"springGreen",
    u"steelBlue",      u"tan",
    u"teal",           u"thistle",
    u"tomato",         u"turquoise",
    u"violet",         u"wheat",
    u"white",          u"whiteSmoke",
    u"yellow",         u"yellowGreen"};

// Indexed directly by the pattern number, from 0: 0 is "pct5", 12 is "horz" and 53 is "zigZag".
// The fallback "cross" is itself entry 22.
constexpr std::array<const char16_t*, 54> kPatternNames = {
    u"pct5",      u"pct10",      u"pct20",      u"pct25",      u"pct30",      u"pct40",
    u"pct50",     u"pct60",      u"pct70",      u"pct75",      u"pct80",      u"pct90",
    u"horz",      u"vert",       u"ltHorz",     u"ltVert",     u"dkHorz",     u"dkVert",
    u"narHorz",   u"narVert",    u"dashHorz",   u"dashVert",   u"cross",      u"dnDiag",
    u"upDiag",    u"ltDnDiag",   u"ltUpDiag",   u"dkDnDiag",   u"dkUpDiag",   u"wdDnDiag",
    u"wdUpDiag",  u"dashDnDiag", u"dashUpDiag", u"diagCross",  u"smCheck",    u"lgCheck",
    u"smGrid",    u"lgGrid",     u"dotGrid",    u"smConfetti", u"lgConfetti", u"horzBrick",
    u"diagBrick", u"solidDmnd",  u"openDmnd",   u"dotDmnd",    u"plaid",      u"sphere",
    u"weave",     u"divot",      u"shingle",    u"wave",       u"trellis",    u"zigZag"};

// The slot elements of a colour scheme in the order the schema wants them.
struct TSchemeSlot {
  // The element name is paired with its slot, because the order of writing differs from the enum's
  // numbering.
  const char16_t* Name;
  TThemeColor Slot;
};
// Dark comes before light here, while the table in GetThemeColor has light first. Looking the
// slots up by position instead of by these pairs would swap text and background colours.
constexpr std::array<TSchemeSlot, 12> kSchemeSlots = {{
    {u"dk1", TThemeColor::Dark1},
    {u"lt1", TThemeColor::Light1},
    {u"dk2", TThemeColor::Dark2},
    {u"lt2", TThemeColor::Light2},
    {u"accent1", TThemeColor::Accent1},
    {u"accent2", TThemeColor::Accent2},
    {u"accent3", TThemeColor::Accent3},
    {u"accent4", TThemeColor::Accent4},
    {u"accent5", TThemeColor::Accent5},
    {u"accent6", TThemeColor::Accent6},
    {u"hlink", TThemeColor::Hyperlink},
    {u"folHlink", TThemeColor::FollowedHyperlink},
}};

// How each colour transform is written: its element and whether its value is a percentage, an
// angle or absent.
using TTransformValue = TXlsxDrawingWriter::TTransformValue;
using TTransformDef = TXlsxDrawingWriter::TTransformDef;
// Indexed by the number of TColorTransformType, so 0 is "tint" and 27 is "invGamma". "hue" and
// "hueOff" are angles, but "hueMod" is a factor and therefore a percentage.
constexpr std::array<TTransformDef, 28> kTransforms = {{
    {u"tint", TTransformValue::Percent},     {u"shade", TTransformValue::Percent},
    {u"comp", TTransformValue::None},        {u"inv", TTransformValue::None},
    {u"gray", TTransformValue::None},        {u"alpha", TTransformValue::Percent},
    {u"alphaOff", TTransformValue::Percent}, {u"alphaMod", TTransformValue::Percent},
    {u"hue", TTransformValue::Angle},        {u"hueOff", TTransformValue::Angle},
    {u"hueMod", TTransformValue::Percent},   {u"sat", TTransformValue::Percent},
    {u"satOff", TTransformValue::Percent},   {u"satMod", TTransformValue::Percent},
    {u"lum", TTransformValue::Percent},      {u"lumOff", TTransformValue::Percent},
    {u"lumMod", TTransformValue::Percent},   {u"red", TTransformValue::Percent},
    {u"redOff", TTransformValue::Percent},   {u"redMod", TTransformValue::Percent},
    {u"green", TTransformValue::Percent},    {u"greenOff", TTransformValue::Percent},
    {u"greenMod", TTransformValue::Percent}, {u"blue", TTransformValue::Percent},
    {u"blueOff", TTransformValue::Percent},  {u"blueMod", TTransformValue::Percent},
    {u"gamma", TTransformValue::None},       {u"invGamma", TTransformValue::None},
}};

// The default effect style list as raw text: indented with tabs from three levels deep, lines
// ended by CR LF, empty elements with a blank before "/>", so that files match those of the
// format's own writers byte for byte.
class TRawBlock {
 public:
  // `tag` may carry attributes, whereas Close takes the bare name. The line is written at the
  // present depth and the depth grows afterwards, so the content stands one tab further in.
  void Open(const UString& tag) { Line(u"<" + tag + u">"), ++depth_; }
  void Empty(const UString& tag) { Line(u"<" + tag + u" />"); }
  // The depth shrinks first, which puts the end tag under its start tag. Opens and closes have to
  // be balanced, since the depth is not checked.
  void Close(const UString& name) { --depth_, Line(u"</" + name + u">"); }
  const UString& Text() const { return text_; }

 private:
  // Indents with one tab for each level and ends the line, so the first line of a block begins
  // with three tabs.
  void Line(const UString& content) {
    text_.append(static_cast<size_t>(depth_), u'\t');
    text_ += content;
    text_ += u"\r\n";
  }
  int depth_ = 3;
  UString text_;
};

// Widens the plain digits one by one; a decimal number has no character for which that would be
// wrong.
UString IntText(int64_t value) {
  const std::string s = std::to_string(value);
  return UString(s.begin(), s.end());
}

// Begins with a blank, so results can be appended straight to a tag name or to each other: the
// name "dist" with 20000 gives ` dist="20000"`.
UString Att(const char16_t* name, int64_t value) {
  return UString(u" ") + name + u"=\"" + IntText(value) + u"\"";
}

// Writes one effect style with an outer shadow whose measures come from the default theme. The
// order of the Open and Close calls is the nesting of the elements.
void WriteDefaultEffectStyle(TRawBlock& b, int32_t index) {
  const TDefaultOuterShadow s = TDefaultTheme::EffectShadow(index);
  b.Open(u"a:effectStyle");
  b.Open(u"a:effectLst");
  b.Open(u"a:outerShdw" + Att(u"blurRad", s.BlurRadius) + Att(u"dist", s.Distance) +
         Att(u"dir", s.Direction) + Att(u"rotWithShape", s.RotateWithShape ? 1 : 0));
  b.Open(u"a:srgbClr val=\"000000\"");
  // Alpha is a fraction and the attribute counts in thousandths of a percent, so 0.35 becomes
  // 35000. Rounding matters because the product may fall just below the whole number.
  b.Empty(u"a:alpha" + Att(u"val", static_cast<int64_t>(VzMath::Round(s.Alpha * 100000))));
  b.Close(u"a:srgbClr");
  b.Close(u"a:outerShdw");
  b.Close(u"a:effectLst");
  // The third style alone adds a camera, a light and a bevel to its shadow. They follow the effect
  // list, inside the same effectStyle.
  if (index == 2) {
    b.Open(u"a:scene3d");
    b.Open(u"a:camera prst=\"orthographicFront\"");
    b.Empty(u"a:rot lat=\"0\" lon=\"0\" rev=\"0\"");
    b.Close(u"a:camera");
    b.Open(u"a:lightRig rig=\"threePt\" dir=\"t\"");
    b.Empty(u"a:rot lat=\"0\" lon=\"0\" rev=\"1200000\"");
    b.Close(u"a:lightRig");
    b.Close(u"a:scene3d");
    b.Open(u"a:sp3d");
    b.Empty(u"a:bevelT w=\"63500\" h=\"25400\"");
    b.Close(u"a:sp3d");
  }
  b.Close(u"a:effectStyle");
}

// Built once, on first use, and kept for the program's life. The tags spell out the prefix "a"
// themselves, so the text is well formed only where that prefix is bound, as it is under the root
// WriteTheme opens.
const UString& DefaultEffectStyleLst() {
  static const UString text = [] {
    TRawBlock b;
    b.Open(u"a:effectStyleLst");
    for (int32_t i = 0; i < 3; ++i) WriteDefaultEffectStyle(b, i);
    b.Close(u"a:effectStyleLst");
    return b.Text();
  }();
  return text;
}

}  // namespace

// Keeps pointers to the writer and its namespaces without owning them, so the writer has to
// outlive this object. The picture counter starts at the given count: with 5, the first picture
// outside the store gets number 6.
TXlsxDrawingWriter::TXlsxDrawingWriter(TOpenXmlWriter& writer, int32_t sheetCount,
                                       int32_t fullDrawingCount)
    : writer_(&writer),
      namespaces_(&writer.Namespaces()),
      sheetCount_(sheetCount),
      pictureNumber_(fullDrawingCount) {}

// Relationship ids are local to a part, so the set of pictures already related is emptied at the
// start of one. The picture counter is left alone, because media file names are shared by the
// whole package.
void TXlsxDrawingWriter::InitImages() { relatedPictures_.clear(); }

// Writes a part with an empty root that serves as a link: the package points to it, and WriteTheme
// with `isThemePackage` relates the theme from it instead of from the workbook.
void TXlsxDrawingWriter::WriteThemeManager() {
  const UString& part = TOpenXmlManager::ThemeManagerPartUri().Text;
  writer_->CreatePart(part, kThemeManagerContentType);
  writer_->CreateRelationshipFromUri(u"", namespaces_->OfficeDocumentRel, 1);
  writer_->WriteStartDocument(u"themeManager", u"", namespaces_->DrawingMainNamespace);
  writer_->WriteEndDocument();
}

// The number follows from the sheet count, so 4 sheets give 7. A sum past the 32-bit range throws
// instead of wrapping round to a negative id.
int32_t TXlsxDrawingWriter::ThemeRelationshipNumber() const {
  int32_t number = 0;
  if (__builtin_add_overflow(sheetCount_, 3, &number)) throw EIntOverflow(u"Integer overflow");
  return number;
}

// Stores a theme kept as bytes without parsing it. The relationship starts at the workbook in this
// case; there is no choice of a theme package as in WriteTheme.
void TXlsxDrawingWriter::WriteThemeBytes(std::span<const uint8_t> bytes) {
  InitImages();
  // Worked out before the part is written, so an overflow is raised while the package is still
  // untouched.
  const int32_t number = ThemeRelationshipNumber();
  const UString& workbook = TOpenXmlManager::WorkbookPartUri().Text;
  const UString& theme = TOpenXmlManager::ThemePartUri().Text;
  writer_->WritePart(theme, kThemeContentType, bytes);
  // The target is given relative to the workbook part, and the id is made from the same number
  // WriteTheme would use.
  writer_->CreateRelationshipToUri(workbook, TOpenXmlWriter::MakeRelativeUri(workbook, theme),
                                   tmInternal, namespaces_->ThemeRel, writer_->GetRId(number));
}

void TXlsxDrawingWriter::WriteTheme(const TTheme& theme, const TThemeKeptXml& kept,
                                    bool isThemePackage) {
  InitImages();
  // Comes before CreatePart for the same reason as in WriteThemeBytes: a failing sum leaves no
  // open part behind.
  const int32_t number = ThemeRelationshipNumber();
  writer_->CreatePart(TOpenXmlManager::ThemePartUri().Text, kThemeContentType);
  // Both branches are turned into views of the URI texts, so choosing the source part copies
  // nothing.
  writer_->CreateRelationshipFromUri(isThemePackage
                                         ? UStringView(TOpenXmlManager::ThemeManagerPartUri().Text)
                                         : UStringView(TOpenXmlManager::WorkbookPartUri().Text),
                                     namespaces_->ThemeRel, number);
  writer_->WriteStartDocument(u"theme", u"a", namespaces_->DrawingMainNamespace);
  // The root is given its prefix explicitly, but the elements below name none and rely on this
  // default. The guard lives to the end of the function, past WriteEndDocument, and also restores
  // the prefix when something below throws.
  TDefaultPrefixGuard prefix(*writer_, u"a");
  // Has to precede the theme's content, since an attribute cannot follow a child.
  writer_->WriteAtt(u"name", theme.Get_Name());
  WriteActualTheme(theme, kept);
  writer_->WriteEndDocument();
}

// The kept XML follows the modelled elements, so what the model does not represent goes after them
// under the same parent.
void TXlsxDrawingWriter::WriteActualTheme(const TTheme& theme, const TThemeKeptXml& kept) {
  WriteThemeElements(*theme.Get_Elements(), kept);
  writer_->WriteFutureStorage(kept.Theme);
}

// The schema fixes this order: colours, then fonts, then formats, with the kept XML last. The
// three schemes are dereferenced without a check, so the theme has to have them.
void TXlsxDrawingWriter::WriteThemeElements(const TThemeElements& elements,
                                            const TThemeKeptXml& kept) {
  writer_->WriteStartElement(u"themeElements");
  WriteClrScheme(*elements.Get_ColorScheme(), kept);
  WriteFontScheme(*elements.Get_FontScheme(), kept);
  WriteFmtScheme(*elements.Get_FormatScheme());
  writer_->WriteFutureStorage(kept.ThemeElements);
  writer_->WriteEndElement();
}

// Colours.

void TXlsxDrawingWriter::WriteClrScheme(const TThemeColorScheme& scheme,
                                        const TThemeKeptXml& kept) {
  // Writes the twelve slots in the order of kSchemeSlots, whatever order the scheme stores them
  // in, and then the kept XML of the colour scheme.
  writer_->WriteStartElement(u"clrScheme");
  writer_->WriteAtt(u"name", scheme.Get_Name());
  for (const TSchemeSlot& slot : kSchemeSlots) WriteColorDef(slot.Name, scheme.Get_Item(slot.Slot));
  writer_->WriteFutureStorage(kept.ColorScheme);
  writer_->WriteEndElement();
}

// Wraps a colour in its slot element, such as dk1; the overload without a name writes the colour
// inside it.
void TXlsxDrawingWriter::WriteColorDef(UStringView slotName, const TDrawingColor& color) {
  writer_->WriteStartElement(slotName);
  WriteColorDef(color);
  writer_->WriteEndElement();
}

// The helper chosen here opens the colour's element and leaves it open, so that the transforms
// become its children; the last line closes it. A new colour kind needs a helper that keeps to
// this.
void TXlsxDrawingWriter::WriteColorDef(const TDrawingColor& color) {
  switch (color.ColorType) {
    case TDrawingColorType::HSL:
      WriteHslClr(color);
      break;
    case TDrawingColorType::Preset:
      WritePrstClr(color);
      break;
    case TDrawingColorType::RGB:
      WriteSrgbClr(color);
      break;
    case TDrawingColorType::scRGB:
      WriteScrgbClr(color);
      break;
    case TDrawingColorType::System:
      WriteSysClr(color);
      break;
    case TDrawingColorType::Theme:
      WriteSchemeClr(color);
      break;
    default:
      XlsMessages::ThrowException(0);
  }
  // Written in list order, because transforms apply one after another and a different order can
  // give a different colour.
  for (const TColorTransform& transform : color.Transforms) WriteColorTransform(transform);
  writer_->WriteEndElement();
}

// Hue goes out as an angle and the other two as percentages, so their attributes take different
// writer calls.
void TXlsxDrawingWriter::WriteHslClr(const TDrawingColor& color) {
  writer_->WriteStartElement(u"hslClr");
  writer_->WriteAttAsAngle(u"hue", color.HSL.Hue);
  writer_->WriteAttPercent(u"sat", color.HSL.Sat);
  writer_->WriteAttPercent(u"lum", color.HSL.Lum);
}

void TXlsxDrawingWriter::WritePrstClr(const TDrawingColor& color) {
  writer_->WriteStartElement(u"prstClr");
  writer_->WriteAtt(u"val", GetPresetColor(color.Preset));
}

// Opens the element for WriteColorDef to close. The value is six hex digits, as in "FF8000"; an
// alpha would have to come from a transform.
void TXlsxDrawingWriter::WriteSrgbClr(const TDrawingColor& color) {
  writer_->WriteStartElement(u"srgbClr");
  writer_->WriteAtt(u"val", UpperHex6(RgbOf(color.RGB)));
}

// The components are written as percentages, not as hex digits like those of srgbClr.
void TXlsxDrawingWriter::WriteScrgbClr(const TDrawingColor& color) {
  writer_->WriteStartElement(u"scrgbClr");
  writer_->WriteAttPercent(u"r", color.ScRGB.ScR);
  writer_->WriteAttPercent(u"g", color.ScRGB.ScG);
  writer_->WriteAttPercent(u"b", color.ScRGB.ScB);
}

// Writes the symbolic name together with the RGB value GetSystemColor gives for it now, so a
// consumer that cannot resolve the name still has a colour.
void TXlsxDrawingWriter::WriteSysClr(const TDrawingColor& color) {
  writer_->WriteStartElement(u"sysClr");
  writer_->WriteAtt(u"val", GetSysColor(color.System));
  writer_->WriteAtt(u"lastClr", UpperHex6(RgbOf(TDrawingColor::GetSystemColor(color.System))));
}

void TXlsxDrawingWriter::WriteSchemeClr(const TDrawingColor& color) {
  writer_->WriteStartElement(u"schemeClr");
  writer_->WriteAtt(u"val", GetThemeColor(color.Theme));
}

// Gives null for a number outside the table, so the caller decides what that means. The pointer
// leads into a constant table and needs no freeing.
const TXlsxDrawingWriter::TTransformDef* TXlsxDrawingWriter::GetTransformDef(
    TColorTransformType type) {
  const auto kind = static_cast<int32_t>(type);
  if (kind < 0 || kind >= static_cast<int32_t>(kTransforms.size())) return nullptr;
  return &kTransforms[static_cast<size_t>(kind)];
}

void TXlsxDrawingWriter::WriteColorTransform(const TColorTransform& transform) {
  const TTransformDef* found = GetTransformDef(transform.TransformType);
  // An unknown transform is an internal error; leaving it out silently would change the colour.
  // The check comes before its element is opened.
  if (!found) TVzMessages::ThrowException(VzErr::InternalError);
  const TTransformDef& def = *found;
  // A transform such as "gray" has neither attribute nor child. Passing false opens its element
  // eagerly, as the custom property sink does for an empty value.
  if (def.Value == TTransformValue::None) {
    writer_->WriteStartElement(def.Name, false);
  } else {
    writer_->WriteStartElement(def.Name);
    if (def.Value == TTransformValue::Angle)
      writer_->WriteAttAsAngle(u"val", transform.Value);
    else
      writer_->WriteAttPercent(u"val", transform.Value);
  }
  writer_->WriteEndElement();
}

// Fonts.

void TXlsxDrawingWriter::WriteFontScheme(const TThemeFontScheme& scheme,
                                         const TThemeKeptXml& kept) {
  writer_->WriteStartElement(u"fontScheme");
  writer_->WriteAtt(u"name", scheme.Get_Name());
  WriteFontDef(u"majorFont", scheme, *scheme.Get_MajorFont(), kept);
  WriteFontDef(u"minorFont", scheme, *scheme.Get_MinorFont(), kept);
  writer_->WriteFutureStorage(kept.FontScheme);
  writer_->WriteEndElement();
}

// Writes the three base typefaces, then one `font` element for each script the font lists, then
// the kept XML that belongs to it.
void TXlsxDrawingWriter::WriteFontDef(UStringView name, const TThemeFontScheme& scheme,
                                      const TThemeFont& font, const TThemeKeptXml& kept) {
  writer_->WriteStartElement(name);
  WriteLatin(font.Latin);
  WriteEastAsian(font.EastAsian);
  WriteComplexScript(font.ComplexScript);
  for (const UString& script : font.GetFontScripts()) WriteFont(script, font.GetFont(script));
  // Compares addresses and not contents, so two equal fonts are still told apart. The font has to
  // be the scheme's own object: a copy would match neither and raise the error.
  if (&font == scheme.Get_MajorFont())
    writer_->WriteFutureStorage(kept.MajorFont);
  else if (&font == scheme.Get_MinorFont())
    writer_->WriteFutureStorage(kept.MinorFont);
  else
    XlsMessages::ThrowException(0);
  writer_->WriteEndElement();
}

void TXlsxDrawingWriter::WriteLatin(const TThemeTextFont& font) {
  WriteThemeTextFont(u"latin", font);
}
void TXlsxDrawingWriter::WriteEastAsian(const TThemeTextFont& font) {
  WriteThemeTextFont(u"ea", font);
}
void TXlsxDrawingWriter::WriteComplexScript(const TThemeTextFont& font) {
  WriteThemeTextFont(u"cs", font);
}

// Shared by latin, ea and cs, which have the same attributes. The element is opened eagerly,
// because the schema wants the three present even for a font that names little.
void TXlsxDrawingWriter::WriteThemeTextFont(UStringView name, const TThemeTextFont& font) {
  writer_->WriteStartElement(name, false);
  writer_->WriteAtt(u"typeface", font.Typeface, false);
  writer_->WriteAtt(u"panose", font.Panose);
  // Zero is taken as "not given" and leaves the attribute out.
  if (font.PitchFamily != 0) writer_->WriteAtt(u"pitchFamily", font.PitchFamily);
  writer_->WriteEndElement();
}

// Names the typeface for one script; WriteFontDef calls it once per script, after the three base
// typefaces.
void TXlsxDrawingWriter::WriteFont(const UString& script, const UString& typeface) {
  writer_->WriteStartElement(u"font");
  writer_->WriteAtt(u"script", script);
  writer_->WriteAtt(u"typeface", typeface);
  writer_->WriteEndElement();
}

// Format scheme.

void TXlsxDrawingWriter::WriteFmtScheme(const TThemeFormatScheme& scheme) {
  // The schema fixes the order of the four lists, and the background fills come last, apart from
  // the ordinary fills.
  writer_->WriteStartElement(u"fmtScheme");
  writer_->WriteAtt(u"name", scheme.Get_Name());
  WriteFillStyleLst(scheme.Get_FillStyleList());
  WriteLnStyleLst(scheme.Get_LineStyleList());
  WriteEffectStyleLst(scheme.Get_EffectStyleList());
  WriteBgFillStyleLst(scheme.Get_BkFillStyleList());
  writer_->WriteEndElement();
}

// Differs from the background list in the element's name and in the defaults that fill its gaps.
void TXlsxDrawingWriter::WriteFillStyleLst(const TFillStyleList& list) {
  WriteGenericFillStyle(u"fillStyleLst", list, false);
}

void TXlsxDrawingWriter::WriteBgFillStyleLst(const TFillStyleList& list) {
  WriteGenericFillStyle(u"bgFillStyleLst", list, true);
}

void TXlsxDrawingWriter::WriteGenericFillStyle(UStringView listName, const TFillStyleList& list,
                                               bool background) {
  writer_->WriteStartElement(listName, false);
  // The schema asks for at least three entries. A list of one is filled up with the defaults for 1
  // and 2, and a list of five is written in full.
  const int32_t count = std::max(3, list.Get_Count());
  for (int32_t i = 0; i < count; ++i) {
    // A null entry inside the list is replaced as well, by the default for its own position, so
    // the positions of the others do not shift.
    IFillStyle fill = i < list.Get_Count() ? list.Get_Item(i) : nullptr;
    if (!fill)
      fill = background ? TFillStyleList::GetDefaultBkFillStyle(i)
                        : TFillStyleList::GetDefaultFillStyle(i);
    WriteFill(fill, true);
  }
  writer_->WriteEndElement();
}

// A null fill writes nothing, which leaves the fill unspecified; a fill of type NoFill writes an
// element that says there is none. With `enabled` false the second form is used whatever the fill
// is.
void TXlsxDrawingWriter::WriteFill(const IFillStyle& fill, bool enabled) {
  if (!fill) return;
  const TFillStyleType type = enabled ? fill->Get_FillStyleType() : TFillStyleType::NoFill;
  switch (type) {
    case TFillStyleType::NoFill:
      writer_->WriteStartElement(u"noFill", false);
      break;
    case TFillStyleType::Solid: {
      const auto* solid = dynamic_cast<const TSolidFill*>(fill.get());
      // The type number and the object's class have to agree. The check comes before the element
      // is opened, and the other cases follow the same pattern.
      if (!solid) TVzMessages::ThrowException(VzErr::InternalError);
      // From here the kinds share one shape: the case opens the element and fills it, and the
      // single call after the switch closes it.
      writer_->WriteStartElement(u"solidFill", false);
      WriteColorDef(solid->Get_Color());
      break;
    }
    case TFillStyleType::Gradient: {
      const auto* gradient = dynamic_cast<const TGradientFill*>(fill.get());
      if (!gradient) TVzMessages::ThrowException(VzErr::InternalError);
      writer_->WriteStartElement(u"gradFill", false);
      WriteGradientFill(*gradient);
      break;
    }
    case TFillStyleType::Picture: {
      const auto* blip = dynamic_cast<const TBlipFill*>(fill.get());
      if (!blip) TVzMessages::ThrowException(VzErr::InternalError);
      writer_->WriteStartElement(u"blipFill", false);
      WriteBlipFill(*blip);
      break;
    }
    case TFillStyleType::Pattern: {
      const auto* pattern = dynamic_cast<const TPatternFill*>(fill.get());
      if (!pattern) TVzMessages::ThrowException(VzErr::InternalError);
      writer_->WriteStartElement(u"pattFill", false);
      WritePatternFill(*pattern);
      break;
    }
    // A group fill takes its look from the enclosing group, so the bare element is enough.
    case TFillStyleType::Group:
      writer_->WriteStartElement(u"grpFill", false);
      break;
    default:
      TVzMessages::ThrowException(VzErr::InternalError);
  }
  writer_->WriteEndElement();
}

// Continues the gradFill element WriteFill has open, so the two attributes have to come before the
// stops.
void TXlsxDrawingWriter::WriteGradientFill(const TGradientFill& fill) {
  if (fill.Get_Flip() != TFlipMode::None) writer_->WriteAtt(u"flip", GetFlip(fill.Get_Flip()));
  writer_->WriteAtt(u"rotWithShape", fill.Get_RotateWithShape());
  WriteGsLst(fill.Get_GradientStops());
  const TDrawingGradientDef* def = fill.Get_GradientDef();
  // The gradient is linear or along a path, and the class of its definition decides. A definition
  // that is neither, or null, writes no direction element.
  if (const auto* linear = dynamic_cast<const TDrawingLinearGradient*>(def))
    WriteLinGrad(*linear);
  else if (const auto* path = dynamic_cast<const TDrawingPathGradient*>(def))
    WritePathGrad(*path);
  if (fill.Get_TileRect()) WriteRelativeRect(u"tileRect", *fill.Get_TileRect());
}

// The stops keep the order of the collection; they are not sorted by position here. Each colour
// stands inside its stop, after the position attribute.
void TXlsxDrawingWriter::WriteGsLst(const TDrawingGradientStops& stops) {
  writer_->WriteStartElement(u"gsLst");
  for (const TDrawingGradientStop& stop : stops) {
    writer_->WriteStartElement(u"gs");
    writer_->WriteAttPercent(u"pos", stop.Position);
    WriteColorDef(stop.Color);
    writer_->WriteEndElement();
  }
  writer_->WriteEndElement();
}

void TXlsxDrawingWriter::WriteLinGrad(const TDrawingLinearGradient& gradient) {
  writer_->WriteStartElement(u"lin");
  writer_->WriteAttAsAngle(u"ang", gradient.Get_Angle());
  writer_->WriteAtt(u"scaled", gradient.Get_Scaled());
  writer_->WriteEndElement();
}

void TXlsxDrawingWriter::WritePathGrad(const TDrawingPathGradient& gradient) {
  writer_->WriteStartElement(u"path");
  writer_->WriteAtt(u"path", GetPathShadeType(gradient.Get_Path()));
  // The target rectangle is optional and is a child, so it follows the `path` attribute.
  if (gradient.Get_FillToRect()) WriteRelativeRect(u"fillToRect", *gradient.Get_FillToRect());
  writer_->WriteEndElement();
}

// An absent edge means zero, so zero edges are left out. The element is opened eagerly, because a
// rectangle of four zeros still has to appear: WriteStretch depends on that for a picture
// stretched over the whole area.
void TXlsxDrawingWriter::WriteRelativeRect(UStringView name, const TDrawingRelativeRect& rect) {
  writer_->WriteStartElement(name, false);
  if (rect.Left != 0) writer_->WriteAttPercent(u"l", rect.Left);
  if (rect.Top != 0) writer_->WriteAttPercent(u"t", rect.Top);
  if (rect.Right != 0) writer_->WriteAttPercent(u"r", rect.Right);
  if (rect.Bottom != 0) writer_->WriteAttPercent(u"b", rect.Bottom);
  writer_->WriteEndElement();
}

// Continues the open pattFill element: first the preset name as an attribute, then the foreground
// and background in the schema's order, each colour in its own wrapper.
void TXlsxDrawingWriter::WritePatternFill(const TPatternFill& fill) {
  writer_->WriteAtt(u"prst", GetDrawingPattern(fill.Get_Pattern()));
  writer_->WriteStartElement(u"fgClr");
  WriteColorDef(fill.Get_Foreground());
  writer_->WriteEndElement();
  writer_->WriteStartElement(u"bgClr");
  WriteColorDef(fill.Get_Background());
  writer_->WriteEndElement();
}

// Continues the open blipFill element. Attributes come first, then the picture, the part of it to
// show, and the way it fills the area.
void TXlsxDrawingWriter::WriteBlipFill(const TBlipFill& fill) {
  if (fill.Get_Dpi() != 0) writer_->WriteAtt(u"dpi", fill.Get_Dpi());
  writer_->WriteAtt(u"rotWithShape", fill.Get_RotateWithShape());
  if (fill.Get_Blip()) WriteBlip(*fill.Get_Blip());
  if (fill.Get_SourceRect()) WriteSrcRect(*fill.Get_SourceRect());
  // Tiling and stretching exclude each other in the schema; if the fill has both, the tile wins.
  if (const TBlipTile* tile = fill.Get_Tile())
    WriteTile(*tile);
  else if (const TBlipStretch* stretch = fill.Get_Stretch())
    WriteStretch(*stretch);
}

void TXlsxDrawingWriter::WriteBlip(const TBlip& blip) {
  writer_->WriteStartElement(u"blip");
  writer_->WriteAtt(u"cstate", GetCompressionState(blip.Compression));
  // A position of zero or more means the picture is in the store and already has a number. A
  // negative one means a loose picture, which is numbered and written here.
  const bool inStore = blip.StorePosition >= 0;
  int32_t number = blip.StorePosition;
  if (!inStore) {
    // Advances the counter itself, so the next loose picture gets a new number: from 5 this one
    // becomes 6, and a PNG is named "image6.png". The same loose picture written twice gets two
    // numbers and two parts.
    if (__builtin_add_overflow(pictureNumber_, 1, &pictureNumber_))
      throw EIntOverflow(u"Integer overflow");
    number = pictureNumber_;
  }
  const UString fileName = GetMediaFileName(number, blip.ContentType);
  // Written for every use, even when the relationship exists already, since each blip element
  // needs its own reference. The number has to be the one the relationship id is made from below.
  writer_->WriteRelationship(u"embed", number);
  // A part that shows the same stored picture twice relates it once.
  if (relatedPictures_.insert(number).second) {
    // The target is relative to the part being written and goes one folder up into media, so it
    // fits parts that lie in a folder beside it.
    writer_->CreateRelationshipToUri(u"../media/" + fileName, 0, namespaces_->ImageRel,
                                     writer_->GetRId(number));
  }
  // The bytes of a stored picture are not written here, just related. A loose picture becomes a
  // part of its own while the current part is still open. Its address is resolved against the
  // current part: from a folder /xl/theme, "../media/image6.png" leads to /xl/media/image6.png.
  if (!inStore) {
    writer_->PushWritePart(
        TOpenXmlManager::ResolvePartUri(writer_->Get_CurrentUri(), u"../media/" + fileName),
        blip.ContentType, blip.Data);
  }
  // The transforms are children of the blip, so they follow its attributes.
  for (const TBlipTransform& transform : blip.Transforms) WriteBlipTransform(transform);
  writer_->WriteEndElement();
}

// Only the colour change is modelled. Another transform goes out as the XML it carries, in its
// place in the list.
void TXlsxDrawingWriter::WriteBlipTransform(const TBlipTransform& transform) {
  if (!transform.ColorChange) {
    writer_->WriteRaw(transform.RawXml);
    return;
  }
  WriteColorChange(*transform.ColorChange);
}

void TXlsxDrawingWriter::WriteColorChange(const TBlipTransform::TColorChange& change) {
  // The elements below name no prefix, and this sets "a" for them whatever default the writer has
  // at this point.
  TDefaultPrefixGuard prefix(*writer_, u"a");
  writer_->WriteStartElement(u"clrChange");
  // Written only when false, because an absent attribute means true.
  if (!change.UseAlpha) writer_->WriteAtt(u"useA", false);
  writer_->WriteStartElement(u"clrFrom");
  WriteColorDef(change.From);
  writer_->WriteEndElement();
  writer_->WriteStartElement(u"clrTo");
  WriteColorDef(change.To);
  writer_->WriteEndElement();
  writer_->WriteEndElement();
}

void TXlsxDrawingWriter::WriteSrcRect(const TDrawingRelativeRect& rect) {
  WriteRelativeRect(u"srcRect", rect);
}

// Offsets are written as plain numbers and scales as percentages; the flip and alignment names
// fall back to "none" and "tl" for values outside their tables.
void TXlsxDrawingWriter::WriteTile(const TBlipTile& tile) {
  writer_->WriteStartElement(u"tile");
  writer_->WriteAtt(u"tx", tile.OffsetX);
  writer_->WriteAtt(u"ty", tile.OffsetY);
  writer_->WriteAttPercent(u"sx", tile.ScaleX);
  writer_->WriteAttPercent(u"sy", tile.ScaleY);
  writer_->WriteAtt(u"flip", GetFlip(tile.Flip));
  writer_->WriteAtt(u"algn", GetAlign(tile.Align));
  writer_->WriteEndElement();
}

// The inner rectangle is written even when its edges are all zero, which stretches the picture
// over the full area.
void TXlsxDrawingWriter::WriteStretch(const TBlipStretch& stretch) {
  writer_->WriteStartElement(u"stretch");
  WriteRelativeRect(u"fillRect", stretch.FillRect);
  writer_->WriteEndElement();
}

// Lines.

void TXlsxDrawingWriter::WriteLnStyleLst(const TLineStyleList& list) {
  writer_->WriteStartElement(u"lnStyleLst", false);
  // The same minimum of three as for the fills. GetItemOrDefault supplies the missing entries, so
  // this loop needs no default of its own.
  const int32_t count = std::max(3, list.Get_Count());
  for (int32_t i = 0; i < count; ++i) {
    WriteLn(list.GetItemOrDefault(i));
  }
  writer_->WriteEndElement();
}

// A null line writes nothing, and an unset property writes no attribute or child, so it stays
// unspecified instead of being fixed to a default. The order is the schema's: attributes, fill,
// dash, join, arrows.
void TXlsxDrawingWriter::WriteLn(const ILineStyle& line) {
  if (!line) return;
  writer_->WriteStartElement(u"ln");
  if (line->Get_Width()) writer_->WriteAtt(u"w", *line->Get_Width());
  if (line->Get_LineCap()) writer_->WriteAtt(u"cap", GetLineCap(*line->Get_LineCap()));
  if (line->Get_CompoundLineType())
    writer_->WriteAtt(u"cmpd", GetCompoundLineStyle(*line->Get_CompoundLineType()));
  if (line->Get_PenAlign()) writer_->WriteAtt(u"algn", GetPenAlign(*line->Get_PenAlign()));
  // A line without a fill object writes no fill element, since WriteFill passes over null.
  WriteFill(line->Get_Fill(), true);
  if (line->Get_Dashing()) {
    writer_->WriteStartElement(u"prstDash");
    writer_->WriteAtt(u"val", GetDashing(*line->Get_Dashing()));
    writer_->WriteEndElement();
  }
  if (line->Get_Join()) {
    // The kind of join is told by the element's name alone. These elements have no attributes, so
    // they are opened eagerly.
    switch (*line->Get_Join()) {
      case TLineJoin::Bevel:
        writer_->WriteStartElement(u"bevel", false);
        break;
      case TLineJoin::Miter:
        writer_->WriteStartElement(u"miter", false);
        break;
      case TLineJoin::Round:
        writer_->WriteStartElement(u"round", false);
        break;
    }
    writer_->WriteEndElement();
  }
  if (line->Get_HeadArrow()) WriteArrow(u"headEnd", *line->Get_HeadArrow());
  if (line->Get_TailArrow()) WriteArrow(u"tailEnd", *line->Get_TailArrow());
  // The line's further elements are kept as XML and go out unchanged after the modelled ones,
  // still inside `ln`.
  for (const UString& extra : TLineStyle::TLineStyle_FExtra(line)) writer_->WriteRaw(extra);
  writer_->WriteEndElement();
}

// An arrow of style None gives no element at all, so its width and length are dropped as well.
void TXlsxDrawingWriter::WriteArrow(UStringView name, const TLineArrow& arrow) {
  if (arrow.Style == TArrowStyle::None) return;
  writer_->WriteStartElement(name);
  writer_->WriteAtt(u"type", GetArrowType(arrow.Style));
  writer_->WriteAtt(u"w", GetArrowWidth(arrow.Width));
  writer_->WriteAtt(u"len", GetArrowLen(arrow.Len));
  writer_->WriteEndElement();
}

// A list read from a file goes back as its own XML; the built-in text stands in when there is
// none. Both bypass the element writer, so the prefix they use has to be bound by the surrounding
// document.
void TXlsxDrawingWriter::WriteEffectStyleLst(const TEffectStyleList& list) {
  writer_->WriteRaw(list.Xml.empty() ? DefaultEffectStyleLst() : list.Xml);
}

// Names.

UString TXlsxDrawingWriter::GetSysColor(TSystemColor color) {
  // The enum counts from 1, so 1 finds entry 0. A value of 0 becomes -1 and gives an empty name.
  return NameAt(kSystemColorNames, static_cast<int64_t>(color) - 1, u"");
}

// Shifted by one like the system colours: 140 finds the last entry, and 0 gives an empty name.
UString TXlsxDrawingWriter::GetPresetColor(TPresetColor color) {
  return NameAt(kPresetColorNames, static_cast<int64_t>(color) - 1, u"");
}

UString TXlsxDrawingWriter::GetThemeColor(TThemeColor color) {
  static constexpr std::array<const char16_t*, 13> kNames = {
      u"phClr",   u"lt1",     u"dk1",     u"lt2",     u"dk2",   u"accent1", u"accent2",
      u"accent3", u"accent4", u"accent5", u"accent6", u"hlink", u"folHlink"};
  // Shifted the other way, because the numbering starts at -1 for "phClr": 0 is "lt1" and 11 is
  // "folHlink".
  return NameAt(kNames, static_cast<int64_t>(color) + 1, u"");
}

// Takes the number without a shift. One outside 0 to 53 becomes "cross", so a pattern fill still
// has a valid name.
UString TXlsxDrawingWriter::GetDrawingPattern(int32_t pattern) {
  return NameAt(kPatternNames, pattern, u"cross");
}

UString TXlsxDrawingWriter::GetAlign(TDrawingAlignment align) {
  // Runs row by row from the top left: 0 is "tl", 4 the centre and 8 "br".
  static constexpr std::array<const char16_t*, 9> kNames = {u"tl", u"t",  u"tr", u"l", u"ctr",
                                                            u"r",  u"bl", u"b",  u"br"};
  return NameAt(kNames, static_cast<int64_t>(align), u"tl");
}

UString TXlsxDrawingWriter::GetCompressionState(TBlipCompression state) {
  // Entry 0 is empty on purpose: that state has no name to write, and the fallback is the same.
  static constexpr std::array<const char16_t*, 5> kNames = {u"", u"email", u"screen", u"print",
                                                            u"hqprint"};
  return NameAt(kNames, static_cast<int64_t>(state), u"");
}

UString TXlsxDrawingWriter::GetDefaultExt(UStringView contentType) {
  static constexpr std::array<std::pair<UStringView, UStringView>, 8> kExtensions = {{
      {u"image/bmp", u".bmp"},
      {u"image/gif", u".gif"},
      {u"image/jpeg", u".jpeg"},
      {u"image/pict", u".pic"},
      {u"image/png", u".png"},
      {u"image/tiff", u".tiff"},
      {u"image/x-emf", u".emf"},
      {u"image/x-wmf", u".wmf"},
  }};
  // The comparison is exact, including case. An unlisted type gives an empty extension, so its
  // file is named without one, as in "image7".
  for (const auto& [type, ext] : kExtensions)
    if (type == contentType) return UString(ext);
  return {};
}

// Both the relationship's target and the part's own address are built from this one result;
// computing it in one place keeps them the same.
UString TXlsxDrawingWriter::GetMediaFileName(int32_t number, UStringView contentType) {
  return u"image" + rtl::IntToStr(number) + GetDefaultExt(contentType);
}

UString TXlsxDrawingWriter::GetFlip(TFlipMode flip) {
  // The numbers behave like two flags: 1 is x, 2 is y, and 3 is both.
  static constexpr std::array<const char16_t*, 4> kNames = {u"none", u"x", u"y", u"xy"};
  return NameAt(kNames, static_cast<int64_t>(flip), u"none");
}

UString TXlsxDrawingWriter::GetPathShadeType(TPathShadeType path) {
  // The entries follow the enum from 0, and a value outside it falls back to "shape", the first.
  static constexpr std::array<const char16_t*, 3> kNames = {u"shape", u"circle", u"rect"};
  return NameAt(kNames, static_cast<int64_t>(path), u"shape");
}

UString TXlsxDrawingWriter::GetArrowType(TArrowStyle style) {
  // WriteArrow returns before this for None, so "none" is reached from there only as the fallback.
  static constexpr std::array<const char16_t*, 6> kNames = {u"none",    u"triangle", u"stealth",
                                                            u"diamond", u"oval",     u"arrow"};
  return NameAt(kNames, static_cast<int64_t>(style), u"none");
}

// The model numbers arrow sizes small, medium, large; the reader maps "sm", "med", "lg" back the
// same way, so the two stay consistent.
UString TXlsxDrawingWriter::GetArrowWidth(TArrowWidth width) {
  static constexpr std::array<const char16_t*, 3> kNames = {u"sm", u"med", u"lg"};
  // The fallback is the middle size and not the first entry.
  return NameAt(kNames, static_cast<int64_t>(width), u"med");
}

// The names equal those of the width, but the length has an enum of its own and hence a separate
// table.
UString TXlsxDrawingWriter::GetArrowLen(TArrowLen len) {
  static constexpr std::array<const char16_t*, 3> kNames = {u"sm", u"med", u"lg"};
  return NameAt(kNames, static_cast<int64_t>(len), u"med");
}

UString TXlsxDrawingWriter::GetDashing(TLineDashing dashing) {
  // The system dashes come before the plain ones, so "sysDash" is 1 while "dash" is 6. The order
  // follows the enum and not the length of the dashes.
  static constexpr std::array<const char16_t*, 11> kNames = {
      u"solid", u"sysDash", u"sysDot",  u"sysDashDot", u"sysDashDotDot", u"dot",
      u"dash",  u"lgDash",  u"dashDot", u"lgDashDot",  u"lgDashDotDot"};
  return NameAt(kNames, static_cast<int64_t>(dashing), u"solid");
}

UString TXlsxDrawingWriter::GetLineCap(TLineCap cap) {
  static constexpr std::array<const char16_t*, 3> kNames = {u"rnd", u"sq", u"flat"};
  // The fallback "flat" is the last entry, number 2; number 0 is the round cap.
  return NameAt(kNames, static_cast<int64_t>(cap), u"flat");
}

UString TXlsxDrawingWriter::GetCompoundLineStyle(TCompoundLineType type) {
  // The index is the enum's number from 0: one line, two, the two uneven pairs, then three. A
  // value outside falls back to the single line.
  static constexpr std::array<const char16_t*, 5> kNames = {u"sng", u"dbl", u"thickThin",
                                                            u"thinThick", u"tri"};
  return NameAt(kNames, static_cast<int64_t>(type), u"sng");
}

UString TXlsxDrawingWriter::GetPenAlign(TPenAlignment align) {
  // Two positions exist, centred on the edge and inside it; other values count as centred.
  static constexpr std::array<const char16_t*, 2> kNames = {u"ctr", u"in"};
  return NameAt(kNames, static_cast<int64_t>(align), u"ctr");
}
