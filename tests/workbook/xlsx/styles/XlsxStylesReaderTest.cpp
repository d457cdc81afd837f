// The styles part read into the format tables: a small styles part that pins the numbering rules
// (fonts without index 4, fills kept even when equal, the apply flags of cell and style XFs), the
// palette, the kept elements, the mended format without an id, and the real files of the corpus
// against python3-openpyxl.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/TestPaths.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/styles/XlsxStylesReader.h"

namespace {

// A plain XML stream has no default namespace, so the fixtures name their elements without one.
void ReadStylesXml(const std::string& xml, TWorkbookFormats& formats, TXlsxStylesKept& kept,
                   bool recoveryMode = false) {
  // The bytes are copied into a named stream declared before the reader, so the stream outlives
  // the reader that pulls from it.
  rtl::TMemoryStream in(std::vector<uint8_t>(xml.begin(), xml.end()));
  TOpenXmlReader r(in, false);
  TXlsxStylesReader::ReadStyles(r, formats, kept, recoveryMode, u"styles.xlsx");
}

// Runs `f` and turns the outcome into a number to compare: the code of the engine's own exception,
// or -1 when nothing was thrown. An exception of another type passes through and fails the calling
// test, so it cannot be taken for an expected code.
int32_t XlsCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// The values are picked so that a wrong index shows. Every font differs from the others in size,
// weight or name, fills 1 and 2 are equal on purpose, and the second numFmt has no id. The word
// INDEXED is a placeholder that `StylesWithColors` fills in before parsing; changes to the XF
// order or the font order must be carried into the expected tables below.
const char* const kStyles = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet>
 <numFmts count="3">
  <numFmt numFmtId="164" formatCode="0.000&quot;kg&quot;"/>
  <numFmt formatCode="no id"/>
  <numFmt numFmtId="170" formatCode="dd/mm/yyyy"/>
 </numFmts>
 <fonts count="6">
  <font><sz val="11"/><name val="Calibri"/></font>
  <font><b/><sz val="11"/><name val="Calibri"/></font>
  <font><i/><sz val="9"/><name val="Arial"/></font>
  <font><sz val="10"/><name val="Three"/></font>
  <font><sz val="12"/><name val="Four"/></font>
  <font><sz val="14"/><name val="Five"/></font>
 </fonts>
 <fills count="3">
  <fill><patternFill patternType="none"/></fill>
  <fill><patternFill patternType="gray125"/></fill>
  <fill><patternFill patternType="gray125"/></fill>
 </fills>
 <borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>
 <cellStyleXfs count="2">
  <xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>
  <xf numFmtId="0" fontId="1" fillId="0" borderId="0" applyFont="0" quotePrefix="1"/>
 </cellStyleXfs>
 <cellXfs count="5">
  <xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>
  <xf numFmtId="164" fontId="4" fillId="2" borderId="0" xfId="1" applyFont="1" applyNumberFormat="1"/>
  <xf numFmtId="170" fontId="3" fillId="1" borderId="0" xfId="0" quotePrefix="1">
   <alignment wrapText="1"/>
  </xf>
  <xf fontId="5" xfId="0"><alignment horizontal="centerContinuous" vertical="top" textRotation="90" indent="2"/><protection locked="0" hidden="1"/><extLst/></xf>
  <xf fontId="2" xfId="0"><alignment horizontal="nonsense" vertical="nonsense"/></xf>
 </cellXfs>
 <cellStyles count="2">
  <cellStyle name="Normal" xfId="0" builtinId="0"/>
  <cellStyle name="Mine" xfId="1" hidden="1"/>
 </cellStyles>
 <dxfs count="1"><dxf><font><b/></font></dxf></dxfs>
 <tableStyles count="0" defaultTableStyle="TableStyleMedium9"/>
 <colors><indexedColors>INDEXED</indexedColors><mruColors><color rgb="FF00FF00"/></mruColors></colors>
 <extLst><ext uri="{X}"/></extLst>
</styleSheet>
)";

// 64 rgbColor elements; position p holds the colour 0x00p0p0 so each entry tells where it came
// from.
std::string IndexedColors(int32_t count) {
  std::string out;
  for (int32_t p = 0; p < count; ++p) {
    // Eight hex digits and the terminator need nine bytes. The `& 0xFF` masks hold each part to
    // two digits, so the length does not grow with `count`.
    char rgb[32];
    std::snprintf(rgb, sizeof rgb, "00%02X%02X%02X", p & 0xFF, p & 0xFF, p & 0xFF);
    out += std::string("<rgbColor rgb=\"") + rgb + "\"/>";
  }
  return out;
}

