/*
 * Builds XML markup from calls for elements, attributes and text, and encodes it into a stream
 * through two layers. The upper one tracks the names of open elements, the namespace bindings in
 * scope and whether the latest start tag still lacks its ">". Attributes must be written while
 * that tag is open; the first text, raw markup or child element closes it. Text and attribute
 * values are escaped, then handed down to the lower layer, which gathers characters, encodes them
 * in blocks and passes the bytes on in larger pieces. Output may therefore stay buffered until
 * Flush or destruction.
 */
#include "workbook/xlsx/package/__VzXmlWriter.h"

#include <algorithm>
#include <string>

#include "rtl/Encoding.h"

namespace {

constexpr uint32_t kUtf8 = 65001;
constexpr uint32_t kUtf16LE = 1200;
constexpr uint32_t kUtf16BE = 1201;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// UTF-8 of the characters; a lone surrogate becomes U+FFFD (it has no UTF-8 form). The output
// grows once by the most the block can take (three bytes a unit) and is cut back at the end: a
// statement's text is mostly ASCII, which goes through a plain copy loop.
void AppendUtf8(std::vector<uint8_t>& out, UStringView text) {
  const size_t start = out.size();
  out.resize(start + text.size() * 3);
  uint8_t* p = out.data() + start;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      *p++ = static_cast<uint8_t>(c);
      continue;
    }
    if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < text.size() &&
        IsLowSurrogate(text[i + 1])) {
      // Each half carries 10 bits above its base. For D83D DE00 this gives 0x10000 + (0x3D << 10)
      // + 0x200 = 0x1F600, and the step after it consumes the second unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *p++ = static_cast<uint8_t>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *p++ = static_cast<uint8_t>(0xE0 | (c >> 12));
      *p++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    } else {
      // Two units give four bytes: within the three a unit allowed for.
      *p++ = static_cast<uint8_t>(0xF0 | (c >> 18));
      *p++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

// A line feed does not count inside an attribute, because there it is written as a character
// reference and not as a literal blank.
bool IsWhiteSpace(char16_t c, bool inAttribute) {
  return c == u' ' || c == u'\t' || (c == u'\n' && !inAttribute);
}

// A surrogate at j that is not one half of a pair.
bool IsLoneSurrogateAt(UStringView text, size_t j) {
  const char16_t c = text[j];
  if (c >= 0xD800 && c <= 0xDBFF)
    return j + 1 == text.size() || text[j + 1] < 0xDC00 || text[j + 1] > 0xDFFF;
  if (c >= 0xDC00 && c <= 0xDFFF) return j == 0 || text[j - 1] < 0xD800 || text[j - 1] > 0xDBFF;
  return false;
}

// A character written as its own _xHHHH_ escape (or dropped): its leading "_" could close an
// escape begun by the text before it.
bool WrittenAsHexEscape(UStringView text, size_t j) {
  const char16_t c = text[j];
  return (c < 0x20 && c != u'\t' && c != u'\n') || c == 0xFFFE || c == 0xFFFF ||
         IsLoneSurrogateAt(text, j);
}

// "_x" + four hexadecimal digits + "_" starting at i, the closing "_" also when the next
// character goes out as an escape: a reader would take it for an escape.
bool StartsEscapeLike(UStringView text, size_t i) {
  // The furthest character examined is at i + 6, so this bound also covers the reads of the digits
  // below.
  if (i + 6 >= text.size() || text[i + 1] != u'x') return false;
  // Take "_x0041" followed by U+0001: the control character goes out as "_x0001_", and its first
  // "_" would complete "_x0041_", which reads back as "A".
  if (text[i + 6] != u'_' && !WrittenAsHexEscape(text, i + 6)) return false;
  for (size_t k = 2; k < 6; ++k)
    if (!IsHex(text[i + k])) return false;
  return true;
}

// The first position from which the text needs escaping, or npos.
size_t FirstToEscape(UStringView text, bool inAttribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20) {
      if (c == u'\t' || (c == u'\n' && !inAttribute)) continue;
      return i;
    }
    if (c > 0xFFFD || c == u'"' || c == u'&' || c == u'<' || c == u'>') return i;
    if (c >= 0xD800 && c <= 0xDFFF) {
      // The view is judged by itself: a pair split over two calls counts as two lone halves, and
      // each is written as an escape. Callers should keep both halves in one text.
      if (c > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
        return i;  // a lone surrogate
      ++i;         // a pair
      continue;
    }
    if (c == u'_' && StartsEscapeLike(text, i)) return i;
  }
  return UStringView::npos;
}

