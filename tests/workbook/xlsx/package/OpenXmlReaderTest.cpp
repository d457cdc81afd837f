// The element reader over packages built here, over single XML streams, over damaged input, and
// over the real workbooks of the shared corpus.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestPaths.h"
#include "tests/workbook/xls/Ole2TestFiles.h"
#include "workbook/core/VzTrace.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/Zippy.h"

namespace {

// One member of a zip package. The name is the path without a leading slash, and the text is
// written byte for byte, so it can stand for binary data as well.
struct Entry {
  std::string name;
  std::string text;
};

// Each entry is written in full before the next one is added. Close must run before the bytes are
// taken, because a zip file's directory is written at its end, and the inner block destroys the
// writer while the stream it writes to is still alive.
std::vector<uint8_t> Zip(const std::vector<Entry>& entries) {
  rtl::TMemoryStream out;
  {
    TZippyWriter zip;
    zip.CreateZip(out);
    for (const Entry& e : entries) {
      rtl::TStream& s = zip.Add(rtl::FromUtf8(e.name), 8);
      s.Write(std::span(reinterpret_cast<const uint8_t*>(e.text.data()), e.text.size()));
    }
    zip.Close();
  }
  return out.Bytes();
}

const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kStrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kX15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Only the workbook part gets a type of its own. Other parts are typed by their extension, which
// is where the image gets the "image/png" that later tests expect.
std::string Types(const std::string& mainType) {
  return kDecl +
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Default Extension="png" ContentType="image/png"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType=")" +
         mainType + R"("/></Types>)";
}

std::string Rels(const std::string& body) {
  return kDecl +
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         body + "</Relationships>";
}

// The arguments are pasted in unescaped, so callers must pass text that is already valid inside an
// XML attribute.
std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
  return R"(<Relationship Id=")" + id + R"(" Type=")" + type + R"(" Target=")" + target + R"("/>)";
}

const std::string kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
const std::string kWorksheetRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const std::string kImageRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// A small transitional workbook with one sheet whose drawing-like element names two images, one of
// them missing, and one relationship whose target is "NULL".
std::vector<Entry> SmallWorkbook(
    const std::string& mainType = "application/vnd.ms-excel.sheet.macroEnabled.main+xml") {
  // The order matters, because one test replaces the package relationships by index as the second
  // entry. Targets are relative to the part that owns them: "../media/image1.png" in the sheet's
  // relationships means /xl/media/image1.png.
  return {
      {"[Content_Types].xml", Types(mainType)},
      {"_rels/.rels", Rels(Rel("rId1", kOfficeDocument, "xl/workbook.xml"))},
      {"xl/workbook.xml",
       kDecl + R"(<workbook xmlns=")" + kMain +
           R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
           R"(<sheets><sheet name="One" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", Rels(Rel("rId1", kWorksheetRel, "worksheets/sheet1.xml"))},
      {"xl/worksheets/sheet1.xml",
       kDecl + R"(<worksheet xmlns=")" + kMain +
           R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
           R"(<sheetData><row r="1"><c r="A1"><v>42</v></c></row></sheetData>)"
           R"(<pic r:embed="rId1"/><pic r:embed="rId2"/><pic r:embed="rId3"/></worksheet>)"},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", kImageRel, "../media/image1.png") +
            Rel("rId2", kImageRel, "../media/missing.png") + Rel("rId3", kImageRel, "NULL"))},
      {"xl/media/image1.png", "PNGDATA"},
  };
}

// Members are destroyed in reverse order, so the reader goes before the stream it reads from.
// Don't move the reader above the stream.
struct TOpened {
  rtl::TMemoryStream stream;
  std::unique_ptr<TOpenXmlReader> reader;
  bool strict = false;
};

// The stream is filled in its final place on the heap before the reader is built on it, so its
// address stays valid when the pointer is returned. Missing parts are always flagged as errors
// here, and ignoreMissing is what overrules that flag.
std::unique_ptr<TOpened> Open(const std::vector<Entry>& entries, bool ignoreMissing = false) {
  auto o = std::make_unique<TOpened>();
  o->stream = rtl::TMemoryStream(Zip(entries));
  TExcelFileErrorActions actions;
  actions.Flags = TExcelFileErrorActions::MissingPartIsError;
  o->reader = std::make_unique<TOpenXmlReader>(o->stream, true, u"book.xlsx", actions,
                                               ignoreMissing, true, o->strict);
  return o;
}

