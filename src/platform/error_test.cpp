/*
 * Checks the exact text errors render to, for wrapped causes, OS codes and the fail helper. The
 * expected OS strings depend on the platform's errno numbers and messages.
 */
#include "platform/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace trovane {
namespace {

TEST(Error, RendersOutermostFirstWithEveryCause) {
  // Each context call inserts at the front, so the last one applied is rendered first.
  Error e = Error("root cause").context("middle").context("Failed to open Claude session: x");
  EXPECT_EQ(e.message(), "Failed to open Claude session: x");
  EXPECT_EQ(e.render(), "Failed to open Claude session: x: middle: root cause");
  ASSERT_EQ(e.chain().size(), 3u);
  EXPECT_EQ(e.chain().back(), "root cause");
}

TEST(Error, OsErrorCarriesSystemTextAndCode) {
  EXPECT_EQ(Error::from_os(ENOENT).render(), "No such file or directory (os error 2)");
  // A generic-category code takes the errno path, hence the suffix.
  EXPECT_EQ(Error::from_os(std::error_code(EACCES, std::generic_category())).render(),
            "Permission denied (os error 13)");
}

TEST(Error, FailBuildsAnUnexpected) {
  Result<int> r = fail("nope");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render(), "nope");
}

}  // namespace
}  // namespace trovane
