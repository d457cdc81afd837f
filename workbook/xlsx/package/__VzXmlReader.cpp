/*
 * Parses XML in two layers. TXmlStreamReader picks the encoding from the first bytes and decodes
 * blocks of the stream into UTF-16; TXmlReader scans those characters tag by tag and holds the
 * current tag's name, attributes and flags. Read stops at start and end tags and passes over text,
 * so an element's text must be fetched by the content methods while the reader is on its start
 * tag. Start and end tags drive a TNamespaceStack that resolves prefixes. Skip, ReadUntilCloseTag
 * and ReadOuterXml walk raw characters to the matching end tag instead of parsing what lies
 * between.
 */
#include "workbook/xlsx/package/__VzXmlReader.h"

#include <algorithm>
#include <cstring>

#include "workbook/core/Convert.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace {

// Up to this many attributes of a tag live in slots reused from tag to tag; further ones go to the
// hashed extra_ table.
constexpr size_t kFixedAttributes = 11;

bool IsTagSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x10;
}

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Expects a character IsHex accepted; the comparisons rely on digits coming before A-F and A-F
// before a-f.
int HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c <= u'F') return c - u'A' + 10;
  return c - u'a' + 10;
}

// Appends a code point as UTF-16. U+1F600 becomes 0xF600 after the subtraction, and so the pair
// 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. The wide signed parameter lets an oversized
// character reference arrive here and be replaced.
void AppendCodePoint(UString& out, int64_t cp) {
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out.push_back(u'\uFFFD');  // no character has this number
  } else if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TXmlStreamReader

TXmlStreamReader::TXmlStreamReader(rtl::TStream& stream, UString partName)
    : stream_(stream), partName_(std::move(partName)), bytes_(kByteBufferSize) {
  // Room for every byte as one character, plus position 0 kept free for a character given back.
  chars_.resize(kByteBufferSize + 1);
  // Counts from the stream's current position. Nothing left is not an error: the reader then
  // simply starts at the end of its input.
  const uint64_t size = stream_.Size(), position = stream_.Position();
  const uint64_t left = position < size ? size - position : 0;
  if (left == 0) {
    streamEnded_ = true;
    return;
  }
  if (left < 3) throw EXlsxException(u"Invalid XML file.", partName_);
  uint8_t head[3];
  size_t got = 0;
  // A stream may return fewer bytes than asked for, so the two are gathered in a loop.
  while (got < 2) {
    const size_t n = stream_.Read(std::span(head + got, 2 - got));
    if (n == 0) throw EXlsxException(u"Invalid XML file.", partName_);
    got += n;
  }
  // A first byte of FE, FF or EF is taken as a byte-order mark, and those cases return with the
  // mark consumed. Without one, a leading 00 means big-endian UTF-16, "<" followed by 00
  // little-endian, and the rest UTF-8.
  switch (head[0]) {
    case 0xFE:
      kind_ = Utf16BE;
      return;  // byte-order mark dropped
    case 0xFF:
      kind_ = Utf16LE;
      return;
    case 0xEF:
      kind_ = Utf8;
      if (stream_.Read(std::span(head + 2, 1)) == 0)
        throw EXlsxException(u"Invalid XML file.", partName_);
      return;
    case 0x00:
      kind_ = Utf16BE;
      break;
    case u'<':
      kind_ = head[1] == 0 ? Utf16LE : Utf8;
      break;
    default:
      kind_ = Utf8;
  }
  // With no mark these two bytes belong to the document, so they go to the front of the byte
  // buffer and Fill appends behind them.
  bytes_[0] = head[0];
  bytes_[1] = head[1];
  pending_ = 2;
}

void TXmlStreamReader::RaiseEnd() const {
  throw EXlsxException(u"Reached the end of the xml file.", partName_);
}

UString TXmlStreamReader::NextString(size_t count) {
  UString out;
  // Takes what the buffer holds in each pass, so a string may span several blocks; it comes back
  // shorter than `count` when the input ends first.
  while (out.size() < count && !Eof()) {
    const size_t n = std::min(count - out.size(), end_ - pos_);
    out.append(chars_.data() + pos_, n);
    pos_ += n;
  }
  return out;
}

