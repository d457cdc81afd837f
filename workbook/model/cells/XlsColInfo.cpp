/*
 * Keeps the column data of a sheet as runs of columns in three parallel lists: width, format and
 * option flags; autofit marks; keep-together levels. A column without a run has the default width
 * and format 0, so setters add runs only where a value needs one. Inserting, deleting, moving and
 * copying columns go through all three lists to keep them in step. Runs without kCustomWidth
 * follow the default width, which comes from standardWidth_ or from a character count and the
 * font. Loading takes the column records first and then the width bitmap; one routine both writes
 * and measures the saved records.
 */
#include "workbook/model/cells/XlsColInfo.h"

#include <algorithm>

#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/kit/ExcelMetrics.h"

namespace {

// Six 16-bit words, as SaveRangeEx writes them.
constexpr int32_t kColInfoDataSize = 12;
// Bits 8 to 10 of the options hold the outline level.
constexpr int32_t kOutlineMask = 0x0700;

// The cast is unchecked, so it may be used on items of columns_ only.
TColInfo& AsCol(TRleItem& item) { return static_cast<TColInfo&>(item); }

}  // namespace

// ---- runs

TColInfo::TColInfo(int32_t firstCol, int32_t lastCol, int32_t width, int32_t xf, int32_t options,
                   bool keepOptions)
    : TRleItem(firstCol, lastCol),
      Width(width),
      XF(xf),
      Options(keepOptions ? options : (options | kCustomWidth)) {}

// Compares what the runs hold and leaves their column bounds out. The other item must come from
// the same kind of list, since the cast is not checked.
bool TColInfo::IsEqual(const TRleItem& other) const {
  const auto& o = static_cast<const TColInfo&>(other);
  return Width == o.Width && XF == o.XF && Options == o.Options;
}

// Only three bits are kept, so levels run from 0 to 7: 3 is stored as 0x0300, and 9 would wrap to
// 1. The other flags are preserved.
void TColInfo::SetColOutlineLevel(int32_t level) {
  Options = (Options & ~kOutlineMask) | ((level & 7) << 8);
}

// A run with a custom width is left alone. Otherwise it either takes the new width or, when not
// following, gets the custom flag so that its present width stays as it is.
void TColInfo::ChangeStandardWidth(int32_t newWidth, bool follow) {
  if (Options & kCustomWidth) return;
  if (follow) {
    Width = newWidth;
  } else {
    Options |= kCustomWidth;
  }
}

bool TColAutofitInfo::IsEqual(const TRleItem& other) const {
  const auto& o = static_cast<const TColAutofitInfo&>(other);
  return Marked == o.Marked && MarkedForMerged == o.MarkedForMerged && Adjustment == o.Adjustment &&
         AdjustmentFixed == o.AdjustmentFixed && MinWidth == o.MinWidth && MaxWidth == o.MaxWidth;
}

bool TKeepTogetherInfo::IsEqual(const TRleItem& other) const {
  return Level == static_cast<const TKeepTogetherInfo&>(other).Level;
}

TColInfoRecord::TColInfoRecord(int32_t id, TBytes data, TBiff8CellXFMapper xfMap)
    : TxBaseRecord(id, std::move(data)), xfMap_(std::move(xfMap)) {}

TBaseRecord* TColInfoRecord::MemberwiseClone() const {
  return new TColInfoRecord(Id, Data, xfMap_);
}

// The record keeps the format index as it was read and translates it on each call; without a
// mapper the index is returned unchanged.
int32_t TColInfoRecord::Get_XF() const {
  const int32_t xf = GetWord(6);
  return xfMap_ ? xfMap_(xf) : xf;
}

// ---- the list

TColInfoList::TColInfoList(bool worksheet, TFont0Provider font0, int32_t lastColumn)
    : columns_(lastColumn + 1),
      autofit_(lastColumn + 1),
      keepTogether_(lastColumn + 1),
      font0_(std::move(font0)),
      lastColumn_(lastColumn),
      worksheet_(worksheet) {}

TVzFont TColInfoList::Font0() const { return font0_ ? font0_() : TVzFont::Create(); }

