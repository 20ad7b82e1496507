/*
 * Checks the Claude session import and its branch lookup by what they leave on disk. The import
 * tests build a session in memory, run import_session inside a ScratchHome, then read the JSONL
 * file back as records or compare a snapshot of the folder tree. Ids come from a counter where
 * exact bytes or links matter, and from the real source where their form is tested. The branch
 * tests put their own git, or none, on PATH, which is state of the whole process and has to be
 * restored before the next test. The last tests import thousands of messages, so that the file
 * spans several blocks and can be compared with one written on a single core.
 */
#include "providers/claude/writing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/testing/in_child.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/project_folder.hpp"
#include "providers/claude/write_test_support.hpp"

namespace trovane::claude {
namespace {

using testing::CountingUuids;
using testing::read_file;
using testing::ScratchHome;
using testing::snapshot;
using testing::split_lines;

// Lower-case hexadecimal digits and dashes in the given pattern ('x' a digit, other
// characters literal): "xxxx-4xxx" and the like.
bool matches(std::string_view text, std::string_view pattern) {
  // Equal lengths are what make pattern[i] valid in the loop, and they let is_uuid_v4 read a fixed
  // position after a match.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An 'x' takes a digit or a to f, so an upper-case 'A' fails; any other pattern character has
    // to be equal, such as the '4' that marks the UUID version.
    if (pattern[i] == 'x' ? !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) : c != pattern[i]) return false;
  }
  return true;
}
// Index 19 is the first digit of the fourth group (8+1+4+1+4+1 characters come before it), where a
// version-4 UUID has 8, 9, a or b. It is read after matches has confirmed the length, so a short
// text never reaches the lookup.
bool is_uuid_v4(std::string_view text) {
  return matches(text, "xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx") &&
         std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// 2024-05-01T10:00:00Z plus some minutes.
DateTime at(int minutes, std::uint32_t nanos = 0) {
  // The whole-second part stays within an int even for the longest session here: 8999 minutes add
  // 539940 seconds. The nanoseconds are passed on unchanged, so at(9, 1) is one nanosecond past
  // 10:09:00.
  return DateTime{1714557600 + minutes * 60, nanos};
}

// Builds a message whose id, parent_id and turn_index are the same in every message. The tests
// expect drawn uuids and a chain from record to record, so an import that carried the source id or
// parent over would break those checks.
TrovaneMessage message(Role role, std::vector<ContentBlock> content, DateTime when,
                       std::optional<MessageMetadata> metadata = std::nullopt) {
  TrovaneMessage m;
  m.id = "source-id-not-used";
  m.role = role;
  m.content = std::move(content);
  m.timestamp = when;
  m.metadata = std::move(metadata);
  m.parent_id = "not-used";
  m.turn_index = 7;
  return m;
}

// Lets the message lists below mix plain text with the other block kinds in one braced list.
ContentBlock text(std::string t) {
  return ContentBlock::Text{std::move(t)};
}

// Here extra starts as an empty object, whereas in a default-made MessageMetadata it is null; the
// test of tool ids needs both forms.
MessageMetadata metadata(std::optional<std::string> model, std::optional<TokenUsage> usage,
                         json::Value extra = json::Value::object()) {
  MessageMetadata m;
  m.model = std::move(model);
  m.usage = std::move(usage);
  m.extra = std::move(extra);
  return m;
}

// Every kind of message and block the import distinguishes, in one conversation.
TrovaneSession full_session() {
  TrovaneSession s;
  s.meta.version = "1.0";
  // The new session must not take over this id, nor the project_dir below: the golden test expects
  // a drawn id, and a folder named after the target directory it passes to import_session.
  s.session.id = "source-session";
  s.session.title = "Fix the \"parser\"";
  s.session.project_dir = "/elsewhere";
  // The keys are deliberately out of byte order, at the top level and in case: sorted by byte they
  // are A, b, cmd. Input written in its given order would therefore differ from a sorted record.
  json::Value input = json::parse(R"({"b":1,"A":{"z":0,"a":1},"cmd":"ls -la"})").value();
  // Some entries are edge cases: thinking with no signature, text after a tool call, a result "t"
  // that no call asked for, fractions of a second of different lengths, and characters of two,
  // three and four UTF-8 bytes. Each of the ten messages still gives exactly one record, which
  // DrawsFreshVersion4IdsAndNeverReusesAFile counts on; a message that splits would need that
  // count changed.
  s.messages = {
      message(Role::System, {text("You are careful."), text("Be brief.")}, at(0)),
      message(Role::User, {text("Please fix\ttabs & \"quotes\""), ContentBlock::Image{"image/png", "AA=="}},
              at(1, 120000000)),
      message(Role::Assistant,
              {ContentBlock::Thinking{"Let me look.", std::string("sig-1")}, text("Running it."),
               ContentBlock::ToolUse{"toolu_abc", "Bash", input}},
              at(2, 123456000), metadata("claude-opus-4", TokenUsage{12, 34, 46})),
      message(Role::Tool, {ContentBlock::ToolResult{"toolu_abc", "file-a\nfile-b", false}}, at(3)),
      message(Role::Tool, {text("legacy output")}, at(4),
              metadata(std::nullopt, std::nullopt, json::Value{{"tool_use_id", "toolu_legacy"}})),
      message(Role::Assistant,
              {ContentBlock::Thinking{"unsigned", std::nullopt},
               ContentBlock::ToolUse{"toolu_2", "Read", std::nullopt}, text("after the call")},
              at(5)),
      message(Role::User, {ContentBlock::ToolResult{"toolu_2", "contents", true}, text("and a note")}, at(6)),
      message(Role::Developer, {ContentBlock::File{"/x.txt", std::string("c")}}, at(7)),
      message(Role::Assistant,
              {ContentBlock::Image{"image/png", "AA=="}, ContentBlock::ToolResult{"t", "x", std::nullopt}}, at(8),
              metadata(std::nullopt, TokenUsage{5, std::nullopt, std::nullopt})),
      message(Role::User, {text("h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80")}, at(9, 1)),
  };
  return s;
}

// The counter is held by reference, so it must outlive the hooks, and it runs on when the same one
// serves a second import. The branch is held by value and given for any directory; nullopt stands
// for no work tree.
ImportHooks fixed_hooks(CountingUuids& uuids, std::optional<std::string> branch = "feature/x") {
  return ImportHooks{[&uuids] { return uuids(); }, [branch](const std::string&) { return branch; }};
}

// Gives one value per line, in file order. The tests index into it: 0 is the permission mode, 1
// the title, message records start at 2, and a session with messages ends with the title again.
std::vector<json::Value> records(const std::string& file_text) {
  std::vector<json::Value> out;
  for (const std::string& line : split_lines(file_text)) out.push_back(json::parse(line).value());
  return out;
}

// With counted ids and a fixed branch the output depends on the session alone, so it can be
// compared with a stored file.
TEST(ClaudeImport, WritesTheGoldenRecordsByteForByte) {
  ScratchHome home;
  CountingUuids uuids;
  Result<std::string> id = import_session(full_session(), "/work/my.app_v2", fixed_hooks(uuids));
  ASSERT_TRUE(id) << id.error().render();
  EXPECT_EQ(*id, "00000001-0000-4000-8000-000000000000");

  // The folder name is the target path with '/', '.' and '_' each turned into '-', so
  // /work/my.app_v2 becomes -work-my-app-v2.
  const std::string written =
      read_file(home.projects() / "-work-my-app-v2" / "00000001-0000-4000-8000-000000000000.jsonl");
  const std::string golden =
      read_file(std::filesystem::path(TROVANE_FIXTURES_DIR) / "claude-write" / "full-session.jsonl");
  // Reports an empty fixture as such, before it shows up as a puzzling difference in line counts.
  ASSERT_FALSE(golden.empty());
  // JSON escapes a carriage return inside a string, so a raw one could come only from the line
  // ends.
  EXPECT_EQ(written.find('\r'), std::string::npos);
  // Line by line first, so that a difference names its record.
  const std::vector<std::string> got = split_lines(written), want = split_lines(golden);
  ASSERT_EQ(got.size(), want.size()) << written;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  // Comparing the whole text also covers what a split into lines may hide, such as the final
  // newline.
  EXPECT_EQ(written, golden);
}

// With no messages the title is written once, not repeated at the end, and falls back to "Imported
// session".
TEST(ClaudeImport, ASessionWithoutMessagesIsTwoLinesAndStillHasItsFolders) {
  ScratchHome home;
  CountingUuids uuids;
  TrovaneSession empty;
  ASSERT_TRUE(import_session(empty, "/w", fixed_hooks(uuids)));
  const std::filesystem::path project = home.projects() / "-w";
  EXPECT_EQ(
      read_file(project / "00000001-0000-4000-8000-000000000000.jsonl"),
      R"({"permissionMode":"default","sessionId":"00000001-0000-4000-8000-000000000000","type":"permission-mode"})"
      "\n"
      R"({"customTitle":"Imported session","sessionId":"00000001-0000-4000-8000-000000000000","type":"custom-title"})"
      "\n");
  // The map has to match exactly, so a leftover temporary file would fail here as much as an
  // absent side folder.
  EXPECT_EQ(snapshot(project), (std::map<std::string, std::string>{
                                   {"00000001-0000-4000-8000-000000000000", "<dir>"},
                                   {"00000001-0000-4000-8000-000000000000.jsonl",
                                    read_file(project / "00000001-0000-4000-8000-000000000000.jsonl")},
                                   {"00000001-0000-4000-8000-000000000000/subagents", "<dir>"},
                                   {"00000001-0000-4000-8000-000000000000/tool-results", "<dir>"}}));
}

// A title that is present wins, even when empty. Without one, the text of the first user message
// is taken as it stands, and if that message has no text the default is used: the later user
// message is not searched, as the last case shows.
TEST(ClaudeImport, TitleComesFromTheSessionThenTheFirstUserMessage) {
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::vector<TrovaneMessage> messages;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"present but empty title", std::string(""), {message(Role::User, {text("hi")}, at(0))}, ""},
      {"title kept untrimmed", std::string("  spaced  "), {}, "  spaced  "},
      {"first user text, untrimmed",
       std::nullopt,
       {message(Role::System, {text("sys")}, at(0)), message(Role::User, {text(" first\nline ")}, at(1))},
       " first\nline "},
      {"first user message without text",
       std::nullopt,
       {message(Role::User, {ContentBlock::Image{"image/png", "AA=="}}, at(0)),
        message(Role::User, {text("later")}, at(1))},
       "Imported session"},
  };
  for (const Case& c : cases) {
    ScratchHome home;
    CountingUuids uuids;
    TrovaneSession s;
    s.session.title = c.title;
    s.messages = c.messages;
    Result<std::string> id = import_session(s, "/w", fixed_hooks(uuids));
    ASSERT_TRUE(id) << c.name;
    std::vector<json::Value> lines = records(read_file(home.projects() / "-w" / (*id + ".jsonl")));
    // Stops the test before lines[1] is read from a file that is too short.
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[1]["customTitle"], c.expected) << c.name;
    // With messages, the title record also closes the file, where titles are read.
    if (!c.messages.empty()) {
      EXPECT_EQ(lines.back(), lines[1]) << c.name;
    }
    // Each message in these cases gives one record, and three more surround them: mode, title and
    // closing title. Two messages therefore make five lines.
    EXPECT_EQ(lines.size(), c.messages.empty() ? 2u : c.messages.size() + 3) << c.name;
  }
}

