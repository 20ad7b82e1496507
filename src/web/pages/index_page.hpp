// The session index at "/": one workspace, one section per agent with its sessions,
// the filter form, and the error block the session page shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/registry.hpp"
#include "platform/error.hpp"
#include "settings/config.hpp"
#include "web/pages/page_query.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

// The whole document for a raw query ("" when the URL has none). Always a page: a
// failure shows the error page instead. With recording off the workspace and the
// preferences are taken from the query as usual and nothing is saved.
std::string index_page(std::string_view raw_query, const Registry& registry, Recording recording = Recording::on);
// GET "/".
Response serve_index_page(const Request& request, const ServerContext& context);

struct IndexInput {
  std::string workspace;               // the canonical path as text
  std::vector<std::string> providers;  // the query's provider values, unresolved
  std::optional<std::string> q;
  std::optional<std::string> sort;
  std::optional<std::uint64_t> visible;
  settings::WebPreferences preferences;
};
std::string render_index_body(const IndexInput& input, const Registry& registry);

// `<div class="empty-state"><h2>操作失败</h2><p>` the outermost message, its control
// characters as U+FFFD, `</p></div>`.
// `ids` are the request's ids the message may echo (see shown_message).
std::string error_body(const Error& error, const std::vector<std::string_view>& ids = {});

}  // namespace trovane::web
