#pragma once
// The references table: the EXTERNSHEET entries formulas point at (each a book of the SUPBOOK
// list and a first and last sheet of it) together with that book list. It loads and writes both,
// finds or adds entries, follows inserted and deleted sheets and gives the sheet prefix a
// reference shows as text. It is also what the formula engine sees of the workbook's sheets.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/globals/XlsSupBook.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kExternSheet = 0x0017;  ///< EXTERNSHEET: the entries formulas refer to
}  // namespace BiffId

class TBoundSheetList;
class TParsedTokenList;
class TNameRecordList;
class TSheetInfo;

/// One EXTERNSHEET entry.
struct TExternRef {
  int32_t SupBook = 0;
  int32_t FirstSheet = 0;
  int32_t LastSheet = 0;
};

/// The EXTERNSHEET entries in file order; an entry's position is the index formulas use, so
/// entries are only ever appended.
class TExternRefList {
 public:
  /// Entries per record when written: 1370 in the first (after the count) and in each CONTINUE.
  static constexpr int32_t kEntriesPerRecord = 1370;

  int32_t Add(TExternRef entry);
  /// Drops the entries from `count` on (none when there are no more).
  void Truncate(int32_t count) {
    if (count >= 0 && static_cast<size_t>(count) < entries_.size())
      entries_.resize(static_cast<size_t>(count));
  }
  /// The entries of an EXTERNSHEET record, read on into its CONTINUE records. Raises
  /// EXlsRecordError when they end before the count is reached.
  void Load(TxBaseRecord& record);
  void SaveToStream(IDataStream& dataStream) const;
  int64_t TotalSize() const;
  int32_t Get_Count() const { return static_cast<int32_t>(entries_.size()); }
  const TExternRef& Get_Item(int32_t index) const { return entries_[static_cast<size_t>(index)]; }
  TExternRef& Get_Item(int32_t index) { return entries_[static_cast<size_t>(index)]; }

 private:
  std::vector<TExternRef> entries_;
};

/// EXTERNSHEET as read; only carries the bytes to the references table.
class TExternSheetRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
};

/// The workbook's references: books and entries.
class TReferences : public IFormulaReferences {
 public:
  /// The workbook's own sheets (for local sheet names and counts); the owner sets it.
  void SetLocalSheets(const TBoundSheetList* sheets) { localSheets_ = sheets; }
  /// Exchanges the books and entries of the two tables; each keeps its own sheets.
  void Exchange(TReferences& other) noexcept;

