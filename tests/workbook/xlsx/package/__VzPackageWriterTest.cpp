// The package writer: the layout of the archive, the content-type table and relationship parts it
// writes, refused part names, and a round trip through the package reader and an independent
// zip and XML reader.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/TestPaths.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/package/__VzPackageReader.h"
#include "workbook/xlsx/package/__VzPackageWriter.h"

namespace {

// Writes packages into a memory stream with TPackageWriter and checks the resulting archive three
// ways: entry by entry through TZippyReader, as a package through TPackageReader, and with a
// Python script using its own zip and XML modules. Parts are created and filled one after another,
// while relationships may be added at any point and come out in parts of their own near the end,
// followed by the content-type table. The archive is complete once the writer is closed or
// destroyed, and the stream has to be rewound before a reader opens it.
const std::u16string kMain =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
const std::u16string kStyles =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
const std::u16string kOfficeDocument =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

void WriteText(TPackageWriter& package, UStringView name, UStringView type,
               const std::string& text) {
  // The part handle is released on return, so a test using this helper has one part open at a
  // time.
  auto part = package.CreatePart(name, type);
  part->GetStream().Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Takes the raw archive name, without the leading "/" that part names carry, and returns the
// unpacked content as bytes.
std::string Entry(TZippyReader& zip, UStringView name) {
  auto s = zip.GetFile(name);
  std::string text;
  uint8_t buffer[512];
  while (size_t n = s->Read(buffer)) text.append(reinterpret_cast<char*>(buffer), n);
  return text;
}

// Lists entries by index, which the tests compare as the order of writing.
std::vector<std::string> EntryNames(const TZippyReader& zip) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < zip.Files().Count(); ++i)
    names.push_back(rtl::ToUtf8(zip.Files().GetItemsByIndex(i).FileName));
  return names;
}

// The three leading bytes are the UTF-8 byte order mark. Expected parts are compared byte for
// byte, so the mark, the quotes and the lower-case "utf-8" all count.
const std::string kPreamble =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";

}  // namespace

TEST(PackageWriter, WritesPartsThenRelationshipPartsThenContentTypes) {
  rtl::TMemoryStream out;
  {
    TPackageWriter package(out);
    WriteText(package, u"/xl/workbook.xml", kMain, "<workbook/>");
    package.CreateRelationship(u"", u"xl/workbook.xml", tmInternal, kOfficeDocument, u"rId1");
    package.CreateRelationship(u"/xl/workbook.xml", u"styles.xml", tmInternal, u"styles", u"rId1");
    // The relationship to styles.xml was added before this part exists. The writer takes targets
    // as given and does not require them to be there.
    WriteText(package, u"/xl/styles.xml", kStyles, "<styleSheet/>");
    // The first png part brings its own type in as the Default for "png", so it needs no Override.
    WriteText(package, u"/docProps/thumbnail.png", u"image/png", "png");
    WriteText(package, u"/xl/LICENSE", u"text/plain", "text");
    package.Close();
  }
  TZippyReader zip;
  // Writing left the stream position at the end, so it goes back to the start before the archive
  // is opened.
  out.Seek(0);
  zip.Open(out);
  // Parts stand in order of creation. The relationship parts follow with the root's first, and the
  // content-type table is last, when the types of all entries are known.
  EXPECT_EQ(EntryNames(zip),
            (std::vector<std::string>{"xl/workbook.xml", "xl/styles.xml", "docProps/thumbnail.png",
                                      "xl/LICENSE", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                      "[Content_Types].xml"}));
  // Defaults for rels, xml and png; Overrides for the XML parts whose type is not the xml
  // Default, and for the name without an extension, which no Default can serve.
  EXPECT_EQ(Entry(zip, u"[Content_Types].xml"),
            kPreamble +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />"
                "<Default Extension=\"xml\" ContentType=\"application/xml\" />"
                "<Default Extension=\"png\" ContentType=\"image/png\" />"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
                rtl::ToUtf8(kMain) +
                "\" />"
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"" +
                rtl::ToUtf8(kStyles) +
                "\" />"
                "<Override PartName=\"/xl/LICENSE\" ContentType=\"text/plain\" />"
                "</Types>");
  // An internal relationship is written without a TargetMode attribute, and its target stays
  // relative as it was passed in.
  EXPECT_EQ(Entry(zip, u"_rels/.rels"),
            kPreamble +
                "<Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" +
                rtl::ToUtf8(kOfficeDocument) + "\" Target=\"xl/workbook.xml\" /></Relationships>");
}

