// The functions the engine calculates, by built-in id. Each follows the spreadsheet's definition:
// which arguments are read as references (only their numbers count) and which as values (texts
// converted, errors passed on), what an omitted argument means, and which error a bad argument
// gives.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "rtl/Clock.h"
#include "rtl/NumberText.h"
#include "workbook/core/TextToValue.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/formula/FormulaEvaluator.h"
#include "workbook/formula/FormulaFunctions.h"

namespace {

using TErr = TVzFormulaErrorValue;
using TArgs = std::span<TCalcValue>;

// Computes worksheet function results from arguments that are already evaluated. CalculateFunction
// is the way in: it turns away ids missing from CalculatedIds, checks the argument count against
// the function table, then hands over to a helper for aggregates, criteria, math, dates, text,
// logic or lookup. Helpers read scalar arguments through NumArg and TextArg, which use the
// evaluator for implicit intersection and conversion, while aggregates walk referenced cells
// themselves. A failed read leaves an error value that becomes the function's result, so
// spreadsheet errors travel as ordinary values. Cell reads and the item budget belong to the
// evaluator.
constexpr size_t kMaxText = 32767;

// Function ids, as the built-in table numbers them.
namespace id {
// The numbers must agree with TFunctionTable, because CalculateFunction looks up the argument
// counts by the same id. Some also act as internal operation codes: Sum, CountIf and AverageIf
// tell RunCriteria what to return.
constexpr int32_t Count = 0, If = 1, IsNa = 2, IsError = 3, Sum = 4, Average = 5, Min = 6, Max = 7,
                  Row = 8, Column = 9, Na = 10, Pi = 19, Sqrt = 20, Exp = 21, Ln = 22, Log10 = 23,
                  Abs = 24, Int = 25, Sign = 26, Round = 27, Index = 29, Rept = 30, Mid = 31,
                  Len = 32, Value = 33, True = 34, False = 35, And = 36, Or = 37, Not = 38,
                  Mod = 39, Text = 48, Match = 64, Date = 65, Time = 66, Day = 67, Month = 68,
                  Year = 69, Weekday = 70, Hour = 71, Minute = 72, Second = 73, Now = 74, Rows = 76,
                  Columns = 77, Search = 82, Choose = 100, HLookup = 101, VLookup = 102, Log = 109,
                  Char = 111, Lower = 112, Upper = 113, Proper = 114, Left = 115, Right = 116,
                  Exact = 117, Trim = 118, Replace = 119, Substitute = 120, Code = 121, Find = 124,
                  IsErr = 126, IsText = 127, IsNumber = 128, IsBlank = 129, DateValue = 140,
                  CountA = 169, Product = 183, Trunc = 197, IsLogical = 198, RoundUp = 212,
                  RoundDown = 213, Today = 221, Concatenate = 336, Power = 337, Subtotal = 344,
                  SumIf = 345, CountIf = 346, CountBlank = 347, EDate = 449, EOMonth = 450,
                  IfError = 480, CountIfs = 481, SumIfs = 482, AverageIf = 483, AverageIfs = 484,
                  IfNa = 516, Xor = 517;
}  // namespace id

TCalcValue Err(TErr code) { return TCalcValue::Error(code); }
// Overflow and undefined results end here: an infinity or NaN becomes #NUM!, so callers need not
// test pow, exp or a product themselves.
TCalcValue Num(double v) {
  if (!std::isfinite(v)) return Err(TErr::ErrNum);
  return TCalcValue::Number(v);
}

/// A whole number of an argument, truncated and held within the 32-bit range.
int32_t Whole(double v) {
  // std::clamp would let a NaN through, and converting it to an integer is undefined in C++.
  if (std::isnan(v)) return 0;
  // The clamp comes before the cast because an out-of-range conversion is undefined. 3e9 gives
  // 2147483647 and -1.7 gives -1.
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// False both for an argument past the end of the list and for one left empty between commas. A
// function that treats the two differently, as LEFT does, has to test the size itself.
bool Given(TArgs a, size_t i) { return i < a.size() && a[i].Kind != TCalcKind::Missing; }

/// Reads argument `i` as a number (`fallback` when omitted); false with `error` set.
bool NumArg(TFormulaEvaluator& ev, TArgs a, size_t i, double& out, TCalcValue& error,
            double fallback = 0) {
  // The fallback bypasses conversion, so an omitted argument cannot fail. A reference to an empty
  // cell counts as given and goes through ToNumber.
  if (!Given(a, i)) {
    out = fallback;
    return true;
  }
  return ev.ToNumber(ev.Scalar(a[i]), out, error);
}

// Text counterpart of NumArg: an omitted argument reads as empty text, and `out` is cleared
// because callers reuse one string for several arguments.
bool TextArg(TFormulaEvaluator& ev, TArgs a, size_t i, UString& out, TCalcValue& error) {
  if (!Given(a, i)) {
    out.clear();
    return true;
  }
  return ev.ToText(ev.Scalar(a[i]), out, error);
}

// Applies the length limit to results that can outgrow their input. Functions that only shorten a
// text, or that check the length while building it, return the string directly.
TCalcValue TextResult(UString text) {
  if (text.size() > kMaxText) return Err(TErr::ErrValue);
  return TCalcValue::String(std::move(text));
}

// ---- numbers of arguments (SUM, COUNT, AVERAGE, MIN, MAX, PRODUCT, SUBTOTAL)

struct TCollectOptions {
  bool CountOnly = false;      // COUNT: errors and texts that are no numbers are skipped
  bool SkipSubtotals = false;  // SUBTOTAL: cells that are SUBTOTAL formulas do not count
  bool SkipHidden = false;     // SUBTOTAL 101 to 111: hidden rows do not count
};

/// The numbers of the arguments: numbers of referenced cells and array items, and values given
/// directly (Booleans and number texts included). False with `error` on the first error.
bool CollectNumbers(TFormulaEvaluator& ev, TArgs args, std::vector<double>& out, TCalcValue& error,
                    const TCollectOptions& options = {}) {
  for (const TCalcValue& arg : args) {
    switch (arg.Kind) {
      case TCalcKind::Ref: {
        // A break leaves only the column loop, so this flag also ends the row and sheet loops and
        // then makes the function return false.
        bool failed = false;
        for (const TCalcArea& area : arg.Areas) {
          TCalcArea clipped = area;
          for (int32_t sheet = area.Sheet1; sheet <= area.Sheet2 && !failed; ++sheet) {
            // ClipToUsed shrinks the area it is given, and sheets of a 3-D reference have
            // different used ranges, so each sheet starts again from the full area.
            clipped = area;
            if (!ev.ClipToUsed(sheet, clipped)) continue;
            for (int32_t r = clipped.Row1; r <= clipped.Row2 && !failed; ++r) {
              // Hidden rows are skipped before any cell is read, so an error in a hidden row does
              // not reach the result.
              if (options.SkipHidden && ev.Workbook().IsRowHidden(sheet, r)) continue;
              for (int32_t c = clipped.Col1; c <= clipped.Col2; ++c) {
                bool subtotal = false;
                TCalcValue v = ev.ReadCell(sheet, r, c, &subtotal);
                // Leaving out nested SUBTOTAL cells keeps a grand total from adding its group
                // totals a second time. The test precedes the error check, so an error in such a
                // cell is ignored too.
                if (options.SkipSubtotals && subtotal) continue;
                // Texts and Booleans in referenced cells fall through unused: a cell holding TRUE
                // or the text "5" adds nothing, although the same value typed as an argument does.
                if (v.Kind == TCalcKind::Number) {
                  out.push_back(v.Num);
                } else if (v.Kind == TCalcKind::Error && !options.CountOnly) {
                  error = v;
                  failed = true;
                  break;
                }
              }
            }
          }
          if (failed) return false;
        }
        break;
      }
      case TCalcKind::Array:
        for (const TCalcValue& v : arg.Arr->Items) {
          if (v.Kind == TCalcKind::Number) {
            out.push_back(v.Num);
          } else if (v.Kind == TCalcKind::Error && !options.CountOnly) {
            error = v;
            return false;
          }
        }
        break;
      case TCalcKind::Missing:
      case TCalcKind::Empty:
        break;
      case TCalcKind::Error:
        // COUNT passes over errors instead of returning them: COUNT(1, #N/A, 2) is 2, where SUM
        // gives #N/A.
        if (options.CountOnly) break;
        error = arg;
        return false;
      case TCalcKind::Text: {
        double v = 0;
        // Text given directly must read as a number: SUM("3", 4) is 7, while SUM("x", 4) is
        // #VALUE!. COUNT just leaves such a text out.
        if (ev.TextToNumber(arg.Text, v)) {
          out.push_back(v);
        } else if (!options.CountOnly) {
          error = Err(TErr::ErrValue);
          return false;
        }
        break;
      }
      default:
        // Num holds 1 or 0 for a Boolean, so SUM(TRUE, 2) is 3.
        out.push_back(arg.Num);  // numbers and Booleans given directly
        break;
    }
  }
  return true;
}

double SumOf(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

// Finds the mean first and then sums the squared deviations. For 2 and 4 the mean is 3 and the sum
// 2, giving a sample variance of 2/1 = 2 and a population variance of 2/2 = 1. `root` turns the
// variance into a standard deviation.
TCalcValue Variance(const std::vector<double>& v, bool population, bool root) {
  size_t n = v.size();
  // The sample form divides by n - 1, so it needs two numbers; the population form needs one.
  if (n == 0 || (!population && n < 2)) return Err(TErr::ErrDiv0);
  double mean = SumOf(v) / static_cast<double>(n);
  double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  double var = ss / static_cast<double>(population ? n : n - 1);
  return Num(root ? std::sqrt(var) : var);
}

/// The aggregate functions shared by their own ids and SUBTOTAL.
TCalcValue Aggregate(int32_t which, const std::vector<double>& v) {
  switch (which) {
    case id::Sum:
      return Num(SumOf(v));
    case id::Average:
      // Without this test the division would be 0/0, which Num would report as #NUM! and not as
      // #DIV/0!.
      if (v.empty()) return Err(TErr::ErrDiv0);
      return Num(SumOf(v) / static_cast<double>(v.size()));
    case id::Count:
      return Num(static_cast<double>(v.size()));
    case id::Min:
      // min_element on an empty vector returns end(), which must not be dereferenced. With no
      // numbers, MIN and MAX give 0.
      return Num(v.empty() ? 0 : *std::min_element(v.begin(), v.end()));
    case id::Max:
      return Num(v.empty() ? 0 : *std::max_element(v.begin(), v.end()));
    case id::Product: {
      // The running product starts at 1, so the empty case has to be answered separately to give
      // 0.
      if (v.empty()) return Num(0);
      double p = 1;
      for (double x : v) p *= x;
      return Num(p);
    }
    default:
      return Err(TErr::ErrValue);
  }
}

// A text of length zero is not blank here, so COUNTA counts a formula returning "". COUNTBLANK and
// the criteria functions test for empty text on their own.
bool IsBlankValue(const TCalcValue& v) { return v.Kind == TCalcKind::Empty; }

/// COUNTA: values that are not empty, in references, arrays and as given.
TCalcValue CountA(TFormulaEvaluator& ev, TArgs args, bool skipSubtotals, bool skipHidden) {
  double n = 0;
  for (const TCalcValue& arg : args) {
    if (arg.Kind == TCalcKind::Ref) {
      for (const TCalcArea& area : arg.Areas)
        ev.ForEachCell(area, [&](const TCalcValue& v, int32_t sheet, int32_t r, int32_t c) {
          if (skipHidden && ev.Workbook().IsRowHidden(sheet, r)) return true;
          if (skipSubtotals) {
            bool subtotal = false;
            // ForEachCell does not pass on whether a cell calls SUBTOTAL, so the cell is read a
            // second time for that flag, and only when the caller asked for it.
            ev.ReadCell(sheet, r, c, &subtotal);
            if (subtotal) return true;
          }
          if (!IsBlankValue(v)) ++n;
          return true;
        });
    } else if (arg.Kind == TCalcKind::Array) {
      for (const TCalcValue& v : arg.Arr->Items)
        if (!IsBlankValue(v)) ++n;
    } else if (arg.Kind != TCalcKind::Missing) {
      // A value given directly counts as one whatever it is, errors included.
      ++n;
    }
  }
  return Num(n);
}

// ---- criteria (COUNTIF, SUMIF, AVERAGEIF and their multi-criteria forms)

/// "?" one character, "*" any run, "~" makes the next character literal; case is ignored.
bool WildcardMatch(UStringView pattern, UStringView text) {
  // Scans both strings once and keeps only the last "*" as a point to return to. For "*AB" against
  // "AAB", the star first takes nothing, "A" matches and "B" fails on the second "A"; the star
  // then takes one character and the rest fits.
  UString p = rtl::UpperCaseUnicode(pattern), t = rtl::UpperCaseUnicode(text);
  size_t pi = 0, ti = 0, star = UString::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == u'*') {
      // Remembers the pattern position after the star and the text position where its run starts.
      // A later star replaces this one, since an earlier star never needs to take more once the
      // part after it has matched.
      star = ++pi;
      mark = ti;
    } else if (pi < p.size() && p[pi] == u'~' && pi + 1 < p.size() && p[pi + 1] == t[ti]) {
      // Steps over the tilde and the character it escapes together, so an escaped "*" or "?" is
      // never seen as a wildcard.
      pi += 2;
      ++ti;
    } else if (pi < p.size() && p[pi] != u'~' && (p[pi] == u'?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == u'~' && pi + 1 >= p.size() && t[ti] == u'~') {
      // A tilde that ends the pattern has nothing to escape and stands for itself.
      ++pi;
      ++ti;
    } else if (star != UString::npos) {
      // On a mismatch the last star takes one more character and matching resumes right behind it.
      // `mark` only moves forward, so the loop ends.
      pi = star;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  // The text is used up. The pattern matches if nothing but stars was left, since a star may stand
  // for no characters.
  return pi == p.size();
}

// The tilde counts as well: a criterion such as "~*" has to go through WildcardMatch to lose its
// escape, as a plain comparison would look for the tilde itself.
bool HasWildcards(UStringView s) { return s.find_first_of(u"*?~") != UStringView::npos; }

// One parsed condition of COUNTIF and its relatives: an operator and a typed operand. Parse builds
// it once per criterion, and Matches then tests it against cell after cell.
struct TCriterion {
  enum class TOp { EQ, NE, LT, LE, GT, GE } Op = TOp::EQ;
  TCalcValue Value;  // Number, Text, Boolean, Error or Empty (blank)

  // Splits a text such as ">=10" into operator and operand; values of other kinds are compared for
  // equality as they are. The operand is typed by trying blank, number, Boolean, error and finally
  // plain text. ">50%" becomes GT with the number 0.5, because TextToNumber reads percentages.
  static TCriterion Parse(TFormulaEvaluator& ev, const TCalcValue& given) {
    TCriterion c;
    if (given.Kind == TCalcKind::Empty || given.Kind == TCalcKind::Missing) {
      c.Value = TCalcValue::Number(0);  // an empty criterion cell means 0
      return c;
    }
    if (given.Kind != TCalcKind::Text) {
      c.Value = given;
      return c;
    }
    UStringView s = given.Text;
    // The two-character operators must come first. With "<" ahead of "<=", the criterion "<=5"
    // would be read as less than the text "=5".
    static constexpr std::pair<UStringView, TOp> kOps[] = {{u"<=", TOp::LE}, {u">=", TOp::GE},
                                                           {u"<>", TOp::NE}, {u"<", TOp::LT},
                                                           {u">", TOp::GT},  {u"=", TOp::EQ}};
    for (const auto& [text, op] : kOps)
      if (s.substr(0, text.size()) == text) {
        c.Op = op;
        s.remove_prefix(text.size());
        break;
      }
    double n = 0;
    if (s.empty()) {
      // An empty operand stands for blank: "" and "=" look for blank cells, and "<>" for cells
      // that are not blank.
      c.Value = TCalcValue{};
    } else if (ev.TextToNumber(s, n)) {
      c.Value = TCalcValue::Number(n);
    } else if (rtl::SameTextAscii(s, u"TRUE") || rtl::SameTextAscii(s, u"FALSE")) {
      c.Value = TCalcValue::Boolean(rtl::SameTextAscii(s, u"TRUE"));
    } else if (s[0] == u'#' &&
               TFormulaMessages::StringToErrCode(rtl::UpperCaseAscii(s), false) != TErr::ErrNA) {
      // An ErrNA answer from StringToErrCode is not accepted here. That error is taken only when
      // the text is literally #N/A, and other texts starting with "#" that give ErrNA stay plain
      // text.
      c.Value = Err(TFormulaMessages::StringToErrCode(rtl::UpperCaseAscii(s), false));
    } else if (rtl::SameTextAscii(s, u"#N/A")) {
      c.Value = Err(TErr::ErrNA);
    } else {
      c.Value = TCalcValue::String(UString(s));
    }
    return c;
  }

  // Equality depends on the operand's kind and has no side effects, so Matches can negate it for
  // "<>".
  bool Equal(TFormulaEvaluator& ev, const TCalcValue& v) const {
    switch (Value.Kind) {
      case TCalcKind::Empty:
        // A blank criterion also matches a cell whose formula returned an empty text.
        return v.Kind == TCalcKind::Empty || (v.Kind == TCalcKind::Text && v.Text.empty());
      case TCalcKind::Number: {
        if (v.Kind == TCalcKind::Number) return v.Num == Value.Num;
        double n = 0;
        // Text that reads as the same number matches: criterion 5 finds a cell holding the text
        // "5". An empty cell does not match criterion 0.
        return v.Kind == TCalcKind::Text && ev.TextToNumber(v.Text, n) && n == Value.Num;
      }
      case TCalcKind::Text:
        if (v.Kind != TCalcKind::Text) return false;
        if (HasWildcards(Value.Text)) return WildcardMatch(Value.Text, v.Text);
        return TFormulaEvaluator::Compare(Value, v) == 0;
      case TCalcKind::Boolean:
      case TCalcKind::Error:
        return v.Kind == Value.Kind && v.Num == Value.Num;
      default:
        return false;
    }
  }

  // Equality and ordering follow different rules about kinds: "=7" accepts a cell with the text
  // "7", while ">5" does not.
  bool Matches(TFormulaEvaluator& ev, const TCalcValue& v) const {
    if (Op == TOp::EQ) return Equal(ev, v);
    // As the negation of Equal, "<>" also holds for cells of another kind and for empty cells:
    // "<>5" matches a blank. RunCriteria relies on this when it counts unused positions.
    if (Op == TOp::NE) return !Equal(ev, v);
    // Ordering compares only values of the criterion's own kind.
    if (Value.Kind == TCalcKind::Empty || v.Kind != Value.Kind) return false;
    // The cell is the left operand, so a negative result means the cell lies below the criterion.
    int32_t c = TFormulaEvaluator::Compare(v, Value);
    switch (Op) {
      case TOp::LT:
        return c < 0;
      case TOp::LE:
        return c <= 0;
      case TOp::GT:
        return c > 0;
      default:
        return c >= 0;
    }
  }
};

/// A range argument of the criteria functions: a reference to one area or an array.
struct TGrid {
  bool Valid = false;
  TCalcArea Area;
  std::shared_ptr<const TCalcArray> Arr;
  int32_t Rows = 0, Cols = 0;

  // Leaves Valid false for scalars, for unions of several areas and for references over several
  // sheets. Callers must test Valid before they use the shape.
  static TGrid From(const TCalcValue& v) {
    TGrid g;
    if (v.Kind == TCalcKind::Ref && v.Areas.size() == 1 && v.Areas[0].Sheet1 == v.Areas[0].Sheet2) {
      g.Valid = true;
      g.Area = v.Areas[0];
      g.Rows = g.Area.Rows();
      g.Cols = g.Area.Cols();
    } else if (v.Kind == TCalcKind::Array && v.Arr) {
      g.Valid = true;
      g.Arr = v.Arr;
      g.Rows = v.Arr->Rows;
      g.Cols = v.Arr->Cols;
    }
    return g;
  }
  /// The same shape from the top-left corner of `v` (SUMIF's sum range).
  void Resize(int32_t rows, int32_t cols) {
    // An array has no cells beyond its own size to grow into. It keeps its shape, and
    // CriteriaFunction rejects it later if that shape differs from the criteria range.
    if (Arr) return;
    Area.Row2 = Area.Row1 + rows - 1;
    Area.Col2 = Area.Col1 + cols - 1;
    Rows = rows;
    Cols = cols;
  }
  TCalcValue At(TFormulaEvaluator& ev, int32_t r, int32_t c) const {
    // Positions are 0-based within the grid. A position outside an array reads as empty.
    if (Arr) return r < Rows && c < Cols ? Arr->At(r, c) : TCalcValue{};
    return ev.ReadCell(Area.Sheet1, Area.Row1 + r, Area.Col1 + c);
  }
  /// Widens `box` (grid-relative rows and columns) by where this grid may hold values.
  void AddUsed(TFormulaEvaluator& ev, TCalcArea& box, bool& any) const {
    // An array is taken as used in full. The coordinates are relative to the grid, so that ranges
    // lying at different places on the sheet can share one box.
    TCalcArea used{0, 0, 0, 0, Rows - 1, Cols - 1};
    if (!Arr) {
      TCalcArea clip = Area;
      // A range without used cells adds nothing, and `any` stays as it was. If no grid has used
      // cells, RunCriteria walks no positions at all.
      if (!ev.ClipToUsed(Area.Sheet1, clip)) return;
      used = TCalcArea{0,
                       0,
                       clip.Row1 - Area.Row1,
                       clip.Col1 - Area.Col1,
                       clip.Row2 - Area.Row1,
                       clip.Col2 - Area.Col1};
    }
    if (!any) {
      // The first contribution replaces the box, because merging with its initial coordinates
      // could stretch it to cells that no grid uses.
      box = used;
      any = true;
      return;
    }
    box.Row1 = std::min(box.Row1, used.Row1);
    box.Col1 = std::min(box.Col1, used.Col1);
    box.Row2 = std::max(box.Row2, used.Row2);
    box.Col2 = std::max(box.Col2, used.Col2);
  }
};

/// Walks the positions where every criterion holds. `sum` (may be invalid) is the grid whose
/// values are taken; positions where all grids are empty are only counted (`blankMatches`).
TCalcValue RunCriteria(TFormulaEvaluator& ev, const std::vector<TGrid>& ranges,
                       const std::vector<TCriterion>& criteria, const TGrid* sum, int32_t which) {
  // The caller has checked that there is at least one range and that the shapes agree, so the
  // first range's shape stands for the others.
  const int32_t rows = ranges[0].Rows, cols = ranges[0].Cols;
  TCalcArea box;
  bool any = false;
  // The walk covers one box around the used cells of the grids, which keeps whole-column
  // references cheap. Outside the box each grid is empty.
  for (const auto& g : ranges) g.AddUsed(ev, box, any);
  // The sum grid has to widen the box too: a blank criterion can hold where the criteria range is
  // empty but the sum range has a number.
  if (sum) sum->AddUsed(ev, box, any);
  if (any) {
    box.Row1 = std::max(box.Row1, 0);
    box.Col1 = std::max(box.Col1, 0);
    box.Row2 = std::min(box.Row2, rows - 1);
    box.Col2 = std::min(box.Col2, cols - 1);
    any = box.Row1 <= box.Row2 && box.Col1 <= box.Col2;
  }
  double count = 0, total = 0, numbers = 0;
  if (any)
    for (int32_t r = box.Row1; r <= box.Row2; ++r)
      for (int32_t c = box.Col1; c <= box.Col2; ++c) {
        bool ok = true;
        for (size_t k = 0; k < ranges.size() && ok; ++k)
          ok = criteria[k].Matches(ev, ranges[k].At(ev, r, c));
        if (!ok) continue;
        ++count;
        if (sum) {
          TCalcValue v = sum->At(ev, r, c);
          // Only numbers enter the total and the average's divisor; texts, Booleans and errors at
          // matching positions are passed over.
          if (v.Kind == TCalcKind::Number) {
            total += v.Num;
            ++numbers;
          }
        }
      }
  if (which == id::CountIf) {
    // Positions that were not walked, in double because a whole sheet of 1048576 x 16384 cells
    // exceeds 32 bits. With a range of 100 rows and data in the first 10, this is 100 - 10 = 90.
    double outside = static_cast<double>(rows) * cols -
                     (any ? static_cast<double>(box.Rows()) * box.Cols() : 0.0);
    // One empty value tested against each criterion answers for the unvisited positions together.
    // COUNTIF with "<>5" adds those 90, with ">5" none. Sums and averages need no such step, as
    // empty cells hold no numbers.
    bool blankOk = outside > 0;
    for (size_t k = 0; k < criteria.size() && blankOk; ++k)
      blankOk = criteria[k].Matches(ev, TCalcValue{});
    return Num(count + (blankOk ? outside : 0));
  }
  if (which == id::AverageIf) {
    if (numbers == 0) return Err(TErr::ErrDiv0);
    return Num(total / numbers);
  }
  return Num(total);
}

TCalcValue CriteriaFunction(TFormulaEvaluator& ev, int32_t fid, TArgs a) {
  std::vector<TGrid> ranges;
  std::vector<TCriterion> criteria;
  TGrid sum;
  int32_t which = id::Sum;
  // Scalar comes first, so a criterion given as a range or an array is reduced to one value.
  auto criterion = [&](const TCalcValue& v) { return TCriterion::Parse(ev, ev.Scalar(v)); };
  if (fid == id::CountIf || fid == id::CountIfs) {
    // The arguments must be complete pairs of range and criterion.
    if (a.size() < 2 || a.size() % 2 != 0) return Err(TErr::ErrValue);
    for (size_t k = 0; k + 1 < a.size(); k += 2) {
      ranges.push_back(TGrid::From(a[k]));
      criteria.push_back(criterion(a[k + 1]));
    }
    // COUNTIF and COUNTIFS share one code from here on, since RunCriteria tests for CountIf alone.
    which = id::CountIf;
  } else if (fid == id::SumIf || fid == id::AverageIf) {
    ranges.push_back(TGrid::From(a[0]));
    criteria.push_back(criterion(a[1]));
    // Without a third argument the criteria range itself is summed or averaged.
    sum = Given(a, 2) ? TGrid::From(a[2]) : ranges[0];
    if (!sum.Valid) return Err(TErr::ErrValue);
    // Only the top-left corner of the sum range matters: SUMIF(A1:A10, x, C1) adds up C1:C10.
    sum.Resize(ranges[0].Rows, ranges[0].Cols);
    which = fid == id::SumIf ? id::Sum : id::AverageIf;
  } else {
    // SUMIFS and AVERAGEIFS put the sum range first, followed by pairs, so a valid count is odd
    // and at least 3.
    if (a.size() < 3 || a.size() % 2 != 1) return Err(TErr::ErrValue);
    sum = TGrid::From(a[0]);
    for (size_t k = 1; k + 1 < a.size(); k += 2) {
      ranges.push_back(TGrid::From(a[k]));
      criteria.push_back(criterion(a[k + 1]));
    }
    which = fid == id::SumIfs ? id::Sum : id::AverageIf;
    if (!sum.Valid) return Err(TErr::ErrValue);
  }
  for (const auto& g : ranges)
    if (!g.Valid || g.Rows != ranges[0].Rows || g.Cols != ranges[0].Cols)
      return Err(TErr::ErrValue);
  // The multi-criteria forms do not resize their sum range, so a different shape is an error
  // there. For SUMIF and AVERAGEIF this can only reject an array.
  if (sum.Valid && (sum.Rows != ranges[0].Rows || sum.Cols != ranges[0].Cols))
    return Err(TErr::ErrValue);
  return RunCriteria(ev, ranges, criteria, sum.Valid ? &sum : nullptr, which);
}

// ---- rounding

enum class TRoundMode { Nearest, Up, Down };

/// Rounds to `digits` decimals (negative: to tens, hundreds...) on the value's 15 significant
/// digits, as the spreadsheet does: ROUND(2.675, 2) is 2.68 although 2.675 is stored a little
/// below it.
double RoundDecimal(double value, double digitsArg, TRoundMode mode) {
  if (!std::isfinite(value) || value == 0) return value;
  // 400 places lie beyond the range of a double in both directions, and the clamp keeps the sum
  // with the decimal exponent within 32 bits.
  int32_t digits = static_cast<int32_t>(std::clamp(std::trunc(digitsArg), -400.0, 400.0));
  // Working on decimal digits avoids scaling by powers of ten, which adds binary error. For 2.675
  // the digits are "2675" with exponent 1; with 2 decimals `keep` is 3, the digit after "267" is
  // 5, and the result is "268" at 10^-2.
  rtl::TDecimalDigits d = rtl::RoundToSignificant(value, 15);
  if (d.IsZero()) return 0;
  // value = 0.d1d2... x 10^exponent; keep the digits before the rounding position.
  int32_t keep = d.exponent + digits;
  std::string kept;
  bool bump = false;
  if (keep < 0) {
    // The rounding position lies above the first digit, so the value is less than a tenth of one
    // unit there. Nearest and Down give 0, while Up gives one whole unit: ROUNDUP(3, -2) is 100.
    bump = mode == TRoundMode::Up;
    keep = 0;
  } else if (static_cast<size_t>(keep) >= d.digits.size()) {
    // There is nothing to cut off, so the value goes back unchanged and does not lose what it
    // holds past 15 digits.
    return value < 0 ? -std::fabs(value) : std::fabs(value);
  } else {
    kept = d.digits.substr(0, static_cast<size_t>(keep));
    // The first dropped digit decides halves away from zero, since the sign is kept apart: -2.5
    // rounds to -3. With `keep` at 0 the kept text is empty, and ROUND(50, -2) still bumps to 100.
    if (mode == TRoundMode::Nearest) bump = d.digits[static_cast<size_t>(keep)] >= '5';
    if (mode == TRoundMode::Up) bump = true;  // digits beyond are never all zero here
  }
  if (bump) {
    // Adds one to the last kept digit, with the carry running left through nines.
    int32_t i = static_cast<int32_t>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      // The carry ran past the first digit, or nothing was kept. Rounding 9.99 to 1 decimal turns
      // "99" into "00" and then "100", which is 10.0 at 10^-1.
      kept.insert(kept.begin(), '1');
      ++keep;
      ++d.exponent;
    } else {
      ++kept[static_cast<size_t>(i)];
    }
  }
  // An empty text would leave just an exponent, which does not parse as a number.
  if (kept.empty()) return 0;
  // kept holds `keep` digits, the last one at 10^-digits.
  std::string text = kept + "e" + std::to_string(-digits);
  // Parsing the decimal text yields the double nearest to the rounded value, and from_chars does
  // not depend on the locale.
  double result = 0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return d.negative ? -result : result;
}

// ---- dates

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Gives the day number of a Gregorian date, with 1 January 1970 as 0. Years are counted from
  // March so that the leap day falls at the end: January and February belong to the year before.
  y -= m <= 2;
  // Splits off whole 400-year cycles of 146097 days. The adjustment makes the division round down
  // for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March; (153 * m + 2) / 5 yields the days before each month,
  // lengths of 30 and 31 included. 1 January has month index 10 and gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  // The inverse of DaysFromCivil, using the same March-based years and 400-year cycles. Day 0
  // becomes 719468, which is cycle 4 with 135080 days left, and ends as 1 January 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days gathered so far before dividing by 365, so the last day of a leap year
  // is not counted into the next one.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

/// Serials of the two date systems. The 1900 system counts a 29 February 1900 (serial 60) and
/// calls serial 0 "January 0, 1900"; the 1904 system starts at 1 January 1904 = 0.
struct TSerialDates {
  // Comes from the workbook. The same serial means different days in the two systems, so each date
  // calculation builds this object from the evaluator's setting.
  bool Dates1904;

  int64_t Base() const {
    // The 1900 base is 31 December 1899, which makes 1 January 1900 serial 1.
    return Dates1904 ? DaysFromCivil(1904, 1, 1) : DaysFromCivil(1899, 12, 31);
  }
  double MaxSerial() const {
    // The serial of 31 December 9999. The extra 1 in the 1900 system allows for the added leap
    // day.
    return static_cast<double>(DaysFromCivil(9999, 12, 31) - Base() + (Dates1904 ? 0 : 1));
  }

  double Serial(int64_t y, int64_t m, int64_t d) const {
    // Month and day may run over: normalise months, then add days.
    int64_t months = y * 12 + (m - 1);
    // Rounds down for a negative month count too: -1 gives year -1 and month 12. DATE(2024, 14, 1)
    // counts 24301 months, which is February 2025.
    int64_t yy = months >= 0 ? months / 12 : (months - 11) / 12;
    int64_t mm = months - yy * 12 + 1;
    int64_t s = DaysFromCivil(yy, mm, 1) - Base();
    // The correction is decided by the first of the month, before the days are added. February
    // 1900 starts at 32, so its 29th lands on 60, and 1 March moves from 60 to 61.
    if (!Dates1904 && s >= 60) ++s;  // the 29 February 1900 that never was
    return static_cast<double>(s + d - 1);
  }
  void FromSerial(double serial, int64_t& y, int64_t& m, int64_t& d) const {
    int64_t s = static_cast<int64_t>(std::floor(serial));
    if (!Dates1904) {
      if (s == 0) {
        // Day 0 is not a real date. Code that computes further with it must adjust it first, as
        // EDATE does.
        y = 1900, m = 1, d = 0;
        return;
      }
      if (s == 60) {
        y = 1900, m = 2, d = 29;
        return;
      }
      // Takes back the day that Serial adds: 61 becomes 60 days after the base, which is 1 March
      // 1900.
      if (s > 60) --s;
    }
    CivilFromDays(Base() + s, y, m, d);
  }
  int64_t DaysInMonth(int64_t y, int64_t m) const {
    // Keeps month ends in step with Serial and FromSerial, which both know 29 February 1900.
    if (m == 2 && y == 1900 && !Dates1904) return 29;
    return DaysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - DaysFromCivil(y, m, 1);
  }
};

bool SerialArg(TFormulaEvaluator& ev, TArgs a, size_t i, double& serial, TCalcValue& error) {
  if (!NumArg(ev, a, i, serial, error)) return false;
  TSerialDates dates{ev.Dates1904()};
  // The upper bound lets a time of day on the last date through, because the fraction stays below
  // the next whole serial. FromSerial relies on this check having been made.
  if (serial < 0 || serial >= dates.MaxSerial() + 1) {
    error = Err(TErr::ErrNum);
    return false;
  }
  return true;
}

TCalcValue DateFunction(TFormulaEvaluator& ev, int32_t fid, TArgs a) {
  TSerialDates dates{ev.Dates1904()};
  TCalcValue error;
  double s = 0;
  switch (fid) {
    case id::Date: {
      double y = 0, m = 0, d = 0;
      if (!NumArg(ev, a, 0, y, error) || !NumArg(ev, a, 1, m, error) || !NumArg(ev, a, 2, d, error))
        return error;
      y = std::trunc(y);
      // The limits on month and day keep the integer conversions and the day arithmetic below far
      // from overflow, while still letting both run over by a wide margin.
      if (y < 0 || y >= 10000 || std::fabs(m) > 1e6 || std::fabs(d) > 1e8) return Err(TErr::ErrNum);
      // Years below 1900 are offsets: DATE(108, 1, 2) is 2 January 2008.
      if (y < 1900) y += 1900;
      double serial = dates.Serial(static_cast<int64_t>(y), static_cast<int64_t>(std::trunc(m)),
                                   static_cast<int64_t>(std::trunc(d)));
      // Checked again after month and day have run over, since they can carry a valid year out of
      // the supported range.
      if (serial < 0 || serial > dates.MaxSerial()) return Err(TErr::ErrNum);
      return Num(serial);
    }
    case id::Time: {
      double h = 0, m = 0, sec = 0;
      if (!NumArg(ev, a, 0, h, error) || !NumArg(ev, a, 1, m, error) ||
          !NumArg(ev, a, 2, sec, error))
        return error;
      h = std::trunc(h), m = std::trunc(m), sec = std::trunc(sec);
      if (h > 32767 || m > 32767 || sec > 32767) return Err(TErr::ErrNum);
      double total = h * 3600 + m * 60 + sec;
      if (total < 0) return Err(TErr::ErrNum);
      // Whole days are dropped: TIME(27, 0, 0) is 97200 seconds, leaving 10800, so the result is
      // 0.125 or 3:00.
      return Num(std::fmod(total, 86400) / 86400);
    }
    case id::Year:
    case id::Month:
    case id::Day: {
      if (!SerialArg(ev, a, 0, s, error)) return error;
      int64_t y = 0, m = 0, d = 0;
      dates.FromSerial(s, y, m, d);
      return Num(static_cast<double>(fid == id::Year ? y : fid == id::Month ? m : d));
    }
    case id::Hour:
    case id::Minute:
    case id::Second: {
      if (!SerialArg(ev, a, 0, s, error)) return error;
      // Rounding to whole seconds first prevents a stored 12:00:00 from reading as 11:59:59. The
      // remainder by 86400 brings a time rounded up to midnight back to 0.
      double seconds = std::round((s - std::floor(s)) * 86400);
      int64_t t = static_cast<int64_t>(seconds) % 86400;
      return Num(static_cast<double>(fid == id::Hour     ? t / 3600
                                     : fid == id::Minute ? (t / 60) % 60
                                                         : t % 60));
    }
    case id::Weekday: {
      double type = 1;
      if (!SerialArg(ev, a, 0, s, error) || !NumArg(ev, a, 1, type, error, 1)) return error;
      // 0 is Sunday. In the 1900 system serial 1 gives (1 + 6) % 7 = 0, a Sunday; in the 1904
      // system serial 0 gives 5, a Friday. The numberings below are rotations of this value.
      int64_t sunday0 = (static_cast<int64_t>(std::floor(s)) + (dates.Dates1904 ? 5 : 6)) % 7;
      switch (Whole(type)) {
        case 1:
        case 17:
          return Num(static_cast<double>(sunday0 + 1));
        case 2:
        case 11:
          // Adding 6 shifts the week to start on Monday: Monday (1) gives 1 and Sunday (0) gives
          // 7.
          return Num(static_cast<double>((sunday0 + 6) % 7 + 1));
        case 3:
          return Num(static_cast<double>((sunday0 + 6) % 7));
        case 12:
        case 13:
        case 14:
        case 15:
        case 16: {
          int64_t first = Whole(type) - 10;  // 2 Tuesday ... 6 Saturday
          // Counts from the chosen first day, with 7 added to keep the remainder from going
          // negative. For type 12 the first day is 2, so Tuesday gives 1 and Monday gives 7.
          return Num(static_cast<double>((sunday0 - first + 7) % 7 + 1));
        }
        default:
          return Err(TErr::ErrNum);
      }
    }
    case id::Today:
    case id::Now: {
      rtl::TDateTime now = fid == id::Today ? rtl::Date() : rtl::Now();
      double serial = 0;
      if (!TVzDateTime::TryToOADate(dates.Dates1904, serial, now)) return Err(TErr::ErrNum);
      return Num(serial);
    }
    case id::DateValue: {
      TCalcValue v = ev.Scalar(a[0]);
      if (v.Kind == TCalcKind::Error) return v;
      if (v.Kind != TCalcKind::Text) return Err(TErr::ErrValue);
      rtl::TDateTime date = 0;
      double serial = 0;
      if (!ConvertDateToNumber(v.Text, date) ||
          !TVzDateTime::TryToOADate(dates.Dates1904, serial, date) || serial < 0)
        return Err(TErr::ErrValue);
      // Drops any time of day that the converted serial carries.
      return Num(std::floor(serial));
    }
    case id::EDate:
    case id::EOMonth: {
      double months = 0;
      if (!SerialArg(ev, a, 0, s, error) || !NumArg(ev, a, 1, months, error)) return error;
      if (std::fabs(months) > 120000) return Err(TErr::ErrNum);
      int64_t y = 0, m = 0, d = 0;
      dates.FromSerial(s, y, m, d);
      if (d == 0) d = 1;  // serial 0 counts as 1 January 1900 here
      // Counts in months since year 0 so that the shift can cross years. 31 January 2023 plus 1
      // gives 24277, which splits into 2023 and month 2.
      int64_t total = y * 12 + (m - 1) + static_cast<int64_t>(std::trunc(months));
      int64_t ty = total >= 0 ? total / 12 : (total - 11) / 12;
      int64_t tm = total - ty * 12 + 1;
      if (ty < 1900 || ty > 9999) return Err(TErr::ErrNum);
      int64_t last = dates.DaysInMonth(ty, tm);
      // EDATE keeps the day unless the target month is shorter: 31 January 2023 plus one month is
      // 28 February. EOMONTH takes the last day regardless.
      int64_t td = fid == id::EOMonth ? last : std::min(d, last);
      double serial = dates.Serial(ty, tm, td);
      if (serial < 0) return Err(TErr::ErrNum);
      return Num(serial);
    }
    default:
      return Err(TErr::ErrValue);
  }
}

// ---- text

/// Windows-1252 characters 0x80 to 0x9F (the others are the Unicode code points of the byte).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int32_t CodeOfChar(char16_t c) {
  // In these ranges the Windows-1252 byte equals the code point; the 32 bytes in between go
  // through the table.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int32_t i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  // Characters that Windows-1252 cannot express report the code of a question mark.
  return '?';
}

/// The first 1-based position at or after `start` where `find` occurs (0 when none). SEARCH
/// ignores case and takes wildcards; FIND does neither.
size_t FindText(UStringView find, UStringView within, size_t start, bool search) {
  if (!search) {
    // `start` is 1-based and must be at least 1, or the subtraction wraps round. TextFunction
    // checks that before it calls.
    size_t p = within.find(find, start - 1);
    return p == UStringView::npos ? 0 : p + 1;
  }
  // WildcardMatch tests a whole text, so the added star lets the pattern match at the beginning of
  // the remainder and ignore what follows.
  UString pattern = UString(find) + u"*";
  for (size_t p = start - 1; p <= within.size(); ++p)
    if (WildcardMatch(pattern, within.substr(p))) return p + 1;
  return 0;
}

TCalcValue TextFunction(TFormulaEvaluator& ev, int32_t fid, TArgs a) {
  TCalcValue error;
  UString s;
  switch (fid) {
    case id::Concatenate: {
      UString out;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!TextArg(ev, a, i, s, error)) return error;
        // Checked before appending, so the joined text never grows past the limit.
        if (out.size() + s.size() > kMaxText) return Err(TErr::ErrValue);
        out += s;
      }
      return TCalcValue::String(std::move(out));
    }
    case id::Left:
    case id::Right: {
      double n = 1;
      if (!TextArg(ev, a, 0, s, error) || !NumArg(ev, a, 1, n, error, 1)) return error;
      // LEFT("abc") takes one character, but LEFT("abc",) with an empty second argument takes
      // none. NumArg gives its fallback of 1 in both cases, so the second is corrected here.
      if (a.size() > 1 && a[1].Kind == TCalcKind::Missing) n = 0;
      if (n < 0) return Err(TErr::ErrValue);
      // The count is capped while still a double, because casting a huge number to size_t is
      // undefined. This also keeps the subtraction for RIGHT from wrapping.
      size_t count = static_cast<size_t>(std::min(std::trunc(n), static_cast<double>(s.size())));
      return TCalcValue::String(fid == id::Left ? s.substr(0, count) : s.substr(s.size() - count));
    }
    case id::Mid: {
      double start = 0, n = 0;
      if (!TextArg(ev, a, 0, s, error) || !NumArg(ev, a, 1, start, error) ||
          !NumArg(ev, a, 2, n, error))
        return error;
      start = std::trunc(start);
      if (start < 1 || n < 0) return Err(TErr::ErrValue);
      // Starting past the end yields empty text. Without this return, substr would throw for a
      // start well beyond the end.
      if (start > static_cast<double>(s.size())) return TCalcValue::String(u"");
      size_t from = static_cast<size_t>(start) - 1;
      size_t count = static_cast<size_t>(std::min(std::trunc(n), static_cast<double>(s.size())));
      return TCalcValue::String(s.substr(from, count));
    }
    case id::Len:
      if (!TextArg(ev, a, 0, s, error)) return error;
      return Num(static_cast<double>(s.size()));
    case id::Upper:
    case id::Lower:
      if (!TextArg(ev, a, 0, s, error)) return error;
      return TextResult(fid == id::Upper ? rtl::UpperCaseUnicode(s) : rtl::LowerCaseUnicode(s));
    case id::Proper: {
      if (!TextArg(ev, a, 0, s, error)) return error;
      UString out;
      bool afterLetter = false;
      for (char16_t c : s) {
        UString one(1, c);
        bool letter = rtl::IsLetter(c);
        out +=
            letter ? (afterLetter ? rtl::LowerCaseUnicode(one) : rtl::UpperCaseUnicode(one)) : one;
        // Any character that is not a letter starts a new word, so "2nd" becomes "2Nd".
        afterLetter = letter;
      }
      return TextResult(std::move(out));
    }
    case id::Trim: {
      if (!TextArg(ev, a, 0, s, error)) return error;
      UString out;
      for (char16_t c : s) {
        // Skips leading spaces and the repeats in a run, keeping one space between words. Only the
        // ordinary space counts; tabs and no-break spaces stay.
        if (c == u' ' && (out.empty() || out.back() == u' ')) continue;
        out += c;
      }
      if (!out.empty() && out.back() == u' ') out.pop_back();
      return TCalcValue::String(std::move(out));
    }
    case id::Substitute: {
      UString from, to;
      double instance = 0;
      if (!TextArg(ev, a, 0, s, error) || !TextArg(ev, a, 1, from, error) ||
          !TextArg(ev, a, 2, to, error) || !NumArg(ev, a, 3, instance, error))
        return error;
      bool one = Given(a, 3);
      if (one && std::trunc(instance) < 1) return Err(TErr::ErrValue);
      // An empty search text would be found at each position without moving forward, and the loop
      // would not end.
      if (from.empty()) return TCalcValue::String(s);
      UString out;
      size_t pos = 0, seen = 0;
      for (;;) {
        size_t hit = s.find(from, pos);
        if (hit == UString::npos) break;
        ++seen;
        // Without an instance number every occurrence is replaced; otherwise only that one, and
        // the others are copied as they stand. The search resumes behind the match, so replaced
        // text is not searched again.
        if (!one || static_cast<double>(seen) == std::trunc(instance)) {
          out.append(s, pos, hit - pos);
          out += to;
        } else {
          out.append(s, pos, hit - pos + from.size());
        }
        pos = hit + from.size();
        // Stops a long replacement early; TextResult checks once more after the tail has been
        // added.
        if (out.size() > kMaxText) return Err(TErr::ErrValue);
      }
      out.append(s, pos);
      return TextResult(std::move(out));
    }
    case id::Replace: {
      double start = 0, n = 0;
      UString with;
      if (!TextArg(ev, a, 0, s, error) || !NumArg(ev, a, 1, start, error) ||
          !NumArg(ev, a, 2, n, error) || !TextArg(ev, a, 3, with, error))
        return error;
      start = std::trunc(start);
      n = std::trunc(n);
      if (start < 1 || n < 0) return Err(TErr::ErrValue);
      // A start beyond the end is moved to the end, so REPLACE then appends: REPLACE("abc", 10, 1,
      // "x") is "abcx".
      size_t from = static_cast<size_t>(std::min(start - 1, static_cast<double>(s.size())));
      size_t count = static_cast<size_t>(std::min(n, static_cast<double>(s.size() - from)));
      return TextResult(s.substr(0, from) + with + s.substr(from + count));
    }
    case id::Find:
    case id::Search: {
      UString find;
      double start = 1;
      if (!TextArg(ev, a, 0, find, error) || !TextArg(ev, a, 1, s, error) ||
          !NumArg(ev, a, 2, start, error, 1))
        return error;
      start = std::trunc(start);
      // An empty search text may start one past the end: FIND("", "abc", 4) is 4, while any other
      // text gives #VALUE! there.
      if (start < 1 || start > static_cast<double>(s.size()) + (find.empty() ? 1 : 0))
        return Err(TErr::ErrValue);
      if (find.empty()) return Num(start);
      size_t at = FindText(find, s, static_cast<size_t>(start), fid == id::Search);
      if (at == 0) return Err(TErr::ErrValue);
      return Num(static_cast<double>(at));
    }
    case id::Text: {
      UString format;
      TCalcValue v = ev.Scalar(a[0]);
      // The format is read before the value is examined, so when both arguments are errors the
      // format's error is returned.
      if (!TextArg(ev, a, 1, format, error)) return error;
      TFormatInput input;
      TRichString rich;
      double n = 0;
      switch (v.Kind) {
        case TCalcKind::Error:
          return v;
        case TCalcKind::Number:
          input = TFormatInput::FromNumber(v.Num);
          break;
        case TCalcKind::Boolean:
          input = TFormatInput::FromBoolean(v.Num != 0);
          break;
        case TCalcKind::Text:
          // Text that reads as a number is formatted as one, so a number format applies to it.
          // Other text goes to the format as text.
          if (ev.TextToNumber(v.Text, n)) {
            input = TFormatInput::FromNumber(n);
          } else {
            rich = TRichString(v.Text);
            input = TFormatInput::FromText(rich);
          }
          break;
        default:
          input = TFormatInput::FromNumber(0);
          break;
      }
      return TextResult(ev.Workbook().FormatValue(input, format));
    }
    case id::Value: {
      TCalcValue v = ev.Scalar(a[0]);
      double n = 0;
      switch (v.Kind) {
        case TCalcKind::Error:
          return v;
        case TCalcKind::Number:
          return v;
        case TCalcKind::Empty:
        case TCalcKind::Missing:
          return Num(0);
        case TCalcKind::Text:
          if (ev.TextToNumber(v.Text, n)) return Num(n);
          return Err(TErr::ErrValue);
        default:
          // Booleans end here: VALUE(TRUE) is #VALUE!, although arithmetic reads TRUE as 1.
          return Err(TErr::ErrValue);
      }
    }
    case id::Rept: {
      double n = 0;
      if (!TextArg(ev, a, 0, s, error) || !NumArg(ev, a, 1, n, error)) return error;
      n = std::trunc(n);
      // The product is formed in double, where a huge repeat count cannot wrap round and slip
      // under the limit.
      if (n < 0 || static_cast<double>(s.size()) * n > static_cast<double>(kMaxText))
        return Err(TErr::ErrValue);
      // An empty text passes the length check with any count, so without this return the loop
      // could run for an enormous number of rounds.
      if (s.empty()) return TCalcValue::String(u"");
      UString out;
      out.reserve(s.size() * static_cast<size_t>(n));
      for (int64_t i = 0; i < static_cast<int64_t>(n); ++i) out += s;
      return TCalcValue::String(std::move(out));
    }
    case id::Exact: {
      UString t;
      if (!TextArg(ev, a, 0, s, error) || !TextArg(ev, a, 1, t, error)) return error;
      // Compares the characters directly because EXACT respects case, unlike the comparison
      // operators.
      return TCalcValue::Boolean(s == t);
    }
    case id::Char: {
      double n = 0;
      if (!NumArg(ev, a, 0, n, error)) return error;
      n = std::trunc(n);
      if (n < 1 || n > 255) return Err(TErr::ErrValue);
      auto code = static_cast<int32_t>(n);
      char16_t c =
          code >= 0x80 && code < 0xA0 ? kCp1252High[code - 0x80] : static_cast<char16_t>(code);
      return TCalcValue::String(UString(1, c));
    }
    case id::Code:
      if (!TextArg(ev, a, 0, s, error)) return error;
      if (s.empty()) return Err(TErr::ErrValue);
      return Num(CodeOfChar(s[0]));
    default:
      return Err(TErr::ErrValue);
  }
}

