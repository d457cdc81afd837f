// A package's hyperlinks, comments and drawing objects, kept as its XML, saved as XLS: our engine
// reads them back from the BIFF8 records, python3-xlrd reads the cells and links, and LibreOffice
// (where installed) shows them. The workbook keeps what it held: a package save afterwards writes
// the kept XML as before, once.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ThemeParts.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/api/OleObjectStorage.h"
#include "tests/workbook/api/PackageDrawingFixtures.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/model/sheet/XlsOleObjects.h"
#include "workbook/xls/XlsImageCodecs.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xlsx/drawings/XlsxFormControls.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"

namespace package_objects_to_xls_test {

namespace fs = std::filesystem;
using namespace xlsxtest;
using namespace std::string_literals;  // the picture holds zero bytes

const std::string kCt = "application/vnd.openxmlformats-officedocument.";

std::string Corner(const char* name, int col, int colOff, int row, int rowOff) {
  return "<xdr:" + std::string(name) + "><xdr:col>" + std::to_string(col) +
         "</xdr:col><xdr:colOff>" + std::to_string(colOff) + "</xdr:colOff><xdr:row>" +
         std::to_string(row) + "</xdr:row><xdr:rowOff>" + std::to_string(rowOff) +
         "</xdr:rowOff></xdr:" + name + ">";
}

std::string TextCell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// A box of the legacy drawing for the comment of (row, col), over `anchor`.
std::string NoteShape(int id, int row, int col, const std::string& anchor, bool shown) {
  return R"(<v:shape id="_x0000_s)" + std::to_string(id) +
         R"(" type="#_x0000_t202" style="position:absolute;margin-left:100pt;margin-top:20pt;)"
         R"(width:100pt;height:60pt;z-index:1;visibility:)" +
         (shown ? "visible" : "hidden") +
         R"(" fillcolor="#ffffe1" o:insetmode="auto"><v:fill color2="#ffffe1"/>)"
         R"(<v:textbox style="mso-direction-alt:auto"><div style="text-align:left"></div>)"
         R"(</v:textbox><x:ClientData ObjectType="Note"><x:MoveWithCells/><x:SizeWithCells/>)"
         R"(<x:Anchor>)" +
         anchor + R"(</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>)" + std::to_string(row) +
         "</x:Row><x:Column>" + std::to_string(col) + "</x:Column>" +
         (shown ? "<x:Visible/>" : "") + "</x:ClientData></v:shape>";
}

// The anchors of the drawing: a picture over E2:G6 (moving but not sizing with its cells), a
// filled rectangle with an outline over I2:K5 and an ellipse over I7:K10.
const std::string kAnchors =
    R"(<xdr:twoCellAnchor editAs="oneCell">)" + Corner("from", 4, 0, 1, 0) +
    Corner("to", 6, 304800, 5, 95250) +
    R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="Picture 1"/><xdr:cNvPicPr/>)"
    R"(</xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/>)"
    R"(</a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)"
    R"(</xdr:spPr></xdr:pic><xdr:clientData/></xdr:twoCellAnchor><xdr:twoCellAnchor>)" +
    Corner("from", 8, 0, 1, 0) + Corner("to", 10, 0, 4, 0) +
    R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="3" name="Box"/><xdr:cNvSpPr/>)"
    R"(</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>)"
    R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="FF0000"/>)"
    R"(</a:solidFill><a:ln w="25400"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></a:ln>)"
    R"(</xdr:spPr><xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="1400")"
    R"( b="1"><a:latin typeface="Georgia"/></a:rPr><a:t>Total</a:t></a:r></a:p><a:p><a:r>)"
    R"(<a:rPr lang="en-US" sz="1100"/><a:t>due</a:t></a:r></a:p></xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor><xdr:twoCellAnchor>)" +
    Corner("from", 8, 0, 6, 0) + Corner("to", 10, 0, 9, 0) +
    R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="4" name="Round"/><xdr:cNvSpPr/>)"
    R"(</xdr:nvSpPr><xdr:spPr><a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom>)"
    R"(<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></xdr:spPr></xdr:sp>)"
    R"(<xdr:clientData/></xdr:twoCellAnchor>)";

// Data: texts under links to a web page (A1, with a tooltip), a place of the workbook (A2, with
// a tooltip), a file one folder up (A3) and a mail address (B5:C6); a hidden comment of B3 whose
// text has a bold run and a shown one of D8; the drawing. Other: one number.
// `anchors`: the anchors of Data's drawing (it also relates a GIF image as rId2).
std::vector<uint8_t> ObjectsPackage(const std::string& anchors = kAnchors) {
  const std::string data = Worksheet(
      "<sheetData><row r=\"1\">" + TextCell("A1", "web") + "</row><row r=\"2\">" +
      TextCell("A2", "inside") + "</row><row r=\"3\">" + TextCell("A3", "file") +
      "</row><row r=\"5\">" + TextCell("B5", "mail") + "</row></sheetData>" +
      R"(<hyperlinks><hyperlink ref="A1" r:id="rId1" tooltip="Go there" display="web"/>)"
      R"(<hyperlink ref="A2" location="Other!B2" tooltip="Jump"/>)"
      R"(<hyperlink ref="A3" r:id="rId5"/><hyperlink ref="B5:C6" r:id="rId6"/></hyperlinks>)"
      R"(<drawing r:id="rId2"/><legacyDrawing r:id="rId3"/>)");
  const std::string other =
      Worksheet(R"(<sheetData><row r="2"><c r="B2"><v>42</v></c></row></sheetData>)");
  const std::string comments =
      kDecl + R"(<comments xmlns=")" + kMain +
      R"("><authors><author>Ann</author><author>Bob</author></authors><commentList>)"
      R"(<comment ref="B3" authorId="0"><text><r><rPr><b/><sz val="9"/><rFont val="Tahoma"/>)"
      R"(</rPr><t>Ann:</t></r><r><rPr><sz val="9"/><rFont val="Tahoma"/></rPr>)"
      R"(<t xml:space="preserve"> check this</t></r></text></comment>)"
      R"(<comment ref="D8" authorId="1"><text><t>Shown note</t></text></comment>)"
      R"(</commentList></comments>)";
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
      R"( xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit">)"
      R"(<o:idmap v:ext="edit" data="1"/></o:shapelayout><v:shapetype id="_x0000_t202")"
      R"( coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">)"
      R"(<v:stroke joinstyle="miter"/><v:path gradientshapeok="t" o:connecttype="rect"/>)"
      R"(</v:shapetype>)" +
      NoteShape(1025, 2, 1, "2, 15, 1, 10, 4, 15, 5, 4", false) +
      NoteShape(1026, 7, 3, "4, 10, 7, 5, 6, 10, 11, 5", true) + "</xml>";
  const std::string drawing = package_drawing::DrawingPart(anchors);
  const std::string types = package_drawing::ContentTypes(
      R"(<Default Extension="png" ContentType="image/png"/>)"
      R"(<Default Extension="gif" ContentType="image/gif"/>)"
      R"(<Default Extension="vml" ContentType=")" +
      kCt + R"(vmlDrawing"/>)" + Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/worksheets/sheet2.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml", kCt + "spreadsheetml.styles+xml") +
      Override("/xl/comments1.xml", kCt + "spreadsheetml.comments+xml") +
      Override("/xl/drawings/drawing1.xml", kCt + "drawing+xml"));
  const std::string workbook =
      package_drawing::DataWorkbookPart(R"(<sheet name="Other" sheetId="2" r:id="rId2"/>)");
  const auto external = [](const std::string& id, const std::string& target) {
    return R"(<Relationship Id=")" + id + R"(" Type=")" + RelType("hyperlink") + R"(" Target=")" +
           target + R"(" TargetMode="External"/>)";
  };
  return Zip(
      {{"[Content_Types].xml", types},
       {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
       {"xl/workbook.xml", workbook},
       {"xl/_rels/workbook.xml.rels",
        Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
             Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
             Rel("rId3", RelType("styles"), "styles.xml"))},
       {"xl/styles.xml", StylesPart("")},
       {"xl/worksheets/sheet1.xml", data},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        Rels(external("rId1", "https://example.com/a?b=1&amp;c=2") +
             Rel("rId2", RelType("drawing"), "../drawings/drawing1.xml") +
             Rel("rId3", RelType("vmlDrawing"), "../drawings/vmlDrawing1.vml") +
             Rel("rId4", RelType("comments"), "../comments1.xml") +
             external("rId5", "../docs/report.xlsx") + external("rId6", "mailto:ann@example.com"))},
       {"xl/worksheets/sheet2.xml", other},
       {"xl/comments1.xml", comments},
       {"xl/drawings/vmlDrawing1.vml", vml},
       {"xl/drawings/drawing1.xml", drawing},
       {"xl/drawings/_rels/drawing1.xml.rels",
        Rels(Rel("rId1", RelType("image"), "../media/image1.png"))},
       {"xl/media/image1.png", kOnePixelPng}});
}

using file_streams::Open;
using file_streams::SaveAs;

TSheet& Sheet(TXlsFile& file, int32_t index) {
  return *file.Get_Workbook().Get_Sheets().Get_Item(index);
}

std::string Utf8(const UString& text) { return rtl::ToUtf8(text); }

// Each link of the sheet's records: its cells, target, place, tooltip and text.
std::vector<std::string> Links(const TSheet& sheet) {
  std::vector<std::string> links;
  for (const THyperlinkInfo& link : THyperlinkReader::ReadAll(sheet.HLinks)) {
    const TXlsCellRange& r = link.Range;
    links.push_back(std::to_string(r.Top) + "," + std::to_string(r.Left) + ":" +
                    std::to_string(r.Bottom) + "," + std::to_string(r.Right) + " " +
                    Utf8(link.Target) + " #" + Utf8(link.Location) + " tip " + Utf8(link.Tooltip) +
                    " text " + Utf8(link.Display));
  }
  return links;
}

const std::vector<std::string> kLinksAsKept = {
    "0,0:0,0 https://example.com/a?b=1&c=2 # tip Go there text web",
    "1,0:1,0  #Other!B2 tip Jump text ",
    "2,0:2,0 ..\\docs\\report.xlsx # tip  text ",
    "4,1:5,2 mailto:ann@example.com # tip  text ",
};

// Links of every kind come back from the XLS copy; a link the model holds joins them, one over
// a cell a kept link covers is left out (the cell keeps the kept one), and the workbook saved
// holds what it held: its own link only, and a package save after it writes each kept link once.
TEST(XlsFilePackageObjectsToXls, HyperlinksOfEveryKindReachTheXlsCopy) {
  TXlsFile file;
  Open(file, ObjectsPackage());
  TSheet& data = Sheet(file, 0);
  const auto modelLink = [](int32_t row, int32_t col, const char16_t* url) {
    THyperlinkInfo link;
    link.Range = TXlsCellRange::Create(row, col, row, col);
    link.Target = url;
    return link;
  };
  for (const auto& link :
       {modelLink(0, 0, u"https://example.com/model"), modelLink(9, 0, u"https://example.com/own")})
    for (auto& record : THyperlinkWriter::Records(link)) data.HLinks.Add(std::move(record));
  const int32_t recordsBefore = data.HLinks.Get_Count();

  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  std::vector<std::string> expected = {"9,0:9,0 https://example.com/own # tip  text "};
  expected.insert(expected.end(), kLinksAsKept.begin(), kLinksAsKept.end());
  EXPECT_EQ(Links(Sheet(copy, 0)), expected);
  EXPECT_EQ(data.HLinks.Get_Count(), recordsBefore);

  const std::string sheetXml =
      package_parts::PartText(SaveAs(file, TFileFormats::Xlsx), u"xl/worksheets/sheet1.xml");
  size_t count = 0;
  for (size_t at = sheetXml.find("<hyperlink "); at != std::string::npos;
       at = sheetXml.find("<hyperlink ", at + 1))
    ++count;
  EXPECT_EQ(count, 5u) << sheetXml;
}

// Rows inserted above the links before the save: the XLS copy's links stand where the cells went.
TEST(XlsFilePackageObjectsToXls, HyperlinksFollowEditsIntoTheXlsCopy) {
  TXlsFile file;
  Open(file, ObjectsPackage());
  file.Get_Workbook().InsertAndCopyRange(
      0, TXlsCellRange::Create(0, 0, 1, TVzConsts::Get_Max_Columns()), 0, 0, 1, 0, 0, 2);
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  std::vector<std::string> links = Links(Sheet(copy, 0));
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[0].substr(0, 8), "2,0:2,0 ");
  EXPECT_EQ(links[3].substr(0, 8), "6,1:7,2 ");
}

// Links past the XLS grid: one starting there is left out, one reaching into it is cut to it;
// the others stay.
TEST(XlsFilePackageObjectsToXls, HyperlinksPastTheGridAreCutOrLeftOut) {
  TXlsFile file;
  Open(file, package_parts::WithParts(
                 ObjectsPackage(),
                 {{u"xl/worksheets/sheet1.xml",
                   Worksheet(R"(<sheetData/><hyperlinks><hyperlink ref="IW1" location="Other!A1"/>)"
                             R"(<hyperlink ref="IU2:IX3" location="Other!A2"/>)"
                             R"(<hyperlink ref="A4" location="Other!A3"/></hyperlinks>)")}}));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  EXPECT_EQ(Links(Sheet(copy, 0)), (std::vector<std::string>{"1,254:2,255  #Other!A2 tip  text ",
                                                             "3,0:3,0  #Other!A3 tip  text "}));
}

// The records a link is written as, for what cannot be stated: no target or place, a record
// longer than one BIFF8 record holds, a path with characters outside ASCII (its UTF-16 form).
TEST(XlsFilePackageObjectsToXls, HyperlinkRecordsRoundTripOrAreLeftOut) {
  struct TCase {
    const char* what;
    UString target, location, tooltip;
    size_t records;  // 0: left out
  };
  const std::vector<TCase> cases = {
      {"nothing to point at", u"", u"", u"tip", 0},
      {"a URL too long for one record", UString(5000, u'x').insert(0, u"https://"), u"", u"", 0},
      {"a tooltip too long is dropped alone", u"https://example.com/", u"", UString(5000, u't'), 1},
      {"a path outside ASCII", u"..\\..\\Bücher\\März.xlsx", u"", u"", 1},
      {"a drive path with a place", u"C:\\data\\book.xls", u"Sheet1!A1", u"", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    THyperlinkInfo link;
    link.Range = TXlsCellRange::Create(3, 2, 4, 2);
    link.Target = c.target;
    link.Location = c.location;
    link.Tooltip = c.tooltip;
    const auto records = THyperlinkWriter::Records(link);
    ASSERT_EQ(records.size(), c.records);
    if (records.empty()) continue;
    THyperlinkInfo back;
    ASSERT_TRUE(THyperlinkReader::ReadLink(records[0]->Data, back));
    EXPECT_EQ(back.Range, link.Range);
    EXPECT_EQ(back.Target, c.target);
    EXPECT_EQ(back.Location, c.location);
  }
}

// Each comment of the sheet's records: cell, author, shown or hidden, text, each run's first
// character with its font's name, size and boldness, and the box's corners (column, row).
std::vector<std::string> Comments(TXlsFile& file, const TSheet& sheet) {
  std::vector<std::string> comments;
  const TFontRecordList& fonts = file.Get_Workbook().Get_Globals().Formats.Fonts;
  for (const TCommentInfo& c : TCommentReader::ReadAll(sheet)) {
    std::string line = std::to_string(c.Row) + "," + std::to_string(c.Col) + " " + Utf8(c.Author) +
                       (c.Shown ? " shown" : " hidden") + " '" + Utf8(c.Text) + "'";
    for (const TCommentRun& run : c.Runs) {
      const TVzFont font = fonts.GetFont(run.FontIndex);
      line += " " + std::to_string(run.FirstChar) + ":" + Utf8(font.Name) + "/" +
              std::to_string(font.Size20 / 20) +
              (font.Style.Has(TVzFontStyle::Bold) ? "/bold" : "");
    }
    if (c.HasBox)
      line += " box " + std::to_string(c.Box.Col1) + "," + std::to_string(c.Box.Row1) + "-" +
              std::to_string(c.Box.Col2) + "," + std::to_string(c.Box.Row2);
    comments.push_back(line);
  }
  return comments;
}

// The comments come back from the XLS copy with author, text and its runs' fonts, shown flag and
// box; a note the model holds on another cell stays, one on a cell a kept comment names is left
// out. The workbook keeps its own notes, drawing and fonts.
TEST(XlsFilePackageObjectsToXls, CommentsReachTheXlsCopyWithTheirBoxes) {
  TXlsFile file;
  Open(file, ObjectsPackage());
  TSheet& data = Sheet(file, 0);
  TSheet::TNewComment own{12, 0, u"Own note", u"Cy"};
  TSheet::TNewComment clash{2, 1, u"Model note on B3", u"Cy"};
  ASSERT_EQ(data.AddComments({own, clash}), 2);
  const int32_t fontsBefore = file.Get_Workbook().Get_Globals().Formats.Fonts.Get_Count();
  const std::vector<std::string> before = Comments(file, data);

  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  EXPECT_EQ(Comments(copy, Sheet(copy, 0)),
            (std::vector<std::string>{
                "12,0 Cy hidden 'Own note' 0:Calibri/11 box 1,11-4,15",
                "2,1 Ann hidden 'Ann: check this' 0:Tahoma/9/bold 4:Tahoma/9 box 2,1-4,5",
                "7,3 Bob shown 'Shown note' 0:Calibri/11 box 4,7-6,11",
            }));
  EXPECT_EQ(Comments(file, data), before);
  EXPECT_EQ(file.Get_Workbook().Get_Globals().Formats.Fonts.Get_Count(), fontsBefore);
  // Saved again, the XLS copy keeps them.
  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  EXPECT_EQ(Comments(again, Sheet(again, 0)), Comments(copy, Sheet(copy, 0)));
}

// A box's place, fill and text alignment come from its legacy-drawing shape: the anchor's
// corners with their offsets inside the cells (pixels become 1/1024 of the column's width and
// 1/256 of the row's height), else the place and size the shape's style sets; the fill colour;
// the alignment of the client data or of the text box's paragraph. The XLS copy's package copy
// writes them again.
TEST(XlsFilePackageObjectsToXls, CommentBoxesKeepTheirOffsetsFillAndAlignment) {
  const auto shape = [](int row, int col, const std::string& style, const std::string& fill,
                        const std::string& inside) {
    return R"(<v:shape type="#_x0000_t202" style="position:absolute;)" + style +
           R"(" fillcolor=")" + fill + R"(" o:insetmode="auto">)" + inside + "<x:Row>" +
           std::to_string(row) + "</x:Row><x:Column>" + std::to_string(col) +
           "</x:Column></x:ClientData></v:shape>";
  };
  // The box of D8 placed by the style `style` alone.
  const auto vml = [&](const std::string& style) {
    return R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
           R"( xmlns:x="urn:schemas-microsoft-com:office:excel">)" +
           shape(2, 1, "width:100pt;height:60pt", "#ccffcc [42]",
                 R"(<v:textbox><div style="text-align:left"></div></v:textbox>)"
                 R"(<x:ClientData ObjectType="Note"><x:Anchor>2, 20, 1, 5, 4, 32, 6, 10</x:Anchor>)"
                 R"(<x:TextHAlign>Center</x:TextHAlign><x:TextVAlign>Bottom</x:TextVAlign>)") +
           shape(7, 3, style, "red",
                 R"(<v:textbox><div style="text-align:right"></div></v:textbox>)"
                 R"(<x:ClientData ObjectType="Note">)") +
           "</xml>";
  };
  // Each comment's box in the XLS copy: corners (column/offset, row/offset), fill, alignment.
  const auto boxesOf = [](TXlsFile& copy) {
    std::vector<std::string> boxes;
    for (const TCommentInfo& c : TCommentReader::ReadAll(Sheet(copy, 0))) {
      char fill[16];
      std::snprintf(fill, sizeof fill, "%06llx", static_cast<unsigned long long>(c.FillColor));
      const TCommentBox& b = c.Box;
      boxes.push_back(
          std::to_string(c.Row) + "," + std::to_string(c.Col) + " " + std::to_string(b.Col1) + "/" +
          std::to_string(b.Dx1) + "," + std::to_string(b.Row1) + "/" + std::to_string(b.Dy1) + "-" +
          std::to_string(b.Col2) + "/" + std::to_string(b.Dx2) + "," + std::to_string(b.Row2) +
          "/" + std::to_string(b.Dy2) + " fill " + fill + " align " +
          std::to_string(c.HorizontalAlignment) + "," + std::to_string(c.VerticalAlignment));
    }
    return boxes;
  };
  TXlsFile file;
  Open(file,
       package_parts::WithParts(
           ObjectsPackage(), {{u"xl/drawings/vmlDrawing1.vml",
                               vml("margin-left:96pt;margin-top:30pt;width:72pt;height:45pt")}}));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  const std::vector<std::string> boxes = boxesOf(copy);
  // Rows 17 pixels high here: the style's 40 pixels from the top end 6 into row 2, its 60 high
  // box 15 into row 5; its 128 pixels from the left stand at the start of C.
  EXPECT_EQ(boxes, (std::vector<std::string>{"2,1 2/320,1/75-4/512,6/150 fill ccffcc align 2,3",
                                             "7,3 2/0,2/90-3/512,5/225 fill ff0000 align 3,1"}));

  const std::string again =
      package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/vmlDrawing1.vml");
  for (const char* carried :
       {"fillcolor=\"#ccffcc\"",
        "<x:TextHAlign>Center</x:TextHAlign><x:TextVAlign>Bottom</x:TextVAlign>",
        "fillcolor=\"#ff0000\"", "<x:TextHAlign>Right</x:TextHAlign>"})
    EXPECT_NE(again.find(carried), std::string::npos) << carried << " in " << again;
  // The anchor comes back to within a pixel: offsets go to parts of a cell and back, each way
  // rounded down.
  const size_t anchorAt = again.find("<x:Anchor>");
  ASSERT_NE(anchorAt, std::string::npos);
  std::vector<int> anchor;
  std::stringstream numbers(
      again.substr(anchorAt + 10, again.find('<', anchorAt + 10) - anchorAt - 10));
  for (std::string number; std::getline(numbers, number, ',');) anchor.push_back(std::stoi(number));
  const std::vector<int> expected = {2, 20, 1, 5, 4, 32, 6, 10};
  ASSERT_EQ(anchor.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(anchor[i], expected[i], i % 2 ? 1 : 0) << i;

  // A size without a place: the box starts where a new comment's does, 15 pixels into the
  // column right of the cell and 10 into the row above it.
  TXlsFile sized;
  Open(sized, package_parts::WithParts(ObjectsPackage(), {{u"xl/drawings/vmlDrawing1.vml",
                                                           vml("width:72pt;height:45pt")}}));
  TXlsFile sizedCopy;
  Open(sizedCopy, SaveAs(sized, TFileFormats::Xls));
  EXPECT_EQ(boxesOf(sizedCopy).at(1), "7,3 4/240,6/150-5/752,10/30 fill ff0000 align 3,1");
}

// An RGB colour as six hexadecimal digits; "-" for none.
std::string HexColour(int64_t rgb) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%06llx", static_cast<unsigned long long>(rgb));
  return rgb < 0 ? std::string("-") : std::string(hex);
}

// A shadow's kind other than a single one: a double one's second colour and offset, a
// perspective one's matrix and origin, an embossed one's second colour.
std::string DescribeShadowKind(const TDrawingShapeInfo& s) {
  std::string text;
  if (s.ShadowType == 1)
    text = " double " + HexColour(s.ShadowHighlight) + " " + std::to_string(s.ShadowSecondOffsetX) +
           "," + std::to_string(s.ShadowSecondOffsetY);
  if (s.ShadowType == 2) {
    text = " perspective";
    for (const int32_t m : s.ShadowMatrix) text += " " + std::to_string(m);
    text += " from " + std::to_string(s.ShadowOriginX) + "," + std::to_string(s.ShadowOriginY);
  }
  if (s.ShadowType == 5) text = " emboss " + HexColour(s.ShadowHighlight);
  if (s.ShadowType != 0 && text.empty()) text = " kind " + std::to_string(s.ShadowType);
  return text;
}

// How a comment's box is drawn in the records, as TCommentReader reads it back: fill (kind,
// colours, angle, focus, box, stops, picture), line, shadow and margins.
std::string DescribeLook(const TCommentInfo& c) {
  const TDrawingShapeInfo& s = c.Look;
  std::string text = s.NoFill ? "nofill"
                              : "fill " + std::to_string(s.FillType) + " " +
                                    HexColour(c.FillColor) + " " + HexColour(s.FillBackColor);
  if (s.FillAngle != 0) text += " angle " + std::to_string(s.FillAngle / 65536);
  if (s.FillFocus != 0) text += " focus " + std::to_string(s.FillFocus);
  if (s.FillType == 5)
    text += " to " + std::to_string(s.FillToBox[0]) + "," + std::to_string(s.FillToBox[1]) + "," +
            std::to_string(s.FillToBox[2]) + "," + std::to_string(s.FillToBox[3]);
  for (const auto& [colour, at] : s.ShadeColors)
    text += " " + HexColour(colour) + "@" + std::to_string(at);
  if (s.FillBackOpacity < 65536) text += " backopacity " + std::to_string(s.FillBackOpacity);
  if (s.FillBlip != 0) text += " picture";
  text += s.NoLine ? "; noline"
                   : "; line " + HexColour(s.LineColor) + " " + std::to_string(s.LineWidth) +
                         " dash " + std::to_string(s.LineDashing);
  text += s.Shadowed
              ? "; shadow " + HexColour(s.ShadowColor) + " " + std::to_string(s.ShadowOffsetX) +
                    "," + std::to_string(s.ShadowOffsetY) + (s.ShadowObscured ? " obscured" : "") +
                    (s.ShadowOpacity < 65536 ? " " + std::to_string(s.ShadowOpacity) : "") +
                    DescribeShadowKind(s)
              : "; noshadow";
  text += s.AutoTextMargins
              ? "; auto"
              : "; margins " + std::to_string(s.TextMargins[0]) + "," +
                    std::to_string(s.TextMargins[1]) + "," + std::to_string(s.TextMargins[2]) +
                    "," + std::to_string(s.TextMargins[3]);
  return text;
}

// What LibreOffice shows of the first comment of each XLS file of `copies`: its fill (kind and
// colour) and line (kind and colour), a line each; empty without python, "NO-SOFFICE" without
// LibreOffice. It draws no shadow of a comment.
std::string LibreOfficeCommentLooks(const std::vector<std::vector<uint8_t>>& copies) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) return "";
  std::vector<std::string> paths;
  for (const std::vector<uint8_t>& bytes : copies) {
    paths.push_back(testing_paths::UniqueTempPath("quorvex_note_look_lo", ".xls").string());
    rtl::TFileStream(paths.back(), rtl::TFileStream::Mode::Create).Write(bytes);
  }
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertEachScript("ods", R"PY(
import xml.etree.ElementTree as ET
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
S = '{urn:oasis:names:tc:opendocument:xmlns:style:1.0}'
O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
SVG = '{urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0}'
for name in converted:
    if not os.path.exists(name):
        print('not converted'); continue
    content = ET.fromstring(zipfile.ZipFile(name).read('content.xml'))
    props = {st.get(S + 'name'): st.find(S + 'graphic-properties') for st in content.iter(S + 'style')}
    for note in content.iter(O + 'annotation'):
        gp = props.get(note.get(D + 'style-name'))
        if gp is None:
            print('none'); break
        print(' '.join(str(gp.get(k)) for k in (D + 'fill', D + 'fill-color', D + 'stroke', SVG + 'stroke-color')))
        break
)PY"),
                               paths);
  for (const std::string& path : paths) fs::remove(path);
  return shown;
}

