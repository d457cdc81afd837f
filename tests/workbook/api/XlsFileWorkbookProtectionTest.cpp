// A package's workbook protection and file sharing reach both kinds of copy: read back by this
// program from each, by python3-openpyxl from the package copy and from the XLS copy's records
// through python3-olefile. A password the package gives by its hash only has no place in an XLS
// file: that copy stays protected without it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsBiffHelpers.h"

namespace {

namespace fs = std::filesystem;
using namespace xlsxtest;

std::vector<uint8_t> ProtectedBook(const std::string& sharing, const std::string& protection) {
  return Package(
      sharing + R"(<workbookPr/>)" + protection +
          R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData>)")}});
}

std::string Hex(uint16_t value) {
  std::ostringstream out;
  out << std::hex << std::uppercase << value;
  return out.str();
}

// The protection and sharing the model holds, one line.
std::string Describe(TXlsFile& file) {
  TWorkbookGlobals& g = file.Get_Workbook().Get_Globals();
  const TWorkbookProtection& p = g.WorkbookProtection;
  std::ostringstream out;
  out << "structure " << (p.Protect && p.Protect->Get_Protected()) << " windows "
      << (p.WindowProtect && p.WindowProtect->Get_Protected()) << " revisions "
      << (p.Prot4Rev && p.Prot4Rev->Get_Protected()) << " password "
      << Hex(p.Password ? p.Password->GetHash() : 0) << " revisions password "
      << Hex(p.Prot4RevPass ? p.Prot4RevPass->GetHash() : 0);
  const TxBaseRecord* sharing = g.FileEncryption.Get_FileSharing();
  if (sharing) {
    UString user;
    StrOps::GetSimpleString(true, sharing->Data, 4, false, 0, user);
    out << " | read only " << sharing->GetWord(0) << " user " << rtl::ToUtf8(user)
        << " reservation " << Hex(sharing->GetWord(2));
  }
  return out.str();
}

// The package's protection as openpyxl reads it.
constexpr const char* kOpenpyxlScript = R"PY(
import sys, openpyxl
s = openpyxl.load_workbook(sys.argv[1]).security
print(s.lockStructure, s.lockWindows, s.lockRevision, s.workbookPassword, s.revisionsPassword,
      s.workbookAlgorithmName, s.workbookHashValue, s.revisionsHashValue)
)PY";

// The protection and sharing records of an XLS file's globals, by id; their values where the
// stream is not encrypted (a workbook password makes it so, and then only the ids are plain).
constexpr const char* kXlsScript = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
names = {0x0012: 'protect', 0x0019: 'windows', 0x01AF: 'revisions', 0x0013: 'password',
         0x01BC: 'revisions-password', 0x005B: 'sharing'}
pos, seen, encrypted = 0, [], False
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x002F:
        encrypted = True
    if rid == 0x000A:
        break
    if rid in names:
        seen.append(names[rid] if encrypted else '%s=%X' % (names[rid], struct.unpack_from('<H', body, 0)[0]))
print('encrypted' if encrypted else 'plain', ' '.join(seen))
)PY";

}  // namespace

TEST(XlsFileWorkbookProtection, APackagesProtectionAndSharingReachItsCopies) {
  const std::string hashOnly = R"(workbookAlgorithmName="SHA-512" workbookHashValue="aGFzaA==" )"
                               R"(workbookSaltValue="c2FsdA==" workbookSpinCount="100000")";
  const std::string sharingHash =
      R"(algorithmName="SHA-512" hashValue="cmVzZXJ2ZQ==" saltValue="c2FsdA==" spinCount="100000")";
  struct TCase {
    const char* What;
    std::string Sharing, Protection;
    std::string Package, Xls;  // what the copies hold, as Describe tells it
    std::string Openpyxl, Olefile;
  } cases[] = {
      {"passwords with verifiers",
       R"(readOnlyRecommended="1" userName="Ann Lee" reservationPassword="CC1A")",
       R"(<workbookProtection workbookPassword="CC1A" revisionsPassword="83AF" )"
       R"(lockStructure="1" lockWindows="1" lockRevision="1"/>)",
       "structure 1 windows 1 revisions 1 password CC1A revisions password 83AF | read only 1 "
       "user Ann Lee reservation CC1A",
       "structure 1 windows 1 revisions 1 password CC1A revisions password 83AF | read only 1 "
       "user Ann Lee reservation CC1A",
       "True True True CC1A 83AF None None None\n",
       "encrypted sharing windows protect password revisions revisions-password\n"},
      {"a password given by its hash only", R"(userName="Ann" )" + sharingHash,
       "<workbookProtection " + hashOnly + R"( lockStructure="1"/>)",
       "structure 1 windows 0 revisions 0 password 0 revisions password 0 | read only 0 user "
       "Ann reservation 0",
       "structure 1 windows 0 revisions 0 password 0 revisions password 0 | read only 0 user "
       "Ann reservation 0",
       "True None None None None SHA-512 aGFzaA== None\n",
       "plain sharing=0 windows=0 protect=1 password=0 revisions=0 revisions-password=0\n"},
  };
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  const std::string olefile = testing_paths::PythonWith("olefile");
  // A verifier that is not hexadecimal checks nothing: the workbook opens, locked without it.
  {
    TXlsFile damaged;
    rtl::TMemoryStream in(ProtectedBook(R"(<fileSharing reservationPassword="Z1"/>)",
                                        R"(<workbookProtection workbookPassword="xyz!" )"
                                        R"(lockStructure="1"/>)"));
    damaged.Open(in);
    EXPECT_EQ(Describe(damaged),
              "structure 1 windows 0 revisions 0 password 0 revisions password 0 | read only 0 "
              "user  reservation 0");
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    rtl::TMemoryStream in(ProtectedBook("<fileSharing " + c.Sharing + "/>", c.Protection));
    file.Open(in);
    for (const char* extension : {".xlsx", ".xls"}) {
      SCOPED_TRACE(extension);
      const bool package = std::string(extension) == ".xlsx";
      const fs::path path = testing_paths::UniqueTempPath("quorvex_bookprotect", extension);
      file.Save(rtl::FromPath(path));
      TXlsFile again;
      again.Open(rtl::FromPath(path));
      EXPECT_EQ(Describe(again), package ? c.Package : c.Xls);
      EXPECT_EQ(again.GetCellValue(1, 1).AsNumber(), 7);
      if (package && !openpyxl.empty())
        EXPECT_EQ(testing_paths::RunPython(openpyxl, kOpenpyxlScript, {path.string()}), c.Openpyxl);
      if (!package && !olefile.empty())
        EXPECT_EQ(testing_paths::RunPython(olefile, kXlsScript, {path.string()}), c.Olefile);
      // The package copy is saved again: the hashes and the sharing stay as read.
      if (package) {
        rtl::TMemoryStream copy;
        again.Save(copy, TFileFormats::Xlsx);
        const std::string book = package_parts::PartText(copy.Bytes(), u"xl/workbook.xml");
        if (c.Protection.find("HashValue") != std::string::npos)
          EXPECT_NE(book.find(hashOnly), std::string::npos) << book;
        EXPECT_NE(book.find(c.Sharing), std::string::npos) << book;
      }
      fs::remove(path);
    }
  }
  if (openpyxl.empty() || olefile.empty())
    GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed: cross-check skipped";
}