// -1 marks both default widths as not set. The font provider, the column limit and fixedWidth_ are
// kept.
void TColInfoList::Clear() {
  defColWidth_ = -1;
  standardWidth_ = -1;
  columns_.Clear();
  autofit_.Clear();
  keepTogether_.Clear();
}

// Takes over the contents but not the font provider, column limit or worksheet flag, which stay
// those of this list. Copying a list onto itself throws before anything changes.
void TColInfoList::CopyFrom(const TColInfoList& source) {
  if (&source == this) XlsMessages::ThrowException(0);
  defColWidth_ = source.defColWidth_;
  standardWidth_ = source.standardWidth_;
  columns_.CopyFrom(source.columns_);
  autofit_.CopyFrom(source.autofit_);
  keepTogether_.CopyFrom(source.keepTogether_);
}

void TColInfoList::AddBiff8Record(const TColInfoRecord& record) {
  const int32_t maxColumn = columns_.Get_MaxColumn();
  const int32_t first = record.Get_FirstColumn();
  int32_t last = record.Get_LastColumn();
  // A record that reaches the last column of the old format means "to the end of the sheet", so it
  // is widened to the limit of this list. Records whose bounds are still out of range or reversed
  // are dropped silently.
  if (last >= TVzConsts::kXlsLastCol) last = maxColumn;
  if (first < 0 || last > maxColumn || last < first) return;
  columns_.Add(std::make_unique<TColInfo>(first, last, record.Get_Width(), record.Get_XF(),
                                          record.Get_Options(), true));
}

// Expects two bytes followed by one bit per column for 256 columns, and ignores data of any other
// size. A set bit removes the custom flag, so the run follows the default width again. The runs
// must already be loaded, as only existing ones are changed.
void TColInfoList::ApplyGlobalColumnWidths(TByteSpan data) {
  constexpr size_t kBitmapBytes = 32;
  if (data.size() != 2 + kBitmapBytes) return;
  for (int32_t i = 0; i < Get_Count(); ++i) {
    TColInfo* run = ColumnAtPos(i);
    if (run->FirstCol < 0 || run->FirstCol > TVzConsts::kXlsLastCol) continue;
    // The first column stands for the whole run. Column 10 is looked up in data[3], bit 2: 10 / 8
    // is 1, plus the two leading bytes, and 10 % 8 is 2.
    const uint8_t bits = data[2 + static_cast<size_t>(run->FirstCol / 8)];
    if ((bits >> (run->FirstCol % 8)) & 1) run->Options &= ~TColInfo::kCustomWidth;
  }
}

// ---- queries

void TColInfoList::GetXF(int32_t col, int32_t& xf) const {
  // Without a run xf keeps the caller's value, unlike the overload below, which returns 0.
  if (const TColInfo* c = ColumnAtCol(col)) xf = c->XF;
}

int32_t TColInfoList::GetXF(int32_t col) const {
  const TColInfo* c = ColumnAtCol(col);
  return c ? c->XF : 0;
}

int32_t TColInfoList::GetColOptions(int32_t col) const {
  const TColInfo* c = ColumnAtCol(col);
  return c ? c->Options : 0;
}

// Returns 0 both for an empty list and for a single run on column 0; callers that need to tell
// them apart must look at the run count.
int32_t TColInfoList::Get_LastCol() const {
  return Get_Count() == 0 ? 0 : ColumnAtPos(Get_Count() - 1)->LastCol;
}

int32_t TColInfoList::Get_ColCount() const {
  const int32_t n = Get_Count();
  if (n == 0) return 0;
  const TColInfo* last = ColumnAtPos(n - 1);
  // A last run reaching the edge of the sheet is taken as fill and not counted. Runs 0 to 3 and 4
  // to the edge give 4; the edge run alone gives 0.
  if (last->LastCol + 1 >= columns_.Get_MaxColumn()) {
    return n >= 2 ? ColumnAtPos(n - 2)->LastCol + 1 : 0;
  }
  return last->LastCol + 1;
}

