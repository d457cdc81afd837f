#pragma once
// What the formula engine needs to know of a workbook, as small interfaces the record model
// implements: its defined names, its sheets and external references. The engine never reaches
// the model otherwise; every interface may be absent (null), in which case the operations that
// need it raise ETokenException.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"

/// The workbook's defined names, in their list order (ptgName holds position + 1).
class INameRecordList {
 public:
  virtual ~INameRecordList() = default;
  /// The position of the name local to 1-based sheet `sheet` (0 for no sheet); when there is none
  /// and `alsoGlobal`, of the global name; -1 when none is found.
  virtual int32_t GetNamedRangeIndex(UStringView name, int32_t sheet, bool alsoGlobal) = 0;
  /// Brings the names' cached positions up to date with the list.
  virtual void UpdateIndexes() = 0;
  /// Number of names, the text of the name at a 0-based position and its sheet (0-based, -1 for a
  /// global name).
  virtual int32_t NameCount() const = 0;
  virtual UString NameText(int32_t index) const = 0;
  virtual int32_t NameSheet(int32_t index) const = 0;
};

/// What one EXTERNSHEET entry (a "xti") stands for.
struct TXtiInfo {
  enum class TKind : uint8_t {
    Local,     // sheets of this workbook
    External,  // sheets of another workbook
    AddIn,     // add-in functions (names only)
    Invalid,   // no such entry, or a deleted sheet
  };
  TKind Kind = TKind::Invalid;
  int32_t FirstSheet = -1;  // 0-based; -1 for a reference to the workbook itself (names)
  int32_t LastSheet = -1;
  UString Workbook;  // external entries: the workbook's name
  UString FirstSheetName, LastSheetName;
};

/// Sheets and external references of the workbook.
class IFormulaReferences {
 public:
  virtual ~IFormulaReferences() = default;
  virtual int32_t SheetCount() const = 0;
  /// The name of 0-based sheet `sheet` ("" outside the sheets).
  virtual UString SheetName(int32_t sheet) const = 0;
  /// The 0-based sheet named `name` (ASCII case ignored), or -1.
  virtual int32_t FindSheet(UStringView name) const = 0;
  /// What EXTERNSHEET entry `xti` stands for (Kind Invalid when there is none).
  virtual TXtiInfo GetXti(int32_t xti) const = 0;
  /// The entry for sheets `first` to `last` of this workbook, made when missing; -1 when the
  /// workbook cannot hold one.
  virtual int32_t AddLocalXti(int32_t first, int32_t last) = 0;
  /// The entry for sheets `first` to `last` ("" for the workbook itself) of the external workbook
  /// `workbook`, or -1 when the workbook holds none (formulas cannot add external links).
  virtual int32_t FindExternXti(UStringView /*workbook*/, UStringView /*first*/,
                                UStringView /*last*/) const {
    return -1;
  }
  /// The same entry, made when the workbook holds the external workbook but no entry for these
  /// sheets yet (files that keep their links apart from their formulas list no entries). The
  /// workbook is a file name, or the 1-based number of a link as workbook packages write it ("0"
  /// for this workbook). -1 when there is no such workbook.
  virtual int32_t AddExternXti(UStringView workbook, UStringView first, UStringView last) {
    return FindExternXti(workbook, first, last);
  }
  /// The 1-based index of name `name` of the external workbook of entry `xti`, made when the
  /// workbook does not list it yet; -1 when the entry is no external workbook.
  virtual int32_t AddExternName(int32_t /*xti*/, UStringView /*name*/) { return -1; }
  /// The text of external name `nameIndex` (1-based) of entry `xti` ("" when there is none).
  virtual UString ExternNameText(int32_t xti, int32_t nameIndex) const = 0;
  /// The add-in name of a function BIFF8 calls by name (such as "_xlfn.IFERROR"): its entry and
  /// 1-based index, made when missing. False when the workbook cannot hold one.
  virtual bool AddAddInName(UStringView name, int32_t& xti, int32_t& nameIndex) = 0;
};

/// One table (list object) as structured references see it: 0-based cells, the header and
/// totals rows inside the range.
struct TTableInfo {
  UString Name;
  int32_t Id = 0;  // the table's number in its workbook, as XLS formulas name it
  int32_t Sheet = -1;
  int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  int32_t HeaderRows = 1;
  int32_t TotalsRows = 0;
  std::vector<UString> Columns;  // one name per column, left to right
};

/// The workbook's tables.
class ITableList {
 public:
  virtual ~ITableList() = default;
  /// The table named `name` (case ignored), or null.
  virtual const TTableInfo* FindTable(UStringView name) const = 0;
  /// The table whose range holds the cell, or null.
  virtual const TTableInfo* TableAt(int32_t sheet, int32_t row, int32_t col) const = 0;
  /// The table numbered `id`, or null.
  virtual const TTableInfo* FindTableById(int32_t /*id*/) const { return nullptr; }
};

/// The names a pivot cache's formula uses: its fields and items, in the formula's order.
class IPivotFormulaNames {
 public:
  virtual ~IPivotFormulaNames() = default;
  /// The text of name `index` as a formula shows it (quoted where needed); empty when there is
  /// no such name.
  virtual UString PivotNameText(uint32_t index) const = 0;
};

/// Reading a pivot cache's formula from its text: the fields and items it names become the
/// formula's names.
class IPivotFormulaNameReader {
 public:
  virtual ~IPivotFormulaNameReader() = default;
  /// The index of the name standing for field `field` (its text, quotes removed; `fieldQuoted`:
  /// it was quoted) or, when `item` is given, for that item of it as written between the
  /// brackets after the field (quotes removed; `itemQuoted`: it was quoted). -1 when the text
  /// names no field or no single item of one: the text is then read as something else.
  virtual int32_t ReadPivotName(UStringView field, bool fieldQuoted, const UString* item,
                                bool itemQuoted) = 0;
};

/// The interfaces one conversion works with. Any may be null.
struct TFormulaContext {
  TFormulaContext(INameRecordList* names = nullptr, IFormulaReferences* references = nullptr,
                  const ITableList* tables = nullptr)
      : Names(names), References(references), Tables(tables) {}
  INameRecordList* Names = nullptr;
  IFormulaReferences* References = nullptr;
  /// Tables for structured references typed in; without it such text is refused (a package
  /// being read resolves them after its tables are read).
  const ITableList* Tables = nullptr;
  /// The names of a pivot cache's formula, for ptgSxName; without them such a token has no text.
  const IPivotFormulaNames* PivotNames = nullptr;
  /// Reading a pivot cache's formula: fields and items in the text become ptgSxName tokens.
  IPivotFormulaNameReader* PivotNameReader = nullptr;
  /// The 0-based sheet whose cells the formula stands in, -1 for none (names, charts). Package
  /// text names the sheet of a local name of any other sheet.
  int32_t Sheet = -1;
};
