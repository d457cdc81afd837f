// The package reader over small packages built here, over damaged ones, and over the real packages
// of the shared corpus.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/TestPaths.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/package/__VzPackageReader.h"

namespace {

// Builds small zip archives in memory and runs TPackageReader over them, checking name mapping,
// content types, relationship lookup, error texts and the relationship walk. Zip turns a list of
// name and text pairs into archive bytes, a TMemoryStream holds them, and the reader is
// constructed over that stream, which has to outlive it. A lookup that finds no relationship of a
// type gives an empty string, while a missing part, a missing content type or broken XML raises
// EXlsxException carrying a message and a part name. The last test applies the same lookups to
// workbook files from a corpus folder.
struct Entry {
  std::string name;
  std::string text;
};

// A zip of the given entries (deflated, in order), as another tool might lay it out.
std::vector<uint8_t> Zip(const std::vector<Entry>& entries) {
  rtl::TMemoryStream out;
  {
    // The inner block destroys the writer before the bytes are taken, so nothing can still be
    // pending in it when out.Bytes() is read.
    TZippyWriter zip;
    zip.CreateZip(out);
    for (const Entry& e : entries) {
      rtl::TStream& s = zip.Add(rtl::FromUtf8(e.name), 8);
      // An empty text writes zero bytes, yet the entry still exists in the archive. The damaged
      // cases rely on this when they list a part with "" as its content.
      s.Write(std::span(reinterpret_cast<const uint8_t*>(e.text.data()), e.text.size()));
    }
    zip.Close();
  }
  return out.Bytes();
}

const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
// Three entries are deliberately irregular: the Default for "XML" is in capitals, one Override has
// no leading "/", and that same Override spells Styles with a capital while the archive entry is
// xl/styles.xml. A lookup has to normalise both the slash and the case to match them.
const std::string kTypes =
    kDecl +
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="XML" ContentType="application/xml"/>)"
    R"(<Default Extension="bin" ContentType="application/x-bin"></Default>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="main+xml"/>)"
    R"(<Override PartName="xl/Styles.xml" ContentType="styles+xml"/>)"
    R"(</Types>)";
const std::string kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// The target has no leading "/", so the reader has to resolve it against the package root to give
// /xl/workbook.xml.
const std::string kRootRels =
    kDecl +
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type=")" +
    kOfficeDocument + R"(" Target="xl/workbook.xml"/></Relationships>)";
// The ids stand in the order 2, 10, 1, 3, so document order and id order give different lists and
// a test can tell which one a method returns. The entry with the empty Id has the type "sheet", so
// it would show up in the lookup by type if it were kept.
const std::string kWorkbookRels =
    kDecl +
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId2" Type="sheet" Target="worksheets/sheet2.xml"/>)"
    R"(<Relationship Id="rId10" Type="link" Target="http://example.com/a" TargetMode="External"/>)"
    R"(<Relationship Id="rId1" Type="sheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId3" Type="link" Target="b.xml" TargetMode="external"/>)"
    R"(<Relationship Id="" Type="sheet" Target="dropped.xml"/>)"
    R"(</Relationships>)";

// A package whose archive names differ in case from the names its relationships use.
std::vector<uint8_t> SamplePackage() {
  // The workbook entry is XL/Workbook.XML while its relationship part sits under lower-case
  // xl/_rels, so both are found only if case is ignored. sheet2.xml is left out although rId2
  // targets it, and xl/LICENSE has neither an extension nor an Override.
  return Zip({{"[Content_Types].xml", kTypes},
              {"_rels/.rels", kRootRels},
              {"XL/Workbook.XML", "<workbook/>"},
              {"xl/_rels/workbook.xml.rels", kWorkbookRels},
              {"xl/styles.xml", "<styleSheet/>"},
              {"xl/worksheets/sheet1.xml", "<worksheet/>"},
              {"xl/LICENSE", "plain"}});
}

// Reads blocks of up to 256 bytes until Read returns 0. Appending by count keeps zero bytes, which
// a C string append would stop at.
std::string ReadAll(rtl::TStream& s) {
  std::string text;
  uint8_t buffer[256];
  while (size_t n = s.Read(buffer)) text.append(reinterpret_cast<char*>(buffer), n);
  return text;
}

// Keeps the order of the list, so comparing the result checks the ordering as well as the members.
std::vector<std::string> Ids(const std::vector<TRelationship>& list) {
  std::vector<std::string> ids;
  for (const auto& r : list) ids.push_back(rtl::ToUtf8(r.Id));
  return ids;
}

}  // namespace

