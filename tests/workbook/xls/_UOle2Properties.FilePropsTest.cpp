// Document properties: the user-defined property holder and its save checks, the standard
// property query over a container's property sets, the core and extended holders filled from it,
// and the user-defined properties read from a document summary stream, hostile ones included.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xls/Ole2TestFiles.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xls/_UOle2Properties.FileProps.h"

namespace {

using ole2test::Bytes;
using Kind = TDocumentCustomPropertyType;

// Both names start with the control character 5. The literals are split after the escape because a
// hex escape takes in every hex digit that follows: unsplit, the D of the second name would join
// it and give one character, 0x5D.
const UString kSummary = UString(u"\x05") + u"SummaryInformation";
const UString kDocSummary = UString(u"\x05") + u"DocumentSummaryInformation";

// Appends the value low byte first, the order used for all the numbers built here: 0x00020006
// becomes 06 00 02 00.
void Add32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Puts the 32-bit type word in front of the payload. No padding is added at this point; Section
// aligns each value when it places it.
Bytes Typed(uint32_t type, const Bytes& payload) {
  Bytes b;
  Add32(b, type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// The stored length counts the closing NUL. "Cards" gives length 6, then five letters and a zero,
// which makes 14 bytes with the type word and 16 once Section has padded it.
Bytes Text(const std::string& s) {
  Bytes b;
  Add32(b, static_cast<uint32_t>(s.size() + 1));
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  return Typed(0x1E, b);
}
Bytes Int(uint32_t v) {
  Bytes b;
  Add32(b, v);
  return Typed(3, b);
}
// The low half goes first, so the two words together read as one little-endian 64-bit count of
// 100-nanosecond ticks since 1601.
Bytes FileTime(uint64_t v) {
  Bytes b;
  Add32(b, static_cast<uint32_t>(v));
  Add32(b, static_cast<uint32_t>(v >> 32));
  return Typed(0x40, b);
}
/// A dictionary of (id, name) pairs in 8-bit text.
Bytes Dictionary(const std::vector<std::pair<uint32_t, std::string>>& names) {
  // Unlike the other values, a dictionary has no type word: it starts straight with the entry
  // count. Each entry is id, length with the NUL included, then the text, with no padding between
  // entries. Callers store it under id 0.
  Bytes b;
  Add32(b, static_cast<uint32_t>(names.size()));
  for (const auto& [id, name] : names) {
    Add32(b, id);
    Add32(b, static_cast<uint32_t>(name.size() + 1));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
  }
  return b;
}

// The value holds the complete bytes, type word included where there is one, since Section copies
// it unchanged.
struct Prop {
  uint32_t id;
  Bytes value;
};

// Lays out a section as its size, the property count, a table of id and offset pairs, and then the
// values. Offsets count from the start of the section, so the header size has to be known before
// any value is placed.
Bytes Section(const std::vector<Prop>& props) {
  Bytes body;
  const uint32_t headerSize = 8 + 8 * static_cast<uint32_t>(props.size());
  Bytes s;
  std::vector<uint32_t> offsets;
  for (const Prop& p : props) {
    // Taken before the value is appended, so it points at the value's first byte. With two
    // properties the header is 24 bytes; if the first value takes 16, the offsets are 24 and 40.
    // The header is a multiple of 8 and the body is padded to 4, so each offset stays aligned.
    offsets.push_back(headerSize + static_cast<uint32_t>(body.size()));
    body.insert(body.end(), p.value.begin(), p.value.end());
    while (body.size() % 4) body.push_back(0);
  }
  // The size covers the whole section: this word, the count, the table and the padded values.
  Add32(s, headerSize + static_cast<uint32_t>(body.size()));
  Add32(s, static_cast<uint32_t>(props.size()));
  for (size_t i = 0; i < props.size(); ++i) {
    Add32(s, props[i].id);
    Add32(s, offsets[i]);
  }
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

// Joins sections into a stream: a 28-byte header, a 20-byte entry per section, then the sections
// in the same order. Here offsets count from the start of the stream, so one section begins at 48
// and the first of two at 68.
Bytes PropertySet(const std::vector<Bytes>& sections) {
  // Tests that change byte 0 or byte 2 of this opening expect error 67.
  Bytes s = {0xFE, 0xFF, 0x00, 0x00};
  Add32(s, 0x00020006);
  // Zero-fills bytes 8 to 23, so that the section count lands at offset 24.
  s.resize(24, 0);
  Add32(s, static_cast<uint32_t>(sections.size()));
  uint32_t offset = 28 + 20 * static_cast<uint32_t>(sections.size());
  for (const Bytes& sec : sections) {
    // Each section gets the same 16 filler bytes as its id, so the tests that read a second
    // section depend on its position and not on its id.
    s.resize(s.size() + 16, 0x22);
    Add32(s, offset);
    offset += static_cast<uint32_t>(sec.size());
  }
  for (const Bytes& sec : sections) s.insert(s.end(), sec.begin(), sec.end());
  return s;
}

/// A container with a workbook stream and the given property streams (empty ones left out).
Bytes Container(const Bytes& summary, const Bytes& docSummary) {
  // Present in each container, so a case without property streams still has a compound file to
  // open.
  std::vector<ole2test::Entry> entries = {{u"Workbook", 2, 0, ole2test::Pattern(5000, 1)}};
  if (!summary.empty()) entries.push_back({kSummary, 2, 0, summary});
  if (!docSummary.empty()) entries.push_back({kDocSummary, 2, 0, docSummary});
  return ole2test::Build(entries);
}

/// A document summary stream: a plain first section and the given user-defined section.
Bytes WithUserSection(const std::vector<Prop>& userProps) {
  // The user-defined properties must come second. The dictionary is not added here: a test that
  // wants named properties passes it as id 0.
  return PropertySet({Section({{2, Text("Ledgers")}}), Section(userProps)});
}

/// Records the XML writer calls of a save as text.
struct TRecordingWriter {
  // Grows in call order, so comparing it checks the sequence of calls as well as their content. It
  // is a trace and not well-formed XML.
  std::u16string out;
  void WriteStartElement(UStringView name) { out += u"<" + UString(name); }
  void WriteAttributeString(UStringView name, UStringView value) {
    out += u" " + UString(name) + u"=\"" + UString(value) + u"\"";
  }
  // Starts by closing the tag left open by WriteStartElement and its attributes. The third
  // argument is dropped, so the expected texts say nothing about it.
  void WriteElementString(UStringView prefix, UStringView name, UStringView, UStringView text) {
    out += u"><" + UString(prefix) + u":" + UString(name) + u">" + UString(text);
  }
  void WriteEndElement() { out += u"/>"; }
};

// Gives the adapter error code, or -1 when the action throws nothing. Exceptions of other types
// pass through and fail the calling test.
int XlsErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(CustomFileProps, LookupsByNameIgnoreCaseAndUnknownNamesGiveTheEmptyRecord) {
  TCustomFileProps props;
  props.Add(u"Account", u"", 3, u"", Kind::String, u"Savings");
  const TDocumentCustomProperty found = props.GetProperty(u"ACCOUNT");
  EXPECT_EQ(found.Value, u"Savings");
  // The record was added with an empty format id, and the holder put the default one in its place.
  EXPECT_EQ(found.FmtId, TCustomFileProps::kDefaultFmtId);

  // An unknown name is not an error: the caller gets a blank record and has to check its type.
  const TDocumentCustomProperty missing = props.GetProperty(u"Other");
  EXPECT_EQ(missing.PropType, Kind::Unsupported);
  EXPECT_EQ(missing.Id, 0);
  EXPECT_TRUE(missing.Name.empty() && missing.Value.empty() && missing.FmtId.empty());

  // Storing an empty value removes the record, and the name is matched without regard to case here
  // too.
  props.SetProperty(u"aCCOUNT", Kind::String, 3, u"");
  EXPECT_FALSE(props.HasProps());
  EXPECT_EQ(props.GetProperty(u"Account").PropType, Kind::Unsupported);
}

TEST(CustomFileProps, StoringUnderAKnownNameReplacesTheRecord) {
  TCustomFileProps props;
  props.Add(u"Rate", u"", 2, u"", Kind::String, u"a");
  props.SetProperty(u"RATE", Kind::Integer, 5, u"7");
  // There is still one record, and it is listed under the newer spelling of the name.
  EXPECT_EQ(props.AllProperties(), std::vector<UString>({u"RATE"}));
  EXPECT_EQ(props.GetProperty(u"rate").Id, 5);
  EXPECT_EQ(props.GetProperty(u"rate").PropType, Kind::Integer);
}

// The values 1 to 4 mark the expected rank, while the records are added in another order. Ids
// decide first (2, 4, 4, 9); the two records with id 4 are then settled by {A} before {B}.
TEST(CustomFileProps, ListsOrderByIdThenFormatId) {
  TCustomFileProps props;
  props.Add(u"c", u"{B}", 4, u"", Kind::String, u"3");
  props.Add(u"b", u"{A}", 4, u"", Kind::String, u"2");
  props.Add(u"a", u"", 9, u"", Kind::String, u"4");
  props.Add(u"d", u"", 2, u"", Kind::String, u"1");
  EXPECT_EQ(props.AllProperties(), std::vector<UString>({u"d", u"b", u"c", u"a"}));
}

TEST(CustomFileProps, SaveWritesOnePropertyElementPerRecord) {
  TCustomFileProps props;
  props.Add(u"Rate", u"{X}", 2, u"Sheet1!A1", Kind::Number, u"1.5");
  // A record without a name gets no name attribute, and its unsupported type makes the last
  // argument, "blob", the element name. It shares id 2 with Rate and follows it because {Y} sorts
  // after {X}.
  props.Add(u"", u"{Y}", 2, u"", Kind::Unsupported, u"AQI=", u"blob");
  // SetProperty takes no format id, so the default one appears in the output.
  props.SetProperty(u"Flag", Kind::Boolean, 3, u"true");
  TRecordingWriter w;
  props.Save(w);
  EXPECT_EQ(w.out,
            u"<property name=\"Rate\" pid=\"2\" fmtid=\"{X}\" linkTarget=\"Sheet1!A1\"><vt:r8>1.5/>"
            u"<property pid=\"2\" fmtid=\"{Y}\"><vt:blob>AQI=/>"
            u"<property name=\"Flag\" pid=\"3\" fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\">"
            u"<vt:bool>true/>");
}

// The checks run when the records are gathered for saving, not when they are stored: a repeated
// key gives error 94 and an invalid id gives 95.
TEST(CustomFileProps, SaveRefusesInvalidAndRepeatedIds) {
  TCustomFileProps repeated;
  repeated.Add(u"a", u"{F}", 2, u"", Kind::String, u"x");
  repeated.Add(u"b", u"{F}", 2, u"", Kind::String, u"y");
  TRecordingWriter w;
  try {
    repeated.Save(w);
    ADD_FAILURE() << "two records under one key saved";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 94);
    EXPECT_NE(e.Message().find(u"\"2\""), UString::npos);
  }

  // The key is the id together with the format id, so id 2 may appear under both {F} and {G}.
  TCustomFileProps apart;
  apart.Add(u"a", u"{F}", 2, u"", Kind::String, u"x");
  apart.Add(u"b", u"{G}", 2, u"", Kind::String, u"y");
  EXPECT_EQ(apart.GetPropertiesToSave().size(), 2u);

  TCustomFileProps lowId;
  // Stored without complaint; the refusal comes from GetPropertiesToSave. Id 2 is accepted
  // elsewhere in these tests, so 1 lies just below the valid range.
  lowId.SetProperty(u"Low", Kind::String, 1, u"x");
  try {
    lowId.GetPropertiesToSave();
    ADD_FAILURE() << "id 1 accepted";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 95);
    EXPECT_NE(e.Message().find(u"\"1\""), UString::npos);
    EXPECT_NE(e.Message().find(u"\"Low\""), UString::npos);
  }
}

Bytes TypicalSummary() {
  // The core holder shows these ids as title, subject, creator, last author, creation time and
  // application name. Id 13 is left out on purpose of the expectation that Modified stays empty.
  return PropertySet({Section({{2, Text("Statement")},
                               {3, Text("Cards")},
                               {4, Text("Ann")},
                               {8, Text("Bob")},
                               {12, FileTime(132223104000000000ull)},  // 2020-01-01 00:00 UTC
                               {18, Text("Calc")}})});
}
Bytes TypicalDocSummary() {
  // PID 12 and 13 mean counts here and must not be read as times.
  return PropertySet({Section({{2, Text("Banking")},
                               {0xE, Text("Carla")},
                               {0xF, Text("Quorvex Ltd")},
                               {12, Int(5)},
                               {0x1D, Text("1.0")}})});
}

// Ids above 0xFFFF are answered from the document summary after 0xFFFF is taken off: 0x10001
// becomes 2, the category, and 0x1000E becomes 0xF, the company. Smaller ids go to the summary
// stream.
TEST(OleStandardProperties, AnswersFromEitherStreamByIdRange) {
  const Bytes image = Container(TypicalSummary(), TypicalDocSummary());
  TOleStandardProperties query;
  EXPECT_EQ(query.GetStandardOLEProperty(image, 2), u"Statement");
  EXPECT_EQ(query.GetStandardOLEProperty(image, 0x10001), u"Banking");
  EXPECT_EQ(query.GetStandardOLEProperty(image, 0x1000E), u"Quorvex Ltd");
  EXPECT_EQ(query.GetStandardOLEProperty(image, 12), u"2020-01-01T00:00:00Z");
  // Maps to id 12 of the document summary, which holds the integer 5. The answer is empty, neither
  // a time nor the number.
  EXPECT_EQ(query.GetStandardOLEProperty(image, 0xFFFF + 12), u"");
  EXPECT_EQ(query.GetStandardOLEProperty(image, 99), u"");
  EXPECT_EQ(query.GetStandardOLEProperty(image, -5), u"");
}

TEST(OleStandardProperties, MissingContainerOrStreamsAnswerEmpty) {
  TOleStandardProperties query;
  EXPECT_EQ(query.GetStandardOLEProperty(TBytes(), 2), u"");
  EXPECT_EQ(query.GetStandardOLEProperty(TBytes{'n', 'o', 't', ' ', 'o', 'l', 'e'}, 2), u"");
  // Needed before the query is given another image, since sets already loaded would go on
  // answering.
  query.Clear();
  const Bytes noSummary = Container({}, TypicalDocSummary());
  EXPECT_EQ(query.GetStandardOLEProperty(noSummary, 2), u"");
  EXPECT_EQ(query.GetStandardOLEProperty(noSummary, 0x10001), u"Banking");
  // Until Clear, the loaded sets stand for the file that was open.
  EXPECT_EQ(query.GetStandardOLEProperty(Container(TypicalSummary(), {}), 0x10001), u"Banking");
  // After this the same image is read afresh, and as it has no document summary the category is
  // empty.
  query.Clear();
  EXPECT_EQ(query.GetStandardOLEProperty(Container(TypicalSummary(), {}), 0x10001), u"");
}

TEST(OleStandardProperties, DamagedPropertySetRaisesItsMessage) {
  Bytes bad = TypicalSummary();
  bad[2] = 1;  // byte order mark broken
  TOleStandardProperties query;
  EXPECT_EQ(XlsErrorOf([&] { query.GetStandardOLEProperty(Container(bad, {}), 2); }), 67);
  // A stream that ends inside its last value loses that value only.
  Bytes cut = TypicalSummary();
  cut.resize(cut.size() - 20);
  // The query is reused, so it is cleared before it gets the shortened image.
  query.Clear();
  EXPECT_EQ(query.GetStandardOLEProperty(Container(cut, {}), 2), u"Statement");
}

TEST(FileProps, CoreAndExtendedHoldersComeFromTheQuery) {
  const Bytes image = Container(TypicalSummary(), TypicalDocSummary());
  TOleStandardProperties query;
  // Ties the query to one image, so the holders can ask by id without knowing about containers.
  // Both holders draw on the same query.
  TOleImagePropertySource source(query, image);
  TFileProps props;
  props.core = TCoreFileProps::FromOle2(source);
  props.extended = TExtendedFileProps::FromOle2(source);
  EXPECT_EQ(props.core->Title, u"Statement");
  EXPECT_EQ(props.core->Subject, u"Cards");
  EXPECT_EQ(props.core->Creator, u"Ann");
  EXPECT_EQ(props.core->LastModifiedBy, u"Bob");
  EXPECT_EQ(props.core->Category, u"Banking");
  EXPECT_EQ(props.core->Version, u"1.0");
  EXPECT_EQ(props.core->Created, u"2020-01-01T00:00:00Z");
  // A property that the stream lacks leaves an empty field and raises no error.
  EXPECT_EQ(props.core->Modified, u"");
  EXPECT_EQ(props.core->ApplicationName, u"Calc");
  // These flags stay false even though the last author and the application name were both filled
  // in above.
  EXPECT_FALSE(props.core->PreserveCreationDate || props.core->PreserveModifiedDate ||
               props.core->HasLastModifiedBy || props.core->HasApplicationName);
  EXPECT_EQ(props.extended->Manager, u"Carla");
  EXPECT_EQ(props.extended->Company, u"Quorvex Ltd");
  EXPECT_EQ(props.extended->Template, u"");
  props.Clear();
  EXPECT_FALSE(props.core || props.extended || props.custom);
}

TEST(OleStandardProperties, ReadsEveryNamedUserDefinedProperty) {
  std::vector<std::pair<uint32_t, std::string>> names;
  std::vector<Prop> user;
  // The range takes in 12 and 13 on purpose: they stand for times in the summary stream, but in a
  // user-defined section they are ordinary ids, so 12 must read as the integer 120.
  for (uint32_t id = 2; id <= 13; ++id) {
    names.push_back({id, "P" + std::to_string(id)});
    user.push_back({id, Int(id * 10)});
  }
  // Added after the loop because the dictionary needs the full list of names; it takes id 0 at the
  // head of the table.
  user.insert(user.begin(), {0, Dictionary(names)});
  const auto custom = TOleStandardProperties::ReadCustomProps(Container({}, WithUserSection(user)));
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->AllProperties().size(), 12u);
  const TDocumentCustomProperty p12 = custom->GetProperty(u"p12");
  EXPECT_EQ(p12.Id, 12);
  EXPECT_EQ(p12.Value, u"120");
  EXPECT_EQ(p12.PropType, Kind::Integer);
  EXPECT_EQ(p12.FmtId, TCustomFileProps::kDefaultFmtId);
  EXPECT_EQ(custom->GetProperty(u"P13").Value, u"130");
}

TEST(OleStandardProperties, UserDefinedSectionsWithoutNamedValuesMakeNoHolder) {
  // A value whose type has no custom property kind: a length of 1, then the byte 9.
  const Bytes blob = Typed(0x41, Bytes{1, 0, 0, 0, 9});
  struct Case {
    const char* what;
    Bytes docSummary;
  };
  // Each of these yields a null pointer and not an empty holder. "dictionary only" names id 2 with
  // no values in the section at all, which is quietly accepted; once the section has some value, a
  // name without its own raises an error, as the next test shows.
  const Case cases[] = {
      {"no stream", {}},
      {"no second section", TypicalDocSummary()},
      {"dictionary only", WithUserSection({{0, Dictionary({{2, "A"}})}})},
      {"no dictionary", WithUserSection({{2, Text("x")}, {3, Text("y")}})},
      {"empty dictionary", WithUserSection({{0, Dictionary({})}, {2, Text("x")}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TOleStandardProperties::ReadCustomProps(Container(TypicalSummary(), c.docSummary)),
              nullptr);
  }
  EXPECT_EQ(TOleStandardProperties::ReadCustomProps(TBytes()), nullptr);

  // Empty names and values of no custom kind are skipped; the rest still make a holder.
  const auto skipped = TOleStandardProperties::ReadCustomProps(
      Container({}, WithUserSection({{0, Dictionary({{2, ""}, {3, "Blob"}, {4, "Kept"}})},
                                     {2, Text("a")},
                                     {3, blob},
                                     {4, Text("b")}})));
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->AllProperties(), std::vector<UString>({u"Kept"}));
}

TEST(OleStandardProperties, HostileUserDefinedSectionsFailCleanly) {
  // A name whose id has no value.
  try {
    // Id 2 has both name and value, but id 7 has just a name, and that makes the whole read fail
    // instead of dropping the one entry.
    TOleStandardProperties::ReadCustomProps(Container(
        {}, WithUserSection({{0, Dictionary({{2, "A"}, {7, "Ghost"}})}, {2, Text("a")}})));
    ADD_FAILURE() << "a name without a value was accepted";
  } catch (const EVivuZedXlsAdapterException&) {
    // This handler comes first so that an adapter error fails the test even if the broader handler
    // below would also take it.
    ADD_FAILURE() << "expected the plain dictionary error";
  } catch (const EVivuZedException& e) {
    EXPECT_EQ(e.Message(), u"Key not found in uDictionary");
  }

  // A damaged dictionary loses the names from the damage on, nothing else: one that claims far
  // more entries than the section holds names nothing, one whose second name runs past the
  // section keeps the first.
  Bytes huge;
  // Claims 268,435,456 entries while only one id follows, so the count cannot be relied on for
  // allocating or looping.
  Add32(huge, 0x10000000);
  Add32(huge, 2);
  EXPECT_EQ(TOleStandardProperties::ReadCustomProps(
                Container({}, WithUserSection({{0, huge}, {2, Text("a")}}))),
            nullptr);
  Bytes longName;
  Add32(longName, 2);  // names
  Add32(longName, 2);  // id
  Add32(longName, 2);  // length, its NUL included
  longName.insert(longName.end(), {'A', 0});
  Add32(longName, 3);
  // Close to the largest signed 32-bit number: added to a position of 16 or more it would
  // overflow, so the bounds check is tested for its arithmetic as well.
  Add32(longName, 0x7FFFFFF0);
  const auto kept = TOleStandardProperties::ReadCustomProps(
      Container({}, WithUserSection({{0, longName}, {2, Text("a")}, {3, Text("b")}})));
  ASSERT_TRUE(kept);
  // Id 3 has a readable value, but its name was lost with the damage, so it is not listed.
  EXPECT_EQ(kept->AllProperties(), std::vector<UString>({u"A"}));

  // A damaged property-set header.
  Bytes bad = WithUserSection({{0, Dictionary({{2, "A"}})}, {2, Text("a")}});
  bad[0] = 0;
  EXPECT_EQ(XlsErrorOf([&] { TOleStandardProperties::ReadCustomProps(Container({}, bad)); }), 67);
}

// The cast to unsigned char matters because tolower is undefined for negative values, which plain
// char can give for non-ASCII names.
bool IsXlsName(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".xls";
}

// Borrows the exception's narrow message text as a converter. The temporary lives until the
// returned string has copied it.
std::string Utf8(const UString& s) { return EVivuZedException(s).what(); }

// Prints what it finds and checks no values, since the files vary. It fails when something other
// than the library's own exception type escapes.
TEST(FilePropsCorpus, EveryRealCompoundFileGivesItsProperties) {
  QUORVEX_REQUIRE_CORPUS();
  const auto folder = testing_paths::CorpusDir() / "workbooks";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no workbooks folder in the corpus";
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    if (item.is_regular_file() && IsXlsName(item.path())) files.push_back(item.path());
  // Directory iteration has no fixed order; sorting keeps the printed report the same between
  // runs.
  std::sort(files.begin(), files.end());
  int compound = 0, withTitleOrAuthor = 0, refused = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const TBytes image = rtl::ReadFileBytes(path);
    {
      rtl::TMemoryStream probe(image);
      try {
        // Files that are not compound workbooks are passed over before the counter moves, so the
        // totals cover just those whose properties are read.
        if (TOle2File(probe, true).NotXls()) continue;
      } catch (const EVivuZedException&) {
        continue;  // a damaged container is the compound-file reader's concern
      }
    }
    ++compound;
    try {
      // A new query for each file, because loaded sets would otherwise answer for the next one.
      TOleStandardProperties query;
      TOleImagePropertySource source(query, image);
      const auto core = TCoreFileProps::FromOle2(source);
      const auto extended = TExtendedFileProps::FromOle2(source);
      const auto custom = TOleStandardProperties::ReadCustomProps(image);
      if (!core->Title.empty() || !core->Creator.empty()) ++withTitleOrAuthor;
      std::cout << "  " << path.filename().string() << ": title \"" << Utf8(core->Title)
                << "\", author \"" << Utf8(core->Creator) << "\", created \"" << Utf8(core->Created)
                << "\", company \"" << Utf8(extended->Company) << "\", "
                << (custom ? custom->AllProperties().size() : 0) << " custom\n";
    } catch (const EVivuZedException& e) {
      // A damaged property set is counted and reported, not treated as a test failure.
      ++refused;
      std::cout << "  " << path.filename().string() << ": refused: " << e.what() << "\n";
    }
  }
  std::cout << compound << " compound files, " << withTitleOrAuthor << " with a title or author, "
            << refused << " with damaged property sets\n";
  // Without this, a folder with nothing to read would show up as a pass.
  if (compound == 0) GTEST_SKIP() << "no compound files in the corpus folder";
}

}  // namespace
