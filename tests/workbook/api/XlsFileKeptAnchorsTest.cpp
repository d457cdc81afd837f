// A sheet read from a package keeps its hyperlinks, comments, legacy drawing and drawing as read;
// the cells that XML names follow inserted, deleted, moved and cleared cells as the links, notes
// and drawing objects of an XLS sheet do, and a save writes the places where the edits left them.
// So do its rules, its autofilter with its sort state, and what its rows and cells keep as read.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/xlsx/sheets/XlsxTables.h"

namespace kept_anchors_test {

using namespace xlsxtest;
using package_parts::AllMatches;
using package_parts::CompiledPattern;
using package_parts::RelatedPartName;

const std::string kCt = "application/vnd.openxmlformats-officedocument.";
const std::string kC = "http://schemas.openxmlformats.org/drawingml/2006/chart";

std::string Corner(const char* name, int col, int row) {
  return "<xdr:" + std::string(name) + "><xdr:col>" + std::to_string(col) +
         "</xdr:col><xdr:colOff>9525</xdr:colOff><xdr:row>" + std::to_string(row) +
         "</xdr:row><xdr:rowOff>19050</xdr:rowOff></xdr:" + name + ">";
}

const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kXm = "http://schemas.microsoft.com/office/excel/2006/main";

const std::string kDateAxis = "<xm:f>Data!$B$4:$B$6</xm:f>";
// Two sparkline groups of Data: sparklines in E1 and E2 showing A1:A3 and A4:A6 on the dates of
// B4:B6, and one in E3 showing A1:A6.
const std::string kSparklines =
    R"(<ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}" xmlns:x14=")" + kX14 +
    R"("><x14:sparklineGroups xmlns:xm=")" + kXm +
    R"("><x14:sparklineGroup displayEmptyCellsAs="gap" dateAxis="1">)"
    R"(<x14:colorSeries rgb="FF376092"/><x14:colorNegative rgb="FFD00000"/>)"
    R"(<x14:colorAxis rgb="FF000000"/><x14:colorMarkers rgb="FFD00000"/>)"
    R"(<x14:colorFirst rgb="FFD00000"/><x14:colorLast rgb="FFD00000"/>)"
    R"(<x14:colorHigh rgb="FFD00000"/><x14:colorLow rgb="FFD00000"/>)" +
    kDateAxis +
    R"(<x14:sparklines><x14:sparkline><xm:f>Data!A1:A3</xm:f>)"
    R"(<xm:sqref>E1</xm:sqref></x14:sparkline><x14:sparkline><xm:f>Data!A4:A6</xm:f>)"
    R"(<xm:sqref>E2</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>)"
    R"(<x14:sparklineGroup type="column" displayEmptyCellsAs="gap">)"
    R"(<x14:colorSeries rgb="FF376092"/><x14:colorNegative rgb="FFD00000"/>)"
    R"(<x14:colorAxis rgb="FF000000"/><x14:colorMarkers rgb="FFD00000"/>)"
    R"(<x14:colorFirst rgb="FFD00000"/><x14:colorLast rgb="FFD00000"/>)"
    R"(<x14:colorHigh rgb="FFD00000"/><x14:colorLow rgb="FFD00000"/><x14:sparklines>)"
    R"(<x14:sparkline><xm:f>Data!A1:A6</xm:f><xm:sqref>E3</xm:sqref></x14:sparkline>)"
    R"(</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext>)";

// A drop-down of Data over B8:C9 whose list is A1:A6 and whose choice goes to B1: the sheet's
// `controls` (inside alternative content, as written), its properties part, and its shape in the
// legacy drawing.
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const std::string kControls =
    R"(<mc:AlternateContent xmlns:mc=")" + kMc + R"(" xmlns:x14=")" + kX14 + R"(" xmlns:xdr=")" +
    kXdr +
    R"("><mc:Choice Requires="x14"><controls>)"
    R"(<mc:AlternateContent xmlns:mc=")" +
    kMc +
    R"("><mc:Choice Requires="x14">)"
    R"(<control shapeId="1026" r:id="rId5" name="Drop Down 2"><controlPr defaultSize="0")"
    R"( autoLine="0" autoPict="0"><anchor moveWithCells="1"><from><xdr:col>1</xdr:col>)"
    R"(<xdr:colOff>0</xdr:colOff><xdr:row>7</xdr:row><xdr:rowOff>0</xdr:rowOff></from><to>)"
    R"(<xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>8</xdr:row><xdr:rowOff>0)"
    R"(</xdr:rowOff></to></anchor></controlPr></control></mc:Choice></mc:AlternateContent>)"
    R"(</controls></mc:Choice></mc:AlternateContent>)";
const std::string kControlProperties =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<formControlPr xmlns=")" +
    kX14 +
    R"(" objectType="Drop" dropStyle="combo" dx="16")"
    R"( fmlaLink="$B$1" fmlaRange="$A$1:$A$6" noThreeD="1" sel="0" val="0"/>)";
const std::string kControlShape =
    R"(<v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201")"
    R"( path="m,l,21600r21600,l21600,xe"><v:stroke joinstyle="miter"/><v:path shadowok="f")"
    R"( o:extrusionok="f" strokeok="f" fillok="f" o:connecttype="rect"/></v:shapetype>)"
    R"(<v:shape id="_x0000_s1026" type="#_x0000_t201" style="position:absolute;margin-left:60pt;)"
    R"(margin-top:105pt;width:60pt;height:15pt;z-index:2" stroked="f" o:insetmode="auto">)"
    R"(<x:ClientData ObjectType="Drop"><x:MoveWithCells/><x:Anchor>1, 0, 7, 0, 2, 0, 8, 0)"
    R"(</x:Anchor><x:PrintObject>False</x:PrintObject><x:AutoFill>False</x:AutoFill>)"
    R"(<x:FmlaLink>$B$1</x:FmlaLink><x:FmlaRange>$A$1:$A$6</x:FmlaRange><x:Val>0</x:Val>)"
    R"(<x:Sel>0</x:Sel><x:DropStyle>Combo</x:DropStyle><x:DropLines>8</x:DropLines>)"
    R"(</x:ClientData></v:shape>)";

// Conditional formats and validations of Data: a format over C4:C6 whose formula is read for
// each cell (its second differential format), a validation of D1:D6 against $A$1, and in the
// extension list a format of F1:F3 and a list validation of H1:H2 that read Values.
const std::string kRules =
    R"(<conditionalFormatting sqref="C4:C6"><cfRule type="expression" dxfId="1" priority="1">)"
    R"(<formula>$C4&gt;$A$1</formula></cfRule></conditionalFormatting>)"
    R"(<dataValidations count="1"><dataValidation type="whole" allowBlank="1")"
    R"( showErrorMessage="1" sqref="D1:D6"><formula1>1</formula1><formula2>$A$1</formula2>)"
    R"(</dataValidation></dataValidations>)";
const std::string kExtensionRules =
    R"(<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14=")" + kX14 +
    R"("><x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=")" + kXm +
    R"("><x14:cfRule type="expression" priority="2" id="{6A0E1F39-0000-4000-8000-000000000001}">)"
    R"(<xm:f>Values!$A$3&gt;0</xm:f><x14:dxf><font><b/></font></x14:dxf></x14:cfRule>)"
    R"(<xm:sqref>F1:F3</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext>)"
    R"(<ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" xmlns:x14=")" +
    kX14 + R"("><x14:dataValidations count="1" xmlns:xm=")" + kXm +
    R"("><x14:dataValidation type="list" allowBlank="1"><x14:formula1>)"
    R"(<xm:f>Values!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>H1:H2</xm:sqref>)"
    R"(</x14:dataValidation></x14:dataValidations></ext>)" +
    kSparklines + "</extLst>";
// An autofilter over J2:K7 with a criterion on its second column, sorted by K and then by the
// font colour of J (the workbook's first differential format).
const std::string kFilter =
    R"(<autoFilter ref="J2:K7"><filterColumn colId="1"><filters><filter val="go"/></filters>)"
    R"(</filterColumn><sortState ref="J3:K7"><sortCondition ref="K3:K7"/>)"
    R"(<sortCondition sortBy="fontColor" ref="J3:J7" dxfId="0"/></sortState></autoFilter>)";
// Content a row and a cell keep as read: extensions the model does not hold.
const std::string kRowExtension =
    R"(<extLst><ext uri="{5E1F0000-0000-4000-8000-0000000000A1}"><kept-row/></ext></extLst>)";
const std::string kCellExtension =
    R"(<extLst><ext uri="{5E1F0000-0000-4000-8000-0000000000A2}"><kept-cell/></ext></extLst>)";
// The workbook's differential formats: the rule above takes the second.
const std::string kDxfs = R"(<dxfs count="2"><dxf><font><i/></font></dxf><dxf><fill><patternFill>)"
                          R"(<bgColor rgb="FFFF0000"/></patternFill></fill></dxf></dxfs>)";

// Data: numbers in A1:A6, "go" in C2, D3 and D4, a link to a web page over C2 and one into the
// workbook over D3:D4, a comment on B3 with its box over C2:E6 in the legacy drawing, a picture
// over E2:G6, a chart over H8:M20 that shows Values!A1:A3, and the rules above. With
// `twoNoteData` the comment's shape holds its note data twice; `filter` stands for the autofilter.
// Row 4 keeps `rowExtension` and cell A5 `cellExtension` as read.
//
// `dateAxis` false leaves the first sparkline group's date axis out: LibreOffice 7.4 stops on a
// group's axis formula, which its cross-check could not get past.
// `damage` replaces its first text by its second in the part that holds it.
std::vector<uint8_t> AnchorsPackage(bool twoNoteData = false, const std::string& filter = kFilter,
                                    const std::string& cellExtension = kCellExtension,
                                    bool dateAxis = true,
                                    const std::pair<std::string, std::string>& damage = {}) {
  std::string rows;
  // The linked cells hold text (a reader may keep links only where cells show something).
  const char* const linked[] = {"", "", "C", "D", "D", "", ""};
  for (int r = 1; r <= 6; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v>" +
            (r == 5 ? cellExtension : "") + "</c>";
    if (*linked[r])
      rows += "<c r=\"" + std::string(linked[r]) + n + "\" t=\"inlineStr\"><is><t>go</t></is></c>";
    rows += (r == 4 ? kRowExtension : "") + "</row>";
  }
  std::string extensions = kExtensionRules;
  if (!dateAxis) {
    extensions.erase(extensions.find(kDateAxis), kDateAxis.size());
    extensions.erase(extensions.find(R"( dateAxis="1")"), 13);
  }
  const std::string data =
      Worksheet("<sheetData>" + rows + "</sheetData>" + filter + kRules +
                R"(<hyperlinks><hyperlink ref="C2" r:id="rId1"/>)"
                R"(<hyperlink ref="D3:D4" location="Values!A1" display="to values"/></hyperlinks>)"
                R"(<drawing r:id="rId2"/><legacyDrawing r:id="rId3"/>)" +
                kControls + extensions);
  const std::string values =
      Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>5</v></c></row><row r="2"><c r="A2">)"
                R"(<v>7</v></c></row><row r="3"><c r="A3"><v>9</v></c></row></sheetData>)");
  const std::string comments =
      kDecl + R"(<comments xmlns=")" + kMain +
      R"("><authors><author>Ann</author></authors><commentList><comment ref="B3" authorId="0">)"
      R"(<text><t>Check this</t></text></comment></commentList></comments>)";
  const std::string secondData =
      twoNoteData
          ? R"(<x:ClientData ObjectType="Note"><x:Row>2</x:Row><x:Column>1</x:Column></x:ClientData>)"
          : "";
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
      R"( xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit">)"
      R"(<o:idmap v:ext="edit" data="1"/></o:shapelayout><v:shapetype id="_x0000_t202")"
      R"( coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">)"
      R"(<v:stroke joinstyle="miter"/><v:path gradientshapeok="t" o:connecttype="rect"/>)"
      R"(</v:shapetype><v:shape id="_x0000_s1025" type="#_x0000_t202" style="position:absolute;)"
      R"(margin-left:100pt;margin-top:20pt;width:100pt;height:60pt;z-index:1;visibility:hidden")"
      R"( fillcolor="#ffffe1" o:insetmode="auto"><v:fill color2="#ffffe1"/>)"
      R"(<v:textbox style="mso-direction-alt:auto"><div style="text-align:left"></div>)"
      R"(</v:textbox><x:ClientData ObjectType="Note"><x:MoveWithCells/><x:SizeWithCells/>)"
      R"(<x:Anchor>2, 15, 1, 10, 4, 15, 5, 4</x:Anchor><x:AutoFill>False</x:AutoFill>)"
      R"(<x:Row>2</x:Row><x:Column>1</x:Column></x:ClientData>)" +
      secondData + "</v:shape>" + kControlShape + "</xml>";
  const std::string drawing =
      kDecl + R"(<xdr:wsDr xmlns:xdr=")" + kXdr + R"(" xmlns:a=")" + kA + R"(" xmlns:r=")" +
      kRelNs + R"(" xmlns:c=")" + kC + R"("><xdr:twoCellAnchor editAs="oneCell">)" +
      Corner("from", 4, 1) + Corner("to", 6, 5) +
      R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="Picture 1"/><xdr:cNvPicPr/>)"
      R"(</xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/>)"
      R"(</a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)"
      R"(</xdr:spPr></xdr:pic><xdr:clientData/></xdr:twoCellAnchor><xdr:twoCellAnchor>)" +
      Corner("from", 7, 7) + Corner("to", 12, 19) +
      R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="3" name="Chart 2"/>)"
      R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>)"
      R"(<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri=")" +
      kC +
      R"("><c:chart r:id="rId2"/></a:graphicData></a:graphic></xdr:graphicFrame>)"
      R"(<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)";
  const std::string chart =
      kDecl + R"(<c:chartSpace xmlns:c=")" + kC + R"(" xmlns:a=")" + kA + R"(" xmlns:r=")" +
      kRelNs +
      R"("><c:chart><c:plotArea><c:layout/><c:barChart><c:barDir val="col"/>)"
      R"(<c:grouping val="clustered"/><c:varyColors val="0"/><c:ser><c:idx val="0"/>)"
      R"(<c:order val="0"/><c:val><c:numRef><c:f>Values!$A$1:$A$3</c:f><c:numCache>)"
      R"(<c:formatCode>General</c:formatCode><c:ptCount val="3"/><c:pt idx="0"><c:v>5</c:v>)"
      R"(</c:pt><c:pt idx="1"><c:v>7</c:v></c:pt><c:pt idx="2"><c:v>9</c:v></c:pt>)"
      R"(</c:numCache></c:numRef></c:val></c:ser><c:axId val="1"/><c:axId val="2"/>)"
      R"(</c:barChart><c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/>)"
      R"(</c:scaling><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>)"
      R"(<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
      R"(<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx></c:plotArea>)"
      R"(</c:chart></c:chartSpace>)";
  const std::string types =
      kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Default Extension="png" ContentType="image/png"/>)"
      R"(<Default Extension="vml" ContentType=")" +
      kCt + R"(vmlDrawing"/>)" + Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/worksheets/sheet2.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml", kCt + "spreadsheetml.styles+xml") +
      Override("/xl/comments1.xml", kCt + "spreadsheetml.comments+xml") +
      Override("/xl/drawings/drawing1.xml", kCt + "drawing+xml") +
      Override("/xl/charts/chart1.xml", kCt + "drawingml.chart+xml") +
      Override("/xl/ctrlProps/ctrlProp1.xml", "application/vnd.ms-excel.controlproperties+xml") +
      "</Types>";
  const std::string workbook =
      kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
      R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Values" sheetId="2" r:id="rId2"/></sheets><definedNames>)"
      R"(<definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">Data!$J$2:$K$7)"
      R"(</definedName></definedNames></workbook>)";
  std::vector<TEntry> parts = {
      {"[Content_Types].xml", types},
      {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
      {"xl/workbook.xml", workbook},
      {"xl/_rels/workbook.xml.rels",
       Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
            Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
            Rel("rId3", RelType("styles"), "styles.xml"))},
      {"xl/styles.xml", StylesPart(kDxfs)},
      {"xl/worksheets/sheet1.xml", data},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(R"(<Relationship Id="rId1" Type=")" + RelType("hyperlink") +
            R"(" Target="https://example.com/" TargetMode="External"/>)" +
            Rel("rId2", RelType("drawing"), "../drawings/drawing1.xml") +
            Rel("rId3", RelType("vmlDrawing"), "../drawings/vmlDrawing1.vml") +
            Rel("rId4", RelType("comments"), "../comments1.xml") +
            Rel("rId5", RelType("ctrlProp"), "../ctrlProps/ctrlProp1.xml"))},
      {"xl/worksheets/sheet2.xml", values},
      {"xl/comments1.xml", comments},
      {"xl/drawings/vmlDrawing1.vml", vml},
      {"xl/drawings/drawing1.xml", drawing},
      {"xl/drawings/_rels/drawing1.xml.rels",
       Rels(Rel("rId1", RelType("image"), "../media/image1.png") +
            Rel("rId2", RelType("chart"), "../charts/chart1.xml"))},
      {"xl/media/image1.png", kOnePixelPng},
      {"xl/charts/chart1.xml", chart},
      {"xl/ctrlProps/ctrlProp1.xml", kControlProperties}};
  for (TEntry& part : parts) {
    const size_t at = damage.first.empty() ? std::string::npos : part.text.find(damage.first);
    if (at != std::string::npos) part.text.replace(at, damage.first.size(), damage.second);
  }
  return Zip(parts);
}

