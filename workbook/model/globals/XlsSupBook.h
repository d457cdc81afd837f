#pragma once
// The book table formulas reach other books through: one SUPBOOK per book (the workbook itself,
// add-in functions, each external workbook, each OLE or DDE link) with the EXTERNNAME records of
// the names defined there, and the cached cell values of external sheets an XLSX file carries.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsCellRecords.h"
#include "workbook/model/records/XlsFutureStorage.h"
#include "workbook/model/records/XlsKeptParts.h"

namespace BiffId {
constexpr uint16_t kSupBook = 0x01AE;     ///< SUPBOOK: a book formulas refer to
constexpr uint16_t kExternName = 0x0023;  ///< EXTERNNAME: a name defined in such a book
constexpr uint16_t kXct = 0x0059;  ///< XCT: the cached cells of one sheet of that book follow
constexpr uint16_t kCrn = 0x005A;  ///< CRN: cached values of a run of cells in one row
}  // namespace BiffId

class TBoundSheetList;

/// Option bits of an EXTERNNAME.
namespace TExternNameOptions {
constexpr int32_t BuiltIn = 0x0001;
constexpr int32_t WantAdvise = 0x0002;
constexpr int32_t WantPict = 0x0004;
constexpr int32_t Ole = 0x0008;
constexpr int32_t OleLink = 0x0010;
constexpr int32_t ClipboardFormat = 0x7FE0;
constexpr int32_t Icon = 0x8000;
}  // namespace TExternNameOptions

/// One EXTERNNAME: flags, sheet word, the name (1-byte count) and what follows as read.
class TExternNameRecord : public TxBaseRecord {
 public:
  static constexpr int32_t kNamePos = 7;

  /// As read; EXlsRecordError when the data ends before the name's length byte.
  TExternNameRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  TExternNameRecord(int32_t id, TBytes data);

  /// An add-in function (formula #REF!). XLS error 15 above 255 characters, as for all four.
  static TRecordPtr<TExternNameRecord> CreateAddin(UStringView name);
  /// A name of an external workbook: sheet word 0 for a book-level name, n for sheet n - 1.
  static TRecordPtr<TExternNameRecord> CreateExternName(int32_t sheetWord, UStringView name);
  static TRecordPtr<TExternNameRecord> CreateOleLink(UStringView name, bool icon, bool wantAdvise,
                                                     bool wantPict);
  static TRecordPtr<TExternNameRecord> CreateDdeLink(UStringView name, bool ole, bool wantAdvise,
                                                     bool wantPict);

  int32_t Get_OptionFlags() const { return GetWord(0); }
  bool Get_IsDdeLink() const { return (Get_OptionFlags() & TExternNameOptions::OleLink) == 0; }
  int32_t Get_SheetIndexInOtherFile() const { return GetWord(2); }
  int32_t Get_NameLength() const { return Data[6]; }
  /// The name; what the data holds of it when the record is damaged.
  UString Get_Name() const;
  /// Where the formula of a name of another workbook (what it refers to there) starts: its
  /// length word. False for OLE and DDE links, and when the data ends before a formula.
  bool GetFormulaOffset(int32_t& offset) const;
  /// Replaces the formula of a name of another workbook by BIFF8 token bytes and their extra
  /// data. Nothing changes for OLE and DDE links or damaged data, or for more bytes than a
  /// length word counts.
  void SetFormula(const TBytes& tokenBytes, const TBytes& extraBytes);

  /// XLSX content of the name the model does not read (a DDE item's cached `values`), written
  /// back into packages only.
  void AddFutureStorage(TRecordPtr<TBaseRecord> record) {
    TFutureStorage::Add(futureStorage_, std::move(record));
  }
  const TFutureStorage* Get_FutureStorage() const { return futureStorage_.get(); }
  /// A package's `refersTo` text (with its "=") that the formula engine could not read: it is
  /// written back into packages as read, so the name keeps what it refers to. Empty when the
  /// name's formula came through or there was none.
  const UString& Get_UnreadRefersTo() const { return unreadRefersTo_; }
  void SetUnreadRefersTo(UString text) { unreadRefersTo_ = std::move(text); }

  /// Data and kept XLSX content.
  TBaseRecord* MemberwiseClone() const override;

