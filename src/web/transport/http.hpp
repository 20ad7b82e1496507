// The HTTP request and response that every page, dialog and API handler works on, and
// the route record the route tables are made of. No handler sees Asio or Beast.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "operations/registry.hpp"

namespace trovane::web {

// One header: the name in lower case, the value as sent.
using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string path;    // the raw path, before percent decoding, without the query
  std::string query;   // the raw query after '?', empty when there is none
  std::vector<Header> headers;
  std::string body;
  // The route's path parameters ({provider}, {session_id}), percent-decoded, in order.
  std::vector<std::string> params;

  // The first header of this name (matched without regard to case), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct Response {
  unsigned status = 200;
  std::vector<Header> headers;
  std::string body;

  // Sets a header, replacing one of the same name.
  void set_header(std::string_view name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;
};

// What the handlers know of the running server.
struct ServerContext {
  std::uint16_t port = 0;           // the port actually bound
  std::filesystem::path start_dir;  // where `serve` was started
  // The agents the server serves; set before the first request and never changed.
  const Registry* agents = nullptr;
  std::string own_origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  const Registry& registry() const;
};

using Handler = std::function<Response(const Request&, const ServerContext&)>;

// The answer to a path parameter that names a path ("", ".", "..", or holding "/", "\\",
// ":" or NUL once decoded): given the message, it forms the route's 400 answer.
using IdRefusal = std::function<Response(const std::string& message, const Request&, const ServerContext&)>;

// What a route reads after the headers.
enum class Body {
  none,  // nothing: a body sent along is left unread
  // a JSON document: the server checks its content type and size before reading it
  // (415, 413) and hands the whole body in `Request::body`
  json,
};

// A route: one method and a path pattern whose "{name}" segments are parameters, with
// the policy the application applies before its handler runs.
struct Route {
  std::string method;
  std::string pattern;
  Handler handler;
  Body body = Body::none;
  // A request another site's page sent is refused (403) before its ids or body are
  // looked at (see passes_origin_guard); every route that changes a store or the
  // settings sets it.
  bool origin_guard = false;
  // How a path-like id is refused; unset: 400 with the message as plain text.
  IdRefusal refuse_id;
  // The handler may read or change the agents' stores or the settings file, which can
  // block on another program's lock: the server runs it on its store threads. Handlers
  // that only answer from what is built in (the assets) run on the connection's thread.
  bool touches_store = true;
};

}  // namespace trovane::web