void OpenBook(TXlsFile& file, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream in(bytes);
  file.Open(in);
}

std::vector<uint8_t> SaveBook(TXlsFile& file) {
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xlsx);
  return out.Bytes();
}

using file_streams::EditError;

std::string Part(const std::vector<uint8_t>& package, const std::string& name) {
  return package_parts::PartText(package, rtl::FromUtf8(name).c_str());
}

// The sparkline entry of the extension list of a saved sheet part.
const std::regex kSparklineEntry(R"re(<ext [^>]*uri="\{05C60535[\s\S]*?</ext>)re");

// The row and the cell whose content kept as read holds `mark`: the last row or cell that starts
// before it.
std::string KeptAt(const std::string& sheet, const std::string& mark, const std::string& start) {
  std::string places;
  for (size_t at = sheet.find(mark); at != std::string::npos; at = sheet.find(mark, at + 1)) {
    const size_t open = sheet.rfind(start, at);
    if (open == std::string::npos) continue;
    const size_t begin = open + start.size();
    places += (places.empty() ? "" : " ") + sheet.substr(begin, sheet.find('"', begin) - begin);
  }
  return places;
}

// The cells, differential formats and formulas of the rules of a saved sheet part, the cells of
// its autofilter with its criteria's columns and its sort state (its range, its keys' cells and
// formats), and where its rows and cells keep content as read.
std::string SavedFilter(const std::string& sheet) {
  return "filter " + AllMatches(sheet, R"re(<autoFilter ref\s*=\s*"([^"]*)")re") + " " +
         AllMatches(sheet, R"re(<filterColumn colId="(\d+)")re") + "; sort " +
         AllMatches(sheet, R"re(<sortState [^>]*ref\s*=\s*"([^"]*)")re") + " " +
         AllMatches(sheet, R"re(<sortCondition [^>]*ref\s*=\s*"([^"]*)")re") + " " +
         AllMatches(sheet, R"re(<sortCondition [^>]*dxfId\s*=\s*"(\d+)")re");
}

std::string SavedRules(const std::string& sheet) {
  return SavedFilter(sheet) + "; kept " + KeptAt(sheet, "<kept-row", "<row r=\"") + " " +
         KeptAt(sheet, "<kept-cell", "<c r=\"") + "; formats " +
         AllMatches(sheet, R"re(<conditionalFormatting sqref\s*=\s*"([^"]*)")re") + " " +
         AllMatches(sheet, R"re(<cfRule [^>]*dxfId="(\d+)")re") + "; validations " +
         AllMatches(sheet, R"re(<dataValidation [^>]*sqref="([^"]*)")re") + "; newer " +
         AllMatches(sheet, "<xm:sqref>([^<]*)</xm:sqref>") + "; formulas " +
         AllMatches(sheet, "<(?:formula\\d?|xm:f)>([^<]*)</");
}

// Where the saved package puts the places of Data: its links, its comments with their shapes'
// cells and box anchors (column, row of both corners), and its drawing's anchors (column, row,
// row offset of both corners).
std::string SavedPlaces(const std::vector<uint8_t>& saved,
                        const std::string& sheet = "xl/worksheets/sheet1.xml") {
  const std::string comments = Part(saved, RelatedPartName(saved, sheet, "comments"));
  const std::string vml = Part(saved, RelatedPartName(saved, sheet, "vmlDrawing"));
  const std::string drawingPart = RelatedPartName(saved, sheet, "drawing");
  const std::string drawing = Part(saved, drawingPart);
  const std::string chart = Part(saved, RelatedPartName(saved, drawingPart, "chart"));
  const std::string number = R"(\s*(\d+)\s*)";
  return "links " + AllMatches(Part(saved, sheet), R"re(<hyperlink [^>]*ref="([^"]*)")re") +
         "; notes " + AllMatches(comments, R"re(<comment [^>]*ref="([^"]*)")re") + "; shapes " +
         AllMatches(vml, "<x:Row>(\\d+)</x:Row><x:Column>(\\d+)</x:Column>") + "; boxes " +
         AllMatches(vml, "ObjectType=\"Note\">[\\s\\S]*?<x:Anchor>" + number + "," + number + "," +
                             number + "," + number + "," + number + "," + number + "," + number +
                             "," + number + "</x:Anchor>") +
         "; anchors " +
         AllMatches(drawing,
                    "<xdr:from><xdr:col>(\\d+)</xdr:col><xdr:colOff>\\d+</xdr:colOff>"
                    "<xdr:row>(\\d+)</xdr:row><xdr:rowOff>(\\d+)</xdr:rowOff></xdr:from>"
                    "<xdr:to><xdr:col>(\\d+)</xdr:col><xdr:colOff>\\d+</xdr:colOff>"
                    "<xdr:row>(\\d+)</xdr:row><xdr:rowOff>(\\d+)</xdr:rowOff></xdr:to>") +
         "; chart " + AllMatches(chart, "<c:f>([^<]*)</c:f>") + "; " +
         SavedRules(std::regex_replace(Part(saved, sheet), kSparklineEntry, ""));
}

// A sparkline as written: its formula and its cell.
const std::string kSparklinePattern = R"re(<xm:f>([^<]*)</xm:f>\s*<xm:sqref>([^<]*)</xm:sqref>)re";

// Where the saved package puts the sparklines and the control of a sheet: each group's sparklines
// (formula, cell) and date axes; the control's anchor (column, row of both corners), its
// properties' formulas, and its legacy shape's anchor and formulas.
std::string SavedObjects(const std::vector<uint8_t>& saved,
                         const std::string& sheet = "xl/worksheets/sheet1.xml") {
  const std::string xml = Part(saved, sheet);
  std::string groups;
  static const std::regex group(R"re(<x14:sparklineGroup[ >][\s\S]*?</x14:sparklineGroup>)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), group); it != std::sregex_iterator();
       ++it)
    groups += " [" + AllMatches(it->str(), kSparklinePattern) + "]";
  const std::string vml = Part(saved, RelatedPartName(saved, sheet, "vmlDrawing"));
  return "sparklines" + groups + "; axis " +
         AllMatches(xml, R"re(<x14:colorLow[^>]*>\s*<xm:f>([^<]*)</xm:f>)re") + "; control " +
         AllMatches(
             xml,
             R"re(<from><xdr:col>(\d+)</xdr:col><xdr:colOff>\d+</xdr:colOff><xdr:row>(\d+))re"
             R"re(</xdr:row>[\s\S]*?<to><xdr:col>(\d+)</xdr:col><xdr:colOff>\d+</xdr:colOff>)re"
             R"re(<xdr:row>(\d+)</xdr:row>)re") +
         " " +
         AllMatches(Part(saved, RelatedPartName(saved, sheet, "ctrlProp")),
                    R"re(fmla\w+="([^"]*)")re") +
         "; shape " +
         AllMatches(vml,
                    R"re(ObjectType="Drop">[\s\S]*?<x:Anchor>\s*(\d+),\s*\d+,\s*(\d+),\s*\d+,)re"
                    R"re(\s*(\d+),\s*\d+,\s*(\d+),\s*\d+</x:Anchor>)re") +
         " " + AllMatches(vml, R"re(<x:Fmla\w+>([^<]*)</x:Fmla)re");
}

TXlsCellRange Rows(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange Cols(int32_t first, int32_t last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

const char* const kObjectsAsRead =
    "sparklines [Data!A1:A3,E1 Data!A4:A6,E2] [Data!A1:A6,E3]; axis Data!$B$4:$B$6; control "
    "1,7,2,8 $B$1 $A$1:$A$6; shape 1,7,2,8 $B$1 $A$1:$A$6";

struct TEditCase {
  const char* what;
  std::function<void(TWorkbook&)> edit;
  int32_t error;  // -1: done
  const char* places;
  // What openpyxl reads of the saved package: comments, links, the chart's anchor (row,
  // column) and its series' values.
  const char* read;
  // Where the sparklines and the control stand (SavedObjects).
  const char* objects = kObjectsAsRead;
};

const char* const kAsRead =
    "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors 4,1,19050,6,5,19050 "
    "7,7,19050,12,19,19050; chart Values!$A$1:$A$3; filter J2:K7 1; sort J3:K7 K3:K7 J3:J7 0; kept "
    "4 A5; formats C4:C6 1; validations "
    "D1:D6; newer F1:F3 H1:H2; formulas $C4&gt;$A$1 1 $A$1 Values!$A$3&gt;0 Values!$A$1:$A$3";

std::vector<TEditCase> EditCases() {
  return {
      {"nothing", [](TWorkbook&) {}, -1, kAsRead, "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      {"rows inserted above",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 0, 2); }, -1,
       "links C4 D5:D6; notes B5; shapes 4,1; boxes 2,15,3,10,4,15,7,4; anchors "
       "4,3,19050,6,7,19050 7,9,19050,12,21,19050; chart Values!$A$1:$A$3; "
       "filter J4:K9 1; sort J5:K9 K5:K9 J5:J9 0; kept 6 A7; formats C6:C8 1; validations D3:D8 "
       "D1:D2; newer F3:F5 F1:F2 H3:H4 H1:H2; "
       "formulas "
       "$C6&gt;$A$3 1 $A$3 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B5 | C4 D5 D6 | 9,7 | Values!$A$1:$A$3",
       "sparklines [Data!A3:A5,E3 Data!A1:A3,E1 Data!A6:A8,E4 Data!A4:A6,E2] [Data!A3:A8,E5]; axis "
       "Data!$B$6:$B$8; control 1,9,2,10 $B$3 $A$3:$A$8; shape 1,9,2,10 $B$3 $A$3:$A$8"},
      {"a column inserted before",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 0, 3); }, -1,
       "links D2 E3:E4; notes C3; shapes 2,2; boxes 3,15,1,10,5,15,5,4; anchors "
       "5,1,19050,7,5,19050 8,7,19050,13,19,19050; chart Values!$A$1:$A$3; "
       "filter K2:L7 1; sort K3:L7 L3:L7 K3:K7 0; kept 4 A5 B5; formats D4:D6 1; validations "
       "E1:E6; newer G1:G3 I1:I2; formulas "
       "$D4&gt;$B$1 1 $B$1 "
       "Values!$A$3&gt;0 Values!$A$1:$A$3",
       "C3 | D2 E3 E4 | 7,8 | Values!$A$1:$A$3",
       "sparklines [Data!B1:B3,F1 Data!B4:B6,F2] [Data!B1:B6,F3]; axis Data!$C$4:$C$6; control "
       "2,7,3,8 $C$1 $B$1:$B$6; shape 2,7,3,8 $C$1 $B$1:$B$6"},
      {"the comment's row deleted", [](TWorkbook& b) { b.DeleteRange(0, Rows(2, 2), 2, true); }, -1,
       "links C2 D3; notes ; shapes ; boxes ; anchors 4,1,19050,6,4,19050 "
       "7,6,19050,12,18,19050; chart Values!$A$1:$A$3; "
       "filter J2:K6 1; sort J3:K6 K3:K6 J3:J6 0; kept 3 A4; formats C3:C5 1; validations D1:D5; "
       "newer F1:F2 H1:H2; formulas "
       "$C3&gt;$A$1 1 $A$1 "
       "Values!$A$3&gt;0 Values!$A$1:$A$3",
       " | C2 D3 | 6,7 | Values!$A$1:$A$3",
       "sparklines [Data!A1:A2,E1 Data!A3:A5,E2]; axis Data!$B$3:$B$5; control 1,6,2,7 $B$1 "
       "$A$1:$A$5; shape 1,6,2,7 $B$1 $A$1:$A$5"},
      {"every row of the picture deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Rows(1, 5), 2, true); }, -1,
       "links ; notes ; shapes ; boxes ; anchors 4,1,0,6,1,0 7,2,19050,12,14,19050; chart "
       "Values!$A$1:$A$3; "
       "filter  ; sort   ; kept  ; formats  ; validations D1; newer F1 H1; formulas 1 $A$1 "
       "Values!$A$3&gt;0 "
       "Values!$A$1:$A$3",
       " |  | 2,7 | Values!$A$1:$A$3",
       "sparklines [Data!A1:A1,E1]; axis Data!#REF!; control 1,2,2,3 $B$1 $A$1:$A$1; shape "
       "1,2,2,3 $B$1 $A$1:$A$1"},
      {"the comment's cell moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(2, 1, 2, 1), 0, 9); }, -1,
       "links C2 D3:D4; notes J1; shapes 0,9; boxes 10,15,0,10,12,15,3,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$1:$A$3; "
       "filter J2:K7 1; sort J3:K7 K3:K7 J3:J7 0; kept 4 A5; formats C4:C6 1; validations D1:D6; "
       "newer F1:F3 H1:H2; formulas "
       "$C4&gt;$A$1 1 $A$1 "
       "Values!$A$3&gt;0 Values!$A$1:$A$3",
       "J1 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      {"cells moved onto the link",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 0, 0), 1, 2); }, -1,
       "links D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$1:$A$3; "
       "filter J2:K7 1; sort J3:K7 K3:K7 J3:J7 0; kept 4 A5; formats C4:C6 1; validations D1:D6; "
       "newer F1:F3 H1:H2; formulas "
       "$C4&gt;$C$2 1 $C$2 "
       "Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | D3 D4 | 7,7 | Values!$A$1:$A$3"},
      {"the picture's cells cleared",
       [](TWorkbook& b) { b.DeleteRange(0, TXlsCellRange::Create(1, 4, 5, 6), 0, true); }, -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "7,7,19050,12,19,19050; chart Values!$A$1:$A$3; "
       "filter J2:K7 1; sort J3:K7 K3:K7 J3:J7 0; kept 4 A5; formats C4:C6 1; validations D1:D6; "
       "newer F1:F3 H1:H2; formulas "
       "$C4&gt;$A$1 1 $A$1 "
       "Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      {"the link's and comment's cells cleared",
       [](TWorkbook& b) { b.DeleteRange(0, TXlsCellRange::Create(1, 1, 3, 3), 0, true); }, -1,
       "links ; notes ; shapes ; boxes ; anchors 4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart "
       "Values!$A$1:$A$3; "
       "filter J2:K7 1; sort J3:K7 K3:K7 J3:J7 0; kept 4 A5; formats C4:C6 1; validations D1:D6; "
       "newer F1:F3 H1:H2; formulas "
       "$C4&gt;$A$1 1 $A$1 "
       "Values!$A$3&gt;0 Values!$A$1:$A$3",
       " |  | 7,7 | Values!$A$1:$A$3"},
      // A conditional format's formula is read for its first cell, which goes: it is read from
      // the next one, which reads the next row.
      {"the first row of the conditional format deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Rows(3, 3), 2, true); }, -1,
       "links C2 D3; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,4,4; anchors "
       "4,1,19050,6,4,19050 7,6,19050,12,18,19050; chart Values!$A$1:$A$3; filter J2:K6 1; sort "
       "J3:K6 K3:K6 J3:J6 0; kept  A4; formats C4:C5 1; validations D1:D5; newer F1:F3 H1:H2; "
       "formulas $C4&gt;$A$1 1 $A$1 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 | 6,7 | Values!$A$1:$A$3",
       "sparklines [Data!A1:A3,E1 Data!A4:A5,E2] [Data!A1:A5,E3]; axis Data!$B$4:$B$5; control "
       "1,6,2,7 $B$1 $A$1:$A$5; shape 1,6,2,7 $B$1 $A$1:$A$5"},
      // Copies of cells over others take the rules of their cells along.
      {"cells of the validation copied below",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 3, 1, 5), 9, 3, 1, 0, 0, 0);
       },
       -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$1:$A$3; filter J2:K7 1; sort "
       "J3:K7 K3:K7 J3:J7 0; kept 4 A5; formats "
       "C4:C6 1; "
       "validations D1:D6 D10:D11; newer F1:F3 F10:F11 H1:H2; formulas $C4&gt;$A$1 1 $A$1 "
       "Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3",
       // A copy of a sparkline's cell is a sparkline of its own, reading the copied row.
       "sparklines [Data!A1:A3,E1 Data!A10:A12,E10 Data!A4:A6,E2 Data!A13:A15,E11] "
       "[Data!A1:A6,E3]; axis Data!$B$4:$B$6; control 1,7,2,8 $B$1 $A$1:$A$6; shape 1,7,2,8 "
       "$B$1 $A$1:$A$6"},
      // The autofilter's criterion names its column by number from the filter's first: columns
      // inserted or deleted before it inside the filter renumber it; deleting its own column
      // would leave the rows it hides hidden for nothing, and refuses.
      {"a column inserted inside the filter before its criterion",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(10, 10), 0, 10, 0, 1, 2, 3); }, -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,13,19,19050; chart Values!$A$1:$A$3; filter J2:L7 2; sort "
       "J3:L7 L3:L7 J3:J7 0; kept 4 A5; formats C4:C6 1; validations D1:D6; newer F1:F3 H1:H2; "
       "formulas $C4&gt;$A$1 1 $A$1 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      {"the filter's first column deleted before its criterion",
       [](TWorkbook& b) { b.DeleteRange(0, Cols(9, 9), 3, true); }, -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,11,19,19050; chart Values!$A$1:$A$3; filter J2:J7 0; sort "
       "J3:J7 J3:J7 ; kept 4 A5; formats C4:C6 1; validations D1:D6; newer F1:F3 H1:H2; "
       "formulas $C4&gt;$A$1 1 $A$1 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      // The criterion goes with its column, and the sort key on it.
      {"the criterion's column deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Cols(10, 10), 3, true); }, -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,11,19,19050; chart Values!$A$1:$A$3; filter J2:J7 ; sort "
       "J3:J7 J3:J7 0; kept 4 A5; formats C4:C6 1; validations D1:D6; newer F1:F3 H1:H2; formulas "
       "$C4&gt;$A$1 1 $A$1 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      // Content kept inside a cell goes with it; a row's stays with rows shifted in part.
      {"the cell keeping content moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(4, 0, 4, 0), 7, 1); }, -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$1:$A$3; filter J2:K7 1; sort "
       "J3:K7 K3:K7 J3:J7 0; kept 4 B8; formats C4:C6 1; validations D1:D6; newer F1:F3 H1:H2; "
       "formulas $C4&gt;$A$1 1 $A$1 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      // Content kept for a cell goes when the cell is cleared: a value written there later is a
      // new cell.
      {"the cell keeping content cleared and written again",
       [](TWorkbook& b) {
         b.DeleteRange(0, TXlsCellRange::Create(4, 0, 4, 0), 0, true);
         b.Get_Sheets().Get_Item(0)->Cells->SetValue(4, 0, 9.0, 0);
       },
       -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$1:$A$3; filter J2:K7 1; sort "
       "J3:K7 K3:K7 J3:J7 0; kept 4 ; formats C4:C6 1; validations D1:D6; newer F1:F3 H1:H2; "
       "formulas $C4&gt;$A$1 1 $A$1 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      // So does it when only the cell's data is cleared: it belongs to the value, not the format.
      {"the data of the cell keeping content cleared",
       [](TWorkbook& b) { b.DeleteRange(0, TXlsCellRange::Create(4, 0, 4, 0), 0, false); }, -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$1:$A$3; filter J2:K7 1; sort "
       "J3:K7 K3:K7 J3:J7 0; kept 4 ; formats C4:C6 1; validations D1:D6; newer F1:F3 H1:H2; "
       "formulas $C4&gt;$A$1 1 $A$1 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      // A5:A6 copied twice from A4: the first copy lands on A5, the second reads A5:A6 as they
      // were, so both copies of A5 keep its content and A5 takes A6's (none).
      {"the cell keeping content copied twice over its own range",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, TXlsCellRange::Create(4, 0, 5, 0), 3, 0, 2, 0, 0, 0);
       },
       -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$1:$A$3; filter J2:K7 1; sort "
       "J3:K7 K3:K7 J3:J7 0; kept 4 A4 A6; formats C4:C6 1; validations D1:D6; newer F1:F3 "
       "H1:H2; formulas $C4&gt;$A$1 1 $A$1 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3"},
      {"the cells of column A shifted down",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 0, 0), 0, 0, 1, 0, 2, 2);
       },
       -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$1:$A$3; filter J2:K7 1; sort "
       "J3:K7 K3:K7 J3:J7 0; kept 4 A6; formats C4:C6 1; validations D1:D6; newer F1:F3 H1:H2; "
       "formulas $C4&gt;$A$2 1 $A$2 Values!$A$3&gt;0 Values!$A$1:$A$3",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3",
       // The sparklines' data and the control's list are column A's cells, so they follow them
       // as the rules' formulas do; the sparklines' cells, date axis and the control stay.
       "sparklines [Data!A2:A4,E1 Data!A5:A7,E2] [Data!A2:A7,E3]; axis Data!$B$4:$B$6; control "
       "1,7,2,8 $B$1 $A$2:$A$7; shape 1,7,2,8 $B$1 $A$2:$A$7"},
      // The chart's series follows the cells it shows, on another sheet.
      {"a row inserted in the chart's data",
       [](TWorkbook& b) { b.InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 0, 2); }, -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$2:$A$4; "
       "filter J2:K7 1; sort J3:K7 K3:K7 J3:J7 0; kept 4 A5; formats C4:C6 1; validations D1:D6; "
       "newer F1:F3 H1:H2; formulas "
       "$C4&gt;$A$1 1 $A$1 "
       "Values!$A$4&gt;0 Values!$A$2:$A$4",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$2:$A$4"},
      {"a row of the chart's data deleted",
       [](TWorkbook& b) { b.DeleteRange(1, Rows(1, 1), 2, true); }, -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$A$1:$A$2; "
       "filter J2:K7 1; sort J3:K7 K3:K7 J3:J7 0; kept 4 A5; formats C4:C6 1; validations D1:D6; "
       "newer F1:F3 H1:H2; formulas "
       "$C4&gt;$A$1 1 $A$1 "
       "Values!$A$2&gt;0 Values!$A$1:$A$2",
       "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$2"},
      {"the chart's data moved",
       [](TWorkbook& b) { b.MoveRange(1, TXlsCellRange::Create(0, 0, 2, 0), 4, 2); }, -1,
       "links C2 D3:D4; notes B3; shapes 2,1; boxes 2,15,1,10,4,15,5,4; anchors "
       "4,1,19050,6,5,19050 7,7,19050,12,19,19050; chart Values!$C$5:$C$7; "
       "filter J2:K7 1; sort J3:K7 K3:K7 J3:J7 0; kept 4 A5; formats C4:C6 1; validations D1:D6; "
       "newer F1:F3 H1:H2; formulas "
       "$C4&gt;$A$1 1 $A$1 "
       "Values!$C$7&gt;0 Values!$C$5:$C$7",
       "B3 | C2 D3 D4 | 7,7 | Values!$C$5:$C$7"},
  };
}

// The cells of the conditional formats of Data in an XLS save of `file`, read back by us.
std::string XlsFormatCells(TXlsFile& file) {
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xls);
  TXlsFile xls;
  OpenBook(xls, out.Bytes());
  std::string cells;
  for (const TCondFormatInfo& format :
       TCondFormatReader::ReadAll(xls.Get_Workbook().Get_Sheets().Get_Item(0)->CondFormats)) {
    for (const TXlsCellRange& r : format.Ranges)
      cells += (cells.empty() ? "" : " ") + rtl::ToUtf8(xml_text::RefOf(r));
  }
  return cells;
}

// Each edit of the table, saved as XLSX: the places as the edit leaves them; the package read
// again by us gives them back unchanged. Saved as XLS, the conditional formats the records can
// hold (those naming no other sheet) stand where the package has them.
TEST(XlsFileKeptAnchors, NotesLinksAndDrawingAnchorsFollowEdits) {
  for (const TEditCase& c : EditCases()) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, AnchorsPackage());
    EXPECT_EQ(EditError(c.edit, file), c.error);
    const std::vector<uint8_t> saved = SaveBook(file);
    EXPECT_EQ(SavedPlaces(saved), c.places);
    EXPECT_EQ(SavedObjects(saved), c.objects);
    TXlsFile again;
    OpenBook(again, saved);
    const std::vector<uint8_t> resaved = SaveBook(again);
    EXPECT_EQ(SavedPlaces(resaved), c.places);
    EXPECT_EQ(SavedObjects(resaved), c.objects);
    EXPECT_EQ(XlsFormatCells(file),
              AllMatches(Part(saved, "xl/worksheets/sheet1.xml"),
                         R"re(<conditionalFormatting sqref\s*=\s*"([^"]*)")re"));
  }
}

// Comments, legacy drawing, drawing, chart and control properties in UTF-16 follow every edit
// and copy as they do in UTF-8: each save is the save of the UTF-8 package, part for part,
// except that a part nothing changed is kept in UTF-16 as read (a part an edit changed is
// written in UTF-8, declaring so).
TEST(XlsFileKeptAnchors, Utf16PartsFollowAsUtf8OnesDo) {
  const std::set<UString> kept = {u"xl/comments1.xml", u"xl/drawings/vmlDrawing1.vml",
                                  u"xl/drawings/drawing1.xml", u"xl/charts/chart1.xml",
                                  u"xl/ctrlProps/ctrlProp1.xml"};
  using TForm = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
  struct TCase {
    std::string what;
    std::function<std::vector<uint8_t>(const TForm&)> save;
  };
  std::vector<TCase> cases;
  for (const TEditCase& c : EditCases()) {
    if (c.error != -1) continue;
    cases.push_back({c.what, [edit = c.edit](const TForm& form) {
                       TXlsFile file;
                       OpenBook(file, form(AnchorsPackage()));
                       EXPECT_EQ(EditError(edit, file), -1);
                       return SaveBook(file);
                     }});
  }
  cases.push_back(
      {"Data copied in its workbook, then rows inserted into the copy", [](const TForm& form) {
         TXlsFile file;
         OpenBook(file, form(AnchorsPackage()));
         file.Get_Workbook().InsertSheets(false, 0, 2, 1, nullptr);
         EXPECT_EQ(
             EditError([](TWorkbook& b) { b.InsertAndCopyRange(2, Rows(0, 1), 0, 0, 1, 0, 0, 2); },
                       file),
             -1);
         return SaveBook(file);
       }});
  cases.push_back({"both sheets copied into another workbook", [](const TForm& form) {
                     TXlsFile source, other;
                     OpenBook(source, form(AnchorsPackage()));
                     other.NewFile(1);
                     const int32_t both[] = {1, 2};
                     other.InsertAndCopySheets(both, 1, &source);
                     return SaveBook(other);
                   }});
  ASSERT_GT(cases.size(), 10u);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> utf8 = c.save([](const std::vector<uint8_t>& p) { return p; });
    for (package_parts::TUtf16Form form : package_parts::Utf16Forms()) {
      SCOPED_TRACE(form.What);
      const std::vector<uint8_t> saved =
          c.save([&](const std::vector<uint8_t>& p) { return form.Apply(p, kept); });
      EXPECT_EQ(form.Mismatches(utf8, saved), std::vector<std::string>{});
    }
  }
}

// The parts a sheet of the saved package relates for its comments, legacy drawing, drawing, and
// the drawing's picture and chart.
std::vector<std::string> PartsOf(const std::vector<uint8_t>& saved, const std::string& sheet) {
  const std::string drawing = RelatedPartName(saved, sheet, "drawing");
  return {RelatedPartName(saved, sheet, "comments"), RelatedPartName(saved, sheet, "vmlDrawing"),
          drawing, RelatedPartName(saved, drawing, "image"),
          RelatedPartName(saved, drawing, "chart")};
}

// What openpyxl reads of sheet `index` of each saved package: comments, links, the chart's
// anchor and series (its pictures it reads only with an imaging library).
std::string OpenpyxlReads(const std::vector<std::pair<std::vector<uint8_t>, int>>& books) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) return "no openpyxl";
  std::vector<std::string> args;
  for (const auto& [bytes, index] : books) {
    args.push_back(testing_paths::UniqueTempPath("quorvex-copied", ".xlsx").string());
    rtl::TFileStream out(args.back(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(bytes));
    args.push_back(std::to_string(index));
  }
  const std::string read = testing_paths::RunPython(python, R"(import sys, openpyxl
for path, index in zip(sys.argv[1::2], sys.argv[2::2]):
    ws = openpyxl.load_workbook(path).worksheets[int(index)]
    notes = ' '.join(c.coordinate for row in ws.iter_rows() for c in row if c.comment)
    links = ' '.join(c.coordinate for row in ws.iter_rows() for c in row if c.hyperlink)
    chart = ws._charts[0]
    a = chart.anchor._from
    print('%s | %s | %d,%d | %s' % (notes, links, a.row, a.col, chart.series[0].val.numRef.f))
)",
                                                    args);
  for (size_t i = 0; i < args.size(); i += 2) std::filesystem::remove(args[i]);
  return read;
}

// A copy of Data, in its own workbook or in another, has its links, comments with their boxes,
// picture and chart in parts of its own, placed where the original has them, and its rules; an
// edit of the copy moves its places only. A copy into another workbook takes Values along, or is
// refused (before anything changes) for the chart that reads it. We read the saves back alike, and
// so does openpyxl.
TEST(XlsFileKeptAnchors, ACopiedSheetTakesItsPartsAlong) {
  const std::string original = "xl/worksheets/sheet1.xml";
  TXlsFile file;
  OpenBook(file, AnchorsPackage());
  file.Get_Workbook().InsertSheets(false, 0, 2, 1, nullptr);
  ASSERT_EQ(
      EditError([](TWorkbook& b) { b.InsertAndCopyRange(2, Rows(0, 1), 0, 0, 1, 0, 0, 2); }, file),
      -1);
  const std::vector<uint8_t> within = SaveBook(file);
  const std::string copy = "xl/worksheets/sheet3.xml";
  const std::string shifted =
      "links C4 D5:D6; notes B5; shapes 4,1; boxes 2,15,3,10,4,15,7,4; anchors "
      "4,3,19050,6,7,19050 7,9,19050,12,21,19050; chart Values!$A$1:$A$3; filter J4:K9 1; sort "
      "J5:K9 K5:K9 J5:J9 0; kept 6 A7; formats "
      "C6:C8 1; "
      "validations D3:D8 D1:D2; newer F3:F5 F1:F2 H3:H4 H1:H2; formulas $C6&gt;$A$3 1 $A$3 "
      "Values!$A$3&gt;0 Values!$A$1:$A$3";
  EXPECT_EQ(SavedPlaces(within, original), kAsRead);
  EXPECT_EQ(SavedPlaces(within, copy), shifted);
  EXPECT_EQ(SavedObjects(within, original), kObjectsAsRead);
  // The copy's sparklines read the copy's cells.
  EXPECT_EQ(SavedObjects(within, copy),
            "sparklines [Sheet3!A3:A5,E3 Sheet3!A1:A3,E1 Sheet3!A6:A8,E4 Sheet3!A4:A6,E2] "
            "[Sheet3!A3:A8,E5]; axis Sheet3!$B$6:$B$8; control 1,9,2,10 $B$3 $A$3:$A$8; shape "
            "1,9,2,10 $B$3 $A$3:$A$8");
  EXPECT_NE(RelatedPartName(within, copy, "ctrlProp"),
            RelatedPartName(within, original, "ctrlProp"));
  const std::vector<std::string> ownParts = PartsOf(within, original);
  const std::vector<std::string> copyParts = PartsOf(within, copy);
  for (size_t i = 0; i < ownParts.size(); ++i) {
    SCOPED_TRACE(ownParts[i]);
    EXPECT_FALSE(copyParts[i].empty());
    EXPECT_NE(copyParts[i], ownParts[i]);
    EXPECT_EQ(Part(within, copyParts[i]).empty(), false);
  }
  EXPECT_EQ(Part(within, copyParts[3]), kOnePixelPng);

  TXlsFile source, other;
  OpenBook(source, AnchorsPackage());
  other.NewFile(1);
  EXPECT_EQ(EditError([&](TWorkbook&) { other.InsertAndCopySheets(1, 1, 1, &source); }, other), 26);
  EXPECT_EQ(other.Get_Workbook().Get_Sheets().Get_Count(), 1);
  const int32_t both[] = {1, 2};
  other.InsertAndCopySheets(both, 1, &source);
  ASSERT_EQ(rtl::ToUtf8(other.GetSheetName(1)), "Data");
  const std::vector<uint8_t> elsewhere = SaveBook(other);
  // The other workbook had no differential formats: the one the conditional format names is
  // its first now, and the one the filter's sort key names its second.
  std::string renumbered = kAsRead;
  renumbered.replace(renumbered.find("C4:C6 1"), 7, "C4:C6 0");
  renumbered.replace(renumbered.find("J3:J7 0"), 7, "J3:J7 1");
  EXPECT_EQ(SavedPlaces(elsewhere, original), renumbered);
  EXPECT_EQ(SavedObjects(elsewhere, original), kObjectsAsRead);
  EXPECT_EQ(
      AllMatches(Part(elsewhere, "xl/styles.xml"), "<dxf>(.*?)</dxf>"),
      R"(<fill><patternFill><bgColor rgb="FFFF0000" /></patternFill></fill> <font><i /></font>)");
  EXPECT_EQ(Part(elsewhere, PartsOf(elsewhere, original)[3]), kOnePixelPng);

  for (const std::vector<uint8_t>* saved : {&within, &elsewhere}) {
    TXlsFile again;
    OpenBook(again, *saved);
    const std::vector<uint8_t> resaved = SaveBook(again);
    EXPECT_EQ(SavedPlaces(resaved, original), saved == &within ? kAsRead : renumbered);
    if (saved == &within) EXPECT_EQ(SavedPlaces(resaved, copy), shifted);
  }
  const std::string read = OpenpyxlReads({{within, 0}, {within, 2}, {elsewhere, 0}});
  if (read == "no openpyxl") GTEST_SKIP() << "python3-openpyxl is not installed";
  EXPECT_EQ(read,
            "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3\nB5 | C4 D5 D6 | 9,7 | Values!$A$1:$A$3\n"
            "B3 | C2 D3 D4 | 7,7 | Values!$A$1:$A$3\n");
}

// Structural edits refuse only while kept XML cannot follow, naming it, and only on its sheet.
TEST(XlsFileKeptAnchors, WhatCannotFollowRefusesOnItsOwnSheet) {
  TXlsFile file;
  OpenBook(file, AnchorsPackage());
  TSheet& data = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  EXPECT_TRUE(data.KeptXmlNamingCells.empty());
  data.KeptAnchors.Unreadable = u"drawing";
  std::string message;
  EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(0, Rows(0, 0), 2, true); }, file, &message),
            26);
  EXPECT_NE(message.find("drawing"), std::string::npos) << message;
  // Copies that shift nothing move nothing kept: they go on.
  const auto copyBelow = [](int32_t left, int32_t right) {
    return [=](TWorkbook& b) {
      b.InsertAndCopyRange(0, TXlsCellRange::Create(0, left, 1, right), 9, left, 1, 0, 0, 0);
    };
  };
  EXPECT_EQ(EditError(copyBelow(0, 2), file), -1);
  // The cells of a sheet the chart does not name still move.
  file.Get_Workbook().InsertSheets(false, -1, 2, 1, nullptr);
  EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(2, Rows(0, 0), 2, true); }, file), -1);
  // A chart formula that does not read refuses edits of the sheet it names.
  ASSERT_EQ(data.KeptAnchors.ChartFormulas.size(), 1u);
  data.KeptAnchors.ChartFormulas[0].Tokens.reset();
  EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(1, Rows(0, 0), 2, true); }, file, &message),
            26);
  EXPECT_NE(message.find("charts"), std::string::npos) << message;

  // A rule's formula that does not read refuses edits of its sheet and of the sheet it names.
  TXlsFile ruled;
  OpenBook(ruled, AnchorsPackage());
  std::vector<TKeptRule>& rules = ruled.Get_Workbook().Get_Sheets().Get_Item(0)->KeptAnchors.Rules;
  ASSERT_EQ(rules.size(), 7u);
  EXPECT_EQ(rtl::ToUtf8(rules[3].What), "data validations");
  rules[3].Formulas[0].Tokens.reset();
  for (int32_t sheet : {0, 1}) {
    SCOPED_TRACE(sheet);
    EXPECT_EQ(EditError([&](TWorkbook& b) { b.DeleteRange(sheet, Rows(0, 0), 2, true); }, ruled,
                        &message),
              26);
    EXPECT_NE(message.find("data validations"), std::string::npos) << message;
  }
  // A copy that leaves that validation (H1:H2) as it is goes on; one over its cells refuses.
  EXPECT_EQ(EditError(copyBelow(3, 5), ruled), -1);
  EXPECT_EQ(EditError(copyBelow(6, 7), ruled, &message), 26);
  EXPECT_NE(message.find("data validations"), std::string::npos) << message;

  // Sparklines and controls whose places or formulas do not read refuse, naming them, and so
  // does an extension entry this does not follow that names cells, by its address (copies of the
  // sheet into another workbook too, when its formula names another workbook).
  const char* const kUnknownEntry = "{0A1B2C3D-0000-4000-8000-000000000000}";
  const struct {
    std::pair<std::string, std::string> damage;
    const char* named;
  } damaged[] = {
      {{"<xm:sqref>E3</xm:sqref>", "<xm:sqref>E3:E4</xm:sqref>"}, "extLst"},
      {{"</from><to><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>8</xdr:row><xdr:rowOff>"
        "0</xdr:rowOff></to>",
        "</from>"},
       "controls"},
      {{R"(fmlaLink="$B$1")", R"(fmlaLink="$B$1+")"}, "controls"},
      {{"<x:FmlaRange>$A$1:$A$6", "<x:FmlaRange>$A$1:"}, "controls"},
      {{"<xm:f>Data!$B$4:$B$6</xm:f>", "<xm:f>Data!$B$4:</xm:f>"}, "sparklines"},
      {{R"(ObjectType="Drop")", R"(ObjectType="Movie")"}, "legacyDrawing"},
      // The sheet's own extension list: rows and cells keep extension lists of their own.
      {{"</extLst></worksheet>",
        R"(<ext uri=")" + std::string(kUnknownEntry) +
            R"("><x:cells xmlns:x="urn:example" sqref="A1:"/></ext></extLst></worksheet>)"},
       kUnknownEntry},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.damage.second);
    TXlsFile broken;
    OpenBook(broken, AnchorsPackage(false, kFilter, kCellExtension, true, d.damage));
    EXPECT_EQ(
        EditError([](TWorkbook& b) { b.DeleteRange(0, Rows(0, 0), 2, true); }, broken, &message),
        26);
    EXPECT_NE(message.find(d.named), std::string::npos) << message;
  }
  {
    TXlsFile source, other;
    const std::pair<std::string, std::string> namingValues = {
        "</extLst></worksheet>", R"(<ext uri=")" + std::string(kUnknownEntry) +
                                     R"("><x:cells xmlns:x="urn:example"><x:f>[1]Values!A1</x:f>)"
                                     R"(</x:cells></ext></extLst></worksheet>)"};
    OpenBook(source, AnchorsPackage(false, kFilter, kCellExtension, true, namingValues));
    other.NewFile(1);
    const int32_t both[] = {1, 2};
    EXPECT_EQ(EditError([&](TWorkbook&) { other.InsertAndCopySheets(both, 1, &source); }, other,
                        &message),
              26);
    EXPECT_NE(message.find(kUnknownEntry), std::string::npos) << message;
  }

  // A shape holding its note data twice would be given two edits that overlap.
  TXlsFile twice;
  OpenBook(twice, AnchorsPackage(true));
  EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(0, Rows(0, 0), 2, true); }, twice, &message),
            26);
  EXPECT_NE(message.find("legacyDrawing"), std::string::npos) << message;

  // Content kept inside a cell whose places do not read (a formula that does not read, a list
  // that is not ranges) could not make them follow: it refuses edits that shift or move cells,
  // naming it, and copies into another workbook, whose cells it would name.
  for (const std::string& unread : {std::string("<xm:f>Values!A1+</xm:f>"),
                                    std::string(R"(<x:item xmlns:x="urn:x" ref="A1:"/>)")}) {
    SCOPED_TRACE(unread);
    TXlsFile naming;
    OpenBook(naming, AnchorsPackage(false, kFilter,
                                    R"(<extLst><ext uri="{5E1F0000-0000-4000-8000-0000000000A3}")"
                                    R"( xmlns:xm=")" +
                                        kXm + R"(">)" + unread + "</ext></extLst>"));
    EXPECT_EQ(
        EditError([](TWorkbook& b) { b.DeleteRange(0, Rows(0, 0), 2, true); }, naming, &message),
        26);
    EXPECT_NE(message.find("row and cell content"), std::string::npos) << message;
    EXPECT_EQ(EditError([](TWorkbook& b) { b.MoveRange(0, Cols(0, 0), 0, 20); }, naming), 26);
    // Nor can they follow edits of Values, which the formula names; a rename of Values they
    // follow in their text, and go on refusing edits of it under its new name.
    if (unread.find("Values") != std::string::npos) {
      EXPECT_EQ(
          EditError([](TWorkbook& b) { b.DeleteRange(1, Rows(0, 0), 2, true); }, naming, &message),
          26);
      EXPECT_NE(message.find("row and cell content"), std::string::npos) << message;
      EXPECT_EQ(EditError([](TWorkbook& b) { b.RenameSheet(1, u"Renamed"); }, naming), -1);
      const std::string part = Part(SaveBook(naming), "xl/worksheets/sheet1.xml");
      EXPECT_NE(part.find("<xm:f>'Renamed'!A1+</xm:f>"), std::string::npos) << part;
      EXPECT_EQ(part.find("Values!"), std::string::npos) << part;
      EXPECT_EQ(
          EditError([](TWorkbook& b) { b.DeleteRange(1, Rows(0, 0), 2, true); }, naming, &message),
          26);
    }
    TXlsFile elsewhere;
    elsewhere.NewFile(1);
    const int32_t both[] = {1, 2};
    EXPECT_EQ(EditError([&](TWorkbook&) { elsewhere.InsertAndCopySheets(both, 1, &naming); },
                        elsewhere, &message),
              26);
    EXPECT_NE(message.find("row and cell content"), std::string::npos) << message;
  }

  // An autofilter criterion on a column past the filter's last (J2:K7 has two) names no column
  // edits could move: columns inserted across the filter refuse, naming it.
  for (const char* column : {"2", "16384", "2147483647"}) {
    SCOPED_TRACE(column);
    TXlsFile filtered;
    OpenBook(filtered, AnchorsPackage(false, R"(<autoFilter ref="J2:K7"><filterColumn colId=")" +
                                                 std::string(column) +
                                                 R"("><filters><filter val="go"/></filters>)"
                                                 R"(</filterColumn></autoFilter>)"));
    for (const TXlsCellRange& cols : {Cols(10, 10), Cols(0, 0)}) {
      EXPECT_EQ(
          EditError([&](TWorkbook& b) { b.InsertAndCopyRange(0, cols, 0, cols.Left, 0, 1, 2, 3); },
                    filtered, &message),
          26);
      EXPECT_NE(message.find("autoFilter"), std::string::npos) << message;
      EXPECT_EQ(EditError([&](TWorkbook& b) { b.DeleteRange(0, cols, 3, true); }, filtered), 26);
    }
  }
}

