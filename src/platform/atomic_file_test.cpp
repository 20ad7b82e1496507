// Tests of whole-file replacement: new and replaced files, their modes, links, and that
// every failure or discard leaves the earlier file byte-identical and no temporary behind.
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/testing/temp_dir.hpp"

namespace trovane::platform {
namespace {

namespace fs = std::filesystem;

struct TempFolder : trovane::testing::TempDir {
  // Every entry's name, so that a left-over temporary file shows.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_plain(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

struct ScopedUmask {
  mode_t old;
  explicit ScopedUmask(mode_t mask) : old(umask(mask)) {}
  ~ScopedUmask() { umask(old); }
};

const std::string kOld = std::string("old\0contents\n", 13);

TEST(AtomicWrite, NewFileGetsTheUsualModeAndNoTemporaryStays) {
  TempFolder tmp;
  for (const mode_t mask : {mode_t{002}, mode_t{022}, mode_t{077}}) {
    ScopedUmask umask_for_test(mask);
    const fs::path target = tmp.path() / ("new-" + std::to_string(mask));
    ASSERT_TRUE(write_file_atomic(target, "hello\n").has_value());
    EXPECT_EQ(read_file(target), "hello\n");
    EXPECT_EQ(mode_of(target), 0666u & ~mask) << mask;
  }
  EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"new-18", "new-2", "new-63"}));
}

TEST(AtomicWrite, ReplacingKeepsTheModeAndLinks) {
  TempFolder tmp;
  const fs::path target = tmp.path() / "session.jsonl";
  write_plain(target, kOld);
  chmod(target.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(target, "new").has_value());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);

  // Through a link, the linked file is replaced and the link stays a link.
  const fs::path link = tmp.path() / "link.jsonl";
  fs::create_symlink("session.jsonl", link);
  ASSERT_TRUE(write_file_atomic(link, "via link").has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "via link");
  EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"link.jsonl", "session.jsonl"}));
}

TEST(AtomicFile, StreamsAndShowsNothingUntilCommitted) {
  TempFolder tmp;
  const fs::path target = tmp.path() / "out.jsonl";
  write_plain(target, kOld);
  auto file = AtomicFile::create(target);
  ASSERT_TRUE(file.has_value()) << file.error().render();
  EXPECT_EQ(file->target(), target);
  ASSERT_TRUE(file->append("line 1\n").has_value());
  ASSERT_TRUE(file->append(std::string(100'000, 'x')).has_value());
  EXPECT_EQ(read_file(target), kOld);
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(read_file(target), "line 1\n" + std::string(100'000, 'x'));
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{"out.jsonl"});
  // A committed file takes no more writes.
  EXPECT_FALSE(file->append("late").has_value());
  EXPECT_FALSE(file->commit().has_value());
}

TEST(AtomicFile, DiscardOrDestructionLeavesTheTargetAsItWas) {
  TempFolder tmp;
  const fs::path target = tmp.path() / "keep.json";
  write_plain(target, kOld);
  {
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->append("half a fi").has_value());
    EXPECT_EQ(tmp.entries().size(), 2u);  // the temporary sits beside the target
    file->discard();
    EXPECT_FALSE(file->commit().has_value());
  }
  {
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->append("half a fi").has_value());
    AtomicFile moved(std::move(*file));
    EXPECT_FALSE(file->commit().has_value());  // the moved-from object holds nothing
  }  // dropped without commit
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{"keep.json"});
}

TEST(AtomicWrite, FailuresAreOsErrorsAndChangeNothing) {
  TempFolder tmp;
  const auto missing = write_file_atomic(tmp.path() / "no-folder" / "x.json", "data");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().render(), "No such file or directory (os error 2)");
  EXPECT_TRUE(tmp.entries().empty());

  // A target that is a folder: the rename fails and the temporary is removed.
  fs::create_directory(tmp.path() / "dir");
  const auto onto_dir = write_file_atomic(tmp.path() / "dir", "data");
  ASSERT_FALSE(onto_dir.has_value());
  EXPECT_EQ(onto_dir.error().render(), "Is a directory (os error 21)");
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{"dir"});
}

TEST(AtomicWrite, AFailedWriteKeepsTheEarlierFile) {
  TempFolder tmp;
  const fs::path target = tmp.path() / "session.jsonl";
  write_plain(target, kOld);
  // A file-size limit makes the write fail part-way, as a full disk would.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  const auto result = write_file_atomic(target, std::string(1'000'000, 'x'));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().render(), "File too large (os error 27)");
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{"session.jsonl"});
}

TEST(AtomicWrite, ReadOnlyFolderKeepsTheEarlierFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempFolder tmp;
  const fs::path target = tmp.path() / "config.json";
  write_plain(target, kOld);
  chmod(tmp.path().c_str(), 0555);
  const auto result = write_file_atomic(target, "replacement");
  chmod(tmp.path().c_str(), 0700);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().render(), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace trovane::platform
