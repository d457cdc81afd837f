#pragma once
// Stateless helpers every record class uses: reading data that runs on across CONTINUE records,
// converting rows, columns and XF numbers between the model's limits and BIFF8's, reading and
// sizing BIFF8 and BIFF5 strings, and a formula-token test. Multi-byte values are little-endian.

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/model/records/XlsBaseRecords.h"

/// The source the record reader asks for the next record when a record's own chain is used up
/// (the BIFF8 record loader implements it).
class IRecordSource {
 public:
  virtual ~IRecordSource() = default;
  /// The next record of the stream as read, or null at its end.
  virtual std::unique_ptr<TxBaseRecord> LoadxBaseRecord() = 0;
};

/// Limits of the record model.
struct XlsConsts {
  /// The highest row height, in 1/20 point.
  static int32_t Get_MaxRowHeight();
  /// The highest number of XF definitions (the model runs with the large limits).
  static constexpr int32_t Get_MaxXFDefs() { return 65535; }
};

/// Rows, columns and XF numbers between the model (1048576 x 16384) and BIFF8 (65536 x 256).
/// Every check raises EVivuZedXlsAdapterException: 49 for rows, 50 for columns, 74 for XFs.
struct Biff8Utils {
  /// 65535 (the last BIFF8 row) becomes the model's last row; other values stay.
  static int32_t ExpandBiff8Row(int32_t row);
  /// 255 (the last BIFF8 column) becomes the model's last column; other values stay.
  static int32_t ExpandBiff8Col(int32_t col);
  /// Error 49 (row + 1, 65536) unless 0 <= row <= 65535.
  static void CheckRow(int32_t row);
  /// Error 50 (col + 1, 256) unless 0 <= col <= 255.
  static void CheckCol(int32_t col);
  /// Error 74 unless 0 <= xf <= 4000.
  static void CheckXF(int32_t xf);
  /// The model's last row becomes 65535; any other row is checked and returned.
  static int32_t CheckAndContractBiff8Row(int32_t row);
  /// The model's last column becomes 255; any other column is checked and returned.
  static int32_t CheckAndContractBiff8Col(int32_t col);
  /// The low 16 bits of a relative row; error 49 (offset, 65536) outside -32768..32766.
  static int32_t CheckAndContractRelativeBiff8Row(int32_t offset);
  /// The low 8 bits of a relative column; error 50 (offset, 256) outside -128..126.
  static int32_t CheckAndContractRelativeBiff8Col(int32_t offset);
  /// Keeps a chart's index pair in range: a negative `a` gives 0/0, one above 4000 gives 4000/0.
  static void CheckChart(int32_t& a, int32_t& b);
};

/// Reading record data that runs on across the record's CONTINUE chain.
struct BitOpsXls {
  /// Adds `delta` to the word at `offset` of `data`; error `errorCode` with (result + 1, max + 1)
  /// when the result leaves 0..max (the data is then unchanged). Error 14 outside the data.
  static void IncWord(TBytes& data, int32_t offset, int32_t delta, int32_t max, int32_t errorCode);
  /// The same on a value, computed in 64 bits.
  static void IncWord(int32_t& value, int32_t delta, int32_t max, int32_t errorCode);
  /// Fills all of `bytes` from `record` at `pos` onward, following the chain; `record` and `pos`
  /// end after the last byte read. Error 14 when the chain ends first.
  static void ReadMem(TxBaseRecord*& record, int32_t& pos, TMutableByteSpan bytes);
  /// Reads `size` bytes into `dest` from `offset` (nothing is copied when `dest` is null: the
  /// bytes are skipped). When the chain is used up and `loader` is given, records of the same id
  /// are loaded and chained (HFPICTURE continuations skip their own 14-byte header). Error 14
  /// when the data ends first or a loaded record has another id.
  static void ReadMem(TxBaseRecord*& record, int32_t& pos, uint8_t* dest, int64_t offset,
                      int64_t size, IRecordSource* loader = nullptr);
};

/// BIFF8 and BIFF5 strings inside record data.
struct StrOps {
  /// Total bytes of the string at `pos`, its header included: count (1 or 2 bytes, absent when
  /// `useCount` gives it), option byte, run count and far-east size when flagged, characters,
  /// runs and far-east block. Error 14 when the header is not all there.
  static int64_t GetStrLen(bool length16Bit, TByteSpan data, int32_t pos, bool useCount,
                           int32_t count);
  /// Decodes the string at `pos` into `text` and returns its total size (as GetStrLen). Lenient
  /// on short data: missing header fields count as 0, characters are cut to the bytes there.
  static int64_t GetSimpleString(bool length16Bit, TByteSpan data, int32_t pos, bool useCount,
                                 int32_t count, UString& text);
  /// Appends characters to `text` until it holds `charCount` of them, reading from `record` at
  /// `pos` and on into its continuations. The first part has the width of bit 0 of `flags`; each
  /// continuation starts with a fresh option byte giving its width. When a part is wide and
  /// `optionFlags` is not, `optionFlags` becomes `flags` | 1. Error 14 when the data ends first.
  static void ReadStr(TxBaseRecord*& record, int32_t& pos, UString& text, int32_t charCount,
                      uint8_t& optionFlags, uint8_t flags);
  /// Writes each character as one byte at `destPos`; stops at the first above 255 and answers
  /// false (bytes already written stay). Core error 0 when `dest` is too small.
  static bool CompressUnicode(UStringView text, TMutableByteSpan dest, int64_t destPos);
  /// As CompressUnicode, but writes '?' for characters above 255 and goes on; false when any was.
  static bool CompressBestUnicode(UStringView text, TMutableByteSpan dest, int64_t destPos);
  /// True when any character is above 255.
  static bool IsWide(UStringView text);
  /// `count` bytes at `pos` widened to characters (count cut to the bytes available).
  static void UnCompressUnicode(TByteSpan data, int64_t pos, int64_t count, UString& text);
  /// A BIFF5 string at `pos`: with no encoding read as a BIFF8 string, else an 8- or 16-bit
  /// count followed by that many bytes in `encoding` (cut to the bytes there).
  static void GetBiff5String(bool length16Bit, TByteSpan data, int32_t pos,
                             const TEncoding* encoding, UString& text);
  /// As above with the character count supplied by the caller.
  static void GetBiff5String(TByteSpan data, int32_t pos, int32_t count, const TEncoding* encoding,
                             UString& text);
  /// Rebuilds BIFF5 record data in BIFF8 form: empty data stays empty; otherwise the bytes before
  /// `pos` are kept and the string read at `pos` follows them as a BIFF8 string with a 16-bit
  /// count (anything after the string is dropped).
  static TBytes GetBiff8StringFromBiff5(bool length16Bit, TByteSpan data, int32_t pos,
                                        const TEncoding* encoding);
};

/// Formula tokens.
struct XlsTokens {
  /// True for operand tokens that are references or names (array, name, ref, area, err ref and
  /// area, relative ref and area, external name, 3-D ref and area, 3-D error ref and area) in any
  /// of the reference, value and array classes.
  static bool Is_tk_Operand(int32_t token);
};

/// A list of 32-bit signed integers.
using Int32List = std::vector<int32_t>;
