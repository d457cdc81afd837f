#pragma once
#include <filesystem>

namespace testing_paths {

/// The repository root (tests read their fixtures from tests/fixtures/ below it).
std::filesystem::path SourceDir();

/// tests/fixtures/ of the repository.
std::filesystem::path FixturesDir();

/// The shared corpus of real statements and workbooks, read in place.
/// Empty when the folder is absent; callers skip with a message then.
std::filesystem::path CorpusDir();

}  // namespace testing_paths

/// Skips the current test with a clear message when the shared corpus is absent.
#define QUORVEX_REQUIRE_CORPUS()                                                        \
  do {                                                                                  \
    if (::testing_paths::CorpusDir().empty())                                           \
      GTEST_SKIP() << "the shared corpus folder is absent: real-file checks skipped";   \
  } while (0)
