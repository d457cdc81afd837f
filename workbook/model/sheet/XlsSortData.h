#pragma once
// SORTDATA: the sort state kept for a range (of the sheet itself, of an autofilter, a table or a
// query table) so that the same sort can be applied again: the cells sorted and, per key, the
// column (or, sorting left to right, the row) it sorts by. Both are cell rectangles that follow
// inserted, deleted and moved cells; everything else in the record is kept as read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/model/records/XlsBaseRecords.h"

/// Where the cell rectangles of one SORTDATA record lie, read strictly: a record that does not
/// read exactly as its layout says is not Ok, and its cells are never guessed at.
///
/// Layout after the 12-byte future-record header: a flags word (bit 0: the keys are rows, the
/// sort runs left to right; bits 3..5: what is sorted), the range sorted (first row, last row,
/// first column, last column: 32 bits each), the key count (32 bits, at most 64), the parent's id
/// (32 bits), then the keys. A key is a flags word (bits 1..4: what it sorts on; 0 the values),
/// its cells (as the range), a 32-bit value of the sort, then a 32-bit count of the characters
/// of its custom list and, when that is above 0, the list as a string without its count (a flags
/// byte, then 1- or 2-byte characters). Only a key by values has that size; a key that sorts on
/// colours or icons may stand only last, where its cells are still found and what follows them
/// is kept whole.
struct TSortDataLayout {
  static constexpr uint16_t kId = 0x0895;
  static constexpr int32_t kMaxKeys = 64;

  /// What a sort state sorts (bits 3..5 of its flags word): the sheet itself, a table, an
  /// autofilter or a query table.
  enum TKind : int32_t { kSortSheet = 0, kSortTable = 1, kSortAutoFilter = 2, kSortQuery = 3 };
  /// The kind of `record`; -1 when it is too short to tell.
  static int32_t Kind(const TxBaseRecord& record);

  /// What a key sorts on (bits 1..4 of its flags word).
  enum TSortOn : int32_t { kOnValues = 0, kOnCellColor = 1, kOnFontColor = 2, kOnIcon = 3 };
  /// Where a key's condition starts, after its flags word and its cells: for a key by values a
  /// 32-bit value, for one by colours the format block (DXFN) holding the colour, for one by
  /// icons the icon set and the icon's number (32 bits each).
  static constexpr size_t kKeyConditionAt = 18;

  struct TKey {
    size_t At = 0;   ///< where the key starts
    size_t End = 0;  ///< past its last byte (the record's end for a key of unknown size)
    TXlsCellRange Cells;
    int32_t SortOn = kOnValues;
    bool Descending = false;
    UString CustomList;  ///< the custom list a key by values sorts in, if any
  };
  bool Ok = false;
  TXlsCellRange Range;
  std::vector<TKey> Keys;

  /// Reads `record` (continuations make it unreadable). Rectangles must be ordered, within the
  /// grid, and every key inside the range.
  static TSortDataLayout Read(const TxBaseRecord& record);
  /// `data` (the record this layout was read from) with the range `range` and each key given
  /// the cells of `keys` (one per key, in order); a key given the null range is left out, and
  /// the key count follows.
  TBytes Rewrite(const TBytes& data, const TXlsCellRange& range,
                 const std::vector<TXlsCellRange>& keys) const;
};

/// SORT: the sort dialog's last settings. A flags word (bit 0: the keys are rows, the sort runs
/// left to right; bits 1..3: key 1, 2, 3 descending), the character counts of the three keys (a
/// byte each), then each key with characters as a string without its count (a flags byte, then
/// 1- or 2-byte characters); what follows is kept as read. A key the dialog gave a range without
/// a header row is the caption "Column X" (sorting left to right, "Row N"): it names a column
/// (row) of the sheet and follows it. Any other key is a header's text and stays.
struct TSortKeys {
  static constexpr uint16_t kId = 0x0090;
  static constexpr int32_t kKeyCount = 3;

  /// `data` with each caption given the column (row: 0-based) `place` answers for the one it
  /// names; -1 means it went, and its key goes with its direction, the keys after it moving up.
  /// `data` unchanged when it does not read as this layout says.
  static TBytes Follow(const TBytes& data, const std::function<int32_t(int32_t)>& place);
};
