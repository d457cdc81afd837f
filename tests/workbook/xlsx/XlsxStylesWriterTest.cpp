// The styles part as written: a table of cell formats written and read back unchanged, a styles
// part read, written and read again keeping every list and the kept elements, the forms fixed for
// the common cases, and the written part well-formed and read alike by python3-openpyxl.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TestPaths.h"
#include "workbook/xlsx/XlsxStylesWriter.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/styles/XlsxStylesReader.h"

namespace {

// Checks the styles part by round trip. Formats go into a TWorkbookFormats, StylesXml turns them
// into bare XML, and ReadBack wraps that XML in a minimal package and reads it into fresh lists,
// which the tests compare with the source. A TXlsxStylesKept travels beside the formats: what one
// read puts there must be handed to the next write, or the elements kept as XML are lost. The last
// test gives the same XML to openpyxl, so that a mistake shared by writer and reader still shows.
const TOpenXmlNamespaces& Transitional() { return TOpenXmlNamespaces::GetNamespaces(false); }

// The styles document alone, as the writer produces it.
std::string StylesXml(const TWorkbookFormats& formats, const TXlsxStylesKept& kept) {
  rtl::TMemoryStream out;
  {
    // There is no package stream here: the document goes straight to the stream given to
    // CreatePart, so the result is plain XML and not a zip.
    TOpenXmlWriter w(nullptr, false, Transitional());
    w.CreatePart(out, false);
    TXlsxStylesWriter::WriteStyles(w, formats, kept);
    // The bytes are taken after the flush and after the block has destroyed the writer, so nothing
    // is left in its buffers.
    w.Flush();
  }
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// A package holding a workbook part and `styles` as its styles part, read back through the
// package reader (which gives the part its main namespace).
void ReadBack(const std::string& styles, TWorkbookFormats& formats, TXlsxStylesKept& kept) {
  rtl::TMemoryStream out;
  const TOpenXmlNamespaces& ns = Transitional();
  {
    TOpenXmlWriter w(&out, false, ns);
    w.CreatePart(u"/xl/workbook.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    // The empty source stands for the package itself. The call names no target: it concerns the
    // part just created, so it has to stay behind that part's CreatePart.
    w.CreateRelationshipFromUri(u"", ns.OfficeDocumentRel, 1);
    w.WriteStartDocument(u"workbook", true);
    w.WriteEndDocument();
    // The styles go in as raw bytes, so the reader sees the text exactly as the caller gave it,
    // with nothing rewritten on the way.
    rtl::TStream& part =
        w.CreateBinPart(u"/xl/styles.xml",
                        u"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
    part.Write(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(styles.data()), styles.size()));
    // Links the workbook part to the styles part. Id 1 may repeat the one above, because
    // relationship ids need to be unique only within one source.
    w.CreateRelationshipFromUri(u"/xl/workbook.xml", ns.StylesRel, 1);
    // Close completes the package, so it comes before the bytes are copied for reading.
    w.Close();
  }
  rtl::TMemoryStream in(out.Bytes());
  bool strict = false;
  TOpenXmlReader r(in, false, u"styles.xlsx", {}, false, true, strict);
  // The reader must stand on the styles part before ReadStyles; it gets there through the two
  // relationships made above.
  r.SelectStyles();
  TXlsxStylesReader::ReadStyles(r, formats, kept, false, u"styles.xlsx");
}

// Parses the whole document; a fault raises.
void ExpectWellFormed(const std::string& xml) {
  rtl::TMemoryStream in(std::vector<uint8_t>(xml.begin(), xml.end()));
  TXmlReader reader(in, u"styles.xml");
  // Attributes are asked for at every node, so that a fault in them raises as well as one in the
  // element structure.
  EXPECT_NO_THROW({
    while (reader.Read()) reader.GetAttributes();
  }) << xml;
}

// One row of the format table: a label for failure messages and a change made to a standard 2007
// format, so a failing row points at the property it changed.
struct FormatCase {
  const char* what;
  std::function<void(TVzFormat&)> change;
};

// Builds the same rows in the same order at each call, which lets a test pair row i with the XF
// index stored for it earlier. The first row changes nothing, so the plain format is covered too.
// The markup row holds <, &, >, both kinds of quote and a euro sign, to exercise attribute
// escaping and characters outside ASCII.
std::vector<FormatCase> FormatTable() {
  return {
      {"standard", [](TVzFormat&) {}},
      {"percent", [](TVzFormat& f) { f.Format = u"0.00%"; }},
      {"date", [](TVzFormat& f) { f.Format = u"yyyy-mm-dd;@"; }},
      {"markup in the format",
       [](TVzFormat& f) { f.Format = u"#,##0.00\\ \"<&'>\";[Red]-#,##0.00\\ \"\u20AC\""; }},
      {"bold italic font",
       [](TVzFormat& f) {
         f.Font.Name = u"Times New Roman";
         // Sizes are in twentieths of a point: 280 / 20 = 14 points.
         f.Font.Size20 = 280;
         // With returns the extended style instead of changing it in place, so the chained result
         // has to be assigned back.
         f.Font.Style = f.Font.Style.With(TVzFontStyle::Bold).With(TVzFontStyle::Italic);
       }},
      {"solid fill",
       [](TVzFormat& f) {
         f.FillPattern.Pattern = TVzPatternStyle::Solid;
         f.FillPattern.FgColor = TExcelColor::FromArgb(0xFFFFCC00);
       }},
      {"border",
       [](TVzFormat& f) {
         // Two sides with different styles, so that swapped sides or a style applied to the whole
         // border would fail the comparison.
         f.Borders.Left.Style = TVzBorderStyle::Thin;
         f.Borders.Bottom.Style = TVzBorderStyle::Double;
       }},
      {"alignment",
       [](TVzFormat& f) {
         f.HAlignment = THVzAlignment::Center;
         f.VAlignment = TVVzAlignment::Top;
         f.WrapText = true;
         f.Rotation = 45;
         f.Indent = 3;
       }},
      {"protection",
       [](TVzFormat& f) {
         // Locked is true by default, so false is the value that has to be written out to survive.
         f.Locked = false;
         f.Hidden = true;
       }},
      {"quote prefix", [](TVzFormat& f) { f.QuotePrefix = true; }},
  };
}

// Both sides are looked up by the same XF index, so the reader has to keep positions as well as
// contents: a list that came back merged or reordered would fail.
TEST(XlsxStylesWriter, TableOfFormatsReadsBackUnchanged) {
  TWorkbookFormats source;
  source.EnsureMinimumFormats();
  std::vector<int32_t> xfs;
  for (const FormatCase& c : FormatTable()) {
    TVzFormat format = TVzFormat::CreateStandard2007();
    c.change(format);
    xfs.push_back(source.AddFormat(format));
  }
  const std::string xml = StylesXml(source, {});
  ExpectWellFormed(xml);

  TWorkbookFormats read;
  TXlsxStylesKept kept;
  ReadBack(xml, read, kept);
  // These two counts are asserts because the loop below uses the source's indexes, and the parents
  // they name, on the lists read back.
  ASSERT_EQ(read.CellXFs.Get_Count(), source.CellXFs.Get_Count());
  ASSERT_EQ(read.StyleXFs.Get_Count(), source.StyleXFs.Get_Count());
  EXPECT_EQ(read.Fonts.Get_Count(), source.Fonts.Get_Count());
  EXPECT_EQ(read.Fills.Get_Count(), source.Fills.Get_Count());
  EXPECT_EQ(read.Borders.Get_Count(), source.Borders.Get_Count());
  EXPECT_EQ(read.Styles.Get_Count(), source.Styles.Get_Count());
  const auto table = FormatTable();
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].what);
    const TVzFormat want = source.GetCellFormat(xfs[i]);
    const TVzFormat got = read.GetCellFormat(xfs[i]);
    EXPECT_EQ(got.Format, want.Format);
    EXPECT_TRUE(got.Font.Equals(want.Font));
    EXPECT_TRUE(got.FillPattern.Equals(want.FillPattern));
    EXPECT_TRUE(got.Borders.Equals(want.Borders));
    EXPECT_EQ(got.HAlignment, want.HAlignment);
    EXPECT_EQ(got.VAlignment, want.VAlignment);
    EXPECT_EQ(got.WrapText, want.WrapText);
    EXPECT_EQ(got.Rotation, want.Rotation);
    EXPECT_EQ(got.Indent, want.Indent);
    EXPECT_EQ(got.Locked, want.Locked);
    EXPECT_EQ(got.Hidden, want.Hidden);
    EXPECT_EQ(got.QuotePrefix, want.QuotePrefix);
    EXPECT_EQ(got.Parent, want.Parent);
    // The linked flags tell which parts an XF takes from its style. They travel as the apply
    // attributes, so equal values alone would not prove them kept.
    EXPECT_TRUE(got.LinkedStyle.SameData(want.LinkedStyle));
  }
}

