// The stylesheet, the icon and the page script, compiled into the program from the
// files in assets/ (served and inlined byte for byte), and the build's own facts.
#pragma once

#include <string_view>

#include "web/transport/http.hpp"

namespace trovane::web {

extern const std::string_view STYLE_CSS;    // assets/style.css
extern const std::string_view FAVICON_SVG;  // assets/favicon.svg
extern const std::string_view PAGE_SCRIPT;  // assets/page.js
// The project's source repository, behind the top bar's link (TROVANE_REPOSITORY_URL).
extern const std::string_view REPOSITORY_URL;
// The program's version, "0.1.4" style, shown as the top bar's badge.
extern const std::string_view VERSION_TEXT;

// GET "/assets/style.css" and "/favicon.ico": the same bytes whatever the query; the
// icon is SVG and says so despite its path.
Response serve_style_css(const Request& request, const ServerContext& context);
Response serve_favicon(const Request& request, const ServerContext& context);

}  // namespace trovane::web
