// A table record read from text: which form gives which fields, and where each fault
// is reported, with a repeated key placed after the key or after its colon.
#include "model/field_table.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace trovane::model {
namespace {

struct Pair {
  std::string name = "kept";
  std::string note = "kept";
};

// "name=...,note=..." for a record that was read, the error text otherwise.
std::string read_pair(std::string_view text, RepeatAt repeat_at, std::size_t optional_tail) {
  Pair pair;
  const std::array<TableField, 2> fields = {{
      {"name", true, [&](json::Reader& r) { return Kind<std::string>::read(r, pair.name); }},
      {"note", false, [&](json::Reader& r) { return Kind<std::string>::read(r, pair.note); }},
  }};
  json::Reader r(text);
  Done read = read_table(r, fields, {"struct Pair", "struct Pair with 2 elements", optional_tail, repeat_at});
  if (read) read = r.finish();
  if (!read) return read.error().text();
  return "name=" + pair.name + ",note=" + pair.note;
}

TEST(FieldTable, FormsAndFaults) {
  struct Case {
    const char* text;
    RepeatAt repeat_at;
    std::size_t optional_tail;
    std::string expected;
  } cases[] = {
      {R"({"x":[1,{"y":2}],"name":"a"})", RepeatAt::Key, 0, "name=a,note=kept"},
      {R"({"note":"b","name":"a"})", RepeatAt::Key, 0, "name=a,note=b"},
      {R"({"note":"b"})", RepeatAt::Key, 0, "missing field `name` at line 1 column 12"},
      {R"({"name":"a","name" : "b"})", RepeatAt::Key, 0, "duplicate field `name` at line 1 column 19"},
      {R"({"name":"a","name" : "b"})", RepeatAt::Colon, 0, "duplicate field `name` at line 1 column 21"},
      {R"({"name":"a","x":1,"x":2})", RepeatAt::Key, 0, "name=a,note=kept"},
      {R"({"name":1})", RepeatAt::Key, 0, "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"name":"a",})", RepeatAt::Key, 0, "trailing comma at line 1 column 13"},
      {R"(["a","b"])", RepeatAt::Key, 0, "name=a,note=b"},
      {R"(["a"])", RepeatAt::Key, 1, "name=a,note=kept"},
      {R"(["a"])", RepeatAt::Key, 0, "invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
      {R"([])", RepeatAt::Key, 1, "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
      {R"(["a","b","c"])", RepeatAt::Key, 0, "trailing characters at line 1 column 10"},
      {R"("a")", RepeatAt::Key, 0, "invalid type: string \"a\", expected struct Pair at line 1 column 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_pair(c.text, c.repeat_at, c.optional_tail), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace trovane::model
