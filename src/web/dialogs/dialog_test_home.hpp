// A temporary HOME for the tests of pages and dialogs that read or write the settings
// file: HOME points at a fresh folder for the test's length.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/testing/temp_home.hpp"

namespace trovane::web::testing {

class TestHome : public trovane::testing::TempHome {
 public:
  std::filesystem::path config() const { return path() / ".trovane" / "config.json"; }
  void write_config(const std::string& text) const {
    std::filesystem::create_directories(config().parent_path());
    std::ofstream(config(), std::ios::binary) << text;
  }
  // The settings file's bytes; nullopt when there is none.
  std::optional<std::string> read_config() const {
    std::ifstream in(config(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace trovane::web::testing
