#pragma once
// The namespace bindings in scope while XML is written or read. The writer keys them by namespace
// URI (value: the prefix written for it); the reader keys them by prefix (value: the URI).

#include <cstdint>
#include <utility>
#include <vector>

#include "rtl/UString.h"

/// One binding and the nesting level of the element that made it.
struct TNamespaceAndLevel {
  int32_t Level;
  UString Key;
  UString Value;
};

/// Bindings in declaration order. A new stack is at level 1 with two bindings made there: "xml"
/// to "xml" and the empty key to the empty value; the first is never removed. An element's
/// bindings stay visible to its descendants and disappear when the next element starts or ends
/// after it has ended (the "pending close").
class TNamespaceStack {
 public:
  TNamespaceStack();

  /// Binds `key` to `value` at the current level; the pair becomes the cached one.
  void Add(UStringView key, UStringView value);
  /// The value of the newest binding of `key` (the cached pair first); null when unbound. The
  /// pointer stays valid until the stack changes.
  const UString* Find(UStringView key);
  bool TryGetValue(UStringView key, UString& value);
  /// Searches from the newest binding to the oldest; a hit becomes the cached pair.
  bool TryGetValueSlow(UStringView key, UString& value);
  /// True when the cached pair is exactly (key, value), or the newest binding of key has `value`.
  bool AlreadyExists(UStringView key, UStringView value);
  /// Runs a pending close, then opens a level.
  void IncLevel();
  /// Closes the current level now: its bindings go and the cache is cleared when any went.
  void DoDecLevel();
  /// Marks the element just ended: runs an earlier pending close first, then leaves this one
  /// pending, so the ended element's bindings last until the next structural step.
  void CloseLevel();
  void InvalidateCache();

  int32_t Level() const { return level_; }
  bool PendingClose() const { return pendingClose_; }
  /// The bindings made at the current level, oldest first (the reader copies an element's own
  /// declarations out with them).
  std::vector<std::pair<UString, UString>> GetPrefixes() const;
  /// Bindings currently held, the two initial ones included.
  size_t Count() const { return bindings_.size(); }

 private:
  std::vector<TNamespaceAndLevel> bindings_;
  int32_t level_ = 1;
  bool pendingClose_ = false;
  bool cacheValid_ = false;
  UString cacheKey_;
  UString cacheValue_;
};
