#include "rtl/Streams.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "rtl/FreshMemory.h"
#include "rtl/NewFiles.h"
#include "rtl/Paths.h"

namespace rtl {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw EFileError(what + " \"" + path.string() + "\": " + std::strerror(error));
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves `from` to `to` only when nothing is there, as one step: a file that appears meanwhile is
// never overwritten. File systems without the no-replace rename get a hard link, which refuses
// an existing name in the same way, and the temporary name is then removed.
bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Past the process's file-size limit the system sends SIGXFSZ, which ends the program and leaves
// the temporary file behind. While this is alive the signal is ignored, so the write fails with
// "File too large" instead and the file is cleaned up as after any other failed write.
class TFileSizeSignalIgnored {
 public:
  TFileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    active_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
  }
  ~TFileSizeSignalIgnored() {
    if (active_) ::sigaction(SIGXFSZ, &previous_, nullptr);
  }
  TFileSizeSignalIgnored(const TFileSizeSignalIgnored&) = delete;
  TFileSizeSignalIgnored& operator=(const TFileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
  bool active_ = false;
};

// Writes every byte to the descriptor, retrying short writes and interruptions.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

size_t TMemoryStream::Read(std::span<uint8_t> buffer) {
  if (position_ >= bytes_.size()) return 0;
  const size_t n = std::min<uint64_t>(buffer.size(), bytes_.size() - position_);
  std::memcpy(buffer.data(), bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void TMemoryStream::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  // A write past the end fills the gap with zero bytes.
  if (position_ > bytes_.size()) bytes_.resize(position_);
  // What lands inside the content overwrites it; the rest is appended, so the appending writes
  // of a text or package save do not first fill their room with zeros.
  const size_t inside = std::min<size_t>(bytes.size(), bytes_.size() - position_);
  if (inside > 0) std::memcpy(bytes_.data() + position_, bytes.data(), inside);
  bytes_.insert(bytes_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(inside), bytes.end());
  position_ += bytes.size();
}

TFileStream::TFileStream(const std::filesystem::path& path, Mode mode) : fileName_(FromPath(path)) {
  file_ = std::fopen(path.c_str(), mode == Mode::Read ? "rbe" : "wbe");
  if (file_ == nullptr)
    Fail(mode == Mode::Read ? "Cannot open file" : "Cannot create file", path, errno);
}

TFileStream::~TFileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

size_t TFileStream::Read(std::span<uint8_t> buffer) {
  const size_t n = std::fread(buffer.data(), 1, buffer.size(), file_);
  if (n < buffer.size() && std::ferror(file_)) {
    const int error = errno;
    std::clearerr(file_);
    throw EFileError(std::string("Cannot read from file: ") + std::strerror(error));
  }
  return n;
}

void TFileStream::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    const int error = errno;
    std::clearerr(file_);
    throw EFileError(std::string("Cannot write to file: ") + std::strerror(error));
  }
}

uint64_t TFileStream::Position() const {
  const off_t at = ftello(file_);
  if (at < 0) throw EFileError(std::string("Cannot tell file position: ") + std::strerror(errno));
  return static_cast<uint64_t>(at);
}

void TFileStream::Seek(uint64_t position) {
  if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
      fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0)
    throw EFileError("Cannot seek in file");
}

uint64_t TFileStream::Size() const {
  // Buffered writes are not yet in the file: flush them so the size counts them.
  std::fflush(file_);
  struct stat st {};
  if (fstat(fileno(file_), &st) != 0)
    throw EFileError(std::string("Cannot get file size: ") + std::strerror(errno));
  return static_cast<uint64_t>(st.st_size);
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("Cannot open file", path, errno);
  std::vector<uint8_t> bytes;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail("Cannot read file", path, EISDIR);
  }
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  // Read to the end rather than trusting the size: the file may be a pipe or still growing.
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      Fail("Cannot read file", path, error);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

