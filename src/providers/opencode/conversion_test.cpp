/*
 * Converts small hand-built sessions and compares the resulting rows with exact JSON. The builders
 * at the top make messages, metadata and expected values, and most tests go through one helper
 * that starts a fresh id counter on each call. Expected ids therefore follow from the order in
 * which messages and parts draw them, and a change in that order shows up as wrong ids. The last
 * test calls the planning and text functions directly, because it checks the written text itself
 * and not the values read from it.
 */
#include "providers/opencode/conversion.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace trovane::opencode {
namespace {

// The text must be valid JSON, as the parse result is unwrapped at once.
json::Value js(std::string_view text) {
  return json::parse(text).value();
}

// msg_1, prt_2, ... in the order drawn.
struct CountingIds {
  // One count serves both prefixes: a user message with one part followed by an assistant message
  // draws msg_1, prt_2, msg_3.
  int n = 0;
  std::string operator()(std::string_view prefix) { return fmt::format("{}_{}", prefix, ++n); }
};

TrovaneMessage message(Role role, std::vector<ContentBlock> content, std::int64_t millis = 1000,
                       std::optional<MessageMetadata> metadata = std::nullopt) {
  TrovaneMessage m;
  // This id and the parent id below must not turn up in a row; the expected ids in the tests would
  // not match if they did.
  m.id = "ignored";
  m.role = role;
  m.content = std::move(content);
  m.timestamp = DateTime::from_unix_millis(millis);
  m.metadata = std::move(metadata);
  m.parent_id = "ignored";
  return m;
}

ContentBlock text(std::string t) {
  return ContentBlock::Text{std::move(t)};
}

MessageMetadata meta(std::optional<std::string> provider, std::optional<std::string> model,
                     std::string_view extra = "{}") {
  MessageMetadata m;
  // Without a provider there is no source at all, which leaves the choice to the model name. An
  // empty provider is a source with an empty name, a different path through the code.
  if (provider) m.source = SourceMetadata{*provider, std::nullopt, std::nullopt};
  m.model = std::move(model);
  m.extra = js(extra);
  return m;
}

ConvertedMessages convert(const std::vector<TrovaneMessage>& messages) {
  CountingIds ids;
  // std::ref makes the function object count in `ids` itself and not in a copy.
  return convert_messages(messages, "ses_0", "/work/p", std::ref(ids));
}

// Each of the seven messages has one part and so uses two ids, which gives msg_1, msg_3 and so on
// up to msg_13. The first assistant message has no parent, the tool message becomes a "user" row
// that still has one, and the system message, msg_9, is the parent of the reply after it.
TEST(OpenCodeConversion, RolesAndTheParentChain) {
  const auto out = convert({message(Role::Assistant, {text("a")}), message(Role::User, {text("u")}),
                            message(Role::Assistant, {text("a")}), message(Role::Tool, {text("t")}),
                            message(Role::System, {text("s")}), message(Role::Assistant, {text("a")}),
                            message(Role::Developer, {text("d")})});
  std::vector<std::string> got;
  for (const auto& m : out.messages) {
    // The dash stands for a row without a "parentID".
    got.push_back(m.object["role"].get<std::string>() + ">" + m.object.value("parentID", std::string("-")));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"assistant>-", "user>-", "assistant>msg_3", "user>msg_3", "user>-",
                                           "assistant>msg_9", "user>-"}));
}

