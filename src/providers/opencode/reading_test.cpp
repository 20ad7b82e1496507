/*
 * Checks how stored records become a session, along both ways of reading the database, from
 * storage files, and in the converters called directly with small JSON texts. The tests of the
 * direct reader mostly write down no expected session: load_session_from_db followed by
 * data_to_session gives it, and read_session_from_db has to equal it. A change to a conversion
 * rule therefore has to reach both ways, while the tests with literal expectations fix what the
 * rule itself is. Each test that needs storage makes its own OpenCodeHome and fills it before
 * reading, so no test depends on rows left by another.
 */
#include "providers/opencode/reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "json/reader.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/test_support.hpp"

namespace trovane::opencode {
namespace {

using testing::Db;
using testing::OpenCodeHome;

// The first test asks for the session under this id, and expects it back both as the session's id
// and as the source session id in the meta data.
constexpr const char* kRealId = "ses_d655b3a63ffeTnwSHvIVt4j3PL";
// The nanoseconds are deliberately no whole number of milliseconds: a message without a time gets
// 123000000 from 123456789, which shows that the fallback is cut to milliseconds.
const DateTime kNow{1800000000, 123456789};

// For well-formed texts only, since the result is unwrapped without a check. Broken texts are put
// into database rows or files as plain strings instead.
json::Value js(std::string_view text) {
  return json::parse(text).value();
}

// Stored times count milliseconds since the epoch, so expectations can repeat the stored number:
// 1797890819485 is second 1797890819 plus 485 ms.
DateTime ms(std::int64_t millis) {
  return DateTime::from_unix_millis(millis);
}

TEST(OpenCodeReading, TheAgentsOwnSessionFromItsDatabase) {
  OpenCodeHome home;
  home.make_db(testing::agent_schema(), true);
  Result<TrovaneSession> read = read_session(kRealId);
  ASSERT_TRUE(read) << read.error().render();
  const TrovaneSession& s = *read;

  EXPECT_EQ(s.session.id, kRealId);
  EXPECT_EQ(s.session.title, "Fake title");
  EXPECT_EQ(s.session.project_dir, "/home/user/agents/proj");
  EXPECT_EQ(s.session.created_at, ms(1797890819485));
  EXPECT_EQ(s.session.last_active_at, ms(1797890822852));
  EXPECT_EQ(s.meta.version, "1.0");
  EXPECT_EQ(s.meta.converted_from, "opencode");
  EXPECT_EQ(s.meta.trovane_version, "0.1.4");
  EXPECT_EQ(s.meta.source_session_id, kRealId);
  EXPECT_EQ(s.meta.source_provider, "opencode");
  EXPECT_EQ(s.meta.converted_by, "trovane-cli");

  // This has to be an ASSERT: the lines below index messages 0 to 2 and would read past the end of
  // a shorter list.
  ASSERT_EQ(s.messages.size(), 3u);
  const TrovaneMessage& user = s.messages[0];
  EXPECT_EQ(user.id, "msg_29aa4c60300154e2B0DNPAgCWj");
  EXPECT_EQ(user.role, Role::User);
  EXPECT_EQ(user.timestamp, ms(1797890819587));
  EXPECT_EQ(user.content,
            (std::vector<ContentBlock>{ContentBlock::Text{"\"Say hello and run echo (real-47a63a)\""}}));
  // The metadata is optional and is dereferenced from here on, so the test stops if there is none.
  ASSERT_TRUE(user.metadata);
  // No top-level providerID or modelID: the nested model object gives them.
  EXPECT_EQ(user.metadata->source, (SourceMetadata{"fake", std::nullopt, "user"}));
  EXPECT_EQ(user.metadata->model, "fake-model");
  // No usage at all, which differs from a usage with empty fields: MessageFields expects the
  // latter for a "tokens" value of the wrong kind.
  EXPECT_EQ(user.metadata->usage, std::nullopt);
  EXPECT_EQ(user.metadata->extra, js(R"({"agent":"build"})"));
  EXPECT_EQ(user.parent_id, std::nullopt);

  const TrovaneMessage& call = s.messages[1];
  EXPECT_EQ(call.role, Role::Assistant);
  EXPECT_EQ(call.parent_id, "msg_29aa4c60300154e2B0DNPAgCWj");
  // step-start and step-finish carry no conversation content; the tool part gives its
  // call and then its output.
  EXPECT_EQ(
      call.content,
      (std::vector<ContentBlock>{
          ContentBlock::Text{"I will run a command."},
          ContentBlock::ToolUse{"call_1f039c56ee25", "bash",
                                js(R"({"command":"echo hello-from-tool","description":"Print a greeting"})")},
          ContentBlock::ToolResult{"call_1f039c56ee25", "hello-from-tool\n", false}}));
  EXPECT_EQ(call.metadata->source, (SourceMetadata{"fake", std::nullopt, "assistant"}));
  EXPECT_EQ(call.metadata->usage, (TokenUsage{11, 7, 18}));
  EXPECT_EQ(call.metadata->extra, js(R"({"agent":"build","cost":0.0,"finish":"tool-calls","mode":"build"})"));
  // The number's kind is checked apart from its value, because the cost is kept as a floating
  // number even when it is whole; MessageFields has a stored 2 come out as 2.0.
  EXPECT_TRUE(call.metadata->extra["cost"].is_number_float());

  EXPECT_EQ(s.messages[2].content,
            (std::vector<ContentBlock>{ContentBlock::Text{"Final answer from the fake model."}}));
}

// Each case gives one part and the block it must become, with nullopt for a part that adds nothing
// to the message. For a tool part this covers the result block alone; the call comes from
// part_call_block and has its own test below.
TEST(OpenCodeReading, PartKinds) {
  struct Case {
    const char* part;
    std::optional<ContentBlock> block;
  };
  using B = ContentBlock;
  // Some rules the cases fix: a value of the wrong kind counts as absent, so text 5 gives no block
  // and the 3 among the patch files is skipped. A tool's "error" text is used only when the status
  // is "error"; with "completed" it is ignored even if the output is empty. An image takes its
  // type from the data URL (image/jpeg) and not from "mime" (image/png), and an image URL without
  // base64 gives nothing. Without "mime" the same kind of URL stays a file, named "file" when no
  // name is stored.
  const Case cases[] = {
      {R"({"type":"text","text":"hi"})", B::Text{"hi"}},
      {R"({"type":"text","text":5})", std::nullopt},
      {R"({"type":"reasoning","text":"hmm","signature":"x"})", B::Thinking{"hmm", std::nullopt}},
      {R"({"type":"patch","hash":"abc","files":["a.c",3,"b.c"]})", B::Text{"[Patch: abc (files: a.c, b.c)]"}},
      {R"({"type":"patch"})", B::Text{"[Patch:  (files: )]"}},
      {R"({"type":"tool","callID":"c1","state":{"status":"error","output":"boom"}})",
       B::ToolResult{"c1", "boom", true}},
      // A failed call as the agent stores it: the text under "error", no output.
      {R"({"type":"tool","callID":"c2","tool":"bash","state":{"status":"error","input":{},"error":"exit 1","time":{"start":1,"end":2}}})",
       B::ToolResult{"c2", "exit 1", true}},
      {R"({"type":"tool","state":{"status":"completed","output":"","error":"ignored"}})",
       B::ToolResult{"", "", false}},
      {R"({"type":"tool"})", B::ToolResult{"", "", false}},
      {R"({"type":"file","mime":"image/png","url":"data:image/jpeg;base64,QUJD"})",
       B::Image{"image/jpeg", "QUJD"}},
      {R"({"type":"file","mime":"image/png","url":"data:image/png,QUJD"})", std::nullopt},
      {R"({"type":"file","url":"data:image/png;base64,QUJD"})", B::File{"file", "data:image/png;base64,QUJD"}},
      {R"({"type":"file","mime":"text/plain","filename":"a.txt","url":"hello"})", B::File{"a.txt", "hello"}},
      {R"({"type":"file","mime":"text/plain","filename":"a.txt"})", std::nullopt},
      {R"({"type":"step-start"})", std::nullopt},
      {R"({"text":"no type"})", std::nullopt},
      {R"("not an object")", std::nullopt},
  };
  // The part's text is printed on failure, since the line number is the same for every case.
  for (const Case& c : cases) EXPECT_EQ(part_to_block(js(c.part)), c.block) << c.part;
}

// A call needs the type "tool", a call id and a tool name other than "unknown". If one of them is
// lacking there is no call, though the part may still give its result through part_to_block.
TEST(OpenCodeReading, AToolPartThatNamesItsToolAndCallGivesTheCallFirst) {
  struct Case {
    const char* part;
    std::optional<ContentBlock> call;
  };
  using B = ContentBlock;
  const Case cases[] = {
      {R"({"type":"tool","callID":"c2","tool":"bash","state":{"status":"error","input":{"cmd":"x"},"error":"exit 1"}})",
       B::ToolUse{"c2", "bash", js(R"({"cmd":"x"})")}},
      // No input stored: the call has none (not a null one).
      {R"({"type":"tool","callID":"c3","tool":"read","state":{"status":"running"}})",
       B::ToolUse{"c3", "read", std::nullopt}},
      {R"({"type":"tool","callID":"c4","tool":"read"})", B::ToolUse{"c4", "read", std::nullopt}},
      {R"({"type":"tool","callID":"c5","state":{"output":"x"}})", std::nullopt},
      {R"({"type":"tool","tool":"bash","state":{"output":"x"}})", std::nullopt},
      {R"({"type":"text","text":"hi","callID":"c6","tool":"bash"})", std::nullopt},
      // A result stored without its call names no tool: there is no call to give back.
      {R"({"type":"tool","callID":"c7","tool":"unknown","state":{"status":"completed","output":"x"}})",
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(part_call_block(js(c.part)), c.call) << c.part;
}

TEST(OpenCodeReading, MessageFields) {
  const json::Value text_part = js(R"({"type":"text","text":"x"})");
  // An empty list is replaced by one text part, because a message without blocks is left out and
  // there would be no fields to check. The record's created time is 0 throughout, yet the messages
  // without a usable "time" get kNow: that field serves the ordering, and the timestamp comes from
  // the message's JSON.
  auto convert = [&](std::string_view message, std::vector<json::Value> parts = {}) {
    if (parts.empty()) parts.push_back(text_part);
    return record_to_message({js(message), 0, parts}, kNow);
  };
  // These two are left out for their role, as the lambda gives them a text part. The assistant
  // message after them is left out for the other reason: its single part yields no block.
  EXPECT_EQ(convert(R"({"role":"system"})"), std::nullopt);
  EXPECT_EQ(convert(R"({"role":"tool"})"), std::nullopt);
  EXPECT_EQ(convert(R"({"role":"assistant"})", {js(R"({"type":"step-start"})")}), std::nullopt);

  // A tool part of a user message is a result alone, whatever tool it names.
  const json::Value tool_part = js(R"({"type":"tool","callID":"c1","tool":"bash","state":{"status":"completed",
                                       "input":{"cmd":"ls"},"output":"a"}})");
  EXPECT_EQ(convert(R"({"role":"user"})", {tool_part})->content,
            (std::vector<ContentBlock>{ContentBlock::ToolResult{"c1", "a", false}}));
  // The same part on an assistant message gives two blocks, the call before its result.
  EXPECT_EQ(convert(R"({"role":"assistant"})", {tool_part})->content,
            (std::vector<ContentBlock>{ContentBlock::ToolUse{"c1", "bash", js(R"({"cmd":"ls"})")},
                                       ContentBlock::ToolResult{"c1", "a", false}}));

  // An empty object is still a message: the role falls back to user, the id to an empty string and
  // the provider to "opencode".
  auto bare = convert(R"({})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->role, Role::User);
  EXPECT_EQ(bare->id, "");
  EXPECT_EQ(bare->metadata->source, (SourceMetadata{"opencode", std::nullopt, "user"}));
  EXPECT_EQ(bare->metadata->model, std::nullopt);
  EXPECT_EQ(bare->metadata->extra, json::Value::object());
  // No time: now, in whole milliseconds.
  EXPECT_EQ(bare->timestamp, (DateTime{1800000000, 123000000}));

  // The nested model object helps only when the top-level key is absent. Here both keys are
  // present but unusable, so the model stays empty instead of becoming "m", and the provider
  // becomes the default "opencode" instead of "p".
  auto nested =
      convert(R"({"role":"user","modelID":null,"providerID":7,"model":{"modelID":"m","providerID":"p"}})");
  EXPECT_EQ(nested->metadata->model, std::nullopt);
  EXPECT_EQ(nested->metadata->source->provider, "opencode");

  // Counts are unsigned 64-bit numbers, each judged alone: -1 is dropped while the input of 5
  // stays, and 18446744073709551615, the largest value, is kept exactly.
  auto tokens = convert(R"({"tokens":{"input":5,"output":-1,"total":18446744073709551615}})");
  EXPECT_EQ(tokens->metadata->usage, (TokenUsage{5, std::nullopt, UINT64_MAX}));
  EXPECT_EQ(convert(R"({"tokens":"many"})")->metadata->usage, TokenUsage{});

  // Keys of the wrong kind are left out of extra one by one: finish is a number and mode is null,
  // so agent and cost remain. A negative time is valid and means 1 ms before the epoch.
  auto extra = convert(R"({"cost":2,"finish":3,"agent":"plan","mode":null,"time":{"created":-1}})");
  EXPECT_EQ(extra->metadata->extra, js(R"({"agent":"plan","cost":2.0})"));
  EXPECT_EQ(extra->timestamp, ms(-1));
  // A time has to be an integer that a DateTime can hold. 1e3 is written as a floating number and
  // the largest 64-bit integer is out of range, so both give way to now.
  EXPECT_EQ(convert(R"({"time":{"created":1e3}})")->timestamp, (DateTime{1800000000, 123000000}));
  EXPECT_EQ(convert(R"({"time":{"created":9223372036854775807}})")->timestamp, (DateTime{1800000000, 123000000}));
}

// Uses a schema that accepts values of the wrong kind, to separate the rows that are passed over
// from those that make the whole read fail.
TEST(OpenCodeReading, DatabaseOrderAndRowsThatCannotBeRead) {
  OpenCodeHome home;
  home.make_db(testing::kLooseSchema);
  Db db(home.db_path());
  // The rows go in out of time order, with a tie at 20 between m2a and m2b. The "spoofed" id
  // inside m1's data must lose to the id of its row. The session row holds a text where a summary
  // number belongs, and the last message belongs to another session.
  db.exec(R"(INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated,
                 parent_id, share_url, summary_additions, time_compacting)
             VALUES ('s', 'p', 'slug', '/d', 't', 'v', 1, 2, NULL, NULL, 'text', 5);
             INSERT INTO message VALUES ('m3', 's', 30, 30, '{"role":"user"}');
             INSERT INTO message VALUES ('m1', 's', 10, 10, '{"role":"user","id":"spoofed"}');
             INSERT INTO message VALUES ('m2a', 's', 20, 20, '{"role":"user"}');
             INSERT INTO message VALUES ('m2b', 's', 20, 20, '{"role":"user"}');
             INSERT INTO message VALUES ('bad', 's', 15, 15, 'not json');
             INSERT INTO message VALUES ('null', 's', 16, NULL, '{"role":"user"}');
             INSERT INTO message VALUES ('other', 'x', 1, 1, '{"role":"user"}');)");
  // Every message gets one part whose text is the message's own id, so the texts gathered below
  // show which message each part was joined to.
  for (const char* m : {"m3", "m1", "m2a", "m2b", "bad", "null", "other"}) {
    db.exec(std::string("INSERT INTO part VALUES ('p_") + m + "', '" + m + "', '" +
            (std::string(m) == "other" ? "x" : "s") + R"(', 1, 1, '{"type":"text","text":")" + m + R"("}'))");
  }
  db.exec(R"(INSERT INTO part VALUES ('p_x', 'm1', 's', 1, 1, '{"type":"text","text":"second"}'))");
  // A part whose created time is a text is skipped without an error.
  db.exec(R"(INSERT INTO part VALUES ('p_y', 'm1', 's', 'late', 1, '{"type":"text","text":"skipped"}'))");

  // The raw values are checked before the conversion: columns that are null or of the wrong kind
  // leave no key behind, so parentID and the summary are absent instead of null, and the separate
  // time columns are gathered under "time".
  Result<OpenCodeSessionData> data = load_session_from_db("s");
  ASSERT_TRUE(data) << data.error().render();
  EXPECT_EQ(data->session,
            js(R"({"id":"s","projectID":"p","slug":"slug","directory":"/d","title":"t","version":"v",
                                  "time":{"created":1,"updated":2,"compacting":5}})"));
  Result<TrovaneSession> read = read_session("s");
  ASSERT_TRUE(read);
  std::vector<std::string> order;
  for (const auto& m : read->messages) {
    std::string texts;
    // The dereference relies on all stored parts being text parts.
    for (const auto& b : m.content) texts += b.as<ContentBlock::Text>()->text + ",";
    order.push_back(m.id + ":" + texts);
  }
  // The tie at 20 keeps the order of insertion. The row "null" is skipped for its missing update
  // time. The row "bad" counts as a message without an id, so the part stored under "bad" does not
  // join it, and without blocks it is left out.
  EXPECT_EQ(order, (std::vector<std::string>{"m1:m1,second,", "m2a:m2a,", "m2b:m2b,", "m3:m3,"}));

  // The session row is stricter than the message and part rows: a null title fails the read with
  // an error naming the column.
  db.exec("UPDATE session SET title = NULL");
  Result<TrovaneSession> untitled = read_session("s");
  ASSERT_FALSE(untitled);
  EXPECT_EQ(untitled.error().message(), "Invalid column type Null at index: 5, name: title");
  EXPECT_EQ(read_session("missing").error().message(), "Query returned no rows");
}

// No make_db here, so the reading falls back to the storage folders: one file per session,
// messages in a folder named after the session, parts in a folder named after the message. Files
// such as notes.txt are passed over.
TEST(OpenCodeReading, StorageFilesWhenThereIsNoDatabase) {
  OpenCodeHome home;
  home.write("storage/session/p/s1.json",
             R"({"id":"s1","title":"Files","directory":"/d","time":{"created":5,"updated":6}})");
  home.write("storage/message/s1/m_b.json", R"({"id":"m_b","role":"assistant","time":{"created":20}})");
  home.write("storage/message/s1/m_a.json", R"({"id":"m_a","role":"user"})");
  home.write("storage/message/s1/notes.txt", "not a message");
  home.write("storage/part/m_a/p1.json", R"({"id":"p1","type":"text","text":"question"})");
  home.write("storage/part/m_b/p2.json", R"({"id":"p2","type":"text","text":"answer"})");
  // Another session's broken part file does not stop this read.
  home.write("storage/part/m_other/p3.json", "{broken");
  // The session file has no "id", so the requested id, which is also the file's name, stands in
  // for it.
  home.write("storage/session/p/s2.json", R"({"title":"no id"})");
  home.write("storage/message/s2/m_c.json", R"({"id":"../m_a","role":"user"})");

  Result<TrovaneSession> read = read_session("s1");
  ASSERT_TRUE(read) << read.error().render();
  EXPECT_EQ(read->session.title, "Files");
  EXPECT_EQ(read->session.created_at, ms(5));
  ASSERT_EQ(read->messages.size(), 2u);
  // Without a time the message sorts as 0, first.
  EXPECT_EQ(read->messages[0].content, (std::vector<ContentBlock>{ContentBlock::Text{"question"}}));
  EXPECT_EQ(read->messages[1].content, (std::vector<ContentBlock>{ContentBlock::Text{"answer"}}));
  // Looking for the database must not create an empty one, since its presence would turn later
  // reads away from the files.
  EXPECT_FALSE(fs::exists(home.db_path()));

  // A message id that is no plain name is not followed into another folder.
  Result<TrovaneSession> s2 = read_session("s2");
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->session.id, "s2");
  // The message itself was read, but it has no parts and so is left out.
  EXPECT_TRUE(s2->messages.empty());

