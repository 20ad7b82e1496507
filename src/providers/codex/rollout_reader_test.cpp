// The line reader against the lines parsed whole into values: the agent's own rollout,
// the lines this program writes, random lines of repeated keys, wrong types and escapes,
// deep nesting, and every line again in damaged forms; then whole files.
#include "providers/codex/rollout_reader.hpp"

#include <gtest/gtest.h>

#include <random>

#include "providers/codex/codex_provider.hpp"
#include "providers/codex/reading.hpp"
#include "providers/codex/rollout_batches.hpp"
#include "providers/codex/rollout_reading_reference.hpp"
#include "providers/codex/rollout_text.hpp"
#include "providers/codex/test_support.hpp"

namespace trovane::codex {
namespace {

using testing::CodexHome;

// The time of reading, which a message without a usable time gets (the lines' own
// times lie elsewhere).
bool made_up_now(const DateTime& t) {
  // The reading clock gives no value a test could name, so this is a lower bound and not an
  // equality. Both callers ask only where the reference left the default time, so it tells a
  // filled-in time from one still at zero.
  return t.seconds > 1'600'000'000;
}

// What the line reader gives for a line, in the reference's terms.
reference::LineResult read_new(std::string_view line, const std::optional<std::string>& model) {
  // A fresh LineRead for each call keeps values of an earlier line out of this result.
  LineRead read;
  switch (read_rollout_line(line, read)) {
    case LineUse::Unchecked:
      // The reference tests UTF-8 before anything else, while Unchecked leaves that question open.
      // The check is made here so that a passed-over line still falls on the right side of BadUtf8
      // and Nothing.
      if (!text::is_valid_utf8(line)) return reference::BadUtf8{};
      return reference::Nothing{};
    case LineUse::Nothing:
      return reference::Nothing{};
    case LineUse::Header:
      return read.header;
    case LineUse::Message:
      // The reference puts the model into the message itself, the line reader leaves it out.
      // Without this step every message read under a known model would compare unequal.
      read.message.metadata->model = model;
      return read.message;
  }
  // The cases above return for each enumerator. This covers a value outside them, where running
  // off the end of the function would be undefined.
  return reference::Nothing{};
}

// The case numbers follow the order of the alternatives in LineResult: BadUtf8, Nothing, Header,
// TrovaneMessage. If that order changes, these must change with it, or std::get throws.
std::string describe(const reference::LineResult& r) {
  switch (r.index()) {
    case 0:
      return "bad utf-8";
    case 1:
      return "nothing";
    case 2: {
      const Header& h = std::get<Header>(r);
      return fmt::format("header id={} cwd={} time={} base={} model={}", h.id.value_or("-"), h.cwd.value_or("-"),
                         h.time ? format_datetime(*h.time) : "-", h.base_instructions.value_or("-"),
                         h.model.value_or("-"));
    }
    default: {
      std::string out = "message ";
      // A message that cannot be serialized is marked with "?", so the text of a failed comparison
      // is still printed.
      if (!std::get<TrovaneMessage>(r).serialize_compact(out)) out += "?";
      return out;
    }
  }
}

// The two agree: the same kind, the same header, or the same message but for its drawn
// id and a time the reference left out (the time of reading then).
void expect_same(const std::string& line) {
  // The value itself does not matter, only that both sides get the same one.
  const std::optional<std::string> model = "m";
  const reference::LineResult want = reference::read_line(line, model);
  const reference::LineResult got = read_new(line, model);
  // The kinds must agree before the std::get calls below, which would throw on the wrong
  // alternative. The assertion leaves only this function, so callers that want to stop have to
  // look at HasFailure themselves.
  ASSERT_EQ(got.index(), want.index()) << line << "\n  want " << describe(want) << "\n  got  " << describe(got);
  // BadUtf8 and Nothing carry no data, so for them the equal index is the whole comparison.
  if (const auto* h = std::get_if<Header>(&want)) {
    EXPECT_EQ(std::get<Header>(got), *h) << line;
  } else if (const auto* m = std::get_if<TrovaneMessage>(&want)) {
    TrovaneMessage ours = std::get<TrovaneMessage>(got);
    // The id differs on each reading, so only its length can be checked before it is overwritten
    // below.
    EXPECT_EQ(ours.id.size(), 36u) << line;
    // The reference leaves the default time when the line's `timestamp` is absent, not a string or
    // not parsed. The made-up time is checked and then reset, so that the comparison of whole
    // messages can follow.
    if (m->timestamp == DateTime{}) {
      EXPECT_TRUE(made_up_now(ours.timestamp)) << line;
      ours.timestamp = DateTime{};
    }
    // With id and time levelled, one equality covers the rest of the message: role, content and
    // metadata.
    ours.id = m->id;
    EXPECT_EQ(ours, *m) << line << "\n  want " << describe(want) << "\n  got  " << describe(got);
  }
}

// The line cut, with a byte changed, dropped or put in at each of a few places.
std::vector<std::string> damaged(const std::string& line, std::mt19937_64& rng) {
  std::vector<std::string> out;
  // For an empty line, size() - 1 in `at` would wrap round to the largest size_t and give
  // positions far outside the string.
  if (line.empty()) return out;
  const auto at = [&] { return std::uniform_int_distribution<std::size_t>(0, line.size() - 1)(rng); };
  // Quotes, backslash and brackets upset the structure. '\x01' may not stand raw in a JSON string,
  // '\xC3' is a UTF-8 lead byte that needs a continuation, and '\x80' is a continuation that needs
  // a lead.
  static const char kBytes[] = {'"', '\\', '}', ']', ',', ':', '{', '[', ' ', 'x', '\x01', '\xC3', '\x80', '0'};
  for (int k = 0; k < 4; ++k) {
    // One position serves all four forms, so a line gives 16 variants. For {"a":1} and i = 4 they
    // are {"a" when cut, {"a"x1} when changed to 'x', {"a"1} when dropped and {"a"0:1} when '0' is
    // put in.
    const std::size_t i = at();
    // With i = 0 this is an empty string, which the caller filters out.
    out.push_back(line.substr(0, i));
    std::string changed = line;
    // The byte drawn may equal the one already there. That does no harm, because the result is
    // compared with the reference and not expected to be malformed.
    changed[i] = kBytes[std::uniform_int_distribution<std::size_t>(0, std::size(kBytes) - 1)(rng)];
    out.push_back(changed);
    std::string dropped = line;
    dropped.erase(i, 1);
    out.push_back(dropped);
    std::string put = line;
    put.insert(i, 1, kBytes[std::uniform_int_distribution<std::size_t>(0, std::size(kBytes) - 1)(rng)]);
    out.push_back(put);
  }
  return out;
}

// One generator runs through the whole list, so the damage a line gets depends on the seed and on
// the lines before it. Inserting a line changes the damage of those after it.
void expect_same_with_damage(const std::vector<std::string>& lines, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (const std::string& line : lines) {
    expect_same(line);
    for (const std::string& broken : damaged(line, rng)) {
      // The reference is defined for lines that are not blank, and a cut can leave nothing or only
      // spaces.
      if (!text::trim(broken).empty()) expect_same(broken);
    }
    // Stops after the first line with a failure in any of its forms, which keeps one fault from
    // printing thousands of messages. HasFailure looks at the whole running test, so an earlier
    // failure ends the loop here too.
    if (::testing::Test::HasFailure()) return;
  }
}

// Empty lines are dropped and a last line without a newline is kept: "a\n\nb" gives "a" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    // Without this, npos + 1 would wrap to 0 and the loop would start over for ever.
    if (end == std::string::npos) end = text.size();
    if (end > from) out.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return out;
}

TEST(CodexRolloutReader, TheAgentsOwnLinesReadAsWhenParsedWhole) {
  expect_same_with_damage(lines_of(testing::fixture(testing::kFixtureRollout)), 1);
}

TEST(CodexRolloutReader, TheLinesThisProgramWritesReadAsWhenParsedWhole) {
  TrovaneSession session;
  const DateTime t{1773478800, 120'000'000};
  const auto message = [&](Role role, std::vector<ContentBlock> content) {
    TrovaneMessage m;
    m.role = role;
    m.content = std::move(content);
    m.timestamp = t;
    return m;
  };
  // The texts hold what a JSON writer must escape and the reader must undo: quotes, a newline, a
  // control character and a backslash. The é and the bytes E2 80 A8 add characters of two and
  // three bytes.
  session.messages = {
      message(Role::System, {ContentBlock::Text{"Be brief."}}),
      message(Role::User, {ContentBlock::Text{"Hello \"quoted\"\n\x01 é"}, ContentBlock::Text{"two"}}),
      message(Role::Assistant, {ContentBlock::Thinking{"th", "sig"}, ContentBlock::Text{"B"},
                                ContentBlock::ToolUse{"I1", "shell", json::Value{{"b", 1}, {"a", 2}}}}),
      message(Role::Tool, {ContentBlock::ToolResult{"I1", "R \\ \xE2\x80\xA8", true}}),
      message(Role::Developer, {ContentBlock::Text{"dev"}}),
  };
  std::string text;
  // The callback appends to `text`, so `text` has to outlive the sink. It is split into lines only
  // after finish() has succeeded.
  RolloutSink sink([&](std::string_view block) {
    text += block;
    return Result<void>{};
  });
  const RolloutHeader header{"00000000-0000-4000-8000-000000000000",
                             t,
                             "/dir",
                             base_instructions(session.messages),
                             "main",
                             "abc",
                             "0.1",
                             "openai"};
  // The turn id is a constant and not drawn, so it brings no variation into the text that seed 2
  // then damages.
  ASSERT_TRUE(write_rollout(
      header, session.messages, [] { return std::string("turn"); }, sink));
  ASSERT_TRUE(sink.finish());
  expect_same_with_damage(lines_of(text), 2);
}

// Lines put together from members of every kind in any order, repeats included.
class RandomLines {
 public:
  // Each pick advances this one generator, so a line depends on the seed and on the draws before
  // it. Adding a pool entry or a pick changes the lines the tests see.
  explicit RandomLines(std::uint64_t seed) : rng_(seed) {}