std::vector<TColumnBlock> TColInfoList::GetColumnBlocks(int32_t first, int32_t last) const {
  std::vector<TColumnBlock> blocks;
  last = std::min(last, lastColumn_);
  int32_t position = 0;
  // When no run holds the first column, the position is that of the run before it, so the walk
  // starts one further on.
  if (!columns_.GetItem(first, position)) ++position;
  for (int32_t i = std::max(position, 0); i < Get_Count(); ++i) {
    const TColInfo* c = ColumnAtPos(i);
    if (c->FirstCol > last) break;
    // Blocks are one-based and cover whole runs: the first may begin before the requested column
    // and the last may end after it.
    blocks.push_back(TColumnBlock{c->FirstCol + 1,
                                  std::min(c->LastCol + 1, columns_.Get_MaxColumn()), c->Width,
                                  c->XF, c->Options});
  }
  return blocks;
}

int32_t TColInfoList::MaxFormattedCol() const {
  const int32_t n = Get_Count();
  if (n == 0) return -1;
  const TColInfo* lastRun = ColumnAtPos(n - 1);
  // The format of a run that reaches the last column counts as the background of the sheet;
  // without such a run the background is 0.
  const int32_t trailing = lastRun->LastCol >= lastColumn_ ? lastRun->XF : 0;
  int32_t candidate = -1;
  bool candidateSet = false;
  for (int32_t i = n - 1; i >= 0; --i) {
    const TColInfo* c = ColumnAtPos(i);
    if (c->XF != trailing) return c->LastCol;
    const bool contiguous = i > 0 && ColumnAtPos(i - 1)->LastCol + 1 == c->FirstCol;
    // A gap has format 0, which stands out only from a background that is not 0. The column just
    // left of the rightmost run that follows a gap is remembered for the case that no run differs:
    // with format 7 on 0 to 2 and on 5 to the edge, the result is 4.
    if (!candidateSet && !contiguous) {
      candidate = c->FirstCol - 1;
      candidateSet = true;
    }
  }
  return (candidate >= 0 && trailing != 0) ? candidate : -1;
}

int32_t TColInfoList::MinFormattedCol() const {
  const int32_t n = Get_Count();
  if (n == 0) return -1;
  const TColInfo* lastRun = ColumnAtPos(n - 1);
  const int32_t trailing = lastRun->LastCol >= lastColumn_ ? lastRun->XF : 0;
  int32_t candidate = -1;
  bool candidateSet = false;
  for (int32_t i = 0; i < n; ++i) {
    const TColInfo* c = ColumnAtPos(i);
    // Mirrors MaxFormattedCol from the left: the first run that differs from the background
    // decides. If none does, the first gap counts, so format 7 on 0 to 2 and on 5 to the edge
    // gives 3.
    if (c->XF != trailing) return c->FirstCol;
    const bool contiguous = i + 1 < n && c->LastCol + 1 == ColumnAtPos(i + 1)->FirstCol;
    if (!candidateSet && !contiguous) {
      candidate = c->LastCol + 1;
      candidateSet = true;
    }
  }
  return (candidate >= 0 && trailing != 0) ? candidate : -1;
}

int32_t TColInfoList::MaxOutlineLevel() const {
  int32_t level = 0;
  for (int32_t i = 0; i < Get_Count(); ++i) {
    level = std::max(level, ColumnAtPos(i)->GetColOutlineLevel());
  }
  return level;
}

// ---- changes