TEST(OpenCodeConversion, ProviderAndModel) {
  struct Case {
    std::optional<MessageMetadata> metadata;
    const char* provider;
    const char* model;
  };
  // The cases with a source show that its name decides and that letter case counts. The last three
  // have no source, so the model's prefix decides: "claud" is one letter short and falls to
  // "openai".
  const Case cases[] = {
      {std::nullopt, "openai", "gpt-5.3-codex"},
      {meta("", std::nullopt), "openai", "gpt-5.3-codex"},
      {meta("codex", "gpt-5"), "openai", "gpt-5"},
      {meta("openai", ""), "openai", "gpt-5.3-codex"},
      {meta("claude", std::nullopt), "anthropic", "claude-sonnet-4-5"},
      {meta("anthropic", "claude-opus"), "anthropic", "claude-opus"},
      {meta("opencode", std::nullopt), "opencode", "gpt-5.3-codex"},
      {meta("Claude", std::nullopt), "Claude", "gpt-5.3-codex"},
      {meta(std::nullopt, "claude-3-opus"), "anthropic", "claude-3-opus"},
      {meta(std::nullopt, "claud"), "openai", "claud"},
      {meta(std::nullopt, ""), "openai", "gpt-5.3-codex"},
  };
  for (const Case& c : cases) {
    const auto out = convert({message(Role::User, {text("x")}, 1000, c.metadata)});
    const json::Value& m = out.messages.at(0).object;
    EXPECT_EQ(m["providerID"], c.provider) << c.provider << " " << c.model;
    EXPECT_EQ(m["modelID"], c.model);
    // The pair is written twice, at the top level and inside "model", and both must agree.
    EXPECT_EQ(m["model"], (json::Value{{"providerID", c.provider}, {"modelID", c.model}}));
  }
}

TEST(OpenCodeConversion, WholeObjectsWithoutMetadataAndWithExtras) {
  const auto plain =
      convert({message(Role::User, {text("q")}, 1000), message(Role::Assistant, {text("a")}, 2000)});
  // Comparing whole objects also proves what is left out: a user row has no cost, finish, path or
  // parentID.
  EXPECT_EQ(plain.messages[0].object, js(R"({"agent":"build","id":"msg_1","mode":"build",
      "model":{"modelID":"gpt-5.3-codex","providerID":"openai"},"modelID":"gpt-5.3-codex","providerID":"openai",
      "role":"user","sessionID":"ses_0","time":{"created":1000},
      "tokens":{"cache":{"read":0,"write":0},"input":0,"output":0,"reasoning":0}})"));
  // The id is msg_3 because the user message's part drew prt_2 in between.
  EXPECT_EQ(plain.messages[1].object, js(R"({"agent":"build","cost":0,"finish":"stop","id":"msg_3","mode":"build",
      "model":{"modelID":"gpt-5.3-codex","providerID":"openai"},"modelID":"gpt-5.3-codex","parentID":"msg_1",
      "path":{"cwd":"/work/p","root":"/work/p"},"providerID":"openai","role":"assistant","sessionID":"ses_0",
      "time":{"created":2000},"tokens":{"cache":{"read":0,"write":0},"input":0,"output":0,"reasoning":0}})"));
  EXPECT_EQ(plain.parts[0].object,
            js(R"({"id":"prt_2","messageID":"msg_1","sessionID":"ses_0","text":"q","type":"text"})"));

  // The string cost and the numeric finish show that values are copied without conversion. "foo"
  // is not among the copied keys and must not appear.
  MessageMetadata m = meta("claude", "claude-x",
                           R"({"agent":"plan","cost":"0.5","finish":3,"error":null,"summary":{"a":1},"system":"s",
                               "tools":[1],"variant":"v","foo":1})");
  // The third number, 99, has no place in the row; only 12 and 34 are written.
  m.usage = TokenUsage{12, 34, 99};
  const auto rich = convert({message(Role::Assistant, {text("a")}, 5, m)});
  const json::Value& o = rich.messages[0].object;
  EXPECT_EQ(o["agent"], "plan");
  // No mode is given, so it follows the agent.
  EXPECT_EQ(o["mode"], "plan");
  EXPECT_EQ(o["cost"], "0.5");
  EXPECT_EQ(o["finish"], 3);
  EXPECT_EQ(o["tokens"], js(R"({"cache":{"read":0,"write":0},"input":12,"output":34,"reasoning":0})"));
  // A null error must be kept as a key with a null value, so its presence is checked before the
  // value.
  EXPECT_TRUE(o.contains("error") && o["error"].is_null());
  EXPECT_EQ(o["summary"], js(R"({"a":1})"));
  EXPECT_EQ(o["tools"], js("[1]"));
  EXPECT_FALSE(o.contains("foo"));

  // A number as agent falls back to "build", while an empty string is a valid string and stays,
  // for the mode as well.
  const auto odd =
      convert({message(Role::User, {text("x")}, 0, meta(std::nullopt, std::nullopt, R"({"agent":5})")),
               message(Role::User, {text("x")}, 0, meta(std::nullopt, std::nullopt, R"({"agent":""})"))});
  EXPECT_EQ(odd.messages[0].object["agent"], "build");
  EXPECT_EQ(odd.messages[0].object["mode"], "build");
  EXPECT_EQ(odd.messages[1].object["agent"], "");
  EXPECT_EQ(odd.messages[1].object["mode"], "");
  EXPECT_FALSE(odd.messages[0].object.contains("cost"));
}

