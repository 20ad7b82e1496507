// The document every page is written into: head, top bar, the page's main element, the
// dialog container, the loading layer and the inline page script.
#pragma once

#include <string>
#include <string_view>

#include "settings/config.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

// The whole HTML document around `body` (markup, inserted as it is); the title is
// escaped. The top bar's texts and links follow `lang`.
std::string render_layout(std::string_view title, std::string body, settings::Language lang);

// A page or dialog answer: status 200, "text/html; charset=utf-8", also for errors.
Response html_response(std::string document);

}  // namespace trovane::web
