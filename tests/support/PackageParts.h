#pragma once
// One part of a zip package as text, read with our zip reader, for tests that check what a
// package save wrote.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/xlsx/package/Zippy.h"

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

/// `package` with the entries of `replaced` given new contents (and added when missing) and the
/// entries of `dropped` left out.
inline std::vector<uint8_t> WithParts(const std::vector<uint8_t>& package,
                                      const std::map<UString, std::string>& replaced,
                                      const std::set<UString>& dropped = {}) {
  rtl::TMemoryStream in(package);
  TZippyReader reader;
  reader.Open(in);
  rtl::TMemoryStream out;
  {
    TZippyWriter writer;
    writer.CreateZip(out);
    auto add = [&](const UString& name, const std::string& text) {
      writer.Add(name).Write(TByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    for (int32_t i = 0; i < reader.Files().Count(); ++i) {
      const TZipFileInfo& info = reader.Files().GetItemsByIndex(i);
      if (replaced.count(info.FileName) || dropped.count(info.FileName)) continue;
      std::unique_ptr<rtl::TStream> entry = reader.GetFile(info);
      std::string text;
      uint8_t buffer[4096];
      while (const size_t n = entry->Read(buffer)) text.append(reinterpret_cast<char*>(buffer), n);
      add(info.FileName, text);
    }
    for (const auto& [name, text] : replaced) add(name, text);
    writer.Close();
  }
  return out.Bytes();
}

}  // namespace package_parts
