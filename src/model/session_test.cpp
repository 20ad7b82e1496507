// Roles, messages and whole sessions: the text forms, the whole-text entry, the
// nesting budget, and one full session written byte for byte and read back equal.
#include "model/session.hpp"

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "model/test_support.hpp"

namespace trovane {
namespace {

using model::testing::Case;
using model::testing::compact;
using model::testing::pretty;
using model::testing::read_text;
using model::testing::text_error;

// The tail of the error text for an unknown role name; the table of message faults puts the bad
// name in front of it and the position after it.
const std::string kRoles = "expected one of `user`, `assistant`, `tool`, `system`, `developer`";
// The columns expected in WholeTextFaults count this text's 159 bytes, so a value of another
// length shifts them. For example, `{"meta":` takes 8 bytes, this text 159 and
// `,"session":{"id":"s"}}` 22, which puts the closing brace at column 189.
const std::string kMeta = R"({"version":"1.0","converted_from":"claude","converted_at":"2024-01-01T00:00:00Z",)"
                          R"("trovane_version":"0.1.4","source_session_id":"s1","source_provider":"claude"})";

// A bad timestamp marks the test as failed but does not stop it: the fatal ASSERT macros return
// without a value, so they cannot stand in a function that returns one. The default DateTime lets
// the caller go on.
DateTime at(std::string_view text) {
  auto t = parse_datetime(text);
  EXPECT_TRUE(t) << text;
  return t.value_or(DateTime{});
}

// Binary mode keeps line ends untranslated, as a comparison byte for byte needs. A file that
// cannot be opened gives an empty string and no failure here, so the caller has to notice it, as
// the golden test does before comparing.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TROVANE_FIXTURES_DIR) + "/model/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Leaves metadata, parent_id and turn_index unset; a test that needs them sets them on the result.
TrovaneMessage message(std::string id, Role role, std::vector<ContentBlock> content, std::string_view timestamp) {
  TrovaneMessage m;
  m.id = std::move(id);
  m.role = role;
  m.content = std::move(content);
  m.timestamp = at(timestamp);
  return m;
}

// Every block kind, metadata with source, usage and extras, tags, a leap second and
// nanoseconds.
TrovaneSession full_session() {
  // The two fixture files hold the exact text of this session, so a value changed here has to be
  // changed in both of them too. Later tests also rely on index 4 being the last message.
  TrovaneSession s;
  s.meta.version = "1.0";
  s.meta.converted_from = "codex";
  s.meta.converted_at = at("2024-05-06T07:08:09.123456789Z");
  s.meta.trovane_version = "0.1.4";
  s.meta.source_session_id = "019a-rollout";
  s.meta.source_provider = "codex";
  s.meta.converted_by = "trovane-cli";
  s.session.id = "sess-1";
  s.session.title = "Fix the \"parser\"";
  s.session.project_dir = "/home/u/proj";
  // Second 60 has to come back as second 60; rolling it over to 2017-01-01T00:00:00Z would break
  // both the written text and the comparison after reading.
  s.session.created_at = at("2016-12-31T23:59:60Z");
  s.session.last_active_at = at("2017-01-01T00:00:00.120Z");
  // The second tag is the UTF-8 form of `ü`, given as bytes; the array text in the golden test
  // spells the same letter directly, and the two must compare equal.
  s.session.tags = std::vector<std::string>{"a", "\xC3\xBC"};

  TrovaneMessage m1 =
      message("m1", Role::User,
              {ContentBlock::Text{"Hello\nworld\t\x01"}, ContentBlock::Image{"image/png", "iVBORw0KGgo="},
               ContentBlock::File{"/tmp/a.txt", std::string("x")}},
              "2016-12-31T23:59:60.5Z");
  // Index 0 is a set value and differs from no index at all, so it must be written and not dropped
  // as if it were empty.
  m1.turn_index = 0;

  TrovaneMessage m2 =
      message("m2", Role::Assistant,
              {ContentBlock::Thinking{"Let me think", std::string("sig==")},
               ContentBlock::ToolUse{"call_1", "shell",
                                     json::Value{{"timeout", 1.5}, {"cmd", {"ls", "-la"}}, {"b", nullptr}}}},
              "2017-01-01T00:00:01.000001Z");
  MessageMetadata meta2;
  meta2.source = SourceMetadata{"codex", std::string("resp_1"), std::string("assistant")};
  meta2.model = "gpt-5";
  meta2.usage = TokenUsage{120, 30, 150};
  // Keys without a field of their own live in extra, which is flattened into the metadata object
  // on writing. That is why it has to be an object.
  meta2.extra = json::Value{{"phase", "final"}, {"nested", {{"z", 1}, {"a", {true, false}}}}, {"cost", 0.0}};
  m2.metadata = meta2;
  m2.parent_id = "m1";
  m2.turn_index = 1;

  TrovaneMessage m3 =
      message("m3", Role::Tool, {ContentBlock::ToolResult{"call_1", "total 0", false}}, "2017-01-01T00:00:02Z");
  MessageMetadata meta3;
  // Just the middle count is set, to 2^64 - 1, the largest unsigned 64-bit number. It comes back
  // equal only if it passes through neither a signed integer nor a double, which would round it to
  // 2^64.
  meta3.usage = TokenUsage{std::nullopt, 18446744073709551615ull, std::nullopt};
  // The session read back must equal this one, so metadata without further keys has to read as an
  // extra that equals an empty object.
  meta3.extra = json::Value::object();
  m3.metadata = meta3;

  TrovaneMessage m4 = message("m4", Role::Developer, {}, "2017-01-01T00:00:03Z");
  // This record is present but has nothing set. Present and absent metadata are different states,
  // so it has to survive the round trip and not vanish because it is empty.
  MessageMetadata meta4;
  meta4.extra = json::Value::object();
  m4.metadata = meta4;

  // The last fields of both blocks are unset here, while m3 carries an explicit false: unset and
  // false must stay apart. The timestamp is earlier than those before it, so a session keeps its
  // messages in list order, not in time order.
  TrovaneMessage m5 = message("m5", Role::System,
                              {ContentBlock::ToolUse{"call_2", "noop", std::nullopt},
                               ContentBlock::ToolResult{"call_2", "", std::nullopt}},
                              "1970-01-01T00:00:00Z");

  s.messages = {m1, m2, m3, m4, m5};
  return s;
}

TEST(SessionGolden, WrittenByteForByteAndReadBackEqual) {
  const TrovaneSession session = full_session();
  const std::string pretty_file = fixture("session.pretty.json");
  const std::string compact_file = fixture("session.compact.json");
  // Without these two checks a missing fixture would show up as a long text mismatch instead of as
  // an empty file.
  ASSERT_FALSE(pretty_file.empty());
  ASSERT_FALSE(compact_file.empty());

  EXPECT_EQ(pretty(session), pretty_file);
  EXPECT_EQ(compact(session), compact_file);

  // Both layouts must give the same record, so white space between tokens carries no meaning for
  // the reader.
  for (const std::string* text : {&pretty_file, &compact_file}) {
    auto back = TrovaneSession::deserialize_text(*text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, session);
  }
  // The array forms of the session and its parts read the same.
  auto arrays = TrovaneSession::deserialize_text(
      R"([["1.0","codex","2024-05-06T07:08:09.123456789Z","0.1.4","019a-rollout","codex","trovane-cli"],)"
      R"(["sess-1","Fix the \"parser\"","/home/u/proj","2016-12-31T23:59:60Z","2017-01-01T00:00:00.120Z",["a","ü"]],)" +
      std::string("[]]"));
  ASSERT_TRUE(arrays) << arrays.error().text();
  // The array text has an empty message list, so the two header records are compared one by one
  // instead of the whole session. In an array a field is known by its place alone, which makes the
  // order of the values part of the format.
  EXPECT_EQ(arrays->meta, session.meta);
  EXPECT_EQ(arrays->session, session.session);
}

