// The listing's lean reading of the lines after the prompt and after the text against a
// full parse of every line: the same summary for tables of tricky lines in every place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/testing/generated_lines.hpp"
#include "platform/text.hpp"
#include "providers/claude/listing.hpp"
#include "providers/claude/listing_fields.hpp"
#include "providers/claude/read_test_support.hpp"
#include "providers/claude/record_fields.hpp"
#include "providers/claude/record_text.hpp"
#include "providers/claude/record_time.hpp"
#include "providers/claude/value_reading_reference.hpp"

namespace trovane::claude {
namespace {

using reference::is_true_member;
using testing::VectorLines;

// True when the record has a "type" other than the strings "user" and "assistant".
bool is_bookkeeping(const json::Value& record) {
  const json::Value* type = member(record, "type");
  if (!type) return false;
  const std::string* text = type->is_string() ? &type->get_ref<const std::string&>() : nullptr;
  return !text || (*text != "user" && *text != "assistant");
}

// The reference listing: every scanned line parsed whole, every rule applied to the
// parsed record.
std::optional<SessionSummary> full_parse_summary(const std::vector<std::string>& head_lines,
                                                 const std::vector<std::string>& tail_lines,
                                                 std::string_view stem) {
  const auto is_prompt = [](std::string_view c) {
    return !c.empty() && c.find("<local-command-caveat>") == std::string_view::npos &&
           !c.starts_with("<command-name>");
  };
  // The records of the lines that are UTF-8, in order; a line that does not parse
  // stands as a binary value, which leaves the file out once a scan reaches it.
  const auto records = [](const std::vector<std::string>& lines) {
    std::vector<json::Value> out;
    for (const auto& line : lines) {
      auto parsed = json::parse(line);
      if (parsed) {
        out.push_back(std::move(*parsed));
      } else if (text::is_valid_utf8(line)) {
        out.push_back(json::Value::binary({}));
      }
    }
    return out;
  };
  const auto head_records = records(head_lines);
  const auto tail_records = records(tail_lines);

  std::optional<std::string> session_id, cwd, first_prompt, custom_title;
  std::optional<std::int64_t> last_time;
  bool met_time = false, met_text = false;
  for (std::size_t i = 0; i < head_records.size() && i < kHeadLines; ++i) {
    if (session_id && cwd && first_prompt && met_time) break;
    const json::Value& record = head_records[i];
    if (record.is_binary()) return std::nullopt;
    if (!session_id) {
      if (const std::string* id = string_member(record, "sessionId")) session_id = *id;
    }
    if (!cwd) {
      if (const std::string* c = string_member(record, "cwd")) cwd = *c;
    }
    if (!met_time) {
      const json::Value* time = member(record, "timestamp");
      met_time = time && json_time_millis(*time).has_value();
    }
    if (!first_prompt && record_speaker(record) == Speaker::User) {
      const json::Value* message = member(record, "message");
      if (!message) continue;
      const json::Value* content = member(*message, "content");
      if (!content) return std::nullopt;
      const std::string text = content_text(*content);
      const std::string_view candidate = text::trim(text);
      if (is_prompt(candidate)) first_prompt = std::string(candidate);
    }
  }
  for (std::size_t i = 0; i < tail_records.size() && i < kTailLines; ++i) {
    if (last_time && custom_title && met_text) break;
    const json::Value& record = tail_records[i];
    if (record.is_binary()) return std::nullopt;
    if (!last_time) {
      if (const json::Value* time = member(record, "timestamp")) last_time = json_time_millis(*time);
    }
    if (!custom_title) {
      const std::string* type = string_member(record, "type");
      const std::string* title = string_member(record, "customTitle");
      if (type && *type == "custom-title" && title && !text::trim(*title).empty()) {
        custom_title = std::string(text::trim(*title));
      }
    }
    if (!met_text && !is_true_member(record, "isMeta") && !is_bookkeeping(record)) {
      if (const json::Value* message = member(record, "message")) {
        const json::Value* content = member(*message, "content");
        if (!content) return std::nullopt;
        met_text = !text::trim(content_text(*content)).empty();
      }
    }
  }
  SessionSummary summary;
  if (session_id) {
    summary.id = *session_id;
  } else {
    if (!text::is_valid_utf8(stem)) return std::nullopt;
    summary.id = std::string(stem);
  }
  if (custom_title) {
    summary.title = truncate_chars(*custom_title, 80);
  } else if (first_prompt) {
    summary.title = truncate_chars(*first_prompt, 80);
  } else if (cwd) {
    summary.title = last_path_component(*cwd);
  }
  summary.project_dir = cwd;
  summary.last_active_at = last_time;
  return summary;
}

std::optional<SessionSummary> fast_summary(const std::vector<std::string>& head_lines,
                                           const std::vector<std::string>& tail_lines) {
  VectorLines head(head_lines);
  VectorLines tail(tail_lines);
  return summarize_lines(head, tail, "stem");
}

std::string describe(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "  " + line.substr(0, 200) + "\n";
  return out;
}

// Lines that the lean reading must take exactly as a full parse does: titles spelled
// raw and through escapes, look-alikes nested deeper, repeated keys, members of other
// kinds, times of every kind, cut and broken lines, lines that are not UTF-8.
std::vector<std::string> probe_lines() {
  std::vector<std::string> lines = {
      R"({"type":"custom-title","customTitle":"Raw title","sessionId":"s"})",
      R"({"typ\u0065":"custom-title","customTitle":"Escaped key"})",
      R"({"type":"custom-title","customTitl\u0065":"Escaped title key"})",
      R"({"type":"custom\u002dtitle","customTitle":"Escaped type"})",
      R"({"type":"\u0063ustom-title","customTitle":"\u00c9t\u00e9 \ud83d\ude00"})",
      R"({"type":"custom-title","customTitle":"  \t padded \n "})",
      R"({"type":"custom-title","customTitle":"   "})",
      R"({"type":"custom-title","customTitle":5})",
      R"({"type":"custom-title"})",
      R"({"customTitle":"No type"})",
      R"({"type":"custom-title ","customTitle":"Near miss"})",
      R"({"type":"Custom-title","customTitle":"Case"})",
      R"({"data":{"type":"custom-title","customTitle":"Nested"}})",
      R"({"list":[{"type":"custom-title","customTitle":"In a list"}],"type":"progress"})",
      R"([{"type":"custom-title","customTitle":"Not an object"}])",
      R"("{\"type\":\"custom-title\",\"customTitle\":\"In a string\"}")",
      R"({"note":"type custom-title customTitle","type":"system"})",
      // Repeated keys: the last one decides, also when of another kind.
      R"({"type":"custom-title","type":"user","customTitle":"Overridden type"})",
      R"({"type":"user","type":"custom-title","customTitle":"Later type"})",
      R"({"type":"custom-title","customTitle":"First","customTitle":"Second"})",
      R"({"type":"custom-title","customTitle":"Kept","customTitle":null})",
      R"({"type":7,"type":"custom-title","customTitle":"Number first"})",
      R"({"type":"custom-title","type":7,"customTitle":"Number last"})",
      R"({"sessionId":"id-1","sessionId":"id-2","cwd":"/one","cwd":"/two"})",
      R"({"sessionId":"id-3","sessionId":3,"cwd":"/three","cwd":[]})",
      R"({"session\u0049d":"escaped-id","c\u0077d":"/escaped"})",
      R"({"cwd":"C:\\w\\proj\\","sessionId":"dos"})",
      // Times of every kind, repeated, escaped, nested.
      R"({"timestamp":"2026-01-02T03:04:05Z"})",
      R"({"timestamp":"2026-01-02T03:04:05.678+02:00","type":"system"})",
      R"({"timestamp":1700000000})",
      R"({"timestamp":1700000000123})",
      R"({"timestamp":-5.5})",
      R"({"timestamp":"yesterday"})",
      R"({"timestamp":null})",
      R"({"timestamp":true})",
      R"({"timestamp":{"at":"2026-01-02T03:04:05Z"}})",
      R"({"timestamp":"2026-01-02T03:04:05Z","timestamp":"bad"})",
      R"({"timestamp":"bad","timestamp":1700000001})",
      R"({"time\u0073tamp":"2027-01-01T00:00:00Z"})",
      R"({"timestamp":"\u0032\u0030\u0032\u0035-01-01T00:00:00Z"})",
      R"({"meta":{"timestamp":"2028-01-01T00:00:00Z"}})",
      // Records with text, meta records, bookkeeping.
      R"({"type":"user","message":{"role":"user","content":"Late prompt"},"timestamp":1700000002})",
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"answer"}]}})",
      R"({"type":"user","isMeta":true,"message":{"content":"meta text"}})",
      R"({"type":"user","message":{"role":"user"}})",
      R"({"type":"attachment","message":{"content":"not text"}})",
      R"({"type":"user","sessionId":"u-id","cwd":"/u","message":{"content":[]}})",
      // Messages: what their content gives, repeated keys, faults inside them.
      R"({"type":"user","message":{"content":"  \n\t "}})",
      R"({"type":"user","message":{"content":"\u00a0\u2003"}})",
      R"({"type":"user","message":{"content":"\u00a0x"}})",
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"  "},{"type":"text","text":"b"}]}})",
      R"({"type":"assistant","message":{"content":[{"type":"text","text":" ","thinking":"hidden"}]}})",
      R"({"type":"assistant","message":{"content":[{"type":"text","text":7,"thinking":"shown"}]}})",
      R"({"type":"assistant","message":{"content":[{"thinking":""}]}})",
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":""}]}})",
      R"({"type":"assistant","message":{"content":[{"name":5},{"thinking":null},"text",7,[]]}})",
      R"({"type":"assistant","message":{"content":[{"text":"a","text":" "}]}})",
      R"({"type":"assistant","message":{"content":[{"text":" ","text":"a"}]}})",
      R"({"type":"assistant","message":{"content":[]}})",
      R"({"type":"assistant","message":{"content":[{"text":"a"},{"type":"tool_result","content":"x"}]}})",
      R"({"type":"user","message":{"content":{"text":"object text"}}})",
      R"({"type":"user","message":{"content":{"text":" "}}})",
      R"({"type":"user","message":{"content":{"text":3,"other":"x"}}})",
      R"({"type":"user","message":{"content":{"content":"nested"}}})",
      R"({"type":"user","message":{"content":12}})",
      R"({"type":"user","message":{"content":null}})",
      R"({"type":"user","message":{"content":"x","content":" "}})",
      R"({"type":"user","message":{"content":" ","content":[{"text":"y"}]}})",
      R"({"type":"user","message":{"content":"first"},"message":{"role":"user"}})",
      R"({"type":"user","message":{"role":"user"},"message":{"content":"second"}})",
      R"({"type":"user","message":"just a string"})",
      R"({"type":"user","message":null})",
      R"({"type":"user","message":[{"content":"in a list"}]})",
      R"({"message":{"content":"no type"}})",
      R"({"type":null,"message":{"content":"null type"}})",
      R"({"type":"user","type":"progress","message":{"content":"now bookkeeping"}})",
      R"({"type":"progress","type":"assistant","message":{"content":"now spoken"}})",
      R"({"type":"user","isMeta":true,"isMeta":false,"message":{"content":"meta undone"}})",
      R"({"type":"user","isMeta":false,"isMeta":true,"message":{"content":"meta again"}})",
      R"({"type":"user","isMeta":"true","message":{"content":"meta as text"}})",
      R"({"type":"user","isMet\u0061":true,"message":{"content":"escaped meta"}})",
      R"({"type":"user","m\u0065ssage":{"c\u006fntent":[{"t\u0065xt":"escaped keys"}]}})",
      R"({"type":"user","message":{"content":[{"text":"bad \ud800"}]}})",
      R"({"type":"user","message":{"content":[{"text":"cut"})",
      R"({"type":"user","message":{"content":[{"text":"x"},]}})",
      R"({"type":"user","message":{"content":"x"},"other":1e400})",
      "{\"type\":\"user\",\"message\":{\"content\":\"bad \xE2\x82 byte\"}}",
      "{\"type\":\"user\",\"message\":{\"content\":" + std::string(125, '[') + std::string(125, ']') + "}}",
      "{\"type\":\"user\",\"message\":{\"content\":" + std::string(126, '[') + std::string(126, ']') + "}}",
      "{\"type\":\"user\",\"message\":{\"content\":[" + std::string(124, '[') + "{\"text\":\"deep\"}" +
          std::string(124, ']') + "]}}",
      "{\"type\":\"user\",\"message\":{\"content\":[{\"x\":" + std::string(124, '[') + std::string(124, ']') +
          "}]}}",
      // Not records: other values, faults anywhere, cut lines, blank lines.
      "{}",
      "[]",
      "null",
      "17",
      "\"text\"",
      "",
      "   ",
      R"({"type":"custom-title","customTitle":"Cut)",
      R"({"type":"custom-title","customTitle":"Trailing"} x)",
      R"({"type":"custom-title","customTitle":"Comma",})",
      R"({"other":[1,],"type":"custom-title","customTitle":"Bad list"})",
      R"({"other":"\udc00","type":"custom-title","customTitle":"Lone surrogate"})",
      R"({"other":1e999,"timestamp":"2026-01-02T03:04:05Z"})",
      R"({"type":"custom-title","customTitle":"Bad escape \q"})",
      R"({"type":"custom-title","customTitle":"Short escape \u12"})",
      "{\"type\":\"custom-title\",\"customTitle\":\"Control \x01 byte\"}",
      "\xEF\xBB\xBF{\"type\":\"custom-title\",\"customTitle\":\"After a mark\"}",
      // Not UTF-8: passed over without counting, wherever the bad byte stands.
      "{\"type\":\"custom-title\",\"customTitle\":\"Bad \xC3\x28 byte\"}",
      "{\"type\":\"custom-title\",\"customTitle\":\"Fine\",\"x\":\"\xFF\"}",
      "\xFF",
      "{\"ok\":\"caf\xC3\xA9\",\"type\":\"custom-title\",\"customTitle\":\"Caf\xC3\xA9\"}",
      // The nesting budget counts the record's own level.
      "{\"type\":\"custom-title\",\"customTitle\":\"Deep\",\"x\":" + std::string(126, '[') +
          std::string(126, ']') + "}",
      "{\"type\":\"custom-title\",\"customTitle\":\"Too deep\",\"x\":" + std::string(127, '[') +
          std::string(127, ']') + "}",
  };
  json::testing::ClaudeRecords records(3);
  for (int n = 0; n < 4; ++n) lines.push_back(records.middle("gen", n));
  return lines;
}

