/*
 * Checks the strings that tell strict and transitional packages apart, the fixed names of single
 * parts, and how a relationship target is turned into a part name. The expected namespaces are put
 * together from a root constant and a tail, so a row shows how the two sets differ. Tables and
 * part names are shared objects, which is why some checks compare addresses. Resolving a target is
 * static and depends on no table, while a manager object refers to one table at a time and can be
 * given another.
 */
#include <gtest/gtest.h>

#include "workbook/xlsx/package/OpenXmlNamespaces.h"

namespace {

using namespace openxml_roots;

// Returns a new string, which a case can keep by value while the views passed in go away.
UString Root(UStringView root, UStringView rest) { return UString(root) + UString(rest); }

TEST(OpenXmlNamespaces, HandsOutOneTablePerSet) {
  const TOpenXmlNamespaces& strict = TOpenXmlNamespaces::GetNamespaces(true);
  const TOpenXmlNamespaces& transitional = TOpenXmlNamespaces::GetNamespaces(false);
  // Compares addresses, not contents: asking again must hand out the very same table.
  EXPECT_EQ(&strict, &TOpenXmlNamespaces::GetNamespaces(true));
  EXPECT_EQ(&transitional, &TOpenXmlNamespaces::GetNamespaces(false));
  EXPECT_TRUE(strict.IsStrict);
  EXPECT_FALSE(transitional.IsStrict);

  // The actual value is a reference into a shared table and the expected one is owned, because it
  // is built in place.
  struct Case {
    const UString& got;
    UString expected;
  };
  // A strict name can't be had by swapping the root of a transitional one. The tails differ too:
  // "/officeDocument/2006/relationships/extended-properties" has a year and a hyphen, while the
  // strict property names are written in camel case, and the transitional thumbnail sits under
  // "/package" instead of "/officeDocument".
  const Case cases[] = {
      {transitional.MainNamespace, Root(TransitionalRoot, u"/spreadsheetml/2006/main")},
      {strict.MainNamespace, Root(StrictRoot, u"/ooxml/spreadsheetml/main")},
      {transitional.OfficeDocumentRel,
       Root(TransitionalRoot, u"/officeDocument/2006/relationships/officeDocument")},
      {strict.OfficeDocumentRel,
       Root(StrictRoot, u"/ooxml/officeDocument/relationships/officeDocument")},
      {transitional.RelationshipsNamespace,
       Root(TransitionalRoot, u"/officeDocument/2006/relationships")},
      {transitional.ThumbnailRel,
       Root(TransitionalRoot, u"/package/2006/relationships/metadata/thumbnail")},
      {strict.ThumbnailRel,
       Root(StrictRoot, u"/ooxml/officeDocument/relationships/metadata/thumbnail")},
      {transitional.ExtendedPropertiesRel,
       Root(TransitionalRoot, u"/officeDocument/2006/relationships/extended-properties")},
      {strict.ExtendedPropertiesNamespace,
       Root(StrictRoot, u"/ooxml/officeDocument/extendedProperties")},
      {transitional.CustomPropertiesNamespace,
       Root(TransitionalRoot, u"/officeDocument/2006/custom-properties")},
      {strict.CustomPropertiesRel,
       Root(StrictRoot, u"/ooxml/officeDocument/relationships/customProperties")},
      {transitional.DrawingMainNamespace, Root(TransitionalRoot, u"/drawingml/2006/main")},
      {strict.SpreadsheetDrawingNamespace,
       Root(StrictRoot, u"/ooxml/drawingml/spreadsheetDrawing")},
      {transitional.WorksheetRel,
       Root(TransitionalRoot, u"/officeDocument/2006/relationships/worksheet")},
      {strict.SheetMainNamespace, strict.MainNamespace},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(OpenXmlNamespaces, NamesTheSinglePartsOfAPackage) {
  EXPECT_EQ(TOpenXmlManager::WorkbookPartUri().Text, u"/xl/workbook.xml");
  EXPECT_EQ(TOpenXmlManager::SSTPartUri().Text, u"/xl/sharedStrings.xml");
  EXPECT_EQ(TOpenXmlManager::StylesPartUri().Text, u"/xl/styles.xml");
  EXPECT_EQ(TOpenXmlManager::ThemePartUri().Text, u"/xl/theme/theme1.xml");
  EXPECT_EQ(TOpenXmlManager::CorePropsPartUri().Text, u"/docProps/core.xml");
  EXPECT_EQ(TOpenXmlManager::ExtendedPropsPartUri().Text, u"/docProps/app.xml");
  // This is a stem with neither number nor extension, unlike the complete part names above it.
  EXPECT_EQ(TOpenXmlManager::QueryTablePartUri().Text, u"/xl/queryTables/queryTable");
  EXPECT_EQ(&TOpenXmlManager::WorkbookPartUri(), &TOpenXmlManager::WorkbookPartUri());
}

// A relative target is appended to the folder of the base part, a target with a leading slash
// replaces the base, and each "../" removes the folder before it. For example
// "/xl/worksheets/_rels/a.xml" with "../../media/i.png" loses "_rels" and "worksheets" and becomes
// "/xl/media/i.png".
TEST(OpenXmlManager, ResolvesRelationshipTargets) {
  struct Case {
    const char16_t* base;
    const char16_t* target;
    const char16_t* expected;
  };
  // Only "../" is collapsed, so "./" stays in the result. In "/xl//a.xml" the climb removes the
  // nameless folder between the two slashes, which leaves "/xl/b.xml".
  const Case cases[] = {
      {u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"/xl/worksheets/sheet1.xml"},
      {u"/xl/workbook.xml", u"/xl/styles.xml", u"/xl/styles.xml"},
      {u"", u"xl/workbook.xml", u"/xl/workbook.xml"},
      {u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", u"/xl/drawings/drawing1.xml"},
      {u"/xl/worksheets/_rels/a.xml", u"../../media/i.png", u"/xl/media/i.png"},
      {u"/a.xml", u"../x.xml", u"x.xml"},  // climbs above the root: the leading "/" goes
      {u"/a.xml", u"../../x.xml", u"../x.xml"},
      {u"/xl/a.xml", u"b/..", u"/xl/b/.."},  // a trailing ".." has no "/" after it
      {u"/xl/a.xml", u"./b.xml", u"/xl/./b.xml"},
      {u"/xl//a.xml", u"../b.xml", u"/xl/b.xml"},
      {u"workbook.xml", u"sheet.xml", u"/sheet.xml"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TOpenXmlManager::ResolvePartUri(c.base, c.target), c.expected)
        << rtl::ToUtf8(c.base) << " + " << rtl::ToUtf8(c.target);

  // A hostile target of a hundred thousand climbs resolves (in one pass) like a short one.
  UString climbs;
  // Each "../" cancels one "d/", so x.xml ends up beside the workbook. The target is 500,005
  // characters long, enough for a method that shifts or rescans the text at every climb to become
  // very slow.
  for (int i = 0; i < 100000; ++i) climbs += u"d/";
  for (int i = 0; i < 100000; ++i) climbs += u"../";
  climbs += u"x.xml";
  EXPECT_EQ(TOpenXmlManager::ResolvePartUri(u"/xl/workbook.xml", climbs), u"/xl/x.xml");

  TOpenXmlManager manager(TOpenXmlNamespaces::GetNamespaces(false));
  EXPECT_FALSE(manager.Namespaces().IsStrict);
  // The table can be exchanged on a living manager, so code must ask Namespaces() again afterwards
  // instead of keeping the earlier reference.
  manager.SetNamespaces(TOpenXmlNamespaces::GetNamespaces(true));
  EXPECT_TRUE(manager.Namespaces().IsStrict);
}

}  // namespace
