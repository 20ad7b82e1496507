// The platform services the program uses: profile folder, current directory,
// canonical paths, child processes, the browser launcher, UUIDs and the clock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/datetime.hpp"
#include "platform/error.hpp"

namespace trovane::platform {

namespace fs = std::filesystem;

// The user's profile folder: HOME, else the password database; nullopt when neither.
std::optional<fs::path> home_dir();
// The current working directory.
Result<fs::path> current_dir();
// A path as text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const fs::path& path);
// Absolute with every link resolved; the path must exist.
Result<fs::path> canonicalize(const fs::path& path);

// What a finished child process gave: its standard output and how it ended.
struct ProcessOutput {
  std::string out;
  int exit_code = -1;  // -1 when it was ended by a signal
  bool success() const { return exit_code == 0; }
};

// Runs `program` like run_capture below, but only failing to start it is an error, so
// that callers can tell "not installed" from "ran and said no".
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  const std::optional<fs::path>& cwd = std::nullopt);

// Runs `program` (looked up on PATH) with `args` in `cwd` without a shell, stdin from
// /dev/null and stderr discarded, and returns its standard output once it has ended.
// Failing to start it ("Failed to start {program}: " and the OS text), a non-zero exit
// and death by a signal are errors; nothing is thrown.
Result<std::string> run_capture(const std::string& program, const std::vector<std::string>& args,
                                const std::optional<fs::path>& cwd = std::nullopt);

// Opens a URL in the user's default browser through the desktop's launcher. A launcher
// that fails within a few seconds is an error; one still running then is left to run.
Result<void> open_browser(const std::string& url);

// A random version-4 UUID in lower-case 8-4-4-4-12 form, drawn from a generator of
// the calling thread that the OS's random source seeded once.
std::string uuid_v4();

// The current UTC time with nanoseconds.
DateTime now_utc();

}  // namespace trovane::platform
