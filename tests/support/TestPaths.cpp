/*
 * Locates test data and runs Python and LibreOffice for tests that compare results with outside
 * tools. The Python runners share one path: the script is written to a fresh temporary folder,
 * started through the shell, its output read back from a file, and the folder removed. The
 * LibreOffice helpers build Python source around a caller's body and hand it to those runners, so
 * a broken script surfaces as a gtest failure plus an empty result. The batch forms put many files
 * through one start of the program. Two values last for the whole process: the LibreOffice profile
 * folder and the cache of interpreters already probed.
 */
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace testing_paths {

std::filesystem::path SourceDir() { return QUORVEX_SOURCE_DIR; }

std::filesystem::path FixturesDir() { return SourceDir() / "tests" / "fixtures"; }

std::filesystem::path CorpusDir() {
  std::filesystem::path dir = QUORVEX_CORPUS_DIR;
  // The environment variable, read at run time, wins over the macro of the same name. Setting it
  // to an empty string gives an empty path, which is no directory, so the corpus then counts as
  // absent.
  if (const char* overridden = std::getenv("QUORVEX_CORPUS_DIR")) dir = overridden;
  std::error_code ec;
  // This check has to come before canonical, which needs an existing path. Both calls take an
  // error code, so an unreadable folder gives an empty path instead of an exception.
  if (!std::filesystem::is_directory(dir, ec)) return {};
  return std::filesystem::canonical(dir, ec);
}

namespace {

// The files of the corpus folders that hold workbooks whose extension, in lower case, is one of
// `extensions`, sorted by path.
std::vector<std::filesystem::path> CorpusWorkbooks(
    std::initializer_list<std::string_view> extensions) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path corpus = CorpusDir();
  if (corpus.empty()) return files;
  for (const char* folder : {"workbooks", "statement-workbooks"}) {
    const auto dir = corpus / folder;
    // Either folder may be missing without losing the other's files. Only the folder's direct
    // entries are looked at, not those of its subfolders.
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      // Lowering the case lets "BOOK.XLSX" match ".xlsx". The lambda takes an unsigned char
      // because tolower is undefined for negative values, which a plain char can hold for bytes
      // above 127.
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (e.is_regular_file() &&
          std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
        files.push_back(e.path());
    }
  }
  // Directory iteration has no specified order; sorting makes the tests visit the files in the
  // same order on each run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<std::filesystem::path> CorpusPackages() { return CorpusWorkbooks({".xlsx", ".xlsm"}); }

std::vector<std::filesystem::path> CorpusXlsFiles() { return CorpusWorkbooks({".xls"}); }

std::string ReadFileText(const std::filesystem::path& path) {
  // Opening at the end makes tellg return the file's size, so the text is allocated once. A file
  // that does not open gives -1 here and an empty string below.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // If the read came up short, this drops the zero bytes that the allocation left at the end.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

bool TooSlowUnoptimised([[maybe_unused]] const std::filesystem::path& path) {
#ifdef __OPTIMIZE__
  return false;
#else
  // Only the file name is compared, so the answer does not depend on where the corpus lies.
  return path.filename() == "sheetjs__large_strings.xlsx";
#endif
}

namespace {

// LibreOffice's user profile, one per test process and made by its first conversion: a new
// profile costs each start several seconds more. Processes running side by side must not share
// one. Removed when the process ends.
class TLibreOfficeProfile {
 public:
  // This only chooses the name. The folder itself appears when LibreOffice first starts with it.
  TLibreOfficeProfile() : dir_(UniqueTempPath("quorvex_lo_profile")) {}
  ~TLibreOfficeProfile() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The conversion script of LibreOfficeConvertScript (`files` its first argument) and of
// LibreOfficeConvertEachScript (`files` all its arguments, converted in one run), waiting at most
// `seconds` for LibreOffice.
std::string ConvertScript(const std::string& target, const std::string& files,
                          const std::string& converted, int seconds, const std::string& body) {
  // Built on the first call and destroyed at normal process exit, so every script made in this
  // process names the same profile folder.
  static const TLibreOfficeProfile profile;
  // `converted` arrives as a Python expression, evaluated after the conversion. The extension is
  // the part of `target` before its colon: with "csv:Text", a source "/a/b.xls" becomes "b.csv" in
  // the work folder. LibreOffice's own exit status is not looked at, so the body must test whether
  // the file exists. Running past `seconds` raises in Python, which ends the script with a failing
  // status.
  return R"PY(import os, re, shutil, subprocess, sys, tempfile, zipfile
soffice = shutil.which('soffice') or shutil.which('libreoffice')
if not soffice:
    print('NO-SOFFICE'); sys.exit(0)
work = tempfile.mkdtemp(prefix='quorvex_lo_')
profile = r')PY" +
         profile.Dir().string() + R"PY('
target = ')PY" +
         target + R"PY('
def converted_name(source):
    return os.path.join(work, os.path.splitext(os.path.basename(source))[0] + '.' +
                        target.split(':')[0])
subprocess.run([soffice, '-env:UserInstallation=file://' + profile, '--headless',
                '--convert-to', target, '--outdir', work] + )PY" +
         files + R"PY(, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=)PY" +
         std::to_string(seconds) + R"PY()
converted = )PY" +
         converted + "\n" + body + "\nshutil.rmtree(work, ignore_errors=True)\n";
}

}  // namespace

std::string LibreOfficeConvertScript(const std::string& target, const std::string& body) {
  return ConvertScript(target, "[sys.argv[1]]", "converted_name(sys.argv[1])", 180, body);
}

std::string LibreOfficeConvertEachScript(const std::string& target, const std::string& body) {
  // The 600 seconds cover the whole batch, against 180 for a single file.
  return ConvertScript(target, "sys.argv[1:]", "[converted_name(a) for a in sys.argv[1:]]", 600,
                       body);
}

namespace {

// Single quotes keep the shell from reading anything inside the argument.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added, and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string LibreOfficeConvertTo(const std::string& python, const std::filesystem::path& source,
                                 const std::string& target, const std::filesystem::path& out) {
  // A missing result is reported by the printed word, not by a failing status, so the caller
  // decides whether "NOT-MADE" fails the test.
  return RunPython(python, LibreOfficeConvertScript(target, R"PY(
if os.path.exists(converted):
    shutil.copy(converted, sys.argv[2])
print('made' if os.path.exists(converted) else 'NOT-MADE')
)PY"),
                   {source.string(), out.string()});
}

namespace {

// The interpreter `command` starts, named by its own path: a version manager's shim on PATH (a
// script that finds the interpreter) can take seconds at each start, which every check run
// through it would pay again. `command` itself when it does not run or does not say.
std::string InterpreterPath(const std::string& command) {
  // `command` goes to the shell unquoted, so it must be a plain name or path without spaces or
  // special characters.
  FILE* pipe =
      ::popen((command + " -c 'import sys; print(sys.executable)' 2>/dev/null").c_str(), "r");
  if (!pipe) return command;
  std::string printed;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) printed += buffer;
  // pclose waits for the command and gives its status; the shell reports a command it cannot find
  // as non-zero, which leads to the fallback below.
  const int status = ::pclose(pipe);
  while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
  if (status != 0 || printed.empty() || printed.find('\'') != std::string::npos ||
      !std::filesystem::is_regular_file(printed))
    return command;
  return printed;
}

}  // namespace

std::string PythonWith(std::string_view modules) {
  // Each probe starts an interpreter, and the answer cannot change while the program runs: the
  // interpreters are found once, and every list of modules is probed once per process.
  static std::mutex mutex;
  static std::vector<std::string> candidates;
  static std::map<std::string, std::string, std::less<>> found;
  // Held during the probes too, so a second thread asking for the same modules waits for the
  // answer instead of starting interpreters of its own.
  const std::lock_guard<std::mutex> lock(mutex);
  if (const auto known = found.find(modules); known != found.end()) return known->second;
  if (candidates.empty()) {
    for (const char* command : {"python3", "/usr/bin/python3"}) {
      const std::string path = InterpreterPath(command);
      // When python3 on PATH is already /usr/bin/python3, both commands resolve to one path, which
      // is then probed once.
      if (std::find(candidates.begin(), candidates.end(), path) == candidates.end())
        candidates.push_back(path);
    }
  }
  std::string interpreter;
  for (const std::string& candidate : candidates) {
    const std::string command = ShellQuoted(candidate) + " -c " +
                                ShellQuoted("import " + std::string(modules)) + " >/dev/null 2>&1";
    // The import statement names all the modules at once, so status 0 means that every one of them
    // loaded. The first candidate to manage it wins.
    if (std::system(command.c_str()) == 0) {
      interpreter = candidate;
      break;
    }
  }
  // An empty answer is stored as well, so a missing module is not probed again.
  found.emplace(std::string(modules), interpreter);
  return interpreter;
}

std::filesystem::path UniqueTempPath(std::string_view stem, std::string_view extension) {
  // One counter serves all stems, and being atomic it gives concurrent threads different numbers.
  // In process 4242, a third call with stem "quorvex_py" gives "quorvex_py_4242_3". Nothing is
  // created on disk.
  static std::atomic<int> counter{0};
  std::string name(stem);
  name += "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  name += extension;
  return std::filesystem::temp_directory_path() / name;
}

std::string RunPython(const std::string& interpreter, const std::string& script,
                      std::initializer_list<std::string> args) {
  // Building the vector explicitly selects the other overload; passing `args` on as it is would
  // call this function again.
  return RunPython(interpreter, script, std::vector<std::string>(args));
}

std::string RunPython(const std::string& interpreter, const std::string& script,
                      const std::vector<std::string>& args) {
  std::error_code ec;
  const auto dir = UniqueTempPath("quorvex_py");
  std::filesystem::create_directories(dir, ec);
  const auto scriptPath = dir / "check.py";
  const auto outPath = dir / "out.txt";
  { std::ofstream(scriptPath, std::ios::binary) << script; }
  // The block above has closed the script's stream, so its full text is written out before the
  // interpreter opens it.
  std::string command = ShellQuoted(interpreter) + " " + ShellQuoted(scriptPath.string());
  for (const auto& arg : args) command += " " + ShellQuoted(arg);
  // Only standard output is redirected; tracebacks go to the test program's own error stream.
  command += " > " + ShellQuoted(outPath.string());
  const int status = std::system(command.c_str());
  // The output must be read before the folder holding it is removed, and the removal comes before
  // the status check so that a failing script leaves nothing behind.
  std::string output = ReadFileText(outPath);
  std::filesystem::remove_all(dir, ec);
  if (status != 0) {
    ADD_FAILURE() << "python script failed (status " << status << "):\n" << script;
    return {};
  }
  return output;
}

namespace {

// Runs the script of its first argument once per group of the arguments after it (each group a
// count, then that many arguments), and writes for each run its status and the length of what
// it printed, then those bytes.
constexpr const char* kEachDriver = R"PY(import io, sys, traceback
path = sys.argv[1]
code = compile(open(path, encoding='utf-8').read(), path, 'exec')
rest, out, real = sys.argv[2:], sys.stdout.buffer, sys.stdout
while rest:
    count = int(rest[0])
    sys.argv, rest = [path] + rest[1:1 + count], rest[1 + count:]
    data = io.BytesIO()
    text = sys.stdout = io.TextIOWrapper(data, encoding='utf-8', write_through=True)
    status = 0
    try:
        exec(code, {'__name__': '__main__', '__builtins__': __builtins__})
    except SystemExit as e:
        if e.code not in (None, 0):
            status = 1
            print('exit status %r' % (e.code,), file=sys.stderr)
    except BaseException:
        status = 1
        traceback.print_exc()
    text.flush()
    printed = data.getvalue()
    text.detach()
    sys.stdout = real
    out.write(b'%d %d\n' % (status, len(printed)) + printed)
out.flush()
)PY";

}  // namespace

std::vector<std::string> RunPythonEach(const std::string& interpreter, const std::string& script,
                                       const std::vector<std::vector<std::string>>& runs) {
  // Sized up front so that results keep the index of their run; a run that fails leaves its entry
  // empty.
  std::vector<std::string> outputs(runs.size());
  if (runs.empty()) return outputs;
  std::error_code ec;
  const auto dir = UniqueTempPath("quorvex_py");
  std::filesystem::create_directories(dir, ec);
  const auto scriptPath = dir / "check.py";
  { std::ofstream(scriptPath, std::ios::binary) << script; }
  // The driver needs counts to split the flat argument list: runs {a, b} and {c} are passed as the
  // script path, then 2 a b 1 c.
  std::vector<std::string> args{scriptPath.string()};
  for (const auto& run : runs) {
    args.push_back(std::to_string(run.size()));
    args.insert(args.end(), run.begin(), run.end());
  }
  const std::string printed = RunPython(interpreter, kEachDriver, args);
  std::filesystem::remove_all(dir, ec);
  if (printed.empty()) return outputs;  // RunPython has failed the test
  size_t pos = 0;
  // Each record is a header "status length", a newline, then that many bytes, so printed text may
  // itself hold newlines. In "0 3\nabc1 0\n" the first newline is at 3, the text is "abc", and the
  // next header starts at 3 + 1 + 3 = 7.
  for (size_t i = 0; i < runs.size(); ++i) {
    const size_t end = printed.find('\n', pos);
    int status = 1;
    size_t length = 0;
    // The length is checked against the bytes left after the header. Once a header is unusable,
    // the start of the next record is unknown, so the loop stops there.
    if (end == std::string::npos ||
        std::sscanf(printed.c_str() + pos, "%d %zu", &status, &length) != 2 ||
        length > printed.size() - end - 1) {
      ADD_FAILURE() << "python script gave no output for run " << i << " of " << runs.size()
                    << ":\n"
                    << script;
      break;
    }
    // Moved on before the status is looked at, so that after a failed run the next header is still
    // found.
    pos = end + 1 + length;
    if (status != 0) {
      std::string named;
      for (const std::string& arg : runs[i]) named += " " + arg;
      ADD_FAILURE() << "python script failed for the arguments" << named << ":\n" << script;
      continue;
    }
    outputs[i] = printed.substr(end + 1, length);
  }
  return outputs;
}

std::vector<std::string> RunLibreOfficeEach(const std::string& python, const std::string& target,
                                            const std::string& body,
                                            const std::vector<std::vector<std::string>>& runs) {
  std::vector<std::string> sources;
  for (const auto& run : runs) {
    if (run.empty()) {
      ADD_FAILURE() << "a run names no file to convert";
      return std::vector<std::string>(runs.size());
    }
    for (const std::string& other : sources) {
      // Converted files share one folder and take their source's stem, so a/x.xls and b/x.xlsx
      // would both become x.csv there. Only the first argument of a run is converted; the rest go
      // to the body untouched.
      if (std::filesystem::path(other).stem() == std::filesystem::path(run.front()).stem()) {
        ADD_FAILURE() << run.front() << " and " << other << " would convert to one file";
        return std::vector<std::string>(runs.size());
      }
    }
    sources.push_back(run.front());
  }
  if (sources.empty()) return {};
  std::error_code ec;
  // The conversion script deletes its own work folder when it ends, so the results are moved here
  // to last until the bodies have run.
  const auto kept = UniqueTempPath("quorvex_lo_each");
  std::filesystem::create_directories(kept, ec);
  const std::string keptLiteral = "r'" + kept.string() + "'";
  const std::string made = RunPython(python,
                                     LibreOfficeConvertEachScript(target,
                                                                  "for c in converted:\n"
                                                                  "    if os.path.exists(c):\n"
                                                                  "        shutil.move(c, " +
                                                                      keptLiteral + ")\n"),
                                     sources);
  std::vector<std::string> outputs;
  if (made == "NO-SOFFICE\n") {
    // Every run gets the text that a single conversion script would have printed, so callers test
    // for it in the same way.
    outputs.assign(runs.size(), made);
  } else {
    // The body sees what LibreOfficeConvertScript gives it: the modules it imports, `target`,
    // `work` and `converted`.
    outputs = RunPythonEach(python,
                            "import os, re, shutil, subprocess, sys, tempfile, zipfile\n"
                            "work = " +
                                keptLiteral + "\ntarget = '" + target + "'\n" +
                                "converted = os.path.join(work, "
                                "os.path.splitext(os.path.basename(sys.argv[1]))[0] + '.' + "
                                "target.split(':')[0])\n" +
                                body + "\n",
                            runs);
  }
  // Comes after the bodies, which read the converted files from this folder.
  std::filesystem::remove_all(kept, ec);
  return outputs;
}

}  // namespace testing_paths