void TColInfoList::CopyColBlock(const TColInfoList& source, int32_t sourceFirst, int32_t destFirst,
                                int32_t count, const std::function<int32_t(int32_t)>& copyXF) {
  if (sourceFirst < 0 || destFirst < 0) return;
  // The block is cut where either list ends. Copying 3 columns from 2 to 10 gives a shift of 8,
  // and a source run over 1 to 3 is first cut to 2 to 3 and then lands on 10 to 11.
  const int32_t n =
      std::min({count, source.lastColumn_ - sourceFirst + 1, lastColumn_ - destFirst + 1});
  if (n <= 0) return;
  const int32_t sourceLast = sourceFirst + n - 1;
  const int32_t shift = destFirst - sourceFirst;
  const int32_t sourceDefault = source.Get_DefColWidth();
  const int32_t destDefault = Get_DefColWidth();
  // Taken first: the source may be this list.
  std::vector<std::unique_ptr<TColInfo>> runs;
  for (int32_t pos = 0; pos < source.columns_.Get_Count(); ++pos) {
    const auto& run = static_cast<const TColInfo&>(*source.columns_.AtPos(pos));
    const int32_t first = std::max(run.FirstCol, sourceFirst);
    const int32_t last = std::min(run.LastCol, sourceLast);
    if (first > last) continue;
    int32_t options = run.Options;
    // A run may go on following the default only if its width equals the default of both lists.
    // Otherwise the flag pins it, so the copy keeps its width under another default.
    if (run.Width != sourceDefault || run.Width != destDefault) options |= TColInfo::kCustomWidth;
    runs.push_back(std::make_unique<TColInfo>(first + shift, last + shift, run.Width,
                                              copyXF ? copyXF(run.XF) : run.XF, options, true));
  }
  // The destination is emptied first, so columns that have no run in the source have none in the
  // copy either.
  columns_.SetNull(destFirst, destFirst + n - 1);
  for (auto& run : runs) columns_.Add(std::move(run));
}

// The first function changes runs that exist, the second supplies a run for columns without one.
// An existing run is flagged as custom even when the width equals the default.
void TColInfoList::SetColWidth(int32_t first, int32_t last, int32_t width) {
  const int32_t defWidth = Get_DefColWidth();
  columns_.SetProp(
      first, last,
      [&](TRleItem& item) {
        AsCol(item).Width = width;
        AsCol(item).Options |= TColInfo::kCustomWidth;
      },
      [&](int32_t f, int32_t l) -> std::unique_ptr<TRleItem> {
        // Columns without a run already have the default width, so no run is needed.
        if (width == defWidth) return nullptr;
        return std::make_unique<TColInfo>(f, l, width, 0, 0, false);
      });
}

void TColInfoList::SetColHidden(int32_t first, int32_t last, bool hidden) {
  const int32_t defWidth = Get_DefColWidth();
  if (hidden) {
    columns_.SetProp(
        first, last,
        [&](TRleItem& item) {
          TColInfo& c = AsCol(item);
          c.Options |= TColInfo::kHidden;
          // Pins the width so that a later change of the default does not alter a hidden column.
          // The width itself is kept, and showing the column brings it back.
          if (c.Width == defWidth) c.Options |= TColInfo::kCustomWidth;
        },
        [&](int32_t f, int32_t l) -> std::unique_ptr<TRleItem> {
          return std::make_unique<TColInfo>(f, l, defWidth, 0,
                                            TColInfo::kHidden | TColInfo::kCustomWidth, true);
        });
    return;
  }
  // Columns without a run are not hidden, so no function to create runs is given.
  columns_.SetProp(
      first, last,
      [&](TRleItem& item) {
        TColInfo& c = AsCol(item);
        // Removing the hidden flag alone would leave a column of zero width invisible. It gets the
        // default width instead and follows that default from then on.
        if (c.Width == 0) {
          c.Width = defWidth;
          c.Options &= ~(TColInfo::kHidden | TColInfo::kCustomWidth);
        } else {
          c.Options &= ~TColInfo::kHidden;
        }
      },
      nullptr);
}

void TColInfoList::SetColOutlineLevel(int32_t first, int32_t last, int32_t level) {
  const int32_t defWidth = Get_DefColWidth();
  columns_.SetProp(
      first, last, [&](TRleItem& item) { AsCol(item).SetColOutlineLevel(level); },
      [&](int32_t f, int32_t l) -> std::unique_ptr<TRleItem> {
        // Level 0 is what a column without a run already has. A run that is created takes the
        // default width without the custom flag, because setting a level does not choose a width.
        if (level <= 0) return nullptr;
        return std::make_unique<TColInfo>(f, l, defWidth, 0, 0, true);
      });
}

