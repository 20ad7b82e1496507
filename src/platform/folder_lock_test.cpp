// The folder lock: holders exclude each other (in one process as across processes), the
// folder gains no entry, and a folder that is not there is a clear error.
#include "platform/folder_lock.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/testing/in_child.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FolderLock, HoldersTakeTurnsAndTheFolderStaysAsItWas) {
  trovane::testing::TempDir dir;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        auto lock = FolderLock::acquire(dir.path());
        if (!lock) {
          ++failures;
          return;
        }
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(1ms);
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(most, 1);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(FolderLock, AnotherProcessWaitsUntilTheLockGoes) {
  trovane::testing::TempDir dir;
  const fs::path marker = dir.path() / "released";
  int up[2];
  int locked[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(locked), 0);
  // The lock is taken only once the child exists, so the child holds no copy of it.
  std::thread holder([&] {
    char byte = 0;
    if (::read(up[0], &byte, 1) != 1) return;
    auto lock = FolderLock::acquire(dir.path());
    if (::write(locked[1], "l", 1) != 1) return;
    std::this_thread::sleep_for(200ms);
    std::ofstream(marker) << "x";
  });
  const int code = trovane::testing::in_child([&] {
    char byte = 0;
    if (::write(up[1], "u", 1) != 1 || ::read(locked[0], &byte, 1) != 1) return 2;
    auto second = FolderLock::acquire(dir.path());
    return second && fs::exists(marker) ? 0 : 1;
  });
  holder.join();
  for (int fd : {up[0], up[1], locked[0], locked[1]}) ::close(fd);
  EXPECT_EQ(code, 0);
}

TEST(FolderLock, AMissingFolderIsAnError) {
  trovane::testing::TempDir dir;
  auto lock = FolderLock::acquire(dir.path() / "none");
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().render(),
            "Failed to lock " + (dir.path() / "none").string() + ": No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace trovane::platform
