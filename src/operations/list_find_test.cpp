// Listing and finding over a registry of fakes: which ids give groups, the workspace
// and substring filters, the recent-first order and the failure of a listing.
#include <gtest/gtest.h>

#include "operations/session_ops.hpp"
#include "operations/testing/fake_provider.hpp"

namespace trovane {
namespace {

using testing::FakeProvider;
using testing::FakeRegistry;

// Gives fake providers hand-written summaries and checks the groups that list_grouped_sessions and
// find_sessions make of them. Listing compares the project directory as a whole and sorts rows by
// recency, while finding matches substrings and keeps the provider's order. In both, a provider
// left with no rows gives no group, and a failed listing fails the whole call. The groups are
// mostly reduced to id lists by ids_of and group_ids, so one comparison covers both membership and
// order.
SessionSummary summary(std::string id, std::optional<std::int64_t> at = std::nullopt,
                       std::optional<std::string> dir = std::nullopt,
                       std::optional<std::string> title = std::nullopt) {
  return SessionSummary{at, std::move(id), std::move(title), std::move(dir), "/src/" + id};
}

std::vector<std::string> ids_of(const ProviderGroup& group) {
  std::vector<std::string> ids;
  for (const auto& row : group.sessions) ids.push_back(row.session_id);
  return ids;
}

std::vector<std::string> group_ids(const std::vector<ProviderGroup>& groups) {
  std::vector<std::string> ids;
  for (const auto& group : groups) ids.push_back(group.provider_id);
  return ids;
}

TEST(List, WorkspaceMatchesProjectDirectoryByteForByte) {
  FakeRegistry fakes;
  // The rows that must not match miss "/p" in different ways: letter case, a trailing slash, a
  // longer path, no directory and an empty one.
  fakes.add("claude", "Claude Code").summaries = {summary("exact", 1, "/p"),  summary("case", 2, "/P"),
                                                  summary("slash", 3, "/p/"), summary("prefix", 4, "/x/p"),
                                                  summary("nodir", 5),        summary("empty", 6, ""),
                                                  summary("exact2", 7, "/p")};
  const Registry registry = fakes.registry();

  auto in_p = list_grouped_sessions(registry, {{}, "/p", false});
  ASSERT_TRUE(in_p.has_value());
  ASSERT_EQ(in_p->size(), 1u);
  // Both matches come back newest first, time 7 before time 1, although "exact" was listed first.
  EXPECT_EQ(ids_of((*in_p)[0]), (std::vector<std::string>{"exact2", "exact"}));
  EXPECT_EQ((*in_p)[0].provider_name, "Claude Code");

  // No workspace is the empty text: only a project directory that is itself empty.
  auto none = list_grouped_sessions(registry, {{}, std::nullopt, false});
  ASSERT_TRUE(none.has_value());
  ASSERT_EQ(none->size(), 1u);
  // The row "nodir" stays out: an absent directory is not equal to the empty text.
  EXPECT_EQ(ids_of((*none)[0]), (std::vector<std::string>{"empty"}));

  // The last field set to true switches the workspace test off even though "/p" is given, so all
  // seven rows appear, from time 7 down to 1.
  auto all = list_grouped_sessions(registry, {{}, "/p", true});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(ids_of((*all)[0]),
            (std::vector<std::string>{"exact2", "empty", "nodir", "prefix", "slash", "case", "exact"}));
}

TEST(List, RequestedIdsDecideTheGroups) {
  FakeRegistry fakes;
  // With no ids asked for, every provider is listed in the registry's order.
  fakes.add("opencode", "OpenCode").summaries = {summary("o", 1, "")};
  // The empty project directory lets the row pass when the request names no workspace.
  fakes.add("claude", "Claude Code").summaries = {summary("c", 1, "")};
  fakes.add("codex", "Codex (OpenAI)").summaries = {summary("x", 1, "")};
  const Registry registry = fakes.registry();

  auto defaults = list_grouped_sessions(registry, {});
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(group_ids(*defaults), (std::vector<std::string>{"opencode", "claude", "codex"}));

  // Ids are compared exactly. "Claude", "zzz" and " claude" name no provider and are passed over
  // without an error.
  auto odd = list_grouped_sessions(registry, {{"claude", "Claude", "zzz", " claude"}});
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(group_ids(*odd), (std::vector<std::string>{"claude"}));

  // Groups follow the order asked for, not the registry's, and a repeated id yields its group
  // again.
  auto twice = list_grouped_sessions(registry, {{"codex", "claude", "codex"}});
  ASSERT_TRUE(twice.has_value());
  ASSERT_EQ(group_ids(*twice), (std::vector<std::string>{"codex", "claude", "codex"}));
  EXPECT_EQ((*twice)[0], (*twice)[2]);
  EXPECT_EQ((*twice)[0].sessions[0].provider_id, "codex");
}

TEST(List, ProviderWithoutRowsGivesNoGroupAndNoGroupsIsNoError) {
  FakeRegistry fakes;
  // The two providers come up empty for different reasons: claude has a row that the workspace
  // test drops, codex has no rows at all.
  fakes.add("claude", "Claude Code").summaries = {summary("c", 1, "/elsewhere")};
  fakes.add("codex", "Codex (OpenAI)");
  auto groups = list_grouped_sessions(fakes.registry(), {});
  ASSERT_TRUE(groups.has_value());
  EXPECT_TRUE(groups->empty());
  auto found = find_sessions(fakes.registry(), {{}, std::nullopt, "nothing-like-this"});
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->empty());
}

TEST(List, AListingErrorEndsTheWholeOperationUnchanged) {
  FakeRegistry fakes;
  auto& claude = fakes.add("claude", "Claude Code");
  claude.summaries = {summary("c", 1, "")};
  auto& codex = fakes.add("codex", "Codex (OpenAI)");
  // The failing provider sits between two working ones, so the test covers what happens to rows
  // already gathered and to providers still to come.
  codex.list_error = Error("denied").context("Failed to open Codex session index: /x");
  auto& opencode = fakes.add("opencode", "OpenCode");

  // Both operations must give the same outcome. The row from claude, listed before the failure, is
  // not returned as a partial result.
  for (bool find : {false, true}) {
    auto groups = find ? find_sessions(fakes.registry(), {})
                       : list_grouped_sessions(fakes.registry(), {{}, std::nullopt, true});
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error(), *codex.list_error);
  }
  // Providers are asked in registry order and the first failure stops the loop, so opencode, added
  // after codex, is not reached in either round.
  EXPECT_TRUE(opencode.calls.empty());
}

