// Reads a file one line at a time through a fixed read buffer, so that a large file
// is never held whole in memory.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace trovane::format {

class LineReader {
 public:
  // The system's error when the file cannot be opened.
  static Result<LineReader> open(const std::filesystem::path& path);
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&&) = delete;
  LineReader(const LineReader&) = delete;
  ~LineReader();

  // The next line without its line feed (and without a carriage return just before
  // it); nullopt at the end of the file. The view lives until the next call. A last
  // line without a line feed is still a line; an empty file has none.
  Result<std::optional<std::string_view>> next();

 private:
  explicit LineReader(std::FILE* file);
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  std::string line_;
};

}  // namespace trovane::format
