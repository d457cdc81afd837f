#pragma once
// The tables (list objects) of a sheet read from a package: their ranges, header and totals rows,
// columns, names, style, filter criteria and sort state, with what the model does not interpret
// (criteria of other kinds, sorts by colours, extensions) kept as read. Structured references in
// formulas find them through TTableInfo; the package writer writes them back as table parts.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaStructRefs.h"

/// An attribute kept as read: written back unchanged after the ones the model holds.
using TXlsxKeptAttribute = std::pair<UString, UString>;

/// One column of a table.
struct TXlsxTableColumn {
  int32_t Id = 0;
  UString Name;
  /// The column's formula as the package gives it (structured references by name), or empty.
  UString CalculatedColumnFormula;
  bool CalculatedColumnArray = false;
  /// The formula of the totals row's cell, or empty.
  UString TotalsRowFormula;
  bool TotalsRowArray = false;
  std::vector<TXlsxKeptAttribute> Attributes;  // totalsRowFunction, totalsRowLabel, formats...
  std::vector<UString> KeptChildren;           // xmlColumnPr, extLst: whole elements
  /// The column's and the totals row's formulas as an XLS file's table records hold them (a
  /// length word, then BIFF8 tokens), or empty: read from a file until every table of the
  /// workbook is known and they can be named as text, and made just before an XLS save.
  TBytes XlsCalculatedColumnFormula;
  TBytes XlsTotalsRowFormula;
  /// The formats of the column's totals cell and of the rows inserted into it (its data) as
  /// XLS table records hold them (format blocks), and the records' style numbers of the two
  /// (-1: none): read from an XLS file, or made from the `totalsRowDxfId` and `dataDxfId`
  /// attributes for the length of an XLS save. The attributes name the workbook's differential
  /// formats for packages.
  TBytes XlsTotalsFormat;
  TBytes XlsDataFormat;
  int32_t XlsTotalsStyle = -1;
  int32_t XlsDataStyle = -1;
  /// The format of the column's header cell in a table without a header row (a format block; its
  /// package attribute is `headerRowDxfId`): XLS table records hold it only for such tables.
  TBytes XlsHeaderFormat;
  /// The records' flag saying the column's cell styles (XlsTotalsStyle, XlsDataStyle) are saved
  /// by name: kept as read, so that an XLS save gives it back.
  bool XlsStyleNamesSaved = false;

  bool operator==(const TXlsxTableColumn&) const = default;
};

/// The style a table is shown with.
struct TXlsxTableStyleInfo {
  bool Present = false;
  UString Name;
  bool ShowFirstColumn = false;
  bool ShowLastColumn = false;
  bool ShowRowStripes = false;
  bool ShowColumnStripes = false;

  bool operator==(const TXlsxTableStyleInfo&) const = default;
};

/// One key of a table's sort state: the cells it sorts by (a column of the table's data, or a
/// row of it when the sort runs left to right), by their values, their colour or their font's
/// colour, or the icon a conditional format shows in them.
struct TXlsxSortCondition {
  TXlsCellRange Ref = TXlsCellRange::Null();
  bool Descending = false;
  UString CustomList;  ///< the order of a custom list ("" for none)
  /// What the key sorts on, numbered as the XLS records number it: 0 the values, 1 the cells'
  /// colour, 2 their font's colour, 3 an icon.
  int32_t SortBy = 0;
  /// A key by colour: the workbook's differential format showing the colour (-1: none holds the
  /// colour an XLS file gave).
  int32_t DxfId = -1;
  /// A key by colour: the colour as the XLS records hold it (a format block), read from an XLS
  /// file, or made from DxfId for the length of an XLS save; empty otherwise.
  TBytes ColorBlock;
  /// A key by icon: the icon set (numbered as conditional formats number them, 0 three arrows to
  /// 16 five quarters) and the icon's place in it.
  int32_t IconSet = 0;
  int32_t IconId = 0;

  bool operator==(const TXlsxSortCondition&) const = default;
};

