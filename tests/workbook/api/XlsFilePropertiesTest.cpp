// Document properties through the file object: the standard ones of a real XLS container, the
// user-defined ones read from it, those read from a package's property parts and kept by its
// saves (an XLS save writes them into the property sets), and what a package save writes after
// they are set or removed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/xlsx/package/Zippy.h"

namespace {

using package_parts::PartText;

// The match is a plain, case-sensitive substring search, so callers pass the text exactly as it
// stands in the part, with its element prefixes and XML escapes.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(XlsFileProperties, ReadFromTheContainerOfAnXlsFile) {
  QUORVEX_REQUIRE_CORPUS();
  const auto path = testing_paths::CorpusDir() / "workbooks" / "sheetjs__wps_write.xls";
  // The macro above deals with the corpus as a whole; this check covers a corpus folder that lacks
  // this one workbook, which skips the test instead of failing it in Open.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not in the corpus";
  TXlsFile file;
  file.Open(rtl::FromPath(path));
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::Author), u"God");
  // The list of used properties has to agree with what the file holds: Author, just read with a
  // value, is in it, and Title is not.
  const std::vector<TPropertyId> used = file.GetUsedStandardProperties();
  EXPECT_NE(std::find(used.begin(), used.end(), TPropertyId::Author), used.end());
  EXPECT_EQ(std::find(used.begin(), used.end(), TPropertyId::Title), used.end());

  const std::vector<UString> names = file.GetAllCustomProperties();
  // A fatal assertion, because names[0] is indexed right after it and an empty list would make
  // that undefined.
  ASSERT_EQ(names.size(), 1u);
  const TDocumentCustomProperty custom = file.GetCustomProperty(names[0]);
  EXPECT_EQ(custom.Name, names[0]);
  // In an OLE property set, identifiers 0 and 1 are reserved for the dictionary and the code page,
  // so a user-defined property starts at 2.
  EXPECT_GE(custom.Id, 2);
  // Asking for a name that is not there gives back a property of type Unsupported; it does not
  // throw, so callers can test the type.
  EXPECT_EQ(file.GetCustomProperty(u"no such property").PropType,
            TDocumentCustomPropertyType::Unsupported);

  // Setting one keeps those read from the file.
  file.SetCustomProperty(u"Account", TDocumentCustomPropertyType::String, 100, u"12-34");
  // One property came from the file and one was added, so two remain.
  EXPECT_EQ(file.GetAllCustomProperties().size(), 2u);
  // The property was stored as "Account"; finding it as "ACCOUNT" shows that names are looked up
  // without regard to case.
  EXPECT_EQ(file.GetCustomProperty(u"ACCOUNT").Value, u"12-34");
}

TEST(XlsFileProperties, SetPropertiesAreWhatAPackageSaveWrites) {
  TXlsFile file;
  file.NewFile(1);
  // The angle brackets here and the ampersand in the company name are chosen because XML must
  // escape them: the getters have to return them as typed, while the saved parts have to hold
  // &lt;, &gt; and &amp;.
  EXPECT_TRUE(file.SetStandardProperty(TPropertyId::Title, u"Statement <March>"));
  EXPECT_TRUE(file.SetStandardProperty(TPropertyId::Company, u"A & B"));
  EXPECT_TRUE(file.SetStandardProperty(TPropertyId::LastSavedBy, u"Ann"));
  // A property the document properties have no place for is refused, not dropped silently.
  EXPECT_FALSE(file.SetStandardProperty(TPropertyId::CodePage, u"1252"));
  file.SetCustomProperty(u"Account", TDocumentCustomPropertyType::String, 2, u"12-34");
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::Title), u"Statement <March>");
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::Company), u"A & B");

  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xlsx);
  // The properties are spread over three parts: title and last author go to core.xml, the company
  // to app.xml and user-defined ones to custom.xml, so each is looked for in its own part.
  const std::string core = PartText(saved.Bytes(), u"docProps/core.xml");
  EXPECT_TRUE(Contains(core, "<dc:title>Statement &lt;March&gt;</dc:title>")) << core;
  EXPECT_TRUE(Contains(core, "<cp:lastModifiedBy>Ann</cp:lastModifiedBy>")) << core;
  EXPECT_TRUE(
      Contains(PartText(saved.Bytes(), u"docProps/app.xml"), "<Company>A &amp; B</Company>"));
  EXPECT_TRUE(Contains(PartText(saved.Bytes(), u"docProps/custom.xml"), "name=\"Account\""));

  // Removing them all leaves nothing of the container's for the save to write either.
  file.RemoveAllProperties();
  // A removed standard property reads as an empty string, the same as one that was never set.
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::Title), u"");
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::NameOfCreatingApplication), u"");
  EXPECT_TRUE(file.GetAllCustomProperties().empty());
  rtl::TMemoryStream cleared;
  file.Save(cleared, TFileFormats::Xlsx);
  // The same file object is saved a second time, so text left over from the first save would show
  // up here.
  EXPECT_FALSE(Contains(PartText(cleared.Bytes(), u"docProps/core.xml"), "Statement"));
  // "<absent>" is what PartText gives for a part the package does not contain: with no custom
  // properties left, the part is dropped, not written empty.
  EXPECT_EQ(PartText(cleared.Bytes(), u"docProps/custom.xml"), "<absent>");
}