  // The result is well-formed JSON with none to five top-level members; malformed input comes only
  // from damaged().
  std::string line() {
    std::string out = "{";
    for (std::size_t n = pick(6); n > 0; --n) {
      // A size above 1 means a member already follows the opening brace, so a separator is due.
      // One separator in eight has spaces round its comma.
      if (out.size() > 1) out += pick(8) ? "," : " , ";
      out += top();
    }
    // One line in ten has a space before its closing brace, so the last member does not always
    // stand right against it.
    return out + (pick(10) ? "}" : " }");
  }

 private:
  // `n` must be at least 1; with 0 the upper bound would wrap round.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  template <std::size_t N>
  const char* any(const char* const (&pool)[N]) {
    // N comes from the array itself, so a pool can grow without a count to keep in step.
    return pool[pick(N)];
  }

  std::string top() {
    // Some entries spell `type` or `response_item` with an escape, which a plain search of the
    // bytes would miss. The `type` nested under "x" must not count as the line's own.
    static const char* const kPlain[] = {R"("type":"response_item")",
                                         R"("type":"session_meta")",
                                         R"("type":"event_msg")",
                                         R"("type":5)",
                                         R"("\u0074ype":"response_item")",
                                         R"("type":"response\u005fitem")",
                                         R"("payload":[1])",
                                         R"("payload":"x")",
                                         R"("timestamp":"2026-03-14T09:00:00.5Z")",
                                         R"("timestamp":"2026-03-14T17:00:00+08:00")",
                                         R"("timestamp":"bad")",
                                         R"("timestamp":3)",
                                         R"("x":{"y":[],"type":"session_meta"})"};
    // Half of the members are payloads, so lines with several of them are common and the last one
    // has to win.
    if (pick(2)) return "\"payload\":" + payload();
    return any(kPlain);
  }

