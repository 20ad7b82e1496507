// Line scans of Codex's "config.toml" and the one key of "version.json". The scans
// follow the agent's simple reading: a value is what stands between the first and the
// second "=", trimmed, with its double quotes taken off both ends.
#include "providers/codex/settings_files.hpp"

#include <vector>

#include "json/reader.hpp"
#include "platform/read_text_file.hpp"
#include "platform/text.hpp"
#include "providers/codex/store.hpp"

namespace trovane::codex {

namespace {

// The defaults for a file that cannot be read or a key that is not found. An empty model or effort
// gives way to its default too, while an empty version or provider is handed back empty.
constexpr std::string_view kDefaultVersion = "0.124.0";
constexpr std::string_view kDefaultProvider = "openai";
constexpr std::string_view kDefaultModel = "gpt-5.3-codex";
constexpr std::string_view kDefaultEffort = "xhigh";

// Each line trimmed; lines end at "\n" with a "\r" before it dropped.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  // The views point into `text`, so the string behind it must outlive the result. Empty text gives
  // one empty line, and text ending in "\n" gives an empty last line.
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(text::trim(line));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Nothing comes back only when the line has no "="; `model_provider =` gives an empty string. For
// `model = "a=b"` the cut at the second "=" leaves ` "a`, and trimming and unquoting make that
// `a`.
std::optional<std::string> line_value(std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(eq + 1);
  value = value.substr(0, value.find('='));
  // Trimming comes before the quotes go, so spaces inside them stay: `" o3 "` gives ` o3 `. Text
  // after the closing quote shields that quote, so `"gpt-5" # fast` gives `gpt-5" # fast`.
  value = text::trim(value);
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  return std::string(value);
}

std::optional<std::string> read_optional(const char* name) {
  auto text = platform::read_text_file(codex_home() / name);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::string cli_version_from(const std::optional<std::string>& version_json) {
  if (!version_json) return std::string(kDefaultVersion);
  auto value = json::parse(*version_json);
  if (!value || !value->is_object()) return std::string(kDefaultVersion);
  const auto it = value->find("latest_version");
  if (it == value->end() || !it->is_string()) return std::string(kDefaultVersion);
  return it->get<std::string>();
}

std::string model_provider_from(const std::optional<std::string>& config_toml) {
  if (!config_toml) return std::string(kDefaultProvider);
  for (std::string_view line : trimmed_lines(*config_toml)) {
    // The match is by prefix, so `model_provider_x = y` gives "y"; only names going on as
    // "model_providers" are kept out.
    if (line.size() < 14 || !line.starts_with("model_provider") || line.starts_with("model_providers")) {
      continue;
    }
    // The first matching line with an "=" ends the scan, even with an empty value; one without it
    // is passed over.
    if (auto value = line_value(line)) return std::move(*value);
  }
  return std::string(kDefaultProvider);
}

ModelSettings model_settings_from(const std::optional<std::string>& config_toml) {
  std::string model;
  std::string effort;
  if (config_toml) {
    // Section headers carry no meaning here, so a `model = "p"` below `[profiles.p]` counts like
    // one at the top.
    for (std::string_view line : trimmed_lines(*config_toml)) {
      // The space after "model" keeps out `model_provider` and `model_reasoning_effort`, and with
      // them `model="o3"`. An empty value leaves `model` open for a later line.
      if (model.empty() && line.starts_with("model ")) {
        if (auto value = line_value(line)) model = std::move(*value);
      }
      if (effort.empty() && line.starts_with("model_reasoning_effort")) {
        if (auto value = line_value(line)) effort = std::move(*value);
      }
    }
  }
  if (model.empty()) model = kDefaultModel;
  if (effort.empty()) effort = kDefaultEffort;
  return {std::move(model), std::move(effort)};
}

std::string read_cli_version() {
  return cli_version_from(read_optional("version.json"));
}
std::string read_model_provider() {
  return model_provider_from(read_optional("config.toml"));
}
ModelSettings read_model_settings() {
  return model_settings_from(read_optional("config.toml"));
}

}  // namespace trovane::codex
