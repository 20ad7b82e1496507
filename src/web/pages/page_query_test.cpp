// Tests of the pages' query: lenient parsing, the preferences it stores and the index
// URL built back from it.
#include "web/pages/page_query.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_home.hpp"

namespace trovane::web {
namespace {

TEST(PageQuery, ParsesLenientlyLaterKeyWins) {
  EXPECT_EQ(parse_page_query(""), PageQuery{});
  // The query mixes the hard cases: an encoded "provider[]" key, an empty pair between two
  // ampersands, a repeated "sort", unknown keys, and a capital "Q" that must not be taken for "q".
  const PageQuery q = parse_page_query(
      "provider=a&provider=b&provider%5B%5D=c&provider=&&q=&lang=en-US&sort=title_asc&sort=size_desc&"
      "workspace=%2Fhome%2Fme+x&unknown=1&unknown=2&Q=ignored");
  // Both spellings of the key feed one list in URL order, and the blank value stays in it as an
  // entry of its own.
  EXPECT_EQ(q.provider, (std::vector<std::string>{"a", "b", "c", ""}));
  EXPECT_EQ(q.q, "");  // empty, not absent
  EXPECT_EQ(q.lang, "en-US");
  EXPECT_EQ(q.sort, "size_desc");
  EXPECT_EQ(q.workspace, "/home/me x");
  EXPECT_EQ(q.per_page, std::nullopt);
}

TEST(PageQuery, NumbersReadStrictlyAndBadOnesAreAbsent) {
  struct Row {
    const char* query;
    std::optional<std::uint64_t> per_page;
  };
  // Each query is decoded first and read as a number second. That is why "%2B5" gives 5, while
  // "%205" starts with a space and is refused. The two twenty-digit rows stand on either side of
  // the 64-bit limit.
  const Row rows[] = {
      {"per_page=12", 12},
      {"per_page=12&per_page=x", std::nullopt},  // a later unreadable value clears the first
      {"per_page=x&per_page=7", 7},
      {"per_page=%2B5", 5},
      {"per_page=+5", std::nullopt},  // a raw "+" is a space
      {"per_page=-1", std::nullopt},
      {"per_page=%205", std::nullopt},
      {"per_page=", std::nullopt},
      {"per_page=%2B", std::nullopt},
      {"per_page=18446744073709551615", UINT64_MAX},
      {"per_page=18446744073709551616", std::nullopt},
      {"per_page=0", 0},
      {"per_page=007", 7},
  };
  // The query text is added to a failure, since the loop would otherwise not show which row broke.
  for (const auto& row : rows) EXPECT_EQ(parse_page_query(row.query).per_page, row.per_page) << row.query;
  EXPECT_EQ(parse_page_query("visible=24&visible=36").visible, 36u);
}

TEST(PageQuery, BadEscapesAndInvalidUtf8NeverFail) {
  // Broken input comes in three kinds: escapes that are not two hex digits, two bytes that cannot
  // start a UTF-8 character, and a three-byte character cut off after its second byte.
  const PageQuery q = parse_page_query("q=%zz%4&workspace=%FF%FE&lang=%E4%B8");
  EXPECT_EQ(q.q, "%zz%4");
  // Each stray byte gets a replacement character of its own, whereas the two bytes of the cut-off
  // character below share one.
  EXPECT_EQ(q.workspace, "\uFFFD\uFFFD");
  EXPECT_EQ(q.lang, "\uFFFD");
}

TEST(PageQuery, LanguagesMatchExactly) {
  EXPECT_EQ(page_language("zh"), settings::Language::zh);
  EXPECT_EQ(page_language("zh-CN"), settings::Language::zh);
  EXPECT_EQ(page_language("en"), settings::Language::en);
  EXPECT_EQ(page_language("en-US"), settings::Language::en);
  // Case, a trailing space and the empty string all count. No value is folded or trimmed before
  // the comparison.
  for (const char* other : {"EN", "ZH", "en-us", "en ", "fr", ""}) EXPECT_EQ(page_language(other), std::nullopt);
  EXPECT_EQ(page_language(std::nullopt), std::nullopt);
}

TEST(IndexUrl, ParametersInOrderBlanksLeftOut) {
  // The empty workspace is still written as "workspace=", but the blank provider leaves no trace.
  // An absent search text leaves out the whole parameter.
  EXPECT_EQ(
      index_url("", {"claude", "  "}, std::nullopt, std::string("size_desc"), 12, 12, settings::Language::zh),
      "/?workspace=&per_page=12&visible=12&lang=zh&provider=claude&sort=size_desc");
  // Spaces around a value that is not blank survive as "%20", while the blank sort is left out.
  // 500 and 5000 go through unchanged, although both lie above the ranges applied elsewhere.
  EXPECT_EQ(index_url("/home/me/中 x", {" codex", "opencode"}, std::string(" a&b "), std::string("  "), 500, 5000,
                      settings::Language::en),
            "/?workspace=%2Fhome%2Fme%2F%E4%B8%AD%20x&per_page=500&visible=5000&lang=en&provider=%20codex"
            "&provider=opencode&q=%20a%26b%20");
}

// Runs with HOME pointing at a fresh folder, so the settings file is the test's own.
class PagePreferences : public ::testing::Test {
 protected:
  // Worked out from the temporary home on each call. The file need not exist, and two of the tests
  // check exactly that.
  std::filesystem::path file() const { return home_.path() / ".trovane" / "config.json"; }
  // The test framework builds a new fixture for each test, so no preference carries over from one
  // test to another. Within a test, however, each stored value stays for the steps after it.
  testing::TempHome home_;
};

TEST_F(PagePreferences, OnlyARecognisedLanguageOrACountIsStored) {
  // "EN" is not a recognised spelling and "q" is no preference, so the call just loads. Without a
  // settings file that gives the default, Chinese.
  auto plain = resolve_page_preferences(parse_page_query("lang=EN&q=x"));
  ASSERT_TRUE(plain) << plain.error().render();
  EXPECT_EQ(plain->language, settings::Language::zh);
  EXPECT_FALSE(std::filesystem::exists(file()));  // nothing written

  auto english = resolve_page_preferences(parse_page_query("lang=en-US"));
  ASSERT_TRUE(english);
  EXPECT_EQ(english->language, settings::Language::en);
  EXPECT_TRUE(std::filesystem::exists(file()));

  // Both ends of the range are checked through the stored value: 0 is saved as 1 and 500 as 200.
  // The second call overwrites the first, and the last check of this test relies on that 200.
  EXPECT_EQ(resolve_page_preferences(parse_page_query("per_page=0"))->sessions_per_provider, 1u);
  EXPECT_EQ(resolve_page_preferences(parse_page_query("per_page=500"))->sessions_per_provider, 200u);
  // An unknown language neither changes nor resets what is stored. English comes from the earlier
  // "en-US" step and 200 from the one just above.
  auto kept = resolve_page_preferences(parse_page_query("lang=fr"));
  EXPECT_EQ(kept->language, settings::Language::en);
  EXPECT_EQ(kept->sessions_per_provider, 200u);
}

TEST_F(PagePreferences, UnrecordedTheQueryAppliesClampedAndNothingIsWritten) {
  struct Row {
    std::string query;
    std::uint64_t count;
    settings::Language language;
  };
  // Nothing is saved between rows, so each starts from the defaults, 12 and Chinese. The last two
  // show them: "zh-CN" leaves the count at 12, and the unknown "fr" leaves the language alone.
  const Row rows[] = {
      {"lang=en&per_page=0", 1, settings::Language::en},
      {"lang=en-US&per_page=500", 200, settings::Language::en},
      {"lang=zh-CN", 12, settings::Language::zh},
      {"lang=fr&per_page=7", 7, settings::Language::zh},
  };
  for (const Row& row : rows) {
    auto prefs = resolve_page_preferences(parse_page_query(row.query), Recording::off);
    ASSERT_TRUE(prefs) << prefs.error().render();
    EXPECT_EQ(prefs->sessions_per_provider, row.count) << row.query;
    EXPECT_EQ(prefs->language, row.language) << row.query;
  }
  // Checked once after the loop, which covers all the rows, since a write by one of them would
  // have left the file behind.
  EXPECT_FALSE(std::filesystem::exists(file()));
  // Stored values show through where the query names none, and stay as they were.
  ASSERT_TRUE(resolve_page_preferences(parse_page_query("lang=en&per_page=30")));
  std::ifstream in(file());
  // The whole file is kept as text to compare with later. The extra parentheses around the first
  // iterator keep the line from being read as a function declaration.
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto shown = resolve_page_preferences(parse_page_query("per_page=3"), Recording::off);
  // The query names a count alone, so the language must come from the file and the 3 from the
  // query.
  EXPECT_EQ(shown->language, settings::Language::en);
  EXPECT_EQ(shown->sessions_per_provider, 3u);
  std::ifstream again(file());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), stored);
}

TEST_F(PagePreferences, ABrokenSettingsFileIsTheError) {
  // An output stream does not create folders, so the settings folder has to be there before the
  // broken file can be written.
  std::filesystem::create_directories(file().parent_path());
  { std::ofstream(file()) << "{not json"; }
  // A language is named so that the call takes the storing path. The broken file has to surface as
  // an error there, not be replaced by fresh settings.
  auto result = resolve_page_preferences(parse_page_query("lang=en"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to parse config file: " + file().string());
}

}  // namespace
}  // namespace trovane::web
