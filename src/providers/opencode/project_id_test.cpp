#include "providers/opencode/project_id.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "providers/opencode/test_support.hpp"

namespace trovane::opencode {
namespace {

using testing::FakeGit;

// sha1("git-remote:example.invalid/demo/proj")
constexpr const char* kDemoId = "e6f32182d903899321dcee6226e1feffdd6b53ef";

TEST(OpenCodeProjectId, Sha1IsThePublishedHash) {
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("git-remote:example.invalid/demo/proj"), kDemoId);
}

TEST(OpenCodeProjectId, RemoteKeys) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://example.invalid/demo/proj.git", "git-remote:example.invalid/demo/proj"},
      {"https://user:secret@Example.INVALID:8443/demo/proj/", "git-remote:example.invalid/demo/proj"},
      {"ssh://git@example.invalid/demo/proj.git/", "git-remote:example.invalid/demo/proj"},
      {"git@Example.invalid:demo/proj.git", "git-remote:example.invalid/demo/proj"},
      {"example.invalid:/demo/Proj", "git-remote:example.invalid/demo/Proj"},
      {"file:///srv/git/proj.git", std::nullopt},
      {"FILE:/srv/git/proj.git", std::nullopt},
      {"/srv/git/proj.git", std::nullopt},
      {"../proj", std::nullopt},
      {"https://example.invalid", std::nullopt},
      {"https://example.invalid/.git", std::nullopt},
  };
  for (const auto& [url, key] : cases) EXPECT_EQ(remote_key(url), key) << url;
}

TEST(OpenCodeProjectId, TheAgentsIdForEachKindOfFolder) {
  testing::OpenCodeHome scratch;
  const fs::path common = scratch.path() / "repo" / ".git";
  testing::write_file(common / "opencode", "  cached-id-1\n");
  const fs::path no_cache = scratch.path() / "other" / ".git";
  fs::create_directories(no_cache);

  const std::string top = "rev-parse --show-toplevel";
  const std::string origin = "remote get-url origin";
  const std::string common_dir = "rev-parse --git-common-dir";
  const std::string roots = "rev-list --max-parents=0 HEAD";
  struct Case {
    const char* name;
    std::map<std::string, std::string> answers;
    AgentProject expected;
  };
  const Case cases[] = {
      {"https origin",
       {{top, "/repo\n"}, {origin, "https://example.invalid/demo/proj.git\n"}},
       {kDemoId, "/repo", true}},
      {"scp origin",
       {{top, "/repo\n"}, {origin, "git@example.invalid:demo/proj.git\n"}},
       {kDemoId, "/repo", true}},
      {"file origin, cached id",
       {{top, "/repo\n"},
        {origin, "file:///srv/proj.git\n"},
        {common_dir, common.string() + "\n"},
        {roots, "bbb\n"}},
       {"cached-id-1", "/repo", true}},
      {"root commits",
       {{top, "/repo\n"}, {common_dir, no_cache.string()}, {roots, "ccc\naaa\nbbb\n"}},
       {"aaa", "/repo", true}},
      {"fresh repository", {{top, "/repo\n"}}, {"global", "/", true}},
      {"no repository", {{origin, "https://example.invalid/demo/proj.git"}}, {"global", "/", false}},
  };
  for (const Case& c : cases) {
    FakeGit git(c.answers);
    const AgentProject got = agent_project("/repo/sub dir");
    EXPECT_EQ(got.id, c.expected.id) << c.name;
    EXPECT_EQ(got.worktree, c.expected.worktree) << c.name;
    EXPECT_EQ(got.git, c.expected.git) << c.name;
  }
  FakeGit absent({}, false);
  const AgentProject none = agent_project("/repo");
  EXPECT_EQ(none.id, "global");
  EXPECT_EQ(none.worktree, "/");
}

TEST(OpenCodeProjectId, CachedIdThatNamesAPathIsNotTaken) {
  testing::OpenCodeHome scratch;
  const fs::path common = scratch.path() / ".git";
  testing::write_file(common / "opencode", "../../escape\n");
  FakeGit git({{"rev-parse --show-toplevel", "/repo"},
               {"rev-parse --git-common-dir", common.string()},
               {"rev-list --max-parents=0 HEAD", "abc"}});
  EXPECT_EQ(agent_project("/repo").id, "abc");
}

TEST(OpenCodeProjectId, SubfolderOfARealRepository) {
  if (std::system("git --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  testing::OpenCodeHome scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo / "src" / "deep");
  const std::string git = "git -C '" + repo.string() + "' -c user.name=t -c user.email=t@example.invalid ";
  ASSERT_EQ(std::system((git + "init -q && " + git + "commit -q --allow-empty -m first").c_str()), 0);
  FILE* pipe = ::popen((git + "rev-list --max-parents=0 HEAD").c_str(), "r");
  char buffer[64] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, pipe), nullptr);
  ::pclose(pipe);
  const std::string root(buffer, 40);

  const AgentProject sub = agent_project((repo / "src" / "deep").string());
  EXPECT_EQ(sub.id, root);
  EXPECT_EQ(sub.worktree, repo.string());
  EXPECT_TRUE(sub.git);
  // Once the agent has cached an id, that id wins over the root commit.
  testing::write_file(repo / ".git" / "opencode", "from-cache\n");
  EXPECT_EQ(agent_project((repo / "src").string()).id, "from-cache");
}

}  // namespace
}  // namespace trovane::opencode
