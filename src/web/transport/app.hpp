// The application every connection is served with: the route table behind the
// cross-origin layer, the Host check, the router's own answers, and each route's own
// policy: its origin guard, its path-parameter checks and its body.
#pragma once

#include <optional>
#include <vector>

#include "web/transport/http.hpp"
#include "web/transport/router.hpp"

namespace trovane::web {

class Application {
 public:
  Application(std::vector<Route> routes, ServerContext context);

  // What to do with a request whose line and headers are in: an answer to send now (the
  // body is then never read), or the route to run once the body is in. Fills
  // `request.params`.
  struct Plan {
    std::optional<Response> answer;
    const Route* route = nullptr;
  };
  Plan plan(Request& request) const;
  // Runs the planned route's handler on the whole request.
  Response run(const Plan& plan, const Request& request) const;
  // The layers every answer leaves through: the cross-origin headers, and the framing
  // headers on HTML answers. The body is kept (a HEAD answer drops it when written).
  Response finish(Response response) const;

  // plan, run and finish in one, for a request whose body is already there.
  Response handle(Request request) const;

  const ServerContext& context() const { return context_; }
  const std::vector<Route>& routes() const { return router_.routes(); }

 private:
  Router router_;
  ServerContext context_;
};

// The whole application: the HTML routes and the JSON API routes.
Application app_router(const ServerContext& context);

// Whether a request passes the guard of the state-changing routes: every Origin is our
// own and every Sec-Fetch-Site is "same-origin" or "none" (a request with neither passes).
// The pages ask it too, to record settings only for requests from our own pages.
bool passes_origin_guard(const Request& request, const ServerContext& context);

// A plain-text answer ("text/plain; charset=utf-8").
Response text_response(unsigned status, std::string body);

}  // namespace trovane::web
