// Tests of full lower-casing: beyond ASCII, the one multi-character mapping, the
// final-sigma rule and invalid input.
#include "platform/lower_case.hpp"

#include <gtest/gtest.h>

namespace trovane::text {
namespace {

TEST(LowerCase, FullMappingBeyondAscii) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"", ""},
      {"Hello WORLD 123", "hello world 123"},
      {"ÉCOLE", "école"},
      {"ÀÉÎÕÜ ÇÑ", "àéîõü çñ"},
      {"ПРИВЕТ", "привет"},
      {"ＡＢＣ", "ａｂｃ"},                 // full-width letters
      {"\U00010400", "\U00010428"},         // Deseret, outside the BMP
      {"\u0130stanbul", "i\u0307stanbul"},  // dotted capital I becomes two code points
      {"中文标题", "中文标题"},
      {"ß", "ß"},
      {"ǅ", "ǆ"},       // title-case digraph
      {"\u212A", "k"},  // Kelvin sign
  };
  for (const auto& row : rows) EXPECT_EQ(to_lower(row.in), row.out) << row.in;
}

TEST(LowerCase, FinalSigmaAtTheEndOfAWord) {
  // U+03A3 capital sigma becomes U+03C2 at the end of a word, U+03C3 elsewhere.
  EXPECT_EQ(to_lower("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
  EXPECT_EQ(to_lower("\u0391\u03A3 \u03A3\u0391"), "\u03B1\u03C2 \u03C3\u03B1");
  EXPECT_EQ(to_lower("\u03A3"), "\u03C3");                  // nothing cased before it
  EXPECT_EQ(to_lower("\u0391\u03A3'."), "\u03B1\u03C2'.");  // an apostrophe is case-ignorable
  EXPECT_EQ(to_lower("\u0391\u03A3\u0391"), "\u03B1\u03C3\u03B1");
  EXPECT_EQ(to_lower("\u0391\u03A3'\u0391"), "\u03B1\u03C3'\u03B1");
}

TEST(LowerCase, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(to_lower("A\xFF"
                     "B"),
            "a\uFFFD"
            "b");
}

}  // namespace
}  // namespace trovane::text
