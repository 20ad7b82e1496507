// Runs one parsed subcommand through the session operations and returns the text it
// prints on standard output, or the error that main turns into its error line.
#pragma once

#include <string>

#include "cli/command.hpp"
#include "operations/registry.hpp"
#include "platform/error.hpp"

namespace trovane::cli {

Result<std::string> run_command(const Registry& registry, const CliCommand& command);

}  // namespace trovane::cli
