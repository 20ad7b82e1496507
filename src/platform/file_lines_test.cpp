// Reading lines from either end of a file gives exactly the lines of reading it whole,
// whatever the block size and however lines end.
#include "platform/file_lines.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.hpp"
#include "platform/testing/whole_file_lines.hpp"

namespace trovane::platform {
namespace {

namespace fs = std::filesystem;

using TempFolder = trovane::testing::TempDir;
using trovane::testing::whole_file_lines;

std::vector<std::string> drain(LineSource& source) {
  std::vector<std::string> out;
  while (auto line = source.next()) out.emplace_back(*line);
  EXPECT_EQ(source.error(), 0);
  return out;
}

// Random texts rich in what makes line splitting go wrong.
std::string random_text(std::mt19937& rng) {
  static const char* pieces[] = {
      "{\"a\":1}", "\r", "\n", "\r\n", "\xff", "\xE2\x82", "\xAC", "x", "", "\n\n", "\r\r\n",
  };
  std::uniform_int_distribution<int> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(0, 60);
  std::uniform_int_distribution<int> big(0, 9);
  std::string out;
  const int n = count(rng);
  for (int i = 0; i < n; ++i) {
    out += pieces[pick(rng)];
    if (big(rng) == 0) out += std::string(count(rng) * 50, 'y');
  }
  return out;
}

TEST(FileLines, BothDirectionsMatchTheWholeFile) {
  TempFolder folder;
  std::mt19937 rng(20240501);
  std::vector<std::string> texts = {"", "\n", "\r\n", "\r", "a", "a\n", "a\r", "\n\n", "a\r\r\n",
                                    "\n\nb", "one\r\ntwo\r\n", "x\ny\r"};
  for (int i = 0; i < 300; ++i) texts.push_back(random_text(rng));
  for (const auto& text : texts) {
    const fs::path file_path = folder.path() / "lines.txt";
    std::ofstream(file_path, std::ios::binary | std::ios::trunc) << text;
    auto file = OpenFile::open(file_path);
    ASSERT_TRUE(file.has_value());
    const auto expected = whole_file_lines(text);
    const std::vector<std::string> reversed(expected.rbegin(), expected.rend());
    for (std::size_t block : {1u, 2u, 3u, 7u, 64u, 4096u}) {
      ForwardLines forward(file->fd(), block);
      EXPECT_EQ(drain(forward), expected) << "forward, block " << block << ", text " << text;
      BackwardLines backward(file->fd(), file->size(), block);
      EXPECT_EQ(drain(backward), reversed) << "backward, block " << block << ", text " << text;
    }
  }
}

}  // namespace
}  // namespace trovane::platform
