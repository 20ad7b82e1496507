/*
 * Runs the built binary with --version in a temporary HOME and checks the version printed.
 */
#include <gtest/gtest.h>

#include "harness.hpp"

namespace trovane::e2e {
namespace {

TEST(Binary, RunsInATemporaryHome) {
  TempHome home;
  RunResult r = home.run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("0.1.4"), std::string::npos);
}

}  // namespace
}  // namespace trovane::e2e
