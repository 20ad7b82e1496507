// Removal, renaming and import as changes made whole or not at all: each step failing
// in turn, a locked database, read-only folders and a full disk all leave the store as
// it was, file for file and row for row; what the agent appends to the index meanwhile
// is kept either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/testing/in_child.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/removal.hpp"
#include "providers/codex/renaming.hpp"
#include "providers/codex/session_index.hpp"
#include "providers/codex/test_support.hpp"
#include "providers/codex/writing.hpp"

namespace trovane::codex {
namespace {

namespace fs = std::filesystem;
using testing::CodexHome;
using testing::kFixtureId;
using testing::query;
using testing::read_file;

const std::string kId = kFixtureId;
constexpr const char* kOther = "019b7c55-0f1e-7d33-a2c4-5e6f70819203";

// The agent's own session and one more, in the agent's own schema.
void fill_store(const CodexHome& home) {
  home.rollout(kOther);
  home.agent_session(
      "{\"id\":\"" + std::string(kOther) +
          "\",\"thread_name\":\"other\",\"updated_at\":\"2026-03-14T09:26:53Z\"}\n",
      fmt::format(
          "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, title, "
          "sandbox_policy, approval_mode) VALUES ('{}', '', 1, 1, 'cli', 'openai', '/p', 'other', '{{}}', "
          "'never');",
          kOther));
}

// Every file below HOME with its bytes, and every row of the thread table.
struct StoreState {
  std::map<std::string, std::string> files;
  std::vector<std::string> rows;
  bool operator==(const StoreState&) const = default;
};

StoreState state(const CodexHome& home) {
  return {home.snapshot(), query(home.db(), "SELECT * FROM threads ORDER BY id")};
}

TrovaneSession small_session() {
  TrovaneSession session;
  session.session.title = "Imported";
  TrovaneMessage prompt;
  prompt.role = Role::User;
  prompt.content = {ContentBlock::Text{"hello"}};
  prompt.timestamp = DateTime{1773478800, 0};
  TrovaneMessage reply = prompt;
  reply.role = Role::Assistant;
  reply.content = {ContentBlock::Text{"hi"}};
  session.messages = {prompt, reply};
  return session;
}

struct Operation {
  std::string name;
  std::vector<std::string_view> steps;  // in the order the change takes them
  std::function<Result<void>(const ChangeHooks&)> run;
};

std::vector<Operation> operations() {
  return {
      {"remove",
       {kStepThreadRow, kStepRollout, kStepIndex, kStepCommit},
       [](const ChangeHooks& hooks) { return remove_session(kId, hooks); }},
      {"rename",
       {kStepThreadRow, kStepIndex, kStepCommit},
       [](const ChangeHooks& hooks) { return rename_session(kId, "New name", hooks); }},
      {"import",
       {kStepThreadRow, kStepRollout, kStepIndex, kStepCommit},
       [](const ChangeHooks& hooks) -> Result<void> {
         ImportHooks import = system_import_hooks();
         import.change = hooks;
         auto id = import_session(small_session(), "/tmp", import);
         if (!id) return fail(std::move(id.error()));
         return {};
       }},
  };
}

// Hooks that note each step reached and make the step `failing` fail.
ChangeHooks recording(std::vector<std::string>& reached, std::string_view failing) {
  ChangeHooks hooks;
  hooks.before_step = [&reached, failing](std::string_view step) -> Result<void> {
    reached.emplace_back(step);
    if (step == failing) return fail(fmt::format("{} failed", step));
    return {};
  };
  return hooks;
}

TEST(CodexChange, EachStepFailingInTurnLeavesTheStoreAsItWas) {
  for (const Operation& op : operations()) {
    for (const std::string_view failing : op.steps) {
      CodexHome home;
      fill_store(home);
      const StoreState before = state(home);
      std::vector<std::string> reached;
      auto result = op.run(recording(reached, failing));
      ASSERT_FALSE(result.has_value()) << op.name << " / " << failing;
      EXPECT_NE(result.error().render().find(std::string(failing) + " failed"), std::string::npos)
          << result.error().render();
      EXPECT_EQ(reached.back(), failing) << op.name;
      EXPECT_TRUE(state(home) == before) << op.name << " failing at " << failing;
    }
    // Nothing failing, the same change goes through and touches every part.
    CodexHome home;
    fill_store(home);
    const StoreState before = state(home);
    std::vector<std::string> reached;
    ASSERT_TRUE(op.run(recording(reached, "")).has_value()) << op.name;
    EXPECT_EQ(reached, std::vector<std::string>(op.steps.begin(), op.steps.end())) << op.name;
    const StoreState after = state(home);
    EXPECT_NE(after.rows, before.rows) << op.name;
    EXPECT_NE(after.files.at(".codex/session_index.jsonl"), before.files.at(".codex/session_index.jsonl"))
        << op.name;
    for (const auto& [name, content] : after.files) {
      EXPECT_EQ(name.find(".removing"), std::string::npos) << name;
      EXPECT_EQ(name.find(".earlier"), std::string::npos) << name;
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
  }
}

// Another writer holds the database: each change fails after the busy time-out, before
// it has touched a file. Three stores, so that the three waits overlap.
TEST(CodexChange, ALockedDatabaseChangesNothing) {
  std::vector<std::unique_ptr<CodexHome>> homes;
  std::vector<sqlite3*> holders;
  std::vector<StoreState> before;
  for (int i = 0; i < 3; ++i) {
    homes.push_back(std::make_unique<CodexHome>());
    fill_store(*homes.back());
    before.push_back(state(*homes.back()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(homes.back()->db().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    holders.push_back(db);
  }
  const std::vector<Operation> ops = operations();
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", homes[i]->path().c_str(), 1);
      auto result = ops[i].run(ChangeHooks{});
      const bool locked = !result && result.error().render().find("database is locked") != std::string::npos;
      ::_exit(locked ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (int i = 0; i < 3; ++i) {
    int status = 0;
    ::waitpid(children[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ops[i].name;
  }
  for (sqlite3* db : holders) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(state(*homes[i]) == before[i]) << ops[i].name;
}

// Folders this user may not write: the rollout's folder for removal, the data folder
// for renaming and import. Run as another user when the tests run as root, whose rights
// no permission bits take away.
TEST(CodexChange, AReadOnlyFolderChangesNothing) {
  const std::vector<Operation> ops = operations();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    CodexHome home;
    fill_store(home);
    const fs::path locked = i == 0 ? home.codex() / "sessions/2026/12/21" : home.codex();
    if (::geteuid() == 0) {
      for (const auto& e : fs::recursive_directory_iterator(home.path())) {
        ASSERT_EQ(::lchown(e.path().c_str(), trovane::testing::kOtherUser, trovane::testing::kOtherUser), 0);
      }
      ASSERT_EQ(::chown(home.path().c_str(), trovane::testing::kOtherUser, trovane::testing::kOtherUser), 0);
    }
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const StoreState before = state(home);
    const int code = trovane::testing::in_child_as_other_user([&] { return ops[i].run(ChangeHooks{}) ? 1 : 0; });
    EXPECT_EQ(code, 0) << ops[i].name << " should have failed";
    EXPECT_TRUE(state(home) == before) << ops[i].name;
    ::chmod(locked.c_str(), 0755);
  }
}

// The disk fills up: the import's rollout file cannot be written, a rewritten index
// cannot be written. Files may not grow past a limit, as on a full disk.
TEST(CodexChange, AFullDiskChangesNothing) {
  for (const std::string op : {"import", "rename", "remove"}) {
    CodexHome home;
    fill_store(home);
    // An index too large to write again under the limit.
    std::string index = read_file(home.index());
    for (int i = 0; i < 2000; ++i)
      index += "{\"id\":\"filler-" + std::to_string(i) + "\",\"thread_name\":\"f\"}\n";
    home.write("session_index.jsonl", index);
    TrovaneSession big = small_session();
    big.messages[1].content = {ContentBlock::Text{std::string(200'000, 'x')}};
    const StoreState before = state(home);
    Result<void> result;
    {
      testing::FileSizeLimit limit(64 << 10);
      if (op == "import") {
        auto id = import_session(big, "/tmp");
        result = id ? Result<void>() : fail(std::move(id.error()));
      } else if (op == "rename") {
        result = rename_session(kId, "New name");
      } else {
        result = remove_session(kId);
      }
    }
    ASSERT_FALSE(result.has_value()) << op;
    EXPECT_TRUE(state(home) == before) << op;
  }
}

// The agent appends to the index (open, append, close) at any moment of a rewrite:
// each of its lines stays in the index once, whether the change is kept or taken back.
TEST(CodexChange, LinesTheAgentAppendsDuringARewriteAreKept) {
  const auto agent_line = [](int n) { return "{\"id\":\"agent-" + std::to_string(n) + "\"}\n"; };
  struct Case {
    const char* name;
    bool while_written, last_moment, to_new_file, from_old_writer;
  };
  const Case cases[] = {
      {"while the new index is written", true, false, false, false},
      {"after every check, right before the rename", false, true, false, false},
      {"a late line to the old index and the next to the new", false, true, true, false},
      {"from a writer that opened the old index before the rename", false, false, false, true},
      {"at every moment", true, true, true, true},
  };
  for (const Case& c : cases) {
    for (const bool removing : {false, true}) {
      for (const bool commit_fails : {false, true}) {
        const std::string name =
            std::string(c.name) + (removing ? ", remove" : ", rename") + (commit_fails ? ", taken back" : "");
        CodexHome home;
        fill_store(home);
        const StoreState before = state(home);
        int appended = 0;
        int old_writer = -1;
        const auto append = [&] { std::ofstream(home.index(), std::ios::app) << agent_line(++appended); };
        ChangeHooks hooks;
        hooks.before_index_replace = [&] {
          if (c.while_written) append();
        };
        hooks.index_last_moment = [&] {
          if (c.last_moment) append();
          if (c.from_old_writer) old_writer = ::open(home.index().c_str(), O_WRONLY | O_APPEND);
        };
        hooks.index_after_rename = [&] {
          if (c.to_new_file) append();
          if (old_writer >= 0) {
            const std::string line = agent_line(++appended);
            EXPECT_EQ(::write(old_writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            ::close(old_writer);
            old_writer = -1;
          }
        };
        if (commit_fails) {
          hooks.before_step = [](std::string_view step) -> Result<void> {
            if (step == kStepCommit) return fail("commit refused");
            return {};
          };
        }
        auto result = removing ? remove_session(kId, hooks) : rename_session(kId, "New name", hooks);
        ASSERT_EQ(result.has_value(), !commit_fails) << name;
        const std::string index = read_file(home.index());
        ASSERT_GT(appended, 0) << name;
        for (int n = 1; n <= appended; ++n) {
          const std::string line = agent_line(n);
          const std::size_t at = index.find(line);
          EXPECT_NE(at, std::string::npos) << name << ": line " << n << " lost\n" << index;
          EXPECT_EQ(index.find(line, at + 1), std::string::npos) << name << ": line " << n << " twice\n" << index;
        }
        if (commit_fails) {
          // The store as it was, but for the agent's own lines at the end of the index.
          StoreState after = state(home);
          const std::string& was = before.files.at(".codex/session_index.jsonl");
          EXPECT_EQ(after.files[".codex/session_index.jsonl"].substr(0, was.size()), was) << name;
          after.files[".codex/session_index.jsonl"] = was;
          EXPECT_TRUE(after == before) << name;
        } else {
          EXPECT_EQ(index.find("Say hello"), std::string::npos) << name << "\n" << index;
        }
      }
    }
  }
}

// An index replaced by another program while a rewrite runs is read again; one that is
// replaced every time makes the rewrite give up, and the whole change with it.
TEST(CodexChange, AnIndexReplacedMeanwhileIsReadAgain) {
  for (const int replacements : {1, kIndexRetries + 1}) {
    for (const bool removing : {false, true}) {
      CodexHome home;
      fill_store(home);
      const StoreState before = state(home);
      int round = 0;
      ChangeHooks hooks;
      hooks.before_index_replace = [&] {
        if (round >= replacements) return;
        ++round;
        const fs::path other = home.index().parent_path() / "other";
        std::ofstream(other) << read_file(home.index()) << "{\"id\":\"agent-" << round << "\"}\n";
        fs::rename(other, home.index());
      };
      auto result = removing ? remove_session(kId, hooks) : rename_session(kId, "New name", hooks);
      const std::string index = read_file(home.index());
      if (replacements <= kIndexRetries) {
        ASSERT_TRUE(result.has_value()) << result.error().render();
        EXPECT_NE(index.find("{\"id\":\"agent-1\"}\n"), std::string::npos) << index;
        EXPECT_EQ(index.find("Say hello"), std::string::npos) << index;
        continue;
      }
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().render(),
                "The Codex session index kept changing while it was rewritten; it was left as it is: " +
                    home.index().string());
      // Only the other program's lines came, and the rest of the change was taken back.
      StoreState expected = before;
      for (int i = 1; i <= round; ++i) {
        expected.files[".codex/session_index.jsonl"] += "{\"id\":\"agent-" + std::to_string(i) + "\"}\n";
      }
      EXPECT_TRUE(state(home) == expected) << (removing ? "remove" : "rename");
    }
  }
}

}  // namespace
}  // namespace trovane::codex
