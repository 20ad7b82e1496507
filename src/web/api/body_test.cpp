// Request bodies: content types, and the 400 / 422 texts with their positions.
#include <gtest/gtest.h>

#include "web/api/body.hpp"

namespace trovane::web {
namespace {

// Checks the body decoders from outside, through the public functions and the exact status and
// text of the response. Tables drive the content-type rules and the rename rejections, while
// accepted forms are checked by the record they yield. The rename body, with its single field,
// carries the general cases; the export, switch and import bodies cover what depends on several or
// optional fields.
TEST(JsonContentType, MediaTypeRules) {
  const std::pair<const char*, bool> cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"application/vnd.x+json", true},
      {"application/vnd.x+JSON;v=1", true},
      {"text/plain", false},
      {"application/jsonx", false},
      {"application/xml", false},
      {"application/", false},
      {"json", false},
      {"application/json garbage", false},
      {"application/json\x01", false},
      {"", false},
  };
  for (auto [value, ok] : cases) EXPECT_EQ(is_json_content_type(value), ok) << value;
  // A default-built request has no content type, which is refused like a wrong one.
  Request none;
  auto rejected = check_json_content_type(none);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->status, 415u);
  EXPECT_EQ(rejected->body, "Expected request with `Content-Type: application/json`");
}

TEST(Bodies, RejectionTexts) {
  struct Case {
    const char* body;
    unsigned status;
    const char* text;
  };
  // The two introductions are joined to each case by its status, so a case holds just the reader's
  // own text and position.
  const std::string parse = "Failed to parse the request body as JSON: ";
  const std::string data = "Failed to deserialize the JSON body into the target type: ";
  // Columns count from one and mark where reading stopped: the second `title` key ends at column
  // 20, so the duplicate is reported there and not at its value.
  const Case rename_cases[] = {
      {"{}", 422, "missing field `title` at line 1 column 2"},
      {"{\"title\":\"a\",\"title\":\"b\"}", 422, "duplicate field `title` at line 1 column 20"},
      {"{\"title\":5}", 422, "title: invalid type: integer `5`, expected a string at line 1 column 10"},
      {"{\"title\":null}", 422, "title: invalid type: null, expected a string at line 1 column 13"},
      {"5", 422, "invalid type: integer `5`, expected struct RenameBody at line 1 column 1"},
      {"[]", 422, "invalid length 0, expected struct RenameBody with 1 element at line 1 column 2"},
      {"{\"title\":\"a\"} x", 400, "trailing characters at line 1 column 15"},
      {"{\"title\":\"a\"", 400, "EOF while parsing an object at line 1 column 12"},
      {"", 400, "EOF while parsing a value at line 1 column 0"},
      {"[\"a\",1]", 400, "trailing characters at line 1 column 6"},
  };
  for (const Case& c : rename_cases) {
    auto decoded = decode_rename_body(c.body);
    ASSERT_FALSE(decoded) << c.body;
    EXPECT_EQ(decoded.error().status, c.status) << c.body;
    EXPECT_EQ(decoded.error().body, (c.status == 400 ? parse : data) + c.text) << c.body;
    EXPECT_EQ(decoded.error().header("content-type"), "text/plain; charset=utf-8");
  }
  // Two elements are too few for the export record, and the closing bracket at column 14 is where
  // the shortage shows.
  auto short_export = decode_export_body("[\"claude\",\"x\"]");
  ASSERT_FALSE(short_export);
  EXPECT_EQ(short_export.error().body,
            data + "invalid length 2, expected struct ExportBody with 4 elements at line 1 column 14");
  auto switch_to_only = decode_switch_body("{\"to\":\"x\"}");
  ASSERT_FALSE(switch_to_only);
  EXPECT_EQ(switch_to_only.error().body, data + "missing field `from` at line 1 column 10");
  // A fifth element does not fit behind the four fields and counts as a syntax error, hence 400
  // and not 422.
  auto long_export = decode_export_body("[\"p\",\"s\",null,\"both\",1]");
  ASSERT_FALSE(long_export);
  EXPECT_EQ(long_export.error().status, 400u);
}

TEST(Bodies, AcceptedForms) {
  // Blanks around the value, a nested unknown key and an empty title are all accepted.
  auto rename = decode_rename_body(" {\"x\":[1,{\"y\":[true,null]}],\"title\":\"\"}\n");
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->title, "");
  // An explicit null, an array that ends before `format`, and absent keys with the rest in another
  // order yield the same record.
  for (const char* body : {"{\"provider\":\"p\",\"session_id\":\"s\",\"output_prefix\":null}",
                           "[\"p\",\"s\",null]", "{\"session_id\":\"s\",\"provider\":\"p\"}"}) {
    auto e = decode_export_body(body);
    ASSERT_TRUE(e) << body;
    EXPECT_EQ(e->provider, "p");
    EXPECT_EQ(e->session_id, "s");
    EXPECT_FALSE(e->output_prefix);
    EXPECT_FALSE(e->format);
  }
  auto sw = decode_switch_body("[\"a\",\"b\",\"id\",null]");
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->session_id, "id");
  EXPECT_FALSE(sw->to_dir);
  auto imp = decode_import_body("{\"provider\":\"p\",\"file_or_id\":\"f.json\",\"to_dir\":\"/t\"}");
  ASSERT_TRUE(imp);
  EXPECT_EQ(imp->to_dir, "/t");
}

TEST(Bodies, NestingLimit) {
  auto nested = [](int depth) {
    // The record itself is one level; the rest sits under a key that is skipped.
    return "{\"x\":" + std::string(static_cast<std::size_t>(depth - 1), '[') +
           std::string(static_cast<std::size_t>(depth - 1), ']') + ",\"title\":\"t\"}";
  };
  EXPECT_TRUE(decode_rename_body(nested(128)));
  // `{"x":` takes 5 characters and 128 brackets follow. The object is level 1, so the 128th
  // bracket is level 129 and stands at column 5 + 128 = 133.
  auto deep = decode_rename_body(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().status, 400u);
  EXPECT_EQ(deep.error().body,
            "Failed to parse the request body as JSON: recursion limit exceeded at line 1 column 133");
  // Brackets inside strings do not count.
  EXPECT_TRUE(decode_rename_body("{\"title\":\"" + std::string(500, '[') + "\"}"));
}

}  // namespace
}  // namespace trovane::web