// A record that gives text, so that the tail scan reads the lines after it leanly.
const std::string kText = R"({"type":"user","message":{"content":"done"}})";
// A first prompt with nothing else, so that the head scan reads the lines after it
// leanly while it still looks for an id, a folder and a time.
const std::string kPrompt = R"({"type":"user","message":{"content":"the prompt"}})";

TEST(ClaudeListingFastPath, TailLinesAfterTheTextAgreeWithAFullParse) {
  const auto probes = probe_lines();
  int titled = 0;
  int left_out = 0;
  for (const auto& a : probes) {
    for (const auto& b : probes) {
      // The tail is read from the last line backwards: `a` right after the text, then `b`.
      for (const std::vector<std::string>& tail :
           {std::vector<std::string>{kText, a, b}, std::vector<std::string>{a, kText, b},
            std::vector<std::string>{a, b}}) {
        const std::vector<std::string> head{kPrompt};
        const auto expected = full_parse_summary(head, tail, "stem");
        ASSERT_EQ(fast_summary(head, tail), expected) << describe(tail);
        titled += expected && expected->title != "the prompt";
        left_out += !expected;
      }
    }
  }
  // Both outcomes occur often: the table is not all faults, nor all plain records.
  EXPECT_GT(titled, 1000);
  EXPECT_GT(left_out, 1000);
}