  void AddSupBook(TRecordPtr<TSupBookRecord> book);
  /// To the last book; XLS error 4 before any book.
  void AddExternName(TRecordPtr<TExternNameRecord> record);
  /// An XCT or CRN record to the last book's cached cells; passed over before any book.
  void AddCachedValues(const TxBaseRecord& record);
  void AddExternRef(TxBaseRecord& externSheet) { externRefs_.Load(externSheet); }
  /// Every book with its names, then the entries (only when there is a book).
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData);
  int64_t TotalSize() const;

  int32_t Get_SupBookCount() const { return supBooks_.Get_Count(); }
  TSupBookRecord* Get_SupBook(int32_t book) const { return supBooks_.Get_Item(book); }
  int32_t Get_LocalSupBook() const { return localSupBook_; }
  int32_t Get_ExternRefsCount() const { return externRefs_.Get_Count(); }
  const TExternRef& Get_ExternRef(int32_t entry) const;

  /// True below 0, false outside the list, else the book's kind.
  bool IsLocal(int32_t book) const;
  bool IsAddin(int32_t book) const;
  UString BookName(int32_t book) const;

  /// Entry queries; XLS error 31 ("Sheet Reference") for an entry outside the table.
  bool IsLocalSheet(int32_t entry) const;
  bool IsAddinSheet(int32_t entry) const;
  /// The one local sheet of the entry, or -1.
  int32_t GetJustOneSheet(int32_t entry) const;
  TSheetRange GetAllSheets(int32_t entry) const;
  int32_t GetSupBook(int32_t entry) const { return Get_ExternRef(entry).SupBook; }
  void GetSheetsFromExternSheet(int32_t entry, int32_t& firstSheet, int32_t& lastSheet,
                                bool& external, UString* bookName) const;
  void GetSheetNames(int32_t entry, UString& firstName, UString& lastName) const;
  /// The sheet prefix of a reference through `entry` ("Data!", "'Q 1:Q2'!", "'C:\dir\[b.xls]S'!",
  /// "[2]S!" in XLSX form); empty for none.
  UString GetSheetName(int32_t entry, bool nameFlag, bool fullName, bool xlsx) const;

  int32_t FindExternSheet(int32_t book, int32_t firstSheet, int32_t lastSheet) const;
  /// The entry of local sheets `firstSheet` to `lastSheet`, made when missing.
  int32_t AddSheet(int32_t sheetCount, int32_t firstSheet, int32_t lastSheet);
  int32_t AddSheet(int32_t sheetCount, int32_t sheet) { return AddSheet(sheetCount, sheet, sheet); }
  void EnsureLocalSupBook(int32_t sheetCount);
  int32_t EnsureAddinSupBook();
  /// The book of `fileName` (ASCII case ignored, either path separator), made when missing, with
  /// both sheets ensured.
  int32_t EnsureSupBook(UStringView fileName, UStringView firstSheetName, UStringView lastSheetName,
                        int32_t& firstSheet, int32_t& lastSheet);
  int32_t AddSheetFromExternalFile(UStringView fileName, UStringView firstSheetName,
                                   UStringView lastSheetName);
  /// -1 for a book outside the list (XLS error 4 when `raiseOnInvalid`).
  int32_t AddSheetFromXlsxFile(bool raiseOnInvalid, int32_t book, UStringView firstSheetName,
                               UStringView lastSheetName);
  /// The add-in book, the name in it and the book-level entry; name index 0-based.
  void AddAddinExternalName(UStringView name, int32_t& entry, int32_t& nameIndex);
  /// The 0-based index of the add-in name (ASCII case ignored), appended in upper case.
  int32_t EnsureExternAddin(int32_t book, UStringView name);
  /// The 0-based index of an external book's name for the one sheet of `entry` (ASCII case
  /// ignored), appended in upper case unless `keepCase`.
  int32_t EnsureExternName(int32_t entry, UStringView name, bool keepCase = false);
  int32_t FindExternName(int32_t book, const TExternNameRecord& record) const;
  /// The name (1-based index) of an external book through `entry`, its sheet word and its book.
  void GetExternName(int32_t entry, int32_t nameIndex, UString& name, int32_t& sheetWord,
                     UString* bookName) const;

  /// The text of name `nameIndex` (0-based) through `entry`: a defined name of `names` for the
  /// local book (entry < 0 or local), in its "_xlnm." form for a built-in name when `xlsxBuiltIn`,
  /// else the book's external name. A text that is no valid name is quoted as a sheet name is.
  /// XLS error 31 for an entry, book or name index outside its list.
  UString GetName(int32_t entry, int32_t nameIndex, const TNameRecordList& names,
                  bool xlsxBuiltIn) const;
  /// The sheet the same name belongs to: the local name's sheet, the external name's sheet in its
  /// book; empty for a name of the whole workbook. Errors as GetName.
  UString GetSheetFromName(int32_t entry, int32_t nameIndex, const TNameRecordList& names) const;

  // Copying formulas between workbooks; this table is the destination's, the context names the
  // source.

  /// The entry of this table that stands for the source's `entry`: a reference to the copied
  /// sheet itself names the destination sheet; other local sheets are found by name in the
  /// destination (-1 when they are not all there in the same order); other books are copied.
  /// Entries below 0 or from 0xFFFF up are answered unchanged.
  int32_t CopySheet(int32_t entry, const TSheetInfo& sheetInfo);
  /// Whether CopySheet would answer an entry (not -1) for `entry`; nothing changes. (Static in
  /// effect: only the context's tables are read.)
  static bool CanCopySheet(int32_t entry, const TSheetInfo& sheetInfo);
  /// Whether CopyExternName would find the source's name `nameIndex` (1-based) through `entry`:
  /// false when the source holds no such entry, book or name. Nothing changes.
  static bool CanCopyExternName(int32_t entry, int32_t nameIndex, const TSheetInfo& sheetInfo);
  /// The book of this table equal to the book of the source's `entry`, copied when missing; -1
  /// when the source has no such book.
  int32_t CopySupBook(const TSheetInfo& sheetInfo, int32_t entry);
  /// The source's external name `nameIndex` (1-based) through `entry` found or copied into this
  /// table: `nameIndex` becomes its 1-based index here, the answer the entry. A name of the
  /// source's own book (a procedure of its code) becomes a name of this workbook's own book, and
  /// an add-in function a name of this table's add-in book (each made when missing), found by
  /// their text ignoring ASCII case, since they are called by it; both are reached through the
  /// book as a whole. -1 when the source holds no such name.
  int32_t CopyExternName(int32_t entry, int32_t& nameIndex, const TSheetInfo& sheetInfo);

  /// Ranges of sheets (first and last, inclusive) of another workbook that formulas copied from
  /// it name through one link.
  using TSheetSpans = std::vector<std::pair<int32_t, int32_t>>;

  /// The entry naming sheets `first` to `last` of another workbook as a linked book: the book
  /// `fileName` names (ASCII case ignored; no add-in), made with every sheet of `sheetNames`
  /// (that workbook's sheets in order) when missing; a book found takes the sheets it lacks of
  /// this range and of `together` (the other ranges the same copy links). A range of sheets
  /// stands for the sheets it takes in, whatever their order: where the book holds them apart,
  /// its sheets are put in an order holding each of these ranges side by side while every entry
  /// of the book keeps naming the sheets it named (`moved` then gets each old sheet index's new
  /// one; it is left empty when nothing moved). `bookSheets` gets each sheet's index in the book,
  /// `first` to `last`. -1 when no such order is found (entries of the book already holding
  /// those sheets in overlapping ranges that cannot all stand side by side).
  int32_t LinkBookSheets(UStringView fileName, const std::vector<UString>& sheetNames,
                         int32_t first, int32_t last, const TSheetSpans& together,
                         std::vector<int32_t>& bookSheets, std::vector<int32_t>& moved);
  /// Whether LinkBookSheets would answer an entry for each of `spans` linked together; nothing
  /// changes.
  bool CanLinkBookSheets(UStringView fileName, const std::vector<UString>& sheetNames,
                         const TSheetSpans& spans) const;
  /// Whether LinkBookSheets would have to add an entry (none names those sheets yet); nothing
  /// changes.
  bool LinkBookSheetsAddsEntry(UStringView fileName, const std::vector<UString>& sheetNames,
                               int32_t first, int32_t last) const;

  /// Sheets inserted (count > 0) or deleted (count < 0) at `firstSheet`: local entries follow,
  /// entries of deleted sheets become 0xFFFF, the local book's count changes.
  void InsertSheets(int32_t firstSheet, int32_t count);

  // IFormulaReferences
  int32_t SheetCount() const override;
  UString SheetName(int32_t sheet) const override;
  int32_t FindSheet(UStringView name) const override;
  TXtiInfo GetXti(int32_t xti) const override;
  int32_t AddLocalXti(int32_t first, int32_t last) override;
  /// A workbook named by number counts the books a workbook package writes as links (the
  /// local book is "0"); one named by file name is found ignoring ASCII case. No book is added.
  int32_t FindExternXti(UStringView workbook, UStringView first, UStringView last) const override;
  /// A book named by file name that the table does not hold yet is added (a typed formula, or a
  /// package formula that names the file itself); a link number without its link gives -1, or
  /// XLS error 4 while SetRaiseOnInvalidLinks asks for it.
  int32_t AddExternXti(UStringView workbook, UStringView first, UStringView last) override;
  /// Whether a formula naming a link the workbook does not hold raises XLS error 4 (the file
  /// object's error actions, while a package is read) instead of answering -1.
  void SetRaiseOnInvalidLinks(bool value) { raiseOnInvalidLinks_ = value; }
  /// The entry of another workbook takes the name as EnsureExternName does. The entry of this
  /// workbook as a whole (a macro "[0]!Name") takes a name of its own book: a procedure of its
  /// code, which no defined name stands for (see AddOwnBookName). -1 for other entries.
  int32_t AddExternName(int32_t xti, UStringView name) override;
  /// The 1-based index of `name` among the external names of the workbook's own book, made when
  /// missing (with the text as given; found ignoring ASCII case), and the entry naming that book
  /// as a whole in `entry` (made when missing). A control's macro names a procedure of the
  /// workbook's code so: a name token through that entry. XLS error 15 for a name longer than
  /// 255 characters.
  int32_t AddOwnBookName(UStringView name, int32_t& entry);
  /// How many external names the workbook's own book holds (0 without the book), and dropping
  /// those from `count` on: the names one save added for itself, which no formula of the model
  /// names.
  int32_t OwnBookNameCount() const;
  void DropOwnBookNamesFrom(int32_t count);
  /// The entry naming book `book` as a whole (how a name of an OLE or DDE link is reached),
  /// made when missing.
  int32_t EnsureBookLevelRef(int32_t book);
  /// Drops the entries from `count` on: entries one save added for itself, which no formula of
  /// the model names.
  void DropExternRefsFrom(int32_t count) { externRefs_.Truncate(count); }
  /// The book a workbook package numbers `linkNumber` (1-based, among the books it writes as
  /// links), or -1.
  int32_t BookOfXlsxLink(int32_t linkNumber) const;
  /// The number a workbook package gives book `book` among its links (1-based), or -1 for a
  /// book it writes no link for.
  int32_t XlsxLinkOfBook(int32_t book) const;
  /// What CopyOleLink would find: whether the book `sourceBook` of `source` is an OLE link
  /// holding the item `item`, and whether this table could name it by an entry of its own
  /// (its 65,535 entries not used up). Nothing changes.
  enum class TOleLinkCopy { Possible, SourceLacks, ReferencesUsedUp };
  TOleLinkCopy CanCopyOleLink(const TReferences& source, int32_t sourceBook,
                              UStringView item) const;
  /// The book of this table for the OLE link `sourceBook` of `source` with its item `item`: a
  /// link of this table to the same program and file (ASCII case ignored), the item added to it
  /// when it lacks it, else a new link holding that item alone. -1 when CanCopyOleLink does not
  /// answer Possible.
  int32_t CopyOleLink(const TReferences& source, int32_t sourceBook, UStringView item);
  UString ExternNameText(int32_t xti, int32_t nameIndex) const override;
  bool AddAddInName(UStringView name, int32_t& xti, int32_t& nameIndex) override;

 private:
  void CheckEntry(int32_t entry) const;
  int32_t FindOrAdd(int32_t book, int32_t firstSheet, int32_t lastSheet);
  UString BookSheetName(int32_t book, int32_t sheet) const;
  /// The book of `entry` (the local book below 0); XLS error 31 for entries and books outside.
  int32_t NameBook(int32_t entry) const;
  void CheckNameIndex(int32_t nameIndex, int32_t count) const;
  /// The book of another workbook `fileName` names (ASCII case ignored, either path separator),
  /// -1 when none.
  int32_t FindLinkedBook(UStringView fileName) const;
  /// How a linked book takes `spans` of `sheetNames` (see LinkBookSheets).
  struct TLinkedBookPlan {
    /// The sheets the book lacks, appended in this order.
    std::vector<UString> Added;
    /// Each new place's old sheet index (the appended ones numbered after the book's own);
    /// empty when the sheets stay where they are.
    std::vector<int32_t> Order;
  };
  /// The plan for book `book` (-1: a book made for them); nothing when no order holds every
  /// span side by side with the book's entries naming the sheets they name.
  std::optional<TLinkedBookPlan> PlanLinkedBook(int32_t book,
                                                const std::vector<UString>& sheetNames,
                                                const TSheetSpans& spans) const;
  /// Applies `order` (see TLinkedBookPlan) to book `book` and its entries.
  void ArrangeBookSheets(int32_t book, const std::vector<int32_t>& order);
  /// The book `workbook` names (see FindExternXti); -1 for none, -2 for the local book.
  int32_t BookOfFormulaText(UStringView workbook) const;

  TSupBookRecordList supBooks_;
  TExternRefList externRefs_;
  int32_t localSupBook_ = -1;
  const TBoundSheetList* localSheets_ = nullptr;
  bool raiseOnInvalidLinks_ = false;
};

