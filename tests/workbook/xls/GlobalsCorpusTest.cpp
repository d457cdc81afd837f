// The globals records of the real BIFF8 workbooks of the corpus: sheet directory, defined names
// and references come back as the independent reader reports them, and every such record is
// written back as it was read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/globals/XlsNameList.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/records/XlsBofRecord.h"
#include "workbook/xls/Xls95RecordLoader.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

// The globals records this test reads, loaded the way the workbook loader places them.
struct TGlobalsUnderTest {
  TBoundSheetList Sheets;
  TReferences References;
  TNameRecordList Names;
  std::vector<std::pair<uint16_t, TBytes>> Images;  // NAME, SUPBOOK... as read, header included
  bool Biff8 = false;
};

TBytes ImageOf(const TLoadedRecord& r) {
  TBytes image = RecordImage(r.Id, r.Data);
  for (const TContinueRecord* c = r.Continue.get(); c; c = c->Continue.get())
    image = Concat({image, RecordImage(static_cast<uint16_t>(c->Id), c->Data)});
  return image;
}

void LoadGlobals(const TBytes& workbook, TGlobalsUnderTest& g) {
  TMemoryBiffStream stream(workbook);
  TEncryptionData encryption;
  TBinRecordLoader loader(stream, encryption);
  g.References.SetLocalSheets(&g.Sheets);
  TFormulaContext context{&g.Names, &g.References};
  std::vector<std::unique_ptr<TNameCmtRecord>> comments;
  loader.LoadSections([&](const TBofInfo& bof, TLoadedRecord&) {
    g.Biff8 = bof.Version == 0x0600 && bof.Type == 0x0005;
    if (!g.Biff8) return false;
    while (!loader.Get_Eof()) {
      const bool last = loader.RecordHeader().Id == BiffId::kEof;
      TLoadedRecord r = loader.LoadRecord();
      if (last) break;
      switch (r.Id) {
        case BiffId::kBoundSheet:
          g.Sheets.AddFromFile(
              TRecordPtr<TBoundSheetRecord>(new TBoundSheetRecord(r.Id, r.Data, r.Continue)));
          break;
        case BiffId::kSupBook:
          g.Images.emplace_back(r.Id, ImageOf(r));
          g.References.AddSupBook(
              TRecordPtr<TSupBookRecord>(new TSupBookRecord(r.Id, r.Data, r.Continue)));
          break;
        case BiffId::kExternName:
          g.Images.emplace_back(r.Id, ImageOf(r));
          g.References.AddExternName(
              TRecordPtr<TExternNameRecord>(new TExternNameRecord(r.Id, r.Data, r.Continue)));
          break;
        case BiffId::kExternSheet: {
          g.Images.emplace_back(r.Id, ImageOf(r));
          TExternSheetRecord record(r.Id, r.Data, r.Continue);
          g.References.AddExternRef(record);
          break;
        }
        case BiffId::kName:
          g.Images.emplace_back(r.Id, ImageOf(r));
          g.Names.Add(TNameRecord::CreateFromBiff8(context, r.Id, r.Data));
          break;
        case BiffId::kNameCmt:
          comments.push_back(std::make_unique<TNameCmtRecord>(r.Id, r.Data));
          break;
        default:
          break;
      }
    }
    return false;
  });
  for (const auto& c : comments) g.Names.AddComment(c.get());
}

std::string Hex(const UString& text) {
  std::ostringstream out;
  for (unsigned char b : rtl::ToUtf8(text)) {
    static const char* digits = "0123456789abcdef";
    out << digits[b >> 4] << digits[b & 15];
  }
  return out.str();
}

