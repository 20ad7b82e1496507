// The error dialog. The causes stay out: the dialog names what failed, not how deep.
#include "web/error_modal.hpp"

#include "web/html.hpp"

namespace trovane::web {

std::string error_modal(const Error& error, DialogLanguage language) {
  std::string out = "<dialog><article><header><h3>";
  push_escaped(language.pick("错误", "Error"), out);
  out += "</h3><button type=\"button\" onclick=\"closeModal()\">";
  push_escaped(language.pick("关闭", "Close"), out);
  out += "</button></header><p>";
  push_escaped(error.message(), out);
  out += "</p><footer><button class=\"invert\" type=\"button\" onclick=\"closeModal()\">";
  push_escaped(language.pick("关闭", "Close"), out);
  out += "</button></footer></article></dialog>";
  return out;
}

}  // namespace trovane::web
