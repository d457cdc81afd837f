#include "workbook/model/records/XlsKeptXmlIds.h"

#include <string>

namespace {

template <class C>
bool IsXmlSpace(C c) {
  return c == C(' ') || c == C('\t') || c == C('\r') || c == C('\n');
}

template <class C>
bool ReadId(std::basic_string_view<C> digits, int32_t& id) {
  if (digits.empty() || digits.size() > 9) return false;
  id = 0;
  for (const C c : digits) {
    if (c < C('0') || c > C('9')) return false;
    id = id * 10 + static_cast<int32_t>(c - C('0'));
  }
  return true;
}

template <class C>
std::basic_string<C> Digits(int32_t value) {
  const std::string text = std::to_string(value);
  return std::basic_string<C>(text.begin(), text.end());
}

template <class C>
std::basic_string<C> MappedIds(std::basic_string_view<C> xml, std::basic_string_view<C> name,
                               const TKeptXmlIds::TMap& map, bool dropUnmapped) {
  using TView = std::basic_string_view<C>;
  static constexpr C kCommentOpen[] = {C('<'), C('!'), C('-'), C('-'), C(0)};
  static constexpr C kCommentClose[] = {C('-'), C('-'), C('>'), C(0)};
  std::basic_string<C> out;
  out.reserve(xml.size());
  bool inTag = false;
  C quote = 0;
  for (size_t i = 0; i < xml.size(); ++i) {
    const C c = xml[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (!inTag) {
      if (xml.substr(i).starts_with(TView(kCommentOpen))) {
        const size_t end = xml.find(TView(kCommentClose), i + 4);
        const size_t stop = end == TView::npos ? xml.size() : end + 3;
        out.append(xml.substr(i, stop - i));
        i = stop - 1;
        continue;
      }
      inTag = c == C('<');
    } else if (c == C('>')) {
      inTag = false;
    } else if (c == C('"') || c == C('\'')) {
      quote = c;
    } else if (IsXmlSpace(c) && xml.substr(i + 1).starts_with(name)) {
      // name, '=', the quoted number: each may have spaces around the '='
      size_t j = i + 1 + name.size();
      while (j < xml.size() && IsXmlSpace(xml[j])) ++j;
      if (j < xml.size() && xml[j] == C('=')) {
        ++j;
        while (j < xml.size() && IsXmlSpace(xml[j])) ++j;
        const C q = j < xml.size() ? xml[j] : C(0);
        const size_t close = q == C('"') || q == C('\'') ? xml.find(q, j + 1) : TView::npos;
        int32_t id = -1;
        if (close != TView::npos && ReadId(xml.substr(j + 1, close - j - 1), id)) {
          const int32_t mapped = map(id);
          if (mapped >= 0) {
            out.append(xml.substr(i, j + 1 - i));
            out += Digits<C>(mapped);
            out += q;
            i = close;
            continue;
          }
          if (dropUnmapped) {
            // The space before the name goes with it.
            i = close;
            continue;
          }
        }
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

UString TKeptXmlIds::Mapped(UStringView xml, UStringView name, const TMap& map, bool dropUnmapped) {
  return MappedIds<char16_t>(xml, name, map, dropUnmapped);
}

std::string TKeptXmlIds::Mapped(std::string_view xml, std::string_view name, const TMap& map,
                                bool dropUnmapped) {
  return MappedIds<char>(xml, name, map, dropUnmapped);
}
