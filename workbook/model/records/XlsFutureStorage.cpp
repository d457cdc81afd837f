/*
 * Keeps an ordered list of owned records that is created on first use. Cloning copies each record,
 * whereas equality compares record addresses, so a clone of a non-empty storage never equals its
 * source, though two empty storages are equal.
 */
#include "workbook/model/records/XlsFutureStorage.h"

void TFutureStorage::Add(std::unique_ptr<TFutureStorage>& storage, TRecordPtr<TBaseRecord> record) {
  if (!record) return;
  if (!storage) storage = std::make_unique<TFutureStorage>();
  storage->records_.push_back(std::move(record));
}

std::unique_ptr<TFutureStorage> TFutureStorage::Clone(const TFutureStorage* storage) {
  // Absent stays absent, but an existing empty storage yields an empty one, not null.
  if (!storage) return nullptr;
  auto copy = std::make_unique<TFutureStorage>();
  copy->records_.reserve(storage->records_.size());
  for (const auto& record : storage->records_)
    copy->records_.emplace_back(TBaseRecord::Clone(record.get(), nullptr));
  return copy;
}

bool TFutureStorage::Equals(const TVzRootObject* other) const {
  const auto* o = dynamic_cast<const TFutureStorage*>(other);
  if (!o || o->records_.size() != records_.size()) return false;
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].get() != o->records_[i].get()) return false;
  return true;
}
