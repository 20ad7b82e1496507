// Dialog language and answer.
#include "web/dialog_common.hpp"

namespace trovane::web {

DialogLanguage dialog_language(const std::optional<std::string>& lang) {
  return DialogLanguage{lang && (*lang == "en" || *lang == "en-US")};
}

Response dialog_response(std::string html) {
  Response response;
  response.status = 200;
  response.set_header("content-type", "text/html; charset=utf-8");
  response.body = std::move(html);
  return response;
}

}  // namespace trovane::web