// Replaces the whole option word, including the hidden flag, the custom width flag and the outline
// level. Callers that want to change one flag must start from GetColOptions.
void TColInfoList::SetColOptions(int32_t col, int32_t options) {
  const int32_t defWidth = Get_DefColWidth();
  columns_.SetProp(
      col, col, [&](TRleItem& item) { AsCol(item).Options = options; },
      [&](int32_t f, int32_t l) -> std::unique_ptr<TRleItem> {
        if (options == 0) return nullptr;
        return std::make_unique<TColInfo>(f, l, defWidth, 0, 0, true);
      });
}

void TColInfoList::SetColFormat(int32_t first, int32_t last, int32_t xf) {
  const int32_t defWidth = Get_DefColWidth();
  // A negative format resets existing runs to 0 and creates none for the other columns. Format 0
  // itself does create runs there.
  columns_.SetProp(
      first, last, [&](TRleItem& item) { AsCol(item).XF = std::max(xf, 0); },
      [&](int32_t f, int32_t l) -> std::unique_ptr<TRleItem> {
        if (xf < 0) return nullptr;
        return std::make_unique<TColInfo>(f, l, defWidth, 0, 0, true);
      });
}

// ---- autofit marks and keep-together levels

void TColInfoList::MarkColForAutofit(int32_t col, bool mark, bool forMergedCells, double adjustment,
                                     int32_t adjustmentFixed, int32_t minWidth, int32_t maxWidth) {
  auto info = std::make_unique<TColAutofitInfo>(col, col);
  // Just one of the two marks can be set; marking a column for merged cells clears its ordinary
  // mark. An entry is stored even when mark is false, and ColNeedsAutofit depends on that.
  info->Marked = forMergedCells ? false : mark;
  info->MarkedForMerged = forMergedCells ? mark : false;
  info->Adjustment = adjustment;
  info->AdjustmentFixed = adjustmentFixed;
  info->MinWidth = minWidth;
  info->MaxWidth = maxWidth;
  autofit_.Add(std::move(info));
}

bool TColInfoList::IsColMarkedForAutofit(int32_t col) const {
  const TColAutofitInfo* info = AutofitAt(col);
  return info && info->Marked;
}

// A column without an entry needs autofit here but is not marked according to
// IsColMarkedForAutofit. Only an entry that was stored unmarked excludes it.
bool TColInfoList::ColNeedsAutofit(int32_t col) const {
  const TColAutofitInfo* info = AutofitAt(col);
  return !info || info->Marked;
}

bool TColInfoList::MarkedOrMerged(int32_t col) const {
  const TColAutofitInfo* info = AutofitAt(col);
  return info && (info->Marked || info->MarkedForMerged);
}

void TColInfoList::GetAutofitInfo(int32_t col, double& adjustment, int32_t& adjustmentFixed,
                                  int32_t& minWidth, int32_t& maxWidth) const {
  const TColAutofitInfo* info = AutofitAt(col);
  adjustment = info ? info->Adjustment : 0;
  adjustmentFixed = info ? info->AdjustmentFixed : 0;
  minWidth = info ? info->MinWidth : 0;
  maxWidth = info ? info->MaxWidth : 0;
}

// With replace the level is written over the whole span, even if it is lower. Otherwise levels
// only rise: applying 2 to columns at 1 and 3 leaves them at 2 and 3.
void TColInfoList::KeepColsTogether(int32_t first, int32_t last, int32_t level, bool replace) {
  if (replace) {
    keepTogether_.Add(std::make_unique<TKeepTogetherInfo>(first, last, level));
    return;
  }
  keepTogether_.SetProp(
      first, last,
      [&](TRleItem& item) {
        auto& k = static_cast<TKeepTogetherInfo&>(item);
        k.Level = std::max(k.Level, level);
      },
      [&](int32_t f, int32_t l) -> std::unique_ptr<TRleItem> {
        if (level <= 0) return nullptr;
        return std::make_unique<TKeepTogetherInfo>(f, l, 0);
      });
}

int32_t TColInfoList::GetKeepColsTogether(int32_t col) const {
  const auto* k = static_cast<const TKeepTogetherInfo*>(keepTogether_.AtCol(col));
  return k ? k->Level : 0;
}

