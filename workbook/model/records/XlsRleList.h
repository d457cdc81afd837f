#pragma once
// Column properties kept per run of adjacent equal columns: a sheet of 16,384 columns usually
// has a handful of runs. Runs never overlap and are sorted by first column; gaps have no
// properties. Adding a run replaces what it covers and joins equal neighbours.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/// One run of columns; subclasses carry the properties.
class TRleItem {
 public:
  TRleItem(int32_t firstCol, int32_t lastCol) : FirstCol(firstCol), LastCol(lastCol) {}
  virtual ~TRleItem() = default;

  int32_t FirstCol;
  int32_t LastCol;

  /// Same properties (columns aside).
  virtual bool IsEqual(const TRleItem& other) const = 0;
  /// A copy of the same class, columns included.
  virtual std::unique_ptr<TRleItem> Clone() const = 0;
};

/// The runs of one property family, sorted by first column.
class TRleList {
 public:
  /// Changes one property of a run.
  using TSetter = std::function<void(TRleItem&)>;
  /// Makes a run with default properties for the gap first..last, or null to leave it empty.
  using TFactory = std::function<std::unique_ptr<TRleItem>(int32_t first, int32_t last)>;

  /// Runs may cover columns 0..maxColumn.
  explicit TRleList(int32_t maxColumn) : maxColumn_(maxColumn) {}
  TRleList(const TRleList&) = delete;
  TRleList& operator=(const TRleList&) = delete;

  void Clear() { items_.clear(); }
  int32_t Get_Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t Get_MaxColumn() const { return maxColumn_; }
  TRleItem* AtPos(int32_t position) const { return items_[static_cast<size_t>(position)].get(); }

  /// Position of the run starting at `col`, else the one's complement of where it would go.
  int32_t ColBinarySearch(int32_t col) const;
  /// The run holding `col` and its position; without one null, and the position of the last run
  /// starting before `col` (-1 when none; 0 for a column outside 0..max).
  TRleItem* GetItem(int32_t col, int32_t& position) const;
  TRleItem* AtCol(int32_t col) const {
    int32_t position = 0;
    return GetItem(col, position);
  }

  /// Replaces columns run.first..run.last (clamped to 0..max) with the run, joining it with
  /// equal neighbours.
  void Add(std::unique_ptr<TRleItem> run);
  /// Removes every property from columns first..last.
  void SetNull(int32_t first, int32_t last);
  /// Applies `setter` to copies of the runs over first..last and to the runs `factory` makes
  /// for the gaps, adding each (so equal neighbours join).
  void SetProp(int32_t first, int32_t last, const TSetter& setter, const TFactory& factory);
  /// Columns from `first` on move right by `count`; the inserted columns are empty.
  void InsertRange(int32_t first, int32_t count);
  /// Columns first..first+count-1 go; the ones after move left (runs reaching the last two
  /// columns keep their end); equal runs meeting at the cut are joined.
  void DeleteRange(int32_t first, int32_t count);
  /// Column `to` takes the properties of `from`, which then has none.
  void MoveCol(int32_t from, int32_t to);
  /// Column `to` takes the properties of `from`; nothing when `to` is outside 0..max.
  void CopyCol(int32_t from, int32_t to);
  /// Appends a clone of every run of `source` (the caller clears first).
  void CopyFrom(const TRleList& source);

 private:
  /// Cuts the run at `position` so it no longer covers first..last; new content then goes at
  /// position + 1.
  void SplitColumn(int32_t& position, TRleItem& run, int32_t first, int32_t last);

  std::vector<std::unique_ptr<TRleItem>> items_;
  int32_t maxColumn_;
};