// A tool message that holds no result block is turned into one. Its id is taken from tool_use_id
// in the metadata if that is a string; a number, null extra or no metadata at all leads to a drawn
// id.
TEST(ClaudeImport, ToolMessagesWithoutResultsTakeTheirIdFromMetadataOrANewOne) {
  struct Case {
    const char* name;
    std::optional<MessageMetadata> metadata;
    std::optional<std::string> expected;  // nullopt: a fresh id
  };
  // Looking up tool_use_id must cope with extra not being an object, which the metadata helper
  // would not show, as it fills in an empty one.
  MessageMetadata defaults;  // extra is null
  const std::vector<Case> cases = {
      {"string id", metadata(std::nullopt, std::nullopt, json::Value{{"tool_use_id", "t1"}}), "t1"},
      {"number id", metadata(std::nullopt, std::nullopt, json::Value{{"tool_use_id", 5}}), std::nullopt},
      {"default metadata", defaults, std::nullopt},
      {"no metadata", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ScratchHome home;
    TrovaneSession s;
    // The two texts are joined by a newline and the image is dropped, hence the "a\nb" expected
    // below.
    s.messages = {message(Role::Tool, {text("a"), text("b"), ContentBlock::Image{"i", "d"}}, at(0), c.metadata)};
    // Real ids are drawn here, while the branch hook is replaced so that the result does not
    // depend on git.
    ImportHooks hooks = system_import_hooks();
    hooks.git_branch = [](const std::string&) { return std::nullopt; };
    Result<std::string> id = import_session(s, "/w", hooks);
    ASSERT_TRUE(id) << c.name;
    // The record is copied out, because the vector it is taken from ends with this statement.
    json::Value record = records(read_file(home.projects() / "-w" / (*id + ".jsonl")))[2];
    const json::Value& content = record["message"]["content"];
    ASSERT_EQ(content.size(), 1u) << c.name;
    EXPECT_EQ(content[0]["content"], "a\nb") << c.name;
    EXPECT_EQ(content[0]["type"], "tool_result") << c.name;
    const std::string tool_use_id = content[0]["tool_use_id"];
    if (c.expected) {
      EXPECT_EQ(tool_use_id, *c.expected) << c.name;
    } else {
      // The pattern has no dash after the prefix, so a UUID simply appended in its usual form
      // would not match.
      EXPECT_TRUE(matches(tool_use_id, "toolu_xxxxxxxxxxxxxxxxxxxx")) << c.name << ": " << tool_use_id;
    }
    // The hook gave no branch, and "main" is written in its place.
    EXPECT_EQ(record["gitBranch"], "main") << c.name;
  }
}

// An absent input and a null one both become an empty object, so the written call has an object in
// either case; a given object passes through unchanged.
TEST(ClaudeImport, ToolCallsAlwaysCarryAnArgumentObject) {
  struct Case {
    const char* name;
    std::optional<json::Value> input;
    json::Value expected;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, json::Value::object()},
      {"null", json::Value(nullptr), json::Value::object()},
      {"object", json::Value{{"path", "/x"}}, json::Value{{"path", "/x"}}},
  };
  for (const Case& c : cases) {
    ScratchHome home;
    TrovaneSession s;
    s.messages = {message(Role::Assistant, {ContentBlock::ToolUse{"toolu_1", "Read", c.input}}, at(0))};
    ImportHooks hooks = system_import_hooks();
    hooks.git_branch = [](const std::string&) { return std::nullopt; };
    Result<std::string> id = import_session(s, "/w", hooks);
    ASSERT_TRUE(id) << c.name;
    json::Value record = records(read_file(home.projects() / "-w" / (*id + ".jsonl")))[2];
    const json::Value& block = record["message"]["content"][0];
    EXPECT_EQ(block["type"], "tool_use") << c.name;
    // The key is checked before it is read, since block is const and a const lookup cannot add a
    // key that is not there.
    ASSERT_TRUE(block.contains("input")) << c.name;
    EXPECT_EQ(block["input"], c.expected) << c.name;
  }
}