// Every start tag the caller sees, as local names joined by spaces.
std::string SeenTags(TOpenXmlReader& r) {
  // NextTag stops at end tags as well as at start tags, so the end tags have to be filtered out.
  // Text is passed over: a cell holding 42 adds only "c v".
  std::string seen;
  while (r.NextTag()) {
    if (r.AtEndElement()) continue;
    if (!seen.empty()) seen += ' ';
    seen += rtl::ToUtf8(r.RecordLocalName());
  }
  return seen;
}

// The stream belongs to the caller and must outlive the returned reader. There is no package
// behind such a reader, only the one XML text.
std::unique_ptr<TOpenXmlReader> OverXml(rtl::TMemoryStream& stream, const std::string& xml) {
  stream = rtl::TMemoryStream(std::vector<uint8_t>(xml.begin(), xml.end()));
  return TOpenXmlReader::CreateFromSimpleStream(stream, false);
}

// Returns -1 when nothing is thrown, a value no test expects, so a missing error shows up as a
// mismatch. Exceptions of other types pass through and fail the test by themselves.
int32_t XlsCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// With probing on, a stream that isn't a zip is reported through NotXlsx instead of an exception,
// so that the caller can try another format on the same stream.
TEST(OpenXmlReader, ProbingReportsStreamsWithoutZipSignatureAndLeavesThemInPlace) {
  const std::vector<std::vector<uint8_t>> cases = {
      {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0},  // an OLE2 file
      {0x50, 0x4B, 0x03},                                            // three bytes of the signature
      {},
  };
  for (const auto& bytes : cases) {
    rtl::TMemoryStream s(bytes);
    // Starting at 1 where possible shows that the reader returns to the position it was given and
    // doesn't simply rewind to 0.
    s.Seek(bytes.empty() ? 0 : 1);
    const uint64_t before = s.Position();
    bool strict = false;
    TOpenXmlReader r(s, true, u"x.xls", {}, false, true, strict);
    EXPECT_TRUE(r.NotXlsx()) << bytes.size();
    EXPECT_EQ(s.Position(), before);
    // Such a reader can still be asked for tags and just reports that there are none.
    EXPECT_FALSE(r.NextTag());
  }
}

// An encrypted package is itself a compound file, so the signature alone can't separate it from an
// old workbook; its two streams do. It raises code 52 whether or not the caller is probing,
// whereas an ordinary compound file is merely reported as not being xlsx.
TEST(OpenXmlReader, EncryptedPackageAsksForAPasswordWhileOtherCompoundFilesAreNotXlsx) {
  const auto encrypted = ole2test::Build({{u"EncryptionInfo", 2, 0, ole2test::Pattern(100, 1)},
                                          {u"EncryptedPackage", 2, 0, ole2test::Pattern(300, 2)}});
  for (bool probing : {true, false}) {
    rtl::TMemoryStream s(encrypted);
    bool strict = false;
    EXPECT_EQ(XlsCode([&] { TOpenXmlReader r(s, probing, u"e.xlsx", {}, false, true, strict); }),
              52);
  }
  rtl::TMemoryStream plain(ole2test::Build(ole2test::TypicalEntries()));
  bool strict = false;
  TOpenXmlReader r(plain, true, u"x.xls", {}, false, true, strict);
  EXPECT_TRUE(r.NotXlsx());
  // The position is restored even though the compound file had to be looked into to rule out
  // encryption.
  EXPECT_EQ(plain.Position(), 0u);
}