std::string StylesWithColors(int32_t count) {
  std::string xml = kStyles;
  // The search is case-sensitive, so it finds the placeholder and not the `indexedColors` tag
  // around it; 7 is the length of the placeholder. With a count of 0 the element stays in the XML
  // but is empty.
  xml.replace(xml.find("INDEXED"), 7, IndexedColors(count));
  return xml;
}

TEST(XlsxStylesReader, FormatsFontsFillsAndBordersKeepTheFileNumbering) {
  TWorkbookFormats f;
  TXlsxStylesKept kept;
  ReadStylesXml(StylesWithColors(0), f, kept);

  // The format without an id is skipped; the others sit under their ids.
  EXPECT_EQ(f.Formats.Format(164), u"0.000\"kg\"");
  EXPECT_EQ(f.Formats.Format(170), u"dd/mm/yyyy");
  // The table is indexed by format id, so its count is the highest id plus one: 170 + 1 = 171,
  // although the file stores just two usable formats.
  EXPECT_EQ(f.Formats.Get_Count(), 171);

  // The count is the number of fonts in the file, 6, even though the highest model index is also
  // 6: index 4 is left out of the numbering and not counted. Fonts 1 and 2 lie below the gap, so
  // file index and model index agree for them.
  ASSERT_EQ(f.Fonts.Get_Count(), 6);
  EXPECT_EQ(f.Fonts.GetFont(1).Name, u"Calibri");
  EXPECT_TRUE(f.Fonts.GetFont(1).Style.Has(TVzFontStyle::Bold));
  // Sizes are held in twentieths of a point: 9 * 20 = 180.
  EXPECT_EQ(f.Fonts.GetFont(2).Size20, 180);
  // Equal fills stay two entries, so fillId 2 still names the third.
  EXPECT_EQ(f.Fills.Get_Count(), 3);
  EXPECT_EQ(f.Borders.Get_Count(), 1);
}

