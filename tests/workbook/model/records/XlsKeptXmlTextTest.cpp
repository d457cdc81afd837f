// Elements cut out of XML kept as read: every other byte stays, lists left empty go with what
// they emptied, and text that is not well formed is told apart instead of being cut blindly.

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
