// The amount role checked against the rows it must fill: a column found by its name alone may be
// one side of a pair ("Net Debit" beside "Net Credit") or no amount at all, and a statement whose
// amount column is named in a language without a keyword list gets none. Either way most rows
// would show 0.00; the columns that do hold the amounts take over.

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "parsing/AmountHelper.h"
#include "parsing/CSVParser.h"
#include "parsing/CSVParserInternal.h"
#include "parsing/MatchHelper.h"

namespace csvparser_detail {

namespace {

// How many body rows the check reads at most: enough to judge which columns are filled, and the
// cost stays flat for long statements.
constexpr size_t kAmountSampleRows = 1000;
// How many columns are weighed as amounts at most; statements have a few dozen, and the running
// balance test compares columns two by two.
constexpr size_t kMaxAmountColumns = 128;
// A whole number this large is an account, card or reference number, not money.
constexpr double kIdentifierMagnitude = 1e11;

/// One cell of the sample: empty, an amount (its value), or anything else.
struct TAmountCell {
  bool filled = false;
  bool amount = false;
  double value = 0;
};

/// The table's rows of the sample, column by column.
struct TAmountSample {
  size_t rows = 0;
  size_t columns = 0;
  std::vector<TAmountCell> cells;  // row by row

  const TAmountCell& At(size_t row, size_t column) const { return cells[row * columns + column]; }
  /// The cell holds money: a non-zero amount.
  bool Money(size_t row, size_t column) const {
    const TAmountCell& cell = At(row, column);
    return cell.amount && cell.value != 0;
  }
};

/// The body lines of the table that the row parser would read: lines with the separator and a
/// filled field, no opening-balance line.
template <class Visit>
void ForEachTableRow(const rtl::TTextLines& lines, const TCSVConfig& config,
                     const rtl::TStringList& header, Visit&& visit) {
  const size_t start = static_cast<size_t>(std::max(FirstBodyLine(config), 0));
  const ptrdiff_t dateColumn = config.DateField.empty() ? -1 : header.IndexOf(config.DateField);
  const size_t end = TableEnd(lines, config, dateColumn, start, start + kAmountSampleRows);
  rtl::TStringList row;
  UString buffer;
  for (size_t i = start; i < end; ++i) {
    const UStringView line = lines.Line(i, buffer);
    if (line.find(config.CFieldSeparator) == UStringView::npos) continue;
    if (TMatchHelper::Match(line, TCSVKeywords::OpeningBalance(), false, false)) continue;
    ParseCSVLine(line, row, config.CFieldSeparator);
    bool filled = false;
    for (const UString& field : row.Items()) {
      if (!rtl::TrimView(field).empty()) {
        filled = true;
        break;
      }
    }
    if (filled) visit(row);
  }
}

bool ReadsAsMoney(UStringView v, bool strict, double& value) {
  value = 0;
  if (v.empty()) return false;
  try {
    return TAmountHelper::TryConvertAmount(strict ? TAmountHelper::AmountCleanup(v) : UString(v),
                                           value, strict) &&
           value != 0;
  } catch (...) {
    return false;
  }
}

/// The columns the row parser reads the amount from: the amount column, else money in and out.
std::vector<size_t> AmountRoleColumns(const TCSVConfig& config, const rtl::TStringList& header) {
  std::vector<size_t> result;
  auto add = [&](const UString& name) {
    if (name.empty()) return;
    const ptrdiff_t at = header.IndexOf(name);
    if (at >= 0) result.push_back(static_cast<size_t>(at));
  };
  if (!config.AmountField.empty()) {
    add(config.AmountField);
  } else {
    add(config.AmountInField);
    if (config.AmountOutField != config.AmountInField) add(config.AmountOutField);
  }
  return result;
}

/// True when the amount role gives most of the table's rows an amount, as the row parser reads
/// them; also when the table has no row.
bool AmountRoleFillsRows(const rtl::TTextLines& lines, const TCSVConfig& config,
                         const rtl::TStringList& header) {
  const std::vector<size_t> role = AmountRoleColumns(config, header);
  size_t rows = 0;
  size_t filled = 0;
  ForEachTableRow(lines, config, header, [&](const rtl::TStringList& row) {
    ++rows;
    for (const size_t c : role) {
      double value = 0;
      if (c < row.Count() && ReadsAsMoney(rtl::TrimView(row[c]), false, value)) {
        ++filled;
        break;
      }
    }
  });
  return filled * 2 > rows;
}

TAmountSample ReadAmountSample(const rtl::TTextLines& lines, const TCSVConfig& config,
                               const rtl::TStringList& header) {
  TAmountSample sample;
  sample.columns = std::min(header.Count(), kMaxAmountColumns);
  ForEachTableRow(lines, config, header, [&](const rtl::TStringList& row) {
    ++sample.rows;
    for (size_t c = 0; c < sample.columns; ++c) {
      TAmountCell cell;
      const UStringView v = c < row.Count() ? rtl::TrimView(row[c]) : UStringView();
      cell.filled = !v.empty();
      if (cell.filled) {
        try {
          cell.amount =
              TAmountHelper::TryConvertAmount(TAmountHelper::AmountCleanup(v), cell.value, true);
        } catch (...) {
          cell.amount = false;
        }
        // Exponent forms are how a sheet shows reference numbers too long for its cells.
        if (cell.amount && (v.find(u'E') != UStringView::npos || v.find(u'e') != UStringView::npos))
          cell.value = kIdentifierMagnitude;
      }
      sample.cells.push_back(cell);
    }
  });
  return sample;
}

/// What a column of the sample holds, as far as money goes.
struct TColumnMoney {
  size_t filled = 0;
  size_t amounts = 0;  // cells that read as amounts, zeros included
  size_t money = 0;    // cells that read as non-zero amounts
  bool negative = false;
  bool positive = false;
  bool fraction = false;
  bool identifier = false;  // a whole number too large for money
  bool sequence = false;    // row numbers, or reference numbers that only rise or only fall
  bool constant = false;    // the same whole number on every row: a batch, not money

