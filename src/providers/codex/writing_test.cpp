// Import into a temporary store with a fixed clock, fixed ids and a fixed git: every
// line of the rollout file against a golden file, the index line and the thread row.
#include "providers/codex/writing.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "providers/codex/codex_provider.hpp"
#include "providers/codex/reading.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/test_support.hpp"
#include "providers/codex/turns.hpp"

namespace trovane::codex {
namespace {

namespace fs = std::filesystem;

using testing::CodexHome;
using testing::make_db;
using testing::query;
using testing::read_file;

// The first id that Fixed draws. import_session draws the session id before anything else, so the
// session gets number 1 and the turns get the numbers after it.
constexpr const char* kSessionId = "00000001-0000-4000-8000-000000000000";
// The 120 ms show which texts keep the fraction: the rollout's name stops at 09-26-53, while the
// index line has 09:26:53.120 and the row's created_at_ms is 1773480413120.
const DateTime kMoment{1773480413, 120'000'000};  // 2026-03-14T09:26:53.120Z

// The fixed id has no effect on the turns: write_turn reads a message's role, content and
// timestamp but not its id.
TrovaneMessage message(Role role, std::vector<ContentBlock> content, std::int64_t seconds,
                       std::uint32_t nanos = 0) {
  TrovaneMessage m;
  m.id = "ignored";
  m.role = role;
  m.content = std::move(content);
  m.timestamp = DateTime{seconds, nanos};
  return m;
}

// Every kind of message and block the turns treat differently.
TrovaneSession full_session() {
  TrovaneSession s;
  // This is 1613 seconds (26 min 53 s) before kMoment, so a line stamped with a message's time
  // can't be mistaken for one stamped with the import moment.
  const std::int64_t t = 1773478800;  // 2026-03-14T09:00:00Z
  // The two user messages open the two turns, and the system messages join neither. The
  // nanoseconds 999'000'000, 5'000 and 1 need 3, 6 and 9 fraction digits, one case of each width.
  // The closing assistant message holds only an image, so it has no item and write_turn skips its
  // lines, yet its timestamp still ends the turn.
  s.messages = {
      message(Role::System, {ContentBlock::Text{"Be brief."}}, t - 10),
      message(Role::User, {ContentBlock::Text{"Hello \"quoted\"\n\x01 é"}}, t, 999'000'000),
      message(Role::Assistant,
              {ContentBlock::Text{"B"}, ContentBlock::ToolUse{"I1", "shell", json::Value{{"b", 1}, {"a", 2}}},
               ContentBlock::ToolResult{"I1", "kept as its own message", std::nullopt}},
              t + 1),
      message(Role::Tool, {ContentBlock::Text{"T"}, ContentBlock::ToolResult{"I1", "R", true}}, t + 2, 5'000),
      message(Role::System, {ContentBlock::Text{"Second system"}}, t + 3),
      message(Role::User,
              {ContentBlock::Text{"X"}, ContentBlock::Image{"image/png", "AAAA"}, ContentBlock::Text{"Y"}},
              t + 60),
      message(Role::Assistant,
              {ContentBlock::Thinking{"th", "sig"}, ContentBlock::ToolUse{"I2", "noinput", std::nullopt}}, t + 61),
      message(Role::Developer, {ContentBlock::Text{"dev note"}}, t + 62),
      message(Role::Assistant, {ContentBlock::Image{"image/png", "AAAA"}}, t + 63, 1),
  };
  return s;
}

// Stands in for the clock, the id source and git. The hooks capture `this`, so the object must
// outlive each import that uses them. The id counter runs on across imports made with one object,
// and a new object starts again at kSessionId.
class Fixed {
 public:
  // With git_installed false the program cannot start, which is an error result; with repo false
  // it starts but exits with 128. The import handles the two cases in different places.
  ImportHooks hooks(bool git_installed = true, bool repo = true) {
    return ImportHooks{
        [] { return kMoment; }, [this] { return fmt::format("{:08x}-0000-4000-8000-000000000000", ++uuids_); },
        [this, git_installed, repo](const std::vector<std::string>& args) -> Result<platform::ProcessOutput> {
          // Recorded before the answer is chosen, so a git that cannot start still counts as a
          // call.
          git_calls.push_back(args);
          if (!git_installed) return fail("Failed to start git: No such file or directory (os error 2)");
          if (!repo) return platform::ProcessOutput{"", 128};
          // Both commands end in HEAD, so the length tells them apart: the branch query has five
          // arguments with --abbrev-ref, the commit query four. The space and line ends around the
          // answers must be trimmed away by the import.
          return platform::ProcessOutput{args.back() == "HEAD" && args.size() == 5 ? " feature/x\n" : "abc123\n",
                                         0};
        }};
  }
  std::vector<std::vector<std::string>> git_calls;

 private:
  int uuids_ = 0;
};

// Spelled out instead of computed from kMoment, so a mistake in the import's own date arithmetic
// cannot repeat itself here. The colons of the time are dashes in the name.
fs::path expected_rollout(const CodexHome& home) {
  return home.codex() / "sessions/2026/03/14" /
         (std::string("rollout-2026-03-14T09-26-53-") + kSessionId + ".jsonl");
}

TEST(CodexImport, TheRolloutFileMatchesTheGoldenFileLineByLine) {
  CodexHome home;
  // The provider and version set here differ from the openai and 0.124.0 that other tests get from
  // a home without these settings.
  home.write("config.toml", "model_provider = \"azure\"\n");
  home.write("version.json", "{\"latest_version\":\"0.200.1\"}");
  // The space checks that the directory stays one argument for git and one unbroken text in the
  // file.
  const fs::path dir = home.path() / "project dir";
  fs::create_directories(dir);
  Fixed fixed;
  auto id = import_session(full_session(), dir, fixed.hooks());
  ASSERT_TRUE(id.has_value()) << id.error().render();
  EXPECT_EQ(*id, kSessionId);

  std::string golden = testing::fixture("golden/full-session.jsonl");
  const std::string marker = "@DIR@";
  // The golden file cannot know the temporary directory, so it holds a marker. Each search
  // restarts at the beginning and the loop ends only when no marker is left, so the directory's
  // own path must not contain "@DIR@".
  for (auto at = golden.find(marker); at != std::string::npos; at = golden.find(marker)) {
    golden.replace(at, marker.size(), dir.string());
  }
  EXPECT_EQ(read_file(expected_rollout(home)), golden);
  EXPECT_EQ(testing::file_mode(expected_rollout(home)), 0600u);
  EXPECT_EQ(testing::file_mode(expected_rollout(home).parent_path()), 0700u);
  EXPECT_EQ(read_file(home.index()), std::string("{\"id\":\"") + kSessionId +
                                         "\",\"thread_name\":\"Hello \\\"quoted\\\"\\n\\u0001 "
                                         "é\",\"updated_at\":\"2026-03-14T09:26:53.120+00:00\"}\n");
  EXPECT_EQ(testing::file_mode(home.index()), 0600u);
  // No database: two git runs and none for a thread row.
  EXPECT_EQ(fixed.git_calls,
            (std::vector<std::vector<std::string>>{{"-C", dir.string(), "rev-parse", "--abbrev-ref", "HEAD"},
                                                   {"-C", dir.string(), "rev-parse", "HEAD"}}));
  EXPECT_FALSE(fs::exists(home.db()));
  // Counts every regular file below sessions: a temporary file left beside the renamed rollout
  // would make it two.
  std::size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(home.codex() / "sessions");
       it != fs::recursive_directory_iterator(); ++it) {
    files += it->is_regular_file();
  }
  EXPECT_EQ(files, 1u);
}

TEST(CodexImport, ThreadRowInBothSchemas) {
  // The small schema has no `preview` column and the agent's has one, which decides what record()
  // puts into first_user_message.
  for (const bool agent : {false, true}) {
    CodexHome home;
    make_db(home.db(), agent ? testing::agent_schema() : testing::kSmallSchema);
    // The bare `high` is not a valid TOML string, yet the row is expected to hold it, so the
    // settings reader must go on accepting such a line.
    home.write("config.toml", "model = \"o3\"\nmodel_reasoning_effort = high\n");
    Fixed fixed;
    TrovaneSession session = full_session();
    session.session.title = "Given title";
    auto id = import_session(session, "/tmp", fixed.hooks());
    ASSERT_TRUE(id.has_value()) << id.error().render();
    // Branch and commit for the rollout header, then the branch once more for the row, because
    // here the database file exists.
    EXPECT_EQ(fixed.git_calls.size(), 3u);
    const auto rows =
        query(home.db(),
              "SELECT id, rollout_path, created_at, typeof(created_at), updated_at, source, model_provider, "
              "cwd, title, sandbox_policy, approval_mode, tokens_used, typeof(tokens_used), has_user_event, "
              "archived, cli_version, first_user_message, memory_mode, git_branch, model, reasoning_effort, "
              "created_at_ms, updated_at_ms FROM threads");
    ASSERT_EQ(rows.size(), 1u);
    // With a `preview` column the first prompt is stored, otherwise the thread name, which here is
    // the session's title.
    const std::string first_message = agent ? "Hello \"quoted\"\n\x01 é" : "Given title";
    // Columns are joined by "|". The doubled braces are fmt's escapes for single ones in the
    // sandbox policy. The times are the import moment, in seconds and as 1773480413 * 1000 + 120
    // milliseconds, not the times of the messages.
    EXPECT_EQ(
        rows[0],
        fmt::format(
            "{}|{}|1773480413|integer|1773480413|cli|openai|/tmp|Given title|"
            R"({{"type":"workspace-write","writable_roots":[],"network_access":false,"exclude_tmpdir_env_var":false,"exclude_slash_tmp":false}})"
            "|on-request|0|integer|0|0|0.124.0|{}|enabled|feature/x|o3|high|1773480413120|1773480413120",
            kSessionId, expected_rollout(home).string(), first_message));
    // Only the agent's schema is asked for these columns. `name` stays NULL, so the listing falls
    // back to `title`.
    if (agent) {
      EXPECT_EQ(query(home.db(), "SELECT preview, name IS NULL, recency_at_ms FROM threads"),
                std::vector<std::string>{"Hello \"quoted\"\n\x01 é|1|1773480413120"});
    }
    // The session shows in the listing with the directory of its row.
    auto listed = list_sessions();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].title, "Given title");
    EXPECT_EQ((*listed)[0].project_dir, "/tmp");
    EXPECT_EQ((*listed)[0].source_path, expected_rollout(home).string());
  }
}

