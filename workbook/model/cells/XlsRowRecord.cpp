/*
 * Converts one sheet row's attributes between the BIFF8 ROW body, the in-memory record and the
 * Pocket Excel form. The state is split: options_ mirrors the file's option byte, xf_ counts only
 * while the formatted bit is set, and flags_ holds the bits that share the file's XF word plus
 * some in-memory marks. Loading takes that word apart and XFPlusFlags joins it again on saving.
 * Saving to BIFF8 needs column bounds, so SaveRangeToStream clips them and hands over to the
 * five-argument SaveToStream.
 */
#include "workbook/model/cells/XlsRowRecord.h"

#include <algorithm>

#include "workbook/core/VzMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

// Field offsets of the BIFF8 ROW body.
constexpr int64_t kHeightOffset = 6;
constexpr int64_t kUnusedOffset = 10;
constexpr int64_t kOptionsOffset = 12;
constexpr int64_t kXFOffset = 14;
// The height word keeps two flag bits above the height itself.
constexpr int32_t kHeightMask = 0x3FFF;
// The high byte of the option word is always 1 in files this model writes.
constexpr uint16_t kOptionWordBase = 0x100;

// Raises the record error at the first field of the body that is not all there.
void CheckRowBody(TByteSpan data) {
  if (data.size() >= static_cast<size_t>(TRowRecord::kDataSize)) return;
  constexpr int64_t kFieldEnds[] = {2, 4, 6, 8, 10, 12, 13, 14, 16};
  int64_t start = 0;
  // Stops at the first field end past the data, leaving start at that field's offset: 7 bytes hold
  // the field ending at 6 but not the one ending at 8, so offset 6 is reported.
  for (const int64_t end : kFieldEnds) {
    if (end > static_cast<int64_t>(data.size())) break;
    start = end;
  }
  ThrowRecordError(BiffId::kRow, start);
}

}  // namespace

uint16_t TRowRecord::ClampHeight(int32_t height) {
  // Clamping comes before narrowing, since a height such as 70000 would otherwise wrap to 4464
  // instead of becoming the maximum.
  return static_cast<uint16_t>(std::clamp(height, 0, XlsConsts::Get_MaxRowHeight()));
}

TRowRecord::TRowRecord(TByteSpan data, const TBiff8CellXFMapper* xfMap) {
  CheckRowBody(data);
  // The mask has to come first: 0x80FF gives 0x00FF, a height of 255, whereas clamping the raw
  // word would turn it into the maximum.
  height_ = ClampHeight(BitOps::GetWord(data, kHeightOffset) & kHeightMask);
  unused_ = static_cast<uint16_t>(BitOps::GetWord(data, kUnusedOffset));
  options_ = data[kOptionsOffset];
  const int32_t xfWord = BitOps::GetWord(data, kXFOffset);
  const int32_t fileXF = xfWord & kXFMask;
  // A null pointer and an empty function both mean there is no map.
  if (xfMap && *xfMap) {
    xf_ = IsFormatted() ? (*xfMap)(fileXF) : 0;
  } else {
    xf_ = fileXF;
  }
  Set_ThickTop((xfWord & kThickTopBit) != 0);
  Set_ThickBottom((xfWord & kThickBottomBit) != 0);
  Set_Phonetic((xfWord & kPhoneticBit) != 0);
}

TRowRecord::TRowRecord(int32_t xf, bool formatted, int32_t height, bool customHeight,
                       bool collapsed, bool hidden, int32_t outlineLevel, bool phonetic,
                       bool thickTop, bool thickBottom) {
  // An XF outside the range falls back to 0, but the row still counts as formatted.
  xf_ = (formatted && xf >= 0 && xf <= XlsConsts::Get_MaxXFDefs()) ? xf : 0;
  height_ = ClampHeight(height);
  uint8_t options = 0;
  if (collapsed) options |= kCollapsed;
  if (hidden) options |= kHidden;
  if (customHeight) options |= kCustomHeight;
  if (formatted) options |= kFormatted;
  options_ = options;
  // Must follow the assignment to options_, which would wipe the level bits.
  SetRowOutlineLevel(outlineLevel);
  Set_ThickTop(thickTop);
  Set_ThickBottom(thickBottom);
  Set_Phonetic(phonetic);
}

TRowRecord::TRowRecord(int32_t height) : height_(ClampHeight(height)) {}

TBaseRecord* TRowRecord::DoCopyTo(TSheetInfo*) { return MemberwiseClone(); }

TBaseRecord* TRowRecord::MemberwiseClone() const {
  // Fields are copied one by one, so a new field has to be added here too.
  auto* copy = new TRowRecord();
  copy->options_ = options_;
  copy->xf_ = xf_;
  copy->flags_ = flags_;
  copy->height_ = height_;
  copy->unused_ = unused_;
  copy->AutofitAdjustment = AutofitAdjustment;
  copy->AutofitAdjustmentFixed = AutofitAdjustmentFixed;
  copy->AutofitMinHeight = AutofitMinHeight;
  copy->AutofitMaxHeight = AutofitMaxHeight;
  copy->KeepTogether = KeepTogether;
  return copy;
}

