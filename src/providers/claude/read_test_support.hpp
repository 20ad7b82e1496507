// Test support for the listing and reading tests: a temporary HOME with a Claude Code
// store below it, and lines served from memory.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_lines.hpp"
#include "platform/testing/temp_home.hpp"

namespace trovane::claude::testing {

namespace fs = std::filesystem;

// The lines of a file, given one by one to a scan that takes a line source.
class VectorLines final : public platform::LineSource {
 public:
  explicit VectorLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  std::optional<std::string_view> next() override {
    if (i_ == lines_.size()) return std::nullopt;
    return std::string_view(lines_[i_++]);
  }

 private:
  std::vector<std::string> lines_;
  std::size_t i_ = 0;
};

// HOME at a fresh private folder for the test's length, with the Claude Code store's
// projects folder below it made on the first write.
class StoreHome : public trovane::testing::TempHome {
 public:
  fs::path projects() const { return path() / ".claude" / "projects"; }

  // Writes a file below the projects folder, creating its folders; returns its path.
  fs::path write(const fs::path& relative, const std::string& content) const {
    const fs::path target = projects() / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
    return target;
  }

  // Every entry below HOME with its content (files), link target (links) or a marker
  // (other kinds), to show that nothing was changed.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(path()); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path& p = it->path();
      const auto status = fs::symlink_status(p);
      std::string value;
      if (fs::is_symlink(status)) {
        value = "link:" + fs::read_symlink(p).string();
      } else if (fs::is_regular_file(status)) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        value = "file:" + s.str();
      } else {
        value = "kind:" + std::to_string(static_cast<int>(status.type()));
      }
      struct stat st {};
      ::lstat(p.c_str(), &st);
      value += "|mtime:" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
      out[p.string()] = value;
    }
    return out;
  }
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace trovane::claude::testing