// The agent's picker leaves out a thread whose preview is empty: an empty first prompt
// gives the preview the thread name, as no prompt at all does.
TEST(CodexImport, AnEmptyFirstPromptPreviewsAsTheThreadName) {
  struct Case {
    std::optional<std::string> title;
    std::vector<ContentBlock> first_user;
    std::string want;  // preview and first_user_message
  };
  // In the first case the empty block is itself the first prompt: "later" is not looked at, and
  // the title takes over. An image gives no prompt at all, so the title is used, or without one
  // kDefaultThreadName. In the last case a real prompt wins over the title.
  const std::vector<Case> cases = {
      {"Given title", {ContentBlock::Text{""}, ContentBlock::Text{"later"}}, "Given title"},
      {"Given title", {ContentBlock::Image{"image/png", "AAAA"}}, "Given title"},
      {std::nullopt, {ContentBlock::Image{"image/png", "AAAA"}}, "Imported session"},
      {"Given title", {ContentBlock::Text{"typed"}}, "typed"},
  };
  for (const Case& c : cases) {
    CodexHome home;
    make_db(home.db(), testing::agent_schema());
    Fixed fixed;
    TrovaneSession session;
    session.session.title = c.title;
    session.messages = {message(Role::User, c.first_user, 1773478800)};
    ASSERT_TRUE(import_session(session, "/tmp", fixed.hooks()).has_value());
    EXPECT_EQ(query(home.db(), "SELECT preview, first_user_message FROM threads"),
              std::vector<std::string>{c.want + "|" + c.want})
        << c.want;
  }
}