/// The workbook's references as a workbook package's formulas name other books: by the number of
/// their link ("[1]Sheet1!A1") instead of their file name.
class TXlsxLinkReferences : public IFormulaReferences {
 public:
  explicit TXlsxLinkReferences(TReferences& inner) : inner_(inner) {}
  int32_t SheetCount() const override { return inner_.SheetCount(); }
  UString SheetName(int32_t sheet) const override { return inner_.SheetName(sheet); }
  int32_t FindSheet(UStringView name) const override { return inner_.FindSheet(name); }
  TXtiInfo GetXti(int32_t xti) const override;
  int32_t AddLocalXti(int32_t first, int32_t last) override {
    return inner_.AddLocalXti(first, last);
  }
  int32_t FindExternXti(UStringView workbook, UStringView first, UStringView last) const override {
    return inner_.FindExternXti(workbook, first, last);
  }
  int32_t AddExternXti(UStringView workbook, UStringView first, UStringView last) override {
    return inner_.AddExternXti(workbook, first, last);
  }
  int32_t AddExternName(int32_t xti, UStringView name) override {
    return inner_.AddExternName(xti, name);
  }
  UString ExternNameText(int32_t xti, int32_t nameIndex) const override {
    return inner_.ExternNameText(xti, nameIndex);
  }
  bool AddAddInName(UStringView name, int32_t& xti, int32_t& nameIndex) override {
    return inner_.AddAddInName(name, xti, nameIndex);
  }

 private:
  TReferences& inner_;
};

/// The Pocket Excel form of a formula's `tokens` through the converter `saveData` lends. Nothing
/// when it lends none, when the tokens carry array constants (the format has one length for a
/// formula, which readers take as the tokens' length, so constants would be read as tokens), or
/// when the form cannot hold them.
std::optional<TBytes> PxlFormulaTokens(const TSaveData& saveData, const TParsedTokenList& tokens);