void AppendHex4(UString& out, uint32_t code) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  out += u"_x";
  // Takes four bits at a time from the top, so there are always four digits: 0x1F becomes
  // "_x001F_".
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(code >> shift) & 15]);
  out.push_back(u'_');
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TXmlStreamWriter

TXmlStreamWriter::TXmlStreamWriter(rtl::TStream& stream, TEncoding encoding, size_t bufferSize,
                                   bool writeBOM)
    : stream_(stream), encoding_(encoding), bufferSize_(std::max<size_t>(bufferSize, 16)) {
  bytes_.reserve(bufferSize_);
  chars_.reserve(charCapacity_);
  const uint32_t cp = encoding_.CodePage;
  if (cp != kUtf8 && cp != kUtf16LE && cp != kUtf16BE) {
    // A trial encoding of one letter makes an unsupported code page fail here, before any output
    // has been produced.
    std::vector<uint8_t> probe;
    if (!rtl::EncodeCodePage(u"a", static_cast<int>(cp), probe))
      throw EXlsxException(u"The file contains a string that can't be encoded in the encoding.");
  }
  // The mark is only placed in the byte buffer, ahead of all encoded text. A stream already past
  // its start gets none, so appending does not put a mark in the middle of the data.
  if (writeBOM && stream_.Position() == 0) {
    if (cp == kUtf8) bytes_ = {0xEF, 0xBB, 0xBF};
    if (cp == kUtf16LE) bytes_ = {0xFF, 0xFE};
    if (cp == kUtf16BE) bytes_ = {0xFE, 0xFF};
  }
}

TXmlStreamWriter::~TXmlStreamWriter() {
  try {
    Flush();
  } catch (...) {
    // Destructors must not throw; the caller flushes first to see write errors.
  }
}

// Text is only collected here; encoding waits until the next piece no longer fits. A piece larger
// than the whole buffer raises the capacity for good: with a smaller capacity, 5000 characters
// raise it to 6024.
void TXmlStreamWriter::Write(UStringView text) {
  if (chars_.size() + text.size() > charCapacity_) {
    EncodeChars();
    if (text.size() > charCapacity_) {
      charCapacity_ = text.size() + 1024;
      chars_.reserve(charCapacity_);
    }
  }
  chars_.append(text);
}

void TXmlStreamWriter::Write(char16_t c) { Write(UStringView(&c, 1)); }
void TXmlStreamWriter::Write(bool value) { Write(value ? u"-1" : u"0"); }
void TXmlStreamWriter::Write(int32_t value) { Write(rtl::IntToStr(value)); }
void TXmlStreamWriter::Write(int64_t value) { Write(rtl::IntToStr(value)); }
void TXmlStreamWriter::Write(uint32_t value) { Write(rtl::IntToStr(value)); }
void TXmlStreamWriter::Write(uint64_t value) { Write(rtl::FromAscii(std::to_string(value))); }
void TXmlStreamWriter::WriteLine() { Write(u'\n'); }