TEST(List, RecentFirstIsStableAndPutsUntimedRowsLast) {
  FakeRegistry fakes;
  auto& claude = fakes.add("claude", "Claude Code");
  // 25 rows: 22 with times (ties among them), three without, spread through the list.
  std::vector<std::string> expected_timed;
  std::vector<std::pair<std::int64_t, std::string>> timed;
  // A short list can keep its ties in order even under an unstable sort, so cutting the number of
  // rows would weaken this test.
  for (int i = 0; i < 25; ++i) {
    const std::string id = "s" + std::to_string(i);
    // The untimed rows are the first, a middle and the last one, so they have to move from
    // different places to reach the end.
    if (i == 0 || i == 11 || i == 24) {
      claude.summaries.push_back(summary(id, std::nullopt, ""));
    } else {
      // Times run from -3000 to 3000. For i = 3 the time is 0, which must count as a time and not
      // as an absent one; 6, 13 and 20 tie at 3000.
      const std::int64_t at = (i % 7) * 1000 - 3000;  // negative, zero and ties
      claude.summaries.push_back(summary(id, at, ""));
      timed.emplace_back(at, id);
    }
  }
  // The strict comparison makes equal times equivalent, and only then does the stable sort keep
  // them in insertion order.
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> expected;
  for (const auto& [at, id] : timed) expected.push_back(id);
  // Untimed rows are equivalent to one another and so keep their listed order.
  expected.insert(expected.end(), {"s0", "s11", "s24"});

  auto groups = list_grouped_sessions(fakes.registry(), {});
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ(ids_of((*groups)[0]), expected);
  // Spot checks independent of the expectation's construction.
  EXPECT_EQ(ids_of((*groups)[0]).front(), "s6");  // 6 % 7 == 6: the largest time, listed first
  EXPECT_EQ(ids_of((*groups)[0])[1], "s13");      // the tie with s6 keeps list order
}

