// Generated JSON Lines shaped like the agents' session records, reproducible from a
// seed: the inputs of the benchmarks and of the reader's differential test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "json/writer.hpp"

namespace trovane::json::testing {

// Claude Code conversation records written as text: prose with escapes and some
// letters beyond ASCII, records of a few kilobytes.
class ClaudeRecords {
 public:
  // Only text() draws from the generator, so a seed fixes the prose while ids, times and record
  // types follow from the caller's sid and n. The generator moves on with each word, so a record's
  // text also depends on the calls made before it.
  explicit ClaudeRecords(std::uint64_t seed) : rng_(seed) {}

  // Adds whole words until the size is reached, so the result is never cut inside an escape or a
  // UTF-8 sequence. It may run over: with 599 of 600 bytes filled, a seven-byte word and its space
  // make 607. Zero bytes gives an empty string.
  std::string text(std::size_t bytes) {
    // These words are already escaped for JSON, since middle() pastes them between quotes without
    // going through the writer: "line\\n" is a backslash and an n here, not a line feed. A new
    // word holding a quote, backslash or control character needs the same treatment.
    static const char* kWords[] = {"the",     "parser", "returns",   "an",    "error", "when",  "\\\"x\\\"",
                                   "line\\n", "tab\\t", "C:\\\\dir", "größe", "✓",     "value", "fixed"};
    std::string out;
    while (out.size() < bytes) {
      out += kWords[std::uniform_int_distribution<std::size_t>(0, std::size(kWords) - 1)(rng_)];
      out += ' ';
    }
    return out;
  }

  // One conversation record of a few kilobytes, like the agent writes between prompts.
  std::string middle(const std::string& sid, int n) {
    // The shared start of a record ends in a comma and leaves the object open, so each case below
    // has to add its members and the closing brace. The sid goes in as it is and must need no JSON
    // escaping. Record 125 gets the time 16:02:05; after 3600 records the minutes and seconds
    // start again at 00:00.
    const std::string head =
        R"({"parentUuid":"p-)" + std::to_string(n) + R"(","isSidechain":false,"sessionId":")" + sid +
        R"(","cwd":"/home/dev/proj","version":"2.1.353","gitBranch":"main","uuid":"u-)" + std::to_string(n) +
        R"(","timestamp":"2026-12-21T16:)" + two(n / 60 % 60) + ":" + two(n % 60) + R"(.123Z",)";
    // The four shapes come in turn, and the order matters for tool calls: record 5 is an assistant
    // turn that calls toolu_5, and record 6 is the result that names n - 1, again toolu_5.
    switch (n % 4) {
      case 0:
        return head + R"("type":"user","message":{"role":"user","content":")" + text(600) + R"("}})";
      case 1:
        return head +
               R"("type":"assistant","message":{"role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"thinking","thinking":")" +
               text(300) + R"(","signature":"sig"},{"type":"text","text":")" + text(500) +
               R"("},{"type":"tool_use","id":"toolu_)" + std::to_string(n) +
               R"(","name":"Bash","input":{"command":"ls -la","description":"List"}}],"usage":{"input_tokens":10,"output_tokens":20}}})";
      case 2:
        return head + R"("type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_)" +
               std::to_string(n - 1) + R"(","type":"tool_result","content":")" + text(1500) +
               R"(","is_error":false}]}})";
      default:
        return head + R"("type":"attachment","attachment":{"type":"environment","text":")" + text(800) + R"("}})";
    }
  }

  // The first two lines of a session file: a mode record and the first prompt.
  static std::string first_lines(const std::string& sid) {
    // Nothing random goes in here, so the same sid gives the same two lines whatever the seed. The
    // sid also appears in the prompt text, which makes the prompt differ between sessions.
    return R"({"type":"permission-mode","permissionMode":"default","sessionId":")" + sid + "\"}\n" +
           R"({"type":"user","sessionId":")" + sid +
           R"(","cwd":"/home/dev/proj","timestamp":"2026-12-21T16:00:00.000Z","uuid":"first","message":{"role":"user","content":"Please look at the parser of session )" +
           sid + "\"}}\n";
  }

  // The last six lines: bookkeeping records and the last prompt, no custom title.
  static std::string last_lines(const std::string& sid) {
    std::string out;
    // The counter is the last digit of the seconds, 17:00:00 to 17:00:04, so the two-digit field
    // holds only while the loop stays at ten passes or fewer. These times fall after those of
    // middle(), which stay within hour 16.
    for (int i = 0; i < 5; ++i) {
      // The line feed is an ordinary literal joined to the raw one, because inside a raw string \n
      // would stay two characters.
      out += R"({"type":"system","subtype":"turn_duration","sessionId":")" + sid +
             R"(","timestamp":"2026-12-21T17:00:0)" + std::to_string(i) +
             R"(.000Z","durationMs":157})"
             "\n";
    }
    out += R"({"type":"last-prompt","lastPrompt":"done","sessionId":")" + sid + "\"}\n";
    return out;
  }

 private:
  // Pads to two digits for 0 to 99: 7 becomes "07" and 12 stays "12". Callers pass remainders of
  // 60.
  static std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
  std::mt19937_64 rng_;
};

