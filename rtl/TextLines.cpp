/*
 * Keeps a list of lines as records over one joined text, with a side buffer for replaced and
 * appended lines. Span packs a place into a record, and the readers in the header resolve it back.
 * SetText starts the list afresh; the later edits change records and append to the buffer, leaving
 * the shared text untouched.
 */
#include "rtl/TextLines.h"

#include <algorithm>

#include "rtl/FreshMemory.h"

namespace rtl {

// Items are joined without separators, so an item that holds a line break stays one line.
TTextLines::TTextLines(const TStringList& list) {
  UString text;
  size_t size = 0;
  for (const UString& s : list.Items()) size += s.size();
  text.reserve(size);
  lines_.reserve(list.Count());
  for (const UString& s : list.Items()) {
    lines_.push_back(Span(text.size(), s.size(), false));
    text += s;
  }
  text_ = std::make_shared<const TCompactText>(std::move(text));
}

TTextLines::TCompactSpan TTextLines::Span(size_t start, size_t length, bool aside) {
  TCompactSpan s;
  s.aside = aside ? 1 : 0;
  if (length <= kLongestCompactLine && start <= kFurthestCompactStart) {
    s.start = start;
    s.length = length;
    return s;
  }
  // The record now names an entry of long_, and kLongLength is the mark Resolved tests for.
  s.start = long_.size();
  s.length = kLongLength;
  long_.push_back(TSpan{start, length, aside});
  return s;
}

void TTextLines::SetText(TCompactText text) {
  lines_.clear();
  aside_.clear();
  long_.clear();
  text_ = std::make_shared<const TCompactText>(std::move(text));
  text_->Visit([this](const auto& t) {
    // Sized first, so that a million lines take one allocation instead of a doubling series.
    size_t breaks = 0;
    for (size_t i = detail::NextLineBreak(t, 0); i < t.size();
         i = detail::NextLineBreak(t, i + 1)) {
      // CR LF counts once, at its LF: "a", CR, LF, "b" gives one break and room for two lines.
      if (t[i] == u'\n' || i + 1 == t.size() || t[i + 1] != u'\n') ++breaks;
    }
    lines_.reserve(breaks + 1);
    PrepareFreshMemory(lines_.data(), lines_.capacity() * sizeof(TCompactSpan));
    ForEachLine(t,
                [&](size_t start, size_t length) { lines_.push_back(Span(start, length, false)); });
  });
}

void TTextLines::Replace(size_t i, UStringView line) {
  // `line` may lie in aside_ itself: appending a part of a string to it is well defined.
  const size_t start = aside_.size();
  aside_.append(line);
  // Units of an earlier replacement stay in aside_, since a record copied by CopyLine may still
  // point at them.
  lines_[i] = Span(start, line.size(), true);
}

void TTextLines::DeleteFirst(size_t count) {
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<ptrdiff_t>(std::min(count, Count())));
}

void TTextLines::Add(UStringView line) {
  // Replace needs an existing record to overwrite, so an empty one goes in first.
  lines_.push_back(Span(0, 0, true));
  Replace(lines_.size() - 1, line);
}

TStringList TTextLines::ToStringList() const {
  TStringList list;
  list.Items().reserve(Count());
  for (size_t i = 0; i < Count(); ++i) list.Add((*this)[i]);
  return list;
}

}  // namespace rtl
