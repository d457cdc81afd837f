// The workbook file object: cells set from text and HTML, typed values stored, cells read by
// position and by index within their row, and the row and column questions the export asks.

#include <algorithm>

#include "rtl/FormatSettings.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/TextToValue.h"
#include "workbook/core/VivuZedFormatSettings.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/core/_UVivuZedHtml.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/XlsWorkbookTableFormulas.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/formats/XlsFormatRecords.h"
#include "workbook/model/globals/XlsSheetInfo.h"

namespace {

// These are ids, not format strings. ChangeCellFormat compares and stores strings, so an id is
// turned into one through TFormatRecordList::GetInternalFormat before it reaches a cell format.
constexpr int32_t kFormatPercent = 9;
constexpr int32_t kFormatPercentDecimals = 10;
constexpr int32_t kFormatScientific = 11;
constexpr int32_t kFormatShortDate = 14;
constexpr int32_t kFormatMonthYear = 17;
constexpr int32_t kFormatTimeAmPm = 18;
constexpr int32_t kFormatTimeSecondsAmPm = 19;
constexpr int32_t kFormatTime = 20;
constexpr int32_t kFormatTimeSeconds = 21;
constexpr int32_t kFormatDateTime = 22;

/// Occurrences of `separator` in `text` from `start`, counting at most 3. `next` receives where
/// a following search starts: the start of the text when the hits ran out, after the fourth hit
/// when there are more than three.
int32_t CountSeparators(UStringView text, char16_t separator, size_t start, size_t& next) {
  int32_t count = 0;
  size_t position = start;
  while (true) {
    const size_t hit = text.find(separator, position);
    if (hit == UStringView::npos) {
      // Resetting `next` to 0 lets the time separators be counted over the whole text, so a time
      // written ahead of the date, as in "10:30 3/4/2021", is still found.
      next = 0;
      return count;
    }
    // The fourth hit is not counted; it only fixes where the next search starts. For '/' in
    // "1/2/3/4/5" the fourth hit is at index 7, so the count is 3 and `next` is 8.
    if (count == 3) {
      next = hit + 1;
      return count;
    }
    ++count;
    position = hit + 1;
  }
}

// The search starts at index 1, so a designator that opens the text does not count. `upperText`
// must already be upper case, because the comparison is exact, and an empty designator is refused
// since it would match any non-empty text.
bool HasDesignatorAfterFirst(const UString& upperText, const UString& designator) {
  return !designator.empty() && upperText.find(designator, 1) != UString::npos;
}

const rtl::TFormatSettings& Settings() { return TVivuZedFormatSettings::Current().NumberFormat(); }

}  // namespace

// ---- setting cells

void TXlsFile::SetCellFromString(int32_t row, int32_t col, const UString& text,
                                 std::span<const UString> dateFormats) {
  // The -1 asks the full overload to start from the format the cell already has.
  SetCellFromString(activeSheet_, row, col, TRichString(text), -1, dateFormats);
}

void TXlsFile::SetCellFromString(int32_t row, int32_t col, const TRichString& text, int32_t xf,
                                 std::span<const UString> dateFormats) {
  SetCellFromString(activeSheet_, row, col, text, xf, dateFormats);
}

// Converts the text first and stores the result second, because ConvertString may replace `xf`
// with the id of a format that suits the typed value. With a negative `xf` the starting point is
// the cell's own format, not the one it shows through its row or column.
void TXlsFile::SetCellFromString(int32_t sheet, int32_t row, int32_t col, const TRichString& text,
                                 int32_t xf, std::span<const UString> dateFormats) {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  if (xf < 0) xf = GetCellFormat(sheet, row, col);
  TCellValue value;
  ConvertString(text, xf, value, dateFormats);
  SetCellValue(sheet, row, col, value, xf);
}