  // A broken part file of one of the session's own messages fails the whole read, whereas a
  // database row with broken JSON only counts as null.
  home.write("storage/part/m_b/p4.json", "{broken");
  EXPECT_FALSE(read_session("s1"));
  EXPECT_EQ(read_session("nope").error().message(), "Session not found in filesystem");
}

// The session exists only as a file, and a database is present. Falling back to the file would
// bring back a session that the agent has deleted, so the read has to fail.
TEST(OpenCodeReading, WithADatabaseTheFilesAreNotRead) {
  OpenCodeHome home;
  home.make_db(testing::agent_schema(), true);
  home.write("storage/session/p/ses_gone.json", R"({"id":"ses_gone","title":"deleted by the agent"})");
  EXPECT_FALSE(read_session("ses_gone"));
}

// The rows read straight into the session must give exactly what their parsed values
// give: every kind of part and message key, repeated keys, wrong kinds, and data texts
// that are no JSON (a fault anywhere makes the whole text count as null).
TEST(OpenCodeReading, RowsReadStraightGiveWhatTheirValuesGive) {
  // Nesting of 130 levels, stored below under a key that the conversion does not use: both readers
  // must treat the depth alike even in a value they skip.
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  // Several faults sit in the unused key "skip": a byte that is not UTF-8, a lone surrogate, the
  // deep nesting. A reader that jumps over unused values without checking them would keep those
  // messages and differ from the parsed way. The numbers stand at the limits: 18446744073709551616
  // is one above the largest unsigned 64-bit value, 9223372036854775808 one above the largest
  // signed one.
  const std::vector<std::string> messages = {
      R"({"role":"assistant","id":"spoofed","time":{"created":5,"x":[1]},"parentID":"p","providerID":"x",
          "modelID":"m","tokens":{"input":1,"output":2,"total":3,"cache":{"read":0}},"cost":1,"finish":"stop",
          "agent":"a","mode":"b","path":{"cwd":"/"},"summary":{"diffs":[]}})",
      R"({"role":"system","role":"assistant","time":{"created":1},"time":{"created":"x"}})",
      R"({"model":{"providerID":"p","modelID":"m"},"model":{"modelID":"n"},"role":"user"})",
      R"({"providerID":null,"model":{"providerID":"p","modelID":5},"modelID":"top"})",
      R"({"model":"flat","tokens":5,"cost":"1","finish":1,"agent":null,"mode":["m"]})",
      R"({"tokens":{"input":-1,"output":1.5,"total":18446744073709551615},"cost":-2.5e-3})",
      R"({"tokens":{"input":1},"tokens":{"output":2},"cost":18446744073709551616})",
      R"({"time":{"created":3},"time":{"updated":4},"role":"assistant"})",
      R"({"time":{"created":9223372036854775808}})",
      R"({"time":{"created":-5},"parentID":7})",
      R"({"time":{"created":1.0},"role":"tool"})",
      R"({"time":5,"time":{"created":-9223372036854775808}})",
      R"( { "r\u006fle" : "assistant" , "id" : 5 } )",
      R"({"role":"user","skip":")"
      "\xff"
      R"("})",
      R"({"role":"user","skip":"\ud800"})",
      R"({"role":"user","skip":)" + deep + "}",
      R"({"role":"user","cost":1e400})",
      R"({"role":"user"} x)",
      R"({"role":"user",})",
      R"({"role":"user")",
      "not json",
      "[1]",
      R"("text")",
      "",
  };
  // Key order matters to a reader that goes through the text once: one case has "state" before
  // "type" and then a second "state", so what the first one gave must not leak into the result.
  // Others put a fault after a complete text part, where the block already gathered has to be
  // given up.
  const std::vector<std::string> parts = {
      R"({"type":"text","text":"a"})",
      R"({"type":"reasoning","text":"r","text":"r2"})",
      R"({"type":"text","text":5})",
      R"({"type":"patch","hash":"h","files":["a",1,"b",null,"c"]})",
      R"({"type":"patch","files":"x","hash":3})",
      R"({"type":"patch","files":["a"],"files":["b"]})",
      R"({"type":"tool","callID":"c","tool":"bash","state":{"status":"error","output":"o","error":"e",
          "input":{"b":[1,{"x":null}],"a":"\u00e9"},"time":{"start":1}}})",
      R"({"type":"tool","state":{"error":"e"}})",
      R"({"type":"tool","callID":"c","tool":"t","state":5})",
      R"({"type":"tool","callID":"c","tool":"t","state":{"input":null}})",
      R"({"state":{"output":"x","input":[]},"type":"tool","callID":"c","tool":"t","state":{"status":"completed"}})",
      R"({"type":"tool","callID":"c","tool":7,"state":{"output":"only the result"}})",
      R"({"type":"tool","callID":"c","tool":"t","state":{"input":1e999}})",
      R"({"type":"file","mime":"image/png","url":"data:image/gif;base64,QUJD"})",
      R"({"type":"file","mime":"image/png","url":"data:x"})",
      R"({"type":"file","url":"data:image/png;base64,AA","filename":"f"})",
      R"({"type":"file","mime":"text/plain","url":"u","filename":["f"]})",
      R"({"type":"file"})",
      R"({"type":"step-start"})",
      R"({"type":"text","text":"\ud83d\ude00 ok"})",
      R"({"type":"text","text":"a"}})",
      R"({"type":"text","text":"a","x":[1,2,]})",
      R"({"type":"text","text":"tab	in text"})",
      "not json",
  };

  OpenCodeHome home;
  home.make_db(testing::kLooseSchema);
  Db db(home.db_path());
  db.exec(
      "INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated) "
      "VALUES ('s', 'p', 'slug', '/d', 't', 'v', 1, 2)");
  // Writes the bytes in hex so that quotes, control characters and invalid UTF-8 reach the column
  // unchanged: "[1]" becomes CAST(X'5B315D' AS TEXT). The cast is needed because a bare X''
  // literal would be stored as a blob.
  auto quote = [](const std::string& text) {
    std::string out = "CAST(X'";
    // Unsigned, so that a byte such as 0xFF formats as two hex digits and not as a negative
    // number.
    for (const unsigned char c : text) out += fmt::format("{:02X}", c);
    return out + "' AS TEXT)";
  };
  // The times run from 100 down to 94 and start over, which gives both reversed order and ties.
  // Message 3 is stored under the id "m2" with time 97, so it sorts before message 2 with time 98.
  // Its own text part below still names "m3", which no message has, and is dropped.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string id = "m" + std::to_string(i);
    // Out of time order, with one repeated id; a message that is no object has no id.
    db.exec(fmt::format("INSERT INTO message VALUES ('{}', 's', {}, 1, {})", i == 3 ? "m2" : id, 100 - i % 7,
                        quote(messages[i])));
    db.exec(fmt::format(
        "INSERT INTO part VALUES ('t{}', '{}', 's', 1, 1, '{{\"type\":\"text\",\"text\":\"{}\"}}')", i, id, id));
  }
  // Each part is stored under three owners: m0 is an assistant message, where a tool part gives
  // call and result; "m2" is the repeated id of two user messages, where it gives the result
  // alone; the empty id reaches the messages whose data is no object.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (const char* owner : {"m0", "m2", ""}) {
      db.exec(fmt::format("INSERT INTO part VALUES ('p{}', '{}', 's', 1, 1, {})", i, owner, quote(parts[i])));
    }
  }
  db.exec(R"(INSERT INTO part VALUES ('lost', 'nobody', 's', 1, 1, '{"type":"text","text":"lost"}'))");

  Result<OpenCodeSessionData> values = load_session_from_db("s");
  ASSERT_TRUE(values) << values.error().render();
  const TrovaneSession expected = data_to_session(std::move(*values), "s", kNow);
  Result<TrovaneSession> straight = read_session_from_db("s", kNow);
  ASSERT_TRUE(straight) << straight.error().render();
  // Equal sizes are required before the loop indexes both lists. Comparing message by message
  // first names the one that differs, which the comparison of whole sessions after it would bury.
  ASSERT_EQ(straight->messages.size(), expected.messages.size());
  for (std::size_t i = 0; i < expected.messages.size(); ++i) {
    EXPECT_EQ(straight->messages[i], expected.messages[i]) << i << " " << expected.messages[i].id;
  }
  EXPECT_EQ(*straight, expected);
  // The cases must reach both sides of each rule: messages left out, kept, and the
  // parts of the message that is no object.
  EXPECT_GT(expected.messages.size(), 8u);
  EXPECT_LT(expected.messages.size(), messages.size());
  EXPECT_TRUE(std::any_of(expected.messages.begin(), expected.messages.end(),
                          [](const TrovaneMessage& m) { return m.id.empty() && m.content.size() > 10; }));
}