TEST(ClaudeListingFastPath, HeadLinesAfterThePromptAgreeWithAFullParse) {
  const auto probes = probe_lines();
  for (const auto& a : probes) {
    for (const auto& b : probes) {
      for (const std::vector<std::string>& head :
           {std::vector<std::string>{kPrompt, a, b}, std::vector<std::string>{a, kPrompt, b},
            std::vector<std::string>{a, b, kPrompt}}) {
        const std::vector<std::string> tail{kText};
        ASSERT_EQ(fast_summary(head, tail), full_parse_summary(head, tail, "stem")) << describe(head);
      }
    }
  }
}

// The scans stop after 20 and 30 lines; a fault or a title just inside or just beyond
// counts or does not as with a full parse.
TEST(ClaudeListingFastPath, LimitsOfTheScansAgreeWithAFullParse) {
  const std::vector<std::string> marks = {R"({"type":"custom-title","customTitle":"At the edge"})", "{broken",
                                          R"({"sessionId":"edge-id","cwd":"/edge","timestamp":1700000003})",
                                          "\xC3\x28"};
  for (const auto& mark : marks) {
    for (std::size_t at = 0; at < 34; ++at) {
      std::vector<std::string> lines(34, R"({"type":"progress"})");
      lines[0] = kText;
      lines[at] = mark;
      std::vector<std::string> head = lines;
      head[0] = kPrompt;
      ASSERT_EQ(fast_summary(head, lines), full_parse_summary(head, lines, "stem"))
          << "line " << at << ": " << mark;
    }
  }
}