// Parses only to learn whether the text is a valid formula; the parsed form is dropped and
// ConvertString builds the formula from the text again. An EVivuZedException counts as "not a
// formula", so a malformed entry goes on to the later conversions, while other exception types
// still reach the caller.
bool TXlsFile::TryParseFormula(const UString& text) const {
  TWorkbookGlobals& globals = workbook_->Get_Globals();
  TFormulaContext context{&globals.Names, &globals.References, globals.Tables};
  try {
    TFormulaConvertTextToInternal parser(context, activeSheet_ - 1, false, text, TFormulaType::Cell,
                                         settings_.FormulaReferenceStyle == 1);
    return parser.Parse();
  } catch (const EVivuZedException&) {
    return false;
  }
}

// Tries the readings in a fixed order: empty, formula, number, boolean, date, plain text. The
// first that fits wins, so text that could be read both as a number and as a date becomes a
// number. `xf` is both input and output and changes only when the value calls for another format.
// Every reading but the last uses the plain characters alone; rich text formatting survives only
// in the final string case.
void TXlsFile::ConvertString(const TRichString& text, int32_t& xf, TCellValue& value,
                             std::span<const UString> dateFormats) {
  const UString& s = text.Value;
  if (s.empty()) {
    // `xf` is left as it came, so emptying a cell this way keeps its format.
    value = TCellValue::Empty();
    return;
  }
  // The size test leaves a lone "=" or "{" as text.
  if (s.size() > 1 && (s[0] == u'=' || s[0] == u'{') && TryParseFormula(s)) {
    value = TCellValue::Create(TFormula::Create(s));
    return;
  }

  const rtl::TFormatSettings& settings = Settings();
  double number = 0;
  TNumberFormat written;
  if (ConvertToNumber(s, 1, number, written)) {
    value = TCellValue::Create(number);
    // At most one format is applied, with the exponent ahead of the percent sign and that ahead of
    // the currency. A plain number such as "12" matches none of them and keeps the format the cell
    // had.
    if (written.HasExp) {
      ChangeCellFormat(xf, TFormatRecordList::GetInternalFormat(kFormatScientific));
    } else if (written.HasPercent) {
      // The typed text decides the decimals, not the value: with '.' as DecimalSeparator, "12%"
      // takes id 9 and "12.0%" takes id 10.
      const bool decimals = s.find(settings.DecimalSeparator) != UString::npos;
      ChangeCellFormat(xf, TFormatRecordList::GetInternalFormat(decimals ? kFormatPercentDecimals
                                                                         : kFormatPercent));
    } else if (written.HasCurrency) {
      ChangeCellFormat(xf,
                       CurrencyFormatString(s.find(settings.DecimalSeparator) != UString::npos));
    }
    return;
  }

  const UString upper = rtl::UpperCaseUnicode(s);
  // Only the English words are recognised, in any letter case, whatever the current format
  // settings are.
  if (upper == u"TRUE" || upper == u"FALSE") {
    value = TCellValue::Create(upper == u"TRUE");
    return;
  }

  rtl::TDateTime date = 0;
  if (ConvertDateToNumber(s, dateFormats, date)) {
    // The serial, not the date-time, goes through the format: a General cell shows a number,
    // so only a format that already shows dates can render the text as typed.
    UString formatString = GetFormatString(xf < 0 ? 0 : xf);
    double serial = 0;
    TVzDateTime::TryToOADate(Get_OptionsDates1904(), serial, date);
    const UString shown =
        TVzNumberFormat::FormatValue(TFormatInput::FromNumber(serial), formatString, this);
    // The current format stays if it reproduces the typed text exactly. Otherwise the separators
    // in the text pick one: with '/' as DateSeparator, "3/4/2021" typed into a General cell
    // renders as a bare serial number, which differs, so the cell gets id 14.
    if (shown != s) formatString = TFormatRecordList::GetInternalFormat(CalcInternalFormatId(s));
    ChangeCellFormat(xf, formatString);
    value = TCellValue::CreateDateTime(date);
    return;
  }

  // Text holding a line feed turns on wrapping so that its lines show separately. A format that
  // already wraps is kept, which avoids adding another one.
  if (s.find(u'\n') != UString::npos) {
    TVzFormat format = GetFormat(xf < 0 ? 0 : xf);
    if (!format.WrapText) {
      format.WrapText = true;
      xf = AddFormat(format);
    }
  }
  value = TCellValue::Create(text);
}