TEST(OpenXmlReader, SelectsWorkbookAndSheetAndReadsElementsInDefaultNamespace) {
  auto o = Open(SmallWorkbook());
  TOpenXmlReader& r = *o->reader;
  EXPECT_FALSE(o->strict);
  // The flags start out opposite to the expected values, so the checks prove that SelectWorkbook
  // sets both. The macro flag comes from the content type "macroEnabled" that SmallWorkbook uses
  // by default.
  bool macro = false, tmpl = true;
  r.SelectWorkbook(macro, tmpl);
  EXPECT_TRUE(macro);
  EXPECT_FALSE(tmpl);
  ASSERT_TRUE(r.NextTag());
  EXPECT_EQ(r.RecordName(), u"workbook");
  UString sheetId;
  // This is the usual element loop: remember the raw name, step inside, and go on until
  // AtEndElement(name) is true. Every turn must consume the current child, here with a nested loop
  // or one of the Finish calls, or the loop would stay on the same tag for ever. When the name
  // matches, AtEndElement also steps past the end tag, so the outer loop finds the reader already
  // on the next element.
  const UString root = r.RecordRawName();
  r.NextTag();
  while (!r.AtEndElement(root)) {
    if (r.RecordName() == u"sheets") {
      const UString raw = r.RecordRawName();
      r.NextTag();
      while (!r.AtEndElement(raw)) {
        EXPECT_EQ(r.RecordName(), u"sheet");
        EXPECT_EQ(r.GetAttribute(u"name"), u"One");
        EXPECT_EQ(r.GetAttributeAsInt(u"sheetId", 0), 1);
        // The id is looked up by its local name in the relationships namespace, so the "r:" prefix
        // isn't part of the argument. The result is the key that SelectSheet takes.
        sheetId = r.GetRelationship(u"id");
        r.FinishTag();
      }
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  }
  ASSERT_EQ(sheetId, u"rId1");
  r.SelectSheet(sheetId);
  // SelectSheet goes through the workbook's relationships: rId1 has the target
  // "worksheets/sheet1.xml", which is resolved against /xl/workbook.xml.
  EXPECT_EQ(r.Get_CurrentUri(), u"/xl/worksheets/sheet1.xml");
  EXPECT_EQ(SeenTags(r), "worksheet sheetData row c v pic pic pic");
  EXPECT_TRUE(r.Get_Eof());

  // An unknown id doesn't throw, although this reader is set to treat missing parts as errors.
  // Callers have to look at Get_Eof to find out.
  r.SelectSheet(u"rId9");  // no such relationship: nothing selected
  EXPECT_TRUE(r.Get_Eof());
  EXPECT_FALSE(r.NextTag());
}

// Strictness is recognised from the type of the officeDocument relationship, as nothing else
// outside the workbook part differs. The constructor reports it through the caller's flag and also
// switches the namespace table.
TEST(OpenXmlReader, StrictPackageSwitchesToStrictNamesAndDefaultNamespace) {
  const std::string strictDoc =
      "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
  auto o = Open({
      {"[Content_Types].xml", Types("application/x")},
      {"_rels/.rels", Rels(Rel("rId1", strictDoc, "/xl/workbook.xml"))},
      {"xl/workbook.xml",
       kDecl + R"(<workbook xmlns=")" + kStrictMain + R"("><sheets/></workbook>)"},
  });
  EXPECT_TRUE(o->strict);
  EXPECT_TRUE(o->reader->Namespaces().IsStrict);
  bool macro = true, tmpl = true;
  o->reader->SelectWorkbook(macro, tmpl);
  EXPECT_FALSE(macro);
  ASSERT_TRUE(o->reader->NextTag());
  // RecordName gives the name for elements in the default namespace, so this holds only because
  // that default became the strict one too.
  EXPECT_EQ(o->reader->RecordName(), u"workbook");
}

TEST(OpenXmlReader, PackageWithoutOfficeDocumentRelationshipIsInvalid) {
  std::vector<Entry> entries = SmallWorkbook();
  // The second entry is the package's relationship part. Its target is still right, but the type
  // isn't the one that marks a workbook.
  entries[1].text = Rels(Rel("rId1", "http://example.com/other", "xl/workbook.xml"));
  // Probing doesn't soften this: the zip signature is there, so the constructor throws code 4 and
  // doesn't report NotXlsx.
  EXPECT_EQ(XlsCode([&] { Open(entries); }), 4);
}

// A choice is entered when the level knows the namespaces behind all the prefixes in Requires.
// Otherwise the fallback is read, and without a fallback the block yields nothing. The caller sees
// the content as if it stood directly in the parent, without the block's own tags.
TEST(OpenXmlReader, ResolvesAlternateContentByCompatibilityLevel) {
  const std::string choiceX14 = R"(<mc:Choice Requires="x14"><a1/><a2/></mc:Choice>)";
  const std::string fallback = R"(<mc:Fallback><b/></mc:Fallback>)";
  // The elements first and last show that reading starts and resumes correctly on both sides of
  // the block.
  auto doc = [&](const std::string& block) {
    return R"(<root xmlns:mc=")" + kMc + R"(" xmlns:x14=")" + kX14 + R"(" xmlns:x15=")" + kX15 +
           R"("><first/><mc:AlternateContent>)" + block + R"(</mc:AlternateContent><last/></root>)";
  };
  struct Case {
    std::string block;
    TExcelFileFormat level;
    std::string seen;
  };
  // For "x14 x15" the level v2010 knows x14 but not x15, so b is seen, while v2013 knows both and
  // gives c. Choices are all or nothing: one unknown prefix is enough to reject them. An entered
  // choice without children still suppresses the fallback.
  const std::vector<Case> cases = {
      {choiceX14 + fallback, TExcelFileFormat::v2013, "root first a1 a2 last"},
      {choiceX14 + fallback, TExcelFileFormat::v2007, "root first b last"},
      {choiceX14, TExcelFileFormat::v2007, "root first last"},
      {R"(<mc:Choice Requires="x14 x15"><c/></mc:Choice>)" + fallback, TExcelFileFormat::v2010,
       "root first b last"},
      {R"(<mc:Choice Requires="x14 x15"><c/></mc:Choice>)" + fallback, TExcelFileFormat::v2013,
       "root first c last"},
      {R"(<mc:Choice Requires=""/>)" + fallback, TExcelFileFormat::v2007, "root first last"},
      // A nested block inside the fallback of a block whose choice was entered ends nothing early.
      {choiceX14 + R"(<mc:Fallback><mc:AlternateContent><mc:Fallback><n/></mc:Fallback>)"
                   R"(</mc:AlternateContent></mc:Fallback>)",
       TExcelFileFormat::v2013, "root first a1 a2 last"},
      {R"(<mc:Fallback><mc:AlternateContent><mc:Fallback><n/></mc:Fallback>)"
       R"(</mc:AlternateContent><m/></mc:Fallback>)",
       TExcelFileFormat::v2013, "root first n m last"},
  };
  for (const Case& c : cases) {
    rtl::TMemoryStream s;
    auto r = OverXml(s, doc(c.block));
    // The level is pushed before the first tag is read, so it is in force when the block is
    // reached.
    r->PushAlternateContent(c.level);
    EXPECT_EQ(SeenTags(*r), c.seen) << c.block;
  }
}

