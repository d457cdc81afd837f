#pragma once
// The context handed down through every copy, insert, delete and move of cells or sheets: which
// sheet receives the change, which sheet and workbook the data comes from and where it goes.
// Records consult it while they clone and adjust themselves. Also the copy-generation counter the
// drawing layer uses to recognise objects already copied in one pass.

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/formula/FormulaArrange.h"
#include "workbook/model/records/XlsModelForward.h"

class TSheetList;
class TReferences;
class TNameRecordList;
class TNameRecord;
class TSSTEntry;

/// The copy generation of a workbook: each copy of drawing objects increments Generation; copying
/// an embedded object pushes a level and restores the saved value afterwards.
struct TCopiedGen {
  int64_t Generation = 0;
  int32_t Level = 0;

  TCopiedGen() = default;
  explicit TCopiedGen(int64_t generation) : Generation(generation) {}

  void IncGeneration() { ++Generation; }
  /// One level deeper, counting from 0 again.
  void Push() {
    ++Level;
    Generation = 0;
  }
  friend bool operator==(const TCopiedGen&, const TCopiedGen&) = default;
};

/// What lower layers see of the copy context.
class TCoreSheetInfo {
 public:
  virtual ~TCoreSheetInfo() = default;
  virtual TCopiedGen CopiedGen() const = 0;
  virtual int32_t GetInsSheet() const = 0;
  virtual int32_t GetSourceFormulaSheet() const = 0;
};

/// The copy context of one structural operation. Never owns the sheets or globals it names.
class TSheetInfo : public TCoreSheetInfo {
 public:
  TSheetInfo(int32_t insSheet, int32_t sourceFormulaSheet, int32_t destFormulaSheet,
             TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals, TSheet* sourceSheet,
             TSheet* destSheet, bool semiAbsolute);
  /// The sheets are picked from the lists: the source's SourceFormulaSheet and the destination's
  /// DestFormulaSheet, where the list is given and the index is not negative (else null).
  TSheetInfo(int32_t insSheet, int32_t sourceFormulaSheet, int32_t destFormulaSheet,
             TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals,
             const TSheetList* sourceList, const TSheetList* destList, bool semiAbsolute);

  /// The sheet that receives the change (-1 when none yet).
  int32_t InsSheet = -1;
  /// The sheet formulas of the copied data are relative to.
  int32_t SourceFormulaSheet = -1;
  /// The sheet where copied formulas land.
  int32_t DestFormulaSheet = -1;
  TSheet* SourceSheet = nullptr;
  TSheet* DestSheet = nullptr;
  TWorkbookGlobals* SourceGlobals = nullptr;
  TWorkbookGlobals* DestGlobals = nullptr;
  /// The caller's flag for how references are offset (passed to the formula engine).
  bool SemiAbsolute = false;
  /// The file object of the operation, or null.
  TExcelFile* ExcelFile = nullptr;
  /// In a copy of several sheets within one workbook, every sheet copied and where its copy is
  /// (the sheet copied now among them); null otherwise. Never owned.
  const TSheetCopies* ListedCopies = nullptr;
  /// Across workbooks, every table of the source and of the destination, those kept as their
  /// records included (what formulas naming a table by its id find); null where not given.
  /// Never owned.
  const ITableList* SourceTables = nullptr;
  const ITableList* DestTables = nullptr;

  TCopiedGen CopiedGen() const override;
  int32_t GetInsSheet() const override { return InsSheet; }
  int32_t GetSourceFormulaSheet() const override { return SourceFormulaSheet; }

  /// True when the data comes from another workbook.
  bool DiffWorkbook() const { return SourceGlobals != DestGlobals; }
  /// The copy generation of the source globals (nothing without source globals).
  void IncCopiedGen();
  void PushCopiedGen();
  void PopCopiedGen(const TCopiedGen& saved);

  /// A differential-format index of the source as an index of the destination: negative indexes
  /// and copies within one workbook keep theirs; across workbooks the format is found in the
  /// destination by its bytes or appended there. An index the source does not hold is -1.
  int32_t CopyDXF(int32_t index) const;
  /// A number format of the source named by its id as an id of the destination: built-in ids
  /// and copies within one workbook keep theirs; across workbooks the source's format string
  /// gets the destination's id for it (added there when missing). -1 for a custom id the source
  /// holds no format for.
  int32_t CopyNumberFormat(int32_t id) const;
  /// Across workbooks, makes sure the destination holds the package table style `name` when
  /// the source has it as a style of its own (with its differential formats copied); built-in
  /// styles and styles the destination has are left alone.
  void CopyXlsxTableStyle(UStringView name) const;

