#pragma once
// The workbook's fonts: the FONT record, the accessor over its bytes and the owning list that
// shares equal fonts between formats. Font indexes skip 4: list positions 0..3 are indexes 0..3,
// position p >= 4 is index p + 1.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/records/XlsBaseRecordLists.h"

namespace BiffId {
constexpr uint16_t kFont = 0x0031;  ///< FONT: one font of the workbook's font table
}  // namespace BiffId

class TFontRecordList;

/// Reads and writes the fields of FONT record bytes. Reads and writes outside the bytes raise
/// the core range error (message 100 on read, 0 on write).
class TFontDat {
 public:
  /// Bytes before the name.
  static constexpr int32_t Get_StaticLength() { return 14; }

  explicit TFontDat(TBytes data) : Data(std::move(data)) {}
  TBytes Data;

  int32_t Get_Height() const { return BitOps::GetWord(Data, 0); }
  void Set_Height(int32_t value) { BitOps::SetWord(Data, 0, value); }
  void Set_GrBit(int32_t value) { BitOps::SetWord(Data, 2, value); }
  int32_t Get_ColorIndex() const { return BitOps::GetWord(Data, 4); }
  void Set_ColorIndex(int32_t value) { BitOps::SetWord(Data, 4, value); }
  void Set_BoldStyle(int32_t value) { BitOps::SetWord(Data, 6, value); }
  void Set_SuperSub(int32_t value) { BitOps::SetWord(Data, 8, value); }
  /// The underline of byte 10 (unknown codes read as none).
  TVzUnderline GetUnderline() const;
  void Set_Underline(TVzUnderline value);
  uint8_t Get_Family() const { return ByteAt(11); }
  void Set_Family(uint8_t value) { SetByteAt(11, value); }
  uint8_t Get_CharSet() const { return ByteAt(12); }
  void Set_CharSet(uint8_t value) { SetByteAt(12, value); }
  /// Bit 0 of the option word.
  uint8_t Get_Reserved() const { return static_cast<uint8_t>(BitOps::GetWord(Data, 2) & 1); }
  void Set_Reserved(uint8_t value) { SetByteAt(13, value); }
  /// Byte 13.
  uint8_t Get_Reserved1() const { return ByteAt(13); }
  /// Bold (weight exactly 700), the option-word styles and super/subscript from escapement.
  TVzFontStyles GetStyle() const;
  /// The name at offset 14: a BIFF8 short string when `encoding` is null, else an 8-bit count
  /// and 8-bit characters in `encoding`. Raises EXlsRecordError (id 0x0031, offset) when the
  /// name runs past the bytes.
  UString GetName(const TEncoding* encoding) const;

 private:
  uint8_t ByteAt(int64_t pos) const;
  void SetByteAt(int64_t pos, uint8_t value);
};