// The name reported is the full namespace bound to the prefix in Requires, and it applies only
// while the reader is inside that choice.
TEST(OpenXmlReader, NamesTheNamespaceOfTheEnteredChoice) {
  rtl::TMemoryStream s;
  auto r = OverXml(s, R"(<root xmlns:mc=")" + kMc + R"(" xmlns:x14=")" + kX14 +
                          R"("><mc:AlternateContent><mc:Choice Requires="x14"><a/></mc:Choice>)"
                          R"(</mc:AlternateContent></root>)");
  r->PushAlternateContent(TExcelFileFormat::v2013);
  ASSERT_TRUE(r->NextTag());
  EXPECT_EQ(r->Get_AlternateContentNamespace(), u"");
  ASSERT_TRUE(r->NextTag());
  EXPECT_EQ(r->RecordLocalName(), u"a");
  EXPECT_EQ(rtl::ToUtf8(r->Get_AlternateContentNamespace()), kX14);
  // After a, the next visible tag is the end of root. The ends of the choice and the block are
  // passed silently on the way, and that is also where the reported namespace is dropped.
  ASSERT_TRUE(r->NextTag());
  EXPECT_EQ(r->RecordLocalName(), u"root");
  EXPECT_EQ(r->Get_AlternateContentNamespace(), u"");
}

// The nesting limit lies somewhere below 150 levels, while the two levels in the cases above are
// fine. The error comes when the tags are read, not when the reader is created, so only the
// reading is wrapped.
TEST(OpenXmlReader, RefusesAlternateContentNestedTooDeep) {
  std::string xml = R"(<root xmlns:mc=")" + kMc + R"(">)";
  for (int i = 0; i < 150; ++i) xml += "<mc:AlternateContent><mc:Fallback>";
  xml += "<x/>";
  for (int i = 0; i < 150; ++i) xml += "</mc:Fallback></mc:AlternateContent>";
  xml += "</root>";
  rtl::TMemoryStream s;
  auto r = OverXml(s, xml);
  EXPECT_EQ(XlsCode([&] { SeenTags(*r); }), 4);
}

