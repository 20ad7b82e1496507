// The mapped whole-file text: the bytes and the refusals of a whole-file read, a UTF-8
// check that holds across its pieces, and pages that are let go and come back intact.
#include "platform/mapped_text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/read_text_file.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane::platform {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Text of a few mebibytes with characters of every length, one of them across each
// place the check cuts the text at.
std::string long_text(std::size_t bytes) {
  std::string out;
  const std::string pieces[] = {"plain ascii ", "\xC3\xA9", "\xE2\x9C\x93", "\xF0\x9F\x98\x80", "\n"};
  for (std::size_t i = 0; out.size() < bytes; ++i) out += pieces[i % 5];
  return out;
}

TEST(MappedText, GivesTheBytesAndRefusesWhatAWholeFileReadRefuses) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;
  };
  const std::size_t piece = std::size_t{4} << 20;
  std::string late_bad = long_text(3 * piece);
  late_bad[2 * piece + 17] = '\xFF';
  std::string cut_at_end = long_text(piece);
  cut_at_end += "\xF0\x9F";  // a character whose last bytes are missing
  std::string across = std::string(piece - 1, 'a') + "\xF0\x9F\x98\x80" + std::string(100, 'b');
  std::string continuations = std::string(piece - 2, 'a') + "\xC3\xA9\x80\x80\x80\x80" + "b";
  const std::vector<Case> cases = {
      {"empty", ""},
      {"short", "{\"a\": \"\xC3\xA9\"}"},
      {"long", long_text(3 * piece + 12345)},
      {"across", across},
      {"late_bad", late_bad},
      {"cut_at_end", cut_at_end},
      {"continuations", continuations},
      {"bad_first", "\x80" + long_text(100)},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.path() / c.name;
    write(path, c.bytes);
    auto mapped = MappedText::open(path);
    auto read = read_text_file(path);
    ASSERT_EQ(mapped.has_value(), read.has_value()) << c.name;
    if (read) {
      EXPECT_TRUE(mapped->text() == *read) << c.name;
    } else {
      EXPECT_EQ(mapped.error(), read.error()) << c.name;
    }
  }
  EXPECT_FALSE(MappedText::open(dir.path() / "late_bad").has_value());
  EXPECT_TRUE(MappedText::open(dir.path() / "across").has_value());

  for (const fs::path& path : {dir.path() / "missing", dir.path()}) {
    auto mapped = MappedText::open(path);
    auto read = read_text_file(path);
    ASSERT_FALSE(mapped.has_value());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(mapped.error(), read.error()) << path;
  }
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(MappedText::open(fifo).error(), read_text_file(fifo).error());
}

TEST(MappedText, PagesLetGoStopCountingAndReadBackTheSame) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "big";
  const std::string bytes = long_text(std::size_t{48} << 20);
  write(path, bytes);
  auto mapped = MappedText::open(path);
  ASSERT_TRUE(mapped.has_value());
  const std::string_view text = mapped->text();
  ASSERT_EQ(text.size(), bytes.size());

  auto touch_all = [&] {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < text.size(); i += 4096) sum += static_cast<unsigned char>(text[i]);
    return sum;
  };
  const std::size_t sum = touch_all();
  const long held = rss_kib();
  for (std::size_t at = 0; at <= text.size(); at += std::size_t{3} << 19) mapped->release_before(at);
  mapped->release_before(text.size());
  const long released = rss_kib();
  // 48 MiB of pages were mapped in; nearly all of them went.
  EXPECT_GT(held - released, 40 * 1024) << held << " KiB then " << released << " KiB";
  // Read again, every byte is what the file holds.
  EXPECT_EQ(touch_all(), sum);
  EXPECT_TRUE(text == bytes);
}

}  // namespace
}  // namespace trovane::platform
