// A workbook's own theme through the file object: theme colours of cells, fonts and fills resolve
// against the theme the file brought, and copies saved as XLSX and as XLS bring it again. Real
// workbooks keep their themes through both formats, checked part by part against the originals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ThemeParts.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/formats/XlsThemeRecord.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

constexpr int32_t kSheetCannotBeSaved = 100;  // a sheet the save would lose

namespace fs = std::filesystem;
using theme_parts::XmlDifference;

uint32_t Rgb(TUIColor color) { return color.ToArgb() & 0xFFFFFF; }

// Within one step per channel: the tint is computed in floating point on both sides.
::testing::AssertionResult NearRgb(uint32_t actual, uint32_t expected) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > 1)
      return ::testing::AssertionFailure() << std::hex << actual << " is not " << expected;
  }
  return ::testing::AssertionSuccess();
}

// A workbook with the statement theme whose cell A1 takes its font colour from accent 1 and its
// fill from accent 1 lightened by 40 %.
std::vector<uint8_t> ThemedWorkbook(
    const std::string& workbookPr = R"(defaultThemeVersion="124226")") {
  using namespace xlsxtest;
  const std::string styles =
      kDecl + R"(<styleSheet xmlns=")" + kMain + R"(">)" +
      R"(<fonts count="2"><font><sz val="11"/><name val="Aptos Narrow"/></font>)"
      R"(<font><sz val="11"/><color theme="4"/><name val="Aptos Narrow"/></font></fonts>)"
      R"(<fills count="3"><fill><patternFill patternType="none"/></fill>)"
      R"(<fill><patternFill patternType="gray125"/></fill>)"
      R"(<fill><patternFill patternType="solid"><fgColor theme="4" tint="0.39997558519241921"/>)"
      R"(<bgColor indexed="64"/></patternFill></fill></fills>)"
      R"(<borders count="1"><border/></borders>)"
      R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
      R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
      R"(<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/></cellXfs>)"
      R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
      R"(</styleSheet>)";
  return Package(
      "<workbookPr " + workbookPr +
          R"(/><sheets><sheet name="Statement" sheetId="1" r:id="rId1"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("styles"), "styles.xml") +
          Rel("rId3", RelType("theme"), "theme/theme1.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1" s="1"><v>12.5</v></c></row></sheetData>)")},
       {"styles.xml", styles},
       {"theme/theme1.xml", theme_parts::kStatementTheme}});
}

std::unique_ptr<TXlsFile> OpenBytes(const std::vector<uint8_t>& bytes) {
  auto file = std::make_unique<TXlsFile>();
  rtl::TMemoryStream stream(bytes);
  file->Open(stream);
  return file;
}

std::vector<uint8_t> SaveBytes(TXlsFile& file, TFileFormats format) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

void ExpectStatementTheme(TXlsFile& file, const char* copy) {
  SCOPED_TRACE(copy);
  EXPECT_EQ(Rgb(file.GetColorTheme(TThemeColor::Accent1).ToColor(&file)), 0x156082u);
  EXPECT_EQ(file.GetThemeFont(TFontScheme::Major)->Latin.Typeface, u"Aptos Display");
  const TVzFormat format = file.GetCellVisibleFormatDef(1, 1);
  EXPECT_EQ(Rgb(format.Font.Color.ToColor(&file)), 0x156082u) << "font of A1";
  EXPECT_TRUE(NearRgb(Rgb(format.FillPattern.FgColor.ToColor(&file)), 0x46B1E1)) << "fill of A1";
}

TEST(XlsFileTheme, ThemedCellsShowTheWorkbooksOwnThemeInEveryCopy) {
  const auto original = OpenBytes(ThemedWorkbook());
  ExpectStatementTheme(*original, "as opened");
  const auto xlsx = OpenBytes(SaveBytes(*original, TFileFormats::Xlsx));
  ExpectStatementTheme(*xlsx, "saved as XLSX");
  const auto xls = OpenBytes(SaveBytes(*original, TFileFormats::Xls));
  ExpectStatementTheme(*xls, "saved as XLS");
  const auto xlsAgain = OpenBytes(SaveBytes(*xls, TFileFormats::Xlsx));
  ExpectStatementTheme(*xlsAgain, "saved as XLS, then as XLSX");
}

