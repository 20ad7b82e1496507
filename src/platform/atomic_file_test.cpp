// Tests of whole-file replacement: new and replaced files, their modes, links, and that
// every failure or discard leaves the earlier file byte-identical and no temporary behind.
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/testing/file_size_limit.hpp"
#include "platform/testing/in_child.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane::platform {
namespace {

namespace fs = std::filesystem;

// Drives AtomicFile and write_file_atomic against a real folder and judges them from outside: by
// the target's bytes and mode, and by the complete list of names in the folder, where a stray
// temporary shows up as an extra entry. Settings that belong to the whole process, such as the
// umask and the file-size limit, are put back before a test ends. Cases that end the process or
// give up its user identity run in a forked child, which reports through its exit status while the
// parent inspects the folder.
struct TempFolder : trovane::testing::TempDir {
  // Every entry's name, so that a left-over temporary file shows.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path())) out.push_back(e.path().filename());
    // Directory iteration has no defined order; sorting lets the tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A file that cannot be opened reads as an empty string, so existence is checked through entries()
// and not through this.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary destroyed at the end of the statement, so the bytes are flushed and
// the file closed before this returns.
void write_plain(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  // Drops the file type and keeps the permission, setuid, setgid and sticky bits.
  return st.st_mode & 07777;
}

// The umask belongs to the whole process, and a failed ASSERT returns from the test at once, so
// the destructor does the restoring.
struct ScopedUmask {
  mode_t old;
  explicit ScopedUmask(mode_t mask) : old(umask(mask)) {}
  ~ScopedUmask() { umask(old); }
};

// The length is given because the literal holds a NUL: 3 + 1 + 8 + 1 = 13 bytes. Without it the
// string would end at "old" and the NUL would go untested.
const std::string kOld = std::string("old\0contents\n", 13);

TEST(AtomicWrite, NewFileGetsTheUsualModeAndNoTemporaryStays) {
  TempFolder tmp;
  for (const mode_t mask : {mode_t{002}, mode_t{022}, mode_t{077}}) {
    ScopedUmask umask_for_test(mask);
    const fs::path target = tmp.path() / ("new-" + std::to_string(mask));
    ASSERT_TRUE(write_file_atomic(target, "hello\n").has_value());
    EXPECT_EQ(read_file(target), "hello\n");
    // For example, 0666 less 022 is 0644, and less 077 it is 0600.
    EXPECT_EQ(mode_of(target), 0666u & ~mask) << mask;
  }
  // The masks appear in the names in decimal (022 is 18, 002 is 2, 077 is 63), and the names sort
  // as text, so "new-18" comes before "new-2".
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
  // The link's text is relative, so it must be resolved against the link's own folder and not the
  // working directory.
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
  // Larger than a usual stdio buffer, so content may already have reached the disk when the target
  // is checked to be still the old one.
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
  }                                            // dropped without commit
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
  // Only the soft limit is lowered, so an unprivileged process can raise it again afterwards.
  small.rlim_cur = 4096;
  // Beyond the limit a write fails with EFBIG only because SIGXFSZ is ignored; by default that
  // signal would end the whole test process.
  setrlimit(RLIMIT_FSIZE, &small);
  const auto result = write_file_atomic(target, std::string(1'000'000, 'x'));
  // The limit and the handler are restored before the first assertion, since a failing one would
  // leave the test with both still changed.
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
  // The file itself stays writable; what the folder now refuses is creating a temporary beside it.
  chmod(tmp.path().c_str(), 0555);
  const auto result = write_file_atomic(target, "replacement");
  // Restored ahead of the assertions, because without write permission the folder's entries could
  // not be removed.
  chmod(tmp.path().c_str(), 0700);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().render(), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{"config.json"});
}

// Runs `body` in a child process and gives how it ended: its exit code, or 128 plus
// the signal that ended it.
using trovane::testing::in_child;

// Finds the temporary without relying on how it is named.
std::vector<std::string> names_other_than(const TempFolder& tmp, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& entry : tmp.entries()) {
    if (entry != name) out.push_back(entry);
  }
  return out;
}

TEST(AtomicFile, TheTemporaryIsPrivateAndTheFinalModeComesLast) {
  TempFolder tmp;
  ScopedUmask umask_for_test(022);
  const fs::path target = tmp.path() / "s.jsonl";
  struct Case {
    const char* name;
    std::optional<mode_t> earlier_mode;   // nullopt: no earlier file
    std::optional<mode_t> new_file_mode;  // what create() is given
    unsigned want;
  };
  const Case cases[] = {
      {"new file, usual mode", std::nullopt, std::nullopt, 0644},
      {"new file, private", std::nullopt, 0600, 0600},
      {"replaced file keeps its mode", 0640, 0600, 0640},
      {"replaced world-readable file", 0644, std::nullopt, 0644},
  };
  for (const Case& c : cases) {
    fs::remove(target);
    if (c.earlier_mode) {
      write_plain(target, kOld);
      ::chmod(target.c_str(), *c.earlier_mode);
    }
    auto file = AtomicFile::create(target, c.new_file_mode);
    ASSERT_TRUE(file.has_value()) << c.name;
    ASSERT_TRUE(file->append("conversation").has_value());
    const auto temps = names_other_than(tmp, "s.jsonl");
    ASSERT_EQ(temps.size(), 1u) << c.name;
    EXPECT_EQ(mode_of(tmp.path() / temps[0]), 0600u) << c.name;
    ASSERT_TRUE(file->commit().has_value()) << c.name;
    EXPECT_EQ(mode_of(target), c.want) << c.name;
  }
}

