/*
 * Keeps the XFs of one list, style or cell, with a lookup that finds an XF by value and gives its
 * position. Adding, deleting, copying and changing an XF each update that lookup, so an XF in a
 * list must be changed through InvalidateCache. For saving, Biff8Layout decides where each style
 * XF goes in the single BIFF8 table, and SaveAllToStream, SaveXFExt and SizeWithXFExt must all
 * follow that numbering. For loading, TBiff8XFMap does the reverse, splitting one mixed sequence
 * of XFs into the two lists and remembering where each went.
 */
#include "workbook/model/formats/XlsXFRecordList.h"

#include <algorithm>

#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/formats/XlsFontRecords.h"
#include "workbook/model/formats/XlsFormatRecords.h"
#include "workbook/model/formats/XlsPaletteRecord.h"
#include "workbook/model/formats/XlsStyleRecords.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/records/XlsBiffHelpers.h"

// ---------------------------------------------------------------- lookup cache

int64_t TXFRecordList::Get_TotalSize() const { TVzMessages::ThrowException(VzErr::InternalError); }

// A list cannot be written alone because BIFF8 interleaves style and cell XFs; SaveAllToStream
// writes both.
void TXFRecordList::SaveToStream(IDataStream& /*dataStream*/, TSaveData& /*saveData*/,
                                 int32_t /*row*/) {
  XlsMessages::ThrowException(0);
}

void TXFRecordList::OnAdd(TXFRecord* record, int32_t index) {
  // An insertion before the end moves the later XFs up by one, so their cached positions follow.
  if (index != Get_Count() - 1) {
    for (auto& entry : cache_) {
      if (entry.second >= index) ++entry.second;
    }
  }
  // The lookup holds one entry per distinct value, and emplace would leave the entry of an equal
  // XF in place. Erasing first makes the XF added last the one that is found.
  cache_.erase(record);
  cache_.emplace(record, index);
}

void TXFRecordList::CopyFrom(const TBaseRecordList* source, TSheetInfo* sheetInfo) {
  TBaseRecordList::CopyFrom(source, sheetInfo);
  // The base list hands OnAdd the positions in `source`; file every XF again under its own.
  cache_.clear();
  for (int32_t i = 0; i < Get_Count(); ++i) {
    TXFRecord* xf = items_[static_cast<size_t>(i)].get();
    if (xf == nullptr) continue;
    cache_.erase(xf);
    cache_.emplace(xf, i);
  }
}

// Takes the XF's entry out of the lookup while the XF is still in the list. If the entry belongs
// to an equal XF at another position, it stays. Otherwise the first remaining equal XF takes over,
// so the value can still be found.
void TXFRecordList::RemoveFromCache(const TXFRecord* xf, int32_t position, bool deleting) {
  const auto found = cache_.find(xf);
  if (found == cache_.end() || found->second != position) return;
  cache_.erase(found);
  for (int32_t i = 0; i < Get_Count(); ++i) {
    const TXFRecord* other = items_[static_cast<size_t>(i)].get();
    if (i == position || other == nullptr || !other->Equals(*xf)) continue;
    // While deleting, the items have not moved yet, so an equal XF behind the deleted one is filed
    // one lower: deleting position 3 files a twin at 5 as 4.
    cache_.emplace(other, deleting && i > position ? i - 1 : i);
    return;
  }
}

void TXFRecordList::OnDelete(TXFRecord* record, int32_t index) {
  if (cache_.empty() || record == nullptr) return;
  // Positions are lowered before the entry is removed, since RemoveFromCache files a replacement
  // under its position after the deletion; the other order would lower that one twice.
  for (auto& entry : cache_) {
    if (entry.second > index) --entry.second;
  }
  RemoveFromCache(record, index, true);
}

void TXFRecordList::Clear() {
  cache_.clear();
  TBaseRecordList::Clear();
}

// Compares by value, so `xf` need not be in the list; `position` is -1 when there is no equal XF.
bool TXFRecordList::FindFormat(const TXFRecord& xf, int32_t& position) const {
  const auto found = cache_.find(&xf);
  position = found == cache_.end() ? -1 : found->second;
  return position >= 0;
}

// The entry must go before `change` runs: the lookup depends on the XF's value, and afterwards the
// old entry could no longer be found through it.
void TXFRecordList::InvalidateCache(int32_t position,
                                    const std::function<void(TXFRecord&)>& change) {
  TXFRecord* xf = Get_Item(position);
  RemoveFromCache(xf, position, false);
  xf->InvalidateCachedHashCode();
  change(*xf);
  // Cleared again in case `change` caused the hash to be computed halfway through its edits.
  xf->InvalidateCachedHashCode();
  cache_.erase(xf);
  cache_.emplace(xf, position);
}

