#pragma once
// Owning ordered lists of records: runs of like records (fonts, XFs, names...) and runs of
// records the model keeps only to write them back.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsBaseRecords.h"

/// What a list offers a section that asks it to write itself.
class ISaveBiff8 {
 public:
  virtual ~ISaveBiff8() = default;
  virtual void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) = 0;
  virtual void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) = 0;
};

/// An owning list of records in file order. Removing or clearing frees the records (through
/// ReleaseRec). Null entries are allowed and skipped by sizes and saves. Subclasses hear of
/// every addition and removal through OnAdd and OnDelete to keep lookups in step.
template <class T>
class TBaseRecordList : public ISaveBiff8 {
 public:
  using TItem = TRecordPtr<T>;
  /// Orders two records; the default orders by CompareTo.
  using TComparer = std::function<int32_t(const T*, const T*)>;

  TBaseRecordList() = default;
  explicit TBaseRecordList(TComparer comparer) : comparer_(std::move(comparer)) {}
  ~TBaseRecordList() override = default;
  TBaseRecordList(const TBaseRecordList&) = delete;
  TBaseRecordList& operator=(const TBaseRecordList&) = delete;

  int32_t Get_Count() const { return static_cast<int32_t>(items_.size()); }
  /// The record at `index` (may be null); the list keeps it. Index checked (XLS error 0).
  T* Get_Item(int32_t index) const { return items_[CheckIndex(index, items_.size())].get(); }
  bool Get_Sorted() const { return sorted_; }

  /// Appends `record` (owned from now on), then OnAdd, then the list counts as unsorted.
  void Add(TItem record) {
    items_.push_back(std::move(record));
    OnAdd(items_.back().get(), Get_Count() - 1);
    sorted_ = false;
  }
  void Add(T* record) { Add(TItem(record)); }
  /// Inserts `record` at `index` (0 to Count), then OnAdd; the sorted state stays.
  void Insert(int32_t index, TItem record) {
    const size_t at = CheckIndex(index, items_.size() + 1);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
    OnAdd(items_[at].get(), index);
  }
  /// Exchanges the records of the two lists and their sorted states, without OnAdd or
  /// OnDelete: a list that indexes its records exchanges the index as well.
  void SwapItems(TBaseRecordList& other) noexcept {
    items_.swap(other.items_);
    std::swap(sorted_, other.sorted_);
  }
  /// Takes the record at `index` out of the list without freeing it (no OnDelete).
  TItem Extract(int32_t index) {
    const size_t at = CheckIndex(index, items_.size());
    TItem result = std::move(items_[at]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    return result;
  }

  virtual T* CloneRecord(T* record, TSheetInfo* sheetInfo) {
    return static_cast<T*>(TBaseRecord::Clone(record, sheetInfo));
  }
  /// Sum of TotalSize of the records, headers included.
  virtual int64_t Get_TotalSize() const {
    int64_t total = 0;
    for (const TItem& r : items_) {
      if (r) total += r->TotalSize();
    }
    return total;
  }
  virtual int64_t Get_TotalSizeNoHeaders() const {
    int64_t total = 0;
    for (const TItem& r : items_) {
      if (r) total += r->TotalSizeNoHeaders();
    }
    return total;
  }
  /// OnDelete for the record at `index`, then removes and frees it.
  virtual void Delete(int32_t index) {
    const size_t at = CheckIndex(index, items_.size());
    OnDelete(items_[at].get(), index);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  virtual void OnAdd(T* /*record*/, int32_t /*index*/) {}
  virtual void OnDelete(T* /*record*/, int32_t /*index*/) {}
  /// OnDelete for every record from the last to the first, then frees them all.
  virtual void Clear() {
    for (int32_t i = Get_Count() - 1; i >= 0; --i)
      OnDelete(items_[static_cast<size_t>(i)].get(), i);
    items_.clear();
  }
  /// Sorts with the comparer given at creation (CompareTo without one); stable, nulls last.
  virtual void Sort() {
    std::stable_sort(items_.begin(), items_.end(), [this](const TItem& a, const TItem& b) {
      if (!a || !b) return static_cast<bool>(a) && !b;
      return (comparer_ ? comparer_(a.get(), b.get()) : a->CompareTo(b.get())) < 0;
    });
    sorted_ = true;
  }
  /// Appends a copy of every record of `source` for the copy context; OnAdd receives each
  /// record's position in `source`. Copying a list into itself raises XLS error 0; a null
  /// source changes nothing.
  virtual void CopyFrom(const TBaseRecordList* source, TSheetInfo* sheetInfo) {
    if (source == this) XlsMessages::ThrowException(0);
    if (!source) return;
    items_.reserve(items_.size() + source->items_.size());
    for (size_t i = 0; i < source->items_.size(); ++i) {
      items_.push_back(TItem(CloneRecord(source->items_[i].get(), sheetInfo)));
      OnAdd(items_.back().get(), static_cast<int32_t>(i));
    }
  }
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override {
    for (const TItem& r : items_) {
      if (r) r->SaveToStream(dataStream, saveData, row);
    }
  }
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override {
    for (const TItem& r : items_) {
      if (r) r->SaveToPxl(pxlStream, saveData, row);
    }
  }

 protected:
  static size_t CheckIndex(int32_t index, size_t limit) {
    if (index < 0 || static_cast<size_t>(index) >= limit) XlsMessages::ThrowException(0);
    return static_cast<size_t>(index);
  }

  std::vector<TItem> items_;

 private:
  TComparer comparer_;
  bool sorted_ = true;
};

/// Records the model does not interpret, written back byte for byte as read.
class TMiscRecordList : public TBaseRecordList<TBaseRecord> {};
