#include "workbook/model/sheet/XlsHyperlink.h"

#include <array>
#include <exception>

#include "rtl/Encoding.h"
#include "workbook/core/VzBytes.h"

namespace {

// Flags of the link object after the record's range and class id.
constexpr uint32_t kHasMoniker = 0x0001;
constexpr uint32_t kHasLocation = 0x0008;
constexpr uint32_t kHasDisplayName = 0x0010;
constexpr uint32_t kHasGuid = 0x0020;
constexpr uint32_t kHasCreationTime = 0x0040;
constexpr uint32_t kHasFrameName = 0x0080;
constexpr uint32_t kMonikerSavedAsString = 0x0100;

constexpr size_t kRangeSize = 8;
constexpr size_t kClassIdSize = 16;

// Class ids of the two monikers that hold a plain target, as stored (little-endian fields).
constexpr std::array<uint8_t, 16> kUrlMoniker = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::array<uint8_t, 16> kFileMoniker = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

/// UTF-16 text up to its first null character (or the end).
UString Utf16UpToNull(TByteSpan bytes) {
  UString text =
      rtl::DecodeText(bytes.first(bytes.size() & ~size_t{1}), rtl::TextEncoding::Utf16LE, false);
  const size_t end = text.find(u'\0');
  if (end != UString::npos) text.resize(end);
  return text;
}

/// A counted string: its length in characters (the closing null included), then the characters.
UString ReadCountedString(TVzByteReader& reader) {
  const uint32_t chars = reader.ReadU32();
  if (chars > reader.Remaining() / 2) throw std::out_of_range("hyperlink text");
  return Utf16UpToNull(reader.ReadBytes(size_t{chars} * 2));
}

/// A URL moniker: the byte length of what follows, then the URL (null-terminated; later bytes,
/// when the length says there are some, are not needed).
UString ReadUrlMoniker(TVzByteReader& reader) {
  const uint32_t size = reader.ReadU32();
  if (size > reader.Remaining()) throw std::out_of_range("hyperlink URL");
  return Utf16UpToNull(reader.ReadBytes(size));
}

/// A file moniker: the levels up, the 8-bit path, and (when the path is not plain 8-bit text)
/// its UTF-16 form, which then wins.
UString ReadFileMoniker(TVzByteReader& reader) {
  const uint16_t levelsUp = reader.ReadU16();
  const uint32_t ansiSize = reader.ReadU32();
  if (ansiSize > reader.Remaining()) throw std::out_of_range("hyperlink path");
  TByteSpan ansi = reader.ReadBytes(ansiSize);
  for (size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] == 0) {
      ansi = ansi.first(i);
      break;
    }
  }
  UString path = rtl::DecodeText(ansi, rtl::TextEncoding::Ansi, false);
  reader.Skip(2 + 2 + 16 + 4);  // end server, version, reserved
  const uint32_t extraSize = reader.ReadU32();
  if (extraSize > 0) {
    const uint32_t unicodeSize = reader.ReadU32();
    reader.Skip(2);  // key value
    if (unicodeSize > reader.Remaining()) throw std::out_of_range("hyperlink path");
    path = Utf16UpToNull(reader.ReadBytes(unicodeSize));
  }
  UString prefix;
  for (uint16_t i = 0; i < levelsUp; ++i) prefix += u"..\\";
  return prefix + path;
}

bool SameClassId(TByteSpan id, const std::array<uint8_t, 16>& known) {
  return VzUtils::CompareMem(id, 0, TByteSpan(known), 0, 16);
}

}  // namespace

bool THyperlinkReader::ReadLink(TByteSpan data, THyperlinkInfo& info) {
  try {
    TVzByteReader reader(data);
    const int32_t top = reader.ReadU16();
    const int32_t bottom = reader.ReadU16();
    const int32_t left = reader.ReadU16();
    const int32_t right = reader.ReadU16();
    if (bottom < top || right < left) return false;
    info.Range = TXlsCellRange::Create(top, left, bottom, right);
    reader.Skip(kClassIdSize);
    reader.Skip(4);  // stream version
    const uint32_t flags = reader.ReadU32();
    if (flags & kHasDisplayName) info.Display = ReadCountedString(reader);
    if (flags & kHasFrameName) ReadCountedString(reader);
    if (flags & kHasMoniker) {
      if (flags & kMonikerSavedAsString) {
        info.Target = ReadCountedString(reader);
      } else {
        const TByteSpan classId = reader.ReadBytes(kClassIdSize);
        if (SameClassId(classId, kUrlMoniker))
          info.Target = ReadUrlMoniker(reader);
        else if (SameClassId(classId, kFileMoniker))
          info.Target = ReadFileMoniker(reader);
        else
          return false;  // composite and item monikers name no single target
      }
    }
    if (flags & kHasLocation) info.Location = ReadCountedString(reader);
    if (flags & kHasGuid) reader.Skip(16);
    if (flags & kHasCreationTime) reader.Skip(8);
    return !info.Target.empty() || !info.Location.empty();
  } catch (const std::exception&) {
    return false;  // cut short: the link cannot be stated
  }
}

bool THyperlinkReader::ReadTooltip(TByteSpan data, UString& tooltip) {
  constexpr size_t kHead = 2 + kRangeSize;  // record id repeated, then the range
  if (data.size() <= kHead) return false;
  tooltip = Utf16UpToNull(data.subspan(kHead));
  return !tooltip.empty();
}

std::vector<THyperlinkInfo> THyperlinkReader::ReadAll(const THLinkList& list) {
  std::vector<THyperlinkInfo> links;
  bool lastRead = false;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    const TxBaseRecord* record = list.Get_Item(i);
    if (!record) continue;
    if (record->Id == BiffId::kHLink) {
      THyperlinkInfo info;
      lastRead = ReadLink(record->Data, info);
      if (lastRead) links.push_back(std::move(info));
    } else if (record->Id == BiffId::kHLinkTooltip && lastRead) {
      ReadTooltip(record->Data, links.back().Tooltip);
    }
  }
  return links;
}
