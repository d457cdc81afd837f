// Line repair and field splitting: the one splitter every step of the statement parser uses, and
// the clean-up the loader runs on the raw lines before detection.

#include <algorithm>

#include "parsing/CSVParser.h"
#include "parsing/CSVParserInternal.h"
#include "parsing/DateHelper.h"

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kNoBreakSpace = u'\u00A0';

bool IsBlank(char16_t c) { return c <= u' '; }

UStringView TrimView(UStringView s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

size_t CountQuotes(UStringView s) {
  return static_cast<size_t>(std::count(s.begin(), s.end(), kQuote));
}

// Appends one finished field: trimmed, stripped of quote pairs that still wrap it, trimmed again.
// The buffer is handed over (or cut) rather than copied, and left empty.
void AppendField(UString& buffer, rtl::TStringList& fields) {
  UStringView f = TrimView(buffer);
  while (f.size() > 2 && f.front() == kQuote && f.back() == kQuote) f = f.substr(1, f.size() - 2);
  f = TrimView(f);
  UString field;
  if (f.size() == buffer.size()) {
    field = std::move(buffer);
  } else {
    field.assign(f);
  }
  buffer.clear();
  // The first date written with "/" or "-" shows that this file does not write dates with dots,
  // so from here on dotted fields (12.50) are amounts. The cheap character test runs first.
  if (TDateHelper::IsDotConsideredAsSeparator() && field.find_first_of(u"/-") != UString::npos &&
      csvparser_detail::OfferIsDate(field)) {
    TDateHelper::ConsiderDotAsSeparator(false);
  }
  fields.Add(std::move(field));
}

}  // namespace

void ParseCSVLine(UStringView line, rtl::TStringList& fields, char16_t separator) {
  fields.Clear();
  // The scan runs over the length of the line as given; positions past the end of the trimmed
  // (or unwrapped) text read as nothing, so trailing blanks after a last separator still end in
  // an empty field.
  const size_t n = line.size();
  if (n == 0) return;
  UStringView t = TrimView(line);
  if (t.size() >= 2 && t.front() == kQuote && t.back() == kQuote) {
    UStringView inner = t.substr(1, t.size() - 2);
    if (inner.find(separator) != UStringView::npos && inner.find(kQuote) == UStringView::npos) {
      t = inner;
    }
  }

  const size_t m = t.size();  // never more than n
  UString buffer;
  bool inQuotes = false;
  bool closedAtEnd = false;  // a separator on the very last position already ended everything
  size_t j = 0;              // 0-based position in t; position j is 1-based position j + 1
  while (j < m) {
    const char16_t c = t[j];
    if (c == kQuote) {
      if (inQuotes && j + 1 < n && j + 1 < m && t[j + 1] == kQuote) {
        buffer += kQuote;  // a doubled quote inside quotes stands for one
        j += 2;
        continue;
      }
      inQuotes = !inQuotes;  // the quote itself is not kept
      ++j;
    } else if (c == separator && !inQuotes) {
      AppendField(buffer, fields);
      ++j;
      if (j == n) {
        fields.Add(UString());
        closedAtEnd = true;
      }
    } else if (c == separator) {
      buffer += c;
      ++j;
      if (j == n) {
        // A separator on the very last position adds an empty field even inside an unclosed
        // quote: the open field ends there with the separator kept in it.
        AppendField(buffer, fields);
        fields.Add(UString());
        closedAtEnd = true;
      }
    } else {
      // A run of plain characters goes in at once; a no-break space counts as a blank.
      size_t k = j;
      while (k < m && t[k] != kQuote && t[k] != separator) ++k;
      const size_t from = buffer.size();
      buffer.append(t.substr(j, k - j));
      std::replace(buffer.begin() + static_cast<ptrdiff_t>(from), buffer.end(), kNoBreakSpace,
                   u' ');
      j = k;
    }
  }
  // The field open at the last position (or after the text, where positions read nothing) ends.
  if (!closedAtEnd) AppendField(buffer, fields);
}

UString DeQuote(UStringView line) {
  const size_t len = line.size();
  if (len < 4 || line.front() != kQuote || line.substr(len - 3) != u"\"\"\"") return UString(line);
  UStringView inner = line.substr(1, len - 2);
  UString out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == kQuote && i + 1 < inner.size() && inner[i + 1] == kQuote) ++i;
  }
  return out;
}

bool TakeAnotherLine(UStringView line) { return CountQuotes(line) % 2 == 1; }

void NormalizeLines(rtl::TStringList& lines, char16_t /*separator*/) {
  std::vector<UString>& in = lines.Items();
  const size_t n = in.size();
  if (n == 0) return;

  // Suffix facts about the original lines, so that a join which can never balance is refused
  // without walking the rest of the file: whether any of lines j..end holds an odd number of
  // quotes (only such a line can close the value), and whether any of them ends in three quotes
  // (only then can unwrapping a joined line change its parity).
  std::vector<uint8_t> oddFrom(n + 1, 0);
  std::vector<uint8_t> tripleFrom(n + 1, 0);
  for (size_t j = n; j-- > 0;) {
    oddFrom[j] = static_cast<uint8_t>(oddFrom[j + 1] | (CountQuotes(in[j]) & 1));
    const bool triple =
        in[j].size() >= 3 && UStringView(in[j]).substr(in[j].size() - 3) == u"\"\"\"";
    tripleFrom[j] = static_cast<uint8_t>(tripleFrom[j + 1] | (triple ? 1 : 0));
  }

  std::vector<UString> out;
  out.reserve(n);
  size_t r = 0;
  while (r < n) {
    UString current = DeQuote(in[r]);
    ++r;
    size_t quotes = CountQuotes(current);
    if (quotes % 2 == 0 || r >= n) {
      out.push_back(std::move(current));
      continue;
    }
    if (!tripleFrom[r] && !oddFrom[r]) {
      // The quotes of the rest of the file cannot close this value: keep the line as it is.
      out.push_back(std::move(current));
      continue;
    }
    // Join following lines into one buffer (amortised appends; the quote count is kept running
    // and the joined text is unwrapped again only when it has the wrapped-row shape).
    UString joined = current;
    size_t k = r;
    while (quotes % 2 == 1 && k < n) {
      joined += u' ';
      joined += in[k];
      quotes += CountQuotes(in[k]);
      ++k;
      if (joined.size() >= 4 && joined.front() == kQuote &&
          UStringView(joined).substr(joined.size() - 3) == u"\"\"\"") {
        joined = DeQuote(joined);
        quotes = CountQuotes(joined);
      }
    }
    if (quotes % 2 == 1) {
      // The value never closed: a stray quote. Undo the join so the following lines survive.
      out.push_back(std::move(current));
      continue;
    }
    out.push_back(std::move(joined));
    r = k;
  }
  in = std::move(out);
}

void TrimStrings(rtl::TStringList& lines) {
  std::vector<UString>& items = lines.Items();
  size_t blank = 0;
  while (blank < items.size() && TrimView(items[blank]).empty()) ++blank;
  items.erase(items.begin(), items.begin() + static_cast<ptrdiff_t>(blank));
}
