#include "workbook/xlsx/drawings/XlsxOleEmbeddings.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "rtl/Encoding.h"
#include "rtl/Streams.h"
#include "workbook/core/VzByteWriter.h"
#include "workbook/core/VzBytes.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

/// A class id as the fields of its text: 32, 16 and 16 bits, then eight bytes.
struct TOleClassId {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};
};

/// A class of package documents: the class name an object's record and CompObj stream give, the
/// class id its storage carries, and the part a package holds such a document in.
struct TPackageClass {
  std::u16string_view ProgId;
  TOleClassId ClassId;
  std::u16string_view Extension;
  std::u16string_view ContentType;
};

constexpr std::array<uint8_t, 8> kOleStandardTail = {0xC0, 0, 0, 0, 0, 0, 0, 0x46};

// The classes of the package documents the programs of one office suite register for embedding.
constexpr TPackageClass kPackageClasses[] = {
    {u"Word.Document.12",
     {0xF4754C9B, 0x64F5, 0x4B40, {0x8A, 0xF4, 0x67, 0x97, 0x32, 0xAC, 0x06, 0x07}},
     u"docx",
     u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {u"Word.DocumentMacroEnabled.12",
     {0x18A06B6B, 0x2F3F, 0x4E2B, {0xA6, 0x11, 0x52, 0xBE, 0x63, 0x1B, 0x2D, 0x22}},
     u"docm",
     u"application/vnd.ms-word.document.macroEnabled.12"},
    {u"Excel.Sheet.12",
     {0x00020830, 0x0000, 0x0000, kOleStandardTail},
     u"xlsx",
     u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {u"Excel.SheetMacroEnabled.12",
     {0x00020832, 0x0000, 0x0000, kOleStandardTail},
     u"xlsm",
     u"application/vnd.ms-excel.sheet.macroEnabled.12"},
    {u"Excel.SheetBinaryMacroEnabled.12",
     {0x00020833, 0x0000, 0x0000, kOleStandardTail},
     u"xlsb",
     u"application/vnd.ms-excel.sheet.binary.macroEnabled.12"},
    {u"PowerPoint.Show.12",
     {0xCF4F55F4, 0x8F87, 0x4D47, {0x80, 0xBB, 0x58, 0x08, 0x16, 0x4B, 0xB3, 0xF8}},
     u"pptx",
     u"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {u"PowerPoint.ShowMacroEnabled.12",
     {0xDC020317, 0xE6E2, 0x4A62, {0xB9, 0xFA, 0xB3, 0xEF, 0xE1, 0x66, 0x26, 0xF4}},
     u"pptm",
     u"application/vnd.ms-powerpoint.presentation.macroEnabled.12"},
    {u"PowerPoint.Slide.12",
     {0x048EB43E, 0x2059, 0x422F, {0x95, 0xE0, 0x55, 0x7D, 0xA9, 0x60, 0x38, 0xAF}},
     u"sldx",
     u"application/vnd.openxmlformats-officedocument.presentationml.slide"},
};

/// The packager's class: an object of it holds a file as its native data.
constexpr std::u16string_view kPackagerProgId = u"Package";
constexpr TOleClassId kPackagerClassId{0x0003000C, 0x0000, 0x0000, kOleStandardTail};

constexpr uint8_t kZipSignature[] = {'P', 'K', 3, 4};

bool HasSignature(TByteSpan data, std::span<const uint8_t> signature) {
  return data.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), data.begin());
}

const TPackageClass* PackageClassOf(UStringView progId) {
  for (const TPackageClass& c : kPackageClasses)
    if (c.ProgId == progId) return &c;
  return nullptr;
}

void WriteClassId(TVzByteWriter& w, const TOleClassId& id) {
  w.U32(id.D1);
  w.U16(id.D2);
  w.U16(id.D3);
  for (const uint8_t b : id.D4) w.U8(b);
}

