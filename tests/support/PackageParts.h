#pragma once
// One part of a zip package as text, read with our zip reader, for tests that check what a
// package save wrote.

#include <memory>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/xlsx/Zippy.h"

namespace package_parts {

/// The bytes of entry `name` (no leading "/") as text; "<absent>" when the package has none.
inline std::string PartText(const std::vector<uint8_t>& package, const char16_t* name) {
  rtl::TMemoryStream in(package);
  TZippyReader zip;
  zip.Open(in);
  if (!zip.FileExists(name)) return "<absent>";
  std::unique_ptr<rtl::TStream> entry = zip.GetFile(name);
  std::string text;
  uint8_t buffer[4096];
  while (const size_t n = entry->Read(buffer)) text.append(reinterpret_cast<char*>(buffer), n);
  return text;
}

}  // namespace package_parts