 private:
  std::unique_ptr<TFutureStorage> futureStorage_;
  UString unreadRefersTo_;
  static TRecordPtr<TExternNameRecord> Build(int32_t flags, int32_t sheetWord, UStringView name,
                                             const TBytes& tail);
};

class TExternNameRecordList : public TBaseRecordList<TExternNameRecord> {};

/// The value a workbook keeps of a cell of another workbook, last read when the link was
/// updated. Kinds are numbered as the CRN record stores them.
struct TExternalCellValue {
  enum class TKind : uint8_t {
    Empty = 0x00,
    Number = 0x01,
    Text = 0x02,
    Boolean = 0x04,
    Error = 0x10
  };
  TKind Kind = TKind::Empty;
  double Number = 0;
  UString Text;
  /// 0 or 1 for a Boolean, the error code (as the XLS format numbers it) for an error.
  uint8_t Code = 0;
  friend bool operator==(const TExternalCellValue&, const TExternalCellValue&) = default;
};

/// Cached cells of one external sheet by (row, column), both 0-based; a later cell replaces an
/// earlier one.
class TExternalSheetData {
 public:
  using TCells = std::map<std::pair<int32_t, int32_t>, TExternalCellValue>;
  void Add(int32_t row, int32_t col, TExternalCellValue value);
  const TExternalCellValue* Get(int32_t row, int32_t col) const;
  int32_t Get_Count() const { return static_cast<int32_t>(cells_.size()); }
  const TCells& Cells() const { return cells_; }
  /// The last update of the link failed for this sheet (a package's `refreshError`).
  bool RefreshError = false;

 private:
  TCells cells_;
};

/// The cached sheets of one external book, by sheet index.
class TSheetDataSet {
 public:
  static constexpr int32_t kMaxSheet = 65530;
  using TSheets = std::map<int32_t, TExternalSheetData>;
  /// The sheet's data, created on first use; null below 0 or above 65530.
  TExternalSheetData* GetSheet(int32_t sheetIndex);
  const TSheets& Sheets() const { return sheets_; }

 private:
  TSheets sheets_;
};

/// A first and last sheet.
struct TSheetRange {
  int32_t FirstSheet = 0;
  int32_t LastSheet = 0;
  static TSheetRange Create(int32_t firstSheet, int32_t lastSheet) {
    return TSheetRange{firstSheet, lastSheet};
  }
};

/// One SUPBOOK with its EXTERNNAME records. Records read are written back byte for byte.
class TSupBookRecord : public TxBaseRecord {
 public:
  static constexpr int32_t kLocalMark = 0x0401;
  static constexpr int32_t kAddinMark = 0x3A01;
  /// Sheet word of a reference to a book as a whole, and of a deleted sheet.
  static constexpr int32_t kBookLevel = 0xFFFE;
  static constexpr int32_t kDeletedSheet = 0xFFFF;
  static constexpr int32_t kMaxSheetIndex = 65530;
  /// The longest file name a book holds, encoded.
  static constexpr int32_t kMaxEncodedName = 255;

  /// As read; EXlsRecordError for data shorter than its two words.
  TSupBookRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  TSupBookRecord(int32_t id, TBytes data);
  ~TSupBookRecord() override;

  /// The workbook itself, with `sheetCount` sheets.
  static TRecordPtr<TSupBookRecord> CreateLocal(int32_t sheetCount);
  /// The book of add-in functions.
  static TRecordPtr<TSupBookRecord> CreateAddin();
  /// An external workbook, with one sheet when `sheetName` is not empty.
  static TRecordPtr<TSupBookRecord> CreateExternalRef(UStringView fileName, UStringView sheetName);
  /// An OLE or DDE link: application, U+0003, encoded topic.
  static TRecordPtr<TSupBookRecord> CreateOleOrDdeLink(UStringView application, UStringView topic);

