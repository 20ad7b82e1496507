/*
 * Runs the import against a real SQLite file in a temporary HOME, then checks the stored rows by
 * SQL and the session as read_session returns it. A test sets up the home, usually a database in
 * it, and a FakeGit before it calls import_session, because the import looks up both through the
 * environment. Hooks with a fixed clock, counted ids and a fixed slug make the rows predictable
 * enough to compare as exact text. Triggers in the database stand in for writes that fail or get
 * lost.
 */
#include "providers/opencode/writing.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/reader.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/reading.hpp"
#include "providers/opencode/test_support.hpp"

namespace trovane::opencode {
namespace {

using testing::Db;
using testing::FakeGit;
using testing::OpenCodeHome;

// The first clock reading, which becomes the session row's time. The project row takes the second
// reading, 1700000000500, so a mix-up of the two would show.
constexpr std::int64_t kStart = 1700000000000;
// sha1("git-remote:example.invalid/demo/proj")
constexpr const char* kDemoId = "e6f32182d903899321dcee6226e1feffdd6b53ef";

// Keys are the git arguments left after "-C DIR"; a question not listed here fails with exit code
// 1. The scheme and the ".git" ending of the URL do not appear in the text hashed for kDemoId.
const std::map<std::string, std::string> kRepo = {
    {"rev-parse --show-toplevel", "/work/proj\n"},
    {"remote get-url origin", "https://example.invalid/demo/proj.git\n"}};

// A fixed clock (the start, then half a second later for the project row), counting
// ids and a fixed slug; the project comes from git as in the product.
ImportHooks fixed_hooks(int first_id = 0) {
  // Starts one step early because the hook adds before it returns: the first call gives kStart,
  // the second kStart + 500. The state is shared through a pointer, so copies of the std::function
  // go on from the same value.
  auto clock = std::make_shared<std::int64_t>(kStart - 500);
  // One counter serves all prefixes, so the ids show the order in which they were drawn: ses_01,
  // msg_02, prt_03, msg_04. The two-digit padding keeps ORDER BY id in that order up to 99. Tests
  // that import more than once into a database pass another first_id, since ids are primary keys.
  auto count = std::make_shared<int>(first_id);
  return {[clock] { return *clock += 500; },
          [count](std::string_view prefix) { return fmt::format("{}_{:02}", prefix, ++*count); },
          [] { return std::string("swift-mountain"); }, [](const std::string& dir) { return agent_project(dir); }};
}

TrovaneMessage message(Role role, std::vector<ContentBlock> content, std::int64_t millis) {
  TrovaneMessage m;
  m.role = role;
  m.content = std::move(content);
  m.timestamp = DateTime::from_unix_millis(millis);
  return m;
}

// Four messages that become three message rows and four part rows: the Tool message gets no row of
// its own, as its result is folded into the part of call_1. Passing std::nullopt as the title
// brings out the importer's default title.
TrovaneSession sample(std::optional<std::string> title = "Fix the parser") {
  TrovaneSession s;
  s.session.id = "source";
  s.session.title = std::move(title);
  s.messages = {
      message(Role::User, {ContentBlock::Text{"list files"}}, 1600000000000),
      message(Role::Assistant,
              {ContentBlock::Text{"Listing."},
               ContentBlock::ToolUse{"call_1", "bash", json::parse(R"({"command":"ls"})").value()}},
              1600000001000),
      message(Role::Tool, {ContentBlock::ToolResult{"call_1", "a.txt\n", std::nullopt}}, 1600000002000),
      message(Role::Assistant, {ContentBlock::Text{"One file."}}, 1600000003000),
  };
  return s;
}

TEST(OpenCodeImport, WithoutADatabaseNothingIsWrittenAndGitIsNotAsked) {
  OpenCodeHome home;
  FakeGit git(kRepo);
  Result<std::string> id = import_session(sample(), home.path(), fixed_hooks());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().render(),
            "Failed to write to OpenCode SQLite database: OpenCode database does not exist: " +
                home.db_path().string() + ". Please launch OpenCode once to initialize storage before importing.");
  // Not even the data folder may appear, since a database made here would lack the agent's tables.
  EXPECT_FALSE(fs::exists(home.data()));
  // The log is made by the first git call, so a missing file, read as empty text, means that git
  // never ran.
  EXPECT_EQ(git.calls(), "");
}

TEST(OpenCodeImport, GoldenRowsAndFilesInTheAgentsSchema) {
  OpenCodeHome home;
  // The recorded rows are loaded too, so the queries below pick out the imported rows by id.
  home.make_db(testing::agent_schema(), true);
  FakeGit git(kRepo);
  const fs::path dir = home.path() / "proj" / "sub";
  Result<std::string> id = import_session(sample(), dir, fixed_hooks());
  ASSERT_TRUE(id) << id.error().render();
  EXPECT_EQ(*id, "ses_01");
  const std::string d = dir.string();

  Db db(home.db_path());
  EXPECT_EQ(
      db.one("SELECT id, worktree, vcs, name, time_created, time_updated, sandboxes FROM project WHERE id = '" +
             std::string(kDemoId) + "'"),
      std::string(kDemoId) + "|/work/proj|git|proj|1700000000500|1700000000500|[]");
  // Times are bound as text, and the INTEGER affinity of the column turns the digits into a
  // number; typeof proves that this happened.
  EXPECT_EQ(db.one("SELECT id, project_id, slug, directory, title, version, time_created, typeof(time_created), "
                   "time_updated, parent_id FROM session WHERE id = 'ses_01'"),
            "ses_01|" + std::string(kDemoId) + "|swift-mountain|" + d + "|Fix the parser|1.3.17|" +
                "1700000000000|integer|1700000000000|NULL");
  const std::string tokens = R"("tokens":{"cache":{"read":0,"write":0},"input":0,"output":0,"reasoning":0})";
  const std::string model =
      R"("model":{"modelID":"gpt-5.3-codex","providerID":"openai"},"modelID":"gpt-5.3-codex")";
  const std::string path = R"("path":{"cwd":")" + d + R"(","root":")" + d + R"("})";
  // Row times come from the source messages, not from the import's clock. The ids jump from msg_04
  // to msg_07 because prt_05 and prt_06 were drawn between them, and both assistant rows name
  // msg_02, the user message, as parent. The data is compared as text, so the order of its keys
  // counts too.
  EXPECT_EQ(
      db.rows("SELECT id, session_id, time_created, time_updated, typeof(time_updated), data FROM message "
              "WHERE session_id = 'ses_01' ORDER BY id"),
      (std::vector<std::string>{
          R"(msg_02|ses_01|1600000000000|1600000000000|integer|{"agent":"build","mode":"build",)" + model +
              R"(,"providerID":"openai","role":"user","time":{"created":1600000000000},)" + tokens + "}",
          R"(msg_04|ses_01|1600000001000|1600000001000|integer|{"agent":"build","cost":0,"finish":"stop","mode":"build",)" +
              model + R"(,"parentID":"msg_02",)" + path +
              R"(,"providerID":"openai","role":"assistant","time":{"created":1600000001000},)" + tokens + "}",
          R"(msg_07|ses_01|1600000003000|1600000003000|integer|{"agent":"build","cost":0,"finish":"stop","mode":"build",)" +
              model + R"(,"parentID":"msg_02",)" + path +
              R"(,"providerID":"openai","role":"assistant","time":{"created":1600000003000},)" + tokens + "}",
      }));
  // A part is stamped one millisecond after its message, so 1600000001000 gives 1600000001001. The
  // tool part ends at 1600000002000, the time of the Tool message whose output it holds.
  EXPECT_EQ(
      db.rows("SELECT id, message_id, session_id, time_created, time_updated, data FROM part "
              "WHERE session_id = 'ses_01' ORDER BY id"),
      (std::vector<std::string>{
          R"(prt_03|msg_02|ses_01|1600000000001|1600000000001|{"text":"list files","type":"text"})",
          R"(prt_05|msg_04|ses_01|1600000001001|1600000001001|{"text":"Listing.","type":"text"})",
          R"(prt_06|msg_04|ses_01|1600000001001|1600000001001|{"callID":"call_1","state":{"input":{"command":"ls"},)"
          R"("metadata":{},"output":"a.txt\n","status":"completed","time":{"end":1600000002000,"start":1600000001001},)"
          R"("title":"bash"},"tool":"bash","type":"tool"})",
          R"(prt_08|msg_07|ses_01|1600000003001|1600000003001|{"text":"One file.","type":"text"})",
      }));

  // The agent reads sessions only from its database; no storage files are written.
  EXPECT_FALSE(fs::exists(home.storage()));
  EXPECT_EQ(git.calls(), "rev-parse --show-toplevel\nremote get-url origin\n");

  // Read back: every text, and the tool call with its result on its assistant message.
  Result<TrovaneSession> back = read_session("ses_01");
  ASSERT_TRUE(back) << back.error().render();
  ASSERT_EQ(back->messages.size(), 3u);
  EXPECT_EQ(back->messages[1].role, Role::Assistant);
  // The result went in without an error flag (std::nullopt) and comes back as false, read from the
  // status "completed".
  EXPECT_EQ(back->messages[1].content,
            (std::vector<ContentBlock>{
                ContentBlock::Text{"Listing."},
                ContentBlock::ToolUse{"call_1", "bash", json::parse(R"({"command":"ls"})").value()},
                ContentBlock::ToolResult{"call_1", "a.txt\n", false}}));
  EXPECT_EQ(back->session.title, "Fix the parser");
  EXPECT_EQ(back->session.project_dir, d);
}

// The role and blocks of every message, which a round trip must keep.
std::vector<std::pair<Role, std::vector<ContentBlock>>> conversation(const TrovaneSession& s) {
  // Ids, times and the title are left out, because an import draws new ids and the comparison is
  // about content alone.
  std::vector<std::pair<Role, std::vector<ContentBlock>>> out;
  for (const TrovaneMessage& m : s.messages) out.emplace_back(m.role, m.content);
  return out;
}

// The agent's recorded session with tool calls, plus a failed call, a result stored on a
// user message and one on an assistant message without a call: read, written back as a
// new session and read again, every message keeps its blocks, and no call is invented.
TEST(OpenCodeImport, ARoundTripOfASessionWithToolCallsReadsBackTheSameBlocks) {
  OpenCodeHome home;
  home.make_db(testing::agent_schema(), true);
  Db db(home.db_path());
  const std::string sid = "ses_d655b3a63ffeTnwSHvIVt4j3PL";
  // The added rows cover three kinds of tool part. A part whose tool is "unknown" with empty input
  // stands for a result without a call and must read as a ToolResult alone; call_2 must give both
  // a ToolUse and a ToolResult, with the text under "error" as its output.
  db.exec("INSERT INTO message VALUES ('msg_u2', '" + sid + R"(', 1797890830000, 1797890830000,
             '{"role":"user","time":{"created":1797890830000}}');
           INSERT INTO message VALUES ('msg_a2', ')" +
          sid + R"(', 1797890831000, 1797890831000,
             '{"role":"assistant","parentID":"msg_u2","time":{"created":1797890831000}}');
           INSERT INTO part VALUES ('prt_u2a', 'msg_u2', ')" +
          sid + R"(', 1, 1, '{"type":"text","text":"and this:"}');
           INSERT INTO part VALUES ('prt_u2b', 'msg_u2', ')" +
          sid + R"(', 1, 1,
             '{"type":"tool","callID":"pasted","tool":"unknown","state":{"status":"completed","input":{},"output":"pasted output"}}');
           INSERT INTO part VALUES ('prt_a2a', 'msg_a2', ')" +
          sid + R"(', 2, 2,
             '{"type":"tool","callID":"call_2","tool":"read","state":{"status":"error","input":{"path":"x"},"error":"no such file"}}');
           INSERT INTO part VALUES ('prt_a2b', 'msg_a2', ')" +
          sid + R"(', 3, 3,
             '{"type":"tool","callID":"orphan","tool":"unknown","state":{"status":"completed","input":{},"output":"late"}}');
           INSERT INTO part VALUES ('prt_a2c', 'msg_a2', ')" +
          sid + R"(', 4, 4, '{"type":"text","text":"Done."}');)");
  FakeGit git({});
  Result<TrovaneSession> first = read_session(sid);
  ASSERT_TRUE(first) << first.error().render();
  using B = ContentBlock;
  // The two added messages are the last of the five, at indexes 3 and 4.
  ASSERT_EQ(first->messages.size(), 5u);
  EXPECT_EQ(first->messages[3].content,
            (std::vector<ContentBlock>{B::Text{"and this:"}, B::ToolResult{"pasted", "pasted output", false}}));
  EXPECT_EQ(first->messages[4].content,
            (std::vector<ContentBlock>{B::ToolUse{"call_2", "read", json::parse(R"({"path":"x"})").value()},
                                       B::ToolResult{"call_2", "no such file", true},
                                       B::ToolResult{"orphan", "late", false}, B::Text{"Done."}}));

  TrovaneSession current = *first;
  // The second round imports what the first one read back, and both are compared with the first
  // reading, so a small change per round cannot pass unnoticed. Ids start at 101 and 201 to keep
  // the new rows apart in the same database.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Result<std::string> id = import_session(current, home.path(), fixed_hooks(round * 100));
    ASSERT_TRUE(id) << id.error().render();
    Result<TrovaneSession> back = read_session(*id);
    ASSERT_TRUE(back) << back.error().render();
    EXPECT_EQ(conversation(*back), conversation(*first));
    current = *back;
  }
}

TEST(OpenCodeImport, ProjectRowsAreFoundByTheAgentsIdAndAddedOnce) {
  OpenCodeHome home;
  home.make_db(testing::kBareSchema);
  {
    FakeGit none({}, false);
    ASSERT_TRUE(import_session(sample(std::nullopt), home.path(), fixed_hooks()));
    // An empty title is still a title and is stored as it is; only a missing one becomes "Imported
    // session". This import also meets the "global" row left by the one before and must not add
    // another.
    ASSERT_TRUE(import_session(sample(""), home.path(), fixed_hooks(100)));
  }
  Db db(home.db_path());
  // The worktree "/" has no last path component, so the name falls back to "project".
  EXPECT_EQ(db.rows("SELECT id, worktree, vcs, name, sandboxes FROM project"),
            (std::vector<std::string>{"global|/|NULL|project|[]"}));
  EXPECT_EQ(db.rows("SELECT project_id, title FROM session ORDER BY title"),
            (std::vector<std::string>{"global|", "global|Imported session"}));

  // The recorded project of the agent is found by its id; no second row for it.
  db.exec(
      R"(INSERT INTO project VALUES ('e6f32182d903899321dcee6226e1feffdd6b53ef', '/elsewhere', 'git', NULL, 1, 1, '[]'))");
  // This repository hashes to the id inserted above although its top is /work/proj, so the
  // existing row must win and keep "/elsewhere".
  FakeGit git(kRepo);
  ASSERT_TRUE(import_session(sample(), home.path(), fixed_hooks(200)));
  EXPECT_EQ(db.one("SELECT count(*) FROM project"), "2");
  EXPECT_EQ(db.one("SELECT worktree FROM project WHERE id = 'e6f32182d903899321dcee6226e1feffdd6b53ef'"),
            "/elsewhere");
}

// The project's name is its top folder's name as git prints it, when that is UTF-8.
TEST(OpenCodeImport, TheProjectIsNamedAfterItsTopFolderWhenThatIsText) {
  struct Case {
    std::string top;
    std::string row;  // worktree|name
  };
  // C3 A9 is a valid two-byte character. FF never occurs in UTF-8, and C3 alone is a character cut
  // short; in both cases the worktree gets the replacement character EF BF BD and the name becomes
  // "project".
  const Case cases[] = {
      {"/work/proj", "/work/proj|proj"},
      {"/work/caf\xC3\xA9", "/work/caf\xC3\xA9|caf\xC3\xA9"},
      {"/work/caf\xFF", "/work/caf\xEF\xBF\xBD|project"},
      {"/work/\xC3", "/work/\xEF\xBF\xBD|project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // A new home and database for each case, so the project table holds just that case's row and
    // needs no filter.
    OpenCodeHome home;
    home.make_db(testing::kBareSchema);
    FakeGit git(
        {{"rev-parse --show-toplevel", c.top + "\n"}, {"remote get-url origin", "git@example.invalid:a/b.git"}});
    ASSERT_TRUE(import_session(sample(), home.path(), fixed_hooks()));
    Db db(home.db_path());
    EXPECT_EQ(db.rows("SELECT worktree, name FROM project"), std::vector<std::string>{c.row});
  }
}

TEST(OpenCodeImport, AFailedWriteLeavesNoSessionRowsAndNoFiles) {
  OpenCodeHome home;
  home.make_db(testing::agent_schema());
  Db db(home.db_path());
  // Parts are inserted last, so the project, session and message rows are already in the open
  // transaction when this fires. ABORT undoes only the failing statement; the other rows vanish
  // because the transaction is never committed.
  db.exec("CREATE TRIGGER no_parts BEFORE INSERT ON part BEGIN SELECT RAISE(ABORT, 'no parts today'); END");
  FakeGit git(kRepo);
  Result<std::string> id = import_session(sample(), home.path(), fixed_hooks());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().render(), "Failed to write to OpenCode SQLite database: no parts today");
  EXPECT_EQ(
      db.one(
          "SELECT (SELECT count(*) FROM session) + (SELECT count(*) FROM message) + (SELECT count(*) FROM part)"),
      "0");
  // The project row went in with them, so it is gone too.
  EXPECT_EQ(db.one("SELECT count(*) FROM project"), "0");
  EXPECT_FALSE(fs::exists(home.storage()));
}

TEST(OpenCodeImport, RowsThatDoNotReadBackFailTheCheckAfterTheCommit) {
  OpenCodeHome home;
  home.make_db(testing::agent_schema());
  Db db(home.db_path());
  // Each insert succeeds and its row is deleted at once, so no statement reports an error and only
  // the count after the commit can notice the loss.
  db.exec("CREATE TRIGGER lose_parts AFTER INSERT ON part BEGIN DELETE FROM part WHERE id = NEW.id; END");
  FakeGit git({});
  Result<std::string> id = import_session(sample(), home.path(), fixed_hooks());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().render(),
            "Failed to verify OpenCode SQLite write result: Read back 3 of 3 message rows and 0 of 4 part rows");
  // The check does not undo the commit: the session row stays although the caller got an error.
  EXPECT_EQ(db.one("SELECT count(*) FROM session"), "1");
}

TEST(OpenCodeImport, NoMessagesGiveTheSessionRowAlone) {
  OpenCodeHome home;
  home.make_db(testing::agent_schema());
  FakeGit git({});
  // With no messages the plan is empty and both insert loops are skipped; the check then compares
  // 0 with 0 and passes.
  TrovaneSession empty;
  empty.session.title = "empty";
  Result<std::string> id = import_session(empty, home.path(), fixed_hooks());
  ASSERT_TRUE(id) << id.error().render();
  Db db(home.db_path());
  EXPECT_EQ(db.one("SELECT id, project_id, title FROM session"), *id + "|global|empty");
  EXPECT_EQ(db.one("SELECT (SELECT count(*) FROM message) + (SELECT count(*) FROM part)"), "0");
  // A session without messages must read back as an empty conversation, not as an error.
  Result<TrovaneSession> back = read_session(*id);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->messages.empty());
}

}  // namespace
}  // namespace trovane::opencode
