#pragma once
// XF extensions: the XFEXT record that carries what the BIFF8 XF cannot hold (true and theme
// colours, gradient fills, the font scheme, indents above 15), and the XFCRC record whose
// checksum over the XF records tells a reader whether the XFEXT records still match the XFs.

#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kXFCrc = 0x087C;  ///< XFCRC: count and checksum of the XF records
constexpr uint16_t kXFExt = 0x087D;  ///< XFEXT: extended properties of one XF
}  // namespace BiffId

/// Property types of an XFEXT record.
enum class TXFExtType : int32_t {
  FillForeground = 0x04,
  FillBackground = 0x05,
  Gradient = 0x06,
  TopBorder = 0x07,
  BottomBorder = 0x08,
  LeftBorder = 0x09,
  RightBorder = 0x0A,
  DiagonalBorder = 0x0B,
  Ignored = 0x0C,
  FontColor = 0x0D,
  FontScheme = 0x0E,
  Indent = 0x0F,
};

/// One property of an XFEXT record: its type and the bytes after its 4-byte head.
struct TXFExtProp {
  int32_t ExtType = 0;
  TBytes Data;
};

/// Which groups an XFEXT writer may write (a differential format applies only some).
struct TXFExtApply {
  bool FillForeground = true;
  bool FillBackground = true;
  bool Gradient = true;
  bool Top = true;
  bool Bottom = true;
  bool Left = true;
  bool Right = true;
  bool Diagonal = true;
  bool FontColor = true;
  bool FontScheme = true;
  bool Indent = true;

  static TXFExtApply All() { return TXFExtApply{}; }
  bool AnyBorder() const { return Top || Bottom || Left || Right || Diagonal; }
};

/// The parts of a format an XFEXT record is written from.
struct TXFExtValues {
  const TVzFillPattern* Fill = nullptr;
  const TVzBorders* Borders = nullptr;
  TExcelColor FontColor;
  TFontScheme FontScheme = TFontScheme::None;
  int32_t Indent = 0;
};

/// Writing XFEXT data.
struct TXFExtWriter {
  /// True for RGB and theme colours, the ones a palette index cannot hold.
  static bool IsSpecial(const TExcelColor& color);
  /// Data length (20-byte head included) of the XFEXT for `values`, 0 when no property is
  /// needed; `count` gets the number of properties.
  static int32_t XFExtLen(const TXFExtValues& values, const TXFExtApply& apply, int32_t& count);
  /// Writes the XFEXT (nothing when no property is needed). With `writeHead` false the record
  /// header and the first 14 bytes are left out (the form embedded in other records). XLS error
  /// 0 for a gradient of an unknown kind.
  static void SaveXFExt(IDataStream& dataStream, int32_t biff8Index, const TXFExtValues& values,
                        bool writeHead, const TXFExtApply& apply);
  /// The tint as the signed 16-bit word of a colour property.
  static int16_t TintWord(double tint);
};

/// An XFEXT record as read; applied to its XF after the globals are loaded, never written back.
class TXFExtRecord : public TxBaseRecord {
 public:
  explicit TXFExtRecord(TBytes data) : TxBaseRecord(BiffId::kXFExt, std::move(data)) {}
  TXFExtRecord(TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(BiffId::kXFExt, std::move(data), continueRecord) {}
  TBaseRecord* MemberwiseClone() const override;

  /// The BIFF8 index of the XF it extends (word 14); XLS error 14 on short data.
  int32_t Get_XF() const { return GetWord(14); }
  /// The number of properties (word 18).
  int32_t Get_Count() const { return GetWord(18); }
  /// Reads the property at `position` and moves past it. XLS error 14 for a size below 4 or
  /// data running past the record.
  void GetProp(int32_t& position, TXFExtProp& property) const;
  /// Where the first property starts.
  static constexpr int32_t kFirstProperty = 20;
};

/// The XFEXT records of one load, in the order read.
using TXFExtRecordList = std::vector<std::unique_ptr<TXFExtRecord>>;

/// The XFCRC record as read: XF count and checksum. Lives only while a file loads.
class TXFCRCRecord : public TNotStorableRecord {
 public:
  /// XLS error 14 when the data is shorter than 20 bytes.
  explicit TXFCRCRecord(TByteSpan data);
  TBaseRecord* MemberwiseClone() const override;

  uint32_t Get_Checksum() const { return checksum_; }
  int32_t Get_XFCount() const { return xfCount_; }

  /// Folds `bytes` into `checksum` (the cache checksum of the published Office formats).
  static void UpdateCRC(TByteSpan bytes, uint32_t& checksum);
  /// Writes an XFCRC record with its header.
  static void Save(IDataStream& dataStream, int32_t xfCount, uint32_t checksum);
  static constexpr int32_t kSize = 20;

 private:
  TXFCRCRecord() = default;
  uint32_t checksum_ = 0;
  int32_t xfCount_ = 0;
};

/// Reading the gradient property of an XFEXT.
struct TBiff8GradientConverter {
  /// The gradient whose data starts at `start` of `data`, or null for an unknown kind. XLS error
  /// 14 when the data ends early.
  static IExcelGradient FromBiff8(TByteSpan data, int32_t start);
};