// Changes only the number format and carries over the rest of the cell format, such as font and
// borders. The edited copy is added as a format of its own and `xf` is pointed at it, so other
// cells that use the old id are not affected. When the string already matches, `xf` stays as it
// is.
void TXlsFile::ChangeCellFormat(int32_t& xf, const UString& formatString) {
  TVzFormat format = GetFormat(xf);
  if (format.Format == formatString) return;
  format.Format = formatString;
  xf = AddFormat(format);
}

// Picks a format id from the shape of the text alone, without checking that it is a date. With '/'
// and ':' as separators, "3/4/2021 10:30" has two date hits and one time hit and gives 22,
// "3/2021" gives 17, and "10:30:15 PM" gives 19.
int32_t TXlsFile::CalcInternalFormatId(UStringView text) {
  const rtl::TFormatSettings& settings = Settings();
  UString am = rtl::UpperCaseUnicode(settings.TimeAMString);
  UString pm = rtl::UpperCaseUnicode(settings.TimePMString);
  // Settings may leave the designators empty, as 24-hour locales do; the fallback still lets a
  // typed "AM" or "PM" be noticed.
  if (am.empty()) am = u"AM";
  if (pm.empty()) pm = u"PM";
  size_t next = 0;
  const int32_t dates = CountSeparators(text, settings.DateSeparator, 0, next);
  const int32_t times = CountSeparators(text, settings.TimeSeparator, next, next);
  if (dates >= 2) return times >= 1 ? kFormatDateTime : kFormatShortDate;
  if (dates == 1) return times >= 1 ? kFormatDateTime : kFormatMonthYear;
  // No separator of either kind, as in "4 March 2021", says nothing about which parts were typed,
  // so the format that shows both date and time is used.
  if (times == 0) return kFormatDateTime;
  const UString upper = rtl::UpperCaseUnicode(text);
  const bool amPm = HasDesignatorAfterFirst(upper, am) || HasDesignatorAfterFirst(upper, pm);
  if (times >= 2) return amPm ? kFormatTimeSecondsAmPm : kFormatTimeSeconds;
  return amPm ? kFormatTimeAmPm : kFormatTime;
}

// Builds a two-section number format, positive then negative, from the currency settings. With
// "$", two decimals and both layout settings at 0, the result is
// "$###,###.00_);[Red]\($###,###.00\)".
UString TXlsFile::CurrencyFormatString(bool withDecimals) {
  const rtl::TFormatSettings& settings = Settings();
  UString n = u"###,###";
  // The '.' and ',' are fixed symbols of the format language and do not follow the locale's
  // separators. The number of zeros comes from the settings, not from how many decimals were
  // typed.
  if (withDecimals && settings.CurrencyDecimals > 0) {
    n += u'.';
    n.append(settings.CurrencyDecimals, u'0');
  }
  const UString& c = settings.CurrencyString;
  // In a number format the backslash makes the next character a literal, here a space between the
  // symbol and the digits.
  const UString sp = u"\\ ";
  UString positive;
  switch (settings.CurrencyFormat) {
    case 1:
      positive = n + c;
      break;
    case 2:
      positive = c + sp + n;
      break;
    case 3:
      positive = n + sp + c;
      break;
    default:
      positive = c + n;
      break;
  }
  UString negative;
  // Each string begins with whatever still belongs to the positive section, up to the semicolon.
  // The layouts with parentheses therefore start with "_)", which pads positive numbers by the
  // width of a closing parenthesis and keeps their digits aligned with negative ones. Values
  // outside 1 to 15 fall to the default layout.
  switch (settings.NegCurrFormat) {
    case 1:
      negative = u";[Red]-" + c + n;
      break;
    case 2:
      negative = u";[Red]" + c + u"-" + n;
      break;
    case 3:
      negative = u";[Red]" + c + n + u"-";
      break;
    case 4:
      negative = u"_);[Red]\\(" + n + c + u"\\)";
      break;
    case 5:
      negative = u";[Red]-" + n + c;
      break;
    case 6:
      negative = u";[Red]" + n + u"-" + c;
      break;
    case 7:
      negative = u";[Red]" + n + c + u"-";
      break;
    case 8:
      negative = u";[Red]-" + n + sp + c;
      break;
    case 9:
      negative = u";[Red]-" + c + sp + n;
      break;
    case 10:
      negative = u";[Red]" + n + sp + c + u"-";
      break;
    case 11:
      negative = u";[Red]" + c + sp + n + u"-";
      break;
    case 12:
      negative = u";[Red]" + c + sp + u"-" + n;
      break;
    case 13:
      negative = u";[Red]" + n + u"-" + sp + c;
      break;
    case 14:
      negative = u"_);[Red]\\(" + c + sp + n + u"\\)";
      break;
    case 15:
      negative = u"_);[Red]\\(" + n + sp + c + u"\\)";
      break;
    default:
      negative = u"_);[Red]\\(" + c + n + u"\\)";
      break;
  }
  return positive + negative;
}

