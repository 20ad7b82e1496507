// The direct record reader, and its reading of a file in batches, against the reading of
// whole parsed values: real, generated and damaged lines give the same both ways.
#include "providers/claude/record_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/testing/generated_lines.hpp"
#include "json/testing/line_variants.hpp"
#include "json/writer.hpp"
#include "platform/text.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/read_test_support.hpp"
#include "providers/claude/record_batches.hpp"
#include "providers/claude/value_reading_reference.hpp"

namespace trovane::claude {
namespace {

namespace fs = std::filesystem;
using testing::StoreHome;

using ReadLine = bool (*)(std::string_view, SessionFacts&, std::vector<TrovaneMessage>&);

struct LineOutcome {
  bool parsed = false;
  SessionFacts facts;
  std::vector<TrovaneMessage> messages;
};

LineOutcome read_with(ReadLine read, std::string_view line, const SessionFacts& start) {
  LineOutcome out;
  out.facts = start;
  out.parsed = read(line, out.facts, out.messages);
  return out;
}

// What a reader makes up for a record without an id or a usable time differs between
// any two readings; a record time never has a part below the millisecond.
const std::string kMadeUpId = "<made up>";
const DateTime kMadeUpTime{0, 1};

void mark_made_up(std::vector<TrovaneMessage>& first, const std::vector<TrovaneMessage>& again) {
  for (std::size_t i = 0; i < first.size() && i < again.size(); ++i) {
    if (first[i].id != again[i].id) first[i].id = kMadeUpId;
    if (first[i].timestamp != again[i].timestamp) first[i].timestamp = kMadeUpTime;
  }
}

std::string optional_text(const std::optional<std::string>& s) {
  return s ? "\"" + *s + "\"" : "none";
}
std::string optional_text(const std::optional<std::int64_t>& n) {
  return n ? std::to_string(*n) : "none";
}

std::string describe(const LineOutcome& o) {
  std::string out = o.parsed ? "parsed" : "refused";
  out += fmt::format("; session {} cwd {} first {} last {} title {}\n", optional_text(o.facts.session_id),
                     optional_text(o.facts.cwd), optional_text(o.facts.first_time),
                     optional_text(o.facts.last_time), optional_text(o.facts.title));
  for (const TrovaneMessage& m : o.messages) {
    if (!m.serialize_compact(out)) out += "<unwritable message>";
    out += '\n';
  }
  return out;
}

// Empty when both readers give the same from `start`, else what each gave.
std::string disagreement(std::string_view line, const SessionFacts& start, LineOutcome* direct_out = nullptr) {
  LineOutcome reference = read_with(reference::read_record, line, start);
  LineOutcome direct = read_with(read_record, line, start);
  std::string want = describe(reference);
  std::string got = describe(direct);
  if (want != got) {
    mark_made_up(reference.messages, read_with(reference::read_record, line, start).messages);
    mark_made_up(direct.messages, read_with(read_record, line, start).messages);
    want = describe(reference);
    got = describe(direct);
  }
  if (direct_out) *direct_out = std::move(direct);
  if (want == got) return {};
  return "reference: " + want + "direct:    " + got;
}

// Facts a file's earlier lines may already have given: then sessionId and cwd are no
// longer taken, and a time is only the last one.
const SessionFacts kFreshFacts{};
const SessionFacts kKnownFacts{"S0", "/c0", 5, 6, "T0"};

std::string shown(std::string_view line) {
  std::string out = line.size() > 300 ? std::string(line.substr(0, 300)) + "..." : std::string(line);
  return text::lossy_utf8(out);
}

// What a set of lines covered, so that a test also shows that its variants reach every
// outcome rather than being refused wholesale.
struct Tally {
  std::size_t lines = 0, refused = 0, no_message = 0, messages = 0, failures = 0;
};

Tally compare_lines(const std::vector<std::string>& lines, const char* what) {
  Tally tally;
  for (const std::string& line : lines) {
    for (const SessionFacts* start : {&kFreshFacts, &kKnownFacts}) {
      LineOutcome direct;
      const std::string diff = disagreement(line, *start, &direct);
      ++tally.lines;
      if (!direct.parsed)
        ++tally.refused;
      else if (direct.messages.empty())
        ++tally.no_message;
      else
        ++tally.messages;
      if (diff.empty()) continue;
      if (++tally.failures <= 5) ADD_FAILURE() << what << ": " << shown(line) << "\n" << diff;
    }
  }
  return tally;
}

// --- Damaged variants --------------------------------------------------------------

// The keys the reader looks at, at any depth.
const char* const kKeys[] = {
    "type",      "message", "content",     "role",        "text",   "thinking", "signature",    "id",
    "name",      "input",   "tool_use_id", "is_error",    "model",  "usage",    "input_tokens", "output_tokens",
    "sessionId", "cwd",     "timestamp",   "customTitle", "isMeta", "uuid",     "parentUuid"};

// Values of every kind, and of the kinds the keys want.
const char* const kAlternatives[] = {
    R"("user")",
    R"("assistant")",
    R"("tool_result")",
    R"("text")",
    R"("tool_use")",
    R"("custom-title")",
    R"("")",
    R"("2024-05-01T10:00:00Z")",
    "1714557780",
    "1714557780123",
    "5",
    "-3",
    "1.5",
    "-0",
    "null",
    "true",
    "false",
    "[]",
    "{}",
    R"([{"type":"text","text":"t"}])",
    R"([{"type":"tool_result","tool_use_id":"x","content":[1,{"b":2,"a":null}]}])",
    R"({"role":"user","content":"c"})",
    R"({"input_tokens":3,"output_tokens":4})"};

// Keys repeated at either end of the record as it was written.
const char* const kTopKeys[] = {"type", "message", "isMeta", "uuid", "timestamp", "sessionId"};

std::vector<std::string> all_variants(std::string_view line, std::uint64_t seed) {
  return json::testing::all_variants(line, seed, {kKeys, kAlternatives, kTopKeys});
}

std::vector<std::string> with_variants(const std::vector<std::string>& lines, std::uint64_t seed) {
  return json::testing::with_variants(lines, seed, {kKeys, kAlternatives, kTopKeys});
}

std::vector<std::string> file_lines(const fs::path& path) {
  std::vector<std::string> out;
  const std::string text = testing::read_file(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> fixture_lines() {
  const fs::path fixtures(TROVANE_FIXTURES_DIR);
  std::vector<std::string> out =
      file_lines(fixtures / "claude-code" / "6c609864-5c1f-474a-9431-42f094aba6d9.jsonl");
  for (auto&& line : file_lines(fixtures / "claude-write" / "full-session.jsonl")) out.push_back(std::move(line));
  return out;
}

std::vector<std::string> generated_lines() {
  std::vector<std::string> out;
  json::testing::ClaudeRecords records(11);
  for (int n = 0; n < 8; ++n) out.push_back(records.middle("gen", n));
  for (const std::string& text :
       {json::testing::ClaudeRecords::first_lines("gen"), json::testing::ClaudeRecords::last_lines("gen")}) {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
  }
  json::testing::AgentRecords agents(12);
  const std::string text = agents.lines(48 * 1024);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

void expect_all_outcomes(const Tally& t, const char* what) {
  EXPECT_EQ(t.failures, 0u) << what << " (of " << t.lines << " readings)";
  EXPECT_GT(t.refused, 0u) << what;
  EXPECT_GT(t.no_message, 0u) << what;
  EXPECT_GT(t.messages, 0u) << what;
}

TEST(ClaudeRecordReader, RealSessionLinesAndTheirVariantsReadAsWholeValuesDo) {
  expect_all_outcomes(compare_lines(with_variants(fixture_lines(), 1), "real session"), "real session");
}

TEST(ClaudeRecordReader, GeneratedLinesAndTheirVariantsReadAsWholeValuesDo) {
  expect_all_outcomes(compare_lines(with_variants(generated_lines(), 100), "generated"), "generated");
}

// Hand-made records for the rules a damaged copy seldom hits: the last of repeated
// members, escaped names, wrong types at each level, look-alikes deeper down, and a
// record that becomes a message only through a member repeated after its "message".
TEST(ClaudeRecordReader, RepeatedEscapedAndMistypedMembers) {
  const std::string message =
      R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":"out"}]})";
  const std::vector<std::string> base = {
      R"({"type":"user","type":"assistant","message":{"content":"a"}})",
      R"({"type":"attachment","message":)" + message + R"(,"type":"user","uuid":"u"})",
      R"({"type":"user","message":)" + message + R"(,"type":"attachment"})",
      R"({"type":"attachment","message":)" + message + R"(,"type":5})",
      R"({"type":"attachment","message":)" + message + R"(})",
      R"({"isMeta":true,"message":)" + message + R"(,"isMeta":false,"type":"user"})",
      R"({"isMeta":true,"message":)" + message + R"(,"isMeta":1})",
      R"({"isMeta":true,"type":"user","message":)" + message + R"(,"message":"x","isMeta":null})",
      R"({"type":"custom-title","message":)" + message + R"(,"type":"user","customTitle":"t"})",
      R"({"type":"attachment","message":)" + message +
          R"(,"message":{"role":"assistant","content":"b"},"type":"user"})",
      R"({"message":{"role":"user","content":"a"},"message":{"role":"assistant","content":[{"type":"text","text":"b"}]}})",
      R"({"type":"user","message":{"content":"a","content":[{"type":"text","text":"b"}]}})",
      R"({"type":"user","message":{"content":[{"type":"text","text":"b"}],"content":"a"}})",
      R"({"type":"user","message":{"content":[{"type":"text","text":"b"}],"content":null}})",
      R"({"type":"user","message":{"content":[{"type":"text","text":"b"}],"content":[{"type":"tool_result","tool_use_id":"t"}]}})",
      R"({"type":"user","message":{"content":[1,{"type":"tool_result","tool_use_id":"s"}],"content":[{"type":"tool_result","tool_use_id":"t"}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"s"}],"content":[{"type":"text","text":"b"}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":"x","content":{"z":1,"a":[2.50,-0,1e3]}}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":{"z":1},"content":"x","is_error":true,"is_error":"no"}]}})",
      R"({"type":"user","message":{"content":[{"type":"text","type":"tool_result","tool_use_id":"t"},{"type":"tool_result","type":"x"}]}})",
      R"({"type":"assistant","message":{"content":[{"text":"a","type":"text","text":5},{"type":"thinking","thinking":"h","signature":"s","signature":[]}]}})",
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"i","name":"n","input":{"b":1},"input":[{"type":"user"}]},{"type":"tool_use","id":"i","name":"n","name":null}]}})",
      R"({"typ\u0065":"user","m\u0065ssage":{"c\u006fntent":[{"\u0074ype":"text","te\u0078t":"b"}],"us\u0061ge":{"input_tok\u0065ns":7}},"uu\u0069d":"\u0075","timest\u0061mp":"2024-05-01T10:00:00Z"})",
      R"({"type":"\u0075ser","message":{"content":[{"type":"tool_\u0072esult","tool_use_id":"\u0074"}]}})",
      R"({"type":"assistant","message":{"content":"a","model":"m","model":5,"id":"x","id":"y","usage":{"input_tokens":1,"input_tokens":-1,"output_tokens":2},"usage":{"output_tokens":9}}})",
      R"({"type":"assistant","message":{"content":"a","usage":{"input_tokens":1},"usage":[1]}})",
      R"({"type":"assistant","message":{"content":"a","usage":{"input_tokens":18446744073709551615,"output_tokens":18446744073709551616}}})",
      R"({"type":"user","uuid":"a","uuid":7,"parentUuid":"p","parentUuid":"q","message":{"content":"a"}})",
      R"({"type":"user","timestamp":"2024-05-01T10:00:00Z","timestamp":"bad","message":{"content":"a"}})",
      R"({"type":"user","timestamp":"bad","timestamp":1714557780,"message":{"content":"a"}})",
      R"({"type":"user","timestamp":1e400,"message":{"content":"a"}})",
      R"({"type":"user","timestamp":-9223372036854775809,"message":{"content":"a"}})",
      R"({"type":"user","timestamp":99999999999999999999,"message":{"content":"a"}})",
      R"({"type":"user","timestamp":1.7e12,"message":{"content":"a"}})",
      R"({"type":"user","timestamp":"+99999-01-01T00:00:00Z","message":{"content":"a"}})",
      R"({"sessionId":"a","sessionId":5,"cwd":"/a","cwd":"/b","timestamp":[]})",
      R"({"type":"custom-title","customTitle":"a","customTitle":"b","type":"custom-title"})",
      R"({"customTitle":"a","type":"custom-title","type":"x"})",
      R"({"attachment":{"type":"user","message":{"role":"user","content":"deep"},"sessionId":"deep","timestamp":"2024-05-01T10:00:00Z"}})",
      R"({"toolUseResult":{"uuid":"deep","isMeta":true},"type":"user","message":{"content":"a","x":{"content":[]},"role":"assistant"}})",
      R"({"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t"}]}})",
      R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t"},"tool_result"]}})",
      R"({"type":"user","message":{"role":"user","content":[{"type":"image"}]}})",
      R"({"type":"user","message":{"role":"user","content":[]}})",
      R"({"type":"user","message":{"content":"\ud83d\ude00 \u00e9"}})",
      R"({ "type" : "user" , "message" : { "content" : [ { "type" : "text" , "text" : "a" } ] } } )",
      R"([{"type":"user","message":{"content":"a"}}])",
      R"("text")",
      "5",
      "null",
      "true",
  };
  expect_all_outcomes(compare_lines(with_variants(base, 500), "hand-made"), "hand-made");
}

