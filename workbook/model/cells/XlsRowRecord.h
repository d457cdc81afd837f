#pragma once
// The ROW record of a sheet row: height, outline level and state, hidden, custom height and the
// format of the row's empty cells, read from and written to its 16-byte BIFF8 body.

#include <cstdint>
#include <functional>

#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsCellRecords.h"

namespace BiffId {
constexpr uint16_t kRow = 0x0208;  ///< ROW: height, options and format of one sheet row
}  // namespace BiffId

/// Turns the 12-bit XF number of a BIFF8 file into a model cell-XF index. An empty function
/// stands for "no map": the number is kept as read.
using TBiff8CellXFMapper = std::function<int32_t(int32_t)>;

/// One row's ROW record. Held by the row's cell list; a row without one uses the sheet defaults.
class TRowRecord : public TBaseRowColRecord {
 public:
  /// Bytes of the BIFF8 body.
  static constexpr int32_t kDataSize = 16;
  /// Option bits.
  static constexpr uint8_t kOutlineMask = 0x07;
  static constexpr uint8_t kCollapsed = 0x10;
  static constexpr uint8_t kHidden = 0x20;
  static constexpr uint8_t kCustomHeight = 0x40;
  static constexpr uint8_t kFormatted = 0x80;
  /// Bits of the XF word at offset 14 besides the 12-bit XF.
  static constexpr int32_t kXFMask = 0x0FFF;
  static constexpr int32_t kThickTopBit = 0x1000;
  static constexpr int32_t kThickBottomBit = 0x2000;
  static constexpr int32_t kPhoneticBit = 0x4000;
  /// The default cell XF of a BIFF8 file, written for rows without a format.
  static constexpr int32_t kBiff8DefaultCellXF = 15;

  /// From a BIFF8 ROW body. With `xfMap` a formatted row's XF goes through it and an unformatted
  /// row gets XF 0; without one the 12-bit value is kept. Raises EXlsRecordError (id 0x0208, the
  /// offset of the first missing field) when the body is shorter than 16 bytes.
  TRowRecord(TByteSpan data, const TBiff8CellXFMapper* xfMap);
  /// From the attributes of an XLSX row element. The XF counts only when formatted and inside
  /// 0..XlsConsts::Get_MaxXFDefs; the height is clamped to 0..8192 and the level to 0..7.
  TRowRecord(int32_t xf, bool formatted, int32_t height, bool customHeight, bool collapsed,
             bool hidden, int32_t outlineLevel, bool phonetic, bool thickTop, bool thickBottom);
  /// A default row of `height` twips (clamped to 0..8192): no options, XF 0, no flags.
  explicit TRowRecord(int32_t height);

  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return BiffId::kRow; }
  /// A row is only written with its column bounds: this form raises the core internal error.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  /// The Pocket Excel ROW: kind 8, the row, the height (at most 8192), 1 when the row is hidden
  /// (else 0), and its XF. Nothing for rows past 16383.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSizeNoHeaders() override { return kDataSize; }
  int32_t GetPxlId() const override { return 8; }

  /// Writes header and body for `row` with the given first column and column limit. Raises XLS
  /// error 74 when the BIFF8 XF number of a formatted row lies outside 0..4000, and the stream's
  /// errors for a row or column BIFF8 cannot hold.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row, int32_t firstCol,
                    int32_t colLimit);
  /// As SaveToStream with the column bounds clipped to columns rangeLeft..rangeRight.
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t rangeLeft,
                         int32_t rangeRight, int32_t row, int32_t firstCol, int32_t colLimit);
  /// The word at offset 14: `xfWord` plus the thick-top, thick-bottom and phonetic bits.
  int32_t XFPlusFlags(int32_t xfWord) const;

  bool IsAutoHeight() const { return (options_ & kCustomHeight) == 0; }
  bool IsCollapsed() const { return (options_ & kCollapsed) != 0; }
  bool IsHidden() const { return (options_ & kHidden) != 0; }
  bool IsFormatted() const { return (options_ & kFormatted) != 0; }
  int32_t GetRowOutlineLevel() const { return options_ & kOutlineMask; }
  /// Stores the low 3 bits of `level`; the other option bits stay.
  void SetRowOutlineLevel(int32_t level);
  void ManualHeight() { options_ |= kCustomHeight; }
  void AutoHeight() { options_ &= static_cast<uint8_t>(~kCustomHeight); }
  void Hide(bool hidden);
  /// The option byte with 0x100 added, as the file's option word holds it.
  int32_t GetOptions() const { return options_ + 0x100; }
  /// Stores the low 8 bits of `value`.
  void SetOptions(int32_t value) { options_ = static_cast<uint8_t>(value); }
  /// The row's cell XF when formatted, else 0.
  int32_t Get_XF() const { return IsFormatted() ? xf_ : 0; }
  /// Stores the XF and marks the row formatted.
  void Set_XF(int32_t xf);
  uint16_t Get_Height() const { return height_; }
  /// Stores `value` clamped to 0..8192.
  void Set_Height(int32_t value);
  uint16_t Get_UnusedWord() const { return unused_; }

  bool Get_ThickTop() const { return HasFlag(kFlagThickTop); }
  void Set_ThickTop(bool value) { SetFlag(kFlagThickTop, value); }
  bool Get_ThickBottom() const { return HasFlag(kFlagThickBottom); }
  void Set_ThickBottom(bool value) { SetFlag(kFlagThickBottom, value); }
  bool Get_Phonetic() const { return HasFlag(kFlagPhonetic); }
  void Set_Phonetic(bool value) { SetFlag(kFlagPhonetic, value); }
  /// In memory only: the cell list's autofit marks.
  bool Get_MarkForAutofit() const { return HasFlag(kFlagMarkForAutofit); }
  void Set_MarkForAutofit(bool value) { SetFlag(kFlagMarkForAutofit, value); }
  bool Get_HasMergedCell() const { return HasFlag(kFlagHasMergedCell); }
  void Set_HasMergedCell(bool value) { SetFlag(kFlagHasMergedCell, value); }

  /// True when the row differs from the sheet defaults: hidden unlike `defaultHidden`, any other
  /// option bit set, or a height other than `defaultHeight`.
  bool IsModified(int32_t defaultHeight, bool defaultHidden) const;
  /// Outline collapsing at `level`: mode 1 marks collapsed, mode 2 clears it, when `apply`.
  void Collapse(int32_t level, int32_t mode, bool apply);

  /// Autofit settings and keep-together level: in memory only, never written; copies carry them.
  double AutofitAdjustment = 0;
  int32_t AutofitAdjustmentFixed = 0;
  int32_t AutofitMinHeight = 0;
  int32_t AutofitMaxHeight = 0;
  int32_t KeepTogether = 0;

 private:
  TRowRecord() = default;
  static constexpr uint8_t kFlagThickTop = 0x01;
  static constexpr uint8_t kFlagThickBottom = 0x02;
  static constexpr uint8_t kFlagPhonetic = 0x04;
  static constexpr uint8_t kFlagMarkForAutofit = 0x08;
  static constexpr uint8_t kFlagHasMergedCell = 0x10;

  bool HasFlag(uint8_t flag) const { return (flags_ & flag) != 0; }
  void SetFlag(uint8_t flag, bool value) {
    flags_ = value ? static_cast<uint8_t>(flags_ | flag) : static_cast<uint8_t>(flags_ & ~flag);
  }
  static uint16_t ClampHeight(int32_t height);

  uint8_t options_ = 0;
  int32_t xf_ = 0;
  uint8_t flags_ = 0;
  uint16_t height_ = 0;
  uint16_t unused_ = 0;
};