TEST(PackageWriter, RelationshipPartsKeepEveryRelationshipAsGiven) {
  rtl::TMemoryStream out;
  {
    // Close is not called in this block, so the destructor has to finish the archive before it is
    // opened below.
    TPackageWriter package(out);
    WriteText(package, u"/a.xml", u"a+xml", "<a/>");
    package.CreateRelationship(u"/a.xml", u"http://example.com/?q=1&r=2", tmExternal, u"link",
                               u"rId1");
    package.CreateRelationship(u"/a.xml", u"", tmExternal, u"link", u"rId1");
  }
  TZippyReader zip;
  out.Seek(0);
  zip.Open(out);
  // Both relationships appear in the order given, although they share the id rId1 and one has an
  // empty target. The writer does not check this, so callers must keep ids unique: TPackageReader
  // raises "Duplicated key in uDictionary" on a repeated one. The "&" in the target is escaped as
  // "&amp;".
  EXPECT_EQ(
      Entry(zip, u"_rels/a.xml.rels"),
      kPreamble +
          "<Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"link\" Target=\"http://example.com/?q=1&amp;r=2\" "
          "TargetMode=\"External\" />"
          "<Relationship Id=\"rId1\" Type=\"link\" Target=\"\" TargetMode=\"External\" />"
          "</Relationships>");
}

TEST(PackageWriter, PackageWithoutRelationshipsHasNoRelationshipPart) {
  rtl::TMemoryStream out;
  {
    TPackageWriter package(out);
    WriteText(package, u"/a.xml", u"application/xml", "<a/>");
  }
  TZippyReader zip;
  out.Seek(0);
  zip.Open(out);
  // The content-type table is written even so, and no empty _rels/.rels appears.
  EXPECT_EQ(EntryNames(zip), (std::vector<std::string>{"a.xml", "[Content_Types].xml"}));
}

TEST(PackageWriter, RefusesPartNamesNoPackageMayHold) {
  // The second name is null where the first is enough to be refused. The pair /xl/a.xml and
  // /XL/A.xml shows that duplicates are found with case ignored. The last two names are valid as
  // part names and clash only with entries the writer adds itself, which for _rels/.rels depends
  // on the root relationship added in the loop.
  const struct {
    const char16_t* first;
    const char16_t* second;
    const char16_t* message;
  } cases[] = {
      {u"xl/workbook.xml", nullptr, u"Invalid part name."},
      {u"/xl/../workbook.xml", nullptr, u"Invalid part name."},
      {u"/xl//workbook.xml", nullptr, u"Invalid part name."},
      {u"/xl/", nullptr, u"Invalid part name."},
      {u"/xl/a.xml", u"/XL/A.xml", u"Duplicated part name."},
      {u"/[Content_Types].xml", nullptr, u"Duplicated part name."},  // met at Close
      {u"/_rels/.rels", nullptr, u"Duplicated part name."},          // met at Close
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.first));
    rtl::TMemoryStream out;
    // Leaves scope after the exception has been caught, so the destructor also runs on a writer
    // whose package was refused.
    TPackageWriter package(out);
    package.CreateRelationship(u"", u"a.xml", tmInternal, u"t", u"rId1");
    try {
      package.CreatePart(c.first, u"t");
      if (c.second) package.CreatePart(c.second, u"t");
      package.Close();
      ADD_FAILURE() << "accepted";
    } catch (const EXlsxException& e) {
      EXPECT_EQ(rtl::ToUtf8(e.Message()), rtl::ToUtf8(c.message));
      // Checks that some part name is reported, without fixing which one.
      EXPECT_FALSE(e.PartName().empty());
    }
  }
}

