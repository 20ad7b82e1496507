// The bounded store walk: which entries it gives at which depth, in what order, what
// it says each one is, and what it does with links, odd roots and unreadable folders.
#include "platform/store_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/in_child.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane::platform {
namespace {

namespace fs = std::filesystem;

struct Visited {
  std::vector<std::string> order;  // relative to the root
  std::map<std::string, EntryKind> kinds;
};

Visited walk(const fs::path& root, int max_depth, bool* was_folder = nullptr) {
  Visited out;
  const bool folder = walk_store(root, max_depth, [&](const fs::path& entry, EntryKind kind) {
    const std::string rel = entry.lexically_relative(root).string();
    out.order.push_back(rel);
    out.kinds[rel] = kind;
  });
  if (was_folder) *was_folder = folder;
  return out;
}

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

class StoreWalk : public ::testing::Test {
 protected:
  // root/a/b/c/d/deep.txt, a file at every level, a second top folder, and links to a
  // folder and a file outside the root.
  void SetUp() override {
    root_ = dir_.path() / "root";
    touch(root_ / "top.txt");
    touch(root_ / "a" / "one.txt");
    touch(root_ / "a" / "b" / "two.txt");
    touch(root_ / "a" / "b" / "c" / "three.txt");
    touch(root_ / "a" / "b" / "c" / "d" / "deep.txt");
    touch(root_ / "z" / "last.txt");
    touch(dir_.path() / "outside" / "o.txt");
    fs::create_directory_symlink(dir_.path() / "outside", root_ / "a" / "dir-link");
    fs::create_symlink(dir_.path() / "outside" / "o.txt", root_ / "file-link");
    ::mkfifo((root_ / "a" / "pipe").c_str(), 0600);
  }
  trovane::testing::TempDir dir_;
  fs::path root_;
};

TEST_F(StoreWalk, GivesEveryEntryDownToTheBoundWithItsOwnKind) {
  struct Case {
    int max_depth;
    std::vector<std::string> entries;  // sorted
  } cases[] = {
      {0, {}},
      {1, {"a", "file-link", "top.txt", "z"}},
      {3,
       {"a", "a/b", "a/b/c", "a/b/two.txt", "a/dir-link", "a/one.txt", "a/pipe", "file-link", "top.txt", "z",
        "z/last.txt"}},
      {9,
       {"a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/deep.txt", "a/b/c/three.txt", "a/b/two.txt", "a/dir-link",
        "a/one.txt", "a/pipe", "file-link", "top.txt", "z", "z/last.txt"}},
  };
  for (const auto& c : cases) {
    Visited v = walk(root_, c.max_depth);
    std::vector<std::string> sorted = v.order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.entries) << "depth " << c.max_depth;  // also: nothing twice, nothing through a link
  }
  const Visited v = walk(root_, 9);
  EXPECT_EQ(v.kinds.at("a"), EntryKind::Directory);
  EXPECT_EQ(v.kinds.at("top.txt"), EntryKind::Regular);
  EXPECT_EQ(v.kinds.at("a/dir-link"), EntryKind::Link);
  EXPECT_EQ(v.kinds.at("file-link"), EntryKind::Link);
  EXPECT_EQ(v.kinds.at("a/pipe"), EntryKind::Other);
}

TEST_F(StoreWalk, IsDepthFirst) {
  const Visited v = walk(root_, 9);
  // Each entry comes after its folder, and nothing from outside that folder comes
  // between the folder and any of its entries.
  for (std::size_t i = 0; i < v.order.size(); ++i) {
    const std::string parent = fs::path(v.order[i]).parent_path().string();
    if (parent.empty()) continue;
    const auto at = std::find(v.order.begin(), v.order.end(), parent);
    ASSERT_NE(at, v.order.end()) << v.order[i];
    for (auto it = at + 1; it != v.order.begin() + static_cast<std::ptrdiff_t>(i); ++it) {
      EXPECT_TRUE(it->starts_with(parent + "/")) << *it << " interrupts the entries of " << parent;
    }
  }
}

TEST_F(StoreWalk, RootThatIsALinkIsFollowedAndOneThatIsNoFolderGivesNothing) {
  fs::create_directory_symlink(root_, dir_.path() / "root-link");
  bool folder = false;
  Visited v = walk(dir_.path() / "root-link", 1, &folder);
  EXPECT_TRUE(folder);
  EXPECT_EQ(v.order.size(), 4u);

  for (const fs::path& odd :
       {root_ / "top.txt", root_ / "missing", root_ / "file-link", root_ / "a" / "dir-link" / "o.txt"}) {
    folder = true;
    v = walk(odd, 3, &folder);
    EXPECT_FALSE(folder) << odd;
    EXPECT_TRUE(v.order.empty()) << odd;
  }
}

TEST_F(StoreWalk, UnreadableFolderIsGivenButPassedOver) {
  // Others may look into the tree except for one folder, so that a walk as another
  // user meets exactly that folder unreadable.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms(0755));
  }
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::permissions(root_ / "a" / "b", fs::perms::none);
  const int code = trovane::testing::in_child_as_other_user([&] {
    Visited v = walk(root_, 9);
    std::sort(v.order.begin(), v.order.end());
    const std::vector<std::string> expected = {"a",         "a/b",     "a/dir-link", "a/one.txt", "a/pipe",
                                               "file-link", "top.txt", "z",          "z/last.txt"};
    return v.order == expected ? 0 : 1;
  });
  fs::permissions(root_ / "a" / "b", fs::perms(0700));
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace trovane::platform
