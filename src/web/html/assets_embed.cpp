// The two static assets as answers; their bytes come from the generated source that
// assets/embed.cmake writes at build time.
#include "web/html/assets_embed.hpp"

namespace trovane::web {
namespace {

Response constant(std::string_view content_type, std::string_view body) {
  Response response;
  response.set_header("content-type", std::string(content_type));
  response.body = std::string(body);
  return response;
}

}  // namespace

Response serve_style_css(const Request&, const ServerContext&) {
  return constant("text/css; charset=utf-8", STYLE_CSS);
}

Response serve_favicon(const Request&, const ServerContext&) {
  return constant("image/svg+xml", FAVICON_SVG);
}

}  // namespace trovane::web
