// The program's main entry: parses the command line, runs the operation and prints
// its result, returning the process exit code (0, 1 on a failed operation, 2 on usage).
#pragma once

namespace trovane::cli {

int run_main(int argc, char** argv);

}  // namespace trovane::cli
