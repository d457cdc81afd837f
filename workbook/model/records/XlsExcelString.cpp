/*
 * Converts between the stored form of a BIFF8 string and its text. Reading takes the count, option
 * byte, run count and far-east size first, then the characters, then the two trailing blocks;
 * CopyToPtr writes the same order. The option byte decides which optional fields exist, so flags,
 * sizes and buffers must agree. Callers size the destination with TotalSize before calling
 * CopyToPtr, as the BIFF5 conversion at the end does.
 */
#include "workbook/model/records/XlsExcelString.h"

#include <algorithm>

#include "workbook/core/VzHash.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"

namespace {

// Row, column, XF and character count of a LABEL, 2 bytes each.
constexpr int32_t kLabelRecordSizeWithoutOptions = 8;

// Bytes left in `record` from `pos` on, plus everything its continuations hold.
int64_t BytesLeftInChain(const TxBaseRecord* record, int32_t pos) {
  // Only the current record is partly consumed, so pos is subtracted once and each continuation
  // counts in full. With 10 bytes, pos 4 and a continuation of 20, 26 bytes are left.
  int64_t total = static_cast<int64_t>(record->Data.size()) - pos;
  for (const TxBaseRecord* c = record->Continue.get(); c; c = c->Continue.get()) {
    total += static_cast<int64_t>(c->Data.size());
  }
  return total;
}

uint8_t ReadU8(TxBaseRecord*& record, int32_t& pos) {
  uint8_t value = 0;
  BitOpsXls::ReadMem(record, pos, &value, 0, 1);
  return value;
}

uint16_t ReadU16(TxBaseRecord*& record, int32_t& pos) {
  uint8_t b[2] = {};
  BitOpsXls::ReadMem(record, pos, b, 0, 2);
  return BitConverter::ToUInt16(b, 0);
}

uint32_t ReadU32(TxBaseRecord*& record, int32_t& pos) {
  uint8_t b[4] = {};
  BitOpsXls::ReadMem(record, pos, b, 0, 4);
  return BitConverter::ToUInt32(b, 0);
}

// Reads `size` raw bytes, refusing sizes the chain cannot hold before allocating anything.
TBytes ReadBlock(TxBaseRecord*& record, int32_t& pos, int64_t size) {
  // The size comes from the file, so a damaged one must fail here rather than cause a huge
  // allocation.
  if (size > BytesLeftInChain(record, pos)) ThrowRecordError(record->Id, pos);
  TBytes bytes(static_cast<size_t>(size));
  BitOpsXls::ReadMem(record, pos, bytes.data(), 0, size);
  return bytes;
}

}  // namespace

TExcelString TExcelString::Create(TStrLenLength lengthFieldSize, TxBaseRecord*& record,
                                  int32_t& pos, bool keepExtras) {
  if (!record) XlsMessages::ThrowException(14);
  TExcelString s;
  s.LengthFieldSize = lengthFieldSize;
  const int32_t count = lengthFieldSize == 1 ? ReadU8(record, pos) : ReadU16(record, pos);
  // Reading the option byte here would run past the end of the record. The returned string keeps
  // zero flags and hash 0.
  if (count == 0 && !record->Continue &&
      record->Data.size() == static_cast<size_t>(kLabelRecordSizeWithoutOptions)) {
    return s;  // an empty LABEL written without its option byte
  }
  s.OptionFlags = ReadU8(record, pos);
  // The file stores a number of runs, while the field holds bytes: 3 runs give 12.
  if (s.HasRichText()) s.RichTextRunsSize = 4 * ReadU16(record, pos);
  if (s.HasFarInfo()) {
    const uint32_t far = ReadU32(record, pos);
    // Tested while still unsigned, because the cast below would make such a size negative and it
    // would then pass the length check in ReadBlock.
    if (far >= 0x80000000u) ThrowRecordError(record->Id, pos);
    s.FarInfoSize = static_cast<int32_t>(far);
  }
  StrOps::ReadStr(record, pos, s.Value, count, s.OptionFlags, s.OptionFlags);
  if (keepExtras) {
    // Runs precede the far-east block in the data, so these two reads cannot be swapped.
    if (s.HasRichText()) s.RichTextRuns = ReadBlock(record, pos, s.RichTextRunsSize);
    if (s.HasFarInfo()) s.FarInfo = ReadBlock(record, pos, s.FarInfoSize);
  } else {
    // Without the extras the string keeps only its text: a later write must not announce runs
    // or far-east bytes it does not hold.
    s.OptionFlags &= static_cast<uint8_t>(~(kRich | kFarEast));
    // The sizes must match the empty buffers, or CopyToPtr would refuse the string.
    s.RichTextRunsSize = 0;
    s.FarInfoSize = 0;
  }
  s.Hash = HashCoder::Hash(s.Value);
  return s;
}

