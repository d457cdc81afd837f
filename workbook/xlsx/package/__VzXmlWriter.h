#pragma once
// Forward-only XML output with no indentation and no line breaks of its own, and the buffered text
// writer under it that encodes UTF-16 text into a byte stream. All escaping of XML text and
// attribute values lives here; nothing is ever cut short.

#include <cstdint>
#include <optional>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/__VzXmlBase.h"

/// Buffers UTF-16 text and writes it encoded into a stream (not owned). UTF-8 and UTF-16 are
/// encoded here; other code pages through the runtime's converter (a character a code page cannot
/// hold becomes "?"). A surrogate pair is never split between two encoded blocks.
class TXmlStreamWriter {
 public:
  /// `bufferSize`: bytes gathered before they go to the stream. With `writeBOM` and the stream at
  /// position 0 the encoding's preamble comes first (UTF-8 EF BB BF, UTF-16 FF FE or FE FF; none
  /// for single-byte code pages). EXlsxException "The file contains a string that can't be encoded
  /// in the encoding." when the platform has no converter for the code page.
  TXmlStreamWriter(rtl::TStream& stream, TEncoding encoding, size_t bufferSize, bool writeBOM);
  /// Flushes; an error while doing so is swallowed (call Flush first to see it).
  ~TXmlStreamWriter();
  TXmlStreamWriter(const TXmlStreamWriter&) = delete;
  TXmlStreamWriter& operator=(const TXmlStreamWriter&) = delete;

  void Write(UStringView text);
  void Write(const char16_t* text) { Write(UStringView(text)); }
  void Write(const UString& text) { Write(UStringView(text)); }
  void Write(char16_t c);
  /// "-1" for true, "0" for false (the runtime's numeric Boolean text).
  void Write(bool value);
  void Write(int32_t value);
  void Write(int64_t value);
  void Write(uint32_t value);
  void Write(uint64_t value);
  /// A single line feed (0x0A); never a carriage return.
  void WriteLine();
  template <typename T>
  void WriteLine(const T& value) {
    Write(value);
    WriteLine();
  }

  /// Encodes the pending text and writes every byte to the stream (the stream itself is not
  /// flushed).
  void Flush();
  void Close() { Flush(); }
  const TEncoding& Encoding() const { return encoding_; }
  /// Characters the text buffer holds before it is encoded (grows for a longer single write).
  size_t CharBufferCapacity() const { return charCapacity_; }

 private:
  void EncodeChars();
  void EncodeBlock(UStringView block);
  void WriteBytes();

  rtl::TStream& stream_;
  TEncoding encoding_;
  size_t bufferSize_;
  std::vector<uint8_t> bytes_;
  UString chars_;
  size_t charCapacity_ = 4096;
};

/// Writes XML elements, attributes, namespace declarations and escaped text. A start tag stays open
/// until content or the end comes, so an element without content is written "<name />".
class TXmlWriter {
 public:
  /// An absent encoding means UTF-8. The text writer gathers 4096 bytes before writing.
  TXmlWriter(rtl::TStream& stream, bool writeBOM, std::optional<TEncoding> encoding = std::nullopt);
  TXmlWriter(const TXmlWriter&) = delete;
  TXmlWriter& operator=(const TXmlWriter&) = delete;

  const TEncoding& Encoding() const { return writer_.Encoding(); }
  void Flush() { writer_.Flush(); }

  /// <?xml version="1.0" encoding="NAME" standalone="yes|no"?>
  void WriteStartDocument(bool standalone, UStringView encodingName);
  /// EXlsxException "Internal error in xml writer." while elements are open.
  void WriteEndDocument();

  void WriteStartElement(UStringView localName);
  void WriteStartElement(UStringView localName, UStringView ns);
  /// An empty prefix takes the one bound to `ns` (none for an unbound one); a namespace that is not
  /// yet declared with that prefix is declared on this element.
  void WriteStartElement(UStringView prefix, UStringView localName, UStringView ns);
  /// EXlsxException "Internal error in xml writer." when no element is open.
  void WriteEndElement();

  void WriteAttributeString(UStringView localName, UStringView value);
  void WriteAttributeString(UStringView localName, UStringView ns, UStringView value);
  /// Prefix "xmlns" declares the namespace `value` for prefix `localName` (empty: the default).
  void WriteAttributeString(UStringView prefix, UStringView localName, UStringView ns,
                            UStringView value);
  /// The element's text, escaped; with `allowSpacePreserve`, text whose white space a reader would
  /// otherwise drop (leading, trailing, or two in a row) adds xml:space="preserve" first. Call
  /// once, right after the start tag and its attributes.
  void WriteString(UStringView text, bool allowSpacePreserve);
  void WriteElementString(UStringView prefix, UStringView localName, UStringView ns,
                          UStringView text);
  /// Closes an open start tag, then writes the text unchanged.
  void WriteRaw(UStringView text);

  /// Escapes `text` from `firstIndex` on (the part before is copied unchanged) and appends it to
  /// `out`: "&" "<" ">" and the double quote become entities; control characters (CR included)
  /// and U+FFFE, U+FFFF become _xHHHH_ (dropped without `escapeInvalid`), a lone surrogate always
  /// does (it has no UTF-8 form), a surrogate pair stays as it is; an underscore that
  /// starts a _xHHHH_ sequence becomes _x005F_; in attributes LF becomes &#xA;. The flags report
  /// whether the last character was white space and whether white space came first, twice in a row
  /// or last (white space: space, TAB, and LF outside attributes).
  static void DoEscape(UStringView text, UString& out, size_t firstIndex, bool escapeInvalid,
                       bool inAttribute, bool& previousWasSpace, bool& needsPreserve);
  /// The whole text escaped for an attribute value.
  static UString EscapeAttribute(UStringView text);

 private:
  void CloseStartTag();
  void WriteEscaped(UStringView text, bool inAttribute);

  TXmlStreamWriter writer_;
  std::vector<UString> elements_;
  bool startTagOpen_ = false;
  TNamespaceStack namespaces_;
  UString scratch_;
};