void TXFRecordList::AddExt(const TXFExtRecord& ext, int32_t position, TWorkbookFormats& formats,
                           const TExcelFile* file) {
  InvalidateCache(position, [&](TXFRecord& xf) { xf.AddExt(ext, formats, file); });
}

// Called on the cell XFs, with a position in the style list. When the style is deleted its cells
// fall back to parent 0; otherwise they take over only the groups their linked-style flags mark.
void TXFRecordList::UpdateChangedStyleInCellXF(int32_t stylePosition, const TXFRecord* styleXF,
                                               bool deleted) {
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TXFRecord* xf = Get_Item(i);
    if (xf == nullptr || xf->Get_Parent() != stylePosition) continue;
    InvalidateCache(i, [&](TXFRecord& cell) {
      if (deleted || styleXF == nullptr) {
        cell.Set_Parent(0);
      } else {
        cell.MergeWithParentStyle(*styleXF);
      }
    });
  }
}

void TXFRecordList::EnsureMinimumCellXFs(TWorkbookFormats& formats) {
  if (Get_Count() > 0) return;
  // The first `true` makes the format's font font 0, the second creates its built-in parent style
  // if the workbook lacks it. SaveAllToStream needs at least one cell XF.
  Add(new TXFRecord(TVzFormat::CreateStandard2007(), formats, true, true));
}

void TXFRecordList::EnsureMinimumStyles(TWorkbookFormats& formats) {
  const UString normal = TBuiltInStyles::GetName(0, 0);
  if (!formats.Styles.HasStyle(normal)) formats.Styles.SetStyle(normal, 0);
}

