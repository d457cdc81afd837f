#pragma once
// What the loaders of the older generations (BIFF5/7, BIFF2-4, Pocket Excel) share: the record
// ids of those formats, their 8-bit texts decoded by code page and written back as BIFF8
// strings, and the record-by-record hand-over to the workbook model, which only reads BIFF8.

#include <cstdint>
#include <deque>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/model/sheet/XlsSheet.h"

/// Record ids of the older formats, and the BIFF8 ids their records become.
namespace OldBiffId {
constexpr uint16_t kBlank2 = 0x0001;         ///< BLANK (BIFF2)
constexpr uint16_t kInteger2 = 0x0002;       ///< INTEGER: an unsigned 16-bit cell (BIFF2)
constexpr uint16_t kNumber2 = 0x0003;        ///< NUMBER (BIFF2)
constexpr uint16_t kLabel2 = 0x0004;         ///< LABEL (BIFF2)
constexpr uint16_t kBoolErr2 = 0x0005;       ///< BOOLERR (BIFF2)
constexpr uint16_t kFormula = 0x0006;        ///< FORMULA (BIFF2, BIFF5 and BIFF8)
constexpr uint16_t kFormula3 = 0x0206;       ///< FORMULA (BIFF3)
constexpr uint16_t kFormula4 = 0x0406;       ///< FORMULA (BIFF4)
constexpr uint16_t kString2 = 0x0007;        ///< STRING: a formula's text result (BIFF2)
constexpr uint16_t kString = 0x0207;         ///< STRING
constexpr uint16_t kRow2 = 0x0008;           ///< ROW (BIFF2)
constexpr uint16_t kRow = 0x0208;            ///< ROW
constexpr uint16_t kHeader = 0x0014;         ///< HEADER: page header text
constexpr uint16_t kFooter = 0x0015;         ///< FOOTER: page footer text
constexpr uint16_t kExternSheet = 0x0017;    ///< EXTERNSHEET
constexpr uint16_t kName = 0x0018;           ///< NAME (BIFF2, BIFF5 and BIFF8)
constexpr uint16_t kName3 = 0x0218;          ///< NAME (BIFF3 and BIFF4)
constexpr uint16_t kVPageBreaks = 0x001A;    ///< VERTICALPAGEBREAKS
constexpr uint16_t kHPageBreaks = 0x001B;    ///< HORIZONTALPAGEBREAKS
constexpr uint16_t kNote = 0x001C;           ///< NOTE: a cell note
constexpr uint16_t kSelection = 0x001D;      ///< SELECTION
constexpr uint16_t kFormat2 = 0x001E;        ///< FORMAT (BIFF2 and BIFF3)
constexpr uint16_t kFormat = 0x041E;         ///< FORMAT (BIFF4, BIFF5 and BIFF8)
constexpr uint16_t kColumnDefault = 0x0020;  ///< COLUMNDEFAULT: column formats (BIFF2)
constexpr uint16_t kArray2 = 0x0021;         ///< ARRAY (BIFF2)
constexpr uint16_t kArray = 0x0221;          ///< ARRAY
constexpr uint16_t kColWidth = 0x0024;       ///< COLWIDTH (BIFF2)
constexpr uint16_t kDefRowHeight2 = 0x0025;  ///< DEFAULTROWHEIGHT (BIFF2)
constexpr uint16_t kDefRowHeight = 0x0225;   ///< DEFAULTROWHEIGHT
constexpr uint16_t kFont = 0x0031;           ///< FONT (BIFF2, BIFF5 and BIFF8)
constexpr uint16_t kFont3 = 0x0231;          ///< FONT (BIFF3 and BIFF4)
constexpr uint16_t kFontDummy = 0x0032;      ///< a second font record of BIFF2 writers
constexpr uint16_t kTable2 = 0x0036;         ///< TABLE (BIFF2)
constexpr uint16_t kTable2b = 0x0037;        ///< TABLE2: a two-input table (BIFF2)
constexpr uint16_t kTable = 0x0236;          ///< TABLE
constexpr uint16_t kWindow1 = 0x003D;        ///< WINDOW1
constexpr uint16_t kWindow2v2 = 0x003E;      ///< WINDOW2 (BIFF2)
constexpr uint16_t kWindow2 = 0x023E;        ///< WINDOW2
constexpr uint16_t kCodePage = 0x0042;       ///< CODEPAGE: the code page of 8-bit texts
constexpr uint16_t kXF2 = 0x0043;            ///< XF (BIFF2)
constexpr uint16_t kXF3 = 0x0243;            ///< XF (BIFF3)
constexpr uint16_t kXF4 = 0x0443;            ///< XF (BIFF4)
constexpr uint16_t kXF = 0x00E0;             ///< XF (BIFF5 and BIFF8)
constexpr uint16_t kIxfe = 0x0044;           ///< IXFE: the XF of the next BIFF2 cell over 62
constexpr uint16_t kFontColor = 0x0045;      ///< FONTCOLOR: colour of the last BIFF2 font
constexpr uint16_t kFileSharing = 0x005B;    ///< FILESHARING
constexpr uint16_t kWriteAccess = 0x005C;    ///< WRITEACCESS: the last user's name
constexpr uint16_t kObj = 0x005D;            ///< OBJ: a drawing object
constexpr uint16_t kColInfo = 0x007D;        ///< COLINFO
constexpr uint16_t kImData = 0x007F;         ///< IMDATA: picture data
constexpr uint16_t kSetup = 0x00A1;          ///< SETUP: page setup
constexpr uint16_t kRString = 0x00D6;        ///< RSTRING: a text cell with font runs
constexpr uint16_t kStyle = 0x0293;          ///< STYLE
constexpr uint16_t kShrFmla = 0x04BC;        ///< SHRFMLA: a shared formula
}  // namespace OldBiffId

