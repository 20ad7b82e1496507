// What every modal dialog shares: the choice of its language from the `lang` of its
// own query, and the answer that carries it (200 text/html, an error dialog included).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/http.hpp"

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

// Every dialog answer: status 200 and "text/html; charset=utf-8", whatever it shows.
Response dialog_response(std::string html);

}  // namespace trovane::web
