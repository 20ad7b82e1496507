// Interrupts held back while steps that belong together run: the signal is acted on
// once the last holder goes, temporary files are removed then, and not before.
#include "platform/interrupt_cleanup.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/testing/in_child.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane::platform {
namespace {

namespace fs = std::filesystem;

TEST(InterruptsDeferred, ASignalWaitsForTheLastHolderAndIsThenActedOn) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    trovane::testing::TempDir dir;
    const fs::path temp = dir.path() / ".temp";
    const fs::path reached = dir.path() / "reached";
    const int ended = trovane::testing::in_child([&] {
      std::ofstream(temp) << "x";
      remember_temp_file(temp.c_str());
      std::optional<InterruptsDeferred> outer(std::in_place);
      {
        InterruptsDeferred inner;
        ::raise(signal_number);
        ::raise(signal_number);
      }
      // Still running with one holder left, the temporary file still there.
      if (!fs::exists(temp)) return 3;
      std::ofstream(reached) << "x";
      outer.reset();
      return 2;  // not reached: the held signal ends the process
    });
    EXPECT_EQ(ended, 128 + signal_number);
    EXPECT_TRUE(fs::exists(reached));
    EXPECT_FALSE(fs::exists(temp));
  }
}

}  // namespace
}  // namespace trovane::platform
