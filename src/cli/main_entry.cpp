// The program's main entry: parse the command line, run the one subcommand, print its
// text or the error line, and give the exit code (0 done, 1 failed, 2 not accepted).
#include "cli/main_entry.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/console.hpp"
#include "cli/dispatch.hpp"
#include "cli/parse.hpp"
#include "providers/all_providers.hpp"

namespace trovane::cli {
namespace {

void write_all(std::FILE* stream, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int run_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  ParseOutcome parsed = parse_cli(args);
  if (auto* stop = std::get_if<ParseStop>(&parsed)) {
    write_all(stdout, stop->out);
    write_all(stderr, stop->err);
    return stop->exit_code;
  }
  Result<std::string> output = run_command(default_registry(), std::get<Cli>(parsed).command);
  if (!output) {
    write_all(stderr, error_line(output.error()));
    return 1;
  }
  write_all(stdout, *output);
  return 0;
}

}  // namespace trovane::cli
