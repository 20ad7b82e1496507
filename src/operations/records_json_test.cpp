// The JSON writers of rows and results: declared key order, absent values as null,
// no white space, escaped texts.
#include <gtest/gtest.h>

#include "operations/session_ops.hpp"

namespace trovane {
namespace {

// Works for any record with a const `serialize` that takes a string. The text starts empty because
// the writers append, so the result is that one record and nothing else.
template <class T>
std::string json_of(const T& record) {
  std::string out;
  record.serialize(out);
  return out;
}

// The four optional fields are absent and must still appear as null, while the two ids are plain
// strings.
TEST(RecordsJson, RowWithOnlyAnIdWritesAllSixKeys) {
  SessionRow row{"s", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "claude"};
  EXPECT_EQ(json_of(row), R"({"session_id":"s","title":null,"project_dir":null,"last_active_at":null,)"
                          R"("source_path":null,"provider_id":"claude"})");
}

// The row's literals hold a real quote, line break and backslash; the expected raw literals show
// the escaped bytes, such as a backslash followed by n. The negative time needs more than 32 bits.
TEST(RecordsJson, FullRowEscapesTextsAndWritesNegativeTimes) {
  SessionRow row{"a\"b", "t\nx", "C:\\p", -1700000000123, "/s/x.jsonl", "codex"};
  EXPECT_EQ(json_of(row), R"({"session_id":"a\"b","title":"t\nx","project_dir":"C:\\p",)"
                          R"("last_active_at":-1700000000123,"source_path":"/s/x.jsonl","provider_id":"codex"})");
}

// The two rows lack different fields, so a null written under the wrong key or a swapped pair of
// rows would show.
TEST(RecordsJson, GroupHoldsItsRowsInOrder) {
  ProviderGroup group{"claude",
                      "Claude Code",
                      {SessionRow{"1", "one", std::nullopt, 5, std::nullopt, "claude"},
                       SessionRow{"2", std::nullopt, "/p", std::nullopt, "x", "claude"}}};
  EXPECT_EQ(
      json_of(group),
      R"({"provider_id":"claude","provider_name":"Claude Code","sessions":[)"
      R"({"session_id":"1","title":"one","project_dir":null,"last_active_at":5,"source_path":null,"provider_id":"claude"},)"
      R"({"session_id":"2","title":null,"project_dir":"/p","last_active_at":null,"source_path":"x","provider_id":"claude"}]})");
}

TEST(RecordsJson, Results) {
  EXPECT_EQ(json_of(ExportResult{{"x.vintu", "x.json"}}), R"({"files":["x.vintu","x.json"]})");
  // No files give an empty array, not null.
  EXPECT_EQ(json_of(ExportResult{}), R"({"files":[]})");
  // The expected text contains a closing parenthesis followed by a quote, in the provider name,
  // which would end a plain raw string early; hence the x delimiter.
  EXPECT_EQ(json_of(ImportResult{"Codex (OpenAI)", "n1", "codex resume n1"}),
            R"x({"provider_name":"Codex (OpenAI)","new_session_id":"n1","resume_command":"codex resume n1"})x");
  EXPECT_EQ(json_of(ImportResult{"X", "n1", std::nullopt}),
            R"({"provider_name":"X","new_session_id":"n1","resume_command":null})");
  EXPECT_EQ(json_of(SwitchResult{"Claude Code", "OpenCode", "s1", "t1", "opencode --session t1"}),
            R"({"from_name":"Claude Code","to_name":"OpenCode","source_session_id":"s1",)"
            R"("target_session_id":"t1","resume_command":"opencode --session t1"})");
  EXPECT_EQ(
      json_of(SwitchResult{"A", "B", "s1", "t1", std::nullopt}),
      R"({"from_name":"A","to_name":"B","source_session_id":"s1","target_session_id":"t1","resume_command":null})");
}

// All the values differ, so a field copied into the wrong place fails the comparison. The provider
// id comes from the argument, as a summary has none.
TEST(RecordsJson, RowFromSummaryCopiesEveryFieldAndTheRequestedId) {
  SessionSummary summary{42, "id", "title", "/p", "/src"};
  EXPECT_EQ(SessionRow::from_summary(summary, "claude"), (SessionRow{"id", "title", "/p", 42, "/src", "claude"}));
}

}  // namespace
}  // namespace trovane
