// Runs part of a test in a forked child, for what must not happen to the test process
// itself: ending by a signal, dropping to another user, limits on file sizes, one core.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace trovane::testing {

// The child's exit code, or 128 + the signal that ended it.
inline int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The user a child drops to when the tests run as root, whose permission bits would
// otherwise bind nobody: "nobody" on common systems.
inline constexpr uid_t kOtherUser = 65534;

// In a child, when running as root, becomes kOtherUser (group too) and then runs
// `body`; as any other user runs it unchanged. 125 when the switch fails.
inline int in_child_as_other_user(const std::function<int()>& body) {
  return in_child([&] {
    if (::geteuid() == 0 && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) return 125;
    return body();
  });
}

// Keeps the calling process to the first core it may run on, as `taskset -c N` would;
// false when the system refuses. For a child: the test process keeps all its cores.
inline bool pin_to_one_core() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return ::sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace trovane::testing
