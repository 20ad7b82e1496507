// The mapped whole-file text: the bytes and the refusals of a whole-file read, a UTF-8
// check that holds across its pieces, pages that are let go and come back intact, and a
// file cut short under the mapping, which reads as zeros and is reported, not a crash.
#include "platform/mapped_text.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

constexpr char kCutShort[] = "the file was cut short while it was being read";

// Every byte of the text, copied out: touches each page as a reader would.
std::string copy_of(std::string_view text, std::size_t from = 0, std::size_t to = std::string_view::npos) {
  to = std::min(to, text.size());
  std::string out(to - from, '?');
  std::memcpy(out.data(), text.data() + from, to - from);
  return out;
}

// Bytes [from, to) of what a mapped file cut to `cut` bytes reads as: the file's bytes
// before the cut, zeros after it.
std::string expected_after_cut(const std::string& bytes, std::size_t cut, std::size_t from, std::size_t to) {
  std::string out = bytes.substr(from, to - from);
  for (std::size_t i = std::max(from, cut); i < to; ++i) out[i - from] = '\0';
  return out;
}

TEST(MappedText, AFileCutShortAfterOpeningReadsAsZerosPastTheCutAndIsReported) {
  testing::TempDir dir;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::string bytes = long_text((std::size_t{3} << 20) + 4321);
  const std::size_t size = bytes.size();
  struct Case {
    const char* name;
    std::size_t cut;
  };
  const std::vector<Case> cases = {
      {"to nothing", 0},
      {"after one byte", 1},
      {"inside a page", static_cast<std::size_t>(5 * page + 123)},
      {"at a page boundary", static_cast<std::size_t>(8 * page)},
      {"a few pages before the end", size - static_cast<std::size_t>(3 * page)},
      // No page lies wholly past the end, so nothing faults: only the size tells.
      {"inside the last page", size - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / "cut.txt";
    write(path, bytes);
    auto mapped = MappedText::open(path);
    ASSERT_TRUE(mapped.has_value()) << mapped.error().render();
    ASSERT_TRUE(mapped->intact().has_value());
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cut)), 0);
    const std::string seen = copy_of(mapped->text());
    ASSERT_EQ(seen.size(), size);
    EXPECT_TRUE(seen == expected_after_cut(bytes, c.cut, 0, size));
    ASSERT_FALSE(mapped->intact().has_value());
    EXPECT_EQ(mapped->intact().error(), Error(kCutShort));
    // Read once more (and let go behind the reading), it stays as it was: no crash.
    mapped->release_before(size);
    EXPECT_TRUE(copy_of(mapped->text()) == seen);
  }
  // A reader of whole blocks may look past the last byte, within the last page: cut, that
  // page faults there too, and reads as zeros.
  {
    const fs::path path = dir.path() / "short.txt";
    write(path, std::string(static_cast<std::size_t>(page) + 100, 'a'));
    auto mapped = MappedText::open(path);
    ASSERT_TRUE(mapped.has_value());
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    const volatile char* past_the_end = mapped->text().data() + page + 200;
    EXPECT_EQ(*past_the_end, '\0');
    EXPECT_EQ(mapped->intact().error(), Error(kCutShort));
  }
  // A file left whole reads as it is and is reported intact.
  const fs::path whole = dir.path() / "whole.txt";
  write(whole, bytes);
  auto mapped = MappedText::open(whole);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_TRUE(copy_of(mapped->text()) == bytes);
  EXPECT_TRUE(mapped->intact().has_value());
}

TEST(MappedText, ThreadsReadingMappingsAtOnceSeeOnlyTheCutOneCutShort) {
  testing::TempDir dir;
  const std::string bytes = long_text(std::size_t{8} << 20);
  const fs::path cut_path = dir.path() / "cut.txt";
  const fs::path whole_path = dir.path() / "whole.txt";
  write(cut_path, bytes);
  write(whole_path, bytes);
  auto cut = MappedText::open(cut_path);
  auto whole = MappedText::open(whole_path);
  ASSERT_TRUE(cut.has_value());
  ASSERT_TRUE(whole.has_value());
  const std::size_t cut_at = (std::size_t{3} << 20) + 77;
  ASSERT_EQ(::truncate(cut_path.c_str(), static_cast<off_t>(cut_at)), 0);

  // Eight threads on each mapping, each over its own eighth, most of the cut one's past
  // the cut: their faults come at the same time.
  constexpr std::size_t kThreads = 8;
  const std::size_t slice = bytes.size() / kThreads;
  std::vector<std::string> cut_seen(kThreads);
  std::vector<std::string> whole_seen(kThreads);
  {
    std::vector<std::jthread> readers;
    for (std::size_t i = 0; i < kThreads; ++i) {
      readers.emplace_back([&, i] { cut_seen[i] = copy_of(cut->text(), i * slice, (i + 1) * slice); });
      readers.emplace_back([&, i] { whole_seen[i] = copy_of(whole->text(), i * slice, (i + 1) * slice); });
    }
  }
  for (std::size_t i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(cut_seen[i] == expected_after_cut(bytes, cut_at, i * slice, (i + 1) * slice)) << i;
    EXPECT_TRUE(whole_seen[i] == bytes.substr(i * slice, slice)) << i;
  }
  EXPECT_EQ(cut->intact().error(), Error(kCutShort));
  EXPECT_TRUE(whole->intact().has_value());
}

