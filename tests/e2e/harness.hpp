// Runs the real trovane binary as a child process with a temporary HOME and working
// directory, capturing its standard output, standard error and exit code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trovane::e2e {

// The bytes of a file below the test fixtures folder; empty when it cannot be read.
std::string fixture(const std::filesystem::path& relative);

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