// The text begins right behind the opening parenthesis because an XML declaration is allowed only
// at the very start of a document. Positions and ids in here are asserted one by one in the next
// test: the second xf is item 1, the second dxf is item 1, and the table style has three parts,
// the last of an unknown type.
const char* const kStyles = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:x14="urn:x14">
 <numFmts count="1"><numFmt numFmtId="164" formatCode="0.0"/></numFmts>
 <fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>
 <fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>
 <borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>
 <cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" applyFont="0"/></cellStyleXfs>
 <cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="164" fontId="0" fillId="1" borderId="0" xfId="0" applyNumberFormat="1"><alignment relativeIndent="2" horizontal="right"/><extLst><ext uri="{XF}"><x14:xfFlag v="1"/></ext></extLst></xf></cellXfs>
 <cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"><extLst><ext uri="{CS}"><x14:styleFlag v="2"/></ext></extLst></cellStyle></cellStyles>
 <dxfs count="2"><dxf><font><b/></font></dxf><dxf><font><i/><color rgb="FFFF0000"/></font><numFmt numFmtId="170" formatCode="0.00%"/><fill><patternFill><bgColor rgb="FFFFFF00"/></patternFill></fill><alignment horizontal="center"/><border><left style="thin"><color auto="1"/></left><vertical style="thin"><color auto="1"/></vertical></border><extLst><ext uri="{D}"><x14:dxfFlag/></ext></extLst></dxf></dxfs>
 <tableStyles count="1" defaultTableStyle="TableStyleMedium9" defaultPivotStyle="PivotStyleLight16"><tableStyle name="Banded" pivot="0" count="2"><tableStyleElement type="headerRow" dxfId="1"/><tableStyleElement type="firstRowStripe" size="2" dxfId="0"/><tableStyleElement type="noSuchPart" dxfId="0"/></tableStyle></tableStyles>
 <colors><mruColors><color rgb="FF00FF00"/></mruColors></colors>
 <extLst><ext uri="{X}"><x14:slicerStyles defaultSlicerStyle="S"/></ext></extLst>
