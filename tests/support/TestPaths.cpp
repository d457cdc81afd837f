#include "tests/support/TestPaths.h"

#include <cstdlib>

namespace testing_paths {

std::filesystem::path SourceDir() { return QUORVEX_SOURCE_DIR; }

std::filesystem::path FixturesDir() { return SourceDir() / "tests" / "fixtures"; }

std::filesystem::path CorpusDir() {
  std::filesystem::path dir = QUORVEX_CORPUS_DIR;
  if (const char* overridden = std::getenv("QUORVEX_CORPUS_DIR")) dir = overridden;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return {};
  return std::filesystem::canonical(dir, ec);
}

}  // namespace testing_paths
