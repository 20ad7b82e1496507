#include "platform/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/line_batches.hpp"
#include "platform/testing/in_child.hpp"

namespace trovane::platform {
namespace {

TEST(Parallel, EveryIndexRunsExactlyOnceWhateverTheThreads) {
  for (std::size_t count : {0u, 1u, 2u, 5u, 17u, 1000u}) {
    for (std::size_t helpers : {0u, 1u, 3u, 4u, 64u}) {
      std::vector<std::atomic<int>> runs(count);
      std::mutex lock;
      std::set<std::thread::id> threads;
      for_each_index(count, helpers, [&](std::size_t i) {
        runs[i].fetch_add(1);
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
      });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " jobs, index " << i;
      // Never more threads than were asked for, nor than there were jobs.
      EXPECT_LE(threads.size(), std::min(helpers + 1, std::max<std::size_t>(count, 1))) << count << " jobs";
      if (helpers == 0) {
        EXPECT_LE(threads.size(), 1u);
      }
    }
  }
}

TEST(Parallel, HelpersDoShareTheWork) {
  // Each job waits until two threads have been seen, which only holds when a helper runs.
  std::atomic<int> inside{0};
  std::atomic<bool> met{false};
  for_each_index(2, 1, [&](std::size_t) {
    inside.fetch_add(1);
    for (int spin = 0; spin < 2000000 && inside.load() < 2; ++spin) std::this_thread::yield();
    if (inside.load() == 2) met = true;
  });
  EXPECT_TRUE(met.load());
}

TEST(Parallel, AJobsExceptionReachesTheCallerAndStopsTheRest) {
  // On the calling thread alone the jobs after the failing one are never started.
  std::size_t ran = 0;
  EXPECT_THROW(for_each_index(100, 0,
                              [&](std::size_t i) {
                                ++ran;
                                if (i == 10) throw std::runtime_error("job 10 failed");
                              }),
               std::runtime_error);
  EXPECT_EQ(ran, 11u);
  // With helpers the exception still comes back to the caller, from whichever thread.
  for (std::size_t failing : {0u, 499u, 999u}) {
    EXPECT_THROW(for_each_index(1000, 3,
                                [&](std::size_t i) {
                                  if (i == failing) throw std::runtime_error("failed");
                                }),
                 std::runtime_error);
  }
}

TEST(Parallel, HelperThreadsLeaveACoreAndStayFew) {
  const std::size_t helpers = helper_threads();
  EXPECT_GE(helpers, 1u);
  EXPECT_LE(helpers, 4u);
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores > 1) {
    EXPECT_LT(helpers, cores);
  }
}

// The child of the test below: pins itself to one core, then runs indexed jobs and
// reads batches; 0 when all of it ran on this thread and the batches came in order.
int one_core_child() {
  if (!trovane::testing::pin_to_one_core()) return 3;

  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  for_each_index(50, helper_threads(), [&](std::size_t) { elsewhere |= std::this_thread::get_id() != caller; });

  std::vector<std::string> taken;
  LineBatches<std::string> batches(
      [&](const LineBatch& batch) {
        elsewhere |= std::this_thread::get_id() != caller;
        std::string part;
        for (const LineBatch::Line& l : batch.lines) part.append(batch.line(l)).append(",");
        return part;
      },
      [&](std::string&& part) {
        taken.push_back(std::move(part));
        return taken.size() < 3;
      },
      8);
  std::size_t added = 0;
  while (added < 20 && batches.add("line-" + std::to_string(added))) ++added;
  batches.finish();
  const std::vector<std::string> want = {"line-0,line-1,", "line-2,line-3,", "line-4,line-5,"};
  return helper_threads() == 0 && !elsewhere && taken == want && added == 5 ? 0 : 1;
}

// On one core a helper thread would only take turns with the caller, so none is
// started: batches are read on the gathering thread, in order, and a part that stops
// the reading still stops it. In a child, since the child pins itself to one core.
TEST(ParallelDeathTest, OnOneCoreEverythingRunsOnTheCallingThread) {
  EXPECT_EXIT(std::exit(one_core_child()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trovane::platform
