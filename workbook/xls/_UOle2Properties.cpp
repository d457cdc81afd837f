#include "workbook/xls/_UOle2Properties.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "workbook/core/Convert.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

constexpr size_t kHeaderSize = 28;
constexpr size_t kSectionEntrySize = 20;
constexpr uint8_t kByteOrder[4] = {0xFE, 0xFF, 0x00, 0x00};
constexpr uint32_t kDefaultCodePage = 1252;
constexpr uint32_t kUnicodeCodePage = 1200;
/// A VARIANT holds a plain value; nesting deeper than this is damage, not data.
constexpr int kMaxVariantDepth = 4;

/// Little-endian reads from the selected stream of a compound file.
class TPropReader {
 public:
  explicit TPropReader(TOle2File& file) : file_(file), limit_(file.Get_Length()) {}
  int64_t Remaining() const { return limit_ - file_.Get_Position(); }
  int64_t Length() const { return file_.Get_Length(); }
  /// Reads past `limit` (at most the stream's end) count as reads past the end.
  void SetLimit(int64_t limit) { limit_ = std::min(limit, file_.Get_Length()); }
  /// Raises XLS message 13 when fewer than `count` bytes remain (before anything is allocated).
  void Need(int64_t count) const {
    if (count > Remaining()) XlsMessages::ThrowException(13, {count - Remaining()});
  }
  TBytes Bytes(int64_t count) {
    Need(count);
    TBytes b(static_cast<size_t>(count));
    file_.Read(b);
    return b;
  }
  uint16_t U16() { return BitConverter::ToUInt16(Fixed<2>(), 0); }
  int16_t I16() { return BitConverter::ToInt16(Fixed<2>(), 0); }
  uint32_t U32() { return BitConverter::ToUInt32(Fixed<4>(), 0); }
  int32_t I32() { return BitConverter::ToInt32(Fixed<4>(), 0); }
  int64_t I64() { return BitConverter::ToInt64(Fixed<8>(), 0); }
  float F32() { return BitConverter::ToSingle(Fixed<4>(), 0); }
  double F64() { return BitConverter::ToDouble(Fixed<8>(), 0); }
  void Skip(int64_t count) {
    Need(count);
    file_.Read(nullptr, count);
  }
  int64_t Position() const { return file_.Get_Position(); }
  void SeekForward(int64_t pos) { file_.SeekForward(pos); }
  void SetPosition(int64_t pos) { file_.Set_Position(pos); }

 private:
  template <size_t N>
  TByteSpan Fixed() {
    Need(N);
    file_.Read(buf_, N);
    return TByteSpan(buf_, N);
  }
  TOle2File& file_;
  int64_t limit_;
  uint8_t buf_[8] = {};
};

/// Decodes 8-bit texts in the section's code page; plain ASCII needs no converter.
class LazyEncoding {
 public:
  explicit LazyEncoding(uint32_t codePage) : codePage_(codePage) {}
  bool Get_Is16Bit() const { return codePage_ == kUnicodeCodePage; }
  UString GetString(TByteSpan bytes) const {
    if (bytes.empty()) return {};
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b <= 0x7F; }))
      return UString(bytes.begin(), bytes.end());
    try {
      return Decode(TEncoding{codePage_}, bytes);
    } catch (const EEncodingError&) {
      // A code page this platform cannot convert: the system's ANSI page keeps the text legible.
      return Decode(TEncoding::Default(), bytes);
    }
  }

 private:
  static UString Decode(const TEncoding& encoding, TByteSpan bytes) {
    const auto count = static_cast<int32_t>(bytes.size());
    const int32_t chars = TVzEncoding::GetCharCountX(encoding, bytes.data(), count);
    UString text(static_cast<size_t>(std::max(chars, 0)), u'\0');
    const int32_t done = TVzEncoding::GetCharsX(encoding, bytes.data(), count, text.data(), chars);
    text.resize(static_cast<size_t>(std::max(done, 0)));
    return text;
  }
  uint32_t codePage_;
};

