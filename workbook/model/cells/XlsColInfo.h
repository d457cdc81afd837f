#pragma once
// A sheet's column information: widths, formats, hidden and outline states per run of equal
// columns (COLINFO records), the default width (DEFCOLWIDTH and STANDARDWIDTH), and the autofit
// marks and keep-together levels kept beside them.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/cells/XlsRowRecord.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsRleList.h"

namespace BiffId {
constexpr uint16_t kColInfo = 0x007D;        ///< COLINFO: width, format and options of columns
constexpr uint16_t kDefColWidth = 0x0055;    ///< DEFCOLWIDTH: default column width in characters
constexpr uint16_t kStandardWidth = 0x0099;  ///< STANDARDWIDTH: default width in 1/256 units
}  // namespace BiffId

/// One run of columns with equal width, format and options.
class TColInfo : public TRleItem {
 public:
  static constexpr int32_t kHidden = 0x0001;
  static constexpr int32_t kCustomWidth = 0x0002;
  static constexpr int32_t kBestFit = 0x0004;
  static constexpr int32_t kPhonetic = 0x0008;
  static constexpr int32_t kCollapsed = 0x1000;

  /// The custom-width bit is added unless `keepOptions`.
  TColInfo(int32_t firstCol, int32_t lastCol, int32_t width, int32_t xf, int32_t options,
           bool keepOptions);

  int32_t Width;
  int32_t XF;
  int32_t Options;

  bool IsEqual(const TRleItem& other) const override;
  std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TColInfo>(*this); }
  /// Width 2340 without the custom-width bit.
  bool IsDefW() const { return Width == 2340 && (Options & kCustomWidth) == 0; }
  bool Get_IsHidden() const { return (Options & kHidden) != 0; }
  int32_t GetColOutlineLevel() const { return (Options >> 8) & 7; }
  void SetColOutlineLevel(int32_t level);
  /// A run without the custom-width bit follows a new standard width, or keeps its width and
  /// gets the bit.
  void ChangeStandardWidth(int32_t newWidth, bool follow);
};

/// An autofit mark for a run of columns.
class TColAutofitInfo : public TRleItem {
 public:
  using TRleItem::TRleItem;
  bool Marked = false;
  bool MarkedForMerged = false;
  double Adjustment = 0;
  int32_t AdjustmentFixed = 0;
  int32_t MinWidth = 0;
  int32_t MaxWidth = 0;

  bool IsEqual(const TRleItem& other) const override;
  std::unique_ptr<TRleItem> Clone() const override {
    return std::make_unique<TColAutofitInfo>(*this);
  }
};

/// The keep-together level of a run of columns, used when page breaks are placed.
class TKeepTogetherInfo : public TRleItem {
 public:
  TKeepTogetherInfo(int32_t firstCol, int32_t lastCol, int32_t level)
      : TRleItem(firstCol, lastCol), Level(level) {}
  int32_t Level;

  bool IsEqual(const TRleItem& other) const override;
  std::unique_ptr<TRleItem> Clone() const override {
    return std::make_unique<TKeepTogetherInfo>(*this);
  }
};

/// A COLINFO record as read, with the XF map of the load (may be empty).
class TColInfoRecord : public TxBaseRecord {
 public:
  TColInfoRecord(int32_t id, TBytes data, TBiff8CellXFMapper xfMap = {});
  TBaseRecord* MemberwiseClone() const override;

  int32_t Get_FirstColumn() const { return GetWord(0); }
  int32_t Get_LastColumn() const { return GetWord(2); }
  int32_t Get_Width() const { return GetWord(4); }
  /// The XF word mapped to a cell-XF index when there is a map.
  int32_t Get_XF() const;
  int32_t Get_Options() const { return GetWord(8); }

 private:
  TBiff8CellXFMapper xfMap_;
};

