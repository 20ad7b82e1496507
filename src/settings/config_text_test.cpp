// The settings file's text: the exact written layout and the strict reading rules.
#include <gtest/gtest.h>

#include <string>

#include "settings/config.hpp"

namespace trovane::settings {
namespace {

TEST(ConfigText, DefaultsAreTheNineLinesWithoutFinalNewline) {
  // The closing brace is the last byte. A newline added by the writer would fail this test and the
  // byte check of the saved file.
  EXPECT_EQ(write_config_text(TrovaneConfig{}),
            "{\n"
            "  \"workspaces\": [],\n"
            "  \"selected_workspace\": null,\n"
            "  \"web\": {\n"
            "    \"sessions_per_provider\": 12,\n"
            "    \"language\": \"zh\",\n"
            "    \"show_opencode_subagents\": true\n"
            "  }\n"
            "}");
}

TEST(ConfigText, WorkspacesLayoutEscapesBackslashesAndKeepsUtf8) {
  TrovaneConfig config;
  // A backslash must come out doubled, the two bytes of é must pass through unescaped, and a time
  // below zero must keep its sign.
  config.workspaces = {{"C:\\a\\é", 5}, {"/b", -3}};
  // The selection is set by hand; the writer doesn't check that it matches an entry.
  config.selected_workspace = "/b";
  // All three fields differ from their defaults, so a field the writer skipped or the reader
  // ignored would break the round trip below.
  config.web = {200, Language::en, false};
  EXPECT_EQ(write_config_text(config),
            "{\n"
            "  \"workspaces\": [\n"
            "    {\n"
            "      \"path\": \"C:\\\\a\\\\é\",\n"
            "      \"last_viewed_at\": 5\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"/b\",\n"
            "      \"last_viewed_at\": -3\n"
            "    }\n"
            "  ],\n"
            "  \"selected_workspace\": \"/b\",\n"
            "  \"web\": {\n"
            "    \"sessions_per_provider\": 200,\n"
            "    \"language\": \"en\",\n"
            "    \"show_opencode_subagents\": false\n"
            "  }\n"
            "}");
  // Reads the text back and compares whole records, so the writer and the strict reader can't
  // drift apart unnoticed.
  auto back = read_config_text(write_config_text(config));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, config);
}

TEST(ConfigText, AcceptedForms) {
  struct Case {
    const char* text;
    TrovaneConfig expected;
  };
  TrovaneConfig en;
  en.web.language = Language::en;
  // One expected record for two spellings: arrays all the way down, and objects with only web as
  // an array.
  TrovaneConfig arrays;
  arrays.workspaces = {{"/p", 7}};
  arrays.selected_workspace = "/p";
  arrays.web = {3, Language::zh, true};
  TrovaneConfig short_web;
  short_web.web.sessions_per_provider = 999;  // read unchanged, never clamped
  // Covers surrounding whitespace, unknown keys with nested values, the object form of a language,
  // and arrays that stop early. "[]" and "{}" both mean all defaults, since no top-level field is
  // required.
  const Case cases[] = {
      {"{}", TrovaneConfig{}},
      {" \t\r\n{} \n", TrovaneConfig{}},
      {"{\"web\":{\"language\":\"en\"}}", en},
      {"{\"extra\":[1,{\"x\":2}],\"web\":{\"language\":{\"en\":null},\"other\":1}}", en},
      {"[[[\"/p\",7]],\"/p\",[3,\"zh\"]]", arrays},
      {"{\"workspaces\":[{\"path\":\"/p\",\"last_viewed_at\":7,\"x\":0}],\"selected_workspace\":\"/p\","
       "\"web\":[3]}",
       arrays},
      {"[]", TrovaneConfig{}},
      {"{\"selected_workspace\":null,\"web\":[999]}", short_web},
  };
  for (const Case& c : cases) {
    // The text is printed with a failure, because the loop gives every case the same source line.
    auto read = read_config_text(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().text();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(ConfigText, RejectedForms) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The column tells when an error is noticed. In the repeated web case the second key ends at
  // column 15 and the report says 16, its colon. In [[],null,{},1] the three fields are used up,
  // so the 1 at column 13 is trailing. An entry, whose fields are both required, fails with one
  // element as well as with three.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"web\":{\"language\":\"EN\"}}", "unknown variant `EN`, expected `zh` or `en` at line 1 column 23"},
      {"{\"web\":{},\"web\":{}}", "duplicate field `web` at line 1 column 16"},
      {"{\"workspaces\":[{\"path\":\"/p\"}]}", "missing field `last_viewed_at` at line 1 column 28"},
      {"{\"workspaces\":[[\"/p\",1,2]]}", "trailing characters at line 1 column 24"},
      {"{\"workspaces\":[[\"/p\"]]}",
       "invalid length 1, expected struct WorkspaceEntry with 2 elements at line 1 column 21"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"web\":{\"sessions_per_provider\":12.0}}",
       "invalid type: floating point `12.0`, expected u64 at line 1 column 36"},
      {"{\"web\":{\"sessions_per_provider\":-1}}",
       "invalid value: integer `-1`, expected u64 at line 1 column 34"},
      {"{\"workspaces\":[[\"/p\",9223372036854775808]]}",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 40"},
      {"{\"web\":{\"show_opencode_subagents\":1}}",
       "invalid type: integer `1`, expected a boolean at line 1 column 35"},
      {"[[],null,{},1]", "trailing characters at line 1 column 13"},
      {"5", "invalid type: integer `5`, expected struct TrovaneConfig at line 1 column 1"},
      {"{\"web\":{\"language\":5}}", "invalid type: integer `5`, expected variant identifier at line 1 column 20"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto read = read_config_text(c.text);
    ASSERT_FALSE(read) << c.text;
    // The whole text is compared, position included, so a change in when the reader notices an
    // error fails here even if the wording stays.
    EXPECT_EQ(read.error().text(), c.message) << c.text;
  }
}

TEST(ConfigText, SortKeepsTiesAndPutsNegativesLast) {
  // Two pairs of equal times, 9 for b and d and 5 for a and c, with the negative one placed early
  // in the input. An unstable sort could swap either pair.
  std::vector<WorkspaceEntry> entries = {{"a", 5}, {"neg", -1}, {"b", 9}, {"c", 5}, {"d", 9}};
  sort_workspaces_recent_first(entries);
  std::vector<std::string> order;
  for (auto& e : entries) order.push_back(e.path);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "a", "c", "neg"}));
}

}  // namespace
}  // namespace trovane::settings
