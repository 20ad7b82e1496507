// The direct .vintu line reader against the reading of whole parsed values: real,
// written and hand-made lines and their damaged copies give the same both ways, the
// refusals included.
#include "format/vintu_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/testing/files.hpp"
#include "format/testing/sample_session.hpp"
#include "format/testing/vintu_value_reference.hpp"
#include "format/vintu_file.hpp"
#include "json/testing/line_variants.hpp"
#include "platform/text.hpp"

namespace trovane::format {
namespace {

// The keys the line reader looks at, at any depth.
const char* const kKeys[] = {"type",        "_trovane", "session",   "id",        "role",      "content",
                             "blocks",      "text",     "thinking",  "signature", "name",      "input",
                             "tool_use_id", "is_error", "mime_type", "data",      "path",      "timestamp",
                             "metadata",    "source",   "model",     "usage",     "parent_id", "turn_index",
                             "version",     "provider"};

// Values of every kind, and of the kinds the keys want.
const char* const kAlternatives[] = {R"("meta")",
                                     R"("message")",
                                     R"("assistant")",
                                     R"("tool")",
                                     R"("text")",
                                     R"("tool_use")",
                                     R"("tool_result")",
                                     R"("file")",
                                     R"("")",
                                     R"("2024-05-01T10:00:00Z")",
                                     R"("2024-05-01T10:00:00+0100")",
                                     "4294967297",
                                     "5",
                                     "-3",
                                     "1.5",
                                     "-0",
                                     "null",
                                     "true",
                                     "false",
                                     "[]",
                                     "{}",
                                     R"({"blocks":[{"type":"text","text":"t"}]})",
                                     R"([{"type":"text","text":"t"}])",
                                     R"(["tool_use","i","n",{"a":1}])",
                                     R"({"type":"tool_result","tool_use_id":"x","content":"c","is_error":null})",
                                     R"({"model":"m","usage":{"input_tokens":1},"k":[1]})",
                                     R"({"provider":"p"})",
                                     R"({"id":"s","title":"t","tags":["a"]})"};

// These seven also stand in kKeys, but here they are the ones that belong directly to a line.
// `id`, `role` and `parent_id` may stand there too and are named in kKeys only.
const char* const kTopKeys[] = {"type", "content", "metadata", "_trovane", "session", "timestamp", "turn_index"};

// Binds the three lists above, so that both tests draw their variants from the same keys and
// values. The callers pass constant seeds (1 and 500), so the argument is the same in each run.
std::vector<std::string> with_variants(const std::vector<std::string>& lines, std::uint64_t seed) {
  return json::testing::with_variants(lines, seed, {kKeys, kAlternatives, kTopKeys});
}

// Turns one optional-of-Expected into text with three distinct beginnings, so that a member that
// was not read at all, one that was refused and one that gave a value can not be mistaken for each
// other when the texts are compared.
template <class T>
std::string shown(const std::optional<json::Expected<T>>& read) {
  // The outer optional has to be tested first: `*read` on an empty one is undefined. It is empty
  // when the reader set no result there at all, which is not the same as a result that holds an
  // error.
  if (!read) return "none";
  // The wording of the error is part of the text, so two readers that both refuse a member but for
  // different reasons still count as different.
  if (!*read) return "error " + read->error().text();
  return "value " + json::to_compact((*read)->to_value());
}

// Puts the whole outcome of one reading into one string, so that a single string comparison covers
// the kind, the meta, the info, the time and the message, and a failure can print both sides as
// they are.
std::string describe(bool parsed, const VintuLine& line) {
  // Nothing of `line` may be looked at after a refusal. It holds nothing of use then, and as
  // compare_lines reads line after line into the same object, it may still carry parts of an
  // earlier one.
  if (!parsed) return "refused";
  std::string out = line.kind == VintuLine::Kind::Meta      ? "meta"
                    : line.kind == VintuLine::Kind::Message ? "message"
                                                            : "skipped";
  // Written for every kind, not for meta lines alone: if one reader leaves the meta of an earlier
  // line in place when it reads a message line, and the other does not, the two texts differ.
  out += "; meta " + shown(line.meta) + "; info " + shown(line.info);
  // The message and its time are compared for message lines only. What a skipped or meta line
  // leaves in `message` is of no account, since the import does not look at it for those kinds.
  if (line.kind == VintuLine::Kind::Message) {
    // The time comes from `line.timestamp` and not from the message, whose own is the caller's to
    // set. An empty one shows as "none", so the fallback to the current time is compared without a
    // clock that could move between the two readings.
    out += "; time " + (line.timestamp ? format_datetime(*line.timestamp) : std::string("none")) + "; ";
    // A message that can not be written adds a fixed text instead of ending the run, so a message
    // that only one side can write still shows as a difference.
    if (!line.message.serialize_compact(out)) out += "<unwritable message>";
  }
  return out;
}

// Each line counts once in `lines` and once in exactly one of refused, skipped, meta or messages,
// so those four add up to `lines`. `failures` is counted apart from them and may overlap any of
// the four.
struct Tally {
  std::size_t lines = 0, refused = 0, skipped = 0, meta = 0, messages = 0, failures = 0;
};

// Reads each line with the direct reader and with the one that goes by whole parsed values, and
// compares their descriptions. The tally goes back to the caller, which decides which outcomes had
// to occur.
Tally compare_lines(const std::vector<std::string>& lines, const char* what) {
  Tally tally;
  // Both objects are kept across the loop on purpose of the comparison: each line is read over
  // what the one before left, just as the import reuses one VintuLine for a whole batch. A field
  // the direct reader forgets to reset can so come to light.
  VintuLine direct, reference;
  for (const std::string& line : lines) {
    const bool direct_parsed = read_vintu_line(line, direct);
    const bool reference_parsed = reference::read_vintu_line(line, reference);
    ++tally.lines;
    // The outcome is counted as the direct reader saw it. The refusal is asked first because
    // `kind` means something only after a line was read.
    if (!direct_parsed)
      ++tally.refused;
    else if (direct.kind == VintuLine::Kind::Skipped)
      ++tally.skipped;
    else if (direct.kind == VintuLine::Kind::Meta)
      ++tally.meta;
    else
      ++tally.messages;
    const std::string want = describe(reference_parsed, reference), got = describe(direct_parsed, direct);
    if (want == got) continue;
    // The count goes up for each mismatch before it is compared with 5, so only the printing is
    // limited: 40 mismatches print five reports and still return `failures` as 40.
    if (++tally.failures <= 5) {
      // ADD_FAILURE does not leave the function, so the remaining lines are still compared. The
      // line is made printable because damaged copies need not be UTF-8, and because the cut at
      // 300 bytes can fall inside a character.
      ADD_FAILURE() << what << ": " << text::lossy_utf8(line.substr(0, 300)) << "\nreference: " << want
                    << "\ndirect:    " << got;
    }
  }
  return tally;
}

// No mismatch alone would prove little if, say, no line had been refused. The four lower checks
// make sure that each outcome really came up among the lines, so that the agreement covers all of
// them.
void expect_all_outcomes(const Tally& t, const char* what) {
  EXPECT_EQ(t.failures, 0u) << what << " (of " << t.lines << " lines)";
  EXPECT_GT(t.refused, 0u) << what;
  EXPECT_GT(t.skipped, 0u) << what;
  EXPECT_GT(t.meta, 0u) << what;
  EXPECT_GT(t.messages, 0u) << what;
}

// Splits at line feeds, drops empty lines and keeps a last line that has no feed. "a\n\nb" gives
// "a" and "b": the second feed stands at the start of its own line, so `end > start` is false
// there. A carriage return would stay on its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Without this the last line of a text with no final feed would leave `end` at npos, `end + 1`
    // would wrap round to 0 and the loop would start over without end.
    if (end == std::string::npos) end = text.size();
    // The line readers are promised a line that is not blank, so an empty one must not get into
    // the list.
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The lines of the golden file, and those the writer makes of every kind of message.
std::vector<std::string> written_lines() {
  std::vector<std::string> out = lines_of(testing::read_file(testing::fixture("sample.vintu")));
  const TrovaneSession session = testing::sample_session();
  // One buffer serves all the lines; push_back copies it, so it can be written over afterwards.
  std::string line;
  append_meta_line(line, session);
  out.push_back(line);
  for (const TrovaneMessage& message : session.messages) {
    // append_message_line adds to what the buffer holds. Without clearing, each message would
    // follow the text of the meta line or of the message before it on the same line.
    line.clear();
    // A message that can not be written as a line is left out of the list, so nothing half written
    // is taken for a written line.
    if (append_message_line(line, message)) out.push_back(line);
  }
  return out;
}

TEST(VintuLineReader, WrittenLinesAndTheirVariantsReadAsWholeValuesDo) {
  expect_all_outcomes(compare_lines(with_variants(written_lines(), 1), "written"), "written");
}

// Hand-made lines for the rules a damaged copy seldom hits: the last of repeated
// members, escaped names, each block variant with each field missing, null or of the
// wrong kind, the array form of a block, and members that only look alike deeper down.
TEST(VintuLineReader, RepeatedEscapedAndMistypedMembers) {
  // Two members without the braces around them, so that a case can set `type` before them and
  // repeat `_trovane`, `session` or `type` after them. That order matters, since the later copy of
  // a member is the one meant to count.
  const std::string meta =
      R"("_trovane":{"version":"1.0","converted_from":"codex","converted_at":"2024-01-01T00:00:00Z",)"
      R"("trovane_version":"0.1.4","source_session_id":"s","source_provider":"codex"},"session":{"id":"x"})";
  std::vector<std::string> base = {
      "{\"type\":\"meta\"," + meta + "}",
      "{\"type\":\"meta\"," + meta + ",\"_trovane\":5}",
      "{\"type\":\"meta\"," + meta + ",\"session\":{\"id\":5}}",
      "{\"type\":\"meta\"," + meta + ",\"session\":{\"id\":\"a\",\"id\":\"b\"}}",
      "{\"type\":\"message\"," + meta + ",\"type\":\"meta\"}",
      "{\"type\":\"meta\"," + meta + ",\"type\":\"message\",\"id\":\"m\"}",
      "{\"ty\\u0070e\":\"m\\u0065ta\"," + meta + "}",
      R"({"type":"meta"})",
      R"({"type":"meta","_trovane":null,"session":null})",
      R"({"type":"message","id":"a","id":5,"parent_id":"p","parent_id":[],"turn_index":3,"turn_index":"4"})",
      R"({"type":"message","id":5,"id":"b","parent_id":null,"parent_id":"q","turn_index":-1,"turn_index":18446744073709551615})",
      R"({"type":"message","turn_index":18446744073709551616})",
      R"({"type":"message","turn_index":1e2,"role":"tool","role":"Tool"})",
      R"({"type":"message","role":"tool","role":"system","r\u006fle":"developer"})",
      R"({"type":"message","timestamp":"2024-05-01T10:00:00Z","timestamp":5})",
      R"({"type":"message","timestamp":5,"timestamp":"2024-05-01T10:00:00.123456789-02:30"})",
      R"({"type":"message","metadata":{"model":"a"},"metadata":[1]})",
      R"({"type":"message","metadata":[1],"metadata":{"model":"a","source":{"provider":"p"},"usage":{"total_tokens":2},"x":{"b":1,"a":2}}})",
      R"({"type":"message","metadata":{"usage":{"input_tokens":1.5}}})",
      R"({"type":"message","metadata":{"source":{"provider":"p","provider":"q"}}})",
      R"({"type":"message","content":{"blocks":[{"type":"text","text":"a"}]},"content":{"blocks":[{"type":"text","text":"b"}]}})",
      R"({"type":"message","content":{"blocks":[{"type":"text","text":"a"}]},"content":[]})",
      R"({"type":"message","content":{"blocks":[{"type":"text","text":"a"}],"blocks":{"x":1}}})",
      R"({"type":"message","content":{"blocks":{"x":1},"blocks":[{"type":"text","text":"b"}],"other":[{"type":"text","text":"c"}]}})",
      R"({"type":"message","content":{"bl\u006fcks":[{"t\u0079pe":"te\u0078t","text":"\u00e9\ud83d\ude00"}]}})",
      R"({"type":"message","content":{"blocks":[{"type":"text","text":"a","text":5},{"type":"text","text":5,"text":"b"},{"text":"c","type":"text","type":"file"},{"type":"texts","text":"d"},{"type":5,"text":"e"},{"text":"f"}]}})",
      R"({"type":"message","content":{"blocks":[{"type":"thinking","thinking":"a"},{"type":"thinking","thinking":"a","signature":null},{"type":"thinking","thinking":"a","signature":"s"},{"type":"thinking","thinking":"a","signature":5},{"type":"thinking","signature":"s"}]}})",
      R"({"type":"message","content":{"blocks":[{"type":"tool_use","id":"i","name":"n"},{"type":"tool_use","id":"i","name":"n","input":null},{"type":"tool_use","id":"i","name":"n","input":{"b":[1,{"d":null,"c":2}],"a":"x"}},{"type":"tool_use","id":"i","name":5,"input":{}},{"type":"tool_use","id":"i","input":1},{"type":"tool_use","id":"i","name":"n","input":{"a":1},"input":null}]}})",
      R"({"type":"message","content":{"blocks":[{"type":"tool_result","tool_use_id":"t","content":"c"},{"type":"tool_result","tool_use_id":"t","content":"c","is_error":true},{"type":"tool_result","tool_use_id":"t","content":"c","is_error":false},{"type":"tool_result","tool_use_id":"t","content":"c","is_error":null},{"type":"tool_result","tool_use_id":"t","content":"c","is_error":1},{"type":"tool_result","tool_use_id":"t","content":[1]},{"type":"tool_result","content":"c"}]}})",
      R"({"type":"message","content":{"blocks":[{"type":"image","mime_type":"image/png","data":"AA=="},{"type":"image","mime_type":"image/png"},{"type":"image","mime_type":null,"data":"d"},{"type":"file","path":"/p"},{"type":"file","path":"/p","content":null},{"type":"file","path":"/p","content":"c"},{"type":"file","path":"/p","content":true},{"type":"file","content":"c"}]}})",
      R"({"type":"message","content":{"blocks":[["text","a"],["text"],["text","a","b"],["thinking","a",null],["thinking","a"],["tool_use","i","n",null],["tool_result","t","c",true],["image","m","d"],["file","/p",null],[5,"a"],[],["nope"]]}})",
      R"({"type":"message","content":{"blocks":[1,"text",null,true,{"type":"text","text":"a","extra":{"type":"tool_use"}},{"blocks":[{"type":"text","text":"deep"}]}]}})",
      R"({"type":"message","content":{"blocks":[{"type":"text","text":"a"}]},"metadata":{"extra":{"content":{"blocks":[]}}},"session":{"id":"deep"}})",
      R"({"type":"other","content":{"blocks":[{"type":"text","text":"a"}]}})",
      R"({"type":null,"type":"message"})",
      R"({"type":"message","type":null})",
      R"({ "type" : "message" , "content" : { "blocks" : [ { "type" : "text" , "text" : "a" } ] } , "id" : "m" } )",
      R"([{"type":"message"}])",
      R"("message")",
      "5",
      "null",
      "true",
      "{}",
  };
  // The entries of `base` are well-formed JSON, so the refused lines that expect_all_outcomes asks
  // for have to come from their variants.
  expect_all_outcomes(compare_lines(with_variants(base, 500), "hand-made"), "hand-made");
}

// The metadata of every shape the straight reading takes or hands back to the value
// reading: its own fields of each kind, missing, null, repeated, escaped or of the wrong
// kind, numbers that are no counts, unknown keys at each level, and other values.
TEST(VintuLineReader, MetadataOfEveryShapeReadsAsItsValueDoes) {
  // Held as JSON text rather than as built values, because repeated keys, spacing and the spelling
  // of a number (`1.0`, `1e1`, `-0`) are just what has to reach the reader unchanged.
  const char* const metadata[] = {
      R"({"model":"claude-sonnet-4-5","source":{"provider":"claude"},"usage":{"input_tokens":10,"output_tokens":20}})",
      R"({})",
      R"({"model":null})",
      R"({"model":5})",
      R"({"model":"a","model":"b"})",
      R"({"model":"é"})",
      R"({"source":{"provider":"p","original_id":"i","original_role":"r"}})",
      R"({"source":{"provider":"p","original_id":null,"original_role":null}})",
      R"({"source":{"original_id":"i"}})",
      R"({"source":{"provider":null}})",
      R"({"source":{"provider":"p","x":1}})",
      R"({"source":{"provider":"p","provider":"q"}})",
      R"({"source":null})",
      R"({"source":[]})",
      R"({"source":["p"]})",
      R"({"usage":{}})",
      R"({"usage":{"total_tokens":null}})",
      R"({"usage":{"input_tokens":18446744073709551615}})",
      R"({"usage":{"input_tokens":18446744073709551616}})",
      R"({"usage":{"input_tokens":-1}})",
      R"({"usage":{"input_tokens":-0}})",
      R"({"usage":{"input_tokens":1.0}})",
      R"({"usage":{"input_tokens":1e1}})",
      R"({"usage":{"input_tokens":"1"}})",
      R"({"usage":{"input_tokens":1,"input_tokens":2}})",
      R"({"usage":{"input_tokens":1,"cache":3}})",
      R"({"usage":null})",
      R"({"usage":[1,2,3]})",
      R"({"model":"m","extra":{"b":1,"a":[true]}})",
      R"({"tool_use_id":"t","source":{"provider":"p"}})",
      R"({"model":"m","model":"n","x":1,"x":2})",
      R"([])",
      R"(["a"])",
      R"(null)",
      R"("text")",
      R"(7)",
      R"( { "model" : "m" , "usage" : { "output_tokens" : 3 } } )",
  };
  std::vector<std::string> lines;
  for (const char* m : metadata) {
    lines.push_back(std::string(R"({"type":"message","role":"assistant","metadata":)") + m + "}");
    // The same metadata as a second copy behind a good one. With `{}` as the later copy, a reader
    // that filled in the first object instead of starting anew would still show the model "first".
    lines.push_back(std::string(R"({"metadata":{"model":"first"},"type":"message","metadata":)") + m + "}");
  }
  const Tally t = compare_lines(lines, "metadata");
  EXPECT_EQ(t.failures, 0u);
  // However odd its metadata, each of these lines has to come out as a message. This also rules
  // out that both readers agree merely because they refuse or skip a line.
  EXPECT_EQ(t.messages, t.lines);
}

// Arrays and objects take one level each of the 128 a line has, wherever they stand: in
// the line, the content, a block, a tool input, the metadata, the meta or an unread member.
TEST(VintuLineReader, NestingLimitAsForWholeValues) {
  std::vector<std::string> lines;
  // The wrappers below add from none to four levels, so the totals run from 120 to 129 for the
  // bare value and from 124 to 133 for the deepest place. Each place is thereby tried on both
  // sides of the limit.
  for (int depth = 120; depth <= 129; ++depth) {
    // A depth of 2 gives `[[]]` here and `{"a":{"a":1}}` below. The innermost 1 takes no level, so
    // both forms are exactly `depth` deep.
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (int i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    for (const std::string& nested : {arrays, objects}) {
      // Four levels stand around the value here: the line, the content, the list of blocks and the
      // block. At depth 120 the line is thus 124 deep.
      lines.push_back(R"({"type":"message","content":{"blocks":[{"type":"tool_use","id":"i","name":"n","input":)" +
                      nested + "}]}}");
      // Here the nested value is itself an entry of the list, three levels down, and no usable
      // block. A reader that passes over such an entry still has to count its levels.
      lines.push_back(R"({"type":"message","content":{"blocks":[)" + nested + "]}}");
      // The block is a good one and the deep value hangs on a key it does not know, which must
      // count as much as a known one.
      lines.push_back(R"({"type":"message","content":{"blocks":[{"type":"text","text":"a","x":)" + nested +
                      "}]}}");
      lines.push_back(R"({"type":"message","content":{"other":)" + nested + "}}");
      lines.push_back(R"({"type":"message","metadata":{"k":)" + nested + "}}");
      lines.push_back(R"({"type":"meta","_trovane":)" + nested + R"(,"session":{"id":"x"}})");
      // There is no `_trovane` here, so the deep session is read on a line whose meta is already
      // unusable.
      lines.push_back(R"({"type":"meta","session":)" + nested + "}");
      lines.push_back(R"({"type":"message","unread":)" + nested + "}");
      // The value is the whole line, with nothing around it, so all its levels are its own.
      lines.push_back(nested);
    }
  }
  const Tally t = compare_lines(lines, "nested");
  EXPECT_EQ(t.failures, 0u);
  // Some lines must be refused and some read as messages, or the depths would all lie on one side
  // of the limit and the comparison would say nothing about it.
  EXPECT_GT(t.refused, 0u);
  EXPECT_GT(t.messages, 0u);
}

}  // namespace
}  // namespace trovane::format
