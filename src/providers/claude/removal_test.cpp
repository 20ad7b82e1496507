/*
 * Builds a small projects tree in a ScratchHome for each case, calls remove_session on it and
 * checks the returned error and what is left on disk. The files have to be in place before the
 * call, since remove_session is given only an id and finds the path itself. Refused ids are
 * checked with a snapshot taken before and after, and several tests plant neighbours or link
 * targets that have to survive.
 */
#include "providers/claude/removal.hpp"

#include <gtest/gtest.h>

#include "providers/claude/store.hpp"
#include "providers/claude/write_test_support.hpp"

namespace trovane::claude {
namespace {

namespace fs = std::filesystem;
using testing::ScratchHome;
using testing::snapshot;
using testing::write_file;

constexpr const char* kId = "11111111-2222-4333-8444-555555555555";

// The "other" session has a side folder of its own in the same project, so removing too much shows
// up as well as removing too little. The snapshot lists folders too, so a side folder that was
// emptied but left standing would fail the comparison.
TEST(ClaudeRemove, RemovesTheFileAndTheWholeSideFolder) {
  ScratchHome home;
  const fs::path project = home.projects() / "-w";
  write_file(project / (std::string(kId) + ".jsonl"), "{}\n");
  write_file(project / kId / "tool-results" / "r1.txt", "out");
  write_file(project / kId / "subagents" / "agent-1.jsonl", "{}\n");
  write_file(project / "other.jsonl", "{}\n");
  write_file(project / "other" / "keep.txt", "k");

  ASSERT_TRUE(remove_session(kId));
  EXPECT_EQ(snapshot(project), (std::map<std::string, std::string>{
                                   {"other", "<dir>"}, {"other.jsonl", "{}\n"}, {"other/keep.txt", "k"}}));

  // Gone means gone: a second removal does not find it.
  Result<void> again = remove_session(kId);
  // The second call already fails in the lookup, before any unlink, hence this message and not
  // "Failed to remove session file".
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().render(), std::string("Claude session not found: ") + kId);
}

TEST(ClaudeRemove, FindsFilesAnywhereTheWalkGoesAndWithoutASideFolder) {
  struct Case {
    const char* name;
    std::string relative;
    std::string id;
  };
  // For top.jsonl the parent is the projects folder, so remove_session returns before it looks for
  // a side folder; in the other cases lstat finds none, which counts as success.
  const std::vector<Case> cases = {
      {"no side folder", "-w/abc.jsonl", "abc"},
      {"agent- names count here", "-w/agent-x.jsonl", "agent-x"},
      {"directly in the projects folder", "top.jsonl", "top"},
      {"one folder below a project", "-w/sub/deep.jsonl", "deep"},
  };
  for (const Case& c : cases) {
    ScratchHome home;
    write_file(home.projects() / c.relative, "{}\n");
    write_file(home.projects() / "-w" / "keep.jsonl", "{}\n");
    Result<void> r = remove_session(c.id);
    ASSERT_TRUE(r) << c.name << ": " << r.error().render();
    EXPECT_FALSE(fs::exists(home.projects() / c.relative)) << c.name;
    EXPECT_TRUE(fs::exists(home.projects() / "-w" / "keep.jsonl")) << c.name;
  }
}

TEST(ClaudeRemove, ReportsWhatItCannotFind) {
  {
    ScratchHome home;
    Result<void> r = remove_session(kId);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), "Claude projects directory not found");
  }
  {
    ScratchHome home;
    // Near misses for the id abc: the name in another case, then the extension in another case,
    // then the right name four folders down, where the test above still finds a file at two.
    write_file(home.projects() / "-w" / "Abc.jsonl", "{}\n");
    write_file(home.projects() / "-w" / "abc.JSONL", "{}\n");
    write_file(home.projects() / "-w" / "p" / "q" / "r" / "abc.jsonl", "{}\n");  // below the walk
    const auto before = snapshot(home.path());
    Result<void> r = remove_session("abc");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), "Claude session not found: abc");
    EXPECT_EQ(snapshot(home.path()), before);
  }
}

