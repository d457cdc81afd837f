// Feeds arbitrary bytes to the BIFF8 workbook load. A compound file is opened whole through the
// file object, as a statement workbook is (its "Workbook" or "Book" stream found, an encrypted
// stream decoded with the password "password"), so whole files serve as seeds unchanged;
// anything else is taken as a "Workbook" stream and loaded into a new workbook with the same
// password. A load either fills the workbook or raises one of the engine's errors; nothing else
// may escape, crash, hang or allocate without bound.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/api/XlsFileImages.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsRecordLoader.h"

namespace {

constexpr uint8_t kOle2Signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr char16_t kPassword[] = u"password";

bool IsCompoundFile(const uint8_t* data, size_t size) {
  if (size < sizeof kOle2Signature) return false;
  for (size_t i = 0; i < sizeof kOle2Signature; ++i) {
    if (data[i] != kOle2Signature[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    if (IsCompoundFile(data, size)) {
      TXlsFile file;
      file.Get_Protection().OpenPassword = kPassword;
      rtl::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
      file.Open(stream, TFileFormats::Xls);
      return 0;
    }
    TProtection protection;
    protection.OpenPassword = kPassword;
    TWorkbook workbook;
    TMemoryBiffStream input(TByteSpan(data, size));
    xls_file_images::LoadBiff8Workbook(workbook, input, &protection);
  } catch (const EVivuZedException&) {
  }
  return 0;
}