/// Drops trailing NUL characters, then decodes. In the Unicode code page an 8-bit text type
/// holds UTF-16 too.
UString ConvertToString(const TOleProperty& p, const LazyEncoding& encoding) {
  TByteSpan b = p.bytes;
  if (p.wide || encoding.Get_Is16Bit()) {
    size_t n = b.size() / 2;
    while (n > 0 && b[2 * n - 2] == 0 && b[2 * n - 1] == 0) --n;
    UString text;
    text.reserve(n);
    for (size_t i = 0; i < n; ++i)
      text.push_back(static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
    return text;
  }
  size_t n = b.size();
  while (n > 0 && b[n - 1] == 0) --n;
  return encoding.GetString(b.first(n));
}

TOleProperty UndecodedText(TBytes bytes, bool wide) {
  TOleProperty p;
  p.kind = TOleProperty::Kind::Text;
  p.bytes = std::move(bytes);
  p.undecoded = true;
  p.wide = wide;
  return p;
}

/// Reads one value of `type`; appends what it yields (nothing for unknown types).
void ReadValue(TPropReader& r, int32_t type, std::vector<TOleProperty>& out, int depth) {
  if (type & OleVarType::Vector) {
    const int32_t count = r.I32();
    // Every element takes at least one byte except the value-less ones, which no real file
    // stores in a vector: a count beyond the remaining bytes is damage.
    if (count < 0 || count > r.Remaining()) XlsMessages::ThrowException(13, {count});
    out.reserve(out.size() + static_cast<size_t>(count));
    std::vector<TOleProperty> one;
    for (int32_t i = 0; i < count; ++i) {
      one.clear();
      ReadValue(r, type & 0xFF, one, depth);
      out.push_back(one.size() == 1 ? std::move(one[0]) : TOleProperty::Empty());
    }
    return;
  }
  switch (type & 0xFF) {
    case OleVarType::I2:
      out.push_back(TOleProperty::FromInteger(r.I16()));
      return;
    case OleVarType::UI2:
      out.push_back(TOleProperty::FromInteger(r.U16()));
      return;
    case OleVarType::I4:
      out.push_back(TOleProperty::FromInteger(r.I32()));
      return;
    case OleVarType::I8:
      out.push_back(TOleProperty::FromInteger(r.I64()));
      return;
    case OleVarType::R4:
      out.push_back(TOleProperty::FromNumber(r.F32()));
      return;
    case OleVarType::R8:
      out.push_back(TOleProperty::FromNumber(r.F64()));
      return;
    case OleVarType::Cy:
      out.push_back(TOleProperty::FromNumber(static_cast<double>(r.I64()) / 10000.0));
      return;
    case OleVarType::Date: {
      const double d = r.F64();
      if (std::isnan(d) || d <= TVzDateTime::kMinDate || d >= TVzDateTime::kMaxDate)
        out.push_back(TOleProperty::FromInteger(0));
      else
        out.push_back(TOleProperty::FromDateTime(std::trunc(d)));
      return;
    }
    case OleVarType::FileTime: {
      // Writers store 0 for a time they never set; it is no date.
      const int64_t ticks = r.I64();
      out.push_back(ticks == 0 ? TOleProperty::Empty()
                               : TOleProperty::FromDateTime(TVzDateTime::FromFileTimeUtc(ticks)));
      return;
    }
    case OleVarType::Bool:
      out.push_back(TOleProperty::FromBoolean(r.U16() != 0));
      return;
    case OleVarType::Bstr:
    case OleVarType::Lpstr: {
      const uint32_t n = r.U32();
      out.push_back(UndecodedText(r.Bytes(n), false));
      return;
    }
    case OleVarType::Lpwstr: {
      const uint32_t n = r.U32();
      out.push_back(UndecodedText(r.Bytes(2 * static_cast<int64_t>(n)), true));
      return;
    }
    case OleVarType::Blob: {
      const uint32_t n = r.U32();
      out.push_back(TOleProperty::FromBytes(r.Bytes(n)));
      return;
    }
    case OleVarType::Variant:
      if (depth >= kMaxVariantDepth) return;
      ReadValue(r, r.I32(), out, depth + 1);
      return;
    default:
      return;
  }
}

struct PropIdOffset {
  uint32_t id;
  int32_t offset;
};

/// Checks the 28-byte header and reads the section list; returns the offset of section
/// `section`, or -1 when the stream has fewer sections.
int64_t ReadSectionOffset(TPropReader& r, int32_t section) {
  const TBytes header = r.Bytes(kHeaderSize);
  const uint32_t sections = BitConverter::ToUInt32(header, 24);
  if (!std::equal(std::begin(kByteOrder), std::end(kByteOrder), header.begin()) || sections < 1)
    XlsMessages::ThrowException(67);
  r.Need(static_cast<int64_t>(sections) * kSectionEntrySize);
  int64_t wanted = -1;
  for (uint32_t i = 0; i < sections; ++i) {
    r.Skip(16);
    const uint32_t offset = r.U32();
    if (section >= 0 && i == static_cast<uint32_t>(section)) wanted = offset;
  }
  return wanted;
}

/// The id/offset table of a section and the bytes the section spans.
struct TSectionTable {
  std::vector<PropIdOffset> pairs;  ///< ordered by offset
  int64_t end = 0;                  ///< stream position where the section ends
};

/// Reads the section header and its id/offset pairs, which stand at the reader's position. The
/// section ends where its size says when that is plausible, else at the stream's end. A count
/// beyond what the section can hold reads only the pairs that are there.
TSectionTable ReadPropertyPairs(TPropReader& r) {
  const int64_t start = r.Position();
  const uint32_t size = r.U32();
  const uint32_t count = r.U32() & 0xFFFF;
  TSectionTable table;
  table.end = r.Length();
  if (size >= 8 && start + static_cast<int64_t>(size) <= r.Length()) table.end = start + size;
  r.SetLimit(table.end);
  const int64_t held = std::min<int64_t>(count, r.Remaining() / 8);
  table.pairs.resize(static_cast<size_t>(held));
  for (auto& p : table.pairs) {
    p.id = r.U32();
    p.offset = r.I32();
  }
  std::stable_sort(
      table.pairs.begin(), table.pairs.end(),
      [](const PropIdOffset& a, const PropIdOffset& b) { return a.offset < b.offset; });
  return table;
}

/// True when a value can start at `offset` of a section starting at `sectionStart`: after the
/// section's size and count, with room for at least its type inside the section.
bool ValueFits(const TSectionTable& table, int64_t sectionStart, int32_t offset) {
  return offset >= 8 && sectionStart + offset + 4 <= table.end;
}

/// Runs `read`; a value that runs past its section (XLS message 13) is dropped and false
/// returned, so one damaged property costs only itself.
template <class Read>
bool ReadBounded(Read&& read) {
  try {
    read();
    return true;
  } catch (const EVivuZedXlsAdapterException& e) {
    if (e.ErrorCode() != 13) throw;
    return false;
  }
}

}  // namespace

