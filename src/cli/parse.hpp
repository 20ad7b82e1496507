// Parsing the process arguments into a `Cli`. The parser library stays behind this
// header (one translation unit pays its compile cost); callers see only plain data.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"

namespace trovane::cli {

// What the parser wants printed instead of running a command: help and version
// (standard output, exit code 0) or a rejected command line (standard error, 2).
struct ParseStop {
  int exit_code = 0;
  std::string out;
  std::string err;
};

using ParseOutcome = std::variant<Cli, ParseStop>;

// `args` is the whole process command line; the first element (the program's own
// path) is not parsed.
ParseOutcome parse_cli(const std::vector<std::string>& args);

}  // namespace trovane::cli