TEST(CodexImport, AnExistingRowOnlyMovesItsUpdateTimes) {
  CodexHome home;
  make_db(home.db(), testing::kSmallSchema);
  Fixed fixed;
  ASSERT_TRUE(import_session(full_session(), "/tmp", fixed.hooks()).has_value());
  // make_db serves here to run SQL on the existing database. Both imports happen at kMoment, so
  // without setting the times to 1 the test could not see that the second import moved them; the
  // changed title shows that it is left alone.
  make_db(home.db(), "UPDATE threads SET title = 'kept', updated_at = 1, updated_at_ms = 1;");
  Fixed again;  // draws the same session id
  // The other directory must not reach the row: the expected cwd is still /tmp.
  ASSERT_TRUE(import_session(full_session(), "/other", again.hooks()).has_value());
  EXPECT_EQ(query(home.db(), "SELECT title, cwd, updated_at, updated_at_ms FROM threads"),
            std::vector<std::string>{"kept|/tmp|1773480413|1773480413120"});
}

TEST(CodexImport, ThreadNameAndBaseInstructions) {
  struct Case {
    std::optional<std::string> title;
    std::vector<TrovaneMessage> messages;
    std::string thread_name;
    std::string instructions;
  };
  // An empty title counts as given and stays empty; only an absent one falls back to the prompt.
  // The prompt keeps its leading spaces, and its literal backslash is doubled by JSON escaping.
  // Only the first user message is asked for a prompt, so "later" is not used, and likewise only
  // the first system message for instructions, so "S2" behind an image gives null. A session
  // without messages can still be imported.
  const std::vector<Case> cases = {
      {"", {message(Role::User, {ContentBlock::Text{"hi"}}, 0)}, "", "null"},
      {std::nullopt, {message(Role::User, {ContentBlock::Text{"  Hi\\n"}}, 0)}, "  Hi\\\\n", "null"},
      {std::nullopt,
       {message(Role::User, {ContentBlock::ToolResult{"x", "r", std::nullopt}}, 0),
        message(Role::User, {ContentBlock::Text{"later"}}, 1)},
       "Imported session",
       "null"},
      {std::nullopt, {}, "Imported session", "null"},
      {std::nullopt,
       {message(Role::System, {ContentBlock::Image{"a", "b"}}, 0),
        message(Role::System, {ContentBlock::Text{"S2"}}, 0)},
       "Imported session",
       "null"},
      {std::nullopt,
       {message(Role::System, {ContentBlock::Text{"S1"}}, 0)},
       "Imported session",
       R"({"text":"S1"})"},
  };
  for (const auto& c : cases) {
    CodexHome home;
    Fixed fixed;
    TrovaneSession session;
    session.session.title = c.title;
    session.messages = c.messages;
    ASSERT_TRUE(import_session(session, "/tmp", fixed.hooks(false)).has_value());
    EXPECT_NE(read_file(home.index()).find("\"thread_name\":\"" + c.thread_name + "\""), std::string::npos)
        << read_file(home.index());
    const std::string rollout = read_file(expected_rollout(home));
    EXPECT_NE(
        rollout.find("{\"payload\":{\"base_instructions\":" + c.instructions + ",\"cli_version\":\"0.124.0\""),
        std::string::npos)
        << rollout;
    // No git program: both values empty, and the second command never ran.
    EXPECT_NE(rollout.find("\"git\":{\"branch\":\"\",\"commit_hash\":\"\"}"), std::string::npos);
    // git_info gives up after the first command that cannot start, and with no database there is
    // no third call for a row.
    EXPECT_EQ(fixed.git_calls.size(), 1u);
  }
}

