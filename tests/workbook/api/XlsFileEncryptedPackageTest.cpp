// XLSX and XLSM saves with a password to open: the package goes out encrypted in a compound file,
// opens again through the probe with its password only and gives the same cells, keeps its
// password for the next save, and leaves nothing open when the password is missing or wrong or
// the file is damaged. An independent decryption (Python's olefile and hashlib, the openssl
// command, openpyxl) finds the same workbook in what we wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/OfficeCryptoPython.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/package/PackageEncryption.h"

namespace {

namespace fs = std::filesystem;
using testing_errors::ErrorOf;

// The ü makes the text encoding matter: the key must come from the same UTF-16 bytes here and in
// the Python check, which receives the password as UTF-8 and encodes it again as UTF-16LE.
const UString kPassword = u"Kontoauszug \u00fc 2024";

// Arguments are row, column, value, and each call writes to the active sheet. The cells filled are
// A1 and C2 on sheet 1 and B7 on sheet 2. ExpectStatement and the Python script's last line read
// these same cells, so all three must change together.
void FillStatement(TXlsFile& file) {
  file.NewFile(2);
  file.SetCellValue(1, 1, UString(u"Kontostand"), -1);
  file.SetCellValue(2, 3, 1234.5, -1);
  file.Set_ActiveSheet(2);
  file.SetCellValue(7, 2, UString(u"zweites Blatt \u20ac"), -1);
  file.Set_ActiveSheet(1);
}

// Reads by sheet, row and column, so the result does not depend on which sheet is active after
// opening. 1234.5 has an exact binary form, so comparing with EXPECT_EQ is sound.
void ExpectStatement(TXlsFile& file) {
  int32_t xf = 0;
  EXPECT_EQ(file.GetCellValue(1, 1, 1, xf).RichText.Value, u"Kontostand");
  EXPECT_EQ(file.GetCellValue(1, 2, 3, xf).NumberValue, 1234.5);
  EXPECT_EQ(file.GetCellValue(2, 7, 2, xf).RichText.Value, u"zweites Blatt \u20ac");
}

bool IsEncrypted(const TBytes& bytes) {
  rtl::TMemoryStream in(bytes);
  return TPackageEncryption::IsEncryptedPackage(in);
}

// The extension steers the save by file name, while the format is what a reader must report
// afterwards.
struct TFormat {
  const char* extension;
  TFileFormats format;
};
const TFormat kFormats[] = {{".xlsx", TFileFormats::Xlsx}, {".xlsm", TFileFormats::Xlsm}};

// For each format, one encrypted save is kept as bytes and every case opens those bytes with a new
// reader, so no case can affect the next. Of the six cases, XLSX runs all and XLSM runs the three
// that open.
TEST(XlsFileEncryptedPackage, OpensWithItsPasswordOnlyAndStaysEncrypted) {
  for (const TFormat& f : kFormats) {
    SCOPED_TRACE(f.extension);
    TXlsFile author;
    FillStatement(author);
    author.Get_Protection().OpenPassword = kPassword;
    const fs::path path = testing_paths::UniqueTempPath("quorvex_encrypted", f.extension);
    author.Save(rtl::FromPath(path));
    // The bytes are read and the file removed before the first assertion, so a failing ASSERT
    // leaves no temporary file behind.
    const TBytes saved = rtl::ReadFileBytes(path);
    fs::remove(path);
    ASSERT_TRUE(IsEncrypted(saved)) << "the package is not written in the clear";

    struct TCase {
      const char* what;
      UString openPassword;
      std::optional<UString> eventAnswer;  // nullopt: no event set
      TFileFormats openAs;
      int32_t error;  // -1: opens
    };
    // A missing and a wrong password give the same error, 52. The wrong one differs from kPassword
    // only in the case of its first letter, so a comparison that ignores case would be caught. In
    // the last case both the preset password and the event's answer are wrong, so neither source
    // can rescue the open.
    const TCase cases[] = {
        {"password given", kPassword, std::nullopt, TFileFormats::Automatic, -1},
        {"password given, format forced", kPassword, std::nullopt, f.format, -1},
        {"event answers", u"", kPassword, TFileFormats::Automatic, -1},
        {"no password", u"", std::nullopt, TFileFormats::Automatic, 52},
        {"wrong password", u"kontoauszug \u00fc 2024", std::nullopt, TFileFormats::Automatic, 52},
        {"event answers wrongly", u"nope", UString(u"still wrong"), TFileFormats::Xlsx, 52},
    };
    for (const TCase& c : cases) {
      // The refusals do not depend on the format; each costs a key derivation, so once is enough.
      if (c.error >= 0 && f.format == TFileFormats::Xlsm) continue;
      SCOPED_TRACE(c.what);
      TXlsFile reader;
      reader.NewFile(1);  // whatever was open is gone after a failed open too
      reader.Get_Protection().OpenPassword = c.openPassword;
      // Capturing by reference is sound because the reader that holds the callback is destroyed at
      // the end of this iteration, before c changes.
      if (c.eventAnswer) reader.Get_Protection().OnPassword = [&] { return c.eventAnswer; };
      rtl::TMemoryStream input(saved);
      // ErrorOf yields -1 when nothing is thrown, so one comparison covers both the cases that
      // open and those that are refused.
      EXPECT_EQ(ErrorOf([&] { reader.Open(input, c.openAs); }), c.error);
      if (c.error >= 0) {
        EXPECT_EQ(reader.Get_ActiveSheet(), 0) << "nothing half-loaded stays open";
        // With no workbook left, reading a cell must itself fail, here with error 2, instead of
        // returning an empty value.
        EXPECT_EQ(ErrorOf([&] { reader.GetCellValue(1, 1); }), 2);
        continue;
      }
      ExpectStatement(reader);
      // The input is a memory stream without a file name, so under Automatic the difference
      // between XLSX and XLSM has to come from the content.
      EXPECT_EQ(reader.Get_FileFormatWhenOpened(), f.format);
      // In the event case OpenPassword started empty, so this shows that the event's answer was
      // stored in the settings.
      EXPECT_EQ(reader.Get_Protection().OpenPassword, kPassword);
      // Only the first case goes on to the second save, once for each format.
      if (c.openAs != TFileFormats::Automatic || c.eventAnswer) continue;
      // Saved again, it stays encrypted with the password that opened it.
      rtl::TMemoryStream resaved;
      reader.Save(resaved, f.format);
      EXPECT_TRUE(IsEncrypted(resaved.Bytes()));
      TXlsFile third;
      third.Get_Protection().OpenPassword = kPassword;
      rtl::TMemoryStream again(resaved.Bytes());
      third.Open(again);
      ExpectStatement(third);
    }
  }
}

// Takes a good encrypted file apart, changes one attribute in its description and puts it together
// again. The password given is the right one, so the failure can only come from the change.
TEST(XlsFileEncryptedPackage, ADamagedDescriptionFailsAndLeavesNothingOpen) {
  TXlsFile author;
  FillStatement(author);
  author.Get_Protection().OpenPassword = kPassword;
  rtl::TMemoryStream saved;
  author.Save(saved, TFileFormats::Xlsx);
  TBytes info;
  TBytes data;
  {
    rtl::TMemoryStream in(saved.Bytes());
    TOle2File ole(in);
    ole.SelectStream(u"EncryptionInfo");
    info = ole.ReadAll();
    ole.SelectStream(u"EncryptedPackage");
    data = ole.ReadAll();
  }
  // A spin count no real file has: refused at once rather than hashed for hours.
  std::string xml(info.begin() + 8, info.end());
  // The XML starts after 8 binary bytes: two 16-bit version words and a 32-bit flags field, as the
  // Python script unpacks them. The search also pins the spin count that the writer uses.
  const size_t at = xml.find("spinCount=\"100000\"");
  ASSERT_NE(at, std::string::npos);
  // 18 is the length of spinCount="100000": 10 characters up to the equals sign, 2 quotes and 6
  // digits. The replacement has 22, so the text grows by 4. The new count still fits in an
  // unsigned 32-bit number but not in a signed one.
  xml.replace(at, 18, "spinCount=\"4000000000\"");
  TBytes damaged(info.begin(), info.begin() + 8);
  damaged.insert(damaged.end(), xml.begin(), xml.end());
  rtl::TMemoryStream file;
  // The encrypted data goes back unchanged beside the altered description.
  TOle2File::WriteNew(file, std::vector<TOle2NewEntry>{{u"EncryptionInfo", false, -1, damaged},
                                                       {u"EncryptedPackage", false, -1, data}});
  TXlsFile reader;
  reader.Get_Protection().OpenPassword = kPassword;
  // The stream was just written, so it is rewound before the reader starts.
  file.Seek(0);
  // Error 4, not the 52 of a refused password: a damaged description must not look like a typing
  // mistake.
  EXPECT_EQ(ErrorOf([&] { reader.Open(file); }), 4);
  EXPECT_EQ(reader.Get_ActiveSheet(), 0);
}

// Decrypts what we wrote as the published documentation describes, with nothing of ours, and
// reads the workbook inside with openpyxl.
constexpr const char* kDecryptScript = R"PY(
import xml.etree.ElementTree as ET
import olefile, openpyxl
path, password = sys.argv[1], sys.argv[2]
ole = olefile.OleFileIO(path)
info = ole.openstream('EncryptionInfo').read()
data = ole.openstream('EncryptedPackage').read()
assert struct.unpack('<HHI', info[:8]) == (4, 4, 0x40)
root = ET.fromstring(info[8:])
ns = {'e': 'http://schemas.microsoft.com/office/2006/encryption',
      'p': 'http://schemas.microsoft.com/office/2006/keyEncryptor/password'}
kd = root.find('e:keyData', ns)
ek = root.find('e:keyEncryptors/e:keyEncryptor/p:encryptedKey', ns)
di = root.find('e:dataIntegrity', ns)
names = {'SHA512': 'sha512', 'SHA256': 'sha256', 'SHA1': 'sha1', 'SHA384': 'sha384'}
b64 = lambda node, name: base64.b64decode(node.get(name))
dec = lambda key, iv, enc: aes('aes-%d-cbc' % (len(key) * 8), key, iv, enc, True)

hn = names[ek.get('hashAlgorithm')]
psalt = b64(ek, 'saltValue')
h = H(hn, psalt, password.encode('utf-16-le'))
for i in range(int(ek.get('spinCount'))):
    h = H(hn, struct.pack('<I', i), h)
kb = int(ek.get('keyBits')) // 8
bk = lambda block: fit(H(hn, h, bytes.fromhex(block)), kb)
verifier = dec(bk('fea7d2763b4b9e79'), psalt, b64(ek, 'encryptedVerifierHashInput'))[:16]
vhash = dec(bk('d7aa0f6d3061344e'), psalt, b64(ek, 'encryptedVerifierHashValue'))
assert vhash[:len(H(hn, verifier))] == H(hn, verifier), 'verifier'
key = dec(bk('146e0be7abacd0d6'), psalt, b64(ek, 'encryptedKeyValue'))[:int(kd.get('keyBits')) // 8]
dn = names[kd.get('hashAlgorithm')]
ksalt = b64(kd, 'saltValue')
hkey = dec(key, fit(H(dn, ksalt, bytes.fromhex('5fb2ad010cb9e1f6')), 16), b64(di, 'encryptedHmacKey'))
hval = dec(key, fit(H(dn, ksalt, bytes.fromhex('a0677f02b22c8433')), 16), b64(di, 'encryptedHmacValue'))
size = hashlib.new(dn).digest_size
assert hmac.new(hkey[:size], data, dn).digest() == hval[:size], 'integrity'
total = struct.unpack('<Q', data[:8])[0]
plain = b''
for n, at in enumerate(range(8, len(data), 4096)):
    plain += dec(key, fit(H(dn, ksalt, struct.pack('<I', n)), 16), data[at:at + 4096])
plain = plain[:total]
assert plain[:4] == b'PK\x03\x04', 'zip signature'
wb = openpyxl.load_workbook(io.BytesIO(plain))
s1, s2 = wb.worksheets[0], wb.worksheets[1]
print(s1['A1'].value, s1['C2'].value, s2['B7'].value, sep='|')
)PY";

TEST(XlsFileEncryptedPackage, IndependentDecryptionFindsTheWorkbook) {
  const std::string python = testing_paths::PythonWith("olefile, openpyxl");
  if (python.empty())
    GTEST_SKIP() << "python3-olefile or python3-openpyxl is missing: cross-check skipped";
  // PythonWith vouches for the Python modules only, so the command line tool needs its own check;
  // a non-zero exit status skips the test.
  if (std::system("openssl version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no openssl command: cross-check skipped";
  TXlsFile author;
  FillStatement(author);
  author.Get_Protection().OpenPassword = kPassword;
  const fs::path path = testing_paths::UniqueTempPath("quorvex_encrypted_check", ".xlsx");
  author.Save(rtl::FromPath(path));
  // The script prints only after all its asserts have passed, so a failed verifier, integrity or
  // zip signature check leaves the expected line out of the text.
  const std::string text =
      testing_paths::RunPython(python, std::string(testing_crypto::kPythonPrelude) + kDecryptScript,
                               {path.string(), rtl::ToUtf8(kPassword)});
  fs::remove(path);
  // The cells are joined by bars in the order A1, C2, B7. The three escaped bytes are the euro
  // sign in UTF-8, and the newline comes from print.
  EXPECT_EQ(text, "Kontostand|1234.5|zweites Blatt \xe2\x82\xac\n");
}

}  // namespace
