#pragma once
// Formula token streams of the older file generations (BIFF2 to BIFF5/7) rewritten into the BIFF8
// layout the formula engine reads, and BIFF8 streams rewritten into the BIFF5 layout. The
// conversion works on bytes only: operand fields are widened or narrowed, 8-bit strings decoded,
// 3-D references given the index of an extern-sheet entry, and the byte counts inside the stream
// (jump offsets of IF, CHOOSE and skips, subexpression sizes of memory tokens) moved with the
// tokens they count. It also holds the lists of sheets that converted references point at.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/records/XlsPxlStream.h"

class TReferences;

/// One sheet reference met in an old-format formula. Its position in its list is the reference
/// index the converted tokens carry.
class TExternSheetEntry {
 public:
  virtual ~TExternSheetEntry() = default;
  /// True for an entry of sheets `first` to `last` of this workbook.
  virtual bool LocalEquals(int32_t /*first*/, int32_t /*last*/) const { return false; }
  /// True for an entry of sheets `firstSheet` to `lastSheet` of the workbook `fileName`.
  virtual bool ExtEquals(UStringView /*fileName*/, UStringView /*firstSheet*/,
                         UStringView /*lastSheet*/) const {
    return false;
  }
  /// Registers the entry in the workbook's references; returns the reference index it got.
  virtual int32_t AddReference(int32_t sheetCount, TReferences& references) const = 0;
};

/// Sheets of this workbook (0-based).
class TExternSheetLocalEntry : public TExternSheetEntry {
 public:
  TExternSheetLocalEntry(int32_t first, int32_t last) : first_(first), last_(last) {}
  bool LocalEquals(int32_t first, int32_t last) const override;
  int32_t AddReference(int32_t sheetCount, TReferences& references) const override;
  int32_t First() const { return first_; }
  int32_t Last() const { return last_; }

 private:
  int32_t first_;
  int32_t last_;
};

/// Sheets of another workbook, by file and sheet names.
class TExternSheetExternEntry : public TExternSheetEntry {
 public:
  TExternSheetExternEntry(UString fileName, UString firstSheet, UString lastSheet)
      : fileName_(std::move(fileName)),
        firstSheet_(std::move(firstSheet)),
        lastSheet_(std::move(lastSheet)) {}
  /// The file name compares ignoring ASCII case, as the references table finds its books, so
  /// that two entries never land on one reference and shift the indexes after them.
  bool ExtEquals(UStringView fileName, UStringView firstSheet,
                 UStringView lastSheet) const override;
  int32_t AddReference(int32_t sheetCount, TReferences& references) const override;

 private:
  UString fileName_;
  UString firstSheet_;
  UString lastSheet_;
};

/// The sheet references of one load, in the order the converter met them.
class TExternSheetList {
 public:
  /// The index of the entry for local sheets `first` to `last`, appended when missing.
  int32_t AddExternSheet(int32_t first, int32_t last);
  /// The index of the entry for sheets of another workbook, appended when missing.
  int32_t AddExternSheet(UStringView fileName, UStringView firstSheet, UStringView lastSheet);
  int32_t Get_Count() const { return static_cast<int32_t>(entries_.size()); }
  const TExternSheetEntry& Get_Item(int32_t index) const {
    return *entries_[static_cast<size_t>(index)];
  }
  /// Adds every entry to `references` in list order. The converted tokens carry list positions,
  /// so each entry must land at its own position: XLS message 4 when one does not (the table
  /// already held entries, or two entries fell together).
  void AddToReferences(int32_t sheetCount, TReferences& references) const;

 private:
  std::vector<std::unique_ptr<TExternSheetEntry>> entries_;
};

/// The EXTERNSHEET texts of a BIFF2-4 file, as read. The first character of a text says what it
/// is: 0x00 or 0x02 alone this sheet, 0x01 followed by ":" an add-in, a code below 10 an encoded
/// file name.
class TExternSheetInFileList {
 public:
  void Add(UString text) { texts_.push_back(std::move(text)); }
  int32_t Get_Count() const { return static_cast<int32_t>(texts_.size()); }
  bool InBounds(int32_t index) const { return index >= 0 && index < Get_Count(); }
  bool IsRefToLocalSheet(int32_t index) const;
  bool IsAddin(int32_t index) const;
  /// The file name: the text without its leading code, or the whole text.
  UString FileName(int32_t index) const;
  /// For a text of two characters or more, the file name without folder and extension.
  UString SheetName(int32_t index) const;

