#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "workbook/core/ConvertErrors.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

std::vector<uint8_t> Utf8(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Utf16(const std::u16string& s, bool littleEndian, bool bom) {
  std::vector<uint8_t> out;
  auto put = [&](char16_t c) {
    out.push_back(static_cast<uint8_t>(littleEndian ? c : c >> 8));
    out.push_back(static_cast<uint8_t>(littleEndian ? c >> 8 : c));
  };
  if (bom) put(0xFEFF);
  for (char16_t c : s) put(c);
  return out;
}

// A stream that hands out a few bytes per read, so the reader's refills land everywhere.
class TTrickleStream : public rtl::TMemoryStream {
 public:
  TTrickleStream(std::vector<uint8_t> bytes, size_t chunk)
      : rtl::TMemoryStream(std::move(bytes)), chunk_(chunk) {}
  size_t Read(std::span<uint8_t> buffer) override {
    return rtl::TMemoryStream::Read(buffer.first(std::min(buffer.size(), chunk_)));
  }

 private:
  size_t chunk_;
};

// The node sequence of a document: "<name" for a start tag ("/>" appended when empty), "</name"
// for an end tag.
std::string Nodes(TXmlReader& r) {
  std::string out;
  while (r.Read()) {
    out += r.IsEndElement() ? "</" : "<";
    out += rtl::ToUtf8(r.Name());
    if (r.IsEmptyElement()) out += "/>";
    out += ' ';
  }
  return out;
}

std::string Raised(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EXlsxException& e) {
    return rtl::ToUtf8(e.Message());
  } catch (const EConvertError&) {
    return "EConvertError";
  }
  return "(nothing raised)";
}

TEST(XmlReader, DetectsEncodingFromTheFirstBytes) {
  const std::u16string doc =
      u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\u00E9\U0001F600\"/>";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::string utf8 = rtl::ToUtf8(doc);
  std::vector<uint8_t> withBom = {0xEF, 0xBB, 0xBF};
  withBom.insert(withBom.end(), utf8.begin(), utf8.end());
  const Case cases[] = {
      {"UTF-8 with BOM", withBom},
      {"UTF-8 despite the declaration", Utf8(utf8)},
      {"UTF-16 LE with BOM", Utf16(doc, true, true)},
      {"UTF-16 LE without BOM", Utf16(doc, true, false)},
      {"UTF-16 BE without BOM", Utf16(doc, false, false)},
      {"UTF-16 BE with BOM", Utf16(doc, false, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::TMemoryStream s(c.bytes);
    TXmlReader r(s);
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.Name(), u"a");
    EXPECT_EQ(r.GetAttribute(u"v"), u"\u00E9\U0001F600");
    EXPECT_FALSE(r.Read());
  }
  rtl::TMemoryStream empty;
  TXmlReader r(empty);
  EXPECT_FALSE(r.Read());
  EXPECT_EQ(Raised([] {
              rtl::TMemoryStream twoBytes(Utf8("<a"));
              TXmlReader r2(twoBytes);
            }),
            "Invalid XML file.");
}

TEST(XmlReader, DecodesCharactersSplitAcrossBlocks) {
  // A multi-byte character right on the 33,536-byte boundary, and every other offset near it.
  for (size_t pad = 33530; pad < 33540; ++pad) {
    std::string doc = "<a>" + std::string(pad - 3, 'x') + "\xE2\x82\xAC\xF0\x9F\x98\x80</a>";
    rtl::TMemoryStream s(Utf8(doc));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read());
    const std::u16string text = r.ReadElementContentAsString();
    ASSERT_EQ(text.size(), pad - 3 + 3) << pad;
    EXPECT_EQ(text.substr(text.size() - 3), u"\u20AC\U0001F600") << pad;
  }
  // Other bytes at every place within the eight-byte words runs of ASCII are widened in, a
  // malformed one among them.
  for (size_t pad = 0; pad < 16; ++pad) {
    const std::string doc =
        "<a>" + std::string(pad, 'x') + "\xC3\xA9\xFFy" + std::string(pad, 'z') + "</a>";
    rtl::TMemoryStream s(Utf8(doc));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.ReadElementContentAsString(),
              std::u16string(pad, u'x') + u"\u00E9\uFFFDy" + std::u16string(pad, u'z'))
        << pad;
  }
  // The same through a stream that trickles bytes, in UTF-16 too.
  const std::u16string doc = u"<r><t>caf\u00E9 \U0001F600</t><u/></r>";
  for (bool utf16 : {false, true}) {
    TTrickleStream s(utf16 ? Utf16(doc, true, true) : Utf8(rtl::ToUtf8(doc)), 3);
    TXmlReader r(s);
    ASSERT_TRUE(r.Read());
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.ReadElementContentAsString(), u"caf\u00E9 \U0001F600");
    EXPECT_EQ(Nodes(r), "<u/> </r ");
  }
}