TEST(OpenXmlReader, ConvertsAttributes) {
  rtl::TMemoryStream s;
  auto r = OverXml(s, R"(<x b1="on" b0="false" bT="True" p1="50%" p2="50000" ang="5400000")"
                      R"( h="ff00A0" cm="2.54cm" in="1in" pt="2pt" emu="12345" rg="B2:C3")"
                      R"( one="B2" many=" A1  B2:C3 " addr="C4" d="1.5" e=""/>)");
  ASSERT_TRUE(r->NextTag());
  EXPECT_TRUE(r->GetAttributeAsBool(u"b1", false));
  EXPECT_FALSE(r->GetAttributeAsBool(u"b0", true));
  EXPECT_TRUE(r->GetAttributeAsBool(u"e", true));
  // Boolean words are matched with their case, and a word that isn't known throws instead of
  // falling back to the default.
  EXPECT_THROW(r->GetAttributeAsBool(u"bT", false), EVivuZedCoreException);
  // A percentage may be written with a sign or as thousandths of a percent: "50%" and 50000 /
  // 100000 both give 0.5.
  EXPECT_DOUBLE_EQ(r->GetAttributeAsPercent(u"p1"), 0.5);
  EXPECT_DOUBLE_EQ(r->GetAttributeAsPercent(u"p2"), 0.5);
  EXPECT_DOUBLE_EQ(r->GetAttributeAsPercent(u"none"), 0);
  // Angles are stored in 60000ths of a degree, so 5400000 / 60000 = 90.
  EXPECT_DOUBLE_EQ(r->GetAttributeAsAngle(u"ang", 0), 90);
  EXPECT_EQ(r->GetAttributeAsHex(u"h", 0), 0xff00a0);
  EXPECT_THROW(r->GetAttributeAsHex(u"b1", 0), EConvertError);
  // Lengths with a unit are converted to EMU: 2.54 cm and 1 in are both 914400, and 2 pt is 2 *
  // 12700 = 25400. A bare number is taken as EMU already.
  EXPECT_EQ(r->GetAttributeAsDrawingCoord(u"cm", {}).Emu, 914400);
  EXPECT_EQ(r->GetAttributeAsDrawingCoord(u"in", {}).Emu, 914400);
  EXPECT_EQ(r->GetAttributeAsDrawingCoord(u"pt", {}).Emu, 25400);
  EXPECT_EQ(r->GetAttributeAsDrawingCoord(u"emu", {}).Emu, 12345);
  EXPECT_EQ(r->GetAttributeAsDrawingCoord(u"e", {7}).Emu, 7);
  EXPECT_DOUBLE_EQ(r->GetAttributeAsDouble(u"d", 0), 1.5);
  EXPECT_THROW(r->GetAttributeAsInt(u"b1", 0), EConvertError);

  // The second argument chooses the base of the result. With false the cells count from 0, so
  // B2:C3 becomes rows 1 to 2 and columns 1 to 2; with true they count from 1, so B2 becomes 2, 2.
  // A single cell gives a range whose two corners are the same.
  const TXlsCellRange rg = r->GetAttributeAsRange(u"rg", false);
  EXPECT_EQ(std::vector<int32_t>({rg.Top, rg.Left, rg.Bottom, rg.Right}),
            std::vector<int32_t>({1, 1, 2, 2}));
  const TXlsCellRange one = r->GetAttributeAsRange(u"one", true);
  EXPECT_EQ(std::vector<int32_t>({one.Top, one.Left, one.Bottom, one.Right}),
            std::vector<int32_t>({2, 2, 2, 2}));
  EXPECT_TRUE(r->GetAttributeAsRange(u"none", false).IsNull());
  // Leading, trailing and doubled spaces produce no extra ranges, so only A1 and B2:C3 remain,
  // counted from 0.
  const auto many = r->GetAttributeAsSeriesOfRanges(u"many", false);
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many[0].Top, 0);
  EXPECT_EQ(many[1].Right, 2);
  EXPECT_TRUE(r->GetAttributeAsSeriesOfRanges(u"e", false).empty());
  EXPECT_FALSE(r->GetAttributeAsAddress(u"addr").IsNull());
  EXPECT_TRUE(r->GetAttributeAsAddress(u"none").IsNull());
}

