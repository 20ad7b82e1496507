// The object walk: where its actions stand, the repeated-field rule at either point, a
// walk that goes on after a member read by hand, and its two result kinds agreeing.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "json/check_value.hpp"
#include "json/object_walk.hpp"
#include "json/reader.hpp"

namespace trovane::json {
namespace {

// The outcome text of a walk whose error may lack a position: the end of the object is
// looked for (its error dropped) and the fault placed there, as the record readers do.
std::string placed(Reader& r, Expected<void> walked) {
  if (walked) {
    auto end = r.end_object();
    return end ? "ok" : end.error().text();
  }
  (void)r.end_object();
  return r.fix(std::move(walked.error())).text();
}

TEST(JsonObjectWalk, ActionsStandAfterTheKeyAndAfterTheColon) {
  const std::string text = R"({ "a" : 1 , "bb":"x"  })";
  Reader r(text);
  std::string key;
  std::vector<std::string> seen;
  auto walked = read_object(r, key, [&](std::string_view name) -> Expected<void> {
    seen.push_back(std::string(name) + "@" + std::to_string(r.offset()));
    return check_value(r);
  });
  ASSERT_TRUE(walked) << walked.error().text();
  EXPECT_EQ(seen, (std::vector<std::string>{"a@7", "bb@17"}));
  EXPECT_EQ(r.offset(), text.size());  // the closing brace eaten
  EXPECT_EQ(r.depth_left(), Reader::kDepth);

  Reader k(text);
  k.eat();
  std::vector<std::size_t> at_key;
  auto keys = walk_members(
      k, key,
      [&](std::string_view) -> Expected<void> {
        at_key.push_back(k.offset());
        return {};
      },
      [&](std::string_view) { return check_value(k); });
  ASSERT_TRUE(keys);
  EXPECT_EQ(at_key, (std::vector<std::size_t>{5, 16}));
  EXPECT_EQ(k.peek(), '}');  // left for the caller
}

TEST(JsonObjectWalk, RepeatedFieldsFailAtTheKeyOrAtTheColon) {
  struct Case {
    std::string_view text;
    std::string_view at_key, at_colon;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", "ok a=1 b=1", "ok a=1 b=1"},
      {R"({"a":1,"a" : 2})", "duplicate field `a` at line 1 column 11", "duplicate field `a` at line 1 column 13"},
      {R"({"x":1,"x":2,"b":3})", "ok a=0 b=1", "ok a=0 b=1"},  // keys of no field may repeat
      {R"({"b":1,"a":2,"b":{}})", "duplicate field `b` at line 1 column 16",
       "duplicate field `b` at line 1 column 17"},
      {R"({"a" 1})", "expected `:` at line 1 column 6", "expected `:` at line 1 column 6"},
      {R"({"a":1,})", "trailing comma at line 1 column 8", "trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":[1,2})", "expected `,` or `]` at line 1 column 10", "expected `,` or `]` at line 1 column 10"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6",
       "EOF while parsing an object at line 1 column 6"},
  };
  for (const Case& c : cases) {
    for (const RepeatAt at : {RepeatAt::Key, RepeatAt::Colon}) {
      Reader r(c.text);
      r.eat();
      std::string key;
      std::array<bool, 2> seen{};
      std::array<int, 2> reads{};
      auto walked = read_fields(
          r, key, seen, at, [](std::string_view name) { return name == "a"   ? 0u
                                                               : name == "b" ? 1u
                                                                             : 2u; },
          [&](std::size_t index) {
            ++reads[index];
            return check_value(r);
          },
          [&](std::string_view) { return check_value(r); });
      std::string outcome = placed(r, std::move(walked));
      if (outcome == "ok") outcome += " a=" + std::to_string(reads[0]) + " b=" + std::to_string(reads[1]);
      EXPECT_EQ(outcome, at == RepeatAt::Key ? c.at_key : c.at_colon) << c.text;
      if (outcome.starts_with("ok")) {
        EXPECT_EQ(seen, (std::array<bool, 2>{reads[0] > 0, reads[1] > 0})) << c.text;
      }
    }
  }
}

// The first member read by hand, as a reader that needs it first does, then the rest walked:
// every fault is the one a walk from the start gives.
TEST(JsonObjectWalk, GoesOnAfterAMemberReadByHand) {
  const std::string_view texts[] = {
      R"({"t":1})",     R"({"t":1,"u":2})", R"({"t":1,})",      R"({"t":1 "u":2})",
      R"({"t":1,"u"})", R"({"t":1,)",       R"({"t":1,"t":2})",
  };
  for (std::string_view text : texts) {
    const auto walk = [&](bool by_hand) {
      Reader r(text);
      r.eat();
      std::string key;
      std::array<bool, 1> seen{};
      bool first = true;
      if (by_hand) {
        auto more = r.next_key(first, key);
        EXPECT_TRUE(more && *more && r.colon() && check_value(r)) << text;
        seen[0] = true;
      }
      auto walked = read_fields(
          r, key, seen, RepeatAt::Key, [](std::string_view name) { return name == "t" ? 0u : 1u; },
          [&](std::size_t) { return check_value(r); }, [&](std::string_view) { return check_value(r); }, first);
      return placed(r, std::move(walked));
    };
    EXPECT_EQ(walk(true), walk(false)) << text;
  }
}

// Over every cut and every single-byte change of a text, a walk whose actions give bool
// accepts exactly what one whose actions give the fault accepts, and both what parse does.
TEST(JsonObjectWalk, BothResultKindsAcceptTheSameTexts) {
  const std::string base = R"({"a":{"b":[1,{"c":"d"}]}, "e" : "\u00e9", "a":null})";
  const auto bool_walk = [](std::string_view text) {
    Reader r(text);
    std::string key;
    const auto member = [&](const auto& self, std::string_view) -> bool {
      if (r.peek_ws() == '{') return read_object(r, key, [&](std::string_view name) { return self(self, name); });
      return check_value(r).has_value();
    };
    if (r.peek_ws() != '{') return false;
    return read_object(r, key, [&](std::string_view name) { return member(member, name); }) && r.finish();
  };
  const auto expected_walk = [](std::string_view text) {
    Reader r(text);
    if (r.peek_ws() != '{') return false;
    std::string key;
    return read_object(r, key, [&](std::string_view) { return check_value(r); }).has_value() && r.finish();
  };
  const auto parses = [](std::string_view text) { return !text.empty() && text[0] == '{' && parse(text); };
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', 'x', '\x01'};
  std::size_t accepted = 0;
  for (std::size_t at = 0; at <= base.size(); ++at) {
    std::vector<std::string> texts = {base.substr(0, at)};
    if (at < base.size()) {
      for (const char c : replacements) {
        texts.push_back(base);
        texts.back()[at] = c;
      }
    }
    for (const std::string& text : texts) {
      const bool by_parse = static_cast<bool>(parses(text));
      EXPECT_EQ(bool_walk(text), by_parse) << text;
      EXPECT_EQ(expected_walk(text), by_parse) << text;
      accepted += by_parse;
    }
  }
  EXPECT_GT(accepted, 1u);  // the changes include some that still parse
}

}  // namespace
}  // namespace trovane::json
