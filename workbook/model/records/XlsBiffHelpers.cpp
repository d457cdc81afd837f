/*
 * Reads bytes and strings out of record data and converts positions to and from BIFF8 limits,
 * raising an error where a value cannot be represented. The chain readers, ReadMem and ReadStr,
 * take the record and position by reference and advance both, so successive calls carry on where
 * the last one stopped. The string functions on a single span share one header reader, strict for
 * measuring and lenient for decoding. BIFF5 text takes its own path, through an encoding when
 * there is one.
 */
#include "workbook/model/records/XlsBiffHelpers.h"

#include <algorithm>
#include <cstring>

#include "workbook/core/VzConsts.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// CheckXF rejects numbers above this, while CheckChart clamps to it.
constexpr int32_t kBiff8MaxXF = 4000;
constexpr uint8_t kStrWide = 0x01;
constexpr uint8_t kStrFarEast = 0x04;
constexpr uint8_t kStrRich = 0x08;

[[noreturn]] void RecordError() { ThrowRecordError(-1, -1); }
[[noreturn]] void RecordError(const TxBaseRecord* record, int64_t pos) {
  ThrowRecordError(record ? record->Id : -1, pos);
}

// Appends `byteCount` bytes of characters, one byte each or UTF-16LE pairs.
void AppendChars(const uint8_t* bytes, int64_t byteCount, bool wide, UString& text) {
  if (wide) {
    // Low byte first: 0x41 0x26 becomes 0x2641. An odd last byte is dropped, so 5 bytes give 2
    // characters.
    for (int64_t i = 0; i + 1 < byteCount; i += 2) {
      text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
  } else {
    for (int64_t i = 0; i < byteCount; ++i) text.push_back(static_cast<char16_t>(bytes[i]));
  }
}

// The header fields of a string: count, option byte, run count, far-east size and their bytes.
struct TStrHeader {
  int64_t Count = 0;
  uint8_t Flags = 0;
  int64_t Runs = 0;
  int64_t FarEastSize = 0;
  int64_t HeaderBytes = 0;
  // Tells a missing option byte from one that is 0; GetSimpleString stops early on it.
  bool HasFlags = false;
};

// Reads a string header; `strict` raises error 14 on missing fields, otherwise they count as 0.
TStrHeader ReadStrHeader(bool length16Bit, TByteSpan data, int32_t pos, bool useCount,
                         int32_t count, bool strict) {
  TStrHeader h;
  if (pos < 0) RecordError();
  size_t p = static_cast<size_t>(pos);
  // In lenient reading p can move past the end, so the first test keeps the unsigned subtraction
  // from wrapping round.
  auto have = [&](size_t n) { return p <= data.size() && data.size() - p >= n; };
  if (useCount) {
    h.Count = count;
  } else {
    const size_t n = length16Bit ? 2 : 1;
    if (!have(n)) RecordError();
    h.Count = length16Bit ? BitConverter::ToUInt16(data, static_cast<int64_t>(p)) : data[p];
    p += n;
    h.HeaderBytes += static_cast<int64_t>(n);
  }
  if (!have(1)) {
    if (strict) RecordError();
    return h;
  }
  h.Flags = data[p++];
  h.HasFlags = true;
  h.HeaderBytes += 1;
  if (h.Flags & kStrRich) {
    if (have(2)) {
      h.Runs = BitConverter::ToUInt16(data, static_cast<int64_t>(p));
    } else if (strict) {
      RecordError();
    }
    // The position and header size move on even when the field is missing, so a lenient total
    // still counts the two bytes that the flag promises.
    p += 2;
    h.HeaderBytes += 2;
  }
  if (h.Flags & kStrFarEast) {
    if (have(4)) {
      h.FarEastSize = BitConverter::ToUInt32(data, static_cast<int64_t>(p));
    } else if (strict) {
      RecordError();
    }
    p += 4;
    h.HeaderBytes += 4;
  }
  return h;
}

int64_t StrTotal(const TStrHeader& h) {
  // Three wide characters with two runs and a 16-bit count: 6 + (2 + 1 + 2) + 8 = 19 bytes.
  return h.Count * ((h.Flags & kStrWide) ? 2 : 1) + h.HeaderBytes + 4 * h.Runs + h.FarEastSize;
}

}  // namespace

int32_t XlsConsts::Get_MaxRowHeight() { return TVzConsts::Get_MaxRowHeight(); }