// Rows of more than one batch are read on other threads; what they give is taken in row
// order, so a session of many megabytes reads as its values do, part order included.
TEST(OpenCodeReading, RowsOfManyBatchesKeepTheirOrder) {
  OpenCodeHome home;
  home.make_db(testing::kLooseSchema);
  Db db(home.db_path());
  db.exec(
      "INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated) "
      "VALUES ('s', 'p', 'slug', '/d', 't', 'v', 1, 2)");
  // Padding every row brings the messages to about 1.4 million bytes and the parts to about 4.2
  // million.
  const std::string pad(700, 'x');
  // One transaction around all 8000 inserts; otherwise SQLite would commit each of them
  // separately, which is far slower.
  db.exec("BEGIN");
  for (int i = 0; i < 2000; ++i) {
    // Times out of row order; every 50th message has no JSON, and its parts go under "".
    const std::string data =
        i % 50 == 7 ? "{broken" : fmt::format(R"({{"role":"{}","pad":"{}"}})", i % 2 ? "assistant" : "user", pad);
    // 2003 is prime and greater than every i, so all times differ and the order has no ties:
    // message 1 gets 1910 and message 2 gets 1817.
    db.exec(fmt::format("INSERT INTO message VALUES ('m{}', 's', {}, 1, '{}')", i, (i * 7919) % 2003, data));
  }
  // 37 shares no factor with 2000, so each message is named once in every 2000 steps and its three
  // parts lie far apart. The 20 values of k divisible by 301 go to the empty id instead; as
  // neither 2000 nor 4000 is a multiple of 301, a message loses at most one of its three parts
  // this way.
  for (int k = 0; k < 6000; ++k) {
    const int i = (k * 37) % 2000;
    const std::string owner = k % 301 == 0 ? "" : "m" + std::to_string(i);
    db.exec(fmt::format(R"(INSERT INTO part VALUES ('p{}', '{}', 's', 1, 1, '{{"type":"text","text":"{} {}"}}'))",
                        k, owner, k, pad));
  }
  db.exec("COMMIT");

  Result<OpenCodeSessionData> values = load_session_from_db("s");
  ASSERT_TRUE(values) << values.error().render();
  const TrovaneSession expected = data_to_session(std::move(*values), "s", kNow);
  Result<TrovaneSession> straight = read_session_from_db("s", kNow);
  ASSERT_TRUE(straight) << straight.error().render();
  EXPECT_EQ(straight->messages.size(), expected.messages.size());
  // Compared as a bool, so that a failure does not print two sessions of several megabytes.
  EXPECT_TRUE(*straight == expected);
  // Guards against an agreement that means little, such as both ways dropping most of the
  // messages.
  EXPECT_GT(expected.messages.size(), 1900u);
}

