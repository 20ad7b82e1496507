// Dialog language, the shared head of a dialog and the button a change's result closes with.
#include "web/dialogs/dialog_common.hpp"

#include "web/html/html.hpp"

namespace trovane::web {

// Writes the parts that dialogs have in common, as HTML text in the dialog's language.
// `dialog_start` returns a string with `dialog` and `article` still open; the caller appends its
// content, including what `refresh_list_button` adds, and then both closing tags.
DialogLanguage dialog_language(const std::optional<std::string>& lang) {
  return DialogLanguage{lang && (*lang == "en" || *lang == "en-US")};
}

std::string dialog_start(std::string_view title, DialogLanguage lang, std::string_view css_class,
                         std::string_view after_close) {
  std::string out = "<dialog";
  // With no class the attribute is left out, not written empty.
  if (!css_class.empty()) {
    out += " class=\"";
    push_escaped(css_class, out);
    out += '"';
  }
  if (!after_close.empty()) {
    out += " data-after-close=\"";
    push_escaped(after_close, out);
    out += '"';
  }
  out += "><article><header><h3>";
  push_escaped(title, out);
  out += "</h3><button type=\"button\" onclick=\"closeModal()\">";
  push_escaped(lang.pick("关闭", "Close"), out);
  out += "</button></header>";
  return out;
}

// The page must define `afterDeleteRefresh`, which runs after `closeModal`.
void refresh_list_button(DialogLanguage lang, std::string& out) {
  out += "<button class=\"invert\" type=\"button\" onclick=\"closeModal(); afterDeleteRefresh();\">";
  push_escaped(lang.pick("刷新列表", "Refresh List"), out);
  out += "</button>";
}

}  // namespace trovane::web
