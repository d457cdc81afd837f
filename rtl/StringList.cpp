#include "rtl/StringList.h"

namespace rtl {

namespace {

// Spaces and control characters: separators of loose delimited text. NUL counts too, so a stray
// NUL in the input can never stall the scanner.
bool IsBlank(char16_t c) { return c <= u' '; }

// Reads a quoted field starting at text[i] == quote: a doubled quote stands for one quote; a field
// missing its closing quote runs to the end of the text. Leaves i after the closing quote.
UString ExtractQuoted(UStringView text, size_t& i, char16_t quote) {
  UString out;
  ++i;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        out.push_back(quote);
        i += 2;
        continue;
      }
      ++i;
      return out;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

UString Quoted(UStringView s, char16_t quote) {
  UString out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  for (char16_t c : s) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
  return out;
}

UString JoinDelimited(const std::vector<UString>& items, char16_t delimiter, char16_t quote,
                      bool strict) {
  if (items.size() == 1 && items[0].empty()) return UString(2, quote);
  UString out;
  for (size_t n = 0; n < items.size(); ++n) {
    const UString& s = items[n];
    bool needsQuotes = false;
    for (char16_t c : s) {
      if (c == quote || c == delimiter || (!strict && IsBlank(c))) {
        needsQuotes = true;
        break;
      }
    }
    if (n > 0) out.push_back(delimiter);
    if (needsQuotes)
      out += Quoted(s, quote);
    else
      out += s;
  }
  return out;
}

std::vector<UString> SplitDelimited(UStringView text, char16_t delimiter, char16_t quote,
                                    bool strict) {
  std::vector<UString> items;
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    if (!strict)
      while (i < n && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    if (text[i] == quote) {
      items.push_back(ExtractQuoted(text, i, quote));
    } else {
      const size_t start = i;
      while (i < n && text[i] != delimiter && (strict || !IsBlank(text[i]))) ++i;
      items.emplace_back(text.substr(start, i - start));
    }
    skipBlanks();
    if (i < n && text[i] == delimiter) {
      // A delimiter at the very end still closes an empty last field.
      if (i + 1 == n) items.emplace_back();
      ++i;
      skipBlanks();
    }
  }
  return items;
}

}  // namespace

std::ptrdiff_t TStringList::IndexOf(UStringView s) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (CaseSensitive ? items_[i] == s : SameTextAscii(items_[i], s))
      return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

UString TStringList::GetDelimitedText() const {
  return JoinDelimited(items_, Delimiter, QuoteChar, StrictDelimiter);
}

void TStringList::SetDelimitedText(UStringView text) {
  items_ = SplitDelimited(text, Delimiter, QuoteChar, StrictDelimiter);
}

UString TStringList::GetCommaText() const { return JoinDelimited(items_, u',', u'"', false); }

void TStringList::SetCommaText(UStringView text) {
  items_ = SplitDelimited(text, u',', u'"', false);
}

UString TStringList::GetText() const {
  UString out;
  for (const auto& s : items_) {
    out += s;
    out.push_back(u'\n');
  }
  return out;
}

void TStringList::SetText(UStringView text) {
  items_.clear();
  ForEachLine(text, [&](size_t start, size_t length) { items_.emplace_back(text.substr(start, length)); });
}

}  // namespace rtl
