// Loading a session by provider and id, and the plain forwarding operations
// (display name, remove, rename), over a registry of fakes.
#include <gtest/gtest.h>

#include "operations/session_ops.hpp"
#include "operations/testing/fake_provider.hpp"

namespace trovane {
namespace {

using testing::FakeProvider;
using testing::FakeRegistry;

// Drives load_session and the small forwarding operations against a fake provider. Loading looks
// the provider up, lists its summaries, picks one by id and reads the session at that summary's
// source path, so the tests key sessions by the paths their summaries name. The calls log shows
// which steps ran and in what order. session_with_title puts its marker in session.id to tell
// which record was read, and fills the meta with values that would give away any rewriting.
TrovaneSession session_with_title(std::optional<std::string> title, std::string marker) {
  TrovaneSession session;
  session.meta.version = "1.0";
  session.meta.source_session_id = "provider-own-id";
  session.meta.source_provider = "provider-own";
  session.session.id = std::move(marker);
  session.session.title = std::move(title);
  return session;
}

struct LoadTest : ::testing::Test {
  FakeRegistry fakes;
  FakeProvider& claude = fakes.add("claude", "Claude Code");
};

TEST_F(LoadTest, TakesTheFirstExactIdAndFillsTheTitleFromTheSummary) {
  // Two summaries share the id "s" but point to different paths, so the record that comes back
  // shows which one was chosen.
  claude.summaries = {
      {1, "s", "summary title", "/p", "/first"},
      {2, "s", "second", "/p", "/second"},
  };
  claude.sessions["/first"] = session_with_title(std::nullopt, "first");
  claude.sessions["/second"] = session_with_title(std::nullopt, "second");

  auto loaded = load_session(fakes.registry(), "claude", "s");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().render();
  EXPECT_EQ(loaded->session.id, "first");
  EXPECT_EQ(loaded->session.title, "summary title");
  // The meta stays as the provider built it.
  EXPECT_EQ(loaded->meta.source_session_id, "provider-own-id");
  EXPECT_EQ(loaded->meta.source_provider, "provider-own");
  // One listing and one read: the second match is not opened.
  EXPECT_EQ(claude.calls, (std::vector<std::string>{"list", "read /first"}));
}

TEST_F(LoadTest, KeepsTheRecordsOwnTitleAndAnAbsentOneStaysAbsent) {
  // Session "a" has a title in both places and its own one wins; "b" has none in either, and the
  // result stays nullopt.
  claude.summaries = {{1, "a", "summary", std::nullopt, "/a"}, {1, "b", std::nullopt, std::nullopt, "/b"}};
  claude.sessions["/a"] = session_with_title("own", "a");
  claude.sessions["/b"] = session_with_title(std::nullopt, "b");
  EXPECT_EQ(load_session(fakes.registry(), "claude", "a")->session.title, "own");
  EXPECT_EQ(load_session(fakes.registry(), "claude", "b")->session.title, std::nullopt);
}

TEST_F(LoadTest, FailuresInOrder) {
  // The two rows fail at different stages: the first has no path to read, the second has a path
  // under which the fake holds nothing.
  claude.summaries = {{1, "nopath", std::nullopt, std::nullopt, std::nullopt},
                      {1, "broken", std::nullopt, std::nullopt, "/missing"}};
  const Registry registry = fakes.registry();

  auto unknown = load_session(registry, "Claude", "nopath");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), Error("Unknown provider: Claude"));
  // The lookup fails before the provider is asked for anything.
  EXPECT_TRUE(claude.calls.empty());

  auto missing = load_session(registry, "claude", "nopat");  // ids compare whole
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), Error("Session not found: nopat"));

  auto no_path = load_session(registry, "claude", "nopath");
  ASSERT_FALSE(no_path.has_value());
  EXPECT_EQ(no_path.error(), Error("Session has no source path"));

  // The provider's read error passes through with no context added.
  auto unreadable = load_session(registry, "claude", "broken");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), Error("fake: nothing at /missing"));

  // The same id "broken" now fails earlier, at the listing, so its read error no longer appears.
  // The chain runs from the outermost context to the cause.
  claude.list_error = Error("disk").context("Failed to list");
  auto unlisted = load_session(registry, "claude", "broken");
  ASSERT_FALSE(unlisted.has_value());
  EXPECT_EQ(unlisted.error().chain(), (std::vector<std::string>{"Failed to list", "disk"}));
}

TEST_F(LoadTest, RemoveAndRenameForwardWithoutChecksOfTheirOwn) {
  const Registry registry = fakes.registry();
  EXPECT_TRUE(delete_session(registry, "claude", "any id").has_value());
  EXPECT_TRUE(retitle_session(registry, "claude", "s1", " new title ").has_value());
  EXPECT_TRUE(retitle_session(registry, "claude", "s2", "").has_value());
  // The two spaces after "s1" are the separator and the title's own first space, so titles are not
  // trimmed. An empty title is passed on too.
  EXPECT_EQ(claude.calls, (std::vector<std::string>{"remove any id", "rename s1  new title ", "rename s2 "}));

  claude.remove_error = Error("Claude session not found: x");
  EXPECT_EQ(delete_session(registry, "claude", "x").error(), Error("Claude session not found: x"));

  EXPECT_EQ(delete_session(registry, "opencode", "x").error(), Error("Unknown provider: opencode"));
  // An empty provider id is an unknown id like any other, which leaves the message ending in a
  // space.
  EXPECT_EQ(retitle_session(registry, "", "x", "t").error(), Error("Unknown provider: "));
}

TEST_F(LoadTest, DisplayName) {
  EXPECT_EQ(provider_display_name(fakes.registry(), "claude"), "Claude Code");
  EXPECT_EQ(provider_display_name(fakes.registry(), "claude ").error(), Error("Unknown provider: claude "));
}

TEST(RegistryLookup, ExactIdOnly) {
  FakeRegistry fakes;
  auto& a = fakes.add("claude", "A");
  auto& b = fakes.add("codex", "B");
  const Registry registry = fakes.registry();
  // Addresses are compared, so the lookup must return the very object that was added, not a copy.
  EXPECT_EQ(registry.provider_by_id("claude"), &a);
  EXPECT_EQ(registry.provider_by_id("codex"), &b);
  EXPECT_EQ(registry.provider_by_id("CODEX"), nullptr);
  EXPECT_EQ(registry.provider_by_id("clau"), nullptr);
  // An empty registry answers with a null pointer, which callers must test before use.
  EXPECT_EQ(Registry().provider_by_id("claude"), nullptr);
}

}  // namespace
}  // namespace trovane
