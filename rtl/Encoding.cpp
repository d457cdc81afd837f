#include "rtl/Encoding.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

namespace rtl {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The iconv name of a Windows code page; null when this platform has no converter for it.
const char* IconvName(int codePage) {
  switch (codePage) {
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 866:
      return "CP866";
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1252:
      return "CP1252";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    case 10000:
      return "MACINTOSH";
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 28591:
      return "ISO-8859-1";
    case 28592:
      return "ISO-8859-2";
    case 28605:
      return "ISO-8859-15";
    case 51932:
      return "EUC-JP";
    case 54936:
      return "GB18030";
    case 65001:
      return "UTF-8";
    default:
      return nullptr;
  }
}

int CodePageOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Ansi:
      return kSystemAnsiCodePage;
    case TextEncoding::Utf8:
      return 65001;
    case TextEncoding::Utf16LE:
      return 1200;
    case TextEncoding::Cp1250:
      return 1250;
    case TextEncoding::Cp1255:
      return 1255;
    case TextEncoding::Cp932:
      return 932;
  }
  return kSystemAnsiCodePage;
}

// Owns one iconv conversion descriptor.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void Reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

UString DecodeUtf16LE(std::span<const uint8_t> bytes) {
  UString out;
  out.reserve(bytes.size() / 2 + 1);
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  // A lone trailing byte cannot be half a character we could show.
  if (i < bytes.size()) out.push_back(kReplacement);
  return out;
}

std::vector<uint8_t> EncodeUtf16LE(UStringView text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// The program's UTF-16 as iconv names it, so that conversions read and write UString memory
// directly.
constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Runs iconv into `out` from element `used` on, growing `out` whenever it is full. Returns what
// iconv returned for the last call, with errno telling why when that is -1.
template <typename Buffer>
size_t ConvertInto(const Converter& conv, char** in, size_t* inLeft, Buffer& out, size_t& used) {
  constexpr size_t kUnit = sizeof(typename Buffer::value_type);
  for (;;) {
    char* o = reinterpret_cast<char*>(out.data()) + used * kUnit;
    size_t oLeft = (out.size() - used) * kUnit;
    const size_t r = iconv(conv.get(), in, inLeft, &o, &oLeft);
    used = static_cast<size_t>(o - reinterpret_cast<char*>(out.data())) / kUnit;
    if (r == static_cast<size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    return r;
  }
}

// Converts bytes of `from` to UTF-16 through iconv; a byte it cannot decode (or an incomplete
// sequence at the end) becomes U+FFFD and the scan goes on with the next byte.
bool DecodeWithIconv(std::span<const uint8_t> bytes, const char* from, UString& out) {
  Converter conv(kNativeUtf16, from);
  if (!conv.ok()) return false;
  // Every encoding here gives at most one UTF-16 unit per input byte, so this rarely grows.
  out.assign(bytes.size() + 16, u'\0');
  size_t used = 0;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    if (ConvertInto(conv, &in, &inLeft, out, used) != static_cast<size_t>(-1)) break;
    // EILSEQ or EINVAL (or anything unexpected): one byte is lost to U+FFFD.
    if (used == out.size()) out.resize(out.size() * 2 + 16);
    out[used++] = kReplacement;
    ++in;
    --inLeft;
    conv.Reset();
  }
  // Stateful encodings may owe the output of a final shift sequence.
  ConvertInto(conv, nullptr, nullptr, out, used);
  out.resize(used);
  return true;
}

// Converts UTF-16 text to `to` through iconv; a character the target cannot hold becomes '?'.
bool EncodeWithIconv(UStringView text, const char* to, std::vector<uint8_t>& out) {
  Converter conv(to, kNativeUtf16);
  if (!conv.ok()) return false;
  out.assign(text.size() + 16, 0);
  size_t used = 0;
  char* const start = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  char* in = start;
  size_t inLeft = text.size() * sizeof(char16_t);
  while (inLeft > 0) {
    if (ConvertInto(conv, &in, &inLeft, out, used) != static_cast<size_t>(-1)) break;
    // Skip the whole character: a surrogate pair is one character and gets one '?'.
    const size_t at = static_cast<size_t>(in - start) / sizeof(char16_t);
    size_t skip = 1;
    if (text[at] >= 0xD800 && text[at] <= 0xDBFF && at + 1 < text.size() &&
        text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF)
      skip = 2;
    in += skip * sizeof(char16_t);
    inLeft -= skip * sizeof(char16_t);
    if (used == out.size()) out.resize(out.size() * 2 + 16);
    out[used++] = '?';
    conv.Reset();
  }
  ConvertInto(conv, nullptr, nullptr, out, used);
  out.resize(used);
  return true;
}

// Code pages with one character per byte and no combining sequences: decoded through a table
// made once from iconv, many times faster than iconv on long files. (1255 and 1258 are left to
// iconv, which composes their combining marks.)
bool IsSimpleSingleByte(int codePage) {
  switch (codePage) {
    case 437:
    case 850:
    case 866:
    case 874:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1256:
    case 1257:
    case 10000:
    case 20127:
    case 20866:
    case 21866:
    case 28591:
    case 28592:
    case 28605:
      return true;
    default:
      return false;
  }
}

using ByteTable = std::array<char16_t, 256>;

// The table of a single-byte code page; null when iconv cannot open it.
const ByteTable* SingleByteTable(int codePage, const char* name) {
  static std::mutex mutex;
  static std::map<int, ByteTable> tables;
  std::lock_guard lock(mutex);
  const auto found = tables.find(codePage);
  if (found != tables.end()) return &found->second;
  Converter conv(kNativeUtf16, name);
  if (!conv.ok()) return nullptr;
  ByteTable table;
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    char* in = &byte;
    size_t inLeft = 1;
    char16_t unit[4] = {};
    char* o = reinterpret_cast<char*>(unit);
    size_t oLeft = sizeof unit;
    conv.Reset();
    const size_t r = iconv(conv.get(), &in, &inLeft, &o, &oLeft);
    // Exactly one unit, or the byte is undecodable.
    table[static_cast<size_t>(b)] =
        r != static_cast<size_t>(-1) && oLeft == sizeof unit - sizeof(char16_t) ? unit[0]
                                                                                : kReplacement;
  }
  return &tables.emplace(codePage, table).first->second;
}

