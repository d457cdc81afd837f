#pragma once
// The XF record: one entry of the workbook's table of cell and style formats. An XF holds
// indexes into the font, number-format, border and fill tables, the position of its parent style
// XF, and its alignment and protection inline. It reads the BIFF8 (20-byte) and BIFF5/7 (16-byte)
// XF, writes the BIFF8 one, and converts to and from the cell-format value TVzFormat.

#include <array>
#include <cstdint>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/formats/XlsBorderLists.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsFutureStorage.h"

namespace BiffId {
constexpr uint16_t kXF = 0x00E0;  ///< XF: one cell or style format
}  // namespace BiffId

class TWorkbookFormats;
class TBiff8XFMap;
class TFontRecordList;
class TUsedColorDictionary;
class TXFExtRecord;

/// Reads and writes the fields of XF record bytes (BIFF8 and, with the names ending in 95,
/// BIFF5/7). Reads and writes outside the bytes raise the core range error.
class TXFDat {
 public:
  explicit TXFDat(TBytes data) : Data(std::move(data)) {}
  TBytes Data;

  int32_t Get_Font() const { return BitOps::GetWord(Data, 0); }
  void Set_Font(int32_t value) { BitOps::SetWord(Data, 0, value); }
  int32_t Get_Format() const { return BitOps::GetWord(Data, 2); }
  void Set_Format(int32_t value) { BitOps::SetWord(Data, 2, value); }
  /// Word 4: locked, hidden, style, quote prefix, parent.
  int32_t Get_Options4() const { return BitOps::GetWord(Data, 4); }
  void Set_Options4(int32_t value) { BitOps::SetWord(Data, 4, value); }
  uint8_t Get_Byte(int32_t pos) const;
  void Set_Byte(int32_t pos, uint8_t value);
  int32_t Get_Word(int32_t pos) const { return BitOps::GetWord(Data, pos); }
  uint32_t Get_Dword(int32_t pos) const {
    return static_cast<uint32_t>(BitOps::GetCardinal(Data, pos));
  }
  void Set_Word(int32_t pos, int32_t value) { BitOps::SetWord(Data, pos, value); }
  void Set_Dword(int32_t pos, uint32_t value) { BitOps::SetCardinal(Data, pos, value); }

  bool Get_IsStyle() const { return (Get_Options4() & 0x0004) != 0; }
  int32_t Get_Parent() const { return (Get_Options4() >> 4) & 0xFFF; }
  int32_t Get_HAlign() const { return Get_Byte(6) & 0x07; }
  int32_t Get_VAlign() const { return (Get_Byte(6) >> 4) & 0x07; }
  /// BIFF8 fill pattern field (the pattern minus 1).
  int32_t Get_CellPattern() const { return static_cast<int32_t>(Get_Dword(14) >> 26); }
  int32_t Get_CellFgColorIndex() const { return Get_Word(18) & 0x7F; }
  int32_t Get_CellBgColorIndex() const { return (Get_Word(18) >> 7) & 0x7F; }
  int32_t Get_DiagonalStyle() const { return static_cast<int32_t>((Get_Dword(14) >> 21) & 0x0F); }
  /// BIFF8 border style and colour of a side: 0 left, 1 right, 2 top, 3 bottom, 4 diagonal.
  int32_t GetBorderStyle(int32_t side) const;
  int32_t GetBorderColorIndex(int32_t side) const;
  /// BIFF5/7 equivalents: sides as above (no diagonal).
  int32_t GetBorderStyle95(int32_t side) const;
  int32_t GetBorderColorIndex95(int32_t side) const;
  int32_t Get_CellPattern95() const { return static_cast<int32_t>((Get_Dword(8) >> 16) & 0x3F); }
  int32_t Get_CellFgColorIndex95() const { return static_cast<int32_t>(Get_Dword(8) & 0x7F); }
  int32_t Get_CellBgColorIndex95() const {
    return static_cast<int32_t>((Get_Dword(8) >> 7) & 0x7F);
  }
};

/// One XF. Owned by one of the two XF lists; changed while in a list only through the list's
/// InvalidateCache, which keeps the list's lookup right.
class TXFRecord : public TBaseRecord {
 public:
  /// Data length of a BIFF8 XF record.
  static constexpr int32_t kBiff8Size = 20;
  /// Data length of a BIFF5/7 XF record.
  static constexpr int32_t kBiff5Size = 16;
  /// Parent field of a style XF.
  static constexpr int32_t kNoParent = 0xFFF;
  /// Indexes of the colour caches.
  enum TCacheSlot : int32_t { FillFg = 0, FillBg, Left, Top, Right, Bottom, Diagonal };

