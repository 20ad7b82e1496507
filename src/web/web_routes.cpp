// The HTML route table: the two pages, the modal dialogs and the two static assets,
// every one GET only, registered in this order.
#include "web/web_routes.hpp"

#include "web/assets_embed.hpp"
#include "web/delete_modal.hpp"
#include "web/index_page.hpp"
#include "web/rename_modal.hpp"
#include "web/settings_modal.hpp"
#include "web/switch_modal.hpp"

namespace trovane::web {
namespace {

// The answer of a route whose page or dialog is not part of this build yet: the same
// as a path that names no route.
Response not_built(const Request&, const ServerContext&) {
  Response response;
  response.status = 404;
  return response;
}

Route get(std::string pattern, Handler handler) {
  return Route{"GET", std::move(pattern), std::move(handler)};
}

}  // namespace

std::vector<Route> web_routes() {
  return {
      get("/", serve_index_page),
      get("/sessions/{provider}/{session_id}", not_built),             // session page
      get("/modal/switch", switch_modal),
      get("/modal/switch/exec", switch_exec_modal),
      get("/modal/delete/{provider}/{session_id}", delete_modal),
      get("/modal/delete/exec/{provider}/{session_id}", delete_exec_modal),
      get("/modal/rename/{provider}/{session_id}", rename_modal),
      get("/modal/rename/exec/{provider}/{session_id}", rename_exec_modal),
      get("/modal/workspaces", not_built),                             // workspace history
      get("/modal/settings", settings_modal),
      get("/modal/settings/exec", settings_exec_modal),
      get("/assets/style.css", serve_style_css),
      get("/favicon.ico", serve_favicon),
  };
}

}  // namespace trovane::web
