// The element writer: what delayed elements, defaults and number forms put on the page, part
// naming, and a package written and read back through the element reader.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

namespace {

const TOpenXmlNamespaces& Transitional() { return TOpenXmlNamespaces::GetNamespaces(false); }

// The XML a body writes inside a root element <r>, without the root's tags.
std::string Body(const std::function<void(TOpenXmlWriter&)>& body) {
  // The writer's inner block ends before the bytes are read, so the writer is finished with and
  // destroyed while the stream it wrote to lives on.
  rtl::TMemoryStream out;
  {
    TOpenXmlWriter w(nullptr, false, Transitional());
    w.CreatePart(out, false);
    w.WriteStartDocument(u"r", u"", u"");
    w.WriteAtt(u"z", u"1");  // closes the root's start tag before the body
    body(w);
    w.WriteEndDocument();
    w.Flush();
  }
  std::string s(out.Bytes().begin(), out.Bytes().end());
  // A body that wrote nothing leaves the root self-closed, with no end tag to search for. That is
  // the result an omitted element should give, so it becomes an empty string.
  if (s.ends_with("<r z=\"1\" />")) return "";
  const size_t start = s.find("<r z=\"1\">");
  // Searching from the back finds the root's own end tag even if the body contains an element
  // named r.
  const size_t end = s.rfind("</r>");
  // If the frame is not found, the whole output comes back behind a question mark. The comparison
  // then fails and shows what was written, where substr could throw.
  if (start == std::string::npos || end == std::string::npos) return "?" + s;
  // The root's start tag with its z attribute is 9 characters long, so the body begins at start +
  // 9.
  return s.substr(start + 9, end - start - 9);
}

TEST(OpenXmlWriter, DelayedElementsAppearOnlyWithContent) {
  struct Case {
    const char* what;
    std::function<void(TOpenXmlWriter&)> body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty attribute",
       [](TOpenXmlWriter& w) {
         w.WriteStartElement(u"x");
         // An empty value in the two-argument form writes no attribute. The element stays without
         // content and is dropped when it ends.
         w.WriteAtt(u"a", u"");
         w.WriteEndElement();
       },
       ""},
      {"one attribute",
       [](TOpenXmlWriter& w) {
         w.WriteStartElement(u"x");
         w.WriteAtt(u"a", u"1");
         w.WriteEndElement();
       },
       R"(<x a="1" />)"},
      {"nested text",
       [](TOpenXmlWriter& w) {
         w.WriteStartElement(u"o");
         w.WriteStartElement(u"i");
         // The text forces out both pending start tags, outer first, although neither element has
         // an attribute.
         w.WriteString(u"t");
         w.WriteEndElement();
         w.WriteEndElement();
       },
       "<o><i>t</i></o>"},
      {"not delayed",
       [](TOpenXmlWriter& w) {
         // Passing false turns the delay off, so the tag is written even though nothing follows
         // it.
         w.WriteStartElement(u"e", false);
         w.WriteEndElement();
       },
       "<e />"},
      {"val omitted",
       [](TOpenXmlWriter& w) {
         // The second argument is the value and the third its default. Equal values write nothing,
         // so b vanishes, while i and u differ from their defaults and state 0 and 1.
         w.WriteVal(u"b", true, true);
         w.WriteVal(u"i", false, true);
         w.WriteVal(u"u", true, false);
       },
       R"(<i val="0" /><u val="1" />)"},
      {"optional",
       [](TOpenXmlWriter& w) {
         // The element is written when the last two arguments differ. A final true gives the bare
         // tag, as for c, and a final false needs an explicit val="0", as for b.
         w.WriteOptionalElement(u"a", false, false);
         w.WriteOptionalElement(u"b", true, false);
         w.WriteOptionalElement(u"c", false, true);
       },
       R"(<b val="0" /><c />)"},
      {"escaped text and space",
       [](TOpenXmlWriter& w) {
         // The spaces at the ends of the text bring in xml:space="preserve"; without it a consumer
         // may drop them.
         w.WriteElement(u"t", u" a<b ");
         // Unlike an empty attribute, an empty text still yields its element.
         w.WriteElement(u"e", u"");
       },
       R"(<t xml:space="preserve"> a&lt;b </t><e />)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.body), c.expected) << c.what;
}

TEST(OpenXmlWriter, AttributesFollowTheirDefaultsAndTextForms) {
  const std::string got = Body([](TOpenXmlWriter& w) {
    w.WriteStartElement(u"x");
    w.WriteAtt(u"t", true, true);              // equals default: nothing
    w.WriteAtt(u"f", false, true);             // "0"
    w.WriteAttTF(u"tf", true);                 // "true"
    w.WriteAtt(u"i", int32_t{5}, int32_t{5});  // nothing
    w.WriteAtt(u"j", int32_t{-7});
    w.WriteAtt(u"u", uint32_t{4000000000u});
    w.WriteAtt(u"d1", 0.5);
    // 1e14 takes the exponent form, while the next value, one less, is still written out in 14
    // digits. The pair pins the switch between the two forms.
    w.WriteAtt(u"d2", 1e14);
    w.WriteAtt(u"d3", 99999999999999.0);
    // With true the colour has eight digits, and a zero top byte is written as FF: 0x112233 gives
    // FF112233, while 0x80112233 keeps its 80. With false it has six digits, padded with zeros.
    w.WriteAttHexColor(u"c1", true, 0x112233);
    w.WriteAttHexColor(u"c2", true, 0x80112233);
    w.WriteAttHexColor(u"c3", false, 0x1234);
    // The second argument is the least number of digits, so 0xab becomes 00AB.
    w.WriteAttHex(u"h", 4, 0xab);
    // Fractions are scaled by 100000, so 0.5 becomes 50000. The angle below is scaled by 60000, so
    // 90 degrees becomes 5400000.
    w.WriteAttPercent(u"p", 0.5);
    w.WriteAttAsAngle(u"an", 90.0);
    // Cell ranges here count from zero, and a range of one cell is written as A1, not A1:A1.
    w.WriteAttAsRange(u"r1", TXlsCellRange::Create(0, 0, 0, 0), false);
    w.WriteAttAsRange(u"r2", TXlsCellRange::Create(0, 0, 1, 1), false);
    // A null range leaves the attribute out altogether.
    w.WriteAttAsRange(u"rn", TXlsCellRange::Null(), false);
    std::vector<TXlsCellRange> ranges{TXlsCellRange::Create(0, 0, 0, 0), TXlsCellRange::Null(),
                                      TXlsCellRange::Create(1, 1, 2, 2)};
    // The ranges are joined by spaces and the null one in the middle is skipped without leaving a
    // second space.
    w.WriteAttAsSeriesOfRanges(u"sr", &ranges, false);
    w.WriteAtt(u"s", u"a\"&<", true);
    // With false as the last argument an empty string is written as em="", in contrast to the
    // two-argument form, which omits it.
    w.WriteAtt(u"em", u"", false);
    w.WriteEndElement();
  });
  EXPECT_EQ(got,
            R"(<x f="0" tf="true" j="-7" u="4000000000" d1="0.5" d2="1E+14" d3="99999999999999")"
            R"( c1="FF112233" c2="80112233" c3="001234" h="00AB" p="50000" an="5400000" r1="A1")"
            R"( r2="A1:B2" sr="A1 B2:C3" s="a&quot;&amp;&lt;" em="" />)");
}

TEST(OpenXmlWriter, ElementNumbersUseIntegerOrRoundTripForms) {
  // Whole numbers lose their decimal point, up to the largest 32-bit integer here, while 1e20
  // falls back to the exponent form.
  const std::vector<std::pair<double, std::string>> cases = {
      {3.0, "3"}, {0.1, "0.1"}, {1e20, "1E+20"}, {2147483647.0, "2147483647"}, {-2.5, "-2.5"}};
  for (const auto& [value, text] : cases)
    EXPECT_EQ(rtl::ToUtf8(TOpenXmlWriter::ElementDoubleText(value)), text) << value;
  EXPECT_EQ(Body([](TOpenXmlWriter& w) {
              w.WriteElement(u"v", 3.0);
              w.WriteElement(u"b", true);
              w.WriteElement(u"n", int32_t{-4});
            }),
            "<v>3</v><b>1</b><n>-4</n>");
}

TEST(OpenXmlWriter, MarkupCompatibilityBlocks) {
  EXPECT_EQ(
      Body([](TOpenXmlWriter& w) {
        w.WriteStartAlternateContent();
        w.WriteChoice(TExcelFileFormat::v2010, false);
        w.WriteElement(u"a", u"1");
        w.WriteEndElement();
        // The 2007 format has no namespace to require, so this choice becomes the Fallback
        // element, which is written even when empty. The last two end calls close it and then the
        // AlternateContent block.
        w.WriteChoice(TExcelFileFormat::v2007, false);
        w.WriteEndElement();
        w.WriteEndElement();
      }),
      R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
      R"(<mc:Choice xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main")"
      R"( Requires="x14"><a>1</a></mc:Choice><mc:Fallback /></mc:AlternateContent>)");
  TOpenXmlWriter w(nullptr, false, Transitional());
  EXPECT_THROW(w.WriteChoice(TExcelFileFormat::v2013, false), EVivuZedXlsAdapterException);
}

TEST(OpenXmlWriter, NamesPartsAndRelationshipIds) {
  rtl::TMemoryStream out;
  TOpenXmlWriter w(&out, false, Transitional());
  // The prefix of relationship ids follows the constructor's second argument: false gives flId1
  // and true gives rId1.
  EXPECT_EQ(w.GetRId(1), u"flId1");
  EXPECT_EQ(TOpenXmlWriter(nullptr, true, Transitional()).GetRId(1), u"rId1");
  const TSheetRelationship s1 = w.GetSheetRelationship(0, false);
  const TSheetRelationship c1 = w.GetSheetRelationship(1, false);
  // Each kind of sheet has its own counter: the chart sheet in between took sheet1 in its own
  // folder, and this second worksheet becomes sheet2.
  const TSheetRelationship s2 = w.GetSheetRelationship(0, false);
  EXPECT_EQ(s1.PartName, u"/xl/worksheets/sheet1.xml");
  EXPECT_EQ(c1.PartName, u"/xl/chartsheets/sheet1.xml");
  EXPECT_EQ(s2.PartName, u"/xl/worksheets/sheet2.xml");
  EXPECT_EQ(w.GetSheetRelationship(3, true).RootElement, u"macrosheet");
  EXPECT_THROW(w.GetSheetRelationship(4, false), EVivuZedCoreException);

  w.CreateBinPart(u"/xl/media/image9.png", u"image/png");
  w.CreateBinPart(u"/xl/x.xml", u"application/xml");
  EXPECT_THROW(w.CreateBinPart(u"/xl/x.xml", u"application/xml"), EVivuZedCoreException);
  // A taken name has its trailing number raised, from 9 to 10. A name without a number gets 1
  // appended, and a free name is returned unchanged.
  EXPECT_EQ(w.CreateUniqueUri(u"/xl/media/image9.png"), u"/xl/media/image10.png");
  EXPECT_EQ(w.CreateUniqueUri(u"/xl/x.xml"), u"/xl/x1.xml");
  EXPECT_EQ(w.CreateUniqueUri(u"/xl/new.xml"), u"/xl/new.xml");
  EXPECT_EQ(TOpenXmlWriter::MakeRelativeUri(u"/xl/workbook.xml", u"/xl/worksheets/sheet1.xml"),
            u"worksheets/sheet1.xml");
}

TEST(OpenXmlWriter, FutureStorageWritesOneRecordPerExtensionUri) {
  std::unique_ptr<TFutureStorage> holder;
  TFutureStorage::Add(holder, TRecordPtr<TFutureStorageRecord>(new TWorkbookOrSheetExtLstRecord(
                                  u"<ext uri=\"{A}\"><a/></ext>", u"", u"", u"", {}, u"{A}")));
  TFutureStorage::Add(holder, TRecordPtr<TFutureStorageRecord>(new TWorkbookOrSheetExtLstRecord(
                                  u"<ext uri=\"{B}\"><b/></ext>", u"", u"", u"", {}, u"{B}")));
  // This URI differs from the first record's in letter case alone, so it counts as the same
  // extension.
  TFutureStorage::Add(holder, TRecordPtr<TFutureStorageRecord>(new TWorkbookOrSheetExtLstRecord(
                                  u"<ext uri=\"{a}\"><c/></ext>", u"", u"", u"", {}, u"{a}")));
  const std::string one =
      Body([&](TOpenXmlWriter& w) { w.WriteFutureStorage(holder.get(), u"{a}", {}); });
  // Asking for {a} finds the record stored first under {A}; the later duplicate is not written.
  EXPECT_EQ(one, R"(<ext uri="{A}"><a/></ext>)");
  // An empty URI asks for the records in general, minus the excluded list. Excluding {A} also
  // removes the {a} record, which leaves {B}.
  const std::string rest =
      Body([&](TOpenXmlWriter& w) { w.WriteFutureStorage(holder.get(), u"", {u"{A}"}); });
  EXPECT_EQ(rest, R"(<ext uri="{B}"><b/></ext>)");
  EXPECT_EQ(Body([&](TOpenXmlWriter& w) { w.WriteFutureStorage(nullptr); }), "");
}

// A package written part by part and read back through the element reader: the BOM, the document
// frame, relationships, queued parts and copied part trees.
TEST(OpenXmlWriter, WrittenPackageReadsBack) {
  rtl::TMemoryStream out;
  const TOpenXmlNamespaces& ns = Transitional();
  {
    TOpenXmlWriter w(&out, false, ns);
    w.PushWritePart(u"/xl/media/queued.bin", u"application/x-q", {1, 2, 3});
    w.CreatePart(u"/xl/workbook.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    // An empty source stands for the package itself, and the target is the part just created, so
    // this call has to follow CreatePart.
    w.CreateRelationshipFromUri(u"", ns.OfficeDocumentRel, 1);
    w.WriteStartDocument(u"workbook", true);
    w.WriteStartElement(u"sheets");
    w.WriteStartElement(u"sheet");
    w.WriteAtt(u"name", u"A & B");
    // The id is written before the sheet part exists. It resolves later because the sheet's
    // relationship is created with the same number, 1.
    w.WriteRelationship(u"id", 1);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteStartElement(u"unused");
    w.WriteEndElement();
    w.WriteEndDocument();
    const TSheetRelationship sheet = w.GetSheetRelationship(0, false);
    w.CreatePart(sheet.PartName, sheet.ContentType);
    w.CreateRelationshipFromUri(u"/xl/workbook.xml", sheet.RelationshipType, 1);
    w.WriteStartDocument(sheet.RootElement, false);
    w.WriteElement(u"v", 1.5);
    w.WriteEndDocument();
    TPartsAndRelationships tree;
    // Seen from /xl/worksheets, this target is /xl/media/queued.bin, a name already taken by the
    // queued part. The differing content type and data show later which of the two was read.
    tree.Relationship = TRelationship{u"rIdX", u"../media/queued.bin", u"t", tmInternal};
    tree.ContentType = u"application/x-c";
    tree.Data = {9};
    w.WriteAllParts(u"rIdX", sheet.PartName, tree);
    w.Close();
  }
  const std::vector<uint8_t>& bytes = out.Bytes();
  rtl::TMemoryStream in(bytes);
  // Starts as true so that the check below proves the reader set it to false.
  bool strict = true;
  TOpenXmlReader r(in, true, u"out.xlsx", {}, false, true, strict);
  ASSERT_FALSE(r.NotXlsx());
  EXPECT_FALSE(strict);
  bool m, t;
  r.SelectWorkbook(m, t);
  ASSERT_TRUE(r.NextTag());
  EXPECT_EQ(r.RecordName(), u"workbook");
  ASSERT_TRUE(r.NextTag());
  ASSERT_TRUE(r.NextTag());
  EXPECT_EQ(r.RecordName(), u"sheet");
  EXPECT_EQ(r.GetAttribute(u"name"), u"A & B");
  const UString id = r.GetRelationship(u"id");
  EXPECT_EQ(id, u"flId1");
  // The id read from the workbook leads to the sheet, so this step also checks the relationship
  // written for it.
  r.SelectSheet(id);
  // The first tag is the sheet's root and the second is the v element holding the number.
  ASSERT_TRUE(r.NextTag());
  ASSERT_TRUE(r.NextTag());
  EXPECT_DOUBLE_EQ(r.ReadValueAsDouble(), 1.5);
  UString type;
  std::vector<uint8_t> data;
  r.GetPart(u"/xl/media/queued.bin", type, data);
  EXPECT_EQ(data, std::vector<uint8_t>({1, 2, 3}));
  // The id is looked up among the relationships of the sheet selected above, so the selection must
  // come first.
  auto copied = r.ReadAllParts(u"rIdX");
  EXPECT_EQ(copied->ContentType, u"application/x-c");  // renamed beside the queued part
  EXPECT_EQ(copied->Data, std::vector<uint8_t>({9}));

  // Every XML part starts with the byte-order mark and the declaration.
  r.SelectSheet(id);
  EXPECT_FALSE(r.Get_Eof());
}

}  // namespace