// The agent rejoins on resume only records that share a message id: consecutive
// assistant messages are one reply, and any other message ends it. Thinking without a
// signature (which the model API refuses) is left out.
TEST(ClaudeImport, ConsecutiveAssistantMessagesShareOneReplyId) {
  ScratchHome home;
  CountingUuids uuids;
  TrovaneSession s;
  // The three assistant messages at minutes 1 to 3 form one run and share an id. The tool message
  // ends the run, so "done" gets another id.
  s.messages = {
      message(Role::User, {text("go")}, at(0)),
      message(Role::Assistant, {ContentBlock::Thinking{"signed", std::string("sig")}}, at(1)),
      message(Role::Assistant, {ContentBlock::ToolUse{"t1", "Read", std::nullopt}}, at(2)),
      message(Role::Assistant, {ContentBlock::Thinking{"unsigned", std::nullopt}}, at(3)),
      message(Role::Tool, {ContentBlock::ToolResult{"t1", "out", std::nullopt}}, at(4)),
      message(Role::Assistant, {text("done")}, at(5)),
  };
  auto id = import_session(s, "/w", fixed_hooks(uuids));
  ASSERT_TRUE(id) << id.error().render();
  const auto lines = records(read_file(home.projects() / "-w" / (*id + ".jsonl")));
  std::vector<std::string> reply_ids;
  std::vector<json::Value> contents;
  for (const json::Value& r : lines) {
    if (r.value("type", "") != "assistant") continue;
    reply_ids.push_back(r["message"]["id"].get<std::string>());
    contents.push_back(r["message"]["content"]);
  }
  // The message whose one block is dropped still has its record, so indexes 0 to 2 are the run
  // before the tool output and 3 is the reply after it.
  ASSERT_EQ(reply_ids.size(), 4u);
  EXPECT_EQ(reply_ids[0], reply_ids[1]);
  EXPECT_EQ(reply_ids[1], reply_ids[2]);
  EXPECT_NE(reply_ids[2], reply_ids[3]);
  EXPECT_EQ(contents[0], json::parse(R"([{"signature":"sig","thinking":"signed","type":"thinking"}])").value());
  // Left without blocks, the message still gets the empty text block.
  EXPECT_EQ(contents[2], json::parse(R"([{"text":"","type":"text"}])").value());
}

