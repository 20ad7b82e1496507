// The block writer puts every byte in order whatever the sizes of the blocks and the
// last piece, past the page cache or through it, and keeps the first failure.
#include "platform/block_writer.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane::platform {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that tell their place, so that a block out of order or repeated shows.
std::string numbered(std::size_t size, std::size_t from) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (from + i) * 7919 % 26);
  return out;
}

struct Case {
  const char* name;
  std::vector<std::size_t> blocks;
  std::size_t last;
};

// Block sizes around the writer's own units (whole mebibytes and pages), one block and
// many, tiny blocks after long ones, and a last piece of every sort.
std::vector<Case> cases() {
  constexpr std::size_t MiB = std::size_t{1} << 20;
  std::vector<Case> out = {
      {"nothing handed over", {}, 5000},
      {"nothing at all", {}, 0},
      {"one block", {1000}, 10},
      {"whole mebibytes", {MiB, MiB, 2 * MiB}, 0},
      {"pages and a byte", {4096, 4095, 4097, 1, MiB - 1, MiB + 1}, 4096},
      {"long then tiny", {3 * MiB + 17, 1, 2, 3, 5 * MiB}, 1},
      {"empty blocks", {0, 100, 0, MiB, 0}, 0},
  };
  std::mt19937_64 random(21);
  Case many{"many of any size", {}, 777};
  for (int i = 0; i < 60; ++i) many.blocks.push_back(random() % (3 * MiB / 2));
  out.push_back(many);
  return out;
}

void expect_written_in_order(const fs::path& folder) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const fs::path target = folder / "out.txt";
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file) << file.error().render();
    std::string want;
    {
      BlockWriter writer(*file);
      for (std::size_t size : c.blocks) {
        std::string block = numbered(size, want.size());
        want += block;
        ASSERT_TRUE(writer.hand_over(block));
        EXPECT_TRUE(block.empty());
      }
      const std::string last = numbered(c.last, want.size());
      want += last;
      auto finished = writer.finish(last);
      ASSERT_TRUE(finished) << finished.error().render();
    }
    auto committed = file->commit();
    ASSERT_TRUE(committed) << committed.error().render();
    const std::string got = read_all(target);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

TEST(BlockWriter, EveryByteInOrderOnDisk) {
  testing::TempDir dir;
  expect_written_in_order(dir.path());
}

// A file system in memory, which may take or refuse writes past the page cache.
TEST(BlockWriter, EveryByteInOrderInMemory) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  std::string pattern = "/dev/shm/trovane-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  expect_written_in_order(pattern);
  fs::remove_all(pattern);
}

// A device that takes nothing: the first failure comes back, from the block that met it
// or at the end, and nothing after it is written.
TEST(BlockWriter, TheFirstFailureIsKept) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto file = AtomicFile::create("/dev/full");
  ASSERT_TRUE(file) << file.error().render();
  BlockWriter writer(*file);
  bool failed = false;
  for (int i = 0; i < 4 && !failed; ++i) {
    std::string block(std::size_t{1} << 20, 'x');
    failed = !writer.hand_over(block);
  }
  auto finished = writer.finish("end");
  ASSERT_FALSE(finished);
  EXPECT_NE(finished.error().render().find("No space left"), std::string::npos) << finished.error().render();
}

}  // namespace
}  // namespace trovane::platform
