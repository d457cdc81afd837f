// The rich text of a package's comments saved as XLS: each run keeps its own font in the note's
// text record, and a run without properties is in the box's default font rather than in the font
// of the run before it. Our engine reads the runs back, olefile reads the text record's run bytes
// and LibreOffice (where installed) shows which part of each comment is bold.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsComment.h"

namespace package_comment_runs_test {

namespace fs = std::filesystem;
using namespace xlsxtest;

// One comment's text as the package holds it and what each stretch of it is written in: the
// stretches in order, each "B" (bold), "I" (italic) or "0" (the default font) and its text.
struct TRunCase {
  const char* Name;
  std::string TextXml;
  std::string Shown;
};

const std::vector<TRunCase> kRunCases = {
    {"formatted then plain",
     R"(<r><rPr><b/></rPr><t>Ann:</t></r><r><t xml:space="preserve"> note text</t></r>)",
     "B'Ann:' 0' note text'"},
    {"plain then formatted",
     R"(<r><t xml:space="preserve">Plain </t></r><r><rPr><b/></rPr><t>bold</t></r>)",
     "0'Plain ' B'bold'"},
    {"all plain", R"(<r><t>one</t></r><r><t xml:space="preserve"> two</t></r>)", "0'one two'"},
    {"plain between formatted",
     R"(<r><rPr><b/></rPr><t>A</t></r><r><t>b</t></r><r><rPr><i/></rPr><t>C</t></r>)",
     "B'A' 0'b' I'C'"},
    {"text before the runs", R"(<t>lead </t><r><rPr><b/></rPr><t>bold</t></r><r><t> tail</t></r>)",
     "0'lead ' B'bold' 0' tail'"},
    {"empty formatted run before plain",
     R"(<r><rPr><b/></rPr><t>B</t></r><r><rPr><i/></rPr><t></t></r><r><t>x</t></r>)", "B'B' 0'x'"},
};

// A package of one sheet whose cells A1, A2... have the comments of kRunCases in order.
std::vector<uint8_t> CommentRunsPackage() {
  std::string list;
  for (size_t i = 0; i < kRunCases.size(); ++i)
    list += R"(<comment ref="A)" + std::to_string(i + 1) + R"(" authorId="0"><text>)" +
            kRunCases[i].TextXml + "</text></comment>";
  const std::string comments = kDecl + R"(<comments xmlns=")" + kMain +
                               R"("><authors><author>Ann</author></authors><commentList>)" + list +
                               "</commentList></comments>";
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("styles"), "styles.xml"),
                 {{"styles.xml", StylesPart("")},
                  {"worksheets/sheet1.xml",
                   Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)")},
                  {"worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId1", RelType("comments"), "../comments1.xml"))},
                  {"comments1.xml", comments}});
}

// The stretches of `text` in the fonts `fontAt` gives each character, as TRunCase shows them.
template <typename FontAt>
std::string Stretches(const std::string& text, FontAt fontAt) {
  std::string shown;
  std::string last;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string font = fontAt(i);
    if (i == 0 || font != last) shown += (i == 0 ? "" : "' ") + font + "'";
    shown += text[i];
    last = font;
  }
  return shown.empty() ? shown : shown + "'";
}

// Each comment of the first sheet by row, as our engine reads its runs back.
std::map<int32_t, std::string> EngineComments(TXlsFile& file) {
  std::map<int32_t, std::string> shown;
  const TFontRecordList& fonts = file.Get_Workbook().Get_Globals().Formats.Fonts;
  const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  for (const TCommentInfo& c : TCommentReader::ReadAll(sheet)) {
    shown[c.Row] = Stretches(rtl::ToUtf8(c.Text), [&](size_t at) {
      int32_t index = 0;  // text before the first run is in the default font
      for (const TCommentRun& run : c.Runs)
        if (static_cast<size_t>(run.FirstChar) <= at) index = run.FontIndex;
      if (index == 0) return std::string("0");
      const TVzFont font = fonts.GetFont(index);
      return std::string(font.Style.Has(TVzFontStyle::Bold) ? "B" : "") +
             (font.Style.Has(TVzFontStyle::Italic) ? "I" : "");
    });
  }
  return shown;
}

