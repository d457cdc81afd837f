#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

#include "rtl/Encoding.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  return out;
}

struct CodePageCase {
  int codePage;
  const char16_t* text;
  Bytes bytes;
};

TEST(Encoding, EveryCodePageRoundTripsItsOwnCharacters) {
  const CodePageCase cases[] = {
      {1252, u"Caf\u00e9 \u20ac", {0x43, 0x61, 0x66, 0xE9, 0x20, 0x80}},
      {1250, u"\u0141\u00f3d\u017a", {0xA3, 0xF3, 0x64, 0x9F}},
      {1251, u"\u0416", {0xC6}},
      {1253, u"\u03a9", {0xD9}},
      {1254, u"\u011f", {0xF0}},
      {1255, u"\u05e9\u05dc\u05d5\u05dd", {0xF9, 0xEC, 0xE5, 0xED}},
      {1256, u"\u0639", {0xDA}},
      {1257, u"\u0105", {0xE0}},
      {1258, u"\u20ab", {0xFE}},
      {932, u"\u65e5\u672c\uff71", {0x93, 0xFA, 0x96, 0x7B, 0xB1}},
      {936, u"\u4e2d", {0xD6, 0xD0}},
      {949, u"\ud55c", {0xC7, 0xD1}},
      {950, u"\u4e2d", {0xA4, 0xA4}},
      {437, u"\u00e9\u2591", {0x82, 0xB0}},
      {850, u"\u00e9", {0x82}},
      {874, u"\u0e01", {0xA1}},
      {10000, u"\u00e9", {0x8E}},
      {20127, u"A~", {0x41, 0x7E}},
      {28591, u"\u00e9\u00ff", {0xE9, 0xFF}},
      {65001, u"\u00e9\u20ac\U0001F600", {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
      {1200, u"A\u20ac", {0x41, 0x00, 0xAC, 0x20}},
  };
  for (const auto& c : cases) {
    Bytes encoded;
    ASSERT_TRUE(rtl::EncodeCodePage(c.text, c.codePage, encoded)) << c.codePage;
    EXPECT_EQ(encoded, c.bytes) << "code page " << c.codePage << " gave " << Hex(encoded);
    UString decoded;
    ASSERT_TRUE(rtl::DecodeCodePage(c.bytes, c.codePage, decoded)) << c.codePage;
    EXPECT_EQ(decoded, c.text) << "code page " << c.codePage;
  }
}

TEST(Encoding, NamedEncodingsMapToTheirCodePages) {
  const struct {
    rtl::TextEncoding encoding;
    const char16_t* text;
    Bytes bytes;
  } cases[] = {
      {rtl::TextEncoding::Utf8, u"\u20ac", {0xE2, 0x82, 0xAC}},
      {rtl::TextEncoding::Utf16LE, u"\u20ac", {0xAC, 0x20}},
      {rtl::TextEncoding::Cp1250, u"\u0141", {0xA3}},
      {rtl::TextEncoding::Cp1255, u"\u05d0", {0xE0}},
      {rtl::TextEncoding::Cp932, u"\u65e5", {0x93, 0xFA}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::EncodeText(c.text, c.encoding), c.bytes);
    EXPECT_EQ(rtl::DecodeText(c.bytes, c.encoding), c.text);
  }
}

TEST(Encoding, ByteOrderMarksAreRemovedAndDecideTheEncodingWhenHonoured) {
  const Bytes utf8 = {0xEF, 0xBB, 0xBF, 0xC3, 0xA9};
  const Bytes utf16 = {0xFF, 0xFE, 0xE9, 0x00};
  EXPECT_EQ(rtl::DecodeText(utf8, rtl::TextEncoding::Utf8, false), u"\u00e9");
  EXPECT_EQ(rtl::DecodeText(utf8, rtl::TextEncoding::Ansi, true), u"\u00e9");
  EXPECT_EQ(rtl::DecodeText(utf16, rtl::TextEncoding::Utf16LE, false), u"\u00e9");
  EXPECT_EQ(rtl::DecodeText(utf16, rtl::TextEncoding::Ansi, true), u"\u00e9");
  // Not honoured and not the encoding's own mark: the bytes are ordinary text.
  EXPECT_EQ(rtl::DecodeText(utf8, rtl::TextEncoding::Cp1250, false),
            u"\u010f\u00bb\u017c\u0102\u00a9");
  // "Western (ANSI)" reads valid UTF-8 as UTF-8, so its mark goes too.
  EXPECT_EQ(rtl::DecodeText(utf8, rtl::TextEncoding::Ansi, false), u"\u00e9");
  // A mark alone decodes to nothing; a mark in the middle is a character.
  EXPECT_EQ(rtl::DecodeText(Bytes{0xEF, 0xBB, 0xBF}, rtl::TextEncoding::Utf8), u"");
  EXPECT_EQ(rtl::DecodeText(Bytes{0x41, 0xEF, 0xBB, 0xBF}, rtl::TextEncoding::Utf8), u"A\ufeff");
  // Encoding writes no mark.
  EXPECT_EQ(rtl::EncodeText(u"A", rtl::TextEncoding::Utf8), Bytes{0x41});
  EXPECT_EQ(rtl::EncodeText(u"A", rtl::TextEncoding::Utf16LE), (Bytes{0x41, 0x00}));
}

TEST(Encoding, UndecodableBytesBecomeReplacementCharacters) {
  const struct {
    rtl::TextEncoding encoding;
    Bytes bytes;
    const char16_t* expected;
  } cases[] = {
      {rtl::TextEncoding::Utf8, {0x61, 0xFF, 0x62}, u"a\ufffdb"},
      {rtl::TextEncoding::Utf8, {0x61, 0xE2, 0x82}, u"a\ufffd\ufffd"},
      {rtl::TextEncoding::Utf8, {0xED, 0xA0, 0x80, 0x7A}, u"\ufffd\ufffd\ufffdz"},
      {rtl::TextEncoding::Utf8, {0xC0, 0xAF}, u"\ufffd\ufffd"},
      {rtl::TextEncoding::Cp932, {0x41, 0x93}, u"A\ufffd"},
      {rtl::TextEncoding::Cp932, {0x93, 0x20, 0x42}, u"\ufffd B"},
      {rtl::TextEncoding::Ansi, {0x41, 0x81, 0x42}, u"A\ufffdB"},
      {rtl::TextEncoding::Utf16LE, {0x41, 0x00, 0x42}, u"A\ufffd"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rtl::DecodeText(c.bytes, c.encoding), c.expected) << Hex(c.bytes);
}

// UTF-16 read to be written back as UTF-8 decodes whole or not at all: nothing is replaced.
TEST(Encoding, Utf16ToUtf8DecodesWholeOrRefuses) {
  const struct {
    const char* what;
    Bytes bytes;
    bool bigEndian;
    std::optional<std::string> expected;
  } cases[] = {
      {"little-endian", {0x3C, 0x00, 0xE9, 0x00, 0xAC, 0x20}, false, "<\u00e9\u20ac"},
      {"big-endian", {0x00, 0x3C, 0x00, 0xE9, 0x20, 0xAC}, true, "<\u00e9\u20ac"},
      {"a surrogate pair", {0x34, 0xD8, 0x1E, 0xDD, 0x61, 0x00}, false, "\U0001D11Ea"},
      {"a surrogate pair, big-endian", {0xD8, 0x34, 0xDD, 0x1E}, true, "\U0001D11E"},
      {"nothing", {}, false, ""},
      {"an odd byte at the end", {0x3C, 0x00, 0x61}, false, std::nullopt},
      {"a high surrogate at the end", {0x61, 0x00, 0x34, 0xD8}, false, std::nullopt},
      {"a high surrogate before a letter", {0x34, 0xD8, 0x61, 0x00}, false, std::nullopt},
      {"a low surrogate alone", {0x61, 0x00, 0x1E, 0xDD}, false, std::nullopt},
      {"two high surrogates", {0xD8, 0x34, 0xD8, 0x34, 0xDD, 0x1E}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    EXPECT_EQ(rtl::Utf16ToUtf8(c.bytes, c.bigEndian, out), c.expected.has_value());
    EXPECT_EQ(out, c.expected.value_or("untouched"));
  }
}

TEST(Encoding, UnrepresentableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(rtl::EncodeText(u"a\u65e5b", rtl::TextEncoding::Cp1250), (Bytes{'a', '?', 'b'}));
  // A surrogate pair is one character and gets one '?'.
  EXPECT_EQ(rtl::EncodeText(u"\U0001F600!", rtl::TextEncoding::Cp1250), (Bytes{'?', '!'}));
  EXPECT_EQ(rtl::EncodeText(u"\u05d0\u0141", rtl::TextEncoding::Cp1255), (Bytes{0xE0, '?'}));
  EXPECT_EQ(rtl::EncodeText(u"x\u00e9", rtl::TextEncoding::Cp932), (Bytes{'x', '?'}));
  // A lone surrogate is no character in any encoding.
  EXPECT_EQ(rtl::EncodeText(UString(1, char16_t(0xD800)) + u"a", rtl::TextEncoding::Utf8),
            (Bytes{'?', 'a'}));
}

TEST(Encoding, LongInputsCrossTheConversionChunks) {
  UString text;
  for (int i = 0; i < 20000; ++i) text += u"\u65e5A";
  const Bytes bytes = rtl::EncodeText(text, rtl::TextEncoding::Cp932);
  EXPECT_EQ(bytes.size(), 60000u);
  EXPECT_EQ(rtl::DecodeText(bytes, rtl::TextEncoding::Cp932), text);
}

TEST(Encoding, UnknownCodePagesAreRefused) {
  UString text;
  Bytes bytes;
  EXPECT_FALSE(rtl::DecodeCodePage(Bytes{0x41}, 12345, text));
  EXPECT_FALSE(rtl::EncodeCodePage(u"A", 0, bytes));
}

// Escapes of a URI: runs of escapes read as UTF-8, anything that is not a whole escape (or not
// valid UTF-8) stays as written, and what the encoder writes decodes back to the same text.
TEST(Encoding, PercentEscapesDecodeAsUtf8AndRoundTrip) {
  struct TCase {
    std::u16string Escaped, Text;
  };
  const TCase decoded[] = {
      {u"My%20Docs/report%20one.xlsx", u"My Docs/report one.xlsx"},
      {u"Caf%C3%A9.xlsx", u"Caf\u00e9.xlsx"},
      {u"caf%c3%a9", u"caf\u00e9"},  // lower-case digits
      {u"%F0%9F%98%80", u"\U0001F600"},
      {u"100%", u"100%"},
      {u"50% off", u"50% off"},
      {u"%2", u"%2"},
      {u"%G1%41", u"%G1A"},
      {u"%E9.xls", u"%E9.xls"},      // a Latin-1 byte is no UTF-8: kept
      {u"%C3%A9%C3", u"%C3%A9%C3"},  // a run cut inside a sequence: kept whole
      {u"%25%20", u"% "},
  };
  for (const TCase& c : decoded)
    EXPECT_EQ(rtl::DecodePercentEscapes(c.Escaped), c.Text) << rtl::ToUtf8(c.Escaped);

  const TCase encoded[] = {
      {u"My%20Docs/report%20one.xlsx", u"My Docs/report one.xlsx"},
      {u"Caf%C3%A9%20%2350%25.xlsx", u"Caf\u00e9 #50%.xlsx"},
      {u"%F0%9F%98%80%7Ba%7D", u"\U0001F600{a}"},
      {u"..\\C:/x_y-z.~(1)", u"..\\C:/x_y-z.~(1)"},
      {u"%0A%7F%22", u"\n\x7F\""},
  };
  for (const TCase& c : encoded) {
    EXPECT_EQ(rtl::EncodePercentEscapes(c.Text), c.Escaped) << rtl::ToUtf8(c.Text);
    EXPECT_EQ(rtl::DecodePercentEscapes(c.Escaped), c.Text) << rtl::ToUtf8(c.Text);
  }
}

}  // namespace

// "Western (ANSI)" is the system ANSI encoding, and the system code set here is UTF-8: written as
// UTF-8 without a mark (nothing becomes "?"), read as UTF-8 when the bytes are valid UTF-8 and as
// Windows-1252 otherwise.
TEST(Encoding, WesternAnsiIsUtf8WhenValidElseWindows1252) {
  EXPECT_EQ(rtl::EncodeText(u"\u0159\u0142\u20ac\u0416", rtl::TextEncoding::Ansi),
            (Bytes{0xC5, 0x99, 0xC5, 0x82, 0xE2, 0x82, 0xAC, 0xD0, 0x96}));
  const struct {
    Bytes bytes;
    const char16_t* text;
  } cases[] = {
      {{0x43, 0x61, 0x66, 0xC3, 0xA9}, u"Caf\u00e9"},  // UTF-8
      {{0xEF, 0xBB, 0xBF, 0xC5, 0x99}, u"\u0159"},     // UTF-8 with its mark
      {{0x43, 0x61, 0x66, 0xE9}, u"Caf\u00e9"},        // Windows-1252
      {{0x80, 0x20, 0x35}, u"\u20ac 5"},               // Windows-1252 euro
      {{0xC0, 0xAF}, u"\u00c0\u00af"},                 // overlong: not UTF-8
      {{0xED, 0xA0, 0x80}, u"\u00ed\u00a0\u20ac"},     // surrogate: not UTF-8
      {{0x41, 0xC3}, u"A\u00c3"},                      // cut sequence
      {{}, u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rtl::DecodeText(c.bytes, rtl::TextEncoding::Ansi), c.text) << Hex(c.bytes);
  EXPECT_TRUE(rtl::IsValidUtf8(Bytes{0xF4, 0x8F, 0xBF, 0xBF}));
  EXPECT_FALSE(rtl::IsValidUtf8(Bytes{0xF4, 0x90, 0x80, 0x80}));
  EXPECT_FALSE(rtl::IsValidUtf8(Bytes{0xE0, 0x80, 0x80}));
}

// Binary files without NUL bytes must not read as statements, and no real statement may be taken
// for one: random bytes in every encoding are refused, text with a stray control character or a
// few undecodable bytes (a file read in the wrong encoding) is not.
TEST(Encoding, RandomBytesDoNotReadAsTextWhateverTheEncoding) {
  std::mt19937 rng(20240615);
  Bytes junk(1 << 16);
  for (uint8_t& b : junk) b = static_cast<uint8_t>(1 + rng() % 255);  // no NUL
  Bytes high(1 << 16);
  for (uint8_t& b : high) b = static_cast<uint8_t>(0x80 + rng() % 128);
  for (const rtl::TextEncoding encoding :
       {rtl::TextEncoding::Ansi, rtl::TextEncoding::Utf8, rtl::TextEncoding::Cp1250,
        rtl::TextEncoding::Cp1255, rtl::TextEncoding::Cp932}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    EXPECT_FALSE(rtl::ReadsAsText(rtl::DecodeText(junk, encoding)));
  }
  // Bytes of which hardly any decodes as UTF-8.
  EXPECT_FALSE(rtl::ReadsAsText(rtl::DecodeText(high, rtl::TextEncoding::Utf8)));
}

TEST(Encoding, TextWithStrayControlsOrSomeUndecodableBytesStillReadsAsText) {
  const UString row = u"01/02/2020,Caf\u00e9 \u0161\u05d0\u65e5,-12.50\r\n";  // 28 units
  const struct {
    UString text;
    bool readsAsText;
  } cases[] = {
      {u"", true},
      {u"Date\tAmount\f\r\n01/02/2020\t1.00\x1A", true},  // tab, line ends, form feed, EOF mark
      {row + u"\x1B" + row, true},                        // one control in 57 characters
      {UString(u"\x01\x02") + row, false},                // two in 30
      {u"a\u0085b" + row + row, true},                    // a C1 control counts as one too
      {u"a\u0085\u0085b" + row, false},
      {UString(row.size(), u'\uFFFD') + row, true},  // half the text undecodable: still text
      {UString(row.size() + 1, u'\uFFFD') + row, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::ReadsAsText(c.text), c.readsAsText) << rtl::ToUtf8(c.text);
  }
}

TEST(Encoding, EveryCorpusStatementReadsAsTextInEveryEncoding) {
  const std::filesystem::path corpus = testing_paths::CorpusDir() / "statements";
  const std::filesystem::path fixtures = testing_paths::FixturesDir() / "window";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no statement corpus here";
  int files = 0;
  for (const auto& dir : {corpus, fixtures}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename() == "MANIFEST.md") continue;
      ++files;
      std::ifstream in(entry.path(), std::ios::binary);
      const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const rtl::TextEncoding encoding :
           {rtl::TextEncoding::Ansi, rtl::TextEncoding::Utf8, rtl::TextEncoding::Utf16LE,
            rtl::TextEncoding::Cp1250, rtl::TextEncoding::Cp1255, rtl::TextEncoding::Cp932}) {
        EXPECT_TRUE(rtl::ReadsAsText(rtl::DecodeText(bytes, encoding)))
            << entry.path().filename() << " in encoding " << static_cast<int>(encoding);
      }
    }
  }
  EXPECT_GT(files, 30);
}