// Imports the same session twice with no hooks given, so ids and branch come from the real
// sources.
TEST(ClaudeImport, DrawsFreshVersion4IdsAndNeverReusesAFile) {
  ScratchHome home;
  TrovaneSession s = full_session();
  const std::filesystem::path dir = home.path() / "not a repo";
  std::filesystem::create_directories(dir);
  Result<std::string> first = import_session(s, dir);
  Result<std::string> second = import_session(s, dir);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(is_uuid_v4(*first)) << *first;
  EXPECT_NE(*first, *second);

  const std::filesystem::path project = home.projects() / project_folder_name(dir.string());
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(project)) {
    names.insert(entry.path().filename().string());
  }
  // Each import adds one file and one side folder under its own id; an overwritten session or a
  // temporary name left behind would change this set.
  EXPECT_EQ(names, (std::set<std::string>{*first, *first + ".jsonl", *second, *second + ".jsonl"}));

  std::vector<json::Value> lines = records(read_file(project / (*first + ".jsonl")));
  std::set<std::string> uuids;
  // Skips mode, title and the closing title, which carry no uuid. Writing i + 1 < size() keeps the
  // unsigned bound from wrapping round when there are no lines.
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["sessionId"], *first);
    EXPECT_EQ(lines[i]["cwd"], dir.string());
    EXPECT_EQ(lines[i]["gitBranch"], "main");  // not a git work tree
    const std::string uuid = lines[i]["uuid"];
    EXPECT_TRUE(is_uuid_v4(uuid)) << uuid;
    uuids.insert(uuid);
    // An assistant record has an id inside its message, in a form of its own; the others carry a
    // prompt id in UUID form.
    if (lines[i]["type"] == "assistant") {
      EXPECT_TRUE(matches(lines[i]["message"]["id"].get<std::string>(), "msg_xxxxxxxxxxxxxxxxxxxx"));
    } else {
      EXPECT_TRUE(is_uuid_v4(lines[i]["promptId"].get<std::string>()));
    }
  }
  // A uuid used twice would collapse in the set and make it smaller than the number of messages.
  EXPECT_EQ(uuids.size(), s.messages.size());
}