// The text is stored as a string on the active sheet and does not pass through ConvertString, so
// "12" in the HTML does not become a number. The base format only serves to interpret the markup;
// the cell is written with the caller's `xf`, even when that is negative.
void TXlsFile::SetCellFromHtml(int32_t row, int32_t col, UStringView html, int32_t xf) {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  const TVzFormat base = xf >= 0 ? GetFormat(xf) : GetCellVisibleFormatDef(row, col);
  SetCellValue(row, col, TRichString::FromHtml(html, base, this), xf);
}

// ---- storing values

void TXlsFile::SetCellValue(int32_t sheet, int32_t row, int32_t col, const TCellValue& value,
                            int32_t xf) {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  TCellList& cells = CellsOf(sheet);
  // The flag is raised before the write, so it stays set even if storing the value throws.
  needsRecalc_ = true;
  // This overload can carry formulas, including those that ConvertString accepted with a leading
  // "{", which is why it goes through SetValueWithArrays. The number and text overloads call
  // SetValue instead. Rows and columns are 1-based here and 0-based in the cell list, so A1
  // arrives as (0, 0).
  cells.SetValueWithArrays(row - 1, col - 1, value, xf);
  CellWritten(sheet, row, col);
}

void TXlsFile::SetCellValue(int32_t sheet, int32_t row, int32_t col, double value, int32_t xf) {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  TCellList& cells = CellsOf(sheet);
  needsRecalc_ = true;
  cells.SetValue(row - 1, col - 1, value, xf);
  CellWritten(sheet, row, col);
}

void TXlsFile::SetCellValue(int32_t sheet, int32_t row, int32_t col, const UString& text,
                            int32_t xf) {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  TCellList& cells = CellsOf(sheet);
  needsRecalc_ = true;
  // The text is handed over as it is; only SetCellFromString looks for numbers, dates or formulas
  // in it.
  cells.SetValue(row - 1, col - 1, text, xf);
  CellWritten(sheet, row, col);
}

void TXlsFile::SetCellValue(int32_t row, int32_t col, const TRichString& text, int32_t xf) {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  TCellList& cells = CellsOf(activeSheet_);
  needsRecalc_ = true;
  cells.SetValue(row - 1, col - 1, text, xf);
  CellWritten(activeSheet_, row, col);
}

// ---- reading cells

TCellValue TXlsFile::GetCellValue(int32_t row, int32_t col) const {
  int32_t xf = -1;
  return GetCellValue(activeSheet_, row, col, xf);
}

TCellValue TXlsFile::GetCellValue(int32_t sheet, int32_t row, int32_t col, int32_t& xf) const {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  // GetValue finds a cell by column or by position within the row, and the one not used is passed
  // as -1. Here the position is unused; GetCellValueIndexed does the reverse.
  return CellsOf(sheet).GetValue(row - 1, col - 1, -1, xf, ValueOptions());
}

TCellValue TXlsFile::GetCellValueIndexed(int32_t sheet, int32_t row, int32_t position,
                                         int32_t& xf) const {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(position);
  const TCellList& cells = CellsOf(sheet);
  const TCellAndRowRecordList* entry = cells.Cells(row - 1);
  // `position` counts the cells stored in the row, starting at 1. A row without an entry, or a
  // position past the last stored cell, gives an empty value and an `xf` of -1.
  if (!entry || position > entry->Get_Count()) {
    xf = -1;
    return TCellValue::Empty();
  }
  return cells.GetValue(row - 1, -1, position - 1, xf, ValueOptions());
}