// The shadow properties (0x0200 to 0x0211, hexadecimal ids without their flags, signed values)
// of each shape of the first sheet's drawing that has any, a line each, as an independent walk of
// the XLS file's records reads them.
constexpr const char* kWalkShadowProperties = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, bofs, drawing, last = 0, 0, b'', None
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        bofs += 1
    if bofs == 2 and (rid == 0x00EC or (rid == 0x003C and last == 0x00EC)):
        drawing += body
    if rid != 0x003C:
        last = rid
p = 0
while p + 8 <= len(drawing):
    vi, t, n = struct.unpack_from('<HHI', drawing, p)
    if t == 0xF00B:
        found = []
        for k in range(vi >> 4):
            opid, value = struct.unpack_from('<Hi', drawing, p + 8 + 6 * k)
            if 0x0200 <= opid & 0x3FFF <= 0x0211:
                found.append('%x=%d' % (opid & 0x3FFF, value))
        if found:
            print(' '.join(sorted(found)))
    p += 8 if vi & 15 == 15 else 8 + n
)PY";

// A box's look comes from its legacy-drawing shape: a gradient along an angle (with its focus
// and every stop) or out from a box, a picture fill through the store, no fill; the line's
// colour, weight and dash, or none; the shadow on (with colour, offset and opacity) or off, as
// it is without a shadow element; margins of its own. The XLS copy's package copy writes them
// into its legacy drawing again.
TEST(XlsFilePackageObjectsToXls, CommentBoxesKeepTheirFillLineShadowAndMargins) {
  struct TCase {
    const char* what;
    std::string attributes, inside;  // of B3's note shape
    std::string look;                // DescribeLook of the XLS copy
    std::vector<std::string> again;  // in the legacy drawing of its package copy
  };
  const std::string shadow = R"(<v:shadow on="t" color="black" obscured="t"/>)";
  const std::vector<TCase> cases = {
      {"a new note's look",
       R"(fillcolor="#ffffe1" o:insetmode="auto")",
       R"(<v:fill color2="#ffffe1"/>)" + shadow,
       "fill 0 ffffe1 -; line - 0 dash 0; shadow 000000 25400,25400 obscured; auto",
       {R"(<v:shadow on="t" color="black" obscured="t"/>)", R"(o:insetmode="auto")"}},
      {"no shadow element",
       R"(fillcolor="#ffffe1")",
       R"(<v:fill color2="#ffffe1"/>)",
       "fill 0 ffffe1 -; line - 0 dash 0; noshadow; auto",
       {R"(<v:fill color2="#ffffe1"/><v:path)"}},
      {"a gradient along an angle with stops",
       R"(fillcolor="red")",
       R"(<v:fill color2="#0000ff" angle="-45" focus="100%" type="gradient")"
       R"( colors="0 #ff0000;.5 #00ff00;1 #0000ff"/>)",
       "fill 7 ff0000 0000ff angle -45 focus 100 ff0000@0 00ff00@32768 0000ff@65536; line - 0 "
       "dash 0; noshadow; auto",
       {R"(color2="#0000ff" angle="-45" focus="100%")",
        R"(colors="0f #ff0000;32768f #00ff00;1 #0000ff" type="gradient")"}},
      {"a gradient out from a box",
       R"(fillcolor="yellow")",
       R"(<v:fill color2="blue" type="gradientRadial" focusposition=".25,.5" focussize="0.5,0"/>)",
       "fill 5 ffff00 0000ff to 16384,32768,49152,32768; line - 0 dash 0; noshadow; auto",
       {R"(focusposition="16384f,32768f" focussize="32768f,0f" type="gradientRadial")"}},
      {"a picture fill",
       R"(fillcolor="#ffffe1")",
       R"(<v:fill o:relid="rId1" type="frame"/>)",
       "fill 3 ffffe1 - picture; line - 0 dash 0; noshadow; auto",
       {}},
      {"a line's colour, weight and dash",
       R"(strokecolor="#00ff00" strokeweight="2pt")",
       R"(<v:stroke dashstyle="longdashdot"/>)",
       "fill 0 - -; line 00ff00 25400 dash 9; noshadow; auto",
       {R"(strokecolor="#00ff00" strokeweight="2pt")", R"(<v:stroke dashstyle="longdashdot"/>)"}},
      {"no fill and no line",
       R"(filled="f" stroked="f" fillcolor="red")",
       shadow,
       "nofill; noline; shadow 000000 25400,25400 obscured; auto",
       {R"(filled="f")", R"(stroked="f")"}},
      {"a shadow's colour, offset and opacity",
       "",
       R"(<v:shadow on="t" color="#808080" offset="3pt,-1pt" opacity=".5"/>)",
       "fill 0 - -; line - 0 dash 0; shadow 808080 38100,-12700 32768; auto",
       {R"(<v:shadow on="t" color="#808080" offset="3pt,-1pt" opacity="32768f"/>)"}},
      {"a shadow turned off",
       "",
       R"(<v:shadow on="f" color="black" obscured="t"/>)",
       "fill 0 - -; line - 0 dash 0; noshadow; auto",
       {}},
      {"margins of its own",
       R"(o:insetmode="custom")",
       R"(<v:textbox inset="1mm,2pt,0,0.1in"><div style="text-align:left"></div></v:textbox>)",
       "fill 0 - -; line - 0 dash 0; noshadow; margins 36000,25400,0,91440",
       {R"(o:insetmode="custom")", R"(<v:textbox inset="2.83pt,2pt,0pt,7.20pt"/>)"}},
      {"margins left to the program",
       R"(o:insetmode="auto")",
       R"(<v:textbox inset="1mm,2pt,0,0.1in"/>)",
       "fill 0 - -; line - 0 dash 0; noshadow; auto",
       {}},
      {"a gradient's second opacity",
       R"(fillcolor="red")",
       R"(<v:fill color2="blue" opacity2=".25" type="gradient"/>)",
       "fill 7 ff0000 0000ff backopacity 16384; line - 0 dash 0; noshadow; auto",
       {R"(opacity2="16384f")"}},
      {"a double shadow",
       "",
       R"(<v:shadow on="t" type="double" color="#808080" color2="red" offset2="-2pt,-3pt"/>)",
       "fill 0 - -; line - 0 dash 0; shadow 808080 25400,25400 double ff0000 -25400,-38100; auto",
       {R"(type="double" color2="#ff0000" offset2="-2pt,-3pt")"}},
      {"a perspective shadow with its matrix and origin",
       "",
       R"(<v:shadow on="t" type="perspective" color="black" opacity=".5" origin="-.5,.25")"
       R"( matrix="1.5,-.5,,32768f,-1f,2f" offset="-6pt,3pt"/>)",
       "fill 0 - -; line - 0 dash 0; shadow 000000 -76200,38100 32768 perspective 98304 -32768 "
       "0 32768 -1 2 from -32768,16384; auto",
       {R"(type="perspective" matrix="98304f,-32768f,0,32768f,-1f,2f" origin="-32768f,16384f")"}},
      {"a perspective shadow without a matrix",
       "",
       R"(<v:shadow on="t" type="perspective"/>)",
       "fill 0 - -; line - 0 dash 0; shadow 000000 25400,25400 perspective 65536 0 0 65536 0 0 "
       "from 0,0; auto",
       {R"(<v:shadow on="t" color="black" type="perspective"/>)"}},
      {"an embossed shadow",
       "",
       R"(<v:shadow on="t" type="emboss" color="#404040" color2="white"/>)",
       "fill 0 - -; line - 0 dash 0; shadow 404040 25400,25400 emboss ffffff; auto",
       {R"(<v:shadow on="t" color="#404040" type="emboss" color2="#ffffff"/>)"}},
      {"a shadow of a kind not known",
       "",
       R"(<v:shadow on="t" type="sideways" matrix="2,,,2"/>)",
       "fill 0 - -; line - 0 dash 0; shadow 000000 25400,25400; auto",
       {R"(<v:shadow on="t" color="black"/>)"}},
  };
  // The shadow properties of the kinds other than single, as kWalkShadowProperties reads them.
  const std::map<std::string, std::string> shadowWalks = {
      {"a double shadow", "200=1 201=8421504 202=255 207=-25400 208=-38100"},
      {"a perspective shadow with its matrix and origin",
       "200=2 201=0 204=32768 205=-76200 206=38100 209=98304 20a=-32768 20b=0 20c=32768 20d=-1 "
       "20e=2 210=-32768 211=16384"},
      {"an embossed shadow", "200=5 201=4210752 202=16777215"},
  };
  std::vector<std::vector<uint8_t>> xlsCopies;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string vml =
        R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
        R"( xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shape type="#_x0000_t202")"
        R"( style="position:absolute;width:100pt;height:60pt" )" +
        c.attributes + ">" + c.inside +
        R"(<x:ClientData ObjectType="Note"><x:Anchor>2, 15, 1, 10, 4, 15, 5, 4</x:Anchor>)"
        R"(<x:Row>2</x:Row><x:Column>1</x:Column></x:ClientData></v:shape></xml>)";
    TXlsFile file;
    Open(file,
         package_parts::WithParts(ObjectsPackage(),
                                  {{u"xl/drawings/vmlDrawing1.vml", vml},
                                   {u"xl/drawings/_rels/vmlDrawing1.vml.rels",
                                    Rels(Rel("rId1", RelType("image"), "../media/image1.png"))}}));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    const std::vector<TCommentInfo> comments = TCommentReader::ReadAll(Sheet(copy, 0));
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(DescribeLook(comments[0]), c.look);
    const std::string again =
        package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/vmlDrawing1.vml");
    for (const std::string& carried : c.again)
      EXPECT_NE(again.find(carried), std::string::npos) << carried << " in " << again;
    xlsCopies.push_back(SaveAs(file, TFileFormats::Xls));
    const auto walk = shadowWalks.find(c.what);
    if (const std::string olefile = testing_paths::PythonWith("olefile");
        walk != shadowWalks.end() && !olefile.empty()) {
      const fs::path path = testing_paths::UniqueTempPath("quorvex_note_shadow", ".xls");
      rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xlsCopies.back());
      const std::string walked =
          testing_paths::RunPython(olefile, kWalkShadowProperties, {path.string()});
      fs::remove(path);
      EXPECT_NE(walked.find(walk->second + "\n"), std::string::npos) << walked;
    }
  }
  // LibreOffice draws the gradients (one from a box as a picture), the picture fill, no fill,
  // and the line's colour and dash or none; a system colour is its own tooltip colour.
  const std::string shown = LibreOfficeCommentLooks(xlsCopies);
  if (shown.empty()) {
    std::cout << "python3 is not installed: LibreOffice's view is not checked\n";
  } else if (shown == "NO-SOFFICE\n") {
    std::cout << "LibreOffice (soffice) is not installed: its view is not checked\n";
  } else {
    const std::string plain = "solid #ffffc0 solid #000000\n";
    EXPECT_EQ(shown,
              "solid #ffffe1 solid #000000\nsolid #ffffe1 solid #000000\n"
              "gradient #ff0000 solid #000000\nbitmap #ffff00 solid #000000\n"
              "bitmap #ffffe1 solid #000000\nsolid #ffffc0 dash #00ff00\n"
              "none #ffffc0 none None\n" +
                  plain + plain + plain + plain + "gradient #ff0000 solid #000000\n" + plain +
                  plain + plain + plain + plain);
  }
  // The picture fill's image is in the store once, beside the drawing's picture.
  TXlsFile file;
  Open(
      file,
      package_parts::WithParts(
          ObjectsPackage(),
          {{u"xl/drawings/vmlDrawing1.vml",
            R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
            R"( xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shape type="#_x0000_t202">)"
            R"(<v:fill o:relid="rId1" type="frame"/><x:ClientData ObjectType="Note">)"
            R"(<x:Anchor>2, 15, 1, 10, 4, 15, 5, 4</x:Anchor><x:Row>2</x:Row>)"
            R"(<x:Column>1</x:Column></x:ClientData></v:shape></xml>)"},
           {u"xl/drawings/_rels/vmlDrawing1.vml.rels",
            Rels(Rel("rId1", RelType("image"), "../media/image1.png"))}}));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  const auto store =
      TDrawingPictureReader::ReadStore(copy.Get_Workbook().Get_Globals().DrawingGroup);
  ASSERT_GE(store.size(), 1u);
  EXPECT_EQ(store[0].Image, std::vector<uint8_t>(kOnePixelPng.begin(), kOnePixelPng.end()));
}

// Each picture and shape of the sheet's drawing (comments' boxes left out): OfficeArt type, OBJ
// kind, corners (column/offset, row/offset), anchor flags, picture shown, fill and line.
std::vector<std::string> DrawingObjects(const TSheet& sheet) {
  std::vector<std::string> objects;
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(sheet.Drawing)) {
    if (s.ObjectKind == 0x19) continue;
    objects.push_back(
        "type " + std::to_string(s.ShapeType) + " kind " + std::to_string(s.ObjectKind) + " " +
        std::to_string(s.Col1) + "/" + std::to_string(s.Dx1) + "," + std::to_string(s.Row1) + "/" +
        std::to_string(s.Dy1) + "-" + std::to_string(s.Col2) + "/" + std::to_string(s.Dx2) + "," +
        std::to_string(s.Row2) + "/" + std::to_string(s.Dy2) + " flags " +
        std::to_string(s.AnchorFlags) + " picture " + std::to_string(s.BlipIndex) + " fill " +
        HexColour(s.FillColor) + (s.NoFill ? " none" : "") + " line " + HexColour(s.LineColor) +
        (s.NoLine ? " none" : "") + " width " + std::to_string(s.LineWidth) +
        (s.Text.empty() ? "" : " text '" + Utf8(s.Text) + "'"));
  }
  return objects;
}

// The picture and the shapes come back from the XLS copy in the drawing's order, with their
// anchors (offsets inside the cells by the sheet's column widths and row heights), the picture
// in the store once, and the shapes' fill, line and text. The workbook's own drawing group and
// drawing stay as they were, and the copy saved again keeps them all.
TEST(XlsFilePackageObjectsToXls, PicturesAndShapesReachTheXlsCopy) {
  TXlsFile file;
  Open(file, ObjectsPackage());
  TWorkbookGlobals& globals = file.Get_Workbook().Get_Globals();
  ASSERT_EQ(globals.DrawingGroup.Get_Count(), 0);

  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  EXPECT_EQ(globals.DrawingGroup.Get_Count(), 0);
  EXPECT_TRUE(Sheet(file, 0).Drawing.IsEmpty());
  const std::vector<std::string> expected = {
      "type 75 kind 8 4/0,1/0-6/512,5/150 flags 2 picture 1 fill - line - width 0",
      "type 1 kind 30 8/0,1/0-10/0,4/0 flags 0 picture 0 fill ff0000 line 0000ff width 25400 "
      "text 'Total\ndue'",
      "type 3 kind 30 8/0,6/0-10/0,9/0 flags 0 picture 0 fill 00ff00 line - none width 0",
  };
  EXPECT_EQ(DrawingObjects(Sheet(copy, 0)), expected);
  const auto store =
      TDrawingPictureReader::ReadStore(copy.Get_Workbook().Get_Globals().DrawingGroup);
  ASSERT_EQ(store.size(), 1u);
  EXPECT_EQ(store[0].BlipType, 0xF01Eu);
  EXPECT_EQ(store[0].Image, std::vector<uint8_t>(kOnePixelPng.begin(), kOnePixelPng.end()));

  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  EXPECT_EQ(DrawingObjects(Sheet(again, 0)), expected);
  EXPECT_EQ(Comments(again, Sheet(again, 0)).size(), 2u);
}

std::string Shape(const std::string& geometry, const std::string& properties = "") {
  return R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="9" name="S"/><xdr:cNvSpPr/></xdr:nvSpPr>)"
         R"(<xdr:spPr>)" +
         geometry + properties + R"(</xdr:spPr></xdr:sp><xdr:clientData/>)";
}

std::string TwoCells(const std::string& object, int col1, int row1, int col2, int row2) {
  return "<xdr:twoCellAnchor>" + Corner("from", col1, 0, row1, 0) + Corner("to", col2, 0, row2, 0) +
         object + "</xdr:twoCellAnchor>";
}

// What the records cannot hold is left out object by object, the rest of the drawing still
// reaching the XLS copy; a drawing that does not read leaves the drawing out and the save goes
// on.
TEST(XlsFilePackageObjectsToXls, DrawingObjectsTheRecordsCannotHoldAreLeftOutOneByOne) {
  const std::string rect = R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)";
  struct TCase {
    const char* what;
    std::string anchors;
    std::vector<std::string> objects;
  };
  const std::vector<TCase> cases = {
      {"a picture of an image the store does not hold",
       TwoCells(R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="P"/><xdr:cNvPicPr/></xdr:nvPicPr>)"
                R"(<xdr:blipFill><a:blip r:embed="rId2"/></xdr:blipFill><xdr:spPr/></xdr:pic>)"
                R"(<xdr:clientData/>)",
                1, 1, 3, 3) +
           TwoCells(Shape(rect), 1, 5, 2, 6),
       {"type 1 kind 30 1/0,5/0-2/0,6/0 flags 0 picture 0 fill - none line - none width 0"}},
      {"a free form of no path, an empty group and a graphic frame",
       TwoCells(Shape("<a:custGeom/>"), 1, 1, 2, 2) +
           TwoCells(R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="5" name="G"/>)"
                    R"(<xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr/></xdr:grpSp>)"
                    R"(<xdr:clientData/>)",
                    1, 3, 2, 4) +
           TwoCells(R"(<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id="6" name="F"/>)"
                    R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic/>)"
                    R"(</xdr:graphicFrame><xdr:clientData/>)",
                    1, 5, 2, 6) +
           TwoCells(
               Shape(R"(<a:prstGeom prst="triangle"/>)", "<a:noFill/><a:ln><a:noFill/></a:ln>"), 3,
               1, 4, 2),
       {"type 5 kind 30 3/0,1/0-4/0,2/0 flags 0 picture 0 fill - none line - none width 0"}},
      {"an object of no size, a one-cell and an absolute anchor",
       TwoCells(Shape(rect), 2, 2, 2, 2) + R"(<xdr:oneCellAnchor>)" + Corner("from", 1, 0, 1, 0) +
           R"(<xdr:ext cx="914400" cy="285750"/>)" + Shape(rect) + "</xdr:oneCellAnchor>" +
           R"(<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="304800" cy="95250"/>)" +
           Shape(R"(<a:prstGeom prst="ellipse"/>)") + "</xdr:absoluteAnchor>",
       {"type 1 kind 30 1/0,1/0-2/512,2/195 flags 2 picture 0 fill - none line - none width 0",
        "type 3 kind 30 0/0,0/0-0/512,0/150 flags 3 picture 0 fill - none line - none width 0"}},
      {"a drawing that is not well formed", "<xdr:twoCellAnchor><xdr:from>", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, ObjectsPackage(c.anchors));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(DrawingObjects(Sheet(copy, 0)), c.objects);
    EXPECT_EQ(Comments(copy, Sheet(copy, 0)).size(), 2u);
  }
}

// A shape of the drawing with an id and name of its own, `xfrm` giving its box, and `rest`
// after its geometry in its properties and after them (text).
std::string NamedShape(const std::string& element, int id, const std::string& name,
                       const std::string& xfrm, const std::string& geometry,
                       const std::string& properties = "", const std::string& after = "",
                       const std::string& nonVisual = "") {
  const std::string nv = element == "cxnSp" ? "nvCxnSpPr" : "nvSpPr";
  const std::string kind = element == "cxnSp" ? "cNvCxnSpPr" : "cNvSpPr";
  return "<xdr:" + element + "><xdr:" + nv + R"(><xdr:cNvPr id=")" + std::to_string(id) +
         R"(" name=")" + name + R"(" descr="About )" + name + R"("/><xdr:)" + kind + ">" +
         nonVisual + "</xdr:" + kind + "></xdr:" + nv + "><xdr:spPr>" + xfrm + geometry +
         properties + "</xdr:spPr>" + after + "</xdr:" + element + ">";
}

std::string Xfrm(int x, int y, int cx, int cy, const std::string& attributes = "") {
  return "<a:xfrm" + attributes + R"(><a:off x=")" + std::to_string(x) + R"(" y=")" +
         std::to_string(y) + R"("/><a:ext cx=")" + std::to_string(cx) + R"(" cy=")" +
         std::to_string(cy) + R"("/></a:xfrm>)";
}

// Shapes of every kind the records hold beyond plain presets: a rounded box (id 3) turned 30
// degrees and mirrored, its corner's adjust value set, its centred text red, its outline dashed;
// an ellipse (id 5) whose line says solid; a bent connector joining them, dashed, with a wide
// short arrowhead at its end; a group of a box and a dotted line with a narrow long arrowhead,
// and a group of one ellipse inside; a box turned a quarter; a picture with a dashed border.
const std::string kGeometryAnchors =
    TwoCells(
        NamedShape("sp", 3, "Rounded", Xfrm(0, 0, 1219200, 400050, R"( rot="1800000" flipH="1")"),
                   R"(<a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj" fmla="val 25000"/>)"
                   R"(</a:avLst></a:prstGeom>)",
                   R"(<a:ln w="25400"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill>)"
                   R"(<a:prstDash val="dash"/></a:ln>)",
                   R"(<xdr:txBody><a:bodyPr anchor="ctr"/><a:p><a:pPr algn="ctr"/><a:r>)"
                   R"(<a:rPr sz="1200"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"
                   R"(</a:rPr><a:t>Hi</a:t></a:r></a:p></xdr:txBody>)") +
            "<xdr:clientData/>",
        1, 1, 3, 3) +
    TwoCells(NamedShape("sp", 5, "Oval", Xfrm(0, 0, 1219200, 400050),
                        R"(<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom>)",
                        R"(<a:ln><a:prstDash val="solid"/></a:ln>)") +
                 "<xdr:clientData/>",
             6, 1, 8, 3) +
    TwoCells(NamedShape("cxnSp", 7, "Joint", Xfrm(0, 0, 1828800, 0),
                        R"(<a:prstGeom prst="bentConnector3"><a:avLst/></a:prstGeom>)",
                        R"(<a:ln w="12700"><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>)"
                        R"(<a:prstDash val="lgDashDot"/><a:tailEnd type="triangle" w="lg")"
                        R"( len="sm"/></a:ln>)",
                        "", R"(<a:stCxn id="3" idx="3"/><a:endCxn id="5" idx="1"/>)") +
                 "<xdr:clientData/>",
             3, 2, 6, 2) +
    TwoCells(R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="8" name="Team"/><xdr:cNvGrpSpPr/>)"
             R"(</xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800")"
             R"( cy="762000"/><a:chOff x="100" y="200"/><a:chExt cx="4000" cy="2000"/></a:xfrm>)"
             R"(</xdr:grpSpPr>)" +
                 NamedShape("sp", 9, "Inner box", Xfrm(100, 200, 2000, 1000),
                            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)") +
                 NamedShape("cxnSp", 10, "Inner line", Xfrm(2100, 1200, 2000, 1000),
                            R"(<a:prstGeom prst="line"><a:avLst/></a:prstGeom>)",
                            R"(<a:ln><a:solidFill><a:srgbClr val="000000"/></a:solidFill>)"
                            R"(<a:prstDash val="sysDot"/><a:headEnd type="oval" w="sm")"
                            R"( len="lg"/></a:ln>)") +
                 R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="11" name="Nested"/><xdr:cNvGrpSpPr/>)"
                 R"(</xdr:nvGrpSpPr><xdr:grpSpPr>)" +
                 Xfrm(100, 1200, 1000, 800) + "</xdr:grpSpPr>" +
                 NamedShape("sp", 12, "Deep", Xfrm(100, 1200, 1000, 800),
                            R"(<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom>)") +
                 "</xdr:grpSp></xdr:grpSp><xdr:clientData/>",
             1, 5, 3, 9) +
    TwoCells(NamedShape("sp", 13, "Quarter", Xfrm(0, 0, 1219200, 400050, R"( rot="5400000")"),
                        R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)") +
                 "<xdr:clientData/>",
             6, 6, 8, 8) +
    TwoCells(R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="14" name="Framed"/><xdr:cNvPicPr/>)"
             R"(</xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill><xdr:spPr>)" +
                 Xfrm(0, 0, 1219200, 400050) +
                 R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:ln w="19050">)"
                 R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"
                 R"(<a:prstDash val="dashDot"/></a:ln></xdr:spPr></xdr:pic><xdr:clientData/>)",
             10, 1, 12, 3);

// One line for a shape read back from the records and its members, indented by their depth:
// type, kind, name, description, rotation, flips, adjust values given, line dash, arrowheads
// (with their widths and lengths where not medium), child box.
void DescribeShape(const TDrawingShapeInfo& s, const std::string& indent,
                   std::vector<std::string>& lines) {
  std::string line = indent + "type " + std::to_string(s.ShapeType) + " kind " +
                     std::to_string(s.ObjectKind) + " '" + Utf8(s.Name) + "' '" +
                     Utf8(s.Description) + "'";
  if (s.Rotation != 0) line += " rot " + std::to_string(s.Rotation / 65536);
  if (s.FlipH) line += " flipH";
  if (s.FlipV) line += " flipV";
  for (size_t i = 0; i < s.Adjust.size(); ++i)
    if ((s.AdjustGiven >> i) & 1u)
      line += " adj" + std::to_string(i) + " " + std::to_string(s.Adjust[i]);
  if (s.LineDashing) line += " dash " + std::to_string(s.LineDashing);
  if (s.StartArrow || s.EndArrow)
    line += " arrows " + std::to_string(s.StartArrow) + "," + std::to_string(s.EndArrow);
  const std::array sizes = {s.StartArrowWidth, s.StartArrowLength, s.EndArrowWidth,
                            s.EndArrowLength};
  if (sizes != std::array{1, 1, 1, 1})
    line += " sizes " + std::to_string(sizes[0]) + "x" + std::to_string(sizes[1]) + "," +
            std::to_string(sizes[2]) + "x" + std::to_string(sizes[3]);
  if (!indent.empty())
    line += " at " + std::to_string(s.ChildLeft) + "," + std::to_string(s.ChildTop) + "-" +
            std::to_string(s.ChildRight) + "," + std::to_string(s.ChildBottom);
  if (s.IsGroup)
    line += " group " + std::to_string(s.GroupLeft) + "," + std::to_string(s.GroupTop) + "-" +
            std::to_string(s.GroupRight) + "," + std::to_string(s.GroupBottom);
  if (!s.Text.empty()) line += " text '" + Utf8(s.Text) + "'";
  lines.push_back(line);
  for (const TDrawingShapeInfo& m : s.Children) DescribeShape(m, indent + "  ", lines);
}

std::vector<std::string> DescribeShapes(const TSheet& sheet) {
  std::vector<std::string> lines;
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(sheet.Drawing))
    if (s.ObjectKind != 0x19) DescribeShape(s, "", lines);
  return lines;
}