bool TColInfoList::HasKeepColsTogether() const {
  for (int32_t i = 0; i < keepTogether_.Get_Count(); ++i) {
    // Replacing with level 0 leaves runs in the list, so their presence alone proves nothing and
    // the levels have to be checked.
    if (static_cast<const TKeepTogetherInfo*>(keepTogether_.AtPos(i))->Level != 0) return true;
  }
  return false;
}

// ---- column operations

void TColInfoList::InsertColumns(int32_t first, int32_t count) {
  // All three lists must shift by the same amount, or widths, autofit marks and keep-together
  // levels would end up on different columns.
  for (TRleList* list : {&columns_, &autofit_, &keepTogether_}) list->InsertRange(first, count);
}

void TColInfoList::DeleteColumns(int32_t first, int32_t count) {
  for (TRleList* list : {&columns_, &autofit_, &keepTogether_}) list->DeleteRange(first, count);
}

void TColInfoList::MoveColumns(int32_t from, int32_t to) {
  for (TRleList* list : {&columns_, &autofit_, &keepTogether_}) list->MoveCol(from, to);
}

void TColInfoList::CopyColumns(int32_t from, int32_t to) {
  for (TRleList* list : {&columns_, &autofit_, &keepTogether_}) list->CopyCol(from, to);
}

void TColInfoList::ArrangeInsertCols(const TXlsCellRange& range, int32_t count, bool sameSheet) {
  if (!sameSheet) return;
  // A negative count deletes: 3 columns times -2 removes 6 columns from the left edge of the
  // range. The product is taken in 64 bits so that it cannot overflow before the limit is checked.
  const int64_t n = static_cast<int64_t>(range.Get_ColCount()) * count;
  if (n < 0) {
    DeleteColumns(range.Left, static_cast<int32_t>(-n));
    return;
  }
  // Checked before any list changes, so a failure leaves them in step. With a last column of 255,
  // inserting 6 at column 250 throws; the message gets the one-based numbers 257 and 256.
  if (range.Left + n > lastColumn_) {
    XlsMessages::ThrowException(50, {range.Left + n + 1, lastColumn_ + 1});
  }
  InsertColumns(range.Left, static_cast<int32_t>(n));
}

void TColInfoList::ArrangeMoveCols(const TXlsCellRange& range, int32_t newFirstCol,
                                   bool sameSheet) {
  if (!sameSheet || newFirstCol == range.Left) return;
  const int32_t delta = newFirstCol - range.Left;
  // Source and destination may overlap, so the columns are moved starting from the side they move
  // towards. Moving 2 to 4 right by one goes 4 to 5, 3 to 4, 2 to 3; the opposite order would put
  // column 2 onto 3 before 3 had been moved.
  if (delta < 0) {
    for (int32_t c = range.Left; c <= range.Right; ++c) MoveColumns(c, c + delta);
  } else {
    for (int32_t c = range.Right; c >= range.Left; --c) MoveColumns(c, c + delta);
  }
}

void TColInfoList::CopyCols(const TXlsCellRange& range, int32_t destCol, int32_t times) {
  for (int32_t t = 0; t < times; ++t) {
    for (int32_t c = range.Left; c <= range.Right; ++c) {
      // Copies are laid side by side. For columns 1 to 2 copied to 5, the second copy goes to 7
      // and 8. The range has to name where the source lies now, after any insertion has pushed it.
      CopyColumns(c, destCol + (c - range.Left) + t * range.Get_ColCount());
    }
  }
}

// ---- default width

bool TColInfoList::UsesStdWidth256() const {
  // The standard width applies only while the character width is unset or at its usual 8. Any
  // other character width takes precedence over it.
  return worksheet_ && standardWidth_ >= 0 && (defColWidth_ < 0 || defColWidth_ == 8);
}

// Tried in order: the fixed width, the standard width, and last the character width converted with
// the font, where an unset count stands for 8 characters.
int32_t TColInfoList::Get_DefColWidth() const {
  if (fixedWidth_) return 256;
  if (UsesStdWidth256()) return standardWidth_;
  return TExcelMetrics::DefColWidthAdapt(defColWidth_ < 0 ? 8 : defColWidth_, Font0());
}