int32_t Biff8Utils::ExpandBiff8Row(int32_t row) {
  // Only the exact last row is stretched, so a range down to the bottom of a BIFF8 sheet reaches
  // the bottom of the model; 65534 stays 65534.
  return row == TVzConsts::kXlsLastRow ? TVzConsts::Get_Max_Rows() : row;
}

int32_t Biff8Utils::ExpandBiff8Col(int32_t col) {
  return col == TVzConsts::kXlsLastCol ? TVzConsts::Get_Max_Columns() : col;
}

void Biff8Utils::CheckRow(int32_t row) {
  if (row < 0 || row > TVzConsts::kXlsLastRow) {
    // Errors show one-based numbers: row 65536 is reported as 65537 against 65536. Widening before
    // the addition keeps the largest 32-bit row from overflowing.
    XlsMessages::ThrowException(49, {static_cast<int64_t>(row) + 1, TVzConsts::kXlsLastRow + 1});
  }
}

void Biff8Utils::CheckCol(int32_t col) {
  if (col < 0 || col > TVzConsts::kXlsLastCol) {
    XlsMessages::ThrowException(50, {static_cast<int64_t>(col) + 1, TVzConsts::kXlsLastCol + 1});
  }
}

void Biff8Utils::CheckXF(int32_t xf) {
  if (xf < 0 || xf > kBiff8MaxXF) XlsMessages::ThrowException(74);
}

int32_t Biff8Utils::CheckAndContractBiff8Row(int32_t row) {
  // This test has to come before CheckRow, which would reject the model's last row.
  if (row == TVzConsts::Get_Max_Rows()) return TVzConsts::kXlsLastRow;
  CheckRow(row);
  return row;
}

int32_t Biff8Utils::CheckAndContractBiff8Col(int32_t col) {
  if (col == TVzConsts::Get_Max_Columns()) return TVzConsts::kXlsLastCol;
  CheckCol(col);
  return col;
}

int32_t Biff8Utils::CheckAndContractRelativeBiff8Row(int32_t offset) {
  if (offset < -32768 || offset > 32766) {
    XlsMessages::ThrowException(49, {offset, TVzConsts::kXlsLastRow + 1});
  }
  // Negative offsets are kept in two's complement: -1 becomes 65535 and -32768 becomes 32768.
  return offset & 0xFFFF;
}

int32_t Biff8Utils::CheckAndContractRelativeBiff8Col(int32_t offset) {
  if (offset < -128 || offset > 126)
    XlsMessages::ThrowException(50, {offset, TVzConsts::kXlsLastCol + 1});
  // In one byte, -1 becomes 255 and -128 becomes 128.
  return offset & 0xFF;
}

void Biff8Utils::CheckChart(int32_t& a, int32_t& b) {
  // Out-of-range values are corrected without an error. Whenever `a` is replaced, `b` is reset
  // too; with `a` in range, `b` is left as it is, whatever its value.
  if (a < 0) {
    a = 0;
    b = 0;
  } else if (a > kBiff8MaxXF) {
    a = kBiff8MaxXF;
    b = 0;
  }
}

void BitOpsXls::IncWord(TBytes& data, int32_t offset, int32_t delta, int32_t max,
                        int32_t errorCode) {
  if (offset < 0 || static_cast<size_t>(offset) + 2 > data.size()) RecordError();
  int32_t value = BitOps::GetWord(data, offset);
  // Works on a copy, so when this throws the word in the data has not been touched.
  IncWord(value, delta, max, errorCode);
  BitOps::SetWord(data, offset, value);
}

void BitOpsXls::IncWord(int32_t& value, int32_t delta, int32_t max, int32_t errorCode) {
  // With value 65535, delta 1 and max 65535 the sum is 65536, and the error carries 65537 and
  // 65536.
  const int64_t result = static_cast<int64_t>(value) + delta;
  if (result < 0 || result > max) {
    XlsMessages::ThrowException(errorCode, {result + 1, static_cast<int64_t>(max) + 1});
  }
  value = static_cast<int32_t>(result);
}

void BitOpsXls::ReadMem(TxBaseRecord*& record, int32_t& pos, TMutableByteSpan bytes) {
  // Without a loader only records already chained are read.
  ReadMem(record, pos, bytes.data(), 0, static_cast<int64_t>(bytes.size()), nullptr);
}