/// One FONT record. Converts to and from TVzFont; equal reusable fonts are shared by the list.
class TFontRecord : public TBaseRecord {
 public:
  /// From FONT record data: BIFF8 when `encoding` is null, else BIFF5/7 (name in `encoding`).
  /// Raises EXlsRecordError (record id, offset) when the data is shorter than its fields.
  TFontRecord(int32_t id, TByteSpan data, const TEncoding* encoding);
  /// A font made from `font`, reusable unless told otherwise; reserved bit and byte 0.
  explicit TFontRecord(const TVzFont& font, bool reusable = true);

  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return id_; }
  /// Header and BIFF8 data; colours resolve against the save context's file.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
  /// The Pocket Excel font: 0x31, the 14 fixed bytes of the BIFF8 record with the colour word
  /// holding the Pocket Excel colour index, then the name as a short string. Raises XLS error
  /// 15 for a name of more than 255 characters.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  /// 14 plus the name as a short BIFF8 string (2 + 1 or 2 bytes per character).
  int32_t TotalSizeNoHeaders() override;

  /// The record data. Colours are looked up in `paletteSource` (null: no workbook). Raises XLS
  /// error 15 for a name of more than 255 characters.
  void SaveToBiff8(const TExcelFile* paletteSource, TBytes& out);

  TVzFont VzFont() const;
  /// Name (case-sensitive), height, colour, style, underline, family, character set and scheme.
  bool SameFont(const TFontRecord& other) const;
  bool Equals(const TFontRecord* other) const { return other && SameFont(*other); }
  int32_t GetHashCode() const;

  /// Store a colour or scheme (from XFEXT data) after dropping `fontList`'s lookup, which may
  /// be null.
  void SetColor(const TExcelColor& color, TFontRecordList* fontList);
  void SetScheme(TFontScheme scheme, TFontRecordList* fontList);

  bool Get_Reusable() const { return reusable_; }
  void Set_Reusable(bool value) { reusable_ = value; }
  const UString& Get_Name() const { return name_; }
  int32_t Get_Height() const { return height_; }
  const TExcelColor& Get_Color() const { return color_; }
  TVzFontStyles Get_Style() const { return style_; }
  TVzUnderline Get_Underline() const { return underline_; }
  uint8_t Get_ReservedBit() const { return reservedBit_; }
  uint8_t Get_ReservedByte() const { return reservedByte_; }
  /// The palette index last found for the colour.
  TColorIndexCache ColorCache;

 private:
  TFontRecord() = default;
  int32_t id_ = BiffId::kFont;
  UString name_;
  int32_t height_ = 0;
  TExcelColor color_;
  TVzFontStyles style_;
  TVzUnderline underline_ = TVzUnderline::None;
  uint8_t family_ = 0;
  uint8_t charSet_ = 0;
  TFontScheme scheme_ = TFontScheme::None;
  uint8_t reservedBit_ = 0;
  uint8_t reservedByte_ = 0;
  bool reusable_ = true;
};

/// Equality and hash of fonts by value, for the list's lookup. The lookup keys on font values
/// rather than records so that no key points at a record the list has since freed.
struct TFontRecordEqualityComparer {
  /// The hash TFontRecord::GetHashCode gives a record holding `font`.
  static int32_t HashOf(const TVzFont& font);
  bool operator()(const TFontRecord* a, const TFontRecord* b) const { return a->SameFont(*b); }
  size_t operator()(const TFontRecord* a) const { return static_cast<uint32_t>(a->GetHashCode()); }
  bool operator()(const TVzFont& a, const TVzFont& b) const { return a.Equals(b); }
  size_t operator()(const TVzFont& a) const { return static_cast<uint32_t>(HashOf(a)); }
};

/// The workbook's fonts in file order, with a lookup from a font's value to its lowest index.
class TFontRecordList : public TBaseRecordList<TFontRecord> {
 public:
  /// The index of an equal reusable font, else of a new reusable font appended for `font`.
  int32_t AddFont(const TVzFont& font);
  /// Appends `record` (owned from now on) and returns its font index.
  int32_t AddNotReusableFont(TFontRecord* record);
  /// The font at `index`: 4, negative and too large indexes read as font 0; the default font of
  /// TVzFont::Create on an empty list.
  TVzFont GetFont(int32_t index) const;
  /// The record at `index`, read as GetFont does; null on an empty list.
  TFontRecord* GetFontRecord(int32_t index) const;
  /// Replaces the font at `index` (4 and indexes outside the list do nothing), keeping the old
  /// record's reusable flag.
  void SetFont(int32_t index, const TVzFont& font);
  /// Drops the lookup; the next AddFont rebuilds it.
  void InvalidateCache() { lookup_.reset(); }
  /// Takes over the fonts of `source` (a Pocket Excel workbook's list): its font 0 replaces
  /// font 0 here and the others are appended in order; `source` is left empty. Re-pointing the
  /// source's XFs is the caller's business.
  void MergeFromPxlFont(TFontRecordList& source);

  void OnAdd(TFontRecord* record, int32_t index) override;
  void OnDelete(TFontRecord* record, int32_t index) override;

 private:
  using TLookup = std::unordered_map<TVzFont, int32_t, TFontRecordEqualityComparer,
                                     TFontRecordEqualityComparer>;
  void CacheFonts();
  std::unique_ptr<TLookup> lookup_;
};