TEST(XmlReader, ReadsTagsAttributesAndEmptyElements) {
  rtl::TMemoryStream s(
      Utf8("<?xml version=\"1.0\"?><!-- a <comment> --><root><a x='1' y=\"2\"/>"
           "<b\n\tk = 'v' ></b><?pi <x> ?><c/></root>"));
  TXmlReader r(s);
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.Name(), u"root");
  ASSERT_TRUE(r.Read());
  EXPECT_TRUE(r.IsEmptyElement());
  EXPECT_EQ(r.GetAttribute(u"y"), u"2");
  EXPECT_EQ(r.GetAttribute(u"x"), u"1");
  EXPECT_EQ(r.GetAttribute(u"z"), u"");
  EXPECT_EQ(r.AttributeCount(), 2);
  EXPECT_EQ(r.GetLocalNameChar(), u'a');
  EXPECT_EQ(Nodes(r), "<b </b <c/> </root ");

  // Twelve attributes: the twelfth lives beyond the fixed table and is still found and counted.
  std::string many = "<m";
  for (int i = 1; i <= 12; ++i) many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  many += " a3=\"later\"/>";
  rtl::TMemoryStream s2(Utf8(many));
  TXmlReader r2(s2);
  ASSERT_TRUE(r2.Read());
  EXPECT_EQ(r2.AttributeCount(), 13);
  EXPECT_EQ(r2.GetAttribute(u"a12"), u"12");
  EXPECT_EQ(r2.GetAttribute(u"a1"), u"1");
  EXPECT_EQ(r2.GetAttribute(u"a3"), u"3");  // the fixed table is searched first
  EXPECT_EQ(r2.GetAttributes().back().Value, u"later");
  // Under a default namespace, as in every part of a package, the attributes beyond the fixed
  // table are found by their local name all the same.
  std::string qualified = "<m xmlns=\"urn:d\" xmlns:q=\"urn:q\"";
  for (int i = 1; i <= 12; ++i)
    qualified += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  qualified += " q:b=\"prefixed\"/>";
  rtl::TMemoryStream s4(Utf8(qualified));
  TXmlReader r4(s4);
  ASSERT_TRUE(r4.Read());
  EXPECT_EQ(r4.GetAttribute(u"a12"), u"12");
  EXPECT_EQ(r4.GetAttributeView(u"a11"), u"11");
  EXPECT_EQ(r4.GetAttributeView(u"b"), u"prefixed");
  EXPECT_EQ(r4.GetAttribute(u"b", u"urn:q"), u"prefixed");

  // Attribute storage is reused from tag to tag: each tag shows only its own attributes.
  rtl::TMemoryStream s3(
      Utf8("<r><a x='1' p:z='3' xmlns:p='urn:p' y='2'/><b y='a longer value than before'/><c/>"
           "</r>"));
  TXmlReader r3(s3);
  ASSERT_TRUE(r3.Read() && r3.Read());
  EXPECT_EQ(r3.AttributeCount(), 3);
  EXPECT_EQ(r3.GetAttribute(u"z", u"urn:p"), u"3");
  ASSERT_TRUE(r3.Read());
  EXPECT_EQ(r3.AttributeCount(), 1);
  EXPECT_EQ(r3.GetAttribute(u"x"), u"");
  EXPECT_EQ(r3.GetAttributeView(u"y"), u"a longer value than before");
  EXPECT_EQ(r3.GetAttributes().size(), 1u);
  ASSERT_TRUE(r3.Read());
  EXPECT_EQ(r3.AttributeCount(), 0);
  EXPECT_EQ(r3.GetAttributeView(u"y"), u"");
  EXPECT_TRUE(r3.GetAttributes().empty());
}