bool StartsWithBytes(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

bool IsValidUtf8(std::span<const uint8_t> bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint8_t low = 0x80;   // bounds of the second byte, which rule out overlong forms,
    uint8_t high = 0xBF;  // surrogates and values above U+10FFFF
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (size_t k = 2; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

namespace {

template <class Units>
bool ReadsAsTextUnits(const Units& text) {
  size_t controls = 0;
  size_t undecoded = 0;
  for (const char16_t c : text) {
    if (c < 0x20) {
      controls += c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f' && c != 0x1A;
    } else if (c >= 0x7F && c <= 0x9F) {
      ++controls;  // DEL and the C1 controls, which no text writes either
    } else {
      undecoded += c == kReplacement;
    }
  }
  return controls * 32 <= text.size() && undecoded * 2 <= text.size();
}

}  // namespace

bool ReadsAsText(UStringView text) { return ReadsAsTextUnits(text); }
bool ReadsAsText(std::span<const uint8_t> latin1) { return ReadsAsTextUnits(latin1); }

UString DecodeText(std::span<const uint8_t> bytes, TextEncoding encoding, bool honourBom) {
  const bool utf8Bom = StartsWithBytes(bytes, {0xEF, 0xBB, 0xBF});
  const bool utf16Bom = StartsWithBytes(bytes, {0xFF, 0xFE});
  // "Western (ANSI)" reads a UTF-8 export as UTF-8, its mark included.
  if (encoding == TextEncoding::Ansi && IsValidUtf8(bytes)) encoding = TextEncoding::Utf8;
  if (utf8Bom && (honourBom || encoding == TextEncoding::Utf8)) {
    encoding = TextEncoding::Utf8;
    bytes = bytes.subspan(3);
  } else if (utf16Bom && (honourBom || encoding == TextEncoding::Utf16LE)) {
    encoding = TextEncoding::Utf16LE;
    bytes = bytes.subspan(2);
  }
  UString out;
  DecodeCodePage(bytes, CodePageOf(encoding), out);
  return out;
}

bool DecodeLatin1InPlace(std::string& bytes, TextEncoding encoding) {
  if (encoding != TextEncoding::Utf8 && encoding != TextEncoding::Ansi) return false;
  const std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (std::all_of(in.begin(), in.end(), [](uint8_t b) { return b < 0x80; })) return true;
  // Bytes that are not valid UTF-8 decode to U+FFFD as UTF-8, or as Windows-1252 as "Western
  // (ANSI)": the general decoder's business.
  if (!IsValidUtf8(in)) return false;
  const size_t from = StartsWithBytes(in, {0xEF, 0xBB, 0xBF}) ? 3 : 0;
  // In valid UTF-8 a lead byte from 0xC4 on starts a character from U+0100 on.
  if (std::any_of(in.begin() + static_cast<ptrdiff_t>(from), in.end(),
                  [](uint8_t b) { return b >= 0xC4; }))
    return false;
  // Every character takes one byte here and one or two there: the writing never overtakes the
  // reading.
  size_t w = 0;
  for (size_t r = from; r < in.size(); ++w) {
    const uint8_t b = in[r];
    if (b < 0x80) {
      bytes[w] = static_cast<char>(b);
      ++r;
    } else {
      bytes[w] = static_cast<char>(((b & 0x1F) << 6) | (in[r + 1] & 0x3F));
      r += 2;
    }
  }
  bytes.resize(w);
  return true;
}

bool Utf16ToUtf8(std::span<const uint8_t> bytes, bool bigEndian, std::string& out) {
  if (bytes.size() % 2 != 0) return false;
  UString units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2)
    units.push_back(bigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                              : static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  for (size_t i = 0; i < units.size(); ++i) {
    const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
    const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
    if (low) return false;
    if (!high) continue;
    if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
    ++i;  // the pair is one character
  }
  out = ToUtf8(units);
  return true;
}

std::vector<uint8_t> EncodeText(UStringView text, TextEncoding encoding) {
  std::vector<uint8_t> out;
  // The system ANSI encoding is written in the system code set, UTF-8.
  EncodeCodePage(text, encoding == TextEncoding::Ansi ? 65001 : CodePageOf(encoding), out);
  return out;
}

bool DecodeCodePage(std::span<const uint8_t> bytes, int codePage, UString& out) {
  if (codePage == 1200) {
    out = DecodeUtf16LE(bytes);
    return true;
  }
  const char* name = IconvName(codePage);
  if (name == nullptr) return false;
  // Text of ASCII bytes alone (most statements) reads the same in UTF-8 as byte for unit.
  if (codePage == 65001 &&
      std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0x80; })) {
    // Sized once and widened in place: assigning the range of another character type would build
    // the whole text twice (a temporary, then the copy).
    out.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
  }
  if (IsSimpleSingleByte(codePage)) {
    if (const ByteTable* table = SingleByteTable(codePage, name)) {
      out.resize(bytes.size());
      for (size_t i = 0; i < bytes.size(); ++i) out[i] = (*table)[bytes[i]];
      return true;
    }
  }
  return DecodeWithIconv(bytes, name, out);
}

bool EncodeCodePage(UStringView text, int codePage, std::vector<uint8_t>& out) {
  if (codePage == 1200) {
    out = EncodeUtf16LE(text);
    return true;
  }
  const char* name = IconvName(codePage);
  if (name == nullptr) return false;
  return EncodeWithIconv(text, name, out);
}

namespace {

int32_t PercentHexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool NeedsPercentEscape(char16_t c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  constexpr std::u16string_view kUnsafe = u"\"#%<>^`{|}";
  return kUnsafe.find(c) != std::u16string_view::npos;
}

}  // namespace

UString DecodePercentEscapes(UStringView text) {
  UString result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    std::string bytes;
    size_t end = i;
    while (end + 2 < text.size() && text[end] == u'%' && PercentHexDigit(text[end + 1]) >= 0 &&
           PercentHexDigit(text[end + 2]) >= 0) {
      bytes +=
          static_cast<char>(PercentHexDigit(text[end + 1]) * 16 + PercentHexDigit(text[end + 2]));
      end += 3;
    }
    if (bytes.empty()) {
      result += text[i++];
      continue;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (IsValidUtf8(std::span<const uint8_t>(data, bytes.size())))
      result += FromUtf8(bytes);
    else
      result += text.substr(i, end - i);
    i = end;
  }
  return result;
}

UString EncodePercentEscapes(UStringView text) {
  constexpr std::u16string_view kHex = u"0123456789ABCDEF";
  UString result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (!NeedsPercentEscape(text[i])) {
      result += text[i++];
      continue;
    }
    // A surrogate pair is one character: its UTF-8 bytes are escaped together.
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    const size_t units = pair ? 2 : 1;
    for (const char byte : ToUtf8(text.substr(i, units))) {
      const auto b = static_cast<uint8_t>(byte);
      result += u'%';
      result += kHex[b >> 4];
      result += kHex[b & 0x0F];
    }
    i += units;
  }
  return result;
}

}  // namespace rtl
