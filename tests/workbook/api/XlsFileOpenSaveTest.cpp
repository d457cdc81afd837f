// Opening and saving through the workbook file object: the format probe and its messages, the
// format a save chooses, the file written whole or not at all, the text form, the file times of
// an XLS save.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "rtl/Clock.h"
#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xls/PxlTestWriter.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/api/XlsFileImages.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsSheetGlobals.h"
#include "workbook/xls/XlsFileEncryption.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xls/_UOle2Properties.h"

namespace {

namespace fs = std::filesystem;

using testing_errors::ErrorOf;

TBytes Text(const std::string& text) { return TBytes(text.begin(), text.end()); }

/// A new one-sheet workbook saved into memory in `format`.
TBytes NewFileAs(TFileFormats format) {
  TXlsFile file;
  file.NewFile(1);
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

/// A compound file whose "Workbook" entry is renamed to `name` (same length or shorter): the
/// directory entry's UTF-16 name and its byte count are rewritten in place.
TBytes WithWorkbookStreamRenamed(TBytes file, const std::u16string& name) {
  const std::u16string old = u"Workbook";
  for (size_t at = 0; at + 128 <= file.size(); at += 128) {
    bool match = true;
    for (size_t i = 0; i < old.size() && match; ++i) {
      match = file[at + 2 * i] == static_cast<uint8_t>(old[i]) && file[at + 2 * i + 1] == 0;
    }
    if (!match || BitOps::GetWord(file, static_cast<int64_t>(at + 64)) != 18) continue;
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(at),
              file.begin() + static_cast<std::ptrdiff_t>(at + 64), 0);
    for (size_t i = 0; i < name.size(); ++i) file[at + 2 * i] = static_cast<uint8_t>(name[i]);
    BitOps::SetWord(file, static_cast<int64_t>(at + 64),
                    static_cast<uint16_t>(2 * (name.size() + 1)));
    return file;
  }
  ADD_FAILURE() << "no Workbook entry";
  return file;
}

TBytes PocketExcelBook() {
  pxltest::TPxlWriter w(2);
  w.Bof(0x0005);
  w.Font(200, 0, u"Tahoma");
  w.XF(0, 0, 0x20, 0, 0xFF);
  w.BoundSheet(u"Pocket");
  w.Eof();
  w.Bof(0x0010);
  w.Number(0, 0, 0, 42);
  w.Eof();
  return w.Bytes();
}

/// A BIFF2 worksheet of one number cell: BOF, NUMBER at A1, EOF.
TBytes Biff2Sheet() {
  TBytes b = {0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00};  // BOF: version 2, worksheet
  const TBytes number = {0x03, 0x00, 0x0F, 0x00, 0, 0, 0, 0,    0,   0,
                         0,    0,    0,    0,    0, 0, 0, 0x45, 0x40};  // NUMBER A1 = 42
  b.insert(b.end(), number.begin(), number.end());
  const TBytes eof = {0x0A, 0x00, 0x00, 0x00};
  b.insert(b.end(), eof.begin(), eof.end());
  return b;
}

struct TProbeCase {
  const char* name;
  std::function<TBytes()> bytes;
  int32_t error;  // -1: opens
  TFileFormats opened;
};

// Every flavour the probe knows is recognised from its content alone, and what it does not know
// fails with the message that says so.
TEST(XlsFileOpen, ProbeFindsTheFormatFromTheContent) {
  const TProbeCase cases[] = {
      {"empty stream", [] { return TBytes{}; }, 84, TFileFormats::Automatic},
      {"text", [] { return Text("Date,Amount\n2024-01-01,5\n"); }, 65, TFileFormats::Automatic},
      {"short junk", [] { return Text("PK"); }, 65, TFileFormats::Automatic},
      {"xls", [] { return NewFileAs(TFileFormats::Xls); }, -1, TFileFormats::Xls},
      {"xlsx", [] { return NewFileAs(TFileFormats::Xlsx); }, -1, TFileFormats::Xlsx},
      {"xlsm", [] { return NewFileAs(TFileFormats::Xlsm); }, -1, TFileFormats::Xlsm},
      {"Book stream with a BIFF8 BOF",
       [] { return WithWorkbookStreamRenamed(NewFileAs(TFileFormats::Xls), u"Book"); }, -1,
       TFileFormats::Xls},
      {"compound file without a workbook stream",
       [] { return WithWorkbookStreamRenamed(NewFileAs(TFileFormats::Xls), u"Other"); }, 65,
       TFileFormats::Automatic},
      {"raw BIFF2", [] { return Biff2Sheet(); }, -1, TFileFormats::Xls},
      {"Pocket Excel", [] { return PocketExcelBook(); }, -1, TFileFormats::Pxl},
  };
  for (const TProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile file;
    rtl::TMemoryStream stream(c.bytes());
    EXPECT_EQ(ErrorOf([&] { file.Open(stream); }), c.error);
    if (c.error >= 0) {
      EXPECT_EQ(file.Get_ActiveSheet(), 0) << "a failed open leaves no file open";
      continue;
    }
    EXPECT_EQ(file.Get_FileFormatWhenOpened(), c.opened);
    EXPECT_EQ(file.Get_ActiveSheet(), 1);
    EXPECT_GE(file.Get_SheetCount(), 1);
    EXPECT_FALSE(file.Get_OtherStreams().empty()) << "every opened workbook can be saved as XLS";
  }
}

TEST(XlsFileOpen, StreamAtItsEndAndForcedFormatsAreRefused) {
  TXlsFile file;
  rtl::TMemoryStream atEnd(NewFileAs(TFileFormats::Xls));
  atEnd.Seek(atEnd.Size());
  EXPECT_EQ(ErrorOf([&] { file.Open(atEnd); }), 85);

  rtl::TMemoryStream package(NewFileAs(TFileFormats::Xlsx));
  EXPECT_EQ(ErrorOf([&] { file.Open(package, TFileFormats::Xls); }), 7);
  rtl::TMemoryStream biff2(Biff2Sheet());
  EXPECT_EQ(ErrorOf([&] { file.Open(biff2, TFileFormats::Xls); }), 7)
      << "only the probe lets a raw BIFF stream through";
  rtl::TMemoryStream compound(NewFileAs(TFileFormats::Xls));
  EXPECT_NE(ErrorOf([&] { file.Open(compound, TFileFormats::Xlsx); }), -1);
  rtl::TMemoryStream text(Text("a,b\n"));
  EXPECT_EQ(ErrorOf([&] { file.Open(text, TFileFormats::Pxl); }), 65);
  EXPECT_EQ(file.Get_ActiveSheet(), 0);
}

// A failed open does not leave the previous workbook looking open, half replaced.
TEST(XlsFileOpen, FailedOpenLeavesNoFileOpen) {
  TXlsFile file;
  file.NewFile(1);
  rtl::TMemoryStream junk(Text("not a workbook at all"));
  EXPECT_EQ(ErrorOf([&] { file.Open(junk); }), 65);
  EXPECT_EQ(ErrorOf([&] { file.GetCellValue(1, 1); }), 2);
  rtl::TMemoryStream out;
  EXPECT_EQ(ErrorOf([&] { file.Save(out, TFileFormats::Xls); }), 2);
}

/// `compoundFile` with its "Workbook" stream encrypted by `engine` as a writer of encrypted
/// files does it: a FILEPASS record after the first BOF, every record's data encrypted at its
/// place in the stream except the BOFs and INTERFACEHDR, the sheets' offsets moved by the
/// inserted record and kept in the clear.
TBytes Encrypted(const TBytes& compoundFile, TXlsEncryptionEngine& engine) {
  rtl::TMemoryStream source(compoundFile);
  TOle2File ole(source);
  ole.SelectStream(u"Workbook");
  const TBytes plain = ole.ReadAll();
  const TBytes filePass = engine.FilePassData();
  const uint32_t shift = static_cast<uint32_t>(4 + filePass.size());
  TBytes out;
  auto header = [&out](uint16_t id, size_t size) {
    const size_t at = out.size();
    out.resize(at + 4);
    BitOps::SetWord(out, static_cast<int64_t>(at), id);
    BitOps::SetWord(out, static_cast<int64_t>(at + 2), static_cast<uint16_t>(size));
  };
  bool first = true;
  for (size_t at = 0; at + 4 <= plain.size();) {
    const uint16_t id = BitOps::GetWord(plain, static_cast<int64_t>(at));
    const size_t size = BitOps::GetWord(plain, static_cast<int64_t>(at + 2));
    TBytes data(plain.begin() + static_cast<std::ptrdiff_t>(at + 4),
                plain.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
    at += 4 + size;
    header(id, size);
    if (id == BiffId::kBoundSheet)
      BitOps::SetCardinal(data, 0, BitOps::GetCardinal(data, 0) + shift);
    const bool clear = id == BiffId::kBof || id == BiffId::kInterfaceHdr;
    TBytes stored = clear ? data
                          : engine.Encode(data, static_cast<int64_t>(out.size()),
                                          static_cast<int32_t>(data.size()));
    if (id == BiffId::kBoundSheet) std::copy(data.begin(), data.begin() + 4, stored.begin());
    out.insert(out.end(), stored.begin(), stored.end());
    if (first) {
      header(BiffId::kFilePass, filePass.size());
      out.insert(out.end(), filePass.begin(), filePass.end());
      first = false;
    }
  }
  rtl::TMemoryStream image;
  ole.PrepareForWrite(image, u"Workbook");
  ole.WriteRaw(out, out.size());
  ole.FinishStream();
  return std::move(image.Bytes());
}

// An encrypted workbook opens through the file object with its password, given beforehand or
// by the password event, and with no other: the failed open leaves no file open.
TEST(XlsFileOpen, EncryptedWorkbookNeedsItsPassword) {
  TXlsFile author;
  author.NewFile(2);
  author.SetCellValue(1, 1, UString(u"Kontostand"), -1);
  author.SetCellValue(2, 3, 1234.5, -1);
  author.Set_ActiveSheet(2);
  author.SetCellValue(7, 2, UString(u"zweites Blatt"), -1);
  rtl::TMemoryStream saved;
  author.Save(saved, TFileFormats::Xls);

  struct TCase {
    const char* what;
    const char16_t* openPassword;
    std::optional<UString> eventAnswer;  // nullopt: no event set
    bool eventAnswers;                   // the event gives eventAnswer (else it has none)
    int32_t error;                       // -1: opens
    int32_t eventCalls;
  };
  const char16_t* right = u"Geheim 2024";
  const TCase cases[] = {
      {"password given", right, std::nullopt, false, -1, 0},
      {"no password", u"", std::nullopt, false, 52, 0},
      {"wrong password", u"geheim 2024", std::nullopt, false, 52, 0},
      {"event answers", u"", UString(right), true, -1, 1},
      {"event answers wrongly", u"nope", UString(u"still wrong"), true, 52, 1},
      {"event has none", u"", UString(), false, 52, 1},
      {"right password, event not asked", right, UString(u"unused"), true, -1, 0},
  };
  for (const TXlsEncryptionKind kind :
       {TXlsEncryptionKind::Xor, TXlsEncryptionKind::Rc4, TXlsEncryptionKind::Rc4CryptoApi}) {
    const auto engine = TXlsEncryptionEngine::Create(kind, right);
    const TBytes file = Encrypted(saved.Bytes(), *engine);
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " " << c.what);
      TXlsFile reader;
      reader.Get_Protection().OpenPassword = c.openPassword;
      int32_t calls = 0;
      if (c.eventAnswer) {
        reader.Get_Protection().OnPassword = [&]() -> std::optional<UString> {
          ++calls;
          if (!c.eventAnswers) return std::nullopt;
          return c.eventAnswer;
        };
      }
      rtl::TMemoryStream input(file);
      EXPECT_EQ(ErrorOf([&] { reader.Open(input); }), c.error);
      EXPECT_EQ(calls, c.eventCalls);
      if (c.error >= 0) {
        EXPECT_EQ(reader.Get_ActiveSheet(), 0);
        continue;
      }
      ASSERT_EQ(reader.Get_SheetCount(), 2);
      int32_t xf = 0;
      EXPECT_EQ(reader.GetCellValue(1, 1, 1, xf).RichText.Value, u"Kontostand");
      EXPECT_EQ(reader.GetCellValue(1, 2, 3, xf).NumberValue, 1234.5);
      EXPECT_EQ(reader.GetCellValue(2, 7, 2, xf).RichText.Value, u"zweites Blatt");
    }
  }
}

