// A finished session is freed at once in a process that runs many operations (the
// server), and kept, still reachable, in one that ends after its operation; the
// switch, import and export hand over the session they read only once done with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "operations/interchange.hpp"
#include "operations/session_ops.hpp"
#include "operations/session_release.hpp"
#include "operations/testing/fake_provider.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane {
namespace {

using testing::FakeRegistry;

// Long enough that its text lives on the heap, where a leak checker would see it.
TrovaneSession big_session(const std::string& path) {
  TrovaneSession session;
  session.session.id = path;
  TrovaneMessage message;
  message.id = std::string(200, 'm');
  message.content.emplace_back(ContentBlock::Text{std::string(4096, 't')});
  session.messages.assign(3, message);
  return session;
}

struct Operations {
  FakeRegistry fakes;
  testing::FakeProvider& claude = fakes.add("claude", "Claude Code");
  testing::FakeProvider& codex = fakes.add("codex", "Codex (OpenAI)");

  explicit Operations(const std::string& cwd) {
    claude.summaries.push_back({1, "s1", std::nullopt, cwd, "/store/s1"});
    claude.sessions["/store/s1"] = big_session("/store/s1");
  }
  // A switch, an import by id and an export of the same session; true when each
  // worked and the switch's target got the whole session.
  bool run_all(const std::string& dir) {
    codex.imported.clear();
    auto switched = switch_session(fakes.registry(), SwitchBody{"claude", "codex", "s1", std::nullopt});
    auto imported = import_into_provider(fakes.registry(), "claude", "s1", std::nullopt);
    auto exported = export_session(fakes.registry(), "claude", "s1", dir + "/out", "vintu");
    return switched && imported && exported && codex.imported.size() == 1 &&
           codex.imported[0].messages.size() == 3 && codex.imported[0].messages[2].content.size() == 1;
  }
};

TEST(SessionRelease, AProcessThatServesManyOperationsFreesEachSessionAtOnce) {
  TrovaneSession session = big_session("p");
  release_session(std::move(session));
  EXPECT_EQ(sessions_kept_until_exit(), 0u);

  testing::WorkingDir cwd;
  Operations ops(cwd.path().string());
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(ops.run_all(cwd.path().string()));
  EXPECT_EQ(sessions_kept_until_exit(), 0u);
}

// In a child process, since the setting is one-way. Leaving the child through exit runs
// the sanitizer build's leak check, which fails the child if a kept session were lost.
TEST(SessionReleaseDeathTest, AProcessThatEndsAfterItsOperationKeepsTheSessionsItRead) {
  testing::WorkingDir cwd;
  EXPECT_EXIT(
      {
        keep_finished_sessions_until_exit();
        Operations ops(cwd.path().string());
        const bool worked = ops.run_all(cwd.path().string());
        TrovaneSession session = big_session("p");
        release_session(std::move(session));
        std::exit(worked && session.messages.empty() && sessions_kept_until_exit() == 4 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trovane
