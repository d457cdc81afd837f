#pragma once
// The BIFF8 Unicode string every record of the model reads, sizes and writes its text through:
// character count, option byte, rich-text runs and far-east (phonetic) data, read across
// CONTINUE records.

#include <cstdint>
#include <span>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/_UMiscClasses.h"
#include "workbook/model/records/XlsBaseRecords.h"

/// Width in bytes of a string's character-count field: 1 for short names, 2 elsewhere.
using TStrLenLength = uint8_t;

/// A BIFF8 string as stored. A value type: copies are deep, so any copy may be disposed.
struct TExcelString {
  static constexpr uint8_t kWide = 0x01;
  static constexpr uint8_t kFarEast = 0x04;
  static constexpr uint8_t kRich = 0x08;

  TStrLenLength LengthFieldSize = 0;
  /// The option byte; bits the model does not use are kept and written back.
  uint8_t OptionFlags = 0;
  UString Value;
  /// Run entries exactly as stored: 4 bytes per run (first character, font index).
  TBytes RichTextRuns;
  int32_t RichTextRunsSize = 0;
  /// The far-east block as stored, written back unchanged.
  TBytes FarInfo;
  int32_t FarInfoSize = 0;
  /// HashCoder::Hash of Value (0 for the empty text).
  int32_t Hash = 0;

  /// Reads a string from `record` at `pos` and on into its CONTINUE chain; both are left after
  /// what was read. With `keepExtras` false the runs and far-east block are not read and `pos`
  /// stops after the characters. A count of 0 in an 8-byte record without continuation has no
  /// option byte (an empty LABEL). Raises XLS error 14 when the data ends early or announces a
  /// far-east block of 2^31 bytes or more or longer than the data left.
  static TExcelString Create(TStrLenLength lengthFieldSize, TxBaseRecord*& record, int32_t& pos,
                             bool keepExtras);
  /// Builds a string from text: 16-bit when forced or when any character is above U+00FF; the
  /// runs (when any) become run entries through `workbook`'s fonts. Raises XLS error 15 for more
  /// than 255 characters with a 1-byte count, core error 0 for runs
  /// without a workbook.
  static TExcelString Create(TExcelFile* workbook, TStrLenLength lengthFieldSize,
                             const UString& text, std::span<const TRTFRun> runs, bool forceWide);
  /// The all-zero value.
  static TExcelString Empty() { return TExcelString{}; }

  /// Frees both buffers and sets their sizes to 0.
  void Dispose();
  int32_t GetHashCode() const { return Hash; }
  /// Same option byte, text (ordinal), run bytes and far-east bytes; count width and hash aside.
  bool Equals(const TExcelString& other) const;
  friend bool operator==(const TExcelString& a, const TExcelString& b) { return a.Equals(b); }

  /// Bytes CopyToPtr writes with the count field.
  int32_t TotalSize() const;
  /// Writes the stored form into `dest` at `pos` (sized by the caller through TotalSize); the
  /// count field only when `writeLength`. Raises XLS error 15 for a character above U+00FF in an
  /// 8-bit string or a count its field cannot hold, core error 0 when `dest` is too small.
  void CopyToPtr(TMutableByteSpan dest, int32_t pos, bool writeLength = true) const;

  bool IsNull() const { return Value.empty(); }
  bool HasValue() const { return !Value.empty(); }
  bool HasRichText() const { return (OptionFlags & kRich) != 0; }
  bool HasFarInfo() const { return (OptionFlags & kFarEast) != 0; }
  int32_t CharSize() const { return (OptionFlags & kWide) ? 2 : 1; }
};

/// A sheet's phonetic-settings record, kept as read and written back unchanged.
class TPhoneticRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
};
