#pragma once
// The embedded archive of empty workbooks ("EmptyFiles_zip"): a zip archive of six XLS files,
// one per file-format generation, in this order: "EmptyWorkbook.xls", "EmptyWorkbook2007.xls",
// "EmptyWorkbook2010.xls", "EmptyWorkbook2013.xls", "EmptyWorkbook2016.xls",
// "EmptyWorkbook2019.xls". The build writes it with resources/make_empty_workbooks.py.

#include <cstdint>
#include <span>

#include "workbook/core/VzConsts.h"

struct EmptyFiles {
  /// The name the archive is known by.
  static constexpr const char16_t* kName = u"EmptyFiles_zip";
  /// The bytes of the archive; they live as long as the program.
  static std::span<const uint8_t> Archive();
  /// The archive entry of a generation's template; a value outside v2007 to v2019 gives the
  /// first generation's "EmptyWorkbook.xls".
  static const char16_t* EntryName(TExcelFileFormat format);
};
