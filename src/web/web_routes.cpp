// The HTML route table: the two pages, the modal dialogs and the two static assets,
// every one GET only, registered in this order.
#include "web/web_routes.hpp"

#include "web/assets_embed.hpp"
#include "web/delete_modal.hpp"
#include "web/index_page.hpp"
#include "web/rename_modal.hpp"
#include "web/session_page.hpp"
#include "web/settings_modal.hpp"
#include "web/switch_modal.hpp"
#include "web/workspaces_modal.hpp"

namespace trovane::web {
namespace {

Route get(std::string pattern, Handler handler) {
  return Route{"GET", std::move(pattern), std::move(handler)};
}

// An answer built into the program, served without waiting for the store threads.
Route built_in(std::string pattern, Handler handler) {
  Route route = get(std::move(pattern), std::move(handler));
  route.touches_store = false;
  return route;
}

}  // namespace

std::vector<Route> web_routes() {
  return {
      get("/", serve_index_page),
      {"GET", "/sessions/{provider}/{session_id}", session_page, false, refuse_session_id},
      get("/modal/switch", switch_modal),
      get("/modal/switch/exec", switch_exec_modal),
      get("/modal/delete/{provider}/{session_id}", delete_modal),
      get("/modal/delete/exec/{provider}/{session_id}", delete_exec_modal),
      get("/modal/rename/{provider}/{session_id}", rename_modal),
      get("/modal/rename/exec/{provider}/{session_id}", rename_exec_modal),
      get("/modal/workspaces", workspaces_modal),
      get("/modal/settings", settings_modal),
      get("/modal/settings/exec", settings_exec_modal),
      built_in("/assets/style.css", serve_style_css),
      built_in("/favicon.ico", serve_favicon),
  };
}

}  // namespace trovane::web