// What we read, in the lines the script below prints.
std::string OurReport(TBoundSheetList& sheets, TNameRecordList& names, TReferences& references) {
  std::ostringstream out;
  for (int32_t i = 0; i < sheets.Get_Count(); ++i)
    out << "SHEET " << Hex(sheets.Get_BoundSheets().GetSheetName(i)) << "\n";
  for (int32_t i = 0; i < names.Get_Count(); ++i) {
    const TNameRecord* name = names.Get_Item(i);
    UString text = name->Get_Name();
    if (name->Get_IsBuiltIn() && TBuiltInNames::IsBuiltIn(text))
      text = UString(TBuiltInNames::XlsxName(text[0]).substr(6));  // without "_xlnm."
    // The sheet of a name that is one 3-D reference, through the references table.
    std::string area = "-";
    const TParsedTokenList& f = name->Get_FormulaData();
    if (f.Get_Count() == 1 && (f[0].Id() == ptg::Ref3d || f[0].Id() == ptg::Area3d)) {
      const TXtiInfo xti = references.GetXti(f[0].Xti);
      if (xti.Kind == TXtiInfo::TKind::Local) area = Hex(xti.FirstSheetName);
    }
    out << "NAME " << Hex(text) << " " << name->SheetIndex << " " << area << "\n";
  }
  return out.str();
}

const char* kIndependentReport = R"PY(
import sys, xlrd
def h(t): return t.encode('utf-8').hex()
try:
    b = xlrd.open_workbook(sys.argv[1])
except Exception:
    print('REFUSED')
    sys.exit(0)
for s in b.sheet_names(): print('SHEET', h(s))
for n in b.name_obj_list:
    area = '-'
    res = n.result
    if res is not None and res.kind == xlrd.oREF and len(res.value) == 1:
        r = res.value[0]
        if r.shtxlo >= 0 and r.shtxlo + 1 == r.shtxhi:
            area = h(b.sheet_by_index(r.shtxlo).name)
    print('NAME', h(n.name), n.scope, area)
)PY";

std::vector<std::filesystem::path> CorpusXlsFiles() {
  std::vector<std::filesystem::path> files;
  const auto folder = testing_paths::CorpusDir() / "workbooks";
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    std::string ext = item.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (item.is_regular_file() && ext == ".xls") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The workbook stream of a compound file, or empty (not one, or damaged).
TBytes WorkbookStream(const std::filesystem::path& file) {
  rtl::TMemoryStream stream(rtl::ReadFileBytes(file));
  try {
    TOle2File ole(stream, true);
    if (ole.NotXls()) return {};
    if (!ole.SelectStream(u"Workbook", true) && !ole.SelectStream(u"Book", true)) return {};
    return ole.ReadAll();
  } catch (const EVivuZedException&) {
    return {};
  }
}

// Whether a workbook stream starts with the globals BOF of a BIFF5/7 workbook.
bool IsBiff5Globals(const TBytes& workbook) {
  return workbook.size() >= 8 && BitOps::GetWord(workbook, 0) == BiffId::kBof &&
         BitOps::GetWord(workbook, 4) == 0x0500 && BitOps::GetWord(workbook, 6) == 0x0005;
}

// The independent reader's report of a file; empty when it refuses the file (then there is
// nothing to compare).
std::string IndependentReport(const std::string& python, const std::filesystem::path& file) {
  const std::string report = testing_paths::RunPython(python, kIndependentReport, {file.string()});
  // xlrd may print its own diagnostics before refusing.
  return report.find("REFUSED\n") != std::string::npos ? std::string() : report;
}

// The globals of a corpus file read through the loader; null for what is not a BIFF8 workbook or
// what the loader refuses as damaged (that is the loader's business, not compared here).
std::unique_ptr<TGlobalsUnderTest> ReadGlobals(const std::filesystem::path& file) {
  const TBytes workbook = WorkbookStream(file);
  if (workbook.empty()) return nullptr;
  auto g = std::make_unique<TGlobalsUnderTest>();
  try {
    LoadGlobals(workbook, *g);
  } catch (const EVivuZedException&) {
    return nullptr;
  }
  return g->Biff8 ? std::move(g) : nullptr;
}

TEST(GlobalsCorpus, NamesSheetsAndReferencesAgreeWithTheIndependentReader) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed: cross-check skipped";
  int checked = 0;
  bool sawUnicodeNames = false;
  for (const auto& file : CorpusXlsFiles()) {
    SCOPED_TRACE(file.filename().string());
    const auto read = ReadGlobals(file);
    if (!read || read->Sheets.Get_Count() == 0) continue;
    TGlobalsUnderTest& g = *read;
    const std::string theirs = IndependentReport(python, file);
    if (theirs.empty()) continue;
    EXPECT_EQ(OurReport(g.Sheets, g.Names, g.References), theirs);
    ++checked;
    if (file.filename().string().find("defined_names_unicode") != std::string::npos)
      sawUnicodeNames = g.Names.Get_Count() == 6;
  }
  EXPECT_GT(checked, 0);
  EXPECT_TRUE(sawUnicodeNames) << "the workbook with Unicode names was not compared";
}

