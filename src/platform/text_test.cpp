// Tests of the text helpers: UTF-8 validation and lossy repair by maximal subparts,
// counting and cutting by code points, and trimming by the White_Space set.
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trovane::text {
namespace {

using namespace std::string_literals;

constexpr const char* kFFFD = "\uFFFD";

TEST(Utf8, ValidationFollowsTheWellFormedTable) {
  struct Row {
    std::string bytes;
    bool valid;
  };
  const Row rows[] = {
      {"", true},
      {"plain ascii\n", true},
      {"\u00e9\u20ac\U0001F600\U0010FFFF", true},
      {"\0"s, true},
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x82", false},  // cut short
      {"\x80", false},      // lone continuation
      {"a\xFF", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_valid_utf8(row.bytes), row.valid) << row.bytes;
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  struct Row {
    std::string bytes;
    std::string repaired;
  };
  const std::string r = kFFFD;
  const Row rows[] = {
      {"caf\u00e9", "caf\u00e9"},
      {"Hello\xF0\x90\x80World", "Hello" + r + "World"},  // one mark for a cut-short sequence
      {"\xF0\x90\x80", r},
      {"\xC0\x80", r + r},          // C0 can never start a sequence
      {"\xED\xA0\x80", r + r + r},  // nor can ED go on with A0
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xF4\x90", r + r},
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(lossy_utf8(row.bytes), row.repaired) << row.bytes;
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(row.bytes)));
  }
}

TEST(CodePoints, CountAndCutNeverSplitACharacter) {
  const std::string text = "a\u00e9\u20ac\U0001F600z";
  EXPECT_EQ(count_code_points(text), 5u);
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(take_code_points(text, 0), "");
  EXPECT_EQ(take_code_points(text, 2), "a\u00e9");
  EXPECT_EQ(take_code_points(text, 4), "a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(take_code_points(text, 5), text);
  EXPECT_EQ(take_code_points(text, 99), text);
}

TEST(Trim, UsesTheWhiteSpaceProperty) {
  const std::string all_space =
      "\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
      "\u2009\u200a\u2028\u2029\u202f\u205f\u3000";
  EXPECT_EQ(trim(all_space), "");
  EXPECT_EQ(trim(all_space + "x y" + all_space), "x y");
  EXPECT_EQ(trim_start(all_space + "x "), "x ");
  EXPECT_EQ(trim_end(" x" + all_space), " x");
  // Look-alikes that are not White_Space stay: zero-width space, byte-order mark, U+180E.
  for (const std::string kept : {"\u200b", "\ufeff", "\u180e"}) {
    EXPECT_EQ(trim(" " + kept + " "), kept);
  }
  // Bytes that are not UTF-8 are never taken for white space.
  EXPECT_EQ(trim("\xC2 x \xE2\x80"), "\xC2 x \xE2\x80");
  EXPECT_EQ(trim(""), "");
}

TEST(AppendUtf8, EncodesEveryScalarValueAndReplacesTheRest) {
  struct Row {
    char32_t cp;
    std::string bytes;
  };
  const Row rows[] = {{0x41, "A"},     {0xE9, "\u00e9"}, {0x20AC, "\u20ac"}, {0x1F600, "\U0001F600"},
                      {0xD800, kFFFD}, {0x110000, kFFFD}};
  for (const auto& row : rows) {
    std::string out = "<";
    append_utf8(out, row.cp);
    EXPECT_EQ(out, "<" + row.bytes) << static_cast<unsigned>(row.cp);
  }
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp == 0xD800) cp = 0xE000;
    std::string out;
    append_utf8(out, cp);
    ASSERT_TRUE(is_valid_utf8(out)) << static_cast<unsigned>(cp);
    ASSERT_EQ(count_code_points(out), 1u);
  }
}

}  // namespace
}  // namespace trovane::text