// ---- math

TCalcValue MathFunction(TFormulaEvaluator& ev, int32_t fid, TArgs a) {
  TCalcValue error;
  double x = 0, y = 0;
  // Each function in this group takes a number first. The second argument is read inside the
  // cases, since its default differs: 0 for the rounding functions, 10 for LOG.
  if (!NumArg(ev, a, 0, x, error)) return error;
  switch (fid) {
    case id::Round:
    case id::RoundUp:
    case id::RoundDown:
      if (!NumArg(ev, a, 1, y, error)) return error;
      return Num(RoundDecimal(x, y,
                              fid == id::Round     ? TRoundMode::Nearest
                              : fid == id::RoundUp ? TRoundMode::Up
                                                   : TRoundMode::Down));
    case id::Trunc:
      if (!NumArg(ev, a, 1, y, error)) return error;
      return Num(RoundDecimal(x, y, TRoundMode::Down));
    case id::Int:
      // Rounds toward negative infinity, unlike TRUNC: INT(-1.5) is -2 and TRUNC(-1.5) is -1.
      return Num(std::floor(x));
    case id::Abs:
      return Num(std::fabs(x));
    case id::Sign:
      return Num(x > 0 ? 1 : x < 0 ? -1 : 0);
    case id::Mod: {
      if (!NumArg(ev, a, 1, y, error)) return error;
      if (y == 0) return Err(TErr::ErrDiv0);
      // Using floor gives the remainder the sign of the divisor: MOD(-3, 2) is -3 + 4 = 1, where
      // C++ fmod gives -1.
      double r = x - y * std::floor(x / y);
      // Quotients near an integer leave a remainder of a hair below the divisor.
      if (std::fabs(r - y) < std::fabs(y) * 1e-15) r = 0;
      return Num(r);
    }
    case id::Power:
      if (!NumArg(ev, a, 1, y, error)) return error;
      // pow would return 1 for 0^0; the spreadsheet reports #NUM!. A zero base with a negative
      // exponent is a division by zero, and a negative base with a fractional exponent has no real
      // result.
      if (x == 0 && y == 0) return Err(TErr::ErrNum);
      if (x == 0 && y < 0) return Err(TErr::ErrDiv0);
      if (x < 0 && y != std::trunc(y)) return Err(TErr::ErrNum);
      return Num(std::pow(x, y));
    case id::Sqrt:
      if (x < 0) return Err(TErr::ErrNum);
      return Num(std::sqrt(x));
    case id::Exp:
      return Num(std::exp(x));
    case id::Ln:
    case id::Log10:
      if (x <= 0) return Err(TErr::ErrNum);
      return Num(fid == id::Ln ? std::log(x) : std::log10(x));
    case id::Log: {
      if (!NumArg(ev, a, 1, y, error, 10)) return error;
      if (x <= 0 || y <= 0) return Err(TErr::ErrNum);
      if (y == 1) return Err(TErr::ErrDiv0);
      // Base 10 uses log10 because the quotient of logarithms can miss whole results: for 1000 it
      // gives a value slightly below 3.
      return Num(y == 10 ? std::log10(x) : std::log(x) / std::log(y));
    }
    default:
      return Err(TErr::ErrValue);
  }
}

