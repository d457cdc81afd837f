#pragma once
// WINDOW1: one workbook window (position, size, scroll bars and tabs shown, active sheet, first
// tab shown, tab bar width). It also carries the XLSX workbookView element's kept content.

#include <cstdint>
#include <memory>

#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsFutureStorage.h"

namespace BiffId {
constexpr uint16_t kWindow1 = 0x003D;  ///< WINDOW1: a workbook window
}  // namespace BiffId

/// Bits of the WINDOW1 options word.
namespace TWindow1Options {
constexpr int32_t Hidden = 0x01;
constexpr int32_t Minimized = 0x02;
constexpr int32_t VeryHidden = 0x04;
constexpr int32_t HorizontalScroll = 0x08;
constexpr int32_t VerticalScroll = 0x10;
constexpr int32_t SheetTabs = 0x20;
constexpr int32_t NoAutoFilterDateGrouping = 0x40;
}  // namespace TWindow1Options

/// The WINDOW1 record: 18 bytes (signed x and y, width, height, options, active sheet, first tab
/// shown, selected tab count, tab ratio). Fields of a record read shorter than 18 bytes read as 0
/// and are not written.
class TWindow1Record : public TxBaseRecord {
 public:
  static constexpr int32_t kDataSize = 18;

  TWindow1Record(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  /// A new window: at (0, 0), 20985 x 12615, scroll bars and tabs shown, one selected tab, tab
  /// ratio 600.
  TWindow1Record();

  int32_t Get_xWin() const;
  void Set_xWin(int32_t value) { SetField(0, value); }
  int32_t Get_yWin() const;
  void Set_yWin(int32_t value) { SetField(2, value); }
  /// The width; a stored 0 reads as 1.
  int32_t Get_dxWin() const;
  void Set_dxWin(int32_t value) { SetField(4, value); }
  /// The height; a stored 0 reads as 1.
  int32_t Get_dyWin() const;
  void Set_dyWin(int32_t value) { SetField(6, value); }
  int32_t Get_Options() const { return Field(8); }
  void Set_Options(int32_t value) { SetField(8, value); }
  int32_t Get_ActiveSheet() const { return Field(10); }
  /// Also shows the first tab and selects only one.
  void Set_ActiveSheet(int32_t index);
  int32_t Get_FirstSheetVisible() const { return Field(12); }
  void Set_FirstSheetVisible(int32_t value) { SetField(12, value); }
  int32_t Get_SelectedTabs() const { return Field(14); }
  int32_t Get_TabRatio() const { return Field(16); }
  void Set_TabRatio(int32_t value) { SetField(16, value); }

  /// Appends a kept fragment of the XLSX workbookView element (null: nothing).
  void AddFutureStorage(TRecordPtr<TBaseRecord> fragment) {
    TFutureStorage::Add(futureStorage_, std::move(fragment));
  }
  const TFutureStorage* Get_FutureStorage() const { return futureStorage_.get(); }

  /// A copy of the bytes with its own copy of the kept XLSX content.
  TBaseRecord* MemberwiseClone() const override;
  /// Nothing when the save leaves WINDOW1 out. Otherwise a stored width or height of 0 becomes 1
  /// and the reserved high byte of the options 0, in the record itself, before it is written.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  /// 0x3D, the word 0 and the active sheet, after the width and height are made positive.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;

 private:
  int32_t Field(int32_t offset) const;
  void SetField(int32_t offset, int32_t value);
  void MakeSizePositive();

  std::unique_ptr<TFutureStorage> futureStorage_;
};
