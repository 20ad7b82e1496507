// The HTML side of the application: pages, modal dialogs, the stylesheet and the icon,
// as one route table that the application router merges with the JSON API.
#pragma once

#include <vector>

#include "web/transport/http.hpp"

namespace trovane::web {

// Every route is GET only, in the order the table registers them.
std::vector<Route> web_routes();

}  // namespace trovane::web