  bool Get_IsLocal() const;
  bool Get_IsAddin() const;
  int32_t SheetCount() const { return GetWord(0); }
  /// The decoded file name; empty for the local and add-in books.
  UString BookName() const;
  /// Replaces an external workbook's file name. XLS error 63 for an empty name, 62 when the
  /// encoded name is longer than 255 characters.
  void SetBookName(UStringView fileName);
  /// The name of sheet `sheetIndex` of this book: "#REF!" when there is none, "INVALID" when the
  /// record cannot be read. `localSheets` names the workbook's own sheets for the local book.
  UString SheetName(int32_t sheetIndex, const TBoundSheetList* localSheets) const;
  /// The index of the book's sheet of that name (ASCII case ignored), -1 when it has none.
  int32_t FindExternalSheet(UStringView sheetName) const;
  /// The index of that sheet in the book, appended when missing (0xFFFE for an empty name).
  int32_t EnsureExternalSheet(UStringView sheetName);
  /// Appends the sheets. XLS error 51 beyond 65530 sheets.
  void AddExternalSheets(const std::vector<UString>& sheetNames);
  /// Puts the sheets of an external workbook in another order: `order` gives, for each new place,
  /// the sheet's old index, every sheet once. The cached cells and the names of a sheet follow
  /// it. XLS error 4 for the local or add-in book, an order of another count, or sheet names
  /// that do not read.
  void ArrangeSheets(const std::vector<int32_t>& order);
  /// The local book's sheet count changes by `count`. XLS error 4 on another book, 51 outside
  /// 0..65530.
  void InsertSheets(int32_t count);

  void AddExternName(TRecordPtr<TExternNameRecord> record) { externNames_.Add(std::move(record)); }
  void AddFutureStorage(TRecordPtr<TBaseRecord> record) {
    TFutureStorage::Add(futureStorage_, std::move(record));
  }
  TExternNameRecordList& Get_ExternNames() { return externNames_; }
  const TExternNameRecordList& Get_ExternNames() const { return externNames_; }
  const TFutureStorage* Get_FutureStorage() const { return futureStorage_.get(); }
  /// The other relationships of the package's link part (the kept content names them, alternate
  /// URLs), written back with it; not copied.
  TKeptPartList KeptParts;
  /// The cached cells of sheet `sheetIndex`; null outside 0..65530.
  TExternalSheetData* GetSheet(int32_t sheetIndex);
  /// The cached sheets; null while none was added.
  const TSheetDataSet* Get_SheetData() const { return sheetData_.get(); }
  /// Takes an XCT (the sheet the next CRN records belong to) or a CRN (the values of a run of
  /// cells) as read after this book. A CRN before any XCT, and values past the end of a damaged
  /// CRN, are passed over: they are only a cache of the other book.
  void LoadCachedValues(const TxBaseRecord& record);

  /// The link text for the XLSX writer (application, U+0003, topic with a path made a file URL);
  /// empty when the book is no link.
  UString Get_OleOrDdeLink() const;
  /// Whether the XLSX writer writes the book as an external-link part.
  bool NeedsSavingXlsx() const;

  static UString EncodeFileName(UStringView fileName);
  /// The name BookName gives of a book made for `fileName` (its separators as the book keeps
  /// them).
  static UString StoredBookName(UStringView fileName);
  static UString DecodeFileName(UStringView encoded);

  /// Data and extern names copied; kept XLSX content and cached cells are not.
  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  /// The SUPBOOK as held (with CONTINUE records past 8,224 bytes), every EXTERNNAME, then the
  /// cached cells as XCT and CRN records.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override;
  int32_t TotalSizeNoHeaders() override;

 private:
  /// The strings from offset 2: the encoded file name, then the sheet names (stops where the
  /// data ends; raises the reader's error for damaged data).
  std::vector<UString> ReadStrings(size_t count) const;
  UString StoredName() const;
  /// Joins the strings of a SUPBOOK read with CONTINUE records into Data (kept as read when
  /// they cannot be read).
  void JoinContinuation();
  /// Data cut into the record and its CONTINUE records, none over 8,224 bytes.
  std::vector<TBytes> SplitData() const;
  /// The XCT and CRN records of the cached cells, without headers: (id, data) in order.
  std::vector<std::pair<uint16_t, TBytes>> CachedValueRecords() const;
  /// The records SaveToStream writes.
  int32_t RecordCount() const;

  std::unique_ptr<TFutureStorage> futureStorage_;
  TExternNameRecordList externNames_;
  std::unique_ptr<TSheetDataSet> sheetData_;
  /// The sheet the CRN records being read belong to; -1 before an XCT.
  int32_t loadingSheet_ = -1;
};

class TSupBookRecordList : public TBaseRecordList<TSupBookRecord> {};
