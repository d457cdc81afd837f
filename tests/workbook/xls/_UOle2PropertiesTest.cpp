/*
 * Builds property-set streams byte by byte and checks what TOle2Properties makes of them. The
 * helpers nest: typed values go into Section, sections into PropertySet, and Opened puts the
 * stream into a compound file in memory and selects it, so that Load can read one section by
 * index. Since the helpers lay out fields at fixed places, the damage tests can spoil a single
 * field by its byte position. One test takes its stream from TOlePropertySetWriter instead, and
 * the last one edits file times inside an opened stream and loads it again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/workbook/xls/Ole2TestFiles.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xls/_UOle2Properties.h"

namespace {

using ole2test::Bytes;

const UString kSummary = UString(u"\x05") + u"SummaryInformation";

/// One property as stored: id and the bytes from its type on.
struct Prop {
  uint32_t id;
  Bytes value;
};

// Integers are stored lowest byte first whatever the machine's own order: 0x00020006 becomes 06 00
// 02 00.
void Add32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Add16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Add64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
Bytes Typed(uint32_t type, const Bytes& payload) {
  Bytes b;
  Add32(b, type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// The stored length counts the closing NUL, so "Title" gets 6 and an empty text gets 1. Padding is
// left to Section, which aligns whole values.
Bytes Lpstr(const std::string& s) {
  Bytes b;
  Add32(b, static_cast<uint32_t>(s.size() + 1));
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  return b;
}
Bytes Double(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  Bytes b;
  Add64(b, bits);
  return b;
}

// Lays out a section as its size, the property count, a table of id and offset pairs, then the
// values. Offsets count from the section's start: with two properties the header is 8 + 2 * 8 = 24
// bytes, so the first value is at 24. If that is the text "Title" (4 + 4 + 6 = 14 bytes), it is
// padded to 16 and the second value is at 40. Ids are written in the order given, duplicates
// included, which some tests rely on.
Bytes Section(const std::vector<Prop>& props) {
  Bytes body;
  std::vector<uint32_t> offsets;
  const uint32_t headerSize = 8 + 8 * static_cast<uint32_t>(props.size());
  for (const Prop& p : props) {
    // Taken before the value is appended; the padding of the value before it has already made this
    // a multiple of 4.
    offsets.push_back(headerSize + static_cast<uint32_t>(body.size()));
    body.insert(body.end(), p.value.begin(), p.value.end());
    while (body.size() % 4) body.push_back(0);
  }
  Bytes s;
  Add32(s, headerSize + static_cast<uint32_t>(body.size()));
  Add32(s, static_cast<uint32_t>(props.size()));
  for (size_t i = 0; i < props.size(); ++i) {
    Add32(s, props[i].id);
    Add32(s, offsets[i]);
  }
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

/// A property-set stream of the given sections.
Bytes PropertySet(const std::vector<Bytes>& sections) {
  Bytes s = {0xFE, 0xFF, 0x00, 0x00};
  Add32(s, 0x00020006);
  // Grows the 8 bytes written so far to 24, filling the 16-byte class id with a filler that the
  // tests expect to be ignored.
  s.resize(24, 0x11);
  Add32(s, static_cast<uint32_t>(sections.size()));
  // Section offsets count from the stream's start. The header has 28 bytes and each list entry 20
  // (a 16-byte format id and the offset), so a lone section starts at 48 and its offset field is
  // at 28 + 16 = 44.
  uint32_t offset = 28 + 20 * static_cast<uint32_t>(sections.size());
  for (const Bytes& sec : sections) {
    s.resize(s.size() + 16, 0x22);
    Add32(s, offset);
    offset += static_cast<uint32_t>(sec.size());
  }
  for (const Bytes& sec : sections) s.insert(s.end(), sec.begin(), sec.end());
  return s;
}

struct Opened {
  explicit Opened(const Bytes& stream)
      : file(ole2test::Build({{kSummary, 2, 0, stream}})), memory(file), ole(memory) {
    EXPECT_TRUE(ole.SelectStream(kSummary));
  }
  // Members are initialised in the order declared here, and each is built from the one before it,
  // so this order must stay.
  Bytes file;
  rtl::TMemoryStream memory;
  TOle2File ole;
};

// The opened file is gone once this returns, so the properties have to hold their values without
// the stream. Sections are numbered from 0.
TOle2Properties Load(const Bytes& stream, bool skipTimes = false, int section = 0) {
  Opened o(stream);
  TOle2Properties props;
  props.Load(o.ole, skipTimes, section);
  return props;
}

TEST(Ole2Properties, ReadsEachValueTypeAsItsKind) {
  Bytes vector;
  // A vector holds its element count before the elements: three 32-bit integers, 1, 2 and 3, which
  // read as the text "1;2;3".
  Add32(vector, 3);
  Add32(vector, 1);
  Add32(vector, 2);
  Add32(vector, 3);
  Bytes wide;
  // The count is in UTF-16 units and includes the NUL, so "Hi" gives 3.
  Add32(wide, 3);
  Add16(wide, u'H');
  Add16(wide, u'i');
  Add16(wide, 0);
  Bytes cy;
  // Currency is a 64-bit integer scaled by 10000, so 123456 stands for 12.3456.
  Add64(cy, 123456);
  Bytes blob;
  Add32(blob, 3);
  blob.insert(blob.end(), {1, 2, 3});
  Bytes boolean;
  Add16(boolean, 0xFFFF);
  Bytes ui4;
  Add32(ui4, 7);
  Bytes filetime;
  Add64(filetime, 132223104000000000ull);  // 2020-01-01 00:00 UTC
  Bytes i2;
  Add16(i2, 0xFFFE);
  const Bytes stream = PropertySet({Section({
      {2, Typed(0x1E, Lpstr("Title"))},
      {3, Typed(0x1E, Lpstr(""))},  // only the NUL
      {4, Typed(0x1003, vector)},
      {5, Typed(0x1F, wide)},
      {6, Typed(7, Double(45000.75))},
      {7, Typed(6, cy)},
      {8, Typed(0x41, blob)},
      {9, Typed(0xB, boolean)},
      {10, Typed(0x13, ui4)},
      {12, Typed(0x40, filetime)},
      {14, Typed(2, i2)},
      {15, Typed(5, Double(0.5))},
      {16, Typed(7, Double(1e300))},
  })});
  const TOle2Properties props = Load(stream);
  struct Expect {
    uint32_t id;
    UString text;
  };
  // Ids 8 and 10 have no text for different reasons: the blob is kept as bytes, while the type of
  // 10 is not supported and leaves no value. Id 99 is not in the stream at all. The date of id 6
  // loses its time of day (45000.75 reads as 45000), and the date of id 16, far out of range,
  // reads as 0.
  const std::vector<Expect> cases = {
      {2, u"Title"},   {3, u""},   {4, u"1;2;3"}, {5, u"Hi"}, {6, u"2023-03-15T00:00:00Z"},
      {7, u"12.3456"}, {8, u""},   {9, u"TRUE"},  {10, u""},  {14, u"-2"},
      {15, u"0.5"},    {16, u"0"}, {99, u""},
  };
  for (const Expect& e : cases) EXPECT_EQ(props.GetValueAsString(e.id), e.text) << e.id;
  ASSERT_EQ(props.GetValue(12).size(), 1u);
  EXPECT_EQ(props.GetValue(12)[0].kind, TOleProperty::Kind::DateTime);
  // The file time counts 100 ns ticks from 1601: 132223104000000000 / 864000000000 is 153036 days,
  // less the 109205 days up to 30 December 1899 gives 43831.
  EXPECT_DOUBLE_EQ(props.GetValue(12)[0].number, 43831.0);
  EXPECT_EQ(props.GetValue(6)[0].number, 45000.0);
  EXPECT_EQ(props.GetValue(10).size(), 0u);  // unknown types yield no value
  EXPECT_EQ(props.GetValue(8)[0].bytes, (Bytes{1, 2, 3}));

  // With skipTimes the file time is left out altogether, so the list is empty rather than holding
  // an empty value.
  const TOle2Properties noTimes = Load(stream, true);
  EXPECT_TRUE(noTimes.GetValue(12).empty());
}

// The text stands before property 1, which names its code page, so a reader decoding texts as it
// meets them would use the wrong one. In 1251 the bytes C0 E1 are U+0410 and U+0431.
TEST(Ole2Properties, CodePageDecodesTextsStoredBeforeIt) {
  Bytes cp;
  Add16(cp, 1251);
  const Bytes stream =
      PropertySet({Section({{2, Typed(0x1E, Lpstr("\xC0\xE1"))}, {1, Typed(2, cp)}})});
  EXPECT_EQ(Load(stream).GetValueAsString(2), u"\u0410\u0431");

  Bytes utf8;
  Add16(utf8, 65001);  // negative as a signed 16-bit value
  const TOle2Properties props = Load(PropertySet({Section({{1, Typed(2, utf8)}})}));
  // Read as signed, the code page would be 65001 - 65536 = -535. Property 1 is therefore taken as
  // unsigned, unlike id 14 of the first test, where the same type gives -2.
  EXPECT_EQ(props.GetValueAsString(1), u"65001");
}

TEST(Ole2Properties, UserDefinedSectionGivesNamesAndTypes) {
  // The dictionary has id 0 and no type field: a count, then for each name the property id, the
  // length with its NUL and the characters.
  Bytes dictionary;
  Add32(dictionary, 2);
  Add32(dictionary, 2);
  Add32(dictionary, 8);
  dictionary.insert(dictionary.end(), {'A', 'c', 'c', 'o', 'u', 'n', 't', 0});
  Add32(dictionary, 3);
  Add32(dictionary, 4);
  dictionary.insert(dictionary.end(), {'R', 'u', 'n', 0});
  Bytes i4;
  Add32(i4, 42);
  const Bytes stream = PropertySet(
      {Section({{2, Typed(0x1E, Lpstr("x"))}}),
       Section({{0, dictionary}, {2, Typed(0x1E, Lpstr("Savings"))}, {3, Typed(3, i4)}})});
  const TOle2Properties custom = Load(stream, true, 1);
  const auto names = custom.GetValue(0);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].kind, TOleProperty::Kind::Name);
  EXPECT_EQ(names[0].nameId, 2u);
  EXPECT_EQ(names[0].text, u"Account");  // names follow each other without padding
  EXPECT_EQ(names[1].text, u"Run");
  // GetPropType returns the type and puts the value's text here.
  UString text;
  EXPECT_EQ(TOle2Properties::GetPropType(custom.Properties().at(2), text),
            TDocumentCustomPropertyType::String);
  EXPECT_EQ(text, u"Savings");
  EXPECT_EQ(TOle2Properties::GetPropType(custom.Properties().at(3), text),
            TDocumentCustomPropertyType::Integer);
  EXPECT_EQ(text, u"42");
  // The stream has sections 0 and 1; asking for one past them gives an empty set, not an error.
  EXPECT_TRUE(Load(stream, true, 2).Properties().empty());
}

TEST(Ole2Properties, WrittenSetsReadBackInTheUnicodeCodePage) {
  // Texts of 8-bit type in the Unicode code page hold UTF-16, and each name of the dictionary
  // is padded to 4 bytes: names of odd and even lengths tell whether the padding is read.
  const rtl::TDateTime when = 45306.5;  // 15 January 2024, 12:00 UTC
  TOleSectionToWrite standard{TOlePropertySetWriter::kSummaryFmtId,
                              {{2, TOleProperty::FromText(u"T\u00EDtulo \u4E2D")},
                               {12, TOleProperty::FromDateTime(when)},
                               {13, TOleProperty::FromDateTime(0)}},
                              {}};
  // With its NUL, "A" takes 4 bytes in UTF-16 and needs no padding, while "Bc" takes 6 and needs
  // 2. A reader that misses the padding goes wrong from the third name on.
  TOleSectionToWrite user{TOlePropertySetWriter::kUserDefinedFmtId,
                          {{2, TOleProperty::FromText(u"x")},
                           {3, TOleProperty::FromInteger(-7)},
                           {4, TOleProperty::FromNumber(2.5)},
                           {5, TOleProperty::FromBoolean(true)}},
                          {{2, u"A"}, {3, u"Bc"}, {4, u"D\u00E9f!"}, {5, u"Last"}}};
  const TOleSectionToWrite sections[] = {standard, user};
  const Bytes stream = TOlePropertySetWriter::Build(sections);

  const TOle2Properties first = Load(stream);
  EXPECT_EQ(first.GetValueAsString(2), u"T\u00EDtulo \u4E2D");
  ASSERT_EQ(first.GetValue(12).size(), 1u);
  // Half a day is exact both in ticks and as a double, so the times can be compared for equality.
  EXPECT_EQ(first.GetValue(12)[0].number, when);
  // A date-time never set is stored as 0, which reads as no date.
  EXPECT_EQ(first.GetValue(13)[0].kind, TOleProperty::Kind::Empty);

  const TOle2Properties second = Load(stream, false, 1);
  std::vector<UString> names;
  for (const TOleProperty& name : second.GetValue(0)) names.push_back(name.text);
  EXPECT_EQ(names, (std::vector<UString>{u"A", u"Bc", u"D\u00E9f!", u"Last"}));
  const std::pair<uint32_t, TDocumentCustomPropertyType> kinds[] = {
      {2, TDocumentCustomPropertyType::String},
      {3, TDocumentCustomPropertyType::Integer},
      {4, TDocumentCustomPropertyType::Number},
      {5, TDocumentCustomPropertyType::Boolean}};
  // GetPropType writes a boolean as "true", while GetValueAsString gives "TRUE".
  const UString texts[] = {u"x", u"-7", u"2.5", u"true"};
  for (size_t i = 0; i < 4; ++i) {
    UString text;
    EXPECT_EQ(TOle2Properties::GetPropType(second.Properties().at(kinds[i].first), text),
              kinds[i].second);
    EXPECT_EQ(text, texts[i]);
  }
}

TEST(Ole2Properties, DamagedStreamsRaiseTheirMessages) {
  Bytes badHeader = PropertySet({Section({})});
  // Changes the word after the byte order mark, leaving the mark itself as it was.
  badHeader[2] = 1;
  Bytes noSections = PropertySet({});
  Bytes sectionBeyond = PropertySet({Section({})});
  // 0xF0 is 240, while the stream ends at 28 + 20 + 8 = 56.
  sectionBeyond[44] = 0xF0;  // the section's offset
  struct Case {
    const char* what;
    Bytes stream;
    int code;
  };
  const std::vector<Case> cases = {
      {"byte order", badHeader, 67},
      {"no section", noSections, 67},
      {"section beyond the stream", sectionBeyond, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Load(c.stream);
      ADD_FAILURE() << "no error";
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
  }
  Bytes i4;
  Add32(i4, 1);
  // A repeated id fails the whole load, even though both values are sound and equal.
  EXPECT_THROW(Load(PropertySet({Section({{3, Typed(3, i4)}, {3, Typed(3, i4)}})})),
               EVivuZedException);
}

/// A summary section as writers store it: code page, title, author and the two file times.
std::vector<Prop> SummaryProps(uint64_t createdTicks) {
  Bytes cp;
  Add16(cp, 1252);
  Add16(cp, 0);
  Bytes created, saved;
  Add64(created, createdTicks);
  Add64(saved, 132223104000000000ull);  // 2020-01-01 00:00 UTC
  return {{1, Typed(2, cp)},
          {2, Typed(0x1E, Lpstr("Statement"))},
          {4, Typed(0x1E, Lpstr("Bank"))},
          {12, Typed(0x40, created)},
          {13, Typed(0x40, saved)}};
}

// Damage to one property must leave the others readable and raise nothing, unlike damage to the
// stream's header or section list.
TEST(Ole2Properties, ADamagedPropertyCostsOnlyItself) {
  // The largest signed 32-bit value: adding it to a position as a signed integer would overflow,
  // so a bounds check has to allow for that.
  Bytes huge;
  Add32(huge, 0x7FFFFFFF);
  struct Case {
    const char* what;
    std::vector<Prop> extra;             // appended after the summary properties
    std::function<void(Bytes&)> damage;  // applied to the section
  };
  // Five summary properties come first, so an extra one has table entry 5, whose offset field is
  // at 8 + 5 * 8 + 4 = 52. In the first case the raised count turns the code page's value, at byte
  // 48, into a sixth entry: its type 2 reads as the id and 1252 as the offset. That offset is
  // outside the 116-byte section, and the false entry must neither replace the real title, also id
  // 2, nor count as a duplicate.
  const std::vector<Case> cases = {
      {"count one higher than the table holds", {}, [](Bytes& s) { s[4] += 1; }},
      {"value offset beyond the section",
       {{5, Typed(3, Bytes{1, 0, 0, 0})}},
       [](Bytes& s) { ole2test::Put32(s, 8 + 5 * 8 + 4, 0x7000); }},
      {"value offset inside the section header",
       {{5, Typed(3, Bytes{1, 0, 0, 0})}},
       [](Bytes& s) { ole2test::Put32(s, 8 + 5 * 8 + 4, 2); }},
      {"string length beyond the section", {{5, Typed(0x1E, huge)}}, nullptr},
      {"vector count beyond the section", {{5, Typed(0x1003, huge)}}, nullptr},
      {"text cut short by the section size",
       {{5, Typed(0x1E, Lpstr("Cut"))}},
       [](Bytes& s) { ole2test::Put32(s, 0, ole2test::Get32(s, 0) - 6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Prop> props = SummaryProps(132223104000000000ull);
    props.insert(props.end(), c.extra.begin(), c.extra.end());
    // With "Cut" added the section has 136 bytes and that value starts at 124. Taking 6 off the
    // size puts the end at 130, inside the text's length field at 128. The bytes are still in the
    // stream, so the declared size has to be the limit.
    Bytes section = Section(props);
    if (c.damage) c.damage(section);
    const TOle2Properties read = Load(PropertySet({section}));
    EXPECT_EQ(read.GetValueAsString(2), u"Statement");
    EXPECT_EQ(read.GetValueAsString(4), u"Bank");
    EXPECT_DOUBLE_EQ(read.GetValue(12).at(0).number, 43831.0);
    EXPECT_DOUBLE_EQ(read.GetValue(13).at(0).number, 43831.0);
    EXPECT_TRUE(read.GetValue(5).empty());
  }
}

TEST(Ole2Properties, AFileTimeOfZeroIsNoDate) {
  const TOle2Properties read = Load(PropertySet({Section(SummaryProps(0))}));
  // The property stays in the set with one Empty value, so a zero time can be told from a missing
  // one.
  ASSERT_EQ(read.GetValue(12).size(), 1u);
  EXPECT_EQ(read.GetValue(12)[0].kind, TOleProperty::Kind::Empty);
  EXPECT_EQ(read.GetValueAsString(12), u"");
  EXPECT_EQ(read.GetValue(13)[0].kind, TOleProperty::Kind::DateTime);
}

TEST(Ole2Properties, SetFileTimesRewritesOnlyTheChosenFileTimes) {
  rtl::ScopedClock clock(45000.0, 0);
  const uint64_t oldTicks = 132223104000000000ull;
  Bytes ft;
  Add64(ft, oldTicks);
  Bytes title = Typed(0x1E, Lpstr("T"));
  struct Case {
    const char* what;
    std::vector<Prop> props;
    bool setCreated;
    bool setSaved;
    double created;
    double saved;
  };
  const std::vector<Case> cases = {
      {"only saved", {{12, Typed(0x40, ft)}, {13, Typed(0x40, ft)}}, false, true, 43831.0, 44000.5},
      {"saved stored first",
       {{13, Typed(0x40, ft)}, {2, title}, {12, Typed(0x40, ft)}},
       true,
       true,
       44000.25,
       44001.0},
      {"not a FILETIME",
       {{12, Typed(0x40, ft)}, {13, Typed(3, Bytes{1, 0, 0, 0})}},
       true,
       true,
       44100.0,
       43831.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o(PropertySet({Section(c.props)}));
    const Bytes before = o.ole.ReadAll();
    // ReadAll has moved the position, so it goes back to the start before the times are set, and
    // again before Load.
    o.ole.Set_Position(0);
    // The same two times are passed in every case; the flags decide which of them may be written.
    TOle2Properties::SetFileTimes(o.ole, c.setCreated, c.setSaved, 44100.0, 44000.5);
    ASSERT_TRUE(o.ole.SelectStream(kSummary));
    // New times replace old ones in place, 8 bytes for 8, so the stream must not grow or shrink.
    EXPECT_EQ(o.ole.ReadAll().size(), before.size());
    o.ole.Set_Position(0);
    TOle2Properties props;
    props.Load(o.ole, false, 0);
    const double created = props.GetValue(12)[0].number;
    EXPECT_DOUBLE_EQ(created, c.setCreated ? 44100.0 : 43831.0);
    // The lowest byte of the type is 3 when property 13 is an integer; it then has no date to
    // compare.
    if (c.props.size() == 2 && c.props[1].value[0] == 3) continue;
    EXPECT_DOUBLE_EQ(props.GetValue(13)[0].number, c.setSaved ? 44000.5 : 43831.0);
  }
}

}  // namespace