TEST(XlsFileTheme, ThemeColoursWithTintsResolveAgainstTheReadTheme) {
  const auto file = OpenBytes(ThemedWorkbook());
  struct TCase {
    TThemeColor Slot;
    double Tint;
    uint32_t Expected;
  };
  const TCase cases[] = {
      {TThemeColor::Accent1, 0, 0x156082},    {TThemeColor::Accent1, -0.25, 0x104862},
      {TThemeColor::Accent1, 0.4, 0x46B1E1},  {TThemeColor::Accent1, 0.8, 0xC1E5F5},
      {TThemeColor::Accent2, -0.5, 0x80350E}, {TThemeColor::Dark2, 0.9, 0xDCEAF7},
      {TThemeColor::Light1, 0, 0xFFFFFF},     {TThemeColor::Dark1, 0, 0x000000},
      {TThemeColor::Hyperlink, 0, 0x467886},
  };
  for (const TCase& c : cases) {
    const uint32_t actual = Rgb(TExcelColor::FromTheme(c.Slot, c.Tint).ToColor(file.get()));
    EXPECT_TRUE(NearRgb(actual, c.Expected))
        << "slot " << static_cast<int>(c.Slot) << " tint " << c.Tint;
  }
}

}  // namespace

TEST(XlsFileTheme, OnlyAnUnchangedThemeIsSavedAsRead) {
  {
    const auto file = OpenBytes(ThemedWorkbook());
    EXPECT_TRUE(package_parts::PartText(SaveBytes(*file, TFileFormats::Xlsx),
                                        u"xl/theme/theme1.xml") == theme_parts::kStatementTheme)
        << "an unchanged theme part is written back byte for byte";
  }
  // Each change must reach the saved part: bytes kept from the load would silently undo it.
  const struct {
    const char* Change;
    void (*Apply)(TXlsFile&);
    void (*Check)(TXlsFile&);
  } cases[] = {
      {"an accent colour",
       [](TXlsFile& f) {
         f.SetColorTheme(TThemeColor::Accent1, TDrawingColor::FromRgb(0x12, 0x34, 0x56));
       },
       [](TXlsFile& f) {
         EXPECT_EQ(Rgb(f.GetColorTheme(TThemeColor::Accent1).ToColor(&f)), 0x123456u);
       }},
      {"the major font",
       [](TXlsFile& f) {
         TThemeFont font = *f.GetThemeFont(TFontScheme::Major);
         font.Latin.Typeface = u"Georgia";
         f.SetThemeFont(TFontScheme::Major, font);
       },
       [](TXlsFile& f) {
         EXPECT_EQ(f.GetThemeFont(TFontScheme::Major)->Latin.Typeface, u"Georgia");
       }},
      {"the whole theme", [](TXlsFile& f) { f.SetTheme(TTheme_Create()); },
       [](TXlsFile& f) {
         EXPECT_EQ(Rgb(f.GetColorTheme(TThemeColor::Accent1).ToColor(&f)), 0x4F81BDu);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Change);
    const auto file = OpenBytes(ThemedWorkbook());
    c.Apply(*file);
    const TBytes saved = SaveBytes(*file, TFileFormats::Xlsx);
    EXPECT_NE(package_parts::PartText(saved, u"xl/theme/theme1.xml"), theme_parts::kStatementTheme);
    c.Check(*OpenBytes(saved));
  }
}

// A theme part relating a picture of its own is written from the model: the kept bytes name
// relationship ids the save does not give that picture.
TEST(XlsFileTheme, AThemeWithPicturesOfItsOwnIsWrittenFromTheModel) {
  using namespace xlsxtest;
  std::string theme = theme_parts::kStatementTheme;
  const std::string last = "<a:noFill/>\n   </a:bgFillStyleLst>";
  ASSERT_NE(theme.find(last), std::string::npos);
  theme.replace(theme.find(last), last.size(),
                R"(<a:blipFill><a:blip xmlns:r=")" + kRelNs +
                    R"(" r:embed="rIdPicture"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>)"
                    "\n   </a:bgFillStyleLst>");
  const TBytes package = Package(
      R"(<sheets><sheet name="Statement" sheetId="1" r:id="rId1"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId3", RelType("theme"), "theme/theme1.xml"),
      {{"worksheets/sheet1.xml", Worksheet("<sheetData/>")},
       {"theme/theme1.xml", theme},
       {"theme/_rels/theme1.xml.rels", Rels(Rel("rIdPicture", RelType("image"), "../media/a.xml"))},
       {"media/a.xml", "<picture/>"}});
  const auto file = OpenBytes(package);
  const TBytes saved = SaveBytes(*file, TFileFormats::Xlsx);
  const std::string part = package_parts::PartText(saved, u"xl/theme/theme1.xml");
  EXPECT_EQ(part.find("rIdPicture"), std::string::npos) << part;
  const std::string rels = package_parts::PartText(saved, u"xl/theme/_rels/theme1.xml.rels");
  const size_t embed = part.find("r:embed=\"");
  ASSERT_NE(embed, std::string::npos) << part;
  const std::string id = part.substr(embed + 9, part.find('"', embed + 9) - embed - 9);
  EXPECT_NE(rels.find("Id=\"" + id + "\""), std::string::npos) << rels;
  EXPECT_EQ(XmlDifference(package_parts::PartText(SaveBytes(*OpenBytes(saved), TFileFormats::Xlsx),
                                                  u"xl/theme/theme1.xml"),
                          part),
            "");
}

