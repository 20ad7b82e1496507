// The Claude Code store: where it lies below HOME and which entries the walk yields.
#include "providers/claude/store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "providers/claude/read_test_support.hpp"

namespace trovane::claude {
namespace {

using testing::StoreHome;

// Turns the entries into paths relative to `root`, where the root itself becomes ".". A set makes
// comparisons independent of directory order, but it also hides duplicates, so a test that cares
// about them must check the vector's size as well.
std::set<std::string> relative_set(const std::vector<fs::path>& entries, const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : entries) out.insert(e.lexically_relative(root).string());
  return out;
}

TEST(ClaudeStore, FoldersLieBelowHome) {
  StoreHome home;
  EXPECT_EQ(claude_home_dir(), home.path() / ".claude");
  EXPECT_EQ(projects_dir(), home.path() / ".claude" / "projects");
}

TEST(ClaudeStore, SessionFileNames) {
  struct Case {
    const char* name;
    bool session;
  } cases[] = {
      {"a.jsonl", true},       {"6c609864-5c1f.jsonl", true},
      {"agent-x.jsonl", true}, {"..jsonl", true},
      {"B.JSONL", false},      {"a.Jsonl", false},
      {".jsonl", false},       {"jsonl", false},
      {"a.jsonl.bak", false},  {"a.json", false},
      {"a.", false},           {"x.tar.jsonl", true},
  };
  // Only the name is judged, so none of these paths has to exist. In "..jsonl" the last dot is at
  // index 1 and "jsonl" follows it, while in ".jsonl" that dot is at index 0 and marks a hidden
  // name.
  for (const auto& c : cases) {
    EXPECT_EQ(is_session_file(fs::path("/p/proj") / c.name), c.session) << c.name;
  }
}

TEST(ClaudeStore, WalkWithoutProjectsFolderIsEmpty) {
  StoreHome home;
  EXPECT_TRUE(walk_projects().empty());
  fs::create_directories(home.path() / ".claude");
  EXPECT_TRUE(walk_projects().empty());
}

TEST(ClaudeStore, WalkStopsAtDepthThreeAndNeverFollowsLinksBelowTheRoot) {
  StoreHome home;
  home.write("p/a.jsonl", "");
  home.write("x.jsonl", "");
  home.write("p/sub/d.jsonl", "");
  // Here "p" is depth 1, "s" 2 and "subagents" 3, so the folder is yielded but deep.jsonl at depth
  // 4 is not.
  home.write("p/s/subagents/deep.jsonl", "");
  home.write("p/s/tool-results/r.txt", "");
  fs::create_directories(home.projects() / "p" / "dir.jsonl");
  // A folder outside the store, reached through links at depth 1 and 2.
  fs::create_directories(home.path() / "outside" / "inner");
  std::ofstream(home.path() / "outside" / "o.jsonl") << "";
  // The links are expected as entries themselves, with nothing from "outside" listed beneath them.
  fs::create_directory_symlink(home.path() / "outside", home.projects() / "linked");
  fs::create_directory_symlink(home.path() / "outside", home.projects() / "p" / "linked2");
  fs::create_symlink(home.path() / "outside" / "o.jsonl", home.projects() / "p" / "file-link.jsonl");

  const auto entries = walk_projects();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), home.projects());
  EXPECT_EQ(
      relative_set(entries, home.projects()),
      (std::set<std::string>{".", "p", "p/a.jsonl", "x.jsonl", "p/sub", "p/sub/d.jsonl", "p/s", "p/s/subagents",
                             "p/s/tool-results", "p/dir.jsonl", "linked", "p/linked2", "p/file-link.jsonl"}));
  EXPECT_EQ(entries.size(), 13u);  // nothing twice

  // Depth first: every entry comes after its folder, and a folder's entries follow it
  // before any later sibling of that folder.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // The root has no parent in the list, which is why the loop starts at 1. Finding the parent
    // anywhere else is not enough; the inner loop starts after it, so a parent listed too late
    // fails the checks.
    const auto parent = std::find(entries.begin(), entries.end(), entries[i].parent_path());
    ASSERT_NE(parent, entries.end()) << entries[i];
    // Whatever stands between a folder and one of its entries must lie in that folder too. The
    // added "/" keeps "p/sub" from passing as something below "p/s".
    for (auto it = parent + 1; it != entries.begin() + static_cast<std::ptrdiff_t>(i); ++it) {
      EXPECT_TRUE(it->parent_path() == parent->native() || it->native().starts_with(parent->native() + "/"))
          << *it << " interrupts the entries of " << *parent;
    }
  }
}

TEST(ClaudeStore, ProjectsFolderThatIsALinkIsFollowed) {
  StoreHome home;
  fs::create_directories(home.path() / "real" / "p");
  std::ofstream(home.path() / "real" / "p" / "s.jsonl") << "";
  fs::create_directories(home.path() / ".claude");
  fs::create_directory_symlink(home.path() / "real", home.projects());
  // The entries keep the spelling of the projects path instead of the link's target, otherwise the
  // relative names would lead out through "..".
  EXPECT_EQ(relative_set(walk_projects(), home.projects()), (std::set<std::string>{".", "p", "p/s.jsonl"}));
}

}  // namespace
}  // namespace trovane::claude
