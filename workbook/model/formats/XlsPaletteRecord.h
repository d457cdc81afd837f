#pragma once
// The workbook's colour palette (the PALETTE record): the 56 colours behind BIFF8 colour indexes
// 8 to 63, kept with their CIE Lab forms for nearest-colour searches and a change counter that
// tells colour caches when they are stale. Also the CLRTCLIENT record, kept as read, and the
// dictionary of colours the cell formats use.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "workbook/core/UIColor.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kPalette = 0x0092;     ///< PALETTE: the 56 colours of the workbook palette
constexpr uint16_t kClrtClient = 0x105C;  ///< CLRTCLIENT: chart colours, kept as read
}  // namespace BiffId

/// The PALETTE record. Its data is always the full 226-byte body (count 56, then 4 bytes per
/// entry: red, green, blue and a byte kept as read).
class TPaletteRecord : public TxBaseRecord {
 public:
  static constexpr int32_t kEntryCount = 56;
  static constexpr int32_t kEntriesPos = 2;
  static constexpr int32_t kEntrySize = 4;
  static constexpr int32_t kDataSize = kEntriesPos + kEntryCount * kEntrySize;

  /// From PALETTE record data. Only the entries that both the count word and the data length
  /// vouch for are read; the others, and a count above 56, give way to the standard palette, so
  /// the record always holds 56 entries. Raises EXlsRecordError (id, offset 0) when the data
  /// is shorter than the count word.
  TPaletteRecord(int32_t id, TBytes data);
  /// A new record holding the standard palette.
  static std::unique_ptr<TPaletteRecord> CreateStandard();
  /// The standard palette's record body, built once.
  static const TBytes& StandardData();

  TBaseRecord* MemberwiseClone() const override;

  /// Always 56.
  int32_t Get_Count() const { return kEntryCount; }
  /// Entry 0..55 as stored: 0xXXBBGGRR (red in the low byte, the kept byte in the high one).
  /// XLS error 31 outside 0..55, as are the two below.
  int64_t GetColor(int32_t entry) const;
  TUIColor GetRgbColor(int32_t entry) const;
  TLabColor GetLabColor(int32_t entry) const;
  /// Stores `color` (its alpha dropped, the kept byte 0) and moves the version on. XLS error 1
  /// outside 0..55.
  void SetColor(int32_t entry, TUIColor color);
  /// Whether some entry holds exactly that red, green and blue.
  bool ContainsColor(TUIColor color) const;
  /// True when every entry has the standard palette's red, green and blue.
  bool IsStandard() const;
  /// 0 when created; every SetColor moves it on by one, wrapping from the largest to the
  /// smallest 32-bit value.
  int32_t Get_PaletteVersion() const { return version_; }
  /// The version after `version`.
  static int32_t NextVersion(int32_t version);

 private:
  TPaletteRecord() : TxBaseRecord(BiffId::kPalette, TBytes{}) {}
  void LoadEntry(int32_t entry);
  void CheckEntryForRead(int32_t entry) const;
  static uint32_t RgbKey(TUIColor color) { return color.ToArgb() | 0xFF000000u; }

  // How many entries hold each colour, so a colour leaves only with its last entry.
  std::unordered_map<uint32_t, int32_t> colorSet_;
  std::array<TUIColor, kEntryCount> rgbColors_{};
  std::array<TLabColor, kEntryCount> labColors_{};
  int32_t version_ = 0;
};

/// The CLRTCLIENT record: read, kept and written back unchanged.
class TClrtClientRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
};

/// The colours the cell formats use, by ARGB, each marked true when some format uses it as a
/// palette colour. Keys enumerate in the order they were first added.
class TUsedColorDictionary {
 public:
  /// Adds `argb`; a key once marked as a palette colour stays so.
  void AddColor(uint32_t argb, bool isPaletteColor);
  /// The keys in the order they were first added.
  const std::vector<uint32_t>& Keys() const { return keys_; }
  /// Whether `argb` was added as a palette colour (false for a key not added).
  bool IsPaletteColor(uint32_t argb) const;
  auto begin() const { return keys_.begin(); }
  auto end() const { return keys_.end(); }

 private:
  std::unordered_map<uint32_t, bool> values_;
  std::vector<uint32_t> keys_;
};