// What the reference listing makes of a parsed record's message.
MessageText parsed_message_text(const json::Value& record) {
  const json::Value* message = member(record, "message");
  if (!message) return MessageText::kAbsent;
  const json::Value* content = member(*message, "content");
  if (!content) return MessageText::kNoContent;
  return text::trim(content_text(*content)).empty() ? MessageText::kBlank : MessageText::kText;
}

// Whole files of up to 70 lines drawn from the table: both scans, with the prompt, the
// text, titles and faults wherever they fall.
TEST(ClaudeListingFastPath, FilesOfTableLinesAgreeWithAFullParse) {
  auto pool = probe_lines();
  pool.push_back(kText);
  pool.push_back(kPrompt);
  std::mt19937 rng(11);
  int listed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::string> lines(std::uniform_int_distribution<int>(0, 70)(rng));
    // Mostly plain records, so that a fault does not end most files within a few lines.
    for (auto& line : lines) {
      const int pick = std::uniform_int_distribution<int>(0, 3 * static_cast<int>(pool.size()))(rng);
      line = pick < static_cast<int>(pool.size()) ? pool[pick] : R"({"type":"progress","n":1})";
    }
    const std::vector<std::string> tail(lines.rbegin(), lines.rend());
    const auto expected = full_parse_summary(lines, tail, "stem");
    ASSERT_EQ(fast_summary(lines, tail), expected) << describe(lines);
    listed += expected.has_value();
  }
  EXPECT_GT(listed, 300);
  EXPECT_LT(listed, 2700);
}

