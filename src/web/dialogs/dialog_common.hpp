// The language of a modal dialog, chosen from the `lang` of its own query, with the
// labels and language code it writes; the head most dialogs share and a result's button.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovane::web {

struct DialogLanguage {
  bool english = false;

  // The Chinese or the English text of a label.
  std::string_view pick(std::string_view zh, std::string_view en) const { return english ? en : zh; }
  // The code a dialog passes on in its URLs and hidden fields.
  std::string_view code() const { return english ? "en" : "zh"; }
};

// English only for exactly "en" or "en-US"; Chinese for anything else, absent included.
DialogLanguage dialog_language(const std::optional<std::string>& lang);

// The head every dialog but the settings and history forms starts with: the dialog
// element (of `css_class` when given), its article, and a header with the title and
// the close button. The caller writes on after the header. `after_close` names the
// page script's refresh that the result of a change runs however it is closed, the
// one its main button calls.
std::string dialog_start(std::string_view title, DialogLanguage lang, std::string_view css_class = {},
                         std::string_view after_close = {});

// The main button of a change's result: it closes the dialog and refreshes the list,
// which the change has made stale.
void refresh_list_button(DialogLanguage lang, std::string& out);

}  // namespace trovane::web
