#pragma once
// The two XF lists of a workbook (style XFs and cell XFs) with the lookup that finds an equal XF
// in near-constant time, the map from a BIFF8 file's single XF numbering to the two lists while
// a file loads, and the writer that lays both lists out as one BIFF8 XF table on save.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "workbook/model/formats/XlsXFExt.h"
#include "workbook/model/formats/XlsXFRecord.h"
#include "workbook/model/records/XlsBaseRecordLists.h"

class TWorkbookFormats;

/// Equality and hash of XFs by value, for the lookup cache.
struct TXFRecordComparer {
  bool operator()(const TXFRecord* a, const TXFRecord* b) const { return a->Equals(*b); }
  size_t operator()(const TXFRecord* a) const { return static_cast<uint32_t>(a->GetHashCode()); }
};

/// The BIFF8 layout of an XF table: where each style XF goes and which outline slots (BIFF8
/// 1..14) are filled by the fixed default outline XF.
struct TBiff8XFLayout {
  /// BIFF8 index of each style-XF position (0 for style XF 0).
  std::vector<int32_t> StyleMap;
  /// For BIFF8 indexes 1..14 (element 0 unused): the style-XF position written there, or -1 for
  /// the default outline XF.
  std::array<int32_t, 15> OutlineSlots{};
  /// Number of default outline XFs written.
  int32_t MissingOutlines = 0;
  /// Largest StyleMap entry, at least 15: cell XF k >= 1 is written at k + MaxStyleIndex.
  int32_t MaxStyleIndex = 15;
};

/// An owning list of XFs with a lookup from an XF's value to one position holding it.
class TXFRecordList : public TBaseRecordList<TXFRecord> {
 public:
  /// Core error 0: the size of the XF table is SizeWithXFExt.
  int64_t Get_TotalSize() const override;
  /// Sum of the XFs' record sizes (24 each).
  int64_t Get_SizeWithoutExt() const { return int64_t{24} * Get_Count(); }
  /// XLS error 0: the table is written only by SaveAllToStream.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;

  /// Appends copies of `source`'s XFs and files them all again in the lookup.
  void CopyFrom(const TBaseRecordList* source, TSheetInfo* sheetInfo) override;
  void OnAdd(TXFRecord* record, int32_t index) override;
  void OnDelete(TXFRecord* record, int32_t index) override;
  void Clear() override;

  /// The position of an XF equal to `xf` (the most recently added of equal ones), or -1.
  bool FindFormat(const TXFRecord& xf, int32_t& position) const;
  /// The one sanctioned way to change an XF already in the list: `change` runs on it while the
  /// lookup forgets and then re-files it.
  void InvalidateCache(int32_t position, const std::function<void(TXFRecord&)>& change);
  /// Applies a loaded XFEXT to the XF at `position`.
  void AddExt(const TXFExtRecord& ext, int32_t position, TWorkbookFormats& formats,
              const TExcelFile* file);
  /// Brings the cell XFs whose parent is `stylePosition` up to date with `styleXF`; when the
  /// style was deleted (`styleXF` may then be null) they take style XF 0 as parent instead.
  void UpdateChangedStyleInCellXF(int32_t stylePosition, const TXFRecord* styleXF, bool deleted);
  /// When the list is empty, adds the standard format of new workbooks as cell XF 0 (its font
  /// becoming font 0, its parent style created when missing).
  void EnsureMinimumCellXFs(TWorkbookFormats& formats);
  /// When the workbook has no "Normal" style, registers it as style XF 0.
  static void EnsureMinimumStyles(TWorkbookFormats& formats);
  /// True when any XF of the list needs an XFEXT record.
  bool NeedsXFExt(const TWorkbookFormats& formats) const;