/// The sort a table was last given, kept so that it can be applied again (a package's sort state
/// the model does not read stays in KeptChildren as read).
struct TXlsxSortState {
  bool Present = false;
  TXlsCellRange Ref = TXlsCellRange::Null();
  bool ColumnSort = false;  ///< left to right
  bool CaseSensitive = false;
  std::vector<TXlsxSortCondition> Conditions;

  bool operator==(const TXlsxSortState&) const = default;
};

/// The criterion of one column of a table's filter. The model holds it as the sheet's own
/// autofilter does, as an AUTOFILTER record's data (its column, flags, two conditions and their
/// texts), which XLS table records carry too; a kind that record cannot hold (lists of more than
/// two values, colours, icons, dates, dynamic filters) keeps the package's `filterColumn` as read,
/// or, read from an XLS file, the AUTOFILTER12 record that holds it.
struct TXlsxFilterColumn {
  int32_t Column = 0;  ///< counted from the table's first column; the record's first word too
  TBytes Record;       ///< AUTOFILTER data, or empty
  UString Xml;         ///< the `filterColumn` element as read, when Record is empty
  /// An AUTOFILTER12 record's data (its own fixed part, then the colour or icon it shows) and
  /// the criteria, then the groups of dates (as many as the data counts), its continuations
  /// carry (each without the continuation's header): read from
  /// an XLS file when Record and Xml are empty, or made from Xml for the length of an XLS save.
  /// Its column, cells and table are those of the table when it is written.
  TBytes Record12;
  std::vector<TBytes> Record12Criteria;
  /// The differential format of the workbook holding the colour an XLS file's colour criterion
  /// shows (-1: none, or none holds it), for package saves.
  int32_t ColorDxf = -1;

  bool operator==(const TXlsxFilterColumn&) const = default;
};

/// The parts of a table an XLS file's records give a format: the header row, the data, the
/// totals row, the table's border, the header row's border and the totals row's border, each
/// named as the package attribute naming its differential format.
enum class TXlsxTablePart { Header, Data, Totals, Border, HeaderBorder, TotalsBorder };
constexpr size_t kXlsxTablePartCount = 6;

/// One table.
struct TXlsxTable {
  int32_t Id = 0;
  UString Name;
  UString DisplayName;  // the name formulas use
  TXlsCellRange Range = TXlsCellRange::Null();
  int32_t HeaderRowCount = 1;
  int32_t TotalsRowCount = 0;
  bool TotalsRowShown = true;
  std::vector<TXlsxKeptAttribute> Attributes;  // tableType, formats, comment, published...
  bool HasAutoFilter = false;
  TXlsCellRange AutoFilterRange = TXlsCellRange::Null();
  std::vector<TXlsxFilterColumn> FilterColumns;  // by column, left to right
  UString AutoFilterChildren;  // the filter's other children as read (its sort state, extLst)
  std::vector<TXlsxTableColumn> Columns;
  TXlsxTableStyleInfo Style;
  TXlsxSortState Sort;
  std::vector<UString> KeptChildren;  // sortState (of other sorts), extLst: whole elements
  /// The formats of the table's parts (by TXlsxTablePart) as XLS table records hold them (format
  /// blocks, empty for none), and the records' style numbers of the header row, data and totals
  /// row (-1: none; the styles' names are the `...CellStyle` attributes): read from an XLS file,
  /// or made from the `...DxfId` attributes for the length of an XLS save.
  std::array<TBytes, kXlsxTablePartCount> XlsPartFormats;
  std::array<int32_t, 3> XlsPartStyles = {-1, -1, -1};

  /// The name structured references use: the display name, else the name.
  const UString& RefName() const { return DisplayName.empty() ? Name : DisplayName; }
  /// Every `dxfId` the XML kept as read names (colour criteria of the filter, sorts by colour),
  /// and the format of each sort key by colour, becomes `map(id)`; an id the map answers negative
  /// for stays as read.
  void MapKeptDxfIds(const std::function<int32_t(int32_t)>& map);
  bool operator==(const TXlsxTable&) const = default;
};