void TXmlStreamWriter::EncodeChars() {
  if (chars_.empty()) return;
  // A high surrogate at the end waits for its partner in the next block.
  size_t count = chars_.size();
  // If the held-back unit is the only character, the block is empty and the unit simply stays for
  // the next call.
  if (IsHighSurrogate(chars_[count - 1])) --count;
  // Pending bytes above a quarter of the buffer size go out first, so that a new block is not
  // piled on top of them. With a size of 4096 the threshold is 1024 bytes.
  if (bytes_.size() > bufferSize_ / 4) WriteBytes();
  EncodeBlock(UStringView(chars_.data(), count));
  // Erased only after encoding has succeeded; what remains is at most the one held-back high
  // surrogate, which the next text is appended to.
  chars_.erase(0, count);
  if (bytes_.size() >= bufferSize_) WriteBytes();
}

void TXmlStreamWriter::EncodeBlock(UStringView block) {
  switch (encoding_.CodePage) {
    case kUtf8:
      AppendUtf8(bytes_, block);
      break;
    case kUtf16LE:
    case kUtf16BE: {
      const bool le = encoding_.CodePage == kUtf16LE;
      for (char16_t c : block) {
        // Each UTF-16 unit is split into its two bytes, so surrogates need no treatment here and
        // lone ones pass through unchanged.
        const auto lo = static_cast<uint8_t>(c), hi = static_cast<uint8_t>(c >> 8);
        bytes_.push_back(le ? lo : hi);
        bytes_.push_back(le ? hi : lo);
      }
      break;
    }
    default: {
      std::vector<uint8_t> encoded;
      // An empty result for a non-empty block is also treated as failure, so that text is not lost
      // silently.
      if (!rtl::EncodeCodePage(block, static_cast<int>(encoding_.CodePage), encoded) ||
          (encoded.empty() && !block.empty()))
        throw EXlsxException(u"The file contains a string that can't be encoded in the encoding.");
      bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
    }
  }
}

void TXmlStreamWriter::WriteBytes() {
  if (bytes_.empty()) return;
  stream_.Write(bytes_);
  bytes_.clear();
}

// Must not be called between the two halves of a surrogate pair: in UTF-8 each half would then be
// encoded alone, giving two U+FFFD instead of one character.
void TXmlStreamWriter::Flush() {
  EncodeChars();
  // A high surrogate still held back has no partner coming: it is encoded alone.
  EncodeBlock(chars_);
  chars_.clear();
  WriteBytes();
}

// ---------------------------------------------------------------------------------------------
// TXmlWriter

TXmlWriter::TXmlWriter(rtl::TStream& stream, bool writeBOM, std::optional<TEncoding> encoding)
    : writer_(stream, encoding.value_or(TEncoding::UTF8()), 4096, writeBOM) {}

// The encoding name is written as given and does not affect how bytes are produced; the caller has
// to pass one that matches the encoding chosen at construction.
void TXmlWriter::WriteStartDocument(bool standalone, UStringView encodingName) {
  writer_.Write(u"<?xml version=\"1.0\" encoding=\"");
  writer_.Write(encodingName);
  writer_.Write(standalone ? u"\" standalone=\"yes\"?>" : u"\" standalone=\"no\"?>");
}

// Writes and flushes nothing; it only checks that every started element has been ended.
void TXmlWriter::WriteEndDocument() {
  if (!elements_.empty()) throw EXlsxException(u"Internal error in xml writer.");
}

void TXmlWriter::CloseStartTag() {
  if (startTagOpen_) {
    writer_.Write(u'>');
    startTagOpen_ = false;
  }
}

void TXmlWriter::WriteStartElement(UStringView localName) {
  WriteStartElement(u"", localName, u"");
}

void TXmlWriter::WriteStartElement(UStringView localName, UStringView ns) {
  WriteStartElement(u"", localName, ns);
}

