// Reading Claude Code session files: errors, session facts, roles, content blocks,
// times, and records that are not messages.
#include "providers/claude/reading.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/session.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/read_test_support.hpp"
#include "providers/claude/record_time.hpp"
#include "providers/claude/value_reading_reference.hpp"

namespace trovane::claude {
namespace {

using testing::StoreHome;
namespace fs = std::filesystem;
using Block = ContentBlock;
// The mapping of blocks already parsed as values, which the reference reading uses.
using reference::claude_block_to_content;
using reference::is_all_tool_results;
using reference::tool_result_text;

// Dereferenced unchecked, so it is for literals that parse_datetime accepts. An offset is allowed:
// two texts for the same instant compare equal.
DateTime at(const char* text) {
  return *parse_datetime(text);
}

// The store belongs to the caller, so a test can read the same path twice. A second call writes
// the file anew and leaves nothing of the earlier content.
Result<TrovaneSession> read_text(const StoreHome& home, const std::string& content) {
  return read_session(home.write("p/s.jsonl", content).string());
}

TrovaneSession read_ok(const std::string& content) {
  StoreHome home;
  auto session = read_text(home, content);
  // error() may be asked for only when there is no session, hence the condition inside the
  // message. After a failure the caller gets an empty session, and its own checks fail in turn
  // instead of touching a missing value.
  EXPECT_TRUE(session.has_value()) << (session ? "" : session.error().render());
  return session ? *session : TrovaneSession{};
}

// For times the reader fills in from the clock. The clock is read here after the session was, so a
// filled-in time cannot lie ahead of `now`; it passes if it is less than 60 seconds old.
bool near_now(const DateTime& t) {
  const auto now = platform::now_utc().unix_millis();
  return t.unix_millis() <= now && t.unix_millis() > now - 60'000;
}

// The fixed 4 is the UUID version for random ids, and the fourth group must begin with 8, 9, a or
// b, the variant bits. An id copied from a record such as "u1" cannot match.
const std::string kUuidPattern = "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$";

TEST(ClaudeReading, FailuresAreReported) {
  StoreHome home;
  const std::string missing = (home.projects() / "p" / "gone.jsonl").string();
  auto r = read_session(missing);
  ASSERT_FALSE(r.has_value());
  // The chain runs from the outermost message to the cause, so the context comes first and the
  // system's error last.
  EXPECT_EQ(r.error().chain(), (std::vector<std::string>{"Failed to open Claude session: " + missing,
                                                         "No such file or directory (os error 2)"}));

  fs::create_directories(home.projects() / "p" / "dir.jsonl");
  auto dir = read_session((home.projects() / "p" / "dir.jsonl").string());
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().message(),
            "Failed to open Claude session: " + (home.projects() / "p" / "dir.jsonl").string());

  // A line that is not UTF-8 anywhere fails the whole reading, without context.
  for (const std::string& content :
       {std::string(R"({"type":"user","message":{"role":"user","content":"a"}})"
                    "\n\xC3\x28\n"),
        std::string("\xFF\n") + R"({"type":"user","message":{"role":"user","content":"a"}})",
        std::string(R"({"type":"user","message":{"role":"user","content":"a"}})"
                    "\n\xE2\x82")}) {
    // The bad bytes stand in the last full line, in the first line, and in a last line that ends
    // in the middle of a three-byte character. Each file also has a good message, which must not
    // come back as a partial result. The listing is more lenient and passes over such lines.
    auto bad = read_text(home, content);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().chain(), (std::vector<std::string>{"stream did not contain valid UTF-8"}));
  }
}