class XlsFileSaveTest : public ::testing::Test {
 protected:
  XlsFileSaveTest()
      : folder_(fs::temp_directory_path() /
                ("quorvex_save_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file.NewFile(1);
  }
  ~XlsFileSaveTest() override { fs::remove_all(folder_); }

  UString Name(const std::string& leaf) const { return rtl::FromPath(folder_ / leaf); }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder_))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TBytes Read(const std::string& leaf) const { return rtl::ReadFileBytes(folder_ / leaf); }

  fs::path folder_;
  TXlsFile file;
};

struct TFormatCase {
  const char* name;
  TFileFormats requested;
  TFileFormats defaultFormat;
  TFileFormats expected;
  bool templateBefore;
  bool expectedTemplate;
};

TEST_F(XlsFileSaveTest, FormatComesFromCallerExtensionDefaultThenOpenedFormat) {
  using F = TFileFormats;
  const TFormatCase cases[] = {
      {"a.xls", F::Automatic, F::Automatic, F::Xls, true, false},
      {"a.XLSX", F::Automatic, F::Automatic, F::Xlsx, false, false},
      {"a.xltx", F::Automatic, F::Automatic, F::Xlsx, false, true},
      {"a.xltm", F::Automatic, F::Automatic, F::Xlsm, false, true},
      {"a.xlsm", F::Automatic, F::Automatic, F::Xlsm, true, false},
      {"a.xlt", F::Automatic, F::Automatic, F::Xls, false, true},
      {"a.csv", F::Automatic, F::Automatic, F::Text, true, true},
      {"a.txt", F::Automatic, F::Automatic, F::Text, false, false},
      {"a.pxl", F::Automatic, F::Automatic, F::Pxl, false, false},
      {"a.dat", F::Automatic, F::Xlsx, F::Xlsx, false, false},
      {"a.dat", F::Automatic, F::Automatic, F::Xls, false, false},
      {"", F::Automatic, F::Automatic, F::Xls, true, true},
      {"a.xlsx", F::Text, F::Automatic, F::Text, false, false},
      {"dir.xlsx/a", F::Automatic, F::Automatic, F::Xls, false, false},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    file.Set_IsXltTemplate(c.templateBefore);
    file.Set_DefaultFileFormat(c.defaultFormat);
    bool isTemplate = !c.expectedTemplate;
    EXPECT_EQ(file.GetFinalFileFormat(UString(c.name, c.name + std::strlen(c.name)), c.requested,
                                      isTemplate),
              c.expected);
    EXPECT_EQ(isTemplate, c.expectedTemplate);
  }
}