TEST(OpenCodeConversion, PartsForEachBlock) {
  using B = ContentBlock;
  // The calls sit in a user message, so they come out as text. t1 has no input and t2 has a JSON
  // null, which must read differently; the keys of t3 come out sorted.
  const auto out =
      convert({message(Role::User,
                       {text(""), B::Thinking{"hmm", "sig"}, B::ToolUse{"t1", "Bash", std::nullopt},
                        B::ToolUse{"t2", "Bash", json::Value()}, B::ToolUse{"t3", "Bash", js(R"({"b":1,"a":2})")},
                        B::Image{"image/jpeg", "QUJD"}, B::File{"a.txt", "hello"}, B::File{"b.txt", std::nullopt}},
                       1000),
               message(Role::Assistant, {}, 2000)});
  std::vector<std::string> data;
  for (const auto& p : out.parts) {
    // One millisecond after the message's 1000. The assistant message is empty, so all the parts
    // belong to msg_1.
    EXPECT_EQ(p.time, 1001);
    EXPECT_EQ(p.message_id, "msg_1");
    json::Value d = p.object;
    // The ids are taken off so that the comparison covers only the data.
    d.erase("id");
    d.erase("messageID");
    d.erase("sessionID");
    data.push_back(json::to_compact(d));
  }
  EXPECT_EQ(
      data,
      (std::vector<std::string>{
          R"({"text":"","type":"text"})",
          R"({"text":"hmm","type":"reasoning"})",
          R"({"text":"[Tool Use: Bash (id=t1)]\nInput: ","type":"text"})",
          R"({"text":"[Tool Use: Bash (id=t2)]\nInput: null","type":"text"})",
          R"({"text":"[Tool Use: Bash (id=t3)]\nInput: {\"a\":2,\"b\":1}","type":"text"})",
          R"({"filename":"image.png","mime":"image/jpeg","type":"file","url":"data:image/jpeg;base64,QUJD"})",
          R"({"filename":"a.txt","mime":"text/plain","type":"file","url":"hello"})",
          R"({"filename":"b.txt","mime":"text/plain","type":"file","url":""})",
      }));
  EXPECT_EQ(out.messages.size(), 2u);  // a message without blocks is still written, without parts
  // Times round down to the millisecond, before 1970 too.
  const auto early = convert({message(Role::User, {text("x")}, 0)});
  TrovaneMessage before = message(Role::User, {text("x")});
  // One second before 1970 plus 999.5 milliseconds is -0.5 milliseconds, which rounds down to -1.
  // The part's time, one more, is then 0.
  before.timestamp = DateTime{-1, 999'500'000};
  EXPECT_EQ(convert({before}).messages[0].time, -1);
  EXPECT_EQ(convert({before}).parts[0].time, 0);
  EXPECT_EQ(early.messages[0].time, 0);
}

