// A text that parses is valid UTF-8: the line readers rely on this to skip a separate
// UTF-8 pass over every line that parses, so bad bytes anywhere must fail the parse.
#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"
#include "platform/text.hpp"

namespace trovane::json {
namespace {

// Texts that parse, with strings as keys and values at several depths, escapes and
// multi-byte characters, so that an insertion lands inside keys, inside values, next to
// escapes and between tokens.
const std::string kBases[] = {
    R"({"type":"user","message":{"content":[{"type":"text","text":"h\u00e9 \"x\""}]},"n":-1.5e3})",
    "[\"caf\xC3\xA9\",true,false,null,{\"k\xE2\x82\xAC\":0}]",
    R"( {"a" : [ 1 , "b\\" ] } )",
};

// Byte sequences that are not UTF-8: a lone continuation, a truncated sequence, an
// overlong form, an encoded surrogate, beyond U+10FFFF, bytes that never occur.
const std::string kInvalid[] = {
    "\x80", "\xC3", "\xE2\x82", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
    "\xFE", "\xFF",
};

TEST(JsonUtf8, InvalidBytesAnywhereFailTheParse) {
  for (const auto& base : kBases) {
    ASSERT_TRUE(parse(base)) << base;
    for (const auto& bad : kInvalid) {
      for (std::size_t at = 0; at <= base.size(); ++at) {
        std::string text = base;
        text.insert(at, bad);
        ASSERT_FALSE(text::is_valid_utf8(text));
        EXPECT_FALSE(parse(text)) << "inserted at " << at << " into " << base;
      }
    }
  }
}

// The other direction, over insertions that are valid UTF-8 as well: whenever the parse
// succeeds, the whole text is valid UTF-8; and inside strings such text still parses.
TEST(JsonUtf8, AParsedTextIsValidUtf8) {
  const std::string inserts[] = {
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC2\xA0", "\x80", "\xED\xA0\x80", " "};
  int parsed = 0;
  for (const auto& base : kBases) {
    for (const auto& piece : inserts) {
      for (std::size_t at = 0; at <= base.size(); ++at) {
        std::string text = base;
        text.insert(at, piece);
        if (parse(text)) {
          ++parsed;
          EXPECT_TRUE(text::is_valid_utf8(text)) << "inserted at " << at << " into " << base;
        }
      }
    }
  }
  EXPECT_GT(parsed, 0);
  EXPECT_TRUE(parse("{\"k\xF0\x9F\x98\x80\":\"v\xC2\xA0\"}"));
}

}  // namespace
}  // namespace trovane::json