TCompactText ReadFileCompactText(const std::filesystem::path& path, TextEncoding encoding) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("Cannot open file", path, errno);
  struct stat st {};
  const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (!sized) {
    ::close(fd);
    return TCompactText(DecodeText(ReadFileBytes(path), encoding));
  }
  // The bytes are read into a block sized for the whole file at once and, when they are plain
  // ASCII (the common case) or UTF-8 of Latin-1 characters, become the text where they lie: no
  // byte is held twice. ASCII is told chunk by chunk, while the chunk is at hand.
  const auto expected = static_cast<size_t>(st.st_size);
  constexpr size_t kChunk = 64 * 1024;
  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  std::string bytes;
  bytes.reserve(expected);
  PrepareFreshMemory(bytes.data(), bytes.capacity());
  bool ascii = encoding == TextEncoding::Utf8 || encoding == TextEncoding::Ansi;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      Fail("Cannot read file", path, error);
    }
    if (n == 0) break;
    const auto got = static_cast<size_t>(n);
    ascii = ascii && std::all_of(chunk.get(), chunk.get() + got,
                                 [](char b) { return static_cast<uint8_t>(b) < 0x80; });
    bytes.append(chunk.get(), got);
  }
  ::close(fd);
  if (ascii || DecodeLatin1InPlace(bytes, encoding))
    return TCompactText::FromLatin1(std::move(bytes));
  UString text =
      DecodeText({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, encoding);
  std::string().swap(bytes);
  return TCompactText(std::move(text));
}

UString ReadFileText(const std::filesystem::path& path, TextEncoding encoding) {
  return ReadFileCompactText(path, encoding).ToWide();
}

namespace {

void WriteAtomically(const std::filesystem::path& requested, std::span<const uint8_t> bytes,
                     bool syncToDisk, bool replaceExisting) {
  static std::atomic<unsigned> counter{0};
  // A symbolic link (a settings file kept elsewhere, say) stays a link: the file it leads to is
  // the one replaced. Without replacing, the link itself is what exists and is refused.
  std::filesystem::path path = requested;
  std::error_code ec;
  if (replaceExisting && std::filesystem::is_symlink(requested, ec)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(requested, ec);
    if (!ec) path = resolved;
  }
  // The new content reaches the target by a rename, which asks only the folder's permission: a
  // target the user may not write (read-only, or another user's) would be replaced all the same.
  // It is refused as opening it for writing would refuse it, before anything is written.
  if (replaceExisting && ::access(path.c_str(), F_OK) == 0 &&
      ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    Fail("Cannot replace file", path, errno);
  const std::filesystem::path folder = path.parent_path();
  // A name near the file system's limit of 255 bytes leaves no room for the suffix: shorten it.
  std::string stem = path.filename().string();
  if (stem.size() > 200) stem.resize(200);
  const std::string base = "." + stem + ".tmp-" + std::to_string(getpid()) + "-";
  std::filesystem::path temp;
  int fd = -1;
  // O_EXCL with a fresh name: never reuse or follow someone else's file. Mode 0666 lets the umask
  // decide the permissions, as for any new file of the user.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / (base + std::to_string(counter.fetch_add(1)));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) Fail("Cannot create file", temp, errno);
  }
  if (fd < 0) Fail("Cannot create file", temp, EEXIST);

  auto abandon = [&](const char* what, int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    Fail(what, path, error);
  };
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    (void)::fchmod(fd, existing.st_mode & 07777);
  bool written = false;
  {
    const TFileSizeSignalIgnored quiet;
    written = WriteAll(fd, bytes);
  }
  if (!written) abandon("Cannot write file", errno);
  if (syncToDisk && ::fsync(fd) != 0) abandon("Cannot write file", errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    Fail("Cannot write file", path, error);
  }
  if (!(replaceExisting ? RenameReplacing(temp, path) : RenameWithoutReplacing(temp, path))) {
    const int error = errno;
    ::unlink(temp.c_str());
    Fail(replaceExisting ? "Cannot replace file" : "Cannot create file", path, error);
  }
  if (syncToDisk) {
    // Make the rename itself durable; a failure here loses nothing already written.
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         bool syncToDisk) {
  WriteAtomically(path, bytes, syncToDisk, true);
}

void WriteNewFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            bool syncToDisk) {
  WriteAtomically(path, bytes, syncToDisk, false);
}

}  // namespace rtl