TEST(CodexImport, OutsideAGitWorkTreeTheValuesAreEmptyAndTheRowSaysMain) {
  CodexHome home;
  make_db(home.db(), testing::kSmallSchema);
  Fixed fixed;
  // git starts but fails. The same failed branch query becomes an empty text in the header,
  // through git_info, and "main" in the row, through thread_git_branch.
  ASSERT_TRUE(import_session(full_session(), "/tmp", fixed.hooks(true, false)).has_value());
  EXPECT_NE(read_file(expected_rollout(home)).find("\"git\":{\"branch\":\"\",\"commit_hash\":\"\"}"),
            std::string::npos);
  EXPECT_EQ(query(home.db(), "SELECT git_branch FROM threads"), std::vector<std::string>{"main"});
}

TEST(CodexImport, AppendingKeepsACutOffLastLineApart) {
  // An index that is empty, one that ends properly, and one whose last line lacks its line end. In
  // the last case the import must add the line end first, or two objects would share a line.
  for (const std::string before : {"", "{\"id\":\"old\"}\n", "{\"id\":\"old\"}"}) {
    CodexHome home;
    home.write("session_index.jsonl", before);
    Fixed fixed;
    ASSERT_TRUE(import_session(full_session(), "/tmp", fixed.hooks()).has_value());
    const std::string index = read_file(home.index());
    // The new line begins with {"id":" which is 7 characters, so the text up to 7 before the
    // session id is all that stood in front of that line.
    EXPECT_EQ(index.substr(0, index.find(kSessionId) - 7), before.empty() ? "" : "{\"id\":\"old\"}\n") << index;
    auto listed = list_sessions();
    ASSERT_TRUE(listed.has_value());
    // The old entry has no rollout file and no row; its index line alone puts it in the listing.
    EXPECT_EQ(listed->size(), before.empty() ? 1u : 2u);
  }
}

