// Percent decoding and the strict query decoders of the JSON API.
#include <gtest/gtest.h>

#include "web/html/query.hpp"

namespace trovane::web {
namespace {

// Feeds literal query strings to each stage of the decoding, from single components over name and
// value pairs to whole records, and compares the decoded values or the exact error messages. Much
// of it concerns the difference between a field that is absent and one that is given but empty.
// Each test stands alone.
TEST(PercentDecode, BrowserInputStaysReadable) {
  // In "%%41" the first percent sign is not followed by two digits and stays, while the second
  // starts a good escape: 4 * 16 + 1 is 65, the letter A.
  const std::pair<const char*, const char*> cases[] = {
      {"my+title", "my title"}, {"%25", "%"},     {"100%", "100%"},    {"%ZZ", "%ZZ"},          {"%4", "%4"},
      {"%4a%4A", "JJ"},         {"a%2Fb", "a/b"}, {"%E4%B8%AD", "中"}, {"%FF", "\xEF\xBF\xBD"}, {"a%2", "a%2"},
      {"%%41", "%A"},           {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
  // Path segments keep "+" and their raw bytes.
  EXPECT_EQ(percent_decode_bytes("a+b%FF", false), "a+b\xFF");
}

TEST(QueryPairs, SplitsAtAmpersandsAndTheFirstEquals) {
  // Splitting gives seven pieces, three of them empty and skipped, which leaves the four pairs
  // below.
  auto pairs = query_pairs("&a=1=2&&b&=v&c=&");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"a", "1=2"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"b", ""}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"", "v"}));
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"c", ""}));
}

TEST(ListQuery, Decodes) {
  // The repeated "lang" does no harm because it is not a declared field; duplicates are refused
  // only among those.
  auto q = decode_list_query("all=true&provider=codex,%20claude&dir=&workspace=a+b&lang=x&lang=y");
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_EQ(q->all, true);
  EXPECT_EQ(q->provider, "codex, claude");
  EXPECT_EQ(q->dir, "");
  EXPECT_EQ(q->workspace, "a b");
  auto empty = decode_list_query("");
  ASSERT_TRUE(empty);
  // This tests whether the optionals hold a value, so an `all` given as false would fail it too.
  EXPECT_FALSE(empty->all || empty->provider || empty->dir || empty->workspace);
}

TEST(ListQuery, Rejections) {
  // A bare "all" has the empty value and is refused like "all=". With several mistakes the first
  // in query order is reported. Names are decoded before they are matched: "%69" is "i", so
  // "d%69r" counts as "dir".
  const std::pair<const char*, const char*> cases[] = {
      {"all=yes", "all: provided string was not `true` or `false`"},
      {"all", "all: provided string was not `true` or `false`"},
      {"all=", "all: provided string was not `true` or `false`"},
      {"all=TRUE", "all: provided string was not `true` or `false`"},
      {"dir=a&dir=b", "duplicate field `dir`"},
      {"all=true&all=true", "duplicate field `all`"},
      {"all=x&dir=a&dir=b", "all: provided string was not `true` or `false`"},
      {"d%69r=a&dir=b", "duplicate field `dir`"},
  };
  for (auto [query, message] : cases) {
    auto q = decode_list_query(query);
    ASSERT_FALSE(q) << query;
    EXPECT_EQ(q.error().message(), message) << query;
  }
  auto rejection = query_rejection(decode_find_query("dir=1&dir=2").error());
  EXPECT_EQ(rejection.status, 400u);
  EXPECT_EQ(rejection.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(rejection.body, "Failed to deserialize query string: duplicate field `dir`");
}

TEST(FindQuery, DecodesAndRequires) {
  auto q = decode_find_query("session=my+title&provider=");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->session, "my title");
  EXPECT_EQ(q->provider, "");
  EXPECT_FALSE(q->dir);
  // A missing field is no error for decode_form; only require reports it, and "from" is the one
  // absent here.
  auto form = decode_form("to=x", {{"from"}, {"to"}, {"session_id"}});
  ASSERT_TRUE(form);
  auto required = form->require({"from", "to"});
  ASSERT_FALSE(required);
  EXPECT_EQ(required.error().message(), "missing field `from`");
}

}  // namespace
}  // namespace trovane::web