// Each note text record of the Workbook stream, read from its bytes: its text (short texts of
// one-byte characters take one piece), then its stretches as TRunCase shows them, with "F" for
// any font but font 0.
constexpr const char* kTextRecordRuns = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, text, waiting = 0, None, False
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    at += 4 + size
    if rid == 0x01B6:
        waiting, text = True, None
    elif rid == 0x003C and waiting and text is None:
        text = body[1:].decode('latin-1')
    elif rid == 0x003C and waiting:
        runs = [struct.unpack_from('<HH', body, i) for i in range(0, len(body), 8)]
        parts, last = [], None
        for i, ch in enumerate(text):
            font = [f for first, f in runs if first <= i][-1]
            tag = '0' if font == 0 else 'F'
            if tag != last:
                parts.append([tag, ''])
                last = tag
            parts[-1][1] += ch
        print(text + '|' + ' '.join("%s'%s'" % (t, s) for t, s in parts))
        waiting = False
    else:
        waiting = False
)PY";

// The XLS copy's note texts keep each run's font: our engine reads the stretches back as the
// package states them (and again after another XLS save), and the text records' run bytes name
// font 0 where a plain run starts.
TEST(XlsFilePackageCommentRuns, PlainRunsKeepTheDefaultFontInTheXlsCopy) {
  TXlsFile file;
  file_streams::Open(file, CommentRunsPackage());
  const std::vector<uint8_t> xls = file_streams::SaveAs(file, TFileFormats::Xls);
  TXlsFile copy;
  file_streams::Open(copy, xls);
  const std::map<int32_t, std::string> shown = EngineComments(copy);
  ASSERT_EQ(shown.size(), kRunCases.size());
  for (size_t i = 0; i < kRunCases.size(); ++i)
    EXPECT_EQ(shown.at(static_cast<int32_t>(i)), kRunCases[i].Shown) << kRunCases[i].Name;
  TXlsFile again;
  file_streams::Open(again, file_streams::SaveAs(copy, TFileFormats::Xls));
  EXPECT_EQ(EngineComments(again), shown);

  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed: run bytes not checked";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_comment_runs", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(xls);
  const std::string records = testing_paths::RunPython(python, kTextRecordRuns, {path.string()});
  fs::remove(path);
  for (const TRunCase& c : kRunCases) {
    // The stretches with B and I both as F, and the whole text.
    std::string text, bytes;
    for (size_t at = 0; at < c.Shown.size();) {
      const size_t open = c.Shown.find('\'', at), close = c.Shown.find('\'', open + 1);
      const std::string tag = c.Shown.substr(at, open - at);
      const std::string piece = c.Shown.substr(open + 1, close - open - 1);
      bytes += (bytes.empty() ? "" : " ") + std::string(tag == "0" ? "0" : "F") + "'" + piece + "'";
      text += piece;
      at = close + 2;
    }
    EXPECT_NE(records.find(text + "|" + bytes + "\n"), std::string::npos) << c.Name << "\n"
                                                                          << records;
  }
}

// What LibreOffice shows of each comment of the first sheet, converted to ODS: its stretches as
// TRunCase shows them, from the text properties of each span's style ("B" bold, "I" italic, "0"
// neither).
constexpr const char* kLibreOfficeCommentStretches = R"PY(
import xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
X = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'
O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
S = '{urn:oasis:names:tc:opendocument:xmlns:style:1.0}'
F = '{urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0}'
if not os.path.exists(converted):
    print('not converted')
else:
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    looks = {}
    for style in root.iter(S + 'style'):
        props = style.find(S + 'text-properties')
        if props is not None:
            looks[style.get(S + 'name')] = (
                ('B' if props.get(F + 'font-weight') == 'bold' else '') +
                ('I' if props.get(F + 'font-style') == 'italic' else ''))
    sheet = next(root.iter(T + 'table'))
    for note in sheet.iter(O + 'annotation'):
        parts = []
        def add(tag, text):
            if not text:
                return
            if parts and parts[-1][0] == tag:
                parts[-1][1] += text
            else:
                parts.append([tag, text])
        for p in note.iter(X + 'p'):
            add('0', p.text)
            for child in p:
                add(looks.get(child.get(X + 'style-name'), '') or '0', ''.join(child.itertext()))
                add('0', child.tail)
        print(' '.join("%s'%s'" % (t, s) for t, s in parts))
)PY";

// LibreOffice opens the XLS copy and shows each comment bold only where the package made it bold.
TEST(XlsFilePackageCommentRuns, LibreOfficeShowsThePlainRunsOfTheXlsCopyPlain) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile file;
  file_streams::Open(file, CommentRunsPackage());
  const fs::path path = testing_paths::UniqueTempPath("quorvex_comment_runs_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create)
      .Write(file_streams::SaveAs(file, TFileFormats::Xls));
  const std::string shown = testing_paths::RunPython(
      python, testing_paths::LibreOfficeConvertScript("ods", kLibreOfficeCommentStretches),
      {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  std::string expected;
  for (const TRunCase& c : kRunCases) expected += c.Shown + "\n";
  EXPECT_EQ(shown, expected);
}

}  // namespace package_comment_runs_test