  /// From BIFF8 XF data; borders and fill are added to `borders` and `fills`; the parent goes
  /// through `map` (may be null). EXlsRecordError (0x00E0) when the data is shorter than 20.
  TXFRecord(int32_t id, TByteSpan data, TBorderList& borders, TPatternList& fills,
            const TBiff8XFMap* map);
  /// From BIFF5/7 XF data (16 bytes, same rules).
  static TXFRecord* CreateFromBiff5(int32_t id, TByteSpan data, TBorderList& borders,
                                    TPatternList& fills, const TBiff8XFMap* map);
  /// From a cell format: fonts, number format, borders and fill are found or added in
  /// `formats`. With `replaceFirstFont` the format's font becomes font 0 and the XF points to
  /// it; with `addMissingBuiltInStyle` a parent that names a built-in style the workbook lacks
  /// is created first. XLS error 86 for a gradient fill without a gradient.
  TXFRecord(const TVzFormat& format, TWorkbookFormats& formats, bool replaceFirstFont,
            bool addMissingBuiltInStyle);
  /// From explicit values (the XLSX reader). A style XF gets parent 4095 and no quote prefix.
  TXFRecord(int32_t fontIndex, int32_t formatIndex, int32_t fillIndex, int32_t borderIndex,
            bool isStyle, int32_t parent, const TVzCellAlignment& alignment,
            const TVzProtection& protection, bool quotePrefix, bool pivotButton,
            const TLinkedStyle& linkedStyle);

