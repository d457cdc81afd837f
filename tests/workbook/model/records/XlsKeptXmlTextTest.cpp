// Elements cut out of XML kept as read: every other byte stays, lists left empty go with what
// they emptied, and text that is not well formed is told apart instead of being cut blindly.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/records/XlsKeptXmlText.h"

namespace {

// Drops `pivotTable` elements naming "Gone", collapsing emptied lists and extensions.
std::optional<std::string> WithoutGone(std::string_view xml) {
  return xml_text::WithoutElements(xml,
                                   [&](const xml_text::TTag& tag, const xml_text::TTag*) {
                                     return tag.LocalName == "pivotTable" &&
                                            tag.Attribute(xml, "name") == "Gone";
                                   },
                                   {"pivotTables", "ext", "extLst"});
}

}  // namespace

TEST(KeptXmlText, WithoutElementsCutsWhatGoesAndTheListsItEmptied) {
  struct TCase {
    const char* what;
    std::string xml;
    std::optional<std::string> expected;
  };
  const std::string decl = R"(<?xml version="1.0"?>)";
  const std::vector<TCase> cases = {
      {"one of two entries",
       decl + R"(<c><pivotTables> <x:pivotTable name="Gone"/>)"
              R"(<pivotTable name="Stays"/></pivotTables><data/></c>)",
       decl + R"(<c><pivotTables> <pivotTable name="Stays"/></pivotTables><data/></c>)"},
      {"the only entry, its list and the extension holding it",
       R"(<c><extLst><ext uri="u"><l:pivotTables><pivotTable name="Gone"></pivotTable>)"
       R"(</l:pivotTables></ext></extLst><d a=">"/></c>)",
       R"(<c><d a=">"/></c>)"},
      {"an extension holding more stays",
       R"(<c><extLst><ext><pivotTables><pivotTable name="Gone"/></pivotTables><o/></ext>)"
       R"(</extLst></c>)",
       R"(<c><extLst><ext><o/></ext></extLst></c>)"},
      {"an empty list as read stays", R"(<c><pivotTables/><!-- <pivotTable name="Gone"/> --></c>)",
       R"(<c><pivotTables/><!-- <pivotTable name="Gone"/> --></c>)"},
      {"not closed", R"(<c><pivotTables><pivotTable name="Gone"/></c>)", std::nullopt},
      {"cut short", R"(<c><pivotTable name="Gone"/)", std::nullopt},
      {"not XML", "\x01 plain text", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WithoutGone(c.xml), c.expected);
  }
}