// Adjust values, rotation, flips, names and descriptions, connectors with their arrowheads and
// the rule tying them to the shapes they join, and groups nested in groups reach the XLS copy;
// the text keeps its alignment and colour; a box turned a quarter keeps its place. The copy read
// again gives the same, and its package copy draws them so.
TEST(XlsFilePackageObjectsToXls, ShapeGeometryGroupsAndConnectorsReachTheXlsCopy) {
  TXlsFile file;
  Open(file, ObjectsPackage(kGeometryAnchors));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  const std::vector<std::string> expected = {
      "type 2 kind 30 'Rounded' 'About Rounded' rot 30 flipH adj0 5400 dash 6 text 'Hi'",
      "type 3 kind 30 'Oval' 'About Oval'",
      "type 34 kind 30 'Joint' 'About Joint' dash 9 arrows 0,1 sizes 1x1,2x0",
      "type 0 kind 0 'Team' '' group 100,200-4100,2200",
      "  type 1 kind 30 'Inner box' 'About Inner box' at 100,200-2100,1200",
      "  type 20 kind 30 'Inner line' 'About Inner line' dash 2 arrows 4,0 sizes 0x2,1x1 at "
      "2100,1200-4100,2200",
      "  type 0 kind 0 'Nested' '' at 100,1200-1100,2000 group 100,1200-1100,2000",
      "    type 3 kind 30 'Deep' 'About Deep' at 100,1200-1100,2000",
      "type 1 kind 30 'Quarter' 'About Quarter' rot 90",
      "type 75 kind 8 'Framed' '' dash 8",
  };
  EXPECT_EQ(DescribeShapes(Sheet(copy, 0)), expected);
  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  EXPECT_EQ(DescribeShapes(Sheet(again, 0)), expected);

  TSheet& sheet = Sheet(copy, 0);
  int32_t rounded = -1;
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(sheet.Drawing))
    if (s.Name == u"Rounded") rounded = s.ObjectId;
  ASSERT_GT(rounded, 0);

  // The text: centred both ways (the alignment bits of the box's TXO record), its run in a red
  // font.
  int32_t options = -1, object = -1;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& record = *sheet.Drawing.Get_Item(i);
    if (record.Get_GetId() == 0x005D) object = record.GetWord(6);  // OBJ: its id
    if (record.Get_GetId() == 0x01B6 && object == rounded) options = record.GetWord(0);
  }
  EXPECT_EQ(options & 0x7E, 2 << 1 | 2 << 4);
  const TFontRecordList& fonts = copy.Get_Workbook().Get_Globals().Formats.Fonts;
  bool red = false;
  for (int32_t i = 0; i < fonts.Get_Count(); ++i)
    red = red || (fonts.GetFont(i).Color.ToColor(&copy).Argb & 0xFFFFFF) == 0xFF0000;
  EXPECT_TRUE(red);

  // The turned box stands where the package drew it: its box turned a quarter about the centre.
  const std::string part =
      package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml");
  EXPECT_NE(part.find(R"(rot="1800000" flipH="1")"), std::string::npos) << part;
  EXPECT_NE(part.find(R"(<a:gd name="adj" fmla="val 25000")"), std::string::npos) << part;
  // Dashes and arrowheads' sizes come back as the package named them; the picture keeps its
  // border.
  for (const char* drawn :
       {R"(<a:prstDash val="dash" />)", R"(<a:prstDash val="lgDashDot" />)",
        R"(<a:prstDash val="sysDot" />)", R"(<a:tailEnd type="triangle" w="lg" len="sm" />)",
        R"(<a:headEnd type="oval" w="sm" len="lg" />)",
        R"(<a:ln w="19050"><a:solidFill><a:srgbClr val="FF0000" /></a:solidFill>)"
        R"(<a:prstDash val="dashDot" /></a:ln>)"})
    EXPECT_NE(part.find(drawn), std::string::npos) << drawn << "\n" << part;
  EXPECT_EQ(part.find(R"(<a:prstDash val="solid")"), std::string::npos) << part;
  const size_t quarter = part.find(R"(name="Quarter")");
  ASSERT_NE(quarter, std::string::npos);
  const size_t ext = part.find("<a:ext ", quarter);
  ASSERT_NE(ext, std::string::npos);
  long long cx = 0, cy = 0;
  ASSERT_EQ(std::sscanf(part.c_str() + ext, R"(<a:ext cx="%lld" cy="%lld")", &cx, &cy), 2);
  // Within what the cell offsets round to.
  EXPECT_NEAR(cx, 1219200, 20000);
  EXPECT_NEAR(cy, 400050, 20000);
}

// The drawing of groups, connectors and pictures in groups books its ids as an independent
// reader of the records counts them: every shape of every group takes an id of its drawing's
// clusters, and a picture inside a group counts one use of its store entry.
class XlsFilePackageShapesSaved : public drawing_check::TDrawingCheckTest {};

TEST_F(XlsFilePackageShapesSaved, GroupsAndConnectorsBookTheirIds) {
  const std::string pictureInGroup =
      TwoCells(R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="20" name="With picture"/>)"
               R"(<xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr>)" +
                   Xfrm(0, 0, 2000, 1000) + "</xdr:grpSpPr>" +
                   R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="21" name="P"/><xdr:cNvPicPr/>)"
                   R"(</xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill>)"
                   R"(<xdr:spPr>)" +
                   Xfrm(0, 0, 1000, 1000) + "</xdr:spPr></xdr:pic>" +
                   NamedShape("sp", 22, "Beside", Xfrm(1000, 0, 1000, 1000),
                              R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)") +
                   "</xdr:grpSp><xdr:clientData/>",
               10, 10, 12, 12);
  TXlsFile file;
  Open(file, ObjectsPackage(kAnchors + kGeometryAnchors + pictureInGroup));
  EXPECT_EQ(Check(file), "drawings 1\n");
}

// A box named `name` filled by `fill` (the element of its shape properties) at column `col`.
std::string FilledAnchor(int id, const std::string& name, int col, const std::string& fill) {
  return TwoCells(NamedShape("sp", id, name, Xfrm(0, 0, 1219200, 400050),
                             R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)", fill) +
                      "<xdr:clientData/>",
                  col, 1, col + 2, 3);
}

std::string Stop(int pos, const std::string& rgb) {
  return R"(<a:gs pos=")" + std::to_string(pos) + R"("><a:srgbClr val=")" + rgb + R"("/></a:gs>)";
}

// Gradients along an angle (red to blue, left to right; red, yellow and blue), spreading from
// the centre (white to green), from the top left corner, and from the outline; a pattern fill,
// and one of no preset (the default fill stays); a fill of the package's picture.
const std::string kFillAnchors =
    FilledAnchor(3, "Linear", 1,
                 "<a:gradFill><a:gsLst>" + Stop(100000, "0000FF") + Stop(0, "FF0000") +
                     R"(</a:gsLst><a:lin ang="0" scaled="0"/></a:gradFill>)") +
    FilledAnchor(4, "Radial", 4,
                 "<a:gradFill><a:gsLst>" + Stop(0, "FFFFFF") + Stop(100000, "00FF00") +
                     R"(</a:gsLst><a:path path="circle"><a:fillToRect l="50000" t="50000")"
                     R"( r="50000" b="50000"/></a:path></a:gradFill>)") +
    FilledAnchor(5, "Pictured", 7,
                 R"(<a:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/>)"
                 R"(</a:stretch></a:blipFill>)") +
    FilledAnchor(6, "Stops", 10,
                 "<a:gradFill><a:gsLst>" + Stop(0, "FF0000") + Stop(50000, "FFFF00") +
                     Stop(100000, "0000FF") +
                     R"(</a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill>)") +
    FilledAnchor(7, "Corner", 13,
                 "<a:gradFill><a:gsLst>" + Stop(0, "FFFFFF") + Stop(100000, "0000FF") +
                     R"(</a:gsLst><a:path path="rect"><a:fillToRect r="100000" b="100000"/>)"
                     R"(</a:path></a:gradFill>)") +
    FilledAnchor(8, "Outline", 16,
                 "<a:gradFill><a:gsLst>" + Stop(0, "FFFFFF") + Stop(100000, "FF0000") +
                     R"(</a:gsLst><a:path path="shape"><a:fillToRect l="50000" t="50000")"
                     R"( r="50000" b="50000"/></a:path></a:gradFill>)") +
    FilledAnchor(11, "Down", 25,
                 "<a:gradFill><a:gsLst>" + Stop(0, "FF0000") + Stop(100000, "0000FF") +
                     R"(</a:gsLst><a:lin ang="5400000"/></a:gradFill>)") +
    FilledAnchor(12, "Slant", 28,
                 "<a:gradFill><a:gsLst>" + Stop(0, "FF0000") + Stop(100000, "0000FF") +
                     R"(</a:gsLst><a:lin ang="2700000"/></a:gradFill>)") +
    FilledAnchor(13, "Leftward", 31,
                 "<a:gradFill><a:gsLst>" + Stop(0, "FF0000") + Stop(100000, "0000FF") +
                     R"(</a:gsLst><a:lin ang="10800000"/></a:gradFill>)") +
    FilledAnchor(9, "Pattern", 19,
                 R"(<a:pattFill prst="dkUpDiag"><a:fgClr><a:srgbClr val="FF0000"/></a:fgClr>)"
                 R"(<a:bgClr><a:srgbClr val="FFFF00"/></a:bgClr></a:pattFill>)") +
    FilledAnchor(10, "Unknown pattern", 22,
                 R"(<a:pattFill prst="polkaDots"><a:fgClr><a:srgbClr val="FF0000"/></a:fgClr>)"
                 R"(</a:pattFill>)");

// A shape's fill read back from the records: kind, colours, the box a gradient spreads from (in
// 1/65,536), its colours at their positions, whether it shows a store entry.
std::string DescribeFill(const TDrawingShapeInfo& s) {
  std::string text = Utf8(s.Name) + " type " + std::to_string(s.FillType) + " " +
                     HexColour(s.FillColor) + " " + HexColour(s.FillBackColor);
  if (s.FillType == 5 || s.FillType == 6)
    text += " to " + std::to_string(s.FillToBox[0]) + "," + std::to_string(s.FillToBox[1]) + "," +
            std::to_string(s.FillToBox[2]) + "," + std::to_string(s.FillToBox[3]);
  for (const auto& [rgb, pos] : s.ShadeColors)
    text += " " + HexColour(rgb) + "@" + std::to_string(pos);
  if (s.FillBlip > 0) text += " picture";
  return text;
}

// Gradient, pattern and picture fills reach the XLS copy: a gradient's first and last colours,
// with stops between all of them at their places, the box a path gradient spreads from; a
// pattern's tile in the store with its colours; the picture once in the store. LibreOffice draws
// them as it draws the package.
TEST(XlsFilePackageObjectsToXls, GradientPatternAndPictureFillsReachTheXlsCopy) {
  TXlsFile file;
  Open(file, ObjectsPackage(kFillAnchors));
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  Open(copy, xls);
  std::vector<std::string> fills;
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing))
    if (s.ObjectKind != 0x19) fills.push_back(DescribeFill(s));
  const std::vector<std::string> expected = {
      "Linear type 7 ff0000 0000ff",
      "Radial type 5 00ff00 ffffff to 32768,32768,32768,32768",
      "Pictured type 3 - - picture",
      "Stops type 7 ff0000 0000ff ff0000@0 ffff00@32768 0000ff@65536",
      "Corner type 5 0000ff ffffff to 0,0,0,0",
      "Outline type 6 ff0000 ffffff to 32768,32768,32768,32768",
      "Down type 7 ff0000 0000ff",
      "Slant type 7 ff0000 0000ff",
      "Leftward type 7 ff0000 0000ff",
      "Pattern type 1 ff0000 ffff00 picture",
      "Unknown pattern type 0 - -",
  };
  EXPECT_EQ(fills, expected);
  const auto store =
      TDrawingPictureReader::ReadStore(copy.Get_Workbook().Get_Globals().DrawingGroup);
  ASSERT_EQ(store.size(), 2u);
  EXPECT_EQ(store[0].Image, std::vector<uint8_t>(kOnePixelPng.begin(), kOnePixelPng.end()));
  // The pattern's tile: 8 by 8 pixels, the upward diagonals in black.
  const std::optional<TRgbaImage> tile = TXlsImageCodecs::DecodePng(store[1].Image);
  ASSERT_TRUE(tile.has_value());
  ASSERT_EQ(tile->Width * tile->Height, 64u);
  std::string rows;
  for (uint32_t i = 0; i < 64; ++i)
    rows += (i % 8 == 0 && i > 0 ? "/" : "") + std::string(tile->Pixels[i * 4] == 0 ? "#" : ".");
  EXPECT_EQ(rows.substr(0, 17), "..##..##/.##..##.") << rows;

  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  // LibreOffice reads the package and the XLS copy: each shape's fill as it shows it.
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_fills_lo", ".xls");
  const fs::path package = testing_paths::UniqueTempPath("quorvex_package_fills_lo", ".xlsx");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
  rtl::TFileStream(package, rtl::TFileStream::Mode::Create).Write(ObjectsPackage(kFillAnchors));
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertEachScript("ods", R"PY(
import xml.etree.ElementTree as ET
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
S = '{urn:oasis:names:tc:opendocument:xmlns:style:1.0}'
for source, name in zip(sys.argv[1:], converted):
    if not os.path.exists(name):
        print('not converted'); continue
    z = zipfile.ZipFile(name)
    content = ET.fromstring(z.read('content.xml'))
    styles = ET.fromstring(z.read('styles.xml'))
    gradients = {g.get(D + 'name'): g for root in (content, styles) for g in root.iter(D + 'gradient')}
    props = {}
    for st in content.iter(S + 'style'):
        gp = st.find(S + 'graphic-properties')
        if gp is not None:
            props[st.get(S + 'name')] = gp
    for shape in content.iter(D + 'custom-shape'):
        gp = props.get(shape.get(D + 'style-name'))
        fill = gp.get(D + 'fill') if gp is not None else None
        line = os.path.splitext(source)[1][1:] + ' ' + shape.get(D + 'name') + ': ' + str(fill)
        if fill == 'gradient':
            g = gradients.get(gp.get(D + 'fill-gradient-name'))
            if g is not None:
                line += ' ' + ' '.join(str(g.get(D + k)) for k in ('style', 'start-color', 'end-color', 'cx', 'cy'))
                if g.get(D + 'style') in ('linear', 'axial'):
                    line += ' ' + str(g.get(D + 'angle'))
        print(line)
)PY"),
                               {path.string(), package.string()});
  fs::remove(path);
  fs::remove(package);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  std::map<std::string, std::string> xlsShown, packageShown;
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' '), colon = line.find(": ");
    if (space == std::string::npos || colon == std::string::npos) continue;
    (line.substr(0, space) == "xls" ? xlsShown
                                    : packageShown)[line.substr(space + 1, colon - space - 1)] =
        line.substr(colon + 2);
  }
  // Linear gradients run as the package's do, a gradient from the outline has its colours the
  // same way round; a gradient from a box LibreOffice draws as a picture, and so a pattern.
  for (const char* name : {"Linear", "Down", "Slant", "Leftward", "Outline"})
    EXPECT_EQ(xlsShown[name], packageShown[name]) << name << "\n" << shown;
  for (const char* name : {"Radial", "Corner", "Pattern", "Pictured"})
    EXPECT_EQ(xlsShown[name], "bitmap") << name << "\n" << shown;
}

// A shape of custom geometry whose path list is `paths`, setting `guides`, at column 1 of `row`.
std::string FreeFormAnchor(int id, const std::string& name, int row, const std::string& paths,
                           const std::string& guides = "") {
  return TwoCells(NamedShape("sp", id, name, Xfrm(0, 0, 1219200, 400050),
                             "<a:custGeom><a:avLst/><a:gdLst>" + guides +
                                 R"(</a:gdLst><a:ahLst/><a:cxnLst/><a:rect l="l" t="t" r="r")"
                                 R"( b="b"/><a:pathLst>)" +
                                 paths + "</a:pathLst></a:custGeom>") +
                      "<xdr:clientData/>",
                  1, row, 3, row + 2);
}

std::string Pt(const std::string& x, const std::string& y) {
  return R"(<a:pt x=")" + x + R"(" y=")" + y + R"("/>)";
}

// A free form read back from the records: its geometry box, vertices and segments (hex).
std::string DescribeFreeForm(const TDrawingShapeInfo& s) {
  std::string text = "type " + std::to_string(s.ShapeType) + " box " + std::to_string(s.GeoLeft) +
                     "," + std::to_string(s.GeoTop) + "-" + std::to_string(s.GeoRight) + "," +
                     std::to_string(s.GeoBottom) + " v";
  for (const auto& [x, y] : s.Vertices) text += " " + std::to_string(x) + "," + std::to_string(y);
  text += " s";
  for (const uint16_t segment : s.Segments) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " %04x", segment);
    text += hex;
  }
  return text;
}

// Shapes of custom geometry become free forms of the records: moves, lines and cubic curves as
// they are, quadratic curves and arcs as cubic curves, closes; paths of different units in one
// box, a box of few units scaled up, a path drawn without fill marked so; points and arcs named by
// guides, whose formulas are worked out in the units of their path (the built-in names measuring
// it). A point naming a guide without a value (one dividing by zero, or naming a later guide)
// leaves the shape out. Our engine reads the copy back and writes its package copy with the
// paths; LibreOffice draws the same points.
TEST(XlsFilePackageObjectsToXls, FreeFormShapesReachTheXlsCopy) {
  struct TCase {
    const char* name;
    std::string paths, guides;
    std::string expected;  // empty: left out
    std::string drawn;     // LibreOffice's view box and path of the XLS copy's shape
  };
  const std::vector<TCase> cases = {
      {"Triangle",
       R"(<a:path w="100" h="100"><a:moveTo>)" + Pt("0", "0") + "</a:moveTo><a:lnTo>" +
           Pt("100", "0") + "</a:lnTo><a:lnTo>" + Pt("50", "100") + "</a:lnTo><a:close/></a:path>",
       "", "type 0 box 0,0-21600,21600 v 0,0 21600,0 10800,21600 s 4001 0002 6001 8000",
       "0 0 21600 21600 | M 0 0 L 21600 0 10800 21600 Z N"},
      {"Curves",
       R"(<a:path w="21600" h="21600"><a:moveTo>)" + Pt("0", "0") + "</a:moveTo><a:cubicBezTo>" +
           Pt("0", "21600") + Pt("21600", "21600") + Pt("21600", "0") +
           "</a:cubicBezTo><a:quadBezTo>" + Pt("10800", "10800") + Pt("0", "0") +
           "</a:quadBezTo></a:path>",
       "",
       "type 0 box 0,0-21600,21600 v 0,0 0,21600 21600,21600 21600,0 14400,7200 7200,7200 0,0 "
       "s 4001 2002 8000",
       "0 0 21600 21600 | M 0 0 C 0 21600 21600 21600 21600 0 14400 7200 7200 7200 0 0 N"},
      {"Arch",
       R"(<a:path w="200" h="100"><a:moveTo>)" + Pt("0", "50") +
           R"(</a:moveTo><a:arcTo wR="100" hR="50" stAng="10800000" swAng="10800000"/></a:path>)",
       "",
       "type 0 box 0,0-43200,21600 v 0,10800 0,4835 9671,0 21600,0 33529,0 43200,4835 "
       "43200,10800 s 4001 2002 8000",
       "0 0 43200 21600 | M 0 10800 C 0 4835 9671 0 21600 0 33529 0 43200 4835 43200 10800 N"},
      {"Two paths",
       R"(<a:path w="100" h="100"><a:moveTo>)" + Pt("0", "0") + "</a:moveTo><a:lnTo>" +
           Pt("100", "100") + R"(</a:lnTo></a:path><a:path w="200" h="200" fill="none">)" +
           "<a:moveTo>" + Pt("0", "200") + "</a:moveTo><a:lnTo>" + Pt("200", "0") +
           "</a:lnTo></a:path>",
       "",
       "type 0 box 0,0-21600,21600 v 0,0 21600,21600 0,21600 21600,0 s 4001 0001 8000 4001 0001 "
       "aa00 8000",
       "0 0 21600 21600 | M 0 0 L 21600 21600 N M 0 21600 L 21600 0 F N"},
      {"Guided",
       R"(<a:path w="100" h="100"><a:moveTo>)" + Pt("x1", "0") + "</a:moveTo><a:lnTo>" +
           Pt("100", "y1") + "</a:lnTo></a:path>",
       R"(<a:gd name="x1" fmla="val 25"/><a:gd name="y1" fmla="val 75"/>)",
       "type 0 box 0,0-21600,21600 v 5400,0 21600,16200 s 4001 0001 8000",
       "0 0 21600 21600 | M 5400 0 L 21600 16200 N"},
      {"In EMU",
       "<a:path><a:moveTo>" + Pt("0", "0") + "</a:moveTo><a:lnTo>" + Pt("1219200", "400050") +
           "</a:lnTo></a:path>",
       "", "type 0 box 0,0-1219200,400050 v 0,0 1219200,400050 s 4001 0001 8000",
       "0 0 1219200 400050 | M 0 0 L 1219200 400050 N"},
      {"By formula",
       R"(<a:path w="100" h="100"><a:moveTo>)" + Pt("0", "0") + "</a:moveTo><a:lnTo>" +
           Pt("half", "100") + "</a:lnTo></a:path>",
       R"(<a:gd name="half" fmla="*/ w 1 2"/>)",
       "type 0 box 0,0-21600,21600 v 0,0 10800,21600 s 4001 0001 8000",
       "0 0 21600 21600 | M 0 0 L 10800 21600 N"},
      {"Every operator",
       R"(<a:path w="1000" h="500"><a:moveTo>)" + Pt("x1", "y1") + "</a:moveTo><a:lnTo>" +
           Pt("x2", "c") + "</a:lnTo><a:lnTo>" + Pt("e1", "e2") + "</a:lnTo><a:lnTo>" +
           Pt("t1", "a2") + "</a:lnTo><a:close/></a:path>",
       R"(<a:gd name="adj" fmla="val 30000"/><a:gd name="a" fmla="pin 0 adj 50000"/>)"
       R"(<a:gd name="x1" fmla="*/ w a 100000"/><a:gd name="y1" fmla="+/ h 0 2"/>)"
       R"(<a:gd name="x2" fmla="+- r 0 x1"/><a:gd name="m" fmla="max x1 y1"/>)"
       R"(<a:gd name="n" fmla="min x1 y1"/><a:gd name="c" fmla="?: -1 m n"/>)"
       R"(<a:gd name="d" fmla="abs -40"/><a:gd name="s" fmla="sqrt 10000"/>)"
       R"(<a:gd name="md" fmla="mod 3 4 0"/><a:gd name="cs" fmla="cos 200 cd2"/>)"
       R"(<a:gd name="sn" fmla="sin 200 cd4"/><a:gd name="e1" fmla="+- cs 1000 d"/>)"
       R"(<a:gd name="e2" fmla="*/ sn md s"/><a:gd name="tn" fmla="tan 100 cd8"/>)"
       R"(<a:gd name="ca" fmla="cat2 100 1 0"/><a:gd name="sa" fmla="sat2 100 0 1"/>)"
       R"(<a:gd name="t1" fmla="+- tn ca sa"/><a:gd name="ang" fmla="at2 1 1"/>)"
       R"(<a:gd name="a2" fmla="*/ ang 1 27000"/>)",
       "type 0 box 0,0-44000,22000 v 13200,11000 30800,11000 33440,440 4400,4400 s 4001 0003 "
       "6001 8000",
       "0 0 44000 22000 | M 13200 11000 L 30800 11000 33440 440 4400 4400 Z N"},
      {"Named arch",
       R"(<a:path w="200" h="100"><a:moveTo>)" + Pt("l", "vc") +
           R"(</a:moveTo><a:arcTo wR="wd2" hR="hd2" stAng="cd2" swAng="cd2"/></a:path>)",
       "",
       "type 0 box 0,0-43200,21600 v 0,10800 0,4835 9671,0 21600,0 33529,0 43200,4835 "
       "43200,10800 s 4001 2002 8000",
       "0 0 43200 21600 | M 0 10800 C 0 4835 9671 0 21600 0 33529 0 43200 4835 43200 10800 N"},
      {"By zero",
       R"(<a:path w="100" h="100"><a:moveTo>)" + Pt("0", "0") + "</a:moveTo><a:lnTo>" +
           Pt("x", "100") + "</a:lnTo></a:path>",
       R"(<a:gd name="x" fmla="*/ w 1 0"/>)", "", ""},
      {"Named later",
       R"(<a:path w="100" h="100"><a:moveTo>)" + Pt("0", "0") + "</a:moveTo><a:lnTo>" +
           Pt("early", "100") + "</a:lnTo></a:path>",
       R"(<a:gd name="early" fmla="+- late 0 0"/><a:gd name="late" fmla="val 5"/>)", "", ""},
  };
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors += FreeFormAnchor(static_cast<int>(20 + i), cases[i].name, static_cast<int>(i * 3),
                              cases[i].paths, cases[i].guides);
  TXlsFile file;
  Open(file, ObjectsPackage(anchors));
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  Open(copy, xls);
  std::map<std::string, std::string> read;
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing))
    if (s.ObjectKind != 0x19) read[Utf8(s.Name)] = DescribeFreeForm(s);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected.empty())
      EXPECT_EQ(read.count(c.name), 0u);
    else
      EXPECT_EQ(read[c.name], c.expected);
  }

  // The package copy of the XLS copy draws both paths of the shape of two.
  const std::string part =
      package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml");
  const size_t two = part.find(R"(name="Two paths")");
  ASSERT_NE(two, std::string::npos) << part;
  const std::string twoPaths = part.substr(two, part.find("</xdr:sp>", two) - two);
  EXPECT_NE(twoPaths.find(R"(<a:moveTo><a:pt x="0" y="21600" /></a:moveTo><a:lnTo><a:pt)"
                          R"( x="21600" y="0" />)"),
            std::string::npos)
      << twoPaths;

  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_freeform_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
import xml.etree.ElementTree as ET
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
SVG = '{urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0}'
if not os.path.exists(converted):
    print('not converted')
else:
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    for shape in root.iter(D + 'custom-shape'):
        g = shape.find(D + 'enhanced-geometry')
        if g is not None:
            print(shape.get(D + 'name') + ': ' + g.get(SVG + 'viewBox') + ' | ' + g.get(D + 'enhanced-path'))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  for (const TCase& c : cases)
    if (!c.drawn.empty())
      EXPECT_NE(shown.find(std::string(c.name) + ": " + c.drawn + "\n"), std::string::npos)
          << c.name << "\n"
          << shown;
}