void TColInfoList::Set_DefColWidth(int32_t width) {
  if (!worksheet_) {
    standardWidth_ = -1;
    defColWidth_ = TExcelMetrics::DefColWidthChars(width, Font0());
    return;
  }
  // Must be read before defColWidth_ becomes 8, since that value alone could turn the answer to
  // true. If the old default was not the standard width, runs that followed it are pinned to their
  // present width.
  const bool follow = UsesStdWidth256();
  defColWidth_ = 8;
  for (int32_t i = 0; i < Get_Count(); ++i) ColumnAtPos(i)->ChangeStandardWidth(width, follow);
  standardWidth_ = width;
}

// Updates the runs only; the stored default of the list is not touched.
void TColInfoList::ChangeStandardWidth(int32_t newWidth, bool follow) {
  for (int32_t i = 0; i < Get_Count(); ++i) ColumnAtPos(i)->ChangeStandardWidth(newWidth, follow);
}

// ---- saving

int32_t TColInfoList::SaveRangeEx(IDataStream* dataStream, const TSaveData* saveData, int32_t first,
                                  int32_t last) const {
  // Starts with the default width record: 4 bytes of header and 2 of data. Without a stream
  // nothing is written and only the size is added up, so measuring and writing apply the same
  // conditions to each run.
  int32_t size = 6;
  if (dataStream) {
    dataStream->WriteHeader(BiffId::kDefColWidth, 2);
    // The field is unsigned, so an unset width of -1 is written as 0.
    dataStream->Write16(static_cast<uint16_t>(std::clamp(defColWidth_, 0, 255)));
  }
  for (int32_t i = 0; i < Get_Count(); ++i) {
    const TColInfo* c = ColumnAtPos(i);
    if (c->LastCol < first) continue;
    // Runs are in column order, so the first one beyond the range or the old format's columns ends
    // the loop.
    if (c->FirstCol > last || c->FirstCol > TVzConsts::kXlsLastCol) break;
    size += 4 + kColInfoDataSize;
    if (!dataStream) continue;
    const int32_t xf = saveData ? saveData->GetBiff8FromCellXF(c->XF) : c->XF;
    dataStream->WriteHeader(BiffId::kColInfo, kColInfoDataSize);
    // Runs that cross the edge of the range are cut to it.
    dataStream->Write16(static_cast<uint16_t>(std::max(c->FirstCol, first)));
    dataStream->Write16(static_cast<uint16_t>(std::min(c->LastCol, last)));
    dataStream->Write16(static_cast<uint16_t>(c->Width));
    dataStream->Write16(static_cast<uint16_t>(xf));
    dataStream->Write16(static_cast<uint16_t>(c->Options));
    dataStream->Write16(0);
  }
  return size;
}

void TColInfoList::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                const TXlsCellRange& range) const {
  // A null range stands for the whole sheet. The limit of one past the old format's last column
  // lets AddBiff8Record recognise runs that go to the end and widen them again.
  if (range.IsNull()) {
    SaveRangeEx(&dataStream, &saveData, 0, TVzConsts::kXlsLastCol + 1);
  } else {
    SaveRangeEx(&dataStream, &saveData, range.Left, range.Right);
  }
}

// Must be given the same range as SaveToStream for the sizes to agree. The standard width record
// is not included; StandardWidthSize counts it.
int32_t TColInfoList::TotalSizeNoStdWidth(const TXlsCellRange& range) const {
  return range.IsNull() ? SaveRangeEx(nullptr, nullptr, 0, TVzConsts::kXlsLastCol + 1)
                        : SaveRangeEx(nullptr, nullptr, range.Left, range.Right);
}

void TColInfoList::SaveStandardWidth(IDataStream& dataStream) const {
  if (StandardWidthSize() == 0) return;
  dataStream.WriteHeader(BiffId::kStandardWidth, 2);
  dataStream.Write16(static_cast<uint16_t>(standardWidth_));
}

int32_t TColInfoList::StandardWidthSize() const {
  // Header and value, 4 and 2 bytes. SaveStandardWidth relies on 0 here to write nothing, so both
  // follow one condition.
  return worksheet_ && standardWidth_ >= 0 ? 6 : 0;
}
