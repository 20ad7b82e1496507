// Dialog language.
#include "web/dialog_common.hpp"

namespace trovane::web {

// Compares the value byte for byte, so `EN` or `en-GB` selects Chinese.
DialogLanguage dialog_language(const std::optional<std::string>& lang) {
  return DialogLanguage{lang && (*lang == "en" || *lang == "en-US")};
}

}  // namespace trovane::web