TEST(ClaudeImport, ResultsKeptInsideAnAssistantMessageFollowTheirCalls) {
  // Other agents keep a call and its output together in the assistant's message; the
  // agent here wants each output in a user record after the reply that made the call.
  ScratchHome home;
  CountingUuids uuids;
  TrovaneSession s;
  s.session.title = "tools";
  // The assistant message is cut at its outputs: "first" and call_a, the output of call_a, call_b,
  // its output, then "done". The stray output vanishes, so this one message gives five records.
  s.messages = {
      message(Role::User, {text("look")}, at(0)),
      message(Role::Assistant,
              {text("first"), ContentBlock::ToolUse{"call_a", "Read", json::Value::object()},
               ContentBlock::ToolResult{"call_a", "out a", std::nullopt},
               ContentBlock::ToolUse{"call_b", "Bash", json::Value::object()},
               ContentBlock::ToolResult{"call_b", "failed", true},
               // An output whose call was never written would make the API refuse
               // the whole conversation.
               ContentBlock::ToolResult{"call_unknown", "stray", std::nullopt}, text("done")},
              at(1), metadata("claude-opus-4", TokenUsage{1, 2, 3})),
  };
  Result<std::string> id = import_session(s, "/work/tools", fixed_hooks(uuids));
  ASSERT_TRUE(id) << id.error().render();
  std::vector<json::Value> lines = records(read_file(home.projects() / "-work-tools" / (*id + ".jsonl")));
  ASSERT_EQ(lines.size(), 9u);  // mode, title, user, 2 x (reply, output), reply, title

  struct Want {
    const char* type;
    std::vector<std::string> blocks;  // block types, or "tool_result:<id>"
  };
  const std::vector<Want> want = {
      {"assistant", {"text", "tool_use"}}, {"user", {"tool_result:call_a"}}, {"assistant", {"tool_use"}},
      {"user", {"tool_result:call_b"}},    {"assistant", {"text"}},
  };
  std::set<std::string> reply_ids;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Index 3 is the first piece of the assistant message, after mode, title and the user record.
    // Its parent is the user record at index 2, and each later piece hangs on the piece before it.
    const json::Value& record = lines[3 + i];
    EXPECT_EQ(record["type"], want[i].type) << "record " << i;
    EXPECT_EQ(record["parentUuid"], lines[2 + i]["uuid"]) << "record " << i;
    std::vector<std::string> blocks;
    for (const json::Value& block : record["message"]["content"]) {
      std::string kind = block["type"];
      if (kind == "tool_result") kind += ":" + block["tool_use_id"].get<std::string>();
      blocks.push_back(kind);
    }
    EXPECT_EQ(blocks, want[i].blocks) << "record " << i;
    if (record["type"] == "assistant") {
      reply_ids.insert(record["message"]["id"].get<std::string>());
      // Every piece cut from the message keeps the model given in that message's metadata.
      EXPECT_EQ(record["message"]["model"], "claude-opus-4");
    }
  }
  // Each reply between two outputs is a turn of its own.
  EXPECT_EQ(reply_ids.size(), 3u);
  // Index 6 is the output of call_b: the pieces at 3, 4 and 5 are the first reply, the output of
  // call_a and the reply with call_b. Its error flag has to survive the cut.
  EXPECT_EQ(lines[6]["message"]["content"][0]["is_error"], true);
  EXPECT_EQ(lines[6]["message"]["content"][0]["content"], "failed");
}