 private:
  std::vector<UString> texts_;
};

/// Why a BIFF8 stream could not be written in the BIFF5 layout: the token that stopped it.
struct TFormulaErrorValue {
  int32_t TokenId = 0;
};

/// Rewrites one token stream. Create, load once, copy the result out.
class TBiff5FormulaConverter {
 public:
  /// Converts the BIFF2-5 tokens at [start, end) of `data` (their extra data follows `end`) to
  /// BIFF8. `version` is 5 for BIFF5/7, 2 to 4 for older files; `encoding` decodes 8-bit strings
  /// (null: code page 1252). 3-D references get indexes from `externSheets`; BIFF2-4 sheet tokens
  /// are resolved through `inFile` (null: none) relative to `sheet`, the formula's sheet (-1 when
  /// it has none). Raises XLS message 10 with the token id for a token it cannot convert or that
  /// runs past its bytes, XLS message 0 for a version outside 2 to 5.
  void LoadBiff5(TByteSpan data, int32_t start, int32_t end, int32_t version,
                 const TEncoding* encoding, TExternSheetList& externSheets,
                 const TExternSheetInFileList* inFile, int32_t sheet);
  /// Converts the BIFF8 tokens at [start, end) of `data` (extra data after `end`) to the BIFF5
  /// layout; strings are written in `encoding` (null: 1252), characters it lacks as '?'. 3-D
  /// references to sheets of this workbook are resolved through `references` (null: none). A
  /// token the BIFF5 layout cannot hold (other 3-D references, external names, rows past 16384,
  /// columns past 256) or a damaged stream gives its token id and no result.
  std::optional<TFormulaErrorValue> LoadBiff8(TByteSpan data, int32_t start, int32_t end,
                                              const TEncoding* encoding = nullptr,
                                              const IFormulaReferences* references = nullptr);

  /// Bytes of the converted tokens plus their extra data.
  int32_t Get_Size() const { return static_cast<int32_t>(tokens_.size() + extra_.size()); }
  int32_t Get_ExtraSize() const { return static_cast<int32_t>(extra_.size()); }
  /// Writes the tokens, then the extra data, at `offset` of `target` (which must hold Get_Size
  /// bytes from there).
  void CopyToPtr(TMutableByteSpan target, int32_t offset) const;
  const TBytes& Tokens() const { return tokens_; }
  const TBytes& Extra() const { return extra_; }

  /// A record's data with its expression converted to BIFF8: `head`, then the length word of
  /// the converted tokens, the tokens and their extra data. The source expression's length is
  /// the byte (`lengthBytes` 1, BIFF2) or word (2) at `lengthOffset` of `data`, its tokens follow
  /// it and its extra data follows them up to the end of `data`. XLS message 4 when the length
  /// field or the tokens run past the data; the converter's errors otherwise.
  static TBytes ConvertTokens(TByteSpan data, int32_t lengthOffset, int32_t lengthBytes,
                              TByteSpan head, int32_t version, const TEncoding* encoding,
                              TExternSheetList& externSheets,
                              const TExternSheetInFileList* inFile = nullptr, int32_t sheet = -1);
  /// An expression of `tokenLength` token bytes at the start of `tokensAndExtra` (their extra
  /// data after them) converted to BIFF8: the length word of the converted tokens, the tokens,
  /// their extra data. XLS message 4 when the tokens run past the bytes.
  static TBytes ConvertExpression(TByteSpan tokensAndExtra, int32_t tokenLength, int32_t version,
                                  const TEncoding* encoding, TExternSheetList& externSheets,
                                  const TExternSheetInFileList* inFile = nullptr,
                                  int32_t sheet = -1);
  /// A BIFF5/7 record's data with the expression whose length word is at `lengthOffset`
  /// converted in place: the bytes up to the length word kept, the length word rewritten.
  static TBytes ConvertTokens(TByteSpan data, int32_t lengthOffset, const TEncoding* encoding,
                              TExternSheetList& externSheets);

 private:
  TBytes tokens_;
  TBytes extra_;
};

/// The Pocket Excel formulas of a save: BIFF8 tokens rewritten in the BIFF5 layout, which is the
/// form those files hold.
class TPxlFormulaConverter : public IPxlFormulaConverter {
 public:
  std::optional<TBytes> ToPxl(TByteSpan tokens, TByteSpan extra,
                              const IFormulaReferences& references) const override;
};