TEST(XlsFileTheme, TheThemeVersionOfAPackageIsKeptAndOnlyAHint) {
  const struct {
    const char* WorkbookPr;
    int32_t Version;
    const char* Written;
  } cases[] = {
      {R"(defaultThemeVersion="166925")", 166925, R"(defaultThemeVersion="166925")"},
      {"", 0, nullptr},
      {R"(defaultThemeVersion="recent")", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.WorkbookPr);
    std::unique_ptr<TXlsFile> file;
    ASSERT_NO_THROW(file = OpenBytes(ThemedWorkbook(c.WorkbookPr)));
    EXPECT_EQ(file->GetThemeNoClone()->Get_ThemeVersion(), c.Version);
    const std::string workbook =
        package_parts::PartText(SaveBytes(*file, TFileFormats::Xlsx), u"xl/workbook.xml");
    if (c.Written)
      EXPECT_NE(workbook.find(c.Written), std::string::npos) << workbook;
    else
      EXPECT_EQ(workbook.find("defaultThemeVersion"), std::string::npos) << workbook;
  }
}

// ---- real workbooks

TBytes ReadFile(const fs::path& path) {
  rtl::TFileStream in(path, rtl::TFileStream::Mode::Read);
  TBytes bytes(static_cast<size_t>(in.Size()));
  in.Read(bytes);
  return bytes;
}

// The theme part of a new workbook saved as XLSX: the default theme as we write it.
std::string DefaultThemeXml() {
  TXlsFile file;
  file.NewFile(1);
  return package_parts::PartText(SaveBytes(file, TFileFormats::Xlsx), u"xl/theme/theme1.xml");
}

// The THEME record's data of an XLS file, CONTINUEFRT data joined; empty when it has none.
TBytes ThemeRecordData(const TBytes& compoundFile) {
  rtl::TMemoryStream source(compoundFile);
  TOle2File ole(source, true);
  if (ole.NotXls() || !ole.SelectStream(u"Workbook", true)) return {};
  const TBytes stream = ole.ReadAll();
  TBytes data;
  bool inTheme = false;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const uint16_t id = BitOps::GetWord(stream, static_cast<int64_t>(at));
    const size_t size = BitOps::GetWord(stream, static_cast<int64_t>(at + 2));
    const size_t end = std::min(stream.size(), at + 4 + size);
    const auto body = stream.begin() + static_cast<std::ptrdiff_t>(at + 4);
    if (id == BiffId::kTheme) {
      data.assign(body, stream.begin() + static_cast<std::ptrdiff_t>(end));
      inTheme = true;
    } else if (inTheme && id == BiffId::kContinueFrt12 && size >= 12) {
      data.insert(data.end(), body + 12, stream.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
      inTheme = false;
    }
    at = end;
  }
  return data;
}

// The theme part inside a THEME record's package, as the files of the format place it.
std::string PackagedThemeXml(const TBytes& data) {
  if (data.size() <= TThemeRecord::kHeaderSize) return "<absent>";
  const TBytes package(data.begin() + TThemeRecord::kHeaderSize, data.end());
  const std::string ours = package_parts::PartText(package, u"xl/theme/theme1.xml");
  return ours != "<absent>" ? ours : package_parts::PartText(package, u"theme/theme/theme1.xml");
}

