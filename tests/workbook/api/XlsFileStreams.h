#pragma once
// A workbook file object saved to and opened from bytes, for the tests of this layer.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/_UOle2Impl.h"

namespace file_streams {

inline std::vector<uint8_t> SaveAs(TXlsFile& file, TFileFormats format) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

inline void Open(TXlsFile& file, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream in(bytes);
  file.Open(in);
}

/// Opens in `copy` the XLS save of the workbook `bytes` hold.
inline void OpenXlsCopy(const std::vector<uint8_t>& bytes, TXlsFile& copy) {
  TXlsFile file;
  Open(file, bytes);
  Open(copy, SaveAs(file, TFileFormats::Xls));
}

/// The bytes of a file (empty when it cannot be read).
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/// The workbook stream of an XLS file's bytes: its records, without the property sets whose
/// save time changes from save to save.
inline std::vector<uint8_t> WorkbookStream(const std::vector<uint8_t>& xls) {
  rtl::TMemoryStream in(xls);
  TOle2File ole(in);
  ole.SelectStream(u"Workbook");
  return ole.ReadAll();
}

/// The error code an edit of the file's workbook raises (its message in `message`), -1 when it
/// goes through.
inline int32_t EditError(const std::function<void(TWorkbook&)>& edit, TXlsFile& file,
                         std::string* message = nullptr) {
  try {
    edit(file.Get_Workbook());
  } catch (const EVivuZedXlsAdapterException& e) {
    if (message) *message = e.what();
    return e.ErrorCode();
  }
  return -1;
}

}  // namespace file_streams