TEST(XlsxStylesReader, XFsFollowTheFontNumberingAndTheApplyRules) {
  TWorkbookFormats f;
  TXlsxStylesKept kept;
  ReadStylesXml(StylesWithColors(0), f, kept);
  ASSERT_EQ(f.StyleXFs.Get_Count(), 2);
  ASSERT_EQ(f.CellXFs.Get_Count(), 5);

  // One row for each cell XF whose indexes and links are checked. The index fields are what the
  // model should hold, which for fonts differs from the file's fontId from 4 upwards.
  struct Case {
    int32_t xf;
    int32_t font;  // model index
    const char16_t* fontName;
    int32_t format, fill, parent;
    bool linkedFont, linkedFormat, linkedFill;
    bool quotePrefix;
  };
  // File fonts 0 to 3 keep their index, and later ones move up by one: fontId 4 becomes 5 and
  // fontId 5 becomes 6. In a cell XF an apply flag of 1 breaks the link to the parent style, while
  // a missing flag leaves it linked. So XF 1 is unlinked for font and format, and XF 2 stays
  // linked although its format 170 differs from the 0 of its parent. XF 3 names no format or fill
  // and gets 0 for both.
  const Case cases[] = {
      {0, 0, u"Calibri", 0, 0, 0, true, true, true, false},
      {1, 5, u"Four", 164, 2, 1, false, false, true, false},
      {2, 3, u"Three", 170, 1, 0, true, true, true, true},
      {3, 6, u"Five", 0, 0, 0, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cell XF " + std::to_string(c.xf));
    const TXFRecord& xf = *f.CellXFs.Get_Item(c.xf);
    EXPECT_FALSE(xf.Get_IsStyle());
    EXPECT_EQ(xf.Get_FontIndex(), c.font);
    // Looking the name up through the index ties the two together: a shifted index over an
    // unshifted font table, or the reverse, would fail here.
    EXPECT_EQ(f.Fonts.GetFont(xf.Get_FontIndex()).Name, c.fontName);
    EXPECT_EQ(xf.Get_FormatIndex(), c.format);
    EXPECT_EQ(xf.Get_FillIndex(), c.fill);
    EXPECT_EQ(xf.Get_Parent(), c.parent);
    EXPECT_EQ(xf.Get_LinkedStyle().LinkedFont, c.linkedFont);
    EXPECT_EQ(xf.Get_LinkedStyle().LinkedNumberFormat, c.linkedFormat);
    EXPECT_EQ(xf.Get_LinkedStyle().LinkedFill, c.linkedFill);
    // None of these XFs has an applyAlignment flag, so the alignment stays linked even for XFs 2
    // and 3, which carry an alignment element of their own.
    EXPECT_TRUE(xf.Get_LinkedStyle().LinkedAlignment);
    EXPECT_FALSE(xf.Get_LinkedStyle().AutomaticChoose);
    EXPECT_EQ(xf.Get_QuotePrefix(), c.quotePrefix);
  }

  // In style XFs a missing flag counts as applied. Style 0 has no applyFont and is expected with
  // the font flag set, while style 1 says applyFont="0" and is expected with it cleared. The flag
  // thus has the opposite sense to the one in cell XFs, where applyFont="1" clears it.
  const TXFRecord& style0 = *f.StyleXFs.Get_Item(0);
  const TXFRecord& style1 = *f.StyleXFs.Get_Item(1);
  EXPECT_TRUE(style0.Get_IsStyle());
  EXPECT_EQ(style0.Get_Parent(), TXFRecord::kNoParent);
  EXPECT_TRUE(style0.Get_LinkedStyle().LinkedFont);
  EXPECT_FALSE(style1.Get_LinkedStyle().LinkedFont);
  EXPECT_FALSE(style1.Get_QuotePrefix()) << "a style XF never has a quote prefix";

  // Only wrapText: horizontal stays general and vertical bottom.
  const TXFRecord& wrap = *f.CellXFs.Get_Item(2);
  EXPECT_TRUE(wrap.Get_WrapText());
  EXPECT_EQ(wrap.Get_HAlignment(), 0);
  EXPECT_EQ(wrap.Get_VAlignment(), 2);
  // Without a protection element the cell is locked and not hidden.
  EXPECT_TRUE(wrap.Get_Locked());
  EXPECT_FALSE(wrap.Get_Hidden());

  // XF 3 sets every alignment and protection value checked here to something other than its
  // default, so a value that was not read shows up. Its empty extLst child must not disturb the
  // reading.
  const TXFRecord& full = *f.CellXFs.Get_Item(3);
  EXPECT_EQ(full.Get_HAlignment(), 6);
  EXPECT_EQ(full.Get_VAlignment(), 0);
  EXPECT_EQ(full.Get_Rotation(), 90);
  EXPECT_EQ(full.Get_Indent(), 2);
  EXPECT_FALSE(full.Get_Locked());
  EXPECT_TRUE(full.Get_Hidden());

  // Alignment names the reader does not know give the same defaults as missing ones, 0 and 2, and
  // do not make the read fail.
  const TXFRecord& unknown = *f.CellXFs.Get_Item(4);
  EXPECT_EQ(unknown.Get_HAlignment(), 0);
  EXPECT_EQ(unknown.Get_VAlignment(), 2);
}

TEST(XlsxStylesReader, NamedStylesAndKeptElements) {
  TWorkbookFormats f;
  TXlsxStylesKept kept;
  ReadStylesXml(StylesWithColors(0), f, kept);
  ASSERT_EQ(f.Styles.Get_Count(), 2);
  EXPECT_EQ(f.Styles.GetStyle(u"Normal"), 0);
  EXPECT_EQ(f.Styles.GetStyle(u"Mine"), 1);
  TStyleRecord* mine = nullptr;
  // The lookup hands back a pointer through `mine`, which the next lines dereference, hence the
  // ASSERT. "Mine" has no builtinId and so must not count as built in.
  ASSERT_TRUE(f.Styles.Find(u"Mine", mine));
  EXPECT_TRUE(mine->Get_Hidden());
  EXPECT_FALSE(mine->IsBuiltInStyle());

  ASSERT_EQ(f.XlsxDxfs.size(), 1u);
  ASSERT_TRUE(f.XlsxDxfs[0].Font.has_value());
  // A differential format records which properties it sets. The fixture's dxf names bold alone, so
  // the size must stay unflagged; otherwise a default size would look like one the file asked for.
  EXPECT_TRUE(f.XlsxDxfs[0].FontApply.Bold);
  EXPECT_FALSE(f.XlsxDxfs[0].FontApply.Size);
  EXPECT_TRUE(f.XlsxTableStyles.Present);
  EXPECT_EQ(f.XlsxTableStyles.DefaultTableStyle, u"TableStyleMedium9");
  // The colors element is split up: its indexedColors go to the palette, while its mruColors are
  // kept as XML text, as is the extLst at the end of the part.
  EXPECT_NE(kept.MruColors.find(u"FF00FF00"), UString::npos);
  ASSERT_EQ(kept.Extras.size(), 1u);
  EXPECT_NE(kept.Extras[0].find(u"{X}"), UString::npos);
}

TEST(XlsxStylesReader, IndexedColorsSetOnlyTheFiftySixPaletteEntries) {
  for (int32_t count : {64, 70}) {
    SCOPED_TRACE(count);
    TWorkbookFormats f;
    TXlsxStylesKept kept;
    ReadStylesXml(StylesWithColors(count), f, kept);
    ASSERT_NE(f.Palette, nullptr);
    for (int32_t entry = 0; entry < TPaletteRecord::kEntryCount; ++entry) {
      // The first eight positions of the list have no palette entry, so entry 0 comes from
      // position 8 and entry 55 from position 63. Entry 3, for example, comes from position 11 and
      // must be 0x0B0B0B. With 70 colours, positions 64 to 69 must change nothing.
      const uint32_t p = static_cast<uint32_t>(entry + 8);
      // The mask drops the alpha byte, so that the colour parts alone are compared.
      EXPECT_EQ(f.Palette->GetRgbColor(entry).ToArgb() & 0xFFFFFFu, (p << 16) | (p << 8) | p)
          << "palette entry " << entry;
    }
  }
  // The indexedColors element is present here but empty, which must not create a palette.
  TWorkbookFormats none;
  TXlsxStylesKept kept;
  ReadStylesXml(StylesWithColors(0), none, kept);
  EXPECT_EQ(none.Palette, nullptr) << "no colours read: the standard palette stays";
}

TEST(XlsxStylesReader, OverlongFormatFailsUnlessRecovering) {
  // A differential format's text is held to the same limit as the styles' own: the XLS records
  // have no room for more, and a save would otherwise cut it to a different format.
  const std::string code(256, '0');
  struct Case {
    const char* where;
    std::string xml;
    std::function<UString(const TWorkbookFormats&)> kept;
  };
  const Case cases[] = {
      {"numFmts",
       R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode=")" + code +
           R"("/></numFmts></styleSheet>)",
       [](const TWorkbookFormats& f) { return f.Formats.Format(164); }},
      {"dxf",
       R"(<styleSheet><dxfs count="1"><dxf><numFmt numFmtId="170" formatCode=")" + code +
           R"("/></dxf></dxfs></styleSheet>)",
       [](const TWorkbookFormats& f) {
         // If no dxf was read, an empty string makes the size check fail instead of indexing an
         // empty vector.
         return f.XlsxDxfs.empty() ? UString() : f.XlsxDxfs[0].NumFmtCode;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TXlsxStylesKept kept;
    EXPECT_EQ(XlsCode([&] {
                // The formats live inside the lambda, so what the failed read left behind is
                // dropped and the recovering read below starts from fresh tables.
                TWorkbookFormats f;
                ReadStylesXml(c.xml, f, kept);
              }),
              81);
    TWorkbookFormats f;
    ReadStylesXml(c.xml, f, kept, true);
    EXPECT_EQ(c.kept(f).size(), 256u) << "recovery keeps the text as read";
  }
  // The longest text the records hold passes either way.
  TWorkbookFormats f;
  TXlsxStylesKept kept;
  ReadStylesXml(R"(<styleSheet><dxfs><dxf><numFmt numFmtId="170" formatCode=")" +
                    std::string(255, '0') + R"("/></dxf></dxfs></styleSheet>)",
                f, kept);
  ASSERT_EQ(f.XlsxDxfs.size(), 1u);
  EXPECT_EQ(f.XlsxDxfs[0].NumFmtCode.size(), 255u);
}