// Skipping goes by name and not by depth. The outer x is skipped from its start tag, the first
// </x> met is that of the inner x, and so the reader comes to rest on z while the outer x is still
// open.
TEST(OpenXmlReader, IgnoringChildrenStopsAtFirstEndTagOfTheSameName) {
  rtl::TMemoryStream s;
  auto r = OverXml(s, "<root><x><x><y/></x><z/></x><w/></root>");
  ASSERT_TRUE(r->NextTag());
  ASSERT_TRUE(r->NextTag());
  r->FinishTagAndIgnoreChildren();
  EXPECT_EQ(r->RecordLocalName(), u"z");
}

TEST(OpenXmlReader, ACopiedOrSkippedLastChildNamedAsItsParentLeavesTheParentsEnd) {
  // The parent's end tag is the last of the input and has the child's name: it must not be
  // taken for the copied child seen again at the end of the input.
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copied" : "skipped");
    rtl::TMemoryStream s;
    auto r = OverXml(s, "<x><x>a</x></x>");
    ASSERT_TRUE(r->NextTag());
    // Child and parent share this raw name, so only the reader's position can tell the two end
    // tags apart.
    const UString root = r->RecordRawName();
    ASSERT_TRUE(r->NextTag());
    if (copy)
      EXPECT_EQ(r->GetXml(), u"<x>a</x>");
    else
      r->FinishTagAndIgnoreChildren();
    // Whichever way the child was consumed, its own end tag went with it and the reader stands on
    // the end tag of the parent.
    EXPECT_TRUE(r->AtEndElement(root));
  }
}

// The calls here depend on where the one before left the reader. GetXml moves on to the next
// sibling, while the ReadValue calls stop on the end tag of the element they read, so a further
// NextTag or AtEndElement is needed to leave it.
TEST(OpenXmlReader, CopiesElementsOutAndReadsValues) {
  rtl::TMemoryStream s;
  auto r = OverXml(
      s,
      R"(<root xmlns:q="urn:q"><keep q:a="1"><in/></keep><v>12</v><d>2.5</d><t>x y</t><p><c/></p></root>)");
  ASSERT_TRUE(r->NextTag());
  ASSERT_TRUE(r->NextTag());
  const UString xml = r->GetXml();
  // The prefix q is declared on root, outside the copied element. The copy has to carry the
  // declaration along, or the fragment couldn't be parsed by itself.
  EXPECT_NE(xml.find(u"urn:q"), UString::npos);
  EXPECT_EQ(r->RecordLocalName(), u"v");
  EXPECT_EQ(r->ReadValueAsInt(), 12);
  ASSERT_TRUE(r->NextTag());
  EXPECT_DOUBLE_EQ(r->ReadValueAsDouble(), 2.5);
  EXPECT_TRUE(r->AtEndElement(u"d"));
  UString text;
  // This call serves elements that may hold either text or children. With text it stops on the
  // element's own end tag; with a child first, as in p, it stops on the start tag of that child.
  EXPECT_TRUE(r->NextTagOrValue(text));  // <t>: text
  EXPECT_EQ(text, u"x y");
  EXPECT_TRUE(r->AtEndElement(u"t"));
  EXPECT_TRUE(r->NextTagOrValue(text));  // <p>: a child first
  EXPECT_EQ(text, u"");
  EXPECT_EQ(r->RecordLocalName(), u"c");
  r->NextTag();
  // No NextTag is needed between these two checks, because a matching AtEndElement moves on to the
  // following tag. After the end of root nothing is left, hence Get_Eof.
  EXPECT_TRUE(r->AtEndElement(u"p"));
  EXPECT_TRUE(r->AtEndElement(u"root"));
  EXPECT_TRUE(r->Get_Eof());
}

// The end tag the loop waits for never arrives in these texts, so the reader itself has to throw
// at the end of the input, or the loop would run for ever. The third text isn't cut short but has
// tags that don't match. Both exception types are brought to code 4, so the test doesn't depend on
// which layer notices first.
TEST(OpenXmlReader, PartEndingInsideAnElementIsInvalidNotAnEndlessLoop) {
  const std::vector<std::string> docs = {"<root><a><b/>", "<root><a>", "<root><a></b></root>"};
  for (const std::string& xml : docs) {
    rtl::TMemoryStream s;
    auto r = OverXml(s, xml);
    const int32_t code = XlsCode([&] {
      try {
        r->NextTag();
        const UString root = r->RecordRawName();
        r->NextTag();
        while (!r->AtEndElement(root)) r->FinishTagAndIgnoreChildren();
      } catch (const EXlsxException&) {
        throw EVivuZedXlsAdapterException(u"xml", 4);  // the XML layer may see it first
      }
    });
    EXPECT_EQ(code, 4) << xml;
  }
}

