#pragma once
// The lines of one text kept as places in it: a statement of a million rows is one block of text
// (at 8 bits a character where it fits, see TCompactText) and one small entry per line, instead of
// a string (and a heap block) per line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/CompactText.h"
#include "rtl/StringList.h"
#include "rtl/UString.h"

namespace rtl {

/// The text the lines of one TTextLines lie in, shared with whoever keeps places in it beyond the
/// list (transactions keep their names and memos this way). Never changed once built, so a place
/// in it stays valid as long as one owner holds it.
using TSharedText = std::shared_ptr<const TCompactText>;

/// An ordered list of lines over one text. A line that is replaced (a repaired line) is stored
/// beside the text, as UTF-16. Lines read as UTF-16: see Line for how long what it gives lasts.
class TTextLines {
 public:
  TTextLines() = default;
  /// The lines of `list`, one per item (tests and callers that built their lines one by one).
  TTextLines(const TStringList& list);  // NOLINT: a list of lines may stand where lines are read

  /// The longest line a line's own record holds; a longer line (or one starting further into
  /// the text than the record reaches) keeps its place in a list beside the records.
  static constexpr size_t kLongestCompactLine = (size_t{1} << 23) - 2;

  size_t Count() const { return lines_.size(); }
  /// Line `i`: a view of the text or of the replaced line where that is held as UTF-16, else the
  /// line widened into `buffer`. The view is valid until the list is changed or destroyed and, when
  /// widened, until `buffer` changes; moving the list keeps it valid.
  UStringView Line(size_t i, UString& buffer) const {
    const TSpan s = Resolved(lines_[i]);
    return s.aside ? UStringView(aside_).substr(s.start, s.length)
                   : text_->Stretch(s.start, s.length, buffer);
  }
  /// A copy of line `i`.
  UString operator[](size_t i) const {
    UString buffer;
    const UStringView line = Line(i, buffer);
    if (line.data() == buffer.data()) return buffer;
    return UString(line);
  }
  /// Where line `i` starts in the text (a line that is InText).
  size_t TextStart(size_t i) const { return Resolved(lines_[i]).start; }

  /// Takes `text` as the list's text and splits it on CR LF, LF or CR; a final line break adds
  /// no empty line (as TStringList::SetText).
  void SetText(TCompactText text);
  /// The same for a UTF-16 text, which is held at 8 bits a character where it fits.
  void SetText(UString text) { SetText(TCompactText(std::move(text))); }
  /// The line `i` becomes `line` (which may be a view of any line of this list).
  void Replace(size_t i, UStringView line);
  /// Line `to` becomes what line `from` is (no text is copied).
  void CopyLine(size_t from, size_t to) { lines_[to] = lines_[from]; }
  /// Keeps the first `count` lines.
  void Truncate(size_t count) { lines_.resize(count); }
  /// Drops the first `count` lines.
  void DeleteFirst(size_t count);
  /// Appends one line.
  void Add(UStringView line);
  /// True when line `i` is a stretch of the shared text (not a replaced line).
  bool InText(size_t i) const { return !lines_[i].aside; }
  /// The text the lines that are InText lie in; null for an empty list.
  const TSharedText& Text() const { return text_; }
  /// The lines as a string list (copies).
  TStringList ToStringList() const;

 private:
  // A statement of millions of lines holds one record per line, so a record is 8 bytes: where the
  // line starts, its length and whether it lies in the text or aside. A line too long (or too far
  // into the text) for that is recorded in long_, the record naming its entry there; entries are
  // never changed once made, so records may be copied and dropped freely.
  struct TCompactSpan {
    uint64_t start : 40 = 0;   // or, with kLongLength, the index of the line in long_
    uint64_t length : 23 = 0;  // kLongLength: the line is recorded in long_
    uint64_t aside : 1 = 0;    // the line lies in aside_, not in the text
  };
  static_assert(sizeof(TCompactSpan) == 8);
  struct TSpan {
    size_t start = 0;
    size_t length = 0;
    bool aside = false;
  };
  static constexpr uint64_t kLongLength = (uint64_t{1} << 23) - 1;
  static constexpr uint64_t kFurthestCompactStart = (uint64_t{1} << 40) - 1;
  static_assert(kLongestCompactLine < kLongLength);

  TCompactSpan Span(size_t start, size_t length, bool aside);
  TSpan Resolved(TCompactSpan s) const {
    if (s.length == kLongLength) return long_[s.start];
    return TSpan{s.start, s.length, s.aside != 0};
  }

  TSharedText text_;
  UString aside_;  // replaced lines, appended one after the other
  std::vector<TCompactSpan> lines_;
  std::vector<TSpan> long_;
};

}  // namespace rtl
