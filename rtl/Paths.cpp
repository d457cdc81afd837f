/*
 * Converts names between UTF-16 and UTF-8 paths, splits them as text, and asks the system about
 * files, folders and the environment. The splitting functions never touch the disk and share two
 * index helpers, so they agree on where the file name and its extension begin. The disk checks go
 * through ToPath and report failure as false through an error code.
 */
#include "rtl/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace rtl {

namespace {

// Index just after the last '/', 0 when none.
size_t FileNameStart(UStringView name) {
  const size_t slash = name.rfind(u'/');
  return slash == UStringView::npos ? 0 : slash + 1;
}

// Index of the extension's dot inside the file-name part, npos when none.
size_t ExtensionDot(UStringView name) {
  const size_t start = FileNameStart(name);
  // The last dot may belong to a folder: in "/a.b/c" it is at 2 but the name starts at 5, so there
  // is no extension.
  const size_t dot = name.rfind(u'.');
  return dot == UStringView::npos || dot < start ? UStringView::npos : dot;
}

}  // namespace

std::filesystem::path ToPath(UStringView name) { return std::filesystem::path(ToUtf8(name)); }

UString FromPath(const std::filesystem::path& path) { return FromUtf8(path.native()); }

UString ExtractFileName(UStringView name) { return UString(name.substr(FileNameStart(name))); }

UString ExtractFilePath(UStringView name) { return UString(name.substr(0, FileNameStart(name))); }

UString ExtractFileExt(UStringView name) {
  const size_t dot = ExtensionDot(name);
  return dot == UStringView::npos ? UString() : UString(name.substr(dot));
}

UString ChangeFileExt(UStringView name, UStringView ext) {
  const size_t dot = ExtensionDot(name);
  // Only the last extension goes: "a.tar.gz" with ".zip" gives "a.tar.zip", and an empty `ext`
  // just strips it.
  UString out(name.substr(0, dot == UStringView::npos ? name.size() : dot));
  out += ext;
  return out;
}

UString IncludeTrailingPathDelimiter(UStringView dir) {
  UString out(dir);
  if (out.empty() || out.back() != u'/') out.push_back(u'/');
  return out;
}

bool FileExists(UStringView name) {
  if (name.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(ToPath(name), ec);
  // A failed lookup, such as a folder that may not be searched, counts as not existing.
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool DirectoryExists(UStringView name) {
  if (name.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(ToPath(name), ec);
}

bool ForceDirectories(UStringView dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  const std::filesystem::path path = ToPath(dir);
  std::filesystem::create_directories(path, ec);
  // create_directories returns false for a folder already there, so its result is ignored and the
  // final state decides.
  return std::filesystem::is_directory(path, ec);
}

UString HomeDir() {
  const UString home = GetEnv("HOME");
  if (!home.empty()) return home;
  // No $HOME (a service or a stripped environment): ask the password database.
  struct passwd entry {};
  struct passwd* result = nullptr;
  char buffer[4096];
  // A zero return with a null `result` means no entry for this user. An entry too long for
  // `buffer` returns an error and ends in the empty result; `pw_dir` points into `buffer`, so it
  // must be converted before returning.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr)
    return FromUtf8(result->pw_dir);
  return {};
}

UString GetEnv(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing looks the same as an unset one, which HomeDir relies on to fall
  // back.
  return value == nullptr ? UString() : FromUtf8(value);
}

}  // namespace rtl
