// The document-property parts: property sets written into a real package and read back by
// openpyxl's own property readers, the date and fallback rules, and the custom part's absence.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/styles/XlsxDocProps.h"

namespace {

const TOpenXmlNamespaces& Transitional() { return TOpenXmlNamespaces::GetNamespaces(false); }

// 31 January 2024 09:05:00 local, one hour east of UTC.
constexpr rtl::TDateTime kPinnedNow = 45322.0 + (9 * 60 + 5) / 1440.0;
constexpr int kPinnedOffset = 60;

// A package of a bare workbook part and the three property parts.
std::vector<uint8_t> WritePackage(TFileProps& props, const TXlsxAppPropsInfo& info) {
  rtl::TMemoryStream out;
  {
    const TOpenXmlNamespaces& ns = Transitional();
    TOpenXmlWriter w(&out, true, ns);
    w.CreatePart(u"/xl/workbook.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    w.CreateRelationshipFromUri(u"", ns.OfficeDocumentRel, 1);
    w.WriteStartDocument(u"workbook", true);
    w.WriteEndDocument();
    TXlsxDocProps::WriteCoreFileProperties(w, props, nullptr, 2);
    TXlsxDocProps::WriteExtendedFileProperties(w, props, nullptr, info, 3);
    TXlsxDocProps::WriteCustomFileProperties(w, props, 4);
    w.Close();
  }
  return out.Bytes();
}

using package_parts::PartText;

struct TPropsCase {
  const char* label;
  TCoreFileProps core;
  TExtendedFileProps extended;
  bool withCustom;
  std::vector<UString> sheets;
  const char* expected;  // what the script prints
};

// openpyxl's readers of the core and extended parts (wb.properties is the core reader's result),
// after a plain XML parser has accepted every part; openpyxl matches local names only, so the core
// texts are also looked up under the standard Dublin Core namespaces, as other readers do; this
// openpyxl has no custom reader, so the custom part is read as plain XML.
const char* kScript =
    "import sys, zipfile, xml.dom.minidom\n"
    "from openpyxl.xml.functions import fromstring\n"
    "from openpyxl.packaging.core import DocumentProperties\n"
    "from openpyxl.packaging.extended import ExtendedProperties\n"
    "z = zipfile.ZipFile(sys.argv[1])\n"
    "names = z.namelist()\n"
    "for n in names:\n"
    "  if n.endswith('.xml') or n.endswith('.rels'): xml.dom.minidom.parseString(z.read(n))\n"
    "rels = z.read('_rels/.rels').decode()\n"
    "print('core-rel', 'metadata/core-properties' in rels and 'docProps/core.xml' in rels)\n"
    "c = DocumentProperties.from_tree(fromstring(z.read('docProps/core.xml')))\n"
    "print(repr(c.title), repr(c.subject), repr(c.creator), repr(c.keywords))\n"
    "print(repr(c.description), repr(c.lastModifiedBy), repr(c.category))\n"
    "print(c.created.isoformat(), c.modified.isoformat())\n"
    "import xml.etree.ElementTree as ET\n"
    "root = ET.fromstring(z.read('docProps/core.xml'))\n"
    "std = {'dc': 'http://purl.org/dc/elements/1.1/', 'dcterms': 'http://purl.org/dc/terms/'}\n"
    "print('by namespace', [root.findtext(q, None, std) for q in\n"
    "  ('dc:title', 'dc:creator', 'dcterms:created')])\n"
    "a = ExtendedProperties.from_tree(fromstring(z.read('docProps/app.xml')))\n"
    "print(repr(a.Application), a.DocSecurity, repr(a.Manager), repr(a.Company), a.AppVersion)\n"
    "app = z.read('docProps/app.xml').decode()\n"
    "print(app.count('<vt:lpstr>'))\n"
    "if 'docProps/custom.xml' in names:\n"
    "  for p in fromstring(z.read('docProps/custom.xml')):\n"
    "    print(repr(p.get('name')), p.get('pid'), p[0].tag.split('}')[1], repr(p[0].text))\n"
    "else: print('no custom')\n";

TEST(XlsxDocProps, PropertySetsReadBackByOpenpyxl) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
  rtl::ScopedClock clock(kPinnedNow, kPinnedOffset);

  TCoreFileProps full;
  full.Title = u"Q1 & Q2 <draft>";
  full.Subject = u"say \"hi\" & 'bye'";
  full.Creator = u"Ann";
  full.Keywords = u"  bank; card  ";
  full.Description = u"line one\nline two";
  full.LastModifiedBy = u"Bob";
  full.HasLastModifiedBy = true;
  full.Category = u"Books";
  full.Created = u"2020-05-06T07:08:09Z";
  full.PreserveCreationDate = true;
  full.Modified = u"2021-01-02T03:04:05Z";
  full.PreserveModifiedDate = false;  // kept text ignored: the time of saving instead
  full.ApplicationName = u"Books & Co";
  full.HasApplicationName = true;
  TExtendedFileProps ext;
  ext.Manager = u"M <boss>";
  ext.Company = u"A & B";

  TCoreFileProps bare;
  bare.Creator = u"Cy";
  bare.LastModifiedBy = u"ignored";  // its flag is off: the creator stands in

  const std::vector<TPropsCase> cases = {
      {"full",
       full,
       ext,
       true,
       {u"Jan", u"Feb & Mar"},
       "core-rel True\n"
       "'Q1 & Q2 <draft>' 'say \"hi\" & \\'bye\\'' 'Ann' '  bank; card  '\n"
       "'line one\\nline two' 'Bob' 'Books'\n"
       "2020-05-06T07:08:09 2024-01-31T08:05:00\n"
       "by namespace ['Q1 & Q2 <draft>', 'Ann', '2020-05-06T07:08:09Z']\n"
       "'Books & Co' 0 'M <boss>' 'A & B' 06.0022\n"
       "3\n"
       "'Note' 2 lpwstr 'a < b & \"c\"'\n"
       "'Count' 3 i4 '7'\n"},
      {"bare",
       bare,
       TExtendedFileProps(),
       false,
       {},
       "core-rel True\n"
       "None None 'Cy' None\n"
       "None 'Cy' None\n"
       "2024-01-31T08:05:00 2024-01-31T08:05:00\n"
       "by namespace [None, 'Cy', '2024-01-31T08:05:00Z']\n"
       "'VivuZed Engine' 0 None None 06.0022\n"
       "1\n"
       "no custom\n"},
  };
  for (const TPropsCase& c : cases) {
    SCOPED_TRACE(c.label);
    TFileProps props;
    props.core = std::make_unique<TCoreFileProps>(c.core);
    props.extended = std::make_unique<TExtendedFileProps>(c.extended);
    if (c.withCustom) {
      props.custom = std::make_unique<TCustomFileProps>();
      props.custom->SetProperty(u"Count", TDocumentCustomPropertyType::Integer, 3, u"7");
      props.custom->SetProperty(u"Note", TDocumentCustomPropertyType::String, 2, u"a < b & \"c\"");
    }
    TXlsxAppPropsInfo info;
    info.VisibleSheetNames = c.sheets;
    const auto path =
        testing_paths::UniqueTempPath("quorvex_docprops_" + std::string(c.label), ".zip");
    {
      const std::vector<uint8_t> package = WritePackage(props, info);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(package.data()),
                 static_cast<std::streamsize>(package.size()));
    }
    const std::string got = testing_paths::RunPython(python, kScript, {path.string()});
    std::filesystem::remove(path);
    EXPECT_EQ(got, c.expected);
  }
}