  /// Nearly every filled cell is an amount.
  bool Numeric() const { return filled > 0 && amounts * 10 >= filled * 9; }
};

TColumnMoney WeighColumn(const TAmountSample& sample, size_t c) {
  TColumnMoney m;
  bool whole = true;
  bool rising = true;
  bool falling = true;
  bool same = true;
  bool stepsOfOne = true;
  double previous = 0;
  size_t values = 0;
  for (size_t r = 0; r < sample.rows; ++r) {
    const TAmountCell& cell = sample.At(r, c);
    if (!cell.filled) continue;
    ++m.filled;
    if (!cell.amount) continue;
    ++m.amounts;
    const double v = cell.value;
    if (v == 0) continue;
    ++m.money;
    if (v < 0) m.negative = true;
    if (v > 0) m.positive = true;
    if (v != std::floor(v)) {
      m.fraction = true;
      whole = false;
    }
    if (std::fabs(v) >= kIdentifierMagnitude) m.identifier = true;
    if (values > 0) {
      if (v <= previous) rising = false;
      if (v >= previous) falling = false;
      if (v != previous) same = false;
      if (std::fabs(v - previous) != 1) stepsOfOne = false;
    }
    previous = v;
    ++values;
  }
  // Three whole amounts rise or fall one time in three by chance: only a longer run, or one that
  // counts by ones, is a numbering.
  m.sequence = whole && ((values >= 3 && stepsOfOne) || (values >= 5 && (rising || falling)));
  m.constant = whole && values >= 4 && same;
  return m;
}

/// True when column `b` runs as the balance of the amounts of column `a`: from row to row it moves
/// by the amount of one of the two rows (statements list oldest or newest first).
bool RunsAsBalanceOf(const TAmountSample& sample, size_t b, size_t a) {
  size_t steps = 0;
  size_t matches = 0;
  for (size_t r = 1; r < sample.rows; ++r) {
    if (!sample.At(r, b).amount || !sample.At(r - 1, b).amount) continue;
    const double move = std::fabs(sample.At(r, b).value - sample.At(r - 1, b).value);
    const double here = sample.At(r, a).amount ? std::fabs(sample.At(r, a).value) : -1;
    const double before = sample.At(r - 1, a).amount ? std::fabs(sample.At(r - 1, a).value) : -1;
    ++steps;
    if (std::fabs(move - here) < 0.005 || std::fabs(move - before) < 0.005) ++matches;
  }
  return steps >= 2 && matches * 5 >= steps * 4;
}

/// How alike two column names are: the length of their common start and end, case ignored.
size_t NameLikeness(UStringView a, UStringView b) {
  const UString ua = rtl::UpperCaseAscii(a);
  const UString ub = rtl::UpperCaseAscii(b);
  const size_t shorter = std::min(ua.size(), ub.size());
  size_t front = 0;
  while (front < shorter && ua[front] == ub[front]) ++front;
  size_t back = 0;
  while (back < shorter - front && ua[ua.size() - 1 - back] == ub[ub.size() - 1 - back]) ++back;
  return front + back;
}

/// 1 when the name reads as money out, 2 as money in, 0 when it says neither or both.
int Direction(UStringView name) {
  const bool out = MatchName(name, TCSVKeywords::DebitNames(), false, false);
  const bool in = MatchName(name, TCSVKeywords::CreditNames(), false, false);
  if (out == in) return 0;
  return out ? 1 : 2;
}

}  // namespace

void GiveWayToFilledAmountColumns(const rtl::TTextLines& lines, TCSVConfig& config) {
  if (lines.Count() == 0) return;
  rtl::TStringList header;
  GetHeader(lines, header, config);
  if (header.Count() == 0 || AmountRoleFillsRows(lines, config, header)) return;

  const TAmountSample sample = ReadAmountSample(lines, config, header);
  if (sample.rows == 0) return;
  std::vector<TColumnMoney> weight;
  for (size_t c = 0; c < sample.columns; ++c) weight.push_back(WeighColumn(sample, c));
  // Columns with another role (the date, a balance, a check number, a quantity ...) keep it.
  rtl::TStringList taken;
  {
    TCSVConfig others = config;
    others.AmountField.clear();
    others.AmountInField.clear();
    others.AmountOutField.clear();
    GetConfigStrings(others, taken);
  }
  std::vector<bool> candidate(sample.columns, false);
  for (size_t c = 0; c < sample.columns; ++c) {
    const TColumnMoney& m = weight[c];
    candidate[c] = m.Numeric() && m.money > 0 && !m.identifier && !m.sequence && !m.constant &&
                   taken.IndexOf(header[c]) < 0;
  }
  // A running balance moves by the amounts of another column: it is no amount itself.
  std::vector<bool> balance(sample.columns, false);
  for (size_t b = 0; b < sample.columns; ++b) {
    for (size_t a = 0; a < sample.columns && candidate[b] && !balance[b]; ++a) {
      if (a != b && candidate[a] && RunsAsBalanceOf(sample, b, a)) balance[b] = true;
    }
  }
  auto moneyRows = [&](size_t a, size_t b) {
    size_t either = 0;
    size_t both = 0;
    for (size_t r = 0; r < sample.rows; ++r) {
      const bool inA = sample.Money(r, a);
      const bool inB = sample.Money(r, b);
      either += inA || inB;
      both += inA && inB;
    }
    return std::make_pair(either, both);
  };

  // One side of a pair: the column named most like it that holds money on the rows it leaves
  // empty, and hardly ever beside it, is the other side.
  const ptrdiff_t lone = config.AmountField.empty() ? -1 : header.IndexOf(config.AmountField);
  if (lone >= 0 && static_cast<size_t>(lone) < sample.columns &&
      weight[static_cast<size_t>(lone)].Numeric()) {
    const auto a = static_cast<size_t>(lone);
    size_t partner = sample.columns;
    size_t bestLikeness = 0;
    size_t bestRows = 0;
    for (size_t p = 0; p < sample.columns; ++p) {
      if (p == a || !candidate[p] || balance[p]) continue;
      const auto [either, both] = moneyRows(a, p);
      if (either * 2 <= sample.rows || both * 10 > sample.rows) continue;
      const size_t likeness = NameLikeness(header[a], header[p]);
      if (likeness < 3) continue;
      if (likeness > bestLikeness || (likeness == bestLikeness && either > bestRows)) {
        partner = p;
        bestLikeness = likeness;
        bestRows = either;
      }
    }
    if (partner < sample.columns) {
      // The names say which side is which; failing that, statements carry more payments than
      // deposits, so the side filled on more rows is money out (on a tie, the left one).
      const int aSide = Direction(header[a]);
      const int pSide = Direction(header[partner]);
      bool aIsOut = aSide == 1 || pSide == 2;
      if (aSide == 0 && pSide == 0)
        aIsOut = weight[a].money != weight[partner].money ? weight[a].money > weight[partner].money
                                                          : a < partner;
      config.AmountField.clear();
      config.AmountOutField = header[aIsOut ? a : partner];
      config.AmountInField = header[aIsOut ? partner : a];
      return;
    }
  }

  // Else the numeric column with money on most rows: a signed one before an unsigned one, one
  // with cents before whole numbers, then the one filled on more rows, then the left one.
  size_t best = sample.columns;
  auto rank = [&](size_t c) {
    const TColumnMoney& m = weight[c];
    return std::make_tuple(m.negative && m.positive, m.fraction, m.money);
  };
  for (size_t c = 0; c < sample.columns; ++c) {
    if (!candidate[c] || balance[c] || weight[c].money * 2 <= sample.rows) continue;
    if (best == sample.columns || rank(c) > rank(best)) best = c;
  }
  if (best == sample.columns) return;
  config.AmountField = header[best];
  config.AmountInField.clear();
  config.AmountOutField.clear();
}

}  // namespace csvparser_detail
