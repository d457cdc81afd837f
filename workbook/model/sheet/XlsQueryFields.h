#pragma once
// The field records of an XLS query table: one QSIR (the size of its own fixed part and of each
// field record's, option bits, the number of fields, of deleted fields, the id the next field
// takes, the extra columns beside the fields, and maybe the query table's name), then one QSIF
// per field (flags, its id, a list index, maybe its name). The fields fill the query table's
// columns left to right, between its extra columns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsBaseRecords.h"

/// One field of an XLS query table.
struct TXlsQueryField {
  uint32_t Id = 0;
  /// A column added by hand, which the query does not fill.
  bool UserInserted = false;
  /// The id of the table column it fills, for the fields of a query filling a table; else 0.
  uint32_t ListColumn = 0;
  UString Name;

  bool operator==(const TXlsQueryField&) const = default;
};

/// The fields of an XLS query table as its QSIR and QSIF records hold them. Fields read keep
/// their records byte for byte; the QSIR changes only in its field count, next id and extra
/// column counts.
class TXlsQueryFields {
 public:
  static constexpr uint16_t kQsir = 0x0806;  ///< QSIR: how the query table keeps its fields
  static constexpr uint16_t kQsif = 0x0807;  ///< QSIF: one field

  /// The fields of a QSIR followed by QSIF records. None when they do not read as their layout
  /// says: a record shorter than its fixed part, or continued, or whose bytes past the fixed
  /// part are not one string exactly; a field count other than the QSIF records given; ids not
  /// unique or not below the next id.
  static std::optional<TXlsQueryFields> Read(std::span<const TxBaseRecord* const> records);
  /// New field records for the query table `name` (written after the QSIR's fixed part; none
  /// when empty): `fields` in column order, `nextId` the id the next field takes, `listId` the
  /// table the query fills (0 for none; a field's ListColumn then names its column). No extra
  /// columns and no deleted fields: their records are not written here. None when the fields
  /// would not read back (ids not unique or not below `nextId`, a record past 8,224 bytes).
  static std::optional<TXlsQueryFields> Make(UStringView name, std::vector<TXlsQueryField> fields,
                                             uint32_t nextId, uint32_t listId);

  const std::vector<TXlsQueryField>& Fields() const { return fields_; }
  uint32_t NextId() const { return nextId_; }
  uint32_t DeletedCount() const { return deletedCount_; }
  /// Columns beside the fields, counted among the query table's columns when they are some.
  int32_t ExtraLeft() const { return extraLeft_; }
  int32_t ExtraRight() const { return extraRight_; }
  /// The id of the table the query fills (its fields then fill the table's columns); 0 for none.
  uint32_t ListId() const { return listId_; }

  /// `count` columns inserted before field `at` (0 up to the field count): each takes a field
  /// added by hand, without a name, under the next id; for a query filling a table (ListId) the
  /// field of the k-th fills table column `listColumns[k]`, one given for each. False (nothing
  /// changed) when `at` is past the fields, the ids would run past 32 bits, the table columns are
  /// not given for a query filling a table (or given for another), or the fields' records hold
  /// bytes past their ids (and table columns) that a new field could not be given.
  bool Insert(size_t at, size_t count, std::span<const uint32_t> listColumns = {});
  /// The `count` fields from `at` go with their columns; false (nothing changed) past the end.
  bool Erase(size_t at, size_t count);
  /// `count` columns inserted (positive) or deleted (negative) among the extra columns left of
  /// the fields (`left`) or right of them; the fields stay. False (nothing changed) when the
  /// count would fall below 0 or pass its 16-bit word.
  bool AddExtraColumns(bool left, int32_t count);

  /// The QSIR and QSIF records of these fields, in order.
  std::vector<TRecordPtr<TxBaseRecord>> Records() const;

 private:
  TBytes qsir_;
  std::vector<TBytes> qsifs_;
  std::vector<TXlsQueryField> fields_;
  uint32_t nextId_ = 1;
  uint32_t deletedCount_ = 0;
  uint32_t listId_ = 0;
  int32_t extraLeft_ = 0;
  int32_t extraRight_ = 0;
  uint16_t fieldFixedSize_ = 0;
};