// Ctrl-C or SIGTERM during writes (from any thread) removes every temporary file
// before the process ends by that signal; the earlier files stay as they were.
TEST(AtomicFile, AnInterruptRemovesTheTemporariesOfWritesInProgress) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    TempFolder tmp;
    write_plain(tmp.path() / "kept", kOld);
    // The signal must end a process, so a child takes it and the parent looks at what is left in
    // the folder.
    const int ended = in_child([&] {
      std::vector<std::thread> writers;
      std::atomic<int> open_files{0};
      // Declared outside the threads to keep the files open after their writers finish; otherwise
      // the destructors would remove the temporaries and the signal would have nothing to do.
      std::vector<std::optional<AtomicFile>> files(8);
      for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
          auto file = AtomicFile::create(tmp.path() / (i == 0 ? std::string("kept") : "new-" + std::to_string(i)));
          if (!file || !file->append(std::string(1000, 'x'))) return;
          // Each thread fills only its own slot of a vector that never resizes, so no lock is
          // needed.
          files[i].emplace(std::move(*file));
          ++open_files;
        });
      }
      // Joining first ensures that all eight temporaries exist when the signal is raised.
      for (auto& w : writers) w.join();
      // A setup failure exits with 1, which cannot be mistaken for the expected 143 (SIGTERM) or
      // 130 (SIGINT).
      if (open_files != 8) return 1;
      ::raise(signal_number);
      return 2;  // not reached: the signal ends the process
    });
    EXPECT_EQ(ended, 128 + signal_number);
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{"kept"});
    EXPECT_EQ(read_file(tmp.path() / "kept"), kOld);
  }
}

// Before anything is written, a target that cannot be replaced fails at once.
TEST(AtomicFile, TargetsAreCheckedFirst) {
  TempFolder tmp;
  fs::create_directory(tmp.path() / "folder");
  struct Case {
    const char* name;
    fs::path target;
    int error;
  };
  const Case cases[] = {
      {"a folder", tmp.path() / "folder", EISDIR},
      {"a name too long", tmp.path() / std::string(300, 'n'), ENAMETOOLONG},
      {"in a missing folder", tmp.path() / "missing" / "x", ENOENT},
  };
  for (const Case& c : cases) {
    // Nothing is appended or committed, so the error has to come from create() itself.
    auto file = AtomicFile::create(c.target);
    ASSERT_FALSE(file.has_value()) << c.name;
    EXPECT_EQ(file.error(), Error::from_os(c.error)) << c.name;
  }
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{"folder"});
}