int32_t TXlsFile::ValueOptions() const {
  return settings_.IgnoreFormulaText ? kValueSkipFormulaText : 0;
}

TRichString TXlsFile::GetStringFromCell(int32_t row, int32_t col) const {
  int32_t xf = -1;
  TUIColor color;
  return GetStringFromCell(activeSheet_, row, col, xf, color);
}

TRichString TXlsFile::GetStringFromCell(int32_t sheet, int32_t row, int32_t col, int32_t& xf,
                                        TUIColor& color) const {
  // The value must be read first, because that call fills in `xf`, and `xf` then selects the
  // number format for the text.
  const TCellValue value = GetCellValue(sheet, row, col, xf);
  return TVzNumberFormat::FormatValue(value, GetFormatString(xf), color, this);
}

// Takes one of three routes. A formula, when formula text is shown, gives its encoded text. A
// string is turned into HTML against the cell's visible format, without applying the number
// format. Everything else is formatted as in GetStringFromCell and then encoded, so characters
// such as '<' do not end up as markup.
UString TXlsFile::GetHtmlFromCell(int32_t row, int32_t col) const {
  int32_t xf = -1;
  const TCellValue value = GetCellValue(activeSheet_, row, col, xf);
  if (value.Kind == TCellValueKind::Formula && Get_ShowFormulaText())
    return THtmlEntities::EncodeAsHtml(value.RichText.Value);
  if (value.Kind == TCellValueKind::StringValue)
    return value.RichText.ToHtml(GetCellVisibleFormatDef(row, col), this);
  TUIColor color;
  return THtmlEntities::EncodeAsHtml(
      TVzNumberFormat::FormatValue(value, GetFormatString(xf), color, this).Value);
}

// Counts stored cells, not the distance to the last one: a row with cells only in B and D gives 2.
int32_t TXlsFile::ColCountInRow(int32_t sheet, int32_t row) const {
  CheckFileOpen();
  CheckRow(row);
  const TCellAndRowRecordList* entry = CellsOf(sheet).Cells(row - 1);
  return entry ? entry->Get_Count() : 0;
}

int32_t TXlsFile::ColFromIndex(int32_t sheet, int32_t row, int32_t position) const {
  CheckFileOpen();
  CheckRow(row);
  const TCellAndRowRecordList* entry = CellsOf(sheet).Cells(row - 1);
  // 0 signals "no such cell" and cannot be mistaken for a column, since columns start at 1. In a
  // row with cells in B and D, position 2 gives 4.
  if (!entry || position < 1 || position > entry->Get_Count()) return 0;
  return entry->Get_Item(position - 1).Get_Col() + 1;
}

int32_t TXlsFile::ColToIndex(int32_t sheet, int32_t row, int32_t col) const {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  const TCellAndRowRecordList* entry = CellsOf(sheet).Cells(row - 1);
  // 0 is returned only for a row that holds no cells. Otherwise the result is the position Find
  // reports plus one, whether or not the column has a cell, so compare ColFromIndex of the result
  // with `col` to know that the cell exists.
  if (!entry || entry->Get_Count() == 0) return 0;
  int32_t index = 0;
  entry->Find(col - 1, index);
  return index + 1;
}

bool TXlsFile::IsEmptyRow(int32_t row) const {
  CheckFileOpen();
  CheckRow(row);
  // A row is empty only when it has no entry at all. An entry without cells makes this false even
  // though ColCountInRow returns 0.
  return CellsOf(activeSheet_).Cells(row - 1) == nullptr;
}

bool TXlsFile::IsNotFormattedCol(int32_t col) const {
  CheckFileOpen();
  CheckCol(col);
  return !ColumnsOf(activeSheet_).HasCol(col - 1);
}

int32_t TXlsFile::Get_ColFormatCount() const {
  CheckFileOpen();
  return ColumnsOf(activeSheet_).Get_ColCount();
}

