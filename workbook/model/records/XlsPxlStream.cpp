/*
 * Appends values to one growing buffer, low byte first, and renumbers sheets for a Pocket Excel
 * save. String counts are UTF-16 units, so a surrogate pair counts as two.
 */
#include "workbook/model/records/XlsPxlStream.h"

#include "workbook/core/XlsMessages.h"

void TPxlStream::Write16(uint16_t value) {
  bytes_.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
}

void TPxlStream::WriteDouble(double value) {
  const TBytes raw = BitConverter::GetBytes(value);
  bytes_.insert(bytes_.end(), raw.begin(), raw.end());
}

void TPxlStream::WriteString16(UStringView text) {
  if (text.size() > 0xFFFF) XlsMessages::ThrowException(15);
  Write16(static_cast<uint16_t>(text.size()));
  for (char16_t c : text) Write16(static_cast<uint16_t>(c));
}

void TPxlStream::WriteString8(UStringView text) {
  if (text.size() > 0xFF) XlsMessages::ThrowException(15);
  WriteByte(static_cast<uint8_t>(text.size()));
  for (char16_t c : text) Write16(static_cast<uint16_t>(c));
}

TPxlSaveData::TPxlSaveData(const TSaveData& base, const std::vector<bool>& written)
    : TSaveData(base) {
  int32_t next = 0;
  for (const bool w : written) {
    // Skipped sheets get -1 and use up no number: written {true, false, true} gives {0, -1, 1}.
    positions_.push_back(w ? next++ : -1);
    anySheet_ = anySheet_ || w;
  }
  // Points into this object's own vector, which is why copying is deleted.
  PxlSheets = &positions_;
}
