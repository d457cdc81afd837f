#pragma once
// Checks of who may write a file, run as a user without the power to override file permissions.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testing_users {

/// The user id of "nobody" on Linux.
constexpr uid_t kNobody = 65534;

/// Runs `check` in a child process and returns its result (0 to 125), or -1 when the child could
/// not become an ordinary user. The child keeps the test's own user unless that is root: root
/// may open any file for writing, so a check of what an ordinary user may not write would prove
/// nothing, and the child becomes "nobody" instead. Files it must reach have to be open to it.
inline int RunAsOrdinaryUser(const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    int result = 125;
    try {
      result = check();
    } catch (...) {
    }
    ::_exit(result);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 126 ? -1 : code;
}

}  // namespace testing_users