TEST(PackageWriter, RoundTripsThroughTheReaderAndAnIndependentZipAndXmlReader) {
  // The map sorts by name, so the parts are written with docProps/core.xml first and the workbook
  // after the image. The image content is built with an explicit length of 7 because it contains a
  // zero byte, at which a plain C string would end after four.
  const std::map<std::u16string, std::pair<std::u16string, std::string>> parts = {
      {u"/xl/workbook.xml", {kMain, "<workbook><sheets/></workbook>"}},
      {u"/xl/worksheets/sheet1.xml",
       {u"sheet+xml", "<worksheet>" + std::string(5000, 'x') + "</worksheet>"}},
      {u"/xl/media/image1.png", {u"image/png", std::string("\x89PNG\0\1\2", 7)}},
      {u"/docProps/core.xml", {u"core+xml", "<coreProperties/>"}},
  };
  rtl::TMemoryStream out;
  {
    TPackageWriter package(out);
    for (const auto& [name, part] : parts) WriteText(package, name, part.first, part.second);
    package.CreateRelationship(u"", u"xl/workbook.xml", tmInternal, kOfficeDocument, u"rId1");
    package.CreateRelationship(u"", u"docProps/core.xml", tmInternal, u"core", u"rId2");
    package.CreateRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", tmInternal, u"sheet",
                               u"rId1");
    package.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../media/image1.png", tmInternal,
                               u"image", u"rId1");
    package.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"https://example.com", tmExternal,
                               u"link", u"rId2");
    package.Close();
  }

  // The same stream now serves as input, so it is rewound before the reader is constructed.
  out.Seek(0);
  TPackageReader reader(out);
  EXPECT_EQ(reader.GetRelationshipByType(kOfficeDocument), u"/xl/workbook.xml");
  for (const auto& [name, part] : parts) {
    SCOPED_TRACE(rtl::ToUtf8(name));
    auto read = reader.GetPart(name);
    EXPECT_EQ(read->ContentType(), part.first);
    std::string bytes;
    uint8_t buffer[1024];
    while (size_t n = read->GetStream().Read(buffer))
      bytes.append(reinterpret_cast<char*>(buffer), n);
    EXPECT_EQ(bytes, part.second);
  }
  auto sheet = reader.GetPart(u"/xl/worksheets/sheet1.xml");
  ASSERT_EQ(sheet->GetAllRelations().size(), 2u);
  // The target is returned unresolved, exactly as it was given to the writer. The walk below
  // resolves it.
  EXPECT_EQ(sheet->GetRelationship(u"rId1").Target, u"../media/image1.png");
  EXPECT_EQ(sheet->GetRelationship(u"rId2").TargetMode, tmExternal);
  std::vector<std::string> walked;
  EXPECT_TRUE(reader.WalkRelationships(u"", [&](const TPackageReader::TWalkStep& step) {
    walked.push_back(rtl::ToUtf8(step.TargetPart));
    return true;
  }));
  // The walk goes depth first: the sheet and its image come before core.xml, the second
  // relationship of the root. "../media/image1.png" seen from /xl/worksheets/ becomes
  // /xl/media/image1.png. The external link of the sheet yields no step.
  EXPECT_EQ(walked, (std::vector<std::string>{"/xl/workbook.xml", "/xl/worksheets/sheet1.xml",
                                              "/xl/media/image1.png", "/docProps/core.xml"}));

  const std::string python = testing_paths::PythonWith("zipfile, xml.dom.minidom");
  // Skipping ends the test here and reports it as skipped, although the checks above have already
  // run.
  if (python.empty()) GTEST_SKIP() << "python3 is not available: independent cross-check skipped";
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quorvex-opc-" + std::to_string(reinterpret_cast<uintptr_t>(&out)));
  std::filesystem::create_directories(dir);
  {
    // Binary mode keeps the archive bytes from being changed by line-end translation. The
    // enclosing block closes both files, so their content is on disk before the script starts.
    std::ofstream f(dir / "p.xlsx", std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.Bytes().data()),
            static_cast<std::streamsize>(out.Bytes().size()));
    std::ofstream py(dir / "check.py");
    // The script verifies the checksums of the entries, that the content-type table comes last
    // with the right root and namespace, and that every other entry is covered by an Override or
    // by a Default for what follows its last dot. It then parses the .rels and .xml entries,
    // requiring a non-empty Id on each relationship. The comparison is case-sensitive, so it is
    // stricter than the package reader.
    py << "import sys, zipfile, xml.dom.minidom as m\n"
          "z = zipfile.ZipFile(sys.argv[1])\n"
          "assert z.testzip() is None\n"
          "names = z.namelist()\n"
          "assert names[-1] == '[Content_Types].xml', names\n"
          "t = m.parseString(z.read('[Content_Types].xml')).documentElement\n"
          "ns = 'http://schemas.openxmlformats.org/package/2006/content-types'\n"
          "assert t.namespaceURI == ns and t.localName == 'Types'\n"
          "ov = {e.getAttribute('PartName') for e in t.getElementsByTagName('Override')}\n"
          "de = {e.getAttribute('Extension') for e in t.getElementsByTagName('Default')}\n"
          "for n in names:\n"
          "    if n == '[Content_Types].xml': continue\n"
          "    assert '/' + n in ov or n.rsplit('.', 1)[-1] in de, n\n"
          "    if n.endswith('.rels'):\n"
          "        r = m.parseString(z.read(n)).documentElement\n"
          "        assert r.localName == 'Relationships'\n"
          "        assert all(e.getAttribute('Id') for e in "
          "r.getElementsByTagName('Relationship'))\n"
          "    elif n.endswith('.xml'):\n"
          "        m.parseString(z.read(n))\n";
  }
  const std::string command =
      python + " " + (dir / "check.py").string() + " " + (dir / "p.xlsx").string();
  // A failed assert or a parse error ends Python with a non-zero exit code, which shows up in this
  // status.
  const int status = std::system(command.c_str());
  // The folder is removed before the status is checked, so it goes whether or not the script was
  // satisfied.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << "the independent zip and XML readers rejected the package";
}
