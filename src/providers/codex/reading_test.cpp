// Reading rollout files: every line kind the reader meets, the message kinds and the
// injected-context filter, the session header rules, leniency and read failures.
#include "providers/codex/reading.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/file_lines.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/rollout_reading_reference.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/test_support.hpp"

namespace trovane::codex {
namespace {

namespace fs = std::filesystem;

using testing::CodexHome;

// Builds one message line. The content is pasted in as raw JSON, so a plain string must bring its
// own quotes, and extra must start with a comma because it follows the content value. The closing
// newline lets calls be joined into a file.
std::string item_line(const std::string& role, const std::string& content, const std::string& extra = "",
                      const std::string& ts = "2026-03-14T09:00:00.5Z") {
  return fmt::format(
      R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"message","role":"{}","content":{}{}}}}})"
      "\n",
      ts, role, content, extra);
}

// The text is not escaped, so it must not hold quotes or backslashes that would break the JSON.
std::string text_item(const std::string& type, const std::string& text) {
  return fmt::format(R"({{"type":"{}","text":"{}"}})", type, text);
}

// Every call writes the same file name, so a test can read several contents in turn. A failed read
// is reported and yields an empty session, and the caller carries on.
TrovaneSession read_text(const CodexHome& home, const std::string& content) {
  const auto path = home.write("r.jsonl", content);
  auto session = read_session(path.string());
  EXPECT_TRUE(session.has_value()) << session.error().render();
  return session ? *session : TrovaneSession{};
}

// Flattens each message to one string for comparing: the role, a colon, then text blocks in square
// brackets and thinking blocks in braces. Two text blocks a and b from the assistant give
// "assistant:[a][b]".
std::vector<std::string> texts(const TrovaneSession& session) {
  std::vector<std::string> out;
  for (const auto& message : session.messages) {
    std::string joined(role_name(message.role));
    joined += ":";
    for (const auto& block : message.content) {
      if (const auto* t = block.as<ContentBlock::Text>()) joined += "[" + t->text + "]";
      if (const auto* t = block.as<ContentBlock::Thinking>()) joined += "{" + t->thinking + "}";
    }
    out.push_back(joined);
  }
  return out;
}

// Six of these lines become messages. The developer role, the image-only, empty-array and object
// contents, the capitalised "User" and the non-message lines are passed over, as are the broken
// and blank lines, without failing the read. In the last line "type" appears twice and the later
// "event_msg" wins, so its message is dropped.
TEST(CodexReading, MessageKindsAndContentRules) {
  CodexHome home;
  const std::string file =
      item_line("user", "[" + text_item("input_text", "hi") + "]") +
      item_line("assistant", "[" + text_item("output_text", "a") + "," + text_item("output_text", "b") + "]") +
      item_line("tool", "\"tool said\"") + item_line("system", "\"\"") +
      item_line("developer", "[" + text_item("input_text", "dev") + "]") +
      item_line("assistant", "[{\"type\":\"refusal\"}]") +
      item_line("assistant", "[{\"type\":\"refusal\",\"text\":\"no\"}]") +
      item_line("user", "[{\"type\":\"input_image\",\"image_url\":\"x\"}]") + item_line("user", "[]") +
      item_line("user", "{}") + item_line("User", "\"case\"") +
      R"({"type":"response_item","payload":{"type":"function_call","role":"assistant","content":"x"}})"
      "\n"
      R"({"type":"response_item"})"
      "\n"
      R"({"type":"event_msg","payload":{"type":"user_message","message":"ev"}})"
      "\n"
      R"({"type":"turn_context","payload":{}})"
      "\n"
      R"({"type":"world_state","payload":{}})"
      "\n"
      "not json\n   \n"
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":"dup"},"type":"event_msg"})"
      "\n";
  const auto session = read_text(home, file);
  // An empty string still makes a message with one empty block, unlike an empty array. A refusal
  // without text becomes the literal "[refused]", which the helper wraps in a second pair of
  // brackets.
  EXPECT_EQ(texts(session), (std::vector<std::string>{"user:[hi]", "assistant:[a][b]", "tool:[tool said]",
                                                      "system:[]", "assistant:[[refused]]", "assistant:[no]"}));
  ASSERT_EQ(session.messages.size(), 6u);
  const auto& meta = *session.messages[2].metadata;
  EXPECT_EQ(meta.source, (SourceMetadata{"codex", std::nullopt, "tool"}));
  EXPECT_EQ(meta.model, std::nullopt);
  EXPECT_EQ(meta.extra, json::Value::object());
  // The default stamp 2026-03-14T09:00:00.5Z is 1773478800 seconds, with the half second held as
  // 500,000,000 nanoseconds.
  EXPECT_EQ(session.messages[0].timestamp, (DateTime{1773478800, 500'000'000}));
  EXPECT_EQ(session.messages[0].parent_id, std::nullopt);
  EXPECT_EQ(session.messages[0].turn_index, std::nullopt);
}

