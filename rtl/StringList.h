#pragma once
// An ordered list of strings with the delimited-text and comma-text forms the parsers use.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "rtl/UString.h"

namespace rtl {

namespace detail {
/// Index of the first CR or LF of `text` at or after `i`; text.size() when there is none.
inline size_t NextLineBreak(UStringView text, size_t i) {
  while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
  return i;
}
/// The same over Latin-1 text held a byte a character, eight bytes a step: a statement of
/// millions of lines is split (and its lines counted) in a fraction of the time.
inline size_t NextLineBreak(std::span<const uint8_t> text, size_t i) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  // A word holds a zero byte when (w - ones) & ~w has a high bit set; xor with CR or LF in
  // every byte turns those characters into zero bytes.
  auto holdsZeroByte = [](uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  while (i + sizeof(uint64_t) <= text.size()) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    if (holdsZeroByte(w ^ (kOnes * '\n')) || holdsZeroByte(w ^ (kOnes * '\r'))) break;
    i += sizeof w;
  }
  while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
  return i;
}

template <class Units, class OnLine>
void ForEachLineOf(const Units& text, OnLine&& line) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const size_t j = NextLineBreak(text, i);
    line(i, j - i);
    size_t next = j;
    if (next < n && text[next] == u'\r') ++next;
    if (next < n && text[next] == u'\n') ++next;
    i = next;
  }
}
}  // namespace detail

/// Calls `line(start, length)` for every line of `text`, split on CR LF, LF or CR; a final line
/// break adds no empty line.
template <class OnLine>
void ForEachLine(UStringView text, OnLine&& line) {
  detail::ForEachLineOf(text, line);
}
/// The same over Latin-1 text held a byte a character.
template <class OnLine>
void ForEachLine(std::span<const uint8_t> text, OnLine&& line) {
  detail::ForEachLineOf(text, line);
}

class TStringList {
 public:
  TStringList() = default;

  size_t Count() const { return items_.size(); }
  const UString& operator[](size_t i) const { return items_[i]; }
  UString& operator[](size_t i) { return items_[i]; }
  void Add(UString s) { items_.push_back(std::move(s)); }
  void Insert(size_t index, UString s) { items_.insert(items_.begin() + index, std::move(s)); }
  void Delete(size_t index) { items_.erase(items_.begin() + index); }
  void Clear() { items_.clear(); }
  /// 0-based index of the first item equal to `s` (ASCII case ignored when !CaseSensitive), or -1.
  std::ptrdiff_t IndexOf(UStringView s) const;

  std::vector<UString>& Items() { return items_; }
  const std::vector<UString>& Items() const { return items_; }

  char16_t Delimiter = u',';
  char16_t QuoteChar = u'"';
  /// When false, spaces and control characters also separate items in SetDelimitedText.
  bool StrictDelimiter = false;
  bool CaseSensitive = false;

  /// Items joined by Delimiter; an item holding the delimiter or the quote character (or, when
  /// !StrictDelimiter, a space or control character) is quoted with inner quotes doubled. A list
  /// of one empty item gives two quote characters, so that it reads back as one item.
  UString GetDelimitedText() const;
  /// Replaces the items by the fields of `text`, split on Delimiter. A field starting with
  /// QuoteChar runs to the closing quote (a doubled quote stands for one; no closing quote means
  /// to the end). When !StrictDelimiter, spaces and control characters outside quotes separate
  /// items too and are dropped. A delimiter at the end adds an empty last item; empty text gives
  /// no items.
  void SetDelimitedText(UStringView text);
  /// Delimited text with ',' and '"' and StrictDelimiter false, whatever the list's own settings.
  UString GetCommaText() const;
  void SetCommaText(UStringView text);
  /// Items joined with line feeds, each followed by one.
  UString GetText() const;
  /// Splits on CR LF, LF or CR; a final line break adds no empty item.
  void SetText(UStringView text);

 private:
  std::vector<UString> items_;
};

}  // namespace rtl
