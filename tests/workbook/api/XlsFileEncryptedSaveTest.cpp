// Encrypted XLS saves through the file object: every method writes a stream that opens again
// with its password and with no other, whose content equals that of a plain save; what must stay
// readable without the password (the BOFs, the encryption record, the code page, the sheets'
// offsets) stays in the clear; a workbook with only a protection password is encrypted with the
// default password and opens without one; a method that cannot be used refuses the save before
// anything is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

namespace fs = std::filesystem;

using testing_errors::ErrorOf;

TBytes WorkbookStream(const TBytes& file) {
  rtl::TMemoryStream input(file);
  TOle2File ole(input);
  ole.SelectStream(u"Workbook");
  return ole.ReadAll();
}

struct TRecordAt {
  uint16_t Id;
  size_t Offset;  // of the header
  size_t Size;
};

/// The record headers of a stream; they are never encrypted.
std::vector<TRecordAt> Records(const TBytes& stream) {
  std::vector<TRecordAt> records;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const uint16_t id = BitOps::GetWord(stream, static_cast<int64_t>(at));
    const size_t size = BitOps::GetWord(stream, static_cast<int64_t>(at + 2));
    if (id == 0 && size == 0) break;  // the padding of a short stream
    records.push_back({id, at, size});
    at += 4 + size;
  }
  return records;
}

bool Contains(const TBytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

/// Two sheets of texts (enough distinct ones for the shared strings to need continuations),
/// numbers and formulas: a stream of many rekeying blocks.
void FillStatement(TXlsFile& file) {
  file.NewFile(2);
  file.SetCellValue(1, 1, UString(u"Kontostand"), -1);
  file.SetCellValue(1, 2, UString(u"Betrag \u20ac"), -1);
  for (int32_t row = 2; row <= 700; ++row) {
    const std::u16string n = rtl::IntToStr(row);
    file.SetCellValue(row, 1, UString(u"Buchung Nr. " + n + u" \u00fcberwiesen"), -1);
    file.SetCellValue(row, 2, row * 1.25 - 400, -1);
    file.SetCellFromString(row, 3, u"=B" + n + u"*2");
  }
  file.Set_ActiveSheet(2);
  file.SetCellValue(7, 2, UString(u"zweites Blatt"), -1);
  file.SetCellFromString(8, 2, u"=SUM(Sheet1!B2:B700)");
  file.Set_ActiveSheet(1);
}

TBytes SaveXls(TXlsFile& file) {
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xls);
  return std::move(out.Bytes());
}

/// The stream `file` saves into after being opened from `saved` with `password`, saved plain:
/// what a reader found in `saved`, in a form that compares byte for byte.
TBytes PlainResave(const TBytes& saved, const UString& password) {
  TXlsFile reader;
  reader.Get_Protection().OpenPassword = password;
  rtl::TMemoryStream input(saved);
  reader.Open(input);
  reader.Get_Protection().OpenPassword.clear();
  return WorkbookStream(SaveXls(reader));
}

struct TMethod {
  const char* name;
  TEncryptionType type;
  const char16_t* password;
  uint16_t filePassType;  // the first word of FILEPASS: 0 XOR, 1 RC4
  uint16_t filePassMajor;
};
const TMethod kMethods[] = {
    {"XOR", TEncryptionType::Xor, u"Geheim 2024", 0, 0},
    {"RC4", TEncryptionType::Standard, u"Kontoauszug \u00fc 2024", 1, 1},
    {"RC4 CryptoAPI", TEncryptionType::Strong,
     u"\u65e5\u672c \u2013 a longer password than XOR allows", 1, 4},
};

TBytes SaveEncrypted(TXlsFile& file, const TMethod& m) {
  file.Get_Protection().OpenPassword = m.password;
  file.Get_Protection().EncryptionType = m.type;
  return SaveXls(file);
}