/// Column formats of the oldest worksheet files (COLUMNDEFAULT), as their loader hands them on:
/// the first column, then one file XF number per column (a word each); 0 leaves the column
/// alone. It never stands in a file of the model's own: the sheet applies it while loading,
/// when the file's XF numbers can still be told, and keeps nothing.
class TColumnDefaultRecord : public TxBaseRecord {
 public:
  static constexpr uint16_t kId = 0x0020;
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override {
    return CloneRecordAs<TColumnDefaultRecord>(*this);
  }
  int32_t Get_FirstColumn() const { return GetWord(0); }
  int32_t Get_ColumnCount() const { return Get_DataSize() < 2 ? 0 : (Get_DataSize() - 2) / 2; }
  /// The file XF of the column `i` places after the first.
  int32_t Get_XF(int32_t i) const { return GetWord(2 + 2 * i); }
};

/// The column information of a sheet.
class TColInfoList {
 public:
  /// The workbook's first font, which the default width is measured in.
  using TFont0Provider = std::function<TVzFont()>;

  /// `lastColumn` is the sheet's last column index (16383, or 255 for BIFF8-sized sheets); runs
  /// may end one past it to mean "to the end of the sheet". Without a font provider the default
  /// width is measured in Arial 10.
  TColInfoList(bool worksheet, TFont0Provider font0 = {}, int32_t lastColumn = 16383);
  TColInfoList(const TColInfoList&) = delete;
  TColInfoList& operator=(const TColInfoList&) = delete;

  /// The sheet's last column index, as given at creation.
  int32_t Get_SheetLastColumn() const { return lastColumn_; }
  /// DEFCOLWIDTH and STANDARDWIDTH -1, no runs.
  void Clear();
  /// Copies the default widths and clones of all runs; XLS error 0 onto itself.
  void CopyFrom(const TColInfoList& source);

  /// Adds a loaded COLINFO: a last column of 255 or more means "to the end of the sheet";
  /// records with a negative first column, a last column beyond the sheet or last < first are
  /// dropped.
  void AddBiff8Record(const TColInfoRecord& record);
  /// Reads a GCW record of the older formats: a 32-byte bitmap after its size word, one bit per
  /// column 0..255; the runs starting at a marked column lose their custom-width bit. Data of
  /// another length is ignored.
  void ApplyGlobalColumnWidths(TByteSpan data);
  /// Adds a ready run (XLSX reader, sheet).
  void AddCol(std::unique_ptr<TColInfo> run) { columns_.Add(std::move(run)); }

  /// DEFCOLWIDTH (characters) and STANDARDWIDTH (1/256 units) as stored; the loaders set them
  /// as read.
  int32_t Get_DefColWidthChars() const { return defColWidth_; }
  void Set_DefColWidthChars(int32_t value) { defColWidth_ = value; }
  int32_t Get_StandardWidth() const { return standardWidth_; }
  void Set_StandardWidth(int32_t value) { standardWidth_ = value; }
  bool Get_Worksheet() const { return worksheet_; }
  void Set_Worksheet(bool value) { worksheet_ = value; }
  bool Get_FixedWidth() const { return fixedWidth_; }
  void Set_FixedWidth(bool value) { fixedWidth_ = value; }

  TColInfo* ColumnAtCol(int32_t col) const { return static_cast<TColInfo*>(columns_.AtCol(col)); }
  TColInfo* ColumnAtPos(int32_t position) const {
    return static_cast<TColInfo*>(columns_.AtPos(position));
  }
  bool HasCol(int32_t col) const { return ColumnAtCol(col) != nullptr; }
  int32_t Get_Count() const { return columns_.Get_Count(); }
  /// Sets `xf` only when a run covers the column.
  void GetXF(int32_t col, int32_t& xf) const;
  int32_t GetXF(int32_t col) const;
  int32_t GetColOptions(int32_t col) const;
  int32_t Get_LastCol() const;
  /// Columns in use, leaving out a last run that reaches the end of the sheet.
  int32_t Get_ColCount() const;
  /// Runs of columns as the file API sees them (TColumnBlock, 1-based columns).
  std::vector<TColumnBlock> GetColumnBlocks(int32_t first, int32_t last) const;
  /// The last column whose format differs from the trailing columns' (-1 when none).
  int32_t MaxFormattedCol() const;
  /// The first column whose format differs from the leading columns' (-1 when none).
  int32_t MinFormattedCol() const;
  /// The highest outline level of all runs (for the GUTS record).
  int32_t MaxOutlineLevel() const;