  /// A copy whose six linked-style flags are all set.
  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return BiffId::kXF; }
  /// Core error 0: XFs are written only through their list (SaveToBiff8).
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  /// The 23-byte Pocket Excel XF; colours and fonts resolve through `formats` when given.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  void SaveToPxl(TPxlStream& pxlStream, const TWorkbookFormats* formats, const TExcelFile* file);
  int32_t TotalSize() override { return kBiff8Size + 4; }
  int32_t TotalSizeNoHeaders() override { return kBiff8Size; }

  /// The 20 data bytes. `parentMap` gives the BIFF8 index of each style-XF position (null for
  /// style XFs and for "no parent map": the parent field is then 0xFFF). Colours resolve
  /// against `file` (may be null) through the XF's colour caches.
  TBytes SaveToBiff8(const TWorkbookFormats& formats, const TExcelFile* file,
                     const std::vector<int32_t>* parentMap);
  /// Header and the 20 bytes, folded into `checksum` (the XFCRC checksum).
  void SaveToStream(IDataStream& dataStream, const TWorkbookFormats& formats,
                    const TExcelFile* file, const std::vector<int32_t>* parentMap,
                    uint32_t& checksum);
  /// The fixed style XF written for a missing outline style, with its header.
  static void SaveDefaultOutline(IDataStream& dataStream, uint32_t& checksum);
  static const std::array<uint8_t, kBiff8Size>& DefaultOutlineData();

  /// The XF as a cell format.
  TVzFormat VzFormat(const TWorkbookFormats& formats) const;
  /// Font list position of the font index (index - 1 from 4 on; 0 when outside the list).
  int32_t GetActualFontIndex(const TFontRecordList& fonts) const;
  /// Copies from `parent` each group whose linked-style flag is set.
  void MergeWithParentStyle(const TXFRecord& parent);
  /// Re-adds the XF's border set and fill to other lists and points the XF at them.
  void MoveBordersAndPatternsToOtherFile(const TBorderList& sourceBorders,
                                         TBorderList& targetBorders,
                                         const TPatternList& sourceFills,
                                         TPatternList& targetFills);
  /// When `styleName` is a built-in style: adds its default format as a new style XF,
  /// registers the style and returns that XF; otherwise 0.
  static int32_t AddBuiltIntStyle(const UString& styleName, TWorkbookFormats& formats);
  /// True when the horizontal alignment is `hAlign`, the text wraps, or it is stacked.
  bool Wraps(int32_t hAlign) const;
  bool Get_WillWrap() const;

  /// Value equality over indexes and inline fields; colour caches and record id aside.
  bool Equals(const TXFRecord& other) const;
  int32_t GetHashCode() const;
  void InvalidateCachedHashCode() { cachedHash_ = 0; }

  static TAutomaticColor GetDefaultFgAutoColor(TVzPatternStyle pattern);
  static TAutomaticColor GetDefaultBgAutoColor(TVzPatternStyle pattern);

  /// Colours this XF uses (palette optimisation): see TXFRecordList::GetUsedColors.
  void FillUsedColors(std::vector<bool>& used, const TWorkbookFormats& formats,
                      const TExcelFile* file, TUsedColorDictionary* dictionary) const;

  // ---- XFEXT
  /// Whether the XF has a value the BIFF8 XF cannot hold (true colours, gradient, font scheme,
  /// indent above 15).
  bool NeedsXFExt(const TWorkbookFormats& formats) const;
  /// Data length of this XF's XFEXT record, 0 when it needs none; `count` gets the properties.
  int32_t XFExtLen(const TWorkbookFormats& formats, int32_t& count) const;
  /// Writes this XF's XFEXT record under BIFF8 index `biff8Index` (nothing when none is needed).
  void SaveXFExt(IDataStream& dataStream, int32_t biff8Index,
                 const TWorkbookFormats& formats) const;
  /// Applies a loaded XFEXT record: true colours, gradient, font colour and scheme, indent.
  /// Range error when a property runs past the record.
  void AddExt(const TXFExtRecord& ext, TWorkbookFormats& formats, const TExcelFile* file);

  // ---- fields
  int32_t Get_FontIndex() const { return fontIndex_; }
  void Set_FontIndex(int32_t value) { fontIndex_ = value; }
  int32_t Get_FormatIndex() const { return formatIndex_; }
  void Set_FormatIndex(int32_t value) { formatIndex_ = value; }
  int32_t Get_BorderIndex() const { return borderIndex_; }
  void Set_BorderIndex(int32_t value) { borderIndex_ = value; }
  int32_t Get_FillIndex() const { return fillIndex_; }
  void Set_FillIndex(int32_t value) { fillIndex_ = value; }
  bool Get_IsStyle() const { return isStyle_; }
  void Set_IsStyle(bool value) { isStyle_ = value; }
  int32_t Get_Parent() const { return parent_; }
  void Set_Parent(int32_t value) { parent_ = value; }
  bool Get_QuotePrefix() const { return quotePrefix_; }
  void Set_QuotePrefix(bool value) { quotePrefix_ = value; }
  bool Get_PivotButton() const { return pivotButton_; }
  void Set_PivotButton(bool value) { pivotButton_ = value; }
  const TLinkedStyle& Get_LinkedStyle() const { return linkedStyle_; }
  void Set_LinkedStyle(const TLinkedStyle& value) { linkedStyle_ = value; }
  const TVzCellAlignment& Get_Alignment() const { return alignment_; }
  const TVzProtection& Get_Protection() const { return protection_; }

  int32_t Get_HAlignment() const { return alignment_.HorizontalAlignment; }
  void Set_HAlignment(int32_t value) { alignment_.HorizontalAlignment = value; }
  int32_t Get_VAlignment() const { return alignment_.VerticalAlignment; }
  void Set_VAlignment(int32_t value) { alignment_.VerticalAlignment = value; }
  uint8_t Get_Rotation() const { return alignment_.Rotation; }
  void Set_Rotation(uint8_t value) { alignment_.Rotation = value; }
  bool Get_WrapText() const { return alignment_.WrapText; }
  void Set_WrapText(bool value) { alignment_.WrapText = value; }
  uint8_t Get_Indent() const { return alignment_.Indent; }
  void Set_Indent(uint8_t value) { alignment_.Indent = value; }
  bool Get_JustLast() const { return alignment_.JustLast; }
  void Set_JustLast(bool value) { alignment_.JustLast = value; }
  bool Get_ShrinkToFit() const { return alignment_.ShrinkToFit; }
  void Set_ShrinkToFit(bool value) { alignment_.ShrinkToFit = value; }
  uint8_t Get_IReadOrder() const { return alignment_.ReadingOrder; }
  void Set_IReadOrder(uint8_t value) { alignment_.ReadingOrder = value; }
  bool Get_Locked() const { return protection_.Locked; }
  void Set_Locked(bool value) { protection_.Locked = value; }
  bool Get_Hidden() const { return protection_.Hidden; }
  void Set_Hidden(bool value) { protection_.Hidden = value; }

  /// Child elements of a package's `xf` the model does not read (extension lists), written back
  /// unchanged; null when there are none.
  const TFutureStorage* Get_FutureStorage() const { return futureStorage_.get(); }
  void AddFutureStorage(TRecordPtr<TBaseRecord> record) {
    TFutureStorage::Add(futureStorage_, std::move(record));
  }

  /// The palette index last found for each colour of the XF (TCacheSlot order).
  std::array<TColorIndexCache, 7> ColorCaches{};

 private:
  TXFRecord();
  void Init();
  /// The fields BIFF8 and BIFF5 XFs share: byte 6 (alignment) and word 4 (protection, kind,
  /// parent).
  void ReadAlignmentByte(uint8_t align);
  void ReadOptionsWord(int32_t options, const TBiff8XFMap* map);
  void LoadFromBiff8(const TXFDat& dat, TBorderList& borders, TPatternList& fills,
                     const TBiff8XFMap* map);
  void LoadFromBiff5(const TXFDat& dat, TBorderList& borders, TPatternList& fills,
                     const TBiff8XFMap* map);

  int32_t id_ = BiffId::kXF;
  int32_t fontIndex_ = 0;
  int32_t borderIndex_ = 0;
  int32_t fillIndex_ = 0;
  int32_t formatIndex_ = 0;
  bool quotePrefix_ = false;
  bool pivotButton_ = false;
  TLinkedStyle linkedStyle_;
  bool isStyle_ = false;
  int32_t parent_ = 0;
  mutable int32_t cachedHash_ = 0;
  TVzCellAlignment alignment_;
  TVzProtection protection_;
  std::unique_ptr<TFutureStorage> futureStorage_;
};
