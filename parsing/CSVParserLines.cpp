// Line repair and field splitting: the one splitter every step of the statement parser uses, and
// the clean-up the loader runs on the raw lines before detection.

#include <algorithm>

#include "parsing/CSVParser.h"
#include "parsing/CSVParserInternal.h"
#include "parsing/DateHelper.h"

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kNoBreakSpace = u'\u00A0';

size_t CountQuotes(UStringView s) {
  return static_cast<size_t>(std::count(s.begin(), s.end(), kQuote));
}

// The text of a finished field: trimmed, stripped of quote pairs that still wrap it, trimmed
// again.
UStringView FinishedText(UStringView raw) {
  UStringView f = rtl::TrimView(raw);
  while (f.size() > 2 && f.front() == kQuote && f.back() == kQuote) f = f.substr(1, f.size() - 2);
  return rtl::TrimView(f);
}

// The first date written with "/" or "-" shows that this file does not write dates with dots,
// so from here on dotted fields (12.50) are amounts. A field that holds a dot itself proves
// nothing of the kind: a title such as "period 27.07.2024 - 27.07.2025" writes its dates with
// dots. The cheap tests run first.
void NoteDateSeparators(UStringView field) {
  if (TDateHelper::IsDotConsideredAsSeparator() && field.find_first_of(u"/-") != UString::npos &&
      field.find(u'.') == UString::npos && csvparser_detail::OfferIsDate(field)) {
    TDateHelper::ConsiderDotAsSeparator(false);
  }
}

// A trimmed line that is one quoted value holding the separator and no other quote stands for
// the fields inside the quotes; any other line stands for itself.
UStringView Unwrapped(UStringView trimmed, char16_t separator) {
  if (trimmed.size() >= 2 && trimmed.front() == kQuote && trimmed.back() == kQuote) {
    const UStringView inner = trimmed.substr(1, trimmed.size() - 2);
    if (inner.find(separator) != UStringView::npos && inner.find(kQuote) == UStringView::npos) {
      return inner;
    }
  }
  return trimmed;
}

// Where the field after the last one a line may give starts: the position in `line` of the
// kMaxCSVFields-th separator outside quotes, or npos when the line gives no more fields than
// that. `scanned` is the text the field scan reads (the line trimmed, or its unwrapped inside).
// A short line cannot hold that many separators and costs one comparison; a long one is counted
// once before any field is made.
size_t FieldLimitCut(UStringView line, char16_t separator, UStringView& scanned) {
  scanned = line;
  if (line.size() < kMaxCSVFields) return UStringView::npos;
  if (static_cast<size_t>(std::count(line.begin(), line.end(), separator)) < kMaxCSVFields)
    return UStringView::npos;
  scanned = Unwrapped(rtl::TrimView(line), separator);
  // Quotes open and close a quoted stretch one after the other (a doubled quote inside one
  // closes and reopens it), so a separator lies outside quotes after an even number of them.
  bool inQuotes = false;
  size_t separators = 0;
  for (size_t i = 0; i < scanned.size(); ++i) {
    if (scanned[i] == kQuote) {
      inQuotes = !inQuotes;
    } else if (scanned[i] == separator && !inQuotes && ++separators == kMaxCSVFields) {
      return static_cast<size_t>(scanned.data() - line.data()) + i;
    }
  }
  return UStringView::npos;
}

// The part of a line that gives its first kMaxCSVFields fields (the whole line when it gives no
// more): a line of millions of separators must not become millions of fields. The part ends just
// before the separator that would open the next field; for a line that is one quoted value, it is
// taken from the inside, which holds no quote.
UStringView WithinFieldLimit(UStringView line, char16_t separator) {
  UStringView scanned;
  const size_t cut = FieldLimitCut(line, separator, scanned);
  if (cut == UStringView::npos) return line;
  const auto from = static_cast<size_t>(scanned.data() - line.data());
  return line.substr(from, cut - from);
}

