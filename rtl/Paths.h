#pragma once
// File names and folders. Names are UTF-16 inside the program and UTF-8 on the file system.

#include <filesystem>

#include "rtl/UString.h"

namespace rtl {

std::filesystem::path ToPath(UStringView name);
UString FromPath(const std::filesystem::path& path);

/// The part after the last '/'.
UString ExtractFileName(UStringView name);
/// The folder part up to and including the last '/'.
UString ExtractFilePath(UStringView name);
/// The extension from the last '.' of the file-name part, dot included; empty when none.
UString ExtractFileExt(UStringView name);
/// Replaces (or appends) the extension; `ext` includes its dot.
UString ChangeFileExt(UStringView name, UStringView ext);
UString IncludeTrailingPathDelimiter(UStringView dir);

bool FileExists(UStringView name);
bool DirectoryExists(UStringView name);
/// Creates the folder and its parents; false when it cannot.
bool ForceDirectories(UStringView dir);

/// The user's home folder ($HOME).
UString HomeDir();
/// The environment variable's value, empty when unset.
UString GetEnv(const char* name);

}  // namespace rtl
