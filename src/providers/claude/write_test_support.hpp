// Test support for the writing side: a temporary HOME for one test, fixed id
// sources, whole-file reading and a snapshot of a folder tree.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/testing/file_size_limit.hpp"
#include "platform/testing/tree_snapshot.hpp"
#include "providers/claude/read_test_support.hpp"

namespace trovane::claude::testing {

namespace fs = std::filesystem;

// The writing tests use the same temporary HOME as the reading tests.
using ScratchHome = StoreHome;

// Hands out 00000001-0000-4000-8000-000000000000, 00000002-..., ... in order.
class CountingUuids {
 public:
  std::string operator()() { return fmt::format("{:08x}-0000-4000-8000-000000000000", ++n_); }

 private:
  int n_ = 0;
};

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every entry below `root` (links not followed) with the content of each regular
// file, so a test can show that an operation changed nothing.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  return trovane::testing::tree_snapshot(root);
}

// The shared full-disk stand-in.
using trovane::testing::FileSizeLimit;

}  // namespace trovane::claude::testing