// The ids show which messages were written: msg_1 with prt_2, msg_3 with prt_4 to prt_7, nothing
// for the first tool message, then msg_8 and msg_10 for the two that hold a result without a call.
TEST(OpenCodeConversion, ToolCallsKeepTheirResultsOnTheAssistantMessage) {
  using B = ContentBlock;
  const auto out = convert({
      message(Role::User, {text("run it")}, 1000),
      message(Role::Assistant,
              {text("running"), B::ToolUse{"c1", "bash", js(R"({"command":"ls"})")},
               B::ToolUse{"c2", "read", js("[1]")}, B::ToolUse{"c3", "edit", std::nullopt}},
              2000),
      message(Role::Tool, {B::ToolResult{"c1", "a.txt\n", false}}, 3000),
      message(Role::Tool, {B::ToolResult{"c2", "no such file", true}, B::ToolResult{"zz", "orphan", std::nullopt}},
              4000),
      message(Role::Tool, {B::ToolResult{"zz", "lost", true}}, 5000),
  });
  // The first tool message is taken up whole and not written.
  ASSERT_EQ(out.messages.size(), 4u);
  // This tool message is written because its "zz" result matched no call; its "c2" result went to
  // the assistant message.
  EXPECT_EQ(out.messages[2].time, 4000);
  EXPECT_EQ(out.messages[2].object["role"], "user");
  std::vector<json::Value> data;
  for (const auto& p : out.parts) {
    // The messageID stays in this time, to show that the filled calls remain on msg_3.
    json::Value d = p.object;
    d.erase("id");
    d.erase("sessionID");
    data.push_back(d);
  }
  ASSERT_EQ(data.size(), 7u);
  EXPECT_EQ(data[2], js(R"({"callID":"c1","messageID":"msg_3","tool":"bash","type":"tool","state":{
      "status":"completed","input":{"command":"ls"},"output":"a.txt\n","title":"bash","metadata":{},
      "time":{"start":2001,"end":3000}}})"));
  // The input `[1]` is not an object and becomes `{}`. The end is the time of the message that
  // held the answer: 4000 here, 3000 for c1.
  EXPECT_EQ(data[3], js(R"({"callID":"c2","messageID":"msg_3","tool":"read","type":"tool","state":{
      "status":"error","input":{},"error":"no such file","time":{"start":2001,"end":4000}}})"));
  // A call whose result never came stays completed with no output.
  EXPECT_EQ(data[4]["state"]["output"], "");
  // With no result, the end equals the start, 2000 plus 1.
  EXPECT_EQ(data[4]["state"]["time"], js(R"({"start":2001,"end":2001})"));
  // Results with no call of their own keep a part on their message.
  EXPECT_EQ(data[5], js(R"({"callID":"zz","messageID":"msg_8","tool":"unknown","type":"tool","state":{
      "status":"completed","input":{},"output":"orphan","title":"Tool result","metadata":{},
      "time":{"start":4001,"end":4001}}})"));
  EXPECT_EQ(data[6], js(R"({"callID":"zz","messageID":"msg_10","tool":"unknown","type":"tool","state":{
      "status":"error","input":{},"error":"lost","time":{"start":5001,"end":5001}}})"));
  // Tool messages do not move the parent chain on, so the first user message is still the parent.
  EXPECT_EQ(out.messages[2].object["parentID"], "msg_1");
}

TEST(OpenCodeConversion, AResultAfterItsCallInTheSameMessageFillsThatCall) {
  // The form an OpenCode session reads back in: call, then output, in one message.
  using B = ContentBlock;
  // Both calls are answered further on in the same message, one well and one with an error, and c9
  // answers no call.
  const auto out = convert({
      message(Role::User, {text("run it")}, 1000),
      message(Role::Assistant,
              {text("running"), B::ToolUse{"c1", "bash", js(R"({"command":"ls"})")},
               B::ToolResult{"c1", "a.txt\n", false}, B::ToolUse{"c2", "read", js("{}")},
               B::ToolResult{"c2", "gone", true}, B::ToolResult{"c9", "before no call", std::nullopt}},
              2000),
  });
  ASSERT_EQ(out.messages.size(), 2u);
  std::vector<json::Value> data;
  for (const auto& p : out.parts) {
    json::Value d = p.object;
    d.erase("id");
    d.erase("sessionID");
    d.erase("messageID");
    data.push_back(d);
  }
  // The two texts, the two filled calls, and the result with no call in a part of its own.
  ASSERT_EQ(data.size(), 5u);
  // The end is 2001, not 2000: a result in the call's own message ends at the part's time, so the
  // span never runs backwards.
  EXPECT_EQ(data[2], js(R"({"callID":"c1","tool":"bash","type":"tool","state":{
      "status":"completed","input":{"command":"ls"},"output":"a.txt\n","title":"bash","metadata":{},
      "time":{"start":2001,"end":2001}}})"));
  EXPECT_EQ(data[3], js(R"({"callID":"c2","tool":"read","type":"tool","state":{
      "status":"error","input":{},"error":"gone","time":{"start":2001,"end":2001}}})"));
  // The filled results leave no part behind, so c9 comes straight after the two calls.
  EXPECT_EQ(data[4]["callID"], "c9");
  EXPECT_EQ(data[4]["tool"], "unknown");
}