// Records of several agents built as values and written compact: user prompts, tool
// results, assistant turns, rollout items and file snapshots, with CJK text and emoji.
class AgentRecords {
 public:
  // All choices of this class come from one stream, so adding, removing or reordering a draw in
  // one builder changes the records that follow it for the same seed.
  explicit AgentRecords(std::uint64_t seed) : rng_(seed) {}

  // Returns whole lines, each ended by a line feed, so the size reaches the target and usually
  // passes it by part of the last record. A target of zero gives an empty string.
  std::string lines(std::size_t target_bytes) {
    std::string out;
    // The spare 64 KiB is room for the record that crosses the target, so that it need not make
    // the large buffer move.
    out.reserve(target_bytes + 64 * 1024);
    while (out.size() < target_bytes) {
      Value record;
      // Out of ten draws, on average three give a user record, four an assistant turn, two a
      // rollout item and one a snapshot. These are shares of the record count, not of the bytes.
      switch (pick(10)) {
        case 0:
        case 1:
        case 2:
          record = user_record();
          break;
        case 3:
        case 4:
        case 5:
        case 6:
          record = assistant_record();
          break;
        case 7:
        case 8:
          record = rollout_record();
          break;
        default:
          record = snapshot_record();
          break;
      }
      // One record has to stay on one line. prose() puts real line feeds into strings, and these
      // must leave the writer as escapes for the output to remain JSON Lines.
      out += to_compact(record);
      out += '\n';
    }
    return out;
  }

