// One session that touches every field of the interchange records, for the golden
// files and the round trips of the interchange file tests.
#pragma once

#include "model/session.hpp"
#include "platform/datetime.hpp"

namespace trovane::testing {

inline DateTime at(const char* text) {
  return *parse_datetime(text);
}

inline TrovaneSession sample_session() {
  TrovaneSession s;
  s.meta = TrovaneMeta{"1.0",          "claude",     at("2024-05-06T07:08:09.123456Z"), "0.1.4", "own-id",
                       "own-provider", "trovane-cli"};
  s.session = SessionInfo{"sess-1",
                          "Fix the parser",
                          "/home/u/proj",
                          at("2024-05-06T07:00:00Z"),
                          at("2024-05-06T07:08:00.5Z"),
                          std::vector<std::string>{"a", "b"}};

  TrovaneMessage m1;
  m1.id = "m1";
  m1.role = Role::User;
  m1.content = {ContentBlock::Text{"hello \"world\"\nnext"}};
  m1.timestamp = at("2024-05-06T07:00:00.120Z");
  s.messages.push_back(m1);

  TrovaneMessage m2;
  m2.id = "m2";
  m2.role = Role::Assistant;
  m2.content = {ContentBlock::Thinking{"hmm", "sig"}, ContentBlock::Text{"ok"},
                ContentBlock::ToolUse{"t1", "Read", json::Value::parse(R"({"path":"/a","limit":10})")}};
  m2.timestamp = at("2024-05-06T07:00:01Z");
  MessageMetadata meta2;
  meta2.source = SourceMetadata{"claude", "uuid-2", std::nullopt};
  meta2.model = "claude-x";
  meta2.usage = TokenUsage{10, 20, std::nullopt};
  meta2.extra = json::Value::parse(R"({"zeta":1,"alpha":[true,null]})");
  m2.metadata = meta2;
  m2.parent_id = "m1";
  m2.turn_index = 1;
  s.messages.push_back(m2);

  TrovaneMessage m3;
  m3.id = "m3";
  m3.role = Role::Tool;
  m3.content = {ContentBlock::ToolResult{"t1", "file text", false}};
  m3.timestamp = at("2024-05-06T07:00:02.000000001Z");
  MessageMetadata meta3;
  meta3.extra = json::Value::object();
  m3.metadata = meta3;
  m3.parent_id = "m2";
  m3.turn_index = 1;
  s.messages.push_back(m3);

  TrovaneMessage m4;
  m4.id = "m4";
  m4.role = Role::User;
  m4.content = {ContentBlock::Image{"image/png", "iVBOR"}, ContentBlock::File{"/a", "x"}};
  m4.timestamp = at("2024-05-06T07:00:03Z");
  m4.parent_id = "m3";
  m4.turn_index = 2;
  s.messages.push_back(m4);

  TrovaneMessage m5;
  m5.id = "m5";
  m5.role = Role::System;
  m5.content = {ContentBlock::Text{"Grüße ✓"}};
  m5.timestamp = at("2024-05-06T07:00:04Z");
  m5.turn_index = 4294967295u;
  s.messages.push_back(m5);
  return s;
}

}  // namespace trovane::testing