TEST_F(XlsFileSaveTest, SavedFileHasTheFormatOfItsExtensionAndTheTemplateFlagIsRestored) {
  file.Save(Name("book.xls"));
  file.Save(Name("book.XLSX"));
  file.Save(Name("macro.xltm"));
  file.Save(Name("sheet.csv"));
  EXPECT_EQ(file.Get_ActiveFileName(), Name("sheet.csv"));
  EXPECT_FALSE(file.Get_IsXltTemplate()) << "the .xltm save sets the flag only while it runs";

  const TBytes xls = Read("book.xls");
  ASSERT_GE(xls.size(), 8u);
  EXPECT_EQ(BitOps::GetCardinal(xls, 0), 0xE011CFD0u);
  const TBytes xlsx = Read("book.XLSX");
  ASSERT_GE(xlsx.size(), 4u);
  EXPECT_EQ(BitOps::GetCardinal(xlsx, 0), 0x04034B50u);
  const TBytes xltm = Read("macro.xltm");
  const std::string xltmText(xltm.begin(), xltm.end());
  EXPECT_NE(xltmText.find("[Content_Types].xml"), std::string::npos);

  // Each reads back in the format it was written in.
  for (const auto& [leaf, format] :
       {std::pair{"book.xls", TFileFormats::Xls}, std::pair{"book.XLSX", TFileFormats::Xlsx},
        std::pair{"macro.xltm", TFileFormats::Xlsm}}) {
    SCOPED_TRACE(leaf);
    TXlsFile again;
    again.Open(Name(leaf));
    EXPECT_EQ(again.Get_FileFormatWhenOpened(), format);
    EXPECT_EQ(again.Get_ActiveFileName(), Name(leaf));
  }
}

// An automatic save into a stream goes by the name of a file stream as a save by name does; any
// other stream has none, and gets the format of a save without a name.
TEST_F(XlsFileSaveTest, AutomaticSaveIntoAFileStreamGoesByItsName) {
  struct TCase {
    const char* Leaf;
    std::vector<uint8_t> Head;  // the first bytes of what is written
  };
  const std::vector<uint8_t> kOle2 = {0xD0, 0xCF, 0x11, 0xE0};
  const std::vector<uint8_t> kZip = {'P', 'K', 0x03, 0x04};
  const TCase cases[] = {
      {"book.xlsx", kZip},
      {"book.XLS", kOle2},
      {"book.csv", {0xEF, 0xBB, 0xBF}},  // text, with the mark of its encoding
      {"template.xltx", kZip},
      {"book.dat", kOle2},  // no known extension: the default
  };
  file.SetCellValue(1, 1, UString(u"x"), -1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Leaf);
    {
      rtl::TFileStream stream(folder_ / c.Leaf, rtl::TFileStream::Mode::Create);
      file.Save(stream, TFileFormats::Automatic);
    }
    const TBytes written = Read(c.Leaf);
    ASSERT_GE(written.size(), c.Head.size());
    EXPECT_EQ(TBytes(written.begin(), written.begin() + static_cast<ptrdiff_t>(c.Head.size())),
              c.Head);
    EXPECT_FALSE(file.Get_IsXltTemplate());
  }
  // The name makes it a template, as a save by name does.
  EXPECT_NE(package_parts::PartText(Read("template.xltx"), u"[Content_Types].xml")
                .find("spreadsheetml.template.main+xml"),
            std::string::npos);
  rtl::TMemoryStream memory;
  file.Set_DefaultFileFormat(TFileFormats::Xlsx);
  file.Save(memory, TFileFormats::Automatic);
  ASSERT_GE(memory.Bytes().size(), 4u);
  EXPECT_EQ(TBytes(memory.Bytes().begin(), memory.Bytes().begin() + 4), kZip);
  EXPECT_TRUE(file.Get_ActiveFileName().empty()) << "a save into a stream names no file";
}

