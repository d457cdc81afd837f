// Allow-edit ranges that name the users they let in (a security descriptor): a package's reach an
// XLS copy with the descriptor in binary form, an XLS file's reach a package copy in text form,
// and a package saved as a package keeps its ranges as written. The independent readers find
// them there: olefile and a decoder of the binary form written here, openpyxl for the package,
// LibreOffice opening the XLS copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace edit_range_guards_test {

using namespace xlsxtest;

// One range spelled with a child element, a password and a user of a domain who may edit and
// guests who may not; one spelled as the attribute.
const std::string kGuardedRanges =
    R"(<protectedRanges><protectedRange password="CC3D" sqref="B2:C3 E5" name="Guarded">)"
    R"(<securityDescriptor>O:WDG:WDD:(A;;CC;;;S-1-5-21-1-2-3-1001)(D;OICI;CC;;;BG))"
    R"(</securityDescriptor></protectedRange>)"
    R"x(<protectedRange sqref="A10" name="Spelled" securityDescriptor="o:bag:bad:(A;;0x1;;;AU)" />)x"
    R"(</protectedRanges>)";

std::vector<uint8_t> GuardedPackage(const std::string& ranges) {
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                 {{"worksheets/sheet1.xml",
                   Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData>)"
                             R"(<sheetProtection sheet="1"/>)" +
                             ranges)}});
}

std::vector<uint8_t> SavedAs(TXlsFile& file, TFileFormats format) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

std::string ProtectedRangesXml(const std::vector<uint8_t>& package) {
  return package_parts::AllMatches(package_parts::PartText(package, u"xl/worksheets/sheet1.xml"),
                                   R"((<protectedRanges>.*</protectedRanges>))");
}

// Per protected-range FEAT record: its name, password verifier and descriptor decoded from the
// binary form (owner, group, control word and each ACE's type, flags, mask and SID).
constexpr const char* kDecodeGuards = R"PY(import struct, sys, olefile
def sid(b, at):
    count = b[at + 1]
    auth = int.from_bytes(b[at + 2:at + 8], 'big')
    subs = struct.unpack_from('<%dI' % count, b, at + 8)
    return 'S-1-%d' % auth + ''.join('-%d' % s for s in subs), 8 + 4 * count
def descriptor(b):
    rev, _, control, owner, group, sacl, dacl = struct.unpack_from('<BBHIIII', b, 0)
    out = ['ctrl=%04x' % control, 'O=' + sid(b, owner)[0], 'G=' + sid(b, group)[0]]
    size, count = struct.unpack_from('<HH', b, dacl + 2)
    at = dacl + 8
    for _ in range(count):
        kind, flags, ace_size, mask = struct.unpack_from('<BBHI', b, at)
        out.append('%d/%x/%x/%s' % (kind, flags, mask, sid(b, at + 8)[0]))
        at += ace_size
    assert at == dacl + size and rev == 1 and sacl == 0
    return ' '.join(out)
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at = 0
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    if rid == 0x0868 and body[12] == 2:
        tail = 27 + 8 * struct.unpack_from('<H', body, 19)[0]
        flags, verifier = struct.unpack_from('<II', body, tail)
        cch, wide = struct.unpack_from('<HB', body, tail + 8)
        name_end = tail + 11 + cch * (2 if wide & 1 else 1)
        name = body[tail + 11:name_end].decode('utf-16-le' if wide & 1 else 'latin-1')
        line = '%s %x' % (name, verifier)
        if flags & 1:
            sd_size = struct.unpack_from('<I', body, name_end)[0]
            sd = body[name_end + 4:name_end + 4 + sd_size]
            assert len(sd) == sd_size
            line += ' ' + descriptor(sd)
        print(line)
    at += 4 + size
)PY";

// What openpyxl's package holds for each range: name, cells, password and descriptor text.
constexpr const char* kReadPackageGuards = R"PY(import sys, zipfile, openpyxl
import xml.etree.ElementTree as ET
openpyxl.load_workbook(sys.argv[1])
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))
for r in root.findall('m:protectedRanges/m:protectedRange', ns):
    texts = [e.text for e in r.findall('m:securityDescriptor', ns)]
    if 'securityDescriptor' in r.attrib:
        texts.append('@' + r.attrib['securityDescriptor'])
    print(r.get('name'), r.get('sqref'), r.get('password'), texts)
)PY";