// The older workbooks give their sheets, names and the sheets their names refer to as the
// independent reader reports them, once their records are turned into the BIFF8 model.
TEST(GlobalsCorpus, Biff5NamesSheetsAndReferencesAgreeWithTheIndependentReader) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed: cross-check skipped";
  int names = 0;
  bool sawMisc = false;
  for (const auto& file : CorpusXlsFiles()) {
    const TBytes book = WorkbookStream(file);
    if (!IsBiff5Globals(book)) continue;
    const std::string theirs = IndependentReport(python, file);
    if (theirs.empty()) continue;
    SCOPED_TRACE(file.filename().string());
    TMemoryBiffStream input(book);
    TWorkbook workbook;
    try {
      LoadBiff5Workbook(input, workbook);
    } catch (const EVivuZedException& e) {
      ADD_FAILURE() << "refused: " << e.what();
      continue;
    }
    TWorkbookGlobals& g = workbook.Get_Globals();
    EXPECT_EQ(OurReport(g.BoundSheets, g.Names, g.References), theirs);
    names += g.Names.Get_Count();
    if (file.filename().string().find("misc_biff5_parsing") != std::string::npos)
      sawMisc = g.Names.Get_Count() == 1 && g.BoundSheets.Get_Count() == 11;
  }
  EXPECT_GT(names, 0);
  EXPECT_TRUE(sawMisc) << "the BIFF5 workbook of eleven sheets and one name was not compared";
}

TEST(GlobalsCorpus, NamesAndReferencesAreWrittenBackAsRead) {
  QUORVEX_REQUIRE_CORPUS();
  for (const auto& file : CorpusXlsFiles()) {
    SCOPED_TRACE(file.filename().string());
    const auto loaded = ReadGlobals(file);
    if (!loaded) continue;
    TGlobalsUnderTest& g = *loaded;
    TBytes read;
    TBytes readNames;
    for (const auto& [id, image] : g.Images) {
      if (id == BiffId::kName)
        readNames = Concat({readNames, image});
      else
        read = Concat({read, image});
    }
    TSaveData saveData = TestSaveData();
    EXPECT_EQ(SaveChecked(g.References.TotalSize(),
                          [&](IDataStream& s) { g.References.SaveToStream(s, saveData); }),
              read);
    TBytes names = SaveChecked(g.Names.Get_TotalSize(),
                               [&](IDataStream& s) { g.Names.SaveToStream(s, saveData, 0); });
    // Comments follow their names as NAMECMT records; the read images hold NAME records only.
    TBytes namesOnly;
    for (size_t pos = 0; pos + 4 <= names.size();) {
      const size_t size = 4 + BitOps::GetWord(names, static_cast<int64_t>(pos + 2));
      if (BitOps::GetWord(names, static_cast<int64_t>(pos)) == BiffId::kName)
        namesOnly.insert(namesOnly.end(), names.begin() + static_cast<std::ptrdiff_t>(pos),
                         names.begin() + static_cast<std::ptrdiff_t>(pos + size));
      pos += size;
    }
    EXPECT_EQ(namesOnly, readNames);
  }
}

}  // namespace