// ---- logic and information

TCalcValue Logical(TFormulaEvaluator& ev, int32_t fid, TArgs a) {
  int32_t trues = 0, seen = 0;
  // Counts one value into `seen` and `trues`, or reports an error by returning false. `direct`
  // marks a value typed as an argument: there a text must be TRUE or FALSE, whereas texts in cells
  // and arrays are passed over. Empty values count for neither.
  auto take = [&](const TCalcValue& v, bool direct, TCalcValue& error) {
    switch (v.Kind) {
      case TCalcKind::Number:
      case TCalcKind::Boolean:
        ++seen;
        trues += v.Num != 0;
        return true;
      case TCalcKind::Error:
        error = v;
        return false;
      case TCalcKind::Text:
        if (!direct) return true;
        if (rtl::SameTextAscii(v.Text, u"TRUE") || rtl::SameTextAscii(v.Text, u"FALSE")) {
          ++seen;
          trues += rtl::SameTextAscii(v.Text, u"TRUE");
          return true;
        }
        error = Err(TErr::ErrValue);
        return false;
      default:
        return true;
    }
  };
  TCalcValue error;
  for (const TCalcValue& arg : a) {
    bool ok = true;
    if (arg.Kind == TCalcKind::Ref) {
      for (const TCalcArea& area : arg.Areas)
        ev.ForEachCell(area, [&](const TCalcValue& v, int32_t, int32_t, int32_t) {
          ok = take(v, false, error);
          return ok;
        });
    } else if (arg.Kind == TCalcKind::Array) {
      for (const TCalcValue& v : arg.Arr->Items)
        if (!(ok = take(v, false, error))) break;
    } else {
      ok = take(arg, true, error);
    }
    if (!ok) return error;
  }
  // No argument held a logical value or number, so there is nothing to judge; without this test
  // AND would return TRUE.
  if (seen == 0) return Err(TErr::ErrValue);
  if (fid == id::And) return TCalcValue::Boolean(trues == seen);
  if (fid == id::Or) return TCalcValue::Boolean(trues > 0);
  // XOR is true for an odd number of true values, not just for exactly one.
  return TCalcValue::Boolean(trues % 2 == 1);
}