bool TXFRecordList::NeedsXFExt(const TWorkbookFormats& formats) const {
  for (const TItem& xf : items_) {
    if (xf && xf->NeedsXFExt(formats)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- the BIFF8 table

TBiff8XFLayout TXFRecordList::Biff8Layout(const TXFRecordList& styleXFs,
                                          const TWorkbookFormats& formats) {
  TBiff8XFLayout layout;
  const int32_t styleCount = styleXFs.Get_Count();
  layout.StyleMap.assign(static_cast<size_t>(styleCount), 0);
  std::vector<bool> outline(static_cast<size_t>(styleCount), false);
  for (int32_t i = 1; i <= 14; ++i) {
    // Alternates the two outline styles level by level: slot 1 is style 1 level 0, slot 2 is style
    // 2 level 0, slot 3 is style 1 level 1, and slot 14 is style 2 level 6.
    const UString name = TBuiltInStyles::GetName(((i - 1) % 2) + 1, (i - 1) / 2);
    TStyleRecord* style = nullptr;
    int32_t position = -1;
    if (formats.Styles.Find(name, style)) position = style->Get_StyleXF();
    // An outline style without a style XF of its own (an implicit style of a file with fewer
    // style XFs, or one that names the Normal XF) is written as the default outline XF.
    if (position <= 0 || position >= styleCount) {
      layout.OutlineSlots[static_cast<size_t>(i)] = -1;
      ++layout.MissingOutlines;
      continue;
    }
    // One style XF cannot fill two fixed slots, as StyleMap holds a single BIFF8 index per
    // position.
    if (outline[static_cast<size_t>(position)]) XlsMessages::ThrowException(4);
    outline[static_cast<size_t>(position)] = true;
    layout.StyleMap[static_cast<size_t>(position)] = i;
    layout.OutlineSlots[static_cast<size_t>(i)] = position;
  }
  // The whole map is known before cell XF 0 is written at 15, so that its parent may be any
  // style, also one written after it.
  int32_t next = 16;
  // Position 0 keeps index 0. With four style XFs where position 2 fills slot 1, StyleMap becomes
  // 0, 16, 1, 17 and 13 outlines are missing.
  for (int32_t p = 1; p < styleCount; ++p) {
    if (!outline[static_cast<size_t>(p)]) layout.StyleMap[static_cast<size_t>(p)] = next++;
  }
  for (const int32_t entry : layout.StyleMap)
    layout.MaxStyleIndex = std::max(layout.MaxStyleIndex, entry);
  return layout;
}

void TXFRecordList::SaveAllToStream(IDataStream& dataStream, TSaveData& saveData,
                                    TXFRecordList& cellXFs, TWorkbookFormats& formats) {
  Biff8Utils::CheckXF(Get_Count() + cellXFs.Get_Count());
  if (Get_Count() == 0 || cellXFs.Get_Count() == 0) XlsMessages::ThrowException(0);
  const TBiff8XFLayout layout = Biff8Layout(*this, formats);
  // The numbering goes into `saveData` before anything is written, so cell XF positions can be
  // translated from it.
  saveData.XFValues = layout.StyleMap;
  saveData.XFOffsets[0] = layout.MissingOutlines;
  saveData.StyleXFCount = Get_Count();
  const TExcelFile* file = saveData.ExcelFile;

  // Runs over every XF in the order written, default outlines included, and ends up in the XFCRC
  // record.
  uint32_t checksum = 0;
  Get_Item(0)->SaveToStream(dataStream, formats, file, nullptr, checksum);
  for (size_t i = 1; i <= 14; ++i) {
    const int32_t position = layout.OutlineSlots[i];
    if (position < 0) {
      TXFRecord::SaveDefaultOutline(dataStream, checksum);
    } else {
      Get_Item(position)->SaveToStream(dataStream, formats, file, nullptr, checksum);
    }
  }
  cellXFs.Get_Item(0)->SaveToStream(dataStream, formats, file, &layout.StyleMap, checksum);
  // Ascending order matches the way Biff8Layout handed out indexes from 16; lower ones are already
  // written.
  for (int32_t p = 1; p < Get_Count(); ++p) {
    if (layout.StyleMap[static_cast<size_t>(p)] >= 16) {
      Get_Item(p)->SaveToStream(dataStream, formats, file, nullptr, checksum);
    }
  }
  for (int32_t k = 1; k < cellXFs.Get_Count(); ++k) {
    cellXFs.Get_Item(k)->SaveToStream(dataStream, formats, file, &layout.StyleMap, checksum);
  }
  if (NeedsXFExt(formats) || cellXFs.NeedsXFExt(formats)) {
    SaveXFExt(dataStream, checksum, layout, cellXFs, formats);
  }
}

void TXFRecordList::SaveXFExt(IDataStream& dataStream, uint32_t checksum,
                              const TBiff8XFLayout& layout, const TXFRecordList& cellXFs,
                              const TWorkbookFormats& formats) const {
  // The count includes the default outline XFs, which are in the stream but in neither list.
  TXFCRCRecord::Save(dataStream, Get_Count() + cellXFs.Get_Count() + layout.MissingOutlines,
                     checksum);
  for (int32_t p = 0; p < Get_Count(); ++p) {
    Get_Item(p)->SaveXFExt(dataStream, layout.StyleMap[static_cast<size_t>(p)], formats);
  }
  for (int32_t k = 0; k < cellXFs.Get_Count(); ++k) {
    // Cell XF 0 sits at 15 and the rest follow the last style XF: with a highest style index of
    // 17, cell XF 1 is 18.
    cellXFs.Get_Item(k)->SaveXFExt(dataStream, k == 0 ? 15 : k + layout.MaxStyleIndex, formats);
  }
}

int64_t TXFRecordList::SizeWithXFExt(const TWorkbookFormats& formats,
                                     const TXFRecordList& cellXFs) const {
  const TBiff8XFLayout layout = Biff8Layout(*this, formats);
  // 24 is the 20 data bytes plus a 4-byte header. This total must change along with
  // SaveAllToStream and SaveXFExt.
  int64_t size = int64_t{24} * (Get_Count() + cellXFs.Get_Count() + layout.MissingOutlines);
  if (!NeedsXFExt(formats) && !cellXFs.NeedsXFExt(formats)) return size;
  size += 4 + TXFCRCRecord::kSize;
  for (const TXFRecordList* list : {this, &cellXFs}) {
    for (int32_t i = 0; i < list->Get_Count(); ++i) {
      int32_t count = 0;
      const int32_t length = list->Get_Item(i)->XFExtLen(formats, count);
      if (length > 0) size += 4 + length;
    }
  }
  return size;
}

// ---------------------------------------------------------------- colours

std::vector<bool> TXFRecordList::GetUsedColors(int32_t count, const TWorkbookFormats& formats,
                                               const TExcelFile* file) const {
  std::vector<bool> used(static_cast<size_t>(std::max(count, 0)), false);
  for (const TItem& xf : items_) {
    if (xf) xf->FillUsedColors(used, formats, file, nullptr);
  }
  return used;
}

void TXFRecordList::OptimizeColorPalette(int32_t count, TWorkbookFormats& formats,
                                         const TExcelFile* file) {
  std::vector<bool> used(static_cast<size_t>(std::max(count, 0)), false);
  TUsedColorDictionary colors;
  for (const TItem& xf : items_) {
    if (xf) xf->FillUsedColors(used, formats, file, &colors);
  }
  auto candidate = colors.begin();
  // Skips colours the palette already has. It does not step past the colour it finds, so the
  // caller advances after using it.
  auto nextCandidate = [&]() -> bool {
    while (candidate != colors.end() && colors.IsPaletteColor(*candidate)) ++candidate;
    return candidate != colors.end();
  };
  // Flag k stands for palette index k - 1, so the first index that can be replaced is 2. Entries
  // in use are kept, and the loop ends once no colours are left to place.
  for (int32_t k = 3; k < count; ++k) {
    if (used[static_cast<size_t>(k)]) continue;
    if (!nextCandidate()) return;
    formats.SetColorPalette(k - 1, TUIColor::FromArgb(*candidate));
    ++candidate;
  }
}

void TXFRecordList::MergeFromPxlXF(TXFRecordList& source, int32_t fontOffset,
                                   const TWorkbookFormats& sourceFormats,
                                   TWorkbookFormats& targetFormats) {
  // Moves the XFs over, leaving `source` empty. Their indexes are translated while they are in no
  // list, so no lookup needs updating until Add.
  while (source.Get_Count() > 0) {
    TItem xf = source.Extract(0);
    if (!xf) continue;
    if (xf->Get_FontIndex() > 0) {
      int32_t font = xf->Get_FontIndex() + fontOffset;
      // Font index 4 is never used, so indexes from there on are one higher: with an offset of 2,
      // font 1 becomes 3 and font 2 becomes 5. Font 0 stays font 0.
      if (font >= 4) ++font;
      xf->Set_FontIndex(font);
    }
    xf->Set_FormatIndex(targetFormats.Formats.AddFormat(
        sourceFormats.Formats.FormatFromPxl(xf->Get_FormatIndex())));
    xf->MoveBordersAndPatternsToOtherFile(sourceFormats.Borders, targetFormats.Borders,
                                          sourceFormats.Fills, targetFormats.Fills);
    xf->InvalidateCachedHashCode();
    Add(std::move(xf));
  }
}

// ---------------------------------------------------------------- TBiff8XFMap

void TBiff8XFMap::Add(TXFRecord* xf) {
  TRecordPtr<TXFRecord> owned(xf);
  TXFRecordList& list = xf->Get_IsStyle() ? styleXFs_ : cellXFs_;
  // The count before adding is the position the XF will get. A style, a style and a cell are
  // recorded as style 0, style 1 and cell 0.
  positions_.push_back(TBiff8XFPos{list.Get_Count(), xf->Get_IsStyle()});
  list.Add(std::move(owned));
}

// Anything that is not a cell XF, including an index out of range, gives the default cell XF 0.
int32_t TBiff8XFMap::GetCellXF2007(int32_t index) const {
  if (index <= 0 || index >= Get_Count()) return 0;
  const TBiff8XFPos& pos = positions_[static_cast<size_t>(index)];
  return pos.IsStyle ? 0 : pos.Index;
}

int32_t TBiff8XFMap::GetStyleXF2007(int32_t index) const {
  if (index < 0 || index >= Get_Count()) return 0;
  const TBiff8XFPos& pos = positions_[static_cast<size_t>(index)];
  return pos.IsStyle ? pos.Index : 0;
}

int32_t TBiff8XFMap::GetXF2007(int32_t index, bool& isStyle) const {
  if (index < 0 || index >= Get_Count()) {
    isStyle = false;
    return 0;
  }
  const TBiff8XFPos& pos = positions_[static_cast<size_t>(index)];
  isStyle = pos.IsStyle;
  return pos.Index;
}

void TBiff8XFMap::AddExt(const TXFExtRecordList& extensions, TWorkbookFormats& formats,
                         const TExcelFile* file) {
  for (const auto& ext : extensions) {
    const int32_t index = ext->Get_XF();
    // Extensions for XFs not in the map are ignored, so all XFs must be added before this is
    // called.
    if (index < 0 || index >= Get_Count()) continue;
    const TBiff8XFPos& pos = positions_[static_cast<size_t>(index)];
    (pos.IsStyle ? styleXFs_ : cellXFs_).AddExt(*ext, pos.Index, formats, file);
  }
}
