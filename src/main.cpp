// Process entry: hands the command line to the main entry of the library.
#include "cli/main_entry.hpp"

int main(int argc, char** argv) {
  return trovane::cli::run_main(argc, argv);
}