</styleSheet>
)";

// The data goes from kStyles to first, to written, to second, to again. Most checks look at
// second, so they prove a value survived one read, one write and another read.
TEST(XlsxStylesWriter, ReadWriteReadKeepsTheListsAndTheKeptElements) {
  TWorkbookFormats first;
  TXlsxStylesKept kept;
  ReadBack(kStyles, first, kept);
  const std::string written = StylesXml(first, kept);
  ExpectWellFormed(written);

  TWorkbookFormats second;
  TXlsxStylesKept keptAgain;
  ReadBack(written, second, keptAgain);
  EXPECT_EQ(second.Formats.Format(164), u"0.0");
  ASSERT_EQ(second.CellXFs.Get_Count(), 2);
  const TXFRecord& xf = *second.CellXFs.Get_Item(1);
  EXPECT_EQ(xf.Get_FormatIndex(), 164);
  EXPECT_EQ(xf.Get_FillIndex(), 1);
  // The file's "right" becomes code 3; the "center" of the differential format further down
  // becomes 2.
  EXPECT_EQ(xf.Get_HAlignment(), 3);
  EXPECT_EQ(xf.Get_Alignment().RelativeIndent, 2);
  // In a cell XF, applyNumberFormat="1" means the XF sets the format itself, so the link is off.
  // The attribute for the font is absent, so that link stays on.
  EXPECT_FALSE(xf.Get_LinkedStyle().LinkedNumberFormat);
  EXPECT_TRUE(xf.Get_LinkedStyle().LinkedFont);
  // In a style XF the sense is reversed: a missing attribute leaves the link on and applyFont="0"
  // turns it off.
  EXPECT_FALSE(second.StyleXFs.Get_Item(0)->Get_LinkedStyle().LinkedFont);
  EXPECT_EQ(second.Styles.GetStyle(u"Normal"), 0);
  // Extension lists of an xf and a cellStyle go back inside their own element.
  ASSERT_NE(xf.Get_FutureStorage(), nullptr);
  EXPECT_EQ(xf.Get_FutureStorage()->Get_Count(), 1);
  EXPECT_EQ(second.CellXFs.Get_Item(0)->Get_FutureStorage(), nullptr);
  TStyleRecord* normal = nullptr;
  ASSERT_TRUE(second.Styles.Find(u"Normal", normal));
  ASSERT_NE(normal->Get_FutureStorage(), nullptr);
  const std::string again = StylesXml(second, keptAgain);
  // The closing tags are part of the search text, which pins the list to the end of its own xf and
  // not just somewhere in the document.
  EXPECT_NE(again.find(R"(<ext uri="{XF}"><x14:xfFlag v="1"/></ext></extLst></xf>)"),
            std::string::npos)
      << again;
  EXPECT_NE(again.find(R"(<ext uri="{CS}"><x14:styleFlag v="2"/></ext></extLst></cellStyle>)"),
            std::string::npos)
      << again;
  // A copy of the XF keeps the list; an XF without one is not taken for it.
  std::unique_ptr<TBaseRecord> copy(xf.MemberwiseClone());
  EXPECT_NE(static_cast<TXFRecord&>(*copy).Get_FutureStorage(), nullptr);
  // The same XF without its kept children is another format: merging the two would lose them.
  const TXFRecord bare(xf.Get_FontIndex(), xf.Get_FormatIndex(), xf.Get_FillIndex(),
                       xf.Get_BorderIndex(), xf.Get_IsStyle(), xf.Get_Parent(), xf.Get_Alignment(),
                       xf.Get_Protection(), xf.Get_QuotePrefix(), xf.Get_PivotButton(),
                       xf.Get_LinkedStyle());
  // Compared in both directions, because a test made only from the side that has kept children, or
  // only from the side without, could miss the difference.
  EXPECT_FALSE(bare.Equals(xf));
  EXPECT_FALSE(xf.Equals(bare));
  // Differential formats and table styles as records: what each sets, part by part.
  ASSERT_EQ(second.XlsxDxfs.size(), 2u);
  EXPECT_TRUE(second.XlsxDxfs[0].FontApply.Bold);
  const TDXFRecord& dxf = second.XlsxDxfs[1];
  ASSERT_TRUE(dxf.Font && dxf.Fill && dxf.Borders);
  // The apply flags record which attributes the dxf names. Bold is absent from this one, so its
  // flag must stay off and not be read as "not bold".
  EXPECT_TRUE(dxf.FontApply.Italic && dxf.FontApply.Color && !dxf.FontApply.Bold);
  EXPECT_TRUE(dxf.Font->Color == TExcelColor::FromArgb(0xFFFF0000));
  EXPECT_TRUE(dxf.HasNumFmt);
  // This id and code stand inside the dxf and are not in the part's numFmts list, so the record
  // has to carry both.
  EXPECT_EQ(dxf.NumFmtId, 170);
  EXPECT_EQ(dxf.NumFmtCode, u"0.00%");
  EXPECT_TRUE(dxf.FillApply.BgColor && !dxf.FillApply.FgColor);
  EXPECT_TRUE(dxf.BorderApply.Left && !dxf.BorderApply.Right);
  EXPECT_TRUE(dxf.BorderExtra.Vertical.has_value());
  // The alignment is the model's, with only the attributes it gives.
  ASSERT_TRUE(dxf.Alignment.has_value());
  EXPECT_EQ(dxf.Alignment->HorizontalAlignment, 2);
  // The flags are compared as a whole, so one further attribute marked as given would fail.
  TVzApplyCellAlignment horizontalOnly;
  horizontalOnly.HorizontalAlignment = true;
  EXPECT_EQ(dxf.AlignmentApply, horizontalOnly);
  EXPECT_FALSE(dxf.Protection.has_value());
  ASSERT_EQ(dxf.KeptAfterBorder.size(), 1u);
  const TXlsxTableStyleRecordList& tables = second.XlsxTableStyles;
  EXPECT_EQ(tables.DefaultPivotStyle, u"PivotStyleLight16");
  ASSERT_EQ(tables.Styles.size(), 1u);
  EXPECT_EQ(tables.Styles[0].Name, u"Banded");
  EXPECT_FALSE(tables.Styles[0].Pivot);
  // The source gives pivot="0" and no table attribute; a missing one counts as true.
  EXPECT_TRUE(tables.Styles[0].Table);
  // The part of no known kind is kept as kind -1 but has no name to be written under.
  ASSERT_EQ(first.XlsxTableStyles.Styles[0].Elements.size(), 3u);
  // Looks at first, not second: the unknown part is dropped at the write, so the second read no
  // longer meets it. The written count is therefore 2 where the source lists three.
  EXPECT_EQ(first.XlsxTableStyles.Styles[0].Elements[2].Type, -1);
  EXPECT_NE(written.find(R"(<tableStyle name="Banded" pivot="0" count="2">)"), std::string::npos)
      << written;
  ASSERT_EQ(tables.Styles[0].Elements.size(), 2u);
  // Kinds are numbers in the model: headerRow is 1 and firstRowStripe is 5.
  EXPECT_EQ(tables.Styles[0].Elements[0].Type, 1);
  EXPECT_EQ(tables.Styles[0].Elements[0].DxfId, 1);
  EXPECT_EQ(tables.Styles[0].Elements[1].Type, 5);
  EXPECT_EQ(tables.Styles[0].Elements[1].Size, 2);
  // Written from the records, the part reads back to the same text again (kept XML may space
  // its attributes differently).
  const auto squeezed = [](std::string text) {
    // After a replacement the search goes on from the "=" just put in; a match has to start with a
    // space, so the same place is not found twice and the loop ends.
    for (size_t at = text.find(" = "); at != std::string::npos; at = text.find(" = ", at))
      text.replace(at, 3, "=");
    return text;
  };
  // Compares the two written texts, not kStyles, since the first write already drops the unknown
  // table part and lays the XML out its own way.
  EXPECT_EQ(squeezed(again), squeezed(written));
  EXPECT_NE(written.find(R"(<tableStyleElement type="firstRowStripe" size="2" dxfId="0" />)"),
            std::string::npos)
      << written;
  EXPECT_NE(keptAgain.MruColors.find(u"FF00FF00"), UString::npos);
  ASSERT_EQ(keptAgain.Extras.size(), 1u);
  EXPECT_NE(keptAgain.Extras[0].find(u"defaultSlicerStyle"), UString::npos);
}