// The data texts are written straight from the records: each must be the very text its
// own value gives when written compact, keys in byte order, for every block kind, every
// optional message key and each state of a call.
TEST(OpenCodeConversion, DataTextsAreTheirValuesWrittenCompact) {
  using B = ContentBlock;
  // The quote and the control character test the escaping, and the nested objects with unsorted
  // keys test that copied values are sorted inside too, not only at the top level.
  MessageMetadata rich = meta("anthropic", "claude-x",
                              R"({"agent":"a\"b","mode":"m","cost":0.25,"finish":[1,{"z":1,"a":2}],
                                  "error":{"b":1,"a":null},"summary":true,"system":"s\u0001","tools":{},
                                  "variant":-3,"other":1})");
  // The missing output count must still be written, as 0.
  rich.usage = TokenUsage{7, std::nullopt, 9};
  // Between them the messages cover a negative time, a call answered in its own message (c3),
  // calls answered by a later one (c1 and c2), a failed and a completed state, images and files
  // with and without content, and a call and a lone result in a user message.
  const std::vector<TrovaneMessage> messages = {
      message(Role::System, {text("sys \"q\"\n")}, -5, meta(std::nullopt, "gpt", R"({"error":1,"variant":2})")),
      message(Role::Assistant,
              {text("t"), B::Thinking{"th", "sig"}, B::ToolUse{"c1", "bash", js(R"({"y":1,"x":[2]})")},
               B::ToolUse{"c2", "read", js("[1]")}, B::ToolUse{"c3", "edit", std::nullopt},
               B::ToolResult{"c3", "same message", true}, B::Image{"image/png", "QUJD"}, B::Image{"image/gif", ""},
               B::File{"a\tb", "x"}, B::File{"c", std::nullopt}},
              2000, rich),
      message(Role::Tool, {B::ToolResult{"c1", "out\u00e9", std::nullopt}, B::ToolResult{"c2", "bad", true}},
              3000),
      message(Role::User, {B::ToolUse{"u1", "n", js(R"({"b":[],"a":{}})")}, B::ToolResult{"none", "", false}},
              4000, meta("opencode", std::nullopt, R"({"summary":null})")),
      message(Role::Assistant, {text("plain")}, 5000),
  };
  CountingIds ids;
  const ImportPlan plan = plan_rows(messages, std::ref(ids));
  ASSERT_EQ(plan.messages.size(), 4u);  // the tool message is taken up by the calls it answers
  std::string text;
  auto check = [&](std::string_view what) {
    auto value = json::parse(text);
    // A failed ASSERT leaves only this lambda, so the loops go on and the remaining rows are still
    // checked.
    ASSERT_TRUE(value) << what << ": " << text;
    // Parsing loses the order of keys and the spacing, and writing compact puts them back in
    // standard form. A key out of place, a stray space or a different escape in the direct text
    // therefore shows as a difference.
    EXPECT_EQ(text, json::to_compact(*value)) << what;
  };
  for (const PlannedMessage& m : plan.messages) {
    text.clear();
    // The quotes in the directory make sure that the path is escaped as well.
    append_message_data(text, plan, m, "/work/\"dir\"");
    check(m.id);
  }
  for (const PlannedPart& p : plan.parts) {
    // The append functions add to the text, so without this each check would see two rows run
    // together.
    text.clear();
    append_part_data(text, plan, p);
    check(p.id);
  }
}

}  // namespace
}  // namespace trovane::opencode