TExcelString TExcelString::Create(TExcelFile* workbook, TStrLenLength lengthFieldSize,
                                  const UString& text, std::span<const TRTFRun> runs,
                                  bool forceWide) {
  TExcelString s;
  s.LengthFieldSize = lengthFieldSize;
  // Only the 1-byte limit is tested here; a text too long for a 2-byte count is caught when
  // CopyToPtr writes the count.
  if (lengthFieldSize == 1 && text.size() > 255) XlsMessages::ThrowException(15);
  if (forceWide || StrOps::IsWide(text)) s.OptionFlags |= kWide;
  if (!runs.empty()) {
    if (!workbook) TVzMessages::ThrowException(VzErr::InternalError);
    s.RichTextRuns = TRTFRun::ToRawByteArray(*workbook, runs);
    s.RichTextRunsSize = static_cast<int32_t>(s.RichTextRuns.size());
    // The flag follows the bytes actually produced, so runs that convert to nothing leave a plain
    // string without a run count.
    if (s.RichTextRunsSize > 0) s.OptionFlags |= kRich;
  }
  s.Value = text;
  s.Hash = HashCoder::Hash(s.Value);
  return s;
}

void TExcelString::Dispose() {
  RichTextRuns.clear();
  RichTextRuns.shrink_to_fit();
  RichTextRunsSize = 0;
  FarInfo.clear();
  FarInfo.shrink_to_fit();
  FarInfoSize = 0;
}

bool TExcelString::Equals(const TExcelString& other) const {
  // The same text stored once in 8 bits and once in 16 compares unequal, as the option bytes
  // differ.
  return OptionFlags == other.OptionFlags && Value == other.Value &&
         RichTextRunsSize == other.RichTextRunsSize && RichTextRuns == other.RichTextRuns &&
         FarInfoSize == other.FarInfoSize && FarInfo == other.FarInfo;
}

// For example, "abc" in 8 bits with a 2-byte count and one run takes 3 + 2 + 1, then 2 for the run
// count and 4 for the run: 12 bytes.
int32_t TExcelString::TotalSize() const {
  int64_t size = static_cast<int64_t>(Value.size()) * CharSize() + LengthFieldSize + 1;
  if (HasRichText()) size += 2 + RichTextRunsSize;
  if (HasFarInfo()) size += 4 + FarInfoSize;
  return static_cast<int32_t>(size);
}

void TExcelString::CopyToPtr(TMutableByteSpan dest, int32_t pos, bool writeLength) const {
  const int64_t needed = TotalSize() - (writeLength ? 0 : LengthFieldSize);
  // The header fields are written from the sizes but the blocks are copied from the buffers, so a
  // mismatch would produce a string that misstates its own length.
  if (pos < 0 || static_cast<int64_t>(dest.size()) - pos < needed ||
      static_cast<size_t>(RichTextRunsSize) != RichTextRuns.size() ||
      static_cast<size_t>(FarInfoSize) != FarInfo.size()) {
    TVzMessages::ThrowException(VzErr::InternalError);
  }
  size_t p = static_cast<size_t>(pos);
  if (writeLength) {
    const size_t limit = LengthFieldSize == 1 ? 0xFF : 0xFFFF;
    if (Value.size() > limit) XlsMessages::ThrowException(15);
    if (LengthFieldSize == 1) {
      dest[p++] = static_cast<uint8_t>(Value.size());
    } else {
      BitOps::SetWord(dest, static_cast<int64_t>(p), static_cast<int32_t>(Value.size()));
      p += 2;
    }
  }
  dest[p++] = OptionFlags;
  if (HasRichText()) {
    // Back from bytes to a number of runs, the reverse of the reading side.
    BitOps::SetWord(dest, static_cast<int64_t>(p), RichTextRunsSize / 4);
    p += 2;
  }
  if (HasFarInfo()) {
    BitOps::SetCardinal(dest, static_cast<int64_t>(p), FarInfoSize);
    p += 4;
  }
  if (CharSize() == 1) {
    // Fails when a character does not fit in one byte, which can happen if Value was changed after
    // the option byte was set.
    if (!StrOps::CompressUnicode(Value, dest, static_cast<int64_t>(p))) {
      XlsMessages::ThrowException(15);
    }
    p += Value.size();
  } else {
    for (char16_t c : Value) {
      // Low byte first.
      dest[p++] = static_cast<uint8_t>(c & 0xFF);
      dest[p++] = static_cast<uint8_t>(c >> 8);
    }
  }
  std::copy(RichTextRuns.begin(), RichTextRuns.end(),
            dest.begin() + static_cast<std::ptrdiff_t>(p));
  p += RichTextRuns.size();
  std::copy(FarInfo.begin(), FarInfo.end(), dest.begin() + static_cast<std::ptrdiff_t>(p));
}

TBaseRecord* TPhoneticRecord::MemberwiseClone() const { return new TPhoneticRecord(Id, Data); }

TBytes StrOps::GetBiff8StringFromBiff5(bool length16Bit, TByteSpan data, int32_t pos,
                                       const TEncoding* encoding) {
  if (data.empty()) return TBytes{};
  if (pos < 0 || static_cast<size_t>(pos) > data.size()) XlsMessages::ThrowException(14);
  UString text;
  GetBiff5String(length16Bit, data, pos, encoding, text);
  // No workbook is needed because there are no runs. The new count is 2 bytes wide whatever the
  // width of the old one.
  const TExcelString s = TExcelString::Create(nullptr, 2, text, {}, false);
  // The fields before the string are kept unchanged, and the result ends with the converted
  // string.
  TBytes result(data.begin(), data.begin() + pos);
  result.resize(static_cast<size_t>(pos) + static_cast<size_t>(s.TotalSize()));
  s.CopyToPtr(result, pos);
  return result;
}
