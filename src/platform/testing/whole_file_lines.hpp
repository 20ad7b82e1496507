// The lines of a whole text, split the simple way: the reference that the block-wise
// line readers and the scans built on them are checked against.
#pragma once

#include <string>
#include <vector>

namespace trovane::testing {

// The lines of a whole text: split at line feeds, a carriage return before one dropped,
// the text after the last line feed a line when not empty.
inline std::vector<std::string> whole_file_lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto nl = bytes.find('\n', start);
    if (nl == std::string::npos) {
      if (start < bytes.size()) out.push_back(bytes.substr(start));
      return out;
    }
    std::string line = bytes.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = nl + 1;
  }
}

}  // namespace trovane::testing
