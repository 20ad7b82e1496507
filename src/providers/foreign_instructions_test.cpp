// A session read from a real Codex rollout carries Codex's own system prompt as its first
// message. The Claude Code and OpenCode imports leave that prompt out and keep the
// conversation; the Codex import keeps it as its base instructions, unchanged.
#include <gtest/gtest.h>

#include <memory>

#include <fmt/format.h>

#include "json/reader.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/project_folder.hpp"
#include "providers/claude/store.hpp"
#include "providers/claude/write_test_support.hpp"
#include "providers/claude/writing.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/test_support.hpp"
#include "providers/codex/writing.hpp"
#include "providers/common/base_instructions.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/test_support.hpp"
#include "providers/opencode/writing.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;

// The start of the prompt, used as the search text in the written files and rows;
// codex_fixture_session checks that the fixture's prompt really begins with it.
constexpr std::string_view kCodexPrompt = "You are a coding agent running in the Codex CLI";

fs::path rollout_fixture() {
  return fs::path(TROVANE_FIXTURES_DIR) / "codex" / codex::testing::kFixtureRollout;
}

// The `base_instructions` text of the rollout's session header, decoded from the file.
std::string fixture_instructions() {
  // A rollout holds one JSON value per line, so the lines are parsed one by one until the header
  // turns up; a line that does not parse is passed over.
  std::istringstream lines(codex::testing::read_file(rollout_fixture()));
  for (std::string line; std::getline(lines, line);) {
    auto value = json::parse(line);
    if (value && (*value)["type"] == "session_meta") {
      return (*value)["payload"]["base_instructions"]["text"].get<std::string>();
    }
  }
  // Records the failure without leaving the function, which must return a string; the caller then
  // goes on with an empty one.
  ADD_FAILURE() << "no session header in the fixture";
  return {};
}

// Reads the fixture through the Codex reader and checks the session's first message before handing
// it on. ASSERT macros return void and cannot be used in a function with a result, hence the
// EXPECT checks, each followed by a plain test before the value is used.
TrovaneSession codex_fixture_session() {
  Result<TrovaneSession> session = codex::read_session(rollout_fixture().string());
  EXPECT_TRUE(session) << session.error().render();
  if (!session) return {};
  // Without the prompt in the session read, the tests below would prove nothing.
  EXPECT_FALSE(session->messages.empty());
  // front() on an empty vector is undefined, and the EXPECT above does not stop the function.
  if (!session->messages.empty()) {
    const TrovaneMessage& first = session->messages.front();
    EXPECT_TRUE(is_agent_base_instructions(first));
    EXPECT_EQ(first.content.at(0).as<ContentBlock::Text>()->text, fixture_instructions());
    EXPECT_TRUE(first.content.at(0).as<ContentBlock::Text>()->text.starts_with(kCodexPrompt));
  }
  return *std::move(session);
}

// "role:text" for each text and thinking block of the user and assistant messages, in order.
std::vector<std::string> conversation(const TrovaneSession& session) {
  // System, developer and tool messages are left out, so the prompt in the source does not make it
  // differ from a session read back without it. Tool calls and results inside the kept messages
  // are not compared either.
  std::vector<std::string> out;
  for (const TrovaneMessage& message : session.messages) {
    if (message.role != Role::User && message.role != Role::Assistant) continue;
    const std::string role = message.role == Role::User ? "user" : "assistant";
    for (const ContentBlock& block : message.content) {
      if (const auto* text = block.as<ContentBlock::Text>()) out.push_back(role + ":" + text->text);
      if (const auto* thinking = block.as<ContentBlock::Thinking>()) {
        out.push_back(role + ":" + thinking->thinking);
      }
    }
  }
  return out;
}

// Replaces the importer's varying inputs with repeatable ones. The generator sits behind a
// shared_ptr, so copies of the hook go on with one sequence instead of each starting anew.
claude::ImportHooks claude_hooks() {
  auto uuids = std::make_shared<claude::testing::CountingUuids>();
  return {[uuids] { return (*uuids)(); }, [](const std::string&) { return std::optional<std::string>("main"); }};
}

opencode::ImportHooks opencode_hooks() {
  auto count = std::make_shared<int>(0);
  // The time is fixed, and one counter serves all prefixes. Its number is padded to two digits, so
  // ids with the same prefix sort as text in the order they were made, up to 99; without the
  // padding "_10" would sort before "_2".
  return {[] { return std::int64_t{1700000000000}; },
          [count](std::string_view prefix) { return fmt::format("{}_{:02}", prefix, ++*count); },
          [] { return std::string("calm-river"); },
          [](const std::string&) {
            // The same project is given for any folder, so the result does not depend on the
            // directory the test runs in.
            return opencode::AgentProject{"global", "/", false};
          }};
}