TCalcValue Information(TFormulaEvaluator& ev, int32_t fid, TArgs a) {
  // Errors are not passed on here, since these functions exist to examine them. A range is first
  // reduced to the one cell that Scalar picks.
  TCalcValue v = ev.Scalar(a[0]);
  bool error = v.Kind == TCalcKind::Error;
  switch (fid) {
    case id::IsBlank:
      return TCalcValue::Boolean(v.Kind == TCalcKind::Empty);
    case id::IsNumber:
      return TCalcValue::Boolean(v.Kind == TCalcKind::Number);
    case id::IsText:
      return TCalcValue::Boolean(v.Kind == TCalcKind::Text);
    case id::IsLogical:
      return TCalcValue::Boolean(v.Kind == TCalcKind::Boolean);
    case id::IsError:
      return TCalcValue::Boolean(error);
    case id::IsErr:
      return TCalcValue::Boolean(error && v.ErrorCode() != TErr::ErrNA);
    default:  // ISNA
      return TCalcValue::Boolean(error && v.ErrorCode() == TErr::ErrNA);
  }
}

// ---- lookup and reference

/// Searches `count` values given by `at` for `key`. Exact: the first equal value (texts with
/// wildcards). Ascending (1): the last value not above the key, stopping at the first value of
/// the key's kind above it, as a search of sorted values finds it. Descending (-1) the mirror.
int32_t LookupPosition(TFormulaEvaluator& ev, const TCalcValue& key, int32_t count,
                       const std::function<TCalcValue(int32_t)>& at, int32_t mode) {
  auto kindOf = [](const TCalcValue& v) {
    return v.Kind == TCalcKind::Empty ? TCalcKind::Number : v.Kind;
  };
  // An empty lookup cell searches for 0.
  TCalcValue k = key.Kind == TCalcKind::Empty ? TCalcValue::Number(0) : key;
  int32_t found = -1;
  for (int32_t i = 0; i < count; ++i) {
    TCalcValue v = at(i);
    // Empty cells and values of another kind are stepped over, in sorted searches too: a text
    // header above numbers neither matches nor ends the search. A key of 0 does not find a blank
    // cell.
    if (v.Kind == TCalcKind::Empty || kindOf(v) != kindOf(k)) continue;
    if (mode == 0) {
      bool equal = k.Kind == TCalcKind::Text && HasWildcards(k.Text)
                       ? WildcardMatch(k.Text, v.Text)
                       : TFormulaEvaluator::Compare(v, k) == 0;
      if (equal) return i;
      continue;
    }
    int32_t c = TFormulaEvaluator::Compare(v, k);
    // For the ascending values 1, 3, 5, 7 and key 4, the search passes 1 and 3, stops at 5 and
    // returns position 1, the 3. Equal values do not stop it, so of several equal ones the last is
    // returned. Unsorted data can therefore end the scan early.
    if (mode > 0 ? c <= 0 : c >= 0) {
      found = i;
      if (c == 0 && mode > 0) continue;
    } else {
      break;
    }
  }
  (void)ev;
  return found;
}

