// HOME pointed at a private temporary folder for a test's length, so that every store
// and settings file the code under test finds is the test's own; HOME comes back after.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/testing/temp_dir.hpp"

namespace trovane::testing {

// The folder is made 0700 (as mkdtemp makes it) and removed with its contents, after
// HOME is restored (or unset again, when the test started without one).
class TempHome : public TempDir {
 public:
  TempHome() {
    if (const char* old = std::getenv("HOME")) previous_ = old;
    ::setenv("HOME", path().c_str(), 1);
  }
  ~TempHome() {
    if (previous_) {
      ::setenv("HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> previous_;
};

}  // namespace trovane::testing