// Tops up the byte buffer, decodes the complete characters and moves the undecoded tail to the
// front for the next call. Call it only when the character buffer is used up, as pos_ and end_ are
// overwritten. False means no further character can be made.
bool TXmlStreamReader::Fill() {
  while (true) {
    if (!streamEnded_) {
      while (pending_ < bytes_.size()) {
        const size_t n = stream_.Read(std::span(bytes_).subspan(pending_));
        if (n == 0) {
          streamEnded_ = true;
          break;
        }
        pending_ += n;
      }
    }
    if (pending_ == 0) return false;
    // Decode the complete characters; an incomplete one at the end waits for more bytes.
    size_t used = 0;
    size_t out = 1;
    const uint8_t* b = bytes_.data();
    if (kind_ == Utf8) {
      while (used < pending_) {
        // Parts are mostly ASCII: runs of it are widened eight bytes at a time, which keeps the
        // decoding a small share of reading even a part of gigabytes.
        uint64_t word;
        // The mask picks the top bit of each of the eight bytes, so zero means all are ASCII,
        // whatever the machine's byte order. memcpy reads the word without any demand on
        // alignment.
        while (used + 8 <= pending_ &&
               (std::memcpy(&word, b + used, 8), (word & 0x8080808080808080ULL) == 0)) {
          for (size_t k = 0; k < 8; ++k) chars_[out + k] = b[used + k];
          used += 8;
          out += 8;
        }
        if (used == pending_) break;
        const uint8_t b0 = b[used];
        if (b0 < 0x80) {
          chars_[out++] = b0;
          ++used;
          continue;
        }
        size_t extra = 0;
        // `minimum` is the smallest code point that needs this length; a lower result is an
        // overlong form and is replaced. C0 and C1 could only begin overlong forms and F5 upward
        // only numbers above 10FFFF, so they fall to the last branch together with stray
        // continuation bytes.
        char32_t cp = 0, minimum = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
          extra = 1, cp = b0 & 0x1F, minimum = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
          extra = 2, cp = b0 & 0x0F, minimum = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
          extra = 3, cp = b0 & 0x07, minimum = 0x10000;
        } else {
          chars_[out++] = u'\uFFFD';
          ++used;
          continue;
        }
        // True when the character's last byte lies beyond the bytes held. E2 82 at the end of the
        // buffer stays there until AC arrives; E2 41 does not wait, since 41 cannot continue it.
        if (used + extra >= pending_ && !streamEnded_) {
          // Wait for the rest only when what is there could still become this character.
          bool fits = true;
          for (size_t k = used + 1; k < pending_; ++k) fits = fits && (b[k] & 0xC0) == 0x80;
          if (fits) break;
        }
        size_t k = 1;
        for (; k <= extra && used + k < pending_ && (b[used + k] & 0xC0) == 0x80; ++k)
          cp = (cp << 6) | (b[used + k] & 0x3F);
        if (k <= extra || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          chars_[out++] = u'\uFFFD';
          // k counts the lead byte and the continuation bytes that followed it, so E2 82 41 gives
          // one U+FFFD for the first two bytes and then decodes 41 as "A".
          used += std::max<size_t>(k, 1);
          continue;
        }
        used += extra + 1;
        if (cp >= 0x10000) {
          cp -= 0x10000;
          chars_[out++] = static_cast<char16_t>(0xD800 + (cp >> 10));
          chars_[out++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
          chars_[out++] = static_cast<char16_t>(cp);
        }
      }
    } else {
      const bool le = kind_ == Utf16LE;
      // Works on whole byte pairs; a single byte left over stays pending for the next block.
      // Surrogates need no care, as the output is UTF-16 too.
      for (; used + 1 < pending_; used += 2)
        chars_[out++] = le ? static_cast<char16_t>(b[used] | (b[used + 1] << 8))
                           : static_cast<char16_t>((b[used] << 8) | b[used + 1]);
      if (streamEnded_ && used < pending_) used = pending_;  // an odd last byte: nothing to make
    }
    std::memmove(bytes_.data(), bytes_.data() + used, pending_ - used);
    pending_ -= used;
    pos_ = 1;
    end_ = out;
    if (end_ > 1) return true;
    if (streamEnded_ && pending_ == 0) return false;
    if (streamEnded_) {
      // Bytes that can never form a character: drop them.
      pending_ = 0;
      return false;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TXmlReader

TXmlReader::TXmlReader(rtl::TStream& stream, UString partName)
    : reader_(stream, std::move(partName)) {
  attributes_.reserve(kFixedAttributes);
}

void TXmlReader::Invalid() const { throw EXlsxException(u"Invalid XML file.", PartName()); }

void TXmlReader::Raise(const char16_t* message) const { throw EXlsxException(message, PartName()); }

// A character inside a tag: the input may not end there.
char16_t TXmlReader::TagChar() {
  if (reader_.Eof()) Invalid();
  return reader_.NextChar();
}

void TXmlReader::SkipWhiteSpace() {
  while (!reader_.Eof() && IsTagSpace(reader_.PeekChar())) reader_.MoveNext();
}

// Copies runs up to white space, "/", "=" or ">", which is left unread for the caller. A run that
// reaches the end of the buffer may go on in the next block, hence the loop. Input ending inside a
// name is an error.
void TXmlReader::ReadName(UString& name) {
  name.clear();
  while (true) {
    if (reader_.CharsInBuffer() == 0) Invalid();
    const char16_t* p = reader_.Current();
    const size_t n = reader_.CharsInBuffer();
    size_t i = 0;
    while (i < n && !IsTagSpace(p[i]) && p[i] != u'/' && p[i] != u'=' && p[i] != u'>') ++i;
    name.append(p, i);
    reader_.Advance(i);
    if (i < n) return;
  }
}

void TXmlReader::SplitName() {
  // Splits at the last colon: x:row gives the prefix x and the local name row.
  const size_t colon = name_.rfind(u':');
  if (colon == UString::npos) {
    prefix_.clear();
    localName_ = name_;
  } else {
    prefix_.assign(name_, 0, colon);
    localName_.assign(name_, colon + 1);
  }
}

// Moves to the next start or end tag; false at the end of the input, which is no error between
// tags. The previous tag's attributes are dropped first and their slots overwritten later, so copy
// a view from GetAttributeView before calling this.
bool TXmlReader::Read() {
  inputEnded_ = false;
  attributeCount_ = 0;
  extra_.clear();
  extraIndex_.clear();
  extraByLocal_.clear();
  isEndElement_ = false;
  isEmptyElement_ = false;
  while (true) {
    // Text between tags is passed over in runs.
    while (true) {
      const size_t n = reader_.CharsInBuffer();
      if (n == 0) {
        inputEnded_ = true;
        return false;
      }
      const char16_t* p = reader_.Current();
      const auto* lt = std::char_traits<char16_t>::find(p, n, u'<');
      if (lt) {
        reader_.Advance(static_cast<size_t>(lt - p) + 1);
        break;
      }
      reader_.Advance(n);
    }
    const char16_t c = TagChar();
    if (c == u'!') {
      const char16_t kind = TagChar();
      if (kind == u'-') {
        if (TagChar() != u'-') Invalid();
        SkipComment();
      } else if (kind == u'[') {
        // Null: a section met between tags is text, and Read passes over text.
        ReadCData(nullptr);
      } else {
        Invalid();  // a DOCTYPE or other declaration: not supported
      }
      continue;
    }
    if (c == u'?') {
      SkipProcessingInstruction();
      continue;
    }
    if (c == u'/') {
      isEndElement_ = true;
      // The close stays pending, so the end tag's own prefix can still be resolved through
      // bindings its element made.
      namespaces_.CloseLevel();
      ReadName(name_);
      SplitName();
      SkipWhiteSpace();
      if (TagChar() != u'>') Invalid();
      return true;
    }
    // The first character of the name goes back so that ReadName sees it whole. The level must be
    // opened before ReadAttributes runs, because xmlns attributes bind at the current level.
    reader_.Backup(c);
    namespaces_.IncLevel();
    // The stack starts at level 1, so the root element is at level 2.
    if (namespaces_.Level() > kMaxXmlDepth) Raise(u"XML nesting is too deep.");
    ReadName(name_);
    SplitName();
    SkipWhiteSpace();
    const char16_t next = reader_.Eof() ? u'\0' : reader_.PeekChar();
    if (next == u'/') {
      reader_.MoveNext();
      if (TagChar() != u'>') Invalid();
      isEmptyElement_ = true;
      // No end tag will follow, so the level is closed here; ReadAttributes does the same for an
      // empty element that has attributes.
      namespaces_.CloseLevel();
    } else if (next == u'>') {
      reader_.MoveNext();
    } else {
      ReadAttributes();
    }
    return true;
  }
}

void TXmlReader::SkipComment() {
  // After "<!--": runs to the first "--", which must close the comment.
  char16_t previous = 0;
  // `previous` starts at 0, so the opening hyphens do not count towards the end: after <!---> the
  // comment is still open.
  while (true) {
    const char16_t c = reader_.NextChar();
    if (c == u'-' && previous == u'-') {
      if (reader_.NextChar() != u'>') Invalid();
      return;
    }
    previous = c;
  }
}

void TXmlReader::ReadCData(UString* out) {
  // After "<![": "CDATA[" must follow; the section runs to the first "]]>".
  for (char16_t expected : UStringView(u"CDATA[")) {
    if (reader_.NextChar() != expected) Invalid();
  }
  size_t brackets = 0;
  while (true) {
    const char16_t c = reader_.NextChar();
    if (c == u'>' && brackets >= 2) {
      // The brackets were stored as they came, and the last two belong to the terminator: "a]]]>"
      // counts three and leaves "a]".
      if (out) out->resize(out->size() - 2);
      return;
    }
    brackets = c == u']' ? brackets + 1 : 0;
    if (out) out->push_back(c);
  }
}

// Runs to the first "?>". The XML declaration takes this path as well, so an encoding named there
// has no effect on the one the stream reader chose.
void TXmlReader::SkipProcessingInstruction() {
  char16_t previous = 0;
  while (true) {
    const char16_t c = reader_.NextChar();
    if (c == u'>' && previous == u'?') return;
    previous = c;
  }
}

// Reads from behind the element name to the end of the tag, and marks the element empty when the
// tag ends in "/>".
void TXmlReader::ReadAttributes() {
  // The scratch texts and the attribute slots keep their storage from tag to tag: a sheet's
  // millions of small attributes then cost no allocation each.
  UString& name = attName_;
  UString& value = attValue_;
  while (true) {
    SkipWhiteSpace();
    const char16_t c = TagChar();
    if (c == u'>') break;
    if (c == u'/') {
      if (TagChar() != u'>') Invalid();
      isEmptyElement_ = true;
      namespaces_.CloseLevel();
      break;
    }
    reader_.Backup(c);
    ReadName(name);
    SkipWhiteSpace();
    if (TagChar() != u'=') Invalid();
    SkipWhiteSpace();
    const char16_t quote = TagChar();
    if (quote != u'"' && quote != u'\'') Invalid();
    value.clear();
    ReadValue(quote, value);
    StoreAttribute(name, value);
  }
  // Prefixes are resolved only after the last attribute, because a declaration may follow its use:
  // in <a x:id="1" xmlns:x="u"> x is not yet bound when x:id is stored.
  if (!extra_.empty()) {
    // Beyond the fixed table attributes are found by namespace URI and local name.
    extraIndex_.clear();
    for (size_t i = 0; i < extra_.size(); ++i) {
      const UString* uri = namespaces_.Find(extra_[i].Prefix);
      if (!uri) Raise(u"Namespace not found.");
      extraIndex_[*uri + u':' + extra_[i].LocalName] = i;
    }
  }
}

// Stops at "_" too, since _xHHHH_ escapes are decoded in values. The other kind of quote is
// ordinary text, so 'a"b' gives a"b. A run that fills the rest of the buffer continues in the next
// block.
void TXmlReader::ReadValue(char16_t quote, UString& value) {
  while (true) {
    if (reader_.CharsInBuffer() == 0) Invalid();
    const char16_t* p = reader_.Current();
    const size_t n = reader_.CharsInBuffer();
    size_t i = 0;
    while (i < n && p[i] != quote && p[i] != u'&' && p[i] != u'_') ++i;
    value.append(p, i);
    reader_.Advance(i);
    if (i == n) continue;
    const char16_t c = reader_.NextChar();
    if (c == quote) return;
    if (c == u'&')
      Unquote(value);
    else
      TryUnescape(value);
  }
}

// Namespace declarations go to the stack and are not kept as attributes, so GetAttribute does not
// find them; ReadOuterXml writes them from the stack.
void TXmlReader::StoreAttribute(const UString& name, const UString& value) {
  const size_t colon = name.rfind(u':');
  const UStringView prefix =
      colon == UString::npos ? UStringView() : UStringView(name).substr(0, colon);
  const UStringView local =
      colon == UString::npos ? UStringView(name) : UStringView(name).substr(colon + 1);
  if (prefix == u"xmlns") {
    BindNamespace(local, value);
    return;
  }
  if (prefix.empty() && local == u"xmlns") {
    BindNamespace(u"", value);
    return;
  }
  if (attributeCount_ < kFixedAttributes) {
    // A slot is created the first time a tag needs it and then kept. attributeCount_, not the
    // vector's size, tells how many belong to the current tag.
    if (attributeCount_ == attributes_.size()) attributes_.emplace_back();
    TXmlAtt& a = attributes_[attributeCount_++];
    a.LocalName.assign(local);
    a.Value.assign(value);
    a.Prefix.assign(prefix);
    return;
  }
  // Later attributes with the same local name replace earlier ones here. The lookup is hashed: a
  // crafted element may carry hundreds of thousands of attributes.
  const auto [it, added] = extraByLocal_.try_emplace(UString(local), extra_.size());
  if (!added) {
    extra_[it->second] = {UString(local), value, UString(prefix)};
    return;
  }
  extra_.push_back({UString(local), value, UString(prefix)});
}

void TXmlReader::BindNamespace(UStringView prefix, UStringView uri) {
  // Find searches the bindings one by one, so the cap on their number also bounds the cost of each
  // lookup.
  if (namespaces_.Count() >= kMaxXmlNamespaceBindings)
    Raise(u"Too many XML namespace declarations.");
  namespaces_.Add(prefix, uri);
  ++bindingsMade_;
}

// After "&": one of the five predefined entities or a character reference, ended by ";".
void TXmlReader::Unquote(UString& out) {
  UString name;
  while (true) {
    const char16_t c = reader_.NextChar();
    if (c == u';') break;
    name.push_back(c);
    // Keeps a missing ";" from drawing the rest of the input into the name.
    if (name.size() > 11) Invalid();
  }
  if (!name.empty() && name[0] == u'#') {
    UString number = name.substr(1);
    // The hexadecimal form is rewritten for the conversion: &#x41; is passed on as 0x41, &#65; as
    // 65, and both stand for "A".
    if (!number.empty() && number[0] == u'x') number = u"0x" + number.substr(1);
    AppendCodePoint(out, Convert::ToInt64(number));
    return;
  }
  if (name == u"amp")
    out.push_back(u'&');
  else if (name == u"quot")
    out.push_back(u'"');
  else if (name == u"lt")
    out.push_back(u'<');
  else if (name == u"gt")
    out.push_back(u'>');
  else if (name == u"apos")
    out.push_back(u'\'');
  else
    Invalid();
}

// After "_": "_xHHHH_" is the character U+HHHH; anything else is kept as it was written.
void TXmlReader::TryUnescape(UString& out) {
  if (reader_.PeekChar() != u'x') {
    out.push_back(u'_');
    return;
  }
  reader_.MoveNext();
  char16_t digits[4];
  size_t count = 0;
  // Characters taken while testing the pattern are put out again if it breaks: _x00Z gives _x00
  // and leaves Z unread.
  while (count < 4 && IsHex(reader_.PeekChar())) {
    digits[count++] = reader_.NextChar();
  }
  if (count == 4 && reader_.PeekChar() == u'_') {
    reader_.MoveNext();
    // _x000D_ gives 13, a carriage return. A literal _x0041_ is written _x005F_x0041_: the first
    // escape yields "_", and the following x0041_ no longer has an underscore in front, so it
    // stays text.
    char16_t code = 0;
    for (char16_t d : digits) code = static_cast<char16_t>(code * 16 + HexValue(d));
    out.push_back(code);
    return;
  }
  out += u"_x";
  out.append(digits, count);
}

// Collects text up to the next tag. True when an end tag follows, with the reader in front of its
// "<". False when a child element starts: the text is dropped and "<" given back, so that Read can
// find the child.
bool TXmlReader::TryReadElementContentAsString(UString& text) {
  text.clear();
  while (true) {
    const size_t n = reader_.CharsInBuffer();
    if (n == 0) reader_.RaiseEnd();
    const char16_t* p = reader_.Current();
    size_t i = 0;
    while (i < n && p[i] != u'<' && p[i] != u'&' && p[i] != u'_' && p[i] != u'\r') ++i;
    text.append(p, i);
    reader_.Advance(i);
    if (i == n) continue;
    const char16_t c = reader_.NextChar();
    switch (c) {
      case u'&':
        Unquote(text);
        break;
      case u'_':
        TryUnescape(text);
        break;
      case u'\r':
        // XML has CR LF and a lone CR both read as one line feed.
        text.push_back(u'\n');
        if (!reader_.Eof() && reader_.PeekChar() == u'\n') reader_.MoveNext();
        break;
      default: {  // "<"
        const char16_t next = reader_.PeekChar();
        if (next == u'/') {
          reader_.Backup(u'<');
          return true;
        }
        if (next == u'?') {
          reader_.MoveNext();
          SkipProcessingInstruction();
        } else if (next == u'!') {
          reader_.MoveNext();
          const char16_t kind = reader_.NextChar();
          if (kind == u'-') {
            if (reader_.NextChar() != u'-') Invalid();
            SkipComment();
          } else if (kind == u'[') {
            // Section text is appended raw: neither entities nor _xHHHH_ escapes are decoded in
            // it.
            ReadCData(&text);
          } else {
            Invalid();
          }
        } else {
          reader_.Backup(u'<');
          text.clear();
          return false;
        }
      }
    }
  }
}

UString TXmlReader::ReadElementContentAsString() {
  UString text;
  ReadElementContentInto(text);
  return text;
}

// Afterwards the reader is on the element's own end tag. An empty element has none, so there Read
// has already moved to the tag that follows. A child element inside the text is an error.
void TXmlReader::ReadElementContentInto(UString& text) {
  if (isEmptyElement_) {
    text.clear();
    Read();
    return;
  }
  if (!TryReadElementContentAsString(text)) Invalid();
  Read();
}

int32_t TXmlReader::ReadElementContentAsInt() {
  return Convert::ToInt32(rtl::Trim(ReadElementContentAsString()));
}

bool TXmlReader::PrefixResolvesTo(const UString& prefix, UStringView ns) {
  const UString* uri = namespaces_.Find(prefix);
  return uri && *uri == ns;
}

UString TXmlReader::GetAttribute(UStringView localName) { return GetAttribute(localName, u""); }

UStringView TXmlReader::GetAttributeView(UStringView localName) const {
  // The first attribute with this local name wins, whatever its prefix. A missing attribute and an
  // empty one both give an empty view.
  for (size_t i = 0; i < attributeCount_; ++i)
    if (attributes_[i].LocalName == localName) return attributes_[i].Value;
  // Whatever its prefix, as in the fixed table: the index keys attributes by namespace, and an
  // attribute without a prefix would be keyed by the default namespace where there is one.
  if (extra_.empty()) return {};
  const auto it = extraByLocal_.find(UString(localName));
  return it == extraByLocal_.end() ? UStringView() : UStringView(extra_[it->second].Value);
}

// Prefixes of the fixed slots are resolved now, one by one; an empty `ns` accepts whatever prefix.
// The key built for the others must keep the form ReadAttributes stores, the URI, a colon and the
// local name.
UString TXmlReader::GetAttribute(UStringView localName, UStringView ns) {
  for (size_t i = 0; i < attributeCount_; ++i) {
    const TXmlAtt& a = attributes_[i];
    if (a.LocalName != localName) continue;
    if (ns.empty() || PrefixResolvesTo(a.Prefix, ns)) return a.Value;
  }
  if (ns.empty()) return UString(GetAttributeView(localName));
  if (!extra_.empty()) {
    UString key(ns);
    key.push_back(u':');
    key.append(localName);
    const auto it = extraIndex_.find(key);
    if (it != extraIndex_.end()) return extra_[it->second].Value;
  }
  return {};
}

std::vector<TXmlAtt> TXmlReader::GetAttributes() const {
  // Copies only the slots in use; those behind them may still hold an earlier tag's attributes.
  std::vector<TXmlAtt> all(attributes_.begin(),
                           attributes_.begin() + static_cast<std::ptrdiff_t>(attributeCount_));
  all.insert(all.end(), extra_.begin(), extra_.end());
  return all;
}

// The reference points into the stack's cache, so copy it before looking up another prefix. An
// element without a prefix gets the default namespace, or empty text when none is declared.
const UString& TXmlReader::GetNamespace() {
  const UString* uri = namespaces_.Find(prefix_);
  if (!uri) Raise(u"Namespace not found.");
  return *uri;
}

UString TXmlReader::LookupNamespace(UStringView prefix) {
  // An empty prefix gives empty text, not the default namespace; an unbound one gives the same.
  if (prefix.empty()) return {};
  const UString* uri = namespaces_.Find(prefix);
  return uri ? *uri : UString();
}

// Scans raw characters and counts only tags named like the current element: in <a><b/><a></a></a>
// the depth goes 1, 2, 1, 0. With `inner` the content is kept; with `usedPrefixes` as well, words
// in front of a colon are gathered as possible prefixes.
void TXmlReader::WalkToEndTag(UString* inner, std::vector<UString>* usedPrefixes) {
  const UString& name = name_;
  int64_t depth = 1;
  size_t wordStart = 0;  // where the word after the last white space or "<" starts in *inner
  auto keep = [&](char16_t c) {
    if (inner) inner->push_back(c);
  };
  while (true) {
    if (reader_.Eof()) Invalid();
    const char16_t c = reader_.NextChar();
    keep(c);
    if (inner) {
      if (IsTagSpace(c) || c == u'<') {
        wordStart = inner->size();
      } else if (c == u':' && usedPrefixes && inner->size() - 1 > wordStart &&
                 inner->size() - 1 - wordStart <= 64) {
        // Collects more than real prefixes: the text " 10:30" adds "10". ReadOuterXml ignores
        // those that are not bound.
        usedPrefixes->emplace_back(inner->substr(wordStart, inner->size() - 1 - wordStart));
        wordStart = inner->size();
      }
    }
    if (c != u'<') continue;
    bool closing = false;
    if (!reader_.Eof() && reader_.PeekChar() == u'/') {
      keep(reader_.NextChar());
      closing = true;
    }
    size_t matched = 0;
    // Characters matched here bypass the prefix scan above. A colon among them belongs to the
    // element's own prefix, which ReadOuterXml declares separately.
    while (matched < name.size() && !reader_.Eof() && reader_.PeekChar() == name[matched]) {
      keep(reader_.NextChar());
      ++matched;
    }
    if (matched < name.size() || reader_.Eof()) continue;
    const char16_t after = reader_.PeekChar();
    if (closing) {
      if (after != u'>') continue;
      reader_.MoveNext();
      if (--depth == 0) {
        if (inner) inner->resize(inner->size() - name.size() - 2);  // drop "</" + name
        return;
      }
      keep(after);
      continue;
    }
    // The name has to end here: when walking c, the tag <cols> matches the first letter but is not
    // a nested c.
    if (!IsTagSpace(after) && after != u'>' && after != u'/') continue;
    // A nested start tag of the same name: it counts unless it closes itself.
    char16_t previous = 0;
    while (true) {
      if (reader_.Eof()) Invalid();
      const char16_t t = reader_.NextChar();
      keep(t);
      if (t == u'>') break;
      previous = t;
    }
    if (previous != u'/') ++depth;
  }
}

// Leaves the state as if the end tag had just been read. An empty element's level was already
// closed with its tag, and closing again would take the parent's bindings.
void TXmlReader::FinishElementWalk() {
  if (!isEmptyElement_) namespaces_.CloseLevel();
  isEndElement_ = true;
  isEmptyElement_ = false;
  attributeCount_ = 0;
  extra_.clear();
  extraIndex_.clear();
  extraByLocal_.clear();
}

void TXmlReader::Skip() {
  // The walk consumes the content and the end tag, so the Read below lands on the tag after the
  // element.
  if (!isEmptyElement_ && !isEndElement_) WalkToEndTag(nullptr, nullptr);
  FinishElementWalk();
  Read();
}

// Does not read on, unlike Skip and ReadOuterXml: the reader stays on the element's end tag, with
// the name unchanged.
UString TXmlReader::ReadUntilCloseTag() {
  UString inner;
  if (!isEmptyElement_ && !isEndElement_) WalkToEndTag(&inner, nullptr);
  FinishElementWalk();
  return inner;
}

// Rebuilds the start tag from the parsed name, bindings and attributes, as its characters are
// already consumed, and copies the content raw.
UString TXmlReader::ReadOuterXml() {
  UString out = u"<" + name_;
  std::vector<UString> declared;
  // Works for an empty element too: its close is still pending, so its bindings are at the current
  // level.
  for (const auto& [prefix, uri] : namespaces_.GetPrefixes()) {
    out += prefix.empty() ? UString(u" xmlns = \"") : u" xmlns:" + prefix + u" = \"";
    out += TXmlWriter::EscapeAttribute(uri) + u'"';
    declared.push_back(prefix);
  }
  // Prefixes bound outside the element travel with the copy, so it stands on its own.
  auto declareOutside = [&](const UString& prefix) {
    if (prefix.empty() || prefix == u"xml" || prefix == u"xmlns") return;
    if (std::find(declared.begin(), declared.end(), prefix) != declared.end()) return;
    const UString* uri = namespaces_.Find(prefix);
    if (!uri) return;
    out += u" xmlns:" + prefix + u"=\"" + TXmlWriter::EscapeAttribute(*uri) + u'"';
    declared.push_back(prefix);
  };
  for (const TXmlAtt& a : GetAttributes()) {
    declareOutside(a.Prefix);
    out += u' ';
    if (!a.Prefix.empty()) out += a.Prefix + u':';
    out += a.LocalName + u" = \"" + TXmlWriter::EscapeAttribute(a.Value) + u'"';
  }
  declareOutside(prefix_);
  if (isEmptyElement_ || isEndElement_) {
    out += u" />";
  } else {
    UString inner;
    std::vector<UString> used;
    // The content is walked before the start tag is finished, since prefixes found in it must
    // still be declared in that tag.
    WalkToEndTag(&inner, &used);
    for (const UString& prefix : used) declareOutside(prefix);
    out += u'>' + inner + u"</" + name_ + u'>';
  }
  CheckKeptElement(out);
  FinishElementWalk();
  Read();
  return out;
}

void TXmlReader::CheckKeptElement(const UString& xml) const {
  // The walk to the end tag only counts tags of the element's own name, so mismatched tags inside
  // pass it, and a name or attribute read from a damaged part need not come out the same when the
  // copy is read as UTF-8 again. A kept copy is written back as it stands, and one that does not
  // parse would make the saved package unreadable. Parsing the copy once keeps this linear.
  const std::string utf8 = rtl::ToUtf8(xml);
  rtl::TMemoryStream stream(std::vector<uint8_t>(utf8.begin(), utf8.end()));
  TXmlReader check(stream, PartName());
  std::vector<UString> open;
  // `open` holds the names of unclosed tags, and an end tag must match the last one: <a><b></a>
  // fails at </a>. Broken syntax raises from Read itself.
  while (check.Read()) {
    if (check.IsEndElement()) {
      if (open.empty() || open.back() != check.Name()) Invalid();
      open.pop_back();
    } else if (!check.IsEmptyElement()) {
      open.push_back(check.Name());
    }
  }
  if (!open.empty()) Invalid();
}

// Takes characters one at a time and tests after each whether the text behind the last "<", or
// behind the first colon after it, equals localName. For <x:row and row the match comes at "w";
// the result is cut back to before "<" and the reader stands right behind the name. Without a
// match everything up to the end of the input is returned.
UString TXmlReader::ReadUntilTag(UStringView localName, bool prefixedOnly) {
  UString text;
  size_t tagStart = UString::npos;  // position of the last "<" in text
  size_t colon = UString::npos;     // first ":" after that "<"
  while (!reader_.Eof()) {
    const char16_t c = reader_.NextChar();
    text.push_back(c);
    if (c == u'<') {
      tagStart = text.size() - 1;
      colon = UString::npos;
      continue;
    }
    if (tagStart == UString::npos) continue;
    if (c == u':' && colon == UString::npos && text.size() - 1 > tagStart + 1)
      colon = text.size() - 1;
    bool match = false;
    if (colon != UString::npos) {
      match = text.size() - colon - 1 == localName.size() &&
              UStringView(text).substr(colon + 1) == localName;
    } else if (!prefixedOnly) {
      match = text.size() - tagStart - 1 == localName.size() &&
              UStringView(text).substr(tagStart + 1) == localName;
    }
    if (match) {
      text.resize(tagStart);
      break;
    }
  }
  // The last parsed tag's attributes no longer apply and are dropped. The namespace stack is left
  // alone, as no tag was parsed on the way.
  isEndElement_ = true;
  isEmptyElement_ = false;
  attributeCount_ = 0;
  extra_.clear();
  extraIndex_.clear();
  extraByLocal_.clear();
  return text;
}

void TXmlReader::ReadStartElement(UStringView name) {
  // Compares the full name with its prefix, so "row" does not accept x:row.
  if (name_ != name) Invalid();
  Read();
}