TOleProperty TOleProperty::FromText(UString value) {
  TOleProperty p;
  p.kind = Kind::Text;
  p.text = std::move(value);
  return p;
}
TOleProperty TOleProperty::FromInteger(int64_t value) {
  TOleProperty p;
  p.kind = Kind::Integer;
  p.integer = value;
  return p;
}
TOleProperty TOleProperty::FromNumber(double value) {
  TOleProperty p;
  p.kind = Kind::Number;
  p.number = value;
  return p;
}
TOleProperty TOleProperty::FromDateTime(rtl::TDateTime value) {
  TOleProperty p;
  p.kind = Kind::DateTime;
  p.number = value;
  return p;
}
TOleProperty TOleProperty::FromBoolean(bool value) {
  TOleProperty p;
  p.kind = Kind::Boolean;
  p.boolean = value;
  return p;
}
TOleProperty TOleProperty::FromBytes(TBytes value) {
  TOleProperty p;
  p.kind = Kind::Bytes;
  p.bytes = std::move(value);
  return p;
}

UString TOleProperty::ToString() const {
  switch (kind) {
    case Kind::Text:
    case Kind::Name:
      return undecoded ? UString() : text;
    case Kind::Integer:
      return Convert::ToString(integer);
    case Kind::Number:
      return Convert::ToString(kInvariantCulture, number);
    case Kind::DateTime:
      return TVzDateTime::ToISO8601(number);
    case Kind::Boolean:
      return VzboolToStr(boolean);
    default:
      return {};
  }
}