// Arrays and objects take one level each of the 128 a line has, wherever they stand:
// in the record, the message, the content, a block, an input or an unread member.
TEST(ClaudeRecordReader, NestingLimitAsForWholeValues) {
  std::vector<std::string> lines;
  Tally counts;
  for (int depth = 118; depth <= 130; ++depth) {
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (int i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    for (const std::string& nested : {arrays, objects}) {
      lines.push_back(R"({"type":"user","message":{"content":[{"type":"tool_use","id":"i","name":"n","input":)" +
                      nested + "}]}}");
      lines.push_back(
          R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":)" + nested +
          "}]}}");
      lines.push_back(R"({"type":"user","message":{"content":[)" + nested + R"(,{"type":"text","text":"a"}]}})");
      lines.push_back(R"({"type":"user","message":{"content":"a","usage":{"x":)" + nested + "}}}");
      lines.push_back(R"({"type":"user","extra":)" + nested + R"(,"message":{"content":"a"}})");
      lines.push_back(R"({"type":"attachment","message":{"content":[)" + nested + R"(]},"type":"user"})");
      lines.push_back(R"({"type":"user","message":{"content":"a"},"timestamp":)" + nested + "}");
      lines.push_back(nested);
    }
  }
  expect_all_outcomes(compare_lines(lines, "nesting"), "nesting");
}

// --- Whole files ----------------------------------------------------------------------

// The reading of a file as text, with what the reader made up (differing between two
// readings) marked.
std::string session_text(const Result<TrovaneSession>& first, const Result<TrovaneSession>& again) {
  if (!first) {
    std::string out = "error:";
    for (const std::string& part : first.error().chain()) out += " / " + part;
    return out;
  }
  TrovaneSession s = *first;
  if (again) {
    s.meta.converted_at = kMadeUpTime;
    if (s.session.id != again->session.id) s.session.id = kMadeUpId;
    if (s.session.created_at != again->session.created_at) s.session.created_at = kMadeUpTime;
    if (s.session.last_active_at != again->session.last_active_at) s.session.last_active_at = kMadeUpTime;
    mark_made_up(s.messages, again->messages);
  }
  std::string out;
  if (!s.serialize_compact(out)) return "<unwritable session>";
  return out;
}

void expect_same_session(const StoreHome& home, const std::string& content, const std::string& what) {
  const std::string path =
      home.write("p/" + std::to_string(std::hash<std::string>{}(what)) + ".jsonl", content).string();
  const std::string want = session_text(reference::read_session(path), reference::read_session(path));
  const std::string got = session_text(read_session(path), read_session(path));
  EXPECT_EQ(got, want) << what;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(ClaudeRecordReader, WholeFilesReadAsWithWholeValues) {
  StoreHome home;
  const fs::path fixtures(TROVANE_FIXTURES_DIR);
  expect_same_session(home,
                      testing::read_file(fixtures / "claude-code" / "6c609864-5c1f-474a-9431-42f094aba6d9.jsonl"),
                      "real session");
  expect_same_session(home, testing::read_file(fixtures / "claude-write" / "full-session.jsonl"),
                      "written session");
  expect_same_session(home, json::testing::claude_session("gen", 256 * 1024, 5), "generated Claude Code session");
  json::testing::AgentRecords agents(6);
  expect_same_session(home, agents.lines(256 * 1024), "generated records of several agents");
  // Over several batches, each read on its own.
  expect_same_session(home, json::testing::claude_session("big", 3 * RecordBatches::kBatchBytes, 6),
                      "generated session of several batches");

  // Damaged lines among good ones: facts come from whichever line gives them first, and
  // a line that is not UTF-8 fails the file as a whole, both ways.
  std::uint64_t seed = 900;
  std::size_t with_bad_utf8 = 0;
  for (const std::string& line : fixture_lines()) {
    std::vector<std::string> good, bad;
    for (auto&& v : all_variants(line, seed++)) {
      (text::is_valid_utf8(v) ? good : bad).push_back(std::move(v));
    }
    expect_same_session(home, joined(good) + "\r\n\n  \n", "variants of " + shown(line));
    if (!bad.empty()) {
      ++with_bad_utf8;
      expect_same_session(home, line + "\n" + bad.front() + "\n" + line, "not UTF-8 after " + shown(line));
    }
  }
  EXPECT_GT(with_bad_utf8, 0u);
}

// --- Batches -------------------------------------------------------------------------

// The lines read one after another into one set of facts, up to the first that is
// refused and not UTF-8.
RecordsRead one_after_another(const std::vector<std::string>& lines) {
  RecordsRead out;
  for (const std::string& line : lines) {
    if (!read_record(line, out.facts, out.messages) && !text::is_valid_utf8(line)) {
      out.bad_utf8 = true;
      break;
    }
  }
  return out;
}

// `expected_bytes` as a reader guesses the size of its file: 0 when unknown.
RecordsRead in_batches(const std::vector<std::string>& lines, std::size_t batch_bytes,
                       std::size_t expected_bytes = 0) {
  RecordBatches batches(batch_bytes);
  batches.expect_bytes(expected_bytes);
  for (const std::string& line : lines) {
    if (!batches.add(line)) break;
  }
  return batches.finish();
}

std::string describe(RecordsRead read, const RecordsRead& again) {
  if (read.bad_utf8) return "not UTF-8";
  mark_made_up(read.messages, again.messages);
  return describe(LineOutcome{true, std::move(read.facts), std::move(read.messages)});
}

// Facts from whichever batch holds the first or last line that gives them, messages in
// file order, and the first line that is not UTF-8 failing all, whatever the batch size
// and however far off the size the list is given room for.
TEST(ClaudeRecordBatches, GiveWhatTheLinesGiveOneAfterAnother) {
  std::vector<std::string> good;
  std::vector<std::string> bad;
  std::uint64_t seed = 1300;
  for (const std::string& line : fixture_lines()) {
    good.push_back(line);
    // A few of each line's variants: enough for refused lines and made-up ids among them.
    std::size_t n = 0;
    for (auto&& v : all_variants(line, seed++)) {
      if (n++ % 97 == 0) (text::is_valid_utf8(v) ? good : bad).push_back(std::move(v));
    }
  }
  for (const std::string& line : generated_lines()) good.push_back(line);
  ASSERT_FALSE(bad.empty());
  std::mt19937_64 rng(7);
  std::vector<std::vector<std::string>> files = {good, {good.begin(), good.begin() + 40}, {}};
  for (std::size_t at : {std::size_t{0}, std::size_t{1}, good.size() / 2, good.size()}) {
    std::vector<std::string> with_bad = good;
    with_bad.insert(with_bad.begin() + static_cast<std::ptrdiff_t>(at), bad[at % bad.size()]);
    files.push_back(std::move(with_bad));
  }
  std::vector<std::string> shuffled = good;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  files.push_back(std::move(shuffled));

  std::size_t refused = 0;
  for (const auto& lines : files) {
    const std::string want = describe(one_after_another(lines), one_after_another(lines));
    refused += want == "not UTF-8";
    std::size_t total = 0;
    for (const std::string& line : lines) total += line.size();
    // Each batch size with another guess: none, too small, far too large, right.
    const std::pair<std::size_t, std::size_t> runs[] = {
        {1, 0}, {300, total / 3}, {20'000, 40 * total}, {RecordBatches::kBatchBytes, total}};
    for (const auto& [batch_bytes, expected] : runs) {
      EXPECT_EQ(describe(in_batches(lines, batch_bytes, expected), in_batches(lines, batch_bytes, expected)), want)
          << lines.size() << " lines in batches of " << batch_bytes << " bytes, " << expected << " expected";
    }
  }
  EXPECT_EQ(refused, 4u);
}

TEST(ClaudeRecordBatches, StopTakingLinesOnceOneIsNotUtf8) {
  RecordBatches batches(1);
  ASSERT_TRUE(batches.add(R"({"type":"user","message":{"content":"a"}})"));
  batches.add("\xFF\xFE");
  bool taken = true;
  for (int i = 0; i < 100 && taken; ++i) taken = batches.add(R"({"type":"user","message":{"content":"b"}})");
  EXPECT_FALSE(taken);
  EXPECT_TRUE(batches.finish().bad_utf8);
}

// The first fault in file order fails the reading, though later lines were read first.
TEST(ClaudeRecordBatches, TheFirstFaultInTheFileWins) {
  StoreHome home;
  const std::string good = R"({"type":"user","message":{"content":"a"}})";
  const std::string filler = json::testing::claude_session("f", 2 * RecordBatches::kBatchBytes, 8);
  const off_t overlong = static_cast<off_t>(platform::kMaxLineBytes) + 100;
  struct Case {
    const char* what;
    std::string before;  // then a line longer than the limit
    std::string after;   // written after that line
  } cases[] = {
      {"not UTF-8, then too long", filler + "\xC3\x28\n" + good + "\n", ""},
      {"too long, then not UTF-8", filler + good + "\n", "\n\xC3\x28\n"},
      {"too long only", good + "\n", ""},
  };
  for (const Case& c : cases) {
    const fs::path path = home.write("p/long.jsonl", c.before);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.before.size()) + overlong), 0);
    if (!c.after.empty()) {
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, c.after.data(), c.after.size(), static_cast<off_t>(c.before.size()) + overlong),
                static_cast<ssize_t>(c.after.size()));
      ::close(fd);
    }
    auto want = reference::read_session(path.string());
    auto got = read_session(path.string());
    ASSERT_FALSE(want.has_value()) << c.what;
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().chain(), want.error().chain()) << c.what;
  }
}

}  // namespace
}  // namespace trovane::claude