// What openpyxl does not tell: the fixed texts, the order of elements, the escaping, and the
// holders filled at save time.
TEST(XlsxDocProps, PartsHoldTheirFixedTextsAndEscapes) {
  rtl::ScopedClock clock(kPinnedNow, kPinnedOffset);
  TFileProps props;  // no holders: a new workbook
  TXlsxAppPropsInfo info;
  info.VisibleSheetNames = {u"S\"1\""};
  info.ReadOnlyRecommended = true;
  info.SharedWorkbookHasPassword = true;
  const std::vector<uint8_t> package = WritePackage(props, info);
  ASSERT_TRUE(props.core && props.extended);  // filled, and they stay
  EXPECT_FALSE(props.custom);

  const std::string core = PartText(package, u"docProps/core.xml");
  EXPECT_NE(core.find("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-01-31T08:05:00Z"
                      "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">"
                      "2024-01-31T08:05:00Z</dcterms:modified>"),
            std::string::npos)
      << core;
  EXPECT_EQ(core.find("dc:title"), std::string::npos) << core;  // empty texts write nothing

  const std::string app = PartText(package, u"docProps/app.xml");
  for (const char* piece :
       {"<Application>VivuZed Engine</Application><DocSecurity>10</DocSecurity>",
        "<vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr>"
        "</vt:variant><vt:variant><vt:i4>1</vt:i4></vt:variant></vt:vector>",
        "<vt:vector size=\"1\" baseType=\"lpstr\"><vt:lpstr>S&quot;1&quot;</vt:lpstr></vt:vector>",
        "<AppVersion>06.0022</AppVersion>"})
    EXPECT_NE(app.find(piece), std::string::npos) << piece << "\n" << app;
  EXPECT_EQ(PartText(package, u"docProps/custom.xml"), "<absent>");
  EXPECT_EQ(PartText(package, u"_rels/.rels").find("custom-properties"), std::string::npos);
}

TEST(XlsxDocProps, CustomPartOnlyWithProperties) {
  TFileProps props;
  props.custom = std::make_unique<TCustomFileProps>();
  props.custom->SetProperty(u"Gone", TDocumentCustomPropertyType::String, 2, u"x");
  props.custom->SetProperty(u"Gone", TDocumentCustomPropertyType::String, 2, u"");  // removed
  const std::vector<uint8_t> package = WritePackage(props, {});
  EXPECT_EQ(PartText(package, u"docProps/custom.xml"), "<absent>");

  // An id below 2 stops the save before the part exists.
  props.custom->SetProperty(u"Bad", TDocumentCustomPropertyType::String, 1, u"x");
  rtl::TMemoryStream out;
  TOpenXmlWriter w(&out, true, Transitional());
  try {
    TXlsxDocProps::WriteCustomFileProperties(w, props, 4);
    ADD_FAILURE() << "an id below 2 was written";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 95);
  }
  EXPECT_TRUE(w.Get_CurrentUri().empty());
}

TEST(XlsxDocProps, AppVersionText) {
  const struct {
    const char16_t* version;
    const char16_t* text;
  } cases[] = {{u"6.22", u"06.0022"}, {u"16.0300", u"16.0300"}, {u"123.45678", u"12.4567"},
               {u"7", u"00.0000"},    {u".5", u"00.0005"},      {u"", u"00.0000"}};
  for (const auto& c : cases)
    EXPECT_EQ(TXlsxDocProps::AppVersionText(c.version), UString(c.text)) << rtl::ToUtf8(c.version);
}

}  // namespace
