#pragma once
// The embedded empty-workbook templates as the tests read them: each compound file by its archive
// entry name, read with our zip reader, and one stream of such a file.

#include <map>
#include <memory>
#include <vector>

#include "resources/EmptyFiles.h"
#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/package/Zippy.h"

namespace template_files {

/// The archive entries in generation order.
inline const char16_t* const kEntries[] = {u"EmptyWorkbook.xls",     u"EmptyWorkbook2007.xls",
                                           u"EmptyWorkbook2010.xls", u"EmptyWorkbook2013.xls",
                                           u"EmptyWorkbook2016.xls", u"EmptyWorkbook2019.xls"};

inline std::vector<uint8_t> ReadStream(rtl::TStream& stream) {
  std::vector<uint8_t> all;
  uint8_t buffer[4096];
  while (const size_t n = stream.Read(buffer)) all.insert(all.end(), buffer, buffer + n);
  return all;
}

/// The six files, by entry name.
inline const std::map<UString, std::vector<uint8_t>>& Templates() {
  static const std::map<UString, std::vector<uint8_t>> files = [] {
    std::map<UString, std::vector<uint8_t>> out;
    const auto archive = EmptyFiles::Archive();
    auto stream =
        std::make_unique<rtl::TMemoryStream>(std::vector<uint8_t>(archive.begin(), archive.end()));
    TZippyReader zip(true);
    zip.Open(std::move(stream));
    for (int32_t i = 0; i < zip.Files().Count(); ++i) {
      const TZipFileInfo& info = zip.Files().GetItemsByIndex(i);
      out[info.FileName] = ReadStream(*zip.GetFile(info));
    }
    return out;
  }();
  return files;
}

/// Stream `name` of compound file `file`.
inline std::vector<uint8_t> Stream(const std::vector<uint8_t>& file, const UString& name) {
  rtl::TMemoryStream memory(file);
  TOle2File ole(memory);
  ole.SelectStream(name);
  return ole.ReadAll();
}

/// Loads a BIFF8 workbook stream into `workbook` through the record loader.
inline void LoadWorkbook(const std::vector<uint8_t>& stream, TWorkbook& workbook) {
  TMemoryBiffStream input(stream);
  TEncryptionData encryption;
  TBinRecordLoader loader(input, encryption);
  loader.ReadHeader();
  TBinSheetRecordSource source(loader);
  workbook.LoadFromStream(source);
}

}  // namespace template_files