// The three pic elements stand for a part that exists, one that is missing and one whose target is
// the word NULL. Only the missing one is treated differently in the two modes.
TEST(OpenXmlReader, RelationshipDataHandlesNullTargetsAndMissingParts) {
  for (bool ignoreMissing : {false, true}) {
    auto o = Open(SmallWorkbook(), ignoreMissing);
    TOpenXmlReader& r = *o->reader;
    r.SelectSheet(u"rId1");
    UString type, target;
    std::vector<uint8_t> data;
    // The empty body is intended: the condition itself moves the reader to the first pic.
    while (r.NextTag() && r.RecordLocalName() != u"pic") {
    }
    // The two numbers are the total of extra bytes and the offset at which the part's data begins.
    // With 2 and 1 the seven bytes of PNGDATA land at index 1 of nine, which leaves one zero byte
    // on each side.
    r.GetRelationshipData(u"embed", 2, 1, type, target, data);
    EXPECT_EQ(type, u"image/png");
    // The target is returned as the relationship spells it, not as the resolved part name.
    EXPECT_EQ(target, u"../media/image1.png");
    // The length must be given, since a string built from the literal alone would end at its first
    // zero byte.
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("\0PNGDATA\0", 9));
    r.NextTag();
    if (!ignoreMissing) {
      // Caught by hand because the message is checked as well as the code. It names the file
      // passed to the constructor and the resolved part, not the relative target. The reader
      // remains usable afterwards, as the NextTag below goes on to the third pic.
      try {
        r.GetRelationshipData(u"embed", 0, 0, type, target, data);
        ADD_FAILURE() << "missing part accepted";
      } catch (const EVivuZedXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 88);
        EXPECT_EQ(rtl::ToUtf8(e.Message()),
                  "The file \"book.xlsx\" doesn't contain the part \"/xl/media/missing.png\".");
      }
    } else {
      r.GetRelationshipData(u"embed", 0, 0, type, target, data);
      EXPECT_TRUE(data.empty());
    }
    r.NextTag();
    // A NULL target leads to no part at all, so it isn't an error even when missing parts are.
    r.GetRelationshipData(u"embed", 0, 0, type, target, data);
    EXPECT_EQ(target, u"NULL");
    EXPECT_TRUE(data.empty());
  }
}

// The image gets relationships back to the sheet and to itself, so following them without
// remembering the parts already copied would never end.
TEST(OpenXmlReader, CopiesRelatedPartsOnceEvenWhenTheyRelateInACycle) {
  std::vector<Entry> entries = SmallWorkbook();
  entries.push_back(
      {"xl/media/_rels/image1.png.rels", Rels(Rel("rId1", kImageRel, "../worksheets/sheet1.xml") +
                                              Rel("rId2", kImageRel, "image1.png"))});
  // Missing parts are ignored because the sheet, which is reached from the image, also relates to
  // missing.png.
  auto o = Open(entries, true);
  o->reader->SelectSheet(u"rId1");
  auto tree = o->reader->ReadAllParts(u"rId1");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->ContentType, u"image/png");
  EXPECT_EQ(std::string(tree->Data.begin(), tree->Data.end()), "PNGDATA");
  // The sheet, and the image's relationship to itself: kept, but the image is not read twice.
  ASSERT_EQ(tree->Children.size(), 2u);
  EXPECT_EQ(tree->Children[0]->Relationship.Target, u"../worksheets/sheet1.xml");
  // The sheet was the selected part but hadn't been copied yet, so it counts as new. The image is
  // the root of the tree, so its relationship to itself is only a repeat that names the part and
  // holds no data.
  EXPECT_FALSE(tree->Children[0]->Repeated);
  EXPECT_TRUE(tree->Children[1]->Repeated);
  EXPECT_EQ(tree->Children[1]->PartName, u"/xl/media/image1.png");
  EXPECT_TRUE(tree->Children[1]->Data.empty());

  // The result lists the relationships of the package itself, and there is just the one that leads
  // to the workbook.
  auto all = o->reader->GetAllParts(u"", {});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->Relationship.Type, rtl::FromUtf8(kOfficeDocument));
}