TEST(Find, SubstringRulesAndProviderOrder) {
  FakeRegistry fakes;
  auto& claude = fakes.add("claude", "Claude Code");
  // The times 9, 1, 5, 7, 3 are in no order, so any sorting by recency would show in the results.
  // Two rows lack a directory and one lacks a title, to cover matching against absent fields.
  claude.summaries = {
      summary("z-upper", 9, "/work/app", "xABCx"),         summary("m-middle", 1, "/work/lib", "xabcx"),
      summary("abc-in-id", 5, std::nullopt, std::nullopt), summary("a-nodir", 7, std::nullopt, "abc"),
      summary("b-other", 3, "/home/u", "other"),
  };
  const Registry registry = fakes.registry();
  auto rows = [&](std::optional<std::string> dir, std::optional<std::string> session) {
    auto groups = find_sessions(registry, {{}, std::move(dir), std::move(session)});
    // An ASSERT macro returns without a value and would not compile in a lambda that returns a
    // vector, hence EXPECT here.
    EXPECT_TRUE(groups.has_value());
    // No match means no group at all, so front() may be called only when the list is not empty.
    return groups->empty() ? std::vector<std::string>{} : ids_of(groups->front());
  };

  // Case matters; the pattern is found in the middle of a title or in the id; the
  // rows keep the provider's order, unsorted.
  EXPECT_EQ(rows(std::nullopt, "abc"), (std::vector<std::string>{"m-middle", "abc-in-id", "a-nodir"}));
  EXPECT_EQ(rows(std::nullopt, "ABC"), (std::vector<std::string>{"z-upper"}));
  // An empty dir keeps every session with a project directory, and only those.
  EXPECT_EQ(rows("", std::nullopt), (std::vector<std::string>{"z-upper", "m-middle", "b-other"}));
  // An empty session pattern keeps everything.
  EXPECT_EQ(rows(std::nullopt, "").size(), 5u);
  // Both conditions must hold.
  EXPECT_EQ(rows("/work", "abc"), (std::vector<std::string>{"m-middle"}));
  EXPECT_EQ(rows("/work", "nothing"), (std::vector<std::string>{}));
  // No character is special.
  EXPECT_EQ(rows("/work/*", std::nullopt), (std::vector<std::string>{}));
}

TEST(Find, UnknownAndRepeatedIds) {
  FakeRegistry fakes;
  fakes.add("claude", "Claude Code").summaries = {summary("c", 1, "/p")};
  // Ids work as in listing: "nope" and "CLAUDE" are dropped without an error, and "claude" asked
  // for twice gives two groups.
  auto groups = find_sessions(fakes.registry(), {{"nope", "claude", "claude", "CLAUDE"}});
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ(group_ids(*groups), (std::vector<std::string>{"claude", "claude"}));
}

TEST(ProviderIds, EmptyMeansAllOtherwiseCopied) {
  FakeRegistry fakes;
  fakes.add("claude", "Claude Code");
  fakes.add("codex", "Codex (OpenAI)");
  fakes.add("opencode", "OpenCode");
  const Registry registry = fakes.registry();
  EXPECT_EQ(provider_ids_or_all(registry, {}), (std::vector<std::string>{"claude", "codex", "opencode"}));
  // Requested ids come back untouched, the unknown "x" and its repeat included, so the caller
  // still has to deal with ids that name no provider.
  EXPECT_EQ(provider_ids_or_all(registry, {"x", "codex", "x"}), (std::vector<std::string>{"x", "codex", "x"}));
  // With nothing requested and nothing registered, the result is an empty list, not an error.
  EXPECT_EQ(provider_ids_or_all(Registry{}, {}), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace trovane