TEST(XlsxStylesWriter, CommonCasesTakeTheirShortForms) {
  TWorkbookFormats formats;
  formats.EnsureMinimumFormats();
  // Enough fonts that a font index above 4 exists.
  for (int32_t size = 200; formats.Fonts.Get_Count() < 6; size += 20) {
    TVzFont font = TVzFont::Create();
    font.Size20 = size;
    formats.Fonts.AddFont(font);
  }
  // A cell XF that takes every part from its style, with default alignment and protection.
  TVzCellAlignment alignment;
  // Code 2 is bottom, the default vertical alignment; 0 would be top and would need an alignment
  // element.
  alignment.VerticalAlignment = 2;
  TVzProtection protection;
  protection.Locked = true;
  // The arguments are font 5, then format, fill and border 0, not a style, and parent style XF 0.
  formats.CellXFs.Add(new TXFRecord(5, 0, 0, 0, false, 0, alignment, protection, false, false,
                                    TLinkedStyle::Create()));
  // And a style XF likewise.
  formats.StyleXFs.Add(new TXFRecord(0, 0, 0, 0, true, TXFRecord::kNoParent, alignment, protection,
                                     false, false, TLinkedStyle::Create()));

  const std::string xml = StylesXml(formats, {});
  ExpectWellFormed(xml);
  // Cuts out the last xf of a list with its children: finds the list's closing tag, then searches
  // back for the nearest xf start. It relies on the XFs added above being last in their lists.
  const auto lastXf = [&](const char* list) {
    const size_t end = xml.find(std::string("</") + list + ">");
    const size_t start = xml.rfind("<xf ", end);
    return xml.substr(start, end - start);
  };
  const std::string cellXf = lastXf("cellXfs");
  const std::string styleXf = lastXf("cellStyleXfs");
  // XLS numbering leaves out font index 4, so indexes above it move down by one in the file: 5
  // becomes 4.
  EXPECT_NE(cellXf.find("fontId=\"4\""), std::string::npos) << "font index 5 is file font 4";
  for (const std::string& xf : {cellXf, styleXf}) {
    SCOPED_TRACE(xf);
    EXPECT_EQ(xf.find("apply"), std::string::npos) << "all parts follow the style";
    EXPECT_EQ(xf.find("<alignment"), std::string::npos);
    EXPECT_EQ(xf.find("<protection"), std::string::npos);
  }
  EXPECT_EQ(xml.find("<colors"), std::string::npos) << "the standard palette is not written";
  // An empty list of differential formats is still written, with its count of 0.
  EXPECT_NE(xml.find("<dxfs count=\"0\""), std::string::npos);

  formats.SetColorPalette(3, TUIColor::FromArgb(0x00123456u));
  const std::string withPalette = StylesXml(formats, {});
  const size_t colors = withPalette.find("<indexedColors>");
  ASSERT_NE(colors, std::string::npos);
  size_t count = 0;
  for (size_t at = withPalette.find("<rgbColor", colors); at != std::string::npos;
       at = withPalette.find("<rgbColor", at + 1))
    ++count;
  // One changed colour brings out the whole table, as entries are known by position: the 8 fixed
  // colours and the 56 of the palette make 64.
  EXPECT_EQ(count, 64u);
  EXPECT_NE(withPalette.find("rgb=\"FF123456\""), std::string::npos);

  TWorkbookFormats read;
  TXlsxStylesKept kept;
  ReadBack(withPalette, read, kept);
  ASSERT_NE(read.Palette, nullptr);
  // The alpha byte is masked off because it differs between the ends: the colour was set with
  // alpha 00 and written with FF.
  EXPECT_EQ(read.Palette->GetRgbColor(3).ToArgb() & 0xFFFFFFu, 0x123456u);
}

