// The JSON API under "/api/v1": nine routes, each decoding its input, calling one
// session operation and answering with the envelope {"ok":..,"data"|"error":..}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

std::vector<Route> api_routes();

// 200 with {"ok":true,"data":<data>}; `data` is JSON text.
Response api_ok(std::string data);
// `status` with {"ok":false,"error":<the outermost message>}.
Response api_error(unsigned status, const Error& error);

// The provider query value split at "," with each piece trimmed, empty pieces kept.
std::vector<std::string> split_provider_list(std::string_view text);

}  // namespace trovane::web