// The blank and broken lines are skipped without an error. The id and the directory stay as first
// found, so the later "other" and "/other" change nothing, while the title and the last time are
// replaced as the file goes on. Here the title goes from "First" to the empty string, and the
// number 5 is ignored because it is no string.
TEST(ClaudeReading, RecordsWithoutMessagesStillGiveTheSessionFacts) {
  const auto s = read_ok(
      "\n  \n{broken\n"
      R"({"type":"permission-mode","permissionMode":"default","sessionId":"S9","timestamp":"2024-05-01T10:00:00Z","message":{"role":"user","content":"x"}})"
      "\n"
      R"({"type":"file-history-snapshot","cwd":"/w/p","message":{"role":"user","content":"x"}})"
      "\n"
      R"({"type":"user","isMeta":true,"sessionId":"other","cwd":"/other","timestamp":"2024-05-01T10:09:00Z","message":{"role":"user","content":"x"}})"
      "\n"
      R"({"type":"custom-title","customTitle":"First"})"
      "\n"
      R"({"type":"custom-title","customTitle":""})"
      "\n"
      R"({"type":"custom-title","customTitle":5})"
      "\n");
  EXPECT_TRUE(s.messages.empty());
  EXPECT_EQ(s.session.id, "S9");
  EXPECT_EQ(s.meta.source_session_id, "S9");
  EXPECT_EQ(s.session.project_dir, "/w/p");
  EXPECT_EQ(s.session.title, "");  // the last string title, present though empty
  EXPECT_EQ(s.session.created_at, at("2024-05-01T10:00:00Z"));
  // This time comes from the isMeta record: it gives no message, but its time counts.
  EXPECT_EQ(s.session.last_active_at, at("2024-05-01T10:09:00Z"));
  EXPECT_EQ(s.session.tags, std::nullopt);
  EXPECT_EQ(s.meta.version, "1.0");
  EXPECT_EQ(s.meta.converted_from, "claude");
  EXPECT_EQ(s.meta.source_provider, "claude");
  EXPECT_EQ(s.meta.trovane_version, "0.1.4");
  EXPECT_EQ(s.meta.converted_by, "trovane-cli");
  EXPECT_TRUE(near_now(s.meta.converted_at));
}