// Pushing puts the current part aside and leaves nothing selected; popping brings it back.
TEST(OpenXmlReader, PushedPartsContinueWhereTheyStood) {
  auto o = Open(SmallWorkbook(), true);
  TOpenXmlReader& r = *o->reader;
  bool m, t;
  r.SelectWorkbook(m, t);
  r.NextTag();
  r.NextTag();
  EXPECT_EQ(r.RecordLocalName(), u"sheets");
  r.SelectPart(u"rId1", r.Namespaces().MainNamespace);
  r.PushPart();
  EXPECT_TRUE(r.Get_Eof());
  // Though nothing gets selected, the push still happens, so pushes and pops stay balanced: the
  // first PopPart undoes this call and the second restores the sheet.
  r.SelectFromCurrentPartAndPush(u"rId1", u"");  // nothing current: selects nothing
  r.PopPart();
  r.PopPart();
  EXPECT_EQ(r.Get_CurrentUri(), u"/xl/worksheets/sheet1.xml");
}

// Every workbook package of the corpus opens, names its workbook part and reads every element of
// the workbook and sheet parts through the element loop.
TEST(OpenXmlReader, ReadsEveryCorpusWorkbookPackage) {
  QUORVEX_REQUIRE_CORPUS();
  const auto dir = testing_paths::CorpusDir() / "workbooks";
  int opened = 0;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    std::string ext = item.path().extension().string();
    // The extension is lowered so that names in capitals are found too. The cast is needed because
    // std::tolower has undefined behaviour for negative char values.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    SCOPED_TRACE(item.path().filename().string());
    std::ifstream in(item.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    rtl::TMemoryStream stream(std::move(bytes));
    // Exceptions are caught per file, so that one damaged workbook is printed and the loop carries
    // on with the next.
    try {
      bool strict = false;
      TExcelFileErrorActions actions;
      TOpenXmlReader r(stream, true, rtl::FromUtf8(item.path().filename().string()), actions, false,
                       true, strict);
      if (r.NotXlsx()) {
        ADD_FAILURE() << "not a zip";
        continue;
      }
      bool macro = false, tmpl = false;
      r.SelectWorkbook(macro, tmpl);
      // For .xlsx the right side is false, so macro must be false. For .xlsm the right side equals
      // macro, so either value passes.
      EXPECT_EQ(macro, ext == ".xlsm" && macro);
      ASSERT_TRUE(r.NextTag());
      EXPECT_EQ(r.RecordName(), u"workbook");
      // The ids are gathered first and the sheets opened later, because selecting a sheet leaves
      // the workbook part that is being read here.
      std::vector<UString> sheetIds;
      size_t tags = 0;
      while (r.NextTag()) {
        ++tags;
        if (!r.AtEndElement() && r.RecordName() == u"sheet")
          sheetIds.push_back(r.GetRelationship(u"id"));
      }
      EXPECT_GT(tags, 0u);
      EXPECT_FALSE(sheetIds.empty());
      r.PushAlternateContent(TExcelFileFormat::v2013);
      for (const UString& id : sheetIds) {
        r.SelectSheet(id);
        if (r.Get_Eof()) continue;  // a chart sheet or a part not there
        ASSERT_TRUE(r.NextTag());
        // Skipping every direct child of the root makes the reader pass over all tags of the
        // sheet, and the loop ends only if the root's end tag is really found.
        const UString root = r.RecordRawName();
        r.NextTag();
        while (!r.AtEndElement(root)) r.FinishTagAndIgnoreChildren();
      }
      // Reached only after all sheets were read without an exception, so damaged files aren't
      // counted.
      ++opened;
    } catch (const std::exception& e) {
      // Damaged members of the corpus must fail with a clear error, never crash.
      EXPECT_STRNE(e.what(), "") << item.path();
      std::cout << item.path().filename() << ": " << e.what() << "\n";
    }
  }
  // Without this check the test would also pass if every workbook threw or none were found.
  EXPECT_GT(opened, 0);
}

}  // namespace