TEST(CodexImport, FailuresLeaveNoHalfWrittenRolloutFile) {
  {
    // The thread row cannot be written: no rollout file, no index line, no folders.
    CodexHome home;
    // The table exists but lacks the columns the row needs, so BEGIN succeeds and record() fails,
    // before the rollout is renamed into place.
    make_db(home.db(), "CREATE TABLE threads (id TEXT PRIMARY KEY, cwd TEXT);");
    const auto before = home.snapshot();
    Fixed fixed;
    auto id = import_session(full_session(), "/tmp", fixed.hooks());
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().message(), "Failed to insert thread into Codex SQLite");
    // The import's message, with SQLite's own error as its cause.
    EXPECT_EQ(id.error().chain().size(), 2u);
    EXPECT_EQ(home.snapshot(), before);
  }
  {
    CodexHome home;
    // SQLite opens a file without reading its content, so the wrong content shows only at BEGIN.
    // That is why the insert message is expected and not the one about opening.
    home.write("state_5.sqlite", "this is not a database");
    Fixed fixed;
    auto id = import_session(full_session(), "/tmp", fixed.hooks());
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().message(), "Failed to insert thread into Codex SQLite");
  }
  {
    // The day folder cannot be written: nothing at all in it.
    CodexHome home;
    // The folder exists beforehand, so the import has no folders of its own to remove; without
    // write permission it cannot create even the temporary file.
    fs::create_directories(expected_rollout(home).parent_path());
    fs::permissions(expected_rollout(home).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    Fixed fixed;
    auto id = import_session(full_session(), "/tmp", fixed.hooks());
    // Restored before the checks, because a failed ASSERT leaves the test at once and the folder
    // would stay read-only.
    fs::permissions(expected_rollout(home).parent_path(), fs::perms::owner_all);
    // Permission bits do not stop root, for whom the import succeeds.
    if (::geteuid() != 0) {
      ASSERT_FALSE(id.has_value());
      EXPECT_TRUE(fs::is_empty(expected_rollout(home).parent_path()));
      EXPECT_FALSE(fs::exists(home.index()));
    }
  }
}