TEST(PackageBase, PartNamesMapToZipEntriesAndRelationshipParts) {
  // "_rels/" goes in front of the last segment and ".rels" behind it, and the leading "/" is
  // dropped: xl/ + _rels/ + workbook.xml + .rels.
  EXPECT_EQ(TPackageBase::GetRelationsPath(u"/xl/workbook.xml"), u"xl/_rels/workbook.xml.rels");
  EXPECT_EQ(TPackageBase::GetRelationsPath(u"/xl/worksheets/sheet1.xml"),
            u"xl/worksheets/_rels/sheet1.xml.rels");
  // The empty name stands for the package itself, whose relationships are the root ones. The
  // reader tests pass u"" as the source part in the same sense.
  EXPECT_EQ(TPackageBase::GetRelationsPath(u""), u"_rels/.rels");
  EXPECT_EQ(TPackageBase::Uri2ZipFileName(u"/xl/a.xml"), u"xl/a.xml");
  EXPECT_EQ(TPackageBase::Uri2ZipFileName(u"xl/a.xml"), u"xl/a.xml");
  EXPECT_EQ(TPackageBase::MakeAbsolute(u""), u"/");
  EXPECT_EQ(TPackageBase::MakeAbsolute(u"a/b"), u"/a/b");
  EXPECT_EQ(TPackageBase::GetExtension(u"/a/b.c.XML"), u"XML");
  // Without a dot the whole name comes back, not an empty string. A content-type lookup for such a
  // part therefore searches the Defaults under "/a/LICENSE".
  EXPECT_EQ(TPackageBase::GetExtension(u"/a/LICENSE"), u"/a/LICENSE");
}