// An entry of the extension list that the model does not read follows edits through what it
// names by itself: the lists of ranges of its `ref` and `sqref` attributes and `sqref` elements,
// and its formulas, whatever its address. An edit that would take one of its lists away whole, or
// split a `ref`, refuses naming the entry, before anything changes. The saves read back alike,
// and openpyxl opens them.
const std::string kOtherEntry = "{7E5A0000-0000-4000-8000-000000000001}";

std::vector<uint8_t> OtherEntryPackage(const std::string& body) {
  std::string rows;
  for (int r = 1; r <= 4; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r) + "</v></c></row>";
  return Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Values" sheetId="2" r:id="rId2"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet("<sheetData>" + rows + R"(</sheetData><extLst><ext uri=")" + kOtherEntry +
                  R"(" xmlns:x="urn:example" xmlns:xm=")" + kXm + R"(">)" + body +
                  "</ext></extLst>")},
       {"worksheets/sheet2.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>5</v></c></row></sheetData>)")}});
}

// The places of the entry in a saved sheet part: each `ref`, `sqref` attribute, `sqref` element
// and formula, in order.
std::string SavedEntry(const std::vector<uint8_t>& saved,
                       const std::string& sheet = "xl/worksheets/sheet1.xml",
                       const std::string& uri = kOtherEntry) {
  const std::string xml = Part(saved, sheet);
  const size_t at = xml.find(uri);
  if (at == std::string::npos) return "no entry";
  const std::string entry = xml.substr(at, xml.find("</ext>", at) - at);
  return AllMatches(entry, R"re((?:ref|sqref)="([^"]*)"|<xm:(?:sqref|f)>([^<]*)<)re");
}

TEST(XlsFileKeptAnchors, OtherExtensionEntriesFollowTheCellsTheyName) {
  const std::string body =
      R"(<x:items><x:item ref="B2:C3" x:sqref="D2 F1:F4"><xm:f>Values!$A$1+SUM(Data!$A$1:$A$4))"
      R"(</xm:f><xm:sqref>A1 D5:E6</xm:sqref></x:item><x:note/></x:items>)";
  const std::string asRead = "B2:C3, D2 F1:F4, ,Values!$A$1+SUM(Data!$A$1:$A$4) ,A1 D5:E6";
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    int32_t error;  // -1: done
    std::string entry;
  } cases[] = {
      {"nothing", [](TWorkbook&) {}, -1, asRead},
      {"rows inserted above",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 0, 2); }, -1,
       "B4:C5, D4 F3:F6, ,Values!$A$1+SUM(Data!$A$3:$A$6) ,A3 D7:E8"},
      {"a column deleted", [](TWorkbook& b) { b.DeleteRange(0, Cols(0, 0), 3, true); }, -1,
       "A2:B3, C2 E1:E4, ,Values!$A$1+SUM(Data!#REF!) ,C5:D6"},
      {"cells moved", [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(1, 1, 2, 2), 9, 7); },
       -1, "H10:I11, D2 F1:F4, ,Values!$A$1+SUM(Data!$A$1:$A$4) ,A1 D5:E6"},
      {"a cell of a ref moved away",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(2, 2, 2, 2), 9, 2); }, 26, asRead},
      {"every cell of a list deleted", [](TWorkbook& b) { b.DeleteRange(0, Cols(3, 5), 3, true); },
       26, asRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, OtherEntryPackage(body));
    EXPECT_TRUE(file.Get_Workbook().Get_Sheets().Get_Item(0)->KeptXmlNamingCells.empty());
    std::string message;
    ASSERT_EQ(EditError(c.edit, file, &message), c.error) << message;
    if (c.error >= 0) EXPECT_NE(message.find(kOtherEntry), std::string::npos) << message;
    const std::vector<uint8_t> saved = SaveBook(file);
    EXPECT_EQ(SavedEntry(saved), c.entry);
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SavedEntry(SaveBook(again)), c.entry);
  }

  // Edits of another sheet reach the entry's formulas.
  TXlsFile file;
  OpenBook(file, OtherEntryPackage(body));
  file.Get_Workbook().InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 0, 2);
  EXPECT_EQ(SavedEntry(SaveBook(file)),
            "B2:C3, D2 F1:F4, ,Values!$A$2+SUM(Data!$A$1:$A$4) ,A1 D5:E6");

  // An entry naming cells by lists of ranges alone goes once all of them lost all their cells
  // (it describes nothing any more), and the sheet's later edits pass; one holding a formula as
  // well still refuses, naming the entry.
  TXlsFile dropping;
  OpenBook(dropping, OtherEntryPackage(R"(<x:item ref="D2:E3" x:sqref="D1 E4"/>)"));
  EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(0, Cols(3, 5), 3, true); }, dropping), -1);
  EXPECT_EQ(EditError([](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2); },
                      dropping),
            -1);
  const std::vector<uint8_t> dropped = SaveBook(dropping);
  EXPECT_EQ(SavedEntry(dropped), "no entry");
  TXlsFile droppedAgain;
  OpenBook(droppedAgain, dropped);
  int32_t xf = 0;
  EXPECT_EQ(droppedAgain.GetCellValue(1, 5, 1, xf).AsNumber(), 4);
  TXlsFile keeping;
  OpenBook(keeping, OtherEntryPackage(R"(<x:item ref="D2:E3"><xm:f>Values!$A$1</xm:f></x:item>)"));
  std::string why;
  EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(0, Cols(3, 5), 3, true); }, keeping, &why),
            26);
  EXPECT_NE(why.find(kOtherEntry), std::string::npos) << why;

  // What does not read stays refusing edits, naming the entry: a list that is not ranges, a
  // name hinting at lists this does not read, a part related.
  for (const std::string& broken :
       {std::string(R"(<x:item ref="B2:"/>)"), std::string(R"(<x:item sqrefs="B2"/>)"),
        std::string(R"(<x:item r:id="rId9" ref="B2"/>)")}) {
    SCOPED_TRACE(broken);
    TXlsFile refusing;
    OpenBook(refusing, OtherEntryPackage(broken));
    std::string message;
    EXPECT_EQ(
        EditError([](TWorkbook& b) { b.DeleteRange(0, Rows(0, 0), 2, true); }, refusing, &message),
        26);
    EXPECT_NE(message.find(kOtherEntry), std::string::npos) << message;
  }

  // openpyxl opens an edited save (it keeps no extension entries of its own) and finds the cells
  // where the edit put them.
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TXlsFile edited;
  OpenBook(edited, OtherEntryPackage(body));
  edited.Get_Workbook().InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 0, 2);
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-entry", ".xlsx");
  {
    rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(SaveBook(edited)));
  }
  const std::string read =
      testing_paths::RunPython(python,
                               "import sys, openpyxl\n"
                               "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                               "print(' '.join(c.coordinate for row in "
                               "ws.iter_rows() for c in row if c.value))\n",
                               {path.string()});
  std::filesystem::remove(path);
  // The rows inserted hold copies of those they copy.
  EXPECT_EQ(read, "A1 A2 A3 A4 A5 A6\n");
}

// Data's extension list holds an entry naming A1:A4 and the lists of its slicers, of a pivot
// table and of a table, each relating a slicer part.
std::vector<uint8_t> SlicerListsPackage() {
  const std::string slicerType = "http://schemas.microsoft.com/office/2007/relationships/slicer";
  const std::string slicer = kDecl + R"(<slicers xmlns=")" + kX14 + R"("/>)";
  std::string rows;
  for (int r = 1; r <= 4; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r) + "</v></c></row>";
  return Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(
            "<sheetData>" + rows + R"(</sheetData><extLst><ext uri=")" + kOtherEntry +
            R"(" xmlns:x="urn:example"><x:cells sqref="A1:A4"/></ext>)"
            R"(<ext uri="{A8765BA9-456A-4dab-B4F3-ACF838C121DE}" xmlns:x14=")" +
            kX14 +
            R"("><x14:slicerList><x14:slicer r:id="rId2"/></x14:slicerList></ext>)"
            R"(<ext uri="{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}" xmlns:x14=")" +
            kX14 +
            R"("><x14:slicerList><x14:slicer r:id="rId3"/></x14:slicerList></ext></extLst>)")},
       {"worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId2", slicerType, "../slicers/slicer1.xml") +
             Rel("rId3", slicerType, "../slicers/slicer2.xml"))},
       {"slicers/slicer1.xml", slicer},
       {"slicers/slicer2.xml", slicer}});
}

