// The HTML route table: the two pages, the modal dialogs and the two static assets,
// every one GET only, registered in this order.
#include "web/web_routes.hpp"

#include "web/dialogs/delete_modal.hpp"
#include "web/dialogs/error_modal.hpp"
#include "web/dialogs/rename_modal.hpp"
#include "web/dialogs/settings_modal.hpp"
#include "web/dialogs/switch_modal.hpp"
#include "web/dialogs/workspaces_modal.hpp"
#include "web/html/assets_embed.hpp"
#include "web/pages/index_page.hpp"
#include "web/pages/session_page.hpp"

namespace trovane::web {
namespace {

// A page: read only, open to links from anywhere.
Route page(std::string pattern, Handler handler) {
  return {.method = "GET", .pattern = std::move(pattern), .handler = std::move(handler)};
}

// A dialog that only shows what is there (a form, a list): refuses a path-like id with
// the error dialog.
Route dialog(std::string pattern, Handler handler) {
  return {.method = "GET",
          .pattern = std::move(pattern),
          .handler = std::move(handler),
          .refuse_id = refuse_id_in_dialog};
}

// A dialog's "exec" step, which runs the operation its form asks for: guarded, because
// a page on another site could otherwise link or frame it.
Route exec_dialog(std::string pattern, Handler handler) {
  Route route = dialog(std::move(pattern), std::move(handler));
  route.origin_guard = true;
  return route;
}

// An answer built into the program, served without waiting for the store threads.
Route built_in(std::string pattern, Handler handler) {
  Route route = page(std::move(pattern), std::move(handler));
  route.touches_store = false;
  return route;
}

}  // namespace

std::vector<Route> web_routes() {
  return {
      page("/", serve_index_page),
      {.method = "GET",
       .pattern = "/sessions/{provider}/{session_id}",
       .handler = session_page,
       .refuse_id = refuse_session_id},
      dialog("/modal/switch", switch_modal),
      exec_dialog("/modal/switch/exec", switch_exec_modal),
      dialog("/modal/delete/{provider}/{session_id}", delete_modal),
      exec_dialog("/modal/delete/exec/{provider}/{session_id}", delete_exec_modal),
      dialog("/modal/rename/{provider}/{session_id}", rename_modal),
      exec_dialog("/modal/rename/exec/{provider}/{session_id}", rename_exec_modal),
      dialog("/modal/workspaces", workspaces_modal),
      dialog("/modal/settings", settings_modal),
      exec_dialog("/modal/settings/exec", settings_exec_modal),
      built_in("/assets/style.css", serve_style_css),
      built_in("/favicon.ico", serve_favicon),
  };
}

}  // namespace trovane::web
