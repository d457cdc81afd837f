#pragma once
// Root classes of the workbook engine and the small comparison helpers that every Equals and
// CompareTo of the engine is built from.

#include <cstdint>
#include <memory>

#include "rtl/UString.h"

/// What both object families share: value equality, a hash code and the class name. Classes
/// without value semantics keep identity equality.
class TVzRootObject {
 public:
  TVzRootObject() = default;
  TVzRootObject(const TVzRootObject&) = default;
  TVzRootObject& operator=(const TVzRootObject&) = default;
  virtual ~TVzRootObject() = default;

  /// Value equality; the default is identity. `other` may be null.
  virtual bool Equals(const TVzRootObject* other) const { return this == other; }
  /// Hash code consistent with Equals; the default hashes the identity.
  virtual int32_t GetHashCode() const;
  /// The name of the object's most derived class, e.g. "TExcelColor".
  UString ClassName() const;
};

/// Root of the engine's ordinary objects: always freed explicitly by their owner.
class TVivuZedObject : public TVzRootObject {
 public:
  /// True when both are null; false when only `a` is null; else `a->Equals(b)`.
  static bool EqualsObj(const TVzRootObject* a, const TVzRootObject* b);

  /// The same over shared (interface) references: the implementing objects are compared.
  template <typename A, typename B>
  static bool EqualsObj(const std::shared_ptr<A>& a, const std::shared_ptr<B>& b) {
    return EqualsObj(static_cast<const TVzRootObject*>(a.get()),
                     static_cast<const TVzRootObject*>(b.get()));
  }
};

/// Root of the objects shared through reference-counted references (std::shared_ptr): comparers,
/// themes, fill and line styles. Never freed by hand.
class TRefCountObject : public TVzRootObject {};

/// Root of the argument objects of the engine's events.
class EventArgs : public TVivuZedObject {};

/// Three-way comparisons: -1, 0 or 1.
int32_t CompareToValues(int32_t a, int32_t b);
/// Doubles within max(min(|a|, |b|) * 1e-12, 1e-12) of each other compare as 0.
int32_t CompareToValues(double a, double b);
int32_t CompareToValues(uint8_t a, uint8_t b);
int32_t CompareToValues(uint16_t a, uint16_t b);

/// Empties the variable first, then frees what it held (nothing when it was already empty), so the
/// destructor never sees the variable still pointing at the dying object.
template <typename T>
void FreeObj(std::unique_ptr<T>& variable) {
  std::unique_ptr<T> taken(variable.release());
  taken.reset();
}

/// Frees an owned object; nothing when it is empty.
template <typename T>
void TrueFree(std::unique_ptr<T> object) {
  object.reset();
}

/// Frees the destination's object (the destination still refers to it while it dies), then moves
/// the source's object into the destination and leaves the source empty.
template <typename T>
void SwapNil(std::unique_ptr<T>& destination, std::unique_ptr<T>& source) {
  if (destination) {
    destination.get_deleter()(destination.get());
    (void)destination.release();
  }
  destination = std::move(source);
}
