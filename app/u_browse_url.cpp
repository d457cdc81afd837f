#include "app/u_browse_url.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kDefaultOpenCommand = "xdg-open";

std::string& OpenCommand() {
  static std::string command = kDefaultOpenCommand;
  return command;
}

// The executable the command name stands for, found the way a shell finds it but without one.
std::string ResolveExecutable(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos)
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace

bool RunOpenCommand(UStringView target) {
  const std::string argument = rtl::ToUtf8(target);
  if (argument.find('\0') != std::string::npos) return false;
  const std::string executable = ResolveExecutable(OpenCommand());
  if (executable.empty()) return false;

  // Everything the children need is prepared before fork: between fork and exec only
  // async-signal-safe calls are made, which keeps this sound in a process with other threads.
  std::string arg0 = OpenCommand();
  std::string arg1 = argument;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  // Fork twice so that the open command is adopted by init: it may run for as long as it likes and
  // never stays behind as a zombie of this program.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execve(executable.c_str(), argv, environ);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool BrowseURL(UStringView url) { return RunOpenCommand(url); }

void SetOpenCommand(std::string program) { OpenCommand() = std::move(program); }

void ResetOpenCommand() { OpenCommand() = kDefaultOpenCommand; }
