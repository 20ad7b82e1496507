// Runs the real trovane binary as a child process with a temporary HOME and working
// directory, capturing its standard output, standard error and exit code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trovane::e2e {

// The bytes of a file below the test fixtures folder; empty when it cannot be read.
std::string fixture(const std::filesystem::path& relative);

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
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file below HOME, creating its folders.
  void write(const std::filesystem::path& relative, const std::string& content) const;
  std::string read(const std::filesystem::path& relative) const;

  // Runs trovane with `args`; the working directory is `cwd` (default: HOME itself).
  RunResult run(const std::vector<std::string>& args,
                const std::filesystem::path& cwd = {}) const;

 private:
  std::filesystem::path path_;
};

}  // namespace trovane::e2e