// LibreOffice opens the XLS copy and draws the group, the connector and the turned shapes, the
// dashed outlines dashed.
TEST(XlsFilePackageObjectsToXls, LibreOfficeShowsGroupsConnectorsAndRotationOfTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile file;
  Open(file, ObjectsPackage(kGeometryAnchors));
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_geometry_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
import xml.etree.ElementTree as ET
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
SVG = '{urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0}'
if not os.path.exists(converted):
    print('not converted')
else:
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    S = '{urn:oasis:names:tc:opendocument:xmlns:style:1.0}'
    dashed = set()
    for style in root.iter(S + 'style'):
        props = style.find(S + 'graphic-properties')
        if props is not None and props.get(D + 'stroke') == 'dash':
            dashed.add(style.get(S + 'name'))
    sheet = next(root.iter(T + 'table'))
    def walk(node, depth):
        for child in node:
            tag = child.tag.split('}')[1]
            if tag in ('g', 'custom-shape', 'connector', 'line', 'ellipse', 'rect', 'frame'):
                words = [tag, child.get(D + 'name', '')]
                if 'rotate' in child.get(D + 'transform', ''):
                    words.append('turned')
                if child.get(D + 'style-name') in dashed:
                    words.append('dashed')
                print('  ' * depth + ' '.join(words))
            walk(child, depth + 1 if tag == 'g' else depth)
    walk(sheet, 0)
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // The dashed outlines are drawn dashed, the one that says solid is not.
  EXPECT_NE(shown.find("custom-shape Rounded turned dashed\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("connector Joint dashed\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("custom-shape Oval\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("g Team"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  g Nested"), std::string::npos) << shown;
  EXPECT_NE(shown.find("custom-shape Quarter turned"), std::string::npos) << shown;
}

// ObjectsPackage with `anchors` and a theme of its own (theme_parts::kStatementTheme: accent1
// 156082, accent2 E97132, dark 1 black, light 1 white).
std::vector<uint8_t> ThemedObjectsPackage(const std::string& anchors) {
  const std::vector<uint8_t> package = ObjectsPackage(anchors);
  std::string types = package_parts::PartText(package, u"[Content_Types].xml");
  types.insert(types.find("</Types>"), Override("/xl/theme/theme1.xml", kCt + "theme+xml"));
  std::string rels = package_parts::PartText(package, u"xl/_rels/workbook.xml.rels");
  rels.insert(rels.find("</Relationships>"), Rel("rId9", RelType("theme"), "theme/theme1.xml"));
  return package_parts::WithParts(package,
                                  {{u"[Content_Types].xml", types},
                                   {u"xl/_rels/workbook.xml.rels", rels},
                                   {u"xl/theme/theme1.xml", theme_parts::kStatementTheme}});
}

// Theme colours of shapes reach the XLS copy as the colours the workbook's theme gives them,
// with their transforms: the shape's own fill and line first, else those its style names (entry
// 0 of the style being none). A slot the theme does not have leaves the default.
TEST(XlsFilePackageObjectsToXls, ShapesThemeColoursTakeTheWorkbooksTheme) {
  const std::string rect = R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)";
  const auto styled = [&](const std::string& properties, const std::string& style) {
    return R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="9" name="S"/><xdr:cNvSpPr/></xdr:nvSpPr>)"
           R"(<xdr:spPr>)" +
           rect + properties + "</xdr:spPr><xdr:style>" + style +
           R"(</xdr:style></xdr:sp><xdr:clientData/>)";
  };
  const auto solid = [](const std::string& colour) {
    return "<a:solidFill>" + colour + "</a:solidFill>";
  };
  // The style Excel gives a shape it draws: filled with accent 1, lined with it darker.
  const std::string excelStyle =
      R"(<a:lnRef idx="2"><a:schemeClr val="accent1"><a:lumMod val="50000"/></a:schemeClr>)"
      R"(</a:lnRef><a:fillRef idx="1"><a:schemeClr val="accent1"/></a:fillRef>)"
      R"(<a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef>)"
      R"(<a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef>)";
  struct TCase {
    const char* what;
    std::string properties, style;
    std::string colours;  // fill and line as DrawingObjects prints them
  };
  const std::vector<TCase> cases = {
      {"a slot as it is", solid(R"(<a:schemeClr val="accent1"/>)"), "", "fill 156082 line - none"},
      {"lighter by a modulation and an offset",
       solid(R"(<a:schemeClr val="accent2"><a:lumMod val="80000"/><a:lumOff val="20000"/>)"
             R"(</a:schemeClr>)"),
       "", "fill ed8d5b line - none"},
      {"text and background names of the dark and light slots",
       solid(R"(<a:schemeClr val="bg1"><a:lumMod val="85000"/></a:schemeClr>)") + "<a:ln>" +
           solid(R"(<a:schemeClr val="tx1"><a:lumMod val="50000"/><a:lumOff val="50000"/>)"
                 R"(</a:schemeClr>)") +
           "</a:ln>",
       "", "fill d9d9d9 line 808080"},
      {"the style's colours", "", excelStyle, "fill 156082 line 0b3041"},
      {"the shape's own colours over the style's",
       solid(R"(<a:srgbClr val="FF0000"/>)") + R"(<a:ln><a:noFill/></a:ln>)", excelStyle,
       "fill ff0000 line - none"},
      {"the style's entry 0", "",
       R"(<a:lnRef idx="0"><a:schemeClr val="accent1"/></a:lnRef>)"
       R"(<a:fillRef idx="0"><a:schemeClr val="accent1"/></a:fillRef>)",
       "fill - none line - none"},
      {"a system colour", solid(R"(<a:sysClr val="window" lastClr="FFFF00"/>)"), "",
       "fill ffff00 line - none"},
      {"a name the theme has no slot for", solid(R"(<a:schemeClr val="phClr"/>)"), "",
       "fill - line - none"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, ThemedObjectsPackage(TwoCells(styled(c.properties, c.style), 1, 1, 3, 3)));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(DrawingObjects(Sheet(copy, 0)),
              std::vector<std::string>{"type 1 kind 30 1/0,1/0-3/0,3/0 flags 0 picture 0 " +
                                       c.colours + " width 0"});
  }
}

// A shape without a fill of its own whose style names a gradient of the theme's fill styles
// takes that gradient, as its own gradient fill would be written, the placeholder colour being
// the one the style names: entry 3 of the theme spreads accent 1 out to accent 2 from a circle,
// entry 2 runs three stops down. A solid entry keeps the style's colour, a background entry
// (1001 on) its own, and a fill of the shape's own comes first.
TEST(XlsFilePackageObjectsToXls, ShapesTakeTheGradientTheirStyleNames) {
  const auto styled = [](const std::string& properties, const std::string& fillRef) {
    return R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="9" name="S"/><xdr:cNvSpPr/></xdr:nvSpPr>)"
           R"(<xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)" +
           properties +
           R"(</xdr:spPr><xdr:style><a:lnRef idx="0"><a:schemeClr val="accent1"/>)"
           R"(</a:lnRef>)" +
           fillRef + R"(</xdr:style></xdr:sp><xdr:clientData/>)";
  };
  const auto fillRef = [](const std::string& idx, const std::string& colour) {
    return R"(<a:fillRef idx=")" + idx + R"(">)" + colour + "</a:fillRef>";
  };
  const std::string accent1 = R"(<a:schemeClr val="accent1"/>)";
  struct TCase {
    const char* what;
    std::string properties, fillRef;
    std::string fill;  // DescribeFill
  };
  const std::vector<TCase> cases = {
      {"a gradient from a circle", "", fillRef("3", accent1),
       "S type 5 e97132 156082 to 32768,0,32768,0"},
      {"a gradient of stops at an angle", "", fillRef("2", accent1), "S type 7 "},
      {"a gradient of a colour given as RGB", "", fillRef("3", R"(<a:srgbClr val="FF0000"/>)"),
       "S type 5 e97132 ff0000 to 32768,0,32768,0"},
      {"a solid entry", "", fillRef("1", accent1), "S type 0 156082 -"},
      {"a background entry", "", fillRef("1002", accent1), "S type 0 156082 -"},
      {"the shape's own fill", R"(<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>)",
       fillRef("3", accent1), "S type 0 00ff00 -"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, ThemedObjectsPackage(TwoCells(styled(c.properties, c.fillRef), 1, 1, 3, 3)));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    std::vector<std::string> fills;
    for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing))
      if (s.ObjectKind != 0x19) fills.push_back(DescribeFill(s));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].substr(0, c.fill.size()), c.fill) << fills[0];
    if (std::string(c.what) == "a gradient of stops at an angle") {
      EXPECT_EQ(std::count(fills[0].begin(), fills[0].end(), '@'), 3) << fills[0];
    }
  }
}

// A shape's outer shadow reaches the XLS copy: its distance and direction as the records'
// offsets, its colour (a theme's too) and opacity; the copy's package copy writes it back as an
// outer shadow. A shape without one has none.
TEST(XlsFilePackageObjectsToXls, ShapesOuterShadowsReachTheXlsCopy) {
  const auto shape = [](const std::string& effects) {
    return R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="9" name="S"/><xdr:cNvSpPr/></xdr:nvSpPr>)"
           R"(<xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)"
           R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)" +
           effects + R"(</xdr:spPr></xdr:sp><xdr:clientData/>)";
  };
  struct TCase {
    const char* what;
    std::string effects;
    std::string shadow;  // as the XLS copy holds it
    std::string again;   // in the drawing of its package copy
  };
  const std::vector<TCase> cases = {
      {"a grey shadow down, half seen",
       R"(<a:effectLst><a:outerShdw blurRad="40000" dist="38100" dir="5400000" algn="tl">)"
       R"(<a:srgbClr val="808080"><a:alpha val="50000"/></a:srgbClr></a:outerShdw></a:effectLst>)",
       "808080 0,38100 32768",
       R"(<a:outerShdw dist="38100" dir="5400000" algn="tl" rotWithShape="0"><a:srgbClr)"
       R"( val="808080"><a:alpha val="50000" /></a:srgbClr></a:outerShdw>)"},
      {"a theme colour up and left",
       R"(<a:effectLst><a:outerShdw dist="25400" dir="13500000"><a:schemeClr val="accent1"/>)"
       R"(</a:outerShdw></a:effectLst>)",
       "156082 -17961,-17961 65536", R"(<a:srgbClr val="156082" /></a:outerShdw>)"},
      {"no effects", "", "none", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, ThemedObjectsPackage(TwoCells(shape(c.effects), 1, 1, 3, 3)));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    std::vector<std::string> shadows;
    for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing))
      if (s.ObjectKind != 0x19)
        shadows.push_back(
            s.Shadowed ? HexColour(s.ShadowColor) + " " + std::to_string(s.ShadowOffsetX) + "," +
                             std::to_string(s.ShadowOffsetY) + " " + std::to_string(s.ShadowOpacity)
                       : "none");
    EXPECT_EQ(shadows, std::vector<std::string>{c.shadow});
    const std::string again =
        package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml");
    if (c.again.empty())
      EXPECT_EQ(again.find("outerShdw"), std::string::npos) << again;
    else
      EXPECT_NE(again.find(c.again), std::string::npos) << again;
  }
}

// A preset's adjust value set by a formula takes the value the formula gives in the shape's size,
// as one set by a value does (25,000 of a rounded rectangle's corner: 5,400 of the records);
// a formula that gives none (dividing by zero, naming what is not known) keeps the default.
TEST(XlsFilePackageObjectsToXls, AdjustValuesSetByFormulasReachTheXlsCopy) {
  struct TCase {
    const char* what;
    std::string guides;
    std::string shape;  // DescribeShape
  };
  const std::vector<TCase> cases = {
      {"a product", R"(<a:gd name="adj" fmla="*/ 10000 5 2"/>)", "type 2 kind 30 'R' '' adj0 5400"},
      {"a sum naming an earlier guide",
       R"(<a:gd name="base" fmla="val 20000"/><a:gd name="adj" fmla="+- base 5000 0"/>)",
       "type 2 kind 30 'R' '' adj0 5400"},
      {"a division by zero", R"(<a:gd name="adj" fmla="*/ 1 1 0"/>)", "type 2 kind 30 'R' ''"},
      {"an unknown name", R"(<a:gd name="adj" fmla="+- nothing 0 0"/>)", "type 2 kind 30 'R' ''"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string anchors = TwoCells(
        R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="9" name="R"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>)" +
            Xfrm(0, 0, 1219200, 400050) + R"(<a:prstGeom prst="roundRect"><a:avLst>)" + c.guides +
            R"(</a:avLst></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/>)",
        1, 1, 3, 3);
    TXlsFile file;
    Open(file, ObjectsPackage(anchors));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(DescribeShapes(Sheet(copy, 0)), std::vector<std::string>{c.shape});
  }
}

// A comments part or legacy drawing that does not read costs what it holds, no more: the save
// goes on with the rest.
TEST(XlsFilePackageObjectsToXls, DamagedCommentPartsLeaveTheRestOfTheSave) {
  struct TCase {
    const char* what;
    std::map<UString, std::string> parts;
    std::vector<std::string> comments;
  };
  const std::vector<TCase> cases = {
      {"comments that do not read", {{u"xl/comments1.xml", "<comments><commentList><comment"}}, {}},
      {"a comment naming no cell and one past the grid",
       {{u"xl/comments1.xml",
         kDecl + R"(<comments xmlns=")" + kMain +
             R"("><authors><author>Ann</author></authors><commentList>)"
             R"(<comment ref="" authorId="0"><text><t>none</t></text></comment>)"
             R"(<comment ref="IW70000" authorId="7"><text><t>far</t></text></comment>)"
             R"(<comment ref="C1" authorId="7"><text><t>kept</t></text></comment>)"
             R"(</commentList></comments>)"}},
       {"0,2  hidden 'kept' 0:Calibri/11 box 3,0-6,4"}},
      {"a legacy drawing that does not read",
       {{u"xl/drawings/vmlDrawing1.vml", "<xml><v:shape"}},
       {"2,1 Ann hidden 'Ann: check this' 0:Tahoma/9/bold 4:Tahoma/9 box 2,1-5,5",
        "7,3 Bob hidden 'Shown note' 0:Calibri/11 box 4,6-7,10"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, package_parts::WithParts(ObjectsPackage(), c.parts));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(Comments(copy, Sheet(copy, 0)), c.comments);
    EXPECT_EQ(Links(Sheet(copy, 0)), kLinksAsKept);
    EXPECT_EQ(DrawingObjects(Sheet(copy, 0)).size(), 3u);
  }
}

// xlrd reads the cells and, with the formatting information, every note and link of the XLS
// copy.
TEST(XlsFilePackageObjectsToXls, XlrdReadsTheCellsAndLinksOfTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  TXlsFile file;
  Open(file, ObjectsPackage());
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_objects", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string read = testing_paths::RunPython(python, R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
print(sheet.cell_value(0, 0), sheet.cell_value(2, 0), sheet.cell_value(4, 1))
for (row, col), note in sorted(sheet.cell_note_map.items()):
    print('note', row, col, note.author, repr(note.text), note.show)
for link in sheet.hyperlink_list:
    # xlrd gives an 8-bit file path as bytes
    target = link.url_or_path
    target = target.decode('latin-1') if isinstance(target, bytes) else target
    print(link.frowx, link.fcolx, link.lrowx, link.lcolx, link.type, target, link.textmark,
          link.quicktip)
)PY",
                                                    {path.string()});
  fs::remove(path);
  EXPECT_EQ(read,
            "web file mail\n"
            "note 2 1 Ann 'Ann: check this' 0\n"
            "note 7 3 Bob 'Shown note' 1\n"
            "0 0 0 0 url https://example.com/a?b=1&c=2 None Go there\n"
            "1 0 1 0 workbook None Other!B2 Jump\n"
            "2 0 2 0 local file ..\\docs\\report.xlsx None None\n"
            "4 1 5 2 url mailto:ann@example.com None None\n");
}

// What LibreOffice shows of the first sheet of the XLS copy, converted to ODS: pictures, shapes
// with their geometry, each comment's text and whether it is shown, each link's target.
constexpr const char* kLibreOfficeShows = R"PY(
import xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
X = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'
L = '{http://www.w3.org/1999/xlink}'
O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
if not os.path.exists(converted):
    print('not converted')
else:
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    sheet = next(root.iter(T + 'table'))
    D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
    for frame in sheet.iter(D + 'frame'):
        if frame.find(D + 'image') is not None:
            print('picture')
    for tag in ('custom-shape', 'rect', 'ellipse'):
        for shape in sheet.iter(D + tag):
            geometry = shape.find(D + 'enhanced-geometry')
            text = '|'.join(''.join(p.itertext()) for p in shape.iter(X + 'p'))
            print('shape', tag, geometry.get(D + 'type') if geometry is not None else '', text)
    for note in sheet.iter(O + 'annotation'):
        text = ''.join(''.join(p.itertext()) for p in note.iter(X + 'p'))
        print('comment', repr(text), note.get(O + 'display', 'false'))
    for link in sheet.iter(X + 'a'):
        # A relative file link is shown relative to where LibreOffice wrote its copy, with the
        # moniker's backslashes as they are.
        href = link.get(L + 'href').replace('%5C', '/')
        while href.startswith('../'):
            href = href[3:]
        print('link', href)
)PY";

// LibreOffice opens the XLS copy and shows the package's picture, shapes, comments and links.
TEST(XlsFilePackageObjectsToXls, LibreOfficeShowsTheObjectsOfTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile file;
  Open(file, ObjectsPackage());
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_objects_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string shown = testing_paths::RunPython(
      python, testing_paths::LibreOfficeConvertScript("ods", kLibreOfficeShows), {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "picture\n"
            "shape custom-shape rectangle Total|due\n"
            "shape custom-shape ellipse \n"
            "comment 'Ann: check this' false\n"
            "comment 'Shown note' true\n"
            "link https://example.com/a?b=1&c=2\n"
            "link #Other.B2\n"
            "link docs/report.xlsx\n"
            "link mailto:ann@example.com\n");
}

// A chart part of one series over Data!B1:B2: a pie, or a bar chart with its two axes.
std::string ChartPart(bool pie) {
  const std::string series =
      R"(<c:ser><c:idx val="0"/><c:order val="0"/><c:val><c:numRef><c:f>Data!$B$1:$B$2</c:f>)"
      R"(</c:numRef></c:val></c:ser>)";
  const std::string plot =
      pie ? "<c:pieChart><c:varyColors val=\"1\"/>" + series + "</c:pieChart>"
          : R"(<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>)" + series +
                R"(<c:axId val="10"/><c:axId val="20"/></c:barChart>)"
                R"(<c:catAx><c:axId val="10"/><c:crossAx val="20"/></c:catAx>)"
                R"(<c:valAx><c:axId val="20"/><c:crossAx val="10"/></c:valAx>)";
  return kDecl +
         R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
         R"(<c:chart><c:plotArea><c:layout/>)" +
         plot + "</c:plotArea></c:chart></c:chartSpace>";
}

// A graphic frame showing the chart related as `relId`, with its id, name and box (which places
// a member of a group in the group's units).
std::string ChartMember(const std::string& relId, int id = 7, const std::string& name = "Chart",
                        int x = 0, int y = 0, int cx = 0, int cy = 0) {
  return R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id=")" +
         std::to_string(id) + R"(" name=")" + name +
         R"("/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=")" +
         std::to_string(x) + R"(" y=")" + std::to_string(y) + R"("/><a:ext cx=")" +
         std::to_string(cx) + R"(" cy=")" + std::to_string(cy) +
         R"("/></xdr:xfrm><a:graphic><a:graphicData)"
         R"( uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart)"
         R"( xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id=")" +
         relId + R"("/></a:graphicData></a:graphic></xdr:graphicFrame>)";
}

std::string ChartFrame(const std::string& relId) {
  return ChartMember(relId) + "<xdr:clientData/>";
}

// `text` with `addition` put before its last occurrence of `before`.
std::string InsertedBefore(std::string text, const std::string& before,
                           const std::string& addition) {
  const size_t at = text.rfind(before);
  EXPECT_NE(at, std::string::npos) << before;
  return at == std::string::npos ? text : text.insert(at, addition);
}

// ObjectsPackage with `anchors` in Data's drawing, by default its picture and shapes and after
// them a pie chart (chart1, related as rId3) over M2:P10, and a third sheet "Bars": a chart
// sheet of a bar chart.
std::vector<uint8_t> ObjectsAndChartsPackage(
    const std::string& anchors = kAnchors + TwoCells(ChartFrame("rId3"), 12, 1, 15, 9)) {
  const std::vector<uint8_t> objects = ObjectsPackage(anchors);
  const auto part = [&](const char16_t* name) { return package_parts::PartText(objects, name); };
  const std::string drawing2 =
      kDecl + R"(<xdr:wsDr xmlns:xdr=")" + kXdr + R"(" xmlns:a=")" + kA + R"(" xmlns:r=")" +
      kRelNs + R"("><xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="8670000")" +
      R"( cy="6300000"/>)" + ChartFrame("rId1") + "</xdr:absoluteAnchor></xdr:wsDr>";
  const std::string chartType = kCt + "drawingml.chart+xml";
  return package_parts::WithParts(
      objects,
      {{u"[Content_Types].xml",
        InsertedBefore(
            part(u"[Content_Types].xml"), "</Types>",
            Override("/xl/chartsheets/sheet3.xml", kCt + "spreadsheetml.chartsheet+xml") +
                Override("/xl/drawings/drawing2.xml", kCt + "drawing+xml") +
                Override("/xl/charts/chart1.xml", chartType) +
                Override("/xl/charts/chart2.xml", chartType))},
       {u"xl/workbook.xml", InsertedBefore(part(u"xl/workbook.xml"), "</sheets>",
                                           R"(<sheet name="Bars" sheetId="3" r:id="rId4"/>)")},
       {u"xl/_rels/workbook.xml.rels",
        InsertedBefore(part(u"xl/_rels/workbook.xml.rels"), "</Relationships>",
                       Rel("rId4", RelType("chartsheet"), "chartsheets/sheet3.xml"))},
       {u"xl/drawings/_rels/drawing1.xml.rels",
        InsertedBefore(part(u"xl/drawings/_rels/drawing1.xml.rels"), "</Relationships>",
                       Rel("rId3", RelType("chart"), "../charts/chart1.xml"))},
       {u"xl/charts/chart1.xml", ChartPart(true)},
       {u"xl/chartsheets/sheet3.xml",
        kDecl + R"(<chartsheet xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
            R"("><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
            R"(<drawing r:id="rId1"/></chartsheet>)"},
       {u"xl/chartsheets/_rels/sheet3.xml.rels",
        Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing2.xml"))},
       {u"xl/drawings/drawing2.xml", drawing2},
       {u"xl/drawings/_rels/drawing2.xml.rels",
        Rels(Rel("rId1", RelType("chart"), "../charts/chart2.xml"))},
       {u"xl/charts/chart2.xml", ChartPart(false)}});
}

// What more LibreOffice shows of the XLS copy: each sheet's charts, by the kinds of their plots.
constexpr const char* kLibreOfficeShowsCharts = R"PY(
if os.path.exists(converted):
    z = zipfile.ZipFile(converted)
    D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
    for table in ET.fromstring(z.read('content.xml')).iter(T + 'table'):
        for chart in table.iter(D + 'object'):
            text = z.read(chart.get(L + 'href').lstrip('./') + '/content.xml').decode()
            print('chart', table.get(T + 'name'),
                  sorted(set(re.findall(r'chart:class="chart:(\w+)"', text))))
)PY";

// Links, comments, a picture, shapes, an embedded chart and a chart sheet of one package go into
// one XLS save together: each object keeps an id of its own in the drawing, the chart follows
// the shapes, and our engine, xlrd and LibreOffice read every one of them back. The workbook
// afterwards holds what it held: saved again, as XLS or as a package, it writes each object once.
TEST(XlsFilePackageObjectsToXls, ObjectsAndChartsOfOnePackageShareTheXlsCopy) {
  TXlsFile file;
  Open(file, ObjectsAndChartsPackage());
  ASSERT_EQ(file.Get_SheetCount(), 3);
  const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xls);
  EXPECT_EQ(file.Get_Workbook().Get_Globals().DrawingGroup.Get_Count(), 0);
  EXPECT_TRUE(Sheet(file, 0).Drawing.IsEmpty());

  TXlsFile copy;
  Open(copy, saved);
  ASSERT_EQ(copy.Get_SheetCount(), 3);
  EXPECT_EQ(copy.GetSheetType(3), TSheetType::Chart);
  const TSheet& data = Sheet(copy, 0);
  EXPECT_EQ(Links(data), kLinksAsKept);
  EXPECT_EQ(Comments(copy, data),
            (std::vector<std::string>{
                "2,1 Ann hidden 'Ann: check this' 0:Tahoma/9/bold 4:Tahoma/9 box 2,1-4,5",
                "7,3 Bob shown 'Shown note' 0:Calibri/11 box 4,7-6,11"}));
  const std::vector<std::string> objects = DrawingObjects(data);
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0].substr(0, 14), "type 75 kind 8");
  EXPECT_EQ(objects[1].substr(0, 14), "type 1 kind 30");
  EXPECT_EQ(objects[2].substr(0, 14), "type 3 kind 30");
  EXPECT_EQ(objects[3].substr(0, 32), "type 201 kind 5 12/0,1/0-15/0,9/");
  std::set<uint32_t> shapeIds;
  std::set<int32_t> objectIds;
  int32_t chartId = -1;
  const std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(data.Drawing);
  for (const TDrawingShapeInfo& s : shapes) {
    shapeIds.insert(s.ShapeId);
    objectIds.insert(s.ObjectId);
    if (s.ObjectKind == 5) chartId = s.ObjectId;
  }
  EXPECT_EQ(shapes.size(), 6u);
  EXPECT_EQ(shapeIds.size(), shapes.size());
  EXPECT_EQ(objectIds.size(), shapes.size());
  EXPECT_EQ(TDrawingPictureReader::ReadStore(copy.Get_Workbook().Get_Globals().DrawingGroup).size(),
            1u);
  TChartInfo pie;
  ASSERT_TRUE(TChartReader::Read(TChartReader::EmbeddedChart(data.Drawing, chartId), pie));
  ASSERT_EQ(pie.Groups.size(), 1u);
  EXPECT_EQ(pie.Groups[0].Kind, TChartKind::Pie);
  TChartInfo bars;
  ASSERT_TRUE(TChartReader::Read(TChartReader::RecordsOf(Sheet(copy, 2).Unknown), bars));
  ASSERT_EQ(bars.Groups.size(), 1u);
  EXPECT_EQ(bars.Groups[0].Kind, TChartKind::Bar);
  // The package saved as XLS a second time, saved as a package and that as XLS, and the XLS copy
  // saved again, lose nothing.
  TXlsFile repackaged;
  Open(repackaged, SaveAs(file, TFileFormats::Xlsx));
  for (TXlsFile* from : {&file, &repackaged, &copy}) {
    TXlsFile again;
    Open(again, SaveAs(*from, TFileFormats::Xls));
    EXPECT_EQ(DrawingObjects(Sheet(again, 0)), objects);
    EXPECT_EQ(Links(Sheet(again, 0)), kLinksAsKept);
    EXPECT_EQ(Comments(again, Sheet(again, 0)), Comments(copy, data));
    EXPECT_EQ(again.GetSheetType(3), TSheetType::Chart);
    EXPECT_EQ(TDrawingPictureReader::ReadShapes(Sheet(again, 0).Drawing).size(), shapes.size());
  }

  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_objects_charts", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(saved);
  if (const std::string xlrd = testing_paths::PythonWith("xlrd"); !xlrd.empty()) {
    EXPECT_EQ(testing_paths::RunPython(xlrd, R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
data = book.sheet_by_name('Data')
print(book.sheet_names(), data.cell_value(0, 0), data.cell_value(4, 1),
      book.sheet_by_name('Other').cell_value(1, 1), len(data.hyperlink_list),
      sorted(data.cell_note_map))
)PY",
                                       {path.string()}),
              "['Data', 'Other'] web mail 42.0 4 [(2, 1), (7, 3)]\n");
  }
  const std::string python = testing_paths::PythonWith("zipfile");
  const std::string shown =
      python.empty() ? "NO-SOFFICE\n"
                     : testing_paths::RunPython(
                           python,
                           testing_paths::LibreOfficeConvertScript(
                               "ods", std::string(kLibreOfficeShows) + kLibreOfficeShowsCharts),
                           {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // The embedded chart's frame holds a picture too: the image LibreOffice shows in its place.
  EXPECT_EQ(shown,
            "picture\n"
            "picture\n"
            "shape custom-shape rectangle Total|due\n"
            "shape custom-shape ellipse \n"
            "comment 'Ann: check this' false\n"
            "comment 'Shown note' true\n"
            "link https://example.com/a?b=1&c=2\n"
            "link #Other.B2\n"
            "link docs/report.xlsx\n"
            "link mailto:ann@example.com\n"
            "chart Data ['circle']\n"
            "chart Bars ['bar']\n");
}

// A chart sheet's tab colour of every kind a package gives (RGB, a theme colour with its tint,
// an entry of the palette) goes into the XLS copy's sheet extension record, which the copy's
// package save writes back as it was given.
TEST(XlsFilePackageObjectsToXls, ChartSheetTabColoursOfEveryKindReachTheXlsCopy) {
  const struct {
    const char* Given;
    const char* Written;
  } cases[] = {
      {R"(<tabColor rgb="FF3366CC"/>)", R"(<tabColor rgb="FF3366CC" />)"},
      {R"(<tabColor theme="5" tint="-0.25"/>)", R"(<tabColor tint="-0.25" theme="5" />)"},
      {R"(<tabColor indexed="10"/>)", R"(<tabColor indexed="10" />)"},
      {R"(<tabColor indexed="53"/>)", R"(<tabColor indexed="53" />)"},
  };
  const std::vector<uint8_t> package = ObjectsAndChartsPackage();
  const std::string sheet = package_parts::PartText(package, u"xl/chartsheets/sheet3.xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Given);
    TXlsFile file;
    Open(file, package_parts::WithParts(
                   package, {{u"xl/chartsheets/sheet3.xml",
                              InsertedBefore(sheet, "<sheetViews>",
                                             std::string("<sheetPr>") + c.Given + "</sheetPr>")}}));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    ASSERT_EQ(copy.GetSheetType(3), TSheetType::Chart);
    const std::string part =
        package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/chartsheets/sheet1.xml");
    EXPECT_NE(part.find(c.Written), std::string::npos) << part;
  }
}

// A group (over B13:J23, its members placed in units of 8000 by 4000) of a box, a pie chart and
// a nested group of a second chart (a pie whose labels have a number format and font of their
// own) and a box; alternative content holding a chart of a newer kind with its fallback shape,
// and a frame naming no chart part, among the members too.
std::vector<uint8_t> ChartsInGroupsPackage() {
  const std::string rect = R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)";
  const std::string group =
      R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="30" name="Board"/><xdr:cNvGrpSpPr/>)"
      R"(</xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="4572000")"
      R"( cy="1905000"/><a:chOff x="0" y="0"/><a:chExt cx="8000" cy="4000"/></a:xfrm>)"
      R"(</xdr:grpSpPr>)" +
      NamedShape("sp", 31, "Note", Xfrm(0, 0, 2000, 1000), rect) +
      ChartMember("rId3", 32, "Pie in group", 2000, 0, 6000, 2000) +
      R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
      R"(<mc:Choice xmlns:cx1="http://schemas.microsoft.com/office/drawing/2015/9/8/chartex")"
      R"( Requires="cx1"><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr>)"
      R"(<xdr:cNvPr id="33" name="Newer kind"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>)"
      R"(<xdr:xfrm><a:off x="0" y="1000"/><a:ext cx="2000" cy="1000"/></xdr:xfrm><a:graphic>)"
      R"(<a:graphicData uri="http://schemas.microsoft.com/office/drawing/2014/chartex">)"
      R"(<cx:chart xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex")"
      R"( r:id="rId3"/></a:graphicData></a:graphic></xdr:graphicFrame></mc:Choice>)"
      R"(<mc:Fallback>)" +
      NamedShape("sp", 34, "Fallback", Xfrm(0, 1000, 2000, 1000), rect) +
      R"(</mc:Fallback></mc:AlternateContent>)" +
      ChartMember("rId9", 35, "Missing", 0, 1000, 2000, 1000) +
      R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="36" name="Inner"/><xdr:cNvGrpSpPr/>)"
      R"(</xdr:nvGrpSpPr><xdr:grpSpPr>)" +
      Xfrm(0, 2000, 8000, 2000) + "</xdr:grpSpPr>" +
      ChartMember("rId4", 37, "Deep pie", 0, 2000, 4000, 2000) +
      NamedShape("sp", 38, "Deep box", Xfrm(4000, 2000, 4000, 2000), rect) +
      "</xdr:grpSp></xdr:grpSp><xdr:clientData/>";
  const std::vector<uint8_t> package = ObjectsAndChartsPackage(
      kAnchors + TwoCells(ChartFrame("rId3"), 12, 1, 15, 9) + TwoCells(group, 1, 12, 9, 22));
  const std::string labels =
      R"(<c:dLbls><c:numFmt formatCode="0.0&quot; pts&quot;" sourceLinked="0"/>)"
      R"(<c:txPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:bodyPr/>)"
      R"(<a:p><a:pPr><a:defRPr sz="1300" b="1"><a:latin typeface="Courier New"/></a:defRPr>)"
      R"(</a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr><c:showVal val="1"/></c:dLbls>)";
  return package_parts::WithParts(
      package,
      {{u"[Content_Types].xml",
        InsertedBefore(package_parts::PartText(package, u"[Content_Types].xml"), "</Types>",
                       Override("/xl/charts/chart3.xml", kCt + "drawingml.chart+xml"))},
       {u"xl/drawings/_rels/drawing1.xml.rels",
        InsertedBefore(package_parts::PartText(package, u"xl/drawings/_rels/drawing1.xml.rels"),
                       "</Relationships>", Rel("rId4", RelType("chart"), "../charts/chart3.xml"))},
       {u"xl/charts/chart3.xml", InsertedBefore(ChartPart(true), "<c:val>", labels)}});
}

