// The session page: one stored session in full, with a header (provider, title, id,
// message count, workspace; Back, Rename, Delete) and every message with its blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/session.hpp"
#include "operations/registry.hpp"
#include "settings/config.hpp"
#include "web/pages/page_query.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

// What the body is drawn from besides the session itself.
struct SessionView {
  std::string_view provider;  // the path's values, as decoded
  std::string_view session_id;
  std::optional<std::string> workspace;  // the page workspace, never empty
  std::string back_url;
  settings::Language language = settings::Language::zh;
};

// The page body: header, then one article per message. Never fails.
std::string render_session_body(const TrovaneSession& session, const SessionView& view);

// The whole document for the session, or the error page. With recording off neither
// the query's preferences nor the session's project folder are saved.
std::string session_page_html(const Registry& registry, std::string_view provider, std::string_view session_id,
                              std::string_view raw_query, Recording recording = Recording::on);

// GET /sessions/{provider}/{session_id}.
Response session_page(const Request& request, const ServerContext& context);
// The answer to a path value that names a path: 400 with the error page.
Response refuse_session_id(const std::string& message, const Request& request, const ServerContext& context);

}  // namespace trovane::web