void BitOpsXls::ReadMem(TxBaseRecord*& record, int32_t& pos, uint8_t* dest, int64_t offset,
                        int64_t size, IRecordSource* loader) {
  if (size < 0) RecordError();
  // Each pass copies what the current record can give, steps to its continuation, or loads one.
  // Asking for 10 bytes with 4 left takes 4, moves on and takes 6, ending at position 6 of the
  // next record. The step is made only when more bytes are wanted, so after an exact fit `record`
  // stays on the used-up record with `pos` at its end.
  while (size > 0) {
    if (!record) RecordError();
    const int64_t remaining = static_cast<int64_t>(record->Data.size()) - pos;
    if (remaining < 0 || pos < 0) RecordError(record, pos);
    if (remaining == 0) {
      pos = 0;
      if (record->Continue) {
        record = record->Continue.get();
        continue;
      }
      if (!loader) RecordError(record, static_cast<int64_t>(record->Data.size()));
      std::unique_ptr<TxBaseRecord> loaded = loader->LoadxBaseRecord();
      if (!loaded) RecordError(record, static_cast<int64_t>(record->Data.size()));
      // A continuation loaded here must repeat the id of the record it extends. The new link keeps
      // that id, so the same test works for the one after it.
      if (loaded->Id != record->Id) RecordError(loaded.get(), 0);
      auto next = std::make_unique<TContinueRecord>(loaded->Id, std::move(loaded->Data));
      // The raw pointer is taken before the move empties `next`. The chain then owns the link,
      // which lives as long as the record it hangs from.
      TContinueRecord* raw = next.get();
      record->Continue = std::move(next);
      record = raw;
      // Each picture record repeats its own future-record header before the data goes on.
      if (raw->Id == BiffId::kHfPicture) pos = 14;
      // The next pass measures the new record: an empty one leads on to another, and a picture
      // record shorter than its header makes `remaining` negative and raises error 14.
      continue;
    }
    const int64_t take = std::min(size, remaining);
    // Skipping with a null `dest` still advances position and counters, so it crosses records just
    // as reading does.
    if (dest) std::memcpy(dest + offset, record->Data.data() + pos, static_cast<size_t>(take));
    pos += static_cast<int32_t>(take);
    offset += take;
    size -= take;
  }
}

int64_t StrOps::GetStrLen(bool length16Bit, TByteSpan data, int32_t pos, bool useCount,
                          int32_t count) {
  // Only the header has to be present. The characters, runs and far-east block are counted from it
  // without being compared with the data, so the result may reach beyond the end.
  return StrTotal(ReadStrHeader(length16Bit, data, pos, useCount, count, true));
}

int64_t StrOps::GetSimpleString(bool length16Bit, TByteSpan data, int32_t pos, bool useCount,
                                int32_t count, UString& text) {
  text.clear();
  const TStrHeader h = ReadStrHeader(length16Bit, data, pos, useCount, count, false);
  // Without an option byte the width is unknown, so the text stays empty and just the count bytes
  // are reported.
  if (!h.HasFlags) return h.HeaderBytes;
  const bool wide = (h.Flags & kStrWide) != 0;
  const int64_t start = pos + h.HeaderBytes;
  const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(data.size()) - start);
  const int64_t bytes = std::min(available, h.Count * (wide ? 2 : 1));
  // The test also covers a negative count supplied by the caller. The size returned below is the
  // full declared one, even when the text was cut.
  if (bytes > 0) AppendChars(data.data() + start, bytes, wide, text);
  return StrTotal(h);
}

void StrOps::ReadStr(TxBaseRecord*& record, int32_t& pos, UString& text, int32_t charCount,
                     uint8_t& optionFlags, uint8_t flags) {
  bool wide = (flags & kStrWide) != 0;
  if (charCount > 0) {
    // The cap keeps a huge count from reserving memory before the data has shown that it holds
    // that many characters.
    text.reserve(std::min<size_t>(static_cast<size_t>(charCount), 0x10000));
  }
  // `charCount` is the length `text` must reach, including characters it held on entry; the text
  // is not cleared here.
  while (static_cast<int64_t>(text.size()) < charCount) {
    if (!record) RecordError();
    const int64_t remaining = static_cast<int64_t>(record->Data.size()) - pos;
    if (remaining < 0 || pos < 0) RecordError(record, pos);
    if (remaining == 0) {
      if (!record->Continue) RecordError(record, pos);
      record = record->Continue.get();
      // Every continuation of characters restates the width of the characters it holds.
      if (record->Data.empty()) RecordError(record, 0);
      wide = (record->Data[0] & kStrWide) != 0;
      // Skips the option byte. A continuation holding nothing else is used up at once, and the
      // loop goes on to the next.
      pos = 1;
      if (wide && !(optionFlags & kStrWide)) optionFlags = flags | kStrWide;
      continue;
    }
    const int64_t charBytes = wide ? 2 : 1;
    const int64_t needed = (charCount - static_cast<int64_t>(text.size())) * charBytes;
    int64_t take = std::min(remaining, needed);
    // Wide characters are taken whole: with 5 bytes left and 8 needed, 4 are read, and the next
    // pass finds 1 byte and raises the error.
    take -= take % charBytes;
    if (take == 0) RecordError(record, pos);  // half a 16-bit character at a record's end
    AppendChars(record->Data.data() + pos, take, wide, text);
    pos += static_cast<int32_t>(take);
  }
}