// The charts of the sheet's drawing (BOF to EOF after the OBJ record of each), in drawing order,
// members of groups among them.
void CollectCharts(const TDrawing& drawing, const std::vector<TDrawingShapeInfo>& shapes,
                   std::vector<TChartInfo>& charts) {
  for (const TDrawingShapeInfo& s : shapes) {
    if (s.ObjectKind == 5) {
      TChartInfo& chart = charts.emplace_back();
      EXPECT_TRUE(TChartReader::Read(TChartReader::EmbeddedChart(drawing, s.ObjectId), chart))
          << Utf8(s.Name);
    }
    CollectCharts(drawing, s.Children, charts);
  }
}

// Classic charts inside groups of shapes, nested groups too, go into the XLS copy as embedded
// charts among the group's members, each placed by its box in the group's units and followed by
// its chart records; alternative content (a newer kind of chart) goes as the shape its fallback
// shows, and a frame naming no chart part stays out without touching the group. Our engine reads
// them back inside their groups, a package save of the XLS copy writes them back as graphic frames
// in their groups, and that package saved as XLS gives the same. The fonts and number formats of
// the charts' texts join the file only.
TEST(XlsFilePackageObjectsToXls, ChartsInsideGroupsReachTheXlsCopyInTheirGroups) {
  TXlsFile file;
  Open(file, ChartsInGroupsPackage());
  const TWorkbookFormats& lists = file.Get_Workbook().Get_Globals().Formats;
  const int32_t fonts = lists.Fonts.Get_Count();
  const int32_t formats = lists.Formats.Get_Count();
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  EXPECT_EQ(lists.Fonts.Get_Count(), fonts);
  EXPECT_EQ(lists.Formats.Get_Count(), formats);
  EXPECT_TRUE(Sheet(file, 0).Drawing.IsEmpty());

  const std::vector<std::string> expected = {
      "type 75 kind 8 'Picture 1' ''",
      "type 1 kind 30 'Box' '' text 'Total\ndue'",
      "type 3 kind 30 'Round' ''",
      "type 201 kind 5 'Chart' ''",
      "type 0 kind 0 'Board' '' group 0,0-8000,4000",
      "  type 1 kind 30 'Note' 'About Note' at 0,0-2000,1000",
      "  type 201 kind 5 'Pie in group' '' at 2000,0-8000,2000",
      "  type 1 kind 30 'Fallback' 'About Fallback' at 0,1000-2000,2000",
      "  type 0 kind 0 'Inner' '' at 0,2000-8000,4000 group 0,2000-8000,4000",
      "    type 201 kind 5 'Deep pie' '' at 0,2000-4000,4000",
      "    type 1 kind 30 'Deep box' 'About Deep box' at 4000,2000-8000,4000",
  };
  // Each chart of the sheet: a pie of one series, its values labelled.
  const auto chartsOf = [&](TXlsFile& book) {
    const TSheet& data = Sheet(book, 0);
    EXPECT_EQ(DescribeShapes(data), expected);
    std::vector<TChartInfo> charts;
    CollectCharts(data.Drawing, TDrawingPictureReader::ReadShapes(data.Drawing), charts);
    EXPECT_EQ(charts.size(), 3u);
    for (const TChartInfo& chart : charts) {
      EXPECT_EQ(chart.Groups.size(), 1u);
      EXPECT_EQ(chart.Groups.empty() ? TChartKind::Bar : chart.Groups[0].Kind, TChartKind::Pie);
      EXPECT_EQ(chart.Series.size(), 1u);
    }
    return charts;
  };
  const std::vector<TChartInfo> charts = chartsOf(copy);
  ASSERT_EQ(charts.size(), 3u);
  ASSERT_EQ(charts[2].Series.size(), 1u);
  // The nested pie's labels, in the font and number format of their own.
  const TChartSeriesInfo& labelled = charts[2].Series[0];
  const TWorkbookFormats& own = copy.Get_Workbook().Get_Globals().Formats;
  EXPECT_TRUE(labelled.Labels.Value);
  EXPECT_EQ(own.Formats.Format(labelled.LabelText.FormatIndex), u"0.0\" pts\"");
  ASSERT_GE(labelled.LabelText.FontIndex, 0);
  EXPECT_EQ(own.Fonts.GetFont(labelled.LabelText.FontIndex).Name, u"Courier New");
  EXPECT_EQ(own.Fonts.GetFont(labelled.LabelText.FontIndex).Size20, 260);

  // The package copy of the XLS copy holds the charts in their groups, at their boxes.
  const std::vector<uint8_t> repackaged = SaveAs(copy, TFileFormats::Xlsx);
  const std::string part = package_parts::PartText(repackaged, u"xl/drawings/drawing1.xml");
  const size_t board = part.find(R"(name="Board")");
  const size_t pie = part.find(R"(name="Pie in group")");
  const size_t inner = part.find(R"(name="Inner")");
  const size_t deep = part.find(R"(name="Deep pie")");
  ASSERT_NE(deep, std::string::npos) << part;
  EXPECT_TRUE(board < pie && pie < inner && inner < deep) << part;
  EXPECT_GT(part.find("<xdr:clientData", board), deep) << part;
  EXPECT_NE(part.find(R"(<a:off x="2000" y="0" /><a:ext cx="6000" cy="2000" />)", pie),
            std::string::npos)
      << part;
  EXPECT_NE(part.find(R"(<a:off x="0" y="2000" /><a:ext cx="4000" cy="2000" />)", deep),
            std::string::npos)
      << part;
  TXlsFile again;
  Open(again, repackaged);
  TXlsFile third;
  Open(third, SaveAs(again, TFileFormats::Xls));
  chartsOf(third);

  // LibreOffice finds the charts of the XLS copy inside their groups.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_charts_in_groups", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
import xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
L = '{http://www.w3.org/1999/xlink}'
def walk(z, node, depth):
    for child in node:
        if child.tag == D + 'g':
            print('  ' * depth + 'group', child.get(D + 'name'))
            walk(z, child, depth + 1)
        elif child.tag == D + 'frame' and child.find(D + 'object') is not None:
            href = child.find(D + 'object').get(L + 'href').lstrip('./')
            text = z.read(href + '/content.xml').decode()
            # An object the records name nothing is named by LibreOffice, by its number.
            name = re.sub(r'^Chart [0-9]+$', 'Chart', child.get(D + 'name') or '')
            print('  ' * depth + 'chart', name,
                  sorted(set(re.findall(r'chart:class="chart:(\w+)"', text))))
        else:
            walk(z, child, depth)
if os.path.exists(converted):
    z = zipfile.ZipFile(converted)
    walk(z, next(ET.fromstring(z.read('content.xml')).iter(T + 'table')), 0)
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "chart Chart ['circle']\n"
            "group Board\n"
            "  chart Pie in group ['circle']\n"
            "  group Inner\n"
            "    chart Deep pie ['circle']\n");
}

// Little-endian values appended to the bytes of an image authored here.
void Le(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// An enhanced metafile: its header (bounds `width` by `height` pixels, the frame in hundredths
// of a millimetre at 96 to the inch), one rectangle and the end record.
std::string Emf(uint32_t width, uint32_t height) {
  std::string emf;
  Le(emf, 1, 4);   // header record
  Le(emf, 88, 4);  // its size
  for (const uint32_t v : {0u, 0u, width, height}) Le(emf, v, 4);
  for (const uint32_t v : {0u, 0u, width * 2540 / 96, height * 2540 / 96}) Le(emf, v, 4);
  Le(emf, 0x464D4520, 4);  // " EMF"
  Le(emf, 0x10000, 4);
  Le(emf, 88 + 24 + 20, 4);  // the whole metafile
  Le(emf, 3, 4);             // records
  Le(emf, 1, 2);             // handles
  Le(emf, 0, 2);
  for (const uint32_t v : {0u, 0u, 0u, 1024u, 768u, 320u, 240u}) Le(emf, v, 4);
  Le(emf, 43, 4);  // a rectangle
  Le(emf, 24, 4);
  for (const uint32_t v : {2u, 2u, width - 2, height - 2}) Le(emf, v, 4);
  Le(emf, 14, 4);  // the end
  Le(emf, 20, 4);
  for (const uint32_t v : {0u, 16u, 20u}) Le(emf, v, 4);
  return emf;
}

// A BMP file of two pixels, red and blue, in one row of 24 bits a pixel.
std::string Bmp() {
  std::string bmp = "BM";
  for (const uint32_t v : {62u, 0u, 54u, 40u, 2u, 1u}) Le(bmp, v, 4);
  Le(bmp, 1, 2);   // planes
  Le(bmp, 24, 2);  // bits
  for (const uint32_t v : {0u, 8u, 2835u, 2835u, 0u, 0u}) Le(bmp, v, 4);
  return bmp + "\x00\x00\xFF\xFF\x00\x00\x00\x00"s;
}

// A TIFF image of one grey pixel, uncompressed.
std::string Tiff() {
  std::string tiff = "II";
  Le(tiff, 42, 2);
  Le(tiff, 8, 4);  // the directory
  const std::vector<std::array<uint32_t, 3>> tags = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8},
                                                     {259, 3, 1}, {262, 3, 1}, {273, 4, 110},
                                                     {278, 3, 1}, {279, 4, 1}};  // tag, type, value
  Le(tiff, static_cast<uint32_t>(tags.size()), 2);
  for (const auto& [tag, type, value] : tags) {
    Le(tiff, tag, 2);
    Le(tiff, type, 2);
    Le(tiff, 1, 4);
    Le(tiff, value, 4);
  }
  Le(tiff, 0, 4);  // no further directory
  return tiff + "\x80";
}

std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

const std::string kEmfPicture = Emf(100, 50);
const std::string kEmfPreview = Emf(64, 32);

// A sheet whose drawing shows an EMF picture over B2:C3, a BMP one over E2:F3 and a TIFF one
// over H2:I3, and which holds an embedded object over B6:D9 whose preview is an EMF image.
std::vector<uint8_t> PictureKindsPackage() {
  const auto picture = [](int id, int col) {
    return TwoCells(R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=")" + std::to_string(id + 1) +
                        R"(" name="P"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>)"
                        R"(<a:blip r:embed="rId)" +
                        std::to_string(id) +
                        R"("/></xdr:blipFill><xdr:spPr/></xdr:pic>)"
                        R"(<xdr:clientData/>)",
                    col, 1, col + 2, 3);
  };
  const std::string drawing = kDecl + R"(<xdr:wsDr xmlns:xdr=")" + kXdr + R"(" xmlns:a=")" + kA +
                              R"(" xmlns:r=")" + kRelNs + R"(">)" + picture(1, 1) + picture(2, 4) +
                              picture(3, 7) + "</xdr:wsDr>";
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row></sheetData>)"
      R"(<drawing r:id="rId1"/><oleObjects><oleObject progId="Package" shapeId="1025")"
      R"( r:id="rId2"><objectPr defaultSize="0" r:id="rId3"><anchor moveWithCells="1")"
      R"( xmlns:xdr=")" +
      kXdr + R"(">)" + Corner("from", 1, 0, 5, 0) + Corner("to", 4, 0, 9, 0) +
      "</anchor></objectPr></oleObject></oleObjects>");
  std::string types = Types(kWorkbookType);
  types.insert(types.find("</Types>"),
               R"(<Default Extension="emf" ContentType="image/x-emf"/>)"
               R"(<Default Extension="bmp" ContentType="image/bmp"/>)"
               R"(<Default Extension="tiff" ContentType="image/tiff"/>)" +
                   Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
                   Override("/xl/drawings/drawing1.xml", kCt + "drawing+xml") +
                   Override("/xl/embeddings/oleObject1.bin", kCt + "oleObject"));
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml", sheet},
               {"worksheets/_rels/sheet1.xml.rels",
                Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml") +
                     Rel("rId2", RelType("oleObject"), "../embeddings/oleObject1.bin") +
                     Rel("rId3", RelType("image"), "../media/image4.emf"))},
               {"drawings/drawing1.xml", drawing},
               {"drawings/_rels/drawing1.xml.rels",
                Rels(Rel("rId1", RelType("image"), "../media/image1.emf") +
                     Rel("rId2", RelType("image"), "../media/image2.bmp") +
                     Rel("rId3", RelType("image"), "../media/image3.tiff"))},
               {"media/image1.emf", kEmfPicture},
               {"media/image2.bmp", Bmp()},
               {"media/image3.tiff", Tiff()},
               {"media/image4.emf", kEmfPreview},
               {"embeddings/oleObject1.bin", AsText(ole_storage::ObjectStorage())}});
  return package_parts::WithParts(package, {{u"[Content_Types].xml", types}});
}

// Pictures of every kind the picture store holds reach the XLS copy: the EMF, BMP and TIFF
// pictures in their places, and the embedded object whose preview is a metafile with its
// storage. Our engine reads each image back as it was (the metafiles inflated, the bitmap with
// its file header again), the package's own drawing stays as read, and olefile finds the
// object's storage and the workbook stream.
TEST(XlsFilePackageObjectsToXls, PicturesOfEveryKindTheStoreHoldsReachTheXlsCopy) {
  TXlsFile file;
  Open(file, PictureKindsPackage());
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  EXPECT_TRUE(Sheet(file, 0).Drawing.IsEmpty());

  TXlsFile copy;
  Open(copy, xls);
  const TSheet& sheet = Sheet(copy, 0);
  const std::vector<std::string> objects = DrawingObjects(sheet);
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0], "type 75 kind 8 1/0,1/0-3/0,3/0 flags 0 picture 1 fill - line - width 0");
  EXPECT_EQ(objects[1], "type 75 kind 8 4/0,1/0-6/0,3/0 flags 0 picture 2 fill - line - width 0");
  EXPECT_EQ(objects[2], "type 75 kind 8 7/0,1/0-9/0,3/0 flags 0 picture 3 fill - line - width 0");
  const std::vector<TOleObjectInfo> ole = TOleObjectReader::ReadAll(sheet.Drawing);
  ASSERT_EQ(ole.size(), 1u);
  EXPECT_TRUE(ole[0].Embedded);
  EXPECT_EQ(ole[0].ProgId, u"Package");
  EXPECT_EQ(ole[0].Shape.BlipIndex, 4u) << "the preview is the object's picture";
  EXPECT_EQ(ole[0].Shape.Col1, 1);
  EXPECT_EQ(ole[0].Shape.Row1, 5);

  const auto store =
      TDrawingPictureReader::ReadStore(copy.Get_Workbook().Get_Globals().DrawingGroup);
  ASSERT_EQ(store.size(), 4u);
  struct TExpected {
    uint32_t blip;
    const char* type;
    std::string bytes;
  };
  const TExpected expected[] = {{0xF01A, "image/x-emf", kEmfPicture},
                                {0xF01F, "image/bmp", Bmp()},
                                {0xF029, "image/tiff", Tiff()},
                                {0xF01A, "image/x-emf", kEmfPreview}};
  for (size_t i = 0; i < store.size(); ++i) {
    SCOPED_TRACE(expected[i].type);
    EXPECT_EQ(store[i].BlipType, expected[i].blip);
    const TXlsxMedia media = TXlsxSheetDrawingWriter::MediaOf(store[i]);
    EXPECT_EQ(Utf8(media.ContentType), expected[i].type);
    EXPECT_EQ(std::string(media.Bytes.begin(), media.Bytes.end()), expected[i].bytes);
  }
  EXPECT_TRUE(store[0].Compressed) << "a metafile is stored deflated";
  EXPECT_EQ(store[0].WidthEmu, 100 * 2540 / 96 * 360) << "the frame's width";
  const std::string bmp = Bmp();
  EXPECT_EQ(store[1].Image, TBytes(bmp.begin() + 14, bmp.end())) << "no file header";

  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_picture_kinds", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
  const std::string storage = Utf8(ole[0].StorageName());
  const std::string streams = testing_paths::RunPython(python, R"PY(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(ole.exists('Workbook'), ole.openstream([sys.argv[2], 'CONTENTS']).read().decode())
)PY",
                                                       {path.string(), storage});
  fs::remove(path);
  EXPECT_EQ(streams, "True embedded\n");
}

// LibreOffice opens the XLS copy and shows the three pictures and the object.
TEST(XlsFilePackageObjectsToXls, LibreOfficeShowsPicturesOfEveryKindOfTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile file;
  Open(file, PictureKindsPackage());
  const fs::path path = testing_paths::UniqueTempPath("quorvex_picture_kinds_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('not converted')
else:
    import xml.etree.ElementTree as ET
    D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    for frame in root.iter(D + 'frame'):
        # A metafile's frame holds a bitmap of it as well.
        print(' '.join(sorted({child.tag.split('}')[1] for child in frame})))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "image\nimage\nimage\nimage object-ole\n");
}

// A 2 by 1 GIF: a red pixel and one of the transparent colour (green), codes packed by hand.
const std::string kGif =
    "GIF89a\x02\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\xFF\x00"
    "\x21\xF9\x04\x01\x00\x00\x01\x00"
    "\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x0A\x00\x3B"s;

std::vector<uint8_t> ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A picture whose image is GIF goes into the store as a PNG of its first frame; one of an SVG
// image shows the PNG its blip names beside it; one naming the SVG alone is left out.
TEST(XlsFilePackageObjectsToXls, GifAndSvgPicturesReachTheXlsCopyAsPng) {
  const auto picture = [](const std::string& blip, int col) {
    return TwoCells(R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="P"/><xdr:cNvPicPr/>)"
                    R"(</xdr:nvPicPr><xdr:blipFill>)" +
                        blip + R"(</xdr:blipFill><xdr:spPr/></xdr:pic><xdr:clientData/>)",
                    col, 1, col + 1, 2);
  };
  const std::string anchors =
      picture(R"(<a:blip r:embed="rId2"/>)", 1) +
      picture(
          R"(<a:blip r:embed="rId4"><a:extLst><a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}">)"
          R"(<asvg:svgBlip xmlns:asvg="http://schemas.microsoft.com/office/drawing/2016/SVG/main")"
          R"( r:embed="rId3"/></a:ext></a:extLst></a:blip>)",
          3) +
      picture(R"(<a:blip r:embed="rId3"/>)", 5);
  const TRgbaImage fallbackPixels{1, 1, {0, 0, 255, 255}};
  const TBytes fallback = TXlsImageCodecs::EncodePng(fallbackPixels);
  std::string types = package_parts::PartText(ObjectsPackage(), u"[Content_Types].xml");
  types.insert(types.find(R"(<Default Extension="gif")"),
               R"(<Default Extension="svg" ContentType="image/svg+xml"/>)");
  TXlsFile file;
  Open(file, package_parts::WithParts(
                 ObjectsPackage(anchors),
                 {{u"xl/drawings/_rels/drawing1.xml.rels",
                   Rels(Rel("rId2", RelType("image"), "../media/image2.gif") +
                        Rel("rId3", RelType("image"), "../media/image3.svg") +
                        Rel("rId4", RelType("image"), "../media/image4.png"))},
                  {u"xl/media/image2.gif", kGif},
                  {u"xl/media/image3.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)"},
                  {u"xl/media/image4.png", AsText(fallback)},
                  {u"[Content_Types].xml", types}}));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  EXPECT_EQ(DrawingObjects(Sheet(copy, 0)),
            (std::vector<std::string>{
                "type 75 kind 8 1/0,1/0-2/0,2/0 flags 0 picture 1 fill - line - width 0",
                "type 75 kind 8 3/0,1/0-4/0,2/0 flags 0 picture 2 fill - line - width 0"}));
  const auto store =
      TDrawingPictureReader::ReadStore(copy.Get_Workbook().Get_Globals().DrawingGroup);
  ASSERT_EQ(store.size(), 2u);
  EXPECT_EQ(store[0].BlipType, 0xF01Eu);
  const std::optional<TRgbaImage> gif = TXlsImageCodecs::DecodePng(store[0].Image);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->Pixels, (TBytes{255, 0, 0, 255, 0, 0, 0, 0})) << "red, then clear";
  EXPECT_EQ(store[1].Image, fallback);
}

// A package of one sheet whose background picture is the image `name` (under media) of
// content type `type`.
std::vector<uint8_t> BackgroundPackage(const std::string& name, const std::string& type,
                                       const std::string& bytes) {
  const std::string extension = name.substr(name.find('.') + 1);
  return Zip(
      {{"[Content_Types].xml",
        kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
            R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension=")" +
            extension + R"(" ContentType=")" + type + R"("/>)" +
            Override("/xl/workbook.xml", kWorkbookType) +
            Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
            "</Types>"},
       {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
       {"xl/workbook.xml", package_drawing::DataWorkbookPart()},
       {"xl/_rels/workbook.xml.rels",
        Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"))},
       {"xl/worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData>)"
                  R"(<picture r:id="rId1"/>)")},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", RelType("image"), "../media/" + name))},
       {"xl/media/" + name, bytes}});
}

// A sheet's background picture reaches the XLS copy's BITMAP record: a JPEG as it is, PNG, GIF
// and BMP images as the record's 24-bit bitmap (transparent pixels over white). Our engine reads
// it back and writes it to its package copy. An image the record cannot hold (SVG) or that does
// not decode is left out, and the rest of the save goes on.
TEST(XlsFilePackageObjectsToXls, BackgroundPicturesReachTheXlsCopy) {
  const TRgbaImage pixels{2, 2, {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255, 1, 2, 3, 255}};
  const TBytes png = TXlsImageCodecs::EncodePng(pixels);
  TBytes damaged = png;
  damaged[damaged.size() - 20] ^= 0x55;  // inside the data: its checksum no longer matches
  const std::string jpeg("\xFF\xD8\xFF\xE0\0\x04\0\0\xFF\xC0\0\x0B\x08\0\x28\0\x50\xFF\xD9", 19);
  const TRgbaImage gifPixels{2, 1, {255, 0, 0, 255, 0, 0, 0, 0}};
  struct TCase {
    const char* what;
    const char* part;
    const char* type;
    std::string bytes;
    int format;  // of the record; 0: none
    TBytes image;
    const char* packageType;  // of the package copy's image
  };
  const std::vector<TCase> cases = {
      {"a PNG", "image1.png", "image/png", AsText(png), 9, TXlsImageCodecs::CoreBitmap(pixels),
       "image/bmp"},
      {"a JPEG", "image1.jpeg", "image/jpeg", jpeg, 14, ToBytes(jpeg), "image/jpeg"},
      {"a GIF", "image1.gif", "image/gif", kGif, 9, TXlsImageCodecs::CoreBitmap(gifPixels),
       "image/bmp"},
      // A red and a blue pixel, their bitmap's own rows with a core header.
      {"a BMP", "image1.bmp", "image/bmp", Bmp(), 9,
       TBytes{12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 24, 0, 0, 0, 255, 255, 0, 0, 0, 0}, "image/bmp"},
      {"a damaged PNG", "image1.png", "image/png", AsText(damaged), 0, {}, nullptr},
      {"an SVG",
       "image1.svg",
       "image/svg+xml",
       R"(<svg xmlns="http://www.w3.org/2000/svg"/>)",
       0,
       {},
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, BackgroundPackage(c.part, c.type, c.bytes));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    EXPECT_FALSE(Sheet(file, 0).BgPic) << "the workbook keeps what it held";
    const TSheet& sheet = Sheet(copy, 0);
    EXPECT_EQ(copy.GetStringFromCell(1, 1).Value, u"7");
    if (c.format == 0) {
      EXPECT_FALSE(sheet.BgPic);
      continue;
    }
    ASSERT_TRUE(sheet.BgPic);
    TBytes data = sheet.BgPic->Data;
    for (const TxBaseRecord* next = sheet.BgPic->Continue.get(); next; next = next->Continue.get())
      data.insert(data.end(), next->Data.begin(), next->Data.end());
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(data[0] | data[1] << 8, c.format);
    EXPECT_EQ(TBytes(data.begin() + 8, data.end()), c.image);

    // The package copy of the XLS copy shows it again.
    const std::vector<uint8_t> again = SaveAs(copy, TFileFormats::Xlsx);
    const std::string rels = package_parts::PartText(again, u"xl/worksheets/_rels/sheet1.xml.rels");
    const size_t media = rels.find("../media/");
    ASSERT_NE(media, std::string::npos) << rels;
    const std::string target = rels.substr(media + 9, rels.find('"', media) - media - 9);
    const std::string image =
        package_parts::PartText(again, rtl::FromUtf8("xl/media/" + target).c_str());
    if (std::string(c.packageType) == "image/jpeg") {
      EXPECT_EQ(image, jpeg);
    } else {
      const std::optional<TRgbaImage> back = TXlsImageCodecs::DecodePng(
          XlsOldPictures::BitmapToPng(TByteSpan(ToBytes(image)).subspan(14)));
      ASSERT_TRUE(back);
      EXPECT_EQ(TXlsImageCodecs::CoreBitmap(*back), c.image);
    }
  }
}

