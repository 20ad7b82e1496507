// Path matching on raw segments; the most specific pattern (static segments before
// parameters) wins when two would match.
#include "web/transport/router.hpp"

namespace trovane::web {

namespace {

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  std::size_t start = 1;
  while (true) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

bool is_param(std::string_view segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

// How well `pattern` fits the path: -1 when it does not, else a score that is higher
// for static segments earlier on.
long fit(std::string_view pattern, const std::vector<std::string_view>& path, std::vector<std::string>* params) {
  auto parts = segments(pattern);
  if (parts.size() != path.size() || path.empty()) return -1;
  long score = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    score <<= 1;
    if (is_param(parts[i])) {
      if (path[i].empty()) return -1;
    } else {
      if (parts[i] != path[i]) return -1;
      score |= 1;
    }
  }
  if (params) {
    params->clear();
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (is_param(parts[i])) params->emplace_back(path[i]);
  }
  return score;
}

void add_method(std::string& allow, std::string_view method) {
  auto has = [&](std::string_view m) {
    std::size_t start = 0;
    while (start <= allow.size()) {
      std::size_t comma = allow.find(',', start);
      if (comma == std::string::npos) comma = allow.size();
      if (std::string_view(allow).substr(start, comma - start) == m) return true;
      start = comma + 1;
    }
    return false;
  };
  if (has(method)) return;
  if (!allow.empty()) allow += ',';
  allow += method;
}

}  // namespace

Router::Router(std::vector<Route> routes) : routes_(std::move(routes)) {}

RouteMatch Router::match(std::string_view method, std::string_view path) const {
  auto parts = segments(path);
  std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
  // The best-fitting pattern decides; its other methods make the 405's allow list.
  long best = -1;
  for (const Route& route : routes_) best = std::max(best, fit(route.pattern, parts, nullptr));
  RouteMatch out;
  if (best < 0) return out;
  for (const Route& route : routes_) {
    if (fit(route.pattern, parts, nullptr) != best) continue;
    if (route.method == wanted || route.method == method) {
      out.kind = RouteMatch::Kind::Found;
      out.route = &route;
      fit(route.pattern, parts, &out.raw_params);
      return out;
    }
    add_method(out.allow, route.method);
    if (route.method == "GET") add_method(out.allow, "HEAD");
  }
  out.kind = RouteMatch::Kind::WrongMethod;
  return out;
}

}  // namespace trovane::web
