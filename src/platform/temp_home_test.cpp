// The temporary HOME the tests share: HOME points at it for its length and comes back
// (or goes again) after, and the folder goes with everything in it, whatever rights a
// test left on the folders inside.
#include "platform/testing/temp_home.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/in_child.hpp"

namespace trovane::testing {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> home() {
  const char* value = std::getenv("HOME");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// As another user than root, whom no permission bits would stop. That user makes its
// folder in one of its own: the temporary folder may be writable by root alone.
TEST(TempHome, PointsHomeAtAPrivateFolderAndRemovesItWithLockedFoldersInside) {
  const TempDir parent;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(parent.path().c_str(), kOtherUser, kOtherUser), 0);
  }
  const int code = in_child_as_other_user([&] {
    ::setenv("TMPDIR", parent.path().c_str(), 1);
    const auto before = home();
    fs::path folder;
    {
      TempHome temp;
      folder = temp.path();
      if (home() != folder.string()) return 1;
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & 0777) != 0700) return 2;
      // A folder without rights, inside one without rights, inside HOME without rights.
      fs::create_directories(folder / "a" / "b");
      std::ofstream(folder / "a" / "b" / "file") << "x";
      fs::permissions(folder / "a" / "b", fs::perms::none);
      fs::permissions(folder / "a", fs::perms::none);
      fs::permissions(folder, fs::perms::none);
    }
    if (home() != before) return 3;
    if (folder.parent_path() != parent.path()) return 5;
    return fs::exists(folder) ? 4 : 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(TempHome, AnAbsentHomeIsAbsentAgainAfterwards) {
  const auto before = home();
  ::unsetenv("HOME");
  {
    TempHome temp;
    EXPECT_EQ(home(), temp.path().string());
  }
  EXPECT_EQ(home(), std::nullopt);
  if (before) ::setenv("HOME", before->c_str(), 1);
}

}  // namespace
}  // namespace trovane::testing