// LibreOffice opens the XLS copy of a package with a PNG background and shows it as the
// background of the sheet's pages.
TEST(XlsFilePackageObjectsToXls, LibreOfficeShowsTheBackgroundOfTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const TRgbaImage pixels{2, 2, {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255}};
  TXlsFile file;
  Open(file,
       BackgroundPackage("image1.png", "image/png", AsText(TXlsImageCodecs::EncodePng(pixels))));
  const fs::path path = testing_paths::UniqueTempPath("quorvex_background_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('not converted')
else:
    styles = zipfile.ZipFile(converted).read('styles.xml').decode()
    print('background' if 'background-image' in styles or 'fill-image' in styles else styles)
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "background\n");
}

// A chart or a picture whose top-left corner lies past the XLS grid stands at its edge rather
// than being left out (a chart in the last cells but one, where its far corner is on the grid);
// a chart inside the grid is not moved.
TEST(XlsFilePackageObjectsToXls, ChartsAndPicturesPastTheGridStandAtItsEdge) {
  const std::string picture =
      R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="P"/><xdr:cNvPicPr/></xdr:nvPicPr>)"
      R"(<xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill><xdr:spPr/></xdr:pic>)"
      R"(<xdr:clientData/>)";
  const std::string anchors = "<xdr:oneCellAnchor>" + Corner("from", 300, 0, 70000, 0) +
                              R"(<xdr:ext cx="1219200" cy="485775"/>)" + picture +
                              "</xdr:oneCellAnchor>" +
                              TwoCells(ChartFrame("rId3"), 300, 70000, 303, 70005) +
                              TwoCells(ChartFrame("rId3"), 1, 2, 4, 8);
  TXlsFile file;
  Open(file, ObjectsAndChartsPackage(anchors));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  const std::vector<std::string> objects = DrawingObjects(Sheet(copy, 0));
  ASSERT_EQ(objects.size(), 3u) << testing::PrintToString(objects);
  EXPECT_EQ(objects[0].substr(0, 30), "type 75 kind 8 255/0,65535/0-2");
  EXPECT_EQ(objects[1].substr(0, 43), "type 201 kind 5 254/0,65534/0-255/0,65535/0");
  EXPECT_EQ(objects[2].substr(0, 25), "type 201 kind 5 1/0,2/0-4");
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing)) {
    if (s.ObjectKind != 5) continue;
    TChartInfo chart;
    EXPECT_TRUE(
        TChartReader::Read(TChartReader::EmbeddedChart(Sheet(copy, 0).Drawing, s.ObjectId), chart));
    EXPECT_EQ(chart.Groups.size(), 1u);
  }
}

// The text of a comment (or of a shape) `count` runs long, alternately bold and plain, each run
// `text`.
std::string AlternatingRuns(int count, const std::string& text, bool drawing) {
  std::string runs;
  for (int i = 0; i < count; ++i)
    runs += drawing ? std::string("<a:r><a:rPr b=\"") + (i % 2 ? "0" : "1") + "\"/><a:t>" + text +
                          "</a:t></a:r>"
                    : std::string("<r><rPr>") + (i % 2 ? "" : "<b/>") +
                          R"(<sz val="9"/><rFont val="Tahoma"/></rPr><t>)" + text + "</t></r>";
  return runs;
}

// A comment longer than its box's records hold (72,000 characters in 9,000 runs) keeps its first
// 65,535 characters and the runs the records count (8,190, the text past the last in its font),
// and the sheet's other comment stays; a shape with such a text keeps it so too, and the rest
// of the drawing with it. xlrd reads both notes.
TEST(XlsFilePackageObjectsToXls, CommentsAndShapesTooLongForTheirRecordsKeepWhatTheyHold) {
  const std::string shape =
      R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="3" name="Long"/><xdr:cNvSpPr/>)"
      R"(</xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>)"
      R"(<xdr:txBody><a:bodyPr/><a:p>)" +
      AlternatingRuns(9000, "abcdefgh", true) + "</a:p></xdr:txBody></xdr:sp><xdr:clientData/>";
  const std::vector<uint8_t> objects = ObjectsPackage(kAnchors + TwoCells(shape, 12, 1, 15, 9));
  const std::string comments =
      kDecl + R"(<comments xmlns=")" + kMain +
      R"("><authors><author>Ann</author><author>Bob</author></authors><commentList>)"
      R"(<comment ref="B3" authorId="0"><text>)" +
      AlternatingRuns(9000, "abcdefgh", false) +
      R"(</text></comment><comment ref="D8" authorId="1"><text><t>Shown note</t></text>)"
      R"(</comment></commentList></comments>)";
  TXlsFile file;
  Open(file, package_parts::WithParts(objects, {{u"xl/comments1.xml", comments}}));
  const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  Open(copy, saved);
  const std::vector<TCommentInfo> notes = TCommentReader::ReadAll(Sheet(copy, 0));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].Row, 2);
  EXPECT_EQ(notes[0].Text.size(), 65535u);
  EXPECT_EQ(notes[0].Text.substr(65528), u"abcdefg");
  ASSERT_EQ(notes[0].Runs.size(), 8190u);
  EXPECT_EQ(notes[0].Runs.back().FirstChar, 8189 * 8);
  EXPECT_EQ(Utf8(notes[1].Text), "Shown note");
  const std::vector<std::string> shapes = DrawingObjects(Sheet(copy, 0));
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[3].substr(0, 24), "type 1 kind 30 12/0,1/0-");
  const std::vector<TDrawingShapeInfo> read =
      TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing);
  EXPECT_EQ(read.back().Text.size(), 65535u);

  if (const std::string xlrd = testing_paths::PythonWith("xlrd"); !xlrd.empty()) {
    const fs::path path = testing_paths::UniqueTempPath("quorvex_package_long_comment", ".xls");
    rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(saved);
    EXPECT_EQ(testing_paths::RunPython(xlrd, R"PY(
import sys, xlrd
notes = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Data').cell_note_map
print(sorted((k, len(v.text)) for k, v in notes.items()))
)PY",
                                       {path.string()}),
              "[((2, 1), 65535), ((7, 3), 10)]\n");
    fs::remove(path);
  }
}

// An embedded chart whose part does not read is left out of the XLS copy on its own: the save
// succeeds with the sheet's other objects, its other chart and the chart sheet.
TEST(XlsFilePackageObjectsToXls, AnEmbeddedChartThatDoesNotReadIsLeftOutAlone) {
  const std::vector<uint8_t> package = ObjectsAndChartsPackage();
  const std::string damaged =
      InsertedBefore(package_parts::PartText(package, u"xl/drawings/_rels/drawing1.xml.rels"),
                     "</Relationships>", Rel("rId4", RelType("chart"), "../charts/chart3.xml"));
  TXlsFile file;
  Open(file, package_parts::WithParts(
                 ObjectsAndChartsPackage(kAnchors + TwoCells(ChartFrame("rId4"), 12, 1, 15, 9) +
                                         TwoCells(ChartFrame("rId3"), 12, 11, 15, 19)),
                 {{u"xl/drawings/_rels/drawing1.xml.rels", damaged},
                  {u"xl/charts/chart3.xml", kDecl + "<c:chartSpace><c:chart>"}}));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  const std::vector<std::string> objects = DrawingObjects(Sheet(copy, 0));
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[3].substr(0, 33), "type 201 kind 5 12/0,11/0-15/0,19");
  EXPECT_EQ(copy.GetSheetType(3), TSheetType::Chart);
  EXPECT_EQ(Comments(copy, Sheet(copy, 0)).size(), 2u);
}

// A chart whose value axis runs from 0 to 40 in steps of 5 (minor ones of 1) and is crossed by
// the category axis at 7.5, whose category axis is crossed by the value axis at the second
// category and labels every second category and marks every third (its line grey, the value
// axis' major gridlines green): a line chart with red drop lines, a pale yellow chart area with
// a wide blue dashed border and a plot area with a grey border and no fill; stacked bars with
// blue series lines, a chart area filled with a gradient (which the records cannot hold) with
// no border, and a half transparent pale green plot area with a dotted green border; or stacked 3-D
// areas with red drop lines and areas the chart draws itself.
enum class TScaledChart { Lines, StackedBars, StackedAreas3D };
std::string ScaledChartPart(TScaledChart kind) {
  const std::string series =
      R"(<c:ser><c:idx val="0"/><c:order val="0"/><c:val><c:numRef><c:f>Data!$B$1:$B$2</c:f>)"
      R"(</c:numRef></c:val></c:ser>)";
  const auto lines = [](const char* name, const char* colour) {
    return std::string("<c:") + name + R"(><c:spPr><a:ln w="12700"><a:solidFill><a:srgbClr val=")" +
           colour + R"("/></a:solidFill></a:ln></c:spPr></c:)" + name + ">";
  };
  const char* const axes = R"(<c:axId val="10"/><c:axId val="20"/>)";
  std::string group, chartArea, plotArea;
  switch (kind) {
    case TScaledChart::Lines:
      group = R"(<c:lineChart><c:grouping val="standard"/>)" + series +
              lines("dropLines", "FF0000") + axes + "</c:lineChart>";
      chartArea = R"(<c:spPr><a:solidFill><a:srgbClr val="FFFFCC"/></a:solidFill><a:ln w="28575">)"
                  R"(<a:solidFill><a:srgbClr val="0000FF"/></a:solidFill><a:prstDash val="dash"/>)"
                  R"(</a:ln></c:spPr>)";
      plotArea = R"(<c:spPr><a:noFill/><a:ln w="12700"><a:solidFill><a:srgbClr val="C0C0C0"/>)"
                 R"(</a:solidFill></a:ln></c:spPr>)";
      break;
    case TScaledChart::StackedBars:
      group = R"(<c:barChart><c:barDir val="col"/><c:grouping val="stacked"/>)" + series +
              R"(<c:overlap val="100"/>)" + lines("serLines", "0000FF") + axes + "</c:barChart>";
      chartArea = R"(<c:spPr><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FFFFFF"/></a:gs>)"
                  R"(<a:gs pos="100000"><a:srgbClr val="000000"/></a:gs></a:gsLst></a:gradFill>)"
                  R"(<a:ln><a:noFill/></a:ln></c:spPr>)";
      plotArea = R"(<c:spPr><a:solidFill><a:srgbClr val="CCFFCC"><a:alpha val="50000"/>)"
                 R"(</a:srgbClr></a:solidFill><a:ln><a:solidFill><a:srgbClr val="00FF00"/>)"
                 R"(</a:solidFill><a:prstDash val="sysDot"/></a:ln></c:spPr>)";
      break;
    case TScaledChart::StackedAreas3D:
      group = R"(<c:area3DChart><c:grouping val="stacked"/>)" + series +
              lines("dropLines", "FF0000") + axes + "</c:area3DChart>";
      break;
  }
  return kDecl +
         R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")"
         R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
         R"(<c:chart><c:plotArea><c:layout/>)" +
         group +
         R"(<c:catAx><c:axId val="10"/><c:scaling>)"
         R"(<c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="b"/>)"
         R"(<c:spPr><a:ln><a:solidFill><a:srgbClr val="808080"/></a:solidFill></a:ln></c:spPr>)"
         R"(<c:crossAx val="20"/><c:crossesAt val="7.5"/><c:auto val="1"/>)"
         R"(<c:lblAlgn val="ctr"/><c:lblOffset val="100"/><c:tickLblSkip val="2"/>)"
         R"(<c:tickMarkSkip val="3"/></c:catAx><c:valAx><c:axId val="20"/><c:scaling>)"
         R"(<c:orientation val="minMax"/><c:max val="40"/><c:min val="0"/></c:scaling>)"
         R"(<c:delete val="0"/><c:axPos val="l"/><c:majorGridlines><c:spPr><a:ln>)"
         R"(<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:ln></c:spPr>)"
         R"(</c:majorGridlines><c:crossAx val="10"/><c:crossesAt val="2"/>)"
         R"(<c:crossBetween val="between"/><c:majorUnit val="5"/><c:minorUnit val="1"/>)"
         R"(</c:valAx>)" +
         plotArea + "</c:plotArea></c:chart>" + chartArea + "</c:chartSpace>";
}

// The scale of each axis of a chart as the records hold it, its groups' drop and series lines
// (3-D ones marked) and the borders and fills of its chart and plot areas.
std::string Scale(const TChartInfo& chart) {
  const auto drawn = [](bool has, const TChartLineFormat& l) {
    return !has ? std::string("-") : l.Auto ? std::string("auto") : HexColour(l.Color);
  };
  const auto border = [](const TChartLineFormat& l) {
    if (l.Auto || l.None) return std::string(l.Auto ? "auto" : "none");
    return HexColour(l.Color) + " weight " + std::to_string(l.Weight) + " pattern " +
           std::to_string(l.Pattern);
  };
  const auto fill = [](const TChartAreaFormat& a) {
    return a.Auto ? std::string("auto") : a.None ? std::string("none") : HexColour(a.Color);
  };
  const auto number = [](bool has, double value) { return has ? std::to_string(value) : "-"; };
  std::string text = "chart area " + border(chart.ChartAreaLine) + " filled " +
                     fill(chart.ChartAreaFill) + ", plot area " + border(chart.PlotAreaLine) +
                     " filled " + fill(chart.PlotAreaFill) + "\n";
  for (const TChartGroupInfo& g : chart.Groups)
    text += std::string(g.ThreeD ? "3-D " : "") + "drop lines " + drawn(g.DropLines, g.DropLine) +
            " series lines " + drawn(g.SeriesLines, g.SeriesLine) + "\n";
  for (const TChartAxisInfo& a : chart.Axes)
    text += "axis " + std::to_string(a.Kind) + " min " + number(a.HasMin, a.Min) + " max " +
            number(a.HasMax, a.Max) + " units " + number(a.HasMajorUnit, a.MajorUnit) + "/" +
            number(a.HasMinorUnit, a.MinorUnit) + " crossed " +
            (a.CrossAtMax ? "max" : number(a.HasCross, a.Cross)) + " category " +
            std::to_string(a.CrossCategory) + " skips " + std::to_string(a.LabelSkip) + "/" +
            std::to_string(a.MarkSkip) + " line " + drawn(true, a.Line) + " gridlines " +
            drawn(a.MajorGridlines, a.MajorGridline) + "\n";
  return text;
}

// The units, the crossing points, the skips and the lines of a chart's axes and gridlines, its
// drop lines (of 3-D areas too) and series lines, and the borders and fills of its chart and plot
// areas reach the records of its XLS copy (embedded and as a chart sheet), and its package copy
// saved as XLS again keeps them; LibreOffice reads the scale and the areas of the XLS copy.
TEST(XlsFilePackageObjectsToXls, ChartAxesKeepTheirScaleInTheXlsCopy) {
  // Data's drawing shows the lines and, after them, the 3-D areas (chart3, related as rId4).
  const std::vector<uint8_t> package =
      ObjectsAndChartsPackage(kAnchors + TwoCells(ChartFrame("rId3"), 12, 1, 15, 9) +
                              TwoCells(ChartFrame("rId4"), 12, 11, 15, 19));
  const auto part = [&](const char16_t* name) { return package_parts::PartText(package, name); };
  TXlsFile file;
  Open(file, package_parts::WithParts(
                 package,
                 {{u"[Content_Types].xml",
                   InsertedBefore(part(u"[Content_Types].xml"), "</Types>",
                                  Override("/xl/charts/chart3.xml", kCt + "drawingml.chart+xml"))},
                  {u"xl/drawings/_rels/drawing1.xml.rels",
                   InsertedBefore(part(u"xl/drawings/_rels/drawing1.xml.rels"), "</Relationships>",
                                  Rel("rId4", RelType("chart"), "../charts/chart3.xml"))},
                  {u"xl/charts/chart1.xml", ScaledChartPart(TScaledChart::Lines)},
                  {u"xl/charts/chart2.xml", ScaledChartPart(TScaledChart::StackedBars)},
                  {u"xl/charts/chart3.xml", ScaledChartPart(TScaledChart::StackedAreas3D)}}));
  const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xls);
  // An axis line and a chart area the part leaves to the chart take its chart style's look:
  // a light grey line, a white area with a lighter grey border.
  const std::string axes =
      "axis 0 min - max - units -/- crossed - category 2 skips 2/3 line 808080 gridlines -\n"
      "axis 1 min 0.000000 max 40.000000 units 5.000000/1.000000 crossed 7.500000 category 1 "
      "skips 1/1 line 898989 gridlines 00ff00\n";
  const auto scales = [&](const std::vector<uint8_t>& bytes) {
    TXlsFile copy;
    Open(copy, bytes);
    std::vector<std::string> found;
    for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing)) {
      TChartInfo chart;
      if (s.ObjectKind == 5 &&
          TChartReader::Read(TChartReader::EmbeddedChart(Sheet(copy, 0).Drawing, s.ObjectId),
                             chart))
        found.push_back(Scale(chart));
    }
    TChartInfo sheetChart;
    if (TChartReader::Read(TChartReader::RecordsOf(Sheet(copy, 2).Unknown), sheetChart))
      found.push_back(Scale(sheetChart));
    return found;
  };
  // The chart area's gradient keeps its first colour in the fill for readers that draw one (the
  // gradient itself and the plot area's transparency travel in GELFRAMEs after the fills).
  const std::vector<std::string> expected = {
      "chart area 0000ff weight 2 pattern 1 filled ffffcc, plot area c0c0c0 weight 0 pattern 0 "
      "filled none\ndrop lines ff0000 series lines -\n" +
          axes,
      "chart area d9d9d9 weight 0 pattern 0 filled ffffff, plot area none filled none\n"
      "3-D drop lines ff0000 series lines -\n" +
          axes,
      "chart area none filled ffffff, plot area 00ff00 weight 0 pattern 2 filled ccffcc\n"
      "drop lines - series lines 0000ff\n" +
          axes};
  EXPECT_EQ(scales(saved), expected);
  TXlsFile copy;
  Open(copy, saved);
  const std::vector<uint8_t> repackage = SaveAs(copy, TFileFormats::Xlsx);
  // The package copy's 3-D areas give their drop lines where the part's order puts them.
  EXPECT_NE(package_parts::PartText(repackage, u"xl/charts/chart2.xml")
                .find("</c:ser><c:dropLines><c:spPr><a:ln"),
            std::string::npos);
  TXlsFile repackaged;
  Open(repackaged, repackage);
  EXPECT_EQ(scales(SaveAs(repackaged, TFileFormats::Xls)), expected);

  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_chart_scale", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(saved);
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
import re
import xml.etree.ElementTree as ET
C = '{urn:oasis:names:tc:opendocument:xmlns:chart:1.0}'
S = '{urn:oasis:names:tc:opendocument:xmlns:style:1.0}'
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
z = zipfile.ZipFile(converted)
for name in sorted(n for n in z.namelist() if n.endswith('/content.xml')):
    text = z.read(name).decode()
    print(sorted(set(re.findall(r'chart:(interval-major|maximum|minimum)="([^"]+)"', text))))
    root = ET.fromstring(text)
    styles = {s.get(S + 'name'): s for s in root.iter(S + 'style')}
    def properties(tag, kind):
        style = styles.get(next(root.iter(C + tag)).get(C + 'style-name'))
        found = style.find(S + kind) if style is not None else None
        return {} if found is None else {k.split('}')[1]: v for k, v in found.attrib.items()}
    def drawn(tag):
        a = properties(tag, 'graphic-properties')
        return (tag + ' ' + a.get('stroke', '-') + ' ' + a.get('stroke-color', '-') + ' fill ' +
                ('none' if a.get('fill') == 'none' else a.get('fill-color', '-')))
    # A 3-D chart's walls are no plot area.
    flat = properties('plot-area', 'chart-properties').get('three-dimensional') != 'true'
    print(drawn('chart') + ('; ' + drawn('wall') if flat else ''))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::string scale = "[('interval-major', '5'), ('maximum', '40'), ('minimum', '0')]\n";
  // The chart area giving no border of its own is drawn with its chart style's light grey one
  // (the palette's nearest for LibreOffice).
  EXPECT_EQ(shown, scale + "chart dash #0000ff fill #ffffcc; wall solid #c0c0c0 fill none\n" +
                       scale + "chart solid #c0c0c0 fill -\n" + scale +
                       "chart none - fill -; wall dash #00ff00 fill #ccffcc\n");
}

// A hidden picture and a hidden shape stay hidden in the XLS copy; the shown ones stay shown.
TEST(XlsFilePackageObjectsToXls, HiddenPicturesAndShapesStayHidden) {
  const auto picture = [](const char* hidden) {
    return std::string(R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="P")") + hidden +
           R"(/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/>)"
           R"(</xdr:blipFill><xdr:spPr/></xdr:pic><xdr:clientData/>)";
  };
  const auto shape = [](const char* hidden) {
    return std::string(R"(<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="3" name="S")") + hidden +
           R"(/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"/></xdr:spPr>)"
           R"(</xdr:sp><xdr:clientData/>)";
  };
  TXlsFile file;
  Open(file, ObjectsPackage(TwoCells(picture(R"( hidden="1")"), 1, 1, 2, 2) +
                            TwoCells(picture(""), 3, 1, 4, 2) +
                            TwoCells(shape(R"( hidden="true")"), 5, 1, 6, 2) +
                            TwoCells(shape(R"( hidden="0")"), 7, 1, 8, 2)));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  std::vector<std::string> shown;
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing))
    if (s.ObjectKind != 0x19)
      shown.push_back(std::to_string(s.ShapeType) + (s.Hidden ? " hidden" : " shown"));
  EXPECT_EQ(shown, (std::vector<std::string>{"75 hidden", "75 shown", "1 hidden", "1 shown"}));
}

// `object` (the XML of a drawing's object, its element `element`) running `macro`.
std::string WithMacro(std::string object, const std::string& element, const std::string& macro) {
  const std::string start = "<xdr:" + element + ">";
  return object.replace(object.find(start), start.size(),
                        "<xdr:" + element + R"( macro=")" + macro + R"(">)");
}

// The macros of a sheet's shapes and their members by name, as the package names them.
void CollectMacros(const std::vector<TDrawingShapeInfo>& shapes, const TFormulaContext& context,
                   std::map<std::string, std::string>& macros) {
  for (const TDrawingShapeInfo& s : shapes) {
    if (s.ObjectKind == 0x19) continue;
    macros[Utf8(s.Name)] = Utf8(TXlsxFormControls::MacroText(s.Macro, context));
    CollectMacros(s.Children, context, macros);
  }
}

// The start tag of the object named `name` in a drawing part `part` (its element `element`).
std::string StartTagNamed(const std::string& part, const std::string& element,
                          const std::string& name) {
  const size_t named = part.find(R"(name=")" + name + R"(")");
  if (named == std::string::npos) return "";
  const size_t start = part.rfind("<xdr:" + element, named);
  if (start == std::string::npos) return "";
  return part.substr(start, part.find('>', start) - start + 1);
}

// The macros that shapes, connectors, pictures, the shapes inside groups and charts run reach the
// XLS copy in their OBJ records: a procedure of the workbook's code through a name of its own book,
// a cell as a formula; a macro naming nothing the records can name is left out and the shape
// still goes. Our engine reads them back, writes them into its package copy of the XLS copy, and
// a second XLS save keeps them; the workbook's own names are as they were after each save.
TEST(XlsFilePackageObjectsToXls, MacrosOfShapesAndPicturesReachTheXlsCopy) {
  const std::string rect = R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)";
  const std::string picture =
      R"(<xdr:pic macro="[0]!Module1.ShowPicture"><xdr:nvPicPr><xdr:cNvPr id="2" name="Photo"/>)"
      R"(<xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill>)"
      R"(<xdr:spPr/></xdr:pic><xdr:clientData/>)";
  const std::string anchors =
      TwoCells(picture, 1, 1, 2, 2) +
      TwoCells(WithMacro(NamedShape("sp", 3, "Box", Xfrm(0, 0, 1219200, 400050), rect), "sp",
                         "Module1.Run") +
                   "<xdr:clientData/>",
               3, 1, 5, 3) +
      TwoCells(WithMacro(NamedShape("cxnSp", 4, "Joint", Xfrm(0, 0, 1828800, 0),
                                    R"(<a:prstGeom prst="line"><a:avLst/></a:prstGeom>)"),
                         "cxnSp", "Other!A1") +
                   "<xdr:clientData/>",
               1, 5, 4, 5) +
      TwoCells(R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="5" name="Team"/><xdr:cNvGrpSpPr/>)"
               R"(</xdr:nvGrpSpPr><xdr:grpSpPr>)" +
                   Xfrm(0, 0, 1000, 1000) + "</xdr:grpSpPr>" +
                   WithMacro(NamedShape("sp", 6, "Inner", Xfrm(0, 0, 500, 500), rect), "sp",
                             "[0]!Module2.Inner") +
                   NamedShape("sp", 7, "Quiet", Xfrm(500, 500, 500, 500), rect) +
                   "</xdr:grpSp><xdr:clientData/>",
               1, 7, 3, 9) +
      TwoCells(WithMacro(NamedShape("sp", 8, "Nowhere", Xfrm(0, 0, 1219200, 400050), rect), "sp",
                         "[0]!Run now") +
                   "<xdr:clientData/>",
               5, 7, 7, 9) +
      TwoCells(
          WithMacro(NamedShape("sp", 9, "Plain", Xfrm(0, 0, 1219200, 400050), rect), "sp", "") +
              "<xdr:clientData/>",
          8, 7, 10, 9);
  std::string chart = ChartFrame("rId3");
  const std::string noMacro = R"(macro="")";
  chart.replace(chart.find(noMacro), noMacro.size(), R"(macro="[0]!Module3.Pie")");
  const std::map<std::string, std::string> expected = {{"Photo", "[0]!Module1.ShowPicture"},
                                                       {"Box", "[0]!Module1.Run"},
                                                       {"Joint", "Other!A1"},
                                                       {"Team", ""},
                                                       {"Inner", "[0]!Module2.Inner"},
                                                       {"Quiet", ""},
                                                       {"Nowhere", ""},
                                                       {"Plain", ""},
                                                       {"Chart", "[0]!Module3.Pie"}};

  TXlsFile file;
  Open(file, ObjectsAndChartsPackage(anchors + TwoCells(chart, 12, 1, 15, 9)));
  const TReferences& own = file.Get_Workbook().Get_Globals().References;
  const int32_t namesBefore = own.OwnBookNameCount();
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  EXPECT_EQ(own.OwnBookNameCount(), namesBefore) << "the save's names are its own";

  TXlsFile copy;
  Open(copy, xls);
  EXPECT_EQ(copy.Get_Workbook().Get_Globals().References.OwnBookNameCount(), 4);
  std::map<std::string, std::string> read;
  CollectMacros(TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing),
                copy.Get_Workbook().GetFormulaContext(), read);
  EXPECT_EQ(read, expected);

  // The package copy of the XLS copy names the macros on its objects' elements.
  const std::string part =
      package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml");
  EXPECT_EQ(StartTagNamed(part, "pic", "Photo"), R"(<xdr:pic macro="[0]!Module1.ShowPicture">)")
      << part;
  EXPECT_NE(StartTagNamed(part, "sp", "Box").find(R"(macro="[0]!Module1.Run")"), std::string::npos)
      << part;
  EXPECT_NE(StartTagNamed(part, "cxnSp", "Joint").find(R"(macro="Other!A1")"), std::string::npos)
      << part;
  EXPECT_NE(StartTagNamed(part, "sp", "Inner").find(R"(macro="[0]!Module2.Inner")"),
            std::string::npos)
      << part;
  EXPECT_EQ(StartTagNamed(part, "sp", "Nowhere"), "<xdr:sp>") << part;
  EXPECT_NE(part.find(R"(<xdr:graphicFrame macro="[0]!Module3.Pie">)"), std::string::npos) << part;
  EXPECT_EQ(StartTagNamed(part, "sp", "Quiet"), "<xdr:sp>") << part;

  // Saved as XLS again, the copy's records keep the macros as they are.
  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  std::map<std::string, std::string> kept;
  CollectMacros(TDrawingPictureReader::ReadShapes(Sheet(again, 0).Drawing),
                again.Get_Workbook().GetFormulaContext(), kept);
  EXPECT_EQ(kept, expected);

  // LibreOffice ties the XLS copy's shapes to the procedures, where it ties objects to macros
  // at all: it may bind none in a workbook without code, which this package is.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_macros_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    bound = re.findall(r'xlink:href="(vnd\.sun\.star\.script:[^"]*)"', content)
    if not bound:
        print('NO-BINDINGS')
    else:
        print([name for name in ['Module1.ShowPicture', 'Module1.Run', 'Module2.Inner',
                                 'Module3.Pie']
               if not any(name in href for href in bound)])
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  if (shown == "NO-BINDINGS\n")
    GTEST_SKIP() << "LibreOffice ties no shape to a macro of a workbook without code";
  EXPECT_EQ(shown, "[]\n") << "the procedures LibreOffice ties no shape to";
}