/// Rows (or columns) of a grid that can hold values, to end scans of whole columns early.
int32_t UsedExtent(TFormulaEvaluator& ev, const TGrid& g, bool rows) {
  // An array has no unused part, so its full size is the extent.
  if (g.Arr) return rows ? g.Rows : g.Cols;
  TCalcArea clip = g.Area;
  if (!ev.ClipToUsed(g.Area.Sheet1, clip)) return 0;
  // Measured from the start of the grid, not of the used cells, because lookup positions count
  // from there. A table starting in row 5 with data down to row 10 gives 6.
  return rows ? clip.Row2 - g.Area.Row1 + 1 : clip.Col2 - g.Area.Col1 + 1;
}

TCalcValue LookupFunction(TFormulaEvaluator& ev, int32_t fid, TArgs a) {
  TCalcValue error;
  TCalcValue key = ev.Scalar(a[0]);
  if (key.Kind == TCalcKind::Error) return key;
  TGrid g = TGrid::From(a[1]);
  if (!g.Valid) return Err(TErr::ErrNA);
  if (fid == id::Match) {
    double type = 1;
    if (!NumArg(ev, a, 2, type, error, 1)) return error;
    // Only the sign of the match type counts, so 0.5 acts like 1.
    int32_t mode = type > 0 ? 1 : type < 0 ? -1 : 0;
    // MATCH searches a single row or column; a block of cells has no single position to return.
    if (g.Rows != 1 && g.Cols != 1) return Err(TErr::ErrNA);
    bool vertical = g.Cols == 1;
    int32_t count = std::min(vertical ? g.Rows : g.Cols, UsedExtent(ev, g, vertical));
    int32_t at = LookupPosition(
        ev, key, count, [&](int32_t i) { return vertical ? g.At(ev, i, 0) : g.At(ev, 0, i); },
        mode);
    // Positions are 0-based internally and 1-based for the user.
    return at < 0 ? Err(TErr::ErrNA) : Num(at + 1);
  }
  double index = 0;
  bool approximate = true;
  if (!NumArg(ev, a, 2, index, error)) return error;
  if (Given(a, 3) && !ev.ToBoolean(ev.Scalar(a[3]), approximate, error)) return error;
  index = std::trunc(index);
  // VLOOKUP searches the first column and returns from another one; HLOOKUP does the same with
  // rows and columns exchanged. The flag turns each access round so that one path serves both.
  bool vertical = fid == id::VLookup;
  int32_t width = vertical ? g.Cols : g.Rows;
  // The two bounds give different errors: an index below 1 is #VALUE!, one beyond the table #REF!.
  // Afterwards the index is known to fit the table when it is cast.
  if (index < 1) return Err(TErr::ErrValue);
  if (index > width) return Err(TErr::ErrRef);
  int32_t count = std::min(vertical ? g.Rows : g.Cols, UsedExtent(ev, g, vertical));
  int32_t at = LookupPosition(
      ev, key, count, [&](int32_t i) { return vertical ? g.At(ev, i, 0) : g.At(ev, 0, i); },
      approximate ? 1 : 0);
  if (at < 0) return Err(TErr::ErrNA);
  auto offset = static_cast<int32_t>(index) - 1;
  return vertical ? g.At(ev, at, offset) : g.At(ev, offset, at);
}