// Lists of slicers name no cells: every edit of their sheet passes (a row inserted far below
// everything was refused for a table's slicers) and the save keeps them with their parts, the
// other entry following its cells. A copy of the sheet, into another workbook or within its own,
// leaves them with the original (whose slicer parts and caches they show: the copy relates none)
// and takes the other entry along; the original keeps them.
TEST(XlsFileKeptAnchors, SlicerListsPassEditsAndStayWithTheOriginal) {
  const auto slicerRels = [](const std::vector<uint8_t>& saved, const std::string& sheet) {
    const std::string rels = Part(saved, "xl/worksheets/_rels/" + sheet + ".rels");
    size_t count = 0;
    for (size_t at = rels.find("relationships/slicer\""); at != std::string::npos;
         at = rels.find("relationships/slicer\"", at + 1))
      ++count;
    return count;
  };
  TXlsFile file;
  OpenBook(file, SlicerListsPackage());
  EXPECT_EQ(
      EditError([](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(99, 99), 99, 0, 1, 0, 0, 2); },
                file),
      -1);
  EXPECT_EQ(
      EditError([](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2); }, file),
      -1);
  const std::vector<uint8_t> saved = SaveBook(file);
  const std::string sheet = Part(saved, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find(R"(sqref="A2:A5")"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("{A8765BA9-456A-4dab-B4F3-ACF838C121DE}"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}"), std::string::npos) << sheet;
  EXPECT_EQ(slicerRels(saved, "sheet1.xml"), 2u);

  TXlsFile other;
  other.NewFile(1);
  EXPECT_EQ(EditError([&](TWorkbook&) { other.InsertAndCopySheets(1, 1, 1, &file); }, other), -1);
  const std::vector<uint8_t> copied = SaveBook(other);
  const std::string copy = Part(copied, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(copy.find("slicer"), std::string::npos) << copy;
  EXPECT_NE(copy.find(R"(<x:cells sqref="A2:A5"/>)"), std::string::npos) << copy;
  EXPECT_EQ(slicerRels(copied, "sheet1.xml"), 0u);
  TXlsFile again;
  OpenBook(again, copied);
  EXPECT_EQ(Part(SaveBook(again), "xl/worksheets/sheet1.xml").find("slicer"), std::string::npos);
  EXPECT_EQ(slicerRels(SaveBook(file), "sheet1.xml"), 2u);

  // Within its workbook: the copy names no slicer its relationships lack.
  EXPECT_EQ(EditError([&](TWorkbook&) { file.InsertAndCopySheets(1, 2, 1); }, file), -1);
  const std::vector<uint8_t> within = SaveBook(file);
  const std::string second = Part(within, "xl/worksheets/sheet2.xml");
  EXPECT_EQ(second.find("slicer"), std::string::npos) << second;
  EXPECT_NE(second.find(R"(<x:cells sqref="A2:A5"/>)"), std::string::npos) << second;
  EXPECT_EQ(slicerRels(within, "sheet2.xml"), 0u);
  EXPECT_EQ(slicerRels(within, "sheet1.xml"), 2u);
  const std::string first = Part(within, "xl/worksheets/sheet1.xml");
  EXPECT_NE(first.find("{A8765BA9-456A-4dab-B4F3-ACF838C121DE}"), std::string::npos) << first;
}

// A package naming one linked book, Prices.xlsx with its sheet Rates (`book`, `sheet`), as its
// first link, and a sheet Data whose A1 reads `cell` and whose extension list holds `entry`.
std::vector<uint8_t> LinkingPackage(const std::string& book, const std::string& sheet,
                                    const std::string& cell, const std::string& entry) {
  const std::string link = kDecl + R"(<externalLink xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
                           R"("><externalBook r:id="rId1"><sheetNames><sheetName val=")" + sheet +
                           R"("/></sheetNames></externalBook></externalLink>)";
  return Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)"
      R"(<externalReferences><externalReference r:id="rId7"/></externalReferences>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId7", RelType("externalLink"), "externalLinks/externalLink1.xml"),
      {{"worksheets/sheet1.xml", Worksheet(R"(<sheetData><row r="1"><c r="A1"><f>)" + cell +
                                           "</f><v>1</v></c></row></sheetData>" + entry)},
       {"externalLinks/externalLink1.xml", link},
       {"externalLinks/_rels/externalLink1.xml.rels",
        Rels(R"(<Relationship Id="rId1" Type=")" + RelType("externalLinkPath") + R"(" Target=")" +
             book + R"(" TargetMode="External"/>)")}});
}