// A file the user made read-only is not replaced, though the folder would allow the
// rename. Checked as an ordinary user, since the superuser may write anything.
TEST(AtomicFile, AReadOnlyFileIsNotReplaced) {
  TempFolder tmp;
  const fs::path target = tmp.path() / "export.vintu";
  write_plain(target, kOld);
  ::chmod(target.c_str(), 0444);
  // Dropping to an ordinary user cannot be undone, so it happens in a child. Exit codes: 0 is the
  // expected refusal, 1 means create() succeeded, 2 another error, 3 a failed setup.
  const int ended = in_child([&] {
    if (::geteuid() == 0) {
      ::chmod(tmp.path().c_str(), 0777);
      // The order matters: chown needs the superuser, and so does setgid, so setuid comes last.
      // The new user owns the file and may write to the folder, which leaves the file's 0444 mode
      // as the reason for a refusal.
      if (::chown(target.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    }
    auto file = AtomicFile::create(target);
    if (file.has_value()) return 1;
    return file.error() == Error::from_os(EACCES) ? 0 : 2;
  });
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(read_file(target), kOld);
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{"export.vintu"});
}

TEST(AtomicFile, LinksAreFollowedAndDevicesWrittenInPlace) {
  TempFolder tmp;
  // real.json does not exist yet; the write through the link has to create it.
  fs::create_symlink("real.json", tmp.path() / "dangling.json");
  fs::create_symlink("/dev/null", tmp.path() / "null.json");
  ASSERT_TRUE(write_file_atomic(tmp.path() / "dangling.json", "through").has_value());
  EXPECT_TRUE(fs::is_symlink(tmp.path() / "dangling.json"));
  EXPECT_EQ(read_file(tmp.path() / "real.json"), "through");
  ASSERT_TRUE(write_file_atomic(tmp.path() / "null.json", "gone").has_value());
  EXPECT_TRUE(fs::is_symlink(tmp.path() / "null.json"));
  // Had the write renamed a regular file over the device, this check would fail.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"dangling.json", "null.json", "real.json"}));
}

// "s.jsonl" holding "read\n", read through `source` (kept open), with its new version
// "new\n" ready to commit.
struct ReadAndRewritten {
  TempFolder tmp;
  fs::path target = tmp.path() / "s.jsonl";
  int source = (write_plain(target, "read\n"), ::open(target.c_str(), O_RDONLY));
  AppendCarry carry{source, 5, false};
  AtomicFile file = [&] {
    auto made = AtomicFile::create(target);
    EXPECT_TRUE(made.has_value());
    EXPECT_TRUE(made->append("new\n").has_value());
    return std::move(*made);
  }();
  ~ReadAndRewritten() { ::close(source); }
};

// The file being replaced is read, then gains lines at every moment of the commit, the
// way an agent appends (open, append, close): each lands once, after what was read.
TEST(AtomicFile, CommitCarryingBringsOverWhatTheOldFileGains) {
  const auto append = [](const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::app | std::ios::binary) << text;
  };
  struct Case {
    const char* name;
    std::string before_commit, before_rename, old_after_rename, new_after_rename;
    std::string after;  // the target after the commit
  };
  const Case cases[] = {
      {"nothing gained", "", "", "", "", "new\n"},
      {"lines before the commit and right before the rename", "a\nb\n", "c\n", "", "", "new\na\nb\nc\n"},
      {"a line that reaches the old file in the last moment follows the first line of the new", "", "a\n", "",
       "b\n", "new\nb\na\n"},
      {"a line begun before the commit and ended after the rename stays whole", "a\npar", "", "tial\n", "x\n",
       "new\na\nx\npartial\n"},
      {"a last piece without a line end is carried as it is", "a\nend", "", "", "", "new\na\nend"},
  };
  for (const Case& c : cases) {
    ReadAndRewritten r;
    const fs::path& target = r.target;
    append(target, c.before_commit);
    int old_writer = -1;
    CarryHooks moments{[&] {
                         append(target, c.before_rename);
                         old_writer = ::open(target.c_str(), O_WRONLY | O_APPEND);
                       },
                       [&] {
                         append(target, c.new_after_rename);
                         EXPECT_EQ(::write(old_writer, c.old_after_rename.data(), c.old_after_rename.size()),
                                   static_cast<ssize_t>(c.old_after_rename.size()));
                         ::close(old_writer);
                       }};
    auto replaced = r.file.commit_carrying(r.carry, moments);
    ASSERT_TRUE(replaced.has_value()) << c.name << ": " << replaced.error().render();
    EXPECT_TRUE(*replaced) << c.name;
    EXPECT_EQ(read_file(target), c.after) << c.name;
    EXPECT_EQ(r.tmp.entries(), std::vector<std::string>{"s.jsonl"}) << c.name;
  }
}

// A writer that still holds the old file open after the rename is waited for, and what
// it writes late is carried.
TEST(AtomicFile, CommitCarryingWaitsForAWriterStillHoldingTheOldFile) {
  ReadAndRewritten r;
  const int writer = ::open(r.target.c_str(), O_WRONLY | O_APPEND);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(::write(writer, "late\n", 5), 5);
    ::close(writer);
  });
  auto replaced = r.file.commit_carrying(r.carry);
  late.join();
  ASSERT_TRUE(replaced.has_value()) << replaced.error().render();
  EXPECT_EQ(read_file(r.target), "new\nlate\n");
}

// The target replaced by another program meanwhile is no commit, and a carry that
// fails before the rename (here the disk is full) fails it: both leave the target as it
// was and no temporary file.
TEST(AtomicFile, CommitCarryingLeavesAReplacedOrFailedTargetAsItWas) {
  for (const bool replace : {true, false}) {
    ReadAndRewritten r;
    const fs::path& target = r.target;
    std::string expected;
    Result<bool> replaced;
    if (replace) {
      write_plain(r.tmp.path() / "other", "other\n");
      fs::rename(r.tmp.path() / "other", target);
      expected = "other\n";
      replaced = r.file.commit_carrying(r.carry);
    } else {
      expected = "read\n" + std::string(4000, 'x') + "\n";
      write_plain(target, expected);
      trovane::testing::FileSizeLimit limit(1000);
      replaced = r.file.commit_carrying(r.carry);
    }
    if (replace) {
      ASSERT_TRUE(replaced.has_value()) << replaced.error().render();
      EXPECT_FALSE(*replaced);
    } else {
      ASSERT_FALSE(replaced.has_value());
      EXPECT_EQ(replaced.error().render(), "File too large (os error 27)");
    }
    EXPECT_EQ(read_file(target), expected) << replace;
    EXPECT_EQ(r.tmp.entries(), std::vector<std::string>{"s.jsonl"}) << replace;
  }
}

}  // namespace
}  // namespace trovane::platform
