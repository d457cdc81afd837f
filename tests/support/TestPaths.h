#pragma once
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testing_paths {

/// The repository root (tests read their fixtures from tests/fixtures/ below it).
std::filesystem::path SourceDir();

/// tests/fixtures/ of the repository.
std::filesystem::path FixturesDir();

/// The shared corpus of real statements and workbooks, read in place.
/// Empty when the folder is absent; callers skip with a message then.
std::filesystem::path CorpusDir();

/// Every XLSX/XLSM file of the corpus folders that hold workbooks, sorted by path; empty without
/// the corpus.
std::vector<std::filesystem::path> CorpusPackages();
/// Every XLS file of those folders (any BIFF generation, damaged ones too), sorted by path;
/// empty without the corpus.
std::vector<std::filesystem::path> CorpusXlsFiles();

/// The whole content of the file at `path`, read at once; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& path);

/// True for the corpus's one package of tens of megabytes of sheet XML when this program is built
/// unoptimised: every load of it then takes over ten seconds with the sanitizers, so checks of
/// what it does not hold (themes, kept parts, print settings) pass it by there. The checks of
/// cells read it in every build.
bool TooSlowUnoptimised(const std::filesystem::path& path);

/// Python source that has LibreOffice headless convert the file named by its first argument to
/// `target` (a --convert-to value such as "xlsx" or "csv:..."), with the converted file's path in
/// `converted`, runs `body` and removes its scratch folder. It prints "NO-SOFFICE" alone when
/// LibreOffice is not installed.
std::string LibreOfficeConvertScript(const std::string& target, const std::string& body);
/// The same for every file its arguments name, converted in one run of LibreOffice (each start
/// costs seconds): `converted` is the list of the converted files' paths, in argument order.
std::string LibreOfficeConvertEachScript(const std::string& target, const std::string& body);

/// What RunPython(python, LibreOfficeConvertScript(target, body), run) prints for each argument
/// list of `runs`, with the files the runs name first converted in one run of LibreOffice and the
/// bodies run in one interpreter (RunPythonEach). The files' names must differ in their stems.
std::vector<std::string> RunLibreOfficeEach(const std::string& python, const std::string& target,
                                            const std::string& body,
                                            const std::vector<std::vector<std::string>>& runs);

/// Has LibreOffice headless convert `source` to `target` (as LibreOfficeConvertScript) through
/// `python` and copies the result to `out`. Returns what the script printed: "made", "NO-SOFFICE"
/// when LibreOffice is not installed, or "NOT-MADE", each with a newline.
std::string LibreOfficeConvertTo(const std::string& python, const std::filesystem::path& source,
                                 const std::string& target, const std::filesystem::path& out);

/// The command of a Python 3 interpreter that imports every module of `modules` (comma-separated,
/// as in an import statement): the one on PATH, else the system's own. Empty when none does;
/// cross-check tests skip with a message then. The interpreter is named by its own path (not a
/// shim that finds it); each list of modules is probed once per process.
std::string PythonWith(std::string_view modules);

/// Runs `script` (Python source) with `interpreter` and the arguments, each passed as one argument;
/// returns what it printed. Fails the current test (and returns empty) when the script fails.
std::string RunPython(const std::string& interpreter, const std::string& script,
                      std::initializer_list<std::string> args = {});
/// The same with the arguments in a list (one interpreter run for many files).
std::string RunPython(const std::string& interpreter, const std::string& script,
                      const std::vector<std::string>& args);

/// Runs `script` once for each argument list of `runs`, all in one interpreter: starting one and
/// importing a reader such as openpyxl costs a second or more, which a check of many files paid
/// once a file. Each run sees its own arguments in sys.argv and fresh globals (modules stay
/// imported); what it printed is returned in run order, as RunPython would have returned it. A
/// run that raises (or exits with a status) fails the current test and gives empty.
std::vector<std::string> RunPythonEach(const std::string& interpreter, const std::string& script,
                                       const std::vector<std::vector<std::string>>& runs);

/// A path in the temporary folder no other test process uses: `stem`, this process's id and a
/// running number, then `extension`. Test programs run side by side (ctest -j, several
/// checkouts on one machine), so a fixed name would let one remove another's files.
std::filesystem::path UniqueTempPath(std::string_view stem, std::string_view extension = {});

}  // namespace testing_paths

/// Skips the current test with a clear message when the shared corpus is absent.
#define QUORVEX_REQUIRE_CORPUS()                                                      \
  do {                                                                                \
    if (::testing_paths::CorpusDir().empty())                                         \
      GTEST_SKIP() << "the shared corpus folder is absent: real-file checks skipped"; \
  } while (0)