  void SetColWidth(int32_t first, int32_t last, int32_t width);
  void SetColHidden(int32_t first, int32_t last, bool hidden);
  void SetColOutlineLevel(int32_t first, int32_t last, int32_t level);
  void SetColOptions(int32_t col, int32_t options);
  void SetColFormat(int32_t first, int32_t last, int32_t xf);

  void MarkColForAutofit(int32_t col, bool mark, bool forMergedCells, double adjustment,
                         int32_t adjustmentFixed, int32_t minWidth, int32_t maxWidth);
  bool IsColMarkedForAutofit(int32_t col) const;
  /// True without a mark, else the mark.
  bool ColNeedsAutofit(int32_t col) const;
  bool MarkedOrMerged(int32_t col) const;
  void GetAutofitInfo(int32_t col, double& adjustment, int32_t& adjustmentFixed, int32_t& minWidth,
                      int32_t& maxWidth) const;
  void KeepColsTogether(int32_t first, int32_t last, int32_t level, bool replace);
  int32_t GetKeepColsTogether(int32_t col) const;
  bool HasKeepColsTogether() const;

  void InsertColumns(int32_t first, int32_t count);
  void DeleteColumns(int32_t first, int32_t count);
  void MoveColumns(int32_t from, int32_t to);
  void CopyColumns(int32_t from, int32_t to);
  /// Inserts (count > 0) or deletes (count < 0) count x the range's columns at its first column,
  /// only when the change stays on one sheet. XLS error 50 (nothing changes) when inserted
  /// columns would pass the sheet's last column.
  void ArrangeInsertCols(const TXlsCellRange& range, int32_t count, bool sameSheet);
  void ArrangeMoveCols(const TXlsCellRange& range, int32_t newFirstCol, bool sameSheet);
  void CopyCols(const TXlsCellRange& range, int32_t destCol, int32_t times);
  /// Gives columns destFirst..destFirst+count-1 the properties of columns sourceFirst.. of
  /// `source` (another sheet's list, of this workbook or another): each run of the source,
  /// clipped to the range and shifted, with its format through `copyXF` (the destination's equal
  /// format; null keeps the index) and the custom-width bit when its width differs from the
  /// default width of either list. Columns without a run in the source lose theirs. Both ranges
  /// are clipped to the last column of their list.
  void CopyColBlock(const TColInfoList& source, int32_t sourceFirst, int32_t destFirst,
                    int32_t count, const std::function<int32_t(int32_t)>& copyXF);

  /// The default width in 1/256 units.
  int32_t Get_DefColWidth() const;
  bool UsesStdWidth256() const;
  void Set_DefColWidth(int32_t width);
  void ChangeStandardWidth(int32_t newWidth, bool follow);

  /// DEFCOLWIDTH and the COLINFO records of the whole sheet (null range) or of the range's
  /// columns.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, const TXlsCellRange& range) const;
  /// Writes (when `dataStream` is given) DEFCOLWIDTH and the COLINFO records of columns
  /// first..last, and returns their size.
  int32_t SaveRangeEx(IDataStream* dataStream, const TSaveData* saveData, int32_t first,
                      int32_t last) const;
  int32_t TotalSizeNoStdWidth(const TXlsCellRange& range) const;
  /// STANDARDWIDTH, for worksheets that have one.
  void SaveStandardWidth(IDataStream& dataStream) const;
  int32_t StandardWidthSize() const;

 private:
  TVzFont Font0() const;
  TColAutofitInfo* AutofitAt(int32_t col) const {
    return static_cast<TColAutofitInfo*>(autofit_.AtCol(col));
  }

  TRleList columns_;
  TRleList autofit_;
  TRleList keepTogether_;
  TFont0Provider font0_;
  int32_t lastColumn_;
  int32_t defColWidth_ = 8;
  int32_t standardWidth_ = -1;
  bool worksheet_;
  bool fixedWidth_ = false;
};
