#pragma once
// The list that keeps a model object's XLSX content unread for writing back (extension lists,
// settings of newer versions, parts of views). The records themselves (TFutureStorageRecord and
// its kinds) belong to the XLSX layer, which fills and reads the list; the model only owns,
// copies and frees it, so sections and records can hold one without knowing XML.

#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/core/VzObjects.h"
#include "workbook/model/records/XlsBaseRecords.h"

class TFutureStorageRecord;  // one kept fragment, defined by the XLSX layer

/// The stored fragments of one model object, in the order they were added; owns its records.
/// A model object holds none until its first fragment arrives.
class TFutureStorage : public TVivuZedObject {
 public:
  TFutureStorage() = default;
  TFutureStorage(const TFutureStorage&) = delete;
  TFutureStorage& operator=(const TFutureStorage&) = delete;

  /// Appends `record` to `storage`, creating the storage first when it is absent; a null record
  /// changes nothing (an absent storage stays absent).
  static void Add(std::unique_ptr<TFutureStorage>& storage, TRecordPtr<TBaseRecord> record);
  /// A new storage with a copy of every record, in order; absent for an absent storage.
  static std::unique_ptr<TFutureStorage> Clone(const TFutureStorage* storage);
  std::unique_ptr<TFutureStorage> Clone() const { return Clone(this); }

  /// Same count and pairwise-equal records; records have no equality of their own, so only a
  /// storage holding the very same record objects is equal.
  bool Equals(const TVzRootObject* other) const override;
  int32_t GetHashCode() const override { return TVzRootObject::GetHashCode(); }

  int32_t Get_Count() const { return static_cast<int32_t>(records_.size()); }
  /// The 0-based record; std::out_of_range outside the list. Usable where the XLSX layer's
  /// record type is known.
  template <class T = TFutureStorageRecord>
  const T& Get_Item(int32_t index) const {
    return static_cast<const T&>(*records_.at(static_cast<size_t>(index)));
  }

 private:
  std::vector<TRecordPtr<TBaseRecord>> records_;
};