TCalcValue Index(TFormulaEvaluator& ev, TArgs a) {
  TCalcValue error;
  double row = 0, col = 0, areaNo = 1;
  if (!NumArg(ev, a, 1, row, error) || !NumArg(ev, a, 2, col, error) ||
      !NumArg(ev, a, 3, areaNo, error, 1))
    return error;
  // Truncated before the range checks, so a row of 0.5 becomes 0 and selects the whole column.
  row = std::trunc(row), col = std::trunc(col), areaNo = std::trunc(areaNo);
  const TCalcValue& source = a[0];
  if (source.Kind == TCalcKind::Error) return source;
  int32_t rows = 1, cols = 1;
  TCalcArea area;
  std::shared_ptr<const TCalcArray> array;
  if (source.Kind == TCalcKind::Ref) {
    if (areaNo < 1 || areaNo > static_cast<double>(source.Areas.size())) return Err(TErr::ErrRef);
    area = source.Areas[static_cast<size_t>(areaNo) - 1];
    rows = area.Rows();
    cols = area.Cols();
  } else {
    array = ev.ToArray(source);
    rows = array->Rows;
    cols = array->Cols;
  }
  // One index into a single row or column picks along it.
  if (!Given(a, 2) && rows == 1 && cols > 1) std::swap(row, col);
  // 0 is allowed and means all rows or all columns. The check comes before the casts below, so
  // these work on small whole numbers.
  if (row < 0 || col < 0 || row > rows || col > cols) return Err(TErr::ErrRef);
  int32_t r1 = row == 0 ? 0 : static_cast<int32_t>(row) - 1;
  int32_t r2 = row == 0 ? rows - 1 : r1;
  int32_t c1 = col == 0 ? 0 : static_cast<int32_t>(col) - 1;
  int32_t c2 = col == 0 ? cols - 1 : c1;
  if (!array) {
    TCalcArea picked{area.Sheet1,    area.Sheet2,    area.Row1 + r1,
                     area.Col1 + c1, area.Row1 + r2, area.Col1 + c2};
    // Returns a reference and not the cell's value, so the result can still serve where a
    // reference is needed, as in SUM(INDEX(...)). The sheets and the AsArray flag come from the
    // source.
    return TCalcValue::Reference(picked, source.AsArray);
  }
  if (r1 == r2 && c1 == c2) return array->At(r1, c1);
  // The budget is charged before the copy is made, so an oversized result is refused without
  // allocating it.
  ev.Spend(static_cast<int64_t>(r2 - r1 + 1) * (c2 - c1 + 1));
  auto out = std::make_shared<TCalcArray>();
  out->Rows = r2 - r1 + 1;
  out->Cols = c2 - c1 + 1;
  for (int32_t r = r1; r <= r2; ++r)
    for (int32_t c = c1; c <= c2; ++c) out->Items.push_back(array->At(r, c));
  return TCalcValue::ArrayOf(std::move(out));
}