 private:
  // Gives 0 to n - 1, both included. n must be at least 1, as n - 1 wraps round for zero. Used as
  // a condition, pick(8) is true seven times in eight.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string uuid() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    // Hyphens at these places give groups of 8, 4, 4, 4 and 12 digits; no version bits are set.
    // Callers that keep the first 24 characters get an id ending in the hyphen at index 23.
    for (int i = 0; i < 36; ++i) s += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : kHex[pick(16)];
    return s;
  }

  std::string timestamp() {
    char buf[40];
    // Days stop at 28 so that the date exists in whichever month is drawn. The text takes 24
    // characters, well within the buffer. Times are drawn independently, so successive records do
    // not run forward in time.
    std::snprintf(buf, sizeof buf, "2025-%02zu-%02zuT%02zu:%02zu:%02zu.%03zuZ", 1 + pick(12), 1 + pick(28),
                  pick(24), pick(60), pick(60), pick(1000));
    return buf;
  }

  // Prose with the things real messages carry: quotes, new lines, tabs, backslashes
  // in paths, accented letters, CJK text and emoji.
  std::string prose(std::size_t words) {
    // Unlike the word list of ClaudeRecords, these hold the real characters, and escaping is left
    // to the writer. The lone braces put structural characters inside strings.
    static const char* kWords[] = {"the",
                                   "function",
                                   "returns",
                                   "a",
                                   "value",
                                   "when",
                                   "file",
                                   "src/main.cpp",
                                   "error:",
                                   "\"quoted\"",
                                   "line\nbreak",
                                   "tab\there",
                                   "C:\\Users\\dev",
                                   "café",
                                   "naïve",
                                   "中文",
                                   "日本語のテキスト",
                                   "emoji 😀",
                                   "build",
                                   "test",
                                   "cargo",
                                   "npm",
                                   "{",
                                   "}",
                                   "=>",
                                   "println!(\"{}\", x);",
                                   "résumé",
                                   "Grüße",
                                   "–",
                                   "…"};
    std::string s;
    for (std::size_t i = 0; i < words; ++i) {
      if (i) s += ' ';
      s += kWords[pick(std::size(kWords))];
    }
    return s;
  }

  Value base(std::string_view type) {
    Value v;
    // Both arms are made a Value so that the conditional has one type. When the draw is 0 no uuid
    // is generated, which also leaves the stream at a different point for the fields after it.
    v["parentUuid"] = pick(8) ? Value(uuid()) : Value();
    v["isSidechain"] = false;
    v["userType"] = "external";
    v["cwd"] = "/home/user/projects/app-" + std::to_string(pick(20));
    v["sessionId"] = uuid();
    v["version"] = "2.1." + std::to_string(pick(400));
    v["gitBranch"] = pick(2) ? "main" : "feature/json-reader";
    v["type"] = type;
    v["uuid"] = uuid();
    v["timestamp"] = timestamp();
    return v;
  }

  Value user_record() {
    Value v = base("user");
    // The content of a message takes two forms: a plain string for a prompt, or an array holding
    // one tool result.
    if (pick(2)) {
      v["message"] = {{"role", "user"}, {"content", prose(5 + pick(60))}};
    } else {
      Value result = {{"type", "tool_result"},
                      {"tool_use_id", "toolu_" + uuid().substr(0, 24)},
                      {"content", prose(50 + pick(400))},
                      {"is_error", pick(10) == 0}};
      // The array is asked for by name, so a single result does not depend on how a braced list of
      // one element is read.
      v["message"] = {{"role", "user"}, {"content", Value::array({result})}};
      v["toolUseResult"] = {
          {"stdout", prose(20 + pick(200))}, {"stderr", ""}, {"interrupted", false}, {"isImage", false}};
    }
    return v;
  }

  Value assistant_record() {
    Value v = base("assistant");
    Value content = Value::array();
    // One turn in three opens with a thinking block, whose signature is one letter repeated 120
    // times. The text block after it is unconditional, so the content is never empty.
    if (pick(3) == 0)
      content.push_back({{"type", "thinking"},
                         {"thinking", prose(30 + pick(120))},
                         {"signature", std::string(120, 'A' + static_cast<char>(pick(26)))}});
    content.push_back({{"type", "text"}, {"text", prose(10 + pick(150))}});
    if (pick(2)) {
      // The input has the same members whether the name drawn is Bash or Edit. The id is fresh and
      // matches no tool result from user_record().
      content.push_back({{"type", "tool_use"},
                         {"id", "toolu_" + uuid().substr(0, 24)},
                         {"name", pick(2) ? "Bash" : "Edit"},
                         {"input",
                          {{"command", "cd /home/user && ls -la | grep \"x\""},
                           {"description", prose(6)},
                           {"timeout", 120000},
                           {"old_string", prose(15)},
                           {"new_string", prose(15)}}}});
    }
    v["message"] = {{"id", "msg_" + uuid().substr(0, 24)},
                    {"type", "message"},
                    {"role", "assistant"},
                    {"model", "claude-sonnet-4-5-20250929"},
                    {"content", content},
                    {"stop_reason", pick(2) ? Value("tool_use") : Value()},
                    {"usage",
                     {{"input_tokens", pick(5000)},
                      {"cache_creation_input_tokens", pick(20000)},
                      {"cache_read_input_tokens", pick(200000)},
                      {"output_tokens", pick(4000)},
                      {"service_tier", "standard"}}}};
    v["requestId"] = "req_" + uuid().substr(0, 24);
    return v;
  }

  Value rollout_record() {
    // The output member is a string that itself holds JSON text, so it is escaped twice: a quote
    // in the prose is \" in the inner text and \\\" in the finished line.
    Value payload = {
        {"type", "function_call_output"},
        {"call_id", "call_" + uuid().substr(0, 20)},
        {"output", to_compact(Value{{"output", prose(40 + pick(300))},
                                    {"metadata",
                                     {{"exit_code", pick(3)},
                                      {"duration_seconds", 0.001 * static_cast<double>(pick(90000))}}}})}};
    // The rate puts a fraction, a positive integer and a negative one side by side. A draw of 37
    // gives 18.5 percent; the highest is 99.5.
    return Value{{"timestamp", timestamp()},
                 {"type", "response_item"},
                 {"payload", payload},
                 {"rate",
                  {{"used_percent", 0.5 * static_cast<double>(pick(200))},
                   {"window_minutes", 300},
                   {"resets_in_seconds", -1}}}};
  }

  Value snapshot_record() {
    // Made an object from the start, so that a snapshot with no files still holds an empty object.
    Value backups = Value::object();
    // The count, 0 to 5, is drawn once in the initialiser; a draw in the condition would be
    // repeated on each pass.
    for (std::size_t i = 0, n = pick(6); i < n; ++i) {
      backups["src/file_" + std::to_string(i) + ".rs"] = {
          {"backupFileName", uuid() + "@v" + std::to_string(1 + pick(5))},
          {"version", 1 + pick(5)},
          {"backupTime", timestamp()}};
    }
    return Value{
        {"type", "file-history-snapshot"},
        {"messageId", uuid()},
        {"snapshot", {{"messageId", uuid()}, {"trackedFileBackups", backups}, {"timestamp", timestamp()}}},
        {"isSnapshotUpdate", pick(2) == 0}};
  }

  std::mt19937_64 rng_;
};

// A Claude Code session file of about `middle_bytes` between its first and last lines,
// as the listing and export benchmarks write it (seed 2 for the 200 MiB session).
inline std::string claude_session(const std::string& sid, std::size_t middle_bytes, std::uint64_t seed) {
  ClaudeRecords records(seed);
  std::string out = ClaudeRecords::first_lines(sid);
  // Measuring from here keeps the first lines out of the middle_bytes count.
  const std::size_t start = out.size();
  // The size is checked before each record, so the middle part ends with the record that reaches
  // the target. With middle_bytes at zero, only the two first and six last lines remain.
  for (int n = 0; out.size() - start < middle_bytes; ++n) {
    out += records.middle(sid, n);
    out += '\n';
  }
  out += ClaudeRecords::last_lines(sid);
  return out;
}

}  // namespace trovane::json::testing