// The one field scan of the statement parser. Hands every finished field to `emit` as
// (text, buffer, buffered): the text is a view either into the line or, for a field whose text
// differs from its stretch of the line (quotes taken out, no-break spaces made blanks), into
// `buffer`, which the sink may take over. `emitEmpty` receives the extra empty last field that
// a separator on the very last position adds.
template <class Emit, class EmitEmpty>
void ScanFields(UStringView line, char16_t separator, Emit&& emit, EmitEmpty&& emitEmpty) {
  // The scan runs over the length of the line as given; positions past the end of the trimmed
  // (or unwrapped) text read as nothing, so trailing blanks after a last separator still end in
  // an empty field.
  line = WithinFieldLimit(line, separator);
  const size_t n = line.size();
  if (n == 0) return;
  UStringView t = Unwrapped(rtl::TrimView(line), separator);

  const size_t m = t.size();  // never more than n
  UString buffer;
  bool buffered = false;  // the field's text is in buffer, not the stretch of t from fieldStart
  // A field that is one quoted value between blanks ("Corner Shop") has its text as one stretch
  // of t, the quotes taken away: no copy is needed. Set while such a field is open.
  bool quotedStretch = false;
  size_t stretchStart = 0;
  size_t stretchLength = 0;
  size_t fieldStart = 0;
  bool inQuotes = false;
  bool closedAtEnd = false;  // a separator on the very last position already ended everything
  size_t j = 0;              // 0-based position in t; position j is 1-based position j + 1
  auto toBuffer = [&] {
    if (!buffered) {
      buffer.assign(t.substr(fieldStart, j - fieldStart));
      buffered = true;
    }
  };
  auto finish = [&](size_t end) {
    const UStringView raw = quotedStretch ? t.substr(stretchStart, stretchLength)
                            : buffered    ? UStringView(buffer)
                                          : t.substr(fieldStart, end - fieldStart);
    emit(FinishedText(raw), buffer, buffered);
    buffer.clear();
    buffered = false;
    quotedStretch = false;
  };
  // At an opening quote in position j: whether the field is blanks, one quoted value without
  // quotes or no-break spaces inside, then blanks up to the separator or the end. Its text, the
  // blanks trimmed as every field's text is, is then the value itself. Moves j past the value.
  auto takeQuotedStretch = [&]() {
    for (size_t b = fieldStart; b < j; ++b) {
      if (t[b] > u' ') return false;
    }
    size_t close = j + 1;
    while (close < m && t[close] != kQuote) {
      if (t[close] == kNoBreakSpace) return false;
      ++close;
    }
    if (close >= m) return false;
    size_t after = close + 1;
    while (after < m && t[after] != separator && t[after] <= u' ') ++after;
    if (after < m && t[after] != separator) return false;
    quotedStretch = true;
    stretchStart = j + 1;
    stretchLength = close - j - 1;
    j = after;
    return true;
  };
  while (j < m) {
    const char16_t c = t[j];
    if (c == kQuote && !inQuotes && !buffered && !quotedStretch && takeQuotedStretch()) continue;
    if (c == kQuote) {
      toBuffer();
      if (inQuotes && j + 1 < n && j + 1 < m && t[j + 1] == kQuote) {
        buffer += kQuote;  // a doubled quote inside quotes stands for one
        j += 2;
        continue;
      }
      inQuotes = !inQuotes;  // the quote itself is not kept
      ++j;
    } else if (c == separator && !inQuotes) {
      finish(j);
      ++j;
      fieldStart = j;
      if (j == n) {
        emitEmpty();
        closedAtEnd = true;
      }
    } else if (c == separator) {
      buffer += c;  // inside quotes: the field is buffered already
      ++j;
      if (j == n) {
        // A separator on the very last position adds an empty field even inside an unclosed
        // quote: the open field ends there with the separator kept in it.
        finish(j);
        emitEmpty();
        closedAtEnd = true;
      }
    } else {
      // A run of plain characters goes in at once; a no-break space counts as a blank.
      size_t k = j;
      bool noBreakSpace = false;
      while (k < m && t[k] != kQuote && t[k] != separator) {
        noBreakSpace |= t[k] == kNoBreakSpace;
        ++k;
      }
      if (noBreakSpace) toBuffer();
      if (buffered) {
        const size_t from = buffer.size();
        buffer.append(t.substr(j, k - j));
        std::replace(buffer.begin() + static_cast<ptrdiff_t>(from), buffer.end(), kNoBreakSpace,
                     u' ');
      }
      j = k;
    }
  }
  // The field open at the last position (or after the text, where positions read nothing) ends.
  if (!closedAtEnd) finish(m);
}

// A row a spreadsheet stored as one quoted cell: one quote at the start, three at the end.
bool IsWrappedRow(UStringView line) {
  return line.size() >= 4 && line.front() == kQuote && line.substr(line.size() - 3) == u"\"\"\"";
}

}  // namespace

void ParseCSVLine(UStringView line, rtl::TStringList& fields, char16_t separator) {
  // The strings of the list's earlier fields are written over, so a list reused row after row
  // keeps its storage instead of allocating every field again.
  std::vector<UString>& items = fields.Items();
  size_t count = 0;
  auto next = [&]() -> UString& {
    if (count == items.size()) items.emplace_back();
    return items[count++];
  };
  ScanFields(
      line, separator,
      [&](UStringView text, UString& buffer, bool buffered) {
        UString& field = next();
        if (buffered && text.size() == buffer.size()) {
          field.swap(buffer);  // the buffer is handed over rather than copied
        } else {
          field.assign(text);
        }
        NoteDateSeparators(field);
      },
      [&] { next().clear(); });
  items.resize(count);
}

