// The line scans of "config.toml" and the reading of "version.json", as tables.
#include "providers/codex/settings_files.hpp"

#include <gtest/gtest.h>

#include "providers/codex/test_support.hpp"

namespace trovane::codex {
namespace {

// The rows hold the scan to its own reading where a TOML parser would differ: single quotes stay,
// a comment after the value becomes part of it, and a key inside a section counts. They also fix
// that the first non-empty value wins, so an empty `model` is followed by "o4-mini" but "first" is
// not replaced by "second".
TEST(CodexSettings, ModelAndEffort) {
  struct Case {
    std::optional<std::string> toml;
    std::string model;
    std::string effort;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "gpt-5.3-codex", "xhigh"},
      {"model = \"o3\"", "o3", "xhigh"},
      {"model=\"o3\"", "gpt-5.3-codex", "xhigh"},
      {"model = \"\"\nmodel = \"o4-mini\"", "o4-mini", "xhigh"},
      {"model = \"first\"\r\nmodel = \"second\"", "first", "xhigh"},
      {"model = \"gpt-5\" # fast", "gpt-5\" # fast", "xhigh"},
      {"[profiles.p]\n  model = \"p\"  ", "p", "xhigh"},
      {"model = \"a=b\"", "a", "xhigh"},
      {"model = \" o3 \"", " o3 ", "xhigh"},
      {"model_reasoning_effort = 'high'", "gpt-5.3-codex", "'high'"},
      {"model_reasoning_effort=medium\nmodel_reasoning_effort = low", "gpt-5.3-codex", "medium"},
      {"model\n", "gpt-5.3-codex", "xhigh"},
  };
  for (const auto& c : cases) {
    const ModelSettings got = model_settings_from(c.toml);
    // The input text is printed with a mismatch, since the rows have no names of their own.
    EXPECT_EQ(got.model, c.model) << c.toml.value_or("<none>");
    EXPECT_EQ(got.effort, c.effort) << c.toml.value_or("<none>");
  }
}

// An empty value and a missing one must stay apart: `model_provider =` gives "", while a bare
// `model_provider` lets the scan go on to the next line.
TEST(CodexSettings, ModelProvider) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "openai"},
      {"model_providers.local = \"x\"", "openai"},
      {"model_provider = \"azure\"", "azure"},
      {"model_provider =", ""},
      {"model_provider_x = y", "y"},
      {"model_provider\nmodel_provider = \"second\"", "second"},
      {"model = \"o3\"", "openai"},
  };
  for (const auto& [toml, expected] : cases)
    EXPECT_EQ(model_provider_from(toml), expected) << toml.value_or("<none>");
}

// A value of the wrong type, a root that is no object and text that does not parse all give the
// default, but an empty string is a version like any other.
TEST(CodexSettings, CliVersion) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "0.124.0"},
      {"{\"latest_version\":\"1.2\"}", "1.2"},
      {"{\"latest_version\": 5}", "0.124.0"},
      {"{\"latest_version\": \"\"}", ""},
      {"[]", "0.124.0"},
      {"garbage", "0.124.0"},
  };
  for (const auto& [json, expected] : cases)
    EXPECT_EQ(cli_version_from(json), expected) << json.value_or("<none>");
}

TEST(CodexSettings, TheFilesInTheDataFolder) {
  // Made before the first read, because the read functions find their folder through HOME.
  testing::CodexHome home;
  EXPECT_EQ(read_cli_version(), "0.124.0");
  EXPECT_EQ(read_model_provider(), "openai");
  home.write("config.toml", "model_provider = \"azure\"\nmodel = \"o3\"\n");
  home.write("version.json", "{\"latest_version\":\"0.177.3\"}");
  // The same calls now give other results, which shows that the files are read anew each time and
  // no default is remembered.
  EXPECT_EQ(read_cli_version(), "0.177.3");
  EXPECT_EQ(read_model_provider(), "azure");
  EXPECT_EQ(read_model_settings().model, "o3");
  // Text that is not UTF-8 counts as no file.
  home.write("config.toml", "model_provider = \"azure\xff\"\n");
  EXPECT_EQ(read_model_provider(), "openai");
}

}  // namespace
}  // namespace trovane::codex
