#pragma once
// Rendering of cell values through spreadsheet number formats, the way the spreadsheet shows them:
// sections and conditions, colours, literals and quoted text, the text section, digit placeholders
// with grouping, scaling, percent, exponents and fractions, date and time codes with elapsed
// counts and fractions of a second, locale and currency brackets. Every cell of a statement
// workbook reaches the converter as text made here, so the digits come from the exact value of
// the double, never from the C library.
//
// A format string is parsed once and kept in a cache together with a snapshot of the user's
// culture (TVivuZedFormatSettings::Current); TNumberFormatRenderer is the per-export object that
// owns such a cache, and the class functions of TVzNumberFormat share one process-wide renderer.

#include <cstdint>
#include <memory>

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/UString.h"
#include "workbook/core/CellValue.h"
#include "workbook/core/UIColor.h"
#include "workbook/core/_UMiscClasses.h"

class TExcelFile;

/// What kind of value a rendering receives. A formula is rendered through its cached result, so
/// the caller passes that result.
enum class TFormatInputKind : uint8_t { Empty, Number, DateTime, String, Boolean, Error };

/// A non-owning view of one cell value for the renderer. A String input points at a rich string
/// that must outlive the call.
struct TFormatInput {
  TFormatInputKind Kind = TFormatInputKind::Empty;
  double Number = 0;  // the number, or the date-time value of a DateTime input
  bool Boolean = false;
  int32_t ErrorCode = 0;  // a TVzFormulaErrorValue code
  const TRichString* Text = nullptr;

  static TFormatInput Empty() { return TFormatInput(); }
  static TFormatInput FromNumber(double value);
  static TFormatInput FromDateTime(rtl::TDateTime value);
  static TFormatInput FromBoolean(bool value);
  static TFormatInput FromError(int32_t code);
  static TFormatInput FromText(const TRichString& value);
  /// The input for a cell value that is not a formula (a formula is rendered through its cached
  /// result, which the cell-value overloads below resolve). `value` must outlive the input.
  static TFormatInput FromCellValue(const TCellValue& value);
};

/// The system long date ("[$-F800]") or long time ("[$-F400]") a section may ask for.
enum class TLocalDateTime : uint8_t { None = 0, LongDate = 1, LongTime = 2 };

namespace number_format_detail {
struct TCompiledFormat;
class TFormatCache;
}  // namespace number_format_detail

/// Renders many cells with one snapshot of the user's culture and one cache of parsed formats: the
/// delimited-text export makes one per sheet. Not thread-safe; cheap to create.
class TNumberFormatRenderer {
 public:
  /// Takes a copy of TVivuZedFormatSettings::Current now; later changes to the platform settings
  /// do not reach this renderer. `workbook` (may be null) answers the zero-hiding, 1904 and
  /// palette questions and must outlive the renderer.
  explicit TNumberFormatRenderer(const TExcelFile* workbook);
  /// The same with explicit settings instead of Current (tests, previews).
  TNumberFormatRenderer(const TExcelFile* workbook, const rtl::TFormatSettings& settings);
  ~TNumberFormatRenderer();
  TNumberFormatRenderer(const TNumberFormatRenderer&) = delete;
  TNumberFormatRenderer& operator=(const TNumberFormatRenderer&) = delete;

  /// Writes the text of `value` through `format` into `out` (replacing its content). `color` is
  /// changed only when the chosen section names a colour; `hasDate`/`hasTime`, when given, tell
  /// whether date or time codes were used. Never raises for any format string or value: a value
  /// no section accepts, or a date out of range, gives nineteen "#"; a number that is not finite
  /// gives "#NUM!".
  void Render(const TFormatInput& value, UStringView format, UString& out,
              TUIColor* color = nullptr, bool* hasDate = nullptr, bool* hasTime = nullptr);
  /// The same for a cell value; a formula renders its cached result.
  void Render(const TCellValue& value, UStringView format, UString& out, TUIColor* color = nullptr,
              bool* hasDate = nullptr, bool* hasTime = nullptr);
  /// The same for a plain number.
  void RenderNumber(double value, UStringView format, UString& out, TUIColor* color = nullptr);
  /// The settings the renderer uses.
  const rtl::TFormatSettings& Settings() const;
  /// Forgets every parsed format.
  void ClearCache();

 private:
  const number_format_detail::TCompiledFormat& Compiled(UStringView format);

  const TExcelFile* workbook_;
  std::unique_ptr<number_format_detail::TFormatCache> cache_;
};

/// Class functions of the renderer. They share one process-wide renderer (guarded by a lock) whose
/// culture snapshot is renewed whenever Current has changed since the last call.
struct TVzNumberFormat {
  TVzNumberFormat() = delete;

  /// The text of `value` through `format` (empty means General) as a rich string without runs,
  /// or the value's own rich string with its runs when the format leaves text alone. `color`
  /// changes only when the chosen section names a colour. Never raises.
  static TRichString FormatValue(const TFormatInput& value, UStringView format, TUIColor& color,
                                 const TExcelFile* workbook);
  /// The same with the colour dropped and the result as plain text.
  static UString FormatValue(const TFormatInput& value, UStringView format,
                             const TExcelFile* workbook);
  /// The same as the first, also telling whether date or time codes were used.
  static TRichString FormatValue(const TFormatInput& value, UStringView format, TUIColor& color,
                                 const TExcelFile* workbook, bool& hasDate, bool& hasTime);
  /// The cell-value forms of the three above: a formula renders its cached result.
  static TRichString FormatValue(const TCellValue& value, UStringView format, TUIColor& color,
                                 const TExcelFile* workbook);
  static UString FormatValue(const TCellValue& value, UStringView format,
                             const TExcelFile* workbook);
  static TRichString FormatValue(const TCellValue& value, UStringView format, TUIColor& color,
                                 const TExcelFile* workbook, bool& hasDate, bool& hasTime);
  /// True when rendering 0 through `format` uses date or time codes.
  static bool HasDateOrTime(UStringView format);
  /// The General format of a value with the current culture: ten significant digits below 1e10,
  /// eleven up to 1e11, six above; scientific outside the exponents -3 to that precision.
  static UString FormatEmptyFormat(const TFormatInput& value);
  /// Drops the process-wide renderer and its cache (tests).
  static void ResetCaches();

  // ---- regional date formats (from the current culture's short date and long time patterns)

  /// The short date pattern as number-format codes: "dd\.mm\.yyyy" for "dd.MM.yyyy"; "mm/dd/yyyy"
  /// when the pattern has no day, month or year letter.
  static UString Get_RegionalDateString();
  /// The regional date, a space, the hour ("hh" or "h"), the time separator and "mm".
  static UString Get_RegionalDateTimeString();
  /// The separator after the first run of date letters: "/" or "\" and the character.
  static UString GetDateSeparator(UStringView pattern);
  /// The separator after the first run of "h": ":", "\" and the character, or empty.
  static UString GetTimeSeparator(UStringView pattern);
  /// Whether the pattern writes hours with two digits (true without an hour letter).
  static bool DoubleDigitHour(UStringView pattern);
  static bool IsWindowsDateChar(char16_t c);
  static bool IsWindowsTimeChar(char16_t c);
};