TEST(MappedText, MoreFilesOpenAtOnceThanCanBeGuardedAreReadInstead) {
  testing::TempDir dir;
  std::list<MappedText> open;
  for (int i = 0; i < 100; ++i) {
    const fs::path path = dir.path() / ("f" + std::to_string(i));
    write(path, "text " + std::to_string(i));
    auto mapped = MappedText::open(path);
    ASSERT_TRUE(mapped.has_value()) << i;
    open.push_back(std::move(*mapped));
  }
  int i = 0;
  for (const MappedText& mapped : open) {
    EXPECT_EQ(mapped.text(), "text " + std::to_string(i)) << i;
    EXPECT_TRUE(mapped.intact().has_value());
    ++i;
  }
}

// A bus fault outside the guarded mappings, or a SIGBUS another process sends, reaches
// the handler that was there before, or ends the process when there was none.
void previous_handler(int, siginfo_t* info, void*) {
  ::_exit(info->si_code > 0 ? 42 : 43);
}

void install_previous_handler() {
  struct sigaction action {};
  action.sa_sigaction = previous_handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

// Maps `path` without a guard, cuts it and touches a page past the cut.
void fault_outside_the_guard(const fs::path& path) {
  write(path, std::string(std::size_t{1} << 16, 'x'));
  const int fd = ::open(path.c_str(), O_RDONLY);
  auto* map =
      static_cast<volatile const char*>(::mmap(nullptr, std::size_t{1} << 16, PROT_READ, MAP_PRIVATE, fd, 0));
  ::close(fd);
  if (::truncate(path.c_str(), 0) != 0) ::_exit(3);
  static volatile char touched = map[std::size_t{1} << 15];
  (void)touched;
}

// Guards a mapping of `path` (which installs the handler) and cuts it; 0 when reading
// it all is reported as cut short.
int read_guarded_cut(const fs::path& path) {
  write(path, long_text(std::size_t{1} << 20));
  auto mapped = MappedText::open(path);
  if (!mapped || ::truncate(path.c_str(), 10) != 0) return 2;
  return copy_of(mapped->text()).size() == (std::size_t{1} << 20) && !mapped->intact() ? 0 : 1;
}

// Killed by the SIGBUS itself, or by the abort that AddressSanitizer's report of it ends in.
bool killed_by_bus_fault(int status) {
  return WIFSIGNALED(status) && (WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT);
}

TEST(MappedTextDeathTest, OtherBusFaultsGoWhereTheyWentBefore) {
  // Each case in a process of its own, so that the handler is installed there anew.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Those processes run this test anew up to their case; they take the folder made here
  // rather than leave one of their own behind.
  constexpr char kFolder[] = "TROVANE_TEST_BUS_FAULT_FOLDER";
  std::optional<testing::TempDir> made;
  if (std::getenv(kFolder) == nullptr) ::setenv(kFolder, made.emplace().path().c_str(), 1);
  const fs::path folder = std::getenv(kFolder);
  const fs::path guarded = folder / "guarded.txt";
  const fs::path other = folder / "other.txt";
  // A fault handled by returning to it again and again would hang: the alarm ends that.
  EXPECT_EXIT(
      {
        ::alarm(10);
        install_previous_handler();
        if (read_guarded_cut(guarded) != 0) ::_exit(1);
        fault_outside_the_guard(other);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(42), "");
  EXPECT_EXIT(
      {
        ::alarm(10);
        install_previous_handler();
        if (read_guarded_cut(guarded) != 0) ::_exit(1);
        ::raise(SIGBUS);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(43), "");
  EXPECT_EXIT(
      {
        ::alarm(10);
        if (read_guarded_cut(guarded) != 0) ::_exit(1);
        fault_outside_the_guard(other);
        ::_exit(0);
      },
      killed_by_bus_fault, "");
  EXPECT_EXIT(
      {
        ::alarm(10);
        if (read_guarded_cut(guarded) != 0) ::_exit(1);
        ::raise(SIGBUS);
        ::_exit(0);
      },
      killed_by_bus_fault, "");
  // The guarded cut alone ends well, with the handler there before untouched.
  EXPECT_EXIT(
      {
        ::alarm(10);
        install_previous_handler();
        ::_exit(read_guarded_cut(guarded));
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv(kFolder);
}

}  // namespace
}  // namespace trovane::platform