// Opening from a file stream names the workbook as opening by the file's name does: a BIFF2-4
// worksheet takes its one sheet's name from the file, and the file becomes the active file. A
// stream of bytes in memory has no name: the sheet is "Sheet" and no file is active.
TEST_F(XlsFileSaveTest, OpenFromAFileStreamGoesByItsName) {
  rtl::WriteFileAtomically(folder_ / "Q1 ledger.xls", Biff2Sheet(), false);
  TXlsFile byName;
  byName.Open(Name("Q1 ledger.xls"));
  EXPECT_EQ(byName.GetSheetName(1), u"Q1 ledger");
  EXPECT_EQ(byName.Get_ActiveFileName(), Name("Q1 ledger.xls"));

  TXlsFile byStream;
  {
    rtl::TFileStream stream(folder_ / "Q1 ledger.xls", rtl::TFileStream::Mode::Read);
    byStream.Open(stream);
  }
  EXPECT_EQ(byStream.GetSheetName(1), byName.GetSheetName(1));
  EXPECT_EQ(byStream.Get_ActiveFileName(), byName.Get_ActiveFileName());
  int32_t xf = 0;
  EXPECT_EQ(byStream.GetCellValue(1, 1, 1, xf).AsNumber(), 42);

  TXlsFile inMemory;
  rtl::TMemoryStream memory(Biff2Sheet());
  inMemory.Open(memory);
  EXPECT_EQ(inMemory.GetSheetName(1), u"Sheet");
  EXPECT_TRUE(inMemory.Get_ActiveFileName().empty());

  // The text form names the file too; a file stream that holds no workbook leaves none active.
  rtl::WriteFileAtomically(folder_ / "rows.txt", Text("a\tb\n"), false);
  TXlsFile text;
  {
    rtl::TFileStream stream(folder_ / "rows.txt", rtl::TFileStream::Mode::Read);
    text.Open(stream, TFileFormats::Text, u'\t', 1, 1, {});
  }
  EXPECT_EQ(text.Get_ActiveFileName(), Name("rows.txt"));
  {
    rtl::TFileStream stream(folder_ / "rows.txt", rtl::TFileStream::Mode::Read);
    EXPECT_EQ(ErrorOf([&] { text.Open(stream); }), 65);
  }
  EXPECT_TRUE(text.Get_ActiveFileName().empty());
}

TEST_F(XlsFileSaveTest, ExistingTargetIsRefusedUntouchedUnlessReplacing) {
  const TBytes old = Text("precious");
  rtl::WriteFileAtomically(folder_ / "book.xls", old, false);
  EXPECT_THROW(file.Save(Name("book.xls")), rtl::EFileError);
  EXPECT_EQ(Read("book.xls"), old);
  EXPECT_EQ(Listing(), std::vector<std::string>{"book.xls"});
  EXPECT_TRUE(file.Get_ActiveFileName().empty());

  // A dangling link is something that exists too: nothing is created through it.
  fs::create_symlink(folder_ / "elsewhere.xls", folder_ / "link.xls");
  EXPECT_THROW(file.Save(Name("link.xls")), rtl::EFileError);
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere.xls"));

  file.Set_ReplaceExistingFiles(true);
  file.Save(Name("book.xls"));
  EXPECT_EQ(BitOps::GetCardinal(Read("book.xls"), 0), 0xE011CFD0u);
}

// A save that fails part way leaves the target as it was and no temporary file behind, and says
// why.
TEST_F(XlsFileSaveTest, FailedSaveLeavesTargetAndNoTemporaryFile) {
  const TBytes old = Text("precious");
  rtl::WriteFileAtomically(folder_ / "book.xlsm", old, false);
  rtl::WriteFileAtomically(folder_ / "book.pxl", old, false);
  file.Set_ReplaceExistingFiles(true);
  file.Set_StrictOpenXml(true);
  EXPECT_EQ(ErrorOf([&] { file.Save(Name("book.xlsm")); }), 202);
  // No sheet left visible: the records are refused while the workbook is written.
  file.SetSheetVisible(1, TXlsSheetVisible::Hidden);
  EXPECT_NE(ErrorOf([&] { file.Save(Name("book.pxl")); }), -1);
  EXPECT_NE(ErrorOf([&] { file.Save(Name("missing/book.xls")); }), -1);
  EXPECT_EQ(Read("book.xlsm"), old);
  EXPECT_EQ(Read("book.pxl"), old);
  EXPECT_EQ((Listing()), (std::vector<std::string>{"book.pxl", "book.xlsm"}));
  EXPECT_TRUE(file.Get_ActiveFileName().empty());
}

// The bytes for comparing workbooks follow the content only: saves at different moments give
// the same bytes (XLS saves do not, their summary times differ), a changed cell other bytes.
// The container's own streams go in, its property sets do not.
TEST(XlsFileSave, SaveForHashingFollowsTheContentOnly) {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellValue(1, 1, 12.5);
  auto saved = [&file](double now, bool hashing) {
    rtl::ScopedClock clock(now, 0);
    rtl::TMemoryStream out;
    if (hashing) {
      file.SaveForHashing(out);
    } else {
      file.Save(out, TFileFormats::Xls);
    }
    return out.Bytes();
  };
  const TBytes first = saved(45292.5, true);
  EXPECT_EQ(saved(45300.25, true), first);
  EXPECT_NE(saved(45292.5, false), saved(45300.25, false));
  const std::string text(first.begin(), first.end());
  EXPECT_EQ(text.rfind("VivuZed Repeatable File Format 1.0*", 0), 0u);
  EXPECT_NE(text.find(std::string("\0Root Entry\0\x01"
                                  "CompObj*VZ",
                                  23)),
            std::string::npos);
  EXPECT_EQ(text.find("SummaryInformation"), std::string::npos);
  EXPECT_NE(text.find("*VZWORKBOOK*\x09\x08"), std::string::npos);  // then the globals' BOF
  file.SetCellValue(1, 1, 13.5);
  EXPECT_NE(saved(45292.5, true), first);
  TXlsFile none;
  rtl::TMemoryStream out;
  EXPECT_EQ(ErrorOf([&] { none.SaveForHashing(out); }), 2);
}

