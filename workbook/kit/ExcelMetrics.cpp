#include "workbook/kit/ExcelMetrics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPixelsPerPoint = 96.0 / 72.0;

// Character advances of a plain sans-serif face in 1/1000 em, for U+0020 to U+007E. Approximate
// proportions, enough to tell narrow letters from wide ones when a column is fitted.
constexpr int16_t kAsciiAdvance[95] = {
    278, 278, 355, 556, 556, 889, 667,  191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' '../
    556, 556, 556, 556, 556, 556, 556,  556, 556, 556,                                // 0..9
    278, 278, 584, 584, 584, 556, 1015,                                               // :..@
    667, 667, 722, 722, 667, 611, 778,  722, 278, 500, 667, 556, 833,                 // A..M
    722, 778, 667, 778, 722, 667, 611,  722, 667, 944, 667, 667, 611,                 // N..Z
    278, 278, 278, 469, 556, 333,                                                     // [..`
    556, 556, 500, 556, 556, 278, 556,  556, 222, 222, 500, 222, 833,                 // a..m
    556, 556, 556, 556, 333, 500, 278,  556, 500, 722, 500, 500, 500,                 // n..z
    334, 260, 334, 584};                                                              // {..~
// Advance of the digits in the table above: the table is scaled so that a digit is DigitWidth.
constexpr double kDigitAdvance = 556.0;
// Advances of characters outside the table: ideographs and full-width forms take a whole em,
// everything else the width of a digit.
constexpr double kWideAdvance = 1000.0;

// A face with fixed screen metrics at one size (twentieths of a point).
struct TFixedFace {
  const char16_t* Name;
  int32_t Size20;
  int32_t DigitWidth;
  int32_t RowHeight;
};
constexpr TFixedFace kArial10{u"Arial", 200, 7, 17};
constexpr TFixedFace kCalibri11{u"Calibri", 220, 7, 20};

bool IsWideChar(char16_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

double Advance(char16_t c) {
  if (c >= 0x20 && c <= 0x7E) return kAsciiAdvance[c - 0x20];
  if (IsWideChar(c)) return kWideAdvance;
  if (c >= 0xDC00 && c <= 0xDFFF) return 0;  // the low half of a pair adds nothing
  return kDigitAdvance;
}

int32_t RoundPositive(double value) { return static_cast<int32_t>(std::floor(value + 0.5)); }

// Calls `line` with each LF-separated line of `text`.
template <class F>
void ForEachLine(UStringView text, F line) {
  size_t start = 0;
  while (true) {
    const size_t end = text.find(u'\n', start);
    UStringView part =
        text.substr(start, end == UStringView::npos ? UStringView::npos : end - start);
    if (!part.empty() && part.back() == u'\r') part.remove_suffix(1);
    line(part);
    if (end == UStringView::npos) break;
    start = end + 1;
  }
}

// Lines one paragraph takes when broken at spaces to fit `limit` pixels.
int32_t WrappedLineCount(UStringView paragraph, const TVzFont& font, double limit) {
  int32_t lines = 1;
  double used = 0;
  const double space = TExcelMetrics::TextWidthInPixels(u" ", font);
  size_t pos = 0;
  while (pos <= paragraph.size()) {
    size_t end = paragraph.find(u' ', pos);
    if (end == UStringView::npos) end = paragraph.size();
    const double word = TExcelMetrics::TextWidthInPixels(paragraph.substr(pos, end - pos), font);
    if (used > 0 && used + space + word > limit) {
      ++lines;
      used = word;
    } else {
      used += (used > 0 ? space : 0) + word;
    }
    pos = end + 1;
  }
  return lines;
}

// Degrees of a rotation byte: 1..90 counter-clockwise, 91..180 clockwise (as 90 - value).
double RotationDegrees(uint8_t rotation) { return rotation <= 90 ? rotation : 90.0 - rotation; }

}  // namespace

TFontMetrics TExcelMetrics::GetMetrics(const TVzFont& font) {
  const bool calibri = rtl::SameTextAscii(font.Name, kCalibri11.Name);
  const TFixedFace& face = calibri ? kCalibri11 : kArial10;
  const int32_t size20 = (font.IsNull() || font.Size20 <= 0) ? face.Size20 : font.Size20;
  const double scale = static_cast<double>(size20) / face.Size20;
  const double boldScale = font.Style.Has(TVzFontStyle::Bold) ? 1.1 : 1.0;

  TFontMetrics m;
  m.DigitWidth = std::max(1, RoundPositive(face.DigitWidth * scale * boldScale));
  m.RowHeight = std::max(1, RoundPositive(face.RowHeight * scale));
  if (size20 == face.Size20) {
    m.DigitWidth = boldScale > 1 ? face.DigitWidth + 1 : face.DigitWidth;
    m.RowHeight = face.RowHeight;
  }
  // Scale the advance table so that a digit measures the (unrounded) digit width.
  m.PixelsPerEm = face.DigitWidth * scale * boldScale * 1000.0 / kDigitAdvance;
  return m;
}

