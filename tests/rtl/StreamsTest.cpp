#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "rtl/NewFiles.h"
#include "rtl/Streams.h"
#include "rtl/TextLines.h"
#include "tests/support/AsOrdinaryUser.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rtl-streams-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  size_t EntriesInDir() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(StreamsTest, WriteFileAtomicallyCreatesAndReplacesLeavingNoTemporaryFile) {
  const fs::path target = dir_ / "out.csv";
  rtl::WriteFileAtomically(target, B("first version, longer"));
  EXPECT_EQ(rtl::ReadFileBytes(target), B("first version, longer"));
  ::chmod(target.c_str(), 0640);
  rtl::WriteFileAtomically(target, B("second"), false);
  EXPECT_EQ(rtl::ReadFileBytes(target), B("second"));
  EXPECT_EQ(EntriesInDir(), 1u);
  // The replaced file keeps the permissions the user gave it.
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  rtl::WriteFileAtomically(target, {});
  EXPECT_TRUE(rtl::ReadFileBytes(target).empty());
}

TEST_F(StreamsTest, WriteFileAtomicallyReplacesTheFileBehindASymbolicLink) {
  fs::create_directories(dir_ / "real");
  rtl::WriteFileAtomically(dir_ / "real" / "settings.ini", B("old"));
  fs::create_symlink(dir_ / "real" / "settings.ini", dir_ / "link.ini");
  rtl::WriteFileAtomically(dir_ / "link.ini", B("new"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
  EXPECT_EQ(rtl::ReadFileBytes(dir_ / "real" / "settings.ini"), B("new"));
}

TEST_F(StreamsTest, WriteFileAtomicallyFailsCleanlyAndLeavesTheTargetAlone) {
  // Missing folder: nothing can be created.
  EXPECT_THROW(rtl::WriteFileAtomically(dir_ / "missing" / "x", B("x")), rtl::EFileError);
  // Target is a folder: the temporary file is written but cannot be renamed over it.
  fs::create_directories(dir_ / "folder" / "inside");
  EXPECT_THROW(rtl::WriteFileAtomically(dir_ / "folder", B("x")), rtl::EFileError);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder" / "inside"));
  EXPECT_EQ(EntriesInDir(), 1u);  // no temporary file left behind
}

// Under a file-size limit the write fails like a full disk: an error naming the cause, the old
// file untouched and no temporary file left. It runs in a child process, because the limit and
// the signal it raises belong to the whole process.
TEST_F(StreamsTest, WriteFileAtomicallyFailsCleanlyPastTheFileSizeLimit) {
  const fs::path target = dir_ / "out.xlsx";
  rtl::WriteFileAtomically(target, B("old"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    try {
      rtl::WriteFileAtomically(target, Bytes(100000, 'x'));
    } catch (const rtl::EFileError& e) {
      ::_exit(std::string(e.what()).find("File too large") != std::string::npos ? 0 : 11);
    }
    ::_exit(12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit set, 11: other message, 12: nothing raised";
  EXPECT_EQ(rtl::ReadFileBytes(target), B("old"));
  EXPECT_EQ(EntriesInDir(), 1u);  // no temporary file left behind
}

// Without replacing, whatever stands at the name is refused as it is, and a new name is created.
TEST_F(StreamsTest, WriteFileAtomicallyWithoutReplacingRefusesAnythingThatExists) {
  rtl::WriteFileAtomically(dir_ / "kept.xls", B("old"), false);
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  for (const char* name : {"kept.xls", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(rtl::WriteNewFileAtomically(dir_ / name, B("new"), false), rtl::EFileError);
  }
  EXPECT_EQ(rtl::ReadFileBytes(dir_ / "kept.xls"), B("old"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_EQ(EntriesInDir(), 2u);
  rtl::WriteNewFileAtomically(dir_ / "fresh.xls", B("new"), false);
  EXPECT_EQ(rtl::ReadFileBytes(dir_ / "fresh.xls"), B("new"));
}

// The rename that replaces a file asks only the folder's permission: a target the user may not
// write is refused as opening it for writing would refuse it, and stays as it was. As root every
// file may be written, so the check runs as an ordinary user (see RunAsOrdinaryUser).
TEST_F(StreamsTest, WriteFileAtomicallyRefusesATargetTheUserMayNotWrite) {
  const bool root = ::geteuid() == 0;
  struct TCase {
    const char* name;
    mode_t mode;
    bool refused;
  };
  std::vector<TCase> cases = {{"read-only.xlsx", 0444, true}, {"open-to-all.xlsx", 0666, false}};
  // Made by root, this one is another user's file to the child.
  if (root) cases.push_back({"another-users.xlsx", 0644, true});
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  for (const TCase& c : cases) {
    const fs::path target = dir_ / c.name;
    rtl::WriteFileAtomically(target, B("old"), false);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
  }
  const int result = testing_users::RunAsOrdinaryUser([&] {
    int failures = 0;
    for (const TCase& c : cases) {
      const fs::path target = dir_ / c.name;
      try {
        rtl::WriteFileAtomically(target, B("new"), false);
        failures += c.refused ? 1 : 0;
      } catch (const rtl::EFileError& e) {
        const std::string message = e.what();
        failures += !c.refused || message.find(target.string()) == std::string::npos ||
                    message.find("Permission denied") == std::string::npos;
      }
    }
    return failures;
  });
  if (result < 0) GTEST_SKIP() << "could not run as an ordinary user";
  EXPECT_EQ(result, 0) << "targets refused or replaced against their permission";
  for (const TCase& c : cases)
    EXPECT_EQ(rtl::ReadFileBytes(dir_ / c.name), B(c.refused ? "old" : "new")) << c.name;
  EXPECT_EQ(EntriesInDir(), cases.size());  // no temporary file left behind
}

TEST_F(StreamsTest, FileStreamWritesReadsAndSeeks) {
  const fs::path file = dir_ / "data.bin";
  {
    rtl::TFileStream out(file, rtl::TFileStream::Mode::Create);
    out.Write(B("hello world"));
    EXPECT_EQ(out.Size(), 11u);
    EXPECT_EQ(out.Position(), 11u);
  }
  rtl::TFileStream in(file, rtl::TFileStream::Mode::Read);
  EXPECT_EQ(in.Size(), 11u);
  in.Seek(6);
  Bytes buf(10);
  EXPECT_EQ(in.Read(buf), 5u);
  buf.resize(5);
  EXPECT_EQ(buf, B("world"));
  EXPECT_EQ(in.Read(buf), 0u);
  EXPECT_THROW(rtl::TFileStream(dir_ / "absent", rtl::TFileStream::Mode::Read), rtl::EFileError);
  EXPECT_THROW(rtl::ReadFileBytes(dir_ / "absent"), rtl::EFileError);
  EXPECT_THROW(rtl::ReadFileBytes(dir_), rtl::EFileError);
}

// Reading a file as text gives what decoding its bytes gives, for every kind of content and
// every encoding, whether the text is decoded where it was read or from a copy of its bytes; and
// it is held at 8 bits a character exactly when every character of it fits there.
TEST_F(StreamsTest, ReadFileTextDecodesAsTheBytesDecode) {
  // Files are read in chunks of 64 KiB: a first byte beyond ASCII far into the file, or on
  // either side of a chunk's end, turns a read begun as plain ASCII into the general one.
  const std::string longAscii(200000, 'a');
  const std::string lateUmlaut = std::string(65535, 'a') + "\xC3\xA4" + longAscii;
  const std::string lateWestern = std::string(65536, 'b') + "Caf\xE9\n";
  // Latin-1 all along, then a character beyond it (the euro sign) long after the first chunk.
  std::string lateEuro;
  for (int i = 0; i < 20000; ++i) lateEuro += "M\xC3\xBCller;-1,00\n";
  lateEuro += "Geb\xC3\xBChr \xE2\x82\xAC 2\n";
  const std::string_view contents[] = {
      longAscii,
      lateUmlaut,
      lateWestern,
      "Date,Payee,Amount\n01/15/2024,Corner Shop,-12.50\n",
      "x",
      "Datum;Empf\xC3\xA4nger\r\n15.01.2024;M\xC3\xBCller \xF0\x9F\x98\x80;-1,00\n",
      "\xEF\xBB\xBF"
      "Date,Payee\n",
      "Caf\xE9,12\n",
      "\xFF\xFE"
      "a\0b\0",
      "a\0b,c\n",
      lateEuro,
      "\xEF\xBB\xBF"
      "Empf\xC3\xA4nger\n",
      "Caf\xC3\xA9 \xC3\x80 la carte\n",
      "bad \xC3 byte\n",
  };
  const rtl::TextEncoding encodings[] = {rtl::TextEncoding::Ansi, rtl::TextEncoding::Utf8,
                                         rtl::TextEncoding::Utf16LE, rtl::TextEncoding::Cp1250};
  const fs::path file = dir_ / "statement.csv";
  for (const std::string_view content : contents) {
    rtl::WriteFileAtomically(file, B(content));
    for (const rtl::TextEncoding encoding : encodings) {
      SCOPED_TRACE(std::string(content) + " as encoding " +
                   std::to_string(static_cast<int>(encoding)));
      const UString decoded = rtl::DecodeText(B(content), encoding);
      EXPECT_EQ(rtl::ReadFileText(file, encoding), decoded);
      const rtl::TCompactText text = rtl::ReadFileCompactText(file, encoding);
      EXPECT_EQ(text.ToWide(), decoded);
      EXPECT_EQ(text.IsNarrow(),
                std::all_of(decoded.begin(), decoded.end(), [](char16_t c) { return c <= 0xFF; }));
    }
  }
  rtl::WriteFileAtomically(file, {});
  EXPECT_TRUE(rtl::ReadFileText(file, rtl::TextEncoding::Utf8).empty());
  EXPECT_THROW(rtl::ReadFileText(dir_ / "missing.csv", rtl::TextEncoding::Utf8), rtl::EFileError);
  EXPECT_THROW(rtl::ReadFileText(dir_, rtl::TextEncoding::Utf8), rtl::EFileError);
}

// The lines of a file read as a text held at 8 bits or as UTF-16 are the lines of its decoded
// text, among them lines whose break or whose two-byte character falls across the end of a chunk
// the file was read in, and lines after a first character beyond Latin-1 that comes late.
TEST_F(StreamsTest, LinesOfAFileReadAsTextAreTheLinesOfItsDecodedText) {
  struct TCase {
    std::string content;
    bool narrow;
  };
  const std::string crlfAcrossChunkEnd = std::string(65535, 'a') + "\r\n" + "b,c\r\nd\r\n";
  const std::string umlautAcrossChunkEnd = std::string(65535, 'a') + "\xC3\xA4\ne\n\nf";
  std::string lateEuro;
  for (int i = 0; lateEuro.size() < 100000; ++i)
    lateEuro +=
        "Stra\xC3\x9F"
        "e " +
        std::to_string(i) + "\r\n";
  lateEuro += "\xE2\x82\xAC 5\nlast";
  const TCase cases[] = {{crlfAcrossChunkEnd, true},
                         {umlautAcrossChunkEnd, true},
                         {lateEuro, false},
                         {"one\rtwo\n\xC2\xA0three\r\n", true}};
  const fs::path file = dir_ / "statement.csv";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.content.substr(c.content.size() - std::min<size_t>(c.content.size(), 20)));
    rtl::WriteFileAtomically(file, B(c.content));
    rtl::TTextLines lines;
    lines.SetText(rtl::ReadFileCompactText(file, rtl::TextEncoding::Utf8));
    ASSERT_EQ(lines.Text()->IsNarrow(), c.narrow);
    rtl::TStringList expected;
    expected.SetText(rtl::DecodeText(B(c.content), rtl::TextEncoding::Utf8));
    ASSERT_EQ(lines.Count(), expected.Count());
    UString buffer;
    for (size_t i = 0; i < lines.Count(); ++i) {
      ASSERT_EQ(lines.Line(i, buffer), expected[i]) << "line " << i;
      ASSERT_EQ(lines[i], expected[i]) << "line " << i;
    }
  }
}

TEST(MemoryStream, ReadsToTheEndAndZeroFillsWritesPastIt) {
  rtl::TMemoryStream m(B("abc"));
  Bytes buf(2);
  EXPECT_EQ(m.Read(buf), 2u);
  EXPECT_EQ(m.Read(buf), 1u);
  EXPECT_EQ(m.Read(buf), 0u);
  m.Seek(100);
  EXPECT_EQ(m.Read(buf), 0u);
  m.Seek(5);
  m.Write(B("Z"));
  EXPECT_EQ(m.Bytes(), (Bytes{'a', 'b', 'c', 0, 0, 'Z'}));
  m.Seek(1);
  m.Write(B("XY"));
  EXPECT_EQ(m.Bytes(), (Bytes{'a', 'X', 'Y', 0, 0, 'Z'}));
  EXPECT_EQ(m.Position(), 3u);
  // A write across the end overwrites up to it and appends the rest.
  m.Seek(4);
  m.Write(B("pqr"));
  EXPECT_EQ(m.Bytes(), (Bytes{'a', 'X', 'Y', 0, 'p', 'q', 'r'}));
  EXPECT_EQ(m.Position(), 7u);
  rtl::TMemoryStream empty;
  empty.Write(B("new"));
  EXPECT_EQ(empty.Bytes(), B("new"));
}

}  // namespace