  // Copying between workbooks. Everything a copied sheet or cell holds that points into its
  // workbook's tables (formats, fonts, shared strings, names, sheet references) is given the
  // equal entry of the destination's tables, added there when missing. Within one workbook each
  // answers what it is given.

  /// The destination's cell XF equal to the source's `xf`.
  int32_t CopyCellXF(int32_t xf) const;
  /// The destination's font index equal to the source's font `font`.
  int32_t CopyFont(int32_t font) const;
  /// Gives the 16-bit font index at `position` of `dest` (the bytes of a record copied from
  /// `source`) the destination's equal font: CopyFont of the index `source` holds there. Within
  /// one workbook a shareable font stays, and a font that is not shareable (its owner's alone)
  /// becomes an equal shareable one, the same for the whole operation. Nothing without both
  /// globals, or when either ends before the index.
  void FixCopyFont(size_t position, TByteSpan source, TBytes& dest) const;
  /// The destination's shared-string entry for the source's `entry` (its runs' fonts copied),
  /// with one reference added.
  TSSTEntry* CopyString(const TSSTEntry& entry) const;
  /// XLS error 26, before anything changes, when CopyTokens could not give every token of
  /// `tokens` its destination: a reference to a sheet of the source workbook that is neither
  /// the copied sheet nor found by name in the destination, a name of another sheet, or a name
  /// token whose entry, book or name the source does not hold (the same checks run for the
  /// names used).
  void CheckCopyTokens(const TParsedTokenList& tokens) const;
  /// The same for formulas that cannot name another workbook (conditional formats and
  /// validations, which spreadsheet programs do not evaluate across workbooks): a reference
  /// CopyTokens would make a link to the source is refused too.
  void CheckCopyTokensWithoutLinks(const TParsedTokenList& tokens) const;
  /// Gives sheet references, defined names and external names of `tokens` (the source's
  /// entries) the destination's: a reference to the copied sheet names the destination sheet,
  /// other sheets are found by name, books and their names are copied, and names are found by
  /// their text and scope in the destination or copied there (their own formulas likewise). A
  /// defined name called through the source's own book becomes a plain call of that name's copy;
  /// other names of its own book (procedures of its code) become the destination's own book's,
  /// and add-in functions names of the destination's add-in book (TReferences::CopyExternName).
  /// Raises what CheckCopyTokens raises; run that first so nothing is left half done.
  void CopyTokens(TParsedTokenList& tokens) const;

  /// XLS error 26, before anything changes, when the source's global name `text` (one a copied
  /// object reads by its text, as a pivot cache its source) could not be given to the
  /// destination: the source has no global name of that text, or its formula could not be
  /// copied (CheckCopyTokens). Nothing when the destination has a global name of that text.
  void CheckCopyNameByText(UStringView text) const;
  /// Gives the destination the source's global name `text` when it has none of that text, its
  /// formula copied as CopyTokens copies. Raises what CheckCopyNameByText raises.
  void CopyNameByText(UStringView text) const;
  /// Whether CopyNameByText could give the destination the source's name `text` (or it has one
  /// of that text already); nothing changes.
  bool CanCopyNameByText(UStringView text) const;
  /// Whether the destination has no global name `text` and could be given the source's name
  /// `text` of sheet `sheet`'s own as a global one, its formula copied as CopyTokens copies
  /// (another sheet of the source named through a link); nothing changes.
  bool CanCopyLocalNameAsGlobal(int32_t sheet, UStringView text) const;
  /// Gives the destination that global name; check CanCopyLocalNameAsGlobal first.
  void CopyLocalNameAsGlobal(int32_t sheet, UStringView text) const;

  /// Within one workbook, a formula copied with the sheet: its references to the sheets copied
  /// name their copies (ArrangeCopiedSheetRefs), and it calls the copy's own names
  /// (CallNamesOfCopy). Between workbooks nothing: CopyTokens does that there.
  void ArrangeTokensOfCopy(TParsedTokenList& tokens) const;
  /// Within one workbook, the names a copied formula calls by their text alone (the source
  /// sheet's own names and global names) call the name of that text the copy has of its own, when
  /// it has one: the copy of the source sheet's name, or of a global name that refers to that
  /// sheet only. A formula's text reads a sheet's own name before a global one, so it calls the
  /// copy's as it would be read on the copy.
  void CallNamesOfCopy(TParsedTokenList& tokens) const;