int32_t TExcelMetrics::GetFont0Width(const TVzFont& font0) { return GetMetrics(font0).DigitWidth; }

int32_t TExcelMetrics::GetRowHeightInPixels(const TVzFont& font) {
  return GetMetrics(font).RowHeight;
}

int32_t TExcelMetrics::GetRowHeightInTwips(const TVzFont& font) {
  return GetRowHeightInPixels(font) * kTwipsPerPixel;
}

int32_t TExcelMetrics::DefColWidthAdapt(int32_t chars, const TVzFont& font0) {
  if (chars < 0) chars = 8;
  const int64_t digit = GetFont0Width(font0);
  const int64_t pixels = (chars * digit + kColumnPadding + 7) / 8 * 8;
  return static_cast<int32_t>(pixels * 256 / digit);
}

int32_t TExcelMetrics::DefColWidthChars(int32_t width, const TVzFont& font0) {
  if (width <= 0) return 0;
  const double digit = GetFont0Width(font0);
  const double pixels = width * digit / 256.0;
  int32_t chars = std::max(0, static_cast<int32_t>((pixels - kColumnPadding) / digit));
  // The rounding to 8 pixels is not exactly invertible: settle on the largest count that fits.
  while (DefColWidthAdapt(chars + 1, font0) <= width) ++chars;
  while (chars > 0 && DefColWidthAdapt(chars, font0) > width) --chars;
  return chars;
}

double TExcelMetrics::ColMult(const TVzFont& font0) { return 256.0 / GetFont0Width(font0); }

double TExcelMetrics::TextWidthInPixels(UStringView text, const TVzFont& font) {
  const TFontMetrics m = GetMetrics(font);
  double em = 0;
  for (const char16_t c : text) em += Advance(c);
  return em * m.PixelsPerEm / 1000.0;
}

int32_t TRowHeightCalc::CalcCellHeight(UStringView text, const TVzFormat& format, int32_t colWidth,
                                       const TVzFont& font0) {
  const TFontMetrics m = TExcelMetrics::GetMetrics(format.Font);
  const int32_t oneLine = m.RowHeight * TExcelMetrics::kTwipsPerPixel;
  if (text.empty()) return oneLine;
  if (format.Rotation == 255) {
    // Stacked letters: one line per character.
    return std::max<int32_t>(oneLine, static_cast<int32_t>(text.size()) * oneLine);
  }
  if (format.Rotation != 0) {
    double widest = 0;
    ForEachLine(text, [&](UStringView line) {
      widest = std::max(widest, TExcelMetrics::TextWidthInPixels(line, format.Font));
    });
    const double sine =
        std::abs(std::sin(RotationDegrees(format.Rotation) * std::numbers::pi / 180.0));
    const int32_t pixels = RoundPositive(widest * sine + m.RowHeight);
    return std::max(oneLine, pixels * TExcelMetrics::kTwipsPerPixel);
  }
  const double limit = colWidth > 0 ? colWidth * TExcelMetrics::GetFont0Width(font0) / 256.0 -
                                          TExcelMetrics::kColumnPadding
                                    : 0;
  int32_t lines = 0;
  ForEachLine(text, [&](UStringView line) {
    lines += (format.WrapText && limit > 0) ? WrappedLineCount(line, format.Font, limit) : 1;
  });
  return std::max(1, lines) * oneLine;
}

int32_t TColWidthCalc::CalcCellWidth(UStringView text, const TVzFormat& format,
                                     const TVzFont& font0) {
  if (text.empty()) return 0;
  const TFontMetrics m = TExcelMetrics::GetMetrics(format.Font);
  double pixels = 0;
  if (format.Rotation == 255) {
    pixels = m.DigitWidth * 1.5;
  } else {
    double widest = 0;
    int32_t lines = 0;
    ForEachLine(text, [&](UStringView line) {
      widest = std::max(widest, TExcelMetrics::TextWidthInPixels(line, format.Font));
      ++lines;
    });
    pixels = widest;
    if (format.Rotation != 0) {
      const double angle = RotationDegrees(format.Rotation) * std::numbers::pi / 180.0;
      pixels = std::abs(std::cos(angle)) * widest + std::abs(std::sin(angle)) * lines * m.RowHeight;
    }
  }
  pixels += TExcelMetrics::kColumnPadding + 9.0 * format.Indent;
  const int32_t digit = TExcelMetrics::GetFont0Width(font0);
  return static_cast<int32_t>(std::ceil(pixels) * 256 / digit);
}