TEST(XlsxStylesReader, DamagedPartsFailCleanly) {
  // The cases are an index that is no number, a flag that is no boolean, and end tags that cross.
  const char* const cases[] = {
      R"(<styleSheet><cellXfs><xf fontId="x"/></cellXfs></styleSheet>)",
      R"(<styleSheet><cellXfs><xf applyFont="maybe"/></cellXfs></styleSheet>)",
      R"(<styleSheet><fonts><font><b/></fonts></font></styleSheet>)",
  };
  for (const char* xml : cases) {
    SCOPED_TRACE(xml);
    TWorkbookFormats f;
    TXlsxStylesKept kept;
    EXPECT_ANY_THROW(ReadStylesXml(xml, f, kept));
  }
  // Other roots are skipped.
  TWorkbookFormats f;
  TXlsxStylesKept kept;
  ReadStylesXml("<other><fonts><font/></fonts></other>", f, kept);
  EXPECT_EQ(f.Fonts.Get_Count(), 0);
}

// A small part can declare millions of entries in any list. Each list takes as many as the model
// holds and refuses one more with the engine's message, so the read stops before it costs more;
// the count is the list's, however many elements it is spread over. (The cell formats' own limit
// is pinned by the record loader's tests.)
TEST(XlsxStylesReader, ListsLongerThanTheModelHoldsAreRefused) {
  constexpr int32_t kMost = 65535;
  using TCount = std::function<size_t(const TWorkbookFormats&)>;
  // Each row is run twice: with `most` entries, which must all be taken, and with one more, which
  // must raise `refused`.
  const struct {
    const char* list;
    const char* entry;  // one entry; "%d" stands for its position
    TCount count;
    int32_t most;     // entries the list takes
    int32_t refused;  // the message one more raises
  } cases[] = {
      {"fonts", "<font/>", [](const auto& f) { return size_t(f.Fonts.Get_Count()); }, kMost, 1},
      {"fills", "<fill/>", [](const auto& f) { return size_t(f.Fills.Get_Count()); }, kMost, 1},
      {"borders", "<border/>", [](const auto& f) { return size_t(f.Borders.Get_Count()); }, kMost,
       1},
      {"cellStyles", R"(<cellStyle name="S%d" xfId="0"/>)",
       [](const auto& f) { return size_t(f.Styles.Get_Count()); }, kMost, 1},
      {"dxfs", "<dxf/>", [](const auto& f) { return f.XlsxDxfs.size(); }, kMost, 1},
      // Format ids are 16-bit: 0 to 65535 all fit, the next id is refused.
      {"numFmts", R"(<numFmt numFmtId="%d" formatCode="0"/>)",
       [](const auto& f) { return size_t(f.Formats.Get_Count()); }, kMost + 1, 82},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string entry = c.entry;
    const size_t at = entry.find("%d");
    // Makes the entry for position `i` by putting the number in place of the two characters "%d".
    // Position 7 of cellStyles gives the name S7. Entries without the mark are returned unchanged.
    // Names and format ids thus differ from entry to entry, so none lands on an earlier one.
    auto entryAt = [&](int32_t i) {
      return at == std::string::npos
                 ? entry
                 : entry.substr(0, at) + std::to_string(i) + entry.substr(at + 2);
    };
    std::string entries;
    for (int32_t i = 0; i < c.most; ++i) entries += entryAt(i);
    const std::string open = std::string("<styleSheet><") + c.list + ">";
    const std::string close = std::string("</") + c.list + "></styleSheet>";
    TXlsxStylesKept kept;
    TWorkbookFormats whole;
    ReadStylesXml(open + entries + close, whole, kept);
    EXPECT_EQ(c.count(whole), size_t(c.most));

    // Stays -1 if the read does not throw, so a list that grows past its limit fails the
    // comparison below. `XlsCode` is not used because the message is needed as well.
    int32_t code = -1;
    std::string message;
    try {
      TWorkbookFormats f;
      // The extra entry takes position `most`, the first one past the list just accepted. For
      // numFmts that is id 65536, which no longer fits 16 bits.
      ReadStylesXml(open + entries + entryAt(c.most) + close, f, kept);
    } catch (const EVivuZedXlsAdapterException& e) {
      code = e.ErrorCode();
      message = e.what();
    }
    EXPECT_EQ(code, c.refused);
    // The lists refused with code 1 name both the count reached and the maximum in the message;
    // numFmts is refused for its id, with another code.
    if (c.refused == 1)
      EXPECT_NE(message.find("65536 out of a maximum of 65535"), std::string::npos);
  }
  // A second list element adds to the first.
  const std::string half = "<fonts>" + [] {
    std::string fonts;
    // Each half holds 65535 / 2 + 1 = 32768 fonts, well within the limit. Two halves make 65536,
    // one too many, so the read fails only if the count runs on across both elements.
    for (int32_t i = 0; i < kMost / 2 + 1; ++i) fonts += "<font/>";
    return fonts;
  }() + "</fonts>";
  TXlsxStylesKept kept;
  EXPECT_EQ(XlsCode([&] {
              TWorkbookFormats f;
              ReadStylesXml("<styleSheet>" + half + half + "</styleSheet>", f, kept);
            }),
            1);
}

