// The switch dialogs: the form that picks source, target and session, and the route
// that converts the session and describes the result.
#pragma once

#include <optional>
#include <string>

#include "operations/registry.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

struct SwitchFormQuery {
  std::optional<std::string> lang;
  std::optional<std::string> from;
  std::optional<std::string> session_id;
};

struct SwitchQuery {
  std::string from;
  std::string to;
  std::optional<std::string> session_id;
  std::optional<std::string> lang;
};

std::string render_switch_form(const SwitchFormQuery& query, const Registry& registry);
// Runs the switch and returns the result dialog, or the error dialog.
std::string run_switch(const Registry& registry, const SwitchQuery& query);

// GET /modal/switch and GET /modal/switch/exec.
Response switch_modal(const Request& request, const ServerContext& context);
Response switch_exec_modal(const Request& request, const ServerContext& context);

}  // namespace trovane::web
