/*
 * Rewrites the 8-bit texts and several records of the older spreadsheet formats in BIFF8 layout,
 * and queues finished records for the workbook model. Reading a text checks its length field,
 * turns the character count into bytes with ByteLength, checks again and then decodes. Writing
 * cuts the text to what its length field can count and stores one or two bytes per character.
 * ConvertTextRecord combines the two for records that carry text, and changes its result only when
 * it succeeds. TOldRecordSource is the delivery side: a first-in, first-out queue that calls the
 * derived class's Fill when it runs dry.
 */
#include "workbook/xls/XlsOldFormats.h"

#include <algorithm>

#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsRecordIds.h"

TEncoding XlsOldFormats::CodePageEncoding(int32_t codePage) {
  uint32_t page = static_cast<uint32_t>(codePage);
  switch (codePage) {
    case 367:
      page = 20127;  // US-ASCII
      break;
    case 1200:
      page = 1200;
      break;
    case 32768:
      page = 10000;
      break;
    case 32769:
      page = 1252;
      break;
    default:
      break;
  }
  const TEncoding encoding{page};
  // Converting one letter makes an unsupported code page show up here, where a fallback is still
  // possible, rather than at the first text read.
  try {
    const uint8_t probe = 'A';
    TVzEncoding::GetCharCountX(encoding, &probe, 1);
  } catch (const EEncodingError&) {
    return TEncoding::Default();
  }
  return encoding;
}

int32_t XlsOldFormats::CharSetCodePage(int32_t charSet) {
  switch (charSet) {
    case 128:
      return 932;  // Shift JIS
    case 129:
      return 949;  // Hangul
    case 134:
      return 936;  // GB 2312
    case 136:
      return 950;  // Big5
    case 161:
      return 1253;  // Greek
    case 162:
      return 1254;  // Turkish
    case 177:
      return 1255;  // Hebrew
    case 178:
      return 1256;  // Arabic
    case 186:
      return 1257;  // Baltic
    case 204:
      return 1251;  // Cyrillic
    case 238:
      return 1250;  // Central European
    default:
      return 0;
  }
}

size_t XlsOldFormats::ByteLength(const TEncoding& encoding, TByteSpan data, size_t start,
                                 size_t count) {
  auto isLead = [&](uint8_t b) {
    switch (encoding.CodePage) {
      case 932:  // Shift JIS
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
      case 936:
      case 949:
      case 950:
        return b >= 0x81 && b <= 0xFE;
      default:
        return false;
    }
  };
  if (encoding.CodePage == 1200) return 2 * count;
  size_t pos = start;
  for (size_t i = 0; i < count; ++i) {
    // Past the end each remaining character counts as one byte, so the result exceeds what the
    // data holds and the check in ReadString fails. In code page 932 the bytes 83 41 42 (hex) with
    // a count of 2 give 3: 83 is a lead byte and takes 41 with it, then 42 takes one.
    if (pos >= data.size()) return pos - start + (count - i);
    pos += isLead(data[pos]) ? 2 : 1;
  }
  return pos - start;
}

UString XlsOldFormats::Decode(TByteSpan bytes, const TEncoding& encoding) {
  UString text;
  StrOps::GetBiff5String(bytes, 0, static_cast<int32_t>(bytes.size()), &encoding, text);
  return text;
}

void XlsOldFormats::Need(uint16_t id, TByteSpan data, size_t size) {
  if (data.size() < size) ThrowRecordError(id, static_cast<int64_t>(data.size()));
}

UString XlsOldFormats::ReadString(uint16_t id, TByteSpan data, size_t pos, int32_t lengthBytes,
                                  const TEncoding& encoding, size_t* end) {
  // This check covers the length field before it is read; the text needs its own below, because
  // its size in bytes is known only after the lead bytes are counted.
  Need(id, data, pos + static_cast<size_t>(lengthBytes));
  const size_t count =
      lengthBytes == 1 ? data[pos] : static_cast<size_t>(data[pos] | (data[pos + 1] << 8));
  const size_t start = pos + static_cast<size_t>(lengthBytes);
  const size_t bytes = ByteLength(encoding, data, start, count);
  Need(id, data, start + bytes);
  if (end) *end = start + bytes;
  return Decode(data.subspan(start, bytes), encoding);
}