TEST(XlsxStylesWriter, OpenpyxlReadsTheWrittenFormatsAndFonts) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TWorkbookFormats source;
  source.EnsureMinimumFormats();
  std::vector<int32_t> xfs;
  for (const FormatCase& c : FormatTable()) {
    TVzFormat format = TVzFormat::CreateStandard2007();
    c.change(format);
    xfs.push_back(source.AddFormat(format));
  }
  // The process id keeps test runs side by side from sharing a file. The stream that writes it
  // lives in a block of its own, so the file is closed before the script opens it.
  const auto path = std::filesystem::temp_directory_path() /
                    ("quorvex_styles_" + std::to_string(::getpid()) + ".xml");
  { std::ofstream(path, std::ios::binary) << StylesXml(source, {}); }
  // Prints one tab-separated line per cell XF in file order, as UTF-8 bytes so that the console's
  // encoding cannot change font names or format codes.
  const std::string out = testing_paths::RunPython(python, R"(
import sys
from openpyxl.styles.stylesheet import Stylesheet
from openpyxl.xml.functions import fromstring
ss = Stylesheet.from_tree(fromstring(open(sys.argv[1], 'rb').read()))
custom = {n.numFmtId: n.formatCode for n in ss.numFmts.numFmt}
for xf in ss.cellXfs.xf:
    font = ss.fonts[xf.fontId]
    sys.stdout.buffer.write(('%d\t%s\t%s\t%s\t%s\n' % (xf.numFmtId, custom.get(xf.numFmtId, ''),
        font.name, font.sz, bool(font.b))).encode('utf-8'))
)",
                                                   {path.string()});
  std::filesystem::remove(path);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Asserted because the loop takes a line for each XF by index.
  ASSERT_EQ(lines.size(), static_cast<size_t>(source.CellXFs.Get_Count())) << out;
  for (int32_t i = 0; i < source.CellXFs.Get_Count(); ++i) {
    SCOPED_TRACE("cell XF " + std::to_string(i));
    const TXFRecord& xf = *source.CellXFs.Get_Item(i);
    const TVzFont font = source.Fonts.GetFont(xf.Get_FontIndex());
    std::string want = std::to_string(xf.Get_FormatIndex()) + "\t";
    // The script prints an empty code for an id missing from numFmts, so the expected text stays
    // empty as well when the model has no entry at that index.
    if (source.Formats.Get_Count() > xf.Get_FormatIndex() &&
        source.Formats.Get_Item(xf.Get_FormatIndex()))
      want += rtl::ToUtf8(source.Formats.Format(xf.Get_FormatIndex()));
    std::ostringstream size;
    // Python prints the size as a float while the stream drops a zero fraction: 280 / 20.0 gives
    // "14" here and "14.0" there, so ".0" is added when there is no point.
    size << font.Size20 / 20.0;
    want += "\t" + rtl::ToUtf8(font.Name) + "\t" + size.str() +
            (size.str().find('.') == std::string::npos ? ".0" : "") + "\t" +
            (font.Style.Has(TVzFontStyle::Bold) ? "True" : "False");
    EXPECT_EQ(lines[static_cast<size_t>(i)], want);
  }
}

}  // namespace
