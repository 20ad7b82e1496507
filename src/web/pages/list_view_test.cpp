// Tests of the index list rules: provider ids, subagent hiding, search, the five stable
// orders and the paging numbers.
#include "web/pages/list_view.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_dir.hpp"
#include "providers/all_providers.hpp"

namespace trovane::web {
namespace {

// The provider is "claude" even for rows that a test puts into a "codex" or "opencode" group. The
// rules under test therefore have to look at the group's provider, not at the row's.
SessionRow row(std::string id, std::optional<std::string> title = std::nullopt,
               std::optional<std::int64_t> at = std::nullopt, std::optional<std::string> path = std::nullopt) {
  SessionRow r;
  r.session_id = std::move(id);
  r.title = std::move(title);
  r.last_active_at = at;
  r.source_path = std::move(path);
  r.provider_id = "claude";
  return r;
}

// Comparing ids in order checks membership and order at once, so a row that is missing, extra or
// moved fails the same comparison.
std::vector<std::string> ids(const std::vector<SessionRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.session_id);
  return out;
}

using Ids = std::vector<std::string>;

TEST(ListView, ProviderIdsSplitTrimAndDefault) {
  const Ids all{"claude", "codex", "opencode"};
  EXPECT_EQ(page_provider_ids({}, default_registry()), all);
  // Values that hold just separators or white space count as no filter at all. U+3000 is the
  // ideographic space, so trimming has to know Unicode white space as well as ASCII.
  EXPECT_EQ(page_provider_ids({" , ,", "", "\u3000"}, default_registry()), all);
  EXPECT_EQ(page_provider_ids({"codex, opencode"}, default_registry()), (Ids{"codex", "opencode"}));
  EXPECT_EQ(page_provider_ids({"codex", "codex"}, default_registry()), (Ids{"codex", "codex"}));
  // An id the registry does not know is passed through after trimming. Rejecting "nope" is not the
  // job of this step.
  EXPECT_EQ(page_provider_ids({" nope ", "claude,,"}, default_registry()), (Ids{"nope", "claude"}));
}

TEST(ListView, PagingNumbersAreClamped) {
  EXPECT_EQ(page_size(0), 1u);
  EXPECT_EQ(page_size(12), 12u);
  EXPECT_EQ(page_size(250), 200u);
  // A given zero is not the same as an absent value: it is clamped to 1, while the absent value
  // below falls back to the page size of 12.
  EXPECT_EQ(visible_count(0, 12), 1u);
  EXPECT_EQ(visible_count(5000, 12), 1000u);
  EXPECT_EQ(visible_count(std::nullopt, 12), 12u);
  EXPECT_EQ(visible_count(24, 12), 24u);
  EXPECT_EQ(visible_count(UINT64_MAX, 12), 1000u);
}

TEST(ListView, SubagentsHiddenOnlyInTheOpenCodeGroup) {
  const std::string sub = "Fix it (@general subagent)";
  // The same title sits in a "claude" and an "opencode" group to show that the provider decides.
  // The other titles take the marker apart: "o2" has just its first half, "o3" just its second,
  // "o4" has no title, and "o5" has both halves in reverse order.
  std::vector<ProviderGroup> groups{
      {"claude", "Claude", {row("c1", sub)}},
      {"opencode",
       "OpenCode",
       {row("o1", sub), row("o2", "only (@one piece"), row("o3", "a subagent) b"), row("o4"),
        row("o5", " subagent) then (@")}},
      {"opencode", "OpenCode", {row("o6", sub)}},
  };
  drop_subagent_sessions(groups, default_registry());
  ASSERT_EQ(groups.size(), 2u);  // the group of subagents only is gone
  EXPECT_EQ(ids(groups[0].sessions), (Ids{"c1"}));
  // One half of the marker is not enough to hide a row. Both halves together are, in either order,
  // which is why "o5" is gone along with "o1".
  EXPECT_EQ(ids(groups[1].sessions), (Ids{"o2", "o3", "o4"}));
}

TEST(ListView, SearchTrimsLowerCasesAndMatchesIdOrTitle) {
  EXPECT_EQ(search_needle(std::nullopt), std::nullopt);
  EXPECT_EQ(search_needle(" \t "), std::nullopt);
  const auto needle = search_needle("  ABC  ");
  // An assertion rather than an expectation, because the needle is dereferenced further down.
  ASSERT_EQ(needle, "abc");
  std::vector<ProviderGroup> groups{
      {"claude", "Claude", {row("x1", "xabcx"), row("ABC-1"), row("x2", "nothing"), row("x3")}},
      {"codex", "Codex", {row("y1", "none")}},
  };
  // "ABC-1" has no title and matches by its id, which shows that the row's side is lower-cased
  // too. "x3" has neither a match nor a title and goes, and the "codex" group goes with its one
  // row.
  search_groups(groups, *needle);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(ids(groups[0].sessions), (Ids{"x1", "ABC-1"}));

  // Lower-casing covers letters beyond ASCII: "ÉCOLE" has to become "école" to be found in the
  // title.
  EXPECT_TRUE(session_matches_query(*search_needle("ÉCOLE"), row("z", "Une école")));
  EXPECT_FALSE(session_matches_query("proj", row("z", "t")));  // the directory is not searched
}

TEST(ListView, SortKeysAreExactAndOrdersStable) {
  // Two rows have no time, one has no title, and "b" and "B" differ in case alone, so each order
  // has a tie or a gap to settle. By time the newest come first, 9, 5, 1, and then the two
  // timeless rows as they stood.
  const std::vector<SessionRow> base{row("a", "b", 5), row("b", "B", std::nullopt), row("c", std::nullopt, 9),
                                     row("d", "apple", 1), row("e", "Zed", std::nullopt)};
  struct Case {
    std::optional<std::string> sort;
    Ids expected;
  };
  // Title descending is not title ascending reversed. "a" and "b" have equal keys and stay in
  // input order both ways, which a reversal of the sorted list would break.
  const Case cases[] = {
      {std::nullopt, {"c", "a", "d", "b", "e"}},
      {"updated_desc", {"c", "a", "d", "b", "e"}},
      {"Updated_asc", {"c", "a", "d", "b", "e"}},
      {"updated_asc ", {"c", "a", "d", "b", "e"}},
      {"", {"c", "a", "d", "b", "e"}},
      {"updated_asc", {"b", "e", "d", "a", "c"}},  // timeless first, in their order
      // "(untitled)" sorts before letters; "b" and "B" are equal keys and keep their order.
      {"title_asc", {"c", "d", "a", "b", "e"}},
      {"title_desc", {"e", "a", "b", "d", "c"}},
  };
  for (const auto& c : cases) {
    // Sorting works in place, so each case starts from its own copy of the base order.
    auto rows = base;
    sort_rows_by_key(rows, c.sort);
    EXPECT_EQ(ids(rows), c.expected) << c.sort.value_or("(none)");
  }
  // Titles compare as bytes, a prefix first; letters of other cases are equal keys.
  const struct {
    const char* sort;
    std::vector<SessionRow> rows;
    Ids expected;
  } pairs[] = {
      {"title_asc", {row("2", "abc"), row("1", "ab")}, {"1", "2"}},
      {"title_asc", {row("1", "ABC"), row("2", "abc")}, {"1", "2"}},
      {"title_asc", {row("2", "abc"), row("1", "ABC")}, {"2", "1"}},
      {"title_desc", {row("2", "a"), row("1", "b")}, {"1", "2"}},
      {"title_asc", {row("2", "\u00e9cole"), row("1", "zebra")}, {"1", "2"}},  // bytes, not letters
  };
  for (const auto& p : pairs) {
    auto rows = p.rows;
    sort_rows_by_key(rows, std::string(p.sort));
    // The title is dereferenced for the failure text, so the first row of each pair needs one.
    EXPECT_EQ(ids(rows), p.expected) << p.sort << " " << *p.rows.front().title;
  }
}

TEST(ListView, SizeOrderPutsMissingAndEmptyFilesLastInTheirOrder) {
  testing::TempDir dir;
  // Writes a file of exactly `size` bytes and returns its path. The stream is a temporary, so the
  // file is flushed and closed at the end of that statement, before its size is read.
  auto file = [&](const char* name, std::size_t size) {
    const auto p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    return p.string();
  };
  // Four rows have no usable size, each for another reason: a path that is gone, an empty file, no
  // path, and a folder. They are mixed with the sized rows so that their kept order can be seen.
  std::vector<SessionRow> rows{row("missing", {}, {}, (dir.path() / "gone").string()),
                               row("small", {}, {}, file("s", 10)),
                               row("empty", {}, {}, file("e", 0)),
                               row("none"),
                               row("folder", {}, {}, dir.path().string()),
                               row("big", {}, {}, file("b", 300))};
  sort_rows_by_key(rows, std::string("size_desc"));
  // 300 comes before 10, and the other four tie. The empty file gets no place ahead of the missing
  // one, so a size of 0 and no size rank alike.
  EXPECT_EQ(ids(rows), (Ids{"big", "small", "missing", "empty", "none", "folder"}));
  EXPECT_EQ(regular_file_size(file("t", 7)), 7u);
  EXPECT_EQ(regular_file_size(dir.path().string()), std::nullopt);
  EXPECT_EQ(regular_file_size(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace trovane::web
