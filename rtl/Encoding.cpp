#include "rtl/Encoding.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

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

// Converts bytes of `from` to UTF-16 through iconv; a byte it cannot decode (or an incomplete
// sequence at the end) becomes U+FFFD and the scan goes on with the next byte.
bool DecodeWithIconv(std::span<const uint8_t> bytes, const char* from, UString& out) {
  Converter conv("UTF-16LE", from);
  if (!conv.ok()) return false;
  out.clear();
  out.reserve(bytes.size());
  char chunk[8192];
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  size_t inLeft = bytes.size();
  auto flush = [&](const char* end) {
    for (const char* p = chunk; p + 1 < end; p += 2)
      out.push_back(
          static_cast<char16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8)));
  };
  while (inLeft > 0) {
    char* o = chunk;
    size_t oLeft = sizeof chunk;
    const size_t r = iconv(conv.get(), &in, &inLeft, &o, &oLeft);
    flush(o);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (or anything unexpected): one byte is lost to U+FFFD.
    out.push_back(kReplacement);
    ++in;
    --inLeft;
    conv.Reset();
  }
  // Stateful encodings may owe a final shift sequence's output.
  char* o = chunk;
  size_t oLeft = sizeof chunk;
  iconv(conv.get(), nullptr, nullptr, &o, &oLeft);
  flush(o);
  return true;
}

// Converts UTF-16 text to `to` through iconv; a character the target cannot hold becomes '?'.
bool EncodeWithIconv(UStringView text, const char* to, std::vector<uint8_t>& out) {
  Converter conv(to, "UTF-16LE");
  if (!conv.ok()) return false;
  out.clear();
  out.reserve(text.size());
  const std::vector<uint8_t> source = EncodeUtf16LE(text);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(source.data()));
  size_t inLeft = source.size();
  char chunk[8192];
  auto flush = [&](const char* end) {
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(chunk),
               reinterpret_cast<const uint8_t*>(end));
  };
  while (inLeft > 0) {
    char* o = chunk;
    size_t oLeft = sizeof chunk;
    const size_t r = iconv(conv.get(), &in, &inLeft, &o, &oLeft);
    flush(o);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // Skip the whole character: a surrogate pair is one character and gets one '?'.
    size_t skip = 2;
    const auto unit =
        static_cast<uint16_t>(static_cast<uint8_t>(in[0]) | (static_cast<uint8_t>(in[1]) << 8));
    if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) {
      const auto next =
          static_cast<uint16_t>(static_cast<uint8_t>(in[2]) | (static_cast<uint8_t>(in[3]) << 8));
      if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
    }
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    out.push_back('?');
  }
  char* o = chunk;
  size_t oLeft = sizeof chunk;
  iconv(conv.get(), nullptr, nullptr, &o, &oLeft);
  flush(o);
  return true;
}

bool StartsWithBytes(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

UString DecodeText(std::span<const uint8_t> bytes, TextEncoding encoding, bool honourBom) {
  const bool utf8Bom = StartsWithBytes(bytes, {0xEF, 0xBB, 0xBF});
  const bool utf16Bom = StartsWithBytes(bytes, {0xFF, 0xFE});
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

std::vector<uint8_t> EncodeText(UStringView text, TextEncoding encoding) {
  std::vector<uint8_t> out;
  EncodeCodePage(text, CodePageOf(encoding), out);
  return out;
}

bool DecodeCodePage(std::span<const uint8_t> bytes, int codePage, UString& out) {
  if (codePage == 1200) {
    out = DecodeUtf16LE(bytes);
    return true;
  }
  const char* name = IconvName(codePage);
  if (name == nullptr) return false;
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

}  // namespace rtl
