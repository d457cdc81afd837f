/*
 * Turns palette bytes of varying length into one fixed body and keeps three views in step with it:
 * an RGB array, a Lab array and a count of entries per colour. The constructor and SetColor both
 * write the raw bytes first, then call LoadEntry to derive the views. A small insertion-ordered
 * dictionary of colours follows.
 */
#include "workbook/model/formats/XlsPaletteRecord.h"

#include <algorithm>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/XlsMessages.h"

namespace {

constexpr int32_t kLastEntry = TPaletteRecord::kEntryCount - 1;
constexpr int32_t kErrTooManyEntries = 1;
constexpr int32_t kErrIndexOutOfRange = 31;

// The fourth byte of each entry keeps the zero of the initial fill, so a table value 0xFF112233 is
// stored as 11 22 33 00.
TBytes BuildStandardData() {
  TBytes data(TPaletteRecord::kDataSize, 0);
  BitOps::SetWord(data, 0, TPaletteRecord::kEntryCount);
  for (int32_t i = 0; i < TPaletteRecord::kEntryCount; ++i) {
    const uint32_t argb = TExcelFile::kStandardPalette[static_cast<size_t>(i)];
    const size_t pos =
        static_cast<size_t>(TPaletteRecord::kEntriesPos + i * TPaletteRecord::kEntrySize);
    data[pos] = static_cast<uint8_t>(argb >> 16);
    data[pos + 1] = static_cast<uint8_t>(argb >> 8);
    data[pos + 2] = static_cast<uint8_t>(argb);
  }
  return data;
}

size_t EntryPos(int32_t entry) {
  return static_cast<size_t>(TPaletteRecord::kEntriesPos + entry * TPaletteRecord::kEntrySize);
}

}  // namespace

const TBytes& TPaletteRecord::StandardData() {
  static const TBytes standard = BuildStandardData();
  return standard;
}

TPaletteRecord::TPaletteRecord(int32_t id, TBytes data) : TxBaseRecord(id, TBytes{}) {
  // Checked before the subtraction below, which is unsigned and would wrap for data shorter than
  // the count word.
  if (data.size() < static_cast<size_t>(kEntriesPos)) ThrowRecordError(id, 0);
  const int32_t count = BitOps::GetWord(data, 0);
  // The count is a claim; only whole entries that are actually there are taken.
  const int32_t present = static_cast<int32_t>((data.size() - kEntriesPos) / kEntrySize);
  // With a count of 56 but only 20 bytes, (20 - 2) / 4 gives 4 entries; 4 to 55 then keep the
  // standard colours. The count word stays 56 because the copy starts after it.
  const int32_t given = std::min({count, present, kEntryCount});
  Data = StandardData();
  std::copy_n(data.begin() + kEntriesPos, given * kEntrySize, Data.begin() + kEntriesPos);
  for (int32_t i = 0; i < kEntryCount; ++i) LoadEntry(i);
}

std::unique_ptr<TPaletteRecord> TPaletteRecord::CreateStandard() {
  return std::make_unique<TPaletteRecord>(BiffId::kPalette, StandardData());
}

// Only adds to colorSet_, so a caller replacing an entry must first take the old colour out of the
// count. The entry number is not checked here.
void TPaletteRecord::LoadEntry(int32_t entry) {
  const size_t pos = EntryPos(entry);
  const TUIColor color = TUIColor::FromArgb(Data[pos], Data[pos + 1], Data[pos + 2]);
  rgbColors_[static_cast<size_t>(entry)] = color;
  labColors_[static_cast<size_t>(entry)] = TLabColor::Create(color);
  ++colorSet_[RgbKey(color)];
}

TBaseRecord* TPaletteRecord::MemberwiseClone() const {
  auto* copy = new TPaletteRecord();
  CopyBaseFieldsTo(*copy);
  // The derived tables are copied as they are; running LoadEntry on the copy as well would count
  // every colour twice.
  copy->colorSet_ = colorSet_;
  copy->rgbColors_ = rgbColors_;
  copy->labColors_ = labColors_;
  copy->version_ = version_;
  return copy;
}

void TPaletteRecord::CheckEntryForRead(int32_t entry) const {
  if (entry < 0 || entry > kLastEntry)
    XlsMessages::ThrowException(kErrIndexOutOfRange,
                                {entry, u"Palette Color Index", 0, kLastEntry});
}

int64_t TPaletteRecord::GetColor(int32_t entry) const {
  CheckEntryForRead(entry);
  return BitOps::GetCardinal(Data, static_cast<int64_t>(EntryPos(entry)));
}

TUIColor TPaletteRecord::GetRgbColor(int32_t entry) const {
  CheckEntryForRead(entry);
  return rgbColors_[static_cast<size_t>(entry)];
}

TLabColor TPaletteRecord::GetLabColor(int32_t entry) const {
  CheckEntryForRead(entry);
  return labColors_[static_cast<size_t>(entry)];
}

void TPaletteRecord::SetColor(int32_t entry, TUIColor color) {
  if (entry < 0 || entry > kLastEntry)
    XlsMessages::ThrowException(kErrTooManyEntries, {entry, kLastEntry});
  const auto old = colorSet_.find(RgbKey(rgbColors_[static_cast<size_t>(entry)]));
  // Must run while rgbColors_ still holds the old colour. If two entries are red, changing one
  // lowers the count to 1 and ContainsColor still finds red.
  if (old != colorSet_.end() && --old->second <= 0) colorSet_.erase(old);
  const size_t pos = EntryPos(entry);
  Data[pos] = color.Get_R();
  Data[pos + 1] = color.Get_G();
  Data[pos + 2] = color.Get_B();
  Data[pos + 3] = 0;
  LoadEntry(entry);
  version_ = NextVersion(version_);
}

int32_t TPaletteRecord::NextVersion(int32_t version) {
  return static_cast<int32_t>(static_cast<uint32_t>(version) + 1u);
}

bool TPaletteRecord::ContainsColor(TUIColor color) const {
  return colorSet_.find(RgbKey(color)) != colorSet_.end();
}

bool TPaletteRecord::IsStandard() const {
  for (int32_t i = 0; i < kEntryCount; ++i) {
    if (RgbKey(rgbColors_[static_cast<size_t>(i)]) !=
        TExcelFile::kStandardPalette[static_cast<size_t>(i)])
      return false;
  }
  return true;
}

TBaseRecord* TClrtClientRecord::MemberwiseClone() const {
  auto* copy = new TClrtClientRecord(Id, Data);
  return copy;
}

void TUsedColorDictionary::AddColor(uint32_t argb, bool isPaletteColor) {
  // emplace leaves an existing value alone, so keys_ grows only for a new key and a later false
  // cannot clear an earlier true.
  const auto [it, added] = values_.emplace(argb, isPaletteColor);
  if (added) {
    keys_.push_back(argb);
  } else if (isPaletteColor) {
    it->second = true;
  }
}

bool TUsedColorDictionary::IsPaletteColor(uint32_t argb) const {
  const auto it = values_.find(argb);
  return it != values_.end() && it->second;
}