int32_t TXlsFile::GetRowCount(int32_t sheet) const {
  CheckFileOpen();
  return CellsOf(sheet).Get_Count();
}

int32_t TXlsFile::GetColCount(int32_t sheet, bool includeFormats) const {
  CheckFileOpen();
  const int32_t data = CellsOf(sheet).Get_ColCount();
  if (!includeFormats) return data;
  // Columns can carry formats beyond the last one with data, so the wider of the two counts is
  // returned.
  return std::max(data, ColumnsOf(sheet).Get_ColCount());
}

// ---- cell formats

int32_t TXlsFile::GetCellFormat(int32_t sheet, int32_t row, int32_t col) const {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  // This is the cell's own format only; a negative result means it has none, and
  // GetCellVisibleFormat then looks further.
  return CellsOf(sheet).GetXFFormat(row - 1, col - 1);
}

void TXlsFile::SetCellFormat(int32_t row, int32_t col, int32_t xf) {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  CellsOf(activeSheet_).SetFormat(row - 1, col - 1, xf);
}

void TXlsFile::SetCellFormat(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t xf) {
  CheckFileOpen();
  CheckRow(row1);
  CheckRow(row2);
  CheckCol(col1);
  CheckCol(col2);
  TCellList& cells = CellsOf(activeSheet_);
  // The corners may come in any order, and both ends are included.
  for (int32_t r = std::min(row1, row2); r <= std::max(row1, row2); ++r) {
    for (int32_t c = std::min(col1, col2); c <= std::max(col1, col2); ++c) {
      cells.SetFormat(r - 1, c - 1, xf);
    }
  }
}

// Resolves the format in order of precedence: the cell, its row, its column, then the default. A
// cell without its own format in a row with format 7 and a column with format 9 therefore shows 7.
int32_t TXlsFile::GetCellVisibleFormat(int32_t sheet, int32_t row, int32_t col) const {
  const int32_t own = GetCellFormat(sheet, row, col);
  if (own >= 0) return own;
  const int32_t rowFormat = GetRowFormat(sheet, row);
  if (rowFormat >= 0) return rowFormat;
  const int32_t column = GetColFormat(sheet, col);
  return column >= 0 ? column : DefaultFormatId;
}

TVzFormat TXlsFile::GetCellVisibleFormatDef(int32_t row, int32_t col) const {
  return GetFormat(GetCellVisibleFormat(activeSheet_, row, col));
}

TVzFormat TXlsFile::GetCellVisibleFormatDef(int32_t sheet, int32_t row, int32_t col) const {
  return GetFormat(GetCellVisibleFormat(sheet, row, col));
}

// `state` carries the last source format and its result from cell to cell, so a run of cells that
// look alike costs a single Apply and AddFormat. The starting point is the visible format, so a
// cell that gets its first own format keeps what it showed through its row or column. Cells that
// the mask does not change are not written.
void TXlsFile::FormatOneCell(int32_t row, int32_t col, const TVzFormat& format,
                             const TVzApplyFormat& applyMask, TFormatOneCellState& state) {
  const int32_t source = GetCellVisibleFormat(activeSheet_, row, col);
  if (source != state.LastXF || state.LastXF < -1) {
    state.LastXF = source;
    TVzFormat changed = GetFormat(source);
    state.Changed = applyMask.Apply(format, changed);
    if (state.Changed) state.NewXF = AddFormat(changed);
  }
  if (state.Changed) CellsOf(activeSheet_).SetFormat(row - 1, col - 1, state.NewXF);
}