TEST(XlsFileSave, TextHasTheByteOrderMarkOfItsEncodingOnlyAtTheStart) {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellValue(1, 1, UString(u"caf\u00e9"));
  file.SetCellValue(1, 2, UString(u"x;y"));
  rtl::TMemoryStream utf8;
  file.Save(utf8, TFileFormats::Text, u';', TEncoding::UTF8());
  EXPECT_EQ(utf8.Bytes(), Text("\xEF\xBB\xBF"
                               "caf\xC3\xA9;\"x;y\"\n"));

  rtl::TMemoryStream ansi;
  file.Save(ansi, TFileFormats::Text, u'\t', TEncoding::Default());
  EXPECT_EQ(ansi.Bytes(), Text("caf\xE9\tx;y\n"));

  rtl::TMemoryStream appended(Text("head\n"));
  appended.Seek(appended.Size());
  file.Save(appended, TFileFormats::Text, u',', TEncoding::UTF8());
  EXPECT_EQ(appended.Bytes(), Text("head\ncaf\xC3\xA9,x;y\n"));
}

TEST(XlsFileSave, EverySaveLeavesNothingToRecalculateAndNeedsAnOpenFile) {
  TXlsFile file;
  rtl::TMemoryStream out;
  EXPECT_EQ(ErrorOf([&] { file.Save(out, TFileFormats::Xls); }), 2);
  file.NewFile(1);
  file.SetCellFromString(1, 1, u"2");
  file.SetCellFromString(1, 2, u"=A1*3");
  EXPECT_TRUE(file.Get_NeedsRecalc());
  file.Save(out, TFileFormats::Text, u',');
  EXPECT_FALSE(file.Get_NeedsRecalc());
  EXPECT_EQ(out.Bytes(), Text("\xEF\xBB\xBF"
                              "2,6\n"));
}

TEST(XlsFileSave, TheErrorActionsOfTheFileObjectReachTheSave) {
  // More manual page breaks than one record holds: cut to what fits unless the caller's error
  // actions ask for an error.
  TXlsFile file;
  EXPECT_EQ(file.Get_ErrorActions(), TExcelFileErrorActions::MissingPartIsError);
  file.NewFile(1);
  THPageBreakList& breaks = file.Get_Workbook().Get_Sheets().Get_Item(0)->SheetGlobals->HPageBreaks;
  for (int32_t row = 1; row <= 1100; ++row) breaks.Add({row, 0, 255});
  rtl::TMemoryStream out;
  EXPECT_EQ(ErrorOf([&] { file.Save(out, TFileFormats::Xls); }), -1);
  file.Set_ErrorActions(file.Get_ErrorActions() | 1);
  rtl::TMemoryStream refused;
  EXPECT_EQ(ErrorOf([&] { file.Save(refused, TFileFormats::Xls); }), 36);
  EXPECT_EQ(ErrorOf([&] { file.SaveForHashing(refused); }), 36);
}

/// Creation and last-saved times of the summary stream of a compound file, as written.
std::pair<double, double> FileTimes(const TBytes& compoundFile) {
  rtl::TMemoryStream stream(compoundFile);
  TOle2File ole(stream);
  EXPECT_TRUE(ole.SelectStream(u"\u0005SummaryInformation", true));
  TOle2Properties props;
  props.Load(ole, false, 0);
  const auto created = props.GetValue(12);
  const auto saved = props.GetValue(13);
  return {created.empty() ? 0 : created[0].number, saved.empty() ? 0 : saved[0].number};
}

TEST(XlsFileSave, XlsFileTimesAreThoseOfTheSaveUnlessKept) {
  constexpr double kNoon = 45292.5;  // 1 January 2024, 12:00
  TXlsFile file;
  file.NewFile(1);
  rtl::TMemoryStream first;
  {
    rtl::ScopedClock clock(kNoon, 0);
    file.Save(first, TFileFormats::Xls);
  }
  const auto [created, saved] = FileTimes(first.Bytes());
  EXPECT_NEAR(created, kNoon, 1e-6);
  EXPECT_NEAR(saved, kNoon, 1e-6);

  // Keeping one date brings only the other up to the time of the save.
  TXlsFile reopened;
  first.Seek(0);
  reopened.Open(first);
  reopened.Set_PreserveCreationDate(true);
  rtl::TMemoryStream second;
  {
    rtl::ScopedClock clock(kNoon + 1, 0);
    reopened.Save(second, TFileFormats::Xls);
  }
  const auto [created2, saved2] = FileTimes(second.Bytes());
  EXPECT_NEAR(created2, kNoon, 1e-6);
  EXPECT_NEAR(saved2, kNoon + 1, 1e-6);
}

TEST(XlsFileOpenSave, AllowEditRangesGoThroughXlsAndIntoAPackage) {
  TXlsFile file;
  file.NewFile(1);
  const std::vector<TProtectedRange> ranges = {
      {u"Amounts",
       {TXlsCellRange::Create(1, 1, 9, 3), TXlsCellRange::Create(0, 5, 0, 5)},
       0xCC3D,
       {},
       {},
       false},
      {u"Notes & more", {TXlsCellRange::Create(20, 0, 20, 0)}, 0, {}, {}, false}};
  file.SheetAt(1).Protection->AllowEditRanges = ranges;
  rtl::TMemoryStream xls;
  file.Save(xls, TFileFormats::Xls);
  TXlsFile again;
  rtl::TMemoryStream in(xls.Bytes());
  again.Open(in);
  EXPECT_EQ(again.SheetAt(1).Protection->AllowEditRanges, ranges);

  rtl::TMemoryStream xlsx;
  again.Save(xlsx, TFileFormats::Xlsx);
  const std::string sheet = package_parts::PartText(xlsx.Bytes(), u"xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<protectedRanges><protectedRange password=\"CC3D\" sqref=\"B2:D10 F1\" "
                       "name=\"Amounts\" /><protectedRange sqref=\"A21\" name=\"Notes &amp; "
                       "more\" /></protectedRanges>"),
            std::string::npos)
      << sheet;
}

}  // namespace

