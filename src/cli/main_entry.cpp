// Placeholder main entry until the command line is built.
#include "cli/main_entry.hpp"

#include <cstdio>

namespace trovane::cli {

int run_main(int, char**) {
  std::puts("trovane 0.1.4");
  return 0;
}

}  // namespace trovane::cli