// Writes the session into a Claude Code store below `home`; gives the file's path.
fs::path claude_import(const TrovaneSession& session, const fs::path& home) {
  // Checks the import itself, so callers only need to look at the path: it is empty on failure,
  // which they assert against before they read the file.
  Result<std::string> id = claude::import_session(session, home / "proj", claude_hooks());
  EXPECT_TRUE(id) << id.error().render();
  if (!id) return {};
  // The folder name is derived from the same project path that was given to the import; with
  // another path the file would be sought in the wrong folder.
  return claude::projects_dir() / claude::project_folder_name((home / "proj").string()) / (*id + ".jsonl");
}

// Looks at the import from two sides: the raw file must not contain the prompt, and the session
// read back from it must hold the source's conversation.
TEST(ForeignBaseInstructions, ClaudeCodeFileHasNoCodexPromptAndTheWholeConversationInOrder) {
  const TrovaneSession source = codex_fixture_session();
  claude::testing::ScratchHome home;
  const fs::path file = claude_import(source, home.path());
  ASSERT_FALSE(file.empty());

  // The raw text is searched rather than the parsed messages, so the prompt would also be found in
  // a title or any other field.
  const std::string text = claude::testing::read_file(file);
  EXPECT_EQ(text.find(kCodexPrompt), std::string::npos);
  // Nor any other piece of the prompt: its second line stands nowhere either.
  const std::string instructions = fixture_instructions();
  // Takes up to 60 characters from just after the first line break, a part of the prompt that does
  // not overlap its first line.
  const std::string later_line = instructions.substr(instructions.find('\n') + 1, 60);
  // A very short piece could occur in the file by chance and would make the search below
  // meaningless.
  ASSERT_GT(later_line.size(), 20u);
  EXPECT_EQ(text.find(later_line), std::string::npos) << later_line;

  Result<TrovaneSession> back = claude::read_session(file.string());
  ASSERT_TRUE(back) << back.error().render();
  // Two empty lists would compare equal, so the source must be shown to have a conversation first.
  ASSERT_FALSE(conversation(source).empty());
  EXPECT_EQ(conversation(*back), conversation(source));
  // The title is the first user text, never the prompt that was left out.
  EXPECT_EQ(back->session.title, "Say hello and run echo (tui-19b516)");
}

TEST(ForeignBaseInstructions, OpenCodeRowsHaveNoCodexPromptAndTheWholeConversationInOrder) {
  const TrovaneSession source = codex_fixture_session();
  opencode::testing::OpenCodeHome home;
  // The tables have to exist before the import writes its rows, so the database is made here
  // first.
  home.make_db(opencode::testing::agent_schema());
  Result<std::string> id = opencode::import_session(source, home.path() / "proj", opencode_hooks());
  ASSERT_TRUE(id) << id.error().render();

  opencode::testing::Db db(home.db_path());
  // One query gathers the three places where the prompt could end up: the message data, the part
  // data and the session title. UNION ALL keeps repeated rows, so each stored value is looked at.
  const std::vector<std::string> rows =
      db.rows("SELECT data FROM message UNION ALL SELECT data FROM part UNION ALL SELECT title FROM session");
  // With no rows the loop below would pass without having checked anything.
  ASSERT_FALSE(rows.empty());
  for (const std::string& row : rows) EXPECT_EQ(row.find(kCodexPrompt), std::string::npos) << row.substr(0, 200);
  // Only the conversation's own messages: no user message is left for the prompt.
  const std::size_t kept = source.messages.size() - 1;
  // The source has one message more, the prompt. An empty message left in its place would contain
  // none of its text and pass the search above, but it would raise this count.
  EXPECT_EQ(db.one("SELECT count(*) FROM message"), std::to_string(kept));

  // Reads by the id the import returned, so the id must also be one that the OpenCode reader can
  // find.
  Result<TrovaneSession> back = opencode::read_session(*id);
  ASSERT_TRUE(back) << back.error().render();
  ASSERT_FALSE(conversation(source).empty());
  EXPECT_EQ(conversation(*back), conversation(source));
}

// The opposite case to the two tests above: going back into Codex, the prompt is kept, but in the
// session header.
TEST(ForeignBaseInstructions, CodexImportKeepsThePromptByteForByteAsItsBaseInstructions) {
  const TrovaneSession source = codex_fixture_session();
  codex::testing::CodexHome home;
  auto uuids = std::make_shared<int>(0);
  // All outside input is fixed: the clock, the ids, which count up in eight hex digits, and the
  // answer to every command, so that no real process is started. The clock value also decides the
  // day folder and the time in the rollout's file name, so changing it means changing both in the
  // path below.
  codex::ImportHooks hooks{[] {
                             return DateTime{1773480413, 0};
                           },
                           [uuids] { return fmt::format("{:08x}-0000-4000-8000-000000000000", ++*uuids); },
                           [](const std::vector<std::string>&) -> Result<platform::ProcessOutput> {
                             return platform::ProcessOutput{"", 128};
                           }};
  Result<std::string> id = codex::import_session(source, home.path() / "proj", hooks);
  ASSERT_TRUE(id) << id.error().render();

  const fs::path rollout =
      home.codex() / "sessions/2026/03/14" / ("rollout-2026-03-14T09-26-53-" + *id + ".jsonl");
  const std::string text = codex::testing::read_file(rollout);
  // The header is the first line of the rollout, so only the text up to the first line break is
  // parsed.
  auto header = json::parse(text.substr(0, text.find('\n')));
  ASSERT_TRUE(header) << text.substr(0, 200);
  EXPECT_EQ((*header)["type"], "session_meta");
  // Both sides are decoded strings, so a different JSON escaping in the file does not matter. This
  // also shows that the prompt is present, which the comparison of find and rfind below needs:
  // without any occurrence both give npos and would agree as well.
  EXPECT_EQ((*header)["payload"]["base_instructions"]["text"].get<std::string>(), fixture_instructions());
  // It is the session's instructions, not a turn: it stands in the file once.
  EXPECT_EQ(text.find(kCodexPrompt), text.rfind(kCodexPrompt));
}

