// The delete confirmation and the deletion. The result's button goes back to the list
// when the session was deleted from its own page, which no longer exists.
#include "web/dialogs/delete_modal.hpp"

#include "operations/session_ops.hpp"
#include "web/dialogs/dialog_common.hpp"
#include "web/dialogs/error_modal.hpp"
#include "web/html/html.hpp"
#include "web/html/layout.hpp"
#include "web/html/query.hpp"

namespace trovane::web {

// Builds the two steps of deleting a session as HTML dialogs. The first only asks, and its Delete
// button carries the URL of the second, which calls `delete_session` and shows either the result
// or the error. Both route handlers decode `lang` from their own query and take the provider and
// the session id from path parameters 0 and 1, so their routes must supply both. Nothing is
// remembered between the steps; the URL carries it all.
std::string render_delete_confirmation(std::string_view provider, std::string_view session_id,
                                       DialogLanguage lang) {
  std::string out = dialog_start(lang.pick("删除会话", "Delete Session"), lang);
  out += "<p>";
  push_escaped(lang.pick("确认删除这个会话？", "Delete this session?"), out);
  out += "</p><p><code>";
  push_escaped(session_id, out);
  out += "</code></p><footer><button type=\"button\" onclick=\"closeModal()\">";
  push_escaped(lang.pick("取消", "Cancel"), out);
  out += "</button><button class=\"invert\" type=\"button\" data-modal=\"";
  // The exec route reads `lang` from its own query, so the confirmation has to hand it on.
  push_escaped_fmt(out, "/modal/delete/exec/{}?lang={}", encoded_session_path(provider, session_id), lang.code());
  out += "\">";
  push_escaped(lang.pick("删除", "Delete"), out);
  out += "</button></footer></article></dialog>";
  return out;
}

std::string run_delete(const Registry& registry, std::string_view provider, std::string_view session_id,
                       DialogLanguage lang) {
  auto deleted = delete_session(registry, provider, session_id);
  // Returning here keeps the success text from being shown when the deletion reported an error.
  if (!deleted) return error_modal(deleted.error(), lang, {provider, session_id});
  // The name must match the call in `refresh_list_button`, so that closing by either button leads
  // to the same refresh.
  std::string out = dialog_start(lang.pick("已删除", "Deleted"), lang, {}, "afterDeleteRefresh");
  out += "<p>";
  push_escaped(lang.pick("会话已删除。", "Session deleted."), out);
  out += "</p><p class=\"modal-subtitle\">";
  push_escaped(lang.pick("删除已经完成；返回列表只是在重新扫描并刷新会话列表。",
                         "Deletion is complete; returning only rescans and refreshes the "
                         "session list."),
               out);
  out += "</p><footer>";
  refresh_list_button(lang, out);
  out += "</footer></article></dialog>";
  return out;
}

Response delete_modal(const Request& request, const ServerContext&) {
  auto fields = decode_form(request.query, {{"lang"}});
  if (!fields) return query_rejection(fields.error());
  return html_response(render_delete_confirmation(request.params.at(0), request.params.at(1),
                                                  dialog_language(fields->get("lang"))));
}

Response delete_exec_modal(const Request& request, const ServerContext& context) {
  auto fields = decode_form(request.query, {{"lang"}});
  // A query that cannot be decoded is answered here, before anything is deleted.
  if (!fields) return query_rejection(fields.error());
  return html_response(run_delete(context.registry(), request.params.at(0), request.params.at(1),
                                  dialog_language(fields->get("lang"))));
}

}  // namespace trovane::web