void XlsOldFormats::AppendBiff8Chars(TBytes& out, UStringView text) {
  const bool wide = StrOps::IsWide(text);
  // Even an empty text gets this byte, so a caller that wants nothing written for one must skip
  // the call, as Biff8Name does.
  out.push_back(wide ? 1 : 0);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    if (wide) out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

void XlsOldFormats::AppendBiff8String(TBytes& out, UStringView text, int32_t lengthBytes) {
  const size_t limit = lengthBytes == 1 ? 0xFF : 0xFFFF;
  // Cutting before the length is written keeps the count and the characters in step: 300
  // characters with a one-byte length become 255 of each.
  if (text.size() > limit) text = text.substr(0, limit);
  out.push_back(static_cast<uint8_t>(text.size()));
  if (lengthBytes == 2) out.push_back(static_cast<uint8_t>(text.size() >> 8));
  AppendBiff8Chars(out, text);
}

TBytes XlsOldFormats::Biff8Name(uint16_t options, uint8_t shortcut, UStringView name,
                                uint16_t sheet, const TBytes& expression,
                                const UString (&texts)[4]) {
  name = name.substr(0, 0xFF);
  // The fixed head is 14 bytes and holds every length; the name, the tokens and the texts follow
  // in that order.
  TBytes out = {static_cast<uint8_t>(options), static_cast<uint8_t>(options >> 8), shortcut,
                static_cast<uint8_t>(name.size())};
  // `expression` must hold at least these two bytes, which are split off here because the name
  // stands between them and the tokens.
  out.insert(out.end(), expression.begin(), expression.begin() + 2);  // the token length
  out.insert(out.end(), {0, 0, static_cast<uint8_t>(sheet), static_cast<uint8_t>(sheet >> 8)});
  for (const UString& t : texts)
    out.push_back(static_cast<uint8_t>(std::min<size_t>(t.size(), 0xFF)));
  AppendBiff8Chars(out, name);
  out.insert(out.end(), expression.begin() + 2, expression.end());
  for (const UString& t : texts)
    if (!t.empty()) AppendBiff8Chars(out, UStringView(t).substr(0, 0xFF));
  return out;
}

namespace {

void PutU16(TBytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// `count` must not exceed the size of `data`; callers make sure with Need first.
TBytes Head(const TBytes& data, size_t count) {
  return TBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

bool XlsOldFormats::ConvertTextRecord(uint16_t id, const TBytes& data, const TEncoding& encoding,
                                      TBytes& result) {
  switch (id) {
    case OldBiffId::kString: {
      TBytes out;
      XlsOldFormats::AppendBiff8String(out, XlsOldFormats::ReadString(id, data, 0, 2, encoding), 2);
      result = std::move(out);
      return true;
    }
    case OldBiffId::kStyle: {
      XlsOldFormats::Need(id, data, 2);
      if (BitConverter::ToUInt16(data, 0) & 0x8000) {  // a built-in style: no name
        result = data;
        return true;
      }
      TBytes out = Head(data, 2);
      // The length field grows from one byte to two, so the text has to be rewritten even when its
      // characters stay the same.
      XlsOldFormats::AppendBiff8String(out, XlsOldFormats::ReadString(id, data, 2, 1, encoding), 2);
      result = std::move(out);
      return true;
    }
    case OldBiffId::kWriteAccess: {
      TWriteAccessRecord access;
      // An empty record skips the setter and yields the data a new TWriteAccessRecord starts with.
      if (!data.empty()) access.Set_UserName(XlsOldFormats::ReadString(id, data, 0, 1, encoding));
      result = std::move(access.Data);
      return true;
    }
    case OldBiffId::kFileSharing: {
      XlsOldFormats::Need(id, data, 4);
      TBytes out = Head(data, 4);
      const UString user =
          data.size() >= 6 ? XlsOldFormats::ReadString(id, data, 4, 2, encoding) : UString();
      XlsOldFormats::AppendBiff8String(out, user, 2);
      result = std::move(out);
      return true;
    }
    case OldBiffId::kHeader:
    case OldBiffId::kFooter: {
      TBytes out;
      // An empty record stays empty instead of becoming a string of length zero.
      if (!data.empty())
        XlsOldFormats::AppendBiff8String(out, XlsOldFormats::ReadString(id, data, 0, 1, encoding),
                                         2);
      result = std::move(out);
      return true;
    }
    case OldBiffId::kWindow2: {
      XlsOldFormats::Need(id, data, 6);
      // Only the first six bytes carry over; whatever follows them is replaced by zeros up to the
      // 18 bytes of the BIFF8 form.
      TBytes out = Head(data, 6);
      out.resize(18, 0);
      out[6] = 0x40;  // grid lines in the automatic colour
      result = std::move(out);
      return true;
    }
    case OldBiffId::kColInfo: {
      XlsOldFormats::Need(id, data, 10);
      TBytes out = data;
      out[8] |= 0x02;
      result = std::move(out);
      return true;
    }
    case OldBiffId::kVPageBreaks:
    case OldBiffId::kHPageBreaks: {
      // One word per break becomes the position with the span of the other direction.
      const size_t count = data.size() >= 2 ? (data.size() - 2) / 2 : 0;
      TBytes out;
      // The count comes from the record's length, not from its own count word, so the reads below
      // stay inside the data: 7 bytes give (7 - 2) / 2 = 2 breaks, and the odd byte is dropped.
      PutU16(out, static_cast<uint32_t>(count));
      for (size_t i = 0; i < count; ++i) {
        PutU16(out, BitConverter::ToUInt16(data, static_cast<int64_t>(2 + 2 * i)));
        PutU16(out, 0);
        PutU16(out, 0xFF);
      }
      result = std::move(out);
      return true;
    }
    default:
      return false;
  }
}

TRecordPtr<TxBaseRecord> TOldRecordSource::NextRecord() {
  // Fill may return true without queuing anything, hence the loop. It must not return false after
  // queuing records, or the EOF would go out ahead of them.
  while (queue_.empty())
    if (!Fill()) return TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kEof, TBytes()));
  TRecordPtr<TxBaseRecord> next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

void TOldRecordSource::Emit(uint16_t id, TBytes data) {
  queue_.push_back(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
}
