// Reading lines from either end of a file gives exactly the lines of reading it whole,
// whatever the block size and however lines end.
#include "platform/file_lines.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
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
  std::vector<std::string> texts = {"",        "\n",    "\r\n",           "\r",    "a", "a\n", "a\r", "\n\n",
                                    "a\r\r\n", "\n\nb", "one\r\ntwo\r\n", "x\ny\r"};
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

// A line longer than the limit is handed out once, empty and marked overlong, and
// reading goes on with the line after it, in both directions and whatever the block.
TEST(FileLines, LinesBeyondTheLimitAreMarkedAndPassedOver) {
  TempFolder folder;
  std::mt19937 rng(7);
  std::vector<std::string> texts = {"12345678\n123456789\nok", "123456789", "\n123456789\r\n12345678\r\n",
                                    std::string(300, 'z') + "\n" + std::string(300, 'z')};
  for (int i = 0; i < 200; ++i) texts.push_back(random_text(rng));
  constexpr std::size_t kLimit = 8;
  for (const auto& text : texts) {
    // The reference: each line of the whole file, empty when its bytes before the line
    // feed (a carriage return included) are more than the limit.
    std::vector<std::pair<std::string, bool>> expected;
    const auto stripped = whole_file_lines(text);
    std::size_t at = 0;
    for (const std::string& line : stripped) {
      const std::size_t end = text.find('\n', at);
      const std::size_t raw = (end == std::string::npos ? text.size() : end) - at;
      expected.emplace_back(raw > kLimit ? std::string() : line, raw > kLimit);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    const std::vector<std::pair<std::string, bool>> reversed(expected.rbegin(), expected.rend());
    const fs::path file_path = folder.path() / "lines.txt";
    std::ofstream(file_path, std::ios::binary | std::ios::trunc) << text;
    auto file = OpenFile::open(file_path);
    ASSERT_TRUE(file.has_value());
    auto drain_marked = [](LineSource& source) {
      std::vector<std::pair<std::string, bool>> out;
      while (auto line = source.next()) out.emplace_back(std::string(*line), source.overlong());
      EXPECT_EQ(source.error(), 0);
      return out;
    };
    for (std::size_t block : {1u, 3u, 7u, 64u, 4096u}) {
      ForwardLines forward(file->fd(), block, kLimit);
      EXPECT_EQ(drain_marked(forward), expected) << "forward, block " << block << ", text " << text;
      BackwardLines backward(file->fd(), file->size(), block, kLimit);
      EXPECT_EQ(drain_marked(backward), reversed) << "backward, block " << block << ", text " << text;
    }
  }
}

// A pipe cannot be read at an offset: the forward reader reads it as it comes.
TEST(FileLines, APipeIsReadForward) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text = "one\r\ntwo\n" + std::string(5000, 'x') + "\nlast";
  std::thread writer([&] {
    for (std::size_t at = 0; at < text.size(); at += 1000) {
      (void)::write(fds[1], text.data() + at, std::min<std::size_t>(1000, text.size() - at));
    }
    ::close(fds[1]);
  });
  ForwardLines lines(fds[0], 64);
  EXPECT_EQ(drain(lines), whole_file_lines(text));
  writer.join();
  ::close(fds[0]);
}

}  // namespace
}  // namespace trovane::platform