  TReferences* Get_SourceReferences() const;
  TReferences* Get_DestReferences() const;
  TNameRecordList* Get_SourceNames() const;
  /// The destination's names, or the source's when there is no destination.
  TNameRecordList* Get_DestNames() const;

  /// Within one workbook, points the 3-D references of a formula copied with the sheet at the
  /// copy `destSheet` instead of the sheet copied; in a copy of several sheets (ListedCopies),
  /// references to any of them (or a range of them copied side by side in order) name their
  /// copies. Raises ETokenException for a reference it cannot make.
  void ArrangeCopiedSheetRefs(TParsedTokenList& tokens, int32_t destSheet) const;

  /// What the formula engine needs to arrange the tokens of a formula on `formulaSheet`
  /// (-1: a global name): the sheet that changes and the destination's references.
  TArrangeInfo ArrangeInfo(int32_t formulaSheet) const;

 private:
  /// The destination's position of the source's name at `index` (0-based), found or copied.
  int32_t CopyName(int32_t index) const;
  /// Adds a copy of the source's `name` to the destination with scope `scope` (-1: global), its
  /// formula copied; returns its position.
  int32_t AddNameCopy(TNameRecord& name, int32_t scope) const;
  void CheckCopyName(int32_t index, std::set<int32_t>& checked) const;
  /// The source's sheet names in order, read once.
  const std::vector<UString>& SourceSheetNames() const;
  /// XLS error 26 when the source's local sheets of `entry`, which the destination has nothing
  /// of that name for, cannot be named as sheets of the source linked from the destination: the
  /// source has no such sheets or no name to link by, or a link the destination holds cannot take
  /// them side by side with the other ranges the copy links.
  void CheckLinkToSource(int32_t entry) const;
  /// The same for the source's sheets `lo` to `hi`.
  void CheckLinkToSourceSheets(int32_t lo, int32_t hi) const;
  /// The position of the source's defined name that `token` (a name token of the source) calls
  /// through the source's own book: the name of that text of the sheet its book name record
  /// names, or of the whole workbook. -1 for a name of another book, one that does not read, and
  /// one no defined name stands for (a procedure of the workbook's code).
  int32_t OwnBookDefinedName(const TBaseParsedToken& token) const;
  /// Gives `token` (ptgName of a name of the source) the destination's name: another sheet's
  /// own name linked (LinkNameToSource), others found or copied (CopyName).
  void CopyNameToken(TBaseParsedToken& token) const;
  /// Whether `name` (the source's) belongs to a sheet of the source other than the copied one.
  bool IsOtherSheetsName(const TNameRecord& name) const;
  /// Whether `token` is a 3-D reference to sheets the source holds.
  bool NamesSourceSheets(const TBaseParsedToken& token) const;
  /// XLS error 26 when LinkNameToSource could not link the name.
  void CheckLinkedName(const TNameRecord& name) const;
  /// Makes `token` (ptgName of the source's name `name` of another sheet) call that name as a
  /// name of the source linked from the destination, with what it refers to where that reads
  /// as cells of the source (their values kept as LinkToSource keeps them).
  void LinkNameToSource(TBaseParsedToken& token, const TNameRecord& name) const;
  /// The destination's entry of a link to the source naming the sheets `token` names, its cells
  /// noted for their values to be kept (DestGlobals->LinkedCellsToCache). Raises as
  /// CheckLinkToSource.
  int32_t LinkToSource(const TBaseParsedToken& token) const;
  /// The destination's entry of a link to the source's sheets `lo` to `hi` (see
  /// TReferences::LinkBookSheets, with the ranges this copy links), the cells already noted
  /// following sheets the link put in another order; -1 when it cannot be made.
  int32_t LinkSourceSheets(int32_t lo, int32_t hi, std::vector<int32_t>& bookSheets) const;
  void CheckCopyTokens(const TParsedTokenList& tokens, std::set<int32_t>& checked) const;
  /// Whether CheckCopyTokens refuses links to the source (CheckCopyTokensWithoutLinks).
  mutable bool linksRefused_ = false;

  // What was already copied in this operation: source index to destination index.
  mutable std::unordered_map<int32_t, int32_t> copiedXFs_;
  mutable std::unordered_map<int32_t, int32_t> copiedFonts_;
  mutable std::vector<UString> sourceSheetNames_;
};