// A copy into another workbook makes an extension entry's formula naming another workbook the
// destination's, as it makes the cells' formulas: the link number is the one the destination
// gives that book (its own links come first). Read back, the copy keeps it.
TEST(XlsFileKeptAnchors, AnEntrysLinkToAnotherBookIsTheDestinationsInACopy) {
  const std::string entry = R"(<extLst><ext uri=")" + kOtherEntry + R"(" xmlns:xm=")" + kXm +
                            R"("><xm:f>SUM([1]Rates!$A$1:$A$3)</xm:f><xm:sqref>B1</xm:sqref>)"
                            R"(</ext></extLst>)";
  TXlsFile source, other;
  OpenBook(source, LinkingPackage("Prices.xlsx", "Rates", "[1]Rates!A1", entry));
  OpenBook(other, LinkingPackage("Other.xlsx", "S", "[1]S!A1", ""));
  std::string message;
  ASSERT_EQ(
      EditError([&](TWorkbook&) { other.InsertAndCopySheets(1, 2, 1, &source); }, other, &message),
      -1)
      << message;
  const std::vector<uint8_t> saved = SaveBook(other);
  const std::string copy = "xl/worksheets/sheet2.xml";
  EXPECT_EQ(AllMatches(Part(saved, copy), "<f>([^<]*)</f>"), "[2]Rates!A1");
  EXPECT_EQ(SavedEntry(saved, copy), ",SUM([2]Rates!$A$1:$A$3) ,B1");
  TXlsFile again;
  OpenBook(again, saved);
  EXPECT_EQ(SavedEntry(SaveBook(again), copy), ",SUM([2]Rates!$A$1:$A$3) ,B1");
  // The source's own save keeps its number.
  EXPECT_EQ(SavedEntry(SaveBook(source)), ",SUM([1]Rates!$A$1:$A$3) ,B1");
}

