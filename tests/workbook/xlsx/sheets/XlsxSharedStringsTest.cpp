// The shared-strings part: strings read into the workbook's table (plain, rich, empty, escaped,
// white space kept), written back and read again, and real packages checked against openpyxl.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"

namespace {

// Checks that strings pass between shared-strings XML and a TSST unchanged, in both directions.
// ReadPart and WritePart work on the bare XML of the part, while WritePackage and ReadPackage go
// through a whole zip package with its relationships. Resolve turns load-time indexes into text
// and run starts that can be compared in one step. Later tests hand a written package to openpyxl
// and compare the tables of real workbooks with what openpyxl reads. A table and the workbook it
// was filled with are passed together, because rich-text runs are resolved through the workbook.
const TOpenXmlNamespaces& Transitional() { return TOpenXmlNamespaces::GetNamespaces(false); }

// One string as the table holds it: text and the first character of each run.
struct TReadString {
  UString Text;
  // Fonts are not kept here, so comparing two of these checks only where runs begin; the
  // round-trip test compares fonts itself.
  std::vector<int32_t> RunStarts;
  bool operator==(const TReadString&) const = default;
};

// Lets gtest print a mismatch readably: text "ab" with a run at 0 gives "ab" runs 0, the text in
// quotes.
std::ostream& operator<<(std::ostream& os, const TReadString& s) {
  os << '"' << rtl::ToUtf8(s.Text) << "\" runs";
  for (int32_t r : s.RunStarts) os << ' ' << r;
  return os;
}

// Every load-time index of the table, resolved.
std::vector<TReadString> Resolve(TSST& sst, const TFakeExcelFile& wb, size_t count) {
  std::vector<TReadString> out;
  for (size_t i = 0; i < count; ++i) {
    // Indexes follow the order of the strings in the file. Two of them can give the same entry,
    // since equal strings are stored once.
    const TSSTEntry* e = sst.AttachToSST(static_cast<int64_t>(i));
    TReadString s{e->Value.Value, {}};
    for (const TRTFRun& run : TRTFRun_ToRTFRunArray(wb, e->Value.RichTextRuns))
      s.RunStarts.push_back(run.FirstChar);
    out.push_back(std::move(s));
  }
  return out;
}

// Reads a shared-strings document given as XML into `sst`.
void ReadPart(const std::string& xml, TSST& sst, TFakeExcelFile& wb) {
  rtl::TMemoryStream stream(std::vector<uint8_t>(xml.begin(), xml.end()));
  auto reader = TOpenXmlReader::CreateFromSimpleStream(stream, false);
  while (reader->NextTag()) {
    // NextTag stops at end tags too, and these have nothing to read.
    if (reader->AtEndElement()) continue;
    // Only the local name is compared, so a prefixed root such as p:sst is read the same way.
    if (reader->RecordLocalName() == u"sst")
      TXlsxSharedStrings::ReadActualSST(*reader, sst, wb);
    else
      reader->FinishTagAndIgnoreChildren();
  }
}

// The XML WriteActualSST gives for the table.
std::string WritePart(TSST& sst, const TFakeExcelFile& wb) {
  rtl::TMemoryStream out;
  {
    // With no package stream the writer sends a single part straight to `out`. The inner scope
    // ends the writer's life before the bytes are taken.
    TOpenXmlWriter w(nullptr, false, Transitional());
    w.CreatePart(out, false);
    TXlsxSharedStrings::WriteActualSST(w, sst, wb);
    w.Flush();
  }
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// A package of a bare workbook part and the table's shared-strings part.
std::vector<uint8_t> WritePackage(TSST& sst, const TFakeExcelFile& wb) {
  rtl::TMemoryStream out;
  {
    const TOpenXmlNamespaces& ns = Transitional();
    TOpenXmlWriter w(&out, true, ns);
    // The workbook part comes first because WriteSST hangs its relationship on the part being
    // written, giving xl/_rels/workbook.xml.rels.
    w.CreatePart(u"/xl/workbook.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    w.CreateRelationshipFromUri(u"", ns.OfficeDocumentRel, 1);
    w.WriteStartDocument(u"workbook", true);
    w.WriteEndDocument();
    // The 3 becomes the relationship id rId3, which the openpyxl test looks for.
    TXlsxSharedStrings::WriteSST(w, sst, wb, 3);
    // The zip is complete only after Close, so the bytes are copied out below this scope.
    w.Close();
  }
  return out.Bytes();
}

// The table of a package, read as the workbook load does.
void ReadPackage(const std::vector<uint8_t>& bytes, TSST& sst, TFakeExcelFile& wb) {
  rtl::TMemoryStream in(bytes);
  bool strict = false;
  TOpenXmlReader reader(in, false, u"book.xlsx", {}, true, true, strict);
  // ReadSST is given no part name: it has to find the strings through the package itself, which
  // also tests the relationships WritePackage makes.
  TXlsxSharedStrings::ReadSST(reader, sst, wb);
}

// Walks the bytes one encoded character at a time. It exists mainly to catch a lone surrogate
// written raw, which a lenient decoder could let through.
bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the number of bytes that follow: 0xxxxxxx none, 110xxxxx one,
    // 1110xxxx two, 11110xxx three. The 9 marks a byte that cannot start a character, such as a
    // stray 10xxxxxx.
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    // The last following byte, at i + extra, must lie inside the string. For a single byte the
    // added 1 makes this part of the test always false.
    if (extra == 9 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) return false;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes.
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Surrogates are not characters in UTF-8. The bytes ED A0 80, for instance, give 0xD, then
    // 0x360, then 0xD800, and are refused here.
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += extra + 1;
  }
  return true;
}

constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";

TEST(XlsxSharedStrings, ReadsEachStringAtItsIndex) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<TReadString> expected;
  };
  // In the runs case, "ab" has no rPr and adds no run, "cd" starts one at 2 and " e" one at 4,
  // hence {2, 4}. In the escapes case, _x005F_ gives "_" and the "x0041_" after it stays text, as
  // decoding is done once. In the last case Ŵ is U+0174 and ų is U+0173, whose low bytes are those
  // of "t" and "s", so a comparison of single bytes would take them for known names.
  const std::vector<Case> cases = {
      {"empty entries keep their index",
       "<si><t>a</t></si><si/><si><t/></si><si><t></t></si><si><t>b</t></si>",
       {{u"a", {}}, {u"", {}}, {u"", {}}, {u"", {}}, {u"b", {}}}},
      {"entities, character references and escapes",
       "<si><t>&amp;&lt;&gt;&quot;&apos;&#x41;&#66;</t></si>"
       "<si><t>a_x000D_b_x0009_c_x005F_x0041_ _xZZ_</t></si>",
       {{u"&<>\"'AB", {}}, {u"a\rb\tc_x0041_ _xZZ_", {}}}},
      {"white space and line ends are kept",
       "<si><t xml:space=\"preserve\">  two  </t></si><si><t>  lead</t></si>"
       "<si><t>a\r\nb</t></si>",
       {{u"  two  ", {}}, {u"  lead", {}}, {u"a\nb", {}}}},
      {"CDATA text", "<si><t><![CDATA[<b>&x]]></t></si>", {{u"<b>&x", {}}}},
      {"each string starts afresh after a longer or a rich one",
       "<si><t>a longer text</t></si><si><t>ab</t></si>"
       "<si><r><rPr><b/></rPr><t>xy</t></r></si><si><t>z</t></si><si/>",
       {{u"a longer text", {}}, {u"ab", {}}, {u"xy", {0}}, {u"z", {}}, {u"", {}}}},
      {"runs: one without rPr starts no run; phonetic text is dropped",
       "<si><r><t>ab</t></r><r><rPr><b/><sz val=\"11\"/></rPr><t>cd</t></r>"
       "<r><rPr><i/></rPr><t xml:space=\"preserve\"> e</t></r>"
       "<rPh sb=\"0\" eb=\"1\"><t>PH</t></rPh><phoneticPr fontId=\"1\"/></si>",
       {{u"abcd e", {2, 4}}}},
      {"namespaced rich text",
       "<x:si xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<x:r><x:rPr><x:b/></x:rPr><x:t>bold</x:t></x:r><x:r><x:t> plain</x:t></x:r></x:si>",
       {{u"bold plain", {0}}}},
      {"names sharing only the low bytes of listed ones are not taken for them",
       "<si><t>a</t><Ŵ>x</Ŵ><r><Ŵ>y</Ŵ></r></si><ųi><t>b</t></ųi><si><t>c</t></si>",
       {{u"a", {}}, {u"c", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeExcelFile wb;
    TSST sst;
    ReadPart(kHead + c.body + "</sst>", sst, wb);
    EXPECT_EQ(Resolve(sst, wb, c.expected.size()), c.expected);
    // The index just past the end must throw; otherwise a string too many, such as one read from
    // the ųi element, would go unnoticed.
    EXPECT_THROW(sst.AttachToSST(static_cast<int64_t>(c.expected.size())),
                 EVivuZedXlsAdapterException);
  }
}

TEST(XlsxSharedStrings, StrictRootEqualStringsAndKeptExtensions) {
  TFakeExcelFile wb;
  TSST sst;
  ReadPart(
      "<p:sst xmlns:p=\"http://purl.oclc.org/ooxml/spreadsheetml/main\" count=\"9\">"
      "<p:si><p:t>same</p:t></p:si><p:si><p:t>same</p:t></p:si>"
      "<p:extLst><p:ext uri=\"{X}\"><q/></p:ext></p:extLst></p:sst>",
      sst, wb);
  // Both strings are "same", so one entry is stored although two indexes lead to it. The count="9"
  // of the root matches neither number and must not matter.
  EXPECT_EQ(sst.Get_Count(), 1);
  EXPECT_EQ(sst.AttachToSST(0), sst.AttachToSST(1));
  ASSERT_NE(sst.Get_FutureStorage(), nullptr);
  EXPECT_EQ(sst.Get_FutureStorage()->Get_Count(), 1);
  // The extension survives reading and comes out again when the table is written.
  EXPECT_NE(WritePart(sst, wb).find("uri=\"{X}\""), std::string::npos);
}

TEST(XlsxSharedStrings, WrittenStringsReadBackTheSame) {
  TFakeExcelFile wb;
  TVzFont bold = TVzFont::Create();
  bold.Style = bold.Style.With(TVzFontStyle::Bold);
  TVzFont other = TVzFont::Create();
  other.Name = u"Calibri";
  other.Size20 = 240;
  other.Underline = TVzUnderline::Double;
  struct Case {
    UString text;
    std::vector<TRTFRun> runs;
  };
  // The texts all differ, so case i gets index i when read back. The string with an embedded NUL
  // needs its length, 31, given, or it would end at the NUL. Written plainly, its "_xD800"
  // followed by "_x0000_" would contain "_xD800_" and be decoded as a surrogate.
  const std::vector<Case> cases = {
      {u"plain", {}},
      {u"  lead and trail  ", {}},
      {u"a  b", {}},
      {u"&<>\"' _x0041_ _x", {}},
      {u"cr\r lf\n tab\t nul\x01", {}},
      {UString(u"lone high \xD800 x"), {}},
      {UString(u"lone low \xDC01"), {}},
      {UString(u"\xDBFF"), {}},
      {UString(u"pair \xD83D\xDE00 ok"), {}},
      // "_x" and four digits before a character written as an escape: the escape's "_" must
      // not close a false one.
      {std::u16string(u"_xD800\0 _x0041\x01 _xabcd\xDC00 _x0041\xFFFE", 31), {}},
      {u"\u65E5\u672C\u8A9E \u0430\u0431\u0432", {}},
      {u"rich from 0", {TRTFRun::Create(0, bold), TRTFRun::Create(5, other)}},
      {u"rich later  ", {TRTFRun::Create(4, bold)}},
  };
  TSST sst;
  for (const Case& c : cases) sst.AddString(&wb, c.text, c.runs);
  sst.AddString(&wb, u"plain", {});  // a second reference to one entry

  const std::string xml = WritePart(sst, wb);
  // A lone surrogate has no UTF-8 form, so it has to leave as an escape.
  EXPECT_TRUE(IsValidUtf8(xml));
  // The 13 cases and the second "plain" make 14 references to 13 entries.
  EXPECT_NE(xml.find("count=\"14\" uniqueCount=\"13\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("_xD800_"), std::string::npos);

  // A fresh workbook and table, so that what is found there can only have come from the package.
  TFakeExcelFile wb2;
  TSST back;
  ReadPackage(WritePackage(sst, wb), back, wb2);
  const std::vector<TReadString> got = Resolve(back, wb2, cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Text, cases[i].text);
    const TSSTEntry* e = back.AttachToSST(static_cast<int64_t>(i));
    const std::vector<TRTFRun> runs = TRTFRun_ToRTFRunArray(wb2, e->Value.RichTextRuns);
    // Stops the test on a mismatch, because the loop below indexes both arrays by the same k.
    ASSERT_EQ(runs.size(), cases[i].runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k].FirstChar, cases[i].runs[k].FirstChar);
      EXPECT_EQ(runs[k].Font, cases[i].runs[k].Font) << "run " << k;
    }
  }
}

// The runs of a rich text as the writer gives them: each `r` as its font's marks ("b" bold, "u"
// underlined, "-" neither) and its text.
std::vector<std::string> WrittenRuns(UStringView text, const std::vector<TRTFRun>& runs) {
  rtl::TMemoryStream out;
  {
    TOpenXmlWriter w(nullptr, false, Transitional());
    w.CreatePart(out, false);
    // The `si` root makes the fragment a document of its own that the parser can take.
    w.WriteStartDocument(u"si", true);
    TXlsxRichStringWriter::WriteRichOrPlainText(w, text, runs);
    w.WriteEndDocument();
    w.Flush();
  }
  const saved_package::TNode si =
      saved_package::Parse(std::string(out.Bytes().begin(), out.Bytes().end()));
  std::vector<std::string> got;
  for (const saved_package::TNode* r : si.All("r")) {
    std::string marks;
    if (r->Has("rPr")) {
      if (r->Kid("rPr").Has("b")) marks += "b";
      if (r->Kid("rPr").Has("u")) marks += "u";
    }
    got.push_back((marks.empty() ? "-" : marks) + ":" + r->Kid("t").Text);
  }
  return got;
}

// Runs that start at one character: the earlier covers nothing and the text takes the later's
// font; runs out of order are passed over.
TEST(XlsxSharedStrings, OfRunsStartingAtOneCharacterTheLaterGivesTheFont) {
  TVzFont bold = TVzFont::Create();
  bold.Style = bold.Style.With(TVzFontStyle::Bold);
  TVzFont underlined = TVzFont::Create();
  underlined.Underline = TVzUnderline::Single;
  struct Case {
    std::vector<TRTFRun> runs;
    std::vector<std::string> written;
  };
  // Character 5 is the "s" of "start". In the third case no run covers 0 to 4, so "same " is
  // written without a font. In the last, the run at 2 comes after the one at 5 and is dropped, so
  // it does not underline anything.
  const std::vector<Case> cases = {
      {{TRTFRun::Create(0, bold), TRTFRun::Create(0, underlined)}, {"u:same start"}},
      {{TRTFRun::Create(0, bold), TRTFRun::Create(5, bold), TRTFRun::Create(5, underlined)},
       {"b:same ", "u:start"}},
      {{TRTFRun::Create(5, underlined), TRTFRun::Create(5, bold)}, {"-:same ", "b:start"}},
      {{TRTFRun::Create(5, bold), TRTFRun::Create(2, underlined)}, {"-:same ", "b:start"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(WrittenRuns(u"same start", cases[i].runs), cases[i].written);
  }
}

TEST(XlsxSharedStrings, LengthLimitAndEmptyTable) {
  TFakeExcelFile wb;
  {
    TSST sst;
    // 32767 characters is the longest text that is written.
    sst.AddString(&wb, UString(32767, u'x'), {});
    EXPECT_NE(WritePart(sst, wb).find("<si><t>xxx"), std::string::npos);
    // The table itself accepts the longer string; the limit is applied when the table is written.
    sst.AddString(&wb, UString(32768, u'y'), {});
    try {
      WritePart(sst, wb);
      ADD_FAILURE() << "a text of 32768 characters was written";
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 62);
    }
  }
  rtl::TMemoryStream package;
  {
    TOpenXmlWriter w(&package, true, Transitional());
    TSST empty;
    // An empty table makes no part at all, so the writer still has no current part afterwards.
    TXlsxSharedStrings::WriteSST(w, empty, wb, 1);
    EXPECT_TRUE(w.Get_CurrentUri().empty());
    w.Close();
  }
}

// A package holding only the shared-strings part and its relationship, checked by openpyxl's own
// string-table reader and by a plain XML parser.
TEST(XlsxSharedStrings, WrittenPartOpensInOpenpyxl) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
  TFakeExcelFile wb;
  TSST sst;
  sst.AddString(&wb, u"a & b < c", {});
  sst.AddString(&wb, u"  spaced  ", {});
  sst.AddString(&wb, UString(u"lone \xD800"), {});
  TVzFont bold = TVzFont::Create();
  bold.Style = bold.Style.With(TVzFontStyle::Bold);
  sst.AddString(&wb, u"xy bold", std::vector<TRTFRun>{TRTFRun::Create(3, bold)});
  const auto path = testing_paths::UniqueTempPath("quorvex_sst", ".zip");
  {
    const std::vector<uint8_t> package = WritePackage(sst, wb);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));
  }
  // parseString raises on XML that is not well formed, and the output then lacks the expected
  // lines.
  const std::string script =
      "import sys, zipfile, xml.dom.minidom\n"
      "from openpyxl.reader.strings import read_string_table\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "xml.dom.minidom.parseString(z.read('xl/sharedStrings.xml'))\n"
      "rels = z.read('xl/_rels/workbook.xml.rels').decode()\n"
      "print('rel' if 'rId3' in rels and 'sharedStrings.xml' in rels else 'norel')\n"
      "for s in read_string_table(z.open('xl/sharedStrings.xml')): print(repr(str(s)))\n";
  const std::string got = testing_paths::RunPython(python, script, {path.string()});
  std::filesystem::remove(path);
  // openpyxl leaves _xHHHH_ escapes undecoded, so the lone surrogate shows up as its escape.
  EXPECT_EQ(got, "rel\n'a & b < c'\n'  spaced  '\n'lone _xD800_'\n'xy bold'\n");
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Two lower-case digits for each byte, high half first, to match Python's hex(): 0xD8 gives "d8".
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because a negative char shifted right would index before the digits.
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Every corpus package's string table, as read here and as openpyxl reads it. openpyxl keeps
// _xHHHH_ escapes as written where we decode them, so its side is decoded alike first.
TEST(XlsxSharedStrings, CorpusTablesAgreeWithOpenpyxl) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
  const auto dir = testing_paths::CorpusDir() / "workbooks";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no workbooks/ folder in the corpus";
  // One interpreter for every file: a line "#name" and then the strings of that file.
  const std::string script =
      "import sys, os, zipfile, re\n"
      "from openpyxl.reader.strings import read_string_table\n"
      "unesc = lambda s: re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), s)\n"
      "for f in sorted(os.listdir(sys.argv[1])):\n"
      "  if not f.endswith('.xlsx'): continue\n"
      "  try:\n"
      "    z = zipfile.ZipFile(os.path.join(sys.argv[1], f))\n"
      "    name = next(n for n in z.namelist() if n.lower() == 'xl/sharedstrings.xml')\n"
      "    table = read_string_table(z.open(name))\n"
      "  except Exception: continue\n"
      "  print('#' + f)\n"
      "  for s in table: print(unesc(str(s)).encode('utf-16-le', 'surrogatepass').hex())\n";
  std::map<std::string, std::string> theirs;
  {
    std::istringstream lines(testing_paths::RunPython(python, script, {dir.string()}));
    std::string line, current;
    while (std::getline(lines, line)) {
      // Hex digits never include "#", so a name line cannot be mistaken for a string.
      if (line.starts_with('#'))
        current = line.substr(1);
      else
        theirs[current] += line + "\n";
    }
  }
  size_t compared = 0;
  for (const auto& [file, expected] : theirs) {
    SCOPED_TRACE(file);
    rtl::TMemoryStream stream(ReadFileBytes(dir / file));
    bool strict = false;
    TOpenXmlReader reader(stream, false, rtl::FromUtf8(file), {}, true, true, strict);
    TFakeExcelFile wb;
    TSST sst;
    TXlsxSharedStrings::ReadSST(reader, sst, wb);
    // One newline was added for each string, so this is the number of strings openpyxl found.
    const auto count = static_cast<int64_t>(std::count(expected.begin(), expected.end(), '\n'));
    std::string ours;
    for (int64_t i = 0; i < count; ++i) {
      const UString& text = sst.AttachToSST(i)->Value.Value;
      // Takes the text's memory as bytes, two for each unit, which equals Python's utf-16-le on a
      // little-endian machine.
      ours += Hex(std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)) + "\n";
    }
    EXPECT_EQ(ours, expected);
    EXPECT_THROW(sst.AttachToSST(count), EVivuZedXlsAdapterException)
        << "more strings than openpyxl";
    ++compared;
  }
  // Keeps the test from passing when Python printed nothing or nearly nothing: at least four files
  // must have been compared.
  EXPECT_GT(compared, 3u);
}

}  // namespace
