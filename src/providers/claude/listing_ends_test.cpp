// The listing, which reads only the first and last lines of a file, matches a summary
// of all the file's lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "platform/testing/whole_file_lines.hpp"
#include "platform/text.hpp"
#include "providers/claude/listing.hpp"
#include "providers/claude/read_test_support.hpp"

namespace trovane::claude {
namespace {

using testing::StoreHome;
namespace fs = std::filesystem;

using testing::VectorLines;
using trovane::testing::whole_file_lines;

// Session-like files whose last lines mix CRLF endings, lines that are not UTF-8, blank
// lines and broken JSON.
std::string session_text(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 11);
  std::uniform_int_distribution<int> count(0, 80);
  std::string out;
  const int n = count(rng);
  for (int i = 0; i < n; ++i) {
    const std::string eol = pick(rng) < 4 ? "\r\n" : "\n";
    switch (pick(rng)) {
      case 0:
        out += "\xC3\x28 bad" + eol;
        break;
      case 1:
        out += R"({"type":"custom-title","customTitle":" T)" + std::to_string(i) + "\"}" + eol;
        break;
      case 2:
        out += R"({"type":"user","sessionId":"S","cwd":"/w","message":{"role":"user","content":"p)" +
               std::to_string(i) + "\"}}" + eol;
        break;
      case 3:
        out += R"({"timestamp":)" + std::to_string(1700000000 + i) + "}" + eol;
        break;
      case 4:
        out += R"({"type":"assistant","message":{"content":[{"text":"a"}]}})" + eol;
        break;
      case 5:
        if (pick(rng) == 0)
          out += "{broken" + eol;
        else
          out += "{}" + eol;
        break;
      case 6:
        if (pick(rng) == 0)
          out += eol;
        else
          out += "[]" + eol;
        break;
      case 7:
        out += "\xFF" + eol;
        break;
      default:
        out += R"({"type":"progress","data":")" + std::string(pick(rng) * 300, 'z') + "\"}" + eol;
    }
  }
  if (pick(rng) < 3 && !out.empty()) out.pop_back();  // a last line without its line feed
  return out;
}

TEST(ClaudeListingEnds, ListingFromBothEndsEqualsSummaryOfAllLines) {
  StoreHome home;
  std::mt19937 rng(42);
  int listed = 0;
  int titled = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string text = session_text(rng);
    const fs::path path = home.write("p/file.jsonl", text);
    const auto lines = whole_file_lines(text);
    VectorLines head(lines);
    VectorLines tail(std::vector<std::string>(lines.rbegin(), lines.rend()));
    auto expected = summarize_lines(head, tail, "file");
    if (expected) expected->source_path = path.string();
    const auto actual = summarize_file(path);
    ASSERT_EQ(actual, expected) << "case " << i << ":\n" << text;
    listed += actual.has_value();
    titled += actual && actual->title.has_value();
  }
  // The cases cover both outcomes.
  EXPECT_GT(listed, 40);
  EXPECT_LT(listed, 360);
  EXPECT_GT(titled, 20);
}

TEST(ClaudeListingEnds, ListingNeverReadsTheMiddleOfAFile) {
  StoreHome home;
  std::string head;
  head +=
      R"({"type":"user","sessionId":"big","cwd":"/w/big","timestamp":1700000000,"message":{"role":"user","content":"start"}})"
      "\n";
  for (int i = 0; i < 25; ++i) head += "{}\n";
  std::string tail = "\n";
  for (int i = 0; i < 35; ++i) tail += "{}\n";
  tail += R"({"type":"custom-title","customTitle":"Big one","timestamp":1700000999})"
          "\r\n";
  // 64 GiB of zero bytes between the two ends, as a hole that costs no disk space; reading
  // it would take minutes and far more memory than a test has.
  const fs::path path = home.write("p/big.jsonl", head);
  const std::int64_t hole = std::int64_t{64} << 30;
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + hole)),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);

  const auto summary = summarize_file(path);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->id, "big");
  EXPECT_EQ(summary->title, "Big one");
  EXPECT_EQ(summary->project_dir, "/w/big");
  EXPECT_EQ(summary->last_active_at, 1700000999000);
}

// A line longer than the readers hold counts as a line that is not JSON: a file whose
// scanned lines hold one is left out, one that holds it beyond both scans is listed.
// No line completes a scan early (no prompt, no title), so each scan reads all it may.
TEST(ClaudeListingEnds, AnOverlongScannedLineLeavesTheFileOut) {
  StoreHome home;
  constexpr std::size_t kLimit = 200;
  const std::string long_line(kLimit + 1, 'x');
  auto file_with_long_line_at = [&](int at) {
    std::string text;
    for (int i = 1; i <= 60; ++i) {
      text +=
          i == at
              ? long_line
              : R"({"type":"user","sessionId":"S","timestamp":"2025-01-01T00:00:00Z","message":{"content":""}})";
      text += "\n";
    }
    return text;
  };
  struct Case {
    int at;
    bool listed;
  };
  for (const Case c : {Case{5, false}, Case{30, true}, Case{55, false}, Case{0, true}}) {
    const fs::path path = home.write("p/s.jsonl", file_with_long_line_at(c.at));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ForwardLines head(fd, 64, kLimit);
    BackwardLines tail(fd, static_cast<std::int64_t>(fs::file_size(path)), 64, kLimit);
    EXPECT_EQ(summarize_lines(head, tail, "s").has_value(), c.listed) << "long line " << c.at;
    ::close(fd);
  }
}

}  // namespace
}  // namespace trovane::claude
