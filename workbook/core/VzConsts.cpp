/*
 * Holds the process-wide settings in one private object and converts between stored integers and
 * the values the engine works with. The getters and setters of TVivuZedConfig reach that object
 * through Config(), and the two ZLib getters pass its compression settings through
 * ConvertZLibCompressionLevel on each call, so a changed setting counts from the next call. The
 * remaining functions keep no state: one looks up parameter names, two translate sheet visibility
 * to and from option bits.
 */
#include "workbook/core/VzConsts.h"

#include <array>

namespace {

struct TConfig {
  double twipsPerPixel = 15.0;
  double dpiForImages = 96.0;
  double dpiForReadingImages = 0.0;
  int32_t xlsxCompression = 0;
  int32_t pdfPngCompression = 0;
};

TConfig& Config() {
  static TConfig config;
  return config;
}

// Indexed by the numeric value of VzParam, so the order must follow the enum: SheetCount is 3 and
// takes the fourth entry. A name inserted out of step shifts every later one.
constexpr std::array<UStringView, 27> kParamNames = {
    u"ActiveSheet",
    u"SheetFrom",
    u"SheetDest",
    u"SheetCount",
    u"CellMergedIndex",
    u"NamedRangeIndex",
    u"ImageIndex",
    u"ObjectIndex",
    u"CommentIndex",
    u"SourceSheet",
    u"HyperLinkIndex",
    u"OutlineLevel",
    u"IgnoreCase",
    u"AutoShapeIndex",
    u"ChartIndex",
    u"SeriesIndex",
    u"ConditionalFormatIndex",
    u"PercentOfUsedSheet",
    u"Level",
    u"PageScale",
    u"DataValidationIndex",
    u"FormatIndex",
    u"NumberOfThreads",
    u"Index",
    u"FirstSheetVisible",
    u"ScreenScaling",
    u"Position",
};

constexpr int32_t kHiddenBit = 1;
constexpr int32_t kVeryHiddenBit = 2;

}  // namespace

int32_t TVzConsts::XlsxCompressionLevelZLib() {
  return ConvertZLibCompressionLevel(Config().xlsxCompression);
}

int32_t TVzConsts::PdfPngCompressionLevelZLib() {
  return ConvertZLibCompressionLevel(Config().pdfPngCompression);
}

double TVivuZedConfig::TwipsPerPixel() { return Config().twipsPerPixel; }
double TVivuZedConfig::Get_DpiForImages() { return Config().dpiForImages; }
double TVivuZedConfig::Get_DpiForReadingImages() { return Config().dpiForReadingImages; }
int32_t TVivuZedConfig::XlsxCompressionLevel() { return Config().xlsxCompression; }
int32_t TVivuZedConfig::PdfPngCompressionLevel() { return Config().pdfPngCompression; }
void TVivuZedConfig::SetXlsxCompressionLevel(int32_t setting) {
  Config().xlsxCompression = setting;
}
void TVivuZedConfig::SetPdfPngCompressionLevel(int32_t setting) {
  Config().pdfPngCompression = setting;
}
void TVivuZedConfig::ResetForTests() { Config() = TConfig(); }

// Setters store their argument unchecked; the default branch here absorbs odd values, so 0, 7 or
// -1 all give 2.
int32_t ConvertZLibCompressionLevel(int32_t setting) {
  switch (setting) {
    case 1:
      return 1;
    case 2:
      return 0;
    case 3:
      return 3;
    default:
      return 2;
  }
}

UString TVzParamRTTI(VzParam value) {
  const auto i = static_cast<int32_t>(value);
  if (i < 0 || i >= static_cast<int32_t>(kParamNames.size())) return {};
  return UString(kParamNames[static_cast<size_t>(i)]);
}

TXlsSheetVisible SheetVisibleFromOptionBits(int32_t options) {
  switch (options & (kHiddenBit | kVeryHiddenBit)) {
    case kHiddenBit:
      return TXlsSheetVisible::Hidden;
    case kVeryHiddenBit:
      return TXlsSheetVisible::VeryHidden;
    default:
      return TXlsSheetVisible::Visible;
  }
}

int32_t SheetVisibleToOptionBits(int32_t options, TXlsSheetVisible visible) {
  // Both bits go first: setting bit 2 on a hidden sheet's 1 would give 3, which reads back as
  // Visible. Other bits survive.
  options &= ~(kHiddenBit | kVeryHiddenBit);
  if (visible == TXlsSheetVisible::Hidden) return options | kHiddenBit;
  if (visible == TXlsSheetVisible::VeryHidden) return options | kVeryHiddenBit;
  return options;
}