void TOle2Properties::Load(TOle2File& stream, bool skipTimes, int32_t section) {
  properties_.clear();
  TPropReader r(stream);
  const int64_t sectionOffset = ReadSectionOffset(r, section);
  if (sectionOffset < 0) return;
  r.SeekForward(sectionOffset);
  const int64_t sectionStart = r.Position();
  const TSectionTable table = ReadPropertyPairs(r);

  // Each value is read at its own offset: a table that lies about one entry (a count one too
  // high, an offset outside the section) loses that entry, not the section.
  int64_t dictionaryPos = -1;
  for (const PropIdOffset& p : table.pairs) {
    if (!ValueFits(table, sectionStart, p.offset)) continue;
    if (p.id == OlePropId::Dictionary) {
      dictionaryPos = sectionStart + p.offset;
      continue;
    }
    if (skipTimes && (p.id == OlePropId::CreateTime || p.id == OlePropId::LastSaveTime)) continue;
    r.SetPosition(sectionStart + p.offset);
    TOleValAndType value;
    const bool read = ReadBounded([&] {
      value.type = r.I32();
      // Code pages above 32767 stored as signed 16-bit would read negative.
      if (p.id == OlePropId::CodePage && value.type == OleVarType::I2) value.type = OleVarType::UI2;
      ReadValue(r, value.type, value.values, 0);
    });
    if (!read) continue;
    if (!properties_.emplace(p.id, std::move(value)).second)
      throw EVivuZedException(u"Duplicated key in uDictionary");
  }

  uint32_t codePage = kDefaultCodePage;
  if (auto cp = properties_.find(OlePropId::CodePage);
      cp != properties_.end() && cp->second.values.size() == 1 &&
      cp->second.values[0].kind == TOleProperty::Kind::Integer)
    codePage = static_cast<uint32_t>(cp->second.values[0].integer);
  const LazyEncoding encoding(codePage);

  if (dictionaryPos >= 0) {
    r.SetPosition(dictionaryPos);
    TOleValAndType names;
    names.type = -1;
    // The names before a damaged entry are kept.
    ReadBounded([&] {
      const int32_t count = r.I32();
      if (count < 0 || static_cast<int64_t>(count) * 8 > r.Remaining())
        XlsMessages::ThrowException(13, {count});
      const int64_t width = encoding.Get_Is16Bit() ? 2 : 1;
      for (int32_t i = 0; i < count; ++i) {
        const uint32_t id = r.U32();
        const int32_t length = r.I32();
        TOleProperty name;
        name.kind = TOleProperty::Kind::Name;
        name.nameId = id;
        name.wide = encoding.Get_Is16Bit();
        if (length > 0) name.bytes = r.Bytes(static_cast<int64_t>(length) * width);
        if (length < 0) XlsMessages::ThrowException(13, {length});
        // A name in UTF-16 is padded to a multiple of 4 bytes; read as the next entry, the
        // padding would shift every later name.
        const int64_t pad = width == 2 ? (static_cast<int64_t>(length) * 2) % 4 : 0;
        if (pad > 0 && i + 1 < count) r.Skip(4 - pad);
        name.undecoded = true;
        names.values.push_back(std::move(name));
      }
    });
    if (!properties_.emplace(OlePropId::Dictionary, std::move(names)).second)
      throw EVivuZedException(u"Duplicated key in uDictionary");
  }

  // Texts are decoded last: the code page may come after them in the stream.
  for (auto& [id, value] : properties_) {
    for (TOleProperty& p : value.values) {
      if (!p.undecoded) continue;
      p.text = ConvertToString(p, encoding);
      p.bytes.clear();
      p.undecoded = false;
    }
  }
}