// The cell XFs of every corpus package as python3-openpyxl reads them: number-format id and
// string (the stored ones; built-in strings follow the culture), font name, size, bold, italic.
const char* const kOpenpyxlScript = R"(
import glob, os, sys, zipfile
from openpyxl.styles.stylesheet import Stylesheet
from openpyxl.xml.functions import fromstring
for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.xlsx'))):
    try:
        z = zipfile.ZipFile(path)
        name = [n for n in z.namelist() if n.lower().endswith('styles.xml')]
        if not name:
            continue
        ss = Stylesheet.from_tree(fromstring(z.read(name[0])))
    except Exception as e:
        print('SKIP\t' + path)
        continue
    custom = {n.numFmtId: n.formatCode for n in ss.numFmts.numFmt}
    for i, xf in enumerate(ss.cellXfs.xf):
        font = ss.fonts[xf.fontId]
        print('\t'.join([path, str(i), str(xf.numFmtId), custom.get(xf.numFmtId, ''),
                         font.name or '', str(font.sz), str(bool(font.b)), str(bool(font.i))]))
)";

TEST(XlsxStylesReader, CorpusCellXFsAgreeWithOpenpyxl) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto dir = testing_paths::CorpusDir() / "workbooks";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no workbooks/ folder in the corpus";
  const std::string out = testing_paths::RunPython(python, kOpenpyxlScript, {dir.string()});

  std::istringstream lines(out);
  std::string line;
  // The script prints all rows of one package together, so a package is loaded when the path
  // changes and its tables serve the rows that follow.
  std::string openFile;
  auto formats = std::make_unique<TWorkbookFormats>();
  size_t compared = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    // Splitting keeps empty fields in the middle, such as a missing format code or font name. A
    // trailing empty field would be lost, but the last one is a printed boolean and so has text.
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    // Packages that openpyxl could not read come as SKIP rows and are left out of the comparison.
    if (f.size() < 2 || f[0] == "SKIP") continue;
    ASSERT_EQ(f.size(), 8u) << line;
    SCOPED_TRACE(f[0] + " cell XF " + f[1]);
    if (f[0] != openFile) {
      openFile = f[0];
      formats = std::make_unique<TWorkbookFormats>();
      rtl::TFileStream stream(openFile, rtl::TFileStream::Mode::Read);
      bool strict = false;
      TOpenXmlReader r(stream, false, rtl::FromUtf8(openFile), {}, false, true, strict);
      // The reader has to stand on the styles part before `ReadStyles` is called. Recovery is off,
      // so an overlong format in a corpus file fails the test.
      r.SelectStyles();
      TXlsxStylesKept kept;
      TXlsxStylesReader::ReadStyles(r, *formats, kept, false, u"");
    }
    const int32_t index = std::stoi(f[1]);
    ASSERT_LT(index, formats->CellXFs.Get_Count());
    const TXFRecord& xf = *formats->CellXFs.Get_Item(index);
    EXPECT_EQ(xf.Get_FormatIndex(), std::stoi(f[2]));
    // The script leaves this field empty for ids the file does not store, such as built-in ones,
    // and then the id alone is compared.
    if (!f[3].empty()) {
      EXPECT_EQ(rtl::ToUtf8(formats->Formats.Format(xf.Get_FormatIndex())), f[3]);
    }
    // The XF holds a model index, and `GetFont` takes the same numbering, so the gap at 4 needs no
    // correction here.
    const TVzFont font = formats->Fonts.GetFont(xf.Get_FontIndex());
    // A font without a name element keeps the default font's name here.
    if (!f[4].empty()) {
      EXPECT_EQ(rtl::ToUtf8(font.Name), f[4]);
    }
    // Python prints None for a font without a size; otherwise the twentieths are turned back into
    // points, 180 / 20.0 = 9.0.
    if (f[5] != "None") {
      EXPECT_DOUBLE_EQ(font.Size20 / 20.0, std::stod(f[5]));
    }
    EXPECT_EQ(font.Style.Has(TVzFontStyle::Bold), f[6] == "True");
    EXPECT_EQ(font.Style.Has(TVzFontStyle::Italic), f[7] == "True");
    ++compared;
  }
  // Guards against an empty pass, where every package was skipped or the script printed nothing.
  EXPECT_GT(compared, 0u);
}

}  // namespace