TEST(CodexReading, InjectedContextIsDroppedFromUserMessagesOnly) {
  struct Case {
    std::string content;
    bool kept;
  };
  // The case with two items splits the heading inside the word "instructions", so it is caught
  // only if the blocks are joined with nothing between them before the check. The leading space,
  // the heading cut short and the unclosed tag are near misses that must be kept.
  const std::vector<Case> cases = {
      {"\"x<environment_context>y\"", false},
      {"\"<INSTRUCTIONS>\"", false},
      {"\"a <permissions instructions>\"", false},
      {"\"<skills_instructions>\"", false},
      {"\"<collaboration_mode>\"", false},
      {"[" + text_item("input_text", "# AGENTS.md instruc") + "," + text_item("input_text", "tions for r") + "]",
       false},
      {"\" # AGENTS.md instructions for\"", true},
      {"\"# AGENTS.md\"", true},
      {"\"<environment_context\"", true},
  };
  CodexHome home;
  for (const auto& c : cases) {
    const auto user = read_text(home, item_line("user", c.content));
    EXPECT_EQ(user.messages.size(), c.kept ? 1u : 0u) << c.content;
    // The same content from the assistant is kept in every case, so the filter depends on the role
    // as well as the text.
    EXPECT_EQ(read_text(home, item_line("assistant", c.content)).messages.size(), 1u) << c.content;
  }
}

// Commentary turns into thinking only when it is a single block; with two blocks the text stays
// text, though the phase is still recorded. A phase that is not a string, such as 7, leaves the
// extras empty.
TEST(CodexReading, PhaseGoesIntoExtrasAndALoneCommentaryBlockIsThinking) {
  CodexHome home;
  const auto one = "[" + text_item("output_text", "th") + "]";
  const auto two = "[" + text_item("output_text", "a") + "," + text_item("output_text", "b") + "]";
  const auto session = read_text(home, item_line("assistant", one, R"(,"phase":"commentary")") +
                                           item_line("assistant", two, R"(,"phase":"commentary")") +
                                           item_line("assistant", one, R"(,"phase":"final_answer")") +
                                           item_line("user", one, R"(,"phase":7)"));
  EXPECT_EQ(texts(session),
            (std::vector<std::string>{"assistant:{th}", "assistant:[a][b]", "assistant:[th]", "user:[th]"}));
  EXPECT_EQ(session.messages[0].metadata->extra, (json::Value{{"phase", "commentary"}}));
  EXPECT_EQ(session.messages[1].metadata->extra, (json::Value{{"phase", "commentary"}}));
  EXPECT_EQ(session.messages[2].metadata->extra, (json::Value{{"phase", "final_answer"}}));
  EXPECT_EQ(session.messages[3].metadata->extra, json::Value::object());
}

