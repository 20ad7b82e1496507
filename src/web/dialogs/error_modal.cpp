// The error dialog. The causes stay out: the dialog names what failed, not how deep.
#include "web/dialogs/error_modal.hpp"
#include "web/dialogs/dialog_common.hpp"

#include "web/html/html.hpp"
#include "web/html/layout.hpp"
#include "web/html/query.hpp"

namespace trovane::web {

std::string error_modal(const Error& error, DialogLanguage language, const std::vector<std::string_view>& ids) {
  // dialog_start leaves the dialog and article elements open, so the last string appended here
  // must close both after the footer.
  std::string out = dialog_start(language.pick("错误", "Error"), language);
  out += "<p>";
  // The message can echo ids taken from the request, so escaping comes last, on the finished text.
  push_escaped(shown_message(error.message(), ids), out);
  out += "</p><footer><button class=\"invert\" type=\"button\" onclick=\"closeModal()\">";
  push_escaped(language.pick("关闭", "Close"), out);
  out += "</button></footer></article></dialog>";
  return out;
}

Response refused_dialog(const std::string& message, DialogLanguage language,
                        const std::vector<std::string_view>& ids) {
  Response response = html_response(error_modal(Error(message), language, ids));
  // Set after html_response has built the answer, so that the 400 is the status that stands.
  response.status = 400;
  return response;
}

Response refuse_id_in_dialog(const std::string& message, const Request& request, const ServerContext&) {
  std::optional<std::string> lang;
  // The loop runs to the end, so the last lang wins when the name is repeated. With none,
  // dialog_language gets nullopt and the dialog is Chinese.
  for (auto& [name, value] : query_pairs(request.query))
    if (name == "lang") lang = value;
  return refused_dialog(message, dialog_language(lang), {request.params.begin(), request.params.end()});
}

}  // namespace trovane::web