TEST(CodexImport, AFullDiskLeavesNoRolloutFileAndNoIndexLine) {
  CodexHome home;
  const auto before = home.snapshot();
  Fixed fixed;
  TrovaneSession session = full_session();
  // Replaces the first user message. Its text alone is 200,000 bytes against a limit of 65,536, so
  // the write fails while the file still has its temporary name and the store is not yet locked.
  session.messages[1].content = {ContentBlock::Text{std::string(200'000, 'x')}};
  Result<std::string> id;
  {
    // The limit covers the import only and ends with this block, before the results are checked.
    testing::FileSizeLimit limit(64 << 10);
    id = import_session(session, "/tmp", fixed.hooks());
  }
  ASSERT_FALSE(id.has_value());
  // Not even the date folders it made stay.
  EXPECT_EQ(home.snapshot(), before);
}

TEST(CodexImport, ImportedSessionsReadBack) {
  CodexHome home;
  Fixed fixed;
  auto id = import_session(full_session(), "/tmp", fixed.hooks());
  ASSERT_TRUE(id.has_value());
  auto session = read_session(expected_rollout(home).string());
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->session.id, kSessionId);
  EXPECT_EQ(session->session.project_dir, "/tmp");
  // Each text block is closed with "|", which shows where blocks end: "B" and the tool use return
  // as two, while "X\nY" and "T\nR" were joined into one. The image-only assistant message had no
  // item to write and does not return.
  std::vector<std::pair<Role, std::string>> got;
  for (const auto& m : session->messages) {
    std::string text;
    for (const auto& b : m.content) {
      if (const auto* t = b.as<ContentBlock::Text>()) text += t->text + "|";
    }
    got.emplace_back(m.role, text);
  }
  // The developer message is not read back; the first system message returns as the
  // base instructions; tool results come back as user text.
  EXPECT_EQ(got, (std::vector<std::pair<Role, std::string>>{
                     {Role::System, "Be brief.|"},
                     {Role::User, "Hello \"quoted\"\n\x01 é|"},
                     {Role::Assistant, "B|[Tool Use: shell (id=I1)]\nInput: {\"a\":2,\"b\":1}|"},
                     {Role::User, "[Tool Result]\nkept as its own message|"},
                     {Role::User, "[Tool Result]\nT\nR|"},
                     {Role::User, "X\nY|"},
                     {Role::Assistant, "[Thinking]\nth|[Tool Use: noinput (id=I2)]\nInput: |"},
                 }));
}

// Messages need no content here, since group_turns looks at roles alone; `shape` reduces the turns
// to their message counts.
TEST(CodexTurns, Grouping) {
  const auto roles = [](std::vector<Role> list) {
    std::vector<TrovaneMessage> out;
    for (Role r : list) out.push_back(message(r, {}, 0));
    return out;
  };
  const auto shape = [](const std::vector<Turn>& turns) {
    std::vector<std::size_t> out;
    for (const auto& t : turns) out.push_back(t.messages.size());
    return out;
  };
  using R = Role;
  // An assistant message with no turn before it opens the first turn itself, and the user message
  // then opens the second.
  EXPECT_EQ(shape(group_turns(roles({R::Assistant, R::User, R::Assistant}))), (std::vector<std::size_t>{1, 2}));
  // Both system messages are left out, which leaves user, assistant and developer in one turn.
  EXPECT_EQ(shape(group_turns(roles({R::System, R::User, R::Assistant, R::System, R::Developer}))),
            (std::vector<std::size_t>{3}));
  // No turn is made for system messages alone. A turn is created only together with its first
  // message, which write_turn relies on when it takes front() and back().
  EXPECT_EQ(shape(group_turns(roles({R::System}))), (std::vector<std::size_t>{}));
  // The second user message opens a new turn though the first got no answer; the tool message
  // joins the later one.
  EXPECT_EQ(shape(group_turns(roles({R::User, R::User, R::Tool}))), (std::vector<std::size_t>{1, 2}));
}

TEST(CodexTurns, ContentBlockItems) {
  // An input that is JSON null is present and written as "null", whereas a tool use without input
  // ends after "Input: ".
  EXPECT_EQ(content_block_to_item(ContentBlock::ToolUse{"i", "n", json::Value()}),
            (json::Value{{"text", "[Tool Use: n (id=i)]\nInput: null"}, {"type", "output_text"}}));
  EXPECT_EQ(content_block_to_item(ContentBlock::File{"p", "c"}), std::nullopt);
  // A tool result gives no item of its own; in a tool message its content is taken by
  // tool_message_texts instead.
  EXPECT_EQ(content_block_to_item(ContentBlock::ToolResult{"i", "c", std::nullopt}), std::nullopt);
}

}  // namespace
}  // namespace trovane::codex