// A second header replaces the first as a whole: it names no model, so the message after it has
// none, while the earlier message keeps "m1". The last header has no payload at all and changes
// nothing, so "second" still stands.
TEST(CodexReading, TheLastHeaderDecidesAndEachMessageTakesTheModelAboveIt) {
  CodexHome home;
  const std::string said = "\"said\"";
  const auto session = read_text(
      home,
      R"({"type":"session_meta","payload":{"id":"first","cwd":"/a","model":"m1","timestamp":"2025-01-01T00:00:00.123456Z"}})"
      "\n" +
          item_line("user", said, "", "2025-01-01T00:00:00.123456Z") +
          R"({"type":"session_meta","payload":{"id":"second","cwd":"/b","timestamp":"2025-01-01T00:00:00.123456Z","base_instructions":{"text":"BI"}}})"
          "\n" +
          item_line("user", said, "", "bad time") +
          R"({"type":"session_meta"})"
          "\n");
  EXPECT_EQ(session.session.id, "second");
  EXPECT_EQ(session.meta.source_session_id, "second");
  EXPECT_EQ(session.session.project_dir, "/b");
  EXPECT_EQ(session.session.title, std::nullopt);
  // Header times are cut to milliseconds, 123,456 microseconds becoming 123,000, while the message
  // with the same stamp keeps its microseconds.
  const DateTime millis{1735689600, 123'000'000};
  EXPECT_EQ(session.session.created_at, millis);
  EXPECT_EQ(session.session.last_active_at, millis);
  ASSERT_EQ(session.messages.size(), 3u);
  const auto& system = session.messages[0];
  EXPECT_EQ(system.role, Role::System);
  EXPECT_EQ(texts(session)[0], "system:[BI]");
  EXPECT_EQ(system.timestamp, millis);
  EXPECT_EQ(system.turn_index, 0u);
  EXPECT_EQ(system.metadata->source, (SourceMetadata{"codex", std::nullopt, "developer"}));
  EXPECT_EQ(system.metadata->extra, (json::Value{{"type", "base_instructions"}}));
  EXPECT_EQ(session.messages[1].metadata->model, "m1");
  EXPECT_EQ(session.messages[1].timestamp, (DateTime{1735689600, 123'456'000}));
  EXPECT_EQ(session.messages[2].metadata->model, std::nullopt);
  // A bad time is the time of reading.
  EXPECT_GT(session.messages[2].timestamp.seconds, 1'700'000'000);
  EXPECT_EQ(session.meta.version, "1.0");
  EXPECT_EQ(session.meta.converted_from, "codex");
  EXPECT_EQ(session.meta.trovane_version, "0.1.4");
  EXPECT_EQ(session.meta.source_provider, "codex");
  EXPECT_EQ(session.meta.converted_by, "trovane-cli");
}

// Unlike a header with no payload, one whose payload is an array wipes the id and folder set
// before it.
TEST(CodexReading, APayloadOfTheWrongKindClearsTheHeader) {
  CodexHome home;
  const auto session = read_text(home, R"({"type":"session_meta","payload":{"id":"x","cwd":"/a"}})"
                                       "\n"
                                       R"({"type":"session_meta","payload":[1]})"
                                       "\n");
  EXPECT_EQ(session.meta.source_session_id, "");
  // With no id left, the session id is a generated UUID, 36 characters in text form.
  EXPECT_EQ(session.session.id.size(), 36u);
  EXPECT_EQ(session.session.project_dir, std::nullopt);
  EXPECT_EQ(session.session.created_at, std::nullopt);
}

TEST(CodexReading, AFileWithoutUsableLinesIsASessionWithoutMessages) {
  CodexHome home;
  const auto a =
      read_text(home, "{\"type\":\"turn_context\",\"payload\":{}}\n{\"type\":\"event_msg\",\"payload\":{}}\n");
  // The same content is read a second time to show that the generated session ids differ between
  // reads.
  const auto b =
      read_text(home, "{\"type\":\"turn_context\",\"payload\":{}}\n{\"type\":\"event_msg\",\"payload\":{}}\n");
  EXPECT_TRUE(a.messages.empty());
  EXPECT_EQ(a.meta.source_session_id, "");
  EXPECT_NE(a.session.id, b.session.id);
}

TEST(CodexReading, ReadingTwiceDrawsNewIdsAndConversionTimes) {
  CodexHome home;
  const auto a = read_text(home, item_line("user", "\"x\""));
  const auto b = read_text(home, item_line("user", "\"x\""));
  EXPECT_NE(a.messages[0].id, b.messages[0].id);
  EXPECT_NE(a.meta.converted_at, b.meta.converted_at);
}

TEST(CodexReading, Failures) {
  CodexHome home;
  const auto missing = (home.codex() / "missing.jsonl").string();
  auto none = read_session(missing);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "Failed to open Codex session: " + missing);
  // Two links: the message with the path, and the system error that caused it.
  EXPECT_EQ(none.error().chain().size(), 2u);
  auto folder = read_session(home.codex().string());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "Failed to open Codex session: " + home.codex().string());
  // The byte C3 opens a two-byte UTF-8 character, but a quote follows it. Bad encoding fails the
  // whole read, even after a good line, whereas bad JSON in valid UTF-8 is merely skipped.
  const auto bad = home.write("bad.jsonl", item_line("user", "\"ok\"") + "{\"x\":\"\xc3\"}\n");
  auto utf8 = read_session(bad.string());
  ASSERT_FALSE(utf8.has_value());
  EXPECT_EQ(utf8.error().message(), "stream did not contain valid UTF-8");
}