bool IsAscii(UStringView text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

/// Text as the single bytes of an ANSI string: characters outside ASCII become '?' (the
/// Unicode forms that follow hold them).
std::string AnsiOfText(UStringView text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t c : text) out.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

/// A string of ANSI bytes with its count (terminator included) before it, and its terminator.
void LengthPrefixedAnsi(TVzByteWriter& w, const std::string& text) {
  w.U32(static_cast<uint32_t>(text.size() + 1));
  w.Append(TByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  w.U8(0);
}

/// UTF-16 code units with their count before them; with `terminated`, a terminator too (and
/// counted).
void LengthPrefixedUnicode(TVzByteWriter& w, UStringView text, bool terminated) {
  w.U32(static_cast<uint32_t>(text.size() + (terminated ? 1 : 0)));
  for (const char16_t c : text) w.U16(c);
  if (terminated) w.U16(0);
}

void ZeroTerminatedAnsi(TVzByteWriter& w, const std::string& text) {
  w.Append(TByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  w.U8(0);
}

/// The CompObj stream: which class the object's data belongs to, its user type and class name
/// (the ANSI forms), and after their marker the Unicode forms, where the ANSI ones cannot hold
/// the names (empty otherwise).
constexpr uint32_t kCompObjUnicodeMarker = 0x71B239F4;
/// A clipboard format given by its registered number rather than by name.
constexpr uint32_t kClipboardFormatNumbered = 0xFFFFFFFF;
constexpr uint32_t kClipboardFormatNumberedMac = 0xFFFFFFFE;
constexpr size_t kCompObjHeaderSize = 28;  // byte order, version, reserved, class id

TBytes CompObjStream(const TOleClassId& classId, UStringView userType, UStringView progId) {
  constexpr uint32_t kHeaderMark = 0xFFFE0001;
  constexpr uint32_t kVersion = 0x00000A03;
  constexpr uint32_t kUnicodeMarker = kCompObjUnicodeMarker;
  TVzByteWriter w;
  w.U32(kHeaderMark);
  w.U32(kVersion);
  w.U32(0xFFFFFFFF);
  WriteClassId(w, classId);
  LengthPrefixedAnsi(w, AnsiOfText(userType));
  w.U32(0);  // no clipboard format
  LengthPrefixedAnsi(w, AnsiOfText(progId));
  w.U32(kUnicodeMarker);
  const bool unicode = !IsAscii(userType) || !IsAscii(progId);
  LengthPrefixedUnicode(w, unicode ? userType : UStringView(), unicode);
  w.U32(0);  // no Unicode clipboard format
  LengthPrefixedUnicode(w, unicode ? progId : UStringView(), unicode);
  return std::move(w.Bytes());
}

/// The units of a string with its count before it (`unitSize` bytes a unit), the count checked
/// against what remains; raises the reader's error when it runs past the end.
TByteSpan CompObjCountedUnits(TVzByteReader& r, size_t unitSize) {
  const uint32_t count = r.ReadU32();
  return r.ReadBytes(static_cast<size_t>(count) * unitSize);
}

/// Steps over a clipboard format: none, a registered number, or a name of `unitSize`-byte units.
void SkipCompObjClipboardFormat(TVzByteReader& r, size_t unitSize) {
  const uint32_t marker = r.ReadU32();
  if (marker == kClipboardFormatNumbered || marker == kClipboardFormatNumberedMac)
    r.Skip(4);
  else
    r.Skip(static_cast<size_t>(marker) * unitSize);
}

/// A name of single bytes (read as Western text) without the terminator and what follows it.
UString CompObjAnsiName(TByteSpan bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return rtl::DecodeText(TByteSpan(bytes.begin(), end), rtl::TextEncoding::Ansi, false);
}

/// A name of UTF-16 units without the terminator and what follows it.
UString CompObjUnicodeName(TByteSpan bytes) {
  UString out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

/// The `\x01Ole` stream of an embedded (not linked) object.
TBytes OleStream() {
  constexpr uint32_t kVersion = 0x02000001;
  TVzByteWriter w;
  w.U32(kVersion);
  for (int i = 0; i < 4; ++i) w.U32(0);  // flags, update option, reserved, no moniker
  return std::move(w.Bytes());
}

/// The packaged file's native data: its label, source and temporary paths (the file name for
/// each here) and its bytes, behind the count of what follows. A name the ANSI forms cannot
/// hold follows the bytes again in UTF-16, as the temporary path, the label and the source.
TBytes NativeStream(TByteSpan data, UStringView fileName) {
  constexpr uint16_t kPackagedFile = 2;
  constexpr uint16_t kEmbeddedFile = 3;
  const std::string ansi = AnsiOfText(fileName);
  TVzByteWriter w;
  w.U16(kPackagedFile);
  ZeroTerminatedAnsi(w, ansi);  // the label
  ZeroTerminatedAnsi(w, ansi);  // where it came from
  w.U16(0);
  w.U16(kEmbeddedFile);
  LengthPrefixedAnsi(w, ansi);  // where it is unpacked
  w.U32(static_cast<uint32_t>(data.size()));
  w.Append(data);
  if (!IsAscii(fileName))
    for (int i = 0; i < 3; ++i) LengthPrefixedUnicode(w, fileName, false);
  TVzByteWriter out;
  out.U32(static_cast<uint32_t>(w.Bytes().size()));
  out.Append(w.Bytes());
  return std::move(out.Bytes());
}

/// The file name a part name ends with ("/xl/embeddings/report.pdf" gives "report.pdf").
UString PartFileName(UStringView partName) {
  const size_t slash = partName.find_last_of(u'/');
  const UStringView name = slash == UStringView::npos ? partName : partName.substr(slash + 1);
  return name.empty() ? UString(u"embedded.bin") : UString(name);
}

TBytes CompoundFile(const std::vector<TOle2NewEntry>& entries, const TOleClassId& classId) {
  // The root entry's class id, which the storage made of the file takes.
  TVzByteWriter id;
  WriteClassId(id, classId);
  TBytes root(Ole2DirOfs::EntrySize, 0);
  std::copy(id.Bytes().begin(), id.Bytes().end(), root.begin() + Ole2DirOfs::Clsid);
  rtl::TMemoryStream out;
  TOle2File::WriteNew(out, entries, root);
  return std::move(out.Bytes());
}

}  // namespace

TBytes TXlsxOleEmbeddings::StorageOf(TByteSpan data, UStringView partName, UString& progId) {
  if (HasSignature(data, TOle2Header::kSignature)) return TBytes(data.begin(), data.end());
  std::vector<TOle2NewEntry> entries;
  if (HasSignature(data, kZipSignature)) {
    const TPackageClass* known = PackageClassOf(progId);
    const TOleClassId classId = known ? known->ClassId : TOleClassId{};
    entries.emplace_back(
        u"\x01"
        u"CompObj",
        false, -1, CompObjStream(classId, progId, progId));
    entries.emplace_back(u"\x01Ole", false, -1, OleStream());
    entries.emplace_back(u"Package", false, -1, TBytes(data.begin(), data.end()));
    return CompoundFile(entries, classId);
  }
  progId = UString(kPackagerProgId);
  entries.emplace_back(
      u"\x01"
      u"CompObj",
      false, -1, CompObjStream(kPackagerClassId, kPackagerProgId, kPackagerProgId));
  entries.emplace_back(u"\x01Ole", false, -1, OleStream());
  entries.emplace_back(u"\x01Ole10Native", false, -1, NativeStream(data, PartFileName(partName)));
  return CompoundFile(entries, kPackagerClassId);
}

std::optional<TXlsxOleEmbeddings::TPackageDocument> TXlsxOleEmbeddings::PackageOf(
    const TBytes& storage, UStringView progId) {
  const TPackageClass* known = PackageClassOf(progId);
  if (!known || !HasSignature(storage, TOle2Header::kSignature)) return std::nullopt;
  try {
    rtl::TMemoryStream image(storage);
    TOle2File ole(image, true);
    if (ole.NotXls() || !ole.SelectStream(u"Package", true)) return std::nullopt;
    TBytes data = ole.ReadAll();
    if (!HasSignature(data, kZipSignature)) return std::nullopt;
    return TPackageDocument{std::move(data), UString(known->ContentType),
                            UString(known->Extension)};
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;  // a storage that does not read goes to the package whole
  }
}

UString TXlsxOleEmbeddings::ClassNameOf(const TBytes& storage) {
  if (!HasSignature(storage, TOle2Header::kSignature)) return {};
  try {
    rtl::TMemoryStream image(storage);
    TOle2File ole(image, true);
    if (ole.NotXls() || !ole.SelectStream(u"\x01"
                                          u"CompObj",
                                          true))
      return {};
    const TBytes data = ole.ReadAll();
    TVzByteReader r(data);
    r.Skip(kCompObjHeaderSize);
    (void)CompObjCountedUnits(r, 1);  // the user type
    SkipCompObjClipboardFormat(r, 1);
    const UString ansi = CompObjAnsiName(CompObjCountedUnits(r, 1));
    // Older writers stop after the ANSI forms; the Unicode forms, where they follow, hold the
    // name whole.
    if (r.Remaining() < 4 || r.ReadU32() != kCompObjUnicodeMarker) return ansi;
    (void)CompObjCountedUnits(r, 2);
    SkipCompObjClipboardFormat(r, 2);
    const UString unicode = CompObjUnicodeName(CompObjCountedUnits(r, 2));
    return unicode.empty() ? ansi : unicode;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};  // a storage or stream that does not read names no class
  }
}