  std::string payload() {
    // The "message" type stands twice in the pool to make real messages more frequent. In
    // {"text":"BI","text":3} the last `text` is no string, so the header gets no instructions
    // although a string came first.
    static const char* const kMembers[] = {R"("type":"message")",
                                           R"("type":"message")",
                                           R"("type":"function_call")",
                                           R"("type":1)",
                                           R"("\u0074ype":"message")",
                                           R"("role":"user")",
                                           R"("role":"assistant")",
                                           R"("role":"tool")",
                                           R"("role":"system")",
                                           R"("role":"developer")",
                                           R"("role":null)",
                                           R"("rol\u0065":"user")",
                                           R"("content":"hi")",
                                           R"("content":"")",
                                           R"("content":"<environment_context>x")",
                                           R"("content":[])",
                                           R"("content":{})",
                                           R"("content":5)",
                                           R"("phase":"commentary")",
                                           R"("phase":"final_answer")",
                                           R"("phase":7)",
                                           R"("id":"msg_1")",
                                           R"("id":5)",
                                           R"("cwd":"/a")",
                                           R"("cwd":["x"])",
                                           R"("model":"m2")",
                                           R"("model":false)",
                                           R"("timestamp":"2025-01-01T00:00:00.123456Z")",
                                           R"("timestamp":"2025-01-01T08:00:00+08:00")",
                                           R"("timestamp":"bad")",
                                           R"("timestamp":1)",
                                           R"("base_instructions":{"text":"BI"})",
                                           R"("base_instructions":{"text":"BI","text":3})",
                                           R"("base_instructions":"BI")",
                                           R"("base_instructions":null)",
                                           R"("base_instructions":{"other":{"text":"x"}})",
                                           R"("other":{"deep":[1,2.5e3,{"a":null}],"n":-0})"};
    // A payload that is no object still counts as present: under "session_meta" the reference
    // gives an empty Header, not Nothing.
    if (pick(12) == 0) return "5";
    std::string out = "{";
    for (std::size_t n = pick(7); n > 0; --n) {
      if (out.size() > 1) out += ",";
      // One member in three is a content array, on top of the content entries in the pool, so
      // `content` is often repeated with another kind of value.
      out += pick(3) ? std::string(any(kMembers)) : "\"content\":" + content();
    }
    return out + "}";
  }

