#pragma once
// A small, forgiving forward-only XML reader: start and end tags with their names, namespaces and
// attributes, the text of simple elements, skipping, and copying an unread element out as XML.
// No DTD, no validation, no entities but the five predefined ones.
//
// Input is hostile: nesting deeper than kMaxXmlDepth and more than kMaxXmlNamespaceBindings
// namespace declarations in scope are refused, memory grows only with what is asked for (names,
// attribute values, the text requested), and every malformed construct is an EXlsxException
// carrying the part name given to the reader.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/__VzXmlBase.h"

/// Deepest element nesting the reader accepts (no workbook part comes near it).
inline constexpr int32_t kMaxXmlDepth = 2000;
/// Most namespace bindings in scope at once.
inline constexpr size_t kMaxXmlNamespaceBindings = 1024;

/// One attribute of the current start tag.
struct TXmlAtt {
  UString LocalName;
  UString Value;
  UString Prefix;
};

/// Detects the encoding (byte-order mark or a zero byte; the declaration is not consulted) and
/// decodes the bytes block by block into a character buffer. Malformed UTF-8 and lone UTF-16
/// surrogates decode as U+FFFD (a lone surrogate in UTF-16 is kept as it is).
class TXmlStreamReader {
 public:
  static constexpr size_t kByteBufferSize = 33536;
  enum EncodingKind { Utf8 = 1, Utf16LE = 2, Utf16BE = 3 };

  /// Reads from the stream's position. EXlsxException "Invalid XML file." when fewer than 3
  /// bytes are left (an empty stream is accepted and reads as nothing).
  TXmlStreamReader(rtl::TStream& stream, UString partName = {});

  /// The next character; EXlsxException "Reached the end of the xml file." at the end.
  char16_t NextChar() {
    if (pos_ == end_ && !Fill()) RaiseEnd();
    return chars_[pos_++];
  }
  /// The next character without moving on; same error at the end.
  char16_t PeekChar() {
    if (pos_ == end_ && !Fill()) RaiseEnd();
    return chars_[pos_];
  }
  void MoveNext() { ++pos_; }
  /// Gives back the character just read (one step back is always possible).
  void Backup(char16_t c) {
    --pos_;
    chars_[pos_] = c;
  }
  /// The next `count` characters (fewer at the end).
  UString NextString(size_t count);
  /// Characters decoded and not yet read; refills when there are none.
  size_t CharsInBuffer() {
    if (pos_ == end_) Fill();
    return end_ - pos_;
  }
  /// The unread characters in the buffer (valid until the next read).
  const char16_t* Current() const { return chars_.data() + pos_; }
  void Advance(size_t count) { pos_ += count; }
  bool Eof() { return pos_ == end_ && !Fill(); }
  EncodingKind Encoding() const { return kind_; }
  const UString& PartName() const { return partName_; }
  [[noreturn]] void RaiseEnd() const;

 private:
  bool Fill();

  rtl::TStream& stream_;
  UString partName_;
  EncodingKind kind_ = Utf8;
  std::vector<uint8_t> bytes_;
  size_t pending_ = 0;
  std::vector<char16_t> chars_;
  size_t pos_ = 1;
  size_t end_ = 1;
  bool streamEnded_ = false;
};

/// Pull reader over one XML part. The current node is a start tag, an end tag, or an empty element
/// (one node, no separate end tag); text between tags is only read when asked for.
class TXmlReader {
 public:
  /// `partName` names the part in error messages. Raises as TXmlStreamReader does.
  explicit TXmlReader(rtl::TStream& stream, UString partName = {});

  /// Moves to the next start or end tag; false at the end of the input. Raises EXlsxException
  /// "Invalid XML file." for a malformed tag, a DOCTYPE or an unknown entity, "Reached the end of
  /// the xml file." inside a comment, CDATA or processing instruction, and "XML nesting is too
  /// deep." / "Too many XML namespace declarations." past the limits.
  bool Read();
  bool Eof() { return reader_.Eof(); }
  /// Whether the last read found no tag before the input ended (Skip and ReadOuterXml read on,
  /// so after them this tells a following tag from none).
  bool InputEnded() const { return inputEnded_; }

  bool IsEndElement() const { return isEndElement_; }
  bool IsEmptyElement() const { return isEmptyElement_; }
  const UString& Name() const { return name_; }
  const UString& LocalName() const { return localName_; }
  const UString& Prefix() const { return prefix_; }
  /// The one character of a one-character local name, else 0.
  char16_t GetLocalNameChar() const { return localName_.size() == 1 ? localName_[0] : u'\0'; }

  /// The text of the current element and then its end tag becomes the current node; an empty
  /// element gives "" and moves to the next tag. "Invalid XML file." when a child element comes
  /// first. Entities and _xHHHH_ escapes are decoded; CR LF and lone CR become LF.
  UString ReadElementContentAsString();
  /// The same into `text`, whose storage is reused: a loop over many small elements allocates
  /// nothing for texts that fit what the buffer already holds.
  void ReadElementContentInto(UString& text);
  /// The trimmed text as a 32-bit integer; EConvertError when it is none.
  int32_t ReadElementContentAsInt();
  /// The text up to the next tag; false (and empty text) when a child element comes first, the
  /// "<" of that child given back.
  bool TryReadElementContentAsString(UString& text);