// Builds a message with one text block. A null `extra` leaves the metadata out altogether, which
// is a different case from metadata whose extras lack the mark; the predicate has a separate test
// for each.
TrovaneMessage with_extra(Role role, std::string text, json::Value extra) {
  TrovaneMessage m;
  m.role = role;
  m.content = {ContentBlock::Text{std::move(text)}};
  m.timestamp = DateTime{1773480413, 0};
  if (!extra.is_null()) {
    MessageMetadata metadata;
    metadata.extra = std::move(extra);
    m.metadata = std::move(metadata);
  }
  return m;
}

// Messages that merely look like the prompt are written as any other message: as user
// text in Claude Code and as a user message of their own in OpenCode.
TEST(ForeignBaseInstructions, OtherMessagesAreWrittenAsBefore) {
  // `left_out` is the expected answer of the predicate and also decides what both stores should
  // contain.
  struct Case {
    const char* what;
    TrovaneMessage message;
    bool left_out;
  };
  const std::vector<Case> cases = {
      {"system message without metadata", with_extra(Role::System, "plain system", nullptr), false},
      {"system message with another type", with_extra(Role::System, "other type", {{"type", "note"}}), false},
      {"system message whose type is no text", with_extra(Role::System, "number type", {{"type", 1}}), false},
      {"system message with other extras",
       with_extra(Role::System, "other extra", {{"kind", "base_instructions"}}), false},
      {"user message marked as the prompt", with_extra(Role::User, "marked user", {{"type", "base_instructions"}}),
       false},
      {"developer message marked as the prompt",
       with_extra(Role::Developer, "marked developer", {{"type", "base_instructions"}}), false},
      {"the prompt itself", with_extra(Role::System, "the prompt", {{"type", "base_instructions"}}), true},
  };
  // Each case goes through the predicate and then through both imports, so a writer that disagreed
  // with the predicate would be noticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_agent_base_instructions(c.message), c.left_out);
    const std::string text = c.message.content.front().as<ContentBlock::Text>()->text;
    TrovaneSession session;
    session.session.id = "s";
    // The second message is never left out, so the session still has something to write when the
    // first one is dropped.
    session.messages = {c.message, with_extra(Role::User, "question", nullptr)};

    // The homes are made inside the loop, so files and rows of one case cannot be counted in the
    // next.
    claude::testing::ScratchHome claude_home;
    const fs::path file = claude_import(session, claude_home.path());
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> lines = claude::testing::split_lines(claude::testing::read_file(file));
    // Permission mode, title, the messages written, and the title again at the end.
    ASSERT_EQ(lines.size(), c.left_out ? 4u : 5u);
    auto first = json::parse(lines[2]);
    ASSERT_TRUE(first);
    // The type is "user" in every case, also for the system and developer messages that are kept.
    EXPECT_EQ((*first)["type"], "user");
    EXPECT_EQ((*first)["message"]["content"], c.left_out ? "question" : text);
    // The first message written starts the chain. When the prompt is dropped, "question" must take
    // that place and not point to a parent that is not in the file.
    EXPECT_EQ((*first)["parentUuid"], nullptr);

    opencode::testing::OpenCodeHome opencode_home;
    opencode_home.make_db(opencode::testing::agent_schema());
    Result<std::string> id = opencode::import_session(session, opencode_home.path() / "proj", opencode_hooks());
    ASSERT_TRUE(id) << id.error().render();
    opencode::testing::Db db(opencode_home.db_path());
    const std::vector<std::string> expected = c.left_out
                                                  ? std::vector<std::string>{"user:question"}
                                                  : std::vector<std::string>{"user:" + text, "user:question"};
    // Gives one "role:text" row for each part. Comparing the complete list catches a missing
    // message, an extra one and a wrong order; sorting by id gives the writing order because the
    // counter in opencode_hooks rises with a fixed width.
    EXPECT_EQ(db.rows("SELECT json_extract(m.data, '$.role') || ':' || json_extract(p.data, '$.text') "
                      "FROM message m JOIN part p ON p.message_id = m.id ORDER BY m.id"),
              expected);
  }
}

}  // namespace
}  // namespace trovane
