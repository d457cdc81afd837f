#pragma once
// The Pocket Excel output the records write into: bytes, little-endian words, byte blocks and
// strings appended in call order. Only what the records rely on; the file around them is the
// writer's business.

#include <cstdint>
#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsBaseRecords.h"

class IFormulaReferences;
class TParsedTokenList;

/// An in-memory Pocket Excel record stream.
class TPxlStream {
 public:
  /// Characters a cell text or formula result keeps in the format; longer texts are cut.
  static constexpr size_t kMaxCellText = 255;

  void WriteByte(uint8_t value) { bytes_.push_back(value); }
  /// A 16-bit little-endian word.
  void Write16(uint16_t value);
  /// A 64-bit IEEE double, little-endian.
  void WriteDouble(double value);
  void Write(TByteSpan bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  /// A string as a 16-bit character count followed by its UTF-16LE units; text longer than
  /// 65535 units raises XLS error 15 before anything is written.
  void WriteString16(UStringView text);
  /// A short string: its character count as one byte, then its UTF-16LE units. The stream is
  /// written as version 2 (the BOF says so), whose texts are UTF-16 whatever the count's width;
  /// text longer than 255 units raises XLS error 15 before anything is written.
  void WriteString8(UStringView text);
  const TBytes& Bytes() const { return bytes_; }

 private:
  TBytes bytes_;
};

/// Rewrites BIFF8 formula tokens into the form Pocket Excel files hold. The rewriting lives with
/// the file readers, above the record model, so the caller of a Pocket Excel save lends one.
class IPxlFormulaConverter {
 public:
  virtual ~IPxlFormulaConverter() = default;
  /// The Pocket Excel bytes of `tokens` followed by their `extra` data; references to sheets go
  /// through `references`. Nothing when the form cannot hold the formula (references to other
  /// workbooks, rows or columns beyond its grid, tokens it lacks).
  virtual std::optional<TBytes> ToPxl(TByteSpan tokens, TByteSpan extra,
                                      const IFormulaReferences& references) const = 0;
};

/// The context of a Pocket Excel save: the ordinary save context, built from the globals being
/// saved. Its own type keeps the sections' Pocket Excel writers apart from the BIFF8 ones.
class TPxlSaveData : public TSaveData {
 public:
  /// The save context of `base` for a file that holds, in order, the sheets `written` marks.
  /// The sheet list then names those sheets alone, so that each entry meets its own section
  /// when the file is read, and every sheet number written (names, references, the active
  /// sheet) is the sheet's position among them.
  TPxlSaveData(const TSaveData& base, const std::vector<bool>& written);
  TPxlSaveData(const TPxlSaveData&) = delete;
  TPxlSaveData& operator=(const TPxlSaveData&) = delete;
  /// True when at least one sheet is written.
  bool AnySheet() const { return anySheet_; }

 private:
  std::vector<int32_t> positions_;
  bool anySheet_ = false;
};