// A crafted part may put any number of attributes on one element: each is stored and found by a
// hashed lookup (the reader once compared every new one with all before it), duplicates of a
// local name keep their first place and the last value.
TEST(XmlReader, ReadsAnElementWithVeryManyAttributes) {
  constexpr int kCount = 100000;
  std::string many = "<m";
  for (int i = 0; i < kCount; ++i)
    many += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  many += " a500='again' a99999='last'/>";
  rtl::TMemoryStream s(Utf8(many));
  TXmlReader r(s);
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.AttributeCount(), kCount);
  EXPECT_EQ(r.GetAttribute(u"a0"), u"0");
  EXPECT_EQ(r.GetAttributeView(u"a500"), u"again");
  EXPECT_EQ(r.GetAttribute(u"a99999"), u"last");
  EXPECT_EQ(r.GetAttributeView(u"a77777"), u"77777");
  EXPECT_EQ(r.GetAttributeView(u"b"), u"");
  EXPECT_EQ(r.GetAttributes()[500].Value, u"again");
}

TEST(XmlReader, DecodesEntitiesEscapesAndLineEnds) {
  struct Case {
    const char* xml;
    std::u16string text;
  };
  const Case cases[] = {
      {"&amp;#65;", u"&#65;"},
      {"&#x41;&#65;", u"AA"},
      {"&#x1F600;", u"\U0001F600"},
      {"&lt;&gt;&quot;&apos;", u"<>\"'"},
      {"_x000D_", u"\r"},
      {"_x005F_x0041_", u"_x0041_"},
      {"_x12_ and _x_ and __x0041_", u"_x12_ and _x_ and _A"},
      {"a\r\nb\rc\n", u"a\nb\nc\n"},
      {"<![CDATA[<raw> & ]]]>tail", u"<raw> & ]tail"},
      {"x<!-- note -->y<?pi?>z", u"xyz"},
      {"  spaced  ", u"  spaced  "},
      {"&#xD800;", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    rtl::TMemoryStream s(Utf8(std::string("<v>") + c.xml + "</v>"));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.ReadElementContentAsString(), c.text);
    EXPECT_TRUE(r.IsEndElement());
    EXPECT_EQ(r.Name(), u"v");
    // The same in an attribute value (no line-end folding there).
    if (std::string(c.xml).find_first_of("<\r") == std::string::npos) {
      rtl::TMemoryStream a(Utf8(std::string("<v a=\"") + c.xml + "\"/>"));
      TXmlReader ra(a);
      ASSERT_TRUE(ra.Read());
      EXPECT_EQ(ra.GetAttribute(u"a"), c.text);
    }
  }
  rtl::TMemoryStream n(Utf8("<v> 42 </v>"));
  TXmlReader rn(n);
  ASSERT_TRUE(rn.Read());
  EXPECT_EQ(rn.ReadElementContentAsInt(), 42);
}