// Checks the layout of an encrypted stream and that it opens with `password` only, giving what
// a plain save of the same workbook gives.
void CheckEncryptedSave(const TBytes& encrypted, const TBytes& plain, const TMethod& m,
                        const std::vector<std::string>& secretTexts) {
  const TBytes stream = WorkbookStream(encrypted);
  const std::vector<TRecordAt> records = Records(stream);
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[0].Id, BiffId::kBof);
  ASSERT_EQ(records[1].Id, BiffId::kFilePass) << "the encryption record follows the first BOF";
  EXPECT_EQ(BitOps::GetWord(stream, 4 + static_cast<int64_t>(records[1].Offset)), m.filePassType);
  if (m.filePassType == 1) {
    EXPECT_EQ(BitOps::GetWord(stream, 6 + static_cast<int64_t>(records[1].Offset)),
              m.filePassMajor);
  }
  for (const std::string& text : secretTexts)
    EXPECT_FALSE(Contains(stream, text)) << text << " is readable without the password";
  size_t boundSheets = 0;
  for (const TRecordAt& r : records) {
    if (r.Id == BiffId::kInterfaceHdr) {
      EXPECT_EQ(BitOps::GetWord(stream, static_cast<int64_t>(r.Offset + 4)), 1200)
          << "the code page stays in the clear";
    }
    if (r.Id != BiffId::kBoundSheet) continue;
    ++boundSheets;
    const uint32_t offset = BitOps::GetCardinal(stream, static_cast<int64_t>(r.Offset + 4));
    ASSERT_LT(offset + 6u, stream.size());
    EXPECT_EQ(BitOps::GetWord(stream, offset), BiffId::kBof) << "a sheet offset misses its BOF";
    EXPECT_EQ(BitOps::GetWord(stream, offset + 6), 0x0010) << "the BOF of a worksheet";
  }
  EXPECT_GT(boundSheets, 0u);

  EXPECT_EQ(PlainResave(encrypted, m.password), plain);
  for (const UString& wrong : {UString(), UString(u"geheim 2024"), UString(u"VelvetSweatshop")}) {
    EXPECT_EQ(ErrorOf([&] { PlainResave(encrypted, wrong); }), 52);
  }
}

TEST(XlsFileEncryptedSave, EveryMethodOpensWithItsPasswordOnly) {
  TXlsFile author;
  FillStatement(author);
  const TBytes plain = PlainResave(SaveXls(author), UString());
  for (const TMethod& m : kMethods) {
    SCOPED_TRACE(m.name);
    const TBytes encrypted = SaveEncrypted(author, m);
    CheckEncryptedSave(encrypted, plain, m, {"Kontostand", "Buchung Nr. 2"});

    // The reader keeps the password and the method: saving again keeps the file encrypted.
    TXlsFile reader;
    reader.Get_Protection().OpenPassword = m.password;
    rtl::TMemoryStream input(encrypted);
    reader.Open(input);
    int32_t xf = 0;
    EXPECT_EQ(reader.GetCellValue(1, 1, 1, xf).RichText.Value, u"Kontostand");
    EXPECT_EQ(reader.GetCellValue(1, 700, 2, xf).NumberValue, 700 * 1.25 - 400);
    EXPECT_EQ(reader.GetCellValue(2, 7, 2, xf).RichText.Value, u"zweites Blatt");
    TXlsFile eventReader;
    eventReader.Get_Protection().OnPassword = [&] { return std::optional<UString>(m.password); };
    rtl::TMemoryStream again(encrypted);
    eventReader.Open(again);
    for (TXlsFile* opened : {&reader, &eventReader}) {
      EXPECT_EQ(opened->Get_Protection().OpenPassword, m.password);
      EXPECT_EQ(opened->Get_Protection().EncryptionType, m.type);
      const TBytes resaved = SaveXls(*opened);
      EXPECT_EQ(Records(WorkbookStream(resaved))[1].Id, BiffId::kFilePass);
      EXPECT_EQ(PlainResave(resaved, m.password), plain);
    }
  }
}

// A real workbook with defined names, formulas of both sheets and shared strings.
TEST(XlsFileEncryptedSave, CorpusWorkbookWithNamesAndFormulasReadsBack) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path path = testing_paths::CorpusDir() / "workbooks" / "calamine__optional_records.xls";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is not in the corpus";
  TXlsFile author;
  author.Open(rtl::FromPath(path));
  const int32_t names = author.Get_NamedRangeCount();
  ASSERT_GT(names, 0);
  const TBytes plain = PlainResave(SaveXls(author), UString());
  for (const TMethod& m : kMethods) {
    SCOPED_TRACE(m.name);
    const TBytes encrypted = SaveEncrypted(author, m);
    CheckEncryptedSave(encrypted, plain, m, {});
    TXlsFile reader;
    reader.Get_Protection().OpenPassword = m.password;
    rtl::TMemoryStream input(encrypted);
    reader.Open(input);
    EXPECT_EQ(reader.Get_NamedRangeCount(), names);
  }
}