  std::string content() {
    // A refusal whose text is missing or not a string reads as "[refused]". The "# AGENTS.md
    // instruc" and "tions for r" items only make the full phrase when they follow each other,
    // which exercises the joining of text blocks before the injected-context check.
    static const char* const kItems[] = {R"({"type":"input_text","text":"a"})",
                                         R"({"text":"b","type":"output_text"})",
                                         R"({"type":"refusal"})",
                                         R"({"type":"refusal","text":"no"})",
                                         R"({"type":"refusal","text":5})",
                                         R"({"type":"input_image","image_url":"x"})",
                                         R"({"type":"input_text"})",
                                         R"({"type":5,"text":"x"})",
                                         R"("str")",
                                         R"(5)",
                                         R"(null)",
                                         R"({"type":"input_text","text":"a","text":5})",
                                         R"({"type":"output_text","type":"x","text":"y"})",
                                         R"({"type":"input_text","text":"# AGENTS.md instruc"})",
                                         R"({"type":"input_text","text":"tions for r"})",
                                         R"({"text":"\u00e9\ud83d\ude00 \"q\"","type":"output_text"})",
                                         R"({"type":"input_text","text":"x","annotations":[{"k":[[]]}]})"};
    std::string out = "[";
    // Up to three items. With none, or with only items that give no block, the reference drops the
    // message.
    for (std::size_t n = pick(4); n > 0; --n) {
      if (out.size() > 1) out += ",";
      out += any(kItems);
    }
    return out + "]";
  }

  std::mt19937_64 rng_;
};

TEST(CodexRolloutReader, RandomLinesReadAsWhenParsedWhole) {
  RandomLines draw(5);
  std::vector<std::string> lines;
  // With 16 damaged forms each, this comes to as many as 102,000 comparisons.
  for (int i = 0; i < 6000; ++i) lines.push_back(draw.line());
  expect_same_with_damage(lines, 3);
}

