// What each built-in provider knows of its agent beyond the store: the label the forms
// show, the command that resumes a session, and which listed sessions are subagents'.
#include "providers/all_providers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trovane {
namespace {

TEST(BuiltInProviders, InOrderWithTheirLabelsAndResumeCommands) {
  struct Row {
    std::string_view id, label, resume;
  };
  const Row rows[] = {
      {"claude", "Claude", "claude --resume abc"},
      {"codex", "Codex", "codex resume abc"},
      {"opencode", "OpenCode", "opencode --session abc"},
  };
  const auto& providers = default_registry().providers();
  // Stops the test on a mismatch, because the loop indexes rows by provider position and a fourth
  // provider would read past the three rows.
  ASSERT_EQ(providers.size(), std::size(rows));
  for (std::size_t i = 0; i < providers.size(); ++i) {
    EXPECT_EQ(providers[i]->id(), rows[i].id);
    EXPECT_EQ(providers[i]->short_label(), rows[i].label) << rows[i].id;
    EXPECT_EQ(providers[i]->resume_command("abc"), std::string(rows[i].resume)) << rows[i].id;
  }
  // An id must match whole and in exact case: a capital, an empty id or a trailing space gives a
  // null pointer.
  for (std::string_view wrong : {"Claude", "", "codex "})
    EXPECT_EQ(default_registry().provider_by_id(wrong), nullptr) << wrong;
}

TEST(BuiltInProviders, OnlyOpenCodeHasSubagentSessions) {
  const std::optional<std::string> titles[] = {
      "Fix it (@general subagent)", "only (@one piece", "a subagent) b", std::nullopt,
      " subagent) then (@",         "(@x subagent)"};
  // Entry i answers titles[i], so both arrays must grow together. The expected rows need both "(@"
  // and " subagent)", in either order: the fifth title has them reversed and still counts, while
  // the second and third hold one each.
  const bool opencode_subagent[] = {true, false, false, false, true, true};
  for (std::size_t i = 0; i < std::size(titles); ++i) {
    for (const auto& provider : default_registry().providers()) {
      // Claude and codex must answer false even for titles that opencode takes as a subagent's.
      const bool expected = provider->id() == "opencode" && opencode_subagent[i];
      EXPECT_EQ(provider->is_subagent_session(titles[i]), expected)
          << provider->id() << " " << titles[i].value_or("(none)");
    }
  }
}

}  // namespace
}  // namespace trovane
