// Private folders and files: modes 0700 and 0600 whatever the umask, a new file that
// appears only whole, and appended lines that never join a cut-off last line.
#include "platform/private_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/testing/file_size_limit.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane::platform {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type bits and leaves the permissions alone.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PrivateFile, FoldersAndNewFilesArePrivateAndAppearWhole) {
  trovane::testing::TempDir dir;
  // With no umask to hide behind, a folder or file created with wider modes would show its group
  // and other bits in the checks below.
  const mode_t old = ::umask(0);
  ASSERT_TRUE(create_private_dirs(dir.path() / "a/b/c").has_value());
  auto file = NewPrivateFile::create(dir.path() / "a/b/c/f.jsonl");
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->append("one\n").has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "a/b/c/f.jsonl"));
  ASSERT_TRUE(file->commit().has_value());
  ::umask(old);
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "a/b/c"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "a/b/c/f.jsonl"), 0600u);
  EXPECT_EQ(content(dir.path() / "a/b/c/f.jsonl"), "one\n");
  // A plain file where the folder should be counts as existing, so nothing is created and the
  // final folder check has to refuse it.
  std::ofstream(dir.path() / "plain") << "x";
  EXPECT_FALSE(create_private_dirs(dir.path() / "plain").has_value());
}

TEST(PrivateFile, AFileThatIsNeverCommittedLeavesNothing) {
  trovane::testing::TempDir dir;
  {
    // Leaving the scope without commit() runs the destructor, which must take the temporary away.
    auto file = NewPrivateFile::create(dir.path() / "f");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->append("partial").has_value());
  }
  {
    trovane::testing::FileSizeLimit limit(16);
    auto file = NewPrivateFile::create(dir.path() / "g");
    ASSERT_TRUE(file.has_value());
    // Depending on stdio's buffering, the 65536 bytes fail in append() or only at commit()'s
    // flush, so either failure is accepted.
    EXPECT_FALSE(file->append(std::string(1 << 16, 'x')).has_value() && file->commit().has_value());
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PrivateFile, AppendedLinesStartOnALineOfTheirOwn) {
  trovane::testing::TempDir dir;
  const fs::path path = dir.path() / "index.jsonl";
  ASSERT_TRUE(AppendedLine::append(path, "a\n").has_value());
  EXPECT_EQ(mode_of(path), 0600u);
  ASSERT_TRUE(AppendedLine::append(path, "b\n").has_value());
  // Leaves a last line without its "\n", as an interrupted writer would; the next append must put
  // one in front of "c\n".
  std::ofstream(path, std::ios::app) << "cut";
  ASSERT_TRUE(AppendedLine::append(path, "c\n").has_value());
  EXPECT_EQ(content(path), "a\nb\ncut\nc\n");
  // Changes the mode to 0640 to show that appending to an existing file leaves its permissions as
  // they are; 0600 applies only on creation.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(AppendedLine::append(path, "d\n").has_value());
  EXPECT_EQ(mode_of(path), 0640u);
}

TEST(PrivateFile, AnAppendedLineCanBeTakenBack) {
  trovane::testing::TempDir dir;
  const fs::path path = dir.path() / "index.jsonl";
  {
    auto fresh = AppendedLine::append(path, "a\n");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(content(path), "a\n");
    fresh->undo();
    EXPECT_FALSE(fs::exists(path));  // the append made it, the undo takes it away
  }
  // The file now exists beforehand and ends without "\n", so the undo has to take back both the
  // added separator and the line.
  std::ofstream(path, std::ios::binary) << "a\ncut";
  {
    auto line = AppendedLine::append(path, "b\n");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(content(path), "a\ncut\nb\n");
    line->undo();
    // The second call finds the descriptor closed and must change nothing.
    line->undo();
  }
  EXPECT_EQ(content(path), "a\ncut");
  {
    // Destroyed without undo(), which only closes the file, so the line stays.
    auto kept = AppendedLine::append(path, "c\n");
    ASSERT_TRUE(kept.has_value());
  }
  EXPECT_EQ(content(path), "a\ncut\nc\n");
  {
    // A disk that fills up halfway through leaves no piece of the line.
    trovane::testing::FileSizeLimit limit(20);
    // The file holds 8 bytes here and the new line has 101, so under a limit of 20 at most 12 of
    // them fit. The failed append must cut the file back to 8.
    auto full = AppendedLine::append(path, std::string(100, 'x') + "\n");
    EXPECT_FALSE(full.has_value());
  }
  EXPECT_EQ(content(path), "a\ncut\nc\n");
}

TEST(PrivateFile, AFinishedFileIsStillRemovedWithoutCommit) {
  trovane::testing::TempDir dir;
  {
    auto file = NewPrivateFile::create(dir.path() / "f");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->append("whole\n").has_value());
    ASSERT_TRUE(file->finish().has_value());
    EXPECT_FALSE(fs::exists(dir.path() / "f"));
    // After finish() the data still sits under its temporary name, so the folder is not empty
    // although "f" does not exist.
    EXPECT_FALSE(fs::is_empty(dir.path()));
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  auto file = NewPrivateFile::create(dir.path() / "g");
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->append("whole\n").has_value());
  ASSERT_TRUE(file->finish().has_value());
  // finish() has already closed the file, so commit() goes straight to the rename.
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(content(dir.path() / "g"), "whole\n");
}

}  // namespace
}  // namespace trovane::platform