void ParseCSVLine(UStringView line, TCSVRow& row, char16_t separator) {
  // Fields kept in a text of the row are placed once the line is done: the row's texts may move
  // while later fields are added.
  row.fields_.clear();
  row.pieces_.clear();
  size_t used = 0;
  ScanFields(
      line, separator,
      [&](UStringView text, UString& buffer, bool buffered) {
        NoteDateSeparators(text);
        if (!buffered || text.empty()) {
          row.pieces_.push_back({TCSVRow::kInLine, 0, text});
          return;
        }
        if (used == row.texts_.size()) row.texts_.emplace_back();
        const auto from = static_cast<size_t>(text.data() - buffer.data());
        const size_t length = text.size();
        row.texts_[used].swap(buffer);
        row.pieces_.push_back({used++, from, UStringView(nullptr, length)});
      },
      [&] {
        row.pieces_.push_back({TCSVRow::kInLine, 0, {}});
      });
  for (const TCSVRow::TPiece& p : row.pieces_) {
    row.fields_.push_back(p.text == TCSVRow::kInLine
                              ? p.view
                              : UStringView(row.texts_[p.text]).substr(p.from, p.view.size()));
  }
}

size_t csvparser_detail::CountCSVFields(UStringView line, char16_t separator) {
  size_t count = 0;
  ScanFields(
      line, separator,
      [&](UStringView text, UString&, bool) {
        NoteDateSeparators(text);
        ++count;
      },
      [&] { ++count; });
  return count;
}

UString DeQuote(UStringView line) {
  const size_t len = line.size();
  if (!IsWrappedRow(line)) return UString(line);
  UStringView inner = line.substr(1, len - 2);
  UString out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == kQuote && i + 1 < inner.size() && inner[i + 1] == kQuote) ++i;
  }
  return out;
}

bool HasTooManyFields(UStringView line, char16_t separator) {
  UStringView scanned;
  return FieldLimitCut(line, separator, scanned) != UStringView::npos;
}

bool TakeAnotherLine(UStringView line) { return CountQuotes(line) % 2 == 1; }

void NormalizeLines(rtl::TTextLines& lines, char16_t /*separator*/) {
  const size_t n = lines.Count();
  if (n == 0) return;

  // Suffix facts about the original lines, so that a join which can never balance is refused
  // without walking the rest of the file: whether any of lines j..end holds an odd number of
  // quotes (only such a line can close the value), and whether any of them ends in three quotes
  // (only then can unwrapping a joined line change its parity).
  std::vector<uint8_t> oddFrom(n + 1, 0);
  std::vector<uint8_t> tripleFrom(n + 1, 0);
  UString buffer;
  for (size_t j = n; j-- > 0;) {
    const UStringView line = lines.Line(j, buffer);
    oddFrom[j] = static_cast<uint8_t>(oddFrom[j + 1] | (CountQuotes(line) & 1));
    const bool triple = line.size() >= 3 && line.substr(line.size() - 3) == u"\"\"\"";
    tripleFrom[j] = static_cast<uint8_t>(tripleFrom[j + 1] | (triple ? 1 : 0));
  }

  // The repaired lines are written over the list itself: every repaired line takes the place of
  // the first line it was made of, so the writing never overtakes the reading. A line that needs
  // no repair keeps pointing into the text; only unwrapped and joined lines are stored anew.
  size_t w = 0;
  size_t r = 0;
  UString repaired;
  while (r < n) {
    const size_t first = r;
    const UStringView line = lines.Line(r, buffer);
    const bool wrapped = IsWrappedRow(line);
    if (wrapped) repaired = DeQuote(line);
    const UStringView current = wrapped ? UStringView(repaired) : line;
    ++r;
    size_t quotes = CountQuotes(current);
    const bool balanced = quotes % 2 == 0 || r >= n || (!tripleFrom[r] && !oddFrom[r]);
    // (When the quotes of the rest of the file cannot close this value, the line stays as it is.)
    if (!balanced) {
      // Join following lines into one buffer (amortised appends; the quote count is kept running
      // and the joined text is unwrapped again only when it has the wrapped-row shape).
      UString joined(current);
      size_t k = r;
      UString nextBuffer;
      while (quotes % 2 == 1 && k < n) {
        const UStringView next = lines.Line(k, nextBuffer);
        joined += u' ';
        joined += next;
        quotes += CountQuotes(next);
        ++k;
        if (joined.size() >= 4 && joined.front() == kQuote &&
            UStringView(joined).substr(joined.size() - 3) == u"\"\"\"") {
          joined = DeQuote(joined);
          quotes = CountQuotes(joined);
        }
      }
      if (quotes % 2 == 0) {
        lines.Replace(w++, joined);
        r = k;
        continue;
      }
      // The value never closed: a stray quote. Undo the join so the following lines survive.
    }
    if (wrapped) {
      lines.Replace(w++, repaired);
    } else {
      lines.CopyLine(first, w++);
    }
  }
  lines.Truncate(w);
}

void TrimStrings(rtl::TTextLines& lines) {
  size_t blank = 0;
  while (blank < lines.Count() && rtl::TrimView(lines[blank]).empty()) ++blank;
  lines.DeleteFirst(blank);
}