// An output is kept if a call with its id comes earlier, in the same message or a former one. Kept
// outputs that stand together share one user record, and the text after them starts a new reply.
TEST(ClaudeImport, OutputsCutOutOfARepliesAnswerOnlyCallsWrittenBeforeThem) {
  using R = ContentBlock::ToolResult;
  using U = ContentBlock::ToolUse;
  struct Case {
    const char* name;
    std::vector<TrovaneMessage> messages;
    // Per message record: "reply<n>:" and the block types (n counts the distinct
    // message ids), or "user:" and "tool_result:<call>" per output.
    std::vector<std::string> want;
  };
  // Two outcomes are easy to miss. A run of strays still cuts the message into two records, but
  // both keep the same reply id, as no user record comes between them. A message made of nothing
  // but a stray output gives no record at all, unlike one emptied of unsigned thinking, which
  // keeps an empty text block.
  const std::vector<Case> cases = {
      {"outputs first answer the call of an earlier reply",
       {message(Role::Assistant, {U{"a", "Read", std::nullopt}}, at(0)),
        message(Role::Assistant, {R{"a", "out", std::nullopt}, text("after")}, at(1))},
       {"reply1: tool_use", "user: tool_result:a", "reply2: text"}},
      {"an output before its own call is left out, the one after it kept",
       {message(Role::Assistant,
                {R{"b", "early", std::nullopt}, U{"b", "Bash", std::nullopt}, R{"b", "late", true}}, at(0))},
       {"reply1: tool_use", "user: tool_result:b"}},
      {"a run of stray outputs leaves no record, and the reply around it stays one",
       {message(Role::User, {text("go")}, at(0)),
        message(Role::Assistant,
                {text("one"), R{"zz", "x", std::nullopt}, R{"yy", "y", std::nullopt}, text("two")}, at(1))},
       {"user: text", "reply1: text", "reply1: text"}},
      {"a call made only later answers nothing before it",
       {message(Role::Assistant, {R{"c", "x", std::nullopt}}, at(0)),
        message(Role::Assistant, {U{"c", "Read", std::nullopt}}, at(1))},
       {"reply1: tool_use"}},
      {"outputs of one run keep their order, the stray one taken out between them",
       {message(Role::Assistant,
                {U{"d", "Read", std::nullopt}, U{"e", "Read", std::nullopt}, R{"e", "1", std::nullopt},
                 R{"nope", "2", std::nullopt}, R{"d", "3", std::nullopt}},
                at(0))},
       {"reply1: tool_use tool_use", "user: tool_result:e tool_result:d"}},
      {"a call far back in the message, or messages back, still answers its output",
       {message(Role::Assistant, {U{"f", "Read", std::nullopt}}, at(0)),
        message(Role::User, {text("more")}, at(1)),
        message(Role::Assistant,
                {U{"g", "Read", std::nullopt}, text("1"), text("2"), text("3"), text("4"), text("5"), text("6"),
                 text("7"), text("8"), text("9"), R{"g", "late", std::nullopt}, R{"f", "later", std::nullopt}},
                at(2))},
       {"reply1: tool_use", "user: text", "reply2: tool_use text text text text text text text text text",
        "user: tool_result:g tool_result:f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchHome home;
    CountingUuids uuids;
    TrovaneSession s;
    s.session.title = "t";
    s.messages = c.messages;
    Result<std::string> id = import_session(s, "/w", fixed_hooks(uuids));
    ASSERT_TRUE(id) << id.error().render();
    const std::vector<json::Value> lines = records(read_file(home.projects() / "-w" / (*id + ".jsonl")));
    std::vector<std::string> got;
    std::vector<std::string> reply_ids;
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
      const json::Value& record = lines[i];
      // The first message record has a null parent and each later one names the record just before
      // it. An output that is left out must therefore not leave a gap in the chain.
      EXPECT_EQ(record["parentUuid"], i == 2 ? json::Value() : lines[i - 1]["uuid"]) << "record " << i;
      const json::Value& content = record["message"]["content"];
      std::string line;
      if (record["type"] == "assistant") {
        const std::string reply = record["message"]["id"].get<std::string>();
        // Compares with the latest id alone, so ids A, A, B are numbered 1, 1, 2, and an id that
        // came back after another one would count as a new reply.
        if (reply_ids.empty() || reply_ids.back() != reply) reply_ids.push_back(reply);
        line = "reply" + std::to_string(reply_ids.size()) + ":";
      } else {
        line = "user:";
      }
      // A user message of plain text has a string as its content, not an array of blocks; it is
      // noted as "text" so that both forms read alike.
      if (content.is_string()) line += " text";
      // For string content an empty array is walked instead. The conditional yields a value of its
      // own, which the range-for keeps alive until the loop ends.
      for (const json::Value& block : content.is_array() ? content : json::Value::array()) {
        line += " " + block["type"].get<std::string>();
        if (block["type"] == "tool_result") line += ":" + block["tool_use_id"].get<std::string>();
      }
      got.push_back(line);
    }
    EXPECT_EQ(got, c.want);
  }
}

// A stand-in git on PATH shows what the branch lookup passes and how it reads the answer.
class FakeGit {
 public:
  // The script writes each argument on a line of its own to "args" and then runs the body. PATH is
  // replaced by this one folder, not extended, so the real git cannot be found and a body should
  // keep to what the shell has built in, such as printf and exit.
  explicit FakeGit(const std::filesystem::path& bin, const std::string& body) : bin_(bin) {
    std::filesystem::create_directories(bin);
    testing::write_file(bin / "git",
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (bin / "args").string() + "\"\n" + body + "\n");
    // Without the execute bit the lookup on PATH could not start the script.
    std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
    // The old value has to be copied before setenv replaces it, as the pointer from getenv may not
    // survive that call.
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    setenv("PATH", bin.c_str(), 1);
  }
  // Restores PATH when the scope ends, also after a failed assertion. Two objects alive at once
  // must end in reverse order, or the wrong value stays.
  ~FakeGit() { setenv("PATH", old_path_.c_str(), 1); }
  // Valid once git has run; each run overwrites the arguments of the one before.
  std::string args() const { return read_file(bin_ / "args"); }

 private:
  std::filesystem::path bin_;
  std::string old_path_;
};

TEST(GitBranch, ReadsTrimmedOutputAndGivesNothingOnFailure) {
  struct Case {
    const char* body;
    std::optional<std::string> expected;
  };
  // Success with no output gives an empty branch, while a failing exit gives none even though
  // "HEAD" was printed. Octal 351 is the byte E9, which is not valid UTF-8 on its own and comes
  // back as the replacement character, EF BF BD.
  const std::vector<Case> cases = {
      {"printf '  feature/x \\n'", "feature/x"},
      {"exit 0", ""},
      {"echo HEAD; exit 1", std::nullopt},
      {"printf 'caf\\351'", "caf\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    ScratchHome home;
    FakeGit git(home.path() / "bin", c.body);
    EXPECT_EQ(git_branch("/some dir/with space/"), c.expected) << c.body;
    // The directory arrives as a single argument with its spaces and trailing slash intact, so it
    // is neither split by a shell nor tidied as a path.
    EXPECT_EQ(git.args(), "-C\n/some dir/with space/\nrev-parse\n--abbrev-ref\nHEAD\n") << c.body;
  }
}

TEST(GitBranch, RealGitGivesTheBranchOfAWorkTreeAndNothingElsewhere) {
  ScratchHome home;
  const std::filesystem::path repo = home.path() / "repo";
  std::filesystem::create_directories(repo / "sub");
  const std::string quiet = " >/dev/null 2>&1";
  // Naming the branch makes the result independent of the default branch set up on the machine.
  ASSERT_EQ(std::system(("git -C '" + repo.string() + "' init -q -b trunk-x" + quiet).c_str()), 0);
  // The commit is needed because rev-parse cannot resolve HEAD in a repository that has none. The
  // name and mail are given inline, since git refuses to commit without an identity.
  ASSERT_EQ(std::system(("git -C '" + repo.string() +
                         "' -c user.name=t -c user.email=t@t commit -q --allow-empty -m x" + quiet)
                            .c_str()),
            0);
  // Asks from a subfolder, as git finds the work tree by searching upwards; the scratch folder
  // above the repository has no branch.
  EXPECT_EQ(git_branch((repo / "sub").string()), "trunk-x");
  EXPECT_EQ(git_branch(home.path().string()), std::nullopt);

  // Without git on the search path there is no branch either, and the import says "main".
  const std::string old_path = std::getenv("PATH");
  // This folder is never created, so the search for git finds nothing.
  setenv("PATH", (home.path() / "empty-bin").c_str(), 1);
  EXPECT_EQ(git_branch(repo.string()), std::nullopt);
  TrovaneSession s;
  s.messages = {message(Role::User, {text("x")}, at(0))};
  Result<std::string> id = import_session(s, repo);
  // PATH is put back before the assertion, which leaves the test on failure and would otherwise
  // hand the empty path to later tests.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(id);
  std::vector<json::Value> lines =
      records(read_file(home.projects() / project_folder_name(repo.string()) / (*id + ".jsonl")));
  EXPECT_EQ(lines[2]["gitBranch"], "main");
}

TEST(ClaudeImport, AFailureLeavesNothingBehind) {
  TrovaneSession s = full_session();
  // Adds some 20000 characters of text, far beyond the 4096-byte limit set below, so that the
  // write is sure to fail partway.
  for (int i = 0; i < 200; ++i) s.messages.push_back(message(Role::User, {text(std::string(100, 'x'))}, at(i)));

  {
    // The project folder's name is taken by a file: nothing can be created below it.
    ScratchHome home;
    testing::write_file(home.projects() / "-w", "not a folder");
    const auto before = snapshot(home.path());
    CountingUuids uuids;
    Result<std::string> id = import_session(s, "/w", fixed_hooks(uuids));
    ASSERT_FALSE(id);
    // Any system error will do here, whereas the cases with a size limit below expect one
    // particular number.
    EXPECT_THAT(id.error().render(), ::testing::HasSubstr("(os error "));
    EXPECT_EQ(snapshot(home.path()), before);
  }
  {
    // The disk fills up half way through the session file: no half session, no
    // temporary file, and the folders this import made are gone again.
    ScratchHome home;
    CountingUuids uuids;
    // Declared outside the inner block, so that the result outlives the limit and the checks run
    // once the limit's scope has ended.
    Result<std::string> id;
    {
      testing::FileSizeLimit limit(4096);
      id = import_session(s, "/w", fixed_hooks(uuids));
    }
    ASSERT_FALSE(id);
    EXPECT_THAT(id.error().render(), ::testing::HasSubstr("(os error 27)"));
    // The home was empty before, so the projects folder itself has to be gone too, not just the
    // session's own folder.
    EXPECT_EQ(snapshot(home.path()), (std::map<std::string, std::string>{}));
  }
  {
    // Folders that were there before stay, and so do other sessions in them.
    ScratchHome home;
    testing::write_file(home.projects() / "-w" / "other.jsonl", "{}\n");
    const auto before = snapshot(home.path());
    CountingUuids uuids;
    Result<std::string> id;
    {
      testing::FileSizeLimit limit(4096);
      id = import_session(s, "/w", fixed_hooks(uuids));
    }
    ASSERT_FALSE(id);
    // The project folder and other.jsonl existed before the call, so cleaning up must remove what
    // this import made and nothing else.
    EXPECT_EQ(snapshot(home.path()), before);
  }
}

}  // namespace
}  // namespace trovane::claude

