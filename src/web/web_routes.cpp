// The HTML route table. Pages and dialogs are added here as they are built.
#include "web/web_routes.hpp"

namespace trovane::web {

std::vector<Route> web_routes() { return {}; }

}  // namespace trovane::web