bool StrOps::CompressUnicode(UStringView text, TMutableByteSpan dest, int64_t destPos) {
  // Space for the whole text is checked first, one byte per character, so nothing is written when
  // it does not fit.
  if (destPos < 0 || static_cast<uint64_t>(destPos) + text.size() > dest.size()) {
    TVzMessages::ThrowException(VzErr::InternalError);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0xFF) return false;
    dest[static_cast<size_t>(destPos) + i] = static_cast<uint8_t>(text[i]);
  }
  return true;
}

bool StrOps::CompressBestUnicode(UStringView text, TMutableByteSpan dest, int64_t destPos) {
  if (destPos < 0 || static_cast<uint64_t>(destPos) + text.size() > dest.size()) {
    TVzMessages::ThrowException(VzErr::InternalError);
  }
  bool all = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool fits = text[i] <= 0xFF;
    all = all && fits;
    // Goes on after a misfit so the whole length is filled, keeping each character at its own
    // index.
    dest[static_cast<size_t>(destPos) + i] = fits ? static_cast<uint8_t>(text[i]) : uint8_t{'?'};
  }
  return all;
}

bool StrOps::IsWide(UStringView text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
}

void StrOps::UnCompressUnicode(TByteSpan data, int64_t pos, int64_t count, UString& text) {
  text.clear();
  // A position or count outside the data gives empty text, not an error.
  if (pos < 0 || count <= 0 || pos >= static_cast<int64_t>(data.size())) return;
  count = std::min(count, static_cast<int64_t>(data.size()) - pos);
  AppendChars(data.data() + pos, count, false, text);
}

void StrOps::GetBiff5String(bool length16Bit, TByteSpan data, int32_t pos,
                            const TEncoding* encoding, UString& text) {
  if (!encoding) {
    GetSimpleString(length16Bit, data, pos, false, 0, text);
    return;
  }
  const int32_t n = length16Bit ? 2 : 1;
  if (pos < 0 || static_cast<size_t>(pos) + static_cast<size_t>(n) > data.size()) RecordError();
  // This counts bytes, not characters; in a multi-byte encoding the text can come out shorter.
  const int32_t count = length16Bit ? BitConverter::ToUInt16(data, pos) : data[pos];
  GetBiff5String(data, pos + n, count, encoding, text);
}

void StrOps::GetBiff5String(TByteSpan data, int32_t pos, int32_t count, const TEncoding* encoding,
                            UString& text) {
  text.clear();
  if (pos < 0 || count <= 0 || static_cast<size_t>(pos) >= data.size()) return;
  const int32_t bytes = std::min<int32_t>(count, static_cast<int32_t>(data.size()) - pos);
  if (!encoding) {
    // Unlike the overload that reads its own count, this path expects no option byte: each byte
    // simply becomes one character.
    UnCompressUnicode(data, pos, bytes, text);
    return;
  }
  const uint8_t* start = data.data() + pos;
  // The first call sizes the buffer and the second fills it. The final resize trims the text to
  // what was really written, and a negative result counts as empty.
  const int32_t chars = TVzEncoding::GetCharCountX(*encoding, start, bytes);
  text.resize(static_cast<size_t>(std::max(chars, 0)));
  const int32_t written = TVzEncoding::GetCharsX(*encoding, start, bytes, text.data(), chars);
  text.resize(static_cast<size_t>(std::max(written, 0)));
}

bool XlsTokens::Is_tk_Operand(int32_t token) {
  // Folds the two higher token classes onto the lowest, so one set of ranges serves all three:
  // 0x44 and 0x64 both become 0x24. Values outside the folded ranges, such as 0x5E, stay as they
  // are and match nothing below.
  int32_t t = token;
  if (t >= 0x40 && t <= 0x5D) {
    t -= 0x20;
  } else if (t >= 0x60 && t <= 0x7D) {
    t -= 0x40;
  }
  return t == 0x20 || (t >= 0x23 && t <= 0x25) || (t >= 0x2A && t <= 0x2D) ||
         (t >= 0x39 && t <= 0x3D);
}
