// Test support for the listing and reading tests: a temporary HOME with a Claude Code
// store below it, restored to the previous HOME afterwards, and lines served from memory.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_lines.hpp"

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

class StoreHome {
 public:
  StoreHome() {
    if (const char* old = std::getenv("HOME")) previous_ = old;
    std::string pattern = (fs::temp_directory_path() / "trovane-claude-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = fs::canonical(pattern);
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~StoreHome() {
    if (previous_) ::setenv("HOME", previous_->c_str(), 1);
    else ::unsetenv("HOME");
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  StoreHome(const StoreHome&) = delete;
  StoreHome& operator=(const StoreHome&) = delete;

  const fs::path& path() const { return path_; }
  fs::path projects() const { return path_ / ".claude" / "projects"; }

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
    for (auto it = fs::recursive_directory_iterator(path_); it != fs::recursive_directory_iterator();
         ++it) {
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
      struct stat st{};
      ::lstat(p.c_str(), &st);
      value += "|mtime:" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
      out[p.string()] = value;
    }
    return out;
  }

 private:
  std::optional<std::string> previous_;
  fs::path path_;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace trovane::claude::testing
