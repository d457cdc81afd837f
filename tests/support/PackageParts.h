#pragma once
// One part of a zip package as text, read with our zip reader, for tests that check what a
// package save wrote; and packages whose parts are given in UTF-16, checked against the same
// packages in UTF-8.

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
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

/// `pattern` compiled once: checks of saved parts ask for the same few patterns of every save,
/// and building a std::regex costs more than most of their searches.
inline const std::regex& CompiledPattern(const std::string& pattern) {
  static std::map<std::string, std::regex> compiled;
  auto found = compiled.find(pattern);
  if (found == compiled.end()) found = compiled.emplace(pattern, std::regex(pattern)).first;
  return found->second;
}

/// Every match of the groups of `pattern` in `text`: a match's groups joined by commas, matches
/// by spaces.
inline std::string AllMatches(const std::string& text, const std::string& pattern) {
  std::string out;
  const std::regex& re = CompiledPattern(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    if (!out.empty()) out += " ";
    for (size_t g = 1; g < it->size(); ++g) out += (g > 1 ? "," : "") + (*it)[g].str();
  }
  return out;
}

/// The name of the part the first relationship of part `from` whose type ends in "/" + `word`
/// targets (a saved package keeps its folders: "../x" from "xl/worksheets/" is "xl/x"); empty
/// when there is none.
inline std::string RelatedPartName(const std::vector<uint8_t>& package, const std::string& from,
                                   const std::string& word) {
  const size_t slash = from.rfind('/');
  const std::string relsName =
      from.substr(0, slash + 1) + "_rels/" + from.substr(slash + 1) + ".rels";
  const std::string rels = PartText(package, rtl::FromUtf8(relsName).c_str());
  std::smatch m;
  if (!std::regex_search(rels, m,
                         CompiledPattern("<Relationship [^>]*Type=\"[^\"]*/" + word + "\"[^>]*>")))
    return {};
  std::smatch target;
  const std::string tag = m.str();
  if (!std::regex_search(tag, target, CompiledPattern("Target=\"([^\"]*)\""))) return {};
  std::string path = target[1].str();
  if (path.starts_with("/")) return path.substr(1);
  std::string folder = from.substr(0, slash);
  while (path.starts_with("../")) {
    folder = folder.substr(0, folder.rfind('/'));
    path = path.substr(3);
  }
  return folder + "/" + path;
}

/// The names of the entries of `package`, in order.
inline std::vector<UString> EntryNames(const std::vector<uint8_t>& package) {
  rtl::TMemoryStream in(package);
  TZippyReader zip;
  zip.Open(in);
  std::vector<UString> names;
  for (int32_t i = 0; i < zip.Files().Count(); ++i)
    names.push_back(zip.Files().GetItemsByIndex(i).FileName);
  return names;
}

/// Parts given in UTF-16 of one byte order, with a byte-order mark or without one; each text it
/// re-encodes is remembered with its UTF-16 bytes, so that a save of such packages can be checked
/// against the same save of the UTF-8 packages.
struct TUtf16Form {
  const char* What = "";
  bool BigEndian = false;
  bool Mark = true;
  std::map<std::string, std::string> Encoded;  // UTF-8 text -> the UTF-16 bytes given for it

  /// `xml` (UTF-8, its declaration naming UTF-8 if it has one) as UTF-16, declaring so.
  std::string InUtf16(std::string xml) {
    const std::string_view utf8 = R"(encoding="UTF-8")";
    const size_t at = xml.find(utf8);
    if (xml.starts_with("<?xml") && at < xml.find("?>"))
      xml.replace(at, utf8.size(), R"(encoding="UTF-16")");
    std::string bytes = !Mark ? "" : BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : rtl::FromUtf8(xml)) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes += BigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  }

  /// `package` with those of the entries `names` it holds in UTF-16.
  std::vector<uint8_t> Apply(const std::vector<uint8_t>& package, const std::set<UString>& names) {
    std::map<UString, std::string> replaced;
    for (const UString& name : EntryNames(package)) {
      if (names.count(name) == 0) continue;
      const std::string text = PartText(package, name.c_str());
      replaced[name] = Encoded[text] = InUtf16(text);
    }
    return WithParts(package, replaced);
  }

  /// The entries of `saved` (made from packages in this form) that are not as `utf8Saved` (the
  /// same save made from the UTF-8 packages) says: a part written as a text this form re-encoded
  /// is that text's UTF-16 bytes, kept as read; every other part has the same bytes (the times
  /// of the document's properties aside, which are each save's own), so that a part an edit
  /// changed is written in UTF-8. Entries of one save only are named too.
  std::vector<std::string> Mismatches(const std::vector<uint8_t>& utf8Saved,
                                      const std::vector<uint8_t>& saved) const {
    const auto withoutTimes = [](std::string text) {
      for (size_t at = text.find("<dcterms:"); at != std::string::npos;
           at = text.find("<dcterms:", at)) {
        const size_t end = text.find("</dcterms:", at);
        text.erase(at, end == std::string::npos ? std::string::npos : text.find('>', end) + 1 - at);
      }
      return text;
    };
    std::vector<std::string> mismatched;
    const std::vector<UString> names = EntryNames(utf8Saved);
    for (const UString& name : names) {
      const std::string text = PartText(utf8Saved, name.c_str());
      const auto encoded = Encoded.find(text);
      const std::string expected = encoded != Encoded.end() ? encoded->second : text;
      const std::string got = PartText(saved, name.c_str());
      if (got != expected &&
          (name != u"docProps/core.xml" || withoutTimes(got) != withoutTimes(expected)))
        mismatched.push_back(rtl::ToUtf8(name));
    }
    for (const UString& name : EntryNames(saved))
      if (std::find(names.begin(), names.end(), name) == names.end())
        mismatched.push_back(rtl::ToUtf8(name) + " (only here)");
    return mismatched;
  }
};

/// The byte orders a part can be given in, with and without a byte-order mark.
inline std::vector<TUtf16Form> Utf16Forms() {
  return {{"little-endian with its mark", false, true, {}},
          {"big-endian with its mark", true, true, {}},
          {"little-endian without a mark", false, false, {}},
          {"big-endian without a mark", true, false, {}}};
}

}  // namespace package_parts