namespace {

// `text` (UTF-8) as UTF-16 bytes, with a byte-order mark or without.
std::vector<uint8_t> KeptUtf16Bytes(std::string_view text, bool bigEndian, bool mark) {
  std::vector<uint8_t> bytes;
  if (mark) bytes = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
  for (const char16_t unit : rtl::FromUtf8(text)) {
    const uint8_t high = static_cast<uint8_t>(unit >> 8), low = static_cast<uint8_t>(unit & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

}  // namespace

// Kept XML in UTF-16 reads as UTF-8 text whose declaration says so, so that a change made to it
// is written as UTF-8 whole; bytes that are not XML in UTF-16, or that do not decode whole, give
// no text (and are kept as read), and UTF-8 reads as it is.
TEST(KeptXmlText, Utf16XmlReadsAsUtf8DeclaredSo) {
  const std::string body = "<r a=\"\u00e9\U0001D11E\"/>";
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  const std::vector<TCase> cases = {
      {"little-endian with its mark",
       KeptUtf16Bytes(R"(<?xml version="1.0" encoding="UTF-16" standalone="yes"?>)" + body, false,
                      true),
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" + body},
      {"big-endian with its mark, single quotes, spaces around '='",
       KeptUtf16Bytes("<?xml version='1.0' encoding = 'utf-16'?>\n" + body, true, true),
       "<?xml version='1.0' encoding = 'UTF-8'?>\n" + body},
      {"little-endian without a mark",
       KeptUtf16Bytes(R"(<?xml version="1.0" encoding="UTF-16LE"?>)" + body, false, false),
       R"(<?xml version="1.0" encoding="UTF-8"?>)" + body},
      {"big-endian without a mark", KeptUtf16Bytes(body, true, false), body},
      {"no declaration, white space after the mark", KeptUtf16Bytes("\r\n " + body, false, true),
       "\r\n " + body},
      {"a declaration naming no encoding",
       KeptUtf16Bytes(R"(<?xml version="1.0" standalone="yes"?>)" + body, false, true),
       R"(<?xml version="1.0" standalone="yes"?>)" + body},
      {"'encoding' only in the content",
       KeptUtf16Bytes(R"(<?xml version="1.0"?><r encoding="UTF-16"/>)", false, true),
       R"(<?xml version="1.0"?><r encoding="UTF-16"/>)"},
      {"an odd byte at the end",
       [&] {
         auto b = KeptUtf16Bytes(body, false, true);
         b.push_back('x');
         return b;
       }(),
       ""},
      {"a lone surrogate",
       [&] {
         auto b = KeptUtf16Bytes(body, false, true);
         b.insert(b.end() - 2, {0x34, 0xD8});
         return b;
       }(),
       ""},
      {"a mark before something that is not XML", KeptUtf16Bytes("plain text", false, true), ""},
      {"white space before the first tag without a mark", KeptUtf16Bytes(" " + body, false, false),
       ""},
      {"a mark alone", {0xFF, 0xFE}, ""},
      {"UTF-8", std::vector<uint8_t>(body.begin(), body.end()), body},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xml_text::Utf8Text(TKeptBytes(c.bytes)), c.expected);
  }
}

// Sheet names renamed in kept text wherever a reference names them, all at once: Data is now
// called "It's Data" and Sheet1 and Sheet2 swapped names.
TEST(KeptXmlText, RenameSheetsInXmlRenamesEveryReferenceAtOnce) {
  const xml_text::TSheetNameNow now = [](UStringView name) -> std::optional<UString> {
    const UString upper = rtl::UpperCaseUnicode(name);
    if (upper == u"DATA") return u"It's Data";
    if (upper == u"SHEET1") return u"Sheet2";
    if (upper == u"SHEET2") return u"Sheet1";
    return std::nullopt;
  };
  struct TCase {
    const char* what;
    std::string xml;
    std::string renamed;
  };
  const TCase cases[] = {
      {"element text and attribute, any case", R"(<x:f>data!A1+1</x:f><x:i sqref="Data!B2"/>)",
       R"(<x:f>'It''s Data'!A1+1</x:f><x:i sqref="'It''s Data'!B2"/>)"},
      {"an attribute between apostrophes", R"(<x:i ref='Data!A1'/>)",
       R"(<x:i ref='&apos;It&apos;&apos;s Data&apos;!A1'/>)"},
      {"swapped names swap", "<f>Sheet1!A1+Sheet2!A1</f>", "<f>'Sheet2'!A1+'Sheet1'!A1</f>"},
      {"a range of sheets, plain", "<f>SUM(Sheet1:Data!A1)</f>",
       "<f>SUM('Sheet2:It''s Data'!A1)</f>"},
      {"a range of sheets quoted whole", "<f>SUM('Other:Data'!A1)</f>",
       "<f>SUM('Other:It''s Data'!A1)</f>"},
      {"names holding the name, a text constant, another workbook",
       R"(<f>Data1!A1&amp;"Data!A1"&amp;MyData!A1&amp;[1]Data!A1&amp;'[1]Data'!A1</f>)",
       R"(<f>Data1!A1&amp;"Data!A1"&amp;MyData!A1&amp;[1]Data!A1&amp;'[1]Data'!A1</f>)"},
      {"text after an end tag is not read", "<a><f>x</f>Data!A1</a>", "<a><f>x</f>Data!A1</a>"},
      {"a quoted name ending early", "<f>'Data'x!A1</f>", "<f>'Data'x!A1</f>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xml_text::RenameSheetsInXml(c.xml, now), c.renamed);
  }
  // Only `f` elements are formulas to RenameSheetsInFormulas.
  EXPECT_EQ(
      xml_text::RenameSheetsInFormulas(R"(<x:i sqref="Data!B2"><xm:f>Data!A1</xm:f></x:i>)", now),
      R"(<x:i sqref="Data!B2"><xm:f>'It''s Data'!A1</xm:f></x:i>)");
  EXPECT_EQ(xml_text::RenameSheetInFormula("'Data:Values'!A1+Values!B2", u"values", u"V 2"),
            "'Data:V 2'!A1+'V 2'!B2");
}
