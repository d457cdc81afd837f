#include "workbook/model/sheet/XlsHyperlink.h"

#include <algorithm>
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

// The class id every HLINK record names for its link object.
constexpr std::array<uint8_t, 16> kLinkObject = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr uint32_t kIsAbsolute = 0x0002;
constexpr uint32_t kLinkStreamVersion = 2;
// The values a file moniker writes where a server would end and for its version.
constexpr uint16_t kFileMonikerEndServer = 0xFFFF;
constexpr uint16_t kFileMonikerVersion = 0xDEAD;
constexpr uint16_t kFileMonikerKeyValue = 3;

void PutU16(TBytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(TBytes& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

void PutUtf16(TBytes& out, UStringView text) {
  for (const char16_t c : text) PutU16(out, c);
}

/// A counted string as ReadCountedString reads it.
void PutCountedString(TBytes& out, UStringView text) {
  PutU32(out, static_cast<uint32_t>(text.size() + 1));
  PutUtf16(out, text);
  PutU16(out, 0);
}

/// Whether `target` starts with a URL scheme ("https:", "mailto:"): two or more letters, digits,
/// '+', '-' or '.' after a first letter, then ':'. A drive letter ("C:") is no scheme.
bool HasScheme(UStringView target) {
  const auto isLetter = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  };
  if (target.empty() || !isLetter(target[0])) return false;
  for (size_t i = 1; i < target.size(); ++i) {
    const char16_t c = target[i];
    if (c == u':') return i >= 2;
    if (!isLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
      return false;
  }
  return false;
}

void PutUrlMoniker(TBytes& out, UStringView url) {
  out.insert(out.end(), kUrlMoniker.begin(), kUrlMoniker.end());
  PutU32(out, static_cast<uint32_t>((url.size() + 1) * 2));
  PutUtf16(out, url);
  PutU16(out, 0);
}

/// A file moniker of `path`: its leading "..\" (or "../") counted as levels up, the rest with
/// backslashes; the 8-bit path holds its ASCII characters, and a path with others carries its
/// UTF-16 form too.
void PutFileMoniker(TBytes& out, UStringView path) {
  uint16_t levelsUp = 0;
  while (path.size() >= 3 && path[0] == u'.' && path[1] == u'.' &&
         (path[2] == u'\\' || path[2] == u'/') && levelsUp < 0xFFFF) {
    path.remove_prefix(3);
    ++levelsUp;
  }
  UString rest(path);
  bool ascii = true;
  for (char16_t& c : rest) {
    if (c == u'/') c = u'\\';
    if (c >= 0x80) ascii = false;
  }
  out.insert(out.end(), kFileMoniker.begin(), kFileMoniker.end());
  PutU16(out, levelsUp);
  PutU32(out, static_cast<uint32_t>(rest.size() + 1));
  for (const char16_t c : rest) out.push_back(c < 0x80 ? static_cast<uint8_t>(c) : uint8_t{'?'});
  out.push_back(0);
  PutU16(out, kFileMonikerEndServer);
  PutU16(out, kFileMonikerVersion);
  out.insert(out.end(), 16 + 4, 0);  // reserved
  if (ascii) {
    PutU32(out, 0);
    return;
  }
  const auto bytes = static_cast<uint32_t>(rest.size() * 2);
  PutU32(out, bytes + 6);
  PutU32(out, bytes);
  PutU16(out, kFileMonikerKeyValue);
  PutUtf16(out, rest);
}

void PutRange(TBytes& out, const TXlsCellRange& range) {
  PutU16(out, static_cast<uint32_t>(range.Top));
  PutU16(out, static_cast<uint32_t>(range.Bottom));
  PutU16(out, static_cast<uint32_t>(range.Left));
  PutU16(out, static_cast<uint32_t>(range.Right));
}

bool SameClassId(TByteSpan id, const std::array<uint8_t, 16>& known) {
  return VzUtils::CompareMem(id, 0, TByteSpan(known), 0, 16);
}

}  // namespace

namespace {

/// The link object after its class id: the stream version, the flags, then what they say is
/// there. `locationAt` (when given) gets the offset in `data` of the location's counted string.
bool ReadLinkBody(TByteSpan data, size_t skip, THyperlinkInfo& info, size_t* locationAt) {
  try {
    TVzByteReader reader(data);
    reader.Skip(skip);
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
    if (flags & kHasLocation) {
      if (locationAt) *locationAt = reader.Position();
      info.Location = ReadCountedString(reader);
    }
    if (flags & kHasGuid) reader.Skip(16);
    if (flags & kHasCreationTime) reader.Skip(8);
    return !info.Target.empty() || !info.Location.empty();
  } catch (const std::exception&) {
    return false;  // cut short: the link cannot be stated
  }
}

}  // namespace

bool THyperlinkReader::ReadLink(TByteSpan data, THyperlinkInfo& info, size_t* locationAt) {
  if (locationAt) *locationAt = 0;
  if (data.size() < kRangeSize) return false;
  TVzByteReader reader(data);
  const int32_t top = reader.ReadU16();
  const int32_t bottom = reader.ReadU16();
  const int32_t left = reader.ReadU16();
  const int32_t right = reader.ReadU16();
  if (bottom < top || right < left) return false;
  info.Range = TXlsCellRange::Create(top, left, bottom, right);
  return ReadLinkBody(data, kRangeSize + kClassIdSize, info, locationAt);
}

bool THyperlinkReader::ReadLinkObject(TByteSpan data, THyperlinkInfo& info) {
  // Written with its class id, as a record holds it; taken without one too.
  const bool named = data.size() >= kClassIdSize && SameClassId(data, kLinkObject);
  return ReadLinkBody(data, named ? kClassIdSize : 0, info, nullptr);
}

void THyperlinkReader::ReadPackageTarget(UStringView target, THyperlinkInfo& info) {
  const size_t hash = target.find(u'#');
  if (hash == UStringView::npos || (hash > 0 && HasScheme(target))) {
    info.Target = LinkTargetOfPackage(target);
    info.Location.clear();
    return;
  }
  info.Target = LinkTargetOfPackage(target.substr(0, hash));
  info.Location = UString(target.substr(hash + 1));
}

UString THyperlinkReader::LinkTargetOfPackage(UStringView target) {
  // A URL moniker keeps the URL as written; a file moniker names the file itself, so "%20"
  // there would name a file that does not exist.
  if (HasScheme(target)) return UString(target);
  UString name = rtl::DecodePercentEscapes(target);
  std::replace(name.begin(), name.end(), u'/', u'\\');
  return name;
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

TBytes THyperlinkWriter::LinkObject(const THyperlinkInfo& link) {
  TBytes data;
  if (link.Target.empty() && link.Location.empty()) return data;
  data.insert(data.end(), kLinkObject.begin(), kLinkObject.end());
  PutU32(data, kLinkStreamVersion);
  const bool url = HasScheme(link.Target);
  const bool absolute = url || (link.Target.size() >= 2 &&
                                (link.Target[1] == u':' || link.Target.starts_with(u"\\\\")));
  uint32_t flags = 0;
  if (!link.Target.empty()) flags |= kHasMoniker | (absolute ? kIsAbsolute : 0);
  if (!link.Location.empty()) flags |= kHasLocation;
  if (!link.Display.empty()) flags |= kHasDisplayName;
  PutU32(data, flags);
  if (!link.Display.empty()) PutCountedString(data, link.Display);
  if (!link.Target.empty()) {
    if (url)
      PutUrlMoniker(data, link.Target);
    else
      PutFileMoniker(data, link.Target);
  }
  if (!link.Location.empty()) PutCountedString(data, link.Location);
  return data;
}

UString THyperlinkWriter::PackageTarget(const THyperlinkInfo& link) {
  if (link.Location.empty()) return PackageLinkTarget(link.Target);
  return PackageLinkTarget(link.Target) + u'#' + link.Location;
}

UString THyperlinkWriter::PackageLinkTarget(UStringView target) {
  if (HasScheme(target)) return UString(target);
  UString escaped = rtl::EncodePercentEscapes(target);
  // A relative path is a relative URI, with slashes; an absolute Windows path stays one, which
  // is what readers of such targets take.
  const bool windowsPath = (target.size() >= 2 && target[1] == u':') || target.starts_with(u"\\\\");
  if (!windowsPath) std::replace(escaped.begin(), escaped.end(), u'\\', u'/');
  return escaped;
}

std::vector<TRecordPtr<TxBaseRecord>> THyperlinkWriter::Records(const THyperlinkInfo& link) {
  std::vector<TRecordPtr<TxBaseRecord>> records;
  const TXlsCellRange& r = link.Range;
  if (r.IsNull() || r.Top < 0 || r.Left < 0 || r.Bottom < r.Top || r.Right < r.Left ||
      r.Bottom > 0xFFFF || r.Right > 0xFFFF || (link.Target.empty() && link.Location.empty()))
    return records;
  TBytes data;
  PutRange(data, r);
  const TBytes object = LinkObject(link);
  data.insert(data.end(), object.begin(), object.end());
  if (data.size() > kMaxRecordData) return records;
  records.emplace_back(new TxBaseRecord(BiffId::kHLink, std::move(data)));
  if (link.Tooltip.empty()) return records;
  TBytes tip;
  PutU16(tip, BiffId::kHLinkTooltip);
  PutRange(tip, r);
  PutUtf16(tip, link.Tooltip);
  PutU16(tip, 0);
  if (tip.size() <= kMaxRecordData)
    records.emplace_back(new TxBaseRecord(BiffId::kHLinkTooltip, std::move(tip)));
  return records;
}

std::vector<THyperlinkMarks::TMark> THyperlinkMarks::Read(const THLinkList& list,
                                                          const TFormulaContext& formulas,
                                                          int32_t sheetIndex) {
  std::vector<TMark> marks;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    TxBaseRecord* record = list.Get_Item(i);
    THyperlinkInfo info;
    if (!record || record->Id != BiffId::kHLink ||
        !THyperlinkReader::ReadLink(record->Data, info) || !info.Target.empty() ||
        info.Location.empty())
      continue;
    TKeptFormula place = TKeptFormulaText::ParsePlace(info.Location, formulas, sheetIndex);
    if (place.Tokens) marks.push_back(TMark{record, std::move(place)});
  }
  return marks;
}

void THyperlinkMarks::Write(const std::vector<TMark>& marks, const TFormulaContext& formulas) {
  for (const TMark& mark : marks) {
    const std::optional<UString> text = TKeptFormulaText::EditedText(mark.Place, formulas);
    if (!text) continue;
    TBytes& data = mark.Record->Data;
    THyperlinkInfo info;
    size_t at = 0;
    if (!THyperlinkReader::ReadLink(data, info, &at) || at == 0) continue;
    TVzByteReader counter(TByteSpan(data).subspan(at));
    const size_t oldSize = 4 + size_t{counter.ReadU32()} * 2;  // ReadLink found it all there
    TBytes counted;
    PutCountedString(counted, *text);
    if (data.size() - oldSize + counted.size() > THyperlinkWriter::kMaxRecordData) continue;
    TBytes rewritten(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
    rewritten.insert(rewritten.end(), counted.begin(), counted.end());
    rewritten.insert(rewritten.end(), data.begin() + static_cast<std::ptrdiff_t>(at + oldSize),
                     data.end());
    data = std::move(rewritten);
  }
}

void THyperlinkMarks::Edit(const THLinkList& list, const TFormulaContext& formulas,
                           int32_t sheetIndex, const std::function<void(TParsedTokenList&)>& edit) {
  if (list.IsEmpty()) return;
  std::vector<TMark> marks = Read(list, formulas, sheetIndex);
  for (TMark& mark : marks) {
    const TParsedTokenList before = *mark.Place.Tokens;
    edit(*mark.Place.Tokens);
    mark.Place.Edited = !(*mark.Place.Tokens == before);
  }
  Write(marks, formulas);
}