// A picture of the drawing named `name` at row `row`, its blip holding `blip` and its blip fill
// `fill` after the blip.
std::string PictureAnchor(int id, const std::string& name, int row, const std::string& blip,
                          const std::string& fill) {
  return TwoCells(R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=")" + std::to_string(id) + R"(" name=")" +
                      name + R"("/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>)" +
                      R"(<a:blip r:embed="rId1">)" + blip + "</a:blip>" + fill +
                      R"(</xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/>)"
                      R"(</a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>)",
                  1, row, 3, row + 2);
}

std::string DescribePicture(const TDrawingShapeInfo& s) {
  std::string text = Utf8(s.Name) + (s.BlipIndex > 0 ? " picture" : " no picture");
  if (s.Crop != std::array<int32_t, 4>{})
    text += " crop " + std::to_string(s.Crop[0]) + "," + std::to_string(s.Crop[1]) + "," +
            std::to_string(s.Crop[2]) + "," + std::to_string(s.Crop[3]);
  if (s.PictureGrey) text += " grey";
  if (s.PictureBlackAndWhite) text += " black and white";
  if (s.PictureBrightness != 0) text += " brightness " + std::to_string(s.PictureBrightness);
  if (s.PictureContrast != 0x10000) text += " contrast " + std::to_string(s.PictureContrast);
  if (s.PictureTransparent >= 0) text += " transparent " + HexColour(s.PictureTransparent);
  return text;
}

// How pictures look reaches the XLS copy: the part of the image a picture cuts off (16.16
// fractions of the image; a negative cut widens it), so that a cropped picture is not shown
// whole and squeezed into its box, and its colour changes (greys, black and white, brightness
// and contrast). Our engine reads the records back and its package copy of the XLS copy states
// the same, to the records' precision (1/65,536 of the image, 1/32,768 of the brightness).
TEST(XlsFilePackageObjectsToXls, PictureCropAndColoursReachTheXlsCopyAndComeBack) {
  struct TCase {
    const char* name;
    std::string blip, fill;
    std::string records;  // as the XLS copy's records read back
    std::string srcRect;  // the blip's colour changes and the crop in the package copy
  };
  const std::string stretch = "<a:stretch><a:fillRect/></a:stretch>";
  const std::vector<TCase> cases = {
      {"Plain", "", stretch, "Plain picture", ""},
      {"Cropped", "", R"(<a:srcRect l="25000" t="10000" r="50000" b="5000"/>)" + stretch,
       "Cropped picture crop 16384,6554,32768,3277",
       R"(<a:srcRect l="25000" t="10001" r="50000" b="5000" />)"},
      {"Widened", "", R"(<a:srcRect l="-10000"/>)" + stretch, "Widened picture crop -6554,0,0,0",
       R"(<a:srcRect l="-10001" />)"},
      {"Sides", "", R"(<a:srcRect r="12345"/>)" + stretch, "Sides picture crop 0,0,8090,0",
       R"(<a:srcRect r="12344" />)"},
      {"Grey", "<a:grayscl/>", stretch, "Grey picture grey", "<a:grayscl /></a:blip>"},
      {"Washed", R"(<a:lum bright="70000" contrast="-70000"/>)", stretch,
       "Washed picture brightness 22938 contrast 19661",
       R"(<a:lum bright="70001" contrast="-70000" /></a:blip>)"},
      {"Sharp", R"(<a:biLevel thresh="50000"/><a:lum contrast="40000"/>)",
       R"(<a:srcRect t="50000"/>)" + stretch,
       "Sharp picture crop 0,32768,0,0 black and white contrast 109227",
       R"(<a:biLevel thresh="50000" /><a:lum contrast="40000" /></a:blip><a:srcRect t="50000" />)"},
      {"Darker", R"(<a:lum bright="-100000" contrast="100000"/>)", stretch,
       "Darker picture brightness -32768 contrast 2147483647",
       R"(<a:lum bright="-100000" contrast="99997" /></a:blip>)"},
  };
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors += PictureAnchor(static_cast<int>(i) + 2, cases[i].name, static_cast<int>(i) * 3,
                             cases[i].blip, cases[i].fill);
  TXlsFile file;
  Open(file, ObjectsPackage(anchors));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  std::vector<std::string> shown, expected;
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing))
    if (s.ObjectKind != 0x19) shown.push_back(DescribePicture(s));
  for (const TCase& c : cases) expected.push_back(c.records);
  EXPECT_EQ(shown, expected);

  const std::string part =
      package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t at = part.find(R"(name=")" + std::string(c.name) + R"(")");
    ASSERT_NE(at, std::string::npos) << part;
    const std::string picture = part.substr(at, part.find("</xdr:pic>", at) - at);
    // What follows the blip's start tag up to the stretch.
    const size_t blip = picture.find('>', picture.find("<a:blip ")) + 1;
    EXPECT_EQ(picture.substr(blip, picture.find("<a:stretch") - blip), c.srcRect) << picture;
  }

  // LibreOffice crops the pictures of the XLS copy as it crops the package's, to its precision
  // on an image of one pixel (about 1/96 inch), and shows their colours changed alike.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_picture_crop_lo", ".xls");
  const fs::path package = testing_paths::UniqueTempPath("quorvex_picture_crop_lo", ".xlsx");
  rtl::TFileStream(xls, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  rtl::TFileStream(package, rtl::TFileStream::Mode::Create).Write(ObjectsPackage(anchors));
  const std::string clips =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertEachScript("ods", R"PY(
import xml.etree.ElementTree as ET
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
S = '{urn:oasis:names:tc:opendocument:xmlns:style:1.0}'
FO = '{urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0}'
for source, name in zip(sys.argv[1:], converted):
    if not os.path.exists(name):
        print('not converted'); continue
    content = ET.fromstring(zipfile.ZipFile(name).read('content.xml'))
    look = {}
    for st in content.iter(S + 'style'):
        gp = st.find(S + 'graphic-properties')
        if gp is not None:
            look[st.get(S + 'name')] = (gp.get(FO + 'clip'), ' '.join(
                str(gp.get(D + k)) for k in ('color-mode', 'luminance', 'contrast')))
    for frame in content.iter(D + 'frame'):
        clip, colours = look.get(frame.get(D + 'style-name'), (None, None))
        print(os.path.splitext(source)[1][1:], frame.get(D + 'name'), colours + '|' + str(clip))
)PY"),
                               {xls.string(), package.string()});
  fs::remove(xls);
  fs::remove(package);
  if (clips == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // Each picture's clip as LibreOffice states it (top, right, bottom, left in inches) and its
  // colour mode, luminance and contrast.
  std::map<std::string, std::array<double, 4>> xlsClips, packageClips;
  std::map<std::string, std::string> xlsColours, packageColours;
  std::istringstream lines(clips);
  for (std::string kind, name, look; lines >> kind >> name && std::getline(lines, look);) {
    const size_t bar = look.find('|');
    std::array<double, 4> sides{};
    if (bar == std::string::npos ||
        std::sscanf(look.c_str() + bar + 1, "rect(%lfin, %lfin, %lfin, %lfin)", &sides[0],
                    &sides[1], &sides[2], &sides[3]) != 4)
      continue;
    (kind == "xls" ? xlsClips : packageClips)[name] = sides;
    (kind == "xls" ? xlsColours : packageColours)[name] = look.substr(0, bar);
  }
  for (const TCase& c : cases) {
    ASSERT_TRUE(xlsClips.count(c.name) && packageClips.count(c.name)) << c.name << "\n" << clips;
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(xlsClips[c.name][i], packageClips[c.name][i], 0.0006) << c.name << "\n" << clips;
    EXPECT_EQ(xlsColours[c.name], packageColours[c.name]) << c.name << "\n" << clips;
  }
  EXPECT_GT(xlsClips["Cropped"][1], 0.004) << clips;  // half the image off its right
}

// The transparent colour property (0x0107, six hexadecimal digits as stored: red in the low
// byte) of each picture of the first sheet's drawing, a line each ("-" for one without), as an
// independent walk of the XLS file's records reads it.
constexpr const char* kWalkTransparentColours = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, bofs, drawing, last = 0, 0, b'', None
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        bofs += 1
    if bofs == 2 and (rid == 0x00EC or (rid == 0x003C and last == 0x00EC)):
        drawing += body
    if rid != 0x003C:
        last = rid
p = 0
while p + 8 <= len(drawing):
    vi, t, n = struct.unpack_from('<HHI', drawing, p)
    if t == 0xF00B:
        found = {}
        for k in range(vi >> 4):
            opid, value = struct.unpack_from('<HI', drawing, p + 8 + 6 * k)
            found[opid & 0x3FFF] = value
        if 0x0104 in found:
            print('%06x' % found[0x0107] if 0x0107 in found else '-')
    p += 8 if vi & 15 == 15 else 8 + n
)PY";

// A picture's colour change that makes one colour of its image fully transparent reaches the
// XLS copy as the picture's transparent colour: from an RGB, theme or system colour, whatever
// colour it changes to as long as that has no opacity left. A change to a colour that is still
// shown, one of a colour with an alpha of its own, or one that leaves the image's alpha as it is
// (`useA` off) is no transparent colour and is left out. The XLS copy's package copy states the
// colour changed into itself with alpha 0, ahead of the other colour changes, and the colour
// survives a further XLS save and the package copy saved as XLS again.
TEST(XlsFilePackageObjectsToXls, PictureTransparentColourReachesTheXlsCopyAndComesBack) {
  const auto change = [](const std::string& from, const std::string& to,
                         const std::string& attributes = "") {
    return "<a:clrChange" + attributes + "><a:clrFrom>" + from + "</a:clrFrom><a:clrTo>" + to +
           "</a:clrTo></a:clrChange>";
  };
  const auto rgb = [](const std::string& hex, const std::string& inside = "") {
    return R"(<a:srgbClr val=")" + hex + R"(">)" + inside + "</a:srgbClr>";
  };
  const std::string clear = R"(<a:alpha val="0"/>)";
  // How our package copy states a transparent colour.
  const auto written = [](const std::string& hex) {
    return R"(<a:clrChange><a:clrFrom><a:srgbClr val=")" + hex +
           R"(" /></a:clrFrom><a:clrTo><a:srgbClr val=")" + hex +
           R"("><a:alpha val="0" /></a:srgbClr></a:clrTo></a:clrChange>)";
  };
  const std::string end = "</a:blip>";
  struct TCase {
    const char* name;
    std::string blip;
    std::string records;  // as the XLS copy's records read back
    std::string stored;   // the property as the independent walk reads it
    std::string again;    // what follows the blip's start tag in the package copy
  };
  const std::vector<TCase> cases = {
      {"White", change(rgb("FFFFFF"), rgb("FFFFFF", clear)), "White picture transparent ffffff",
       "ffffff", written("FFFFFF") + end},
      {"Red", change(rgb("FF0000"), rgb("FF0000", clear)), "Red picture transparent ff0000",
       "0000ff", written("FF0000") + end},
      {"Themed",
       change(R"(<a:schemeClr val="accent2"><a:lumMod val="80000"/><a:lumOff val="20000"/>)"
              R"(</a:schemeClr>)",
              R"(<a:schemeClr val="accent2">)" + clear + "</a:schemeClr>"),
       "Themed picture transparent ed8d5b", "5b8ded", written("ED8D5B") + end},
      {"System", change(R"(<a:sysClr val="window" lastClr="FFFF00"/>)", rgb("FFFFFF", clear)),
       "System picture transparent ffff00", "00ffff", written("FFFF00") + end},
      {"Greyed", change(rgb("00FF00"), rgb("00FF00", clear)) + "<a:grayscl/>",
       "Greyed picture grey transparent 00ff00", "00ff00",
       written("00FF00") + "<a:grayscl />" + end},
      {"Opaque", change(rgb("FFFFFF"), rgb("000000")), "Opaque picture", "-", ""},
      {"Half", change(rgb("FFFFFF"), rgb("FFFFFF", R"(<a:alpha val="50000"/>)")), "Half picture",
       "-", ""},
      {"AlphaKept", change(rgb("FFFFFF"), rgb("FFFFFF", clear), R"( useA="0")"),
       "AlphaKept picture", "-", ""},
      {"FaintSource", change(rgb("FFFFFF", R"(<a:alpha val="40000"/>)"), rgb("FFFFFF", clear)),
       "FaintSource picture", "-", ""},
  };
  const std::string stretch = "<a:stretch><a:fillRect/></a:stretch>";
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors += PictureAnchor(static_cast<int>(i) + 2, cases[i].name, static_cast<int>(i) * 3,
                             cases[i].blip, stretch);
  TXlsFile file;
  Open(file, ThemedObjectsPackage(anchors));
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  std::vector<std::string> expected, expectedStored;
  for (const TCase& c : cases) {
    expected.push_back(c.records);
    expectedStored.push_back(c.stored);
  }
  const auto pictures = [](const std::vector<uint8_t>& bytes) {
    TXlsFile read;
    Open(read, bytes);
    std::vector<std::string> shown;
    for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(read, 0).Drawing))
      if (s.ObjectKind != 0x19) shown.push_back(DescribePicture(s));
    return shown;
  };
  EXPECT_EQ(pictures(xls), expected);

  TXlsFile copy;
  Open(copy, xls);
  const std::vector<uint8_t> packageCopy = SaveAs(copy, TFileFormats::Xlsx);
  const std::string part = package_parts::PartText(packageCopy, u"xl/drawings/drawing1.xml");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t at = part.find(R"(name=")" + std::string(c.name) + R"(")");
    ASSERT_NE(at, std::string::npos) << part;
    const std::string picture = part.substr(at, part.find("</xdr:pic>", at) - at);
    // What follows the blip's start tag up to the stretch.
    const size_t blip = picture.find('>', picture.find("<a:blip ")) + 1;
    EXPECT_EQ(picture.substr(blip, picture.find("<a:stretch") - blip), c.again) << picture;
  }
  // Both roads back keep the colour: the XLS copy saved as XLS, its package copy saved as XLS.
  EXPECT_EQ(pictures(SaveAs(copy, TFileFormats::Xls)), expected);
  TXlsFile again;
  Open(again, packageCopy);
  EXPECT_EQ(pictures(SaveAs(again, TFileFormats::Xls)), expected);

  const std::string olefile = testing_paths::PythonWith("olefile");
  if (olefile.empty()) GTEST_SKIP() << "python3-olefile is not installed";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_picture_transparent", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
  const std::string walked =
      testing_paths::RunPython(olefile, kWalkTransparentColours, {path.string()});
  fs::remove(path);
  std::string lines;
  for (const std::string& line : expectedStored) lines += line + "\n";
  EXPECT_EQ(walked, lines);

  // LibreOffice makes the image's pixel (red) transparent where the transparent colour is red,
  // and only there.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path lo = testing_paths::UniqueTempPath("quorvex_picture_transparent_lo", ".xls");
  rtl::TFileStream(lo, rtl::TFileStream::Mode::Create).Write(xls);
  const std::string pixels =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
import re, struct, zlib
if not os.path.exists(converted):
    print('NO-ODS')
else:
    z = zipfile.ZipFile(converted)
    content = z.read('content.xml').decode()
    for m in re.finditer(r'<draw:frame[^>]*draw:name="([^"]*)".*?xlink:href="([^"]*)"', content):
        png, pos, idat = z.read(m.group(2)), 8, b''
        while pos + 8 <= len(png):
            size, kind = struct.unpack('>I4s', png[pos:pos + 8])
            if kind == b'IDAT':
                idat += png[pos + 8:pos + 8 + size]
            pos += 12 + size
        # The first pixel after its row's filter byte; with no pixel to its left or above it,
        # every filter leaves it as it is.
        raw = zlib.decompress(idat)
        print(m.group(1), 'clear' if png[25] == 6 and raw[4] == 0 else 'shown')
)PY"),
                               {lo.string()});
  fs::remove(lo);
  if (pixels == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  std::string shown;
  for (const TCase& c : cases)
    shown += std::string(c.name) + (std::string(c.name) == "Red" ? " clear\n" : " shown\n");
  EXPECT_EQ(pixels, shown);
}

// Alternative content of the drawing: `choice` for readers that know `needs`, `fallback` for
// the others.
std::string Alternative(const std::string& needs, const std::string& choice,
                        const std::string& fallback) {
  return R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
         R"(<mc:Choice xmlns:x14="http://schemas.microsoft.com/office/drawing/2010/slicer")"
         R"( xmlns:cx1="http://schemas.microsoft.com/office/drawing/2015/9/8/chartex")"
         R"( xmlns:xdr14="http://schemas.microsoft.com/office/excel/2010/spreadsheetDrawing")"
         R"( Requires=")" +
         needs + R"(">)" + choice + "</mc:Choice><mc:Fallback>" + fallback +
         "</mc:Fallback></mc:AlternateContent>";
}

// Alternative content reaches the XLS copy as a reader that does not know its choice shows it:
// its fallback's picture or shape (ink is stored so, and the newer chart kinds with a shape
// saying they cannot be shown), at the anchor's place or as a member of its group. A fallback
// of nothing the records hold leaves the object out and the rest of the drawing goes on.
TEST(XlsFilePackageObjectsToXls, FallbacksOfAlternativeContentReachTheXlsCopy) {
  const std::string rect = R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)";
  const std::string ink =
      R"(<xdr:contentPart xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId9"/>)";
  const std::string inkPicture =
      R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="7" name="Ink 6"/><xdr:cNvPicPr/></xdr:nvPicPr>)"
      R"(<xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch>)"
      R"(</xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>)"
      R"(</xdr:pic>)";
  const std::string newerChart =
      R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="8" name="Chart 7"/>)"
      R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>)"
      R"(<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData)"
      R"( uri="http://schemas.microsoft.com/office/drawing/2014/chartex"><cx1:chart)"
      R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId8"/>)"
      R"(</a:graphicData></a:graphic></xdr:graphicFrame>)";
  const std::string notice =
      NamedShape("sp", 9, "Notice", Xfrm(0, 0, 1219200, 609600), rect,
                 R"(<a:solidFill><a:srgbClr val="FFFF00"/></a:solidFill>)",
                 R"(<xdr:txBody><a:bodyPr/><a:p><a:r><a:t>Not shown here</a:t></a:r></a:p>)"
                 R"(</xdr:txBody>)");
  const std::string round =
      NamedShape("sp", 12, "Round", Xfrm(0, 0, 100, 100), R"(<a:prstGeom prst="ellipse"/>)");
  const std::string square = NamedShape("sp", 13, "Square", Xfrm(100, 0, 100, 100), rect);
  const std::string group =
      R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="11" name="G"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>)"
      R"(<xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="200" cy="100"/><a:chOff x="0" y="0"/>)"
      R"(<a:chExt cx="200" cy="100"/></a:xfrm></xdr:grpSpPr>)" +
      Alternative("xdr14", ink, round) + square + "</xdr:grpSp>";
  struct TCase {
    const char* what;
    std::string anchors;
    std::vector<std::string> objects;
    std::vector<std::string> members{};  // of the group, type and name
  };
  const std::vector<TCase> cases = {
      {"ink with a picture to fall back on",
       TwoCells(Alternative("xdr14", ink, inkPicture) + "<xdr:clientData/>", 1, 1, 3, 3),
       {"type 75 kind 8 1/0,1/0-3/0,3/0 flags 0 picture 1 fill - line - width 0"}},
      {"a newer kind of chart with a shape to fall back on",
       TwoCells(Alternative("cx1", newerChart, notice) + "<xdr:clientData/>", 1, 1, 3, 3),
       {"type 1 kind 30 1/0,1/0-3/0,3/0 flags 0 picture 0 fill ffff00 line - none width 0 text "
        "'Not shown here'"}},
      {"a group holding ink with a shape to fall back on",
       TwoCells(group + "<xdr:clientData/>", 1, 1, 3, 3),
       {"type 0 kind 0 1/0,1/0-3/0,3/0 flags 0 picture 0 fill - line - width 0"},
       {"3 Round", "1 Square"}},
      {"a fallback of nothing, then a shape",
       TwoCells(Alternative("xdr14", ink, "") + "<xdr:clientData/>", 1, 1, 3, 3) +
           TwoCells(Shape(rect), 1, 5, 2, 6),
       {"type 1 kind 30 1/0,5/0-2/0,6/0 flags 0 picture 0 fill - none line - none width 0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, ObjectsPackage(c.anchors));
    TXlsFile copy;
    Open(copy, SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(DrawingObjects(Sheet(copy, 0)), c.objects);
    std::vector<std::string> members;
    for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing))
      for (const TDrawingShapeInfo& m : s.Children)
        members.push_back(std::to_string(m.ShapeType) + " " + Utf8(m.Name));
    EXPECT_EQ(members, c.members);
  }
}

// The margins a shape's text body sets reach the XLS copy (a margin it leaves unset keeps the
// default), and our engine's package copy of the XLS copy sets them again; a body setting none
// leaves them to the program both ways.
TEST(XlsFilePackageObjectsToXls, TextMarginsOfShapesReachTheXlsCopyAndComeBack) {
  const std::string rect = R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)";
  const auto boxed = [&](int id, const std::string& name, int row, const std::string& body) {
    return TwoCells(NamedShape("sp", id, name, Xfrm(0, 0, 1219200, 609600), rect, "",
                               "<xdr:txBody><a:bodyPr" + body +
                                   "/><a:p><a:r><a:t>Text</a:t></a:r></a:p></xdr:txBody>") +
                        "<xdr:clientData/>",
                    1, row, 3, row + 2);
  };
  struct TCase {
    const char* name;
    std::string body;
    std::string margins;  // as the XLS copy's records read back
    std::string insets;   // the insets of the package copy's body
  };
  const std::vector<TCase> cases = {
      {"Default", "", "91440,45720,91440,45720 program", ""},
      {"Tight", R"( lIns="0" tIns="0" rIns="0" bIns="0")", "0,0,0,0 own",
       R"( lIns="0" tIns="0" rIns="0" bIns="0")"},
      {"Tall", R"( anchor="ctr" tIns="190500")", "91440,190500,91440,45720 own",
       R"( tIns="190500")"},
  };
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors +=
        boxed(static_cast<int>(i) + 2, cases[i].name, static_cast<int>(i) * 3, cases[i].body);
  TXlsFile file;
  Open(file, ObjectsPackage(anchors));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  std::vector<std::string> shown, expected;
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing)) {
    if (s.ObjectKind == 0x19) continue;
    // Margins the shape does not set are the program's.
    const bool own = !s.AutoTextMargins && s.TextMargins != TDrawingShapeInfo{}.TextMargins;
    shown.push_back(Utf8(s.Name) + " " + std::to_string(s.TextMargins[0]) + "," +
                    std::to_string(s.TextMargins[1]) + "," + std::to_string(s.TextMargins[2]) +
                    "," + std::to_string(s.TextMargins[3]) + (own ? " own" : " program"));
  }
  for (const TCase& c : cases) expected.push_back(c.name + std::string(" ") + c.margins);
  EXPECT_EQ(shown, expected);

  const std::string part =
      package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t at = part.find(R"(name=")" + std::string(c.name) + R"(")");
    ASSERT_NE(at, std::string::npos) << part;
    const size_t body = part.find("<a:bodyPr", at);
    ASSERT_NE(body, std::string::npos) << part;
    const std::string tag = part.substr(body, part.find('>', body) - body);
    std::string insets;
    for (const char* inset : {"lIns", "tIns", "rIns", "bIns"})
      if (const size_t i = tag.find(std::string(" ") + inset + "=\""); i != std::string::npos)
        insets += tag.substr(i, tag.find('"', tag.find('"', i) + 1) - i + 1);
    EXPECT_EQ(insets, c.insets) << tag;
  }
}

// The anchors of the flags and directions fixture: boxes with text in each direction of the
// package, a picture, a connector, a group with a turned member and a chart, each with its client
// data (the chart's over M2:P10).
struct TSheetFlagsCase {
  const char* name;
  std::string anchor;
  // As the XLS copy holds it: locked, printed (OBJ flags and shape property), text direction.
  const char* records;
  // As the package copy of the XLS copy writes it: the client data's flags and the body's `vert`.
  const char* package;
};

std::string FlaggedBox(int id, const std::string& name, int row, const std::string& vert,
                       const std::string& clientData) {
  return TwoCells(NamedShape("sp", id, name, Xfrm(0, 0, 1219200, 400050),
                             R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)", "",
                             "<xdr:txBody><a:bodyPr" + vert +
                                 "/><a:p><a:r><a:t>Text</a:t></a:r></a:p></xdr:txBody>") +
                      clientData,
                  1, row, 3, row + 1);
}

