// The program's main entry: parse the command line, run the one subcommand, print its
// text or the error line, and give the exit code (0 done, 1 failed, 2 not accepted).
#include "cli/main_entry.hpp"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/console.hpp"
#include "cli/dispatch.hpp"
#include "cli/parse.hpp"
#include "operations/session_release.hpp"
#include "providers/all_providers.hpp"

namespace trovane::cli {
namespace {

// False when the text could not be written whole (a full disk, a closed stream).
bool write_all(std::FILE* stream, const std::string& text) {
  errno = 0;
  bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  ok = std::fflush(stream) == 0 && ok;
  return ok;
}

// Output that was not written is a failure the user must hear of, not a success.
int write_or_fail(const std::string& out, const std::string& err, int exit_code) {
  if (!write_all(stdout, out)) {
    const Error error = Error::from_os(errno != 0 ? errno : EIO).context("Failed to write to standard output");
    write_all(stderr, err);
    write_all(stderr, error_line(error));
    return 1;
  }
  write_all(stderr, err);
  return exit_code;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  ParseOutcome parsed = parse_cli(args);
  if (auto* stop = std::get_if<ParseStop>(&parsed)) {
    return write_or_fail(stop->out, stop->err, stop->exit_code);
  }
  const CliCommand& command = std::get<Cli>(parsed).command;
  // Every subcommand but the server ends the process right after its one operation.
  if (!std::holds_alternative<Serve>(command)) keep_finished_sessions_until_exit();
  Result<std::string> output = run_command(default_registry(), command);
  if (!output) {
    write_all(stderr, error_line(output.error()));
    return 1;
  }
  return write_or_fail(*output, {}, 0);
}

}  // namespace

int run_main(int argc, char** argv) {
  // Memory running out (a file too big to hold, say) ends like any other failure,
  // with an error line and exit code 1, never with an abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    static constexpr char kMessage[] = "Error: out of memory\n";
    (void)std::fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
    std::fflush(stderr);
    return 1;
  }
}

}  // namespace trovane::cli