using package_parts::WithParts;

// Property parts as another writer lays them out: other prefixes, a vector among the custom
// values, elements this program does not keep.
const char kCoreXml[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<coreProperties xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
    R"( xmlns:d="http://purl.org/dc/elements/1.1/" xmlns:t="http://purl.org/dc/terms/")"
    R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
    R"(<d:title>March &amp; April</d:title><d:creator>Ann</d:creator><keywords>bank</keywords>)"
    R"(<lastModifiedBy>Bob</lastModifiedBy><d:identifier>x</d:identifier>)"
    R"(<t:created xsi:type="t:W3CDTF">2021-03-04T05:06:07Z</t:created>)"
    R"(<category>Statements</category></coreProperties>)";
const char kAppXml[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties")"
    R"( xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
    R"(<Application>Other Writer</Application><TitlesOfParts><vt:vector size="1" baseType="lpstr">)"
    R"(<vt:lpstr>Sheet1</vt:lpstr></vt:vector></TitlesOfParts><Company>Bank &lt;East&gt;</Company>)"
    R"(</Properties>)";
// Three properties are declared but two are expected after reading: the text, the boolean, and not
// the vector under pid 4. Changing this list means changing the count in the check below.
const char kCustomXml[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties")"
    R"( xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
    R"(<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="Account">)"
    R"(<vt:lpwstr>12-34</vt:lpwstr></property>)"
    R"(<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="3" name="Checked">)"
    R"(<vt:bool>true</vt:bool></property>)"
    R"(<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="4" name="List">)"
    R"(<vt:vector size="1" baseType="lpwstr"><vt:lpwstr>a</vt:lpwstr></vt:vector></property>)"
    R"(</Properties>)";

/// Opens into `file` a new workbook's package whose property parts are those above.
void OpenPackageWithProperties(TXlsFile& file) {
  TXlsFile source;
  source.NewFile(1);
  // Gives the package its custom part, listed in its relationships and content types.
  source.SetCustomProperty(u"Any", TDocumentCustomPropertyType::String, 2, u"x");
  rtl::TMemoryStream plain;
  source.Save(plain, TFileFormats::Xlsx);
  // The three parts replace those of the package just saved. The stream is local and gone when
  // this function returns, while the tests go on using the file, so Open must have taken in all it
  // needs by then.
  rtl::TMemoryStream in(WithParts(plain.Bytes(), {{u"docProps/core.xml", kCoreXml},
                                                  {u"docProps/app.xml", kAppXml},
                                                  {u"docProps/custom.xml", kCustomXml}}));
  file.Open(in);
}

TEST(XlsFileProperties, ReadFromAPackageAndKeptByItsSaves) {
  // Both passes run the same checks, so whatever is read from the foreign parts must also survive
  // being written in this program's own layout.
  auto check = [](TXlsFile& file) {
    EXPECT_EQ(file.GetStandardProperty(TPropertyId::Title), u"March & April");
    EXPECT_EQ(file.GetStandardProperty(TPropertyId::Author), u"Ann");
    EXPECT_EQ(file.GetStandardProperty(TPropertyId::Keywords), u"bank");
    EXPECT_EQ(file.GetStandardProperty(TPropertyId::LastSavedBy), u"Bob");
    EXPECT_EQ(file.GetStandardProperty(TPropertyId::Category), u"Statements");
    EXPECT_EQ(file.GetStandardProperty(TPropertyId::Company), u"Bank <East>");
    EXPECT_EQ(file.GetCustomProperty(u"Account").Value, u"12-34");
    EXPECT_EQ(file.GetCustomProperty(u"Checked").PropType, TDocumentCustomPropertyType::Boolean);
    // The vector has no single value to keep.
    EXPECT_EQ(file.GetAllCustomProperties().size(), 2u);
  };
  TXlsFile file;
  OpenPackageWithProperties(file);
  {
    SCOPED_TRACE("opened");
    check(file);
    // The creation time comes back as the text of the part, in W3CDTF form. It is checked after
    // the first opening and is not among the shared checks.
    EXPECT_EQ(file.GetStandardProperty(TPropertyId::CreateTimeDate), u"2021-03-04T05:06:07Z");
  }
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xlsx);
  // A fresh object is used so that the values can come from the saved bytes and not from what the
  // first file still holds in memory.
  TXlsFile again;
  rtl::TMemoryStream savedIn(saved.Bytes());
  again.Open(savedIn);
  {
    SCOPED_TRACE("saved and opened again");
    check(again);
  }
}

TEST(XlsFileProperties, APackageSavedAsXlsCarriesItsPropertiesInThePropertySets) {
  TXlsFile file;
  OpenPackageWithProperties(file);
  // Both the name and the value go beyond ASCII, and the name mixes Latin and Chinese letters that
  // no single-byte code page holds together, so a narrow encoding of either would lose text.
  file.SetCustomProperty(u"Name \u00E9\u4E2D", TDocumentCustomPropertyType::String, 7,
                         u"\u0417\u0434");
  // The workbook goes to disk, not to a memory stream, because the Python reader further down
  // opens it by path.
  const std::filesystem::path path = testing_paths::UniqueTempPath("props", ".xls");
  file.Save(rtl::FromPath(path), TFileFormats::Xls);

  TXlsFile xls;
  xls.Open(rtl::FromPath(path));
  EXPECT_EQ(xls.GetStandardProperty(TPropertyId::Title), u"March & April");
  EXPECT_EQ(xls.GetStandardProperty(TPropertyId::Author), u"Ann");
  EXPECT_EQ(xls.GetStandardProperty(TPropertyId::LastSavedBy), u"Bob");
  EXPECT_EQ(xls.GetStandardProperty(TPropertyId::Category), u"Statements");
  EXPECT_EQ(xls.GetStandardProperty(TPropertyId::Company), u"Bank <East>");
  EXPECT_EQ(xls.GetCustomProperty(u"Account").Value, u"12-34");
  EXPECT_EQ(xls.GetCustomProperty(u"Checked").PropType, TDocumentCustomPropertyType::Boolean);
  EXPECT_EQ(xls.GetCustomProperty(u"Name \u00E9\u4E2D").Value, u"\u0417\u0434");
  // The save stamps its own time, as it does without properties.
  EXPECT_FALSE(xls.GetStandardProperty(TPropertyId::LastSavedTimeDate).empty());

  // From here an independent reader checks the property sets, so that an error shared by this
  // program's writer and reader cannot hide. An empty path means there is no Python with olefile;
  // the checks above have already run by then.
  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) {
    // GTEST_SKIP returns from the test at once, so the temporary file has to be removed first.
    std::filesystem::remove(path);
    GTEST_SKIP() << "python3-olefile is not installed";
  }
  // olefile may return a property as bytes, which the script decodes as Latin-1 before printing.
  // It prints one "key value" line per property, in the order of the tuple, and the expected text
  // below follows that order.
  const std::string script =
      "import sys, olefile\n"
      "m = olefile.OleFileIO(sys.argv[1]).get_metadata()\n"
      "for k in ('title', 'author', 'last_saved_by', 'category', 'company'):\n"
      "    v = getattr(m, k)\n"
      "    print(k, v.decode('latin-1') if isinstance(v, bytes) else v)\n";
  const std::string read = testing_paths::RunPython(python, script, {path.string()});
  // Removed before the comparison, so the file is cleaned up whether or not the output matches.
  std::filesystem::remove(path);
  EXPECT_EQ(read,
            "title March & April\nauthor Ann\nlast_saved_by Bob\ncategory Statements\n"
            "company Bank <East>\n");
}

TEST(XlsFileProperties, DamagedPropertyPartsLeaveTheWorkbookReadable) {
  TXlsFile source;
  source.NewFile(1);
  source.SetCellFromString(1, 1, u"kept");
  rtl::TMemoryStream plain;
  source.Save(plain, TFileFormats::Xlsx);
  // The two parts are damaged in different ways: core.xml breaks off before its root element is
  // closed, while custom.xml is well-formed but has a pid that is not a number.
  const TBytes package = WithParts(
      plain.Bytes(),
      {{u"docProps/core.xml", "<coreProperties><title>never closed"},
       {u"docProps/custom.xml", R"(<Properties><property name="A" pid="x"><lpwstr>v</lpwstr>)"
                                R"(</property></Properties>)"}});
  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  // The cell shows that Open neither threw nor gave up on the sheets because of the property
  // parts.
  EXPECT_EQ(file.GetStringFromCell(1, 1).Value, u"kept");
  // The text "never closed" was inside the title element when the XML broke off; it must not come
  // through as a half-read title.
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::Title), u"");
}

}  // namespace
