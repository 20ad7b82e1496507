// Matching a request path against the route table: a route, the path's methods when
// only the method differs (for 405 and its allow header), or nothing (404).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/transport/http.hpp"

namespace trovane::web {

struct RouteMatch {
  enum class Kind { Found, NotFound, WrongMethod };
  Kind kind = Kind::NotFound;
  const Route* route = nullptr;         // Found
  std::vector<std::string> raw_params;  // Found: the segments, not yet decoded
  std::string allow;                    // WrongMethod: e.g. "GET,HEAD,DELETE,PATCH"
};

class Router {
 public:
  explicit Router(std::vector<Route> routes);

  // Segments compare raw (before decoding), so an encoded "/" stays inside its
  // parameter; a parameter is one non-empty segment. HEAD is served by a GET route.
  RouteMatch match(std::string_view method, std::string_view path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace trovane::web
