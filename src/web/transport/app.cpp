// The request pipeline in its fixed order: preflight, Host check, routing, guard, path
// parameters, handler; every answer then leaves through the cross-origin layer.
#include "web/transport/app.hpp"

#include "platform/text.hpp"
#include "web/api/api.hpp"
#include "web/api/body.hpp"
#include "web/html/query.hpp"
#include "web/transport/ids.hpp"
#include "web/web_routes.hpp"

namespace trovane::web {

namespace {

// Turns a request into a response in stages, so that a caller can hold back the body until it is
// wanted. `plan` looks at method, path and headers and leaves either a finished answer or a route;
// `run` calls that route's handler, and `finish` adds the shared headers to whichever response
// came out. The connection code calls the three separately and reads the body between `plan` and
// `run`, while `handle` chains them for a request that is already whole. The methods are const:
// what changes per request lives in `Request` and `Plan`.
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

Response forbidden() {
  return text_response(403, "Forbidden");
}

// Every value of the header `name` (given in lower case), names compared without case.
std::vector<std::string_view> values_of(const Request& request, std::string_view name) {
  // The views point into the request's own header strings, so the request must outlive the result.
  std::vector<std::string_view> out;
  for (const Header& h : request.headers) {
    if (h.first.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char c = h.first[i];
      // Only the request's side is folded: a `name` passed with a capital letter would never
      // match.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      same = c == name[i];
    }
    if (same) out.push_back(h.second);
  }
  return out;
}

// A page on another name that resolves to this machine (DNS rebinding) is same-origin
// to the browser; only the names this server is reached by are answered.
bool host_allowed(const Request& request, const ServerContext& context) {
  std::string port = std::to_string(context.port);
  for (std::string_view host : values_of(request, "host"))
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) return false;
  return true;
}

// Names come out in pattern order, "/sessions/{provider}/{session_id}" giving "provider" then
// "session_id", because `plan` pairs them by index with the matched segments.
std::vector<std::string> param_names(std::string_view pattern) {
  std::vector<std::string> out;
  std::size_t open = 0;
  while ((open = pattern.find('{', open)) != std::string_view::npos) {
    std::size_t close = pattern.find('}', open);
    if (close == std::string_view::npos) break;
    out.emplace_back(pattern.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return out;
}

}  // namespace

bool passes_origin_guard(const Request& request, const ServerContext& context) {
  std::string own = context.own_origin();
  for (std::string_view origin : values_of(request, "origin"))
    if (origin != own) return false;
  for (std::string_view site : values_of(request, "sec-fetch-site"))
    if (site != "same-origin" && site != "none") return false;
  return true;
}

Response text_response(unsigned status, std::string body) {
  Response response;
  response.status = status;
  response.set_header("content-type", "text/plain; charset=utf-8");
  response.body = std::move(body);
  return response;
}

Application::Application(std::vector<Route> routes, ServerContext context)
    : router_(std::move(routes)), context_(std::move(context)) {}

Application::Plan Application::plan(Request& request) const {
  Plan plan;
  // Answered ahead of the Host check and the routing, so even an unknown path gets its preflight.
  if (request.method == "OPTIONS") {
    Response preflight;
    preflight.set_header("access-control-allow-methods", "*");
    preflight.set_header("access-control-allow-headers", "*");
    plan.answer = std::move(preflight);
    return plan;
  }
  // Checked before routing, so a foreign Host gets 403 whether or not the path exists.
  if (!host_allowed(request, context_)) {
    plan.answer = forbidden();
    return plan;
  }
  RouteMatch match = router_.match(request.method, request.path);
  if (match.kind == RouteMatch::Kind::NotFound) {
    plan.answer = Response{404, {}, {}};
    return plan;
  }
  if (match.kind == RouteMatch::Kind::WrongMethod) {
    Response wrong{405, {}, {}};
    wrong.set_header("allow", match.allow);
    plan.answer = std::move(wrong);
    return plan;
  }
  const Route& route = *match.route;
  if (route.origin_guard && !passes_origin_guard(request, context_)) {
    plan.answer = forbidden();
    return plan;
  }
  std::vector<std::string> names = param_names(route.pattern);
  request.params.clear();
  for (std::size_t i = 0; i < match.raw_params.size(); ++i) {
    // Decoding waits until the route is matched: "a%2Fb" stays one segment and becomes the single
    // parameter "a/b", which the id check then sees.
    std::string decoded = percent_decode_bytes(match.raw_params[i], false);
    if (!text::is_valid_utf8(decoded)) {
      plan.answer = text_response(400, "Invalid URL: Invalid UTF-8 in `" + names[i] + "`");
      return plan;
    }
    request.params.push_back(std::move(decoded));
  }
  // A second loop, so that `refuse_id` receives the request with every parameter decoded. It also
  // means bad UTF-8 in a later parameter is reported before a bad id in an earlier one.
  for (std::size_t i = 0; i < request.params.size(); ++i) {
    auto message = id_refusal(names[i] == "provider" ? IdKind::provider : IdKind::session, request.params[i]);
    if (!message) continue;
    plan.answer = route.refuse_id ? route.refuse_id(*message, request, context_) : text_response(400, *message);
    return plan;
  }
  // Needs only the headers, so a wrong type is refused before the body is read.
  if (route.body == Body::json) {
    if (auto rejected = check_json_content_type(request)) {
      plan.answer = std::move(*rejected);
      return plan;
    }
  }
  plan.route = &route;
  return plan;
}

// Needs a plan without an answer, since `route` is null otherwise.
Response Application::run(const Plan& plan, const Request& request) const {
  return plan.route->handler(request, context_);
}

Response Application::finish(Response response) const {
  response.set_header("access-control-allow-origin", context_.own_origin());
  // Appended as a field of its own, so a handler's own "vary" is kept beside it.
  response.headers.emplace_back("vary", std::string(kVary));
  auto type = response.header("content-type");
  if (type && type->starts_with("text/html")) {
    response.set_header("x-frame-options", "DENY");
    response.set_header("content-security-policy", "frame-ancestors 'none'");
    response.set_header("x-content-type-options", "nosniff");
  }
  return response;
}

Response Application::handle(Request request) const {
  Plan p = plan(request);
  if (p.answer) return finish(std::move(*p.answer));
  // The body is already here, so its size is checked now; exactly `kBodyLimit` bytes still pass.
  if (p.route->body == Body::json && request.body.size() > kBodyLimit) return finish(body_too_large());
  return finish(run(p, request));
}

Application app_router(const ServerContext& context) {
  std::vector<Route> routes = web_routes();
  for (Route& route : api_routes()) routes.push_back(std::move(route));
  return Application(std::move(routes), context);
}

}  // namespace trovane::web