/// Texts and helpers of the older formats.
struct XlsOldFormats {
  /// The encoding a CODEPAGE word names: 367 ASCII, 1200 UTF-16LE, 32768 Mac Roman, 32769
  /// Windows-1252, any other value that code page. A code page this platform cannot convert
  /// reads as Windows-1252, so the texts still load.
  static TEncoding CodePageEncoding(int32_t codePage);
  /// The code page of a font's character set, 0 for the workbook's own (ANSI and unknown sets).
  static int32_t CharSetCodePage(int32_t charSet);
  /// The bytes `count` characters take from `start` of `data`: the lengths of 8-bit strings
  /// count characters, and in the double-byte code pages (Japanese, Chinese, Korean) a lead byte
  /// takes its trail byte with it. May reach past the data; the caller checks.
  static size_t ByteLength(const TEncoding& encoding, TByteSpan data, size_t start, size_t count);
  /// `bytes` decoded with `encoding`.
  static UString Decode(TByteSpan bytes, const TEncoding& encoding);
  /// The 8-bit string at `pos` of record `id`: a length of `lengthBytes` (1 or 2) and that many
  /// bytes. `end` receives the position after it. XLS error 14 (EXlsRecordError) when the
  /// string runs past the data.
  static UString ReadString(uint16_t id, TByteSpan data, size_t pos, int32_t lengthBytes,
                            const TEncoding& encoding, size_t* end = nullptr);
  /// Appends `text` as a BIFF8 string: its length in characters (`lengthBytes` 1 or 2, cut to
  /// what that holds), an option byte, the characters in one byte each when all fit, else UTF-16.
  static void AppendBiff8String(TBytes& out, UStringView text, int32_t lengthBytes);
  /// Appends the characters alone with their option byte (NAME texts, whose lengths stand apart).
  static void AppendBiff8Chars(TBytes& out, UStringView text);
  /// BIFF8 NAME data: `options`, the keyboard shortcut, `name`, the 1-based sheet of a local
  /// name (0: global), the converted expression (its length word, tokens and extra data) and the
  /// menu, description, help and status texts (empty ones are left out).
  static TBytes Biff8Name(uint16_t options, uint8_t shortcut, UStringView name, uint16_t sheet,
                          const TBytes& expression, const UString (&texts)[4]);
  /// The records whose older forms differ from BIFF8 the same way in BIFF3 to BIFF5: STRING,
  /// STYLE, HEADER, FOOTER, WRITEACCESS and FILESHARING with 8-bit texts, page breaks of one word
  /// each, the short WINDOW2, and COLINFO (marked as a set width). True with the BIFF8 data in
  /// `result` when `id` is one of them. EXlsRecordError for a record too short.
  static bool ConvertTextRecord(uint16_t id, const TBytes& data, const TEncoding& encoding,
                                TBytes& result);
  /// Raises EXlsRecordError for record `id` unless `data` holds `size` bytes.
  static void Need(uint16_t id, TByteSpan data, size_t size);
};

/// Hands converted records to the workbook model: a queue of BIFF8 records, refilled by the
/// format's own reading. At the end it answers EOF records, as the model expects.
class TOldRecordSource : public TBaseRecordLoader {
 public:
  TRecordPtr<TxBaseRecord> NextRecord() override;

 protected:
  /// Reads on and queues what it converts; false when the input is exhausted.
  virtual bool Fill() = 0;
  void Emit(uint16_t id, TBytes data);
  void EmitRecord(TRecordPtr<TxBaseRecord> record) { queue_.push_back(std::move(record)); }

 private:
  std::deque<TRecordPtr<TxBaseRecord>> queue_;
};
