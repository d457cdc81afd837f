/*
 * Feeds the cells of one workbook load to the caller's events and works out from their answers
 * which sheet comes next and when to stop. StartReading stores the names and the first choice,
 * NextSheetIndex turns the choice into an index, BeginSheet enters that sheet and Read passes its
 * cells on. The last answer is kept in nextSheet_: while it equals the current name the sheet goes
 * on, and another value ends it.
 */
#include "workbook/model/cells/XlsVirtualReader.h"

#include <algorithm>

#include "workbook/core/XlsMessages.h"

namespace {
constexpr int32_t kSheetAlreadyRead = 90;
}  // namespace

TVirtualReader::TVirtualReader(TStartReadingEvent onStartReading, TCellReadEvent onCellRead)
    : onStartReading_(std::move(onStartReading)), onCellRead_(std::move(onCellRead)) {}

void TVirtualReader::StartReading(std::vector<UString> sheetNames) {
  sheetNames_ = std::move(sheetNames);
  TVirtualCellStartReadingEventArgs args{sheetNames_,
                                         sheetNames_.empty() ? UString() : sheetNames_[0]};
  if (onStartReading_) onStartReading_(args);
  nextSheet_ = std::move(args.NextSheet);
  stopReadingSheets_ = nextSheet_.empty();
}

UString TVirtualReader::CurrentName() const {
  if (sheet_ < 0 || sheet_ >= static_cast<int32_t>(sheetNames_.size())) return UString();
  return sheetNames_[static_cast<size_t>(sheet_)];
}

int32_t TVirtualReader::NextSheetIndex() const {
  if (stopReadingSheets_) return -1;
  // A sheet read to its end without another one named goes on with the sheet after it.
  if (sheet_ >= 0 && nextSheet_ == CurrentName()) {
    return sheet_ + 1 < static_cast<int32_t>(sheetNames_.size()) ? sheet_ + 1 : -1;
  }
  const auto found = std::find(sheetNames_.begin(), sheetNames_.end(), nextSheet_);
  if (found == sheetNames_.end()) return -1;
  const int32_t index = static_cast<int32_t>(found - sheetNames_.begin());
  // Sheets are only read forwards: with index 2 current, naming the sheet at index 1 raises the
  // message.
  if (index <= sheet_) XlsMessages::ThrowException(kSheetAlreadyRead, {nextSheet_});
  return index;
}

void TVirtualReader::BeginSheet(int32_t sheet) {
  sheet_ = sheet;
  nextSheet_ = CurrentName();
  cancelled_ = false;
}

void TVirtualReader::Read(int32_t row, int32_t col, const TCellValue& value, int32_t xf) {
  if (Get_StopReading() || !onCellRead_) return;
  TVirtualCellReadEventArgs args{sheetNames_,   sheet_ + 1, row + 1,
                                 col + 1,       value,      xf < 0 ? xf : xf + xfOffset_,
                                 CurrentName(), false};
  onCellRead_(args);
  nextSheet_ = std::move(args.NextSheet);
  if (args.Cancel) {
    cancelled_ = true;
    // A cancel that names another sheet ends only this one, because BeginSheet clears cancelled_
    // but not stopReadingSheets_.
    if (nextSheet_.empty() || nextSheet_ == CurrentName()) stopReadingSheets_ = true;
  }
}

bool TVirtualReader::Get_StopReading() const {
  return cancelled_ || stopReadingSheets_ || nextSheet_ != CurrentName();
}