// With helper threads to spare the parts are read on a connection of their own while the
// messages are read, in runs of rows that name one message, and joined to the messages
// afterwards; with fewer they are read after the messages on the same connection. Either
// way the session is the one its values give: a message's parts in row order across runs
// that other messages' parts interrupt, each message of a repeated id with all of them,
// parts of no message and of a message left out dropped, and the parts under the empty
// id going to the message whose data is no JSON.
TEST(OpenCodeReading, PartsReadBesideTheMessagesJoinAsTheirValuesDo) {
  OpenCodeHome home;
  home.make_db(testing::kLooseSchema);
  Db db(home.db_path());
  db.exec(
      "INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated) "
      "VALUES ('s', 'p', 'slug', '/d', 't', 'v', 1, 2)");
  // By time the order is sys, b, dup, a, dup, broken, empty, unlike the order of insertion. The
  // two rows named "dup" differ in role, so the same parts must convert differently for each.
  db.exec(R"(INSERT INTO message VALUES ('a', 's', 30, 1, '{"role":"assistant"}');
             INSERT INTO message VALUES ('b', 's', 10, 1, '{"role":"user"}');
             INSERT INTO message VALUES ('dup', 's', 20, 1, '{"role":"user"}');
             INSERT INTO message VALUES ('dup', 's', 40, 1, '{"role":"assistant"}');
             INSERT INTO message VALUES ('sys', 's', 5, 1, '{"role":"system"}');
             INSERT INTO message VALUES ('broken', 's', 50, 1, 'not json');
             INSERT INTO message VALUES ('empty', 's', 60, 1, '{"role":"user"}');)");
  // The parts of "a" come in three runs: rows 0 and 1, row 3 and row 10. The ones for "b" and
  // "dup" are interrupted as well, so joining run by run has to append and not replace.
  const std::vector<std::pair<const char*, const char*>> parts = {
      {"a", R"({"type":"text","text":"a1"})"},
      {"a", R"({"type":"tool","callID":"c1","tool":"bash","state":{"output":"o1","input":{"x":1}}})"},
      {"b", R"({"type":"text","text":"b1"})"},
      {"a", R"({"type":"text","text":"a2"})"},
      {"dup", R"({"type":"tool","callID":"c2","tool":"bash","state":{"output":"o2"}})"},
      {"nobody", R"({"type":"text","text":"lost"})"},
      {"sys", R"({"type":"text","text":"system text"})"},
      {"b", R"({"type":"text","text":"b2"})"},
      {"", R"({"type":"text","text":"of the broken one"})"},
      {"dup", R"({"type":"text","text":"dup2"})"},
      {"a", R"({"type":"step-start"})"},
      {"empty", R"({"type":"step-finish"})"},
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    db.exec(
        fmt::format("INSERT INTO part VALUES ('p{}', '{}', 's', 1, 1, '{}')", i, parts[i].first, parts[i].second));
  }

  Result<OpenCodeSessionData> values = load_session_from_db("s");
  ASSERT_TRUE(values) << values.error().render();
  const TrovaneSession expected = data_to_session(std::move(*values), "s", kNow);
  // Fixes the id and number of blocks of each expected message by hand, so the comparison below
  // does not rest on the two ways merely agreeing.
  std::vector<std::string> shape;
  for (const TrovaneMessage& m : expected.messages) shape.push_back(m.id + ":" + std::to_string(m.content.size()));
  // b, dup (user: the result only), a (text, call, result, text), dup (call, result,
  // text), the broken one; sys and empty are left out.
  EXPECT_EQ(shape, (std::vector<std::string>{"b:2", "dup:2", "a:4", "dup:3", ":1"}));
  // The counts lie on both sides of three, where the parts move to a connection of their own.
  for (const std::size_t helpers : {0, 1, 2, 3, 4, 8}) {
    Result<TrovaneSession> straight = read_session_from_db("s", kNow, helpers);
    ASSERT_TRUE(straight) << helpers << ": " << straight.error().render();
    EXPECT_EQ(*straight, expected) << helpers;
  }
}

