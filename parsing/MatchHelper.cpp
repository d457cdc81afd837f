#include "parsing/MatchHelper.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "parsing/utils_cmd.h"

namespace {

// Characters that never take part in a match: punctuation, currency signs and "\u00C2", the lead
// byte of texts read through the wrong code page.
bool IsIgnoredInValue(char16_t c) {
  switch (c) {
    case u'(':
    case u')':
    case u':':
    case u'/':
    case u'$':
    case u'\u20AC':
    case u'\u00A3':
    case u'\u00A5':
    case u'\u00C2':
    case u'\u2122':
    case u'\u00AE':
    case u'*':
    case u'&':
    case u'\\':
    case u'|':
    case u'.':
    case u'=':
    case u'-':
    case u'#':
    case u'\'':
    case u'`':
      return true;
    default:
      return false;
  }
}

bool EqualsAsciiNoCase(UStringView text, size_t at, UStringView lowerPattern) {
  if (at + lowerPattern.size() > text.size()) return false;
  for (size_t i = 0; i < lowerPattern.size(); ++i) {
    char16_t c = text[at + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    if (c != lowerPattern[i]) return false;
  }
  return true;
}

// "Payment Status" must not read as PAYMENTS once the blanks are gone.
void ProtectPaymentS(UString& t) {
  static constexpr UStringView kFrom = u"payment s";
  static constexpr UStringView kTo = u"payment_s";
  UString out;
  size_t i = 0;
  bool changed = false;
  while (i < t.size()) {
    if (EqualsAsciiNoCase(t, i, kFrom)) {
      out.append(kTo);
      i += kFrom.size();
      changed = true;
    } else {
      out.push_back(t[i++]);
    }
  }
  if (changed) t.swap(out);
}

UString NormaliseValue(UStringView value) {
  UString t;
  t.reserve(value.size());
  for (char16_t c : value)
    if (!IsIgnoredInValue(c)) t.push_back(c);
  if (t.size() > 5) ProtectPaymentS(t);
  t.erase(std::remove(t.begin(), t.end(), u' '), t.end());
  return rtl::UpperCaseUnicode(t);
}

using TKeywords = std::vector<UString>;

TKeywords SplitKeywords(UStringView list) {
  UString t = rtl::UpperCaseUnicode(list);
  t.erase(std::remove_if(t.begin(), t.end(), [](char16_t c) { return c == u' ' || c == u'.'; }),
          t.end());
  rtl::TStringList items;
  items.SetCommaText(t);
  return std::move(items.Items());
}

// The keyword lists are a few dozen constants, each matched against every header and many fields;
// normalising a list of 240 keywords on every call would dominate detection. The cache is keyed by
// the list text itself, so it never answers differently from normalising afresh, and it is
// bounded so that callers passing arbitrary texts cannot make it grow without limit.
const TKeywords& NormalisedKeywords(UStringView list) {
  static constexpr size_t kMaxCachedLists = 256;
  static constexpr size_t kMaxCachedListLength = 64 * 1024;
  thread_local std::unordered_map<UString, std::unique_ptr<TKeywords>> cache;
  thread_local TKeywords uncached;
  if (list.size() > kMaxCachedListLength) {
    uncached = SplitKeywords(list);
    return uncached;
  }
  // The lists are nearly always the same few constants: each is recognised by its address and
  // confirmed by its text, without copying or hashing it.
  struct TRecent {
    const char16_t* data = nullptr;
    const UString* key = nullptr;
    const TKeywords* keywords = nullptr;
  };
  thread_local std::array<TRecent, 16> recent;
  TRecent& slot = recent[(reinterpret_cast<uintptr_t>(list.data()) >> 4) % recent.size()];
  if (slot.key != nullptr && slot.data == list.data() && UStringView(*slot.key) == list)
    return *slot.keywords;
  UString key(list);
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() >= kMaxCachedLists) {
      cache.clear();
      recent.fill(TRecent{});
    }
    it = cache.emplace(std::move(key), std::make_unique<TKeywords>(SplitKeywords(list))).first;
  }
  slot = {list.data(), &it->first, it->second.get()};
  return *it->second;
}

bool KeywordMatches(const UString& value, const UString& keyword, bool exact, bool atStart) {
  if (exact) return keyword == value;
  if (keyword.empty()) return false;
  if (atStart) return rtl::StartsWith(value, keyword);
  return value.find(keyword) != UString::npos;
}

}  // namespace

bool TMatchHelper::Match(UStringView sValue, UStringView MatchesAsString, bool HasToBeExact,
                         bool HastoStartWith, UStringView ExtraValue) {
  const UString value = NormaliseValue(sValue);
  const TKeywords& keywords = NormalisedKeywords(MatchesAsString);
  for (const UString& keyword : keywords)
    if (KeywordMatches(value, keyword, HasToBeExact, HastoStartWith)) return true;
  if (!ExtraValue.empty()) {
    // The extra keyword counts only when the list does not hold it already; either way the
    // answer is the same, so it is simply tried last.
    const UString extra = rtl::UpperCaseUnicode(ExtraValue);
    if (KeywordMatches(value, extra, HasToBeExact, HastoStartWith)) return true;
  }
  return false;
}

int TMatchHelper::MatchList(const rtl::TStringList& list, UStringView MatchesAsString,
                            bool HasToBeExact, bool HastoStartWith, UStringView ExtraValue,
                            rtl::TStringList* ExcludeList, UStringView NegativeMatch,
                            bool NegativeMatchStart, bool dry) {
  auto excluded = [&](const UString& name) {
    if (!ExcludeList) return false;
    for (const UString& item : ExcludeList->Items())
      if (item == name || rtl::UpperCaseUnicode(item) == name) return true;
    return false;
  };

  for (size_t i = 0; i < list.Count(); ++i) {
    const UString name = rtl::UpperCaseUnicode(list[i]);
    if (excluded(name)) continue;
    if (!NegativeMatch.empty() && Match(name, NegativeMatch, false, NegativeMatchStart, {}))
      continue;
    // A numbered header ("AMOUNT #2") is matched by its name alone.
    UString clean = name;
    const size_t hash = name.find(u'#');
    int32_t number = 0;
    if (hash != UString::npos && TryReadInteger(UStringView(name).substr(hash + 1), number))
      clean = rtl::Trim(UStringView(name).substr(0, hash));
    if (Match(clean, MatchesAsString, HasToBeExact, HastoStartWith, ExtraValue)) {
      if (ExcludeList && !dry) ExcludeList->Add(name);
      return static_cast<int>(i);
    }
  }
  return -1;
}
