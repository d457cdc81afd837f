// What the XML writer escapes, the XML reader gives back unchanged; and an independent XML parser
// reads the writer's output as the same elements, attributes and text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/TestPaths.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace {

// Texts built from the pieces escaping has to get right, in random order and number.
std::vector<std::u16string> TrickyTexts(size_t count) {
  const std::u16string pieces[] = {
      u"a",      u" ",      u"  ",  u"\t",     u"\n",     u"\r\n",       u"\r",
      u"&",      u"<",      u">",   u"\"",     u"'",      u"_x0041_",    u"_x005F_",
      u"_xZZ_",  u"_x",     u"_",   u"\u00E9", u"\u20AC", u"\U0001F600", u"\u0001",
      u"\uFFFE", u"\uFFFF", u"]]>", u"&amp;",  u"x:y",    u"=",
  };
  std::mt19937 random(20261212);
  std::vector<std::u16string> texts;
  for (size_t i = 0; i < count; ++i) {
    std::u16string t;
    const size_t n = random() % 8;
    for (size_t k = 0; k < n; ++k) t += pieces[random() % std::size(pieces)];
    texts.push_back(t);
  }
  return texts;
}

std::vector<uint8_t> WriteDocument(const std::vector<std::u16string>& texts) {
  rtl::TMemoryStream stream;
  {
    TXmlWriter w(stream, true);
    w.WriteStartDocument(true, u"utf-8");
    w.WriteStartElement(u"root", u"urn:main");
    w.WriteAttributeString(u"xmlns", u"r", u"", u"urn:rel");
    for (const std::u16string& t : texts) {
      w.WriteStartElement(u"item", u"urn:main");
      w.WriteAttributeString(u"v", t);
      w.WriteAttributeString(u"r", u"id", u"urn:rel", t);
      w.WriteString(t, true);
      w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndDocument();
    w.Flush();
  }
  return stream.Bytes();
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(XmlRoundTrip, ReaderGivesBackWhatTheWriterEscaped) {
  const auto texts = TrickyTexts(400);
  rtl::TMemoryStream in(WriteDocument(texts));
  TXmlReader r(in);
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.GetNamespace(), u"urn:main");
  bool onNextNode = false;  // an empty element's content read has moved on already
  for (const std::u16string& t : texts) {
    SCOPED_TRACE(rtl::ToUtf8(t));
    if (!onNextNode) {
      ASSERT_TRUE(r.Read());
    }
    ASSERT_EQ(r.Name(), u"item");
    onNextNode = r.IsEmptyElement();
    EXPECT_EQ(r.GetAttribute(u"v"), t);
    EXPECT_EQ(r.GetAttribute(u"id", u"urn:rel"), t);
    // CR is written as _x000D_, so it survives in text; raw line feeds stay line feeds.
    EXPECT_EQ(r.ReadElementContentAsString(), t);
  }
  if (!onNextNode) {
    ASSERT_TRUE(r.Read());
  }
  EXPECT_TRUE(r.IsEndElement());
  EXPECT_FALSE(r.Read());
}

TEST(XmlRoundTrip, AnIndependentParserReadsTheWritersOutput) {
  const std::string python = testing_paths::PythonWith("xml.etree.ElementTree");
  if (python.empty()) GTEST_SKIP() << "python3 is not available: cross-check skipped";
  // Texts without control characters, TABs or _xHHHH_ look-alikes: those are this format's own
  // escapes, which a general parser leaves as they are (and it turns a TAB in an attribute into a
  // space, as XML's attribute normalisation asks; this format's readers keep it).
  std::vector<std::u16string> texts;
  for (const auto& t : TrickyTexts(200)) {
    bool plain = true;
    for (char16_t c : t)
      plain =
          plain && c != u'\r' && c != u'\t' && c != u'_' && (c >= 0x20 || c == u'\n') && c < 0xFFFE;
    if (plain) texts.push_back(t);
  }
  ASSERT_GT(texts.size(), 30u);
  const auto bytes = WriteDocument(texts);
  const auto dir =
      std::filesystem::temp_directory_path() / ("xml_crosscheck_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "doc.xml", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::ofstream(dir / "check.py")
      << "import sys, xml.etree.ElementTree as ET\n"
         "root = ET.parse(sys.argv[1]).getroot()\n"
         "assert root.tag == '{urn:main}root', root.tag\n"
         "out = open(sys.argv[2], 'w', encoding='utf-8', newline='')\n"
         "for item in root:\n"
         "    assert item.tag == '{urn:main}item', item.tag\n"
         "    v = item.get('v'); r = item.get('{urn:rel}id'); t = item.text or ''\n"
         "    assert v == r, (v, r)\n"
         "    out.write(v.encode('utf-8').hex() + '\\t' + t.encode('utf-8').hex() + '\\n')\n";
  const std::string command = python + " " + (dir / "check.py").string() + " " +
                              (dir / "doc.xml").string() + " " + (dir / "out.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << "the independent parser rejected the document";
  std::ifstream out(dir / "out.txt");
  std::string line;
  size_t i = 0;
  while (std::getline(out, line)) {
    ASSERT_LT(i, texts.size());
    const std::string expected = Hex(rtl::ToUtf8(texts[i]));
    EXPECT_EQ(line, expected + "\t" + expected) << rtl::ToUtf8(texts[i]);
    ++i;
  }
  EXPECT_EQ(i, texts.size());
  std::filesystem::remove_all(dir);
}

}  // namespace
