// The error dialog. The causes stay out: the dialog names what failed, not how deep.
#include "web/dialog_common.hpp"
#include "web/error_modal.hpp"

#include "web/html.hpp"

namespace trovane::web {

std::string error_modal(const Error& error, DialogLanguage language) {
  std::string out = dialog_start(language.pick("错误", "Error"), language);
  out += "<p>";
  push_escaped(error.message(), out);
  out += "</p><footer><button class=\"invert\" type=\"button\" onclick=\"closeModal()\">";
  push_escaped(language.pick("关闭", "Close"), out);
  out += "</button></footer></article></dialog>";
  return out;
}

}  // namespace trovane::web