// A package's chart sheet goes back into a package whole, as read; an XLS save writes the chart
// its drawing shows as chart records, and one without a chart that can be read as a chart sheet
// over a chart without series, in its place. A sheet part of a kind the model does not read (no
// chart sheet) has nothing for an XLS file, so an XLS save would lose it (an XLS copy made it an
// empty worksheet): that save is refused with the sheet's name before anything is written, and
// the workbook stays open and saves as text. Both go into packages.
TEST(XlsFileSave, APackageSheetWithoutAReadableChartGoesIntoXlsOnlyAsAChartSheet) {
  using namespace xlsxtest;
  const struct {
    const char* What;
    std::string Type, Part;
    bool XlsSaves;
  } cases[] = {
      {"a chart sheet without a drawing", "chartsheet",
       kDecl + R"(<chartsheet xmlns=")" + kMain + R"("><sheetPr/></chartsheet>)", true},
      {"a sheet of a kind the model does not read", "worksheet",
       kDecl + R"(<gadgetsheet xmlns="urn:example:gadgets"><gadget/></gadgetsheet>)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<uint8_t> package = Package(
        R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
        R"(<sheet name="Chart" sheetId="2" r:id="rId2"/>)"
        R"(<sheet name="Tail" sheetId="3" r:id="rId3"/></sheets>)",
        Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
            Rel("rId2", RelType(c.Type), "chartsheets/sheet1.xml") +
            Rel("rId3", RelType("worksheet"), "worksheets/sheet2.xml"),
        {{"worksheets/sheet1.xml", Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>7</v></c>)"
                                             R"(</row></sheetData>)")},
         {"chartsheets/sheet1.xml", c.Part},
         {"worksheets/sheet2.xml", Worksheet(R"(<sheetData><row r="2"><c r="B2"><v>42</v></c>)"
                                             R"(</row></sheetData>)")}});
    TXlsFile file;
    rtl::TMemoryStream in(package);
    file.Open(in);
    ASSERT_EQ(file.Get_SheetCount(), 3);
    rtl::TMemoryStream xls;
    if (c.XlsSaves) {
      file.Save(xls, TFileFormats::Xls);
      TXlsFile copy;
      rtl::TMemoryStream again(xls.Bytes());
      copy.Open(again);
      ASSERT_EQ(copy.Get_SheetCount(), 3);
      EXPECT_EQ(copy.GetSheetName(2), u"Chart");
      EXPECT_EQ(copy.GetSheetType(2), TSheetType::Chart);
      int32_t xf = 0;
      EXPECT_EQ(copy.GetCellValue(3, 2, 2, xf).NumberValue, 42);
    } else {
      try {
        file.Save(xls, TFileFormats::Xls);
        ADD_FAILURE() << "the save reported success";
      } catch (const EVivuZedXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 100);
        EXPECT_NE(e.Message().find(u"\"Chart\""), UString::npos) << rtl::ToUtf8(e.Message());
      }
      EXPECT_EQ(xls.Size(), 0u);
    }
    for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xlsm}) {
      SCOPED_TRACE(static_cast<int>(format));
      rtl::TMemoryStream saved;
      file.Save(saved, format);
      TXlsFile copy;
      rtl::TMemoryStream again(saved.Bytes());
      copy.Open(again);
      ASSERT_EQ(copy.Get_SheetCount(), 3);
      EXPECT_EQ(copy.GetSheetName(2), u"Chart");
      int32_t xf = 0;
      EXPECT_EQ(copy.GetCellValue(3, 2, 2, xf).NumberValue, 42);
    }
    rtl::TMemoryStream text;
    file.Save(text, TFileFormats::Text);
    EXPECT_EQ(file.Get_SheetCount(), 3);
  }
}

// The real file with a chart sheet among a worksheet, a macro sheet and a dialog sheet: saved as
// XLS it keeps all four, the chart sheet as a chart sheet; saved as a package too.
TEST(XlsFileSave, ARealWorkbookWithAChartSheetKeepsItInBothFormats) {
  QUORVEX_REQUIRE_CORPUS();
  const std::filesystem::path source =
      testing_paths::CorpusDir() / "workbooks" / "sheetjs__BlankSheetTypes.xlsm";
  TXlsFile file;
  file.Open(rtl::FromPath(source));
  const int32_t sheets = file.Get_SheetCount();
  ASSERT_EQ(sheets, 4);
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsm}) {
    SCOPED_TRACE(static_cast<int>(format));
    rtl::TMemoryStream saved;
    file.Save(saved, format);
    TXlsFile again;
    rtl::TMemoryStream in(saved.Bytes());
    again.Open(in);
    ASSERT_EQ(again.Get_SheetCount(), sheets);
    for (int32_t i = 1; i <= sheets; ++i) EXPECT_EQ(again.GetSheetName(i), file.GetSheetName(i));
    if (format == TFileFormats::Xls) EXPECT_EQ(again.GetSheetType(2), TSheetType::Chart);
  }
}

// A styles part may list cell formats without any style format (every cell format names style
// format 0, which is not there). The default style format and the Normal style are supplied:
// the XLS save works, and the package written has both, so readers that need them take it.
TEST(XlsFileSave, AStylesPartWithoutStyleFormatsGetsTheDefaultOne) {
  using namespace xlsxtest;
  const std::string styles =
      kDecl + R"(<styleSheet xmlns=")" + kMain + R"(">)" +
      R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
      R"(<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
      R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
      R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
      R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
      R"(<xf numFmtId="4" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>)"
      R"(</styleSheet>)";
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                  Rel("rId2", RelType("styles"), "styles.xml"),
              {{"worksheets/sheet1.xml",
                Worksheet(R"(<sheetData><row r="1"><c r="A1" s="1"><v>1234.5</v></c>)"
                          R"(</row></sheetData>)")},
               {"styles.xml", styles}});
  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  ASSERT_GE(file.Get_Workbook().Get_Globals().Formats.StyleXFs.Get_Count(), 1);

  rtl::TMemoryStream xls;
  file.Save(xls, TFileFormats::Xls);
  TXlsFile fromXls;
  rtl::TMemoryStream xlsIn(xls.Bytes());
  fromXls.Open(xlsIn);
  EXPECT_EQ(VzConvert::ToString(fromXls.GetCellValue(1, 1)), u"1234.5");
  EXPECT_TRUE(fromXls.GetFormat(fromXls.GetCellFormat(1, 1)).Font.Style.Has(TVzFontStyle::Bold));

  rtl::TMemoryStream xlsx;
  file.Save(xlsx, TFileFormats::Xlsx);
  const std::string written = package_parts::PartText(xlsx.Bytes(), u"xl/styles.xml");
  EXPECT_NE(written.find("<cellStyleXfs count=\"1\">"), std::string::npos) << written;
  EXPECT_NE(written.find("name=\"Normal\""), std::string::npos) << written;
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex_stylexf", ".xlsx");
  rtl::WriteFileAtomically(path, xlsx.Bytes());
  const std::string seen = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
cell = openpyxl.load_workbook(sys.argv[1]).active['A1']
print(cell.value, cell.font.b, cell.number_format, cell.style)
)PY",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(seen, "1234.5 True #,##0.00 Normal\n");
}