// Applies only the parts of `format` that the mask selects, so each cell may end up with a
// different id, unlike the overload that takes an `xf`. `exteriorBorders` has an effect only when
// the mask selects nothing but borders.
void TXlsFile::SetCellFormat(int32_t row1, int32_t col1, int32_t row2, int32_t col2,
                             const TVzFormat& format, const TVzApplyFormat& applyMask,
                             bool exteriorBorders) {
  CheckFileOpen();
  for (const int32_t row : {row1, row2}) CheckRow(row);
  for (const int32_t col : {col1, col2}) CheckCol(col);
  const int32_t top = std::min(row1, row2);
  const int32_t bottom = std::max(row1, row2);
  const int32_t left = std::min(col1, col2);
  const int32_t right = std::max(col1, col2);
  // Exterior borders draw a frame: each line only along its own edge of the rectangle.
  const bool frame = exteriorBorders && applyMask.Get_IsBordersOnly();
  TFormatOneCellState state;
  // Starting with the caller's mask is harmless, because `state` holds no result yet when the
  // first cell is compared.
  TVzApplyFormat previousMask = applyMask;
  for (int32_t r = top; r <= bottom; ++r) {
    for (int32_t c = left; c <= right; ++c) {
      TVzApplyFormat mask = applyMask;
      if (frame) {
        // Each side stays selected only on the matching edge. In a 3 by 3 range with all four
        // sides requested, the top left cell keeps top and left, and the middle cell keeps none.
        mask.Borders.Top = applyMask.Borders.Top && r == top;
        mask.Borders.Bottom = applyMask.Borders.Bottom && r == bottom;
        mask.Borders.Left = applyMask.Borders.Left && c == left;
        mask.Borders.Right = applyMask.Borders.Right && c == right;
        // A remembered result belongs to the mask that made it.
        if (mask != previousMask) state = TFormatOneCellState{};
        previousMask = mask;
      }
      FormatOneCell(r, c, format, mask, state);
    }
  }
}

void TXlsFile::CopyCell(const TXlsFile& source, int32_t sourceSheet, int32_t sourceRow,
                        int32_t sourceCol, int32_t destRow, int32_t destCol) {
  CheckFileOpen();
  source.CheckFileOpen();
  CheckRow(sourceRow);
  CheckCol(sourceCol);
  CheckRow(destRow);
  CheckCol(destCol);
  needsRecalc_ = true;
  TCellList& from = source.CellsOf(sourceSheet);
  // Within one workbook the sheets, names and references already mean the same thing, so no
  // translation info is passed.
  if (&source.Get_Workbook() == &Get_Workbook()) {
    CellsOf(activeSheet_)
        .CopyCell(from, sourceRow - 1, sourceCol - 1, destRow - 1, destCol - 1, 0, nullptr);
    CellWritten(activeSheet_, destRow, destCol);
    return;
  }
  // From another workbook: the formula's sheets, names and books become this workbook's.
  TWorkbook& dest = Get_Workbook();
  TWorkbook& origin = source.Get_Workbook();
  TSheetInfo info(activeSheet_ - 1, sourceSheet - 1, activeSheet_ - 1, &origin.Get_Globals(),
                  &dest.Get_Globals(), origin.Get_Sheets().Get_Item(sourceSheet - 1),
                  dest.Get_Sheets().Get_Item(activeSheet_ - 1), false);
  origin.Get_Globals().LinkName = source.NameForLinks();
  // Both collections are emptied before the copy so that entries left by an earlier one do not mix
  // with this one. KeepLinkedCellValues has to come after the copy, once the links it deals with
  // exist.
  dest.Get_Globals().LinkedCellsToCache.clear();
  dest.Get_Globals().SourceSheetsLinked.clear();
  CellsOf(activeSheet_)
      .CopyCell(from, sourceRow - 1, sourceCol - 1, destRow - 1, destCol - 1, 0, &info);
  dest.KeepLinkedCellValues(origin);
  CellWritten(activeSheet_, destRow, destCol);
}

// Has to run after each write of a cell value, as the SetCellValue overloads and CopyCell do, or
// table column names would no longer match their header cells. Format changes do not need it.
void TXlsFile::CellWritten(int32_t sheet, int32_t row, int32_t col) {
  // A table's header cells hold its column names: the names follow what is written there.
  const TXlsCellRange cell = TXlsCellRange::Create(row - 1, col - 1, row - 1, col - 1);
  // The watch is created before MatchHeaderCellsIn can rename columns and finished after it, so
  // that it spans the change. Creating it later would leave it without the old names.
  TColumnNameWatch columnNames(Get_Workbook(), sheet - 1, cell);
  SheetAt(sheet).MatchHeaderCellsIn(cell);
  columnNames.Finish();
}