  /// Where a style-XF list `styleXFs` goes in one BIFF8 table, given the workbook's styles.
  /// An outline style whose style XF does not exist, or that names style XF 0, counts as
  /// missing; XLS error 4 when two outline styles name one style XF.
  static TBiff8XFLayout Biff8Layout(const TXFRecordList& styleXFs, const TWorkbookFormats& formats);
  /// Writes the whole BIFF8 XF table (called on the style-XF list): style XF 0, the outline
  /// slots, cell XF 0, the other style XFs, the other cell XFs, then XFCRC and XFEXT records
  /// when an XF needs them. Fills the save context's style map (XFValues), XF offset and style
  /// count, which every later writer reads. XLS error 74 for more than 4000 XFs.
  void SaveAllToStream(IDataStream& dataStream, TSaveData& saveData, TXFRecordList& cellXFs,
                       TWorkbookFormats& formats);
  /// Bytes SaveAllToStream writes.
  int64_t SizeWithXFExt(const TWorkbookFormats& formats, const TXFRecordList& cellXFs) const;

  /// Element k (of `count`) true when some XF uses palette entry k (1-based).
  std::vector<bool> GetUsedColors(int32_t count, const TWorkbookFormats& formats,
                                  const TExcelFile* file) const;
  /// Gives the colours that are not palette colours free palette entries (3 .. count - 1),
  /// before a BIFF8 save.
  void OptimizeColorPalette(int32_t count, TWorkbookFormats& formats, const TExcelFile* file);
  /// Moves the XFs of a Pocket Excel workbook's list here (fonts moved by `fontOffset`, number
  /// formats, borders and fills re-added to this workbook's tables).
  void MergeFromPxlXF(TXFRecordList& source, int32_t fontOffset,
                      const TWorkbookFormats& sourceFormats, TWorkbookFormats& targetFormats);

 private:
  using TCache =
      std::unordered_map<const TXFRecord*, int32_t, TXFRecordComparer, TXFRecordComparer>;
  /// Removes the entry naming `position` for the value of `xf` and hands it to the first other
  /// equal XF (positions as they will be once `skipped` is gone when `deleting`).
  void RemoveFromCache(const TXFRecord* xf, int32_t position, bool deleting);
  void SaveXFExt(IDataStream& dataStream, uint32_t checksum, const TBiff8XFLayout& layout,
                 const TXFRecordList& cellXFs, const TWorkbookFormats& formats) const;

  TCache cache_;
};

/// Position of one BIFF8 XF in the model while a file loads.
struct TBiff8XFPos {
  int32_t Index = 0;
  bool IsStyle = false;
};

/// The BIFF8 XF numbering of the file being loaded, mapped to the model's two lists.
class TBiff8XFMap {
 public:
  TBiff8XFMap(TXFRecordList& styleXFs, TXFRecordList& cellXFs)
      : styleXFs_(styleXFs), cellXFs_(cellXFs) {}

  /// Appends `xf` (owned from now on) to the style or the cell list and records where it went.
  void Add(TXFRecord* xf);
  /// Cell-XF position of BIFF8 XF `index`: 0 for 0, unknown indexes and style XFs.
  int32_t GetCellXF2007(int32_t index) const;
  /// Style-XF position of BIFF8 XF `index`: 0 for unknown indexes and cell XFs.
  int32_t GetStyleXF2007(int32_t index) const;
  /// Position of BIFF8 XF `index` in whichever list (0 and a cell XF when unknown).
  int32_t GetXF2007(int32_t index, bool& isStyle) const;
  int32_t Get_Count() const { return static_cast<int32_t>(positions_.size()); }
  static int32_t GetPxlCellXF2007(int32_t xf, int32_t offset) { return xf + offset; }
  /// Applies each XFEXT whose XF index names an XF read; the others are skipped.
  void AddExt(const TXFExtRecordList& extensions, TWorkbookFormats& formats,
              const TExcelFile* file);

 private:
  TXFRecordList& styleXFs_;
  TXFRecordList& cellXFs_;
  std::vector<TBiff8XFPos> positions_;
};