// Rows past the 65,536 of an XLS sheet that hold no cell (a package's formatted rows down to its
// last row) are left out of an XLS save instead of refusing it; a cell there still refuses it.
TEST(XlsFileSave, EmptyRowsPastTheXlsGridAreLeftOutOfAnXlsSave) {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellValue(1, 1, 12.5);
  file.SetCellValue(65536, 2, 7.0);  // the last row of the grid
  for (const int32_t row : {65537, 200000, 1048576}) {
    file.SetRowHeight(row, 600);
    file.SetRowHidden(row, true);
  }
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xls);
  TXlsFile copy;
  rtl::TMemoryStream in(saved.Bytes());
  copy.Open(in);
  EXPECT_EQ(VzConvert::ToString(copy.GetCellValue(1, 1)), u"12.5");
  EXPECT_EQ(VzConvert::ToString(copy.GetCellValue(65536, 2)), u"7");
  EXPECT_EQ(copy.GetRowCount(1), 65536);

  file.SetCellValue(70000, 1, 1.0);
  rtl::TMemoryStream refused;
  EXPECT_EQ(ErrorOf([&] { file.Save(refused, TFileFormats::Xls); }), 49);
}

// The real statement workbook with 439 empty formatted rows down to the last row saves as XLS
// with its cells.
TEST(XlsFileSave, ARealWorkbookWithFormattedRowsToTheLastRowSavesAsXls) {
  QUORVEX_REQUIRE_CORPUS();
  TXlsFile file;
  file.Open(
      rtl::FromPath(testing_paths::CorpusDir() / "statement-workbooks" / "proprio__fr_cic.xlsm"));
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xls);
  TXlsFile copy;
  rtl::TMemoryStream in(saved.Bytes());
  copy.Open(in);
  for (int32_t row = 1; row <= 17; ++row)
    for (int32_t col = 1; col <= 5; ++col)
      EXPECT_EQ(VzConvert::ToString(copy.GetCellValue(row, col)),
                VzConvert::ToString(file.GetCellValue(row, col)))
          << "row " << row << " col " << col;
}

// Date cells of a package whose text carries a zone (Z for UTC, or an offset) open with the time
// as written; one such cell failed the whole open.
TEST(XlsFileOpen, DateCellsWithAZoneOpen) {
  using namespace xlsxtest;
  const std::vector<uint8_t> package = Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
      {{"worksheets/sheet1.xml", Worksheet(R"(<sheetData><row r="1">)"
                                           R"(<c r="A1" t="d"><v>2020-01-02T03:04:05Z</v></c>)"
                                           R"(<c r="B1" t="d"><v>2020-01-02T03:04:05.678Z</v></c>)"
                                           R"(<c r="C1" t="d"><v>2020-01-02T03:04:05+01:00</v></c>)"
                                           R"(</row></sheetData>)")}});
  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  const double expected = 43832 + (3 * 3600 + 4 * 60 + 5) / 86400.0;  // 2 January 2020 03:04:05
  for (const auto& [col, extra] :
       std::vector<std::pair<int32_t, double>>{{1, 0.0}, {2, 0.678 / 86400}, {3, 0.0}}) {
    const TCellValue value = file.GetCellValue(1, col);
    EXPECT_NEAR(value.NumberValue, expected + extra, 1e-8) << "column " << col;
  }
}

// A damaged file whose first sheet lost its EOF loads with the second sheet swallowed into the
// first, so the sheet list names one sheet more than was read. Both saves refuse it rather than
// write a file that does not open again.
TEST(XlsFileSave, ASheetListLongerThanTheSheetsReadIsRefusedByEverySave) {
  TXlsFile source;
  source.NewFile(2);
  rtl::TMemoryStream written;
  source.Save(written, TFileFormats::Xls);
  const TBytes image = written.Bytes();
  rtl::TMemoryStream imageStream(image);
  TOle2File ole(imageStream);
  ole.SelectStream(u"Workbook");
  TBytes stream = ole.ReadAll();
  // The first sheet's EOF becomes a record nothing knows.
  bool inSheet = false;
  bool patched = false;
  for (size_t at = 0; at + 4 <= stream.size() && !patched;) {
    const uint16_t id = BitOps::GetWord(stream, static_cast<int64_t>(at));
    const uint16_t size = BitOps::GetWord(stream, static_cast<int64_t>(at + 2));
    if (id == BiffId::kBof && BitOps::GetWord(stream, static_cast<int64_t>(at + 6)) == 0x0010)
      inSheet = true;
    if (inSheet && id == BiffId::kEof) {
      BitOps::SetWord(stream, static_cast<int64_t>(at), 0x00EF);
      patched = true;
    }
    at += 4 + size;
  }
  ASSERT_TRUE(patched);
  rtl::TMemoryStream damaged(TOle2File::ReplaceStream(image, u"Workbook", stream));
  TXlsFile file;
  file.Open(damaged);
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    rtl::TMemoryStream saved;
    EXPECT_EQ(ErrorOf([&] { file.Save(saved, format); }), 4) << static_cast<int>(format);
  }
}