TEST(XmlReader, RaisesClearErrorsForMalformedInput) {
  struct Case {
    const char* xml;
    const char* error;
  };
  const Case cases[] = {
      {"<!DOCTYPE x [<!ENTITY a 'b'>]><x/>", "Invalid XML file."},
      {"<v>&nbsp;</v>", "Invalid XML file."},
      {"<v a=\"&nbsp;\"/>", "Invalid XML file."},
      {"<v a=1/>", "Invalid XML file."},
      {"<v a/>", "Invalid XML file."},
      {"<v/ >", "Invalid XML file."},
      {"<v a=\"unterminated", "Invalid XML file."},
      {"<v", "Invalid XML file."},
      {"<!-- never closed", "Reached the end of the xml file."},
      {"<!-- bad -- comment -->", "Invalid XML file."},
      {"<![CDATA[ open", "Reached the end of the xml file."},
      {"<?pi never closed", "Reached the end of the xml file."},
      {"<v>&#zz;</v>", "EConvertError"},
      {"<v><child/></v>", "Invalid XML file."},
      {"<v>text", "Reached the end of the xml file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(Raised([&] {
                rtl::TMemoryStream s(Utf8(c.xml));
                TXmlReader r(s, u"/xl/worksheets/sheet1.xml");
                while (r.Read())
                  if (!r.IsEndElement() && !r.IsEmptyElement() && r.Name() == u"v")
                    r.ReadElementContentAsString();
              }),
              c.error);
  }
  // Errors name the part they were found in.
  try {
    rtl::TMemoryStream s(Utf8("<a><!DOCTYPE></a>"));
    TXmlReader r(s, u"/xl/styles.xml");
    Nodes(r);
    ADD_FAILURE() << "no error";
  } catch (const EXlsxException& e) {
    EXPECT_EQ(e.PartName(), u"/xl/styles.xml");
    EXPECT_NE(std::string(e.what()).find("/xl/styles.xml"), std::string::npos);
  }
}

TEST(XmlReader, RefusesHostileNestingAndDeclarations) {
  std::string deep;
  for (int i = 0; i < kMaxXmlDepth + 5; ++i) deep += "<a>";
  rtl::TMemoryStream s(Utf8(deep));
  TXmlReader r(s);
  EXPECT_EQ(Raised([&] { Nodes(r); }), "XML nesting is too deep.");

  // Siblings may declare as much as they like: each one's bindings go with it.
  std::string siblings = "<r>";
  for (int i = 0; i < 3000; ++i) siblings += "<a xmlns:p" + std::to_string(i) + "=\"u\"/>";
  siblings += "</r>";
  rtl::TMemoryStream s2(Utf8(siblings));
  TXmlReader r2(s2);
  EXPECT_NO_THROW(Nodes(r2));
  std::string oneTag = "<a";
  for (int i = 0; i < 3000; ++i) oneTag += " xmlns:p" + std::to_string(i) + "=\"u\"";
  oneTag += "/>";
  rtl::TMemoryStream s3(Utf8(oneTag));
  TXmlReader r3(s3);
  EXPECT_EQ(Raised([&] { Nodes(r3); }), "Too many XML namespace declarations.");

  // Stray end tags do not unbalance anything.
  rtl::TMemoryStream s4(Utf8("</x></y><a xmlns=\"urn:a\"><b/></a>"));
  TXmlReader r4(s4);
  EXPECT_EQ(Nodes(r4), "</x </y <a <b/> </a ");
}

TEST(XmlReader, ResolvesNamespacesByScope) {
  rtl::TMemoryStream s(
      Utf8("<w xmlns=\"urn:main\" xmlns:r=\"urn:rel\"><sheet r:id=\"rId1\" "
           "name=\"S\"/><x:y/><inner xmlns:r=\"urn:other\"/><after/></w>"));
  TXmlReader r(s);
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.GetNamespace(), u"urn:main");
  EXPECT_EQ(r.LookupNamespace(u"r"), u"urn:rel");
  EXPECT_EQ(r.LookupNamespace(u""), u"");
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.GetAttribute(u"id", u"urn:rel"), u"rId1");
  EXPECT_EQ(r.GetAttribute(u"id", u"urn:other"), u"");
  EXPECT_EQ(r.GetAttribute(u"id"), u"rId1");
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.LocalName(), u"y");
  EXPECT_EQ(r.Prefix(), u"x");
  EXPECT_EQ(Raised([&] { r.GetNamespace(); }), "Namespace not found.");
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.LookupNamespace(u"r"), u"urn:other");
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.LookupNamespace(u"r"), u"urn:rel");  // the inner binding went with its element
}

