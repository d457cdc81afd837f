// Shared-strings part bytes from outside into the workbook's string table. A read either raises
// the layers' own errors or gives a table whose every string is reachable by its index; a table
// that was read writes back (or refuses a too-long text with its error) and reads back to the
// same texts. Nothing may crash, hang or allocate without bound.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"

namespace {

// Reads the document in `bytes` the way the workbook load reads the part; the count of indexes.
int64_t ReadTable(const std::vector<uint8_t>& bytes, TSST& sst, TFakeExcelFile& wb) {
  rtl::TMemoryStream stream(bytes);
  auto reader = TOpenXmlReader::CreateFromSimpleStream(stream, false);
  while (reader->NextTag()) {
    if (reader->AtEndElement()) continue;
    if (reader->RecordLocalName() == u"sst")
      TXlsxSharedStrings::ReadActualSST(*reader, sst, wb);
    else
      reader->FinishTagAndIgnoreChildren();
  }
  int64_t count = 0;
  while (true) {
    try {
      sst.AttachToSST(count);
    } catch (const EVivuZedXlsAdapterException&) {
      return count;
    }
    ++count;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFakeExcelFile wb;
  TSST sst;
  int64_t count = 0;
  try {
    count = ReadTable(std::vector<uint8_t>(data, data + size), sst, wb);
  } catch (const ERtlException&) {
    return 0;
  } catch (const EVivuZedException&) {
    return 0;
  }
  std::vector<UString> texts;
  for (int64_t i = 0; i < count; ++i) texts.push_back(sst.AttachToSST(i)->Value.Value);

  rtl::TMemoryStream out;
  try {
    TOpenXmlWriter w(nullptr, false, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(out, false);
    TXlsxSharedStrings::WriteActualSST(w, sst, wb);
    w.Flush();
  } catch (const EVivuZedXlsAdapterException& e) {
    if (e.ErrorCode() == 62) return 0;  // a text too long to save
    throw;
  }
  // Distinct entries are written once each; reading them back gives the same set of texts (two
  // entries apart only in run fonts may merge, as this bare reader resolves no namespace).
  TFakeExcelFile wb2;
  TSST back;
  const int64_t written = ReadTable(out.Bytes(), back, wb2);
  if (written != sst.Get_Count()) std::abort();
  std::vector<UString> again;
  for (int64_t i = 0; i < written; ++i) again.push_back(back.AttachToSST(i)->Value.Value);
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::sort(again.begin(), again.end());
  again.erase(std::unique(again.begin(), again.end()), again.end());
  if (texts != again) std::abort();
  return 0;
}
