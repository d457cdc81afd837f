#include "parsing/MatchHelper.h"

#include <algorithm>
#include <array>
#include <bitset>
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

// The value as the keywords are compared with it, written into `t` (whose storage is reused).
void NormaliseValue(UStringView value, UString& t) {
  t.clear();
  for (char16_t c : value)
    if (!IsIgnoredInValue(c)) t.push_back(c);
  if (t.size() > 5) ProtectPaymentS(t);
  t.erase(std::remove(t.begin(), t.end(), u' '), t.end());
  if (std::all_of(t.begin(), t.end(), [](char16_t c) { return c < 0x80; })) {
    for (char16_t& c : t)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  } else {
    t = rtl::UpperCaseUnicode(t);
  }
}

// The characters of a text as a set: every ASCII character on its own, all others as one.
class TCharSet {
 public:
  void Add(char16_t c) { bits_.set(c < 128 ? c : 128); }
  /// True when every character of `other` is in this set.
  bool Holds(const TCharSet& other) const { return (other.bits_ & ~bits_).none(); }

 private:
  std::bitset<129> bits_;
};

// A keyword list as it is compared: the keywords and, for each, the set of its characters (a
// keyword can only occur in a value that holds all of them).
struct TKeywords {
  std::vector<UString> words;
  std::vector<TCharSet> chars;
};

TKeywords SplitKeywords(UStringView list) {
  UString t = rtl::UpperCaseUnicode(list);
  t.erase(std::remove_if(t.begin(), t.end(), [](char16_t c) { return c == u' ' || c == u'.'; }),
          t.end());
  rtl::TStringList items;
  items.SetCommaText(t);
  TKeywords out;
  out.words = std::move(items.Items());
  for (const UString& word : out.words) {
    TCharSet set;
    for (char16_t c : word) set.Add(c);
    out.chars.push_back(set);
  }
  return out;
}

// For an ASCII value: whether some keyword may occur in it once normalised. The normalised value
// holds only upper-cased characters of the value and the "_" that protects "payment s", so a
// keyword with any other character cannot match it.
bool SomeKeywordMayOccur(UStringView value, const TKeywords& keywords) {
  TCharSet present;
  present.Add(u'_');
  for (char16_t c : value) {
    if (IsIgnoredInValue(c)) continue;
    present.Add(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c);
  }
  for (const TCharSet& set : keywords.chars)
    if (present.Holds(set)) return true;
  return false;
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
  const TKeywords& keywords = NormalisedKeywords(MatchesAsString);
  if (ExtraValue.empty() &&
      std::all_of(sValue.begin(), sValue.end(), [](char16_t c) { return c < 0x80; }) &&
      !SomeKeywordMayOccur(sValue, keywords))
    return false;
  thread_local UString value;
  NormaliseValue(sValue, value);
  for (const UString& keyword : keywords.words)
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