TEST(XmlReader, SkipsAndCopiesElements) {
  rtl::TMemoryStream s(
      Utf8("<root xmlns:x=\"urn:x\" xmlns:y=\"urn:y\">"
           "<ext a=\"1\"><ext b=\"2\"/><ext>in</ext></ext>"
           "<keep x:attr=\"v&amp;&quot;\" xmlns:own=\"urn:own\"><own:p/><y:q>t</y:q></keep>"
           "<v>12</v><last/></root>"));
  TXmlReader r(s);
  ASSERT_TRUE(r.Read());
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.Name(), u"ext");
  // The nested self-closing <ext .../> does not count; the nested <ext> does.
  r.Skip();
  EXPECT_EQ(r.Name(), u"keep");
  EXPECT_EQ(r.ReadOuterXml(),
            u"<keep xmlns:own = \"urn:own\" xmlns:x=\"urn:x\" x:attr = \"v&amp;&quot;\""
            u" xmlns:y=\"urn:y\"><own:p/><y:q>t</y:q></keep>");
  EXPECT_EQ(r.Name(), u"v");
  EXPECT_EQ(r.ReadElementContentAsString(), u"12");
  EXPECT_TRUE(r.IsEndElement());
  EXPECT_EQ(r.Name(), u"v");
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.ReadOuterXml(), u"<last />");
  EXPECT_TRUE(r.IsEndElement());
  EXPECT_EQ(r.Name(), u"root");

  rtl::TMemoryStream s2(Utf8("<a><b>x</b><a/><a>y</a></a><next/>"));
  TXmlReader r2(s2);
  ASSERT_TRUE(r2.Read());
  EXPECT_EQ(r2.ReadUntilCloseTag(), u"<b>x</b><a/><a>y</a>");
  EXPECT_TRUE(r2.IsEndElement());
  EXPECT_EQ(Nodes(r2), "<next/> ");

  // A copied element whose inner tags do not match would be written back unreadable.
  for (const char* bad :
       {"<k><a></b></k>", "<k><a></k>", "<k></a><a></k>", "<k><a x=\"1></a></k>"}) {
    rtl::TMemoryStream s4(Utf8(std::string("<r>") + bad + "</r>"));
    TXmlReader r4(s4);
    ASSERT_TRUE(r4.Read());
    ASSERT_TRUE(r4.Read());
    EXPECT_EQ(Raised([&] { r4.ReadOuterXml(); }), "Invalid XML file.") << bad;
  }

  // An element cut off by the end of the input is an error, not a hang.
  rtl::TMemoryStream s3(Utf8("<a><b>never closed"));
  TXmlReader r3(s3);
  ASSERT_TRUE(r3.Read());
  EXPECT_EQ(Raised([&] { r3.Skip(); }), "Invalid XML file.");
}

TEST(XmlReader, ReadsUntilANamedTag) {
  rtl::TMemoryStream s(Utf8("<w><dim ref=\"A1\"/><sheetDataX/><x:sheetData><row/>"));
  TXmlReader r(s);
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.ReadUntilTag(u"sheetData", true), u"<dim ref=\"A1\"/><sheetDataX/>");
  EXPECT_TRUE(r.IsEndElement());
  rtl::TMemoryStream s2(Utf8("<w><dim/><sheetDataX/>"));
  TXmlReader r2(s2);
  ASSERT_TRUE(r2.Read());
  // Unprefixed names count without the flag, and a longer name stops it too.
  EXPECT_EQ(r2.ReadUntilTag(u"sheetData", false), u"<dim/>");
  rtl::TMemoryStream s3(Utf8("<w>no such tag"));
  TXmlReader r3(s3);
  ASSERT_TRUE(r3.Read());
  EXPECT_EQ(r3.ReadUntilTag(u"sheetData", false), u"no such tag");
  EXPECT_FALSE(r3.Read());
}

TEST(XmlReader, ReadStartElementChecksTheName) {
  rtl::TMemoryStream s(Utf8("<a><b/></a>"));
  TXmlReader r(s);
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(Raised([&] { r.ReadStartElement(u"b"); }), "Invalid XML file.");
  r.ReadStartElement(u"a");
  EXPECT_EQ(r.Name(), u"b");
}

}  // namespace