TCalcValue RowOrColumn(TFormulaEvaluator& ev, int32_t fid, TArgs a) {
  bool row = fid == id::Row || fid == id::Rows;
  if (fid == id::Rows || fid == id::Columns) {
    const TCalcValue& v = a[0];
    if (v.Kind == TCalcKind::Error) return v;
    if (v.Kind == TCalcKind::Ref) {
      if (v.Areas.size() != 1) return Err(TErr::ErrRef);
      return Num(row ? v.Areas[0].Rows() : v.Areas[0].Cols());
    }
    if (v.Kind == TCalcKind::Array) return Num(row ? v.Arr->Rows : v.Arr->Cols);
    return Num(1);
  }
  // ROW() and COLUMN() without an argument give the position of the formula's own cell, which is
  // stored 0-based.
  if (!Given(a, 0)) return Num((row ? ev.Info().Row : ev.Info().Col) + 1);
  const TCalcValue& v = a[0];
  if (v.Kind == TCalcKind::Error) return v;
  if (v.Kind != TCalcKind::Ref || v.Areas.size() != 1) return Err(TErr::ErrValue);
  const TCalcArea& area = v.Areas[0];
  int32_t first = row ? area.Row1 : area.Col1;
  int32_t count = row ? area.Rows() : area.Cols();
  // Outside array formulas only the first row or column number is returned. In an array formula
  // ROW(A2:A4) becomes the column 2, 3, 4, and COLUMN a row of numbers.
  if (!ev.ArrayMode() || count == 1) return Num(first + 1);
  ev.Spend(count);
  auto out = std::make_shared<TCalcArray>();
  out->Rows = row ? count : 1;
  out->Cols = row ? 1 : count;
  for (int32_t i = 0; i < count; ++i) out->Items.push_back(TCalcValue::Number(first + i + 1));
  return TCalcValue::ArrayOf(std::move(out));
}