TEST(CodexRolloutReader, OddLinesReadAsWhenParsedWhole) {
  // These run undamaged, each for one edge. In "k":"\"type\":\"event_msg" the ending only looks
  // like a member, so the line stays a message. In "k":"a\\" the backslash is itself escaped, the
  // string ends there, and the `type` after it is real and wins.
  std::vector<std::string> lines = {
      "null",
      "[]",
      "\"x\"",
      "5",
      "{}",
      "\xEF\xBB\xBF{}",
      "{\"type\":\"event_msg\"}x",
      // Kinds told by the last member, and look-alikes that are not it.
      R"({"payload":{"type":"message","role":"user","content":"a"},"type":"event_msg"})",
      R"({"payload":{"type":"message","role":"user","content":"a"},"type":"response_item"})",
      R"({"payload":{"type":"message","role":"user","content":"a"},"type":"response_item","k":"\"type\":\"event_msg"})",
      R"({"payload":{"type":"message","role":"user","content":"a"},"type":"response_item","k":"a\\","type":"event_msg"})",
      R"({"payload":{"type":"message","role":"user","content":"a"},"type":"response_item","k":"x\"type\":\"event_msg"})",
      R"({"payload":{"type":"message","role":"user","content":"a"},"type":"response_item","k\"type":"event_msg"})",
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":"\"type\":\"event_msg"}})",
      R"({"payload":{},"type":"event\u005fmsg"})",
      R"({"payload":{},"type":"event_msg" })",
      R"("type":"event_msg"})",
      R"({"type":"event_msg"})",
      R"(,"type":"x"})",
      R"({"type":"session_meta"})",
      R"({"type":"event_msg","payload":{"id":"x"},"type":"session_meta"})",
      R"({"type":"event_msg","payload":{"type":"message","role":"user","content":"late"},"type":"response_item"})",
      R"({"type":"event_msg","payload":{"type":"message","role":"user","content":"late"},"payload":{"id":"p"},"type":"session_meta"})",
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":"x"},"payload":5})",
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":"x","n":1e400}})",
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":"x","n":"\ud800"}})",
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":"x"},"z":"\u0000"})",
      "{\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\",\"content\":\"tab\there\"}"
      "}",
      "{\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\",\"content\":\"\xC3\"}}",
      "{\"type\":\"event_msg\",\"payload\":{\"message\":\"\xED\xA0\x80\"}}",
      "{\"payload\":{\"message\":\"\xFF\"},\"type\":\"event_msg\"}",
  };
  // Nesting about the limit, in an item, in the payload and beside it.
  for (int depth = 123; depth <= 128; ++depth) {
    // The brackets come on top of the levels around them, so the same `depth` gives a different
    // total in each place below. Totals 127 to 129 occur in all four.
    const std::string open(static_cast<std::size_t>(depth), '['), close(static_cast<std::size_t>(depth), ']');
    // Line, payload, content and item add four levels: 127 to 132 in total.
    lines.push_back(
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"d","x":)" +
        open + close + "}]}}");
    // Line and payload add two levels: 125 to 130 in total.
    lines.push_back(R"({"payload":{"type":"message","role":"user","content":"d","x":)" + open + close +
                    R"(},"type":"response_item"})");
    // Only the line itself adds a level: 124 to 129. The later `type` makes this a header line
    // whose payload is an array.
    lines.push_back(R"({"type":"event_msg","payload":)" + open + close + R"(,"type":"session_meta"})");
    // The deep value belongs to a member nobody asks for, yet its nesting still decides whether
    // the header after it is read.
    lines.push_back(R"({"x":)" + open + close + R"(,"payload":{"id":"i"},"type":"session_meta"})");
  }
  for (const std::string& line : lines) expect_same(line);
}

// The reference over the lines in order: the last header and the messages, each with
// the model of the last header above it.
std::pair<std::optional<Header>, std::vector<TrovaneMessage>> read_one_by_one(
    const std::vector<std::string>& lines) {
  std::optional<Header> header;
  std::vector<TrovaneMessage> messages;
  for (const std::string& line : lines) {
    // The model is taken before this line can replace the header, so it affects later lines only.
    // A new header replaces the old one whole: if it names no model, the messages after it have
    // none.
    auto r = reference::read_line(line, header ? header->model : std::nullopt);
    if (auto* h = std::get_if<Header>(&r)) header = std::move(*h);
    if (auto* m = std::get_if<TrovaneMessage>(&r)) messages.push_back(std::move(*m));
  }
  return {std::move(header), std::move(messages)};
}

// `got` holds `want`'s messages but for their drawn ids and made-up times.
void expect_same_messages(std::vector<TrovaneMessage> got, const std::vector<TrovaneMessage>& want) {
  // The loop indexes `got` by the size of `want`, so the sizes have to be settled first.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i].timestamp == DateTime{}) {
      EXPECT_TRUE(made_up_now(got[i].timestamp)) << i;
      got[i].timestamp = DateTime{};
    }
    got[i].id = want[i].id;
    ASSERT_EQ(got[i], want[i]) << i;
  }
}