void TRowRecord::SaveToStream(IDataStream&, TSaveData&, int32_t) {
  TVzMessages::ThrowException(VzErr::InternalError);
}

void TRowRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row,
                              int32_t firstCol, int32_t colLimit) {
  int32_t xfWord = kBiff8DefaultCellXF;
  if (IsFormatted()) {
    xfWord = saveData.GetBiff8FromCellXF(xf_);
    // This check and the column check run before the header, so a value they reject leaves no
    // partial record.
    Biff8Utils::CheckXF(xfWord);
  }
  // The column limit is one past the last column, so 256 is valid where a column is not.
  if (colLimit > 0) Biff8Utils::CheckCol(colLimit - 1);
  dataStream.WriteHeader(BiffId::kRow, static_cast<uint16_t>(kDataSize));
  dataStream.WriteRow(row);
  dataStream.WriteCol(firstCol);
  dataStream.Write16(static_cast<uint16_t>(colLimit));
  dataStream.Write16(ClampHeight(height_));
  dataStream.Write16(0);
  dataStream.Write16(unused_);
  dataStream.Write16(static_cast<uint16_t>(options_ + kOptionWordBase));
  dataStream.Write16(static_cast<uint16_t>(XFPlusFlags(xfWord)));
}

void TRowRecord::SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t rangeLeft,
                                   int32_t rangeRight, int32_t row, int32_t firstCol,
                                   int32_t colLimit) {
  int32_t first = std::max(firstCol, rangeLeft);
  const int32_t limit = std::min(colLimit, rangeRight + 1);
  // Without an overlap the span would be inverted: first column 0 and limit 3 against range 5..7
  // give first 5 and limit 3, so first drops to 3 and the span is empty.
  if (limit < first) first = limit;
  SaveToStream(dataStream, saveData, row, first, limit);
}

int32_t TRowRecord::XFPlusFlags(int32_t xfWord) const {
  int32_t result = xfWord;
  // Adding equals setting the bits as long as xfWord stays below 0x1000. XF 15 with thick top and
  // phonetic gives 0x500F.
  if (Get_ThickTop()) result += kThickTopBit;
  if (Get_ThickBottom()) result += kThickBottomBit;
  if (Get_Phonetic()) result += kPhoneticBit;
  return result;
}

void TRowRecord::SetRowOutlineLevel(int32_t level) {
  options_ = static_cast<uint8_t>((options_ & ~kOutlineMask) | (level & kOutlineMask));
}

void TRowRecord::Hide(bool hidden) {
  options_ =
      hidden ? static_cast<uint8_t>(options_ | kHidden) : static_cast<uint8_t>(options_ & ~kHidden);
}

void TRowRecord::Set_XF(int32_t xf) {
  xf_ = xf;
  // Without this bit Get_XF and SaveToStream would ignore the stored XF.
  options_ |= kFormatted;
}

void TRowRecord::Set_Height(int32_t value) { height_ = ClampHeight(value); }

bool TRowRecord::IsModified(int32_t defaultHeight, bool defaultHidden) const {
  return IsHidden() != defaultHidden || (options_ & ~kHidden) != 0 || height_ != defaultHeight;
}

void TRowRecord::Collapse(int32_t level, int32_t mode, bool apply) {
  const int32_t rowLevel = GetRowOutlineLevel();
  if (rowLevel == 0) return;
  // With level 2, rows at levels 2 and 3 are hidden here, while a level 1 row goes on to be shown
  // and, with apply, marked collapsed. A mode other than 1 or 2 leaves a hidden row's mark as it
  // is.
  if (rowLevel >= level) {
    Hide(true);
    if (apply && mode == 1) options_ |= kCollapsed;
    if (apply && mode == 2) options_ &= static_cast<uint8_t>(~kCollapsed);
    return;
  }
  Hide(false);
  if (apply && rowLevel == level - 1) {
    options_ |= kCollapsed;
  } else {
    options_ &= static_cast<uint8_t>(~kCollapsed);
  }
}

void TRowRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t row) {
  constexpr int32_t kPxlLastRow = 16383;
  constexpr uint16_t kPxlMaxHeight = 8192;
  if (row > kPxlLastRow) return;
  pxlStream.WriteByte(static_cast<uint8_t>(GetPxlId()));
  pxlStream.Write16(static_cast<uint16_t>(row));
  pxlStream.Write16(std::min(height_, kPxlMaxHeight));
  // Every row of the format is a formatted one (its reader marks them so), so a hidden row says
  // hidden whether or not it had a format here; requiring one lost the hidden state.
  pxlStream.Write16(IsHidden() ? 1 : 0);
  pxlStream.Write16(static_cast<uint16_t>(Get_XF()));
}