TCalcValue Subtotal(TFormulaEvaluator& ev, TArgs a) {
  TCalcValue error;
  double which = 0;
  if (!NumArg(ev, a, 0, which, error)) return error;
  int32_t code = Whole(which);
  bool skipHidden = code > 100;
  // Maps 101 to 111 onto 1 to 11, with hidden rows left out. Code 100 is not reduced and fails the
  // range check, as does 112.
  if (skipHidden) code -= 100;
  if (code < 1 || code > 11) return Err(TErr::ErrValue);
  TArgs refs = a.subspan(1);
  for (const TCalcValue& r : refs)
    if (r.Kind != TCalcKind::Ref) return Err(TErr::ErrValue);
  // COUNTA needs values that are not numbers, which CollectNumbers throws away, so it walks the
  // cells itself.
  if (code == 3) return CountA(ev, refs, true, skipHidden);
  std::vector<double> v;
  // Filled by position as CountOnly, SkipSubtotals, SkipHidden; reordering the fields of
  // TCollectOptions would silently change the meaning here.
  TCollectOptions options{code == 2, true, skipHidden};
  if (!CollectNumbers(ev, refs, v, error, options)) return error;
  // Indexed by code - 1: code 9 takes entry 8, which is Sum. The entries for codes 3, 7, 8, 10 and
  // 11 are fillers, as those codes are answered before the table is used.
  static constexpr int32_t kCodes[] = {id::Average, id::Count, 0,  id::Max, id::Min, id::Product, 7,
                                       8,           id::Sum,   10, 11};
  switch (code) {
    case 7:
      return Variance(v, false, true);
    case 8:
      return Variance(v, true, true);
    case 10:
      return Variance(v, false, false);
    case 11:
      return Variance(v, true, false);
    default:
      return Aggregate(kCodes[code - 1], v);
  }
}

// The list that decides whether a function is calculated at all. A new function needs an entry
// here and a case in CalculateFunction: without the entry it is refused, and without the case it
// falls to TextFunction, which answers #VALUE!.
const std::unordered_set<int32_t>& CalculatedIds() {
  static const std::unordered_set<int32_t> ids = {
      id::Count,     id::If,         id::IsNa,        id::IsError, id::Sum,       id::Average,
      id::Min,       id::Max,        id::Row,         id::Column,  id::Na,        id::Pi,
      id::Sqrt,      id::Exp,        id::Ln,          id::Log10,   id::Abs,       id::Int,
      id::Sign,      id::Round,      id::Index,       id::Rept,    id::Mid,       id::Len,
      id::Value,     id::True,       id::False,       id::And,     id::Or,        id::Not,
      id::Mod,       id::Text,       id::Match,       id::Date,    id::Time,      id::Day,
      id::Month,     id::Year,       id::Weekday,     id::Hour,    id::Minute,    id::Second,
      id::Now,       id::Rows,       id::Columns,     id::Search,  id::Choose,    id::HLookup,
      id::VLookup,   id::Log,        id::Char,        id::Lower,   id::Upper,     id::Proper,
      id::Left,      id::Right,      id::Exact,       id::Trim,    id::Replace,   id::Substitute,
      id::Code,      id::Find,       id::IsErr,       id::IsText,  id::IsNumber,  id::IsBlank,
      id::DateValue, id::CountA,     id::Product,     id::Trunc,   id::IsLogical, id::RoundUp,
      id::RoundDown, id::Today,      id::Concatenate, id::Power,   id::Subtotal,  id::SumIf,
      id::CountIf,   id::CountBlank, id::EDate,       id::EOMonth, id::IfError,   id::CountIfs,
      id::SumIfs,    id::AverageIf,  id::AverageIfs,  id::IfNa,    id::Xor};
  return ids;
}

}  // namespace

bool IsCalculatedFunction(int32_t fid) { return CalculatedIds().contains(fid); }

bool CalculateFunction(TFormulaEvaluator& ev, int32_t fid, TArgs a, TCalcValue& result) {
  // Returning false tells the caller that there is no implementation; `result` is left untouched.
  // Past this point the answer is true, and a failure is an error value in `result`.
  if (!IsCalculatedFunction(fid)) return false;
  // The implementations index a[0], and some a[1], without testing the size, so the minimum count
  // from the table has to be enforced before the switch.
  const TFunctionInfo* info = TFunctionTable::ById(fid);
  if (info && (static_cast<int32_t>(a.size()) < info->MinArgs ||
               static_cast<int32_t>(a.size()) > info->MaxArgs)) {
    result = Err(TErr::ErrValue);
    return true;
  }
  TCalcValue error;
  switch (fid) {
    case id::Sum:
    case id::Average:
    case id::Count:
    case id::Min:
    case id::Max:
    case id::Product: {
      std::vector<double> v;
      TCollectOptions options;
      options.CountOnly = fid == id::Count;
      result = CollectNumbers(ev, a, v, error, options) ? Aggregate(fid, v) : error;
      return true;
    }
    case id::CountA:
      result = CountA(ev, a, false, false);
      return true;
    case id::CountBlank: {
      if (a[0].Kind != TCalcKind::Ref || a[0].Areas.size() != 1) {
        result = Err(TErr::ErrValue);
        return true;
      }
      const TCalcArea& area = a[0].Areas[0];
      double filled = 0;
      ev.ForEachCell(area, [&](const TCalcValue& v, int32_t, int32_t, int32_t) {
        // A formula that returns "" is blank for COUNTBLANK, although COUNTA counts it as a value.
        if (!IsBlankValue(v) && !(v.Kind == TCalcKind::Text && v.Text.empty())) ++filled;
        return true;
      });
      // ForEachCell visits only cells that may hold something, so the blanks are found by
      // subtracting the filled cells from the full size of the area over its sheets.
      result =
          Num(static_cast<double>(area.Rows()) * area.Cols() * (area.Sheet2 - area.Sheet1 + 1) -
              filled);
      return true;
    }
    case id::SumIf:
    case id::SumIfs:
    case id::CountIf:
    case id::CountIfs:
    case id::AverageIf:
    case id::AverageIfs:
      result = CriteriaFunction(ev, fid, a);
      return true;
    case id::Subtotal:
      result = Subtotal(ev, a);
      return true;
    case id::Round:
    case id::RoundUp:
    case id::RoundDown:
    case id::Trunc:
    case id::Int:
    case id::Abs:
    case id::Sign:
    case id::Mod:
    case id::Power:
    case id::Sqrt:
    case id::Exp:
    case id::Ln:
    case id::Log10:
    case id::Log:
      result = MathFunction(ev, fid, a);
      return true;
    case id::Pi:
      result = Num(3.14159265358979323846);
      return true;
    case id::If: {
      // Reached without the branch attributes: every argument is already evaluated.
      bool truth = false;
      if (!ev.ToBoolean(ev.Scalar(a[0]), truth, error)) {
        result = error;
      } else if (truth) {
        // The chosen branch is returned as it is, so a reference stays a reference. A branch left
        // empty, as in IF(A1,,2), gives 0.
        result = a[1].Kind == TCalcKind::Missing ? Num(0) : a[1];
      } else {
        // With two arguments a false condition gives FALSE, while an empty third argument, as in
        // IF(A1, 1,), gives 0.
        result = a.size() > 2 ? (a[2].Kind == TCalcKind::Missing ? Num(0) : a[2])
                              : TCalcValue::Boolean(false);
      }
      return true;
    }
    case id::Choose: {
      double k = 0;
      if (!NumArg(ev, a, 0, k, error)) {
        result = error;
      } else {
        k = std::trunc(k);
        // a[0] is the index itself, so a[k] is the k-th choice: CHOOSE(2, "x", "y") has three
        // arguments and returns a[2], "y".
        result = k < 1 || k >= static_cast<double>(a.size()) ? Err(TErr::ErrValue)
                                                             : a[static_cast<size_t>(k)];
      }
      return true;
    }
    case id::IfError:
    case id::IfNa: {
      TCalcValue v = ev.Scalar(a[0]);
      bool caught =
          v.Kind == TCalcKind::Error && (fid == id::IfError || v.ErrorCode() == TErr::ErrNA);
      // The fallback is reduced to a scalar only when it is needed. IFNA lets other errors pass
      // through unchanged.
      result = caught ? ev.Scalar(a[1]) : v;
      if (result.Kind == TCalcKind::Missing) result = Num(0);
      return true;
    }
    case id::And:
    case id::Or:
    case id::Xor:
      result = Logical(ev, fid, a);
      return true;
    case id::Not: {
      bool truth = false;
      result = ev.ToBoolean(ev.Scalar(a[0]), truth, error) ? TCalcValue::Boolean(!truth) : error;
      return true;
    }
    case id::True:
    case id::False:
      result = TCalcValue::Boolean(fid == id::True);
      return true;
    case id::Na:
      result = Err(TErr::ErrNA);
      return true;
    case id::IsBlank:
    case id::IsNumber:
    case id::IsText:
    case id::IsError:
    case id::IsErr:
    case id::IsNa:
    case id::IsLogical:
      result = Information(ev, fid, a);
      return true;
    case id::VLookup:
    case id::HLookup:
    case id::Match:
      result = LookupFunction(ev, fid, a);
      return true;
    case id::Index:
      result = Index(ev, a);
      return true;
    case id::Row:
    case id::Column:
    case id::Rows:
    case id::Columns:
      result = RowOrColumn(ev, fid, a);
      return true;
    case id::Date:
    case id::Time:
    case id::Year:
    case id::Month:
    case id::Day:
    case id::Hour:
    case id::Minute:
    case id::Second:
    case id::Weekday:
    case id::Today:
    case id::Now:
    case id::DateValue:
    case id::EDate:
    case id::EOMonth:
      result = DateFunction(ev, fid, a);
      return true;
    default:
      // Takes the ids of CalculatedIds that have no case above, which are the text functions.
      result = TextFunction(ev, fid, a);
      return true;
  }
}

// Gives other parts of the engine the same decimal rounding as ROUND, so that their results agree
// with it.
double RoundToDecimals(double value, int32_t digits) {
  return RoundDecimal(value, digits, TRoundMode::Nearest);
}