// Data!A1:B3 is table Prices; C1 sums its Amount column, and so does a formula of an extension
// entry the model does not read.
std::vector<uint8_t> PricesPackage() {
  const std::string table =
      kDecl + R"(<table xmlns=")" + kMain +
      R"(" id="1" name="Prices" displayName="Prices" ref="A1:B3"><autoFilter ref="A1:B3"/>)"
      R"(<tableColumns count="2"><tableColumn id="1" name="Item"/>)"
      R"(<tableColumn id="2" name="Amount"/></tableColumns></table>)";
  return Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c>)"
                  R"(<c r="B1" t="inlineStr"><is><t>Amount</t></is></c>)"
                  R"(<c r="C1"><f>SUM(Prices[Amount])</f><v>0</v></c></row>)"
                  R"(<row r="2"><c r="B2"><v>4</v></c></row><row r="3"><c r="B3"><v>6</v></c>)"
                  R"(</row></sheetData><tableParts count="1"><tablePart r:id="rId3"/>)"
                  R"(</tableParts><extLst><ext uri=")" +
                  kOtherEntry + R"(" xmlns:xm=")" + kXm +
                  R"("><xm:f>SUM(Prices[Amount])</xm:f><xm:sqref>D1</xm:sqref></ext></extLst>)")},
       {"worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId3", RelType("table"), "../tables/table1.xml"))},
       {"tables/table1.xml", table}});
}

// A copy of a sheet holding a table takes a free name for the copied table, in its own workbook
// and in another that holds a table of that name: the entry's formula names the copy's table as
// the copied cell's does.
TEST(XlsFileKeptAnchors, AnEntrysFormulaNamesTheCopiedTable) {
  TXlsFile within, source, other;
  OpenBook(within, PricesPackage());
  OpenBook(source, PricesPackage());
  OpenBook(other, PricesPackage());
  std::string message;
  ASSERT_EQ(EditError([&](TWorkbook&) { within.InsertAndCopySheets(1, 2, 1, nullptr); }, within,
                      &message),
            -1)
      << message;
  ASSERT_EQ(
      EditError([&](TWorkbook&) { other.InsertAndCopySheets(1, 2, 1, &source); }, other, &message),
      -1)
      << message;
  for (TXlsFile* file : {&within, &other}) {
    SCOPED_TRACE(file == &within ? "within" : "elsewhere");
    const std::vector<uint8_t> saved = SaveBook(*file);
    const std::string copy = "xl/worksheets/sheet2.xml";
    EXPECT_EQ(AllMatches(Part(saved, copy), "<f>([^<]*)</f>"), "SUM(Prices_2[Amount])");
    EXPECT_EQ(SavedEntry(saved, copy), ",SUM(Prices_2[Amount]) ,D1");
    EXPECT_EQ(SavedEntry(saved), ",SUM(Prices[Amount]) ,D1");
  }
}

// Content kept inside a row or a cell that names cells (here an extension the model does not
// hold) follows edits as an extension entry of the sheet does: its cell moves it, and the lists of
// ranges and formulas it holds name the cells where the edit put them. Its cell or row going
// takes it along, whatever it names; an edit that would take all the cells of one of its lists
// away refuses, naming it, before anything changes. The saves read back alike, and openpyxl
// opens them.
const std::string kCellEntry = "{7E5A0000-0000-4000-8000-0000000000C1}";
const std::string kRowEntry = "{7E5A0000-0000-4000-8000-0000000000C2}";

std::vector<uint8_t> ContentPackage() {
  const std::string cell = R"(<extLst><ext uri=")" + kCellEntry +
                           R"(" xmlns:x="urn:example" xmlns:xm=")" + kXm +
                           R"("><x:item ref="B2:C3"><xm:f>Values!$A$1+SUM(Data!$A$1:$A$4))"
                           R"(</xm:f><xm:sqref>A1 D5:E6</xm:sqref></x:item></ext></extLst>)";
  const std::string row = R"(<extLst><ext uri=")" + kRowEntry + R"(" xmlns:xm=")" + kXm +
                          R"("><xm:sqref>B1:B2</xm:sqref></ext></extLst>)";
  std::string rows;
  for (int r = 1; r <= 4; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v>" + (r == 3 ? cell : "") +
            "</c>" + (r == 2 ? row : "") + "</row>";
  }
  return Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Values" sheetId="2" r:id="rId2"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml"),
      {{"worksheets/sheet1.xml", Worksheet("<sheetData>" + rows + "</sheetData>")},
       {"worksheets/sheet2.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>5</v></c></row></sheetData>)")}});
}

// Where the content of a saved sheet part stands and what it names: the cell keeping it and its
// places, then the row keeping the other and its places.
std::string SavedContent(const std::vector<uint8_t>& saved,
                         const std::string& sheet = "xl/worksheets/sheet1.xml") {
  const std::string xml = Part(saved, sheet);
  return KeptAt(xml, kCellEntry, "<c r=\"") + " " + SavedEntry(saved, sheet, kCellEntry) + " | " +
         KeptAt(xml, kRowEntry, "<row r=\"") + " " + SavedEntry(saved, sheet, kRowEntry);
}