  int32_t AttributeCount() const { return static_cast<int32_t>(attributeCount_ + extra_.size()); }
  /// The value of the first attribute with this local name, whatever its prefix; "" when absent.
  UString GetAttribute(UStringView localName);
  /// The same without a copy: valid until the reader moves; empty when absent.
  UStringView GetAttributeView(UStringView localName) const;
  /// The value of the attribute with this local name whose prefix resolves to `ns`.
  UString GetAttribute(UStringView localName, UStringView ns);
  /// All attributes of the current start tag in the order read.
  std::vector<TXmlAtt> GetAttributes() const;
  /// Calls visit(local name, value) for every attribute of the current start tag, in the order
  /// read, without copying: for callers that want several attributes of millions of elements.
  template <class F>
  void ForEachAttribute(F&& visit) const {
    for (size_t i = 0; i < attributeCount_; ++i)
      visit(UStringView(attributes_[i].LocalName), UStringView(attributes_[i].Value));
    for (const TXmlAtt& a : extra_) visit(UStringView(a.LocalName), UStringView(a.Value));
  }

  /// The namespace of the current element; EXlsxException "Namespace not found." when its prefix
  /// is unbound. The text stays valid while the element's namespace bindings are in scope.
  const UString& GetNamespace();
  /// The URI bound to a prefix; "" for the empty prefix or an unbound one.
  UString LookupNamespace(UStringView prefix);

  /// Skips the current element with everything in it and reads the next tag.
  void Skip();
  /// The current element as XML text, with the declarations of the prefixes it uses from outside,
  /// then reads the next tag.
  UString ReadOuterXml();
  /// The raw text between the current start tag and its end tag, which becomes the current node.
  UString ReadUntilCloseTag();
  /// Reads raw text until a tag whose local name is `localName` starts (with `prefixedOnly`, only
  /// a prefixed one counts) or the input ends; returns the text before that tag's "<".
  UString ReadUntilTag(UStringView localName, bool prefixedOnly);
  /// "Invalid XML file." unless the current node's name is `name`; then reads on.
  void ReadStartElement(UStringView name);

  /// The text after the current node that is decoded and not yet read (the next block is decoded
  /// when none is left; empty only at the end of the input). Valid until the reader moves. For
  /// callers that recognise long runs of elements they need not have read tag by tag.
  UStringView BufferedText() {
    const size_t n = reader_.CharsInBuffer();
    return {reader_.Current(), n};
  }
  /// Passes over the first `count` characters of BufferedText() without reading them. The caller
  /// vouches that they hold only whole elements, comments and the text between, so that the
  /// current node, the nesting and the namespaces in scope for what follows stay as they are.
  void PassOver(size_t count) { reader_.Advance(count); }
  /// Tells the namespaces in scope apart: while it stays the same no binding was made or dropped.
  std::pair<uint64_t, size_t> NamespaceScope() const {
    return {bindingsMade_, namespaces_.Count()};
  }

  const UString& PartName() const { return reader_.PartName(); }

 private:
  [[noreturn]] void Invalid() const;
  [[noreturn]] void Raise(const char16_t* message) const;
  char16_t TagChar();
  void ReadName(UString& name);
  void SkipWhiteSpace();
  void SplitName();
  void ReadAttributes();
  void StoreAttribute(const UString& name, const UString& value);
  void ReadValue(char16_t quote, UString& value);
  void Unquote(UString& out);
  void TryUnescape(UString& out);
  void SkipComment();
  void ReadCData(UString* out);
  void SkipProcessingInstruction();
  void BindNamespace(UStringView prefix, UStringView uri);
  bool PrefixResolvesTo(const UString& prefix, UStringView ns);
  // Walks to the matching end tag of the current element, keeping the inner text when `inner` is
  // given and collecting the outside prefixes used in it.
  void WalkToEndTag(UString* inner, std::vector<UString>* usedPrefixes);
  void FinishElementWalk();
  // "Invalid XML file." unless `xml` parses as one element with every end tag matching.
  void CheckKeptElement(const UString& xml) const;

  TXmlStreamReader reader_;
  TNamespaceStack namespaces_;
  uint64_t bindingsMade_ = 0;
  bool isEndElement_ = false;
  bool isEmptyElement_ = false;
  bool inputEnded_ = false;
  UString name_, localName_, prefix_;
  std::vector<TXmlAtt> attributes_;  // slots of the first 11; only attributeCount_ are current
  size_t attributeCount_ = 0;
  UString attName_, attValue_;  // scratch of ReadAttributes
  std::vector<TXmlAtt> extra_;  // the rest, one per key
  std::unordered_map<UString, size_t> extraIndex_;
  std::unordered_map<UString, size_t> extraByLocal_;  // local name -> index in extra_
};