TEST(CodexRolloutReader, BatchesOfAnySizeReadAsOneLineAfterAnother) {
  RandomLines draw(13);
  std::vector<std::string> lines;
  for (int i = 0; i < 2500; ++i) {
    // Headers with models of their own now and then, so that batches begin and end on
    // both sides of them.
    if (i % 97 == 5) {
      // This test comes before the one for multiples of 5, since i = 5 satisfies both. Doubled
      // braces are fmt's escape for single ones.
      lines.push_back(fmt::format(R"({{"type":"session_meta","payload":{{"id":"s{}","model":"m{}"}}}})", i, i));
    } else if (i % 5 == 0) {
      lines.push_back(R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":"a"}})");
    } else {
      lines.push_back(draw.line());
    }
  }
  const auto [header, want] = read_one_by_one(lines);
  // The fixed assistant lines alone give 494 messages: 500 multiples of 5 below 2500, less the 6
  // that became headers. The bound makes sure the comparison has enough to work on.
  ASSERT_GT(want.size(), 450u);
  // The smallest size is below the length of the shortest line, "{}", and the largest is the
  // class's own constant.
  for (const std::size_t batch :
       {std::size_t{1}, std::size_t{300}, std::size_t{20000}, RolloutBatches::kBatchBytes}) {
    RolloutBatches batches(batch);
    // These lines are valid UTF-8, so a refusal here would be an error.
    for (const std::string& line : lines) ASSERT_TRUE(batches.add(line));
    RolloutRead read = batches.finish();
    EXPECT_FALSE(read.bad_utf8);
    // When no header was read, the batches are expected to hold an empty one.
    EXPECT_EQ(read.header, header.value_or(Header{})) << batch;
    expect_same_messages(std::move(read.messages), want);
    // The assertions in expect_same_messages leave only that function, so the loop has to be ended
    // here.
    if (HasFailure()) return;
  }
}

TEST(CodexRolloutReader, ALineThatIsNotUtf8FailsTheBatchesAtAnySize) {
  RandomLines draw(17);
  std::vector<std::string> lines;
  for (int i = 0; i < 1200; ++i) lines.push_back(draw.line());
  // C3 is followed by a quote and not by a continuation byte. The line is of a kind that gives
  // nothing, which shows that such lines are held to UTF-8 as well.
  lines[900] = "{\"type\":\"event_msg\",\"payload\":{\"message\":\"\xC3\"}}";
  for (const std::size_t batch :
       {std::size_t{1}, std::size_t{300}, std::size_t{20000}, RolloutBatches::kBatchBytes}) {
    RolloutBatches batches(batch);
    std::size_t added = 0;
    for (const std::string& line : lines) {
      // A refused line is not counted. Index 900 has 900 lines before it, so refusing the bad line
      // at once leaves `added` at exactly 900.
      if (!batches.add(line)) break;
      ++added;
    }
    // finish() is called even after add() has refused a line, and the failure has to show in its
    // result.
    EXPECT_TRUE(batches.finish().bad_utf8) << batch;
    // Gathering may stop once the bad line was read, never before it.
    EXPECT_GE(added, 900u) << batch;
  }
}

TEST(CodexRolloutReader, AWholeFileReadsAsItsLinesOneByOne) {
  RandomLines draw(9);
  std::string file;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back(draw.line());
    file += lines.back() + "\n";
    // Six blank lines go into the file but not into `lines`, because reading the file should skip
    // them.
    if (i % 500 == 0) file += "  \n";
  }
  // The reference over the lines in order, each message with the model above it.
  std::optional<Header> header;
  std::vector<TrovaneMessage> want;
  for (const std::string& line : lines) {
    auto r = reference::read_line(line, header ? header->model : std::nullopt);
    if (auto* h = std::get_if<Header>(&r)) header = std::move(*h);
    if (auto* m = std::get_if<TrovaneMessage>(&r)) want.push_back(std::move(*m));
  }
  ASSERT_FALSE(want.empty());
  CodexHome home;
  auto session = read_session(home.write("random.jsonl", file).string());
  ASSERT_TRUE(session.has_value()) << session.error().render();
  // Instructions in the last header become one system message at the front of the session, which
  // shifts the others by one.
  const bool system = header && header->base_instructions;
  // Checked before the loop, which indexes the session's messages with that shift.
  ASSERT_EQ(session->messages.size(), want.size() + (system ? 1 : 0));
  EXPECT_EQ(session->session.project_dir, header ? header->cwd : std::nullopt);
  EXPECT_EQ(session->session.created_at, header ? header->time : std::nullopt);
  for (std::size_t i = 0; i < want.size(); ++i) {
    TrovaneMessage ours = session->messages[i + (system ? 1 : 0)];
    // The time of reading is only levelled here; the comparisons above check its range.
    if (want[i].timestamp == DateTime{}) ours.timestamp = DateTime{};
    ours.id = want[i].id;
    ASSERT_EQ(ours, want[i]) << i;
  }
}

}  // namespace
}  // namespace trovane::codex
