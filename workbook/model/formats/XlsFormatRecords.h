#pragma once
// The workbook's number formats: the FORMAT record and the table that turns a format string into
// the 16-bit id an XF holds and back. Ids 0..49 have built-in strings; other strings are stored
// once as FORMAT records and new ones get ids from 164 up.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kFormat = 0x041E;  ///< FORMAT: one number-format string and its id
}  // namespace BiffId

/// One FORMAT record: a format id and its number-format string.
class TFormatRecord : public TBaseRecord {
 public:
  /// Highest id a FORMAT record can be saved with.
  static constexpr int32_t kMaxId = 382;
  /// Longest format string, in characters.
  static constexpr int32_t kMaxLength = 255;

  /// From BIFF8 FORMAT data: the id word, then a BIFF8 string with a 16-bit count. Raises
  /// EXlsRecordError (0x041E, offset) when the data ends before the string does.
  explicit TFormatRecord(TByteSpan data);
  /// From values. A string of 256 characters or more raises XLS error 81, or is kept (and traced
  /// with `context`) when `tolerateInvalid`; an id outside 0..65535 raises XLS error 82.
  TFormatRecord(const UString& formatString, int32_t id, bool tolerateInvalid,
                const UString& context);
  /// The length check of a format string read from a file: one of 256 characters or more raises
  /// XLS error 81, or is let through (and traced with `context`) when `tolerateInvalid`.
  static void CheckLength(const UString& formatString, bool tolerateInvalid,
                          const UString& context);

  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return BiffId::kFormat; }
  /// XLS error 82 when the id lies outside 0..382.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
  int32_t TotalSizeNoHeaders() override;

  /// Same id and same string (case-sensitive).
  bool Equals(const TFormatRecord& other) const;
  int32_t GetHashCode() const;

  int32_t Get_FormatId() const { return formatId_; }
  const UString& Get_FormatString() const { return formatString_; }

 private:
  TFormatRecord() = default;
  int32_t formatId_ = 0;
  UString formatString_;
};

/// The workbook's format table: records in slots indexed by format id.
class TFormatRecordList {
 public:
  /// First id handed out for a new format string.
  static constexpr int32_t kFirstCustomId = 164;
  /// Number of entries of the Pocket Excel format table.
  static constexpr int32_t kPxlFormatCount = 158;

  TFormatRecordList();
  TFormatRecordList(const TFormatRecordList&) = delete;
  TFormatRecordList& operator=(const TFormatRecordList&) = delete;

  /// The built-in string of id 0..49 (14 and 22 follow the current culture; ids without a
  /// built-in string give ""). XLS error 0 outside 0..49.
  static UString XlsBuiltInFormats(int32_t id);
  static UString GetInternalFormat(int32_t id) { return XlsBuiltInFormats(id); }
  /// The Pocket Excel format string of index 0..157 ("" for unlisted and other indexes).
  static UString PxlBuiltInFormat(int32_t index);

  /// The string of `id`: a stored record first, then the built-in string, else "".
  UString Format(int32_t id) const;
  /// The same for a Pocket Excel format index (stored record, then the Pocket Excel table).
  UString FormatFromPxl(int32_t index) const;
  /// The Pocket Excel index of a format string: its entry in the Pocket Excel table, 0 when it has
  /// none.
  static int32_t GetPxlIndex(const UString& formatString);
  /// The id to use for `formatString`: a stored one, else a built-in one, else a new record with
  /// id max(164, Count). A new string of 256 characters or more raises XLS error 81 and stores
  /// nothing.
  int32_t AddFormat(const UString& formatString);
  /// The id AddFormat would give `formatString` without adding it: a stored one, else a
  /// built-in one, else -1.
  int32_t FindFormat(const UString& formatString) const;
  /// Stores `record` (owned from now on) in the slot of its id, freeing a record already there.
  void SetBucket(std::unique_ptr<TFormatRecord> record);
  /// Frees the records of ids `count` and above: what was added since the list had `count`
  /// slots (Get_Count) is gone again.
  void Truncate(int32_t count);

  /// Writes the stored records in ascending id order.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) const;
  int64_t Get_TotalSize() const;
  bool Get_IsEmpty() const { return slots_.empty(); }
  /// Highest stored id + 1.
  int32_t Get_Count() const { return static_cast<int32_t>(slots_.size()); }
  /// The record in slot `id`, null when empty; XLS error 0 outside 0..Count - 1.
  TFormatRecord* Get_Item(int32_t id) const;
  /// Smallest id ever stored (0 while empty).
  int32_t Get_LowestId() const { return lowestId_; }

 private:
  const std::unordered_map<UString, int32_t>& Get_BuiltInDictionary() const;

  int32_t lowestId_ = 0;
  std::unordered_map<UString, int32_t> customIndex_;
  mutable std::unique_ptr<std::unordered_map<UString, int32_t>> builtInIndex_;
  std::vector<std::unique_ptr<TFormatRecord>> slots_;
};