const std::vector<TSheetFlagsCase>& SheetFlagsCases() {
  static const std::vector<TSheetFlagsCase> cases = {
      {"Across", FlaggedBox(3, "Across", 1, "", "<xdr:clientData/>"), "locked printed 0",
       "clientData vert -"},
      {"Down",
       FlaggedBox(4, "Down", 3, R"( vert="vert")", R"(<xdr:clientData fPrintsWithSheet="0"/>)"),
       "locked unprinted 3", R"(clientData fPrintsWithSheet="0" vert vert)"},
      {"Up",
       FlaggedBox(5, "Up", 5, R"( vert="vert270")", R"(<xdr:clientData fLocksWithSheet="0"/>)"),
       "unlocked printed 2", R"(clientData fLocksWithSheet="0" vert vert270)"},
      {"Stacked",
       FlaggedBox(6, "Stacked", 7, R"( vert="wordArtVert")",
                  R"(<xdr:clientData fLocksWithSheet="false" fPrintsWithSheet="false"/>)"),
       "unlocked unprinted 1",
       R"(clientData fLocksWithSheet="0" fPrintsWithSheet="0" vert wordArtVert)"},
      // The records have no other directions: these take the nearest.
      {"East Asian",
       FlaggedBox(7, "East Asian", 9, R"( vert="eaVert")",
                  R"(<xdr:clientData fPrintsWithSheet="1"/>)"),
       "locked printed 3", "clientData vert vert"},
      {"Mongolian", FlaggedBox(8, "Mongolian", 11, R"( vert="mongolianVert")", "<xdr:clientData/>"),
       "locked printed 3", "clientData vert vert"},
      {"Stacked from the right",
       FlaggedBox(9, "Stacked from the right", 13, R"( vert="wordArtVertRtl")",
                  "<xdr:clientData/>"),
       "locked printed 1", "clientData vert wordArtVert"},
      {"Picture",
       TwoCells(R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="10" name="Picture"/><xdr:cNvPicPr/>)"
                R"(</xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill><xdr:spPr>)" +
                    Xfrm(0, 0, 1219200, 400050) +
                    R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>)"
                    R"(<xdr:clientData fPrintsWithSheet="0"/>)",
                5, 1, 7, 3),
       "locked unprinted 0", R"(clientData fPrintsWithSheet="0" vert -)"},
      {"Joint",
       TwoCells(NamedShape("cxnSp", 11, "Joint", Xfrm(0, 0, 1828800, 0),
                           R"(<a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom>)") +
                    R"(<xdr:clientData fLocksWithSheet="0" fPrintsWithSheet="0"/>)",
                5, 5, 8, 5),
       "unlocked unprinted 0", R"(clientData fLocksWithSheet="0" fPrintsWithSheet="0" vert -)"},
      // A group's members are printed as the group is.
      {"Team",
       TwoCells(R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="12" name="Team"/><xdr:cNvGrpSpPr/>)"
                R"(</xdr:nvGrpSpPr><xdr:grpSpPr>)" +
                    Xfrm(0, 0, 2000, 1000) + "</xdr:grpSpPr>" +
                    NamedShape("sp", 13, "Member", Xfrm(0, 0, 1000, 1000),
                               R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)", "",
                               R"(<xdr:txBody><a:bodyPr vert="vert270"/><a:p><a:r><a:t>In)"
                               R"(</a:t></a:r></a:p></xdr:txBody>)") +
                    ChartMember("rId3", 14, "Member chart", 1000, 0, 1000, 1000) +
                    R"(</xdr:grpSp><xdr:clientData fPrintsWithSheet="0"/>)",
                5, 8, 8, 12),
       "locked unprinted 0", R"(clientData fPrintsWithSheet="0" vert -)"},
      {"Member", "", "locked unprinted 2", R"(clientData fPrintsWithSheet="0" vert vert270)"},
      {"Member chart", "", "locked unprinted 0", R"(clientData fPrintsWithSheet="0" vert -)"},
      {"Alone",
       TwoCells(ChartMember("rId3", 15, "Alone") + R"(<xdr:clientData fPrintsWithSheet="0"/>)", 12,
                1, 15, 9),
       "locked unprinted 0", R"(clientData fPrintsWithSheet="0" vert -)"},
  };
  return cases;
}

// How each object of the records stands: name, locked, printed (by the OBJ record's flags, and by
// the shape's own property, which ReadShapes joins), text direction; members after their group.
void DescribeSheetFlags(const TSheet& sheet, const std::vector<TDrawingShapeInfo>& shapes,
                        std::vector<std::string>& lines) {
  const auto objects = TDrawingPictureReader::ObjectsById(sheet.Drawing);
  for (const TDrawingShapeInfo& s : shapes) {
    if (s.ObjectKind == 0x19) continue;
    const auto obj = objects.find(s.ObjectId);
    const int32_t flags = obj == objects.end()
                              ? -1
                              : TDrawingPictureReader::ObjectCommonData(*obj->second)
                                    .value_or(TObjectCommonData{})
                                    .Flags;
    // The record's own print flag must say what the shape's property says.
    const bool recordPrints = (flags & TOleObjectFlags::kPrinted) != 0;
    lines.push_back(Utf8(s.Name) + ": " + (s.Locked ? "locked " : "unlocked ") +
                    (s.Printed ? "printed " : "unprinted ") + std::to_string(s.TextOrientation) +
                    (recordPrints == s.Printed ? "" : " (record and shape differ)"));
    DescribeSheetFlags(sheet, s.Children, lines);
  }
}

// The client data of the anchor holding the object named `name` in a package's drawing part (a
// group's for a member), and the `vert` of the object's own text body ("-" without one); an
// empty name stands for the last graphic frame of the part.
std::string PackageSheetFlags(const std::string& part, const std::string& name) {
  const size_t at =
      name.empty() ? part.rfind("<xdr:graphicFrame") : part.find("name=\"" + name + "\"");
  const size_t client = part.find("<xdr:clientData", at);
  if (at == std::string::npos || client == std::string::npos) return "not found";
  std::string clientData = part.substr(client + 5, part.find("/>", client) - client - 5);
  while (!clientData.empty() && clientData.back() == ' ') clientData.pop_back();
  // The object's own body comes before the next object's properties.
  const size_t body = part.find("<a:bodyPr", at);
  std::string vert = "-";
  if (body < std::min(part.find("<xdr:cNvPr", at + 1), client)) {
    const std::string tag = part.substr(body, part.find('>', body) - body);
    if (const size_t v = tag.find(" vert=\""); v != std::string::npos)
      vert = tag.substr(v + 7, tag.find('"', v + 7) - v - 7);
  }
  return clientData + " vert " + vert;
}

// Whether each object is locked and printed with the sheet, and the direction of its text, reach
// the XLS copy (its OBJ record's flags, its shape's print property, its TXO record's direction
// and text flow) and come back when the XLS copy is saved as a package. Directions the records
// cannot hold take the nearest they can.
TEST(XlsFilePackageObjectsToXls, LockingPrintingAndTextDirectionTravelBothWays) {
  std::string anchors;
  for (const TSheetFlagsCase& c : SheetFlagsCases()) anchors += c.anchor;
  TXlsFile file;
  Open(file, ObjectsAndChartsPackage(anchors));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  std::vector<std::string> shown, expected;
  DescribeSheetFlags(Sheet(copy, 0), TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing),
                     shown);
  for (const TSheetFlagsCase& c : SheetFlagsCases())
    expected.push_back(std::string(c.name) + ": " + c.records);
  EXPECT_EQ(shown, expected);

  const std::string part =
      package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml");
  for (const TSheetFlagsCase& c : SheetFlagsCases())
    EXPECT_EQ(PackageSheetFlags(part, c.name), c.package) << c.name << "\n" << part;
}

// LibreOffice opens the XLS copy: the boxes' text runs in their directions (it has no stacked
// letters and shows them down the box), and the objects that do not print are shown on the
// screen only. It marks no chart so, whatever its records say.
TEST(XlsFilePackageObjectsToXls, LibreOfficeShowsTextDirectionAndPrintingOfTheXlsCopy) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  std::string anchors;
  for (const TSheetFlagsCase& c : SheetFlagsCases()) anchors += c.anchor;
  TXlsFile file;
  Open(file, ObjectsAndChartsPackage(anchors));
  const fs::path path = testing_paths::UniqueTempPath("quorvex_package_flags_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
import xml.etree.ElementTree as ET
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
S = '{urn:oasis:names:tc:opendocument:xmlns:style:1.0}'
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
OOO = '{http://openoffice.org/2010/draw}'
if not os.path.exists(converted):
    print('not converted')
else:
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    modes = {}
    for style in root.iter(S + 'style'):
        paragraph = style.find(S + 'paragraph-properties')
        if paragraph is not None and style.get(S + 'family') == 'graphic':
            modes[style.get(S + 'name')] = paragraph.get(S + 'writing-mode', 'lr-tb')
    for shape in next(root.iter(T + 'table')).iter():
        if shape.get(D + 'name') is None or shape.tag == D + 'frame' and shape.find(D + 'object') is not None:
            continue
        words = [shape.get(D + 'name') + ':', modes.get(shape.get(D + 'style-name'), 'lr-tb')]
        geometry = shape.find(D + 'enhanced-geometry')
        if geometry is not None and geometry.get(D + 'text-rotate-angle'):
            words.append('turned ' + geometry.get(D + 'text-rotate-angle'))
        words.append('screen only' if shape.get(OOO + 'display') == 'screen' else 'printed')
        print(' '.join(words))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  for (const char* expected :
       {"Across: lr-tb printed", "Down: tb-rl screen only", "Up: tb-rl turned 180 printed",
        "Stacked: tb-rl screen only", "East Asian: tb-rl printed", "Mongolian: tb-rl printed",
        "Stacked from the right: tb-rl printed", "Picture: lr-tb screen only",
        "Joint: lr-tb screen only", "Team: lr-tb screen only",
        "Member: tb-rl turned 180 screen only"})
    EXPECT_NE(shown.find(std::string(expected) + "\n"), std::string::npos) << expected << "\n"
                                                                           << shown;
}

// An embedded chart's own page and protection, as our engine reads them from a chart's records:
// margins, header and footer margins, paper, orientation, copies, resolutions, first page,
// colour and draft, texts, and what is protected; "none" when the chart has neither.
std::string DescribeChartPage(const std::optional<TChartSheetPage>& page) {
  if (!page) return "none";
  const TChartSheetPage& p = *page;
  char margins[96];
  std::snprintf(margins, sizeof margins, "%g,%g,%g,%g %g,%g", p.Left, p.Right, p.Top, p.Bottom,
                p.HeaderMargin, p.FooterMargin);
  return std::string(p.HasMargins ? margins : "no margins") + " paper " +
         std::to_string(p.PaperSize) +
         (p.HasOrientation ? (p.Landscape ? " landscape" : " portrait") : "") + " copies " +
         std::to_string(p.Copies) + " dpi " + std::to_string(p.HorizontalDpi) + "/" +
         std::to_string(p.VerticalDpi) + " first " + std::to_string(p.FirstPageNumber) +
         (p.BlackAndWhite ? " bw" : "") + (p.Draft ? " draft" : "") + " '" + Utf8(p.Header) +
         "' '" + Utf8(p.Footer) + "'" +
         (p.DiffFirstPage ? " first '" + Utf8(p.FirstHeader) + "'" : "") +
         (p.AlignMargins ? "" : " unaligned") + (p.ProtectContent ? " content" : "") +
         (p.ProtectObjects ? " objects" : "");
}

// The page of the first chart embedded in `bytes`' first sheet (an XLS file or a package).
std::string EmbeddedChartPage(const std::vector<uint8_t>& bytes) {
  TXlsFile file;
  Open(file, bytes);
  const TSheet& sheet = Sheet(file, 0);
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(sheet.Drawing)) {
    TChartInfo chart;
    if (s.ObjectKind == 5 &&
        TChartReader::Read(TChartReader::EmbeddedChart(sheet.Drawing, s.ObjectId), chart))
      return DescribeChartPage(chart.Page);
  }
  return "no chart";
}

// The page and protection records of the first chart substream of an XLS file, as an independent
// walk of its Workbook stream reads them.
constexpr const char* kWalkChartPageRecords = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, depth, inside = 0, 0, False
names = {0x26: 'left', 0x27: 'right', 0x28: 'top', 0x29: 'bottom'}
def text(body):
    if len(body) < 3:
        return ''
    n, wide = struct.unpack_from('<HB', body)
    raw = body[3:3 + n * (2 if wide & 1 else 1)]
    return raw.decode('utf-16-le' if wide & 1 else 'latin-1')
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809 and struct.unpack_from('<H', body, 2)[0] == 0x20 and not inside:
        inside, depth = True, 0
    if not inside:
        continue
    if rid == 0x0809:
        depth += 1
    elif rid == 0x000A:
        depth -= 1
        if depth == 0:
            break
    elif depth == 1 and rid in (0x14, 0x15):
        print('header' if rid == 0x14 else 'footer', repr(text(body)))
    elif depth == 1 and rid in names:
        print(names[rid], '%g' % struct.unpack_from('<d', body)[0])
    elif depth == 1 and rid == 0xA1:
        paper, scale, start, fw, fh, flags, hres, vres, hm, fm, copies = struct.unpack_from('<6H2H2dH', body)
        print('setup', paper, start, hex(flags), hres, vres, '%g' % hm, '%g' % fm, copies)
    elif depth == 1 and rid == 0x33:
        print('printsize', struct.unpack_from('<H', body)[0])
    elif depth == 1 and rid == 0x89C:
        print('headerfooter', hex(struct.unpack_from('<H', body, 28)[0]))
    elif depth == 1 and rid in (0x12, 0x63):
        print('protect' if rid == 0x12 else 'objprotect', struct.unpack_from('<H', body)[0])
)PY";

// What openpyxl reads of the print settings and protection of a package's chart1: the left and
// bottom margins, orientation and centre of the header, and whether the chart object, its data
// and its formatting are protected.
constexpr const char* kOpenpyxlChartPage = R"PY(
import sys, zipfile
from openpyxl.chart.chartspace import ChartSpace
from openpyxl.xml.functions import fromstring
space = ChartSpace.from_tree(fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/charts/chart1.xml')))
s, p = space.printSettings, space.protection
h = s and s.headerFooter and s.headerFooter.oddHeader
m = s and s.pageMargins
print(None if s is None else (m and m.l, m and m.b, s.pageSetup.orientation,
                              h.center.text if h else None),
      None if p is None else (p.chartObject, p.data, p.formatting))
)PY";

// An embedded chart's own print settings and protection (`c:printSettings`, `c:protection` of
// its chart part) used to be dropped on the way to XLS, and an XLS chart's page records on the
// way back. Now they reach the page setup and protection records of the chart's substream, an
// independent walk finds them there, and the XLS copy's package copy writes them into its chart
// part again, which openpyxl reads; LibreOffice still shows each copy's chart.
TEST(XlsFilePackageObjectsToXls, EmbeddedChartsKeepTheirOwnPrintSettingsAndProtection) {
  struct TCase {
    const char* what;
    std::string protection, settings;  // of chart1, before and after its `c:chart`
    std::string page;                  // EmbeddedChartPage of the XLS copy and its package copy
    std::string records;               // the walk of the XLS copy
    std::vector<std::string> again;    // in chart1 of the package copy
    std::string openpyxl;              // kOpenpyxlChartPage of the package copy
  };
  const std::string defaults = "setup 0 0 0x4 0 0 0.3 0.3 1\nprintsize 3\n";
  const std::vector<TCase> cases = {
      {"print settings in full",
       "",
       R"(<c:printSettings><c:headerFooter differentFirst="1" alignWithMargins="0">)"
       R"(<c:oddHeader>&amp;CReport</c:oddHeader><c:oddFooter>Page &amp;P</c:oddFooter>)"
       R"(<c:firstHeader>Front</c:firstHeader></c:headerFooter>)"
       R"(<c:pageMargins b="1" l="0.5" r="0.6" t="1.25" header="0.4" footer="0.2"/>)"
       R"(<c:pageSetup paperSize="9" firstPageNumber="3" orientation="landscape")"
       R"( blackAndWhite="1" draft="1" useFirstPageNumber="1" horizontalDpi="300")"
       R"( verticalDpi="200" copies="2"/></c:printSettings>)",
       "0.5,0.6,1.25,1 0.4,0.2 paper 9 landscape copies 2 dpi 300/200 first 3 bw draft "
       "'&CReport' 'Page &P' first 'Front' unaligned",
       "header '&CReport'\nfooter 'Page &P'\nleft 0.5\nright 0.6\ntop 1.25\nbottom 1\n"
       "setup 9 3 0x98 300 200 0.4 0.2 2\nprintsize 3\nheaderfooter 0x6\n",
       {R"(<c:printSettings><c:headerFooter alignWithMargins="0" differentFirst="1">)"
        R"(<c:oddHeader>&amp;CReport</c:oddHeader><c:oddFooter>Page &amp;P</c:oddFooter>)"
        R"(<c:firstHeader>Front</c:firstHeader></c:headerFooter>)"
        R"(<c:pageMargins b="1" l="0.5" r="0.6" t="1.25" header="0.4" footer="0.2" />)",
        R"(<c:pageSetup paperSize="9" firstPageNumber="3" orientation="landscape")"
        R"( blackAndWhite="1" draft="1" useFirstPageNumber="1" horizontalDpi="300")"
        R"( verticalDpi="200" copies="2" /></c:printSettings>)"},
       "(0.5, 1.0, 'landscape', 'Report') None\n"},
      {"the settings a new chart gives",
       "",
       R"(<c:printSettings><c:headerFooter/><c:pageMargins b="0.75" l="0.7" r="0.7" t="0.75")"
       R"( header="0.3" footer="0.3"/><c:pageSetup/></c:printSettings>)",
       "0.7,0.7,0.75,0.75 0.3,0.3 paper 0 copies 0 dpi 0/0 first 0 '' ''",
       "left 0.7\nright 0.7\ntop 0.75\nbottom 0.75\n" + defaults,
       {R"(<c:printSettings><c:headerFooter /><c:pageMargins b="0.75" l="0.7" r="0.7" t="0.75")"
        R"( header="0.3" footer="0.3" /><c:pageSetup /></c:printSettings>)"},
       "(0.7, 0.75, None, None) None\n"},
      {"the chart object and its formatting protected",
       R"(<c:protection><c:chartObject val="1"/><c:formatting/></c:protection>)",
       "",
       "no margins paper 0 copies 0 dpi 0/0 first 0 '' '' content objects",
       defaults + "protect 1\nobjprotect 1\n",
       {R"(<c:protection><c:chartObject val="1" /><c:data val="1" /><c:formatting val="1" />)"
        R"(</c:protection><c:chart>)",
        R"(<c:printSettings><c:headerFooter /><c:pageSetup />)"},
       "(None, None, None, None) (True, True, True)\n"},
      // Whatever of it a part protects keeps the chart protected.
      {"its selection alone protected",
       R"(<c:protection><c:selection val="true"/><c:chartObject val="0"/></c:protection>)",
       "",
       "no margins paper 0 copies 0 dpi 0/0 first 0 '' '' content",
       defaults + "protect 1\n",
       {R"(<c:protection><c:data val="1" /><c:formatting val="1" /></c:protection>)"},
       "(None, None, None, None) (None, True, True)\n"},
      {"a protection protecting nothing",
       R"(<c:protection><c:data val="0"/></c:protection>)",
       "",
       "no margins paper 0 copies 0 dpi 0/0 first 0 '' ''",
       defaults,
       {},
       "(None, None, None, None) None\n"},
      {"neither", "", "", "none", "", {}, "None None\n"},
  };
  std::vector<std::vector<uint8_t>> xlsCopies;
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  const std::string olefile = testing_paths::PythonWith("olefile");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> package = ObjectsAndChartsPackage();
    std::string chart = package_parts::PartText(package, u"xl/charts/chart1.xml");
    chart = InsertedBefore(InsertedBefore(chart, "</c:chartSpace>", c.settings), "<c:chart>",
                           c.protection);
    TXlsFile file;
    Open(file, package_parts::WithParts(package, {{u"xl/charts/chart1.xml", chart}}));
    const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
    xlsCopies.push_back(xls);
    EXPECT_EQ(EmbeddedChartPage(xls), c.page);
    TXlsFile copy;
    Open(copy, xls);
    const std::vector<uint8_t> repackaged = SaveAs(copy, TFileFormats::Xlsx);
    const std::string again = package_parts::PartText(repackaged, u"xl/charts/chart1.xml");
    for (const std::string& carried : c.again)
      EXPECT_NE(again.find(carried), std::string::npos) << carried << " in " << again;
    if (c.page == "none") {
      EXPECT_EQ(again.find("printSettings"), std::string::npos);
      EXPECT_EQ(again.find("protection"), std::string::npos);
    }
    // The package copy saved as XLS again says the same.
    TXlsFile repackagedFile;
    Open(repackagedFile, repackaged);
    EXPECT_EQ(EmbeddedChartPage(SaveAs(repackagedFile, TFileFormats::Xls)), c.page);
    const fs::path path = testing_paths::UniqueTempPath("quorvex_chart_page", ".xls");
    rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
    if (!olefile.empty())
      EXPECT_EQ(testing_paths::RunPython(olefile, kWalkChartPageRecords, {path.string()}),
                c.records);
    fs::remove(path);
    if (!openpyxl.empty()) {
      const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_chart_page", ".xlsx");
      rtl::TFileStream(xlsx, rtl::TFileStream::Mode::Create).Write(repackaged);
      EXPECT_EQ(testing_paths::RunPython(openpyxl, kOpenpyxlChartPage, {xlsx.string()}),
                c.openpyxl);
      fs::remove(xlsx);
    }
  }
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  std::vector<std::string> paths;
  for (const std::vector<uint8_t>& bytes : xlsCopies) {
    paths.push_back(testing_paths::UniqueTempPath("quorvex_chart_page_lo", ".xls").string());
    rtl::TFileStream(paths.back(), rtl::TFileStream::Mode::Create).Write(bytes);
  }
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertEachScript("ods", R"PY(
import re
for name in converted:
    if not os.path.exists(name):
        print('not converted'); continue
    z = zipfile.ZipFile(name)
    kinds = set()
    for n in z.namelist():
        if n.endswith('/content.xml'):
            kinds.update(re.findall(r'chart:class="chart:(\w+)"', z.read(n).decode()))
    print(sorted(kinds))
)PY"),
                               paths);
  for (const std::string& path : paths) fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  std::string expected;
  for (size_t i = 0; i < cases.size(); ++i) expected += "['bar', 'circle']\n";
  EXPECT_EQ(shown, expected);
}

// Walks the XLS file's records: the longest record body, and the first sheet's drawing data
// joined from its MSODRAWING records and the CONTINUE records behind them, walked as one tree of
// drawing records: whether every container holds its children exactly, and the longest shape.
constexpr const char* kWalkJoinedDrawing = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, bofs, drawing, last, longest, continues = 0, 0, b'', None, 0, 0
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    longest = max(longest, size)
    if rid == 0x0809:
        bofs += 1
    if bofs == 2 and rid == 0x003C and last == 0x00EC:
        continues += 1
    if bofs == 2 and (rid == 0x00EC or (rid == 0x003C and last == 0x00EC)):
        drawing += body
    if rid != 0x003C:
        last = rid
def walk(at, end, depth):
    global biggest
    while at < end:
        if at + 8 > end:
            return False
        vi, t, n = struct.unpack_from('<HHI', drawing, at)
        if at + 8 + n > end:
            return False
        if t == 0xF004:
            biggest = max(biggest, n)
        if vi & 15 == 15 and not walk(at + 8, at + 8 + n, depth + 1):
            return False
        at += 8 + n
    return at == end
biggest = 0
whole = len(drawing) > 0 and walk(0, len(drawing), 0)
print('longest', longest, 'continues', continues > 0, 'whole', whole, 'big shape', biggest > 65535)
)PY";

// A shape whose drawing data passes what one record (8,224 bytes) and a record's length word
// (65,535) hold: a free form of 20,000 points, a shape whose name and description run past
// 70,000 bytes. The XLS save goes on in CONTINUE records: no record is longer than a reader
// takes, the joined data is one whole tree, our engine reads every point and the whole name back,
// xlrd reads the cells and LibreOffice draws the free form.
TEST(XlsFilePackageObjectsToXls, ShapesOfLargeDrawingDataGoOnInContinueRecords) {
  constexpr int kPoints = 20000;
  std::string path = R"(<a:path w="1000" h="1000"><a:moveTo>)" + Pt("0", "0") + "</a:moveTo>";
  for (int i = 1; i < kPoints; ++i)
    path += "<a:lnTo>" + Pt(std::to_string(i % 1000), std::to_string(i / 20)) + "</a:lnTo>";
  path += "</a:path>";
  const std::string longName(36000, 'n');
  const std::string anchors =
      FreeFormAnchor(20, "Many", 0, path) +
      TwoCells(NamedShape("sp", 21, longName, Xfrm(0, 0, 1219200, 400050),
                          R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)") +
                   "<xdr:clientData/>",
               1, 10, 3, 12);
  TXlsFile file;
  Open(file, ObjectsPackage(anchors));
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  Open(copy, xls);
  std::map<std::string, const TDrawingShapeInfo*> read;
  const std::vector<TDrawingShapeInfo> shapes =
      TDrawingPictureReader::ReadShapes(Sheet(copy, 0).Drawing);
  for (const TDrawingShapeInfo& s : shapes) read[Utf8(s.Name)] = &s;
  ASSERT_EQ(read.count("Many"), 1u);
  const TDrawingShapeInfo& many = *read["Many"];
  ASSERT_EQ(many.Vertices.size(), static_cast<size_t>(kPoints));
  // The last point is (999, 999) of a path 1,000 units wide, in the units of the shape's box.
  EXPECT_EQ(many.Vertices.back(),
            std::make_pair(999 * many.GeoRight / 1000, 999 * many.GeoBottom / 1000));
  ASSERT_EQ(read.count(longName), 1u);
  EXPECT_EQ(Utf8(read[longName]->Description), "About " + longName);
  // A save of the copy writes the same again.
  EXPECT_EQ(SaveAs(copy, TFileFormats::Xls).size(), xls.size());

  const fs::path xlsPath = testing_paths::UniqueTempPath("quorvex_large_drawing", ".xls");
  rtl::TFileStream(xlsPath, rtl::TFileStream::Mode::Create).Write(xls);
  if (const std::string olefile = testing_paths::PythonWith("olefile"); !olefile.empty())
    EXPECT_EQ(testing_paths::RunPython(olefile, kWalkJoinedDrawing, {xlsPath.string()}),
              "longest 8224 continues True whole True big shape True\n");
  else
    std::cout << "python3-olefile is not installed: the records are not walked\n";
  if (const std::string xlrd = testing_paths::PythonWith("xlrd"); !xlrd.empty())
    EXPECT_EQ(testing_paths::RunPython(xlrd, R"PY(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(sheet.cell_value(0, 0), sheet.cell_value(4, 1))
)PY",
                                       {xlsPath.string()}),
              "web mail\n");
  else
    std::cout << "python3-xlrd is not installed: the cells are not read by it\n";
  const std::string python = testing_paths::PythonWith("zipfile");
  const std::string shown =
      python.empty()
          ? "NO-PYTHON\n"
          : testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
import xml.etree.ElementTree as ET
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
if not os.path.exists(converted):
    print('not converted')
else:
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    for shape in root.iter(D + 'custom-shape'):
        g = shape.find(D + 'enhanced-geometry')
        if shape.get(D + 'name') == 'Many' and g is not None:
            print('Many', len(g.get(D + 'enhanced-path').split()) >= 2 * 20000)
)PY"),
                                     {xlsPath.string()});
  fs::remove(xlsPath);
  if (shown == "NO-PYTHON\n" || shown == "NO-SOFFICE\n")
    GTEST_SKIP() << "LibreOffice (soffice) or python3 is not installed";
  EXPECT_EQ(shown, "Many True\n");
}

}  // namespace package_objects_to_xls_test