/// The tables of one sheet.
class TXlsxTableList {
 public:
  int32_t Get_Count() const { return static_cast<int32_t>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  TXlsxTable& Get_Item(int32_t index) { return *items_[static_cast<size_t>(index)]; }
  const TXlsxTable& Get_Item(int32_t index) const { return *items_[static_cast<size_t>(index)]; }
  void Add(std::unique_ptr<TXlsxTable> table) { items_.push_back(std::move(table)); }
  /// Drops every table; their names are free for others again.
  void Clear() { items_.clear(); }
  /// `destination` becomes a copy of this list.
  void CopyTo(TXlsxTableList& destination) const;
  /// The table whose formula name is `name` (ASCII case ignored), or null.
  const TXlsxTable* FindByName(UStringView name) const;
  /// Appends what structured references need of each table, for 0-based sheet `sheet`.
  void AddTableInfos(int32_t sheet, TTableDirectory& directory) const;
  /// A table was renamed: the table takes its new name and its columns' formulas name it so.
  void ArrangeRenameTable(UStringView oldName, UStringView newName);

  /// What an edit did to the tables besides moving and resizing them.
  struct TEditResult {
    /// Names of the tables it took away: all their data rows or all their cells went, or a
    /// moved table landed on them. Their cells stay as plain cells.
    std::vector<UString> Removed;
    /// Header cells of new columns (row, column, name), inserted empty, for the caller to fill.
    std::vector<std::pair<std::pair<int32_t, int32_t>, UString>> AddedHeaders;
    /// Tables whose header cells the edit may have changed (cells shifted or moved through part
    /// of them): their column names are to be made to agree with those cells again.
    std::vector<TXlsxTable*> HeadersTouched;
    /// Tables that columns were inserted into or deleted from, with the ids of the columns
    /// deleted: what fills their columns (a query) is to follow.
    std::vector<std::pair<TXlsxTable*, std::vector<int32_t>>> ColumnsEdited;
  };

  /// Follows cells shifted for an insertion (positive counts) or deletion (negative counts) of
  /// `rows` rows or `cols` columns at `range` (the cells inserted, or the cells deleted; those
  /// below or right of it move). A table the shift runs through across its whole width (rows)
  /// or height (columns) moves, grows or shrinks with it: columns inserted inside it become new
  /// columns named "ColumnN"; a deleted header or totals row leaves it without one; when all its
  /// data rows or all its columns go, it goes. A shift through part of a table leaves its range
  /// where it is, as a formula's reference to that range stays.
  TEditResult Shift(const TXlsCellRange& range, int32_t rows, int32_t cols);
  /// Where a shift along rows (`byRows`) or columns at `range` stands against a table over
  /// `cells`: it misses the table's breadth, runs only past its end, runs through part of its
  /// breadth (tears it: the table keeps its place), or through its whole breadth from inside it
  /// or from before it. Shift follows these; what else keeps cells as a table does asks the same.
  enum class TShiftPlace { Misses, After, Inside, Before, Tears };
  /// Lines `first`..`last` (rows or columns) after `count` lines were inserted (count > 0) or
  /// deleted (count < 0) at line `at`, as cells there move; false when all of them went.
  static bool ShiftSpan(int32_t& first, int32_t& last, int32_t at, int32_t count);
  /// The name a new column of a table takes: "ColumnN", the first N no name of `names` has
  /// (ASCII case ignored).
  static UString FreeColumnName(const std::vector<UString>& names);
  static TShiftPlace PlaceOfShift(const TXlsCellRange& cells, const TXlsCellRange& range,
                                  bool byRows);
  /// Follows the cells of `range` moved by the offsets: a table inside the range moves with it;
  /// one the moved cells land on stays (its cells take the moved values), unless a moved table
  /// lands on it, which takes it away. `otherLanding`: where other moved tables (the sheet's
  /// tables kept as records) land, taking away the tables they land on alike.
  TEditResult Move(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset,
                   const std::vector<TXlsCellRange>& otherLanding = {});
  /// Where the tables that `range` moved by the offsets carries whole (as Move) land.
  std::vector<TXlsCellRange> LandingCells(const TXlsCellRange& range, int32_t rowOffset,
                                          int32_t colOffset) const;

 private:
  std::vector<std::unique_ptr<TXlsxTable>> items_;
};