// A package save makes the model sound as an XLS save does before writing it: no visible sheet
// (or a hidden one selected) is refused with the same message, a first tab on a hidden sheet
// moves to a visible one, and the sheets of a macro workbook that have no code name get one.
TEST(XlsFileSave, PackageSavesFixTheModelAsXlsSavesDo) {
  using namespace xlsxtest;
  // Two sheets, the second named as the first's code name; with macros, a project (which an XLS
  // save could not read, so only packages are saved from that book).
  const auto book = [](bool macros, const std::string& secondCodeName) {
    return Package(
        R"(<workbookPr codeName="ThisWorkbook"/><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
        R"(<sheet name="Data2" sheetId="2" r:id="rId2"/></sheets>)",
        Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
            Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
            (macros
                 ? Rel("rId9", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                       "vbaProject.bin")
                 : std::string()),
        {{"worksheets/sheet1.xml",
          Worksheet(R"(<sheetPr codeName="Data2"/><sheetData><row r="1"><c r="A1"><v>7</v></c>)"
                    R"(</row></sheetData>)")},
         {"worksheets/sheet2.xml", Worksheet(secondCodeName + "<sheetData/>")},
         {"vbaProject.bin", "project"}},
        macros ? kMacroWorkbookType : kWorkbookType);
  };
  struct TCase {
    const char* What;
    std::vector<TXlsSheetVisible> States;
    int32_t FirstTab;
    int32_t Error;          // -1: saved
    int32_t FirstTabAfter;  // 1-based
  };
  using V = TXlsSheetVisible;
  const TCase cases[] = {
      {"all visible", {V::Visible, V::Visible}, 2, -1, 2},
      // The active sheet is among them, and a save selects it: the selected sheet is hidden.
      {"every sheet hidden", {V::Hidden, V::VeryHidden}, 1, 41, 0},
      {"first tab on a hidden sheet", {V::Visible, V::Hidden}, 2, -1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
      SCOPED_TRACE(static_cast<int>(format));
      TXlsFile file;
      rtl::TMemoryStream in(book(false, ""));
      file.Open(in);
      for (int32_t i = 0; i < 2; ++i) file.SetSheetVisible(i + 1, c.States[static_cast<size_t>(i)]);
      file.Set_FirstSheetVisible(c.FirstTab);
      rtl::TMemoryStream saved;
      EXPECT_EQ(ErrorOf([&] { file.Save(saved, format); }), c.Error);
      if (c.Error != -1) continue;
      TXlsFile copy;
      rtl::TMemoryStream again(saved.Bytes());
      copy.Open(again);
      EXPECT_EQ(copy.Get_FirstSheetVisible(), c.FirstTabAfter);
    }
  }
  // A macro workbook's sheet without a code name gets one: its name, whose number goes up past
  // the code names in use. A sheet that has one keeps it.
  for (const std::string& second :
       {std::string(), std::string(R"(<sheetPr codeName="Second"/>)")}) {
    TXlsFile file;
    rtl::TMemoryStream in(book(true, second));
    file.Open(in);
    rtl::TMemoryStream saved;
    file.Save(saved, TFileFormats::Xlsm);
    TXlsFile copy;
    rtl::TMemoryStream again(saved.Bytes());
    copy.Open(again);
    copy.Set_ActiveSheet(2);
    EXPECT_EQ(copy.Get_SheetCodeName(), second.empty() ? u"Data3" : u"Second");
  }
}

// Removing the row records of empty rows before a save keeps a row that holds content a package
// kept inside it, which would otherwise be lost with its row.
TEST(XlsFileSave, AnEmptyRowHoldingKeptContentStaysInAPackageSave) {
  using namespace xlsxtest;
  const std::vector<uint8_t> package = Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>7</v></c></row><row r="3">)"
                  R"(<extLst><ext uri="{0B0C0D0E-0000-4000-8000-000000000001}"><kept/></ext>)"
                  R"(</extLst></row><row r="5"/></sheetData>)")}});
  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xlsx);
  const std::string sheet = package_parts::PartText(saved.Bytes(), u"xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find(R"(<row r="3">)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("{0B0C0D0E-0000-4000-8000-000000000001}"), std::string::npos) << sheet;
  // A row holding nothing at all is dropped, as XLS saves drop it.
  EXPECT_EQ(sheet.find(R"(<row r="5")"), std::string::npos) << sheet;
}

// The file object's compatibility setting reaches the package save: relationship ids are "flId"
// numbers unless it is set, "rId" numbers when it is; either way every id the saved XML names
// resolves, and the saved package opens again.
TEST(XlsFileSave, PackageRelationshipIdsFollowTheFilesCompatibilitySetting) {
  using namespace xlsxtest;
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
              R"(<sheet name="More" sheetId="2" r:id="rId2"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                  Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
                  Rel("rId3", RelType("styles"), "styles.xml"),
              {{"worksheets/sheet1.xml",
                Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData>)"
                          R"(<hyperlinks><hyperlink ref="A1" r:id="rId1"/></hyperlinks>)")},
               {"worksheets/_rels/sheet1.xml.rels",
                Rels(R"(<Relationship Id="rId1" Type=")" + RelType("hyperlink") +
                     R"(" Target="https://example.org/statement" TargetMode="External"/>)")},
               {"worksheets/sheet2.xml", Worksheet("<sheetData/>")},
               {"styles.xml", StylesPart("")}});
  for (const bool extra : {false, true}) {
    SCOPED_TRACE(extra ? "extra compatibility" : "default");
    TXlsFile file;
    rtl::TMemoryStream in(package);
    file.Open(in);
    file.Set_XlsxExtraCompatibility(extra);
    rtl::TMemoryStream out;
    file.Save(out, TFileFormats::Xlsx);
    const auto parts = saved_package::Parts(out.Bytes());
    const std::string prefix = extra ? "rId" : "flId";
    size_t ids = 0;
    for (const char* rels :
         {"_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/worksheets/_rels/sheet1.xml.rels"}) {
      ASSERT_TRUE(parts.count(rels)) << rels;
      for (const auto& [id, target] : saved_package::Rels(parts.at(rels))) {
        ++ids;
        EXPECT_TRUE(id.starts_with(prefix) && id.size() > prefix.size() &&
                    std::all_of(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(),
                                [](char c) { return c >= '0' && c <= '9'; }))
            << rels << ": " << id;
      }
    }
    EXPECT_GE(ids, 5u) << "the office document, two sheets, the styles and the link";

    const auto workbookRels = saved_package::Rels(parts.at("xl/_rels/workbook.xml.rels"));
    const saved_package::TNode workbook = saved_package::Parse(parts.at("xl/workbook.xml"));
    for (const saved_package::TNode* sheet : workbook.Kid("sheets").All("sheet"))
      EXPECT_TRUE(workbookRels.count(sheet->Att("r:id")))
          << sheet->Att("name") << " names " << sheet->Att("r:id");
    const auto sheetRels = saved_package::Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
    const saved_package::TNode link = saved_package::Parse(parts.at("xl/worksheets/sheet1.xml"))
                                          .Kid("hyperlinks")
                                          .Kid("hyperlink");
    ASSERT_TRUE(sheetRels.count(link.Att("r:id"))) << link.Att("r:id");
    EXPECT_EQ(sheetRels.at(link.Att("r:id")), "hyperlink|https://example.org/statement");

    TXlsFile again;
    rtl::TMemoryStream saved(out.Bytes());
    again.Open(saved);
    ASSERT_EQ(again.Get_SheetCount(), 2);
    EXPECT_EQ(again.GetSheetName(2), u"More");
    again.Set_ActiveSheet(1);
    EXPECT_EQ(again.GetCellValue(1, 1).AsNumber(), 7.0);
  }
}