TEST(XlsFileKeptAnchors, ContentKeptInsideRowsAndCellsFollowsTheCellsItNames) {
  const std::string asRead = "A3 B2:C3, ,Values!$A$1+SUM(Data!$A$1:$A$4) ,A1 D5:E6 | 2 ,B1:B2";
  const struct {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    int32_t error;  // -1: done
    std::string content;
  } cases[] = {
      {"nothing", [](TWorkbook&) {}, -1, asRead},
      {"rows inserted above",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 0, 2); }, -1,
       "A5 B4:C5, ,Values!$A$1+SUM(Data!$A$3:$A$6) ,A3 D7:E8 | 2 4 ,B3:B4"},
      {"a column inserted before",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 0, 3); }, -1,
       "A3 B3 C2:D3, ,Values!$A$1+SUM(Data!$B$1:$B$4) ,B1 E5:F6 | 2 ,C1:C2"},
      {"the cell keeping content moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(2, 0, 2, 0), 9, 7); }, -1,
       "H10 B2:C3, ,Values!$A$1+SUM(Data!$A$1:$A$4) ,A1 D5:E6 | 2 ,B1:B2"},
      {"cells it names moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(1, 1, 2, 2), 9, 7); }, -1,
       "A3 H10:I11, ,Values!$A$1+SUM(Data!$A$1:$A$4) ,A1 D5:E6 | 2 ,H10 B1"},
      // The row keeping content goes with its row, and so does the cell, naming what they may.
      {"the rows keeping content deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Rows(1, 2), 2, true); }, -1, " no entry |  no entry"},
      {"a row its list names whole deleted in part of the sheet",
       [](TWorkbook& b) { b.DeleteRange(0, TXlsCellRange::Create(0, 1, 1, 1), 2, true); }, 26,
       asRead},
      {"every cell of a list deleted", [](TWorkbook& b) { b.DeleteRange(0, Cols(1, 2), 3, true); },
       26, asRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, ContentPackage());
    std::string message;
    ASSERT_EQ(EditError(c.edit, file, &message), c.error) << message;
    if (c.error >= 0) EXPECT_NE(message.find("row and cell content"), std::string::npos) << message;
    const std::vector<uint8_t> saved = SaveBook(file);
    EXPECT_EQ(SavedContent(saved), c.content);
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SavedContent(SaveBook(again)), c.content);
  }

  // Edits of another sheet reach its formulas.
  {
    TXlsFile file;
    OpenBook(file, ContentPackage());
    file.Get_Workbook().InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 0, 2);
    EXPECT_EQ(SavedContent(SaveBook(file)),
              "A3 B2:C3, ,Values!$A$2+SUM(Data!$A$1:$A$4) ,A1 D5:E6 | 2 ,B1:B2");
  }

  // A copy of the cell keeping it takes it along, naming the same cells; both follow an edit.
  {
    TXlsFile file;
    OpenBook(file, ContentPackage());
    ASSERT_EQ(EditError(
                  [](TWorkbook& b) {
                    b.InsertAndCopyRange(0, TXlsCellRange::Create(2, 0, 2, 0), 8, 0, 1, 0, 0, 0);
                    b.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2);
                  },
                  file),
              -1);
    const std::string sheet = Part(SaveBook(file), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(KeptAt(sheet, kCellEntry, "<c r=\""), "A4 A10");
    EXPECT_EQ(AllMatches(sheet, R"re(<x:item ref="([^"]*)")re"), "B3:C4 B3:C4");
  }

  // Copied into another workbook with the sheet it reads, its formulas name the copies' cells
  // there; read back, the copy keeps them.
  {
    TXlsFile source, other;
    OpenBook(source, ContentPackage());
    other.NewFile(1);
    const int32_t both[] = {1, 2};
    std::string message;
    ASSERT_EQ(EditError([&](TWorkbook&) { other.InsertAndCopySheets(both, 1, &source); }, other,
                        &message),
              -1)
        << message;
    ASSERT_EQ(EditError([](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2); },
                        other),
              -1);
    const std::vector<uint8_t> saved = SaveBook(other);
    const std::string copy = "xl/worksheets/sheet1.xml";
    EXPECT_EQ(SavedContent(saved, copy),
              "A4 B3:C4, ,Values!$A$1+SUM(Data!$A$2:$A$5) ,A2 D6:E7 | 3 ,B2:B3");
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SavedContent(SaveBook(again), copy), SavedContent(saved, copy));
    // The source stays as read.
    EXPECT_EQ(SavedContent(SaveBook(source)), asRead);
  }

  // openpyxl opens an edited save and finds the cells where the edit put them.
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TXlsFile edited;
  OpenBook(edited, ContentPackage());
  edited.Get_Workbook().InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 0, 2);
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-content", ".xlsx");
  {
    rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(SaveBook(edited)));
  }
  const std::string read =
      testing_paths::RunPython(python,
                               "import sys, openpyxl\n"
                               "ws = openpyxl.load_workbook(sys.argv[1])['Data']\n"
                               "print(' '.join('%s=%s' % (c.coordinate, c.value) for row in "
                               "ws.iter_rows() for c in row if c.value))\n",
                               {path.string()});
  std::filesystem::remove(path);
  // The rows inserted hold copies of those they copy.
  EXPECT_EQ(read, "A1=1 A2=2 A3=1 A4=2 A5=3 A6=4\n");
}

// The sort state a kept autofilter holds follows edits as an XLS sheet's sort settings do: with
// rows and columns shifted across it whole, a key whose cells go going (the sort state with its
// last key), staying where shifts cross it in part, going where moved cells land on it whole.
TEST(XlsFileKeptAnchors, AFiltersSortStateFollowsAsSortSettingsDo) {
  const std::string filter =
      R"(<autoFilter ref="J2:K7"><sortState ref="J3:K7"><sortCondition ref="J3:J7"/>)"
      R"(<sortCondition sortBy="cellColor" ref="K3:K7" dxfId="1"/></sortState></autoFilter>)";
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    const char* saved;
  } cases[] = {
      {"nothing", [](TWorkbook&) {}, "filter J2:K7 ; sort J3:K7 J3:J7 K3:K7 1"},
      {"a row inserted across it",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(4, 4), 4, 0, 1, 0, 2, 2); },
       "filter J2:K8 ; sort J3:K8 J3:J8 K3:K8 1"},
      {"the first key's column deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Cols(9, 9), 3, true); },
       "filter J2:J7 ; sort J3:J7 J3:J7 1"},
      {"the second key's column deleted",
       [](TWorkbook& b) { b.DeleteRange(0, Cols(10, 10), 3, true); },
       "filter J2:J7 ; sort J3:J7 J3:J7 "},
      {"cells shifted down under one of its columns",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, TXlsCellRange::Create(4, 10, 4, 10), 4, 10, 1, 0, 2, 2);
       },
       "filter J2:K7 ; sort J3:K7 J3:J7 K3:K7 1"},
      {"the filter moved whole",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(1, 9, 6, 10), 1, 13); },
       "filter N2:O7 ; sort N3:O7 N3:N7 O3:O7 1"},
      {"cells moved onto its range",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(10, 0, 14, 1), 2, 9); },
       "filter J2:K7 ; sort   "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, AnchorsPackage(false, filter));
    EXPECT_EQ(EditError(c.edit, file), -1);
    const std::vector<uint8_t> saved = SaveBook(file);
    EXPECT_EQ(SavedFilter(Part(saved, "xl/worksheets/sheet1.xml")), c.saved);
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SavedFilter(Part(SaveBook(again), "xl/worksheets/sheet1.xml")), c.saved);
  }
}

// A package's autofilter over J2:L7 with criteria on J and L: edits through part of its header
// leave it where it was with its criteria's columns; columns shifted through every row of it
// renumber them; cells moved from or onto part of the header leave it in place; deleting the
// header cell of a column with criteria drops that criterion.
TEST(XlsFileKeptAnchors, AFilterStaysThroughEditsOfPartOfItsHeader) {
  const std::string filter =
      R"(<autoFilter ref="J2:L7"><filterColumn colId="0"><filters><filter val="go"/></filters>)"
      R"(</filterColumn><filterColumn colId="2"><filters><filter val="x"/></filters>)"
      R"(</filterColumn></autoFilter>)";
  const char* const asRead = "filter J2:L7 0 2; sort   ";
  const auto cells = [](int r1, int c1, int r2, int c2) {
    return TXlsCellRange::Create(r1, c1, r2, c2);
  };
  struct TCase {
    const char* what;
    std::function<void(TWorkbook&)> edit;
    const char* saved;  // null: refused (XLS error 26)
    std::string name = "Data!$J$2:$K$7";
  } cases[] = {
      {"a header cell inserted, shifted right",
       [&](TWorkbook& b) { b.InsertAndCopyRange(0, cells(1, 10, 1, 10), 1, 10, 0, 1, 2, 5); },
       asRead},
      {"header cells shifted down",
       [&](TWorkbook& b) { b.InsertAndCopyRange(0, cells(1, 10, 1, 11), 1, 10, 1, 0, 2, 4); },
       asRead},
      {"the header cell of a column without criteria deleted, shifted left",
       [&](TWorkbook& b) { b.DeleteRange(0, cells(1, 10, 1, 10), 5, true); }, asRead},
      {"cells inserted through every row of it",
       [&](TWorkbook& b) { b.InsertAndCopyRange(0, cells(0, 10, 8, 10), 0, 10, 0, 1, 2, 5); },
       "filter J2:M7 0 3; sort   ", "Data!$J$2:$L$7"},
      // Deleting the header cell of a column with criteria takes the criterion away; the sheet
      // says no rows are filtered, so no rows change.
      {"the header cell of a column with criteria deleted, shifted up",
       [&](TWorkbook& b) { b.DeleteRange(0, cells(1, 9, 1, 9), 4, true); },
       "filter J2:L7 2; sort   "},
      {"the header cell of a column with criteria deleted, shifted left",
       [&](TWorkbook& b) { b.DeleteRange(0, cells(0, 11, 3, 11), 5, true); },
       "filter J2:L7 0; sort   "},
      // Cells moved from or onto part of the header, or over all of the filter, leave it where
      // it was; only a move of the whole filter takes it along.
      {"part of the header moved",
       [&](TWorkbook& b) { b.MoveRange(0, cells(1, 10, 1, 10), 20, 10); }, asRead},
      {"cells moved onto part of the header",
       [&](TWorkbook& b) { b.MoveRange(0, cells(20, 10, 20, 11), 1, 10); }, asRead},
      {"header cells moved within the header",
       [&](TWorkbook& b) { b.MoveRange(0, cells(1, 9, 1, 9), 1, 10); }, asRead},
      {"cells moved over all of it",
       [&](TWorkbook& b) { b.MoveRange(0, cells(20, 9, 26, 11), 1, 9); }, asRead},
      {"the whole filter moved", [&](TWorkbook& b) { b.MoveRange(0, cells(1, 9, 6, 11), 1, 13); },
       "filter N2:P7 0 2; sort   ", "Data!$N$2:$O$7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, AnchorsPackage(false, filter));
    EXPECT_EQ(EditError(c.edit, file), c.saved ? -1 : 26);
    const std::vector<uint8_t> saved = SaveBook(file);
    const std::string expected = c.saved ? c.saved : asRead;
    EXPECT_EQ(SavedFilter(Part(saved, "xl/worksheets/sheet1.xml")), expected);
    // The filter-database name stays with the filter (the fixture's covers J2:K7).
    EXPECT_EQ(AllMatches(Part(saved, "xl/workbook.xml"), R"re(_FilterDatabase[^>]*>([^<]*)<)re"),
              c.name);
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(SavedFilter(Part(SaveBook(again), "xl/worksheets/sheet1.xml")), expected);
  }
}

TEST(XlsFileKeptAnchors, ChartFormulasTellTheSheetsTheyName) {
  struct TCase {
    const char16_t* formula;
    bool namesData;
  } cases[] = {
      {u"Data!$A$1:$A$3", true},    {u"data!$A$1", true},      {u"'Data'!$A$1", true},
      {u"Values!$A$1:$A$3", false}, {u"'Data 2'!$A$1", false}, {u"(Values!$A$1,Data!$B$1)", true},
      {u"\"Data!A1\"", false},      {u"[1]Data!$A$1", false},  {u"First:Data!$A$1", true},
      {u"'It''s Data'!A1", false},  {u"MyData!A1", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.formula));
    EXPECT_EQ(TXlsxKeptAnchors::FormulaNamesSheet(c.formula, u"Data"), c.namesData);
  }
}