TEST(PackageBase, ValidPartNamesFollowThePackagingRules) {
  // A percent sign needs two hex digits after it: "%20" passes, while in "/a%2.xml" the second
  // place holds a dot. Empty segments, dot segments, a trailing dot, a backslash and a control
  // character are refused as well.
  const struct {
    const char16_t* name;
    bool valid;
  } cases[] = {
      {u"/xl/workbook.xml", true},
      {u"/a", true},
      {u"/a%20b.xml", true},
      {u"", false},
      {u"/", false},
      {u"xl/workbook.xml", false},
      {u"/xl/", false},
      {u"/xl//a.xml", false},
      {u"/xl/./a.xml", false},
      {u"/xl/../a.xml", false},
      {u"/xl/a.", false},
      {u"/xl\\a.xml", false},
      {u"/a%2.xml", false},
      {u"/a\nb", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TPackageBase::IsValidPartName(c.name), c.valid) << rtl::ToUtf8(c.name);
  // The name has 5,001 code units and breaks none of the rules in the table, so its length alone
  // is what gets it refused.
  EXPECT_FALSE(TPackageBase::IsValidPartName(u"/" + UString(5000, u'a')));
}

TEST(PackageReader, ServesPartsWithContentTypesAndRelationshipsIgnoringCase) {
  rtl::TMemoryStream stream(SamplePackage());
  TPackageReader package(stream);

  EXPECT_EQ(package.GetRelationshipByType(rtl::FromUtf8(kOfficeDocument)), u"/xl/workbook.xml");
  // An unmatched type is not an error. Callers test for the empty string, as the corpus test does
  // to move on to its second namespace set.
  EXPECT_EQ(package.GetRelationshipByType(u"none"), u"");
  EXPECT_TRUE(package.PartExists(u"/xl/workbook.xml"));
  EXPECT_TRUE(package.PartExists(u"xl/WORKSHEETS/sheet1.xml"));
  // rId2 of the workbook targets this part, but PartExists answers from the archive entries and
  // not from the relationships.
  EXPECT_FALSE(package.PartExists(u"/xl/worksheets/sheet2.xml"));

  auto workbook = package.GetPart(u"/xl/workbook.xml");
  EXPECT_EQ(workbook->PartName(), u"/xl/workbook.xml");
  // The Override wins here. The Default for "XML" also fits this name and would have given
  // application/xml.
  EXPECT_EQ(workbook->ContentType(), u"main+xml");
  EXPECT_EQ(ReadAll(workbook->GetStream()), "<workbook/>");
  // Ordered by id code unit by code unit; the Id-less entry is gone.
  EXPECT_EQ(Ids(workbook->GetAllRelations()),
            (std::vector<std::string>{"rId1", "rId10", "rId2", "rId3"}));
  // The lookup by type keeps document order, rId2 before rId1, unlike GetAllRelations, which sorts
  // by id.
  EXPECT_EQ(Ids(workbook->GetRelationshipsByType(u"sheet")),
            (std::vector<std::string>{"rId2", "rId1"}));
  EXPECT_EQ(workbook->GetRelationship(u"rId10").TargetMode, tmExternal);
  EXPECT_EQ(workbook->GetRelationship(u"rId10").Target, u"http://example.com/a");
  EXPECT_EQ(workbook->GetRelationship(u"rId3").TargetMode, tmInternal);  // "external" is not it
  // The target comes back as written in the relationship part, relative to its source. The source
  // name itself may be given without the leading "/".
  EXPECT_EQ(package.GetRelationship(u"xl/workbook.xml", u"rId1").Target, u"worksheets/sheet1.xml");

  // Override by a name given without "/", Default "XML" serving ".xml", a name without a dot
  // looked up as a Default under its whole name (and found nowhere).
  EXPECT_EQ(package.GetPart(u"/xl/styles.xml")->ContentType(), u"styles+xml");
  auto sheet = package.GetPart(u"/xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet->ContentType(), u"application/xml");
  // The sheet has no relationship part in the archive. That reads as an empty set and does not
  // raise.
  EXPECT_EQ(sheet->Relationships().Count(), 0u);
  // The archive holds no /x/data.bin. The content type follows from the name and the table alone,
  // so it can be asked for a part that does not exist.
  EXPECT_EQ(package.GetContentType(u"/x/data.bin"), u"application/x-bin");
  try {
    package.GetPart(u"/xl/LICENSE");
    FAIL() << "a part without any content type was served";
  } catch (const EXlsxException& e) {
    EXPECT_EQ(e.Message(), u"File doesn't have a valid content-type");
    EXPECT_EQ(e.PartName(), u"/xl/LICENSE");
  }
}

// A missing _rels/.rels counts as "no relationships", so both lookups on the root come back empty
// and parts can still be fetched by name. A missing [Content_Types].xml, by contrast, makes
// GetPart raise.
TEST(PackageReader, PackageWithoutRootRelationshipsHasNoMainPart) {
  rtl::TMemoryStream stream(Zip({{"[Content_Types].xml", kTypes}, {"xl/workbook.xml", "<w/>"}}));
  TPackageReader package(stream);
  EXPECT_EQ(package.GetRelationshipByType(rtl::FromUtf8(kOfficeDocument)), u"");
  EXPECT_EQ(package.GetRelations(u"").Count(), 0u);
  EXPECT_EQ(package.GetPart(u"/xl/workbook.xml")->ContentType(), u"main+xml");
}

TEST(PackageReader, DamagedPackagesFailWithTheTextAndThePartAtFault) {
  // The root is left open for the cases to complete or cut short. Its namespace is just "x", and
  // the duplicate-id case still gets as far as comparing ids, so the root element is accepted with
  // that namespace.
  const std::string rels = R"(<Relationships xmlns="x">)";
  const auto getWorkbook = [](TPackageReader& p) { p.GetPart(u"/xl/workbook.xml"); };
  // Needs nothing but _rels/.rels, which is why the cases using it carry no content-type table.
  const auto rootRels = [](TPackageReader& p) { p.GetRelationshipByType(u"t"); };
  // Each row names an archive, the call that must fail, and the message and part name expected.
  // Several rows share one message, so the part name tells them apart: "Key not found in
  // uDictionary" comes with the table's name when the table is missing and with the workbook's
  // name when the part is. For an unknown relationship id that field carries the id, rId9.
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::function<void(TPackageReader&)> action;
    const char16_t* message;
    const char16_t* part;
  } cases[] = {
      {"no content types",
       {{"xl/workbook.xml", "<w/>"}},
       getWorkbook,
       u"Key not found in uDictionary",
       u"/[Content_Types].xml"},
      {"missing part",
       {{"[Content_Types].xml", kTypes}},
       getWorkbook,
       u"Key not found in uDictionary",
       u"/xl/workbook.xml"},
      {"root is not Types",
       {{"[Content_Types].xml", "<Typez/>"}, {"xl/workbook.xml", ""}},
       getWorkbook,
       u"Invalid file.",
       u"/[Content_Types].xml"},
      {"stray element in Types",
       {{"[Content_Types].xml", "<Types><Default/><Other/></Types>"}, {"xl/workbook.xml", ""}},
       getWorkbook,
       u"Invalid file.",
       u"/[Content_Types].xml"},
      {"content types cut short",
       {{"[Content_Types].xml", "<Types><Default Extension='a'/>"}, {"xl/workbook.xml", ""}},
       getWorkbook,
       u"Invalid file.",
       u"/[Content_Types].xml"},
      {"extension twice, case ignored",
       {{"[Content_Types].xml",
         "<Types><Default Extension='xml' ContentType='a'/><Default Extension='XML' "
         "ContentType='b'/></Types>"},
        {"xl/workbook.xml", ""}},
       getWorkbook,
       u"Duplicated key in uDictionary",
       u"/[Content_Types].xml"},
      {"override twice",
       {{"[Content_Types].xml",
         "<Types><Override PartName='/a.xml'/><Override PartName='a.xml'/></Types>"},
        {"xl/workbook.xml", ""}},
       getWorkbook,
       u"Duplicated key in uDictionary",
       u"/[Content_Types].xml"},
      {"relationships root",
       {{"_rels/.rels", "<Relations/>"}},
       rootRels,
       u"Invalid file.",
       u"/_rels/.rels"},
      {"relationship id twice",
       {{"_rels/.rels", rels + "<Relationship Id='a'/><Relationship Id='a'/></Relationships>"}},
       rootRels,
       u"Duplicated key in uDictionary",
       u"/_rels/.rels"},
      {"stray element in relationships",
       {{"_rels/.rels", rels + "<Relationship Id='a'/><Rel Id='b'/></Relationships>"}},
       rootRels,
       u"Invalid file.",
       u"/_rels/.rels"},
      {"relationship part cut short",
       {{"_rels/.rels", rels + "<Relationship Id='a'/>"}},
       rootRels,
       u"Invalid file.",
       u"/_rels/.rels"},
      {"relationship part of a part",
       {{"[Content_Types].xml", kTypes},
        {"xl/workbook.xml", ""},
        {"xl/_rels/workbook.xml.rels", "<Types/>"}},
       getWorkbook,
       u"Invalid file.",
       u"/xl/_rels/workbook.xml.rels"},
      {"unknown id",
       {{"_rels/.rels", kRootRels}},
       [](TPackageReader& p) { p.GetRelationship(u"", u"rId9"); },
       u"Key not found in uDictionary",
       u"rId9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::TMemoryStream stream(Zip(c.entries));
    // Construction stands outside the try block: damage inside a part must surface when the part
    // is asked for, not when the package is opened. An exception here would escape and fail the
    // test.
    TPackageReader package(stream);
    try {
      c.action(package);
      // ADD_FAILURE records the failure and goes on, so the remaining rows still run. FAIL would
      // return from the test.
      ADD_FAILURE() << "no error";
    } catch (const EXlsxException& e) {
      EXPECT_EQ(rtl::ToUtf8(e.Message()), rtl::ToUtf8(c.message));
      EXPECT_EQ(rtl::ToUtf8(e.PartName()), rtl::ToUtf8(c.part));
    }
  }
}

TEST(PackageReader, RefusesWhatIsNoZip) {
  // These bytes begin like a zip local file header but have no central directory behind them. Here
  // the constructor itself must raise, so it stands inside the try block.
  rtl::TMemoryStream stream(std::vector<uint8_t>{'P', 'K', 3, 4, 0, 0});
  try {
    TPackageReader package(stream);
    FAIL() << "opened";
  } catch (const EXlsxException& e) {
    EXPECT_EQ(e.Message(), u"Invalid zip file.");
  }
}

TEST(PackageReader, RelationshipWalkEndsOnCyclesAndDeepChains) {
  // Makes a relationship part with a single internal relationship r1 to the given target.
  const auto rel = [](const std::string& target) {
    return R"(<Relationships><Relationship Id="r1" Target=")" + target + R"("/></Relationships>)";
  };
  // a -> b -> a, b -> b, and an external and a missing target that are not followed.
  std::vector<Entry> cycle = {
      {"_rels/.rels", rel("a.xml")},
      {"a.xml", ""},
      {"_rels/a.xml.rels", rel("b.xml")},
      {"b.xml", ""},
      {"_rels/b.xml.rels",
       R"(<Relationships><Relationship Id="r1" Target="/a.xml"/><Relationship Id="r2" Target="b.xml"/>)"
       R"(<Relationship Id="r3" Target="a.xml" TargetMode="External"/>)"
       R"(<Relationship Id="r4" Target="gone.xml"/></Relationships>)"}};
  {
    rtl::TMemoryStream stream(Zip(cycle));
    TPackageReader package(stream);
    std::vector<std::string> seen;
    // A true result means the walk saw everything within reach. A cycle does not make it false,
    // only the depth cap does so in this test.
    EXPECT_TRUE(package.WalkRelationships(u"", [&](const TPackageReader::TWalkStep& step) {
      seen.push_back(rtl::ToUtf8(step.SourcePart) + ">" + rtl::ToUtf8(step.TargetPart) + "@" +
                     std::to_string(step.Depth));
      // Returning true lets the walk go on into the relationships of the target.
      return true;
    }));
    // The root leads to a at depth 1, a to b at 2, and b to a and to itself at 3. A target met
    // before is still reported as a step, but its relationships are not walked again, which is
    // what ends the cycle. r3 and r4 of b produce no step.
    EXPECT_EQ(seen, (std::vector<std::string>{">/a.xml@1", "/a.xml>/b.xml@2", "/b.xml>/a.xml@3",
                                              "/b.xml>/b.xml@3"}));
  }
  // A chain longer than the depth cap: the walk stops there and says it did not see everything.
  std::vector<Entry> chain = {{"_rels/.rels", rel("p0.xml")}};
  // Ten parts more than the cap, so the chain cannot run out before the cap is reached.
  const int length = TPackageReader::kMaxRelationshipDepth + 10;
  // p0 hangs off the root at depth 1, so part i lies at depth i + 1. The last one points to a part
  // that is not in the archive.
  for (int i = 0; i < length; ++i) {
    chain.push_back({"p" + std::to_string(i) + ".xml", ""});
    chain.push_back(
        {"_rels/p" + std::to_string(i) + ".xml.rels", rel("p" + std::to_string(i + 1) + ".xml")});
  }
  rtl::TMemoryStream stream(Zip(chain));
  TPackageReader package(stream);
  int32_t deepest = 0;
  EXPECT_FALSE(package.WalkRelationships(u"", [&](const TPackageReader::TWalkStep& step) {
    deepest = std::max(deepest, step.Depth);
    return true;
  }));
  // Steps at the cap itself are still reported and none lies beyond it.
  EXPECT_EQ(deepest, TPackageReader::kMaxRelationshipDepth);
}

namespace {
bool IsPackageFile(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold for bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".xlsx" || ext == ".xlsm";
}
}  // namespace

TEST(PackageReader, EveryCorpusPackageOpensAndFindsItsMainPartOrFailsClearly) {
  QUORVEX_REQUIRE_CORPUS();
  const auto dir = testing_paths::CorpusDir() / "workbooks";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no workbooks/ folder in the corpus";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && IsPackageFile(e.path())) files.push_back(e.path());
  // Directory iteration has no specified order. Sorting makes the run the same from one machine to
  // the next.
  std::sort(files.begin(), files.end());
  // Without this an empty folder would pass with nothing checked.
  ASSERT_FALSE(files.empty());

  size_t opened = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    rtl::TFileStream stream(path, rtl::TFileStream::Mode::Read);
    // Held by pointer so that construction can sit in the try block while the reader lives on
    // after it. It is declared after the stream and so destroyed before it.
    std::unique_ptr<TPackageReader> package;
    try {
      package = std::make_unique<TPackageReader>(stream);
    } catch (const EXlsxException& e) {
      // Encrypted workbooks are compound files under a package name: refused in plain words.
      EXPECT_EQ(e.Message(), u"Invalid zip file.");
      continue;
    }
    ++opened;
    UString main;
    // The relationship type differs between the two namespace sets, so the non-strict one is tried
    // first and the strict one if that finds nothing.
    for (bool strict : {false, true}) {
      main = package->GetRelationshipByType(
          TOpenXmlNamespaces::GetNamespaces(strict).OfficeDocumentRel);
      if (!main.empty()) break;
    }
    ASSERT_FALSE(main.empty()) << "no officeDocument relationship";
    auto part = package->GetPart(main);
    // Only the common tail is compared, because .xlsx and .xlsm workbooks have different main
    // content types.
    EXPECT_NE(part->ContentType().find(u"main+xml"), UString::npos)
        << rtl::ToUtf8(part->ContentType());
    std::vector<std::string> targets;
    package->WalkRelationships(main, [&](const TPackageReader::TWalkStep& step) {
      targets.push_back(rtl::ToUtf8(step.TargetPart));
      // Returning false keeps the walk from descending, so the targets collected are direct ones
      // of the main part.
      return false;
    });
    EXPECT_FALSE(targets.empty()) << "a workbook part without any related part";
    // GetPart reads the content type and the relationship part too, so this also proves that those
    // of each collected target can be read.
    for (const auto& t : targets) EXPECT_NO_THROW(package->GetPart(rtl::FromUtf8(t))) << t;
  }
  // Guards against a corpus in which every file was refused and the loop passed over them all.
  EXPECT_GT(opened, 0u);
}
