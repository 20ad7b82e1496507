// Runs the real trovane binary as a child process with a temporary HOME and working
// directory, capturing its standard output, standard error and exit code.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.hpp"

namespace trovane::e2e {

// The bytes of a file below the test fixtures folder; empty when it cannot be read.
std::string fixture(const std::filesystem::path& relative);

// A title or directory as list and find print it: a long one (a path below a long
// temporary folder, say) is cut with "...". For tests about which rows are listed.
std::string as_listed(const std::string& text);

// The trovane binary at a path every user can reach, for runs as another user: the build
// folder may lie below one that only its owner may enter (a home folder of mode 0700).
// A link to the binary, or a copy where no link can be made, in a folder open to all,
// made once per test process and removed when it ends.
const std::string& binary_for_any_user();

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A fresh temporary folder used as HOME (and, by default, as the working directory);
// removed with everything in it when the object goes.
class TempHome {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }
  // Writes a file below HOME, creating its folders.
  void write(const std::filesystem::path& relative, const std::string& content) const;
  std::string read(const std::filesystem::path& relative) const;

  // Runs trovane with `args`; the working directory is `cwd` (default: HOME itself).
  RunResult run(const std::vector<std::string>& args, const std::filesystem::path& cwd = {}) const;

 private:
  trovane::testing::TempDir dir_;
};

// One run of trovane started without waiting for it, with HOME and the working folder
// at the home, its standard output and error going to files (by default "stdout.txt"
// and "stderr.txt" in the home), optionally as another user (from the folder every user
// can reach), with a limit on the size of the files it writes, which stands in for a
// full disk, or traced: stopped (SIGSTOP) under ptrace by the caller before it starts.
struct Launch {
  std::vector<std::string> args;
  std::optional<uid_t> user;
  std::optional<rlim_t> file_size_limit;
  std::filesystem::path out;
  std::filesystem::path err;
  bool traced = false;
};
pid_t spawn(const TempHome& home, const Launch& launch);
// How a child ended: its exit code, or 128 plus the signal that ended it.
int wait_for(pid_t pid);

}  // namespace trovane::e2e
