// Every entry below a folder with what it holds, so that a test can show an operation
// changed nothing (or exactly what it expects) by comparing two of them.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace trovane::testing {

// Keyed by the path relative to `root`: a regular file's bytes, "-> target" for a link
// (not followed), "<dir>" for a folder and "<kind N>" for anything else.
inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out[rel] = s.str();
    } else if (fs::is_directory(status)) {
      out[rel] = "<dir>";
    } else {
      out[rel] = "<kind " + std::to_string(static_cast<int>(status.type())) + ">";
    }
  }
  return out;
}

}  // namespace trovane::testing