// A string type decides alone, and the message role is looked at only when there is no type at
// all. A type of 5 is not the same as a missing one and gives no message. The Tool role needs a
// record typed "user" whose blocks are all tool results. Whatever the role, a record whose content
// maps to no block is dropped.
TEST(ClaudeReading, Roles) {
  const std::string tr = R"({"type":"tool_result","tool_use_id":"t1","content":"out"})";
  const std::string text = R"({"type":"text","text":"hi"})";
  struct Case {
    const char* what;
    std::string line;
    // Empty when the record must not become a message; `blocks` is then not looked at.
    std::optional<Role> role;
    std::size_t blocks;
  } cases[] = {
      {"user with only tool results",
       R"({"type":"user","message":{"role":"user","content":[)" + tr + "," + tr + "]}}", Role::Tool, 2},
      {"user mixing a tool result and text", R"({"type":"user","message":{"content":[)" + tr + "," + text + "]}}",
       Role::User, 2},
      {"user with an empty array", R"({"type":"user","message":{"role":"user","content":[]}})", std::nullopt, 0},
      {"user with a string", R"({"type":"user","message":{"content":"plain"}})", Role::User, 1},
      {"assistant, whatever the role says", R"({"type":"assistant","message":{"role":"user","content":"a"}})",
       Role::Assistant, 1},
      {"no type: the role decides, never tool", R"({"message":{"role":"user","content":[)" + tr + "]}}",
       Role::User, 1},
      {"no type, assistant role", R"({"message":{"role":"assistant","content":"a"}})", Role::Assistant, 1},
      {"no type, system role", R"({"message":{"role":"system","content":"a"}})", std::nullopt, 0},
      {"no type, no role", R"({"message":{"content":"a"}})", std::nullopt, 0},
      // Bookkeeping records carry copies of messages; they must not become messages.
      {"api-request-blob with a user message",
       R"({"type":"api-request-blob","message":{"role":"user","content":[)" + text + "]}}", std::nullopt, 0},
      {"attachment with an assistant message",
       R"({"type":"attachment","message":{"role":"assistant","content":"a"}})", std::nullopt, 0},
      {"a type that is not a string", R"({"type":5,"message":{"role":"user","content":"a"}})", std::nullopt, 0},
      {"content that is an object", R"({"type":"user","message":{"content":{"text":"a"}}})", std::nullopt, 0},
      {"no content", R"({"type":"user","message":{"role":"user"}})", std::nullopt, 0},
      {"message that is not an object", R"({"type":"user","message":"hi"})", std::nullopt, 0},
      {"only image blocks", R"({"type":"user","message":{"content":[{"type":"image","source":{}}]}})",
       std::nullopt, 0},
      {"a line that is an array", R"([{"type":"user"}])", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto s = read_ok(c.line + "\n");
    if (!c.role) {
      EXPECT_TRUE(s.messages.empty()) << c.what;
      continue;
    }
    // An ASSERT leaves the whole test and not just this case. It is needed because the next lines
    // index the first message.
    ASSERT_EQ(s.messages.size(), 1u) << c.what;
    EXPECT_EQ(s.messages[0].role, *c.role) << c.what;
    EXPECT_EQ(s.messages[0].content.size(), c.blocks) << c.what;
  }
}

// These cases call the mapping of parsed values directly and do not go through read_session. A
// required field that is missing or of the wrong type drops the block; an optional one, such as
// "signature" or "is_error", is left empty instead. For "input", null and missing stay apart: the
// first is kept as a null value, the second as no value.
TEST(ClaudeReading, BlockMapping) {
  struct Case {
    const char* block;
    std::optional<Block> expected;
  } cases[] = {
      {R"({"type":"text","text":"hi","extra":1})", Block(Block::Text{"hi"})},
      {R"({"type":"text","text":5})", std::nullopt},
      {R"({"type":"thinking","thinking":"hm","signature":"sig"})", Block(Block::Thinking{"hm", "sig"})},
      {R"({"type":"thinking","thinking":"hm","signature":7})", Block(Block::Thinking{"hm", std::nullopt})},
      {R"({"type":"thinking"})", std::nullopt},
      {R"({"type":"tool_use","id":"t","name":"Bash","input":{"b":1,"A":[true]}})",
       Block(Block::ToolUse{"t", "Bash", json::Value::parse(R"({"A":[true],"b":1})")})},
      {R"({"type":"tool_use","id":"t","name":"Bash","input":null})",
       Block(Block::ToolUse{"t", "Bash", json::Value(nullptr)})},
      {R"({"type":"tool_use","id":"t","name":"Bash"})", Block(Block::ToolUse{"t", "Bash", std::nullopt})},
      {R"({"type":"tool_use","id":"t"})", std::nullopt},
      {R"({"type":"tool_use","id":1,"name":"Bash"})", std::nullopt},
      {R"({"type":"tool_result","tool_use_id":"t","content":"out","is_error":true})",
       Block(Block::ToolResult{"t", "out", true})},
      {R"({"type":"tool_result","tool_use_id":"t","content":[{"type":"text","text":"x"}],"is_error":"yes"})",
       Block(Block::ToolResult{"t", R"([{"text":"x","type":"text"}])", std::nullopt})},
      {R"({"type":"tool_result","tool_use_id":"t","content":null})",
       Block(Block::ToolResult{"t", "null", std::nullopt})},
      {R"({"type":"tool_result","tool_use_id":"t","content":12.5})",
       Block(Block::ToolResult{"t", "12.5", std::nullopt})},
      {R"({"type":"tool_result","tool_use_id":"t"})", Block(Block::ToolResult{"t", "", std::nullopt})},
      {R"({"type":"tool_result","content":"out"})", std::nullopt},
      {R"({"type":"image","source":{"data":"..."}})", std::nullopt},
      {R"({"type":"redacted_thinking","data":"x"})", std::nullopt},
      {R"({"text":"no type"})", std::nullopt},
      {R"("just text")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(claude_block_to_content(json::Value::parse(c.block)), c.expected) << c.block;
  }
  // A result that is no string is kept as compact JSON text with its keys in byte order, where
  // capitals come before small letters: "B" goes ahead of "z". A string is taken as it stands,
  // without quotes.
  EXPECT_EQ(tool_result_text(json::Value::parse(R"({"z":1,"B":[null,false]})")), R"({"B":[null,false],"z":1})");
  EXPECT_EQ(tool_result_text(json::Value("as is")), "as is");
  // An empty list counts as all tool results, since nothing in it says otherwise. That does not
  // make it a message: the Roles test shows that a user record with an empty array gives none.
  EXPECT_TRUE(is_all_tool_results(json::Value::array()));
  // The bare string "tool_result" is not a block of that type, so one such element is enough to
  // make the answer false.
  EXPECT_FALSE(is_all_tool_results(json::Value::parse(R"([{"type":"tool_result"},"tool_result"])")));
}

// The records cover an id and a time that are present, a missing time, and a uuid and parentUuid
// that are numbers. The third line ends in a carriage return and line feed, which must not disturb
// its record.
TEST(ClaudeReading, MessageFieldsAndTimes) {
  const auto s = read_ok(
      R"({"type":"user","uuid":"u1","timestamp":"2024-05-01T10:00:00Z","message":{"content":""}})"
      "\n"
      R"({"type":"assistant","uuid":"u2","parentUuid":"u1","message":{"content":[{"type":"text","text":"b"}]}})"
      "\n"
      R"({"type":"user","uuid":5,"parentUuid":7,"timestamp":"2024-05-01T11:05:00.250+01:00","message":{"content":"c"}})"
      "\r\n"
      R"({"type":"x","timestamp":1714557780})"
      "\n");
  ASSERT_EQ(s.messages.size(), 3u);
  EXPECT_EQ(s.messages[0].id, "u1");
  // An empty string is still content and gives one empty text block; the message is not dropped.
  EXPECT_EQ(s.messages[0].content, std::vector<Block>{Block(Block::Text{""})});
  EXPECT_EQ(s.messages[0].timestamp, at("2024-05-01T10:00:00Z"));
  EXPECT_EQ(s.messages[0].parent_id, std::nullopt);
  EXPECT_EQ(s.messages[0].metadata, std::nullopt);
  EXPECT_EQ(s.messages[0].turn_index, std::nullopt);
  EXPECT_EQ(s.messages[1].parent_id, "u1");
  EXPECT_TRUE(near_now(s.messages[1].timestamp));  // no time of its own
  // A uuid that is no string is treated as missing, so the message gets a made-up id. A parent
  // cannot be made up and stays empty.
  EXPECT_THAT(s.messages[2].id, ::testing::MatchesRegex(kUuidPattern));
  EXPECT_EQ(s.messages[2].parent_id, std::nullopt);
  EXPECT_EQ(s.messages[2].content, std::vector<Block>{Block(Block::Text{"c"})});
  // 11:05 at an offset of one hour is 10:05 in UTC, and the 250 milliseconds are kept.
  EXPECT_EQ(s.messages[2].timestamp, at("2024-05-01T10:05:00.250Z"));
  // First and last time in file order, not the smallest and largest.
  EXPECT_EQ(s.session.created_at, at("2024-05-01T10:00:00Z"));
  // 1714557780 seconds is 10:03:00, earlier than the 10:05 of the message before it. It wins
  // because it stands last, and it counts although its record has an unknown type.
  EXPECT_EQ(s.session.last_active_at, at("2024-05-01T10:03:00Z"));
}

// Both readings use the same file, so any difference comes from the ids made up on the way. Times
// and title are not made up for the session: they stay empty.
TEST(ClaudeReading, FilesWithoutIdsGetNewOnesEachTime) {
  StoreHome home;
  const std::string content = R"({"type":"user","message":{"content":"a"}})"
                              "\n";
  auto first = read_text(home, content);
  auto second = read_text(home, content);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->meta.source_session_id, "");
  EXPECT_THAT(first->session.id, ::testing::MatchesRegex(kUuidPattern));
  EXPECT_NE(first->session.id, second->session.id);
  EXPECT_NE(first->messages[0].id, second->messages[0].id);
  EXPECT_EQ(first->session.created_at, std::nullopt);
  EXPECT_EQ(first->session.last_active_at, std::nullopt);
  EXPECT_EQ(first->session.title, std::nullopt);
}

TEST(ClaudeReading, MillisToDateTime) {
  EXPECT_EQ(format_datetime(millis_to_datetime(-1)), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(format_datetime(millis_to_datetime(1714557600678)), "2024-05-01T10:00:00.678Z");
  // The two ends of the 64-bit range lie beyond what a date can hold; the conversion then gives
  // the current time rather than failing.
  EXPECT_TRUE(near_now(millis_to_datetime(std::numeric_limits<std::int64_t>::max())));
  EXPECT_TRUE(near_now(millis_to_datetime(std::numeric_limits<std::int64_t>::min())));
}

TEST(ClaudeReading, RealSessionFile) {
  StoreHome home;
  const fs::path path = home.write("-home-user-agents-proj/6c609864-5c1f-474a-9431-42f094aba6d9.jsonl",
                                   testing::read_file(fs::path(TROVANE_FIXTURES_DIR) / "claude-code" /
                                                      "6c609864-5c1f-474a-9431-42f094aba6d9.jsonl"));
  // Taken after the fixture is written, so the comparison at the end shows whether the reading
  // itself touched the store, modification times included.
  const auto before = home.snapshot();
  ClaudeProvider provider;
  auto read = provider.read_session(path.string());
  ASSERT_TRUE(read.has_value()) << read.error().render();
  const TrovaneSession& s = *read;
  EXPECT_EQ(s.session.id, "6c609864-5c1f-474a-9431-42f094aba6d9");
  EXPECT_EQ(s.session.project_dir, "/home/user/agents/proj");
  // The listing shows the first prompt as the title of this same file. The reader takes a title
  // from custom-title records alone and leaves it empty here.
  EXPECT_EQ(s.session.title, std::nullopt);
  EXPECT_EQ(s.session.created_at, at("2026-12-21T16:16:32.943Z"));
  EXPECT_EQ(s.session.last_active_at, at("2026-12-21T16:16:33.093Z"));

  // The api-request-blob records copy the prompt and the tool result; they add nothing.
  ASSERT_EQ(s.messages.size(), 5u);
  std::vector<Role> roles;
  for (const auto& m : s.messages) roles.push_back(m.role);
  EXPECT_EQ(roles, (std::vector<Role>{Role::User, Role::Assistant, Role::Assistant, Role::Tool, Role::Assistant}));
  EXPECT_EQ(s.messages[0].id, "48aa5ba1-00b6-45f6-9504-a6e4ae1c779c");
  EXPECT_EQ(s.messages[0].content, std::vector<Block>{Block(Block::Text{"Please say hello interactively"})});
  EXPECT_EQ(s.messages[0].timestamp, at("2026-12-21T16:16:32.943Z"));
  const auto* use = s.messages[2].content.at(0).as<Block::ToolUse>();
  // as() gives a null pointer when the block is of another kind, so this has to come before the
  // fields are used.
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->id, "toolu_fake8e1cc0cef302");
  EXPECT_EQ(use->name, "Bash");
  ASSERT_TRUE(use->input.has_value());
  EXPECT_TRUE(use->input->is_object());
  const auto* result = s.messages[3].content.at(0).as<Block::ToolResult>();
  ASSERT_NE(result, nullptr);
  // The result names the tool call it answers by the id of the block in the message two checks
  // above; a converter needs both to agree.
  EXPECT_EQ(result->tool_use_id, "toolu_fake8e1cc0cef302");
  EXPECT_EQ(result->is_error, false);
  EXPECT_EQ(result->content, "hello-from-tool");
  EXPECT_EQ(s.messages[3].parent_id, s.messages[2].id);
  EXPECT_EQ(s.messages[4].content, std::vector<Block>{Block(Block::Text{"Final answer from the fake model."})});
  EXPECT_EQ(home.snapshot(), before);
}

}  // namespace
}  // namespace trovane::claude

