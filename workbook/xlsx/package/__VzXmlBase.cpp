/*
 * Keeps the namespace bindings of the open elements in one vector used as a stack, each tagged
 * with the nesting level that made it. IncLevel and CloseLevel move the level, and a close is held
 * back by one step so that an ended element's prefixes can still be resolved. A cache of one pair
 * sits in front of the search; Add and Find fill it.
 */
#include "workbook/xlsx/package/__VzXmlBase.h"

TNamespaceStack::TNamespaceStack() {
  bindings_.push_back({1, u"xml", u"xml"});
  bindings_.push_back({1, u"", u""});
}

void TNamespaceStack::Add(UStringView key, UStringView value) {
  bindings_.push_back({level_, UString(key), UString(value)});
  cacheKey_.assign(key);
  cacheValue_.assign(value);
  cacheValid_ = true;
}

const UString* TNamespaceStack::Find(UStringView key) {
  // The result points at the cached copy, not at the binding, so a later Add or a Find of another
  // key overwrites the text behind it.
  if (cacheValid_ && cacheKey_ == key) return &cacheValue_;
  for (size_t i = bindings_.size(); i-- > 0;) {
    if (bindings_[i].Key == key) {
      cacheKey_ = bindings_[i].Key;
      cacheValue_ = bindings_[i].Value;
      cacheValid_ = true;
      return &cacheValue_;
    }
  }
  return nullptr;
}

bool TNamespaceStack::TryGetValue(UStringView key, UString& value) {
  const UString* found = Find(key);
  if (found) value = *found;
  return found != nullptr;
}

bool TNamespaceStack::TryGetValueSlow(UStringView key, UString& value) {
  cacheValid_ = false;
  return TryGetValue(key, value);
}

bool TNamespaceStack::AlreadyExists(UStringView key, UStringView value) {
  if (cacheValid_ && cacheKey_ == key && cacheValue_ == value) return true;
  for (size_t i = bindings_.size(); i-- > 0;)
    if (bindings_[i].Key == key) return bindings_[i].Value == value;
  return false;
}

void TNamespaceStack::IncLevel() {
  if (pendingClose_) DoDecLevel();
  ++level_;
}

void TNamespaceStack::DoDecLevel() {
  if (level_ > 1) --level_;  // a stray end tag in damaged input never drops the base level
  bool removed = false;
  while (bindings_.size() > 1 && bindings_.back().Level > level_) {
    bindings_.pop_back();
    removed = true;
  }
  pendingClose_ = false;
  // The cached pair may come from a popped binding and would then hide an outer one with the same
  // key.
  if (removed) InvalidateCache();
}

void TNamespaceStack::CloseLevel() {
  // For </b></a> the first call only marks b; the second closes b's level and marks a.
  if (pendingClose_) DoDecLevel();
  pendingClose_ = true;
}

void TNamespaceStack::InvalidateCache() {
  cacheValid_ = false;
  cacheKey_.clear();
  cacheValue_.clear();
}

std::vector<std::pair<UString, UString>> TNamespaceStack::GetPrefixes() const {
  std::vector<std::pair<UString, UString>> out;
  for (const TNamespaceAndLevel& b : bindings_)
    if (b.Level == level_ && &b != &bindings_[0] && &b != &bindings_[1])
      out.emplace_back(b.Key, b.Value);
  return out;
}