void TXmlWriter::WriteStartElement(UStringView prefix, UStringView localName, UStringView ns) {
  CloseStartTag();
  UString usedPrefix(prefix);
  // Without a prefix from the caller, one already bound to the namespace is reused. A prefix that
  // is given takes precedence over the bound one.
  if (usedPrefix.empty() && !ns.empty()) {
    if (const UString* bound = namespaces_.Find(ns)) usedPrefix = *bound;
  }
  UString name = usedPrefix.empty() ? UString(localName) : usedPrefix + u':' + UString(localName);
  writer_.Write(u'<');
  writer_.Write(name);
  // The full name including its prefix is kept, so that the end tag repeats exactly what the start
  // tag said.
  elements_.push_back(std::move(name));
  startTagOpen_ = true;
  // The level must be opened before the declaration below, so that the binding belongs to this
  // element and is dropped when WriteEndElement closes the level.
  namespaces_.IncLevel();
  if (!ns.empty() && !namespaces_.AlreadyExists(ns, usedPrefix))
    WriteAttributeString(u"xmlns", usedPrefix, u"", ns);
}

void TXmlWriter::WriteEndElement() {
  if (elements_.empty()) throw EXlsxException(u"Internal error in xml writer.");
  // A start tag still open means the element had no content, so it is closed in the short form.
  if (startTagOpen_) {
    writer_.Write(u" />");
  } else {
    writer_.Write(u"</");
    writer_.Write(elements_.back());
    writer_.Write(u'>');
  }
  elements_.pop_back();
  // This is right for the parent too: its own start tag was closed when this child began.
  startTagOpen_ = false;
  namespaces_.CloseLevel();
}

void TXmlWriter::WriteAttributeString(UStringView localName, UStringView value) {
  WriteAttributeString(u"", localName, u"", value);
}

void TXmlWriter::WriteAttributeString(UStringView localName, UStringView ns, UStringView value) {
  WriteAttributeString(u"", localName, ns, value);
}

void TXmlWriter::WriteAttributeString(UStringView prefix, UStringView localName, UStringView ns,
                                      UStringView value) {
  // For a declaration the local name is the prefix being bound and the value is the namespace: "x"
  // gives xmlns:x="...", an empty name gives xmlns="...". The binding is recorded as well, so that
  // later lookups find it.
  if (prefix == u"xmlns") {
    namespaces_.Add(value, localName);
    writer_.Write(u" xmlns");
    if (!localName.empty()) {
      writer_.Write(u':');
      writer_.Write(localName);
    }
  } else if (!ns.empty()) {
    UString usedPrefix(prefix);
    // A prefix already bound to the namespace replaces the one passed in. Otherwise the recursive
    // call writes a complete declaration first, before any part of this attribute has gone out.
    if (const UString* bound = namespaces_.Find(ns)) {
      usedPrefix = *bound;
    } else {
      WriteAttributeString(u"xmlns", prefix, u"", ns);
    }
    writer_.Write(u' ');
    if (!usedPrefix.empty()) {
      writer_.Write(usedPrefix);
      writer_.Write(u':');
    }
    writer_.Write(localName);
  } else {
    writer_.Write(u' ');
    if (!prefix.empty()) {
      writer_.Write(prefix);
      writer_.Write(u':');
    }
    writer_.Write(localName);
  }
  writer_.Write(u"=\"");
  WriteEscaped(value, true);
  writer_.Write(u'"');
}

void TXmlWriter::WriteEscaped(UStringView text, bool inAttribute) {
  // Most calls can skip the copy: text with nothing to escape goes straight to the stream writer,
  // and other text is built in a scratch string whose storage is reused.
  const size_t first = FirstToEscape(text, inAttribute);
  if (first == UStringView::npos) {
    writer_.Write(text);
    return;
  }
  scratch_.clear();
  bool previous = false, preserve = false;
  DoEscape(text, scratch_, first, true, inAttribute, previous, preserve);
  writer_.Write(scratch_);
}

