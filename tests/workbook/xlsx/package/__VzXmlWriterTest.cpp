/*
 * Runs the XML writer and the character encoder against in-memory streams and compares the exact
 * bytes that come out. The document-level tests pass a lambda to a helper that owns the stream and
 * the writer, flushes, and hands back the text; refusals go through a second helper that turns the
 * exception into its message. The encoder tests build their own streams, because they vary the
 * encoding, the start position and the moment of the flush. Output must match to the byte, down to
 * the space before "/>".
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "workbook/xlsx/package/__VzXmlWriter.h"

using namespace std::string_literals;

namespace {

// What the writer puts into a fresh stream, as text (UTF-8 bytes taken as they are).
std::string Written(const std::function<void(TXmlWriter&)>& body) {
  // Declared outside the inner scope so that it outlives the writer, which holds buffered text
  // until it is flushed.
  rtl::TMemoryStream stream;
  {
    TXmlWriter w(stream, false);
    body(w);
    w.Flush();
  }
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// Only EXlsxException becomes text; an exception of another type escapes and fails the test. A
// call that raises nothing yields a string no expected message equals, so a missing refusal shows
// up as a plain mismatch.
std::string Raised(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EXlsxException& e) {
    return rtl::ToUtf8(e.Message());
  }
  return "(nothing raised)";
}

TEST(XmlWriter, WritesDeclarationElementsAndEmptyElements) {
  EXPECT_EQ(Written([](TXmlWriter& w) {
              w.WriteStartDocument(true, u"utf-8");
              w.WriteStartElement(u"worksheet");
              w.WriteAttributeString(u"a", u"");
              w.WriteStartElement(u"sheetData");
              w.WriteEndElement();
              w.WriteElementString(u"", u"v", u"", u"12");
              // Empty text counts as no content, so the element collapses to "<t />" just as one
              // closed straight after its start does.
              w.WriteElementString(u"", u"t", u"", u"");
              w.WriteRaw(u"<x/>");
              w.WriteEndElement();
              w.WriteEndDocument();
            }),
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
            "<worksheet a=\"\"><sheetData /><v>12</v><t /><x/></worksheet>");
  EXPECT_EQ(Written([](TXmlWriter& w) { w.WriteStartDocument(false, u"utf-8"); }),
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>");
  // Elements must balance: ending the document with one still open raises, and so does ending an
  // element that was never started.
  EXPECT_EQ(Raised([] {
              rtl::TMemoryStream s;
              TXmlWriter w(s, false);
              w.WriteStartElement(u"open");
              w.WriteEndDocument();
            }),
            "Internal error in xml writer.");
  EXPECT_EQ(Raised([] {
              rtl::TMemoryStream s;
              TXmlWriter w(s, false);
              w.WriteEndElement();
            }),
            "Internal error in xml writer.");
}

TEST(XmlWriter, EscapesTextAndAttributeValues) {
  struct Case {
    // A string object rather than a pointer, so the case that starts with a null character keeps
    // its full length.
    std::u16string in;
    const char* text;       // as element text
    const char* attribute;  // as an attribute value
  };
  // Text and attribute results differ only for a line feed, which an XML parser would turn into a
  // space inside an attribute; there it becomes a character reference. An underscore is escaped
  // only where it starts something that already reads as an escape, "_x" plus four hex digits plus
  // "_": "_x0041_" becomes "_x005F_x0041_", while "_x12_" stays.
  const Case cases[] = {
      {u"a<b", "a&lt;b", "a&lt;b"},
      {u"x & y > z", "x &amp; y &gt; z", "x &amp; y &gt; z"},
      {u"say \"hi\" it's", "say &quot;hi&quot; it's", "say &quot;hi&quot; it's"},
      {u"l1\r\nl2", "l1_x000D_\nl2", "l1_x000D_&#xA;l2"},
      {u"tab\there", "tab\there", "tab\there"},
      {u"_x0041_", "_x005F_x0041_", "_x005F_x0041_"},
      {u"_xZZZZ_ and _x12_", "_xZZZZ_ and _x12_", "_xZZZZ_ and _x12_"},
      {u"a\u0001b\uFFFFc\uFFFE", "a_x0001_b_xFFFF_c_xFFFE_", "a_x0001_b_xFFFF_c_xFFFE_"},
      {u"\U0001F600 \u00E9", "\xF0\x9F\x98\x80 \xC3\xA9", "\xF0\x9F\x98\x80 \xC3\xA9"},
      {u"\0zero"s, "_x0000_zero", "_x0000_zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.in));
    EXPECT_EQ(Written([&](TXmlWriter& w) { w.WriteElementString(u"", u"t", u"", c.in); }),
              std::string("<t>") + c.text + "</t>");
    EXPECT_EQ(Written([&](TXmlWriter& w) {
                w.WriteStartElement(u"e");
                w.WriteAttributeString(u"v", c.in);
                w.WriteEndElement();
              }),
              std::string("<e v=\"") + c.attribute + "\" />");
  }
}

TEST(XmlWriter, PreservesSpaceOnlyWhereAReaderWouldLoseIt) {
  // Whitespace at either end or two in a row asks for preservation; a single space or line feed
  // between letters does not.
  const std::pair<std::u16string, bool> cases[] = {
      {u" lead", true},  {u"trail ", true}, {u"a  b", true},   {u"a b", false},
      {u"a\n\nb", true}, {u"\tx", true},    {u"plain", false}, {u"a\nb", false},
  };
  for (const auto& [text, preserve] : cases) {
    // The init-capture is needed because a C++17 lambda cannot capture a structured binding
    // directly.
    const std::string out = Written([&, &text = text](TXmlWriter& w) {
      w.WriteStartElement(u"t");
      // The attribute belongs to the start tag, so the tag must still be open when the text
      // arrives.
      w.WriteString(text, true);
      w.WriteEndElement();
    });
    EXPECT_EQ(out.find(" xml:space=\"preserve\">") != std::string::npos, preserve) << out;
  }
  // Without the flag nothing is added.
  EXPECT_EQ(Written([](TXmlWriter& w) {
              w.WriteStartElement(u"t");
              w.WriteString(u" x ", false);
              w.WriteEndElement();
            }),
            "<t> x </t>");
}

TEST(XmlWriter, DeclaresNamespacesOncePerScope) {
  const std::u16string n = u"urn:n", m = u"urn:m", r = u"urn:r";
  EXPECT_EQ(Written([&](TXmlWriter& w) {
              w.WriteStartElement(u"root", n);
              w.WriteStartElement(u"same", n);  // inherits the default namespace
              w.WriteEndElement();
              w.WriteStartElement(u"child", m);  // declares its own
              w.WriteEndElement();
              w.WriteStartElement(u"sibling", m);  // the child's declaration is gone
              w.WriteEndElement();
              w.WriteStartElement(u"x", u"pre", r);  // a prefixed namespace
              w.WriteAttributeString(u"x", u"id", r, u"rId1");
              w.WriteStartElement(u"", u"y", r);  // empty prefix: the bound one is used
              w.WriteEndElement();
              w.WriteEndElement();
              w.WriteStartElement(u"z");
              // The earlier binding of this namespace to "x" ended with the element that declared
              // it, so "r" needs its own declaration.
              w.WriteAttributeString(u"r", u"id", r, u"rId2");  // unbound here: declared first
              w.WriteEndElement();
              w.WriteEndElement();
            }),
            "<root xmlns=\"urn:n\"><same /><child xmlns=\"urn:m\" /><sibling xmlns=\"urn:m\" />"
            "<x:pre xmlns:x=\"urn:r\" x:id=\"rId1\"><x:y /></x:pre>"
            "<z xmlns:r=\"urn:r\" r:id=\"rId2\" /></root>");
  EXPECT_EQ(Written([&](TXmlWriter& w) {
              w.WriteStartElement(u"root");
              // A declaration written by hand also binds the prefix: the next attribute uses "mc"
              // without declaring it a second time.
              w.WriteAttributeString(u"xmlns", u"mc", u"", u"urn:mc");
              w.WriteAttributeString(u"mc", u"Ignorable", u"urn:mc", u"x14ac");
              w.WriteEndElement();
            }),
            "<root xmlns:mc=\"urn:mc\" mc:Ignorable=\"x14ac\" />");
}

TEST(XmlStreamWriter, EncodesWithOrWithoutPreamble) {
  struct Case {
    TEncoding encoding;
    // A preamble is written only at position 0, so starting at 10 leaves it out even when asked
    // for.
    uint64_t startAt;
    bool bom;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {TEncoding::UTF8(), 0, true, {0xEF, 0xBB, 0xBF, 'x', 0xC3, 0xA9}},
      {TEncoding::UTF8(), 10, true, {'x', 0xC3, 0xA9}},
      {TEncoding::UTF8(), 0, false, {'x', 0xC3, 0xA9}},
      {TEncoding::Unicode(), 0, true, {0xFF, 0xFE, 'x', 0, 0xE9, 0}},
      {TEncoding::BigEndianUnicode(), 0, false, {0, 'x', 0, 0xE9}},
      {TEncoding::Default(), 0, true, {'x', 0xE9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding.CodePage);
    rtl::TMemoryStream stream;
    stream.Seek(c.startAt);
    {
      // Nothing calls Flush here; leaving the scope has to deliver the text.
      TXmlStreamWriter w(stream, c.encoding, 64, c.bom);
      w.Write(u"x\u00E9");
    }
    // Skips the gap left by the seek, so only what the writer added is compared.
    const std::vector<uint8_t> got(stream.Bytes().begin() + static_cast<long>(c.startAt),
                                   stream.Bytes().end());
    EXPECT_EQ(got, c.expected);
  }
}

TEST(XmlStreamWriter, EncodesEveryUtf8LengthAndReplacesLoneSurrogates) {
  struct Case {
    std::u16string text;
    std::string expected;
  };
  // Some expected strings are split in two because a hex escape takes in every hex digit after it:
  // "\xAC1" would be one escape, not a byte and a "1". A surrogate without its partner becomes
  // U+FFFD, the bytes EF BF BD, even as the last unit, where only the end of writing shows that no
  // partner follows.
  const Case cases[] = {
      {u"plain ascii", "plain ascii"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC1",
       "\xE2\x82\xAC"
       "1"},
      {u"\uFFFD", "\xEF\xBF\xBD"},
      {u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {u"\U0001F600\U0001F600\U0001F600", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {std::u16string{u'x', char16_t{0xDC00}, u'y'}, "x\xEF\xBF\xBDy"},
      {std::u16string{char16_t{0xD800}, u'y'}, "\xEF\xBF\xBDy"},
      {std::u16string{u'y', char16_t{0xD800}}, "y\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    rtl::TMemoryStream stream;
    {
      TXmlStreamWriter w(stream, TEncoding::UTF8(), 64, false);
      w.Write(c.text);
    }
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), c.expected);
  }
}

TEST(XmlStreamWriter, BuffersLongTextAndKeepsSurrogatePairsWhole) {
  rtl::TMemoryStream stream;
  TXmlStreamWriter w(stream, TEncoding::UTF8(), 4096, false);
  w.Write(u"ab");
  EXPECT_EQ(stream.Size(), 0u) << "nothing reaches the stream before a flush";
  w.Write(std::u16string(10000, u'z'));
  // By now 10002 units have been written, so the buffer has had to grow past the 4096 passed to
  // the constructor.
  EXPECT_EQ(w.CharBufferCapacity(), 11024u);
  // Fill the buffer up to a high surrogate, so its partner arrives in the next block.
  w.Write(std::u16string(1023, u'q'));
  w.Write(char16_t{0xD83D});
  w.Write(char16_t{0xDE00});
  // True is written as "-1" and false as "0", not as words or as 1.
  w.Write(true);
  w.Write(false);
  w.Write(int64_t{-42});
  w.WriteLine(uint32_t{7});
  // The writer is still alive when the bytes are read, so the flush has to be explicit.
  w.Flush();
  const std::string out(stream.Bytes().begin(), stream.Bytes().end());
  EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << "a surrogate pair was split";
  // After the 11025 letters come 4 bytes for the surrogate pair, 2 for "-1", 1 for "0", 3 for
  // "-42" and 2 for "7" with its line feed, 11037 in all.
  EXPECT_EQ(out.size(), 2 + 10000 + 1023 + 4 + 2 + 1 + 3 + 2);
  EXPECT_NE(out.find("q\xF0\x9F\x98\x80"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 8), "-10-427\n");
}

}  // namespace