TEST(MessageForms, WrittenFieldsAndTheirAbsence) {
  TrovaneMessage m = message("m", Role::User, {}, "2024-01-01T00:00:00Z");
  EXPECT_EQ(compact(m), R"({"id":"m","role":"user","content":[],"timestamp":"2024-01-01T00:00:00Z"})");
  EXPECT_EQ(pretty(m),
            "{\n  \"id\": \"m\",\n  \"role\": \"user\",\n  \"content\": [],\n  \"timestamp\": "
            "\"2024-01-01T00:00:00Z\"\n}");
  // Reading must accept what was just written, with the optional keys left out and not given as
  // null.
  auto back = read_text<TrovaneMessage>(compact(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);

  struct Row {
    const char* extra;  // appended after the four required keys
    const char* written;
  };
  // Reading and writing again brings a message to one form: null becomes an absent key, unknown
  // keys are dropped, and the optional keys come out as metadata, parent_id, turn_index whatever
  // order they had. 4294967295 is 2^32 - 1, the largest index that fits; the next number is among
  // the faults below.
  const Row rows[] = {
      {R"(,"turn_index":0)", R"(,"turn_index":0)"},
      {R"(,"turn_index":4294967295)", R"(,"turn_index":4294967295)"},
      {R"(,"turn_index":null,"parent_id":null,"metadata":null)", ""},
      {R"(,"turn_index":7,"parent_id":"p","metadata":{"model":"x"})",
       R"(,"metadata":{"model":"x"},"parent_id":"p","turn_index":7)"},
      {R"(,"zz":[[{"a":[]}]],"zy":{"q":null})", ""},
  };
  const std::string head = R"({"id":"m","role":"user","content":[],"timestamp":"2024-01-01T00:00:00Z")";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.extra);
    auto read = read_text<TrovaneMessage>(head + row.extra + "}");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(compact(*read), head + row.written + "}");
  }

  // The fraction is written with 0, 3, 6 or 9 digits, the fewest that lose nothing: .12 grows to
  // .120, .000120 keeps its six digits, a single nanosecond needs nine, and .0 disappears.
  const Case times[] = {
      {"2024-01-01T00:00:00.123456789Z", "2024-01-01T00:00:00.123456789Z"},
      {"2024-01-01T00:00:00.12Z", "2024-01-01T00:00:00.120Z"},
      {"2024-01-01T00:00:00.000120Z", "2024-01-01T00:00:00.000120Z"},
      {"2024-01-01T00:00:00.000000001Z", "2024-01-01T00:00:00.000000001Z"},
      {"2024-01-01T00:00:00.0Z", "2024-01-01T00:00:00Z"},
  };
  for (const Case& t : times) {
    SCOPED_TRACE(t.input);
    TrovaneMessage timed = message("m", Role::User, {}, t.input);
    std::string text = compact(timed);
    EXPECT_EQ(text, R"({"id":"m","role":"user","content":[],"timestamp":")" + t.expected + "\"}");
    auto again = read_text<TrovaneMessage>(text);
    ASSERT_TRUE(again);
    // Comparing the times as well as the text shows that padding or cutting the fraction did not
    // change the instant.
    EXPECT_EQ(again->timestamp, timed.timestamp);
  }
}