// Readers written apart from ours find the comments, links and chart where the edits put them:
// openpyxl in our saves, and in LibreOffice's saves of them (one conversion for every case),
// where the sparklines stand as we wrote them.
TEST(XlsFileKeptAnchors, OtherReadersFindThemWhereTheEditsPutThem) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const std::vector<TEditCase> cases = EditCases();
  std::vector<std::string> paths;
  std::string expected, rules, sparklines, filters;
  for (const TEditCase& c : cases) {
    TXlsFile file;
    OpenBook(file, AnchorsPackage(false, kFilter, kCellExtension, false));
    EditError(c.edit, file);
    const std::vector<uint8_t> saved = SaveBook(file);
    paths.push_back(testing_paths::UniqueTempPath("quorvex-anchors", ".xlsx").string());
    rtl::TFileStream out(paths.back(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
    expected += std::string(c.read) + "\n";
    // openpyxl reads the cells of the rules of the sheet's own elements as we wrote them.
    const std::string sheet = Part(saved, "xl/worksheets/sheet1.xml");
    rules += AllMatches(sheet, R"re(<conditionalFormatting sqref\s*=\s*"([^"]*)")re") + " | " +
             AllMatches(sheet, R"re(<dataValidation [^>]*sqref="([^"]*)")re") + " | " +
             AllMatches(sheet, R"re(<autoFilter ref\s*=\s*"([^"]*)")re") + " " +
             AllMatches(sheet, R"re(<filterColumn colId="(\d+)")re") + " | " +
             AllMatches(sheet, R"re(<sortState [^>]*ref\s*=\s*"([^"]*)")re") + " " +
             AllMatches(sheet, R"re(<sortCondition [^>]*ref\s*=\s*"([^"]*)")re") + "\n";
    // LibreOffice keeps the autofilter with its criteria's columns as we wrote them.
    filters += AllMatches(sheet, R"re(<autoFilter ref\s*=\s*"([^"]*)")re") + " " +
               AllMatches(sheet, R"re(<filterColumn colId="(\d+)")re") + "\n";
    // LibreOffice writes a range of one cell as that cell.
    sparklines += std::regex_replace(AllMatches(sheet, kSparklinePattern),
                                     std::regex("([A-Z]+[0-9]+):\\1,"), "$1,") +
                  "\n";
  }
  const std::string read = R"(
def places(path):
    wb = openpyxl.load_workbook(path)
    ws = wb['Data']
    notes = ' '.join(c.coordinate for row in ws.iter_rows() for c in row if c.comment)
    links = ' '.join(c.coordinate for row in ws.iter_rows() for c in row if c.hyperlink)
    chart = ws._charts[0]
    a = chart.anchor._from
    return '%s | %s | %d,%d | %s' % (notes, links, a.row, a.col, chart.series[0].val.numRef.f)
)";
  const std::string ours = testing_paths::RunPython(python, "import sys, openpyxl\n" + read + R"(
def rules(path):
    ws = openpyxl.load_workbook(path)['Data']
    formats = ' '.join(str(f.sqref) for f in ws.conditional_formatting)
    validations = ' '.join(str(v.sqref) for v in ws.data_validations.dataValidation)
    sort = ws.auto_filter.sortState
    keys = ' '.join(str(k.ref) for k in sort.sortCondition) if sort else ''
    columns = ' '.join(str(c.colId) for c in ws.auto_filter.filterColumn)
    return '%s | %s | %s %s | %s %s' % (formats, validations, ws.auto_filter.ref or '', columns,
                                        sort.ref if sort else '', keys)
for p in sys.argv[1:]:
    print(places(p))
for p in sys.argv[1:]:
    print(rules(p))
)",
                                                    paths);
  EXPECT_EQ(ours, expected + rules);
  const std::string theirs =
      testing_paths::RunPython(python, R"(import os, re, shutil, subprocess, sys, tempfile, zipfile
import openpyxl
pattern = r')" + kSparklinePattern + R"('
soffice = shutil.which('soffice') or shutil.which('libreoffice')
if not soffice:
    print('NO-SOFFICE'); sys.exit(0)
work = tempfile.mkdtemp(prefix='quorvex_lo_')
subprocess.run([soffice, '-env:UserInstallation=file://' + work + '/profile', '--headless',
                '--convert-to', 'xlsx', '--outdir', work] + sys.argv[1:],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
)" + read + R"(for p in sys.argv[1:]:
    converted = os.path.join(work, os.path.basename(p))
    print(places(converted) if os.path.exists(converted) else 'NO-XLSX')
for p in sys.argv[1:]:
    converted = os.path.join(work, os.path.basename(p))
    if os.path.exists(converted):
        sheet = zipfile.ZipFile(converted).read('xl/worksheets/sheet1.xml').decode()
        print(' '.join(','.join(m) for m in re.findall(pattern, sheet)))
for p in sys.argv[1:]:
    converted = os.path.join(work, os.path.basename(p))
    if os.path.exists(converted):
        f = openpyxl.load_workbook(converted)['Data'].auto_filter
        print(f.ref or '', ' '.join(str(c.colId) for c in f.filterColumn))
shutil.rmtree(work, ignore_errors=True)
)",
                               paths);
  for (const std::string& p : paths) std::filesystem::remove(p);
  if (theirs == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(theirs, expected + sparklines + filters);
}

// An extension entry the model does not read, naming cells by their place alone, goes with a copy
// of its sheet into another workbook as it stands and names the copy's cells there; one whose
// formula names another sheet refuses the copy, naming the entry, before anything changes. Our
// engine reads the save back, and LibreOffice opens it and finds the copied cells.
TEST(XlsFileKeptAnchors, EntriesNamingPlacesGoWithACopyIntoAnotherWorkbook) {
  const std::string uri = "{0A1B2C3D-0000-4000-8000-000000000000}";
  const auto book = [&](const std::string& formula) {
    const std::string entry = R"(<ext uri=")" + uri + R"(" xmlns:x="urn:x"><x:c ref="B2"><x:f>)" +
                              formula + "</x:f><x:sqref>A1 B2:B3</x:sqref></x:c></ext>";
    return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                   Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                   {{"worksheets/sheet1.xml",
                     Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>4</v></c></row>)"
                               R"(<row r="2"><c r="B2"><v>6</v></c></row></sheetData><extLst>)" +
                               entry + "</extLst>")}});
  };
  const std::string kept = "<x:c ref=\"B2\"><x:f>$A$1:A2</x:f><x:sqref>A1 B2:B3</x:sqref></x:c>";

  TXlsFile refused, other;
  OpenBook(refused, book("Other!A1"));
  other.NewFile(1);
  std::string message;
  EXPECT_EQ(
      EditError([&](TWorkbook&) { other.InsertAndCopySheets(1, 1, 1, &refused); }, other, &message),
      26);
  EXPECT_NE(message.find("extension list entry " + uri), std::string::npos) << message;
  EXPECT_EQ(other.Get_Workbook().Get_Sheets().Get_Count(), 1);

  TXlsFile source;
  OpenBook(source, book("$A$1:A2"));
  other.InsertAndCopySheets(1, 1, 1, &source);
  ASSERT_EQ(other.Get_Workbook().Get_Sheets().Get_Count(), 2);
  const std::vector<uint8_t> saved = SaveBook(other);
  EXPECT_NE(Part(saved, "xl/worksheets/sheet1.xml").find(kept), std::string::npos)
      << Part(saved, "xl/worksheets/sheet1.xml");
  TXlsFile again;
  OpenBook(again, saved);
  EXPECT_NE(Part(SaveBook(again), "xl/worksheets/sheet1.xml").find(kept), std::string::npos);
  // Read back, the copy goes on to a third workbook as the original did.
  TXlsFile third;
  third.NewFile(1);
  EXPECT_EQ(EditError([&](TWorkbook&) { third.InsertAndCopySheets(1, 1, 1, &again); }, third), -1);

  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "no Python 3 interpreter";
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-kept-copy", ".xlsx");
  const std::filesystem::path csv = testing_paths::UniqueTempPath("quorvex-kept-copy", ".csv");
  {
    rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
  }
  const std::string made = testing_paths::LibreOfficeConvertTo(python, path, "csv", csv);
  std::filesystem::remove(path);
  if (made == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  ASSERT_EQ(made, "made\n");
  std::string cells = testing_paths::ReadFileText(csv);
  std::filesystem::remove(csv);
  std::erase(cells, '\r');
  EXPECT_EQ(cells, "4,\n,6\n");
}

// Renaming a sheet: the chart, the rules and the sparklines Data keeps as read name the sheets by
// their new names in the next save, quoted as the names need, and our engine and openpyxl read
// the formulas back; an XLS save's chart names the new name too. A kept formula that does not read
// and names the sheet takes the new name in its text.
TEST(XlsFileKeptAnchors, KeptFormulasNameARenamedSheetByItsNewName) {
  TXlsFile file;
  OpenBook(file, AnchorsPackage());
  file.Set_ActiveSheet(2);
  file.Set_SheetName(u"It's Values");
  file.Set_ActiveSheet(1);
  file.Set_SheetName(u"My Data");
  const std::vector<uint8_t> saved = SaveBook(file);
  // As XML text: the quotes of the names stand escaped.
  const std::string expectedPlaces = std::regex_replace(std::string(kAsRead), std::regex("Values!"),
                                                        "&apos;It&apos;&apos;s Values&apos;!");
  EXPECT_EQ(SavedPlaces(saved), expectedPlaces);
  const std::string objects =
      std::regex_replace(std::string(kObjectsAsRead), std::regex("Data!"), "&apos;My Data&apos;!");
  EXPECT_EQ(SavedObjects(saved), objects);

  // Read back, the formulas name sheets that are there: they read, and stay as they are.
  TXlsFile again;
  OpenBook(again, saved);
  for (const TKeptFormula& f :
       again.Get_Workbook().Get_Sheets().Get_Item(0)->KeptAnchors.ChartFormulas)
    EXPECT_TRUE(f.Tokens.has_value()) << rtl::ToUtf8(f.Text);
  const std::vector<uint8_t> resaved = SaveBook(again);
  EXPECT_EQ(SavedPlaces(resaved), expectedPlaces);
  EXPECT_EQ(SavedObjects(resaved), objects);

  // The XLS save's chart: read back and saved as a package, it names the new name.
  rtl::TMemoryStream xls;
  file.Save(xls, TFileFormats::Xls);
  TXlsFile fromXls;
  OpenBook(fromXls, xls.Bytes());
  EXPECT_EQ(rtl::ToUtf8(fromXls.GetSheetName(2)), "It's Values");
  const std::vector<uint8_t> fromXlsSaved = SaveBook(fromXls);
  const std::string chart =
      Part(fromXlsSaved,
           RelatedPartName(fromXlsSaved,
                           RelatedPartName(fromXlsSaved, "xl/worksheets/sheet1.xml", "drawing"),
                           "chart"));
  EXPECT_EQ(AllMatches(chart, "<c:f>([^<]*)</c:f>"), "'It''s Values'!$A$1:$A$3");

  // A chart formula that does not read names Values in its text only: renaming Values rewrites
  // that text (an end of a range of sheets too, plain or quoted whole), which the save writes and
  // our engine and openpyxl read back.
  struct TUnread {
    const char* Read;
    /// The chart's formula after renaming Values "It's Other".
    const char* Renamed;
  };
  const TUnread unreads[] = {
      {"Values!$A$1:$A$3+", "'It''s Other'!$A$1:$A$3+"},
      {"SUM(Data:Values!$A$1:$A$3)+", "SUM('Data:It''s Other'!$A$1:$A$3)+"},
      {"'Data:Values'!$A$1:$A$3+", "'Data:It''s Other'!$A$1:$A$3+"},
  };
  std::vector<std::pair<std::vector<uint8_t>, int>> renamedSaves;
  for (const TUnread& u : unreads) {
    SCOPED_TRACE(u.Read);
    TXlsFile unreadable;
    OpenBook(unreadable, AnchorsPackage(false, kFilter, kCellExtension, true,
                                        {"<c:f>Values!$A$1:$A$3</c:f>",
                                         "<c:f>" + std::string(u.Read) + "</c:f>"}));
    const std::vector<TKeptFormula>& formulas =
        unreadable.Get_Workbook().Get_Sheets().Get_Item(0)->KeptAnchors.ChartFormulas;
    ASSERT_FALSE(formulas.empty());
    ASSERT_FALSE(formulas[0].Tokens.has_value());
    unreadable.Set_ActiveSheet(2);
    std::string message;
    const int32_t error = EditError([&](TWorkbook&) { unreadable.Set_SheetName(u"It's Other"); },
                                    unreadable, &message);
    EXPECT_EQ(error, -1) << message;
    const std::vector<uint8_t> renamed = SaveBook(unreadable);
    TXlsFile reread;
    OpenBook(reread, renamed);
    EXPECT_EQ(
        rtl::ToUtf8(
            reread.Get_Workbook().Get_Sheets().Get_Item(0)->KeptAnchors.ChartFormulas[0].Text),
        u.Renamed);
    renamedSaves.emplace_back(renamed, 0);
  }
  // Renaming another sheet leaves the formula alone.
  TXlsFile unreadable;
  OpenBook(unreadable,
           AnchorsPackage(false, kFilter, kCellExtension, true,
                          {"<c:f>Values!$A$1:$A$3</c:f>", "<c:f>Values!$A$1:$A$3+</c:f>"}));
  unreadable.Set_ActiveSheet(1);
  EXPECT_EQ(EditError([&](TWorkbook&) { unreadable.Set_SheetName(u"Other"); }, unreadable), -1);
  const std::string renamedRead = OpenpyxlReads(renamedSaves);
  if (renamedRead != "no openpyxl") {
    EXPECT_NE(renamedRead.find("| 'It''s Other'!$A$1:$A$3+\n"), std::string::npos) << renamedRead;
    EXPECT_NE(renamedRead.find("| SUM('Data:It''s Other'!$A$1:$A$3)+\n"), std::string::npos)
        << renamedRead;
    EXPECT_NE(renamedRead.find("| 'Data:It''s Other'!$A$1:$A$3+\n"), std::string::npos)
        << renamedRead;
  }

  const std::string read = OpenpyxlReads({{saved, 0}, {resaved, 0}});
  if (read == "no openpyxl") GTEST_SKIP() << "python3-openpyxl is not installed";
  EXPECT_EQ(read,
            "B3 | C2 D3 D4 | 7,7 | 'It''s Values'!$A$1:$A$3\n"
            "B3 | C2 D3 D4 | 7,7 | 'It''s Values'!$A$1:$A$3\n");
}

// A link to a place in the workbook names its cells as a formula does: its location follows
// edits of the sheet it names, a rename and a deletion of that sheet, in the package saved and in
// an XLS save; a location that is not a reference (a defined name) stays as it is.
TEST(XlsFileKeptAnchors, LinkLocationsFollowTheSheetTheyName) {
  const std::pair<std::string, std::string> named = {R"(location="Values!A1")",
                                                     R"(location="Totals")"};
  const struct {
    const char* what;
    std::function<void(TXlsFile&)> edit;
    const char* location;  // as the saved package's XML writes it
    const char* xls;       // as the XLS save's link holds it
    bool name = false;     // the link's location is a defined name
  } cases[] = {
      {"rows inserted in the sheet it names",
       [](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(1, Rows(0, 1), 0, 0, 1, 0, 0, 2); },
       "Values!A3", "Values!A3"},
      {"its cell moved",
       [](TXlsFile& f) { f.Get_Workbook().MoveRange(1, TXlsCellRange::Create(0, 0, 0, 0), 4, 2); },
       "Values!C5", "Values!C5"},
      {"rows inserted in its own sheet",
       [](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(0, Rows(7, 8), 7, 0, 1, 0, 0, 2); },
       "Values!A1", "Values!A1"},
      {"the sheet it names renamed",
       [](TXlsFile& f) {
         f.Set_ActiveSheet(2);
         f.Set_SheetName(u"It's Values");
       },
       "&apos;It&apos;&apos;s Values&apos;!A1", "'It''s Values'!A1"},
      {"a defined name",
       [](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(1, Rows(0, 1), 0, 0, 1, 0, 0, 2); },
       "Totals", "Totals", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, c.name ? AnchorsPackage(false, kFilter, kCellExtension, true, named)
                          : AnchorsPackage());
    c.edit(file);
    const std::vector<uint8_t> saved = SaveBook(file);
    const std::string sheet = Part(saved, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(AllMatches(sheet, R"re(<hyperlink [^>]*location="([^"]*)")re"), c.location);
    EXPECT_EQ(AllMatches(sheet, R"re(<hyperlink [^>]*ref="([^"]*)")re"), "C2 D3:D4");

    rtl::TMemoryStream xls;
    file.Save(xls, TFileFormats::Xls);
    TXlsFile fromXls;
    OpenBook(fromXls, xls.Bytes());
    std::string locations;
    for (const THyperlinkInfo& link :
         THyperlinkReader::ReadAll(fromXls.Get_Workbook().Get_Sheets().Get_Item(0)->HLinks))
      if (!link.Location.empty()) locations += rtl::ToUtf8(link.Location);
    EXPECT_EQ(locations, c.xls);

    const std::string python = testing_paths::PythonWith("openpyxl");
    if (python.empty()) continue;
    const std::filesystem::path path =
        testing_paths::UniqueTempPath("quorvex-link-location", ".xlsx");
    {
      rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(saved));
    }
    const std::string read = testing_paths::RunPython(python, R"(import sys, openpyxl
print(openpyxl.load_workbook(sys.argv[1]).worksheets[0]['D3'].hyperlink.location)
)",
                                                      {path.string()});
    std::filesystem::remove(path);
    EXPECT_EQ(read, std::string(c.xls) + "\n") << "openpyxl";
  }
}

}  // namespace kept_anchors_test