std::vector<TOleProperty> TOle2Properties::GetValue(uint32_t id) const {
  const auto it = properties_.find(id);
  return it == properties_.end() ? std::vector<TOleProperty>() : it->second.values;
}

UString TOle2Properties::GetValueAsString(uint32_t id) const {
  const auto it = properties_.find(id);
  if (it == properties_.end()) return {};
  UString joined;
  for (size_t i = 0; i < it->second.values.size(); ++i) {
    if (i > 0) joined += u';';
    joined += it->second.values[i].ToString();
  }
  return joined;
}

TDocumentCustomPropertyType TOle2Properties::GetPropType(const TOleValAndType& value,
                                                         UString& text) {
  text.clear();
  using Kind = TOleProperty::Kind;
  const bool single = value.values.size() == 1;
  auto textOf = [&](Kind kind) {
    if (single && value.values[0].kind == kind) text = value.values[0].ToString();
  };
  switch (value.type & 0xFF) {
    case OleVarType::I2:
    case OleVarType::I4:
    case OleVarType::UI2:
    case OleVarType::I8:
      textOf(Kind::Integer);
      return TDocumentCustomPropertyType::Integer;
    case OleVarType::R4:
    case OleVarType::R8:
    case OleVarType::Cy:
      textOf(Kind::Number);
      return TDocumentCustomPropertyType::Number;
    case OleVarType::Date:
    case OleVarType::FileTime:
      textOf(Kind::DateTime);
      return TDocumentCustomPropertyType::DateTime;
    case OleVarType::Bstr:
    case OleVarType::Lpstr:
    case OleVarType::Lpwstr:
      textOf(Kind::Text);
      return TDocumentCustomPropertyType::String;
    case OleVarType::Bool:
      text = single && value.values[0].kind == Kind::Boolean && value.values[0].boolean ? u"true"
                                                                                        : u"false";
      return TDocumentCustomPropertyType::Boolean;
    default:
      return TDocumentCustomPropertyType::Unsupported;
  }
}