TEST(ClaudeRemove, RefusesIdsThatNameOtherPaths) {
  ScratchHome home;
  const fs::path project = home.projects() / "-w";
  // Files whose names without ".jsonl" are "." and "..", with the folders those ids
  // would name as side folders: the project folder and the projects folder.
  write_file(project / "..jsonl", "{}\n");
  write_file(project / "...jsonl", "{}\n");
  write_file(home.projects() / "..jsonl", "{}\n");
  write_file(project / "keep.jsonl", "{}\n");
  const auto before = snapshot(home.path());
  // The last id is given its length of 6 so that the NUL stays inside it; cut there, as a C string
  // would be, it would read "keep", an existing session.
  const std::vector<std::string> ids = {"", ".", "..", "-w/keep", "../projects", std::string("keep\0x", 6)};
  for (const std::string& id : ids) {
    Result<void> r = remove_session(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().render(), "Claude session not found: " + id);
  }
  EXPECT_EQ(snapshot(home.path()), before);
}

// The lookup accepts the folder by its name, so the refusal comes from unlink itself, with Linux's
// EISDIR, 21.
TEST(ClaudeRemove, NeverRemovesADirectoryNamedLikeASessionFile) {
  ScratchHome home;
  const fs::path folder = home.projects() / "-w" / "abc.jsonl";
  fs::create_directories(folder);
  Result<void> r = remove_session("abc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(),
            "Failed to remove session file: " + folder.string() + ": Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(folder));
}

// Here "abc" is itself a link and is unlinked, while "def" is a real folder that goes through
// remove_all with a link in it.
TEST(ClaudeRemove, RemovesALinkedSideFolderAsTheLinkOnly) {
  ScratchHome home;
  const fs::path project = home.projects() / "-w";
  const fs::path outside = home.path() / "outside";
  write_file(outside / "precious.txt", "keep me");
  write_file(project / "abc.jsonl", "{}\n");
  fs::create_directory_symlink(outside, project / "abc");
  // A link inside a real side folder is not followed either.
  write_file(project / "def.jsonl", "{}\n");
  fs::create_directories(project / "def");
  fs::create_directory_symlink(outside, project / "def" / "link");

  ASSERT_TRUE(remove_session("abc"));
  ASSERT_TRUE(remove_session("def"));
  // symlink_status looks at the link itself; a plain exists() follows it and would report a
  // dangling link as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(project / "abc")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(project / "def")));
  EXPECT_EQ(testing::read_file(outside / "precious.txt"), "keep me");
}

TEST(ClaudeRemove, APlainFileNamedLikeTheSideFolderIsLeftAlone) {
  ScratchHome home;
  const fs::path project = home.projects() / "-w";
  write_file(project / "abc.jsonl", "{}\n");
  write_file(project / "abc", "notes");
  ASSERT_TRUE(remove_session("abc"));
  EXPECT_FALSE(fs::exists(project / "abc.jsonl"));
  EXPECT_EQ(testing::read_file(project / "abc"), "notes");
}

TEST(ClaudeRemove, OfTwoFilesWithTheSameNameTheWalksFirstGoes) {
  ScratchHome home;
  write_file(home.projects() / "-a" / "abc.jsonl", "a\n");
  write_file(home.projects() / "-b" / "abc.jsonl", "b\n");
  // The walk is asked which file comes first, instead of assuming that -a precedes -b, and it must
  // be asked before the removal changes the tree.
  fs::path first;
  for (const fs::path& entry : walk_projects()) {
    if (entry.filename() == "abc.jsonl") {
      first = entry;
      break;
    }
  }
  ASSERT_TRUE(remove_session("abc"));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(fs::exists(home.projects() / "-a" / "abc.jsonl") + fs::exists(home.projects() / "-b" / "abc.jsonl"),
            1);
}

}  // namespace
}  // namespace trovane::claude
