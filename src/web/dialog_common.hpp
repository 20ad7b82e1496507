// The language of a modal dialog, chosen from the `lang` of its own query, with the
// label and the language code it writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovane::web {

struct DialogLanguage {
  bool english = false;

  // The Chinese or the English text of a label.
  std::string_view pick(std::string_view zh, std::string_view en) const {
    return english ? en : zh;
  }
  // The code a dialog passes on in its URLs and hidden fields.
  std::string_view code() const { return english ? "en" : "zh"; }
};

// English only for exactly "en" or "en-US"; Chinese for anything else, absent included.
DialogLanguage dialog_language(const std::optional<std::string>& lang);

}  // namespace trovane::web
