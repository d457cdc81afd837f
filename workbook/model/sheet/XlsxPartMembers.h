#pragma once
// Members of a sheet read from a package that live in parts of their own: pivot tables, query
// tables and timelines. The model reads what names them and what they name (a pivot table's name,
// cache and place, a query table's connection and table, a timeline's name and cache) and keeps
// each part whole as read, with the parts it relates, so that a save writes it back byte for
// byte. They depend on parts of the workbook the globals keep (pivot caches, connections,
// timeline caches): a pivot table relates its cache definition, which is the one the workbook
// lists, so both are written as one part.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/model/sheet/XlsxTableList.h"

/// What every member kept as its part holds: the part as read, reached from the sheet (or, for a
/// query table, from its table). A copy holds a deep copy.
struct TXlsxPartMember {
  std::unique_ptr<TKeptPart> Part;

  TXlsxPartMember() = default;
  TXlsxPartMember(const TXlsxPartMember& other)
      : Part(other.Part ? other.Part->Clone() : nullptr) {}
  TXlsxPartMember& operator=(const TXlsxPartMember& other) {
    if (this != &other) Part = other.Part ? other.Part->Clone() : nullptr;
    return *this;
  }
  TXlsxPartMember(TXlsxPartMember&&) = default;
  TXlsxPartMember& operator=(TXlsxPartMember&&) = default;
};

/// A pivot table: its part relates the pivot cache definition it shows (one of the workbook's).
struct TXlsxPivotTable : TXlsxPartMember {
  UString Name;
  /// The id the workbook's list of pivot caches gives the cache; -1 when the part names none.
  int32_t CacheId = -1;
  /// The cells it covers; null when the part gives no readable place.
  TXlsCellRange Location = TXlsCellRange::Null();
  /// The first row of its headers, of its data, and its first data column (0-based, on the
  /// sheet; -1 where the part gives none): edits that shift lines inside it move them too.
  int32_t HeadRow = -1;
  int32_t DataRow = -1;
  int32_t DataCol = -1;
  /// The pivot style it is shown with, empty when it names none.
  UString StyleName;
  /// It names differential or custom number formats of its workbook by their index in text
  /// whose ids a copy into another workbook cannot change in place (not UTF-8), which that
  /// workbook would read as other formats.
  bool FormatIdsFixed = false;
};

/// One field of a query table: what fills one column of its table.
struct TXlsxQueryTableField {
  int32_t Id = 0;
  /// The id of the table column it fills; 0 for a field shown in no column.
  int32_t TableColumnId = 0;
  UString Name;
  /// Filled by the query; a column added to the table by hand has a field that is not.
  bool DataBound = true;

  bool operator==(const TXlsxQueryTableField&) const = default;
};

/// A query table: the part of a table (TXlsxTable) that fills it from a connection.
struct TXlsxQueryTable : TXlsxPartMember {
  UString Name;
  /// The id of the workbook connection it reads; -1 when the part names none.
  int32_t ConnectionId = -1;
  /// The id of the table of the sheet whose part relates this one.
  int32_t TableId = 0;
  /// The fields in the order the part lists them, read only where a save can write them again
  /// (FieldsRead); without them the columns of the table cannot change.
  std::vector<TXlsxQueryTableField> Fields;
  bool FieldsRead = false;
  /// The id the next new field takes.
  int32_t NextFieldId = 1;
  /// Names of fields the query fills whose columns were deleted: a refresh leaves them out. Only
  /// those an edit added; the part's own list is kept as read.
  std::vector<UString> DeletedFields;
  /// The fields differ from what the part holds: a save writes them there.
  bool FieldsEdited = false;

  /// The fields follow the columns of `table` (its table, just edited), `deletedColumns` being
  /// the ids of the columns the edit deleted: their fields go (those the query fills listed in
  /// DeletedFields), and each column without a field gets a new one that the query does not
  /// fill, placed after the field of the column before it; the column is told its field's id
  /// (queryTableFieldId). Nothing without FieldsRead (such an edit is refused beforehand).
  void FollowColumns(TXlsxTable& table, const std::vector<int32_t>& deletedColumns);
};

/// A timeline part: one or more timelines, each shown from a timeline cache of the workbook.
struct TTimeline : TXlsxPartMember {
  /// The timelines of the part and the caches they show, in the order read.
  std::vector<UString> Names;
  std::vector<UString> CacheNames;
};