TEST(XlsFileEditRangeGuards, DescriptorsCrossBetweenPackageAndXls) {
  TXlsFile file;
  {
    rtl::TMemoryStream in(GuardedPackage(kGuardedRanges));
    file.Open(in);
  }
  // A package copy keeps the ranges as they were written.
  EXPECT_EQ(ProtectedRangesXml(SavedAs(file, TFileFormats::Xlsx)), kGuardedRanges);

  const std::filesystem::path xls = testing_paths::UniqueTempPath("edit-range-guards", ".xls");
  file.Save(rtl::FromUtf8(xls.string()), TFileFormats::Xls);
  TXlsFile fromXls;
  fromXls.Open(rtl::FromUtf8(xls.string()));
  // The XLS copy gives the descriptors back in their text form (names for well-known users,
  // letters for rights).
  EXPECT_EQ(ProtectedRangesXml(SavedAs(fromXls, TFileFormats::Xlsx)),
            R"(<protectedRanges><protectedRange password="CC3D" sqref="B2:C3 E5" name="Guarded">)"
            R"(<securityDescriptor>O:WDG:WDD:(A;;CC;;;S-1-5-21-1-2-3-1001)(D;OICI;CC;;;BG))"
            R"(</securityDescriptor></protectedRange><protectedRange sqref="A10" name="Spelled">)"
            R"(<securityDescriptor>O:BAG:BAD:(A;;CC;;;AU)</securityDescriptor>)"
            R"(</protectedRange></protectedRanges>)");

  if (const std::string python = testing_paths::PythonWith("olefile"); !python.empty()) {
    EXPECT_EQ(testing_paths::RunPython(python, kDecodeGuards, {xls.string()}),
              "Guarded cc3d ctrl=8004 O=S-1-1-0 G=S-1-1-0 0/0/1/S-1-5-21-1-2-3-1001 "
              "1/3/1/S-1-5-32-546\n"
              "Spelled 0 ctrl=8004 O=S-1-5-32-544 G=S-1-5-32-544 0/0/1/S-1-5-11\n");
  }
  if (const std::string python = testing_paths::PythonWith("openpyxl"); !python.empty()) {
    const std::filesystem::path xlsx = testing_paths::UniqueTempPath("edit-range-guards", ".xlsx");
    fromXls.Save(rtl::FromUtf8(xlsx.string()), TFileFormats::Xlsx);
    EXPECT_EQ(testing_paths::RunPython(python, kReadPackageGuards, {xlsx.string()}),
              "Guarded B2:C3 E5 CC3D ['O:WDG:WDD:(A;;CC;;;S-1-5-21-1-2-3-1001)(D;OICI;CC;;;BG)']\n"
              "Spelled A10 None ['O:BAG:BAD:(A;;CC;;;AU)']\n");
    std::filesystem::remove(xlsx);
  }
  // LibreOffice opens the XLS copy.
  if (const std::string python = testing_paths::PythonWith("zipfile"); !python.empty()) {
    const std::filesystem::path csv = testing_paths::UniqueTempPath("edit-range-guards", ".csv");
    const std::string made = testing_paths::LibreOfficeConvertTo(python, xls, "csv", csv);
    if (made != "NO-SOFFICE\n") {
      EXPECT_EQ(made, "made\n");
      EXPECT_EQ(testing_paths::ReadFileText(csv).substr(0, 1), "7");
    }
    std::filesystem::remove(csv);
  }
  std::filesystem::remove(xls);
}

// Ranges the XLS records cannot carry stay the sheet's XML as read, and an XLS copy has none of
// the list: a descriptor with an element the conversion does not know, two descriptors on one
// range, a modern hash beside a descriptor it could carry.
TEST(XlsFileEditRangeGuards, WhatDoesNotConvertStaysAsRead) {
  const std::string cases[] = {
      R"(<protectedRanges><protectedRange sqref="A1" name="Domain">)"
      R"(<securityDescriptor>O:DAG:DAD:(A;;CC;;;DA)</securityDescriptor>)"
      R"(</protectedRange></protectedRanges>)",
      R"(<protectedRanges><protectedRange sqref="A1" name="Twice" securityDescriptor="O:WD">)"
      R"(<securityDescriptor>O:BA</securityDescriptor></protectedRange></protectedRanges>)",
      R"(<protectedRanges><protectedRange algorithmName="SHA-512" hashValue="aA==")"
      R"( saltValue="cw==" spinCount="10" sqref="B2" name="Hashed"/>)"
      R"(<protectedRange sqref="A1" name="Guarded"><securityDescriptor>O:WDG:WDD:(A;;CC;;;WD))"
      R"(</securityDescriptor></protectedRange></protectedRanges>)",
  };
  for (const std::string& ranges : cases) {
    SCOPED_TRACE(ranges);
    TXlsFile file;
    rtl::TMemoryStream in(GuardedPackage(ranges));
    file.Open(in);
    EXPECT_TRUE(file.Get_Workbook().Get_Sheets().Get_Item(0)->Protection->AllowEditRanges.empty());
    EXPECT_EQ(ProtectedRangesXml(SavedAs(file, TFileFormats::Xlsx)), ranges);
    rtl::TMemoryStream xls(SavedAs(file, TFileFormats::Xls));
    TXlsFile again;
    again.Open(xls);
    EXPECT_TRUE(again.Get_Workbook().Get_Sheets().Get_Item(0)->Protection->AllowEditRanges.empty());
  }
}

}  // namespace edit_range_guards_test
