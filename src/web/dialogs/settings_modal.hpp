// The settings dialogs: the form showing the stored web preferences, and the route
// that stores the submitted ones and confirms it.
#pragma once

#include <optional>
#include <string>

#include "web/transport/http.hpp"

namespace trovane::web {

struct SettingsQuery {
  std::optional<std::string> lang;
  std::optional<std::string> show_opencode_subagents;
};

// Reads the stored preferences; the error dialog when they cannot be read.
std::string render_settings_form(const std::optional<std::string>& lang);
// Stores the preferences the form sent; the saved dialog or the error dialog.
std::string save_settings(const SettingsQuery& query);

// GET /modal/settings and GET /modal/settings/exec.
Response settings_modal(const Request& request, const ServerContext& context);
Response settings_exec_modal(const Request& request, const ServerContext& context);

}  // namespace trovane::web