TEST(MessageForms, ArrayFormAndFaults) {
  // In the array form an optional field cannot be left out, since its place must be filled: null
  // stands for absent, and the message equals one that never had these fields set.
  auto arr = read_text<TrovaneMessage>(R"(["m","tool",[["text","a"]],"2024-01-01T00:00:00Z",null,null,null])");
  ASSERT_TRUE(arr) << arr.error().text();
  EXPECT_EQ(*arr, message("m", Role::Tool, {ContentBlock::Text{"a"}}, "2024-01-01T00:00:00Z"));

  // Columns count the bytes read so far, so they show when a fault is noticed. An unknown or
  // duplicate key or name is reported at its closing quote: the second `parent_id` ends at byte
  // 29, before its value is read, and the null given first still counts as a use. A missing field
  // is noticed at the closing brace. A value of the wrong kind can be refused before it is
  // consumed: the `{` given for content is byte 35, the error says 34.
  const Case cases[] = {
      {R"(["m","tool",[],"2024-01-01T00:00:00Z",null,null])",
       "invalid length 6, expected struct TrovaneMessage with 7 elements at line 1 column 48"},
      {R"({"id":"m","role":"user","content":[{"type":"text"}],"timestamp":"2024-01-01T00:00:00Z"})",
       "missing field `text` at line 1 column 51"},
      {R"({"id":"m","role":"user","content":[{"type":"Text"}],"timestamp":"2024-01-01T00:00:00Z"})",
       "unknown variant `Text`, expected one of `text`, `thinking`, `tool_use`, `tool_result`, `image`, `file` at "
       "line 1 "
       "column 49"},
      {R"({"id":"m","role":"user","content":{"blocks":[]}})",
       "invalid type: map, expected a sequence at line 1 column 34"},
      {R"({"turn_index":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
      {R"({"turn_index":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
      {R"({"turn_index":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 17"},
      {R"({"parent_id":null,"parent_id":"p"})", "duplicate field `parent_id` at line 1 column 29"},
      {R"({"metadata":null,"metadata":{}})", "duplicate field `metadata` at line 1 column 27"},
      {R"({"id":"m","role":"user","content":[]})", "missing field `timestamp` at line 1 column 37"},
      {R"({"role":"user","id":"m","timestamp":"2024-01-01T00:00:00Z"})",
       "missing field `content` at line 1 column 59"},
      {R"({"id":"m","role":"user","content":[],"timestamp":"2024-01-01T00:00:00Z","metadata":[]})",
       "invalid type: sequence, expected struct MessageMetadata at line 1 column 83"},
      {R"(5)", "invalid type: integer `5`, expected struct TrovaneMessage at line 1 column 1"},
      // Roles: a name, or an object whose one key names the role with null.
      {R"({"id":"m","role":"User"})", "unknown variant `User`, " + kRoles + " at line 1 column 23"},
      {R"({"id":"m","role":"USER"})", "unknown variant `USER`, " + kRoles + " at line 1 column 23"},
      {R"({"id":"m","role":5})", "expected value at line 1 column 18"},
      {R"({"id":"m","role":null})", "expected value at line 1 column 18"},
      {R"({"id":"m","role":["user"]})", "expected value at line 1 column 18"},
      {R"({"id":"m","role":{"tool":5}})", "invalid type: integer `5`, expected unit at line 1 column 26"},
      {R"({"id":"m","role":{"tool":null,"x":1}})", "expected value at line 1 column 29"},
      {R"({"id":"m","role":{}})", "expected value at line 1 column 19"},
      {R"({"id":"m","role":{"Tool":null}})", "unknown variant `Tool`, " + kRoles + " at line 1 column 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text_error<TrovaneMessage>(c.input), c.expected);
  }

  // The object form with a null value must give the same role as the plain name, with or without
  // white space inside it.
  const std::pair<const char*, Role> roles[] = {
      {R"("user")", Role::User},
      {R"("assistant")", Role::Assistant},
      {R"("tool")", Role::Tool},
      {R"("system")", Role::System},
      {R"("developer")", Role::Developer},
      {R"({"tool":null})", Role::Tool},
      {R"( { "developer" : null } )", Role::Developer},
  };
  for (const auto& [role, expected] : roles) {
    SCOPED_TRACE(role);
    auto read = read_text<TrovaneMessage>(std::string(R"({"id":"m","role":)") + role +
                                          R"(,"content":[],"timestamp":"2024-01-01T00:00:00Z"})");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->role, expected);
    // The two name functions have to be inverses of each other, so a role added to one of them
    // must be added to the other.
    EXPECT_EQ(role_from_name(role_name(expected)), expected);
  }
  EXPECT_FALSE(role_from_name("User"));
}

TEST(SessionForms, WholeTextFaults) {
  const std::string info = R"({"id":"s"})";
  // The expected text "ok" marks inputs that must read. A fourth array element is reported at its
  // first byte, 176, not at the comma before it, and an x after the closing brace at 205, past the
  // space. A byte order mark is not skipped, while ordinary white space around the whole text is.
  const Case cases[] = {
      {R"({"meta":)" + kMeta + R"(,"session":{"id":"s"}})", "missing field `messages` at line 1 column 189"},
      {R"({"meta":)" + kMeta + R"(,"session":)" + info + R"(,"messages":{}})",
       "invalid type: map, expected a sequence at line 1 column 200"},
      {R"({"meta":)" + kMeta + R"(,"session":)" + info + R"(,"messages":[]} x)",
       "trailing characters at line 1 column 205"},
      {R"({"meta":)" + kMeta + R"(,"session":)" + info + R"(,"messages":[],"meta":{}})",
       "duplicate field `meta` at line 1 column 209"},
      {"[" + kMeta + "," + info + "]",
       "invalid length 2, expected struct TrovaneSession with 3 elements at line 1 column 172"},
      {"[" + kMeta + "," + info + ",[],null]", "trailing characters at line 1 column 176"},
      {R"("session")", "invalid type: string \"session\", expected struct TrovaneSession at line 1 column 9"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{}", "missing field `meta` at line 1 column 2"},
      {"[" + kMeta + "," + info + ",[]]", "ok"},
      {" \n\t{\"meta\":" + kMeta + R"(,"zz":[1,{"a":[]}],"session":)" + info + ",\"messages\":[]} \r\n", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto session = TrovaneSession::deserialize_text(c.input);
    // Success and failure are folded into one string, so a case that reads when it should fail
    // shows up as "ok" against the expected error.
    EXPECT_EQ(session ? std::string("ok") : session.error().text(), c.expected);
  }
}

TEST(SessionForms, NestingBudgetAndIgnoredKeysOfAnyDepth) {
  // session, messages, message, content and block take 5 of the 127 levels.
  auto with_input = [](int levels) {
    // The brackets are opened and then closed, giving an array nested `levels` deep as the input
    // of a tool_use block. No `]` comes before them, which the column computed below relies on.
    return R"({"meta":)" + kMeta +
           R"(,"session":{"id":"s"},"messages":[{"id":"m","role":"user","timestamp":"2024-01-01T00:00:00Z",)"
           R"("content":[{"type":"tool_use","id":"i","name":"n","input":)" +
           std::string(levels, '[') + std::string(levels, ']') + "}]}]}";
  };
  // 127 - 5 = 122 levels are left for the input, so 122 is the last depth that reads and 123 the
  // first that fails.
  auto ok = TrovaneSession::deserialize_text(with_input(122));
  ASSERT_TRUE(ok) << ok.error().text();
  std::string too_deep = with_input(123);
  auto failed = TrovaneSession::deserialize_text(too_deep);
  ASSERT_FALSE(failed);
  // find counts from 0 and columns from 1, so the index of the first `]` is the column of the last
  // `[`, the one bracket too many.
  EXPECT_EQ(failed.error().text(),
            "recursion limit exceeded at line 1 column " + std::to_string(too_deep.find(']')));

  // An ignored key's value is only checked, at any depth.
  const int deep = 1000000;
  // A million levels is far beyond the limit of 127, so skipping a value must neither spend the
  // nesting budget nor fail because of depth.
  std::string ignored = R"({"zz":)" + std::string(deep, '[') + std::string(deep, ']') + R"(,"meta":)" + kMeta +
                        R"(,"session":{"id":"s"},"messages":[]})";
  auto skipped = TrovaneSession::deserialize_text(ignored);
  ASSERT_TRUE(skipped) << skipped.error().text();
  EXPECT_TRUE(skipped->messages.empty());
}

TEST(SessionForms, MetadataThatCannotBeWrittenFailsBeforeAnyOutput) {
  TrovaneSession s = full_session();
  // The bad record is the last message. A writer that found the fault on reaching it would already
  // have put out the header and four messages, so an unchanged buffer shows that the check comes
  // first.
  s.messages[4].metadata = MessageMetadata{};
  s.messages[4].metadata->extra = json::Value("oops");
  for (bool as_pretty : {false, true}) {
    // The buffer starts with text of its own, which tells an untouched buffer from one that was
    // written to and then cleared.
    std::string out = "before";
    Result<void> written;
    if (as_pretty) {
      json::Writer writer(out, "  ");
      written = s.serialize_pretty(writer);
    } else {
      written = s.serialize_compact(out);
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "can only flatten structs and maps (got a string)");
    EXPECT_EQ(out, "before");
  }
  std::string out;
  // A message written on its own keeps the same rule: it fails with nothing added to the buffer.
  EXPECT_FALSE(s.messages[4].serialize_compact(out));
  EXPECT_TRUE(out.empty());
}

// Drained in pieces, the text is the golden file's whatever the block (after every
// message, now and then, only at the end, compact too); a drain that fails stops the
// writing there; a message that cannot be written fails before any drain.
TEST(SessionForms, TextDrainedInBlocksIsTheWholeText) {
  const TrovaneSession session = full_session();
  const std::string pretty_file = fixture("session.pretty.json");
  for (std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{1} << 20}) {
    for (bool as_pretty : {true, false}) {
      // The opening brace stands for text the caller wrote earlier. It must be drained ahead of
      // the session's text and neither lost nor repeated.
      std::string buffer = "{";
      std::string drained;
      std::size_t calls = 0;
      // A drain takes over the text and empties the buffer. Without the clear, the next call would
      // receive the same text again and the joined pieces would repeat it.
      auto drain = [&](std::string& text) -> Result<void> {
        drained += text;
        text.clear();
        ++calls;
        return {};
      };
      // Both writers share one buffer, and making them adds nothing to it, so the unused one does
      // no harm. The writer decides the layout: serialize_pretty gives compact text through a
      // compact one.
      json::Writer pretty_writer(buffer, "  ");
      json::Writer compact_writer(buffer);
      auto written = session.serialize_pretty(as_pretty ? pretty_writer : compact_writer, block, drain);
      ASSERT_TRUE(written) << written.error().message();
      EXPECT_EQ(drained, "{" + (as_pretty ? pretty_file : compact(session))) << block;
      EXPECT_TRUE(buffer.empty());
      // With blocks of 0 or 1 byte the buffer is full after each message, so five messages and the
      // final drain make 6 calls. At 300 bytes some messages share a block, giving 2 to 5 calls,
      // and at 2^20 the whole session fits into the last one.
      if (block <= 1) {
        EXPECT_EQ(calls, session.messages.size() + 1);
      } else if (block == 300) {
        EXPECT_GT(calls, 1u);
        EXPECT_LT(calls, session.messages.size() + 1);
      } else if (block > 300) {
        EXPECT_EQ(calls, 1u);
      }
    }
  }

  std::string buffer;
  json::Writer writer(buffer, "  ");
  std::size_t calls = 0;
  auto failing = [&](std::string& text) -> Result<void> {
    ++calls;
    text.clear();
    return fail("disk full");
  };
  auto stopped = session.serialize_pretty(writer, 1, failing);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "disk full");
  // A count of 1 shows that neither the later messages nor the final drain is tried after the
  // first failure.
  EXPECT_EQ(calls, 1u);

  TrovaneSession bad = full_session();
  bad.messages[4].metadata = MessageMetadata{};
  bad.messages[4].metadata->extra = json::Value::array();
  std::string untouched = "before";
  json::Writer bad_writer(untouched, "  ");
  // Reset because the same failing drain is used again. A block of 1 would call it after the first
  // message, so a count of 0 shows that the last message was checked before the first was written.
  calls = 0;
  auto refused = bad.serialize_pretty(bad_writer, 1, failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "can only flatten structs and maps (got a sequence)");
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(untouched, "before");
}

// Damaged texts and values give a record or an error, never a crash or an exception:
// errors from text always carry a position, errors from values never do.
TEST(SessionForms, DamagedInputGivesARecordOrAnError) {
  const std::string originals[] = {fixture("session.compact.json"), fixture("session.pretty.json")};
  const std::string bytes = "{}[]\",:-0123456789.eEnultrfa \\\n\x01\xC3\xFF";
  // The seed is fixed, and the standard defines the exact numbers mt19937 gives. Plain remainders
  // are used instead of the library's distributions, whose results may differ between
  // implementations, so a failing round can be repeated.
  std::mt19937 random(20240506);
  int records = 0;
  int errors = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = originals[round % 2];
    int edits = 1 + static_cast<int>(random() % 3);
    // A cut at position 0 leaves an empty text, and the remainder by its size would then divide by
    // zero, so the edits stop there.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text[at] = bytes[random() % bytes.size()];
          break;
        case 1:
          // erase stops at the end of the text, so a count reaching beyond it is harmless.
          text.erase(at, 1 + random() % 8);
          break;
        case 2:
          text.insert(at, 1, bytes[random() % bytes.size()]);
          break;
        default:
          text.resize(at);
          break;
      }
    }
    SCOPED_TRACE(text);
    auto session = TrovaneSession::deserialize_text(text);
    if (session) {
      ++records;
    } else {
      ++errors;
      EXPECT_TRUE(session.error().positioned) << session.error().text();
    }

    // The same damaged text also goes through the second way in, where a parsed value is read by
    // from_value. Texts that are not JSON objects have nothing to offer it and are skipped.
    auto value = json::parse(text);
    if (!value || !value->is_object()) continue;
    auto check = [](const auto& result) {
      if (!result) {
        EXPECT_FALSE(result.error().positioned) << result.error().text();
      }
    };
    if (auto meta = value->find("meta"); meta != value->end()) check(TrovaneMeta::from_value(*meta));
    if (auto info = value->find("session"); info != value->end()) check(SessionInfo::from_value(*info));
    auto messages = value->find("messages");
    if (messages == value->end() || !messages->is_array()) continue;
    // Parts are picked out by hand and checked one at a time, so a fault in one message or block
    // does not hide the others.
    for (const json::Value& m : *messages) {
      if (!m.is_object()) continue;
      if (auto metadata = m.find("metadata"); metadata != m.end()) check(MessageMetadata::from_value(*metadata));
      auto content = m.find("content");
      if (content == m.end() || !content->is_array()) continue;
      for (const json::Value& block : *content) check(ContentBlock::from_value(block));
    }
  }
  // Both outcomes occur, so the damage reaches past the syntax.
  EXPECT_GT(records, 0);
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace trovane