namespace trovane::claude {
namespace {

// Builds the expected metadata. An argument left empty stands for a field that the record lacks or
// gives in a wrong type. The source name is set in any case, and `extra` is an empty object, which
// does not compare equal to an absent one.
MessageMetadata claude_metadata(std::optional<std::string> reply_id, std::optional<std::string> model,
                                std::optional<TokenUsage> usage) {
  MessageMetadata m;
  m.source = SourceMetadata{"claude", std::move(reply_id), std::nullopt};
  m.model = std::move(model);
  m.usage = usage;
  m.extra = json::Value::object();
  return m;
}

// The model, the token counts and the reply id survive, so that an exported session
// resumes under the model that wrote it; records without them have no metadata.
TEST(ClaudeReading, KeepsModelUsageAndReplyId) {
  struct Case {
    const char* name;
    // Each text is a whole JSON object: the shared `content` comes first, so whatever follows it
    // has to start with a comma.
    std::string message;  // the "message" member of an assistant record
    std::optional<MessageMetadata> want;
  };
  const std::string content = R"("content":[{"type":"text","text":"x"}])";
  // Any one of the three fields is enough for metadata to exist. A usage object whose counts are
  // unusable still counts as present and gives an empty TokenUsage, whereas an id and a model of
  // the wrong type give no metadata at all. The cache count of 3 in the first case does not appear
  // in the expected usage.
  const Case cases[] = {
      {"all three",
       "{" + content +
           R"(,"id":"msg_1","model":"claude-opus-4","usage":{"input_tokens":11,"output_tokens":7,"cache_read_input_tokens":3}})",
       claude_metadata("msg_1", "claude-opus-4", TokenUsage{11, 7, std::nullopt})},
      {"counts that are not non-negative integers",
       "{" + content + R"(,"id":"msg_2","usage":{"input_tokens":-1,"output_tokens":2.5}})",
       claude_metadata("msg_2", std::nullopt, TokenUsage{})},
      {"a model only", "{" + content + R"(,"model":"m"})", claude_metadata(std::nullopt, "m", std::nullopt)},
      {"id and model that are not strings", "{" + content + R"(,"id":5,"model":null})", std::nullopt},
      {"none of them", "{" + content + "}", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto s = read_ok(R"({"type":"assistant","message":)" + c.message + "}\n");
    ASSERT_EQ(s.messages.size(), 1u) << c.name;
    EXPECT_EQ(s.messages[0].metadata, c.want) << c.name;
  }
}

// A line too long to hold (a crash can leave gigabytes without a line feed) fails the
// reading with a clear error instead of taking all memory; the file is sparse, so it
// costs no disk.
TEST(ClaudeReading, ALineLongerThanTheLimitFailsClearly) {
  StoreHome home;
  const fs::path path = home.write("p/s.jsonl", R"({"type":"user","message":{"content":"a"}})"
                                                "\n");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(platform::kMaxLineBytes) + 100), 0);
  auto r = read_session(path.string());
  ASSERT_FALSE(r.has_value());
  // The file did open, so the message comes without the "Failed to open" context. The good first
  // line is not returned either.
  EXPECT_EQ(r.error().message(), "Line 2 of " + path.string() + " is longer than 64 MiB");
}

TEST(ClaudeReading, AFifoIsRefusedWithoutWaiting) {
  StoreHome home;
  fs::create_directories(home.projects() / "p");
  const fs::path fifo = home.projects() / "p" / "s.jsonl";
  // Nothing ever writes to this FIFO, so an open that waits for a writer would hang the test. The
  // reader must get past the open and then refuse the file by its kind.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = read_session(fifo.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().chain(),
            (std::vector<std::string>{"Failed to open Claude session: " + fifo.string(), "not a regular file"}));
}

}  // namespace
}  // namespace trovane::claude
