#pragma once
// Output files that must not replace anything: created complete under their name, or not at all.

#include <cstdint>
#include <filesystem>
#include <span>

namespace rtl {

/// Writes the bytes to a temporary file beside `path` and moves it to `path` only when nothing
/// stands there, in one step: a file, folder or link (even a dangling one) at `path`, including
/// one that appeared while writing, raises EFileError (rtl/Streams.h) and is left as it is. With
/// `syncToDisk` the data and the rename are flushed to the disk before returning. The temporary
/// file is removed on every failure.
void WriteNewFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            bool syncToDisk = true);

}  // namespace rtl
