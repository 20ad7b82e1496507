/*
 * Checks id and slug making against fixed examples and by drawing many values. `next_id_number`
 * keeps one process-wide counter that `new_opencode_id` draws from too, so the tests share it and
 * its height depends on what ran before. Numbers are therefore compared with a lower bound or with
 * the previous call's result, while `format_id` and `slug_from_uuids`, which depend on their
 * arguments alone, are held to exact texts.
 */
#include "providers/opencode/ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

namespace trovane::opencode {
namespace {

TEST(OpenCodeIds, LayoutMatchesTheAgentsRecordedIds) {
  // The agent's message msg_29aa4c60300154e2B0DNPAgCWj was made at 1797890819587 ms as
  // the first id of that millisecond; its session id counts down instead.
  EXPECT_EQ(format_id("msg", 1797890819587ull * 4096 + 1, "54e2B0DNPAgCWj"), "msg_29aa4c60300154e2B0DNPAgCWj");
  // Each hex digit is 15 minus the one in the message id: 29aa4c603001 becomes d655b39fcffe.
  EXPECT_EQ(format_id("ses", 1797890819587ull * 4096 + 1, "TnwSHvIVt4j3PL"), "ses_d655b39fcffeTnwSHvIVt4j3PL");
  EXPECT_EQ(format_id("prt", 0, "00000000000000"), "prt_00000000000000000000000000");
}

TEST(OpenCodeIds, NumbersRiseWithinAMillisecondAndNeverFall) {
  const std::uint64_t a = next_id_number(5'000'000'000'000);
  const std::uint64_t b = next_id_number(5'000'000'000'000);
  const std::uint64_t c = next_id_number(4'000'000'000'000);  // the clock stepped back
  const std::uint64_t d = next_id_number(5'000'000'000'001);
  // Only a lower bound, since an earlier run of this test in the same process leaves the counter
  // higher.
  EXPECT_GE(a, 5'000'000'000'000ull * 4096 + 1);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, b + 1);
  EXPECT_EQ(d, std::max<std::uint64_t>(c + 1, 5'000'000'000'001ull * 4096 + 1));
}

TEST(OpenCodeIds, FreshIdsSortInTheOrderMade) {
  const std::regex shape("(ses|msg|prt)_[0-9a-f]{12}[0-9A-Za-z]{14}");
  std::vector<std::string> messages, sessions;
  for (int i = 0; i < 2000; ++i) {
    messages.push_back(new_opencode_id("msg"));
    sessions.push_back(new_opencode_id("ses"));
  }
  for (const auto& id : messages) ASSERT_TRUE(std::regex_match(id, shape)) << id;
  EXPECT_TRUE(std::is_sorted(messages.begin(), messages.end()));
  // Sessions sort newest first.
  EXPECT_TRUE(std::is_sorted(sessions.rbegin(), sessions.rend()));
  // The order check above does not stop the test, so sorting is still needed to bring equal ids
  // side by side.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(std::adjacent_find(messages.begin(), messages.end()), messages.end());
  const std::string random = random_base62(4000);
  for (const char c : std::string("09AZaz")) EXPECT_NE(random.find(c), std::string::npos) << c;
}

// Each thread draws from its own generator: threads started together must not hand
// out the same characters (as generators seeded alike would).
TEST(OpenCodeIds, ThreadsDrawDifferentCharacters) {
  constexpr int kThreads = 8;
  // Sized before any thread starts; each thread then appends only to its own list, so no lock is
  // needed.
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < 200; ++i) drawn[t].push_back(random_base62(14));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : drawn) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads} * 200);
}

TEST(OpenCodeIds, SlugWordsFromTheWholeUuid) {
  // Digit by digit modulo 10, the 4 gives 4 and zeros keep it; the 8 gives (4 x 16 + 8) % 10 = 2,
  // which zeros keep too. Index 2 is "swift" and "mountain".
  EXPECT_EQ(slug_from_uuids("00000000-0000-4000-8000-000000000000", "00000000-0000-4000-8000-000000000000"),
            "swift-mountain");
  EXPECT_EQ(slug_from_uuids("ffffffff-ffff-4fff-bfff-ffffffffffff", "ffffffff-ffff-4fff-bfff-ffffffffffff"),
            "warm-star");
  EXPECT_EQ(slug_from_uuids("00000000-0000-4000-8000-000000000000", "ffffffff-ffff-4fff-bfff-ffffffffffff"),
            "swift-star");
  const std::regex shape("[a-z]+-[a-z]+");
  EXPECT_TRUE(std::regex_match(new_slug(), shape));
}

}  // namespace
}  // namespace trovane::opencode