/// An owning list of one kind of such members.
template <class T>
class TXlsxPartMemberList {
 public:
  int32_t Get_Count() const { return static_cast<int32_t>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  T& Get_Item(int32_t index) { return *items_.at(static_cast<size_t>(index)); }
  const T& Get_Item(int32_t index) const { return *items_.at(static_cast<size_t>(index)); }
  /// Appends; a null member or one without a part changes nothing.
  void Add(std::unique_ptr<T> item) {
    if (item && item->Part) items_.push_back(std::move(item));
  }
  void Clear() { items_.clear(); }
  /// Removes the members `drop` says yes to.
  template <class F>
  void RemoveIf(F&& drop) {
    std::erase_if(items_, [&](const std::unique_ptr<T>& item) { return drop(*item); });
  }
  /// Appends a copy of `item` that a save writes as a part of its own, while the parts it relates
  /// (a pivot table's cache) stay the ones the original relates.
  T& AddCopyOf(const T& item) {
    auto copy = std::make_unique<T>(item);
    copy->Part->PartName.clear();
    copy->Part->Repeated = false;
    items_.push_back(std::move(copy));
    return *items_.back();
  }
  /// `destination` becomes a list of copies of these members (AddCopyOf).
  void CopyTo(TXlsxPartMemberList& destination) const {
    destination.items_.clear();
    for (const auto& item : items_) destination.AddCopyOf(*item);
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

/// A pivot table's cells, with the lines its layout starts from (0-based, on the sheet; -1 where
/// not known): the first row of its headers, the first row and the first column of its data.
struct TPivotPlace {
  TXlsCellRange Cells = TXlsCellRange::Null();
  int32_t HeadRow = -1;
  int32_t DataRow = -1;
  int32_t DataCol = -1;

  bool operator==(const TPivotPlace&) const = default;
};

/// Where a pivot table goes when cells are edited around it, for pivot tables of a package and
/// pivot views of an XLS file alike. Its place follows its cells as a table's range does: lines
/// shifted across its whole width (height) move it, or grow or shrink it from inside, with the
/// lines its layout starts from; cells moved with all of it carry it along; cells shifted or
/// moved through part of it (or moved or copied onto part of it) leave its place where it is.
/// Where every cell of it goes (deleted, or moved or copied cells landing on all of it) it goes
/// with them: its place comes back null. XLS error 26 ("pivot tables") is raised for a null place
/// (a pivot table whose place could not be read could be anywhere); 49 or 50 for one pushed past
/// the sheet's last row or column, as for cells.
struct TPivotPlaces {
  /// What an edit does to a place.
  using TEdit = std::function<TPivotPlace(const TPivotPlace&)>;
  /// Rows (`rows`, negative: deleted) or columns (`cols`) shifted at `range` (the cells inserted
  /// or deleted; those below or right of them move), as the sheet's cells take them.
  static TPivotPlace Shifted(const TPivotPlace& at, const TXlsCellRange& range, int32_t rows,
                             int32_t cols);
  /// The cells of `range` moved by the offsets.
  static TPivotPlace Moved(const TPivotPlace& at, const TXlsCellRange& range, int32_t rowOffset,
                           int32_t colOffset);
  /// Copies of cells written over `ranges`: over all of it, it goes.
  static TPivotPlace CopiesLand(const TPivotPlace& at, const std::vector<TXlsCellRange>& ranges);
  static TEdit Shift(const TXlsCellRange& range, int32_t rows, int32_t cols);
  static TEdit Move(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset);
  static TEdit Copies(std::vector<TXlsCellRange> ranges);
};

/// The pivot tables of a sheet read from a package. Their places follow edits as TPivotPlaces
/// says, and one whose cells all go goes, its part with it (its cache stays while another
/// pivot table shows it; a save drops it otherwise). What the edit refuses is refused with XLS
/// error 26 before anything changes: CheckFollow asks, Follow follows.
class TXlsxPivotTableList : public TXlsxPartMemberList<TXlsxPivotTable> {
 public:
  void CheckFollow(const TPivotPlaces::TEdit& edit) const;
  void Follow(const TPivotPlaces::TEdit& edit);
  /// The names of the pivot tables `edit` takes away.
  std::vector<UString> Going(const TPivotPlaces::TEdit& edit) const;
};

/// The query tables of the tables of a sheet read from a package.
class TXlsxQueryTableList : public TXlsxPartMemberList<TXlsxQueryTable> {
 public:
  /// The query table of the table with id `tableId`, or null.
  const TXlsxQueryTable* FindOfTable(int32_t tableId) const;
};

/// The timeline parts of a sheet read from a package.
class TTimelineList : public TXlsxPartMemberList<TTimeline> {};