std::vector<fs::path> CorpusWorkbooks() {
  std::vector<fs::path> files;
  for (const char* folder : {"workbooks", "statement-workbooks"}) {
    const fs::path dir = testing_paths::CorpusDir() / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if ((ext == ".xls" || ext == ".xlsx" || ext == ".xlsm") &&
          !testing_paths::TooSlowUnoptimised(e.path()))
        files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// `file`, read from a workbook whose theme part is `original` (and, for an XLS file, whose THEME
// record holds `xlsData`), saved as XLSX, as XLS, and as XLS opened and saved as XLSX.
void CheckThemeCopies(TXlsFile& file, const std::string& original, const TBytes* xlsData) {
  const TBytes asXlsx = SaveBytes(file, TFileFormats::Xlsx);
  const std::string savedPart = package_parts::PartText(asXlsx, u"xl/theme/theme1.xml");
  EXPECT_EQ(XmlDifference(savedPart, original), "") << "saved as XLSX";

  // Kept XML of a strict package keeps its strict namespaces, which a transitional package
  // (the THEME record's) does not read back: a strict workbook's theme is checked as XLSX only.
  if (original.find("http://purl.oclc.org/ooxml/drawingml/main") != std::string::npos) return;
  EXPECT_TRUE(savedPart == original) << "an unchanged theme part is written back byte for byte";
  const TBytes asXls = SaveBytes(file, TFileFormats::Xls);
  const TBytes savedData = ThemeRecordData(asXls);
  if (xlsData) {
    EXPECT_EQ(savedData, *xlsData) << "an unchanged THEME record is written back byte for byte";
  } else if (savedData.empty()) {
    // Only the default theme goes without a record.
    const ITheme& theme = file.GetThemeNoClone();
    EXPECT_EQ(theme->Get_Name(), u"Office Theme");
    EXPECT_TRUE(theme->Get_Elements()->Get_IsStandard());
  } else {
    EXPECT_EQ(XmlDifference(PackagedThemeXml(savedData), original), "") << "saved as XLS";
  }
  const auto reopened = OpenBytes(asXls);
  const std::string againPart =
      package_parts::PartText(SaveBytes(*reopened, TFileFormats::Xlsx), u"xl/theme/theme1.xml");
  EXPECT_EQ(XmlDifference(againPart, savedData.empty() ? DefaultThemeXml() : original), "")
      << "saved as XLS, opened and saved as XLSX";
  if (!savedData.empty()) {
    EXPECT_TRUE(againPart == PackagedThemeXml(savedData))
        << "the THEME record's theme part goes into an XLSX save byte for byte";
  }
}

TEST(XlsFileTheme, RealWorkbooksKeepTheirThemeThroughXlsxAndXls) {
  const std::vector<fs::path> files = CorpusWorkbooks();
  if (files.empty()) GTEST_SKIP() << "the corpus folder is absent";
  int checked = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const TBytes bytes = ReadFile(path);
    const bool isXls = path.extension() == ".xls";
    const TBytes xlsData = isXls ? ThemeRecordData(bytes) : TBytes();
    const std::string original =
        isXls ? PackagedThemeXml(xlsData) : package_parts::PartText(bytes, u"xl/theme/theme1.xml");
    if (original == "<absent>") continue;  // no theme of its own
    std::unique_ptr<TXlsFile> file;
    try {
      file = OpenBytes(bytes);
    } catch (const std::exception&) {
      continue;  // damaged and encrypted files have tests of their own
    }
    try {
      CheckThemeCopies(*file, original, isXls ? &xlsData : nullptr);
      ++checked;
    } catch (const EVivuZedXlsAdapterException& e) {
      // A workbook with a sheet no save can keep yet (a chart sheet) is refused whole.
      if (e.ErrorCode() != kSheetCannotBeSaved) ADD_FAILURE() << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  EXPECT_GT(checked, 10) << "the corpus holds many workbooks with a theme of their own";
}

// For every package named, a line "== <path>" and then, for every cell whose font or fill colour
// is a theme colour: the cell, the slot, the tint and the colour that slot has in the package's
// own theme part, as openpyxl reads them. Nothing for a package openpyxl cannot read or one
// without a theme. One interpreter serves every package: starting one costs more than a read.
const char* const kThemedCellsScript = R"PY(
import sys, warnings, xml.etree.ElementTree as ET
warnings.simplefilter('ignore')
import openpyxl
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
SLOTS = ['lt1', 'dk1', 'lt2', 'dk2', 'accent1', 'accent2', 'accent3', 'accent4', 'accent5',
         'accent6', 'hlink', 'folHlink']
def themed_cells(path):
    try:
        wb = openpyxl.load_workbook(path)
    except Exception:
        return  # a package openpyxl cannot read has nothing to compare
    if not wb.loaded_theme:
        return  # nor one without a theme of its own
    scheme = {}
    root = ET.fromstring(wb.loaded_theme)
    for slot in root.iter(A + 'clrScheme'):
        for child in slot:
            for colour in child:
                scheme[child.tag[len(A):]] = colour.get('val') if colour.tag == A + 'srgbClr' \
                    else colour.get('lastClr') or colour.get('val')
        break
    def base(index):
        return scheme.get(SLOTS[index], '?') if 0 <= index < len(SLOTS) else '?'
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                for what, colour in (('font', cell.font.color), ('fill', cell.fill.fgColor)):
                    if colour is not None and colour.type == 'theme':
                        print(ws.title, cell.coordinate, what, colour.theme,
                              round(colour.tint or 0, 6), base(colour.theme))
for path in sys.argv[1:]:
    print('== ' + path)
    themed_cells(path)
)PY";

// The script's output split by the path each section names.
std::map<std::string, std::string> ThemedCellsByPath(const std::string& output) {
  std::map<std::string, std::string> sections;
  std::string* current = nullptr;
  size_t from = 0;
  while (from < output.size()) {
    size_t end = output.find('\n', from);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(from, end - from);
    if (line.rfind("== ", 0) == 0)
      current = &sections[line.substr(3)];
    else if (current)
      *current += line + "\n";
    from = end + 1;
  }
  return sections;
}

TEST(XlsFileTheme, OpenpyxlFindsTheSameThemedColoursInOurCopies) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  std::vector<std::pair<fs::path, std::string>> sources;
  for (const fs::path& path : CorpusWorkbooks())
    if (path.extension() != ".xls") sources.emplace_back(path, path.filename().string());
  sources.emplace_back(testing_paths::UniqueTempPath("themed", ".xlsx"), "statement theme");
  {
    const std::vector<uint8_t> themed = ThemedWorkbook();
    rtl::TFileStream out(sources.back().first, rtl::TFileStream::Mode::Create);
    out.Write(themed);
  }
  // Each package this engine opens, with its copy saved as XLSX.
  std::vector<std::pair<fs::path, fs::path>> pairs;
  std::vector<std::string> paths;
  for (const auto& [path, name] : sources) {
    SCOPED_TRACE(name);
    std::unique_ptr<TXlsFile> file;
    try {
      file = OpenBytes(ReadFile(path));
    } catch (const std::exception&) {
      continue;
    }
    const fs::path copy = testing_paths::UniqueTempPath("themed-copy", ".xlsx");
    {
      const TBytes saved = SaveBytes(*file, TFileFormats::Xlsx);
      rtl::TFileStream out(copy, rtl::TFileStream::Mode::Create);
      out.Write(saved);
    }
    pairs.emplace_back(path, copy);
    paths.push_back(path.string());
    paths.push_back(copy.string());
  }
  const std::map<std::string, std::string> themed =
      ThemedCellsByPath(testing_paths::RunPython(python, kThemedCellsScript, paths));
  int withThemedCells = 0;
  for (const auto& [path, copy] : pairs) {
    SCOPED_TRACE(path.filename().string());
    const auto original = themed.find(path.string());
    const auto ours = themed.find(copy.string());
    ASSERT_NE(original, themed.end());
    ASSERT_NE(ours, themed.end());
    fs::remove(copy);
    if (original->second.empty()) continue;
    ++withThemedCells;
    EXPECT_EQ(ours->second, original->second);
  }
  fs::remove(sources.back().first);
  // The made-up workbook always has themed cells; the corpus, when present, adds several more.
  EXPECT_GT(withThemedCells, sources.size() > 1 ? 1 : 0);
}
