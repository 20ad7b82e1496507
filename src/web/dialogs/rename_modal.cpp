// The rename form and the renaming.
#include "web/dialogs/rename_modal.hpp"

#include "operations/session_ops.hpp"
#include "web/dialogs/dialog_common.hpp"
#include "web/dialogs/error_modal.hpp"
#include "web/html/html.hpp"
#include "web/html/layout.hpp"
#include "web/html/query.hpp"

namespace trovane::web {

std::string render_rename_form(std::string_view provider, std::string_view session_id, DialogLanguage lang) {
  std::string out = dialog_start(lang.pick("重命名会话", "Rename Session"), lang);
  out += "<form method=\"get\" action=\"";
  // Two encodings are needed: encoded_session_path makes the ids fit a URL path, and push_escaped
  // then makes that path fit an HTML attribute.
  push_escaped("/modal/rename/exec/" + encoded_session_path(provider, session_id), out);
  // A browser replaces the action's query with the form's fields on a GET submit, so the language
  // has to travel as a hidden field to reach the result dialog.
  out += "\" data-modal-form><input type=\"hidden\" name=\"lang\" value=\"";
  push_escaped(lang.code(), out);
  out += "\"><div class=\"field\"><label for=\"title\">";
  push_escaped(lang.pick("新标题", "New Title"), out);
  out +=
      "</label><input id=\"title\" type=\"text\" name=\"title\" required></div><footer>"
      "<button type=\"button\" onclick=\"closeModal()\">";
  push_escaped(lang.pick("取消", "Cancel"), out);
  out += "</button><button class=\"invert\" type=\"submit\">";
  push_escaped(lang.pick("保存", "Save"), out);
  out += "</button></footer></form></article></dialog>";
  return out;
}

std::string run_rename(const Registry& registry, std::string_view provider, std::string_view session_id,
                       std::string_view title, DialogLanguage lang) {
  auto renamed = retitle_session(registry, provider, session_id, title);
  // Both ids are handed on because the failure message may echo them; the title is not among them.
  if (!renamed) return error_modal(renamed.error(), lang, {provider, session_id});
  // The last argument is written as the dialog's data-after-close attribute; the Done button below
  // names refreshMain itself.
  std::string out = dialog_start(lang.pick("已重命名", "Renamed"), lang, {}, "refreshMain");
  out += "<p>title=<code>";
  push_escaped(title, out);
  out +=
      "</code></p><footer><button class=\"invert\" type=\"button\" "
      "onclick=\"closeModal(); refreshMain();\">";
  push_escaped(lang.pick("完成", "Done"), out);
  out += "</button></footer></article></dialog>";
  return out;
}

Response rename_modal(const Request& request, const ServerContext&) {
  auto fields = decode_form(request.query, {{"lang"}});
  if (!fields) return query_rejection(fields.error());
  // The route's path order fixes the meaning of the params: 0 is the provider, 1 the session id.
  // at() throws if the route supplies fewer.
  return html_response(
      render_rename_form(request.params.at(0), request.params.at(1), dialog_language(fields->get("lang"))));
}

Response rename_exec_modal(const Request& request, const ServerContext& context) {
  auto fields = decode_form(request.query, {{"title"}, {"lang"}});
  if (!fields) return query_rejection(fields.error());
  // A false `missing` means a field is absent. This check must stay ahead of the dereference of
  // get("title") below; the form's `required` attribute binds only a browser, not a request typed
  // by hand.
  if (auto missing = fields->require({"title"}); !missing) return query_rejection(missing.error());
  return html_response(run_rename(context.registry(), request.params.at(0), request.params.at(1),
                                  *fields->get("title"), dialog_language(fields->get("lang"))));
}

}  // namespace trovane::web