// The members read leanly are those of the parsed record, for every choice of wanted
// members; a line is refused exactly when parse refuses it.
TEST(ClaudeListingFastPath, MembersAreThoseOfTheParsedRecord) {
  ListingMembers members;
  for (const auto& line : probe_lines()) {
    const auto parsed = json::parse(line);
    for (int mask = 0; mask < 16; ++mask) {
      const ListingWants wants{.session_id = (mask & 1) != 0,
                               .timestamp = (mask & 2) != 0,
                               .title = (mask & 4) != 0,
                               .text = (mask & 8) != 0};
      members.type = {true, true, "left over"};
      members.timestamp = json::Value("left over");
      members.is_meta = true;
      members.message = MessageText::kText;
      ASSERT_EQ(read_listing_members(line, wants, members), parsed.has_value()) << line;
      if (!parsed) continue;
      const auto text_of = [&](const char* key) {
        const std::string* text = string_member(*parsed, key);
        return text ? std::optional<std::string>(*text) : std::nullopt;
      };
      const auto got = [](const MemberText& m) {
        return m.is_string ? std::optional<std::string>(m.text) : std::nullopt;
      };
      const json::Value* time = member(*parsed, "timestamp");
      const bool type_wanted = wants.title || wants.text;
      EXPECT_EQ(got(members.type), type_wanted ? text_of("type") : std::nullopt) << line;
      EXPECT_EQ(members.type.present, type_wanted && member(*parsed, "type")) << line;
      EXPECT_EQ(members.is_meta, wants.text && is_true_member(*parsed, "isMeta")) << line;
      EXPECT_EQ(members.message, wants.text ? parsed_message_text(*parsed) : MessageText::kAbsent) << line;
      EXPECT_EQ(got(members.custom_title), wants.title ? text_of("customTitle") : std::nullopt) << line;
      EXPECT_EQ(got(members.session_id), wants.session_id ? text_of("sessionId") : std::nullopt) << line;
      EXPECT_EQ(got(members.cwd), wants.session_id ? text_of("cwd") : std::nullopt) << line;
      EXPECT_EQ(members.timestamp, wants.timestamp && time ? std::optional<json::Value>(*time) : std::nullopt)
          << line;
    }
  }
}

}  // namespace
}  // namespace trovane::claude