namespace trovane::claude {
namespace {

// A session of several mebibytes goes to the file in blocks, its records written a run
// at a time on several threads: every record arrives whole, once and in order, across
// the block and run ends and after the last one, linked to the one before it, and each
// is the compact text of a sorted object (so that it reads back to the same bytes).
constexpr int kLongMessages = 9000;

// Enough records for several blocks of the file and several windows of records.
TrovaneSession long_session() {
  TrovaneSession s;
  s.session.title = "long";
  for (int i = 0; i < kLongMessages; ++i) {
    // Uneven lengths, so that the block ends fall at different places in the records.
    std::string body = "message " + std::to_string(i) + " \"q\"\n" +
                       std::string(700 + (i * 37) % 900, static_cast<char>('a' + i % 26));
    // Messages come in threes: a user text, an assistant text with a call, and a tool output that
    // answers the call of the message before, so message 5 answers toolu_4. Each body has a quote
    // and a newline to be escaped, then 700 to 1599 letters; message 1 has 737 of them.
    if (i % 3 == 1) {
      s.messages.push_back(
          message(Role::Assistant,
                  {text(body), ContentBlock::ToolUse{"toolu_" + std::to_string(i), "Bash", json::Value{{"n", i}}}},
                  at(i), metadata("m", TokenUsage{1, 2, 3})));
    } else if (i % 3 == 2) {
      s.messages.push_back(
          message(Role::Tool, {ContentBlock::ToolResult{"toolu_" + std::to_string(i - 1), body, false}}, at(i)));
    } else {
      s.messages.push_back(message(Role::User, {text(body)}, at(i)));
    }
  }
  return s;
}

TEST(ClaudeImport, ALongSessionIsWrittenWholeAcrossItsBlocks) {
  constexpr int kMessages = kLongMessages;
  const TrovaneSession s = long_session();
  ScratchHome home;
  CountingUuids uuids;
  Result<std::string> id = import_session(s, "/w", fixed_hooks(uuids));
  ASSERT_TRUE(id) << id.error().render();
  const std::string written = read_file(home.projects() / "-w" / (*id + ".jsonl"));
  // Guards the purpose of the test: 9000 bodies of at least 700 letters give over six million
  // bytes, and a much shorter file might not cross enough block ends.
  ASSERT_GT(written.size(), std::size_t{3} << 20);
  ASSERT_EQ(written.back(), '\n');
  const std::vector<std::string> lines = split_lines(written);
  ASSERT_EQ(lines.size(), kMessages + 3u);  // mode and title records, then the title again at the end
  for (int i = 0; i < kMessages; ++i) {
    const std::string& line = lines[2 + i];
    auto record = json::parse(line);
    ASSERT_TRUE(record) << "line " << 3 + i;
    // Parsing a line and writing it again must give the same bytes, which fails if keys are
    // unsorted or spaces creep in.
    EXPECT_EQ(json::to_compact(*record), line) << "line " << 3 + i;
    const json::Value& content = (*record)["message"]["content"];
    // The body sits in one of three places: the content itself for a plain user text, the text of
    // the first block for an assistant, or the content of the first block for a tool output.
    const std::string got = content.is_string()           ? content.get<std::string>()
                            : content[0].contains("text") ? content[0]["text"].get<std::string>()
                                                          : content[0]["content"].get<std::string>();
    // "message " is eight characters long, so the search starts at the number and stops at the
    // space after it: "message 12" is what remains for record 12.
    ASSERT_EQ(got.substr(0, got.find(' ', 8)), "message " + std::to_string(i)) << "line " << 3 + i;
    // The ids come in the order they were drawn: each record's, then its message's.
    const int drawn = 2 + 2 * i;  // the session id, then two ids a record
    // The counter is printed in hexadecimal. Record 5 expects draw 12, thus 0000000c, and its
    // parent is draw 10, 0000000a. An id drawn in another order, or one more per message, would
    // shift every later record.
    EXPECT_EQ((*record)["uuid"], fmt::format("{:08x}-0000-4000-8000-000000000000", drawn)) << "line " << 3 + i;
    if (i == 0) {
      EXPECT_TRUE((*record)["parentUuid"].is_null());
    } else {
      EXPECT_EQ((*record)["parentUuid"], fmt::format("{:08x}-0000-4000-8000-000000000000", drawn - 2));
    }
  }
  EXPECT_EQ(lines.back(), lines[1]);

  // The disk fills up after the first blocks went to the file: the failure of a block
  // written by the other thread is the import's, and nothing is left behind.
  ScratchHome full;
  Result<std::string> failed;
  {
    // Two mebibytes is below the size of more than three checked above, so the same session cannot
    // fit, yet the limit is far enough in for earlier blocks to have been written.
    testing::FileSizeLimit limit(std::size_t{2} << 20);
    failed = import_session(s, "/w", fixed_hooks(uuids));
  }
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().render(), ::testing::HasSubstr("(os error 27)"));
  EXPECT_EQ(snapshot(full.path()), (std::map<std::string, std::string>{}));
}

// On one core the records are planned and written in windows of another size, without
// helper threads (in a child, which pins itself to one core).
TEST(ClaudeImport, OnOneCoreTheFileIsTheSameAsOnSeveral) {
  // The expected file is made in this process first and then compared with the one the child
  // writes.
  TrovaneSession s = long_session();
  // Outputs kept inside replies, some answering no call, so that pieces of messages
  // fall on both sides of window ends too.
  for (int i = 1; i < kLongMessages; i += 7) {
    // Every seventh message, starting at 1, becomes a reply with a call, its output, a stray
    // output and closing text, which gives three records in place of one.
    s.messages[i].role = Role::Assistant;
    s.messages[i].content = {
        text("call " + std::to_string(i)), ContentBlock::ToolUse{"c" + std::to_string(i), "Bash", std::nullopt},
        ContentBlock::ToolResult{"c" + std::to_string(i), "out", std::nullopt},
        ContentBlock::ToolResult{"stray" + std::to_string(i), "x", std::nullopt}, text("after")};
  }
  ScratchHome home;
  CountingUuids uuids;
  Result<std::string> id = import_session(s, "/w", fixed_hooks(uuids));
  ASSERT_TRUE(id) << id.error().render();
  const std::string want = read_file(home.projects() / "-w" / (*id + ".jsonl"));
  // There are (8999 + 6) / 7 = 1286 changed messages, each adding two records, so 9000 + 3 + 2572
  // = 11575 lines. Tool messages whose call was replaced above still count as one record each.
  ASSERT_EQ(split_lines(want).size(), kLongMessages + 3u + 2u * ((kLongMessages - 1 + 6) / 7));
  // The child's return value tells the outcomes apart: 0 for equal files, 1 for different ones, 3
  // if pinning failed and 4 if the import did.
  const int child = trovane::testing::in_child([&] {
    if (!trovane::testing::pin_to_one_core()) return 3;
    ScratchHome one_core;
    // A new counter starts again at the first id; going on with the old one would make the files
    // differ in every id.
    CountingUuids same_uuids;
    Result<std::string> again = import_session(s, "/w", fixed_hooks(same_uuids));
    if (!again) return 4;
    return read_file(one_core.projects() / "-w" / (*again + ".jsonl")) == want ? 0 : 1;
  });
  EXPECT_EQ(child, 0);
}

}  // namespace
}  // namespace trovane::claude