const std::array<uint8_t, 16> TOlePropertySetWriter::kSummaryFmtId = {
    0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10, 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
const std::array<uint8_t, 16> TOlePropertySetWriter::kDocSummaryFmtId = {
    0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10, 0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
const std::array<uint8_t, 16> TOlePropertySetWriter::kUserDefinedFmtId = {
    0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10, 0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

namespace {

/// Little-endian appends to a growing byte image.
struct TPropWriter {
  TBytes out;
  void U16(uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void SetU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Pad4() {
    while (out.size() % 4 != 0) out.push_back(0);
  }
  /// UTF-16 characters and a terminating zero.
  void Chars(UStringView text) {
    for (const char16_t c : text) U16(c);
    U16(0);
  }
};

/// One typed value; false (nothing written) for a kind that has no form here.
bool WriteTypedValue(TPropWriter& w, const TOleProperty& value) {
  switch (value.kind) {
    case TOleProperty::Kind::Text:
      // In the Unicode code page a text's size counts bytes, terminator included.
      w.U32(OleVarType::Lpstr);
      w.U32(static_cast<uint32_t>(2 * (value.text.size() + 1)));
      w.Chars(value.text);
      break;
    case TOleProperty::Kind::Integer:
      w.U32(OleVarType::I4);
      w.U32(static_cast<uint32_t>(value.integer));
      break;
    case TOleProperty::Kind::Number: {
      w.U32(OleVarType::R8);
      uint64_t bits = 0;
      std::memcpy(&bits, &value.number, sizeof bits);
      w.U64(bits);
      break;
    }
    case TOleProperty::Kind::Boolean:
      w.U32(OleVarType::Bool);
      w.U16(value.boolean ? 0xFFFF : 0);
      break;
    case TOleProperty::Kind::DateTime:
      w.U32(OleVarType::FileTime);
      w.U64(value.number > 0 ? static_cast<uint64_t>(TVzDateTime::ToFileTimeUtc(value.number)) : 0);
      break;
    default:
      return false;
  }
  w.Pad4();
  return true;
}

TBytes BuildSection(const TOleSectionToWrite& section) {
  struct TEntry {
    uint32_t id;
    TBytes bytes;
  };
  std::vector<TEntry> entries;
  if (!section.Names.empty()) {
    TPropWriter d;
    d.U32(static_cast<uint32_t>(section.Names.size()));
    for (const auto& [id, name] : section.Names) {
      d.U32(id);
      d.U32(static_cast<uint32_t>(name.size() + 1));  // characters, terminator included
      d.Chars(name);
      d.Pad4();  // each Unicode name is padded to a multiple of 4 bytes
    }
    entries.push_back({OlePropId::Dictionary, std::move(d.out)});
  }
  TPropWriter cp;
  cp.U32(OleVarType::I2);
  cp.U16(kUnicodeCodePage);
  cp.Pad4();
  entries.push_back({OlePropId::CodePage, std::move(cp.out)});
  for (const auto& [id, value] : section.Properties) {
    TPropWriter v;
    if (id > OlePropId::CodePage && WriteTypedValue(v, value)) entries.push_back({id, v.out});
  }
  TPropWriter w;
  w.U32(0);  // size, set below
  w.U32(static_cast<uint32_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(8 + 8 * entries.size());
  for (const TEntry& e : entries) {
    w.U32(e.id);
    w.U32(offset);
    offset += static_cast<uint32_t>(e.bytes.size());
  }
  for (const TEntry& e : entries) w.out.insert(w.out.end(), e.bytes.begin(), e.bytes.end());
  w.SetU32(0, static_cast<uint32_t>(w.out.size()));
  return w.out;
}

}  // namespace

TBytes TOlePropertySetWriter::Build(std::span<const TOleSectionToWrite> sections) {
  TPropWriter w;
  w.out.assign(std::begin(kByteOrder), std::end(kByteOrder));
  w.U32(0x00020006);  // the system the set was written on: a 32-bit Windows, as readers expect
  w.out.resize(w.out.size() + 16, 0);  // class id
  w.U32(static_cast<uint32_t>(sections.size()));
  std::vector<TBytes> bodies;
  for (const TOleSectionToWrite& s : sections) bodies.push_back(BuildSection(s));
  uint32_t offset = static_cast<uint32_t>(kHeaderSize + kSectionEntrySize * sections.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    w.out.insert(w.out.end(), sections[i].FmtId.begin(), sections[i].FmtId.end());
    w.U32(offset);
    offset += static_cast<uint32_t>(bodies[i].size());
  }
  for (const TBytes& body : bodies) w.out.insert(w.out.end(), body.begin(), body.end());
  return w.out;
}

void TOle2Properties::SetFileTimes(TOle2File& stream, bool setCreated, bool setSaved,
                                   rtl::TDateTime created, rtl::TDateTime saved) {
  TPropReader r(stream);
  const int64_t sectionOffset = ReadSectionOffset(r, 0);
  r.SeekForward(sectionOffset);
  const int64_t sectionStart = r.Position();
  int32_t createdOffset = 0;
  int32_t savedOffset = 0;
  const TSectionTable table = ReadPropertyPairs(r);
  for (const PropIdOffset& p : table.pairs) {
    if (!ValueFits(table, sectionStart, p.offset)) continue;
    if (p.id == OlePropId::CreateTime) createdOffset = p.offset;
    if (p.id == OlePropId::LastSaveTime) savedOffset = p.offset;
  }
  struct Job {
    bool set;
    int32_t offset;
    rtl::TDateTime time;
  };
  const Job jobs[] = {{setCreated, createdOffset, created}, {setSaved, savedOffset, saved}};
  const double utcShift = rtl::LocalUtcOffsetMinutes() / 1440.0;
  for (const Job& job : jobs) {
    if (!job.set || job.offset <= 0) continue;
    r.SetPosition(sectionStart + job.offset);
    if (r.Remaining() < 12 || r.I32() != OleVarType::FileTime) continue;
    const int64_t ticks = TVzDateTime::ToFileTimeUtc(job.time - utcShift);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
      bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(ticks) >> (8 * i));
    stream.OverWrite(bytes);
  }
}
