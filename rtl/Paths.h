#pragma once
// File names and folders. Names are UTF-16 inside the program and UTF-8 on the file system.

#include <filesystem>

#include "rtl/UString.h"

namespace rtl {

/// The file-system path of a name (UTF-8 bytes).
std::filesystem::path ToPath(UStringView name);
/// The name of a path; bytes that are not UTF-8 become U+FFFD.
UString FromPath(const std::filesystem::path& path);

/// The part after the last '/' (all of it when there is none).
UString ExtractFileName(UStringView name);
/// The folder part up to and including the last '/'.
UString ExtractFilePath(UStringView name);
/// The extension from the last '.' of the file-name part, dot included; empty when none.
/// ".hidden" counts as all extension.
UString ExtractFileExt(UStringView name);
/// Replaces (or appends) the extension; `ext` includes its dot.
UString ChangeFileExt(UStringView name, UStringView ext);
/// `dir` ending in exactly one added '/' when it did not end in one.
UString IncludeTrailingPathDelimiter(UStringView dir);

/// True for anything that exists and is not a folder (symbolic links followed).
bool FileExists(UStringView name);
/// True for a folder (symbolic links followed).
bool DirectoryExists(UStringView name);
/// Creates the folder and its parents; false when it cannot.
bool ForceDirectories(UStringView dir);

/// The user's home folder: $HOME, else the password database's entry; empty when neither.
UString HomeDir();
/// The environment variable's value, empty when unset.
UString GetEnv(const char* name);

}  // namespace rtl