// A message too long to hold fails the reading: dropping it would export or switch the
// session with a message missing. The long stretch is a hole, so it costs no disk.
TEST(CodexReading, AMessageLineLongerThanTheLimitFailsClearly) {
  CodexHome home;
  const auto path = home.write(
      "long.jsonl", item_line("user", "\"first\"") +
                        R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":")");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(platform::kMaxLineBytes) + 4096), 0);
  // Closes the string and adds a good message, so a reader that skipped the long line would
  // succeed with "first" and "after" and fail this test.
  std::ofstream(path, std::ios::binary | std::ios::app) << "\"}}\n" << item_line("assistant", "\"after\"");
  auto r = read_session(path.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render(), "Line 2 of " + path.string() + " is longer than 64 MiB");
}

TEST(CodexReading, LineKindsScanAgreesWithTheFullParse) {
  struct Case {
    std::string line;
    std::optional<std::string> type;
    std::optional<std::string> payload_type;
  };
  const std::vector<Case> cases = {
      {R"({"type":"response_item","payload":{"type":"message"}})", "response_item", "message"},
      {R"({"payload":{"type":"a","type":"b"},"type":1,"type":"x"})", "x", "b"},
      {R"({"payload":{"type":"a"},"payload":3,"type":"t"})", "t", std::nullopt},
      {R"({"type":"\u0073ession_meta"})", "session_meta", std::nullopt},
      {R"([1,2])", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto kinds = reference::scan_line_kinds(c.line);
    ASSERT_TRUE(kinds.has_value()) << c.line;
    EXPECT_EQ(kinds->type, c.type) << c.line;
    EXPECT_EQ(kinds->payload_type, c.payload_type) << c.line;
  }
  // An unclosed object, text after the object and a missing colon are errors, not lines without
  // kinds, even where a type was already seen.
  for (const std::string broken : {"{\"type\":\"x\"", "{\"type\":\"x\"} trailing", "{\"type\" \"x\"}"}) {
    EXPECT_FALSE(reference::scan_line_kinds(broken).has_value()) << broken;
  }
}

TEST(CodexReading, TheAgentsOwnRolloutReadsAsItsConversation) {
  CodexHome home;
  const auto session = read_text(home, testing::fixture(testing::kFixtureRollout));
  EXPECT_EQ(session.session.id, testing::kFixtureId);
  EXPECT_EQ(session.session.project_dir, "/home/user/agents/proj");
  ASSERT_EQ(session.messages.size(), 4u);
  // The system message comes first and is checked by role alone; the comparison below starts at
  // the second entry.
  EXPECT_EQ(session.messages[0].role, Role::System);
  const auto all = texts(session);
  // The agent's developer and context messages are not part of the conversation.
  EXPECT_EQ(
      std::vector<std::string>(all.begin() + 1, all.end()),
      (std::vector<std::string>{"user:[Say hello and run echo (tui-19b516)]", "assistant:[I will run a command.]",
                                "assistant:[Final answer from the fake model.]"}));
}

}  // namespace
}  // namespace trovane::codex
