// Codex's own settings as the import needs them: the version from "version.json" and
// the model provider, model and reasoning effort from "config.toml", found by a line
// scan (not a TOML parser), with the agent's defaults when a file or key is missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovane::codex {

struct ModelSettings {
  std::string model;   // "gpt-5.3-codex" by default
  std::string effort;  // "xhigh" by default
};

// From the file texts; nullopt stands for a file that cannot be read as UTF-8.
std::string cli_version_from(const std::optional<std::string>& version_json);
std::string model_provider_from(const std::optional<std::string>& config_toml);
ModelSettings model_settings_from(const std::optional<std::string>& config_toml);

// The same from the files in the Codex data folder.
std::string read_cli_version();
std::string read_model_provider();
ModelSettings read_model_settings();

}  // namespace trovane::codex