// The errors come in the order of the statements, whichever thread stepped them: the
// session row, then the messages, then the parts.
TEST(OpenCodeReading, ErrorsComeInTheOrderOfTheStatements) {
  // The columns have no declared types. The session table is complete, so a case can fail only for
  // a table it leaves out or for the absent row.
  const std::string session =
      "CREATE TABLE session (id, project_id, parent_id, slug, directory, title, version, "
      "share_url, summary_additions, summary_deletions, summary_files, summary_diffs, revert, "
      "permission, time_created, time_updated, time_compacting, time_archived, workspace_id);";
  const std::string message = "CREATE TABLE message (id, session_id, time_created, time_updated, data);";
  const std::string part = "CREATE TABLE part (id, message_id, session_id, time_created, time_updated, data);";
  struct Case {
    std::string schema;
    bool session_row;
    const char* error;
  };
  // Where several things are wrong, the earliest statement decides: with just an empty session
  // table the absent row is reported, not the absent message table. With session and part tables
  // present the parts can be read without trouble beside the messages, and the error about the
  // message table must still come out.
  const std::vector<Case> cases = {
      {message + part, false, "no such table: session"},
      {session + message + part, false, "Query returned no rows"},
      {session, false, "Query returned no rows"},
      {session, true, "no such table: message"},
      {session + part, true, "no such table: message"},
      {session + message, true, "no such table: part"},
  };
  for (const Case& c : cases) {
    // Zero helpers reads everything on one connection; four lets the parts be read on their own
    // thread, where their error could turn up first.
    for (const std::size_t helpers : {0, 4}) {
      OpenCodeHome home;
      home.make_db(c.schema);
      Db db(home.db_path());
      // The row can be inserted only if the schema has a session table, so a case may set
      // session_row only together with it.
      if (c.session_row) {
        db.exec(
            "INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated) "
            "VALUES ('s', 'p', 'slug', '/d', 't', 'v', 1, 2)");
      }
      Result<TrovaneSession> read = read_session_from_db("s", kNow, helpers);
      ASSERT_FALSE(read) << c.schema << " " << helpers;
      EXPECT_EQ(read.error().message(), c.error) << c.schema << " " << helpers;
    }
  }
}

}  // namespace
}  // namespace trovane::opencode
