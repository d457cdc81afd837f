// Macro projects moving between XLS files (the "_VBA_PROJECT_CUR" storage of the compound file)
// and macro-enabled packages (the xl/vbaProject.bin part), both ways, checked stream by stream
// with our compound-file reader and with python3-olefile.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/_UOle2Impl.h"

// A named namespace: unity batches put this file beside others with helpers of the same names.
namespace macros_test {

using namespace xlsxtest;
using TStreams = std::map<std::u16string, std::vector<uint8_t>>;

const std::u16string kMacroStorage = u"_VBA_PROJECT_CUR";

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

/// A small project as a package holds it: PROJECT and PROJECTwm at the root, the VBA storage
/// with dir and a module above the mini-stream cutoff, and a user form storage with a class id.
std::vector<uint8_t> ProjectFile() {
  std::vector<uint8_t> module(5000);
  for (size_t i = 0; i < module.size(); ++i) module[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> formEntry(128, 0);
  for (size_t i = 80; i < 96; ++i) formEntry[i] = static_cast<uint8_t>(0xA0 + i);
  const std::vector<TOle2NewEntry> entries = {
      {u"PROJECT",
       false,
       -1,
       Bytes("ID=\"{00000000}\"\r\nDocument=ThisWorkbook/&H00000000\r\n"),
       {}},
      {u"PROJECTwm", false, -1, Bytes(std::string("ThisWorkbook\0T\0\0", 16)), {}},
      {u"VBA", true, -1, {}, {}},
      {u"dir", false, 2, Bytes("compressed dir"), {}},
      {u"Module1", false, 2, module, {}},
      {u"UserForm1", true, -1, {}, formEntry},
      {u"f", false, 5, Bytes("form"), {}},
  };
  rtl::TMemoryStream out;
  TOle2File::WriteNew(out, entries);
  return out.Bytes();
}

std::vector<uint8_t> MacroPackage(const std::vector<uint8_t>& project) {
  return Package(
      R"(<workbookPr codeName="ThisWorkbook"/><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
      R"(</sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId9", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
              "vbaProject.bin"),
      {{"worksheets/sheet1.xml",
        Worksheet(R"(<sheetPr codeName="Sheet1"/><sheetData><row r="1"><c r="A1"><v>7</v></c>)"
                  R"(</row></sheetData>)")},
       {"vbaProject.bin", std::string(project.begin(), project.end())}},
      kMacroWorkbookType);
}

/// Every stream of a compound file below `storage` ("" for the root) by its path under it,
/// components separated by "/".
TStreams StreamsOf(const std::vector<uint8_t>& file, const std::u16string& storage = u"") {
  rtl::TMemoryStream in(file);
  TOle2File ole(in);
  TStreams result;
  for (const UString& path : ole.ListStreams()) {
    // Paths start with U+0000 and the root's name.
    UString rest = path.substr(path.find(u'\0', 1) + 1);
    if (!storage.empty()) {
      if (rest.compare(0, storage.size() + 1, storage + u'\0') != 0) continue;
      rest = rest.substr(storage.size() + 1);
    }
    ole.SelectStream(path);
    for (char16_t& c : rest)
      if (c == u'\0') c = u'/';
    result[rest] = ole.ReadAll();
  }
  return result;
}

using file_streams::Open;
using file_streams::SaveAs;

std::vector<uint8_t> PartBytes(const std::vector<uint8_t>& package, const char16_t* name) {
  return Bytes(package_parts::PartText(package, name));
}

TEST(XlsFileMacros, PackageProjectBecomesTheXlsMacroStorageAndComesBack) {
  const std::vector<uint8_t> project = ProjectFile();
  const TStreams expected = StreamsOf(project);
  ASSERT_EQ(expected.size(), 5u);

  TXlsFile fromPackage;
  Open(fromPackage, MacroPackage(project));
  const std::vector<uint8_t> xls = SaveAs(fromPackage, TFileFormats::Xls);
  EXPECT_EQ(StreamsOf(xls, kMacroStorage), expected);
  {
    // The user form keeps its class id, by which the project finds its designer.
    rtl::TMemoryStream in(xls);
    TOle2File ole(in);
    TBytes root;
    bool found = false;
    for (const TOle2NewEntry& e : ole.ReadEntries(root)) {
      if (e.Name != u"UserForm1") continue;
      found = true;
      EXPECT_EQ(e.Kept[80], 0xA0 + 80);
      EXPECT_EQ(e.Kept[95], 0xA0 + 95);
    }
    EXPECT_TRUE(found);
  }

  // The XLS file announces its macros (OBPROJ) and code names, and gives the project back.
  TXlsFile fromXls;
  Open(fromXls, xls);
  EXPECT_TRUE(fromXls.Get_Workbook().Get_Globals().Get_HasMacro());
  EXPECT_EQ(fromXls.Get_Workbook().Get_Globals().Get_CodeName(), u"ThisWorkbook");
  EXPECT_EQ(StreamsOf(fromXls.GetMacroData()), expected);

  const std::vector<uint8_t> xlsm = SaveAs(fromXls, TFileFormats::Xlsm);
  EXPECT_EQ(StreamsOf(PartBytes(xlsm, u"xl/vbaProject.bin")), expected);
  const std::string types = package_parts::PartText(xlsm, u"[Content_Types].xml");
  EXPECT_NE(types.find("application/vnd.ms-excel.sheet.macroEnabled.main+xml"), std::string::npos);
  EXPECT_NE(package_parts::PartText(xlsm, u"xl/_rels/workbook.xml.rels").find("vbaProject.bin"),
            std::string::npos);

  // A plain package holds no macros: the project is left out, as an XLSX save always does.
  const std::vector<uint8_t> xlsx = SaveAs(fromXls, TFileFormats::Xlsx);
  EXPECT_EQ(package_parts::PartText(xlsx, u"xl/vbaProject.bin"), "<absent>");
  int32_t xf = 0;
  TXlsFile reread;
  Open(reread, xlsx);
  EXPECT_EQ(reread.GetCellValue(1, 1, 1, xf).AsNumber(), 7);
}

TEST(XlsFileMacros, WorkbookWithoutMacrosWritesNoProject) {
  TXlsFile file;
  file.NewFile(1);
  EXPECT_TRUE(file.GetMacroData().empty());
  const std::vector<uint8_t> xlsm = SaveAs(file, TFileFormats::Xlsm);
  EXPECT_EQ(package_parts::PartText(xlsm, u"xl/vbaProject.bin"), "<absent>");
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  EXPECT_TRUE(StreamsOf(xls, kMacroStorage).empty());
  TXlsFile reread;
  Open(reread, xls);
  EXPECT_FALSE(reread.Get_Workbook().Get_Globals().Get_HasMacro());
}

TEST(XlsFileMacros, DamagedPackageProjectRefusesTheXlsSaveInsteadOfLosingIt) {
  TXlsFile file;
  Open(file, MacroPackage(Bytes("not a compound file")));
  rtl::TMemoryStream out;
  EXPECT_THROW(file.Save(out, TFileFormats::Xls), EVivuZedException);
  // Nothing is lost: the package save still carries the project as read.
  const std::vector<uint8_t> xlsm = SaveAs(file, TFileFormats::Xlsm);
  EXPECT_EQ(package_parts::PartText(xlsm, u"xl/vbaProject.bin"), "not a compound file");
}

TEST(XlsFileMacros, CorpusProjectsCrossBetweenFormats) {
  QUORVEX_REQUIRE_CORPUS();
  const std::filesystem::path dir = testing_paths::CorpusDir() / "workbooks";
  const std::string olefile = testing_paths::PythonWith("olefile");
  // An XLS file's project into a macro-enabled package.
  {
    const std::filesystem::path source = dir / "calamine__optional_records.xls";
    const std::vector<uint8_t> original = rtl::ReadFileBytes(source);
    TXlsFile file;
    file.Open(rtl::FromPath(source));
    const std::vector<uint8_t> xlsm = SaveAs(file, TFileFormats::Xlsm);
    const TStreams expected = StreamsOf(original, kMacroStorage);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(StreamsOf(PartBytes(xlsm, u"xl/vbaProject.bin")), expected);
  }
  // Packages' projects into XLS files, read back by python3-olefile.
  int32_t saved = 0;
  for (const char* name : {"sheetjs__number_format.xlsm", "sheetjs__BlankSheetTypes.xlsm"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path source = dir / name;
    TXlsFile file;
    file.Open(rtl::FromPath(source));
    const std::vector<uint8_t> project = file.Get_Workbook().Get_Globals().XlsxMacros;
    ASSERT_FALSE(project.empty());
    std::vector<uint8_t> xls;
    try {
      xls = SaveAs(file, TFileFormats::Xls);
    } catch (const EVivuZedException&) {
      // A sheet the XLS format cannot hold refuses the save before the macros matter.
      continue;
    }
    EXPECT_EQ(StreamsOf(xls, kMacroStorage), StreamsOf(project));
    ++saved;
    if (olefile.empty()) continue;
    const std::filesystem::path out = testing_paths::UniqueTempPath("macros", ".xls");
    rtl::WriteFileAtomically(out, xls);
    const std::filesystem::path bin = testing_paths::UniqueTempPath("project", ".bin");
    rtl::WriteFileAtomically(bin, project);
    const std::string report = testing_paths::RunPython(olefile, R"PY(
import hashlib, sys, olefile
def streams(path, prefix):
    ole = olefile.OleFileIO(path)
    out = {}
    for entry in ole.listdir(streams=True, storages=False):
        if entry[:len(prefix)] != prefix: continue
        out['/'.join(entry[len(prefix):])] = hashlib.md5(ole.openstream(entry).read()).hexdigest()
    return out
xls = streams(sys.argv[1], ['_VBA_PROJECT_CUR'])
bin = streams(sys.argv[2], [])
print('same' if xls == bin and xls else 'differ %r %r' % (xls, bin))
)PY",
                                                        {out.string(), bin.string()});
    std::filesystem::remove(out);
    std::filesystem::remove(bin);
    EXPECT_EQ(report, "same\n");
  }
  EXPECT_GE(saved, 1) << "no macro package of the corpus reached an XLS file";
  if (olefile.empty()) GTEST_SKIP() << "python3-olefile is not installed: cross-check skipped";
}

}  // namespace macros_test