void TXmlWriter::WriteString(UStringView text, bool allowSpacePreserve) {
  if (allowSpacePreserve && !text.empty()) {
    // Blanks at either end or two in a row ask for xml:space, as XML consumers may otherwise drop
    // them: "a  b" needs it, "a b" does not.
    bool preserve = IsWhiteSpace(text.front(), false) || IsWhiteSpace(text.back(), false);
    for (size_t i = 1; !preserve && i < text.size(); ++i)
      preserve = IsWhiteSpace(text[i], false) && IsWhiteSpace(text[i - 1], false);
    // This is an attribute, so it has to precede CloseStartTag. With allowSpacePreserve set, the
    // text must therefore be the first content of its element.
    if (preserve) WriteAttributeString(u"xml", u"space", u"", u"preserve");
  }
  // Returning before the start tag is closed lets an element with empty text still end in the
  // short form.
  if (text.empty()) return;
  CloseStartTag();
  WriteEscaped(text, false);
}

// Passes false for space preservation, so blanks at the ends of the text are written without an
// xml:space attribute.
void TXmlWriter::WriteElementString(UStringView prefix, UStringView localName, UStringView ns,
                                    UStringView text) {
  WriteStartElement(prefix, localName, ns);
  if (!text.empty()) WriteString(text, false);
  WriteEndElement();
}

// Nothing is escaped, and elements or namespace declarations inside the text are not tracked. The
// caller must supply markup that is balanced in itself.
void TXmlWriter::WriteRaw(UStringView text) {
  CloseStartTag();
  writer_.Write(text);
}

void TXmlWriter::DoEscape(UStringView text, UString& out, size_t firstIndex, bool escapeInvalid,
                          bool inAttribute, bool& previousWasSpace, bool& needsPreserve) {
  firstIndex = std::min(firstIndex, text.size());
  // The part before firstIndex is copied without being examined, so blanks in it do not affect
  // needsPreserve or previousWasSpace.
  out.append(text.substr(0, firstIndex));
  for (size_t i = firstIndex; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool space = IsWhiteSpace(c, inAttribute);
    if (space && (i == 0 || previousWasSpace || i + 1 == text.size())) needsPreserve = true;
    previousWasSpace = space;
    // Cases that continue are finished with the character; those that break go on to the checks
    // for control characters and surrogates below.
    switch (c) {
      case u'&':
        out += u"&amp;";
        continue;
      case u'<':
        out += u"&lt;";
        continue;
      case u'>':
        out += u"&gt;";
        continue;
      case u'"':
        out += u"&quot;";
        continue;
      case u'\t':
      case u' ':
        out.push_back(c);
        continue;
      case u'\n':
        // XML parsers turn a literal line feed in an attribute value into a space, while a
        // character reference survives.
        if (inAttribute)
          out += u"&#xA;";
        else
          out.push_back(c);
        continue;
      case u'_':
        // Only the underscore is replaced: "_x0041_" becomes "_x005F_x0041_", which decodes to the
        // original text and not to "A".
        if (StartsEscapeLike(text, i))
          out += u"_x005F_";
        else
          out.push_back(c);
        continue;
      default:
        break;
    }
    // Carriage return lands here and becomes "_x000D_"; written literally it would be read back as
    // a line feed. With escapeInvalid false these characters are dropped.
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      if (escapeInvalid) AppendHex4(out, c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A pair is one character and goes out as it is. A lone surrogate has no UTF-8 form: it is
      // written as its escape, which the reader turns back, so the text survives and the file
      // stays valid UTF-8.
      if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        out.push_back(c);
        out.push_back(text[++i]);
      } else {
        // Done even when escapeInvalid is false, so a lone surrogate is never dropped: D800
        // becomes "_xD800_".
        AppendHex4(out, c);
      }
      continue;
    }
    out.push_back(c);
  }
}

UString TXmlWriter::EscapeAttribute(UStringView text) {
  UString out;
  bool previous = false, preserve = false;
  // Starts at index 0, so the whole text is examined; the two space flags are required by the call
  // but not used.
  DoEscape(text, out, 0, true, true, previous, preserve);
  return out;
}