// A workbook whose structure has a password but that has no password to open is encrypted with
// the published default password: any reader opens it without asking, and a save without either
// password stays plain.
TEST(XlsFileEncryptedSave, OnlyAProtectionPasswordEncryptsWithTheDefault) {
  TXlsFile author;
  FillStatement(author);
  const TBytes plain = PlainResave(SaveXls(author), UString());
  EXPECT_NE(Records(WorkbookStream(SaveXls(author)))[1].Id, BiffId::kFilePass);

  TWorkbookProtection& protection = author.Get_Workbook().Get_Globals().WorkbookProtection;
  ASSERT_TRUE(protection.Password);
  protection.Password->SetPassword(u"structure");
  const TBytes encrypted = SaveXls(author);
  const TBytes stream = WorkbookStream(encrypted);
  EXPECT_EQ(Records(stream)[1].Id, BiffId::kFilePass);
  EXPECT_FALSE(Contains(stream, "Kontostand"));

  int32_t asked = 0;
  TXlsFile reader;
  reader.Get_Protection().OnPassword = [&] {
    ++asked;
    return std::optional<UString>();
  };
  rtl::TMemoryStream input(encrypted);
  reader.Open(input);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(reader.Get_Protection().OpenPassword.empty());
  int32_t xf = 0;
  EXPECT_EQ(reader.GetCellValue(1, 1, 1, xf).RichText.Value, u"Kontostand");
  // The verifier came along; without it the plain save is the reference again.
  reader.Get_Workbook().Get_Globals().WorkbookProtection.Password->SetPassword(u"");
  EXPECT_EQ(WorkbookStream(SaveXls(reader)), plain);
}

// A method the settings cannot name, or a password the method cannot hold, fails the save before
// anything is written: a named target is neither created nor replaced.
TEST(XlsFileEncryptedSave, UnusableSettingsFailBeforeWriting) {
  const fs::path folder = testing_paths::UniqueTempPath("quorvex_encrypted_save");
  fs::create_directories(folder);
  TXlsFile file;
  FillStatement(file);
  struct TCase {
    const char* what;
    TEncryptionType type;
    const char16_t* password;
    int32_t error;
  };
  const TCase cases[] = {
      {"unknown method", static_cast<TEncryptionType>(3), u"secret", 54},
      {"XOR password of 16 characters", TEncryptionType::Xor, u"sixteen chars!!!", 53},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    file.Get_Protection().OpenPassword = c.password;
    file.Get_Protection().EncryptionType = c.type;
    rtl::TMemoryStream memory;
    EXPECT_EQ(ErrorOf([&] { file.Save(memory, TFileFormats::Xls); }), c.error);
    EXPECT_EQ(memory.Size(), 0u);
    const fs::path fresh = folder / "fresh.xls";
    EXPECT_EQ(ErrorOf([&] { file.Save(rtl::FromPath(fresh)); }), c.error);
    EXPECT_FALSE(fs::exists(fresh));
  }
  fs::remove_all(folder);
}

// python3-olefile reads the container of an encrypted save like any other: the encryption is
// inside the workbook stream only.
TEST(XlsFileEncryptedSave, OlefileReadsTheContainer) {
  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed";
  const fs::path path = testing_paths::UniqueTempPath("quorvex_encrypted", ".xls");
  TXlsFile file;
  FillStatement(file);
  file.Get_Protection().OpenPassword = u"olefile";
  file.Save(rtl::FromPath(path));
  const std::string report = testing_paths::RunPython(python, R"PY(
import sys, struct, olefile
ole = olefile.OleFileIO(sys.argv[1])
data = ole.openstream('Workbook').read()
print(' '.join(sorted('/'.join(e) for e in ole.listdir())))
print('%04X %04X' % (struct.unpack_from('<H', data, 0)[0],
                     struct.unpack_from('<H', data, 4 + struct.unpack_from('<H', data, 2)[0])[0]))
)PY",
                                                      {path.string()});
  fs::remove(path);
  EXPECT_EQ(report,
            "\x01"
            "CompObj \x05"
            "DocumentSummaryInformation \x05"
            "SummaryInformation Workbook\n"
            "0809 002F\n");
}

}  // namespace
